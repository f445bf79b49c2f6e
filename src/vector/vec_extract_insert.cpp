// The element moves of ISA 3.0: extract an element to doubleword 0 of a
// vector register, extract an element chosen by a GPR into a GPR (indexed
// from the left or the right), insert an element at a byte position, and
// permute right-indexed. An element that would reach past byte 15 wraps
// round to byte 0 for the extracts; the inserts drop the bytes that do not
// fit.
#include "vector/vint_frame.h"

using namespace vint;

namespace {

using V = const VRegValue&;

// UIM, the byte position of the extract and insert forms (bits 12-15).
inline unsigned uim(IOPDesc* iop) {
  return Operands<IPR_vt_6_5_uim_12_4_vb_16_5>{iop->instbody}.uim();
}

// n bytes of v from byte position `first` onward, wrapping after byte 15, as
// a number whose first byte is the most significant.
u64 bytes_wrapped(V v, unsigned first, unsigned n) {
  u64 x = 0;
  for (unsigned j = 0; j < n; ++j) x = (x << 8) | get<u8>(v, (first + j) & 15);
  return x;
}

// vextract*: n bytes of VRB from UIM into doubleword 0, doubleword 1 zero.
EXEStatus extract_to_vr(IOPDesc* iop, unsigned n) {
  if (!gates(iop, GATE_V207)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  return finish(iop, vmx_make(bytes_wrapped(b, uim(iop), n), 0));
}

// vextu*lx / vextu*rx: n bytes of VRB selected by GPR[RA] & 15, into RT.
// Right-indexed, the element ends at byte 15 - k.
EXEStatus extract_to_gpr(IOPDesc* iop, unsigned n, bool right) {
  if (!gates(iop, GATE_V207)) return EXE_FAILURE;
  OperandsOf<II_vextublx> o{iop->instbody};  // rt, ra, rb (VRB)
  unsigned k = (unsigned)iGET_GPR(iop, (int)o.ra()) & 15;
  const VRegValue b = Fetch_VRB(iop);
  unsigned first = right ? (unsigned)(16 + 15 - k - (n - 1)) & 15 : k;
  SET_GPR(iop, (int)o.rt(), bytes_wrapped(b, first, n));
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// vinsert*: the n-byte element of VRB that ends at byte 7 goes into VRT
// bytes UIM onward; bytes past 15 are dropped, the rest of VRT kept.
EXEStatus insert_from_vr(IOPDesc* iop, unsigned n) {
  if (!gates(iop, GATE_V207)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  VRegValue t = Fetch_VRT(iop);
  unsigned pos = uim(iop);
  for (unsigned j = 0; j < n && pos + j < 16; ++j) put<u8>(t, pos + j, get<u8>(b, 8 - n + j));
  return finish(iop, t);
}

}  // namespace

extern "C" EXEStatus semantic_vextractub(IOPDesc* iop) { return extract_to_vr(iop, 1); }
extern "C" EXEStatus semantic_vextractuh(IOPDesc* iop) { return extract_to_vr(iop, 2); }
extern "C" EXEStatus semantic_vextractuw(IOPDesc* iop) { return extract_to_vr(iop, 4); }
extern "C" EXEStatus semantic_vextractd(IOPDesc* iop) { return extract_to_vr(iop, 8); }

extern "C" EXEStatus semantic_vextublx(IOPDesc* iop) { return extract_to_gpr(iop, 1, false); }
extern "C" EXEStatus semantic_vextubrx(IOPDesc* iop) { return extract_to_gpr(iop, 1, true); }
extern "C" EXEStatus semantic_vextuhlx(IOPDesc* iop) { return extract_to_gpr(iop, 2, false); }
extern "C" EXEStatus semantic_vextuhrx(IOPDesc* iop) { return extract_to_gpr(iop, 2, true); }
extern "C" EXEStatus semantic_vextuwlx(IOPDesc* iop) { return extract_to_gpr(iop, 4, false); }
extern "C" EXEStatus semantic_vextuwrx(IOPDesc* iop) { return extract_to_gpr(iop, 4, true); }

extern "C" EXEStatus semantic_vinsertb(IOPDesc* iop) { return insert_from_vr(iop, 1); }
extern "C" EXEStatus semantic_vinserth(IOPDesc* iop) { return insert_from_vr(iop, 2); }
extern "C" EXEStatus semantic_vinsertw(IOPDesc* iop) { return insert_from_vr(iop, 4); }
extern "C" EXEStatus semantic_vinsertd(IOPDesc* iop) { return insert_from_vr(iop, 8); }

// Permute right-indexed: byte i = byte 31 - (VRC byte i & 31) of VRA || VRB.
extern "C" EXEStatus semantic_vpermr(IOPDesc* iop) {
  return run(iop, GATE_V207, [](V a, V b, V c, bool&) -> VRegValue {
    VRegValue r;
    for (unsigned i = 0; i < 16; ++i) {
      unsigned k = 31 - (get<u8>(c, i) & 31u);
      put<u8>(r, i, k < 16 ? get<u8>(a, k) : get<u8>(b, k - 16));
    }
    return r;
  });
}

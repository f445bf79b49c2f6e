// VMX integer compares (both forms through one routine, which reads the Rc
// bit itself) and the VSCR moves mtvscr and mfvscr.
#include <cstdint>

#include "fp/fpscr.h"  // Update_FPR_Invalid_Map
#include "vector/vmx_frame.h"

namespace {

// Each compare checks that VMX is available, reads both sources, builds a mask with all ones in
// every element where the relation holds, and writes it to VRT. The same mask then yields CR6 when
// the instruction asks for it. The two VSCR moves share the availability check and, like the
// compares, advance the PC only on success, so a refused instruction leaves its target untouched.
enum class Cmp { Equal, GreaterUnsigned, GreaterSigned };

template <int W, Cmp K>
EXEStatus compare(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop), b = Fetch_VRB(iop);
  // Starts from zero because the loop writes only the elements that compare true.
  VRegValue r = vmx_make(0, 0);
  for (unsigned i = 0; i < 128 / W; ++i) {
    uint64_t x = vmx_element<W>(a, i), y = vmx_element<W>(b, i);
    bool t;
    if constexpr (K == Cmp::Equal) {
      t = x == y;
    } else if constexpr (K == Cmp::GreaterUnsigned) {
      t = x > y;
    } else {
      // Shifting puts the element's sign bit at bit 63, so a 64-bit signed compare orders narrow
      // values correctly. With W = 8, 0x80 becomes the most negative value and ranks below 0x01;
      // unshifted it would compare as 128 > 1.
      t = (int64_t)(x << (64 - W)) > (int64_t)(y << (64 - W));
    }
    // Halfword element 1, for example, fills bits 16 to 31.
    if (t) Set_Bits128(r, (int)(i * W), (int)(i * W + W - 1), ~0ull);
  }
  SET_VRT(iop, r);
  if (VMX_Rc(iop->instbody)) {
    uint32_t v = 0;
    // A mix of true and false elements matches neither test and leaves CR6 at 0.
    if (r.q_uval64[0] == ~0ull && r.q_uval64[1] == ~0ull)
      v = 0x8;
    else if (r.q_uval64[0] == 0 && r.q_uval64[1] == 0)
      v = 0x2;
    VMX_Set_CR6(iop, v);
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

#define VMX_COMPARE(mn, width, kind)                                                     \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) { return compare<width, kind>(iop); } \
  extern "C" EXEStatus semantic_##mn##_dot(IOPDesc* iop) { return compare<width, kind>(iop); }

VMX_COMPARE(vcmpequb, 8, Cmp::Equal)
VMX_COMPARE(vcmpequh, 16, Cmp::Equal)
VMX_COMPARE(vcmpequw, 32, Cmp::Equal)
VMX_COMPARE(vcmpgtub, 8, Cmp::GreaterUnsigned)
VMX_COMPARE(vcmpgtuh, 16, Cmp::GreaterUnsigned)
VMX_COMPARE(vcmpgtuw, 32, Cmp::GreaterUnsigned)
VMX_COMPARE(vcmpgtsb, 8, Cmp::GreaterSigned)
VMX_COMPARE(vcmpgtsh, 16, Cmp::GreaterSigned)
VMX_COMPARE(vcmpgtsw, 32, Cmp::GreaterSigned)

#undef VMX_COMPARE

// VSCR = NJ and SAT of VB's low-order word; the change cell is replaced too.
extern "C" EXEStatus semantic_mtvscr(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  // Other bits of the source word are discarded, so they cannot reach either cell.
  uint32_t v = vmx_word(b, 3) & (VSCR_NONJAVA_BIT | VSCR_SAT_BIT);
  ThreadState* T = iop->T;
  T->_VSCR.value = (uint32_t)(v & Reg_Mask(T->_VSCR));
  T->_VSCR_CHANGE.value = (uint32_t)(v & Reg_Mask(T->_VSCR_CHANGE));
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// VRT = VSCR zero-extended into the low-order word.
extern "C" EXEStatus semantic_mfvscr(IOPDesc* iop) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  // The low doubleword is passed first here, the reverse of vmx_make.
  SET_VR(iop, VMX_VRT(iop->instbody), (uint64_t)iop->T->_VSCR.value, 0);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// VSX logical, merge, permute, shift-by-word, splat, word extract/insert and
// byte-reverse operations: whole-register results without arithmetic, on
// big-endian element numbers in every mode.
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"  // Check_PCR_V206
#include "processor/exception.h"   // Check_PCR_V207
#include "registers/registers.h"
#include "vector/vmx_frame.h"  // VMX_Available_Check
#include "vector/vsx_frame.h"

namespace {

// The PCR check that logical() makes before it reads a register. The and, andc, nor, or and xor
// forms pass None and so skip it; eqv, nand and orc pass V206.
enum class Gate { None, V206, V207 };

inline bool pass_gate(IOPDesc* iop, Gate g) {
  switch (g) {
    case Gate::V206:
      return Check_PCR_V206(iop) != 0;
    case Gate::V207:
      return Check_PCR_V207(iop) != 0;
    default:
      return true;
  }
}

// Common tail of the instructions here. Callers reach it only after their checks have passed, so a
// failed check leaves both XT and the next PC as they were. Element 0 of q_uval64 is the low
// doubleword (bytes 8-15) and goes first.
inline EXEStatus finish(IOPDesc* iop, const VRegValue& r) {
  SET_VSR_XT(iop, r.q_uval64[0], r.q_uval64[1]);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// Two-source logical operations on the doublewords.
template <typename Op>
EXEStatus logical(IOPDesc* iop, Gate gate, Op op) {
  if (!pass_gate(iop, gate)) return EXE_FAILURE;
  // The sources are read before the facility check, so the reads happen even when that check then
  // fails. They are copies, which lets XT name the same register as XA or XB.
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r;
  r.q_uval64[0] = op(a.q_uval64[0], b.q_uval64[0]);
  r.q_uval64[1] = op(a.q_uval64[1], b.q_uval64[1]);
  return finish(iop, r);
}

// Byte i of the 32-byte string x || y.
inline uint8_t byte_of_pair(const VRegValue& x, const VRegValue& y, unsigned i) {
  return i < 16 ? vmx_byte(x, i) : vmx_byte(y, i - 16);
}

// xxperm (right = false) and xxpermr (right = true): bytes of A || T chosen by B.
EXEStatus permute(IOPDesc* iop, bool right) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  VRegValue t = GET_VSR_XT(iop), a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!VSX_PCR_VSX_Check(iop)) return EXE_FAILURE;
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r;
  for (unsigned i = 0; i < 16; ++i) {
    // Only the low five bits of the selector count: 0x23 gives index 3, byte 3 of A, and 0x12
    // gives index 18, byte 2 of T.
    unsigned index = vmx_byte(b, i) & 31u;
    // The right-hand form counts from the far end of the pair, so selector 0 picks byte 31 (byte
    // 15 of T) and 0x12 picks 31 - 18 = 13, byte 13 of A.
    if (right) index = 31u - index;
    vmx_set_byte(r, i, byte_of_pair(a, t, index));
  }
  return finish(iop, r);
}

// Byte reversal within elements of `size` bytes of B.
EXEStatus byte_reverse(IOPDesc* iop, unsigned size) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  VRegValue b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r;
  for (unsigned i = 0; i < 16; ++i) {
    // First byte of the element that holds byte i; the next line mirrors the offset inside it.
    // With size 4 and i = 5, base is 4 and the source is byte 4 + (4 - 1 - 1) = 6. The size must
    // divide 16, or the last element would reach past the register.
    unsigned base = i - i % size;
    vmx_set_byte(r, i, vmx_byte(b, base + (size - 1 - i % size)));
  }
  return finish(iop, r);
}

}  // namespace

extern "C" {

EXEStatus semantic_xxland(IOPDesc* iop) {
  return logical(iop, Gate::None, [](uint64_t a, uint64_t b) { return a & b; });
}
EXEStatus semantic_xxlandc(IOPDesc* iop) {
  return logical(iop, Gate::None, [](uint64_t a, uint64_t b) { return a & ~b; });
}
EXEStatus semantic_xxlnor(IOPDesc* iop) {
  return logical(iop, Gate::None, [](uint64_t a, uint64_t b) { return ~(a | b); });
}
EXEStatus semantic_xxlor(IOPDesc* iop) {
  return logical(iop, Gate::None, [](uint64_t a, uint64_t b) { return a | b; });
}
EXEStatus semantic_xxlxor(IOPDesc* iop) {
  return logical(iop, Gate::None, [](uint64_t a, uint64_t b) { return a ^ b; });
}
EXEStatus semantic_xxleqv(IOPDesc* iop) {
  return logical(iop, Gate::V206, [](uint64_t a, uint64_t b) { return ~(a ^ b); });
}
EXEStatus semantic_xxlnand(IOPDesc* iop) {
  return logical(iop, Gate::V206, [](uint64_t a, uint64_t b) { return ~(a & b); });
}
EXEStatus semantic_xxlorc(IOPDesc* iop) {
  return logical(iop, Gate::V206, [](uint64_t a, uint64_t b) { return a | ~b; });
}

EXEStatus semantic_xxsel(IOPDesc* iop) {
  // C is a bit mask: a 1 takes the bit from B and a 0 takes it from A, independently for all 128
  // bits.
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop), m = GET_VSR_XC(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r;
  for (int i = 0; i < 2; ++i)
    r.q_uval64[i] = (a.q_uval64[i] & ~m.q_uval64[i]) | (b.q_uval64[i] & m.q_uval64[i]);
  return finish(iop, r);
}

EXEStatus semantic_xxmrghw(IOPDesc* iop) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r;
  // Interleaves the high halves: the result is A0, B0, A1, B1.
  vmx_set_word(r, 0, vmx_word(a, 0));
  vmx_set_word(r, 1, vmx_word(b, 0));
  vmx_set_word(r, 2, vmx_word(a, 1));
  vmx_set_word(r, 3, vmx_word(b, 1));
  return finish(iop, r);
}

EXEStatus semantic_xxmrglw(IOPDesc* iop) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  VRegValue r;
  // The same interleave on the low halves: A2, B2, A3, B3.
  vmx_set_word(r, 0, vmx_word(a, 2));
  vmx_set_word(r, 1, vmx_word(b, 2));
  vmx_set_word(r, 2, vmx_word(a, 3));
  vmx_set_word(r, 3, vmx_word(b, 3));
  return finish(iop, r);
}

EXEStatus semantic_xxpermdi(IOPDesc* iop) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  uint32_t dm = OperandsOf<II_xxpermdi>{iop->instbody}.dm();
  // The high bit of DM picks the doubleword of A that becomes doubleword 0, the low bit the one of
  // B that becomes doubleword 1. With XA equal to XB, DM = 2 swaps the two halves.
  return finish(iop, vmx_make(vmx_dw(a, (dm >> 1) & 1), vmx_dw(b, dm & 1)));
}

EXEStatus semantic_xxsldwi(IOPDesc* iop) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  uint32_t shw = OperandsOf<II_xxsldwi>{iop->instbody}.shw();
  VRegValue r;
  for (unsigned i = 0; i < 4; ++i) {
    // Position in the eight-word string A || B. A shift of 3 yields A3, B0, B1, B2.
    unsigned w = shw + i;
    vmx_set_word(r, i, w < 4 ? vmx_word(a, w) : vmx_word(b, w - 4));
  }
  return finish(iop, r);
}

EXEStatus semantic_xxspltw(IOPDesc* iop) {
  VRegValue b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  // Held in 64 bits because the shift by 32 below would be undefined on a 32-bit value.
  uint64_t w = vmx_word(b, OperandsOf<II_xxspltw>{iop->instbody}.uim());
  uint64_t dw = (w << 32) | w;
  return finish(iop, vmx_make(dw, dw));
}

EXEStatus semantic_xxspltib(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!VSX_PCR_VSX_Check(iop)) return EXE_FAILURE;
  OperandsOf<II_xxspltib> o{iop->instbody};
  // There is no source register, so the half that XT lies in decides which facility must be
  // available.
  bool vr = o.t() >= 32;
  if (!(vr ? VMX_Available_Check(iop) : VSX_Available_Check(iop))) return EXE_FAILURE;
  // The multiplication copies the byte into all eight positions; an 8-bit factor causes no carry
  // between them, so 0xA5 gives 0xA5A5A5A5A5A5A5A5.
  uint64_t dw = 0x0101010101010101ull * o.uim();
  return finish(iop, vmx_make(dw, dw));
}

EXEStatus semantic_xxperm(IOPDesc* iop) { return permute(iop, false); }
EXEStatus semantic_xxpermr(IOPDesc* iop) { return permute(iop, true); }

EXEStatus semantic_xxextractuw(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  VRegValue b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  unsigned uim = OperandsOf<II_xxextractuw>{iop->instbody}.uim();
  uint64_t w = 0;
  // Beyond byte 15 the byte index wraps round to byte 0.
  for (unsigned k = 0; k < 4; ++k) w = (w << 8) | vmx_byte(b, (uim + k) & 15u);
  // The word fits in 32 bits, so it lands in word 1 and the other three words become zero. With
  // UIM = 14 it is built from bytes 14, 15, 0 and 1.
  return finish(iop, vmx_make(w, 0));
}

EXEStatus semantic_xxinsertw(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  // T is read as well because the bytes outside the inserted word keep their old values.
  VRegValue t = GET_VSR_XT(iop), b = GET_VSR_XB(iop);
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  unsigned uim = OperandsOf<II_xxextractuw>{iop->instbody}.uim();
  // The source is word 1, the same place where xxextractuw leaves its result. Its high-order byte
  // goes first, so UIM = 14 stores the upper two bytes at 14 and 15 and drops the rest.
  uint32_t w = vmx_word(b, 1);
  // Only the bytes that fit before the end of the register are written.
  for (unsigned k = 0; k < 4 && uim + k < 16; ++k)
    vmx_set_byte(t, uim + k, (uint8_t)(w >> (24 - 8 * k)));
  return finish(iop, t);
}

EXEStatus semantic_xxbrh(IOPDesc* iop) { return byte_reverse(iop, 2); }
EXEStatus semantic_xxbrw(IOPDesc* iop) { return byte_reverse(iop, 4); }
EXEStatus semantic_xxbrd(IOPDesc* iop) { return byte_reverse(iop, 8); }
EXEStatus semantic_xxbrq(IOPDesc* iop) { return byte_reverse(iop, 16); }

}  // extern "C"

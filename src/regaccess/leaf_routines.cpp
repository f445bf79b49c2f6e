// Small register routines shared by the instruction semantics and the
// external SPR table.
#include "regaccess/reg_internal.h"

// Field 0 is the most significant nibble: n = 2 gives a shift of 20 and the mask 0x00F00000.
// Larger n wrap modulo 8.
extern "C" void SET_CR_Field(IOPDesc* iop, int n, uint32_t value) {
  Reg32& cr = iop->T->_CR;
  n &= 7;
  unsigned shift = (unsigned)(7 - n) * 4;
  uint32_t m = 0xFu << shift;
  cr.value = ((cr.value & ~m) | ((value << shift) & m)) & mask32(cr);
  uint32_t f = 0xF0000000u >> (4 * n);
  // The first write replaces the written-bits mask, and later ones add their field to it.
  if (!cr.written_bits_has_been_specified) {
    cr.written_bits_has_been_specified = 1;
    cr.written_bits_mask = f;
  } else {
    cr.written_bits_mask |= f;
  }
}

extern "C" void Negate_Quad(uint64_t* quad) {
  uint64_t low = quad[0];
  quad[0] = 0 - low;
  // Two's complement: the added one carries into the high half only when the low half is 0.
  quad[1] = ~quad[1] + (low == 0 ? 1 : 0);
}

extern "C" uint32_t Fetch_FPR_Word(IOPDesc* iop, void*, int n) {
  ThreadState* T = iop->T;
  n &= 31;
  if (T->_fpr_access[n] != AC_BLANK) T->_fpr_access[n] = AC_FP;
  // FPR n is the high doubleword of VSR n.
  return (uint32_t)T->xx_vsxr[n].value.q_uval64[1];
}

const char* SCOMD_Register_Name(ThreadState*, uint64_t scom_address) {
  static const char* const scratch[] = {"SCRATCH0", "SCRATCH1", "SCRATCH2", "SCRATCH3",
                                        "SCRATCH4", "SCRATCH5", "SCRATCH6", "SCRATCH7"};
  // Address bits 3-9 pick the register and the others are ignored: 0x1C0 gives 56, "SPR_MODEREG".
  unsigned r = (unsigned)((scom_address >> 3) & 0x7F);
  if (r <= 7) return scratch[r];
  if (r >= 16 && r <= 23) return "PURR";
  if (r >= 24 && r <= 31) return "SPURR";
  switch (r) {
    case 56:
      return "SPR_MODEREG";
    case 57:
      return "AVP_OUTPUT";
    case 58:
      return "CHECKSTOP";
    case 59:
      return "SPATTN";
    case 60:
      return "CTSR";
    default:
      return nullptr;
  }
}

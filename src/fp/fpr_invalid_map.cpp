// The soft-patch map: which vector-scalar registers hold a single-precision
// denormal left by a single-precision operation or load, and the input checks
// that decide whether an instruction must take the soft-patch interrupt.
#include <cstdarg>
#include <initializer_list>

#include "isa/operands.h"
#include "fp/fp_env.h"
#include "fp/fpscr.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

using namespace fpi;

namespace {

constexpr uint64_t DAWRX_DW = 0x40, DAWRX_WT = 0x10, DAWRX_WTI = 0x08, DAWRX_HYP = 0x04,
                   DAWRX_PNH = 0x02, DAWRX_PRO = 0x01;

// Register 0 is the top bit and register 63 the lowest. n must be below 64, since a larger shift
// is undefined; callers test this first.
uint64_t map_bit(uint32_t n) { return 0x8000000000000000ull >> n; }
// The register fields of the A form (FRS in FRT's place) and of the XX4 form.
using AForm = OperandsOf<II_fmadd>;    // frt, fra, frb, frc
using XX4Form = OperandsOf<II_xxsel>;  // t, a, b, c with their extension bits
uint32_t FRA(const IOPDesc* iop) { return AForm{iop->instbody}.fra(); }
uint32_t FRB(const IOPDesc* iop) { return AForm{iop->instbody}.frb(); }
uint32_t FRC(const IOPDesc* iop) { return AForm{iop->instbody}.frc(); }
uint32_t FRS(const IOPDesc* iop) { return AForm{iop->instbody}.frt(); }
uint32_t XA(const IOPDesc* iop) { return XX4Form{iop->instbody}.a(); }
uint32_t XB(const IOPDesc* iop) { return XX4Form{iop->instbody}.b(); }
uint32_t XC(const IOPDesc* iop) { return XX4Form{iop->instbody}.c(); }
uint32_t XS(const IOPDesc* iop) { return XX4Form{iop->instbody}.t(); }

// The map is inverted: a clear bit marks a register that holds a single-precision denormal.
// Numbers of 64 and above count as not flagged.
bool flagged(const IOPDesc* iop, uint32_t n) {
  return n < 64 && !(iop->T->_FPR_INVALID_MAP.value & map_bit(n));
}
// Element 1 of the register is its high doubleword, element 0 its low one; scalar values are
// checked in the high one.
uint64_t vsr_high(const IOPDesc* iop, uint32_t n) {
  return iop->T->xx_vsxr[n & 63].value.q_uval64[1];
}
uint64_t vsr_low(const IOPDesc* iop, uint32_t n) {
  return iop->T->xx_vsxr[n & 63].value.q_uval64[0];
}
uint32_t exponent_field(uint64_t v) { return uint32_t(v >> 52) & 0x7FF; }

// Loads and other instructions can each be excluded from soft-patching.
bool gated_off(const IOPDesc* iop) {
  // A load obeys the load option alone, and everything else the scalar option alone.
  if (it_flags(iop) & IT_LOAD) return po(iop, PO_DISABLE_FP_SOFTPATCH_LOADS);
  return po(iop, PO_DISABLE_FP_SOFTPATCH_SCALARS);
}

// Answers 1 when at least one of the listed registers is flagged and soft-patching is supported
// and not gated off.
int check(IOPDesc* iop, std::initializer_list<uint32_t> regs) {
  if (gated_off(iop)) return 0;
  if (!po(iop, PO_SUPPORTS_FP_SOFTPATCH) || regs.size() == 0) return 0;
  uint64_t mask = 0;
  for (uint32_t n : regs)
    if (n < 64) mask |= map_bit(n);
  // A flagged register has a 0 in the map where the mask has a 1. For registers 1 and 2 the mask
  // is 0x6000000000000000; with register 2 flagged the masked map is 0x4000000000000000, which
  // differs, so the answer is 1.
  return (iop->T->_FPR_INVALID_MAP.value & mask) != mask;
}

// Models with this option use the plain any-register-flagged check where others use the narrower
// divide and compare rules.
bool drossel(const IOPDesc* iop) { return po(iop, PO_SUPPORTS_DROSSEL_FP_SOFTPATCH); }

// The older model's divide rule on the high doublewords of two registers.
int scalar_divide_rule(IOPDesc* iop, uint32_t a, uint32_t b) {
  if (gated_off(iop)) return 0;
  bool fa = flagged(iop, a), fb = flagged(iop, b);
  // Only the case of exactly one flagged operand goes on. This also keeps DirtyAndExponentInRange
  // from being asked about two unflagged operands, for which it would answer 1.
  if (fa == fb) return 0;
  return DirtyAndExponentInRange(fa, fb, vsr_high(iop, a), vsr_high(iop, b));
}

int vector_divide_rule(IOPDesc* iop, uint32_t a, uint32_t b) {
  if (gated_off(iop)) return 0;
  bool fa = flagged(iop, a), fb = flagged(iop, b);
  if (fa == fb) return 0;
  // The flag covers the whole register, so both halves are tested with the same pair of flags, and
  // one half in range is enough.
  if (DirtyAndExponentInRange(fa, fb, vsr_high(iop, a), vsr_high(iop, b))) return 1;
  return DirtyAndExponentInRange(fa, fb, vsr_low(iop, a), vsr_low(iop, b));
}

int partial_compare_rule(IOPDesc* iop) {
  if (gated_off(iop)) return 0;
  uint32_t a = FRA(iop), b = FRB(iop);
  bool fa = flagged(iop, a), fb = flagged(iop, b);
  if (fa == fb) return 0;
  uint64_t va = vsr_high(iop, a), vb = vsr_high(iop, b);
  // Operands of opposite sign need no soft patch here.
  if ((va >> 63) != (vb >> 63)) return 0;
  // The exponent tested is that of the operand that is not flagged. The range 1 to 896 holds
  // normal doubles below 2^-126, the smallest normal single: 2^-127 has exponent 896 and answers
  // 1, 2^-126 has 897 and answers 0.
  uint32_t e = exponent_field(fa ? vb : va);
  return e >= 1 && e <= 896;
}

// Stores: a flagged source taking an unaligned or page-crossing access.
int store_rule(IOPDesc* iop, uint32_t reg, bool fr_form, bool quad) {
  // The XS forms skip this early exit, but check tests the same gate again, and each nonzero
  // answer below comes from check.
  if (fr_form && gated_off(iop)) return 0;
  if (!po(iop, PO_FP_UNALIGNED_STORE_TAKES_SOFTPATCH)) return 0;
  uint64_t dawrx = iGET_DAWRX0(iop);
  if (quad) {
    uint64_t msr = iGET_MSR(iop);
    // A quadword store goes on only when SLE and LE differ.
    if (((msr & MSR_SLE) != 0) == ((msr & MSR_LE) != 0)) return 0;
  }
  uint64_t first = iop->data_axd.ea;
  uint64_t length = iop->instinfo ? iop->instinfo->idata_length : 0;
  // The address of the last byte; a missing or zero length counts as one byte.
  uint64_t last = first + (length ? length - 1 : 0);
  // Crossing a 4 KB page is enough by itself, whatever DAWRX0 holds: 8 bytes at 0xFFC end at
  // 0x1003, on the next page.
  if ((first >> 12) != (last >> 12)) return check(iop, {reg});
  uint64_t align = quad ? 16 : 8;
  // An access within one aligned block needs no soft patch. Eight bytes at 0x1004 end at 0x100B
  // and span two 8-byte blocks, so they go on to the DAWRX0 tests.
  if (first / align == last / align) return 0;
  if (!(dawrx & DAWRX_DW)) return 0;
  // WT has to match the data relocation bit MSR_DR, unless WTI says to ignore it.
  if (((dawrx & DAWRX_WT) != 0) != ((iGET_MSR(iop) & MSR_DR) != 0) && !(dawrx & DAWRX_WTI))
    return 0;
  uint64_t msr = iGET_MSR(iop);
  bool hv = (msr & MSR_HV) && !(msr & MSR_PR);
  if ((dawrx & DAWRX_HYP) && hv) return check(iop, {reg});
  msr = iGET_MSR(iop);
  // The condition comes down to PR and HV both clear. Together with the HYP test above and the PRO
  // test below, each privilege state has its own enable bit.
  if ((dawrx & DAWRX_PNH) && !(msr & MSR_PR) && !((msr & MSR_HV) && !(msr & MSR_PR)))
    return check(iop, {reg});
  msr = iGET_MSR(iop);
  if ((dawrx & DAWRX_PRO) && (msr & MSR_PR)) return check(iop, {reg});
  return 0;
}

}  // namespace

// Takes the value in double format and rewrites the register's bit either way, so a later ordinary
// result removes an earlier flag.
void Update_FPR_Invalid_Map(IOPDesc* iop, uint32_t reg, uint64_t value) {
  if (!po(iop, PO_SUPPORTS_FP_SOFTPATCH) || reg >= 64) return;
  Reg64& map = iop->T->_FPR_INVALID_MAP;
  uint32_t e = exponent_field(value);
  // Exponents 874 to 896 cover the single denormals, 2^-149 (1023 - 149 = 874) up to just below
  // 2^-126. Outside loads, an enabled underflow exception (UE) prevents the flag.
  bool flag = (at_flags(iop) & AT_SPDEN_PRODUCER) && (value & 0x7FFFFFFFFFFFFFFFull) != 0 &&
              e >= 874 && e <= 896 && ((it_flags(iop) & IT_LOAD) || !(iGET_FPSCR(iop) & FPS_UE));
  if (flag)
    map.value &= ~map_bit(reg);
  else
    map.value |= map_bit(reg);
}

// The variadic form of check: count must match the number of register arguments, each passed as
// unsigned.
int Check_Dirty_FPR_Invalid_Map(IOPDesc* iop, int count, ...) {
  if (gated_off(iop)) return 0;
  if (!po(iop, PO_SUPPORTS_FP_SOFTPATCH) || count <= 0) return 0;
  uint64_t mask = 0;
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; i++) {
    unsigned n = va_arg(ap, unsigned);
    if (n < 64) mask |= map_bit(n);
  }
  va_end(ap);
  return (iop->T->_FPR_INVALID_MAP.value & mask) != mask;
}

// Each flag puts a condition on the other operand's exponent: a flagged needs b in 1895 to 1917, b
// flagged needs a in 1897 to 1919. With both set both must hold; with neither the answer is 1, so
// callers sort that case out first.
int DirtyAndExponentInRange(int flagged_a, int flagged_b, uint64_t a, uint64_t b) {
  uint32_t eb = exponent_field(b), ea = exponent_field(a);
  if (flagged_a && (eb < 1895 || eb > 1917)) return 0;
  if (!flagged_b) return 1;
  return ea >= 1897 && ea <= 1919;
}

extern "C" {

int spatchin__FRA(IOPDesc* iop) { return check(iop, {FRA(iop)}); }
// Clearing the low bit finds the even register of the pair, so a field of 4 or 5 checks registers
// 4 and 5.
int spatchin__Double_FRA(IOPDesc* iop) {
  return check(iop, {FRA(iop) & ~1u, (FRA(iop) & ~1u) + 1});
}
int spatchin__FRA_FRB(IOPDesc* iop) { return check(iop, {FRA(iop), FRB(iop)}); }
int spatchin__FRA_Double_FRB(IOPDesc* iop) {
  return check(iop, {FRA(iop), FRB(iop) & ~1u, (FRB(iop) & ~1u) + 1});
}
// Both operands are pairs here, so four registers are checked.
int spatchin__Double_FRA_FRB(IOPDesc* iop) {
  return check(iop, {FRA(iop) & ~1u, (FRA(iop) & ~1u) + 1, FRB(iop) & ~1u, (FRB(iop) & ~1u) + 1});
}
int spatchin__FRB(IOPDesc* iop) { return check(iop, {FRB(iop)}); }
int spatchin__Double_FRB(IOPDesc* iop) {
  return check(iop, {FRB(iop) & ~1u, (FRB(iop) & ~1u) + 1});
}
// The spatchin_drossel checks answer 0 on models without that option.
int spatchin_drossel__FRB(IOPDesc* iop) { return drossel(iop) ? check(iop, {FRB(iop)}) : 0; }
int spatchin_lumet__FRA_FRB_Scaler_Div(IOPDesc* iop) {
  return scalar_divide_rule(iop, FRA(iop), FRB(iop));
}
// With the drossel option one flagged operand is enough; otherwise the exponents decide as well.
int spatchin__FRA_FRB_Scaler_Div(IOPDesc* iop) {
  return drossel(iop) ? spatchin__FRA_FRB(iop) : spatchin_lumet__FRA_FRB_Scaler_Div(iop);
}
int spatchin__fcmp_partial_support(IOPDesc* iop) { return partial_compare_rule(iop); }
int spatchin__fcmp(IOPDesc* iop) {
  return drossel(iop) ? spatchin__FRA_FRB(iop) : partial_compare_rule(iop);
}
int spatchin__VSA_VSB(IOPDesc* iop) { return check(iop, {XA(iop), XB(iop)}); }
int spatchin_lumet__VSA_VSB_Scaler_Div(IOPDesc* iop) {
  return scalar_divide_rule(iop, XA(iop), XB(iop));
}
int spatchin__VSA_VSB_Scaler_Div(IOPDesc* iop) {
  return drossel(iop) ? spatchin__VSA_VSB(iop) : spatchin_lumet__VSA_VSB_Scaler_Div(iop);
}
int spatchin_lumet__VSA_VSB_Vector_Div(IOPDesc* iop) {
  return vector_divide_rule(iop, XA(iop), XB(iop));
}
int spatchin__VSA_VSB_Vector_Div(IOPDesc* iop) {
  return drossel(iop) ? spatchin__VSA_VSB(iop) : spatchin_lumet__VSA_VSB_Vector_Div(iop);
}
int spatchin__vcmp(IOPDesc* iop) {
  return drossel(iop) ? spatchin__VSA_VSB(iop) : partial_compare_rule(iop);
}
int spatchin__VSA_VSB_VSC(IOPDesc* iop) { return check(iop, {XA(iop), XB(iop), XC(iop)}); }
int spatchin__VSB(IOPDesc* iop) { return check(iop, {XB(iop)}); }
int spatchin__VSA_VSB_VST(IOPDesc* iop) { return check(iop, {XA(iop), XB(iop), XS(iop)}); }
// Vector registers are the upper half of the 64, so field value 3 means register 35 in the map.
int spatchin__VRA_VRB(IOPDesc* iop) { return check(iop, {32 + FRA(iop), 32 + FRB(iop)}); }
int spatchin_drossel__VRA(IOPDesc* iop) { return drossel(iop) ? check(iop, {32 + FRA(iop)}) : 0; }
int spatchin_drossel__VRB(IOPDesc* iop) { return drossel(iop) ? check(iop, {32 + FRB(iop)}) : 0; }
int spatchin_drossel__VRA_VRB(IOPDesc* iop) { return drossel(iop) ? spatchin__VRA_VRB(iop) : 0; }
int spatchin_drossel__VRA_VRB_VRC(IOPDesc* iop) {
  return drossel(iop) ? check(iop, {32 + FRA(iop), 32 + FRB(iop), 32 + FRC(iop)}) : 0;
}
int spatchin_drossel__VST(IOPDesc* iop) { return drossel(iop) ? check(iop, {XS(iop)}) : 0; }
int spatchin__FRS(IOPDesc* iop) { return store_rule(iop, FRS(iop), true, false); }
// Same rule as the doubleword form; the access size comes from the instruction's idata_length.
int spatchin__FRS_Word(IOPDesc* iop) { return store_rule(iop, FRS(iop), true, false); }
int spatchin__XS(IOPDesc* iop) { return store_rule(iop, XS(iop), false, false); }
int spatchin__XS_Word(IOPDesc* iop) { return store_rule(iop, XS(iop), false, false); }
// The quad form uses 16-byte blocks and adds the SLE and LE test.
int spatchin__XS_Q(IOPDesc* iop) { return store_rule(iop, XS(iop), false, true); }
int spatchin__VRA(IOPDesc* iop) { return check(iop, {32 + FRA(iop)}); }
int spatchin__VRB(IOPDesc* iop) { return check(iop, {32 + FRB(iop)}); }
int spatchin__VRA_VRB_VRC(IOPDesc* iop) {
  return check(iop, {32 + FRA(iop), 32 + FRB(iop), 32 + FRC(iop)});
}
int spatchin__VST(IOPDesc* iop) { return check(iop, {XS(iop)}); }
int spatchin_drossel__VSB(IOPDesc* iop) { return drossel(iop) ? check(iop, {XB(iop)}) : 0; }

}  // extern "C"

// The ISA 3.0 double- and single-precision VSX additions: exponent compare,
// test data class, exponent and significand extract and insert, the compares
// that produce a mask, and the type-C and type-J maximum and minimum. They
// work on bit patterns and never round.
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "processor/exception.h"
#include "registers/registers.h"
#include "registers/sim_ctrl_bits.h"
#include "vector/vsx_fp.h"
#include "vector/vsx_frame.h"
#include "vector/vsx_quad.h"

namespace {

// Compares, classifies, takes apart and assembles floating-point values by masking their bit
// patterns. The routines that touch the FPSCR follow a fixed order: pass the gates, cache the
// FPSCR, record the outcome, finish the FPSCR, advance the PC. The extract and insert routines
// skip the FPSCR steps. Scalar operands and results occupy doubleword 0 of the register, and the
// other half of a scalar VSR result is written as zero. The ordered comparisons and the two class
// functions have external linkage and also serve the routines above them.
constexpr uint64_t DP_SIGN = 0x8000000000000000ull;
constexpr uint64_t DP_EXP = 0x7FF0000000000000ull;
constexpr uint64_t DP_FRAC = 0x000FFFFFFFFFFFFFull;
// Top fraction bit: set in a quiet NaN, clear in a signalling one.
constexpr uint64_t DP_QUIET = 0x0008000000000000ull;
// The leading 1 that a normal number implies but does not store, one place above the fraction.
constexpr uint64_t DP_IMPLICIT = 0x0010000000000000ull;
constexpr uint32_t SP_EXP = 0x7F800000u;
constexpr uint32_t SP_FRAC = 0x007FFFFFu;

// SIM_CTRL1 bit 30: the mask compares and the type-C and type-J maximum and
// minimum execute.

uint32_t dp_exp(uint64_t x) { return uint32_t((x & DP_EXP) >> 52); }
// The fraction test is what separates a NaN from an infinity, which has the same all-ones
// exponent.
bool dp_nan(uint64_t x) { return (x & DP_EXP) == DP_EXP && (x & DP_FRAC) != 0; }
bool dp_snan(uint64_t x) { return dp_nan(x) && !(x & DP_QUIET); }
bool dp_zero(uint64_t x) { return (x & ~DP_SIGN) == 0; }

// The facility check runs only if the architecture-level check passes.
bool gates(IOPDesc* iop) { return Check_PCR_V207(iop) && VSX_Available_Check(iop); }

// The simulator-control switch of the newer compares, then the usual gates.
bool switched_gates(IOPDesc* iop, const char* name) {
  // Tested first, so with the switch off the instruction is reported as unsupported without either
  // gate being consulted.
  if (!(iGET_SIM_CTRL1(iop) & SIM_CTRL1_NEW_COMPARES)) {
    Unsupported_Instruction(iop, name);
    return false;
  }
  return gates(iop);
}

EXEStatus next(IOPDesc* iop) {
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The same four-bit code goes to both places: 0x8 less, 0x4 greater, 0x2 equal, 0x1 unordered for
// the comparisons. The class tests give the bits other meanings.
void set_fpcc_and_cr(IOPDesc* iop, uint32_t c) {
  iSET_FPSCR_Bits(iop, 16, 19, c);
  VSX_Set_CR_Field(iop, c);
}

// DCMX of the vector forms: dc (bit 25), dm (bit 29) and dx (bits 11-15).
uint32_t vector_dcmx(uint32_t word) { return OperandsOf<II_xvtstdcdp>{word}.dcmx(); }

// Relation of two non-NaN doubles that are not both zeros: -1, 0 or 1.
int dp_order(uint64_t a, uint64_t b) {
  bool na = (a & DP_SIGN) != 0, nb = (b & DP_SIGN) != 0;
  // With different signs the negative value is smaller, which would rank -0 below +0; callers must
  // therefore deal with two zeros beforehand.
  if (na != nb) return na ? -1 : 1;
  uint64_t ma = a & ~DP_SIGN, mb = b & ~DP_SIGN;
  if (ma == mb) return 0;
  int mag = ma < mb ? -1 : 1;
  // Magnitudes compare as integers, and the answer is turned round for negatives: -2 has the
  // larger magnitude than -1, so the order is -1.
  return na ? -mag : mag;
}

void dp_nan_status(uint64_t a, uint64_t b, uint32_t* status) {
  // A null status means the caller does not want the exception bits. Otherwise they are ORed in,
  // keeping what is already there.
  if (!status) return;
  *status |= FPS_VXVC;
  if (dp_snan(a) || dp_snan(b)) *status |= FPS_VXSNAN;
}

// ---------------------------------------------------------------------------

EXEStatus compare_exponents(IOPDesc* iop) {
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t c;
  // NaN must be tested first, as its exponent equals that of infinity and would otherwise compare
  // as equal. Signs and fractions are ignored, so 1.0 and -1.5 both have exponent 0x3FF and give
  // 0x2. A NaN sets no exception bit here.
  if (dp_nan(a) || dp_nan(b))
    c = 0x1;
  else
    c = dp_exp(a) < dp_exp(b) ? 0x8 : dp_exp(a) > dp_exp(b) ? 0x4 : 0x2;
  set_fpcc_and_cr(iop, c);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return next(iop);
}

EXEStatus scalar_test_class(IOPDesc* iop, bool single) {
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t dcmx = OperandsOf<II_xststdcdp>{iop->instbody}.dcmx();
  uint32_t cls = VSX_DP_Class(b);
  if (single) {
    // Denormal in single precision: a nonzero value below 2^-126.
    uint32_t e = dp_exp(b);
    // Bias 1023 less bias 127 is 896, so 2^-126 has double exponent 897 and anything lower is tiny
    // in single precision. 2^-130, with exponent 893, is a normal double but is reclassed as
    // denormal. Zero also has a low exponent and must be kept out.
    if (e <= 896 && !dp_zero(b)) cls = (b & DP_SIGN) ? 0x01 : 0x02;
  }
  // The sign is reported whether or not a requested class matches.
  uint32_t c = ((b & DP_SIGN) ? 0x8 : 0) | ((dcmx & cls) ? 0x2 : 0);
  // Goes to single precision and back; a changed pattern means single precision cannot hold the
  // value exactly. 0.1 as a double would set this bit.
  if (single && ConvSPtoDP(ConvDPtoSP(iop->T, b, FP_RND_ZERO, 0)) != b) c |= 0x1;
  set_fpcc_and_cr(iop, c);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return next(iop);
}

EXEStatus vector_test_class(IOPDesc* iop, bool single) {
  VRegValue b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  // One mask of wanted classes applies to all elements. Each becomes all ones on a match and zero
  // otherwise; unlike the scalar form, neither FPCC nor CR is set.
  uint32_t dcmx = vector_dcmx(iop->instbody);
  VRegValue t = vmx_make(0, 0);
  if (single) {
    for (unsigned i = 0; i < 4; i++)
      vmx_set_word(t, i, (dcmx & VSX_SP_Class(vmx_word(b, i))) ? 0xFFFFFFFFu : 0);
  } else {
    for (unsigned i = 0; i < 2; i++)
      vmx_set_dw(t, i, (dcmx & VSX_DP_Class(vmx_dw(b, i))) ? ~0ull : 0);
  }
  SET_VSR_XT(iop, t.q_uval64[0], t.q_uval64[1]);
  VSX_Finish_FPSCR(iop);
  return next(iop);
}

enum class Field { XexpDP, XsigDP, XexpSP, XsigSP };

uint64_t dp_significand(uint64_t x) {
  uint32_t e = dp_exp(x);
  // Zeros and denormals have no implied 1, and infinities and NaNs return the bare fraction. Thus
  // 1.0 gives 0x0010000000000000 and infinity gives 0.
  return (x & DP_FRAC) | ((e != 0 && e != 0x7FF) ? DP_IMPLICIT : 0);
}
uint32_t sp_significand(uint32_t x) {
  uint32_t e = (x & SP_EXP) >> 23;
  return (x & SP_FRAC) | ((e != 0 && e != 0xFF) ? 0x00800000u : 0);
}

EXEStatus extract_to_gpr(IOPDesc* iop, bool significand) {
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!gates(iop)) return EXE_FAILURE;
  // The exponent is returned with its bias still in it, so 1.0 yields 0x3FF.
  SET_GPR(iop, int(OperandsOf<II_xsxexpdp>{iop->instbody}.rt()),
          significand ? dp_significand(b) : dp_exp(b));
  return next(iop);
}

EXEStatus vector_extract(IOPDesc* iop, Field f) {
  VRegValue b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VRegValue t = vmx_make(0, 0);
  for (unsigned i = 0; i < 2; i++) {
    uint64_t x = vmx_dw(b, i);
    if (f == Field::XexpDP) vmx_set_dw(t, i, dp_exp(x));
    if (f == Field::XsigDP) vmx_set_dw(t, i, dp_significand(x));
  }
  // Both loops run for every field, but f matches in only one of them, so the doubleword and word
  // results cannot overwrite each other.
  for (unsigned i = 0; i < 4; i++) {
    uint32_t x = vmx_word(b, i);
    if (f == Field::XexpSP) vmx_set_word(t, i, (x & SP_EXP) >> 23);
    if (f == Field::XsigSP) vmx_set_word(t, i, sp_significand(x));
  }
  SET_VSR_XT(iop, t.q_uval64[0], t.q_uval64[1]);
  return next(iop);
}

EXEStatus vector_insert_exponent(IOPDesc* iop, bool single) {
  // The first operand supplies sign and fraction, the second the biased exponent in the low bits
  // of each element; its higher bits are masked off.
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VRegValue t = vmx_make(0, 0);
  if (single) {
    for (unsigned i = 0; i < 4; i++)
      vmx_set_word(t, i, (vmx_word(a, i) & ~SP_EXP) | ((vmx_word(b, i) & 0xFF) << 23));
  } else {
    for (unsigned i = 0; i < 2; i++)
      vmx_set_dw(t, i, (vmx_dw(a, i) & ~DP_EXP) | ((vmx_dw(b, i) & 0x7FF) << 52));
  }
  SET_VSR_XT(iop, t.q_uval64[0], t.q_uval64[1]);
  return next(iop);
}

EXEStatus scalar_insert_exponent(IOPDesc* iop) {
  if (!gates(iop)) return EXE_FAILURE;
  OperandsOf<II_xsiexpdp> o{iop->instbody};
  uint64_t ra = iGET_GPR(iop, int(o.ra()));
  uint64_t rb = iGET_GPR(iop, int(o.rb()));
  // Without the 0x7FF mask, bit 11 of rb would land on the sign. With ra = 0x8000000000000000 and
  // rb = 0x400 the result is 0xC000000000000000, which is -2.0.
  SET_VSR_XT(iop, 0, (ra & ~DP_EXP) | ((rb & 0x7FF) << 52));
  return next(iop);
}

// ---------------------------------------------------------------------------
// Mask compares.

enum class MaskCmp { EQ, GE, GT };

// Invalid operations are recorded first and the mask is written afterwards, unless an enabled
// invalid exception holds it back. Even then the routine finishes the FPSCR and returns success.
EXEStatus mask_compare(IOPDesc* iop, MaskCmp kind, const char* name) {
  if (!switched_gates(iop, name)) return EXE_FAILURE;
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  VSX_Cache_FPSCR(iop);
  bool ve = (iGET_FPSCR(iop) & FPS_VE) != 0;
  bool snan = dp_snan(a) || dp_snan(b);
  bool nan = dp_nan(a) || dp_nan(b);
  bool suppress = false;
  // Equality accepts a quiet NaN without raising anything; the result is simply false.
  if (kind == MaskCmp::EQ) {
    if (snan) {
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
      suppress = ve;
    }
  } else if (snan) {
    FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    // For GE and GT a signalling NaN also records VXVC, but only while the invalid exception is
    // disabled. A quiet NaN records VXVC in either case.
    if (!ve) FPSCR_SetBit(iop, FPS_VXVC, 1);
    suppress = ve;
  } else if (nan) {
    FPSCR_SetBit(iop, FPS_VXVC, 1);
    suppress = ve;
  }
  if (!suppress) {
    bool truth = false;
    uint32_t ignored = 0;
    // This guard matters for GE: DP_LessThan returns 0 for a NaN, and negating that would make an
    // unordered pair true.
    if (!nan) {
      switch (kind) {
        case MaskCmp::EQ:
          // +0 and -0 are equal but differ in their bits, so zeros need their own test.
          truth = (dp_zero(a) && dp_zero(b)) || a == b;
          break;
        case MaskCmp::GE:
          truth = !DP_LessThan(a, b, &ignored);
          break;
        case MaskCmp::GT:
          truth = DP_GreaterThan(a, b, &ignored) != 0;
          break;
      }
    }
    // A NaN that is not suppressed gives an all-zero mask.
    SET_VSR_XT(iop, 0, truth ? ~0ull : 0);
  }
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return next(iop);
}

// ---------------------------------------------------------------------------
// Type-C and type-J maximum and minimum.

enum class MinMax { MaxC, MinC, MaxJ, MinJ };

EXEStatus min_max(IOPDesc* iop, MinMax kind, const char* name) {
  if (!switched_gates(iop, name)) return EXE_FAILURE;
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  VSX_Cache_FPSCR(iop);
  bool snan = dp_snan(a) || dp_snan(b);
  if (snan) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  uint32_t ignored = 0;
  uint64_t r;
  bool is_max = kind == MinMax::MaxC || kind == MinMax::MaxJ;
  // Type C returns the second operand whenever the strict comparison fails, so any NaN and any tie
  // give b. The maximum of +0 and -0 in that order is -0.
  if (kind == MinMax::MaxC || kind == MinMax::MinC) {
    if (dp_nan(a) || dp_nan(b))
      r = b;
    else if (is_max)
      r = DP_GreaterThan(a, b, &ignored) ? a : b;
    else
      r = DP_LessThan(a, b, &ignored) ? a : b;
  } else if (dp_nan(a)) {
    // Type J passes a NaN through unchanged, and the first operand's NaN takes precedence.
    r = a;
  } else if (dp_nan(b)) {
    r = b;
  } else if (dp_zero(a) && dp_zero(b)) {
    // Type J orders the zeros: the maximum is -0 only if both are negative, the minimum +0 only if
    // both are positive.
    bool both_neg = (a & DP_SIGN) && (b & DP_SIGN);
    bool both_pos = !(a & DP_SIGN) && !(b & DP_SIGN);
    if (is_max)
      r = both_neg ? DP_SIGN : 0;
    else
      r = both_pos ? 0 : DP_SIGN;
  } else if (is_max) {
    r = DP_GreaterThan(a, b, &ignored) ? a : b;
  } else {
    r = DP_LessThan(a, b, &ignored) ? a : b;
  }
  // An enabled invalid exception from a signalling NaN leaves the target register unchanged,
  // though the status bit is still recorded.
  if (!(snan && (iGET_FPSCR(iop) & FPS_VE))) SET_VSR_XT(iop, 0, r);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return next(iop);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers.

int DP_LessThan(uint64_t a, uint64_t b, uint32_t* status) {
  if (dp_nan(a) || dp_nan(b)) {
    dp_nan_status(a, b, status);
    return 0;
  }
  // Handles the pair of zeros that dp_order would misjudge by sign.
  if (dp_zero(a) && dp_zero(b)) return 0;
  return dp_order(a, b) < 0;
}

// Not the negation of DP_LessThan: both return 0 for equal values and for NaNs, so a caller that
// needs to tell these apart must test for NaN itself.
int DP_GreaterThan(uint64_t a, uint64_t b, uint32_t* status) {
  if (dp_nan(a) || dp_nan(b)) {
    dp_nan_status(a, b, status);
    return 0;
  }
  if (dp_zero(a) && dp_zero(b)) return 0;
  return dp_order(a, b) > 0;
}

// Returns a single bit, or 0 for a normal number, so a caller can AND it with the requested mask:
// 0x40 NaN, 0x20 and 0x10 plus and minus infinity, 0x08 and 0x04 plus and minus zero, 0x02 and
// 0x01 plus and minus denormal.
uint32_t VSX_DP_Class(uint64_t dp) {
  bool neg = (dp & DP_SIGN) != 0;
  uint32_t e = dp_exp(dp);
  bool frac_zero = (dp & DP_FRAC) == 0;
  if (e == 0x7FF) return frac_zero ? (neg ? 0x10 : 0x20) : 0x40;
  if (e == 0) return frac_zero ? (neg ? 0x04 : 0x08) : (neg ? 0x01 : 0x02);
  return 0;
}

// Uses the same codes for a 32-bit pattern. The scalar single test does not come here, because its
// operand is held in double format.
uint32_t VSX_SP_Class(uint32_t sp) {
  bool neg = (sp & 0x80000000u) != 0;
  uint32_t e = (sp & SP_EXP) >> 23;
  bool frac_zero = (sp & SP_FRAC) == 0;
  if (e == 0xFF) return frac_zero ? (neg ? 0x10 : 0x20) : 0x40;
  if (e == 0) return frac_zero ? (neg ? 0x04 : 0x08) : (neg ? 0x01 : 0x02);
  return 0;
}

// ---------------------------------------------------------------------------
// The instructions.

extern "C" EXEStatus semantic_xscmpexpdp(IOPDesc* iop) { return compare_exponents(iop); }
extern "C" EXEStatus semantic_xststdcdp(IOPDesc* iop) { return scalar_test_class(iop, false); }
extern "C" EXEStatus semantic_xststdcsp(IOPDesc* iop) { return scalar_test_class(iop, true); }
extern "C" EXEStatus semantic_xvtstdcdp(IOPDesc* iop) { return vector_test_class(iop, false); }
extern "C" EXEStatus semantic_xvtstdcsp(IOPDesc* iop) { return vector_test_class(iop, true); }

extern "C" EXEStatus semantic_xsxexpdp(IOPDesc* iop) { return extract_to_gpr(iop, false); }
extern "C" EXEStatus semantic_xsxsigdp(IOPDesc* iop) { return extract_to_gpr(iop, true); }
extern "C" EXEStatus semantic_xsiexpdp(IOPDesc* iop) { return scalar_insert_exponent(iop); }
extern "C" EXEStatus semantic_xvxexpdp(IOPDesc* iop) { return vector_extract(iop, Field::XexpDP); }
extern "C" EXEStatus semantic_xvxexpsp(IOPDesc* iop) { return vector_extract(iop, Field::XexpSP); }
extern "C" EXEStatus semantic_xvxsigdp(IOPDesc* iop) { return vector_extract(iop, Field::XsigDP); }
extern "C" EXEStatus semantic_xvxsigsp(IOPDesc* iop) { return vector_extract(iop, Field::XsigSP); }
extern "C" EXEStatus semantic_xviexpdp(IOPDesc* iop) { return vector_insert_exponent(iop, false); }
extern "C" EXEStatus semantic_xviexpsp(IOPDesc* iop) { return vector_insert_exponent(iop, true); }

extern "C" EXEStatus semantic_xscmpeqdp(IOPDesc* iop) {
  // The name is used only when the control switch is off, to report the unsupported instruction.
  return mask_compare(iop, MaskCmp::EQ, "xscmpeqdp");
}
extern "C" EXEStatus semantic_xscmpgedp(IOPDesc* iop) {
  return mask_compare(iop, MaskCmp::GE, "xscmpgedp");
}
extern "C" EXEStatus semantic_xscmpgtdp(IOPDesc* iop) {
  return mask_compare(iop, MaskCmp::GT, "xscmpgtdp");
}

extern "C" EXEStatus semantic_xsmaxcdp(IOPDesc* iop) {
  return min_max(iop, MinMax::MaxC, "xsmaxcdp");
}
extern "C" EXEStatus semantic_xsmincdp(IOPDesc* iop) {
  return min_max(iop, MinMax::MinC, "xsmincdp");
}
extern "C" EXEStatus semantic_xsmaxjdp(IOPDesc* iop) {
  return min_max(iop, MinMax::MaxJ, "xsmaxjdp");
}
extern "C" EXEStatus semantic_xsminjdp(IOPDesc* iop) {
  return min_max(iop, MinMax::MinJ, "xsminjdp");
}

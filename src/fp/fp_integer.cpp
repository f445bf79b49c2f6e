// Integer results: rounding to an integral value and extracting a saturated 32-
// or 64-bit integer, and the conversions of a double to an integer with their
// FPSCR effects.
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_internal.h"
#include "fp/fpscr.h"

using namespace fpi;

// Turns an FP160 into a fixed-width integer: infinities and far too large magnitudes are rejected
// first, the rest is rounded in place, and the exact integer is then compared with the limits of
// the target type. Out-of-range operands yield a saturated value and an FP160_OVERFLOW mark, so
// the operand's flags, not the returned number, tell a caller whether the result holds. The two
// FloatConvert functions widen a double, use the 64-bit extraction for both widths and narrow to
// 32 bits themselves. They pass the inexact and round-up flags to the FPSCR only for in-range
// results.
static void overflow(FP160* fp, const char* who, const char* text) {
  FP160_Mark_Exception(fp, FP160_OVERFLOW, 0, who, "%s", text);
}

// The integer part of an integral value whose unbiased exponent is below 128 (0 for zero).
static u128 integer_of(const FP160* fp) {
  if (fp->exponent == 0) return 0;
  int64_t e = unbiased(fp);
  u128 S = sig(fp) & ~(u128(FP160_CARRY_BIT) << 64);
  // The units bit of the significand is bit 126 at exponent 0, so exponent 5 needs a right shift
  // by 121 and exponent 127 a left shift by 1.
  int64_t sh = 126 - e;
  // A C++ shift by the full width of 128 or more is undefined; such values are below one half and
  // give 0.
  if (sh >= 128) return 0;
  return sh > 0 ? S >> sh : S << -sh;
}

// The first test only bounds the exponent. A magnitude from 2^63 up to 2^64 passes it and is
// judged after rounding, which may itself carry a value over the limit.
int64_t FP160_Make_Int64(FP160* fp, uint64_t mode) {
  const char* who = "FP160_Make_Int64";
  bool special = fp->exponent == FP160_EXP_SPECIAL;
  if ((special && FP160_IsFractionZero(fp)) ||
      (!special && fp->exponent != 0 && unbiased(fp) >= 64)) {
    overflow(fp, who, "Operand is INF or too large for 64-bit integer");
    return fp->sign ? INT64_MIN : INT64_MAX;
  }
  FP160_MakeIntegral(fp, uint32_t(mode), 0);
  // Infinities have already left above, so this catches NaNs, which return 0 without an overflow
  // mark from this function.
  if (fp->exponent == FP160_EXP_SPECIAL) return 0;
  u128 v = integer_of(fp);
  uint64_t hi = uint64_t(v >> 64), lo = uint64_t(v);
  if (!fp->sign) {
    if (hi || (lo >> 63)) {
      overflow(fp, who, "Positive result > maximum positive signed integer");
      return INT64_MAX;
    }
    return int64_t(lo);
  }
  // The negative range reaches one further than the positive: a magnitude of exactly 2^63 is valid
  // here.
  if (hi || lo > (uint64_t(1) << 63)) {
    overflow(fp, who, "Negative result > maximum negative signed integer");
    return INT64_MIN;
  }
  // Negating in unsigned arithmetic keeps 2^63 defined; it becomes INT64_MIN.
  return int64_t(0 - lo);
}

uint64_t FP160_Make_UInt64(FP160* fp, uint64_t mode) {
  const char* who = "FP160_Make_UInt64";
  bool special = fp->exponent == FP160_EXP_SPECIAL;
  if ((special && FP160_IsFractionZero(fp)) ||
      (!special && fp->exponent != 0 && unbiased(fp) >= 65)) {
    overflow(fp, who, "Operand is INF or too large for 64-bit unsigned integer");
    return fp->sign ? 0 : ~uint64_t(0);
  }
  FP160_MakeIntegral(fp, uint32_t(mode), 0);
  if (fp->exponent == FP160_EXP_SPECIAL) return 0;
  u128 v = integer_of(fp);
  if (fp->sign) {
    // The sign is judged after rounding: -0.3 truncated is 0 and valid, while -1 is an overflow.
    if (v != 0) overflow(fp, who, "Negative result");
    return 0;
  }
  if (v >> 64) {
    overflow(fp, who, "Positive result > maximum positive unsigned integer");
    return ~uint64_t(0);
  }
  return uint64_t(v);
}

uint64_t FP160_Make_Q_UInt64(FP160* fp, uint64_t mode) { return FP160_Make_UInt64(fp, mode); }

// Negative results come back as 32-bit patterns with a zero upper word: -1 returns 0xFFFFFFFF, not
// a sign-extended value.
uint64_t FP160_Make_Int32(FP160* fp) {
  const char* who = "FP160_Make_Int32";
  bool special = fp->exponent == FP160_EXP_SPECIAL;
  if ((special && FP160_IsFractionZero(fp)) ||
      (!special && fp->exponent != 0 && unbiased(fp) >= 32)) {
    overflow(fp, who, "Operand is INF or too large for 32-bit integer");
    return fp->sign ? 0x80000000u : 0x7FFFFFFFu;
  }
  // Truncation cannot raise the exponent, so the magnitude stays below 2^32 for the exact tests
  // that follow.
  FP160_MakeIntegral(fp, FP_RND_ZERO, 0);
  if (fp->exponent == FP160_EXP_SPECIAL) return 0;
  uint64_t mag = uint64_t(integer_of(fp));
  if (!fp->sign) {
    if (mag > 0x7FFFFFFF) {
      overflow(fp, who, "Positive result > maximum positive signed integer");
      return 0x7FFFFFFF;
    }
    return mag;
  }
  if (mag > 0x80000000u) {
    overflow(fp, who, "Negative result > maximum negative signed integer");
    return 0x80000000u;
  }
  return uint32_t(0u - uint32_t(mag));
}

uint64_t FP160_Make_UInt32(FP160* fp) {
  const char* who = "FP160_Make_UInt32";
  bool special = fp->exponent == FP160_EXP_SPECIAL;
  if ((special && FP160_IsFractionZero(fp)) ||
      (!special && fp->exponent != 0 && unbiased(fp) >= 33)) {
    overflow(fp, who, "Operand is INF or too large for 32-bit unsigned integer");
    return fp->sign ? 0 : 0xFFFFFFFFu;
  }
  FP160_MakeIntegral(fp, FP_RND_ZERO, 0);
  if (fp->exponent == FP160_EXP_SPECIAL) return 0;
  uint64_t mag = uint64_t(integer_of(fp));
  if (fp->sign) {
    if (mag) overflow(fp, who, "Negative result");
    return 0;
  }
  // The exponent test admits values below 2^33, so 2^32 is caught only here.
  if (mag > 0xFFFFFFFFu) {
    overflow(fp, who, "Positive result > maximum positive unsigned integer");
    return 0xFFFFFFFFu;
  }
  return mag;
}

uint64_t FP160_Make_Q_UInt32(FP160* fp) { return FP160_Make_UInt32(fp); }

// NaN operand of a conversion: VXCVI, and VXSNAN for a signalling NaN.
static uint32_t nan_conversion(IOPDesc* iop, const FP160* v, uint64_t* result,
                               uint64_t nan_result) {
  FPSCR_SetBit(iop, FPS_VXCVI, 1);
  if (!(v->significand_hi & FP160_QUIET_BIT)) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  // With VE set the caller gets 0 both as result and as return value; otherwise the default result
  // and 1.
  if (iGET_FPSCR(iop) & FPS_VE) {
    *result = 0;
    return 0;
  }
  *result = nan_result;
  return 1;
}

uint32_t FloatConvertToSignedInteger(IOPDesc* iop, uint64_t* result, uint64_t dp, uint64_t mode,
                                     int32_t width, const char* name) {
  FP160 v;
  FP160_ConvertFromDP(&v, &dp, name);
  *result = 0;
  // Cleared before the operand is classified, so the NaN and invalid paths leave both bits at 0.
  FPSCR_SetBit(iop, FPS_FI, 0);
  FPSCR_SetBit(iop, FPS_FR, 0);
  uint32_t ret;
  bool invalid = false;
  if (is_nan(&v)) {
    ret = nan_conversion(iop, &v, result, 0x8000000000000000ull);
    // The 64-bit default 0x8000000000000000 becomes 0x80000000; the 0 given under VE is unchanged.
    if (width == 32) *result >>= 32;
  } else if (is_inf(&v) || (v.exponent != 0 && unbiased(&v) >= width)) {
    invalid = true;
  } else {
    int64_t r = FP160_Make_Int64(&v, mode);
    if (width == 32 && !(v.flags & FP160_OVERFLOW)) {
      // A value fits in 32 bits when these 33 bits all equal the sign. For 2^31 they are 1, an
      // overflow; for -2^31 they are all ones, which fits.
      uint64_t high = uint64_t(r) >> 31;  // bits 63 to 31
      if (r < 0 && high != 0x1FFFFFFFFull)
        FP160_Mark_Exception(&v, FP160_OVERFLOW, 0, "FloatConvertToSignedInteger",
                             "32-bit overflow, discarding zero high bits of negative number");
      else if (r >= 0 && high != 0)
        FP160_Mark_Exception(&v, FP160_OVERFLOW, 0, "FloatConvertToSignedInteger",
                             "32-bit overflow, discarding non-zero high bits of positive number");
    }
    // A 32-bit result is stored sign-extended, so -1 fills all 64 bits.
    if (!(v.flags & FP160_OVERFLOW)) {
      if (v.flags & FP160_INEXACT) FPSCR_SetBit(iop, FPS_FI, 1);
      if (v.flags & FP160_ROUND_UP) FPSCR_SetBit(iop, FPS_FR, 1);
      *result = width == 32 ? uint64_t(int64_t(int32_t(uint32_t(r)))) : uint64_t(r);
      ret = 1;
    } else {
      FPSCR_SetBit(iop, FPS_FI, 0);
      FPSCR_SetBit(iop, FPS_FR, 0);
      invalid = true;
    }
  }
  if (invalid) {
    ret = FloatConvertToSignedInteger_Invalid(iop, result, v.sign);
    // The 32-bit result is the upper word of the 64-bit one.
    if (width == 32) *result >>= 32;
  }
  // The upper word is replaced by a fixed pattern: 5 becomes 0xFFF8000000000005. Its lowest bit
  // marks a zero result whose operand has the sign set.
  if (po(iop, PO_FERRANT_FLOAT)) {
    uint64_t high = (*result == 0 && v.sign) ? 0xFFF80001ull : 0xFFF80000ull;
    *result = (high << 32) | (*result & 0xFFFFFFFFull);
  }
  return ret;
}

uint32_t FloatConvertToUnsignedInteger(IOPDesc* iop, uint64_t* result, uint64_t dp, uint64_t mode,
                                       int32_t width, const char* name) {
  FP160 v;
  FP160_ConvertFromDP(&v, &dp, name);
  *result = 0;
  FPSCR_SetBit(iop, FPS_FI, 0);
  FPSCR_SetBit(iop, FPS_FR, 0);
  uint32_t ret;
  bool invalid = false;
  if (is_nan(&v)) {
    ret = nan_conversion(iop, &v, result, 0);
  } else if (is_inf(&v) || (v.exponent != 0 && unbiased(&v) > width)) {
    // An exponent equal to the width is let through, unlike in the signed conversion;
    // FP160_Make_UInt64 or the 32-bit test below then rejects it.
    invalid = true;
  } else {
    uint64_t r = FP160_Make_UInt64(&v, mode);
    if (width == 32 && !(v.flags & FP160_OVERFLOW) && r > 0xFFFFFFFFull)
      FP160_Mark_Exception(&v, FP160_OVERFLOW, 0, "FloatConvertToUnsignedInteger",
                           "32-bit overflow, discarding non-zero high bits of unsigned integer");
    if (!(v.flags & FP160_OVERFLOW)) {
      if (v.flags & FP160_INEXACT) FPSCR_SetBit(iop, FPS_FI, 1);
      if (v.flags & FP160_ROUND_UP) FPSCR_SetBit(iop, FPS_FR, 1);
      *result = r;
      ret = 1;
    } else {
      FPSCR_SetBit(iop, FPS_FI, 0);
      FPSCR_SetBit(iop, FPS_FR, 0);
      invalid = true;
    }
  }
  if (invalid) {
    ret = FloatConvertToUnsignedInteger_Invalid(iop, result, v.sign);
    if (width == 32) *result >>= 32;
  }
  return ret;
}

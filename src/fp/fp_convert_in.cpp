// Exact conversions into FP160 from the IEEE binary formats and from integers.
#include <cstring>

#include "fp/fp160.h"
#include "fp/fp_internal.h"

using namespace fpi;

// Common tail of the binary formats: exponent field, its all-ones value, offset,
// and the fraction already placed below the integer bit.
static void from_fields(FP160* fp, uint32_t sign, uint32_t field, uint32_t all_ones,
                        uint32_t offset, uint64_t hi, uint64_t lo, bool normalize) {
  fp->sign = sign;
  fp->significand_hi = hi;
  fp->significand_lo = lo;
  bool frac_zero = hi == 0 && lo == 0;
  if (field == 0) {
    // A nonzero fraction with field 0 has the scale of field 1 but no integer bit; exponent 0 is
    // kept for a true zero.
    fp->exponent = frac_zero ? 0 : offset + 1;
  } else if (field == all_ones) {
    // Infinity and NaN share this exponent and differ in the fraction; the integer bit stays
    // clear.
    fp->exponent = FP160_EXP_SPECIAL;
  } else {
    fp->exponent = offset + field;
    fp->significand_hi |= FP160_INTEGER_BIT;
  }
  if (normalize) FP160_Normalize(fp);
}

void FP160_ConvertFromDP(FP160* fp, const uint64_t* dp, const char* name) {
  uint64_t v = *dp;
  FP160_Init(fp, name);
  fp->format = FP160_FMT_DOUBLE;
  // Shifting by 10 puts fraction bit 51 at bit 61, just below the integer bit at 62.
  from_fields(fp, uint32_t(v >> 63), uint32_t(v >> 52) & 0x7FF, 0x7FF, FP160_DP_OFFSET,
              (v & 0xFFFFFFFFFFFFFull) << 10, 0, true);
}

static void from_qp(FP160* fp, const uint64_t qp[2], const char* name, bool normalize) {
  uint64_t h = qp[1], l = qp[0];
  FP160_Init(fp, name);
  fp->format = FP160_FMT_QUAD;
  uint64_t f48 = h & 0xFFFFFFFFFFFFull;
  // The 112 fraction bits are shifted up by 14 as one value, so the top 14 bits of l cross into
  // the high word.
  from_fields(fp, uint32_t(h >> 63), uint32_t(h >> 48) & 0x7FFF, 0x7FFF, FP160_QP_OFFSET,
              (f48 << 14) | (l >> 50), l << 14, normalize);
}

void FP160_ConvertFromQP(FP160* fp, const uint64_t qp[2], const char* name) {
  from_qp(fp, qp, name, true);
}

void FP160_ConvertFromQP_WO_NORM(FP160* fp, const uint64_t qp[2], const char* name) {
  from_qp(fp, qp, name, false);
  // A quad denormal keeps its leading zeros on this path, and the flag records that.
  if (((qp[1] >> 48) & 0x7FFF) == 0 && ((qp[1] & 0xFFFFFFFFFFFFull) | qp[0]) != 0)
    fp->unnormalized_input = 1;
}

void FP160_ConvertFromHP(FP160* fp, uint32_t hp, const char* name) {
  FP160_Init(fp, name);
  fp->format = FP160_FMT_HALF;
  from_fields(fp, (hp >> 15) & 1, (hp >> 10) & 0x1F, 0x1F, FP160_HP_OFFSET,
              uint64_t(hp & 0x3FF) << 52, 0, true);
}

void FP160_VX_ConvertFromSP_Source(FP160* fp, uint32_t sp, uint32_t flush_denormal,
                                   uint32_t graphics, const char* name) {
  FP160_Init(fp, name);
  fp->sign = sp >> 31;
  uint32_t field = (sp >> 23) & 0xFF;
  uint64_t frac = uint64_t(sp & 0x7FFFFF) << 39;
  if (field == 0 && (flush_denormal || graphics)) return;  // a signed zero
  fp->significand_hi = frac;
  if (field == 0) {
    fp->exponent = frac ? FP160_SP_OFFSET + 1 : 0;
    FP160_Normalize(fp);
  } else if (field == 255 && !graphics) {
    fp->exponent = FP160_EXP_SPECIAL;
  } else {
    // In graphics mode field 255 also arrives here as an ordinary exponent, so 0x7F800000 means
    // 2^128, not infinity.
    fp->exponent = FP160_SP_OFFSET + field;
    fp->significand_hi |= FP160_INTEGER_BIT;
  }
}

void FP160_ConvertFromUI32(FP160* fp, uint32_t value, const char* name) {
  FP160_Init(fp, name);
  fp->format = FP160_FMT_SINGLE;
  fp->significand_hi = value;
  // This exponent gives bit 62 the weight 2^62, so the integer's units sit at bit 0 before
  // normalising.
  fp->exponent = 0x8000003D;
  FP160_Normalize(fp);
}

void FP160_ConvertFromSI32(FP160* fp, uint32_t value, const char* name) {
  FP160_Init(fp, name);
  fp->format = FP160_FMT_SINGLE;
  fp->sign = value >> 31;
  // Unsigned negation is well defined for the most negative value too: 0x80000000 gives the
  // magnitude 2^31.
  fp->significand_hi = fp->sign ? uint32_t(0u - value) : value;
  fp->exponent = 0x8000003D;
  FP160_Normalize(fp);
}

void FP160_ConvertFromUI64(FP160* fp, uint64_t value, const char* name) {
  FP160_Init(fp, name);
  fp->format = FP160_FMT_SINGLE;
  // Bit 63 lies above the integer bit, so the value moves down one place, its lowest bit goes into
  // significand_lo, and the exponent is one higher than for 32-bit input.
  fp->significand_hi = value >> 1;
  fp->significand_lo = value << 63;
  fp->exponent = 0x8000003E;
  FP160_Normalize(fp);
}

void FP160_ConvertFromSI64(FP160* fp, int64_t value, const char* name) {
  FP160_Init(fp, name);
  fp->format = FP160_FMT_DOUBLE;
  uint64_t u = uint64_t(value);
  fp->sign = uint32_t(u >> 63);
  uint64_t mag = fp->sign ? 0 - u : u;
  // Only INT64_MIN, with magnitude 2^63, needs the extra place.
  if (mag >> 63) {
    fp->significand_hi = mag >> 1;
    fp->significand_lo = mag << 63;
    fp->exponent = 0x8000003E;
  } else {
    fp->significand_hi = mag;
    fp->exponent = 0x8000003D;
  }
  FP160_Normalize(fp);
}

double FPR_ConvertFloat(uint64_t fpr) {
  FP160 v;
  FP160_ConvertFromDP(&v, &fpr, "FPR_ConvertFloat");
  uint64_t bits = 0;
  FP160_Convert64(&v, FP_RND_ZERO, &bits, 0);
  double d;
  // memcpy reinterprets the bits without breaking the aliasing rules.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

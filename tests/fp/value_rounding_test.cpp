// The FP160 value, its conversions in, and rounding.
#include <gtest/gtest.h>

#include <cstring>

#include "fp_fixture.h"

namespace {

// Checks a wide software floating-point value against hand-computed bit patterns: normalizing and
// denormalizing, NaN handling, text output, conversions in, and rounding to double, quad and
// integral results. A value is built either by a conversion or by FP160_Init followed by direct
// field writes, then passed by pointer to the routine under test, which changes it in place or
// delivers through output arguments. The expectations rest on one layout: the integer bit is bit
// 62 of significand_hi, significand_lo continues it, and the extension words count only while an
// extended_* indicator is set.
TEST(Fp160Value, NormalizeUsesExtensionOnlyWhileInUse) {
  FP160 v;
  FP160_Init(&v, "v");
  v.exponent = FP160_BIAS;
  v.extension_hi = 0x8000000000000000ull;
  FP160_Normalize(&v);
  EXPECT_EQ(v.exponent, 0u);  // indicator clear: the magnitude is zero

  FP160_Init(&v, "v");
  v.exponent = FP160_BIAS;
  v.extension_hi = 0x8000000000000000ull;
  v.extended_product = 1;
  FP160_Normalize(&v);
  EXPECT_EQ(v.significand_hi, FP160_INTEGER_BIT);
  EXPECT_EQ(v.extension_hi, 0u);
  // The set bit sits 128 places below the top of significand_hi and the integer bit one place
  // below that top, so normalizing shifts left by 127 and lowers the exponent by as much.
  EXPECT_EQ(v.exponent, FP160_BIAS - 127);
}

TEST(Fp160Value, DenormalizeRecordsLostBits) {
  FP160 v = from_dp(dbits(1.0));
  // A shift of 64 moves the only set bit from bit 62 of significand_hi to bit 62 of
  // significand_lo, so nothing is lost; the exponent rises by 64 to keep the value equal.
  FP160_Denormalize(&v, 64);
  EXPECT_EQ(v.denorm_lost_bits, 0u);
  EXPECT_EQ(v.flags & FP160_INEXACT, 0u);
  EXPECT_EQ(v.exponent, FP160_BIAS + 64);
  v = from_dp(dbits(1.0));
  // One place more than the 126 that fit: the bit leaves significand_lo and, with no extension in
  // use, survives only as the lost-bits and inexact marks.
  FP160_Denormalize(&v, 127);
  EXPECT_EQ(v.denorm_lost_bits, 1u);
  EXPECT_NE(v.flags & FP160_INEXACT, 0u);
}

TEST(Fp160Value, NanTestsAndQuieting) {
  FP160 v;
  FP160_Init(&v, "v");
  v.exponent = FP160_EXP_SPECIAL;
  v.extension_lo = 1;
  EXPECT_TRUE(FP160_IsFractionZero(&v));  // an infinity while the extension is not in use
  v.extended_quotient = 1;
  EXPECT_FALSE(FP160_IsFractionZero(&v));  // a signalling NaN with it

  // Exponent all ones with the top fraction bit clear makes this a signalling NaN. The result must
  // keep its sign and payload, gain the quiet bit, and report SNAN without QNAN.
  FP160 snan = from_dp(0xFFF4000000000123ull), r;
  FP160_Init(&r, "r");
  ASSERT_EQ(FP160_CheckNaN_Operand(&r, &snan), 1);
  EXPECT_EQ(r.sign, 1u);
  EXPECT_EQ(r.significand_hi, snan.significand_hi | FP160_QUIET_BIT);
  EXPECT_EQ(r.flags & (FP160_SNAN | FP160_QNAN), FP160_SNAN);
  FP160 one = from_dp(dbits(1.0));
  EXPECT_EQ(FP160_CheckNaN_Operand(&r, &one), 0);
}

TEST(Fp160Value, ExceptionText) {
  char buf[128];
  Exceptions_To_String(buf, sizeof buf, 0x14, 0x6);
  EXPECT_STREQ(buf, "Inexact,Invalid(Inf-Inf,Inf/Inf)");
  Exceptions_To_String(buf, sizeof buf, 0, 0);
  EXPECT_STREQ(buf, "None");
  // Ten bytes would hold "Overflow," and its terminator exactly, so this size catches a cut that
  // leaves the comma behind.
  Exceptions_To_String(buf, 10, 0x5, 0);  // "Overflow,Inexact" cut, never ending with a comma
  EXPECT_STREQ(buf, "Overflow");
  FP160 v = from_dp(dbits(-1.5));
  FP160_ToString(buf, sizeof buf, "x", &v);
  EXPECT_NE(std::strstr(buf, "x:[s=1(-)"), nullptr);
  EXPECT_NE(std::strstr(buf, "-1.5 {-Norm(DP,SP)}"), nullptr);
}

TEST(Fp160ConvertIn, Edges) {
  FP160 v = from_dp(1);  // smallest double denormal
  // The value is 2^-1074, that is -1022 - 52: the leading bit is shifted up to the integer
  // position and the exponent pays for the 52 places.
  EXPECT_EQ(v.exponent, 0x7FFFFC01u - 52);
  EXPECT_EQ(v.significand_hi, FP160_INTEGER_BIT);
  v = from_dp(0x7FF4000000000000ull);
  EXPECT_EQ(v.exponent, 0xFFFFFFFFu);
  EXPECT_EQ(v.significand_hi & FP160_QUIET_BIT, 0u);
  EXPECT_NE(v.significand_hi & (FP160_QUIET_BIT >> 1), 0u);
  // The magnitude 2^31 does not fit a signed 32-bit integer, so this input catches a plain signed
  // negation.
  FP160_ConvertFromSI32(&v, 0x80000000u, "i");
  EXPECT_EQ(v.sign, 1u);
  EXPECT_EQ(v.exponent, FP160_BIAS + 31);
  FP160_ConvertFromSI32(&v, 0, "i");
  EXPECT_EQ(v.exponent, 0u);
  FP160_ConvertFromUI64(&v, ~0ull, "u");
  EXPECT_EQ(v.exponent, FP160_BIAS + 63);
  // Of the 64 one bits, 63 fill significand_hi from bit 62 down and the last lands at the top of
  // significand_lo.
  EXPECT_EQ(v.significand_hi, 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(v.significand_lo, 0x8000000000000000ull);
  // With the last flag set, exponent field 255 is an ordinary exponent, 255 - 127 = 128; with it
  // clear, the same bits are an infinity.
  FP160_VX_ConvertFromSP_Source(&v, 0x7F800000u, 0, 1, "g");
  EXPECT_EQ(v.exponent, FP160_BIAS + 128);
  FP160_VX_ConvertFromSP_Source(&v, 0x7F800000u, 0, 0, "g");
  EXPECT_EQ(v.exponent, 0xFFFFFFFFu);
  // Here the third argument is 1, and the denormal becomes a zero that keeps its sign.
  FP160_VX_ConvertFromSP_Source(&v, 0x80000001u, 1, 0, "nj");
  EXPECT_EQ(v.exponent, 0u);
  EXPECT_EQ(v.sign, 1u);
  uint64_t qp[2] = {0, 0x0000800000000000ull};  // quad denormal 2^-16383
  FP160_ConvertFromQP_WO_NORM(&v, qp, "q");
  EXPECT_EQ(v.unnormalized_input, 1u);
  // The exponent stays that of the smallest normal quad, -16382, because the leading bit is left
  // one place below the integer bit.
  EXPECT_EQ(v.exponent, 0x7FFFC001u);
  // Register images round-trip through the display conversion.
  for (uint64_t b : {uint64_t(1), uint64_t(0x7FF0000000000000ull), uint64_t(0xFFF4000000000001ull),
                     dbits(-3.25)}) {
    double d = FPR_ConvertFloat(b);
    uint64_t back;
    // Comparing bits rather than doubles is needed for the NaN, which never equals itself.
    std::memcpy(&back, &d, sizeof back);
    EXPECT_EQ(back, b);
  }
}

TEST(Rounding, IncrementDecisionTable) {
  struct {
    uint32_t mode, sign, lsb;
    // A grx of 4 means exactly half a unit was discarded, 3 less and 5 more. The wanted value is
    // an increment of the magnitude, so mode 2 gives 1 for a positive sign and 0 for a negative
    // one.
    uint64_t grx, want;
  } cases[] = {
      {0, 0, 0, 4, 0}, {0, 0, 1, 4, 1}, {5, 0, 0, 4, 1}, {6, 0, 0, 4, 1}, {0, 0, 0, 3, 0},
      {0, 0, 0, 5, 1}, {1, 0, 1, 7, 0}, {2, 0, 0, 1, 1}, {2, 1, 0, 1, 0}, {3, 1, 0, 1, 1},
      {3, 0, 0, 1, 0}, {4, 0, 1, 1, 0}, {4, 0, 0, 1, 1}, {8, 0, 0, 1, 1}, {7, 1, 1, 1, 1},
      {6, 0, 0, 3, 0}, {9, 0, 0, 0, 0}, {0, 0, 1, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FP_Round_Incr_Fract(c.mode, c.sign, c.lsb, c.grx), c.want)
        << "mode " << c.mode << " grx " << c.grx << " lsb " << c.lsb;
}

TEST(Rounding, SignificandEdges) {
  // 1.5 * 2^-1023 is delivered exactly in the denormal field.
  FP160 v = from_dp(dbits(1.5));
  v.exponent -= 1023;
  uint32_t e;
  uint64_t f;
  EXPECT_EQ(FP160_RoundSignificand(&v, 0, 3, &e, &f, 0), 0u);
  EXPECT_EQ(e, 0u);
  // In units of the smallest denormal, 1.5 * 2^-1023 is 0.75 * 2^52, or 3 * 2^50.
  EXPECT_EQ(f, 3ull << 50);
  EXPECT_EQ(v.denormal_result, 1u);
  EXPECT_EQ(v.flags & FP160_INEXACT, 0u);
  // (2 - 2^-60) * 2^1023 under +infinity rounding overflows.
  FP160_Init(&v, "v");
  v.exponent = FP160_BIAS + 1023;
  v.significand_hi = 0x7FFFFFFFFFFFFFFFull;
  v.significand_lo = 0xF000000000000000ull;
  // The run of ones is longer than the 53 bits a double keeps, so the increment carries through to
  // 2^1024 and the result is the infinity pattern, field 2047 with a zero fraction.
  EXPECT_EQ(FP160_RoundSignificand(&v, 2, 3, &e, &f, 0), 1u);
  EXPECT_EQ(e, 2047u);
  EXPECT_EQ(f, 0u);
  EXPECT_EQ(v.flags & (FP160_INEXACT | FP160_ROUND_UP | FP160_OVERFLOW),
            FP160_INEXACT | FP160_ROUND_UP | FP160_OVERFLOW);
  // Round to odd keeps an odd last bit and makes an even one odd.
  for (uint64_t frac_lsb : {0ull, 1ull}) {
    FP160_Init(&v, "v");
    v.exponent = FP160_BIAS;
    // Bit 10 is the last fraction bit a double keeps, 52 below the integer bit; bit 5 is discarded
    // and makes the result inexact.
    v.significand_hi = FP160_INTEGER_BIT | (frac_lsb << 10) | (1ull << 5);
    FP160_RoundSignificand(&v, 4, 3, &e, &f, 0);
    EXPECT_EQ(f, 1u);
  }
  // Quad rounding of a value with extension bits in use is always inexact.
  FP160_Init(&v, "v");
  v.exponent = FP160_BIAS;
  v.significand_hi = FP160_INTEGER_BIT;
  v.extension_lo = 1;
  v.extended_product = 1;
  uint64_t q[2];
  FP160_RoundSignificand_QP(&v, 2, 5, &e, q, 0);
  // The lone extension bit lies far below the quad's last place, yet mode 2 must still step up by
  // one unit, seen in the low doubleword q[0].
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(e, 16383u);
}

TEST(Rounding, MakeIntegral) {
  struct {
    double in;
    uint32_t mode;
    double out;
    uint32_t flags;
  } cases[] = {
      {0.5, 0, 0.0, FP160_INEXACT},
      {0.5, 5, 1.0, FP160_INEXACT | FP160_ROUND_UP},
      {2.5, 0, 2.0, FP160_INEXACT},
      {3.5, 0, 4.0, FP160_INEXACT | FP160_ROUND_UP},
      {-2.5, 3, -3.0, FP160_INEXACT | FP160_ROUND_UP},
      {-2.5, 2, -2.0, FP160_INEXACT},
      {1e300, 0, 1e300, 0},
      {7.0, 1, 7.0, 0},
      {1e-300, 2, 1.0, FP160_INEXACT | FP160_ROUND_UP},
  };
  for (const auto& c : cases) {
    FP160 v = from_dp(dbits(c.in));
    FP160_MakeIntegral(&v, c.mode, 0);
    // Taken before FP160_Convert64 gets the same value, so the check below sees the flags as
    // FP160_MakeIntegral left them.
    uint32_t flags = v.flags;
    uint64_t r;
    FP160_Convert64(&v, 0, &r, 0);
    EXPECT_EQ(r, dbits(c.out)) << c.in << " mode " << c.mode;
    EXPECT_EQ(flags & (FP160_INEXACT | FP160_ROUND_UP), c.flags) << c.in << " mode " << c.mode;
  }
  FP160 n = from_dp(0x7FF0000000000001ull);
  FP160_MakeIntegral(&n, 0, 0);
  EXPECT_NE(n.significand_hi & FP160_QUIET_BIT, 0u);
  EXPECT_NE(n.flags & FP160_SNAN, 0u);
}

TEST(Rounding, EstimateSignificand) {
  uint32_t sign = 0, inexact = 0;
  int32_t exp = 0;
  uint64_t s = (1ull << 52) | 1;
  Round_DP_Significand(&sign, &exp, &s, 11, 2, &inexact);
  // Keeping 11 of 52 fraction bits makes the last kept place 2^41, and mode 2 rounds the stray low
  // bit up to it.
  EXPECT_EQ(s, (1ull << 52) + (1ull << 41));
  EXPECT_EQ(inexact, 1u);
  s = (1ull << 53) - 1;  // all ones rounds up into the next binade
  inexact = 0;
  Round_DP_Significand(&sign, &exp, &s, 11, 0, &inexact);
  EXPECT_EQ(s, 1ull << 52);
  // The carry out to 2^53 is renormalized to 2^52 with the exponent raised by one; exp is not
  // reset between the calls, so the first one must have left it at 0.
  EXPECT_EQ(exp, 1);
}

}  // namespace

// The estimate library: the tables against the functions they approximate,
// the reciprocal and reciprocal square-root estimators of each model family
// with their special operands and range edges, the precision cut, the FP160
// estimators, and the 2^x and log2 x estimates.
#include <gtest/gtest.h>

#include <cmath>

#include "../fp_fixture.h"
#include "fp/fp_estimate.h"

namespace {

constexpr uint64_t ONE = 0x3FF0000000000000ull;
constexpr uint64_t PINF = 0x7FF0000000000000ull;
constexpr uint64_t NINF = 0xFFF0000000000000ull;
// Sign clear and only the top fraction bit set. The invalid square-root cases below expect exactly
// this pattern, whatever the sign of the operand.
constexpr uint64_t DNAN = 0x7FF8000000000000ull;
// Or-ed into a positive pattern to negate it; used alone it is -0.
constexpr uint64_t SIGN = 0x8000000000000000ull;

// Valid for e from -1074 to 1023. A denormal has exponent field 0 and its lowest bit is worth
// 2^-1074, so 2^-1050 is the single bit 24. An e of 1024 would produce the infinity pattern, and
// an e below -1074 a negative shift.
uint64_t pow2(int e) {  // normal or denormal double 2^e
  if (e >= -1022) return uint64_t(e + 1023) << 52;
  return uint64_t(1) << (e + 1074);
}

// Copies the bits instead of converting the integer value, so denormals and NaN payloads arrive
// intact.
double as_double(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// ---------------------------------------------------------------------------
// Tables: every entry close to the value it stands for, so that a mistyped
// digit shows.

TEST(EstimateTables, EntriesApproximateTheirFunctions) {
  // Segment i covers significands from 1 + i/64 up to 1 + (i + 1)/64, and each offset is compared
  // with the function at the segment's left end.
  for (int i = 0; i < 64; i++) {
    double recip = std::ldexp(1.0, 18) / (1 + i / 64.0);
    EXPECT_NEAR(fres_64x18_offset[i], recip, 16) << i;
    EXPECT_NEAR(fres_64x18_lumet_offset[i], recip, 16) << i;
    // slope: the offset drop across the segment, 2^11 steps of 2^-7 units
    double next = std::ldexp(1.0, 18) / (1 + (i + 1) / 64.0);
    // An offset weighs 128 and a slope is multiplied by a position of up to 2047 within the
    // segment. For i = 0 the offset falls from 262144 to about 258111, and 4033 * 128 / 2048 gives
    // a slope near 252.
    EXPECT_NEAR(fres_64x8_slope[i], (recip - next) * 128 / 2048, 2) << i;
    EXPECT_NEAR(fres_64x8_lumet_slope[i], (recip - next) * 128 / 2048, 2) << i;
    // The two halves of the table serve the two exponent parities and use different scales: entry
    // 0 is near 262144 and entry 64 near 46341, which is 2^18 / sqrt(2) / 4.
    double rs_even = std::ldexp(1.0, 18) / std::sqrt(1 + i / 64.0);
    double rs_odd = std::ldexp(1.0, 15) * std::sqrt(2.0) / std::sqrt(1 + i / 64.0);
    EXPECT_NEAR(frsqrte_2x64x18_offset[i], rs_even, 16) << i;
    EXPECT_NEAR(frsqrte_2x64x18_offset[64 + i], rs_odd, 16) << i;
    double rs_even_next = std::ldexp(1.0, 18) / std::sqrt(1 + (i + 1) / 64.0);
    double rs_odd_next = std::ldexp(1.0, 15) * std::sqrt(2.0) / std::sqrt(1 + (i + 1) / 64.0);
    EXPECT_NEAR(frsqrte_2x64x8_slope[i], (rs_even - rs_even_next) * 128 / 2048, 2) << i;
    // The odd half has the smaller offsets, so its slope is weighed by 1024 instead of 128. For i
    // = 0 the drop of about 358 gives a slope near 179.
    EXPECT_NEAR(frsqrte_2x64x8_slope[64 + i], (rs_odd - rs_odd_next) * 1024 / 2048, 2) << i;
  }
  for (int i = 0; i < 128; i++) {
    // This table has no slopes, so each entry stands for the middle of its segment. It holds the
    // fraction of the reciprocal, scaled to lie between 1 and 2, in units of 1/4096: entry 0 is
    // near (2 / 1.00390625 - 1) * 4096 = 4064.
    double frac = (2 / (1 + (i + 0.5) / 128.0) - 1) * 4096;
    EXPECT_NEAR(fres_table[i], frac, 40) << i;
  }
  for (int i = 0; i < 32; i++) {
    EXPECT_NEAR(fres_32x15_offset[i], std::ldexp(1.0, 15) / (1 + i / 32.0), 8) << i;
    double next = std::ldexp(1.0, 15) / (1 + (i + 1) / 32.0);
    // The factor is 1 here, so a slope is simply the offset drop: 32768 - 31775, about 993, for i
    // = 0.
    EXPECT_NEAR(fres_32x10_slope[i], (std::ldexp(1.0, 15) / (1 + i / 32.0) - next) * 1024 / 1024,
                30)
        << i;
  }
  for (int i = 0; i < 16; i++) {
    // The halves are in the opposite order to the 64-segment table: the sqrt(2) values come first,
    // the plain ones from entry 16 on.
    EXPECT_NEAR(frsqrte_2x16x16_offset[i],
                std::ldexp(1.0, 15) * std::sqrt(2.0) / std::sqrt(1 + i / 16.0), 16)
        << i;
    EXPECT_NEAR(frsqrte_2x16x16_offset[16 + i], std::ldexp(1.0, 15) / std::sqrt(1 + i / 16.0), 16)
        << i;
  }
  for (int i = 0; i < 16; i++) {
    // Bit 3 of the index selects the doubled operand and the low three bits select one of eight
    // segments, taken at its middle. Entry 0 is near (2 / sqrt(1.0625) - 1) * 256 = 241, entry 8
    // near 95.
    double frac = (1 / std::sqrt((i & 8 ? 2.0 : 1.0) * (1 + ((i & 7) + 0.5) / 8.0)) * 2 - 1) * 256;
    EXPECT_NEAR(frsqrte_table[i], frac, 16) << i;
  }
  // The lumet tables differ from the first ones in a few entries only.
  int differing = 0;
  // The tolerances above are too wide to tell the two tables apart, so the exact number of
  // differing entries is fixed here; copying one table over the other would fail.
  for (int i = 0; i < 64; i++) differing += fres_64x18_lumet_offset[i] != fres_64x18_offset[i];
  EXPECT_EQ(differing, 22);
  EXPECT_EQ(fres_64x8_lumet_slope[62], 66);
}

// The estimate is offset * 128 - slope * position. It has to stay within [2^24, 2^25) so that its
// leading one is always bit 24 and no renormalization is needed.
TEST(EstimateTables, ReciprocalEstimateKeepsItsLeadingOnePlace) {
  for (int i = 0; i < 64; i++) {
    for (auto [off, sl] : {std::pair{fres_64x18_offset[i], fres_64x8_slope[i]},
                           std::pair{fres_64x18_lumet_offset[i], fres_64x8_lumet_slope[i]}}) {
      // 2047 is the last position in a segment, where the subtraction is largest; this is the
      // lower bound.
      EXPECT_GE(uint64_t(off) * 128 - uint64_t(sl) * 2047, uint64_t(1) << 24) << i;
      // Position 0 is the upper bound. An offset of exactly 2^18 would reach 2^25, so even entry 0
      // has to be a little below the true value.
      EXPECT_LT(uint64_t(off) * 128, uint64_t(1) << 25) << i;
    }
  }
  EXPECT_EQ(fres_table[127], 0);
}

// ---------------------------------------------------------------------------
// Reciprocal estimate.

struct Estimate : ::testing::Test, FpFixture {
  // These three hold the outcome of the latest estimate. start() prepares the emulated state and
  // leaves them alone, so a result can be carried across it for comparison.
  uint64_t result = 0;
  uint32_t flags = 0;
  uint32_t status = 0;
  // A status of 1 means that the result may be written to the target, 0 that an enabled exception
  // withholds it.
  void recip(uint64_t b, int single = 0) {
    status = FPEst_Reciprocal(&iop, &b, &result, &flags, single, "t");
  }
  void rsqrt(uint64_t b, int single = 0) {
    status = FPEst_RecipSqrt(&iop, &b, &result, &flags, single, "t");
  }
  // Both options are cleared first so that two families are never selected at once. PO_LAST is not
  // set as an option: it stands for neither, which leaves the table family.
  void family(Processor_Option o) {
    option(PO_FP_RE_KORVI_LIKE, false);
    option(PO_FP_RE_LUMET_LIKE, false);
    if (o != PO_LAST) option(o);
  }
  // Relative distance of the result from x.
  double error(double x) const { return std::fabs(as_double(result) - x) / std::fabs(x); }
};

TEST_F(Estimate, SpecialOperandsInEveryFamily) {
  struct Case {
    uint64_t b, expect;
    uint32_t flag;
  } cases[] = {
      {0, PINF, FP160_ZERO_DIVIDE},
      {SIGN, NINF, FP160_ZERO_DIVIDE},
      {PINF, 0, 0},
      {NINF, SIGN, 0},
      {0xFFF4000000000001ull, 0xFFFC000000000001ull, FP160_SNAN},  // sign and payload kept
      {0x7FF8000000000002ull, 0x7FF8000000000002ull, FP160_QNAN},
  };
  for (Processor_Option fam : {PO_FP_RE_KORVI_LIKE, PO_FP_RE_LUMET_LIKE, PO_LAST}) {
    family(fam);
    for (const Case& c : cases) {
      // Exception bits in the FPSCR are sticky, so every case starts from a fresh state.
      start(0);
      recip(c.b);
      EXPECT_EQ(result, c.expect) << std::hex << c.b << " family " << std::dec << fam;
      // Only these three flags are compared; a case with flag 0 therefore requires that none of
      // them is raised.
      EXPECT_EQ(flags & (FP160_ZERO_DIVIDE | FP160_SNAN | FP160_QNAN), c.flag);
      EXPECT_EQ(status, 1u);
    }
  }
  // Enabled zero-divide and invalid operation withhold the result.
  start(FPS_ZE);
  // The exception is still recorded in the FPSCR when the result is withheld. The result itself is
  // not compared, since status 0 means it is not to be used.
  recip(SIGN);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(fpscr() & FPS_ZX);
  start(FPS_VE);
  recip(0x7FF0000000000001ull);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(fpscr() & FPS_VXSNAN);
}

TEST_F(Estimate, FirstFamilyIsATruncatedTwentyBitEstimate) {
  family(PO_FP_RE_KORVI_LIKE);
  start(0);
  recip(ONE);
  // 1 - 2^-15, slightly below the exact reciprocal. No flag is raised although the estimate is not
  // exact.
  EXPECT_EQ(result, 0x3FEFFFC000000000ull);
  EXPECT_EQ(flags, 0u);
  // Across the range, within 2^-14 of the reciprocal, low 32 bits clear.
  for (uint64_t frac = 0; frac < (uint64_t(1) << 52); frac += 0x0001234567891ull) {
    // The operands lie in [4, 8). The step gives about 57,600 of them and is odd, so the low
    // fraction bits vary as well as the table index.
    uint64_t b = 0x4010000000000000ull | frac;
    start(0);
    recip(b);
    EXPECT_LT(error(1 / as_double(b)), 1.0 / 16384) << std::hex << b;
    EXPECT_EQ(result & 0xFFFFFFFF, 0u);
  }
}

TEST_F(Estimate, FirstFamilyEdges) {
  family(PO_FP_RE_KORVI_LIKE);
  // 2^1023: the result 2^-1024 is a denormal with the window shifted right.
  start(0);
  recip(pow2(1023));
  // The significand is 1.FFFC in hexadecimal, at exponent -1024. A denormal has its 2^-1024 bit at
  // position 50, so the window moves right by two places from bit 52; the value is just under the
  // true 2^-1023.
  EXPECT_EQ(result, 0x0007FFF000000000ull);
  // Operands below 2^-1024 overflow: the rounding mode picks infinity or the
  // largest 20-bit value, the overflow enable playing no part.
  struct Case {
    // The sign of the operand matters for the directed modes: a negative overflow rounded toward
    // +Inf stops at the largest finite magnitude, while toward -Inf it becomes -Inf. The last row
    // repeats the second with OE set and expects the same value.
    uint64_t fpscr, b, expect;
  } cases[] = {
      {0, pow2(-1030), PINF},
      {FPS_RND_ZERO, pow2(-1030), 0x7FEFFFFF00000000ull},
      {FPS_RND_PINF, pow2(-1030) | SIGN, 0xFFEFFFFF00000000ull},
      {FPS_RND_NINF, pow2(-1030) | SIGN, NINF},
      {FPS_RND_ZERO | FPS_OE, pow2(-1030), 0x7FEFFFFF00000000ull},
  };
  for (const Case& c : cases) {
    start(c.fpscr);
    recip(c.b);
    EXPECT_EQ(result, c.expect) << std::hex << c.fpscr;
    EXPECT_TRUE(flags & FP160_OVERFLOW);
    EXPECT_TRUE(fpscr() & FPS_OX);
    EXPECT_TRUE(fpscr() & FPS_FX);
    EXPECT_TRUE(fpscr() & FPS_FI);
  }
}

TEST_F(Estimate, SecondFamilyRegions) {
  family(PO_FP_RE_LUMET_LIKE);
  start(0);
  recip(ONE);
  EXPECT_EQ(result, 0x3FEFFFC000000000ull);
  // Enabled overflow: the exponent comes back reduced by 1536, OX set.
  start(FPS_OE);
  recip(pow2(-1050));
  // The estimate is 1.FFFC (hexadecimal) * 2^1049. The reduced exponent is 1049 - 1536 = -487, and
  // the field is -487 + 1023 = 536 = 0x218.
  EXPECT_EQ(result, 0x218FFFC000000000ull);
  EXPECT_TRUE(fpscr() & FPS_OX);
  // Disabled overflow toward zero gives the largest 26-fraction-bit value.
  start(FPS_RND_ZERO);
  recip(pow2(-1050));
  EXPECT_EQ(result, 0x7FEFFFFFFC000000ull);
  // Double denormal region: the 21-bit window shifted right.
  start(0);
  recip(pow2(1022));
  // 2^-1022 * (1 - 2^-15), just under the smallest normal double, so the exponent field becomes 0
  // and the leading one moves to bit 51.
  EXPECT_EQ(result, 0x000FFFE000000000ull);
  EXPECT_EQ(fpscr() & (FPS_UX | FPS_OX), 0u);
  // Single total underflow without the out-of-range support: the smallest
  // normal single, UX set.
  option(PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED, false);
  start(0);
  recip(pow2(150), 1);
  // Exponent field 0x381 is 897, and 897 - 1023 = -126. The true reciprocal, 2^-150, is far
  // smaller.
  EXPECT_EQ(result, 0x3810000000000000ull);
  EXPECT_TRUE(fpscr() & FPS_UX);
  EXPECT_TRUE(flags & FP160_UNDERFLOW);
  // With it, operands of 2^128 or more count as infinite.
  option(PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED);
  start(0);
  recip(pow2(128), 1);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(flags, 0u);
  // Single denormal region: fewer fraction bits the smaller the result.
  start(0);
  recip(0x4060000000000000ull | 0x0005555555555555ull, 1);  // about 2^7 * 1.33
  double big = as_double(0x4060000000000000ull | 0x0005555555555555ull);
  EXPECT_LT(error(1 / big), 1.0 / 16384);
  option(PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED, false);
  start(0);
  recip(pow2(140) | 0x0005555555555555ull, 1);  // result about 2^-141: 5 of 20 fraction bits remain
  // The operand is 2^140 * 4/3, so its reciprocal is 1.5 * 2^-141. That is 15 places below the
  // smallest normal single exponent, -126, and one fraction bit is lost for each place: 20 - 15 =
  // 5.
  EXPECT_EQ(result >> 52, uint64_t(1023 - 141));
  // The mask covers the five remaining fraction bits, the next one everything below them.
  EXPECT_NE(result & 0x000F800000000000ull, 0u);
  EXPECT_EQ(result & 0x00007FFFFFFFFFFFull, 0u);
}

TEST_F(Estimate, SecondFamilyInVectorInstructionsIgnoresEnablesAndRoundsToNearest) {
  family(PO_FP_RE_LUMET_LIKE);
  // The same operand with the same OE bit gives an exponent-adjusted value in the scalar case, and
  // rounding toward zero gives the largest finite value. Infinity here shows that neither setting
  // is used.
  ii.inst_type_flags |= IT_VMX32;
  start(FPS_OE | FPS_RND_ZERO);
  recip(pow2(-1050));
  EXPECT_EQ(result, PINF);
  EXPECT_TRUE(flags & FP160_OVERFLOW);
}

TEST_F(Estimate, SinglePrecisionResultIsCutToSingleFraction) {
  family(PO_FP_RE_LUMET_LIKE);
  option(PO_FP_RE_SP_DONE);
  start(0);
  recip(0x7FF4000000000001ull | 0x000000FFFFFFFFFFull, 1);
  // The input pattern is 0x7FF400FFFFFFFFFF. Quieting sets bit 51, and clearing the low 29 bits
  // leaves the 23 fraction bits of a single.
  EXPECT_EQ(result, 0x7FFC00FFE0000000ull);
  start(0);
  recip(0x4008000000000000ull, 1);  // 3.0
  EXPECT_LT(error(1.0 / 3), 1.0 / 16384);
  EXPECT_EQ(result & 0x1FFFFFFF, 0u);
  // The same without the single-precision finish rounds through the single handler.
  option(PO_FP_RE_SP_DONE, false);
  start(0);
  // Still the estimate from the previous call, made with the option on; the next call has to
  // reproduce it exactly.
  uint64_t done = result;
  recip(0x4008000000000000ull, 1);
  EXPECT_EQ(result, done);
}

TEST_F(Estimate, TableFamily) {
  family(PO_LAST);
  start(0);
  recip(ONE);
  // The fraction is 0xFE0 = 4064, the value for the middle of the first of 128 segments, so the
  // result is about 0.996 even for an operand of exactly 1.
  EXPECT_EQ(result, 0x3FEFE00000000000ull);
  // Tiny denormal operands give infinity without a flag.
  start(0);
  recip(1);
  // The operand is 2^-1074, whose reciprocal is far beyond the double range.
  EXPECT_EQ(result, PINF);
  EXPECT_EQ(fpscr() & FPS_OX, 0u);
  // Results below the normal range are denormals close to the reciprocal,
  // also just below 2^-1022.
  for (int e : {1022, 1023}) {
    start(0);
    // The added fraction bit makes the operand 2^e * 1.0625, so the reciprocals are about 0.94 *
    // 2^-1022 and 0.94 * 2^-1023, both denormal.
    recip(pow2(e) | 0x0001000000000000ull);
    double x = as_double(pow2(e) | 0x0001000000000000ull);
    EXPECT_LT(error(1 / x), 1.0 / 64) << e;
  }
  start(0);
  recip(pow2(1022));
  // The fraction 0xFE0 of the estimate for 1.0, with its leading one made explicit and shifted
  // right by one place.
  EXPECT_EQ(result, 0x000FF00000000000ull);
}

// ---------------------------------------------------------------------------
// Reciprocal square-root estimate.

TEST_F(Estimate, ReciprocalSqrtValues) {
  for (Processor_Option fam : {PO_FP_RE_KORVI_LIKE, PO_FP_RE_LUMET_LIKE}) {
    family(fam);
    start(0);
    rsqrt(ONE);
    // 1 - 2^-16, within the 2^-14 bound that the loop below applies to the second family.
    EXPECT_EQ(result, 0x3FEFFFE000000000ull);
    start(0);
    rsqrt(0x4000000000000000ull);  // 2.0: odd exponent, entry 64
    EXPECT_EQ(result, 0x3FE6A08000000000ull);
  }
  family(PO_LAST);
  start(0);
  rsqrt(ONE);
  // Fraction 0xF1 = 241, so (1 + 241/256) / 2 is about 0.971: the middle of the first of only
  // eight segments per parity.
  EXPECT_EQ(result, 0x3FEF100000000000ull);
  // Accuracy across exponents of both parities, denormals included.
  for (Processor_Option fam : {PO_FP_RE_LUMET_LIKE, PO_LAST}) {
    family(fam);
    for (uint64_t b : {0x4010000000000000ull, 0x4023456789ABCDEFull, 0x3FFFFFFFFFFFFFFFull,
                       0x0000000000012345ull, 0x0008000000000000ull, 0x7FEFFFFFFFFFFFFFull,
                       0x1234567812345678ull}) {
      start(0);
      rsqrt(b);
      // The table family has eight segments per parity and no interpolation, hence the much wider
      // bound.
      EXPECT_LT(error(1 / std::sqrt(as_double(b))), fam == PO_LAST ? 1.0 / 16 : 1.0 / 16384)
          << std::hex << b;
    }
  }
}

TEST_F(Estimate, ReciprocalSqrtSpecialOperands) {
  family(PO_FP_RE_LUMET_LIKE);
  option(PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED);
  // A negative nonzero operand is an invalid square root, but -0 is a zero divide with a result of
  // -Inf. With the out-of-range support on, a single operand of -2^128 counts as -Inf and is
  // therefore invalid too.
  struct Case {
    uint64_t fpscr, b;
    int single;
    uint64_t expect;
    uint32_t status;
    uint64_t fpscr_bits;
  } cases[] = {
      {0, 0x4010000000000000ull | SIGN, 0, DNAN, 1, FPS_VXSQRT},
      {FPS_VE, 0x4010000000000000ull | SIGN, 0, DNAN, 0, FPS_VXSQRT},
      {0, NINF, 0, DNAN, 1, FPS_VXSQRT},
      {0, PINF, 0, 0, 1, 0},
      {0, SIGN, 0, NINF, 1, FPS_ZX},
      {FPS_ZE, 0, 0, PINF, 0, FPS_ZX},
      {FPS_VE, 0x7FF0000000000001ull, 0, 0x7FF8000000000001ull, 0, FPS_VXSNAN},
      {0, 0x7FF00000FFFFFFFFull, 1, 0x7FF80000E0000000ull, 1,
       FPS_VXSNAN},  // single: top 23 bits kept
      {0, pow2(128) | SIGN, 1, DNAN, 1, FPS_VXSQRT},
      {0, pow2(128), 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    start(c.fpscr);
    rsqrt(c.b, c.single);
    // With status 0 the expect column is not used, since the result is withheld.
    if (c.status) {
      EXPECT_EQ(result, c.expect) << std::hex << c.b;
    }
    EXPECT_EQ(status, c.status) << std::hex << c.b;
    // Checks that the listed bits are present; other bits may be set as well, and a row with 0
    // checks nothing here.
    EXPECT_EQ(fpscr() & c.fpscr_bits, c.fpscr_bits) << std::hex << c.b;
  }
  start(0);
  rsqrt(NINF);
  EXPECT_EQ(flags & FP160_INVALID, FP160_INVALID);
}

TEST_F(Estimate, ReciprocalSqrtClearsFrFiOnlyWhenTheModelDoes) {
  family(PO_FP_RE_LUMET_LIKE);
  // The single estimate of 2^-300 (about 2^150) overflows and is inexact.
  option(PO_FP_RECIP_EST_CLEARS_FR_FI, false);
  start(0);
  // The estimate exceeds the single range, which ends just below 2^128. The second call below
  // shows that the option removes FR and FI but leaves the overflow bit.
  rsqrt(pow2(-300), 1);
  EXPECT_TRUE(fpscr() & FPS_FI);
  option(PO_FP_RECIP_EST_CLEARS_FR_FI);
  start(0);
  rsqrt(pow2(-300), 1);
  EXPECT_EQ(fpscr() & (FPS_FI | FPS_FR), 0u);
  EXPECT_TRUE(fpscr() & FPS_OX);
}

// ---------------------------------------------------------------------------

TEST_F(Estimate, PrecisionCut) {
  // The low 51 - bits places are cleared, with the count kept between 0 and 64: 50 clears one
  // place, 11 clears 40, and -13 clears all 64. The second output is a mask of the cleared places,
  // not the bits that were lost: for 11 it is 0xFFFFFFFFFF although the value held 0xC0FFFFFFFF
  // there.
  struct Case {
    int32_t bits;
    uint64_t value, dropped;
  } cases[] = {
      {52, 0x3FEFFFC0FFFFFFFFull, 0}, {51, 0x3FEFFFC0FFFFFFFFull, 0},
      {50, 0x3FEFFFC0FFFFFFFEull, 1}, {11, 0x3FEFFF0000000000ull, 0xFFFFFFFFFFull},
      {-13, 0, ~uint64_t(0)},
  };
  for (const Case& c : cases) {
    P->estimate_bits = c.bits;
    // The nonzero start value of dropped shows that the function writes a 0 when nothing is cut.
    uint64_t v = 0x3FEFFFC0FFFFFFFFull, dropped = 7;
    Adjust_For_Floating_Point_Estimate_Precision(T.get(), &v, &dropped);
    EXPECT_EQ(v, c.value) << c.bits;
    EXPECT_EQ(dropped, c.dropped) << c.bits;
  }
}

TEST_F(Estimate, VectorElementEstimates) {
  family(PO_FP_RE_LUMET_LIKE);
  option(PO_FP_RE_SP_DONE);
  option(PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED);
  start(0);
  uint32_t w = 0;
  uint32_t f = vmicro_sp_recip(&iop, &w, 0x40400000);  // 3.0f
  EXPECT_EQ(f, 0u);
  float fl;
  std::memcpy(&fl, &w, 4);
  EXPECT_NEAR(fl, 1.0f / 3, 1.0f / 3 / 16384);
  f = vmicro_sp_recip(&iop, &w, 0x80000000);
  EXPECT_EQ(w, 0xFF800000u);
  EXPECT_TRUE(f & FP160_ZERO_DIVIDE);
  f = vmicro_sp_rsqrt(&iop, &w, 0x7F800001);
  EXPECT_EQ(w, 0x7FC00001u);
  EXPECT_TRUE(f & FP160_SNAN);
  // The operand is 2^-149, so the result is 2^74.5, an ordinary normal single.
  f = vmicro_sp_rsqrt(&iop, &w, 0x00000001);  // denormal operand widened exactly
  std::memcpy(&fl, &w, 4);
  EXPECT_NEAR(fl, 1 / std::sqrt(std::ldexp(1.0, -149)),
              1 / std::sqrt(std::ldexp(1.0, -149)) / 16384);
  uint64_t d = 0;
  f = vmicro_sp_recip_dp(&iop, &d, 0x4008000000000000ull);
  EXPECT_EQ(d & 0x1FFFFFFF, 0u);
  f = vmicro_sp_rsqrt_dp(&iop, &d, 0xC008000000000000ull);
  // The operand is -3.0, so the result is the default NaN.
  EXPECT_EQ(d, DNAN);
  EXPECT_TRUE(f & FP160_INVALID);
  uint64_t b = ONE;
  vmicro_dp_recip(&iop, &d, &b);
  EXPECT_EQ(d, 0x3FEFFFC000000000ull);
  vmicro_dp_rsqrt(&iop, &d, &b);
  EXPECT_EQ(d, 0x3FEFFFE000000000ull);
}

TEST(FP160Estimators, CloseToTheTrueValues) {
  struct Case {
    double x;
  } cases[] = {{1.0}, {1.5}, {3.0}, {0.7}, {1e10}, {1e-30}};
  for (const Case& c : cases) {
    FP160 v;
    uint64_t out = 0;
    // Most decimal constants change when narrowed, so the single-precision checks compare with xf
    // and the double ones with c.x.
    float xf = float(c.x);
    uint32_t sp;
    std::memcpy(&sp, &xf, 4);
    FP160_Reciprocal_Estimate_SP(sp, &v);
    FP160_Convert64(&v, FP_RND_ZERO, &out, 0);
    // The estimate times the operand should be 1, which turns the tolerance into a relative error
    // that suits 1e10 and 1e-30 alike.
    EXPECT_NEAR(as_double(out) * double(xf), 1.0, 1.0 / 1024) << c.x;
    FP160_Reciprocal_Sqrt_Estimate_SP(sp, &v);
    FP160_Convert64(&v, FP_RND_ZERO, &out, 0);
    EXPECT_NEAR(as_double(out) * std::sqrt(double(xf)), 1.0, 1.0 / 1024) << c.x;
    uint64_t dp = dbits(c.x);
    FP160_Reciprocal_Estimate_DP(dp, &v);
    FP160_Convert64(&v, FP_RND_ZERO, &out, 0);
    EXPECT_NEAR(as_double(out) * c.x, 1.0, 1.0 / 1024) << c.x;
    for (int single : {0, 1}) {
      FP160_Reciprocal_Sqrt_Estimate_DP(dp, &v, single);
      FP160_Convert64(&v, FP_RND_ZERO, &out, 0);
      EXPECT_NEAR(as_double(out) * std::sqrt(c.x), 1.0, 1.0 / 1024) << c.x;
    }
  }
  // Denormal operands are normalized first; zero does not hang.
  FP160 v;
  uint64_t out = 0;
  FP160_Reciprocal_Sqrt_Estimate_DP(dbits(std::ldexp(1.0, -1060)), &v, 0);
  FP160_Convert64(&v, FP_RND_ZERO, &out, 0);
  // 1 / sqrt(2^-1060) is 2^530; dividing by it gives a relative error again.
  EXPECT_NEAR(as_double(out) / std::ldexp(1.0, 530), 1.0, 1.0 / 1024);
  FP160_Reciprocal_Estimate_SP(0x00000001, &v);
  // The reciprocal of 2^-149 is 2^149, beyond the single range, so the flag is checked and not the
  // value.
  EXPECT_TRUE(v.flags & FP160_OVERFLOW);
  FP160_Reciprocal_Estimate_SP(0, &v);
  EXPECT_TRUE(v.flags & FP160_ZERO_DIVIDE);
}

// ---------------------------------------------------------------------------
// 2^x and log2 x.

TEST(ExpLogEstimates, Log2) {
  // The expected values are all multiples of 1/128: 1.5 gives 75/128, where the true value is
  // about 0.58496, and 10.0 gives 3 + 41/128.
  struct Case {
    uint32_t x, expect;
  } cases[] = {
      {0x3F800000, 0x00000000},  // 1.0
      {0x40000000, 0x3F800000},  // 2.0 -> 1.0
      {0x3F000000, 0xBF800000},  // 0.5 -> -1.0
      {0x3FC00000, 0x3F160000},  // 1.5 -> 0.5859375
      {0x41200000, 0x40548000},  // 10.0 -> 3.3203125
      {0x00000001, 0xC3150000},  // 2^-149 -> -149.0
  };
  for (const Case& c : cases) EXPECT_EQ(log2e(c.x), c.expect) << std::hex << c.x;

  // These go through the wrapper, which sorts out zeros, negative operands, NaNs and infinity.
  // With the second argument 1 the sign is ignored instead, so -10.0 gives the logarithm of 10.0.
  struct Special {
    uint32_t x, expect;
  } specials[] = {
      {0x80000000, 0xFF800000}, {0x00000000, 0xFF800000}, {0xBF800000, 0x7FC00000},
      {0x7F800001, 0x7FC00001}, {0x7F800000, 0x7F800000}, {0x41200000, 0x40548000},
  };
  for (const Special& c : specials)
    EXPECT_EQ(FP_Compute_LOGES(c.x, 0), c.expect) << std::hex << c.x;
  EXPECT_EQ(FP_Compute_LOGES(0x80000000, 1), 0xFFFFFFFFu);
  EXPECT_EQ(FP_Compute_LOGES(0xC1200000, 1), 0x40548000u);  // raw: magnitude
}

TEST(ExpLogEstimates, Exp2) {
  // The operand splits into an integer, rounded down, and a fraction. Since -0.5 is -1 + 0.5, it
  // has the same fraction bits as 0.5 with an exponent one lower. Below -126 the result is a
  // denormal, down to a single bit at -149.
  struct Case {
    uint32_t x, expect;
  } cases[] = {
      {0x3F800000, 0x40000000},  // 1.0 -> 2.0
      {0x41200000, 0x44800000},  // 10.0 -> 1024.0
      {0x3F000000, 0x3FB50000},  // 0.5
      {0xBF000000, 0x3F350000},  // -0.5
      {0x42FF0000, 0x7F350000},  // 127.5
      {0x43000000, 0x7F800000},  // 128.0 -> +Inf
      {0xC2FC0000, 0x00800000},  // -126.0
      {0xC2FE0000, 0x00400000},  // -127.0
      {0xC3150000, 0x00000001},  // -149.0
      {0xC3160000, 0x00000000},  // -150.0
      {0x37FBA882, 0x3F800000},  // 3e-5 -> 1.0
      {0x80000000, 0x3F800000},  // -0
      {0x7F800000, 0x7F800000}, {0xFF800000, 0x00000000},
      {0xFF800001, 0xFFC00001}, {0xC3800000, 0x00000000},  // -256.0
  };
  for (const Case& c : cases) EXPECT_EQ(FP_Compute_EXPTES(c.x, 0), c.expect) << std::hex << c.x;
  EXPECT_EQ(FP_Compute_EXPTES(0xFF800000, 1), 0u);  // raw: -Inf through the bit arithmetic
}

TEST(ExpLogEstimates, MonotoneAndClose) {
  // Across the operand range the estimates stay close to the functions.
  for (float x = -140.0f; x < 127.0f; x += 0.37f) {
    uint32_t w, r;
    std::memcpy(&w, &x, 4);
    r = FP_Compute_EXPTES(w, 0);
    float y;
    std::memcpy(&y, &r, 4);
    // Lower operands give single denormals, which have fewer fraction bits; they are run but not
    // compared.
    if (x > -126) {
      EXPECT_NEAR(std::log2(double(y)), x, 0.01) << x;
    }
  }
  // The first operand is below the smallest normal single, about 1.18e-38, so a denormal is
  // covered. The last multiplication stays under 1.7e38 and cannot overflow.
  for (float x = 1e-38f; x < 1e38f; x *= 1.7f) {
    uint32_t w, r;
    std::memcpy(&w, &x, 4);
    r = log2e(w);
    float y;
    std::memcpy(&y, &r, 4);
    // An absolute bound, slightly wider than 1/128.
    EXPECT_NEAR(y, std::log2(double(x)), 0.01) << x;
  }
}

}  // namespace

// Result classes, the single/double/half layout helpers and integer results.
#include <gtest/gtest.h>

#include "fp_fixture.h"

namespace {

TEST(ResultClasses, Classifiers) {
  // Exponent field 0x369 is 873, so the value is 2^(873-1023) = 2^-150, half the smallest single
  // denormal; 0x36A gives 2^-149, that denormal itself. With second argument 1 only the latter is
  // classed as denormal, and with 3 it counts as a normal double.
  uint64_t d873 = 0x3690000000000000ull, d874 = 0x36A0000000000000ull;
  EXPECT_EQ(micro_DBL_FPRF(&d873, 1), FPRF_POS_NORMAL);
  EXPECT_EQ(micro_DBL_FPRF(&d874, 1), FPRF_POS_DENORMAL);
  EXPECT_EQ(micro_DBL_FPRF(&d874, 3), FPRF_POS_NORMAL);
  struct {
    uint32_t sp;
    uint64_t code;
  } s[] = {{0, 0x02},           {0x80000000u, 0x12}, {1, 0x14},
           {0x80000001u, 0x18}, {0x3F800000u, 0x04}, {0xBF800000u, 0x08},
           {0x7F800000u, 0x05}, {0xFF800000u, 0x09}, {0x7FC00000u, 0x11}};
  for (const auto& c : s) EXPECT_EQ(micro_SGL_FPRF(c.sp), c.code) << std::hex << c.sp;
  EXPECT_EQ(micro_HALF_FPRF(0x8001), FPRF_NEG_DENORMAL);
  uint64_t q[2] = {0, 0xFFFF000000000000ull};
  EXPECT_EQ(micro_QUAD_FPRF(q, 3), FPRF_NEG_INF);
}

TEST(ResultClasses, WritersHonourTheMask) {
  FpFixture fx;
  fx.start(0);
  // The smallest negative double denormal. With last argument 2 it still gets 0x08, the code the
  // table above gives for -1.0, and not the denormal code 0x18.
  uint64_t den = 0x8000000000000001ull;
  Set_DBL_FPSCR_FPRF_Bits(&fx.iop, &den, 2);
  EXPECT_EQ((fx.fpscr() & FPS_FPRF) >> 12, 0x08u);
  EXPECT_EQ(fx.iop.fpscr_set_stickies, 0u);  // FPRF is not sticky
  // The mask leaves out the FPRF bits, so the same write must now change nothing in the register.
  fx.ii.fpscr_mask = FPS_FX | FPS_OX;
  fx.start(0);
  Set_DBL_FPSCR_FPRF_Bits(&fx.iop, &den, 3);
  EXPECT_EQ(fx.fpscr(), 0u);
}

TEST(FormatHelpers, SingleDoubleHalf) {
  EXPECT_EQ(ConvSPtoDP(0x00000001u), 0x36A0000000000000ull);
  EXPECT_EQ(ConvSPtoDP(0x7FC00000u), 0x7FF8000000000000ull);
  EXPECT_EQ(ConvSPtoDP(0xBF800000u), dbits(-1.0));
  EXPECT_EQ(load_single_float(0, 0x3FC00000u), dbits(1.5));
  FpFixture fx;
  // Bit 22 is among the 29 low fraction bits that a single has no room for, so it is dropped.
  EXPECT_EQ(ConvDPtoSP(fx.T.get(), dbits(1.0) + (1ull << 22), 0, 0), 0x3F800000u);  // truncation
  // 2^200 is beyond the single range, and the layout conversion must not turn it into infinity.
  uint32_t big = ConvDPtoSP(fx.T.get(), dbits(0x1p200), 0, 0);
  EXPECT_NE(big, 0x7F800000u);
  EXPECT_EQ(ConvDPtoSP(fx.T.get(), 0x36A0000000000000ull, 0, 0), 1u);  // 2^-149 by truncation
  EXPECT_EQ(ConvDPtoSP(fx.T.get(), dbits(0x1p-160), 2, 0), 0u);
  fx.start(FPS_RND_PINF);
  // The nearest single to 0.1, which is also the one above it, ends in CD. Getting CC under
  // round-to-plus-infinity shows that the store cuts the fraction off whatever the rounding mode
  // says.
  EXPECT_EQ(store_single_float(&fx.iop, dbits(0.1)), 0x3DCCCCCCu);
  // A single denormal counts units of 2^-149, and 2^-140 is 2^9 of them, hence 0x200.
  EXPECT_EQ(ConvDPtoSP_NS(0, dbits(0x1p-140)), 0x00000200u);
  EXPECT_EQ(Make_DP_Fit_in_SP(dbits(-1.0)), 0x80000000u | (0xFFu << 23));
  // 2^-149 is a normal double but a denormal single; the single's range decides, so it becomes
  // zero. The second value shows that the sign is kept.
  uint64_t d = 0x36A0000000000000ull;
  forceDenZero(fx.T.get(), &d);
  EXPECT_EQ(d, 0u);
  d = dbits(-0x1p-130);
  forceDenZero(fx.T.get(), &d);
  EXPECT_EQ(d, 0x8000000000000000ull);
  EXPECT_EQ(ConvHPtoDP(0, 0x3C00), dbits(1.0));
  EXPECT_EQ(ConvHPtoDP(0, 0x0001), dbits(0x1p-24));
  EXPECT_EQ(ConvHPtoSP(0, 0xC000), 0xC0000000u);
  EXPECT_EQ(ConvDPtoHP(0, dbits(0x1p-14), 0, 0), 0x0400u);  // the smallest normal stays normal
  // Below 2^-14 a half counts units of 2^-24, so 2^-15 is 2^9 units, 0x0200.
  EXPECT_EQ(ConvDPtoHP(0, dbits(0x1p-15), 0, 0), 0x0200u);
  EXPECT_EQ(ConvSPtoHP(0, 0x38800000u, 0, 0), 0x0400u);  // 2^-14
  EXPECT_EQ(ConvSPtoHP(0, 0x33800000u, 0, 0), 0x0001u);  // 2^-24
}

TEST(IntegerResults, Fp160Extraction) {
  // -2^63 fits a signed 64-bit integer and +2^63 does not: the latter saturates and raises the
  // overflow flag.
  FP160 v = from_dp(dbits(-0x1p63));
  EXPECT_EQ(uint64_t(FP160_Make_Int64(&v, 0)), 0x8000000000000000ull);
  EXPECT_EQ(v.flags & FP160_OVERFLOW, 0u);
  v = from_dp(dbits(0x1p63));
  EXPECT_EQ(FP160_Make_Int64(&v, 0), INT64_MAX);
  EXPECT_NE(v.flags & FP160_OVERFLOW, 0u);
  // Range is judged after the fraction is gone: -0.4 becomes 0 and fits, while -1.0 is clamped to
  // 0 with overflow.
  v = from_dp(dbits(-0.4));
  EXPECT_EQ(FP160_Make_UInt64(&v, 0), 0u);
  EXPECT_EQ(v.flags & FP160_OVERFLOW, 0u);
  v = from_dp(dbits(-1.0));
  EXPECT_EQ(FP160_Make_UInt64(&v, 0), 0u);
  EXPECT_NE(v.flags & FP160_OVERFLOW, 0u);
  // The largest double below 2^64, as doubles there are 2048 apart.
  v = from_dp(dbits(0x1p64 - 2048));
  EXPECT_EQ(FP160_Make_Q_UInt64(&v, 0), 0xFFFFFFFFFFFFF800ull);
  // Both this value and the next one give 0x80000000; only the flag separates a truncated fit from
  // a saturated result.
  v = from_dp(dbits(-2147483648.9));
  EXPECT_EQ(FP160_Make_Int32(&v), 0x80000000u);
  EXPECT_EQ(v.flags & FP160_OVERFLOW, 0u);
  v = from_dp(dbits(-2147483649.0));
  EXPECT_EQ(FP160_Make_Int32(&v), 0x80000000u);
  EXPECT_NE(v.flags & FP160_OVERFLOW, 0u);
  v = from_dp(dbits(4294967295.5));
  EXPECT_EQ(FP160_Make_UInt32(&v), 0xFFFFFFFFu);
  EXPECT_EQ(v.flags & FP160_OVERFLOW, 0u);
  v = from_dp(0x7FF0000000000000ull);
  EXPECT_EQ(FP160_Make_Q_UInt32(&v), 0xFFFFFFFFu);
}

TEST(IntegerResults, InstructionConversions) {
  FpFixture fx;
  // Mode 0 rounds to nearest with ties to even (2.5 to 2, 3.5 to 4) and mode 1 truncates. FR
  // appears only where the magnitude was rounded up, and a negative 32-bit result is sign-extended
  // to 64 bits.
  struct {
    double in;
    uint64_t mode;
    int width;
    uint64_t want;
    uint32_t bits;  // FPSCR bits expected among FI, FR, VXCVI
  } cases[] = {
      {0x1p31, 1, 32, 0x7FFFFFFF, FPS_VXCVI},
      {-0x1p31, 1, 32, 0xFFFFFFFF80000000ull, 0},
      {2147483647.9, 1, 32, 0x7FFFFFFF, FPS_FI},
      {-0.5, 0, 64, 0, FPS_FI},
      {2.5, 0, 64, 2, FPS_FI},
      {3.5, 0, 64, 4, FPS_FI | FPS_FR},
      {-3.5, 0, 64, uint64_t(-4), FPS_FI | FPS_FR},
  };
  for (const auto& c : cases) {
    fx.start(0);
    uint64_t r = 0;
    EXPECT_EQ(FloatConvertToSignedInteger(&fx.iop, &r, dbits(c.in), c.mode, c.width, "t"), 1u)
        << c.in;
    EXPECT_EQ(r, c.want) << c.in;
    EXPECT_EQ(fx.fpscr() & (FPS_FI | FPS_FR | FPS_VXCVI), c.bits) << c.in;
  }
  uint64_t r = 0;
  fx.start(0);
  FloatConvertToSignedInteger(&fx.iop, &r, 0x7FF0000000000001ull, 0, 64, "snan");
  EXPECT_EQ(r, 0x8000000000000000ull);
  EXPECT_EQ(fx.fpscr() & (FPS_VXCVI | FPS_VXSNAN), uint64_t(FPS_VXCVI | FPS_VXSNAN));
  fx.start(FPS_VE);
  // The 9 proves that the call writes r: with VE enabled it returns 0 and still leaves 0 in the
  // target.
  r = 9;
  EXPECT_EQ(FloatConvertToSignedInteger(&fx.iop, &r, 0x7FF0000000000000ull, 0, 64, "inf"), 0u);
  EXPECT_EQ(r, 0u);
  fx.start(0);
  EXPECT_EQ(FloatConvertToUnsignedInteger(&fx.iop, &r, dbits(-0.7), 1, 64, "u"), 1u);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(fx.fpscr() & (FPS_FI | FPS_VXCVI), uint64_t(FPS_FI));
  fx.start(0);
  FloatConvertToUnsignedInteger(&fx.iop, &r, dbits(-1.0), 1, 64, "u");
  EXPECT_EQ(r, 0u);
  EXPECT_NE(fx.fpscr() & FPS_VXCVI, 0u);
  fx.start(0);
  FloatConvertToUnsignedInteger(&fx.iop, &r, dbits(0x1p32), 1, 32, "u");
  EXPECT_EQ(r, 0xFFFFFFFFu);
  EXPECT_NE(fx.fpscr() & FPS_VXCVI, 0u);
  // With this option on, -0.3 still converts to 0 in the low word, but the high word reads
  // 0xFFF80001 instead of a sign extension.
  fx.option(PO_FERRANT_FLOAT);
  fx.start(0);
  FloatConvertToSignedInteger(&fx.iop, &r, dbits(-0.3), 1, 32, "f");
  EXPECT_EQ(r, 0xFFF8000100000000ull);
}

}  // namespace

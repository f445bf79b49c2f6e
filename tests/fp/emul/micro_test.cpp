// The element micro-operations of the vector floating-point instructions:
// NaN propagation, the fused and negated forms, square-root special cases,
// minimum and maximum, and the divide and square-root tests.
#include <gtest/gtest.h>

#include "../fp_fixture.h"
#include "fp/fp_micro.h"

namespace {

constexpr uint32_t ONE = 0x3F800000;
constexpr uint32_t QNAN_SP = 0x7FC00000;

struct MicroTest : ::testing::Test, FpFixture {
  MicroTest() { start(0); }
};

TEST_F(MicroTest, SingleNaNOperandsPropagateTheFirstNaNQuieted) {
  struct Case {
    uint32_t a, b, expect, flag;
  } cases[] = {
      {0x7F800001, ONE, 0x7FC00001, FP160_SNAN},  // signalling a: payload kept, quieted
      {0x7FC00002, 0x7F800003, 0x7FC00002,
       FP160_SNAN},                               // quiet a wins, the signalling b still flags
      {ONE, 0xFFC00004, 0xFFC00004, FP160_QNAN},  // a NaN keeps its sign
  };
  for (const Case& c : cases) {
    start(0);
    uint32_t r = 0;
    uint32_t f = vmicro_sp_add(&iop, &r, c.a, c.b, 0);
    EXPECT_EQ(r, c.expect) << std::hex << c.a << " " << c.b;
    EXPECT_TRUE(f & c.flag);
    EXPECT_EQ(f & (FP160_SNAN | FP160_QNAN), c.flag);
  }
}

TEST_F(MicroTest, FusedZeroTimesInfinityWithNaNAddendIsInvalid) {
  uint32_t r = 0;
  uint32_t f = vmicro_sp_madd(&iop, &r, 0x7F800000, 0x00000000, 0x7FC00005, 0);
  EXPECT_EQ(r, 0x7FC00005u);
  EXPECT_TRUE(f & FP160_QNAN);
  EXPECT_TRUE(f & FP160_INVALID);
  EXPECT_TRUE(fpscr() & FPS_VXIMZ);
  EXPECT_TRUE(fpscr() & FPS_VX);

  // The same with c infinite and a zero, in double precision.
  start(0);
  uint64_t a = 0, c = 0x7FF0000000000000ull, b = 0x7FF8000000000007ull, d = 0;
  f = vmicro_dp_madd(&iop, &d, &a, &c, &b, 0);
  EXPECT_EQ(d, b);
  EXPECT_TRUE(f & FP160_INVALID);
}

TEST_F(MicroTest, SquareRootSpecialOperands) {
  struct Case {
    uint32_t b, expect;
    bool invalid;
  } cases[] = {
      {0x80000000, 0x80000000, false},                                   // -0 unchanged
      {0x00000000, 0x00000000, false}, {0x7F800000, 0x7F800000, false},  // +Inf unchanged
      {0xFF800000, QNAN_SP, true},      // -Inf: SQRT(Neg), not a separate cause
      {0x80000001, QNAN_SP, true},      // negative denormal
      {0x40800000, 0x40000000, false},  // sqrt(4) = 2
  };
  for (const Case& c : cases) {
    start(0);
    uint32_t r = 0;
    uint32_t f = vmicro_sp_sqrt(&iop, &r, c.b, 0);
    EXPECT_EQ(r, c.expect) << std::hex << c.b;
    EXPECT_EQ((f & FP160_INVALID) != 0, c.invalid) << std::hex << c.b;
    EXPECT_EQ((fpscr() & FPS_VXSQRT) != 0, c.invalid) << std::hex << c.b;
    if (!c.invalid) {
      EXPECT_EQ(f & ~uint32_t(FP160_UNDERFLOW), 0u);
    }
  }
  // Quad: -0 stays, a negative denormal gives the default quad NaN.
  uint64_t q[2] = {0, 0x8000000000000000ull}, r[2] = {1, 1};
  start(0);
  vmicro_qp_sqrt(&iop, r, q, 0);
  EXPECT_EQ(r[1], 0x8000000000000000ull);
  EXPECT_EQ(r[0], 0u);
  uint64_t den[2] = {1, 0x8000000000000000ull};
  start(0);
  uint32_t f = vmicro_qp_sqrt(&iop, r, den, 0);
  EXPECT_EQ(r[1], 0x7FFF800000000000ull);
  EXPECT_EQ(r[0], 0u);
  EXPECT_TRUE(f & FP160_INVALID);
}

TEST_F(MicroTest, DenormalSingleOperandIsUsedAtItsExactValue) {
  uint32_t r = 0;
  start(2);  // toward +Inf
  vmicro_sp_add(&iop, &r, ONE, 0x00000001, 2);
  EXPECT_EQ(r, 0x3F800001u);
  start(0);
  uint32_t f = vmicro_sp_add(&iop, &r, ONE, 0x00000001, 0);
  EXPECT_EQ(r, ONE);
  EXPECT_TRUE(f & FP160_INEXACT);
  // The denormal itself survives a multiplication by one.
  start(0);
  vmicro_sp_mul(&iop, &r, 0x00000003, ONE, 0);
  EXPECT_EQ(r, 0x00000003u);
}

TEST_F(MicroTest, ExactZeroSumTakesItsSignFromTheMode) {
  for (uint32_t mode = 0; mode < 4; mode++) {
    start(mode);
    uint32_t r = 0xDEADBEEF;
    vmicro_sp_add(&iop, &r, 0x40400000, 0xC0400000, mode);
    EXPECT_EQ(r, mode == 3 ? 0x80000000u : 0u) << mode;
    uint64_t d = 7, a = 0, b = 0;
    vmicro_dp_sub(&iop, &d, &a, &b, mode);
    EXPECT_EQ(d, mode == 3 ? 0x8000000000000000ull : 0ull) << mode;
  }
}

TEST_F(MicroTest, NegatedSingleFormsRoundTheMagnitudeFirst) {
  // (1 + 2^-23)^2 - 0 is positive and inexact; under rounding toward +Inf the
  // magnitude rounds up, then the sign flips.
  uint32_t a = 0x3F800001, r = 0;
  start(2);
  vmicro_sp_nmsub(&iop, &r, a, a, 0, 2);
  EXPECT_EQ(r, 0xBF800003u);
  start(0);
  vmicro_sp_nmsub(&iop, &r, a, a, 0, 0);
  EXPECT_EQ(r, 0xBF800002u);
  // Double-format scalar form of the same operation.
  uint64_t d = 0;
  start(2);
  vmicro_sp_nmsub_dp(&iop, &d, 0x3FF0000020000000ull, 0x3FF0000020000000ull, 0, 2);
  EXPECT_EQ(d, 0xBFF0000060000000ull);
  EXPECT_EQ(fpscr() & FPS_FPRF, 0x8000u);  // -normal
}

TEST_F(MicroTest, NegatedFormsWithEnabledExceptions) {
  // Enabled invalid: the single-word form leaves the target untouched.
  start(FPS_VE);
  uint32_t r = 0x12345678;
  vmicro_sp_nmadd(&iop, &r, 0x7F800001, ONE, ONE, 0);
  EXPECT_EQ(r, 0x12345678u);
  // The double negated form stores the unnegated rounded value.
  start(FPS_VE);
  uint64_t a = 0xFFF0000000000001ull, one = 0x3FF0000000000000ull, d = 0;
  uint32_t f = vmicro_dp_nmadd(&iop, &d, &a, &one, &one, 0);
  EXPECT_EQ(d, 0xFFF8000000000001ull);
  EXPECT_TRUE(f & FP160_SNAN);
  // Enabled overflow still stores the negated, exponent-adjusted word: 2^200 -> 2^8.
  start(FPS_OE);
  f = vmicro_sp_nmadd(&iop, &r, 0x71800000, 0x71800000, 0, 0);
  EXPECT_TRUE(f & FP160_OVERFLOW);
  EXPECT_EQ(r, 0xC3800000u);
  EXPECT_TRUE(fpscr() & FPS_OX);
}

TEST_F(MicroTest, VectorNegatedFormsKeepTheUnnegatedFPRF) {
  uint64_t one = 0x3FF0000000000000ull, zero = 0, d = 0;
  start(0);
  vmicro_dp_nmadd(&iop, &d, &one, &one, &zero, 0);
  EXPECT_EQ(d, 0xBFF0000000000000ull);
  EXPECT_EQ(fpscr() & FPS_FPRF, 0x8000u);
  ii.inst_type_flags |= IT_VECTOR;
  start(0);
  vmicro_dp_nmadd(&iop, &d, &one, &one, &zero, 0);
  EXPECT_EQ(d, 0xBFF0000000000000ull);
  EXPECT_EQ(fpscr() & FPS_FPRF, 0x4000u);
}

TEST_F(MicroTest, QuadFusedProductIsKeptWhole) {
  uint64_t a[2] = {1, 0x3FFF000000000000ull};                      // 1 + 2^-112
  uint64_t c[2] = {0xFFFFFFFFFFFFFFFEull, 0x3FFEFFFFFFFFFFFFull};  // 1 - 2^-112
  uint64_t b[2] = {0, 0xBFFF000000000000ull};                      // -1
  uint64_t r[2] = {0, 0};
  uint32_t f = vmicro_qp_madd(&iop, r, a, c, b, 0);
  EXPECT_EQ(r[1], 0xBF1F000000000000ull);  // -2^-224
  EXPECT_EQ(r[0], 0u);
  EXPECT_FALSE(f & FP160_INEXACT);
  // Quad division rounds the long quotient once: 1/3.
  uint64_t one[2] = {0, 0x3FFF000000000000ull}, three[2] = {0, 0x4000800000000000ull};
  start(0);
  vmicro_qp_div(&iop, r, one, three, 0);
  EXPECT_EQ(r[1], 0x3FFD555555555555ull);
  EXPECT_EQ(r[0], 0x5555555555555555ull);
}

TEST_F(MicroTest, RoundToSingleOfNaNs) {
  uint64_t d = 0;
  uint32_t f = vmicro_sp_rnd_dp(&iop, &d, 0x7FF0000020000000ull, 0);
  EXPECT_EQ(f & (FP160_SNAN | FP160_QNAN), FP160_SNAN | FP160_QNAN);
  EXPECT_EQ(d, 0x7FF8000020000000ull);
  start(0);
  f = vmicro_sp_rnd_dp(&iop, &d, 0x7FF8000000000001ull, 0);
  EXPECT_EQ(f & (FP160_SNAN | FP160_QNAN), FP160_QNAN);
  EXPECT_EQ(d, 0x7FF8000000000000ull);  // low 29 fraction bits do not survive
  // An enabled invalid operation writes nothing.
  start(FPS_VE);
  d = 5;
  vmicro_sp_rnd_dp(&iop, &d, 0x7FF0000020000000ull, 0);
  EXPECT_EQ(d, 5u);
}

TEST_F(MicroTest, MinimumAndMaximum) {
  struct Case {
    uint32_t a, b, min, max, flags;
  } cases[] = {
      {0x00000000, 0x80000000, 0x80000000, 0x00000000, 0},  // -0 below +0, either order
      {0x80000000, 0x00000000, 0x80000000, 0x00000000, 0},
      {0x7FC00000, ONE, ONE, ONE, 0},  // quiet NaN a: the number
      {ONE, 0x7F800001, 0x7FC00001, 0x7FC00001, FP160_SNAN},
      {0x7FC00002, 0x7F800001, 0x7FC00002, 0x7FC00002, FP160_SNAN},
      {0xFF800000, 0xC0000000, 0xFF800000, 0xC0000000, 0},  // -Inf at the bottom
      {0xBF800000, 0xC0000000, 0xC0000000, 0xBF800000, 0},  // -1 and -2
      {0x40000000, 0xBF800000, 0xBF800000, 0x40000000, 0},
  };
  for (const Case& c : cases) {
    uint32_t r = 0;
    EXPECT_EQ(vmicro_sp_min(&iop, &r, c.a, c.b), c.flags);
    EXPECT_EQ(r, c.min) << std::hex << c.a << " " << c.b;
    EXPECT_EQ(vmicro_sp_max(&iop, &r, c.a, c.b), c.flags);
    EXPECT_EQ(r, c.max) << std::hex << c.a << " " << c.b;
  }
  uint64_t ninf = 0xFFF0000000000000ull, x = 0xC0F0000000000000ull, r = 0;
  vmicro_dp_min(&iop, &r, &x, &ninf);
  EXPECT_EQ(r, ninf);
  vmicro_dp_max(&iop, &r, &x, &ninf);
  EXPECT_EQ(r, x);
  uint64_t snan = 0x7FF0000000000001ull;
  EXPECT_EQ(vmicro_dp_max(&iop, &r, &x, &snan), FP160_SNAN);
  EXPECT_EQ(r, 0x7FF8000000000001ull);
  EXPECT_EQ(fpscr(), 0u);  // no FPSCR change
}

TEST_F(MicroTest, DivideAndSquareRootTests) {
  struct Div {
    uint32_t a, b, cr;
  } divs[] = {
      {ONE, ONE, 8},
      {ONE, 0x00000000, 14},
      {0x00000000, 0x00000001, 14},
      {0x71800000, 0x30800000, 10},  // 2^100 / 2^-30: exponent difference 130
      {0x7F800000, ONE, 14},         // a infinite
      {0x7FC00000, ONE, 10},         // a NaN: fe only
      {ONE, 0x00800000, 10},         // b's exponent field 1
  };
  for (const Div& d : divs)
    EXPECT_EQ(vmicro_sp_div_test(&iop, d.a, d.b), d.cr) << std::hex << d.a << " " << d.b;
  struct Sqrt {
    uint32_t b, cr;
  } sqrts[] = {{0x0C800000, 8},  {0x0C000000, 10}, {0x00000001, 14}, {0xBF800000, 10},
               {0x7FC00000, 10}, {0x80000000, 14}, {0x7F800000, 14}};
  for (const Sqrt& s : sqrts) EXPECT_EQ(vmicro_sp_sqrt_test(&iop, s.b), s.cr) << std::hex << s.b;
  uint64_t e969 = uint64_t(1023 - 969) << 52, e970 = uint64_t(1023 - 970) << 52;
  EXPECT_EQ(vmicro_dp_sqrt_test(&iop, &e969), 8u);
  EXPECT_EQ(vmicro_dp_sqrt_test(&iop, &e970), 10u);
  uint64_t one = 0x3FF0000000000000ull, tiny = uint64_t(1) << 52, den = 1, zero = 0,
           big = uint64_t(2023) << 52;
  EXPECT_EQ(vmicro_dp_div_test(&iop, &one, &tiny), 10u);  // b's exponent field 1
  EXPECT_EQ(vmicro_dp_div_test(&iop, &one, &den), 14u);
  EXPECT_EQ(vmicro_dp_div_test(&iop, &one, &one), 8u);
  EXPECT_EQ(vmicro_dp_div_test(&iop, &zero, &big), 8u);  // the difference rules need a nonzero a
}

}  // namespace

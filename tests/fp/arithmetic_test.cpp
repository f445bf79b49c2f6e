// Exact arithmetic: special operands, signs of zero, sticky bits.
#include <gtest/gtest.h>

#include "fp_fixture.h"

namespace {

// v is passed by value, so whatever the conversion does to its operand stays in the copy and the
// caller can still check its own flags and significand afterwards.
uint64_t pack(FP160 v) {
  uint64_t r;
  FP160_Convert64(&v, 0, &r, 0);
  return r;
}

TEST(Fp160Arithmetic, SignOfExactZeroSums) {
  // An exact zero sum of opposite signs is +0, except in modes 3 and 8, where it is -0.
  for (uint32_t mode = 0; mode <= 8; mode++) {
    FP160 a = from_dp(dbits(1.0)), b = from_dp(dbits(-1.0));
    FP160_Add(&a, &b, mode);
    bool negative = mode == 3 || mode == 8;
    EXPECT_EQ(a.exponent, 0u);
    EXPECT_EQ(a.sign, negative ? 1u : 0u) << "mode " << mode;
    // Two zeros of the same sign are no cancellation, so the sign survives in each mode, unlike
    // the mixed pair below.
    FP160 z = from_dp(dbits(-0.0)), z2 = from_dp(dbits(-0.0));
    FP160_Add(&z, &z2, mode);
    EXPECT_EQ(z.sign, 1u);
    FP160 p = from_dp(dbits(0.0)), m = from_dp(dbits(-0.0));
    FP160_Add(&p, &m, mode);
    EXPECT_EQ(p.sign, negative ? 1u : 0u);
  }
}

TEST(Fp160Arithmetic, InfinitiesAndNaNs) {
  // Results, flags and causes land in the first operand, so a is reloaded before each operation,
  // while b often carries over from the step before.
  FP160 a = from_dp(0x7FF0000000000000ull), b = from_dp(0xFFF0000000000000ull);
  FP160_Add(&a, &b, 0);
  EXPECT_EQ(pack(a), 0x7FF8000000000000ull);
  EXPECT_EQ(a.flags, FP160_INVALID);
  EXPECT_EQ(a.invalid_causes, FP160_CAUSE_INF_MINUS_INF);
  a = from_dp(0xFFF0000000000000ull);
  FP160_Add(&a, &b, 0);
  EXPECT_EQ(pack(a), 0xFFF0000000000000ull);
  EXPECT_EQ(a.flags, 0u);
  // An SNaN b with a QNaN a: a's NaN, flagged by both.
  a = from_dp(0x7FF8000000000042ull);
  b = from_dp(0x7FF0000000000001ull);
  FP160_Add(&a, &b, 0);
  EXPECT_EQ(pack(a), 0x7FF8000000000042ull);
  EXPECT_EQ(a.flags & (FP160_QNAN | FP160_SNAN), FP160_QNAN | FP160_SNAN);
  a = from_dp(0x7FF0000000000000ull);
  b = from_dp(0);
  FP160_Multiply(&a, &b);
  EXPECT_EQ(a.invalid_causes, FP160_CAUSE_ZERO_MUL_INF);
  a = from_dp(0);
  b = from_dp(dbits(-5.0));
  FP160_Multiply(&a, &b);
  EXPECT_EQ(pack(a), 0x8000000000000000ull);
  a = from_dp(dbits(1.0));
  b = from_dp(0);
  FP160_Divide(&a, &b);
  EXPECT_EQ(pack(a), 0x7FF0000000000000ull);
  EXPECT_EQ(a.flags, FP160_ZERO_DIVIDE);
  a = from_dp(0);
  // b is still the zero of the division above; only the dividend changed, which turns a zero
  // divide into an invalid operation.
  FP160_Divide(&a, &b);
  EXPECT_EQ(a.invalid_causes, FP160_CAUSE_ZERO_DIV_ZERO);
  a = from_dp(dbits(5.0));
  b = from_dp(0x7FF0000000000000ull);
  FP160_Divide(&a, &b);
  EXPECT_EQ(pack(a), 0u);
  a = from_dp(0x7FF0000000000000ull);
  FP160_Divide(&a, &b);
  EXPECT_EQ(a.invalid_causes, FP160_CAUSE_INF_DIV_INF);
}

TEST(Fp160Arithmetic, StickyBitsOfFarOperands) {
  FP160 tiny = from_dp(dbits(1.0));
  // Lowering the exponent directly makes 2^-200, far below the last place of 1.0, so no bit of it
  // can reach the sum's significand.
  tiny.exponent -= 200;
  FP160 a = from_dp(dbits(1.0));
  FP160_Add(&a, &tiny, 0);
  EXPECT_EQ(a.significand_hi, FP160_INTEGER_BIT);
  EXPECT_EQ(a.significand_lo, 0u);
  EXPECT_NE(a.flags & FP160_INEXACT, 0u);
  a = from_dp(dbits(1.0));
  tiny.sign = 1;
  FP160_Add(&a, &tiny, 0);
  // 1 - 2^-200: the sticky bit borrows from the last place, 1 - 2^-126 after normalising.
  EXPECT_EQ(a.exponent, FP160_BIAS - 1);
  EXPECT_EQ(a.significand_hi, 0x7FFFFFFFFFFFFFFFull);
  // The last place of 1.0 is worth 2^-126, so the borrow leaves 126 one bits. Normalising shifts
  // them left by one and brings in a zero, hence the final E and the exponent one lower.
  EXPECT_EQ(a.significand_lo, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_NE(a.flags & FP160_INEXACT, 0u);
}

TEST(Fp160Arithmetic, SquareRootAndProducts) {
  FP160 a = from_dp(dbits(4.0));
  FP160_Sqrt(&a);
  EXPECT_EQ(pack(a), dbits(2.0));
  EXPECT_EQ(a.significand_lo, 0u);
  a = from_dp(dbits(2.0));
  FP160_Sqrt(&a);
  // The root of 2 never terminates, so the lowest bit must be set to mark the lost remainder; the
  // exact root of 4 above leaves the low word zero.
  EXPECT_EQ(a.significand_lo & 1, 1u);
  a = from_dp(dbits(9.0));
  FP160_Q_Sqrt(&a);
  EXPECT_EQ(pack(a), dbits(3.0));
  EXPECT_EQ(a.significand_lo, 0u);
  // Double products fit exactly; quad products of long significands do not.
  a = from_dp(0x3FFFFFFFFFFFFFFFull);
  FP160 b = from_dp(0x3FFFFFFFFFFFFFFFull);
  FP160_Multiply(&a, &b);
  EXPECT_EQ(a.flags & FP160_INEXACT, 0u);
  // The low word comes first. All 113 significand bits are ones, and the square of such an odd
  // number needs 226 bits, more than the 128 of the two significand words.
  uint64_t q[2] = {0xFFFFFFFFFFFFFFFFull, 0x3FFFFFFFFFFFFFFFull};
  FP160 qa, qb;
  FP160_ConvertFromQP(&qa, q, "a");
  FP160_ConvertFromQP(&qb, q, "b");
  FP160_Multiply(&qa, &qb);
  EXPECT_NE(qa.flags & FP160_INEXACT, 0u);
}

}  // namespace

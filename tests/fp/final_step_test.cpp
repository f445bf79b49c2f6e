// The final steps: disabled and enabled overflow and underflow, zero divide,
// invalid operations, negation, and the refusal of an unknown rounding mode.
#include <gtest/gtest.h>

#include <string>

#include "foundation/messages.h"
#include "fp_fixture.h"

namespace {

// Runs the routines that pack an FP160 into a quad, 80-bit, double, single or half value and
// update the FPSCR. A handler test loads the enables with start(), which also clears the sticky
// record, builds a value with from_dp or power_of_two, and passes a negate flag and a rounding
// mode. It then compares the target, the return value and the FPSCR. In the handler returns
// checked here, 1 goes with a delivered result and 0 with an enabled zero divide, an enabled
// invalid operation or a refused mode.
struct FinalStep : ::testing::Test, FpFixture {
  // value = significand 1 * 2^e (unbiased)
  FP160 power_of_two(int e) {
    FP160 v = from_dp(dbits(1.0));
    // Adds in signed 64 bits so that a negative e lowers the biased exponent before the cast back
    // to unsigned.
    v.exponent = uint32_t(int64_t(FP160_BIAS) + e);
    return v;
  }
};

TEST_F(FinalStep, DisabledOverflowByMode) {
  for (bool sets_fr : {false, true}) {
    option(PO_FP_OVERFLOW_OE_OFF_SETS_FR, sets_fr);
    start(1);
    FP160 v = power_of_two(1024);
    uint64_t r = 0;
    EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 1), 1u);
    EXPECT_EQ(r, 0x7FEFFFFFFFFFFFFFull);
    EXPECT_EQ(fpscr() & (FPS_OX | FPS_XX | FPS_FI), uint64_t(FPS_OX | FPS_XX | FPS_FI));
    EXPECT_EQ((fpscr() & FPS_FR) != 0, sets_fr);
  }
  // Single in double format.
  start(1);
  FP160 v = power_of_two(200);
  uint64_t r = 0;
  FP160_Convert_to_32_as_DW(&iop, &v, &r, 0, 1);
  EXPECT_EQ(r, 0x47EFFFFFE0000000ull);
}

TEST_F(FinalStep, EnabledOverflowAndUnderflowAdjustTheExponent) {
  start(FPS_OE | 1);
  // With OE set the exponent is reduced by 1536 instead of the value saturating: 1024 - 1536 =
  // -512, and -512 + 1023 = 511 = 0x1FF in the exponent field. FI stays clear because the
  // significand is exact.
  FP160 v = power_of_two(1024);
  uint64_t r = 0;
  EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 1), 1u);
  EXPECT_EQ(r, 0x1FF0000000000000ull);
  EXPECT_NE(fpscr() & FPS_OX, 0u);
  EXPECT_EQ(fpscr() & FPS_FI, 0u);
  start(FPS_UE);
  // With UE set 1536 is added instead: -1030 + 1536 + 1023 = 1529, the exponent field of a normal
  // double.
  v = power_of_two(-1030);
  r = 0;
  FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0);
  EXPECT_EQ(r, uint64_t(1023 - 1030 + 1536) << 52);
  EXPECT_NE(fpscr() & FPS_UX, 0u);
}

TEST_F(FinalStep, DisabledUnderflowIsDecidedBeforeRounding) {
  // 1.5 * 2^-1074 rounds to even, 2^-1073, with UX, FI and FR.
  start(0);
  FP160 v = from_dp(dbits(1.5));
  v.exponent = FP160_BIAS - 1074;
  uint64_t r = 0;
  FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0);
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(fpscr() & (FPS_UX | FPS_FI | FPS_FR), uint64_t(FPS_UX | FPS_FI | FPS_FR));
  // The exact denormal sets neither.
  start(0);
  v = power_of_two(-1074);
  FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(fpscr() & (FPS_UX | FPS_FI), 0u);
  // A tiny value that rounds up to the smallest normal still underflows.
  start(0);
  v = from_dp(0x000FFFFFFFFFFFFFull);
  v.significand_hi |= 0x600;  // just below 2^-1022, guard and round bits set
  // Rounding carries out of the fraction, 0x000FFFFFFFFFFFFF + 1 = 0x0010000000000000, so a
  // tininess test made on the rounded result would miss this underflow.
  FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0);
  EXPECT_EQ(r, 0x0010000000000000ull);
  EXPECT_NE(fpscr() & FPS_UX, 0u);
}

TEST_F(FinalStep, ZeroDivideAndInvalid) {
  // The variable one holds -1.0, which is why the disabled zero divide below expects negative
  // infinity.
  FP160 one = from_dp(dbits(-1.0)), zero = from_dp(0);
  start(FPS_ZE);
  // Seeds FPRF with a known class, so that the check below can tell an untouched field from a
  // rewritten one.
  set_fpscr(FPS_ZE | (uint64_t(FPRF_POS_NORMAL) << 12));
  FP160 v = one;
  FP160_Divide(&v, &zero);
  uint64_t r = 0;
  EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0), 0u);
  EXPECT_EQ((fpscr() & FPS_FPRF) >> 12, FPRF_POS_NORMAL);  // left alone
  EXPECT_NE(fpscr() & FPS_ZX, 0u);
  start(0);
  v = one;
  FP160_Divide(&v, &zero);
  EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0), 1u);
  EXPECT_EQ(r, 0xFFF0000000000000ull);
  EXPECT_EQ((fpscr() & FPS_FPRF) >> 12, FPRF_NEG_INF);
  // Invalid with VE clear: the positive default NaN, even under negation.
  start(0);
  v = zero;
  FP160_Divide(&v, &zero);
  EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 1, 0), 1u);
  EXPECT_EQ(r, 0x7FF8000000000000ull);
  EXPECT_EQ(fpscr() & (FPS_VXZDZ | FPS_VX | FPS_FX), uint64_t(FPS_VXZDZ | FPS_VX | FPS_FX));
  start(FPS_VE);
  v = zero;
  FP160_Divide(&v, &zero);
  EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 0), 0u);
  EXPECT_NE(fpscr() & FPS_FEX, 0u);
}

TEST_F(FinalStep, NegationOfZeroSums) {
  for (uint32_t mode : {0u, 3u}) {
    start(mode);
    FP160 a = from_dp(dbits(1.0)), b = from_dp(dbits(-1.0));
    // The sum is an exact zero whose sign depends on the rounding mode, so the addition gets the
    // same mode as the final step.
    FP160_Add(&a, &b, mode);
    uint64_t r = 0;
    FP_Convert_ExceptionHandler64(&iop, &a, &r, 1, mode);
    EXPECT_EQ(r, mode == 0 ? 0u : 0u) << "mode " << mode;  // +0 stays, -0 becomes +0
  }
  start(0);
  FP160 a = from_dp(dbits(2.0));
  uint64_t r = 0;
  FP_Convert_ExceptionHandler64(&iop, &a, &r, 1, 0);
  EXPECT_EQ(r, dbits(-2.0));
}

TEST_F(FinalStep, UnknownModeLeavesFpscrAndTargetUntouched) {
  // A mode no rounding knows, and a mode the disabled-overflow rule has no result for.
  struct {
    uint32_t mode;
    int exponent;
  } cases[] = {{9, 0}, {0x20, 5}, {7, 1024}, {6, 1024}};
  for (const auto& c : cases) {
    // XE and both RN bits give the register a nonzero value to preserve. The inexact flag set on v
    // gives the handler something to record, so an FPSCR update made before the mode is refused
    // would show.
    start(FPS_XE | FPS_RN);
    FP160 v = power_of_two(c.exponent);
    v.flags |= FP160_INEXACT;
    uint64_t r = 0x1234;
    EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, c.mode), 0u);
    EXPECT_EQ(r, 0x1234u) << "mode " << c.mode;
    EXPECT_EQ(fpscr(), uint64_t(FPS_XE | FPS_RN)) << "mode " << c.mode;
    uint64_t q[2] = {5, 6};
    // Modes 6 and 7 are refused on overflow, so the exponent must exceed the format in hand: 1024
    // would fit a quad, which reaches 16383, hence 20000 here, and 300 below is past a single's
    // 127.
    v = power_of_two(c.exponent == 1024 ? 20000 : c.exponent);
    EXPECT_EQ(FP_Convert_ExceptionHandler128(&iop, &v, q, 0, c.mode), 0u);
    EXPECT_EQ(q[0], 5u);
    EXPECT_EQ(fpscr(), uint64_t(FPS_XE | FPS_RN));
    uint64_t w = 7;
    v = power_of_two(c.exponent == 1024 ? 300 : c.exponent);
    EXPECT_EQ(FP160_Convert_to_32_as_DW(&iop, &v, &w, 0, c.mode), 0u);
    EXPECT_EQ(w, 7u);
    EXPECT_EQ(fpscr(), uint64_t(FPS_XE | FPS_RN));
  }
  // Modes 6 and 7 still round results that do not overflow.
  start(0);
  FP160 v = from_dp(dbits(1.0));
  v.significand_lo = 1;
  uint64_t r = 0;
  EXPECT_EQ(FP_Convert_ExceptionHandler64(&iop, &v, &r, 0, 7), 1u);
  EXPECT_EQ(r, dbits(1.0) + 1);
}

TEST_F(FinalStep, HalfAndEightyBitForms) {
  start(0);
  FP160 v = power_of_two(16);
  uint16_t h = 0;
  FP_Convert_ExceptionHandler16(&iop, &v, &h, 0, 1);
  EXPECT_EQ(h, 0x7BFF);
  uint64_t x[2] = {0, 0};
  start(0);
  v = from_dp(dbits(1.0));
  v.significand_lo = 0x3;  // below the 64-bit precision of the 80-bit form
  FP_Convert_ExceptionHandler80(&iop, &v, x, 0, 2);
  EXPECT_EQ(x[1], 0x3FFF000000000000ull);
  // The 80-bit form has 63 fraction bits, 48 in x[1] and 15 at the top of x[0], so one unit in its
  // last place is bit 49, 0x0002000000000000. Mode 2 rounds up to it.
  EXPECT_EQ(x[0], 0x0002000000000000ull);
  EXPECT_NE(fpscr() & FPS_FR, 0u);
}

}  // namespace

namespace {

std::string captured;
int capture(uint64_t, uint32_t, const char* text) {
  captured += text;
  return 0;
}

TEST(Packing, RefusalsAndSignallingResultsAreReported) {
  FpFixture fx;
  mm_change_print_function(capture, 1);
  captured.clear();
  fx.start(0);
  FP160 v = from_dp(dbits(1.0));
  uint64_t r = 0;
  FP_Convert_ExceptionHandler64(&fx.iop, &v, &r, 0, 12);
  EXPECT_NE(captured.find("FP_Convert_ExceptionHandler(): Unknown rounding mode"),
            std::string::npos)
      << captured;
  captured.clear();
  uint64_t snan = 0x7FF0000000000001ull;
  EXPECT_EQ(micro_DBL_FPRF(&snan, 3), 0u);
  EXPECT_NE(captured.find("micro_DBL_FPRF(): SNaN result"), std::string::npos) << captured;
  captured.clear();
  // GRX is three bits wide, so 7 is its largest value and 9 draws the message and a zero
  // increment.
  EXPECT_EQ(FP_Round_Incr_Fract(0, 0, 0, 9), 0u);
  EXPECT_NE(captured.find("Bad GRX value: 0x9"), std::string::npos) << captured;
  mm_change_print_function(nullptr, 0);
}

TEST(Packing, SingleAndHalfFlushRawAndGraphics) {
  FP160 v = from_dp(dbits(0x1p-140));  // a single-precision denormal
  uint32_t r;
  EXPECT_EQ(FP160_Convert32_rnd_mode(&v, 0, &r, 0), 1u);
  EXPECT_EQ(r, 0x00000200u);
  v = from_dp(dbits(-0x1p-140));
  EXPECT_EQ(FP160_Convert32(&v, 0, 1, 0, 0), 0x80000000u);  // flushed to the zero of its sign
  v = from_dp(dbits(1.0) | 0xFFFFFFFull);
  EXPECT_EQ(FP160_Convert32(&v, 0, 0, 0, 1), 0x3F800000u);  // raw: no rounding
  // A single drops the low 29 fraction bits of a double; 28 of them are set here, so mode 2 rounds
  // up by one unit.
  EXPECT_EQ(FP160_Convert32(&v, 2, 0, 0, 0), 0x3F800001u);
  v = from_dp(0x7FF0000000000000ull);
  EXPECT_EQ(FP160_Convert32(&v, 0, 0, 1, 0), 0x7FFFFFFFu);  // graphics: infinity saturates
  v = from_dp(dbits(0x1p-20));
  EXPECT_EQ(FP160_Convert16H(&v, 0, 0, 0, 0), 0x0010u);
  v = from_dp(dbits(0x1p-20));
  EXPECT_EQ(FP160_Convert16H(&v, 0, 1, 0, 0), 0x0000u);
  uint16_t h;
  v = from_dp(dbits(65504.0));
  EXPECT_EQ(FP160_Convert16_rnd_mode(&v, 0, &h, 0), 0u);
  EXPECT_EQ(h, 0x7BFF);
  // Double packing with exponent wrapping.
  uint64_t d;
  v = from_dp(dbits(1.0));
  // Wrapping keeps the low 11 bits of the biased exponent: 1023 + 2048 = 3071, which packs as 1023
  // again. The last check shows that packing leaves the exponent in v as it was.
  v.exponent += 2048;
  FP160_Convert64(&v, 0, &d, 1);
  EXPECT_EQ(d, dbits(1.0));
  EXPECT_EQ(v.exponent, FP160_BIAS + 2048);
}

}  // namespace

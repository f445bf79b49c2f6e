// The estimate and square-root instructions run as instruction words on a real
// machine: special operands and their FPSCR effects, the square roots against
// the host's correctly rounded ones in every rounding mode, the single-precision
// operand rules, the square-root test, record forms, gates and refusal.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

#include "exec/instr_table.h"
#include "foundation/processor_options.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "support/sim_fixture.h"

namespace {

// Operands and results are handled as raw 64-bit images, so the comparisons tell -0 from +0 and
// see every bit of a NaN. Comparing doubles would miss both: -0 equals +0, and a NaN does not even
// equal itself.
constexpr uint64_t ONE = 0x3FF0000000000000ull;
constexpr uint64_t DNAN = 0x7FF8000000000000ull;
constexpr uint64_t SIGN = 0x8000000000000000ull;
constexpr uint64_t OLD = 0x1234567812345678ull;  // what FRT holds before

// The encoders give the plain forms. A test that wants the record form ORs 1 into the word.
uint32_t FSQRT(int t, int b) { return Encode_Instruction<II_fsqrt>({.frt = t, .frb = b}); }
uint32_t FSQRTS(int t, int b) { return Encode_Instruction<II_fsqrts>({.frt = t, .frb = b}); }
uint32_t FRE(int t, int b) { return Encode_Instruction<II_fre>({.frt = t, .frb = b}); }
uint32_t FRES(int t, int b) { return Encode_Instruction<II_fres>({.frt = t, .frb = b}); }
uint32_t FRSQRTE(int t, int b) { return Encode_Instruction<II_frsqrte>({.frt = t, .frb = b}); }
uint32_t FRSQRTES(int t, int b) { return Encode_Instruction<II_frsqrtes>({.frt = t, .frb = b}); }
uint32_t FTSQRT(int bf, int b) { return Encode_Instruction<II_ftsqrt>({.bf = bf, .frb = b}); }

uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
double dbl(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

// GoogleTest builds a new fixture object for each test, so saved starts empty, while options are
// changed on the processor behind SimMachine::get(). Each change therefore has to be undone in
// TearDown.
struct SqrtInstr : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  std::vector<std::pair<Processor_Option, uint32_t>> saved;

  void SetUp() override {
    sim.reset(true);
    sim.P->estimate_bits = 52;
  }
  void TearDown() override {
    // Undoing in reverse order matters when a test sets one option several times. Settings of
    // false, true, false save the original, then 0, then 1; walking backwards writes the original
    // last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) sim.P->options[it->first] = it->second;
    sim.P->estimate_bits = 52;
  }
  void option(Processor_Option o, bool on) {
    saved.emplace_back(o, sim.P->options[o]);
    sim.P->options[o] = on ? 1 : 0;
  }
  // Runs one instruction with FRB = b, FRT = OLD and the FPSCR given; returns FRT.
  uint64_t run(uint32_t word, uint64_t b, uint64_t fpscr = 0) {
    // The word must name FRT = 1 and FRB = 2, the registers filled here. FPSCR is loaded anew each
    // time, so sticky bits of an earlier run cannot satisfy a later check. The machine keeps its
    // state after the return, which lets callers look at FPSCR and CR. Tests that expect an
    // interrupt call sim.exec themselves, since run reports one as a failure.
    sim.reset(true);
    sim.set_fpscr(fpscr);
    sim.set_fpr(2, b);
    sim.set_fpr(1, OLD);
    sim.exec(word);
    EXPECT_FALSE(sim.interrupted()) << std::hex << word;
    return sim.fpr(1);
  }
  // FPRF is the five-bit result class: 0x11 is a quiet NaN, 0x05 +infinity, 0x02 and 0x12 plus and
  // minus zero, 0x04 a positive normal number.
  uint64_t fprf() const { return (sim.fpscr() >> 12) & 0x1F; }
};

TEST_F(SqrtInstr, DoubleSquareRootSpecialOperands) {
  struct Case {
    // bits_set lists flags that must be on and does not forbid others. An fprf of 0 means the
    // class is not checked, as in the rows where an enabled invalid operation leaves FRT at OLD.
    uint64_t fpscr, b, expect, fprf, bits_set;
  } cases[] = {
      {0, SIGN, SIGN, 0x12, 0},  // -0 stays -0, FPRF -zero
      {0, 0, 0, 0x02, 0},
      {0, 0x7FF0000000000000ull, 0x7FF0000000000000ull, 0x05, 0},
      {0, 0xBFF0000000000000ull, DNAN, 0x11, FPS_VXSQRT | FPS_VX | FPS_FX},
      {FPS_VE, 0xBFF0000000000000ull, OLD, 0, FPS_VXSQRT | FPS_VX | FPS_FX | FPS_FEX},
      {0, 0xFFF0000000000000ull, DNAN, 0x11, FPS_VXSQRT | FPS_VX},
      {FPS_VE, 0xFFF0000000000000ull, OLD, 0, FPS_VXSQRT | FPS_VX},
      {0, 0x7FF0000000000001ull, 0x7FF8000000000001ull, 0x11, FPS_VXSNAN | FPS_VX | FPS_FX},
      {FPS_VE, 0x7FF0000000000001ull, OLD, 0, FPS_VXSNAN | FPS_VX},
      {0, 0xFFF8000000000005ull, 0xFFF8000000000005ull, 0x11,
       0},  // quiet NaN: sign and payload kept
      {0, 0x4010000000000000ull, 0x4000000000000000ull, 0x04, 0},  // exact: no FI
      {0, 1, 0x1E60000000000000ull, 0x04, 0},                      // sqrt(2^-1074) = 2^-537
  };
  for (const Case& c : cases) {
    uint64_t r = run(FSQRT(1, 2), c.b, c.fpscr);
    EXPECT_EQ(r, c.expect) << std::hex << c.b << " fpscr " << c.fpscr;
    if (c.fprf) {
      EXPECT_EQ(fprf(), c.fprf) << std::hex << c.b;
    }
    EXPECT_EQ(sim.fpscr() & c.bits_set, c.bits_set) << std::hex << c.b << " fpscr " << sim.fpscr();
    // No row has an inexact result, so FI and FR must be clear throughout. Even the smallest
    // denormal has an exact root: 2^-537 has the exponent field 1023 - 537 = 486 = 0x1E6.
    EXPECT_EQ(sim.fpscr() & (FPS_FI | FPS_FR), 0u) << std::hex << c.b;
  }
}

// Square roots of positive values against the host's, with FI and FR.
TEST_F(SqrtInstr, SquareRootsAreCorrectlyRoundedInEveryMode) {
  // The fixed seed repeats the same operands on every run.
  std::mt19937_64 rng(12345);
  std::vector<uint64_t> operands = {2,
                                    3,
                                    0x000FFFFFFFFFFFFFull,
                                    0x7FEFFFFFFFFFFFFFull,
                                    0x3FF0000000000001ull,
                                    0x4000000000000000ull,
                                    0x3FB999999999999Aull};
  // The mask clears the sign and the lowest exponent bit. The exponent field is then at most
  // 0x7FE, so no operand is negative, infinite or a NaN.
  for (int i = 0; i < 120; i++) operands.push_back(rng() & 0x7FEFFFFFFFFFFFFFull);
  // The index is the RN value: 0 nearest, 1 toward zero, 2 toward +infinity, 3 toward -infinity.
  // Reordering the array would pair the wrong modes.
  const int host_modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
  for (uint32_t rn = 0; rn < 4; rn++) {
    for (uint64_t b : operands) {
      std::fesetround(host_modes[rn]);
      std::feclearexcept(FE_ALL_EXCEPT);
      // volatile keeps the compiler from working out the root ahead of time, which would ignore
      // the rounding mode and raise no flag.
      volatile double x = dbl(b);
      double expect = std::sqrt(x);
      // The flag must be read before the next line, because narrowing x to float can itself be
      // inexact.
      bool inexact = std::fetestexcept(FE_INEXACT);
      float xf = float(x), expect_f = std::sqrt(xf);
      // The host goes back to nearest before the simulated instruction and the fma check below
      // run.
      std::fesetround(FE_TONEAREST);

      uint64_t r = run(FSQRT(1, 2), b, rn);
      EXPECT_EQ(r, bits(expect)) << std::hex << b << " rn " << rn;
      EXPECT_EQ((sim.fpscr() & FPS_FI) != 0, inexact) << std::hex << b << " rn " << rn;
      EXPECT_EQ((sim.fpscr() & FPS_XX) != 0, inexact) << std::hex << b;
      // FR tells whether rounding increased the root. The sign of expect * expect - x shows it,
      // and fma rounds only once, so the tiny difference is not lost. For x = 2 in nearest mode
      // the root 1.4142135623730951 squares to slightly more than 2, so FR is expected.
      bool up = inexact && std::fma(expect, expect, -x) > 0;
      // For very small x the difference itself could underflow and lose its sign, so FR is
      // compared only above this bound.
      if (x > 1e-250) {
        EXPECT_EQ((sim.fpscr() & FPS_FR) != 0, up) << std::hex << b << " rn " << rn;
      }

      // fsqrts on the value rounded to single
      uint64_t bs = bits(double(xf));
      // Widening xf to double is exact, so the operand is always a single value. Where x exceeds
      // the single range, xf is infinity or the largest finite single, depending on the mode.
      r = run(FSQRTS(1, 2), bs, rn);
      EXPECT_EQ(r, bits(double(expect_f))) << std::hex << bs << " rn " << rn;
    }
  }
}

TEST_F(SqrtInstr, SingleSquareRootOperandRules) {
  // A signalling NaN is quieted and cut to single precision.
  EXPECT_EQ(run(FSQRTS(1, 2), 0x7FF0000000000001ull), DNAN);
  EXPECT_TRUE(sim.fpscr() & FPS_VXSNAN);
  EXPECT_EQ(fprf(), 0x11u);
  EXPECT_EQ(run(FSQRTS(1, 2), 0xBFF0000000000000ull), DNAN);
  EXPECT_TRUE(sim.fpscr() & FPS_VXSQRT);
  // Overflowing roots round to infinity.
  EXPECT_EQ(run(FSQRTS(1, 2), 0x7FEFFFFFFFFFFFFFull), 0x7FF0000000000000ull);
  // The root is about 2^512, while finite single values end just below 2^128.
  EXPECT_TRUE(sim.fpscr() & FPS_OX);

  // Under the round-trip rule 2^-1000 cannot enter a single-precision operation.
  option(PO_SP_OPS_CAN_HANDLE_DP_INPUTS, false);
  option(PO_SP_DETERMINED_BY_EXPONENT, false);
  option(PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN, false);
  option(PO_SP_Check_First_In_Mixed_Precision, false);
  // The exponent field is 23. 2^-1000 lies far below 2^-149, the smallest single denormal.
  uint64_t tiny = uint64_t(1023 - 1000) << 52;
  EXPECT_EQ(run(FSQRTS(1, 2), tiny, FPS_FR | FPS_FI), OLD);
  EXPECT_EQ(sim.fpscr(), 0u);  // only FR and FI cleared
  // The same operand now gives the default NaN instead of leaving FRT alone, yet without any
  // invalid-operation flag.
  option(PO_SP_Check_First_In_Mixed_Precision, true);
  EXPECT_EQ(run(FSQRTS(1, 2), tiny), DNAN);
  EXPECT_EQ(sim.fpscr() & (FPS_VX | FPS_VXSQRT | FPS_VXSNAN), 0u);
  // The check comes before the special operands but lets NaNs through.
  EXPECT_EQ(run(FSQRTS(1, 2), 0x7FF8000000000123ull), DNAN);
  option(PO_SP_Check_First_In_Mixed_Precision, false);
  option(PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN, true);
  EXPECT_EQ(run(FSQRTS(1, 2), tiny), DNAN);
  EXPECT_EQ(fprf(), 0x11u);
}

TEST_F(SqrtInstr, SingleSquareRootNonIeeeFlush) {
  // The option alone does not flush; the NI bit in FPSCR must be on too. 2^-130 is below 2^-126,
  // the smallest normal single, but still representable as a denormal, so without NI it arrives
  // exactly.
  option(PO_SUPPORT_NON_IEEE_MODE, true);
  option(PO_NI_SQUASH_DENORM_OUTPUT, true);
  uint64_t b = uint64_t(1023 - 260) << 52;  // sqrt = 2^-130, a single denormal
  EXPECT_EQ(run(FSQRTS(1, 2), b, FPS_NI), 0u);
  EXPECT_EQ(run(FSQRTS(1, 2), b, 0), uint64_t(1023 - 130) << 52);
}

// In every row the first CR bit is 1 and the last 0. The second marks zero, infinity and
// denormals; the third marks those as well as negative operands, NaNs and very small exponents.
TEST_F(SqrtInstr, SquareRootTest) {
  struct Case {
    uint64_t b;
    uint32_t cr;
  } cases[] = {
      {0xC010000000000000ull, 0b1010},  // -4.0
      {uint64_t(23) << 52, 0b1010},     // 2^-1000, biased exponent 23
      {uint64_t(54) << 52, 0b1000},     // biased exponent 54
      {0x0000000000000010ull, 0b1110},  // denormal
      {0, 0b1110},                      // +0
      {0xFFF0000000000000ull, 0b1110},  // -Inf
      {0x7FF8000000000000ull, 0b1010},  // NaN
      {0x4010000000000000ull, 0b1000},  // 4.0
  };
  for (const Case& c : cases) {
    sim.reset(true);
    // CR starts as all ones so that a write outside field 3, the bits 0x000F0000, would show.
    // FPSCR starts with the five exception enables on, and must come back unchanged even for a NaN
    // or a negative operand.
    sim.set_cr(0xFFFFFFFF);
    sim.set_fpscr(0xF8);
    sim.set_fpr(2, c.b);
    sim.exec(FTSQRT(3, 2));
    EXPECT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.cr_field(3), c.cr) << std::hex << c.b;
    EXPECT_EQ(sim.cr() & ~0x000F0000u, 0xFFF0FFFFu);
    EXPECT_EQ(sim.fpscr(), 0xF8u);
  }
}

TEST_F(SqrtInstr, EstimatesThroughTheInstructions) {
  // The default processor's estimators: a 20-bit truncated estimate.
  EXPECT_EQ(run(FRE(1, 2), ONE), 0x3FEFFFC000000000ull);
  // Both estimates of 1.0 fall just short of it: fre gives 1 - 2^-15 and frsqrte 1 - 2^-16.
  EXPECT_EQ(run(FRSQRTE(1, 2), ONE), 0x3FEFFFE000000000ull);
  uint64_t r = run(FRES(1, 2), 0x4008000000000000ull);  // 3.0
  EXPECT_NEAR(dbl(r), 1.0 / 3, 1.0 / 3 / 16384);
  // A double has 52 fraction bits and a single 23, so a single-precision result leaves the low 29
  // bits zero.
  EXPECT_EQ(r & 0x1FFFFFFF, 0u);
  EXPECT_EQ(fprf(), 0x04u);
  r = run(FRSQRTES(1, 2), 0x4008000000000000ull);
  EXPECT_NEAR(dbl(r), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0) / 16384);
  EXPECT_EQ(r & 0x1FFFFFFF, 0u);

  // Zero divide and invalid operations, disabled and enabled.
  EXPECT_EQ(run(FRE(1, 2), SIGN), 0xFFF0000000000000ull);
  EXPECT_TRUE(sim.fpscr() & FPS_ZX);
  EXPECT_EQ(run(FRE(1, 2), 0, FPS_ZE), OLD);
  EXPECT_TRUE(sim.fpscr() & FPS_FEX);
  EXPECT_EQ(run(FRSQRTE(1, 2), 0xC010000000000000ull), DNAN);
  EXPECT_TRUE(sim.fpscr() & FPS_VXSQRT);
  EXPECT_TRUE(sim.fpscr() & FPS_VX);
  EXPECT_EQ(run(FRSQRTE(1, 2), 0xC010000000000000ull, FPS_VE), OLD);
  EXPECT_TRUE(sim.fpscr() & FPS_FEX);
  EXPECT_EQ(run(FRSQRTES(1, 2), 0x7FF0000000000000ull), 0u);
  // The exponent field 0x47F is 1023 + 128, one above the largest single exponent.
  EXPECT_EQ(run(FRES(1, 2), 0x47F0000000000000ull), 0u);  // 2^128 counts as infinite
}

TEST_F(SqrtInstr, ReciprocalEstimateLeavesXXAlone) {
  for (uint64_t xx : {uint64_t(0), uint64_t(FPS_XX)}) {
    for (uint64_t b :
         {ONE, uint64_t(0x4008000000000000ull), uint64_t(1), uint64_t(0x7FEFFFFFFFFFFFFFull)}) {
      // FI and FR go in set, so finding them clear proves that fre cleared them. XX is tried both
      // ways to show it is neither set nor reset. Operand 1 is the smallest denormal, whose
      // reciprocal overflows, and the last operand is the largest finite double.
      run(FRE(1, 2), b, xx | FPS_FI | FPS_FR);
      EXPECT_EQ(sim.fpscr() & FPS_XX, xx) << std::hex << b;
      EXPECT_EQ(sim.fpscr() & (FPS_FI | FPS_FR), 0u) << std::hex << b;
      run(FRES(1, 2), b, xx);
      EXPECT_EQ(sim.fpscr() & FPS_XX, xx) << std::hex << b;
    }
  }
}

TEST_F(SqrtInstr, RecordFormsCopyCR1) {
  struct Case {
    uint32_t word;
    uint64_t b;
    uint32_t cr1;
  } cases[] = {
      {FRE(1, 2) | 1, 0, 0b1000},  // fre. shares its routine: ZX gives FX
      {FRE(1, 2) | 1, ONE, 0b0000},
      {FRES(1, 2) | 1, SIGN, 0b1000},
      {FRSQRTE(1, 2) | 1, 0xBFF0000000000000ull, 0b1010},  // FX and VX
      {FRSQRTES(1, 2) | 1, 0xBFF0000000000000ull, 0b1010},
      {FSQRT(1, 2) | 1, 0xBFF0000000000000ull, 0b1010},
      {FSQRTS(1, 2) | 1, 0x4000000000000000ull, 0b1000},  // inexact: XX gives FX
  };
  // CR1 receives FX, FEX, VX and OX in that order. run loads FPSCR with 0 here, so no exception is
  // enabled and FEX stays 0 even for the invalid operations.
  for (const Case& c : cases) {
    run(c.word, c.b);
    EXPECT_EQ(sim.cr_field(1), c.cr1) << std::hex << c.word << " " << c.b;
  }
  // The forms without the record bit leave CR alone.
  run(FRE(1, 2), 0);
  EXPECT_EQ(sim.cr(), 0u);
}

TEST_F(SqrtInstr, SingleEstimatesOfOperandsOutsideSingle) {
  option(PO_SP_OPS_CAN_HANDLE_DP_INPUTS, false);
  option(PO_SP_DETERMINED_BY_EXPONENT, false);
  option(PO_SQUISH_DP_INTO_SP, false);
  option(PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN, false);
  uint64_t odd = 0x3FF0000000000001ull;  // 1 + 2^-52: not a single value
  EXPECT_EQ(run(FRES(1, 2), odd, FPS_FI), OLD);
  // Here FPSCR stays wholly as it was, FI included, whereas fsqrts above clears FR and FI when it
  // refuses an operand.
  EXPECT_EQ(sim.fpscr(), uint64_t(FPS_FI));
  EXPECT_EQ(run(FRSQRTES(1, 2), odd, FPS_FI), OLD);
  EXPECT_EQ(sim.fpscr(), uint64_t(FPS_FI));
  option(PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN, true);
  EXPECT_EQ(run(FRES(1, 2), odd, FPS_FI), DNAN);
  EXPECT_EQ(fprf(), 0x11u);
  EXPECT_EQ(sim.fpscr() & FPS_FI, 0u);
  EXPECT_EQ(run(FRSQRTES(1, 2), odd, FPS_FI), DNAN);
  EXPECT_EQ(fprf(), 0x11u);
  // Squeezing keeps the sign, the low 8 exponent bits and the top 23 fraction
  // bits: 2^200 (field 0x4C7) enters as 2^72.
  option(PO_SQUISH_DP_INTO_SP, true);
  // The field 0x4C7 keeps its low byte 0xC7 = 199, and 199 - 127 = 72 in single-precision bias.
  // Each run resets the machine, so the order in which the two are evaluated does not matter.
  EXPECT_EQ(run(FRES(1, 2), uint64_t(1023 + 200) << 52),
            run(FRES(1, 2), uint64_t(1023 + 72) << 52));
}

TEST_F(SqrtInstr, EstimatePrecisionSetting) {
  // 1/3 and 1/sqrt(3) have endless binary fractions, so zeros in the low bits come from the
  // limited width and not from an exact result. TearDown puts 52 back.
  sim.P->estimate_bits = 11;
  EXPECT_EQ(run(FRE(1, 2), 0x4008000000000000ull) & 0xFFFFFFFFFFull, 0u);
  uint64_t r = run(FRSQRTE(1, 2), 0x4008000000000000ull);
  EXPECT_EQ(r & 0xFFFFFFFFFFull, 0u);
  // A zero result would pass the mask check as well, so it is ruled out here.
  EXPECT_NE(r, 0u);
}

TEST_F(SqrtInstr, GatesAndAvailability) {
  // fre needs its own option besides the graphics instructions.
  option(PO_FP_FRE_SUPPORTED, false);
  option(PO_STOP_ON_ILLEGAL_INSTRUCTION, false);
  sim.reset(true);
  sim.set_fpr(1, OLD);
  sim.exec(FRE(1, 2));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(1), OLD);
  // Floating point switched off in the MSR.
  sim.reset(true);
  // fsqrt is used for this part because the fre option is still off and would refuse fre for
  // another reason. Vector 0x800 is the floating-point unavailable interrupt.
  sim.set_msr(sim.msr() & ~SimMachine::MSR_FP);
  sim.set_fpr(1, OLD);
  sim.exec(FSQRT(1, 2));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x800u);
  EXPECT_EQ(sim.fpr(1), OLD);
}

TEST_F(SqrtInstr, ModelsWithoutTheOptionalInstructionsRefuseThem) {
  option(PO_OPTIONAL_FLOATING_POINT_SUPPORTED, false);
  option(PO_STOP_ON_ILLEGAL_INSTRUCTION, false);
  for (uint32_t word :
       {FRE(1, 2), FRES(1, 2), FRSQRTE(1, 2), FRSQRTES(1, 2), FSQRT(1, 2), FSQRTS(1, 2)}) {
    sim.reset(true);
    sim.set_fpr(1, OLD);
    // 1.0 is an ordinary operand for all six instructions, so the interrupt can come only from the
    // refusal.
    sim.set_fpr(2, ONE);
    sim.exec(word);
    EXPECT_TRUE(sim.interrupted()) << std::hex << word;
    EXPECT_EQ(sim.fpr(1), OLD) << std::hex << word;
  }
  // ftsqrt is not among them.
  sim.reset(true);
  sim.set_fpr(2, ONE);
  sim.exec(FTSQRT(0, 2));
  EXPECT_FALSE(sim.interrupted());
}

TEST_F(SqrtInstr, ModelsWhoseEstimatesReportOverflowWidenTheMask) {
  // rec refers to the global instruction table, so the widened mask would outlive this test.
  // TearDown restores only options and estimate_bits, hence the copy here and the write-back at
  // the end. The checks are EXPECT and not ASSERT, so a failure still reaches that write-back.
  InstrInfo& rec = instruction_info_table[II_frsqrtes];
  uint32_t mask = rec.fpscr_mask;
  option(PO_DROSSEL_RECIP_SQRT_EST_SET_UX_OX, true);
  // 2^-300: the single estimate (about 2^150) overflows and OX now shows.
  run(FRSQRTES(1, 2), uint64_t(1023 - 300) << 52);
  EXPECT_TRUE(sim.fpscr() & FPS_OX);
  EXPECT_EQ(rec.fpscr_mask, mask | FPS_OX | FPS_UX);
  rec.fpscr_mask = mask;
}

}  // namespace

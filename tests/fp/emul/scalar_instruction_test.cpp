// Single-precision arithmetic, integer conversions, rounding, compares and the
// graphics estimates of the classic floating-point instructions, run as
// instruction words on a whole machine. The processor options that choose
// between model behaviours are switched per case.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "exec/instr_table.h"
#include "exec/iop_pool.h"
#include "foundation/processor_options.h"
#include "fp/fp160.h"
#include "fp/fp_micro.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t ONE = 0x3FF0000000000000ull, TWO = 0x4000000000000000ull,
                   QNAN = 0x7FF8000000000000ull;
constexpr uint64_t SENTINEL = 0x0123456789ABCDEFull;

// Exponent field e, fraction f of a double.
constexpr uint64_t dbl(uint64_t e, uint64_t f = 0, bool neg = false) {
  return (neg ? 0x8000000000000000ull : 0) | e << 52 | f;
}

// The options these tests switch, restored after each test.
const Processor_Option kTouched[] = {PO_SP_OPS_CAN_HANDLE_DP_INPUTS,
                                     PO_SP_DETERMINED_BY_EXPONENT,
                                     PO_SQUISH_DP_INTO_SP,
                                     PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN,
                                     PO_SUPPORT_NON_IEEE_MODE,
                                     PO_NI_SQUASH_DENORM_OUTPUT,
                                     PO_SET_FPRF_NEGATIVE_FOR_OVER_OR_UNDER_FLOW,
                                     PO_FCTIW_SETS_RT0_31,
                                     PO_FCTIW_SETS_RT1_31,
                                     PO_FCTIW_DOUBLES,
                                     PO_FCTID_SETS_FPRF_ZERO,
                                     PO_FCFID_SUPPORTED};

class ScalarFp : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();
  uint8_t saved[sizeof kTouched / sizeof kTouched[0]];

  void SetUp() override {
    sim.reset(true);
    for (size_t i = 0; i < sizeof kTouched / sizeof kTouched[0]; i++)
      saved[i] = sim.P->options[kTouched[i]];
  }
  void TearDown() override {
    for (size_t i = 0; i < sizeof kTouched / sizeof kTouched[0]; i++)
      sim.P->options[kTouched[i]] = saved[i];
  }
  void option(Processor_Option o, bool on) { sim.P->options[o] = on ? 1 : 0; }
  // Single-precision operand rules: 0 every input accepted, 1 round trip, 2 by exponent.
  void sp_rule(int rule) {
    option(PO_SP_OPS_CAN_HANDLE_DP_INPUTS, rule == 0);
    option(PO_SP_DETERMINED_BY_EXPONENT, rule == 2);
  }
  void fctiw_option(Processor_Option o) {
    option(PO_FCTIW_SETS_RT0_31, o == PO_FCTIW_SETS_RT0_31);
    option(PO_FCTIW_SETS_RT1_31, o == PO_FCTIW_SETS_RT1_31);
    option(PO_FCTIW_DOUBLES, o == PO_FCTIW_DOUBLES);
  }
  uint64_t fprf() const { return sim.fpscr() & FPS_FPRF; }
};

TEST_F(ScalarFp, SingleOperandRules) {
  struct Case {
    int rule;
    uint64_t bits;
    int expect;
  } cases[] = {
      {1, ONE, 1},
      {1, ONE | (uint64_t(1) << 22), 0},  // 1 + 2^-30: low fraction bits set
      {1, dbl(1023 - 149), 1},            // smallest single denormal
      {1, 0x7FF8000000000001ull, 0},      // NaN payload below the single fraction
      {1, dbl(1023 + 128), 0},            // 2^128
      {2, dbl(1023 + 127), 1},            // 2^127
      {2, ONE | (uint64_t(1) << 22), 1},  // fraction not looked at
      {2, dbl(1023 + 128), 0},            // 2^128
      {2, dbl(1023 - 150), 0},            // 2^-150
      {2, dbl(0, 1), 0},                  // a double denormal
      {2, 0x7FF8000000000001ull, 1},      // NaN, infinity and zero always enter
      {2, 0x8000000000000000ull, 1},
      {0, dbl(1023 + 300), 1},
  };
  for (const Case& c : cases) {
    sp_rule(c.rule);
    EXPECT_EQ(Representable_As_Single_FP(sim.T, c.bits), c.expect)
        << c.rule << " " << std::hex << c.bits;
  }
}

TEST_F(ScalarFp, TwoOperandFormWithOperandsThatMayNotEnter) {
  uint64_t odd = ONE | (uint64_t(1) << 22);  // 1 + 2^-30
  struct Case {
    bool default_nan;
    uint64_t b;
    uint64_t expect;  // SENTINEL: FRT unchanged
    uint64_t fpscr;   // expected FPSCR after the instruction
  } cases[] = {
      {false, ONE, SENTINEL, 0},  // nothing written, FPSCR unchanged
      {true, 0x7FF800001FFFFFFFull, 0x7FF8000000000000ull,
       0x11000},  // FRB's NaN, low 29 bits cleared
      {true, 0x7FF4000020000000ull, 0x7FFC000020000000ull, FPS_FX | FPS_VX | FPS_VXSNAN | 0x11000},
      {true, ONE, QNAN, 0x11000},  // default NaN, no invalid bit
  };
  for (const Case& c : cases) {
    sim.reset(true);
    sp_rule(1);
    option(PO_SQUISH_DP_INTO_SP, false);
    option(PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN, c.default_nan);
    sim.set_fpr(1, odd);
    sim.set_fpr(2, c.b);
    sim.set_fpr(3, SENTINEL);
    sim.exec(Encode_Instruction<II_fadds>({.frt = 3, .fra = 1, .frb = 2}));
    EXPECT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.fpr(3), c.expect) << std::hex << c.b;
    EXPECT_EQ(sim.fpscr(), c.fpscr) << std::hex << c.b;
  }
}

TEST_F(ScalarFp, FusedFormSqueezesOrRoundsFRA) {
  // Squeezing: FRA = 2^200 becomes the single pattern of its low 8 exponent bits.
  sp_rule(1);
  option(PO_SQUISH_DP_INTO_SP, true);
  sim.set_fpr(1, dbl(1023 + 200));
  sim.set_fpr(2, ONE);
  sim.set_fpr(4, 0);
  sim.exec(Encode_Instruction<II_fmadds>(
      {.frt = 3, .fra = 1, .frb = 4, .frc = 2}));  // fmadds f3,f1,f2,f4
  uint64_t squeezed = ConvSPtoDP(Make_DP_Fit_in_SP(dbl(1023 + 200)));
  EXPECT_EQ(sim.fpr(3), squeezed);
  EXPECT_NE(sim.fpr(3), dbl(1023 + 200));

  // No squeezing and no default NaN: FRA = 2^300 is rounded to single for the
  // FPSCR only; with OE set the overflow is enabled.
  sim.reset(true);
  sp_rule(1);
  option(PO_SQUISH_DP_INTO_SP, false);
  option(PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN, false);
  sim.set_fpscr(FPS_OE);
  sim.set_fpr(1, dbl(1023 + 300));
  sim.set_fpr(2, ONE);
  sim.set_fpr(4, 0);
  sim.set_fpr(3, SENTINEL);
  sim.exec(Encode_Instruction<II_fmadds>({.frt = 3, .fra = 1, .frb = 4, .frc = 2}));
  EXPECT_FALSE(sim.interrupted());  // MSR[FE0] and MSR[FE1] clear
  EXPECT_EQ(sim.fpr(3), SENTINEL);
  EXPECT_TRUE(sim.fpscr() & FPS_OX);
  EXPECT_TRUE(sim.fpscr() & FPS_FEX);

  // The same with MSR[FE0] set takes the floating-point enabled program interrupt.
  sim.reset(true);
  sp_rule(1);
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0);
  sim.set_fpscr(FPS_OE);
  sim.set_fpr(1, dbl(1023 + 300));
  sim.set_fpr(2, ONE);
  sim.set_fpr(4, 0);
  sim.exec(Encode_Instruction<II_fmadds>({.frt = 3, .fra = 1, .frb = 4, .frc = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x700u);
}

TEST_F(ScalarFp, NegatedFusedSingle) {
  // A rounded +0 is written as -0 with FPRF -zero.
  sim.set_fpr(1, TWO);
  sim.set_fpr(2, 0x4008000000000000ull);  // 3
  sim.set_fpr(4, 0xC018000000000000ull);  // -6
  sim.exec(Encode_Instruction<II_fnmadds>({.frt = 3, .fra = 1, .frb = 4, .frc = 2}));
  EXPECT_EQ(sim.fpr(3), 0x8000000000000000ull);
  EXPECT_EQ(fprf(), 0x12000u);

  // Enabled overflow: the negated exponent-adjusted value, FPRF -normal.
  sim.reset(true);
  option(PO_SET_FPRF_NEGATIVE_FOR_OVER_OR_UNDER_FLOW, true);
  sim.set_fpscr(FPS_OE);
  sim.set_fpr(1, dbl(1023 + 100));
  sim.set_fpr(2, dbl(1023 + 100));
  sim.set_fpr(4, 0);
  sim.exec(Encode_Instruction<II_fnmadds>({.frt = 3, .fra = 1, .frb = 4, .frc = 2}));
  EXPECT_EQ(sim.fpr(3), dbl(1023 + 8, 0, true));  // -(2^200 / 2^192)
  EXPECT_EQ(fprf(), 0x8000u);
  EXPECT_TRUE(sim.fpscr() & FPS_OX);
}

TEST_F(ScalarFp, NonIEEEModeFlushesSingleDenormalResults) {
  uint64_t tiny = dbl(1023 - 130);  // 2^-130, a single denormal
  struct Case {
    uint32_t word;
    uint64_t a, c, b;
    uint64_t expect, fprf;
  } cases[] = {
      // fadds: written as +0, FPRF keeps the class of the unflushed value (+denormal).
      {Encode_Instruction<II_fadds>({.frt = 3, .fra = 1, .frb = 2}), tiny, 0, 0, 0, 0x14000},
      // fnmadds of -2^-130: the negated +2^-130 is flushed before FPRF (+zero).
      {Encode_Instruction<II_fnmadds>({.frt = 3, .fra = 1, .frb = 2, .frc = 4}), tiny,
       0x8000000000000000ull | ONE, 0, 0, 0x2000},
  };
  for (const Case& c : cases) {
    sim.reset(true);
    option(PO_SUPPORT_NON_IEEE_MODE, true);
    option(PO_NI_SQUASH_DENORM_OUTPUT, true);
    sim.set_fpscr(FPS_NI);
    sim.set_fpr(1, c.a);
    sim.set_fpr(4, c.c);
    sim.set_fpr(2, c.b);
    sim.set_fpr(3, SENTINEL);
    sim.exec(c.word);
    EXPECT_EQ(sim.fpr(3), c.expect) << std::hex << c.word;
    EXPECT_EQ(fprf(), c.fprf) << std::hex << c.word;
  }
}

TEST_F(ScalarFp, WordConversionHighWordByModel) {
  uint64_t two_half = 0x4004000000000000ull, minus_three = 0xC008000000000000ull;
  struct Case {
    Processor_Option option;  // PO_FCTID_SETS_FPRF_ZERO stands for "none of the three"
    uint64_t b, expect;
  } cases[] = {
      {PO_FCTID_SETS_FPRF_ZERO, two_half, 2},
      {PO_FCTIW_SETS_RT0_31, two_half, 0xFFF8000000000002ull},
      {PO_FCTIW_DOUBLES, two_half, 0x0000000200000002ull},
      {PO_FCTIW_SETS_RT1_31, minus_three, 0x7FF80000FFFFFFFDull},
      {PO_FCTID_SETS_FPRF_ZERO, minus_three, 0xFFFFFFFFFFFFFFFDull},
      {PO_FCTID_SETS_FPRF_ZERO, QNAN, 0x0000000080000000ull},
  };
  for (const Case& c : cases) {
    sim.reset(true);
    fctiw_option(c.option);
    sim.set_fpr(2, c.b);
    sim.exec(Encode_Instruction<II_fctiw>({.frt = 3, .frb = 2}));
    EXPECT_EQ(sim.fpr(3), c.expect) << std::hex << c.b;
  }
}

TEST_F(ScalarFp, IntegerConversionFPRFAndEnabledInvalid) {
  // The option clears FPRF even for an exact result; without it FPRF stays.
  for (bool clears : {true, false}) {
    sim.reset(true);
    option(PO_FCTID_SETS_FPRF_ZERO, clears);
    sim.set_fpscr(0x8000);  // -normal from an earlier instruction
    sim.set_fpr(2, TWO);
    sim.exec(Encode_Instruction<II_fctid>({.frt = 3, .frb = 2}));
    EXPECT_EQ(sim.fpr(3), 2u);
    EXPECT_EQ(fprf(), clears ? 0u : 0x8000u);
  }
  // An invalid conversion with VE set: nothing written, FPRF untouched.
  sim.reset(true);
  option(PO_FCTID_SETS_FPRF_ZERO, true);
  sim.set_fpscr(FPS_VE | 0x4000);
  sim.set_fpr(2, QNAN);
  sim.set_fpr(3, SENTINEL);
  sim.exec(Encode_Instruction<II_fctid>({.frt = 3, .frb = 2}));
  EXPECT_EQ(sim.fpr(3), SENTINEL);
  EXPECT_EQ(fprf(), 0x4000u);
  EXPECT_TRUE(sim.fpscr() & FPS_VXCVI);
}

TEST_F(ScalarFp, RepresentationTags) {
  struct Case {
    uint32_t word;
    representation_e before, after;
  } cases[] = {
      {Encode_Instruction<II_fctid>({.frt = 3, .frb = 2}), ER_none, ER_integer},
      {Encode_Instruction<II_fctidu>({.frt = 3, .frb = 2}), ER_none, ER_double_float},
      {Encode_Instruction<II_frsp>({.frt = 3, .frb = 2}), ER_none, ER_single_float},
      {Encode_Instruction<II_friz>({.frt = 3, .frb = 2}), ER_integer, ER_integer},  // left alone
      {Encode_Instruction<II_fadds>({.frt = 3, .fra = 2, .frb = 2}), ER_none, ER_single_float},
  };
  for (const Case& c : cases) {
    sim.reset(true);
    sim.set_fpr(2, ONE);
    sim.T->xx_vsxr[3].representation = c.before;
    sim.exec(c.word);
    EXPECT_EQ(sim.T->xx_vsxr[3].representation, c.after) << std::hex << c.word;
  }
}

TEST_F(ScalarFp, RoundToIntegralLeavesFRFIAndXX) {
  struct Case {
    uint32_t word;
    uint64_t b, expect;
  } cases[] = {
      {Encode_Instruction<II_frin>({.frt = 3, .frb = 2}), 0x4004000000000000ull,
       0x4008000000000000ull},  // 2.5 -> 3
      {Encode_Instruction<II_friz>({.frt = 3, .frb = 2}), 0xC004000000000000ull,
       0xC000000000000000ull},  // -2.5 -> -2
      {Encode_Instruction<II_frip>({.frt = 3, .frb = 2}), 0xBFE0000000000000ull,
       0x8000000000000000ull},  // -0.5 -> -0
      {Encode_Instruction<II_frim>({.frt = 3, .frb = 2}), 0x3FE0000000000000ull,
       0x0000000000000000ull},  // 0.5 -> +0
  };
  for (const Case& c : cases) {
    for (uint64_t xx : {uint64_t(0), uint64_t(FPS_XX | FPS_FX)}) {
      sim.reset(true);
      sim.set_fpscr(xx | FPS_FR | FPS_FI);
      sim.set_fpr(2, c.b);
      sim.exec(c.word);
      EXPECT_EQ(sim.fpr(3), c.expect) << std::hex << c.word;
      EXPECT_EQ(sim.fpscr() & (FPS_FR | FPS_FI), 0u);
      EXPECT_EQ(sim.fpscr() & FPS_XX, xx & FPS_XX);
    }
  }
  // A signalling NaN with VE set: VXSNAN, no write.
  sim.reset(true);
  sim.set_fpscr(FPS_VE);
  sim.set_fpr(2, 0x7FF4000000000000ull);
  sim.set_fpr(3, SENTINEL);
  sim.exec(Encode_Instruction<II_frin>({.frt = 3, .frb = 2}));
  EXPECT_EQ(sim.fpr(3), SENTINEL);
  EXPECT_TRUE(sim.fpscr() & FPS_VXSNAN);
}

TEST_F(ScalarFp, OrderedCompareOfSignallingNaN) {
  for (bool ve : {false, true}) {
    sim.reset(true);
    sim.set_fpscr(ve ? FPS_VE : 0);
    sim.set_fpr(1, 0x7FF4000000000000ull);
    sim.set_fpr(2, ONE);
    sim.exec(Encode_Instruction<II_fcmpo>({.bf = 5, .fra = 1, .frb = 2}));
    EXPECT_EQ(sim.cr_field(5), 1u);
    EXPECT_TRUE(sim.fpscr() & FPS_VXSNAN);
    EXPECT_EQ((sim.fpscr() & FPS_VXVC) != 0, !ve);
  }
  // The unordered compare of a quiet NaN sets nothing but FPCC.
  sim.reset(true);
  sim.set_fpr(1, QNAN);
  sim.set_fpr(2, ONE);
  sim.exec(Encode_Instruction<II_fcmpu>({.bf = 7, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.cr_field(7), 1u);
  EXPECT_EQ(sim.fpscr(), 0x1000u);
}

// FR and the single-precision classes of FPRF, which the guest programs do not compare.
TEST_F(ScalarFp, RoundedUpResultsAndSingleClasses) {
  struct Case {
    uint32_t word;
    uint64_t rn, b;
    uint64_t expect, mask, bits;
  } cases[] = {
      // 1 + 0.1f rounds up in single precision.
      {Encode_Instruction<II_fadds>({.frt = 3, .fra = 2, .frb = 4}), 0, 0x3FB99999A0000000ull,
       0x3FF19999A0000000ull, FPS_FR | FPS_FI, FPS_FR | FPS_FI},
      // 2^24 + 3 rounds up to 2^24 + 4, 2^24 + 1 down to 2^24 (ties to even).
      {Encode_Instruction<II_fcfids>({.frt = 3, .frb = 2}), 0, (1ull << 24) + 3,
       0x4170000040000000ull, FPS_FR | FPS_FI | FPS_XX, FPS_FR | FPS_FI | FPS_XX},
      {Encode_Instruction<II_fcfids>({.frt = 3, .frb = 2}), 0, (1ull << 24) + 1,
       0x4170000000000000ull, FPS_FR | FPS_FI | FPS_XX, FPS_FI | FPS_XX},
      // fctiw: 2.7 rounds up to 3, 2.5 down to 2.
      {Encode_Instruction<II_fctiw>({.frt = 3, .frb = 2}), 0, 0x4005999999999999ull, 3,
       FPS_FR | FPS_FI, FPS_FR | FPS_FI},
      {Encode_Instruction<II_fctiw>({.frt = 3, .frb = 2}), 0, 0x4004000000000000ull, 2,
       FPS_FR | FPS_FI, FPS_FI},
      // frsp of 1e-50 toward +Inf: the smallest single denormal, FPRF +denormal.
      {Encode_Instruction<II_frsp>({.frt = 3, .frb = 2}), 2, 0x358DEE7A4AD4B81Full,
       0x36A0000000000000ull, FPS_FPRF | FPS_UX | FPS_FR | FPS_FI,
       0x14000 | FPS_UX | FPS_FR | FPS_FI},
  };
  for (const Case& c : cases) {
    sim.reset(true);
    fctiw_option(PO_FCTID_SETS_FPRF_ZERO);  // the low word alone
    sim.set_fpscr(c.rn);
    sim.set_fpr(2, c.b);
    sim.set_fpr(4, ONE);
    sim.exec(c.word);
    EXPECT_EQ(sim.fpr(3), c.expect) << std::hex << c.word << " " << c.b;
    EXPECT_EQ(sim.fpscr() & c.mask, c.bits) << std::hex << c.word << " " << c.b;
  }
}

TEST_F(ScalarFp, ConversionGateFollowsItsOption) {
  option(PO_FCFID_SUPPORTED, false);
  sim.set_fpr(2, 5);
  sim.set_fpr(3, SENTINEL);
  sim.exec(Encode_Instruction<II_fcfidu>({.frt = 3, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(3), SENTINEL);
  sim.reset(true);
  option(PO_FCFID_SUPPORTED, true);
  sim.set_fpr(2, 5);
  sim.exec(Encode_Instruction<II_fcfidu>({.frt = 3, .frb = 2}));
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.fpr(3), 0x4014000000000000ull);
}

// The graphics estimates have no instruction word of their own here: their
// emulation routines run on a record built for them.
class GraphicsEstimate : public ScalarFp {
 protected:
  IOPDesc iop{};
  uint64_t run(int (*emul)(IOPDesc*), InstrIndex record, uint64_t b) {
    INITIAL_IOP(&iop, sim.T);
    iop.instinfo = &instruction_info_table[record];
    iop.instbody = Encode_Operands(OperandValues<IPR_frt_6_5_frb_16_5>{.frt = 3, .frb = 2});
    sim.set_fpr(2, b);
    sim.set_fpr(3, SENTINEL);
    EXPECT_EQ(emul(&iop), 1);
    EXPECT_FALSE(iop.fpscr_is_cached);
    return sim.fpr(3);
  }
};

TEST_F(GraphicsEstimate, ExponentEstimate) {
  struct Case {
    uint64_t b;
    uint32_t expect;
  } cases[] = {
      {0x3FE0000000000000ull, 0x3FB50000},  // 0.5
      {0xBFE0000000000000ull, 0x3F350000},  // -0.5
      {0x401C000000000000ull, 0x43000000},  // 7
      {0xC01C000000000000ull, 0x3C000000},  // -7
      {0x4069000000000000ull, 0x7F800000},  // 200 (e = 7)
      {0xC069000000000000ull, 0x00000000},  // -200
      {dbl(1023 - 130), 0x3F800000},        // 2^-130
      {0xC05FE00000000000ull, 0x7FB50000},  // -127.5: exponent field (-128 + 127) & 0xFF
      {0x8000000000000000ull, 0x3F800000}, {0xFFF0000000000000ull, 0x00000000},
      {0xFFF4000000000000ull, 0x7FC00000},  // any NaN gives the default NaN
  };
  for (const Case& c : cases) {
    sim.set_fpscr(0);
    EXPECT_EQ(run(core_fexptes_emul, II_fexptes, c.b), ConvSPtoDP(c.expect)) << std::hex << c.b;
    EXPECT_EQ(sim.fpscr(), 0u) << std::hex << c.b;  // not even VXSNAN for a signalling NaN
  }
}

TEST_F(GraphicsEstimate, LogarithmEstimateSpecialOperands) {
  struct Case {
    uint64_t b;
    uint32_t expect;
  } cases[] = {
      {0x8000000000000000ull, 0xFF800000},                                          // -0
      {dbl(1023 - 130, 0, true), 0xFF800000}, {0xBFF0000000000000ull, 0x7FC00000},  // -1
      {dbl(1023 + 130), 0x7F800000},          {0x7FF0000000000000ull, 0x7F800000},
      {0xFFF0000000000000ull, 0x7FC00000},
  };
  for (const Case& c : cases) {
    sim.set_fpscr(0);
    EXPECT_EQ(run(core_floges_emul, II_floges, c.b), ConvSPtoDP(c.expect)) << std::hex << c.b;
    EXPECT_EQ(sim.fpscr(), 0u);
  }
  // log2 of 1 is 0 and of 2 is 1 (low four bits of the estimate cleared).
  EXPECT_EQ(run(core_floges_emul, II_floges, ONE), 0u);
  EXPECT_EQ(run(core_floges_emul, II_floges, TWO), ONE);
}

}  // namespace

// Move, sign, select and word-merge instructions as instruction words.
#include "fp_words.h"

using namespace fpw;

// These moves work on the bit pattern alone. The signalling NaN in the fmr row keeps its clear
// quiet bit and raises nothing, and the tag of f2 travels with the value.
TEST_F(FpTest, SignMovesKeepPayloadsAndTags) {
  struct Case {
    const char* what;
    uint32_t word;  // FRT 4, FRB 2
    uint64_t in, out;
  } cases[] = {
      {"fmr", Encode_Instruction<II_fmr>({.frt = 4, .frb = 2}), 0xFFF0000000000123ull,
       0xFFF0000000000123ull},
      {"fneg of a NaN flips only the sign", Encode_Instruction<II_fneg>({.frt = 4, .frb = 2}),
       0x7FF8000000000042ull, 0xFFF8000000000042ull},
      {"fabs of -0", Encode_Instruction<II_fabs>({.frt = 4, .frb = 2}), NEG_ZERO, POS_ZERO},
      {"fnabs of +1", Encode_Instruction<II_fnabs>({.frt = 4, .frb = 2}), ONE, MINUS_ONE},
      {"fnabs of -1", Encode_Instruction<II_fnabs>({.frt = 4, .frb = 2}), MINUS_ONE, MINUS_ONE},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_fpr(2, c.in);
    sim.T->xx_vsxr[2].representation = ER_single_float;
    // FX and the rounding mode are set beforehand, so a move that cleared or recomputed the FPSCR
    // would be noticed.
    sim.set_fpscr(0x80000000 | 0x3);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << c.what;
    EXPECT_EQ(sim.fpr(4), c.out) << c.what;
    EXPECT_EQ(tag(4), ER_single_float) << c.what;
    EXPECT_EQ(sim.fpscr(), 0x80000003u) << c.what;
    EXPECT_EQ(sim.cr(), 0u) << c.what;
  }
}

TEST_F(FpTest, RecordFormMoveCopiesFpscrHeadIntoCr1) {
  sim.set_fpscr(0xB0000000 | FPS_VXSNAN);  // FX, VX, OX as they stand: not recomputed
  sim.set_fpr(2, ONE);
  sim.exec(Encode_Instruction<II_fmr_dot>({.frt = 4, .frb = 2}));
  EXPECT_EQ(sim.cr_field(1), 0xBu);
  EXPECT_EQ(sim.fpscr(), 0xB0000000u | FPS_VXSNAN);
  // CR is cleared so that the second record form has to produce the field itself.
  sim.set_cr(0);
  sim.exec(Encode_Instruction<II_fcpsgn_dot>({.frt = 5, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.cr_field(1), 0xBu);
}

// The sign comes from FRA, while the other 63 bits and the tag come from FRB. A negative zero in
// f1 is enough to turn the NaN 0x7FF8000000000001 into 0xFFF8000000000001.
TEST_F(FpTest, CopySign) {
  sim.set_fpr(1, NEG_ZERO);
  sim.set_fpr(2, 0x7FF8000000000001ull);
  sim.T->xx_vsxr[2].representation = ER_double_float;
  sim.exec(Encode_Instruction<II_fcpsgn>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.fpr(4), 0xFFF8000000000001ull);
  EXPECT_EQ(tag(4), ER_double_float);
  sim.set_fpr(1, ONE);
  sim.exec(Encode_Instruction<II_fcpsgn>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.fpr(4), 0x7FF8000000000001ull);
}

// The choice is a comparison with zero, not a test of the sign bit: -0 selects C, the smallest
// negative denormal selects B, and a NaN of either sign selects B.
TEST_F(FpTest, SelectChoosesBySignOfA) {
  constexpr uint64_t B = 0x4008000000000000ull, C = 0x4010000000000000ull;
  struct Case {
    uint64_t a, want;
  } cases[] = {{POS_ZERO, C},  {NEG_ZERO, C},
               {ONE, C},       {POS_INF, C},
               {MINUS_ONE, B}, {NEG_INF, B},
               {QUIET_NAN, B}, {0xFFF4000000000000ull, B},
               {DENORM, C},    {0x8000000000000001ull, B}};
  for (const auto& c : cases) {
    SetUp();
    sim.set_fpr(1, c.a);
    sim.set_fpr(2, B);
    sim.set_fpr(3, C);
    // The two sources get different tags, so the tag check confirms that the target's tag came
    // from the selected register.
    sim.T->xx_vsxr[2].representation = ER_single_float;
    sim.T->xx_vsxr[3].representation = ER_integer;
    sim.exec(Encode_Instruction<II_fsel>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}));
    EXPECT_EQ(sim.fpr(4), c.want) << std::hex << c.a;
    EXPECT_EQ(tag(4), c.want == B ? ER_single_float : ER_integer) << std::hex << c.a;
    // Even the signalling NaN 0xFFF4000000000000 in FRA leaves the FPSCR untouched.
    EXPECT_EQ(sim.fpscr(), 0u);
  }
}

TEST_F(FpTest, SelectCarriesTheSourceSoftPatchFlag) {
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  // A set bit means the register is valid and bit 0, the leftmost, is f0. The complement therefore
  // clears just the bit of f3.
  sim.T->_FPR_INVALID_MAP.value = ~(0x8000000000000000ull >> 3);  // f3 flagged
  sim.set_fpr(1, ONE);
  // 2^-127, below the smallest normal single 2^-126, so it is a value the flag is meant for.
  sim.set_fpr(3, 0x3800000000000000ull);
  sim.exec(Encode_Instruction<II_fsel>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}));
  EXPECT_TRUE(flagged(4)) << "a flagged source gives a flagged target";
  sim.exec(Encode_Instruction<II_fsel>({.frt = 3, .fra = 1, .frb = 2, .frc = 3}));
  EXPECT_TRUE(flagged(3)) << "selecting the target itself keeps its flag";
  // A negative FRA now selects the unflagged f2, which must also clear the flag f4 got from the
  // first select.
  sim.set_fpr(1, MINUS_ONE);
  sim.exec(Encode_Instruction<II_fsel>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}));
  EXPECT_FALSE(flagged(4));
}

TEST_F(FpTest, SelectWithPendingEnabledExceptionWritesThenInterrupts) {
  sim.set_fpscr(0xE1000080);  // FX FEX VX VXSNAN VE
  // The program interrupt needs both FEX in the FPSCR and an enabled exception mode in the MSR.
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0);
  sim.set_fpr(1, ONE);
  sim.set_fpr(3, TWO);
  sim.exec(Encode_Instruction<II_fsel_dot>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x700u);
  EXPECT_EQ(sim.fpr(4), TWO);
  // 0xE is FX, FEX and VX: the target and CR1 are both written before the interrupt is taken.
  EXPECT_EQ(sim.cr_field(1), 0xEu);
}

TEST_F(FpTest, SelectWithoutOptionalFloatingPointIsIllegal) {
  set_option(PO_OPTIONAL_FLOATING_POINT_SUPPORTED, false);
  // A recognisable old value shows that the illegal instruction did not write its target.
  sim.set_fpr(4, 0x1111);
  sim.exec(Encode_Instruction<II_fsel>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(4), 0x1111u);
}

TEST_F(FpTest, WordMerges) {
  sim.set_fpr(1, 0x1111111122222222ull);
  sim.set_fpr(2, 0x3333333344444444ull);
  // Both halves of the register start nonzero so that the clearing of the low doubleword can be
  // seen.
  sim.set_vsr(4, 0xFFFF, 0xFFFF);
  sim.T->xx_vsxr[4].representation = ER_integer;
  sim.exec(Encode_Instruction<II_fmrgew>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.fpr(4), 0x1111111133333333ull);
  EXPECT_EQ(sim.vsr_lo(4), 0u);
  EXPECT_EQ(tag(4), ER_integer);
  // The odd form joins the low words of the two sources, where fmrgew joined the high words.
  sim.exec(Encode_Instruction<II_fmrgow>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.fpr(4), 0x2222222244444444ull);
  EXPECT_EQ(sim.vsr_lo(4), 0u);
}

TEST_F(FpTest, WordMergeUnderCompatibilityModes) {
  struct Case {
    uint64_t pcr;
    bool illegal;
  } cases[] = {{0x4, true}, {0x4000000000000000ull, true}, {0x2, false}, {0, false}};
  for (const auto& c : cases) {
    SetUp();
    // With this option off the PCR can disable the instruction. Two of the four PCR values do so
    // in problem state, and f4 must then stay 0.
    set_option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, false);
    sim.set_fpr(1, 0x1111111122222222ull);
    sim.set_fpr(2, 0x3333333344444444ull);
    problem_state(c.pcr);
    sim.exec(Encode_Instruction<II_fmrgew>({.frt = 4, .fra = 1, .frb = 2}));
    EXPECT_EQ(sim.interrupted(), c.illegal) << std::hex << c.pcr;
    EXPECT_EQ(sim.fpr(4), c.illegal ? 0 : 0x1111111133333333ull) << std::hex << c.pcr;
  }
}

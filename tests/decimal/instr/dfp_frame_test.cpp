// The decimal floating-point instruction frame, run as instruction words on a
// whole machine: the FPR-pair rule, operands read before the target is
// written, suppressed results, the FPSCR change record and FX, the forms that
// leave the FPSCR alone, CR1 and CR field BF, the enabled-exception interrupt
// after the writes, the FPSCR adjustments of dctdp and dctfix, the gates, the
// access kinds and the soft-patch check.
#include "dfp_test_base.h"

using namespace dfpw;

TEST_F(DfpTest, QuadOperandsAndResultsUseTheEvenRegisterOfAPair) {
  const int fields[][3] = {{3, 5, 7}, {2, 4, 6}};
  for (const auto& f : fields) {
    restart();
    set_pair(4, Q_HI, 1);
    set_pair(6, Q_HI, 2);
    sim.set_vsr(2, SENTINEL, SENTINEL);
    sim.set_vsr(3, SENTINEL, SENTINEL);
    sim.exec(Encode_Instruction<II_daddq>({.frt = f[0], .fra = f[1], .frb = f[2]}));
    ASSERT_TRUE(completed()) << f[0];
    EXPECT_EQ(sim.fpr(2), Q_HI) << f[0];
    EXPECT_EQ(sim.fpr(3), 3u) << f[0];
    EXPECT_EQ(sim.vsr_lo(2), 0u) << "doubleword 1 of both target VSRs is cleared";
    EXPECT_EQ(sim.vsr_lo(3), 0u);
    EXPECT_EQ(sim.fpscr(), FG) << "+normal";
  }
}

TEST_F(DfpTest, SourcesAreReadBeforeTheTargetIsWritten) {
  sim.set_vsr(1, D_1_5, SENTINEL);
  sim.set_fpr(2, D_2_25);
  sim.exec(Encode_Instruction<II_dadd>({.frt = 1, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(1), D_3_75);
  EXPECT_EQ(sim.vsr_lo(1), 0u);

  // One-register operands and results of quad instructions stay single FPRs.
  restart();
  sim.set_fpr(9, D_ONE);
  sim.exec(Encode_Instruction<II_dctqpq>({.frt = 9, .frb = 9}));  // dctqpq f8:f9 from f9
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(8), Q_HI);
  EXPECT_EQ(sim.fpr(9), 1u);

  restart();
  set_pair(4, Q_HI, 1);
  sim.set_fpr(2, SENTINEL);
  sim.exec(Encode_Instruction<II_dxexq>({.frt = 3, .frb = 5}));  // dxexq f3 from f4:f5
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), 6176u) << "biased exponent of 1";
  EXPECT_EQ(sim.fpr(2), SENTINEL) << "only FRT is written";

  // The shifts take their source from FRA.
  restart();
  sim.set_fpr(1, D_ONE);
  sim.exec(Encode_Instruction<II_dscli>({.frt = 3, .fra = 1, .sh = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), 0x2238000000000080ull) << "1 shifted left by two digits is 100";
}

TEST_F(DfpTest, EnabledInvalidOrZeroDivideLeavesTheTargetButWritesTheStatus) {
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t a, b, fpscr_in, fpscr_out;
  } cases[] = {
      {"ddiv 1/0 with ZE", Encode_Instruction<II_ddiv>({.frt = 3, .fra = 1, .frb = 2}), D_ONE,
       D_ZERO, ZE, FX | FEX | ZX | ZE},
      {"dsub inf-inf with VE", Encode_Instruction<II_dsub>({.frt = 3, .fra = 1, .frb = 2}),
       D_POS_INF, D_POS_INF, VE, FX | FEX | VX | VXISI | VE},
      {"dadd. snan with VE", Encode_Instruction<II_dadd_dot>({.frt = 3, .fra = 1, .frb = 2}), D_ONE,
       D_SNAN, VE, FX | FEX | VX | VXSNAN | VE},
  };
  for (const Case& c : cases) {
    restart();
    sim.set_fpr(1, c.a);
    sim.set_fpr(2, c.b);
    sim.set_vsr(3, SENTINEL, SENTINEL);
    sim.set_fpscr(c.fpscr_in);
    sim.set_cr(0);
    sim.exec(c.word);
    ASSERT_TRUE(completed()) << c.what << ": FE0 and FE1 are clear";
    EXPECT_EQ(sim.fpr(3), SENTINEL) << c.what;
    EXPECT_EQ(sim.vsr_lo(3), SENTINEL) << c.what;
    EXPECT_EQ(sim.fpscr(), c.fpscr_out) << c.what << ": FPRF unchanged";
    EXPECT_EQ(fpscr_change(), c.fpscr_out) << c.what;
    EXPECT_EQ(sim.cr_field(1), (c.word & 1) ? 0xEu : 0u) << c.what;
  }
}

TEST_F(DfpTest, ChangeRecordHoldsOnlyWhatThisInstructionSignalled) {
  // Older sticky bits stay in the FPSCR but not in FPSCR_CHANGE.
  sim.set_fpr(1, D_ONE);
  sim.set_fpr(2, D_TWO);
  sim.set_fpscr(FX | VX | VXSNAN | OX);
  sim.exec(Encode_Instruction<II_dadd>({.frt = 3, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), D_THREE);
  EXPECT_EQ(sim.fpscr(), FX | VX | VXSNAN | OX | FG);
  EXPECT_EQ(fpscr_change(), FG);

  // An inexact result with XE: FX, FEX, XX and FI recorded.
  restart();
  sim.set_fpr(1, D_ONE);
  sim.set_fpr(2, D_THREE);
  sim.set_fpscr(XE);
  sim.exec(Encode_Instruction<II_ddiv>({.frt = 3, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), D_THIRD) << "an enabled inexact exception keeps the result";
  EXPECT_EQ(sim.fpscr(), FX | FEX | XX | FI | FG | XE);
  EXPECT_EQ(fpscr_change(), FX | FEX | XX | FI | FG | XE);

  // XX already set: FX is not set again in the FPSCR, but the change record
  // recomputes it from this instruction's exceptions.
  restart();
  sim.set_fpr(1, D_ONE);
  sim.set_fpr(2, D_THREE);
  sim.set_fpscr(XX);
  sim.exec(Encode_Instruction<II_ddiv>({.frt = 3, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpscr(), XX | FI | FG);
  EXPECT_EQ(fpscr_change(), FX | XX | FI | FG);

  // Rounding up sets FR.
  restart();
  sim.set_fpr(1, D_TWO);
  sim.set_fpr(2, D_THREE);
  sim.exec(Encode_Instruction<II_ddiv>({.frt = 3, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), D_TWO_THIRDS);
  EXPECT_EQ(sim.fpscr(), FX | XX | FR | FI | FG);
}

TEST_F(DfpTest, DrdpqPutsItsDecimal64InTheEvenRegister) {
  set_pair(4, Q_THIRD_HI, Q_THIRD_LO);
  sim.set_vsr(2, SENTINEL, SENTINEL);
  sim.set_vsr(3, SENTINEL, SENTINEL);
  sim.exec(Encode_Instruction<II_drdpq>({.frt = 3, .frb = 4}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(2), D_THIRD);
  EXPECT_EQ(sim.fpr(3), 0u);
  EXPECT_EQ(sim.fpscr(), FX | XX | FI | FG);
}

// ddedpd, dxex, diex and dscri (and the quad and record forms) neither read
// nor write the FPSCR; their record forms copy the top of the library's image.
TEST_F(DfpTest, FormsWithoutFpscrLeaveItAndTheChangeRecord) {
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t result;
  } cases[] = {
      {"dxex.", Encode_Instruction<II_dxex_dot>({.frt = 3, .frb = 2}), 398},
      {"diex.", Encode_Instruction<II_diex_dot>({.frt = 3, .fra = 1, .frb = 2}),
       0x2234000000000002ull},  // exponent 397 inserted into 2
      {"dscri.", Encode_Instruction<II_dscri_dot>({.frt = 3, .fra = 2, .sh = 1}), D_ZERO},
      {"ddedpd. 0", Encode_Instruction<II_ddedpd_dot>({.frt = 3, .frb = 2}), 0x2},
  };
  for (const Case& c : cases) {
    restart();
    sim.set_fpr(1, 397);
    sim.set_fpr(2, D_TWO);
    sim.set_fpscr(FX | OX);
    sim.T->_FPSCR_CHANGE.value = SENTINEL & 0xFFFFFFFF;
    uint64_t change = fpscr_change();
    sim.set_cr(0);
    sim.exec(c.word);
    ASSERT_TRUE(completed()) << c.what;
    EXPECT_EQ(sim.fpr(3), c.result) << c.what;
    EXPECT_EQ(sim.fpscr(), FX | OX) << c.what;
    EXPECT_EQ(fpscr_change(), change) << c.what;
    EXPECT_EQ(sim.cr_field(1), 0x9u) << c.what << ": FX and OX";
  }
}

TEST_F(DfpTest, ComparesSetOnlyFieldBf) {
  sim.set_fpr(1, D_ONE);
  sim.set_fpr(2, D_THREE);
  sim.set_cr(0x0F000000);
  sim.exec(Encode_Instruction<II_dcmpo>({.bf = 7, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.cr(), 0x0F000008u) << "CR7 = FL; CR1 untouched";
  EXPECT_EQ(sim.fpscr(), FL);

  // dtstsfi's UIM 63 and dtstsf's FRA of all ones compare with the same 63.
  restart();
  sim.set_fpr(1, ~0ull);
  sim.set_fpr(2, D_123456);
  sim.exec(Encode_Instruction<II_dtstsf>({.bf = 2, .fra = 1, .frb = 2}));
  sim.exec(Encode_Instruction<II_dtstsfi>({.bf = 3, .uim = 63, .frb = 2}));
  EXPECT_EQ(sim.cr_field(2), 0x4u);
  EXPECT_EQ(sim.cr_field(3), 0x4u);

  // drrnd uses only the low six bits of FRA: 0x40 is no rounding at all.
  restart();
  sim.set_fpr(1, 0x40);
  sim.set_fpr(2, D_123456);
  sim.exec(Encode_Instruction<II_drrnd>({.frt = 3, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.fpr(3), D_123456);
  EXPECT_EQ(sim.fpscr(), FG);
}

TEST_F(DfpTest, EnabledExceptionInterruptComesAfterTheWrites) {
  // A FEX left by an earlier instruction raises the interrupt after ddedpd.
  sim.set_fpr(2, D_123456);
  sim.set_fpscr(FX | FEX | XX | XE);
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0);
  sim.exec(Encode_Instruction<II_ddedpd>({.frt = 3, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), PROGRAM);
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);
  EXPECT_EQ(sim.fpr(3), 0x123456u);

  // A new enabled exception: target, FPSCR, change record and CR1 written.
  restart();
  sim.set_fpr(1, D_ONE);
  sim.set_fpr(2, D_THREE);
  sim.set_fpscr(XE);
  sim.set_msr(sim.msr() | SimMachine::MSR_FE1);
  sim.exec(Encode_Instruction<II_ddiv_dot>({.frt = 3, .fra = 1, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), PROGRAM);
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);
  EXPECT_EQ(sim.fpr(3), D_THIRD);
  EXPECT_EQ(sim.fpscr(), FX | FEX | XX | FI | FG | XE);
  EXPECT_EQ(fpscr_change(), FX | FEX | XX | FI | FG | XE);
  EXPECT_EQ(sim.cr_field(1), 0xCu);
}

TEST_F(DfpTest, ConversionAdjustmentsOfFrFiAndFprf) {
  // dctdp always leaves FR and FI clear; the change record is the new FPSCR
  // with this instruction's exceptions, so it shows them clear too.
  sim.set_fpr(2, S_1_5);
  sim.set_fpscr(FR | FI);
  sim.exec(Encode_Instruction<II_dctdp>({.frt = 3, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), D_1_5);
  EXPECT_EQ(sim.fpscr(), FG);
  EXPECT_EQ(fpscr_change(), FG);

  // dctfix clears FPRF after a written result while the option is on.
  struct Case {
    const char* what;
    bool option;
    uint64_t source, fpscr_in, fprf_out;
  } cases[] = {
      {"written, option on", true, D_123456, FL, 0},
      {"suppressed, option on", true, D_SNAN, FL | VE, FL},
  };
  for (const Case& c : cases) {
    restart();
    set_option(PO_DFP_DCTFIX_LEAVES_FPRF_ZERO, c.option);
    sim.set_fpr(2, c.source);
    sim.set_fpr(3, SENTINEL);
    sim.set_fpscr(c.fpscr_in);
    sim.exec(Encode_Instruction<II_dctfix>({.frt = 3, .frb = 2}));
    ASSERT_TRUE(completed()) << c.what;
    EXPECT_EQ(sim.fpscr() & FPRF, c.fprf_out) << c.what;
  }
  EXPECT_EQ(sim.fpr(3), SENTINEL) << "the invalid conversion with VE writes nothing";

  restart();
  sim.set_fpr(2, D_123456);
  sim.exec(Encode_Instruction<II_dctfix>({.frt = 3, .frb = 2}));
  EXPECT_EQ(sim.fpr(3), 123456u);
  EXPECT_EQ(sim.fpscr(), 0u);
  EXPECT_EQ(fpscr_change(), 0u);
}

TEST_F(DfpTest, GatesRaiseTheirInterruptBeforeAnythingChanges) {
  struct Case {
    const char* what;
    uint32_t word;
    Processor_Option option;  // PO_LAST: none
    bool option_on;
    bool fp_off;
    bool problem;
    uint64_t pcr;
    bool runs;
    uint64_t vector;  // 0: the illegal-instruction vector of the state
  } cases[] = {
      {"DFP unsupported comes before MSR[FP]",
       Encode_Instruction<II_dadd>({.frt = 3, .fra = 1, .frb = 2}), PO_DFP_SUPPORTED, false, true,
       false, 0, false, 0},
      {"record form, DFP unsupported",
       Encode_Instruction<II_dadd_dot>({.frt = 3, .fra = 1, .frb = 2}), PO_DFP_SUPPORTED, false,
       false, false, 0, false, 0},
      {"MSR[FP] clear", Encode_Instruction<II_dadd>({.frt = 3, .fra = 1, .frb = 2}), PO_LAST, false,
       true, false, 0, false, FP_UNAVAILABLE},
      {"dcffix in problem state with PCR 2.05", Encode_Instruction<II_dcffix>({.frt = 3, .frb = 2}),
       PO_LAST, false, false, true, 0x2, false, 0},
      {"dcffix in problem state without the bit",
       Encode_Instruction<II_dcffix>({.frt = 3, .frb = 2}), PO_LAST, false, false, true, 0x8, true,
       0},
      {"dtstsfi in problem state with PCR 2.07",
       Encode_Instruction<II_dtstsfi>({.bf = 1, .uim = 5, .frb = 2}), PO_LAST, false, false, true,
       0x8, false, 0},
      {"dtstsfi in problem state with PCR 2.05",
       Encode_Instruction<II_dtstsfi>({.bf = 1, .uim = 5, .frb = 2}), PO_LAST, false, false, true,
       0x2, true, 0},
      {"dcffixq without 2.02", Encode_Instruction<II_dcffixq>({.frt = 4, .frb = 2}),
       PO_POWERPC_V202, false, false, false, 0, false, 0},
      {"dcffixq without 2.02, FP off first", Encode_Instruction<II_dcffixq>({.frt = 4, .frb = 2}),
       PO_POWERPC_V202, false, true, false, 0, false, FP_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    restart();
    if (c.option != PO_LAST) set_option(c.option, c.option_on);
    sim.set_fpr(1, D_ONE);
    sim.set_fpr(2, D_TWO);
    sim.set_fpr(3, SENTINEL);
    sim.set_fpr(4, SENTINEL);
    sim.set_fpscr(0);
    sim.set_cr(0);
    if (c.fp_off) sim.set_msr(sim.msr() & ~SimMachine::MSR_FP);
    if (c.problem) problem_state(c.pcr);
    sim.exec(c.word);
    if (c.runs) {
      EXPECT_TRUE(completed()) << c.what;
      continue;
    }
    EXPECT_TRUE(sim.interrupted()) << c.what;
    if (c.vector)
      EXPECT_EQ(sim.vector(), c.vector) << c.what;
    else
      EXPECT_NE(sim.vector(), FP_UNAVAILABLE) << c.what;
    EXPECT_EQ(sim.fpr(3), SENTINEL) << c.what;
    EXPECT_EQ(sim.fpr(4), SENTINEL) << c.what;
    EXPECT_EQ(sim.fpscr(), 0u) << c.what;
    EXPECT_EQ(sim.cr(), 0u) << c.what;
  }

  // The same refusal of dcffixq under the stop option stops the run instead.
  restart();
  set_option(PO_POWERPC_V202, false);
  set_option(PO_STOP_ON_ILLEGAL_INSTRUCTION, true);
  sim.set_fpr(2, D_TWO);
  sim.set_fpr(4, SENTINEL);
  sim.exec(Encode_Instruction<II_dcffixq>({.frt = 4, .frb = 2}));
  EXPECT_EQ(sim.pc(), SimMachine::CODE) << "neither completes nor interrupts";
  EXPECT_EQ(sim.srr0(), 0u);
  EXPECT_EQ(sim.fpr(4), SENTINEL);
}

TEST_F(DfpTest, AccessKindsOfReadsAndOneRegisterTargets) {
  ThreadState* T = sim.T;
  T->_fpr_access[2] = AC_BLANK;
  sim.set_fpr(1, D_ONE);
  sim.set_fpr(2, D_TWO);
  sim.exec(Encode_Instruction<II_dadd>({.frt = 3, .fra = 1, .frb = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(T->_fpr_access[1], AC_FP);
  EXPECT_EQ(T->_fpr_access[2], AC_BLANK) << "a blank kind stays";
  EXPECT_EQ(T->_fpr_access[3], AC_FP);

  restart();
  set_pair(4, Q_HI, 1);
  set_pair(6, Q_HI, 2);
  sim.exec(Encode_Instruction<II_daddq>({.frt = 2, .fra = 4, .frb = 6}));
  ASSERT_TRUE(completed());
  for (int n = 4; n < 8; n++) EXPECT_EQ(T->_fpr_access[n], AC_FP) << n;
  EXPECT_EQ(T->_fpr_access[2], AC_TCLINIT) << "a pair target keeps its kinds";
  EXPECT_EQ(T->_fpr_access[3], AC_TCLINIT);
}

TEST_F(DfpTest, SoftPatchCheckOfFlaggedSources) {
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  set_pair(4, Q_HI, 1);
  set_pair(6, Q_HI, 2);
  sim.set_fpr(2, SENTINEL);
  sim.T->_FPR_INVALID_MAP.value = ~(0x8000000000000000ull >> 5);  // f5, the odd half of FRAp
  sim.exec(Encode_Instruction<II_daddq>({.frt = 2, .fra = 4, .frb = 6}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(2), SENTINEL);
  EXPECT_EQ(sim.fpscr(), 0u);

  restart();
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  set_pair(4, Q_HI, 1);
  set_pair(6, Q_HI, 2);
  sim.T->_FPR_INVALID_MAP.value = ~(0x8000000000000000ull >> 9);  // not a source
  sim.exec(Encode_Instruction<II_daddq>({.frt = 2, .fra = 4, .frb = 6}));
  EXPECT_TRUE(completed());
  EXPECT_EQ(sim.fpr(3), 3u);
}

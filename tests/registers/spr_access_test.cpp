// mfspr/mtspr: the privilege ladder, transactional refusals, the undefined-SPR
// policies, and the debugger paths.
#include "reg_fixture.h"
#include "test_machine.h"

using Interrupts = std::vector<std::string>;

TEST_F(RegTest, UserSprsMoveThroughGprs) {
  problem();
  // A return of 1 means that the instruction completed. Refused accesses return 0 and leave the
  // kind of interrupt in fake.interrupts.
  EXPECT_EQ(mtspr(8, 0x1234), 1);
  EXPECT_EQ(T->_LR.value, 0x1234u);
  EXPECT_EQ(mfspr(8), 1);
  EXPECT_EQ(gpr3(), 0x1234u);
  EXPECT_EQ(mtspr(9, 77), 1);
  EXPECT_EQ(mfspr(9), 1);
  EXPECT_EQ(gpr3(), 77u);
  EXPECT_TRUE(fake.interrupts.empty());
}

TEST_F(RegTest, PrivilegeLadder) {
  // SPR 26 and SPR 304 are each tried on both sides of their limit: 26 fails in problem state and
  // works for the supervisor, 304 fails for the supervisor and works with HV. SPR 496 is refused
  // even in hypervisor state, because hyper() does not set the S bit.
  struct Case {
    const char* state;
    int spr;
    bool write;
    int result;
    Interrupts raised;
  } cases[] = {
      {"problem", 26, false, 0, {"privileged"}},  // SRR0: super
      {"super", 26, false, 1, {}},
      {"super", 304, false, 0, {"privileged"}},  // HSPRG0: hyper
      {"hyper", 304, true, 1, {}},
      {"problem", 304, true, 0, {"privileged"}},
      {"hyper", 496, false, 0, {"privileged"}},  // USPRG0: ultra needs HV and S
      {"problem", 8, true, 1, {}},
  };
  for (const Case& c : cases) {
    std::string s = c.state;
    if (s == "problem") problem();
    if (s == "super") super();
    if (s == "hyper") hyper();
    int r = c.write ? mtspr(c.spr, 5) : mfspr(c.spr);
    EXPECT_EQ(r, c.result) << c.state << " " << c.spr;
    // mfspr and mtspr clear the list before they run, so it holds just what this access raised.
    EXPECT_EQ(fake.interrupts, c.raised) << c.state << " " << c.spr;
  }
  hyper();
  // None of the privilege helpers sets S, so it is added on top of HV; the read refused in the
  // loop now completes.
  T->_MSR.value |= 0x400000;  // S
  iop.instinfo = &ii_mfspr;
  EXPECT_EQ(mfspr(496), 1);
}

TEST_F(RegTest, EvirtTurnsHypervisorAccessesIntoEmulationAssists) {
  P->options[PO_NIVRA_UNKNOWN_SPR_BIT10] = 1;
  // This LPCR bit is the switch under test. While it is set, the supervisor's read of a hypervisor
  // register becomes an illegal-instruction interrupt with hei_evirt set; with LPCR at 0 the same
  // read is a plain privileged interrupt. The option stays on for both, so the difference comes
  // from LPCR.
  T->_LPCR.value = 0x200000;
  super();
  EXPECT_EQ(mfspr(310), 0);  // HDEC
  EXPECT_EQ(fake.interrupts, Interrupts{"illegal"});
  EXPECT_EQ(iop.hei_evirt, 1);
  T->_LPCR.value = 0;
  EXPECT_EQ(mfspr(310), 0);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
  EXPECT_EQ(iop.hei_evirt, 0);
}

TEST_F(RegTest, ThirtyTwoBitSprsAreCut) {
  hyper();
  EXPECT_EQ(mtspr(18, 0xFFFFFFFF12345678ull), 1);  // DSISR
  EXPECT_EQ(T->_DSISR.value, 0x12345678u);
  // GPR3 starts as all ones to show that a 32-bit read also clears the upper half of the target.
  T->_gpr[3].value = ~0ull;
  EXPECT_EQ(mfspr(18), 1);
  EXPECT_EQ(gpr3(), 0x12345678u);
}

TEST_F(RegTest, NoResultLeavesTheTargetAlone) {
  hyper();
  // The preset value tells "completed without a result" apart from "completed with zero": the read
  // returns 1, but GPR3 must still hold 0xAAAA.
  T->_gpr[3].value = 0xAAAA;
  EXPECT_EQ(mfspr(284), 1);  // TBL reads as a no-op
  EXPECT_EQ(gpr3(), 0xAAAAu);
}

TEST_F(RegTest, TransactionalStateRefusesNonCheckpointedWrites) {
  hyper();
  T->_MSR.value |= TEST_MSR_TS_T;
  T->_LPCR.value = 0x11;
  // The write counts as completed and raises nothing, yet it is dropped: LPCR keeps 0x11 and the
  // processor's LPCR hook is not reached.
  EXPECT_EQ(mtspr(318, 0x22), 1);
  EXPECT_EQ(T->_LPCR.value, 0x11u);
  EXPECT_TRUE(fake.lpcr_writes.empty());
  // TBL from supervisor state is passed on.
  super();
  // super() replaces the whole MSR, so the transactional bit has to be set again.
  T->_MSR.value |= TEST_MSR_TS_T;
  fake.tb = 0;
  EXPECT_EQ(mtspr(284, 0x55), 1);
  EXPECT_EQ(fake.tb, 0x55u);
}

TEST_F(RegTest, UndefinedSprReportedOnceAndIgnored) {
  P->options[PO_UNKNOWN_SPR_IGNORE] = 1;
  super();
  // The 9 must be replaced: under this option a read of an undefined SPR delivers 0, while a write
  // completes without effect.
  T->_gpr[3].value = 9;
  EXPECT_EQ(mfspr(2), 1);
  EXPECT_EQ(gpr3(), 0u);
  EXPECT_TRUE(Index_SPR_Table(P, 2)->reported);
  EXPECT_EQ(mtspr(2, 5), 1);
  EXPECT_TRUE(fake.interrupts.empty());
}

// One access under one option. `raised` lists the expected interrupts. `rt` counts for reads with
// writes_rt set; for other reads GPR3 must keep the value it was given beforehand.
struct PolicyCase {
  const char* name;
  Processor_Option option;
  const char* state;
  int spr;
  bool write;
  int result;
  Interrupts raised;
  bool writes_rt;
  uint64_t rt;
};

class UnknownSprPolicy : public RegTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(UnknownSprPolicy, FirstMatchingRuleDecides) {
  const PolicyCase& c = GetParam();
  // Other options stay at the zero that calloc gave them, so the outcome comes from this rule or
  // from what follows when it does not apply.
  P->options[c.option] = 1;
  std::string s = c.state;
  if (s == "problem") problem();
  if (s == "super") super();
  if (s == "hyper") hyper();
  T->_gpr[3].value = 0x5555;
  int r = c.write ? mtspr(c.spr, 1) : mfspr(c.spr);
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(fake.interrupts, c.raised);
  if (!c.write) {
    EXPECT_EQ(gpr3(), c.writes_rt ? c.rt : 0x5555u);
  }
}

// The SPR numbers are picked to fall on either side of each rule. For the top-half rule 600 and
// 513 are at or above 512 and are privileged in problem state, while 100 is illegal. For the
// bit-10 rule 16 has the value bit 0x10 set and is privileged, while 2 has it clear and is
// illegal. 912 and 915 lie in the range 912 to 927, where a supervisor read returns all ones. The
// function at the end names each test after its case, so the names must be unique and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, UnknownSprPolicy,
    ::testing::Values(
        PolicyCase{"ignore_read", PO_UNKNOWN_SPR_IGNORE, "problem", 2, false, 1, {}, true, 0},
        PolicyCase{"error_not_strict", PO_UNKNOWN_SPR_ERROR, "super", 2, false, 1, {}, true, 0},
        PolicyCase{"spr_0_4_5_6_noop", PO_INVALID_SPR_0_4_5_6, "super", 4, false, 1, {}, false, 0},
        PolicyCase{
            "valid_912_super", PO_VALID_SPR_912_927, "super", 912, false, 1, {}, true, ~0ull},
        PolicyCase{"valid_912_problem",
                   PO_VALID_SPR_912_927,
                   "problem",
                   912,
                   false,
                   0,
                   {"privileged"},
                   false,
                   0},
        PolicyCase{"top_half_low",
                   PO_TOP_HALF_SPRS_PRIVILEGED,
                   "problem",
                   100,
                   false,
                   0,
                   {"illegal"},
                   false,
                   0},
        PolicyCase{"top_half_high",
                   PO_TOP_HALF_SPRS_PRIVILEGED,
                   "problem",
                   600,
                   false,
                   0,
                   {"privileged"},
                   false,
                   0},
        PolicyCase{
            "top_half_super", PO_TOP_HALF_SPRS_PRIVILEGED, "super", 600, false, 1, {}, false, 0},
        PolicyCase{"bit10_clear_problem",
                   PO_UNKNOWN_SPR_BIT10,
                   "problem",
                   0x2,
                   false,
                   0,
                   {"illegal"},
                   false,
                   0},
        PolicyCase{"bit10_set_problem",
                   PO_UNKNOWN_SPR_BIT10,
                   "problem",
                   16,
                   false,
                   0,
                   {"privileged"},
                   false,
                   0},
        PolicyCase{
            "bit10_super_noevirt", PO_UNKNOWN_SPR_BIT10, "super", 16, false, 1, {}, false, 0},
        PolicyCase{"base_case_user_mode",
                   PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE,
                   "super",
                   2,
                   false,
                   0,
                   {"illegal"},
                   false,
                   0},
        PolicyCase{"mt_ignore", PO_UNKNOWN_SPR_IGNORE, "problem", 2, true, 1, {}, false, 0},
        PolicyCase{"mt_912_problem",
                   PO_VALID_SPR_912_927,
                   "problem",
                   915,
                   true,
                   0,
                   {"privileged"},
                   false,
                   0},
        PolicyCase{"mt_top_half",
                   PO_TOP_HALF_SPRS_PRIVILEGED,
                   "problem",
                   513,
                   true,
                   0,
                   {"privileged"},
                   false,
                   0},
        PolicyCase{"mt_bit08_set", PO_UNKNOWN_SPR_BIT08, "super", 40, true, 1, {}, false, 0},
        PolicyCase{
            "mt_bit08_clear", PO_UNKNOWN_SPR_BIT08, "super", 0x2, true, 0, {"illegal"}, false, 0},
        PolicyCase{"mt_bit10_problem",
                   PO_UNKNOWN_SPR_BIT10,
                   "problem",
                   16,
                   true,
                   0,
                   {"privileged"},
                   false,
                   0},
        PolicyCase{"mt_base_case_problem",
                   PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE,
                   "problem",
                   2,
                   true,
                   0,
                   {"illegal"},
                   false,
                   0},
        PolicyCase{"mt_base_case_super",
                   PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE,
                   "super",
                   16,
                   true,
                   0,
                   {"illegal"},
                   false,
                   0}),
    [](const ::testing::TestParamInfo<PolicyCase>& i) { return std::string(i.param.name); });

TEST_F(RegTest, StrictModeMakesUnknownSprsIllegal) {
  P->options[PO_UNKNOWN_SPR_ERROR] = 1;
  // The same option without strict mode lets the read complete with 0, as the error_not_strict
  // case shows. Strict mode turns it into an illegal-instruction interrupt, for writes as well.
  Test_Machine_Set_Strict(M, 1);
  super();
  EXPECT_EQ(mfspr(2), 0);
  EXPECT_EQ(fake.interrupts, Interrupts{"illegal"});
  EXPECT_EQ(mtspr(2, 0), 0);
}

TEST_F(RegTest, ReadOnlySprWriteInProblemState) {
  P->options[PO_USER_WRITE_TO_READ_ONLY_SPR_IS_INVALID] = 1;
  problem();
  EXPECT_EQ(mtspr(287, 1), 0);  // PVR: read level super
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
  super();
  // The option concerns problem state: from the supervisor the same write completes.
  EXPECT_EQ(mtspr(287, 1), 1);
}

TEST_F(RegTest, DebuggerPathsIgnorePrivilegeAndCutThirtyTwoBits) {
  problem();
  // SPR 18 is forced and read back from problem state without an interrupt, but the cut to 32 bits
  // still applies. Reads of an undefined number (2) and of one outside the table (5000) both give
  // 0.
  FORCE_spr(T, 18, 0xFFFFFFFF87654321ull, RAR_TCL);
  EXPECT_EQ(T->_DSISR.value, 0x87654321u);
  EXPECT_EQ(GUESS_spr(T, 18, RAR_TCL), 0x87654321u);
  EXPECT_EQ(GUESS_spr(T, 2, RAR_TCL), 0u);
  EXPECT_EQ(GUESS_spr(T, 5000, RAR_TCL), 0u);
  FORCE_spr(T, 158, 1, RAR_TCL);  // GSR has no force routine
  EXPECT_TRUE(fake.interrupts.empty());
}

TEST_F(RegTest, ListenersSeeEveryAccess) {
  // The listeners are passed as lambdas without captures, which can reach static variables but not
  // ordinary locals. Statics keep their values when the test is repeated in one process, hence the
  // reset below.
  static int reads = 0;
  static uint64_t written = 0;
  reads = 0;
  Request_MFSPR_Event(P, 8, [](ThreadState*, int) { ++reads; });
  Request_MTSPR_Event(P, 8, [](ThreadState*, int, uint64_t v) { written = v; });
  mtspr(8, 0x42);
  mfspr(8);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(written, 0x42u);
}

namespace {
// Adding all three inputs lets one result prove that each arrived: 1000 from `data` plus 700 twice
// gives the 2400 expected below.
uint64_t hook_read(void* data, ThreadState*, int n, Register_Access_Reason, int n2) {
  return *(uint64_t*)data + (uint64_t)n + (uint64_t)n2;
}
int hook_calls = 0;
int hook_write(void*, ThreadState*, int n, uint64_t, Register_Access_Reason, int n2) {
  // A call is counted when both numbers agree. The hook stores nothing, which lets the test see
  // whether the normal write still happens.
  hook_calls += n == n2;
  return 0;
}
}  // namespace

TEST_F(RegTest, AlternativeHooksTakeOverTheSpr) {
  uint64_t base = 1000;
  // 700 has no register behind it, so installing the hook also gives it a made-up name. The read
  // then works from problem state.
  Register_Alternative_Read_SPR(P, 700, hook_read, &base);
  EXPECT_STREQ(Find_SPR_Name(P, 700), "bogus_spr_700");
  problem();
  EXPECT_EQ(mfspr(700), 1);
  EXPECT_EQ(gpr3(), 2400u);
  hook_calls = 0;
  Register_Alternative_Write_SPR(P, 8, hook_write, nullptr);
  T->_LR.value = 1;
  // The instruction completes although the hook returns 0, and 99 does not reach LR, because the
  // hook replaces the normal write instead of adding to it.
  EXPECT_EQ(mtspr(8, 99), 1);
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(T->_LR.value, 1u);
}

TEST_F(RegTest, EarlierPolicyRulesWinOverLaterOnes) {
  // Rule 1 before rule 8.
  P->options[PO_UNKNOWN_SPR_IGNORE] = 1;
  // Both rules apply to 600, which is in the top half. With both options on the ignore rule
  // decides and the read completes; with that option off the same read is privileged.
  P->options[PO_TOP_HALF_SPRS_PRIVILEGED] = 1;
  problem();
  EXPECT_EQ(mfspr(600), 1);
  EXPECT_TRUE(fake.interrupts.empty());
  P->options[PO_UNKNOWN_SPR_IGNORE] = 0;
  EXPECT_EQ(mfspr(600), 0);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});

  // Rule 6 completes without PCR v2.06, otherwise the later rules decide.
  P->options[PO_VALID_SPR_808_811] = 1;
  T->_gpr[3].value = 1;
  EXPECT_EQ(mfspr(808), 1);
  EXPECT_TRUE(fake.interrupts.empty());
  EXPECT_EQ(gpr3(), 1u);
  // With this PCR bit set the rule for 808 to 811 steps aside. The top-half option is still on and
  // 808 is above 511, so reads and writes from problem state become privileged.
  P->_PCR.value = 0x4;
  EXPECT_EQ(mfspr(808), 0);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
  EXPECT_EQ(mtspr(808, 1), 0);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
}

TEST_F(RegTest, HooksForNumbersWithoutAnEntryInstallNothing) {
  uint64_t base = 0;
  Register_Alternative_Read_SPR(P, 5000, hook_read, &base);  // outside the table
  // TearDown calls QUIT_SPR_Table again, so it has to accept a processor whose table is already
  // gone.
  QUIT_SPR_Table(P);
  Register_Alternative_Read_SPR(P, 8, hook_read, &base);  // no table at all
  Register_Alternative_Write_SPR(P, 8, hook_write, nullptr);
  // SPR 8 is LR, so its descriptor is where a hook would show up if one of the calls above had
  // installed it.
  EXPECT_EQ(T->_LR.rti->rdte->alternative_read_spr, nullptr);
  EXPECT_EQ(T->_LR.rti->rdte->alternative_write_spr, nullptr);
}

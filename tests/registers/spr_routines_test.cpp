// Per-SPR routines: side effects, facility checks, PMU gating, EBB, TM, PPR.
#include "reg_fixture.h"
#include "registers/reg_env.h"

using Interrupts = std::vector<std::string>;

TEST_F(RegTest, HmerBitsCanOnlyBeCleared) {
  hyper();
  T->_HMER.value = 0xF0;
  // The write ANDs into HMER: all ones leave 0xF0 as it was, where a plain store would have set
  // the other bits, and zero clears what is left.
  EXPECT_EQ(mtspr(336, ~0ull), 1);
  EXPECT_EQ(T->_HMER.value, 0xF0u);
  EXPECT_EQ(mtspr(336, 0), 1);
  EXPECT_EQ(T->_HMER.value, 0u);
}

TEST_F(RegTest, XerViewDependsOnSimCtrl) {
  T->_XER.value = 0xFFFFFFFFFFFFFFFFull;
  problem();
  // With SIM_CTRL clear, the read keeps only the bits in 0xE00FFFFF; setting 0x40 there shows the
  // whole 64-bit register.
  EXPECT_EQ(mfspr(1), 1);
  EXPECT_EQ(gpr3(), 0xE00FFFFFull);
  T->_SIM_CTRL.value = 0x40;
  EXPECT_EQ(mfspr(1), 1);
  EXPECT_EQ(gpr3(), ~0ull);
  // mtspr keeps the old FXCC field unless the processor has one.
  T->_XER.value = 0x05000000;
  mtspr(1, 0x20000000);
  // 0x20000000 comes from the write and 0x05000000 survives from the old value, though the operand
  // has zeros there.
  EXPECT_EQ(T->_XER.value, 0x25000000u);
  EXPECT_TRUE(T->_XER.written_bits_has_been_specified);
}

TEST_F(RegTest, AmrWritesFollowAmor) {
  super();
  // In supervisor state AMOR chooses the bits that change: zero lets nothing through, and 0xF000
  // takes the top digit from 0xFFFF and keeps 0x0111 of the old value, giving 0xF111.
  P->_AMOR.value = 0;
  T->_AMR.value = 0x1111;
  EXPECT_EQ(mtspr(29, 0xFFFF), 1);
  EXPECT_EQ(T->_AMR.value, 0x1111u);
  P->_AMOR.value = 0xF000;
  mtspr(29, 0xFFFF);
  EXPECT_EQ(T->_AMR.value, 0xF111u);
  hyper();
  // Hypervisor state ignores AMOR: it is still 0xF000, yet the whole register becomes 0x2.
  mtspr(29, 0x2);
  EXPECT_EQ(T->_AMR.value, 0x2u);
  problem();
  EXPECT_EQ(mtspr(29, 0x3), 0);  // SPR 29 is supervisor
  // UAMOR 0x1 opens the lowest bit alone, so the old 0x2 stays and the write of 0x3 adds 0x1.
  T->_UAMOR.value = 0x1;
  EXPECT_EQ(mtspr(13, 0x3), 1);  // UAMR from problem state goes through UAMOR
  EXPECT_EQ(T->_AMR.value, 0x3u);
}

TEST_F(RegTest, LpcrAndPidrWritesHaveTheirSideEffects) {
  hyper();
  mtspr(318, 0x1234);
  ASSERT_EQ(fake.lpcr_writes.size(), 1u);
  EXPECT_EQ(T->_LPCR.value, 0x1234u);
  T->_LPCR.value = 0x000F800000000001ull;
  // The read drops the 0x000F800000000000 bits of the stored LPCR, so just the low 1 reaches GPR
  // 3.
  mfspr(318);
  EXPECT_EQ(gpr3(), 1u);

  mtspr(48, 7);  // PIDR
  EXPECT_EQ(T->_PIDR.value, 7u);
  mtspr(319, 0x99);  // LPIDR of the partition processor
  EXPECT_EQ(P->_LPIDR.value, 0x99u);
  // PTCR needs the ultravisor check, which passes in hypervisor state without SMFCTRL.
  mtspr(464, 0xABC000);
  EXPECT_EQ(P->_PTCR.value, 0xABC000u);
  P->_SMFCTRL.value = 0x8000000000000001ull;
  new_instruction();
  // Once SMFCTRL is on, hypervisor state no longer passes the ultravisor check. The return value
  // is 1 even so: a refusal shows in the interrupt and in the unchanged PTCR.
  EXPECT_EQ(mtspr(464, 0x1), 1);
  EXPECT_EQ(P->_PTCR.value, 0xABC000u);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
}

TEST_F(RegTest, Srr1MaskAndCfarAlignment) {
  hyper();
  P->srr1_mask = 0x00000000FFFF0000ull;
  // The processor's srr1_mask decides which SRR1 bits can be stored, so writing all ones returns
  // the mask itself.
  mtspr(27, ~0ull);
  EXPECT_EQ(T->_SRR1.value, 0x00000000FFFF0000ull);
  // CFAR holds an instruction address, so the write clears the two low bits: 0x1003 becomes
  // 0x1000.
  mtspr(28, 0x1003);
  EXPECT_EQ(T->_CFAR.value, 0x1000u);
}

TEST_F(RegTest, Tb40IsHypervisorOnly) {
  super();
  fake.tb = 5;
  // A refused write still returns 1, so the test must look at the interrupt and at the untouched
  // time base of 5.
  EXPECT_EQ(mtspr(286, 0x100), 1);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
  EXPECT_EQ(fake.tb, 5u);
  hyper();
  mtspr(286, 0x100);
  EXPECT_EQ(fake.tb, 0x100u);
}

TEST_F(RegTest, PmcrGlobalRequestIsClippedByPmsrLimits) {
  hyper();
  // PMSR bits 16-23 (lo) = -3, bits 24-31 (hi) = 0.
  P->_PMSR.value = 0x0000FD0000000000ull;
  // The request is the top byte, read as signed: 0xFB is -5, below the lower limit of -3, so the
  // top byte of PMSR becomes 0xFD. The next request, 2, is cut to the upper limit 0 in the same
  // way.
  mtspr(884, 0xFB00000000000000ull);  // global request -5
  EXPECT_EQ(P->_PMSR.value >> 56, 0xFDu);
  mtspr(884, 0x0200000000000000ull);  // 2 is above hi
  EXPECT_EQ(P->_PMSR.value >> 56, 0x00u);
}

TEST_F(RegTest, ScomcAutoIncrementWraps) {
  hyper();
  T->_SCOMC.value = 0x200 | 0x3F8;  // auto-increment, address field at its maximum
  // Reading the data register is what advances the address held in SCOMC; from 0x3F8 the field
  // goes round to 0 and does not carry into the bits above.
  mfspr(277);
  EXPECT_EQ(T->_SCOMC.value & 0x3F8, 0u);
  // Index 20 reaches PURR through the external table.
  T->_SCOMC.value = 0xA0;
  // The index sits above the low three bits, and 0xA0 >> 3 is 20. The 0x77 is planted in the fake
  // PURR, so reading it back proves that the access went through to that register.
  fake.purr[0] = 0x77;
  mfspr(277);
  EXPECT_EQ(gpr3(), 0x77u);
}

TEST_F(RegTest, PriorityWrites) {
  hyper();
  // The priority is the three-bit field at bit 50 counted from the low end: 2 << 50 is
  // 0x0008000000000000, 6 << 50 is 0x0018000000000000 and 4 << 50 is 0x0010000000000000.
  T->_TSRL.value = 0x0008000000000000ull;  // priority 2
  mtspr(896, 0);                           // priority 0 changes nothing
  EXPECT_EQ(T->_TSRL.value, 0x0008000000000000ull);
  mtspr(896, 0x0018000000000000ull);  // priority 6
  EXPECT_EQ(T->_TSRL.value, 0x0018000000000000ull);
  EXPECT_TRUE(T->_TSRL.written_bits_has_been_specified);
  // The 32-bit view moves its field up by 32.
  mtspr(898, 0x00080000);
  EXPECT_EQ(T->_TSRL.value, 0x0008000000000000ull);
  // set_PPR32_priority on a PPR32 of 0x000C0000 asks for priority 2.
  T->_PPR32.value = 0x000C0000;
  set_PPR32_priority(&iop, 4);
  EXPECT_EQ(T->_TSRL.value, 0x0010000000000000ull);
  // Supervisor state needs TSCR permission.
  super();
  // This asks for priority 1. Without the TSCR bit the request is dropped and priority 4 stays;
  // with 0x10000 set in TSCR the same write succeeds.
  mtspr(896, 0x0004000000000000ull);
  EXPECT_EQ(T->_TSRL.value, 0x0010000000000000ull);
  P->_TSCR.value = 0x10000;
  mtspr(896, 0x0004000000000000ull);
  EXPECT_EQ(T->_TSRL.value, 0x0004000000000000ull);
}

TEST_F(RegTest, FacilityChecks) {
  problem();
  // HFSCR and FSCR are opened one after the other so that each can be seen refusing by itself: the
  // first raises the hypervisor facility interrupt, the second the ordinary one.
  T->_HFSCR.value = 0;
  EXPECT_EQ(mfspr(815), 1);  // TAR: facility 8, missing in HFSCR
  EXPECT_EQ(fake.interrupts, Interrupts{"hfacility:8"});
  T->_HFSCR.value = ~0ull;
  T->_FSCR.value = 0;
  // A known value in GPR 3 shows that a refused read leaves the target register alone.
  T->_gpr[3].value = 0x5;
  EXPECT_EQ(mfspr(815), 1);
  EXPECT_EQ(fake.interrupts, Interrupts{"facility:8"});
  EXPECT_EQ(gpr3(), 0x5u);  // RT unchanged
  // Facility n is bit 1 << n, so facility 8 needs 0x100.
  T->_FSCR.value = 0x100;
  T->_TAR.value = 0x40;
  mfspr(815);
  EXPECT_EQ(gpr3(), 0x40u);
  // Hypervisor state always passes.
  hyper();
  T->_HFSCR.value = 0;
  mtspr(17, 0x3);  // DSCR, facility 2
  EXPECT_TRUE(fake.interrupts.empty());
  EXPECT_EQ(T->_DSCR.value, 3u);
}

TEST_F(RegTest, PmccGatesProblemStateCounters) {
  P->options[PO_DROSSEL_PMCC_GATED_ACCESSIBLITY] = 1;
  problem();
  // HFSCR is fully open, so PMCC alone decides whether problem state may read the counter: 1
  // refuses with facility 3, and 2 lets the live value 42 through.
  T->_HFSCR.value = ~0ull;
  T->_MMCR0.value = 1ull << 18;  // PMCC 1
  T->_gpr[3].value = 0x9;
  EXPECT_EQ(mfspr(771), 1);  // UPMC1
  EXPECT_EQ(fake.interrupts, Interrupts{"facility:3"});
  EXPECT_EQ(gpr3(), 0x9u);
  T->_MMCR0.value = 2ull << 18;
  fake.pmc[1] = 42;
  mfspr(771);
  EXPECT_EQ(gpr3(), 42u);
}

// Each PMCC value shows its own part of the monitor controls in problem state.
TEST_F(RegTest, PmccMasksTheProblemStateMonitorControls) {
  P->options[PO_DROSSEL_PMCC_GATED_ACCESSIBLITY] = 1;
  problem();
  T->_HFSCR.value = ~0ull;
  T->_MMCRA.value = ~0ull;
  T->_MMCR2.value = ~0ull;
  // All source bits are ones, so what a read returns is the mask that PMCC selects for that
  // register.
  const uint64_t mmcr0 = ~(3ull << 18);  // every bit but PMCC
  struct Case {
    int spr;  // UMMCR0, UMMCRA, MMCR2
    uint64_t pmcc;
    uint64_t want;
  };
  // PMCC 0 hides 0xE00 of MMCR0 and the low ten bits of MMCR2. PMCC 2 and 3 give the same view of
  // MMCR0 and MMCRA, but in MMCR2 the value 3 also hides 0x04020000.
  const Case cases[] = {
      {779, 0, mmcr0 & 0xFFFFFFFFFFFFF1FFull},
      {779, 2, (mmcr0 | 2ull << 18) & 0xFFFFFFFF84000080ull},
      {779, 3, (mmcr0 | 3ull << 18) & 0xFFFFFFFF84000080ull},
      {770, 0, 0xFFFB7737ull},
      {770, 2, 0x3FF80000ull},
      {770, 3, 0x3FF80000ull},
      {769, 0, ~0x3FFull},
      {769, 2, 0x4020100804020000ull},
      {769, 3, 0x4020100800000000ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spr " << c.spr << " pmcc " << c.pmcc);
    T->_MMCR0.value = mmcr0 | c.pmcc << 18;
    mfspr(c.spr);
    EXPECT_EQ(gpr3(), c.want);
    EXPECT_TRUE(fake.interrupts.empty());
  }
  // PMCC 1 has no row in the table because it yields no view at all: each of the three reads
  // raises facility 3.
  T->_MMCR0.value = mmcr0 | 1ull << 18;
  for (int spr : {779, 770, 769}) {
    fake.interrupts.clear();
    mfspr(spr);
    EXPECT_EQ(fake.interrupts, Interrupts{"facility:3"}) << spr;
  }
}

TEST_F(RegTest, UserPmcWriteWithoutGatingDoesNothingOutsideProblemState) {
  super();
  // The live counter and the stored register both start at 3, so a write reaching either of them
  // would be noticed.
  fake.pmc[1] = 3;
  T->_PMC1.value = 3;
  EXPECT_EQ(mtspr(771, 100), 1);
  EXPECT_EQ(fake.pmc[1], 3u);
  EXPECT_EQ(T->_PMC1.value, 3u);
  // The privileged view stores and sets the live counter.
  mtspr(787, 100);
  EXPECT_EQ(fake.pmc[1], 100u);
  EXPECT_EQ(T->_PMC1.value, 100u);
}

TEST_F(RegTest, Mmcr0NeverTakesReservedBitsWithoutTheOption) {
  super();
  mtspr(795, ~0ull);
  // The bits in 0x3F0700 stay clear even when all ones are written; they include the PMCC field at
  // bits 18 and 19.
  EXPECT_EQ(T->_MMCR0.value & 0x3F0700, 0u);
  EXPECT_EQ(fake.group_id_calls, 1);
}

TEST_F(RegTest, BescrSetAndResetUndoEachOther) {
  problem();
  T->_HFSCR.value = ~0ull;
  T->_FSCR.value = ~0ull;
  T->_BESCR.value = 0x8000;
  // SPR 800 ORs its operand into the low half, 802 clears the bits that are set in its operand,
  // and 801 ORs into the upper half: 1 << 32 joins the 0x8000 already there. Reading 801 returns
  // the upper half shifted down.
  mtspr(800, 0x1);
  EXPECT_EQ(T->_BESCR.value, 0x8001u);
  mtspr(802, 0x1);
  EXPECT_EQ(T->_BESCR.value, 0x8000u);
  mtspr(801, 0x1);
  EXPECT_EQ(T->_BESCR.value, 0x0000000100008000ull);
  mfspr(801);
  EXPECT_EQ(gpr3(), 1u);
}

TEST_F(RegTest, NonCheckpointedWritesInATransactionAreDropped) {
  problem();
  T->_MSR.value |= TEST_MSR_TS_T;
  T->_HFSCR.value = ~0ull;
  T->_FSCR.value = ~0ull;
  T->_LMSER.value = 1;
  // The write returns 1 although it is dropped: in a transaction LMSER keeps its 1. The direct
  // calls below show that the decision follows the MSR transaction state, returning 1 inside and 0
  // outside.
  EXPECT_EQ(mtspr(814, 5), 1);
  EXPECT_EQ(T->_LMSER.value, 1u);
  EXPECT_EQ(HTM_NON_CKPT_REG_MODIFIED(&iop, "LMSER"), 1);
  T->_MSR.value &= ~TEST_MSR_TS_T;
  EXPECT_EQ(HTM_NON_CKPT_REG_MODIFIED(&iop, "LMSER"), 0);
}

TEST_F(RegTest, TexasrUpperHalf) {
  hyper();
  T->_SIM_CTRL1.value = 0x10000000000ull;
  T->_TEXASR.value = 0x1234567800000042ull;
  mfspr(130);
  // The upper-half read is compared with what SPR 130 returned rather than with the stored value,
  // so the two views must agree with each other.
  uint64_t whole = gpr3();
  mfspr(131);
  EXPECT_EQ(gpr3(), whole >> 32);
  // Writing the upper half replaces the top 32 bits and leaves the low 0x42 in place.
  mtspr(131, 0xAB);
  EXPECT_EQ(T->_TEXASR.value, 0x000000AB00000042ull);
  // A write in a transaction is refused with the bad-thing interrupt.
  T->_MSR.value |= TEST_MSR_TS_T;
  mtspr(130, 0);
  ASSERT_EQ(fake.interrupts.size(), 1u);
  EXPECT_EQ(fake.interrupts[0], "htm_bad:HTM move to TEXASR in TM transaction or suspend mode");
}

namespace {
// Both recorders append to one list, so the tests check the order of ERAT and EMAT invalidations
// as well as their presence.
std::vector<std::string> invalidations;
void rec_erat(ThreadState*, int reason, const char* text) {
  invalidations.push_back("erat:" + std::to_string(reason) + ":" + text);
}
void rec_emat(ThreadState*, int, const char* text) {
  invalidations.push_back(std::string("emat:") + text);
}
int trace_on() { return 1; }
std::vector<uint64_t> traced_lpids;
void rec_lpid(ThreadState*, uint64_t lpid) { traced_lpids.push_back(lpid); }
}  // namespace

TEST_F(RegTest, PartitionAndProcessIdWritesInvalidateTranslations) {
  // reg_env is shared by the whole program, so it is put back at the end. An ASSERT added in
  // between would return early and skip the restore.
  Reg_Env saved = reg_env;
  reg_env.erat_invalidate_all = rec_erat;
  reg_env.emat_invalidate_all = rec_emat;
  reg_env.trc_is_on = trace_on;
  reg_env.trc_lpid = rec_lpid;
  invalidations.clear();
  traced_lpids.clear();
  hyper();
  T->_PIDR.value = 5;
  mtspr(48, 5);  // same PIDR: nothing to invalidate
  EXPECT_TRUE(invalidations.empty());
  mtspr(48, 6);
  // A PIDR change empties the ERAT before the EMAT, while the LPIDR write below does the EMAT
  // first. The number after "erat:" is the reason argument passed to the hook.
  EXPECT_EQ(invalidations, (std::vector<std::string>{"erat:6:MT_PIDR", "emat:MT_PIDR"}));
  invalidations.clear();
  mtspr(319, 3);
  EXPECT_EQ(invalidations, (std::vector<std::string>{"emat:MT_LPIDR", "erat:5:mtspr of LPIDR"}));
  EXPECT_EQ(traced_lpids,
            (std::vector<uint64_t>{3, 3}));  // each thread of the core hears the new LPID
  invalidations.clear();
  mtspr(25, 0x1000);
  EXPECT_EQ(invalidations, (std::vector<std::string>{"emat:sdr1"}));
  reg_env = saved;
}

TEST_F(RegTest, MsrWritesThroughTheRegisterFileUseTheMsrWrite) {
  reg_trace_info* e = Find_Register_By_Name(T, "MSR");
  ASSERT_NE(e, nullptr);
  uint64_t v = 0x8000000000004000ull;
  // Writing through the descriptor must do more than store the value: 0x4000 is the problem state
  // bit and the top bit selects 64-bit mode, and the thread fields derived from them must follow.
  e->rdte->write_reg(e, &v);
  ASSERT_EQ(fake.msr_writes.size(), 1u);
  EXPECT_EQ(T->_MSR.value, v);
  EXPECT_EQ(T->in_user_mode, 1);
  EXPECT_EQ(T->word_size, 64);
  // The debugger write through the external table masks first.
  set_mask("MSR", 0x8000000000000000ull);
  // All ones are ANDed with the mask just set, so just the top bit arrives at the MSR write.
  FORCE_ex_spr(T, Convert_ex_SPR_Name_To_Enum(P, "MSR"), ~0ull, RAR_TCL);
  EXPECT_EQ(fake.msr_writes.back(), 0x8000000000000000ull);
}

TEST_F(RegTest, ProblemStateViewsOfPriorityAndThreadId) {
  problem();
  P->_PCR.value = 0x4;  // v2.06 compatibility
  EXPECT_EQ(mfspr(898), 1);
  EXPECT_EQ(fake.interrupts, Interrupts{"illegal"});
  P->_PCR.value = 0;
  threads[1]._TSRL.value = 0x000C000000000000ull;
  // T and iop.T move to thread 1 together, so the access and the test's own register checks
  // concern the same thread; both go back at the end.
  iop.T = &threads[1];
  threads[1]._MSR.value = TEST_MSR_SF;
  T = &threads[1];
  EXPECT_EQ(mfspr(446), 1);  // TIR in supervisor state
  EXPECT_EQ(gpr3(), 1u);
  // With this SIM_CTRL1 bit set, TIR reads 0 even on thread 1.
  T->_SIM_CTRL1.value = 0x40000000000000ull;
  mfspr(446);
  EXPECT_EQ(gpr3(), 0u);
  T = &threads[0];
  iop.T = T;
}

TEST_F(RegTest, DawrNeedsTheUltravisorInSecureMode) {
  hyper();
  iop.instinfo = &ii_mtspr;
  EXPECT_EQ(mtspr(180, 0x1000), 1);
  EXPECT_EQ(T->_DAWR0.value, 0x1000u);
  // The same write now needs the ultravisor: it is refused and DAWR0 keeps 0x1000. LPCR changes
  // which interrupt reports the refusal, and the secure bit in the MSR finally lets the write
  // through.
  P->_SMFCTRL.value = 0x4000000000000001ull;
  EXPECT_EQ(mtspr(180, 0x2000), 1);
  EXPECT_EQ(fake.interrupts, Interrupts{"privileged"});
  EXPECT_EQ(T->_DAWR0.value, 0x1000u);
  T->_LPCR.value = 0x200000;  // EVIRT: the emulation assistance instead
  mtspr(180, 0x2000);
  EXPECT_EQ(fake.interrupts, Interrupts{"hea:339"});
  T->_MSR.value |= 0x400000;  // secure
  mtspr(180, 0x3000);
  EXPECT_EQ(T->_DAWR0.value, 0x3000u);
}

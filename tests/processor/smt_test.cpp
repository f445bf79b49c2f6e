// SMT modes, thread enabling, priorities, TSRL and CTRL.
#include <gtest/gtest.h>

#include <cstring>

#include "processor/iop_desc.h"
#include "fakes.h"
#include "fixture.h"
#include "processor/processor_internal.h"

namespace {
// Checks SMT mode selection, thread priorities and the TSRL and CTRL registers by calling the
// model's functions directly. Where a function takes an instruction, an Iop supplies one with just
// a thread and an instruction word set and the rest zeroed. Privilege comes from the thread's MSR,
// so it is set before such a call. Enabling a thread updates the core's smt_mode, and a CTRL write
// can itself enable or disable threads. Machines from classic() have two options turned off; the
// last test uses a default machine.
struct Iop {
  IOPDesc iop;
  explicit Iop(ThreadState* T, uint32_t word = 0x60000000) {
    memset(&iop, 0, sizeof iop);
    iop.T = T;
    iop.instbody = word;
  }
};
// Builds or rN,rN,rN by putting one register number in all three operand fields: r = 1 gives
// 0x7C210B78.
uint32_t or_word(int r) {
  return 0x7C000378u | (uint32_t)r << 21 | (uint32_t)r << 16 | (uint32_t)r << 11;
}
// The three values differ in the hypervisor bit and in the problem-state bit 0x4000.
constexpr uint64_t MSR_HYP = 0x9000000000000000ull;
constexpr uint64_t MSR_SUP = 0x8000000000000000ull;
constexpr uint64_t MSR_USR = 0x8000000000004000ull;

TestMachineConfig classic(int threads) {
  TestMachineConfig c;
  c.threads = threads;
  c.extra = {{"processor_option/DROSSEL_EN_4_LPAR_SYSTEM", "FALSE"},
             {"processor_option/NIVRA_STYLE_CTRL", "FALSE"}};
  return c;
}
}  // namespace

TEST(Smt, ModeFollowsTheHighestEnabledThread) {
  struct Case {
    int threads;
    std::vector<int> enabled;
    SMT_Mode mode;
  };
  for (const Case& c :
       {Case{4, {0, 2}, SMT4}, Case{4, {0}, SMT1}, Case{8, {5}, SMT8}, Case{2, {1}, SMT2}}) {
    TestMachine tm(classic(c.threads));
    ProcessorState* P = tm.cores[0];
    // Clears the flags left by the setup so that the listed threads alone decide. The mode is the
    // power of two that covers the highest index: thread 5 needs six slots and gives SMT8,
    // although it is the one thread enabled.
    for (uint32_t i = 0; i < P->num_threads; ++i) P->smt_threads[i].x_smt_enable = 0;
    for (int i : c.enabled) smt_ThreadEnable(&P->smt_threads[i]);
    EXPECT_EQ(P->smt_mode, c.mode) << c.threads;
  }
  EXPECT_STREQ(SMT_Mode_Name(SMT8), "SMT8");
  EXPECT_STREQ(SMT_Mode_Name(7), "unknown SMT_mode");
  // These are codes, not thread counts: SMT4 encodes as 2, while code 4 means SMT2 and 3 decodes
  // to SMT0.
  EXPECT_EQ(SMT_2_BITS(SMT4), 2u);
  EXPECT_EQ(BITS_2_SMT(4), SMT2);
  EXPECT_EQ(BITS_2_SMT(3), SMT0);
}

TEST(Smt, InitialModeOfAnOddThreadCountIsSmt4) {
  TestMachine tm(classic(3));
  tm.cores[0]->options[PO_DROSSEL_EN_4_LPAR_SYSTEM] = 0;
  EXPECT_EQ(smt_InitialMode(tm.cores[0]), SMT4);
  tm.cores[0]->options[PO_DROSSEL_EN_4_LPAR_SYSTEM] = 1;
  EXPECT_EQ(smt_InitialMode(tm.cores[0]), SMT1);
}

TEST(Smt, PriorityNoOpsNeedTheirPrivilege) {
  TestMachine tm(classic(2));
  ThreadState* T = tm.thread(0, 0);
  ProcessorState* P = tm.cores[0];
  struct Case {
    uint64_t msr;
    uint32_t tscr;
    int reg;
    int expected;  // priority afterwards (start 4)
  };
  for (const Case& c :
       {Case{MSR_SUP, 0x10000, 1, 2}, Case{MSR_SUP, 0, 1, 4}, Case{MSR_USR, 0x8000, 1, 2},
        Case{MSR_USR, 0x8000, 3, 4}, Case{MSR_HYP, 0, 1, 2}, Case{MSR_HYP, 0, 31, 1},
        Case{MSR_HYP, 0, 4, 4}, Case{MSR_SUP, 0x10000, 7, 4}}) {
    // Back to 4 for each case, so a refused no-op shows as 4. For or 1 a supervisor needs TSCR bit
    // 0x10000 and the user case has 0x8000, while the hypervisor needs neither; or 4 names no
    // priority.
    SMTA_Set_Power_On_Thread_Priority(T);
    T->_MSR.value = c.msr;
    P->_TSCR.value = c.tscr;
    Iop i(T, or_word(c.reg));
    SMTA_Adjust_Priorities_for_NOP(&i.iop);
    EXPECT_EQ(T->x_smt_priority, c.expected) << "or " << c.reg << " msr " << std::hex << c.msr;
  }
  EXPECT_EQ(SMTA_CONVERT_OR_VALUE(31), 1);
  EXPECT_EQ(SMTA_CONVERT_OR_VALUE(6), 3);
  EXPECT_EQ(SMTA_CONVERT_OR_VALUE(4), -1);
}

TEST(Smt, TsrlHoldsThePriority) {
  TestMachine tm(classic(2));
  ThreadState* T = tm.thread(0, 0);
  SMTA_Set_Power_On_Thread_Priority(T);
  T->x_smt_enable = 1;
  uint64_t before = T->_TSRL.value;
  COOKED_SET_TSRL(T, 0);  // a zero priority field changes nothing
  EXPECT_EQ(T->_TSRL.value, before);
  EXPECT_EQ(T->x_smt_priority, 4);
  COOKED_SET_TSRL(T, 6ull << 50);
  EXPECT_EQ(T->x_smt_priority, 6);
  EXPECT_EQ(COOKED_GET_TSRL(T), 6ull << 50);
  // Disabling hides the value from the cooked read, but the stored priority survives, as the last
  // read shows.
  T->x_smt_enable = 0;
  EXPECT_EQ(COOKED_GET_TSRL(T), 0u);
  EXPECT_EQ(smt_ReadTSRL(T, 0, 1), 6ull << 50);
}

TEST(Smt, BoostsOnlyLowPriorities) {
  TestMachine tm(classic(2));
  ThreadState* T = tm.thread(0, 0);
  T->_MSR.value = MSR_HYP;  // hypervisor, EE off
  T->x_smt_internal_priority = 5;
  smt_BoostPriority(T, 0);
  EXPECT_EQ(T->x_smt_internal_priority, 5);
  T->x_smt_internal_priority = 2;
  smt_BoostPriority(T, 1);  // needs TSCR 0x80000 and EE
  EXPECT_EQ(T->x_smt_internal_priority, 2);
  // The exception path raises the low priority to 4 where the ordinary boost was refused.
  smt_BoostPriority_For_Exception(T, EXCPT_SYSTEM_RESET);
  EXPECT_EQ(T->x_smt_internal_priority, 4);
  EXPECT_EQ(T->x_smt_priority, 4);
}

TEST(Smt, ClassicCtrlWritesStartAndStopThreads) {
  TestMachine tm(classic(2));
  ThreadState* t0 = tm.thread(0, 0);
  ThreadState* t1 = tm.thread(0, 1);
  CPU_RunState(tm.cores[0], "boot");
  t0->_MSR.value = MSR_HYP;
  ASSERT_TRUE(t0->x_smt_enable);
  ASSERT_FALSE(t1->x_smt_enable);
  Iop i(t0);
  Write_CTRL(&i.iop, 0x00C00001);
  EXPECT_TRUE(t1->x_smt_enable);
  EXPECT_TRUE(t0->x_smt_run_latch);
  uint64_t v = Read_CTRL(&i.iop);
  EXPECT_EQ(v & 0x00C00000, 0x00C00000u);
  EXPECT_EQ(v & 0x80000000, 0x80000000u);
  EXPECT_EQ((v >> 4) & 0xF, SMT_2_BITS(SMT2));
  // Bits 0x00800000 and 0x00400000 stand for threads 0 and 1, so t0 stops itself here and leaves
  // t1 enabled.
  Write_CTRL(&i.iop, 0x00400000);
  EXPECT_FALSE(t0->x_smt_enable);
  EXPECT_TRUE(t1->x_smt_enable);
  // Problem state writes nothing.
  t1->_MSR.value = MSR_USR;
  Iop u(t1);
  Write_CTRL(&u.iop, 0x00800001);
  EXPECT_FALSE(t0->x_smt_enable);
  // Bits 4 to 7 hold the mode code on a read, so they are dropped from a written value.
  EXPECT_EQ(CTRL_filter_val_to_write(0xFFFF), 0xFF0Fu);
}

TEST(Smt, NivraCtrlRunLatchBits) {
  TestMachine tm({.cores = 1, .threads = 4});
  ProcessorState* P = tm.cores[0];
  ThreadState* t2 = tm.thread(0, 2);
  t2->_MSR.value = MSR_HYP;
  Iop i(t2);
  Write_CTRL(&i.iop, 1);
  EXPECT_EQ(P->x_CTRL.value & 0x2000, 0x2000u);
  Write_CTRL(&i.iop, 0);
  EXPECT_EQ(P->x_CTRL.value & 0x2000, 0u);
  // With this bit set, thread 2's run latch appears at 0x200 instead of 0x2000; the filtered value
  // still shows the thread its own latch in bit 0.
  t2->_SIM_CTRL1.value |= 0x0040000000000000ull;
  Write_CTRL(&i.iop, 1);
  EXPECT_EQ(P->x_CTRL.value & 0x200, 0x200u);
  EXPECT_EQ(CTRL_filter_on_mode(&i.iop, P->x_CTRL.value) & 1, 1u);
}

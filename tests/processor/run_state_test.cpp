// Run, stall and wait states, the run gate, power levels and wake-up.
#include <gtest/gtest.h>

#include <cstring>

#include "fakes.h"
#include "fixture.h"
#include "processor/processor_internal.h"
#include "registers/registers.h"

namespace {
// Checks how thread and core states drive each other and the gate that lets a thread advance. The
// tests change state through the Thread_, CPU_ and SMTA_ calls, then read core, thread and machine
// fields directly; two of them let simulated time pass with run_until and compare instruction
// counts. A thread advances only on a core that is itself running, so run_thread starts the core
// first. Tests that count recorded events clear fake_log after their setup.
void run_thread(ThreadState* T) {
  CPU_RunState(T->processor, "test");
  Thread_RunState(T, "test");
}
}  // namespace

TEST(RunState, LastStallingThreadStallsTheCoreAWaitingSiblingDoesNot) {
  TestMachine tm({.cores = 1, .threads = 2});
  ThreadState* t0 = tm.thread(0, 0);
  ThreadState* t1 = tm.thread(0, 1);
  ProcessorState* P = tm.cores[0];
  run_thread(t0);
  run_thread(t1);
  EXPECT_EQ(P->x_cpuState, CPU_RUNNING);
  EXPECT_EQ(tm.M->activeThreads, 2);
  Thread_WaitState(t1, "wait", CPU_STALL_WAIT);
  // With t1 waiting, this leaves no running thread, yet the core may stall only when its last
  // thread stalls. That is t1's own stall below, which also takes activeProcs to 0.
  Thread_StallState(t0, "test", CPU_STALL_TCL_CMD);
  EXPECT_EQ(P->x_cpuState, CPU_RUNNING);  // t1 waits, so the core keeps running
  EXPECT_EQ(Thread_StallReason(t1), CPU_STALL_WAIT);
  Thread_StallState(t1, "test", CPU_STALL_ATTN);
  EXPECT_EQ(P->x_cpuState, CPU_STALLED);
  EXPECT_EQ(tm.M->activeProcs, 0);
}

TEST(RunState, StallingAStalledThreadKeepsItsFirstReasonButClosesTheGate) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  tm.M->triggerTable = reinterpret_cast<TriggerTable*>(&tm);  // armed: the fake records names
  run_thread(T);
  fake_log.clear();
  Thread_StallState(T, "one", CPU_STALL_ATTN);
  // The thread is already stalled, so this call must neither replace the ATTN reason nor fire a
  // second trigger. The advance counter reads 1 after both calls, so stalls do not pile up in it.
  Thread_StallState(T, "two", CPU_STALL_RTAS);
  EXPECT_EQ(T->_stallReason, CPU_STALL_ATTN);
  ASSERT_EQ(fake_log.triggers.size(), 1u);
  EXPECT_EQ(fake_log.triggers[0], "THREAD_STALL");
  EXPECT_EQ(counter_get(T->P_Advance_counter), 1);
  EXPECT_STREQ(Thread_StallReasonName(T), "ATTN instruction");
  // The pointer refers to tm, not to a real table, so it is cleared before the machine is
  // destroyed.
  tm.M->triggerTable = nullptr;
}

TEST(RunState, ANotBootedCoreStaysNotBootedUntilConfiguredOn) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  ProcessorState* P = tm.cores[0];
  // Starting the thread does not boot the core: the thread reports CPU_RUNNING, but the gate stays
  // shut until CPU_ConfigOn.
  Thread_RunState(T, "test");
  EXPECT_EQ(T->x_threadState, CPU_RUNNING);
  EXPECT_EQ(P->x_cpuState, CPU_NOT_BOOTED);
  EXPECT_EQ(Check_Can_Run(T, 0), 0);
  CPU_ConfigOn(P, "boot");
  EXPECT_EQ(P->x_cpuState, CPU_RUNNING);
  EXPECT_EQ(Check_Can_Run(T, 0), 1);
  CPU_CheckStop(P, "mc");
  // A check stop is sticky: an ordinary run request must not bring the core back.
  CPU_RunState(P, "again");
  EXPECT_EQ(P->x_cpuState, CPU_CHECK_STOP);
}

TEST(RunState, RunGateFollowsMachineCoreAndThread) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  run_thread(T);
  EXPECT_EQ(Check_Can_Run(T, 0), 1);
  counter_set(tm.M->functional_mode_go_counter, 1);  // machine paused
  EXPECT_EQ(Check_Can_Run(T, 0), 0);
  counter_set(tm.M->functional_mode_go_counter, 0);
  // Each cause is undone before the next one is applied, so a zero comes from one cause alone. A
  // restore that failed would show up only in the last expectation.
  Thread_Set_Manual_Disable(T, 1);
  EXPECT_EQ(Check_Can_Run(T, 0), 0);
  Thread_Set_Manual_Disable(T, 0);
  SMTA_Set_Thread_Disabled(T);
  EXPECT_EQ(Check_Can_Run(T, 0), 0);
  SMTA_Set_Thread_Enabled(T);
  tm.M->next_mode = MODE_FAST;  // a pending switch
  EXPECT_EQ(Check_Can_Run(T, 0), 0);
  tm.M->next_mode = MODE_NULL;
  EXPECT_EQ(Check_Can_Run(T, 0), 1);
}

TEST(RunState, ThreadJobsAdvanceOnlyWhileTheGateIsOpen) {
  TestMachine tm({.cores = 1, .threads = 2});
  ThreadState* t0 = tm.thread(0, 0);
  ThreadState* t1 = tm.thread(0, 1);
  uint64_t cycle = TD_scale(tm.cores[0]->cpu_time_domain);  // the fake job retires one per cycle
  CPU_ConfigOn(tm.cores[0], "boot");                        // starts thread 0 only
  tm.run_until(tm.M->sim->now + 100 * cycle);
  EXPECT_GE(t0->Instruction_Number, 99u);
  EXPECT_EQ(t1->Instruction_Number, 0u);
  Thread_StallState(t0, "test", CPU_STALL_TCL_CMD);
  uint64_t n0 = t0->Instruction_Number;
  Thread_RunState(t1, "test");
  tm.run_until(tm.M->sim->now + 100 * cycle);
  // One instruction of slack is tolerated; with the gate still open the count would rise by about
  // 100.
  EXPECT_LE(t0->Instruction_Number, n0 + 1);
  EXPECT_GE(t1->Instruction_Number, 99u);
}

TEST(RunState, ModeSwitchIsARendezvousOfTheRunningThreads) {
  TestMachine tm({.cores = 1, .threads = 4});
  CPU_ConfigOn(tm.cores[0], "boot");
  // Threads 0 to 2 run and thread 3 is not started, so the switch must not wait for it.
  for (int i = 1; i < 3; ++i) Thread_RunState(tm.thread(0, i), "test");
  uint64_t cycle = TD_scale(tm.cores[0]->cpu_time_domain);
  tm.run_until(tm.M->sim->now + 10 * cycle);
  fake_log.clear();
  tm.M->next_mode = MODE_FAST;
  tm.run_until(tm.M->sim->now + 50 * cycle);
  // Three threads meet, but the switch happens once and clears next_mode. While that field is set
  // the gate is closed, so the threads could not go on.
  EXPECT_EQ(fake_log.mode_switches, 1);
  EXPECT_EQ(tm.M->next_mode, MODE_NULL);
  uint64_t before = tm.thread(0, 2)->Instruction_Number;
  tm.run_until(tm.M->sim->now + 50 * cycle);
  EXPECT_GT(tm.thread(0, 2)->Instruction_Number, before);  // released after the switch
}

TEST(RunState, PowerLevelsAndRegisterLoss) {
  TestMachine tm({.cores = 1, .threads = 2});
  ProcessorState* P = tm.cores[0];
  ThreadState* t0 = tm.thread(0, 0);
  ThreadState* t1 = tm.thread(0, 1);
  EXPECT_STREQ(Power_Mode_Name(7), "Unknown");
  EXPECT_STREQ(Power_Mode_Name(19), "ACTIVE_POWER");
  EXPECT_STREQ(Thread_State_Name(CPU_WAITING), "unknown");

  run_thread(t0);
  run_thread(t1);
  reg_trace_info* gpr5 = Search_Register_File(t0->rf, "GPR5");
  reg_trace_info* vsr0 = Search_Register_File(t0->rf, "VSR0");
  ASSERT_NE(gpr5, nullptr);
  ASSERT_NE(vsr0, nullptr);
  // Both registers are set up to be lost at nap level, with start values that make the loss
  // visible: GPR5 goes from 0x1234 to its initial value 0x55, VSR0 from 7 to zero.
  gpr5->rdte->required_power_level = POWER_MODE_LEVEL_NAP;
  gpr5->rdte->initial_value = 0x55;
  vsr0->rdte->required_power_level = POWER_MODE_LEVEL_NAP;
  t0->_gpr[5].value = 0x1234;
  t0->xx_vsxr[0].value.q_uval64[0] = 7;
  SMTA_Set_Thread_Disabled(t0);
  Thread_StallFromInst(t0, "nap", POWER_MODE_LEVEL_NAP);
  SMTA_Set_Thread_Disabled(t1);
  // The core settles at the lighter of its threads' levels: t0 naps and t1 sleeps, so it ends in
  // nap although sleep was requested last.
  Thread_StallFromInst(t1, "sleep", POWER_MODE_LEVEL_SLEEP);
  EXPECT_EQ(P->x_cpuState, CPU_STALLED);
  EXPECT_EQ(P->ps_power_mode, POWER_MODE_LEVEL_NAP);
  EXPECT_EQ(t0->_gpr[5].value, 0x55u);
  EXPECT_EQ(t0->xx_vsxr[0].value.q_uval64[0], 0u);  // 128-bit registers lose to zero
  t1->t_power_mode = POWER_MODE_LEVEL_STOP_QUAD_FAST_WINKLE;
  EXPECT_STREQ(Thread_StallReasonName(t1), "Stall instruction");
  t1->t_power_mode = POWER_MODE_LEVEL_NAP;
  EXPECT_STREQ(Thread_StallReasonName(t1), "Stall instruction: nap");
}

TEST(RunState, WakeUpFromStopSetsSrr0AndSrr1ByEsl) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  CPU_RunState(T->processor, "boot");
  Thread_RunState(T, "boot");
  T->_PC.value = 0x2000;
  T->_MSR.value = 0x9000000000001033ull;
  T->_LPCR.value = 0x4000;
  T->_PSSCR.value = 0;  // ESL clear
  SMTA_Set_Thread_Disabled(T);
  Thread_StallFromInst(T, "stop", POWER_MODE_LEVEL_STOP_FAST_SLEEP_LINUX);
  // With ESL clear, SRR0 points past the stop: 0x2000 + 4 = 0x2004. The SRR1 bits are 0x1033 |
  // 0x11002 = 0x11033 plus 8 << 18 = 0x200000, together 0x211033.
  EXPECT_EQ(SMTA_Start_Thread(T, 8, 0x500), 1);
  EXPECT_EQ(T->_SRR0.value, 0x2004u);
  EXPECT_EQ(T->_SRR1.value & 0x3FFFFF,
            0x1033u | 0x11002u | (8u << 18));  // old MSR, wake-up bits, reason
  EXPECT_EQ(T->_PC.value, 0x500u);
  EXPECT_EQ(T->x_threadState, CPU_RUNNING);

  T->_PC.value = 0x3000;
  T->_PSSCR.value = 0x200000;  // ESL set
  // The wake-up above left the thread running, so it is disabled and stalled again before the next
  // start.
  SMTA_Set_Thread_Disabled(T);
  Thread_StallFromInst(T, "stop", POWER_MODE_LEVEL_STOP_FAST_SLEEP_LINUX);
  EXPECT_EQ(SMTA_Start_Thread(T, 8, 0x500), 1);
  EXPECT_EQ(T->_SRR0.value, 0x3000u);
  // This mask covers 18 bits instead of 22 and so cuts off the reason field, which begins at bit
  // 18.
  EXPECT_EQ(T->_SRR1.value & 0x3FFFF, 0x21002u & 0x3FFFFu);

  // An external-interrupt wake-up of an instruction-stalled thread needs LPCR bit 0x4000.
  T->_LPCR.value = 0;
  SMTA_Set_Thread_Disabled(T);
  Thread_StallFromInst(T, "stop", POWER_MODE_LEVEL_STOP_FAST_SLEEP_LINUX);
  EXPECT_EQ(SMTA_Start_Thread(T, 8, 0x500), 0);
  EXPECT_EQ(T->x_threadState, CPU_STALLED);

  // A manually disabled thread is never started.
  T->_LPCR.value = 0x4000;
  // The thread is still stalled from the refused start and LPCR bit 0x4000 is back, so the manual
  // disable is what blocks it now.
  Thread_Set_Manual_Disable(T, 1);
  EXPECT_EQ(SMTA_Start_Thread(T, 8, 0x500), 0);
}

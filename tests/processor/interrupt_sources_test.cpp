// Interrupt sources: the external interrupt line, wake-up from power saving,
// machine checks with MSR[ME] off, the mediated external interrupt, MSR and
// LPCR writes, and regrouping a core's threads into partitions.
#include "exception_test_util.h"

using namespace exc_test;

// The event argument decides what happens to the line: 1 raises it, 0 lowers it and 2 leaves it
// alone. The handler returns 1 while the line is up, even for event 2, and 0 once it has been
// lowered.
TEST(InterruptLine, RaiseTwiceQueuesOneAndLoweringWithdrawsIt) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | EE);
  set_pc(T, 0x1000);
  Insn in(T);
  Current cur(T, &in.iop);
  // The handler finds its target by the machine-wide thread number, not by the number within the
  // core.
  uint32_t minor = (uint32_t)T->thread_id_in_machine;
  EXPECT_EQ(Processor_Interrupt_Handler(m.tm->mcm, 1, minor, 0), 1u);
  EXPECT_EQ(Processor_Interrupt_Handler(m.tm->mcm, 1, minor, 0), 1u);
  EXPECT_EQ(queue_length(T), 1);
  // Slot 0 holds the record that the queue also carries. A second raise finds the slot filled and
  // adds nothing, and lowering empties both places.
  PowerPCException* e = T->persistent_exceptions[0];
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->persistent);
  // Delivered, but level-sensitive: it stays queued until the line is lowered.
  EXPECT_EQ(DeliverException(&in.iop), EXCPT_EXTERNAL);
  // 0x500 is the architected vector of the external interrupt.
  EXPECT_EQ(T->_PC.value, 0x500u);
  EXPECT_EQ(queue_length(T), 1);
  EXPECT_EQ(Processor_Interrupt_Handler(m.tm->mcm, 2, minor, 0), 1u);  // event 2 does nothing
  EXPECT_EQ(Processor_Interrupt_Handler(m.tm->mcm, 0, minor, 0), 0u);
  EXPECT_EQ(queue_length(T), 0);
  EXPECT_EQ(T->persistent_exceptions[0], nullptr);
  lower_persistent_exception(T, 0);  // an empty slot: nothing happens
  // A lowered line can be raised again, so the emptied slot must be reusable.
  EXPECT_EQ(Processor_Interrupt_Handler(m.tm->mcm, 1, minor, 0), 1u);
  EXPECT_EQ(queue_length(T), 1);

  Start_The_Simulation();
  // An event number outside 0 to 2 stops the simulation with an error. Restarting before the call
  // makes sure the flag comes from this event, and restarting afterwards keeps it from reaching
  // later tests.
  Processor_Interrupt_Handler(m.tm->mcm, 7, minor, 0);
  EXPECT_TRUE(stop_simulation & STOP_SIM_ERROR);
  Start_The_Simulation();
}

// A thread stopped by a power-saving instruction wakes on an interrupt that its
// LPCR wake-up conditions allow.
TEST(WakeUp, ExternalInterruptWakesAStoppedThread) {
  // Both passes stop the thread and raise the same interrupt; only LPCR bit 0x4000, the external
  // wake-up condition, differs. The interrupt is queued in either case, so the bit governs waking
  // and not queuing.
  for (bool pece_external : {true, false}) {
    SCOPED_TRACE(pece_external ? "wake-up enabled" : "wake-up disabled");
    Machine m(2);  // on a one-thread core any scheduled interrupt restarts the thread
    ThreadState* T = m.T();
    set_msr(T, HYPERVISOR | EE);
    set_pc(T, 0x2000);
    set_lpcr(T, pece_external ? 0x4000 : 0);
    Insn in(T, "stop", XL_form, 0x4C0002E4);
    Current cur(T, &in.iop);
    ASSERT_EQ(SMTA_Inst_Stop_Thread(&in.iop, POWER_MODE_LEVEL_NAP), 1);
    // Asserted because the wake-up check below would prove nothing if the thread had never
    // stopped.
    ASSERT_FALSE(SMTA_Check_Thread_Enabled(T));
    Raise_Persistent_External(T);
    EXPECT_EQ(SMTA_Check_Thread_Enabled(T) != 0, pece_external);
    EXPECT_EQ(queue_length(T), 1);
  }
}

TEST(WakeUp, ExpiredDecrementerWakesAfterTheStopWhenEeIsOff) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, HYPERVISOR);  // EE off
  set_pc(T, 0x2000);
  set_lpcr(T, 0x2000);  // decrementer wake-up
  m.P()->options[PO_DEC_CANNOT_WAKEUP_THREAD] = 1;
  Insn in(T, "stop", XL_form, 0x4C0002E4);
  Current cur(T, &in.iop);
  ASSERT_EQ(SMTA_Inst_Stop_Thread(&in.iop, POWER_MODE_LEVEL_NAP), 1);
  // All ones is a negative decrementer value, which counts as expired. It is set after the stop,
  // so the wake-up has to come from the thread check and not from the stop instruction.
  ThreadState__SetDEC(T, ~0ull);
  EXPECT_EQ(enabled_DEC_Interrupt(T, 1), 0);  // EE off: nothing to deliver
  EXPECT_TRUE(SMTA_Check_Thread_Enabled(T));
}

// With ME off a precise machine check cannot be delivered: the core enters the checkstop state and
// the instruction gets no exception record.
TEST(MachineCheck, MeOffCheckStopsAndQueuesNothing) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL & ~ME);
  Insn in(T);
  Current cur(T, &in.iop);
  Start_The_Simulation();
  interrupt_PreciseMachineCheck(&in.iop);
  EXPECT_TRUE(stop_simulation & STOP_SIM_CHECKSTOP);
  EXPECT_EQ(in.iop.exception, nullptr);
  EXPECT_EQ(m.P()->x_cpuState, CPU_CHECK_STOP);

  // With power saving ignored the interrupt is raised after the error.
  Machine m2;
  // A second machine is needed because the first one is now left in the checkstop state.
  ThreadState* T2 = m2.T();
  set_msr(T2, GUEST_KERNEL & ~ME);
  m2.tm->M->mach_conf.ignore_power_save = 1;
  Insn in2(T2);
  interrupt_MachineCheck(&in2.iop, 0, nullptr, EST_322);
  ASSERT_NE(in2.iop.exception, nullptr);
  EXPECT_EQ(in2.iop.exception->type, EXCPT_MACHINE_CHECK);
  Start_The_Simulation();
}

// LPCR bit 0x800 acts as a level: each write through WriteLPCR brings the queue in line with it.
// Setting it queues one record, setting it again adds none, and clearing it removes the record.
TEST(MediatedExternal, FollowsLpcrMer) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL | EE);
  set_pc(T, 0x1000);
  Insn in(T, "mtspr", XFX_form, 0x7C7E4BA6);
  Current cur(T, &in.iop);
  WriteLPCR(&in.iop, 0x800);
  EXPECT_NE(SearchException(T, EXCPT_MEDIATED_EXTERNAL), nullptr);
  WriteLPCR(&in.iop, 0x800);  // one record only
  EXPECT_EQ(queue_length(T), 1);
  WriteLPCR(&in.iop, 0);
  EXPECT_EQ(queue_length(T), 0);
  WriteLPCR(&in.iop, 0x800);
  EXPECT_EQ(DeliverException(&in.iop), EXCPT_MEDIATED_EXTERNAL);
  // This interrupt goes to the hypervisor, so the resume address is saved in HSRR0 rather than
  // SRR0.
  EXPECT_EQ(T->_HSRR0.value, 0x1000u);
  EXPECT_EQ(T->_PC.value, 0x500u);
  // The mediated interrupt shares vector 0x500 with the direct external one; HSRR1 bit 0x200000
  // tells a handler which of the two arrived.
  EXPECT_TRUE(T->_HSRR1.value & 0x200000);
}

TEST(MsrWrite, PowerSavingBitAndModeCut) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, HYPERVISOR);
  Insn in(T, "mtmsrd", X_form, 0x7C600164);
  Current cur(T, &in.iop);
  // WE has to be among the implemented bits for the first half of the test to be able to set it.
  m.P()->implemented_msr_bits |= WE;
  _WriteMSR(T, HYPERVISOR | WE, 0, 0, __FILE__, __LINE__);
  EXPECT_EQ(T->_stallReason, CPU_STALL_MSR_WE);
  _WriteMSR(T, HYPERVISOR, 0, 0, __FILE__, __LINE__);
  EXPECT_EQ(T->x_threadState, CPU_RUNNING);
  // With the bit reserved, the same write that stalled the thread above leaves it running,
  // although WE is still in the implemented mask.
  m.P()->options[PO_RESERVE_MSR_WE_BIT] = 1;
  _WriteMSR(T, HYPERVISOR | WE, 0, 0, __FILE__, __LINE__);
  EXPECT_EQ(T->x_threadState, CPU_RUNNING);
  m.P()->options[PO_RESERVE_MSR_WE_BIT] = 0;

  set_msr(T, HYPERVISOR);
  set_pc(T, 0x0000000100000104ull);
  // Clearing SF switches to 32-bit addressing, so the PC loses its upper half: 0x100000104 becomes
  // 0x104.
  _WriteMSR(T, HYPERVISOR & ~SF, 0, 0, __FILE__, __LINE__);
  EXPECT_EQ(T->_PC.value, 0x104u);
}

TEST(MsrWrite, TurningEeOnExaminesTheDecrementer) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  Insn in(T, "mtmsrd", X_form, 0x7C610164);
  Current cur(T, &in.iop);
  ThreadState__SetDEC(T, ~0ull);
  // EE stays off in this write, so the expired decrementer remains unqueued. Only the change from
  // off to on in the next write queues it.
  _WriteMSR(T, GUEST_KERNEL, 0, 0, __FILE__, __LINE__);
  EXPECT_EQ(queue_length(T), 0);
  _WriteMSR(T, GUEST_KERNEL | EE, 0, 0, __FILE__, __LINE__);
  EXPECT_NE(SearchException(T, EXCPT_DECREMENTER), nullptr);
  _WriteMSR(T, GUEST_KERNEL, 0, 0, __FILE__, __LINE__);  // turning it off examines nothing
  EXPECT_EQ(queue_length(T), 1);
}

TEST(Partitions, FusingAndSplittingCores) {
  {
    Machine m(4, 4);
    m.tm->M->fused_mode = 1;
    ProcessorState* P2 = m.P(2);
    ProcessorState* F = Fused_ProcessorState(P2);
    // Fused cores pair up as even and odd neighbours, so core 2 belongs with core 3.
    ASSERT_EQ(F, m.P(3));
    // Switching one core of a fused pair renumbers both. The partner's threads continue after the
    // first four, so thread 1 of core 3 becomes thread 5.
    Nivra_Switch_LPAR_Mode(P2, 1);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(P2->smt_threads[i].thread_id_in_core, i);
      EXPECT_EQ(F->smt_threads[i].thread_id_in_core, 4 + i);
      EXPECT_EQ(F->smt_threads[i].thread_id_in_partition, 4 + i);
    }
  }
  {
    Machine m(8);
    ProcessorState* P = m.P();
    // Mode 0 splits eight threads into four pairs: thread 5 lands in partition 5 / 2 = 2 as its
    // thread 1. The number within the core is left as it was.
    Nivra_Switch_LPAR_Mode(P, 0);
    EXPECT_EQ(P->PS_partitions, 4);
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(P->smt_threads[i].partition, (int)(i / 2));
      EXPECT_EQ(P->smt_threads[i].thread_id_in_partition, i % 2);
      EXPECT_EQ(P->smt_threads[i].thread_id_in_core, i);
    }
  }
  {
    // Six threads cannot be split into partitions: refused with a message, nothing changes.
    Machine m(6);
    ProcessorState* P = m.P();
    int before = P->PS_partitions;
    Start_The_Simulation();
    Nivra_Switch_LPAR_Mode(P, 0);
    EXPECT_TRUE(stop_simulation & STOP_SIM_ERROR);
    EXPECT_EQ(P->PS_partitions, before);
    EXPECT_EQ(P->smt_threads[5].thread_id_in_core, 5u);
    Start_The_Simulation();
  }
  {
    Machine m(4);
    ProcessorState* P = m.P();
    // The call names one thread but regroups its whole core. Four threads form two partitions of
    // two, so thread 3 becomes thread 1 of partition 1.
    Quenda_Switch_LPAR_Mode(m.T(0), 0x0200000000000000ull);
    EXPECT_EQ(P->PS_partitions, 2);
    EXPECT_EQ(P->smt_threads[1].partition, 0);
    EXPECT_EQ(P->smt_threads[2].partition, 1);
    EXPECT_EQ(P->smt_threads[3].partition, 1);
    EXPECT_EQ(P->smt_threads[2].thread_id_in_partition, 0u);
    EXPECT_EQ(P->smt_threads[3].thread_id_in_partition, 1u);
  }
}

TEST(MsrWrite, EnablingFloatingPointExceptionsRaisesAPendingOne) {
  Machine m;
  ThreadState* T = m.T();
  constexpr uint64_t FE0 = 0x800, FE1 = 0x100;
  m.P()->implemented_msr_bits |= FE0 | FE1;
  set_msr(T, GUEST_KERNEL);
  // FEX says that an enabled floating-point exception is already recorded. It stays without effect
  // while FE0 and FE1 are both off.
  T->_FPSCR.value = 0x40000000;  // FEX
  Insn in(T, "mtmsrd", X_form, 0x7C610164);
  Current cur(T, &in.iop);
  _WriteMSR(T, GUEST_KERNEL | FE0, 0, 0, __FILE__, __LINE__);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->type, EXCPT_FP_ENABLED);
  // 0x100000 marks a floating-point enabled exception, and 0x10000 says that SRR0 does not hold
  // the address of the instruction that caused it.
  EXPECT_EQ(in.iop.exception->exceptionTypeBits, 0x110000u);
  // The record must go first, or the null check after the next write would see the old one.
  Discard_Instruction_Bound_Exceptions(&in.iop, 0);
  _WriteMSR(T, GUEST_KERNEL | FE0 | FE1, 0, 0, __FILE__, __LINE__);  // FE0 was already on
  EXPECT_EQ(in.iop.exception, nullptr);
}

TEST(HypervisorDecrementer, PendingStartsAndIsRaisedOnce) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  set_pc(T, 0x1000);
  set_lpcr(T, 0x1);                    // HDICE
  CheckForHDECInterrupt_Thread(T, 0);  // not pending, not starting: nothing
  EXPECT_EQ(queue_length(T), 0);
  // The core-wide call with 1 marks the thread's decrementer as pending and queues it. The later
  // call with 0 finds it still pending but already queued, so the length stays 1.
  CheckForHDECInterrupt(m.P(), 1);
  EXPECT_TRUE(T->pending_HDEC);
  EXPECT_NE(SearchException(T, EXCPT_HV_DECREMENTER), nullptr);
  CheckForHDECInterrupt_Thread(T, 0);
  EXPECT_EQ(queue_length(T), 1);
  Insn in(T);
  Current cur(T, &in.iop);
  EXPECT_EQ(DeliverException(&in.iop), EXCPT_HV_DECREMENTER);
  EXPECT_EQ(T->_HSRR0.value, 0x1000u);
  EXPECT_EQ(T->_PC.value, 0x980u);
  // Delivery must clear the pending flag, or the next check would queue the same expiry again.
  EXPECT_FALSE(T->pending_HDEC);
  // Squashed when it no longer applies at delivery.
  set_msr(T, GUEST_KERNEL);
  CheckForHDECInterrupt_Thread(T, 1);
  // HDICE goes off between queuing and delivery. DeliverException tests the condition again, drops
  // the record and returns 0 to say that nothing was delivered.
  set_lpcr(T, 0);
  EXPECT_EQ(DeliverException(&in.iop), 0);
  EXPECT_EQ(queue_length(T), 0);
}

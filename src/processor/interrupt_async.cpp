// Machine check, HMI, reset, external, decrementer, doorbell and requested
// interrupts, with the checks that decide whether they are pending.
#include "foundation/device_registry.h"
#include "processor/exception_internal.h"
#include "processor/mcm.h"

using namespace exc;

namespace {

// Returns null when no exception could be created, so a caller can tell whether anything was
// handed over. interrupt_Decrementer relies on this to set its pending flag only on success.
PowerPCException* queue_now(ThreadState* T, PowerPCExceptionType type, const char* why, bool hsrr) {
  PowerPCException* e = New_Thread_Exception(T, type, EST_NONE);
  if (!e) return nullptr;
  if (hsrr) {
    // Target and hyper flag go together here, and both must be in place before the exception is
    // handed over below.
    e->SRR_target = HSRR0_HSRR1_TARGET;
    e->hyper = 1;
  }
  Async_Take_Care_Of_Exception(T, e, why);
  return e;
}

bool type_queued(ThreadState* T, PowerPCExceptionType type) {
  return FindException_ByType(T, type) != nullptr;
}

// The check-stop rule of the machine checks: true when the interrupt may be raised.
bool machine_check_allowed(IOPDesc* iop, bool precise) {
  ThreadState* T = iop->T;
  if ((msr(T) & MSR_ME) || po(T, PO_MACHINE_CHECK_WHEN_MSR_ME_0)) return true;
  if (precise) {
    SIM_ERROR("Check Stop: Precise Machine Check with ME bit of MSR off");
  } else {
    const char* name = Thread_Print_Name(T);
    SIM_ERROR("Check Stop for %s: Machine Check with ME bit of MSR off",
              name ? name : (T->name ? T->name : ""));
  }
  // With ignore_power_save set, the machine check is still raised although ME is off; the error
  // above has been logged by then.
  if (T->M && T->M->mach_conf.ignore_power_save) return true;
  CPU_CheckStop(T->processor, "Machine Check with MSR[ME] = 0");
  Stop_The_Simulation(STOP_SIM_CHECKSTOP);
  // False makes the callers return before they create an exception, because the processor is
  // already check-stopped.
  return false;
}

}  // namespace

extern "C" {

void interrupt_PreciseMachineCheck(IOPDesc* iop) {
  if (!machine_check_allowed(iop, true)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_MACHINE_CHECK, EST_NONE);
  if (!e) return;
  e->exceptionTypeBits = 0x2;
  Take_Care_Of_Exception(iop, e, "Precise Machine Check");
}

// A null dsisr means there is no DSISR to record, and srr1_bits is then used as given. With a
// dsisr, srr1_bits survives only under PO_NIVRA_MACHINE_CHECK and is otherwise replaced by 0.
void interrupt_MachineCheck(IOPDesc* iop, uint64_t srr1_bits, const uint32_t* dsisr,
                            exception_subtype subtype) {
  if (!machine_check_allowed(iop, false)) return;
  ThreadState* T = iop->T;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_MACHINE_CHECK, subtype);
  if (!e) return;
  if (dsisr) {
    e->exceptionTypeBits = po(T, PO_NIVRA_MACHINE_CHECK) ? srr1_bits : 0;
    Set_DAR_DSISR(iop, e, 0, *dsisr, 0, 1);
  } else {
    e->exceptionTypeBits = srr1_bits;
  }
  // The same bit that the precise form sets through exceptionTypeBits is listed for clearing here,
  // unless the option is on.
  if (!po(T, PO_NIVRA_MACHINE_CHECK)) e->exceptionClearBits = 0x2;
  Take_Care_Of_Exception(iop, e, "Machine Check");
}

// Unlike interrupt_MachineCheck, this keeps srr1_bits in every case. The dar argument takes effect
// only together with a dsisr; with a null dsisr it is ignored.
void interrupt_MachineCheck_W_DAR(IOPDesc* iop, EA dar, uint64_t srr1_bits, const uint32_t* dsisr,
                                  exception_subtype subtype) {
  if (!machine_check_allowed(iop, false)) return;
  ThreadState* T = iop->T;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_MACHINE_CHECK_DAR, subtype);
  if (!e) return;
  e->exceptionTypeBits = srr1_bits;
  if (dsisr) {
    update_SDAR_Nivra(iop, e, dar);
    Set_DAR_DSISR(iop, e, dar, *dsisr, 1, 1);
    if (subtype == EST_329) {
      e->setDAR = 1;
      e->DAR = dar;
    }
  }
  if (!po(T, PO_NIVRA_MACHINE_CHECK)) e->exceptionClearBits = 0x2;
  Take_Care_Of_Exception(iop, e, "Machine Check");
}

void interrupt_HMI(IOPDesc* iop) {
  uint64_t m = msr(iop->T);
  if (!(m & MSR_EE)) SIM_ERROR("HMI: Hypervisor Maintenance Interrupt with EE bit of MSR off");
  if (!(m & MSR_PR)) SIM_ERROR("HMI: Hypervisor Maintenance Interrupt with PR bit of MSR off");
  if (m & MSR_HV) SIM_ERROR("HMI: Hypervisor Maintenance Interrupt with HV bit of MSR on");
  // The notification precedes the creation of the exception, so it goes out even if none can be
  // created.
  htm_notify(iop, EXCPT_HMI);
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_HMI, EST_NONE);
  if (!e) return;
  e->hyper = 1;
  e->SRR_target = HSRR0_HSRR1_TARGET;
  e->exceptionClearBits = 0x783F0000;
  Take_Care_Of_Exception(iop, e, "Hypervisor Maintenance");
}

void interrupt_SystemReset(ThreadState* T) {
  queue_now(T, EXCPT_SYSTEM_RESET, "System Reset", false);
}
void interrupt_IPI(ThreadState* T) {
  queue_now(T, EXCPT_EXTERNAL, "Inter-Processor Interrupt", false);
}

void interrupt_MER(IOPDesc* iop) {
  ThreadState* T = iop->T;
  // CheckForMediatedInterrupt can succeed again while an earlier one still waits, so a queued
  // exception of this type ends the call.
  if (type_queued(T, EXCPT_MEDIATED_EXTERNAL)) return;
  PowerPCException* e = New_Thread_Exception(T, EXCPT_MEDIATED_EXTERNAL, EST_NONE);
  if (!e) return;
  // HSRR0/HSRR1 delivery is the default. Only the option and LPES together leave the exception
  // with the target it was created with.
  if (!(po(T, PO_MER_ALLOWS_OS) && (T->_LPCR.value & LPCR_LPES))) {
    e->SRR_target = HSRR0_HSRR1_TARGET;
    e->exceptionTypeBits = 0x200000;
  }
  Async_Take_Care_Of_Exception(T, e, "Mediated");
}

// Duplicates are held off by pending_decrementer_exception, not by searching the queue: while the
// flag is set, further calls do nothing.
void interrupt_Decrementer(ThreadState* T) {
  if (po(T, PO_SUPPRESS_DECREMENTER_INTERRUPTS) || standalone_mode ||
      T->pending_decrementer_exception)
    return;
  if (queue_now(T, EXCPT_DECREMENTER, "Decrementer", false)) T->pending_decrementer_exception = 1;
}

// Here the queue itself is searched for a duplicate, and standalone_mode does not suppress the
// interrupt.
void interrupt_HV_Decrementer(ThreadState* T) {
  if (po(T, PO_SUPPRESS_DECREMENTER_INTERRUPTS) || type_queued(T, EXCPT_HV_DECREMENTER)) return;
  queue_now(T, EXCPT_HV_DECREMENTER, "HV Decrementer", true);
}

void interrupt_System_Error(ThreadState* T) {
  queue_now(T, EXCPT_SYSTEM_ERROR, "System Error", true);
}
void interrupt_HV_Virtualization(ThreadState* T) {
  queue_now(T, EXCPT_HV_VIRTUALIZATION, "HV Virtualization", true);
}

static void doorbell(IOPDesc* iop, PowerPCExceptionType type, const char* why) {
  PowerPCException* e = New_Thread_Exception(iop->T, type, EST_NONE);
  if (!e) return;
  // Must be set before the hand-over, as the exception is passed on right after.
  e->persistent = 0;
  Async_Take_Care_Of_Exception(iop->T, e, why);
}
void interrupt_P_DBELL(IOPDesc* iop) { doorbell(iop, EXCPT_P_DBELL, "Privileged Doorbell Send"); }
void interrupt_H_DBELL(IOPDesc* iop) { doorbell(iop, EXCPT_H_DBELL, "Hypervisor Doorbell Send"); }
void interrupt_U_DBELL(IOPDesc* iop) { doorbell(iop, EXCPT_U_DBELL, "Ultravisor Doorbell Send"); }

// Slot 0 of persistent_exceptions holds the external interrupt while its line is raised. Raising
// an already raised line queues nothing new and only calls Thread_RunState.
void Raise_Persistent_External(ThreadState* T) {
  if (T->persistent_exceptions[0]) {
    Thread_RunState(T, "raise_persistent_exception");
    return;
  }
  PowerPCException* e = New_Thread_Exception(T, EXCPT_EXTERNAL, EST_NONE);
  if (!e) return;
  e->persistent = 1;
  // The slot is filled before the hand-over, so code reached from there already sees the line as
  // raised.
  T->persistent_exceptions[0] = e;
  Async_Take_Care_Of_Exception(T, e, "External Interrupt");
  smt_BoostPriority_For_Exception(T, EXCPT_EXTERNAL);
  if (SMTA_Start_Thread_On_Interrupt(T)) SMTA_Start_Thread(T, 8, 0x100);
}

// Event 1 raises the line, 0 lowers it and 2 only queries it. The result tells whether slot 0 is
// occupied after the event; it is 0 when no machine, device manager or thread is found.
uint64_t Processor_Interrupt_Handler(void* arg, uint32_t event, uint32_t index, uint32_t) {
  MCM* mcm = static_cast<MCM*>(arg);
  GenericMachine* M = mcm ? mcm->M : currentMachine;
  if (!M || !M->devmgr) return 0;
  // The major number is looked up once and kept in the machine. Both -1 and 0 count as not yet
  // known, so a lookup giving either is repeated on the next call.
  if (M->major_thread == -1 || M->major_thread == 0)
    M->major_thread = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  // The top bit of index is not part of the thread number: 0x80000003 selects thread 3.
  ThreadState* T = static_cast<ThreadState*>(
      DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, index & 0x7FFFFFFF));
  if (!T) {
    SIM_ERROR("Processor_Interrupt_Handler: no thread %u for the interrupt line",
              index & 0x7FFFFFFF);
    return 0;
  }
  switch (event) {
    case 1:
      Raise_Persistent_External(T);
      break;
    case 0:
      lower_persistent_exception(T, 0);
      break;
    case 2:
      break;
    default:
      SIM_ERROR("1: Processor_Interrupt_Handler: Unhandled event_type %d", (int)event);
      break;
  }
  return T->persistent_exceptions[0] != nullptr;
}

void CheckForMediatedInterrupt(IOPDesc* iop) {
  if (!iop) return;
  ThreadState* T = iop->T;
  uint64_t m = msr(T);
  // Needs external interrupts enabled, a mediated request in LPCR and a thread outside hypervisor
  // state.
  if ((m & MSR_EE) && (T->_LPCR.value & LPCR_MER) && !hv_state(m)) interrupt_MER(iop);
}

// More than a test: it may start or enable the thread, even when it returns 0. A nonzero result
// means the decrementer is negative and EE is on.
int enabled_DEC_Interrupt(ThreadState* T, int may_wake) {
  if (!IsSetDecSignBit(T, ThreadState__GetDEC(T), 0)) return 0;
  bool disabled = !SMTA_Check_Thread_Enabled(T);
  uint64_t m = msr(T);
  if (disabled && T->_stallReason == CPU_STALL_INST) {
    if (may_wake) {
      // With this PSSCR bit set, the thread wakes at 0x100, and only if HV and the LPCR bit are
      // both on; otherwise it stays stalled.
      if (T->_PSSCR.value & 0x100000) {
        if ((m & MSR_HV) && (T->_LPCR.value & 0x2000)) SMTA_Start_Thread(T, 6, 0x100);
      } else {
        // With EE off the thread resumes after the stalled instruction: PC 0x1000 and length 8
        // give 0x1008. An unknown length counts as 4.
        uint32_t len = (T->curinst && T->curinst->length) ? T->curinst->length : 4;
        SMTA_Start_Thread(T, 6, (m & MSR_EE) ? 0x900 : T->_PC.value + len);
      }
    }
    return 0;
  }
  // Threads in a wait stall are enabled whatever may_wake says.
  if (disabled && (T->_stallReason == CPU_STALL_WAITASEC || T->_stallReason == CPU_STALL_WAIT)) {
    SMTA_Set_Thread_Enabled(T);
  } else if (may_wake) {
    SMTA_Start_Thread(T, 6, 0x100);
  }
  // MSR is read again instead of using m, so the answer reflects the state after the calls above.
  return (msr(T) & MSR_EE) != 0;
}

void CheckForDECInterrupt(ThreadState* T) {
  if (enabled_DEC_Interrupt(T, 1)) interrupt_Decrementer(T);
}

// pending_HDEC remembers an expiry that cannot be delivered yet. Once it is set, later calls retry
// until the interrupt is enabled, whatever start_pending says, and skip while one is queued.
void CheckForHDECInterrupt_Thread(ThreadState* T, int start_pending) {
  if (!T->pending_HDEC) {
    if (!start_pending || !SMTA_Check_Thread_Enabled(T)) return;
    T->pending_HDEC = 1;
    if (enabled_HDEC_Interrupt(T)) interrupt_HV_Decrementer(T);
    return;
  }
  if (!type_queued(T, EXCPT_HV_DECREMENTER) && enabled_HDEC_Interrupt(T))
    interrupt_HV_Decrementer(T);
}

void CheckForHDECInterrupt(ProcessorState* P, int start_pending) {
  if (!P || !P->smt_threads) return;
  for (uint32_t i = 0; i < P->num_threads; ++i)
    CheckForHDECInterrupt_Thread(&P->smt_threads[i], start_pending);
}

// Bit 0 of the control value picks the layout. Odd: 0x1003 gives vector 0x1000 and flags 3, never
// hyper. Even: 0x50A gives vector 0x500, flags 2 and, from bit 3, hyper. Zero means no request.
int process_hulvek_IRPT_CTL_interrupt(IOPDesc* iop) {
  uint64_t ctl = iGET_IRPT_CTL(iop);
  uint64_t msr_value = iGET_IRPT_CTL_MSR(iop);
  if (ctl == 0) return 0;
  uint64_t vector;
  uint32_t flags;
  if (ctl & 1) {
    vector = ctl & ~3ull;
    flags = (uint32_t)(ctl & 3);
  } else {
    vector = ctl & ~15ull;
    flags = (uint32_t)(ctl & 7);
  }
  // Cleared before the interrupt is raised, so one request is taken once. The MSR value was read
  // earlier because it may be cleared below.
  iSET_IRPT_CTL(iop, 0);
  uint64_t mask = iGET_IRPT_CTL_MSR_MASK(iop);
  if (mask) {
    iSET_IRPT_CTL_MSR(iop, 0);
    iSET_IRPT_CTL_MSR_MASK(iop, 0);
  }
  int hyper = !(ctl & 1) && (ctl & 8);
  interrupt_ForceAtAnyAddress(iop, vector, flags, hyper, msr_value, mask);
  return 1;
}

void interrupt_ForceAtAnyAddress(IOPDesc* iop, uint64_t vector, uint32_t flags, int hyper,
                                 uint64_t msr_value, uint64_t msr_mask) {
  ThreadState* T = iop->T;
  // Records the MSR as it stood before the exception is created and taken.
  iop->initial_msr = msr(T);
  PowerPCExceptionType type = (flags & 1) ? (hyper ? EXCPT_IRPT_CTL_EBB_HYPER : EXCPT_IRPT_CTL_EBB)
                                          : (hyper ? EXCPT_IRPT_CTL_HYPER : EXCPT_IRPT_CTL);
  PowerPCException* e = New_Instruction_Exception(iop, type, EST_270);
  if (!e) return;
  // Bit 1 of flags sets forceAILeq0, while bit 0 picks the EBB types and the EBBRR/BESCR target.
  e->forceAILeq0 = (flags & 2) != 0;
  e->priority = 0;
  e->hyper = hyper ? 1 : 0;
  if (flags & 1)
    e->SRR_target = EBBRR_BESCR_TARGET;
  else if (hyper && vector != 0x100 && vector != 0x200)
    e->SRR_target = HSRR0_HSRR1_TARGET;
  else
    e->SRR_target = SRR0_SRR1_TARGET;
  e->setMSR = msr_value;
  e->setMSR_mask = msr_mask;
  e->interrupt_vector_address = vector;
  // The low four bits are ignored here, unlike in the exact comparison above. Vector 0x104
  // therefore counts as 0x100 and ends with SRR0/SRR1 and hyper set, even if an EBB or HSRR target
  // was chosen first.
  if ((vector & ~15ull) == 0x100 || (vector & ~15ull) == 0x200) {
    e->hyper = 1;
    e->SRR_target = SRR0_SRR1_TARGET;
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

}  // extern "C"

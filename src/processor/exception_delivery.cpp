// Interrupt delivery: the first deliverable record of a thread's queue becomes
// the save/restore registers, the status registers, and the new MSR and PC.
#include <initializer_list>

#include "foundation/debug_flags.h"
#include "memory/xlate_debug.h"
#include "processor/exception_internal.h"
#include "registers/sim_ctrl_bits.h"

using namespace exc;

namespace {

// Types whose vector may move under LPCR[AIL]. System reset (7) and the machine checks (8 and 14)
// are left out and stay at their fixed vectors. A type left out also misses the record's setMSR
// patch, which sits in the same branch.
bool relocatable_type(int t) {
  return (t >= 1 && t <= 5) || (t >= 9 && t <= 13) || (t >= 15 && t <= 19) || t == 24 || t == 25 ||
         (t >= 27 && t <= 30) || (t >= 33 && t <= 48) || t == 51 || (t >= 53 && t <= 55) ||
         (t >= 61 && t <= 67);
}

// Ranks the MSR as 0 problem state, 1 privileged, 2 hypervisor. PR is tested first, so HV with PR
// still counts as problem state.
int mode_class(uint64_t m) {
  if (m & MSR_PR) return 0;
  return (m & MSR_HV) ? 2 : 1;
}

// Where a thread woken with interrupts disabled goes on. Without a current instruction, or with
// length 0, four bytes are assumed; an 8-byte instruction at 0x1000 gives 0x1008.
uint64_t next_pc(ThreadState* T) {
  uint32_t len = (T->curinst && T->curinst->length) ? T->curinst->length : 4;
  return T->_PC.value + len;
}

// The two-bit LPCR[AIL] field: an LPCR of 0x1800000 gives 3.
uint64_t ail(ThreadState* T) { return (T->_LPCR.value >> 23) & 3; }

// Whether the fetch of the instruction was translated by a radix tree.
bool fetch_was_radix(IOPDesc* iop) {
  return iop->addr_axd.Host_mode == HOST_MODE_RADIX || iop->addr_axd.Guest_mode == GUEST_MODE_RADIX;
}

// The deliverability test of one queued record (no side effects).
bool deliverable_now(ThreadState* T, IOPDesc* iop, PowerPCException* e) {
  switch (e->type) {
    // Tests EE and the decrementer's sign directly, since enabled_DEC_Interrupt(T, 1), used at
    // real delivery, is allowed to wake the thread.
    case EXCPT_DECREMENTER:
      return (msr(T) & MSR_EE) && IsSetDecSignBit(T, ThreadState__GetDEC(T), 0);
    case EXCPT_HV_DECREMENTER:
      return enabled_HDEC_Interrupt(T) != 0;
    case EXCPT_EXTERNAL:
      return External_Deliverable(T, iop, e->type) != 0;
    case EXCPT_P_DBELL:
    case EXCPT_H_DBELL:
    case EXCPT_U_DBELL:
      return Doorbell_Deliverable(T, iop, e->type) != 0;
    case EXCPT_MEDIATED_EXTERNAL:
      return Guest_EE_Enabled(T) != 0;
    default:
      return true;
  }
}

// Clears the thread's own doorbell bit and keeps the others: for thread 2 a DPDES of 0b0110
// becomes 0b0010. Nothing happens when the thread has neither a partition nor a processor.
void clear_dpdes_bit(IOPDesc* iop, ThreadState* T) {
  ProcessorState* L = T->lpar_PS ? T->lpar_PS : T->processor;
  if (!L) return;
  uint64_t v = iGET_DPDES(iop);
  iSET_DPDES(iop, v & ~(1ull << T->thread_id_in_core));
}

}  // namespace

extern "C" {

int Guest_EE_Enabled(ThreadState* T) { return (msr(T) & MSR_EE) && !(msr(T) & MSR_HV); }

int External_Deliverable(ThreadState* T, IOPDesc*, int type) {
  if (type != EXCPT_EXTERNAL) return 0;
  uint64_t m = msr(T);
  // EE on is enough in any state. With EE off the answer depends on who would receive the
  // interrupt.
  if (m & MSR_EE) return 1;
  if (hv_state(m)) return 0;
  // Outside hypervisor state with EE off, a clear LPCR_LPES sends the interrupt to the hypervisor,
  // and the guest's EE cannot hold that back. With LPES set it belongs to the guest and waits.
  return (T->_LPCR.value & LPCR_LPES) == 0;
}

int Doorbell_Deliverable(ThreadState* T, IOPDesc*, int type) {
  uint64_t m = msr(T);
  switch (type) {
    case EXCPT_H_DBELL:
      // Held back in one case: hypervisor state with EE off.
      return !(!(m & MSR_EE) && hv_state(m));
    case EXCPT_P_DBELL:
      return (m & MSR_EE) != 0;
    case EXCPT_U_DBELL:
      if ((m & MSR_EE) || !hv_state(m)) return 1;
      return (m & MSR_S) && (proc(T) && (proc(T)->_SMFCTRL.value & 3));
    default:
      return 0;
  }
}

// True when the thread's transaction is already doomed, its failure-handling flag is set, and the
// MSR still says transactional. A suspended transaction gives 0, since the TS field must equal
// MSR_TS_T exactly.
int HTM_Doomed_Transaction_Check(IOPDesc* iop) {
  ThreadState* T = iop->T;
  if (!T->htm_tdoomed || !T->htm_fail_handle_done) return 0;
  if ((msr(T) & MSR_TS) != MSR_TS_T) return 0;
  if (!T->M || T->M->num_threads_in_htm_mode <= 0) return 0;
  if ((msr(T) & MSR_SE) && is_insn(iop, "tresume.")) return 0;
  return 1;
}

// Drops the two low bits and, on a PO_POWERPC_V2 machine outside 64-bit mode, the high half:
// 0x100001003 becomes 0x1000 with SF off and 0x100001000 with SF on.
uint64_t Mask_PC_For_Mode(ThreadState* T, uint64_t pc) {
  pc &= ~3ull;
  if (po(T, PO_POWERPC_V2) && !(msr(T) & MSR_SF)) pc &= 0xFFFFFFFFull;
  return pc;
}

// Numbers the low four LPCR bits from the left, so k 0 reads bit 3 and k 3 reads bit 0; any other
// k gives 0. Where PO_LPES_1_REMOVED holds, bit 1 reads as 1 whatever the register says.
int Get_LPCR_LPES_Bit(IOPDesc* iop, int k) {
  ThreadState* T = iop->T;
  if (k < 0 || k > 3) return 0;
  if (k == 1 && po(T, PO_LPES_1_REMOVED)) return 1;
  return (T->_LPCR.value >> (3 - k)) & 1;
}

// Decides whether a queued record ends a thread's wait and where it resumes. A running thread and
// a null argument give 0. The record is neither unlinked nor delivered here.
int CheckExceptionWakeup(ThreadState* T, PowerPCException* e) {
  if (!T || !e || SMTA_Check_Thread_Enabled(T)) return 0;
  CPUStallReason r = T->_stallReason;
  if (T->x_threadState != CPU_STALLED && T->x_threadState != CPU_WAITING) return 0;
  // Just these four stall reasons can be ended by an interrupt; a thread stalled for another cause
  // stays stalled.
  if (r != CPU_STALL_INST && r != CPU_STALL_WAITASEC && r != CPU_STALL_WAIT && r != CPU_STALL_INIT)
    return 0;
  uint64_t m = msr(T);
  // This PSSCR bit selects the wake address. When set, most types restart at 0x100; when clear,
  // the thread enters the interrupt's own vector with EE on, or goes on after its waiting
  // instruction with EE off.
  bool ec = (T->_PSSCR.value & 0x100000) != 0;
  bool ee = (m & MSR_EE) != 0;
  // Ignores the result of SMTA_Start_Thread and reports a wake-up in any case. The H and U
  // doorbells below do not use it because they must react to a refused start.
  auto wake = [&](int reason, uint64_t start) {
    e->caused_wakeup = 1;
    SMTA_Start_Thread(T, reason, start);
    return 1;
  };
  switch (e->type) {
    case EXCPT_SYSTEM_RESET:
      return wake(4, 0x100);
    case EXCPT_MACHINE_CHECK:
      if (!(m & MSR_ME)) return 0;
      // Unlike the other types, a machine check with ec set starts at the record's own vector, not
      // at 0x100.
      return wake(-1, ec ? e->interrupt_vector_address : (ee ? 0x200 : next_pc(T)));
    case EXCPT_EXTERNAL:
      // For a wait at 0x2000 with a 4-byte instruction: 0x100 with ec set, else 0x500 with EE on,
      // else 0x2004.
      return wake(8, ec ? 0x100 : (ee ? 0x500 : next_pc(T)));
    case EXCPT_MEDIATED_EXTERNAL: {
      const char* name = Thread_Print_Name(T);
      SIM_PRINT(
          "%s: LPCR[MER]=%d Processor is in an instruction triggered power-saving mode with a "
          "pending mediated "
          "interrupt.   The architecture states the hypervisor should not allow this to occur\n",
          name ? name : "", (int)((T->_LPCR.value & LPCR_MER) != 0));
      return 0;
    }
    case EXCPT_HMI:
      return wake(10, ec ? 0x100 : (ee ? 0xE60 : next_pc(T)));
    case EXCPT_P_DBELL:
      if (ec) {
        // With ec set, a doorbell wakes the thread just when this LPCR bit is on and the thread
        // waits with MSR[HV].
        if (!((T->_LPCR.value & 0x10000) && (m & MSR_HV))) return 0;
        return wake(5, 0x100);
      }
      if (ee) {
        // Starting at 0xA00 amounts to taking the doorbell, so its pending bit is cleared here. In
        // the EE-off path below the bit stays set for software to see.
        if (T->curinst) clear_dpdes_bit(T->curinst, T);
        return wake(5, 0xA00);
      }
      return wake(5, next_pc(T));
    case EXCPT_H_DBELL:
    case EXCPT_U_DBELL: {
      int reason = e->type == EXCPT_H_DBELL ? 3 : 1;
      uint64_t vec = e->type == EXCPT_H_DBELL ? 0xE80 : 0xFA0;
      // Set before the start so that it is already in place when the thread runs, and undone below
      // if the start fails.
      e->caused_wakeup = 1;
      if (SMTA_Start_Thread(T, reason, ec ? 0x100 : (ee ? vec : next_pc(T)))) return 1;
      e->caused_wakeup = 0;
      return 0;
    }
    default:
      return 0;
  }
}

// The queue walk happens just for a thread stopped by an instruction, and ends at the first record
// that wakes it. The return value is 1 in all cases, so it does not tell whether the thread woke.
int CheckExceptionQueueForWakeup(ThreadState* T) {
  if (!SMTA_Check_Thread_Enabled(T) && T->_stallReason == CPU_STALL_INST) {
    exc::QueueLock lock(T);
    for (PowerPCException* e = T->active_interrupt_queue.head; e; e = e->_next)
      if (CheckExceptionWakeup(T, e)) break;
  }
  // Runs after the queue lock is released, and also when the walk was skipped, so that an expired
  // decrementer can wake the thread without a queued record.
  enabled_DEC_Interrupt(T, 1);
  return 1;
}

uint64_t Compute_New_PC_For_Exception(IOPDesc* iop, uint64_t m, int type, uint64_t vector) {
  if (type == EXCPT_VECTORED_SYSTEM_CALL || type == EXCPT_VECTORED_SYSTEM_CALL_TIA) return vector;
  // With the old MSR's IP bit set, the vectors lie in high memory: 0x300 becomes 0xFFF00300.
  if (po(iop->T, PO_MSR_IP_BIT) && (m & MSR_IP)) return vector | 0xFFF00000ull;
  return vector;
}

// Builds the MSR for the handler from the old one without writing it. Vectored system calls edit
// the caller's MSR; other types start from a few carried-over bits. Endianness, transaction state
// and ultravisor real mode are settled at the end for all the latter.
uint64_t Compute_New_MSR_For_Exception(IOPDesc* iop, PowerPCException*, uint64_t m, int type,
                                       int hyper) {
  ThreadState* T = iop->T;
  if (type == EXCPT_VECTORED_SYSTEM_CALL) {
    // A call made inside a transaction leaves the thread suspended, so the handler's work does not
    // join the transaction.
    if ((m & MSR_TS) == MSR_TS_T) return (m & ~0x600004604ull) | 0x8000000200000030ull;
    return (m & ~0x4604ull) | 0x8000000000000030ull;
  }
  bool uv = smfctrl_enabled(T);
  uint64_t lpcr = T->_LPCR.value;
  // base collects what survives. Bits not added here or in the switch, such as EE and PR in the
  // default case, are 0 in the handler.
  uint64_t base = m & MSR_ME;
  if (po(T, PO_MSR_IP_BIT)) base |= m & MSR_IP;
  if (po(T, PO_MSR_ILE_BIT)) base |= m & MSR_ILE;
  // HV has three sources: forced on for hypervisor records on machines with this option, decided
  // by LPCR_LPES1 on machines that still have it (clear means the hypervisor takes the interrupt),
  // or simply kept.
  if (hyper && po(T, PO_HYPER_EXCEPTIONS_PRESERVE_HYPER)) {
    base |= MSR_HV | (m & MSR_RI);
  } else if (!po(T, PO_LPES_1_REMOVED)) {
    base |= (lpcr & LPCR_LPES1) ? (m & MSR_HV) : MSR_HV;
  } else {
    base |= m & MSR_HV;
  }
  if (type == EXCPT_UV_SYSTEM_CALL && uv)
    base |= MSR_S;
  else
    base |= m & MSR_S;

  uint64_t n;
  switch (type) {
    case EXCPT_LOAD_MONITOR:
      n = m | MSR_SF;
      break;
    case EXCPT_SYSTEM_RESET:
      // Does not use base, so ME, RI and S are lost on a reset.
      n = MSR_SF | MSR_HV | (po(T, PO_MSR_IP_BIT) ? (m & MSR_IP) : 0);
      break;
    case EXCPT_MACHINE_CHECK:
    case EXCPT_MACHINE_CHECK_DAR:
      // ME is turned off, so that a further machine check arriving before the handler enables it
      // again finds it disabled.
      n = MSR_SF | MSR_HV | (base & ~MSR_ME);
      break;
    case EXCPT_EXTERNAL:
    case EXCPT_HV_VIRTUALIZATION:
    case EXCPT_MEDIATED_EXTERNAL:
      // LPES clear forces hypervisor state. For external and mediated interrupts this matches
      // choose_save_target, which then picks HSRR0 and HSRR1 on V205 machines.
      n = (lpcr & LPCR_LPES) ? (MSR_SF | base) : (MSR_SF | MSR_HV | base);
      break;
    case EXCPT_HV_DECREMENTER:
      n = MSR_SF | MSR_HV | (m & MSR_RI) | base;
      break;
    case EXCPT_HV_SYSTEM_CALL:
    case EXCPT_H_DBELL:
      n = MSR_SF | MSR_HV | base;
      break;
    case EXCPT_UV_SYSTEM_CALL:
      n = MSR_SF | MSR_HV | base | (uv ? MSR_S : 0);
      break;
    case EXCPT_VECTORED_SYSTEM_CALL_TIA:
      // EE and RI survive this call, unlike an ordinary interrupt. IR and DR are switched on here,
      // but Set_New_MSR_and_PC_For_Exception clears them again when the caller ran without
      // translation.
      n = ((((m & (MSR_EE | MSR_RI)) | base) & ~0x4F04ull) | MSR_SF | MSR_IR | MSR_DR);
      break;
    case EXCPT_U_DBELL:
      n = MSR_SF | MSR_HV | MSR_S | base;
      break;
    default:
      n = MSR_SF | base;
      break;
  }
  if (type == EXCPT_SYSTEM_RESET || type == EXCPT_LOAD_MONITOR) {
    // These keep nothing else of the base; the endianness and transaction
    // rules below still apply.
  }
  // The handler's byte order does not come from the interrupted code: it is cleared, then set from
  // the HILE setting for hypervisor state or from LPCR_ILE otherwise. HV must be final before this
  // point.
  n &= ~MSR_LE;
  if (n & MSR_HV) {
    if (po(T, PO_HYPER_HILE)) {
      bool hile;
      // HILE is read from the HID register when either switch asks for it, and from SIM_CTRL
      // otherwise. Without a processor the HID form counts as big-endian.
      if ((T->_SIM_CTRL1.value & SIM_CTRL1_HID_HILE) || po(T, PO_DIS_SIM_CTRL_HILE))
        hile = proc(T) && (proc(T)->_HID.value & 0x0800000000000000ull);
      else
        hile = (T->_SIM_CTRL.value & 0x40000) != 0;
      if (hile) n |= MSR_LE;
    }
  } else if (lpcr & LPCR_ILE) {
    n |= MSR_LE;
  }
  // A transaction, active or already suspended, is suspended in the handler. TM goes off in both
  // branches.
  if (m & MSR_TS)
    n = (n & ~(MSR_TS | MSR_TM)) | MSR_TS_S;
  else
    n &= ~MSR_TM;
  // Ultravisor state (HV and S on, PR off) starts with address translation off.
  if (uv && (n & MSR_HV) && (n & MSR_S) && !(n & MSR_PR)) n &= ~(MSR_IR | MSR_DR);
  return n;
}

void Set_New_MSR_and_PC_For_Exception(IOPDesc* iop, PowerPCException* record, int type, int hyper,
                                      uint64_t return_address, uint64_t vector) {
  ThreadState* T = iop->T;
  // Taken once before anything is written: the new PC, the new MSR and the mode comparison at the
  // end all depend on the state before the interrupt.
  uint64_t old_msr = msr(T);
  uint64_t pc = Compute_New_PC_For_Exception(iop, old_msr, type, vector);
  uint64_t m = Compute_New_MSR_For_Exception(iop, record, old_msr, type, hyper);
  if (!(m & MSR_SF)) pc &= 0xFFFFFFFFull;

  bool relocate = true;
  if (type >= EXCPT_IRPT_CTL && type <= EXCPT_IRPT_CTL_EBB_HYPER) {
    // These addresses belong to reset and machine check, so the handler must run in hypervisor
    // state at the unrelocated address. 0xE60 also stays in place but does not force HV.
    if (pc == 0x200 || pc == 0x100) {
      m |= MSR_HV;
      relocate = false;
    } else if (pc == 0xE60) {
      relocate = false;
    }
  }
  uint64_t initial = iop->initial_msr;
  // Relocation needs both IR and DR on in the MSR the instruction started with, not the current
  // MSR, which the instruction itself may have changed.
  bool ir_dr = (initial & (MSR_IR | MSR_DR)) == (MSR_IR | MSR_DR);
  if (type == EXCPT_VECTORED_SYSTEM_CALL_TIA) {
    uint64_t a = ail(T);
    if (ir_dr && a == 2) {
      m |= MSR_IR | MSR_DR;
      pc |= 0x17000;
    } else if (ir_dr && a == 3) {
      m |= MSR_IR | MSR_DR;
      // Replaces the middle address bits instead of ORing into them: an address ending in 0x020
      // becomes 0xC000000000003020, while AIL 2 and the untranslated case give 0x17020.
      pc = (pc & ~0xFF000ull) | 0xC000000000003000ull;
    } else if (ir_dr && a == 1) {
      // This setting gets a warning and no relocation; the delivery goes on with the address
      // unchanged.
      sim_do_warning(WARN_NORMAL, "Unsupported AIL:%d", (int)a);
    } else {
      m &= ~(MSR_IR | MSR_DR);
      pc |= 0x17000;
    }
  } else if (relocate && relocatable_type(type)) {
    uint64_t a = ail(T);
    if (a && ir_dr) {
      bool hyper_target = (m & MSR_HV) != 0;
      bool guest_path = !hyper_target;
      if (hyper_target) {
        // A handler in hypervisor state may run relocated just when the interrupt came from
        // hypervisor state, or when radix translation is in use for the fetch or selected by
        // LPCR_HR. Otherwise it starts at the plain vector.
        bool allowed = (initial & MSR_HV) || fetch_was_radix(iop) || (T->_LPCR.value & LPCR_HR);
        if (allowed && a != 1) {
          m |= MSR_IR | MSR_DR;
          // For vector 0x300, AIL 2 gives 0x18300 and AIL 3 gives 0xC000000000004300.
          pc |= (a == 2) ? 0x18000ull : 0xC000000000004000ull;
        } else if (allowed && a == 1) {
          guest_path = true;
        }
      }
      if (guest_path && !(record && record->forceAILeq0)) {
        uint64_t a2 = ail(T);
        if (a2 == 2) {
          m |= MSR_IR | MSR_DR;
          pc |= 0x18000;
        } else if (a2 == 3) {
          m |= MSR_IR | MSR_DR;
          pc |= 0xC000000000004000ull;
        }
      }
    }
    // Comes last so that the record's own bits win over the translation bits set by relocation.
    if (record) m = (m & ~record->setMSR_mask) | (record->setMSR & record->setMSR_mask);
  }

  // Arriving at the same PC with the same MSR means the handler's first instruction raises the
  // interrupt again without end, so the simulation is asked to stop.
  // PO_IGNORE_CONTINUOUS_INTERRUPTS turns the test off.
  if (!po(T, PO_IGNORE_CONTINUOUS_INTERRUPTS) && pc == T->_PC.value && m == old_msr) {
    sim_do_warning(WARN_SERIOUS, "continuous interrupt at 0x%016llX", (unsigned long long)pc);
    Stop_The_Simulation(STOP_SIM_CONTINUOUS_INTERRUPT);
  }
  if (type == EXCPT_LOAD_MONITOR && record) return;
  cell_set_masked(T->_PC, pc);
  // With an empty mask this type redirects the thread and leaves its MSR alone.
  if (type == EXCPT_IRPT_CTL_EBB && record && record->setMSR_mask == 0) return;
  uint64_t masked = m & Reg_Mask(T->_MSR);
  uint64_t old_value = T->_MSR.value;
  // Write triggers run before the register changes, and they get the old value through a local
  // copy.
  if (T->_MSR.trig && Reg_Has_Write_Triggers(T->_MSR.trig))
    Invoke_Reg_Write_Triggers(iop, T->_MSR.trig, &old_value, masked);
  _WriteMSR(T, masked, return_address, pc, __FILE__, __LINE__);
  xlate_note(T, XLAT_DEBUG_Info, "PC<-0x%016llX ", (unsigned long long)T->_PC.value);
  xlate_note(T, XLAT_DEBUG_Info, "MSR<-0x%016llX ", (unsigned long long)T->_MSR.value);
  // The hook runs just for a move between problem, privileged and hypervisor state; an interrupt
  // taken from privileged into privileged state does not call it.
  if (processor_env.mode_changed && mode_class(old_msr) != mode_class(msr(T)))
    processor_env.mode_changed(T, mode_class(msr(T)));
}

// The address of the instruction a standalone program stopped at.
static uint64_t standalone_exception_pc(ThreadState* T, PowerPCException* e) {
  return e->PC_at_time_of_interrupt != ~(EA)0 ? e->PC_at_time_of_interrupt : T->_PC.value;
}

// Where a standalone program stopped: the instruction's address, its word
// when it was fetched, and the data address of a storage interrupt.
static const char* standalone_exception_place(ThreadState* T, IOPDesc* iop, PowerPCException* e) {
  // The buffer is static, so the text lasts until the next call; stop_standalone_run copies it
  // into its own buffer at once. The longest text is 25 + 24 + 33 = 82 characters, which keeps n
  // within the 128 bytes.
  static char text[128];
  uint64_t pc = standalone_exception_pc(T, e);
  int n = snprintf(text, sizeof text, " at PC 0x%016llX", (unsigned long long)pc);
  bool fetch_failed = (e->type >= EXCPT_INSTRUCTION_STORAGE && e->type <= EXCPT_HV_ISI_SECURE) ||
                      (e->type >= EXCPT_HV_ISI_N_G && e->type <= EXCPT_HV_ISI_PROTECTION);
  if (!fetch_failed && iop->instinfo)
    n += snprintf(text + n, sizeof text - (size_t)n, ", instruction 0x%08X", iop->instbody);
  if (e->setDAR)
    snprintf(text + n, sizeof text - (size_t)n, ", data address 0x%016llX",
             (unsigned long long)e->DAR);
  return text;
}

// The first record of the queue that can be taken now. Decrementer records
// whose interrupt got disabled while they waited are dropped on the way; other
// records that cannot be taken yet stay queued.
static PowerPCException* first_deliverable(ThreadState* T, IOPDesc* iop) {
  PowerPCException* e = T->active_interrupt_queue.head;
  while (e) {
    // Read before the record may be freed below.
    PowerPCException* next = e->_next;
    if (e->type == EXCPT_DECREMENTER) {
      if (enabled_DEC_Interrupt(T, 1)) return e;
      UnScheduleException(T, e, "DEC got disabled");
      FreeException(e, __FILE__, __LINE__);
      // The flag goes down together with the record; left set, it would claim a decrementer record
      // that is no longer queued. The same holds for pending_HDEC below.
      T->pending_decrementer_exception = 0;
      e = next;
      continue;
    }
    if (e->type == EXCPT_HV_DECREMENTER) {
      if (enabled_HDEC_Interrupt(T)) return e;
      UnScheduleException(T, e, "HDEC Squashed");
      FreeException(e, __FILE__, __LINE__);
      T->pending_HDEC = 0;
      e = next;
      continue;
    }
    // Skipping instead of dropping lets a later record overtake: with EE off in hypervisor state,
    // a system reset queued behind an external interrupt is still taken.
    if (e->type == EXCPT_EXTERNAL && !External_Deliverable(T, iop, e->type)) {
      e = next;
      continue;
    }
    if ((e->type == EXCPT_P_DBELL || e->type == EXCPT_H_DBELL || e->type == EXCPT_U_DBELL) &&
        !Doorbell_Deliverable(T, iop, e->type)) {
      e = next;
      continue;
    }
    if (e->type == EXCPT_MEDIATED_EXTERNAL && !Guest_EE_Enabled(T)) {
      e = next;
      continue;
    }
    return e;
  }
  return nullptr;
}

// The code of a floating-point enabled exception's signal, from the
// exception the FPSCR shows enabled and raised, as Linux tells them apart.
static int standalone_fp_code(ThreadState* T) {
  uint64_t f = T->_FPSCR.value;
  // An exception counts when both its enable bit and its status bit are set, the status bit lying
  // 22 places higher (0x80 and 0x20000000). The first match wins, so an invalid operation hides an
  // inexact result raised with it.
  if ((f & 0x80) && (f & 0x20000000)) return 7;  // FPE_FLTINV: VE and VX
  if ((f & 0x40) && (f & 0x10000000)) return 4;  // FPE_FLTOVF
  if ((f & 0x20) && (f & 0x08000000)) return 5;  // FPE_FLTUND
  if ((f & 0x10) && (f & 0x04000000)) return 3;  // FPE_FLTDIV
  if ((f & 0x08) && (f & 0x02000000)) return 6;  // FPE_FLTRES
  return 14;                                     // FPE_FLTUNK
}

// Interrupts that Linux turns into a signal to the process: the signal's
// number and its si_code, or 0 for the others.
static int standalone_signal(ThreadState* T, const PowerPCException* e, int* code) {
  // The numbers are Linux's, written out under separate names so that the result does not depend
  // on the signal numbers of the machine running the simulator.
  constexpr int GUEST_SIGILL = 4, GUEST_SIGTRAP = 5, GUEST_SIGBUS = 7, GUEST_SIGFPE = 8,
                GUEST_SIGSEGV = 11;
  constexpr int ILL_ILLOPC = 1, ILL_PRVOPC = 5, TRAP_BRKPT = 1, BUS_ADRALN = 1, BUS_ADRERR = 2,
                SEGV_MAPERR = 1, SEGV_ACCERR = 2;
  *code = 0;
  switch (e->type) {
    case EXCPT_PROGRAM:
      // The tests go from floating point to trap to privileged: bits of 0x40000 alone give SIGILL
      // with ILL_PRVOPC, and no known bit gives ILL_ILLOPC.
      if (e->exceptionTypeBits & 0x100000) {  // floating-point enabled
        *code = standalone_fp_code(T);
        return GUEST_SIGFPE;
      }
      if (e->exceptionTypeBits & 0x20000) {  // trap instruction
        *code = TRAP_BRKPT;
        return GUEST_SIGTRAP;
      }
      *code = (e->exceptionTypeBits & 0x40000) ? ILL_PRVOPC : ILL_ILLOPC;
      return GUEST_SIGILL;
    case EXCPT_FP_ENABLED:
      *code = standalone_fp_code(T);
      return GUEST_SIGFPE;
    case EXCPT_MACHINE_CHECK:
    case EXCPT_MACHINE_CHECK_DAR:
      // A load, store or fetch outside the machine's memory: an address no
      // page of the process maps, which Linux answers with SIGSEGV.
      if (e->subtype == EST_321 || e->subtype == EST_335) {
        *code = SEGV_MAPERR;
        return GUEST_SIGSEGV;
      }
      *code = BUS_ADRERR;
      return GUEST_SIGBUS;
    case EXCPT_ALIGNMENT:
      *code = BUS_ADRALN;
      return GUEST_SIGBUS;
    case EXCPT_DATA_PROTECTION:
    case EXCPT_INSTRUCTION_PROTECTION:
    case EXCPT_HV_DSI_PROTECTION:
    case EXCPT_HV_ISI_PROTECTION:
      // A page the program mapped without the access's permission.
      *code = SEGV_ACCERR;
      return GUEST_SIGSEGV;
    case EXCPT_DATA_STORAGE:
    case EXCPT_DATA_STORAGE_KEY:
    case EXCPT_DATA_STORAGE_DAWR:
    case EXCPT_DATA_STORAGE_CI:
    case EXCPT_DATA_SEG_FAULT:
    case EXCPT_INSTRUCTION_STORAGE:
    case EXCPT_INSTRUCTION_KEY:
    case EXCPT_INST_SEG_FAULT:
    case EXCPT_INSTRUCTION_SECURE:
    case EXCPT_HV_ISI_SECURE:
    case EXCPT_DATA_STORAGE_SECURE:
    case EXCPT_HV_DSI_SECURE:
    case EXCPT_HV_DSI:
    case EXCPT_HV_DSI_KEY:
    case EXCPT_HV_DSI_DAWR:
    case EXCPT_HV_DSI_CI:
    case EXCPT_HV_ISI_N_G:
    case EXCPT_INSTRUCTION_STORAGE_N_G:
    case EXCPT_HV_ISI:
    case EXCPT_HV_ISI_KEY:
    case EXCPT_HV_EAO_DATA_STORAGE:
      *code = SEGV_MAPERR;
      return GUEST_SIGSEGV;
    case EXCPT_HEA:  // emulation assistance: an instruction the core lacks
    case EXCPT_FP_UNAVAILABLE:
    case EXCPT_VMX_UNAVAILABLE:
    case EXCPT_VSX_UNAVAILABLE:
    case EXCPT_TM_UNAVAILABLE:
    case EXCPT_FACILITY_UNAVAILABLE:
    case EXCPT_HYPER_FACILITY_UNAVAILABLE:
      *code = ILL_ILLOPC;
      return GUEST_SIGILL;
    default:
      // No signal: the caller then ends the run with an error message.
      return 0;
  }
}

// A program run without an operating system has nobody to take the interrupt:
// a Linux program gets the signal Linux sends for it, which runs the
// program's handler (true: the thread goes on there) or ends the program;
// otherwise the run ends here with a message and the exception stop cause.
// The record is dropped so that resuming does not pile them up.
static bool stop_standalone_run(ThreadState* T, IOPDesc* iop, PowerPCException* e) {
  const char* name = Thread_Print_Name(T);
  int code;
  int signal = standalone_signal(T, e, &code);
  char cause[320];
  snprintf(cause, sizeof cause, "%s%s", Exception_Name(e), standalone_exception_place(T, iop, e));
  uint64_t pc = standalone_exception_pc(T, e);
  // 0 when no signal fits, no hook is installed, or the hook declines. For an interrupt without a
  // data address the PC is passed as the fault address.
  int taken =
      signal && reg_env.program_signalled
          ? reg_env.program_signalled(T, signal, code, pc, e->setDAR ? e->DAR : pc,
                                      (uint32_t)(e->interrupt_vector_address & 0xFFFF), cause)
          : 0;
  // Anything but a Linux program's fault ends the run with an internal error.
  if (!taken) {
    SIM_ERROR("%s: Exception in standalone mode: %s", name ? name : (T->name ? T->name : ""),
              cause);
    Stop_The_Simulation(STOP_SIM_EXCEPTION);
  }
  // Comes after the last use of the record, which may be gone after this. A persistent record
  // stays queued even here.
  if (!e->persistent) {
    UnScheduleException(T, e, "standalone mode");
    FreeException(e, __FILE__, __LINE__);
  }
  // Just the value 2 means the program's handler is set to run. Another nonzero value means the
  // signal was dealt with but the thread does not go on.
  return taken == 2;
}

// Which save/restore pair the external, doorbell and load-monitor interrupts
// use depends on the machine state at delivery time; the others were fixed
// when they were queued.
static void choose_save_target(ThreadState* T, IOPDesc* iop, PowerPCException* e, uint64_t m) {
  switch (e->type) {
    case EXCPT_LOAD_MONITOR:
      e->SRR_target = EBBRR_BESCR_TARGET;
      break;
    case EXCPT_EXTERNAL:
    case EXCPT_MEDIATED_EXTERNAL:
    case EXCPT_H_DBELL:
      e->SRR_target = (po(T, PO_POWERPC_V205) && !(T->_LPCR.value & LPCR_LPES)) ? HSRR0_HSRR1_TARGET
                                                                                : SRR0_SRR1_TARGET;
      // A hypervisor doorbell uses HSRR0 and HSRR1 whatever LPES holds, so this replaces the
      // choice above.
      if (e->type == EXCPT_H_DBELL) e->SRR_target = HSRR0_HSRR1_TARGET;
      break;
    case EXCPT_U_DBELL:
      e->SRR_target = USRR0_USRR1_TARGET;
      break;
    case EXCPT_P_DBELL:
      e->SRR_target = SRR0_SRR1_TARGET;
      // Delivery consumes the doorbell, so its DPDES bit is cleared to keep it from still reading
      // as pending.
      if (m & MSR_EE) clear_dpdes_bit(iop, T);
      break;
    default:
      break;
  }
}

static void note_interrupt(ThreadState* T, PowerPCException* e) {
  xlate_note(T, XLAT_DEBUG_Interrupt, "INTERRUPT: %s%s ", e->hyper ? "Hypervisor " : "",
             e->why ? e->why : "");
  // Names the register that holds the cause: DSISR or HDSISR when the record sets it, otherwise
  // the saved MSR's register.
  const char* reg = e->setDSISR ? (e->hyper ? "HDSISR" : "DSISR")
                                : (e->SRR_target == HSRR0_HSRR1_TARGET ? "HSRR1" : "SRR1");
  xlate_note(T, XLAT_DEBUG_Info, "(Set %s[%s])\n", reg, ExceptionTypeStr(e));
  uint64_t vpm = T->_LPCR.value >> 62;
  // With this option the upper VPM bit is shown as set: a field of 1 prints as 3.
  if (po(T, PO_NIVRA_VIRTUAL_REAL_MODE)) vpm |= 2;
  xlate_note(T, XLAT_DEBUG_Info, "LPCR[VPM]:%d ", (int)vpm);
  xlate_note(T, XLAT_DEBUG_Info, "LPCR[AIL]:%d ", (int)ail(T));
}

// A transaction failure is not an interrupt: it records the failure, runs the
// failure handling of a doomed transaction and leaves the queue.
static void finish_tm_failure(ThreadState* T, IOPDesc* iop, PowerPCException* e) {
  if (reg_env.htm_record_failure)
    reg_env.htm_record_failure(T, (uint64_t)(uint32_t)e->htm_fail_ra, e->exception_address,
                               e->htm_pc_exact, e->htm_ext_reason, iop->initial_msr);
  if (HTM_Doomed_Transaction_Check(iop) && processor_env.htm_failure)
    processor_env.htm_failure(iop);
  // Changed before unlinking and freeing, so that those calls no longer see a transaction failure.
  // DeliverException works on a copy of the type made earlier.
  e->type = EXCPT_NOT_AN_INTERRUPT;
  UnScheduleException(T, e, "Delivered EXCPT_TM_OP_FAILURE");
  FreeException(e, __FILE__, __LINE__);
}

// DAR/HDAR, DSISR/HDSISR, FSCR/HFSCR cause fields, HEIR, SDAR, SIAR, ASDR.
static void set_status_registers(ThreadState* T, IOPDesc* iop, PowerPCException* e) {
  if (e->setDAR) {
    if (e->hyper)
      iSET_HDAR(iop, e->DAR);
    else
      iSET_DAR(iop, e->DAR);
  }
  // The cause number replaces the top byte and the enable bits below survive: cause 8 over
  // 0x0200000000000005 gives 0x0800000000000005. HFSCR below works the same way.
  if (e->setFSCR) iSET_FSCR(iop, (e->FSCR << 56) | (iGET_FSCR(iop) & 0x00FFFFFFFFFFFFFFull));
  if (e->setHFSCR) iSET_HFSCR(iop, (e->HFSCR << 56) | (iGET_HFSCR(iop) & 0x00FFFFFFFFFFFFFFull));
  if (e->setDSISR) {
    uint32_t v = e->DSISR;
    if (po(T, PO_CORVASH_MASK_DSISR)) v &= ~e->DSISR_undefined;
    if (e->hyper)
      iSET_HDSISR(iop, v);
    else
      iSET_DSISR(iop, v);
  }
  if (e->setHEIR) iSET_HEIR(iop, (uint32_t)e->HEIR);
  if (e->setSDAR) iSET_SDAR(iop, e->SDAR);
  if (e->setSIAR) iSET_SIAR(iop, e->SIAR);
  if (e->setASDR) iSET_ASDR(iop, e->ASDR);
}

// The address saved for the return: cut to 32 bits outside 64-bit mode. An
// FP-enabled or trace interrupt raised by mtmsrd uses the mode the thread was
// in before the mtmsrd (kept apart as `after_mtmsrd` for the trace case).
struct ReturnAddress {
  uint64_t ret;
  uint64_t after_mtmsrd;
  bool by_mtmsrd;
};

static ReturnAddress return_address(ThreadState* T, IOPDesc* iop, PowerPCException* e, int type,
                                    uint64_t m) {
  ReturnAddress r;
  // All ones means that no address was captured, so the thread's current PC is where the program
  // returns.
  r.ret = e->PC_at_time_of_interrupt == ALL_ONES ? T->_PC.value : e->PC_at_time_of_interrupt;
  r.after_mtmsrd = r.ret;
  if (po(T, PO_POWERPC_V2) && !(m & MSR_SF)) r.ret &= 0xFFFFFFFFull;
  r.ret &= ~3ull;
  if (!(iop->realInitial_msr & MSR_SF)) r.after_mtmsrd &= 0xFFFFFFFFull;
  r.after_mtmsrd &= ~3ull;
  r.by_mtmsrd = is_insn(iop, "mtmsrd");
  // mtmsrd may itself have switched the mode. If it turned SF on at 0x100002000 in 32-bit mode,
  // the plain address is 0x100002004, but the saved one becomes 0x2004. Records for USRR0 are left
  // out here because save_return_state applies this to traces itself.
  if (r.by_mtmsrd && (type == EXCPT_FP_ENABLED || type == EXCPT_TRACE) &&
      e->SRR_target != USRR0_USRR1_TARGET)
    r.ret = r.after_mtmsrd;
  return r;
}

// A load-monitored event-based branch: no interrupt, the thread branches to
// EBBHR with EBBRR/BESCR set, and the record leaves the queue.
static void take_load_monitor_branch(ThreadState* T, IOPDesc* iop, PowerPCException* e,
                                     uint64_t m) {
  uint64_t bescr = iGET_BESCR(iop);
  // Clears the global enable bit, so further event-based branches wait until the handler enables
  // them again. MSR[TS] moves from bits 33 and 34 to bits 30 and 31, hence the shift by 3.
  iSET_BESCR(iop, (bescr & 0x7FFFFFFB3FFFFFFFull) | 4 | ((m >> 3) & 0xC0000000ull));
  uint64_t pc = iGET_EBBHR(iop) & ~3ull;
  if (!(m & MSR_SF)) pc &= 0xFFFFFFFFull;
  // Saved before the PC is overwritten, because CFAR has to name the place the branch left.
  uint64_t old_pc = T->_PC.value;
  cell_set_masked(T->_PC, pc);
  cell_set_masked(T->_CFAR, old_pc);
  _WriteMSR(T, msr(T), 0, 0, __FILE__, __LINE__);
  UnScheduleException(T, e, "EBB Branch Generated.");
  FreeException(e, __FILE__, __LINE__);
}

// Writes the return address and the saved MSR into the record's save/restore
// pair (LR/CTR for vectored system calls). Returns true when the delivery
// ended here (a load-monitored event-based branch).
static bool save_return_state(ThreadState* T, IOPDesc* iop, PowerPCException* e, int type,
                              uint64_t m, const ReturnAddress& r, uint64_t saved) {
  if (type == EXCPT_VECTORED_SYSTEM_CALL || type == EXCPT_VECTORED_SYSTEM_CALL_TIA) {
    iSET_LR(iop, r.ret);
    iSET_CTR(iop, saved);
    return false;
  }
  switch (e->SRR_target) {
    case USRR0_USRR1_TARGET:
      iSET_USRR0(iop, (r.by_mtmsrd && type == EXCPT_TRACE) ? r.after_mtmsrd : r.ret);
      iSET_USRR1(iop, saved);
      break;
    case EBBRR_BESCR_TARGET:
      iSET_EBBRR(iop, r.ret);
      if (type == EXCPT_LOAD_MONITOR) {
        // The record is freed inside this call, so neither this method nor DeliverException may
        // touch it after the true result.
        take_load_monitor_branch(T, iop, e, m);
        return true;
      }
      // Other event-based types update just the transaction-state field of BESCR; the enable and
      // status bits stay.
      iSET_BESCR(iop, (iGET_BESCR(iop) & 0xFFFFFFFF3FFFFFFFull) | ((m >> 3) & 0xC0000000ull));
      break;
    case HSRR0_HSRR1_TARGET:
      iSET_HSRR0(iop, r.ret);
      iSET_HSRR1(iop, saved);
      break;
    case SRR0_SRR1_TARGET:
    default:
      iSET_SRR0(iop, r.ret);
      iSET_SRR1(iop, saved);
      break;
  }
  return false;
}

// An interrupt taken inside a transaction while SIM_CTRL asks for it dooms the
// transaction with a recorded failure.
static void doom_interrupted_transaction(ThreadState* T, PowerPCException* e, uint64_t m) {
  // m is the MSR from before delivery. The current one would not do, because
  // Set_New_MSR_and_PC_For_Exception has already turned transactional into suspended.
  if (!(T->_SIM_CTRL.value & 0x8000000000ull) || (m & MSR_TS) != MSR_TS_T ||
      !reg_env.htm_record_failure)
    return;
  reg_env.htm_record_failure(T, 0x1010000, e->interrupt_vector_address, 1, 20, msr(T));
  // One message at most: the first enabled flag of the three prints it and ends the loop.
  for (uint32_t flag : {DEBUG_HTM, DEBUG_HTM_TRANSITION, DEBUG_HTM_FAILURE}) {
    if (!DEBUG_ON(flag)) continue;
    sim_do_debug(DEBUG_NAME(flag), T->processor, T,
                 "DeliverOneException: interrupt with SIM_CTRL[TM_INIT_FAIL] set. T: %s, "
                 "HTMTID_%08X. Marking "
                 "transaction doomed",
                 T->name ? T->name : "", (unsigned)T->htm_transaction_number);
    break;
  }
}

// Takes one record. The order matters: the save target is chosen first, then status registers,
// return address and old MSR are saved, and just then are MSR and PC replaced. The queue lock is
// held throughout, so the record cannot be withdrawn by another holder of that lock meanwhile.
int DeliverException(IOPDesc* iop) {
  ThreadState* T = iop->T;
  exc::QueueLock lock(T);
  PowerPCException* e = first_deliverable(T, iop);
  if (!e) return 0;
  if (standalone_mode) {
    // A handler of the program that runs now is as an interrupt delivered:
    // the thread goes on at its new PC.
    int type = e->type;
    return stop_standalone_run(T, iop, e) ? type : 0;
  }

  // Copied because the record may be freed before the type is returned.
  int type = e->type;
  uint64_t m = msr(T);
  choose_save_target(T, iop, e, m);
  if (type == EXCPT_DECREMENTER) T->pending_decrementer_exception = 0;
  if (type == EXCPT_HV_DECREMENTER) T->pending_HDEC = 0;
  e->timestamp[1] = current_cycle(T);
  iop->delivered_exception_type = e->type;
  iop->delivered_exception_subtype = e->subtype;
  if (T->xlate_debug) note_interrupt(T, e);

  if (!os_handles_htm(T) && (m & MSR_TS) && processor_env.htm_interrupt)
    processor_env.htm_interrupt(iop, type);
  // Checked after the transaction hook but before any register is written, so a failure record
  // leaves the interrupt registers alone.
  if (type == EXCPT_TM_OP_FAILURE) {
    finish_tm_failure(T, iop, e);
    return 0;
  }

  set_status_registers(T, iop, e);
  ReturnAddress r = return_address(T, iop, e, type, m);
  // The S bit joins the kept MSR bits when both the SIM_CTRL1 switch and SMFCTRL enable it.
  uint64_t keep =
      ((T->_SIM_CTRL1.value & SIM_CTRL1_SMF_EN) && smfctrl_enabled(T)) ? SRR1_KEEP_S : SRR1_KEEP;
  // Kept MSR bits first, then the cause bits, then the clearing mask. For a trap, cause bit
  // 0x20000 is set in the saved value even if the old MSR had it clear.
  uint64_t saved = ((m & keep) | e->exceptionTypeBits) & ~e->exceptionClearBits;
  // The load-monitor branch has already set the PC and freed the record, so nothing below may run
  // for it.
  if (save_return_state(T, iop, e, type, m, r, saved)) return type;

  smt_BoostPriority_For_Exception(T, type);
  if (processor_env.interrupt_taken) processor_env.interrupt_taken(T, type);
  // Overwrites the MSR and PC, so everything that saves the old state has to stand above it.
  Set_New_MSR_and_PC_For_Exception(iop, e, type, e->hyper, r.ret, e->interrupt_vector_address);
  doom_interrupted_transaction(T, e, m);

  if (T->xlate_debug && TranslationOrAccessException(e)) {
    xlate_note(T, XLAT_DEBUG_Info_ONL, "%s", "");
    xlate_note(T, XLAT_DEBUG_Info_EA, "EA:0x%016llX", (unsigned long long)e->exception_address);
    xlate_note(T, XLAT_DEBUG_Interrupt, "%s", "");
  }
  if (!e->persistent) {
    UnScheduleException(T, e, "Delivered");
    FreeException(e, __FILE__, __LINE__);
  }
  return type;
}

// Answers for the queue as it stands, under the same lock as delivery, and withdraws nothing, not
// even a decrementer record that has become disabled.
int AnyExceptionDeliverable(IOPDesc* iop) {
  ThreadState* T = iop->T;
  exc::QueueLock lock(T);
  for (PowerPCException* e = T->active_interrupt_queue.head; e; e = e->_next)
    if (deliverable_now(T, iop, e)) return 1;
  return 0;
}

int CheckInterrupts(IOPDesc* iop, int deliver) {
  ThreadState* T = iop->T;
  // Runs between instructions, so the usual empty queue is settled here without taking the lock.
  if (!T->active_interrupt_queue.head) return 0;
  if (!deliver) return AnyExceptionDeliverable(iop);
  // Leave chunky time first (bounded: the execution loop clears the flag).
  for (int i = 0;
       i < 4 && T->in_chunky_mode && T->active_interrupt_queue.head && processor_env.sync_time; ++i)
    processor_env.sync_time(T, "pending_exception");
  // Synchronising time may have emptied the queue, so it is tested again before delivery.
  if (!T->active_interrupt_queue.head) return 0;
  // Reduces the delivered type to 1 or 0.
  return DeliverException(iop) != 0;
}

}  // extern "C"

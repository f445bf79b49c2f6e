// MSR and LPCR writes with their side effects, and the regrouping of a core's
// threads into fused pairs or partitions.
#include "processor/exception_internal.h"

using namespace exc;

namespace {

// Stalls the thread when MSR[WE] goes from 0 to 1 and lets it run again when the bit goes from 1
// to 0; a write that leaves WE as it was changes nothing. With PO_RESERVE_MSR_WE_BIT the bit is
// reserved and has no effect on the run state.
void Update_RunState_for_MSR_change(ThreadState* T, uint64_t old_msr, uint64_t new_msr) {
  if (po(T, PO_RESERVE_MSR_WE_BIT)) return;
  if (T->M && T->M->mach_conf.ignore_power_save) return;
  if (((old_msr ^ new_msr) & MSR_WE) == 0) return;
  if (new_msr & MSR_WE)
    Thread_StallState(T, "MSR WE Bit set", CPU_STALL_MSR_WE);
  else
    Thread_RunState(T, "MSR WE Bit cleared");
}

void place_thread(ProcessorState* core, ThreadState* T, int p, uint32_t in_core,
                  uint32_t in_partition) {
  // A partition without a sub-processor of its own falls back to sub-processor 0, and then to the
  // core itself, so lpar_PS does not end up null.
  ProcessorState* sub = core->PS_sub[p] ? core->PS_sub[p] : core->PS_sub[0];
  T->lpar_PS = sub ? sub : core;
  T->partition = p;
  T->thread_id_in_core = in_core;
  T->thread_id_in_partition = in_partition;
}

}  // namespace

extern "C" {

void WriteMSR_interrupts(IOPDesc* iop, uint64_t old_msr, uint64_t new_msr, uint64_t a, uint64_t b,
                         const char*, int) {
  if (!iop) return;
  ThreadState* T = iop->T;
  bool mode_change = false;
  uint64_t changed = old_msr ^ new_msr;
  if (changed & MSR_HV) {
    // Leaving hypervisor state can enable mediated external and hypervisor decrementer interrupts
    // that were held back while EE was 0, so both are checked at this point.
    if (!(new_msr & MSR_HV)) {
      CheckForMediatedInterrupt(iop);
      CheckForHDECInterrupt_Thread(T, 0);
    }
    mode_change = true;
  }
  if ((changed & MSR_ME) && (new_msr & MSR_ME)) RestoreInterrupts(T);
  if ((changed & MSR_EE) && (new_msr & MSR_EE)) {
    RestoreInterrupts(T);
    CheckForMediatedInterrupt(iop);
    CheckForHDECInterrupt_Thread(T, 0);
    CheckForDECInterrupt(T);
  }
  if (changed & MSR_PR) mode_change = true;
  if (!(old_msr & (MSR_FE0 | MSR_FE1)) && (new_msr & (MSR_FE0 | MSR_FE1))) {
    // The instruction's initial MSR takes the new value before the floating-point checks, so code
    // that reads it from here on sees the FE bits just turned on.
    iop->initial_msr = new_msr;
    // A doomed transaction reports the pending enabled exception of its
    // checkpointed state and ends here.
    if (T->htm_tdoomed && T->htm_fail_handle_done && (iGET_MSR(iop) & MSR_TS) == MSR_TS_T && T->M &&
        T->M->num_threads_in_htm_mode > 0 && !((new_msr & MSR_SE) && is_insn(iop, "tresume."))) {
      uint64_t fpscr = processor_env.fpscr ? processor_env.fpscr(iop) : T->_FPSCR.value;
      if (fpscr & 0x40000000) {
        interrupt_FloatingPointException(iop, 1);
        // The early return below skips the trace call at the end of the function, so a mode change
        // has to be traced here.
        if (mode_change && processor_env.trace_mode_change)
          processor_env.trace_mode_change(T, new_msr, a, b);
        return;
      }
    }
    FP_EXCEPTION_CHECK(iop, 1);
  }
  if (mode_change && processor_env.trace_mode_change)
    processor_env.trace_mode_change(T, new_msr, a, b);
}

void _WriteMSR(ThreadState* T, uint64_t value, uint64_t a, uint64_t b, const char* file, int line) {
  uint64_t old_msr = T->_MSR.value;
  IOPDesc* iop = T->curinst;
  // Without a current instruction the value is stored as given, and WriteMSR_interrupts returns at
  // once. The new MSR is installed before the run state and the interrupts are looked at.
  uint64_t new_msr = iop ? WriteMSR_fixup(iop, old_msr, value, file, line) : value;
  Set_New_MSR(T, new_msr);
  Update_RunState_for_MSR_change(T, old_msr, new_msr);
  WriteMSR_interrupts(iop, old_msr, new_msr, a, b, file, line);
  // Going from 64-bit to 32-bit mode drops the upper half of the PC: 0x100001000 becomes 0x1000.
  if ((old_msr & MSR_SF) && !(new_msr & MSR_SF))
    cell_set_masked(T->_PC, T->_PC.value & 0xFFFFFFFFull);
}

void WriteLPCR(IOPDesc* iop, uint64_t value) {
  ThreadState* T = iop->T;
  uint64_t old_value = T->_LPCR.value;
  uint64_t masked = value & Reg_Mask(T->_LPCR);
  // The triggers run before the cell changes; they get the old value together with the new one cut
  // down to the register's mask.
  if (T->_LPCR.trig && Reg_Has_Write_Triggers(T->_LPCR.trig))
    Invoke_Reg_Write_Triggers(iop, T->_LPCR.trig, &old_value, masked);
  cell_set_masked(T->_LPCR, value);
  uint64_t lpcr = iGET_LPCR(iop);
  if (lpcr & LPCR_MER)
    CheckForMediatedInterrupt(iop);
  else
    CheckForMediatedInterruptOff(iop);
  if (lpcr & LPCR_HDICE) CheckForHDECInterrupt_Thread(T, 0);
}

void Nivra_Switch_LPAR_Mode(ProcessorState* P, int fused) {
  ProcessorState* F = Fused_ProcessorState(P);
  uint32_t n = P->num_threads;
  SIM_ASSERT(P->smt_threads && F && F->smt_threads);
  if (fused) {
    P->PS_partitions = 1;
    for (uint32_t i = 0; i < n; ++i) {
      ThreadState* Tp = &P->smt_threads[i];
      ThreadState* Tf = i < F->num_threads ? &F->smt_threads[i] : nullptr;
      bool odd = (P->core_id & 1) != 0;
      // The even core of a pair owns thread ids 0 to n-1 and the odd core n to 2n-1. With n = 4,
      // thread 1 of core 3 becomes 5 and thread 1 of core 2 stays 1. The pair is one partition, so
      // the id in the partition is then made equal to the id in the core.
      place_thread(P, Tp, 0, odd ? n + i : i, 0);
      Tp->thread_id_in_partition = Tp->thread_id_in_core;
      LPAR_CORRECT_RTI(Tp->lpar_PS, Tp);
      // Fused_ProcessorState returns P itself when there is no partner; Tf then equals Tp and must
      // not be placed a second time.
      if (Tf && Tf != Tp) {
        place_thread(F, Tf, 0, odd ? i : n + i, 0);
        Tf->thread_id_in_partition = Tf->thread_id_in_core;
        LPAR_CORRECT_RTI(Tf->lpar_PS, Tf);
      }
    }
    return;
  }
  // A split needs 1 to 4 threads, or a multiple of 4: otherwise the last
  // threads would belong to no partition.
  if (n == 0 || (n > 4 && n % 4 != 0)) {
    SIM_ERROR(
        "Cannot split processor %s into partitions: %u threads is not 1 to 4 or a multiple of 4",
        P->name ? P->name : "", n);
    return;
  }
  uint32_t parts = n >= 4 ? 4 : n;
  uint32_t per = n >= 4 ? n / 4 : 1;
  P->PS_partitions = (int32_t)parts;
  // The core's threads, then those of its fused partner when it has one.
  ProcessorState* cores[2] = {P, F != P ? F : nullptr};
  for (uint32_t i = 0; i < n; ++i) {
    // With n = 8 there are 4 partitions of 2 threads: thread 5 gets p = 2 and r = 1, and its id in
    // the core is 8 * 2 / 4 + 1 = 5.
    uint32_t p = i / per, r = i % per;
    for (ProcessorState* core : cores) {
      if (!core || i >= core->num_threads) continue;
      ThreadState* T = &core->smt_threads[i];
      place_thread(core, T, (int)p, core->num_threads * p / parts + r, r);
      LPAR_CORRECT_RTI(T->lpar_PS, T);
    }
  }
}

void Quenda_Switch_LPAR_Mode(ThreadState* T, uint64_t value) {
  ProcessorState* P = T->processor;
  if (!P || !PO(P, PO_DROSSEL_EN_4_LPAR_SYSTEM) || !P->smt_threads) return;
  uint32_t n = P->num_threads;
  uint32_t parts;
  if (value & 0x2000000000000000ull)
    parts = n > 3 ? 4 : n;
  else
    parts = (value & 0x0200000000000000ull) ? 2 : 1;
  // The zero tests come first because they guard the modulo. Six threads in 4 parts leave a
  // remainder of 2 and are refused before PS_partitions or a thread has changed.
  if (n == 0 || parts == 0 || n % parts != 0) {
    SIM_ERROR("Cannot split processor %s into %u partitions: it has %u threads",
              P->name ? P->name : "", parts, n);
    return;
  }
  P->PS_partitions = (int32_t)parts;
  uint32_t per = n / parts;
  for (uint32_t i = 0; i < n; ++i) {
    ThreadState* t = &P->smt_threads[i];
    uint32_t p = i / per, r = i % per;
    place_thread(P, t, (int)p, n * p / parts + r, r);
    LPAR_CORRECT_RTI(t->lpar_PS, t);
  }
}

}  // extern "C"

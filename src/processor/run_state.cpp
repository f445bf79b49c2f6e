// Run, stall and wait states of processors and threads, the gate that decides
// whether a thread job may run, wake-up from power saving and the rendezvous of
// the running threads for a simulation-mode switch.
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "processor/mcm.h"
#include "processor/processor_env.h"
#include "processor/processor_internal.h"
#include "registers/registers.h"
#include "registers/sim_ctrl_bits.h"

namespace {

// Indexed by CPUStallReason, so the order must follow the enum. The array has a fixed size: a
// surplus name fails to compile, but a missing one leaves a null pointer at the end.
const char* const stall_reason_names[CPU_STALL_REASON_COUNT] = {
    "NA",
    "Initial state",
    "TCL command",
    "End of trace",
    "MSR[WE]",
    "CCR0",
    "ACS de-select",
    "SMT control",
    "Stop command",
    "ATTN instruction",
    "RTAS",
    "TEN register",
    "wait instruction",
    "waitrsv instruction",
    "SCOM THRCTL",
    "Stall instruction",
    "Unknown",
    "waitasec instruction",
    "Unknown",
};

// Indexed by power level, from 0 up to POWER_MODE_LEVEL_ACTIVE.
const char* const power_mode_names[] = {
    "POWER_OFF",
    "WINKLE",
    "SLEEP",
    "NAP",
    "DOZE",
    "STOP_QUAD_DEEP_WINKLE+",
    "STOP_QUAD_DEEP_WINKLE",
    "Unknown",
    "STOP_HALFQUAD_DEEP_SLEEP+",
    "STOP_DEEP_SLEEP_WOF",
    "STOP_DEEP_SLEEP",
    "STOP_FAST_SLEEP_LINUX",
    "STOP_FAST_SLEEP",
    "STOP_NAP",
    "STOP_THREAD_SWITCH",
    "STOP_PRIV_LGHT_FAST_SLEEP_VMIN",
    "STOP_PRIV_LGHT_FAST_SLEEP",
    "STOP_PRIV_DOZE",
    "STOP_PRIV_NO_DISPATCH",
    "ACTIVE_POWER",
};
// The array takes its size from its names, so this stops the build when a level is added without
// one.
static_assert(sizeof power_mode_names / sizeof power_mode_names[0] == POWER_MODE_LEVEL_ACTIVE + 1,
              "one name per power level");

// Texts of a thread stalled by a power-saving instruction, by level.
const char* const stall_instruction_names[] = {
    nullptr,
    "Stall instruction: winkle",
    "Stall instruction: sleep",
    "Stall instruction: nap",
    "Stall instruction: doze",
    "Stall instruction:Stop level quad deep winkle+",
    "Stall instruction:Stop level quad deep winkle",
    nullptr,
    "Stall instruction: Stop level halfquad deep sleep+",
    "Stall instruction:Stop level deep sleep WOF",
    "Stall instruction: Stop level deep sleep",
    "Stall instruction: Stop level fast sleep Linux",
    "Stall instruction: Stop level fast sleep",
    "Stall instruction: Stop level nap",
    "Stall instruction: Stop level thread switch",
    "Stall instruction: Stop level Priv lighter fast sleep vmin",
    "Stall instruction: Stop level Priv lighter fast sleep",
    "Stall instruction: Stop level Priv doze",
    "Stall instruction: Stop level Priv no dispatch",
};

typedef void (*thread_switch_state_fn)(uint64_t data, ThreadState* T, int old_state, int new_state);

void run_thread_state_callbacks(ThreadState* T, CPUState new_state) {
  // f->next is read after the callback returns, so a callback must not free its own list entry.
  for (Callback_Function* f = callBackFunctionLists[CB_THREAD_SWITCH_STATE].first; f; f = f->next)
    reinterpret_cast<thread_switch_state_fn>(f->function)(f->data, T, T->x_threadState, new_state);
}

void fire_thread_trigger(ThreadState* T, const char* name) {
  if (processor_env.fire_thread_trigger) processor_env.fire_thread_trigger(T, name);
}

// Counters are optional; setting one that does not exist does nothing.
void set_counter(counter_s* c, int32_t value) {
  if (c) counter_set(c, value);
}

// A missing counter counts as 0, which the gates below treat as open.
int32_t counter_count(counter_s* c) { return c ? counter_get(c) : 0; }

uint64_t cell_mask(const Reg64& c) { return Reg_Mask(c); }

// PC cut for the thread's addressing mode (two low bits cleared).
uint64_t mode_pc(ThreadState* T, uint64_t pc) {
  pc &= ~3ull;
  // Without MSR_SF the address is cut to 32 bits on processors with this option: 0x100000103 first
  // becomes 0x100000100, then 0x100.
  if (PO(T->processor, PO_POWERPC_V2) && !(T->_MSR.value & MSR_SF)) pc &= 0xFFFFFFFFull;
  return pc;
}

}  // namespace

extern "C" {

const char* Thread_State_Name(int state) {
  switch (state) {
    case CPU_NOT_BOOTED:
      return "not booted";
    case CPU_CHECK_STOP:
      return "checkstop";
    case CPU_STALLED:
      return "stalled";
    case CPU_RUNNING:
      return "running";
    default:
      return "unknown";
  }
}

const char* Power_Mode_Name(int level) {
  if (level < 0 || level > POWER_MODE_LEVEL_ACTIVE) return "Unknown";
  return power_mode_names[level];
}

const char* Thread_StallReasonName(ThreadState* T) {
  int reason = T->_stallReason;
  if (reason == CPU_STALL_INST) {
    int level = T->t_power_mode;
    // The level indexes a table with null entries at 0 and 7; these, and levels outside the range,
    // fall back to the general text.
    if (level > 0 && level <= POWER_MODE_LEVEL_STOP_NO_DISPATCH && stall_instruction_names[level])
      return stall_instruction_names[level];
    return "Stall instruction";
  }
  if (reason < 0 || reason >= CPU_STALL_REASON_COUNT) return "Unknown";
  return stall_reason_names[reason];
}

// ---------------------------------------------------------------------------
// Processor.

void Schedule_PPU_Advance(ProcessorState* P) { set_counter(P->PS_Advance_counter, 0); }

// Sets the state directly, without telling the machine. The gate counter goes to 0 so that a job
// sleeping on it wakes and looks at the new state.
void CPU_InitState(ProcessorState* P) {
  P->x_cpuState = CPU_NOT_BOOTED;
  P->ps_power_mode = POWER_MODE_LEVEL_ACTIVE;
  Schedule_PPU_Advance(P);
}

void CPU_RunState(ProcessorState* P, const char* /*why*/) {
  // A checkstopped processor is not restarted from here. A running one returns early, so the
  // machine is not told twice that it became active.
  if (P->x_cpuState == CPU_CHECK_STOP || P->x_cpuState == CPU_RUNNING) return;
  if (P->M) GenericMachine__ProcessorGoingActive(P->M);
  P->x_cpuState = CPU_RUNNING;
  P->ps_power_mode = POWER_MODE_LEVEL_ACTIVE;
  Schedule_PPU_Advance(P);
}

void CPU_CheckStop(ProcessorState* P, const char* /*why*/) {
  if (P->x_cpuState == CPU_CHECK_STOP) return;
  if (P->M) GenericMachine__ProcessorGoingInactive(P->M);
  P->x_cpuState = CPU_CHECK_STOP;
  P->ps_power_mode = POWER_MODE_LEVEL_ACTIVE;
  Schedule_PPU_Advance(P);
}

void CPU_StallState(ProcessorState* P, const char* /*why*/) {
  // Only a running processor can stall; one that is not booted or is checkstopped keeps its state.
  if (P->x_cpuState != CPU_RUNNING) return;
  if (P->M) GenericMachine__ProcessorGoingInactive(P->M);
  P->x_cpuState = CPU_STALLED;
  // The level comes from the threads, so their stall reasons and levels must already be stored.
  // Lowering the power then resets the registers that do not survive at that level.
  P->ps_power_mode = Determine_CPU_State_Mode(P);
  Lower_Processor_Power_Level(P, P->ps_power_mode);
  Schedule_PPU_Advance(P);
}

// The core sinks only as far as its lightest sleeper: threads at levels 2 and 3 give 3. A thread
// stalled for a reason other than a power-saving instruction counts as active and so keeps all
// registers alive. A processor without threads counts as off.
CPU_Power_Mode Determine_CPU_State_Mode(ProcessorState* P) {
  if (P->num_threads == 0) return POWER_MODE_LEVEL_OFF;
  CPU_Power_Mode highest = POWER_MODE_LEVEL_OFF;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    CPU_Power_Mode m = Thread_Power_Mode(&P->smt_threads[i]);
    if (m > highest) highest = m;
  }
  return highest;
}

void Lower_Processor_Power_Level(ProcessorState* P, CPU_Power_Mode level) {
  // At the active level no register is lost.
  if (level == POWER_MODE_LEVEL_ACTIVE) return;
  for (uint32_t i = 0; i < P->num_threads; ++i)
    Lower_Register_File_Power_Level(P->smt_threads[i].rf, level);
  Lower_Register_File_Power_Level(P->rf, level);
}

void Lower_Register_File_Power_Level(Register_File* rf, CPU_Power_Mode level) {
  if (!rf) return;
  for (int i = 0; i < rf->number_of_registers && i < REGISTER_FILE_CAPACITY; ++i) {
    reg_trace_info* e = &rf->RegArray[i];
    // A register keeps its value only if its required level is below the new one: at level 3 a
    // register requiring 2 survives and one requiring 3 is reset. The unsigned comparison makes a
    // negative requirement count as very high, so such a register is reset.
    if (e->rdte && (uint32_t)e->rdte->required_power_level >= (uint32_t)level)
      reset_register_to_initial_value(e);
  }
}

// Writes through the descriptor's own write function, from a local variable of the register's
// width. A register without such a function keeps its value.
void reset_register_to_initial_value(reg_trace_info* reg) {
  reg_desc_table_entry* d = reg->rdte;
  if (!d || !d->write_reg) return;
  switch (d->reg_type) {
    case RT_Reg32: {
      uint32_t v = (uint32_t)d->initial_value;
      d->write_reg(reg, &v);
      break;
    }
    case RT_Reg64: {
      uint64_t v = d->initial_value;
      d->write_reg(reg, &v);
      break;
    }
    case RT_Reg128: {
      // Wide registers are cleared to zero; the descriptor's initial value is not used for them.
      uint8_t zero[16] = {};
      d->write_reg(reg, zero);
      break;
    }
    default:
      sim_do_warning(WARN_SERIOUS, "trying to lose state of unknown register type");
      break;
  }
}

// Starts the processor before its thread, and only thread 0. The result is that of the thread
// start, or 0 if there are no threads, in which case the processor is still set running.
int CPU_ConfigOn(ProcessorState* P, const char* why) {
  CPU_RunState(P, why);
  if (P->num_threads == 0) return 0;
  Thread_RunState(&P->smt_threads[0], why);
  return SMTA_Start_Thread(&P->smt_threads[0], 8, 0x100);
}

// ---------------------------------------------------------------------------
// Thread.

void Thread_RunState(ThreadState* T, const char* /*why*/) {
  if (T->x_threadState != CPU_RUNNING) {
    // Must come before the thread is enabled below, or the ticks of its idle time would be shared
    // out as if it had been running.
    Adjust_PURR_Values(T);
    if (T->M) GenericMachine__ThreadGoingActive(T->M, T);
    T->x_threadState = CPU_RUNNING;
    run_thread_state_callbacks(T, CPU_RUNNING);
    T->_stallReason = CPU_STALL_NA;
    fire_thread_trigger(T, "THREAD_RUN");
  }
  // Done even for a thread that is already running, so a call also restores its enable state and
  // opens its gate.
  SMTA_Set_Thread_Enabled(T);
  set_counter(T->P_Advance_counter, 0);
  // Only a stalled processor is revived by its thread; one not booted or checkstopped stays as it
  // is.
  if (T->processor && T->processor->x_cpuState == CPU_STALLED)
    CPU_RunState(T->processor, "first thread restart");
}

void Thread_StallState(ThreadState* T, const char* /*why*/, CPUStallReason reason) {
  if (T->x_threadState == CPU_RUNNING) {
    // Settles the ticks up to now while the thread still counts as running.
    Adjust_PURR_Values(T);
    if (T->M) GenericMachine__ThreadGoingInactive(T->M, T);
  }
  // A thread that is already stalled keeps its first reason, and neither callbacks nor trigger
  // fire again.
  if (T->x_threadState != CPU_STALLED) {
    T->x_threadState = CPU_STALLED;
    run_thread_state_callbacks(T, CPU_STALLED);
    T->_stallReason = reason;
    fire_thread_trigger(T, "THREAD_STALL");
  }
  // Closes the gate that Check_Can_Run sleeps on; Thread_RunState opens it with 0.
  set_counter(T->P_Advance_counter, 1);
  ProcessorState* P = T->processor;
  if (!P) return;
  // Runs after this thread's state has changed, so it no longer counts itself. One running or
  // waiting thread is enough to keep the processor running.
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    CPUState s = P->smt_threads[i].x_threadState;
    if (s == CPU_RUNNING || s == CPU_WAITING) return;
  }
  CPU_StallState(P, "last thread stalls");
}

void Thread_StallFromInst(ThreadState* T, const char* why, CPU_Power_Mode level) {
  // Stored before the stall, because stalling the last thread makes the processor work out its own
  // power level from this field.
  T->t_power_mode = level;
  Thread_StallState(T, why, CPU_STALL_INST);
}

// Closes the thread's gate like a stall but never stalls the processor, as a waiting thread keeps
// its core running.
void Thread_WaitState(ThreadState* T, const char* /*why*/, CPUStallReason reason) {
  if (T->x_threadState == CPU_RUNNING) Adjust_PURR_Values(T);
  if (T->x_threadState != CPU_WAITING) {
    T->x_threadState = CPU_WAITING;
    run_thread_state_callbacks(T, CPU_WAITING);
    T->_stallReason = reason;
    fire_thread_trigger(T, "THREAD_WAIT");
  }
  set_counter(T->P_Advance_counter, 1);
}

void Thread_Set_Manual_Disable(ThreadState* T, int flag) { T->manual_disable = flag ? 1 : 0; }
int Thread_Check_Manual_Disable(ThreadState* T) { return T->manual_disable; }

CPUStallReason Thread_StallReason(ThreadState* T) {
  return (T->x_threadState == CPU_STALLED || T->x_threadState == CPU_WAITING) ? T->_stallReason
                                                                              : CPU_STALL_NA;
}

CPU_Power_Mode Thread_Power_Mode(ThreadState* T) {
  // t_power_mode keeps its last value after a wake-up, so it counts only while the stall reason is
  // the power-saving instruction.
  return T->_stallReason == CPU_STALL_INST ? T->t_power_mode : POWER_MODE_LEVEL_ACTIVE;
}

void wait_lost_reservation_callback(void* thread) {
  ThreadState* T = static_cast<ThreadState*>(thread);
  // The thread may have been restarted or stalled for another reason before the callback comes, so
  // only a stall that still waits for the reservation is ended.
  if (T->x_threadState == CPU_STALLED && T->_stallReason == CPU_STALL_WAITRSV)
    Thread_RunState(T, "Reservation cleared");
}

// Returns 1 if the thread's job may run. With block zero it answers 0 at the first closed gate;
// otherwise it sleeps there. The gates are passed in order: mode switch, go counter, processor,
// thread enable, and the thread's own counter. After sleeping on the processor or on the enable
// state it starts over, since the earlier gates may have closed meanwhile.
int Check_Can_Run(ThreadState* T, int block) {
  for (;;) {
    GenericMachine* M = T->M;
    ProcessorState* P = T->processor;
    counter_s* go = M ? M->functional_mode_go_counter : nullptr;
    bool wait_for_go;
    if (M && M->next_mode != 0) {
      if (!block) return 0;
      // Joins the rendezvous first; the go counter is read afterwards because the switch may have
      // changed it.
      Thread_switch_mode(T);
      wait_for_go = counter_count(go) > 0;
    } else {
      wait_for_go = counter_count(go) > 0;
      if (wait_for_go && !block) return 0;
    }
    if (wait_for_go) counter_sync(go);
    if (!P || P->x_cpuState != CPU_RUNNING) {
      if (!block) return 0;
      // Without a counter there is nothing to sleep on, so even a blocking call gives up.
      if (!P || !P->PS_Advance_counter) return 0;
      // Set to 1 so that the sync really waits; a change of processor state sets it to 0 and
      // releases the sleeper.
      counter_set(P->PS_Advance_counter, 1);
      counter_sync(P->PS_Advance_counter);
      continue;
    }
    if (T->manual_disable || !T->x_smt_enable) {
      if (!block) return 0;
      if (!T->P_Advance_counter) return 0;
      counter_set(T->P_Advance_counter, 1);
      counter_sync(T->P_Advance_counter);
      continue;
    }
    // The thread's own gate: closed while it is stalled or waiting.
    if (counter_count(T->P_Advance_counter) <= 0) return 1;
    if (!block) return 0;
    counter_sync(T->P_Advance_counter);
    return 1;
  }
}

void Thread_switch_mode(ThreadState* T) {
  // Machine_switch_mode counts running threads only, so a thread in another state must not arrive
  // and use up a place.
  if (T->x_threadState == CPU_RUNNING && T->M) Machine_switch_mode(T->M);
}

// Rendezvous of the running threads. The first caller counts them and waits for the others; each
// later caller counts down and waits until the switch is done. With four threads the counter
// starts at 3, three arrivals bring it to 0, and the first caller then switches the mode and
// releases them all.
void Machine_switch_mode(GenericMachine* M) {
  if (M->next_mode == 0) {
    sim_do_warning(WARN_SERIOUS, "Machine_switch_mode: switching_modes is off");
    return;
  }
  if (counter_count(M->switch_mode_counter) > 0) {
    counter_down(M->switch_mode_counter);
    if (M->switch_done_counter) counter_sync(M->switch_done_counter);
    return;
  }
  int n = 0;
  for (int i = 0, count = processor_device_count(M); i < count; ++i) {
    ProcessorState* P = processor_device(M, i);
    if (!P) continue;
    if (standalone_mode && P->x_cpuState == CPU_NOT_BOOTED) continue;
    for (uint32_t t = 0; t < P->num_threads; ++t) {
      ThreadState* T = &P->smt_threads[t];
      if (!standalone_mode && T->x_threadState == CPU_RUNNING) {
        // Opens the thread's gate so that a job sleeping there can come to the rendezvous.
        set_counter(T->P_Advance_counter, 0);
        ++n;
      }
    }
  }
  // Must be set before the arrival counter: a thread that counts down goes straight on to wait for
  // this one and would pass if it were still 0.
  set_counter(M->switch_done_counter, 1);
  // The caller has already arrived, so it is left out of the count.
  set_counter(M->switch_mode_counter, n - 1);
  if (M->switch_mode_counter) counter_sync(M->switch_mode_counter);
  Mode_Switched(M);
  set_counter(M->switch_done_counter, 0);
}

// ---------------------------------------------------------------------------
// Starting a thread and waking it from power saving.

uint64_t Wakeup_SRR1_Mask(ThreadState* T) {
  ProcessorState* P = T->processor;
  uint64_t smfctrl = P ? P->_SMFCTRL.value : 0;
  // With all three conditions met the mask differs in one bit: it also keeps 0x400000.
  if ((T->_SIM_CTRL1.value & SIM_CTRL1_SMF_EN) && (smfctrl & 0x8000000000000000ull) &&
      (smfctrl & 3))
    return 0xFFFFFFFF87C0FFFFull;
  return 0xFFFFFFFF8780FFFFull;
}

int SMTA_Start_Thread(ThreadState* T, int code, uint64_t address) {
  return smt_ThreadStart(T, code, address);
}

int smt_ThreadStart(ThreadState* T, int code, uint64_t address) {
  // An enabled thread needs no wake-up; the code only picks a priority boost (6 gives 2, 4 gives
  // 3, 8 gives 1), other codes change nothing, and the result is 0.
  if (SMTA_Check_Thread_Enabled(T)) {
    if (code == 6)
      smt_BoostPriority(T, 2);
    else if (code == 4)
      smt_BoostPriority(T, 3);
    else if (code == 8)
      smt_BoostPriority(T, 1);
    return 0;
  }
  return smt_ThreadWakeUp(T, code, address);
}

// Wakes a thread in two steps. The first switch decides whether this code may wake a thread with
// its stall reason and control bits, and returns 0 if not. Then the old PC and MSR are saved in
// SRR0 and SRR1, the new ones are set, and the thread is enabled.
int smt_ThreadWakeUp(ThreadState* T, int code, uint64_t address) {
  ProcessorState* P = T->processor;
  // A copy, since one case below overwrites the stored reason while later tests still need the old
  // one.
  CPUStallReason sr = T->_stallReason;
  bool ec = (T->_PSSCR.value & 0x100000) != 0;
  uint64_t lpcr = T->_LPCR.value;
  uint64_t smfctrl = P ? P->_SMFCTRL.value : 0;
  bool inst_or_init = sr == CPU_STALL_INST || sr == CPU_STALL_INIT;
  uint64_t special_bits = 0;

  switch (code) {
    case -1:
    case 10:
      if (sr == CPU_STALL_INST && !(lpcr & 0x1000)) return 0;
      break;
    case 1:
      if (inst_or_init && ec) {
        if (!(smfctrl & 0x2000000000000000ull) || !(smfctrl & 3)) return 0;
        // Nonzero special_bits send a thread still in its initial state down the separate start
        // path after the switch.
        if (sr == CPU_STALL_INIT) special_bits = 0x71000;
      }
      break;
    case 3:
      if (inst_or_init && ec) {
        if (!(lpcr & 0x8000)) return 0;
        if (sr == CPU_STALL_INIT) {
          // From here on the thread counts as having been stalled by an instruction at this level.
          T->_stallReason = CPU_STALL_INST;
          T->t_power_mode = POWER_MODE_LEVEL_STOP_QUAD_DEEP_WINKLEPLUS;
          special_bits = 0xF1000;
        }
      }
      break;
    case 6:
      if (T->rtas_stopped_state) return 0;
      if (!PO(P, PO_DEC_CANNOT_WAKEUP_THREAD) && !(P && (P->_TSCR.value & 0x200000))) return 0;
      if ((sr == CPU_STALL_INST || sr == CPU_STALL_WAITASEC || sr == CPU_STALL_WAIT ||
           sr == CPU_STALL_INIT) &&
          !(lpcr & 0x2000))
        return 0;
      break;
    case 8:
      if (sr == CPU_STALL_INST && !(lpcr & 0x4000)) return 0;
      break;
    case 9:
      // This LPCR bit is asked for only when the PSSCR bit in ec is also set; otherwise the code
      // wakes the thread without it.
      if (sr == CPU_STALL_INST && ec && !(lpcr & 0x400000000000ull)) return 0;
      break;
    default:
      break;
  }

  if (special_bits) {
    if (T->manual_disable) {
      sim_do_warning(WARN_SERIOUS,
                     "Ignoring attempt to turn on stalled thread %s which is manually disabled",
                     T->name);
      return 0;
    }
    // There is no interrupted address to return to, so SRR0 is 0. This path starts at 0x100
    // whatever address was passed, and does not call the trigger check.
    T->_SRR0.value = 0;
    T->_SRR0.value_has_been_assigned = 1;
    cell_set_masked(T->_SRR1, ((T->_MSR.value & ~0x2ull) & Wakeup_SRR1_Mask(T)) | special_bits);
    cell_set_masked(T->_PC, 0x100);
    Set_Initial_MSR(T);
    return smt_ThreadEnable(T);
  }

  if (T->manual_disable) {
    sim_do_warning(WARN_SERIOUS, "Ignoring attempt to turn on thread %s which is manually disabled",
                   T->name);
    return 0;
  }
  // SRR0 and SRR1 are worked out before PC and MSR are replaced below; the old values could not be
  // recovered afterwards.
  uint64_t srr0 = mode_pc(T, T->_PC.value) & cell_mask(T->_SRR0);
  uint64_t srr1 =
      (T->_MSR.value & Wakeup_SRR1_Mask(T)) | (((uint64_t)(code < 0 ? 0 : code) << 18) & 0x3C0000);
  int level = Thread_Power_Mode(T);
  // The address after the stalling instruction, for levels that resume behind it instead of on it.
  uint64_t next_pc = mode_pc(T, T->_PC.value + 4) & cell_mask(T->_SRR0);
  switch (level) {
    case 3:
      srr1 |= 0x21002;
      break;
    case 4:
      srr1 |= 0x11002;
      break;
    case 1:
    case 2:
    case 5:
    case 6:
    case 8:
      // Unlike the other levels, these clear bit 0x2 instead of setting it.
      srr1 = (srr1 & ~0x2ull) | 0x31000;
      break;
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
      // This PSSCR bit decides for the middle levels: if set, SRR0 stays at the stalling
      // instruction; if clear, it moves to the next one.
      if (T->_PSSCR.value & 0x200000) {
        srr1 |= 0x21002;
      } else {
        srr1 |= 0x11002;
        srr0 = next_pc;
      }
      break;
    case 15:
    case 16:
    case 17:
    case 18:
      srr1 |= 0x11002;
      srr0 = next_pc;
      break;
    // Also taken by a thread not stalled by a power-saving instruction: its level is active, so
    // SRR0 stays at its PC and SRR1 gains nothing.
    default:
      break;
  }
  T->_SRR0.value = srr0;
  T->_SRR0.value_has_been_assigned = 1;
  cell_set_masked(T->_SRR1, srr1);
  cell_set_masked(T->_PC, address);
  Set_Initial_MSR(T);
  // Runs once the new PC and MSR are in place but before the thread is enabled, so the check sees
  // the state in which it will start.
  if (processor_env.check_triggers) processor_env.check_triggers(T);
  return smt_ThreadEnable(T);
}

}  // extern "C"

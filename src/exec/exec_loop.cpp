// The per-thread run job and its chunk loop: how many instructions a thread runs
// before it meets the event kernel again, the conversion of cycles into kernel
// ticks, the stop points, and the entry points that start and stop a run.
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "exec/attention.h"
#include "exec/exec_internal.h"
#include "exec/exec_env.h"
#include "exec/iop_pool.h"
#include "foundation/alloc.h"
#include "foundation/attention.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "machine/time_domain.h"
#include "machine/trigger_table.h"
#include "processor/htm.h"
#include "memory/xlate_cache.h"
#include "memory/xlate_debug.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/thread_turbo.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"
#include "tsim/tsim.h"

int32_t chunk_instruction_limit = -1;
// A chunk that a stop left waiting in a delay ends when a later run wakes
// the thread, instead of going on with the budget, engine and stop points
// that the earlier run gave it; the next chunk takes the new run's.
uint64_t runs_started = 0;
uint64_t Default_PERIODIC_STATS_interval = 4000000;

namespace {

constexpr uint64_t NO_LIMIT = ~0ull;

// Kernel ticks per cycle of the thread's processor (1 without a time domain).
inline uint64_t Scale(ThreadState* T) {
  ProcessorState* P = T->processor;
  return (P && P->cpu_time_domain && P->cpu_time_domain->ts_td.scale_factor)
             ? P->cpu_time_domain->ts_td.scale_factor
             : 1;
}

inline bool Stop_Flags_Set() { return stop_simulation != 0; }
inline bool Stop_Other_Than_Signal() { return (stop_simulation & ~(uint32_t)STOP_SIM_SIG) != 0; }

inline uint64_t Ticks_To_Cycles(uint64_t ticks, uint64_t scale) {
  if (scale == 0) scale = 1;
  return (ticks + scale - 1) / scale;
}

// The machine's current cycle in its base time domain, rounded up.
uint64_t Machine_Current_Cycle(GenericMachine* M) {
  if (M->sim == nullptr) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  uint64_t scale =
      (M->base_td && M->base_td->ts_td.scale_factor) ? M->base_td->ts_td.scale_factor : 1;
  return Ticks_To_Cycles(M->sim->now, scale);
}

// The instruction-count stop after the counts reached their new values.
void Check_Instruction_Count_Stop(ThreadState* T, GenericMachine* M) {
  if (T->Instruction_Number == T->Desired_Instruction_Number) {
    T->Desired_Instruction_Number = NO_LIMIT;
    Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
  } else if (M->Instruction_Number == M->Desired_Instruction_Number) {
    M->Desired_Instruction_Number = NO_LIMIT;
    Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
  }
}

// The counts after one interpreted instruction.
void Count_Instruction(ThreadState* T, GenericMachine* M) {
  T->Instruction_Number++;
  M->Instruction_Number++;
  Check_Instruction_Count_Stop(T, M);
}

// How many more instructions reach no instruction-count stop point but the
// last one: the fast run tests its stop only when this runs out. A stop point
// at or behind the count is never met (the counts only meet it by equality).
uint64_t Instructions_To_Count_Stop(ThreadState* T, GenericMachine* M) {
  uint64_t k = NO_LIMIT;
  if (T->Desired_Instruction_Number > T->Instruction_Number)
    k = T->Desired_Instruction_Number - T->Instruction_Number;
  if (M->Desired_Instruction_Number > M->Instruction_Number)
    k = std::min(k, M->Desired_Instruction_Number - M->Instruction_Number);
  return k;
}

// The machines where a thread's own step (cpu X step N) was asked for since
// a look found none of their threads with one left. Only compared: a machine
// that quit in between costs its successor at that address one look.
std::vector<const GenericMachine*> machines_stepping_threads;

// Whether a thread of the machine has instructions left to its own step's
// stop.
bool Thread_Step_Left(GenericMachine* M) {
  auto& m = machines_stepping_threads;
  auto at = std::find(m.begin(), m.end(), M);
  if (at == m.end() || !M->devmgr) return false;
  if (M->major_thread <= 0)
    M->major_thread = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_thread);
  for (uint32_t i = 0; i < count; i++) {
    auto* T = (ThreadState*)DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, i);
    if (T && T->Desired_Instruction_Number != NO_LIMIT &&
        T->Desired_Instruction_Number > T->Instruction_Number)
      return true;
  }
  m.erase(at);  // a new step puts it back
  return false;
}

// Ticks until the kernel's next entry that a guest thread may not run past,
// or TSIM_MAX_TICK: a timed job (a cycle trigger, a device's event, a
// library host's callback, the idle scheduler). Translated threads take
// turns by chunks, not instruction by instruction, so the other threads'
// runs bound no chunk. The idle scheduler does, even with nothing to run: a
// stop inside a chunk that ran past its job could not put the time of the
// chunk's words on the clock (the job is due before it).
Tick Ticks_Until_Next_Timed_Event(tsim_p sim) {
  for (jobq_p q = get_next_readyq(sim); q; q = get_next_readyq_after(q))
    for (job_proxy_p p = q->p_first; p; p = p->next) {
      job_p job = p->real_job ? p->real_job : p->hijacked_job;
      if (!p->is_service_proxy && job && job->func == PPC_Advance_Job) continue;
      return q->jq_at > sim->now ? q->jq_at - sim->now : 0;
    }
  return TSIM_MAX_TICK;
}

}  // namespace

// Whether, with several threads running, a stop may come at a word of one
// thread (a step of the machine or of one thread, a PC or memory trigger).
// A translated chunk of another thread would then run on past the point
// where SIMPLE mode leaves it when the stop comes (TURBO), as would the
// other threads' tasks to the end of a parallel dispatch (PTURBO): the
// threads are interpreted, each word in its turn.
bool May_Stop_At_Another_Threads_Word(GenericMachine* M) {
  if (!M || __atomic_load_n(&M->activeThreads, __ATOMIC_RELAXED) < 2) return false;
  if (M->Desired_Instruction_Number != NO_LIMIT) return true;
  if (Trigger_Table_Watches(M->triggerTable)) return true;
  return Thread_Step_Left(M);
}

namespace {

// Whether the thread stands at the branch to itself that translated code
// last handed back: translated code would hand it back again at once, and
// the interpreter runs it (idling the thread) without entering it first.
bool At_Handed_Back_Branch_To_Itself(ThreadState* T, modeTypes mode) {
  bool turbo = mode == MODE_TURBO || mode == MODE_TURBO_PERF || mode == MODE_TURBO_WARMUP;
  return turbo && !T->in_chunky_mode && T->turbo.reason == WHY_BRANCH_SELF &&
         T->turbo.guest_pc == T->_PC.value;
}

bool Uses_Engine(modeTypes mode) {
  return mode == MODE_TURBO || mode == MODE_TURBO_PERF || mode == MODE_PTURBO ||
         mode == MODE_LOOSE || mode == MODE_FAST || mode == MODE_TURBO_WARMUP;
}

// One engine pass; returns the instructions it ran and updates n.
uint64_t Engine_Pass(ThreadState* T, GenericMachine* M, uint64_t& n) {
  uint64_t r = 0;
  switch (M->current_mode) {
    case MODE_PTURBO:
      if (exec_env.pturbo_go) r = exec_env.pturbo_go(T);
      // What the task left of its budget: nothing after it ran to its limit
      // (the next chunk starts a new task), else the one instruction that
      // translated code handed back is interpreted before the engine runs again.
      n = (uint32_t)T->turbo.pturbo_togo;
      break;
    case MODE_TURBO:
    case MODE_TURBO_WARMUP:
    case MODE_TURBO_PERF: {
      if (exec_env.turbo_go == nullptr) break;
      uint64_t ask = M->current_mode == MODE_TURBO_PERF ? std::min(T->insn_exec_limit, n) : n;
      uint64_t before = T->accumulated_delay_ticks;
      r = exec_env.turbo_go(T, ask);
      n -= std::min(r, n);
      if (T->in_chunky_mode &&
          T->accumulated_delay_ticks - before != r * (T->smt_extra + 1) * Scale(T))
        sim_do_warning(2, "cnt/remainder missmatch.");
      break;
    }
    case MODE_LOOSE:
    case MODE_FAST:
      if (exec_env.fast_go) r = exec_env.fast_go(T, n);
      n -= std::min(r, n);
      break;
    default:
      break;
  }
  if (r > 0) {
    // An interrupt taken after the pass's last word, here or by translated
    // code that ended the pass at its vector: a stop there (a trigger on the
    // vector) also gives its cause, as after an interpreted instruction.
    // Parallel tasks hand every word that raises an interrupt or enables one
    // to the interpreter: an interrupt pending now was raised by a job that
    // ran after the task's last word (a decrementer's), and is taken after
    // the thread's next word, as the interpreter takes it.
    int d = M->current_mode == MODE_PTURBO ? 0 : CheckInterrupts(T->curinst, 1);
    if (T->turbo.interrupt_last) {
      T->turbo.interrupt_last = 0;
      d = 1;
    }
    if (exec_env.Check_For_Triggers_Before_Next_Instr) {
      // The interpreter runs the PC triggers of the next address before it
      // counts the instruction that led there; the engine has counted it
      // already, so its procedures would read one instruction more than in
      // SIMPLE mode. The counts are held back by one for the check.
      T->Instruction_Number--;
      M->Instruction_Number--;
      exec_env.Check_For_Triggers_Before_Next_Instr(T->curinst);
      T->Instruction_Number++;
      M->Instruction_Number++;
    }
    if (d && Stop_Flags_Set()) Stop_The_Simulation(STOP_SIM_EXCEPTION);
    // Fast mode charges a cycle per instruction, after the checks as the
    // interpreter does: the delay may end the command that ran the thread,
    // and a trigger set meanwhile must not see the same instruction again.
    if (M->current_mode == MODE_FAST || M->current_mode == MODE_LOOSE) Thread_delay_cycles(T, r);
    // Translated code that left at a PC trigger's word left its last word's
    // time for after the check, likewise.
    if (uint64_t held = T->turbo.held_ticks) {
      T->turbo.held_ticks = 0;
      Thread_delay_ticks(T, held);
    }
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time accounting.

void Thread_delay_ticks(ThreadState* T, uint64_t ticks) {
  if (T->in_chunky_mode) {
    T->accumulated_delay_ticks += ticks;
    return;
  }
  if (ticks == 0 && !Stop_Flags_Set()) return;
  T->wake_me_up_if_my_priority_changes = 1;
  current_delay_ticks(ticks);
  T->wake_me_up_if_my_priority_changes = 0;
}

void Thread_delay_cycles(ThreadState* T, uint64_t cycles) {
  uint64_t ticks = cycles * (T->smt_extra + 1) * Scale(T);
  if (ticks != 0 || Stop_Flags_Set()) Thread_delay_ticks(T, ticks);
}

void Thread_sync_time(ThreadState* T, const char*) {
  job_s* job = T->P_Advance_job;
  if (job && job->job_in_chunky_mode) {
    uint64_t ticks = T->accumulated_delay_ticks;
    T->accumulated_delay_ticks = 0;
    T->in_chunky_mode = 0;
    job->job_in_chunky_mode = 0;
    Thread_delay_ticks(T, std::min(ticks, T->max_accumulated_ticks));
  } else if (T->in_chunky_mode) {
    SIM_ERROR("Thread_sync_time. Thread %s in chunky mode, but job %s not in chunky mode.",
              T->name ? T->name : "", job && job->name ? job->name : "(none)");
  }
}

int THREAD_IN_CHUNK_MODE(ThreadState* T) { return T->in_chunky_mode; }

int single_step_enabled(IOPDesc*) { return 0; }

// ---------------------------------------------------------------------------
// The chunk loop.

namespace {

void Chunk(ThreadState* T);
bool Idles_At_Handed_Back_Branch(ThreadState* T);

// The end of a one-instruction chunk.
void End_Chunk(ThreadState* T, IOPDesc* iop) {
  Thread_sync_time(T, "end of chunk");
  if (T->HA_Flushing) ha_walk(iop);
}

// Check_Can_Run(T, 0) without a call when the thread may run at once (the
// function then changes nothing); it decides every other case. The records
// it reads stay the same for a fast run.
struct Run_Gate {
  ThreadState* T;
  const modeTypes* next_mode;
  const int32_t* go;
  const CPUState* cpu_state;
  const int32_t* advance;
  bool can_run() const {
    if (*next_mode == 0 && *go <= 0 && *cpu_state == CPU_RUNNING && !T->manual_disable &&
        T->x_smt_enable && *advance <= 0)
      return true;
    return Check_Can_Run(T, 0) != 0;
  }
};

// For a thread of a machine with a processor (which a fast run has).
Run_Gate Run_Gate_Of(ThreadState* T) {
  static const int32_t closed = 0;
  GenericMachine* M = T->M;
  counter_s* go = M->functional_mode_go_counter;
  return Run_Gate{T, &M->next_mode, go ? &go->count : &closed, &T->processor->x_cpuState,
                  T->P_Advance_counter ? &T->P_Advance_counter->count : &closed};
}

// How many instructions fast mode may run at once in a fast run: as many as
// end before anything of the kernel is due and before the last instruction
// of an instruction-count stop, and no more than a bound that keeps stop
// requests timely. The instruction that meets the stop runs on the run's own
// path once the time of those before it is charged, as in SIMPLE mode: the
// time of a batch that stops the run is charged only when the next run starts.
uint64_t Fast_Mode_Budget(ThreadState* T, GenericMachine* M, tsim_delay_run* run,
                          uint64_t ticks_per_cycle) {
  uint64_t k = std::min<uint64_t>(tsim_delay_run_room(run) / ticks_per_cycle, 1u << 16);
  if (T->Desired_Instruction_Number > T->Instruction_Number)
    k = std::min(k, T->Desired_Instruction_Number - T->Instruction_Number - 1);
  if (M->Desired_Instruction_Number > M->Instruction_Number)
    k = std::min(k, M->Desired_Instruction_Number - M->Instruction_Number - 1);
  return k;
}

// The fast path of one instruction in a fast run: the same instruction as
// run_one_instruction, without the checks no enabled feature needs, fetched
// and decoded through the translation cache. *full is set when it took the
// full path (it may have changed what the run relies on).
// Its prologue has nothing to do: the run starts only without a forced
// interrupt, a pending IPI, an exception on the record or a transaction
// failure to handle, and ends after an instruction that leaves an exception;
// nothing else of the run sets them.
// What the instructions of a fast run share, which only commands change.
struct Run_Setup {
  InstrInfo* table;
  InstructionDecode_FP decode;
  const bool* plain;
  const bool* data_free;
  bool by_throughput;  // no CPI set: an instruction takes its throughput
};

// What a fast run notes of a decoded record in its slot, so that the lean
// step asks the record nothing more: the record serves the fast path, and
// its routine leaves the data descriptor alone.
enum : uint8_t { SLOT_FAST = 1, SLOT_DATA_FREE = 2 };
inline uint8_t Slot_Kind(const InstrInfo* ii, const Run_Setup& setup) {
  uint8_t k = 0;
  if (ii->semantic_routine != nullptr && Instruction_Serves_Fast(ii, setup.plain)) k |= SLOT_FAST;
  if (ii->idx < NUM_II_ENTRIES && setup.data_free[ii->idx]) k |= SLOT_DATA_FREE;
  return k;
}

inline uint32_t Fast_Instruction(ThreadState* T, IOPDesc* iop, Xlate_Cache* cache,
                                 const Run_Setup& setup, bool first, bool* full) {
  ProcessorState* P = T->processor;
  iop->data_axd.length = -1;
  iop->data_axd.total_length = -1;
  iop->data_axd.register_size = -1;
  iop->data_axd.special_alignment = -1;
  iop->length = 4;
  iop->initial_msr = iop->realInitial_msr = T->_MSR.value;

  InstrInfo* ii;
  uint32_t word;
  InstrInfo* table = setup.table;
  Decoded_Slot* slot =
      cache ? Xlate_Cache_Fetch(cache, iop, &iop->addr_axd, T->_PC.value, table, &word) : nullptr;
  if (slot) {
    iop->instbody = word;
    iop->update = iop->hei_evirt = iop->sign_ext = iop->reverse = 0;
    // After the first instruction of the run the check point of the last
    // one noted this address, and no stop is requested (the delay would have
    // dispatched).
    if (first && T->RA_TriggeredByEA == iop->addr_axd.ea) {
      T->RA_TriggeredByEA = ~0ull;
      if ((stop_simulation & ~(uint32_t)STOP_SIM_SIG) != 0) return 0;
    }
    if (slot->word != word || slot->record == nullptr) {
      slot->record = setup.decode(table, word);
      slot->word = word;
      slot->kind = Slot_Kind((InstrInfo*)slot->record, setup);
    }
    ii = (InstrInfo*)slot->record;
    iop->instinfo = ii;
    Renew_Data_AXD(iop, ii);
  } else {
    iop->addr_axd.Little_Endian_Access = 0;
    uint32_t result;
    if (!Instruction_Fetch_By_Road(iop, &result)) return result;
    ii = Instruction_Decode_Fetched(iop);
  }

  if (ii->semantic_routine == nullptr || !Instruction_Serves_Fast(ii, setup.plain)) {
    *full = true;
    Xlate_Cache_Close(T);
    return Instruction_Execute(iop, ii);
  }
  if (setup.by_throughput) {
    int c = (int)ii->throughput;
    if (c > 0) iop->Time_of_this_instruction += (uint32_t)c;
  } else {
    Instruction_Charge_Cycles(iop, P);
  }
  iop->seq = New_IOP_Sequence_Number_Unshared();
  EXEStatus r = ii->semantic_routine(iop);
  if (iop->have_trigger && exec_env.Handle_Trigger_After_Instruction)
    exec_env.Handle_Trigger_After_Instruction(iop);
  if (r != EXE_SUCCESS) {
    iop->why = "Instruction Failed";
    return 1;
  }
  // A feature switched on by the instruction itself (a listener attached from
  // one of its events) sees it end as on the full path.
  if (attention_raised) {
    *full = true;
    return Instruction_Epilogue(iop, iop->initial_msr, 0);
  }
  iop->why = nullptr;
  return 1;
}

// What every instruction of a fast run updates after it.
struct Run_State {
  ThreadState* T;
  GenericMachine* M;
  IOPDesc* iop;
  tsim_delay_run* run;
  uint64_t ticks_per_cycle;
  bool note_pc;
  uint64_t count_left;  // instructions to the nearest count stop point
  // The data descriptor may differ from its reset state: no instruction
  // since its last reset was a data-free one on the lean path.
  bool data_dirty;
};

// The check point's note of the next instruction's address for the
// real-address PC triggers. Only a fetch reads it (the general path's, or
// the first of a later run): the lean steps leave it until they stop, or
// until the kernel may run something else.
inline void Note_PC(Run_State& rs) {
  if (rs.note_pc) rs.T->RA_TriggeredByEA = rs.T->_PC.value;
}

// The clock moved on by an instruction's ticks in a lean step: as
// tsim_delay_run_ticks, with a change of the ready queue also making the
// next step check the run gate again (the steps test only the mapped
// accesses, which the sentinel then differs from).
inline bool Lean_Delay_Ticks(tsim_delay_run* run, Tick ticks, uint64_t& gate_accesses) {
  tsim_p sim = run->sim;
  if (sim->readyq_version != run->version) {
    tsim_delay_run_refresh(run);
    gate_accesses = ~0ull;
  }
  Tick now = sim->now;
  Tick at = now + ticks;
  if (at >= run->due || at <= now) return false;
  if (*sim->stop_flag | (uint32_t)sim->schedule_asynchronous_jobs_flag | sim->alarm_pending)
    return false;
  run->job->proxy.at = at;
  sim->now = at;
  return true;
}

// After an instruction of a fast run: its exception, the interrupts, the
// check point of the next PC, the counts and stop points, its time. True
// when the run ends here (the chunk then ended). Lean: a lean step's, which
// notes the PC only where the run ends (gate_accesses is then the steps'
// gate count).
template <bool Lean = false>
__attribute__((always_inline)) inline bool Finish_Instruction(Run_State& rs, bool full,
                                                              const TriggerTable* pc_watch,
                                                              uint64_t* gate_accesses = nullptr) {
  ThreadState* T = rs.T;
  GenericMachine* M = rs.M;
  IOPDesc* iop = rs.iop;
  if (iop->exception) {
    FlushException(iop);
    full = true;
  }
  int d = T->active_interrupt_queue.head ? CheckInterrupts(iop, 1) : 0;
  bool watched = pc_watch && Trigger_PC_Filter_Hit(pc_watch, T->_PC.value);
  if (watched)
    exec_env.Check_For_Triggers_Before_Next_Instr(iop);
  else if (!Lean)
    Note_PC(rs);
  T->Instruction_Number++;
  M->Instruction_Number++;
  bool end = full | watched | (d != 0) | (attention_raised != 0) | (T->HA_Flushing != 0);
  if (--rs.count_left == 0 || end) {
    Check_Instruction_Count_Stop(T, M);
    rs.count_left = Instructions_To_Count_Stop(T, M);
  }
  if (d && Stop_Flags_Set()) Stop_The_Simulation(STOP_SIM_EXCEPTION);
  uint64_t ticks = iop->Time_of_this_instruction * rs.ticks_per_cycle;
  iop->Time_of_this_instruction = 0;
  // A lean step notes the PC before the kernel may run anything else (a
  // command may then set the PC before this job goes on).
  if (ticks != 0 || Stop_Flags_Set()) {
    bool moved = Lean ? Lean_Delay_Ticks(rs.run, ticks, *gate_accesses)
                      : tsim_delay_run_ticks(rs.run, ticks) != 0;
    if (!moved) {
      if (Lean && !watched) Note_PC(rs);
      Thread_delay_ticks(T, ticks);
      End_Chunk(T, iop);
      return true;
    }
  } else if (Lean && rs.run->sim->readyq_version != rs.run->version) {
    *gate_accesses = ~0ull;  // no clock step to see the change
  }
  if (end) {
    if (Lean && !watched) Note_PC(rs);
    End_Chunk(T, iop);
  }
  return end;
}

enum Lean_Result { LEAN_LEAVE = 1, LEAN_END };

// The PC left the page of the lean steps for another page that the
// translation cache holds, decoded for the run's table: the fetch descriptor
// takes its translation as Xlate_Cache_Fetch gives it, and it becomes the
// page of the lean steps. Null (nothing done) when the general path must
// fetch: the page is not held or not decoded for the table, or the cache
// checks every hit.
__attribute__((noinline)) Xlate_Entry* Lean_Enter_Page(Xlate_Cache* c, IOPDesc* iop, uint64_t pc,
                                                       uint64_t actual, const void* table) {
  if (!c->direct) return nullptr;
  Xlate_Entry* e = &c->e[XLATE_FETCH][(actual >> 12) & (XLATE_CACHE_ENTRIES - 1)];
  if (e->tag != actual >> 12 || e->decoded->table != table) return nullptr;
  Xlate_Cache_Fetch_Image(c, e, iop, pc);
  c->fetch_page = c->fetch_image;
  return c->fetch_page;
}

// What follows a lean step's routine when anything but a plain success
// needs handling (the routine failed, asked for its trigger or an event,
// raised the attention flag, added time or left an exception; an interrupt
// is queued, the HA walk flushes, or a PC trigger may be set at the next
// address): the step's whole tail, as the general path's. The time of the
// instruction is charged here, before anything of the tail reads it; the
// routine may have added to it.
template <bool Watch>
__attribute__((noinline)) bool Lean_Tail(Run_State& rs, const InstrInfo* ii, uint8_t kind,
                                         EXEStatus r, const TriggerTable* pc_watch,
                                         uint64_t& gate_accesses) {
  IOPDesc* iop = rs.iop;
  int cycles = (int)ii->throughput;
  if (cycles > 0) iop->Time_of_this_instruction += (uint32_t)cycles;
  rs.data_dirty = r != EXE_SUCCESS || !(kind & SLOT_DATA_FREE);
  if (iop->have_trigger && exec_env.Handle_Trigger_After_Instruction) {
    exec_env.Handle_Trigger_After_Instruction(iop);
    rs.data_dirty = true;
  }
  bool full = false;
  if (r != EXE_SUCCESS) {
    iop->why = "Instruction Failed";
  } else if (attention_raised) {
    full = true;
    Instruction_Epilogue(iop, iop->initial_msr, 0);
  } else {
    iop->why = nullptr;
  }
  return Finish_Instruction<true>(rs, full, Watch ? pc_watch : nullptr, &gate_accesses);
}

// Instructions of a fast run fetched from the page the last fetch found
// decoded (the translation cache's fetch_page, which every change of the
// fetch translation drops) or from another page the cache holds decoded,
// which it enters, one after the other, each with what Fast_Instruction and
// Finish_Instruction do on that path. LEAN_END when the run ended,
// LEAN_LEAVE when the next instruction needs the run's general path
// (nothing done but the entering of its page, as that path's fetch would):
// the PC left the pages the cache holds decoded, the record takes the full
// path, or the thread waits for an interrupt.
// An instruction whose routine succeeds plainly and leaves nothing to
// handle (the common case) is finished here with the few updates that
// case needs; any other goes through Lean_Tail.
// Watch: a PC trigger is set (pc_watch is not null); without one the steps
// carry nothing of the check.
template <bool Watch>
__attribute__((noinline)) int Lean_Steps(Run_State& rs, Xlate_Cache* c, const Run_Setup& setup,
                                         const Run_Gate& gate, uint64_t& gate_accesses,
                                         uint64_t& gate_version, uint64_t ea_mask, bool little,
                                         const TriggerTable* pc_watch) {
  ThreadState* T = rs.T;
  GenericMachine* M = rs.M;
  IOPDesc* iop = rs.iop;
  tsim_delay_run* run = rs.run;
  const uint64_t ticks_per_cycle = rs.ticks_per_cycle;
  // The run's counters, held here and given back to it (rs, the cache)
  // before anything else reads them.
  uint64_t count_left = rs.count_left;
  bool data_dirty = rs.data_dirty;
  uint64_t hits = 0;
  auto leave = [&](int result) {
    rs.count_left = count_left;
    rs.data_dirty = data_dirty;
    c->hits[XLATE_FETCH] += hits;
    return result;
  };
  // No instruction of these steps changes the MSR (the records that may
  // take the full path): the MSR before each is the MSR at their start, or
  // after an instruction that took the tail.
  iop->initial_msr = iop->realInitial_msr = T->_MSR.value;
  for (;;) {
    // A change of the ready queue comes to the steps through the clock's
    // step, which makes gate_accesses differ (the loop checks the gate in
    // full before the steps begin).
    if (mapped_memory_accesses != gate_accesses) {
      Note_PC(rs);
      if (!gate.can_run()) return leave(LEAN_END);
      gate_accesses = mapped_memory_accesses;
      gate_version = run->sim->readyq_version;
      iop->initial_msr = iop->realInitial_msr = T->_MSR.value;
    }
    uint64_t pc = T->_PC.value;
    uint64_t actual = pc & ea_mask;
    if ((actual & 3) || T->check_pending_interrupt_for_wait) return leave(LEAN_LEAVE);
    Xlate_Entry* e = c->fetch_page;
    if (e == nullptr || e->tag != actual >> 12) {
      e = Lean_Enter_Page(c, iop, pc, actual, setup.table);
      if (e == nullptr) return leave(LEAN_LEAVE);
    }
    uint32_t raw;
    memcpy(&raw, e->host + (actual & 0xFFF), 4);
    // Memory holds the guest's bytes in address order; the host is little-endian.
    uint32_t word = little ? raw : __builtin_bswap32(raw);
    Decoded_Slot* slot = &e->decoded->slot[(actual & 0xFFF) >> 2];
    if (slot->word != word || slot->record == nullptr) {
      slot->record = setup.decode(setup.table, word);
      slot->word = word;
      slot->kind = Slot_Kind((InstrInfo*)slot->record, setup);
    }
    InstrInfo* ii = (InstrInfo*)slot->record;
    uint8_t kind = slot->kind;
    if (!(kind & SLOT_FAST)) return leave(LEAN_LEAVE);

    T->htm_exit_reason_id = 0;
    if (data_dirty) {
      iop->data_axd.length = -1;
      iop->data_axd.total_length = -1;
      iop->data_axd.register_size = -1;
      iop->data_axd.special_alignment = -1;
      Renew_Data_AXD(iop, ii);
    } else {
      // The reset would change nothing else.
      iop->data_axd.instinfo = ii;
    }
    iop->length = 4;
    AXD* a = &iop->addr_axd;
    a->ea = pc;
    a->actual_ea = actual;
    a->pa = e->pa_page | (actual & 0xFFF);
    if (e->erat) e->erat->lastaccess = *c->now;
    hits++;
    iop->instbody = word;
    iop->update = iop->hei_evirt = iop->sign_ext = iop->reverse = 0;
    iop->instinfo = ii;
    // The instruction's time is charged after its routine (no routine on
    // this path reads it): the previous instruction left it at 0.
    iop->seq = New_IOP_Sequence_Number_Unshared();
    EXEStatus r = ii->semantic_routine(iop);
    bool plain = r == EXE_SUCCESS;
    plain &= (iop->have_trigger | (uint8_t)(attention_raised != 0) |
              (uint8_t)(T->HA_Flushing != 0) | (uint8_t)(iop->exception != nullptr) |
              (uint8_t)(T->active_interrupt_queue.head != nullptr) |
              (uint8_t)(iop->Time_of_this_instruction != 0)) == 0;
    if (Watch) plain &= !Trigger_PC_Filter_Hit(pc_watch, T->_PC.value);
    if (!plain) {
      rs.count_left = count_left;
      bool end = Lean_Tail<Watch>(rs, ii, kind, r, pc_watch, gate_accesses);
      count_left = rs.count_left;
      data_dirty = rs.data_dirty;
      if (end) return leave(LEAN_END);
      iop->initial_msr = iop->realInitial_msr = T->_MSR.value;
      continue;
    }
    // Finish_Instruction<true> for an instruction that left nothing to
    // handle: no interrupt taken, no PC trigger to look at, the run does
    // not end for it.
    data_dirty = !(kind & SLOT_DATA_FREE);
    iop->why = nullptr;
    T->Instruction_Number++;
    M->Instruction_Number++;
    if (--count_left == 0) {
      Check_Instruction_Count_Stop(T, M);
      count_left = Instructions_To_Count_Stop(T, M);
    }
    int cycles = (int)ii->throughput;
    uint64_t ticks = cycles > 0 ? (uint64_t)cycles * ticks_per_cycle : 0;
    if (ticks != 0 || Stop_Flags_Set()) {
      if (!Lean_Delay_Ticks(run, ticks, gate_accesses)) {
        Note_PC(rs);
        leave(0);
        Thread_delay_ticks(T, ticks);
        End_Chunk(T, iop);
        return LEAN_END;
      }
    } else if (run->sim->readyq_version != run->version) {
      gate_accesses = ~0ull;  // no clock step to see the change
    }
  }
}

// The thread's copy of the masks of the registers the common routines write,
// for the time of a fast run (fast_masks_on): within it nothing changes a
// descriptor (only commands and the set-up of registers do). Out of line:
// the run's loop keeps its registers.
__attribute__((noinline)) void Fast_Masks_Begin(ThreadState* T) {
  T->fast_masks[FAST_MASK_PC] = Reg_Mask(T->_PC);
  T->fast_masks[FAST_MASK_CR] = Reg_Mask(T->_CR);
  T->fast_masks[FAST_MASK_XER] = Reg_Mask(T->_XER);
  T->fast_masks[FAST_MASK_LR] = Reg_Mask(T->_LR);
  T->fast_masks[FAST_MASK_CTR] = Reg_Mask(T->_CTR);
  T->fast_masks[FAST_MASK_CFAR] = Reg_Mask(T->_CFAR);
  T->fast_masks_on = 1;
}

// A fast run: SIMPLE-mode instructions, each its own chunk, one after the
// other without returning to the run job. Per instruction it does what the
// job's loop and a one-instruction chunk do, with the checks of features
// that are off left out, for as long as the thread's attention word stays 0:
// the run ends when the kernel has something due before the instruction's
// time is up (the delay then dispatches as it always did), when an
// instruction took the interpreter's full path or delivered an interrupt, or
// when a feature was switched on. Within the run only instructions that
// change none of the scale, the SMT count or the chunky state execute.
void Fast_Run(ThreadState* T) {
  IOPDesc* iop = T->curinst;
  GenericMachine* M = T->M;
  tsim_delay_run run;
  if (!tsim_delay_run_begin(&run)) {
    Chunk(T);
    return;
  }
  const uint64_t ticks_per_cycle = Scale(T) * (T->smt_extra + 1);
  T->max_accumulated_ticks = ticks_per_cycle;
  // With no PC trigger the check point before the next instruction notes its
  // address for the real-address triggers, and does nothing else.
  const bool note_pc = exec_env.Check_For_Triggers_Before_Next_Instr != nullptr;
  // The effective-address PC triggers: the check point runs where the
  // table's filter says a trigger may be set, and the run ends after it (its
  // callback may change anything). Real-address PC triggers and memory
  // triggers are met on the translation road, which the translation cache
  // leaves every watched page to.
  const TriggerTable* pc_watch =
      note_pc && M->triggerTable && M->triggerTable->numberOfPCTriggers ? M->triggerTable : nullptr;
  ProcessorState* P = T->processor;
  const Run_Setup setup{Instruction_Table(P), Instruction_Decoder(P), Instruction_Plain_Records(),
                        Instruction_Data_Free_Records(), P == nullptr || P->cpi == 0};
  const Run_Gate gate = Run_Gate_Of(T);
  // Fast mode's threaded interpreters run first when the mode has them.
  const bool fast_mode = (M->current_mode == MODE_FAST || M->current_mode == MODE_LOOSE) &&
                         exec_env.fast_go_decided != nullptr;
  // The observers of interpreted instructions are switched on and off by
  // commands and kernel jobs, which run only after the run ends.
  const bool after_hook = exec_env.turbo_after_interpreted_instruction != nullptr &&
                          (exec_env.trc_observing_instructions == nullptr ||
                           exec_env.trc_observing_instructions() != 0);
  // The masks the routines read for the run (before the cache opens: a
  // cache open for direct accesses means a run with them).
  Fast_Masks_Begin(T);
  Xlate_Cache* cache = Xlate_Cache_Open(T) ? T->xlate_cache : nullptr;
  // Between runs anything may have written the data descriptor: its first
  // reset of the run is a whole one.
  iop->data_axd.mode_fields_set = 1;
  // What the run gate reads changes only by a command or a kernel job (the
  // run ends before either runs), an instruction on the full path (which
  // ends it too), or a device's handler, which a physical access through the
  // memory map may call, or which may make a job ready: the gate is checked
  // again only after one of those.
  uint64_t gate_accesses = mapped_memory_accesses;
  uint64_t gate_version = run.sim->readyq_version;
  // The stop points change only by commands, or by a library call that
  // raises the attention flag (the instruction then ends the run and its
  // count is checked in full).
  uint64_t count_left = Instructions_To_Count_Stop(T, M);
  // The lean steps serve the instructions after the first while the PC stays
  // in pages the cache holds decoded, for a run that needs none of fast
  // mode, the observers' hook or the processor's CPI.
  const bool lean = cache != nullptr && !fast_mode && !after_hook && setup.by_throughput;
  const uint64_t msr_at_open = cache ? cache->context[0] : 0;
  const uint64_t ea_mask = (msr_at_open & MSR_SF) ? ~0ull : 0xFFFFFFFFull;
  const bool little = (msr_at_open & MSR_LE) != 0;
  Run_State rs{T, M, iop, &run, ticks_per_cycle, note_pc, count_left, true};
  for (bool first = true;; first = false) {
    if (lean && !first) {
      // The steps see a change of the ready queue only through their own
      // clock steps: one before them is checked here.
      if (run.sim->readyq_version != gate_version) gate_accesses = ~0ull;
      int step = pc_watch != nullptr ? Lean_Steps<true>(rs, cache, setup, gate, gate_accesses,
                                                        gate_version, ea_mask, little, pc_watch)
                                     : Lean_Steps<false>(rs, cache, setup, gate, gate_accesses,
                                                         gate_version, ea_mask, little, nullptr);
      if (step == LEAN_END) break;
      // The general path's fetch may read the note of the last step.
      Note_PC(rs);
    }
    // The job's check before a new chunk answers as the chunk's own check.
    if (!first &&
        (mapped_memory_accesses != gate_accesses || run.sim->readyq_version != gate_version)) {
      if (!gate.can_run()) break;
      gate_accesses = mapped_memory_accesses;
      gate_version = run.sim->readyq_version;
    }
    iop->instinfo = nullptr;
    iop->length = 0;
    iop->instbody = 0;
    iop->Time_of_this_instruction = 0;
    T->htm_exit_reason_id = 0;
    if (first && !gate.can_run()) {
      iop->addr_axd.Little_Endian_Access = 0;
      End_Chunk(T, iop);
      break;
    }
    // In fast mode the threaded interpreters run what they can; the
    // instruction they stop before runs here as in SIMPLE mode.
    bool road = false;
    if (fast_mode && !T->check_pending_interrupt_for_wait) {
      uint64_t k = T->emat_needs ? 0 : Fast_Mode_Budget(T, M, &run, ticks_per_cycle);
      uint64_t done = k ? exec_env.fast_go_decided(T, k) : 0;
      // Fast mode's handlers write the data descriptor their own way.
      if (k) iop->data_axd.mode_fields_set = 1;
      if (done > 0) {
        // Its stores do not tell the translation cache about page tables.
        if (xlate_cache_watched_pages) Xlate_Cache_Invalidate_Thread(T, XLATE_EVENT_TABLE_WRITTEN);
        int d = T->active_interrupt_queue.head ? CheckInterrupts(iop, 1) : 0;
        if (note_pc) T->RA_TriggeredByEA = T->_PC.value;
        if (d && Stop_Flags_Set()) Stop_The_Simulation(STOP_SIM_EXCEPTION);
        uint64_t ticks = done * ticks_per_cycle;
        bool dispatched = false;
        if (!tsim_delay_run_ticks(&run, ticks)) {
          Thread_delay_ticks(T, ticks);
          dispatched = true;
        }
        if (dispatched || d || attention_raised || T->HA_Flushing || Stop_Flags_Set()) {
          End_Chunk(T, iop);
          break;
        }
        rs.count_left = Instructions_To_Count_Stop(T, M);
        continue;
      }
      // The page fast mode missed is mapped by the translation road, which
      // the translation cache would skip.
      road = T->emat_needs != 0;
    }
    bool full = false;
    uint32_t r;
    if (road) {
      iop->addr_axd.Little_Endian_Access = 0;
      Xlate_Cache_Close(T);
      full = true;
      r = run_one_instruction(iop);
    } else if (T->check_pending_interrupt_for_wait) {
      iop->addr_axd.Little_Endian_Access = 0;
      CheckInterrupts(iop, 1);
      T->check_pending_interrupt_for_wait = 0;
      Xlate_Cache_Close(T);
      full = true;
      r = run_one_instruction(iop);
    } else {
      r = Fast_Instruction(T, iop, cache, setup, first, &full);
    }
    if (r == 0) {
      Thread_delay_cycles(T, 0);
      End_Chunk(T, iop);
      break;
    }
    if (after_hook) exec_env.turbo_after_interpreted_instruction(iop);
    rs.data_dirty = true;
    if (Finish_Instruction(rs, full, pc_watch)) break;
  }
  Xlate_Cache_Close(T);
  T->fast_masks_on = 0;
}

}  // namespace

namespace {

// One chunk of the thread with every per-instruction check: the chunky and
// engine modes, and SIMPLE mode while a feature needs the full path.
void Chunk(ThreadState* T) {
  IOPDesc* iop = T->curinst;
  GenericMachine* M = T->M;
  modeTypes mode = M->current_mode;
  int32_t limit = chunk_instruction_limit;
  uint64_t s = Scale(T);

  // 1. Chunky choice; the record is cleared for the chunk.
  bool chunky = limit > 0 && (mode == MODE_TURBO || mode == MODE_TURBO_PERF ||
                              mode == MODE_TURBO_WARMUP || mode == MODE_SIMPLE);
  iop->instinfo = nullptr;
  iop->length = 0;
  iop->instbody = 0;
  iop->addr_axd.Little_Endian_Access = 0;
  if (chunky) {
    T->in_chunky_mode = 1;
    if (T->P_Advance_job) T->P_Advance_job->job_in_chunky_mode = 1;
    T->accumulated_delay_ticks = 0;
  }

  // 2. Speed limit.
  if (M->sim &&
      ((M->max_sim_speed_limit & 0xFFFFFFFF) != 0 || M->sim->tsim_advance_ticks_threshold != 0)) {
    uint64_t speed = M->max_sim_speed_limit & 0xFFFFFFFF;
    tsim_set_tsim_advance_ticks_threshold(M->sim, speed ? s * speed / (s * 20000) : 0);
    tsim_set_tsim_ticks_delay_scale(M->sim, s * 20000);
  }

  // 3. Chunk size by mode.
  uint64_t n;
  switch (mode) {
    case MODE_LOOSE:
    case MODE_FAST:
      n = 500;
      break;
    case MODE_TURBO:
    case MODE_TURBO_PERF:
    case MODE_TURBO_WARMUP:
      n = limit > 0 ? (uint64_t)limit
                    : (M->turbo_interleave == 1 ? 1 : (uint32_t)M->mach_conf.turbo_maximum);
      break;
    case MODE_PTURBO:
      n = M->turbo_interleave == 1 ? 1 : (uint32_t)M->mach_conf.turbo_maximum;
      break;
    case MODE_SIMPLE:
      n = limit > 0 ? (uint64_t)limit : 0;
      break;
    default:
      n = 0;
  }
  const uint64_t asked = n;

  // 4. Clipping.
  bool one_interpreted = false;
  if (n >= 2 && T->Desired_Instruction_Number > T->Instruction_Number)
    n = std::min(n, T->Desired_Instruction_Number - T->Instruction_Number);
  if (n >= 2 && M->Desired_Instruction_Number > M->Instruction_Number)
    n = std::min(n, M->Desired_Instruction_Number - M->Instruction_Number);
  if (n >= 2 && mode == MODE_TURBO && May_Stop_At_Another_Threads_Word(M)) {
    n = 1;
    one_interpreted = true;
  }
  if (n >= 2) {
    uint64_t c = Machine_Current_Cycle(M);
    if (M->CycleLimit + 1 >= c) n = std::min(n, M->CycleLimit - c + 1);
  }
  if (n >= 2 && M->step_job && M->sim && M->step_stop_tick >= M->sim->now) {
    // The tick stop of cycle, tick and to_cycle: a chunk that ran past it
    // would leave its thread's time beyond the stop, and the next such run
    // would end before the thread is due again, having run nothing. The
    // chunk runs what one instruction at a time would run by the stop.
    n = std::min(n, (M->step_stop_tick - M->sim->now) / s + 1);
  }
  if (n >= 2) n = ThreadState__DecLimits(T, 0, n);
  if (n >= 2 && (mode == MODE_FAST || (mode == MODE_TURBO && !chunky)) && M->sim) {
    // The instruction a timed event comes before is the one SIMPLE mode
    // would run there: the chunk ends where the event is due.
    Tick t = mode == MODE_FAST ? ticks_until_next_event() : Ticks_Until_Next_Timed_Event(M->sim);
    if (t == 0) {
      n = 1;
      one_interpreted = true;
    } else if (t != (Tick)~0ull) {
      n = std::min(n, Ticks_To_Cycles(t, s));
    }
  }
  if (n >= 2 && !one_interpreted) {
    n = n / (T->smt_extra + 1);
    if (n == 0) {
      n = 1;
      one_interpreted = true;
    }
  }
  if (n == 0) {
    n = 1;
    one_interpreted = true;
  }

  // 5. Engine choice.
  bool engine = Uses_Engine(mode) && !one_interpreted;
  if (M->num_threads_in_htm_mode > 0) {
    // Transactions run interpreted; the translator's exit reason is its own record's.
    if (exec_env.turbo_note_htm_exit) exec_env.turbo_note_htm_exit(T);
    engine = false;
  }
  // Translated code writes registers without looking at their triggers: while
  // any register trigger is enabled the thread is interpreted, so that a trigger
  // fires at the instruction that reads or writes its register in every mode.
  if (Reg_Triggers_Armed) engine = false;
  // Nor do translated code and fast mode raise the plug-in events of single
  // instructions: while a plug-in listens to them the thread is interpreted,
  // so that a trace holds every instruction in every mode (a trace plug-in
  // listens only while its session is open).
  if (engine && exec_env.instruction_events_wanted && exec_env.instruction_events_wanted())
    engine = false;

  // 6. Tick budget.
  T->max_accumulated_ticks = s * (T->smt_extra + 1) * n;

  // A TURBO chunk whose budget is the turbo maximum alone (no stop point,
  // decrementer, cycle limit or SMT share cut it) bounds only how long the
  // thread runs before it meets the kernel again: when translated code runs
  // out of that budget, the chunk ends there and the next chunk runs the
  // rest in translated code, instead of the interpreter running it word by
  // word. Every instruction still takes its cycle where it runs, and a chunk
  // that something bounds runs to its bound exactly as before.
  const bool open_budget = mode == MODE_TURBO && engine && !chunky && n == asked;
  const uint64_t run = runs_started;
  bool passed = false;  // an engine pass ran in this chunk

  for (;;) {
    iop->Time_of_this_instruction = 0;
    T->htm_exit_reason_id = 0;
    // A register trigger enabled since the chunk began (by a PC trigger's
    // procedure, say) must see the next instruction: the rest of the chunk
    // is interpreted.
    if (engine && Reg_Triggers_Armed) engine = false;
    // Translated code handed back a branch to itself: where nothing else
    // asks for this chunk's checks, the chunk ends and the next run takes
    // the branch on the lean steps (a chunk entered at the branch runs it).
    if (engine && passed && attention_raised == 0 && Idles_At_Handed_Back_Branch(T)) break;
    if (engine && !single_step_enabled(iop) && !At_Handed_Back_Branch_To_Itself(T, mode)) {
      // A stop point set since the chunk began (a library call from a
      // callback of its last instruction) bounds the rest of it.
      n = std::min(n, Instructions_To_Count_Stop(T, M));
      Engine_Pass(T, M, n);
      passed = true;
      // A stop the pass asked for (a trigger at the PC it left at) ends the
      // chunk before the word there runs, as the interpreter stops.
      if (n == 0 || runs_started != run || Stop_Other_Than_Signal()) break;
      if (chunky && !T->in_chunky_mode) break;
      if (open_budget && n < asked &&
          (T->turbo.reason == WHY_LIMIT || T->turbo.reason == WHY_AMOUNT_TOO_SMALL))
        break;
      // The engine returned early: one interpreted instruction, then the engine again.
    }
    if (n == 0) break;
    if (Check_Can_Run(T, 0)) {
      if (T->check_pending_interrupt_for_wait) {
        CheckInterrupts(iop, 1);
        T->check_pending_interrupt_for_wait = 0;
      }
      if (HTM_Doomed_Transaction_Check(iop) && exec_env.htm_handle_failure)
        exec_env.htm_handle_failure(iop);
      uint32_t r = run_one_instruction(iop);
      if (T->processor && T->processor->options[PO_ARCHITECTURAL_COVERAGE_SCHEMA1] &&
          Pelko_Architectural_Coverage_File) {
        char line[200];
        PrintArchitecturalCoverage(line, sizeof line, iop, (iop->initial_msr >> 63) & 1);
        fputs(line, Pelko_Architectural_Coverage_File);
      }
      if (r == 0) {
        Print_Xlate_Debug(T);
        Thread_delay_cycles(T, 0);
      } else {
        if (DEBUG_ON(DEBUG_INSTRUCTION)) CheckDebugInstruction(iop);
        if (exec_env.turbo_after_interpreted_instruction)
          exec_env.turbo_after_interpreted_instruction(iop);
        if (iop->exception) FlushException(iop);
        int d = CheckInterrupts(iop, 1);
        if (exec_env.Check_For_Triggers_Before_Next_Instr)
          exec_env.Check_For_Triggers_Before_Next_Instr(iop);
        Count_Instruction(T, M);
        if (d && Stop_Flags_Set()) Stop_The_Simulation(STOP_SIM_EXCEPTION);
        n--;
        uint64_t cycles = (chunky || mode == MODE_PTURBO) ? 1 : iop->Time_of_this_instruction;
        iop->Time_of_this_instruction = 0;
        Print_Xlate_Debug(T);
        Thread_delay_cycles(T, cycles);
        if (n == 0) break;
        // The word may have set the decrementer (translated code leaves
        // for it): the rest of the chunk ends where its interrupt falls due,
        // as the chunk's start clipped it.
        if (engine && n >= 2 && !chunky) n = ThreadState__DecLimits(T, 0, n);
      }
    }
    // A chunk that is interpreted and not chunky runs one instruction.
    if (!engine && !T->in_chunky_mode) break;
    if (T->accumulated_delay_ticks >= T->max_accumulated_ticks && T->in_chunky_mode) break;
    if (Stop_Other_Than_Signal() || runs_started != run) break;
    if (!Check_Can_Run(T, 0)) break;
  }

  Thread_sync_time(T, "end of chunk");
  if (T->HA_Flushing) ha_walk(iop);
}

}  // namespace

namespace {

// Whether the execution loop itself asks for nothing per instruction: no
// chunky time, no instruction limit of chunks, no speed limit.
bool Loop_Is_Plain(ThreadState* T) {
  GenericMachine* M = T->M;
  return chunk_instruction_limit <= 0 && (M->max_sim_speed_limit & 0xFFFFFFFF) == 0 &&
         M->sim->tsim_advance_ticks_threshold == 0 && !T->in_chunky_mode &&
         !(T->P_Advance_job && T->P_Advance_job->job_in_chunky_mode);
}

// Whether the only per-instruction feature on is fast mode itself (the mode
// bit of the attention word set for no other reason), maybe with observers
// that fast mode's observing runs feed.
bool Only_Fast_Mode(ThreadState* T) {
  GenericMachine* M = T->M;
  if ((T->attention & ~(uint32_t)ATTN_OBSERVING) != ATTN_MODE || !M || !M->sim) return false;
  if (M->current_mode != MODE_FAST && M->current_mode != MODE_LOOSE) return false;
  return Loop_Is_Plain(T);
}

// Whether the thread, in TURBO mode, stands at the branch to itself that
// translated code handed back, with nothing else asking for the chunk's
// checks: the interpreter runs the branch (each pass idling the thread) on
// the fast run's lean steps, as in SIMPLE mode, instead of a chunk's full
// fetch for every pass. The run ends when the branch delivers an interrupt.
bool Idles_At_Handed_Back_Branch(ThreadState* T) {
  GenericMachine* M = T->M;
  if (T->attention != ATTN_MODE || !M || !M->sim || M->current_mode != MODE_TURBO) return false;
  return At_Handed_Back_Branch_To_Itself(T, M->current_mode) && Loop_Is_Plain(T);
}

}  // namespace

void Simple_Advance_PPC(ThreadState* T) {
  // The check after an instruction looks at the PC triggers of the next one;
  // the instruction a thread stands at when no instruction ran before it (a
  // loaded program's entry point, a PC a command set) is looked at here, so
  // that a trigger on it fires before it runs. A trigger that stops the run
  // hands the stop to the kernel at once.
  if (T->RA_TriggeredByEA != T->_PC.value && exec_env.Check_For_Triggers_Before_Next_Instr) {
    exec_env.Check_For_Triggers_Before_Next_Instr(T->curinst);
    if (Stop_Flags_Set()) {
      Thread_delay_ticks(T, 0);
      return;
    }
  }
  T->attention = Exec_Attention_Compute(T);
  attention_raised = 0;
  if ((T->attention & ~(uint32_t)ATTN_WATCHED) == 0 || Only_Fast_Mode(T) ||
      Idles_At_Handed_Back_Branch(T)) {
    Fast_Run(T);
    T->attention = ATTN_NOT_DECIDED;
    return;
  }
  Chunk(T);
  T->attention = ATTN_NOT_DECIDED;
}

void PPC_Advance_Job(void* thread) {
  ThreadState* T = (ThreadState*)thread;
  job_check_for_reinitialization();
  while (Check_Can_Run(T, 1)) Simple_Advance_PPC(T);
}

// ---------------------------------------------------------------------------
// Running and stopping.

// A run asked for inside the machine's own run (a library host's callback,
// a command the command language did not refuse) is refused and leaves that
// run and its stop conditions as they are.
static bool run_refused(GenericMachine* M) {
  if (!M->sim || !M->sim->running) return false;
  // A warning: an error would stop the run it leaves alone.
  sim_print_warning(WARN_NORMAL, "%s is running already: a run cannot start inside its run",
                    M->name);
  return true;
}

void how_to_run(GenericMachine* M) {
  if (run_refused(M)) return;
  // A standalone program's threads take turns at instruction counts it asks
  // the run to stop at; the run goes on after such a stop.
  int (*slice_stop)(GenericMachine*, int) = exec_env.standalone_slice_stop;
  if (slice_stop) slice_stop(M, 1);
  do {
    Start_The_Simulation();
    runs_started++;
    M->activity = 1;
    if (M->sim) tsim_run(M->sim, &stop_simulation);
  } while (slice_stop && stop_simulation == STOP_SIM_INSTRCOUNT && slice_stop(M, 0));
  if (stop_simulation == 0) Stop_The_Simulation(STOP_SIM_NO_EVENTS);
  // A thread whose run of instructions the stop left waiting keeps nothing open.
  Xlate_Cache_Close_Machine(M);
}

void GenericMachine__Run(GenericMachine* M) {
  if (run_refused(M)) return;
  uint64_t start_instructions = M->Instruction_Number;
  uint64_t start_tick = 0;
  if (M->sim)
    start_tick = M->sim->now;
  else
    SIM_ERROR("tsim in machine is NULL!!!!");
  get_time_for_heartbeat(&M->simdata);
  // Memory and settings may have changed since the last run.
  Xlate_Cache_Invalidate_Machine(M, XLATE_EVENT_RUN_START);
  how_to_run(M);
  if (stop_simulation & ~(uint32_t)(STOP_SIM_CYCLECOUNT | STOP_SIM_INSTRCOUNT))
    SIM_INFO("** Execution stopped: %s **", SimStopText());
  uint64_t end_tick = M->sim ? M->sim->now : 0;
  if ((M->Instruction_Number - start_instructions > 1 || end_tick - start_tick > 1) &&
      (pelko_common.print_flags & 0x2))
    SIM_PRINT("%s: ** finished running %ld instructions **\n", Prepare_Time(M),
              (long)M->Instruction_Number);
}

void SimpleCPURun(GenericMachine* M) { GenericMachine__Run(M); }

namespace {
void Step_Job_Body(void* arg) {
  GenericMachine* M = (GenericMachine*)arg;
  job_p self = M->step_job;
  job_set_priority(self, (job_priority_t)0x80000001);
  // A counter wait answers 0 when its time ran out; a wait that ends earlier
  // was cut short by a new StopAfterTicks, which sets a new time.
  for (;;) {
    job_set(self, 1);
    M->step_stop_tick = M->sim->now + M->step_ticks;
    if (job_wait(self, M->step_ticks) == 0) break;
  }
  M->step_job = nullptr;
  Stop_The_Simulation(STOP_SIM_CYCLECOUNT);
}
}  // namespace

void StopAfterTicks(GenericMachine* M, uint64_t ticks) {
  M->step_ticks = ticks;
  if (M->step_job == nullptr) {
    if (M->sim == nullptr) return;
    M->step_job = job_new(M->sim, "step job", Step_Job_Body, M);
    job_detach(M->step_job);
  }
  // The step job starts its wait in this tick; a thread that runs before it
  // in the tick already clips its chunk at the new stop.
  M->step_stop_tick = M->sim->now + ticks;
  job_set(M->step_job, 0);
}

// A run in progress (a library's call from a device) takes the new stop
// point up after the instruction.
void StopAfterInstructions(GenericMachine* M, uint64_t count) {
  M->Desired_Instruction_Number = M->Instruction_Number + count;
  Attention_Raise();
}

void StopAfterThreadInstructions(ThreadState* T, uint64_t count) {
  T->Desired_Instruction_Number = T->Instruction_Number + count;
  auto& m = machines_stepping_threads;
  if (T->M && std::find(m.begin(), m.end(), T->M) == m.end()) m.push_back(T->M);
  Attention_Raise();
}

void SimpleCPUTick(GenericMachine* M, uint64_t ticks) {
  if (ticks == 0) return;
  StopAfterTicks(M, ticks);
  GenericMachine__Run(M);
}

void SimpleCPUCycle(GenericMachine* M, uint64_t cycles) {
  if (cycles == 0) return;
  uint64_t scale = (M->step_cyc_domain && M->step_cyc_domain->ts_td.scale_factor)
                       ? M->step_cyc_domain->ts_td.scale_factor
                       : 1;
  SimpleCPUTick(M, cycles * scale);
}

uint64_t ThreadState__Step(ThreadState* T, uint64_t count) {
  if (count == 0) return 0;
  if (T->processor && T->processor->x_cpuState != CPU_RUNNING)
    sim_do_warning(2, "processor %s is not running", T->processor->name ? T->processor->name : "");
  if (!SMTA_Check_Thread_Enabled(T))
    sim_do_warning(2, "thread %s is not smt enabled", T->name ? T->name : "");
  uint64_t before = T->Instruction_Number;
  StopAfterThreadInstructions(T, count);
  GenericMachine__Run(T->M);
  return T->Instruction_Number - before;
}

// ---------------------------------------------------------------------------
// Time for printed headers.

static GenericMachine* time_machine = nullptr;
static char time_text[32];

int64_t GetRawTime(GenericMachine* M) {
  if (M == nullptr)
    M = time_machine;
  else
    time_machine = M;
  if (M == nullptr || M->sim == nullptr) return 0;
  if (M->selected_domain == nullptr) M->selected_domain = M->base_td;
  time_domain* td = M->selected_domain;
  if (td == nullptr || M->sim->now == 0) return 0;
  return (int64_t)Ticks_To_Cycles(M->sim->now, td->ts_td.scale_factor);
}

const char* Prepare_Time(GenericMachine* M) {
  snprintf(time_text, sizeof time_text, "%ld", (long)GetRawTime(M));
  return time_text;
}

void Set_Time_Machine(GenericMachine* M) { time_machine = M; }

// A machine that quits no longer gives the time of printed headers.
void Forget_Time_Machine(GenericMachine* M) {
  if (time_machine == M) time_machine = nullptr;
}

void Set_Time_Domain_For_Print(GenericMachine* M, time_domain* td) { M->selected_domain = td; }

// ---------------------------------------------------------------------------
// Cycle loops: a kernel loop job whose period is given in processor cycles.

namespace {
// The loop record with the call it makes: one block, so the owner's loop_free
// releases both.
struct Cycle_Loop {
  loop_s loop;
  void (*function)(void*);
  void* argument;
};
void Cycle_Loop_Body(loop_p loop, void*) {
  auto* c = reinterpret_cast<Cycle_Loop*>(loop);
  c->function(c->argument);
}
uint64_t Processor_Scale(ProcessorState* P) {
  return (P && P->cpu_time_domain && P->cpu_time_domain->ts_td.scale_factor)
             ? P->cpu_time_domain->ts_td.scale_factor
             : 1;
}
}  // namespace

loop_struct* cycle_loop_new(ProcessorState* P, uint64_t cycles, void (*function)(void*),
                            void* argument) {
  if (P == nullptr || P->M == nullptr || P->M->sim == nullptr) return nullptr;
  tsim_p sim = P->M->sim;
  auto* c = static_cast<Cycle_Loop*>(tsim_get(sim, sizeof(Cycle_Loop)));
  if (c == nullptr) return nullptr;
  if (!loop_init(&c->loop, sim, cycles * Processor_Scale(P), Cycle_Loop_Body, nullptr)) {
    tsim_put(sim, c);
    return nullptr;
  }
  c->function = function;
  c->argument = argument;
  return &c->loop;
}

void cycle_loop_set(loop_struct* loop, ProcessorState* P, uint64_t cycles) {
  if (loop) loop_set(loop, cycles * Processor_Scale(P));
}

// ---------------------------------------------------------------------------
// External decoders.

ExternalDecoder* ThreadState_register_decoder(ThreadState* T, ExternalDecoder_FunctionP routine,
                                              void* data) {
  auto* d = (ExternalDecoder*)pelko_zalloc(sizeof(ExternalDecoder), sizeof(ExternalDecoder),
                                           "ExternalDecoder_t", __FILE__, __LINE__);
  d->routine = routine;
  d->data = data;
  d->next = (ExternalDecoder*)T->external_decoder;
  T->external_decoder = d;
  return d;
}

int LIBSIM__RegisterDecoder(ThreadState* T, ExternalDecoder_FunctionP routine, void* data) {
  ThreadState_register_decoder(T, routine, data);
  return 1;
}

uint32_t ThreadState_check_decoders(ThreadState* T, uint32_t word, void* argument) {
  uint32_t r = 0;
  for (auto* d = (ExternalDecoder*)T->external_decoder; d; d = d->next)
    r |= d->routine(d->data, word, argument);
  return r;
}

// The thread whose external decoders every word is checked with.
static ThreadState* decoders_thread(GenericMachine* M) {
  if (M == nullptr || M->devmgr == nullptr) return nullptr;
  if (M->major_thread <= 0)
    M->major_thread = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  return (ThreadState*)DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, 0);
}

int external_decoders_exist(GenericMachine* M, uint32_t word) {
  ThreadState* T = decoders_thread(M);
  return T ? ThreadState_check_decoders(T, word, (void*)1) != 0 : 0;
}

int external_decoders_any(GenericMachine* M) {
  ThreadState* T = decoders_thread(M);
  return T && T->external_decoder != nullptr;
}

uint64_t* SelectImixTable(ThreadState* T, uint64_t msr) {
  thread_turbo* t = T ? &T->turbo : nullptr;
  if (t == nullptr) return nullptr;
  if (msr & 0x4000) return t->imix_table_user;
  if (!(msr & 0x1000000000000000ull)) return t->imix_table_super;
  return t->imix_table_hyper;
}

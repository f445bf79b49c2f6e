// Scalability statistics: how many instructions ran while how many hardware
// threads were running, and how the work would spread over 1 to 256 servers;
// the callbacks of the instruction-at-a-time mode; the periodic statistics loop.
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "exec/exec_internal.h"
#include "exec/exec_env.h"
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/statistics.h"
#include "machine/generic_machine.h"
#include "machine/time_domain.h"
#include "processor/cpu_state.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

// Attributes executed instructions to the number of hardware threads that were running, and
// derives how the same work would scale on fewer or more servers. Thread state switches add and
// remove threads in a table of active threads, and before each such change the interval since the
// last sample is charged to the old thread count. Reports take one more sample first and then
// print the accumulated totals. The remaining code times the periodic callbacks, registers the
// handlers and fills the foundation's hooks. Thread switches must reach the handler in order,
// since the active count and the table change together.
constexpr int MAX_ACTIVE_TS = 256;
ThreadState* par_server_active_Ts[MAX_ACTIVE_TS];
// Equals the number of non-null slots in par_server_active_Ts; a sample stops scanning once it has
// seen this many.
int32_t par_serve_last_num_active_Ts = 0;
uint64_t par_serve_last_tick = 0, par_serve_last_cycle = 0;
uint64_t par_serve_total_instructions = 0, par_serve_total_single_thread_instructions = 0;
// Both arrays are indexed by the active thread count during the sample: the first sums all
// threads' instructions, the second only those of the busiest thread.
uint64_t par_serve_instrs_total_by_active_T[MAX_ACTIVE_TS];
uint64_t par_serve_instrs_single_by_active_T[MAX_ACTIVE_TS];
// Entry k belongs to the server count in par_server_ranges[k], so the two arrays must keep the
// same length and order.
uint64_t par_server_scaling_dynamic[6];
const int32_t par_server_ranges[6] = {1, 2, 4, 8, 16, 256};

ThreadState* first_active_thread() {
  for (ThreadState* T : par_server_active_Ts)
    if (T) return T;
  return nullptr;
}

// T only supplies the clock and the cycle scale; the sample covers every active thread. A null T
// is replaced by the first active one. With threads that ran 300 and 100 instructions, the sum is
// 400 and the busiest 300, both added to bucket 2; one server gains 300 and two or more gain 600.
void update_concurrency_stats(ThreadState* T) {
  if (T == nullptr) T = first_active_thread();
  if (T == nullptr) {
    sim_do_warning(2, "update_concurrency_stats: No T found.\n");
    SIM_PRINT("update_concurrency_stats: No T found. Current active T count: %d\n",
              par_serve_last_num_active_Ts);
    return;
  }
  tsim_p sim = T->P_Advance_job ? T->P_Advance_job->sim : (T->M ? T->M->sim : nullptr);
  uint64_t now = sim ? sim->now : 0;
  // Without progress in time nothing is consumed: the per-thread baselines stay as they are, so a
  // later sample picks the instructions up.
  if (now == 0 || now <= par_serve_last_tick) return;
  ProcessorState* P = T->processor;
  // A missing time domain or a zero factor counts as 1, which keeps the division below defined.
  uint64_t scale = (P && P->cpu_time_domain && P->cpu_time_domain->ts_td.scale_factor)
                       ? P->cpu_time_domain->ts_td.scale_factor
                       : 1;
  // Rounds up to whole cycles: 1001 ticks at a scale of 10 give cycle 101.
  uint64_t cycle = (now + scale - 1) / scale;
  if (cycle <= par_serve_last_cycle) return;
  uint64_t sum = 0, busiest = 0;
  int seen = 0;
  // Threads leave holes in the table when they stall, so null slots are skipped rather than taken
  // as the end.
  for (int i = 0; i < MAX_ACTIVE_TS && seen < par_serve_last_num_active_Ts; i++) {
    ThreadState* t = par_server_active_Ts[i];
    if (t == nullptr) continue;
    seen++;
    // A thread's work is the sum of what the two optional turbo engines report for the cycle
    // window and the growth of its own Instruction_Number.
    uint64_t d = 0;
    if (exec_env.pturbo_get_delta_instructions)
      d += exec_env.pturbo_get_delta_instructions(t, par_serve_last_cycle, cycle);
    if (exec_env.turbo_get_delta_instructions)
      d += exec_env.turbo_get_delta_instructions(t, par_serve_last_cycle, cycle);
    d += t->Instruction_Number - t->par_server_last_Instruction_Number;
    t->par_server_last_Instruction_Number = t->Instruction_Number;
    sum += d;
    busiest = std::max(busiest, d);
  }
  if (seen < par_serve_last_num_active_Ts) SIM_ERROR("Didn't find all the active Ts that exist!");
  // The arrays end at index 255, so a full table of 256 active threads is counted in the last
  // bucket.
  int n = std::clamp(par_serve_last_num_active_Ts, 0, MAX_ACTIVE_TS - 1);
  par_serve_total_instructions += sum;
  par_serve_instrs_total_by_active_T[n] += sum;
  par_serve_instrs_single_by_active_T[n] += busiest;
  par_serve_total_single_thread_instructions += busiest;
  // The busiest thread's count stands for the length of the interval, and at most n servers can be
  // in use while n threads run.
  for (int k = 0; k < 6; k++)
    par_server_scaling_dynamic[k] += (uint64_t)std::min(par_server_ranges[k], n) * busiest;
  par_serve_last_cycle = cycle;
  par_serve_last_tick = now;
}

void print_scalability_report(ThreadState* T, const char* tag) {
  // Brings the totals up to the present before they are printed.
  update_concurrency_stats(nullptr);
  Stat_print_head("Scalability Report");
  Stat_print_set_tag("%s", tag && *tag ? tag : "Scalability");
  Stat_print(0, "Total instructions: %ld, Single-threaded: %ld Active Ts: %d.",
             (long)par_serve_total_instructions, (long)par_serve_total_single_thread_instructions,
             par_serve_last_num_active_Ts);
  float single = (float)par_serve_total_single_thread_instructions;
  // Share of the single-threaded work done with at least n threads active. If bucket 1 holds 25%
  // and bucket 2 holds 75%, the lines show 100 and then 75.
  float remaining = 100.0f;
  for (int n = 0; n < MAX_ACTIVE_TS; n++) {
    if (par_serve_instrs_total_by_active_T[n] == 0 && par_serve_instrs_single_by_active_T[n] == 0)
      continue;
    float p = (float)par_serve_instrs_single_by_active_T[n] * 100.0f / single;
    Stat_print(0,
               "Instructions with %3d active Threads. total: %ld, max-single-threaded: %ld, "
               "(%7.3f%%), [%7.3f%%]",
               n, (long)par_serve_instrs_total_by_active_T[n],
               (long)par_serve_instrs_single_by_active_T[n], p, remaining);
    remaining -= p;
  }
  for (int k = 0; k < 6; k++) {
    int s = par_server_ranges[k];
    double stat = 0;
    // Rebuilds the scaling from the finished buckets, whereas the dynamic figure was added up
    // sample by sample; both weigh min(s, n) by the busiest thread's count.
    for (int n = 0; n < MAX_ACTIVE_TS; n++)
      stat += (double)std::min(s, n) * (double)par_serve_instrs_single_by_active_T[n];
    Stat_print(
        0, "Servers: %3d:, Scaling. dynamic: %5.2f, static: %5.2f", s,
        (double)par_server_scaling_dynamic[k] / (double)par_serve_total_single_thread_instructions,
        stat / (double)par_serve_total_single_thread_instructions);
  }
  if (T && pelko_init_time && T->M && T->M->sim) {
    uint64_t lo, hi;
    // The x86 time-stamp counter arrives as two 32-bit halves in EAX and EDX, joined below.
    __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
    uint64_t active = ((hi << 32) | lo) - pelko_init_time;
    uint64_t running = get_tsim_running_time(T->M->sim);
    Stat_print(0, "Pelko active time: %ld, tsim-active: %ld (%.3f%%)", (long)active, (long)running,
               active ? 100.0 * (double)running / (double)active : 0.0);
  }
  Stat_print_tail("Scalability Report");
}

namespace {

bool Scalability_On(GenericMachine* M) { return M && M->mach_conf.scalability_analysis_enable; }

void SimpleMode_Stats_Print(uint64_t, GenericMachine* M, void*, int) {
  if (Scalability_On(M)) print_scalability_report(first_active_thread(), "");
}

void SimpleMode_Stats_Reset(uint64_t, GenericMachine*) {}

void SimpleMode_Thread_Switch_State(uint64_t, ThreadState* T, int old_state, int new_state) {
  if (T == nullptr || !Scalability_On(T->M)) return;
  // Must come before the table changes, so that the elapsed interval is charged to the threads
  // that were active during it.
  update_concurrency_stats(T);
  if (new_state == CPU_RUNNING) {
    if (old_state != CPU_NOT_BOOTED && old_state != CPU_STALLED) {
      sim_do_warning(2,
                     "new_state is \"CPU_RUNNING\", but old_state is %d (not \"CPU_STALLED\" or "
                     "\"CPU_NOT_BOOTED\"  "
                     "for T %s",
                     old_state, T->name ? T->name : "");
      return;
    }
    // Starts the baseline here, so instructions counted before the thread became active do not
    // enter its first sample.
    T->par_server_last_Instruction_Number = T->Instruction_Number;
    for (ThreadState*& slot : par_server_active_Ts)
      if (slot == nullptr) {
        slot = T;
        par_serve_last_num_active_Ts++;
        return;
      }
    SIM_ERROR("Too many active Threads (%d), max is %d.\n", par_serve_last_num_active_Ts + 1,
              MAX_ACTIVE_TS);
  } else if (new_state == CPU_STALLED) {
    // Only a running thread holds a slot; going from not booted to stalled changes nothing.
    if (old_state == CPU_RUNNING) {
      for (ThreadState*& slot : par_server_active_Ts)
        if (slot == T) {
          slot = nullptr;
          par_serve_last_num_active_Ts--;
          return;
        }
      SIM_ERROR("Could not find Thread %s on par_server_active_Ts list\n", T->name ? T->name : "");
    } else if (old_state != CPU_NOT_BOOTED) {
      sim_do_warning(2,
                     "new_state is \"CPU_STALLED\", but old_state is %d (not \"CPU_RUNNING\" or "
                     "\"CPU_NOT_BOOTED\" for "
                     "T %s",
                     old_state, T->name ? T->name : "");
    }
  } else {
    sim_do_warning(2, "Unrecognized new state: %d\n", new_state);
  }
}

void SimpleMode_Periodic_Stats_Print(uint64_t, ThreadState* T, const char* tag, uint64_t) {
  if (T == nullptr || !Scalability_On(T->M) || !DEBUG_ON(DEBUG_SCALABILITY)) return;
  // Limits the report to thread 0 of core 0, because the totals already cover all threads and
  // other callers would repeat them.
  if (T->thread_id_in_core != 0 || T->processor == nullptr || T->processor->core_id != 0) return;
  print_scalability_report(T, tag);
}

// The periodic printer: the first call starts the interval, later ones report
// at most every Default_PERIODIC_STATS_interval microseconds.
uint64_t Now_Microseconds() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec;
}

void Periodic_Stats_Print(ThreadState* T) {
  GenericMachine* M = T->M;
  // Zero marks an interval that has not started. This call only records the starting time,
  // instruction count, ticks and cycles, and prints nothing.
  if (T->inst_time_start == 0) {
    T->inst_time_start = Now_Microseconds();
    T->start_inst = T->Instruction_Number;
    tsim_p sim = M ? M->sim : nullptr;
    // All ones stands for a missing simulator, since 0 is a possible tick value.
    T->start_ticks = sim ? sim->now : ~0ull;
    ProcessorState* P = T->processor;
    uint64_t scale = (P && P->cpu_time_domain && P->cpu_time_domain->ts_td.scale_factor)
                         ? P->cpu_time_domain->ts_td.scale_factor
                         : 1;
    T->start_cycles = sim ? (sim->now + scale - 1) / scale : 0;
    return;
  }
  uint64_t now = Now_Microseconds();
  if (now - T->inst_time_start < Default_PERIODIC_STATS_interval) return;
  static thread_local char prefix[128];
  prefix[0] = 0;
  if (M && (M->mach_conf.kips_format & 0x4)) {
    time_t t = time(nullptr);
    // ctime_r needs at least 26 bytes. The precision of 19 below keeps the weekday, date and time
    // and drops the year and newline.
    char text[32];
    ctime_r(&t, text);
    snprintf(prefix, sizeof prefix, "%.19s ", text);
  }
  // Appended after the date, if there is one, so both format bits can be set together.
  if (M && (M->mach_conf.kips_format & 0x1))
    snprintf(prefix + strlen(prefix), sizeof prefix - strlen(prefix), "%s: ", Prepare_Time(M));
  // The cast fixes the signature for this event: a function registered for CB_PERIODIC_STATS_PRINT
  // must take exactly these arguments. The last one is the microseconds that really elapsed, which
  // can exceed the interval.
  for (Callback_Function* c = Callback_List_First(CB_PERIODIC_STATS_PRINT); c; c = c->next)
    reinterpret_cast<void (*)(uint64_t, ThreadState*, const char*, uint64_t)>(c->function)(
        c->data, T, prefix, now - T->inst_time_start);
  // Uses the time read before the callbacks, so the time they take counts towards the next
  // interval.
  T->inst_time_start = now;
}

}  // namespace

void Thread_Periodic_Stats_Loop(void* thread) {
  auto* T = (ThreadState*)thread;
  if (DEBUG_ON(DEBUG_KIPS) || DEBUG_ON(DEBUG_TURBO_KIPS) || DEBUG_ON(DEBUG_SCALABILITY))
    Periodic_Stats_Print(T);
  // Runs on every call, independent of the debug flags and the print interval.
  if (T->M && T->M->sim) tsim_dump_stats(T->M->sim);
}

void Callbacks_register_SimpleMode(void) {
  Callback_register(CB_STATS_PRINT, 1, "simple", CALLBACK_FN(SimpleMode_Stats_Print), 0);
  Callback_register(CB_STATS_RESET, 1, "simple", CALLBACK_FN(SimpleMode_Stats_Reset), 0);
  Callback_register(CB_THREAD_SWITCH_STATE, 1, "simple",
                    CALLBACK_FN(SimpleMode_Thread_Switch_State), 0);
  Callback_register(CB_PERIODIC_STATS_PRINT, 1, "simple",
                    CALLBACK_FN(SimpleMode_Periodic_Stats_Print), 0);
}

// ---------------------------------------------------------------------------
// Services the foundation reaches through its hooks.

static const char* Hook_Prepare_Time(GenericMachine* M) { return Prepare_Time(M); }
static uint64_t Hook_Raw_Time(GenericMachine* M) { return (uint64_t)GetRawTime(M); }
// An Init_DecodeTable that is present takes precedence over the Nivra one.
static void Hook_Decode_Table_Init(void) {
  if (Init_DecodeTable)
    Init_DecodeTable();
  else
    Init_DecodeTable_Nivra();
}

// Fills only hooks that are still empty, so one installed earlier stays in force and a repeated
// call changes nothing.
void exec_install_foundation_hooks(void) {
  if (!foundation_hooks.prepare_time) foundation_hooks.prepare_time = Hook_Prepare_Time;
  if (!foundation_hooks.raw_time) foundation_hooks.raw_time = Hook_Raw_Time;
  if (!foundation_hooks.Init_Instruction_Parameter_Table)
    foundation_hooks.Init_Instruction_Parameter_Table = Init_Instruction_Parameter_Table;
  if (!foundation_hooks.decode_table_init)
    foundation_hooks.decode_table_init = Hook_Decode_Table_Init;
  if (!foundation_hooks.Callbacks_register_SimpleMode)
    foundation_hooks.Callbacks_register_SimpleMode = Callbacks_register_SimpleMode;
}

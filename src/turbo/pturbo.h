// Parallel turbo: the guest threads of a machine run in translated code on
// several host threads at once. Each thread's chunk is a task with its own
// stack and context; the main thread (the event kernel's) and up to 63
// workers service the tasks of their lists in dispatches, each task running
// until simulated time reaches the run-to tick that the dispatch controller
// chose. This header is the translator's internal view; the rest of the
// simulator reaches parallel turbo through pturbo_go and the zap calls.
#pragma once

#include <signal.h>

#include <cstddef>

#include <atomic>
#include <cstdint>

#include "tsim/tsim.h"
#include "memory/frames.h"  // pturbo_zap_all_threads_now
#include "turbo/turbo.h"

struct ThreadState;
struct GenericMachine;
struct time_domain;

constexpr int MAX_PTURBO_NUM_THREADS = 64;
constexpr int MAX_PTASKS = 256;
constexpr uint64_t PTASK_STACK_SIZE = 65536;
constexpr uint64_t PTURBO_HORIZON_CYCLES = 80000;
// While dispatches run quietly (every task runs to the run-to tick and none
// ends or waits for simulated time) the horizon doubles after each one, up
// to this many base horizons: fewer dispatches, so fewer wake-ups of every
// host thread and fewer waits for the slowest one. Anything else brings it
// back to the base horizon. At 64 (5.12M cycles, a few milliseconds of a
// host thread) a dispatch's fixed costs and the wait for its slowest task
// are small beside the tasks' own work; at 16 eight host threads spent a
// fifth more processor time on the threaded guest.
constexpr uint64_t PTURBO_HORIZON_GROWTH = 64;
// When every task has a host thread of its own they all run at once, and a
// guest thread that waits for another sees it move on within the dispatch:
// the horizon then grows to 256 base horizons (20.48M cycles), a quarter of
// the dispatches (a wake-up of every host thread and a wait for the slowest
// one each). With fewer host threads the tasks of one host thread run one
// after the other, and a thread that waits for another of the same host
// thread waits the whole dispatch.
constexpr uint64_t PTURBO_HORIZON_GROWTH_OWN = 256;
constexpr int PTURBO_FORECASTS = 16;  // hypothetical host-thread counts of the time estimate
// A dispatch that moves simulated time forward by fewer cycles than this, or
// in which no task ran this many instructions, is short. After this many
// short dispatches in a row the tasks make no headway worth a dispatch (each
// one costs a wake-up of every host thread): every task ends and the threads
// are interpreted on their own jobs for one horizon of simulated time, then
// parallel turbo starts again.
constexpr uint64_t PTURBO_SHORT_DISPATCH_CYCLES = 64;
constexpr uint32_t PTURBO_SHORT_DISPATCH_LIMIT = 64;
// A dispatch that follows one in which at most this many reservations
// started runs its stores without a fence of their own (see
// pturbo_choose_store_ordering).
constexpr uint32_t PTURBO_CHEAP_RESERVATIONS = 8;

// A task whose budget runs out continues in the next dispatch while it has
// run fewer instructions than this; beyond, it ends and its thread starts a
// new one (its count is kept in 32 bits).
constexpr uint64_t PTURBO_TASK_MAX_INSTRUCTIONS = 1ull << 30;

// What ended a dispatch's advance of simulated time.
enum pturbo_limit_cause {
  PTURBO_LIMIT_HORIZON,    // the dispatch horizon
  PTURBO_LIMIT_JOB,        // the next job of the event kernel
  PTURBO_LIMIT_TIME_SYNC,  // a task waiting for simulated time
  PTURBO_LIMIT_ZAP,        // a zap (extra dispatch)
  PTURBO_LIMIT_CAUSES
};

// How a dispatch went, for the horizon of the next one.
enum pturbo_dispatch_kind {
  PTURBO_DISPATCH_QUIET,  // no task ended or waited for time, no zap
  PTURBO_DISPATCH_EVENTFUL,
};

// One guest thread's run in parallel turbo.
struct ptask_s {
  ptask_s* next_in_queue;
  ThreadState* T;
  Tick start_tick;
  uint64_t start_cycle;
  Tick orig_run_to_tick;
  Tick max_run_to_tick;
  uint32_t last_release_instruction_count;
  job_p job;
  int ptask_zapped;
  tsim_sig11_handler_FunctionP expected_sig11_handler;
  tsim_jmpbuf ptask_jmpbuf;  // where the task continues when it is resumed
  uint8_t* ptask_stack;      // usable stack, above the guard page
  uint8_t* ptask_mapping;    // the whole mapping, guard page first
  Tick queue_priority;
  Tick sync_Tick;
  Tick predict_exit_Tick;
  uint64_t orig_smt_extra;
  uint64_t service_begin, service_end;
  // The servicing host thread's context and the value the task left with.
  uint64_t* host_jmpbuf;
  int resume_value;
  bool in_code;  // waits inside translated code (for time or for its next budget)
  // The thread branches to itself: the task is not resumed again, and each
  // dispatch passes idle for it up to the run-to tick. Its passes over the
  // branch complete as the interpreter's do: each waits out the idle skip,
  // then counts as an instruction and takes its cycle. `idle_next` is the
  // position (instructions and waited cycles) of the next pass's count, all
  // ones when the passes wait for events and are not counted here, and
  // `idle_period` the cycles from one pass to the next. `waited` counts the
  // cycles that are time but not instructions.
  bool idle;
  uint64_t idle_next;
  uint64_t idle_period;
  uint64_t waited;
  // Instructions of the task shown in its thread's and machine's counts,
  // and the PC its thread held before the task's own was shown, while the
  // event kernel runs other jobs (pturbo_show_progress).
  uint64_t shown;
  uint64_t pc_before_shown;
  void* fake_stack;         // sanitizer bookkeeping of the task's stack
  void* host_fake_stack;    // and of the servicing host thread's
  ptask_s* next_allocated;  // every record ever made: records are reused, never freed
  const void* host_stack_bottom;
  size_t host_stack_size;
};
typedef ptask_s* ptask_p;

// A task list: its lock, head and tail, and count each on a line of their own.
struct ptask_queue {
  pturbo_spinlock lock;
  alignas(128) ptask_p head = nullptr;
  ptask_p tail = nullptr;
  alignas(128) uint32_t count = 0;
};

struct pturbo_data_s {
  ptask_queue new_list[MAX_PTURBO_NUM_THREADS];
  ptask_queue pending_list[MAX_PTURBO_NUM_THREADS];
  ptask_queue finished_list[MAX_PTURBO_NUM_THREADS];
  ptask_queue time_sync_queue;
  std::atomic<uint64_t> generation{0};
  bool started = false, parked = false, initialised = false;
  std::atomic<bool> exit{false};
  std::atomic<uint32_t> live_workers{0};
  // A dispatch: the generation whose task lists may be taken from (0 while
  // none is open) and the tasks serviced so far.
  std::atomic<uint64_t> open_generation{0};
  // Raised by every host thread after each task, while the workers spin on
  // the generation above: a line of its own, and the main thread's data on
  // the next.
  alignas(128) std::atomic<uint32_t> serviced{0};
  alignas(128) time_domain* td = nullptr;
  uint32_t active_count = 0;
  ptask_p active[MAX_PTASKS] = {};
  uint32_t zapped_count = 0;
  bool zap_all = false;
  bool quiesce = false;
  uint64_t saved_turbo_minimum = 0;
  // The code epoch of the open dispatch: tasks that continue in translated
  // code compare the pages they enter with memory again once in it.
  uint64_t code_epoch = 0;
  GenericMachine* machine = nullptr;
  // Statistics.
  uint64_t dispatches = 0, extra_dispatches = 0, ptasks_dispatched = 0;
  uint64_t single_thread_instructions = 0, parallel_instructions = 0;
  uint32_t largest_release = 0;  // the most instructions a task ran in the last dispatch
  float per_cotask_instructions = 0;
  uint64_t dispatch_begin = 0, dispatch_end = 0;
  uint64_t tb_saves = 0;
  // Stores of translated code in parallel turbo: plain ones, and those that
  // took the reservation-aware slow path.
  std::atomic<uint64_t> safe_stores{0}, complex_stores{0};
  uint64_t fenced_dispatches = 0;  // dispatches whose stores ordered themselves
  // The parallel-time estimate, in host time-stamp counter units.
  uint64_t actual_time_sum = 0, single_time_sum = 0, optimal_time_sum = 0;
  uint64_t services = 0;
  float service_time_sum = 0;
  uint64_t forecast_sums[PTURBO_FORECASTS] = {};
  // The no-headway guard: short dispatches in a row and what limited them,
  // the tick up to which threads are interpreted, and the fall-backs taken.
  uint32_t short_dispatches = 0;
  uint32_t short_by_cause[PTURBO_LIMIT_CAUSES] = {};
  const char* last_short_job = nullptr;
  uint64_t last_short_cycles = 0;
  Tick interpret_until = 0;
  uint64_t headway_fallbacks = 0;
  // The horizon of the next dispatch, in cycles, and the tasks that ended in
  // the last one before its run-to tick.
  uint64_t horizon_cycles = PTURBO_HORIZON_CYCLES;
  uint32_t finished_in_dispatch = 0;
  uint64_t longest_horizon = 0;                   // the longest horizon a dispatch had
  uint64_t limited_by[PTURBO_LIMIT_CAUSES] = {};  // dispatches by what ended their advance
};

extern pturbo_data_s pturbo_data;
extern int total_pturbo_threads;
extern int pturbo_execution_mode;
extern int pturbo_OPT_reentrant;

// Tasks and lists.
ptask_p ptask_new(void);
ptask_p ptask_alloc(void);
void ptask_release(ptask_p task);
void ptask_qheader_init(ptask_queue* list);
void ptask_queue_init(ptask_queue* list, const char* name);
void ptask_queue_add_tail_safe(ptask_queue* list, ptask_p task);
void ptask_queue_add_tail_unsafe(ptask_queue* list, ptask_p task);
ptask_p ptask_queue_remove_head_unsafe(ptask_queue* list);
void ptask_queue_remove_ptask_safe(ptask_queue* list, ptask_p task);
void ptask_queue_remove_ptask_unsafe(ptask_queue* list, ptask_p task);
void ptask_queue_add_priority_safe(ptask_queue* list, ptask_p task);
void ptask_queue_add_priority_unsafe(ptask_queue* list, ptask_p task);
Tick priority_queue_get_priority(ptask_queue* list);
void ptask_queue_add_least_loaded(ptask_p task);
ptask_p pturbo_next_ptask(void);

// Workers, dispatches and zaps.
void service_ptask(pturbo_data_s* data, ptask_p task);
void ptask_finish(pturbo_data_s* data, ptask_p task, int id);
void pturbo_finished_parallel(ptask_p task);
void pturbo_dispatch_round(void);
void pturbo_settle(void);
// Where tasks still under way stand is shown while the event kernel runs
// other jobs (a trigger's procedure, a command's stop reads it): the
// instructions they have run are added to their threads' and machine's
// counts, their threads' PC is the task's, and the floating-point status
// their code left pending is folded in. The counts and the PC are taken
// back before tasks run or end, whose accounting counts from the task's
// start.
void pturbo_show_progress(void);
void pturbo_unshow_progress(void);
void pturbo_zap_thread(ThreadState* T, const char* reason);
uint64_t pturbo_going(ptask_p task);

// The connection to the event kernel.
uint64_t pturbo_go(ThreadState* T);
void OPTController(tsim_p sim);
void pturbo_gone(ThreadState* T);
// Idle skip of a thread (the firmware's halt): while the thread runs a task,
// the delay goes to its balance (1), which the end of the task adds to the
// thread's time; outside a task the caller delays the thread itself (0).
// turbo_note_bogus_halt marks the thread idle-delayed for the task's end.
extern "C" int pturbo_add_bogus_delay(ThreadState* T, uint64_t ticks);
extern "C" void turbo_note_bogus_halt(ThreadState* T);
// Counts a dispatch for the no-headway guard: `headway` is the smaller of the
// cycles it moved time forward and the most instructions a task ran in it
// (the cycles alone when no task ran any); true when the tasks must end and
// the threads be interpreted for a while.
bool pturbo_note_dispatch(pturbo_data_s* data, uint64_t headway, pturbo_limit_cause cause,
                          const char* job_name);
void pturbo_switch_mode(uint64_t data, GenericMachine* M, int mode);
// The horizon after a dispatch with horizon `horizon` that `cause` limited:
// doubled (up to `longest`) after a quiet dispatch that the horizon limited,
// kept (within `longest`) after a quiet one that a kernel job limited, else
// the base horizon.
uint64_t pturbo_next_horizon(uint64_t horizon, pturbo_limit_cause cause, pturbo_dispatch_kind kind,
                             uint64_t longest);
// The longest horizon for `tasks` active tasks on `host_threads` host threads.
uint64_t pturbo_longest_horizon(uint32_t tasks, int host_threads);
uint64_t pturbo_get_delta_instructions(ThreadState* T, uint64_t from_cycle, uint64_t to_cycle);

// The store ordering of the next dispatch: 1 when every fast-path store
// orders itself, 0 when a load-and-reserve orders the other host threads
// instead. One host thread needs neither; without the process-wide barrier
// the stores order themselves; otherwise they do when more reservations
// started in the dispatch before than are worth a process-wide barrier each.
int32_t pturbo_choose_store_ordering(uint32_t reservation_starts_before, int host_threads,
                                     bool process_barrier);
// Fast-path stores of every host thread so far.
uint64_t pturbo_safe_store_count(void);

// Statistics.
void pturbo_estimate_parallel_time(pturbo_data_s* data);
void pturbo_stats_print(uint64_t data, GenericMachine* M, int zero, int verbose);

// The run loop's pieces that parallel turbo uses.
uint64_t turbo_report(ThreadState* T, uint32_t remaining, uint64_t done, uint32_t drain);
int turbo_handler(int sig, siginfo_t* info, void* context);
void turbo_count_unknown(ThreadState* T);
void pturbo_start_workers(int n);
void pturbo_end_workers(void);
extern "C" void pturbo_stop_all(const char* why);

// The callout through which translated code leaves a task (see xlate_routines.cpp).
uint64_t pturbo_task_return(ThreadState* T);

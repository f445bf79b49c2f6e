// Parallel turbo and the event kernel: a thread's run job hands its next
// chunk to pturbo_go, which makes it a task and lets the kernel run; while
// tasks exist, the kernel calls OPTController before each step, which moves
// the run-to tick forward, releases tasks that waited for simulated time and
// starts dispatches. Also the end of a thread's parallel chunk, the stop of
// parallel turbo when the machine changes mode, and the estimate of a task's
// instructions between two cycles.
#include <algorithm>
#include <cmath>

#include "exec/exec.h"
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "machine/time_domain.h"
#include "machine/trigger_table.h"
#include "memory/emat.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "turbo/pturbo.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

int pturbo_OPT_reentrant = 0;

namespace {

bool callbacks_registered = false;

uint64_t ticks_per_cycle(time_domain* td) {
  return (td && td->ts_td.scale_factor) ? td->ts_td.scale_factor : 1;
}
uint64_t ceil_div(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : a; }

void init_block(pturbo_data_s* data) {
  ptask_queue_init(&data->time_sync_queue, "time_sync_queue");
  data->generation = 0;
  data->dispatches = data->extra_dispatches = data->ptasks_dispatched = 0;
  data->single_thread_instructions = data->parallel_instructions = 0;
  data->per_cotask_instructions = 0;
  data->tb_saves = 0;
  data->longest_horizon = 0;
  for (uint64_t& n : data->limited_by) n = 0;
  data->safe_stores = data->complex_stores = 0;
  data->actual_time_sum = data->single_time_sum = data->optimal_time_sum = 0;
  data->services = 0;
  data->service_time_sum = 0;
  for (uint64_t& sum : data->forecast_sums) sum = 0;
  for (int i = 0; i < MAX_PTURBO_NUM_THREADS; i++) {
    ptask_queue_init(&data->new_list[i], "ptask_new_list");
    ptask_queue_init(&data->pending_list[i], "ptask_pending_list");
    ptask_queue_init(&data->finished_list[i], "ptask_finished_list");
  }
  for (ptask_p& slot : data->active) slot = nullptr;
  data->active_count = 0;
  data->quiesce = false;
  pturbo_set_thread_id(0);
  data->initialised = true;
}

void machine_quit(uint64_t, GenericMachine* M);

// Ends parallel turbo once its tasks are settled: its workers, the turbo
// minimum it lowered, and the kernel's controller, which would otherwise
// run before every step of every later run (and keep fast runs off).
void end_parallel(pturbo_data_s* data) {
  pturbo_end_workers();
  if (data->machine) data->machine->mach_conf.turbo_minimum = data->saved_turbo_minimum;
  data->machine = nullptr;
  data->td = nullptr;
  data->started = false;
  data->parked = false;
  if (tsim_dispatch_controller == OPTController) tsim_dispatch_controller = nullptr;
}

void start(ThreadState* T) {
  pturbo_data_s* data = &pturbo_data;
  GenericMachine* M = T->M;
  // Workers parked for another machine are that machine's: they end, and
  // this one starts its own.
  if (data->parked && data->machine != M) end_parallel(data);
  if (!data->parked) {
    int n = M->mach_conf.pturbo_threads < 0 ? 0 : M->mach_conf.pturbo_threads;
    if (n > MAX_PTURBO_NUM_THREADS - 1) {
      n = MAX_PTURBO_NUM_THREADS - 1;
      sim_print_warning(1, "Max pturbo thread number reached!");
    }
    total_pturbo_threads = n + 1;
    if (!callbacks_registered) {
      callbacks_registered = true;
      Callback_register_switch_mode(0, "pturbo", (Callback_Fn)pturbo_switch_mode, 0);
      Callback_register_stats_print(20, "pturbo", CALLBACK_FN(pturbo_stats_print), 0);
      Callback_register_quit_machine(20, "pturbo", CALLBACK_FN(machine_quit), 0);
    }
    if (!data->initialised) init_block(data);
    data->machine = M;
    data->interpret_until = 0;
    data->horizon_cycles = PTURBO_HORIZON_CYCLES;
    data->saved_turbo_minimum = M->mach_conf.turbo_minimum;
    M->mach_conf.turbo_minimum = 1;
    pturbo_start_workers(n);
    data->parked = false;
    data->started = true;
    tsim_dispatch_controller = OPTController;
  } else {
    data->started = true;
    data->parked = false;
    data->horizon_cycles = PTURBO_HORIZON_CYCLES;
  }
  data->td = T->processor ? T->processor->cpu_time_domain : nullptr;
}

// Releases every task at the head of the time-sync queue whose priority is `at`.
void release_synced(Tick at) {
  pturbo_data_s* data = &pturbo_data;
  while (data->time_sync_queue.head && data->time_sync_queue.head->queue_priority == at) {
    ptask_p task = ptask_queue_remove_head_unsafe(&data->time_sync_queue);
    ThreadState* T = task->T;
    uint32_t why = T->turbo.reason;
    if (why == WHY_MFTB) {
      T->turbo.last_tb = ThreadState__GetTB(T);
      data->tb_saves++;
    } else if (why != WHY_SYNC && why != WHY_DELAY_1000) {
      sim_print_warning(1, "OPTController Unsupported turbo_reason: %s", turbo_reason(why));
    }
    ptask_queue_add_least_loaded(task);
  }
}

// Whether the tasks may run past the kernel's entry: true for a job whose
// run changes nothing that a guest thread sees (the idle scheduler's while
// it has no task). The kernel still runs it at its own tick: the controller
// gives the kernel the first entry whenever the run-to tick has reached it,
// so no later entry and no release of waiting tasks comes before it.
bool tasks_may_pass(job_proxy_p proxy) {
  if (proxy->is_service_proxy) return false;
  job_p job = proxy->real_job ? proxy->real_job : proxy->hijacked_job;
  return job && idle_scheduler_job_is_idle(job);
}

// Whether a job of the threads' priority that is due at `proxy` comes after
// their words there: one queued no earlier than the cycle before its tick
// (a cycle trigger set for the next cycle), since a thread's word there was
// queued when its word before it ran, and that ran first. A job that a
// thread's word queued (a decrementer it set) came before the thread queued
// itself, and another thread's job is left first too, as the order of its
// words is not known here.
bool queued_after_words(job_proxy_p proxy, Tick tpc) {
  job_p job = proxy->real_job ? proxy->real_job : proxy->hijacked_job;
  job_p by = proxy->queued_by;
  return !proxy->is_service_proxy && job && job->func != PPC_Advance_Job &&
         !(by && by->func == PPC_Advance_Job) && proxy->queued_at + tpc >= proxy->at / tpc * tpc;
}

// Whether the task's job runs before `proxy` in a tick they share: the
// kernel runs a tick's jobs by priority, and jobs of one priority in the
// order they were queued.
bool task_runs_first(const ptask_s* task, job_proxy_p proxy, bool queued_late) {
  if (!task->job) return false;
  return task->job->job_priority > proxy->proxy_priority ||
         (task->job->job_priority == proxy->proxy_priority && queued_late);
}

// Whether every task's job runs before `proxy` in a tick they share: the
// tasks then run their words that start at the proxy's tick before the
// kernel runs it, as their jobs would (a step job, the lowest, runs after
// the threads' words at its tick).
bool tasks_run_first_at_its_tick(const pturbo_data_s* data, job_proxy_p proxy, Tick tpc) {
  bool queued_late = queued_after_words(proxy, tpc);
  uint32_t left = data->active_count;
  for (ptask_p task : data->active) {
    if (left == 0) break;
    if (!task) continue;
    left--;
    if (!task_runs_first(task, proxy, queued_late)) return false;
  }
  return true;
}

// The kernel's first entry that the tasks may not run past, or null.
job_proxy_p first_limiting_proxy(tsim_p sim) {
  for (jobq_p q = get_next_readyq(sim); q; q = get_next_readyq_after(q))
    for (job_proxy_p p = q->p_first; p; p = p->next)
      if (!tasks_may_pass(p)) return p;
  return nullptr;
}

const char* limit_cause_name(pturbo_limit_cause cause) {
  switch (cause) {
    case PTURBO_LIMIT_HORIZON:
      return "the horizon";
    case PTURBO_LIMIT_JOB:
      return "the job";
    case PTURBO_LIMIT_TIME_SYNC:
      return "a task waiting for time";
    default:
      return "a zap";
  }
}

// No task for this chunk: the thread's job interprets one instruction.
uint64_t interpret_one(ThreadState* T) {
  T->pturbo_limit = 1;
  T->turbo.pturbo_togo = 1;
  return 0;
}

}  // namespace

uint64_t pturbo_go(ThreadState* T) {
  pturbo_data_s* data = &pturbo_data;
  tsim_p sim = tsim_current();
  // While tracing, a task's records go to its thread's own buffer, merged
  // into the trace after each dispatch; a thread without one is interpreted.
  if (!trc_pturbo_prepare(T)) return interpret_one(T);
  // After dispatches that made no headway the threads are interpreted for a
  // while (see pturbo_note_dispatch).
  if (sim && sim->now < data->interpret_until) return interpret_one(T);
  // With several threads running, tasks in parallel run on to the
  // dispatch's end: they cannot stop where one thread's word stops the
  // machine. While such a stop may come in the middle of a dispatch (a step
  // of the whole machine, whose count they cannot share out in the order
  // the threads' words come; a PC or memory trigger another thread may hit)
  // the threads are interpreted, each word in its turn.
  if (May_Stop_At_Another_Threads_Word(T->M)) return interpret_one(T);
  if (!data->started) start(T);

  // More tasks than the active array holds are refused: the thread stays where
  // it is and the simulation stops with the message.
  int slot = -1;
  for (int i = 0; i < MAX_PTASKS; i++)
    if (!data->active[i]) {
      slot = i;
      break;
    }
  if (slot < 0) {
    sim_do_error(__FILE__, __LINE__,
                 "Number of simultaneously active ptasks exceeds MAX_PTASKS (%d)", MAX_PTASKS);
    T->pturbo_limit = 0;
    T->turbo.pturbo_togo = 0;
    return 0;
  }
  ptask_p task = ptask_alloc();
  if (!task) {
    T->pturbo_limit = 0;
    T->turbo.pturbo_togo = 0;
    return 0;
  }
  thread_turbo& t = T->turbo;
  t.bogus_delay_ticks_balance = 0;
  t.bogus_halt_delayed = 0;
  t.in_pturbo_mode = 1;
  t.pturbo_inst_count = 0;
  // A task that ends before it runs (a zap) leaves the thread where it is.
  t.guest_pc = T->_PC.value;
  t.pturbo_togo = 0;
  data->active[slot] = task;

  task->T = T;
  t.pturbo_task = task;
  t.time_has_been_synched = 0;
  t.reserve_rcount_locked = 0;
  task->job = tsim_active_job;
  t.pturbo_job = tsim_active_job;
  Tick now = sim ? sim->now : TSIM_MAX_TICK;
  task->start_tick = now;
  run_to_tick = now;
  t.last_run_to_tick = now;
  task->last_release_instruction_count = 0;
  task->max_run_to_tick = now;
  uint64_t tpc = ticks_per_cycle(T->processor ? T->processor->cpu_time_domain : nullptr);
  task->start_cycle = now ? ceil_div(now, tpc) : 0;
  if (task->job && task->job->proxy.at != now)
    sim_print_warning(2, "pturbo_go: at %lu vs start %lu", (unsigned long)task->job->proxy.at,
                      (unsigned long)now);
  ptask_queue_add_least_loaded(task);
  data->active_count++;

  // The kernel runs (with the controller) until the harvest schedules this job again.
  tsim_dispatch(sim);
  if (T->x_threadState != CPU_RUNNING)
    SIM_PRINT(
        "pturbo_go: ******************************  ThreadState for %s not \"running\" but %d\n",
        T->name ? T->name : "", (int)T->x_threadState);

  if (t.pturbo_inst_count == ~0ull)
    t.pturbo_inst_count = 0;
  else
    pturbo_gone(T);
  // A task that ran nothing (it was zapped before it ran, or translated code
  // could not start) leaves the thread one instruction to interpret, so that
  // its time moves on before the next task.
  if (t.pturbo_inst_count == 0 && t.pturbo_togo == 0) t.pturbo_togo = 1;
  t.pturbo_task = nullptr;
  t.in_pturbo_mode = 0;
  ptask_release(task);
  return t.pturbo_inst_count;
}

void OPTController(tsim_p sim) {
  pturbo_data_s* data = &pturbo_data;
  if (pturbo_OPT_reentrant) return;
  pturbo_OPT_reentrant++;
  if (data->active_count == 0) {
    pturbo_OPT_reentrant--;
    return;
  }
  const uint64_t tpc = ticks_per_cycle(data->td);
  for (;;) {
    pturbo_settle();
    Tick next = priority_queue_get_priority(&data->time_sync_queue);
    if (data->active_count == 0) break;
    if (*sim->stop_flag) {
      pturbo_zap_all_threads_now("stop_flag");
      continue;
    }
    if (sim->schedule_asynchronous_jobs_flag) break;
    Tick target;
    pturbo_limit_cause cause = PTURBO_LIMIT_TIME_SYNC;
    const char* job_name = nullptr;
    job_proxy_p proxy = peek_next_proxy(sim);
    if (proxy && next >= proxy->at / tpc * tpc) {
      Tick p = proxy->at / tpc * tpc;
      if (proxy->is_service_proxy) {
        pturbo_zap_all_threads_now("service proxy");
        continue;
      }
      // The kernel runs that job now, unless the tasks' words at its tick
      // come first (the tasks start at the tick of a step job, for one). A
      // job due between two cycles' ticks (a decrementer at a time-base
      // tick) comes after the words that start before it, whatever its
      // priority: the tasks run up to its own tick.
      const bool words_first = p == run_to_tick && p < next &&
                               (proxy->at != p || tasks_run_first_at_its_tick(data, proxy, tpc));
      if (p <= run_to_tick && !words_first) break;
      job_proxy_p limit = first_limiting_proxy(sim);
      Tick lp = limit ? limit->at / tpc * tpc : TSIM_MAX_TICK;
      if (words_first) {
        target = proxy->at != p ? std::min(proxy->at, next) : p + 1;
        cause = PTURBO_LIMIT_JOB;
        job_p job = proxy->real_job ? proxy->real_job : proxy->hijacked_job;
        job_name = job && job->name ? job->name : "(unnamed)";
      } else if (lp <= next) {
        // Words that start at lp come before the job when their jobs would,
        // and always when the job is due after lp, within the cycle.
        if (lp < next && limit && limit->at != lp)
          target = std::min(limit->at, next);
        else
          target =
              lp < next && limit && tasks_run_first_at_its_tick(data, limit, tpc) ? lp + 1 : lp;
        cause = PTURBO_LIMIT_JOB;
        job_p job = limit->real_job ? limit->real_job : limit->hijacked_job;
        job_name = job && job->name ? job->name : "(unnamed)";
      } else if (next != TSIM_MAX_TICK) {
        target = next;
      } else {
        target = run_to_tick + data->horizon_cycles * tpc;
      }
    } else if (!proxy && next == TSIM_MAX_TICK) {
      // Nothing else is due: the tasks alone decide how far time goes.
      target = run_to_tick + data->horizon_cycles * tpc;
    } else if (next == run_to_tick) {
      sim->now = next;
      release_synced(next);
      continue;
    } else if (next < run_to_tick) {
      Tick boundary = (run_to_tick + tpc) / tpc * tpc;
      if (run_to_tick == sim->now && next <= boundary) {
        release_synced(next);
        continue;
      }
      sim_do_error(__FILE__, __LINE__,
                   "OPTController: sync-time is next but run_to_tick (%ldt) is > next_work_tick "
                   "(%ldt).",
                   (long)run_to_tick, (long)next);
      target = next;
    } else {
      target = next;
    }
    // Advance by at most the horizon per dispatch.
    const Tick before = run_to_tick;
    const uint64_t horizon = data->horizon_cycles;
    if (ceil_div(target - run_to_tick, tpc) > horizon) {
      run_to_tick += horizon * tpc;
      cause = PTURBO_LIMIT_HORIZON;
    } else {
      run_to_tick = target;
    }
    if (data->zapped_count || data->zap_all) {
      data->extra_dispatches++;
      cause = PTURBO_LIMIT_ZAP;
    } else {
      data->dispatches++;
      data->ptasks_dispatched += data->active_count;
    }
    orig_run_to_tick = run_to_tick;
    if (horizon > data->longest_horizon) data->longest_horizon = horizon;
    data->limited_by[cause]++;
    if (DEBUG_ON(DEBUG_PTURBO))
      SIM_PRINT("pturbo: dispatch of %u tasks by %lu cycles to %lut, limited by %s%s%s\n",
                (unsigned)data->active_count, (unsigned long)ceil_div(run_to_tick - before, tpc),
                (unsigned long)run_to_tick, limit_cause_name(cause),
                cause == PTURBO_LIMIT_JOB ? " " : "", cause == PTURBO_LIMIT_JOB ? job_name : "");
    const uint64_t longest = pturbo_longest_horizon(data->active_count, total_pturbo_threads);
    pturbo_dispatch_round();
    const bool quiet =
        cause != PTURBO_LIMIT_ZAP && data->finished_in_dispatch == 0 && !data->time_sync_queue.head;
    data->horizon_cycles = pturbo_next_horizon(
        horizon, cause, quiet ? PTURBO_DISPATCH_QUIET : PTURBO_DISPATCH_EVENTFUL, longest);
    // A horizon's advance says little when every task left translated code
    // after a few instructions: the headway is what the tasks ran.
    uint64_t headway = ceil_div(run_to_tick - before, tpc);
    if (data->largest_release && data->largest_release < headway) headway = data->largest_release;
    if (pturbo_note_dispatch(data, headway, cause, job_name)) {
      data->interpret_until = sim->now + PTURBO_HORIZON_CYCLES * tpc;
      pturbo_zap_all_threads_now("no headway");
    }
  }
  // The kernel runs its next job with the tasks' progress shown.
  pturbo_show_progress();
  pturbo_OPT_reentrant--;
}

uint64_t pturbo_longest_horizon(uint32_t tasks, int host_threads) {
  const bool own = host_threads > 0 && tasks <= (uint32_t)host_threads;
  return PTURBO_HORIZON_CYCLES * (own ? PTURBO_HORIZON_GROWTH_OWN : PTURBO_HORIZON_GROWTH);
}

uint64_t pturbo_next_horizon(uint64_t horizon, pturbo_limit_cause cause, pturbo_dispatch_kind kind,
                             uint64_t longest) {
  if (kind != PTURBO_DISPATCH_QUIET) return PTURBO_HORIZON_CYCLES;
  if (cause == PTURBO_LIMIT_JOB) return horizon < longest ? horizon : longest;
  if (cause != PTURBO_LIMIT_HORIZON) return PTURBO_HORIZON_CYCLES;
  return horizon >= longest / 2 ? longest : 2 * horizon;
}

bool pturbo_note_dispatch(pturbo_data_s* data, uint64_t headway, pturbo_limit_cause cause,
                          const char* job_name) {
  if (headway >= PTURBO_SHORT_DISPATCH_CYCLES) {
    data->short_dispatches = 0;
    for (uint32_t& n : data->short_by_cause) n = 0;
    return false;
  }
  data->short_by_cause[cause]++;
  if (cause == PTURBO_LIMIT_JOB) {
    data->last_short_job = job_name;
    data->last_short_cycles = headway;
  }
  if (++data->short_dispatches < PTURBO_SHORT_DISPATCH_LIMIT) return false;
  data->headway_fallbacks++;
  if (DEBUG_ON(DEBUG_PTURBO))
    SIM_PRINT(
        "pturbo: no headway: %u dispatches in a row moved time by fewer than %lu cycles, or "
        "ran fewer instructions in each task (limited by a kernel job %u times, the last "
        "\"%s\" %lu ahead; by a task waiting for time %u times; by zaps %u times; by the "
        "horizon %u times): threads are interpreted for %lu cycles\n",
        (unsigned)data->short_dispatches, (unsigned long)PTURBO_SHORT_DISPATCH_CYCLES,
        (unsigned)data->short_by_cause[PTURBO_LIMIT_JOB],
        data->last_short_job ? data->last_short_job : "", (unsigned long)data->last_short_cycles,
        (unsigned)data->short_by_cause[PTURBO_LIMIT_TIME_SYNC],
        (unsigned)data->short_by_cause[PTURBO_LIMIT_ZAP],
        (unsigned)data->short_by_cause[PTURBO_LIMIT_HORIZON], (unsigned long)PTURBO_HORIZON_CYCLES);
  data->short_dispatches = 0;
  for (uint32_t& n : data->short_by_cause) n = 0;
  data->last_short_job = nullptr;
  return true;
}

extern "C" int pturbo_add_bogus_delay(ThreadState* T, uint64_t ticks) {
  if (!T || !T->turbo.in_pturbo_mode) return 0;
  T->turbo.bogus_delay_ticks_balance += ticks;
  return 1;
}

extern "C" void turbo_note_bogus_halt(ThreadState* T) {
  if (T) T->turbo.bogus_halt_delayed = 1;
}

void pturbo_gone(ThreadState* T) {
  thread_turbo& t = T->turbo;
  T->wake_me_up_if_my_priority_changes = 0;
  switch (t.reason) {
    case WHY_BOGUS:
      T->emat_needs = EMAT_NEEDS_NOTHING;
      return;
    case WHY_MFTB:
      sim_do_error(__FILE__, __LINE__, "pturbo_gone: MFTB should't happen in pturbo mode.");
      return;
    case WHY_FETCH:
      T->emat_needs = EMAT_NEEDS_FETCH;
      return;
    case WHY_READ:
      T->emat_needs = EMAT_NEEDS_LOAD;
      return;
    case WHY_WRITE:
      T->emat_needs = EMAT_NEEDS_STORE;
      return;
    default:
      T->emat_needs = EMAT_NEEDS_NOTHING;
      return;
  }
}

namespace {

// Parallel turbo stops when its machine leaves the mode or quits: its tasks
// are zapped (the threads stand where their translated code left them) and
// it ends.
void stop_for(GenericMachine* M, const char* why) {
  pturbo_data_s* data = &pturbo_data;
  if (!M || M != data->machine) return;
  if (data->started) pturbo_zap_all_threads_now(why);
  if (data->parked) end_parallel(data);
}

void machine_quit(uint64_t, GenericMachine* M) { stop_for(M, "Quitting the machine"); }

}  // namespace

void pturbo_switch_mode(uint64_t, GenericMachine* M, int) {
  if (M && M->current_mode == MODE_PTURBO) stop_for(M, "Stopping PTurbo Mode");
}

uint64_t pturbo_get_delta_instructions(ThreadState* T, uint64_t from, uint64_t to) {
  thread_turbo& t = T->turbo;
  ptask_p task = static_cast<ptask_p>(t.pturbo_task);
  if (!t.in_pturbo_mode || !task || t.last_run_to_tick == 0) return 0;
  uint64_t end = ceil_div(t.last_run_to_tick, ticks_per_cycle(pturbo_data.td));
  uint64_t start = task->start_cycle;
  if (from >= end || start >= to || from == to) return 0;
  if (to < from) {
    sim_do_error(__FILE__, __LINE__,
                 "pturbo_get_delta_instructions: to_cycle %ld less than from_cycle %ld.", (long)to,
                 (long)from);
    return 0;
  }
  if (end == start) return 0;
  if (start > end) {
    sim_do_error(__FILE__, __LINE__, "turbo_delay_to_cycle: %ld less than start_cycle: %ld.",
                 (long)end, (long)start);
    return 0;
  }
  float part =
      (float)((to < end ? to : end) - (from > start ? from : start)) / (float)(end - start);
  return (uint64_t)(part * (float)t.pturbo_inst_count);
}

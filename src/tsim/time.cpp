// Time advance of the running job, server pools, periodic loops and
// wall-clock alarms.
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

#include "tsim/tsim_internal.h"

extern "C" {

// ---------------------------------------------------------------------------
// Delays
// ---------------------------------------------------------------------------

// True when the running job, due at `at`, would be chosen next anyway.
static inline bool delay_fast_path_ok(tsim_p sim, Tick at) {
  // The comparison is strict because a job already queued for `at` must run first. With now 100
  // and a delay of 20, a next due tick of 121 lets the clock jump to 120, while one of 120 sends
  // the job through the ready queue.
  return tsim_dispatch_controller == nullptr && !*sim->stop_flag &&
         !sim->schedule_asynchronous_jobs_flag && !sim->alarm_pending &&
         tsim_next_due_tick(sim) > at;
}

// Yields only if something is due by the current tick or the dispatcher has a stop, asynchronous
// work or an alarm to look at. Otherwise it returns at once, with no context switch.
void current_nice(void) {
  job_p job = tsim_active_job;
  if (job == nullptr) return;
  tsim_p sim = job->sim;
  job->proxy.at = sim->now;
  if (tsim_next_due_tick(sim) <= sim->now || *sim->stop_flag ||
      sim->schedule_asynchronous_jobs_flag || sim->alarm_pending) {
    // The job has to be ready again before the dispatch, or nothing would be queued to resume it.
    tsim_make_ready(job);
    tsim_dispatch(sim);
  }
}

void current_delay_ticks(Tick ticks) {
  tsim_p sim = tsim_current();
  job_p job = tsim_active_job;
  if (sim == nullptr || job == nullptr) return;
  // A chunky job gets an error and a stack trace, and no time is charged to it.
  if (job->job_in_chunky_mode) {
    tsim_error(
        "current_delay_ticks. chunky job #%d[%s] called current_delay_ticks rather than "
        "Thread_delay_cycles.",
        job->job_number, job->name ? job->name : "");
    tsim_calling_job_stack_trace();
    return;
  }
  // A zero delay keeps the tick but still gives way to other jobs due in it.
  if (ticks == 0) {
    current_nice();
    return;
  }
  Tick at = sim->now + ticks;
  // Tick is unsigned, so a sum past the top wraps to a small value: now = 2^64 - 5 plus 10 gives
  // 4. The delay is then reported and cut to zero, and the job goes on in the present tick.
  if (at < sim->now) {
    tsim_error("time has overflowed: now=%lld, delay by %lld give %lld", (long long)sim->now,
               (long long)ticks, (long long)at);
    at = sim->now;
  }
  job->proxy.at = at;
  if (delay_fast_path_ok(sim, at)) {
    tsim_pace(sim, at - sim->now);
    sim->now = at;
    return;
  }
  tsim_make_ready(job);
  tsim_dispatch(sim);
}

int current_advance_spent_ticks(Tick ticks) {
  tsim_p sim = tsim_current();
  job_p job = tsim_active_job;
  if (sim == nullptr || job == nullptr || job->job_in_chunky_mode || ticks == 0) return 0;
  Tick at = sim->now + ticks;
  // Unlike the fast path of current_delay_ticks, this does not look at the stop flag, asynchronous
  // work or alarms. All tests come before the first change, so a return of 0 leaves the clock and
  // the job as they were.
  if (at < sim->now || tsim_dispatch_controller != nullptr || tsim_next_due_tick(sim) <= at)
    return 0;
  job->proxy.at = at;
  tsim_pace(sim, ticks);
  sim->now = at;
  return 1;
}

// On a return of 0 the due and version fields are not filled in, so the run must not be used for
// the inline delays.
int tsim_delay_run_begin(tsim_delay_run* run) {
  run->sim = tsim_current();
  run->job = tsim_active_job;
  if (run->sim == nullptr || run->job == nullptr || run->job->job_in_chunky_mode) return 0;
  tsim_delay_run_refresh(run);
  return 1;
}

void current_delay_to_tick(Tick tick) {
  tsim_p sim = tsim_current();
  job_p job = tsim_active_job;
  if (sim == nullptr || job == nullptr) return;
  if (*sim->stop_flag) tsim_dispatch(sim);
  if (tick == sim->now) {
    current_nice();
    return;
  }
  if (tick < sim->now) {
    // The clock never runs backward: the job continues now.
    tsim_calling_job_stack_trace();
    tsim_error("qTSIM going backward\n");
    current_nice();
    return;
  }
  job->proxy.at = tick;
  if (delay_fast_path_ok(sim, tick)) {
    sim->now = tick;
    return;
  }
  tsim_make_ready(job);
  tsim_dispatch(sim);
}

// Only one request is held per job: a second call before the job checks replaces the earlier tick.
void job_set_needs_reinitializing(job_p job, Tick tick) {
  if (job == nullptr) return;
  job->job_needs_reinitializing = 1;
  job->reinit_at = tick;
}

void job_check_for_reinitialization(void) {
  job_p job = tsim_active_job;
  if (job == nullptr) return;
  job = job->proxy.real_job;
  if (!job->job_needs_reinitializing) return;
  // Cleared before the delay, so that a request made by another job while this one waits stays
  // pending for the next check.
  job->job_needs_reinitializing = 0;
  current_delay_to_tick(job->reinit_at);
}

// ---------------------------------------------------------------------------
// Server pools
// ---------------------------------------------------------------------------

int nat_initv(nat_p nat, tsim_p sim, uint32_t width) {
  nat->sim = sim;
  nat->width = 0;
  nat->capacity = 0;
  nat->next_free = nullptr;
  if (width) {
    nat->next_free = static_cast<Tick*>(tsim_get(sim, sizeof(Tick) * width));
    if (nat->next_free == nullptr) {
      tsim_error("Can't allocate %d bytes for NAT", (int)(sizeof(Tick) * width));
      return 0;
    }
    memset(nat->next_free, 0, sizeof(Tick) * width);
  }
  nat->width = width;
  nat->capacity = width;
  return 1;
}

int nat_init(nat_p nat, tsim_p sim, uint32_t width, ...) { return nat_initv(nat, sim, width); }

nat_p nat_newv(tsim_p sim, uint32_t width, void*, va_list) {
  nat_p nat = static_cast<nat_p>(tsim_get(sim, sizeof(nat_s)));
  if (nat == nullptr) {
    tsim_error("can't allocate nat");
    return nullptr;
  }
  // nat_initv has already reported the failure and left no slot array behind, so only the record
  // goes back.
  if (!nat_initv(nat, sim, width)) {
    tsim_put(sim, nat);
    return nullptr;
  }
  return nat;
}

nat_p nat_new(tsim_p sim, uint32_t width, ...) {
  va_list ap;
  va_start(ap, width);
  nat_p nat = nat_newv(sim, width, nullptr, ap);
  va_end(ap);
  return nat;
}

// Growing past the capacity moves the live slots to a new array; growing within it reuses the old
// one. Shrinking only lowers width and keeps the memory. If the allocation fails, the pool keeps
// its old width and slots.
int nat_reset_width(nat_p nat, uint32_t width) {
  if (width > nat->capacity) {
    Tick* slots = static_cast<Tick*>(tsim_get(nat->sim, sizeof(Tick) * width));
    if (slots == nullptr) {
      tsim_error("Can't resize NAT from %d to %d", (int)nat->width, (int)width);
      return 0;
    }
    memset(slots, 0, sizeof(Tick) * width);
    if (nat->next_free) {
      memcpy(slots, nat->next_free, sizeof(Tick) * nat->width);
      tsim_put(nat->sim, nat->next_free);
    }
    nat->next_free = slots;
    nat->capacity = width;
  } else if (width > nat->width) {
    // These slots may hold bookings from before an earlier shrink. Without the clearing, the
    // servers that return could appear busy.
    memset(nat->next_free + nat->width, 0, sizeof(Tick) * (width - nat->width));
  }
  nat->width = width;
  return 1;
}

// Books the server that is free earliest (the lowest index on a tie) and delays the job until its
// service ends. With now 100, slots {130, 110} and 20 ticks, the second server starts at 110, its
// slot becomes 130 and the job sleeps 30 ticks.
void nat_consume_ticks(nat_p nat, Tick ticks) {
  if (nat->width == 0) {
    current_delay_ticks(ticks);
    return;
  }
  tsim_p sim = tsim_current();
  Tick now = sim ? sim->now : TSIM_MAX_TICK;
  uint32_t best = 0;
  for (uint32_t i = 1; i < nat->width; i++)
    if (nat->next_free[i] < nat->next_free[best]) best = i;
  Tick start = nat->next_free[best] > now ? nat->next_free[best] : now;
  // The booking is made before the delay, since other jobs may run during it and must see this
  // server as taken.
  nat->next_free[best] = start + ticks;
  current_delay_ticks(nat->next_free[best] - now);
}

void nat_cleanup(nat_p nat) {
  if (nat == nullptr) return;
  tsim_put(nat->sim, nat->next_free);
  nat->next_free = nullptr;
  nat->width = 0;
  nat->capacity = 0;
}

void nat_free(nat_p nat) {
  if (nat == nullptr) return;
  nat_cleanup(nat);
  // nat_cleanup leaves nat->sim in place, which is why it can still be read here.
  tsim_put(nat->sim, nat);
}

// ---------------------------------------------------------------------------
// Loops
// ---------------------------------------------------------------------------

static void loop_body(void* arg) {
  loop_p loop = static_cast<loop_p>(arg);
  tsim_p sim = loop->job.sim;
  for (;;) {
    while (loop->period) {
      // A loop_set made before the job first ran has put its phase in next
      // already; the reset it left pending would end the first wait at once
      // and start the phase a period late.
      if (counter_get(&loop->reset) <= 0) counter_set(&loop->reset, 1);
      Tick now = sim->now;
      Tick wait;
      if (loop->next >= now) {
        wait = loop->next - now;
        // While the job waits, next already names the firing after this one. With period 10, now 0
        // and next 10, the wait is 10 and next becomes 20.
        loop->next += loop->period;
      } else {
        Tick lag = now - loop->next;
        wait = ((lag + loop->period - 1) / loop->period) * loop->period;
        loop->next = now + wait + loop->period;
      }
      // Only a result of 0 calls func. When loop_set opens the counter, the round ends without a
      // call and the new period and phase are read at the top.
      if (counter_wait(&loop->reset, wait) == 0) loop->func(loop, loop->arg);
      // Closes the counter again after a reset, including one that func made through loop_set;
      // left open, it would end the next wait early.
      counter_set(&loop->reset, 1);
    }
    // With period 0 the loop is stopped, and the job sleeps here until loop_set opens the counter.
    counter_sync(&loop->reset);
    counter_set(&loop->reset, 1);
  }
}

int loop_init(loop_p loop, tsim_p sim, Tick period, loop_body_FunctionP func, void* arg) {
  memset(static_cast<void*>(loop), 0, sizeof *loop);
  if (!job_init_exec(&loop->job, sim, "loop job", nullptr, loop_body, loop)) {
    tsim_error("can't initialize loop structure");
    return 0;
  }
  loop->func = func;
  loop->arg = arg;
  loop->period = period;
  // The first firing comes one full period after initialisation, not at once.
  loop->next = sim->now + period;
  counter_init(&loop->reset, sim, "loop");
  counter_set(&loop->reset, 1);
  return 1;
}

loop_p loop_new(tsim_p sim, Tick period, loop_body_FunctionP func, void* arg) {
  loop_p loop = static_cast<loop_p>(tsim_get(sim, sizeof(loop_s)));
  if (loop == nullptr) {
    tsim_error("can't allocate loop");
    return nullptr;
  }
  if (!loop_init(loop, sim, period, func, arg)) {
    tsim_put(sim, loop);
    tsim_error("can't initialize loop");
    return nullptr;
  }
  return loop;
}

// Restarts the phase from the present tick. Period and next are stored before the counter is
// opened, so the woken job finds both in place; a period of 0 stops the loop.
void loop_set(loop_p loop, Tick period) {
  loop->period = period;
  loop->next = loop->job.sim->now + period;
  counter_set(&loop->reset, 0);
}

void loop_cleanup(loop_p loop) {
  if (loop == nullptr) return;
  // The job goes first because it is the one that waits on the reset counter.
  job_cleanup(&loop->job);
  counter_cleanup(&loop->reset);
}

void loop_free(loop_p loop) {
  if (loop == nullptr) return;
  tsim_p sim = loop->job.sim;
  loop_cleanup(loop);
  tsim_put(sim, loop);
}

// ---------------------------------------------------------------------------
// Alarms
//
// The alarm clock counts host seconds.  The signal handler only notes that the
// armed second has come and flags the kernels that own alarms; the dispatcher
// of each kernel then releases the due alarms' counters and re-arms the host
// alarm, so ready queues are only ever changed outside signal context.
// ---------------------------------------------------------------------------

alarm_p alarm_chain = nullptr;
// INT32_MAX stands for no alarm armed.
static int32_t alarm_armed = INT32_MAX;  // the second at which the host alarm expires
static int32_t alarm_elapsed = 0;        // the alarm clock at the last update
static volatile sig_atomic_t alarm_expired = 0;
static bool alarm_handler_registered = false;

// Blocks the alarm signal while the chain changes.
struct alarm_signal_block {
  sigset_t old;
  alarm_signal_block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  // Restores the saved mask rather than unblocking, so a signal that was blocked before stays
  // blocked.
  ~alarm_signal_block() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

static void alarm_signal_handler(int, siginfo_t*, void*) {
  alarm_expired = 1;
  for (alarm_p a = alarm_chain; a; a = a->next) a->sim->alarm_pending = 1;
}

static void alarm_request(void) {
  if (alarm_armed == INT32_MAX || alarm_armed <= alarm_elapsed) {
    // A second already reached still needs a signal, and alarm(0) would cancel instead of firing,
    // so the shortest delay of one second is used.
    if (alarm_armed != INT32_MAX) alarm(1);
    return;
  }
  alarm((unsigned)(alarm_armed - alarm_elapsed));
}

// Releases every due alarm and re-arms for the earliest remaining one.
static void alarm_fire_due(void) {
  alarm_signal_block block;
  if (alarm_armed > alarm_elapsed && alarm_armed != INT32_MAX) alarm_elapsed = alarm_armed;
  int32_t next = INT32_MAX;
  for (alarm_p a = alarm_chain; a; a = a->next) {
    if (a->due <= alarm_elapsed) {
      // Opening a counter that is still open adds nothing, so releases that pile up before the job
      // runs lead to one call.
      counter_set(&a->counter, 0);
      // Counted from the clock, not from the old due second, so missed intervals are not made up:
      // due 10 with interval 5, served at 12, is next due at 17.
      a->due = alarm_elapsed + (int32_t)a->interval;
    }
    if (a->due < next) next = a->due;
  }
  alarm_armed = next;
  alarm_request();
}

// The first kernel to get here takes the expiry and releases the due alarms of every kernel; the
// others then find alarm_expired clear and return.
void alarm_service(tsim_p sim) {
  sim->alarm_pending = 0;
  if (!alarm_expired) return;
  alarm_expired = 0;
  alarm_fire_due();
}

// Reads and cancels the pending host alarm and brings the alarm clock up to date.
static void alarm_update_elapsed(void) {
  unsigned remaining = alarm(0);
  if (alarm_armed != INT32_MAX) {
    // For example, armed for second 10 with 4 seconds remaining, the clock now stands at 6. The
    // host alarm is cancelled by this point, so callers have to arm it again.
    int32_t e = alarm_armed - (int32_t)remaining;
    if (e > alarm_elapsed) alarm_elapsed = e;
  }
}

static void alarm_body(void* arg) {
  alarm_p a = static_cast<alarm_p>(arg);
  for (;;) {
    counter_sync(&a->counter);
    // Closed before func runs, so a release that arrives during the call is kept and leads to
    // another call.
    counter_set(&a->counter, 1);
    a->func(a->arg);
  }
}

int alarm_init(alarm_p a, tsim_p sim, const char* name, uint32_t seconds, alarm_FunctionP func,
               void* arg) {
  if (!alarm_handler_registered) {
    if (!sigs_register(SIGALRM, alarm_signal_handler)) return 0;
    alarm_handler_registered = true;
  }
  memset(static_cast<void*>(a), 0, sizeof *a);
  a->sim = sim;
  a->job = job_new_exec(sim, name, nullptr, alarm_body, a);
  if (a->job == nullptr) {
    tsim_error("can't create alarm job");
    return 0;
  }
  counter_init(&a->counter, sim, "timer counter");
  counter_set(&a->counter, 1);
  a->func = func;
  a->arg = arg;
  a->interval = seconds;
  a->due = 0;
  bool fire_now;
  {
    alarm_signal_block block;
    // The clock must be current before due is computed from it. If it moves to 6 with 10 armed, a
    // new 3-second alarm is due at 9 and becomes the armed one.
    alarm_update_elapsed();
    a->due = alarm_elapsed + (int32_t)seconds;
    a->next = alarm_chain;
    alarm_chain = a;
    if (a->due < alarm_armed) alarm_armed = a->due;
    fire_now = alarm_armed <= alarm_elapsed;
    if (!fire_now) alarm_request();
  }
  // An alarm has come due already, so alarm_fire_due releases it and does the re-arming that was
  // skipped above.
  if (fire_now) alarm_fire_due();
  return 1;
}

alarm_p alarm_new(tsim_p sim, const char* name, uint32_t seconds, alarm_FunctionP func, void* arg) {
  alarm_p a = static_cast<alarm_p>(tsim_get(sim, sizeof(alarm_s)));
  if (a == nullptr) {
    tsim_error("can't allocate alarm");
    return nullptr;
  }
  if (!alarm_init(a, sim, name, seconds, func, arg)) {
    tsim_put(sim, a);
    return nullptr;
  }
  return a;
}

static void alarm_remove(alarm_p a) {
  alarm_signal_block block;
  alarm_update_elapsed();
  for (alarm_p* pp = &alarm_chain; *pp; pp = &(*pp)->next) {
    if (*pp == a) {
      *pp = a->next;
      break;
    }
  }
  a->next = nullptr;
  int32_t next = INT32_MAX;
  for (alarm_p x = alarm_chain; x; x = x->next)
    if (x->due < next) next = x->due;
  alarm_armed = next;
  // With the chain empty, alarm_armed is INT32_MAX and no host alarm is requested; the old one was
  // cancelled by alarm_update_elapsed.
  alarm_request();
}

void alarm_cleanup(alarm_p a) {
  if (a == nullptr) return;
  // Unlinked first, so neither the signal handler nor alarm_fire_due can reach the record while
  // its job and counter are taken down.
  alarm_remove(a);
  job_free(a->job);
  a->job = nullptr;
  counter_cleanup(&a->counter);
}

void alarm_free(alarm_p a) {
  if (a == nullptr) return;
  tsim_p sim = a->sim;
  alarm_cleanup(a);
  tsim_put(sim, a);
}

// Only unlinks the kernel's alarms, so the handler no longer touches that kernel; their jobs,
// counters and records are not released here. The search restarts from the head after each removal
// because alarm_remove clears the removed record's next link.
void alarm_cancel_for_tsim(tsim_p sim) {
  for (;;) {
    alarm_p found = nullptr;
    for (alarm_p a = alarm_chain; a; a = a->next)
      if (a->sim == sim) {
        found = a;
        break;
      }
    if (found == nullptr) return;
    alarm_remove(found);
  }
}

}  // extern "C"

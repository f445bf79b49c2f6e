// Counters, gates and the other blocking synchronisation objects, with the
// shared wait protocol and the clock-synchronous release.
#include <cstring>

#include "tsim/tsim_internal.h"

extern "C" {

// ---------------------------------------------------------------------------
// The wait protocol
// ---------------------------------------------------------------------------

Awakened_Result_t current_block(jobq_p q, Awakened_Result_t result) {
  // The job's own proxy goes onto q as JOB_BLOCKED and control passes to the dispatcher, so the
  // code after tsim_dispatch runs only once something has woken the job. Outside a running job
  // there is nothing to park, so the call reports an error and returns the result at once.
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("current_block on %s without a running job", q->name ? q->name : "queue");
    return result;
  }
  if (job_waitq_add(&job->proxy, q, JOB_BLOCKED, result) == nullptr) return result;
  tsim_dispatch(job->sim);
  // The result is read back from the proxy instead of returning the argument, because
  // tsim_release_waiters may have replaced it while the job slept.
  return job->proxy.awakened_result;
}

// Same protocol as current_block, but the proxy is queued with the priority bp through
// job_priority_waitq_add. The pgate code relies on this.
Awakened_Result_t current_pblock(jobq_p q, Awakened_Result_t result, uint32_t bp) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("current_pblock on %s without a running job", q->name ? q->name : "queue");
    return result;
  }
  if (job_priority_waitq_add(&job->proxy, q, JOB_BLOCKED, result, bp) == nullptr) return result;
  tsim_dispatch(job->sim);
  return job->proxy.awakened_result;
}

// Blocks on q with an optional deadline. The caller picks both outcomes: woken is stored in the
// proxy on queueing, and timed_out is handed to the timeout entry. A job that cannot be queued, or
// a call without a running job, also yields timed_out.
Awakened_Result_t tsim_wait_timeout(jobq_p q, Awakened_Result_t woken, Tick timeout,
                                    job_priority_t priority, Awakened_Result_t timed_out) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("timed wait on %s without a running job", q->name ? q->name : "queue");
    return timed_out;
  }
  tsim_p sim = job->sim;
  if (job_waitq_add(&job->proxy, q, JOB_BLOCKED, woken) == nullptr) return timed_out;
  // TSIM_MAX_TICK means wait without limit, so no timeout entry is made. Other values are relative
  // to the current time.
  if (timeout != TSIM_MAX_TICK) {
    Tick at = sim->now + timeout;
    // A sum below the current time has wrapped round, so the deadline is clamped to the last tick
    // rather than landing in the past.
    if (at < sim->now) at = TSIM_MAX_TICK;
    job_readyq_add_timeout(&job->proxy, at, priority, timed_out);
  }
  tsim_dispatch(sim);
  return job->proxy.awakened_result;
}

// Each waiter keeps the result it was queued with; only the wait queue is emptied. Returns how
// many jobs were woken, 0 for an empty queue.
int tsim_wake_all(jobq_p q) {
  int n = 0;
  while (job_proxy_p p = jobq_pop(q)) {
    tsim_schedule(p);
    n++;
  }
  return n;
}

job_p tsim_wake_one(jobq_p q) {
  job_proxy_p p = jobq_pop(q);
  if (p == nullptr) return nullptr;
  // The job is read out before the proxy goes to the scheduler, so the return value does not
  // depend on what scheduling does to the proxy.
  job_p job = p->real_job;
  tsim_schedule(p);
  return job;
}

// Like tsim_wake_all, but stamps each proxy with the absolute tick first, so the stamp is in place
// when tsim_schedule sees it.
static int wake_all_at(jobq_p q, Tick tick) {
  int n = 0;
  while (job_proxy_p p = jobq_pop(q)) {
    p->at = tick;
    tsim_schedule(p);
    n++;
  }
  return n;
}

// Overwrites the result each waiter registered, so current_block and tsim_wait_timeout return this
// value. The cleanup functions use it with TSIM_WAIT_INTERRUPTED, which waiting code tests to
// avoid touching the object again.
int tsim_release_waiters(jobq_p q, Awakened_Result_t result) {
  int n = 0;
  while (job_proxy_p p = jobq_pop(q)) {
    p->awakened_result = result;
    tsim_schedule(p);
    n++;
  }
  return n;
}

// Reports the jobs still waiting on an object being cleaned up and wakes them,
// so that none of them hangs on a queue that no longer exists.
static void release_on_cleanup(jobq_p q, const char* what, const char* name) {
  if (q->p_first == nullptr) return;
  tsim_error("%s%s%s has waiting jobs; waking them", what, name ? " " : "", name ? name : "");
  // The names are listed before the release, since releasing the waiters empties the queue.
  for (job_proxy_p p = q->p_first; p; p = p->next)
    tsim_error("  job on %s: '%s'", what, job_name(p->real_job));
  tsim_release_waiters(q, TSIM_WAIT_INTERRUPTED);
}

// Adds a delay to a time and saturates at TSIM_MAX_TICK when the sum wraps.
static Tick add_ticks(Tick now, Tick ticks) {
  Tick t = now + ticks;
  return t < now ? TSIM_MAX_TICK : t;
}

// ---------------------------------------------------------------------------
// Counters
// ---------------------------------------------------------------------------

// The 32- and 64-bit counters share one implementation; only the width of
// the count differs.
extern "C++" {
// Templates cannot have C linkage, which is why these helpers sit in their own extern "C++" block.
// This callback returns 1 when the job was queued on a counter that is still positive, and 0 when
// the counter is already at zero or below and there is nothing to wait for.
template <typename C>
static int counter_listen_common(event_listener_p l, job_p job, Awakened_Result_t value) {
  C* c = static_cast<C*>(l->listening_component);
  if (c->count >= 1) {
    job_waitq_add(&job->proxy, &c->waiting, JOB_BLOCKED, value);
    return 1;
  }
  return 0;
}

// Undoes a listen that returned 1, working on the same queue that counter_listen_common put the
// proxy on.
template <typename C>
static void counter_cancel_listen_common(event_listener_p l, job_p job) {
  C* c = static_cast<C*>(l->listening_component);
  release_proxy_on_queue(&job->proxy, &c->waiting);
}

// The listener callbacks are instantiated for the same type C that listening_component points to,
// so their static_cast back from the generic pointer is valid. The counter starts at 0, which
// means open: a sync returns at once until somebody raises it.
template <typename C>
static void counter_init_common(C* c, tsim_p sim, const char* name, const char* queue_name) {
  c->listener.event_listen_func = counter_listen_common<C>;
  c->listener.event_cancel_listen_func = counter_cancel_listen_common<C>;
  c->listener.listening_component = c;
  c->tsim = sim;
  c->count = 0;
  c->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&c->waiting, queue_name, SCHED_FCFS_PRI);
}

template <typename C>
static C* counter_new_common(tsim_p sim, const char* name, const char* what,
                             const char* queue_name) {
  return tsim_new_object<C>(sim, what, nullptr,
                            [&](C* c) { counter_init_common(c, sim, name, queue_name); });
}

// Wakes the waiters whenever the count ends at zero or below. From 2, the first call returns 1 and
// wakes nobody; the second reaches 0, wakes all waiters and returns 0.
template <typename C>
static auto counter_down_common(C* c) -> decltype(c->count) {
  if (--c->count > 0) return c->count;
  tsim_wake_all(&c->waiting);
  return c->count;
}

// Only a negative n can release waiters. Adding -3 to 2 gives -1 and wakes them; adding 1 to -3
// gives -2 and wakes nobody.
template <typename C, typename N>
static N counter_add_common(C* c, N n) {
  c->count += n;
  if (n < 0 && c->count <= 0) tsim_wake_all(&c->waiting);
  return c->count;
}

template <typename C, typename N>
static void counter_set_common(C* c, N value) {
  c->count = value;
  if (value <= 0) tsim_wake_all(&c->waiting);
}

// The count is tested once, before blocking. A woken job goes on without looking again, even if
// the count has been raised since it was scheduled.
template <typename C>
static void counter_sync_common(C* c) {
  if (c->count > 0) current_block(&c->waiting, 0);
}

// Returns 1 when the counter is or comes down to zero or below, and 0 on timeout. A cleanup during
// the wait gives TSIM_WAIT_INTERRUPTED instead.
template <typename C>
static Awakened_Result_t counter_wait_common(C* c, Tick timeout, job_priority_t priority) {
  if (c->count < 1) return 1;
  return tsim_wait_timeout(&c->waiting, 1, timeout, priority, 0);
}

template <typename C>
static void counter_cleanup_common(C* c) {
  if (c == nullptr) return;
  if (c->waiting.p_first) {
    tsim_error("counter has waiting jobs");
    tsim_release_waiters(&c->waiting, TSIM_WAIT_INTERRUPTED);
  }
  tsim_free_string(c->tsim, c->name);
  // Clearing the pointer keeps a repeated cleanup from releasing the same string twice.
  c->name = nullptr;
}

template <typename C>
static void counter_free_common(C* c) {
  if (c == nullptr) return;
  counter_cleanup_common(c);
  // Cleanup leaves c->tsim in place, and it is needed here to give the memory back to the right
  // simulator.
  tsim_put(c->tsim, c);
}
}  // extern "C++"

void counter_init(counter_p c, tsim_p sim, const char* name) {
  counter_init_common(c, sim, name, "counter queue");
}
counter_p counter_new(tsim_p sim, const char* name) {
  return counter_new_common<counter_s>(sim, name, "counter", "counter queue");
}
int32_t counter_get(counter_p c) { return c->count; }
int32_t counter_up(counter_p c) { return ++c->count; }
int32_t counter_down(counter_p c) { return counter_down_common(c); }

// A counter_down whose waiters are released at an absolute tick. While the count stays positive
// the tick is ignored. Otherwise the result is 0, also when the count has gone below zero.
int32_t counter_down_to(counter_p c, Tick tick) {
  if (--c->count > 0) return c->count;
  wake_all_at(&c->waiting, tick);
  return 0;
}

int32_t counter_add(counter_p c, int32_t n) { return counter_add_common(c, n); }
void counter_set(counter_p c, int32_t value) { counter_set_common(c, value); }

// The count drops to 0 immediately although the waiters are stamped for the given tick, so a job
// that calls counter_sync in the meantime passes straight through.
void counter_reset_to(counter_p c, Tick tick) {
  c->count = 0;
  wake_all_at(&c->waiting, tick);
}

// As counter_reset_to, but with a delay relative to the current time; add_ticks caps it at
// TSIM_MAX_TICK.
void counter_reset_delay(counter_p c, Tick ticks) {
  c->count = 0;
  wake_all_at(&c->waiting, add_ticks(c->tsim->now, ticks));
}

void counter_sync(counter_p c) { counter_sync_common(c); }

// Blocks the caller until another job brings the counter back to zero. The previous count is
// discarded: a counter at 5 becomes 1, so a single counter_down releases the waiters.
void counter_stop(counter_p c) {
  c->count = 1;
  current_block(&c->waiting, 0);
}

Awakened_Result_t counter_wait_priority(counter_p c, Tick timeout, job_priority_t priority) {
  return counter_wait_common(c, timeout, priority);
}
Awakened_Result_t counter_wait(counter_p c, Tick timeout) {
  return counter_wait_common(c, timeout, tsim_default_wait_priority());
}
void counter_cleanup(counter_p c) { counter_cleanup_common(c); }

// Drops the waiters without scheduling them, marking each proxy as undefined. The queue is then
// empty, so counter_cleanup neither reports nor wakes anybody. Those jobs get no wake-up from this
// counter.
void counter_force_cleanup(counter_p c) {
  if (c == nullptr) return;
  while (job_proxy_p p = jobq_pop(&c->waiting)) p->proxy_state = JOB_STATE_UNDEFINED;
  counter_cleanup(c);
}

void counter_free(counter_p c) { counter_free_common(c); }

void counter_force_free(counter_p c) { tsim_free_object(c, counter_force_cleanup); }

// 64-bit counters.
void counter64_init(counter64_p c, tsim_p sim, const char* name) {
  counter_init_common(c, sim, name, "counter64 queue");
}
counter64_p counter64_new(tsim_p sim, const char* name) {
  return counter_new_common<counter64_s>(sim, name, "counter64", "counter64 queue");
}
int64_t counter64_get(counter64_p c) { return c->count; }
int64_t counter64_up(counter64_p c) { return ++c->count; }
int64_t counter64_down(counter64_p c) { return counter_down_common(c); }
int64_t counter64_add(counter64_p c, int64_t n) { return counter_add_common(c, n); }
void counter64_set(counter64_p c, int64_t value) { counter_set_common(c, value); }
void counter64_sync(counter64_p c) { counter_sync_common(c); }
Awakened_Result_t counter64_wait_priority(counter64_p c, Tick timeout, job_priority_t priority) {
  return counter_wait_common(c, timeout, priority);
}
Awakened_Result_t counter64_wait(counter64_p c, Tick timeout) {
  return counter_wait_common(c, timeout, tsim_default_wait_priority());
}
void counter64_cleanup(counter64_p c) { counter_cleanup_common(c); }
void counter64_free(counter64_p c) { counter_free_common(c); }

// ---------------------------------------------------------------------------
// Clock-synchronous release
// ---------------------------------------------------------------------------

namespace {

// Per-job data of the synchronisation-proxy module.
struct sync_job_data {
  // Must stay the first member: sync_pop_head_if gets a pointer to this proxy and casts it to the
  // enclosing sync_job_data.
  job_proxy_s proxy;
  // Admission test run when the proxy fires, called with the job and the object below. A null
  // function admits the job unconditionally.
  sync_try_FunctionP try_func;
  void* object;
};

void* sync_job_init(module_p, job_p job, void* memory) {
  sync_job_data* d = static_cast<sync_job_data*>(memory);
  if (d == nullptr) return nullptr;
  // The zeroing comes before service_proxy_init, since the other order would wipe out the
  // initialised proxy.
  memset(static_cast<void*>(d), 0, sizeof *d);
  service_proxy_init(&d->proxy, job->sim);
  d->proxy.sproxy_job = job;
  return d;
}

void sync_job_exit(module_p, job_p, void* data) {
  sync_job_data* d = static_cast<sync_job_data*>(data);
  // A proxy that is still queued has to come off its queue before the job's data goes away, or the
  // queue would keep a pointer into it.
  if (d->proxy.que) jobq_unlink(&d->proxy);
}

// Ties the size of the per-job data to its init and exit hooks. sync_schedule_proxy_for_head uses
// this entry to find the data of a given job.
module_s sync_module = {-1,           0, nullptr, nullptr, sizeof(sync_job_data), sync_job_init,
                        sync_job_exit};

// Runs when a job's service proxy comes up, with the wait queue as argument. It yields the head of
// that queue only if the head still belongs to the job the proxy was scheduled for and the
// admission test passes. Otherwise it returns null and the queue stays as it is.
job_proxy_p sync_pop_head_if(job_proxy_p proxy, void* arg2) {
  jobq_p q = static_cast<jobq_p>(arg2);
  sync_job_data* d = reinterpret_cast<sync_job_data*>(proxy);
  job_p job = proxy->sproxy_job;
  job_proxy_p head = q->p_first;
  if (head == nullptr || head->real_job == nullptr || head->real_job->job_number != job->job_number)
    return nullptr;
  if (d->try_func && !d->try_func(job, d->object)) return nullptr;
  // The head is unlinked only after try_func has agreed, so a refused job keeps its place.
  jobq_unlink(head);
  return head;
}

// The period is stored in units of the time domain and converted on each use, unlike phase_onset,
// which set_synchronous converts once.
Tick sync_period_ticks(synchronous_info_p info) {
  return info->tdomain ? info->period * info->tdomain->scale_factor : info->period;
}

}  // namespace

// Leaves the object non-synchronous; set_synchronous turns clocking on later.
void sync_info_init(tsim_p sim, synchronous_info_p info) {
  service_proxy_init(&info->s_proxy, sim);
  info->s_proxy.proxy_priority = PROXY_PRIORITY_WAIT_RELEASE;
  info->is_synchronous = 0;
  info->phase_onset = 0;
  info->period = 0;
  info->tdomain = nullptr;
}

// Phase and period both zero switch clocking off. Otherwise both are in units of domain, or in
// plain ticks if domain is null. With a scale factor of 10, phase 2 is stored as onset 20, while
// period 3 stays 3 and counts as 30 ticks when used.
void set_synchronous(synchronous_info_p info, tsim_time_domain_p domain, Tick phase, Tick period) {
  if (phase == 0 && period == 0) {
    info->is_synchronous = 0;
    info->phase_onset = 0;
    info->period = 0;
    info->tdomain = nullptr;
    return;
  }
  info->is_synchronous = 1;
  info->period = period;
  info->tdomain = domain;
  info->phase_onset = domain ? phase * domain->scale_factor : phase;
}

// Finds the first clock edge at or after the current time. With onset 20 and a period of 30 ticks
// the edges are 20, 50, 80. At time 65 the remainder is 45 % 30 = 15, giving 65 + 30 - 15 = 80; at
// time 50 it is 0, giving 50 itself; before 20 the answer is 20.
Tick synchronous_next_tick(synchronous_info_p info) {
  tsim_p sim = info->s_proxy.sim;
  Tick now = sim ? sim->now : TSIM_MAX_TICK;
  if (!info->is_synchronous) return now;
  if (info->phase_onset >= now) return info->phase_onset;
  Tick p = sync_period_ticks(info);
  // Guards the modulo below against division by zero. A clock without a period lets everything
  // through once its onset has passed.
  if (p == 0) return now;
  Tick r = (now - info->phase_onset) % p;
  return r == 0 ? now : now + p - r;
}

// Arranges for the job at the head of q to be considered for release at tick. The wait proxy stays
// in q; it is the job's separate service proxy that enters the ready queue, and sync_pop_head_if
// decides when that fires.
void sync_schedule_proxy_for_head(jobq_p q, Tick tick, sync_try_FunctionP try_func, void* object) {
  job_proxy_p head = q->p_first;
  if (head == nullptr || head->real_job == nullptr) return;
  job_p job = head->real_job;
  sync_job_data* d = static_cast<sync_job_data*>(module_for_job(&sync_module, job));
  if (d == nullptr) return;
  // Each job has one such proxy. If it is already queued for the same tick it is left alone; for
  // another tick it must be unlinked before it can be queued again.
  if (d->proxy.que) {
    if (d->proxy.at == tick) return;
    jobq_unlink(&d->proxy);
  }
  d->try_func = try_func;
  d->object = object;
  d->proxy.proxy_priority = head->proxy_priority;
  job_readyq_add_service(&d->proxy, sync_pop_head_if, q, tick);
}

// ---------------------------------------------------------------------------
// Gates
// ---------------------------------------------------------------------------

static int gate_sync_try(job_p, void* object) {
  // Takes the slot on behalf of the waiting job, so gate_enter must not count it again after
  // waking. The pending count raised here is lowered by gate_enter once the job runs.
  gate_p g = static_cast<gate_p>(object);
  if (g->count < g->max) {
    g->count++;
    g->awakened_but_not_yet_running++;
    return 1;
  }
  return 0;
}

static void gate_sync_release(gate_p g) {
  // On a clock edge the head is scheduled even if the gate is full, because gate_sync_try tests
  // for room when the proxy fires. Off an edge a full gate schedules nothing, and the next
  // gate_leave comes back here.
  Tick next = synchronous_next_tick(&g->sync_info);
  if (next == g->tsim->now || g->count < g->max)
    sync_schedule_proxy_for_head(&g->waiting, next, gate_sync_try, g);
}

void gate_init(gate_p g, tsim_p sim, uint32_t width) {
  g->tsim = sim;
  g->max = width;
  // max is the width in force and target the width asked for. They differ only between
  // gate_reset_width and the next gate_leave.
  g->target = width;
  g->count = 0;
  g->awakened_but_not_yet_running = 0;
  sync_info_init(sim, &g->sync_info);
  jobq_init(&g->waiting, "gate queue", SCHED_FCFS_PRI);
}

gate_p gate_new(tsim_p sim, uint32_t width) {
  return tsim_new_object<gate_s>(sim, "gate", nullptr, [&](gate_p o) { gate_init(o, sim, width); });
}

void gate_enter(gate_p g) {
  bool sync = g->sync_info.is_synchronous;
  if (!sync && g->count < g->max) {
    g->count++;
    // The slot is taken, but jobs released earlier have yet to run. The caller counts itself among
    // them during current_nice, so that further arrivals take this path as well.
    if (g->awakened_but_not_yet_running > 0) {
      g->awakened_but_not_yet_running++;
      current_nice();
      g->awakened_but_not_yet_running--;
    }
    return;
  }
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("gate_enter on a full gate without a running job");
    return;
  }
  // A synchronous gate queues every caller, even with free slots, because admission happens only
  // on clock edges. Queueing must come before gate_sync_release, which schedules whatever job is
  // at the head of the queue.
  job_waitq_add(&job->proxy, &g->waiting, JOB_BLOCKED, 0);
  if (sync) gate_sync_release(g);
  tsim_dispatch(job->sim);
  if (job->proxy.awakened_result == TSIM_WAIT_INTERRUPTED) return;  // the gate is gone
  // There is no count++ here: the slot was either handed over by gate_leave or taken by
  // gate_sync_try.
  if (g->awakened_but_not_yet_running > 0) g->awakened_but_not_yet_running--;
  // The proxy released only one job, so each admitted job arranges for the next head to be
  // considered.
  if (sync) gate_sync_release(g);
}

void gate_leave(gate_p g) {
  if (g->sync_info.is_synchronous) {
    // The slot is really given up here, with no handover, since the next job has to wait for its
    // clock edge and claims the slot in gate_sync_try.
    if (g->count > 0) g->count--;
    g->max = g->target;
    gate_sync_release(g);
    return;
  }
  // Usual case with no change of width. If somebody waits, the slot passes directly to that job
  // and count stays the same: in a gate of width 2 with a third job waiting, a leave keeps count
  // at 2 and wakes the third.
  if (g->count <= g->max && g->max == g->target) {
    if (g->waiting.p_first) {
      g->awakened_but_not_yet_running++;
      tsim_wake_one(&g->waiting);
    } else if (g->count > 0) {
      g->count--;
    }
    return;
  }
  // A new width takes effect here. Widening from 1 to 3 with one holder drops count to 0 and then
  // admits up to three waiters. Narrowing from 3 to 1 with three holders drops count to 2 and
  // admits nobody; later leaves bring it down to the new width.
  g->max = g->target;
  if (g->count > 0) g->count--;
  while (g->count < g->max && g->waiting.p_first) {
    g->count++;
    g->awakened_but_not_yet_running++;
    tsim_wake_one(&g->waiting);
  }
}

int gate_try(gate_p g) {
  // Besides a full gate, this refuses the cases where gate_enter would queue the caller or go
  // through current_nice, so a successful try completes without giving up control.
  if (g->sync_info.is_synchronous || g->count >= g->max || g->awakened_but_not_yet_running > 0)
    return 0;
  gate_enter(g);
  return 1;
}

// Only records the wish; waiters are not woken and max does not change until the next gate_leave.
void gate_reset_width(gate_p g, uint32_t width) { g->target = width; }

void gate_synchronous(gate_p g, tsim_time_domain_p domain, Tick phase, Tick period) {
  set_synchronous(&g->sync_info, domain, phase, period);
}

void gate_cleanup(gate_p g) {
  if (g == nullptr) return;
  release_on_cleanup(&g->waiting, "gate", nullptr);
  if (g->sync_info.s_proxy.que) jobq_unlink(&g->sync_info.s_proxy);
  // With no width left, gate_try refuses from now on.
  g->max = 0;
}

void gate_free(gate_p g) { tsim_free_object(g, gate_cleanup); }

// ---------------------------------------------------------------------------
// Gatebox, pgate, pgatebox
// ---------------------------------------------------------------------------

static bool index_ok(int32_t i, int32_t n, const char* what) {
  // Despite the wording of the message, execution continues: callers return without touching a
  // gate when this gives false.
  if (i >= 0 && i < n) return true;
  tsim_error("FATAL ERROR: %s: index (%d) out of range (%d)", what, i, n);
  return false;
}

int gatebox_init(gatebox_p gb, tsim_p sim, int32_t n, uint32_t width, uint32_t stage1_width) {
  gb->tsim = sim;
  // n stays 0 until the array exists, so gatebox_cleanup on the failure path walks no gates.
  // stage1 is initialised first because that cleanup also visits it.
  gb->n = 0;
  gb->gates = nullptr;
  gate_init(&gb->stage1, sim, stage1_width);
  if (n > 0) gb->gates = static_cast<gate_p>(tsim_get(sim, sizeof(gate_s) * (size_t)n));
  if (gb->gates == nullptr && n > 0) {
    gatebox_cleanup(gb);
    return 0;
  }
  // A negative n gives an empty box, for which index_ok rejects every index.
  gb->n = n < 0 ? 0 : n;
  for (int32_t i = 0; i < gb->n; i++) gate_init(&gb->gates[i], sim, width);
  return 1;
}

gatebox_p gatebox_new(tsim_p sim, int32_t n, uint32_t width, uint32_t stage1_width) {
  return tsim_new_object<gatebox_s>(sim, "gatebox", nullptr, [&](gatebox_p o) {
    return gatebox_init(o, sim, n, width, stage1_width);
  });
}

void gatebox_enter(gatebox_p gb, int32_t i) {
  if (!index_ok(i, gb->n, "gatebox")) return;
  // The job's own gate comes first, so a job waiting for it does not occupy a shared stage1 slot.
  // gatebox_leave gives them back in the reverse order.
  gate_enter(&gb->gates[i]);
  gate_enter(&gb->stage1);
}

void gatebox_leave(gatebox_p gb, int32_t i) {
  if (!index_ok(i, gb->n, "gatebox")) return;
  gate_leave(&gb->stage1);
  gate_leave(&gb->gates[i]);
}

int gatebox_try(gatebox_p gb, int32_t i) {
  if (!index_ok(i, gb->n, "gatebox")) return 0;
  if (!gate_try(&gb->gates[i])) return 0;
  if (gate_try(&gb->stage1)) return 1;
  // Both gates or neither: the slot already taken is returned when stage1 has no room.
  gate_leave(&gb->gates[i]);
  return 0;
}

gate_p gatebox_0(gatebox_p gb, int32_t i) {
  if (!index_ok(i, gb->n, "gatebox")) return nullptr;
  // The pointer goes into the box's own array and becomes invalid once gatebox_cleanup has
  // released it.
  return &gb->gates[i];
}

gate_p gatebox_1(gatebox_p gb) { return &gb->stage1; }

void gatebox_cleanup(gatebox_p gb) {
  if (gb == nullptr) return;
  for (int32_t i = 0; i < gb->n; i++) gate_cleanup(&gb->gates[i]);
  gate_cleanup(&gb->stage1);
  if (gb->gates) {
    if (gb->tsim)
      tsim_put(gb->tsim, gb->gates);
    else
      tsim_error("potential memory leak, can't free");
  }
  // Leaves a valid empty box, so a repeated cleanup does not release the array twice.
  gb->gates = nullptr;
  gb->n = 0;
}

void gatebox_free(gatebox_p gb) { tsim_free_object(gb, gatebox_cleanup); }

void pgate_init(pgate_p pg, tsim_p sim, uint32_t max) {
  pg->tsim = sim;
  pg->max = max;
  pg->count = 0;
  jobq_init(&pg->waiting, "pgate", SCHED_FIXED);
}

pgate_p pgate_new(tsim_p sim, uint32_t max) {
  return tsim_new_object<pgate_s>(sim, "space for pgate", nullptr,
                                  [&](pgate_p o) { pgate_init(o, sim, max); });
}

// bp matters only when the caller has to wait. A woken job already owns its slot, because
// pgate_leave keeps count unchanged when it wakes somebody.
void pgate_enter(pgate_p pg, uint32_t bp) {
  if (pg->count < pg->max) {
    pg->count++;
    return;
  }
  current_pblock(&pg->waiting, 0, bp);
}

int pgate_try(pgate_p pg, uint32_t bp) {
  if (pg->count >= pg->max) return 0;
  pgate_enter(pg, bp);
  return 1;
}

// With a waiter present the slot is handed over; count falls only when the queue is empty.
void pgate_leave(pgate_p pg) {
  if (pg->waiting.p_first) {
    tsim_wake_one(&pg->waiting);
    return;
  }
  if (pg->count > 0) pg->count--;
}

void pgate_cleanup(pgate_p pg) {
  if (pg == nullptr) return;
  if (pg->waiting.p_first) {
    tsim_error("pgate has waiting jobs");
    tsim_release_waiters(&pg->waiting, TSIM_WAIT_INTERRUPTED);
  }
}

void pgate_free(pgate_p pg) { tsim_free_object(pg, pgate_cleanup); }

int pgatebox_init(pgatebox_p pgb, tsim_p sim, int32_t n, uint32_t width, uint32_t pgate_max) {
  pgb->tsim = sim;
  pgb->n = 0;
  pgb->gates = nullptr;
  pgate_init(&pgb->pgate, sim, pgate_max);
  if (n > 0) {
    pgb->gates = static_cast<gate_p>(tsim_get(sim, sizeof(gate_s) * (size_t)n));
    // n is still 0 here, so a later cleanup finds no gates to visit.
    if (pgb->gates == nullptr) return 0;
  }
  pgb->n = n < 0 ? 0 : n;
  for (int32_t i = 0; i < pgb->n; i++) gate_init(&pgb->gates[i], sim, width);
  return 1;
}

pgatebox_p pgatebox_new(tsim_p sim, int32_t n, uint32_t width, uint32_t pgate_max) {
  return tsim_new_object<pgatebox_s>(sim, "pgatebox", nullptr, [&](pgatebox_p o) {
    if (pgatebox_init(o, sim, n, width, pgate_max)) return true;
    tsim_error("can't allocate pgatebox");
    return false;
  });
}

int pgatebox_try(pgatebox_p pgb, int32_t i, uint32_t bp) {
  // The index is checked before any gate is touched.
  if (i < 0 || i >= pgb->n) {
    tsim_error("FATAL ERROR: pgatebox: index (%d) out of range (%d)", i, pgb->n);
    return 0;
  }
  if (!gate_try(&pgb->gates[i])) return 0;
  if (pgate_try(&pgb->pgate, bp)) return 1;
  // Gives back the gate slot when the shared pgate is full, so a failed try holds nothing.
  gate_leave(&pgb->gates[i]);
  return 0;
}

void pgatebox_cleanup(pgatebox_p pgb) {
  if (pgb == nullptr) return;
  for (int32_t i = 0; i < pgb->n; i++) gate_cleanup(&pgb->gates[i]);
  pgate_cleanup(&pgb->pgate);
  if (pgb->gates) tsim_put(pgb->tsim, pgb->gates);
  pgb->gates = nullptr;
  pgb->n = 0;
}

void pgatebox_free(pgatebox_p pgb) { tsim_free_object(pgb, pgatebox_cleanup); }

// ---------------------------------------------------------------------------
// Latch and valve
// ---------------------------------------------------------------------------

void latch_init(latch_p l, tsim_p sim, gate_p gate) {
  l->tsim = sim;
  // The gate is borrowed: the latch enters and leaves it but does not free it, so it has to
  // outlive the latch's use of it.
  l->gate = gate;
  l->holders = 0;
}

latch_p latch_new(tsim_p sim, gate_p gate) {
  return tsim_new_object<latch_s>(sim, "latch", nullptr,
                                  [&](latch_p o) { latch_init(o, sim, gate); });
}

void latch_enter(latch_p l) {
  if (l->holders == 0 && l->gate) gate_enter(l->gate);
  l->holders++;
}

// Holders share a single gate slot, and only the last one returns it. With three holders, the
// first two calls just count down to 1 and the third leaves the gate. A call without holders is
// ignored.
void latch_leave(latch_p l) {
  if (l->holders == 0) return;
  if (--l->holders == 0 && l->gate) gate_leave(l->gate);
}

int latch_try(latch_p l) {
  // The latch is already open, so joining needs no further slot in the gate and cannot fail.
  if (l->holders > 0) {
    l->holders++;
    return 1;
  }
  if (l->gate == nullptr || !gate_try(l->gate)) return 0;
  l->holders = 1;
  return 1;
}

void latch_cleanup(latch_p l) {
  if (l == nullptr) return;
  // A latch destroyed while held returns its one slot, however many holders were counted.
  if (l->holders > 0 && l->gate) gate_leave(l->gate);
  l->holders = 0;
  l->gate = nullptr;
}

void latch_free(latch_p l) { tsim_free_object(l, latch_cleanup); }

void valve_init(valve_p v, tsim_p sim) {
  v->tsim = sim;
  v->gate = nullptr;
}

valve_p valve_new(tsim_p sim) {
  return tsim_new_object<valve_s>(sim, "valve", nullptr, [&](valve_p o) { valve_init(o, sim); });
}

// Moves the holder from its current gate to g. The new gate is entered before the old one is left,
// so a job waiting for g still occupies its old slot. Entering the gate already held does nothing,
// so no second slot is taken.
void valve_enter(valve_p v, gate_p g) {
  if (v->gate == g) return;
  gate_enter(g);
  if (v->gate) gate_leave(v->gate);
  v->gate = g;
}

int valve_try(valve_p v, gate_p g) {
  if (v->gate == g) return 1;
  // A failed try leaves the valve in the gate it already holds.
  if (!gate_try(g)) return 0;
  if (v->gate) gate_leave(v->gate);
  v->gate = g;
  return 1;
}

void valve_leave(valve_p v) {
  if (v->gate) gate_leave(v->gate);
  v->gate = nullptr;
}

void valve_cleanup(valve_p v) {
  if (v) valve_leave(v);
}

void valve_free(valve_p v) { tsim_free_object(v, valve_cleanup); }

// ---------------------------------------------------------------------------
// Barrier and fence
// ---------------------------------------------------------------------------

void barrier_init(barrier_p b, tsim_p sim, uint32_t n) {
  b->tsim = sim;
  b->initial = n;
  b->count = n;
  jobq_init(&b->waiting, "bar queue", SCHED_FCFS_PRI);
}

barrier_p barrier_new(tsim_p sim, uint32_t n) {
  return tsim_new_object<barrier_s>(sim, "barrier", nullptr,
                                    [&](barrier_p o) { barrier_init(o, sim, n); });
}

// Counts one arrival without blocking and returns how many are still missing. The count is not
// reloaded when it reaches zero, so a further signal is reported and returns 0.
uint32_t barrier_signal(barrier_p b) {
  if (b->count == 0) {
    tsim_error("(barrier_signal) bar count is already 0");
    return 0;
  }
  if (--b->count == 0) tsim_wake_all(&b->waiting);
  return b->count;
}

void barrier_wait(barrier_p b) {
  // Both values are taken before barrier_signal, which empties the queue and changes the count
  // when this is the last arrival.
  bool waiters = b->waiting.p_first != nullptr;
  uint32_t before = b->count;
  barrier_signal(b);
  // The last arrival does not block. With n = 3, two jobs queue here, and the third brings the
  // count to 0, wakes them and calls current_nice before going on.
  if (before > 0 && b->count == 0) {
    if (waiters) current_nice();
    return;
  }
  // Blocks as long as arrivals are missing and tests the count again after each wake-up. An
  // interrupted wait returns without reading the barrier, which is being cleaned up.
  while (b->count > 0)
    if (current_block(&b->waiting, 0) == TSIM_WAIT_INTERRUPTED) return;
}

// Opens the barrier regardless of how many arrivals are missing.
void barrier_drop(barrier_p b) {
  if (b->count == 0) tsim_error("(barrier_drop) bar count is already 0");
  b->count = 0;
  tsim_wake_all(&b->waiting);
}

void barrier_cleanup(barrier_p b) {
  if (b) release_on_cleanup(&b->waiting, "barrier", nullptr);
}

void barrier_free(barrier_p b) { tsim_free_object(b, barrier_cleanup); }

void fence_init(fence_p f, tsim_p sim, const char* name) {
  f->tsim = sim;
  f->value = 0;
  f->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&f->waiting, "fence queue", SCHED_FCFS_PRI);
}

fence_p fence_new(tsim_p sim, const char* name) {
  return tsim_new_object<fence_s>(sim, "fence", name, [&](fence_p o) { fence_init(o, sim, name); });
}

uint32_t fence_get(fence_p f) { return f->value; }

void fence_advance(fence_p f) {
  f->value++;
  tsim_wake_all(&f->waiting);
}

// Blocks only while the fence still has the given value; order is not considered. At value 4,
// waiting on 4 blocks until fence_advance makes it 5, while waiting on 3 returns at once.
void fence_wait(fence_p f, uint32_t value) {
  while (f->value == value)
    if (current_block(&f->waiting, 0) == TSIM_WAIT_INTERRUPTED) return;
}

void fence_cleanup(fence_p f) {
  if (f == nullptr) return;
  if (f->waiting.p_first) {
    tsim_error("fence has waiting jobs");
    tsim_release_waiters(&f->waiting, TSIM_WAIT_INTERRUPTED);
  }
  tsim_free_string(f->tsim, f->name);
  f->name = nullptr;
}

void fence_free(fence_p f) { tsim_free_object(f, fence_cleanup); }

// ---------------------------------------------------------------------------
// Event
// ---------------------------------------------------------------------------

static int event_listen_common(event_p e, jobq_p q, job_p job, Awakened_Result_t value) {
  // Returns 1 when the job was queued. On a set event it consumes the signal and returns 0, just
  // as event_wait and event_queue do.
  if (!e->set) {
    job_waitq_add(&job->proxy, q, JOB_BLOCKED, value);
    return 1;
  }
  e->set = 0;
  return 0;
}

static int event_wait_listen(event_listener_p l, job_p job, Awakened_Result_t value) {
  event_p e = static_cast<event_p>(l->listening_component);
  return event_listen_common(e, &e->waiters, job, value);
}

static int event_queue_listen(event_listener_p l, job_p job, Awakened_Result_t value) {
  event_p e = static_cast<event_p>(l->listening_component);
  return event_listen_common(e, &e->queuers, job, value);
}

static void event_wait_cancel(event_listener_p l, job_p job) {
  event_p e = static_cast<event_p>(l->listening_component);
  release_proxy_on_queue(&job->proxy, &e->waiters);
}

static void event_queue_cancel(event_listener_p l, job_p job) {
  event_p e = static_cast<event_p>(l->listening_component);
  release_proxy_on_queue(&job->proxy, &e->queuers);
}

void event_init(event_p e, tsim_p sim, const char* name) {
  // Two listeners let one event be listened to in either role: a waiter is woken together with all
  // other waiters, a queuer one at a time.
  e->wait_listener.event_listen_func = event_wait_listen;
  e->wait_listener.event_cancel_listen_func = event_wait_cancel;
  e->wait_listener.listening_component = e;
  e->queue_listener.event_listen_func = event_queue_listen;
  e->queue_listener.event_cancel_listen_func = event_queue_cancel;
  e->queue_listener.listening_component = e;
  e->tsim = sim;
  e->set = 0;
  e->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&e->waiters, "Event Waiters", SCHED_FCFS_PRI);
  jobq_init(&e->queuers, "Event Queuers", SCHED_FCFS_PRI);
  e->word = 0;
}

event_p event_new(tsim_p sim, const char* name) {
  return tsim_new_object<event_s>(sim, "event", nullptr,
                                  [&](event_p o) { event_init(o, sim, name); });
}

void event_set_name(event_p e, const char* name) {
  tsim_free_string(e->tsim, e->name);
  e->name = name ? tsim_keep_string(e->tsim, name) : nullptr;
}

// With nobody waiting the signal is remembered in set, and repeated signals merge into one until
// it is consumed. Otherwise all waiters and the first queuer are woken: with three waiters and two
// queuers, four jobs wake and one queuer stays.
void event_signal(event_p e) {
  if (e->set) return;
  if (e->waiters.p_first == nullptr && e->queuers.p_first == nullptr) {
    e->set = 1;
    return;
  }
  tsim_wake_all(&e->waiters);
  tsim_wake_one(&e->queuers);
  e->set = 0;
}

int event_try(event_p e) {
  if (!e->set) return 0;
  e->set = 0;
  return 1;
}

void event_clear(event_p e) { e->set = 0; }

// Only looks at the event, whereas event_try consumes the signal.
Awakened_Result_t event_state(event_p e) {
  return e->set ? TSIM_EVENT_OCCURRED : TSIM_EVENT_NOT_OCCURRED;
}

Awakened_Result_t event_wait(event_p e) {
  if (e->set) {
    e->set = 0;
    return 0;
  }
  return current_block(&e->waiters, 0);
}

Awakened_Result_t event_queue(event_p e) {
  if (e->set) {
    e->set = 0;
    return 0;
  }
  return current_block(&e->queuers, 0);
}

// There are three normal results: 0 when a signal was already pending, which is consumed,
// TSIM_EVENT_OCCURRED when woken by a later signal, and TSIM_WAIT_TIMEOUT when time runs out.
Awakened_Result_t event_wait_timeout_priority(event_p e, Tick timeout, job_priority_t priority) {
  if (e->set) {
    e->set = 0;
    return 0;
  }
  return tsim_wait_timeout(&e->waiters, TSIM_EVENT_OCCURRED, timeout, priority, TSIM_WAIT_TIMEOUT);
}

Awakened_Result_t event_wait_timeout(event_p e, Tick timeout) {
  return event_wait_timeout_priority(e, timeout, tsim_default_wait_priority());
}

Awakened_Result_t event_queue_timeout_priority(event_p e, Tick timeout, job_priority_t priority) {
  if (e->set) {
    e->set = 0;
    return 0;
  }
  return tsim_wait_timeout(&e->queuers, TSIM_EVENT_OCCURRED, timeout, priority, TSIM_WAIT_TIMEOUT);
}

Awakened_Result_t event_queue_timeout(event_p e, Tick timeout) {
  return event_queue_timeout_priority(e, timeout, tsim_default_wait_priority());
}

int event_wait_cnt(event_p e) { return jobq_count(&e->waiters); }
int event_queue_cnt(event_p e) { return jobq_count(&e->queuers); }

void event_cleanup(event_p e) {
  if (e == nullptr) return;
  // The queues are released before the name is freed, because the report prints the name.
  release_on_cleanup(&e->waiters, "event", e->name);
  release_on_cleanup(&e->queuers, "event", e->name);
  tsim_free_string(e->tsim, e->name);
  e->name = nullptr;
}

void event_free(event_p e) { tsim_free_object(e, event_cleanup); }

// ---------------------------------------------------------------------------
// Server and mutex
// ---------------------------------------------------------------------------

static int server_listen(event_listener_p l, job_p job, Awakened_Result_t value) {
  server_p s = static_cast<server_p>(l->listening_component);
  if (s->busy) {
    job_waitq_add(&job->proxy, &s->waiting, JOB_BLOCKED, value);
    return 1;
  }
  // A free server is claimed for the listening job at once, so a return of 0 means the job now
  // owns it and must leave it later.
  s->busy = 1;
  return 0;
}

static void server_cancel_listen(event_listener_p l, job_p job) {
  server_p s = static_cast<server_p>(l->listening_component);
  release_proxy_on_queue(&job->proxy, &s->waiting);
}

void server_init(server_p s, tsim_p sim, const char* name) {
  s->listener.event_listen_func = server_listen;
  s->listener.event_cancel_listen_func = server_cancel_listen;
  s->listener.listening_component = s;
  s->tsim = sim;
  s->busy = 0;
  s->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&s->waiting, "server queue", SCHED_FCFS_PRI);
}

server_p server_new(tsim_p sim, const char* name) {
  return tsim_new_object<server_s>(sim, "server", nullptr,
                                   [&](server_p o) { server_init(o, sim, name); });
}

void server_enter(server_p s) {
  if (!s->busy) {
    s->busy = 1;
    return;
  }
  // busy is not set after waking, because server_leave hands the server over with busy still 1.
  current_block(&s->waiting, 0);
}

int server_try(server_p s) {
  if (s->busy) return 0;
  s->busy = 1;
  return 1;
}

// Returns 1 when the caller has obtained the server, at once or by handover, and 0 when the
// timeout expires.
int server_enter_timeout_priority(server_p s, Tick timeout, job_priority_t priority) {
  if (!s->busy) {
    s->busy = 1;
    return 1;
  }
  return (int)tsim_wait_timeout(&s->waiting, 1, timeout, priority, 0);
}

int server_enter_timeout(server_p s, Tick timeout) {
  return server_enter_timeout_priority(s, timeout, tsim_default_wait_priority());
}

void server_leave(server_p s) {
  // busy stays set while the server passes to the next job. Clearing it would let another job take
  // the server between the wake-up and the moment the woken job runs.
  if (s->waiting.p_first) {
    tsim_wake_one(&s->waiting);
    return;
  }
  s->busy = 0;
}

void server_cleanup(server_p s) {
  if (s == nullptr) return;
  if (s->waiting.p_first) {
    tsim_error("server has blocked jobs");
    tsim_release_waiters(&s->waiting, TSIM_WAIT_INTERRUPTED);
  }
  tsim_free_string(s->tsim, s->name);
  s->name = nullptr;
}

void server_free(server_p s) { tsim_free_object(s, server_cleanup); }

void mutex_init(mutex_p m, tsim_p sim, const char* name) {
  m->tsim = sim;
  m->word = 0;
  m->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&m->waiting, "mutex queue", SCHED_FCFS_PRI);
}

mutex_p mutex_new(tsim_p sim, const char* name) {
  return tsim_new_object<mutex_s>(sim, "mutex", nullptr,
                                  [&](mutex_p o) { mutex_init(o, sim, name); });
}

void mutex_lock(mutex_p) {}
void mutex_unlock(mutex_p) {}

void mutex_cleanup(mutex_p m) {
  if (m == nullptr) return;
  if (m->waiting.p_first) {
    tsim_error("mutex has waiting jobs");
    tsim_release_waiters(&m->waiting, TSIM_WAIT_INTERRUPTED);
  }
  tsim_free_string(m->tsim, m->name);
  m->name = nullptr;
}

void mutex_free(mutex_p m) { tsim_free_object(m, mutex_cleanup); }

}  // extern "C"

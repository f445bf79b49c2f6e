// The kernel object, queues of proxies, the ready list and the dispatcher.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/containers.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "tsim/tsim_internal.h"

extern "C" {

// Runs simulated jobs in tick order: waiting and due jobs are represented by proxies, which sit on
// job queues. A job owns one embedded proxy and gets extra ones from a heap when it waits in
// several places at once. Scheduling code places a proxy on the ready queue of its tick, and
// tsim_dispatch takes the earliest one, moves the clock and switches to its job. tsim_run sets up
// the return point that the dispatcher jumps back to on a stop, when nothing is left to do, or
// when a job wants a function called outside its own context. The active job and proxy are
// globals, so tsim_run and the service path save and restore them.
job_p tsim_active_job = nullptr;
job_proxy_p tsim_active_proxy = nullptr;
// Fallback kernel for tsim_current when no proxy is active. tsim_new sets it, and tsim_free clears
// it if it still points at the kernel being freed.
tsim_p tsim_last_sim = nullptr;
// Optional hook, called on each pass of the dispatch loop before the stop flag is tested, so a
// stop requested by the hook takes effect in the same pass.
tsim_dispatch_controller_FunctionP tsim_dispatch_controller = nullptr;
Tick run_to_tick = 0;
Tick orig_run_to_tick = 0;

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

int tsim_vprint(const char* format, va_list ap) { return mist_vprintf(format, ap); }

int tsim_print(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = mist_vprintf(format, ap);
  va_end(ap);
  return r;
}

static int tsim_plain(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = mist_vprintf(format, ap);
  va_end(ap);
  return r;
}

// The message is formatted into a fixed buffer first, so text beyond 1023 characters is cut off.
// It is then passed as a %s argument, which keeps percent signs in it from being interpreted a
// second time.
int tsim_error(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return tsim_plain("ERROR : %s\n", text);
}

int tsim_fatal(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = mist_verror(format, ap);
  va_end(ap);
  return r;
}

// ---------------------------------------------------------------------------
// The current kernel
// ---------------------------------------------------------------------------

tsim_p tsim_current(void) { return tsim_active_proxy ? tsim_active_proxy->sim : tsim_last_sim; }

// Without any kernel the answer is TSIM_MAX_TICK, not zero, so callers must not take the result
// for a real time in that case.
Tick tsim_now(void) {
  tsim_p sim = tsim_current();
  return sim ? sim->now : TSIM_MAX_TICK;
}

// ---------------------------------------------------------------------------
// Queues
// ---------------------------------------------------------------------------

void jobq_init(jobq_p q, const char* name, tsim_sched_type sched_type) {
  q->jq_at = 0;
  q->sched_type = sched_type;
  q->name = name;
  q->p_first = nullptr;
  q->p_last = nullptr;
  q->jq_next = nullptr;
}

void jobq_cleanup(jobq_p) {}

// Gives back the queue record only. Proxies still linked on it are not touched, so the queue has
// to be emptied first.
void jobq_free(tsim_p sim, jobq_p q) { tsim_put(sim, q); }

void tsim_free_jobq(tsim_p sim) {
  while (jobq_p q = sim->jobq_pool) {
    sim->jobq_pool = q->jq_next;
    jobq_free(sim, q);
  }
}

// Does nothing for a proxy that is on no queue. Clearing que matters as much as fixing the links,
// because the scheduling code uses que to tell whether a proxy is queued.
void jobq_unlink(job_proxy_p p) {
  jobq_p q = p->que;
  if (q == nullptr) return;
  if (p->prev)
    p->prev->next = p->next;
  else
    q->p_first = p->next;
  if (p->next)
    p->next->prev = p->prev;
  else
    q->p_last = p->prev;
  p->next = p->prev = nullptr;
  p->que = nullptr;
}

// A null after means the head of the queue. The proxy's old links are overwritten without being
// followed, so it must already be off any other queue.
void jobq_insert_me_after(jobq_p q, job_proxy_p p, job_proxy_p after) {
  p->que = q;
  p->prev = after;
  if (after) {
    p->next = after->next;
    after->next = p;
  } else {
    p->next = q->p_first;
    q->p_first = p;
  }
  if (p->next)
    p->next->prev = p;
  else
    q->p_last = p;
}

// A null before means the tail, the opposite of the null case in jobq_insert_me_after.
void jobq_insert_me_before(jobq_p q, job_proxy_p p, job_proxy_p before) {
  if (before == nullptr) {
    jobq_insert_me_after(q, p, q->p_last);
    return;
  }
  jobq_insert_me_after(q, p, before->prev);
}

// Keeps the queue in descending priority and first come, first served among equals, by searching
// back from the tail past strictly lower priorities. With 5, 3, 3 queued, a new 4 lands behind the
// 5 and a new 3 goes to the end.
void jobq_push(jobq_p q, job_proxy_p p) {
  job_proxy_p after = q->p_last;
  while (after && after->proxy_priority < p->proxy_priority) after = after->prev;
  jobq_insert_me_after(q, p, after);
}

job_proxy_p jobq_pop(jobq_p q) {
  job_proxy_p p = q->p_first;
  if (p) jobq_unlink(p);
  return p;
}

int jobq_count(jobq_p q) {
  int n = 0;
  for (job_proxy_p p = q->p_first; p; p = p->next) n++;
  return n;
}

int jobq_waiting_count(jobq_p q) { return jobq_count(q); }

// Start with a null cursor. At the end the cursor is null again, so one more call would restart
// from the head. A proxy without a real job also yields nullptr, so only the cursor shows that the
// queue is finished. The proxy under the cursor must stay queued between calls, since its next
// link is followed.
job_p jobq_iterator(jobq_p q, job_proxy_p* cursor) {
  job_proxy_p p = *cursor ? (*cursor)->next : q->p_first;
  *cursor = p;
  return p ? p->real_job : nullptr;
}

job_p gate_waiting_iterator(gate_p gate, job_proxy_p* cursor) {
  return jobq_iterator(&gate->waiting, cursor);
}

void proxy_dump(job_proxy_p p) {
  tsim_print("  proxy %p job #%d[%s] pri %d at %" PRIu64 "t state %u%s\n", (void*)p,
             p->real_job ? p->real_job->job_number : -1,
             p->real_job && p->real_job->name ? p->real_job->name : "", p->proxy_priority, p->at,
             p->proxy_state, p->is_service_proxy ? " service" : "");
}

void jobq_dump(const char* title, jobq_p q) {
  tsim_print("%s\n", title ? title : "");
  for (job_proxy_p p = q->p_first; p; p = p->next) proxy_dump(p);
}

// ---------------------------------------------------------------------------
// Proxies
// ---------------------------------------------------------------------------

void job_proxy_init(job_proxy_p p, job_p job, tsim_p sim) {
  // The embedded proxy becomes the sole member of the job's proxy list here, so any extra proxies
  // must be freed beforehand or they are lost. Extra proxies are pushed in front of it, which
  // leaves the embedded one last.
  if (p == &job->proxy) {
    p->in_use = 0;
    p->fast_path = 1;
    p->next_proxy = nullptr;
    job->proxy_first = p;
  } else {
    p->in_use = 1;
    p->fast_path = 0;
    p->next_proxy = job->proxy_first;
    job->proxy_first = p;
    // With more than one proxy the job can no longer be handled by unlinking a single record, so
    // the embedded proxy loses its fast path until the extras are gone.
    job->proxy.fast_path = 0;
  }
  p->is_service_proxy = 0;
  p->proxy_serv_func = nullptr;
  p->proxy_serv_arg2 = nullptr;
  p->proxy_state = JOB_STATE_UNDEFINED;
  p->real_job = job;
  p->sproxy_job = nullptr;
  p->hijacked_job = nullptr;
  p->sim = sim;
  p->proxy_priority = job->job_priority;
  p->que = nullptr;
  p->next = p->prev = nullptr;
  p->awakened_result = 0;
  p->bp = 0;
  p->at = 0;
  p->queued_at = 0;
  p->queued_by = nullptr;
}

// The proxy belongs to no job. With fast_path at 0, tsim_dispatch gets to its service branch
// instead of following the null real_job.
void service_proxy_init(job_proxy_p p, tsim_p sim) {
  p->fast_path = 0;
  p->proxy_priority = 1;
  p->is_service_proxy = 1;
  p->proxy_serv_func = nullptr;
  p->proxy_serv_arg2 = nullptr;
  p->in_use = 0;
  p->sim = sim;
  p->real_job = nullptr;
  p->sproxy_job = nullptr;
  p->hijacked_job = nullptr;
  p->next_proxy = nullptr;
  p->proxy_state = JOB_STATE_UNDEFINED;
  p->que = nullptr;
  p->next = p->prev = nullptr;
  p->awakened_result = 0;
  p->bp = 0;
  p->at = 0;
  p->queued_at = 0;
  p->queued_by = nullptr;
}

void proxy_free(tsim_p sim, job_proxy_p p) { heap_put(&sim->job_proxies, p); }

// Gives the job a proxy for one more wait: the embedded one if it is free, otherwise a new one
// from the heap linked to the job. The proxy passed in only identifies the job. On allocation
// failure nothing has been queued and the caller gets nullptr.
job_proxy_p job_take_wait_proxy(job_proxy_p proxy, uint32_t state, Awakened_Result_t result) {
  job_p job = proxy->real_job;
  tsim_p sim = job->sim;
  job_proxy_p p;
  if (job->proxy.in_use) {
    p = static_cast<job_proxy_p>(heap_get(&sim->job_proxies));
    if (p == nullptr) {
      tsim_error("can't allocate proxy for job %s", job->name ? job->name : "");
      return nullptr;
    }
    job_proxy_init(p, job, sim);
  } else {
    p = &job->proxy;
    p->in_use = 1;
  }
  p->awakened_result = result;
  p->proxy_state = state;
  return p;
}

job_proxy_p job_waitq_add(job_proxy_p proxy, jobq_p q, uint32_t state, Awakened_Result_t result) {
  job_proxy_p p = job_take_wait_proxy(proxy, state, result);
  if (p) jobq_push(q, p);
  return p;
}

// Orders the queue by descending bp instead of job priority, with equal values in arrival order.
// With bp values 9, 5, 5, 2 queued, a new 5 is placed just before the 2; if no smaller value
// exists, before ends up null and the proxy goes to the tail.
job_proxy_p job_priority_waitq_add(job_proxy_p proxy, jobq_p q, uint32_t state,
                                   Awakened_Result_t result, uint32_t bp) {
  job_proxy_p p = job_take_wait_proxy(proxy, state, result);
  if (p == nullptr) return nullptr;
  p->bp = bp;
  job_proxy_p before = q->p_first;
  while (before && before->bp >= bp) before = before->next;
  jobq_insert_me_before(q, p, before);
  return p;
}

// Puts a proxy on the ready queue of its tick by priority.  When no queue
// record can be had, the proxy is parked on the asynchronous queue (retried at
// the next dispatch) and the run is asked to end, so no job is lost.
static void readyq_insert(tsim_p sim, job_proxy_p p, bool at_head) {
  p->queued_at = sim->now;
  p->queued_by = tsim_active_job;
  jobq_p rq = get_rq_for_tick(sim, p->at);
  if (rq == nullptr) {
    jobq_push(&sim->asynchronous_job_waitq, p);
    sim->schedule_asynchronous_jobs_flag = 1;
    sim->jobq_alloc_failed = 1;
    return;
  }
  if (at_head)
    jobq_insert_me_after(rq, p, nullptr);
  else
    jobq_push(rq, p);
}

// Takes a separate proxy for the timeout, so a job can stand on a wait queue and on the ready list
// at the same time. Whichever proxy is dispatched first supplies the awakened result, and
// cancel_proxies_for drops the others. A tick in the past is raised to the current one.
job_proxy_p job_readyq_add_timeout(job_proxy_p proxy, Tick at, job_priority_t priority,
                                   Awakened_Result_t result) {
  job_proxy_p p = job_take_wait_proxy(proxy, JOB_READY, result);
  if (p == nullptr) return nullptr;
  tsim_p sim = p->sim;
  p->proxy_priority = priority;
  p->at = at < sim->now ? sim->now : at;
  readyq_insert(sim, p, false);
  return p;
}

// The proxy's sim and priority must already be set, as service_proxy_init does; this function
// reads the first and queues by the second.
void job_readyq_add_service(job_proxy_p p, proxy_service_func_p func, void* arg2, Tick at) {
  tsim_p sim = p->sim;
  p->is_service_proxy = 1;
  p->proxy_serv_func = func;
  p->proxy_serv_arg2 = arg2;
  p->in_use = 1;
  p->proxy_state = JOB_READY;
  p->at = at < sim->now ? sim->now : at;
  readyq_insert(sim, p, false);
}

// Queues a function with no tick of its own. It is run when the dispatcher finds no ready proxy,
// and once per request: the function has to add itself again to be called at the next idle point.
void job_emptyq_add_service(job_proxy_p p, proxy_service_func_p func, void* arg2, tsim_p sim) {
  p->sim = sim;
  p->is_service_proxy = 1;
  p->proxy_serv_func = func;
  p->proxy_serv_arg2 = arg2;
  p->proxy_priority = 1;
  p->in_use = 1;
  jobq_push(&sim->readyq_empty, p);
}

// Collapses all of a job's waits into its embedded proxy. The result and tick of the given proxy
// are carried over, so the job wakes with the values of the proxy that won.
job_p cancel_proxies_for(job_proxy_p proxy) {
  job_p job = proxy->real_job;
  tsim_p sim = job->sim;
  // Both values are copied before the loop because the given proxy may itself be one of the extras
  // freed there.
  Awakened_Result_t result = proxy->awakened_result;
  Tick at = proxy->at;
  job_proxy_p next;
  for (job_proxy_p p = job->proxy_first; p; p = next) {
    // The link is read first, since the record may go back to the heap in this pass.
    next = p->next_proxy;
    if (p->que) jobq_unlink(p);
    if (p != &job->proxy) proxy_free(sim, p);
  }
  job_proxy_init(&job->proxy, job, sim);
  job->proxy.awakened_result = result;
  job->proxy.at = at;
  job->proxy.proxy_priority = job->job_priority;
  return job;
}

// Ends a single wait, the first of the job's proxies found on q, and leaves its other waits in
// place. The embedded proxy is only unlinked, because it is part of the job and stays in the list.
job_proxy_p release_proxy_on_queue(job_proxy_p proxy, jobq_p q) {
  job_p job = proxy->real_job;
  if (job == nullptr) return nullptr;
  job_proxy_p prev = nullptr;
  for (job_proxy_p p = job->proxy_first; p; prev = p, p = p->next_proxy) {
    if (p->que != q) continue;
    jobq_unlink(p);
    if (p == &job->proxy) return p;
    if (prev)
      prev->next_proxy = p->next_proxy;
    else
      job->proxy_first = p->next_proxy;
    proxy_free(job->sim, p);
    // The embedded proxy is last in the list, so finding it first means no extras remain and the
    // fast path is valid again.
    if (job->proxy_first == &job->proxy) job->proxy.fast_path = 1;
    return p;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Scheduling
// ---------------------------------------------------------------------------

void tsim_schedule(job_proxy_p proxy) {
  if (!proxy->fast_path) {
    job_p job = cancel_proxies_for(proxy);
    proxy = &job->proxy;
  } else if (proxy->que) {
    jobq_unlink(proxy);
  }
  tsim_p sim = proxy->sim;
  if (proxy->at < sim->now) proxy->at = sim->now;
  proxy->proxy_state = JOB_READY;
  proxy->in_use = 1;
  readyq_insert(sim, proxy, false);
}

// Puts the job at the very head of the current tick's queue, ahead of higher priorities too. A
// proxy that is due later, already queued or accompanied by extras takes the normal route through
// tsim_schedule.
void tsim_schedule_resumed(job_proxy_p proxy) {
  tsim_p sim = proxy->sim;
  if (proxy->at > sim->now || !proxy->fast_path || proxy->que) {
    tsim_schedule(proxy);
    return;
  }
  proxy->at = sim->now;
  proxy->proxy_state = JOB_READY;
  proxy->in_use = 1;
  readyq_insert(sim, proxy, true);
}

void tsim_make_ready(job_p job) { tsim_schedule(&job->proxy); }

static bool job_is_queued(job_p job) {
  for (job_proxy_p p = job->proxy_first; p; p = p->next_proxy)
    if (p->que) return true;
  return false;
}

// Moves a job to the given tick. A job already queued for that same tick keeps its place, so
// repeated calls don't push it behind its equals. With only_earlier set, a job ready at 100
// ignores a request for 120 but accepts one for 80; without it, both move the job.
static void job_schedule_common(job_p job, Tick tick, bool only_earlier) {
  if (job == nullptr) return;
  if (job == tsim_active_job) {
    tsim_error("Cannot schedule yourself explicitly");
    return;
  }
  job_proxy_p own = &job->proxy;
  if (own->proxy_state == JOB_TERMINATED) return;
  if (own->proxy_state == JOB_READY && own->que) {
    if (own->at == tick) return;
    if (only_earlier && own->at <= tick) return;
  }
  // Stored before tsim_schedule, which raises it to the current tick if it is past and preserves
  // it when other proxies are cancelled.
  own->at = tick;
  if (own->que) jobq_unlink(own);
  tsim_schedule(own);
}

void job_schedule_at(job_p job, Tick tick) { job_schedule_common(job, tick, false); }
void job_schedule_to(job_p job, Tick tick) { job_schedule_common(job, tick, true); }
void job_schedule_delay(job_p job, Tick ticks) {
  if (job == nullptr) return;
  job_schedule_to(job, job->sim->now + ticks);
}

// Every proxy of the job takes the new priority, and queued ones are put in again so that their
// position matches it. Returns the old priority, or 0 for a null job.
job_priority_t job_set_priority(job_p job, job_priority_t priority) {
  if (job == nullptr) return 0;
  job = job->proxy.real_job;
  job_priority_t old = job->job_priority;
  job->job_priority = priority;
  for (job_proxy_p p = job->proxy_first; p; p = p->next_proxy) {
    p->proxy_priority = priority;
    jobq_p q = p->que;
    // A SCHED_FIXED queue isn't ordered by priority, so the proxy keeps its place there.
    if (q == nullptr || q->sched_type == SCHED_FIXED) continue;
    jobq_unlink(p);
    // A waiting proxy returns to the same queue. A ready one goes through readyq_insert, which
    // looks up the queue for its tick again.
    if (p->proxy_state != JOB_READY) {
      jobq_push(q, p);
    } else {
      tsim_p sim = job->sim;
      if (p->at < sim->now) p->at = sim->now;
      p->in_use = 1;
      readyq_insert(sim, p, false);
    }
  }
  return old;
}

job_priority_t job_get_priority(job_p job) { return job ? job->proxy.real_job->job_priority : 0; }

// ---------------------------------------------------------------------------
// The ready list
// ---------------------------------------------------------------------------

jobq_p tsim_get_jobq(tsim_p sim) {
  // Recycled records keep their name and scheduling type, so only the links are reset. The caller
  // sets jq_at.
  jobq_p q = sim->jobq_pool;
  if (q) {
    sim->jobq_pool = q->jq_next;
    q->jq_next = nullptr;
    q->p_first = q->p_last = nullptr;
    return q;
  }
  q = static_cast<jobq_p>(tsim_get(sim, sizeof(jobq_s)));
  if (q == nullptr) {
    tsim_error("can't allocate jobq");
    return nullptr;
  }
  jobq_init(q, "readyq", SCHED_FCFS_PRI);
  return q;
}

// Finds or creates the queue for tick t in a list kept in strictly ascending jq_at order. Returns
// nullptr if no record can be had, which readyq_insert handles by parking the proxy.
jobq_p get_rq_for_tick(tsim_p sim, Tick t) {
  sim->readyq_version++;
  jobq_p first = sim->first_readyq;
  if (first == nullptr || t < first->jq_at) {
    jobq_p q = tsim_get_jobq(sim);
    if (q == nullptr) return nullptr;
    if (q == first) {
      tsim_error("2: creating a circular loop in readyq");
      return nullptr;
    }
    q->jq_at = t;
    q->jq_next = first;
    sim->first_readyq = q;
    return q;
  }
  if (first->jq_at == t) return first;
  jobq_p prev = first;
  jobq_p q = first->jq_next;
  while (q && q->jq_at < t) {
    prev = q;
    q = q->jq_next;
  }
  if (q && q->jq_at == t) return q;
  // An empty neighbour can be given the new tick without breaking the order, because prev is
  // earlier than t and q is later. With queues at 10, 20 and 30 where 20 is empty, asking for 25
  // turns the 20 queue into 25; asking for 15 does the same through q if the 10 queue is occupied.
  if (prev->p_first == nullptr) {
    prev->jq_at = t;
    return prev;
  }
  if (q && q->p_first == nullptr) {
    q->jq_at = t;
    return q;
  }
  jobq_p n = tsim_get_jobq(sim);
  if (n == nullptr) return nullptr;
  if (n == prev || n == q) {
    tsim_error("3: creating a circular loop in readyq");
    return nullptr;
  }
  n->jq_at = t;
  n->jq_next = prev->jq_next;
  prev->jq_next = n;
  return n;
}

// Moves empty queues from the front of the list to the pool and returns the first one holding a
// proxy, or nullptr. Empty queues further back stay until they reach the front.
jobq_p advance_next_readyq(tsim_p sim) {
  jobq_p q;
  while ((q = sim->first_readyq) && q->p_first == nullptr) {
    sim->first_readyq = q->jq_next;
    if (sim->jobq_pool == q) {
      tsim_error("creating a circular loop in readyq");
      continue;
    }
    q->jq_next = sim->jobq_pool;
    sim->jobq_pool = q;
  }
  return q;
}

// Despite being a peek, this recycles empty front queues. get_next_readyq gives the same answer
// without changing the list.
jobq_p peek_next_readyq(tsim_p sim) { return advance_next_readyq(sim); }

jobq_p peek_next_readyq_after(jobq_p q) { return q ? q->jq_next : nullptr; }

jobq_p get_next_readyq_after(jobq_p q) {
  for (q = q ? q->jq_next : nullptr; q; q = q->jq_next)
    if (q->p_first) return q;
  return nullptr;
}

jobq_p get_next_readyq(tsim_p sim) {
  for (jobq_p q = sim->first_readyq; q; q = q->jq_next)
    if (q->p_first) return q;
  return nullptr;
}

job_proxy_p get_next_proxy(tsim_p sim) {
  jobq_p q = get_next_readyq(sim);
  return q ? q->p_first : nullptr;
}

job_proxy_p peek_next_proxy(tsim_p sim) { return get_next_proxy(sim); }

Tick tsim_next_due_tick(tsim_p sim) {
  for (jobq_p q = sim->first_readyq; q; q = q->jq_next)
    if (q->p_first) return q->jq_at;
  return TSIM_MAX_TICK;
}

// Returns a distance from now, but TSIM_MAX_TICK itself when nothing is due or no kernel exists,
// so the subtraction is skipped for that value.
Tick ticks_until_next_event(void) {
  tsim_p sim = tsim_current();
  if (sim == nullptr) return TSIM_MAX_TICK;
  Tick t = tsim_next_due_tick(sim);
  if (t == TSIM_MAX_TICK) return TSIM_MAX_TICK;
  return t - sim->now;
}

// Brings the queue state in line with the job's counter. At a count of 1 or more a queued job
// loses all its places and becomes blocked; below 1 an unqueued job is scheduled, unless it has
// terminated or is the one running.
void job_queue_check(job_p job) {
  if (job == nullptr) return;
  job = job->proxy.real_job;
  bool queued = job_is_queued(job);
  if (job->job_counter.count >= 1) {
    if (queued) {
      cancel_proxies_for(&job->proxy);
      job->proxy.proxy_state = JOB_BLOCKED;
    }
  } else if (!queued && job->proxy.proxy_state != JOB_TERMINATED && job != tsim_active_job) {
    tsim_schedule(&job->proxy);
  }
}

// ---------------------------------------------------------------------------
// Job lists
// ---------------------------------------------------------------------------

void tsim_Add_to_Dynamic_Job_List(tsim_p sim, job_p job) {
  // The kernel's next field is the list head and its prev field the tail, so new jobs go in at the
  // head.
  job->job_dynamic_prev = nullptr;
  job->job_dynamic_next = sim->tsim_job_dynamic_next;
  if (sim->tsim_job_dynamic_next)
    sim->tsim_job_dynamic_next->job_dynamic_prev = job;
  else
    sim->tsim_job_dynamic_prev = job;
  sim->tsim_job_dynamic_next = job;
}

void tsim_Remove_from_Dynamic_Job_List(tsim_p sim, job_p job) {
  // A sole member also has two null links, so the head is compared as well before concluding that
  // the job is not on the list.
  if (job->job_dynamic_prev == nullptr && job->job_dynamic_next == nullptr &&
      sim->tsim_job_dynamic_next != job)
    return;
  if (job->job_dynamic_prev)
    job->job_dynamic_prev->job_dynamic_next = job->job_dynamic_next;
  else
    sim->tsim_job_dynamic_next = job->job_dynamic_next;
  if (job->job_dynamic_next)
    job->job_dynamic_next->job_dynamic_prev = job->job_dynamic_prev;
  else
    sim->tsim_job_dynamic_prev = job->job_dynamic_prev;
  job->job_dynamic_next = job->job_dynamic_prev = nullptr;
}

void tsim_Add_to_Static_Job_List(tsim_p sim, job_p job) {
  // A job is on one of the two lists at most. One already on the dynamic list is left there, so
  // the dynamic insertion has to come first.
  if (job->job_dynamic_next || job->job_dynamic_prev || sim->tsim_job_dynamic_next == job) {
    job->job_static_next = job->job_static_prev = nullptr;
    return;
  }
  job->job_static_prev = nullptr;
  job->job_static_next = sim->tsim_job_static_next;
  if (sim->tsim_job_static_next)
    sim->tsim_job_static_next->job_static_prev = job;
  else
    sim->tsim_job_static_prev = job;
  sim->tsim_job_static_next = job;
}

void tsim_Remove_from_Static_Job_List(tsim_p sim, job_p job) {
  if (job->job_static_prev == nullptr && job->job_static_next == nullptr &&
      sim->tsim_job_static_next != job)
    return;
  if (job->job_static_prev)
    job->job_static_prev->job_static_next = job->job_static_next;
  else
    sim->tsim_job_static_next = job->job_static_next;
  if (job->job_static_next)
    job->job_static_next->job_static_prev = job->job_static_prev;
  else
    sim->tsim_job_static_prev = job->job_static_prev;
  job->job_static_next = job->job_static_prev = nullptr;
}

// ---------------------------------------------------------------------------
// The kernel object
// ---------------------------------------------------------------------------

static int tsim_init_internal(tsim_p sim, const char* name, space_p space) {
  tsim_install_fault_handler();
  tsim_install_foundation_hooks();
  // Wipes the whole record, so a kernel that still holds resources must be cleaned up before it is
  // initialised again. Space is set right after, ahead of the name allocation made through sim.
  memset(static_cast<void*>(sim), 0, sizeof *sim);
  sim->space = space;
  sim->name = tsim_keep_string(sim, name ? name : "");
  if (sim->name == nullptr) {
    tsim_error("can't allocate space for name (%d)", (int)strlen(name ? name : "") + 1);
    tsim_cleanup(sim);
    return 0;
  }
  sim->page_size = tsim_page_size();
  sim->page_mask = (int)sim->page_size - 1;
  int shift = 0;
  // Counts doublings up to the page size: 4096 gives a shift of 12 and a mask of 4095. Both rely
  // on the page size being a power of two.
  for (size_t p = 1; p < sim->page_size; p <<= 1) shift++;
  sim->page_shift = shift;
  jobq_init(&sim->readyq_empty, "readyq_empty", SCHED_FCFS_PRI);
  jobq_init(&sim->port_job_queue, "port jobq pool", SCHED_FCFS_PRI);
  jobq_init(&sim->asynchronous_job_waitq, "async jobq pool", SCHED_FCFS_PRI);
  heap_init(&sim->job_proxies, space, sizeof(job_proxy_s));
  heap_init(&sim->job_jobqs, space, sizeof(jobq_s));
  darray_init(&sim->module_info, space, 80);
  return 1;
}

tsim_p tsim_new_space(const char* name, space_p space) {
  tsim_p sim = static_cast<tsim_p>(space_get(space, sizeof(tsim_s), __FILE__, __LINE__));
  if (sim == nullptr) {
    tsim_error("can't allocate space for tsim");
    return nullptr;
  }
  if (!tsim_init_internal(sim, name, space)) {
    space_put(sim);
    return nullptr;
  }
  // Has to follow the initialisation, which zeroes the record. The flag tells tsim_free to give
  // the record back; tsim_init leaves it at 0 because its caller supplied the memory.
  sim->owned_record = 1;
  return sim;
}

// Unlike tsim_new_space and tsim_init, this also makes the new kernel the one tsim_current reports
// outside any active proxy.
tsim_p tsim_new(const char* name) {
  tsim_p sim = tsim_new_space(name, space_default());
  if (sim) tsim_last_sim = sim;
  return sim;
}

int tsim_init(tsim_p sim, const char* name) {
  if (!tsim_init_internal(sim, name, space_default())) return 0;
  sim->owned_record = 0;
  return 1;
}

// Refuses to run from one of the kernel's own jobs, whose context would be torn down underneath
// it. Alarms and module exit handlers come before the jobs are freed, and the proxy heap goes last
// because the earlier steps still return proxies to it. The record itself is left to tsim_free.
void tsim_cleanup(tsim_p sim) {
  if (sim == nullptr) return;
  if (sim->running && tsim_current() == sim && tsim_active_job) {
    tsim_error("%s is running: can't clean it up from one of its jobs", sim->name ? sim->name : "");
    return;
  }
  alarm_cancel_for_tsim(sim);
  module_on_tsim_exit(&sim->module_info, sim);
  darray_cleanup(&sim->module_info);
  while (job_p j = sim->tsim_job_dynamic_next) job_free(j);
  while (job_p j = sim->tsim_job_static_next) job_cleanup(j);
  if (sim->tsim_zombie) job_free(sim->tsim_zombie);
  for (jobq_p q = sim->first_readyq, next; q; q = next) {
    next = q->jq_next;
    while (job_proxy_p p = jobq_pop(q))
      if (p->real_job == nullptr && !p->is_service_proxy) proxy_free(sim, p);
    jobq_free(sim, q);
  }
  sim->first_readyq = nullptr;
  tsim_free_jobq(sim);
  tsim_free_string(sim, sim->name);
  sim->name = nullptr;
  if (sim->stats) {
    tsim_put(sim, sim->stats);
    sim->stats = nullptr;
  }
  for (int b = 0; b < TSIM_FREED_STACKS_HASH_TABLE_SIZE; b++) {
    while (stack_save_p s = sim->freed_stacks[b]) {
      sim->freed_stacks[b] = s->next_stack;
      void* base = STACK_SAVE_PTR_2_STACK_BASE_PTR(s, sim->page_size);
      size_t len = s->stack_size;
      // Leave no sanitizer poison behind for whoever maps this range next.
      tsim_stack_unpoison(static_cast<char*>(base) + sim->page_size, len - sim->page_size);
      tsim_unmap(sim, base, len);
    }
  }
  while (job_p j = sim->freed_jobs) {
    // Freed job records are chained through job_dynamic_next, which must be read before the record
    // is released.
    sim->freed_jobs = j->job_dynamic_next;
    tsim_put(sim, j);
  }
  if (sim->cumulative_stack_faults != 0) {
    tsim_print(
        "STACK Utilization. Total Stack Pages Used: %u, Observed Job Count: %u, Biggest Stack "
        "Size: %u (by Job: '%s'), (Exec) Stack Pages: %d, Page Size: %d\n",
        sim->cumulative_stack_faults, sim->retired_job_count, sim->largest_stack_fault_count,
        sim->largest_stack_fault_job_name ? sim->largest_stack_fault_job_name : "",
        (int)(65536 / sim->page_size), (int)sim->page_size);
  }
  tsim_free_string(sim, sim->largest_stack_fault_job_name);
  sim->largest_stack_fault_job_name = nullptr;
  heap_cleanup(&sim->job_jobqs);
  heap_cleanup(&sim->job_proxies);
}

void tsim_free(tsim_p sim) {
  if (sim == nullptr) return;
  tsim_cleanup(sim);
  // The same test by which tsim_cleanup refuses: the kernel is still in use then, so its record
  // must not be released.
  if (sim->running && tsim_active_job && tsim_current() == sim) return;
  if (tsim_last_sim == sim) tsim_last_sim = nullptr;
  if (sim->owned_record) space_put(sim);
}

space_p tsim_space(tsim_p sim) { return sim ? sim->space : nullptr; }
uint64_t tsim_dispatch_version(tsim_p sim) { return sim ? sim->sim_dispatch_version : 0; }
Tick tsim_get_tsim_advance_ticks_threshold(tsim_p sim) {
  return sim ? sim->tsim_advance_ticks_threshold : 0;
}
void tsim_set_tsim_advance_ticks_threshold(tsim_p sim, Tick ticks) {
  if (sim) sim->tsim_advance_ticks_threshold = ticks;
}
void tsim_set_tsim_ticks_delay_scale(tsim_p sim, uint64_t scale) {
  if (sim) sim->tsim_ticks_delay_scale = scale;
}
void tsim_set_signal_action(tsim_p sim, tsim_bool_t flag) {
  if (sim) sim->CheckIfDebuggerAttached = flag;
}

// While a run is in progress its start time is later than the last stop time, so the open interval
// is added. With a total of 500, a start at 1000, a last stop at 900 and a counter now at 1200,
// the result is 700 counter units.
uint64_t get_tsim_running_time(tsim_p sim) {
  if (sim == nullptr) return 0;
  if (sim->tsim_last_run_stop_time >= sim->tsim_last_run_start_time)
    return sim->tsim_total_running_time;
  return sim->tsim_total_running_time + (tsim_rdtsc() - sim->tsim_last_run_start_time);
}

// These functions give fixed answers for a single kernel or do nothing, so tsim_check_exclusive
// adds no condition to the dispatch loop.
Tick tsim_min_next_tick(void) { return TSIM_MAX_TICK; }
int tsim_can_switch_to(void) { return 1; }
int tsim_get_total_num(void) { return 1; }
void tsim_set_total_num(int) {}
void tsim_set_expect_num(int) {}
void tsim_hold_stop(void) {}
void tsim_release_stop(void) {}
void tsim_request_exclusive(void) {}
void tsim_leave_exclusive(void) {}
void tsim_request_all_exclusive(void) {}
void tsim_leave_all_exclusive(void) {}
void tsim_check_exclusive(tsim_p) {}
void tsim_dump_stats(tsim_p) {}

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

void tsim_pace(tsim_p sim, Tick gap) {
  // Pacing needs both a threshold and a non-zero scale; a zero scale would
  // divide by zero, so it disables pacing.
  if (sim->tsim_advance_ticks_threshold == 0 || sim->tsim_ticks_delay_scale == 0) return;
  if (gap <= sim->tsim_advance_ticks_threshold) return;
  // The division gives microseconds of real delay: a gap of 5000 ticks with a scale of 10 sleeps
  // 500. A gap smaller than the scale gives 0 and no sleep.
  uint32_t us = (uint32_t)(gap / sim->tsim_ticks_delay_scale);
  if (us) usleep(us);
}

// Runs job j: moves the clock to its tick and switches to it.
static void dispatch_run(tsim_p sim, job_p j) {
  // The tick is read from the embedded proxy, so when another proxy won, cancel_proxies_for must
  // already have copied its tick there.
  Tick at = j->proxy.at;
  if (at > sim->now) tsim_pace(sim, at - sim->now);
  sim->now = at;
  context_switch(sim, j);
}

// Picks what runs next and switches to it. Each pass tests for a stop first, then takes in
// asynchronous work, then the earliest ready proxy, and last the idle functions. Any new work
// found restarts the loop, so a stop request is noticed before another job is started.
void tsim_dispatch(tsim_p sim) {
  sim->sim_dispatch_version++;
  for (;;) {
    tsim_check_exclusive(sim);
    if (tsim_dispatch_controller) tsim_dispatch_controller(sim);
    if (*sim->stop_flag || sim->jobq_alloc_failed) {
      // Cleared so that a later run can retry the parked proxies instead of ending at once.
      sim->jobq_alloc_failed = 0;
      sim->running = 0;
      context_switch(sim, nullptr);
      return;
    }
    if (sim->schedule_asynchronous_jobs_flag || sim->alarm_pending) {
      // Reset before the queue is drained: readyq_insert sets it again if a proxy has to be parked
      // once more, and that request would otherwise be lost.
      sim->schedule_asynchronous_jobs_flag = 0;
      if (sim->alarm_pending) alarm_service(sim);
      // Take the whole queue first: a proxy that cannot be scheduled now is
      // parked there again and retried at the next dispatch.
      job_proxy_p list = sim->asynchronous_job_waitq.p_first;
      sim->asynchronous_job_waitq.p_first = sim->asynchronous_job_waitq.p_last = nullptr;
      while (job_proxy_p p = list) {
        list = p->next;
        p->next = p->prev = nullptr;
        p->que = nullptr;
        tsim_schedule(p);
      }
      continue;
    }
    if (jobq_p q = advance_next_readyq(sim)) {
      job_proxy_p p = jobq_pop(q);
      // The job has a single proxy, so nothing needs cancelling. Clearing in_use frees the
      // embedded proxy for the job's next wait.
      if (p->fast_path) {
        p->in_use = 0;
        job_p j = p->real_job;
        p->proxy_priority = j->job_priority;
        dispatch_run(sim, j);
        return;
      }
      if (p->is_service_proxy) {
        sim->now = p->at;
        p->in_use = 0;
        job_p saved_job = tsim_active_job;
        job_proxy_p saved_proxy = tsim_active_proxy;
        // A service function runs with no active job but with its own proxy active, which lets
        // tsim_current find the kernel. The interrupted job is kept in hijacked_job and restored
        // afterwards.
        tsim_active_job = nullptr;
        p->hijacked_job = saved_job;
        tsim_active_proxy = p;
        job_proxy_p r = p->proxy_serv_func(p, p->proxy_serv_arg2);
        tsim_active_job = saved_job;
        tsim_active_proxy = saved_proxy;
        // A null result means the service woke nobody and the loop goes on. Otherwise the returned
        // proxy's job runs at once, at the current tick.
        if (r == nullptr) continue;
        r->at = sim->now;
        job_p j = cancel_proxies_for(r);
        j->proxy.proxy_state = JOB_READY;
        dispatch_run(sim, j);
        return;
      }
      job_p j = cancel_proxies_for(p);
      j->proxy.proxy_state = JOB_READY;
      dispatch_run(sim, j);
      return;
    }
    // Nothing is due: run the parked service functions once.
    job_proxy_p list = sim->readyq_empty.p_first;
    // The list is detached before the functions run, so one that queues itself again waits for the
    // next idle point instead of keeping this loop going.
    sim->readyq_empty.p_first = sim->readyq_empty.p_last = nullptr;
    while (job_proxy_p p = list) {
      list = p->next;
      p->next = p->prev = nullptr;
      p->que = nullptr;
      p->in_use = 0;
      p->proxy_serv_func(p, p->proxy_serv_arg2);
    }
    // An idle function may have made work. Only if there is still none does the run end.
    if (get_next_readyq(sim) || sim->schedule_asynchronous_jobs_flag) continue;
    sim->running = 0;
    context_switch(sim, nullptr);
    return;
  }
}

// Runs the kernel until the stop flag is set or no work is left. A null stop_flag selects the
// kernel's own local flag. Only one run per kernel can be in progress; a second call reports an
// error and returns.
void tsim_run(tsim_p sim, volatile uint32_t* stop_flag) {
  if (sim == nullptr) return;
  uint64_t start = tsim_rdtsc();
  if (sim->running) {
    tsim_error("%s is already running", sim->name ? sim->name : "");
    return;
  }
  // Recorded after the check above, so a refused call doesn't disturb the timing of the run in
  // progress.
  sim->tsim_last_run_start_time = start;
  // A run started from inside a job of another kernel gives that job back its
  // place when it ends.
  job_p outer_job = tsim_active_job;
  job_proxy_p outer_proxy = tsim_active_proxy;
  job_p outer_owner = tsim_stack_owner;
  sim->run_stack_owner = outer_owner;
  sim->local_stop = 0;
  sim->stop_flag = stop_flag ? stop_flag : &sim->local_stop;
  sim->running = 1;
  sim->call = nullptr;
  // Zero is the first pass, which enters the dispatcher. Later arrivals come through a jump back
  // here, and the else branch sorts out why. The saved outer values are set before this point and
  // not changed afterwards, so they are still valid after the jump.
  if (tsim_setjmp(sim->done.jb) == 0) {
    tsim_active_job = nullptr;
    tsim_active_proxy = nullptr;
    tsim_dispatch(sim);
    tsim_error("dispatch should never return");
  } else {
    tsim_switch_finish(sim->run_stack_owner ? sim->run_stack_owner->asan_fake_stack
                                            : tsim_host_fake_stack);
    // A job asked for a call through current_call. The request is cleared before fn runs, so the
    // next jump back isn't mistaken for another one, and then the job is resumed with the result
    // stored in the kernel.
    if (tsim_call_FunctionP fn = sim->call) {
      sim->call = nullptr;
      job_p job = tsim_active_job;
      tsim_active_job = nullptr;
      tsim_active_proxy = nullptr;
      sim->call_result = fn(job, sim->a0, sim->a1, sim->a2, sim->a3);
      context_switch(sim, job);
      tsim_error("context_start should never return");
    }
    job_p job = tsim_active_job;
    tsim_active_job = nullptr;
    tsim_active_proxy = nullptr;
    // The run was stopped while this job was active. If it is neither finished nor queued
    // anywhere, it goes to the head of the current tick so that the next run continues with it;
    // otherwise it would never be picked again.
    if (job && job->proxy.proxy_state != JOB_TERMINATED && !job_is_queued(job)) {
      job->proxy.proxy_state = JOB_READY;
      job->proxy.at = sim->now;
      job->proxy.in_use = 1;
      readyq_insert(sim, &job->proxy, true);
    }
    sim->running = 0;
  }
  tsim_active_job = outer_job;
  tsim_active_proxy = outer_proxy;
  tsim_stack_owner = outer_owner;
  sim->tsim_last_run_stop_time = tsim_rdtsc();
  sim->tsim_total_running_time += sim->tsim_last_run_stop_time - sim->tsim_last_run_start_time;
}

// Runs fn outside the calling job's context by leaving the request in the kernel and switching to
// tsim_run, which makes the call and switches back. The result is therefore read only after the
// switch returns. With no active job, fn is called directly with a null job.
void* current_call(tsim_call_FunctionP fn, void* a0, void* a1, void* a2, void* a3) {
  job_p job = tsim_active_job;
  if (job == nullptr) return fn(nullptr, a0, a1, a2, a3);
  tsim_p sim = job->sim;
  sim->call = fn;
  sim->a0 = a0;
  sim->a1 = a1;
  sim->a2 = a2;
  sim->a3 = a3;
  context_switch(sim, nullptr);
  return sim->call_result;
}

// ---------------------------------------------------------------------------
// Services offered to the foundation
// ---------------------------------------------------------------------------

static int tsim_active_job_info(char* color, uint32_t* flags, const char** ident) {
  job_p job = tsim_active_job;
  if (job == nullptr) return 0;
  if (color) *color = job->color;
  if (flags) *flags = job->job_flags;
  if (ident) *ident = job->id_string;
  return 1;
}

// Reports a missing kernel as -1, where tsim_now uses TSIM_MAX_TICK.
static int64_t tsim_current_tick_hook(void) {
  tsim_p sim = tsim_current();
  return sim ? (int64_t)sim->now : -1;
}

// Fills only empty slots, so hooks installed earlier stay and repeated calls, one per kernel
// initialised, change nothing. The three counter operations are set together, judged by
// counter_new alone.
void tsim_install_foundation_hooks(void) {
  if (foundation_hooks.active_job_info == nullptr)
    foundation_hooks.active_job_info = tsim_active_job_info;
  if (foundation_hooks.current_tick == nullptr)
    foundation_hooks.current_tick = tsim_current_tick_hook;
  if (assetmanager_kernel_ops.counter_new == nullptr) {
    assetmanager_kernel_ops.counter_new = counter_new;
    assetmanager_kernel_ops.counter_force_cleanup = counter_force_cleanup;
    assetmanager_kernel_ops.counter_free = counter_free;
  }
}

}  // extern "C"

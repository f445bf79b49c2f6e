// Message, port and resource objects of the event kernel, and wait sets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tsim/tsim_internal.h"

extern "C" {

// Implements the objects through which simulated jobs exchange data and compete for resources,
// from mailboxes and ports to storage, facilities, arbiters, tag counters, packs, published values
// and wait sets. Most follow one pattern: a job that cannot proceed puts its proxy on the object's
// queue and gives up control, and a later call by another job schedules it again. The awakened
// result or a field of the job then tells it what happened. Laters are built on ports, and event
// and mailbox sets on wait sets. Cleanup generally wakes blocked jobs with an interrupted result.
// The heap declared here supplies the member records of all wait sets.
heap_p waitset_heap = nullptr;

}  // extern "C"

namespace {

// A sum below now is taken as overflow and replaced by TSIM_MAX_TICK, so a huge timeout lands on
// the latest tick and not in the past.
Tick add_ticks(Tick now, Tick ticks) {
  Tick t = now + ticks;
  return t < now ? TSIM_MAX_TICK : t;
}

// Only logs the queue and leaves it unchanged; the caller does the waking straight afterwards.
void report_waiters(jobq_p q, const char* what, const char* name) {
  tsim_error("%s%s%s has waiting jobs; waking them", what, name ? " " : "", name ? name : "");
  for (job_proxy_p p = q->p_first; p; p = p->next)
    tsim_error("  job on %s: '%s'", what, job_name(p->real_job));
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Mailbox
// ---------------------------------------------------------------------------

static void mailbox_take(mailbox_p mb, job_p job) {
  // The caller must have checked that a message is queued, because first is dereferenced without a
  // test.
  mailbox_message_p m = mb->first;
  mb->first = m->next;
  if (mb->first == nullptr) mb->last = nullptr;
  // A synchronous sender waits on this counter, which lives in the sender's stack frame, so the
  // message must not be used to reach it after this step.
  if (m->done) counter_down(m->done);
  // The value travels in the job itself, the same place mailbox_hand_over writes to, so receivers
  // read one field whichever way the message came.
  job->mbox_message_content = m->value;
  tsim_put(mb->tsim, m);
}

// Listener callback for wait sets. It returns 0 when a message was there and has been taken for
// the job, and 1 when the job was queued as a receiver; value is the result the job will see if a
// later send wakes it.
static int mailbox_listen(event_listener_p l, job_p job, Awakened_Result_t value) {
  mailbox_p mb = static_cast<mailbox_p>(l->listening_component);
  if (mb->first) {
    mailbox_take(mb, job);
    return 0;
  }
  job_waitq_add(&job->proxy, &mb->receivers, JOB_BLOCKED, value);
  return 1;
}

// Undoes the registration made by mailbox_listen, so that a later send does not pick a job that no
// longer waits here.
static void mailbox_cancel_listen(event_listener_p l, job_p job) {
  mailbox_p mb = static_cast<mailbox_p>(l->listening_component);
  release_proxy_on_queue(&job->proxy, &mb->receivers);
}

void mailbox_init(mailbox_p mb, tsim_p sim, const char* name) {
  mb->tsim = sim;
  mb->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&mb->receivers, "MBox Receives", SCHED_FCFS_PRI);
  mb->first = mb->last = nullptr;
  mb->word = 0;
  // These two callbacks make the mailbox usable in a wait set, and listening_component is how they
  // get back from the listener to the mailbox.
  mb->listener.event_listen_func = mailbox_listen;
  mb->listener.event_cancel_listen_func = mailbox_cancel_listen;
  mb->listener.listening_component = mb;
}

mailbox_p mailbox_new(tsim_p sim, const char* name) {
  return tsim_new_object<mailbox_s>(sim, "mailbox", nullptr,
                                    [&](mailbox_p o) { mailbox_init(o, sim, name); });
}

// Hands a value to the first waiting receiver; false when none waits.
static bool mailbox_hand_over(mailbox_p mb, uintptr_t value) {
  job_proxy_p p = jobq_pop(&mb->receivers);
  if (p == nullptr) return false;
  // The value is stored before the job is scheduled, because the receiver reads this field as soon
  // as it resumes.
  p->real_job->mbox_message_content = value;
  tsim_schedule(p);
  return true;
}

// Adds at the tail, so messages are taken in the order they were sent. Returns null when no record
// can be allocated; done may be null for a sender that does not wait.
static mailbox_message_p mailbox_append(mailbox_p mb, uintptr_t value, counter_p done) {
  mailbox_message_p m =
      static_cast<mailbox_message_p>(tsim_get(mb->tsim, sizeof(mailbox_message_s)));
  if (m == nullptr) {
    tsim_error("can't allocate mailbox message");
    return nullptr;
  }
  m->value = value;
  m->done = done;
  m->next = nullptr;
  if (mb->last)
    mb->last->next = m;
  else
    mb->first = m;
  mb->last = m;
  return m;
}

void mailbox_send(mailbox_p mb, uintptr_t value) {
  // A waiting receiver gets the value directly and no message record is made. Otherwise the
  // message is queued and the sender carries on without waiting.
  if (mailbox_hand_over(mb, value)) return;
  mailbox_append(mb, value, nullptr);
}

// Sends and waits until the message is taken. Returns 1 when a receiver was already waiting or the
// wait ended with the message gone from the queue, and 0 when allocation failed or the message was
// withdrawn after a timeout.
static int mailbox_send_sync_internal(mailbox_p mb, uintptr_t value, bool timed, Tick timeout,
                                      job_priority_t priority) {
  if (mailbox_hand_over(mb, value)) return 1;
  // The counter is on this stack frame and the queued message points to it, so the function must
  // not return while that message is still in the mailbox.
  counter_s done;
  counter_init(&done, mb->tsim, "mbox_sync_send");
  // Raised once before the message is queued, to match the single counter_down made by whoever
  // removes the message.
  counter_up(&done);
  mailbox_message_p m = mailbox_append(mb, value, &done);
  if (m == nullptr) {
    counter_cleanup(&done);
    return 0;
  }
  int result = 1;
  // The timed branch looks at the counter as well as the wait result: a message may be taken at
  // the very tick of the timeout, and it must then neither be searched for nor reported as unsent.
  if (!timed) {
    counter_sync(&done);
  } else if (counter_wait_priority(&done, timeout, priority) == 0 && counter_get(&done) > 0) {
    // Timed out and not taken: withdraw the message.
    mailbox_message_p prev = nullptr;
    // The list is singly linked, so it is walked from the head to find the predecessor needed for
    // unlinking.
    for (mailbox_message_p x = mb->first; x; prev = x, x = x->next) {
      if (x != m) continue;
      if (prev)
        prev->next = x->next;
      else
        mb->first = x->next;
      // Withdrawing the tail makes its predecessor the new tail; with a single message that is
      // null, which matches the now empty first.
      if (mb->last == x) mb->last = prev;
      tsim_put(mb->tsim, x);
      break;
    }
    result = 0;
  }
  counter_cleanup(&done);
  return result;
}

int mailbox_send_synchronous(mailbox_p mb, uintptr_t value) {
  return mailbox_send_sync_internal(mb, value, false, 0, 0);
}

int mailbox_send_synchronous_timeout_priority(mailbox_p mb, uintptr_t value, Tick timeout,
                                              job_priority_t priority) {
  return mailbox_send_sync_internal(mb, value, true, timeout, priority);
}

int mailbox_send_synchronous_timeout(mailbox_p mb, uintptr_t value, Tick timeout) {
  return mailbox_send_sync_internal(mb, value, true, timeout, tsim_default_wait_priority());
}

// Takes a queued message at once or blocks until a send hands one over. Both ways leave the value
// in the job's mbox_message_content, so the code after the branch is shared. A receiver woken by
// mailbox_cleanup gets 0.
uintptr_t mailbox_receive(mailbox_p mb, uintptr_t* value) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("mailbox_receive without a running job");
    return 0;
  }
  if (mb->first)
    mailbox_take(mb, job);
  else
    current_block(&mb->receivers, 0);
  if (value) *value = job->mbox_message_content;
  return job->mbox_message_content;
}

Awakened_Result_t mailbox_receive_timeout_priority(mailbox_p mb, uintptr_t* value, Tick timeout,
                                                   job_priority_t priority) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("mailbox_receive without a running job");
    return TSIM_WAIT_TIMEOUT;
  }
  // A message that is already queued counts as an event, so this result stands unless the job has
  // to wait.
  Awakened_Result_t r = TSIM_EVENT_OCCURRED;
  if (mb->first)
    mailbox_take(mb, job);
  else
    r = tsim_wait_timeout(&mb->receivers, TSIM_EVENT_OCCURRED, timeout, priority,
                          TSIM_WAIT_TIMEOUT);
  // After a timeout nothing new was stored in the job, so callers must look at the result before
  // they use the value.
  if (value) *value = job->mbox_message_content;
  return r;
}

Awakened_Result_t mailbox_receive_timeout(mailbox_p mb, uintptr_t* value, Tick timeout) {
  return mailbox_receive_timeout_priority(mb, value, timeout, tsim_default_wait_priority());
}

void mailbox_cleanup(mailbox_p mb) {
  if (mb == nullptr) return;
  if (mb->receivers.p_first) {
    report_waiters(&mb->receivers, "mailbox", mb->name);
    while (job_proxy_p p = jobq_pop(&mb->receivers)) {
      // Woken receivers see a zero value together with the interrupted result, not the content of
      // an earlier message.
      p->real_job->mbox_message_content = 0;
      p->awakened_result = TSIM_WAIT_INTERRUPTED;
      tsim_schedule(p);
    }
  }
  // Synchronous senders of discarded messages are released too.
  while (mailbox_message_p m = mb->first) {
    mb->first = m->next;
    // This ends the wait in mailbox_send_sync_internal, whose stack holds the counter.
    if (m->done) counter_down(m->done);
    tsim_put(mb->tsim, m);
  }
  mb->last = nullptr;
  tsim_free_string(mb->tsim, mb->name);
  mb->name = nullptr;
}

void mailbox_free(mailbox_p mb) { tsim_free_object(mb, mailbox_cleanup); }

// ---------------------------------------------------------------------------
// Mbox (bounded slot ring)
// ---------------------------------------------------------------------------

void mbox_init(mbox_p mb, tsim_p sim, const char* name, int32_t size) {
  mb->tsim = sim;
  mb->name = name ? tsim_keep_string(sim, name) : nullptr;
  // The ring manages slot numbers only; the caller keeps the data in its own array of the same
  // size. The rule is put = (get + count) mod size: with size 4, get 3 and count 2, the next put
  // goes to slot 1.
  mb->count = 0;
  mb->size = size;
  mb->get = 0;
  mb->put = 0;
  jobq_init(&mb->putq, "putq", SCHED_FCFS_PRI);
  jobq_init(&mb->getq, "getq", SCHED_FCFS_PRI);
}

mbox_p mbox_new(tsim_p sim, const char* name, int32_t size) {
  return tsim_new_object<mbox_s>(sim, "mbox", name,
                                 [&](mbox_p o) { mbox_init(o, sim, name, size); });
}

// Reserves the next slot without blocking and returns its index, or -1 when the ring is full.
int32_t mbox_try_put(mbox_p mb) {
  if (mb->count >= mb->size) return -1;
  int32_t i = mb->put;
  mb->count++;
  // Wraps at the end: with size 4, taking slot 3 moves put back to 0.
  if (++mb->put >= mb->size) mb->put = 0;
  // The getter is only made ready here. It repeats mbox_try_get when it runs, so this call does
  // not need to reserve the message for it.
  tsim_wake_one(&mb->getq);
  return i;
}

// Mirror of mbox_try_put: releases the oldest slot and returns its index, or -1 when the ring is
// empty. The wake-up goes to a job waiting for room.
int32_t mbox_try_get(mbox_p mb) {
  if (mb->count < 1) return -1;
  int32_t i = mb->get;
  mb->count--;
  if (++mb->get >= mb->size) mb->get = 0;
  tsim_wake_one(&mb->putq);
  return i;
}

int32_t mbox_put(mbox_p mb) {
  int32_t i;
  // The attempt is repeated after each wake-up, because another job may have used the free slot
  // before this one ran. The result is -1 if there is no job to block or if mbox_cleanup
  // interrupted the wait.
  while ((i = mbox_try_put(mb)) == -1) {
    if (tsim_active_job == nullptr) return -1;
    if (current_block(&mb->putq, 0) == TSIM_WAIT_INTERRUPTED) return -1;
  }
  return i;
}

int32_t mbox_get(mbox_p mb) {
  int32_t i;
  // Same retry as in mbox_put: a wake-up says that a message arrived, not that it is still there.
  while ((i = mbox_try_get(mb)) == -1) {
    if (tsim_active_job == nullptr) return -1;
    if (current_block(&mb->getq, 0) == TSIM_WAIT_INTERRUPTED) return -1;
  }
  return i;
}

void mbox_cleanup(mbox_p mb) {
  if (mb == nullptr) return;
  if (mb->putq.p_first) {
    tsim_error("mbox putq is not empty");
    // The interrupted result makes the loops in mbox_put and mbox_get return -1 without touching
    // the ring again.
    tsim_release_waiters(&mb->putq, TSIM_WAIT_INTERRUPTED);
  }
  if (mb->getq.p_first) {
    tsim_error("mbox getq is not empty");
    tsim_release_waiters(&mb->getq, TSIM_WAIT_INTERRUPTED);
  }
  tsim_free_string(mb->tsim, mb->name);
  mb->name = nullptr;
}

void mbox_free(mbox_p mb) { tsim_free_object(mb, mbox_cleanup); }

// ---------------------------------------------------------------------------
// Ports
// ---------------------------------------------------------------------------

static void* message_payload(message_p m) { return m + 1; }

// On a synchronous port the clock decides the start and the message's own tick is not used;
// otherwise the message starts at the tick it was sent with.
static Tick port_start_tick(port_p port, message_p m) {
  return port->sync_info.is_synchronous ? synchronous_next_tick(&port->sync_info) : m->tick;
}

// Body of a port worker. It runs the message assigned to it, goes on with messages stalled on the
// same port, and then parks on the simulation-wide queue, from which a send on another port can
// also take it.
static void port_job_body(void*) {
  job_p job = tsim_active_job;
  tsim_p sim = job->sim;
  for (;;) {
    message_p m = job->port_job_message;
    while (m) {
      // The port is read from each message because a reused worker may now serve a different port
      // than before.
      port_p port = m->port;
      port->func(port, message_payload(m));
      // The sender's counter drops only after func has returned, so waiting on it means waiting
      // for the work and not just for delivery.
      if (m->done) {
        counter_down(m->done);
        m->done = nullptr;
      }
      // The record goes back to the heap here, so func and its callers must not keep a pointer to
      // the payload.
      heap_put(&port->heap, m);
      // Taking over a stalled message keeps the worker active, so nActivePortJobs stays the same.
      // It is lowered only when the port has nothing left.
      m = port->first_msg;
      if (m) {
        port->first_msg = m->next;
        if (port->first_msg == nullptr) port->last_msg = nullptr;
        m->next = nullptr;
        job->port_job_message = m;
        Tick start = port_start_tick(port, m);
        // A stalled message may be due later than now; one whose tick has already passed runs at
        // once.
        if (start > sim->now) current_delay_to_tick(start);
      } else {
        port->nActivePortJobs--;
        job->port_job_message = nullptr;
      }
    }
    // port_send_internal stores a new message in port_job_message before this worker runs again,
    // and the outer loop reads it from there.
    current_block(&sim->port_job_queue, 0);
  }
}

static int port_init_internal(port_p port, tsim_p sim, const char* name, port_body_FunctionP func,
                              size_t message_size, uint32_t max) {
  memset(static_cast<void*>(port), 0, sizeof *port);
  sync_info_init(sim, &port->sync_info);
  port->tsim = sim;
  port->func = func;
  port->max = max;
  port->nActivePortJobs = 0;
  // Workers run at the priority of the job that set up the port, or at 1 when it is set up outside
  // a job.
  port->creator_priority = tsim_active_job ? tsim_active_job->job_priority : 1;
  port->first_msg = port->last_msg = nullptr;
  jobq_init(&port->jobs, "port job queue", SCHED_FCFS_PRI);
  // Header and payload form one heap element, which is what lets message_payload simply step past
  // the header.
  heap_init(&port->heap, sim->space, sizeof(message_s) + message_size);
  port->message_size = message_size;
  // This copy comes from strdup and is therefore released with free in port_cleanup, unlike the
  // names kept with tsim_keep_string.
  port->job_name = strdup(name ? name : "port job");
  if (port->job_name == nullptr) {
    tsim_error("can't allocate port");
    return 0;
  }
  port->direct_call_buf = nullptr;
  return 1;
}

int port_limited_init(port_p port, tsim_p sim, port_body_FunctionP func, size_t message_size,
                      uint32_t max) {
  return port_init_internal(port, sim, nullptr, func, message_size, max);
}

int port_unlimited_init(port_p port, tsim_p sim, port_body_FunctionP func, size_t message_size) {
  return port_init_internal(port, sim, nullptr, func, message_size, 0xffffffffu);
}

int port_unlimited_init_with_name(port_p port, tsim_p sim, const char* name,
                                  port_body_FunctionP func, size_t message_size) {
  return port_init_internal(port, sim, name, func, message_size, 0xffffffffu);
}

port_p port_new(tsim_p sim, port_body_FunctionP func, size_t message_size, uint32_t max) {
  return tsim_new_object<port_s>(sim, "port", nullptr, [&](port_p o) {
    return port_limited_init(o, sim, func, message_size, max);
  });
}

port_p port_limited_new(tsim_p sim, port_body_FunctionP func, size_t message_size, uint32_t max) {
  return port_new(sim, func, message_size, max);
}

port_p port_unlimited_new(tsim_p sim, port_body_FunctionP func, size_t message_size) {
  return port_new(sim, func, message_size, 0xffffffffu);
}

void port_synchronous(port_p port, tsim_time_domain_p domain, Tick phase, Tick period) {
  set_synchronous(&port->sync_info, domain, phase, period);
}

// Shared core of the send calls. It allocates a zeroed message, then gives it to a worker if fewer
// than max are active, or else appends it to the stalled list. The caller fills in the payload
// after the return, so it must do that before giving up control to the worker.
static message_p port_send_internal(port_p port, counter_p done, bool dated, Tick tick) {
  tsim_p sim = port->tsim;
  message_p m = static_cast<message_p>(heap_get(&port->heap));
  if (m == nullptr) {
    tsim_error("can't allocate port message");
    return nullptr;
  }
  memset(static_cast<void*>(m), 0, sizeof(message_s) + port->message_size);
  if (dated) {
    // A tick in the past is reported, but the message is still sent with that tick.
    if (tick < sim->now) tsim_error("port_send_at: sending to the past");
    m->tick = tick;
  } else {
    m->tick = sim->now;
  }
  m->done = done;
  m->port = port;
  m->next = nullptr;
  if (port->nActivePortJobs < port->max) {
    Tick start = port_start_tick(port, m);
    job_p worker = nullptr;
    // An idle worker is preferred to a new job. It may have last served another port, hence the
    // priority check.
    if (job_proxy_p p = jobq_pop(&sim->port_job_queue)) {
      worker = p->real_job;
      if (worker->job_priority != port->creator_priority)
        job_set_priority(worker, port->creator_priority);
      // The start tick has to be in place before tsim_schedule, which is given no tick of its own.
      worker->proxy.at = start;
      p->at = start;
      tsim_schedule(p);
    } else {
      worker = job_new(sim, port->job_name, port_job_body, nullptr);
      if (worker == nullptr) {
        tsim_error("port_send can't create job");
        // No worker holds the message yet, so it is returned to the heap, and the caller's counter
        // has not been raised.
        heap_put(&port->heap, m);
        return nullptr;
      }
      job_set_priority(worker, port->creator_priority);
      if (start > sim->now) job_schedule_at(worker, start);
    }
    // Set after scheduling, which works because the worker does not run until the sender gives up
    // control.
    worker->port_job_message = m;
    port->nActivePortJobs++;
  } else {
    // With max workers busy the message waits in sending order until port_job_body finishes one
    // and picks it up.
    if (port->last_msg)
      port->last_msg->next = m;
    else
      port->first_msg = m;
    port->last_msg = m;
  }
  // Raised only once the message is placed, so a failed send leaves the counter as it was and
  // nobody waits for a completion that cannot come.
  if (done) counter_up(done);
  return m;
}

// Returns the zeroed payload for the caller to fill in, or null when the send failed.
void* port_send(port_p port, counter_p done) {
  message_p m = port_send_internal(port, done, false, 0);
  return m ? message_payload(m) : nullptr;
}

void* port_send_at(port_p port, counter_p done, Tick tick) {
  message_p m = port_send_internal(port, done, true, tick);
  return m ? message_payload(m) : nullptr;
}

void port_send_ptr_at(port_p port, counter_p done, void* value, Tick tick) {
  message_p m = port_send_internal(port, done, true, tick);
  // The pointer value itself is copied, not what it points to, and only if the payload has room
  // for a pointer.
  if (m && port->message_size >= sizeof(void*)) memcpy(message_payload(m), &value, sizeof value);
}

void port_send_ptr(port_p port, counter_p done, void* value) {
  // In direct mode func runs at once in the sender's context, without message or worker. It must
  // not let simulated time pass, which is checked by comparing now before and after the call.
  if (port->direct_call_buf) {
    tsim_p sim = port->tsim;
    Tick before = sim->now;
    memcpy(port->direct_call_buf, &value, sizeof value);
    port->func(port, port->direct_call_buf);
    if (sim->now != before) tsim_error("Port: delayed direct call");
    return;
  }
  message_p m = port_send_internal(port, done, false, 0);
  if (m && port->message_size >= sizeof(void*)) memcpy(message_payload(m), &value, sizeof value);
}

// Switches port_send_ptr to direct calls. One message is taken from the heap for good and its
// payload serves as the argument buffer of every direct call. Calling it again changes nothing; a
// payload too small for a pointer is refused.
int port_set_direct_call(port_p port) {
  if (port->direct_call_buf) return 1;
  if (port->message_size < sizeof(void*)) {
    tsim_error("can't allocate port message");
    return 0;
  }
  message_p m = static_cast<message_p>(heap_get(&port->heap));
  if (m == nullptr) {
    tsim_error("can't allocate port message");
    return 0;
  }
  memset(static_cast<void*>(m), 0, sizeof(message_s) + port->message_size);
  m->port = port;
  port->direct_call_buf = message_payload(m);
  return 1;
}

void port_cleanup(port_p port) {
  if (port == nullptr) return;
  // Messages still pending are dropped; their senders' counters are released.
  while (message_p m = port->first_msg) {
    port->first_msg = m->next;
    // A sender may be waiting for this message to complete, so its counter is lowered even though
    // func never ran.
    if (m->done) counter_down(m->done);
    heap_put(&port->heap, m);
  }
  port->last_msg = nullptr;
  if (port->direct_call_buf) {
    // The stored pointer is the payload; stepping back one header gives the element that came from
    // the heap.
    heap_put(&port->heap, static_cast<message_p>(port->direct_call_buf) - 1);
    port->direct_call_buf = nullptr;
  }
  // Comes after the pending messages and the direct-call buffer have been returned to this heap.
  heap_cleanup(&port->heap);
  while (job_proxy_p p = jobq_pop(&port->jobs)) job_free(p->real_job);
  free(port->job_name);
  port->job_name = nullptr;
}

void port_free(port_p port) { tsim_free_object(port, port_cleanup); }

// ---------------------------------------------------------------------------
// Laters
// ---------------------------------------------------------------------------

namespace {
// Payload of a later's port message, and also the record a cancel handle points to. The record is
// recycled with the message, so the serial is needed to tell one call from the next.
struct later_payload {
  later_FunctionP func;
  void* arg;
  Tick ticks;
  uint64_t cancelled;
  uint64_t serial;  // identifies the pending call; 0 once it has run
};
// Shared by all laters and incremented before use, so the first call gets 1 and 0 stays free to
// mean no call.
uint64_t later_serial = 0;

void later_body(port_p, void* payload) {
  later_payload* p = static_cast<later_payload*>(payload);
  // The delay passes inside the worker, and the cancelled flag is read only afterwards. A cancel
  // made during the delay is therefore still seen.
  current_delay_ticks(p->ticks);
  if (!p->cancelled) p->func(p->arg);
  p->serial = 0;
}
}  // namespace

int later_init(later_p later, tsim_p sim, const char* name) {
  // The port has no worker limit, because each pending call occupies a worker for its whole delay;
  // with a limit, a long delay would hold up shorter ones.
  return port_unlimited_init_with_name(&later->port, sim, name, later_body, sizeof(later_payload));
}

later_p later_new(tsim_p sim, const char* name) {
  return tsim_new_object<later_s>(sim, "later", nullptr,
                                  [&](later_p o) { return later_init(o, sim, name); });
}

later_handle_t later_call_ticks(later_p later, later_FunctionP func, void* arg, Tick ticks) {
  later_handle_t h = {nullptr, 0};
  // The payload can be filled in after the send because the worker has not run yet. If the send
  // fails, the empty handle is returned and later_cancel refuses it.
  later_payload* p = static_cast<later_payload*>(port_send(&later->port, nullptr));
  if (p == nullptr) return h;
  p->func = func;
  p->arg = arg;
  p->ticks = ticks;
  p->cancelled = 0;
  p->serial = ++later_serial;
  h.payload = p;
  h.serial = p->serial;
  return h;
}

int later_cancel(later_handle_t handle) {
  // Only a call that is still pending can be cancelled: a record that has
  // fired (and may since carry another call) no longer matches the handle.
  later_payload* p = static_cast<later_payload*>(handle.payload);
  if (p == nullptr || handle.serial == 0 || p->serial != handle.serial) return 0;
  // The worker is not stopped. It sits out its delay and then skips the function.
  p->cancelled = 1;
  return 1;
}

void later_cleanup(later_p later) {
  if (later) port_cleanup(&later->port);
}

void later_free(later_p later) {
  if (later == nullptr) return;
  // The simulation pointer is kept in a local before the cleanup, as it is needed to give the
  // memory back.
  tsim_p sim = later->port.tsim;
  later_cleanup(later);
  tsim_put(sim, later);
}

// ---------------------------------------------------------------------------
// Storage
// ---------------------------------------------------------------------------

static int storage_sync_try(job_p job, void* object) {
  // Tries to serve one waiting job on a clocked storage: returns 1 after taking its units, or 0
  // when too few are available and nothing was changed.
  storage_p st = static_cast<storage_p>(object);
  if (job->storage_needed > st->available) return 0;
  st->available -= job->storage_needed;
  return 1;
}

// Clocked storage is granted through the queue head. The attempt is requested if the next clock
// tick is the current one or if the head's request already fits; otherwise it is left to a later
// deallocation or arrival.
static void storage_sync_release(storage_p st) {
  job_proxy_p head = st->waiting.p_first;
  if (head == nullptr) return;
  Tick next = synchronous_next_tick(&st->sync_info);
  if (next == st->tsim->now || head->real_job->storage_needed <= st->available)
    sync_schedule_proxy_for_head(&st->waiting, next, storage_sync_try, st);
}

void storage_init(storage_p st, tsim_p sim, uint32_t capacity, const char* name) {
  sync_info_init(sim, &st->sync_info);
  st->tsim = sim;
  st->name = name ? tsim_keep_string(sim, name) : nullptr;
  jobq_init(&st->waiting, "storage queue", SCHED_FCFS_PRI);
  st->available = capacity;
  st->capacity = capacity;
}

storage_p storage_new(tsim_p sim, uint32_t capacity, const char* name) {
  return tsim_new_object<storage_s>(sim, "storage", nullptr,
                                    [&](storage_p o) { storage_init(o, sim, capacity, name); });
}

// Takes n units or waits for them. A request that can be met at once returns 0; other results are
// the awakened value set while waiting, the timeout code or the interrupted code.
static Awakened_Result_t storage_allocate_internal(storage_p st, uint32_t n, bool timed,
                                                   Tick timeout, job_priority_t priority) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    // Outside a job there is nothing to block, so the request succeeds only if it can be met on
    // the spot.
    if (!st->sync_info.is_synchronous && n <= st->available) {
      st->available -= n;
      return 0;
    }
    tsim_error("storage %s: allocation would wait without a running job", st->name ? st->name : "");
    return TSIM_STORAGE_TIMEOUT;
  }
  // Must be set before the job is queued, since storage_deallocate and storage_sync_try read the
  // wanted amount from here.
  job->storage_needed = n;
  job_proxy_p head = st->waiting.p_first;
  // A new request passes the waiters only if the head's priority value is not above its own. With
  // 4 units free and a head at priority 5 that needs 8, a request for 2 at priority 5 goes ahead,
  // but one at priority 4 must queue.
  if (!st->sync_info.is_synchronous && n <= st->available &&
      (head == nullptr || head->proxy_priority <= job->job_priority)) {
    st->available -= n;
    return 0;
  }
  tsim_p sim = job->sim;
  job_waitq_add(&job->proxy, &st->waiting, JOB_BLOCKED, timed ? TSIM_EVENT_OCCURRED : 0);
  // TSIM_MAX_TICK means no time limit, so no timeout entry is made for it.
  if (timed && timeout != TSIM_MAX_TICK)
    job_readyq_add_timeout(&job->proxy, add_ticks(sim->now, timeout), priority, TSIM_WAIT_TIMEOUT);
  // Called after joining the queue, because this job may itself be the head to be served at the
  // next clock tick.
  if (st->sync_info.is_synchronous) storage_sync_release(st);
  tsim_dispatch(sim);
  Awakened_Result_t r = job->proxy.awakened_result;
  if (r == TSIM_STORAGE_INTERRUPTED) return r;  // the storage is gone
  // This job has left the queue, so the new head gets its own chance of being served.
  if (st->sync_info.is_synchronous) storage_sync_release(st);
  return r;
}

Awakened_Result_t storage_allocate(storage_p st, uint32_t n) {
  return storage_allocate_internal(st, n, false, 0, 0);
}

Awakened_Result_t storage_allocate_wait_priority(storage_p st, uint32_t n, Tick timeout,
                                                 job_priority_t priority) {
  return storage_allocate_internal(st, n, true, timeout, priority);
}

Awakened_Result_t storage_allocate_wait(storage_p st, uint32_t n, Tick timeout) {
  return storage_allocate_internal(st, n, true, timeout, tsim_default_wait_priority());
}

// Returns n units and serves waiters that share the head's priority, skipping those whose request
// is too large. With 6 units free and requests of 8, 4 and 2, the first stays queued, the second
// leaves 2 units and the third takes them, which ends the loop.
void storage_deallocate(storage_p st, uint32_t n) {
  st->available += n;
  if (st->sync_info.is_synchronous) {
    storage_sync_release(st);
    return;
  }
  job_proxy_p p = st->waiting.p_first;
  if (p == nullptr) return;
  job_priority_t priority = p->proxy_priority;
  while (p && p->proxy_priority == priority && st->available > 0) {
    // The successor is read first, because unlinking and scheduling change the proxy's links.
    job_proxy_p next = p->next;
    job_p job = p->real_job;
    if (job->storage_needed <= st->available) {
      jobq_unlink(p);
      st->available -= job->storage_needed;
      tsim_schedule(p);
    }
    p = next;
  }
}

void storage_synchronous(storage_p st, tsim_time_domain_p domain, Tick phase, Tick period) {
  set_synchronous(&st->sync_info, domain, phase, period);
}

uint32_t storage_available(storage_p st) { return st->available; }
uint32_t storage_get_capacity(storage_p st) { return st->capacity; }
int storage_wait_count(storage_p st) { return jobq_count(&st->waiting); }

void storage_cleanup(storage_p st) {
  if (st == nullptr) return;
  if (st->waiting.p_first) {
    report_waiters(&st->waiting, "storage", st->name);
    tsim_release_waiters(&st->waiting, TSIM_STORAGE_INTERRUPTED);
  }
  // The proxy is embedded in the storage, so it must leave its queue before the storage's memory
  // goes away.
  if (st->sync_info.s_proxy.que) jobq_unlink(&st->sync_info.s_proxy);
  tsim_free_string(st->tsim, st->name);
  st->name = nullptr;
}

void storage_free(storage_p st) { tsim_free_object(st, storage_cleanup); }

// ---------------------------------------------------------------------------
// Facility
// ---------------------------------------------------------------------------

static int facility_sync_try(job_p, void* object) {
  // Only the count is taken here. The server id is chosen later by the woken job itself, in
  // facility_acquire.
  facility_p f = static_cast<facility_p>(object);
  if (f->free_servers == 0) return 0;
  f->free_servers--;
  return 1;
}

// Works like storage_sync_release, with a free server in place of a request that fits.
static void facility_sync_release(facility_p f) {
  if (f->waiting.p_first == nullptr) return;
  Tick next = synchronous_next_tick(&f->sync_info);
  if (next == f->tsim->now || f->free_servers > 0)
    sync_schedule_proxy_for_head(&f->waiting, next, facility_sync_try, f);
}

// Sets up a facility with the given number of servers. 0xffffffff means unlimited; neither that
// nor zero servers gets a table. Returns 0 when the table cannot be allocated.
int facility_init(facility_p f, tsim_p sim, uint32_t servers, const char* name) {
  sync_info_init(sim, &f->sync_info);
  f->tsim = sim;
  f->server_table = nullptr;
  if (servers != 0xffffffffu && servers > 0) {
    f->server_table = static_cast<uint32_t*>(tsim_get(sim, sizeof(uint32_t) * servers));
    if (f->server_table == nullptr) {
      tsim_error("can't allocate facility");
      return 0;
    }
    for (uint32_t i = 0; i < servers; i++) f->server_table[i] = FACILITY_SERVER_FREE;
  }
  f->name = name ? tsim_keep_string(sim, name) : nullptr;
  f->servers = servers;
  f->free_servers = servers;
  f->completions = 0;
  jobq_init(&f->waiting, "facility queue", SCHED_FCFS_PRI);
  return 1;
}

facility_p facility_new(tsim_p sim, uint32_t servers, const char* name) {
  return tsim_new_object<facility_s>(
      sim, "facility", nullptr, [&](facility_p o) { return facility_init(o, sim, servers, name); });
}

// Gives the running job a server id; free_servers must already have been lowered for it. With a
// limit, the first free table entry is marked with the job's number. Without one, the id is the
// busy count less one: after the second entry, 2 - 1 gives 1.
static int facility_allocate_server_id(facility_p f) {
  if (f->servers != 0xffffffffu) {
    uint32_t who = (uint32_t)current_job_number();
    for (uint32_t i = 0; i < f->servers; i++) {
      if (f->server_table[i] == FACILITY_SERVER_FREE) {
        f->server_table[i] = who;
        return (int)i;
      }
    }
    tsim_error("Facility %s entered but no free server id.  Expect previous messages.",
               f->name ? f->name : "");
    return -1;
  }
  return (int)(f->servers - f->free_servers) - 1;
}

static int facility_acquire(facility_p f, bool timed, Tick timeout, job_priority_t priority) {
  // While jobs are queued, facility_release passes a server straight on without raising
  // free_servers, so a released server does not become visible here ahead of them.
  if (!f->sync_info.is_synchronous && f->free_servers > 0) {
    f->free_servers--;
    return facility_allocate_server_id(f);
  }
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("facility %s: entry would wait without a running job", f->name ? f->name : "");
    return TSIM_FACILITY_TIMEOUT;
  }
  tsim_p sim = job->sim;
  job_waitq_add(&job->proxy, &f->waiting, JOB_BLOCKED, TSIM_EVENT_OCCURRED);
  // As with storage, TSIM_MAX_TICK means waiting without a limit.
  if (timed && timeout != TSIM_MAX_TICK)
    job_readyq_add_timeout(&job->proxy, add_ticks(sim->now, timeout), priority, TSIM_WAIT_TIMEOUT);
  if (f->sync_info.is_synchronous) facility_sync_release(f);
  tsim_dispatch(sim);
  Awakened_Result_t r = job->proxy.awakened_result;
  if (r == TSIM_FACILITY_INTERRUPTED) return TSIM_FACILITY_INTERRUPTED;  // the facility is gone
  // Done even after a timeout, because this job's departure from the queue may have put another
  // job at its head.
  if (f->sync_info.is_synchronous) facility_sync_release(f);
  if (r == TSIM_WAIT_TIMEOUT) return TSIM_FACILITY_TIMEOUT;
  // A job woken normally already has a server counted for it, by facility_release or
  // facility_sync_try, so only the id is still missing.
  return facility_allocate_server_id(f);
}

int facility_enter(facility_p f) { return facility_acquire(f, false, 0, 0); }

int facility_wait_priority(facility_p f, Tick timeout, job_priority_t priority) {
  return facility_acquire(f, true, timeout, priority);
}

int facility_wait(facility_p f, Tick timeout) {
  return facility_acquire(f, true, timeout, tsim_default_wait_priority());
}

static void facility_release(facility_p f) {
  f->completions++;
  if (f->sync_info.is_synchronous) {
    f->free_servers++;
    facility_sync_release(f);
    return;
  }
  // Waking a waiter transfers the server to it, so the free count must not rise as well; otherwise
  // the same server would be given out twice.
  if (f->waiting.p_first)
    tsim_wake_one(&f->waiting);
  else
    f->free_servers++;
}

// Releases a server held by the running job and returns 0 if it holds none. With several, the one
// with the highest id goes first.
int facility_leave(facility_p f) {
  if (f->servers != 0xffffffffu) {
    uint32_t who = (uint32_t)current_job_number();
    // i is one more than the index being looked at, so 0 can mean not found: a match in entry 2
    // stops the loop at i = 3.
    uint32_t i = f->servers;
    while (i > 0 && f->server_table[i - 1] != who) i--;
    if (i == 0) return 0;
    f->server_table[i - 1] = FACILITY_SERVER_FREE;
  }
  facility_release(f);
  return 1;
}

// Releases a server by id, whichever job holds it. An id out of range or already free returns 0
// and changes nothing; on an unlimited facility the id is not looked at.
int facility_leave_server(facility_p f, int id) {
  if (f->servers != 0xffffffffu) {
    if (id < 0 || (uint32_t)id >= f->servers) {
      tsim_error("facility %s: server id %d out of range (%u)", f->name ? f->name : "", id,
                 f->servers);
      return 0;
    }
    if (f->server_table[id] == FACILITY_SERVER_FREE) return 0;
    f->server_table[id] = FACILITY_SERVER_FREE;
  }
  facility_release(f);
  return 1;
}

void facility_set_infinte_servers(facility_p f) {
  // Saved first so that servers in use stay counted: 4 servers with 1 free give 3 busy, and
  // free_servers becomes 0xfffffffc, which still yields 3.
  uint32_t busy = f->servers - f->free_servers;
  if (f->server_table) tsim_put(f->tsim, f->server_table);
  f->server_table = nullptr;
  f->servers = 0xffffffffu;
  f->free_servers = 0xffffffffu - busy;
}

void facility_synchronous(facility_p f, tsim_time_domain_p domain, Tick phase, Tick period) {
  set_synchronous(&f->sync_info, domain, phase, period);
}

int facility_is_synchronous(facility_p f) { return f->sync_info.is_synchronous; }
int facility_wait_count(facility_p f) { return jobq_count(&f->waiting); }
uint32_t facility_busy_count(facility_p f) { return f->servers - f->free_servers; }
uint32_t facility_num_servers(facility_p f) { return f->servers; }
uint32_t facility_completions(facility_p f) { return f->completions; }
const char* facility_get_name(facility_p f) { return f->name ? f->name : ""; }

void facility_cleanup(facility_p f) {
  if (f == nullptr) return;
  if (f->waiting.p_first) {
    tsim_error("facility %s has blocked jobs", f->name ? f->name : "");
    while (job_proxy_p p = jobq_pop(&f->waiting)) {
      tsim_error("  job on facility %s", job_name(p->real_job));
      // With this result facility_acquire returns at once and does not read the facility again.
      p->awakened_result = TSIM_FACILITY_INTERRUPTED;
      tsim_schedule(p);
    }
  }
  if (f->sync_info.s_proxy.que) jobq_unlink(&f->sync_info.s_proxy);
  if (f->server_table) tsim_put(f->tsim, f->server_table);
  f->server_table = nullptr;
  tsim_free_string(f->tsim, f->name);
  f->name = nullptr;
}

void facility_free(facility_p f) { tsim_free_object(f, facility_cleanup); }

// ---------------------------------------------------------------------------
// Arbiter
// ---------------------------------------------------------------------------

static void arbiter_body(void* arg) {
  arbiter_p arb = static_cast<arbiter_p>(arg);
  // func is called as long as entries are pending, so it has to remove entries with arbiter_delete
  // or let time pass. With none left, the job blocks until arbiter_send wakes it.
  for (;;) {
    while (arb->pending) arb->func(arb, arb->arg);
    current_block(&arb->waiting, 0);
  }
}

int arbiter_init(arbiter_p arb, tsim_p sim, arbiter_FunctionP func, size_t slot_size,
                 uint32_t slots, void* arg) {
  // Clearing everything first lets arbiter_cleanup run after a failure halfway, since the pointers
  // not yet set are null.
  memset(static_cast<void*>(arb), 0, sizeof *arb);
  arb->tsim = sim;
  arb->func = func;
  arb->nslots = slots;
  arb->arg = arg;
  arb->pending = 0;
  jobq_init(&arb->waiting, "arbiter-queue", SCHED_FCFS_PRI);
  if (slots) {
    arb->slots = static_cast<arbiter_slot_s*>(tsim_get(sim, sizeof(arbiter_slot_s) * slots));
    size_t block = slot_size * slots;
    // With a slot size of zero there is no data block, and a null pointer is then not an error.
    arb->data_block = block ? tsim_get(sim, block) : nullptr;
    if (arb->slots == nullptr || (block && arb->data_block == nullptr)) {
      tsim_error("can't allocate arbiter");
      arbiter_cleanup(arb);
      return 0;
    }
    if (block) memset(arb->data_block, 0, block);
    for (uint32_t i = 0; i < slots; i++) {
      arb->slots[i].busy = 0;
      // The slots share one block: with 16-byte slots, slot 3 begins at byte 48.
      arb->slots[i].data = static_cast<char*>(arb->data_block) + i * slot_size;
    }
  }
  // Created last, so the job finds its slots ready when it starts.
  arb->job = job_new(sim, "arbiter", arbiter_body, arb);
  if (arb->job == nullptr) {
    tsim_error("can't allocate arbiter");
    arbiter_cleanup(arb);
    return 0;
  }
  return 1;
}

arbiter_p arbiter_new(tsim_p sim, arbiter_FunctionP func, size_t slot_size, uint32_t slots,
                      void* arg) {
  return tsim_new_object<arbiter_s>(sim, "arbiter", nullptr, [&](arbiter_p o) {
    return arbiter_init(o, sim, func, slot_size, slots, arg);
  });
}

// Claims slot i and returns its data area for the caller to fill in before it gives up control to
// the arbiter job. An index out of range or a slot still busy is reported and gives null.
void* arbiter_send(arbiter_p arb, uint32_t i) {
  if (i >= arb->nslots) {
    tsim_error(" %s ", "arbiter_send: index out of bound");
    return nullptr;
  }
  if (arb->slots[i].busy) {
    tsim_error(" %s ", "arbiter_send: destination busy");
    return nullptr;
  }
  arb->slots[i].busy = 1;
  arb->pending++;
  tsim_wake_one(&arb->waiting);
  return arb->slots[i].data;
}

// Returns the data of a busy slot, or null for an idle one, so func can scan the indices to find
// its candidates.
void* arbiter_index(arbiter_p arb, uint32_t i) {
  if (i >= arb->nslots) {
    tsim_error(" %s ", "arbiter_index: index out of bound");
    return nullptr;
  }
  return arb->slots[i].busy ? arb->slots[i].data : nullptr;
}

void arbiter_delete(arbiter_p arb, uint32_t i) {
  if (i >= arb->nslots) {
    tsim_error(" %s ", "arbiter_delete: index out of bound");
    return;
  }
  // Deleting an idle slot does nothing, which keeps pending equal to the number of busy slots.
  if (!arb->slots[i].busy) return;
  arb->slots[i].busy = 0;
  if (arb->pending) arb->pending--;
}

uint32_t arbiter_count(arbiter_p arb) { return arb->pending; }

void arbiter_cleanup(arbiter_p arb) {
  if (arb == nullptr) return;
  // The job goes first, since its body uses the slots released below. Each pointer is cleared
  // after release, so a second call finds nothing to free.
  if (arb->job) job_free(arb->job);
  arb->job = nullptr;
  if (arb->data_block) tsim_put(arb->tsim, arb->data_block);
  arb->data_block = nullptr;
  if (arb->slots) tsim_put(arb->tsim, arb->slots);
  arb->slots = nullptr;
  arb->nslots = 0;
  arb->pending = 0;
}

void arbiter_free(arbiter_p arb) { tsim_free_object(arb, arbiter_cleanup); }

// ---------------------------------------------------------------------------
// Tag counter
// ---------------------------------------------------------------------------

static void tagcount_expire(tagcount_p tc) {
  // Applies releases lazily: each public operation calls this before it looks at the count. The
  // list is ordered by tick, so the first future entry ends the walk. At tick 10, entries of 2 at
  // tick 5, 1 at tick 10 and 4 at tick 12 add 3 and leave the last one.
  Tick now = tc->tsim->now;
  while (tagcount_release_p r = tc->first) {
    if (r->tick > now) break;
    tc->first = r->next;
    tc->count += r->amount;
    // Spent records are kept for tagcount_release_at to use again.
    r->next = tc->free_releases;
    tc->free_releases = r;
  }
  if (tc->first == nullptr) tc->last = nullptr;
}

// Makes the allocating job due at `tick` (never for the running job itself).
static void tagcount_wake_allocator(tagcount_p tc, Tick tick) {
  job_p a = tc->allocating;
  if (a && a != tsim_active_job) job_schedule_to(a, tick);
}

void tagcount_init(tagcount_p tc, tsim_p sim, const char* name, uint32_t max) {
  tc->tsim = sim;
  tc->name = name ? tsim_keep_string(sim, name) : nullptr;
  tc->max = max;
  // All tags are available at the start.
  tc->count = max;
  jobq_init(&tc->waiting, "tagcount queue", SCHED_FCFS_PRI);
  tc->allocating = nullptr;
  tc->first = tc->last = nullptr;
  tc->free_releases = nullptr;
}

tagcount_p tagcount_new(tsim_p sim, const char* name, uint32_t max) {
  return tsim_new_object<tagcount_s>(sim, "tagcount", nullptr,
                                     [&](tagcount_p o) { tagcount_init(o, sim, name, max); });
}

static void tagcount_wait_alloc(tagcount_p tc, uint32_t n) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("tagcount %s: allocation would wait without a running job",
               tc->name ? tc->name : "");
    return;
  }
  // One job at a time holds the allocating role and the others queue behind it, so a large request
  // is not starved by smaller ones that arrive later.
  while (tc->allocating && tc->allocating != job)
    if (current_block(&tc->waiting, 0) == TSIM_WAIT_INTERRUPTED) return;  // the counter is gone
  tc->allocating = job;
  if (n) {
    // The count is checked again after every wake-up, because one release may not cover the whole
    // request.
    for (;;) {
      tagcount_expire(tc);
      if (tc->count >= n) {
        tc->count -= n;
        break;
      }
      // With a release pending the job sleeps until that tick. With none it stops itself, and
      // tagcount_wake_allocator must schedule it when tags come back.
      if (tc->first)
        current_delay_to_tick(tc->first->tick);
      else
        counter_stop(&job->job_counter);
    }
  }
  // The role is given up before the next waiter is scheduled, as that job tests it when it
  // resumes.
  tc->allocating = nullptr;
  if (job_proxy_p p = jobq_pop(&tc->waiting)) {
    // The next job is due at the earliest pending release, or now if none is pending.
    p->at = tc->first ? tc->first->tick : tc->tsim->now;
    tsim_schedule(p);
  }
}

void tagcount_alloc(tagcount_p tc, uint32_t n) {
  tagcount_expire(tc);
  // Enough tags are not sufficient by themselves: while another job is allocating, a newcomer must
  // wait its turn and cannot take tags that job is collecting.
  if (tc->allocating == nullptr && tc->count >= n) {
    tc->count -= n;
    return;
  }
  tagcount_wait_alloc(tc, n);
}

void tagcount_release_immd(tagcount_p tc, uint32_t n) {
  tagcount_expire(tc);
  tc->count += n;
  // The allocating job may be asleep until a later release tick or stopped altogether, so it is
  // made due now to look at the new count.
  tagcount_wake_allocator(tc, tc->tsim->now);
}

void tagcount_release_at(tagcount_p tc, uint32_t n, Tick tick) {
  tagcount_expire(tc);
  if (tick <= tc->tsim->now) {
    tagcount_release_immd(tc, n);
    return;
  }
  tagcount_release_p prev = nullptr;
  tagcount_release_p r = tc->first;
  // Finds the first entry not earlier than tick, which keeps the list sorted: with entries at 5
  // and 9, a release at 7 goes between them.
  while (r && r->tick < tick) {
    prev = r;
    r = r->next;
  }
  // Releases at the same tick share one record. The allocating job needs no new wake-up, since
  // that tick is already in the list.
  if (r && r->tick == tick) {
    r->amount += n;
    return;
  }
  tagcount_release_p nr = tc->free_releases;
  if (nr) {
    tc->free_releases = nr->next;
  } else {
    nr = static_cast<tagcount_release_p>(tsim_get(tc->tsim, sizeof(tagcount_release_s)));
    if (nr == nullptr) {
      tsim_error("can't allocate tagcount");
      return;
    }
  }
  nr->tick = tick;
  nr->amount = n;
  nr->next = r;
  if (prev)
    prev->next = nr;
  else
    tc->first = nr;
  if (r == nullptr) tc->last = nr;
  // The allocating job sleeps until the first entry, so it needs rescheduling only when the new
  // record has become the first.
  if (tc->first == nr) tagcount_wake_allocator(tc, tick);
}

void tagcount_release(tagcount_p tc, uint32_t n, Tick delay) {
  if (delay == 0) {
    tagcount_release_immd(tc, n);
    return;
  }
  tagcount_release_at(tc, n, add_ticks(tc->tsim->now, delay));
}

// Waits until n tags could be allocated but does not keep them: what tagcount_wait_alloc took is
// released again immediately.
void tagcount_sync(tagcount_p tc, uint32_t n) {
  tagcount_expire(tc);
  if (tc->allocating == nullptr && tc->count >= n) return;
  tagcount_wait_alloc(tc, n);
  tagcount_release_immd(tc, n);
}

// Takes n tags only if that needs no waiting. Returns n on success and 0 otherwise, so a request
// for 0 tags returns 0 in either case.
uint32_t tagcount_try(tagcount_p tc, uint32_t n) {
  tagcount_expire(tc);
  if (tc->allocating || tc->count < n) return 0;
  tc->count -= n;
  return n;
}

uint32_t tagcount_peek(tagcount_p tc) {
  tagcount_expire(tc);
  return tc->count;
}

int tagcount_is_empty(tagcount_p tc) { return tagcount_peek(tc) == 0; }
int tagcount_is_full(tagcount_p tc) { return tagcount_peek(tc) == tc->max; }

// Tags with a scheduled release no longer count as used: with max 8, count 3 and 2 pending, the
// result is 3.
uint32_t tagcount_used(tagcount_p tc) {
  tagcount_expire(tc);
  uint32_t pending = 0;
  for (tagcount_release_p r = tc->first; r; r = r->next) pending += r->amount;
  return tc->max - (tc->count + pending);
}

Tick tagcount_peek_next_available_tick(tagcount_p tc) {
  tagcount_expire(tc);
  // 0 means that no release is scheduled, not that tags are available at tick 0.
  return tc->first ? tc->first->tick : 0;
}

void tagcount_schedule_waiter(tagcount_p tc, job_p job) {
  tagcount_expire(tc);
  if (job == nullptr || job == tsim_active_job) return;
  // Makes the job due now if any tag is free, or else at the next release. With neither, the job
  // is left as it is.
  if (tc->count)
    job_schedule_to(job, tc->tsim->now);
  else if (tc->first)
    job_schedule_to(job, tc->first->tick);
}

void tagcount_cleanup(tagcount_p tc) {
  if (tc == nullptr) return;
  if (tc->waiting.p_first) {
    report_waiters(&tc->waiting, "tagcount", tc->name);
    // With this result tagcount_wait_alloc returns without touching the counter again.
    tsim_release_waiters(&tc->waiting, TSIM_WAIT_INTERRUPTED);
  }
  for (tagcount_release_p* list : {&tc->first, &tc->free_releases}) {
    while (tagcount_release_p r = *list) {
      *list = r->next;
      tsim_put(tc->tsim, r);
    }
  }
  tc->last = nullptr;
  tsim_free_string(tc->tsim, tc->name);
  tc->name = nullptr;
}

void tagcount_free(tagcount_p tc) { tsim_free_object(tc, tagcount_cleanup); }

// ---------------------------------------------------------------------------
// Pack
// ---------------------------------------------------------------------------

static void pack_worker(void* arg) {
  pack_p p = static_cast<pack_p>(arg);
  // A worker counts as active from its first run, not from its creation, so actual can lag behind
  // created.
  p->actual++;
  for (;;) {
    // Asked before each round, so a worker above the target parks between calls of func and is not
    // cut off inside one.
    pack_next(p);
    p->func(p);
  }
}

void pack_init(pack_p p, tsim_p sim, pack_FunctionP func, void* data, uint32_t priority) {
  p->tsim = sim;
  p->func = func;
  p->target = 0;
  p->actual = 0;
  p->data = data;
  p->priority = priority;
  jobq_init(&p->waiting, "pack queue", SCHED_FCFS_PRI);
  p->created = 0;
  p->workers = nullptr;
}

pack_p pack_new(tsim_p sim, pack_FunctionP func, void* data, uint32_t priority) {
  return tsim_new_object<pack_s>(sim, "pack", nullptr,
                                 [&](pack_p o) { pack_init(o, sim, func, data, priority); });
}

// Raising the target first wakes parked workers and then creates jobs beyond those ever created.
// Going from 2 to 5 with 4 created wakes at most 3 and adds 1 job. Lowering it only stores the
// number; surplus workers park at their next pack_next.
void pack_set_target(pack_p p, uint32_t n) {
  if (n > p->target) {
    uint32_t diff = n - p->target;
    for (uint32_t i = 0; i < diff && p->waiting.p_first; i++) tsim_wake_one(&p->waiting);
    if (n > p->created) {
      job_p* workers = static_cast<job_p*>(tsim_get(p->tsim, sizeof(job_p) * n));
      if (workers == nullptr) {
        tsim_error("can't allocate pack");
      } else {
        if (p->workers) {
          // The array must hold all n workers, so the old entries move over before the old array
          // is released.
          memcpy(workers, p->workers, sizeof(job_p) * p->created);
          tsim_put(p->tsim, p->workers);
        }
        p->workers = workers;
        while (p->created < n) {
          job_p w = job_new_exec(p->tsim, "pack job", nullptr, pack_worker, p);
          // On failure created still equals the number of valid entries, which is what
          // pack_cleanup relies on.
          if (w == nullptr) break;
          job_set_priority(w, (job_priority_t)p->priority);
          p->workers[p->created++] = w;
        }
      }
    }
  }
  p->target = n;
}

// Parks the calling worker while more workers are active than wanted. A parked worker is not
// counted in actual, and it tests the target again after waking, so it may park once more. The
// return value is always 1.
int pack_next(pack_p p) {
  while (p->actual > p->target) {
    p->actual--;
    current_block(&p->waiting, 0);
    p->actual++;
  }
  return 1;
}

uint32_t pack_get_target(pack_p p) { return p->target; }
uint32_t pack_get_actual(pack_p p) { return p->actual; }
void* pack_get_data(pack_p p) { return p->data; }

void pack_cleanup(pack_p p) {
  if (p == nullptr) return;
  // Every worker is released, waiting or not, so none is left serving a dead pack.
  for (uint32_t i = 0; i < p->created; i++)
    if (p->workers[i] != tsim_active_job) job_free(p->workers[i]);
  if (p->workers) tsim_put(p->tsim, p->workers);
  p->workers = nullptr;
  p->created = 0;
  p->actual = 0;
  p->target = 0;
}

void pack_free(pack_p p) { tsim_free_object(p, pack_cleanup); }

// ---------------------------------------------------------------------------
// Aval (a value published by generation)
// ---------------------------------------------------------------------------

namespace {
// Heaps for avals and reader records, one pair for each simulation, created and torn down by the
// module hooks below.
struct aval_pools {
  heap_s avals;
  heap_s readers;
};

void* aval_tsim_init(module_p, tsim_p sim, void* memory) {
  aval_pools* pools = static_cast<aval_pools*>(memory);
  if (pools == nullptr) return nullptr;
  heap_init(&pools->avals, sim->space, sizeof(aval_s));
  heap_init(&pools->readers, sim->space, sizeof(aval_reader_s));
  return pools;
}

void aval_tsim_exit(module_p, tsim_p, void* data) {
  aval_pools* pools = static_cast<aval_pools*>(data);
  heap_cleanup(&pools->avals);
  heap_cleanup(&pools->readers);
}

module_s aval_module = {-1,     sizeof(aval_pools), aval_tsim_init, aval_tsim_exit, 0, nullptr,
                        nullptr};

aval_pools* aval_pools_for(tsim_p sim) {
  return static_cast<aval_pools*>(module_for_tsim(&aval_module, sim));
}
}  // namespace

void aval_init(aval_p a, tsim_p sim, void* data, size_t size) {
  a->tsim = sim;
  a->word = 0;
  // Just the pointer is stored, so the caller's buffer must outlive the aval; its content is read
  // at the time of each copy.
  a->data = data;
  a->size = size;
  a->wanted = 0;
  a->set = 0;
  a->first = a->last = nullptr;
}

aval_p aval_new(tsim_p sim, void* data, size_t size) {
  aval_pools* pools = aval_pools_for(sim);
  if (pools == nullptr) {
    tsim_error("can't get per tsim data for aval");
    return nullptr;
  }
  aval_p a = static_cast<aval_p>(heap_get(&pools->avals));
  if (a == nullptr) {
    tsim_error("can't allocate aval");
    return nullptr;
  }
  aval_init(a, sim, data, size);
  return a;
}

// Claims the next generation number, which the caller later passes to aval_set. Until then
// aval_get treats the value as not yet published.
uint64_t aval_mine(aval_p a) { return ++a->wanted; }

// Copies the value and returns 1 if the newest claimed generation has been published. Otherwise it
// returns 0 and, if a counter was given, registers a reader. With wanted 3 and set 2, the reader
// waits for 3, even if 4 is claimed in the meantime.
int aval_get(aval_p a, counter_p counter, void* destination) {
  if (a->set == a->wanted) {
    if (destination && a->size) memcpy(destination, a->data, a->size);
    return 1;
  }
  if (counter) {
    aval_pools* pools = aval_pools_for(a->tsim);
    aval_reader_p r = pools ? static_cast<aval_reader_p>(heap_get(&pools->readers)) : nullptr;
    if (r == nullptr) {
      tsim_error("can't allocate aval");
      return 0;
    }
    // Raised here and lowered when the value arrives, so the caller can wait on its counter after
    // a 0 result.
    counter_up(counter);
    r->counter = counter;
    r->destination = destination;
    r->generation = a->wanted;
    r->next = nullptr;
    if (a->last)
      a->last->next = r;
    else
      a->first = r;
    a->last = r;
  }
  return 0;
}

// Publishes a generation. The data must already be in the buffer, as it is copied out here to each
// reader registered for exactly this generation; readers of other generations stay on the list.
void aval_set(aval_p a, uint64_t generation) {
  aval_pools* pools = aval_pools_for(a->tsim);
  aval_reader_p prev = nullptr;
  for (aval_reader_p r = a->first, next; r; r = next) {
    // Read before the record goes back to the pool.
    next = r->next;
    if (r->generation != generation) {
      prev = r;
      continue;
    }
    // The copy comes before the counter drops, so a reader that resumes finds its destination
    // filled.
    if (r->destination && a->size) memcpy(r->destination, a->data, a->size);
    counter_down(r->counter);
    if (prev)
      prev->next = next;
    else
      a->first = next;
    if (a->last == r) a->last = prev;
    if (pools) heap_put(&pools->readers, r);
  }
  // The published number only moves forward: publishing 2 after 3 serves the readers of 2 but
  // leaves set at 3.
  if (generation > a->set) a->set = generation;
}

void aval_cleanup(aval_p a) {
  if (a == nullptr || a->first == nullptr) return;
  tsim_error("aval has readers");
  // Release the readers' counters so no reader waits for a value that never comes.
  aval_pools* pools = aval_pools_for(a->tsim);
  while (aval_reader_p r = a->first) {
    a->first = r->next;
    counter_down(r->counter);
    if (pools) heap_put(&pools->readers, r);
  }
  a->last = nullptr;
}

void aval_free(aval_p a) {
  if (a == nullptr) return;
  aval_cleanup(a);
  aval_pools* pools = aval_pools_for(a->tsim);
  // The aval returns to the simulation's pool, so only one obtained from aval_new may be passed
  // in.
  if (pools) heap_put(&pools->avals, a);
}

// ---------------------------------------------------------------------------
// Wait sets
// ---------------------------------------------------------------------------

void waitset_init(waitset_p ws, tsim_p sim, const char* name) {
  // Created by the first wait set and taken from the default space, because the heap is shared
  // across simulations and must not belong to one of them.
  if (waitset_heap == nullptr) waitset_heap = heap_new(space_default(), sizeof(waitset_member_s));
  ws->tsim = sim;
  ws->name = name ? tsim_keep_string(sim, name) : nullptr;
  ws->first = ws->last = nullptr;
  jobq_init(&ws->waiting, "Wait Set Waiters", SCHED_FCFS_PRI);
}

waitset_p waitset_new(tsim_p sim, const char* name) {
  return tsim_new_object<waitset_s>(sim, "waitset", nullptr,
                                    [&](waitset_p o) { waitset_init(o, sim, name); });
}

void waitset_add(waitset_p ws, event_listener_p listener, Awakened_Result_t value) {
  // Jobs already waiting on the set must hear the new listener too. Where it can be satisfied
  // immediately it returns 0, and that job is woken with the member's value.
  for (job_proxy_p w = ws->waiting.p_first, next; w; w = next) {
    // Scheduling may take the proxy off this queue, so its successor is read beforehand.
    next = w->next;
    job_p job = w->real_job;
    if (listener->event_listen_func(listener, job, value) == 0) {
      w->awakened_result = value;
      tsim_schedule(w);
    }
  }
  waitset_member_p m =
      waitset_heap ? static_cast<waitset_member_p>(heap_get(waitset_heap)) : nullptr;
  if (m == nullptr) {
    tsim_error("can't allocate waitset");
    return;
  }
  m->next = nullptr;
  m->listener = listener;
  m->value = value;
  if (ws->last)
    ws->last->next = m;
  else
    ws->first = m;
  ws->last = m;
}

// Registers the running job with the listeners in the order they were added. The first one already
// satisfied ends the wait at once, so earlier members win; otherwise the job sleeps, and the
// result is the value of the member that woke it.
static Awakened_Result_t waitset_wait_internal(waitset_p ws, bool timed, Tick timeout,
                                               job_priority_t priority) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("waitset %s: wait without a running job", ws->name ? ws->name : "");
    return TSIM_WAIT_TIMEOUT;
  }
  tsim_p sim = job->sim;
  // The job joins the set's own queue first, since waitset_add and waitset_clear find waiting jobs
  // through it.
  job_waitq_add(&job->proxy, &ws->waiting, JOB_BLOCKED, 0);
  for (waitset_member_p m = ws->first; m; m = m->next) {
    if (m->listener->event_listen_func(m->listener, job, m->value) == 0) {
      // Removes the registrations made so far; otherwise another member could still wake a job
      // that has moved on.
      cancel_proxies_for(&job->proxy);
      // The job was marked blocked but never gave up control, so its state is put back by hand.
      job->proxy.proxy_state = JOB_READY;
      return m->value;
    }
  }
  if (timed && timeout != TSIM_MAX_TICK)
    job_readyq_add_timeout(&job->proxy, add_ticks(sim->now, timeout), priority, TSIM_WAIT_TIMEOUT);
  tsim_dispatch(sim);
  return job->proxy.awakened_result;
}

Awakened_Result_t waitset_wait(waitset_p ws) { return waitset_wait_internal(ws, false, 0, 0); }

Awakened_Result_t waitset_wait_timeout_priority(waitset_p ws, Tick timeout,
                                                job_priority_t priority) {
  return waitset_wait_internal(ws, true, timeout, priority);
}

Awakened_Result_t waitset_wait_timeout(waitset_p ws, Tick timeout) {
  return waitset_wait_internal(ws, true, timeout, tsim_default_wait_priority());
}

// Removes all members and withdraws each waiting job from their listeners. The jobs themselves
// stay blocked on the set, where a member added later can still wake them.
void waitset_clear(waitset_p ws) {
  while (waitset_member_p m = ws->first) {
    ws->first = m->next;
    for (job_proxy_p w = ws->waiting.p_first; w; w = w->next)
      m->listener->event_cancel_listen_func(m->listener, w->real_job);
    heap_put(waitset_heap, m);
  }
  ws->last = nullptr;
}

int waitset_wait_count(waitset_p ws) { return jobq_count(&ws->waiting); }

void waitset_cleanup(waitset_p ws) {
  if (ws == nullptr) return;
  // Clearing first takes the waiters off the members' queues, so no mailbox or event still refers
  // to them when they are woken.
  waitset_clear(ws);
  if (ws->waiting.p_first) {
    report_waiters(&ws->waiting, "waitset", ws->name);
    tsim_release_waiters(&ws->waiting, TSIM_WAIT_INTERRUPTED);
  }
  tsim_free_string(ws->tsim, ws->name);
  ws->name = nullptr;
}

void waitset_free(waitset_p ws) { tsim_free_object(ws, waitset_cleanup); }

// Event sets.
void eventset_init(eventset_p es, tsim_p sim, const char* name) {
  // Holds the derived names of the two sets; snprintf cuts a longer name to 255 characters.
  char text[256];
  es->tsim = sim;
  es->name = name ? tsim_keep_string(sim, name) : nullptr;
  snprintf(text, sizeof text, "ws for waiters on es %s", name ? name : "");
  waitset_init(&es->waiters, sim, text);
  snprintf(text, sizeof text, "ws for queuers on es %s", name ? name : "");
  waitset_init(&es->queuers, sim, text);
}

eventset_p eventset_new(tsim_p sim, const char* name) {
  return tsim_new_object<eventset_s>(sim, "eventset", nullptr,
                                     [&](eventset_p o) { eventset_init(o, sim, name); });
}

// An event goes into both sets through two different listeners, so waiting and queueing jobs are
// kept apart and each kind is woken by its own rule.
void eventset_add(eventset_p es, event_p event, Awakened_Result_t value) {
  waitset_add(&es->waiters, &event->wait_listener, value);
  waitset_add(&es->queuers, &event->queue_listener, value);
}

Awakened_Result_t eventset_wait(eventset_p es) { return waitset_wait(&es->waiters); }
Awakened_Result_t eventset_wait_timeout(eventset_p es, Tick timeout) {
  return waitset_wait_timeout(&es->waiters, timeout);
}
Awakened_Result_t eventset_wait_timeout_priority(eventset_p es, Tick timeout,
                                                 job_priority_t priority) {
  return waitset_wait_timeout_priority(&es->waiters, timeout, priority);
}
Awakened_Result_t eventset_queue(eventset_p es) { return waitset_wait(&es->queuers); }
Awakened_Result_t eventset_queue_timeout(eventset_p es, Tick timeout) {
  return waitset_wait_timeout(&es->queuers, timeout);
}
Awakened_Result_t eventset_queue_timeout_priority(eventset_p es, Tick timeout,
                                                  job_priority_t priority) {
  return waitset_wait_timeout_priority(&es->queuers, timeout, priority);
}

void eventset_clear(eventset_p es) {
  waitset_clear(&es->waiters);
  waitset_clear(&es->queuers);
}

void eventset_cleanup(eventset_p es) {
  if (es == nullptr) return;
  // The inner sets are cleaned up first, which wakes jobs blocked in either kind of wait.
  waitset_cleanup(&es->waiters);
  waitset_cleanup(&es->queuers);
  tsim_free_string(es->tsim, es->name);
  es->name = nullptr;
}

void eventset_free(eventset_p es) { tsim_free_object(es, eventset_cleanup); }

// Mailbox sets.
void mailboxset_init(mailboxset_p mbs, tsim_p sim, const char* name) {
  char text[256];
  mbs->tsim = sim;
  mbs->name = name ? tsim_keep_string(sim, name) : nullptr;
  snprintf(text, sizeof text, "ws for receivers on mbset %s", name ? name : "");
  waitset_init(&mbs->receivers, sim, text);
}

mailboxset_p mailboxset_new(tsim_p sim, const char* name) {
  return tsim_new_object<mailboxset_s>(sim, "mailboxset", nullptr,
                                       [&](mailboxset_p o) { mailboxset_init(o, sim, name); });
}

void mailboxset_add(mailboxset_p mbs, mailbox_p mailbox, Awakened_Result_t value) {
  // The listener is part of the mailbox, so the mailbox must stay alive until it has been cleared
  // from the set.
  waitset_add(&mbs->receivers, &mailbox->listener, value);
}

Awakened_Result_t mailboxset_receive(mailboxset_p mbs, uintptr_t* value) {
  Awakened_Result_t r = waitset_wait(&mbs->receivers);
  // Whichever mailbox supplied the message left its value in the running job, so the set need not
  // know which one it was; the result identifies it through the value given to mailboxset_add.
  if (value && tsim_active_job) *value = tsim_active_job->mbox_message_content;
  return r;
}

Awakened_Result_t mailboxset_receive_timeout_priority(mailboxset_p mbs, uintptr_t* value,
                                                      Tick timeout, job_priority_t priority) {
  Awakened_Result_t r = waitset_wait_timeout_priority(&mbs->receivers, timeout, priority);
  // After a timeout no message was taken, so the caller's variable is left untouched.
  if (r != TSIM_WAIT_TIMEOUT && value && tsim_active_job)
    *value = tsim_active_job->mbox_message_content;
  return r;
}

Awakened_Result_t mailboxset_receive_timeout(mailboxset_p mbs, uintptr_t* value, Tick timeout) {
  return mailboxset_receive_timeout_priority(mbs, value, timeout, tsim_default_wait_priority());
}

void mailboxset_clear(mailboxset_p mbs) { waitset_clear(&mbs->receivers); }

void mailboxset_cleanup(mailboxset_p mbs) {
  if (mbs == nullptr) return;
  waitset_cleanup(&mbs->receivers);
  tsim_free_string(mbs->tsim, mbs->name);
  mbs->name = nullptr;
}

void mailboxset_free(mailboxset_p mbs) { tsim_free_object(mbs, mailboxset_cleanup); }

}  // extern "C"

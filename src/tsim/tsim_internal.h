// Private helpers of the event kernel shared by its source files.
#pragma once

#include <type_traits>

#include "tsim/tsim.h"

#if defined(__SANITIZE_ADDRESS__)
#define TSIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TSIM_ASAN 1
#endif
#endif
#ifndef TSIM_ASAN
#define TSIM_ASAN 0
#endif

#if TSIM_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define TSIM_NO_ASAN __attribute__((no_sanitize_address))
#else
#define TSIM_NO_ASAN
#endif

extern "C" {

// Debug flag of the stack debug mode (grow job stacks page by page).
#define TSIM_DEBUG_JOB_STACKS 6

// The job whose stack is executing (null: the host stack of tsim_run).  Unlike
// tsim_active_job it stays set while a job that ended itself dispatches.
extern job_p tsim_stack_owner;

// Stack switching with the sanitizer told about every change of stack.
// Before leaving the current stack: `save` receives the fake-stack handle of the
// stack being left (null when that stack is never resumed); `to` is the job
// whose stack is entered, null for the host stack.
void tsim_switch_start(void** save, job_p to);
// After arriving on a stack: `fake` is the handle saved when this stack was left.
void tsim_switch_finish(void* fake);
// The fake-stack handle of the host stack.
extern void* tsim_host_fake_stack;

// Unpoison a stack region that is about to be reused.
void tsim_stack_unpoison(void* addr, size_t len);

// Messages.
int tsim_vprint(const char* format, va_list ap);

// Time-stamp counter.
static inline uint64_t tsim_rdtsc(void) {
  uint32_t lo, hi;
  __asm__ __volatile__("rdtsc" : "=a"(lo), "=d"(hi));
  return ((uint64_t)hi << 32) | lo;
}

// Job internals shared between files.
int job_init_internal(job_p job, tsim_p sim, const char* name, counter_p done,
                      uint32_t stack_request);
void job_cleanup_internal(job_p job);
// A stack mapping of `len` bytes (its lowest page the guard page) for a job of
// `sim`: one the kernel cached, or a new one; null when none can be mapped.
// Safe to call from several host threads, each for kernels of its own.
void* job_stack_new(tsim_p sim, size_t len);
void job_first_start(job_p job, tsim_body_FunctionP func, void* arg);
// Puts a job's own proxy on the ready queue of max(at, now) by priority.
void tsim_make_ready(job_p job);
// Host sleep for pacing; a scale of 0 means no pacing.
// The next due proxy's tick, or TSIM_MAX_TICK.
Tick tsim_next_due_tick(tsim_p sim);

// Alarms: run by the dispatcher when the alarm signal has been seen.
void alarm_service(tsim_p sim);

// The installed kernel hooks into the foundation.
void tsim_install_foundation_hooks(void);

// Priority used by timed waits without an explicit one.
static inline job_priority_t tsim_default_wait_priority(void) {
  return tsim_active_proxy ? tsim_active_proxy->proxy_priority : 1;
}

// A timed wait on `q` (the waker assigns `woken`, the timeout `timed_out`).
Awakened_Result_t tsim_wait_timeout(jobq_p q, Awakened_Result_t woken, Tick timeout,
                                    job_priority_t priority, Awakened_Result_t timed_out);
// Wake every waiter of q (due now).
int tsim_wake_all(jobq_p q);
// Wake the head waiter of q (due now); returns its job or null.
job_p tsim_wake_one(jobq_p q);
// Drop every waiter of q: each is woken with `result` so that no job hangs
// silently, and counted; returns how many.
int tsim_release_waiters(jobq_p q, Awakened_Result_t result);

}  // extern "C"

// Takes a kernel object of type S from the kernel's pool and initialises it
// with `init`. An `init` that can fail answers false and the object goes back
// to the pool. An empty pool is reported as "can't allocate <what> [name]".
template <class S, class Init>
S* tsim_new_object(tsim_p sim, const char* what, const char* name, Init init) {
  S* object = static_cast<S*>(tsim_get(sim, sizeof(S)));
  if (object == nullptr) {
    tsim_error("can't allocate %s%s%s", what, name ? " " : "", name ? name : "");
    return nullptr;
  }
  if constexpr (std::is_same_v<decltype(init(object)), void>) {
    init(object);
  } else if (!init(object)) {
    tsim_put(sim, object);
    return nullptr;
  }
  return object;
}

// Releases what a kernel object holds (`cleanup`) and returns it to its pool.
template <class S, class Cleanup>
void tsim_free_object(S* object, Cleanup cleanup) {
  if (object == nullptr) return;
  tsim_p sim = object->tsim;  // cleanup may clear it
  cleanup(object);
  tsim_put(sim, object);
}

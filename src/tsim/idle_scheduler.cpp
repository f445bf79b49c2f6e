// The idle scheduler of a kernel: host-time tasks run between simulated
// events, and the real-time pacing task that console input registers.
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "foundation/alloc.h"
#include "tsim/tsim_internal.h"

namespace {

// Microseconds of host time since the task was registered; flags overflow.
uint64_t task_elapsed_us(idle_task_p task, bool* overflow) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint64_t s = (uint64_t)tv.tv_sec - task->duration_start_s;
  // Unsigned arithmetic lets the microsecond part borrow from the seconds: a start at 10 s 900000
  // us read at 11 s 100000 us gives 1000000 + 100000 - 900000 = 200000.
  uint64_t us_from_s = s * 1000000u;
  *overflow = s != 0 && us_from_s / s != 1000000u;
  return us_from_s + (uint64_t)tv.tv_usec - task->duration_start_us;
}

// The delay until the idle scheduler looks again.
Tick idle_next_delay(idle_scheduler_p is) {
  // A missing scale and a scale of zero both count as 1, so the delay below can't collapse to zero
  // through the scale.
  Tick s = is->scale && *is->scale ? *is->scale : 1;
  jobq_p first = get_next_readyq(is->sim);
  jobq_p second = first ? get_next_readyq_after(first) : nullptr;
  if (first && second) {
    Tick gap = second->p_first->at - first->p_first->at;
    Tick threshold = is->scale ? (s * 2000000u) / 32 : 62500;
    // With a scale of 1, a gap of 100000 ticks gives 50000 * 32 = 1600000, while gaps from 125000
    // up hit the 2000000 cap. Gaps at or under the threshold get the full delay at the end.
    if (gap > threshold) {
      Tick half = (gap / 2) * 32;
      Tick m = half < 2000000u ? half : 2000000u;
      return m == 0 ? 0 : s * m;
    }
  }
  return s * 2000000u;
}

// Each round runs the unexpired tasks, then drops the expired ones, then gives up the processor
// through the delay. Only DURATION tasks are handled; others stay listed untouched.
void idle_scheduler_body(void* arg) {
  idle_scheduler_p is = static_cast<idle_scheduler_p>(arg);
  for (;;) {
    for (idle_task_entry_p e = is->first; e; e = e->next) {
      idle_task_p t = e->task;
      if (t->schedule.type != DURATION) continue;
      bool overflow;
      // A task whose elapsed time exactly equals its duration is neither run here nor removed
      // below; it waits for a later round.
      if (task_elapsed_us(t, &overflow) < t->schedule.duration_us) {
        t->func(t, t->arg);
        t->last_invoked = is->sim->now;
      }
    }
    for (idle_task_entry_p e = is->first, next; e; e = next) {
      // The successor must be read first, because removal clears e->next and the entry is then
      // freed.
      next = e->next;
      idle_task_p t = e->task;
      if (t->schedule.type != DURATION) continue;
      bool overflow;
      uint64_t elapsed = task_elapsed_us(t, &overflow);
      if (overflow) tsim_print("ERROR: time calculation overflow.\n");
      if (elapsed > t->schedule.duration_us) {
        // Removal only unlinks, so the task and its entry are released here, each to the allocator
        // it came from. A task pointer kept from idle_task_new is dead after this.
        idle_scheduler_remove_task(is, t);
        tsim_put(is->sim, t);
        pelko_free(e, __FILE__, __LINE__);
      }
    }
    current_delay_ticks(idle_next_delay(is));
  }
}

}  // namespace

extern "C" {

idle_scheduler_p idle_scheduler_init(tsim_p sim) {
  if (sim == nullptr) return nullptr;
  idle_scheduler_p is = static_cast<idle_scheduler_p>(tsim_get(sim, sizeof(idle_scheduler_s)));
  if (is == nullptr) {
    tsim_error("can't allocate idle_scheduler");
    return nullptr;
  }
  memset(static_cast<void*>(is), 0, sizeof *is);
  is->sim = sim;
  // Creating the job runs it only as far as its start trampoline, so is->job is set before the
  // body first executes.
  is->job = job_new_exec(sim, "idle scheduler job", nullptr, idle_scheduler_body, is);
  return is;
}

// Call this from outside the scheduler's own job: job_free on the active job ends it and doesn't
// return, so the record would not be released.
void idle_scheduler_quit(idle_scheduler_p is) {
  if (is == nullptr) return;
  idle_scheduler_remove_all_task(is);
  job_free(is->job);
  tsim_put(is->sim, is);
}

void idle_scheduler_set_scale(idle_scheduler_p is, const Tick* scale) {
  // The pointer is kept and read again each round, so later changes to the value take effect and
  // the variable must outlive its use here.
  if (is) is->scale = scale;
}

void set_task_parameters(idle_task_p task) {
  if (task->schedule.type != DURATION) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  task->duration_start_s = (uint64_t)tv.tv_sec;
  task->duration_start_us = (uint64_t)tv.tv_usec;
}

idle_task_p idle_task_new(idle_scheduler_p is, idle_schedule_s* schedule, idle_task_FunctionP func,
                          void* arg) {
  if (is == nullptr || schedule == nullptr) return nullptr;
  // Duplicates are judged by function alone; a second registration with a different arg is still
  // refused with null.
  if (!schedule->multiple_instances) {
    for (idle_task_entry_p e = is->first; e; e = e->next)
      if (e->task->func == func) return nullptr;
  }
  idle_task_p task = static_cast<idle_task_p>(tsim_get(is->sim, sizeof(idle_task_s)));
  if (task == nullptr) {
    tsim_error("can't allocate idle_task");
    return nullptr;
  }
  memset(static_cast<void*>(task), 0, sizeof *task);
  task->func = func;
  task->arg = arg;
  task->status = IDLE_TASK_WAITING;
  task->last_invoked = TSIM_MAX_TICK;
  task->scheduled_at = TSIM_MAX_TICK;
  task->schedule = *schedule;
  idle_scheduler_add_task(is, task);
  // This needs the schedule already copied, since it tests the type before recording the start
  // time.
  set_task_parameters(task);
  return task;
}

void idle_scheduler_add_task(idle_scheduler_p is, idle_task_p task) {
  if (is == nullptr) return;
  idle_task_entry_p entry = static_cast<idle_task_entry_p>(
      pelko_malloc(sizeof(idle_task_entry_s), sizeof(idle_task_entry_s), "idle_task_entry_s",
                   __FILE__, __LINE__));
  if (entry == nullptr) {
    tsim_error("can't allocate idle_task");
    return;
  }
  entry->next = nullptr;
  entry->task = task;
  if (is->first == nullptr) {
    is->first = entry;
    is->task_list = entry;
    return;
  }
  // Appending at the tail makes tasks run in registration order.
  idle_task_entry_p last = is->first;
  while (last->next) last = last->next;
  last->next = entry;
}

// Returns the entry after the removed one, so null means either that it was the last or that the
// task wasn't found. The caller still owns the unlinked entry.
idle_task_entry_p idle_scheduler_remove_task(idle_scheduler_p is, idle_task_p task) {
  if (is == nullptr) return nullptr;
  idle_task_entry_p prev = nullptr;
  for (idle_task_entry_p e = is->first; e; prev = e, e = e->next) {
    if (e->task != task) continue;
    if (prev) {
      prev->next = e->next;
    } else {
      is->first = e->next;
      is->task_list = is->first;
    }
    idle_task_entry_p after = e->next;
    e->next = nullptr;
    return after;
  }
  return nullptr;
}

void idle_scheduler_remove_all_task(idle_scheduler_p is) {
  if (is == nullptr) return;
  while (idle_task_entry_p e = is->first) {
    is->first = e->next;
    tsim_put(is->sim, e->task);
    pelko_free(e, __FILE__, __LINE__);
  }
  is->task_list = nullptr;
}

tsim_bool_t idle_scheduler_job_is_idle(job_p job) {
  // The body function identifies a scheduler job, which makes it valid to read arg as a scheduler.
  if (job == nullptr || job->func != idle_scheduler_body) return TSIM_FALSE;
  idle_scheduler_p is = static_cast<idle_scheduler_p>(job->arg);
  if (is == nullptr || is->job != job) return TSIM_FALSE;
  for (idle_task_entry_p e = is->first; e; e = e->next)
    if (e->task->schedule.type == DURATION) return TSIM_FALSE;
  return TSIM_TRUE;
}

void real_time_delay_task(idle_task_p, void*) {
  tsim_p sim = tsim_current();
  if (sim == nullptr) return;
  job_proxy_p p = get_next_proxy(sim);
  if (p == nullptr) return;
  Tick gap = p->at > sim->now ? p->at - sim->now : 0;
  // One microsecond is slept per 100 ticks, up to 100000: a gap of 250000 sleeps 2500 us, and one
  // under 100 doesn't sleep.
  useconds_t us = gap > 9999999 ? 100000 : (useconds_t)(gap / 100);
  if (us) usleep(us);
}

}  // extern "C"

// The idle scheduler of a machine: host-time tasks run between simulated
// events, and the real-time pacing task that console input registers.
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

#include "foundation/alloc.h"
#include "machine/generic_machine.h"
#include "processor/time_domain.h"
#include "tsim/tsim_internal.h"

namespace {

// Microseconds of host time since the task was registered; flags overflow.
uint64_t task_elapsed_us(idle_task_p task, bool* overflow) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint64_t s = (uint64_t)tv.tv_sec - task->duration_start_s;
  uint64_t us_from_s = s * 1000000u;
  *overflow = s != 0 && us_from_s / s != 1000000u;
  return us_from_s + (uint64_t)tv.tv_usec - task->duration_start_us;
}

Tick base_scale(GenericMachine* machine) {
  if (machine->base_td && machine->base_td->ts_td.scale_factor)
    return machine->base_td->ts_td.scale_factor;
  return 1;
}

// The delay until the idle scheduler looks again.
Tick idle_next_delay(GenericMachine* machine) {
  Tick s = base_scale(machine);
  tsim_p sim = machine->sim;
  jobq_p first = get_next_readyq(sim);
  jobq_p second = first ? get_next_readyq_after(first) : nullptr;
  if (first && second) {
    Tick gap = second->p_first->at - first->p_first->at;
    Tick threshold = machine->base_td ? (s * 2000000u) / 32 : 62500;
    if (gap > threshold) {
      Tick half = (gap / 2) * 32;
      Tick m = half < 2000000u ? half : 2000000u;
      return m == 0 ? 0 : s * m;
    }
  }
  return s * 2000000u;
}

void idle_scheduler_body(void* arg) {
  GenericMachine* machine = static_cast<GenericMachine*>(arg);
  for (;;) {
    idle_scheduler_p is = machine->idle_scheduler;
    if (is == nullptr) return;
    for (idle_task_entry_p e = is->first; e; e = e->next) {
      idle_task_p t = e->task;
      if (t->schedule.type != DURATION) continue;
      bool overflow;
      if (task_elapsed_us(t, &overflow) < t->schedule.duration_us) {
        t->func(t, t->arg);
        t->last_invoked = machine->sim->now;
      }
    }
    for (idle_task_entry_p e = is->first, next; e; e = next) {
      next = e->next;
      idle_task_p t = e->task;
      if (t->schedule.type != DURATION) continue;
      bool overflow;
      uint64_t elapsed = task_elapsed_us(t, &overflow);
      if (overflow) tsim_print("ERROR: time calculation overflow.\n");
      if (elapsed > t->schedule.duration_us) {
        idle_scheduler_remove_task(machine, t);
        tsim_put(machine->sim, t);
        pelko_free(e, __FILE__, __LINE__);
      }
    }
    current_delay_ticks(idle_next_delay(machine));
  }
}

}  // namespace

extern "C" {

void idle_scheduler_init(GenericMachine* machine) {
  if (machine == nullptr || machine->idle_scheduler || machine->sim == nullptr) return;
  idle_scheduler_p is =
      static_cast<idle_scheduler_p>(tsim_get(machine->sim, sizeof(idle_scheduler_s)));
  if (is == nullptr) {
    tsim_error("can't allocate idle_scheduler");
    return;
  }
  memset(static_cast<void*>(is), 0, sizeof *is);
  machine->idle_scheduler = is;
  is->job = job_new_exec(machine->sim, "idle scheduler job", nullptr, idle_scheduler_body, machine);
}

void idle_scheduler_quit(GenericMachine* machine) {
  if (machine == nullptr || machine->idle_scheduler == nullptr) return;
  idle_scheduler_p is = machine->idle_scheduler;
  idle_scheduler_remove_all_task(machine);
  job_free(is->job);
  machine->idle_scheduler = nullptr;
  tsim_put(machine->sim, is);
}

void set_task_parameters(idle_task_p task) {
  if (task->schedule.type != DURATION) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  task->duration_start_s = (uint64_t)tv.tv_sec;
  task->duration_start_us = (uint64_t)tv.tv_usec;
}

idle_task_p idle_task_new(GenericMachine* machine, idle_schedule_s* schedule,
                          idle_task_FunctionP func, void* arg) {
  if (machine == nullptr || machine->idle_scheduler == nullptr || schedule == nullptr)
    return nullptr;
  if (!schedule->multiple_instances) {
    for (idle_task_entry_p e = machine->idle_scheduler->first; e; e = e->next)
      if (e->task->func == func) return nullptr;
  }
  idle_task_p task = static_cast<idle_task_p>(tsim_get(machine->sim, sizeof(idle_task_s)));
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
  idle_scheduler_add_task(machine, task);
  set_task_parameters(task);
  return task;
}

void idle_scheduler_add_task(GenericMachine* machine, idle_task_p task) {
  idle_scheduler_p is = machine->idle_scheduler;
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
  idle_task_entry_p last = is->first;
  while (last->next) last = last->next;
  last->next = entry;
}

idle_task_entry_p idle_scheduler_remove_task(GenericMachine* machine, idle_task_p task) {
  idle_scheduler_p is = machine ? machine->idle_scheduler : nullptr;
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

void idle_scheduler_remove_all_task(GenericMachine* machine) {
  idle_scheduler_p is = machine ? machine->idle_scheduler : nullptr;
  if (is == nullptr) return;
  while (idle_task_entry_p e = is->first) {
    is->first = e->next;
    tsim_put(machine->sim, e->task);
    pelko_free(e, __FILE__, __LINE__);
  }
  is->task_list = nullptr;
}

void real_time_delay_task(idle_task_p, void*) {
  tsim_p sim = tsim_current();
  if (sim == nullptr) return;
  job_proxy_p p = get_next_proxy(sim);
  if (p == nullptr) return;
  Tick gap = p->at > sim->now ? p->at - sim->now : 0;
  useconds_t us = gap > 9999999 ? 100000 : (useconds_t)(gap / 100);
  if (us) usleep(us);
}

}  // extern "C"

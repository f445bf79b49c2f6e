// Parallel turbo tasks, their lists, the worker threads and one dispatch.
//
// A task runs turbo_go for its guest thread on a stack of its own. Translated
// code leaves a task through a callout that switches back to the host thread
// that serviced it (a real context switch, without a system call): the
// task's frames stay on its own stack, and a task that waits for simulated
// time is later resumed from there, possibly by another host thread. Nothing
// is ever copied between stacks. Workers spin briefly on the dispatch
// generation, then block.
#include <linux/membarrier.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "machine/time_domain.h"
#include "memory/emat.h"
#include "processor/processor_env.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "tsim/tsim_internal.h"
#include "turbo/pturbo.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PTURBO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PTURBO_ASAN 1
#endif
#if PTURBO_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

pturbo_data_s pturbo_data;
int total_pturbo_threads = 0;
int pturbo_execution_mode = 0;

namespace {

ptask_p free_list_head = nullptr;
ptask_p all_tasks = nullptr;
bool dispatch_running = false;

// The task the calling host thread runs, and the thread it runs for.
thread_local ptask_p current_ptask = nullptr;
thread_local ThreadState* pturbo_executing_T = nullptr;
// Reservation counters of each host thread.
// `safe_stores` counts this host thread's stores that took the fast path
// (translated code adds to it at offset 8 from the reader flag).
struct alignas(128) host_counters {
  int32_t reader = 0, writer = 0;
  uint64_t safe_stores = 0;
};
static_assert(offsetof(host_counters, safe_stores) == PTURBO_SAFE_STORES_OFFSET);
host_counters host_reservations[MAX_PTURBO_NUM_THREADS];
// The count that stores read when a thread has no memory map (nothing can
// be reserved then).
int32_t no_reservations = 0;

// A host thread waiting for a dispatch, or the main thread for the tasks
// of one, spins this long before it blocks: long enough to cover the main
// thread's work between two dispatches and a small imbalance between the
// tasks of one (a blocked host thread costs a system call to wake and the
// host's wake-up latency, tens of microseconds in a virtual machine), short
// enough not to take a loaded host's cores from the threads that have work.
constexpr std::chrono::microseconds SPIN_TIME{100};
// Pauses between looks at the clock.
constexpr int SPIN_PAUSES = 64;

uint64_t ticks_per_cycle(time_domain* td) {
  return (td && td->ts_td.scale_factor) ? td->ts_td.scale_factor : 1;
}
uint64_t ceil_div(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : a; }

uint64_t thread_ticks_per_cycle(ThreadState* T) {
  return ticks_per_cycle(T->processor ? T->processor->cpu_time_domain : nullptr);
}

// The note of a task whose thread is not running (it is handled all the same).
void note_not_running(const char* where, ThreadState* T) {
  if (T->x_threadState != CPU_RUNNING)
    SIM_PRINT("%s: ******************************  ThreadState for %s not \"running\" but %d\n",
              where, T->name ? T->name : "", (int)T->x_threadState);
}

// These read the host thread's own state through a call, so that code that
// continues after a task moved to another host thread never reuses a
// thread-local address worked out before the switch.
__attribute__((noinline)) ptask_p self_task() { return current_ptask; }
__attribute__((noinline)) int self_id() { return pturbo_self_id(); }

// Spins until done() or SPIN_TIME has passed.
template <class Pred>
bool spin_for_a_while(Pred done) {
  const auto until = std::chrono::steady_clock::now() + SPIN_TIME;
  for (;;) {
    for (int i = 0; i < SPIN_PAUSES; i++) {
      if (done()) return true;
      __builtin_ia32_pause();
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

template <class T, class Pred>
void spin_then_wait(std::atomic<T>& word, Pred done) {
  if (spin_for_a_while(done)) return;
  while (!done()) {
    T seen = word.load();
    if (done()) return;
    word.wait(seen);
  }
}

// --- context switches ---------------------------------------------------------------------
//
// A switch saves the callee-saved registers, the stack pointer, MXCSR and the
// x87 control word of one side and loads those of the other (tsim_setjmp and
// tsim_longjmp): no system call, and the signal mask stays as it is. Each
// side saves its own context on its own stack; nothing is ever copied
// between stacks.

// Host thread -> task, and back when the task leaves.
void switch_to_task(ptask_p task, tsim_jmpbuf host) {
  task->host_jmpbuf = host;
  if (tsim_setjmp(host) != 0) {
#if PTURBO_ASAN
    __sanitizer_finish_switch_fiber(task->host_fake_stack, nullptr, nullptr);
#endif
    return;
  }
#if PTURBO_ASAN
  __sanitizer_start_switch_fiber(&task->host_fake_stack, task->ptask_stack, PTASK_STACK_SIZE);
#endif
  tsim_longjmp(task->ptask_jmpbuf, 1);
}

// Task -> the host thread that serviced it, with value r. A task that is not
// to be resumed (every r but 3) leaves its frames behind for good.
void switch_to_host(ptask_p task, int r) {
  task->resume_value = r;
  if (tsim_setjmp(task->ptask_jmpbuf) != 0) {
    // Resumed, possibly by another host thread.
    task = self_task();
#if PTURBO_ASAN
    __sanitizer_finish_switch_fiber(task->fake_stack, &task->host_stack_bottom,
                                    &task->host_stack_size);
#endif
    return;
  }
#if PTURBO_ASAN
  __sanitizer_start_switch_fiber(r == 3 ? &task->fake_stack : nullptr, task->host_stack_bottom,
                                 task->host_stack_size);
#endif
  tsim_longjmp(task->host_jmpbuf, 1);
}

[[noreturn]] void task_body() {
  ptask_p task = self_task();
#if PTURBO_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &task->host_stack_bottom, &task->host_stack_size);
#endif
  ThreadState* T = task->T;
  uint64_t r = turbo_go(T, T->pturbo_limit);
  if (r != 0)
    sim_do_error(__FILE__, __LINE__, "do_pturbo_go_internal: turbo_go returned %d.", (int)r);
  switch_to_host(self_task(), -1);
  // Never resumed: the next preparation of the record starts it afresh.
  abort();
}

// A context that starts task_body at the top of the task's stack, as if
// called there: the stack pointer is 8 below a multiple of 16 on entry, with
// a zero return address that ends every walk of the frames.
void prepare_context(ptask_p task) {
  uintptr_t top = ((uintptr_t)task->ptask_stack + PTASK_STACK_SIZE) & ~(uintptr_t)15;
  top -= 16;
  *reinterpret_cast<uint64_t*>(top + 8) = 0;
  uint64_t* jb = task->ptask_jmpbuf;
  for (int i = 0; i < 10; i++) jb[i] = 0;
  jb[TSIM_JB_RSP] = top;  // tsim_longjmp pops the saved return address off it
  jb[TSIM_JB_RIP] = (uint64_t)(uintptr_t)&task_body;
  uint32_t mxcsr;
  uint16_t fpucw;
  __asm__ volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(mxcsr), "=m"(fpucw));
  jb[TSIM_JB_MXCSR] = mxcsr;
  jb[TSIM_JB_FPUCW] = fpucw;
}

}  // namespace

// --- tasks ----------------------------------------------------------------------------------

ptask_p ptask_new(void) { return static_cast<ptask_p>(calloc(1, sizeof(ptask_s))); }

ptask_p ptask_alloc(void) {
  ptask_p task = free_list_head;
  if (task) {
    free_list_head = task->next_in_queue;
    task->next_in_queue = nullptr;
  } else {
    task = ptask_new();
    if (!task) {
      sim_do_error(__FILE__, __LINE__, "ptask_init: stack alloc failed.!");
      return nullptr;
    }
    size_t page = (size_t)sysconf(_SC_PAGESIZE);
    void* map = mmap(nullptr, PTASK_STACK_SIZE + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
      free(task);
      sim_do_error(__FILE__, __LINE__, "ptask_init: stack alloc failed.!");
      return nullptr;
    }
    mprotect(map, page, PROT_NONE);  // guard page below the stack
    task->ptask_mapping = static_cast<uint8_t*>(map);
    task->ptask_stack = task->ptask_mapping + page;
    task->next_allocated = all_tasks;
    all_tasks = task;
    task->predict_exit_Tick = 1;
  }
  task->ptask_zapped = 0;
  task->expected_sig11_handler = nullptr;
  task->fake_stack = nullptr;
  task->in_code = false;
  task->idle = false;
  task->idle_next = ~0ull;
  task->idle_period = 1;
  task->waited = 0;
  task->shown = 0;
  task->pc_before_shown = 0;
  prepare_context(task);
  return task;
}

void ptask_release(ptask_p task) {
  task->next_in_queue = nullptr;
  ptask_p* tail = &free_list_head;
  while (*tail) tail = &(*tail)->next_in_queue;
  *tail = task;
}

// --- task lists -----------------------------------------------------------------------------

void ptask_qheader_init(ptask_queue* list) { list->head = list->tail = nullptr; }

void ptask_queue_init(ptask_queue* list, const char* name) {
  pturbo_spin_lock_init(&list->lock, name);
  ptask_qheader_init(list);
  list->count = 0;
}

void ptask_queue_add_tail_safe(ptask_queue* list, ptask_p task) {
  task->next_in_queue = nullptr;
  if (list->tail)
    list->tail->next_in_queue = task;
  else
    list->head = task;
  list->tail = task;
  list->count++;
}

void ptask_queue_add_tail_unsafe(ptask_queue* list, ptask_p task) {
  pturbo_spin_lock(&list->lock);
  ptask_queue_add_tail_safe(list, task);
  pturbo_spin_unlock(&list->lock);
}

static ptask_p remove_head(ptask_queue* list) {
  ptask_p task = list->head;
  if (!task) return nullptr;
  list->head = task->next_in_queue;
  if (!list->head) list->tail = nullptr;
  task->next_in_queue = nullptr;
  list->count--;
  return task;
}

ptask_p ptask_queue_remove_head_unsafe(ptask_queue* list) {
  pturbo_spin_lock(&list->lock);
  ptask_p task = remove_head(list);
  pturbo_spin_unlock(&list->lock);
  return task;
}

void ptask_queue_remove_ptask_safe(ptask_queue* list, ptask_p task) {
  ptask_p prev = nullptr;
  for (ptask_p p = list->head; p; prev = p, p = p->next_in_queue) {
    if (p != task) continue;
    if (prev)
      prev->next_in_queue = p->next_in_queue;
    else
      list->head = p->next_in_queue;
    if (list->tail == p) list->tail = prev;
    p->next_in_queue = nullptr;
    list->count--;
    return;
  }
  sim_do_error(__FILE__, __LINE__, "ptask_queue_remove_ptask_safe. Could not find ptask on queue!");
}

void ptask_queue_remove_ptask_unsafe(ptask_queue* list, ptask_p task) {
  pturbo_spin_lock(&list->lock);
  ptask_queue_remove_ptask_safe(list, task);
  pturbo_spin_unlock(&list->lock);
}

// Ascending queue_priority; equal priorities keep their arrival order.
void ptask_queue_add_priority_safe(ptask_queue* list, ptask_p task) {
  ptask_p prev = nullptr, p = list->head;
  while (p && p->queue_priority <= task->queue_priority) {
    prev = p;
    p = p->next_in_queue;
  }
  task->next_in_queue = p;
  if (prev)
    prev->next_in_queue = task;
  else
    list->head = task;
  if (!p) list->tail = task;
  list->count++;
}

void ptask_queue_add_priority_unsafe(ptask_queue* list, ptask_p task) {
  pturbo_spin_lock(&list->lock);
  ptask_queue_add_priority_safe(list, task);
  pturbo_spin_unlock(&list->lock);
}

Tick priority_queue_get_priority(ptask_queue* list) {
  return list->head ? list->head->queue_priority : TSIM_MAX_TICK;
}

void ptask_queue_add_least_loaded(ptask_p task) {
  int n = total_pturbo_threads < 1 ? 1 : total_pturbo_threads;
  int best = 0;
  for (int i = 0; i < n; i++) {
    if (pturbo_data.new_list[i].count == 0) {
      best = i;
      break;
    }
    if (pturbo_data.new_list[i].count < pturbo_data.new_list[best].count) best = i;
  }
  // Locked: a worker late for the last dispatch may still look at the list.
  ptask_queue_add_tail_unsafe(&pturbo_data.new_list[best], task);
}

// The next task of a dispatch for the calling host thread: from its own new
// list, else taken from another host thread's (one that is late to wake, or
// has more tasks than time). Only while `generation` is the open dispatch:
// the check and the removal are under the list's lock, and the main thread
// closes a dispatch before it changes any list again.
static ptask_p take_ptask(uint64_t generation) {
  pturbo_data_s* data = &pturbo_data;
  const int n = total_pturbo_threads < 1 ? 1 : total_pturbo_threads;
  const int self = self_id();
  for (int k = 0; k < n; k++) {
    ptask_queue* list = &data->new_list[(self + k) % n];
    // Lists only shrink during a dispatch: one seen empty is passed by
    // without taking its lock (host threads that run out of tasks look at
    // every list).
    if (!__atomic_load_n(&list->head, __ATOMIC_ACQUIRE)) continue;
    pturbo_spin_lock(&list->lock);
    ptask_p task = data->open_generation.load(std::memory_order_acquire) == generation
                       ? remove_head(list)
                       : nullptr;
    pturbo_spin_unlock(&list->lock);
    if (task) return task;
  }
  return nullptr;
}

ptask_p pturbo_next_ptask(void) { return take_ptask(pturbo_data.generation.load()); }

// After a dispatch: the tasks that had nothing to do in it wait in the new
// lists of the host threads that looked at them.
static void move_pending_to_new(void) {
  for (int id = 0; id < total_pturbo_threads; id++)
    while (ptask_p task = remove_head(&pturbo_data.pending_list[id]))
      ptask_queue_add_tail_unsafe(&pturbo_data.new_list[id], task);
}

// --- the ordering of fast-path stores against load-and-reserve -------------------------------
//
// A fast-path store sets its host thread's reader flag, then reads the
// reservation count; a load-and-reserve raises the count, then waits for
// every flag that is set. Each side's write must be visible before its read.
// Either every store orders itself (a locked instruction, some 20 cycles on
// each store), or the store's write and read stay plain and the
// load-and-reserve makes every other host thread pass a full barrier after
// raising the count (a process-wide barrier, microseconds each). Which one
// is cheaper depends on how often reservations start: it is chosen anew
// before every dispatch from the count of the one before, while no task runs.

int32_t pturbo_store_fence = 1;

namespace {

std::atomic<bool> process_barrier_ok{false};
std::atomic<uint32_t> reservation_starts{0};

void register_process_barrier(void) {
  static bool tried = false;
  if (tried) return;
  tried = true;
  process_barrier_ok =
      syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

}  // namespace

void pturbo_reservation_count_raised(void) {
  reservation_starts.fetch_add(1, std::memory_order_relaxed);
  if (pturbo_store_fence || total_pturbo_threads < 2) return;
  // The call cannot fail once the process is registered for it (the
  // ordering is not chosen without that); should it all the same, the
  // stores of the following dispatches order themselves.
  if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    process_barrier_ok = false;
}

int32_t pturbo_choose_store_ordering(uint32_t reservation_starts_before, int host_threads,
                                     bool process_barrier) {
  if (host_threads < 2) return 0;
  if (!process_barrier) return 1;
  return reservation_starts_before > PTURBO_CHEAP_RESERVATIONS ? 1 : 0;
}

static void choose_store_ordering(void) {
  uint32_t starts = reservation_starts.exchange(0, std::memory_order_relaxed);
  pturbo_store_fence =
      pturbo_choose_store_ordering(starts, total_pturbo_threads, process_barrier_ok);
  if (pturbo_store_fence) pturbo_data.fenced_dispatches++;
}

uint64_t pturbo_safe_store_count(void) {
  uint64_t n = 0;
  for (const host_counters& c : host_reservations) n += c.safe_stores;
  return n;
}

// A load-and-reserve waits while a store of another host thread is under
// way on the fast path (its reader flag set): that store saw no reservation
// and revokes none.
void pturbo_wait_for_plain_stores(const int32_t* own) {
  int n = total_pturbo_threads < 1 ? 1 : total_pturbo_threads;
  for (int id = 0; id < n; id++) {
    const int32_t* flag = &host_reservations[id].reader;
    if (flag == own) continue;
    while (__atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0) __builtin_ia32_pause();
  }
}

// --- finishing and servicing ----------------------------------------------------------------

void pturbo_finished_parallel(ptask_p task) {
  ThreadState* T = task->T;
  uint64_t mask =
      (T->_PC.rti && T->_PC.rti->rdte) ? T->_PC.rti->rdte->implemented_bits_mask : ~0ull;
  T->_PC.value = T->turbo.guest_pc & mask;
  T->_PC.value_has_been_assigned = 1;
  turbo_update_FPSCR(T);
  turbo_count_unknown(T);
}

void ptask_finish(pturbo_data_s* data, ptask_p task, int id) {
  ptask_queue_add_tail_safe(&data->finished_list[id], task);
  if (task->T->turbo.pturbo_inst_count != ~0ull) pturbo_finished_parallel(task);
}

// A task that is dropped while it waits inside translated code (for time or
// for its next budget) leaves that code for good.
static void leave_code(ptask_p task) {
  if (!task->in_code) return;
  task->in_code = false;
  turbo_code_leave();
}

static bool zaps_outstanding(const pturbo_data_s* data) {
  return data->zapped_count > 0 || data->zap_all;
}

// The thread of a task has just reached a branch to itself, uncounted: its
// first pass waits out the idle skip from here, or, when the thread idled at
// this branch when the run stopped before and has run nothing since, the
// pass it was waiting for counts when it would have.
static void start_idle(ptask_p task) {
  ThreadState* T = task->T;
  thread_turbo& t = T->turbo;
  const uint64_t position = t.pturbo_inst_count + task->waited;
  const uint64_t wait = processor_env.idle_pass_wait ? processor_env.idle_pass_wait(T) : ~0ull;
  const bool known = t.idle_known;
  t.idle_known = 0;
  if (wait == ~0ull) {
    task->idle_next = ~0ull;
    return;
  }
  const uint64_t tpc = thread_ticks_per_cycle(T);
  const uint64_t cycles = ceil_div(wait, tpc);
  const uint64_t here = task->start_tick + position * tpc;
  task->idle_next = position + cycles;
  task->idle_period = cycles + 1;
  if (known && t.idle_pc == t.guest_pc &&
      t.idle_count == T->Instruction_Number + t.pturbo_inst_count && t.idle_next_tick >= here &&
      t.idle_next_tick - here <= cycles * tpc)
    task->idle_next = position + ceil_div(t.idle_next_tick - here, tpc);
}

// An idle task's thread spends `span` cycles at its branch to itself: the
// passes that count within them are instructions, the rest waited time.
static void idle_for(ptask_p task, uint64_t span) {
  ThreadState* T = task->T;
  thread_turbo& t = T->turbo;
  const uint64_t end = t.pturbo_inst_count + task->waited + span;
  uint64_t passes = 0;
  if (task->idle_next != ~0ull && task->idle_next < end) {
    passes = (end - 1 - task->idle_next) / task->idle_period + 1;
    task->idle_next += passes * task->idle_period;
  }
  t.pturbo_inst_count += passes;
  task->waited += span - passes;
  t.idle_known = task->idle_next != ~0ull;
  t.idle_next_tick = task->start_tick + task->idle_next * thread_ticks_per_cycle(T);
  t.idle_pc = t.guest_pc;
  t.idle_count = T->Instruction_Number + t.pturbo_inst_count;
}

void service_ptask(pturbo_data_s* data, ptask_p task) {
  ThreadState* T = task->T;
  thread_turbo& t = T->turbo;
  GenericMachine* M = T->M;
  const int id = self_id();
  task->service_begin = tsim_rdtsc();
  task->service_end = 0;
  task->last_release_instruction_count = 0;
  note_not_running("service_ptask", T);
  auto end = [&] {
    task->service_end = tsim_rdtsc();
    pturbo_executing_T = nullptr;
  };

  if (zaps_outstanding(data)) {
    if (!task->ptask_zapped && !data->zap_all) {
      ptask_queue_add_tail_safe(&data->pending_list[id], task);
    } else {
      t.reason = WHY_PTURBO_SAFETY;
      leave_code(task);
      ptask_finish(data, task, id);
    }
    return end();
  }

  // The budget: instructions up to the run-to tick, within the stop points.
  const uint64_t tpc = thread_ticks_per_cycle(T);
  task->orig_run_to_tick = run_to_tick;
  uint64_t cycles =
      run_to_tick > task->start_tick ? ceil_div(run_to_tick - task->start_tick, tpc) : 0;
  bool limited = false;
  if (T->Desired_Instruction_Number != ~0ull &&
      T->Desired_Instruction_Number < cycles + T->Instruction_Number) {
    limited = true;
    cycles = T->Desired_Instruction_Number > T->Instruction_Number
                 ? T->Desired_Instruction_Number - T->Instruction_Number
                 : 0;
  }
  if (M->Desired_Instruction_Number != ~0ull &&
      M->Desired_Instruction_Number < cycles + T->Instruction_Number) {
    limited = true;
    cycles = M->Desired_Instruction_Number > T->Instruction_Number
                 ? M->Desired_Instruction_Number - T->Instruction_Number
                 : 0;
  }
  const uint64_t smt = T->smt_extra;
  if (smt) cycles *= smt + 1;
  if (M->CycleLimit && M->CycleLimit < cycles + task->start_cycle) {
    limited = true;
    cycles = M->CycleLimit > task->start_cycle ? M->CycleLimit - task->start_cycle : 0;
  }
  if (smt) cycles = ceil_div(cycles, smt + 1);
  task->orig_smt_extra = smt;
  // Where the thread stands: its instructions, and the cycles it passed
  // idle at a branch to itself.
  const uint64_t position = t.pturbo_inst_count + task->waited;
  const bool done = position > cycles || (uint32_t)position == (uint32_t)cycles;
  const uint32_t remaining = done ? 0 : (uint32_t)cycles - (uint32_t)position;

  if (done && limited) {
    T->pturbo_limit = ~0ull;
    t.pturbo_togo = 0;
    t.reason = WHY_LIMIT;
    leave_code(task);
    ptask_finish(data, task, id);
    return end();
  }
  T->pturbo_limit = remaining;
  if (task->orig_run_to_tick > task->max_run_to_tick)
    task->max_run_to_tick = task->orig_run_to_tick;
  if (remaining == 0) {
    ptask_queue_add_tail_safe(&data->pending_list[id], task);
    return end();
  }
  if (task->idle) {
    // A thread at a branch to itself stays there (anything that could move
    // it, an interrupt or a change of its code, zaps the task): it passes
    // this dispatch idle up to the run-to tick, and the dispatch stays quiet.
    idle_for(task, remaining);
    t.last_run_to_tick =
        turbo_calc_delay(T, t.pturbo_inst_count + task->waited, 0) + task->start_tick;
    if (position + remaining < PTURBO_TASK_MAX_INSTRUCTIONS) {
      ptask_queue_add_tail_safe(&data->pending_list[id], task);
    } else {
      // Its position is kept in 32 bits: the task ends, and its thread
      // starts a new one at the same place.
      leave_code(task);
      ptask_finish(data, task, id);
    }
    return end();
  }

  // Run it on this host thread.
  t.my_reservation_reader_ptr = &host_reservations[id].reader;
  t.my_reservation_writer_ptr = &host_reservations[id].writer;
  MemoryMap* map = T->mcm ? MCM_Memory_Map(T->mcm) : nullptr;
  t.pturbo_reservation_count_ptr = map ? &map->NumReservations : &no_reservations;
  trc_pturbo_service(T);
  current_ptask = task;
  pturbo_executing_T = T;
  tsim_sig11_handler_FunctionP host_handler = tsim_set_handler(task->expected_sig11_handler);
  task->expected_sig11_handler = turbo_handler;
  // A task that continues inside translated code finds its page cache as
  // turbo_go's entry would: emptied when translations changed meanwhile.
  // Its pages are compared with memory again, as on turbo_go's entry: the
  // interpreter and devices ran since the last dispatch.
  if (task->in_code) {
    turbo_ea_cache_check(T);
    if (t.code_epoch < data->code_epoch) t.code_epoch = data->code_epoch;
  }
  tsim_jmpbuf host;
  switch_to_task(task, host);
  const int r = task->resume_value;

  task->expected_sig11_handler = tsim_set_handler(host_handler);
  current_ptask = nullptr;
  // A task whose budget ran out keeps its place in translated code: it waits
  // in the pending list and continues in the next dispatch with a new
  // budget, as one that waited for simulated time does, instead of ending
  // and starting again through its job (the event kernel, turbo_go's entry
  // and the thread's translation set-up each time). Its instruction count
  // stays far from the 32 bits it is kept in. One that ran nothing in this
  // dispatch ends: its budget is below the budget check it stands at, and
  // kept it would stand there again in every dispatch that time cannot pass
  // (a job of the event kernel waits for it) while the interpreter, given the
  // thread, runs the instructions one at a time.
  const bool keep =
      r == 2 && (uint32_t)T->pturbo_limit != (uint32_t)t.pturbo_togo &&
      (uint64_t)(uint32_t)t.pturbo_inst_count + T->pturbo_limit < PTURBO_TASK_MAX_INSTRUCTIONS;
  // The halt of the support call 126 counts as executed and the thread goes
  // on after it (as in turbo_go), before anything looks at which
  // instruction translated code handed back: its records and counts stay.
  if (r == 1 && t.reason == WHY_BOGUS && t.bogus == 126) {
    t.guest_pc += 4;
    t.pturbo_togo--;
  }
  trc_pturbo_serviced(T, r == 1 || (r == 2 && !keep));
  host_reservations[id].reader = 0;
  if (t.reservation_locked) pturbo_release_reservation_lock(T);
  if (t.reserve_rcount_locked) {
    t.reserve_rcount_locked = 0;
    pturbo_release_reservations_reader_count_lock();
  }
  auto account = [&] {
    uint32_t togo = jit_after(T, (uint32_t)t.pturbo_togo);
    t.pturbo_togo = (int32_t)togo;
    uint32_t executed = (uint32_t)T->pturbo_limit - togo;
    task->last_release_instruction_count = executed;
    t.pturbo_inst_count = (uint32_t)(t.pturbo_inst_count + executed);
  };
  // Translated code left through the callout: the task holds its place in
  // that code (turbo_code_enter) until it leaves for good.
  if (r >= 1 && r <= 4) task->in_code = true;
  switch (r) {
    case 4:
      // The thread reached a branch to itself: it is not resumed again, and
      // the rest of this dispatch's budget passes idle (as in turbo_go).
      account();
      task->idle = true;
      start_idle(task);
      idle_for(task, (uint32_t)t.pturbo_togo);
      t.pturbo_togo = 0;
      t.last_run_to_tick =
          turbo_calc_delay(T, t.pturbo_inst_count + task->waited, 0) + task->start_tick;
      ptask_queue_add_tail_safe(&data->pending_list[id], task);
      break;
    case 2:
      if (keep) {
        account();
        // Where its instructions reached: the run-to tick of a later
        // dispatch is not taken from before it.
        t.last_run_to_tick = turbo_calc_delay(T, t.pturbo_inst_count, 0) + task->start_tick;
        ptask_queue_add_tail_safe(&data->pending_list[id], task);
        break;
      }
      [[fallthrough]];
    case 1:
      // The task left translated code for good: its frames are abandoned.
      leave_code(task);
      account();
      ptask_finish(data, task, id);
      break;
    case 3: {
      account();
      Tick at = turbo_calc_delay(T, t.pturbo_inst_count, 0) + task->start_tick;
      t.last_run_to_tick = at;
      task->sync_Tick = task->queue_priority = at;
      ptask_queue_add_priority_unsafe(&data->time_sync_queue, task);
      break;
    }
    case -1:
      task->in_code = false;
      t.pturbo_inst_count = ~0ull;
      t.pturbo_togo = (int32_t)T->pturbo_limit;
      task->last_release_instruction_count = 0;
      ptask_finish(data, task, id);
      break;
    default:
      break;
  }
  end();
}

// Translated code leaves the task here (every exit in parallel turbo). A task
// that waits for simulated time or for its next budget comes back here when
// it is resumed, possibly on another host thread, and translated code
// continues with a new budget.
uint64_t pturbo_task_return(ThreadState* T) {
  ptask_p task = self_task();
  if (!task || task->T != T) {
    T->turbo.reason = WHY_LIMIT;
    return 1;
  }
  uint32_t why = T->turbo.reason;
  // A branch to itself while instructions are observed (traced, counted or
  // profiled) ends the task, so that the branch is observed as the other
  // engines observe it.
  const bool idle =
      why == WHY_BRANCH_SELF && !T->in_chunky_mode && !TRC_IS_ON() && !jit_observes_words(nullptr);
  int r = (why == WHY_SYNC || why == WHY_MFTB) ? 3 : why == WHY_LIMIT ? 2 : idle ? 4 : 1;
  switch_to_host(task, r);
  return 1;
}

// --- workers --------------------------------------------------------------------------------

// Services tasks of the dispatch `generation` until none is left to take.
static void service_tasks(pturbo_data_s* data, uint64_t generation) {
  while (ptask_p task = take_ptask(generation)) {
    service_ptask(data, task);
    data->serviced.fetch_add(1);
    data->serviced.notify_all();
  }
}

static void pturbo_worker(int id) {
  pturbo_data_s* data = &pturbo_data;
  pturbo_set_thread_id(id);
  // The fault handler of translated code runs on an alternate stack.
  stack_t ss{};
  ss.ss_sp = malloc(65536);
  ss.ss_size = 65536;
  if (ss.ss_sp) sigaltstack(&ss, nullptr);
  uint64_t expected = data->generation.load() + 1;
  data->live_workers.fetch_add(1);
  data->live_workers.notify_all();
  // A worker that wakes late for a dispatch finds its tasks taken by the
  // others: the main thread waits for the tasks, not for the workers.
  for (;;) {
    spin_then_wait(data->generation,
                   [&] { return data->exit.load() || data->generation.load() >= expected; });
    if (data->exit.load()) break;
    uint64_t generation = data->generation.load();
    service_tasks(data, generation);
    expected = generation + 1;
  }
  data->live_workers.fetch_sub(1);
  data->live_workers.notify_all();
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  free(ss.ss_sp);
}

void pturbo_start_workers(int n) {
  pturbo_data.exit = false;
  if (n > 0) register_process_barrier();
  // Workers are detached: at process exit they are blocked, and the stop of
  // parallel turbo waits for them through the live count instead of joining.
  for (int i = 1; i <= n; i++) std::thread(pturbo_worker, i).detach();
  for (uint32_t live; (live = pturbo_data.live_workers.load()) < (uint32_t)n;)
    pturbo_data.live_workers.wait(live);
}

void pturbo_end_workers(void) {
  pturbo_data.exit = true;
  pturbo_data.generation.fetch_add(1);
  pturbo_data.generation.notify_all();
  for (uint32_t live; (live = pturbo_data.live_workers.load()) > 0;)
    pturbo_data.live_workers.wait(live);
}

// --- one dispatch ---------------------------------------------------------------------------

static void update_pturbo_release_stats(pturbo_data_s* data) {
  uint32_t counted = 0, max = 0;
  uint64_t sum = 0;
  for (int i = 0; i < MAX_PTASKS && counted < data->active_count; i++) {
    ptask_p task = data->active[i];
    if (!task) continue;
    counted++;
    sum += task->last_release_instruction_count;
    if (task->last_release_instruction_count > max) max = task->last_release_instruction_count;
    task->last_release_instruction_count = 0;
  }
  if (counted < data->active_count)
    sim_do_error(__FILE__, __LINE__,
                 "update_pturbo_release_stats: %d active ptasks, but couldn't account for %d of "
                 "them.",
                 (int)data->active_count, (int)(data->active_count - counted));
  data->largest_release = max;
  data->single_thread_instructions += max;
  data->parallel_instructions += sum;
  if (data->active_count > 1)
    data->per_cotask_instructions += (float)(sum - max) / (float)(data->active_count - 1);
}

static void remove_active_ptask(pturbo_data_s* data, ptask_p task) {
  for (ptask_p& slot : data->active) {
    if (slot != task) continue;
    slot = nullptr;
    data->active_count--;
    return;
  }
  sim_do_error(__FILE__, __LINE__,
               "remove_active_ptask: failed to find ptask in active_ptasks array.");
}

// A stop met inside the only task (an instruction-count stop, the system
// call that ended the program) finds the time of the words before the task's
// last one passed, as the interpreter charges each word before the next runs:
// only the last word's time waits for the run to go on, where the clock
// stayed at the task's start until then (a step of 10 words read 7 cycles,
// and the cycle command after it ran what the step had not charged).
static void pass_spent_time_at_stop(pturbo_data_s* data, ptask_p task) {
  ThreadState* T = task->T;
  job_p job = task->job;
  tsim_p sim = job ? job->sim : nullptr;
  uint64_t words = T->turbo.pturbo_inst_count;
  if (!stop_simulation || !sim || data->active_count != 0 || words < 2) return;
  Tick last = turbo_calc_delay(T, 1, (int32_t)T->smt_extra);
  if (job->proxy.at < last) return;
  Tick at = job->proxy.at - last;
  if (at > sim->now && tsim_next_due_tick(sim) > at) sim->now = at;
}

static void harvest_finished_ptasks(pturbo_data_s* data) {
  data->finished_in_dispatch = 0;
  for (int id = 0; id < total_pturbo_threads; id++) {
    while (ptask_p task = remove_head(&data->finished_list[id])) {
      remove_active_ptask(data, task);
      ThreadState* T = task->T;
      note_not_running("harvest_finished_ptasks", T);
      job_p job = task->job;
      if (T->turbo.pturbo_inst_count != ~0ull) {
        // Counts of translated code for a word handed back to the
        // interpreter are taken back: the interpreter counts it when it runs.
        turbo_observe_leave(T, T->turbo.pturbo_inst_count);
        job->proxy.at = pturbo_going(task) + task->start_tick;
        Tick limit = task->max_run_to_tick + thread_ticks_per_cycle(T);
        if (job->proxy.at > limit && T->turbo.reason != WHY_BOGUS && !T->turbo.bogus_halt_delayed) {
          sim_print_warning(2,
                            "harvest_finished_ptasks. T %s is scheduled at %ldt, which is beyond "
                            "max-run-to-tick limit of %ldt. Instructions %ld Orig smt_extra %ld, "
                            "current smt_extra %ld.",
                            T->name ? T->name : "", (long)job->proxy.at,
                            (long)task->max_run_to_tick, (long)T->turbo.pturbo_inst_count,
                            (long)task->orig_smt_extra, (long)T->smt_extra);
          job->proxy.at = task->max_run_to_tick;
        }
        pass_spent_time_at_stop(data, task);
      } else if (job->proxy.at != task->start_tick) {
        sim_do_error(__FILE__, __LINE__,
                     "harvest_finished_ptasks: Time moved unexpectedly. job->at %ldt. "
                     "p->start_tick %ldt.",
                     (long)job->proxy.at, (long)task->start_tick);
      }
      // A task that ends at the run-to tick (one that waited it out) leaves
      // the dispatch quiet.
      if (job->proxy.at < run_to_tick) data->finished_in_dispatch++;
      // A thread that goes on in the tick its task started in comes before
      // the jobs that waited behind its job there, as in the interpreter.
      if (job->proxy.at == task->start_tick)
        tsim_schedule_resumed(&job->proxy);
      else
        tsim_schedule(&job->proxy);
    }
  }
}

void pturbo_show_progress(void) {
  uint32_t left = pturbo_data.active_count;
  for (ptask_p task : pturbo_data.active) {
    if (left == 0) break;
    if (!task) continue;
    left--;
    if (task->shown || !task->in_code) continue;
    ThreadState* T = task->T;
    uint64_t n = T->turbo.pturbo_inst_count;
    if (n == 0 || n == ~0ull) continue;
    task->shown = n;
    T->Instruction_Number += n;
    T->M->Instruction_Number += n;
    task->pc_before_shown = T->_PC.value;
    uint64_t pc = T->turbo.guest_pc;
    T->_PC.value = (T->_MSR.value & MSR_SF) ? pc : (uint32_t)pc;
    turbo_update_FPSCR(T);
  }
}

void pturbo_unshow_progress(void) {
  uint32_t left = pturbo_data.active_count;
  for (ptask_p task : pturbo_data.active) {
    if (left == 0) break;
    if (!task) continue;
    left--;
    if (!task->shown) continue;
    ThreadState* T = task->T;
    T->Instruction_Number -= task->shown;
    T->M->Instruction_Number -= task->shown;
    uint64_t pc = T->turbo.guest_pc;
    if (T->_PC.value == ((T->_MSR.value & MSR_SF) ? pc : (uint32_t)pc))
      T->_PC.value = task->pc_before_shown;
    task->shown = 0;
  }
}

void pturbo_dispatch_round(void) {
  if (dispatch_running) return;
  pturbo_data_s* data = &pturbo_data;
  dispatch_running = true;
  pturbo_unshow_progress();
  do {
    if (DEBUG_ON(DEBUG_PTURBO) && data->active_count > 1) {
      SIM_PRINT("Ptask distribution:");
      for (int id = 0; id < total_pturbo_threads; id++)
        SIM_PRINT(" %d:%u", id, (unsigned)data->new_list[id].count);
      SIM_PRINT(".\n");
    }
    uint32_t queued = 0;
    for (int id = 0; id < total_pturbo_threads; id++) queued += data->new_list[id].count;
    data->serviced = 0;
    choose_store_ordering();
    data->code_epoch = turbo_next_code_epoch();
    pturbo_execution_mode = 1;
    data->dispatch_begin = tsim_rdtsc();
    const uint64_t generation = data->generation.load() + 1;
    data->open_generation.store(generation, std::memory_order_release);
    data->generation.store(generation);
    data->generation.notify_all();
    if (zaps_outstanding(data)) {
      pturbo_spin_lock(&data->time_sync_queue.lock);
      for (ptask_p task = data->time_sync_queue.head, next; task; task = next) {
        next = task->next_in_queue;
        if (!task->ptask_zapped && !data->zap_all) continue;
        ptask_queue_remove_ptask_safe(&data->time_sync_queue, task);
        service_ptask(data, task);
      }
      pturbo_spin_unlock(&data->time_sync_queue.lock);
    }
    service_tasks(data, generation);
    spin_then_wait(data->serviced, [&] { return data->serviced.load() >= queued; });
    data->open_generation.store(0, std::memory_order_release);
    move_pending_to_new();
    data->dispatch_end = tsim_rdtsc();
    pturbo_execution_mode = 0;
    data->zapped_count = 0;
    data->zap_all = false;
    update_pturbo_release_stats(data);
    if (DEBUG_ON(DEBUG_PTURBO_SUMMARY)) pturbo_estimate_parallel_time(data);
    trc_pturbo_merge();
    harvest_finished_ptasks(data);
    for (ptask_p task : data->active)
      if (task && task->T->turbo.last_run_to_tick < run_to_tick)
        run_to_tick = task->T->turbo.last_run_to_tick;
  } while (zaps_outstanding(data));
  if (data->quiesce) {
    if (!data->parked) {
      if (data->active_count)
        sim_do_error(__FILE__, __LINE__,
                     "release_OPTthreadsx: attempt to quiesce threads, but %d ptasks active.",
                     (int)data->active_count);
      data->started = false;
      data->parked = true;
    }
    data->quiesce = false;
  }
  dispatch_running = false;
}

void pturbo_settle(void) {
  pturbo_data_s* data = &pturbo_data;
  if (!data->quiesce && data->active_count == 0) {
    data->zapped_count = 0;
    data->zap_all = false;
    return;
  }
  if ((data->quiesce || zaps_outstanding(data)) && !dispatch_running) pturbo_dispatch_round();
}

// --- zaps -----------------------------------------------------------------------------------

void pturbo_zap_thread(ThreadState* T, const char* reason) {
  pturbo_data_s* data = &pturbo_data;
  if (pturbo_execution_mode) {
    if (T == pturbo_executing_T && strcmp(reason, "ScheduleException") == 0) return;
    if (T == pturbo_executing_T)
      sim_do_error(__FILE__, __LINE__, "pturbo_zap_thread: Call for self, but for Reason: %s",
                   reason);
    else
      sim_do_error(__FILE__, __LINE__,
                   "pturbo_zap_thread: Called for T != pturbo_executing_T. Reason: %s", reason);
    return;
  }
  if (data->active_count == 0 && data->zap_all) return;
  ptask_p task = static_cast<ptask_p>(T->turbo.pturbo_task);
  if (!task || task->ptask_zapped) return;
  task->ptask_zapped = 1;
  data->zapped_count++;
}

extern "C" void pturbo_zap_all_threads_now(const char* reason) {
  pturbo_data_s* data = &pturbo_data;
  if (!data->started) return;
  if (pturbo_execution_mode) {
    sim_do_error(__FILE__, __LINE__,
                 "pturbo_zap_all_threads_now: Called from within a ptask for reason: %s", reason);
    return;
  }
  data->zap_all = true;
  data->quiesce = true;
  pturbo_settle();
}

extern "C" void pturbo_stop_all(const char* why) { pturbo_zap_all_threads_now(why); }

// --- the end of a task ----------------------------------------------------------------------

uint64_t pturbo_going(ptask_p task) {
  ThreadState* T = task->T;
  thread_turbo& t = T->turbo;
  uint32_t remaining = (uint32_t)t.pturbo_togo;
  uint32_t drain = 0;
  if (t.reason == WHY_BOGUS && t.bogus == 126) {
    // The halt itself was counted when the task left (service_ptask).
    t.pturbo_togo = 0;
    uint64_t now = TD_get_current_cycles(pturbo_data.td);
    const uint64_t at = task->start_cycle + t.pturbo_inst_count;
    uint64_t ahead = at > now ? at - now : 0;
    // The halted thread waits out the dispatch (and at least a base horizon
    // from its start), unless its decrementer interrupts it first: woken
    // sooner, it would halt again at once and cut the next dispatch short.
    uint64_t left = t.pturbo_inst_count < PTURBO_HORIZON_CYCLES
                        ? PTURBO_HORIZON_CYCLES - t.pturbo_inst_count
                        : 0;
    const uint64_t end = ceil_div(task->max_run_to_tick, thread_ticks_per_cycle(T));
    if (end > at && end - at > left) left = end - at;
    remaining = (uint32_t)ThreadState__DecLimits(T, ahead, left);
    drain = 1;
  } else if (t.reason == WHY_BRANCH_SELF && !T->in_chunky_mode) {
    // A thread that branches to itself waits out the rest of its budget, as
    // in turbo_go: left at a few instructions, it would cut every dispatch
    // that follows down to its own short step.
    drain = 1;
  } else if (t.reason == WHY_XFLUSH) {
    EMAT_XFLUSH(T->mcm, t.xflush_ma);
  }
  uint64_t ticks = turbo_report(T, remaining, t.pturbo_inst_count, drain);
  // At a PC trigger's word the last word's time waits for the trigger (the
  // execution loop charges it after the trigger ran).
  if ((t.reason == WHY_EA_PCTRIGGER || t.reason == WHY_PA_PCTRIGGER) && !drain &&
      t.pturbo_inst_count > 0 && !stop_simulation && !T->in_chunky_mode) {
    t.held_ticks = turbo_calc_delay(T, 1, (int32_t)T->smt_extra);
    ticks -= std::min(ticks, t.held_ticks);
  }
  // The cycles it passed idle at a branch to itself, and the idle time its
  // halts asked for while it ran.
  ticks += task->waited * thread_ticks_per_cycle(T);
  ticks += t.bogus_delay_ticks_balance;
  t.bogus_delay_ticks_balance = 0;
  Tick limit = task->max_run_to_tick + thread_ticks_per_cycle(T);
  if (!drain && task->start_tick + ticks > limit)
    sim_print_warning(2,
                      "pturbo_going. T %s is scheduled at %ldt, which is beyond max-run-to-tick "
                      "limit of %ldt. Instructions %ld togo: %d, %sBogusHalt .",
                      T->name ? T->name : "", (long)(task->start_tick + ticks),
                      (long)task->max_run_to_tick, (long)t.pturbo_inst_count, (int)t.pturbo_togo,
                      t.bogus_halt_delayed ? "" : "no ");
  turbo_update_smt_priority(T);
  T->wake_me_up_if_my_priority_changes = 1;
  return ticks;
}

// Jobs: creation and first start on a fresh guarded stack, the stack cache,
// the context switch, the end of a job and the stack-copying fork.
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <alloca.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "foundation/alloc.h"
#include "tsim/tsim_internal.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

extern "C" void tsim_fork_return(void);
extern "C" [[noreturn]] void tsim_start_on_stack(void* top, void (*entry)(void));
// The same routine as tsim_longjmp, declared without [[noreturn]]: the kernel
// tells the sanitizer about its stack changes itself, and a compiler must not
// add its own bookkeeping for "functions that never return" on small stacks.
extern "C" void tsim_jump(tsim_jmpbuf buf, int value) __asm__("tsim_longjmp");

job_p tsim_stack_owner = nullptr;
void* tsim_host_fake_stack = nullptr;

namespace {

// Where a stack switch came from (null: the host stack).
job_p switch_from = nullptr;
#if TSIM_ASAN
const void* host_stack_bottom = nullptr;
size_t host_stack_size = 0;
#endif

// First start: one start buffer and starting job for all kernels.
tsim_jmpbuf start_buf;
job_p starting_job = nullptr;
job_p start_creator = nullptr;
void* start_creator_fake = nullptr;

}  // namespace

void tsim_switch_start(void** save, job_p to) {
#if TSIM_ASAN
  const void* bottom;
  size_t size;
  if (to) {
    size_t page = to->sim->page_size;
    bottom = static_cast<char*>(to->stack) + page;
    size = to->stack_size - page;
  } else {
    bottom = host_stack_bottom;
    size = host_stack_size;
  }
  __sanitizer_start_switch_fiber(save, bottom, size);
#else
  (void)save;
#endif
  switch_from = tsim_stack_owner;
  tsim_stack_owner = to;
}

void tsim_switch_finish(void* fake) {
#if TSIM_ASAN
  const void* old_bottom = nullptr;
  size_t old_size = 0;
  __sanitizer_finish_switch_fiber(fake, &old_bottom, &old_size);
  if (switch_from == nullptr && old_bottom) {
    host_stack_bottom = old_bottom;
    host_stack_size = old_size;
  }
#else
  (void)fake;
#endif
}

void tsim_stack_unpoison(void* addr, size_t len) {
#if TSIM_ASAN
  __asan_unpoison_memory_region(addr, len);
#else
  (void)addr;
  (void)len;
#endif
}

extern "C" {

// ---------------------------------------------------------------------------
// Memory operations
// ---------------------------------------------------------------------------

size_t tsim_page_size(void) {
  static size_t page = 0;
  if (page == 0) page = (size_t)sysconf(_SC_PAGESIZE);
  return page;
}

void* tsim_map(tsim_p sim, size_t len) {
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    tsim_error("can't map %lld bytes (%d jobs)", (long long)len, sim ? (int)sim->job_count : 0);
    return nullptr;
  }
  return p;
}

int tsim_protect_none(tsim_p, void* addr, size_t len) {
  if (mprotect(addr, len, PROT_NONE) != 0) {
    tsim_error("can't protect %lld bytes @ 0x%llx", (long long)len,
               (unsigned long long)(uintptr_t)addr);
    return 0;
  }
  return 1;
}

int tsim_protect_RW(tsim_p, void* addr, size_t len) {
  if (mprotect(addr, len, PROT_READ | PROT_WRITE) != 0) {
    tsim_error("can't unprotect %lld bytes @ 0x%llx", (long long)len,
               (unsigned long long)(uintptr_t)addr);
    return 0;
  }
  return 1;
}

namespace {
bool process_exiting = false;
}

void tsim_process_exiting(void) { process_exiting = true; }

int tsim_unmap(tsim_p, void* addr, size_t len) {
  if (process_exiting) return 1;
  if (munmap(addr, len) != 0) {
    tsim_error("can't unmap %lld bytes @ 0x%llx", (long long)len,
               (unsigned long long)(uintptr_t)addr);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Context switch
// ---------------------------------------------------------------------------

int context_switch(tsim_p sim, job_p to) {
  job_p from = tsim_active_job;
  void** save;
  if (from) {
    from->stack_pointer_on_context_switch = (uintptr_t)__builtin_frame_address(0);
    int r = tsim_setjmp(from->buf.jb);
    if (r != 0) {
      tsim_switch_finish(tsim_active_job->asan_fake_stack);
      return r;
    }
    save = &from->asan_fake_stack;
  } else if (tsim_stack_owner == sim->run_stack_owner) {
    // Leaving the stack tsim_run runs on: the frames below it are abandoned.
#if TSIM_ASAN
    __asan_handle_no_return();
#endif
    save = tsim_stack_owner ? &tsim_stack_owner->asan_fake_stack : &tsim_host_fake_stack;
  } else {
    // A job that ended itself: its stack is never resumed.
    save = nullptr;
  }
  if (to) {
    tsim_active_job = to;
    tsim_active_proxy = &to->proxy;
    tsim_switch_start(save, to);
    tsim_jump(to->buf.jb, 1);
  }
  tsim_switch_start(save, sim->run_stack_owner);
  tsim_jump(sim->done.jb, 1);
  tsim_error("shouldn't return from tsim_longjmp");
  return 0;
}

// ---------------------------------------------------------------------------
// First start
// ---------------------------------------------------------------------------

static void real_job_entry(void) {
  job_p job = tsim_active_job;
  job->func(job->arg);
  current_done();
}

static void job_start_trampoline(void) {
  tsim_switch_finish(nullptr);
  if (tsim_setjmp(starting_job->buf.jb) == 0) {
    tsim_switch_start(&starting_job->asan_fake_stack, start_creator);
    tsim_jump(start_buf, 1);
  }
  // Dispatched for the first time.
  tsim_switch_finish(tsim_active_job->asan_fake_stack);
  // Run the body on a 32-byte aligned frame.
  volatile char* pad = static_cast<char*>(alloca(((uintptr_t)__builtin_frame_address(0)) & 31));
  (void)pad;
  real_job_entry();
  tsim_error("real_job_entry returned");
  abort();
}

void job_first_start(job_p job, tsim_body_FunctionP func, void* arg) {
  job->func = func;
  job->arg = arg;
  starting_job = job;
  start_creator = tsim_stack_owner;
  if (tsim_setjmp(start_buf) == 0) {
    tsim_switch_start(&start_creator_fake, job);
    uintptr_t top = ((uintptr_t)job->stack + job->stack_size) & ~(uintptr_t)15;
    tsim_start_on_stack(reinterpret_cast<void*>(top), job_start_trampoline);
  }
  tsim_switch_finish(start_creator_fake);
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

__attribute__((noinline)) static job_p job_take_record(tsim_p sim) {
  job_p job = sim->freed_jobs;
  if (job) {
    sim->freed_jobs = job->job_dynamic_next;
    return job;
  }
  job = static_cast<job_p>(tsim_get(sim, sizeof(job_s)));
  if (job == nullptr) tsim_error("can't allocate job structure");
  return job;
}

static void job_release_record(tsim_p sim, job_p job) {
  job->job_dynamic_next = sim->freed_jobs;
  sim->freed_jobs = job;
}

// Takes a cached mapping of exactly `len` bytes, or null.
static void* stack_cache_take(tsim_p sim, size_t len) {
  int bucket = (int)((len >> sim->page_shift) % TSIM_FREED_STACKS_HASH_TABLE_SIZE);
  stack_save_p prev = nullptr;
  for (stack_save_p s = sim->freed_stacks[bucket]; s; prev = s, s = s->next_stack) {
    if (s->stack_size != len) continue;
    if (prev)
      prev->next_stack = s->next_stack;
    else
      sim->freed_stacks[bucket] = s->next_stack;
    return STACK_SAVE_PTR_2_STACK_BASE_PTR(s, sim->page_size);
  }
  return nullptr;
}

static void stack_cache_put(tsim_p sim, void* base, size_t len) {
  int bucket = (int)((len >> sim->page_shift) % TSIM_FREED_STACKS_HASH_TABLE_SIZE);
  tsim_stack_unpoison(static_cast<char*>(base) + sim->page_size, sizeof(stack_save_s));
  stack_save_p s = STACK_BASE_PTR_2_STACK_SAVE_PTR(base, sim->page_size);
  s->stack_size = (stack_size_t)len;
  s->next_stack = sim->freed_stacks[bucket];
  sim->freed_stacks[bucket] = s;
}

// A fresh stack gets its guard page (its lowest page) and has the pages of its
// first frames (the top two) backed at once, in one call rather than a fault
// each.
static void stack_prepare(tsim_p sim, void* base, size_t len) {
  size_t page = sim->page_size;
  tsim_protect_none(sim, base, 1);
  if (len >= 3 * page)
    madvise(static_cast<char*>(base) + len - 2 * page, 2 * page, MADV_POPULATE_WRITE);
}

// New stacks of the usual size are cut from mappings of several stacks each:
// a machine makes some thirty jobs at once (two or three per hardware thread),
// and each mapping is a system call that is slow on virtual machines. Where
// the host takes advice for several ranges in one call, every stack of a new
// mapping gets its guard page and its first frames there and then: two calls
// instead of two per stack, and guard pages that do not split the mapping in
// pieces (each piece a further cost to every later change of the address space
// and to the exit). A stack cut from such a mapping is unmapped on its own like
// any other; stacks of other sizes keep a mapping each. The mapping being
// cut is shared by every kernel instance of the process, whichever host
// thread makes its jobs (an embedding host may build machines on several),
// so cutting takes a lock.
namespace {
constexpr size_t stacks_per_mapping = 16;
std::mutex carve_lock;
char* carve_next = nullptr;
char* carve_end = nullptr;
bool carve_prepared = false;

#ifndef MADV_GUARD_INSTALL
#define MADV_GUARD_INSTALL 102
#endif

// Advice for several ranges of this process, one call per list: the lists
// are advised in turn through one descriptor of the process, opened for them
// and closed after. False when the host has no such call or refuses the
// advice for any range of the first list.
struct Advice {
  struct iovec* ranges;
  size_t n;
  int advice;
};

bool advise_ranges(const Advice* lists, size_t count) {
#if defined(SYS_process_madvise) && defined(SYS_pidfd_open)
#ifdef RUNNING_ON_VALGRIND
  // An instrumenting run that does not know the calls would report each one.
  if (RUNNING_ON_VALGRIND) return false;
#endif
  int self = (int)syscall(SYS_pidfd_open, getpid(), 0);
  if (self < 0) return false;
  bool done = true;
  for (size_t k = 0; k < count && done; k++) {
    size_t total = 0;
    for (size_t i = 0; i < lists[k].n; i++) total += lists[k].ranges[i].iov_len;
    long r = syscall(SYS_process_madvise, self, lists[k].ranges, lists[k].n, lists[k].advice, 0);
    done = k > 0 || r == (long)total;
  }
  close(self);
  return done;
#else
  (void)lists;
  (void)count;
  return false;
#endif
}

// Guard pages and first frames of `n` stacks of `len` bytes from `first`.
bool prepare_all(char* first, size_t len, size_t n, size_t page) {
  if (len < 3 * page || n > stacks_per_mapping) return false;
  struct iovec guards[stacks_per_mapping], tops[stacks_per_mapping];
  for (size_t i = 0; i < n; i++) {
    guards[i] = {first + i * len, page};
    tops[i] = {first + (i + 1) * len - 2 * page, 2 * page};
  }
  const Advice lists[2] = {{guards, n, MADV_GUARD_INSTALL}, {tops, n, MADV_POPULATE_WRITE}};
  return advise_ranges(lists, 2);
}
}  // namespace

static void* stack_carve(tsim_p sim, size_t len) {
  size_t page = sim->page_size;
  if (len != ((JOB_STACK_SIZE_EXEC + page - 1) / page) * page + page) {
    void* p = tsim_map(sim, len);
    if (p) stack_prepare(sim, p, len);
    return p;
  }
  std::lock_guard<std::mutex> hold(carve_lock);
  if (carve_next == nullptr || carve_next + len > carve_end) {
    void* p = tsim_map(sim, len * stacks_per_mapping);
    if (p == nullptr) {
      p = tsim_map(sim, len);
      if (p) stack_prepare(sim, p, len);
      return p;
    }
    carve_next = static_cast<char*>(p);
    carve_end = carve_next + len * stacks_per_mapping;
    carve_prepared = prepare_all(carve_next, len, stacks_per_mapping, page);
  }
  void* base = carve_next;
  carve_next += len;
  if (!carve_prepared) stack_prepare(sim, base, len);
  return base;
}

void* job_stack_new(tsim_p sim, size_t len) {
  void* base = stack_cache_take(sim, len);
  return base ? base : stack_carve(sim, len);
}

int job_init_internal(job_p job, tsim_p sim, const char* name, counter_p done,
                      uint32_t stack_request) {
  if (job == nullptr) {
    tsim_error("no job while creating %s", name ? name : "???");
    return 0;
  }
  if (sim == nullptr) {
    tsim_error("no sim while creating %s", name ? name : "???");
    job->proxy.proxy_state = JOB_TERMINATED;
    return 0;
  }
  size_t page = sim->page_size;
  uint64_t len = (((uint64_t)stack_request + page - 1) / page) * page + page;
  if ((int64_t)(int32_t)(uint32_t)len < (int64_t)(2 * page) || len > INT32_MAX) {
    tsim_error("stack size too small %s", name ? name : "???");
    job->proxy.proxy_state = JOB_TERMINATED;
    return 0;
  }
  job_p creator = tsim_active_job;
  memset(static_cast<void*>(job), 0, sizeof *job);
  job->proxy_first = &job->proxy;
  if (creator) {
    job->job_priority = creator->job_priority;
    job->job_time_to_cycle_scale_factor = creator->job_time_to_cycle_scale_factor;
    job->job_time_domain = creator->job_time_domain;
  } else {
    job->job_priority = 1;
    job->job_time_to_cycle_scale_factor = 0.0;
    job->job_time_domain = nullptr;
  }
  job_proxy_init(&job->proxy, job, sim);
  job->job_is_detached = 0;
  job->sim = sim;
  job->name = tsim_keep_string(sim, name ? name : "");
  void* base = job_stack_new(sim, len);
  if (base == nullptr) {
    job->proxy.proxy_state = JOB_TERMINATED;
    tsim_free_string(sim, job->name);
    job->name = nullptr;
    return 0;
  }
  // Frames abandoned by an earlier user of this memory (a job that ended, or
  // an unmapped stack at the same address) may have left sanitizer poison.
  tsim_stack_unpoison(static_cast<char*>(base) + page, len - page);
  if (mist_debug_on(TSIM_DEBUG_JOB_STACKS)) {
    tsim_protect_none(sim, base, len - page);
    job->stack_fault_count = 1;
  }
  job->stack = base;
  job->stack_size = (uint32_t)len;
  job->job_number = (int32_t)sim->job_count++;
  job->proxy.at = sim->now;
  job->done_counter = done;
  if (done) counter_up(done);
  darray_init(&job->module_info, sim->space, 80);
  counter_init(&job->job_counter, sim, "internal counter");
  job->job_flags = 0;
  job->proxy.proxy_state = JOB_READY;
  return 1;
}

static job_p job_create(tsim_p sim, const char* name, counter_p done, tsim_body_FunctionP func,
                        void* arg, uint32_t stack_size) {
  if (sim == nullptr) {
    tsim_error("no tsim while creating job");
    return nullptr;
  }
  job_p job = job_take_record(sim);
  if (job == nullptr) return nullptr;
  if (!job_init_internal(job, sim, name, done, stack_size)) {
    tsim_error("job_new_exec failure for %s", name ? name : "???");
    job_release_record(sim, job);
    return nullptr;
  }
  job_first_start(job, func, arg);
  tsim_make_ready(job);
  tsim_Add_to_Dynamic_Job_List(sim, job);
  return job;
}

job_p job_new_exec(tsim_p sim, const char* name, counter_p done, tsim_body_FunctionP func,
                   void* arg) {
  return job_create(sim, name, done, func, arg, JOB_STACK_SIZE_EXEC);
}

job_p job_new(tsim_p sim, const char* name, tsim_body_FunctionP func, void* arg) {
  return job_create(sim, name, nullptr, func, arg, JOB_STACK_SIZE_EXEC);
}

job_p job_new_stack(tsim_p sim, const char* name, tsim_body_FunctionP func, void* arg,
                    uint32_t stack_size) {
  return job_create(sim, name, nullptr, func, arg, stack_size);
}

int job_init_exec(job_p job, tsim_p sim, const char* name, counter_p done, tsim_body_FunctionP func,
                  void* arg) {
  if (!job_init_internal(job, sim, name, done, JOB_STACK_SIZE_EXEC)) return 0;
  job_first_start(job, func, arg);
  tsim_make_ready(job);
  tsim_Add_to_Static_Job_List(sim, job);
  return 1;
}

// ---------------------------------------------------------------------------
// Ending
// ---------------------------------------------------------------------------

static void job_release_stack(job_p job) {
  tsim_p sim = job->sim;
  size_t page = sim->page_size;
  if (job->stack_fault_count != 0) {
    tsim_protect_RW(sim, static_cast<char*>(job->stack) + page, job->stack_size - 2 * page);
    sim->retired_job_count++;
    sim->cumulative_stack_faults += job->stack_fault_count;
    if (job->stack_fault_count >= sim->largest_stack_fault_count) {
      sim->largest_stack_fault_count = job->stack_fault_count;
      tsim_free_string(sim, sim->largest_stack_fault_job_name);
      sim->largest_stack_fault_job_name = tsim_keep_string(sim, job->name ? job->name : "");
    }
  }
  // When the process ends its mappings go with it: caching the stack would
  // only fault in the page that records it.
  if (!process_exiting) stack_cache_put(sim, job->stack, job->stack_size);
  job->stack = nullptr;
}

void job_cleanup_internal(job_p job) {
  if (job == nullptr) return;
  tsim_p sim = job->sim;
  if (sim == nullptr) return;
  // Reap a detached job that ended itself, unless its stack is the one running.
  if (job_p z = sim->tsim_zombie) {
    if (z != job && tsim_stack_owner != z) {
      sim->tsim_zombie = nullptr;
      job_free(z);
    }
  }
  if (job->proxy.proxy_state != JOB_TERMINATED) {
    cancel_proxies_for(&job->proxy);
    job->proxy.proxy_state = JOB_TERMINATED;
    if (job->done_counter) counter_down(job->done_counter);
    module_on_job_exit(&job->module_info, job);
    darray_cleanup(&job->module_info);
    counter_cleanup(&job->job_counter);
  }
  if (job->stack && job != tsim_active_job && tsim_stack_owner != job) {
    job_release_stack(job);
  }
  if (job->stack == nullptr && job->name) {
    tsim_free_string(sim, job->name);
    job->name = nullptr;
  }
  if (job == tsim_active_job) {
    if (job->job_is_detached) sim->tsim_zombie = job;
    tsim_active_job = nullptr;
    tsim_active_proxy = nullptr;
    tsim_dispatch(sim);
  }
}

void current_done(void) {
  job_p job = tsim_active_job;
  if (job == nullptr) {
    tsim_error("current_done called without an active job");
    abort();
  }
  job_cleanup_internal(job);
  tsim_error("current_done is returning after job_cleanup_internal!");
  tsim_error("current_done is returning!");
  abort();
}

void job_free(job_p job) {
  if (job == nullptr) return;
  tsim_p sim = job->sim;
  if (job == tsim_active_job) {
    // A job freeing itself ends; its record is reaped later.
    job->job_is_detached = 1;
    current_done();
  }
  if (sim->tsim_zombie == job) sim->tsim_zombie = nullptr;
  if (tsim_stack_owner == job) {
    // Still running on its stack (it ended itself just now): reap it later.
    sim->tsim_zombie = job;
    return;
  }
  job_cleanup_internal(job);
  tsim_Remove_from_Dynamic_Job_List(sim, job);
  job_release_record(sim, job);
}

void job_cleanup(job_p job) {
  if (job == nullptr) return;
  if (job == tsim_active_job) current_done();
  job_cleanup_internal(job);
  tsim_Remove_from_Static_Job_List(job->sim, job);
}

// ---------------------------------------------------------------------------
// Fork
// ---------------------------------------------------------------------------

// Copies the frames of the caller chain onto the child's stack and relocates
// their frame pointers; the outermost copied frame returns into the job's end.
TSIM_NO_ASAN static int fork_copy_frames(job_p child, int nframes) {
  uintptr_t sp = child->buf.jb[TSIM_JB_RSP];
  uintptr_t frames[64];
  if (nframes < 1) nframes = 1;
  if (nframes > 64) nframes = 64;
  frames[0] = child->buf.jb[TSIM_JB_RBP];
  int n = 1;
  while (n < nframes) {
    uintptr_t up = *reinterpret_cast<uintptr_t*>(frames[n - 1]);
    if (up == 0 || up <= frames[n - 1]) break;
    frames[n++] = up;
  }
  uintptr_t end = frames[n - 1] + 16;
  size_t len = end - sp;
  uintptr_t top = (((uintptr_t)child->stack + child->stack_size) & ~(uintptr_t)31) - 32;
  uintptr_t low = (uintptr_t)child->stack + child->sim->page_size;
  if (len > top - low) return 0;
  uintptr_t dst = top - len;
  uintptr_t delta = dst - sp;
  const uintptr_t* src = reinterpret_cast<const uintptr_t*>(sp);
  uintptr_t* out = reinterpret_cast<uintptr_t*>(dst);
  for (size_t i = 0; i < len / sizeof(uintptr_t); i++) out[i] = src[i];
  for (int k = 0; k + 1 < n; k++)
    *reinterpret_cast<uintptr_t*>(frames[k] + delta) = frames[k + 1] + delta;
  *reinterpret_cast<uintptr_t*>(frames[n - 1] + delta) = 0;
  *reinterpret_cast<uintptr_t*>(frames[n - 1] + delta + 8) = (uintptr_t)tsim_fork_return;
  child->buf.jb[TSIM_JB_RSP] += delta;
  child->buf.jb[TSIM_JB_RBP] += delta;
  child->stack_pointer_on_context_switch = child->buf.jb[TSIM_JB_RBP];
  return 1;
}

// The frames copied are this function's, then `depth` + 1 callers' frames: the
// child ends when the function `depth` + 1 levels up returns.
__attribute__((noinline)) job_p job_new_fork(tsim_p sim, const char* name, counter_p done,
                                             int depth) {
  job_p failed = reinterpret_cast<job_p>(~(uintptr_t)0);
  if (sim == nullptr) {
    tsim_error("no tsim while creating job");
    return failed;
  }
  job_p child = job_take_record(sim);
  if (child == nullptr) return failed;
  if (!job_init_internal(child, sim, name, done, JOB_STACK_SIZE_FORK)) {
    job_release_record(sim, child);
    return failed;
  }
  child->stack_pointer_on_context_switch = (uintptr_t)__builtin_frame_address(0);
  if (tsim_setjmp(child->buf.jb) != 0) {
    tsim_switch_finish(tsim_active_job->asan_fake_stack);
    return nullptr;
  }
  if (!fork_copy_frames(child, depth + 2)) {
    tsim_error("job_new_fork: frames of %s do not fit the stack", name ? name : "???");
    job_cleanup_internal(child);
    job_release_record(sim, child);
    return failed;
  }
  tsim_make_ready(child);
  tsim_Add_to_Dynamic_Job_List(sim, child);
  __asm__ __volatile__("" ::: "memory");
  return child;
}

__attribute__((noinline)) job_p current_fork(tsim_p sim, const char* name) {
  job_p child = job_new_fork(sim, name, nullptr, 1);
  if (child == reinterpret_cast<job_p>(~(uintptr_t)0)) {
    tsim_error("Failure to create a new job in job_new_fork()!");
    return nullptr;
  }
  if (child) job_detach(child);
  __asm__ __volatile__("" ::: "memory");
  return child;
}

// ---------------------------------------------------------------------------
// Accessors and counter shorthands
// ---------------------------------------------------------------------------

int32_t job_number(job_p job) { return job ? job->proxy.real_job->job_number : -1; }
int32_t current_job_number(void) { return tsim_active_job ? tsim_active_job->job_number : -1; }
const char* job_name(job_p job) {
  if (job == nullptr) return "";
  job = job->proxy.real_job;
  return job && job->name ? job->name : "";
}
counter_p job_counter(job_p job) { return job ? &job->proxy.real_job->job_counter : nullptr; }
void job_detach(job_p job) {
  if (job) job->job_is_detached = 1;
}
int32_t job_get(job_p job) { return job ? counter_get(job_counter(job)) : 0; }
int32_t job_up(job_p job) { return job ? counter_up(job_counter(job)) : 0; }
int32_t job_down(job_p job) { return job ? counter_down(job_counter(job)) : 0; }
void job_set(job_p job, int32_t value) {
  if (job) counter_set(job_counter(job), value);
}
void job_sync(job_p job) {
  if (job) counter_sync(job_counter(job));
}
Awakened_Result_t job_wait(job_p job, Tick timeout) {
  return job ? counter_wait(job_counter(job), timeout) : 1;
}

}  // extern "C"

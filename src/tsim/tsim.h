// The event kernel: a single-threaded, cooperative discrete-event scheduler.
//
// Simulated time is a 64-bit tick clock held in the kernel object.  Everything
// that takes simulated time runs as a job, a coroutine on its own guarded stack,
// and is dispatched in tick order (higher priority first within a tick, first
// come first served among equals).  Jobs coordinate through small objects
// (counters, gates, mailboxes, ports, ...) that hold wait queues of schedule
// entries ("proxies").  A waker never runs a woken job: it puts it on the ready
// queue of the current (or a given) tick.
//
// Forward declarations elsewhere must use the record tags below, e.g.
// `typedef struct job_struct job_s;` (not `struct job_s;`).
#pragma once

#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <csignal>

struct GenericMachine;

extern "C" {

// ---------------------------------------------------------------------------
// Basic types and constants
// ---------------------------------------------------------------------------

typedef uint64_t Tick;
#define TSIM_MAX_TICK ((Tick) ~(Tick)0)

typedef int32_t tsim_bool_t;
#define TSIM_TRUE 1
#define TSIM_FALSE 0

typedef int32_t job_priority_t;
typedef int64_t Awakened_Result_t;

#define TSIM_WAIT_TIMEOUT ((Awakened_Result_t)-1)
#define TSIM_EVENT_OCCURRED ((Awakened_Result_t)-3)
#define TSIM_EVENT_NOT_OCCURRED ((Awakened_Result_t)0)
#define TSIM_INVALID_NUMBER ((uint32_t)0xffffffffu)
// The result of a wait whose object was cleaned up while the job waited.
#define TSIM_WAIT_INTERRUPTED ((Awakened_Result_t)-2)

#define TSIM_FACILITY_TIMEOUT (-1)
#define TSIM_FACILITY_INTERRUPTED (-2)
#define TSIM_STORAGE_TIMEOUT (-1)
#define TSIM_STORAGE_INTERRUPTED (-2)

// Priorities: larger values run first.
#define JOB_MEDIUM_PRIORITY 1
#define JOB_DEFAULT_PRIORITY 1
#define TSIM_MAXIMUM_PRIORITY INT32_MAX
#define TSIM_MINIMUM_PRIORITY INT32_MIN
#define JOB_MAXIMUM_PRIORITY (INT32_MAX - 10)
#define JOB_MINIMUM_PRIORITY (INT32_MIN + 10)
#define JOB_START_OF_TICK_PRIORITY (INT32_MAX - 1)
#define JOB_DECREMENTER_INTERRUPT_PRIORITY (INT32_MAX - 2)
#define JOB_END_OF_TICK_PRIORITY (INT32_MIN + 1)
#define PROXY_PRIORITY_WAIT_RELEASE (INT32_MAX - 5)
#define PROXY_PRIORITY_WAIT_TIMEOUT (INT32_MIN + 5)

// Proxy states.
enum proxy_state_e : uint32_t {
  JOB_READY = 0,    // on a ready queue, or running
  JOB_FROZEN = 1,   // declared; never set by the kernel
  JOB_BLOCKED = 2,  // on a wait queue
  JOB_TERMINATED = 3,
  JOB_STATE_UNDEFINED = 0xffffffffu,  // a fresh proxy
};

enum tsim_sched_type : uint32_t {
  SCHED_FCFS_PRI = 0,  // sorted by priority, first come first served among equals
  SCHED_FIXED = 1,     // never re-sorted when a priority changes
};

#define JOBF_BLOCKMSGS 0x01u

#define JOB_STACK_SIZE_EXEC 65536
#define JOB_STACK_SIZE_SMALL 65536
#define JOB_STACK_SIZE_FORK 65536
#define TSIM_FREED_STACKS_HASH_TABLE_SIZE 32

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

typedef struct tsim_struct tsim_s, *tsim_p;
typedef struct job_struct job_s, *job_p;
typedef struct job_proxy_struct job_proxy_s, *job_proxy_p;
typedef struct jobq_struct jobq_s, *jobq_p;
typedef struct counter_struct counter_s, *counter_p;
typedef struct counter64_struct counter64_s, *counter64_p;
typedef struct gate_struct gate_s, *gate_p;
typedef struct space_struct space_s, *space_p;
typedef struct space_entry_struct space_entry_s, *space_entry_p;
typedef struct heap_struct heap_s, *heap_p;
typedef struct heap_entry_struct heap_entry_s, *heap_entry_p;
typedef struct buffer_struct buffer_s, *buffer_p;
typedef struct darray_struct darray_s, *darray_p;
typedef struct stack_save_struct stack_save_s, *stack_save_p;
typedef struct stats_struct stats_s, *stats_p;
typedef struct event_listener event_listener_s, *event_listener_p;
typedef struct synchronous_info synchronous_info_s, *synchronous_info_p;
typedef struct message_struct message_s, *message_p;
typedef struct port_struct port_s, *port_p;
typedef struct module_struct module_s, *module_p;

// The kernel's view of a clock domain (the time-domain code owns the records).
#ifndef QUENDALOR_TSIM_TIME_DOMAIN_DEFINED
#define QUENDALOR_TSIM_TIME_DOMAIN_DEFINED 1
}  // extern "C"
struct tsim_time_domain {
  char* name;
  uint64_t scale_factor;  // ticks per cycle
  uint64_t scaled_frequency;
};
typedef tsim_time_domain* tsim_time_domain_p;
extern "C" {
#endif

typedef void (*tsim_body_FunctionP)(void* arg);
typedef void* (*tsim_call_FunctionP)(job_p job, void* a0, void* a1, void* a2, void* a3);
typedef job_proxy_p (*proxy_service_func_p)(job_proxy_p proxy, void* arg2);
typedef void (*tsim_dispatch_controller_FunctionP)(tsim_p sim);

// The saved context of a job: rbx, rsp, rbp, r12, r13, r14, r15, return
// address, MXCSR (32 bits) and x87 control word (16 bits), one word each.
typedef uint64_t tsim_jmpbuf[10];
enum : int {
  TSIM_JB_RBX = 0,
  TSIM_JB_RSP = 1,
  TSIM_JB_RBP = 2,
  TSIM_JB_R12 = 3,
  TSIM_JB_R13 = 4,
  TSIM_JB_R14 = 5,
  TSIM_JB_R15 = 6,
  TSIM_JB_RIP = 7,
  TSIM_JB_MXCSR = 8,
  TSIM_JB_FPUCW = 9,
};
// A sigjmp_buf-sized area holding a tsim_jmpbuf.
typedef union tsim_jmp_area {
  tsim_jmpbuf jb;
  sigjmp_buf pad;
} tsim_jmp_area;
#define JBUF_SP(job) ((job)->buf.jb[TSIM_JB_RSP])
#define JBUF_BP(job) ((job)->buf.jb[TSIM_JB_RBP])

// A queue of proxies.
struct jobq_struct {
  Tick jq_at;  // the tick of a ready queue
  tsim_sched_type sched_type;
  const char* name;  // not copied
  job_proxy_p p_first;
  job_proxy_p p_last;
  jobq_p jq_next;  // next queue of the ready list or of the pool
};

// A schedule entry of a job or of a service call.
struct job_proxy_struct {
  tsim_bool_t fast_path;
  job_priority_t proxy_priority;
  jobq_p que;
  job_proxy_p next;
  job_proxy_p prev;
  Tick at;
  Tick queued_at;   // the tick at which it was put on its ready queue
  job_p queued_by;  // the job that was running then (null: none)
  tsim_bool_t is_service_proxy;
  proxy_service_func_p proxy_serv_func;
  void* proxy_serv_arg2;
  job_p sproxy_job;
  tsim_bool_t in_use;
  job_proxy_p next_proxy;
  uint32_t proxy_state;
  uint32_t bp;
  job_p hijacked_job;
  job_p real_job;
  Awakened_Result_t awakened_result;
  tsim_p sim;
};

// Growable buffers and arrays of pointers.
struct buffer_struct {
  void* data;
  size_t size;
  space_p space;
  size_t fudge;
};
struct darray_struct {
  buffer_s buffer;
  size_t count;
  void** data;
};

// Fixed-size element pools.
struct heap_entry_struct {
  heap_entry_p next;
};
struct heap_struct {
  space_p space;
  size_t size;
  uint32_t count;
  heap_entry_p first;
};

// Spaces.
struct space_entry_struct {
  int avail;  // 1 free, 0 handed out
  size_t size;
  space_p space;
  space_entry_p next;
};
struct space_struct {
  space_entry_p avail;
  space_entry_p used;
  char* limit;
};

// A cached stack, written into the stack memory one page above its mapping.
typedef uint32_t stack_size_t;
struct stack_save_struct {
  stack_save_p next_stack;
  stack_size_t stack_size;  // the mapping length
};

// Listener hooks through which wait sets watch objects.
struct event_listener {
  // 0: the object was available and was taken for the job; 1: a waiting proxy
  // carrying `value` as its wake-up result was queued for the job.
  int (*event_listen_func)(event_listener_p listener, job_p job, Awakened_Result_t value);
  // Releases the job's proxy from the object's queue.
  void (*event_cancel_listen_func)(event_listener_p listener, job_p job);
  void* listening_component;
};

// A counter: open at 0 or below, closed at 1 or more.
struct counter_struct {
  event_listener_s listener;
  tsim_p tsim;
  int32_t count;
  char* name;
  jobq_s waiting;  // "counter queue"
};
struct counter64_struct {
  event_listener_s listener;
  tsim_p tsim;
  int64_t count;
  char* name;
  jobq_s waiting;  // "counter64 queue"
};

// The kernel object.
struct tsim_struct {
  Tick now;
  char* name;
  volatile uint32_t* stop_flag;
  uint64_t sim_dispatch_version;
  tsim_bool_t running;
  uint64_t tsim_total_running_time;
  uint64_t tsim_last_run_start_time;
  uint64_t tsim_last_run_stop_time;
  Tick tsim_advance_ticks_threshold;
  uint64_t tsim_ticks_delay_scale;
  size_t page_size;
  int page_mask;
  int page_shift;
  uint32_t job_count;
  jobq_p jobq_pool;
  jobq_p first_readyq;
  jobq_s readyq_empty;
  tsim_bool_t schedule_asynchronous_jobs_flag;
  jobq_s asynchronous_job_waitq;
  space_p space;
  job_p tsim_job_dynamic_next;
  job_p tsim_job_dynamic_prev;
  job_p tsim_job_static_next;
  job_p tsim_job_static_prev;
  heap_s job_proxies;
  heap_s job_jobqs;
  tsim_call_FunctionP call;
  void *a0, *a1, *a2, *a3;
  darray_s module_info;
  job_p tsim_zombie;
  stack_save_p freed_stacks[TSIM_FREED_STACKS_HASH_TABLE_SIZE];
  job_p freed_jobs;
  stats_p stats;
  tsim_bool_t debug_DEBUG_JOB_STACKS;
  tsim_bool_t CheckIfDebuggerAttached;
  jobq_s port_job_queue;
  uint32_t cumulative_stack_faults;
  uint32_t retired_job_count;
  uint32_t largest_stack_fault_count;
  char* largest_stack_fault_job_name;
  tsim_jmp_area done;
  // Implementation state beyond the recorded fields.
  void* call_result;                // result of the pending current_call
  volatile uint32_t local_stop;     // the stop flag when tsim_run is given none
  volatile uint32_t alarm_pending;  // set by the alarm signal handler, taken by the dispatcher
  uint32_t jobq_alloc_failed;       // a ready-queue record could not be had: end the run
  uint32_t owned_record;            // the record came from the space (tsim_new_space)
  job_p run_stack_owner;            // whose stack tsim_run runs on (null: the host stack)
  uint64_t readyq_version;          // counts ready-queue insertions (see tsim_delay_run)
};

// A job: a coroutine on its own stack.  Begins with its own proxy.
struct job_struct {
  job_proxy_s proxy;
  job_proxy_p proxy_first;
  tsim_p sim;
  uintptr_t magic;
  job_p job_dynamic_next;
  job_p job_dynamic_prev;
  job_p job_static_next;
  job_p job_static_prev;
  char* name;
  tsim_body_FunctionP func;
  void* arg;
  char* id_string;
  char color;
  int32_t job_number;
  uint32_t stack_size;  // mapping length, guard page included
  size_t total_size;
  counter_p done_counter;
  void* stack;  // lowest address of the mapping (the guard page)
  double job_time_to_cycle_scale_factor;
  tsim_time_domain_p job_time_domain;
  darray_s module_info;
  counter_s job_counter;  // "internal counter"
  uint32_t job_flags;
  tsim_bool_t job_in_chunky_mode;
  tsim_bool_t job_is_detached;
  job_priority_t job_priority;
  uint32_t storage_needed;
  uintptr_t mbox_message_content;
  message_p port_job_message;
  uint32_t stack_fault_count;
  uintptr_t stack_pointer_on_context_switch;
  tsim_jmp_area buf;
  tsim_bool_t job_needs_reinitializing;
  Tick reinit_at;
  // Implementation state beyond the recorded fields.
  void* asan_fake_stack;  // sanitizer bookkeeping of the job's stack
};

#define IS_REAL_JOB(j) ((j) != nullptr && (j)->proxy.real_job == (j))
#define STACK_BASE_PTR_2_STACK_SAVE_PTR(base, page_size) \
  ((stack_save_p)((char*)(base) + (page_size)))
#define STACK_SAVE_PTR_2_STACK_BASE_PTR(save, page_size) ((void*)((char*)(save) - (page_size)))

// ---------------------------------------------------------------------------
// Exported globals
// ---------------------------------------------------------------------------

extern job_p tsim_active_job;
extern job_proxy_p tsim_active_proxy;
extern tsim_p tsim_last_sim;
extern tsim_dispatch_controller_FunctionP tsim_dispatch_controller;
extern Tick run_to_tick;       // parallel translation: tick tasks may run to in this dispatch
extern Tick orig_run_to_tick;  // parallel translation: run-to tick at the last dispatch start

// ---------------------------------------------------------------------------
// Kernel object, ready queues and dispatch
// ---------------------------------------------------------------------------

tsim_p tsim_new(const char* name);
tsim_p tsim_new_space(const char* name, space_p space);
int tsim_init(tsim_p sim, const char* name);
void tsim_cleanup(tsim_p sim);
void tsim_free(tsim_p sim);

space_p tsim_space(tsim_p sim);
uint64_t tsim_dispatch_version(tsim_p sim);
Tick tsim_get_tsim_advance_ticks_threshold(tsim_p sim);
void tsim_set_tsim_advance_ticks_threshold(tsim_p sim, Tick ticks);
void tsim_set_tsim_ticks_delay_scale(tsim_p sim, uint64_t scale);
void tsim_set_signal_action(tsim_p sim, tsim_bool_t flag);
uint64_t get_tsim_running_time(tsim_p sim);

Tick tsim_min_next_tick(void);
int tsim_can_switch_to(void);
int tsim_get_total_num(void);
void tsim_set_total_num(int n);
void tsim_set_expect_num(int n);
void tsim_hold_stop(void);
void tsim_release_stop(void);
void tsim_request_exclusive(void);
void tsim_leave_exclusive(void);
void tsim_request_all_exclusive(void);
void tsim_leave_all_exclusive(void);
void tsim_check_exclusive(tsim_p sim);
void tsim_dump_stats(tsim_p sim);

// The current kernel: the active proxy's, else the last created; its time.
tsim_p tsim_current(void);
Tick tsim_now(void);

void tsim_run(tsim_p sim, volatile uint32_t* stop_flag);
void tsim_dispatch(tsim_p sim);
void* current_call(tsim_call_FunctionP fn, void* a0, void* a1, void* a2, void* a3);

void jobq_init(jobq_p q, const char* name, tsim_sched_type sched_type);
void jobq_cleanup(jobq_p q);
void jobq_free(tsim_p sim, jobq_p q);
void tsim_free_jobq(tsim_p sim);
void jobq_push(jobq_p q, job_proxy_p proxy);
job_proxy_p jobq_pop(jobq_p q);
void jobq_insert_me_before(jobq_p q, job_proxy_p proxy, job_proxy_p before);
void jobq_insert_me_after(jobq_p q, job_proxy_p proxy, job_proxy_p after);
void jobq_unlink(job_proxy_p proxy);
int jobq_count(jobq_p q);
int jobq_waiting_count(jobq_p q);
job_p jobq_iterator(jobq_p q, job_proxy_p* cursor);
job_p gate_waiting_iterator(gate_p gate, job_proxy_p* cursor);
void jobq_dump(const char* title, jobq_p q);
void proxy_dump(job_proxy_p proxy);

void job_proxy_init(job_proxy_p proxy, job_p job, tsim_p sim);
void service_proxy_init(job_proxy_p proxy, tsim_p sim);
void proxy_free(tsim_p sim, job_proxy_p proxy);
job_proxy_p job_take_wait_proxy(job_proxy_p proxy, uint32_t state, Awakened_Result_t result);
job_proxy_p job_waitq_add(job_proxy_p proxy, jobq_p q, uint32_t state, Awakened_Result_t result);
job_proxy_p job_priority_waitq_add(job_proxy_p proxy, jobq_p q, uint32_t state,
                                   Awakened_Result_t result, uint32_t bp);
job_proxy_p job_readyq_add_timeout(job_proxy_p proxy, Tick at, job_priority_t priority,
                                   Awakened_Result_t result);
void job_readyq_add_service(job_proxy_p proxy, proxy_service_func_p func, void* arg2, Tick at);
void job_emptyq_add_service(job_proxy_p proxy, proxy_service_func_p func, void* arg2, tsim_p sim);
job_p cancel_proxies_for(job_proxy_p proxy);
job_proxy_p release_proxy_on_queue(job_proxy_p proxy, jobq_p q);

void tsim_schedule(job_proxy_p proxy);
// Schedules a job that goes on in the tick it was taken from the ready queue
// in: at the head of that tick's queue, before the jobs that waited behind
// it (due later, it is scheduled as by tsim_schedule).
void tsim_schedule_resumed(job_proxy_p proxy);
void job_schedule_at(job_p job, Tick tick);
void job_schedule_to(job_p job, Tick tick);
void job_schedule_delay(job_p job, Tick ticks);
job_priority_t job_set_priority(job_p job, job_priority_t priority);
job_priority_t job_get_priority(job_p job);

jobq_p get_rq_for_tick(tsim_p sim, Tick tick);
jobq_p tsim_get_jobq(tsim_p sim);
jobq_p advance_next_readyq(tsim_p sim);
jobq_p peek_next_readyq(tsim_p sim);
jobq_p peek_next_readyq_after(jobq_p q);
jobq_p get_next_readyq(tsim_p sim);
jobq_p get_next_readyq_after(jobq_p q);
job_proxy_p get_next_proxy(tsim_p sim);
job_proxy_p peek_next_proxy(tsim_p sim);
Tick ticks_until_next_event(void);
void job_queue_check(job_p job);

void tsim_Add_to_Dynamic_Job_List(tsim_p sim, job_p job);
void tsim_Remove_from_Dynamic_Job_List(tsim_p sim, job_p job);
void tsim_Add_to_Static_Job_List(tsim_p sim, job_p job);
void tsim_Remove_from_Static_Job_List(tsim_p sim, job_p job);

// Kernel messages: plain ("jobs"), errors ("ERROR : "), fatal (stops the run).
int tsim_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
int tsim_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
int tsim_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Jobs, stacks and context switching
// ---------------------------------------------------------------------------

job_p job_new_exec(tsim_p sim, const char* name, counter_p done, tsim_body_FunctionP func,
                   void* arg);
job_p job_new(tsim_p sim, const char* name, tsim_body_FunctionP func, void* arg);
job_p job_new_stack(tsim_p sim, const char* name, tsim_body_FunctionP func, void* arg,
                    uint32_t stack_size);
int job_init_exec(job_p job, tsim_p sim, const char* name, counter_p done, tsim_body_FunctionP func,
                  void* arg);
job_p job_new_fork(tsim_p sim, const char* name, counter_p done, int depth);
job_p current_fork(tsim_p sim, const char* name);
void job_free(job_p job);
void job_cleanup(job_p job);
[[noreturn]] void current_done(void);
int context_switch(tsim_p sim, job_p job);

int tsim_setjmp(tsim_jmpbuf buf) __attribute__((returns_twice));
[[noreturn]] void tsim_longjmp(tsim_jmpbuf buf, int value);

int32_t job_number(job_p job);
int32_t current_job_number(void);
const char* job_name(job_p job);
counter_p job_counter(job_p job);
void job_detach(job_p job);
int32_t job_get(job_p job);
int32_t job_up(job_p job);
int32_t job_down(job_p job);
void job_set(job_p job, int32_t value);
void job_sync(job_p job);
Awakened_Result_t job_wait(job_p job, Tick timeout);

void* tsim_map(tsim_p sim, size_t len);
int tsim_protect_none(tsim_p sim, void* addr, size_t len);
int tsim_protect_RW(tsim_p sim, void* addr, size_t len);
int tsim_unmap(tsim_p sim, void* addr, size_t len);
size_t tsim_page_size(void);
// Declares that the process is about to exit: from then on tsim_unmap leaves
// job stacks to the exit, which drops the whole address space at once.
void tsim_process_exiting(void);

// ---------------------------------------------------------------------------
// Time advance, server pools, loops, alarms and idle tasks
// ---------------------------------------------------------------------------

void current_delay_ticks(Tick ticks);

// A job that delays itself many times in a row (the interpreter's fast run)
// takes the fast case of current_delay_ticks inline: when nothing else is due
// up to the job's new time and no dispatcher hook, stop, alarm or
// asynchronous work is pending, the clock moves on and the job keeps
// running; otherwise nothing is done and the job delays with
// current_delay_ticks, which dispatches.
// The tick of the first queued job is taken once and again only after a
// ready-queue insertion (which may make an earlier one), so the fast case
// reads no queue.
struct tsim_delay_run {
  tsim_p sim;
  job_p job;
  Tick due;          // nothing falls due before this tick (0: always delay normally)
  uint64_t version;  // the sim's readyq_version when due was taken
};
// The running job's run; false when there is none (or it is in chunky mode).
int tsim_delay_run_begin(tsim_delay_run* run);
// Sleeps on the host for a jump of the clock by gap ticks under a speed limit.
void tsim_pace(tsim_p sim, Tick gap);
void current_nice(void);
// Moves the clock on by ticks for the running job, whatever stop is pending,
// when nothing else falls due by then: time the job has spent already (the
// words a translated chunk ran before the one that stopped the run). 0 when
// it could not, and the caller delays as usual.
int current_advance_spent_ticks(Tick ticks);
void current_delay_to_tick(Tick tick);
void job_set_needs_reinitializing(job_p job, Tick tick);
void job_check_for_reinitialization(void);

typedef struct nat_struct {
  tsim_p sim;
  uint32_t width;
  uint32_t capacity;
  Tick* next_free;
} nat_s, *nat_p;
nat_p nat_new(tsim_p sim, uint32_t width, ...);
nat_p nat_newv(tsim_p sim, uint32_t width, void* a, va_list list);
int nat_init(nat_p nat, tsim_p sim, uint32_t width, ...);
int nat_initv(nat_p nat, tsim_p sim, uint32_t width);
int nat_reset_width(nat_p nat, uint32_t width);
void nat_consume_ticks(nat_p nat, Tick ticks);
void nat_cleanup(nat_p nat);
void nat_free(nat_p nat);

typedef struct loop_struct loop_s, *loop_p;
typedef void (*loop_body_FunctionP)(loop_p loop, void* arg);
struct loop_struct {
  job_s job;
  Tick period;  // 0 = stopped
  Tick next;    // the next firing
  loop_body_FunctionP func;
  void* arg;
  counter_s reset;  // "loop"
};
loop_p loop_new(tsim_p sim, Tick period, loop_body_FunctionP func, void* arg);
int loop_init(loop_p loop, tsim_p sim, Tick period, loop_body_FunctionP func, void* arg);
void loop_set(loop_p loop, Tick period);
void loop_cleanup(loop_p loop);
void loop_free(loop_p loop);

typedef struct alarm_struct alarm_s, *alarm_p;
typedef void (*alarm_FunctionP)(void* arg);
struct alarm_struct {
  alarm_p next;  // the process-wide chain
  tsim_p sim;
  job_p job;
  alarm_FunctionP func;
  void* arg;
  uint32_t interval;  // seconds
  int32_t due;        // second of the alarm clock
  counter_s counter;  // "timer counter"
};
extern alarm_p alarm_chain;
alarm_p alarm_new(tsim_p sim, const char* name, uint32_t seconds, alarm_FunctionP func, void* arg);
int alarm_init(alarm_p alarm, tsim_p sim, const char* name, uint32_t seconds, alarm_FunctionP func,
               void* arg);
void alarm_cleanup(alarm_p alarm);
void alarm_free(alarm_p alarm);
void alarm_cancel_for_tsim(tsim_p sim);

// Idle tasks of a machine.
enum idle_task_status : uint32_t {
  IDLE_TASK_SCHEDULED = 0,
  IDLE_TASK_RUNNING = 1,
  IDLE_TASK_QUIESCED = 2,
  IDLE_TASK_WAITING = 3,
};
enum idle_schedule_type : uint32_t {
  ONE_TIME = 0,
  AUTOMATIC = 1,
  ALWAYS = 2,
  DURATION = 3,
};
typedef struct idle_schedule_s {
  idle_schedule_type type;
  uint64_t duration_us;
  tsim_bool_t multiple_instances;
  Tick duration_tick;
  Tick start;
  Tick stop;
} idle_schedule_s;
typedef struct idle_task_struct idle_task_s, *idle_task_p;
typedef void (*idle_task_FunctionP)(idle_task_p task, void* arg);
struct idle_task_struct {
  job_p job;  // not used
  void* arg;
  idle_task_FunctionP func;
  idle_schedule_s schedule;
  idle_task_status status;
  uint64_t duration_start_us;
  uint64_t duration_start_s;
  Tick scheduled_at;
  Tick last_invoked;
};
typedef struct idle_task_entry_struct {
  struct idle_task_entry_struct* next;
  idle_task_p task;
} idle_task_entry_s, *idle_task_entry_p;
// The idle scheduler of one kernel: its job runs the host-time tasks between
// simulated events and paces itself by the scale (ticks per cycle of the
// machine's base clock) once the owner has given one.
struct idle_scheduler_s {
  job_p job;  // "idle scheduler job"
  idle_task_entry_p first;
  idle_task_entry_p task_list;
  tsim_p sim;
  const Tick* scale;  // null until the base clock exists
};
typedef idle_scheduler_s* idle_scheduler_p;

// Takes the record from the kernel and creates its job; null (with a message)
// when the kernel cannot supply it.
idle_scheduler_p idle_scheduler_init(tsim_p sim);
// Removes every task, frees the job and gives the record back to its kernel.
void idle_scheduler_quit(idle_scheduler_p is);
// The scale the scheduler's delays follow from now on (read at each look).
void idle_scheduler_set_scale(idle_scheduler_p is, const Tick* scale);
idle_task_p idle_task_new(idle_scheduler_p is, idle_schedule_s* schedule, idle_task_FunctionP func,
                          void* arg);
void idle_scheduler_add_task(idle_scheduler_p is, idle_task_p task);
idle_task_entry_p idle_scheduler_remove_task(idle_scheduler_p is, idle_task_p task);
void idle_scheduler_remove_all_task(idle_scheduler_p is);
void set_task_parameters(idle_task_p task);
// True when `job` is an idle scheduler's job and the scheduler has no task
// that it runs: the job's next run changes nothing but its own next tick.
tsim_bool_t idle_scheduler_job_is_idle(job_p job);
void real_time_delay_task(idle_task_p task, void* arg);

// ---------------------------------------------------------------------------
// Counters, gates and the blocking synchronisation objects
// ---------------------------------------------------------------------------

Awakened_Result_t current_block(jobq_p q, Awakened_Result_t result);
Awakened_Result_t current_pblock(jobq_p q, Awakened_Result_t result, uint32_t bp);

void counter_init(counter_p c, tsim_p sim, const char* name);
counter_p counter_new(tsim_p sim, const char* name);
int32_t counter_get(counter_p c);
int32_t counter_up(counter_p c);
int32_t counter_down(counter_p c);
int32_t counter_down_to(counter_p c, Tick tick);
int32_t counter_add(counter_p c, int32_t n);
void counter_set(counter_p c, int32_t value);
void counter_reset_to(counter_p c, Tick tick);
void counter_reset_delay(counter_p c, Tick ticks);
void counter_sync(counter_p c);
void counter_stop(counter_p c);
Awakened_Result_t counter_wait(counter_p c, Tick timeout);
Awakened_Result_t counter_wait_priority(counter_p c, Tick timeout, job_priority_t priority);
void counter_cleanup(counter_p c);
void counter_force_cleanup(counter_p c);
void counter_free(counter_p c);
void counter_force_free(counter_p c);

void counter64_init(counter64_p c, tsim_p sim, const char* name);
counter64_p counter64_new(tsim_p sim, const char* name);
int64_t counter64_get(counter64_p c);
int64_t counter64_up(counter64_p c);
int64_t counter64_down(counter64_p c);
int64_t counter64_add(counter64_p c, int64_t n);
void counter64_set(counter64_p c, int64_t value);
void counter64_sync(counter64_p c);
Awakened_Result_t counter64_wait(counter64_p c, Tick timeout);
Awakened_Result_t counter64_wait_priority(counter64_p c, Tick timeout, job_priority_t priority);
void counter64_cleanup(counter64_p c);
void counter64_free(counter64_p c);

// Clock-synchronous release shared by gates, ports, storage and facilities.
struct synchronous_info {
  job_proxy_s s_proxy;
  tsim_bool_t is_synchronous;
  Tick phase_onset;
  Tick period;  // in cycles of tdomain when given
  tsim_time_domain_p tdomain;
};
typedef int (*sync_try_FunctionP)(job_p job, void* object);
void sync_info_init(tsim_p sim, synchronous_info_p info);
void set_synchronous(synchronous_info_p info, tsim_time_domain_p domain, Tick phase, Tick period);
Tick synchronous_next_tick(synchronous_info_p info);
void sync_schedule_proxy_for_head(jobq_p q, Tick tick, sync_try_FunctionP try_func, void* object);

// A counting semaphore with hand-over and an order-preserving entry.
struct gate_struct {
  tsim_p tsim;
  uint32_t max;
  uint32_t target;
  uint32_t count;
  int32_t awakened_but_not_yet_running;
  synchronous_info_s sync_info;
  jobq_s waiting;  // "gate queue"
};
#define GATE_MAX ((uint32_t)0xffffffffu)
#define gate_full(p) ((p)->count >= (p)->max)
#define gate_count(p) ((p)->count)
#define gate_max(p) ((p)->max)
#define gate_waiting(p) (jobq_count(&(p)->waiting))
void gate_init(gate_p g, tsim_p sim, uint32_t width);
gate_p gate_new(tsim_p sim, uint32_t width);
void gate_enter(gate_p g);
void gate_leave(gate_p g);
// Whether gate_enter and then gate_leave, with nothing between them that
// waits, would change nothing (the gate has room, no one waits or was woken).
static inline int gate_is_idle(const gate_s* g) {
  return !g->sync_info.is_synchronous && g->count < g->max && g->max == g->target &&
         g->awakened_but_not_yet_running == 0 && g->waiting.p_first == nullptr;
}
int gate_try(gate_p g);
void gate_reset_width(gate_p g, uint32_t width);
void gate_synchronous(gate_p g, tsim_time_domain_p domain, Tick phase, Tick period);
void gate_cleanup(gate_p g);
void gate_free(gate_p g);

typedef struct gatebox_struct {
  tsim_p tsim;
  int32_t n;
  gate_p gates;
  gate_s stage1;
} gatebox_s, *gatebox_p;
#define gatebox_count(p) ((p)->stage1.count)
gatebox_p gatebox_new(tsim_p sim, int32_t n, uint32_t width, uint32_t stage1_width);
int gatebox_init(gatebox_p gb, tsim_p sim, int32_t n, uint32_t width, uint32_t stage1_width);
void gatebox_enter(gatebox_p gb, int32_t i);
void gatebox_leave(gatebox_p gb, int32_t i);
int gatebox_try(gatebox_p gb, int32_t i);
gate_p gatebox_0(gatebox_p gb, int32_t i);
gate_p gatebox_1(gatebox_p gb);
void gatebox_cleanup(gatebox_p gb);
void gatebox_free(gatebox_p gb);

typedef struct pgate_struct {
  tsim_p tsim;
  uint32_t max;
  uint32_t count;
  jobq_s waiting;  // "pgate", fixed order by wait priority
} pgate_s, *pgate_p;
pgate_p pgate_new(tsim_p sim, uint32_t max);
void pgate_init(pgate_p pg, tsim_p sim, uint32_t max);
void pgate_enter(pgate_p pg, uint32_t bp);
int pgate_try(pgate_p pg, uint32_t bp);
void pgate_leave(pgate_p pg);
void pgate_cleanup(pgate_p pg);
void pgate_free(pgate_p pg);

typedef struct pgatebox_struct {
  tsim_p tsim;
  int32_t n;
  gate_p gates;
  pgate_s pgate;
} pgatebox_s, *pgatebox_p;
pgatebox_p pgatebox_new(tsim_p sim, int32_t n, uint32_t width, uint32_t pgate_max);
int pgatebox_init(pgatebox_p pgb, tsim_p sim, int32_t n, uint32_t width, uint32_t pgate_max);
int pgatebox_try(pgatebox_p pgb, int32_t i, uint32_t bp);
void pgatebox_cleanup(pgatebox_p pgb);
void pgatebox_free(pgatebox_p pgb);

typedef struct latch_struct {
  tsim_p tsim;
  gate_p gate;
  uint32_t holders;
} latch_s, *latch_p;
latch_p latch_new(tsim_p sim, gate_p gate);
void latch_init(latch_p l, tsim_p sim, gate_p gate);
void latch_enter(latch_p l);
void latch_leave(latch_p l);
int latch_try(latch_p l);
void latch_cleanup(latch_p l);
void latch_free(latch_p l);

typedef struct valve_struct {
  tsim_p tsim;
  gate_p gate;  // held, or null
} valve_s, *valve_p;
valve_p valve_new(tsim_p sim);
void valve_init(valve_p v, tsim_p sim);
void valve_enter(valve_p v, gate_p g);
int valve_try(valve_p v, gate_p g);
void valve_leave(valve_p v);
void valve_cleanup(valve_p v);
void valve_free(valve_p v);

typedef struct barrier_struct {
  tsim_p tsim;
  uint32_t initial;
  uint32_t count;
  jobq_s waiting;  // "bar queue"
} barrier_s, *barrier_p;
barrier_p barrier_new(tsim_p sim, uint32_t n);
void barrier_init(barrier_p b, tsim_p sim, uint32_t n);
uint32_t barrier_signal(barrier_p b);
void barrier_drop(barrier_p b);
void barrier_wait(barrier_p b);
void barrier_cleanup(barrier_p b);
void barrier_free(barrier_p b);

typedef struct fence_struct {
  tsim_p tsim;
  uint32_t value;
  char* name;
  jobq_s waiting;  // "fence queue"
} fence_s, *fence_p;
fence_p fence_new(tsim_p sim, const char* name);
void fence_init(fence_p f, tsim_p sim, const char* name);
uint32_t fence_get(fence_p f);
void fence_advance(fence_p f);
void fence_wait(fence_p f, uint32_t value);
void fence_cleanup(fence_p f);
void fence_free(fence_p f);

typedef struct event_struct {
  event_listener_s wait_listener;
  event_listener_s queue_listener;
  tsim_p tsim;
  uint32_t set;
  char* name;
  jobq_s waiters;  // "Event Waiters"
  jobq_s queuers;  // "Event Queuers"
  uintptr_t word;
} event_s, *event_p;
event_p event_new(tsim_p sim, const char* name);
void event_init(event_p e, tsim_p sim, const char* name);
void event_set_name(event_p e, const char* name);
void event_signal(event_p e);
int event_try(event_p e);
void event_clear(event_p e);
Awakened_Result_t event_state(event_p e);
Awakened_Result_t event_wait(event_p e);
Awakened_Result_t event_queue(event_p e);
Awakened_Result_t event_wait_timeout(event_p e, Tick timeout);
Awakened_Result_t event_wait_timeout_priority(event_p e, Tick timeout, job_priority_t priority);
Awakened_Result_t event_queue_timeout(event_p e, Tick timeout);
Awakened_Result_t event_queue_timeout_priority(event_p e, Tick timeout, job_priority_t priority);
int event_wait_cnt(event_p e);
int event_queue_cnt(event_p e);
void event_cleanup(event_p e);
void event_free(event_p e);

typedef struct server_struct {
  event_listener_s listener;
  tsim_p tsim;
  uint32_t busy;
  char* name;
  jobq_s waiting;  // "server queue"
} server_s, *server_p;
server_p server_new(tsim_p sim, const char* name);
void server_init(server_p s, tsim_p sim, const char* name);
void server_enter(server_p s);
int server_try(server_p s);
int server_enter_timeout(server_p s, Tick timeout);
int server_enter_timeout_priority(server_p s, Tick timeout, job_priority_t priority);
void server_leave(server_p s);
void server_cleanup(server_p s);
void server_free(server_p s);

typedef struct mutex_struct {
  tsim_p tsim;
  uintptr_t word;
  char* name;
  jobq_s waiting;  // "mutex queue"
} mutex_s, *mutex_p;
mutex_p mutex_new(tsim_p sim, const char* name);
void mutex_init(mutex_p m, tsim_p sim, const char* name);
void mutex_lock(mutex_p m);
void mutex_unlock(mutex_p m);
void mutex_cleanup(mutex_p m);
void mutex_free(mutex_p m);

// ---------------------------------------------------------------------------
// Message, port and resource objects and wait sets
// ---------------------------------------------------------------------------

typedef struct mailbox_message_struct {
  uintptr_t value;
  counter_p done;
  struct mailbox_message_struct* next;
} mailbox_message_s, *mailbox_message_p;
typedef struct mailbox_struct {
  tsim_p tsim;
  char* name;
  jobq_s receivers;  // "MBox Receives"
  mailbox_message_p first;
  mailbox_message_p last;
  uintptr_t word;
  event_listener_s listener;
} mailbox_s, *mailbox_p;
mailbox_p mailbox_new(tsim_p sim, const char* name);
void mailbox_init(mailbox_p mb, tsim_p sim, const char* name);
void mailbox_send(mailbox_p mb, uintptr_t value);
int mailbox_send_synchronous(mailbox_p mb, uintptr_t value);
int mailbox_send_synchronous_timeout(mailbox_p mb, uintptr_t value, Tick timeout);
int mailbox_send_synchronous_timeout_priority(mailbox_p mb, uintptr_t value, Tick timeout,
                                              job_priority_t priority);
uintptr_t mailbox_receive(mailbox_p mb, uintptr_t* value);
Awakened_Result_t mailbox_receive_timeout(mailbox_p mb, uintptr_t* value, Tick timeout);
Awakened_Result_t mailbox_receive_timeout_priority(mailbox_p mb, uintptr_t* value, Tick timeout,
                                                   job_priority_t priority);
void mailbox_cleanup(mailbox_p mb);
void mailbox_free(mailbox_p mb);

typedef struct mbox_struct {
  tsim_p tsim;
  char* name;
  int32_t count;
  int32_t size;
  int32_t get;
  int32_t put;
  jobq_s putq;  // "putq"
  jobq_s getq;  // "getq"
} mbox_s, *mbox_p;
mbox_p mbox_new(tsim_p sim, const char* name, int32_t size);
void mbox_init(mbox_p mb, tsim_p sim, const char* name, int32_t size);
int32_t mbox_try_put(mbox_p mb);
int32_t mbox_put(mbox_p mb);
int32_t mbox_try_get(mbox_p mb);
int32_t mbox_get(mbox_p mb);
void mbox_cleanup(mbox_p mb);
void mbox_free(mbox_p mb);

// A port message header; the payload (the port's message size) follows it.
struct message_struct {
  Tick tick;
  counter_p done;
  port_p port;
  message_p next;
};
typedef void (*port_body_FunctionP)(port_p port, void* payload);
struct port_struct {
  synchronous_info_s sync_info;
  tsim_p tsim;
  port_body_FunctionP func;
  uint32_t max;  // most workers at once; all ones = unlimited
  uint32_t nActivePortJobs;
  job_priority_t creator_priority;
  message_p first_msg;
  message_p last_msg;
  jobq_s jobs;  // "port job queue"
  heap_s heap;  // message records: header plus message size
  char* job_name;
  void* user_arg;
  void* direct_call_buf;
  // Implementation state beyond the recorded fields.
  size_t message_size;
};
#define port_set_user_arg(p, a) ((p)->user_arg = (void*)(a))
#define port_get_user_arg(p) ((p)->user_arg)
port_p port_new(tsim_p sim, port_body_FunctionP func, size_t message_size, uint32_t max);
port_p port_limited_new(tsim_p sim, port_body_FunctionP func, size_t message_size, uint32_t max);
port_p port_unlimited_new(tsim_p sim, port_body_FunctionP func, size_t message_size);
int port_limited_init(port_p port, tsim_p sim, port_body_FunctionP func, size_t message_size,
                      uint32_t max);
int port_unlimited_init(port_p port, tsim_p sim, port_body_FunctionP func, size_t message_size);
int port_unlimited_init_with_name(port_p port, tsim_p sim, const char* name,
                                  port_body_FunctionP func, size_t message_size);
void port_synchronous(port_p port, tsim_time_domain_p domain, Tick phase, Tick period);
void* port_send(port_p port, counter_p done);
void* port_send_at(port_p port, counter_p done, Tick tick);
void port_send_ptr(port_p port, counter_p done, void* value);
void port_send_ptr_at(port_p port, counter_p done, void* value, Tick tick);
int port_set_direct_call(port_p port);
void port_cleanup(port_p port);
void port_free(port_p port);

// Laters: call a function a number of ticks from now on a port worker.
struct later_s {
  port_s port;
};
typedef later_s later_struct, *later_p;
typedef void (*later_FunctionP)(void* arg);
// Identifies one pending call; cancelling has effect only while that call is pending.
typedef struct later_handle_s {
  void* payload;
  uint64_t serial;
} later_handle_t;
later_p later_new(tsim_p sim, const char* name);
int later_init(later_p later, tsim_p sim, const char* name);
later_handle_t later_call_ticks(later_p later, later_FunctionP func, void* arg, Tick ticks);
int later_cancel(later_handle_t handle);
void later_cleanup(later_p later);
void later_free(later_p later);

typedef struct storage_struct {
  synchronous_info_s sync_info;
  tsim_p tsim;
  char* name;
  jobq_s waiting;  // "storage queue"
  uint32_t available;
  uint32_t capacity;
} storage_s, *storage_p;
storage_p storage_new(tsim_p sim, uint32_t capacity, const char* name);
void storage_init(storage_p st, tsim_p sim, uint32_t capacity, const char* name);
Awakened_Result_t storage_allocate(storage_p st, uint32_t n);
Awakened_Result_t storage_allocate_wait(storage_p st, uint32_t n, Tick timeout);
Awakened_Result_t storage_allocate_wait_priority(storage_p st, uint32_t n, Tick timeout,
                                                 job_priority_t priority);
void storage_deallocate(storage_p st, uint32_t n);
void storage_synchronous(storage_p st, tsim_time_domain_p domain, Tick phase, Tick period);
uint32_t storage_available(storage_p st);
uint32_t storage_get_capacity(storage_p st);
int storage_wait_count(storage_p st);
void storage_cleanup(storage_p st);
void storage_free(storage_p st);

#define FACILITY_SERVER_FREE ((uint32_t)0xffffffffu)
typedef struct facility_struct {
  synchronous_info_s sync_info;
  tsim_p tsim;
  uint32_t* server_table;  // holder's job number per server, or FACILITY_SERVER_FREE
  char* name;
  uint32_t servers;  // all ones = unlimited
  uint32_t free_servers;
  uint32_t completions;
  jobq_s waiting;  // "facility queue"
} facility_s, *facility_p;
facility_p facility_new(tsim_p sim, uint32_t servers, const char* name);
int facility_init(facility_p f, tsim_p sim, uint32_t servers, const char* name);
int facility_enter(facility_p f);
int facility_wait(facility_p f, Tick timeout);
int facility_wait_priority(facility_p f, Tick timeout, job_priority_t priority);
int facility_leave(facility_p f);
int facility_leave_server(facility_p f, int id);
void facility_set_infinte_servers(facility_p f);
void facility_synchronous(facility_p f, tsim_time_domain_p domain, Tick phase, Tick period);
int facility_is_synchronous(facility_p f);
int facility_wait_count(facility_p f);
uint32_t facility_busy_count(facility_p f);
uint32_t facility_num_servers(facility_p f);
uint32_t facility_completions(facility_p f);
const char* facility_get_name(facility_p f);
void facility_cleanup(facility_p f);
void facility_free(facility_p f);

typedef struct arbiter_struct arbiter_s, *arbiter_p;
typedef void (*arbiter_FunctionP)(arbiter_p arb, void* arg);
typedef struct arbiter_slot_struct {
  uint32_t busy;
  void* data;
} arbiter_slot_s;
struct arbiter_struct {
  tsim_p tsim;
  arbiter_FunctionP func;
  uint32_t nslots;
  void* arg;
  uint32_t pending;
  arbiter_slot_s* slots;
  job_p job;
  jobq_s waiting;  // "arbiter-queue"
  // Implementation state beyond the recorded fields.
  void* data_block;
};
arbiter_p arbiter_new(tsim_p sim, arbiter_FunctionP func, size_t slot_size, uint32_t slots,
                      void* arg);
int arbiter_init(arbiter_p arb, tsim_p sim, arbiter_FunctionP func, size_t slot_size,
                 uint32_t slots, void* arg);
void* arbiter_send(arbiter_p arb, uint32_t i);
void* arbiter_index(arbiter_p arb, uint32_t i);
void arbiter_delete(arbiter_p arb, uint32_t i);
uint32_t arbiter_count(arbiter_p arb);
void arbiter_cleanup(arbiter_p arb);
void arbiter_free(arbiter_p arb);

typedef struct tagcount_release_struct {
  struct tagcount_release_struct* next;
  Tick tick;
  uint32_t amount;
} tagcount_release_s, *tagcount_release_p;
typedef struct tagcount_struct {
  tsim_p tsim;
  char* name;
  uint32_t max;
  uint32_t count;  // available now
  jobq_s waiting;  // "tagcount queue"
  job_p allocating;
  tagcount_release_p first;
  tagcount_release_p last;
  tagcount_release_p free_releases;
} tagcount_s, *tagcount_p;
#define tagcount_dec(p) ((p)->count--)
#define tagcount_get_max(p) ((p)->max)
#define tagcount_set_force(p, num) ((p)->count = (num))
#define tagcount_add_force(p, num) ((p)->count += (num))
tagcount_p tagcount_new(tsim_p sim, const char* name, uint32_t max);
void tagcount_init(tagcount_p tc, tsim_p sim, const char* name, uint32_t max);
void tagcount_alloc(tagcount_p tc, uint32_t n);
void tagcount_sync(tagcount_p tc, uint32_t n);
uint32_t tagcount_try(tagcount_p tc, uint32_t n);
void tagcount_release(tagcount_p tc, uint32_t n, Tick delay);
void tagcount_release_at(tagcount_p tc, uint32_t n, Tick tick);
void tagcount_release_immd(tagcount_p tc, uint32_t n);
uint32_t tagcount_peek(tagcount_p tc);
int tagcount_is_empty(tagcount_p tc);
int tagcount_is_full(tagcount_p tc);
uint32_t tagcount_used(tagcount_p tc);
Tick tagcount_peek_next_available_tick(tagcount_p tc);
void tagcount_schedule_waiter(tagcount_p tc, job_p job);
void tagcount_cleanup(tagcount_p tc);
void tagcount_free(tagcount_p tc);

typedef struct pack_struct pack_s, *pack_p;
typedef void (*pack_FunctionP)(pack_p p);
struct pack_struct {
  tsim_p tsim;
  pack_FunctionP func;
  uint32_t target;
  uint32_t actual;
  void* data;
  uint32_t priority;
  jobq_s waiting;  // "pack queue"
  // Implementation state beyond the recorded fields.
  uint32_t created;
  job_p* workers;
};
pack_p pack_new(tsim_p sim, pack_FunctionP func, void* data, uint32_t priority);
void pack_init(pack_p p, tsim_p sim, pack_FunctionP func, void* data, uint32_t priority);
void pack_set_target(pack_p p, uint32_t n);
int pack_next(pack_p p);
uint32_t pack_get_target(pack_p p);
uint32_t pack_get_actual(pack_p p);
void* pack_get_data(pack_p p);
void pack_cleanup(pack_p p);
void pack_free(pack_p p);

typedef struct aval_reader_struct {
  counter_p counter;
  void* destination;
  struct aval_reader_struct* next;
  uint64_t generation;
} aval_reader_s, *aval_reader_p;
typedef struct aval_struct {
  tsim_p tsim;
  uintptr_t word;
  void* data;
  size_t size;
  uint64_t wanted;
  uint64_t set;
  aval_reader_p first;
  aval_reader_p last;
} aval_s, *aval_p;
aval_p aval_new(tsim_p sim, void* data, size_t size);
void aval_init(aval_p a, tsim_p sim, void* data, size_t size);
uint64_t aval_mine(aval_p a);
int aval_get(aval_p a, counter_p counter, void* destination);
void aval_set(aval_p a, uint64_t generation);
void aval_cleanup(aval_p a);
void aval_free(aval_p a);

typedef struct waitset_member_struct {
  struct waitset_member_struct* next;
  event_listener_p listener;
  Awakened_Result_t value;
} waitset_member_s, *waitset_member_p;
typedef struct waitset_struct {
  tsim_p tsim;
  char* name;
  waitset_member_p first;
  waitset_member_p last;
  jobq_s waiting;  // "Wait Set Waiters"
} waitset_s, *waitset_p;
extern heap_p waitset_heap;
waitset_p waitset_new(tsim_p sim, const char* name);
void waitset_init(waitset_p ws, tsim_p sim, const char* name);
void waitset_add(waitset_p ws, event_listener_p listener, Awakened_Result_t value);
Awakened_Result_t waitset_wait(waitset_p ws);
Awakened_Result_t waitset_wait_timeout(waitset_p ws, Tick timeout);
Awakened_Result_t waitset_wait_timeout_priority(waitset_p ws, Tick timeout,
                                                job_priority_t priority);
void waitset_clear(waitset_p ws);
int waitset_wait_count(waitset_p ws);
void waitset_cleanup(waitset_p ws);
void waitset_free(waitset_p ws);

typedef struct eventset_struct {
  tsim_p tsim;
  char* name;
  waitset_s waiters;
  waitset_s queuers;
} eventset_s, *eventset_p;
eventset_p eventset_new(tsim_p sim, const char* name);
void eventset_init(eventset_p es, tsim_p sim, const char* name);
void eventset_add(eventset_p es, event_p event, Awakened_Result_t value);
Awakened_Result_t eventset_wait(eventset_p es);
Awakened_Result_t eventset_wait_timeout(eventset_p es, Tick timeout);
Awakened_Result_t eventset_wait_timeout_priority(eventset_p es, Tick timeout,
                                                 job_priority_t priority);
Awakened_Result_t eventset_queue(eventset_p es);
Awakened_Result_t eventset_queue_timeout(eventset_p es, Tick timeout);
Awakened_Result_t eventset_queue_timeout_priority(eventset_p es, Tick timeout,
                                                  job_priority_t priority);
void eventset_clear(eventset_p es);
void eventset_cleanup(eventset_p es);
void eventset_free(eventset_p es);

typedef struct mailboxset_struct {
  tsim_p tsim;
  char* name;
  waitset_s receivers;
} mailboxset_s, *mailboxset_p;
mailboxset_p mailboxset_new(tsim_p sim, const char* name);
void mailboxset_init(mailboxset_p mbs, tsim_p sim, const char* name);
void mailboxset_add(mailboxset_p mbs, mailbox_p mailbox, Awakened_Result_t value);
Awakened_Result_t mailboxset_receive(mailboxset_p mbs, uintptr_t* value);
Awakened_Result_t mailboxset_receive_timeout(mailboxset_p mbs, uintptr_t* value, Tick timeout);
Awakened_Result_t mailboxset_receive_timeout_priority(mailboxset_p mbs, uintptr_t* value,
                                                      Tick timeout, job_priority_t priority);
void mailboxset_clear(mailboxset_p mbs);
void mailboxset_cleanup(mailboxset_p mbs);
void mailboxset_free(mailboxset_p mbs);

// ---------------------------------------------------------------------------
// Fault handler, stack growth, backtraces and the debugger probe
// ---------------------------------------------------------------------------

// A per-host-thread hook that gets the first say over faults: non-zero = handled.
typedef int (*tsim_sig11_handler_FunctionP)(int sig, siginfo_t* info, void* context);
extern thread_local tsim_sig11_handler_FunctionP sig11_handler;
tsim_sig11_handler_FunctionP tsim_set_handler(tsim_sig11_handler_FunctionP handler);
typedef void (*tsim_sigaction_FunctionP)(int sig, siginfo_t* info, void* context);
int sigs_register(int sig, tsim_sigaction_FunctionP handler);
int tsim_install_fault_handler(void);

void tsim_fault_stack_trace(tsim_p sim, job_p job, void* context);
void tsim_fault_print_location(void* context);
void* get_fault_address(siginfo_t* info, void* context);
void* get_fault_stack_pointer(void* context);
void tsim_job_stack_trace(job_p job, char* buf);
void tsim_jobnum_stack_trace(int32_t number);
void tsim_jobs_stack_trace(void);
void tsim_calling_job_stack_trace(void);
void printstack(const char* title, void* top, void* bottom);
void printstacks(const char* title1, void* top1, void* bottom1, const char* title2, void* top2,
                 void* bottom2);
int current_assert(int cond, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void simple_assert_failure(const char* format, va_list args);
#define CURRENT_ASSERT(cond, ...) current_assert((cond) ? 1 : 0, __FILE__, __LINE__, __VA_ARGS__)
// Whether a debugger traces this process (TracerPid of /proc/self/status).
int tsim_debugger_attached(void);

// ---------------------------------------------------------------------------
// Memory spaces, pools, buffers and modules of the kernel
// ---------------------------------------------------------------------------

space_p space_default(void);
space_p space_new(void* memory, size_t size);
void* space_get(space_p space, size_t size, const char* file, int line);
#define SPACE_GET(s, size) space_get((s), (size), __FILE__, __LINE__)
void space_put(void* pointer);
void space_cleanup(space_p space);
void space_free(space_p space);
void* TD_get_internal(tsim_p sim, size_t size, const char* file, int line);
#define tsim_get(tsim, size) TD_get_internal((tsim), (size), __FILE__, __LINE__)
void tsim_put(tsim_p sim, void* pointer);
char* tsim_keep_string(tsim_p sim, const char* string);
void tsim_free_string(tsim_p sim, char* string);

heap_p heap_new(space_p space, size_t size);
void heap_init(heap_p h, space_p space, size_t size);
void* heap_get(heap_p h);
void heap_put(heap_p h, void* element);
void heap_cleanup(heap_p h);
void heap_free(heap_p h);

void buffer_init(buffer_p b, space_p space, size_t fudge);
int buffer_ensure(buffer_p b, size_t n);
void* buffer_offset(buffer_p b, size_t offset, size_t length);
void* buffer_array(buffer_p b, size_t element_size, size_t index);
void* buffer_data(buffer_p b);
size_t buffer_size(buffer_p b);
void buffer_cleanup(buffer_p b);

void darray_init(darray_p d, space_p space, size_t fudge);
int darray_ensure(darray_p d, size_t count);
void darray_cleanup(darray_p d);

// A kernel extension with per-kernel and per-job data created on first use.
typedef void* (*module_tsim_init_FunctionP)(module_p m, tsim_p sim, void* memory);
typedef void (*module_tsim_exit_FunctionP)(module_p m, tsim_p sim, void* data);
typedef void* (*module_job_init_FunctionP)(module_p m, job_p job, void* memory);
typedef void (*module_job_exit_FunctionP)(module_p m, job_p job, void* data);
struct module_struct {
  int32_t id;  // -1 until registered
  size_t tsim_size;
  module_tsim_init_FunctionP tsim_init;
  module_tsim_exit_FunctionP tsim_exit;
  size_t job_size;
  module_job_init_FunctionP job_init;
  module_job_exit_FunctionP job_exit;
};
int32_t module_add(module_p m);
int32_t module_index(module_p m);
void* module_for_tsim_slow(module_p m, tsim_p sim);
void* module_for_job_slow(module_p m, job_p job);
void module_on_tsim_exit(darray_p info, tsim_p sim);
void module_on_job_exit(darray_p info, job_p job);

}  // extern "C"

// Fast lookups of module data; fall back to the slow paths on first use.
inline void* module_for_tsim(module_p m, tsim_p sim) {
  if (m->id >= 0 && (size_t)m->id < sim->module_info.count && sim->module_info.data[m->id])
    return sim->module_info.data[m->id];
  return module_for_tsim_slow(m, sim);
}
inline void* module_for_job(module_p m, job_p job) {
  if (m->id >= 0 && (size_t)m->id < job->module_info.count && job->module_info.data[m->id])
    return job->module_info.data[m->id];
  return module_for_job_slow(m, job);
}

// The first tick at which something of the kernel is due for the run (0
// when a dispatcher hook or a speed limit wants every delay).
static inline void tsim_delay_run_refresh(tsim_delay_run* run) {
  tsim_p sim = run->sim;
  run->version = sim->readyq_version;
  run->due = ~(Tick)0;
  if (tsim_dispatch_controller != nullptr || sim->tsim_advance_ticks_threshold != 0) {
    run->due = 0;
    return;
  }
  for (jobq_p q = sim->first_readyq; q; q = q->jq_next)
    if (q->p_first) {
      run->due = q->jq_at;
      return;
    }
}

// The ticks the job of a tsim_delay_run may move the clock on with nothing
// falling due (the clock stays short of the first queued job's tick): 0 when
// it must dispatch now.
static inline Tick tsim_delay_run_room(tsim_delay_run* run) {
  tsim_p sim = run->sim;
  if (sim->readyq_version != run->version) tsim_delay_run_refresh(run);
  uint32_t pending =
      *sim->stop_flag | (uint32_t)sim->schedule_asynchronous_jobs_flag | sim->alarm_pending;
  if (pending || run->due <= sim->now) return 0;
  if (run->due == ~(Tick)0) return ~(Tick)0 - sim->now;
  return run->due - sim->now - 1;
}

// The fast case of current_delay_ticks for the job of a tsim_delay_run: 1
// when it moved the clock on, 0 when the caller must delay normally.
static inline int tsim_delay_run_ticks(tsim_delay_run* run, Tick ticks) {
  tsim_p sim = run->sim;
  if (sim->readyq_version != run->version) tsim_delay_run_refresh(run);
  Tick now = sim->now;
  Tick at = now + ticks;
  // A job due by the new time, no time to charge (or the time overflowing).
  if (at >= run->due || at <= now) return 0;
  // A stop, asynchronous work, an alarm.
  if (*sim->stop_flag | (uint32_t)sim->schedule_asynchronous_jobs_flag | sim->alarm_pending)
    return 0;
  run->job->proxy.at = at;
  sim->now = at;
  return 1;
}

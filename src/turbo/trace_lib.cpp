// Trace libraries and trace events: loading and unloading libraries, the on
// and off switches, writing event records into the current buffer, and
// delivering a full buffer's records to the libraries of a pipeline stage.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <shared_mutex>
#include <vector>

#include "exec/attention.h"
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "memory/emat.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"
#include "observe/observe_env.h"
#include "turbo/crack.h"
#include "turbo/trace.h"
#include "turbo/trace_abi.h"
#include "turbo/trace_line.h"
#include "turbo/turbo.h"
#include "turbo/turbo_internal.h"

struct lib_s {
  int id;
  void* handle;
  char* name;
  void* evt[TRC_EVENTS];
  void* cnt[TRC_COUNTERS];
  lib_s* next;
  uint64_t state;
  std::vector<uint64_t> per_thread;  // the library's value per hardware-thread id
};

namespace {

struct trc_event_s {
  const char* name;
  int arity;
  int in_line;
  int libs;  // loaded libraries that define the name
};

trc_event_s events[TRC_EVENTS] = {
    {"evt_load", 0, 0, 0},
    {"evt_unload", 0, 0, 0},
    {"evt_flush", 0, 0, 0},
    {"evt_get_label", 0, 0, 0},
    {"evt_print_prof_record", 0, 0, 0},
    {"evt_on", 0, 0, 0},
    {"evt_off", 0, 0, 0},
    {"evt_smt", 1, 0, 0},
    {"evt_pid", 1, 0, 0},
    {"evt_priv", 3, 0, 0},
    {"evt_prob", 3, 0, 0},
    {"evt_priv_hyp", 3, 0, 0},
    {"evt_lpid", 1, 0, 0},
    {"trc_tlbie", 1, 1, 0},
    {"evt_turbo", 1, 0, 0},
    {"evt_simple", 1, 0, 0},
    {";;;;;;;;", 2, 0, 0},
    {"trc_mem", 2, 1, 0},
    {"trc_ins", 3, 1, 0},
    {"trc_mem_read", 1, 1, 0},
    {"trc_mem_write", 2, 1, 0},
    {"trc_branch", 5, 1, 0},
    {"evt_10M", 1, 0, 0},
    {"evt_cmd", 2, 0, 0},
};

const char* const counter_names[TRC_COUNTERS] = {"cnt_ins", "cnt_mem", "cnt_mem_read",
                                                 "cnt_mem_write"};
int counter_libs[TRC_COUNTERS];
uint64_t* pending_counts;

// The library lists, one per pipeline stage. Stage threads walk them while
// the simulator's thread may load or unload: the lock keeps them whole.
std::shared_mutex lists_lock;
std::vector<lib_s*> lists;
unsigned round_robin;
bool id_taken[MAX_TRC_LIBS];

int on_count;
uint64_t per_instruction_bytes;
int functions_loaded;
int counter_functions_loaded;
int64_t last_smt = -1;
int stage_count = -1;
trc_s* current;
line_s* line;

// The thread whose translated code writes records at turbo.trc_ptr right
// now, the reservation its run still needs, and where its records start.
ThreadState* writer;
uint64_t writer_reserve;
uint64_t writer_start;

// The thread whose parallel-turbo task the calling host thread runs now: its
// records go to its own buffer. Read through a call: a task continues on
// another host thread after a switch.
thread_local ThreadState* task_thread;
__attribute__((noinline)) ThreadState* in_task(void) { return task_thread; }

// Records go into the trace directly only from the main thread, outside tasks.
bool trace_thread(void) { return pturbo_self_id() == 0 && !in_task(); }

trc_s* task_buffer(ThreadState* T) { return static_cast<trc_s*>(T->turbo.trc_task_buffer); }

// Room kept in a task's buffer for the records of host routines beyond
// those of the instructions of its budget.
constexpr uint64_t TASK_SLACK = 1ull << 20;
// Whether any thread has a buffer (buffers are made on the main thread only).
bool task_buffers_made;
trc_s* ensure_task_buffer(ThreadState* T);

void call_state(lib_s* lib, int event) {
  if (auto f = reinterpret_cast<trc_evt_state_fn>(lib->evt[event])) f(lib->state);
}

template <class F>
void for_each_lib(F f) {
  for (lib_s* head : lists)
    for (lib_s* l = head; l; l = l->next) f(l);
}

void add_to_list(lib_s* lib) {
  size_t n = (size_t)std::max(stage_count, 1);
  if (lists.size() != n) lists.assign(n, nullptr);
  size_t i = n == 1 ? 0 : 1 + (round_robin++ % (n - 1));
  lib->next = lists[i];
  lists[i] = lib;
}

// --- buffers and the pipeline --------------------------------------------------------------

void* trc_buf_new(void) {
  auto* b = static_cast<trc_s*>(calloc(1, sizeof(trc_s)));
  if (!b) return nullptr;
  void* data = utils_mmap("trc", TRC_BUFFER_BYTES, PROT_READ | PROT_WRITE, 0, nullptr);
  if (!data) {
    free(b);
    return nullptr;
  }
  b->start = b->ptr = (uint64_t)(uintptr_t)data;
  b->end = b->start + TRC_BUFFER_BYTES;
  return b;
}

void trc_buf_release(void* buffer) { trc_free(static_cast<trc_s*>(buffer)); }

void trc_line_start(int on) {
  last_smt = -1;
  if (!line) {
    if (stage_count < 1) stage_count = 1;
    line = line_new(stage_count, trc_analyze, trc_buf_new, trc_buf_release);
    line_start(line);
  }
  on_count = on;
}

int trc_line_stop(void) {
  int was = on_count;
  on_count = 0;
  if (!line) return was;
  if (current) line_put(line, 1, (uint64_t)(uintptr_t)current);
  line_free(line);
  line = nullptr;
  current = nullptr;
  writer = nullptr;
  return was;
}

void check_buffer(trc_s* b, const char* where) {
  if (b->ptr < b->start || b->ptr > b->end)
    sim_do_warning(2, "trc_check <%p> %s 0x%llx 0x%llx 0x%llx\n", (void*)b, where,
                   (unsigned long long)b->start, (unsigned long long)b->ptr,
                   (unsigned long long)b->end);
}

// Room for n more bytes in the current buffer: a buffer without it goes down
// the line and the next empty one comes back. A request never exceeds what
// an empty buffer holds.
uint64_t* reserve(uint64_t n) {
  n = std::min<uint64_t>(n, TRC_BUFFER_BYTES - 8);
  while (current && current->ptr + n >= current->end) {
    line_put(line, 1, (uint64_t)(uintptr_t)current);
    current = nullptr;
  }
  if (!current) {
    current = reinterpret_cast<trc_s*>(line_get(line, 0));
    current->ptr = current->start;
  }
  return reinterpret_cast<uint64_t*>(current->ptr);
}

void write_counts(void);

// A record of a parallel-turbo task, at the task's position in its buffer.
void task_record(ThreadState* T, int event, const uint64_t* args) {
  trc_s* b = task_buffer(T);
  uint64_t n = (uint64_t)trc_bytes(event);
  uint64_t at = T->turbo.trc_ptr;
  if (!b || at < b->start || at + n > b->end) {
    sim_do_warning(2, "trace: no room for record %d of %s", event, T->name ? T->name : "");
    return;
  }
  auto* p = reinterpret_cast<uint64_t*>(at);
  p[0] = (uint64_t)event;
  for (int i = 0; i < events[event].arity; i++) p[1 + i] = args[i];
  T->turbo.trc_ptr = at + n;
}

void write_record(int event, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
                  uint64_t a4 = 0) {
  if (!trc_is_active(event)) return;
  const uint64_t args[5] = {a0, a1, a2, a3, a4};
  if (ThreadState* T = in_task()) return task_record(T, event, args);
  if (!trace_thread()) return;
  if (event != EVT_COUNTER && !events[event].in_line && counter_functions_loaded) write_counts();
  uint64_t n = (uint64_t)trc_bytes(event);
  // Records of a host routine called from translated code go after the
  // code's own, leaving room for the rest of its run.
  if (writer && current) current->ptr = writer->turbo.trc_ptr;
  uint64_t* p = reserve(n + (writer ? writer_reserve : 0));
  p[0] = (uint64_t)event;
  for (int i = 0; i < events[event].arity; i++) p[1 + i] = args[i];
  current->ptr += n;
  check_buffer(current, "write");
  if (writer) writer->turbo.trc_ptr = writer_start = current->ptr;
}

void write_counts(void) {
  if (!pending_counts) return;
  for (int c = 0; c < TRC_COUNTERS; c++) {
    if (pending_counts[c] == 0) continue;
    uint64_t v = pending_counts[c];
    pending_counts[c] = 0;
    write_record(EVT_COUNTER, (uint64_t)c, v);
  }
}

void count(int counter, uint64_t n) {
  if (!cnt_is_active(counter)) return;
  if (ThreadState* T = in_task())
    T->turbo.trc_task_counts[counter] += n;
  else
    trc_counts()[counter] += n;
}

uint64_t machine_cycle(GenericMachine* M) {
  if (!M->sim) return 0;
  uint64_t scale =
      (M->base_td && M->base_td->ts_td.scale_factor) ? M->base_td->ts_td.scale_factor : 1;
  return (M->sim->now + scale - 1) / scale;
}

void send_thread_state(GenericMachine* M, ThreadState* T) {
  trc_smt(T);
  if (T->lpar_PS) trc_lpid(T->lpar_PS->_LPIDR.value);
  trc_mode_change(T->_MSR.value, T->_PC.value, T->_PC.value);
  int64_t pid = 0;
  // The guest process id of a thread lives in the machine's process tree.
  if (observe_env.current_process_slot) {
    int32_t* slot = observe_env.current_process_slot(M, T->thread_id_in_machine);
    if (slot && *slot != -1) pid = *slot;
  }
  trc_pid((uint64_t)pid);
}

// The periodic cycle record of each machine: every 10,000,000 cycles from
// the first switch-on, while tracing stays on. It is sent by the thread that
// runs first once a period is over, not by a job of the event kernel: such a
// job would be among the kernel's next events, so an idle thread (which
// waits until the next event) and fast mode's bursts would end at it, and
// tracing would change the run.
constexpr uint64_t CYCLES_10M = 10000000;
struct period_s {
  GenericMachine* M;
  uint64_t next;  // the cycle at which the current period ends
};
std::vector<period_s> periods;

period_s* period_of(GenericMachine* M) {
  for (period_s& p : periods)
    if (p.M == M) return &p;
  return nullptr;
}

void forget_period(uint64_t, GenericMachine* M) {
  periods.erase(
      std::remove_if(periods.begin(), periods.end(), [M](const period_s& p) { return p.M == M; }),
      periods.end());
}

void start_period(GenericMachine* M) {
  if (period_of(M)) return;
  static bool registered = false;
  if (!registered)
    Callback_register(CB_QUIT_MACHINE, 0, "trace libraries", CALLBACK_FN(forget_period), 0);
  registered = true;
  periods.push_back({M, machine_cycle(M) + CYCLES_10M});
}

lib_s* find_lib(int id) {
  lib_s* found = nullptr;
  for_each_lib([&](lib_s* l) {
    if (l->id == id && !found) found = l;
  });
  return found;
}

void forget_event_counts(lib_s* lib) {
  for (int e = 0; e < TRC_EVENTS; e++) {
    if (!lib->evt[e]) continue;
    if (--events[e].libs == 0 && events[e].in_line) per_instruction_bytes -= trc_bytes(e);
    functions_loaded--;
  }
  for (int c = 0; c < TRC_COUNTERS; c++) {
    if (!lib->cnt[c]) continue;
    counter_libs[c]--;
    counter_functions_loaded--;
    functions_loaded--;
    events[EVT_COUNTER].libs--;
  }
}

}  // namespace

// --- queries -------------------------------------------------------------------------------

int TRC_IS_ON(void) { return on_count >= 1 && functions_loaded > 0; }
extern "C" int trc_is_active(int event) {
  return event >= 0 && event < TRC_EVENTS && TRC_IS_ON() && events[event].libs > 0;
}
int cnt_is_active(int c) {
  return c >= 0 && c < TRC_COUNTERS && on_count >= 1 && counter_functions_loaded > 0 &&
         counter_libs[c] > 0;
}
int trc_bytes(int event) { return 8 * (events[event].arity + 1); }
uint64_t* trc_counts(void) {
  if (!pending_counts) pending_counts = static_cast<uint64_t*>(calloc(TRC_COUNTERS, 8));
  static uint64_t fallback[TRC_COUNTERS];
  return pending_counts ? pending_counts : fallback;
}
uint64_t trc_bytes_per_instruction(void) { return per_instruction_bytes; }
uint64_t trc_max_budget(void) {
  if (!TRC_IS_ON() || per_instruction_bytes == 0) return 0;
  return (TRC_BUFFER_BYTES / 2) / per_instruction_bytes;
}
int trc_on_count(void) { return on_count; }
int trc_mem_is_active(void) {
  // Asked after every word run by the interpreter's routine: nothing is on
  // for most runs.
  if (on_count < 1) return 0;
  for (int e : {EVT_MEM, EVT_MEM_READ, EVT_MEM_WRITE})
    if (trc_is_active(e)) return 1;
  return cnt_is_active(1) || cnt_is_active(2) || cnt_is_active(3);
}
extern "C" int trc_observing_instructions(void) {
  return TRC_IS_ON() || prof_is_on() || imix_is_on();
}

// --- loading -------------------------------------------------------------------------------

int trc_load_lib(const char* path, int argc, char** argv) {
  if (!path || !*path) {
    SIM_PRINT("load: no library path\n");
    return -1;
  }
  SIM_PRINT("loading %s\n", path);
  int id = -1;
  for (int i = 0; i < MAX_TRC_LIBS && id < 0; i++)
    if (!id_taken[i]) id = i;
  if (id < 0) {
    SIM_PRINT(
        "%s:%d error loaded more than MAX_TRC_LIBS=%d libraries.   Need to increase the compile "
        "time define of MAX_TRC_LIBS\n",
        __FILE__, __LINE__, MAX_TRC_LIBS);
    return -1;
  }
  // Only the file named is opened: a bare name would send the loader down
  // its search path. Every symbol the library needs is bound now, so a
  // missing one is reported here rather than in the middle of a run.
  char resolved[PATH_MAX];
  if (!realpath(path, resolved)) {
    SIM_PRINT("load %s -> %s\n", path, strerror(errno));
    return -1;
  }
  void* handle = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SIM_PRINT("load %s -> %s\n", path, dlerror());
    return -1;
  }
  auto* lib = new lib_s{};
  lib->handle = handle;
  const char* base = strrchr(path, '/');
  lib->name = strdup(base ? base + 1 : path);
  for (int e = 0; e < TRC_EVENTS; e++) {
    lib->evt[e] = dlsym(handle, events[e].name);
    if (!lib->evt[e]) continue;
    SIM_PRINT("   ... loaded %s\n", events[e].name);
    if (++events[e].libs == 1 && events[e].in_line) per_instruction_bytes += trc_bytes(e);
    functions_loaded++;
  }
  for (int c = 0; c < TRC_COUNTERS; c++) {
    lib->cnt[c] = dlsym(handle, counter_names[c]);
    if (!lib->cnt[c]) continue;
    SIM_PRINT("   ... loaded %s\n", counter_names[c]);
    counter_libs[c]++;
    counter_functions_loaded++;
    functions_loaded++;
    events[EVT_COUNTER].libs++;
  }
  last_smt = -1;
  if (auto f = reinterpret_cast<trc_evt_load_fn>(lib->evt[EVT_LOAD])) lib->state = f(argc, argv);
  lib->id = id;
  id_taken[id] = true;
  // A freed id may come back: its profile words start from zero.
  prof_clear_lib_slot(id);
  {
    std::unique_lock<std::shared_mutex> g(lists_lock);
    add_to_list(lib);
  }
  // Tracing stayed on while no library was loaded (the last one went): the
  // line starts again for this one.
  if (on_count >= 1 && !line) trc_line_start(on_count);
  // Translated code chose its records by the events defined when it was made.
  if (on_count >= 1) trc_flush_all_translations();
  return id;
}

int trc_unload_lib(int id) {
  int kept = trc_line_stop();
  lib_s* found = nullptr;
  {
    std::unique_lock<std::shared_mutex> g(lists_lock);
    for (lib_s*& head : lists)
      for (lib_s** at = &head; *at; at = &(*at)->next)
        if ((*at)->id == id) {
          found = *at;
          *at = found->next;
          break;
        }
  }
  if (found) {
    last_smt = -1;
    forget_event_counts(found);
    if (kept >= 1) trc_flush_all_translations();
    call_state(found, EVT_UNLOAD);
    dlclose(found->handle);
    id_taken[found->id] = false;
    free(found->name);
    delete found;
  }
  // The pipeline runs again only while tracing stays on.
  if (kept > 0 && functions_loaded > 0)
    trc_line_start(kept);
  else
    on_count = kept;
  return found ? 1 : 0;
}

int trc_lib_cmd(int id, int argc, char** argv) {
  lib_s* lib;
  {
    std::shared_lock<std::shared_mutex> g(lists_lock);
    lib = find_lib(id);
  }
  if (!lib) {
    sim_do_warning(2, "trc cmd: no library: %d", id);
    return 1;
  }
  auto f = reinterpret_cast<trc_evt_cmd_fn>(lib->evt[EVT_CMD]);
  if (!f) {
    sim_do_warning(2, "%s: no %s method", lib->name, "evt_cmd");
    return 1;
  }
  return f(lib->state, argc, argv);
}

void trc_threads(int n) {
  if (n < 0) n = 0;
  bool had_line = line != nullptr;
  int kept = had_line ? trc_line_stop() : on_count;
  stage_count = n + 1;
  {
    std::unique_lock<std::shared_mutex> g(lists_lock);
    if (!lists.empty()) {
      std::vector<lib_s*> old;
      old.swap(lists);
      round_robin = 0;
      for (lib_s* head : old)
        for (lib_s* l = head; l;) {
          lib_s* next = l->next;
          add_to_list(l);
          l = next;
        }
    }
  }
  if (had_line)
    trc_line_start(kept);
  else
    on_count = kept;
}

// --- the switches --------------------------------------------------------------------------

void trc_set_on(void) {
  if (on_count != 0) {
    on_count++;
    return;
  }
  {
    std::shared_lock<std::shared_mutex> g(lists_lock);
    for_each_lib([](lib_s* l) { call_state(l, EVT_ON); });
  }
  trc_line_start(1);
  Exec_Attention_Raise();
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next) {
    turbo_xlate_flush(M);
    start_period(M);
    menv_for_each_thread(M, [&](ThreadState* T) {
      send_thread_state(M, T);
      // A parallel-turbo task may run code made from now on.
      if (T->turbo.in_pturbo_mode) ensure_task_buffer(T);
    });
  }
}

void trc_set_off(void) {
  // A switch-off that matches no switch-on changes nothing: tracing must
  // not stay off after the next switch-on.
  if (on_count == 0) return;
  if (on_count != 1) {
    on_count--;
    return;
  }
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next) {
    trc_10M(machine_cycle(M));
    turbo_xlate_flush(M);
  }
  write_counts();
  trc_line_stop();
  std::shared_lock<std::shared_mutex> g(lists_lock);
  for_each_lib([](lib_s* l) { call_state(l, EVT_OFF); });
}

// --- event entry points --------------------------------------------------------------------

void trc_ins(uint32_t word, uint64_t address, prof_struct* profile) {
  uint64_t w = word | (CRACK_IS_BRANCH(word) ? 1ull << 32 : 0);
  write_record(EVT_INS, w, address, (uint64_t)(uintptr_t)profile);
  count(0, 1);
}
void trc_mem(uint64_t address, prof_struct* profile) {
  write_record(EVT_MEM, address, (uint64_t)(uintptr_t)profile);
  count(1, 1);
}
void trc_mem_read(uint64_t address) {
  write_record(EVT_MEM_READ, address);
  count(2, 1);
}
void trc_mem_write(uint64_t address, uint64_t value) {
  write_record(EVT_MEM_WRITE, address, value);
  count(3, 1);
}
extern "C" void trc_branch(uint64_t address, uint64_t target, int taken, void* profile,
                           uint32_t word, int hint) {
  uint64_t kind = taken && hint ? 2 : 1;
  write_record(EVT_BRANCH, address, (uint64_t)(uintptr_t)profile, target, kind, word);
}
namespace {
struct held_branch_s {
  bool held;
  uint64_t address, target;
  int taken, hint;
  void* profile;
  uint32_t word;
};
thread_local held_branch_s held_branch;
thread_local bool tlbie_held;
thread_local uint64_t held_operand;
}  // namespace
extern "C" void trc_branch_held(uint64_t address, uint64_t target, int taken, void* profile,
                                uint32_t word, int hint) {
  held_branch = {true, address, target, taken, hint, profile, word};
}
void trc_tlbie_held(uint64_t operand) {
  if (!trc_is_active(EVT_TLBIE)) return;
  // Two in one instruction: the first goes at once.
  if (tlbie_held) trc_tlbie(held_operand);
  tlbie_held = true;
  held_operand = operand;
}
void trc_write_held_tlbie(void) {
  if (!tlbie_held) return;
  tlbie_held = false;
  trc_tlbie(held_operand);
}
void trc_write_held_branch(uint64_t address) {
  held_branch_s& b = held_branch;
  if (!b.held) return;
  b.held = false;
  if (b.address == address) trc_branch(b.address, b.target, b.taken, b.profile, b.word, b.hint);
}
void trc_tlbie(uint64_t operand) { write_record(EVT_TLBIE, operand); }
void trc_lpid(uint64_t lpid) { write_record(EVT_LPID, lpid); }
void trc_pid(uint64_t pid) { write_record(EVT_PID, pid); }
void trc_10M(uint64_t cycle) { write_record(EVT_10M, cycle); }
void trc_10M_check(ThreadState* T, uint64_t ahead) {
  GenericMachine* M = T->M;
  if (!M || !M->sim || !trc_is_active(EVT_10M) || !trace_thread()) return;
  period_s* p = period_of(M);
  if (!p) return;
  // A thread in chunky mode is ahead of the kernel's clock by the ticks it
  // has not handed over yet.
  uint64_t scale =
      (M->base_td && M->base_td->ts_td.scale_factor) ? M->base_td->ts_td.scale_factor : 1;
  uint64_t ticks = M->sim->now + ahead + (T->in_chunky_mode ? T->accumulated_delay_ticks : 0);
  uint64_t now = (ticks + scale - 1) / scale;
  if (now < p->next) return;
  // One record however many periods passed; the periods keep their phase.
  p->next += ((now - p->next) / CYCLES_10M + 1) * CYCLES_10M;
  trc_10M(now);
}
void trc_smt(ThreadState* T) {
  // A task's records are merged after its thread's switch record.
  if (!T || !trc_is_active(EVT_SMT) || in_task()) return;
  int64_t id = T->thread_id_in_machine;
  if (id == last_smt) return;
  last_smt = id;
  write_record(EVT_SMT, (uint64_t)id);
}
void trc_mode_change(uint64_t msr, uint64_t a, uint64_t b) {
  int event = (msr & 0x4000) ? EVT_PROB : (msr & 0x1000000000000000ull) ? EVT_PRIV_HYP : EVT_PRIV;
  write_record(event, msr, a, b);
}

void trc_thread_mode_change(ThreadState* T, uint64_t msr, uint64_t a, uint64_t b) {
  int event = (msr & 0x4000) ? EVT_PROB : (msr & 0x1000000000000000ull) ? EVT_PRIV_HYP : EVT_PRIV;
  if (!trc_is_active(event)) return;
  trc_smt(T);
  trc_mode_change(msr, a, b);
}

void trc_before(ThreadState* T, uint64_t budget) {
  trc_smt(T);
  write_record(EVT_TURBO, budget);
}
void trc_after(ThreadState* T, uint64_t executed) {
  // Other threads' records may have come since the run began.
  trc_smt(T);
  write_record(EVT_SIMPLE, executed);
}

void trc_turbo_enter(ThreadState* T, uint64_t budget) {
  thread_turbo& t = T->turbo;
  // A task writes at its position in its own buffer (trc_pturbo_service).
  if (in_task() == T) return;
  t.trc_ptr = 0;
  t.trc_inst_ptr = 0;
  trc_10M_check(T);
  if (!TRC_IS_ON() || !trace_thread() || per_instruction_bytes == 0) return;
  writer_reserve = budget * per_instruction_bytes;
  reserve(writer_reserve);
  t.trc_ptr = writer_start = current->ptr;
  writer = T;
}

void trc_turbo_leave(ThreadState* T, uint64_t executed) {
  // Counted here: the thread may not come back from the delay that follows.
  count(0, executed);
  thread_turbo& t = T->turbo;
  // The end of a parallel-turbo task, after its records were merged.
  if (t.in_pturbo_mode && t.trc_task_buffer && trace_thread()) {
    trc_smt(T);
    write_record(EVT_SIMPLE, executed);
    return;
  }
  if (writer != T) return;
  writer = nullptr;
  if (!current || !t.trc_ptr) return;
  uint64_t p = t.trc_ptr;
  t.trc_ptr = 0;
  if (p < writer_start || p > current->end) {
    check_buffer(current, "turbo");
    return;
  }
  // An instruction handed back to the interpreter is recorded when the
  // interpreter runs it: its records from the translated code go.
  if (turbo_handed_back(t) && t.trc_inst_ptr >= writer_start && t.trc_inst_ptr <= p)
    p = t.trc_inst_ptr;
  current->ptr = p;
  reserve(0);
}

// --- parallel turbo ------------------------------------------------------------------------

namespace {

trc_s* ensure_task_buffer(ThreadState* T) {
  thread_turbo& t = T->turbo;
  trc_s* b = task_buffer(T);
  if (!b) {
    b = static_cast<trc_s*>(trc_buf_new());
    if (!b) return nullptr;
    t.trc_task_buffer = b;
    task_buffers_made = true;
  }
  if (t.trc_ptr < b->start || t.trc_ptr > b->end) t.trc_ptr = t.trc_inst_ptr = b->start;
  return b;
}

// Whole records from `from` to `to` into the trace, in pieces that one
// reservation takes.
void append_records(uint64_t from, uint64_t to) {
  constexpr uint64_t PIECE = 1ull << 20;
  while (from < to) {
    uint64_t at = from;
    while (at < to) {
      uint64_t e = *reinterpret_cast<uint64_t*>(at);
      uint64_t n = e < TRC_EVENTS ? (uint64_t)trc_bytes((int)e) : 0;
      if (!n || at + n > to) {
        sim_do_warning(2, "trc_merge: bad record %llu at %p", (unsigned long long)e, (void*)at);
        to = at;
        break;
      }
      if (at + n > from + PIECE && at > from) break;
      at += n;
    }
    uint64_t len = at - from;
    if (!len) break;
    uint64_t* p = reserve(len);
    memcpy(p, reinterpret_cast<void*>(from), len);
    current->ptr += len;
    from = at;
  }
}

void merge_thread(ThreadState* T) {
  thread_turbo& t = T->turbo;
  trc_s* b = task_buffer(T);
  if (!b) return;
  uint64_t end = t.trc_ptr;
  bool inside = end >= b->start && end <= b->end;
  if (TRC_IS_ON() && line) {
    if (inside && end > b->start) {
      trc_10M_check(T);
      trc_smt(T);
      append_records(b->start, end);
    }
    for (int c = 0; c < TRC_COUNTERS; c++)
      if (t.trc_task_counts[c]) count(c, t.trc_task_counts[c]);
  }
  memset(t.trc_task_counts, 0, sizeof t.trc_task_counts);
  if (inside) t.trc_ptr = t.trc_inst_ptr = b->start;
}

}  // namespace

bool trc_pturbo_prepare(ThreadState* T) {
  if (!TRC_IS_ON()) return true;
  return ensure_task_buffer(T) != nullptr;
}

void trc_pturbo_service(ThreadState* T) {
  trc_s* b = task_buffer(T);
  if (!TRC_IS_ON() || !b) return;
  if (T->turbo.trc_ptr < b->start || T->turbo.trc_ptr > b->end)
    T->turbo.trc_ptr = T->turbo.trc_inst_ptr = b->start;
  task_thread = T;
  if (per_instruction_bytes == 0) return;
  uint64_t room = b->end - T->turbo.trc_ptr;
  uint64_t most = room > TASK_SLACK ? (room - TASK_SLACK) / per_instruction_bytes : 1;
  if (T->pturbo_limit > most) T->pturbo_limit = most ? most : 1;
}

void trc_pturbo_serviced(ThreadState* T, bool finished) {
  if (task_thread != T) return;
  task_thread = nullptr;
  thread_turbo& t = T->turbo;
  trc_s* b = task_buffer(T);
  // An instruction handed back to the interpreter is recorded when the
  // interpreter runs it.
  if (finished && b && turbo_handed_back(t) && t.trc_inst_ptr >= b->start &&
      t.trc_inst_ptr <= t.trc_ptr)
    t.trc_ptr = t.trc_inst_ptr;
}

void trc_pturbo_merge(void) {
  if (!task_buffers_made) return;
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next)
    menv_for_each_thread(M, [](ThreadState* T) { merge_thread(T); });
}

void trc_task_buffer_free(ThreadState* T) {
  trc_free(task_buffer(T));
  T->turbo.trc_task_buffer = nullptr;
  T->turbo.trc_ptr = T->turbo.trc_inst_ptr = 0;
}

void TRC_BEFORE_JIT_HELPER(ThreadState* T) {
  if (writer == T && current) current->ptr = T->turbo.trc_ptr;
}
void TRC_AFTER_JIT_HELPER(ThreadState* T) {
  if (writer != T || !current) return;
  reserve((uint64_t)T->turbo.not_reported * per_instruction_bytes);
  T->turbo.trc_ptr = current->ptr;
}

// --- delivering a buffer -------------------------------------------------------------------

void trc_generic(lib_s* lib, int event, uint64_t* record) {
  if (auto f = reinterpret_cast<trc_record_fn>(lib->evt[event])) f(lib->state, record, record);
}

void trc_analyze(void* buffer, int stage) {
  auto* b = static_cast<trc_s*>(buffer);
  if (!b) return;
  check_buffer(b, "analyze");
  uint64_t end = std::min(std::max(b->ptr, b->start), b->end);
  std::shared_lock<std::shared_mutex> g(lists_lock);
  if (stage < 0 || (size_t)stage >= lists.size()) return;
  for (lib_s* lib = lists[(size_t)stage]; lib; lib = lib->next) {
    for (uint64_t at = b->start; at < end;) {
      auto* r = reinterpret_cast<uint64_t*>(at);
      uint64_t e = r[0];
      if (e >= TRC_EVENTS || at + (uint64_t)trc_bytes((int)e) > end) {
        sim_do_warning(2, "trc_analyze: bad record %llu at %p", (unsigned long long)e, (void*)r);
        break;
      }
      at += (uint64_t)trc_bytes((int)e);
      auto slot = [&](uint64_t profile) -> void* {
        return profile ? &reinterpret_cast<prof_struct*>(profile)->per_lib64[lib->id] : nullptr;
      };
      switch (e) {
        case EVT_SMT:
          if (auto f = reinterpret_cast<trc_evt_smt_fn>(lib->evt[e])) {
            uint64_t id = r[1];
            if (id < (1u << 16)) {
              if (lib->per_thread.size() <= id) lib->per_thread.resize(id + 1, 0);
              lib->per_thread[id] = f(lib->state, lib->per_thread[id], r);
            }
          }
          break;
        case EVT_COUNTER:
          if (r[1] < TRC_COUNTERS)
            if (auto f = reinterpret_cast<trc_cnt_fn>(lib->cnt[r[1]])) f(lib->state, r[2]);
          break;
        case EVT_MEM:
        case EVT_BRANCH:
          if (auto f = reinterpret_cast<trc_record_fn>(lib->evt[e])) f(lib->state, r, slot(r[2]));
          break;
        case EVT_INS:
          if (r[2] == 1) break;
          if (auto f = reinterpret_cast<trc_record_fn>(lib->evt[e])) f(lib->state, r, slot(r[3]));
          break;
        default:
          trc_generic(lib, (int)e, r);
      }
    }
    call_state(lib, EVT_FLUSH);
  }
}

void trc_free(trc_s* b) {
  if (!b) return;
  if (b->start) utils_unmap(reinterpret_cast<void*>(b->start), TRC_BUFFER_BYTES);
  b->start = b->end = b->ptr = 0;
  free(b);
}

// --- profile listings ----------------------------------------------------------------------

int trc_libs_with_prof_print(void) {
  int n = 0;
  std::shared_lock<std::shared_mutex> g(lists_lock);
  for_each_lib([&](lib_s* l) { n += l->evt[EVT_PRINT_PROF_RECORD] != nullptr; });
  return n;
}
lib_s* trc_lib_with_prof_print_index(int i) {
  lib_s* found = nullptr;
  std::shared_lock<std::shared_mutex> g(lists_lock);
  for_each_lib([&](lib_s* l) {
    if (l->evt[EVT_PRINT_PROF_RECORD] && i-- == 0) found = l;
  });
  return found;
}
int trc_lib_id(lib_s* lib) { return lib ? lib->id : -1; }
void trc_get_label(lib_s* lib, char* dst, size_t n) {
  if (auto f = reinterpret_cast<trc_evt_label_fn>(lib->evt[EVT_GET_LABEL]))
    f(lib->state, dst, n);
  else
    snprintf(dst, n, "%s_%d", lib->name, lib->id);
}
void trc_lib_prof_print(lib_s* lib, FILE* file, uint64_t profid, uint64_t epc, uint64_t pa,
                        uint32_t inst, uint64_t cnt, uint64_t* slot) {
  if (auto f = reinterpret_cast<trc_evt_prof_fn>(lib->evt[EVT_PRINT_PROF_RECORD]))
    f(lib->state, file, profid, epc, pa, inst, cnt, slot);
}

// --- wrappers ------------------------------------------------------------------------------

int TRC_LOAD_LIB(const char* path, int argc, char** argv) { return trc_load_lib(path, argc, argv); }
int TRC_UNLOAD_LIB(int id) { return trc_unload_lib(id); }
int TRC_LIB_CMD(int id, int argc, char** argv) { return trc_lib_cmd(id, argc, argv); }
void TRC_THREADS(int n) { trc_threads(n); }
void TRC_SET_ON(void) { trc_set_on(); }
void TRC_SET_OFF(void) { trc_set_off(); }
extern "C" void TRC_SET_PID(uint64_t pid) { trc_pid(pid); }
void TRC_BEFORE(ThreadState* T, uint64_t budget) { trc_before(T, budget); }
void TRC_AFTER(ThreadState* T, uint64_t executed) { trc_after(T, executed); }

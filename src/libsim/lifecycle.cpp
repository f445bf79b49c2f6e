// The embedding interface: process and instance set-up, the machine on
// demand, thread handles, running, limits, simulation modes, statistics,
// clock frequencies and the instance's paravirtual disk.
#include <tcl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "command/command.h"
#include "exec/exec.h"
#include "firmware/paravirtual_disk.h"
#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "foundation/startup.h"
#include "libsim/lsd.h"
#include "machine/generic_machine.h"
#include "machine/console.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_base.h"
#include "tsim/tsim.h"

// The configuration the next LIBSIM__Create takes over.
static PropertyList* global_property_list = nullptr;

// ---------------------------------------------------------------------------
// Thread handles.

namespace {
// The map is allocated on first use and never deleted, so it can still be used while static
// objects are torn down at process exit. Each key is a thread given to a host, and its value is
// the instance that gave it out.
std::unordered_map<ThreadState*, vLIBSIM_data*>& handed_out() {
  static auto* m = new std::unordered_map<ThreadState*, vLIBSIM_data*>;
  return *m;
}
// A second way for register_target to accept a thread. Entries carry no instance, so
// forget_threads leaves them alone and they go only through forget_holder.
std::unordered_set<ThreadState*>& holders() {
  static auto* s = new std::unordered_set<ThreadState*>;
  return *s;
}
}  // namespace

// A null T is dropped, which lets LIBSIM__AllocThread and LIBSIM__GetThread pass on a failed
// lookup unchecked. Remembering the same thread again just rewrites its owner.
void remember_thread(vLIBSIM_data* lsd, ThreadState* T) {
  if (T) handed_out()[T] = lsd;
}

// Removes the handles of one instance and keeps those of the others. The loop continues from the
// iterator that erase returns, because the erased one may no longer be incremented.
void forget_threads(vLIBSIM_data* lsd) {
  auto& m = handed_out();
  for (auto it = m.begin(); it != m.end();) it = it->second == lsd ? m.erase(it) : ++it;
}

// Uses T purely as a lookup key and never follows it, so a pointer to a thread that is already
// gone can be tested. Exported functions that take a thread call this before they touch any field.
// A thread fetched with machine_thread alone fails here until remember_thread has recorded it.
bool live_thread(ThreadState* T, const char* caller) {
  if (T && handed_out().count(T)) return true;
  SIM_ERROR("%s: %s thread handle", caller, T ? "unknown or stale" : "NULL");
  return false;
}

// The set does not count: remembering a thread twice still needs just one forget_holder, and a
// second forget_holder returns false.
void remember_holder(ThreadState* T) { holders().insert(T); }
bool forget_holder(ThreadState* T) { return holders().erase(T) != 0; }
bool is_holder(ThreadState* T) { return T && holders().count(T); }

// The holder test comes first because live_thread prints an error when it fails; a holder that was
// never handed out must pass silently.
bool register_target(ThreadState* T, const char* caller) {
  return is_holder(T) || live_thread(T, caller);
}

// A negative major_thread means the device class has not been looked up yet. The number found is
// kept in the machine, so the lookup by name is not repeated on later calls. The result can be
// null, and callers test for that.
ThreadState* machine_thread(GenericMachine* M, unsigned index) {
  if (!M || !M->devmgr) return nullptr;
  if (M->major_thread < 0) M->major_thread = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  return static_cast<ThreadState*>(
      DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, index));
}

// Returns 0 without a machine or device manager, so loops bounded by it do not run. The class
// number is looked up by name on each call, not cached as in machine_thread.
static uint32_t device_count(GenericMachine* M, const char* kind) {
  if (!M || !M->devmgr) return 0;
  return DeviceMgr__GetDeviceCount(M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, kind));
}

// Caches the class number in major_processor the way machine_thread does with major_thread.
static ProcessorState* machine_processor(GenericMachine* M, unsigned index) {
  if (!M || !M->devmgr) return nullptr;
  if (M->major_processor < 0)
    M->major_processor = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  return static_cast<ProcessorState*>(
      DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_processor, index));
}

// ---------------------------------------------------------------------------
// Configuration and the machine on demand.

static PropertyList* default_configuration() {
  PropertyList* list = PropertyList_Alloc("Nivra");
  if (!list) {
    SIM_ERROR("LIBSIM__Create: failed to allocate config data structure");
    return nullptr;
  }
  auto set = [list](const char* key, const char* value) {
    PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1);
  };
  set("machine_type", "Nivra");
  set("processor/type", "Nivra");
  // The settings that follow are written after the base defaults, so where both use the same key,
  // the value given below is the one written last.
  base_Add_Default_Values(list, "");
  set("number_of_MCMs", "1");
  set("cpi", "1.0");
  set("processor_option/TFMR_CLEAR_STATUS", "true");
  set("processor/pelko_msr_bit", "0");
  set("processor/number_of_SLB_Entries", "64");
  set("turbo/debug", "TRUE");
  set("turbo/nop", "TRUE");
  set("turbo/mftb", "TRUE");
  set("turbo/maximum", "10000");
  // These calls take no list, so the flags are not part of the returned configuration. They are
  // set again each time a default list is built, including for a second instance.
  set_debug_flag(DEBUG_KIPS, 0);
  set_debug_flag(DEBUG_HELPFUL, 0);
  set_debug_flag(DEBUG_STALE_TLB, 0);
  set_debug_flag(DEBUG_EXCEPTIONS_WARN, 1);
  return list;
}

// Nearly every function that takes an instance goes through here, so even a plain query such as
// LIBSIM__Tick_Get may build the machine. It is built from lsd->plist as it stands at that moment,
// so properties meant to shape it must be set before the first such call. A failed attempt stores
// nothing, and the next call tries again.
GenericMachine* LIBSIM_Create_Machine(vLIBSIM_data* lsd) {
  if (!lsd) return nullptr;
  if (lsd->machine) return lsd->machine;
  GenericMachine* M = GenericMachine_Create("Nivra", lsd->plist);
  if (!M) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__Create: Failed to create %s", "Nivra");
    return nullptr;
  }
  // The host supplies the memory: no device of the configuration stays mapped.
  MemMap_Empty(M);
  M->mach_conf.running_hypervisor = 1;
  lsd->machine = M;
  return M;
}

MCM* LIBSIM_First_MCM(vLIBSIM_data* lsd) {
  if (!lsd) return nullptr;
  if (lsd->mcm) return lsd->mcm;
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return nullptr;
  // The array, the count and the first entry are all tested before entry 0 is used. On failure
  // lsd->mcm stays null, so a later call repeats the search.
  if (!M->mcm || M->actual_num_mcms == 0 || !M->mcm[0]) {
    SIM_ERROR("bad mcm number: %d", 0);
    return nullptr;
  }
  lsd->mcm = M->mcm[0];
  return lsd->mcm;
}

// ---------------------------------------------------------------------------
// Process and instance.

extern "C" {

// The start-up part runs once per process, but the list is handled on every call. The host may
// edit the returned list until LIBSIM__Create takes it over; a later call then builds a fresh one
// for the next instance.
PropertyList* LIBSIM__Init(void) {
  static bool started = false;
  if (!started) {
    started = true;
    Pelko_Common_Init();
    Pelko_Output_File = stderr;
    useXterms = 0;  // consoles stay in the process
    // The simulator's own start-up, under a private interpreter that no host
    // sees: the command tables, the default property lists and the hooks
    // between subsystems.  Quiet, so the host gets no start-up banner.
    quiet_mode = 1;
    Tcl_Interp* interp = Tcl_CreateInterp();
    Pelko_Init(interp);
    quiet_mode = 0;
    sim_warning_level = 2;
  }
  if (!global_property_list) global_property_list = default_configuration();
  return global_property_list;
}

// Takes over the pending list, or builds a default one if LIBSIM__Init left none. No machine is
// made here; that waits for LIBSIM_Create_Machine.
vLIBSIM_data* LIBSIM__Create(int cpus) {
  auto* lsd = TYPED_CALLOC(vLIBSIM_data, 1);
  if (!lsd) {
    SIM_ERROR("LIBSIM__Create: failed to allocate data structure");
    return nullptr;
  }
  lsd->plist = global_property_list;
  // Clearing the global hands ownership to this instance. Otherwise two instances could share one
  // list, and LIBSIM__Destroy would delete it twice.
  global_property_list = nullptr;
  if (!lsd->plist) lsd->plist = default_configuration();
  if (!lsd->plist) {
    SIM_ERROR("LIBSIM__Create: failed to allocate plist data structure");
    PELKO_FREE(lsd);
    return nullptr;
  }
  char text[24];
  snprintf(text, sizeof text, "%d", cpus);
  // Written last, so the cpus argument replaces any "cpus" value the host put in the list earlier.
  // For cpus = 4 the stored text is "4".
  PropertyList__UpdatePropertyValue(lsd->plist, "cpus", text, nullptr, 1);
  return lsd;
}

// The order matters: handles are forgotten first, then the memory client goes, then the machine,
// then the list, and the instance itself last. Null is accepted and does nothing.
void LIBSIM__Destroy(vLIBSIM_data* lsd) {
  if (!lsd) return;
  // From here on live_thread rejects this instance's handles, before the threads behind them
  // disappear with the machine.
  forget_threads(lsd);
  // The machine reads its configuration until it is gone: quit it first.
  if (lsd->machine) {
    // The list belongs to the instance and is deleted at the end of this function, so the
    // machine's pointer to it is cleared before the quit.
    if (lsd->machine->plist == lsd->plist) lsd->machine->plist = nullptr;
    // Must precede the quit, since lsd->mcm points to an MCM of the machine.
    if (lsd->memclient) MemoryClientDelete(lsd->mcm, lsd->memclient);
    // Message headers must not read the time of the machine about to go.
    Forget_Time_Machine(lsd->machine);
    GenericMachine_Quit(lsd->machine);
  }
  if (lsd->plist) PropertyList__Delete(lsd->plist);
  PELKO_FREE(lsd);
}

// With a null instance the host reaches the pending list, which is how properties are set between
// LIBSIM__Init and LIBSIM__Create. The result is null when neither list exists, so callers check
// it.
static PropertyList* chosen_list(vLIBSIM_data* lsd) {
  return (lsd && lsd->plist) ? lsd->plist : global_property_list;
}

// Returns 0, changing nothing, when there is no list, the list is not mutable or the key is null.
int LIBSIM__UpdatePropertyValue(vLIBSIM_data* lsd, const char* key, const char* value) {
  PropertyList* list = chosen_list(lsd);
  if (!list || !list->is_mutable || !key) return 0;
  return PropertyList__UpdatePropertyValue(list, key, value, nullptr, 1) ? 1 : 0;
}

const char* LIBSIM__GetPropertyValue(vLIBSIM_data* lsd, const char* key) {
  PropertyList* list = chosen_list(lsd);
  return (list && key) ? PropertyList__GetString(list, key) : nullptr;
}

int LIBSIM__RegisterOutputSink(LIBSIM_Output_Sink sink, uint64_t argument) {
  mm_change_print_function(sink, argument);
  return 1;
}

void LIBSIM__ChangeMemMgmtCalls(LIBSIM_Malloc_Hook malloc_hook, LIBSIM_Malloc_Hook zalloc_hook,
                                LIBSIM_Realloc_Hook realloc_hook, LIBSIM_Free_Hook free_hook) {
  // The callee takes the free hook first, unlike this function. The malloc and zalloc hooks share
  // one type, so the compiler would not notice if those two were swapped.
  mm_change_functions(free_hook, malloc_hook, zalloc_hook, realloc_hook);
}

const char* LIBSIM__GetVersion(void) { return get_pelko_version(); }

// ---------------------------------------------------------------------------
// Threads.

ThreadState* LIBSIM__AllocThread(vLIBSIM_data* lsd, int index) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  // A negative index must be refused before the cast to unsigned below, which would turn it into a
  // huge index.
  if (!M || index < 0) return nullptr;
  // The call takes a count, not an index: index 3 asks for 4 threads, and a result of 3 or less
  // means that thread 3 does not exist.
  if (GenericMachine__SetMaxThreads(M, index + 1) <= index) {
    SIM_ERROR("LIBSIM__AllocThread: unable to allocate thread index %d", index);
    return nullptr;
  }
  ThreadState* T = machine_thread(M, (unsigned)index);
  remember_thread(lsd, T);
  return T;
}

// Only looks a thread up; unlike LIBSIM__AllocThread it does not raise the machine's thread limit.
ThreadState* LIBSIM__GetThread(vLIBSIM_data* lsd, unsigned index) {
  ThreadState* T = machine_thread(LIBSIM_Create_Machine(lsd), index);
  remember_thread(lsd, T);
  return T;
}

const char* LIBSIM__ThreadName(ThreadState* T) {
  return live_thread(T, "LIBSIM__ThreadName") ? T->name : nullptr;
}

GenericMachine* LIBSIM__Machine(ThreadState* T) {
  return live_thread(T, "LIBSIM__Machine") ? T->M : nullptr;
}

// Failure is -1 because 0 is the number of a real thread.
int LIBSIM__ProcNum(ThreadState* T) {
  return live_thread(T, "LIBSIM__ProcNum") ? T->thread_id_in_machine : -1;
}

// Reports just the manual disable flag, not whether the thread is currently running.
int LIBSIM__ThreadEnabled(ThreadState* T) {
  if (!live_thread(T, "LIBSIM__ThreadEnabled")) return 0;
  return Thread_Check_Manual_Disable(T) ? 0 : 1;
}

// Works from the outside in: the manual disable is cleared, the time base thawed and the processor
// set running before the thread itself is started. Calling it for a running thread is harmless and
// returns 1.
int LIBSIM__EnableThread(ThreadState* T) {
  if (!live_thread(T, "LIBSIM__EnableThread") || !T->processor || !T->processor->mcm) return 0;
  ProcessorState* P = T->processor;
  Thread_Set_Manual_Disable(T, 0);
  ProcessorState_Thaw_Time_Base(P);
  if (P->x_cpuState != CPU_RUNNING) CPU_RunState(P, "extsim enable");
  if (T->x_threadState == CPU_RUNNING) return 1;
  // A thread in any other state is stalled first, so Thread_RunState starts from the stalled state
  // in every case.
  if (T->x_threadState != CPU_STALLED) Thread_StallState(T, "extsim command", CPU_STALL_INIT);
  Thread_RunState(T, "extsim command");
  return 1;
}

// The flag is set whatever the thread's state, but only a running thread needs stalling. The
// processor's own state and its time base are left as they are.
int LIBSIM__DisableThread(ThreadState* T) {
  if (!live_thread(T, "LIBSIM__DisableThread") || !T->processor || !T->processor->mcm) return 0;
  Thread_Set_Manual_Disable(T, 1);
  if (T->x_threadState == CPU_RUNNING) Thread_StallState(T, "libsim command", CPU_STALL_INIT);
  return 1;
}

int LIBSIM__Thread_GetRunMode(ThreadState* T) {
  if (!live_thread(T, "LIBSIM__Thread_GetRunMode") || Thread_Check_Manual_Disable(T)) return 0;
  return SMTA_Check_Thread_Enabled(T) ? 1 : 0;
}

// Acts only when the requested state differs from the present one, then reads the state back, so
// the result is what was reached and not what was asked for.
int LIBSIM__Thread_SetRunMode(ThreadState* T, int on) {
  if (!live_thread(T, "LIBSIM__Thread_SetRunMode")) return 0;
  int enabled = SMTA_Check_Thread_Enabled(T);
  if (on && !enabled) smt_ThreadEnable(T);
  if (!on && enabled) SMTA_Stop_Thread(T);
  return SMTA_Check_Thread_Enabled(T) ? 1 : 0;
}

void LIBSIM__Thread_Restart(void) {}

// Resets the whole processor that T belongs to, not T alone.
void LIBSIM__Reset(ThreadState* T) {
  if (!live_thread(T, "LIBSIM__Reset")) return;
  Processor_Reset(T->processor);
  EMAT_ZAP_("LIBSIM__Reset", __FILE__, __LINE__);
}

// ---------------------------------------------------------------------------
// Running and limits.

static uint64_t base_scale(GenericMachine* M) {
  // Simulator ticks per base clock cycle. A missing time domain or a zero scale becomes 1, so
  // callers can divide by the result.
  uint64_t s = (M && M->base_td) ? M->base_td->ts_td.scale_factor : 1;
  return s ? s : 1;
}

static uint64_t machine_cycles(GenericMachine* M) {
  if (!M) return 0;
  if (!M->sim) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  uint64_t s = base_scale(M);
  // Rounds up, so a cycle that has begun counts as one. With s = 10, tick 25 gives 34 / 10 = 3 and
  // tick 30 gives 39 / 10 = 3.
  return (M->sim->now + s - 1) / s;
}

// Returns the machine's total cycle count after the run, not the number of cycles this run added.
uint64_t LIBSIM__Run(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return 0;
  how_to_run(M);
  return machine_cycles(M);
}

uint64_t LIBSIM__CycleLimit(vLIBSIM_data* lsd, uint64_t n) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return 0;
  // The limit is relative to the current cycle. At tick 25 with scale 10 and n = 5, CycleLimit
  // becomes 3 + 5 = 8 and StopAfterTicks receives 50. With n = 0 the limit equals the current
  // cycle and 0 ticks are passed.
  M->CycleLimit = machine_cycles(M) + n;
  StopAfterTicks(M, n ? n * base_scale(M) : 0);
  return machine_cycles(M);
}

// The return value is the thread's present instruction count, not the limit, so a host can
// subtract it later to see how far the thread got.
uint64_t LIBSIM__StepLimit(ThreadState* T, uint64_t n) {
  if (!live_thread(T, "LIBSIM__StepLimit")) return 0;
  StopAfterThreadInstructions(T, n);
  return T->Instruction_Number;
}

uint64_t LIBSIM__InstCount(ThreadState* T) {
  return live_thread(T, "LIBSIM__InstCount") ? T->Instruction_Number : 0;
}

uint64_t LIBSIM__GetCycles(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return 0;
  if (!M->sim) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  ThreadState* T = machine_thread(M, 0);
  time_domain* td = (T && T->processor) ? T->processor->cpu_time_domain : nullptr;
  uint64_t s = (td && td->ts_td.scale_factor) ? td->ts_td.scale_factor : 1;
  // Counts in the clock of thread 0's processor and rounds down, unlike machine_cycles, which uses
  // the base clock and rounds up: tick 25 with scale 10 gives 2 here and 3 there.
  return M->sim->now / s;
}

// The instance is ignored; the stop request names no machine.
void LIBSIM__StopSimulation(vLIBSIM_data*) { Stop_The_Simulation(STOP_EXTSIM); }

// This is the machine's own counter, separate from the per-thread one that LIBSIM__InstCount
// reads.
void LIBSIM__M_Set_Instruction_Number(vLIBSIM_data* lsd, uint64_t value) {
  if (GenericMachine* M = LIBSIM_Create_Machine(lsd)) M->Instruction_Number = value;
}

uint64_t LIBSIM__M_Get_Instruction_Number(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? M->Instruction_Number : 0;
}

// Raw ticks, not divided by any clock scale.
uint64_t LIBSIM__Tick_Get(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return (M && M->sim) ? M->sim->now : 0;
}

// The clock only moves back or stays: a later tick would skip events.
void LIBSIM__Tick_Set(vLIBSIM_data* lsd, uint64_t t) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  // A later t is ignored without a message; the host can read the clock back with
  // LIBSIM__Tick_Get.
  if (M && M->sim && t <= M->sim->now) M->sim->now = t;
}

// ---------------------------------------------------------------------------
// Simulation modes and statistics.

// A mode name matches case-insensitively with spaces ignored.
static bool mode_name_matches(const char* row, const char* name) {
  const char* a = row;
  const char* b = name;
  for (;;) {
    while (*a == ' ') a++;
    while (*b == ' ') b++;
    // Spaces are already skipped here, so trailing ones do not matter, and the names match only if
    // both end together: "turbo " matches "TURBO", but "turb" does not.
    if (!*a || !*b) return !*a && !*b;
    // The casts are needed because tolower is undefined for negative values other than EOF, which
    // a plain char above 127 can produce.
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
    a++;
    b++;
  }
}

// The table ends at a row with a null name. Several names may share one id, and a null or unknown
// name gives LIBSIM_NOT_FOUND.
unsigned LIBSIM__GetMode_ID_for_name(const char* name) {
  if (name)
    for (const ModeTypeName* r = modeTypesName; r->name; r++)
      if (mode_name_matches(r->name, name)) return (unsigned)r->id;
  return LIBSIM_NOT_FOUND;
}

void LIBSIM__SetMode_ID(vLIBSIM_data* lsd, unsigned mode) {
  if (!lsd) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__SetMode_ID: NULL lsd");
    return;
  }
  if (GenericMachine* M = LIBSIM_Create_Machine(lsd)) Mode_Change(M, (int)mode);
}

unsigned LIBSIM__SetMode(vLIBSIM_data* lsd, const char* name) {
  unsigned id = LIBSIM__GetMode_ID_for_name(name);
  // Checked before the instance is used, so an unknown name returns 0 without building a machine.
  if (id == LIBSIM_NOT_FOUND) return 0;
  if (!lsd) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__SetMode: NULL lsd");
    return 0;
  }
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return 0;
  Mode_Change(M, (int)id);
  return id;
}

const char* LIBSIM__GetMode(vLIBSIM_data* lsd) {
  // Shared by all calls: the next unnamed mode overwrites the text, and the caller must not free
  // it.
  static char unknown[48];
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  int mode = M ? (int)M->current_mode : 0;
  for (const ModeTypeName* r = modeTypesName; r->name; r++)
    if ((int)r->id == mode) {
      // The first row of an id names it: mode 1 reads "TURBO", not "FASTEST".
      return r->name;
    }
  snprintf(unknown, sizeof unknown, "Name for %d not found", mode);
  return unknown;
}

int LIBSIM__TurboMode(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return 0;
  Mode_Change(M, MODE_TURBO);
  return 1;
}

// The limit is one global, so a change made through one instance applies to all of them. Values
// below 1 are stored as 0.
void LIBSIM__SetChunkSize(vLIBSIM_data*, int n) { chunk_instruction_limit = n >= 1 ? n : 0; }

int LIBSIM__GetChunkSize(vLIBSIM_data*) {
  return chunk_instruction_limit >= 1 ? chunk_instruction_limit : 0;
}

unsigned LIBSIM__SetBitAccurateMode(vLIBSIM_data* lsd, unsigned v) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return 0;
  M->bit_accurate_mode = (int32_t)v;
  return (unsigned)M->bit_accurate_mode;
}

unsigned LIBSIM__GetBitAccurateMode(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? (unsigned)M->bit_accurate_mode : 0;
}

int LIBSIM__FusedMode(vLIBSIM_data* lsd, unsigned v) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? set_Fused(M, (int)v) : 0;
}

// Core modes and instruction profiling are not switched through the library.
int LIBSIM__SetQuasiFusedCoreMode(vLIBSIM_data*, int) { return LIBSIM_COREMODE_NONE; }
int LIBSIM__GetQuasiFusedCoreMode(vLIBSIM_data*) { return LIBSIM_COREMODE_NONE; }
int LIBSIM__SetCoreMode(vLIBSIM_data*, int) { return LIBSIM_COREMODE_NONE; }
int LIBSIM__GetCoreMode(vLIBSIM_data*) { return LIBSIM_COREMODE_NONE; }
int LIBSIM__SetInstProfilingState(vLIBSIM_data*, int) { return 0; }
int LIBSIM__GetInstProfilingState(vLIBSIM_data*) { return 0; }

void LIBSIM__StatsPrint(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return;
  // Functions on this list must have exactly the signature in the cast, since calling through a
  // different one is undefined behaviour. The next pointer is read after the call returns, so a
  // callback must not free its own entry.
  for (Callback_Function* f = Callback_List_First(CB_STATS_PRINT); f; f = f->next)
    reinterpret_cast<void (*)(uint64_t, GenericMachine*, int, int)>(f->function)(f->data, M, 0, 0);
}

void LIBSIM__StatsReset(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return;
  // Reset callbacks take two arguments where the print callbacks take four, so the two casts are
  // not interchangeable.
  for (Callback_Function* f = Callback_List_First(CB_STATS_RESET); f; f = f->next)
    reinterpret_cast<void (*)(uint64_t, GenericMachine*)>(f->function)(f->data, M);
}

// ---------------------------------------------------------------------------
// Clock frequencies.

uint64_t LIBSIM__Get_ClockFreq_hz(ThreadState* T) {
  // A processor can lack freq_spec, which is a pointer, and then the answer is 0. The time base
  // specification is embedded in the processor, so the next function needs no such test.
  if (!live_thread(T, "LIBSIM__Get_ClockFreq_hz") || !T->processor->freq_spec) return 0;
  return FreqSpec_Frequency(T->processor->freq_spec);
}

uint64_t LIBSIM__Get_TimeBase_Frequency_hz(ThreadState* T) {
  if (!live_thread(T, "LIBSIM__Get_TimeBase_Frequency_hz")) return 0;
  return FreqSpec_Frequency(&T->processor->timebase_freq_spec);
}

// Although it takes one thread, the new frequency goes to the machine's base clock and to each
// processor that has a frequency specification. Returns the number of threads, or 0 for a bad
// handle.
int LIBSIM__Set_ClockFreq_hz(ThreadState* T, uint64_t hz) {
  if (!live_thread(T, "LIBSIM__Set_ClockFreq_hz")) return 0;
  GenericMachine* M = T->M;
  SIM_INFO("LIBSIM__Set_ClockFreq_hz: %s for %s", Prepare_AbsoluteFrequency(hz), T->name);
  if (T->processor->freq_spec) Define_FreqSpec_Frequency(T->processor->freq_spec, hz);
  Define_FreqSpec_Frequency(&M->base_freq_spec, hz);
  uint32_t processors = device_count(M, "Processor");
  SIM_INFO("LIBSIM__Set_ClockFreq_hz: %s for %d processors", Prepare_AbsoluteFrequency(hz),
           (int)processors);
  for (uint32_t i = 0; i < processors; i++)
    if (ProcessorState* P = machine_processor(M, i))
      if (P->freq_spec) Define_FreqSpec_Frequency(P->freq_spec, hz);
  uint32_t threads = device_count(M, "Thread");
  // Runs after the last frequency is stored, so the periodic statistics are scheduled again with
  // the new clock in place.
  for (uint32_t i = 0; i < threads; i++)
    if (ThreadState* t = machine_thread(M, i)) Schedule_PERIODIC_STATS(t);
  return (int)threads;
}

// Sets the time base on all processors of T's machine, but leaves the base clock and the periodic
// statistics alone. Returns the number of processors, where LIBSIM__Set_ClockFreq_hz returns
// threads.
int LIBSIM__Set_TimeBase_Frequency_hz(ThreadState* T, uint64_t hz) {
  if (!live_thread(T, "LIBSIM__Set_TimeBase_Frequency_hz")) return 0;
  GenericMachine* M = T->M;
  Define_FreqSpec_Frequency(&T->processor->timebase_freq_spec, hz);
  uint32_t processors = device_count(M, "Processor");
  for (uint32_t i = 0; i < processors; i++)
    if (ProcessorState* P = machine_processor(M, i))
      Define_FreqSpec_Frequency(&P->timebase_freq_spec, hz);
  return (int)processors;
}

// ---------------------------------------------------------------------------
// Paravirtual disk.

int LIBSIM__Set_BogusDisk(vLIBSIM_data* lsd, const char* path, const char* cow_path,
                          const char* mode) {
  if (!lsd || !path) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__Set_BogusDisk: no instance or no path");
    return 0;
  }
  LIBSIM_DiskConfig& d = lsd->disk;
  // Equality is refused too, since the terminating zero needs a byte: a 64-byte field would hold
  // at most 63 characters. With this check the copy below cannot truncate.
  if (strlen(path) >= sizeof d.path) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__Set_BogusDisk: path too long");
    return 0;
  }
  snprintf(d.path, sizeof d.path, "%s", path);
  if (!mode) mode = "newcow";
  if (strlen(mode) >= sizeof d.mode) {
    sim_do_warning(WARN_NORMAL, "LIBSIM__Set_BogusDisk: mode too long");
    return 0;
  }
  snprintf(d.mode, sizeof d.mode, "%s", mode);
  // These three modes, in any letter case, use a cow file. Any other mode clears the cow fields,
  // so nothing from an earlier call remains.
  if (!strcasecmp(mode, "cow") || !strcasecmp(mode, "newcow") || !strcasecmp(mode, "restcow")) {
    if (!cow_path) cow_path = "simple.cow";
    if (strlen(cow_path) >= sizeof d.cow_path) {
      sim_do_warning(WARN_NORMAL, "LIBSIM__Set_BogusDisk: cow path too long");
      return 0;
    }
    snprintf(d.cow_path, sizeof d.cow_path, "%s", cow_path);
    d.cow_size = 1024;
  } else {
    d.cow_path[0] = 0;
    d.cow_size = 0;
  }
  // An empty path counts as success and returns before a machine is built.
  if (!d.path[0]) {
    SIM_PRINT("Skipping bogus disk\n");
    return 1;
  }
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  BogusDiskSpec spec{};
  snprintf(spec.path, sizeof spec.path, "%s", d.path);
  snprintf(spec.mode, sizeof spec.mode, "%s", d.mode);
  snprintf(spec.cowpath, sizeof spec.cowpath, "%s", d.cow_path);
  spec.hash_size = d.cow_size;
  // A failure here is only printed and the result is still 1; 0 is kept for arguments that were
  // refused above.
  if (!M || !init_bogusdisk(M->devmgr, 0, &spec)) SIM_PRINT("init_bogusdisk failed.\n");
  return 1;
}

// Points into the instance, not to a copy, so it shows later changes and is valid only until
// LIBSIM__Destroy.
LIBSIM_DiskConfig* LIBSIM__Get_BogusDisk(vLIBSIM_data* lsd) { return lsd ? &lsd->disk : nullptr; }

}  // extern "C"

// Machines: creation from a property list, the machine list, activity,
// statistics, the base clock, simulation modes and teardown.
#include "machine/generic_machine.h"

#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/callbacks.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/console.h"
#include "machine/machine_env.h"
#include "machine/machine_settings.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "machine/nvram_rtc.h"

extern "C" {
GenericMachine* currentMachine = nullptr;
GenericMachine* Pelko_Machine_List = nullptr;
int standalone_mode = 0;
char standalone_libpath[4096] = "";
char standalone_sysroot[4096] = "";
int RestoreInProgress = 0;

const ModeTypeName modeTypesName[] = {
    {MODE_LOOSE, "LOOSE"},
    {MODE_FAST, "FAST"},
    {MODE_SIMPLE, "SIMPLE"},
    {MODE_WARMUP, "WARMUP"},
    {MODE_CACHE, "CACHE_ONLY"},
    {MODE_FULL, "FULL"},
    {MODE_CYCLE, "CYCLE"},
    {MODE_TURBO, "TURBO"},
    {MODE_TURBO_PERF, "TURBO_PERF"},
    {MODE_PTURBO, "PTURBO"},
    {MODE_SIMPLE_WARMUP, "SIMPLE_WARMUP"},
    {MODE_TURBO, "FASTEST"},
    {MODE_NULL, nullptr},
};
}

static char* copy_text(const char* t) {
  const char* s = t ? t : "";
  size_t n = strlen(s) + 1;
  char* p = static_cast<char*>(pelko_malloc(n, 1, "char", __FILE__, __LINE__));
  memcpy(p, s, n);
  return p;
}

const char* Mode_Name(int mode) {
  for (const ModeTypeName* r = modeTypesName; r->name; r++)
    if (r->id == (uint64_t)mode) return r->name;
  static thread_local char buf[64];
  snprintf(buf, sizeof buf, "Name for %d not found", mode);
  return buf;
}

// ---------------------------------------------------------------------------
// Registry.

GenericMachine* Find_Machine_By_Name(const char* name) {
  if (!name) return nullptr;
  for (GenericMachine* m = Pelko_Machine_List; m; m = m->next)
    if (m->name && strcmp(m->name, name) == 0) return m;
  return nullptr;
}

void List_All_Machines(Tcl_Interp* interp) {
  if (!Pelko_Machine_List || !interp) return;
  for (GenericMachine* m = Pelko_Machine_List; m; m = m->next)
    Tcl_AppendResult(interp, m->name, m->next ? " " : "\n", (char*)nullptr);
}

tsim_struct* MACHINE_GET_TSIM_BY_THREAD(GenericMachine* M, ThreadState*) {
  return M ? M->sim : nullptr;
}
tsim_struct* MACHINE_GET_TSIM_BY_PROCESSOR(GenericMachine* M, ProcessorState*) {
  return M ? M->sim : nullptr;
}

ConsoleDevice* Get_Console(GenericMachine* M) { return M ? M->console : nullptr; }

void Set_Console(GenericMachine* M, ConsoleDevice* c) {
  if (!M || !c) return;
  c->next = nullptr;
  ConsoleDevice** pp = &M->console;
  while (*pp) pp = &(*pp)->next;
  *pp = c;
}

void GenericMachine_Schedule_All_Asynchronous_Jobs(void) {
  for (GenericMachine* m = Pelko_Machine_List; m; m = m->next)
    if (m->sim) menv_tsim_set_async_flag(m->sim);
}

// ---------------------------------------------------------------------------
// Activity.

void GenericMachine__ProcessorGoingActive(GenericMachine* M) {
  if (!M) return;
  __atomic_add_fetch(&M->activeProcs, 1, __ATOMIC_SEQ_CST);
  M->activity = 1;
}

static void atomic_decrement_not_below_zero(int32_t* v) {
  int32_t old = __atomic_load_n(v, __ATOMIC_SEQ_CST);
  while (old > 0 && !__atomic_compare_exchange_n(v, &old, old - 1, false, __ATOMIC_SEQ_CST,
                                                 __ATOMIC_SEQ_CST)) {
  }
}

void GenericMachine__ProcessorGoingInactive(GenericMachine* M) {
  if (M) atomic_decrement_not_below_zero(&M->activeProcs);
}

// A thread that wakes is activity even on a processor that was already
// running: it may end the wait of a sibling.
void GenericMachine__ThreadGoingActive(GenericMachine* M, ThreadState*) {
  if (!M) return;
  __atomic_add_fetch(&M->activeThreads, 1, __ATOMIC_SEQ_CST);
  M->activity = 1;
}

void GenericMachine__ThreadGoingInactive(GenericMachine* M, ThreadState*) {
  if (M) atomic_decrement_not_below_zero(&M->activeThreads);
}

void GenericMachine__ThreadWaitBegins(GenericMachine* M) {
  if (M) __atomic_add_fetch(&M->waitingThreads, 1, __ATOMIC_SEQ_CST);
}

void GenericMachine__ThreadWaitEnds(GenericMachine* M) {
  if (!M) return;
  atomic_decrement_not_below_zero(&M->waitingThreads);
  M->activity = 1;
}

uint64_t GenericMachine_Base_Frequency(GenericMachine* M) {
  if (!M) return 0;
  return FreqSpec_Frequency(&M->base_freq_spec);
}

// One activity check, run once per simulated second.
// The machine is idle when no processor runs, or when every running thread
// waits in a support call (its processor still counts as running) and no
// instruction ran since the last check.
void GenericMachine_Activity_Check(GenericMachine* M, time_t now) {
  int32_t procs = __atomic_load_n(&M->activeProcs, __ATOMIC_SEQ_CST);
  int32_t threads = __atomic_load_n(&M->activeThreads, __ATOMIC_SEQ_CST);
  int32_t waiting = __atomic_load_n(&M->waitingThreads, __ATOMIC_SEQ_CST);
  bool ran = M->Instruction_Number != M->activityInstructions;
  M->activityInstructions = M->Instruction_Number;
  if (procs != 0 && (ran || !(waiting > 0 && waiting >= threads))) {
    M->activity = 1;  // an idle period starts afresh at the next idle check
    return;
  }
  if (M->activity) {
    M->activity = 0;
    M->activityStart = now;
  } else if (now - M->activityStart > NO_ACTIVITY_TIMEOUT) {
    sim_do_warning(WARN_NORMAL, "No processor activity for %d seconds",
                   (int)(now - M->activityStart));
    sim_do_warning(WARN_NORMAL, "... Stopping simulation");
    Stop_The_Simulation(STOP_SIM_NO_ACTIVITY);
  }
}

static void activity_monitor_body(void* arg) {
  GenericMachine* M = static_cast<GenericMachine*>(arg);
  for (;;) {
    uint64_t f = M->base_td ? GenericMachine_Base_Frequency(M) : 1;
    // A machine without a usable clock still waits one tick per check.
    if (f == 0) f = 1;
    menv_delay_ticks(f * TD_scale(M->base_td));
    GenericMachine_Activity_Check(M, time(nullptr));
  }
}

void ereg_ActivityMonitor(GenericMachine* M) {
  if (M && !M->activity_job && M->sim)
    M->activity_job = menv_job_new(M->sim, "activity monitor", activity_monitor_body, M);
}

void quit_ActivityMonitor(GenericMachine* M) {
  if (M && M->activity_job) {
    menv_job_free(M->activity_job);
    M->activity_job = nullptr;
  }
}

void ereg_generic_events(GenericMachine* M) {
  if (M && !M->generic_later && M->sim) M->generic_later = menv_later_new(M->sim, "generic event");
}

// ---------------------------------------------------------------------------
// Statistics.

void GenericMachine_StatInit(GenericMachine* M) {
  if (!M) return;
  memset(&M->stats, 0, sizeof M->stats);
  M->memtraceEn = 0;
}

void GenericMachine_StatClear(GenericMachine* M) {
  if (M) memset(&M->stats, 0, sizeof M->stats);
}

static double miss_rate(uint64_t m, uint64_t h) {
  return 100.0 * (double)m / ((double)m + (double)h);
}

void GenericMachine_StatDump(GenericMachine* M) {
  if (!M) return;
  const CommonStats& s = M->stats;
  SIM_PRINT("--------------- Machine Stats -------------------------\n");
  SIM_PRINT("\nNumber of cycles %ld\n", (long)s.cycles);
  SIM_PRINT("L1 I-Cache miss rate %5.4f%%\n", miss_rate(s.il1_m, s.il1_h));
  SIM_PRINT("L1 D-Cache miss rate %5.4f%%\n", miss_rate(s.dl1_m, s.dl1_h));
  SIM_PRINT("L2 Cache miss rate %5.4f%%\n", miss_rate(s.l2_m, s.l2_h));
  SIM_PRINT("L1 I-Cache misses %ld hits %ld\n", (long)s.il1_m, (long)s.il1_h);
  SIM_PRINT("L1 D-Cache misses %ld hits %ld\n", (long)s.dl1_m, (long)s.dl1_h);
  SIM_PRINT("L2 Cache misses %ld hits %ld\n", (long)s.l2_m, (long)s.l2_h);
  SIM_PRINT("---------------------------------------------------\n");
}

void GenericMachine_MemTraceEnable(GenericMachine* M) {
  if (M) M->memtraceEn = 1;
}
void GenericMachine_MemTraceDisable(GenericMachine* M) {
  if (M) M->memtraceEn = 0;
}

// ---------------------------------------------------------------------------
// Base clock.

static uint64_t machine_cycles(GenericMachine* M) {
  if (!M->sim) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  uint64_t scale = TD_scale(M->base_td);
  uint64_t ticks = menv_tsim_now(M->sim);
  return scale ? (ticks + scale - 1) / scale : ticks;
}

int Machine__ResetClockFreqHZ(GenericMachine* M, uint64_t hz) {
  if (!M || hz < MACHINE_CLOCK_MIN_HZ || hz > MACHINE_CLOCK_MAX_HZ) return 0;
  uint64_t old = GenericMachine_Base_Frequency(M);
  if (hz == old) return 1;
  // A clock whose ticks the 64-bit clock could not count is left as it was.
  if (!TD_Frequency_Can_Be_Simulated(&M->mtd, &M->base_freq_spec, hz)) return 0;
  time_t base = M->rtc_base_time;
  uint64_t s1 = old ? machine_cycles(M) / old : 0;
  Define_FreqSpec_Frequency(&M->base_freq_spec, hz);
  if (M->mtd.tick_overflow) {
    M->mtd.tick_overflow = 0;
    Define_FreqSpec_Frequency(&M->base_freq_spec, old);
    SIM_ERROR("a base clock of %lu Hz needs more ticks per second than the tick clock can count",
              (unsigned long)hz);
    return 0;
  }
  uint64_t s2 = machine_cycles(M) / hz;
  M->rtc_base_time = (time_t)((int64_t)s1 + (int64_t)base - (int64_t)s2);
  // Loops kept in ticks would otherwise come as often in ticks as before:
  // after a clock that multiplied the ticks of a cycle, every few cycles.
  menv_for_each_thread(M, menv_thread_clock_changed);
  return 1;
}

// ---------------------------------------------------------------------------
// Simulation modes.

int Mode_Is_Modelled(int mode) {
  return menv_mode_is_modelled(mode == MODE_CYCLE ? MODE_FULL : mode);
}

int Mode_Change(GenericMachine* M, int mode) {
  if (!M) return 0;
  if (M->switch_mode_counter && menv_counter_get(M->switch_mode_counter) > 0) {
    SIM_INFO("Simulator is switching to %s, cannot switch to %s now.", Mode_Name(M->next_mode),
             Mode_Name(mode));
    return 0;
  }
  // Every physical access and fetch would fail in a mode whose memory paths
  // are not modelled: the switch is refused, and the machine runs on as it was.
  if (!Mode_Is_Modelled(mode)) {
    SIM_INFO("Simulation mode %s is not modelled; staying in %s mode.", Mode_Name(mode),
             Mode_Name(M->current_mode));
    return 0;
  }
  if (mode == MODE_CYCLE) mode = MODE_FULL;
  if (mode != MODE_TURBO_PERF && M->current_mode == MODE_TURBO_PERF)
    menv_quit_turbo_performance_mode(M);
  if (M->next_mode != MODE_NULL) {
    if (M->next_mode == mode) return 1;
  } else if (M->current_mode == mode) {
    return 1;
  }
  M->next_mode = (modeTypes)mode;
  if (menv_raw_time(M) == 0 || mode == MODE_TURBO_PERF) Mode_Switched(M);
  return 1;
}

void Mode_Switched(GenericMachine* M) {
  if (!M) return;
  int m = M->next_mode;
  for (Callback_Function* f = Callback_List_First(CB_SWITCH_MODE); f; f = f->next)
    reinterpret_cast<void (*)(uint64_t, GenericMachine*, int)>(f->function)(
        f->data, M, m == MODE_TURBO_PERF ? MODE_CYCLE : m);
  m = M->next_mode;
  M->current_mode = (modeTypes)m;
  M->next_mode = MODE_NULL;
  if (M->switch_mode_counter) menv_counter_set(M->switch_mode_counter, 0);
  bool cycle = m == MODE_CYCLE;
  if (M->functional_mode_go_counter) menv_counter_set(M->functional_mode_go_counter, cycle ? 1 : 0);
  if (M->cycle_mode_go_counter) menv_counter_set(M->cycle_mode_go_counter, cycle ? 0 : 1);
  menv_emat_zap_all(M, "switch mode");
  SIM_INFO("!!!!!! Simulator now in %s mode !!!!!!", Mode_Name(m));
}

// ---------------------------------------------------------------------------
// Teardown.

void MemMap_Empty(GenericMachine* M) {
  if (!M) return;
  for (MemoryMap* map = M->MemoryMap_List; map; map = map->next) MemMap_DeleteAll(map);
}

static void run_machine_callbacks(uint32_t slot, GenericMachine* M) {
  for (Callback_Function* f = Callback_List_First(slot); f; f = f->next)
    reinterpret_cast<void (*)(uint64_t, GenericMachine*)>(f->function)(f->data, M);
}

void Machine_Quit(GenericMachine* M) {
  if (!M || M->quitting) return;
  M->quitting = 1;
  // Only a run of this machine has anything to stop: a quit between runs, or
  // of another machine, leaves the stop causes (and SIM_STOP) alone.
  if (menv_tsim_running(M->sim)) Stop_The_Simulation(STOP_SIM_USER);
  if (M->plist) {
    PropertyList__Delete(M->plist);
    M->plist = nullptr;
  }
  GenericMachine_Quit(M);
}

// Set while a machine that failed to build is taken down: its missing chip
// modules are the reason, not news.
static bool unbuilt_teardown = false;

void GenericMachine_Quit(GenericMachine* M) {
  if (!M) return;
  Tcl_Interp* interp = pelko_common.interp;
  run_machine_callbacks(CB_UNDECLARE_TIME_DOMAIN, M);
  if ((!M->mcm || M->actual_num_mcms == 0) && !unbuilt_teardown) SIM_ERROR("bad mcm number: %d", 0);
  MemMap_Empty(M);
  run_machine_callbacks(CB_QUIT_MACHINE, M);
  menv_triggers_quit(M);
  menv_devmgr_quit(M);
  DynamicArgs_Free(M->loader_args);
  DynamicArgs_Free(M->standalone_args);
  DynamicArgs_Free(M->standalone_env);
  M->loader_args = M->standalone_args = M->standalone_env = nullptr;
  quit_ActivityMonitor(M);
  menv_idle_scheduler_quit(M);
  if (M->clock_tclname) {
    if (interp) Tcl_UnlinkVar(interp, M->clock_tclname);
    PELKO_FREE(M->clock_tclname);
  }
  if (M->clock_string) Tcl_Free(M->clock_string);
  M->clock_string = nullptr;
  menv_openfirmware_quit(M);
  menv_pt_quit(M);
  menv_bogus_cleanup(M);
  PELKO_FREE(M->s_mem);
  while (MemoryMap* map = M->MemoryMap_List) {
    M->MemoryMap_List = map->next;
    for (unsigned i = 0; i < M->actual_num_mcms; i++)
      if (M->mcm && M->mcm[i])
        if (MBUS* bus = menv_mcm_mbus(M->mcm[i]))
          if (bus->memory_map == map) bus->memory_map = nullptr;
    MemMap_DeleteMap(map);
  }
  Quit_Machine_Time_Domain(&M->mtd);
  M->base_td = nullptr;
  M->selected_domain = nullptr;
  for (int i = (int)M->actual_num_mcms - 1; M->mcm && i >= 0; i--) {
    if (M->mcm[i]) menv_mcm_quit(M->mcm[i]);
    M->mcm[i] = nullptr;
  }
  PELKO_FREE(M->mcm);
  M->actual_num_mcms = 0;
  if (M->nvram) pontiv_nvram_close(M->nvram);
  M->nvram = nullptr;
  PELKO_FREE(M->mach_conf.top_config.chip_config);
  PELKO_FREE(M->mach_conf.top_config.core_config);
  if (M->generic_later) menv_later_free(M->generic_later);
  counter_s** counters[] = {&M->switch_mode_counter, &M->switch_done_counter,
                            &M->functional_mode_go_counter, &M->cycle_mode_go_counter};
  for (counter_s** c : counters) {
    if (*c) menv_counter_free(*c);
    *c = nullptr;
  }
  if (M->sim) menv_tsim_free(M->sim);
  M->sim = nullptr;
  if (M->default_console) Console_Quit(M->default_console);
  M->default_console = nullptr;
  M->console = nullptr;
  PELKO_FREE(M->htm_data);
  menv_machine_command_quit(M);
  for (GenericMachine** pp = &Pelko_Machine_List; *pp; pp = &(*pp)->next)
    if (*pp == M) {
      *pp = M->next;
      break;
    }
  if (currentMachine == M) currentMachine = nullptr;
  BaseObject__Delete_by_Name(M->name);
  PELKO_FREE(M->name);
  PELKO_FREE(M);
}

// ---------------------------------------------------------------------------
// Creation.

GenericMachine* GenericMachine__New(const char* name) {
  GenericMachine* M = TYPED_CALLOC(GenericMachine, 1);
  if (!M) {
    SIM_ERROR("Unable to allocate Generic Machine");
    return nullptr;
  }
  M->name = copy_text(name);
  M->next = Pelko_Machine_List;
  Pelko_Machine_List = M;
  currentMachine = M;
  BaseObject__New(M->name, 2, M);
  return M;
}

DynamicArgs* DynamicArgs_New(int argc, const char* const* argv) {
  DynamicArgs* args = TYPED_CALLOC(DynamicArgs, 1);
  args->argc = argc;
  args->argv = TYPED_CALLOC(char*, argc + 1);
  for (int i = 0; i < argc; i++) args->argv[i] = REMEMBER_STRING(argv[i] ? argv[i] : "");
  return args;
}

void DynamicArgs_Free(DynamicArgs* args) {
  if (!args) return;
  for (int i = 0; i < args->argc; i++) FORGET_STRING(args->argv[i]);
  PELKO_FREE(args->argv);
  PELKO_FREE(args);
}

void Machine_Program_Exited(GenericMachine* M, int status) {
  if (M) {
    M->program_exited = 1;
    M->exit_status = status & 0xFF;
  }
  Stop_The_Simulation_Exit(status & 0xFF);
}

// Size of the machine's htm_data record; the transactional-memory model
// fills it, the machine only allocates it zeroed.
static constexpr size_t HTM_DATA_BYTES = 256;

GenericMachine* GenericMachine_Init(const char* name, PropertyList* list) {
  if (!Machine_Config_Check(list)) return nullptr;
  const char* type_name = list ? PropertyList__GetString(list, "machine_type") : nullptr;
  int type = MachineName_2_Type(type_name);
  if (type == 0)
    sim_do_warning(WARN_NORMAL, "creating machine without a machine_type (%s)",
                   type_name ? type_name : "");
  GenericMachine* M = GenericMachine__New(name);
  if (!M) return nullptr;
  const char* sa = list ? PropertyList__GetString(list, "standalone_app") : nullptr;
  int rc = 0;
  standalone_mode = (sa && *sa) ? (STRING2BOOLEAN_rc(sa, &rc) ? 1 : 0) : 0;
  const char* stdio = list ? PropertyList__GetString(list, "standalone_stdio") : nullptr;
  M->standalone_stdio = (stdio && *stdio) ? (STRING2BOOLEAN_rc(stdio, &rc) ? 1 : 0) : 0;
  M->machine_type = (Machine_Type)type;
  M->plist = list;
  Tcl_Interp* interp = pelko_common.interp;
  if (interp)
    Tcl_SetVar2(interp, "PelkoMachineType", M->name, MachineType_2_Name(type), TCL_GLOBAL_ONLY);
  Initialize_Machine_Time_Domain_Variables(&M->mtd);
  M->step_cyc_domain = nullptr;
  const char* st = list ? PropertyList__GetString(list, "start_tick") : nullptr;
  uint64_t start_tick = (st && *st) ? STRING2INT_rc(st, &rc) : 0;
  M->sim = menv_tsim_new(M->name, start_tick);
  menv_machine_command_init(M);
  ereg_generic_events(M);
  ereg_ActivityMonitor(M);
  menv_idle_scheduler_init(M);
  menv_devmgr_new(M);
  M->major_thread = M->major_processor = -1;
  Machine_Options_Init(&M->options, list);
  if (!GenericMachine_SimConfig_Init(M, list)) {
    M->plist = nullptr;  // the caller keeps its list
    unbuilt_teardown = true;
    GenericMachine_Quit(M);
    unbuilt_teardown = false;
    return nullptr;
  }
  M->max_sim_speed_limit = M->mach_conf.max_sim_speed_limit_default;
  const char* cpi = list ? PropertyList__GetString(list, "cpi") : nullptr;
  M->cpi = (cpi && *cpi) ? (float)strtod(cpi, nullptr) : 0.0f;
  if (M->mach_conf.enable_pontiv_nvram) {
    char path[64];
    snprintf(path, sizeof path, "pontiv_nvram.%d.bin", (int)getpid());
    M->nvram = pontiv_nvram_open(path, PONTIV_NVRAM_SIZE);
    if (!M->nvram && !standalone_mode) SIM_ERROR("Unable to allocate NVRAM for generic machine!");
  }
  M->clock_string = Tcl_Alloc(50);
  snprintf(M->clock_string, 50, "%ldt", M->sim ? (long)menv_tsim_now(M->sim) : 0L);
  M->turbo_interleave = 0;
  M->prev_turbo_minimum = 0;
  M->fused_mode = 0;
  M->Instruction_Number = 0;
  M->Desired_Instruction_Number = ~0ull;
  M->activity = M->activeProcs = M->activeThreads = M->input_delay = 0;
  M->ioCount = M->last_io = 0;
  char tclname[101];
  snprintf(tclname, sizeof tclname, "%s.Cycles", M->name);
  M->clock_tclname = copy_text(tclname);
  if (interp)
    Tcl_LinkVar(interp, M->clock_tclname, (char*)&M->clock_string,
                TCL_LINK_STRING | TCL_LINK_READ_ONLY);
  menv_triggers_init(M);
  GenericMachine_StatInit(M);
  M->current_mode = MODE_SIMPLE;
  M->next_mode = MODE_NULL;
  if (M->sim) {
    M->switch_mode_counter = menv_counter_new(M->sim, "switch-mode-status");
    M->switch_done_counter = menv_counter_new(M->sim, "switch-mode-done");
    M->functional_mode_go_counter = menv_counter_new(M->sim, "functional-mode");
    M->cycle_mode_go_counter = menv_counter_new(M->sim, "cycle-mode");
    menv_counter_set(M->cycle_mode_go_counter, 1);
  }
  M->cache_monitor_job = nullptr;
  if (list) PropertyList__Set_Immutable(list);
  M->htm_data = static_cast<struct htm_data*>(
      pelko_zalloc(HTM_DATA_BYTES, 1, "struct htm_data", __FILE__, __LINE__));
  return M;
}

int GenericMachine__AddProcessor(GenericMachine* M, int n) {
  int index = 0;
  MCM* mcm = menv_assign_mcm(M, n, &index);
  char name[64];
  snprintf(name, sizeof name, "%d:%d", mcm ? (int)menv_mcm_number(mcm) : 0, index);
  if (!menv_add_processor(M, n, mcm, name, Assign_MBUS(M, n))) {
    SIM_ERROR("%s: failed to allocate a processor structure", "GenericMachine__AddProcessor");
    return 0;
  }
  return 1;
}

int GenericMachine__SetMaxThreads(GenericMachine* M, int count) {
  if (!M) return 0;
  while (menv_device_count(M, "Thread") < count) {
    int before = menv_device_count(M, "Thread");
    if (!GenericMachine__AddProcessor(M, menv_device_count(M, "Processor"))) break;
    if (menv_device_count(M, "Thread") == before) break;  // a processor without threads adds none
  }
  return menv_device_count(M, "Thread");
}

int AddFbarRegion(GenericMachine* M, MCM* mcm, int i) {
  fbar_region& r = M->mach_conf.fbar_regions[i];
  char name[64];
  snprintf(name, sizeof name, "FBAR-REGION-%d", i);
  void* ctx = MemMap_Define(mcm, name, &G_MMAPI_FBAR, r.start, r.end, r.user_data);
  r.user_data = ctx;
  return FBAR_SETUP_FUNCTION(M, static_cast<sim_memory*>(ctx), i);
}

int set_Fused(GenericMachine* M, int flag) {
  if (!M) return 0;
  M->fused_mode = flag ? 1 : 0;
  int count = menv_device_count(M, "Processor");
  for (int p = 0; p < count; p += 2)
    if (ProcessorState* P = menv_machine_processor(M, p)) menv_switch_fused(P, flag);
  return count;
}

static void define_region(GenericMachine* M, MCM* mcm, int s, uint64_t start, uint64_t end,
                          void* ctx) {
  char name[64];
  snprintf(name, sizeof name, "MEMORY-REGION-%d", s);
  void* c = MemMap_Define(mcm, name, &G_MMAPI_MEMORY, start, end, ctx);
  if (!ctx && c) {
    M->s_mem[s] = static_cast<sim_memory*>(c);
    MEMORY_SETUP_FUNCTION(M, M->s_mem[s], s);
  }
}

GenericMachine* GenericMachine_Create(const char* name, PropertyList* list) {
  GenericMachine* M = GenericMachine_Init(name, list);
  if (!M) return nullptr;
  machine_config& c = M->mach_conf;
  run_machine_callbacks(CB_DECLARE_TIME_DOMAIN, M);
  for (unsigned i = 0; i < M->actual_num_mcms; i++) MemMap_Create(M->mcm[i]);
  for (uint32_t n = 0; n < c.top_config.num_of_cores; n++) {
    if (!GenericMachine__AddProcessor(M, (int)n)) {
      // A machine with a missing processor is not a machine: take it down.
      M->plist = nullptr;
      GenericMachine_Quit(M);
      return nullptr;
    }
  }
  M->procs_created = 1;
  if (!Machine_Config_Clocks_Fit(M)) {  // a core's time base
    M->plist = nullptr;
    GenericMachine_Quit(M);
    return nullptr;
  }
  for (unsigned i = 0; i < M->actual_num_mcms; i++) {
    menv_mcm_fix(M->mcm[i], list);
    if (!M->options.machine_options[MO_NO_DEVICES]) menv_mcm_memory_map_populate(M->mcm[i], list);
  }
  menv_pt_init(M);
  run_machine_callbacks(CB_FIX, M);
  uint32_t nregions =
      c.distributed_smp_support_enable ? MAX_DSMP_MEMORY_REGIONS : c.num_of_memory_regions;
  M->s_mem = TYPED_CALLOC(sim_memory*, nregions);
  unsigned nmcm = c.distributed_smp_support_enable ? c.num_mcms : 1;
  if (nmcm > M->actual_num_mcms) nmcm = M->actual_num_mcms;
  for (unsigned k = 0; k < nmcm; k++) {
    MCM* mcm = M->mcm[k];
    unsigned owner = k;
    if (c.distributed_smp_support_enable)
      for (unsigned j = 0; j < k; j++)
        if (c.dsmp_memory_region[j] == c.dsmp_memory_region[k]) owner = j;
    if (owner != k) {
      unsigned s = c.dsmp_memory_region[k];
      char rname[64];
      snprintf(rname, sizeof rname, "MEMORY-REGION-%u", s);
      void* ctx = MemMap_Define(M->mcm[owner], rname, &G_MMAPI_MEMORY, c.dsmp_regions[s].start,
                                c.dsmp_regions[s].end, nullptr);
      MemMap_Define(mcm, rname, &G_MMAPI_MEMORY, c.dsmp_regions[s].start, c.dsmp_regions[s].end,
                    ctx);
      continue;
    }
    if (c.distributed_smp_support_enable) {
      unsigned s = c.dsmp_memory_region[k];
      define_region(M, mcm, (int)s, c.dsmp_regions[s].start, c.dsmp_regions[s].end, nullptr);
    } else {
      for (uint32_t r = 0; r < c.num_of_memory_regions; r++)
        define_region(M, mcm, (int)r, c.memory_regions[r].start, c.memory_regions[r].end, nullptr);
    }
    if (M->options.machine_options[MO_MEMORY_OVERFLOW]) {
      MemoryMap* map = MCM_Memory_Map(mcm);
      void* o = MemMap_Define_Overflow(map ? map->internal_mappings : nullptr, list,
                                       "MEMORY_OVERFLOW", &G_MMAPI_MEMORY_OVERFLOW, 0, ~0ull);
      MEMORY_OVERFLOW_SETUP_FUNCTION(M, static_cast<overflow_memory*>(o));
    }
    if (!M->options.machine_options[MO_NO_DEVICES]) {
      M->rtc_base_time = RTC_BASE_TIME_DEFAULT;
      M->rtc_speedup = RTC_SPEEDUP;
      uint64_t start = 0;
      if (get_conditional_mcm_property_uint64_t_rc(mcm, list, "rtc/start", &start)) {
        uint64_t end = start + 7;
        get_conditional_mcm_property_uint64_t_rc(mcm, list, "rtc/end", &end);
        if (end < start) end = start + 7;
        void* ctx = MemMap_Define(mcm, "RTC", &G_MMAPI_RTC, start, end, nullptr);
        if (ctx) {
          M->rtc = static_cast<RTC*>(ctx);
          Set_RTC_Freq(M->rtc, M);
        }
      }
    }
    M->ObjectStart = ~0ull;
    menv_bogus_setup(M);
    M->tod = nullptr;
    if (!Get_Console(M)) {
      M->default_console = Console_Init("DefaultConsole", M);
      Console_Activate(M->default_console, M->default_console->name);
      Set_Console(M, M->default_console);
    }
    if (!M->options.machine_options[MO_NO_DEVICES]) Setup_RTAS_CONSOLE(list, mcm);
  }
  if (c.distributed_smp_support_enable) {
    for (uint32_t i = 0; i < c.num_fbar_regions; i++) {
      fbar_region& r = c.fbar_regions[i];
      AddFbarRegion(M, M->mcm[r.near_mcm], (int)i);
      AddFbarRegion(M, M->mcm[r.far_mcm], (int)i);
      char hname[64];
      snprintf(hname, sizeof hname, "FBAR-HOLE-%u", i);
      void* hole = nullptr;
      for (unsigned j = 0; j < nmcm; j++) {
        if (c.dsmp_memory_region[j] != c.dsmp_memory_region[r.near_mcm]) continue;
        void* h = MemMap_Define(M->mcm[j], hname, &G_MMAPI_HOLE, r.hole_start, r.hole_end, hole);
        if (!hole) hole = h;
        HOLE_SETUP_FUNCTION(M, static_cast<sim_memory*>(hole), (int)j);
      }
    }
  }
  if (!machine_regression_mode && list) PropertyList__Print_Unused_Values(list);
  Machine_Settings_Warn_Unknown(
      list, M->name,
      [](const char* reg, void* machine) {
        return menv_processor_has_register(static_cast<GenericMachine*>(machine), reg);
      },
      M);
  return M;
}

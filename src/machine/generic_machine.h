// The machine record: one simulated machine with its configuration, chip
// modules, devices, event kernel, simulation mode, counters and statistics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "machine/time_domain.h"

struct Tcl_Interp;
struct PropertyList;
struct DeviceMgr;
struct MCM;
struct ProcessorState;
struct ThreadState;
struct Register_File;
struct reg_desc_table_entry;
struct tsim_struct;
typedef struct job_struct job_s;          // tsim/tsim.h
typedef struct counter_struct counter_s;  // tsim/tsim.h
struct later_s;
struct idle_scheduler_s;
struct TriggerTable;
struct ProcessTree;
struct OF_DeviceTree;
struct SimCmdTable;
struct htm_data;
struct ConsoleDevice;
struct sim_memory;
struct MemoryMap;
struct pontiv_nvram;
struct RTC;
struct MBUS;

// ---------------------------------------------------------------------------
// Simulation modes.
enum modeTypes : int32_t {
  MODE_NULL = 0,
  MODE_TURBO = 1,
  MODE_TURBO_PERF = 2,
  MODE_PTURBO = 3,
  MODE_LOOSE = 4,
  MODE_FAST = 5,
  MODE_SIMPLE = 6,
  MODE_WARMUP = 7,
  MODE_SIMPLE_WARMUP = 8,
  MODE_TURBO_WARMUP = 9,
  MODE_FULL = 10,
  MODE_CACHE = 11,
  MODE_CYCLE = 12,
  MODE_TYPE_NUM = 13,
};
using modeTypes_e = modeTypes;

// {id, name} row of the mode-name table; the table ends with a null name.
struct ModeTypeName {
  uint64_t id;
  const char* name;
};
extern "C" const ModeTypeName modeTypesName[];

// True for the modes whose engine is the dynamic translator.
constexpr bool Mode_Is_Translating(int m) {
  return m == MODE_TURBO || m == MODE_TURBO_PERF || m == MODE_PTURBO || m == MODE_TURBO_WARMUP;
}

// ---------------------------------------------------------------------------
// Machine options: machine_option/<NAME> booleans.
enum machine_option_fields : int32_t {
  MO_STRICT = 0,
  MO_NO_ROM = 1,
  MO_NO_RAM = 2,
  MO_NO_PPCIC = 3,
  MO_NO_DEVICES = 4,
  MO_MEMORY_OVERFLOW = 5,
  MO_INJECTION_DELIVERS_INTERRUPT = 6,
  MO_ASSOCIATIVE = 7,
  MO_CONSOLE_CR = 8,
  MO_DO_READ_BUSY = 9,
  MO_last_option = 10,
};

struct Machine_Options {
  int32_t machine_options[MO_last_option];
};

struct MachineOptionRow {
  uint64_t id;
  const char* name;
  int32_t dflt;
  const char* comment;
};
extern const MachineOptionRow machine_option_table[MO_last_option + 1];

// ---------------------------------------------------------------------------
// Machine types.
enum Machine_Type : int32_t {
  MT_NONE = 0,
  MT_NIVRA = 5,
  MT_N = 28,
};

// ---------------------------------------------------------------------------
// Topology.
struct CoreTopConfig {
  uint32_t num_of_threads;
  FreqSpec frequency;
  time_domain* tdomain;
};

struct ChipTopConfig {
  uint32_t type;
  uint32_t num_of_cores;
  uint32_t num_of_threads;
  uint32_t node_id;
  CoreTopConfig* core_config;  // the chip's first core
};

struct MachineTopConfig {
  uint32_t num_of_nodes;
  uint32_t num_of_chips;
  ChipTopConfig* chip_config;
  uint32_t num_of_cores;       // total
  uint32_t num_of_threads;     // total
  CoreTopConfig* core_config;  // all cores in chip order
};

constexpr unsigned MAX_NUMBER_OF_MEMORY_REGIONS = 16;
constexpr unsigned MAX_FBAR_REGIONS = 16;
constexpr unsigned MAX_DSMP_MEMORY_REGIONS = 16;
constexpr unsigned MAX_DSMP_MCMS = 16;

struct memory_region {
  uint64_t start;
  uint64_t end;
  uint64_t size;
};

struct dsmp_region {
  uint64_t start;
  uint64_t end;
};

struct fbar_region {
  uint64_t start;
  uint64_t end;
  uint64_t hole_start;
  uint64_t hole_end;
  uint32_t near_mcm;
  uint32_t far_mcm;
  void* user_data;  // the FBAR device context once mapped
};

enum VMX_Fake_Mode : int32_t { OFF = 0, VMX_FAKE_2DP = 1, VMX_FAKE_4DP = 2 };

struct machine_config {
  MachineTopConfig top_config;
  uint32_t num_mcms;
  char* hexdump_file_name;
  uint64_t chunky_instructions_default;
  uint64_t max_sim_speed_limit_default;
  uint64_t turbo_maximum;
  int32_t config_fused;
  uintptr_t turbo_xlimit;
  uint64_t turbo_minimum;
  uint64_t turbo_noop_delay;
  uint64_t turbo_MFTB_xtra;
  int32_t turbo_debug;
  int32_t turbo_dynamic_debug;
  int32_t turbo_standalone;
  int32_t turbo_fmadd;
  // Translated code holds the GPRs a block of words names most in host
  // registers outside loops too (turbo/block_registers, off by default:
  // written through, the held registers cost more host instructions at
  // entries and writes than they save).
  int32_t turbo_block_registers;
  int32_t turbo_mftb;
  int32_t turbo_nop;
  int32_t turbo_delay_on_priority_low;
  uint32_t htm_max_tbegin_nesting;
  uint32_t htm_cache_lines_log2;
  uint32_t htm_cache_set_size_log2;
  int32_t htm_os_supports_tm;
  int32_t htm_TEXASR_extra_info;
  double htm_inject_transaction_fail_rate;
  int32_t scalability_analysis_enable;
  int32_t breakpt_inst_enable;
  int32_t sim_support_enable;
  int32_t rtas_support_enable;
  // Support calls and RTAS calls from problem state reach the simulator's
  // host services; off refuses them with a privileged-instruction interrupt.
  int32_t problem_state_services;
  int32_t running_hypervisor;
  int32_t enable_pontiv_nvram;
  int32_t do_strict;
  int32_t do_emulate_FP;
  int32_t ignore_power_save;
  int32_t inst_profile;
  VMX_Fake_Mode vmx_fake_mode;
  int32_t pturbo_threads;
  int32_t kips_format;
  uint32_t num_of_memory_regions;
  memory_region memory_regions[MAX_NUMBER_OF_MEMORY_REGIONS];
  uint32_t memory_region_id_shift;
  uint32_t memory_region_id_mask;
  uint64_t memory_size_per_chip;
  uint64_t memory_region_offset_mask;
  uint64_t memory_total_size;
  uint64_t memory_alloc_size;
  uint64_t PTEG_RA_search_mask;
  int32_t coherence_block_size;
  int32_t cache_block_size;
  int32_t page_cache_mode_checker_enable;
  int32_t cache_contained_checker_enable;
  int32_t translation_cache;  // the interpreter caches translations and decoded instructions
  int32_t cache_contained_checker_type;
  int32_t cache_contained_direct_mapped_enable;
  int32_t distributed_smp_support_enable;
  uint32_t dsmp_memory_region[MAX_DSMP_MCMS];
  uint32_t num_dsmp_memory_regions;
  dsmp_region dsmp_regions[MAX_DSMP_MEMORY_REGIONS];
  uint32_t num_fbar_regions;
  fbar_region fbar_regions[MAX_FBAR_REGIONS];
  int32_t enable_phantom_mmio;
  int32_t max_smt_quanta;
};
using Machine_Config = machine_config;

// ---------------------------------------------------------------------------
// Statistics and small records.
struct CommonStats {
  uint64_t cycles;
  uint64_t il1_m, il1_h;
  uint64_t dl1_m, dl1_h;
  uint64_t l2_m, l2_h;
  uint64_t itlb_h, itlb_m;
  uint64_t dtlb_h, dtlb_m;
  uint64_t utlb_i_h, utlb_i_m;
  uint64_t utlb_d_h, utlb_d_m;
  uint64_t ipage_m, dpage_m;
  uint64_t disk;
};
using stats = CommonStats;

struct MachineSimData {
  int dummy;
  time_t start_time;
  int64_t start_time_usec;  // microseconds of the run's start (heartbeat rounding)
};

// Arguments handed to loaded programs (argv[0] is the program itself).
struct DynamicArgs {
  int argc;
  char** argv;
};

// The executable segments of a loaded program (PT_LOAD with PF_X), where the
// loader placed them. `known` is 0 when the file's program headers cannot
// tell them (it has none, or more executable segments than fit here).
struct Code_Ranges {
  static constexpr uint32_t kMax = 16;
  int32_t known;
  uint32_t count;
  struct {
    uint64_t start, size;
  } range[kMax];
};

// The loadable segments of a loaded program (PT_LOAD), where the loader
// placed them, with their permission bits (PF_X 1, PF_W 2, PF_R 4), and
// those PT_GNU_STACK asks for the stack (PF_R | PF_W when it asks none).
// `known` is 0 when the file's program headers cannot tell them.
struct Segment_Ranges {
  static constexpr uint32_t kMax = 16;
  int32_t known;
  uint32_t count;
  uint32_t stack_flags;
  struct {
    uint64_t start, size;
    uint32_t flags;
    uint64_t file_offset, file_size;  // the bytes of the image file it starts with
  } range[kMax];
};

// The standalone start of the loaded ELF image, kept so that setargs can
// build the program's initial stack again.
struct Standalone_Image {
  int32_t loaded;      // an image was started in standalone mode
  int32_t dynamic;     // its stack is the dynamic linker's
  uint64_t stack_top;  // GPR1 before the stack was built
  uint64_t phdr;       // auxiliary values: program headers, their size and count,
  uint64_t phent;      // the entry point
  uint64_t phnum;
  uint64_t entry;
  uint64_t interp_base;     // where its dynamic linker was placed (AT_BASE), or 0
  uint32_t serial;          // which load this is (each load of a program a new one)
  Code_Ranges code;         // where the program's code lies
  Segment_Ranges segments;  // its loadable segments and their permissions
  // The number of `segments` that are the program's own; those after them
  // are its dynamic linker's (0: all are the program's).
  uint32_t program_segments;
  char path[4096];         // the program's file, as an absolute path when known
  char linker_path[4096];  // its dynamic linker's file, when it has one
  char sysroot[4096];      // where its absolute paths are looked up first, or ""
};

// The ELF image the machine's last `load elf` placed, kept so that the
// commands that take an address can also take the name of one of its
// symbols.
struct Loaded_Program {
  int32_t known;    // an ELF image was loaded
  uint64_t bias;    // added to the image's link addresses where it was placed
  char path[4096];  // its file, as an absolute path when known
};

// ---------------------------------------------------------------------------
// The machine.
struct GenericMachine {
  GenericMachine* next;
  char* name;
  Machine_Type machine_type;
  int32_t procs_created;
  reg_desc_table_entry* rdt;
  Register_File* rf;
  machine_config mach_conf;
  float cpi;
  PropertyList* plist;
  DeviceMgr* devmgr;
  int major_processor;
  int major_thread;
  sim_memory** s_mem;
  MemoryMap* MemoryMap_List;
  unsigned int actual_num_mcms;
  MCM** mcm;
  ConsoleDevice* default_console;
  ConsoleDevice* console;
  int32_t input_delay;
  OF_DeviceTree* device_tree;
  void* of_available_memory_list;
  ProcessTree* processTree;
  uint64_t ObjectStart;
  DynamicArgs* loader_args;
  // A standalone program's argument vector (setargs) and environment
  // (setenv; none: the simulator's own environment when the stack is built).
  DynamicArgs* standalone_args;
  DynamicArgs* standalone_env;
  uint64_t LoaderHighMem;
  FreqSpec base_freq_spec;
  time_domain* base_td;
  machine_time_domain mtd;
  time_domain* selected_domain;
  time_domain* step_cyc_domain;
  uint64_t max_sim_speed_limit;
  char* clock_tclname;
  char* clock_string;
  SimCmdTable* tcl_command_table;
  Machine_Options options;
  void* bogus_net;
  job_s* bogusnet_job;
  void* bogus_socket;
  job_s* bogussocket_job;
  int32_t poll_connection;
  ProcessorState* tod;
  tsim_struct* sim;
  later_s* generic_later;
  uint64_t step_ticks;
  job_s* step_job;
  uint64_t step_stop_tick;  // the tick at which the step job stops the run, while it waits
  MachineSimData simdata;
  uint64_t heartbeatInterval;
  int32_t activity;
  int32_t activeProcs;
  int32_t activeThreads;
  int32_t waitingThreads;         // running threads suspended in a support call's wait
  uint64_t activityInstructions;  // Instruction_Number at the last activity check
  uint64_t Instruction_Number;
  uint64_t Desired_Instruction_Number;
  uint64_t CycleLimit;
  int32_t vmlinux_loaded;
  modeTypes current_mode;
  modeTypes next_mode;
  int32_t bit_accurate_mode;
  int32_t vsx_check_special;
  int32_t turbo_interleave;
  uint64_t prev_turbo_minimum;
  int32_t fused_mode;
  counter_s* switch_mode_counter;
  counter_s* switch_done_counter;
  counter_s* functional_mode_go_counter;
  counter_s* cycle_mode_go_counter;
  job_s* job_10M;
  job_s* cache_monitor_job;
  time_t activityStart;
  job_s* activity_job;
  idle_scheduler_s* idle_scheduler;
  uint64_t ioCount;
  uint64_t last_io;
  CommonStats stats;
  int32_t memtraceEn;
  int32_t Corvash_mode;
  TriggerTable* triggerTable;
  pontiv_nvram* nvram;
  time_t rtc_base_time;
  int rtc_speedup;
  RTC* rtc;
  int num_threads_in_htm_mode;
  uint32_t next_htm_transaction_number;
  struct htm_data* htm_data;
  // Standalone programs: descriptors 0 to 2 are the simulator's own standard
  // streams rather than the machine's console (key "standalone_stdio").
  int32_t standalone_stdio;
  // The loaded program has ended through its exit call: runs are refused
  // until a program is loaded again. exit_status is what a parent process
  // would see (the low byte of the program's status).
  int32_t program_exited;
  int32_t exit_status;
  Standalone_Image standalone_image;
  Loaded_Program loaded_program;
  // Set when Machine_Quit begins: the procedures that its triggers and
  // callbacks run may no longer use the machine.
  int32_t quitting;
};

// ---------------------------------------------------------------------------
// Globals.
extern "C" GenericMachine* currentMachine;
extern "C" GenericMachine* Pelko_Machine_List;
extern "C" int standalone_mode;
// Path prefix of the dynamic linker for standalone programs ("" = default).
extern "C" char standalone_libpath[4096];
// The directory a dynamically linked standalone program's absolute paths are
// looked up under first, as its libraries' root ("" = the cross toolchain's
// directory for the program's kind, such as /usr/powerpc64le-linux-gnu).
extern "C" char standalone_sysroot[4096];
// Set while the settings command restores a saved machine state.
extern "C" int RestoreInProgress;

constexpr time_t RTC_BASE_TIME_DEFAULT = 1024007219;  // 2002-06-13 22:26:59 UTC
constexpr int RTC_SPEEDUP = 1000;
constexpr int NO_ACTIVITY_TIMEOUT = 3;

// ---------------------------------------------------------------------------
// Configuration.
extern "C" {
void Machine_Option_Add_Default_Values(PropertyList* list, const char* prefix);
void Machine_Options_Init(Machine_Options* options, PropertyList* list);
int MachineName_2_Type(const char* name);
const char* MachineType_2_Name(int id);
void Machine_Add_Default_Values(PropertyList* list, const char* prefix);
void MBUS_Add_Default_Values(PropertyList* list, const char* prefix);
// Returns 1, or 0 when the configuration cannot be used (the machine must not be built).
int GenericMachine_SimConfig_Init(GenericMachine* M, PropertyList* list);
// Why the last GenericMachine_SimConfig_Init failed on a property value
// ("property KEY: 'VALUE' is ..."), or "" when no value was at fault.
const char* Machine_Config_Error(void);
// Checks every setting of the list against the settings table before a
// machine is built from it: 1, or 0 with the refusal in Machine_Config_Error.
int Machine_Config_Check(PropertyList* list);
// 0, with the refusal in Machine_Config_Error, when the machine's clocks need
// a tick rate the tick clock cannot count.
int Machine_Config_Clocks_Fit(GenericMachine* M);
void SET_NUM_MCMS(GenericMachine* M, PropertyList* list);
MCM* GenericMachine_Get_MCM(GenericMachine* M, unsigned i);
void setemulateFPConfig(GenericMachine* M, int flag);
void setbitaccuratemode(GenericMachine* M, int flag);
void setvsxcheckspecialmode(GenericMachine* M, int flag);
void setfusedsprmode(GenericMachine* M, int flag);

// Registry, activity, statistics, clock, teardown.
GenericMachine* Find_Machine_By_Name(const char* name);
void List_All_Machines(Tcl_Interp* interp);
tsim_struct* MACHINE_GET_TSIM_BY_THREAD(GenericMachine* M, ThreadState* T);
tsim_struct* MACHINE_GET_TSIM_BY_PROCESSOR(GenericMachine* M, ProcessorState* P);
ConsoleDevice* Get_Console(GenericMachine* M);
void Set_Console(GenericMachine* M, ConsoleDevice* c);
void GenericMachine_Schedule_All_Asynchronous_Jobs(void);
void GenericMachine__ProcessorGoingActive(GenericMachine* M);
void GenericMachine__ProcessorGoingInactive(GenericMachine* M);
void GenericMachine__ThreadGoingActive(GenericMachine* M, ThreadState* T);
void GenericMachine__ThreadGoingInactive(GenericMachine* M, ThreadState* T);
// A running thread starts or ends a wait in a support call (a gate, a lock,
// the barrier): while every running thread waits, nothing can end the waits
// but a thread or timer waking, and the activity monitor counts the machine
// as idle.
void GenericMachine__ThreadWaitBegins(GenericMachine* M);
void GenericMachine__ThreadWaitEnds(GenericMachine* M);
void ereg_ActivityMonitor(GenericMachine* M);
// One check of the activity monitor at host time now (seconds).
void GenericMachine_Activity_Check(GenericMachine* M, time_t now);
void quit_ActivityMonitor(GenericMachine* M);
void ereg_generic_events(GenericMachine* M);
void GenericMachine_StatInit(GenericMachine* M);
void GenericMachine_StatClear(GenericMachine* M);
void GenericMachine_StatDump(GenericMachine* M);
void GenericMachine_MemTraceEnable(GenericMachine* M);
void GenericMachine_MemTraceDisable(GenericMachine* M);
// The machine's base clock runs from 1 Hz to 10 GHz.
constexpr uint64_t MACHINE_CLOCK_MIN_HZ = 1;
constexpr uint64_t MACHINE_CLOCK_MAX_HZ = 10000000000ull;
// Sets the machine's base clock; 0 (nothing changed) for a frequency outside
// that range and for one whose tick frequency the 64-bit clock cannot count.
int Machine__ResetClockFreqHZ(GenericMachine* M, uint64_t hz);
uint64_t GenericMachine_Base_Frequency(GenericMachine* M);
void MemMap_Empty(GenericMachine* M);
void Machine_Quit(GenericMachine* M);
void GenericMachine_Quit(GenericMachine* M);
// The loaded program ended through its exit call with `status`: records the
// low byte as the machine's exit status and stops the simulation.
void Machine_Program_Exited(GenericMachine* M, int status);
// A copy of an argument or environment vector; freeing takes null too.
DynamicArgs* DynamicArgs_New(int argc, const char* const* argv);
void DynamicArgs_Free(DynamicArgs* args);

// Simulation modes.
// Requests a switch of simulation mode; 0 when it was refused (with a
// message), 1 when it was made or is pending.
int Mode_Change(GenericMachine* M, int mode);
// 1 when the memory paths of the mode are modelled (CYCLE runs as FULL).
int Mode_Is_Modelled(int mode);
void Mode_Switched(GenericMachine* M);
const char* Mode_Name(int mode);

// Creation.
GenericMachine* GenericMachine__New(const char* name);
GenericMachine* GenericMachine_Init(const char* name, PropertyList* list);
GenericMachine* GenericMachine_Create(const char* name, PropertyList* list);
int GenericMachine__AddProcessor(GenericMachine* M, int n);
int GenericMachine__SetMaxThreads(GenericMachine* M, int count);
int AddFbarRegion(GenericMachine* M, MCM* mcm, int i);
int set_Fused(GenericMachine* M, int flag);
}

// One core (processor) of a chip module.
#pragma once

#include <cstdint>

#include "machine/time_domain.h"
#include "processor/cpu_state.h"
#include "processor/time_base.h"
#include "registers/reg_cell.h"

extern "C" {

// Lays out the record of one core and the C-linkage calls that create, initialise, reset, run,
// partition and tear it down. ProcessorState ties the core to its machine, module and bus and
// holds its registers, clocks, translation buffers, options and run state, while its threads sit
// in one array hanging off it. Many of the calls take the core or one of its threads and so meet
// in that shared state. The performance-monitor tables near the end are global and belong to no
// single core.
struct GenericMachine;
struct MCM;
struct MBUS;
struct ThreadState;
struct PropertyList;
struct SimCmdTable;
struct InstrInfo;
struct IOPDesc;
// These two typedefs repeat the ones in tsim/tsim.h so that this header need not include it. The
// types are incomplete here, so only pointers to them can be members.
typedef struct counter_struct counter_s;  // tsim/tsim.h
typedef struct job_struct job_s;          // tsim/tsim.h
struct ex_spr_reg;
struct spr_table_entry;
struct ERAT_Struct;
struct TLB;
struct ex_scom_registers;
struct PAGE_SIZES_USED;

// The processor switches, indexed by PO_* option number (0 off, 1 on).
typedef uint32_t Processor_Options[452];

// Repeated in processor/processor_env.h. Change both together, since a source that includes both
// fails to compile when they name different types.
typedef InstrInfo* (*Processor_Instruction_Decode_FunctionP)(InstrInfo* table, uint32_t word);

// A chip design level.
struct chip_version_info {
  const char* name;
  uint32_t value;
};
// Declared without a bound, so sizeof cannot give its length to a source that sees only this
// header.
extern const chip_version_info known_chip_versions[];

// Geometry of a processor's TLB (read from the processor keys).
struct TLB_config_s {
  int32_t entries;
  int32_t associativity;
  int32_t repl_policy;  // TLB_REPL_RANDOM 0, TLB_REPL_LRU 1
  int32_t tlbie_clears_class;
};
enum : int32_t { TLB_REPL_RANDOM = 0, TLB_REPL_LRU = 1 };

constexpr int PROCESSOR_BASE_OBJECT_TYPE = 4;
constexpr int MAX_PARTITIONS_PER_CORE = 4;

// Not fit for plain copying: a copy would share the owned name and type strings with the first
// record, and its PS_sub[0] would still point at that record.
struct ProcessorState {
  int32_t obj_id;
  char* name;  // "%d:%d" chip and core number; owned
  GenericMachine* M;
  MCM* mcm;
  MBUS* mbus;
  char* type;  // value of processor/type; owned
  // Processor_Options_Init passes this on, cast to unsigned, when it fills the options, so it must
  // be set before that call. A value of -1 would arrive as 4294967295.
  int32_t core_id;
  int32_t domain_id;
  int32_t processor_type;  // Processor_Type code, 0 when unknown
  const chip_version_info* chip_ver;
  // PO() reads any nonzero entry as on, and a null processor as off. A static_assert ties the
  // array's length to PO_LAST, so adding an option also means raising the bound in the typedef.
  Processor_Options options;
  SimCmdTable* tcl_command_table;
  Processor_Instruction_Decode_FunctionP Processor_Instruction_Decode;
  InstrInfo* instrinfo_table;
  reg_desc_table rdt;
  ex_spr_reg* ex_spr_table;
  int32_t size_of_ex_spr_table;
  int32_t number_in_ex_spr_table;
  // While this is set, ex_spr_table is not yet usable; code that reads the table directly has to
  // get it built first.
  bool ex_spr_table_deferred;  // built at its first use (Defer_ex_spr_table)
  Register_File* rf;
  CPUState x_cpuState;
  CPU_Power_Mode ps_power_mode;
  FreqSpec* freq_spec;
  time_domain* cpu_time_domain;
  FreqSpec timebase_freq_spec;
  time_domain* timebase_domain;
  uint32_t num_threads;
  // ThreadState is only declared here, so indexing this array needs its full definition. With
  // num_threads at 4 the valid indexes are 0 to 3.
  ThreadState* smt_threads;  // contiguous array of num_threads
  int32_t blocked_threads;
  counter_s* threads_sync_counter;
  int32_t thread_last_cycle_FX;
  int32_t thread_last_cycle_FP;
  // Because entry 0 is the core itself, a walk that recurses into each entry would never end, and
  // a teardown loop must not treat entry 0 as a separate record.
  ProcessorState* PS_sub[MAX_PARTITIONS_PER_CORE];  // entry 0 is the core itself
  int32_t PS_partitions;
  RegValue mmcr0_interrupt_enabled_mask;
  RegValue msr_pelko_bit;
  RegValue implemented_msr_bits;
  uint64_t real_mode_mask;
  uint64_t VSID_unshifted_mask;
  int32_t slbe_B_field_mask;
  RegValue PCR_mask;
  RegValue srr1_mask;
  RegValue hsrr1_mask;
  spr_table_entry* spr_table;
  int32_t number_in_spr_table;
  int32_t pir_spr_number;
  RegValue slbe_esid_mask;
  RegValue slbe_vsid_mask;
  int32_t estimate_bits;
  int32_t number_of_storage_keys;
  float cpi;
  float cpi_partial_cycle;

  // Core-level registers.
  Reg32 x_CTRL;  // core copy of CTRL
  // Setting these cells through cell_set_masked drops the bits outside the register's mask and
  // flags the cell as assigned; a direct store to value does neither.
  Reg32 _PVR;
  Reg64 _TB;
  // In the Power architecture TBL and TBU are the low and high words of TB: a TB of
  // 0x0000000500000007 reads as TBU 5 and TBL 7. Here they are cells of their own, so a store to
  // one does not by itself reach the others.
  Reg32 _TBL;
  Reg32 _TBU;
  Reg _HID;
  Reg _HMEER;
  Reg64 _RWMR;
  Reg64 _PMCR;
  Reg64 _IMC;
  Reg64 _IMA0;
  Reg64 _IMA1;
  Reg64 _IMA2;
  Reg64 _IMA3;
  Reg64 _IMA4;
  Reg64 _IMA8;
  Reg64 _IMA9;
  Reg64 _IMA10;
  Reg64 _IMA11;
  Reg64 _IMA12;
  Reg64 _SPR_MODEREG;
  Reg _SDR1;
  Reg _HDEC;
  Reg64 _HRMOR;
  Reg64 _URMOR;
  Reg64 _SMFCTRL;
  Reg64 _PCR;
  Reg64 _TST;  // defined under the name "TTR"
  Reg32 _LPIDR;
  Reg64 _TRACE;
  Reg _AMOR;
  Reg32 _CIR;
  Reg64 _DPDES;
  Reg64 _RPR;
  Reg64 _VTB;
  Reg64 _LDBAR;
  Reg64 _PMSR;
  Reg32 _TSCR;
  Reg64 _MMCRC;
  Reg64 _AUTOINCREMENT;
  Reg64 _CHECKSTOP;
  Reg64 _AVP_OUTPUT;
  Reg64 _SCRATCH0;
  Reg64 _SCRATCH1;
  Reg64 _SCRATCH2;
  Reg64 _SCRATCH3;
  Reg64 _SCRATCH4;
  Reg64 _SCRATCH5;
  Reg64 _SCRATCH6;
  Reg64 _SCRATCH7;
  Reg64 _SPATTN;
  Reg64 _CTSR;
  Reg64 _L2QOSR;
  Reg64 _PTCR;

  RegValue tfmr_per_processor;
  uint64_t PURR_previous_TB;
  // A second cell beside _TSCR; a store to one leaves the other as it was.
  Reg32 x_TSCR;
  SMT_Mode smt_mode;
  TIME_BASE time_base;
  TIME_BASE vtime_base;
  HDECREMENTER HDEC;
  boolean hypervisor_read_restricted;
  uint32_t num_ierats;
  uint32_t num_derats;
  int32_t ierat_entries;
  int32_t derat_entries;
  int32_t ierat_depth;
  int32_t derat_depth;
  uint64_t ierat_mapped_large_page;
  uint64_t derat_mapped_large_page;
  uint64_t ierat_mapped_base_page;
  uint64_t derat_mapped_base_page;
  ERAT_Struct* derats;
  ERAT_Struct* ierats;
  RegValue I_ERAT_MSR_MASK;
  RegValue D_ERAT_MSR_MASK;
  RegValue ERAT_ADD_MSR_CHECK_BITS;
  TLB* tlb;
  TLB_config_s config;
  RegValue TLB_ADD_MSR_CHECK_BITS;
  boolean check_imc_match;
  job_s* hdec_job;
  counter_s* PS_Advance_counter;  // "ppu counter": processor-level gate of the thread jobs
  void* cache_container;
  void* page_check;
  ex_scom_registers* EX_ScomRegs;
  uint64_t HA_SegmentWritePtr;
  RegValue HA_SeqNum;
  PAGE_SIZES_USED* hpagesizes;
  PAGE_SIZES_USED* gpagesizes;
  uint8_t hpage_offset_bits;
  uint8_t gpage_offset_bits;
  boolean Ras_Mode_Reg_mr_fence_interrupts;
};

// ---------------------------------------------------------------------------
// Creation, initialisation, reset, teardown.
ProcessorState* Processor_Create(PropertyList* ignored, const char* name);
// Properties reach the core here, on a record that already exists; Processor_Create names its own
// list parameter as ignored.
void Processor_Init(ProcessorState* P, PropertyList* plist);
void Define_Processor_Registers(ProcessorState* P);
void ProcessorState__SetInitialState(ProcessorState* P);
void Processor_Reset(ProcessorState* P);
void ProcessorState__SetStandaloneModeInitialState(ProcessorState* P);
int GenericMachine__SetInitialState(GenericMachine* M);
void Processor_Quit(ProcessorState* P);
ProcessorState* Fused_ProcessorState(ProcessorState* P);
const chip_version_info* get_chip_version_info_by_string(const char* name);
const chip_version_info* get_chip_version_info_by_numeric(uint32_t value);
// Takes the address of a pointer, so the chosen entry can be stored straight into a field such as
// P->chip_ver, where the two lookups above return the entry instead.
int set_chip_version_info_by_string(const chip_version_info** chip_ver, const char* name);
uint32_t PROCESSOR_CHIP_VERSION(ProcessorState* P);
int PROCESSOR_CHIP_VERSION_IS_DD20(ProcessorState* P);
void RAW_SET_PVR(ProcessorState* P, uint64_t value);
uint64_t Default_PVR_Value(void* ignored, PropertyList* plist);
void LPAR_CORRECT_RTI(ProcessorState* P, ThreadState* T);

// ---------------------------------------------------------------------------
// Processor run states.
void CPU_InitState(ProcessorState* P);
void CPU_RunState(ProcessorState* P, const char* why);
void CPU_CheckStop(ProcessorState* P, const char* why);
void CPU_StallState(ProcessorState* P, const char* why);
void Schedule_PPU_Advance(ProcessorState* P);
CPU_Power_Mode Determine_CPU_State_Mode(ProcessorState* P);
void Lower_Processor_Power_Level(ProcessorState* P, CPU_Power_Mode level);
void Lower_Register_File_Power_Level(Register_File* rf, CPU_Power_Mode level);
void reset_register_to_initial_value(reg_trace_info* reg);
int CPU_ConfigOn(ProcessorState* P, const char* why);
void Machine_switch_mode(GenericMachine* M);

// ---------------------------------------------------------------------------
// SMT mode and CTRL.
SMT_Mode smt_InitialMode(ProcessorState* P);
const char* SMT_Mode_Name(int mode);
uint32_t SMT_2_BITS(int mode);
SMT_Mode BITS_2_SMT(uint32_t bits);
void SMTA_InitState(ProcessorState* P, ThreadState* T);
uint64_t ReadTST(ProcessorState* P);
void WriteTST(IOPDesc* iop, uint64_t value);
void smt_WriteTST(IOPDesc* iop, uint64_t value);

// ---------------------------------------------------------------------------
// Partitions (MSR/LPCR writes and splitting a core).
void Quenda_Switch_LPAR_Mode(ThreadState* T, uint64_t value);
void Nivra_Switch_LPAR_Mode(ProcessorState* P, int flag);
// A write can change HV or PR, so an answer from msr_hypervisor_state taken before this call must
// not be reused after it.
void _WriteMSR(ThreadState* T, uint64_t value, uint64_t cfar, uint64_t next_pc, const char* file,
               int line);
// The mtspr LPCR write: triggers, masked store, mediated and HDEC interrupt checks.
void WriteLPCR(IOPDesc* iop, uint64_t value);

// ---------------------------------------------------------------------------
// Core SCOM (EX chiplet) registers.
struct ex_scom_registers {
  uint64_t L3_CERRS_MODE_REG1;
  uint64_t L3_CERRS_MORVEX_PURGE_REG;
  uint64_t L3_HA_DIRTY_ADDR_TBL_BAR;
  uint64_t L3_HA_CONTROL_REG;
  uint64_t L3_HA_DIRTY_ADDR_TBL_RD_PNTR;
  uint64_t L3_HA_DIRTY_ADDR_TBL_WR_PNTR;
  uint64_t L3_HA_DIRTY_ADDR_MEM_BLK_CTL;
  uint64_t L3_HA_DIRTY_ADDR_MEM_BLK_BAR[6];
  uint64_t L3_HA_DIRTY_ADDR_MEM_BLK_CONS[6];
  uint64_t L3_HA_DIRTY_ADDR_TBL_SAVERESTORE_WR_PNTR;
  uint64_t L2_CERRS_MORVEX_PURGE_CMD_REG;
  uint64_t L2_HA_CMD_REG;
  uint64_t L2_HA_STAT_REG;
};
// Eleven single registers plus two arrays of six make 23 words of 8 bytes, 184 in all. This
// catches a register added or dropped, but not two that change places.
static_assert(sizeof(ex_scom_registers) == 23 * 8, "23 EX SCOM registers");
constexpr uint64_t HA_CMD_TRIGGER = 0x8000000000000000ull;
// Has the same value as HA_STAT_L2ERR_ERR, though one is a command flag and the other a status
// flag, so mixing them up compiles without complaint.
constexpr uint64_t HA_CMD_TPID = 0x0400000000000000ull;
// The status flags are separate bits and can be set together, so test each with AND and not by
// equality: 0x8400000000000000 is HA_STAT_DONE with HA_STAT_L2ERR_ERR.
constexpr uint64_t HA_STAT_DONE = 0x8000000000000000ull;
constexpr uint64_t HA_STAT_REG_ERR = 0x0800000000000000ull;
constexpr uint64_t HA_STAT_L2ERR_ERR = 0x0400000000000000ull;
constexpr uint64_t HA_STAT_L3ERR_ERR = 0x0200000000000000ull;
constexpr uint64_t HA_SEQ_NUM_BIT = 0x10;
void ex_scom_init(ProcessorState* P);
void ex_scom_quit(ProcessorState* P);
// The register's value comes back through the pointer; the int returned is a separate result and
// not the value.
int ex_scom_read(ProcessorState* P, uint64_t address, uint64_t* value);
int ex_scom_write(ProcessorState* P, uint64_t address, uint64_t value);
uint64_t ha_dirty_addr_table_bar(ProcessorState* P);

// ---------------------------------------------------------------------------
// Performance-monitor tables.
struct PMCInfo;
struct PMCWatcherArgs {
  PMCInfo* pmc;
  // The counter's present value is the statistic less start. If 200 is written when the statistic
  // is 1000, start is 800, and at 1500 the counter stands at 700. Writing more than the statistic
  // wraps start below zero, which is harmless because the later unsigned subtraction wraps back.
  uint64_t start;  // statistic at the last write less the written value
  // Equals start plus 2^32, so for a start of 800 it is 4294968096.
  uint64_t stop;   // statistic at which the counter reaches 2^32
  job_s* job;
  int32_t index;
};
struct PMCInfo {
  ThreadState* T;
  // Held by value, so a pointer to an entry goes stale if this record is moved or freed; a job
  // that was given one must be gone by then.
  PMCWatcherArgs counters[6];
  int32_t group_id;
  int32_t delta;
};
struct pmcCtlRegSetMap {
  uint32_t group_id;
  uint64_t mmcr0;
  uint64_t mmcr1;
  uint64_t mmcra;
};
struct pmcEventNameEntry {
  uint32_t event;
  const char* name;
};
// Points to rows of six, so pmcGroups[2][3] is the sixteenth number of the table. This pointer,
// pmcCtlRegSetMaps and pmcNumOfGroups describe one selected table set and must change together. An
// unknown name given to PMC_init_tables leaves the earlier selection in force, so check for its 0
// before relying on a new one.
extern const uint32_t (*pmcGroups)[6];
extern const pmcCtlRegSetMap* pmcCtlRegSetMaps;
extern int pmcNumOfGroups;
extern const pmcEventNameEntry pmcEventName[];
// Both tables have 144 rows; a group added to one needs its row in the other and both bounds
// raised.
extern const uint32_t tessel_pmcGroups[144][6];
extern const pmcCtlRegSetMap tessel_pmcCtlRegSetMaps[144];
// Selects the event-group tables of a PMC base by name; 0 (tables unchanged)
// when the name is not a known base.
int PMC_init_tables(const char* base);

// The processor options of a processor's record (foundation/processor_options.h):
// filled from a property list for its core, and listed.
void Processor_Options_Init(ProcessorState* processor, PropertyList* list);
// Prints from the record's own array, so it shows the switches as they stand now, including
// changes made after they were filled.
void Processor_Options_List(ProcessorState* processor);

}  // extern "C"

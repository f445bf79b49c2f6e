// One hardware thread of a core.
//
// Register cells and the translator's state are embedded; translated code
// addresses them at fixed offsets, so fields keep this order.  Objects of
// other subsystems are reached through pointers to their records.
#pragma once

#include <cstdint>

#include "processor/cpu_state.h"
#include "processor/exception.h"
#include "processor/time_base.h"
#include "registers/reg_cell.h"
#include "processor/register_families.h"
#include "processor/thread_turbo.h"

extern "C" {

// Only pointers to these types appear below, so their full definitions are not needed to include
// this header.
struct ProcessorState;
struct MCM;
struct GenericMachine;
struct IOPDesc;
typedef struct job_struct job_s;          // tsim/tsim.h
typedef struct counter_struct counter_s;  // tsim/tsim.h
typedef struct loop_struct loop_s;        // tsim/tsim.h
struct SimCmdTable;
struct MemoryClient;
struct Xlate_Debug;
struct Xlate_Cache;
struct htm_user_state_s;
struct EMAT;
struct PMCInfo;
struct SLB_entry;
struct pturbo_spin_lock;

constexpr int THREAD_BASE_OBJECT_TYPE = 5;
// Thread_Init clears this many slots and Thread_Quit walks them all, so the count and the array
// size must stay the same constant.
constexpr int NUM_THREAD_EMATS = 11;
// 8 << 20 is 8,388,608 bytes, or 1,048,576 records words of 64 bits.
constexpr uint64_t EXEC_RECORD_BYTES = 8u << 20;  // execution-record buffer
// 524,288 in decimal; Thread_Init copies it into each thread's insn_exec_limit.
constexpr uint64_t DEFAULT_INSN_EXEC_LIMIT = 0x80000;

// The registers whose implemented-bits masks ThreadState::fast_masks holds.
enum Fast_Mask : int {
  // Numbering starts at 0 because these values index fast_masks. A new entry goes before
  // FAST_MASK_COUNT, which then grows the array.
  FAST_MASK_PC,
  FAST_MASK_CR,
  FAST_MASK_XER,
  FAST_MASK_LR,
  FAST_MASK_CTR,
  FAST_MASK_CFAR,
  FAST_MASK_COUNT
};

// Thread_Init fills in many fields but not all, so the storage should not be assumed to be fully
// set by it. Adding or moving a member shifts the ones after it, including the register cells that
// triggers and translated code find by address.
struct ThreadState {
  // The handle from BaseObject__New, needed again to delete the object; the memory client is
  // created with it too.
  int32_t obj_id;
  ProcessorState* processor;
  MCM* mcm;
  GenericMachine* M;
  // Position among the processor's threads, counted from 0. It is also the number after the colon
  // in the name when the processor has several threads.
  uint32_t thread_id_in_core;
  // The number given by the device manager, written only when the machine has one.
  int32_t thread_id_in_machine;
  uint32_t thread_id_in_partition;
  // Allocated with REMEMBER_STRING and given back with FORGET_STRING, so it must not be replaced
  // or freed by other means.
  char* name;               // owned
  ProcessorState* lpar_PS;  // partition processor (the core until a split)
  int32_t partition;
  // Null when processor_env supplies no job body; created only when the thread has a simulator.
  job_s* P_Advance_job;
  counter_s* P_Advance_counter;  // the thread's gate: 0 open, 1 closed
  boolean in_chunky_mode;
  uint64_t accumulated_delay_ticks;
  uint64_t max_accumulated_ticks;
  uint64_t pturbo_limit;
  thread_turbo turbo;  // translator state; translated code addresses it from the thread
  // Siblings point to the first thread's table, and just that thread releases it. Replacing the
  // pointer in one sibling would not change the others.
  SimCmdTable* tcl_command_table;
  boolean wake_me_up_if_my_priority_changes;
  struct trackpid_struct* trackpid;  // pid tracking of its current process, or none
  uint64_t cur_pid;
  uint64_t pendingWriteValue;
  uint64_t nest_access_latency;
  Cycle cycles_to_delay;
  Cycle MFTB_cycle;
  Cycle cycles_in_sync;
  Cycle thread_halt_record;
  uint64_t executed_insn;
  uint64_t halt_record;
  // Starts at DEFAULT_INSN_EXEC_LIMIT, 524,288.
  uint64_t insn_exec_limit;
  // Start of the 8 MB buffer and the address that must be passed when freeing it. The head and
  // current pointers begin here as well.
  uint64_t* my_exec_record;
  uint64_t* exec_record_head;
  uint64_t* exec_record_ptr;
  // One past the buffer's last word, so it must not be written through; null when there is no
  // buffer.
  uint64_t* my_exec_record_limit;
  counter_s* record_full_counter;
  int32_t thread_idle_cycle;
  uint64_t data_load_total_L1_hit;
  uint64_t data_load_total_L1_miss;
  uint64_t data_store_total_L1_hit;
  uint64_t data_store_total_L1_miss;
  uint64_t inst_total_L1_hit;
  uint64_t inst_total_L1_miss;
  uint64_t total_LHT_hit;
  uint64_t total_LHT_miss;
  uint64_t data_load_total_L2_hit, data_load_total_L2_miss;
  uint64_t data_store_total_L2_hit, data_store_total_L2_miss;
  CPUState x_threadState;
  CPUStallReason _stallReason;
  CPU_Power_Mode t_power_mode;
  boolean manual_disable;
  boolean rtas_stopped_state;
  boolean check_pending_interrupt_for_wait;
  uint64_t Instruction_Number;
  uint64_t Desired_Instruction_Number;  // all ones: no stop point
  uint64_t par_server_last_Instruction_Number;
  uint64_t start_ticks;
  uint64_t start_cycles;
  uint64_t start_inst;
  uint64_t inst_time_start;
  uint64_t inst_xlate_version;
  // Made by a processor_env hook and null without one. Exceptions can be bound to it, so they must
  // be discarded before it is released.
  IOPDesc* curinst;
  // Created by Thread_Init only if one of the two extended translation debug flags is on at that
  // moment; turning a flag on later does not create it there.
  Xlate_Debug* xlate_debug;
  Xlate_Cache* xlate_cache;  // translation cache (memory/xlate_cache.h), null until used
  uint32_t attention;        // per-instruction features on (exec/attention.h)
  void* oldState;
  // Created only when the thread has a machine, so users must allow for null.
  MemoryClient* memclient;
  void* xcoff_info;
  void* xcoff_invop_handler;
  // Describes cells that are embedded in this structure, so it has to be taken down before the
  // thread's storage goes away.
  Register_File* rf;
  EA RA_TriggeredByEA;

  Reg _gpr[32];
  Reg _LR;
  Reg _CTR;
  Reg _XER;
  Reg _XER_CHANGE;
  // The initial value combines the core number, shifted left by at least one bit, with the domain
  // number if the machine's properties place it.
  Reg32 _PIR;
  Reg32 _PIDR;
  Reg _SRR0;
  // Its implemented bits come from the processor's srr1_mask, set once the registers exist.
  Reg _SRR1;
  Reg _SPRG0;
  Reg _SPRG1;
  Reg _SPRG2;
  Reg _SPRG3;
  Reg32 _VRSAVE;
  Reg32 _HDSISR;
  Reg _HDAR;
  Reg _ASDR;
  Reg32 _DSISR;
  Reg _DAR;
  Reg _HSRR0;
  Reg _HSRR1;
  Reg _HSPRG0;
  Reg _HSPRG1;
  Reg _USRR0;
  Reg _USRR1;
  Reg _USPRG0;
  Reg _USPRG1;
  Reg64 _LPCR;
  Reg32 _HEIR;
  Reg _DAWR0;
  Reg _DAWRX0;
  Reg _CIABR;
  Reg _AMR;
  Reg _IAMR;
  Reg _UAMOR;
  Reg _DEC;
  Reg _SIAR;
  Reg _SDAR;
  Reg _MMCR0;
  Reg _MMCR1;
  Reg32 _PMC1;
  Reg32 _PMC2;
  Reg32 _PMC3;
  Reg32 _PMC4;
  Reg _MMCRA;
  Reg32 _PMC5;
  Reg32 _PMC6;
  Reg64 _SIER;
  Reg64 _MMCR2;
  Reg64 _BESCR;
  Reg64 _EBBHR;
  Reg64 _EBBRR;
  Reg64 _LMRR;
  Reg64 _LMSER;
  Reg64 _PURR;
  Reg64 _SPURR;
  Reg64 _SCOMC;
  Reg64 _SCOMD;
  Reg _TFMR;
  Reg _DSCR;
  Reg _HMER;
  Reg _CFAR;
  Reg _TRIG0;
  Reg _TRIG1;
  Reg _TRIG2;
  Reg _PPR32;
  Reg _TIR;
  Reg64 _TSRL;
  Reg _HACOP;
  // Bit 0x40000 selects little-endian start in Set_Initial_MSR, unless the processor's HID is
  // chosen as the source.
  Reg _SIM_CTRL;
  Reg _SIM_CTRL1;
  Reg _IRPT_CTL;
  Reg _IRPT_CTL_MSR;
  Reg _IRPT_CTL_MSR_MASK;
  Reg64 _TFHAR;
  Reg64 _TEXASR;
  Reg64 _TFIAR;
  Reg32 _TDOOMED;
  Reg64 _TAR;
  Reg64 _FSCR;
  Reg64 _HFSCR;
  Reg64 _EPID;
  Reg32 _ELPIDR;
  Reg32 _PSPB;
  Reg32 _WORT;
  Reg64 _ICR;
  Reg64 _TIDR;
  Reg64 _GSR;
  Reg64 _PSSCR;
  Reg32 _CP_STATE;
  Reg64 _CP_DAR;
  // Set_Initial_MSR stores straight into this cell, while the standalone setup uses _WriteMSR.
  Reg _MSR;
  Reg32 _CR;
  Reg64 _FPSCR;
  Reg _FPSCR_CHANGE;
  Reg32 _VSCR;
  Reg32 _VSCR_CHANGE;
  // Starts with all 64 bits set.
  Reg _FPR_INVALID_MAP;
  Reg32 _CTRL;
  // The initial value is 0xFFF00100 when MSR_IP is on and 0x100 otherwise.
  Reg _PC;

  uint8_t word_size;
  uint8_t in_user_mode;
  uint8_t msr_DR_bit;
  uint16_t active_locks;
  // Holds at most four lock addresses.
  PA lock_pa[4];
  uint64_t lock_pa_filter;  // a bit per recorded lock, by its word's address
  // Each entry is reset to AC_BLANK when the thread is created.
  regAccess _fpr_access[32];
  Reg128 _vmxr2[32];
  Reg128 xx_vsxr[64];
  Reg64 _bhrbe[16];
  Reg64 _cp[16];
  Cycle smt_extra;
  boolean x_smt_enable;
  uint8_t x_smt_priority;
  uint8_t x_smt_internal_priority;
  boolean x_smt_run_latch;
  uint64_t smt_tscr;
  SLB_entry* slb_table;
  int32_t slb_entries;
  int32_t register_access_order;
  DECREMENTER* THE_DEC;
  boolean pending_decrementer_exception;
  ExceptionQueue active_interrupt_queue;
  ExceptionQueue pending_interrupt_queue;
  // Created and freed with the thread in all modes, so it exists even where it is not taken.
  struct pturbo_spin_lock* act_intq_lock;  // used only in the parallel translating mode
  uint64_t predicted_instruction_chunk;
  boolean pending_HDEC;
  PowerPCException* persistent_exceptions[NUM_PERSISTENT_EXCEPTIONS];
  // Exists in quiet mode too, but stays unmade without a simulator or a loop constructor.
  loop_s* heartbeat_loop;
  // This thread's own copy of Default_PERIODIC_STATS_cycles; Thread_Init does not write it in
  // quiet mode.
  Cycle PERIODIC_STATS_cycles;
  loop_s* period_stats_loop;
  job_s* dec_job;
  // Owned by the thread: a table left in a slot is freed by Thread_Quit, so it must not also be
  // freed elsewhere without clearing the slot.
  EMAT* emats[NUM_THREAD_EMATS];
  int32_t emat_needs;
  int32_t tsp_handle;
  uint64_t tfmr_per_thread;
  uint64_t PURR_previous_Instruction_Number;
  PMCInfo* pmc;
  uint64_t os_pid;
  uint64_t os_tid;
  void* external_decoder;
  // The pool routines take the address of this pointer. The pool is closed late in teardown, after
  // queued and instruction-bound exceptions have been dealt with.
  PowerPCException* Free_Exception_Pool_Thead_T;
  int32_t htm_exit_reason_id;
  boolean htm_tdoomed;
  boolean htm_favored;
  boolean htm_fail_handle_done;
  uint64_t htm_transaction_number;
  // Created with the thread and the first thing teardown frees.
  htm_user_state_s* htm_user_state;
  boolean HA_Flushing;
  PA HA_FlushAddr;
  // While fast_masks_on (a fast run of the interpreter, which no command
  // interrupts), the implemented-bits masks of the registers that the common
  // routines write, copied from their descriptors when the run began: the
  // routines then read one word instead of the cell's descriptor chain.
  boolean fast_masks_on;
  // Indexed by Fast_Mask and meaningful only while fast_masks_on. These are copies: a descriptor
  // mask changed during a fast run would not show up here.
  uint64_t fast_masks[FAST_MASK_COUNT];
};

// ---------------------------------------------------------------------------
// Creation, initial state, teardown.
struct PropertyList;
// Call it for a processor's index 0 first. plist may be null, in which case the PIR uses one
// thread bit and no domain number.
void Thread_Init(ProcessorState* P, unsigned index, ThreadState* T, PropertyList* plist);
// The caller keeps ownership of the ThreadState storage.
void Thread_Quit(ThreadState* T);
void Thread_Restart_Jobs(ThreadState* T);
uint64_t Stand_Alone_MSR(uint64_t msr);
// Call this before Set_Initial_PC, which looks at the MSR to choose the start address.
void Set_Initial_MSR(ThreadState* T);
void Set_Initial_PC(ThreadState* T);
// The registers must be defined already. Thread_Init calls it itself in standalone mode.
void ThreadState__SetStandaloneModeInitialState(ThreadState* T);
// The result can be null, so it must be checked before being printed with %s.
const char* Thread_Print_Name(ThreadState* T);
// Despite its name this yields a string, not a number, and it can be null like the function behind
// it.
#define Processor_Print_Number(T) Thread_Print_Name(T)

// ---------------------------------------------------------------------------
// Run, stall and wait states.
const char* Thread_State_Name(int state);
const char* Thread_StallReasonName(ThreadState* T);
const char* Power_Mode_Name(int level);
void Thread_RunState(ThreadState* T, const char* why);
void Thread_StallState(ThreadState* T, const char* why, CPUStallReason reason);
void Thread_WaitState(ThreadState* T, const char* why, CPUStallReason reason);
void Thread_StallFromInst(ThreadState* T, const char* why, CPU_Power_Mode level);
void Thread_Set_Manual_Disable(ThreadState* T, int flag);
int Thread_Check_Manual_Disable(ThreadState* T);
CPUStallReason Thread_StallReason(ThreadState* T);
CPU_Power_Mode Thread_Power_Mode(ThreadState* T);
// Takes an untyped pointer because the memory client's revoke notification passes its stored data
// this way; that data must be a ThreadState.
void wait_lost_reservation_callback(void* T);
int Check_Can_Run(ThreadState* T, int block);
void Thread_switch_mode(ThreadState* T);
int SMTA_Start_Thread(ThreadState* T, int code, uint64_t address);
int smt_ThreadStart(ThreadState* T, int code, uint64_t address);
int smt_ThreadWakeUp(ThreadState* T, int code, uint64_t address);
uint64_t Wakeup_SRR1_Mask(ThreadState* T);

// ---------------------------------------------------------------------------
// SMT enabling, priorities, TSRL and CTRL.
void SMTA_Set_Thread_Enabled(ThreadState* T);
void SMTA_Set_Thread_Disabled(ThreadState* T);
int SMTA_Check_Thread_Enabled(ThreadState* T);
// Thread_Init calls this after the registers, memory client and translator hook have been dealt
// with.
void SMTA_Init_Thread_Data_Structures(ThreadState* T);
int smt_ThreadEnable(ThreadState* T);
int smt_ThreadDisable(ThreadState* T, IOPDesc* iop);
int SMTA_Stop_Thread(ThreadState* T);
int smt_InstThreadDisable(IOPDesc* iop, CPU_Power_Mode level);
int SMTA_Inst_Stop_Thread(IOPDesc* iop, CPU_Power_Mode level);
int PSSCR_LEVEL_CHECK(ThreadState* T);
ThreadState* OTHER_THREAD(ThreadState* T);
void DefineThreadTimeQuantums(ThreadState* T);
void DefineThreadTimeQuantums_SMT_RoundRobin();
void smt_SetPriority(ThreadState* T, int p);
void SMTA_Set_Power_On_Thread_Priority(ThreadState* T);
void smt_BoostPriority(ThreadState* T, int reason);
void smt_BoostPriority_For_Exception(ThreadState* T, int type);
int SMTA_Start_Thread_On_Interrupt(ThreadState* T);
const char* SMTA_Check_Priority(IOPDesc* iop, int p);
void SMTA_Adjust_Priorities(IOPDesc* iop, int p);
int SMTA_CONVERT_OR_VALUE(int r);
void SMTA_Adjust_Priorities_for_NOP(IOPDesc* iop);
void Drossel_Set_Thread_Priority(IOPDesc* iop, int r);
uint64_t smt_ReadTSRL(ThreadState* T, int ignored, int always);
void smt_WriteTSRL(ThreadState* T, uint64_t value);
// Default arguments are a C++ feature: the functions have C linkage, but this header cannot be
// included from C. C linkage also rules out overloads that differ only in parameters.
uint64_t COOKED_GET_TSRL(ThreadState* T, Register_Access_Reason reason = RAR_NONE);
void COOKED_SET_TSRL(ThreadState* T, uint64_t value, Register_Access_Reason reason = RAR_NONE);
uint64_t Read_CTRL(IOPDesc* iop);
uint64_t CTRL_filter_on_mode(IOPDesc* iop, uint64_t value);
uint64_t CTRL_filter_val_to_write(uint64_t value);
void Write_CTRL(IOPDesc* iop, uint64_t value);
void cooked_set_CTRL(ThreadState* T, uint64_t value);
uint64_t cooked_get_CTRL(ThreadState* T);
void FORCE_CTRL(ThreadState* T, uint64_t value, Register_Access_Reason reason);
uint64_t GUESS_CTRL(ThreadState* T, Register_Access_Reason reason);
int CTRL_Register_Read(reg_trace_info* entry, void* out);
int CTRL_Register_Write(reg_trace_info* entry, const void* in);

// Simulator-control registers.
void COOKED_SET_SIM_CTRL(ThreadState* T, uint64_t value, Register_Access_Reason reason = RAR_NONE);
void COOKED_SET_SIM_CTRL1(ThreadState* T, uint64_t value, Register_Access_Reason reason = RAR_NONE);

// Heartbeat and periodic statistics.
struct MachineSimData;
void get_time_for_heartbeat(MachineSimData* simdata);
void Callbacks_register_ppc_generic(void);
// Thread_Init copies this into each new thread unless in quiet mode. Assigning to it does not
// change the copy a live thread holds.
extern Cycle Default_PERIODIC_STATS_cycles;
void Schedule_Heartbeat(ThreadState* T);
void Schedule_PERIODIC_STATS(ThreadState* T);
// Run by the thread's heartbeat loop through a small adapter, since loops pass untyped data.
void Heartbeat_Loop(ThreadState* T);
void Print_KIPS_Stats(void* data, ThreadState* T, const char* prefix, uint64_t elapsed_us);
void Print_Scaled_Rate(const char* unit, double rate);

// Performance monitor.
void PMC_start(ThreadState* T);
// Called near the end of Thread_Quit, when the register file and the name are already gone, so it
// must not rely on either.
void PMC_stop(ThreadState* T);
uint64_t PMC_get_stat(ThreadState* T, uint32_t id);
uint64_t PMC_get_counter(ThreadState* T, int n);
void PMC_set_counter(ThreadState* T, int n, uint64_t value);
void PMC_reset_counters(ThreadState* T);
void PMC_set_group_id(ThreadState* T);

}  // extern "C"

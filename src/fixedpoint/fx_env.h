/* What the fixed-point semantics need of their neighbours whose records this
 * folder does not read directly (processor options and partition registers,
 * chip modules, register triggers, event-kernel gates, the transactional-
 * memory model, plug-in events, associative triggers, the idle skip, the
 * translator's trace hooks, floating-point conversions), as one narrow set of
 * calls. fx_env.cpp binds them to the owning subsystems; the semantic
 * routines use only these and the public headers of exec, memory, processor
 * and machine, so a unit test can stand in for the whole neighbourhood. */
#ifndef QUENDALOR_FIXEDPOINT_FX_ENV_H
#define QUENDALOR_FIXEDPOINT_FX_ENV_H

#include <cstdint>

struct IOPDesc;
struct ThreadState;
struct MCM;
struct GenericMachine;
struct MemoryClient;
struct Reg_Trigger_Desc;
struct MemoryMap;
struct AXD;

/* Processor options read by the fixed-point routines, by their fixed numbers. */
namespace fxpo {
enum : int {
    PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED = 12,
    PO_2BIT_SYNC = 17,
    PO_BCCTR_CAN_DECREMENT_CTR = 19,
    PO_DCBTP_PARTIAL = 20,
    PO_DCBT_TH_8 = 21,
    PO_DCBT_TH_11 = 22,
    PO_DIVW_CLEARS_RT0_31 = 29,
    PO_DIV_BY_ZERO_COPIES_RA = 30,
    PO_DOUBLE_BYTE_REVERSE_INSTS_SUPPORTED = 31,
    PO_FXCC_FIELD_IN_XER = 44,
    PO_FXCC_ALWAYS_SET = 45,
    PO_MULHW_DOUBLES = 56,
    PO_MULHW_ZEROS = 57,
    PO_DIVDE_SUPPORTED = 76,
    PO_DIVWE_SUPPORTED = 77,
    PO_BPERMD_SUPPORTED = 83,
    PO_POPCNTD_SUPPORTED = 88,
    PO_POPCNTW_SUPPORTED = 89,
    PO_DCBF_EXTENDED_SUPPORTED = 97,
    PO_DCBT_EXTENDED_SUPPORTED = 98,
    PO_DCBTST_EXTENDED_SUPPORTED = 99,
    PO_SUPPORTS_LUMET_LD_ST_UPDATE = 102,
    PO_SUPPORTS_DROSSEL_LD_ST_UPDATE = 103,
    PO_MAX_SUPPORTED = 109,
    PO_EIEIO_SUPPORTED = 113,
    PO_NO_64BIT_OPS_IN_32BIT_MODE = 117,
    PO_PAGE_ALLOW_PARTIAL_LOADS_ON_PAGE_CROSSINGS = 134,
    PO_WIMG_CHECK_ON_PAGE_CROSSINGS = 136,
    PO_POWERPC_V2 = 138,
    PO_POWERPC_V202 = 140,
    PO_POWERPC_V206 = 143,
    PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION = 148,
    PO_XER_OC_BEHAVIOR = 172,
    PO_XER_SET_OV_REPORTS_SO = 174,
    PO_STWCX_IGNORES_RC = 175,
    PO_POPCNTB_SUPPORTED = 178,
    PO_ZERO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD = 183,
    PO_NO_OUTPUT_FOR_ZERO_LENGTH_STRING_LOAD = 184,
    PO_DABR_AND_FAILED_STORE_CONDITIONAL_MATCHES = 187,
    PO_DABR_AND_ZERO_LENGTH_STRING_MATCHES = 188,
    PO_RESERVATION_LOST_FOR_DCBF = 204,
    PO_RESERVATION_KEPT_FOR_LOAD_RESERVE_W_EXCEPTION = 205,
    PO_STWCX_FAILS_IF_ADDRESSES_DIFFER = 206,
    PO_STWCX_FAILS_IF_LENGTHS_DIFFER = 207,
    PO_STWCX_FAILS_IF_ON_DIFFERENT_PAGES = 208,
    PO_CORVASH_FORCE_STCX_THRESHOLD = 209,
    PO_CHECK_RESERVATION_BEFORE_TRANSLATION = 211,
    PO_CACHE_INHIBITED_LSWD_ARX = 213,
    PO_WRITE_THRU_LSWD_ARX = 214,
    PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI = 215,
    PO_SYNC_CACHE_OPERATIONS = 232,
    PO_LQ_STQ_SUPPORTED = 233,
    PO_LQ_STQ_PRIVILEGED = 234,
    PO_NIVRA_FIX_LQ_STQ_PRIVILEGED = 235,
    PO_LQ_MUST_BE_EVEN = 236,
    PO_STQ_MUST_BE_EVEN = 237,
    PO_LQ_STQ_BACKUP_ON_ODD = 238,
    PO_STOP_ON_ILLEGAL_INSTRUCTION = 242,
    PO_KNOW_OR_NOP = 248,
    PO_KNOW_ORI_NOP = 249,
    PO_KNOW_ORI_ZERO_NOP = 250,
    PO_KNOW_AND_ZERO_NOP = 251,
    PO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION = 263,
    PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION = 264,
    PO_LOAD_STORE_MULTIPLE_MUST_BE_NATURALLY_ALIGNED = 265,
    PO_LOAD_STORE_MULTIPLE_SINGLE_BYTE_ACCESS = 266,
    PO_NO_INVALID_FORM_LSXXX_INST = 269,
    PO_KELVO_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED = 278,
    PO_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO = 280,
    PO_DCBI_PRIVILEGED = 303,
    PO_INVALID_FORMS_ARE_ILLEGAL = 322,
    PO_LSWX_SHORTENED = 323,
    PO_LSWX_FINISHS_REGISTERS = 324,
    PO_NIVRA_UNKNOWN_SPR_BIT10 = 349,
    PO_GPRS_UNDEFINED_FOR_LOAD_STRING_EXCEPTION = 363,
    PO_HULVEK_MODE = 382,
    PO_DIVIDE_W_UPDATE_DO_NOT_SET_XER_OV = 401,
    PO_HTM_FAILED_STCX_TO_STORE_FOOTPRINT_FAILS_TRANSACTION = 409,
    PO_CACHE_INHIBITED_LOAD_STORE_CAUSE_DSI = 425,
    PO_NIVRA_MARK_LOAD_STRING_POST_EXCEPTION_TARGETS_UNDEFINED = 431,
    PO_RESERVED_NOP_GATED_BY_V206 = 441,
    PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL = 442,
    PO_COUNT = 452,
};
}  // namespace fxpo

/* ----- processor, partition and chip module ----- */

/* Option `po` of the thread's processor: 0 or 1. */
int fxenv_option(ThreadState* T, int po);
/* The PCR of the thread's partition processor state, after its read triggers. */
uint64_t fxenv_get_PCR(IOPDesc* iop);
/* The core number of the thread's processor. */
int fxenv_core_id(ThreadState* T);
/* The granule of the chip module's reservations (a power of two, bytes). */
uint32_t fxenv_reservation_granule(MCM* mcm);
/* The chip module's count of store-conditional failures of thread 0. */
uint32_t* fxenv_stcx_fail_count(MCM* mcm);
/* The machine's current simulation mode (modeTypes). */
int fxenv_machine_mode(GenericMachine* M);
/* Machine values the routines read or set. */
int fxenv_threads_in_htm_mode(GenericMachine* M);
void fxenv_set_bit_accurate_mode(GenericMachine* M, int on);
uint32_t fxenv_cache_block_size(GenericMachine* M);
/* The threads of the machine's device registry ("Thread"), numbered from 0. */
uint32_t fxenv_thread_count(GenericMachine* M);
ThreadState* fxenv_thread(GenericMachine* M, uint32_t n);
/* The MSR write with the processor's fix-ups and side effects. */
void fxenv_write_msr(ThreadState* T, uint64_t msr, uint64_t cfar, uint64_t next_pc, const char* file, int line);
/* Records a taken branch in the branch history rolling buffer when enabled. */
void fxenv_bhrb_taken_branch(IOPDesc* iop, uint64_t from, uint64_t to, int link);

/* ----- register triggers ----- */

/* Runs the register's active read triggers (the caller tests trig != null). */
void fxenv_read_triggers(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t value);
/* Runs the register's active write triggers for a value about to be written. */
void fxenv_write_triggers(IOPDesc* iop, Reg_Trigger_Desc* trig, uint64_t* old_value, uint64_t new_value);

/* ----- event kernel ----- */

/* The memory map's store-conditional gate. */
void fxenv_stcx_gate_enter(MemoryMap* map);
void fxenv_stcx_gate_leave(MemoryMap* map);

/* ----- transactional memory ----- */

void fxenv_htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact, int reason,
                              uint64_t msr);
int fxenv_htm_pa_in_footprint(IOPDesc* iop, uint64_t pa, int kind);
int fxenv_htm_reservation_taken_in_S(ThreadState* T);
void fxenv_htm_record_reservation_taken_state(IOPDesc* iop, AXD* axd);
int fxenv_htm_check_S_with_reservation_in_T(ThreadState* T);
void fxenv_htm_check_touch_collision(IOPDesc* iop, uint64_t pa, int kind);
void fxenv_htm_clear_memory(IOPDesc* iop, AXD* axd, int length);

/* ----- memory ----- */

/* Zeroes `length` bytes of physical memory at pa (dcbz). */
void fxenv_clear_physical(ThreadState* T, uint64_t pa, uint64_t length);

/* ----- observation, idle skip, translator ----- */

void fxenv_event_magic_inst(ThreadState* T, uint32_t code);
void fxenv_event_sync(ThreadState* T, int kind);
void fxenv_event_dcbz(ThreadState* T, uint64_t ea, uint64_t pa, uint64_t length);
/* Whether the machine has an armed associative trigger of that name. */
int fxenv_assoc_trigger_armed(GenericMachine* M, const char* name);
/* The idle skip of a thread spinning in place. */
void fxenv_bogus_halt(ThreadState* T);
/* Drops every translation of the machine (bit-accurate mode switches). */
void fxenv_translations_flush(GenericMachine* M);
/* Whether a trace library listens to branches; the branch report. */
int fxenv_trace_branch_active(void);
void fxenv_trace_branch(IOPDesc* iop, uint64_t from, uint64_t to, int taken, uint32_t word, int unconditional);
/* Compacts the turbo-performance record buffer when it is full. */
void fxenv_record_manage(ThreadState* T);
/* The simulator call of the old icread encoding; 0 when the instruction failed. */
int fxenv_core_icread(IOPDesc* iop);

/* ----- floating point ----- */

int fxenv_fp_enabled_check(IOPDesc* iop);
uint64_t fxenv_load_single_float(uint32_t image);
uint32_t fxenv_store_single_float(uint64_t value);
void fxenv_update_fpr_invalid_map(ThreadState* T, unsigned fpr, uint64_t value);

#endif

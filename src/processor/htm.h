// The transactional-memory model: the thread's checkpoint, the machine's
// transactional-memory record, the transaction states and transitions, the
// footprint with its conflict checks, failure recording, statistics and the
// guards of MSR changes and TM instructions.
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"
#include "registers/sim_ctrl_bits.h"

struct IOPDesc;
struct ThreadState;
struct GenericMachine;
struct AXD;
struct MCM;
struct cs_CacheStore_s;

// The checkpointed registers of a thread (saved at the outer tbegin.).
struct htm_user_state_s {
  uint64_t gpr[32];
  uint64_t lr;
  uint64_t ctr;
  uint64_t xer;
  uint32_t cr;
  uint64_t fpscr;
  uint64_t fpr_invalid_map;
  uint32_t vrsave;
  uint32_t vscr;
  QuadWord vsr[64];
  uint64_t amr;
  uint64_t ppr;
  uint64_t tar;
  uint64_t dscr;
};

// A zero-filled checkpoint (null when memory is short), and its release.
htm_user_state_s* htm_new_user_state();
void htm_free_user_state(htm_user_state_s* state);
// A SIM_CTRL write: its bits 0 and 1 choose the conflict mode of the
// machine's transactional-memory state when it is enabled.
void HTM_Set_Conflict_Mode_From_SIM_CTRL(ThreadState* T, uint64_t sim_ctrl);

// MSR and register bits of the model.
enum : uint64_t {
  HTM_MSR_TS = 0x0000000600000000ull,
  HTM_MSR_TS_S = 0x0000000200000000ull,
  HTM_MSR_TS_T = 0x0000000400000000ull,
  HTM_MSR_TM = 0x0000000100000000ull,
  HTM_MSR_HV = 0x1000000000000000ull,
  HTM_MSR_PR = 0x0000000000004000ull,
  HTM_MSR_SF = 0x8000000000000000ull,
  TEXASR_LEVEL = 0xFFF,
  TEXASR_ROT = 0x2000000,
  TEXASR_FS = 0x8000000,
  TEXASR_EXACT = 0x4000000,
  TEXASR_S = 0x80000000,
  SIM_CTRL_TM_nesting_depth_8 = 0x8000000000000000ull,
  SIM_CTRL_TM_nesting_depth_4 = 0x4000000000000000ull,
  SIM_CTRL_TM_INT_FAIL = 0x0000008000000000ull,
  SIM_CTRL_TM_disable = 0x0000000100000000ull,
  PCR_TM = 0x2000000000000000ull,
};

// Exit-reason codes of a failure (htm_exit_reason_id of the thread).
enum htm_reason : int32_t {
  HTM_REASON_NONE = 0,
  HTM_REASON_EXHAUSTED_ON_READ = 1,
  HTM_REASON_EXHAUSTED_ON_WRITE = 2,
  HTM_REASON_NONCACHABLE_READ = 3,
  HTM_REASON_NONCACHABLE_WRITE = 4,
  HTM_REASON_NON_TRAN_STORE_HIT_MY_LOAD = 5,
  HTM_REASON_NON_TRAN_STORE_HIT_MY_STORE = 6,
  HTM_REASON_NON_TRAN_LOAD_HIT_MY_STORE = 7,
  HTM_REASON_TRAN_STORE_HIT_MY_LOAD = 8,
  HTM_REASON_TRAN_STORE_HIT_MY_STORE = 9,
  HTM_REASON_TRAN_LOAD_HIT_MY_STORE = 10,
  HTM_REASON_SELF_CACHE_OP_HIT_MY_STORE = 11,
  HTM_REASON_SELF_CACHE_OP_HIT_MY_LOAD = 12,
  HTM_REASON_OTHER_CACHE_OP_HIT_MY_STORE = 13,
  HTM_REASON_OTHER_CACHE_OP_HIT_MY_LOAD = 14,
  HTM_REASON_SELF_SUSPENDED_STORE_HIT_MY_LOAD = 15,
  HTM_REASON_SELF_SUSPENDED_STORE_HIT_MY_STORE = 16,
  HTM_REASON_SELF_FETCH_HIT_MY_STORE = 17,
  HTM_REASON_OTHER_FETCH_HIT_MY_STORE = 18,
  HTM_REASON_SELF_SUSPENDED_PBT_LOAD_HIT_MY_STORE = 19,
  HTM_REASON_INTERRUPT = 20,
  HTM_REASON_EXCEPTION = 21,
  HTM_REASON_DIS_INST_OR_ACCESS = 22,
  HTM_REASON_MAX_NESTING_DEPTH = 23,
  HTM_REASON_CACHE_OVERFLOW = 24,
  HTM_REASON_CONFLICT_NON_TRANS = 25,
  HTM_REASON_CONFLICT_TRANS = 26,
  HTM_REASON_SELF_INDUCED = 27,
  HTM_REASON_INVALIDATION_CONFLICT = 28,
  HTM_REASON_IMPLEMENTATION_SPECIFIC = 29,
  HTM_REASON_TABORT_OR_TRECLAIM = 30,
  HTM_REASON_ATTN_OP_IN_T_OR_S_MODE = 32,
  HTM_REASON_TSUSPEND_OP_W_SIM_CTRL_TM_INT_FAIL = 33,
  HTM_REASON_IMPL_CI_IFETCH = 35,
  HTM_REASON_IMPL_SIM_CTRL_TM_INT_FAIL = 36,
  HTM_REASON_IMPL_ATTN_OP_IN_T_OR_S_MODE = 37,
  HTM_REASON_IMPL_SIM_CTRL1_TM_SUSPEND_FAIL = 38,
  HTM_REASON_IMPL_SIM_CTRL1_TBEGIN_FAIL = 39,
};

constexpr int HTM_FAILURE_REASONS = 20;
constexpr int HTM_BUCKETS_PER_THREAD = 64;

// The statistics of a machine's transactions.
struct htm_stats {
  uint32_t tbegin_total;
  uint32_t tbegin_outer;
  uint32_t tend_trans_total;
  uint32_t tend_non_trans;
  uint32_t tend_outer;
  uint32_t tabort_trans;
  uint32_t tabort_non_trans;
  uint64_t instrs_in_tran_mode;
  uint64_t instrs_in_trans_fail;
  uint64_t instrs_in_trans_succeed;
  uint32_t false_sharing_load_hit_store;
  uint32_t false_sharing_store_hit_load_store;
  uint32_t failure_counts[HTM_FAILURE_REASONS];
  uint64_t wasted_instructions[HTM_FAILURE_REASONS];
  uint32_t extra_atomicity_violations;
};

// One thread's transactional footprint.
struct htm_cache {
  uint32_t thread_number;
  uint32_t used_lines;
  uint32_t tbegin_recorded;  // tbegin_instruction_number holds the outer tbegin's number
  uint64_t tbegin_instruction_number;
  ThreadState* thread;
  cs_CacheStore_s* cache;         // "htm-%03d": line data and state
  cs_CacheStore_s* loads_cache;   // "htm-%03d-loads": bytes loaded
  cs_CacheStore_s* stores_cache;  // "htm-%03d-stores": bytes stored
};

// The machine's transactional-memory record. The statistics and the
// per-thread tables hang off it, so the record itself stays small.
struct htm_data {
  int32_t initialized;
  int32_t num_threads;
  int32_t cache_lines_log2;
  int32_t cache_lines;
  int32_t bloom_buckets;
  int32_t set_size_log2;
  int32_t line_size_log2;
  int32_t line_size;
  uint64_t line_offset_mask;
  float inject_fail_rate;
  uint32_t max_nesting_depth;
  int32_t os_supports_tm;
  int32_t texasr_extra_info;
  int32_t xer_fxcc;
  int32_t tables_allocated;  // the tables below exist
  htm_stats* stats;
  htm_cache* caches;           // one per thread, by thread_id_in_machine
  uint8_t* page_map;           // bloom buckets, HTM_BUCKETS_PER_THREAD per thread
  int32_t* reservation_state;  // bit 1 taken in T, bit 0 taken in S
};

// Machines allocate this many bytes for their record.
constexpr size_t HTM_DATA_MAX_BYTES = 256;
static_assert(sizeof(htm_data) <= HTM_DATA_MAX_BYTES,
              "the machine allocates 256 bytes for htm_data");

// When 0, every tbegin. fails at once (the htm_status command).
extern int global_htm_status;

// --- states and transitions ---------------------------------------------------
htm_data* htm_get_data(GenericMachine* M);
htm_data* htm_data_with_xer_mode(IOPDesc* iop);
void htm_free(htm_data* data);
void htm_tbegin(IOPDesc* iop, uint64_t msr);
int htm_tend(IOPDesc* iop, uint64_t msr, int all);
void htm_tabort(IOPDesc* iop, uint32_t code);
void htm_tsuspend(IOPDesc* iop, uint64_t msr);
void htm_tresume(IOPDesc* iop, uint64_t msr);
int htm_treclaim_dot(IOPDesc* iop, uint32_t code, uint64_t msr);
int htm_trechkpt_dot(IOPDesc* iop, uint64_t msr);
void htm_tcheck(IOPDesc* iop, int bf);
void htm_handle_failure(IOPDesc* iop);
void htm_handle_interrupt(IOPDesc* iop, int type);
int htm_handle_exception(IOPDesc* iop, int type);
extern "C" int htm_rollback_all_transactions(GenericMachine* machine, uint32_t code);
void SET_TM_CR(IOPDesc* iop, int field, uint32_t value);
void SET_TM_CR_From_MSR(IOPDesc* iop, uint64_t msr, int field);
void SET_TM_CR_From_Doomed_MSR(IOPDesc* iop, uint64_t msr, int field);
void FORCE_TM_CR(ThreadState* T, int field, uint32_t value);
void htm_save_checkpoint(IOPDesc* iop);
void htm_restore_checkpoint(ThreadState* T);
void Reset_HTM_Checkpoint_Register_Modified(ThreadState* T);
int Is_HTM_Checkpoint_Register(const char* name, int number);
// Applies SIM_CTRL's nesting-depth bits once the record is initialised.
void htm_apply_sim_ctrl(ThreadState* T, uint64_t sim_ctrl);

// Reservations taken in T or S.
extern "C" void htm_record_reservation_taken_state(IOPDesc* iop, AXD* axd);
extern "C" int HTM_Extern_reservation_taken_in_T(ThreadState* T);
extern "C" int HTM_Extern_reservation_taken_in_S(ThreadState* T);
int Reservation_Taken_In_T(ThreadState* T, htm_data* data);
int Reservation_Taken_In_S(ThreadState* T, htm_data* data);
extern "C" int htm_check_S_with_reservation_in_T(ThreadState* T);

// --- failures -------------------------------------------------------------------
extern "C" int htm_record_failure(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                                  int reason, uint64_t msr);
void htm_record_failure_queued(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                               int reason);
const char* htm_exit_reason(int code);
int htm_failure_cause_index(uint32_t cause);
const char* htm_failure_reason_text(int index);

// --- statistics -------------------------------------------------------------------
void Callbacks_register_HTM();
void HTM_stats_print(uint64_t data, GenericMachine* machine);
void HTM_stats_reset(uint64_t data, GenericMachine* machine);
void HTM_INCR_INSTR_COUNT(IOPDesc* iop);

// --- guards ---------------------------------------------------------------------
int HTM_check_MSR_Transition(IOPDesc* iop, uint64_t* new_msr, uint64_t old_msr, const char* name);
extern "C" int HTM_ENABLED_CHECK(IOPDesc* iop);
int OS_SUPPORTS_HTM(IOPDesc* iop);
int htm_checkpointed_fpscr(IOPDesc* iop, uint64_t* out);
int HTM_PCR_206_S_MODE_SETTING_PR_MODE(IOPDesc* iop, uint64_t old_msr, uint64_t new_msr, int flag);

// --- footprint and conflicts ------------------------------------------------------
extern "C" int HTM_PA_Read_Memory_Reg(IOPDesc* iop, AXD* axd, uint64_t* value);
extern "C" int HTM_PA_Write_Memory_Reg(IOPDesc* iop, AXD* axd, uint64_t value);
extern "C" int HTM_PA_Clear_Memory_Directly(IOPDesc* iop, AXD* axd, int length);
extern "C" int HTM_PA_Read_Memory_TAG(IOPDesc* iop, AXD* axd, uint64_t* value);
extern "C" int HTM_PA_Write_Memory_TAG(IOPDesc* iop, AXD* axd, uint64_t value);
extern "C" int htm_check_touch_collision(IOPDesc* iop, int tid, uint64_t pa, int kind);
void htm_check_store_collision_external(MCM* mcm, uint64_t pa);
extern "C" int Is_PA_To_HTM_Footprint(IOPDesc* iop, uint64_t pa, int function);
int htm_allocate_fill_new_line(ThreadState* T, uint64_t pa, int is_store);
int HTM_DROSSEL_CACHE_OVERFLOW(ThreadState* T, cs_CacheStore_s* main_cache, uint64_t line_address);
void commit_user_cache(ThreadState* T);
void release_cache(htm_cache* record);
void htm_set_bloom_filter(ThreadState* T, uint64_t ea, uint32_t page_shift, uint8_t value);
void htm_reset_bloom_filter(ThreadState* T);
void htm_reset_bloom_filter_all(ThreadState* T);
int htm_derat_check_bloom_filter(ThreadState* T, uint64_t ea, uint32_t page_shift);
int htm_tlbie_check_bloom_filter(ThreadState* T, uint64_t ea, uint32_t page_shift);
// The footprint check of a TLB invalidation (rb: the EA bits of RB; the
// IS, LPID and RB-field operands play no part).
void HTM_tlbie(ThreadState* T, void* tlb, uint64_t rb, uint32_t page_shift, uint32_t is,
               uint64_t lpid, uint32_t rb_44_51, uint32_t rb_54_55, const char* name);
void record_htm_cache_line_for_undo(ThreadState* T, int line, uint64_t pa,
                                    cs_CacheStore_s* main_cache, cs_CacheStore_s* loads,
                                    cs_CacheStore_s* stores);
const char* htm_hex_bytes(int length, const uint8_t* bytes);

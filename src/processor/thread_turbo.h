// The translator's record of one thread, the member `turbo` of ThreadState,
// and the exit reasons it stores: plain data that translated code addresses
// at fixed offsets from the thread. The translator (turbo/) owns what it
// means and everything done with it.
#pragma once

#include <cstdint>

struct IOPDesc;
struct pturbo_spin_lock;

// Why translated code handed the thread back (stored in turbo.reason).
enum exit_reason : uint32_t {
  WHY_ALIGN = 0,
  WHY_BOGUS = 1,
  WHY_BRANCH_SELF = 2,
  WHY_MFTB = 3,
  WHY_LIMIT = 4,
  WHY_FETCH = 5,
  WHY_FP = 6,
  WHY_FPE = 7,
  WHY_HYPER = 8,
  WHY_ULTRA = 9,
  WHY_INTERRUPT = 10,
  WHY_INVALID = 11,
  WHY_MODE = 12,
  WHY_PRIORITY_CHANGE = 13,
  WHY_PRIORITY_LOW_LOW = 14,
  WHY_BIT_ACCURATE = 15,
  WHY_DCBZ = 16,
  WHY_DELAY_1000 = 17,
  WHY_EAO_NEEDED = 18,
  WHY_MSR_DONE = 19,
  WHY_MSR_NOTDONE = 20,
  WHY_PRIV = 21,
  WHY_READ = 22,
  WHY_RFID = 23,
  WHY_SIGNAL = 24,
  WHY_STAMP = 25,
  WHY_TRAP = 26,
  WHY_UNKNOWN = 27,
  WHY_WRITE = 28,
  WHY_LARX = 29,
  WHY_STCX = 30,
  WHY_PRERESV = 31,
  WHY_EXTERNAL = 32,
  WHY_EXITED_WITH_RESERVATION = 33,
  WHY_OTHER_EXITED_WITH_RESERVATION = 34,
  WHY_LITTLE_ENDIAN = 35,
  WHY_SLB = 36,
  WHY_TLB = 37,
  WHY_VMX = 38,
  WHY_VSX = 39,
  WHY_XFLUSH = 40,
  WHY_PA_PCTRIGGER = 41,
  WHY_EA_PCTRIGGER = 42,
  WHY_PA_MEMTRIGGER = 43,
  WHY_EA_MEMTRIGGER = 44,
  WHY_MSR_W_REGTRIGGER = 45,
  WHY_DAW = 46,
  WHY_PTURBO_SAFETY = 47,
  WHY_AMOUNT_TOO_SMALL = 48,
  WHY_SIM_STOPPED = 49,
  WHY_NO_EMAT = 50,
  WHY_MEMORY_CHANGE_WAIT = 51,
  WHY_HTM = 52,
  WHY_DIRTY_FPRS = 53,
  WHY_FP_EXCEPTION = 54,
  WHY_SYNC = 55,
  WHY_COUNT = 56,
};

// 128-bit constant of generated code.
struct alignas(16) turbo_u128 {
  uint64_t lo, hi;
};

// Translated code's data-translation cache of one kind (loads or stores),
// direct mapped by bits 12 to 19 of the effective address, as two arrays so
// that a hit is a subtraction, a compare and an add: tag[i] is the
// effective address of the page's first byte and host[i] the host address
// of that byte. An empty slot holds a page whose bits 12 to 19 are not i
// (turbo_ea_empty_tag), which no address looked up in that slot can match.
constexpr int TURBO_EA_SLOTS = 256;
struct turbo_ea_cache {
  uint64_t tag[TURBO_EA_SLOTS];
  uint64_t host[TURBO_EA_SLOTS];
};
constexpr uint64_t turbo_ea_empty_tag(int slot) {
  return (uint64_t)((slot + 1) % TURBO_EA_SLOTS) << 12;
}
constexpr int turbo_ea_slot_of(uint64_t ea) { return (int)((ea >> 12) % TURBO_EA_SLOTS); }
// The empty value of dcbz_page (no page of 4 KiB has it).
constexpr uint64_t TURBO_EA_EMPTY = ~0ull;
constexpr int TURBO_EA_KEY_WORDS = 16;

// The translator's state of one thread, the member `turbo` of ThreadState.
// Generated code addresses its fields at fixed offsets from the thread.
struct thread_turbo {
  uint64_t* imix_table_user;
  uint64_t* imix_table_super;
  uint64_t* imix_table_hyper;
  int32_t in_pturbo_mode;
  int32_t in_turbo_mode;
  int32_t pturbo_togo;
  void* pturbo_task;
  struct pturbo_spin_lock* reservation_locked;
  int32_t pturbo_must_reduce_readers;
  int32_t* my_reservation_reader_ptr;
  int32_t* my_reservation_writer_ptr;
  int32_t* pturbo_reservation_count_ptr;
  uint64_t reserve_rcount_locked;  // tested as a 64-bit word by generated code
  // Set by a translated store-conditional around its write translation: the
  // revoking writer then revokes nothing (only a store-conditional that
  // succeeds cancels other threads' reservations, and its callout does it).
  int32_t stcx_translating;
  int32_t time_has_been_synched;
  void* pturbo_job;
  uint64_t bogus_delay_ticks_balance;
  uint64_t guest_pc;
  int32_t bogus_halt_delayed;
  int32_t new_priority;
  int32_t low_low;
  uint64_t start_tb, last_tb;
  uint32_t tb_scale_factor, tb_scale_shift;
  double tb_scale_factor_dp;
  uint64_t entry_dec;
  uint64_t trc_ptr;
  uint64_t trc_inst_ptr;  // where the records of the instruction started last begin
  void* last_pp;
  uint64_t last_pc, last_inst;
  uint32_t last_inst_time;
  uint32_t last_instbody;
  IOPDesc* last_debug_iop;
  exit_reason last_reason;
  int32_t last_debug_togo;
  uint64_t counted_pc;
  uint64_t* imix_table;
  uint32_t instruction_debug;
  uint64_t bogus;
  uint64_t imask, irmor, dmask, drmor;
  uint32_t dest_gpr, tbr;
  uint64_t xlate_write, xlate_read, xlate_fetch;
  uint64_t ea00_emat, ea01_emat, ea10_emat, ea11_emat;  // radix_emats
  uint64_t iemat, demat;
  uint64_t srr1_mask;
  int32_t simple_store;
  int32_t setup_inst;
  uint32_t mxcsr_push, fcw_push;
  uint32_t mxcsr_save, mxcsr_temp;
  uint32_t mxcsr_values[4];
  uint32_t fcw_values[4];
  int32_t last_modified_fpr;
  int64_t last_modified_value;
  int32_t last_modified_cr;
  // FR, FI and FPRF of the last floating-point word with static rounding,
  // left to be built from its roundings: down, up and the result, in that
  // order (fp_lanes[0] all ones: none pending). turbo_update_FPSCR builds
  // them.
  alignas(16) uint64_t fp_lanes[4];
  uint64_t zero64;
  double double_one;
  exit_reason reason;
  uint64_t xflush_ma;
  int32_t unknown_crack_id, unknown_crack_id_xtra;
  int32_t sim_support_code;
  uint32_t not_reported;
  uint64_t instructions_simulated_last_invocation;
  uint64_t cycles_simulated_last_invocation;
  uint64_t start_cycle, delay_to_cycle;
  uint32_t ones32;
  int32_t nop;
  uint64_t frame_quartet_ptr;
  uint64_t loaded_value;
  uint64_t ma_used;
  void* memory_change_mem_trigger;
  void* memory_change_mem_trigger_event;
  uint64_t memory_change_wait_cycle_number, memory_change_wait_instruction_number;
  uint64_t entry_attempts, entry_failed_unexpected_change, entry_failed_xframe, entry_failed_emat;
  uint64_t total_instructions;
  uint64_t pturbo_inst_count;
  uint64_t last_run_to_tick;
  uint32_t callout_flag;
  uint32_t xlate_except;
  uint64_t rsp;
  int8_t ov, ov32, so, ca, ca32;
  // Whether this thread keeps CA32 and OV32 (the partition's PCR and SIM_CTRL1),
  // refreshed each time translated code is entered or the interpreter ran a word.
  int8_t xer32_enabled;
  uint64_t rest_of_xer;
  // XER's compare field: LT, GT and EQ (bits 27, 26 and 25), one byte each
  // like the CR bits, so that a compare sets it with three SETcc; the EQ
  // byte also holds 0x80 while bit 24, set when translated code was
  // entered, still stands (a compare's SETcc clears it with the rest of
  // the field). Its bits in rest_of_xer are ignored. Byte 3 is scratch: a
  // compare stores its whole CR field here, SO included, in one store.
  // It lies just before CR field 0, so that a compare into that field
  // stores both with one 8-byte store.
  int8_t fxcc[4];
  int8_t crbit[32];
  // A compare's whole CR field, the four bytes LT GT EQ SO as one word, for
  // a result less than, greater than and equal, SO being XER's (kept with
  // `so` by turbo_unpack_XER): a compare picks one with two CMOVs and
  // stores it once. Each holds that word twice (low and high half): the
  // 8-byte form is XER's compare field and CR field 0 together.
  uint64_t crf_lt, crf_gt, crf_eq;
  // State of the register mapper, which is never enabled.
  void* reg_allocator;
  int32_t regmap_enabled;
  uint32_t gpr_mapped, gpr_need_restore;
  uint64_t xfaulted_pc;
  void* gpr_map_cur;
  turbo_u128 xmm_saved[16];
  turbo_u128 M128_Q0, M128_Q1, U128_CONST_JT_L3_SHIFT;
  uint64_t M64_JT_L3_SHIFT, M64_NOT_JT_L3_SHIFT;
  // Translated loads and stores look their page up here first and call the
  // translation routine only on a miss; the routines without trigger,
  // watchpoint, debug or reservation work fill it. Valid while the routines,
  // EMAT tables and masks chosen on entry and the invalidation counts stay
  // those recorded in ea_key (turbo_ea_cache_check).
  turbo_ea_cache ea_read;
  turbo_ea_cache ea_write;
  // The fetch routine's own: for a code page (tag as above), what the fetch
  // EMAT's entry gives for it (the page's frame record, which leads to its
  // translations). Filled by the fetch routines without debug output, on
  // the same terms and emptied with the two above.
  turbo_ea_cache ea_fetch;
  // The page (effective address >> 12) whose dcbz blocks translated code
  // zeroes itself; emptied with the cache above.
  uint64_t dcbz_page;
  uint64_t ea_key[TURBO_EA_KEY_WORDS];
  // The code epoch of this run of translated code: a new one on every
  // entry and after every word the interpreter ran in place. A translation
  // that compares its page on entry does so once per epoch.
  uint64_t code_epoch;
  // Parallel turbo while tracing: the thread's own record buffer (a trc_s;
  // its translated code writes at trc_ptr inside it, the main thread merges
  // it after each dispatch) and its data-access counts (indexed like the
  // pending counts; 0 unused).
  void* trc_task_buffer;
  uint64_t trc_task_counts[4];
  // Words of the current pass whose time is on the clock already: a system
  // call or support call served in place sees the time of the words before
  // it passed, as the interpreter would show it; the pass's end charges the rest.
  uint32_t charged_words;
  // The time of the last word before a PC trigger's word, at which translated
  // code left: the execution loop charges it after the trigger ran, as the
  // interpreter charges a word after the triggers of the next one.
  uint64_t held_ticks;
  // The budget left when a word served in place delivered an interrupt
  // (valid while delivered_mark is set), and whether the pass ended right
  // there, at the vector with no word run since: the execution loop then
  // treats the pass's end as the interpreter treats an instruction after
  // which an interrupt was taken (a stop there also gives its cause).
  uint32_t delivered_left;
  uint8_t delivered_mark;
  uint8_t interrupt_last;
  // A thread idling at a branch to itself in a parallel task: the tick at
  // which its next pass counts, with the branch's address and the thread's
  // instruction count there (valid while idle_known is set). A task that
  // starts at the same branch after a stop, nothing run since, keeps the
  // passes' pace instead of starting a new wait.
  uint8_t idle_known;
  uint64_t idle_next_tick;
  uint64_t idle_pc;
  uint64_t idle_count;
};

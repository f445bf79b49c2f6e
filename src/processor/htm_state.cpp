// Transactional memory: the machine's record, the checkpoint, the transaction
// states N, T and S with their transitions, rollback of failed transactions,
// the condition-register results and the guards of MSR changes and TM
// instructions.
#include <cstdlib>
#include <cstring>

#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/device_registry.h"
#include "foundation/hooks.h"
#include "machine/memory_map.h"
#include "memory/cache_store.h"
#include "processor/htm_internal.h"
#include "memory/mem_env.h"
#include "processor/exception.h"
#include "registers/reg_env.h"

using namespace htm;

namespace {

// HTM_PCR_206_S_MODE_SETTING_PR_MODE tests this bit: while it is clear, that guard lets the MSR
// change through.
constexpr uint64_t PCR_206_BIT = 0x4;

// The two TS bits give four patterns. The default case is the one with both bits on, which
// HTM_check_MSR_Transition refuses as a new value.
const char* state_letter(uint64_t msr) {
  switch (ts_of(msr)) {
    case 0:
      return "N";
    case HTM_MSR_TS_T:
      return "T";
    case HTM_MSR_TS_S:
      return "S";
    default:
      return "Both T and S. NOT POSSIBLE";
  }
}

// The "Thread" devices of the machine; the major number is looked up once.
bool thread_major(GenericMachine* M) {
  if (!M || !M->devmgr) return false;
  // A negative number means not looked up yet. If the lookup yields a negative number, it is tried
  // again on the next call.
  if (M->major_thread < 0) M->major_thread = (int)DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  return M->major_thread >= 0;
}

// With no device manager or no such device this is 0, so the loops over threads do nothing and
// machine_thread is not reached.
uint32_t thread_count(GenericMachine* M) {
  if (!thread_major(M)) return 0;
  return DeviceMgr__GetDeviceCount(M->devmgr, (uint32_t)M->major_thread);
}

// major_thread must already have been looked up, so callers go through thread_count first. That
// also gives the upper bound for i.
ThreadState* machine_thread(GenericMachine* M, uint32_t i) {
  return static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, (uint32_t)M->major_thread, i));
}

// Rounds down: 128 gives 7, 200 also gives 7, and both 0 and 1 give 0.
int log2_of(uint64_t v) {
  int n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return n;
}

void htm_alloc_data(GenericMachine* M, htm_data* d) {
  uint32_t n = thread_count(M);
  d->num_threads = (int32_t)n;
  d->stats = static_cast<htm_stats*>(calloc(1, sizeof(htm_stats)));
  // A machine with no threads still asks for one element, because calloc of zero elements may
  // return null and the check below would take that for lack of memory.
  d->caches = static_cast<htm_cache*>(calloc(n ? n : 1, sizeof(htm_cache)));
  d->reservation_state = static_cast<int32_t*>(calloc(n ? n : 1, sizeof(int32_t)));
  // Room for every thread of the machine (at least the 16 threads of the
  // original layout).
  size_t map_threads = n > 16 ? n : 16;
  d->page_map = static_cast<uint8_t*>(calloc(map_threads, HTM_BUCKETS_PER_THREAD));
  if (!d->stats || !d->caches || !d->reservation_state || !d->page_map)
    sim_do_panic(__FILE__, __LINE__, "out of memory for the transactional-memory tables");
  d->bloom_buckets = HTM_BUCKETS_PER_THREAD;
  d->tables_allocated = 1;
}

// Must run after htm_alloc_data, since it fills the caches array and takes the thread count from
// num_threads. Configuration values that can't be used are replaced with a warning rather than
// stopping the run.
void htm_init_data(GenericMachine* M, htm_data* d) {
  const machine_config& c = M->mach_conf;
  // htm_apply_sim_ctrl ignores calls while this flag is clear, so it has to be set before SIM_CTRL
  // is rewritten further down. It also keeps a nested htm_get_data from starting the set-up again.
  d->initialized = 1;
  d->cache_lines_log2 = (int32_t)c.htm_cache_lines_log2;
  d->set_size_log2 = (int32_t)c.htm_cache_set_size_log2;
  // A set can't hold more lines than the whole footprint. With 3 for the lines and 4 for the set,
  // the warning reports 16 and 8, and the set size becomes 3, which leaves a single set of 8
  // lines.
  if (d->cache_lines_log2 < d->set_size_log2) {
    sim_do_warning(WARN_NORMAL,
                   "TM Number of lines in a congruence set (%d) reduced to match total number of "
                   "cache lines (%d)",
                   1 << d->set_size_log2, 1 << d->cache_lines_log2);
    d->set_size_log2 = d->cache_lines_log2;
  }
  double rate = c.htm_inject_transaction_fail_rate;
  if (rate < 0.0 || rate > 1.0) {
    sim_do_warning(
        WARN_NORMAL,
        "TM specified htm/inject_transaction_fail_rate (%f) out of range [0.0, 1.0] forcing to 0.0",
        rate);
    rate = 0.0;
  }
  d->inject_fail_rate = (float)rate;
  d->cache_lines = 1 << d->cache_lines_log2;
  // A block size of 0 means 128. The test below also turns down sizes that aren't powers of two:
  // 96 & 95 is 64, not zero, so 96 becomes 128. The shift and the offset mask rely on a power of
  // two.
  uint32_t line = c.cache_block_size ? (uint32_t)c.cache_block_size : 128;
  // The footprint's line images are at most 256 bytes.
  if (line > 256 || (line & (line - 1))) {
    sim_do_warning(WARN_NORMAL, "TM cache line size %u not supported: using 128", line);
    line = 128;
  }
  d->line_size = (int32_t)line;
  d->line_size_log2 = log2_of(line);
  // For 128-byte lines the log is 7 and the mask 0x7F. The separate case avoids a shift by 64 or
  // more, which C++ leaves undefined.
  d->line_offset_mask = d->line_size_log2 >= 64 ? ~0ull : (1ull << d->line_size_log2) - 1;
  d->os_supports_tm = c.htm_os_supports_tm ? 1 : 0;
  d->texasr_extra_info = c.htm_TEXASR_extra_info ? 1 : 0;
  d->max_nesting_depth = c.htm_max_tbegin_nesting;
  uint32_t n = (uint32_t)d->num_threads;
  if (n > 0) {
    // How wide TEXASR's nesting-level field really is.
    ThreadState* T0 = machine_thread(M, 0);
    uint64_t saved = T0->_TEXASR.value;
    // The wanted depth goes through the register's mask and is read back, so bits the register
    // doesn't implement drop out and the smaller result becomes the limit. The old value is put
    // back afterwards.
    force(T0->_TEXASR, (saved & ~(uint64_t)TEXASR_LEVEL) | (d->max_nesting_depth & 0xFFF));
    uint32_t level = (uint32_t)(T0->_TEXASR.value & TEXASR_LEVEL);
    if (level < d->max_nesting_depth) {
      sim_do_warning(
          WARN_SERIOUS,
          "Config value htm/max_tbegin_nesting (%d) exceeds max allowed (%d). Using max allowed\n",
          (int)d->max_nesting_depth, (int)level);
      d->max_nesting_depth = level;
    }
    T0->_TEXASR.value = saved;
    // Rewriting SIM_CTRL applies its nesting-depth bits.
    COOKED_SET_SIM_CTRL(T0, T0->_SIM_CTRL.value, RAR_HTM);
  }
  for (uint32_t i = 0; i < n; i++) {
    htm_cache& r = d->caches[i];
    // cache_of picks a record by thread_id_in_machine, so this loop relies on device i being the
    // thread with that id.
    r.thread_number = i;
    r.used_lines = 0;
    r.tbegin_recorded = 0;
    r.tbegin_instruction_number = 0;
    r.thread = machine_thread(M, i);
    char name[64];
    // Lines times bytes per line, as a sum of logs: 6 and 7 give 13, that is 64 lines of 128 bytes
    // in 8192 bytes. The three stores share the same geometry.
    int size_log2 = d->cache_lines_log2 + d->line_size_log2;
    snprintf(name, sizeof name, "htm-%03d", (int)i);
    r.cache = cs_CacheStore_init(name, 1, size_log2, d->line_size_log2, d->set_size_log2, 1, 1);
    snprintf(name, sizeof name, "htm-%03d-loads", (int)i);
    r.loads_cache =
        cs_CacheStore_init(name, 1, size_log2, d->line_size_log2, d->set_size_log2, 1, 1);
    snprintf(name, sizeof name, "htm-%03d-stores", (int)i);
    r.stores_cache =
        cs_CacheStore_init(name, 1, size_log2, d->line_size_log2, d->set_size_log2, 1, 1);
  }
}

// The checkpoint-restore write of a 64-bit register: masked, assigned.
template <typename Cell>
void restore(Cell& c, uint64_t v) {
  force(c, v);
}

void tm_bad_thing(IOPDesc* iop, const char* text) { interrupt_HTM_Bad_Thing(iop, nullptr, text); }

// Replaces one four-bit CR field and, with fxcc, copies the same four bits into XER. With track,
// the changed bits are also marked as written, which the paths driven by an instruction ask for
// and FORCE_TM_CR does not.
void set_cr_field(ThreadState* T, int field, uint32_t value, bool track, bool fxcc) {
  if (fxcc) {
    T->_XER.value = (T->_XER.value & ~0x0F000000ull) | (((uint64_t)value & 0xF) << 24);
    T->_XER.value &= Reg_Mask(T->_XER);
    if (track) add_written(T->_XER, 0x0F000000ull);
  }
  // Field 0 is the leftmost, so its shift is 28 and field 7 has shift 0. Value 10 in field 0 turns
  // CR 0x12345678 into 0xA2345678. The field must be 0 to 7, or the shift leaves the word.
  int shift = 28 - 4 * field;
  uint32_t mask = 0xFu << shift;
  uint32_t v = (T->_CR.value & ~mask) | ((value & 0xF) << shift);
  T->_CR.value = (uint32_t)(v & Reg_Mask(T->_CR));
  if (track) add_written(T->_CR, mask);
}

// The rollback common to a carried-out failure and the rollback command.
void roll_back(ThreadState* T) {
  // Takes the thread back to N and puts the checkpointed registers back, CR included. It leaves
  // the PC alone, so callers set the CR result and the PC afterwards; a CR result set earlier
  // would be overwritten by the restore.
  set_ts(T, 0);
  T->htm_tdoomed = 0;
  leave_transaction_count(T);
  htm_restore_checkpoint(T);
  htm_cache* r = cache_of(T);
  if (r) release_cache(r);
}

void record_outer_start(ThreadState* T) {
  htm_cache* r = cache_of(T);
  if (r) {
    // The number may be 0 (a transaction as the thread's first
    // instruction), so a flag says that it was recorded.
    r->tbegin_instruction_number = T->Instruction_Number;
    r->tbegin_recorded = 1;
  }
}

void hook_written_regs(ThreadState* T) {
  if (option(T, PO_HULVEK_HTM_FAIL_REPORT_ONLY_WRITTEN_REGS))
    Reset_HTM_Checkpoint_Register_Modified(T);
}

void record_failure_for_reg_env(ThreadState* T, uint64_t cause, uint64_t address, int exact,
                                int reason, uint64_t msr) {
  htm_record_failure(T, cause, address, exact, reason, msr);
}

// The register model and the statistics reach the model through slots and
// hooks set when the program loads.
struct InstallAtLoad {
  // Runs during static initialisation through the object declared with the type. The order between
  // source files is not fixed by the language, so constructors elsewhere can't count on these
  // slots being filled.
  InstallAtLoad() {
    reg_env.htm_record_failure = record_failure_for_reg_env;
    reg_env.htm_enabled_check = HTM_ENABLED_CHECK;
    foundation_hooks.Callbacks_register_HTM = Callbacks_register_HTM;
  }
} install_at_load;

}  // namespace

// --- helpers of the folder ------------------------------------------------------

namespace htm {

// Changes nothing but the TS bits and does not judge whether the move is legal; callers or
// HTM_check_MSR_Transition do that. The new value is computed before the triggers run, so a
// trigger that alters old doesn't change what is written.
void set_ts(ThreadState* T, uint64_t ts) {
  uint64_t old = T->_MSR.value;
  uint64_t v = (old & ~(uint64_t)HTM_MSR_TS) | (ts & HTM_MSR_TS);
  if (T->_MSR.trig && T->curinst && Reg_Has_Write_Triggers(T->_MSR.trig))
    Invoke_Reg_Write_Triggers(T->curinst, T->_MSR.trig, &old, v);
  _WriteMSR(T, v, 0, 0, __FILE__, __LINE__);
}

void clear_reservation(ThreadState* T) {
  // A thread without a memory client has no reservation to drop, so callers needn't test for one.
  if (T->memclient) mem_clear_reservation(T);
}

htm_data* data_of(ThreadState* T) { return (T && T->M) ? htm_get_data(T->M) : nullptr; }

// data_of builds the tables on first use, so null here means there is no machine, no memory for
// the record, or a thread id outside 0 to num_threads - 1. Callers test the result before using
// it.
htm_cache* cache_of(ThreadState* T) {
  htm_data* d = data_of(T);
  if (!d || !d->caches || T->thread_id_in_machine < 0 || T->thread_id_in_machine >= d->num_threads)
    return nullptr;
  return &d->caches[T->thread_id_in_machine];
}

void enter_transaction_count(ThreadState* T) {
  if (T->M) T->M->num_threads_in_htm_mode++;
}

// Each call needs an earlier enter_transaction_count for the same transaction. The outer tbegin
// and trechkpt add one; the committing tend, roll_back and treclaim take it away. Leaving twice
// would bring the count below zero and stops the simulation.
void leave_transaction_count(ThreadState* T) {
  if (!T->M) return;
  if (T->M->num_threads_in_htm_mode - 1 < 0)
    sim_do_panic(__FILE__, __LINE__, "negative htm count %ld",
                 (long)(T->M->num_threads_in_htm_mode - 1));
  T->M->num_threads_in_htm_mode--;
}

}  // namespace htm

// --- the record ---------------------------------------------------------------------

htm_user_state_s* htm_new_user_state() {
  // The zeroed record comes from calloc and has to go back through htm_free_user_state. It can be
  // null when memory runs out; saving and restoring a checkpoint then do nothing.
  return static_cast<htm_user_state_s*>(calloc(1, sizeof(htm_user_state_s)));
}

void htm_free_user_state(htm_user_state_s* state) { free(state); }

// Builds the record in three steps on demand: the record, its tables, then its settings. Each step
// has its own test, so a call after htm_free repeats the last two on the same record. A null
// result has to be handled by the caller.
htm_data* htm_get_data(GenericMachine* M) {
  if (!M) return nullptr;
  if (!M->htm_data) {
    M->htm_data = static_cast<htm_data*>(
        pelko_zalloc(HTM_DATA_MAX_BYTES, 1, "struct htm_data", __FILE__, __LINE__));
    if (!M->htm_data) return nullptr;
  }
  htm_data* d = M->htm_data;
  if (!d->tables_allocated) htm_alloc_data(M, d);
  if (!d->initialized) htm_init_data(M, d);
  return d;
}

htm_data* htm_data_with_xer_mode(IOPDesc* iop) {
  GenericMachine* M = mem_iop_thread(iop)->M;
  // Has to be sampled before htm_get_data, which sets initialized. Thus the XER mode is taken from
  // the options of the thread whose instruction first brings the record into use, and later calls
  // leave it alone.
  bool fresh = M && (!M->htm_data || !M->htm_data->initialized);
  htm_data* d = htm_get_data(M);
  if (d && fresh)
    d->xer_fxcc = option(mem_iop_thread(iop), PO_FXCC_FIELD_IN_XER) &&
                  option(mem_iop_thread(iop), PO_HTM_OPS_SET_XER_FXCC_IN_TI_MODE);
  return d;
}

// Releases what the record points to but not the record itself. The stores go first, because the
// caches array holds the pointers to them. Clearing the pointers and both flags makes a second
// call harmless and lets htm_get_data build the tables again.
void htm_free(htm_data* d) {
  if (!d) return;
  if (d->caches)
    for (int i = 0; i < d->num_threads; i++) {
      cs_CacheStore_FREE(d->caches[i].cache);
      cs_CacheStore_FREE(d->caches[i].loads_cache);
      cs_CacheStore_FREE(d->caches[i].stores_cache);
    }
  free(d->caches);
  free(d->reservation_state);
  free(d->page_map);
  free(d->stats);
  d->caches = nullptr;
  d->reservation_state = nullptr;
  d->page_map = nullptr;
  d->stats = nullptr;
  d->tables_allocated = 0;
  d->initialized = 0;
}

void htm_apply_sim_ctrl(ThreadState* T, uint64_t v) {
  // Reads the pointer directly rather than through htm_get_data, so writing SIM_CTRL doesn't
  // create the tables.
  htm_data* d = (T && T->M) ? T->M->htm_data : nullptr;
  if (!d || !d->initialized) return;
  // The limit is the highest level a tbegin may reach, counting the outer one as 1. With the 4 bit
  // alone it is 3: levels 1, 2 and 3 are entered and the fourth tbegin fails. With neither bit set
  // the limit stays as it was.
  bool b8 = (v & SIM_CTRL_TM_nesting_depth_8) != 0, b4 = (v & SIM_CTRL_TM_nesting_depth_4) != 0;
  if (b8 && b4)
    d->max_nesting_depth = 1;
  else if (b4)
    d->max_nesting_depth = 3;
  else if (b8)
    d->max_nesting_depth = 7;
}

// --- condition register -----------------------------------------------------------

void SET_TM_CR(IOPDesc* iop, int field, uint32_t value) {
  ThreadState* T = mem_iop_thread(iop);
  // The options are looked up on the instruction's own thread at every call, whereas FORCE_TM_CR,
  // which has no instruction, uses the mode stored in the machine's record.
  bool fxcc = option(T, PO_FXCC_FIELD_IN_XER) && option(T, PO_HTM_OPS_SET_XER_FXCC_IN_TI_MODE);
  set_cr_field(T, field, value, true, fxcc);
}

void SET_TM_CR_From_MSR(IOPDesc* iop, uint64_t msr, int field) {
  // The shift brings the two TS bits to the middle of the CR field: T gives 4, S gives 2 and N
  // gives 0.
  SET_TM_CR(iop, field, (uint32_t)((msr >> 32) & 6));
}

void SET_TM_CR_From_Doomed_MSR(IOPDesc* iop, uint64_t msr, int field) {
  // Doomed adds the field's top bit, so a doomed suspended transaction gives 8 + 2 = 10 and a live
  // one in T gives 4.
  SET_TM_CR(iop, field, (mem_iop_thread(iop)->htm_tdoomed ? 8u : 0u) + (uint32_t)((msr >> 32) & 6));
}

void FORCE_TM_CR(ThreadState* T, int field, uint32_t value) {
  htm_data* d = T->M ? T->M->htm_data : nullptr;
  set_cr_field(T, field, value, false, d && d->xer_fxcc);
}

// --- checkpoint -----------------------------------------------------------------------

void htm_save_checkpoint(IOPDesc* iop) {
  ThreadState* T = mem_iop_thread(iop);
  htm_user_state_s* s = T->htm_user_state;
  if (!s) return;
  // Most registers are read with their read triggers, so a watch on them also fires for a
  // checkpoint. The vector-scalar registers are copied straight from their cells.
  for (int i = 0; i < 32; i++) s->gpr[i] = read(T, T->_gpr[i]);
  s->lr = read(T, T->_LR);
  s->ctr = read(T, T->_CTR);
  s->xer = read(T, T->_XER);
  s->cr = (uint32_t)read(T, T->_CR);
  // The instruction may carry its own copy of the FPSCR. That copy is preferred, and the register
  // is read when there is none.
  if (!mem_iop_cached_fpscr(iop, &s->fpscr)) s->fpscr = read(T, T->_FPSCR);
  s->fpr_invalid_map = read(T, T->_FPR_INVALID_MAP);
  s->vrsave = (uint32_t)read(T, T->_VRSAVE);
  s->vscr = (uint32_t)read(T, T->_VSCR);
  for (int i = 0; i < 64; i++) s->vsr[i] = T->xx_vsxr[i].value;
  s->amr = read(T, T->_AMR);
  s->ppr = COOKED_GET_TSRL(T, RAR_HTM);
  s->tar = read(T, T->_TAR);
  s->dscr = read(T, T->_DSCR);
}

// Mirrors htm_save_checkpoint and must be kept in step with it. Values go straight into the cells
// without write triggers. MSR and PC aren't part of the checkpoint, so leaving the transaction and
// moving to the failure handler are the callers' work.
void htm_restore_checkpoint(ThreadState* T) {
  htm_user_state_s* s = T->htm_user_state;
  if (!s) return;
  for (int i = 0; i < 32; i++) T->_gpr[i].value = s->gpr[i];
  restore(T->_LR, s->lr);
  restore(T->_CTR, s->ctr);
  restore(T->_XER, s->xer);
  // The restore replaces the whole register, so all its bits are marked as written, not just those
  // the instruction names. CR is treated the same way below.
  add_written(T->_XER, ~0ull);
  T->_CR.value = (uint32_t)(s->cr & Reg_Mask(T->_CR));
  add_written(T->_CR, 0xFFFFFFFFull);
  T->_FPSCR.value = s->fpscr & Reg_Mask(T->_FPSCR);
  T->_FPR_INVALID_MAP.value = s->fpr_invalid_map;
  restore(T->_VRSAVE, s->vrsave);
  T->_VSCR.value = (uint32_t)(s->vscr & Reg_Mask(T->_VSCR));
  for (int i = 0; i < 64; i++) T->xx_vsxr[i].value = s->vsr[i];
  restore(T->_AMR, s->amr);
  restore(T->_TAR, s->tar);
  restore(T->_DSCR, s->dscr);
  COOKED_SET_TSRL(T, s->ppr, RAR_HTM_REVERT);
}

void Reset_HTM_Checkpoint_Register_Modified(ThreadState*) {}

// GPR and VSR are matched by their first three letters plus a number in range, so GPR 31 is
// accepted and GPR 32 is not. For the other names the number is ignored. The list has to follow
// what htm_save_checkpoint stores.
int Is_HTM_Checkpoint_Register(const char* name, int number) {
  static const char* const names[] = {"FPSCR", "FPR_INVALID_MAP", "VSCR", "LR",  "CTR", "XER",
                                      "CR",    "VRSAVE",          "AMR",  "PPR", "TAR", "DSCR"};
  if (!name) return 0;
  if ((strncasecmp(name, "GPR", 3) == 0 && number >= 0 && number < 32) ||
      (strncasecmp(name, "VSR", 3) == 0 && number >= 0 && number < 64))
    return 1;
  for (const char* n : names)
    if (strcasecmp(name, n) == 0) return 1;
  return 0;
}

// --- transitions ------------------------------------------------------------------------

void htm_tbegin(IOPDesc* iop, uint64_t msr) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data* d = htm_data_with_xer_mode(iop);
  if (!d) return;
  uint64_t texasr = read(T, T->_TEXASR);
  uint64_t pc = T->_PC.value;
  // With TM switched off the tbegin fails at once: failure details go to TFIAR and TEXASR and CR0
  // becomes 10. The thread stays in its state, and no checkpoint is taken and no count changed.
  if (!global_htm_status) {
    uint64_t t = (texasr & 0xFFFFFFFFull) & ~0x30000000ull;
    t |= TEXASR_FS | TEXASR_EXACT;
    if (msr & HTM_MSR_HV) t |= 0x20000000;
    if (msr & HTM_MSR_PR) t |= 0x10000000;
    t = (t & ~0x01800000ull) | ((msr & 0x400000) ? 0x01000000ull : 0);
    t |= (uint64_t)0x01100000 << 32;
    // Instructions are four-byte aligned, so the two low bits of the address are free to hold the
    // privilege state: 0x1000 with PR alone gives 0x1001.
    force(T->_TFIAR, pc | ((msr & HTM_MSR_HV) ? 2 : 0) | ((msr & HTM_MSR_PR) ? 1 : 0));
    force(T->_TEXASR, t);
    SET_TM_CR(iop, 0, 10);
    return;
  }
  if (in_S(msr)) return;
  uint32_t instr = mem_iop_instbody(iop);
  if (in_T(msr)) {
    uint32_t level = (uint32_t)(texasr & TEXASR_LEVEL);
    // Below the limit a nested tbegin just raises the level, say from 1 to 2. It takes no new
    // checkpoint, so a failure at any depth goes back to the outer tbegin.
    if (level != d->max_nesting_depth) {
      uint64_t t = (texasr & ~(uint64_t)TEXASR_LEVEL) | ((level + 1) & TEXASR_LEVEL);
      // The bit is cleared here but not set, so it survives only while the outer and all nested
      // tbegins have the instruction bit on.
      if (!(instr & 0x00200000)) t &= ~(uint64_t)TEXASR_ROT;
      write(T, T->_TEXASR, t);
      T->htm_favored = (instr >> 25) & 1;
      if (level + 1 == 1) clear_reservation(T);
      d->stats->tbegin_total++;
      return;
    }
    if (debug_htm()) {
      uint64_t sc = T->_SIM_CTRL.value;
      bool b8 = sc & SIM_CTRL_TM_nesting_depth_8, b4 = sc & SIM_CTRL_TM_nesting_depth_4;
      if (b4 && !b8)
        sim_do_debug("HTM", T->processor, T,
                     "FAILURE: TBEGIN for T: %s HTMTID_%08X, SIM_CTRL_TM_nesting_depth_4 set, Max "
                     "nesting depth 4 reached.",
                     tname(T), tid_number(T));
      else if (b8 && !b4)
        sim_do_debug("HTM", T->processor, T,
                     "FAILURE: TBEGIN for T: %s HTMTID_%08X, SIM_CTRL_TM_nesting_depth_8 set, Max "
                     "nesting depth 8 reached.",
                     tname(T), tid_number(T));
      else if (b8 && b4)
        sim_do_debug("HTM", T->processor, T,
                     "FAILURE: TBEGIN for T: %s HTMTID_%08X, "
                     "SIM_CTRL_TM_nesting_depth_4+SIM_CTRL_TM_nesting_depth_8 set, Max nesting "
                     "depth 2 reached.",
                     tname(T), tid_number(T));
      else
        sim_do_debug("HTM", T->processor, T,
                     "FAILURE: TBEGIN for T: %s     HTMTID_%08X, Max nesting depth (%d) exceeded.",
                     tname(T), tid_number(T), (int)d->max_nesting_depth);
    }
    // Nesting too deep is recorded as a failure of the running transaction. The level isn't raised
    // and no rollback happens here.
    htm_record_failure(T, 0x1400000, pc, 1, 0, msr);
    return;
  }
  // Outer tbegin.
  set_ts(T, HTM_MSR_TS_T);
  // The doomed state is held twice, in the register and in htm_tdoomed. Both must be cleared, or
  // the new transaction would inherit the end of the last one.
  uint64_t doomed = read(T, T->_TDOOMED);
  write(T, T->_TDOOMED, doomed & ~1ull);
  add_written(T->_TDOOMED, 1);
  T->htm_tdoomed = 0;
  uint64_t r = (instr >> 21) & 1;
  // Replaces the whole register, which drops the failure details of the previous transaction. With
  // the instruction bit on, the result is 0x02000001: the flag and level 1.
  write(T, T->_TEXASR, (r << 25) | 1);
  T->htm_favored = (instr >> 25) & 1;
  // A failure resumes after the tbegin. In 32-bit mode the address wraps, so a tbegin at
  // 0xFFFFFFFC gets handler 0 instead of 0x100000000.
  uint64_t handler = pc + 4;
  if (!(msr & HTM_MSR_SF)) handler &= 0xFFFFFFFFull;
  write(T, T->_TFHAR, handler & ~3ull);
  enter_transaction_count(T);
  T->htm_transaction_number = ++T->M->next_htm_transaction_number;
  // Must come before the transaction body changes any register, since this is the state a failure
  // returns to. The reservation is dropped next so that one taken before the tbegin doesn't carry
  // into the transaction.
  htm_save_checkpoint(iop);
  clear_reservation(T);
  if (debug_htm())
    sim_do_debug("HTM", T->processor, T,
                 "Outer TBEGIN for T: %s, HTMTID_%08X, depth: 1, Threads in htm mode: %d", tname(T),
                 tid_number(T), T->M->num_threads_in_htm_mode);
  d->stats->tbegin_total++;
  d->stats->tbegin_outer++;
  record_outer_start(T);
  hook_written_regs(T);
}

// Returns 0 when an interrupt was raised instead, and 1 otherwise, also when the transaction was
// found doomed. A result of 1 therefore doesn't mean that anything was committed.
int htm_tend(IOPDesc* iop, uint64_t msr, int all) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data* d = htm_data_with_xer_mode(iop);
  if (!d) return 1;
  if (in_S(msr)) {
    tm_bad_thing(iop, "HTM tend executed in TM suspend state");
    return 0;
  }
  if (in_N(msr)) {
    d->stats->tend_non_trans++;
    return 1;
  }
  uint64_t texasr = read(T, T->_TEXASR);
  uint32_t level = (uint32_t)(texasr & TEXASR_LEVEL);
  // An inner tend lowers the level, say from 3 to 2, and the thread stays in T. With all set to 1,
  // or at level 1, control goes on to end the whole transaction.
  if (level != 1 && all != 1) {
    clear_reservation(T);
    write(T, T->_TEXASR, (texasr & ~(uint64_t)TEXASR_LEVEL) | ((level - 1) & TEXASR_LEVEL));
    d->stats->tend_trans_total++;
    return 1;
  }
  htm_cache* rec = cache_of(T);
  const char* mode = state_letter(msr);
  // Drops the footprint without committing it. TS, the level and the thread count stay as they
  // are, because undoing the transaction belongs to roll_back.
  auto doomed_end = [&]() {
    if (rec) release_cache(rec);
    if (debug_htm())
      sim_do_debug(
          "HTM", T->processor, T,
          "(Outer) TEND DOOMED (%s Mode) for T: %s, HTMTID_%08X, Threads in htm mode: %d. STRANGE",
          mode, tname(T), tid_number(T), T->M->num_threads_in_htm_mode);
    return 1;
  };
  if (T->htm_tdoomed) return doomed_end();
  // Where RAND_MAX is 2147483647, the factor scales rand() to the range 0 to 1, so a rate of 0.25
  // fails about one commit in four. A rate of 0 doesn't call rand at all, which leaves its
  // sequence undisturbed.
  if (d->inject_fail_rate > 0.0f && rand() * 4.656613e-10 <= d->inject_fail_rate) {
    if (debug_htm()) sim_do_debug("HTM", T->processor, T, "Artifically failing transaction");
    htm_record_failure(T, 0x10000, ~0ull, 0, 0, msr);
    if (T->htm_tdoomed) return doomed_end();
  }
  // Read again because recording an injected failure may have come between the first read and this
  // point.
  texasr = T->_TEXASR.value;
  if (d->texasr_extra_info && rec)
    texasr = (texasr & ~0xFF000000ull) | ((uint64_t)(rec->used_lines & 0xFF) << 24);
  if (debug_htm())
    sim_do_debug("HTM", T->processor, T,
                 "(Outer) TEND (%s Mode) for T: %s, HTMTID_%08X, Threads in htm mode: %d", mode,
                 tname(T), tid_number(T), T->M->num_threads_in_htm_mode);
  // The stores are committed while the MSR still shows a transaction; the state is left
  // afterwards.
  commit_user_cache(T);
  write(T, T->_TEXASR, texasr & ~(uint64_t)TEXASR_LEVEL);
  set_ts(T, 0);
  write(T, T->_TDOOMED, T->_TDOOMED.value & ~1ull);
  add_written(T->_TDOOMED, 1);
  // The write above shows the triggers a cleared bit, but the value left in the register outside a
  // transaction is 1, set without triggers. The separate htm_tdoomed flag goes to 0.
  force(T->_TDOOMED, 1);
  T->htm_tdoomed = 0;
  T->htm_favored = 0;
  leave_transaction_count(T);
  clear_reservation(T);
  d->stats->tend_trans_total++;
  d->stats->tend_outer++;
  if (rec && rec->tbegin_recorded) {
    // A transaction recorded at instruction 100 and ended at 140 adds 40. The flag is cleared with
    // the number so that the same start isn't counted twice.
    d->stats->instrs_in_trans_succeed += T->Instruction_Number - rec->tbegin_instruction_number;
    rec->tbegin_instruction_number = 0;
    rec->tbegin_recorded = 0;
  }
  return 1;
}

void htm_tabort(IOPDesc* iop, uint32_t code) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data* d = htm_data_with_xer_mode(iop);
  if (!d) return;
  uint64_t m = msr(T);
  if (in_N(m)) {
    d->stats->tabort_non_trans++;
    return;
  }
  if (debug_htm())
    sim_do_debug("HTM", T->processor, T,
                 "TABORT for T: %s. HTMTID_%08X in %s mode, Threads in htm mode: %d", tname(T),
                 tid_number(T), in_T(m) ? "Transactional" : "Suspended",
                 T->M->num_threads_in_htm_mode - 1);
  d->stats->tabort_trans++;
  htm_cache* rec = cache_of(T);
  if (rec) release_cache(rec);
  // The abort code sits in bits 24 to 31 above a low bit of 1: code 5 gives 0x05000001. This
  // records the failure without restoring the checkpoint or leaving the transaction.
  htm_record_failure(T, ((uint64_t)(code & 0xFF) << 24) | 1, T->_PC.value, 1,
                     HTM_REASON_TABORT_OR_TRECLAIM, m);
}

void htm_tsuspend(IOPDesc* iop, uint64_t msr) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t pc = T->_PC.value;
  // Two control settings turn a tsuspend in T into a failure, and the thread then stays in T. This
  // one is tested first, so it decides the reason when both are on. In N or S a tsuspend changes
  // nothing.
  if ((read(T, T->_SIM_CTRL) & SIM_CTRL_TM_INT_FAIL) && in_T(msr)) {
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T,
                   "htm_tsuspend: tsuspend op with SIM_CTRL[TM_INT_FAIL] set. T: %s, HTMTID_%08X. "
                   "Marking xaction doomed",
                   tname(T), tid_number(T));
    htm_record_failure(T, 0x1010000, pc, 1, 0, msr);
    // Set after the failure is recorded, because that call was given reason 0 and could otherwise
    // overwrite the specific one.
    T->htm_exit_reason_id = HTM_REASON_IMPL_SIM_CTRL_TM_INT_FAIL;
    return;
  }
  if ((read(T, T->_SIM_CTRL1) & SIM_CTRL1_Nivra_TM_Mode_MASK) == SIM_CTRL1_Nivra_TM_Mode &&
      in_T(msr)) {
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T,
                   "htm_tsuspend: tsuspend op with SIM_CTRL1[Nivra_TM_Mode]=1. T: %s, HTMTID_%08X. "
                   "Marking transaction doomed",
                   tname(T), tid_number(T));
    htm_record_failure(T, 0x1010040, pc, 1, 0, msr);
    T->htm_exit_reason_id = HTM_REASON_IMPL_SIM_CTRL1_TM_SUSPEND_FAIL;
    return;
  }
  if (in_T(msr)) {
    set_ts(T, HTM_MSR_TS_S);
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T,
                   "htm_tsuspend: TSUSPEND for T: %s, HTMTID_%08X, Moving to SUSPENDED mode. "
                   "Threads in htm mode: %d",
                   tname(T), tid_number(T), T->M->num_threads_in_htm_mode);
  }
}

void htm_tresume(IOPDesc* iop, uint64_t msr) {
  ThreadState* T = mem_iop_thread(iop);
  if (!in_S(msr)) return;
  set_ts(T, HTM_MSR_TS_T);
  // A reservation taken in T before the suspend survives the resume. One taken while suspended is
  // dropped, so it can't be used inside the transaction.
  if (!HTM_Extern_reservation_taken_in_T(T)) clear_reservation(T);
  if (debug_htm())
    sim_do_debug("HTM", T->processor, T,
                 "htm_tresume: TRESUME for T: %s, HTMTID_%08X, Moving to TRANSACTIONAL mode. "
                 "Threads in htm mode: %d",
                 tname(T), tid_number(T), T->M->num_threads_in_htm_mode);
}

int htm_treclaim_dot(IOPDesc* iop, uint32_t code, uint64_t msr) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data_with_xer_mode(iop);
  if (in_N(msr)) {
    tm_bad_thing(iop, "HTM treclaim executed in TM non-transactional state");
    return 0;
  }
  if (in_T(msr) || in_S(msr)) {
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T,
                   "htm_treclaim_dot (%s Mode) for T: %s, HTMTID_%08X, Threads in htm mode: %d",
                   state_letter(msr), tname(T), tid_number(T), T->M->num_threads_in_htm_mode);
    // A reclaim must not change whether the transaction counts as doomed, so the flag is saved
    // around the recording of the failure.
    boolean doomed = T->htm_tdoomed;
    htm_record_failure(T, ((uint64_t)(code & 0xFF) << 24) | 1, T->_PC.value, 1,
                       HTM_REASON_TABORT_OR_TRECLAIM, msr);
    T->htm_tdoomed = doomed;
    htm_cache* rec = cache_of(T);
    if (rec) release_cache(rec);
    htm_restore_checkpoint(T);
    // Has to follow the restore, which overwrites CR. It uses the MSR passed in, so CR0 shows the
    // state the thread was in when the instruction ran.
    SET_TM_CR_From_MSR(iop, msr, 0);
    hook_written_regs(T);
    leave_transaction_count(T);
    clear_reservation(T);
  } else if (debug_htm()) {
    sim_do_debug("HTM", T->processor, T,
                 "htm_treclaim_dot (%s Mode) for T: %s, Threads in htm mode: %d",
                 "Non-Transactional", tname(T), T->M->num_threads_in_htm_mode);
  }
  set_ts(T, 0);
  return 1;
}

int htm_trechkpt_dot(IOPDesc* iop, uint64_t msr) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data_with_xer_mode(iop);
  const char* text = "HTM trechkpt executed in Tm transaction or suspend mode";
  // Even though the instruction is refused, a thread in T is first suspended and the interrupt is
  // raised after that.
  if (in_T(msr)) {
    htm_tsuspend(iop, msr);
    tm_bad_thing(iop, text);
    return 0;
  }
  uint64_t texasr = read(T, T->_TEXASR);
  // Accepted only from N with the failure summary bit on in TEXASR. In S, or with the bit off, the
  // interrupt is raised and nothing is entered.
  if (in_N(msr) && (texasr & TEXASR_FS)) {
    // A new transaction in all but its start.
    enter_transaction_count(T);
    T->htm_transaction_number = ++T->M->next_htm_transaction_number;
    if (debug_htm()) {
      sim_do_debug("HTM", T->processor, T,
                   "htm_trechkpt_dot (%s Mode) for T: %s, HTMTID_%08X, Threads in htm mode: %d",
                   state_letter(msr), tname(T), tid_number(T), T->M->num_threads_in_htm_mode);
      sim_do_debug("HTM", T->processor, T,
                   "htm_trechkpt_dot (%s Mode) for T: %s, Threads in htm mode: %d",
                   state_letter(msr), tname(T), T->M->num_threads_in_htm_mode);
    }
    hook_written_regs(T);
    // The thread's present registers become the checkpoint, so they must hold the wanted values
    // before the instruction runs.
    htm_save_checkpoint(iop);
    // The rebuilt transaction starts doomed, in the register as well as in the flag, so an outer
    // tend after a resume takes the doomed path instead of committing.
    force(T->_TDOOMED, T->_TDOOMED.value | 1);
    T->htm_tdoomed = 1;
    clear_reservation(T);
    set_ts(T, HTM_MSR_TS_S);
    return 1;
  }
  tm_bad_thing(iop, text);
  return 0;
}

void htm_tcheck(IOPDesc* iop, int bf) {
  ThreadState* T = mem_iop_thread(iop);
  htm_data_with_xer_mode(iop);
  (void)read(T, T->_TDOOMED);
  // The answer comes from htm_tdoomed; the TDOOMED read above serves the register's read triggers.
  // A doomed transaction in T gives 8 + 4 = 12.
  SET_TM_CR_From_Doomed_MSR(iop, msr(T), bf);
}

void htm_handle_failure(IOPDesc* iop) {
  ThreadState* T = mem_iop_thread(iop);
  T->htm_fail_handle_done = -T->htm_fail_handle_done;
  roll_back(T);
  // After roll_back, because the restore has just put the old CR back. The failure handler sees 10
  // in CR0.
  SET_TM_CR(iop, 0, 10);
  clear_reservation(T);
  for (PowerPCException* e = mem_iop_exceptions(iop); e; e = e->_next)
    if (e->type == EXCPT_FP_ENABLED) {
      // With a floating-point enabled exception pending, the handler address becomes the
      // exception's return address and TS is cleared through the exception. The PC itself is left
      // for the delivery to set.
      e->PC_at_time_of_interrupt = T->_TFHAR.value;
      e->exceptionClearBits |= HTM_MSR_TS;
      return;
    }
  force(T->_PC, T->_TFHAR.value);
}

void htm_handle_interrupt(IOPDesc* iop, int type) {
  ThreadState* T = mem_iop_thread(iop);
  if (debug_htm())
    sim_do_debug("HTM", T->processor, T,
                 "htm_handle_interrupt: exception type %s being delivered for T: %s, HTMTID_%08X. "
                 "Marking xaction aborted",
                 Exception_Type_Name(type), tname(T), tid_number(T));
  // The failure is recorded first, while the PC and the MSR still describe the point of failure;
  // htm_handle_failure then changes both.
  htm_record_failure(T, 0x1c00000, T->_PC.value, 1, type, msr(T));
  htm_handle_failure(iop);
}

int htm_handle_exception(IOPDesc* iop, int type) {
  ThreadState* T = iop ? mem_iop_thread(iop) : nullptr;
  if (!T) return 0;
  if (debug_htm())
    sim_do_debug("HTM", T->processor, T,
                 "htm_handle_exception: exception type %s would be generated for T: %s. "
                 "HTMTID_%08X. Marking xaction aborted",
                 Exception_Type_Name(type), tname(T), tid_number(T));
  uint64_t m = msr(T);
  // Unlike htm_handle_interrupt this doesn't roll back: it records the failure and reports 1. A
  // suspended thread is moved to T, with the MSR from before the move given to the record.
  htm_record_failure(T, 0x1600000, T->_PC.value, 1, type, m);
  if (in_S(m)) set_ts(T, HTM_MSR_TS_T);
  return 1;
}

extern "C" int htm_rollback_all_transactions(GenericMachine* M, uint32_t code) {
  if (!M || !M->htm_data || !M->htm_data->initialized) return 1;
  uint32_t n = thread_count(M);
  // All threads are checked before any is touched, so a refusal because of one suspended thread
  // leaves the others unchanged.
  for (uint32_t i = 0; i < n; i++) {
    ThreadState* T = machine_thread(M, i);
    if (in_S(T->_MSR.value)) {
      sim_do_warning(WARN_NORMAL,
                     "htm_rollback_all_transactions: Failed. Thread %s is in Suspended State.\n",
                     tname(T));
      return 0;
    }
  }
  for (uint32_t i = 0; i < n; i++) {
    ThreadState* T = machine_thread(M, i);
    uint64_t m = T->_MSR.value;
    if (!in_T(m)) continue;
    htm_record_failure(T, code, T->_PC.value, 0, 0, m);
    T->htm_fail_handle_done = -T->htm_fail_handle_done;
    roll_back(T);
    // FORCE_TM_CR is used because no instruction is running here to supply the thread or the
    // written bits. As in htm_handle_failure it follows the rollback, which restored CR.
    FORCE_TM_CR(T, 0, 10);
    force(T->_PC, T->_TFHAR.value);
    clear_reservation(T);
  }
  return 1;
}

// --- reservations taken in T or S ------------------------------------------------------

extern "C" void htm_record_reservation_taken_state(IOPDesc* iop, AXD*) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t now = msr(T);
  // Outside transactions the state to record is 0, which the tables hold
  // until they exist.
  if (in_N(now) && (!T->M || !T->M->htm_data || !T->M->htm_data->tables_allocated)) return;
  htm_data* d = data_of(T);
  if (!d || T->thread_id_in_machine < 0 || T->thread_id_in_machine >= d->num_threads) return;
  // The newest reservation replaces the earlier entry. The two tests below look at one bit each,
  // so 2 answers for T, 1 for S and 0 for neither.
  d->reservation_state[T->thread_id_in_machine] = in_T(now) ? 2 : in_S(now) ? 1 : 0;
}

int Reservation_Taken_In_T(ThreadState* T, htm_data* d) {
  // Without tables or with an id out of range the answer is no, which makes htm_tresume drop the
  // reservation.
  if (!d || !d->reservation_state || T->thread_id_in_machine < 0 ||
      T->thread_id_in_machine >= d->num_threads)
    return 0;
  return (d->reservation_state[T->thread_id_in_machine] & 2) ? 1 : 0;
}

int Reservation_Taken_In_S(ThreadState* T, htm_data* d) {
  if (!d || !d->reservation_state || T->thread_id_in_machine < 0 ||
      T->thread_id_in_machine >= d->num_threads)
    return 0;
  return (d->reservation_state[T->thread_id_in_machine] & 1) ? 1 : 0;
}

extern "C" int HTM_Extern_reservation_taken_in_T(ThreadState* T) {
  return Reservation_Taken_In_T(T, data_of(T));
}
extern "C" int HTM_Extern_reservation_taken_in_S(ThreadState* T) {
  return Reservation_Taken_In_S(T, data_of(T));
}

// Returns 1 only if it really dropped a reservation: the thread is in S, the entry says T, and the
// memory client still holds one. The last test matters because the entry stays after the
// reservation is gone.
extern "C" int htm_check_S_with_reservation_in_T(ThreadState* T) {
  if (!in_S(msr(T))) return 0;
  htm_data* d = data_of(T);
  if (!Reservation_Taken_In_T(T, d)) return 0;
  if (T->memclient && T->memclient->has_reservation) {
    clear_reservation(T);
    return 1;
  }
  return 0;
}

// --- guards -----------------------------------------------------------------------------

int HTM_PCR_206_S_MODE_SETTING_PR_MODE(IOPDesc* iop, uint64_t old_msr, uint64_t new_msr, int flag) {
  ThreadState* T = mem_iop_thread(iop);
  // A thread in a partition is governed by the partition's PCR, otherwise by that of its
  // processor.
  ProcessorState* L = T->lpar_PS ? T->lpar_PS : T->processor;
  uint64_t pcr = L ? read(T, L->_PCR) : 0;
  if (!(pcr & PCR_206_BIT) || !in_S(old_msr) || !(new_msr & HTM_MSR_PR)) return 0;
  // With flag set, a move from S to N passes here and is left to the caller, while S to S and S to
  // T are stopped. With flag 0 all of them raise the interrupt. A result of 1 means it was raised.
  if (flag && !in_T(new_msr) && ts_of(new_msr) != ts_of(old_msr)) return 0;
  interrupt_HTM_Bad_Thing(iop, &new_msr,
                          "PCR disables TM and MSR change op in Suspend mode to PR=1 mode");
  return 1;
}

// Returns 1 if the change may go ahead and 0 if not. The cases go by the old TS and TM: N may stay
// in N, T with TM on may stay so, and S may stay in S or go to T with TM on. The caller must use
// *new_msr afterwards, as it can be rewritten.
int HTM_check_MSR_Transition(IOPDesc* iop, uint64_t* new_msr, uint64_t old_msr, const char* name) {
  ThreadState* T = mem_iop_thread(iop);
  if (read(T, T->_SIM_CTRL) & SIM_CTRL_TM_disable) return 1;
  uint64_t n = *new_msr;
  const char* nm = name ? name : "";
  // The message appears only with debugging on, but the result is 0 either way. Formats passed in
  // must take exactly five strings.
  auto refuse = [&](const char* format) {
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T, format, state_letter(old_msr),
                   (old_msr & HTM_MSR_TM) ? "1" : "0", state_letter(n),
                   (n & HTM_MSR_TM) ? "1" : "0", nm);
    return 0;
  };
  auto into_T1 = [&]() {
    if (HTM_PCR_206_S_MODE_SETTING_PR_MODE(iop, old_msr, n, 1)) return 0;
    // Entering T keeps a reservation only if it was taken in T, the same rule as in htm_tresume.
    if (T->memclient && T->memclient->has_reservation && !HTM_Extern_reservation_taken_in_T(T))
      clear_reservation(T);
    return 1;
  };
  bool old_tm = (old_msr & HTM_MSR_TM) != 0, new_tm = (n & HTM_MSR_TM) != 0;
  const char* not_allowed =
      "HTM_check_MSR_Transition: Attempt to move from state %s%s to state %s%s not allowed for %s.";
  if (in_N(old_msr)) {
    if (in_N(n)) return 1;
    return refuse(
        "HTM_check_MSR_Transition: Attempt to move from state %s%s to state %s%s not allowed for "
        "%s!");
  }
  if (in_T(old_msr) && old_tm) {
    if (in_T(n) && new_tm) return into_T1();
    return refuse(
        "HTM_check_MSR_Transition: Attempt to move from state %s%s to state %s%s not allowed for "
        "%s!");
  }
  if (in_S(old_msr)) {
    if (!old_tm && in_N(n) && !new_tm) {
      if (HTM_PCR_206_S_MODE_SETTING_PR_MODE(iop, old_msr, n, 1)) return 0;
      refuse(
          "HTM_check_MSR_Transition: Attempt to move from state %s%s to state %s%s suppressed for "
          "%s.");
      *new_msr = (n & ~(uint64_t)(HTM_MSR_TS | HTM_MSR_TM)) | HTM_MSR_TS_S;
      return strcmp(nm, "rfebb") != 0;
    }
    if (in_S(n)) return HTM_PCR_206_S_MODE_SETTING_PR_MODE(iop, old_msr, n, 1) ? 0 : 1;
    if (in_T(n) && new_tm) return into_T1();
    // The move is refused in any case; with flag 0 the PCR guard can raise its own interrupt
    // first, so its result isn't needed.
    if (!old_tm) HTM_PCR_206_S_MODE_SETTING_PR_MODE(iop, old_msr, n, 0);
    return refuse(not_allowed);
  }
  // T0, or both TS bits.
  if (ts_of(n) == HTM_MSR_TS) {
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T,
                   "HTM_check_MSR_Transition: New MSR has both TS bits on for %s!", nm);
    return 0;
  }
  // From here the result is 0 whatever the new MSR holds; the branches differ in what they report.
  ProcessorState* L = T->lpar_PS ? T->lpar_PS : T->processor;
  if ((n & HTM_MSR_PR) && !in_N(n) && L && (L->_PCR.value & PCR_TM)) {
    if (debug_htm())
      sim_do_debug("HTM", T->processor, T,
                   "HTM_check_MSR_Transition: New MSR has TS and PR=1 set with PCR[TM]=1 for %s!",
                   nm);
    return 0;
  }
  refuse(
      "HTM_check_MSR_Transition: Attempt to move from state %s_%s to state %s_%s not allowed for "
      "%s.");
  sim_do_error(__FILE__, __LINE__,
               "HTM_check_MSR_Transition: The impossible happened! Current State is T0 for %s", nm);
  return 0;
}

extern "C" int HTM_ENABLED_CHECK(IOPDesc* iop) {
  const char* name = !iop                    ? "no iop"
                     : mem_iop_mnemonic(iop) ? mem_iop_mnemonic(iop)
                                             : "no instruction";
  if (!iop) return 1;
  ThreadState* T = mem_iop_thread(iop);
  uint64_t m = msr(T);
  // Hypervisor state, HV on and PR off, skips both facility registers. Others must pass HFSCR
  // first, and problem state FSCR as well, so the hypervisor's refusal comes before the system's.
  if (!(m & HTM_MSR_HV) || (m & HTM_MSR_PR)) {
    if (!(read(T, T->_HFSCR) & HFscr_bits[5])) {
      interrupt_HyperFacilityUnavailable(iop, 5, name);
      return 0;
    }
    if ((m & HTM_MSR_PR) && Fscr_bits[5] && !(read(T, T->_FSCR) & Fscr_bits[5])) {
      interrupt_FacilityUnavailable(iop, 5, name);
      return 0;
    }
  }
  // If the configured system has no TM support, the MSR's TM bit isn't asked for and the
  // instruction is let through.
  if (!OS_SUPPORTS_HTM(iop)) return 1;
  if (m & HTM_MSR_TM) return 1;
  interrupt_FacilityUnavailable(iop, 5, name);
  return 0;
}

int OS_SUPPORTS_HTM(IOPDesc* iop) {
  htm_data* d = data_of(mem_iop_thread(iop));
  // Without a record the answer is yes, so HTM_ENABLED_CHECK goes on to test the TM bit.
  return d ? d->os_supports_tm : 1;
}

int htm_checkpointed_fpscr(IOPDesc* iop, uint64_t* out) {
  // TM instructions are turned away with 0 and *out is left unwritten, so callers must test the
  // result. For others a thread without a checkpoint record yields the value 0 and still counts as
  // success.
  if (!out || !iop || mem_iop_has_type(iop, MIT_TM)) return 0;
  *out = mem_iop_thread(iop)->htm_user_state ? mem_iop_thread(iop)->htm_user_state->fpscr : 0;
  return 1;
}

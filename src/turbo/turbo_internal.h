// What the parts of the translator share among themselves: the translation of
// one page (xframe), the offsets generated code uses, the exit stubs of the
// page being translated, the code-generation primitives, and the plug-in
// point through which instruction translators are registered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "isa/selectors.h"
#include "machine/generic_machine.h"
#include "processor/thread_state.h"
#include "turbo/crack.h"
#include "memory/frames.h"
#include "turbo/turbo.h"
#include "turbo/x86_emit.h"

struct Memory_Trigger;
struct emat_s;
struct prof_struct;

// --- offsets from the thread (rbx) --------------------------------------------------------

#define TS_OFF(field) ((int32_t)offsetof(ThreadState, field))
#define TOFF(field) ((int32_t)offsetof(ThreadState, turbo.field))
inline int32_t gpr_off(int n) {
  return TS_OFF(_gpr) + n * (int32_t)sizeof(Reg) + (int32_t)offsetof(Reg, value);
}
inline int32_t crbit_off(int bit) { return TOFF(crbit) + bit; }
// Doubleword 0 of VSX register n (the FPR), and the other doubleword.
inline int32_t fpr_off(int n) { return TS_OFF(xx_vsxr) + n * (int32_t)sizeof(Reg128) + 8; }
inline int32_t fpr_other_off(int n) { return TS_OFF(xx_vsxr) + n * (int32_t)sizeof(Reg128); }

// --- the translation of one page --------------------------------------------------------

constexpr int XFRAME_WORDS = 1024;
constexpr int64_t XFRAME_CODE_SIZE = 1 << 20;

// Addresses of the exit stubs of the xframe being translated on this host thread.
struct exit_stubs {
  uint8_t *exit_trap, *exit_write, *exit_read, *exit_align, *exit_eao_needed, *exit_dcbz,
      *exit_bit_accurate, *exit_invalid, *exit_mode, *exit_msr_notdone, *exit_delay_1000,
      *exit_priority_low_low, *exit_priority_change, *exit_msr_done, *exit_unknown,
      *exit_fp_exception, *exit_htm, *exit_synch_time, *exit_sync, *exit_limit, *exit_xflush,
      *exit_xflush_r8, *exit_fp, *exit_vmx, *exit_vsx, *exit_little_endian, *exit_larx, *exit_bogus,
      *exit_load_test_loop_lbz, *exit_branch_self, *exit_interrupt, *exit_priv, *exit_hyper,
      *exit_ultra, *exit_fetch, *exit_pa_pctrigger, *exit_ea_pctrigger, *exit_msr_w_regtrigger,
      *fetch, *code_verify;
};

// The record's pages before the code stay writable (the entry table, the
// verified epoch, the translation's own fields); only the code's pages are
// made read-execute, with one call, once the page is translated. The code
// starts on a page boundary, so the copy of the guest page at its end fills
// exactly one page. The entry table holds 32-bit offsets from the record:
// with the fields it fills two pages, where 64-bit addresses took three.
struct xframe_s {
  // Each word's entry, as an offset from the record (0: none yet); [1024]
  // ends the last word. See xframe_entry_of and xframe_set_entry.
  uint32_t entries[XFRAME_WORDS + 1];
  // The last code epoch handed out before the page's words were last found
  // equal to those translated, for a translation that compares the whole
  // page on entry instead of each word as it runs: a thread whose epoch
  // (thread_turbo::code_epoch) is not above it need not compare again.
  // A translation that checks each word instead has the largest epoch here,
  // so that entries need not tell the two kinds apart.
  uint64_t verified_epoch;
  uint64_t size;  // of the mapping
  // The page's one checked entry, where translated code and the run loop
  // enter it with the guest PC in RSI while the thread's epoch is above the
  // verified one: it compares the page, then goes on to the word's entry.
  // Null where the translation checks each word.
  uint8_t* gate;
  frame_s* frame;
  prof_struct* pp;  // profile record of the word being translated
  uint8_t* mpc;     // host address of the word being translated
  MCM* mcm;
  sink_struct sink;
  uint32_t machine64, mode64, modeLE;
  uint32_t ready;  // translation finished, code made executable
  // The code area is backed with memory up to here (code_arena_populate).
  uint8_t* populated;
  // While the page is translated: the host register that holds each GPR in
  // the loop of the word being translated, or -1 (jit_gpr_host).
  int8_t loop_gpr_host[32];
  // A page translated word by word as its words are reached (turbo mode):
  // the stub that the entries of words without code yet lead to (null: every
  // word has code), the budget interval its words were planned for, whether
  // it compares the whole page on entry, and whether a later part failed to
  // fit (its words then stay with the interpreter).
  uint8_t* untranslated;
  uint32_t check_interval;
  uint8_t whole_check;
  uint8_t grow_failed;
  // The exit stubs made with the page's first code, which its later parts
  // (in the same code area) jump to as well.
  exit_stubs stubs;
  alignas(4096) uint8_t code[XFRAME_CODE_SIZE];
};

constexpr uint64_t XFRAME_MAPPING_SIZE = sizeof(xframe_s);
static_assert(offsetof(xframe_s, code) == 2 * 4096, "the record takes two pages before the code");
static_assert(XFRAME_MAPPING_SIZE == offsetof(xframe_s, code) + XFRAME_CODE_SIZE,
              "the record and the 1 MiB code area");
// A translation that compares the whole page on entry keeps the words it was
// made from in the last 4 KiB of its code area.
constexpr int64_t XFRAME_SNAPSHOT_SIZE = 4096;
inline const uint8_t* xframe_snapshot(const xframe_s* x) {
  return x->code + XFRAME_CODE_SIZE - XFRAME_SNAPSHOT_SIZE;
}
// Whether the 4 KiB at a and b are equal (page_equal.cpp), with the widest
// vectors the host has. turbo_page_compares lists every comparison the host
// can run, turbo_page_equal's first.
using page_compare = bool (*)(const uint8_t* a, const uint8_t* b);
bool turbo_page_equal(const uint8_t* a, const uint8_t* b);
std::vector<page_compare> turbo_page_compares();
// A fresh code epoch: a new value for thread_turbo::code_epoch whenever
// memory may have changed outside translated code's own stores.
uint64_t turbo_next_code_epoch(void);
// Emitted where the word being translated goes on after running the
// interpreter in place, which may store anywhere: a page compared on entry
// is compared again there (only that path pays for it).
void jit_note_interpreted_word(xframe_s* x);

// Fix-up of a direct jump to a word of the same page.
struct fixup32_s {
  uint32_t target;  // word index
  uint32_t source;
  uint8_t* at;  // just after the 32-bit displacement
  fixup32_s* next;
  bool with_step;   // the jump took the target's own step (jit_jump_takes_step)
  bool fp_checked;  // the floating-point check holds where the jump is made
};

extern thread_local exit_stubs xstubs;
extern uint8_t* exit_larx;

// Accessors of the xframe being translated.
inline uint8_t* xframe_code(xframe_s* x) { return x->code; }
inline uint8_t* xframe_xpc(xframe_s* x) { return x->sink.xpc; }
// Word i's entry (nullptr while it has none), and setting it.
inline uint8_t* xframe_entry_of(xframe_s* x, uint32_t i) {
  return x->entries[i] ? reinterpret_cast<uint8_t*>(x) + x->entries[i] : nullptr;
}
inline void xframe_set_entry(xframe_s* x, uint32_t i, const uint8_t* at) {
  x->entries[i] = at ? (uint32_t)(at - reinterpret_cast<const uint8_t*>(x)) : 0;
}
inline uint8_t* xframe_xpc_for_index(xframe_s* x, int i) { return xframe_entry_of(x, (uint32_t)i); }
// The jump to the entry of the word of the guest PC in RSI through the
// entry table of the page being translated. RAX and RDX are clobbered.
void jit_jump_to_entry_of_pc(xframe_s* x);
inline uint8_t* xframe_mpc(xframe_s* x) { return x->mpc; }
inline MCM* xframe_mcm(xframe_s* x) { return x->mcm; }
inline uint8_t* xframe_ma(xframe_s* x) { return x->frame->ma; }
inline uint32_t xframe_machine64(xframe_s* x) { return x->machine64; }
inline uint32_t xframe_mode64(xframe_s* x) { return x->mode64; }
inline uint32_t xframe_modeLE(xframe_s* x) { return x->modeLE; }
inline sink_struct* xframe_sink(xframe_s* x) { return &x->sink; }
inline void xframe_emit1(xframe_s* x, uint8_t b) { sink_emit1(&x->sink, b); }
GenericMachine* xframe_machine(xframe_s* x);
int xframe_is_pturbo(xframe_s* x);
int xframe_is_mftb(xframe_s* x);
int xframe_is_debug(xframe_s* x);
int xframe_is_dynamic_debug(xframe_s* x);
int xframe_is_standalone(xframe_s* x);
uint64_t xframe_bias(xframe_s* x);
xframe_s* xframe_unbias(uint64_t offset);

// Page translation.
uint32_t get_ins(xframe_s* x, const uint8_t* host_address);
int is_basicblock_terminator(xframe_s* x, uint32_t word, uint32_t crack_id);
void jit_start_frame(xframe_s* x);
void jit_start_inst(xframe_s* x, uint32_t word, uint32_t crack_id, uint32_t check);
void jit_end_inst(xframe_s* x, uint32_t word);
void jit_end_frame(xframe_s* x);
// Whether word `i` of the page has code (else its entry leaves for the run
// loop, which gives it code with xframe_grow).
inline bool xframe_has_word(const xframe_s* x, uint32_t i) {
  return !x->untranslated ||
         x->entries[i] != (uint32_t)(x->untranslated - reinterpret_cast<const uint8_t*>(x));
}
// Gives word `i` of a page translated as its words are reached code, with
// the words it reaches; false when it cannot (another mode, no room).
bool xframe_grow(xframe_s* x, uint32_t i);
// Enters translated code at the word of pc; returns the budget left.
int32_t xframe_entry(xframe_s* x, ThreadState* T, uint64_t pc, uint32_t count, emat_s* data_emat,
                     uint8_t* bias, emat_s* fetch_emat);
// A direct jump (cc < 0: unconditional) to word `target` of this page.
void jit_jump_to_word(xframe_s* x, int cc, uint32_t target);
// Whether a direct jump to word `target` from the word being translated adds
// the target's own PC and budget step itself (RSI past the target, EDI one
// lower), the target's code starting after that step.
int jit_jump_takes_step(xframe_s* x, uint32_t target);
// The room before the code of loop head `target` (a word that a backward
// conditional branch of the page reaches, not observed): the address where
// its code begins, with `room` bytes free before it for code that falls into
// it, or nullptr when there is none or a branch claimed it already. Only
// code without relative references belongs there.
uint8_t* jit_claim_loop_room(xframe_s* x, uint32_t target, int64_t* room);
// Brings RSI and EDI up to the word being translated (its PC step and budget
// step included) when steady words before it, or the word itself, left
// them behind.
void jit_sync_pc(xframe_s* x);
// Code for a rarely taken path of the word being translated, placed after the
// page's last word: the 32-bit jump ending at `from` reaches it, body(x, arg)
// is emitted there, and a jump back to the current position follows.
void jit_cold_path(xframe_s* x, uint8_t* from, void (*body)(xframe_s*, uint32_t), uint32_t arg);
// The PC and budget steps (the word's own included) not yet in RSI and EDI:
// nonzero only in a steady word. A steady word that reads RSI adds 4 times
// this; one that leaves adds the steps first.
uint32_t jit_pending_steps(xframe_s* x);
// Adds n steps (taken back when n is negative) to RSI and EDI: for code
// placed elsewhere, such as a cold path that leaves or calls out for a
// steady word and takes its pending steps around that.
void jit_emit_steps(xframe_s* x, int32_t n);
// RAX forwarding between consecutive words: jit_set_GPR notes a store of RAX
// into GPR n's cell; when the word's code ends with it and the next word (one
// that nothing but its fall-through reaches directly) begins by loading the
// same cell into RAX, jit_get_GPR skips that load, and the word's entry from
// elsewhere loads RAX first.
void jit_note_rax_stored(xframe_s* x, int n);
bool jit_rax_forwarded(xframe_s* x, int n);
// Floating-point forwarding between consecutive words, in the same way: an
// inline floating-point word whose code ends with RDX holding the FPSCR it
// stored and XMM11 the value it stored into FPR n notes it; the next word
// (reached directly only by that fall-through) may ask at its start and take
// them instead of loading (jit_fp_forwarded gives n, or -1: nothing held).
// Its entry from elsewhere loads both first (jit_load_fp_forward), and every
// other path of the noting word that ends where the next word begins must
// leave them so too.
void jit_note_fp_stored(xframe_s* x, int n);
int jit_fp_forwarded(xframe_s* x);
void jit_load_fp_forward(xframe_s* x, int n);
// GPRs held in host registers across a loop (page_xlate.cpp), write-through:
// the host register (R12 to R14) that holds GPR n's value where the word
// being translated begins, or -1. Every write still goes to the cell; a
// translator that also made the register equal to the cell again after its
// last write of GPR n notes it (jit_note_gpr_synced), else the register is
// loaded from the cell after the word. A word that runs the interpreter's
// routine notes that (every register is loaded again after it).
inline int jit_gpr_host(xframe_s* x, int n) { return (unsigned)n < 32 ? x->loop_gpr_host[n] : -1; }
void jit_note_gpr_synced(xframe_s* x, int n);
void jit_note_interpreted(xframe_s* x);
// FPRs held the same way in XMM0 to XMM3 (the low doubleword): the XMM
// register that holds FPR n's value where the word being translated (or
// the cold path being emitted for it) begins, or -1; a translator that made
// it equal to the cell again after its last write of FPR n notes it
// (jit_note_fpr_synced), else it is loaded from the cell after the word.
// jit_reload_fprs loads every held FPR from its cell, after a call that
// may have written some (jit_callout keeps XMM0 to XMM3 as they were).
int jit_fpr_host(xframe_s* x, int n);
void jit_note_fpr_synced(xframe_s* x, int n);
void jit_reload_fprs(xframe_s* x);
// GPR n into host register r (w: 64 or 32 bits), from its loop register
// when it has one.
void jit_load_gpr(xframe_s* x, int r, int n, int w);
// After a store of all 64 bits of host register r into GPR n's cell: its
// loop register takes r too.
void jit_sync_gpr(xframe_s* x, int n, int r);
// GPR n's cell += imm (64 bits), on its loop register too when it has one.
void jit_add_gpr_imm(xframe_s* x, int n, int32_t imm);
// Whether the word being translated checked the budget for at least two words
// before it (its own and one more).
int jit_budget_checked(xframe_s* x);
// Set by a translator right after it stored CR field `field` from the host
// flags of a compare (field -1: the flags are not usable). `stores_at`, when
// given, is where the field's stores began (with XER's compare field when
// `fxcc`): code that only builds and stores the field from the flags, which
// the page translator may take back and leave to the branch after it.
void jit_note_crf_flags(xframe_s* x, int field, int is_signed, uint8_t* stores_at = nullptr,
                        bool fxcc = false);
// For the conditional branch being translated: the host condition code under
// which it is taken when it may jump on the flags of the compare before it
// (the page translator decides), else -2. The caller emits the jump next.
int jit_flags_condition(xframe_s* x, int BO, int BI);
// After jit_flags_condition gave a condition: the compare's CR field stores
// for the branch's taken or fall-through path, when the compare left them to
// the branch (else nothing), emitted first on that path while the flags
// still hold; the bytes emitted. Each path must have them once, and the
// branch's entry from elsewhere goes on where they end.
int jit_fused_field(xframe_s* x, bool taken);
// Where a path goes on after its field stores when the branch moved them
// (a taken path copied into a loop head's room).
void jit_note_fused_path(xframe_s* x, bool taken, uint8_t* after);

// Exits and simple emission routines.
void jit_exit_unknown(xframe_s* x, uint32_t crack_id, int32_t extra);
void jit_exit_mode(xframe_s* x);
void jit_exit_invalid(xframe_s* x);
void jit_load_barrier(xframe_s* x);
void jit_isync(xframe_s* x);
void jit_store_barrier(xframe_s* x);
void jit_count_event(xframe_s* x, int n);

// Guards (checks of machine state before an instruction).
void jit_check_priv(xframe_s* x);
void jit_check_not_le(xframe_s* x);
void jit_check_pcr(xframe_s* x, uint64_t bits);
void jit_check_fp(xframe_s* x, int flag);
// With the machine's turbo/fmadd setting off, a fused multiply-add leaves
// for the interpreter (WHY_FP) whatever the MSR holds: emits that exit and
// answers true; nothing and false while the setting is on.
bool jit_check_fmadd(xframe_s* x);
void jit_check_vmx(xframe_s* x, int flag);
void jit_check_vsx(xframe_s* x, int flag);
void jit_check_fp_vsx(xframe_s* x, int vsx, int flag);
void jit_check_vmx_vsx(xframe_s* x, int vmx, int flag);
void jit_check_exceptions_disabled(xframe_s* x);
void jit_clear_mxcsr_checked(xframe_s* x);
void jit_exit_on_fp_exception(xframe_s* x);
void add_vmx_exits(xframe_s* x);
void jit_exit_pa_pctrigger(xframe_s* x);
void jit_exit_ea_pctrigger(xframe_s* x, uint64_t ea, int always);
void jit_exit_msr_w_regtrigger(xframe_s* x);
bool tt_handle_pctriggers(xframe_s* x, uint32_t word, int i);
bool tt_has_pctriggers(MCM* mcm, uint64_t pa);
// Whether tt_has_pctriggers can say yes for any address.
bool tt_any_pctriggers(MCM* mcm);
int tt_has_memtriggers(MCM* mcm);
int tt_has_sctrigger(MCM* mcm);
// Queries on the memory triggers of the table the trigger-checking routines
// are generated for (remembered by tt_handle_memtriggers): live triggers of
// one kind, effective or real, on loads or on stores.
uint32_t tt_get_num_memtriggers(int effective, int is_read);
Memory_Trigger* tt_mtrig_iter(int effective, int is_read);
Memory_Trigger* tt_mtrig_next(Memory_Trigger* trigger, int effective, int is_read);
void tt_find_min_max_address(int effective, int is_read, uint64_t* min, uint64_t* max);
bool tt_is_multitrigger_simple(int effective, int is_read, uint64_t min, uint64_t max);
int tt_has_msr_w_regtrigger(GenericMachine* M);
void tt_regtrigger_xlate_flush(GenericMachine* M);
void jit_check_ultra(xframe_s* x);
void jit_check_hyper(xframe_s* x);

// The per-instruction debug call (machine settings turbo/debug and
// turbo/dynamic_debug): emitted in an instruction's prologue once its step
// is taken; and the end of the record the last call holds, whose line is
// printed when its instruction completed.
void jit_debug_call(xframe_s* x);
void turbo_debug_record_done(ThreadState* T, bool completed);

// Code-generation primitives.
void jit_get_GPR(xframe_s* x, int r, int n);
void jit_set_GPR(xframe_s* x, int n, int r);
void jit_get_LR(xframe_s* x, int r);
void jit_get_CTR(xframe_s* x, int r);
void jit_set_LR(xframe_s* x, int r);
void jit_set_CTR(xframe_s* x, int r);
void jit_get_FPR(xframe_s* x, int r, int n);
void jit_set_FPR(xframe_s* x, int n, int r, int fprf);
void set_fprf_from_xgpr(xframe_s* x, int n, int r);
void jit_get_PC(xframe_s* x, int r);
void jit_get_TOGO(xframe_s* x, int r);
void jit_get_zero(xframe_s* x, int r);
void jit_mov(xframe_s* x, int dst, int src);
void jit_get_simm16(xframe_s* x, int r, int32_t imm16);
void jit_get_simm32(xframe_s* x, int r, int32_t imm32);
void jit_get_uimm64(xframe_s* x, int r, uint64_t imm);
void jit_or_uimm16(xframe_s* x, int r, uint32_t imm16);
void jit_or_uimm32(xframe_s* x, int r, uint32_t imm32, int tmp);
void jit_add_simm32(xframe_s* x, int r, int32_t imm);
void jit_add_temps(xframe_s* x, int a, int b);
void jit_and_uimm64(xframe_s* x, int r, uint64_t imm);
void jit_extend_32_to_64(xframe_s* x, int r);
void jit_rotate_left_imm(xframe_s* x, int r, int n, int w);
void jit_set_crf_from_flags(xframe_s* x, int f, int is_signed, bool fxcc = false);
// CR field of CR bit `bit`'s field from the host flags of a compare, where
// the bit's value is known (`bit_set`), and XER's compare field too when
// `fxcc`: one load when the bit is 1, a load and a CMOV when it is 0.
void jit_set_crf_knowing_bit(xframe_s* x, int bit, bool bit_set, int is_signed, bool fxcc);
void jit_cmp(xframe_s* x, int f, int a, int b, int is_signed, int w);
int jit_bc(xframe_s* x, int BO, int BI, int r, int r2);
void jit_gotoi(xframe_s* x);
// The priority no-op or rs,rs,rs: a callout that sets the priority as the
// interpreter does, leaving on the twentieth successive low-priority request.
void jit_smt_priority(xframe_s* x, int rs);
// The idle halt of or 1,1,1: leaves translated code with the simulator-call
// code 126, which the run loop counts as the word executed.
void jit_support_halt(xframe_s* x);
void emit_exit_bit_accurate(xframe_s* x);
void jit_record_insn_type(xframe_s* x, int type);
// Turbo-performance records of a branch: its record before it decides, and
// the correction of a conditional branch's record on its taken path.
void jit_record_br(xframe_s* x, uint32_t word, bool conditional);
void jit_record_br_taken(xframe_s* x);
int xmm_reserve(void);
void xmm_reset(void);

// Guest memory access in translated code.
void jit_xlate_read(xframe_s* x, int n);
void jit_xlate_read_cacheless(xframe_s* x, int n);
void jit_xlate_write(xframe_s* x, int n);
void jit_xlate_write_as(xframe_s* x, int n, int kind);
void jit_xlate(xframe_s* x, int routine, int n, int kind);
void jit_xlate_written(xframe_s* x);
// For an access whose effective address (R9) the translator needs no more
// once the page is found: the look-up may consume R9; returns the register
// that holds the host address (R9 or R10).
int jit_xlate_consuming(xframe_s* x, int n, bool write);
// Whether accesses look their page up in the thread's cache of pages alone,
// with nothing else around it (not standalone, no trace records or counts,
// no turbo-performance records, no translation cache in XMM registers).
bool jit_ea_cache_plain(xframe_s* x, bool write);
// Base groups (page_xlate.cpp): loads, or stores, of a run of words through
// the same base register, whose page the group's leading access looks up
// once for the whole byte range [base + lo, base + lo + span) and keeps the
// base's host address in a host register. jit_base_group gives that
// register for the access of the word being translated (and fills `g`), or
// -1 where the access is in no group or its group's register was not set
// (the access then looks its page up as any other); the leading access
// notes that it set the register (jit_base_group_started).
struct base_group {
  bool leader;
  int32_t lo, span;
};
int jit_base_group(xframe_s* x, base_group* g);
void jit_base_group_started(xframe_s* x, int reg);
// An access of n + 1 bytes at (RA) + d through the group's register `reg`:
// the leading access sets it (to 0 when the group's range is not in one
// cached page), the others use it while it is not 0. The data move is
// emitted at [reg + d], and on a cold path where the register
// is 0 at [R10] after the access's own look-up (it is emitted twice, so it
// must not depend on what the translator knows at the time, such as the
// loop registers).
// `move` names the move for jit_group_move (xlate_mem.cpp), which emits it at
// [base + disp].
void jit_access_in_group(xframe_s* x, int reg, const base_group& g, int ra, int32_t d, int n,
                         bool write, uint32_t move);
void jit_group_move(xframe_s* x, uint32_t move, int base, int32_t disp);
// A cold path whose body is any function (see jit_cold_path).
void jit_cold_path_with(xframe_s* x, uint8_t* from, std::function<void(xframe_s*)> body);
// R9's page looked up in that cache for reading or writing, as those
// accesses look it up (a hit leaves the host address in R10): returns the
// jump a miss takes.
uint8_t* jit_ea_cache_probe(xframe_s* x, bool write);
void jit_trace_mem(xframe_s* x, int kind);
// The trace records of the access (trace_hooks.cpp).
void jit_trace_mem_records(xframe_s* x, int kind);
void jit_check_xlate_cache(sink_struct* s, int xr, int yr, int single);
void jit_update_xlate_cache(sink_struct* s, int xr, int single);
// A load into (or store from) host register r of `size` bytes at
// [base + disp] in the guest's byte order (reversed: the other one),
// sign-extended when algebraic.
void jit_mem_move_at(xframe_s* x, int r, int base, int32_t disp, int size, bool store,
                     bool algebraic, bool reversed);
void jit_get_umem8(xframe_s* x, int dst, int base);
void jit_get_umem16(xframe_s* x, int dst, int base);
void jit_get_smem16(xframe_s* x, int dst, int base);
void jit_get_umem32(xframe_s* x, int dst, int base);
void jit_get_smem32(xframe_s* x, int dst, int base);
void jit_get_umem64(xframe_s* x, int dst, int base);
void jit_put_umem8(xframe_s* x, int src, int base);
void jit_put_umem16(xframe_s* x, int src, int base);
void jit_put_umem32(xframe_s* x, int src, int base);
void jit_put_umem64(xframe_s* x, int src, int base);
void jit_get_umem16_bswap(xframe_s* x, int dst, int base);
void jit_get_umem32_bswap(xframe_s* x, int dst, int base);
void jit_get_umem64_bswap(xframe_s* x, int dst, int base);
void jit_put_umem16_bswap(xframe_s* x, int src, int base);
void jit_put_umem32_bswap(xframe_s* x, int src, int base);
void jit_put_umem64_bswap(xframe_s* x, int src, int base);
// A call of a simulator function fn(T, r9, r10, r11) from translated code; its
// result lands in host register `result` (nothing moved when negative).
void jit_callout(sink_struct* s, int result, const void* function);
void emit_load_xlate_regs(sink_struct* s);
extern uint32_t xlate_cache_enable[3];
extern uint32_t gAxCache[9];

// Start-up area, routine tables and the common exit.
constexpr int JIT_ROUTINES = 176;
extern uint8_t* jit_readers[JIT_ROUTINES];
extern uint8_t* jit_simple_writers[JIT_ROUTINES];
extern uint8_t* jit_complex_writers[JIT_ROUTINES];
extern uint8_t* jit_pturbo_writers[JIT_ROUTINES];
extern uint8_t* jit_fetchers[JIT_ROUTINES];
extern uint8_t* jit_lsw_routines[4096];
extern uint8_t* jit_lsd_routines[4096];
extern uint8_t* jit_stsw_routines[4096];
extern uint8_t* jit_stsd_routines[4096];
// The table of the string-move family (load or store, unit 4 or 8 bytes),
// generated on the first call.
uint8_t** jit_string_routines(bool load, int unit);
extern uint8_t* exit_common;
extern uint8_t* exit_ea_memtrigger;
extern uint8_t* exit_pa_memtrigger;
extern uint8_t* exit_daw;
extern uint8_t* exit_xlate_miss;
extern uint32_t turbo_host_has_SSSE3, turbo_host_has_popcnt, turbo_host_has_SSE41,
    turbo_host_has_BMI1, turbo_host_has_BMI2, turbo_host_has_MOVBE;
extern uint32_t daw_set;
extern uint64_t daw_dawr, daw_dawrx;
int jit_init(int machine64, int first_group = -1);
// Makes the shared routines (jit_init) once, on the first translation or TURBO run: the
// interpreting modes never need them.
void jit_ready(void);
// Every group of routines (all SF, LE and debug settings) of one kind.
void gen_xlate_routines(sink_struct* s, int wide, int triggers, int daw);
// The routines of one SF, LE and debug setting.
void gen_xlate_group(sink_struct* s, int wide, int triggers, int daw, int debug, int SF, int LE);
// Makes the routines of a thread state in the start-up area at their first
// use (every routine-table entry of that SF, LE and debug setting); the
// turbo_update_* pickers call it before they read the tables.
void jit_routine_group_ready(int debug, int SF, int LE);
// The shared routines and the group of the thread's present MSR and
// debugging setting (the first TURBO run makes both in one go).
void turbo_routines_ready(ThreadState* T);
// r = the index of r9's slot in turbo.ea_read / ea_write, as the scale
// (returned, 3 or 0) under which it addresses the 8-byte entries of an array:
// the slot number (BMI1's BEXTR, controlled by ebp) or the slot number
// times 8.
int emit_ea_cache_index(sink_struct* s, int r);
// Translated code keeps this in ebp for the BEXTR above: start bit 12, 8 bits.
constexpr uint32_t TURBO_EA_INDEX_CONTROL = 8 << 8 | 12;
void emit_ea_index_control(sink_struct* s);
void emit_ea_cache_fill(sink_struct* s, bool write);
void emit_xlate_routine(sink_struct* s, int mode, int slot, int wide, int SF, int debug,
                        int triggers, int daw);
void emit_memtrigger_checks(sink_struct* s, int ea, int SF, int reason);
void emit_memtrigger_range(sink_struct* s, int SF, int ea, uint64_t low, uint64_t high);
uint64_t jit_do_complex_writer(ThreadState* T, uint64_t ea, uint64_t host, uint64_t entry);
uint64_t jit_do_pturbo_return(ThreadState* T);
void tt_handle_memtriggers(MCM* mcm, uint32_t daw);
void handle_daw(int triggers, int daw);
uint32_t turbo_update_daw(ThreadState* T, bool memtriggers);

// Generated code reads misses as faults unless this build emits explicit checks.
extern const bool turbo_explicit_checks;

// Code areas: the arena of xframes and the start-up and trigger areas. Code is
// written while writable and made read-execute before it runs.
void* code_area_new(const char* name, uint64_t size);
// An inaccessible area, made writable and executable piece by piece, with
// no large pages asked for: its pieces are written at different times.
void* code_area_reserve(const char* name, uint64_t size);
// Backs the first size bytes of a writable code area with memory at once.
void code_area_prefault(void* start, uint64_t size);
void code_area_writable(void* area, uint64_t size);
void code_area_executable(void* area, uint64_t size);
xframe_s* code_arena_alloc(void);
// Backs an xframe's code area with memory up to `upto` at least, in steps,
// before translation writes there: a fresh xframe has the record and the
// code of a page of few words backed, and translation asks for more as its
// code grows (xframe_code_ahead), so that few pages are backed that the
// translation never writes (each takes a fresh page from the host).
void code_arena_populate(xframe_s* x, const uint8_t* upto);
constexpr int64_t XFRAME_POPULATE_AHEAD = 4 << 10;
inline void xframe_code_ahead(xframe_s* x) {
  if (x->sink.xpc + XFRAME_POPULATE_AHEAD > x->populated)
    code_arena_populate(x, x->sink.xpc + XFRAME_POPULATE_AHEAD);
}
// Makes an xframe's code read-execute; its record's pages stay writable.
// An xframe whose words get code as they are reached (x->untranslated)
// keeps the part past the page holding its last byte of code writable (not
// executable): each part appended later (xframe_grow) begins on the next page
// boundary there (code_arena_tail), and code_arena_seal makes only its pages
// read-execute, one change of protection per part instead of two over the
// whole area (each costs a system call, dear on virtual machines). Once its
// code takes a quarter of the area, a part goes on in the page of the code
// before it instead, which is made writable (not executable) meanwhile: a
// page of many small parts then loses at most that quarter to padding.
void code_arena_executable(xframe_s* x);
// Readies a growing xframe for a new part: returns where the part's pages
// begin, the sink moved to the first page past the code or that page made
// writable; null (nothing changed) when no room is left.
uint8_t* code_arena_tail(xframe_s* x);
// Makes the pages from `start` (code_arena_tail's) to the end of the sink's
// page read-execute.
void code_arena_seal(xframe_s* x, uint8_t* start);
void code_arena_free(xframe_s* x);
bool code_address_is_ours(uintptr_t ip);
// code_arena_bulk_begin and code_arena_bulk_end: memory/frames.h.
// Counts translated code running on any host thread; xframes dropped while
// code runs are unmapped when it has left.
void turbo_code_enter(void);
void turbo_code_leave(void);

// The machine of a chip module, and the frame of an EMAT page entry or host address.
GenericMachine* mcm_machine(MCM* mcm);
int turbo_standalone(GenericMachine* M);
frame_s* frame_of_entry(uint64_t entry);
frame_s* frame_of_host_address(MCM* mcm, uint8_t* ma);

// --- dispatch and the plug-in point for instruction translators --------------------------

// The word a translator translates; it reads the word's fields through the
// instruction table's accessors (fields, selectors).
struct jit_operands {
  uint32_t word;
  uint32_t crack_id;
  uint32_t index;  // word index in the page
};

// The word's operand fields as record I of the instruction table describes
// them: fields<II_addi>(op).si(). A translator that serves several records
// names them all after I; they share I's operand kind, so one view reads each
// of their words, and a field the kind lacks does not compile.
template <int I, int... Same>
constexpr OperandsOf<I> fields(const jit_operands& op) {
  static_assert(((instr_operand_records[Same].kind == instr_operand_records[I].kind) && ...),
                "the records a translator serves share one operand kind");
  return {op.word};
}
// The bits that tell the records apart (Rc, AA, LK, OE, the extended opcode).
constexpr Selectors selectors(const jit_operands& op) { return {op.word}; }
// The SPR number and the general register of mfspr (RT) or mtspr (RS).
constexpr uint32_t spr_of(const jit_operands& op, bool to_spr) {
  return to_spr ? fields<II_mtspr>(op).spr() : fields<II_mfspr>(op).spr();
}
constexpr int spr_move_gpr(const jit_operands& op, bool to_spr) {
  return (int)(to_spr ? fields<II_mtspr>(op).rs() : fields<II_mfspr>(op).rt());
}

// A translator emits the code of one guest instruction; false declines the
// word, which then takes the fall-back path.
typedef bool (*jit_translator)(xframe_s* x, const jit_operands& op);
// Registers the translator of a crack id (part of the dispatch table).
void jit_register_translator(uint32_t crack_id, jit_translator fn);
jit_translator jit_translator_of(uint32_t crack_id);
// Marks the named words steady where `test` holds for the word: their code
// (unless the translator declines) never leaves translated code, calls out,
// or reads the PC (RSI) or the budget (EDI) but as jit_pending_steps allows
// for (a cold path that leaves or calls out adds the pending steps first),
// so those may lag behind it.
// Registering a translator again clears the mark.
typedef bool (*jit_steady_test)(uint32_t word);
void jit_register_steady(const char* names, jit_steady_test test);
bool jit_word_is_steady(uint32_t word, uint32_t crack_id);
// Whether the dispatch guards the word with the floating-point check
// (jit_check_fp with flag 1) before its translator.
bool jit_word_fp_guarded(uint32_t crack_id);
// While a page is translated: true when the floating-point check of the
// word being translated is known to hold where it is reached by falling
// through (an earlier guarded word fell through to it past steady words
// only); its entry from elsewhere makes the check in its pad.
bool jit_fp_guard_held(xframe_s* x);
// The word being translated made the floating-point check alone from
// `from` to `to`: a direct branch made where the check holds goes past it.
void jit_note_fp_check(xframe_s* x, uint8_t* from, uint8_t* to);
// Whether a floating-point word is steady (as jit_word_is_steady says) when
// its floating-point check is held: its translator takes pending steps on
// every path that leaves or calls out.
bool jit_fp_word_is_steady(uint32_t word, uint32_t crack_id);
// The instruction translators of each family, registered when the dispatch table is built.
void jit_register_fixed_point_translators(void);
void jit_register_branch_translators(void);
void jit_register_load_store_translators(void);
void jit_register_system_translators(void);
// mtxer (to_spr) and mfxer.
bool jit_xer_move(xframe_s* x, const jit_operands& op, bool to_spr);
// mtspr (to_spr) and mfspr of a plain SPR of the thread as a load or store of
// its cell; false leaves the move to the interpreter's routine.
bool jit_direct_spr_move(xframe_s* x, const jit_operands& op, uint32_t spr, bool to_spr);
void jit_register_fp_translators(void);
void jit_register_vsx_translators(void);
void jit_register_vmx_translators(void);
// R9 := the effective address (RA|0) + RB, or (RA|0) + d.
void jit_index_address(xframe_s* x, uint32_t ra, uint32_t rb);
void jit_displacement_address(xframe_s* x, uint32_t ra, int32_t d);
// The same from the word of an indexed load, store or cache operation (RA and
// RB where dcbz has them) or a displacement one (RA and D where lfd has them).
inline void jit_effective_address(xframe_s* x, const jit_operands& op, bool indexed) {
  if (indexed)
    jit_index_address(x, fields<II_dcbz>(op).ra(), fields<II_dcbz>(op).rb());
  else
    jit_displacement_address(x, fields<II_lfd>(op).ra(), fields<II_lfd>(op).d());
}
// Registers fn for every crack id named in the space-separated list.
void jit_register_named(const char* names, jit_translator fn);
// Registers fn for one name and for its record form ("name."), where that
// has a crack id of its own.
void jit_register_with_record_form(const char* name, jit_translator fn);
// Emits the code of word i for its crack id: a translator, a special case, or
// the fall-back path that runs the interpreter's routine from translated code.
void jit_dispatch(xframe_s* x, uint32_t word, uint32_t crack_id, uint32_t i);
void jit_fallback(xframe_s* x, uint32_t word, uint32_t crack_id, uint32_t i);

// What a callout that runs a word with the interpreter's routine tells translated code.
enum fallback_result : uint64_t {
  FB_CONTINUE = 0,  // the instruction completed; the next word follows
  FB_LEAVE = 1,     // completed (or stopped); leave with turbo.reason for the run loop
  FB_BRANCH = 2,    // completed; continue at turbo.guest_pc through the fetch routine
  FB_REWIND = 3,    // not executed: the interpreter runs it
  FB_RELOAD = 4,    // completed in a new MSR or translation state: reload the
                    // translation registers, continue at turbo.guest_pc
};
// The call of word i of the page through `function` (T, InstrInfo, the word
// with the budget left in its upper half, the word's real address), which
// answers a fallback_result; FB_REWIND leaves through `rewind_stub`.
void jit_interpreted_call(xframe_s* x, uint32_t word, uint32_t i, const void* function,
                          uint8_t* rewind_stub);
// The body of such a callout: the word run by the interpreter's routine
// (`pack`: with XER and CR packed around it).
uint64_t turbo_run_interpreted(ThreadState* T, uint64_t info, uint64_t word_and_budget, uint64_t pa,
                               bool pack);
// The same for a word whose routine neither reads nor writes XER, CR or
// guest memory (the system words: sc, MSR writes, interrupt returns, SLB and
// TLB management), called only while no trigger on CR or XER
// and no per-instruction listener is set (see system_word_is_plain).
uint64_t turbo_run_system_word(ThreadState* T, uint64_t info, uint64_t word_and_budget,
                               uint64_t pa);

// Puts the time of the current pass's words before the one being run in
// place (`ahead` of them) on the clock, where nothing else falls due first,
// so that a system call or support call served in place reads the time the
// interpreter would show; the pass's end charges only the rest.
void turbo_charge_words_ahead(ThreadState* T, uint64_t ahead);

// Counters of the run loop (printed by the statistics).
extern uint32_t turbo_exit_counts[WHY_COUNT], turbo_exit_counts_reported[WHY_COUNT];
extern uint32_t turbo_unknown_counts[CRACK_ID_COUNT], turbo_unknown_counts_reported[CRACK_ID_COUNT];
extern uint32_t turbo_mfspr_counts[1024], turbo_mfspr_counts_reported[1024];
extern uint32_t turbo_mtspr_counts[1024], turbo_mtspr_counts_reported[1024];
extern uint64_t xframe_new_count, xframe_free_xflush_count, xframe_free_tlbie_count,
    xframe_failed_count;
extern uint64_t xframe_grow_count;  // parts added to pages translated as reached
void turbo_count_exit(uint32_t reason);

// Observation of translated instructions (profile, instruction mix, trace
// records), emitted in each instruction's prologue, and the bookkeeping
// around one entry into translated code.
void jit_observe_inst(xframe_s* x, uint32_t word, uint32_t id);
// Whether jit_observe_inst writes code for the words of this xframe.
bool jit_observes_words(xframe_s* x);
void turbo_observe_enter(ThreadState* T, uint64_t budget);
void turbo_observe_leave(ThreadState* T, uint64_t executed);
// The branch record of a branch site, emitted before the branch decides.
// Its target: `value` from the address after the branch (relative), `value`
// itself (absolute), or LR or CTR with the low two bits cleared.
enum jit_branch_target { BRANCH_RELATIVE, BRANCH_ABSOLUTE, BRANCH_TO_LR, BRANCH_TO_CTR };
void jit_trace_branch(xframe_s* x, uint32_t word, jit_branch_target how, int64_t value,
                      bool unconditional);
// Whether the instruction that translated code started last went back to
// the interpreter. The prologue notes the instruction's address in
// turbo.counted_pc; its data-access site marks the low two bits (1 a load
// counted, 2 a store) so that the counts it made can be taken back too.
inline bool turbo_handed_back(const thread_turbo& t) {
  return t.counted_pc != ~0ull && (t.counted_pc & ~3ull) == t.guest_pc;
}
void trc_install_hooks(void);

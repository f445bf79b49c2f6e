// Page translation: the 1024 words of one guest page become one xframe, with
// an entry address per word, the frame prologue and the exit stubs.

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "exec/exec.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "memory/emat.h"
#include "processor/mcm.h"
#include "turbo/turbo_internal.h"

thread_local exit_stubs xstubs;
uint8_t* exit_larx;

uint64_t xframe_new_count, xframe_free_xflush_count, xframe_free_tlbie_count, xframe_failed_count;
uint64_t xframe_grow_count;

extern "C" int turbo_enter(ThreadState* T, uint8_t* entry, uint32_t count, emat_s* data_emat,
                           uint8_t* bias, emat_s* fetch_emat, uint8_t* prologue);

namespace {

// The planning passes and other steps that xframe_new makes once per page
// (or per counted loop) are part of it: no function of their own.
#define PAGE_STEP inline __attribute__((always_inline))

thread_local fixup32_s* pending_fixups;
thread_local fixup32_s* free_fixups;
thread_local uint32_t translating_word;
thread_local uint32_t word_check = ~0u;  // the budget check before the word being translated

// Steady words (jit_word_is_steady) leave the PC (RSI) and the budget (EDI)
// behind: `lag` words' steps are still to be added. The next word that needs
// them adds them all with its own; a budget check compares with the lag
// allowed for, and its exit adds them first. A word that can be entered
// with steps pending gets a pad, reached through its entry, that takes them
// back from the exact state the entry brings; words that direct branches of
// the page reach add the steps before their entry instead, so loops do not
// pass a pad.
constexpr uint32_t MAX_LAG = 30;  // 4 * (MAX_LAG + 1) fits a signed byte
thread_local uint32_t lag;
thread_local bool lag_allowed;

// Places in the code of the page being translated, one per word: 32-bit
// offsets from the xframe (0: none), half the memory of pointers. The
// vectors live as long as the host thread and are filled again for each
// page, so fewer pages of them are touched.
class code_marks {
 public:
  void reset(size_t n, const xframe_s* x) {
    offsets_.assign(n, 0);
    base_ = reinterpret_cast<uint8_t*>(const_cast<xframe_s*>(x));
  }
  size_t size() const { return offsets_.size(); }
  uint8_t* operator[](size_t i) const { return offsets_[i] ? base_ + offsets_[i] : nullptr; }
  void set(size_t i, const uint8_t* at) { offsets_[i] = at ? (uint32_t)(at - base_) : 0; }

 private:
  std::vector<uint32_t> offsets_;
  uint8_t* base_ = nullptr;
};

// The floating-point check (MSR[FP], HFSCR outside hypervisor state) holds
// after a guarded word that falls through, and no steady word changes what
// it tests: a guarded word reached only that way, not a branch target,
// skips it in line. Every word from the checked one on (`fp_guard_at`)
// makes the check in its pad, so that an entry from elsewhere anywhere
// between finds it made; its failure leaves at that word, which the
// interpreter then runs as it stands. A direct branch made where the check
// holds goes past the check of a guarded target (`fp_check_from` to
// `fp_check_to`, the check alone). Which words the check holds at
// (`fp_guard_at`) and which pads make it (`fp_pad_check`) are in the page's
// facts (page_facts).
thread_local bool fp_guard_held;
thread_local code_marks fp_check_from, fp_check_to;

// Code placed after the page's last word, reached by the 32-bit jump that
// ends just before `from` (or, for a pad, through the word's entry), and
// going back to `resume` unless it leaves. A word's pad, the most common
// of them, has no body: it takes back `pad_steps` (after the floating-point
// check when `pad_fp_check`).
struct cold_path {
  uint8_t* from;
  uint8_t* resume;
  std::function<void(xframe_s*)> body;
  int32_t pad_word = -1;  // the word whose entry the pad becomes
  uint32_t pad_steps = 0;
  bool pad_fp_check = false;
};
// The page's cold paths in the order made, 24 bytes each: their bodies are
// kept apart, so that the pads (most of them, often one for nearly every
// word) take no room for one. The two next most common kinds, a
// translator's path (jit_cold_path) and a loop word's entry (push_loop_entry),
// have plain records of their own instead of a function object each.
class cold_path_list {
 public:
  enum kind_e : uint8_t { PAD, PAD_FP_CHECK, FUNCTION, TRANSLATOR, LOOP_ENTRY, GROUP_ENTRY };
  using translator_body = void (*)(xframe_s*, uint32_t);
  // A translator's path is translators_[pad_steps](x, body) with the FPRs
  // of loop pad_word seen in registers (translators have a handful of such
  // bodies); a loop entry loads the registers of loop `body`, then goes on to
  // the entry of word pad_word as it stood.
  struct path {
    uint8_t* from;
    uint8_t* resume;
    int32_t body;      // index in bodies_, a translator's argument, a loop
    int16_t pad_word;  // the word whose entry the path becomes, or -1
    uint8_t pad_steps;
    kind_e kind;
  };
  void push_back(cold_path&& c) {
    int32_t body = -1;
    kind_e kind = c.pad_fp_check ? PAD_FP_CHECK : PAD;
    if (c.body) {
      body = (int32_t)bodies_.size();
      bodies_.push_back(std::move(c.body));
      kind = FUNCTION;
    }
    paths_.push_back({c.from, c.resume, body, (int16_t)c.pad_word, (uint8_t)c.pad_steps, kind});
  }
  // False when there is no room for another translator's body.
  bool push_translator(uint8_t* from, uint8_t* resume, translator_body f, uint32_t arg,
                       int fp_loop) {
    size_t k = 0;
    while (k < translator_count_ && translators_[k] != f) k++;
    if (k == translator_count_) {
      if (k == translators_.size()) return false;
      translators_[translator_count_++] = f;
    }
    paths_.push_back({from, resume, (int32_t)arg, (int16_t)fp_loop, (uint8_t)k, TRANSLATOR});
    return true;
  }
  void push_loop_entry(uint32_t word, int loop) {
    paths_.push_back({nullptr, nullptr, loop, (int16_t)word, 0, LOOP_ENTRY});
  }
  // Word `word`'s entry from elsewhere clears the registers of base groups
  // `live` (bits over loop_host), then goes on to the entry as it stood.
  void push_group_entry(uint32_t word, uint8_t live) {
    paths_.push_back({nullptr, nullptr, live, (int16_t)word, 0, GROUP_ENTRY});
  }
  size_t size() const { return paths_.size(); }
  path at(size_t k) const { return paths_[k]; }
  void run_body(int32_t body, xframe_s* x) const { bodies_[(size_t)body](x); }
  translator_body translator(uint8_t k) const { return translators_[k]; }
  void clear() {
    paths_.clear();
    bodies_.clear();
  }

 private:
  std::vector<path> paths_;
  std::vector<std::function<void(xframe_s*)>> bodies_;
  std::array<translator_body, 16> translators_{};
  size_t translator_count_ = 0;
};
static_assert(sizeof(cold_path_list::path) == 24);
static_assert(MAX_LAG <= 0xFF && XFRAME_WORDS <= 0x7FFF, "pads fit their fields");
thread_local cold_path_list cold_paths;

// A compare (or record form) whose CR field the next word, a conditional
// branch, tests: the branch jumps on the compare's host flags. The budget
// check of the branch moves before the compare, and the branch's entry from
// elsewhere becomes a cold path that sets the flags from the CR bit.
// The compare's stores of the field move onto the branch's two paths, where
// the tested bit is known and the field takes fewer instructions to build;
// the branch's entry from elsewhere then goes past them on either path.
struct flags_note {
  uint8_t* after = nullptr;  // where the code stood after the field was set
  int field = -1;
  bool is_signed = false;
  uint8_t* stores_at = nullptr;  // where the field's stores began (nullptr: not movable)
  bool fxcc = false;             // they store XER's compare field too
};
thread_local flags_note noted;
struct fusion_state {
  bool hoisted = false;  // the next word's budget check was emitted before this word
  bool ready = false;    // the next word may take the host flags
  int field = -1;
  bool is_signed = false;
  uint32_t lag = 0;              // pending steps at the branch's entry
  uint8_t* branch_at = nullptr;  // where the branch's jump on the flags begins
  int bit = -1;                  // the CR bit it tests
  int cc = -1;                   // the host condition under which it is taken
  bool branch_if_set = false;    // it is taken when the bit is 1
  // The field's stores moved onto the branch's paths (stores_moved): where
  // each path goes on after them, the branch's entry from elsewhere going
  // there after setting the flags from the bit.
  bool stores_moved = false;
  bool fxcc = false;
  uint8_t* taken_after = nullptr;
  uint8_t* fall_after = nullptr;
};
thread_local fusion_state fusion;
thread_local bool fused_branch;  // the word being translated is a branch fused with its compare
// The page being translated compares all its words with those translated
// once per code epoch, on entry (and after a word the interpreter ran in
// place), instead of each word before it runs: its words need no check of
// their own. What enters it from another page compares the thread's epoch
// with the page's verified one first: the fetch routines in line, going to
// the page's gate (xframe_s::gate) when the epoch is later, and the run loop
// through the gate. The gate compares the page, then goes on to the word's
// own entry (its code, or the pad that takes back the steps pending there)
// through the entry table. Branches within the page need no comparison (the
// page was compared in the thread's epoch when its code was entered, and a
// word that takes a new epoch compares it again): the direct ones go to the
// code (`bodies`), those to LR or CTR to the entry.
thread_local bool whole_page_check;
thread_local code_marks bodies;
// Branch targets that are not steady take their own step in the jumps that
// reach them: the fall-through adds it with the steps pending before, the
// page's direct branches with their own steps (jumping past it to
// `after_step`), and the word's entry from elsewhere through a cold path that
// adds it. Planned before the page is translated, so that forward branches
// know. A target with a budget check of its own keeps the step at its start.
// Which words fold their step is in the page's facts (`folds`).
thread_local code_marks after_step;
// Loop heads (targets of a backward conditional branch of the page) get room
// before their code for the taken path of one such branch: the CR field of
// the compare before it, its CFAR and step adjustments, placed so that they
// end where the head's code begins. The branch then jumps straight there
// instead of over a path that ends in a jump back. The fall-through from the
// word before jumps over the room.
constexpr int64_t LOOP_ROOM = 64;
thread_local code_marks loop_room;  // the head's code, while the room is free
// The room, int3 until a branch claims it: in one store where the sink has
// room, byte by byte near its end (so that a full sink is noted the same way).
PAGE_STEP void emit_loop_room(sink_struct* s) {
  if (s->left < LOOP_ROOM) {
    for (int64_t n = 0; n < LOOP_ROOM; n++) sink_emit1(s, 0xCC);
    return;
  }
  memset(s->xpc, 0xCC, LOOP_ROOM);
  s->xpc += LOOP_ROOM;
  s->left -= LOOP_ROOM;
}
// Counted loops (a bdnz back to a head whose words up to it are straight
// register and memory words that leave CTR alone, with no budget check
// and no branch from elsewhere into them, CTR set from an immediate just
// before the loop) get a second copy without the budget check at the bdnz.
// The fall-through into the head goes to the copy when CTR holds that
// immediate and the budget covers every pass (each of the loop's words) and
// the words after the loop up to the next check, so the loop leaves at the
// same stop point, instruction count and event as the checked one would;
// it runs the checked code when not. The copy follows the bdnz's code, with
// room for its own taken path before its head.
constexpr uint32_t MAX_COUNTED_PASSES = 0x7FFF;
constexpr uint32_t MAX_COUNTED_INTERVAL = 1u << 16;
// The plan is in the page's facts (`counted_end`, `counted_head`,
// `counted_passes`).
thread_local code_marks counted_entry;  // per head: the jump to the copy
thread_local bool step_taken;           // the word being translated had its step added before it
// RAX forwarding: where the last store of RAX into a GPR cell ended, and
// which cell; the cell whose value RAX holds where the word being translated
// begins its own code (`fwd_at`), and whether its translator used that.
thread_local uint8_t* rax_stored_at;
thread_local int rax_stored_gpr = -1;
thread_local int fwd_gpr = -1;
thread_local uint8_t* fwd_at;
thread_local bool fwd_used;
// Floating-point forwarding: where an inline floating-point word's code
// ended with RDX holding the FPSCR it stored and XMM11 the FPR it stored
// (which one), and the same where the word being translated begins.
thread_local uint8_t* fp_stored_at;
thread_local int fp_stored_fpr = -1;
thread_local int fwd_fpr = -1;
thread_local uint8_t* fwd_fp_at;
thread_local bool fwd_fp_used;

uint64_t code_epochs;  // the last code epoch handed out

// GPRs held in host registers across a loop, write-through: within the
// words of a loop (a backward conditional branch of the page and the words
// from its target to it, not overlapping another such loop), up to three of
// the GPRs its words name most (fewer in long loops: MAX_LONG_LOOP_WORDS)
// live in R12 to R14 as well as in their cells.
// Every write still goes to the cell, so the cells are exact at every exit,
// fault and callout; reads may come from the register. The registers are
// loaded where the word before the loop falls into it, on every entry of a
// loop word from elsewhere (its entry's cold path, and direct branches of
// the page from outside the loop through a stub), and after any loop word
// that may have written a held GPR's cell without the register (or that ran
// the interpreter). R12 to R14 survive callouts (the C ABI saves them) and
// translated code uses them for nothing else.
// FPRs are held the same way, up to four per loop in XMM0 to XMM3 (their
// low doublewords), which translated code uses for nothing else (the
// translation cache in XMM registers, which would, leaves loops without
// them). The C ABI saves no XMM register: jit_callout keeps XMM0 to XMM3
// around every call, and a call that may write an FPR's cell is followed by
// loads of the registers (the helper's paths, the interpreter's routine).
constexpr int LOOP_REGS = 3;
constexpr int loop_host[LOOP_REGS] = {R12, R13, R14};
constexpr int FP_LOOP_REGS = 4;
constexpr int fp_loop_host[FP_LOOP_REGS] = {0, 1, 2, 3};
constexpr uint32_t MAX_LOOP_WORDS = 128;
// Longer loops (up to MAX_LONG_LOOP_WORDS) hold only the GPR their words
// name most, and only when they name it often: their loads and stores tend
// to run through many base registers, whose groups then keep the other
// two registers (a table cipher's round: its table's base in a register,
// its key and stack accesses in groups).
constexpr uint32_t MAX_LONG_LOOP_WORDS = 256;
constexpr int LONG_LOOP_REGS = 1;
constexpr uint32_t LONG_LOOP_LEAST = 8;
// Outside loops (plan_reg_loops' blocks): how many GPRs a block holds, and
// how often its words must name one (count_gpr_uses) to be held.
constexpr int BLOCK_REGS = 3;
constexpr uint32_t BLOCK_LEAST = 4;
struct reg_loop {
  uint32_t first, last;
  int gpr[LOOP_REGS];     // -1: unused
  int fpr[FP_LOOP_REGS];  // -1: unused
};
thread_local std::vector<reg_loop> reg_loops;
thread_local int cur_loop = -1;      // the loop of the word being translated
thread_local int fp_loop = -1;       // the loop whose FPRs the code being emitted sees in registers
thread_local uint32_t gprs_synced;   // GPRs whose register the word made its cell again
thread_local uint32_t fprs_synced;   // the same for FPRs
thread_local bool word_interpreted;  // the word runs the interpreter's routine
// The base groups whose leading word set their host register (bits over
// loop_host), and whether groups are off (in the copy of a counted loop).
thread_local uint8_t group_live;
thread_local bool groups_off;

// The page's words and crack ids, read once per page: the planning passes
// and the translation loop look at each word several times. Whether a word
// leaves for an external decoder, and whether a PC trigger is set on it,
// likewise (neither changes while the page is translated).
// They live on the heap, made at a thread's first translation: as
// thread-local arrays they were 11 KB of every thread's static block, which
// the loader clears at start-up in every mode, translating or not.
struct page_facts {
  uint32_t words[XFRAME_WORDS];
  uint32_t ids[XFRAME_WORDS];
  bool external[XFRAME_WORDS];
  bool pctriggers[XFRAME_WORDS];
  bool steady[XFRAME_WORDS];  // jit_word_is_steady
  // The words translated now (a page translated as it is reached gets code
  // in parts), and the first word of each run of them, entered from
  // elsewhere as the page's first word is.
  bool wanted[XFRAME_WORDS];
  bool starts[XFRAME_WORDS];
  // The floating-point check: whether the word is guarded, whether the
  // check holds where it begins, and whether a later word relies on its pad
  // making it.
  bool guarded[XFRAME_WORDS];
  bool fp_guard_at[XFRAME_WORDS];
  bool fp_pad_check[XFRAME_WORDS];
  // The plan of the page, one entry per word, made before its words are
  // translated (plain arrays: the planning passes and the translation loop
  // read them for every word).
  int16_t target_of[XFRAME_WORDS];        // the word a direct branch goes to, in the page, or -1
  bool targets[XFRAME_WORDS];             // a direct branch of the page goes there
  bool heads[XFRAME_WORDS];               // a loop head (loop_heads)
  bool folds[XFRAME_WORDS];               // the jumps to the word take its step
  bool covered[XFRAME_WORDS];             // a forward branch that needs no check of its own
  bool unfit[XFRAME_WORDS];               // no register loop may hold the word
  uint32_t checks[XFRAME_WORDS];          // the budget check before the word (~0u: none)
  int16_t loop_of[XFRAME_WORDS];          // the word's register loop (index), or -1
  int16_t counted_end[XFRAME_WORDS];      // per head: its bdnz, or -1
  int16_t counted_head[XFRAME_WORDS];     // per bdnz: its head, or -1
  uint16_t counted_passes[XFRAME_WORDS];  // per head: the CTR it expects
  // Base groups (plan_base_groups): the group of the word's access, as its
  // leading word's index, or -1; per leading word, the byte range of the
  // group's accesses from the base register and the host register of the
  // group; per word, the host registers of the groups it lies inside (after
  // the leading word, up to the last access), as bits over loop_host.
  int16_t group_of[XFRAME_WORDS];
  int16_t group_lo[XFRAME_WORDS];
  int16_t group_span[XFRAME_WORDS];
  int8_t group_reg[XFRAME_WORDS];
  uint8_t group_in[XFRAME_WORDS];
  // The GPRs (bits) whose host registers a word of a register loop or block
  // needs loaded where it is entered: all of a loop's; in a block those its
  // words may read from there on before writing them (block_needs).
  uint32_t needs[XFRAME_WORDS];
};
thread_local std::unique_ptr<page_facts> facts_owned;
thread_local page_facts* facts;  // facts_owned's, set while a page is translated
// The words the planning passes and the translation loop look at: from the
// first word translated now to the one after the last (whose entry the last
// goes on to); the page's facts hold no word outside.
thread_local uint32_t plan_lo = 0, plan_end = XFRAME_WORDS;
// Whether jit_observe_inst writes code for this page's words (true outside
// a page's translation: it then finds out itself).
thread_local bool page_observed = true;
// Whether the machine interleaves its threads word by word (each word
// records itself for the interleaving), asked once per page.
thread_local bool page_interleaved;
// Whether the page's words make the per-instruction debug call.
thread_local bool page_debugged;

// RSI and EDI `n` words on.
void emit_steps(xframe_s* x, uint32_t n) {
  if (n == 0) return;
  sink_struct* s = xframe_sink(x);
  emit_add_imm8(s, RSI, (int8_t)(4 * n), xframe_machine64(x));
  emit_add_imm8(s, RDI, (int8_t) - (int32_t)n, 0);
}

// The word of the page that word i, a direct branch, goes to, or -1.
int32_t target_in_page(uint32_t word, uint32_t i) {
  uint32_t primary = Selectors{word}.po();
  if ((primary != 16 && primary != 18) || Selectors{word}.aa()) return -1;
  int32_t disp = primary == 16 ? OperandsOf<II_bc>{word}.bd() * 4 : OperandsOf<II_b>{word}.li() * 4;
  int64_t t = (int64_t)i + disp / 4;
  return t >= 0 && t < XFRAME_WORDS ? (int32_t)t : -1;
}

// The direct branches of the page whose targets lie in it.
PAGE_STEP void branch_targets(bool* targets) {
  std::fill(targets, targets + XFRAME_WORDS, false);
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    int32_t t = facts->target_of[i];
    if (t >= 0) targets[(size_t)t] = true;
    if (i > 0 && facts->starts[i]) targets[i] = true;
  }
}

void emit_pad(xframe_s* x, uint32_t n, bool check_fp);

void emit_loop_loads(xframe_s* x, const reg_loop& l, uint32_t needs, int in_x11 = -1);

void emit_cold_paths(xframe_s* x) {
  sink_struct* s = xframe_sink(x);
  for (size_t k = 0; k < cold_paths.size(); k++) {
    cold_path_list::path c = cold_paths.at(k);
    xframe_code_ahead(x);
    uint8_t* at = sink_xpc(s);
    if (c.kind == cold_path_list::TRANSLATOR) {
      if (c.from && !s->full) resolve_reference_to(c.from, at);
      int outer = fp_loop;
      fp_loop = c.pad_word;
      cold_paths.translator(c.pad_steps)(x, (uint32_t)c.body);
      fp_loop = outer;
    } else if (c.kind == cold_path_list::GROUP_ENTRY) {
      uint8_t* entry = xframe_entry_of(x, (uint32_t)c.pad_word);
      if (!entry) continue;
      xframe_set_entry(x, (uint32_t)c.pad_word, at);
      for (int k = 0; k < LOOP_REGS; k++)
        if (c.body >> k & 1) emit_xor_reg(s, loop_host[k], loop_host[k], 0);
      emit_jmp_abs(s, entry);
      continue;
    } else if (c.kind == cold_path_list::LOOP_ENTRY) {
      // Entered from elsewhere, a loop word loads the loop's registers
      // first, then goes on to its entry as it stood.
      uint8_t* entry = xframe_entry_of(x, (uint32_t)c.pad_word);
      xframe_set_entry(x, (uint32_t)c.pad_word, at);
      emit_loop_loads(x, reg_loops[(size_t)c.body], facts->needs[c.pad_word]);
      emit_jmp_abs(s, entry);
      continue;
    } else {
      if (c.pad_word >= 0) xframe_set_entry(x, (uint32_t)c.pad_word, at);
      if (c.from && !s->full) resolve_reference_to(c.from, at);
      if (c.kind == cold_path_list::FUNCTION)
        cold_paths.run_body(c.body, x);
      else
        emit_pad(x, c.pad_steps, c.kind == cold_path_list::PAD_FP_CHECK);
    }
    // (Within the xframe: always a 32-bit jump.)
    if (c.resume) emit_jmp_rel32(s, (int32_t)(c.resume - (sink_xpc(s) + 5)));
  }
  cold_paths.clear();
}

// The map of loop l's GPRs to their host registers (none for -1), where
// translators find them (jit_gpr_host).
void fill_loop_map(xframe_s* x, int l) {
  memset(x->loop_gpr_host, -1, sizeof x->loop_gpr_host);
  if (l >= 0)
    for (int k = 0; k < LOOP_REGS; k++)
      if (int n = reg_loops[(size_t)l].gpr[k]; n >= 0) x->loop_gpr_host[n] = (int8_t)loop_host[k];
}

// The words translated from here on belong to loop l (-1: none). The map
// changes only where the loop does (once per loop, not once per word).
inline void enter_loop(xframe_s* x, int l) {
  if (l != cur_loop) fill_loop_map(x, l);
  cur_loop = fp_loop = l;
}

// FPR n's register in loop l, or -1.
int loop_xmm_of(const reg_loop& l, int n) {
  for (int k = 0; k < FP_LOOP_REGS; k++)
    if (l.fpr[k] == n) return fp_loop_host[k];
  return -1;
}

// XMM register h := FPR n's cell (movq: the upper doubleword cleared).
void emit_fpr_load(xframe_s* x, int h, int n) {
  x86_insn i;
  insn_init(&i, {0xF3, 0x0F, 0x7E});
  i.rex_inside = 1;
  i.rex_mask = 2;
  insn_set_disp32(&i, h, fpr_off(n), RBX, 0);
  emit_insn(&i, xframe_sink(x));
}

// The loop's FPR registers whose FPRs are in `which` from their cells.
void emit_loop_fpr_loads(xframe_s* x, const reg_loop& l, uint32_t which) {
  for (int k = 0; k < FP_LOOP_REGS; k++)
    if (l.fpr[k] >= 0 && (which >> l.fpr[k] & 1)) emit_fpr_load(x, fp_loop_host[k], l.fpr[k]);
}

// The loop's registers from their cells, of its GPRs those in `needs`;
// FPR `in_x11` (when >= 0) from XMM11 instead, where the word before falls
// into the loop with that FPR's new value there (jit_note_fp_stored): no
// wait for the cell just stored.
void emit_loop_loads(xframe_s* x, const reg_loop& l, uint32_t needs, int in_x11) {
  for (int k = 0; k < LOOP_REGS; k++)
    if (l.gpr[k] >= 0 && (needs >> l.gpr[k] & 1))
      emit_load_disp32(xframe_sink(x), loop_host[k], gpr_off(l.gpr[k]), RBX, 1);
  uint32_t which = ~0u;
  for (int k = 0; k < FP_LOOP_REGS; k++) {
    if (l.fpr[k] < 0 || l.fpr[k] != in_x11) continue;
    x86_insn i;
    insn_init(&i, {0x66, 0x0F, 0x28});  // movapd h, xmm11
    i.rex_inside = 1;
    i.rex_mask = 2;
    insn_set_regreg(&i, 11, fp_loop_host[k], 0);
    emit_insn(&i, xframe_sink(x));
    which &= ~(1u << in_x11);
  }
  emit_loop_fpr_loads(x, l, which);
}

// The GPRs a word may write: RT or RA as its form has it, both where the
// form is not known here, all of them for the words that write more than
// their fields name.
// `known` (when given) is cleared where an indexed word's form is not known.
uint32_t gprs_written(uint32_t word, bool* known = nullptr) {
  Selectors op{word};
  OperandsOf<II_add> f{word};
  uint32_t primary = op.po(), xo = op.xo();
  uint32_t rt = 1u << f.rt(), ra = 1u << f.ra();
  switch (primary) {
    case 10:  // cmpli
    case 11:  // cmpi
    case 16:  // bc
    case 18:  // b
    case 36:  // stores without update
    case 38:
    case 44:
    case 48:  // floating-point loads without update
    case 50:
    case 52:
    case 54:
    case 59:  // floating-point arithmetic
    case 60:  // vector-scalar
    case 63:
      return 0;
    case 7:  // mulli subfic addic addic. addi addis
    case 8:
    case 12:
    case 13:
    case 14:
    case 15:
    case 32:  // loads without update
    case 34:
    case 40:
    case 42:
      return rt;
    case 33:  // loads with update
    case 35:
    case 41:
    case 43:
      return rt | ra;
    case 37:  // stores and floating-point loads with update
    case 39:
    case 45:
    case 49:
    case 51:
    case 53:
    case 55:
      return ra;
    case 20:  // rotates, logical immediates
    case 21:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
      return ra;
    case 58:  // ld ldu lwa
      return op.xo_ds() == 1 ? rt | ra : rt;
    case 62:  // std stdu stq
      return op.xo_ds() == 1 ? ra : 0;
    case 31:
      break;
    default:
      return primary == 17 || primary == 46 || primary == 56 || primary == 57 || primary == 61
                 ? ~0u
                 : rt | ra;
  }
  if (op.xo_a() == 15) return rt;  // isel
  switch (xo) {
    case 8:  // the XO-form arithmetic (without OE)
    case 9:
    case 10:
    case 11:
    case 40:
    case 73:
    case 75:
    case 104:
    case 136:
    case 138:
    case 200:
    case 202:
    case 232:
    case 233:
    case 234:
    case 235:
    case 266:
    case 457:
    case 459:
    case 489:
    case 491:
      return rt;
    case 0:  // cmp cmpl
    case 32:
    case 149:  // the indexed stores
    case 150:
    case 151:
    case 214:
    case 215:
    case 407:
    case 535:  // lfsx lfdx
    case 599:
    case 660:
    case 662:
    case 663:
    case 694:
    case 726:
    case 727:
    case 918:
    case 983:
      return 0;
    case 181:  // the indexed stores and floating-point loads with update
    case 183:
    case 247:
    case 439:
    case 567:
    case 631:
    case 695:
    case 759:
      return ra;
    case 19:  // mfcr mfspr mftb
    case 339:
    case 371:
    case 20:  // the indexed loads
    case 21:
    case 23:
    case 52:
    case 84:
    case 87:
    case 116:
    case 279:
    case 341:
    case 343:
    case 532:
    case 534:
    case 790:
      return rt;
    case 53:  // the indexed loads with update
    case 55:
    case 119:
    case 311:
    case 373:
    case 375:
      return rt | ra;
    case 24:  // the logical words, shifts, extends and counts
    case 26:
    case 27:
    case 28:
    case 58:
    case 60:
    case 122:
    case 124:
    case 154:
    case 186:
    case 252:
    case 284:
    case 316:
    case 378:
    case 412:
    case 444:
    case 476:
    case 506:
    case 508:
    case 536:
    case 539:
    case 792:
    case 794:
    case 824:
    case 826:
    case 827:
    case 922:
    case 954:
    case 986:
      return ra;
    case 276:  // lqarx lswx lswi: more than RT
    case 533:
    case 597:
      return ~0u;
    default:
      break;
  }
  if (known) *known = false;
  return rt | ra;
}

// The FPRs a word may write: FRT of the floating-point loads and
// arithmetic (whether or not the form writes one), none for the words that
// touch no FPR, all of them for the rest (vector-scalar words and any
// indexed word not known here).
uint32_t fprs_written(uint32_t word) {
  uint32_t primary = Selectors{word}.po(), xo = Selectors{word}.xo();
  uint32_t rt = 1u << OperandsOf<II_fadd>{word}.frt();
  switch (primary) {
    case 48:  // lfs lfsu lfd lfdu
    case 49:
    case 50:
    case 51:
    case 59:  // floating-point arithmetic
      return rt;
    case 63:  // the quadword decimal forms (extended opcodes ending in 2 or 3) write a pair
      return (xo & 0x1E) == 2 ? rt | rt << 1 : rt;
    case 4:  // vector words and the rest below: not known here
    case 17:
    case 31:
    case 56:
    case 57:
    case 60:
    case 61:
      break;
    default:
      return 0;
  }
  if (primary != 31) return ~0u;
  switch (xo) {
    case 535:  // lfsx lfsux lfdx lfdux lfiwax lfiwzx
    case 567:
    case 599:
    case 631:
    case 855:
    case 887:
      return rt;
    default:
      break;
  }
  // The integer words whose GPR effects gprs_written knows write no FPR.
  bool known = true;
  gprs_written(word, &known);
  return known ? 0 : ~0u;
}

// What holding each GPR in a register saves in a loop's words, roughly: a
// base or index of a load or store most (the address sum becomes one LEA),
// then an operand of an integer word (a memory operand or a load saved),
// a stored value or a result least (a load or store that becomes a move).
void count_gpr_uses(uint32_t word, uint32_t* uses) {
  uint32_t primary = Selectors{word}.po(), xo = Selectors{word}.xo();
  OperandsOf<II_add> f{word};
  uint32_t rt = f.rt(), ra = f.ra(), rb = f.rb();
  bool load_store = (primary >= 32 && primary <= 55) || primary == 58 || primary == 62;
  if (primary == 31) {
    // RT of a compare names its field.
    if (xo != 0 && xo != 32) uses[rt] += 1;
    // An indexed load or store names its address in RA and RB.
    static constexpr std::array<uint64_t, 16> indexed = [] {
      std::array<uint64_t, 16> bits{};
      for (uint32_t n : {20,  21,  23,  52,  53,  55,  84,  87,  116, 119, 149, 150, 151, 181, 183,
                         214, 215, 247, 279, 311, 341, 343, 373, 375, 407, 439, 532, 534, 535, 567,
                         599, 631, 660, 662, 663, 694, 695, 726, 727, 759, 790, 918, 983})
        bits[n >> 6] |= 1ull << (n & 63);
      return bits;
    }();
    int address = (indexed[xo >> 6] >> (xo & 63) & 1) ? 3 : 2;
    if (ra) uses[ra] += address;
    uses[rb] += address;
  } else if (load_store) {
    uses[rt] += 1;
    if (ra) uses[ra] += 3;
  } else if (primary == 30 || (primary >= 20 && primary <= 29) || primary == 7 || primary == 8 ||
             (primary >= 10 && primary <= 15)) {
    if (primary != 10 && primary != 11) uses[rt] += 1;
    if (ra || primary < 14) uses[ra] += 2;
  }
}

// The same for FPRs: an operand read from the register instead of the cell
// that the word before stored counts twice, a result moved into the
// register once.
void count_fpr_uses(uint32_t word, uint32_t* uses) {
  uint32_t primary = Selectors{word}.po(), xo = Selectors{word}.xo();
  OperandsOf<II_fmadd> f{word};
  uint32_t rt = f.frt(), ra = f.fra(), rb = f.frb(), rc = f.frc();
  if (primary >= 48 && primary <= 55) {  // loads and stores
    uses[rt] += 1;
  } else if (primary == 31) {
    if (xo == 535 || xo == 567 || xo == 599 || xo == 631 || xo == 663 || xo == 695 || xo == 727 ||
        xo == 759)
      uses[rt] += 1;
  } else if (primary == 59 || primary == 63) {
    uint32_t a = Selectors{word}.xo_a();
    if (primary == 59 || a >= 18) {  // the A form
      bool reads_a = a != 22 && a != 24 && a != 26, reads_b = a != 25, reads_c = a == 23 || a >= 25;
      if (reads_a) uses[ra] += 2;
      if (reads_b) uses[rb] += 2;
      if (reads_c) uses[rc] += 2;
      uses[rt] += 1;
    } else if (xo == 0 || xo == 32) {  // fcmpu fcmpo
      uses[ra] += 2;
      uses[rb] += 2;
    } else if (xo == 40 || xo == 72 || xo == 136 || xo == 264 || xo == 12) {
      uses[rb] += 2;  // the moves, frsp
      uses[rt] += 1;
    }
  }
}

// The registers named at least `least` times, the most named first (of as
// many names, the lowest number first), into regs[0..n_regs) (-1: unused).
void most_named(const uint32_t* named, int* regs, int n_regs, uint32_t least) {
  int taken = 0;
  for (int n = 0; n < 32; n++) {
    if (named[n] < least) continue;
    int k = taken;
    while (k > 0 && named[regs[k - 1]] < named[n]) k--;
    if (k >= n_regs) continue;
    for (int m = std::min(taken, n_regs - 1); m > k; m--) regs[m] = regs[m - 1];
    regs[k] = n;
    taken = std::min(taken + 1, n_regs);
  }
}

// Whether a block of held GPRs ends after the word: one that never falls
// through (b, the branches to LR, CTR or TAR, sc), or a call, whose next
// word the return reaches through its entry. What follows tends to name
// other registers.
bool ends_block(uint32_t word) {
  uint32_t primary = Selectors{word}.po();
  return primary == 17 || primary == 18 || primary == 19 || (primary == 16 && (word & 1));
}

// The GPRs a word may read: every field that may name one (more than the
// form reads), all of them for the words that read more than their fields
// name (sc, the multiple and string words, lq, stq, the forms not known
// to gprs_written).
uint32_t gprs_read(uint32_t word) {
  uint32_t primary = Selectors{word}.po();
  OperandsOf<II_add> f{word};
  switch (primary) {
    case 17:
    case 46:
    case 47:
    case 56:
    case 57:
    case 61:
      return ~0u;
    case 62:
      if (Selectors{word}.xo_ds() == 2) return ~0u;
      break;
    case 31: {
      bool known = true;
      gprs_written(word, &known);
      if (!known) return ~0u;
      break;
    }
    default:
      break;
  }
  return 1u << f.rt() | 1u << f.ra() | 1u << f.rb();
}

// The GPRs each word of block first..last needs in its registers where it
// is entered: those that a path from it through the block's words may read
// before a word writes them (after a word that may write a GPR, its register
// is exact again: the word made it so, or it is loaded after the word).
// Paths leave the block at its end and by branches out of it, which go on
// with the registers of what they reach; a branch back within the block
// needs them all.
void block_needs(uint32_t first, uint32_t last) {
  uint32_t* needs = facts->needs;
  for (uint32_t i = last + 1; i-- > first;) {
    uint32_t word = facts->words[i];
    uint32_t after = i < last ? needs[i + 1] : 0;
    int32_t t = facts->target_of[i];
    if (t >= (int32_t)first && t <= (int32_t)last) after |= t > (int32_t)i ? needs[t] : ~0u;
    needs[i] = gprs_read(word) | (after & ~gprs_written(word));
  }
}

// The page's loops whose GPRs and FPRs live in registers: the shortest
// first, each taking the registers its words name most (at least twice),
// none overlapping another or holding a word that leaves for an external
// decoder or a PC trigger. FPRs only where `fprs` allows.
PAGE_STEP void plan_reg_loops(xframe_s* x, bool allowed, bool fprs, const bool* unfit) {
  int16_t* loop_of = facts->loop_of;
  reg_loops.clear();
  memset(loop_of, 0xFF, XFRAME_WORDS * sizeof *loop_of);  // -1
  cur_loop = fp_loop = -1;
  memset(x->loop_gpr_host, -1, sizeof x->loop_gpr_host);
  if (!allowed) return;
  // (first, last), the shortest first; of equal length, in page order.
  thread_local std::vector<std::pair<uint32_t, uint32_t>> found;
  found.clear();
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    int32_t t = facts->target_of[i];
    if (t < 0 || t > (int32_t)i || (facts->words[i] >> 26) != 16 || (facts->words[i] & 1)) continue;
    if (i - (uint32_t)t < MAX_LONG_LOOP_WORDS) found.push_back({(uint32_t)t, i});
  }
  // (Found in page order: a stable insertion sort by length.)
  for (size_t k = 1; k < found.size(); k++) {
    std::pair<uint32_t, uint32_t> f = found[k];
    size_t m = k;
    for (; m > 0 && found[m - 1].second - found[m - 1].first > f.second - f.first; m--)
      found[m] = found[m - 1];
    found[m] = f;
  }
  for (const auto& [first, last] : found) {
    bool free = true;
    for (uint32_t i = first; i <= last && free; i++) free = loop_of[i] < 0 && !unfit[i];
    if (!free) continue;
    uint32_t uses[32] = {}, fp_uses[32] = {};
    for (uint32_t i = first; i <= last; i++) {
      count_gpr_uses(facts->words[i], uses);
      if (fprs) count_fpr_uses(facts->words[i], fp_uses);
    }
    reg_loop l{first, last, {-1, -1, -1}, {-1, -1, -1, -1}};
    if (last - first < MAX_LOOP_WORDS)
      most_named(uses, l.gpr, LOOP_REGS, 2);
    else
      most_named(uses, l.gpr, LONG_LOOP_REGS, LONG_LOOP_LEAST);
    if (fprs) most_named(fp_uses, l.fpr, FP_LOOP_REGS, 2);
    if (l.gpr[0] < 0 && l.fpr[0] < 0) continue;
    for (uint32_t i = first; i <= last; i++) {
      loop_of[i] = (int16_t)reg_loops.size();
      facts->needs[i] = ~0u;
    }
    reg_loops.push_back(l);
  }
}

// Base groups: loads (or stores) of a run of words that reach memory
// through the same base register with displacements that span at most
// MAX_GROUP_SPAN bytes, the register not written in between. The group's
// first access (its leading word) looks up the page of the whole range once
// and keeps the host address of the base in a host register (R12 to R14,
// outside loops or among the loop's unused ones); the others add their
// displacement to it. A run ends at a branch target, at a word that
// branches away for good, calls, or may change how addresses translate,
// where the loop changes, and at a word of another part. A group needs two
// accesses at least.
constexpr int32_t MAX_GROUP_SPAN = 256;

// The byte size of a plain displacement load or store without update (one
// that a group may hold), or 0; `store` tells which.
int group_access_size(uint32_t word, bool* store) {
  Selectors op{word};
  switch (op.po()) {
    case 32:  // lwz lbz lhz lha
    case 34:
    case 40:
    case 42:
      *store = false;
      return op.po() == 32 ? 4 : op.po() == 34 ? 1 : 2;
    case 36:  // stw stb sth
    case 38:
    case 44:
      *store = true;
      return op.po() == 36 ? 4 : op.po() == 38 ? 1 : 2;
    case 58:  // ld lwa
      *store = false;
      return op.xo_ds() == 0 ? 8 : op.xo_ds() == 2 ? 4 : 0;
    case 62:  // std
      *store = true;
      return op.xo_ds() == 0 ? 8 : 0;
    default:
      return 0;
  }
}

// Whether a word ends every group: it does not go on to the next word
// (the next one is reached from elsewhere), calls, or may change how
// addresses translate. The words that keep groups: the arithmetic, logical,
// rotate, compare, load, store and floating-point words, conditional
// branches without link, and the moves of LR, CTR, XER and CR.
bool ends_groups(uint32_t word) {
  Selectors op{word};
  uint32_t primary = op.po();
  switch (primary) {
    case 16:
      return (word & 1) != 0;  // bcl: a call
    case 17:
    case 18:
    case 19:
      return true;
    case 31: {
      uint32_t xo = op.xo();
      if (xo == 339 || xo == 467) {  // mfspr mtspr: LR CTR XER only
        uint32_t spr = OperandsOf<II_mfspr>{word}.spr();
        return spr != 1 && spr != 8 && spr != 9;
      }
      if (xo == 144) return false;  // mtcrf mtocrf
      bool known = true;
      gprs_written(word, &known);
      return !known;
    }
    case 56:  // lq and the rest not known here
    case 57:
    case 61:
    case 4:
    case 60:
      return true;
    default:
      return primary < 7 || primary == 9 || primary == 22;
  }
}

PAGE_STEP void plan_base_groups(bool allowed) {
  std::fill(facts->group_of + plan_lo, facts->group_of + plan_end, (int16_t)-1);
  std::fill(facts->group_in + plan_lo, facts->group_in + plan_end, (uint8_t)0);
  if (!allowed) return;
  struct open_group {
    int32_t leader = -1;  // -1: the slot is free
    int ra = 0;
    bool store = false;
    int32_t lo = 0, hi = 0;
    int32_t last = 0;  // the last access
  };
  open_group open[LOOP_REGS];
  int opened = 0;
  // The members were marked as they joined; a group of one access is none.
  auto close = [&](int k) {
    open_group& g = open[k];
    if (g.leader < 0) return;
    if (g.last > g.leader) {
      facts->group_lo[g.leader] = (int16_t)g.lo;
      facts->group_span[g.leader] = (int16_t)(g.hi - g.lo);
      facts->group_reg[g.leader] = (int8_t)loop_host[k];
      for (int32_t j = g.leader + 1; j <= g.last; j++) facts->group_in[j] |= (uint8_t)(1u << k);
    } else {
      facts->group_of[g.leader] = -1;
    }
    g = open_group{};
    opened--;
  };
  auto close_all = [&] {
    for (int k = 0; k < LOOP_REGS && opened; k++) close(k);
  };
  const int16_t* loop_of = facts->loop_of;
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    bool fit = facts->wanted[i] && !facts->external[i] && !facts->pctriggers[i];
    if (opened && (!fit || facts->targets[i] || facts->starts[i] ||
                   (i > plan_lo && loop_of[i] != loop_of[i - 1])))
      close_all();
    if (!fit) continue;
    uint32_t word = facts->words[i];
    bool store = false;
    int size = group_access_size(word, &store);
    int ra = (int)OperandsOf<II_add>{word}.ra();
    if (size && ra) {
      int32_t d = Selectors{word}.po() >= 58 ? OperandsOf<II_ld>{word}.ds() * 4
                                             : (int32_t)OperandsOf<II_lwz>{word}.d();
      int k = 0;
      while (k < LOOP_REGS && !(open[k].leader >= 0 && open[k].ra == ra && open[k].store == store))
        k++;
      if (k < LOOP_REGS) {
        open_group& g = open[k];
        int32_t lo = std::min(g.lo, d), hi = std::max(g.hi, d + size);
        if (hi - lo <= MAX_GROUP_SPAN) {
          g.lo = lo;
          g.hi = hi;
          g.last = (int32_t)i;
          facts->group_of[i] = (int16_t)g.leader;
        }
      } else {
        // A free register: outside loops any, in a loop one it holds no GPR in.
        int l = loop_of[i];
        for (k = 0; k < LOOP_REGS; k++)
          if (open[k].leader < 0 && (l < 0 || reg_loops[(size_t)l].gpr[k] < 0)) break;
        if (k < LOOP_REGS) {
          open[k] = {(int32_t)i, ra, store, d, d + size, (int32_t)i};
          opened++;
          facts->group_of[i] = (int16_t)i;
        }
      }
    }
    if (!opened) continue;
    if (ends_groups(word)) {
      close_all();
      continue;
    }
    uint32_t written = gprs_written(word);
    for (int k = 0; k < LOOP_REGS; k++)
      if (open[k].leader >= 0 && (written >> open[k].ra & 1)) close(k);
  }
  close_all();
}

// The words outside register loops hold GPRs the same way, in blocks: runs
// of words between loops and unfit words, each ending after a word that
// does not fall through or calls (ends_block), holding up to BLOCK_REGS of
// the GPRs that its words name at least BLOCK_LEAST times in the registers
// that no base group of its words uses (planned after the groups: a group
// saves more than a held GPR). GPRs only; an entry loads only what the
// word entered needs (block_needs).
PAGE_STEP void plan_blocks(const bool* unfit) {
  int16_t* loop_of = facts->loop_of;
  for (uint32_t i = plan_lo; i < plan_end;) {
    if (loop_of[i] >= 0 || unfit[i]) {
      i++;
      continue;
    }
    uint32_t first = i, uses[32] = {}, busy = 0;
    while (i < plan_end && loop_of[i] < 0 && !unfit[i]) {
      busy |= facts->group_in[i];
      if (facts->group_of[i] == (int16_t)i)
        for (int k = 0; k < LOOP_REGS; k++)
          if (facts->group_reg[i] == loop_host[k]) busy |= 1u << k;
      count_gpr_uses(facts->words[i], uses);
      if (ends_block(facts->words[i++])) break;
    }
    int chosen[LOOP_REGS] = {-1, -1, -1};
    int free = 0;
    for (int k = 0; k < LOOP_REGS; k++) free += !(busy >> k & 1);
    if (free == 0) continue;
    most_named(uses, chosen, std::min(free, BLOCK_REGS), BLOCK_LEAST);
    if (chosen[0] < 0) continue;
    reg_loop l{first, i - 1, {-1, -1, -1}, {-1, -1, -1, -1}};
    for (int k = 0, c = 0; k < LOOP_REGS && c < LOOP_REGS; k++)
      if (!(busy >> k & 1)) l.gpr[k] = chosen[c++];
    for (uint32_t k = first; k < i; k++) loop_of[k] = (int16_t)reg_loops.size();
    block_needs(first, i - 1);
    reg_loops.push_back(l);
  }
}

// After a loop word: the registers of the GPRs it may have written in their
// cells alone (all of them after the interpreter's routine) load again.
void emit_loop_resync(xframe_s* x, uint32_t word) {
  if (cur_loop < 0) return;
  const reg_loop& l = reg_loops[(size_t)cur_loop];
  // (A block may hold GPRs in any of the registers that its base groups
  // leave; a loop holds its FPRs from the first register on.)
  uint32_t written = word_interpreted ? ~0u : gprs_written(word) & ~gprs_synced;
  for (int k = 0; k < LOOP_REGS; k++)
    if (l.gpr[k] >= 0 && (written >> l.gpr[k] & 1))
      emit_load_disp32(xframe_sink(x), loop_host[k], gpr_off(l.gpr[k]), RBX, 1);
  if (l.fpr[0] >= 0)
    emit_loop_fpr_loads(x, l, word_interpreted ? ~0u : fprs_written(word) & ~fprs_synced);
}

// Entered from elsewhere, loop word i loads the loop's registers first, then
// goes on to its entry as it stood.
void push_loop_entry(uint32_t i) {
  int l = facts->loop_of[i];
  if (l < 0) return;
  const reg_loop& r = reg_loops[(size_t)l];
  bool held = r.fpr[0] >= 0;
  for (int k = 0; k < LOOP_REGS && !held; k++)
    held = r.gpr[k] >= 0 && (facts->needs[i] >> r.gpr[k] & 1);
  if (held) cold_paths.push_loop_entry(i, l);
}

fixup32_s* fixup_new() {
  fixup32_s* f = free_fixups;
  if (f)
    free_fixups = f->next;
  else
    f = new fixup32_s;
  return f;
}

// One exit stub: store the reason, give the instruction back when rewinding,
// and leave through the common exit.
uint8_t* emit_stub(xframe_s* x, int reason, bool rewinds) {
  sink_struct* s = xframe_sink(x);
  uint8_t* at = sink_xpc(s);
  if (reason >= 0) emit_store_imm32_disp32(s, TOFF(reason), RBX, reason, 0);
  if (rewinds) {
    emit_inc_togo(s);
    emit_add_imm8(s, RSI, -4, xframe_machine64(x));
  }
  emit_jmp_abs(s, exit_common);
  return at;
}

// When the page was last found unchanged before the thread's code epoch
// began: the page is compared (code_verify), and leaves for the run loop to
// translate it again when it changed. RAX is clobbered.
void emit_code_epoch_check(xframe_s* x) {
  sink_struct* s = xframe_sink(x);
  emit_load_disp32(s, RAX, TOFF(code_epoch), RBX, 1);
  for (uint8_t b : {0x48, 0x3b, 0x05}) sink_emit1(s, b);  // cmp rax, [rip + verified_epoch]
  sink_emit4(s, 0);
  if (!s->full) resolve_reference_to(sink_xpc(s), reinterpret_cast<uint8_t*>(&x->verified_epoch));
  sink_emit1(s, 0x76);  // jbe over the call
  sink_emit1(s, 5);
  sink_emit1(s, 0xe8);  // call code_verify
  sink_emit4(s, 0);
  if (!s->full) resolve_reference_to(sink_xpc(s), xstubs.code_verify);
}

bool is_perf_class5(uint32_t id) {
  static bool built = false;
  static bool class5[CRACK_ID_COUNT];
  if (!built) {
    built = true;
    static const char* const names[] = {
        "fabs",     "fnabs",    "fneg",     "fre",      "fsqrt",   "fadd",    "fadds",   "fcfid",
        "fcmpu",    "fctidz",   "fctiwz",   "fdiv",     "fmadd",   "fmadds",  "fnmadd",  "fnmadds",
        "fmr",      "fmsub",    "fmsubs",   "fnmsub",   "fnmsubs", "fmul",    "fmuls",   "frsp",
        "fsel",     "fsub",     "fsubs",    "lfsu",     "lfs",     "lfsx",    "lfsux",   "mffs",
        "lvsl",     "vsel",     "vmaddfp",  "vaddfp",   "vadduhs", "vadduwm", "vand",    "vcfpuxws",
        "vmaxuh",   "vsplth",   "vspltish", "vspltisw", "vspltw",  "vsrw",    "vsubuhs", "vxor",
        "vnmsubfp", "vcmpequw", "vcmpgtfp", "vsldoi"};
    for (const char* n : names)
      for (uint32_t i = 31; i <= 601; i++)
        if (strcmp(crack_names[i], n) == 0) class5[i] = true;
  }
  return id < CRACK_ID_COUNT && class5[id];
}

// Instructions whose translators record their own turbo-performance events.
bool records_itself(uint32_t id) {
  if (id >= 31 && id <= 42) return true;
  uint64_t out = crack_outputs[id], in = crack_inputs[id];
  if ((in & 0x4000) || (out & 0x4000)) return true;
  static const auto listed = [] {
    std::array<bool, CRACK_ID_COUNT> ids{};
    crack_each_named(
        "dcbst dcbf dcbtst dcbz icbi stvx stvxl lvx lvxl xsadddp xsdivdp xsmaddadp xsmsubadp "
        "xsnmsubadp xsmuldp xssubdp",
        [&](uint32_t i, const char*, size_t) { ids[i] = i != 0; });
    return ids;
  }();
  return id < CRACK_ID_COUNT && listed[id];
}

// The CR field that `word` sets from the host flags of a compare when its
// translator does (compares and record forms), else -1.
int flags_field_of(uint32_t word) {
  uint32_t primary = Selectors{word}.po(), xo = Selectors{word}.xo();
  if (primary == 10 || primary == 11) return (int)OperandsOf<II_cmpi>{word}.bf();
  if (primary == 31 && (xo == 0 || xo == 32)) return (int)OperandsOf<II_cmp>{word}.bf();
  bool rc = Selectors{word}.rc();
  if (primary == 28 || primary == 29) return 0;  // andi. andis.
  if (rc && (primary == 31 || primary == 30 || (primary >= 20 && primary <= 23))) return 0;
  return -1;
}

// Whether `next` is a relative conditional branch or a conditional branch
// to LR or CTR, without link, that tests a bit other than SO of `field` and
// leaves CTR alone.
bool branch_on_field(uint32_t next, int field) {
  Selectors op{next};
  OperandsOf<II_bclr> f{next};  // BO and BI lie where bc has them
  uint32_t bo = f.bo(), bi = f.bi(), xo = op.xo();
  bool relative = op.po() == 16 && !op.aa() && !op.lk();
  bool to_register = op.po() == 19 && (xo == 16 || xo == 528) && !op.lk();
  return (relative || to_register) && (bo & 0x14) == 0x04 && (int)(bi / 4) == field &&
         (bi & 3) != 3;
}

// The host flags that make the condition of a fused branch (see
// jit_flags_condition) hold exactly when CR bit `bit` is 1.
void flags_from_crbit(sink_struct* s, int bit) {
  switch (bit & 3) {
    case 0:  // LT: L or B after NEG of the bit
      emit_movzx8_disp32(s, RAX, crbit_off(bit), RBX);
      emit_neg(s, RAX, 0);
      break;
    case 1:  // GT: G or A after comparing the bit with 0
      emit_cmp8_imm_disp32(s, crbit_off(bit), RBX, 0);
      break;
    default:  // EQ: E after comparing the bit with 1
      emit_cmp8_imm_disp32(s, crbit_off(bit), RBX, 1);
      break;
  }
}

// The targets of the page's backward relative conditional branches without link.
PAGE_STEP void loop_heads(bool* heads) {
  std::fill(heads, heads + XFRAME_WORDS, false);
  for (int i = (int)plan_lo; i < (int)plan_end; i++) {
    int32_t t = facts->target_of[i];
    if (t >= 0 && t <= i && (facts->words[i] >> 26) == 16 && !(facts->words[i] & 1))
      heads[(size_t)t] = true;
  }
}

// The budget check before each word (~0u: none). A check lets the words up
// to the next one run: from any word, every path must meet a check within
// `interval` words (the run loop enters with at least that much budget).
// Every basic-block terminator checks, and so does the page's first word,
// except forward direct branches to a word of the same page (`covered`):
// paths through them only go forward, so the longest run since the last
// check is known at each word in page order, and a check goes where it
// would grow too long (or just before a loop that it would make check
// inside), not at each such branch. Such a branch counts as
// checked (its taken path needs no check of the budget).
// The first word of a later part (a page translated as it is reached) needs
// no check of its own: it is entered from elsewhere, by the run loop (with
// at least `interval` words of budget) or by a branch of another part or
// page whose check covered that branch and `interval` - 1 words after it,
// or from the part before it through a check of its own (translate_words).
// So its run counts the entering branch as one word already run.
PAGE_STEP void plan_budget_checks(xframe_s* x, uint32_t interval, uint32_t* checks, bool* covered) {
  const int16_t* target_of = facts->target_of;
  std::fill(covered, covered + XFRAME_WORDS, false);
  memset(checks, 0xFF, XFRAME_WORDS * sizeof *checks);  // ~0u
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    const bool first = i == 0 && facts->starts[i];
    if (!is_basicblock_terminator(x, facts->words[i], facts->ids[i]) && !first) continue;
    covered[i] = !facts->starts[i] && interval >= 2 && target_of[i] > (int32_t)i;
    if (!covered[i]) checks[i] = interval;
  }
  // Loops: the words from each backward branch's target in the page to the
  // branch. A check just before a loop that would otherwise need one inside
  // (besides its branch's) is met once instead of on every pass.
  // Only the entries this part reads are cleared: jumped[plan_lo, plan_end)
  // (written ahead of their reading) and loop[plan_lo, plan_end]; entries
  // written outside them are never read before a later part clears them.
  thread_local std::vector<uint32_t> scratch(2 * XFRAME_WORDS + 1);
  uint32_t* jumped = scratch.data();       // the longest run of a covered branch to here
  uint32_t* loop = jumped + XFRAME_WORDS;  // [XFRAME_WORDS + 1]
  std::fill(jumped + plan_lo, jumped + plan_end, 0u);
  std::fill(loop + plan_lo, loop + plan_end + 1, 0u);
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    int32_t t = target_of[i];
    if (t >= 0 && t <= (int32_t)i) loop[t] = std::max(loop[t], i - (uint32_t)t + 1);
  }
  uint32_t run = 0;  // words since the last check, the word before included
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    uint32_t before = std::max(run, jumped[i]);
    if (facts->starts[i]) before = std::max(before, 1u);  // the branch that entered it
    uint32_t ahead = loop[i + 1];
    if (checks[i] == ~0u && (before + 1 > interval ||
                             (ahead && before + 1 + ahead > interval && 1 + ahead <= interval)))
      checks[i] = interval;
    run = checks[i] != ~0u ? 1 : before + 1;
    if (covered[i]) jumped[target_of[i]] = std::max(jumped[target_of[i]], run);
  }
}

// The counted loops that get a copy without budget checks (counted_end):
// `usable(i, word)` tells whether word i may be translated without being observed.
template <typename Usable>
PAGE_STEP void plan_counted_loops(xframe_s* x, const uint32_t* checks, const bool* heads,
                                  const bool* targets, const Usable& usable) {
  int16_t* counted_end = facts->counted_end;
  int16_t* counted_head = facts->counted_head;
  uint16_t* counted_passes = facts->counted_passes;
  // (counted_end and counted_head were cleared by the caller.)
  memset(counted_passes, 0, XFRAME_WORDS * sizeof *counted_passes);
  for (int32_t j = std::max<int32_t>(1, (int32_t)plan_lo); j < (int32_t)plan_end; j++) {
    uint32_t word = facts->words[j];
    OperandsOf<II_bc> bc{word};
    // bdnz: relative, without link, CTR decremented and not zero, CR ignored.
    if (Selectors{word}.po() != 16 || Selectors{word}.aa() || Selectors{word}.lk() ||
        (bc.bo() & 0x16) != 0x10)
      continue;
    int32_t h = j + bc.bd();
    if (h < 0 || h >= j || !heads[(size_t)h] || counted_end[(size_t)h] >= 0 ||
        checks[(size_t)j] == ~0u || !usable(j, word))
      continue;
    bool straight = true;
    for (int32_t k = h; k < j && straight; k++) {
      uint32_t w = facts->words[k];
      uint32_t id = facts->ids[k];
      bool mtctr = Is_Word_Of<II_mtctr>(w);
      straight = checks[(size_t)k] == ~0u && !targets[(size_t)k + 1] && facts->steady[k] &&
                 !is_basicblock_terminator(x, w, id) && !mtctr && usable(k, w);
    }
    // The count the loop is expected to start with: the immediate that the
    // nearest mtctr before the head moves into CTR (li rS,N a few words before
    // it). The no-ops that align a loop's head (ori rX,rX,0) are passed over
    // without counting: compilers put up to three between the mtctr and the head.
    uint32_t passes = 0;
    auto before = [&](int32_t k, int words) {  // the index `words` real words before k, or -1
      while (k > 0) {
        k--;
        uint32_t w = facts->words[k];
        OperandsOf<II_ori> ori{w};
        bool padding = Selectors{w}.po() == 24 && ori.ui() == 0 && ori.rs() == ori.ra();
        if (!padding && --words == 0) return k;
      }
      return (int32_t)-1;
    };
    for (int n = 1; n <= 4 && !passes && straight; n++) {
      int32_t k = before(h, n);
      if (k < 0) break;
      uint32_t w = facts->words[k];
      if (!Is_Word_Of<II_mtctr>(w)) continue;
      uint32_t rs = OperandsOf<II_mtctr>{w}.rs();
      for (int m = 1; m <= 4; m++) {
        int32_t d = before(k, m);
        if (d < 0) break;
        OperandsOf<II_addi> li{facts->words[d]};  // li rS,N: addi rS,0,N
        if (Selectors{li.word}.po() == 14 && li.rt() == rs && li.ra() == 0) {
          passes = (uint16_t)li.si();
          break;
        }
      }
      break;
    }
    if (straight && passes >= 1 && passes <= MAX_COUNTED_PASSES) {
      counted_end[(size_t)h] = (int16_t)j;
      counted_head[(size_t)j] = (int16_t)h;
      counted_passes[(size_t)h] = (uint16_t)passes;
    }
  }
}

}  // namespace

// Whether the page still holds the words its translation was made from:
// yes marks the translation verified as of the last epoch handed out before
// the comparison began, which serves every thread whose epoch began no later
// (host threads of parallel turbo share the mark instead of taking it from
// each other); no marks the page for translations that check each word (its
// code changed, or data in it did) and answers 1, and the caller leaves to
// have it translated again.
extern "C" uint64_t turbo_code_verify(ThreadState*, uint64_t xf, uint64_t, uint64_t) {
  xframe_s* x = reinterpret_cast<xframe_s*>((uintptr_t)xf);
  uint64_t as_of = __atomic_load_n(&code_epochs, __ATOMIC_SEQ_CST);
  if (turbo_page_equal(x->frame->ma, xframe_snapshot(x))) {
    __atomic_store_n(&x->verified_epoch, as_of, __ATOMIC_RELAXED);
    return 0;
  }
  x->frame->check = 1;
  return 1;
}

uint64_t turbo_next_code_epoch(void) {
  return __atomic_add_fetch(&code_epochs, 1, __ATOMIC_SEQ_CST);
}

// isync in parallel turbo: another host thread may have stored into a page
// this thread runs (a store that began before the page's translation made
// stores to it leave), and the context synchronisation makes that store's
// instructions the ones fetched from now on. The thread takes a fresh code
// epoch, so that every page it enters is compared again once.
extern "C" uint64_t turbo_isync_epoch(ThreadState* T, uint64_t, uint64_t, uint64_t) {
  T->turbo.code_epoch = turbo_next_code_epoch();
  return 0;
}

void jit_note_interpreted_word(xframe_s* x) {
  if (whole_page_check) emit_code_epoch_check(x);
}

// --- accessors ----------------------------------------------------------------------------

GenericMachine* xframe_machine(xframe_s* x) { return mcm_machine(x->mcm); }

int xframe_is_pturbo(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  return M && M->current_mode == MODE_PTURBO;
}

int xframe_is_mftb(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  return M && M->mach_conf.turbo_mftb;
}

int xframe_is_debug(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  return M && M->mach_conf.turbo_debug;
}

int xframe_is_dynamic_debug(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  return M && M->mach_conf.turbo_dynamic_debug;
}

int xframe_is_standalone(xframe_s* x) { return turbo_standalone(xframe_machine(x)); }

uint64_t xframe_bias(xframe_s* x) {
  return x ? (uint64_t)((uintptr_t)x - (uintptr_t)EMAT_GET_BIAS()) : 0;
}

xframe_s* xframe_unbias(uint64_t offset) {
  return offset ? reinterpret_cast<xframe_s*>((uintptr_t)EMAT_GET_BIAS() + offset) : nullptr;
}

// --- words --------------------------------------------------------------------------------

// Whether the page's words read as the host stores them (little-endian),
// else byte-reversed.
static bool words_as_stored(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  int m = M ? M->current_mode : MODE_TURBO;
  bool translating =
      m == MODE_TURBO || m == MODE_TURBO_PERF || m == MODE_PTURBO || m == MODE_TURBO_WARMUP;
  return translating && x->modeLE;
}

uint32_t get_ins(xframe_s* x, const uint8_t* host_address) {
  uint32_t raw;
  memcpy(&raw, host_address, 4);
  return words_as_stored(x) ? raw : __builtin_bswap32(raw);
}

int is_basicblock_terminator(xframe_s*, uint32_t, uint32_t id) {
  return (id >= 31 && id <= 42) || id == CRACK_mtmsr || id == CRACK_mtmsrd || id == CRACK_rfid ||
         id == CRACK_sc;
}

// --- emission steps -----------------------------------------------------------------------

namespace {
void emit_exit_stubs(xframe_s* x);
}

void jit_start_frame(xframe_s* x) {
  jit_ready();  // the frame's stubs jump to the shared exits
  while (pending_fixups) {
    fixup32_s* f = pending_fixups;
    pending_fixups = f->next;
    f->next = free_fixups;
    free_fixups = f;
  }
  sink_struct* s = xframe_sink(x);
  int w = xframe_machine64(x);
  for (int r : {RBP, RBX, R12, R13, R14, R15}) emit_push(s, r);
  emit_mov_reg(s, RBX, RDI, 1);
  emit_ea_index_control(s);
  emit_mov_reg(s, RDI, RDX, 0);
  emit_store_disp32(s, TOFF(rsp), RBX, RSP, 1);
  emit_stmxcsr(s, TOFF(mxcsr_push), RBX);
  emit_fstcw(s, TOFF(fcw_push), RBX);
  // The guest's rounding mode (FPSCR[RN]) into MXCSR and the x87 control word.
  emit_load_disp32(s, RAX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 0);
  emit_and_imm32(s, RAX, 3, 0);
  emit_ldmxcsr_sib(s, TOFF(mxcsr_values), 2, RAX, RBX);
  emit_fldcw_sib(s, TOFF(fcw_values), 2, RAX, RBX);
  int32_t table = (int32_t)offsetof(emat_s, table);
  emit_load_disp32(s, RAX, table, R9, 1);
  emit_load_disp32(s, R15, table, RCX, 1);
  if (!xframe_mode64(x)) {
    // A 32-bit address always selects the first entry of the first level.
    emit_load_ind(s, RAX, RAX, 1);
    emit_load_ind(s, R15, R15, 1);
  }
  emit_store_disp32(s, TOFF(iemat), RBX, RAX, 1);
  emit_store_disp32(s, TOFF(demat), RBX, R15, 1);
  emit_mov_reg(s, R9, RSI, 1);
  emit_load_disp32(s, RSI, TOFF(guest_pc), RBX, w);
  emit_jmp_reg(s, R9);
  emit_exit_stubs(x);
  x->stubs = xstubs;
}

namespace {
// The page's exit stubs, made with its first code (the parts of a page
// translated as it is reached jump to them too: jit_start_frame keeps them
// in the record, since xstubs belongs to the host thread), its page compare
// and its gate.
void emit_exit_stubs(xframe_s* x) {
  sink_struct* s = xframe_sink(x);
  exit_stubs& e = xstubs;
  e.exit_trap = emit_stub(x, WHY_TRAP, true);
  e.exit_write = emit_stub(x, WHY_WRITE, true);
  e.exit_read = emit_stub(x, WHY_READ, true);
  e.exit_align = emit_stub(x, WHY_ALIGN, true);
  e.exit_eao_needed = emit_stub(x, WHY_EAO_NEEDED, true);
  e.exit_dcbz = emit_stub(x, WHY_DCBZ, true);
  e.exit_bit_accurate = emit_stub(x, WHY_BIT_ACCURATE, true);
  e.exit_invalid = emit_stub(x, WHY_INVALID, true);
  e.exit_mode = emit_stub(x, WHY_MODE, true);
  e.exit_msr_notdone = emit_stub(x, WHY_MSR_NOTDONE, true);
  e.exit_delay_1000 = emit_stub(x, WHY_DELAY_1000, false);
  e.exit_priority_low_low = emit_stub(x, WHY_PRIORITY_LOW_LOW, false);
  e.exit_priority_change = emit_stub(x, WHY_PRIORITY_CHANGE, false);
  e.exit_msr_done = emit_stub(x, WHY_MSR_DONE, false);
  e.exit_unknown = emit_stub(x, WHY_UNKNOWN, true);
  e.exit_fp_exception = emit_stub(x, WHY_FP_EXCEPTION, true);
  e.exit_htm = emit_stub(x, WHY_HTM, true);
  e.exit_synch_time = emit_stub(x, -1, true);
  e.exit_sync = emit_stub(x, -1, false);
  e.exit_limit = emit_stub(x, WHY_LIMIT, false);
  // A changed word found through r8: the page's host address, then the flush exit.
  e.exit_xflush_r8 = sink_xpc(s);
  emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)x->frame->ma);
  e.exit_xflush = sink_xpc(s);
  emit_store_disp32(s, TOFF(xflush_ma), RBX, RAX, 1);
  emit_stub(x, WHY_XFLUSH, false);
  e.exit_fp = emit_stub(x, WHY_FP, true);
  add_vmx_exits(x);
  e.exit_vsx = emit_stub(x, WHY_VSX, true);
  e.exit_little_endian = emit_stub(x, WHY_LITTLE_ENDIAN, true);
  e.exit_larx = emit_stub(x, WHY_LARX, true);
  exit_larx = e.exit_larx;
  e.exit_bogus = emit_stub(x, WHY_BOGUS, true);
  e.exit_load_test_loop_lbz = emit_stub(x, WHY_MEMORY_CHANGE_WAIT, true);
  e.exit_branch_self = emit_stub(x, WHY_BRANCH_SELF, true);
  e.exit_interrupt = emit_stub(x, WHY_INTERRUPT, true);
  e.exit_priv = emit_stub(x, WHY_PRIV, true);
  e.exit_hyper = emit_stub(x, WHY_HYPER, true);
  e.exit_ultra = emit_stub(x, WHY_ULTRA, true);
  e.exit_fetch = emit_stub(x, WHY_FETCH, false);
  e.exit_pa_pctrigger = emit_stub(x, WHY_PA_PCTRIGGER, true);
  e.exit_ea_pctrigger = emit_stub(x, WHY_EA_PCTRIGGER, true);
  e.exit_msr_w_regtrigger = emit_stub(x, WHY_MSR_W_REGTRIGGER, true);
  e.fetch = sink_xpc(s);
  jit_gotoi(x);
  e.code_verify = nullptr;
  if (whole_page_check) {
    // Called by the epoch checks: returns when the page is unchanged.
    e.code_verify = sink_xpc(s);
    emit_mov_imm64(s, R9, (uint64_t)(uintptr_t)x);
    jit_callout(s, R9, (const void*)&turbo_code_verify);
    emit_test_reg(s, R9, R9, 1);
    emit_jcc_rel32(s, CC_NE, 0);
    uint8_t* changed = sink_xpc(s);
    emit_ret(s);
    resolve_reference_here(s, changed);
    emit_load_disp32(s, RSP, TOFF(rsp), RBX, 1);
    emit_jmp_abs(s, e.exit_xflush_r8);
    // The gate: the page compared when the thread's epoch is later than
    // the verified one, then the word of RSI.
    x->gate = sink_xpc(s);
    emit_code_epoch_check(x);
    jit_jump_to_entry_of_pc(x);
  }
}
}  // namespace

void jit_jump_to_entry_of_pc(xframe_s* x) {
  sink_struct* s = xframe_sink(x);
  emit_mov_reg(s, RAX, RSI, 0);
  emit_and_imm32(s, RAX, 0xFFC, 0);
  emit_mov_imm64(s, RDX, (uint64_t)(uintptr_t)x);
  emit_load_sib(s, RAX, 0, RAX, RDX, 0);  // the word's offset (the table is at the record's start)
  emit_add_reg(s, RAX, RDX, 1);
  emit_jmp_reg(s, RAX);
}

void add_vmx_exits(xframe_s* x) { xstubs.exit_vmx = emit_stub(x, WHY_VMX, true); }

// A conditional exit before the word's own step: through a cold path that
// adds the pending steps when there are any.
static void exit_if(xframe_s* x, int cc, const uint8_t* stub) {
  sink_struct* s = xframe_sink(x);
  if (lag == 0) {
    emit_jcc_abs(s, cc, stub);
    return;
  }
  emit_jcc_rel32(s, cc, 0);
  uint32_t n = lag;
  cold_paths.push_back({sink_xpc(s), nullptr, [n, stub](xframe_s* x) {
                          emit_steps(x, n);
                          emit_jmp_abs(xframe_sink(x), stub);
                        }});
}

// A translator's cold path sees the FPRs of the loop of the word it belongs to.
void jit_cold_path(xframe_s* x, uint8_t* from, void (*body)(xframe_s*, uint32_t), uint32_t arg) {
  if (cold_paths.push_translator(from, xframe_xpc(x), body, arg, fp_loop)) return;
  int l = fp_loop;
  cold_paths.push_back({from, xframe_xpc(x), [body, arg, l](xframe_s* x) {
                          int outer = fp_loop;
                          fp_loop = l;
                          body(x, arg);
                          fp_loop = outer;
                        }});
}

uint32_t jit_pending_steps(xframe_s*) { return lag; }

void jit_emit_steps(xframe_s* x, int32_t n) {
  if (n == 0) return;
  sink_struct* s = xframe_sink(x);
  emit_add_imm8(s, RSI, (int8_t)(4 * n), xframe_machine64(x));
  emit_add_imm8(s, RDI, (int8_t)-n, 0);
}

void jit_note_rax_stored(xframe_s* x, int n) {
  rax_stored_at = xframe_xpc(x);
  rax_stored_gpr = n;
}

bool jit_rax_forwarded(xframe_s* x, int n) {
  if (n != fwd_gpr || xframe_xpc(x) != fwd_at) return false;
  fwd_used = true;
  return true;
}

void jit_note_fp_stored(xframe_s* x, int n) {
  fp_stored_at = xframe_xpc(x);
  fp_stored_fpr = n;
}

int jit_fp_forwarded(xframe_s* x) {
  if (fwd_fpr < 0 || xframe_xpc(x) != fwd_fp_at) return -1;
  fwd_fp_used = true;
  return fwd_fpr;
}

bool jit_fp_guard_held(xframe_s*) { return fp_guard_held; }

void jit_note_fp_check(xframe_s*, uint8_t* from, uint8_t* to) {
  // Only the word's own code: a counted loop's copy translates it again.
  if (translating_word < (uint32_t)XFRAME_WORDS && !fp_check_to[translating_word]) {
    fp_check_from.set(translating_word, from);
    fp_check_to.set(translating_word, to);
  }
}

namespace {
// The floating-point check in an entry pad, where the word's own step is not
// taken yet: its exit rewinds a step, so the step is taken around it.
void emit_pad_fp_check(xframe_s* x) {
  sink_struct* s = xframe_sink(x);
  emit_steps(x, 1);
  jit_check_fp(x, 1);
  emit_add_imm8(s, RSI, -4, xframe_machine64(x));
  emit_add_imm8(s, RDI, 1, 0);
}

// A word's pad: its entry from elsewhere, which takes back the `n` steps
// pending where its code begins (after the floating-point check).
void emit_pad(xframe_s* x, uint32_t n, bool check_fp) {
  sink_struct* s = xframe_sink(x);
  if (check_fp) emit_pad_fp_check(x);
  if (n == 0) return;
  emit_add_imm8(s, RSI, (int8_t) - (int32_t)(4 * n), xframe_machine64(x));
  emit_add_imm8(s, RDI, (int8_t)n, 0);
}
}  // namespace

void jit_note_gpr_synced(xframe_s*, int n) { gprs_synced |= 1u << (n & 31); }

int jit_fpr_host(xframe_s*, int n) {
  return fp_loop < 0 ? -1 : loop_xmm_of(reg_loops[(size_t)fp_loop], n);
}

void jit_note_fpr_synced(xframe_s*, int n) { fprs_synced |= 1u << (n & 31); }

void jit_reload_fprs(xframe_s* x) {
  if (fp_loop >= 0) emit_loop_fpr_loads(x, reg_loops[(size_t)fp_loop], ~0u);
}

void jit_note_interpreted(xframe_s*) { word_interpreted = true; }

int jit_base_group(xframe_s*, base_group* g) {
  if (groups_off || !facts || translating_word >= (uint32_t)XFRAME_WORDS) return -1;
  int16_t leader = facts->group_of[translating_word];
  if (leader < 0) return -1;
  int reg = facts->group_reg[leader];
  g->leader = leader == (int16_t)translating_word;
  g->lo = facts->group_lo[leader];
  g->span = facts->group_span[leader];
  if (g->leader) return reg;
  for (int k = 0; k < LOOP_REGS; k++)
    if (loop_host[k] == reg) return (group_live >> k & 1) ? reg : -1;
  return -1;
}

void jit_base_group_started(xframe_s*, int reg) {
  for (int k = 0; k < LOOP_REGS; k++)
    if (loop_host[k] == reg) group_live |= (uint8_t)(1u << k);
}

void jit_cold_path_with(xframe_s* x, uint8_t* from, std::function<void(xframe_s*)> body) {
  cold_paths.push_back({from, xframe_xpc(x), std::move(body)});
}

namespace {
// Entered from elsewhere, word i (inside base groups whose registers are
// `live`) clears those registers first: the groups' later accesses then
// look their pages up themselves. Pushed after the word's other paths, so
// that it runs first.
void push_group_pad(uint32_t i, uint8_t live) {
  if (live) cold_paths.push_group_entry(i, live);
}

// The fall-through into a counted loop's head (steps all taken): on to the
// copy without budget checks when CTR holds the count `passes` the page
// sets before the loop and EDI covers that many passes of `len` words and
// `interval` more; the returned jump is resolved when the copy is made.
uint8_t* emit_counted_entry(xframe_s* x, int32_t len, uint32_t passes, uint32_t interval) {
  sink_struct* s = xframe_sink(x);
  emit_cmp_disp32_imm32(s, TS_OFF(_CTR) + (int32_t)offsetof(Reg64, value), RBX, (int32_t)passes, 1);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* other = sink_xpc(s);
  emit_cmp_imm32(s, RDI, (int32_t)(passes * (uint32_t)len + interval), 0);
  emit_jcc_rel32(s, CC_GE, 0);
  uint8_t* to_copy = sink_xpc(s);
  resolve_reference_here(s, other);
  return to_copy;
}

// The copy of counted loop h..j without budget checks, placed after the
// bdnz's code (whose fall-through jumps over it) with room for its own
// taken path before its head. Its fall-through leaves the same steps
// pending as the checked bdnz's.
PAGE_STEP void emit_counted_copy(xframe_s* x, int32_t h, int32_t j) {
  const uint32_t* checks = facts->checks;
  const int16_t* loop_of = facts->loop_of;
  sink_struct* s = xframe_sink(x);
  uint32_t after_lag = lag, check = word_check, word_at = translating_word;
  bool held = fp_guard_held;
  uint8_t* mpc = x->mpc;
  emit_jmp_rel32(s, 0);
  uint8_t* over = sink_xpc(s);
  emit_loop_room(s);
  uint8_t* head = sink_xpc(s);
  if (!s->full) resolve_reference_to(counted_entry[(size_t)h], head);
  loop_room.set((size_t)h, head);
  lag = 0;
  step_taken = fp_guard_held = false;
  // (Base groups stay off in the copy: its words look their pages up each.)
  groups_off = true;
  // Words on registers alone (no access to memory) cannot leave: inside
  // such a copy nothing sees EDI, RSI or CFAR, so its passes take no steps
  // and set no CFAR, and its fall-through makes up for the passes that went
  // back (each would have taken the loop's steps and set CFAR to the bdnz).
  bool registers_only = true;
  for (int32_t k = h; k < j && registers_only; k++) {
    const char* name = crack_names[facts->ids[k]];
    registers_only = name && name[0] != 'l' && name[0] != 'd' && strncmp(name, "st", 2) != 0;
  }
  for (int32_t k = h; k <= j; k++) {
    if (k == j && registers_only && lag == (uint32_t)(j - h) && xframe_machine64(x) &&
        xframe_mode64(x)) {
      // The bdnz's own step, then the jump back with every step pending.
      lag++;
      emit_dec_disp32(s, TS_OFF(_CTR) + (int32_t)offsetof(Reg64, value), RBX, 1);
      emit_jcc_abs(s, CC_NE, head);
      uint32_t back = facts->counted_passes[(size_t)h] - 1;
      if (back) {
        emit_add_imm32(s, RDI, -(int32_t)(back * lag), 0);
        if (!xframe_is_standalone(x)) {
          emit_lea_disp32(s, RAX, 4 * (int32_t)lag - 4, RSI);
          emit_store_disp32(s, TS_OFF(_CFAR) + (int32_t)offsetof(Reg64, value), RBX, RAX, 1);
        }
      }
      break;
    }
    translating_word = (uint32_t)k;
    x->mpc = x->frame->ma + 4 * k;
    uint32_t word = facts->words[k];
    uint32_t id = facts->ids[k];
    // The bdnz counts as checked: its taken path goes to the copy's room.
    word_check = k == j ? checks[(size_t)j] : ~0u;
    fwd_gpr = fwd_fpr = -1;
    noted = flags_note{};
    fusion = fusion_state{};
    // The loop's registers, loaded where the word before falls into the
    // loop, serve the copy as they serve the loop.
    enter_loop(x, loop_of[(size_t)k]);
    gprs_synced = fprs_synced = 0;
    word_interpreted = false;
    jit_start_inst(x, word, id, ~0u);
    jit_dispatch(x, word, id, (uint32_t)k);
    if (cur_loop >= 0) emit_loop_resync(x, word);
  }
  enter_loop(x, loop_of[(size_t)j]);
  groups_off = false;
  group_live = 0;
  loop_room.set((size_t)h, nullptr);
  if (lag != after_lag) s->full = true;  // not the checked loop's state: no translation
  resolve_reference_here(s, over);
  lag = after_lag;
  word_check = check;
  translating_word = word_at;
  fp_guard_held = held;
  x->mpc = mpc;
  noted = flags_note{};
  fusion = fusion_state{};
  rax_stored_gpr = fp_stored_fpr = -1;
}
}  // namespace

int jit_budget_checked(xframe_s*) { return word_check != ~0u && word_check >= 2; }

void jit_sync_pc(xframe_s* x) {
  emit_steps(x, lag);
  lag = 0;
}

void jit_note_crf_flags(xframe_s* x, int field, int is_signed, uint8_t* stores_at, bool fxcc) {
  noted.after = xframe_xpc(x);
  noted.field = field;
  noted.is_signed = is_signed != 0;
  noted.stores_at = field >= 0 ? stores_at : nullptr;
  noted.fxcc = fxcc;
}

int jit_flags_condition(xframe_s* x, int BO, int BI) {
  if (!fusion.ready || (BO & 0x14) != 0x04 || BI / 4 != fusion.field || (BI & 3) == 3) return -2;
  fusion.ready = false;
  fusion.branch_at = xframe_xpc(x);
  fusion.bit = BI;
  fusion.branch_if_set = BO & 0x08;
  static const int lt_gt_eq[2][3] = {{CC_B, CC_A, CC_E}, {CC_L, CC_G, CC_E}};
  int cc = lt_gt_eq[fusion.is_signed][BI & 3];
  fusion.cc = fusion.branch_if_set ? cc : cc ^ 1;
  return fusion.cc;
}

int jit_fused_field(xframe_s* x, bool taken) {
  if (!fusion.stores_moved || !fusion.branch_at) return 0;
  sink_struct* s = xframe_sink(x);
  uint8_t* at = sink_xpc(s);
  jit_set_crf_knowing_bit(x, fusion.bit, taken == fusion.branch_if_set, fusion.is_signed,
                          fusion.fxcc);
  jit_note_fused_path(x, taken, sink_xpc(s));
  return (int)(sink_xpc(s) - at);
}

void jit_note_fused_path(xframe_s*, bool taken, uint8_t* after) {
  if (!fusion.stores_moved) return;
  (taken ? fusion.taken_after : fusion.fall_after) = after;
}

void jit_start_inst(xframe_s* x, uint32_t word, uint32_t id, uint32_t check) {
  sink_struct* s = xframe_sink(x);
  // Translated code re-reads the word and leaves when it changed.
  if (!whole_page_check && !xframe_is_standalone(x)) {
    uint32_t raw;
    memcpy(&raw, xframe_mpc(x), 4);
    // The word's host address from r8 (the bias base) when in reach, else
    // through rax (which the flush exit reads).
    int64_t from_bias = xframe_mpc(x) - EMAT_GET_BIAS();
    if (from_bias == (int32_t)from_bias) {
      emit_cmp_disp32_imm32(s, (int32_t)from_bias, R8, (int32_t)raw, 0);
      exit_if(x, CC_NE, xstubs.exit_xflush_r8);
    } else {
      emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)xframe_mpc(x));
      emit_cmp_ind_imm32(s, RAX, (int32_t)raw);
      exit_if(x, CC_NE, xstubs.exit_xflush);
    }
  }
  if (check != ~0u) {
    emit_cmp_imm32(s, RDI, (int32_t)(check + lag), 0);
    exit_if(x, CC_L, xstubs.exit_limit);
  }
  if (page_observed)
    jit_observe_inst(x, word, id);
  else
    x->pp = nullptr;
  // This word's own step waits too when it is steady.
  if (step_taken) {
    step_taken = false;
  } else if (lag_allowed && lag < MAX_LAG &&
             (facts->steady[translating_word] ||
              (fp_guard_held && jit_fp_word_is_steady(word, id)))) {
    lag++;
  } else {
    lag++;
    jit_sync_pc(x);
  }
  xmm_reset();
  if (page_debugged) jit_debug_call(x);
  if (page_interleaved) emit_store_imm32_disp32(s, TOFF(last_instbody), RBX, (int32_t)word, 0);
}

void jit_end_inst(xframe_s*, uint32_t) {}

void jit_end_frame(xframe_s* x) {
  jit_sync_pc(x);
  jit_gotoi(x);
  emit_cold_paths(x);
  while (pending_fixups) {
    fixup32_s* f = pending_fixups;
    pending_fixups = f->next;
    // A word whose step the jumps take: past the step, or through its entry
    // (the cold path that adds it).
    uint8_t* to = f->with_step ? after_step[f->target] : bodies[f->target];
    if (!to) to = xframe_entry_of(x, f->target);
    if (f->fp_checked && to && to == fp_check_from[f->target]) to = fp_check_to[f->target];
    int l = facts->loop_of[f->target];
    if (l >= 0 && (f->source >= (uint32_t)XFRAME_WORDS || facts->loop_of[f->source] != l)) {
      // Into a loop from outside it: through a stub that loads its registers.
      uint8_t* stub = xframe_xpc(x);
      emit_loop_loads(x, reg_loops[(size_t)l], facts->needs[f->target]);
      emit_jmp_abs(xframe_sink(x), to);
      to = stub;
    }
    if (!x->sink.full) resolve_reference_to(f->at, to);
    f->next = free_fixups;
    free_fixups = f;
  }
}

uint8_t* jit_claim_loop_room(xframe_s*, uint32_t target, int64_t* room) {
  if (target >= loop_room.size() || !loop_room[target]) return nullptr;
  // The room falls into the head's code past the loads of its loop's registers.
  const int16_t* loop_of = facts->loop_of;
  if (loop_of[target] >= 0 &&
      (translating_word >= (uint32_t)XFRAME_WORDS || loop_of[translating_word] != loop_of[target]))
    return nullptr;
  uint8_t* head = loop_room[target];
  loop_room.set(target, nullptr);
  *room = LOOP_ROOM;
  return head;
}

int jit_jump_takes_step(xframe_s*, uint32_t target) {
  return target < (uint32_t)XFRAME_WORDS && facts && facts->folds[target] &&
         jit_budget_checked(nullptr);
}

void jit_jump_to_word(xframe_s* x, int cc, uint32_t target) {
  sink_struct* s = xframe_sink(x);
  if (cc < 0)
    emit_jmp_rel32(s, 0);
  else
    emit_jcc_rel32(s, cc, 0);
  fixup32_s* f = fixup_new();
  f->target = target & (XFRAME_WORDS - 1);
  f->source = translating_word;
  f->with_step = jit_jump_takes_step(x, f->target);
  // A branch fused with its compare is entered from elsewhere without a pad.
  f->fp_checked = translating_word < (uint32_t)XFRAME_WORDS &&
                  facts->fp_pad_check[translating_word] && !fused_branch;
  f->at = sink_xpc(s);
  f->next = pending_fixups;
  pending_fixups = f;
}

// --- whole pages --------------------------------------------------------------------------

namespace {

// The page's words as translated: those it held when it was first
// translated where the whole page is compared on entry (its snapshot).
const uint8_t* page_words(xframe_s* x, bool first) {
  return !first && x->whole_check ? xframe_snapshot(x) : x->frame->ma;
}

// The words of the page, in host order (`as_stored`: words_as_stored, asked
// once for a pass over the page).
uint32_t page_word(const uint8_t* words, uint32_t i, bool as_stored) {
  uint32_t word;
  memcpy(&word, words + 4 * i, 4);
  return as_stored ? word : __builtin_bswap32(word);
}

// Whether nothing observes the page's words one by one and the plan may
// take steps pending, branch targets and the budget checks across words:
// then a page gets code only for the words reached, part by part.
bool grows_as_reached(xframe_s* x, bool whole) {
  GenericMachine* M = xframe_machine(x);
  return M && M->current_mode == MODE_TURBO && !M->turbo_interleave && !M->mach_conf.turbo_debug &&
         !M->mach_conf.turbo_dynamic_debug && (whole || turbo_standalone(M)) &&
         !jit_observes_words(x);
}

// Whether word `word` goes on to the next one (all but the branches that
// are always taken without link).
bool falls_through(uint32_t word) {
  Selectors op{word};
  uint32_t primary = op.po();
  if (primary == 18) return op.lk();
  OperandsOf<II_bc> bc{word};
  bool always = (bc.bo() & 0x14) == 0x14;
  if (primary == 16) return op.lk() || !always;
  if (primary == 19 && (op.xo() == 16 || op.xo() == 528)) return op.lk() || !always;
  return true;
}

// The words without code reached from word `from`: by falling through and
// by the page's direct branches, a call's next word included.
void reach_words(xframe_s* x, const uint8_t* words, uint32_t from, bool* wanted) {
  std::fill(wanted, wanted + XFRAME_WORDS, false);
  thread_local std::vector<uint32_t> todo;
  todo.clear();
  todo.push_back(from);
  const bool as_stored = words_as_stored(x);
  while (!todo.empty()) {
    uint32_t i = todo.back();
    todo.pop_back();
    while (i < (uint32_t)XFRAME_WORDS && !wanted[i] && !xframe_has_word(x, i)) {
      wanted[i] = true;
      uint32_t word = page_word(words, i, as_stored);
      int32_t t = target_in_page(word, i);
      if (t >= 0) todo.push_back((uint32_t)t);
      if (!falls_through(word)) break;
      i++;
    }
  }
}

// Translates the words in `wanted` (the whole page, or a part of one that
// gets code as it is reached); the words of other parts count as lying
// outside the page. Answers false when the code does not fit.
bool translate_words(xframe_s* x, const bool* wanted, bool first, uint32_t check_interval) {
  frame_s* frame = x->frame;
  MCM* mcm = x->mcm;
  const int machine64 = x->machine64, mode64 = x->mode64;
  GenericMachine* M = mcm_machine(mcm);
  page_interleaved = M && M->turbo_interleave;
  bool msr_triggers = tt_has_msr_w_regtrigger(M) != 0;
  memset(x->loop_gpr_host, -1, sizeof x->loop_gpr_host);
  x->mpc = frame->ma;
  bodies.reset(XFRAME_WORDS + 1, x);
  {
    bool decoders = M && external_decoders_any(M);
    bool pctriggers = tt_any_pctriggers(mcm);
    const uint8_t* words = page_words(x, first);
    static_assert(sizeof(bool) == 1);
    const void* first_wanted = memchr(wanted, 1, XFRAME_WORDS);
    const void* last_wanted = memrchr(wanted, 1, XFRAME_WORDS);
    plan_lo = first_wanted ? (uint32_t)((const bool*)first_wanted - wanted) : XFRAME_WORDS;
    plan_end = last_wanted ? std::min<uint32_t>((uint32_t)((const bool*)last_wanted - wanted) + 2,
                                                XFRAME_WORDS)
                           : XFRAME_WORDS;
    // (Words not translated now: no word, no branch.)
    memset(facts->words, 0, sizeof facts->words);
    memset(facts->ids, 0, sizeof facts->ids);
    memset(facts->steady, 0, sizeof facts->steady);
    memset(facts->guarded, 0, sizeof facts->guarded);
    memset(facts->external, 0, sizeof facts->external);
    memset(facts->pctriggers, 0, sizeof facts->pctriggers);
    memset(facts->wanted, 0, sizeof facts->wanted);
    memset(facts->starts, 0, sizeof facts->starts);
    memset(facts->target_of, 0xFF, sizeof facts->target_of);
    const bool as_stored = words_as_stored(x);
    for (uint32_t i = plan_lo; i < plan_end; i++) {
      if (!wanted[i]) continue;
      facts->wanted[i] = true;
      facts->starts[i] = i == 0 || !wanted[i - 1];
      uint32_t word = page_word(words, i, as_stored);
      facts->words[i] = word;
      facts->ids[i] = crack_table[crack_slot(word)];
      facts->steady[i] = jit_word_is_steady(word, facts->ids[i]);
      facts->guarded[i] = jit_word_fp_guarded(facts->ids[i]);
      int32_t t = target_in_page(word, i);
      facts->target_of[i] = (int16_t)(t >= 0 && wanted[t] ? t : -1);
      facts->external[i] = decoders && external_decoders_exist(M, word);
      facts->pctriggers[i] = pctriggers && tt_has_pctriggers(mcm, frame->pa + 4 * i);
    }
  }

  if (first) {
    jit_start_frame(x);
  } else {
    // A later part jumps to the stubs of the page's first code.
    jit_ready();
    xstubs = x->stubs;
    exit_larx = xstubs.exit_larx;
  }
  // Words run with their steps pending only where nothing observes them one
  // by one.
  lag = 0;
  cold_paths.clear();
  page_observed = jit_observes_words(x);
  page_debugged =
      M && (M->mach_conf.turbo_debug || M->mach_conf.turbo_dynamic_debug) && !xframe_is_pturbo(x);
  lag_allowed = !(M && M->turbo_interleave) && !(M && M->current_mode == MODE_TURBO_PERF) &&
                !page_observed && !page_debugged;
  bool* targets = facts->targets;
  if (lag_allowed)
    branch_targets(targets);
  else
    std::fill(targets, targets + XFRAME_WORDS, false);
  fusion = fusion_state{};
  noted = flags_note{};
  rax_stored_gpr = fwd_gpr = -1;
  fp_stored_fpr = fwd_fpr = -1;
  bool have_targets = lag_allowed;
  fp_guard_held = false;
  bool* fp_guard_at = facts->fp_guard_at;
  bool* fp_pad_check = facts->fp_pad_check;
  std::fill(fp_guard_at, fp_guard_at + XFRAME_WORDS, false);
  std::fill(fp_pad_check, fp_pad_check + XFRAME_WORDS, false);
  fp_check_from.reset(XFRAME_WORDS, x);
  fp_check_to.reset(XFRAME_WORDS, x);
  // The check holds nowhere before the page's first guarded word, and on a
  // page without one nowhere.
  bool* guarded = facts->guarded;
  uint32_t first_guarded = XFRAME_WORDS;
  if (have_targets) {
    for (uint32_t i = plan_lo; i < plan_end; i++) {
      if (guarded[i]) {
        first_guarded = i;
        break;
      }
    }
  }
  if (first_guarded < (uint32_t)XFRAME_WORDS) {
    // A branch target is reached from elsewhere in the page; a conditional
    // branch that may be fused with the compare before it is entered from
    // elsewhere without a pad, so the word after it may not rely on the check.
    bool known = false;
    for (uint32_t i = first_guarded; i < plan_end; i++) {
      bool unfit = facts->external[i] || facts->pctriggers[i];
      if (targets[i] || unfit) known = false;
      fp_guard_at[i] = known;
      if (guarded[i] && !unfit)
        known = true;
      else if (!facts->steady[i])
        known = false;
      int field = i > 0 ? flags_field_of(facts->words[i - 1]) : -1;
      if (field >= 0 && branch_on_field(facts->words[i], field)) known = false;
    }
    // Pads check only up to the last word that relies on the check: one that
    // skips it, or a direct branch to a guarded word of the page.
    bool relied = false;
    for (uint32_t i = plan_end; i-- > first_guarded;) {
      if (!fp_guard_at[i]) {
        relied = false;
        continue;
      }
      int32_t t = facts->target_of[i];
      if (guarded[i] || (t >= 0 && guarded[t])) relied = true;
      fp_pad_check[i] = relied;
    }
  }
  // Checks of each word would clobber the flags a fused branch takes.
  bool word_checks = !whole_page_check && !xframe_is_standalone(x);
  // The budget check before each word (~0u: none).
  uint32_t* checks = facts->checks;
  bool* covered = facts->covered;
  plan_budget_checks(x, check_interval, checks, covered);
  bool* folds = facts->folds;
  std::fill(folds, folds + XFRAME_WORDS, false);
  after_step.reset(XFRAME_WORDS, x);
  loop_room.reset(XFRAME_WORDS, x);
  bool* heads = facts->heads;
  if (lag_allowed && !word_checks)
    loop_heads(heads);
  else
    std::fill(heads, heads + XFRAME_WORDS, false);
  step_taken = false;
  {
    bool* unfit = facts->unfit;
    std::fill(unfit, unfit + XFRAME_WORDS, false);
    bool loops = lag_allowed && !word_checks && xframe_machine64(x) && xframe_mode64(x) &&
                 !xframe_is_standalone(x);
    if (loops)
      for (uint32_t i = plan_lo; i < plan_end; i++)
        unfit[i] = facts->external[i] || facts->pctriggers[i] || !facts->wanted[i];
    // The translation cache in XMM registers would use those of the FPRs.
    bool fprs = !xlate_cache_enable[0] && !xlate_cache_enable[1] && !xlate_cache_enable[2];
    plan_reg_loops(x, loops, fprs, unfit);
    plan_base_groups(loops && !xframe_is_pturbo(x) && jit_ea_cache_plain(x, false) &&
                     jit_ea_cache_plain(x, true));
    if (loops && M && M->mach_conf.turbo_block_registers) plan_blocks(unfit);
    group_live = 0;
  }
  if (lag_allowed && !word_checks) {
    for (uint32_t i = plan_lo; i < plan_end; i++) {
      if (!targets[i] || checks[i] != ~0u) continue;
      folds[i] = !facts->steady[i] && !facts->external[i] && !facts->pctriggers[i];
    }
  }
  const int16_t* counted_end = facts->counted_end;
  const int16_t* counted_head = facts->counted_head;
  const uint16_t* counted_passes = facts->counted_passes;
  const int16_t* loop_of = facts->loop_of;
  memset(facts->counted_end, 0xFF, sizeof facts->counted_end);    // -1
  memset(facts->counted_head, 0xFF, sizeof facts->counted_head);  // -1
  counted_entry.reset(XFRAME_WORDS, x);
  if (lag_allowed && !word_checks && machine64 && mode64 && check_interval >= 2 &&
      check_interval <= MAX_COUNTED_INTERVAL) {
    plan_counted_loops(x, checks, heads, targets, [&](int32_t i, uint32_t) {
      return !facts->external[i] && !facts->pctriggers[i];
    });
  }
  // Asked once for the page (the translators leave them alone).
  const bool planned = lag_allowed && !word_checks;
  const bool m64 = xframe_machine64(x) != 0;
  const bool turbo_perf = M && M->current_mode == MODE_TURBO_PERF;
  x->mpc = frame->ma + 4 * plan_lo;
  for (uint32_t i = plan_lo; i < plan_end; i++) {
    translating_word = i;
    if (!facts->wanted[i]) {
      // A word of another part: the word before goes on to its entry as
      // from another page, with the steps taken and the budget checked.
      if (i > 0 && facts->wanted[i - 1]) {
        enter_loop(x, -1);
        jit_sync_pc(x);
        sink_struct* s = xframe_sink(x);
        emit_cmp_imm32(s, RDI, (int32_t)check_interval, 0);
        emit_jcc_abs(s, CC_L, xstubs.exit_limit);
        jit_jump_to_entry_of_pc(x);
      }
      fusion = fusion_state{};
      noted = flags_note{};
      rax_stored_gpr = fp_stored_fpr = -1;
      fp_guard_held = false;
      step_taken = false;
      group_live = 0;
      x->mpc += 4;
      continue;
    }
    xframe_code_ahead(x);
    uint32_t word = facts->words[i];
    uint32_t id = facts->ids[i];
    uint32_t check = checks[i];
    // A forward branch that needs no check of its own counts as checked.
    uint32_t checked = check == ~0u && covered[i] ? check_interval : check;
    bool external = facts->external[i];
    bool pctriggers = !external && facts->pctriggers[i];
    // The word before a loop falls into it with the loop's registers loaded.
    if (loop_of[i] >= 0 && reg_loops[(size_t)loop_of[i]].first == i)
      emit_loop_loads(x, reg_loops[(size_t)loop_of[i]], facts->needs[i],
                      fp_stored_at == xframe_xpc(x) ? fp_stored_fpr : -1);
    enter_loop(x, loop_of[i]);
    gprs_synced = fprs_synced = 0;
    word_interpreted = false;
    group_live &= facts->group_in[i];
    const uint8_t group_live_in = group_live;
    if (fusion.ready) {
      // The branch after a compare: its budget check was made before the
      // compare, and it jumps on the compare's flags; entered from
      // elsewhere, it goes through a cold path that checks the budget, takes
      // back the pending steps and sets the flags from its CR bit.
      uint8_t* inline_at = xframe_xpc(x);
      bodies.set(i, inline_at);
      xframe_set_entry(x, i, inline_at);
      word_check = checked;
      jit_start_inst(x, word, id, ~0u);
      fused_branch = true;
      jit_dispatch(x, word, id, i);
      fused_branch = false;
      if (cur_loop >= 0) emit_loop_resync(x, word);
      if (word_interpreted) group_live = 0;
      fusion.ready = false;
      uint8_t* resume = fusion.branch_at ? fusion.branch_at : inline_at;
      int bit = fusion.branch_at ? fusion.bit : -1;
      uint32_t n = fusion.lag;
      uint8_t *taken = nullptr, *fall = nullptr;
      int cc = fusion.cc;
      if (fusion.stores_moved) {
        // Both paths stored the field; a branch that took no path of its own
        // would leave the compare without its field: no translation then.
        taken = fusion.taken_after;
        fall = fusion.fall_after;
        if (!fusion.branch_at || !taken || !fall) xframe_sink(x)->full = true;
        resume = nullptr;
      }
      cold_paths.push_back({nullptr, resume,
                            [check, n, bit, cc, taken, fall](xframe_s* x) {
                              sink_struct* s = xframe_sink(x);
                              if (check != ~0u) {
                                emit_cmp_imm32(s, RDI, (int32_t)check, 0);
                                emit_jcc_abs(s, CC_L, xstubs.exit_limit);
                              }
                              emit_add_imm8(s, RSI, (int8_t) - (int32_t)(4 * n),
                                            xframe_machine64(x));
                              emit_add_imm8(s, RDI, (int8_t)n, 0);
                              if (bit >= 0) flags_from_crbit(s, bit);
                              if (taken && fall) {
                                emit_jcc_abs(s, cc, taken);
                                emit_jmp_abs(s, fall);
                              }
                            },
                            (int32_t)i});
      if (loop_of[i] >= 0) push_loop_entry(i);
      push_group_pad(i, group_live_in);
      fusion = fusion_state{};
      x->mpc += 4;
      continue;
    }
    fusion = fusion_state{};
    if (folds[i]) {
      // The fall-through adds this word's step with those pending; its
      // entry is a cold path that adds the step (and becomes the target of
      // jumps that do not take it). (A word before it that ran the
      // interpreter in place compared the page again on that path.)
      emit_steps(x, lag + 1);
      lag = 0;
      step_taken = true;
      after_step.set(i, xframe_xpc(x));
      bodies.set(i, nullptr);
      xframe_set_entry(x, i, nullptr);
      cold_paths.push_back(
          {nullptr, after_step[i], [](xframe_s* x) { emit_steps(x, 1); }, (int32_t)i});
    } else {
      if (lag && (targets[i] || external || pctriggers)) jit_sync_pc(x);
      if (heads[i] && !external && !pctriggers) {
        sink_struct* s = xframe_sink(x);
        if (counted_end[i] >= 0)
          counted_entry.set(i, emit_counted_entry(x, counted_end[i] - (int32_t)i + 1,
                                                  counted_passes[i], check_interval));
        sink_emit1(s, 0xEB);  // jmp over the room
        sink_emit1(s, (uint8_t)LOOP_ROOM);
        emit_loop_room(s);
        loop_room.set(i, xframe_xpc(x));
      }
      bodies.set(i, xframe_xpc(x));
      xframe_set_entry(x, i, xframe_xpc(x));
    }
    // A compare whose field the next word, a conditional branch, tests.
    int fuse_field = -1;
    if (planned && !external && !pctriggers && i + 1 < (uint32_t)XFRAME_WORDS && !targets[i + 1]) {
      int f = flags_field_of(word);
      uint32_t next = f >= 0 ? facts->words[i + 1] : 0;
      if (f >= 0 && branch_on_field(next, f) && facts->steady[i + 1] && !facts->external[i + 1] &&
          !facts->pctriggers[i + 1])
        fuse_field = f;
    }
    fp_guard_held = guarded[i] && fp_guard_at[i];
    if (lag || fp_pad_check[i])
      cold_paths.push_back({nullptr, xframe_xpc(x), nullptr, (int32_t)i, lag, fp_pad_check[i]});
    // RAX still holds the GPR that the word before stored last, when its
    // steady code ended with that store and only the fall-through comes here
    // directly (with RAX as the fall-through left it).
    int forward = -1;
    if (i > 0 && planned && !external && !pctriggers && !targets[i] && m64 &&
        rax_stored_at == xframe_xpc(x) && rax_stored_gpr >= 0) {
      uint8_t* end = xframe_xpc(x);
      int32_t disp = gpr_off(rax_stored_gpr);
      // mov [rbx + disp32], rax: the last instruction emitted.
      if (facts->steady[i - 1] && end[-7] == 0x48 && end[-6] == 0x89 && end[-5] == 0x83 &&
          memcmp(end - 4, &disp, 4) == 0)
        forward = rax_stored_gpr;
    }
    rax_stored_gpr = -1;
    // RDX and XMM11 still hold the FPSCR and the FPR that the word before
    // stored, on the same terms; nothing may come between the two words.
    uint8_t* word_at = xframe_xpc(x);
    int fp_forward = -1;
    if (i > 0 && planned && !external && !pctriggers && !targets[i] && fp_stored_at == word_at)
      fp_forward = fp_stored_fpr;
    fp_stored_fpr = -1;
    bool allowed = lag_allowed;
    lag_allowed = allowed && !external && !pctriggers;
    word_check = checked;
    jit_start_inst(x, word, id, check);
    lag_allowed = allowed;
    if (fuse_field >= 0 && lag >= 1 && lag < MAX_LAG) {
      // The branch's budget check, before this word: leaving here leaves at
      // this word, its own step not taken (none for a forward branch that
      // needs no check).
      sink_struct* s = xframe_sink(x);
      uint32_t n = lag - 1;
      if (checks[i + 1] != ~0u) {
        emit_cmp_imm32(s, RDI, (int32_t)(checks[i + 1] + lag), 0);
        if (n == 0) {
          emit_jcc_abs(s, CC_L, xstubs.exit_limit);
        } else {
          emit_jcc_rel32(s, CC_L, 0);
          cold_paths.push_back({sink_xpc(s), nullptr, [n](xframe_s* x) {
                                  emit_steps(x, n);
                                  emit_jmp_abs(xframe_sink(x), xstubs.exit_limit);
                                }});
        }
      }
      fusion.hoisted = true;
      fusion.lag = lag;
      fusion.field = fuse_field;
    }
    // The budget checks above leave RAX alone.
    fwd_gpr = forward;
    fwd_at = xframe_xpc(x);
    fwd_used = false;
    // The checks of jit_start_inst (the budget, the word's bytes) and the
    // steps leave RDX and XMM11 alone and leave translated code on their
    // failure; only the observation's callouts do not.
    fwd_fpr = fwd_at == word_at || !page_observed ? fp_forward : -1;
    fwd_fp_at = fwd_at;
    fwd_fp_used = false;
    noted = flags_note{};
    bool translate = true;
    if (external) {
      jit_exit_mode(x);
      translate = false;
    } else if (pctriggers && !tt_handle_pctriggers(x, word, (int)i)) {
      translate = false;
    } else if (id == CRACK_mtmsr || id == CRACK_mtmsrd) {
      // The page writes the MSR: a write trigger set on it later flushes
      // this translation; while one is set, the word leaves for the interpreter.
      frame->regtrigger_code = 1;
      if (msr_triggers) {
        jit_exit_msr_w_regtrigger(x);
        translate = false;
      }
    }
    if (translate) {
      if (turbo_perf && !records_itself(id)) jit_record_insn_type(x, is_perf_class5(id) ? 5 : 0);
      jit_dispatch(x, word, id, i);
      if (cur_loop >= 0) emit_loop_resync(x, word);
    }
    if (!translate || word_interpreted) group_live = 0;
    fwd_gpr = fwd_fpr = -1;
    if (fwd_fp_used) {
      // Entered from elsewhere, the word loads RDX and XMM11 first.
      int n = fp_forward;
      cold_paths.push_back({nullptr, nullptr, [n, i](xframe_s* x) {
                              uint8_t* entry = xframe_entry_of(x, i);
                              xframe_set_entry(x, i, xframe_xpc(x));
                              jit_load_fp_forward(x, n);
                              emit_jmp_abs(xframe_sink(x), entry);
                            }});
    }
    if (fwd_used) {
      // Entered from elsewhere, the word loads RAX first, then goes on to
      // its entry as it stood (its code, or the pad that takes back steps).
      int n = forward;
      cold_paths.push_back({nullptr, nullptr, [n, i](xframe_s* x) {
                              uint8_t* entry = xframe_entry_of(x, i);
                              xframe_set_entry(x, i, xframe_xpc(x));
                              emit_load_disp32(xframe_sink(x), RAX, gpr_off(n), RBX, 1);
                              emit_jmp_abs(xframe_sink(x), entry);
                            }});
    }
    if (loop_of[i] >= 0) push_loop_entry(i);
    push_group_pad(i, group_live_in);
    if (fusion.hoisted && noted.after && noted.after == xframe_xpc(x) &&
        noted.field == fusion.field && lag == fusion.lag) {
      fusion.ready = true;
      fusion.is_signed = noted.is_signed;
      if (noted.stores_at) {
        // The field's stores end the word: the branch makes them per path.
        sink_struct* s = xframe_sink(x);
        s->left += s->xpc - noted.stores_at;
        s->xpc = noted.stores_at;
        fusion.stores_moved = true;
        fusion.fxcc = noted.fxcc;
      }
    }
    noted = flags_note{};
    fp_guard_held = false;
    jit_end_inst(x, word);
    int32_t head = counted_head[i];
    if (head >= 0 && counted_entry[(size_t)head] && translate)
      emit_counted_copy(x, head, (int32_t)i);
    x->mpc += 4;
  }
  enter_loop(x, -1);
  page_observed = true;
  page_debugged = false;
  translating_word = XFRAME_WORDS;  // code after the last word belongs to none
  bodies.set(XFRAME_WORDS, xframe_xpc(x));
  xframe_set_entry(x, XFRAME_WORDS, bodies[XFRAME_WORDS]);
  jit_end_frame(x);
  lag_allowed = false;
  sink_destroy_xlate_state(&x->sink);
  sink_unmap_regmap(&x->sink);
  return !x->sink.full;
}

// Whether a translator may mark the page as one that register triggers
// drop (frame_s::regtrigger_code): the MSR writers, system calls, SPR
// moves, SLB and TLB words and the priority no-ops. A page translated as it
// is reached is marked for the words it has no code for yet, so that a
// trigger set before they get code drops it as it would drop the whole
// page's translation.
bool may_mark_regtriggers(uint32_t word) {
  // (sc is primary 17, rfid 19, the rest 31.)
  uint32_t primary = word >> 26;
  if (primary != 17 && primary != 19 && primary != 31) return false;
  static const auto ids = [] {
    std::array<bool, CRACK_ID_COUNT> a{};
    crack_each_named(
        "sc rfid mtmsr mtmsrd mtspr mfspr slbia slbie slbmte slbmfev slbmfee tlbie tlbiel",
        [&](uint32_t i, const char*, size_t) { a[i] = i != 0; });
    return a;
  }();
  uint32_t id = crack_table[crack_slot(word)];
  if (id < CRACK_ID_COUNT && ids[id]) return true;
  OperandsOf<II_or> f{word};
  return id == CRACK_or && f.rs() == f.ra() && f.rs() == f.rb();
}

}  // namespace

bool xframe_grow(xframe_s* x, uint32_t i) {
  if (!x->untranslated || x->grow_failed || i >= (uint32_t)XFRAME_WORDS) return false;
  GenericMachine* M = xframe_machine(x);
  if (!M || M->current_mode != MODE_TURBO) return false;
  if (!facts_owned) facts_owned = std::make_unique_for_overwrite<page_facts>();
  facts = facts_owned.get();
  // Where nothing may be planned across words any more, the rest of the page.
  thread_local std::array<bool, XFRAME_WORDS> reached;
  const uint8_t* words = page_words(x, false);
  if (grows_as_reached(x, x->whole_check)) {
    reach_words(x, words, i, reached.data());
  } else {
    for (uint32_t k = 0; k < (uint32_t)XFRAME_WORDS; k++) reached[k] = !xframe_has_word(x, k);
  }
  // The code so far stays; the new part follows it. What the new part sets
  // goes back when it does not fit.
  thread_local std::array<uint32_t, XFRAME_WORDS + 1> entries;
  memcpy(entries.data(), x->entries, sizeof x->entries);
  sink_struct sink = x->sink;
  uint8_t* gate = x->gate;
  // The new part is written in the writable pages past the code so far, which
  // it never changes: only the entry table (in the record) leads into it.
  uint8_t* part = code_arena_tail(x);
  if (!part) {
    x->grow_failed = 1;
    xframe_failed_count++;
    return false;
  }
  whole_page_check = x->whole_check;
  bool fits = translate_words(x, reached.data(), false, x->check_interval);
  whole_page_check = false;
  if (!fits) {
    memcpy(x->entries, entries.data(), sizeof x->entries);
    x->sink = sink;
    x->gate = gate;
    x->grow_failed = 1;
    xframe_failed_count++;
  } else {
    xframe_grow_count++;
  }
  code_arena_seal(x, part);
  return fits;
}

// Called by the entry of a word without code (PC in `pc`): the word's entry
// once it has code, else 0 (the entry then leaves for the run loop).
// Translated code goes on in the same pass: no exit, no new code epoch.
extern "C" uint64_t turbo_grow_entry(ThreadState*, uint64_t xf, uint64_t pc, uint64_t) {
  xframe_s* x = reinterpret_cast<xframe_s*>((uintptr_t)xf);
  uint32_t word = (uint32_t)(pc & 0xFFF) >> 2;
  if (!xframe_has_word(x, word) && !xframe_grow(x, word)) return 0;
  return (uint64_t)(uintptr_t)xframe_entry_of(x, word);
}

xframe_s* xframe_new(MCM* mcm, frame_s* frame, int machine64, int mode64, int modeLE,
                     uint32_t check_interval) {
  if (!facts_owned) facts_owned = std::make_unique_for_overwrite<page_facts>();
  facts = facts_owned.get();
  xframe_s* x = code_arena_alloc();
  if (!x) {
    sim_do_error(__FILE__, __LINE__, "can't allocate %s (%d bytes)\n", "xframe_new",
                 (int)XFRAME_MAPPING_SIZE);
    return nullptr;
  }
  x->size = XFRAME_MAPPING_SIZE;
  x->frame = frame;
  x->mcm = mcm;
  x->pp = nullptr;
  x->machine64 = machine64 ? 1 : 0;
  x->mode64 = mode64 ? 1 : 0;
  x->modeLE = modeLE ? 1 : 0;
  x->gate = nullptr;
  x->untranslated = nullptr;
  x->grow_failed = 0;
  frame->regtrigger_code = 0;
  GenericMachine* M = mcm_machine(mcm);
  if (check_interval == 0) check_interval = 1;
  x->check_interval = check_interval;
  // Comparing the whole page on entry needs every store into it to leave
  // translated code. In parallel turbo a store of another host thread that
  // began before the translation was made may still land; the page is
  // compared again when a task resumes in a new dispatch and after isync
  // (jit_isync), where the architecture makes such stores' instructions
  // the ones fetched.
  whole_page_check = !frame->check && M && !turbo_standalone(M) &&
                     (M->current_mode == MODE_TURBO || M->current_mode == MODE_TURBO_PERF ||
                      M->current_mode == MODE_PTURBO);
  x->whole_check = whole_page_check ? 1 : 0;
  x->verified_epoch = whole_page_check ? 0 : ~0ull;
  sink_init_regmap(nullptr, &x->sink, x->code,
                   whole_page_check ? XFRAME_CODE_SIZE - XFRAME_SNAPSHOT_SIZE : XFRAME_CODE_SIZE);
  if (whole_page_check) memcpy(x->code + XFRAME_CODE_SIZE - XFRAME_SNAPSHOT_SIZE, frame->ma, 4096);
  bool fits;
  if (grows_as_reached(x, whole_page_check)) {
    // No word has code yet: each entry leads to the stub that gives the word
    // code and goes on there (turbo_grow_entry), or else leaves for the run
    // loop, which tries again before it enters. A page with
    // words whose code may depend on register triggers is known as one at
    // once, as a whole translation would know it (trigger changes drop it).
    jit_start_frame(x);
    sink_struct* s = xframe_sink(x);
    x->untranslated = sink_xpc(s);
    emit_mov_imm64(s, R9, (uint64_t)(uintptr_t)x);
    emit_mov_reg(s, R10, RSI, 1);
    jit_callout(s, R9, (const void*)&turbo_grow_entry);
    emit_test_reg(s, R9, R9, 1);
    emit_jcc_rel32(s, CC_E, 0);
    uint8_t* not_grown = sink_xpc(s);
    emit_jmp_reg(s, R9);
    resolve_reference_here(s, not_grown);
    emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)x);
    emit_store_disp32(s, TOFF(xflush_ma), RBX, RAX, 1);
    emit_store_imm32_disp32(s, TOFF(reason), RBX, WHY_FETCH, 0);
    emit_jmp_abs(s, exit_common);
    for (uint32_t i = 0; i <= (uint32_t)XFRAME_WORDS; i++) xframe_set_entry(x, i, x->untranslated);
    const bool as_stored = words_as_stored(x);
    for (uint32_t i = 0; i < (uint32_t)XFRAME_WORDS && !frame->regtrigger_code; i++)
      if (may_mark_regtriggers(page_word(frame->ma, i, as_stored))) frame->regtrigger_code = 1;
    fits = !s->full;
  } else {
    std::array<bool, XFRAME_WORDS> all;
    all.fill(true);
    fits = translate_words(x, all.data(), true, check_interval);
  }
  if (!fits) {
    // The page does not fit its code area: no translation, the interpreter runs it.
    whole_page_check = false;
    xframe_failed_count++;
    code_arena_free(x);
    return nullptr;
  }
  xframe_new_count++;
  x->ready = 1;
  code_arena_executable(x);
  if (whole_page_check) {
    // Translated stores into the page leave from now on (its store address
    // leads into the inaccessible bias region), also those whose page
    // translated code's own cache holds: every thread empties it on entry.
    frame->store_address = 0;
    frame->stores_leave = 1;
    turbo_ea_cache_invalidate_all();
  }
  whole_page_check = false;
  return x;
}

void xframe_free(xframe_s* x) {
  if (!x) return;
  xframe_free_xflush_count++;
  code_arena_free(x);
}

int32_t xframe_entry(xframe_s* x, ThreadState* T, uint64_t pc, uint32_t count, emat_s* data_emat,
                     uint8_t* bias, emat_s* fetch_emat) {
  T->turbo.xlate_except = 0;
  uint8_t* entry = x->gate ? x->gate : xframe_entry_of(x, (uint32_t)(pc & 0xFFF) >> 2);
  return turbo_enter(T, entry, count, data_emat, bias, fetch_emat, x->code);
}

// --- exits and barriers -------------------------------------------------------------------

void jit_exit_unknown(xframe_s* x, uint32_t crack_id, int32_t extra) {
  sink_struct* s = xframe_sink(x);
  emit_store_imm32_disp32(s, TOFF(unknown_crack_id), RBX, (int32_t)crack_id, 0);
  emit_store_imm32_disp32(s, TOFF(unknown_crack_id_xtra), RBX, extra, 0);
  emit_jmp_abs(s, xstubs.exit_unknown);
}

void jit_exit_mode(xframe_s* x) { emit_jmp_abs(xframe_sink(x), xstubs.exit_mode); }
void jit_exit_invalid(xframe_s* x) { emit_jmp_abs(xframe_sink(x), xstubs.exit_invalid); }
void jit_load_barrier(xframe_s* x) { emit_lfence(xframe_sink(x)); }
void jit_isync(xframe_s* x) {
  sink_struct* s = xframe_sink(x);
  emit_lfence(s);
  if (!whole_page_check) return;
  // In parallel turbo (a translation made in turbo mode may run there too):
  // a fresh epoch, and this page compared at once (see turbo_isync_epoch).
  jit_sync_pc(x);
  emit_cmp_disp32_imm32(s, TOFF(in_pturbo_mode), RBX, 0, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* skip = sink_xpc(s);
  jit_callout(s, -1, (const void*)&turbo_isync_epoch);
  emit_code_epoch_check(x);
  resolve_reference_here(s, skip);
}
void jit_store_barrier(xframe_s* x) { emit_mfence(xframe_sink(x)); }

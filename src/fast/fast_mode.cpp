// Fast mode's entry from the execution loop, the dispatch tables' fill and
// the condition-register field masks.
#include <algorithm>
#include <array>

#include "exec/exec_env.h"
#include "exec/attention.h"
#include "exec/exec.h"
#include "isa/operands.h"
#include "fast/fast_internal.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "memory/emat.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"

int fast_limit_minimum = 2;
// By FXM: the nibbles of the CR fields it names, and the nibble of the
// lowest-numbered one only (its highest set bit). Constant data.
namespace {
struct CR_Field_Masks {
  std::array<uint32_t, 256> all, first;
};
constexpr CR_Field_Masks Build_CR_Field_Masks() {
  CR_Field_Masks m{};
  for (unsigned fxm = 0; fxm < 256; fxm++)
    for (unsigned k = 0; k < 8; k++)
      if (fxm & (1u << k)) {
        m.all[fxm] |= 0xFu << (4 * k);
        m.first[fxm] = 0xFu << (4 * k);
      }
  return m;
}
constexpr CR_Field_Masks cr_field_masks = Build_CR_Field_Masks();
}  // namespace
constexpr std::array<uint32_t, 256> crfmasks = cr_field_masks.all;
constexpr std::array<uint32_t, 256> crfmasks1 = cr_field_masks.first;

namespace {

using Op_Table = std::array<uint8_t, FAST_TABLE_ENTRIES>;

// The bits of an instruction word that make its dispatch index.
constexpr Inst INDEX_BITS = 0xFC0007FF;

// The handler of each record's words, from the rows.
constexpr std::array<uint8_t, NUM_II_ENTRIES> Build_Record_Ops() {
  std::array<uint8_t, NUM_II_ENTRIES> ops{};
#define FAST_OP(record, ...) ops[II_##record] = FAST_##record;
#define FAST_SAME(record, as) ops[II_##record] = FAST_##as;
#define FAST_ONLY(record, mask, value)
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_SAME
#undef FAST_ONLY
  return ops;
}
constexpr std::array<uint8_t, NUM_II_ENTRIES> record_ops = Build_Record_Ops();

// The bits under which a record's handler takes only some of its words.
struct Narrowing {
  Inst mask, value;
};
constexpr std::array<Narrowing, NUM_II_ENTRIES> Build_Narrowings() {
  std::array<Narrowing, NUM_II_ENTRIES> n{};
#define FAST_OP(record, ...)
#define FAST_SAME(record, as)
#define FAST_ONLY(record, mask, value) n[II_##record] = {mask, value};
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_SAME
#undef FAST_ONLY
  return n;
}

struct Op_Table_Build {
  Op_Table table;
  bool clash;  // two handlers for one index
};

// Every index that a word of the record (narrowed as its row says) reaches
// gets the record's handler: the index bits the encoding fixes are the
// record's, the others take every value (walked as the submasks of the
// free bits).
constexpr void Fill_Record(Op_Table_Build& b, int record, uint8_t op, Narrowing narrow) {
  const InstrOperandRecord& r = instr_operand_records[record];
  const Inst mask = (r.mask | narrow.mask) & INDEX_BITS;
  const Inst value = ((r.value & r.mask) | (narrow.value & narrow.mask)) & mask;
  const uint32_t base = Fast_Table_Index(value);
  const uint32_t free = (FAST_TABLE_ENTRIES - 1) & ~Fast_Table_Index(mask);
  uint32_t s = 0;
  do {
    uint8_t& entry = b.table[base | s];
    if (entry != FAST_FALLBACK && entry != op) b.clash = true;
    entry = op;
    s = (s - free) & free;
  } while (s != 0);
}

constexpr Op_Table_Build Build_Op_Table() {
  Op_Table_Build b{};  // FAST_FALLBACK everywhere
  constexpr std::array<Narrowing, NUM_II_ENTRIES> narrowings = Build_Narrowings();
  for (int record = 0; record < NUM_II_ENTRIES; record++)
    if (record_ops[record] != FAST_FALLBACK)
      Fill_Record(b, record, record_ops[record], narrowings[record]);
  return b;
}
constexpr Op_Table_Build op_table_build = Build_Op_Table();
static_assert(!op_table_build.clash, "two handlers take words of one dispatch index");

// The machine's stop rules after `executed` more instructions of T, as the
// execution loop counts them.
void Count(ThreadState* T, uint64_t executed) {
  GenericMachine* M = T->M;
  T->Instruction_Number += executed;
  M->Instruction_Number += executed;
  if (T->Instruction_Number == T->Desired_Instruction_Number) {
    T->Desired_Instruction_Number = ~0ull;
    Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
  } else if (M->Instruction_Number == M->Desired_Instruction_Number) {
    M->Desired_Instruction_Number = ~0ull;
    Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
  }
}

// Whether fast mode may run T now: no per-instruction feature is on other
// than the mode itself, and nothing the branches record is switched on.
bool May_Run(ThreadState* T) {
  if (!T->M || !T->processor || !T->curinst) return false;
  uint32_t w = Exec_Attention_Compute(T) & ~(uint32_t)ATTN_MODE;
  // Listeners that want no events now (a trace plug-in outside its session)
  // miss nothing fast mode skips.
  if ((w & ATTN_LISTENERS) && exec_env.instruction_events_wanted &&
      !exec_env.instruction_events_wanted())
    w &= ~(uint32_t)ATTN_LISTENERS;
  if (w) return false;
  // The branch history buffer records taken branches while MMCR0 enables it.
  if (T->_MMCR0.value & 0x4000000) return false;
  return true;
}

}  // namespace

// Built with the program: the interpreters dispatch through it from their
// first instruction on, with nothing to fill at start-up.
constexpr std::array<uint8_t, FAST_TABLE_ENTRIES> fast_op_table = op_table_build.table;
static_assert(FAST_FALLBACK == 0, "a zeroed table holds the fallback handler");

const uint8_t* Fast_Op_Table(void) { return fast_op_table.data(); }

uint8_t Fast_Record_Op(int record) {
  return record >= 0 && record < NUM_II_ENTRIES ? record_ops[record] : uint8_t{FAST_FALLBACK};
}

// The start-up step of fast mode: its tables are constant data, built with
// the program.
void fast_init(void) {}

uint64_t fast_go(ThreadState* T, uint64_t count) {
  if (!May_Run(T)) return 0;
  return fast_go_decided(T, count);
}

uint64_t fast_go_decided(ThreadState* T, uint64_t count) {
  if (count == 0 || T->emat_needs || (T->_MMCR0.value & 0x4000000)) return 0;
  uint32_t budget = (uint32_t)std::min<uint64_t>(count, 0xFFFFFFFFu);
  uint64_t msr = T->_MSR.value;
  // MSR[SLE] turns the byte order of data accesses, which the interpreters
  // take from MSR[LE] alone.
  if (msr & MSR_SLE) return 0;
  emat_s* fetch = GET_CURRENT_EMAT(T, msr, 1);
  emat_s* data = GET_CURRENT_EMAT(T, msr, 0);
  if (!fetch || !data) return 0;
  bool sf = msr & MSR_SF, le = msr & MSR_LE;
  uint32_t left;
  if ((T->attention & ATTN_OBSERVING) && exec_env.turbo_observe_instruction)
    left = fast_run_observing(T, budget, fetch, data);
  else
    left = sf ? (le ? fast_run_64le : fast_run_64be)(T, budget, fetch, data)
              : (le ? fast_run_32le : fast_run_32be)(T, budget, fetch, data);
  uint64_t executed = budget - left;
  if (executed != 0) Count(T, executed);
  return executed;
}

uint32_t fast_fallback_entries(Fast_Instance) {
  // The four interpreters share the table of handler numbers.
  uint32_t n = 0;
  for (uint8_t op : fast_op_table) n += op == FAST_FALLBACK;
  return n;
}

bool fast_is_native(uint32_t word) {
  return Fast_Op_Table()[Fast_Table_Index(word)] != FAST_FALLBACK;
}

void fast_install_foundation_hooks(void) { foundation_hooks.fast_init = fast_init; }

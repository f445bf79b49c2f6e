// Fast mode's entry from the execution loop, the dispatch tables' fill and
// the condition-register field masks.
#include <algorithm>
#include <array>

#include "exec/attention.h"
#include "exec/exec.h"
#include "fast/fast_internal.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "memory/emat.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"

// The observers live with the translator, which fast mode's tests leave out.
#pragma weak turbo_observe_instruction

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

enum Fill_Form { D, M, LOW2, MD, X, A };

using Op_Table = std::array<uint8_t, FAST_TABLE_ENTRIES>;

constexpr void Fill_Primary30(Op_Table& t, unsigned xo, unsigned rc, uint8_t op) {
  for (unsigned i = 0; i < 64; i++)
    for (unsigned s = 0; s < 2; s++) t[0xF000 + 32 * i + 4 * xo + 2 * s + rc] = op;
}

constexpr void Fill_Op(Op_Table& t, Fill_Form form, unsigned primary, unsigned extended,
                       unsigned record, uint8_t op) {
  const uint32_t base = primary << 11;
  switch (form) {
    case D:
      for (uint32_t i = 0; i < 2048; i++) t[base | i] = op;
      break;
    case M:
      for (uint32_t i = record; i < 2048; i += 2) t[base | i] = op;
      break;
    case LOW2:
      for (uint32_t i = extended; i < 2048; i += 4) t[base | i] = op;
      break;
    case MD:
      Fill_Primary30(t, extended, record, op);
      break;
    case X:
      if (record == 2) {
        t[base | (extended << 1)] = op;
        t[base | (extended << 1) | 1] = op;
      } else {
        t[base | (extended << 1) | record] = op;
      }
      break;
    case A:
      for (uint32_t frc = 0; frc < 32; frc++) t[base | (frc << 6) | (extended << 1) | record] = op;
      break;
  }
}

constexpr Op_Table Build_Op_Table() {
  Op_Table t{};  // FAST_FALLBACK everywhere
#define FAST_OP(name, form, primary, extended, record) \
  Fill_Op(t, form, primary, extended, record, FAST_##name);
#define FAST_OP_MORE FAST_OP
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_OP_MORE
  // Primary opcode 0 is never an instruction.
  for (uint32_t i = 0; i < 2048; i++) t[i] = FAST_FALLBACK;
  return t;
}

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
  if (Exec_Attention_Compute(T) & ~(uint32_t)ATTN_MODE) return false;
  // The branch history buffer records taken branches while MMCR0 enables it.
  if (T->_MMCR0.value & 0x4000000) return false;
  return true;
}

}  // namespace

// Built with the program: the interpreters dispatch through it from their
// first instruction on, with nothing to fill at start-up.
constexpr std::array<uint8_t, FAST_TABLE_ENTRIES> fast_op_table = Build_Op_Table();
static_assert(FAST_FALLBACK == 0, "a zeroed table holds the fallback handler");

void fast_fill_primary30(uint8_t* table, unsigned xo, unsigned rc, uint8_t op) {
  for (unsigned i = 0; i < 64; i++)
    for (unsigned s = 0; s < 2; s++) table[0xF000 + 32 * i + 4 * xo + 2 * s + rc] = op;
}

const uint8_t* Fast_Op_Table(void) { return fast_op_table.data(); }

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
  emat_s* fetch = GET_CURRENT_EMAT(T, msr, 1);
  emat_s* data = GET_CURRENT_EMAT(T, msr, 0);
  if (!fetch || !data) return 0;
  bool sf = msr & MSR_SF, le = msr & MSR_LE;
  uint32_t left;
  if ((T->attention & ATTN_OBSERVING) && turbo_observe_instruction)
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

// Private helpers of the register model: cell access with masks and triggers.
#pragma once

#include <cstdint>

#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

constexpr uint64_t LPCR_EVIRT = 0x200000ull;
constexpr uint64_t PCR_VEC_DIS = 0x8000000000000000ull;
constexpr uint64_t PCR_TM_DIS = 0x2000000000000000ull;
constexpr uint64_t PCR_V207 = 0x8ull;
constexpr uint64_t PCR_V206 = 0x4ull;
constexpr uint64_t PCR_V205 = 0x2ull;

inline bool PO(const ProcessorState* P, Processor_Option o) { return P && P->options[o] != 0; }
inline bool TPO(const ThreadState* T, Processor_Option o) { return T && PO(T->processor, o); }

// Implemented-bits mask of a cell (all ones while it has no descriptor).
inline uint64_t mask64(const Reg64& c) { return Reg_Mask(c); }
inline uint32_t mask32(const Reg32& c) { return (uint32_t)Reg_Mask(c); }

inline bool Reg_Has_Read_Triggers_Inline(const Reg_Trigger_Desc* d) { return d && d->ractive.head; }
inline bool Reg_Has_Write_Triggers_Inline(const Reg_Trigger_Desc* d) {
  return d && d->wactive.head;
}

// Instruction-level read of a cell: value, then the read triggers.
template <typename Cell>
inline auto cell_iget(IOPDesc* iop, Cell& c) -> decltype(c.value) {
  auto v = c.value;
  if (Reg_Has_Read_Triggers_Inline(c.trig)) Invoke_Reg_Read_Triggers(iop, c.trig, (uint64_t)v);
  return v;
}

// Fires the write triggers of a cell for a new value.
template <typename Cell>
inline void cell_fire_write(IOPDesc* iop, Cell& c, uint64_t old_value, uint64_t new_value) {
  if (Reg_Has_Write_Triggers_Inline(c.trig))
    Invoke_Reg_Write_Triggers(iop, c.trig, &old_value, new_value);
}

// Instruction-level write: triggers with the old value, then the masked store.
template <typename Cell>
inline void cell_iset(IOPDesc* iop, Cell& c, uint64_t value) {
  cell_fire_write(iop, c, (uint64_t)c.value, value);
  c.value = (decltype(c.value))(value & Reg_Mask(c));
  c.value_has_been_assigned = 1;
}

// Debugger/cooked store: masked, assigned.
template <typename Cell>
inline void cell_cooked_set(Cell& c, uint64_t value) {
  c.value = (decltype(c.value))(value & Reg_Mask(c));
  c.value_has_been_assigned = 1;
}

inline ThreadState* IOP_T(IOPDesc* iop) { return iop ? iop->T : nullptr; }
inline ProcessorState* IOP_P(IOPDesc* iop) { return iop && iop->T ? iop->T->processor : nullptr; }
inline ProcessorState* IOP_L(IOPDesc* iop) { return iop && iop->T ? iop->T->lpar_PS : nullptr; }

// Privilege states of an MSR value.
inline bool msr_hyper(uint64_t msr) { return (msr & MSR_HV) && !(msr & MSR_PR); }
inline bool msr_problem(uint64_t msr) { return (msr & MSR_PR) != 0; }
inline bool msr_super(uint64_t msr) { return !(msr & MSR_HV) && !(msr & MSR_PR); }

// Mnemonic of an instruction record for facility-unavailable texts.
const char* Reg_Instruction_Text(IOPDesc* iop);

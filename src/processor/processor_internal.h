// Helpers shared by the processor-control sources (not a public interface).
#pragma once

#include <cstdint>

#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"
#include "registers/msr_bits.h"

// Processor devices of a machine, in ascending minor order.
int processor_device_count(GenericMachine* M);
ProcessorState* processor_device(GenericMachine* M, int index);

// The event kernel of a thread's or processor's machine (null without one).
tsim_p thread_tsim(ThreadState* T);
tsim_p processor_tsim(ProcessorState* P);

inline bool PO(const ProcessorState* P, uint32_t option) { return P && P->options[option] != 0; }
inline bool freeze_option(const ProcessorState* P) { return PO(P, PO_FREEZE_TIME_BASE_AND_DEC); }

// Value set of a cell: value = v AND mask, flagged assigned.
template <typename Cell>
inline void cell_set_masked(Cell& c, uint64_t v) {
  c.value = (decltype(c.value))(v & Reg_Mask(c));
  c.value_has_been_assigned = 1;
}
template <typename Cell>
inline uint64_t cell_init(const Cell& c) {
  return (c.rti && c.rti->rdte) ? c.rti->rdte->initial_value : 0;
}

constexpr uint64_t LPCR_HDICE = 0x1;
constexpr uint64_t LPCR_LD = 0x20000;

inline bool msr_hypervisor_state(const ThreadState* T) {
  return (T->_MSR.value & MSR_HV) && !(T->_MSR.value & MSR_PR);
}

// "%dd %dh %dm %ds" text of the heartbeat line (empty units left out) for an
// elapsed host time in microseconds, rounded to the nearest second.
void Format_Heartbeat_Elapsed(char* buffer, size_t size, uint64_t elapsed_us);
// The formatted text of Print_Scaled_Rate.
void Format_Scaled_Rate(char* buffer, size_t size, const char* unit, double rate);

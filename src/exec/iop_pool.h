// The pool of instruction records, the process-wide sequence number, the
// temporary records of code outside the interpreter and the descriptor resets
// done before each interpreted instruction. The record is processor/iop_desc.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "isa/instr_info.h"
#include "processor/iop_desc.h"

// The process-wide sequence number: returns the counter and increments it.
// Safe to call from several host threads at once.
uint64_t New_IOP_Global_Sequence_Number();
// The same counter without a locked update, for the interpreter's fast run:
// it runs only while no parallel worker does. In line: the fast run takes a
// number for every instruction.
extern std::atomic<uint64_t> iop_global_sequence;
inline uint64_t New_IOP_Sequence_Number_Unshared() {
  uint64_t n = iop_global_sequence.load(std::memory_order_relaxed);
  iop_global_sequence.store(n + 1, std::memory_order_relaxed);
  return n;
}
// A record for T from the current host thread's pool, with a fresh sequence number.
IOPDesc* get_Instruction(ThreadState* T);
// The same without taking a sequence number (cycle-level models).
IOPDesc* get_Instruction_Cycle(ThreadState* T);
// Gives a record back to the current host thread's pool.
void return_Instruction(IOPDesc* record);
// Turns caller-provided storage into a no-op (0x60000000) instruction record of T.
void INITIAL_IOP(IOPDesc* record, ThreadState* T);

// Descriptor resets done before each interpreted instruction.
void IOP_Reset_Fetch_AXD(IOPDesc* iop, EA pc);
void IOP_Reset_Data_AXD(IOPDesc* iop, InstrInfo* ii);
// The same, with the translation fields reset only when a translation may
// have set them since the last reset (for a loop that owns the record).
void IOP_Renew_Data_AXD(IOPDesc* iop, InstrInfo* ii);

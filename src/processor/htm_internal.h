// Helpers shared by the transactional-memory sources: register access with
// triggers and masks, the machine's record and the thread's footprint.
#pragma once

#include <cstdint>

#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "memory/mem_env.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_cell.h"
#include "registers/registers.h"

namespace htm {

inline uint64_t ts_of(uint64_t msr) { return msr & HTM_MSR_TS; }
inline bool in_T(uint64_t msr) { return ts_of(msr) == HTM_MSR_TS_T; }
inline bool in_S(uint64_t msr) { return ts_of(msr) == HTM_MSR_TS_S; }
inline bool in_N(uint64_t msr) { return ts_of(msr) == 0; }

inline bool debug_htm() { return DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION); }
inline bool debug_any() { return debug_htm() || DEBUG_ON(DEBUG_HTM_FAILURE); }

inline const char* tname(ThreadState* T) { return (T && T->name) ? T->name : ""; }
inline uint32_t tid_number(ThreadState* T) { return (uint32_t)T->htm_transaction_number; }

inline int option(ThreadState* T, uint32_t po) {
  return (T && T->processor && T->processor->options[po]) ? 1 : 0;
}

// A register read through the cell with its read triggers (when an
// instruction is running).
template <typename Cell>
inline uint64_t read(ThreadState* T, Cell& c) {
  uint64_t v = c.value;
  if (c.trig && T->curinst && Reg_Has_Read_Triggers(c.trig))
    Invoke_Reg_Read_Triggers(T->curinst, c.trig, v);
  return v;
}

// A masked write with the assigned flag, no triggers.
template <typename Cell>
inline void force(Cell& c, uint64_t v) {
  c.value = (decltype(c.value))(v & Reg_Mask(c));
  c.value_has_been_assigned = 1;
}

// A masked write with the assigned flag, after the register's write triggers.
template <typename Cell>
inline void write(ThreadState* T, Cell& c, uint64_t v) {
  uint64_t masked = v & Reg_Mask(c);
  if (c.trig && T->curinst && Reg_Has_Write_Triggers(c.trig)) {
    uint64_t old = c.value;
    Invoke_Reg_Write_Triggers(T->curinst, c.trig, &old, masked);
  }
  force(c, v);
}

template <typename Cell>
inline void add_written(Cell& c, uint64_t bits) {
  if (!c.written_bits_has_been_specified) {
    c.written_bits_has_been_specified = 1;
    c.written_bits_mask = (decltype(c.written_bits_mask))bits;
  } else {
    c.written_bits_mask |= (decltype(c.written_bits_mask))bits;
  }
}

inline uint64_t msr(ThreadState* T) { return read(T, T->_MSR); }

// The MSR with new TS bits, through the MSR write path.
void set_ts(ThreadState* T, uint64_t ts);
void clear_reservation(ThreadState* T);
// The thread's footprint record (null before the tables exist).
htm_cache* cache_of(ThreadState* T);
htm_data* data_of(ThreadState* T);
// Adds one to (or takes one from) the machine's count of threads in T or S.
void enter_transaction_count(ThreadState* T);
void leave_transaction_count(ThreadState* T);

}  // namespace htm

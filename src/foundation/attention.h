// A process-wide request that every interpreting thread decide its attention
// word (exec/attention.h) again: raised by whatever switches on a
// per-instruction feature (a trigger, a plug-in listener, a debug flag) while
// instructions may be running, for example from a callback. The execution
// loop ends its fast run of instructions after the current one and clears the
// request when it decides the words again.
#pragma once

#include <cstdint>

extern "C" volatile uint32_t attention_raised;

inline void Attention_Raise() { attention_raised = 1; }

// Counts the physical accesses through the memory map (a device's handler
// may change any state of the machine): the execution loop's fast run checks
// the thread's run state again after one. Parallel workers access memory
// too: a relaxed count, where a lost update still changes the value.
extern "C" uint64_t mapped_memory_accesses;
inline void Count_Mapped_Memory_Access() {
  __atomic_store_n(&mapped_memory_accesses,
                   __atomic_load_n(&mapped_memory_accesses, __ATOMIC_RELAXED) + 1,
                   __ATOMIC_RELAXED);
}

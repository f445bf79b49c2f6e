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

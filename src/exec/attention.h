// The per-thread attention word (ThreadState::attention): nonzero while some
// per-instruction feature is on for the thread (an observer, a debug
// facility, a state the fast path of the interpreter does not serve), so that
// every instruction takes the interpreter's full path. The execution loop
// decides the word when a run of instructions starts; outside such runs it
// holds ATTN_NOT_DECIDED. Other engines may use the same word.
#pragma once

#include <cstdint>

struct ThreadState;

enum Exec_Attention : uint32_t {
  ATTN_NOT_DECIDED = 1u << 0,        // outside a run of the execution loop
  ATTN_MODE = 1u << 1,               // not the SIMPLE mode, or a chunky or speed-limited loop
  ATTN_DEBUG = 1u << 2,              // instruction, fetch, translation or reference debugging
  ATTN_TRIGGERS = 1u << 3,           // register triggers
  ATTN_LISTENERS = 1u << 4,          // plug-in listeners of instruction or page-table events
  ATTN_BREAKPOINTS = 1u << 5,        // CIABR or DAWR enabled
  ATTN_TRANSACTIONS = 1u << 6,       // transactional memory in use
  ATTN_TRACE = 1u << 7,              // single-step or branch trace enabled
  ATTN_INTERRUPT_CONTROL = 1u << 8,  // IRPT_CTL set, an IPI or an exception pending
  ATTN_RECORDING = 1u << 9,          // coverage, Corvash trace, IMC match, EMAT, access checkers,
                                     // trace libraries that need the interpreter
  ATTN_RAISED = 1u << 10,            // an enabling site asked for a new decision
  ATTN_OBSERVING = 1u << 11,         // trace libraries, instruction profile, instruction mix,
                                     // which fast mode's observing runs feed too
  ATTN_WATCHED = 1u << 12,           // PC, real-address PC or memory triggers, which the
                                     // interpreter's fast path checks itself (fast mode does not)
};

// The word for the thread's current state; 0 when the fast path serves it.
uint32_t Exec_Attention_Compute(ThreadState* T);

// For subsystems that switch on a per-instruction feature while instructions
// run (a listener or trigger added from a callback): every thread ends its
// fast run after the current instruction and decides its word again.
void Exec_Attention_Raise(void);
// Nonzero after Exec_Attention_Raise until the next decision.
extern volatile uint32_t exec_attention_raised;

// Calls of the execution loop into the subsystems built on top of it or
// beside it: the triggers and plug-in events of observation, the trace
// interrupt of processor control, the transactional-memory model, the FPSCR
// of binary floating point, fast mode and the translator (its run, its view
// of the registers it keeps, its trace side). wiring/exec_env.cpp binds the
// slots to their owners; the unit tests of this folder link a table of their
// own. An empty slot means the service is absent: no trigger, no event, no
// transaction, no other engine.
#pragma once

#include <cstdint>

#include "processor/exception.h"

struct GenericMachine;
struct IOPDesc;
struct ThreadState;
struct Exec_Observed;

struct Exec_Env {
  // Observation: the real-address PC triggers at an address (nonzero when
  // one fired), the trigger check points before and after an instruction,
  // the plug-in events of an instruction, and whether plug-ins listen to
  // them (the attention word then sends the thread down the road).
  int (*Trigger_RealPC__Find_And_Doit)(GenericMachine* M, ThreadState* T, uint64_t real_address);
  void (*Check_For_Triggers_Before_Next_Instr)(IOPDesc* iop);
  void (*Handle_Trigger_After_Instruction)(IOPDesc* iop);
  void (*Event_Instruction_PreExecution)(IOPDesc* iop);
  void (*Event_Instruction_Commit)(IOPDesc* iop);
  int (*instruction_events_listened)(void);
  // Whether such a listener wants the events now (a trace plug-in's only
  // while its session is open): the engines leave the thread to the
  // interpreter then.
  int (*instruction_events_wanted)(void);

  // Processor control: the single-step, branch-trace and CIABR trace interrupt.
  void (*interrupt_TraceSingleStep)(IOPDesc* iop, exception_subtype subtype);

  // Transactional memory: a doomed transaction fails, an instruction in one counts.
  void (*htm_handle_failure)(IOPDesc* iop);
  void (*HTM_INCR_INSTR_COUNT)(IOPDesc* iop);

  // Binary floating point: the FPSCR as the instruction sees it, and as text.
  uint64_t (*iGET_FPSCR)(IOPDesc* iop);
  const char* (*Prepare_FPSCR)(uint64_t value);

  // Fast mode and the translator: a run of the thread in their mode (the
  // instructions accounted for), and fast mode's run of the interpreter's
  // fast path once the loop decided it.
  uint64_t (*turbo_go)(ThreadState* T, uint64_t amount);
  uint64_t (*pturbo_go)(ThreadState* T);
  uint64_t (*fast_go)(ThreadState* T, uint64_t count);
  uint64_t (*fast_go_decided)(ThreadState* T, uint64_t count);
  // The turbo-performance record of a thread.
  void (*Record_manage)(ThreadState* T);
  // The registers the translator keeps in its own form, for debug lines.
  uint32_t (*turbo_get_CR)(ThreadState* T);
  uint64_t (*turbo_get_XER)(ThreadState* T);
  uint64_t (*turbo_get_FPSCR)(ThreadState* T);
  // Whether the translator prints the thread's instructions, the text of
  // its last exit, and an exit for a transaction.
  int (*turbo_instruction_debug)(ThreadState* T);
  const char* (*turbo_exit_reason_text)(ThreadState* T);
  void (*turbo_note_htm_exit)(ThreadState* T);
  // Instructions the translator ran for a thread that its counters do not show yet.
  uint64_t (*turbo_get_delta_instructions)(ThreadState* T, uint64_t from_cycle, uint64_t to_cycle);
  uint64_t (*pturbo_get_delta_instructions)(ThreadState* T, uint64_t from_cycle, uint64_t to_cycle);
  // After an interpreted instruction that ran: the instruction profile, the
  // trace libraries and the instruction-mix count, which the translator keeps.
  void (*turbo_after_interpreted_instruction)(IOPDesc* iop);
  // Whether tracing, the instruction profile or the mix counts want to see
  // every instruction (engines that skip that hook then leave the thread to
  // it): 0 no, 1 yes and fast mode's observing runs may feed them, 2 yes and
  // only the interpreter's hook may.
  int (*trc_observing_instructions)(void);
  // An instruction that fast mode's observing run completed, for the same
  // observers (trace libraries, profile, mix counts).
  void (*turbo_observe_instruction)(ThreadState* T, const Exec_Observed* o);

  // Standalone programs: called as a run starts (starting 1) and when it
  // stopped at an instruction count alone (0); nonzero when the stop was
  // the program's own (its threads take turns there) and the run goes on.
  // The emulated system calls bind it when they are linked in.
  int (*standalone_slice_stop)(GenericMachine* M, int starting);
};
extern Exec_Env exec_env;

// Services of other subsystems that the execution loop calls. The loop's unit
// tests link exec without observation, transactional memory, floating point and
// processor control, so those services are weak references (each call site
// tests for null); their signatures come from their owners' headers. The
// parts of the translator and of fast mode not built yet are declared here.
#pragma once

#include <cstdint>

#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "memory/htm.h"
#include "observe/plugin_events.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "turbo/turbo.h"

struct IOPDesc;
struct ThreadState;

// Observation: triggers and plug-in events.
#pragma weak Trigger_RealPC__Find_And_Doit
#pragma weak Check_For_Triggers_Before_Next_Instr
#pragma weak Handle_Trigger_After_Instruction
#pragma weak Event_Instruction_PreExecution
#pragma weak Event_Instruction_Commit
// Processor control: the single-step, branch-trace and CIABR trace interrupt.
#pragma weak interrupt_TraceSingleStep
// Transactional memory.
#pragma weak htm_handle_failure
#pragma weak HTM_INCR_INSTR_COUNT
// Binary floating point: the FPSCR as the instruction sees it.
#pragma weak iGET_FPSCR
#pragma weak Prepare_FPSCR
// The translator.
#pragma weak turbo_go
#pragma weak turbo_get_CR
#pragma weak turbo_get_XER
#pragma weak turbo_get_FPSCR
#pragma weak turbo_instruction_debug
#pragma weak turbo_exit_reason_text
#pragma weak turbo_note_htm_exit
#pragma weak turbo_get_delta_instructions

#define EXEC_WEAK __attribute__((weak))

// Parallel translator, fast mode and the translator's trace libraries.
uint64_t pturbo_go(ThreadState* T) EXEC_WEAK;
uint64_t fast_go(ThreadState* T, uint64_t count) EXEC_WEAK;
uint64_t fast_go_decided(ThreadState* T, uint64_t count) EXEC_WEAK;
extern "C" void Record_manage(ThreadState* T) EXEC_WEAK;
// After an interpreted instruction that ran: the instruction profile, the trace
// libraries and the instruction-mix count, which the translator keeps.
void turbo_after_interpreted_instruction(IOPDesc* iop) EXEC_WEAK;
// Whether tracing, the instruction profile or the mix counts want to see every
// instruction (engines that skip that hook then leave the thread to it): 0
// no, 1 yes and fast mode's observing runs may feed them, 2 yes and only the
// interpreter's hook may.
extern "C" int trc_observing_instructions(void) EXEC_WEAK;
// Instructions the translator ran for a thread that its counters do not show yet.
uint64_t pturbo_get_delta_instructions(ThreadState* T, uint64_t from_cycle,
                                       uint64_t to_cycle) EXEC_WEAK;

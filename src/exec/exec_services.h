// Services of other subsystems that the execution loop calls and that no public
// header of their owners declares yet. They are weak references: a service that
// is not linked into the program is skipped (the call sites test for null), so
// the loop runs while observation, floating point and the translator are still
// being built. Each owner provides the body under this name and signature.
#pragma once

#include <cstdint>

#include "processor/exception.h"

struct IOPDesc;
struct ThreadState;
struct GenericMachine;
struct AXD;

#define EXEC_WEAK __attribute__((weak))

// Observation: triggers and plug-in events.
int Trigger_RealPC__Find_And_Doit(GenericMachine* M, ThreadState* T,
                                  uint64_t real_address) EXEC_WEAK;
void Check_For_Triggers_Before_Next_Instr(IOPDesc* iop) EXEC_WEAK;
void Handle_Trigger_After_Instruction(IOPDesc* iop) EXEC_WEAK;
void Event_Instruction_PreExecution(IOPDesc* iop) EXEC_WEAK;
void Event_Instruction_Commit(IOPDesc* iop) EXEC_WEAK;

// Processor control: the single-step, branch-trace and CIABR trace interrupt.
void interrupt_TraceSingleStep(IOPDesc* iop, exception_subtype subtype) EXEC_WEAK;

// Transactional memory (memory system).
void htm_handle_failure(IOPDesc* iop) EXEC_WEAK;
void HTM_INCR_INSTR_COUNT(IOPDesc* iop) EXEC_WEAK;

// Binary floating point: the FPSCR as the instruction sees it.
uint64_t iGET_FPSCR(IOPDesc* iop) EXEC_WEAK;
const char* Prepare_FPSCR(uint64_t value) EXEC_WEAK;

// Translator (turbo) and fast mode.
uint64_t turbo_go(ThreadState* T, uint64_t count) EXEC_WEAK;
uint64_t pturbo_go(ThreadState* T) EXEC_WEAK;
uint64_t fast_go(ThreadState* T, uint64_t count) EXEC_WEAK;
void Record_manage(ThreadState* T) EXEC_WEAK;
uint32_t turbo_get_CR(ThreadState* T) EXEC_WEAK;
uint64_t turbo_get_XER(ThreadState* T) EXEC_WEAK;
uint64_t turbo_get_FPSCR(ThreadState* T) EXEC_WEAK;
// Whether the translator prints this thread's instructions, and the text of its last exit reason.
int turbo_instruction_debug(ThreadState* T) EXEC_WEAK;
const char* turbo_exit_reason_text(ThreadState* T) EXEC_WEAK;
// After an interpreted instruction that ran: the instruction profile, the trace
// libraries and the instruction-mix count, which the translator keeps.
void turbo_after_interpreted_instruction(IOPDesc* iop) EXEC_WEAK;
// Records WHY_HTM as the thread's translator exit reason.
void turbo_note_htm_exit(ThreadState* T) EXEC_WEAK;

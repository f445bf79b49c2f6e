// The instruction decode and execution loop: the interpreter, the per-thread run
// job and its chunk loop, time accounting, stop points, the disassembler and the
// debug printers. The instruction table and decoder are in exec/instr_table.h,
// the per-instruction record in processor/iop_desc.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "exec/instr_table.h"

struct IOPDesc;
struct ThreadState;
struct ProcessorState;
struct GenericMachine;
struct time_domain;
struct loop_struct;

// ---------------------------------------------------------------------------
// Interpreter.
// One instruction of the record's thread: 0 when a trigger stopped the run before
// it executed, else 1 (why is null when it completed).
extern "C" uint32_t run_one_instruction(IOPDesc* iop);
// Runs the word in instbody without fetching it; 1 on success.
extern "C" int StuffInstr(IOPDesc* iop);
extern "C" void execute_illegal_instruction(IOPDesc* iop);
extern "C" void Print_Corvash_Trace(IOPDesc* iop);
extern "C" void TraceDebugHook(IOPDesc* iop);
// Bit (0x80000000 >> thread number in the machine) requests an inter-processor interrupt.
extern "C" volatile uint32_t zemlo_pending_IPIs;

// ---------------------------------------------------------------------------
// The run job and chunk loop.
// Chunk size of the chunky modes: positive switches them on; -1 initially.
extern "C" int32_t chunk_instruction_limit;
void PPC_Advance_Job(void* thread);
extern "C" void Simple_Advance_PPC(ThreadState* T);
extern "C" void Thread_delay_cycles(ThreadState* T, uint64_t cycles);
extern "C" void Thread_delay_ticks(ThreadState* T, uint64_t ticks);
void Thread_sync_time(ThreadState* T, const char* reason);
extern "C" int THREAD_IN_CHUNK_MODE(ThreadState* T);
extern "C" int single_step_enabled(IOPDesc* iop);
// The runs started so far (how_to_run). A stop ends a run while a thread
// waits in a delay; what the thread does when a later run wakes it must
// follow the new run's stop points, not those the earlier run gave it.
extern uint64_t runs_started;

extern "C" void GenericMachine__Run(GenericMachine* M);
extern "C" void how_to_run(GenericMachine* M);
extern "C" void SimpleCPURun(GenericMachine* M);
extern "C" void SimpleCPUTick(GenericMachine* M, uint64_t ticks);
extern "C" void SimpleCPUCycle(GenericMachine* M, uint64_t cycles);
extern "C" void StopAfterTicks(GenericMachine* M, uint64_t ticks);
extern "C" void StopAfterInstructions(GenericMachine* M, uint64_t count);
extern "C" void StopAfterThreadInstructions(ThreadState* T, uint64_t count);
extern "C" uint64_t ThreadState__Step(ThreadState* T, uint64_t count);
// Whether, with several threads running, a stop may come at one thread's
// word: the engines then interpret the threads word by word.
bool May_Stop_At_Another_Threads_Word(GenericMachine* M);

extern "C" int64_t GetRawTime(GenericMachine* M);
extern "C" const char* Prepare_Time(GenericMachine* M);
extern "C" void Set_Time_Machine(GenericMachine* M);
extern "C" void Forget_Time_Machine(GenericMachine* M);
extern "C" void Set_Time_Domain_For_Print(GenericMachine* M, time_domain* td);

loop_struct* cycle_loop_new(ProcessorState* P, uint64_t cycles, void (*function)(void*),
                            void* argument);
void cycle_loop_set(loop_struct* loop, ProcessorState* P, uint64_t cycles);
void Thread_Periodic_Stats_Loop(void* thread);
extern "C" uint64_t Default_PERIODIC_STATS_interval;  // microseconds

// External decoders: routines asked whether they claim an instruction word.
typedef uint32_t (*ExternalDecoder_FunctionP)(void* data, uint32_t word, void* argument);
struct ExternalDecoder {
  ExternalDecoder_FunctionP routine;
  void* data;
  ExternalDecoder* next;
};
extern "C" ExternalDecoder* ThreadState_register_decoder(ThreadState* T,
                                                         ExternalDecoder_FunctionP routine,
                                                         void* data);
extern "C" int LIBSIM__RegisterDecoder(ThreadState* T, ExternalDecoder_FunctionP routine,
                                       void* data);
extern "C" uint32_t ThreadState_check_decoders(ThreadState* T, uint32_t word, void* argument);
extern "C" int external_decoders_exist(GenericMachine* M, uint32_t word);
// Whether any external decoder is registered (external_decoders_exist can
// say yes for some word).
extern "C" int external_decoders_any(GenericMachine* M);

// What an engine that runs instructions its own way (fast mode's observing
// runs) tells the observers about one instruction it completed; the
// translator's trace side feeds the profile, the mix counts and the trace
// libraries from it as the interpreter's hook does.
struct Exec_Observed {
  uint64_t address;  // of the instruction
  uint64_t pa;       // physical address of the instruction
  uint32_t word;
  uint8_t access;         // 0 none, 1 a load, 2 a store, 3 a cache-block word, 4 dcbz
  uint8_t branch;         // 0 not a branch, 1 a branch not taken, 2 taken
  uint8_t unconditional;  // the branch ignores CR and CTR
  uint64_t data_address;  // of the access
  uint64_t target;        // of the branch, taken or not
};

// The instruction-mix counters of the privilege level of an MSR value.
extern "C" uint64_t* SelectImixTable(ThreadState* T, uint64_t msr);
extern "C" void Callbacks_register_SimpleMode(void);

// Fills the foundation's hooks with this subsystem's services (start-up).
void exec_install_foundation_hooks(void);

// ---------------------------------------------------------------------------
// Disassembler.
// The record's word as one line of assembler text ("INVALID" when it does not
// decode); flags 1: 64-bit absolute branch targets. Returns the text length.
extern "C" int disassemble(char* buffer, int size, IOPDesc* iop, int flags);
void format_relative_target(char* buffer, size_t size, int64_t value);
void format_immediate(char* buffer, size_t size, int32_t value);
void format_spr_name(char* buffer, size_t size, IOPDesc* iop);
void print_bclr_form(char* buffer, size_t size, IOPDesc* iop, const char* suffix);
// Value and name of an operand field of the instruction-parameter table.
uint32_t Operand_Field_Value(int id, Inst word);
const char* Operand_Field_Name(int id);

// ---------------------------------------------------------------------------
// Formatting.
extern char fmtstr[256];
char* Prepare_MSR(char* buffer, uint64_t msr);
char* Prepare_CR(uint32_t cr);
void PrintDelta(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Instruction debug lines and state dumps.
extern "C" void CheckDebugInstruction(IOPDesc* iop);
extern "C" void DisassembleInstruction(IOPDesc* iop, const char* label);
extern "C" void PrintInstruction(IOPDesc* iop);
extern "C" void PrintInstructionAndDumpState(IOPDesc* iop);
void Close_Thread_Debug_Files(ProcessorState* P);
// The file name a thread's instruction-debug lines go to (without directory):
// the thread's name with characters other than letters, digits, '.', '-' and
// '_' replaced by '_', or "thread<N>" when the name is empty.
void Thread_Debug_File_Name(ThreadState* T, char* buffer, size_t size);

// ---------------------------------------------------------------------------
// Architectural coverage and scalability statistics.
extern "C" FILE* Pelko_Architectural_Coverage_File;
extern "C" int PrintArchitecturalCoverage(char* buffer, int size, IOPDesc* iop, int is64);
// Counts, for the interval since the last call, the instructions of the running
// threads by the number of threads running (T may be null).
void update_concurrency_stats(ThreadState* T);
void print_scalability_report(ThreadState* T, const char* tag);
ThreadState* first_active_thread();

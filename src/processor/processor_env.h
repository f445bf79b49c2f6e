// Calls of processor control into the subsystems built on top of it: the
// command tables of chip modules, processors and threads, the accelerators and
// nest register sets of a chip module, the plug-in events and associative
// triggers of power saving and interrupts, the idle skip, the transactional-
// memory model, the floating-point status, the execution loop's services
// (a thread's job, its instruction record, cycle loops, the instruction
// table and decoder, the instruction-debug lines) and the translator's
// thread state and trace. wiring/processor_env.cpp binds the slots to their owners; a unit test
// of this folder links a table of stand-ins of its own. An empty slot means
// the service is absent: no table, nothing attached, no event, nothing to
// record.
#pragma once

#include <cstdint>

struct AXD;
struct InstrInfo;
struct IOPDesc;
struct MCM;
struct ProcessorState;
struct PropertyList;
struct SimCmdTable;
struct ThreadState;
typedef struct loop_struct loop_s;  // tsim/tsim.h
// A processor's decoder (as processor/processor_state.h declares it).
typedef InstrInfo* (*Processor_Instruction_Decode_FunctionP)(InstrInfo* table, uint32_t word);

struct Processor_Env {
  // Command language: the tables a chip module, a processor and a thread own
  // (processor and thread tables by processor-type name), and their release.
  SimCmdTable* (*mcm_commands)(void);
  SimCmdTable* (*processor_commands)(const char* type_name);
  SimCmdTable* (*thread_commands)(const char* type_name);
  void (*release_commands)(SimCmdTable* table);

  // Accelerators and nest: what a chip module holds besides its processors
  // (coprocessors, the bus interface, the nest SCOM register sets, the nest
  // MMU), made when the module is made and released when it quits.
  void (*attach_nest)(MCM* mcm, PropertyList* plist);
  void (*detach_nest)(MCM* mcm);

  // Observation: a power-saving level entered (with the stop level PSSCR
  // asks for) or left, an interrupt taken, a change of privilege class, an
  // associative trigger of the thread's machine, and the check of pending
  // triggers before the thread's next instruction.
  void (*power_save_entered)(ThreadState* T, int power_level, uint32_t stop_level);
  void (*power_save_left)(ThreadState* T, int power_level);
  void (*interrupt_taken)(ThreadState* T, uint32_t type);
  void (*mode_changed)(ThreadState* T, uint32_t mode);
  void (*fire_thread_trigger)(ThreadState* T, const char* name);
  void (*check_triggers)(ThreadState* T);
  // Translation debugging: a line in the thread's translation record.
  void (*record_xlate_debug)(ThreadState* T, AXD* axd, uint32_t command, const char* message);

  // Idle skip: a thread that lowered its priority may be halted.
  void (*priority_lowered)(ThreadState* T);

  // Execution: brings a thread's time up to date in chunky mode.
  void (*sync_time)(ThreadState* T, const char* reason);
  // The body of a thread's job (its argument the thread), and the record a
  // thread keeps for the instruction it runs, taken from the execution
  // loop's pool and given back when the thread quits.
  void (*thread_job)(void* thread);
  IOPDesc* (*new_instruction)(ThreadState* T);
  void (*release_instruction)(IOPDesc* iop);
  // A loop whose period is counted in the processor's cycles, calling
  // function(argument) each period; the change of its period; the periodic
  // statistics a thread's loop prints (its argument the thread).
  loop_s* (*cycle_loop_new)(ProcessorState* P, uint64_t cycles, void (*function)(void*),
                            void* argument);
  void (*cycle_loop_set)(loop_s* loop, ProcessorState* P, uint64_t cycles);
  void (*periodic_stats)(void* thread);
  // The instruction table of a table identifier (0: the shared one), the
  // decoder of a processor type, and one word decoded as the processor's
  // table and decoder would.
  InstrInfo* (*instruction_table)(int id);
  Processor_Instruction_Decode_FunctionP (*select_decoder)(const char* type_name);
  InstrInfo* (*decode)(ProcessorState* P, uint32_t word);
  // Instruction-debug output: the line of one instruction, and the close of
  // the debug files of a processor's threads.
  void (*print_instruction)(IOPDesc* iop);
  void (*close_debug_files)(ProcessorState* P);

  // Transactional memory: an exception or interrupt of a thread in a
  // transaction (1: the model handled the exception), a doomed transaction.
  int (*htm_exception)(IOPDesc* iop, int type);
  void (*htm_interrupt)(IOPDesc* iop, int type);
  void (*htm_failure)(IOPDesc* iop);

  // Floating point: the FPSCR as the instruction sees it.
  uint64_t (*fpscr)(IOPDesc* iop);

  // Translator: the invalidation of a thread's translated-code state for a
  // new interrupt, the trace of a change of privilege mode, and a thread's
  // translator state made when the thread is made, its statistics shown and
  // the state released when the thread quits. (The queue lock of parallel
  // runs is the foundation's spin lock, taken directly.)
  void (*zap_thread)(ThreadState* T, const char* reason);
  void (*trace_mode_change)(ThreadState* T, uint64_t msr, uint64_t a, uint64_t b);
  void (*thread_made)(ThreadState* T, uint64_t srr1_mask);
  void (*thread_stats)(ThreadState* T);
  void (*thread_quit)(ThreadState* T);

  // Idle skip: the ticks one pass of a thread over a branch to itself waits
  // before it completes (0: none; all ones: up to the next event, no fixed
  // wait).
  uint64_t (*idle_pass_wait)(ThreadState* T);
};
extern Processor_Env processor_env;

// Calls of observation into the subsystems built on top of it: the translator,
// whose translated code checks the triggers and must be dropped when they
// change, and the process tracking of a cooperating guest, which the
// instruction profile updates; and into those below it that its unit tests
// link it without (the execution loop's time, processor control's stalls,
// the EMATs, the ERATs and the register triggers, the memory maps).
// wiring/observe_env.cpp binds the slots to their owners; a unit test of this
// folder links a table of its own. An empty slot means the service is absent:
// nothing translated, no process tree, nothing to bring up to date.
#pragma once

#include <cstdint>

#include "processor/cpu_state.h"  // CPUStallReason

struct ERAT_Struct;
struct GenericMachine;
struct IOPDesc;
struct MCM;
struct MemoryClient;
struct Reg_Trigger_Desc;
struct ThreadState;

struct Observe_Env {
  // Translator: drops the translated code of every thread (a PC trigger fired
  // or a trigger changed that translated code checks inline), notes that the
  // memory triggers changed, and drops the translations of one real address
  // (ipt: the inverted page table of the memory map that holds it).
  void (*drop_translations)(const char* why);
  void (*memory_triggers_changed)(void);
  void (*drop_translations_at)(uint64_t pa, void* ipt, MemoryClient* client);

  // Process tracking: the number of threads it keeps a current process for
  // (an instruction profile keeps a history for each), and a profiled
  // instruction of a machine-wide thread that ran under another process id
  // than the one the profile holds, and the current process id of a
  // machine-wide thread (null when the machine tracks no processes).
  int (*tracked_threads)(void);
  void (*process_changed)(GenericMachine* M, int thread_number);
  int32_t* (*current_process_slot)(GenericMachine* M, int thread_number);

  // Below observation: brings a chunky thread's time up to date before a
  // trigger's procedure reads it, stalls a thread (attn in cycle mode), drops
  // a thread's EMAT entries of an address and empties every EMAT (a PC
  // trigger set), the least recently used way of an ERAT row (array dumps),
  // fires a register's read triggers, and the inverted page table of the
  // memory map of a chip module that holds a real address (null when none).
  void (*sync_time)(ThreadState* T, const char* why);
  void (*stall)(ThreadState* T, const char* why, CPUStallReason reason);
  void (*emat_invalidate_ea)(ThreadState* T, uint64_t address, const char* why);
  void (*emat_zap)(const char* why, const char* file, int line);
  int (*erat_lru_way)(ERAT_Struct* erat, int row);
  void (*reg_read_triggers)(IOPDesc* iop, Reg_Trigger_Desc* desc, uint64_t value);
  void* (*ipt_for_pa)(MCM* mcm, uint64_t address);
};
extern Observe_Env observe_env;

// Calls of observation into the subsystems built on top of it: the translator,
// whose translated code checks the triggers and must be dropped when they
// change, and the process tracking of a cooperating guest, which the
// instruction profile updates. wiring/observe_env.cpp binds the slots to
// their owners; a unit test of this folder links a table of its own. An empty
// slot means the service is absent: nothing translated, no process tree.
#pragma once

#include <cstdint>

struct GenericMachine;
struct MemoryClient;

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
  // than the one the profile holds.
  int (*tracked_threads)(void);
  void (*process_changed)(GenericMachine* M, int thread_number);
};
extern Observe_Env observe_env;

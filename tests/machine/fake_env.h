// A small stand-in for the machine's neighbours (chip modules, processors,
// threads, event kernel, time domains) so the machine and loader code can be
// tested alone.  Threads here are plain records with a register array.
#pragma once

#include <cstdint>
#include <string>

#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "machine/memory_map.h"

struct XcoffInfo;

struct ThreadState {
  GenericMachine* M;
  MCM* mcm;
  ProcessorState* processor;
  MemoryClient* memclient;
  uint64_t regs[100];
  int rtas_stopped;
  XcoffInfo* xcoff;
  int (*handler)(ThreadState*, uint32_t);
  int config_on;
  int standalone_state;
};

struct ProcessorState {
  int number;
  int nthreads;
  ThreadState* threads;
};

// Counters of calls the tests look at.
struct FakeCounters {
  int initial_state = 0;
  int postfirmware = 0;
  int flushes = 0;
  uint64_t last_flush_pa = 0;
  int assoc_fired = 0;
  std::string assoc_args;
  bool fail_processor = false;
  int threads_per_core = 1;
};
extern FakeCounters fake;

// Collects everything the message formatter writes.
struct MessageCapture {
  std::string text;
  MessageCapture();
  ~MessageCapture();
  bool has(const std::string& s) const { return text.find(s) != std::string::npos; }
};

// A property list with the given key/value pairs (a fresh unique name).
PropertyList* fake_plist(std::initializer_list<std::pair<const char*, const char*>> kv);
// A machine built by GenericMachine_Create from such pairs; null on failure.
GenericMachine* fake_machine(std::initializer_list<std::pair<const char*, const char*>> kv);
void fake_machine_quit(GenericMachine* M);
ThreadState* fake_thread(GenericMachine* M, int n);

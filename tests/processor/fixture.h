// A small machine record for the processor tests: an event kernel, a device
// registry, time domains, one chip module and its cores, built from a
// property list the way the machine builds them.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/generic_machine.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

struct TestMachineConfig {
  int cores = 1;
  int threads = 1;
  const char* base_frequency = "2G";
  const char* timebase_frequency = "512M";
  std::vector<std::pair<const char*, const char*>> extra;  // further property keys
};

struct TestMachine {
  GenericMachine* M = nullptr;
  PropertyList* plist = nullptr;
  MCM* mcm = nullptr;
  std::vector<ProcessorState*> cores;
  std::vector<CoreTopConfig> core_config;

  explicit TestMachine(const TestMachineConfig& config);
  ~TestMachine();
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  ThreadState* thread(int core, int index) { return &cores[core]->smt_threads[index]; }
  // Moves simulated time to `tick` without running any job.
  void set_tick(uint64_t tick) { M->sim->now = tick; }
  // Runs the event kernel until `tick`.
  void run_until(uint64_t tick);
};

// Records of what processor control asked of the faked subsystems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ThreadState;
struct ProcessorState;

struct FakeLog {
  struct Raised {
    ThreadState* T;
    int type;
    // Simulated time of the call, from tsim_now(), so a test can check when something was raised
    // as well as what.
    uint64_t tick;
  };
  struct HdecCheck {
    ProcessorState* P;
    int start_pending;
    uint64_t tick;
  };
  struct MemoryWrite {
    uint64_t pa;
    uint64_t value;
  };
  std::vector<Raised> raised;
  std::vector<HdecCheck> hdec_checks;
  std::vector<MemoryWrite> memory_writes;
  // Names in firing order; the thread is not kept.
  std::vector<std::string> triggers;
  int mode_switches = 0;
  void clear();
};
extern FakeLog fake_log;

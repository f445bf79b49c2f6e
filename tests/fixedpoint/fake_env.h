// A small stand-in for the neighbours of the fixed-point semantics: threads
// of one chip module with their processor options and registers, a flat
// guest memory (effective = physical address), and a log of the interrupts
// the routines raised.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "fixedpoint/fx_env.h"
#include "fixedpoint/semantics.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace fake {

constexpr uint64_t MEM_SIZE = 0x10000;

struct Interrupt {
  std::string kind;  // "illegal", "privileged", "alignment", "dsi", ...
  std::string reason;
  int subtype = 0;
  uint64_t ea = 0;
};

struct World;

// One hardware thread with its instruction record.
struct Thread {
  ThreadState T{};
  MemoryClient client{};
  IOPDesc iop{};
  InstrInfo info{};
  World* world = nullptr;
};

struct World {
  World(int nthreads = 1, uint64_t base = 0, uint64_t size = MEM_SIZE);
  ~World();
  ProcessorState P{};
  MCM mcm{};
  MemoryMap map{};
  std::vector<std::unique_ptr<Thread>> threads;
  std::vector<uint8_t> mem;  // guest memory from effective address `base`
  uint64_t base = 0;
  std::vector<Interrupt> interrupts;
  uint64_t pcr = 0;
  int mode = 6;                    // MODE_SIMPLE
  uint64_t unmapped_from = ~0ull;  // accesses at or above fail with a DSI
  int fail_probe_after = -1;       // side-effect-free reads that succeed before one fails
  int probes = 0;
  bool unaligned_le_status = false;
  uint32_t wimg = 0x2;  // storage attributes the translation reports   // translation answers
                        // MMU_UNALIGNED_LE for unaligned LE data
  std::vector<uint32_t> magic_codes;
  int bogus_halts = 0;
  int gate_depth = 0;
  uint32_t stcx_failures = 0;
  std::vector<std::pair<uint64_t, uint64_t>> write_triggers;  // (value in the cell, new value)
  int read_triggers = 0;

  Thread& t(int i = 0) { return *threads[(size_t)i]; }
  uint8_t& at(uint64_t ea) { return mem[ea - base]; }
  void option(int po, int on) { P.options[po] = (uint32_t)on; }
};

extern World* current;

// Prepares thread i's record for one instruction word at pc.
IOPDesc* prepare(World& w, int i, uint32_t word, const char* name = "insn",
                 uint16_t data_length = 0, uint64_t type_flags = 0);

}  // namespace fake

// The RTAS call instruction on a whole machine: blocks the guest sizes or
// places badly, thread numbers that name no thread, and the calls a user
// process may not make on a machine that runs an operating system.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint32_t RTASCALL = 0x7C0007CA;
constexpr uint32_t SUPPORT = 0x000006B0;
constexpr uint64_t BLOCK = SimMachine::DATA;
constexpr uint64_t MSR_OS = SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME;

void put_cells(SimMachine& sim, uint64_t at, const std::vector<uint32_t>& cells) {
  for (size_t i = 0; i < cells.size(); i++) {
    uint8_t b[4] = {(uint8_t)(cells[i] >> 24), (uint8_t)(cells[i] >> 16), (uint8_t)(cells[i] >> 8),
                    (uint8_t)cells[i]};
    sim.write_mem(at + 4 * i, b, 4);
  }
}
uint32_t cell(SimMachine& sim, uint64_t at) {
  uint8_t b[4];
  sim.read_mem(at, b, 4);
  return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

// Runs one RTAS call with the block at BLOCK in the given byte order.
void rtas(SimMachine& sim, bool little_endian, const std::vector<uint32_t>& block) {
  sim.reset(little_endian);
  put_cells(sim, BLOCK, block);
  sim.set_gpr(3, BLOCK);
  sim.exec(RTASCALL);
  stop_simulation = 0;  // the errors some calls report stop the run
}

TEST(Rtas, StatusOfCallsTheMachineCannotServe) {
  SimMachine& sim = SimMachine::get();
  const uint32_t MARK = 0x5A5A5A5A;
  struct Case {
    const char* what;
    std::vector<uint32_t> block;  // token, nargs, nret, arguments, results
    uint32_t result_cell;         // index of the cell checked
    uint32_t expected;
    uint32_t untouched;  // index of the first cell the call must not store
  } cases[] = {
      {"start-cpu of a thread the machine lacks", {1032, 3, 1, 99, 0x100, 0}, 6, 0xFFFFFFFF, 7},
      {"query-cpu-stopped-state of a thread the machine lacks", {1033, 1, 2, 99}, 4, 0xFFFFFFFF, 6},
      {"query-cpu-stopped-state of thread 1", {1033, 1, 2, 1}, 4, 0, 6},
      {"a token without a service", {1040, 0, 1}, 3, 0xFFFFFFFF, 4},
      {"a token without a service and no result cell", {1040, 0, 0}, 3, MARK, 3},
      {"a token outside the table", {7, 0, 1}, 3, 0xFFFFFFFF, 4},
      {"more arguments than a call may carry", {1006, 65, 1}, 3 + 65, 0xFFFFFFFF, 3 + 66},
      {"more results than a call may carry", {1006, 0, 65}, 3, 0xFFFFFFFF, 4},
  };
  for (bool le : {false, true}) {
    for (const Case& c : cases) {
      std::vector<uint32_t> block = c.block;
      block.resize(c.untouched + 1, MARK);
      rtas(sim, le, block);
      EXPECT_FALSE(sim.interrupted()) << c.what;
      EXPECT_EQ(cell(sim, BLOCK + 4 * c.result_cell), c.expected) << c.what << (le ? " (LE)" : "");
      EXPECT_EQ(cell(sim, BLOCK + 4 * c.untouched), MARK) << c.what << ": stored too far";
    }
  }
}

TEST(Rtas, ABlockTheThreadCannotReachTakesTheAccessInterrupt) {
  SimMachine& sim = SimMachine::get();
  sim.reset(false);
  sim.set_msr(MSR_OS | 0x10);  // data translation on, and no segment for the block
  sim.set_gpr(3, BLOCK);
  sim.exec(RTASCALL);
  stop_simulation = 0;
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);  // the call did not complete
}

TEST(Rtas, DisabledSupportMakesTheInstructionIllegal) {
  SimMachine& sim = SimMachine::get();
  sim.M->mach_conf.rtas_support_enable = 0;
  rtas(sim, false, {1006, 0, 1, 0x5A5A5A5A});
  sim.M->mach_conf.rtas_support_enable = 1;
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(cell(sim, BLOCK + 12), 0x5A5A5A5Au);
}

// Support and RTAS calls from problem state reach host services: refused
// unless the machine allows them (standalone programs).
TEST(Rtas, ProblemStateCallsNeedTheMachinesPermission) {
  SimMachine& sim = SimMachine::get();
  for (int allowed : {0, 1}) {
    sim.M->mach_conf.problem_state_services = allowed;
    for (uint32_t word : {RTASCALL, SUPPORT}) {
      sim.reset(false);
      sim.set_msr(MSR_OS | SimMachine::MSR_PR);
      put_cells(sim, BLOCK, {1006, 0, 1, 0x5A5A5A5A});
      sim.set_gpr(3, word == RTASCALL ? BLOCK : 32);  // support code 32 sets GPR3 to 0
      sim.exec(word);
      EXPECT_EQ(sim.interrupted(), !allowed) << std::hex << word;
      if (!allowed) {
        EXPECT_EQ(sim.pc() & 0xFFF, 0x700u);  // privileged-instruction program interrupt
        EXPECT_EQ(sim.srr0(), SimMachine::CODE);
        EXPECT_EQ(cell(sim, BLOCK + 12), 0x5A5A5A5Au);
      } else {
        EXPECT_EQ(word == RTASCALL ? cell(sim, BLOCK + 12) : sim.gpr(3),
                  word == RTASCALL ? 1u : 0u);
      }
    }
  }
  sim.M->mach_conf.problem_state_services = 0;
}

}  // namespace

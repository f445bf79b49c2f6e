// Seeded fuzz of the firmware's guest interfaces on a whole machine: every
// RTAS token and every client-interface service, called with argument and
// result counts and cells taken from the edges of each width, from the
// machine's own handles and strings, and from noise. Each call must come
// back (the machine may refuse it), an RTAS call without storing past the
// results its block announces (client-interface services keep their cells
// at fixed offsets whatever the counts say); the sanitizer build sees any
// access outside the simulator's own memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "foundation/messages.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint32_t RTASCALL = 0x7C0007CA;
constexpr uint32_t SUPPORT = 0x000006B0;
constexpr uint64_t DATA = SimMachine::DATA;
constexpr uint64_t BLOCK = DATA + 0x8000;  // the argument block of each call
constexpr uint64_t STRINGS = DATA;         // the strings the pointers may name
constexpr uint64_t MEMORY_END = 16ull << 20;
constexpr uint32_t MARK = 0x5A5A5A5A;  // a cell no call may store

void put_cell(SimMachine& sim, uint64_t at, uint32_t v) {
  uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
  sim.write_mem(at, b, 4);
}
uint32_t get_cell(SimMachine& sim, uint64_t at) {
  uint8_t b[4];
  sim.read_mem(at, b, 4);
  return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

struct Wild {
  std::mt19937 random;
  std::vector<uint32_t> pool;  // handles and string addresses of this machine
  explicit Wild(uint32_t seed) : random(seed) {}
  uint32_t below(uint32_t n) { return (uint32_t)(random() % n); }
  uint32_t cell() {
    static const uint32_t edges[] = {0,
                                     1,
                                     2,
                                     3,
                                     4,
                                     31,
                                     32,
                                     255,
                                     256,
                                     4096,
                                     0x7FFF,
                                     0x8000,
                                     0x7FFFFFFF,
                                     0x80000000,
                                     0xFFFFFFF0,
                                     0xFFFFFFFF,
                                     (uint32_t)DATA,
                                     (uint32_t)(BLOCK - 4),
                                     (uint32_t)(MEMORY_END - 4),
                                     (uint32_t)MEMORY_END,
                                     (uint32_t)(MEMORY_END + 0x1000)};
    switch (below(4)) {
      case 0:
        return edges[below(sizeof edges / sizeof edges[0])];
      case 1:
        return pool.empty() ? 0 : pool[below((uint32_t)pool.size())];
      case 2:
        return below(16);
      default:
        return (uint32_t)random();
    }
  }
  // A count of cells: mostly small, sometimes past what a call may carry.
  uint32_t count() {
    static const uint32_t large[] = {64, 65, 1000, 0x80000000, 0xFFFFFFFF};
    return below(8) ? below(9) : large[below(5)];
  }
};

// Strings a pointer may name: node paths, property and method names, one
// longer than the firmware reads, and one at the end of memory without its
// terminator.
std::vector<uint32_t> place_strings(SimMachine& sim) {
  const std::vector<std::string> texts = {"/",
                                          "/cpus",
                                          "/rtas",
                                          "/memory",
                                          "/chosen",
                                          "/nowhere/at/all",
                                          "name",
                                          "device_type",
                                          "reg",
                                          "ibm,fresh-property",
                                          "",
                                          "stdout",
                                          std::string(600, 'p'),
                                          "claim"};
  std::vector<uint32_t> at;
  uint64_t p = STRINGS;
  for (const std::string& t : texts) {
    sim.write_mem(p, t.c_str(), t.size() + 1);
    at.push_back((uint32_t)p);
    p += t.size() + 1;
  }
  sim.write_mem(MEMORY_END - 3, "abc", 3);
  at.push_back((uint32_t)(MEMORY_END - 3));
  return at;
}

// One client-interface call: {service, nargs, nret, arguments, results}.
void client_call(SimMachine& sim, uint32_t service, uint32_t nargs, uint32_t nret,
                 const std::vector<uint32_t>& args) {
  put_cell(sim, BLOCK, service);
  put_cell(sim, BLOCK + 4, nargs);
  put_cell(sim, BLOCK + 8, nret);
  for (size_t i = 0; i < args.size(); i++) put_cell(sim, BLOCK + 12 + 4 * i, args[i]);
  sim.set_gpr(3, 99);
  sim.set_gpr(4, BLOCK);
  sim.exec(SUPPORT);
  stop_simulation = 0;  // refusals that report an error stop the run
}

// "write" is left out: its wild lengths only copy memory to the console.
TEST(FirmwareCallsFuzz, ClientInterfaceServicesWithWildCells) {
  SimMachine& sim = SimMachine::get();
  const char* services[] = {"claim",
                            "release",
                            "finddevice",
                            "setprop",
                            "getprop",
                            "getproplen",
                            "nextprop",
                            "read",
                            "instance-to-path",
                            "instance-to-package",
                            "parent",
                            "peer",
                            "child",
                            "call-method",
                            "package-to-path",
                            "canon",
                            "test",
                            "test-method",
                            "open",
                            "seek",
                            "close",
                            "enter",
                            "no-such-service"};
  for (uint32_t seed : {1u, 2u, 3u}) {
    Wild wild(seed);
    sim.reset(seed % 2 == 0);
    std::vector<uint32_t> strings = place_strings(sim);
    wild.pool = strings;
    const uint64_t names = STRINGS + 0x3000;
    // The machine's own handles join the pool.
    sim.write_mem(names, "finddevice", 11);
    for (int s = 0; s < 5; s++) {
      client_call(sim, (uint32_t)names, 1, 1, {strings[s], 0});
      wild.pool.push_back(get_cell(sim, BLOCK + 16));
    }
    for (int round = 0; round < 400; round++) {
      const char* service = services[wild.below(sizeof services / sizeof services[0])];
      sim.write_mem(names, service, strlen(service) + 1);
      uint32_t nargs = wild.count(), nret = wild.count();
      std::vector<uint32_t> args;
      for (uint32_t i = 0; i < 12; i++) args.push_back(wild.cell());
      SCOPED_TRACE(std::string(service) + " nargs " + std::to_string(nargs) + " nret " +
                   std::to_string(nret) + " seed " + std::to_string(seed) + " round " +
                   std::to_string(round));
      client_call(sim, (uint32_t)names, nargs, nret, args);
      sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME |
                  (seed % 2 == 0 ? SimMachine::MSR_LE : 0));
    }
  }
}

TEST(FirmwareCallsFuzz, RtasTokensWithWildCells) {
  SimMachine& sim = SimMachine::get();
  for (uint32_t seed : {1u, 2u}) {
    Wild wild(seed);
    sim.reset(seed % 2 == 0);
    wild.pool = place_strings(sim);
    for (int round = 0; round < 400; round++) {
      uint32_t token = 1000 + wild.below(60);
      // stop-self would leave the machine without a thread to run the next
      // call; start-cpu would run another thread at whatever the wild cells
      // point at, beside every later call of this program.
      if (token == 1031 || token == 1032) continue;
      uint32_t nargs = wild.count(), nret = wild.count();
      // The block holds what the counts announce and a mark after it that no
      // call may store over; a call of more than 64 results is refused with
      // its status alone.
      uint32_t cells = nargs <= 64 ? nargs + (nret <= 64 ? nret : 1) : 64;
      put_cell(sim, BLOCK, token);
      put_cell(sim, BLOCK + 4, nargs);
      put_cell(sim, BLOCK + 8, nret);
      for (uint32_t i = 0; i < cells; i++)
        put_cell(sim, BLOCK + 12 + 4 * i, i < nargs ? wild.cell() : MARK);
      put_cell(sim, BLOCK + 12 + 4 * cells, MARK);
      SCOPED_TRACE("token " + std::to_string(token) + " nargs " + std::to_string(nargs) + " nret " +
                   std::to_string(nret) + " seed " + std::to_string(seed) + " round " +
                   std::to_string(round));
      sim.set_gpr(3, BLOCK);
      sim.exec(RTASCALL);
      stop_simulation = 0;
      if (nargs <= 64)
        EXPECT_EQ(get_cell(sim, BLOCK + 12 + 4 * cells), MARK) << "stored past the results";
      sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME |
                  (seed % 2 == 0 ? SimMachine::MSR_LE : 0));
    }
  }
}

// RTAS and client-interface argument blocks that straddle the end of memory,
// wrap around the address space, or lie in the ROM or a device's registers:
// each call comes back, refusing what it cannot read or store.
TEST(FirmwareCallsFuzz, ArgumentBlocksAtTheEdges) {
  SimMachine& sim = SimMachine::get();
  const uint64_t blocks[] = {MEMORY_END - 4, MEMORY_END - 12,   MEMORY_END,    ~0ull - 3,
                             ~0ull - 11,     0xFFFFFFFFull - 7, 0xF0000000ull, 0x3FFFE000000ull};
  for (bool le : {false, true}) {
    const uint64_t msr = SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME |
                         (le ? SimMachine::MSR_LE : 0);
    for (uint64_t b : blocks) {
      for (uint32_t token : {1000u, 1032u, 1010u}) {
        SCOPED_TRACE("block " + std::to_string(b) + " token " + std::to_string(token));
        sim.reset(le);
        sim.set_msr(msr);
        // The cells that lie in memory name the call.
        if (b + 4 <= MEMORY_END) put_cell(sim, b, token);
        if (b + 8 <= MEMORY_END) put_cell(sim, b + 4, 3);
        sim.set_gpr(3, b);
        sim.exec(RTASCALL);
        stop_simulation = 0;
        sim.set_msr(msr);
        sim.set_gpr(3, 99);
        sim.set_gpr(4, b);
        sim.exec(SUPPORT);
        stop_simulation = 0;
      }
    }
  }
}

}  // namespace

// Every support call the machine serves, with GPR4 to GPR7 taken from the
// edges of 64 bits, the machine's strings and noise: each call comes back.
// Left out: the calls that wait for other threads (a barrier, entering a gate
// or taking a lock), which this machine does not run, so that a wild value
// would leave its only thread waiting for ever; starting a thread (it would
// run whatever the wild words point at beside every later call); and the
// mode switches, which would change the engine of every later test of this
// program. Files the calls open are made in a folder of the test's own, and
// the gates they make are freed at the end.
TEST(FirmwareCallsFuzz, SupportCallsWithWildArguments) {
  SimMachine& sim = SimMachine::get();
  char folder[] = "/tmp/supportfuzzXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(folder), 0);
  // Without a companion the link gives up at once instead of waiting for one.
  setenv("ZEMLO_PELKO_USE_LINTREL", "0", 1);
  const std::vector<uint32_t> left_out = {115, 134, 138, 140, 145, 184, 185};
  std::vector<uint32_t> codes;
  for (uint32_t c = 0; c < (uint32_t)SIM_SUPPORT_CODES; c++)
    if (SimSupport_Handler_For(c) &&
        std::find(left_out.begin(), left_out.end(), c) == left_out.end())
      codes.push_back(c);
  const uint64_t edges[] = {0,
                            1,
                            0xFFFF,
                            0x10000,
                            0x7FFFFFFF,
                            0xFFFFFFFF,
                            0x100000000ull,
                            ~0ull,
                            ~0ull - 7,
                            1ull << 63,
                            DATA,
                            MEMORY_END - 8,
                            MEMORY_END,
                            0xF0000000ull,
                            0x3FFFE000000ull};
  std::vector<uint64_t> gates;
  for (uint32_t seed : {1u, 2u}) {
    Wild wild(seed);
    sim.reset(seed % 2 == 0);
    wild.pool = place_strings(sim);
    auto value = [&]() -> uint64_t {
      switch (wild.below(3)) {
        case 0:
          return edges[wild.below(sizeof edges / sizeof edges[0])];
        case 1:
          return wild.cell();
        default:
          return (uint64_t)wild.random() << 32 | wild.random();
      }
    };
    for (int round = 0; round < 400; round++) {
      uint32_t code = codes[wild.below((uint32_t)codes.size())];
      uint64_t args[4] = {value(), value(), value(), value()};
      SCOPED_TRACE("code " + std::to_string(code) + " seed " + std::to_string(seed) + " round " +
                   std::to_string(round));
      sim.set_gpr(3, code);
      for (int i = 0; i < 4; i++) sim.set_gpr(4 + i, args[i]);
      sim.T->_SRR0.value = 0;
      sim.exec(SUPPORT);
      stop_simulation = 0;
      // The call completes, or refuses what it cannot reach with an
      // interrupt at its own address (a machine check for a block in no
      // memory), never staying at the word nor going elsewhere.
      EXPECT_NE(sim.pc(), SimMachine::CODE) << "the call did not come back";
      if (sim.interrupted()) EXPECT_EQ(sim.srr0(), SimMachine::CODE);
      if (code == 132 && sim.gpr(3) != 0) gates.push_back(sim.gpr(3));
      if (sim.P->x_cpuState == CPU_CHECK_STOP) {
        sim.reset(seed % 2 == 0);
        place_strings(sim);
      }
      sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME |
                  (seed % 2 == 0 ? SimMachine::MSR_LE : 0));
    }
  }
  for (uint64_t gate : gates) {
    sim.set_gpr(3, 133);
    sim.set_gpr(4, gate);
    sim.exec(SUPPORT);
  }
  unsetenv("ZEMLO_PELKO_USE_LINTREL");
  chdir(cwd);
  std::string rm = std::string("rm -rf ") + folder;
  system(rm.c_str());
}

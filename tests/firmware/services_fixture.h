// A whole machine whose thread 0 runs the support instruction with its
// arguments in GPR3 upward; the tests look at GPR3, guest memory and the
// stop cause of reported errors.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint32_t SUPPORT = 0x000006B0;
constexpr uint64_t MINUS_ONE = ~0ull;
constexpr uint64_t DATA = SimMachine::DATA;

struct Services : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  uint32_t errors = 0;  // stop causes of the last call
  void SetUp() override {
    sim.reset(false);
    stop_simulation = 0;
  }
  void TearDown() override { stop_simulation = 0; }
  uint64_t call(uint64_t code, uint64_t a4 = 0, uint64_t a5 = 0, uint64_t a6 = 0, uint64_t a7 = 0) {
    return call_with(code, {a4, a5, a6, a7});
  }
  // Arguments from GPR4 upward (GPR4 to GPR10).
  uint64_t call_with(uint64_t code, std::initializer_list<uint64_t> args) {
    stop_simulation = 0;
    sim.set_gpr(3, code);
    int n = 4;
    for (uint64_t a : args) sim.set_gpr(n++, a);
    sim.exec(SUPPORT);
    EXPECT_FALSE(sim.interrupted()) << "code " << code;
    errors = stop_simulation & STOP_SIM_ERROR;
    stop_simulation = 0;
    return sim.gpr(3);
  }
  // Guest addresses become untranslatable: data relocation on, and no
  // segment or page table to translate through.
  uint64_t call_unmapped(uint64_t code, uint64_t a4 = 0, uint64_t a5 = 0, uint64_t a6 = 0,
                         uint64_t a7 = 0) {
    uint64_t msr = sim.msr();
    sim.set_msr(msr | 0x10);
    uint64_t r = call(code, a4, a5, a6, a7);
    sim.set_msr(msr);
    return r;
  }
  void put_string(uint64_t addr, const std::string& s) {
    sim.write_mem(addr, s.c_str(), s.size() + 1);
  }
  // n bytes of guest memory at ea, as text.
  std::string guest(uint64_t n, uint64_t ea = DATA) {
    std::vector<uint8_t> m = sim.mem(ea, n);
    return std::string(m.begin(), m.end());
  }
  uint64_t be(uint64_t addr, int bytes) {
    uint8_t b[8];
    sim.read_mem(addr, b, bytes);
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v = (v << 8) | b[i];
    return v;
  }
};

}  // namespace

// Bit patterns of doubles, and a test base that resets the machine and restores processor options
// it changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace fpw {

// Bit patterns of doubles.
constexpr uint64_t ONE = 0x3FF0000000000000ull, TWO = 0x4000000000000000ull,
                   MINUS_ONE = 0xBFF0000000000000ull, POS_ZERO = 0,
                   NEG_ZERO = 0x8000000000000000ull, POS_INF = 0x7FF0000000000000ull,
                   NEG_INF = 0xFFF0000000000000ull, QUIET_NAN = 0x7FF8000000000000ull,
                   SIG_NAN = 0x7FF4000000000000ull, DENORM = 0x0000000000000001ull,
                   MIN_NORMAL = 0x0010000000000000ull;

}  // namespace fpw

// Each test starts from a reset machine in little-endian mode, with every
// register these routines read from a known state; processor options changed
// through set_option() are restored afterwards.
class FpTest : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();

  void SetUp() override {
    Start_The_Simulation();  // a test may have stopped the run
    sim.reset(true);
    ThreadState* T = sim.T;
    for (int i = 0; i < 64; i++) T->xx_vsxr[i].representation = ER_none;
    for (int i = 0; i < 32; i++) T->_fpr_access[i] = AC_TCLINIT;
    T->_FPR_INVALID_MAP.value = ~0ull;
    T->_HFSCR.value = ~0ull;
    T->_FSCR.value = ~0ull;
    if (T->lpar_PS) T->lpar_PS->_PCR.value = 0;
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      sim.P->options[it->first] = it->second;
    saved_.clear();
  }
  void set_option(Processor_Option po, bool on) {
    saved_.emplace_back(po, sim.P->options[po]);
    sim.P->options[po] = on ? 1 : 0;
  }
  // Problem state (MSR[PR]; MSR[HV] stays so that real-mode fetches work)
  // with the partition's PCR set to pcr.
  void problem_state(uint64_t pcr) {
    sim.set_msr(sim.msr() | SimMachine::MSR_PR);
    if (sim.T->lpar_PS) sim.T->lpar_PS->_PCR.value = pcr;
  }
  representation_e tag(int n) const { return sim.T->xx_vsxr[n].representation; }
  bool flagged(int n) const {
    return !(sim.T->_FPR_INVALID_MAP.value & (0x8000000000000000ull >> n));
  }

 private:
  std::vector<std::pair<Processor_Option, uint32_t>> saved_;
};

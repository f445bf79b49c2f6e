// Instruction words of the decimal floating-point and decimal-assist
// instructions, a few decimal64/decimal128 encodings, and a test base that
// resets the machine and restores the processor options a test changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace dfpw {

// decimal64 encodings.
constexpr uint64_t D_ZERO = 0x2238000000000000ull, D_ONE = 0x2238000000000001ull,
                   D_TWO = 0x2238000000000002ull, D_THREE = 0x2238000000000003ull,
                   D_1_5 = 0x2234000000000015ull, D_2_25 = 0x2230000000000125ull,
                   D_3_75 = 0x22300000000001F5ull, D_THIRD = 0x2DF9B36CDB36CDB3ull,
                   D_TWO_THIRDS = 0x39FB66D9B66D9B67ull, D_123456 = 0x2238000000028E56ull,
                   D_POS_INF = 0x7800000000000000ull, D_QNAN = 0x7C00000000000000ull,
                   D_SNAN = 0x7E00000000000000ull;
// decimal32 1.5 in the low half of a doubleword.
constexpr uint64_t S_1_5 = 0x22400015ull;
// decimal128 encodings: {high doubleword, low doubleword}.
constexpr uint64_t Q_HI = 0x2208000000000000ull;  // high doubleword of the small integers
constexpr uint64_t Q_THIRD_HI = 0x2DFF9B36CDB36CDBull, Q_THIRD_LO = 0x36CDB36CDB36CDB3ull;

// FPSCR bits.
constexpr uint64_t FX = 0x80000000, FEX = 0x40000000, VX = 0x20000000, OX = 0x10000000,
                   ZX = 0x04000000, XX = 0x02000000, VXSNAN = 0x01000000, VXISI = 0x00800000,
                   VXCVI = 0x100, FR = 0x40000, FI = 0x20000, FPRF = 0x1F000, FL = 0x8000,
                   FG = 0x4000, FE = 0x2000, FU = 0x1000, VE = 0x80, ZE = 0x10, XE = 0x08;

constexpr uint64_t SENTINEL = 0x1234567812345678ull;
constexpr uint64_t FP_UNAVAILABLE = 0x800, PROGRAM = 0x700;

}  // namespace dfpw

class DfpTest : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();

  void SetUp() override {
    Start_The_Simulation();  // a test may have stopped the run
    sim.reset(true);
    ThreadState* T = sim.T;
    for (int i = 0; i < 32; i++) T->_fpr_access[i] = AC_TCLINIT;
    T->_FPR_INVALID_MAP.value = ~0ull;
    T->_FPSCR_CHANGE.value = 0;
    T->_HFSCR.value = ~0ull;
    T->_FSCR.value = ~0ull;
    if (T->lpar_PS) T->lpar_PS->_PCR.value = 0;
  }
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      sim.P->options[it->first] = it->second;
    saved_.clear();
  }
  // A fresh machine within one test, the options restored.
  void restart() {
    TearDown();
    SetUp();
  }
  void set_option(Processor_Option po, bool on) {
    saved_.emplace_back(po, sim.P->options[po]);
    sim.P->options[po] = on ? 1 : 0;
  }
  // Problem state with the partition's PCR set to pcr (MSR[HV] stays for
  // real-mode fetches).
  void problem_state(uint64_t pcr) {
    sim.set_msr(sim.msr() | SimMachine::MSR_PR);
    if (sim.T->lpar_PS) sim.T->lpar_PS->_PCR.value = pcr;
  }
  void set_pair(int n, uint64_t hi, uint64_t lo) {
    sim.set_fpr(n, hi);
    sim.set_fpr(n + 1, lo);
  }
  uint64_t fpscr_change() const { return sim.T->_FPSCR_CHANGE.value; }
  // PC after one instruction that completed.
  bool completed() const { return !sim.interrupted() && sim.pc() == SimMachine::CODE + 4; }

 private:
  std::vector<std::pair<Processor_Option, uint32_t>> saved_;
};

// Power-saving and simulator instructions: stop levels and refusals, attn,
// the support call and its halt form, icread's old simulator-call encoding.
#include <gtest/gtest.h>

#include <string>

#include "fake_env.h"
#include "machine/generic_machine.h"

using namespace fake;

namespace sysfake {
// Filled by the fakes behind the power-saving routines. The tests compare the whole vector, so one
// extra or leftover entry fails them.
extern std::vector<int> stop_modes;
extern bool wakes_at_once;
extern int support_calls;
extern uint32_t support_result;
}  // namespace sysfake

extern "C" int core_icread(IOPDesc* iop);

extern "C" {
EXEStatus semantic_stop(IOPDesc*);
EXEStatus semantic_nap(IOPDesc*);
EXEStatus semantic_attn(IOPDesc*);
EXEStatus semantic_support(IOPDesc*);
EXEStatus semantic_support_halt(IOPDesc*);
EXEStatus semantic_notrace(IOPDesc*);
}

namespace {

constexpr uint64_t HV = 0x1000000000000000ull, PR = 0x4000, SF = 0x8000000000000000ull;
constexpr uint32_t STOP = Encode_Instruction<II_stop>(), ATTN = 0x00000200u;

struct PowerSaving : ::testing::Test {
  World w{2};
  GenericMachine M{};
  ThreadState& T() { return w.t().T; }
  void SetUp() override {
    // The settings tests change in M reach the routines through this pointer, so every thread
    // needs it before the first call.
    for (auto& th : w.threads) th->T.M = &M;
    // The second thread of the world stays out of the core's list; a running sibling would turn
    // each stop into level zero.
    w.P.smt_threads = &w.t(0).T;  // only thread 0 is seen as the core's
    w.P.num_threads = 1;
    T()._MSR.value = SF | HV;
    T()._PC.value = 0x100;
    // These are globals that outlive the World of one test, so they are reset here for the next.
    sysfake::stop_modes.clear();
    sysfake::wakes_at_once = false;
    sysfake::support_calls = 0;
    sysfake::support_result = 1;
  }
  // Gives an empty string when no interrupt was raised, so back() is not called on an empty
  // vector.
  std::string last() { return w.interrupts.empty() ? "" : w.interrupts.back().kind; }
};

TEST_F(PowerSaving, StopEntersTheLowerOfRlAndPsll) {
  T()._PSSCR.value = (4ull << 16) | 7;  // PSLL 4, RL 7
  EXPECT_EQ(semantic_stop(prepare(w, 0, STOP, "stop")), EXE_SUCCESS);
  EXPECT_EQ(sysfake::stop_modes, std::vector<int>{POWER_MODE_LEVEL_STOP_DEEP_SLEEP});
  // The top four bits of PSSCR report the level entered: the lower of 4 and 7 is 4.
  EXPECT_EQ(T()._PSSCR.value >> 60, 4u);
  // Entering the stop does not advance the PC; compare the ignored power save, which moves it by
  // 4.
  EXPECT_EQ(T()._PC.value, 0x100u);
}

TEST_F(PowerSaving, StopWithARunningSiblingEntersLevelZero) {
  // smt_threads points to adjacent states, so the two siblings are laid out in a local array. The
  // first is a copy of the fixture's thread, which carries over its MSR, PC and machine pointer.
  ThreadState pair[2]{};
  pair[0] = T();
  pair[0]._PSSCR.value = (4ull << 16) | 4;
  // Both PSSCR fields ask for level 4, so only this running sibling can bring the level down to 0.
  pair[1].x_threadState = CPU_RUNNING;
  w.P.smt_threads = pair;
  w.P.num_threads = 2;
  w.t(0).iop.T = &pair[0];
  IOPDesc* iop = prepare(w, 0, STOP, "stop");
  // Set again after prepare, so that the routine works on pair[0], the state checked below, and
  // not on the world's own thread.
  iop->T = &pair[0];
  EXPECT_EQ(semantic_stop(iop), EXE_SUCCESS);
  EXPECT_EQ(sysfake::stop_modes, std::vector<int>{POWER_MODE_LEVEL_STOP_THREAD_SWITCH});
  EXPECT_EQ(pair[0]._PSSCR.value >> 60, 0u);
}

TEST_F(PowerSaving, StopRefusals) {
  // Privileged state asking for more than the hypervisor allows.
  T()._MSR.value = SF;
  T()._PSSCR.value = (15ull << 16) | 4;
  EXPECT_EQ(semantic_stop(prepare(w, 0, STOP, "stop")), EXE_FAILURE);
  EXPECT_EQ(last(), "hfacility");
  EXPECT_EQ(w.interrupts.back().subtype, 9);
  // Problem state: privileged instruction.
  T()._MSR.value = SF | PR;
  EXPECT_EQ(semantic_stop(prepare(w, 0, STOP, "stop")), EXE_FAILURE);
  EXPECT_EQ(last(), "privileged");
  // Covers both calls: each refusal comes before a stop mode is recorded.
  EXPECT_TRUE(sysfake::stop_modes.empty());
}

TEST_F(PowerSaving, StopWokenAtOnceFailsAndIgnoredPowerSaveAdvances) {
  T()._PSSCR.value = (3ull << 16) | 3;
  sysfake::wakes_at_once = true;
  EXPECT_EQ(semantic_stop(prepare(w, 0, STOP, "stop")), EXE_FAILURE);
  // wakes_at_once is still true here, so the success below shows that this setting bypasses the
  // stop itself.
  M.mach_conf.ignore_power_save = 1;
  sysfake::stop_modes.clear();
  EXPECT_EQ(semantic_stop(prepare(w, 0, STOP, "stop")), EXE_SUCCESS);
  EXPECT_TRUE(sysfake::stop_modes.empty());
  // One advance from 0x100, which also proves that the failed call before it left the PC alone.
  EXPECT_EQ(T()._PC.value, 0x104u);
}

TEST_F(PowerSaving, OlderFormsNeedHypervisorStateAndTheirOption) {
  EXPECT_EQ(semantic_nap(prepare(w, 0, (19u << 26) | (434u << 1), "nap")), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "nap");
  // The MSR had HV from SetUp during the refused call too, so the option is the only difference
  // between the two.
  w.option(PO_POWERPC_V202, 1);
  EXPECT_EQ(semantic_nap(prepare(w, 0, (19u << 26) | (434u << 1), "nap")), EXE_SUCCESS);
  EXPECT_EQ(sysfake::stop_modes, std::vector<int>{POWER_MODE_LEVEL_NAP});
}

TEST_F(PowerSaving, AttnFlagsTheInstructionWhenEnabled) {
  EXPECT_EQ(semantic_attn(prepare(w, 0, ATTN, "attn")), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "attn");
  // The same word was refused before this write, so this HID bit is what enables attn.
  w.P._HID.value = 0x1000000000000000ull;
  IOPDesc* iop = prepare(w, 0, ATTN, "attn");
  EXPECT_EQ(semantic_attn(iop), EXE_SUCCESS);
  EXPECT_EQ(iop->have_trigger, IOP_ATTN);
  EXPECT_EQ(T()._PC.value, 0x100u);  // without ATTN_ADVANCE_NIA the PC stays
  w.option(PO_ATTN_ADVANCE_NIA, 1);
  EXPECT_EQ(semantic_attn(prepare(w, 0, ATTN, "attn")), EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x104u);
}

TEST_F(PowerSaving, SupportNeedsTheMachineSetting) {
  uint32_t support = 0x000006B0u;
  EXPECT_EQ(semantic_support(prepare(w, 0, support, "support")), EXE_FAILURE);
  EXPECT_EQ(w.interrupts.back().reason, "support");
  M.mach_conf.sim_support_enable = 1;
  EXPECT_EQ(semantic_support(prepare(w, 0, support, "support")), EXE_SUCCESS);
  EXPECT_EQ(T()._PC.value, 0x104u);
  sysfake::support_result = 0;  // a call that did not complete leaves the PC
  EXPECT_EQ(semantic_support(prepare(w, 0, support, "support")), EXE_FAILURE);
  EXPECT_EQ(T()._PC.value, 0x104u);
  // Three calls were made, but the one refused for the machine setting never reached the fake: the
  // completed and the failed one give 2.
  EXPECT_EQ(sysfake::support_calls, 2);
  EXPECT_EQ(semantic_support_halt(prepare(w, 0, 0x000006B2u, "support_halt")), EXE_SUCCESS);
  EXPECT_EQ(w.bogus_halts, 1);
  EXPECT_EQ(semantic_notrace(prepare(w, 0, 0, "notrace")), EXE_FAILURE);
}

TEST_F(PowerSaving, IcreadOldEncodingIsTheSimulatorCall) {
  uint32_t icread_zero = Encode_Instruction<II_icread>();
  w.option(PO_ICREAD_IS_SIM_SUPPORT, 1);
  // sim_support_enable is not set in this test, so this route to the support call depends on the
  // option alone.
  EXPECT_EQ(core_icread(prepare(w, 0, icread_zero, "icread")), 1);
  EXPECT_EQ(sysfake::support_calls, 1);
  w.option(PO_ICREAD_IS_SIM_SUPPORT, 0);
  w.option(PO_ICREAD_SUPPORTED, 1);
  // Used as RB by the word below, whose register number sits at bit 11 from the right. 0x1002 is
  // not a multiple of 4, hence the alignment interrupt.
  T()._gpr[4].value = 0x1002;
  EXPECT_EQ(core_icread(prepare(w, 0, icread_zero | (4u << 11), "icread")), 0);
  EXPECT_EQ(last(), "alignment");
  EXPECT_EQ(w.interrupts.back().subtype, 77);
}

}  // namespace

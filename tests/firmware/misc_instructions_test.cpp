// msgsync: hypervisor privilege only; nothing else happens.
#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace {

constexpr uint32_t MSGSYNC = 0x7C0006EC;

TEST(Msgsync, HypervisorOnly) {
  SimMachine& sim = SimMachine::get();
  // The two cases differ only in MSR_PR: with HV set, PR alone decides whether the thread has
  // hypervisor privilege.
  struct {
    uint64_t msr;
    bool interrupted;
  } cases[] = {
      {SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME, false},
      {SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | SimMachine::MSR_PR,
       true},  // problem state
  };
  for (auto& c : cases) {
    sim.reset(false);
    sim.set_msr(c.msr);
    sim.set_gpr(3, 0x33);
    sim.exec(MSGSYNC);
    EXPECT_EQ(sim.interrupted(), c.interrupted) << std::hex << c.msr;
    if (c.interrupted) {
      // Masking to the low 12 bits compares the vector's offset wherever its base lies.
      EXPECT_EQ(sim.pc() & 0xFFF, 0x700u)
          << std::hex << c.msr;  // privileged-instruction program interrupt
      // SRR0 names the refused instruction itself, not the one after it.
      EXPECT_EQ(sim.srr0(), SimMachine::CODE);
    }
    // Holds in both cases.
    EXPECT_EQ(sim.gpr(3), 0x33u);
  }
}

}  // namespace

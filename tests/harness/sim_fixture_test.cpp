// The instruction-test machine: words run in both byte orders, registers and
// memory read back in the ISA's terms, and an interrupt is seen as one.
#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace {

TEST(SimFixture, RunsWordsInBothByteOrders) {
  SimMachine& sim = SimMachine::get();
  for (bool le : {true, false}) {
    sim.reset(le);
    sim.set_gpr(4, SimMachine::DATA);
    sim.set_gpr(5, 0x1122334455667788ull);
    // std r5,0(r4); lwz r3,4(r4); addi r3,r3,1
    sim.exec({0xF8A40000, 0x80640004, 0x38630001});
    EXPECT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.pc(), SimMachine::CODE + 12);
    EXPECT_EQ(sim.load(SimMachine::DATA, 8), 0x1122334455667788ull);
    // the word at offset 4 is the low half in big-endian, the high half in little-endian
    EXPECT_EQ(sim.gpr(3), le ? 0x11223345ull : 0x55667789ull);
    auto bytes = sim.mem(SimMachine::DATA, 1);
    EXPECT_EQ(bytes[0], le ? 0x88 : 0x11);
  }
}

TEST(SimFixture, InterruptsAreSeen) {
  SimMachine& sim = SimMachine::get();
  sim.reset(true);
  sim.set_msr(sim.msr() | SimMachine::MSR_PR);
  sim.exec(0x7C000164);  // mtmsrd r0 in problem state: privileged
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x700u);
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);

  sim.reset(false);
  sim.exec({0x38600001, 0x00000000, 0x38600002});  // li r3,1; an illegal word; li r3,2
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0xE40u);
  EXPECT_EQ(sim.hsrr0(), SimMachine::CODE + 4);
  EXPECT_EQ(sim.gpr(3), 1u);
}

// A machine check with MSR[ME] off check-stops the processor: the word's run
// ends there, and the next reset brings the processor back for the next test.
TEST(SimFixture, CheckStopEndsTheRunAndResetRestartsTheProcessor) {
  SimMachine& sim = SimMachine::get();
  sim.reset(true);
  sim.set_msr(sim.msr() & ~SimMachine::MSR_ME);
  sim.set_gpr(3, 0x3FFFE000000ull);  // an RTAS block in the interrupt presenter's registers
  sim.exec(0x7C0007CA);              // the RTAS call word: its read there is a machine check
  sim.reset(true);
  sim.exec(0x38600001);  // li r3,1
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.gpr(3), 1u);
}

TEST(SimFixture, ConditionRegisterFields) {
  SimMachine& sim = SimMachine::get();
  sim.reset(false);
  sim.set_gpr(3, 5);
  sim.exec(0x2C230007);  // cmpdi cr0,r3,7
  EXPECT_EQ(sim.cr_field(0), 0x8u);
}

}  // namespace

// The copy-paste facility of the later processor revisions: illegal forms,
// a paste without a copy or after two copies, a paste to local memory, and
// cp_abort.
#include <gtest/gtest.h>

#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint32_t COPY_L1 = 0x7C23260C;    // copy r3,r4 with L = 1
constexpr uint32_t COPY_L0 = 0x7C03260C;    // L = 0: illegal form
constexpr uint32_t PASTE_DOT = 0x7C23270D;  // paste. r3,r4 with L = 1
constexpr uint32_t PASTE = 0x7C23270C;      // Rc = 0: not on later revisions
constexpr uint32_t CP_ABORT = 0x7C00068C;

struct CopyPaste : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  void SetUp() override {
    sim.reset(false);
    sim.T->_CP_STATE.value = 0;
    sim.set_gpr(3, SimMachine::DATA);
    sim.set_gpr(4, 0x100);
  }
  uint32_t cp_state() const { return (uint32_t)sim.T->_CP_STATE.value; }
};

TEST_F(CopyPaste, IllegalForms) {
  for (uint32_t w : {COPY_L0, PASTE}) {
    sim.reset(false);
    sim.exec(w);
    EXPECT_TRUE(sim.interrupted()) << std::hex << w;
    EXPECT_EQ(sim.hsrr0(), SimMachine::CODE)
        << std::hex << w;  // hypervisor illegal-instruction interrupt
  }
}

TEST_F(CopyPaste, CopyFillsTheBufferInMemoryOrder) {
  std::vector<uint8_t> block(128);
  for (int i = 0; i < 128; i++) block[i] = (uint8_t)(i + 1);
  sim.write_mem(SimMachine::DATA + 0x100, block.data(), block.size());
  sim.exec(COPY_L1);
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(cp_state() & 0x1, 0x1u);
  EXPECT_EQ(sim.T->_cp[0].value, 0x0102030405060708ull);
  EXPECT_EQ(sim.T->_cp[15].value, 0x797A7B7C7D7E7F80ull);
}

TEST_F(CopyPaste, PasteWithoutAValidCopyReportsFailure) {
  struct {
    int copies;
    uint64_t xer;
    uint32_t cr0;
  } cases[] = {
      {0, 0, 0x0},           // no copy
      {2, 0, 0x0},           // two copies: DTI
      {2, 0x80000000, 0x1},  // SO is reported
  };
  for (auto& c : cases) {
    SetUp();
    sim.set_xer(c.xer);
    for (int i = 0; i < c.copies; i++) sim.exec(COPY_L1);
    if (c.copies == 2) {
      EXPECT_EQ(cp_state() & 0x3, 0x3u);
    }
    sim.set_cr(0xF0000000);
    sim.exec(PASTE_DOT);
    EXPECT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.cr_field(0), c.cr0) << c.copies;
    EXPECT_EQ(cp_state() & 0x3, 0u) << c.copies;
  }
}

TEST_F(CopyPaste, PasteToLocalMemoryIsAStorageInterrupt) {
  sim.exec(COPY_L1);
  sim.exec(PASTE_DOT);
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x300u);
  EXPECT_EQ(sim.T->_DSISR.value, 0x02800000u);  // store, foreign access
  EXPECT_EQ(sim.T->_DAR.value, SimMachine::DATA + 0x100);
  EXPECT_EQ(cp_state() & 0x1, 0u);  // the toggle is consumed
}

TEST_F(CopyPaste, AbortClearsToggleAndDti) {
  sim.T->_CP_STATE.value = 0x7;
  sim.exec(CP_ABORT);
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(cp_state(), 0x4u);
}

}  // namespace

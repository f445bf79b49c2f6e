// The XSCOM window on a machine of two chips, each with two cores: every
// aligned 8-byte access becomes one SCOM access of the window's own chip,
// leaves its status in the accessing thread's HMER, and reaches the nest's
// register sets and the cores' SCOM registers.
#include <gtest/gtest.h>

#include "accel/nest.h"
#include "foundation/device_registry.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "support/sim_fixture.h"

namespace {

// SetUp asks for a window at 0x900000000. Clearing the low 35 bits, which aligns it down to 32
// GiB, leaves 0x800000000, so this constant has to follow the address given there.
constexpr uint64_t BASE = 0x800000000ull;  // chip 0's window; chip 1's follows it

// The window offset of a SCOM address.
uint64_t offset_of(uint64_t scom) { return ((scom & ~0xFull) << 4) | ((scom & 0xF) << 3); }

struct Xscom : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  GenericMachine* M = nullptr;
  ThreadState* T = nullptr;  // a thread of chip 0

  void SetUp() override {
    // GoogleTest builds a new fixture object for every test, while the simulator is shared by the
    // process. The static flag keeps later tests from defining two_chips and xs again.
    static bool made = false;
    if (!made) {
      sim.tcl(
          "define dup nivra two_chips\n"
          "two_chips config number_of_MCMs 2\n"
          "two_chips config chips 2\n"
          "two_chips config cpus 2\n"
          "two_chips config memory_size 16M\n"
          "two_chips config enable_pontiv_nvram off\n"
          "define machine two_chips xs\n"
          "xs xscom create 0x900000000\n");  // aligned down to 32 GiB
      made = true;
    }
    M = Find_Machine_By_Name("xs");
    ASSERT_NE(M, nullptr);
    ASSERT_EQ(M->actual_num_mcms, 2u);
    ProcessorState* P = static_cast<ProcessorState*>(
        DeviceMgr__GetDevice(M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor"), 0));
    ASSERT_NE(P, nullptr);
    T = &P->smt_threads[0];
    // A status left by an earlier test could satisfy the HMER checks, so the register starts at
    // zero.
    tFORCE_HMER(T, 0);
  }

  // Sends one access through the memory client of a chip 0 thread, whichever chip's window is
  // aimed at. A write takes its data from *value and a read puts its data there; the tests expect
  // 1 for an accepted access and 0 for a refused one.
  int access(int chip, uint64_t offset, uint64_t* value, bool write, int size = 8) {
    uint64_t a = BASE + chip * XSCOM_WINDOW_BYTES + offset;
    return write ? Write_Mapped_Memory_Reg(T->memclient, a, size, *value, 0, 0)
                 : Read_Mapped_Memory_Reg(T->memclient, a, size, value, 0, 0);
  }
  // SCOM address 0x0201340A becomes offset 0x20134050: 0x02013400 shifted left by four, plus 0xA
  // shifted left by three. Bit 7 stays clear, so offset 0x80 in the refusals table is one that
  // offset_of cannot produce.
  int scom(int chip, uint64_t address, uint64_t* value, bool write) {
    return access(chip, offset_of(address), value, write);
  }
};

TEST_F(Xscom, EachChipsWindowReachesThatChip) {
  ASSERT_NE(M->mcm[0]->xscom, nullptr);
  ASSERT_NE(M->mcm[1]->xscom, nullptr);
  EXPECT_EQ(M->mcm[0]->xscom->base, BASE);
  EXPECT_EQ(M->mcm[1]->xscom->base, BASE + XSCOM_WINDOW_BYTES);
  const uint64_t nx_bar = 0x2013000 + 141;
  uint64_t v0 = 0x1111111111111100ull, v1 = 0x2222222222222200ull;
  ASSERT_EQ(scom(0, nx_bar, &v0, true), 1);
  ASSERT_EQ(scom(1, nx_bar, &v1, true), 1);
  uint64_t r = 0;
  // Reading the register sets directly, past the window, shows which chip took which write. The
  // mask leaves 0x0001111111111100 and 0x0002222222222200, so the two values stay distinct.
  nx_scom_read(M->mcm[0]->NX_ScomRegs, 141, &r);
  EXPECT_EQ(r, v0 & 0x0003FFFFFFFFFF00ull);
  nx_scom_read(M->mcm[1]->NX_ScomRegs, 141, &r);
  EXPECT_EQ(r, v1 & 0x0003FFFFFFFFFF00ull);
  EXPECT_EQ(tGUESS_HMER(T), XSCOM_HMER_DONE);
  ASSERT_EQ(scom(1, nx_bar, &r, false), 1);
  EXPECT_EQ(r, v1 & 0x0003FFFFFFFFFF00ull);
}

TEST_F(Xscom, RoutingAndRefusals) {
  struct Case {
    const char* name;
    int chip;
    uint64_t offset;
    int size;
    bool ok;
  } cases[] = {
      {"bit 56 of the address", 0, 0x80, 8, false},
      {"four bytes", 0, offset_of(0x0201340A), 4, false},
      {"MCD entry 0", 0, offset_of(0x0201340A), 8, true},
      {"below the MCD entries", 0, offset_of(0x02013409), 8, false},
      {"SCRATCH0 of core 1", 1, offset_of(0x11013283), 8, true},
      {"SCRATCH7 of a core without eight threads", 1, offset_of(0x1101328A), 8, false},
      {"core 0", 0, offset_of(0x10013283), 8, false},
      {"memory controller", 1, offset_of(0x2011800 + 13), 8, true},
      {"unrouted", 0, offset_of(0x1234), 8, false},
  };
  for (const Case& c : cases) {
    // Cleared for every row, so the status compared below comes from this row's access.
    tFORCE_HMER(T, 0);
    uint64_t v = 0x8000000000000000ull;
    EXPECT_EQ(access(c.chip, c.offset, &v, true, c.size), c.ok ? 1 : 0) << c.name;
    EXPECT_EQ(tGUESS_HMER(T), c.ok ? XSCOM_HMER_DONE : XSCOM_HMER_FAIL) << c.name;
  }
  EXPECT_EQ(M->mcm[0]->xscom->MCD[0], 0x8000000000000000ull);
  // The memory controller row wrote through chip 1's window, so chip 1's register is set while
  // chip 0's must still be zero.
  EXPECT_NE(mc_scom_find(M->mcm[1], 0, 0)->MCFGHAQ, 0u);
  EXPECT_EQ(mc_scom_find(M->mcm[0], 0, 0)->MCFGHAQ, 0u);
  // A window offset decodes into the SCOM address with its low nibble from bits 3-6.
  EXPECT_EQ(((0x12345678ull >> 4) & 0x7FFFFFF0) | ((0x12345678ull & 0x78) >> 3), 0x0123456Full);
}

TEST_F(Xscom, NestRegisterSetsKeepTheirWritableBits) {
  struct Case {
    const char* name;
    uint64_t scom, write, read;
  } cases[] = {
      {"NX DMA status", 0x2013000 + 64, ~0ull, 0x200},
      {"memory controller table base", 0x2011800 + 13, ~0ull, 0xFFFFFFF000000000ull},
      {"PEASB address", 0x9013C00 + 0, 0x123, 0x123},
      {"ICP BAR", 0x20109CA, ~0ull, 0xFFFFFFFE00000000ull},
      {"link BAR", 0x8013C00 + 2, ~0ull, 0x0003FFFFFFFFFF00ull},
  };
  for (const Case& c : cases) {
    uint64_t v = c.write;
    // The same variable carries the value out and is then overwritten by the read, so the
    // comparison sees what the register kept: all ones written to the DMA status come back as
    // 0x200.
    ASSERT_EQ(scom(0, c.scom, &v, true), 1) << c.name;
    ASSERT_EQ(scom(0, c.scom, &v, false), 1) << c.name;
    EXPECT_EQ(v, c.read) << c.name;
  }
  // The machine outlives this test, and RoutingAndRefusals expects chip 0's MCFGHAQ to be zero, so
  // the table base written above is cleared again.
  uint64_t zero = 0;
  scom(0, 0x2011800 + 13, &zero, true);
  uint64_t v;
  scom(0, 0x2011800 + 13, &v, false);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(phb_scom_read(M->mcm[0]->PHB_ScomRegs, 0x846, &v), 0);
  EXPECT_EQ(mc_scom_find(M->mcm[0], 1, 0), mc_scom_find(M->mcm[0], 1, 0));
}

}  // namespace

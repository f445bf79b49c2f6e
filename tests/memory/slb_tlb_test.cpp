// SLB tables and TLB creation, and the WIMG rule of accesses that cross
// into a page with other storage attributes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_env.h"
#include "memory/slb.h"
#include "memory/tlb.h"

namespace {

// Checks how SLB tables and TLBs are set up, then how accesses behave that straddle two pages with
// different storage attributes. The first two tests call the allocation and creation routines
// directly. The WimgChange fixture instead puts entries for two neighbouring pages into the
// thread's data ERAT, so the accesses translate without any page table, and data() prepares the
// descriptor that the read and write routines then use.
TEST(SlbTable, AllocateClearAndImages) {
  FakeThread T;
  fake_thread_init(&T);
  EXPECT_EQ(SLB_Alloc(&T, 0), nullptr);
  SLB* t = SLB_Alloc(&T, 4);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[3].T, &T);
  t[2]._V = 1;
  t[2].B = 1;
  t[2].vsid_unshifted = 0x123456000ull;
  t[2].Ks = t[2].N = 1;
  t[2].LP = 2;
  EXPECT_EQ(SLB_Build_SLBV(&t[2]), 0x4000000123456000ull | 0x800 | 0x200 | 0x20);
  t[2]._SLBV.value = 5;
  SLB_Clear_Table(t, 4);
  EXPECT_EQ(t[2]._V, 0);
  EXPECT_EQ(t[2]._SLBV.value, 0u);
  EXPECT_EQ(t[2].T, &T);
  free(t);
}

TEST(TlbCreate, GeometryAndNames) {
  world.reset();
  // The requested 64 entries in 2 ways are not used for this kind of TLB, which comes out with
  // 1024 entries in 4 ways; the nest kind below keeps its 8192. The name is built from the given
  // one and the type letter.
  TLB* core = TLB_Create(nullptr, nullptr, "0:0", 'u', TLB_Nivra, 64, 2, 1, 0);
  ASSERT_NE(core, nullptr);
  EXPECT_STREQ(core->name, "0:0_uTLB");
  EXPECT_EQ(core->entries, 1024);
  EXPECT_EQ(core->associativity, 4);
  EXPECT_EQ(core->log2_assoc, 2);
  EXPECT_EQ(core->tlbe[1023].index, 1023);
  TLB_Quit(core);
  TLB* nest = TLB_Create(nullptr, nullptr, "nestMMU", 'n', TLB_Nivra_NMMU, 8192, 16, 1, 0);
  ASSERT_NE(nest, nullptr);
  EXPECT_EQ(nest->entries, 8192);
  TLB_Quit(nest);
  EXPECT_EQ(TLB_Create(nullptr, nullptr, "x", 'n', TLB_Nivra_NMMU, 100, 4, 0, 0), nullptr);
  // The refused size logs one error; as the world was reset at the start, this also shows that the
  // two creations before it logged none.
  EXPECT_EQ(world.errors.size(), 1u);
  EXPECT_STREQ(TLB_REPL_POLICY_NAMES[1], "LRU");
}

// Two translated pages with different storage attributes, served by ERAT entries.
struct WimgChange : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  void SetUp() override {
    world.reset();
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
    ERAT_Init(nullptr, 0, &T.derat, 16, 2, 0);
    T.derat.ERAT_MSR_MASK = 0;
    T.regs[MREG_MSR] = MEM_MSR_SF | MEM_MSR_HV | MEM_MSR_DR;
    T.regs[MREG_SIM_CTRL1] |= 0x0010000000000000ull;
    map(0x7000000, 0x3000, WIMG_M);
    // Next to the first page in effective and real addresses, but guarded as well, so only the
    // attributes differ at the boundary.
    map(0x7001000, 0x4000, WIMG_M | WIMG_G);
  }
  void TearDown() override { ERAT_Destroy(&T.derat); }
  void map(uint64_t ea, uint64_t pa, uint32_t wimg) {
    AXD a = INITIAL_AXD;
    a.pa = pa;
    a.wimg = wimg;
    a.xsrc = XSRC_XLATE;
    PTE pte{0, 0x180};
    // Loads and stores get an entry each, because the test does both.
    for (MMUFunction f : {MMU_LOAD, MMU_STORE}) {
      a.func = f;
      ERAT_AddMapping(&T, &T.derat, &a, ea, 12, &pte, 0);
    }
  }
  void data(uint64_t ea, int len, MMUFunction f) {
    iop.data_axd = INITIAL_AXD;
    iop.data_axd.ea = iop.data_axd.start_ea = iop.data_axd.reported_ea = ea;
    iop.data_axd.length = (int16_t)len;
    iop.data_axd.func = f;
  }
};

TEST_F(WimgChange, AllowedUnlessTheOptionIsSet) {
  fake_poke(0x3FFE, 0xAA);
  fake_poke(0x3FFF, 0xBB);
  fake_poke(0x4000, 0xCC);
  fake_poke(0x4001, 0xDD);
  // Two bytes fall in each page: 0x3FFE and 0x3FFF, then 0x4000 and 0x4001.
  data(0x7000FFE, 4, MMU_LOAD);
  uint64_t v = 0;
  ASSERT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_SUCCESS);
  EXPECT_EQ(v, 0xAABBCCDDu);

  T.options[MPO_LOADS_STORES_CROSSING_4K_BOUNDING_SAME_WIMG_ONLY] = true;
  data(0x7000FFE, 4, MMU_LOAD);
  EXPECT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_EXCEPTION);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].subtype, 26u);

  T.interrupts.clear();
  iop.attached.clear();  // a new instruction
  data(0x7000FFE, 4, MMU_STORE);
  // A store goes in two steps. Translating the first page only reports the crossing; the
  // attributes are compared in EA_Write_Memory_Reg_Part2, which takes this status and raises the
  // interrupt.
  uint32_t st = PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &iop.data_axd);
  ASSERT_EQ(st, MMU_CROSSES_PAGE);
  EXPECT_EQ(EA_Write_Memory_Reg_Part2(&iop, 0x11223344, 1, st), MMU_EXCEPTION);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].subtype, 35u);
  EXPECT_EQ(T.interrupts[0].func, (uint32_t)MMU_STORE);
}

}  // namespace

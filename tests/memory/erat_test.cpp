// The ERAT model: lookup by granule, thread and kind, LRU replacement, the
// invalidation forms, and the front end's ERAT-hit road.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "fake_env.h"

namespace {

// Each test works on a small data ERAT, e, of 4 rows and 2 ways, with T as the thread whose MSR,
// tick and id the model reads. Tests that go through the thread-wide calls or the front end must
// also set up T.derat or T.ierat, since those paths find their ERATs through the thread and do not
// see e.
struct Erat : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  ERAT_Struct e{};
  void SetUp() override {
    world.reset();
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
    ERAT_Init(nullptr, 0, &e, 4, 2, 0);
    // With no MSR bits in the tag, entries match whatever state the thread is in.
    // MsrTagSeparatesStates puts a bit back to test the tag itself.
    e.ERAT_MSR_MASK = 0;
  }
  // Most tests leave T.derat and T.ierat as fake_thread_init made them, so ERAT_Destroy has to
  // accept an ERAT that was never initialised.
  void TearDown() override {
    ERAT_Destroy(&e);
    ERAT_Destroy(&T.derat);
    ERAT_Destroy(&T.ierat);
  }
  // Enters one translation for T. The addresses need not be page aligned: 0x5123 to 0x9123 with
  // shift 12 is stored as 0x5000 to 0x9000.
  void add(uint64_t ea, uint64_t pa, MMUFunction func, int shift = 12, uint32_t wimg = 0) {
    AXD a = INITIAL_AXD;
    a.ea = ea;
    a.pa = pa;
    a.func = func;
    a.wimg = wimg;
    a.xsrc = XSRC_XLATE;
    PTE pte{0, 0x180};  // R and C set
    ERAT_AddMapping(&T, &e, &a, ea, shift, &pte, 0);
  }
};

TEST_F(Erat, NamesAndGeometry) {
  EXPECT_STREQ(e.name, "0:0_dERAT.0");
  // 4 rows give 2 hash bits and 2 ways give a column shift of 1, so way w of row r is at
  // ERAT_Table[r * 2 + w].
  EXPECT_EQ(e.hashbits, 2);
  EXPECT_EQ(e.colshift, 1);
  ERAT_Struct bad{};
  ERAT_Init(nullptr, 0, &bad, 0, 2, 1);
  ASSERT_EQ(world.errors.size(), 1u);
  EXPECT_EQ(world.errors[0], "bad ERAT size: rows = 0, cols = 2");
}

TEST_F(Erat, HitsByPageThreadAndKind) {
  add(0x5123, 0x9123, MMU_LOAD);
  // 0x5FFF is the last byte of the page entered through 0x5123, so any offset in the page has to
  // hit.
  ERAT_Entry* x = ERAT_FindMapping(&T, &e, 0x5FFF, MMU_LOAD);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->axd.ea, 0x5000u);
  EXPECT_EQ(x->axd.pa, 0x9000u);
  // A store misses a load entry, then overwrites the same way.
  EXPECT_EQ(ERAT_FindMapping(&T, &e, 0x5000, MMU_STORE), nullptr);
  // The count staying at 1 shows that the store reused the load's way. A second way for the same
  // page would leave a duplicate behind after an invalidation that removes one match.
  add(0x5000, 0x9000, MMU_STORE);
  int r = ERAT_Row(&e, 0x5000, 12);
  EXPECT_EQ(e.count[r], 1);
  EXPECT_NE(ERAT_FindMapping(&T, &e, 0x5000, MMU_STORE), nullptr);
  // Another thread of the core keeps its own entry.
  FakeThread U;
  fake_thread_init(&U);
  // The id within the core is what tells the two threads apart; both use the same table and the
  // same row.
  U.id_in_core = 1;
  EXPECT_EQ(ERAT_FindMapping(&U, &e, 0x5000, MMU_LOAD), nullptr);
  AXD a = INITIAL_AXD;
  a.pa = 0xA000;
  ERAT_AddMapping(&U, &e, &a, 0x5000, 12, nullptr, 0);
  EXPECT_EQ(e.count[r], 2);
  EXPECT_EQ(ERAT_FindMapping(&U, &e, 0x5000, MMU_LOAD)->axd.pa, 0xA000u);
  // Invalidation by address removes the first matching way only.
  ERAT_InvalidateMatch(&T, &e, 0x5000, ERAT_TLBIE, "test");
  // T's entry went in first and so is the match that goes. U's entry for the same address has to
  // survive.
  EXPECT_EQ(e.count[r], 1);
  EXPECT_EQ(ERAT_FindMapping(&T, &e, 0x5000, MMU_LOAD), nullptr);
  EXPECT_NE(ERAT_FindMapping(&U, &e, 0x5000, MMU_LOAD), nullptr);
}

TEST_F(Erat, MsrTagSeparatesStates) {
  e.ERAT_MSR_MASK = MEM_MSR_PR;
  add(0x5000, 0x9000, MMU_LOAD);
  EXPECT_NE(ERAT_FindMapping(&T, &e, 0x5000, MMU_LOAD), nullptr);
  // The entry was tagged while PR was clear, so the same address misses once PR is set.
  T.regs[MREG_MSR] |= MEM_MSR_PR;
  EXPECT_EQ(ERAT_FindMapping(&T, &e, 0x5000, MMU_LOAD), nullptr);
}

TEST_F(Erat, FullRowEvictsLeastRecentlyUsed) {
  // Pages 0x0, 0x4000 and 0x8000 share row 0 of a 4-row ERAT.
  T.tick = 10;
  add(0x0000, 0x10000, MMU_LOAD);
  // The second page gets the earlier time on purpose: way 1 is then the victim because 5 is less
  // than 10, though it was filled last.
  T.tick = 5;
  add(0x4000, 0x14000, MMU_LOAD);
  EXPECT_EQ(ERAT_LRU_Way(&e, 0), 1);
  T.tick = 20;
  add(0x8000, 0x18000, MMU_LOAD);
  EXPECT_EQ(ERAT_FindMapping(&T, &e, 0x4000, MMU_LOAD), nullptr);
  EXPECT_NE(ERAT_FindMapping(&T, &e, 0x0000, MMU_LOAD), nullptr);
  EXPECT_NE(ERAT_FindMapping(&T, &e, 0x8000, MMU_LOAD), nullptr);
  // Equal times: the lowest way.
  e.ERAT_Table[0].lastaccess = e.ERAT_Table[1].lastaccess = 7;
  EXPECT_EQ(ERAT_LRU_Way(&e, 0), 0);
}

TEST_F(Erat, LargeGranule) {
  ERAT_Destroy(&e);
  ERAT_Init(nullptr, 0, &e, 4, 2, 0);
  // Set by hand because the fake configuration reports no large page size. Pages below 24 bits
  // then go in as 4 KB granules, and those of 24 bits as one 16 MB granule.
  e.large_page_bits = 24;
  add(0x1230000, 0x5230000, MMU_LOAD, 16);  // 64 KB page: base granule
  add(0x3000000, 0x7000000, MMU_LOAD, 24);  // 16 MB page: large granule
  ERAT_Entry* x = ERAT_FindMapping(&T, &e, 0x1230010, MMU_LOAD);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->page_size_bits, 12);
  // Of the 64 KB page just the 4 KB granule around 0x1230000 was entered, so the next granule
  // misses.
  EXPECT_EQ(ERAT_FindMapping(&T, &e, 0x1231000, MMU_LOAD), nullptr);
  // 0x3ABCDEF with its low 24 bits cleared is 0x3000000, the base of the large entry.
  x = ERAT_FindMapping(&T, &e, 0x3ABCDEF, MMU_LOAD);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->page_size_bits, 24);
}

TEST_F(Erat, InvalidateSetAllAndSome) {
  ERAT_Init(nullptr, 0, &T.derat, 4, 2, 0);
  ERAT_Init(nullptr, 0, &T.ierat, 4, 2, 1);
  T.derat.ERAT_MSR_MASK = T.ierat.ERAT_MSR_MASK = 0;
  AXD a = INITIAL_AXD;
  ERAT_AddMapping(&T, &T.derat, &a, 0x1000, 12, nullptr, 0);
  ERAT_AddMapping(&T, &T.derat, &a, 0x2000, 12, nullptr, 0);
  a.func = MMU_IFETCH;
  ERAT_AddMapping(&T, &T.ierat, &a, 0x1000, 12, nullptr, 0);
  // One call reaches both ERATs of the thread: page 0x1000 leaves each of them, while 0x2000, in
  // another row, stays.
  ERAT_InvalidateSome(&T, ERAT_SLBIE, "slbie", 0x1000, 12);
  EXPECT_EQ(ERAT_FindMapping(&T, &T.ierat, 0x1000, MMU_IFETCH), nullptr);
  EXPECT_EQ(ERAT_FindMapping(&T, &T.derat, 0x1000, MMU_LOAD), nullptr);
  EXPECT_NE(ERAT_FindMapping(&T, &T.derat, 0x2000, MMU_LOAD), nullptr);
  ERAT_InvalidateSet(&T, &T.derat, 0x2000, ERAT_TLBIE, "set");
  EXPECT_EQ(ERAT_FindMapping(&T, &T.derat, 0x2000, MMU_LOAD), nullptr);
  ERAT_AddMapping(&T, &T.derat, &a, 0x3000, 12, nullptr, 0);
  ERAT_InvalidateAll(&T, ERAT_MTSR, "mtsr");
  for (int r = 0; r < 4; r++) EXPECT_EQ(T.derat.count[r], 0);
}

TEST_F(Erat, TriggerTexts) {
  // The descriptor is zeroed, so whatever the test does not set stays off. The text of each
  // operation reaches world.out through mem_erat_trigger.
  e.trig = static_cast<ERAT_Trigger_Desc*>(calloc(1, sizeof(ERAT_Trigger_Desc)));
  e.trig->tcl_proc = strdup("watch");
  e.trig->enable = 1;
  add(0x5000, 0x9000, MMU_LOAD);
  ERAT_FindMapping(&T, &e, 0x5000, MMU_LOAD);
  ERAT_FindMapping(&T, &e, 0x6000, MMU_STORE);
  ERAT_InvalidateMatch(&T, &e, 0x5000, ERAT_SLBIA, "x");
  EXPECT_NE(
      world.out.find(
          "op add func LOAD ea 0x0000000000005000 pa 0x0000000000009000 index 0 row 1 count 1"),
      std::string::npos);
  EXPECT_NE(
      world.out.find(
          "op find func LOAD ea 0x0000000000005000 result success row 1 pa 0x0000000000009000"),
      std::string::npos);
  EXPECT_NE(world.out.find("op find func STORE ea 0x0000000000006000 result fail"),
            std::string::npos);
  EXPECT_NE(world.out.find("op invalidate reason SLBIA where {x} rb 0x0000000000005000 page_bits "
                           "12 row 1 matches 1"),
            std::string::npos);
}

TEST_F(Erat, FrontEndUsesErat) {
  ERAT_Init(nullptr, 0, &T.derat, 4, 2, 0);
  T.derat.ERAT_MSR_MASK = 0;
  T.regs[MREG_MSR] = MEM_MSR_SF | MEM_MSR_HV | MEM_MSR_DR;
  // This bit is clear in the value fake_thread_init loads, so it is added here and the other bits
  // are kept.
  T.regs[MREG_SIM_CTRL1] |= 0x0010000000000000ull;
  AXD a = INITIAL_AXD;
  a.wimg = WIMG_M;
  a.xsrc = XSRC_XLATE;
  a.func = MMU_LOAD;
  PTE pte{0, 0x100};  // R set, C clear
  ERAT_AddMapping(&T, &T.derat, &a, 0x7000000, 12, &pte, 0);
  // The real address is patched in the first way of the row, two entries per row, so that a result
  // of 0x3010 can come from this entry alone: 0x3000 plus the offset 0x010.
  T.derat.ERAT_Table[ERAT_Row(&T.derat, 0x7000000, 12) * 2].axd.pa = 0x3000;

  iop.data_axd = INITIAL_AXD;
  iop.data_axd.ea = iop.data_axd.start_ea = 0x7000010;
  iop.data_axd.length = 4;
  iop.data_axd.func = MMU_LOAD;
  // A time that no earlier step used, so that lastaccess shows the hit refreshed the LRU state.
  T.tick = 999;
  ASSERT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &iop.data_axd), MMU_SUCCESS);
  EXPECT_EQ(iop.data_axd.pa, 0x3010u);
  EXPECT_EQ(T.derat.ERAT_Table[ERAT_Row(&T.derat, 0x7000000, 12) * 2].lastaccess, 999u);

  // Crossing the end of the entry's page.
  iop.data_axd.ea = 0x7000FFE;
  // Four bytes from 0x7000FFE end at 0x7001001, past the entry's last byte 0x7000FFF, so the hit
  // may not be used for the whole access.
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &iop.data_axd), MMU_CROSSES_PAGE);
}

}  // namespace

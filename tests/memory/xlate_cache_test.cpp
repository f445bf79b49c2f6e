// The translation cache in front of the translation road: it serves a
// translation the road filled, a hit leaves the descriptor as the road would
// (check mode runs the road on every hit and compares), and a changed
// register, an ERAT change, a memory-map change and a write to a table page
// each make the road run again.
#include <gtest/gtest.h>

#include <vector>

#include "fake_env.h"
#include "memory/xlate_cache.h"

namespace {

struct XlateCache : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  void SetUp() override {
    world.reset();
    world.translation_cache = true;
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
    T.regs[MREG_HRMOR] = 0x40000;
    Xlate_Cache_Set_Checking(true);
    ASSERT_TRUE(Xlate_Cache_Open(&T));
    Xlate_Cache_Reset_Statistics();
  }
  void TearDown() override {
    Xlate_Cache_Set_Checking(false);
    Xlate_Cache_Delete(&T);
    world.translation_cache = false;
  }
  // A plain 8-byte load at ea, translated: its physical address.
  uint64_t load_pa(uint64_t ea) {
    iop.data_axd = INITIAL_AXD;
    AXD& a = iop.data_axd;
    a.ea = a.reported_ea = a.start_ea = ea;
    a.length = 8;
    a.func = MMU_LOAD;
    a.iop = &iop;
    EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
    return a.pa;
  }
  // The thread's next run: the cache is closed and opened again.
  void next_run() {
    Xlate_Cache_Close(&T);
    ASSERT_TRUE(Xlate_Cache_Open(&T));
  }
  Xlate_Cache_Stats stats() { return Xlate_Cache_Statistics(); }
};

TEST_F(XlateCache, ServesWhatTheRoadFilledAsTheRoadWould) {
  EXPECT_EQ(load_pa(0x1238), 0x41238u);
  EXPECT_EQ(load_pa(0x1FF0), 0x41FF0u);  // the same page: a hit
  EXPECT_EQ(load_pa(0x2000), 0x42000u);  // the next page: a fill
  EXPECT_EQ(stats().fills[XLATE_LOAD], 2u);
  EXPECT_EQ(stats().hits[XLATE_LOAD], 1u);
  EXPECT_EQ(stats().check_failures, 0u);
}

TEST_F(XlateCache, InvalidationEventsMakeTheRoadRunAgain) {
  struct Case {
    const char* what;
    void (*change)(XlateCache& f);
    uint64_t pa;  // of EA 0x1238 afterwards
  };
  const Case cases[] = {
      {"HRMOR changed between runs", [](XlateCache& f) { f.T.regs[MREG_HRMOR] = 0x80000; },
       0x81238},
      {"MSR changed between runs (32-bit mode)",
       [](XlateCache& f) { f.T.regs[MREG_MSR] &= ~MEM_MSR_SF; }, 0x41238},
      {"memory map changed",
       [](XlateCache& f) {
         Xlate_Cache_Invalidate_Machine(mem_thread_machine(&f.T), XLATE_EVENT_MEMORY_MAP);
       },
       0x41238},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(load_pa(0x1238), 0x41238u);
    c.change(*this);
    next_run();
    EXPECT_EQ(load_pa(0x1238), c.pa);
    EXPECT_EQ(stats().fills[XLATE_LOAD], 2u) << "the second translation took the road";
    EXPECT_EQ(stats().hits[XLATE_LOAD], 0u);
    EXPECT_EQ(stats().check_failures, 0u);
  }
}

TEST_F(XlateCache, UnchangedRegistersKeepTheEntriesAcrossRuns) {
  load_pa(0x1238);
  next_run();
  load_pa(0x1238);
  EXPECT_EQ(stats().hits[XLATE_LOAD], 1u);
  EXPECT_EQ(stats().invalidations[XLATE_EVENT_CONTEXT], 0u);
}

TEST_F(XlateCache, ClosedCacheNeitherServesNorFills) {
  Xlate_Cache_Close(&T);
  load_pa(0x1238);
  load_pa(0x1238);
  EXPECT_EQ(stats().fills[XLATE_LOAD] + stats().hits[XLATE_LOAD], 0u);
}

TEST_F(XlateCache, InstructionsWithRulesOfTheirOwnTakeTheRoad) {
  fake_set_type(&iop, {MIT_LARX_STCX});
  load_pa(0x1238);
  load_pa(0x1238);
  EXPECT_EQ(stats().fills[XLATE_LOAD] + stats().hits[XLATE_LOAD], 0u);
}

TEST_F(XlateCache, ALoadEntryDoesNotServeAStore) {
  load_pa(0x1238);
  iop.data_axd = INITIAL_AXD;
  AXD& a = iop.data_axd;
  a.ea = 0x1238;
  a.length = 8;
  a.func = MMU_STORE;
  a.iop = &iop;
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(stats().hits[XLATE_STORE], 0u);
  EXPECT_EQ(stats().fills[XLATE_STORE], 1u);
}

// The fetch descriptor after a fetch through the open cache holds what the
// road gives for the address, whichever page was fetched before: another
// page of the same mapping (whose result the descriptor keeps as it is), or
// a page the road fetched without the cache keeping it.
TEST_F(XlateCache, AFetchLeavesTheDescriptorAsTheRoadWould) {
  Xlate_Cache_Set_Checking(false);
  world.devices.push_back({0x47000, 0x48000});
  // The road's fetch descriptor for ea, with the cache closed or open.
  auto road = [&](uint64_t ea) {
    iop.addr_axd = INITIAL_AXD;
    AXD& a = iop.addr_axd;
    a.ea = ea;
    a.length = 4;
    a.func = MMU_IFETCH;
    a.iop = &iop;
    EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS) << ea;
    return a;
  };
  auto served = [&](uint64_t ea) {
    uint32_t word;
    EXPECT_NE(Xlate_Cache_Fetch(T.xlate_cache, &iop, &iop.addr_axd, ea, this, &word), nullptr)
        << ea;
    return iop.addr_axd;
  };
  road(0x1000);  // fills the entries of two pages
  road(0x2000);
  struct Case {
    const char* what;
    uint64_t before;  // fetched through the road first
    uint64_t ea;      // then through the cache
  } cases[] = {{"a page of the same mapping", 0x2004, 0x1238},
               {"a page the cache does not keep", 0x7004, 0x1238},
               {"the same page after another", 0x1004, 0x2010}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Xlate_Cache_Close(&T);
    AXD want = road(c.ea);
    ASSERT_TRUE(Xlate_Cache_Open(&T));
    road(c.before);
    AXD got = served(c.ea);
    EXPECT_EQ(got.pa, want.pa);
    EXPECT_EQ(got.actual_ea, want.actual_ea);
    for (size_t i = XLATE_RESULT_FIRST; i < XLATE_RESULT_FIRST + XLATE_RESULT_SIZE; i++)
      EXPECT_EQ(((uint8_t*)&got)[i], ((uint8_t*)&want)[i]) << "byte " << i;
  }
}

// A copy out of guest memory reads the pages the open cache serves at once:
// the same bytes as through the road a byte at a time, across page ends,
// and a range that runs past RAM is refused either way.
TEST_F(XlateCache, CopiesFromMemoryReadWhatTheRoadReads) {
  for (uint64_t pa = 0x40FF0; pa < 0x43010; pa++) fake_poke(pa, (uint8_t)(pa * 5 + 3));
  struct Case {
    uint64_t ea;
    unsigned length;
  } cases[] = {{0x1000, 1}, {0x1FFF, 2}, {0x0FF0, 0x2020}, {0x1238, 0x1000}, {0x2FFF, 0x11}};
  for (const Case& c : cases) {
    std::vector<uint8_t> served(c.length), road(c.length);
    ASSERT_EQ(EA_copy_buffer_from_memory(&iop, c.ea, served.data(), c.length), 1u) << c.ea;
    Xlate_Cache_Close(&T);
    ASSERT_EQ(EA_copy_buffer_from_memory(&iop, c.ea, road.data(), c.length), 1u) << c.ea;
    next_run();
    EXPECT_EQ(served, road) << c.ea;
    EXPECT_EQ(served[0], (uint8_t)((c.ea + 0x40000) * 5 + 3)) << c.ea;
  }
  std::vector<uint8_t> past(0x20);
  EXPECT_EQ(EA_copy_buffer_from_memory(&iop, 0xFFFF0, past.data(), 0x20), 0u);
  EXPECT_EQ(stats().check_failures, 0u);
}

}  // namespace

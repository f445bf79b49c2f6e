// EMAT choice, filling from the front end and the coherence operations.
#include <gtest/gtest.h>

#include "fake_env.h"

namespace {

constexpr uint64_t HV = MEM_MSR_HV, S = MEM_MSR_S, PR = MEM_MSR_PR, IR = MEM_MSR_IR,
                   DR = MEM_MSR_DR;

struct Emat : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  void SetUp() override {
    world.reset();
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
  }
  void TearDown() override {
    EMAT_ZAP("test");
    for (auto& e : T.emats) emat_free(e), e = nullptr;
    ipt_free(T.ipt);
    segtab_free(T.segtab);
  }
  MMUStatus translate(uint64_t ea, MMUFunction func, uint32_t flags = 0) {
    AXD& a = iop.data_axd;
    a = INITIAL_AXD;
    a.ea = a.start_ea = ea;
    a.length = 4;
    a.func = func;
    return PPC_MMU_AddressTranslate(flags, &iop, &a);
  }
};

TEST_F(Emat, IndexByState) {
  struct {
    uint64_t msr;
    uint64_t smfctrl, lpcr;
    int fetch;
    int want;
  } cases[] = {
      {HV | IR | DR, 0, 0, 0, 6},
      {HV | S | IR | DR, 1, 0, 0, 8},
      {HV | S | IR | DR, 0, 0, 0, 6},
      {HV, 0, 0, 1, 7},
      {HV | S, 2, 0, 1, 9},
      {IR, 0, 0, 1, 3},
      {0, 0, 0, 1, 4},
      {0, 0, 0x8000000000000000ull, 1, 5},
      {PR | IR | DR, 0, 0, 0, 1},
      {HV | PR | DR, 0, 0, 0, 0},
      {HV | PR, 0, 0, 0, 2},
      {PR, 0, 0, 1, 2},
      {DR, 0, 0, 1, 4},
  };
  for (auto& c : cases) {
    T.regs[MREG_SMFCTRL] = c.smfctrl;
    T.regs[MREG_LPCR] = c.lpcr;
    EXPECT_EQ(get_emat_index(&T, c.msr, c.fetch), c.want) << std::hex << c.msr;
  }
  T.options[MPO_NIVRA_VIRTUAL_REAL_MODE] = true;
  T.regs[MREG_LPCR] = 0;
  EXPECT_EQ(get_emat_index(&T, 0, 0), 5);
}

TEST_F(Emat, RadixQuadrants) {
  emat_s* e6 = GET_CURRENT_EMAT(&T, HV | DR, 0);
  ASSERT_EQ(e6->number, 6u);
  EXPECT_EQ(GET_CURRENT_EMAT_RADIX(&T, e6, 0x4000000000000000ull, 0)->number, 1u);
  EXPECT_EQ(GET_CURRENT_EMAT_RADIX(&T, e6, 0x8000000000000000ull, 0)->number, 3u);
  EXPECT_EQ(GET_CURRENT_EMAT_RADIX(&T, e6, 0x0000000000001000ull, 0)->number, 0u);
  EXPECT_EQ(GET_CURRENT_EMAT_RADIX(&T, e6, 0xC000000000000000ull, 0)->number, 6u);
  emat_s* e1 = T.emats[1];
  EXPECT_EQ(GET_CURRENT_EMAT_RADIX(&T, e1, 0xC000000000000000ull, 1)->number, 3u);
  EXPECT_EQ(GET_CURRENT_EMAT_RADIX(&T, T.emats[3], 0x1000, 1)->number, 1u);
}

TEST_F(Emat, NamesAndNumbers) {
  const char* names[EMAT_COUNT] = {"user_xlate",  "user_xlate", "user_real",   "super_xlate",
                                   "super_real",  "super_real", "hyper_xlate", "hyper_real",
                                   "ultra_xlate", "ultra_real", "ultra_real"};
  const int nums[EMAT_COUNT] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (uint32_t i = 0; i < EMAT_COUNT; i++) {
    emat_s* e = emat_new(i, nullptr);
    EXPECT_STREQ(emat_name(e), names[i]);
    EXPECT_EQ(emat_num(e), nums[i]);
    emat_free(e);
  }
  EXPECT_STREQ(EMAT_XLATE_NAME(3), "EA0");
  EXPECT_STREQ(EMAT_XLATE_NAME(11), "?");
  uint64_t mask = 1, orv = 1;
  EMAT_COMPUTE_MASKS(&T, 5, &mask, &orv);
  EXPECT_EQ(world.errors.back(), "unknown xmode, RMOR(5)");
  EXPECT_EQ(mask, 1u);
}

TEST_F(Emat, FrontEndFillsOnRequest) {
  T.regs[MREG_HRMOR] = 0x40000;
  // Nothing needed: nothing entered.
  ASSERT_EQ(translate(0x1010, MMU_LOAD), MMU_SUCCESS);
  EXPECT_EQ(T.emats[7], nullptr);

  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1010, MMU_LOAD, ADRX_NOSIDE), MMU_SUCCESS);
  EXPECT_EQ(T.emat_needs, EMAT_NEEDS_LOAD);  // no side effects, no fill
  ASSERT_EQ(translate(0x1010, MMU_LOAD), MMU_SUCCESS);
  EXPECT_EQ(T.emat_needs, EMAT_NEEDS_NOTHING);
  emat_s* e = T.emats[7];
  ASSERT_NE(e, nullptr);
  // Real-mode translations are keyed by the real address.
  emat_page_entry* pe = emat_lookup_page(e, 0x41000);
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(EMAT_GET_BIAS() + pe->load_ma, world.page(0x41000));
  EXPECT_EQ(pe->store_frame, 0u);
  EXPECT_EQ(pe->fetch_frame, 0u);
  EXPECT_NE(pe->frame, 0u);

  // A data access does not serve a fetch need, and a cache flush only clears it.
  T.emat_needs = EMAT_NEEDS_FETCH;
  ASSERT_EQ(translate(0x2000, MMU_STORE), MMU_SUCCESS);
  EXPECT_EQ(T.emat_needs, EMAT_NEEDS_FETCH);
  T.emat_needs = EMAT_NEEDS_STORE;
  ASSERT_EQ(translate(0x13000, MMU_CACHE_FLUSH), MMU_SUCCESS);
  EXPECT_EQ(T.emat_needs, EMAT_NEEDS_NOTHING);
  EXPECT_EQ(emat_lookup_page(e, 0x53000)->load_ma, 0u);

  // A store adds its slot to the page entry.
  T.emat_needs = EMAT_NEEDS_STORE;
  ASSERT_EQ(translate(0x1020, MMU_STORE), MMU_SUCCESS);
  EXPECT_NE(emat_lookup_page(e, 0x41000)->store_frame, 0u);

  // Device pages are not entered.
  T.emat_needs = EMAT_NEEDS_LOAD;
  T.regs[MREG_HRMOR] = 0;
  ASSERT_EQ(translate(0xF0000000ull, MMU_LOAD), MMU_SUCCESS);
  EXPECT_EQ(emat_lookup_page(e, 0xF0000000ull), nullptr);
}

// A real-mode load or store of plain RAM enters the other pages of its
// 64 KiB block too, with the slots the same access to each would enter.
// Pages that are not plain RAM, pages outside the block, slots already
// there, and accesses that are not plain real-mode loads and stores outside
// a transaction keep to their own page.
TEST_F(Emat, RealModeAccessesFillTheRestOfTheirBlock) {
  enum Slots { NONE, LOAD, STORE };
  struct Case {
    const char* what;
    uint64_t msr;  // added to SF and HV
    std::initializer_list<mem_it> type;
    MMUFunction func;
    Slots filled;
  } cases[] = {
      {"load", 0, {}, MMU_LOAD, LOAD},
      {"store", 0, {}, MMU_STORE, STORE},
      {"fetch", 0, {}, MMU_IFETCH, NONE},
      {"cache touch", 0, {}, MMU_CACHE_TOUCH, NONE},
      {"store-conditional", 0, {MIT_LARX_STCX}, MMU_STORE, NONE},
      {"string load", 0, {MIT_LOAD_STORE_STRING}, MMU_LOAD, NONE},
      {"transactional store", MEM_MSR_TS_T, {}, MMU_STORE, NONE},
  };
  auto slots = [](emat_page_entry* pe) {
    if (!pe || !pe->frame) return NONE;
    return pe->store_frame ? STORE : pe->load_ma ? LOAD : NONE;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EMAT_ZAP("next case");
    // The block 0x40000-0x4FFFF: RAM, then a device backed by host
    // memory, then nothing; the next block is RAM again.
    world.ram = {{0, 0x4C000}, {0x50000, 0x100000}};
    world.backed = {{0x4C000, 0x4D000}};
    T.regs[MREG_HRMOR] = 0x40000;
    T.regs[MREG_MSR] = MEM_MSR_SF | MEM_MSR_HV | c.msr;
    fake_set_type(&iop, c.type);
    T.emat_needs = c.func == MMU_IFETCH  ? EMAT_NEEDS_FETCH
                   : c.func == MMU_STORE ? EMAT_NEEDS_STORE
                                         : EMAT_NEEDS_LOAD;
    ASSERT_EQ(translate(0x5010, c.func), MMU_SUCCESS);
    emat_s* e = T.emats[get_emat_index(&T, T.regs[MREG_MSR], c.func == MMU_IFETCH)];
    ASSERT_NE(e, nullptr);
    for (uint64_t pa = 0x40000; pa < 0x4C000; pa += 0x1000) {
      if (pa != 0x45000) {
        EXPECT_EQ(slots(emat_lookup_page(e, pa)), c.filled) << std::hex << pa;
      }
    }
    for (uint64_t pa : {0x4C000ull, 0x4D000ull, 0x4F000ull, 0x3F000ull, 0x50000ull})
      EXPECT_EQ(slots(emat_lookup_page(e, pa)), NONE) << std::hex << pa;
  }
  fake_set_type(&iop, {});
  T.regs[MREG_MSR] = MEM_MSR_SF | MEM_MSR_HV;

  // A load's fill keeps the store slots already there.
  EMAT_ZAP("slots kept");
  T.emat_needs = EMAT_NEEDS_STORE;
  ASSERT_EQ(translate(0x1000, MMU_STORE), MMU_SUCCESS);
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x2000, MMU_LOAD), MMU_SUCCESS);
  EXPECT_EQ(slots(emat_lookup_page(T.emats[7], 0x41000)), STORE);
  EXPECT_EQ(slots(emat_lookup_page(T.emats[7], 0x43000)), STORE);
}

TEST_F(Emat, InvalidateAndZap) {
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1000, MMU_LOAD), MMU_SUCCESS);
  emat_s* e = T.emats[7];
  ASSERT_NE(emat_lookup_page(e, 0x1000), nullptr);
  EMAT_INVALIDATE_EA(&T, 0x20000000, "slbie");  // same 1 TB range
  EXPECT_EQ(emat_lookup_page(e, 0x1000), nullptr);
  EXPECT_EQ(e->segments, nullptr);
  ASSERT_NE(e->free_entries, nullptr);

  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1000, MMU_LOAD), MMU_SUCCESS);
  ASSERT_NE(emat_lookup_page(e, 0x1000), nullptr);
  EMAT_ZAP("test");
  EXPECT_EQ(e->table, nullptr);
  EXPECT_EQ(emat_lookup_page(e, 0x1000), nullptr);
  // Handed out again, it gets an empty table.
  EXPECT_EQ(GET_CURRENT_EMAT(&T, HV, 0), e);
  EXPECT_NE(e->table, nullptr);
}

TEST_F(Emat, ConflictingFrameClearsThePageEntry) {
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1000, MMU_LOAD), MMU_SUCCESS);
  emat_s* e = T.emats[7];
  emat_page_entry* pe = emat_lookup_page(e, 0x1000);
  segment_s* seg =
      reinterpret_cast<segment_s*>(EMAT_GET_BIAS() + emat_lookup_segs(e, 0x1000, 0)[0]);
  frame_s other{};
  AXD a = INITIAL_AXD;
  a.func = MMU_LOAD;
  segment_set_frame(seg, &other, 0x1000, &a, 1, 0);
  EXPECT_EQ(pe->frame, 0u);
  EXPECT_EQ(pe->load_ma, 0u);
  EXPECT_EQ(world.warnings.size(), 4u);
}

TEST_F(Emat, TlbieClearsPageEntriesOfTheSegment) {
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1000, MMU_LOAD), MMU_SUCCESS);
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x5000, MMU_LOAD), MMU_SUCCESS);
  emat_s* e = T.emats[7];
  // Real-mode segments are keyed by the real address's 256 MB number (0 here).
  segtab_tlbie(T.segtab, &T, 0x1000, 20, 12, 0);
  EXPECT_EQ(emat_lookup_page(e, 0x1000)->load_ma, 0u);
  EXPECT_NE(emat_lookup_page(e, 0x5000)->load_ma, 0u);
  // A 64 KB page clears the sixteen entries that hold it.
  segtab_tlbie(T.segtab, &T, 0x4000, 20, 16, 0);
  EXPECT_EQ(emat_lookup_page(e, 0x5000)->load_ma, 0u);
  // IS != 0 empties every EMAT of the machine.
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1000, MMU_LOAD), MMU_SUCCESS);
  segtab_tlbie(T.segtab, &T, 0, 20, 12, 3);
  EXPECT_EQ(emat_lookup_page(e, 0x1000), nullptr);
}

TEST_F(Emat, XlimitIsRaisedToEightPerThread) {
  T.turbo_xlimit = 1;
  T.emat_needs = EMAT_NEEDS_LOAD;
  ASSERT_EQ(translate(0x1000, MMU_LOAD), MMU_SUCCESS);
  EXPECT_EQ(T.turbo_xlimit, 8u);
}

}  // namespace

// The cache store's geometry and replacement, the cache-contained checker's
// slots and the simple cache's counters.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "memory/cache_store.h"

namespace {

struct StoreDeleter {
  void operator()(cs_CacheStore_s* cs) const { cs_CacheStore_FREE(cs); }
};
using Store = std::unique_ptr<cs_CacheStore_s, StoreDeleter>;

// 64 lines of 128 bytes, 16 ways, one slice: 4 sets; lines 512 bytes apart
// share a set.
Store make_store(int mode, int physical = 1) {
  return Store(cs_CacheStore_init("t", 1, 13, 7, 4, physical, mode));
}

void fill(cs_CacheStore_s* cs, uint64_t pa, uint32_t state) {
  int i = cs_SelectNewLine(cs, pa, pa, nullptr);
  ASSERT_NE(-1, i);
  std::vector<uint8_t> data(128, (uint8_t)(pa >> 9));
  cs_LoadLine(cs, i, pa, pa, data.data(), state);
}

TEST(CacheStore, Geometry) {
  Store cs = make_store(1);
  ASSERT_TRUE(cs);
  EXPECT_EQ(64, cs_GetLineCount(cs.get()));
  EXPECT_EQ(4, cs_GetCongruenceSetCount(cs.get()));
  EXPECT_EQ(128, cs_GetLineSize(cs.get()));
  EXPECT_EQ(1, cs_GetAliasCount(cs.get()));
  EXPECT_EQ(0x1200u, cs_MaskToMemoryBlockAddr(cs.get(), 0x127F));
  // A line that does not fit the size, and more ways than lines.
  EXPECT_EQ(nullptr, cs_CacheStore_init("bad", 1, 7, 7, 0, 1, 0));
  EXPECT_EQ(nullptr, cs_CacheStore_init("bad", 1, 9, 7, 3, 1, 0));
}

TEST(CacheStore, VictimOfAFullSetByMode) {
  // Seventeen lines of one set: LRU and FIFO pick the oldest, unless LRU saw
  // the first line again; the tree follows its bits.
  struct Case {
    int mode;
    bool reread_first;
    uint64_t victim;
  };
  const Case cases[] = {{0, false, 0}, {0, true, 512}, {1, true, 0}, {2, false, 0}};
  for (const Case& c : cases) {
    Store cs = make_store(c.mode);
    for (int i = 0; i < 16; i++)
      fill(cs.get(), (uint64_t)i * 512, i == 3 ? cs_State_M : cs_State_S);
    if (c.reread_first) {
      uint8_t b[8];
      cs_ReadPartial(cs.get(), cs_LookupAddr(cs.get(), 0, 0, nullptr), 0, 0, b, 8);
    }
    uint32_t victim_state = 99;
    int i = cs_SelectNewLine(cs.get(), 16 * 512, 16 * 512, &victim_state);
    ASSERT_NE(-1, i) << c.mode;
    uint64_t tag = 0;
    cs_GetLineInfo(cs.get(), i, &tag);
    EXPECT_EQ(c.victim, tag) << "mode " << c.mode;
    EXPECT_EQ((uint32_t)cs_State_S, victim_state) << c.mode;
  }
}

TEST(CacheStore, PartialAccessesAreBigEndianAndAbandonFreesTheWay) {
  Store cs = make_store(1);
  fill(cs.get(), 0x400, cs_State_S);
  int i = cs_LookupAddr(cs.get(), 0x400, 0x400, nullptr);
  cs_WritePartialReg(cs.get(), i, 0x404, 0x404, 0x11223344, 4);
  uint8_t b[4];
  cs_ReadPartial(cs.get(), i, 0x404, 0x404, b, 4);
  EXPECT_EQ(0x11, b[0]);
  EXPECT_EQ(0x44, b[3]);
  uint64_t v = 0;
  cs_ReadPartialReg(cs.get(), i, 0x406, 0x406, &v, 2);
  EXPECT_EQ(0x3344u, v);
  EXPECT_EQ((uint32_t)cs_State_S, cs_SetState(cs.get(), i, 0x400, cs_State_M));
  EXPECT_EQ((uint32_t)cs_State_M, cs_AbandonLine(cs.get(), i, 0x400, nullptr, 0));
  EXPECT_EQ(-1, cs_LookupAddr(cs.get(), 0x400, 0x400, nullptr));
  EXPECT_STREQ("cs_State_M", cs_Prepare(1));
  EXPECT_STREQ("TRANSITION_PUSH_2_E", cs_Prepare(15));
  EXPECT_STREQ("Unknown cs_CacheState", cs_Prepare(16));
}

TEST(CacheStore, VirtuallyIndexedLinesAreFoundUnderEitherColour) {
  // 8 KB of sets per slice: two 4 KB colours.
  Store cs(cs_CacheStore_init("v", 1, 15, 7, 2, 0, 0));
  ASSERT_TRUE(cs);
  EXPECT_EQ(2, cs_GetAliasCount(cs.get()));
  uint64_t pa = 0x123480, va = 0x7000 | (pa & 0xFFF);
  int i = cs_SelectNewLine(cs.get(), va, pa, nullptr);
  std::vector<uint8_t> data(128, 0);
  cs_LoadLine(cs.get(), i, va, pa, data.data(), cs_State_E);
  uint64_t found = 0;
  EXPECT_EQ(i, cs_LookupPhysicalAddr(cs.get(), pa, nullptr, &found));
  EXPECT_EQ(0x1480u, found);
}

TEST(CacheContainer, TypesAndSlots) {
  EXPECT_EQ(cc_Type_Nivra_L3, cc_getCacheTypeByName("nivra_l3"));
  EXPECT_EQ(cc_Type_Tambrel_L2, cc_getCacheTypeByName("no such cache"));
  EXPECT_STREQ("Nivra L3", cc_getCacheNameByType(7));
  EXPECT_EQ(nullptr, cc_CacheContainer_init("x", 6, 0));

  cc_CacheContainer* cc = cc_CacheContainer_init("core0", cc_Type_Nivra_L2, 0);
  ASSERT_NE(nullptr, cc);
  EXPECT_EQ(4096u, cc->total_lines);
  EXPECT_EQ(512, cc->index_size);
  // One line touched three ways keeps one slot with every kind.
  cc_CheckAccess(cc, 0x80, 1);
  cc_CheckAccess(cc, 0x90, 2);
  cc_CheckAccess(cc, 0xFF, 4);
  EXPECT_EQ(0x80u | 7, cc->cachelines[1]);
  // Eight lines with equal index bits take the eight ways of that index.
  for (uint64_t k = 1; k <= 7; k++) cc_CheckAccess(cc, 0x80 + k * 0x10000, 2);
  for (int way = 0; way < 8; way++) EXPECT_NE(0u, cc->cachelines[1 + way * 512]) << way;
  cc_CacheContainer_FREE(cc);

  cc_CacheContainer* l3 = cc_CacheContainer_init("core0", cc_Type_Nivra_L3, 0);
  ASSERT_NE(nullptr, l3);
  EXPECT_EQ(1024, l3->lines_per_way);
  EXPECT_EQ(4096, l3->index_size);
  cc_CacheContainer_FREE(l3);
}

TEST(SimpleCache, HitsMissesAndCastOuts) {
  EXPECT_EQ(nullptr, simple_cache_init("bad", 3000, 2, 64));
  simple_cache_t* l1 = simple_cache_init("l1", 256, 2, 64);  // two sets of two ways
  simple_cache_t* l2 = simple_cache_init("l2", 4096, 4, 64);
  ASSERT_NE(nullptr, l1);
  ASSERT_NE(nullptr, l2);
  simple_cache_set_next_level(l1, l2);
  EXPECT_EQ(0, simple_cache_read(l1, 0x000));
  EXPECT_EQ(1, simple_cache_read(l1, 0x000));
  EXPECT_EQ(0, simple_cache_write(l1, 0x080));  // same set, second way; dirty
  // The write miss reads the next level.
  EXPECT_EQ(2, l2->read_misses);
  EXPECT_EQ(0, l2->write_misses + l2->write_hits);
  simple_cache_read(l1, 0x000);                // 0x080 is now the oldest
  EXPECT_EQ(0, simple_cache_read(l1, 0x100));  // evicts the dirty 0x080
  EXPECT_EQ(1, l1->cast_outs);
  EXPECT_EQ(1, l2->write_hits);  // the cast-out reached l2
  EXPECT_EQ(2, l1->read_hits);
  EXPECT_EQ(2, l1->read_misses);
  EXPECT_EQ(1, l1->write_misses);
  simple_cache_free(l1);
  simple_cache_free(l2);
}

}  // namespace

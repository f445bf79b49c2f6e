/*
 * Exercises a hash table with two-part keys whose entries are linked into a hash chain, a list in
 * insertion order and, after a sort, a sorted list. The fixture owns the entries and the table
 * only links them, so a removed entry is still valid memory. Each entry is allocated singly, which
 * keeps its address fixed while the vector grows.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/address_hash.h"
#include "output_capture.h"

namespace {

// The header must stay the first member, because the tests cast header pointers back to Entry.
struct Entry {
  HASH2_Header h;
  uint64_t sort_word;
};

struct HashTest : ::testing::Test {
  std::unique_ptr<HASH2_Table> table{new HASH2_Table};
  std::vector<std::unique_ptr<Entry>> entries;
  void SetUp() override { HASH2_InitTable(table.get()); }
  Entry* add(uint64_t k1, uint64_t k2, uint64_t sort = 0) {
    entries.emplace_back(new Entry{});
    Entry* e = entries.back().get();
    e->h.key1 = k1;
    e->h.key2 = k2;
    e->sort_word = sort;
    HASH2_AddEntry(table.get(), e);
    return e;
  }
  std::vector<Entry*> chain(uint32_t i) {
    std::vector<Entry*> c;
    for (HASH2_Header* e = table->chain[i]; e; e = e->chain_next)
      c.push_back(reinterpret_cast<Entry*>(e));
    return c;
  }
  std::vector<Entry*> in_order() {
    std::vector<Entry*> c;
    for (HASH2_Header* e = table->first; e; e = e->order_next)
      c.push_back(reinterpret_cast<Entry*>(e));
    return c;
  }
};

TEST_F(HashTest, HashFunction) {
  EXPECT_EQ(HASH2_vHash(0x1000, 0), 0x1400u);
  // Different key pairs can share a chain, so a lookup has to compare both keys.
  EXPECT_EQ(HASH2_vHash(0x1001, 2), HASH2_vHash(0x1002, 1));
}

// A hit moves an entry to the front only once its chain holds six entries; with five the order
// stays.
TEST_F(HashTest, LongChainsMoveFoundEntriesToTheFront) {
  // Keys differing in their two lowest bits share a chain.
  for (uint64_t k = 0; k < 4; k++) add(0x1000 + k, 0);
  add(0x1000, 1);
  uint32_t i = HASH2_vHash(0x1000, 0);
  Entry* last = chain(i).back();
  EXPECT_EQ(HASH2_GetByValue(table.get(), 0x1000, 0), last);
  EXPECT_EQ(chain(i).back(), last);  // 5 entries: order unchanged
  add(0x1000, 2);
  EXPECT_EQ(HASH2_GetByValue(table.get(), 0x1000, 0), last);
  EXPECT_EQ(chain(i).front(), last);  // 6 entries: moved to the front
  EXPECT_EQ(HASH2_GetByValue(table.get(), 0x9999, 0), nullptr);
  EXPECT_EQ(table->entries_added, 6u);
}

TEST_F(HashTest, RemovingKeepsTheOthersReachable) {
  Entry* a = add(0x2000, 0);
  Entry* b = add(0x2001, 0);
  Entry* c = add(0x2002, 0);
  EXPECT_EQ(HASH2_RemoveEntry(table.get(), 0x2001, 0), b);
  EXPECT_EQ(HASH2_GetByValue(table.get(), 0x2000, 0), a);
  EXPECT_EQ(HASH2_GetByValue(table.get(), 0x2002, 0), c);
  EXPECT_EQ(in_order(), (std::vector<Entry*>{a, c}));
  EXPECT_EQ(HASH2_RemoveEntry(table.get(), 0x2001, 0), nullptr);
  EXPECT_EQ(HASH2_RemoveEntryByAddr(table.get(), c), c);
  // A second removal by address reports null for an entry that is no longer linked.
  EXPECT_EQ(HASH2_RemoveEntryByAddr(table.get(), c), nullptr);
  EXPECT_EQ(in_order(), (std::vector<Entry*>{a}));
  EXPECT_EQ(table->last, &a->h);
  EXPECT_EQ(table->chain_length[HASH2_vHash(0x2000, 0)], 1u);
}

TEST_F(HashTest, SortByAWordOfTheEntry) {
  for (uint64_t s : {5, 3, 9, 3}) add(0x3000, 0, s);
  OutputCapture out;
  // The 6 is an index in 64-bit words from the start of the entry and selects sort_word, right
  // after the header; a header of another size would need another index.
  HASH2_SortValues(table.get(), 6);
  std::vector<uint64_t> sorted;
  for (HASH2_Header* e = table->sorted; e; e = e->sort_next)
    sorted.push_back(reinterpret_cast<Entry*>(e)->sort_word);
  EXPECT_EQ(sorted, (std::vector<uint64_t>{3, 3, 5, 9}));
  EXPECT_EQ(out.take(),
            "HASH2_SortValues results stick_at_front=2, start_at_last=2, start_at_front=0\n");
}

// Runs of empty chains are folded into one line whose upper bound is exclusive: keys 0x8 and 0x9
// share chain 10, so the run before it reads 1 - 10.
TEST_F(HashTest, TableStatistics) {
  add(0x0, 0);
  add(0x8, 0);
  add(0x9, 0);
  OutputCapture out;
  HASH2_PrintTableStats(table.get());
  uint32_t i = HASH2_vHash(0x8, 0);
  // The expected text has the 10 written into it, so another hash value must stop the test here.
  ASSERT_EQ(i, 10u);
  std::string expected =
      "Entries Added     : 3\nValue Buckets:\n(0) 1\n1 - 10 were 0\n(10) 2\n11 - 65536 were 0\n";
  EXPECT_EQ(out.take(), expected);
}

}  // namespace

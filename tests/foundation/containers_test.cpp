/*
 * Checks the return codes, counts and layout of a record ring buffer, a bitmap, a slot table, two
 * queues and an asset counter. Every test builds its own object and releases it at the end, so no
 * state passes between tests. Within a test the steps build on each other: the expected values
 * depend on the writes, claims or bits left by the lines above.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/containers.h"

namespace {

TEST(CbufTest, WriteAndReadRecords) {
  cbuf* b = cbuf_new("trace", 64, 250);
  ASSERT_NE(b, nullptr);
  // The requested 250 bytes come back rounded up to 256.
  EXPECT_EQ(b->size, 256u);
  EXPECT_EQ(std::string(b->header.tag, 4), "trac");
  EXPECT_TRUE(cbuf_is_empty(b));
  uint64_t payload[2] = {0x1111, 0x2222};
  EXPECT_EQ(cbuf_write(b, payload, 16, 7), 0);
  EXPECT_FALSE(cbuf_is_empty(b));
  uint8_t out[64];
  EXPECT_EQ(cbuf_read(b, out, sizeof out), 0);
  cbuf_header h;
  memcpy(&h, out, sizeof h);
  // The stored length covers the 16-byte header and the 16-byte payload, so the payload starts at
  // out + 16.
  EXPECT_EQ(h.length, 32);
  EXPECT_EQ(h.type, 7);
  EXPECT_EQ(memcmp(out + 16, payload, 16), 0);
  // A read gives 0 for success, 1 for a null buffer, 2 for a short destination and 3 when nothing
  // is left.
  EXPECT_EQ(cbuf_read(b, out, sizeof out), 3);
  EXPECT_EQ(cbuf_read(nullptr, out, sizeof out), 1);
  EXPECT_EQ(cbuf_write(nullptr, payload, 16, 7), 1);
  cbuf_free(b);
}

TEST(CbufTest, FullBufferDropsOldestUnlessReaderActive) {
  cbuf* b = cbuf_new("full", 32, 128);
  uint64_t payload[2] = {1, 2};
  int written = 0;
  while (cbuf_can_hold(b, 32)) {
    payload[0] = (uint64_t)written++;
    ASSERT_EQ(cbuf_write(b, payload, 16, 1), 0);
  }
  uint64_t count = b->record_count;
  cbuf_set_reader_active(b, 1);
  char* write_before = b->write;
  // With a reader active the oldest record may not be dropped, so the write is refused with 4 and
  // must leave the count and write pointer alone.
  EXPECT_EQ(cbuf_write(b, payload, 16, 1), 4);
  EXPECT_EQ(b->record_count, count);
  EXPECT_EQ(b->write, write_before);
  cbuf_set_reader_active(b, 0);
  payload[0] = 99;
  EXPECT_EQ(cbuf_write(b, payload, 16, 1), 0);
  EXPECT_EQ(b->record_count, count);  // the oldest was dropped
  uint8_t out[32];
  ASSERT_EQ(cbuf_read(b, out, sizeof out), 0);
  uint64_t first;
  memcpy(&first, out + 16, 8);
  // Records were numbered from 0, so reading 1 first proves that record 0 made room for 99.
  EXPECT_EQ(first, 1u);
  cbuf_free(b);
}

TEST(CbufTest, ShortDestinationStillConsumesTheRecord) {
  cbuf* b = cbuf_new("short", 64, 256);
  uint64_t payload[4] = {1, 2, 3, 4};
  cbuf_write(b, payload, 32, 2);
  uint8_t out[20];
  EXPECT_EQ(cbuf_read(b, out, sizeof out), 2);
  EXPECT_TRUE(cbuf_is_empty(b));
  cbuf_free(b);
}

TEST(BitmapTest, RangeSetCheckFind) {
  bm_word* map = bm_alloc(100);
  EXPECT_EQ(bm_range_set(map, 30, 4, 1), 4u);
  // Bits 30 to 33 straddle two 32-bit words: 30 and 31 end the first, 32 and 33 start the second.
  EXPECT_EQ(map[0], 0xC0000000u);
  EXPECT_EQ(map[1], 0x3u);
  EXPECT_EQ(bm_range_set(map, 30, 4, 1), 0u);
  EXPECT_EQ(bm_range_check(map, 30, 4, 1), 0u);
  EXPECT_EQ(bm_range_check(map, 29, 4, 1), 1u);
  // The result is the one-based place of the first mismatch: bit 34 is the fifth bit checked from
  // 30.
  EXPECT_EQ(bm_range_check(map, 30, 5, 1), 5u);
  EXPECT_EQ(bm_range_check(map, 0, 0, 1), 0u);
  EXPECT_EQ(bm_ffs(map, 100), 31u);
  EXPECT_EQ(bm_range_find(map, 100, 1, 4, 0, 0), 30u);
  EXPECT_EQ(bm_range_find(map, 100, 1, 2, 1, 0), 30u);
  EXPECT_EQ(bm_range_find(map, 100, 1, 2, 2, 0), 32u);
  EXPECT_EQ(bm_range_find(map, 100, 1, 2, 2, 2), 30u);
  EXPECT_EQ(bm_range_find(map, 100, 0, 30, 0, 0), 0u);
  // The alignment is a power-of-two exponent. Zeros resume at bit 34, and the next multiple of 8
  // is 40.
  EXPECT_EQ(bm_range_find(map, 100, 0, 40, 3, 0), 40u);
  EXPECT_EQ(bm_range_find(map, 100, 1, 5, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bm_range_find(map, 100, 1, 0, 0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(bm_range_set(map, 30, 4, 0), 4u);
  EXPECT_EQ(bm_ffs(map, 100), 0u);
  bm_free(map);
}

TEST(TableTest, SlotsAreClaimedFromTheFreeStack) {
  Table t;
  Table_Init(&t, 4);
  // Free slots are stacked in descending order, so slot 0 is popped first and a released slot is
  // the next one reused.
  EXPECT_EQ(t.free_index[0], 3);
  EXPECT_EQ(t.free_index[3], 0);
  int a = 1, b = 2;
  EXPECT_EQ(Table_Claim(&t, &a), 0);
  EXPECT_EQ(Table_Claim(&t, &b), 1);
  EXPECT_EQ(Table_Release(&t, 0), &a);
  EXPECT_EQ(Table_Claim(&t, &b), 0);
  EXPECT_EQ(t.count, 2);
  Table_Claim(&t, &a);
  Table_Claim(&t, &a);
  EXPECT_EQ(Table_Claim(&t, &a), -1);
  Table_Clean(&t);
}

TEST(FifoTest, PointerAndTimedQueues) {
  Fifo* f = Fifo_New(2);
  int a, b, c;
  EXPECT_TRUE(Fifo_Put(f, &a));
  EXPECT_TRUE(Fifo_Put(f, &b));
  EXPECT_FALSE(Fifo_Put(f, &c));
  EXPECT_EQ(Fifo_Get(f), &a);
  // This put follows a get on a full queue of two, so the freed place must be reused without
  // disturbing the order.
  EXPECT_TRUE(Fifo_Put(f, &c));
  EXPECT_EQ(Fifo_Get(f), &b);
  EXPECT_EQ(Fifo_Get(f), &c);
  EXPECT_EQ(Fifo_Get(f), nullptr);
  Fifo_Free(f);
  Fifo* empty = Fifo_New(0);
  EXPECT_FALSE(Fifo_Put(empty, &a));
  Fifo_Free(empty);
  TFifo* t = TFifo_New(3);
  TFifo_Put(t, 100, &a);
  uint64_t time;
  void* item;
  EXPECT_TRUE(TFifo_Get(t, &time, &item));
  EXPECT_EQ(time, 100u);
  EXPECT_EQ(item, &a);
  EXPECT_FALSE(TFifo_Get(t, &time, &item));
  TFifo_Free(t);
}

TEST(AssetManagerTest, CountsWithoutAKernel) {
  AssetManager* m = AssetManager_new(3, nullptr);
  EXPECT_EQ(m->available, 3u);
  EXPECT_EQ(m->in_use, 0u);
  AssetManager_add(m, 2);
  EXPECT_EQ(m->available, 5u);
  AssetManager_delete(m);
}

}  // namespace

/*
 * Tests the allocation functions, which a host can redirect to its own hooks, and the FastMalloc
 * pools, which cut chunks into elements of one size. The hooks are global, so each test that
 * installs them puts the defaults back with four null pointers before it ends. The pool tests
 * mostly follow one pattern: create, take elements so that chunks are added on demand, compare the
 * counts, then free the whole pool.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "output_capture.h"

namespace {

// A global, because the hooks are plain function pointers with no argument to carry a test's
// state; each test that uses it clears it first.
std::vector<std::string> hook_calls;
void* test_malloc(uint64_t size, uint64_t element, const char* type, const char*, int line) {
  hook_calls.push_back("malloc " + std::to_string(size) + " " + std::to_string(element) + " " +
                       type + " " + std::to_string(line));
  return malloc(size);
}
void test_free(void* p, const char*, int) { hook_calls.push_back("free"), free(p); }

TEST(AllocTest, HooksReceiveEveryArgument) {
  hook_calls.clear();
  mm_change_functions(test_free, test_malloc, nullptr, nullptr);
  void* p = pelko_malloc(24, 8, "thing", "f.cpp", 12);
  pelko_free(p, "f.cpp", 13);
  // The third hook is null, so this call takes the default path and leaves no entry in hook_calls.
  int* z = (int*)pelko_zalloc(16, 4, "int", "f.cpp", 14);  // default (no hook)
  mm_change_functions(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(z[0] | z[3], 0);
  // The hooks are gone by now and the default block came from the C heap, so plain free matches
  // it.
  free(z);
  ASSERT_EQ(hook_calls.size(), 2u);
  EXPECT_EQ(hook_calls[0], "malloc 24 8 thing 12");
  EXPECT_EQ(hook_calls[1], "free");
}

void* test_zalloc(uint64_t size, uint64_t element, const char* type, const char*, int) {
  hook_calls.push_back("zalloc " + std::to_string(size) + " " + type);
  // Assumes a nonzero element size, and a size that is no multiple of it is rounded down.
  return calloc(size / element, element);
}

// Zeroed tables, small (heap) and large (a mapping of their own), both freed
// by pelko_free_table; with a host's hooks installed every table is theirs.
TEST(AllocTest, TablesAreZeroedAndReleased) {
  // The last size is not a whole number of pages, so its final byte, written below, checks that
  // the end of the table is usable.
  for (uint64_t size : {uint64_t{100}, uint64_t{1} << 20, (uint64_t{1} << 20) + 5}) {
    uint8_t* t = (uint8_t*)pelko_zalloc_table(size, "table", __FILE__, __LINE__);
    ASSERT_NE(t, nullptr) << size;
    EXPECT_EQ(t[0] | t[size / 2] | t[size - 1], 0) << size;
    t[size - 1] = 1;
    pelko_free_table(t, __FILE__, __LINE__);
  }
  pelko_free_table(nullptr, __FILE__, __LINE__);
  hook_calls.clear();
  mm_change_functions(test_free, test_malloc, test_zalloc, nullptr);
  void* hooked = pelko_zalloc_table(uint64_t{1} << 20, "big", "f.cpp", 1);
  pelko_free_table(hooked, "f.cpp", 2);
  mm_change_functions(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(hook_calls.size(), 2u);
  EXPECT_EQ(hook_calls[0], "zalloc 1048576 big");
  EXPECT_EQ(hook_calls[1], "free");
}

TEST(AllocTest, ZallocRoundsDownToWholeElements) {
  uint8_t* p = (uint8_t*)pelko_zalloc(10, 4, "x", __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  // 10 bytes in elements of 4 make two elements, so byte 7 is the last one that may be read.
  EXPECT_EQ(p[7], 0);
  pelko_free(p, __FILE__, __LINE__);
}

// The macros take element counts, not bytes: growing from 3 to 6 pairs makes p[5] the last valid
// one. A null string is remembered as null.
TEST(AllocTest, TypedMacros) {
  struct Pair {
    int a, b;
  };
  Pair* p = TYPED_CALLOC(Pair, 3);
  EXPECT_EQ(p[2].b, 0);
  p = TYPED_REALLOC(Pair, p, 6);
  p[5].a = 1;
  PELKO_FREE(p);
  char* s = REMEMBER_STRING("abc");
  EXPECT_STREQ(s, "abc");
  FORGET_STRING(s);
  EXPECT_EQ(REMEMBER_STRING(nullptr), nullptr);
}

// Passed through the untyped arg pointer, so a pool callback can count without a global.
struct Counter {
  int calls = 0;
};
void count_element(void* arg, void*) { static_cast<Counter*>(arg)->calls++; }

TEST(FastMallocTest, PoolGrowsByChunksAndCountsUse) {
  FastMalloc* pool = FastMalloc_New("pool", 12, 10, 0);
  EXPECT_EQ(pool->stride, 24);  // 12 rounded up to 16, plus the 8-byte header
  EXPECT_EQ(pool->chunk_limit, 0x100000u);
  EXPECT_EQ(FastMalloc_Used(pool), 0u);
  FastMalloc_Expand(pool);
  EXPECT_EQ(FastMalloc_Free_Count(pool), 10u);
  EXPECT_EQ(FastMalloc_Used(pool), 0u);
  std::vector<void*> taken;
  // The first chunk holds 10 elements, so the eleventh request adds a second one: 20 elements
  // exist and 12 are in use.
  for (int i = 0; i < 12; i++) taken.push_back(FastMalloc_Get(pool));
  EXPECT_EQ(pool->chunks_allocated, 2u);
  EXPECT_EQ(FastMalloc_Used(pool), 12u);
  FastMalloc_Put(pool, taken[0]);
  EXPECT_EQ(FastMalloc_Used(pool), 11u);
  Counter dumped;
  FastMalloc_Dump(pool, count_element, &dumped);
  // The dump visits elements in use and passes over the free ones, including the one just put
  // back.
  EXPECT_EQ(dumped.calls, 11);
  FastMalloc_Free(pool);
}

// Expanding a pool that still has free elements keeps them free.
TEST(FastMallocTest, ExpandKeepsFreeElements) {
  FastMalloc* pool = FastMalloc_New("pool", 8, 4, 0);
  FastMalloc_Expand(pool);
  FastMalloc_Get(pool);
  FastMalloc_Expand(pool);
  // One of the first four is taken, which leaves 3, and the new chunk adds 4.
  EXPECT_EQ(FastMalloc_Free_Count(pool), 7u);
  EXPECT_EQ(FastMalloc_Used(pool), 1u);
  for (int i = 0; i < 7; i++) FastMalloc_Get(pool);
  EXPECT_EQ(pool->chunks_allocated, 2u);
  EXPECT_EQ(pool->free_head, nullptr);
  FastMalloc_Free(pool);
}

// A link-list pool rounds 12 up to 16 but adds no 8-byte header, so neighbouring elements of a new
// chunk lie 16 bytes apart.
TEST(FastMallocTest, LinkListPoolHasNoHeader) {
  FastMalloc* pool = FastMalloc_LinkList_New("ll", 12, 4, 2);
  EXPECT_EQ(pool->stride, 16);
  EXPECT_EQ(pool->header_offset, 0);
  char* a = (char*)FastMalloc_Get(pool);
  char* b = (char*)FastMalloc_Get(pool);
  EXPECT_EQ(b - a, 16);
  FastMalloc_Free(pool);
}

// The functions must be set before the first Get, which creates a chunk. Six Gets need two chunks
// of 5, and init runs on all 10 elements, not just the six handed out; exit runs on all 10 when
// the pool is freed.
TEST(FastMallocTest, InitAndExitFunctionsSeeEveryElement) {
  Counter init, exit;
  FastMalloc* pool = FastMalloc_New("pool", 8, 5, 0);
  FastMalloc_Set_Init_Func(pool, count_element, &init);
  FastMalloc_Set_Exit_Func(pool, count_element, &exit);
  FastMalloc_Get(pool);
  for (int i = 0; i < 5; i++) FastMalloc_Get(pool);
  FastMalloc_Free(pool);
  EXPECT_EQ(init.calls, 10);
  EXPECT_EQ(exit.calls, 10);
}

// The usage line gives the number of elements on the free list after "unused=".
TEST(FastMallocTest, UsagePrintsTheUnusedCount) {
  OutputCapture out;
  FastMalloc* pool = FastMalloc_New("pool", 8, 10, 0);
  for (int i = 0; i < 3; i++) FastMalloc_Get(pool);
  FastMalloc_Usage(1, pool, "exceptions");
  EXPECT_EQ(out.take(), "  exceptions: totals=10, unused=7\n");
  FastMalloc_Free(pool);
}

// The statement runs in a child process, so changing the output file there leaves this process
// alone; it has to be stderr because the death test matches that stream.
TEST(FastMallocDeathTest, BadSizesAreInternalErrors) {
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        FastMalloc_New("bad", 8, 0, 0);
      },
      "FATAL INTERNAL ERROR: FastMalloc\\(bad\\): chunk_size=0, elem_size=8");
}

TEST(AllocTest, KernelHooks) {
  void* p = mist_malloc(32, __FILE__, __LINE__);
  ASSERT_NE(p, nullptr);
  mist_free(p);
  EXPECT_FALSE(mist_debug_on(9999));
}

}  // namespace

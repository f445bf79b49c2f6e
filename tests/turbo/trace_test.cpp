// The staged pipeline on its own, and the bookkeeping of trace libraries
// (loading, event tables, the on/off switch) with the test library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/messages.h"
#include "turbo/trace.h"
#include "turbo/trace_line.h"

namespace {

// Buffers are plain counters; the stage function records (buffer, stage).
std::mutex seen_lock;
// Stage threads append under seen_lock; the tests read it unlocked, so they look only when a
// one-stage line did the work on their own thread or after line_free.
std::vector<std::pair<uint64_t, int>> seen;
std::atomic<uint64_t> made{0};
std::vector<uint64_t> sunk;

void record(void* buffer, int stage) {
  std::lock_guard<std::mutex> g(seen_lock);
  seen.emplace_back((uint64_t)(uintptr_t)buffer, stage);
}
// Handles are distinct, non-null and never dereferenced: after a reset the first is 0x1010, then
// 0x1020.
void* make() { return reinterpret_cast<void*>((uintptr_t)(0x1000 + 16 * ++made)); }
void sink(void* buffer) { sunk.push_back((uint64_t)(uintptr_t)buffer); }

struct Line : ::testing::Test {
  void SetUp() override {
    seen.clear();
    sunk.clear();
    made = 0;
  }
};

TEST_F(Line, OneStageAnalysesOnTheCallersThreadAndGivesTheBufferBack) {
  line_s* line = line_new(1, record, make, sink);
  line_start(line);
  ASSERT_EQ(seen.size(), 1u);  // the empty buffer, once
  EXPECT_EQ(seen[0].second, 0);
  uint64_t b = line_get(line, 0);
  EXPECT_EQ(b, seen[0].first);
  line_put(line, 1, b);  // 1 mod 1: the same stage, analysed at once
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(line_get(line, 0), b);
  line_put(line, 0, b);
  line_free(line);
  EXPECT_EQ(made.load(), 1u);
  EXPECT_EQ(sunk, std::vector<uint64_t>{b});
}

TEST_F(Line, ThreeStagesPassEveryBufferRoundTheRingAndStopReturnsThemAll) {
  for (int round = 0; round < 2; round++) {  // a restart makes fresh threads
    // The fixture runs SetUp once per test, so the second round needs its own reset; otherwise
    // made would reach 6.
    SetUp();
    line_s* line = line_new(3, record, make, sink);
    line_start(line);
    EXPECT_EQ(made.load(), 3u);
    std::set<uint64_t> buffers;
    for (int i = 0; i < 20; i++) {
      uint64_t b = line_get(line, 0);
      buffers.insert(b);
      line_put(line, 1, b);
    }
    line_free(line);
    EXPECT_EQ(buffers.size(), 3u);
    EXPECT_EQ(std::set<uint64_t>(sunk.begin(), sunk.end()).size(), 3u);
    EXPECT_EQ(sunk.size(), 3u);
    // Each buffer met stage 1 before stage 2, every time round.
    std::map<uint64_t, int> last;
    // Stage 0 is the caller's own, so record sees only 1 and 2. A new buffer's last stage defaults
    // to 0 and passes; after that 1, 2, 1 passes and 1, 1 fails.
    for (auto [b, stage] : seen) {
      EXPECT_NE(stage, 0);
      EXPECT_NE(last[b], stage) << "buffer " << b << " skipped a stage";
      last[b] = stage;
    }
  }
}

TEST_F(Line, AStopTokenStaysInTheMailbox) {
  line_s* line = line_new(1, record, make, sink);
  line_put(line, 0, LINE_STOP);
  EXPECT_EQ(line_get(line, 0), LINE_STOP);
  EXPECT_EQ(line_get(line, 0), LINE_STOP);
  // The line was never started, so its two allocations are released directly instead of through
  // line_free.
  delete[] line->stages;
  delete line;
}

// Builds an argv with a closing null that argc must not count. The strings are borrowed, and a
// temporary result lasts only until the end of the calling expression.
std::vector<char*> args(std::vector<const char*> words) {
  std::vector<char*> v;
  for (const char* w : words) v.push_back(const_cast<char*>(w));
  v.push_back(nullptr);
  return v;
}

// The test library opens argv[1] for its output, so /dev/null discards the records. Gives the
// library's id, or -1 when loading is refused.
int load(const char* path) {
  auto a = args({path, "/dev/null"});
  return trc_load_lib(path, 2, a.data());
}

TEST(TraceLibraries, EventsFollowTheLibrariesLoaded) {
  EXPECT_FALSE(trc_is_active(EVT_INS));
  trc_set_on();
  EXPECT_FALSE(TRC_IS_ON()) << "no library: nothing is on";
  trc_set_off();

  int id = load(TRACE_TEST_LIB);
  ASSERT_GE(id, 0);
  EXPECT_EQ(trc_bytes_per_instruction(), 32u);  // trc_ins is its only in-line event
  trc_set_on();
  trc_set_on();
  EXPECT_TRUE(trc_is_active(EVT_INS));
  EXPECT_FALSE(trc_is_active(EVT_MEM));
  EXPECT_TRUE(cnt_is_active(0));
  EXPECT_FALSE(cnt_is_active(1));
  EXPECT_GT(trc_max_budget(), 0u);
  // A budget's worth of 32-byte instruction records has to fit in one buffer.
  EXPECT_LE(trc_max_budget() * 32, TRC_BUFFER_BYTES);
  trc_set_off();
  EXPECT_TRUE(TRC_IS_ON()) << "two on need two off";
  trc_set_off();
  EXPECT_FALSE(TRC_IS_ON());
  // If the count could drop to -1 here, the single switch-on that follows would only bring it back
  // to 0 and tracing would stay off.
  trc_set_off();  // unmatched: changes nothing
  trc_set_on();
  EXPECT_TRUE(TRC_IS_ON());
  trc_set_off();

  EXPECT_EQ(trc_unload_lib(id), 1);
  EXPECT_EQ(trc_unload_lib(id), 0);
  EXPECT_EQ(trc_bytes_per_instruction(), 0u);
  trc_set_on();
  EXPECT_FALSE(trc_is_active(EVT_INS));
  EXPECT_FALSE(TRC_IS_ON());
  trc_set_off();
}

TEST(TraceLibraries, IdsComeBackAfterUnloadsAndANinthAtOnceIsRefused) {
  std::vector<int> ids;
  for (int i = 0; i < MAX_TRC_LIBS; i++) ids.push_back(load(TRACE_TEST_LIB));
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), (size_t)MAX_TRC_LIBS);
  EXPECT_EQ(load(TRACE_TEST_LIB), -1);
  trc_threads(2);  // the libraries are spread over the new lists
  // A fresh library has seen no flush and answers 0; the 7 below is evt_cmd's own reply to an
  // unknown word, so both answers come from the library itself.
  EXPECT_EQ(trc_lib_cmd(ids[5], 1, args({"flushes"}).data()), 0);
  EXPECT_EQ(trc_lib_cmd(ids[2], 1, args({"bogus"}).data()), 7);
  trc_threads(0);
  for (int id : ids) EXPECT_EQ(trc_unload_lib(id), 1);
  int again = load(TRACE_TEST_LIB);
  EXPECT_GE(again, 0);
  EXPECT_EQ(trc_unload_lib(again), 1);
}

TEST(TraceLibraries, OnlyTheExplicitPathLoadsAndUnboundSymbolsAreRefused) {
  // The dynamic loader would find this bare name on its search path, so the refusal has to come
  // from trc_load_lib.
  EXPECT_EQ(load("libc.so.6"), -1);
  EXPECT_EQ(load(""), -1);
  uint32_t silent = silent_mode;
  silent_mode = 0;  // the message is a plain print
  testing::internal::CaptureStdout();
  EXPECT_EQ(load(TRACE_TEST_MISSING), -1);
  std::string out = testing::internal::GetCapturedStdout();
  silent_mode = silent;
  EXPECT_NE(out.find("quendalor_no_such_function"), std::string::npos)
      << "the unbound symbol is named when the library is loaded";
  EXPECT_EQ(trc_bytes_per_instruction(), 0u);
  // No library holds id 3 now; the 1 differs from the 7 a loaded library gives for a bad command.
  EXPECT_EQ(trc_lib_cmd(3, 0, args({}).data()), 1);
  // A library's names stay its own: they do not bind the next library's.
  int id = load(TRACE_TEST_LIB);
  ASSERT_GE(id, 0);
  // RTLD_DEFAULT searches the global scope, where the library's evt_cmd would appear had it been
  // loaded with RTLD_GLOBAL.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "evt_cmd"), nullptr);
  EXPECT_EQ(trc_unload_lib(id), 1);
}

}  // namespace

// Turbo-performance mode's replay of the threads' record buffers against
// each other, the buffers' compaction and the wait for room, leaving the
// mode, and the counters' display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/generic_machine.h"
#include "processor/cpu_state.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"
#include "tsim/tsim.h"
#include "turbo/turbo.h"

namespace {

struct TurboPerf : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  GenericMachine* M = sim.M;
  ProcessorState* P = sim.P;
  std::vector<CPUState> saved;
  uint64_t saved_maximum = 0;

  ThreadState& thread(uint32_t k) { return P->smt_threads[k]; }

  void SetUp() override {
    ASSERT_GE(P->num_threads, 2u);
    saved_maximum = M->mach_conf.turbo_maximum;
    for (uint32_t k = 0; k < P->num_threads; k++) saved.push_back(thread(k).x_threadState);
    quit_turbo_performance_mode(M);
    // Two running threads; the others take no part.
    for (uint32_t k = 0; k < P->num_threads; k++)
      thread(k).x_threadState = k < 2 ? CPU_RUNNING : CPU_STALLED;
    P->thread_last_cycle_FX = (int32_t)P->num_threads - 1;  // thread 0 issues first
  }
  void TearDown() override {
    quit_turbo_performance_mode(M);
    for (uint32_t k = 0; k < P->num_threads; k++) thread(k).x_threadState = saved[k];
    M->mach_conf.turbo_maximum = saved_maximum;
  }
  void fill(uint32_t k, int words) {
    ThreadState& T = thread(k);
    for (int i = 0; i < words; i++) *T.exec_record_ptr++ = (uint64_t)i;
  }
  int64_t left(uint32_t k) { return thread(k).exec_record_ptr - thread(k).exec_record_head; }
};

TEST_F(TurboPerf, TheReplayTakesTurnsAndChargesEachThreadItsShortfall) {
  struct Case {
    const char* name;
    int words[2];
    uint64_t halted[2];
    int64_t left[2];         // words not replayed
    uint64_t delay[2];       // cycles_to_delay
    uint64_t halt_after[2];  // halt_record
  };
  const Case cases[] = {
      {"nothing to replay", {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
      // Turns alternate; the loop stops when the shorter buffer runs dry.
      {"10 and 4 words", {10, 4}, {0, 0}, {6, 0}, {4, 4}, {0, 0}},
      // A halted thread spends its turns idling, then pays what it missed.
      {"a halted thread", {10, 0}, {0, 3}, {6, 0}, {0, 1}, {0, 0}},
      // Halted cycles beyond the replay carry over to the next one.
      {"halted longer", {2, 0}, {0, 9}, {0, 0}, {0, 0}, {0, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    quit_turbo_performance_mode(M);
    P->thread_last_cycle_FX = (int32_t)P->num_threads - 1;
    for (uint32_t k = 0; k < 2; k++) {
      fill(k, c.words[k]);
      thread(k).halt_record = c.halted[k];
    }
    turbo_perf_replay(M);
    for (uint32_t k = 0; k < 2; k++) {
      EXPECT_EQ(left(k), c.left[k]) << "thread " << k;
      EXPECT_EQ(thread(k).cycles_to_delay, c.delay[k]) << "thread " << k;
      EXPECT_EQ(thread(k).halt_record, c.halt_after[k]) << "thread " << k;
    }
  }
}

TEST_F(TurboPerf, ACoreWithMoreThanEightThreadsStopsTheRunUnreplayed) {
  fill(0, 5);
  fill(1, 3);
  const uint32_t threads = P->num_threads;
  P->num_threads = 9;  // beyond the replay's limit; no thread past the real ones is touched
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  turbo_perf_replay(M);
  std::string text = testing::internal::GetCapturedStdout();
  text += testing::internal::GetCapturedStderr();
  P->num_threads = threads;
  EXPECT_NE(text.find("Turbo-performance mode can not support a core with more than 8 SMT "
                      "threads!"),
            std::string::npos)
      << text;
  EXPECT_EQ(left(0), 5);
  EXPECT_EQ(left(1), 3);
  EXPECT_EQ(thread(0).cycles_to_delay + thread(1).cycles_to_delay, 0u);
}

TEST_F(TurboPerf, AFullBufferIsCompactedAndTheThreadWaitsForTheReplay) {
  ThreadState& T = thread(0);
  uint64_t capacity = (uint64_t)(T.my_exec_record_limit - T.my_exec_record);
  M->mach_conf.turbo_maximum = capacity / 2 - 10;
  // Thread 0 has nearly filled its buffer and replayed a little of it;
  // thread 1 has nothing, so the replay stops at once.
  fill(0, (int)capacity - 8);
  T.exec_record_head += 4;
  turbo_perf_after_pass(&T, 0);
  EXPECT_EQ(T.exec_record_head, T.my_exec_record) << "the unreplayed words moved to the start";
  EXPECT_EQ(left(0), (int64_t)capacity - 12);
  EXPECT_EQ(counter_get(T.record_full_counter), 1) << "still too full: the thread waits";
  // Thread 1 gets work enough to replay a tenth of the budget: the wait ends.
  fill(1, (int)(M->mach_conf.turbo_maximum / 10 + 2));
  turbo_perf_replay(M);
  EXPECT_EQ(counter_get(T.record_full_counter), 0);
  // Leaving the mode empties every buffer and releases every wait.
  counter_set(T.record_full_counter, 1);
  T.data_load_total_L1_hit = T.total_LHT_miss = 5;
  quit_turbo_performance_mode(M);
  EXPECT_EQ(left(0), 0);
  EXPECT_EQ(T.exec_record_ptr, T.my_exec_record);
  EXPECT_EQ(counter_get(T.record_full_counter), 0);
  EXPECT_EQ(T.data_load_total_L1_hit + T.total_LHT_miss + T.cycles_to_delay, 0u);
}

TEST_F(TurboPerf, TheDisplayShowsEachThreadAndTheTotals) {
  thread(0).data_load_total_L1_hit = 3;
  thread(0).data_load_total_L2_hit = 1;
  thread(1).data_store_total_L2_miss = 2;
  thread(1).total_LHT_hit = 3;
  thread(1).total_LHT_miss = 1;
  ::testing::internal::CaptureStdout();
  disp_record_profiling(M);
  std::string text = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("\nTh[" + std::to_string(P->core_id) + ":1]:\n"), std::string::npos);
  EXPECT_NE(text.find("\n    Data load: 4\n          L1 hit: 3\n          L2 hit: 1\n"
                      "         L2 miss: 0\n    L1 hit ratio: 0.750000\n"
                      "    L2 hit ratio: 1.000000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n    Branch prediction:\n         LHT hit: 3\n        LHT miss: 1\n"
                      "    BP hit ratio: 0.750000\n"),
            std::string::npos)
      << text;
  size_t total = text.find("\nTotal Summary:     Total insns: ");
  ASSERT_NE(total, std::string::npos) << text;
  EXPECT_NE(text.find("\n    Data store: 2\n", total), std::string::npos) << text;
}

}  // namespace

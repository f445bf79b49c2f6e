// Parallel turbo: task lists, placement on host threads, zaps, the end of a
// thread's parallel chunk, the instruction estimate and the task limit. The
// whole machinery on a multi-threaded guest is exercised by the guest tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "foundation/debug_flags.h"
#include "foundation/output_capture.h"
#include "machine/time_domain.h"
#include "processor/processor_state.h"
#include "turbo/pturbo.h"
#include "turbo_fixture.h"

namespace {

std::string captured(const std::function<void()>& body) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  body();
  std::string out = testing::internal::GetCapturedStdout();
  return out + testing::internal::GetCapturedStderr();
}

std::vector<ptask_s*> order(const ptask_queue& q) {
  std::vector<ptask_s*> v;
  for (ptask_s* p = q.head; p; p = p->next_in_queue) v.push_back(p);
  return v;
}

TEST(PturboQueue, PriorityOrderKeepsArrivalOrderAmongEquals) {
  ptask_queue q;
  ptask_queue_init(&q, "test");
  EXPECT_EQ(priority_queue_get_priority(&q), TSIM_MAX_TICK);
  ptask_s a{}, b{}, c{}, d{};
  a.queue_priority = 20;
  b.queue_priority = 10;
  c.queue_priority = 20;
  d.queue_priority = 5;
  for (ptask_s* t : {&a, &b, &c}) ptask_queue_add_priority_unsafe(&q, t);
  ptask_queue_add_priority_safe(&q, &d);
  EXPECT_EQ(order(q), (std::vector<ptask_s*>{&d, &b, &a, &c}));
  EXPECT_EQ(q.count, 4u);
  EXPECT_EQ(q.tail, &c);
  EXPECT_EQ(priority_queue_get_priority(&q), 5u);

  ptask_queue_remove_ptask_unsafe(&q, &c);
  EXPECT_EQ(q.tail, &a);
  EXPECT_EQ(ptask_queue_remove_head_unsafe(&q), &d);
  EXPECT_EQ(order(q), (std::vector<ptask_s*>{&b, &a}));
  EXPECT_EQ(q.count, 2u);

  // A task that is not in the list: the message, and the list stays as it was.
  ptask_s stranger{};
  std::string text = captured([&] { ptask_queue_remove_ptask_safe(&q, &stranger); });
  EXPECT_NE(text.find("Could not find ptask on queue!"), std::string::npos) << text;
  EXPECT_EQ(order(q), (std::vector<ptask_s*>{&b, &a}));
  EXPECT_EQ(q.count, 2u);
}

TEST(PturboQueue, LeastLoadedTakesTheFirstEmptyThenTheSmallestList) {
  struct Case {
    std::vector<int> counts;
    int chosen;
  };
  const Case cases[] = {{{0, 2, 1}, 0}, {{3, 1, 1}, 1}, {{2, 2, 0}, 2}, {{4, 3, 3}, 1}};
  const int saved = total_pturbo_threads;
  for (const Case& c : cases) {
    total_pturbo_threads = (int)c.counts.size();
    std::vector<ptask_s> fill(16);
    size_t used = 0;
    for (size_t i = 0; i < c.counts.size(); i++) {
      ptask_queue_init(&pturbo_data.new_list[i], "ptask_new_list");
      for (int k = 0; k < c.counts[i]; k++)
        ptask_queue_add_tail_safe(&pturbo_data.new_list[i], &fill[used++]);
    }
    ptask_s task{};
    ptask_queue_add_least_loaded(&task);
    EXPECT_EQ(pturbo_data.new_list[c.chosen].tail, &task) << "case chose " << c.chosen;
    for (size_t i = 0; i < c.counts.size(); i++)
      ptask_queue_init(&pturbo_data.new_list[i], "ptask_new_list");
  }
  total_pturbo_threads = saved;
}

struct PturboThread : TurboFixture {
  ptask_s task{};
  void SetUp() override {
    TurboFixture::SetUp();
    task.T = T;
    T->turbo.pturbo_task = &task;
  }
  void TearDown() override {
    T->turbo.pturbo_task = nullptr;
    T->turbo.in_pturbo_mode = 0;
    pturbo_execution_mode = 0;
    pturbo_data.zapped_count = 0;
    pturbo_data.zap_all = false;
    TurboFixture::TearDown();
  }
};

TEST_F(PturboThread, ZapOutsideADispatchMarksTheTaskOnce) {
  pturbo_zap_thread(T, "smt_extra");
  pturbo_zap_thread(T, "smt_extra");
  EXPECT_EQ(task.ptask_zapped, 1);
  EXPECT_EQ(pturbo_data.zapped_count, 1u);
}

TEST_F(PturboThread, ZapInsideADispatchIsRefusedButForTheOwnScheduleException) {
  pturbo_execution_mode = 1;
  // No task runs on this host thread: every call is for another thread.
  std::string text = captured([&] { pturbo_zap_thread(T, "ScheduleException"); });
  EXPECT_NE(text.find("Called for T != pturbo_executing_T. Reason: ScheduleException"),
            std::string::npos)
      << text;
  EXPECT_EQ(task.ptask_zapped, 0);
  pturbo_data.started = true;
  text = captured([&] { pturbo_zap_all_threads_now("PC Trigger"); });
  pturbo_data.started = false;
  EXPECT_NE(text.find("Called from within a ptask for reason: PC Trigger"), std::string::npos)
      << text;
  EXPECT_FALSE(pturbo_data.zap_all);
}

TEST_F(PturboThread, TheExitReasonSaysWhatTheInterpreterMustMapNext) {
  struct Case {
    exit_reason why;
    int needs;
  };
  const Case cases[] = {{WHY_WRITE, EMAT_NEEDS_STORE},   {WHY_READ, EMAT_NEEDS_LOAD},
                        {WHY_FETCH, EMAT_NEEDS_FETCH},   {WHY_DCBZ, EMAT_NEEDS_NOTHING},
                        {WHY_LIMIT, EMAT_NEEDS_NOTHING}, {WHY_BOGUS, EMAT_NEEDS_NOTHING}};
  for (const Case& c : cases) {
    T->emat_needs = -1;
    T->turbo.reason = c.why;
    pturbo_gone(T);
    EXPECT_EQ(T->emat_needs, c.needs) << turbo_reason(c.why);
  }
}

// The idle skip of a thread that runs a task adds its delay to the thread's
// balance (a worker must not delay the thread's job), marks the thread
// idle-delayed, and the end of the task adds the balance to the thread's
// time. Outside a task the idle skip delays the thread itself.
TEST_F(PturboThread, AHaltInsideATaskIsChargedWhenTheTaskEnds) {
  EXPECT_EQ(pturbo_add_bogus_delay(T, 5), 0) << "outside a task";
  EXPECT_EQ(T->turbo.bogus_delay_ticks_balance, 0u);

  T->turbo.in_pturbo_mode = 1;
  T->turbo.bogus_halt_delayed = 0;
  T->pending_decrementer_exception = 0;
  ASSERT_EQ(T->active_interrupt_queue.head, nullptr);
  const uint64_t d = BogusHalt_Delay_Ticks(T);
  ASSERT_GT(d, 0u);
  const Tick now = M->sim->now;
  OutputCapture out;
  SimBogusHalt(T);
  SimBogusHalt(T);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(M->sim->now, now) << "the thread's job was not delayed";
  EXPECT_EQ(T->turbo.bogus_delay_ticks_balance, 2 * d);
  EXPECT_EQ(T->turbo.bogus_halt_delayed, 1);

  // The task ran ten instructions and left at its budget.
  const time_domain* cpu = T->processor->cpu_time_domain;
  const uint64_t scale = cpu && cpu->ts_td.scale_factor ? cpu->ts_td.scale_factor : 1;
  T->turbo.reason = WHY_LIMIT;
  T->turbo.pturbo_togo = 0;
  T->turbo.pturbo_inst_count = 10;
  task.max_run_to_tick = ~0ull / 2;
  EXPECT_EQ(pturbo_going(&task), 10 * scale + 2 * d);
  EXPECT_EQ(T->turbo.bogus_delay_ticks_balance, 0u);
  EXPECT_EQ(out.take(), "");
}

TEST_F(PturboThread, DeltaInstructionsSpreadTheTaskCountOverItsSpan) {
  time_domain* saved = pturbo_data.td;
  pturbo_data.td = nullptr;  // one tick per cycle
  T->turbo.in_pturbo_mode = 1;
  T->turbo.pturbo_inst_count = 1000;
  task.start_cycle = 100;
  T->turbo.last_run_to_tick = 300;
  EXPECT_EQ(pturbo_get_delta_instructions(T, 100, 300), 1000u);
  EXPECT_EQ(pturbo_get_delta_instructions(T, 0, 1000), 1000u);
  EXPECT_EQ(pturbo_get_delta_instructions(T, 100, 200), 500u);
  EXPECT_EQ(pturbo_get_delta_instructions(T, 250, 250), 0u);
  EXPECT_EQ(pturbo_get_delta_instructions(T, 300, 400), 0u);  // after the task's span
  EXPECT_EQ(pturbo_get_delta_instructions(T, 0, 100), 0u);    // before it
  std::string text = captured([&] { EXPECT_EQ(pturbo_get_delta_instructions(T, 200, 150), 0u); });
  EXPECT_NE(text.find("to_cycle 150 less than from_cycle 200"), std::string::npos) << text;
  T->turbo.in_pturbo_mode = 0;
  EXPECT_EQ(pturbo_get_delta_instructions(T, 100, 300), 0u);
  pturbo_data.td = saved;
}

TEST_F(PturboThread, MoreThanTheActiveTasksAreRefusedCleanly) {
  std::vector<ptask_s> fill(MAX_PTASKS);
  for (int i = 0; i < MAX_PTASKS; i++) pturbo_data.active[i] = &fill[i];
  pturbo_data.started = true;
  T->turbo.pturbo_task = nullptr;
  uint64_t r = 1;
  std::string text = captured([&] { r = pturbo_go(T); });
  EXPECT_EQ(r, 0u);
  EXPECT_NE(text.find("Number of simultaneously active ptasks exceeds MAX_PTASKS (256)"),
            std::string::npos)
      << text;
  EXPECT_EQ(T->turbo.pturbo_task, nullptr);
  EXPECT_EQ(T->turbo.in_pturbo_mode, 0);
  EXPECT_EQ(pturbo_data.active_count, 0u);
  for (ptask_s*& slot : pturbo_data.active) slot = nullptr;
  pturbo_data.started = false;
}

TEST_F(PturboThread, StatisticsReportTheDispatchSums) {
  const uint64_t saved_dispatches = pturbo_data.dispatches;
  OutputCapture out;
  pturbo_data.dispatches = 0;
  pturbo_stats_print(0, M, 0, 0);
  std::string text = out.take();
  EXPECT_NE(text.find("Never Used"), std::string::npos) << text;
  EXPECT_EQ(text.find("Number of dispatches"), std::string::npos) << text;

  // Four dispatches of two tasks: 1000 instructions on the busiest thread of
  // each, 1500 in all.
  pturbo_data.dispatches = 4;
  pturbo_data.ptasks_dispatched = 8;
  pturbo_data.single_thread_instructions = 4000;
  pturbo_data.parallel_instructions = 6000;
  pturbo_data.per_cotask_instructions = 2000;
  pturbo_stats_print(0, M, 0, 0);
  text = out.take();
  for (const char* line : {"Number of dispatches: 4.", "Number of total ptasks dispatched: 8.",
                           "Average number of SMT Threads per dispatch: 2.000",
                           "Average (max) single-thread-instructions per dispatch: 1000.000",
                           "Average per-co-ptask parallel instructions per dispatch: 500.000",
                           "Average instructions per secondary ptask: 500.000",
                           "Maximum possible speedup of ParallelTurbo mode: 1.500", "Forecasts",
                           "Total Instructions "})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  pturbo_data.dispatches = saved_dispatches;
  pturbo_data.ptasks_dispatched = pturbo_data.single_thread_instructions = 0;
  pturbo_data.parallel_instructions = 0;
  pturbo_data.per_cotask_instructions = 0;
}

// The no-headway guard: only an unbroken run of short dispatches falls back,
// once per run, and the debug note says what kept them short.
TEST(PturboHeadway, OnlyAnUnbrokenRunOfShortDispatchesFallsBack) {
  auto data = std::make_unique<pturbo_data_s>();
  const uint64_t shorter = PTURBO_SHORT_DISPATCH_CYCLES - 1;
  for (uint32_t i = 1; i < PTURBO_SHORT_DISPATCH_LIMIT; i++)
    ASSERT_FALSE(pturbo_note_dispatch(data.get(), shorter, PTURBO_LIMIT_JOB, "dec"));
  // One dispatch of full length starts the count again.
  EXPECT_FALSE(pturbo_note_dispatch(data.get(), PTURBO_SHORT_DISPATCH_CYCLES, PTURBO_LIMIT_HORIZON,
                                    nullptr));
  EXPECT_EQ(data->short_dispatches, 0u);

  const int32_t saved = get_debug_flag(DEBUG_PTURBO);
  set_debug_flag(DEBUG_PTURBO, 1);
  OutputCapture out;
  int fallbacks = 0;
  for (uint32_t i = 0; i < 2 * PTURBO_SHORT_DISPATCH_LIMIT; i++) {
    pturbo_limit_cause cause = i % 4 == 0 ? PTURBO_LIMIT_TIME_SYNC : PTURBO_LIMIT_JOB;
    if (pturbo_note_dispatch(data.get(), 2, cause, "tick job")) {
      fallbacks++;
      EXPECT_EQ(i + 1, fallbacks * PTURBO_SHORT_DISPATCH_LIMIT);
    }
  }
  set_debug_flag(DEBUG_PTURBO, saved);
  EXPECT_EQ(fallbacks, 2);
  EXPECT_EQ(data->headway_fallbacks, 2u);
  std::string text = out.take();
  const std::string job = std::to_string(PTURBO_SHORT_DISPATCH_LIMIT * 3 / 4);
  const std::string sync = std::to_string(PTURBO_SHORT_DISPATCH_LIMIT / 4);
  for (const std::string& part :
       {std::string("no headway"), "kernel job " + job + " times", std::string("\"tick job\" 2"),
        "waiting for time " + sync + " times"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// The horizon grows while dispatches stay quiet, never past its cap, holds
// across a dispatch that a kernel job cut short, and falls back to the base
// horizon after anything else.
TEST(PturboHorizon, GrowsOnlyWhileDispatchesStayQuiet) {
  const uint64_t base = PTURBO_HORIZON_CYCLES, cap = base * PTURBO_HORIZON_GROWTH;
  const uint64_t own = base * PTURBO_HORIZON_GROWTH_OWN;
  struct Case {
    uint64_t horizon;
    pturbo_limit_cause cause;
    pturbo_dispatch_kind kind;
    uint64_t next;
  };
  for (const Case& c : {
           Case{base, PTURBO_LIMIT_HORIZON, PTURBO_DISPATCH_QUIET, 2 * base},
           Case{cap / 2, PTURBO_LIMIT_HORIZON, PTURBO_DISPATCH_QUIET, cap},
           Case{cap, PTURBO_LIMIT_HORIZON, PTURBO_DISPATCH_QUIET, cap},
           Case{4 * base, PTURBO_LIMIT_JOB, PTURBO_DISPATCH_QUIET, 4 * base},
           Case{4 * base, PTURBO_LIMIT_TIME_SYNC, PTURBO_DISPATCH_QUIET, base},
           Case{4 * base, PTURBO_LIMIT_ZAP, PTURBO_DISPATCH_QUIET, base},
           Case{cap, PTURBO_LIMIT_HORIZON, PTURBO_DISPATCH_EVENTFUL, base},
           Case{4 * base, PTURBO_LIMIT_JOB, PTURBO_DISPATCH_EVENTFUL, base},
           // A horizon grown while every task had a host thread, kept after
           // a job limited the dispatch once they no longer have.
           Case{own, PTURBO_LIMIT_JOB, PTURBO_DISPATCH_QUIET, cap},
       })
    EXPECT_EQ(pturbo_next_horizon(c.horizon, c.cause, c.kind, cap), c.next)
        << c.horizon << " cycles, cause " << c.cause << ", kind " << c.kind;
  // From the base, quiet dispatches reach the cap and stay there.
  for (uint64_t longest : {cap, own}) {
    uint64_t h = base;
    for (int i = 0; i < 64; i++)
      h = pturbo_next_horizon(h, PTURBO_LIMIT_HORIZON, PTURBO_DISPATCH_QUIET, longest);
    EXPECT_EQ(h, longest);
  }
}

// The horizon grows further only while every task has a host thread of its
// own: tasks that share one run one after another.
TEST(PturboHorizon, LongestWhenEveryTaskHasItsOwnHostThread) {
  const uint64_t cap = PTURBO_HORIZON_CYCLES * PTURBO_HORIZON_GROWTH;
  const uint64_t own = PTURBO_HORIZON_CYCLES * PTURBO_HORIZON_GROWTH_OWN;
  struct Case {
    uint32_t tasks;
    int host_threads;
    uint64_t longest;
  };
  for (const Case& c : {Case{8, 8, own}, Case{1, 1, own}, Case{3, 8, own}, Case{8, 2, cap},
                        Case{2, 1, cap}, Case{1, 0, cap}})
    EXPECT_EQ(pturbo_longest_horizon(c.tasks, c.host_threads), c.longest)
        << c.tasks << " tasks on " << c.host_threads << " host threads";
}

// Who orders a fast-path store against a load-and-reserve in the next
// dispatch: nobody with one host thread, the store itself without the
// process-wide barrier or after a dispatch busy with reservations, else the
// load-and-reserve.
TEST(PturboStoreOrdering, FollowsTheReservationsOfTheDispatchBefore) {
  struct Case {
    uint32_t starts;
    int host_threads;
    bool barrier;
    int32_t fence;
  };
  for (const Case& c : {Case{1000, 1, true, 0}, Case{1000, 1, false, 0}, Case{0, 2, false, 1},
                        Case{0, 8, true, 0}, Case{PTURBO_CHEAP_RESERVATIONS, 8, true, 0},
                        Case{PTURBO_CHEAP_RESERVATIONS + 1, 8, true, 1}})
    EXPECT_EQ(pturbo_choose_store_ordering(c.starts, c.host_threads, c.barrier), c.fence)
        << c.starts << " reservations, " << c.host_threads << " host threads, barrier "
        << c.barrier;
}

}  // namespace

// Dispatch order, the ready list, service proxies, runs and stops.
#include <cstring>

#include "tsim_fixture.h"

namespace {

using KernelTest = TsimTest;

// All four jobs are due at tick 0. Jobs a, b and c have equal priority and keep the order they
// were spawned in, while hi, spawned last but raised to 5 before the run, goes ahead of them.
TEST_F(KernelTest, SameTickRunsInReadyOrderAndHigherPriorityFirst) {
  for (const char* name : {"a", "b", "c"}) spawn(name, [this, name] { note(name); });
  job_p hi = spawn("hi", [this] { note("hi"); });
  job_set_priority(hi, 5);
  run();
  EXPECT_EQ(trace, (Trace{"hi@0", "a@0", "b@0", "c@0"}));
}

TEST_F(KernelTest, JobsRunInTickOrderAndTheClockFollows) {
  spawn("late", [this] {
    current_delay_ticks(30);
    note("late");
  });
  spawn("early", [this] {
    current_delay_ticks(10);
    note("early");
    // A delay counts from the current tick, so this one ends at 10 + 5 = 15, still ahead of the
    // other job's 30.
    current_delay_ticks(5);
    note("early2");
  });
  run();
  EXPECT_EQ(trace, (Trace{"early@10", "early2@15", "late@30"}));
  EXPECT_EQ(sim->now, 30u);
}

// TSIM_MAX_TICK is the answer when no event is scheduled. An empty run must leave the clock where
// it was and not move it to that value.
TEST_F(KernelTest, RunWithNothingScheduledReturnsAtOnce) {
  EXPECT_EQ(ticks_until_next_event(), TSIM_MAX_TICK);
  run();
  EXPECT_EQ(sim->now, 0u);
  EXPECT_FALSE(sim->running);
}

TEST_F(KernelTest, ProxyScheduledInThePastBecomesDueNow) {
  job_p sleeper = nullptr;
  sleeper = spawn("sleeper", [this] {
    // Stopped on its own counter, the job has no tick at which it would wake by itself, so "woken"
    // can only come from the job_schedule_at call below.
    counter_stop(job_counter(tsim_active_job));
    note("woken");
  });
  spawn("waker", [this, &sleeper] {
    current_delay_ticks(50);
    job_schedule_at(sleeper, 7);  // in the past: due now
    note("waker");
  });
  run();
  // Scheduling another job does not switch to it, so waker finishes its note first. The sleeper
  // then runs at 50, not 7, because the clock does not go back.
  EXPECT_EQ(trace, (Trace{"waker@50", "woken@50"}));
}

TEST_F(KernelTest, StopFlagEndsTheRunAndAnUnqueuedJobResumesFirst) {
  volatile uint32_t stop = 0;
  spawn("stopper", [&] {
    note("s1");
    stop = 1;
    tsim_dispatch(sim);  // on no queue: the run ends here
    note("s2");
  });
  spawn("other", [this] { note("other"); });
  tsim_run(sim, &stop);
  EXPECT_EQ(trace, (Trace{"s1@0"}));
  stop = 0;
  // The stopper continues inside its tsim_dispatch call, ahead of other, although other has been
  // ready since the first run. The flag has to be back at 0 by now, or this run would be told to
  // stop as well.
  tsim_run(sim, &stop);
  EXPECT_EQ(trace, (Trace{"s1@0", "s2@0", "other@0"}));
}

TEST_F(KernelTest, StopFlagSeenByNiceLeavesTheJobQueuedBehindOthers) {
  volatile uint32_t stop = 0;
  spawn("stopper", [&] {
    note("s1");
    stop = 1;
    // Unlike a bare tsim_dispatch, current_nice puts the job back on the ready queue before the
    // run stops. It therefore stands behind other when the second run starts.
    current_nice();
    note("s2");
  });
  spawn("other", [this] { note("other"); });
  tsim_run(sim, &stop);
  EXPECT_EQ(trace, (Trace{"s1@0"}));
  stop = 0;
  tsim_run(sim, &stop);
  EXPECT_EQ(trace, (Trace{"s1@0", "other@0", "s2@0"}));
}

TEST_F(KernelTest, NestedRunIsRefused) {
  // The refusal concerns the same kernel only; a job may run a different kernel, as a later test
  // does. The refused call returns, and the outer run then ends normally.
  spawn("nester", [this] { tsim_run(sim, nullptr); });
  run();
  EXPECT_TRUE(logged("test kernel is already running"));
}

TEST_F(KernelTest, TicksUntilNextEventSeesTheEarliestProxy) {
  Tick seen = 0;
  spawn("a", [] { current_delay_ticks(100); });
  spawn("b", [&] { seen = ticks_until_next_event(); });
  run();
  // When b runs at tick 0, a has already queued itself for tick 100.
  EXPECT_EQ(seen, 100u);
}

// The argument is the job to wake, or null. The proxy returned names what the kernel runs next,
// and null means that this service has nothing to run.
static job_proxy_p service_wakes(job_proxy_p proxy, void* arg) {
  (void)proxy;
  job_p job = static_cast<job_p>(arg);
  return job ? &job->proxy : nullptr;
}

TEST_F(KernelTest, ServiceProxyHandsControlToTheJobItReturns) {
  // Both service proxies are locals of the test and are linked into the ready list, so they must
  // outlive run().
  job_proxy_s service;
  service_proxy_init(&service, sim);
  job_p sleeper = spawn("sleeper", [this] {
    counter_stop(job_counter(tsim_active_job));
    note("woken");
  });
  job_readyq_add_service(&service, service_wakes, sleeper, 40);
  job_proxy_s idle;
  service_proxy_init(&idle, sim);
  job_readyq_add_service(&idle, service_wakes, nullptr, 20);  // returns null: nothing runs
  run();
  EXPECT_EQ(trace, (Trace{"woken@40"}));
}

TEST_F(KernelTest, ParkedServiceRunsWhenNothingIsDue) {
  // The callback is a plain function pointer, so its lambda cannot capture and counts in a static.
  // The static is reset because it would keep its value if the test were repeated in one process.
  static int calls;
  calls = 0;
  job_proxy_s parked;
  service_proxy_init(&parked, sim);
  job_emptyq_add_service(
      &parked,
      [](job_proxy_p, void*) -> job_proxy_p {
        calls++;
        return nullptr;
      },
      nullptr, sim);
  run();
  EXPECT_EQ(calls, 1);
  run();
  EXPECT_EQ(calls, 1);  // parked once, run once
}

TEST_F(KernelTest, PriorityChangeResortsAWaitQueue) {
  counter_p c = counter_new(sim, "gate");
  counter_set(c, 1);
  job_p a = spawn("a", [&] {
    counter_sync(c);
    note("a");
  });
  job_p b = spawn("b", [&] {
    counter_sync(c);
    note("b");
  });
  spawn("opener", [&] {
    // By now a and b wait on the counter in that order. Raising b has to reorder that queue as
    // well as change the job's priority, or opening the counter would let a run first.
    job_set_priority(b, 9);
    (void)a;
    counter_set(c, 0);
  });
  run();
  EXPECT_EQ(trace, (Trace{"b@0", "a@0"}));
  counter_free(c);
}

TEST_F(KernelTest, CurrentCallRunsOnTheHostStackAndReturnsItsResult) {
  static job_p seen_job;
  static uintptr_t host_local;
  void* result = nullptr;
  job_p me = spawn("caller", [&] {
    result = current_call(
        [](job_p job, void* a0, void*, void*, void*) -> void* {
          seen_job = job;
          char here;
          // The address of a local shows which stack the callee runs on. It is compared below with
          // the job's mapping, the stack_size bytes that start at stack.
          host_local = reinterpret_cast<uintptr_t>(&here);
          return a0;
        },
        reinterpret_cast<void*>(0x1234), nullptr, nullptr, nullptr);
  });
  run();
  EXPECT_EQ(result, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(seen_job, me);
  // The call ran outside the job's stack mapping.
  uintptr_t base = reinterpret_cast<uintptr_t>(me->stack);
  EXPECT_FALSE(host_local >= base && host_local < base + me->stack_size);
  // Without a job the function is simply called.
  EXPECT_EQ(current_call([](job_p job, void*, void*, void*, void*) -> void* { return job; },
                         nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(KernelTest, ReadyQueuesAreRecycledAndReused) {
  spawn("walker", [] {
    for (int i = 0; i < 50; i++) current_delay_ticks(3);
  });
  spawn("other", [] {
    for (int i = 0; i < 50; i++) current_delay_ticks(5);
  });
  run();
  int pooled = 0;
  for (jobq_p q = sim->jobq_pool; q; q = q->jq_next) pooled++;
  // The delays end at 90 different ticks: 50 + 50, less the 10 multiples of 15 up to 150 that both
  // jobs reach. Without recycling, far more than 4 records could pile up. The clock ends with the
  // slower job, at 50 * 5 = 250.
  EXPECT_LE(pooled, 4);  // two jobs need at most a few queue records
  EXPECT_EQ(sim->now, 250u);
}

TEST_F(KernelTest, PacingWithAZeroScaleDoesNotDivideByZero) {
  tsim_set_tsim_advance_ticks_threshold(sim, 1);
  tsim_set_tsim_ticks_delay_scale(sim, 0);
  spawn("a", [] { current_delay_ticks(1000); });
  spawn("b", [] { current_delay_ticks(500); });
  run();
  // The clock advances twice by 500 ticks, each time more than the threshold of 1. The schedule
  // must come out as it would without pacing.
  EXPECT_EQ(sim->now, 1000u);
}

// A kernel in a small space of its own runs out of ready-queue records: the run
// ends with a report, no job is lost, and a later run continues the schedule.
TEST_F(KernelTest, NoReadyQueueRecordEndsTheRunWithoutLosingJobs) {
  alignas(16) static char arena[32768];
  space_p space = space_new(arena, sizeof arena);
  ASSERT_NE(space, nullptr);
  tsim_p small = tsim_new_space("small", space);
  ASSERT_NE(small, nullptr);
  static Tick finished_at;
  finished_at = 0;
  job_p a = job_new(
      small, "a",
      [](void*) {
        current_delay_ticks(10);
        finished_at = tsim_active_job->sim->now;
      },
      nullptr);
  job_p b = job_new(
      small, "b", [](void*) {}, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The jobs are made first because they need space themselves. What remains is then taken in
  // 16-byte pieces until space_get returns null, so the run finds no room for a queue record.
  std::vector<void*> filler;
  while (void* p = space_get(space, 16, __FILE__, __LINE__)) filler.push_back(p);
  tsim_run(small, nullptr);
  EXPECT_TRUE(logged("can't allocate jobq"));
  // Still 0, so a has not got past its delay.
  EXPECT_EQ(finished_at, 0u);
  // Giving the pieces back lets the next run allocate its queue record, and a then completes its
  // 10 ticks as if nothing had happened.
  for (void* p : filler) space_put(p);
  tsim_run(small, nullptr);
  EXPECT_EQ(finished_at, 10u);
  tsim_free(small);
}

}  // namespace

namespace {

TEST_F(KernelTest, RunOfAnotherKernelFromInsideAJobGivesTheJobItsPlaceBack) {
  tsim_p inner = tsim_new("inner");
  static int inner_ran;
  inner_ran = 0;
  job_new(
      inner, "inner job",
      [](void*) {
        current_delay_ticks(3);
        inner_ran = 1;
      },
      nullptr);
  job_p outer = spawn("outer", [&] {
    tsim_run(inner, nullptr);
    // The inner run makes its own jobs active. If outer were not restored here, the delay that
    // follows would act on the wrong job.
    EXPECT_EQ(tsim_active_job, outer);
    current_delay_ticks(5);
    note("outer");
  });
  run();
  EXPECT_EQ(inner_ran, 1);
  // Each kernel keeps its own clock. The 3 ticks spent in inner do not count in sim, so outer
  // notes tick 5 and not 8.
  EXPECT_EQ(inner->now, 3u);
  EXPECT_EQ(trace, (Trace{"outer@5"}));
  tsim_free(inner);
}

}  // namespace

namespace {

// The ready-queue commands freeze a job by raising its own counter and thaw it
// by lowering it, each followed by a re-evaluation of its place.
TEST_F(KernelTest, QueueCheckTakesAFrozenJobOffTheScheduleAndPutsItBack) {
  job_p j = spawn("thread", [this] {
    current_delay_ticks(10);
    note("ran");
  });
  volatile uint32_t stop = 0;
  // Spawned second, this job runs after the first has queued itself for tick 10, and it stops the
  // run while the clock is still at 0.
  spawn("first step", [&] { stop = 1; });
  tsim_run(sim, &stop);  // j now waits on the ready queue of tick 10
  EXPECT_EQ(ticks_until_next_event(), 10u);
  job_set(j, 1);
  job_queue_check(j);
  EXPECT_EQ(ticks_until_next_event(), TSIM_MAX_TICK);
  stop = 0;
  run();
  EXPECT_TRUE(trace.empty());
  // The run with the job frozen had nothing to do and left the clock at 0, so the thawed job can
  // return to its old place at tick 10.
  job_set(j, 0);
  job_queue_check(j);
  run();
  EXPECT_EQ(trace, (Trace{"ran@10"}));
}

}  // namespace

namespace {

TEST_F(KernelTest, ExplicitSchedulingMovesOtherJobsOnly) {
  job_p sleeper = spawn("sleeper", [this] {
    current_delay_ticks(100);
    note("sleeper");
  });
  spawn("mover", [&] {
    job_schedule_to(sleeper, 200);  // only moves a job earlier: no effect
    job_schedule_to(sleeper, 40);
    job_schedule_at(tsim_active_job, 5);  // refused
    note("mover");
  });
  run();
  EXPECT_TRUE(logged("Cannot schedule yourself explicitly"));
  EXPECT_EQ(trace, (Trace{"mover@0", "sleeper@40"}));
  job_p late = spawn("late", [this] { note("late"); });
  job_schedule_delay(late, 7);  // already due now: not postponed
  // Unlike job_schedule_delay, job_schedule_at can also postpone a job. The clock stands at 40
  // after the first run, so late moves to 40 + 7 = 47.
  job_schedule_at(late, sim->now + 7);
  run();
  EXPECT_EQ(trace.back(), "late@47");
}

TEST_F(KernelTest, DispatchControllerSeesEveryDispatchAndDisablesTheFastPath) {
  static int calls;
  calls = 0;
  tsim_dispatch_controller = [](tsim_p) { calls++; };
  uint64_t before = tsim_dispatch_version(sim);
  spawn("alone", [] {
    for (int i = 0; i < 3; i++) current_delay_ticks(5);
  });
  run();
  // The controller is a global hook. Left in place, it would go on being called in later tests and
  // keep the fast path off for them.
  tsim_dispatch_controller = nullptr;
  // One dispatch to start, one per delay (no fast path), one to end.
  EXPECT_EQ(tsim_dispatch_version(sim) - before, 5u);
  EXPECT_GE(calls, 5);
}

}  // namespace

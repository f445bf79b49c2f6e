// Time advance, loops, server pools, alarms and idle tasks.
#include <csignal>
#include <cstring>

#include "tsim_fixture.h"

namespace {

using TimeTest = TsimTest;

TEST_F(TimeTest, LoneJobAdvancesTheClockWithoutSwitching) {
  uint64_t before = 0, after = 0;
  spawn("alone", [&] {
    before = tsim_dispatch_version(sim);
    for (int i = 0; i < 3; i++) current_delay_ticks(5);
    after = tsim_dispatch_version(sim);
    note("done");
  });
  run();
  EXPECT_EQ(trace, (Trace{"done@15"}));
  EXPECT_EQ(after, before);
}

// A run of inline delays takes the next due tick once, and again after a
// job is made ready: a job made ready meanwhile at an earlier tick is not
// jumped over.
TEST_F(TimeTest, DelayRunSeesJobsMadeReadyDuringIt) {
  spawn("sleeper", [this] {
    current_delay_ticks(100);
    note("sleeper");
  });
  spawn("runner", [this] {
    tsim_delay_run run;
    ASSERT_TRUE(tsim_delay_run_begin(&run));
    EXPECT_EQ(tsim_delay_run_room(&run), 99u);
    EXPECT_TRUE(tsim_delay_run_ticks(&run, 10));
    EXPECT_FALSE(tsim_delay_run_ticks(&run, 0));   // nothing to charge: the usual delay
    EXPECT_FALSE(tsim_delay_run_ticks(&run, 90));  // the sleeper is due at 100
    EXPECT_EQ(sim->now, 10u);
    spawn("woken", [this] { note("woken"); });  // ready now, at 10
    EXPECT_EQ(tsim_delay_run_room(&run), 0u);
    EXPECT_FALSE(tsim_delay_run_ticks(&run, 1));
    note("runner");
  });
  run();
  EXPECT_EQ(trace, (Trace{"runner@10", "woken@10", "sleeper@100"}));
}

TEST_F(TimeTest, NiceAndZeroDelayAlternateJobsOfTheSameTick) {
  for (const char* name : {"a", "b"}) {
    spawn(name, [this, name] {
      for (int i = 0; i < 2; i++) {
        note(name);
        if (i == 0)
          current_nice();
        else
          current_delay_ticks(0);
      }
    });
  }
  run();
  EXPECT_EQ(trace, (Trace{"a@0", "b@0", "a@0", "b@0"}));
}

TEST_F(TimeTest, RefusedAndClampedDelays) {
  spawn("j", [this] {
    current_delay_ticks(100);
    tsim_active_job->job_in_chunky_mode = 1;
    current_delay_ticks(5);  // refused: chunky jobs delay through the thread code
    tsim_active_job->job_in_chunky_mode = 0;
    note("chunky");
    current_delay_ticks(TSIM_MAX_TICK);  // wraps: due now
    note("overflow");
    current_delay_to_tick(50);  // the past: the clock does not run backward
    note("backward");
    current_delay_to_tick(120);
    note("forward");
  });
  run();
  EXPECT_EQ(trace, (Trace{"chunky@100", "overflow@100", "backward@100", "forward@120"}));
  EXPECT_TRUE(
      logged("chunky job #0[j] called current_delay_ticks rather than Thread_delay_cycles"));
  EXPECT_TRUE(logged("time has overflowed: now=100"));
  EXPECT_TRUE(logged("qTSIM going backward"));
}

TEST_F(TimeTest, PendingReinitializationMovesTheJob) {
  job_p j = spawn("thread", [this] {
    current_delay_ticks(10);
    job_check_for_reinitialization();
    note("after");
    job_check_for_reinitialization();  // flag cleared: nothing happens
    note("again");
  });
  job_set_needs_reinitializing(j, 500);
  job_set_needs_reinitializing(nullptr, 1);
  run();
  EXPECT_EQ(trace, (Trace{"after@500", "again@500"}));
}

TEST_F(TimeTest, ServerPoolSharesItsServers) {
  nat_p nat = nat_new(sim, 2);
  ASSERT_NE(nat, nullptr);
  for (const char* name : {"a", "b", "c"}) {
    spawn(name, [this, nat, name] {
      nat_consume_ticks(nat, 10);
      note(name);
    });
  }
  run();
  EXPECT_EQ(trace, (Trace{"a@10", "b@10", "c@20"}));
  // Growing keeps the busy servers and adds free ones.
  EXPECT_TRUE(nat_reset_width(nat, 4));
  EXPECT_EQ(nat->width, 4u);
  EXPECT_EQ(nat->next_free[0], 20u);
  EXPECT_EQ(nat->next_free[3], 0u);
  nat_free(nat);
}

struct LoopLog {
  TsimTest* test;
  std::vector<Tick> calls;
  Tick stall_once = 0;
};

void loop_function(loop_p loop, void* arg) {
  LoopLog* log = static_cast<LoopLog*>(arg);
  log->calls.push_back(loop->job.sim->now);
  if (log->stall_once) {
    Tick t = log->stall_once;
    log->stall_once = 0;
    current_delay_ticks(t);
  }
}

TEST_F(TimeTest, LoopFiresEveryPeriodAndRestartsItsPhaseWhenSet) {
  LoopLog log{this, {}, 0};
  loop_p loop = loop_new(sim, 100, loop_function, &log);
  ASSERT_NE(loop, nullptr);
  volatile uint32_t stop = 0;
  spawn("control", [&] {
    current_delay_ticks(230);
    loop_set(loop, 50);
    current_delay_ticks(110);
    stop = 1;
  });
  tsim_run(sim, &stop);
  EXPECT_EQ(log.calls, (std::vector<Tick>{100, 200, 280, 330}));
  loop_free(loop);
}

TEST_F(TimeTest, LateLoopCatchesUpByWholePeriods) {
  LoopLog log{this, {}, 250};
  loop_p loop = loop_new(sim, 100, loop_function, &log);
  volatile uint32_t stop = 0;
  spawn("control", [&] {
    current_delay_ticks(700);
    stop = 1;
  });
  tsim_run(sim, &stop);
  // The first call stalls until 350; the lag of 150 is covered by 200 ticks.
  EXPECT_EQ(log.calls, (std::vector<Tick>{100, 550, 650}));
  loop_free(loop);
}

TEST_F(TimeTest, StoppedLoopWaitsForLoopSet) {
  LoopLog log{this, {}, 0};
  loop_p loop = loop_new(sim, 0, loop_function, &log);
  spawn("control", [&] {
    current_delay_ticks(1000);
    loop_set(loop, 10);
    current_delay_ticks(25);
    loop_set(loop, 0);
  });
  run();
  EXPECT_EQ(log.calls, (std::vector<Tick>{1010, 1020}));
  loop_free(loop);
}

// A loop set before its job ever ran (a machine's heartbeat set at the prompt,
// before the first run) fires one period after the set, not two.
TEST_F(TimeTest, LoopSetBeforeItsJobRanFiresAfterOnePeriod) {
  LoopLog log{this, {}, 0};
  loop_p loop = loop_new(sim, 0, loop_function, &log);
  loop_set(loop, 40);
  volatile uint32_t stop = 0;
  spawn("control", [&] {
    current_delay_ticks(130);
    stop = 1;
  });
  tsim_run(sim, &stop);
  EXPECT_EQ(log.calls, (std::vector<Tick>{40, 80, 120}));
  loop_free(loop);
}

TEST_F(TimeTest, AlarmSignalReleasesTheAlarmJobThroughTheDispatcher) {
  static int fired;
  fired = 0;
  alarm_p a = alarm_new(
      sim, "alarm", 1, [](void*) { fired++; }, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(alarm_chain, a);
  spawn("worker", [&] {
    raise(SIGALRM);  // the handler only takes note
    EXPECT_EQ(fired, 0);
    current_delay_ticks(1);  // the dispatcher releases the alarm job
    note("worker");
  });
  run();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(trace, (Trace{"worker@1"}));
  alarm_free(a);
  EXPECT_EQ(alarm_chain, nullptr);
}

struct IdleFixture : TsimTest {
  idle_scheduler_p idle = nullptr;
  void SetUp() override {
    TsimTest::SetUp();
    idle = idle_scheduler_init(sim);
    ASSERT_NE(idle, nullptr);
  }
  void TearDown() override {
    idle_scheduler_quit(idle);
    TsimTest::TearDown();
  }
};

TEST_F(IdleFixture, UniqueTaskIsRegisteredOnceAndRunsWhileItsDurationLasts) {
  static volatile uint32_t stop;
  static int runs;
  stop = 0;
  runs = 0;
  idle_schedule_s schedule = {DURATION, 1000000, 0, 0, 0, 0};
  auto task_fn = [](idle_task_p, void*) {
    if (++runs == 2) stop = 1;
  };
  idle_task_p t = idle_task_new(idle, &schedule, task_fn, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(idle_task_new(idle, &schedule, task_fn, nullptr), nullptr);
  schedule.multiple_instances = 1;
  idle_task_p second = idle_task_new(idle, &schedule, real_time_delay_task, nullptr);
  EXPECT_NE(second, nullptr);
  tsim_run(sim, &stop);
  EXPECT_EQ(runs, 2);
  // Without a base domain the scheduler looks again every 2000000 ticks.
  EXPECT_EQ(sim->now, 2000000u);
  EXPECT_EQ(t->last_invoked, 2000000u);
}

}  // namespace

namespace {

TEST_F(IdleFixture, LooksAgainAfterTheScaledDelayOnceGivenAScale) {
  static volatile uint32_t stop;
  static int runs;
  stop = 0;
  runs = 0;
  Tick scale = 3;  // ticks per cycle of the base clock
  idle_scheduler_set_scale(idle, &scale);
  idle_schedule_s schedule = {DURATION, 1000000, 0, 0, 0, 0};
  ASSERT_NE(idle_task_new(
                idle, &schedule,
                [](idle_task_p, void*) {
                  if (++runs == 2) stop = 1;
                },
                nullptr),
            nullptr);
  tsim_run(sim, &stop);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(sim->now, 3u * 2000000u);
}

TEST_F(IdleFixture, ExpiredDurationTaskIsRemoved) {
  static int runs;
  runs = 0;
  idle_schedule_s schedule = {DURATION, 0, 0, 0, 0, 0};  // expires at once
  idle_task_p t = idle_task_new(
      idle, &schedule, [](idle_task_p, void*) { runs++; }, nullptr);
  ASSERT_NE(t, nullptr);
  t->duration_start_s -= 1;  // registered a second ago
  volatile uint32_t stop = 0;
  spawn("stopper", [&] {
    current_delay_ticks(1);
    stop = 1;
  });
  tsim_run(sim, &stop);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(idle->first, nullptr);
}

}  // namespace

namespace {

// Parallel dispatches may run past the idle scheduler's job only while it
// has no task that it runs (other schedule types are carried, never run).
TEST_F(IdleFixture, JobIsIdleOnlyWithoutADurationTask) {
  EXPECT_TRUE(idle_scheduler_job_is_idle(idle->job));
  idle_schedule_s one_time = {ONE_TIME, 1000000, 1, 0, 0, 0};
  idle_task_p carried = idle_task_new(idle, &one_time, real_time_delay_task, nullptr);
  ASSERT_NE(carried, nullptr);
  EXPECT_TRUE(idle_scheduler_job_is_idle(idle->job));
  idle_schedule_s duration = {DURATION, 1000000, 1, 0, 0, 0};
  ASSERT_NE(idle_task_new(idle, &duration, real_time_delay_task, nullptr), nullptr);
  EXPECT_FALSE(idle_scheduler_job_is_idle(idle->job));
  idle_scheduler_remove_all_task(idle);
  EXPECT_TRUE(idle_scheduler_job_is_idle(idle->job));

  job_p other = spawn("other", [] {});
  EXPECT_FALSE(idle_scheduler_job_is_idle(other));
  EXPECT_FALSE(idle_scheduler_job_is_idle(nullptr));
}

}  // namespace

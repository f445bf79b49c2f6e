// Counters, gates and the other blocking synchronisation objects.
#include "tsim_fixture.h"

namespace {

using SyncTest = TsimTest;

// Opening the counter only makes the waiters ready. The opener keeps running until it ends, so its
// note comes first, and the waiters follow at the same tick in the order they blocked.
TEST_F(SyncTest, CounterOpeningWakesAllWaitersInBlockOrder) {
  counter_p c = counter_new(sim, "c");
  counter_set(c, 1);
  for (const char* name : {"a", "b", "c"})
    spawn(name, [=, this] {
      counter_sync(c);
      note(name);
    });
  spawn("opener", [=, this] {
    current_delay_ticks(9);
    counter_set(c, 0);
    note("opener");
  });
  run();
  EXPECT_EQ(trace, (Trace{"opener@9", "a@9", "b@9", "c@9"}));
  counter_free(c);
}

TEST_F(SyncTest, CounterCountsDownToRelease) {
  // A new counter starts at 0, which is open, and the name may be null.
  counter_p c = counter_new(sim, nullptr);
  spawn("open", [=, this] {
    counter_sync(c);
    note("open");
  });  // at 0: returns at once
  run();
  // Two downs are needed: the one at tick 1 leaves 1 and wakes nobody, the one at tick 2 reaches 0
  // and releases the waiter.
  counter_set(c, 2);
  spawn("waiter", [=, this] {
    counter_sync(c);
    note("released");
  });
  spawn("downer", [=] {
    current_delay_ticks(1);
    EXPECT_EQ(counter_down(c), 1);
    current_delay_ticks(1);
    EXPECT_EQ(counter_down(c), 0);
  });
  run();
  EXPECT_EQ(trace, (Trace{"open@0", "released@2"}));
  // Adding wakes only when the amount is negative and the count drops to 0 or below.
  counter_set(c, -5);
  // counter_add returns the new value, here -5 + 3 = -2.
  EXPECT_EQ(counter_add(c, 3), -2);
  counter_set(c, 1);
  spawn("w", [=, this] {
    counter_sync(c);
    note("w");
  });
  // The clock keeps its value between runs, so this job starts at tick 2, adds at 3 and opens the
  // counter at 4.
  spawn("adder", [=] {
    current_delay_ticks(1);
    counter_add(c, 1);  // 2: nobody woken
    current_delay_ticks(1);
    counter_add(c, -2);  // 0: wakes
  });
  run();
  EXPECT_EQ(trace.back(), "w@4");
  counter_free(c);
}

// A waiter with a timeout is both in the counter's queue and due at a later tick. Whichever ends
// the wait must cancel the other, or the job could be woken a second time. The first job checks
// the queue after a timeout, the second checks the pending events after an opening.
TEST_F(SyncTest, CounterWaitReturnsOpenedOrTimedOutAndDropsTheOtherWait) {
  counter_p c = counter_new(sim, "c");
  counter_set(c, 1);
  Awakened_Result_t timed_out = -9, opened = -9;
  spawn("times out", [&] {
    timed_out = counter_wait(c, 100);
    note("timeout");
    EXPECT_EQ(jobq_count(&c->waiting), 0);
  });
  run();
  spawn("opened", [&] {
    opened = counter_wait(c, 100);
    note("opened");
    EXPECT_EQ(ticks_until_next_event(), TSIM_MAX_TICK);  // the timeout is gone
  });
  // This run starts at tick 100. The counter opens at 130 and the delay of 5 puts the waiter at
  // 135, well before its timeout at 200.
  spawn("opener", [&] {
    current_delay_ticks(30);
    counter_reset_delay(c, 5);  // opens; the waiter is due 5 ticks later
  });
  run();
  EXPECT_EQ(timed_out, 0);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(trace, (Trace{"timeout@100", "opened@135"}));
  counter_set(c, 0);
  EXPECT_EQ(counter_wait(c, 10), 1);  // open: at once, even without a job
  counter_free(c);
}

TEST_F(SyncTest, Counter64BehavesAsItsNamesake) {
  counter64_p c = counter64_new(sim, "big");
  // 1 << 40 has its low 32 bits all zero, so a count cut to 32 bits would look open and let the
  // job through at tick 0.
  counter64_set(c, 1ll << 40);
  spawn("w", [=, this] {
    counter64_sync(c);
    note("w");
  });
  spawn("o", [=] {
    current_delay_ticks(3);
    counter64_add(c, -(1ll << 40));
  });
  run();
  EXPECT_EQ(trace, (Trace{"w@3"}));
  counter64_free(c);
}

// A leave with jobs waiting passes the unit straight on, so the count never drops and a newcomer
// at the same tick cannot slip in. The second job therefore enters at 10 and the third only when
// the second leaves at 15.
TEST_F(SyncTest, GateHandsItsUnitToTheNextWaiter) {
  gate_p g = gate_new(sim, 1);
  spawn("first", [=, this] {
    gate_enter(g);
    note("first in");
    current_delay_ticks(10);
    gate_leave(g);
    EXPECT_EQ(gate_count(g), 1u);  // handed over, not released
    note("first out");
  });
  spawn("second", [=, this] {
    current_delay_ticks(1);
    gate_enter(g);
    note("second in");
    current_delay_ticks(5);
    gate_leave(g);
  });
  spawn("third", [=, this] {
    current_delay_ticks(10);  // same tick as the leave: waits behind second
    EXPECT_FALSE(gate_try(g));
    gate_enter(g);
    note("third in");
    gate_leave(g);
  });
  run();
  EXPECT_EQ(trace, (Trace{"first in@0", "first out@10", "second in@10", "third in@15"}));
  EXPECT_EQ(gate_count(g), 0u);
  gate_free(g);
}

// The holder takes both units, so the waiter blocks at tick 1. At tick 5 the first leave serves
// the waiter and the second finds nobody queued, which leaves a unit free for the late job.
TEST_F(SyncTest, FreeGateEntryLetsAlreadyWokenJobsRunFirst) {
  gate_p g = gate_new(sim, 2);
  gate_p hold = gate_new(sim, 1);
  spawn("holder", [=, this] {
    gate_enter(g);
    gate_enter(g);  // full
    current_delay_ticks(5);
    gate_leave(g);  // hands a unit to the waiter
    gate_leave(g);  // frees one unit
    note("left");
  });
  spawn("waiter", [=, this] {
    current_delay_ticks(1);
    gate_enter(g);
    note("waiter in");
  });
  spawn("late", [=, this] {
    current_delay_ticks(5);
    gate_enter(g);  // free unit, but the waiter was woken first
    note("late in");
  });
  (void)hold;
  run();
  EXPECT_EQ(trace, (Trace{"left@5", "waiter in@5", "late in@5"}));
  gate_free(g);
  gate_free(hold);
}

TEST_F(SyncTest, GateWidthChangeTakesEffectAtTheNextLeave) {
  gate_p g = gate_new(sim, 1);
  spawn("holder", [=] {
    gate_enter(g);
    current_delay_ticks(10);
    // The new width is only noted here: gate_max stays 1 until the leave at tick 20 applies it.
    gate_reset_width(g, 3);
    EXPECT_EQ(gate_max(g), 1u);
    current_delay_ticks(10);
    gate_leave(g);
  });
  // Neither job leaves the gate, so both can enter at tick 20 only if that one leave admits as
  // many waiters as the new width allows.
  for (const char* name : {"a", "b"})
    spawn(name, [=, this] {
      current_delay_ticks(1);
      gate_enter(g);
      note(name);
    });
  run();
  EXPECT_EQ(trace, (Trace{"a@20", "b@20"}));
  EXPECT_EQ(gate_max(g), 3u);
  gate_free(g);
}

TEST_F(SyncTest, SynchronousGateAdmitsOnlyAtItsClockTicks) {
  gate_p g = gate_new(sim, 1);
  // Phase 0 and period 10 give clock ticks at 0, 10, 20 and so on. The holder enters at 0 without
  // delay; the unit given back at 13 reaches the waiter at 20.
  gate_synchronous(g, nullptr, 0, 10);
  spawn("holder", [=, this] {
    gate_enter(g);
    note("holder in");
    current_delay_ticks(13);
    gate_leave(g);
  });
  spawn("waiter", [=, this] {
    current_delay_ticks(2);
    gate_enter(g);
    note("waiter in");
  });
  run();
  EXPECT_EQ(trace, (Trace{"holder in@0", "waiter in@20"}));
  EXPECT_EQ(synchronous_next_tick(&g->sync_info), 20u);
  // A clock tick counts as its own next tick, so 20 gives 20, while 21 gives 30. The clock is set
  // by hand because the run is over.
  sim->now = 21;
  EXPECT_EQ(synchronous_next_tick(&g->sync_info), 30u);
  gate_free(g);
}

// The jobs arrive at ticks 0, 10 and 20, and the third arrival frees them together. The last to
// arrive goes behind the jobs it woke, hence j2 at the end.
TEST_F(SyncTest, BarrierReleasesWhenTheLastArrives) {
  barrier_p b = barrier_new(sim, 3);
  for (int i = 0; i < 3; i++) {
    std::string name = "j" + std::to_string(i);
    spawn(name.c_str(), [=, this] {
      current_delay_ticks((Tick)i * 10);
      barrier_wait(b);
      note(name);
    });
  }
  run();
  EXPECT_EQ(trace, (Trace{"j0@20", "j1@20", "j2@20"}));
  // The barrier does not rearm after its release. A further arrival finds the count at 0, is
  // reported in the log and passes without blocking.
  spawn("fourth", [=, this] {
    barrier_wait(b);
    note("fourth");
  });
  run();
  EXPECT_TRUE(logged("(barrier_signal) bar count is already 0"));
  EXPECT_EQ(trace.back(), "fourth@20");
  barrier_free(b);
}

TEST_F(SyncTest, EventWaitersQueuersAndTimeouts) {
  event_p e = event_new(sim, "ev");
  event_signal(e);  // nobody waits: the event is set
  EXPECT_EQ(event_state(e), TSIM_EVENT_OCCURRED);
  Awakened_Result_t r1 = -9, r2 = -9, r3 = -9;
  // The wait finds the event already set, returns 0 at once and clears it. This has to finish
  // before the next jobs are spawned, or one of them could use up the signal.
  spawn("immediate", [&] {
    r1 = event_wait(e);
    note("immediate");
  });
  run();
  EXPECT_EQ(r1, 0);
  EXPECT_EQ(event_state(e), TSIM_EVENT_NOT_OCCURRED);
  for (const char* name : {"w1", "w2"})
    spawn(name, [=, this] {
      event_wait(e);
      note(name);
    });
  for (const char* name : {"q1", "q2"})
    spawn(name, [=, this] {
      event_queue(e);
      note(name);
    });
  spawn("timed", [&] {
    r2 = event_wait_timeout(e, 100);
    note("timed");
  });
  spawn("late", [&] {
    r3 = event_queue_timeout(e, 3);
    note("late");
  });
  // By tick 5 the late queuer has given up at 3. The signal wakes w1, w2 and timed together, but
  // just one queued job, q1.
  spawn("signal", [=] {
    current_delay_ticks(5);
    event_signal(e);  // every waiter and the first queuer
  });
  run();
  EXPECT_EQ(r2, TSIM_EVENT_OCCURRED);
  EXPECT_EQ(r3, TSIM_WAIT_TIMEOUT);
  EXPECT_EQ(trace, (Trace{"immediate@0", "late@3", "w1@5", "w2@5", "timed@5", "q1@5"}));
  EXPECT_EQ(event_queue_cnt(e), 1);  // q2 still queued
  event_free(e);                     // reported and woken, not left hanging
  EXPECT_TRUE(logged("event ev has waiting jobs"));
  run();
  // The clock still stands at 5, so the timeout that was due at 100 went away when the signal woke
  // the timed job.
  EXPECT_EQ(trace.back(), "q2@5");
}

// The three jobs queue at tick 1 in the order 1, 5, 3 while the holder has the only unit. Larger
// values are served first, each holding the gate for one tick: 5 at 10, 3 at 11, 1 at 12.
TEST_F(SyncTest, PgateServesWaitersByWaitPriority) {
  pgate_p pg = pgate_new(sim, 1);
  spawn("holder", [=] {
    pgate_enter(pg, 0);
    current_delay_ticks(10);
    pgate_leave(pg);
  });
  uint32_t bps[] = {1, 5, 3};
  for (uint32_t bp : bps) {
    std::string name = "bp" + std::to_string(bp);
    spawn(name.c_str(), [=, this] {
      current_delay_ticks(1);
      pgate_enter(pg, bp);
      note(name);
      current_delay_ticks(1);
      pgate_leave(pg);
    });
  }
  run();
  EXPECT_EQ(trace, (Trace{"bp5@10", "bp3@11", "bp1@12"}));
  pgate_free(pg);
}

// Entering a box takes two steps, the indexed gate and then the one shared by the box. A try that
// fails at the second step must undo the first, or the indexed gate would stay taken with no job
// inside. A bad index is refused before either step, so those calls work even outside a job.
TEST_F(SyncTest, BoxesCheckTheirGateIndexFirst) {
  pgatebox_p pgb = pgatebox_new(sim, 2, 1, 1);
  gatebox_p gb = gatebox_new(sim, 2, 1, 1);
  EXPECT_EQ(pgatebox_try(pgb, 2, 0), 0);
  EXPECT_TRUE(logged("pgatebox: index (2) out of range (2)"));
  EXPECT_EQ(pgatebox_try(pgb, -1, 0), 0);
  EXPECT_EQ(gatebox_try(gb, 5), 0);
  EXPECT_TRUE(logged("gatebox: index (5) out of range (2)"));
  EXPECT_EQ(gatebox_0(gb, 9), nullptr);
  spawn("boxes", [=] {
    EXPECT_EQ(pgatebox_try(pgb, 0, 0), 1);
    EXPECT_EQ(pgatebox_try(pgb, 1, 0), 0);  // the shared pgate is full: gate 1 given back
    EXPECT_EQ(gate_count(&pgb->gates[1]), 0u);
    gatebox_enter(gb, 1);
    EXPECT_EQ(gatebox_count(gb), 1u);
    EXPECT_EQ(gatebox_try(gb, 0), 0);  // stage 1 full: gate 0 given back
    EXPECT_EQ(gate_count(gatebox_0(gb, 0)), 0u);
    gatebox_leave(gb, 1);
    EXPECT_EQ(gatebox_count(gb), 0u);
  });
  run();
  pgatebox_free(pgb);
  gatebox_free(gb);
}

TEST_F(SyncTest, LatchSharesAndValveMovesHandOverHand) {
  gate_p g1 = gate_new(sim, 1), g2 = gate_new(sim, 1);
  latch_p l = latch_new(sim, g1);
  valve_p v = valve_new(sim);
  spawn("j", [=] {
    // Both enters share one unit of g1: the first takes it and the last leave gives it back.
    latch_enter(l);
    latch_enter(l);
    EXPECT_EQ(gate_count(g1), 1u);
    latch_leave(l);
    EXPECT_EQ(gate_count(g1), 1u);
    latch_leave(l);
    EXPECT_EQ(gate_count(g1), 0u);
    EXPECT_TRUE(latch_try(l));
    // Cleanup gives back the unit still held from latch_try.
    latch_cleanup(l);
    EXPECT_EQ(gate_count(g1), 0u);

    valve_enter(v, g1);
    // The valve holds one gate at a time, so entering g2 gives up g1.
    valve_enter(v, g2);
    EXPECT_EQ(gate_count(g1), 0u);
    EXPECT_EQ(gate_count(g2), 1u);
    // Succeeds although g2 has a width of 1 and is full, because the valve itself holds it.
    EXPECT_TRUE(valve_try(v, g2));
    EXPECT_TRUE(valve_try(v, g1));
    EXPECT_EQ(gate_count(g2), 0u);
    valve_leave(v);
    EXPECT_EQ(gate_count(g1), 0u);
  });
  run();
  latch_free(l);
  valve_free(v);
  gate_free(g1);
  gate_free(g2);
}

TEST_F(SyncTest, FenceServerAndMutex) {
  fence_p f = fence_new(sim, "fence");
  server_p s = server_new(sim, "server");
  mutex_p m = mutex_new(sim, "mutex");
  int timed = -1;
  // Waiting on value 0 blocks while the fence still stands at 0; the advance at tick 4 takes it to
  // 1.
  spawn("fence waiter", [=, this] {
    fence_wait(f, 0);
    note("fence");
  });
  spawn("advancer", [=] {
    current_delay_ticks(4);
    fence_advance(f);
  });
  spawn("server a", [=] {
    server_enter(s);
    current_delay_ticks(10);
    server_leave(s);  // handed to b
  });
  spawn("server b", [=, this] {
    current_delay_ticks(1);
    EXPECT_FALSE(server_try(s));
    server_enter(s);
    note("b");
    current_delay_ticks(50);
    server_leave(s);
  });
  // Server a hands over to b at 10 and b keeps it until 60, so c, waiting since 2 with a limit of
  // 20, gives up at 22 and gets 0.
  spawn("server c", [&, s] {
    current_delay_ticks(2);
    timed = server_enter_timeout(s, 20);
    note("c");
  });
  // An uncontended lock and unlock also work outside a job.
  mutex_lock(m);
  mutex_unlock(m);
  run();
  EXPECT_EQ(fence_get(f), 1u);
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(trace, (Trace{"fence@4", "b@10", "c@22"}));
  fence_free(f);
  server_free(s);
  mutex_free(m);
}

TEST_F(SyncTest, CleanupWakesJobsLeftWaiting) {
  gate_p g = gate_new(sim, 1);
  counter_p c = counter_new(sim, "c");
  counter_set(c, 1);
  volatile uint32_t stop = 0;
  // Ends without leaving, so the gate stays full and its waiter has no one to wake it.
  spawn("holder", [=] { gate_enter(g); });
  spawn("gate waiter", [=, this] {
    gate_enter(g);
    note("gate waiter");
  });
  spawn("counter waiter", [=, this] {
    counter_sync(c);
    note("counter waiter");
  });
  spawn("stopper", [&] {
    current_delay_ticks(1);
    stop = 1;
  });
  tsim_run(sim, &stop);
  EXPECT_TRUE(trace.empty());
  // Freeing an object with waiters logs the fact and makes those jobs ready. They resume in the
  // run below, still at tick 1, after both objects have been freed.
  gate_free(g);
  counter_free(c);
  EXPECT_TRUE(logged("gate has waiting jobs"));
  EXPECT_TRUE(logged("counter has waiting jobs"));
  run();
  EXPECT_EQ(trace, (Trace{"gate waiter@1", "counter waiter@1"}));
}

}  // namespace

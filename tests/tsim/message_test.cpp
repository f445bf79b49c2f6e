// Mailboxes, ports, laters, resources and wait sets.
#include <cstring>

#include "tsim_fixture.h"

namespace {

using MessageTest = TsimTest;

// The first receive finds 11 already queued and takes no time, hence first@0. The second finds the
// mailbox empty and waits for the send at tick 7.
TEST_F(MessageTest, MailboxQueuesOrHandsOverDirectly) {
  mailbox_p mb = mailbox_new(sim, "mb");
  mailbox_send(mb, 11);  // nobody receives yet: queued
  uintptr_t got1 = 0, got2 = 0;
  spawn("receiver", [&] {
    EXPECT_EQ(mailbox_receive(mb, &got1), 11u);
    note("first");
    mailbox_receive(mb, &got2);  // waits for a sender
    note("second");
  });
  spawn("sender", [=] {
    current_delay_ticks(7);
    mailbox_send(mb, 22);
  });
  run();
  EXPECT_EQ(got1, 11u);
  EXPECT_EQ(got2, 22u);
  EXPECT_EQ(trace, (Trace{"first@0", "second@7"}));
  mailbox_free(mb);
}

TEST_F(MessageTest, SynchronousSendWaitsForTheReceiverOrTimesOut) {
  mailbox_p mb = mailbox_new(sim, "mb");
  int timed = -1, untimed = -1;
  // The timed send gives up at tick 10 and returns 0. The untimed one starts at 10 and stays
  // blocked until the receiver arrives at 30, then returns 1.
  spawn("impatient", [&] {
    timed = mailbox_send_synchronous_timeout(mb, 5, 10);
    note("gave up");
    EXPECT_EQ(mb->first, nullptr);  // the message was withdrawn
    untimed = mailbox_send_synchronous(mb, 6);
    note("delivered");
  });
  uintptr_t v = 0;
  Awakened_Result_t r = 0;
  spawn("receiver", [&] {
    current_delay_ticks(30);
    // The sender is already waiting when this starts at tick 30, so the message is taken at once
    // and the 5-tick limit is not used.
    r = mailbox_receive_timeout(mb, &v, 5);
  });
  run();
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(untimed, 1);
  EXPECT_EQ(v, 6u);
  EXPECT_EQ(r, TSIM_EVENT_OCCURRED);
  EXPECT_EQ(trace, (Trace{"gave up@10", "delivered@30"}));
  // A timed receive with nothing sent times out and leaves the value alone.
  v = 99;
  spawn("nothing", [&] { r = mailbox_receive_timeout(mb, &v, 4); });
  run();
  EXPECT_EQ(r, TSIM_WAIT_TIMEOUT);
  // A receive that times out still writes to the value: v goes from 99 to 0. A caller must look at
  // the result to know whether a message came.
  EXPECT_EQ(v, 0u);  // the job's content is stored as is
  mailbox_free(mb);
}

TEST_F(MessageTest, MboxHandsOutSlotIndicesInRingOrder) {
  mbox_p mb = mbox_new(sim, "ring", 2);
  std::vector<int> puts;
  // With two slots, the first two puts return 0 and 1 at tick 0. The third waits until the get at
  // tick 5 frees slot 0, and the fourth until the get at tick 10 frees slot 1.
  spawn("putter", [&] {
    for (int i = 0; i < 4; i++) {
      puts.push_back(mbox_put(mb));
      note("put");
    }
  });
  spawn("getter", [&] {
    current_delay_ticks(5);
    EXPECT_EQ(mbox_get(mb), 0);
    current_delay_ticks(5);
    EXPECT_EQ(mbox_get(mb), 1);
  });
  run();
  EXPECT_EQ(puts, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(trace, (Trace{"put@0", "put@0", "put@5", "put@10"}));
  // Four puts and two gets leave both slots taken. The try form then returns -1 and does not wait,
  // so it can be called here, outside a job.
  EXPECT_EQ(mbox_try_put(mb), -1);
  mbox_free(mb);
}

struct PortLog {
  std::vector<std::string> seen;
};

TEST_F(MessageTest, PortWithOneWorkerServesMessagesInSendOrder) {
  // The port's handler is a plain function pointer and cannot capture, so it reaches the log
  // through a static.
  static PortLog log;
  log.seen.clear();
  port_p port = port_new(
      sim,
      [](port_p, void* payload) {
        int v;
        // Only the first four payload bytes are read. They are the int written by the sender below
        // or, for the dated send, the low half of the pointer value 9.
        memcpy(&v, payload, sizeof v);
        // Each entry reads value@tick#job number, so one string shows what was served, when, and
        // by which worker.
        log.seen.push_back(std::to_string(v) + "@" + std::to_string(tsim_active_job->sim->now) +
                           "#" + std::to_string(tsim_active_job->job_number));
        current_delay_ticks(2);
      },
      sizeof(void*), 1);
  counter_p done = counter_new(sim, "done");
  spawn("sender", [=, this] {
    for (int i = 1; i <= 3; i++) {
      // port_send returns the payload's storage, and the sender fills it in afterwards. That works
      // because the sender keeps running until counter_sync, so no worker has looked at the
      // message yet.
      int* p = static_cast<int*>(port_send(port, done));
      *p = i;
    }
    // Each send raised the counter by one, and each message served lowers it again. The sync
    // therefore ends when the third message is finished, at 3 * 2 = 6.
    EXPECT_EQ(counter_get(done), 3);
    counter_sync(done);
    note("all served");
  });
  run();
  ASSERT_EQ(log.seen.size(), 3u);
  // One worker (the same job number) served all three, two ticks apart.
  std::string worker = log.seen[0].substr(log.seen[0].find('#'));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"1@0" + worker, "2@2" + worker, "3@4" + worker}));
  EXPECT_EQ(trace, (Trace{"all served@6"}));
  // A dated send starts the worker at that tick.
  spawn("later sender",
        [=, this] { port_send_ptr_at(port, nullptr, reinterpret_cast<void*>(9), sim->now + 10); });
  run();
  // The clock stood at 6, so the message is due at 6 + 10 = 16. Only the first four characters are
  // compared, which leaves out the worker's job number.
  EXPECT_EQ(log.seen.back().substr(0, 4), "9@16");
  counter_free(done);
  port_free(port);
}

TEST_F(MessageTest, DirectCallRunsInTheSendersJob) {
  static job_p ran_in;
  port_p port = port_unlimited_new(
      sim, [](port_p, void*) { ran_in = tsim_active_job; }, 8);
  ASSERT_TRUE(port_set_direct_call(port));
  // With direct call set, no worker job is involved: the handler sees the sender as the active
  // job. A handler that waited would hold up the sender too.
  job_p sender = spawn("sender", [=] { port_send_ptr(port, nullptr, nullptr); });
  run();
  EXPECT_EQ(ran_in, sender);
  port_free(port);
}

TEST_F(MessageTest, LaterCallsAfterItsTicksUnlessCancelled) {
  later_p later = later_new(sim, "generic event");
  ASSERT_NE(later, nullptr);
  static std::vector<std::string> calls;
  calls.clear();
  auto record = [](void* arg) {
    calls.push_back(std::string(static_cast<const char*>(arg)) + "@" +
                    std::to_string(tsim_active_job->sim->now));
  };
  spawn("caller", [&] {
    current_delay_ticks(50);
    later_call_ticks(later, record, (void*)"kept", 100);
    // Both calls are due at 50 + 100 = 150 with the same function, so only the handle tells
    // later_cancel which of them to drop.
    later_handle_t h = later_call_ticks(later, record, (void*)"cancelled", 100);
    EXPECT_TRUE(later_cancel(h));
  });
  run();
  EXPECT_EQ(calls, (std::vector<std::string>{"kept@150"}));
  later_free(later);
}

TEST_F(MessageTest, CancellingALaterThatHasFiredLeavesOtherCallsAlone) {
  later_p later = later_new(sim, "generic event");
  static std::vector<std::string> calls;
  calls.clear();
  auto record = [](void* arg) { calls.push_back(static_cast<const char*>(arg)); };
  later_handle_t old{};
  spawn("caller", [&] {
    old = later_call_ticks(later, record, (void*)"first", 1);
    current_delay_ticks(5);  // "first" has fired; its record is free again
    later_handle_t fresh = later_call_ticks(later, record, (void*)"second", 1);
    // Because the record is reused, its address cannot tell the two calls apart. The handle must
    // carry something more for the cancel below to recognise the old one as stale.
    EXPECT_EQ(fresh.payload, old.payload);  // the same record, recycled
    EXPECT_FALSE(later_cancel(old));        // stale: no effect on "second"
  });
  run();
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  later_free(later);
}

TEST_F(MessageTest, StorageServesNewcomersAndThenTheWaiter) {
  storage_p st = storage_new(sim, 10, "buffers");
  spawn("holder", [=] {
    EXPECT_EQ(storage_allocate(st, 5), 0);
    current_delay_ticks(10);
    storage_deallocate(st, 5);
  });
  spawn("big", [=, this] {
    current_delay_ticks(1);
    // This request waits for 8 units, yet it does not block the later request for 2. At tick 10
    // the holder returns 5, and 10 - 2 = 8 is just enough.
    storage_allocate(st, 8);  // only 5 left: waits
    note("big");
  });
  spawn("small", [=, this] {
    current_delay_ticks(2);
    storage_allocate(st, 2);  // equal priority and available: served at once
    note("small");
    current_delay_ticks(20);
    storage_deallocate(st, 2);
  });
  run();
  EXPECT_EQ(trace, (Trace{"small@2", "big@10"}));  // 8 free again at 10
  // The 8 units are never given back, while the 2 came back at tick 22, so 10 - 8 = 2 remain. That
  // is too few for the timed request below, which has to time out.
  EXPECT_EQ(storage_available(st), 2u);
  Awakened_Result_t timed = 0;
  spawn("timed", [&] { timed = storage_allocate_wait(st, 5, 3); });
  run();
  EXPECT_EQ(timed, TSIM_WAIT_TIMEOUT);
  storage_free(st);
}

TEST_F(MessageTest, FacilityHandsAFreedServerIdToTheNextWaiter) {
  facility_p f = facility_new(sim, 2, "fac");
  // The value -9 is no server id, so a job that never got in would show up in the comparison.
  std::vector<int> ids(3, -9);
  for (int i = 0; i < 3; i++) {
    spawn(("u" + std::to_string(i)).c_str(), [&, i] {
      current_delay_ticks((Tick)i);
      ids[i] = facility_enter(f);
      note("in" + std::to_string(i));
      current_delay_ticks(10);
      facility_leave(f);
    });
  }
  run();
  // Jobs 0 and 1 take servers 0 and 1 at ticks 0 and 1. Job 2 arrives at tick 2 and waits until
  // job 0 leaves at tick 10, then gets the same id 0.
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(trace, (Trace{"in0@0", "in1@1", "in2@10"}));
  EXPECT_EQ(facility_completions(f), 3u);
  EXPECT_EQ(facility_busy_count(f), 0u);
  int timed = 0;
  // One job may hold several servers. This one takes both and keeps them for 100 ticks, far longer
  // than the 5 ticks that b is ready to wait.
  spawn("a", [=] {
    facility_enter(f);
    facility_enter(f);
    current_delay_ticks(100);
  });
  spawn("b", [&] { timed = facility_wait(f, 5); });
  run();
  EXPECT_EQ(timed, TSIM_FACILITY_TIMEOUT);
  facility_free(f);
}

TEST_F(MessageTest, ArbiterServesSentSlots) {
  static std::vector<int> served;
  served.clear();
  arbiter_p arb = arbiter_new(
      sim,
      [](arbiter_p a, void*) {
        // The scan goes by slot index, so slot 0 is served before slot 2 although it was sent
        // later: 5, then 20. Deleting a slot after use brings the count back to 0.
        for (uint32_t i = 0; i < 4; i++) {
          if (int* d = static_cast<int*>(arbiter_index(a, i))) {
            served.push_back(*d);
            arbiter_delete(a, i);
          }
        }
      },
      sizeof(int), 4, nullptr);
  spawn("client", [=] {
    *static_cast<int*>(arbiter_send(arb, 2)) = 20;
    // The client has not waited since its first send, so the handler has not yet emptied slot 2. A
    // refused send returns null and must not be written through.
    EXPECT_EQ(arbiter_send(arb, 2), nullptr);  // busy
    EXPECT_EQ(arbiter_send(arb, 4), nullptr);  // out of range
    *static_cast<int*>(arbiter_send(arb, 0)) = 5;
  });
  run();
  EXPECT_EQ(served, (std::vector<int>{5, 20}));
  EXPECT_TRUE(logged("arbiter_send: destination busy"));
  EXPECT_TRUE(logged("arbiter_send: index out of bound"));
  EXPECT_EQ(arbiter_count(arb), 0u);
  arbiter_free(arb);
}

TEST_F(MessageTest, TagCounterAllocationWaitsForADatedRelease) {
  tagcount_p tc = tagcount_new(sim, "tags", 4);
  spawn("owner", [=, this] {
    tagcount_alloc(tc, 4);
    // The release takes effect at tick 20. Until then the four tags no longer count as used but
    // cannot be allocated either, so the next allocation waits until 20.
    tagcount_release(tc, 4, 20);
    EXPECT_EQ(tagcount_peek_next_available_tick(tc), 20u);
    EXPECT_EQ(tagcount_used(tc), 0u);
    tagcount_alloc(tc, 1);
    note("got one");
    EXPECT_EQ(tagcount_peek(tc), 3u);
    // The try form gives all or nothing: with 3 tags left, a request for 4 gets 0 and takes none,
    // and the request for 3 then succeeds.
    EXPECT_EQ(tagcount_try(tc, 4), 0u);
    EXPECT_EQ(tagcount_try(tc, 3), 3u);
    EXPECT_TRUE(tagcount_is_empty(tc));
  });
  spawn("second", [=, this] {
    current_delay_ticks(30);
    tagcount_alloc(tc, 2);  // nothing left or pending: stopped until a release
    note("second");
  });
  spawn("releaser", [=] {
    current_delay_ticks(40);
    tagcount_release_immd(tc, 2);
  });
  run();
  EXPECT_EQ(trace, (Trace{"got one@20", "second@40"}));
  tagcount_free(tc);
}

TEST_F(MessageTest, PackGrowsAndParksWorkers) {
  static int calls;
  calls = 0;
  pack_p p = pack_new(
      sim,
      [](pack_p pk) {
        calls++;
        current_delay_ticks(10);
        // The check follows the delay, so it first holds after the calls made at ticks 0, 10 and
        // 20. Three workers with three calls each make the 9 expected below.
        if (pk->tsim->now >= 30) pack_set_target(pk, 0);
      },
      nullptr, 1);
  pack_set_target(p, 3);
  EXPECT_EQ(pack_get_target(p), 3u);
  run();
  EXPECT_EQ(pack_get_actual(p), 0u);  // every worker parked
  EXPECT_EQ(jobq_count(&p->waiting), 3);
  EXPECT_EQ(calls, 9);
  pack_free(p);
}

TEST_F(MessageTest, AvalDeliversItsValueByGeneration) {
  int value = 0;
  aval_p a = aval_new(sim, &value, sizeof value);
  ASSERT_NE(a, nullptr);
  int got = 0;
  counter_s wait;
  counter_init(&wait, sim, "reader");
  spawn("reader", [&] {
    uint64_t gen = aval_mine(a);
    EXPECT_EQ(gen, 1u);
    // A zero result means the value is not there yet. The pack of counter and destination is then
    // remembered: aval_set later stores into got and releases the counter, so both must stay alive
    // until that happens.
    if (!aval_get(a, &wait, &got)) counter_sync(&wait);
    note("read");
  });
  spawn("writer", [&] {
    current_delay_ticks(8);
    // The new value has to be in place before aval_set, which is what delivers it to the waiting
    // reader.
    value = 77;
    aval_set(a, 1);
  });
  run();
  EXPECT_EQ(got, 77);
  EXPECT_EQ(trace, (Trace{"read@8"}));
  // Once the value is set, the get succeeds at once and needs no counter, even outside a job.
  EXPECT_EQ(aval_get(a, nullptr, &got), 1);
  counter_cleanup(&wait);
  aval_free(a);
}

TEST_F(MessageTest, WaitSetWakesWithTheFirstMemberReleased) {
  counter_p c = counter_new(sim, "c");
  counter_set(c, 1);
  event_p e = event_new(sim, "e");
  waitset_p ws = waitset_new(sim, "ws");
  // The last argument is the number that a wait returns when this member ends it, so the waiter
  // can tell which one it was.
  waitset_add(ws, &c->listener, 100);
  waitset_add(ws, &e->wait_listener, 200);
  Awakened_Result_t first = 0, second = 0, timed = 0;
  spawn("waiter", [&] {
    first = waitset_wait(ws);
    note("first");
    EXPECT_EQ(jobq_count(&c->waiting), 0);  // the other wait is gone
    counter_set(c, 1);
    // The first wait used up the event's signal, otherwise this one would return 200 at once. It
    // lasts until the counter opens at 3 + 3 = 6.
    second = waitset_wait(ws);
    note("second");
    timed = waitset_wait_timeout(ws, 5);
    note("timed");
  });
  spawn("releaser", [&] {
    current_delay_ticks(3);
    event_signal(e);
    current_delay_ticks(3);
    counter_set(c, 0);
  });
  run();
  EXPECT_EQ(first, 200);
  EXPECT_EQ(second, 100);  // the counter was opened at 6
  EXPECT_EQ(timed, 100);   // still open: taken at once
  EXPECT_EQ(trace, (Trace{"first@3", "second@6", "timed@6"}));
  waitset_free(ws);
  event_free(e);
  counter_free(c);
}

TEST_F(MessageTest, AddingAnAvailableMemberWakesAJobAlreadyWaiting) {
  event_p e = event_new(sim, "e");
  eventset_p es = eventset_new(sim, "es");
  Awakened_Result_t r = 0;
  spawn("waiter", [&] {
    r = eventset_wait(es);
    note("woken");
  });
  spawn("adder", [&] {
    current_delay_ticks(4);
    event_signal(e);  // set: nobody waits on e itself yet
    // The waiter has been blocked on an empty set since tick 0. The event is already signalled and
    // no further signal follows, so the add itself must wake the waiter.
    eventset_add(es, e, 7);
  });
  run();
  EXPECT_EQ(r, 7);
  EXPECT_EQ(trace, (Trace{"woken@4"}));
  eventset_free(es);
  event_free(e);
}

TEST_F(MessageTest, MailboxSetReceivesFromAnyMember) {
  mailbox_p a = mailbox_new(sim, "a"), b = mailbox_new(sim, "b");
  mailboxset_p set = mailboxset_new(sim, "set");
  mailboxset_add(set, a, 1);
  mailboxset_add(set, b, 2);
  uintptr_t v = 0;
  Awakened_Result_t which = 0, timed = 0;
  spawn("receiver", [&] {
    which = mailboxset_receive(set, &v);
    // The only message was taken at tick 2, so this receive runs into its timeout 10 ticks later.
    timed = mailboxset_receive_timeout(set, &v, 10);
  });
  spawn("sender", [=] {
    current_delay_ticks(2);
    mailbox_send(b, 55);
  });
  run();
  EXPECT_EQ(which, 2);
  // Both receives were given v, so this also shows that the one that timed out left 55 in place,
  // unlike mailbox_receive_timeout, which stores 0.
  EXPECT_EQ(v, 55u);
  EXPECT_EQ(timed, TSIM_WAIT_TIMEOUT);
  mailboxset_free(set);
  mailbox_free(a);
  mailbox_free(b);
}

}  // namespace

namespace {

// Objects cleaned up with jobs still waiting report them and wake them with
// the interrupted result, so none is left hanging on a queue that is gone.
TEST_F(MessageTest, CleanupWakesReceiversAndWaitersWithTheInterruptedResult) {
  mailbox_p mb = mailbox_new(sim, "mb");
  storage_p st = storage_new(sim, 1, "st");
  waitset_p ws = waitset_new(sim, "ws");
  facility_p f = facility_new(sim, 1, "fac");
  Awakened_Result_t from_mailbox = 0, from_storage = 0, from_waitset = 0;
  int from_facility = 0;
  volatile uint32_t stop = 0;
  spawn("receiver", [&] { from_mailbox = mailbox_receive_timeout(mb, nullptr, 1000); });
  // The storage holds only 1 unit, so a request for 2 cannot be met and the job is sure to be
  // waiting when the storage is freed.
  spawn("allocator", [&] { from_storage = storage_allocate(st, 2); });
  spawn("set waiter", [&] { from_waitset = waitset_wait(ws); });
  spawn("facility user", [&] {
    facility_enter(f);
    // The job already holds the only server, so its second enter waits on itself and can end only
    // through the cleanup.
    from_facility = facility_enter(f);
  });
  spawn("stopper", [&] {
    // One tick is enough for the other four jobs to block at tick 0 before the run is stopped.
    current_delay_ticks(1);
    stop = 1;
  });
  tsim_run(sim, &stop);
  mailbox_free(mb);
  storage_free(st);
  waitset_free(ws);
  facility_free(f);
  for (const char* text : {"mailbox mb has waiting jobs", "storage st has waiting jobs",
                           "waitset ws has waiting jobs", "facility fac has blocked jobs"})
    EXPECT_TRUE(logged(text)) << text;
  stop = 0;
  // Freeing the objects only made the jobs ready. Their results are stored when this second run
  // resumes them, so the checks must come after it.
  tsim_run(sim, &stop);
  EXPECT_EQ(from_mailbox, TSIM_WAIT_INTERRUPTED);
  EXPECT_EQ(from_storage, TSIM_STORAGE_INTERRUPTED);
  EXPECT_EQ(from_waitset, TSIM_WAIT_INTERRUPTED);
  EXPECT_EQ(from_facility, TSIM_FACILITY_INTERRUPTED);
}

}  // namespace

namespace {

// Clock-synchronous storage, facilities and ports hand out units and start
// messages only at ticks of their clock (phase 0, period 10).
TEST_F(MessageTest, SynchronousObjectsActOnlyAtTheirClockTicks) {
  storage_p st = storage_new(sim, 4, "st");
  storage_synchronous(st, nullptr, 0, 10);
  facility_p f = facility_new(sim, 1, "fac");
  facility_synchronous(f, nullptr, 0, 10);
  EXPECT_TRUE(facility_is_synchronous(f));
  static Tick port_ran;
  port_p port = port_unlimited_new(
      sim, [](port_p, void*) { port_ran = tsim_active_job->sim->now; }, 8);
  port_synchronous(port, nullptr, 0, 10);
  // The three jobs ask at ticks 3, 13 and 21, all between clock ticks. Each is served at the next
  // multiple of 10: 10, 20 and 30.
  spawn("storage user", [=, this] {
    current_delay_ticks(3);
    storage_allocate(st, 2);  // available, but only at the next clock tick
    note("storage");
  });
  spawn("facility user", [=, this] {
    current_delay_ticks(13);
    EXPECT_EQ(facility_enter(f), 0);
    note("facility");
  });
  spawn("sender", [=] {
    current_delay_ticks(21);
    port_send(port, nullptr);
  });
  run();
  EXPECT_EQ(trace, (Trace{"storage@10", "facility@20"}));
  EXPECT_EQ(port_ran, 30u);
  storage_free(st);
  facility_free(f);
  port_free(port);
}

}  // namespace

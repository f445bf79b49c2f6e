// Spin locks of parallel turbo and the reservation bookkeeping of larx/stcx.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "turbo_fixture.h"

namespace {

TEST(SpinLock, OwnerTakesItAgainAndTheLastReleaseFreesIt) {
  pturbo_spinlock lock;
  pturbo_spin_lock_init(&lock, "test");
  pturbo_spin_lock(&lock);
  pturbo_spin_lock(&lock);
  EXPECT_EQ(lock.recursion_depth, 2);
  EXPECT_EQ(pturbo_spin_unlock(&lock), 0);
  EXPECT_EQ(lock.spinlock.load(), SPINLOCK_TAKEN);
  EXPECT_NE(pturbo_spin_unlock(&lock), 0);
  EXPECT_EQ(lock.spinlock.load(), SPINLOCK_FREE);
  EXPECT_EQ(lock.lock_owner.load(), -1);
  // Releasing a free lock changes nothing.
  EXPECT_NE(pturbo_spin_unlock(&lock), 0);
  EXPECT_EQ(lock.spinlock.load(), SPINLOCK_FREE);
}

TEST(SpinLock, ExcludesOtherHostThreads) {
  pturbo_spinlock lock;
  pturbo_spin_lock_init(&lock, "test");
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; i++) {
      pturbo_spin_lock(&lock);
      counter++;
      pturbo_spin_unlock(&lock);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(SpinLock, TheFaultPathReleasesWhatTheThreadHeld) {
  pturbo_spinlock one, two;
  pturbo_spin_lock_init(&one, "one");
  pturbo_spin_lock_init(&two, "two");
  pturbo_spin_lock(&one);
  pturbo_spin_lock(&one);
  pturbo_spin_lock(&two);
  EXPECT_EQ(pturbo_release_held_locks(), 2);
  EXPECT_EQ(one.spinlock.load(), SPINLOCK_FREE);
  EXPECT_EQ(two.spinlock.load(), SPINLOCK_FREE);
  // Another host thread can take them now.
  std::atomic<bool> got{false};
  std::thread t([&] {
    pturbo_spin_lock(&one);
    got = true;
    pturbo_spin_unlock(&one);
  });
  t.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(pturbo_release_held_locks(), 0);
}

using Reservations = TurboFixture;

// The count that parallel-turbo stores read is the memory map's count of
// reservations: raised by a load-and-reserve, kept while the reservation
// lasts (whatever the thread stores elsewhere), lowered when it is used.
TEST_F(Reservations, CountIsTheMapsAndStcxWithoutReservationWritesNothing) {
  int32_t reader = 0;
  thread_turbo& t = T->turbo;
  MemoryMap* map = MCM_Memory_Map(T->mcm);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->NumReservations, 0);
  t.in_pturbo_mode = 1;
  t.pturbo_reservation_count_ptr = &map->NumReservations;
  t.my_reservation_reader_ptr = &reader;
  uint8_t page[64] = {};
  uint64_t ma = (uint64_t)(uintptr_t)page;
  // Two load-and-reserves replace each other: one reservation.
  pturbo_do_lwarx(T, SimMachine::DATA, ma, 0);
  pturbo_do_ldarx(T, SimMachine::DATA, ma, 0);
  EXPECT_EQ(map->NumReservations, 1);
  // The thread's store elsewhere ends; its reservation and the count stay.
  reader = 1;
  pturbo_store_done(T);
  EXPECT_EQ(reader, 0);
  EXPECT_EQ(map->NumReservations, 1) << "other host threads' stores must still revoke it";
  EXPECT_EQ(pturbo_do_stcx(T, SimMachine::DATA, ma, 0), ma);
  pturbo_store_done(T);
  EXPECT_EQ(map->NumReservations, 0);
  EXPECT_EQ(t.crbit[2], 1) << "EQ: stored";
  // Without a reservation the store goes to the scratch cell.
  t.so = 1;
  EXPECT_EQ(pturbo_do_stcx(T, SimMachine::DATA, ma, 0), (uint64_t)(uintptr_t)&stcx_junk);
  pturbo_store_done(T);
  EXPECT_EQ(t.crbit[0], 0);
  EXPECT_EQ(t.crbit[1], 0);
  EXPECT_EQ(t.crbit[2], 0);
  EXPECT_EQ(t.crbit[3], 1) << "SO copied";
  EXPECT_EQ(map->NumReservations, 0);
  t.in_pturbo_mode = 0;
  t.pturbo_reservation_count_ptr = nullptr;
  t.my_reservation_reader_ptr = nullptr;
  t.so = 0;
}

}  // namespace

// The spin locks of parallel turbo and the host thread's identity.
#include "foundation/spin_lock.h"

#include "foundation/messages.h"

thread_local int32_t pturbo_thread_id = -1;

namespace {

std::atomic<int32_t> next_anonymous_id{64};

// Locks this host thread holds, so the fault path of translated code can
// release them instead of leaving their waiters spinning for ever.
constexpr int MAX_HELD = 32;
thread_local pturbo_spinlock* held[MAX_HELD];
thread_local int held_count = 0;

void note_held(pturbo_spinlock* lock) {
  if (held_count < MAX_HELD) held[held_count++] = lock;
}

void note_released(pturbo_spinlock* lock) {
  for (int i = held_count - 1; i >= 0; i--)
    if (held[i] == lock) {
      held[i] = held[--held_count];
      return;
    }
}

}  // namespace

// --- identity ----------------------------------------------------------------------------

void pturbo_set_thread_id(int32_t id) { pturbo_thread_id = id; }

// A host thread that never named itself (not a worker of parallel turbo) gets
// an id of its own, so it is never mistaken for another lock owner.
int32_t pturbo_self_id(void) {
  if (pturbo_thread_id < 0) pturbo_thread_id = next_anonymous_id.fetch_add(1);
  return pturbo_thread_id;
}

// --- spin locks --------------------------------------------------------------------------

void pturbo_spin_lock_init(pturbo_spinlock* lock, const char*) {
  lock->lock_owner.store(-1, std::memory_order_relaxed);
  lock->recursion_depth = 0;
  lock->spinlock.store(SPINLOCK_FREE, std::memory_order_release);
}

void pturbo_spin_lock_destroy(pturbo_spinlock*) {}

pturbo_spinlock* pturbo_spin_lock_new(const char* name) {
  pturbo_spinlock* lock = new pturbo_spinlock;
  pturbo_spin_lock_init(lock, name);
  return lock;
}

void pturbo_spin_lock_free(pturbo_spinlock* lock) { delete lock; }

void pturbo_do_spin_lock(pturbo_spinlock* lock) {
  int32_t me = pturbo_self_id();
  std::atomic_thread_fence(std::memory_order_release);
  for (;;) {
    uint64_t expected = SPINLOCK_FREE;
    if (lock->spinlock.compare_exchange_strong(expected, SPINLOCK_TAKEN,
                                               std::memory_order_seq_cst)) {
      lock->recursion_depth = 1;
      lock->lock_owner.store(me, std::memory_order_relaxed);
      note_held(lock);
      return;
    }
    if (lock->lock_owner.load(std::memory_order_relaxed) == me) {
      lock->recursion_depth++;
      std::atomic_thread_fence(std::memory_order_acquire);
      return;
    }
    __builtin_ia32_pause();
  }
}

void pturbo_spin_lock(pturbo_spinlock* lock) { pturbo_do_spin_lock(lock); }

int pturbo_do_spin_unlock(pturbo_spinlock* lock) {
  int32_t me = pturbo_self_id();
  std::atomic_thread_fence(std::memory_order_release);
  bool mine = lock->lock_owner.load(std::memory_order_relaxed) == me;
  if (mine && lock->recursion_depth > 1) {
    lock->recursion_depth--;
    return 0;
  }
  if (lock->spinlock.load(std::memory_order_relaxed) == SPINLOCK_FREE) {
    if (mine) sim_do_warning(2, "Spin unlock already free");
    lock->lock_owner.store(-1, std::memory_order_relaxed);
    lock->recursion_depth = 0;
    return 1;
  }
  // Owner and depth are cleared while the lock is still held: a new holder
  // that takes it right after the release keeps its own.
  lock->lock_owner.store(-1, std::memory_order_relaxed);
  lock->recursion_depth = 0;
  note_released(lock);
  lock->spinlock.store(SPINLOCK_FREE, std::memory_order_seq_cst);
  return 1;
}

int pturbo_spin_unlock(pturbo_spinlock* lock) { return pturbo_do_spin_unlock(lock); }

int pturbo_release_held_locks(void) {
  int n = 0;
  while (held_count > 0) {
    pturbo_spinlock* lock = held[held_count - 1];
    lock->recursion_depth = 1;
    pturbo_do_spin_unlock(lock);
    if (held_count > 0 && held[held_count - 1] == lock) held_count--;
    n++;
  }
  return n;
}

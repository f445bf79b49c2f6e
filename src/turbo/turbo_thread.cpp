// Per-thread translator state and the recursive spin lock of parallel turbo.
#include <pthread.h>

#include "processor/thread_state.h"
#include "turbo/turbo.h"

// A thread that already has its state keeps it, so a second call does not even update srr1_mask.
void turbo_Thread_Init(ThreadState* T, uint64_t srr1_mask) {
  if (!T || T->turbo) return;
  thread_turbo* t = new thread_turbo();
  t->imix_table = t->imix_table_user;
  t->srr1_mask = srr1_mask;
  t->double_one = 1.0;
  t->ones32 = 0xFFFFFFFFu;
  t->nop = 0x60000000u;
  t->mxcsr_save = 0x1F80;  // the host's default: all exceptions masked, round to nearest
  T->turbo = t;
}

void turbo_Thread_Quit(ThreadState* T) {
  if (!T) return;
  delete T->turbo;
  T->turbo = nullptr;
}

// Translator statistics at thread teardown: nothing is printed.
void turbo_show_stats(ThreadState*) {}

// One is added so that a thread handle of 0 does not look like the 0 that marks a free lock.
static uint64_t self_id() { return (uint64_t)pthread_self() + 1; }

void pturbo_spin_lock_init(struct pturbo_spin_lock* lock, const char* name) {
  lock->owner.store(0, std::memory_order_relaxed);
  lock->depth = 0;
  lock->name = name;
}

struct pturbo_spin_lock* pturbo_spin_lock_new(const char* name) {
  struct pturbo_spin_lock* lock = new struct pturbo_spin_lock;
  pturbo_spin_lock_init(lock, name);
  return lock;
}

void pturbo_spin_lock_free(struct pturbo_spin_lock* lock) { delete lock; }

void pturbo_spin_lock(struct pturbo_spin_lock* lock) {
  uint64_t me = self_id();
  if (lock->owner.load(std::memory_order_relaxed) == me) {
    lock->depth++;
    return;
  }
  uint64_t expected = 0;
  while (!lock->owner.compare_exchange_weak(expected, me, std::memory_order_acquire)) {
    // A failed exchange writes the current owner into expected; without this reset the next try
    // could match that owner and take a lock still held.
    expected = 0;
    __builtin_ia32_pause();
  }
  lock->depth = 1;
}

void pturbo_spin_unlock(struct pturbo_spin_lock* lock) {
  // depth is changed by the owner alone, so it needs no atomic; with two nested locks, only the
  // second unlock releases.
  if (--lock->depth == 0) lock->owner.store(0, std::memory_order_release);
}

// The dynamic translator's per-thread state and the recursive spin lock of
// parallel turbo. The translator itself is not built yet: threads get their
// state record, and the lock guards each thread's interrupt queue.
#pragma once

#include <atomic>
#include <cstdint>

struct ThreadState;

constexpr int TURBO_IMIX_COUNTERS = 651;

// Per-thread state of the translator.
struct thread_turbo {
  uint64_t imix_table_user[TURBO_IMIX_COUNTERS];
  uint64_t imix_table_super[TURBO_IMIX_COUNTERS];
  uint64_t imix_table_hyper[TURBO_IMIX_COUNTERS];
  uint64_t* imix_table;
  uint32_t mxcsr_save;
  uint32_t mxcsr_values[4];
  uint16_t fcw_values[4];
  uint64_t srr1_mask;
  uint64_t zero64;
  double double_one;
  uint32_t ones32;
  uint32_t nop;
};

// Recursive spin lock: the owning host thread may take it again.
struct pturbo_spin_lock {
  std::atomic<uint64_t> owner;  // host thread id + 1, 0 when free
  uint32_t depth;
  const char* name;
};

void turbo_Thread_Init(ThreadState* T, uint64_t srr1_mask);
void turbo_Thread_Quit(ThreadState* T);
void turbo_show_stats(ThreadState* T);

struct pturbo_spin_lock* pturbo_spin_lock_new(const char* name);
void pturbo_spin_lock_free(struct pturbo_spin_lock* lock);
void pturbo_spin_lock_init(struct pturbo_spin_lock* lock, const char* name);
void pturbo_spin_lock(struct pturbo_spin_lock* lock);
void pturbo_spin_unlock(struct pturbo_spin_lock* lock);

// The spin lock of parallel turbo and the identity of the host thread that
// holds one. It knows nothing of the machine: the frame table, processor
// control and the translator all take it.
#pragma once

#include <atomic>
#include <cstdint>

// Compare-and-swap spin lock, re-entrant for its owner; one per 128-byte line.
struct alignas(128) pturbo_spin_lock {
  std::atomic<uint64_t> spinlock;   // SPINLOCK_FREE or SPINLOCK_TAKEN
  std::atomic<int32_t> lock_owner;  // pturbo_thread_id of the holder, -1 when free
  int32_t recursion_depth;
  constexpr pturbo_spin_lock() : spinlock(0), lock_owner(-1), recursion_depth(0) {}
};
typedef struct pturbo_spin_lock pturbo_spinlock;
typedef struct pturbo_spin_lock pturbo_spinlock_s;
typedef struct pturbo_spin_lock* pturbo_spinlock_p;
static_assert(sizeof(pturbo_spinlock) == 128, "one lock per 128-byte line");

constexpr uint64_t SPINLOCK_FREE = 0, SPINLOCK_TAKEN = 1;

void pturbo_spin_lock_init(struct pturbo_spin_lock* lock, const char* name);
void pturbo_spin_lock_destroy(struct pturbo_spin_lock* lock);
void pturbo_spin_lock(struct pturbo_spin_lock* lock);
// Releases one level of the owner's hold; non-zero when the lock became free.
int pturbo_spin_unlock(struct pturbo_spin_lock* lock);
void pturbo_do_spin_lock(struct pturbo_spin_lock* lock);
int pturbo_do_spin_unlock(struct pturbo_spin_lock* lock);
struct pturbo_spin_lock* pturbo_spin_lock_new(const char* name);
void pturbo_spin_lock_free(struct pturbo_spin_lock* lock);
// Releases every spin lock the calling host thread holds (the fault path of
// translated code); returns how many.
int pturbo_release_held_locks(void);

// This host thread's identity: 0 for the main thread, 1 to 63 for workers.
extern thread_local int32_t pturbo_thread_id;
void pturbo_set_thread_id(int32_t id);
int32_t pturbo_self_id(void);

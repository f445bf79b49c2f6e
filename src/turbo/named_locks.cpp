// The named global locks of parallel turbo.
#include "turbo/turbo.h"

namespace {

// Four independent locks with internal linkage, so other sources reach them only through the
// acquire and release pairs below; holding one does not exclude holders of another.
pturbo_spinlock tlbi_lock, xlate_lock, malloc_lock, reserve_rcount_lock;

}  // namespace

// Returns void, so a caller gets no result to test; each acquire needs the release of the same
// name.
void pturbo_acquire_tlbi_lock(void) { pturbo_spin_lock(&tlbi_lock); }
void pturbo_release_tlbi_lock(void) { pturbo_spin_unlock(&tlbi_lock); }
void pturbo_acquire_xlate_lock(void) { pturbo_spin_lock(&xlate_lock); }
void pturbo_release_xlate_lock(void) { pturbo_spin_unlock(&xlate_lock); }
void pturbo_acquire_malloc_lock(void) { pturbo_spin_lock(&malloc_lock); }
void pturbo_release_malloc_lock(void) { pturbo_spin_unlock(&malloc_lock); }
void pturbo_acquire_reservations_reader_count_lock(void) { pturbo_spin_lock(&reserve_rcount_lock); }
void pturbo_release_reservations_reader_count_lock(void) {
  pturbo_spin_unlock(&reserve_rcount_lock);
}

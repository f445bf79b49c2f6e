// The reservation bookkeeping that load-and-reserve and store-conditional
// need while stores of other host threads run: the frame reservation lock,
// the reservation count, and the callouts of translated larx, stcx. and
// stores.
#include "fixedpoint/semantics.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "turbo/turbo_internal.h"

uint64_t stcx_junk;

void pturbo_acquire_reservation_lock(ThreadState* T, frame_s* frame) {
  T->turbo.reservation_locked = &frame->reservation_lock;
  pturbo_spin_lock(&frame->reservation_lock);
}

void pturbo_release_reservation_lock(ThreadState* T) {
  if (T->turbo.reservation_locked) pturbo_spin_unlock(T->turbo.reservation_locked);
  T->turbo.reservation_locked = nullptr;
}

// --- reservations ------------------------------------------------------------------------
//
// In parallel turbo a store takes the revoking path whenever the memory
// map's count of reservations (NumReservations, kept by every operation that
// sets or clears a reservation flag, the interpreter's included) is above 0.
// A store keeps its host thread's reader flag set from before it reads the
// count until the store is made; a load-and-reserve raises the count (under
// "reserve_rcount"), then waits until every other host thread's flag has
// been clear once, and only then loads. A store that missed the new
// reservation is therefore done before the load, and one that did not miss
// it revokes it.

namespace {

// The real address of an access from its EMAT page entry or host address.
uint64_t access_real_address(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry) {
  frame_s* f = nullptr;
  if (entry && !turbo_standalone(T->M)) f = frame_of_entry(entry);
  if (!f) f = frame_of_host_address(T->mcm, (uint8_t*)(uintptr_t)ma);
  return (f ? f->pa : 0) + (ea & 0xFFF);
}

}  // namespace

uint64_t pturbo_do_larx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry, int size) {
  uint64_t ra = access_real_address(T, ea, ma, entry);
  bool par = T->turbo.in_pturbo_mode;
  if (par) pturbo_acquire_reservations_reader_count_lock();
  clear_reservation_bit(T->memclient);
  create_reservation(T->memclient, ra, size);
  if (par) {
    pturbo_release_reservations_reader_count_lock();
    pturbo_reservation_count_raised();
    // Stores of other host threads that read the count before it grew are
    // finished first: the value loaded after this call is then never
    // overwritten by a store that did not revoke the reservation.
    pturbo_wait_for_plain_stores(T->turbo.my_reservation_reader_ptr);
  }
  return ma;
}

uint64_t pturbo_do_ldarx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry) {
  return pturbo_do_larx(T, ea, ma, entry, 8);
}

uint64_t pturbo_do_lwarx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry) {
  return pturbo_do_larx(T, ea, ma, entry, 4);
}

// Decides a store-conditional as the interpreter's store path does: the
// thread's reservation is consumed whatever the outcome; only a successful
// one cancels the other threads' reservations on the granule, and only it
// stores. In parallel turbo the decision and the store are one step under
// the reservation lock. CR0 (and the XER's compare field, on processors that keep one)
// take the outcome.
uint64_t pturbo_do_stcx_sized(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry, int size) {
  uint64_t ra = access_real_address(T, ea, ma, entry);
  bool par = T->turbo.in_pturbo_mode;
  if (par) pturbo_acquire_reservations_reader_count_lock();
  AXD d{};
  d.ea = ea;
  d.pa = ra;
  d.length = (int16_t)size;
  d.total_length = (int16_t)size;
  int success = stcx_has_proper_reservation(T, &d);
  if (success) revoke_core_reservations(T->mcm, T->memclient, ra);
  if (par) {
    // The lock stays taken until translated code has made the store
    // (pturbo_store_done releases it): a load-and-reserve of another host
    // thread between this decision and the store would read the old value
    // and keep a reservation that this store never revoked.
    T->turbo.reserve_rcount_locked = 1;
  }
  if (success) Record_a_successful_lock(T, ra);
  int8_t* cr0 = T->turbo.crbit;
  cr0[0] = 0;
  cr0[1] = 0;
  cr0[2] = success ? 1 : 0;
  cr0[3] = T->turbo.so;
  ProcessorState* P = T->processor;
  if (P && P->options[PO_FXCC_FIELD_IN_XER]) {
    int8_t* fxcc = T->turbo.fxcc;  // only the EQ bit of the field
    fxcc[0] = fxcc[1] = 0;
    fxcc[2] = success ? 1 : 0;
  }
  return success ? ma : (uint64_t)(uintptr_t)&stcx_junk;
}

uint64_t pturbo_do_stcx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry) {
  return pturbo_do_stcx_sized(T, ea, ma, entry, 4);
}

uint64_t pturbo_do_stdcx(ThreadState* T, uint64_t ea, uint64_t ma, uint64_t entry) {
  return pturbo_do_stcx_sized(T, ea, ma, entry, 8);
}

uint64_t pturbo_store_done(ThreadState* T) {
  thread_turbo& t = T->turbo;
  if (t.reservation_locked) pturbo_release_reservation_lock(T);
  if (t.my_reservation_reader_ptr) *t.my_reservation_reader_ptr = 0;
  if (t.reserve_rcount_locked) {
    pturbo_release_reservations_reader_count_lock();
    t.reserve_rcount_locked = 0;
  }
  return 0;
}

/* The reservation model of load-and-reserve and store-conditional: a memory
 * client's reservation flag, address and length, the memory map's list and
 * count of reserving clients, and the operations that create, test, clear
 * and revoke reservations.
 *
 * Reservations are shared between simulated threads and, under the parallel
 * translator, between host threads. The flag changes only by compare-and-
 * swap and the count only by atomic increment and decrement, so the cheap
 * test "count above 0" made before every revocation never misses a set
 * flag. The list links are changed and walked only under one spin lock,
 * which no path holds across a yield or a call out of this file (the revoke
 * notification runs after the lock is released). */
#include <atomic>

#include "fixedpoint/fx_frame.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"

namespace {

std::atomic_flag list_lock = ATOMIC_FLAG_INIT;

struct ListGuard {
  ListGuard() {
    while (list_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~ListGuard() { list_lock.clear(std::memory_order_release); }
  ListGuard(const ListGuard&) = delete;
  ListGuard& operator=(const ListGuard&) = delete;
};

std::atomic_ref<uint32_t> flag_of(MemoryClient* c) {
  return std::atomic_ref<uint32_t>(c->has_reservation);
}
std::atomic_ref<int32_t> count_of(MemoryMap* m) {
  return std::atomic_ref<int32_t>(m->NumReservations);
}

MemoryMap* map_of(MemoryClient* c) { return c->mcm ? MCM_Memory_Map(c->mcm) : nullptr; }

uint64_t granule_base(MCM* mcm, uint64_t pa) {
  uint32_t g = mcm ? fxenv_reservation_granule(mcm) : 0;
  if (g == 0) g = 1;
  return pa & ~(uint64_t)(g - 1);
}

bool in_list_locked(MemoryMap* map, MemoryClient* c) {
  for (MemoryClient* p = map->reservation_clients; p; p = p->next_reserved)
    if (p == c) return true;
  return false;
}

/* Unlinks c; returns its successor. The lock is held. */
MemoryClient* unlink_locked(MemoryMap* map, MemoryClient* c) {
  MemoryClient* next = c->next_reserved;
  MemoryClient** pp = &map->reservation_clients;
  while (*pp && *pp != c) pp = &(*pp)->next_reserved;
  if (*pp == c) *pp = next;
  c->next_reserved = nullptr;
  return next;
}

/* Clears c's reservation when it holds one; the lock is held. */
bool clear_locked(MemoryMap* map, MemoryClient* c, MemoryClient** next) {
  uint32_t one = 1;
  if (!flag_of(c).compare_exchange_strong(one, 0, std::memory_order_acq_rel)) return false;
  MemoryClient* n = nullptr;
  if (map) {
    count_of(map).fetch_sub(1, std::memory_order_acq_rel);
    n = unlink_locked(map, c);
  }
  if (next) *next = n;
  return true;
}

void report_not_core_based(const char* who) {
  static std::atomic<int> reported{0};
  if (reported.exchange(1) == 0)
    SIM_PRINT("%s: reservations are not held per core in this simulation mode; revoking anyway\n",
              who);
}

}  // namespace

extern "C" {

int reservations_core_based(GenericMachine* M) {
  return !M || fxenv_machine_mode(M) <= FX_MODE_TURBO_WARMUP;
}

int client_in_reservation_list(MemoryClient* client) {
  MemoryMap* map = map_of(client);
  if (!map) return 0;
  ListGuard g;
  return in_list_locked(map, client) ? 1 : 0;
}

void set_reservation_bit(MemoryClient* client) {
  uint32_t zero = 0;
  if (!flag_of(client).compare_exchange_strong(zero, 1, std::memory_order_acq_rel)) return;
  MemoryMap* map = map_of(client);
  if (!map) return;
  bool duplicate = false;
  {
    ListGuard g;
    if (!in_list_locked(map, client)) {
      client->next_reserved = map->reservation_clients;
      map->reservation_clients = client;
    } else {
      duplicate = true;
    }
  }
  if (duplicate) SIM_PRINT("client already in reservation list\n");
  count_of(map).fetch_add(1, std::memory_order_acq_rel);
}

MemoryClient* clear_reservation_bit_notrace(MemoryClient* client) {
  MemoryMap* map = map_of(client);
  MemoryClient* next = nullptr;
  ListGuard g;
  if (!clear_locked(map, client, &next)) return nullptr;
  return next;
}

MemoryClient* clear_reservation_bit(MemoryClient* client) {
  return clear_reservation_bit_notrace(client);
}

void create_reservation(MemoryClient* client, PA pa, int length) {
  set_reservation_bit(client);
  client->reserve_length = length;
  client->reserve_addr = granule_base(client->mcm, pa);
}

int revoke_reservation(MemoryClient* client, PA pa, MemoryClient** next) {
  if (next) *next = nullptr;
  MemoryMap* map = map_of(client);
  bool revoked = false;
  {
    ListGuard g;
    if (flag_of(client).load(std::memory_order_acquire) &&
        client->reserve_addr == granule_base(client->mcm, pa))
      revoked = clear_locked(map, client, next);
  }
  if (!revoked) return 0;
  if (client->revoke_notify_function)
    client->revoke_notify_function(client, client->revoke_notify_data);
  return 1;
}

void revoke_core_reservations(MCM* mcm, MemoryClient* own, PA pa) {
  MemoryMap* map = mcm ? MCM_Memory_Map(mcm) : nullptr;
  if (!map) return;
  if (own && own->M && !reservations_core_based(own->M))
    report_not_core_based("revoke_core_reservations");
  uint64_t base = granule_base(mcm, pa);
  /* Each revocation releases the lock to notify the client, then the walk
   * starts again from the head: the list may have changed meanwhile. */
  for (;;) {
    MemoryClient* victim = nullptr;
    {
      ListGuard g;
      for (MemoryClient* c = map->reservation_clients; c; c = c->next_reserved) {
        if (c == own) continue;
        if (flag_of(c).load(std::memory_order_acquire) && c->reserve_addr == base) {
          clear_locked(map, c, nullptr);
          victim = c;
          break;
        }
      }
    }
    if (!victim) return;
    if (victim->revoke_notify_function)
      victim->revoke_notify_function(victim, victim->revoke_notify_data);
  }
}

void revoke_core_reservations_range(MCM* mcm, MemoryClient* own, PA pa, unsigned length) {
  MemoryMap* map = mcm ? MCM_Memory_Map(mcm) : nullptr;
  if (!map || length == 0) return;
  uint32_t g = fxenv_reservation_granule(mcm);
  if (g == 0) g = 1;
  uint64_t first = granule_base(mcm, pa), last = granule_base(mcm, pa + length - 1);
  for (uint64_t a = first;; a += g) {
    if (count_of(map).load(std::memory_order_acquire) <= 0) return;
    revoke_core_reservations(mcm, own, a);
    if (a == last) return;
  }
}

void reset_core_reservations(GenericMachine* M) {
  int n = M ? fxenv_mcm_count(M) : 0;
  for (int i = 0; i < n; i++) {
    MCM* mcm = fxenv_mcm(M, i);
    MemoryMap* map = mcm ? MCM_Memory_Map(mcm) : nullptr;
    if (!map) {
      SIM_PRINT("bad mcm number: %d\n", i);
      continue;
    }
    ListGuard g;
    while (map->reservation_clients) clear_locked(map, map->reservation_clients, nullptr);
  }
}

int stcx_has_proper_reservation(ThreadState* T, AXD* axd) {
  MemoryClient* c = T->memclient;
  if (!c || !flag_of(c).load(std::memory_order_acquire)) return 0;
  if (fxenv_htm_check_S_with_reservation_in_T(T)) {
    if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
      sim_do_debug(DEBUG_NAME(DEBUG_HTM_FAILURE), T->processor, T,
                   "Thread %s, HTMTID_%08X. 'stcx' in Suspended mode with reservation taken in "
                   "Transactional mode.",
                   T->name, (unsigned)T->htm_transaction_number);
    return 0;
  }
  /* The store-conditional consumes the reservation whatever follows. */
  clear_reservation_bit(c);
  if (fxenv_option(T, PO_STWCX_FAILS_IF_ADDRESSES_DIFFER) &&
      c->reserve_addr != granule_base(c->mcm, axd->pa))
    return 0;
  if (fxenv_option(T, PO_STWCX_FAILS_IF_ON_DIFFERENT_PAGES) &&
      (c->reserve_addr & ~0xFFFull) != (axd->pa & ~0xFFFull))
    return 0;
  if (fxenv_option(T, PO_STWCX_FAILS_IF_LENGTHS_DIFFER) && c->reserve_length != axd->length)
    return 0;
  return 1;
}

}  // extern "C"

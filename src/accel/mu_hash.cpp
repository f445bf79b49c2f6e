// The address hash table: buckets by the key's low bits, new entries at the
// front of their bucket's chain, entries taken from and returned to a pool.
#include "accel/mu_hash.h"

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/statistics.h"
#include "foundation/utils.h"

namespace {

// Maps 64-bit keys to entries in a fixed pool, without allocating after MU_hash_new. Each entry is
// on the free list or in one bucket's chain; insertion and deletion move it between them. Chains
// are searched from the front, so of two entries with one key the newer is found.
MuHashElm* find(MuHashTable* t, uint64_t key) {
  for (MuHashElm* e = t->buckets[key & (t->nbuckets - 1)]; e; e = e->next)
    if (e->key == key) return e;
  return nullptr;
}

}  // namespace

extern "C" {

MuHashTable* MU_hash_new(uint64_t n) {
  if (n == 0) return nullptr;
  uint64_t size = To_Power_Of_2((int64_t)n);
  MuHashTable* t = TYPED_CALLOC(MuHashTable, 1);
  t->nbuckets = size;
  t->buckets = TYPED_CALLOC(MuHashElm*, size);
  t->pool = TYPED_CALLOC(MuHashElm, size);
  // Runs backwards so that the free list starts at the first pool entry.
  for (uint64_t i = size; i-- > 0;) {
    t->pool[i].next = t->free_list;
    t->free_list = &t->pool[i];
  }
  return t;
}

int MU_hash_insert(MuHashTable* t, uint64_t key, int mode, uint64_t value) {
  // An exhausted pool ends the call before the search, so a repeated key counts no hit then.
  if (!t || !t->free_list) return 0;
  if (MuHashElm* e = find(t, key)) {
    e->hits++;
    // Only mode 2 on an unflagged entry goes on: it adds a flagged second entry that hides the
    // older one.
    if (mode != 2 || e->flag) return 0;
  } else if (mode == 0) {
    return 1;
  }
  MuHashElm* e = t->free_list;
  t->free_list = e->next;
  MuHashElm*& head = t->buckets[key & (t->nbuckets - 1)];
  *e = MuHashElm{head, key, 0, mode == 2 ? 1u : 0u, value};
  head = e;
  t->count++;
  return 1;
}

uint64_t MU_hash_delete(MuHashTable* t, uint64_t key) {
  if (t)
    for (MuHashElm** pp = &t->buckets[key & (t->nbuckets - 1)]; *pp; pp = &(*pp)->next)
      if ((*pp)->key == key) {
        // Only the front match is unlinked, so an older entry with this key becomes visible again.
        MuHashElm* e = *pp;
        *pp = e->next;
        e->next = t->free_list;
        t->free_list = e;
        t->count--;
        return e->value;
      }
  sim_do_warning(WARN_NORMAL, "MU_hash_delete: no matching entry for 0x%016lX", (unsigned long)key);
  return 0;
}

uint32_t MU_hash_search_hits(MuHashTable* t, uint64_t key) {
  MuHashElm* e = t ? find(t, key) : nullptr;
  return e ? e->hits : 0;
}

uint64_t MU_hash_search_scycle(MuHashTable* t, uint64_t key) {
  MuHashElm* e = t ? find(t, key) : nullptr;
  if (e) return e->value;
  sim_do_warning(WARN_NORMAL, "No match for key 0x%016lX", (unsigned long)key);
  // A stored value of 0 returns the same; only the warning tells them apart.
  return 0;
}

void MU_hash_dump(MuHashTable* t, int indent, const char* title) {
  if (!t || t->count == 0) return;
  Dump_print(indent, "%s: %d\n", title, (int)t->count);
  int on_line = 0;
  for (uint64_t b = 0; b < t->nbuckets; b++)
    for (MuHashElm* e = t->buckets[b]; e; e = e->next) {
      if (on_line == 0) Dump_print(indent + 1, "%s", "");
      SIM_PRINT("0x%016lX(%d/%d) ", (unsigned long)e->key, (int)e->flag, (int)e->hits);
      // Breaks the line after four entries.
      if (++on_line == 4) {
        SIM_PRINT("\n");
        on_line = 0;
      }
    }
  if (on_line) SIM_PRINT("\n");
}

// The pool is one allocation: it is released as a whole.
void MU_hash_free(MuHashTable* t) {
  if (!t) return;
  // Both arrays are reached through t, so t goes last.
  PELKO_FREE(t->pool);
  PELKO_FREE(t->buckets);
  PELKO_FREE(t);
}

}  // extern "C"

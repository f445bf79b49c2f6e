// The address hash table.
#include "foundation/address_hash.h"

#include <cstring>

#include "foundation/messages.h"

// Keeps caller-allocated entries in hash chains and, at the same time, in a doubly linked
// insertion-order list; the table only links entries and does not free them. Adding and removing
// update both lists and chain_length together. An entry's keys must not change while it is in the
// table, because removal by address hashes them again to find the chain. HASH2_SortValues builds a
// third list through sort_next, which later additions and removals do not maintain. Even a lookup
// may reorder a chain.
static inline HASH2_Header* header(void* entry) { return static_cast<HASH2_Header*>(entry); }

// The low two bits of both keys are dropped, so keys that differ only there share a chain. For
// key1 0x1000 and key2 0, a is 0x400 and (0x2000 ^ 0x800) >> 1 gives chain 0x1400.
extern "C" uint32_t HASH2_vHash(uint64_t key1, uint64_t key2) {
  uint64_t a = key1 >> 2;
  return (uint32_t)((((a << 3) ^ (a << 1) ^ (key2 >> 2)) >> 1) & 0xFFFF);
}

extern "C" void HASH2_InitTable(HASH2_Table* table) { memset(table, 0, sizeof *table); }

// Duplicates are not refused: the newer entry goes in front and is found first. entries_added
// counts additions and does not fall on removal.
extern "C" void HASH2_AddEntry(HASH2_Table* table, void* entry) {
  HASH2_Header* e = header(entry);
  uint32_t i = HASH2_vHash(e->key1, e->key2);
  table->entries_added++;
  table->chain_length[i]++;
  e->chain_next = table->chain[i];
  table->chain[i] = e;
  e->order_next = nullptr;
  e->order_prev = table->last;
  if (table->last)
    table->last->order_next = e;
  else
    table->first = e;
  table->last = e;
}

extern "C" void* HASH2_GetByValue(HASH2_Table* table, uint64_t key1, uint64_t key2) {
  uint32_t i = HASH2_vHash(key1, key2);
  HASH2_Header* previous = nullptr;
  for (HASH2_Header* e = table->chain[i]; e; previous = e, e = e->chain_next) {
    if (e->key1 != key1 || e->key2 != key2) continue;
    // A frequently used entry of a long chain moves to the front.
    if (previous && table->chain_length[i] >= 6) {
      previous->chain_next = e->chain_next;
      e->chain_next = table->chain[i];
      table->chain[i] = e;
    }
    return e;
  }
  return nullptr;
}

static void unlink_order(HASH2_Table* table, HASH2_Header* e) {
  if (e->order_prev)
    e->order_prev->order_next = e->order_next;
  else
    table->first = e->order_next;
  if (e->order_next)
    e->order_next->order_prev = e->order_prev;
  else
    table->last = e->order_prev;
  e->order_prev = e->order_next = nullptr;
}

// Removes the first chain entry that `match` accepts.
template <typename Match>
static void* remove_from_chain(HASH2_Table* table, uint32_t i, Match match) {
  // Walking the links rather than the entries lets the chain head and a middle entry be unlinked
  // in the same way.
  for (HASH2_Header** link = &table->chain[i]; *link; link = &(*link)->chain_next) {
    HASH2_Header* e = *link;
    if (!match(e)) continue;
    *link = e->chain_next;
    e->chain_next = nullptr;
    table->chain_length[i]--;
    unlink_order(table, e);
    return e;
  }
  return nullptr;
}

extern "C" void* HASH2_RemoveEntry(HASH2_Table* table, uint64_t key1, uint64_t key2) {
  return remove_from_chain(table, HASH2_vHash(key1, key2),
                           [&](HASH2_Header* e) { return e->key1 == key1 && e->key2 == key2; });
}

// The entry's keys must be readable, as they select the chain. An entry not found there gives
// null.
extern "C" void* HASH2_RemoveEntryByAddr(HASH2_Table* table, void* entry) {
  if (!entry) return nullptr;
  HASH2_Header* target = header(entry);
  return remove_from_chain(table, HASH2_vHash(target->key1, target->key2),
                           [&](HASH2_Header* e) { return e == target; });
}

extern "C" void HASH2_SortValues(HASH2_Table* table, uint32_t field) {
  // field counts 64-bit words from the start of the entry, header included: 0 is key1 and 6 is the
  // caller's first word.
  auto value = [field](HASH2_Header* e) { return reinterpret_cast<const uint64_t*>(e)[field]; };
  int stick_at_front = 0, start_at_last = 0, start_at_front = 0;
  table->sorted = nullptr;
  table->sorted_last = nullptr;
  for (uint32_t i = 0; i < HASH2_CHAINS; i++) {
    for (HASH2_Header* e = table->chain[i]; e; e = e->chain_next) {
      uint64_t v = value(e);
      if (!table->sorted || v <= value(table->sorted)) {
        e->sort_next = table->sorted;
        table->sorted = e;
        stick_at_front++;
      } else {
        HASH2_Header* p;
        // sorted_last is the entry inserted last, not the end of the list, and serves as a
        // starting point for larger values. With 5, 9, 7 the 9 starts at 5, while the 7 is below 9
        // and starts again from the front.
        if (table->sorted_last && v > value(table->sorted_last)) {
          p = table->sorted_last;
          start_at_last++;
        } else {
          p = table->sorted;
          start_at_front++;
        }
        while (p->sort_next && value(p->sort_next) < v) p = p->sort_next;
        e->sort_next = p->sort_next;
        p->sort_next = e;
      }
      table->sorted_last = e;
    }
  }
  SIM_PRINT("HASH2_SortValues results stick_at_front=%d, start_at_last=%d, start_at_front=%d\n",
            stick_at_front, start_at_last, start_at_front);
}

extern "C" void HASH2_PrintTableStats(HASH2_Table* table) {
  SIM_PRINT("Entries Added     : %ld\n", (long)table->entries_added);
  SIM_PRINT("Value Buckets:\n");
  uint32_t run_start = 0;
  bool in_run = false;
  for (uint32_t i = 0; i < HASH2_CHAINS; i++) {
    if (table->chain_length[i] == 0) {
      if (!in_run) {
        in_run = true;
        run_start = i;
      }
      continue;
    }
    if (in_run) {
      // The end of the range is exclusive: "5 - 9" means chains 5 to 8.
      SIM_PRINT("%d - %d were 0\n", (int)run_start, (int)i);
      in_run = false;
    }
    SIM_PRINT("(%d) %d\n", (int)i, (int)table->chain_length[i]);
  }
  if (in_run) SIM_PRINT("%d - %d were 0\n", (int)run_start, (int)HASH2_CHAINS);
}

// A small hash table keyed by 64-bit addresses, offered to plug-ins and
// other models: a fixed pool of entries allocated when the table is made,
// each with a hit count, a flag and one 64-bit value.
#pragma once

#include <cstdint>

extern "C" {

struct MuHashElm {
  MuHashElm* next;
  uint64_t key;
  uint32_t hits;
  uint32_t flag;
  uint64_t value;
};

struct MuHashTable {
  MuHashElm* free_list;
  MuHashElm** buckets;
  uint64_t nbuckets;  // a power of two; also the number of entries
  uint64_t count;     // entries in use
  MuHashElm* pool;
};

MuHashTable* MU_hash_new(uint64_t n);
int MU_hash_insert(MuHashTable* table, uint64_t key, int mode, uint64_t value);
uint64_t MU_hash_delete(MuHashTable* table, uint64_t key);
uint32_t MU_hash_search_hits(MuHashTable* table, uint64_t key);
uint64_t MU_hash_search_scycle(MuHashTable* table, uint64_t key);
void MU_hash_dump(MuHashTable* table, int indent, const char* title);
void MU_hash_free(MuHashTable* table);

}  // extern "C"

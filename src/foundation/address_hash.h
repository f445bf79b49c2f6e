// An address hash table: caller-allocated entries keyed by two 64-bit words in
// 65536 chains, also kept in insertion order, and sortable by any 64-bit word.
#pragma once

#include <cstdint>

// The first six words of every entry; the caller's data follows.
struct HASH2_Header {
  uint64_t key1;
  uint64_t key2;
  HASH2_Header* sort_next;
  HASH2_Header* chain_next;
  HASH2_Header* order_prev;
  HASH2_Header* order_next;
};
enum : uint32_t { HASH2_CHAINS = 65536 };
struct HASH2_Table {
  uint64_t entries_added;
  uint32_t chain_length[HASH2_CHAINS];
  HASH2_Header* chain[HASH2_CHAINS];
  HASH2_Header* first;
  HASH2_Header* last;
  HASH2_Header* sorted;
  HASH2_Header* sorted_last;
};

extern "C" uint32_t HASH2_vHash(uint64_t key1, uint64_t key2);
extern "C" void HASH2_InitTable(HASH2_Table* table);
extern "C" void HASH2_AddEntry(HASH2_Table* table, void* entry);
extern "C" void* HASH2_GetByValue(HASH2_Table* table, uint64_t key1, uint64_t key2);
extern "C" void* HASH2_RemoveEntry(HASH2_Table* table, uint64_t key1, uint64_t key2);
extern "C" void* HASH2_RemoveEntryByAddr(HASH2_Table* table, void* entry);
extern "C" void HASH2_SortValues(HASH2_Table* table, uint32_t field);
extern "C" void HASH2_PrintTableStats(HASH2_Table* table);

// The record of a machine's triggers (the machine holds one): the counts
// and tables of its PC, real-address PC and memory triggers, its keyed tables
// of PID tracks, system-call and cycle triggers, and the word filter that the
// execution loop reads before it looks a PC up. What the triggers do, and the
// commands that set them, are observation's (observe/triggers.h).
#pragma once

#include <cstdint>

#include "foundation/address_hash.h"

struct ThreadState;
struct Tcl_HashTable;

// The command buffer of a trigger table.
constexpr int TRG_BUFFER_LEN = 4096;

// A trigger's callback: (cb_data, thread, address, length, effective, value).
typedef int (*Trigger_FunctionP)(void* cb_data, ThreadState* thread, uint64_t address, int length,
                                 int effective, uint64_t value);
struct trigger_event {
  Trigger_FunctionP cb_func;
  void* cb_data;
};

// Per-kind summary of the memory triggers.
struct MemTrigger_Meta_Info {
  int num_triggers;
  uint64_t start;
  uint64_t end;
};

// A memory trigger on the inclusive range [addr1, addr2]; the list of a
// table is sorted by addr1 and equal adds share one record by reference count.
struct Memory_Trigger {
  Memory_Trigger* next;
  uint64_t addr1;
  uint64_t addr2;
  bool effective;  // effective addresses, else real addresses
  bool is_read;    // fires on loads, else on stores
  uint64_t triggered_addr;
  int length;
  int refcount;
  bool mtrigger_is_deleted;
  uint64_t* past_hits;
  int past_hits_max;
  int token;
  trigger_event tevent;
};

// The triggers of one machine.
struct TriggerTable {
  uint32_t numberOfAssocTriggers;
  Tcl_HashTable* Assoc_htable;
  uint32_t numberOfPCTriggers;
  HASH2_Table* PC_HashTable;
  uint32_t numberOfRealPCTriggers;
  HASH2_Table* RealPC_HashTable;
  uint32_t numberOfMemoryTriggers;
  Memory_Trigger* mtrigger_head;
  Memory_Trigger* mtrigger_tail;
  Memory_Trigger last_removed_trigger;
  MemTrigger_Meta_Info mtrigger_meta[2][2];
  uint32_t numberOfPIDTracks;
  HASH2_Table* PID_TrackHash;
  uint32_t numberOfSyscallTriggers;
  HASH2_Table* Syscall_Trigger_Hash;
  uint32_t numberOfCycleTriggers;
  HASH2_Table* Cycle_Trigger_Hash;
  char buffer[TRG_BUFFER_LEN];
  // Counts the changes of the PC, real-address PC and memory triggers: the
  // translation cache drops what it kept when it differs from the count it
  // last saw, since it keeps no page that an armed trigger watches.
  uint32_t watch_generation;
  // One bit per instruction word address modulo PC_WORD_FILTER_BITS, set
  // for the addresses of effective-address PC triggers: the interpreter's
  // fast run looks a PC up in the table only when its bit is set.
  uint64_t pc_word_filter[64];
};

constexpr uint64_t PC_WORD_FILTER_BITS = 64 * 64;

// Whether a PC, real-address PC or memory trigger is set: a word of any
// thread may then stop the machine.
inline bool Trigger_Table_Watches(const TriggerTable* t) {
  return t && (t->numberOfPCTriggers || t->numberOfRealPCTriggers || t->numberOfMemoryTriggers);
}

// Whether an effective-address PC trigger may be set at pc.
inline bool Trigger_PC_Filter_Hit(const TriggerTable* t, uint64_t pc) {
  uint64_t bit = (pc >> 2) & (PC_WORD_FILTER_BITS - 1);
  return (t->pc_word_filter[bit >> 6] >> (bit & 63)) & 1;
}

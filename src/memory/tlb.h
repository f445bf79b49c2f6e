// The TLB model's records: a set-associative array of finished hashed and
// radix translations, one per core (kind TLB_Nivra) and one per nest MMU.
// Creation and release are built; lookup, fill and invalidation come with the
// table walks that use them.
#pragma once

#include <cstdint>

#include "memory/page_tables.h"

struct ProcessorState;
struct MCM;

enum TLB_KIND : int32_t {
    TLB_Pluvet_PPU = 0,
    TLB_Nivra_NMMU = 1,
    TLB_Nivra = 2,
    TLB_NONE = 3,
};

extern const char* const TLB_REPL_POLICY_NAMES[2];  // "RANDOM", "LRU"

struct TLB_Trigger_Desc {
    char* tcl_proc;
    int32_t enable;
};

struct nmmu_mapping {
    uint64_t xlate_id;
    nmmu_mapping* next;
};

struct TLB_ENTRY_t {
    int32_t index;
    int32_t _V;
    uint64_t tag;
    uint32_t tlb_lpidr;
    int32_t segment_size;
    int32_t hash_page_offset_bits;
    nmmu_mapping* nmmu_xlate;
    int32_t process_scoped;
    int32_t radix;
    uint32_t tlb_pid;
    uint64_t tlb_rpte;
    int32_t page_offset_bits;
    EA pte_ea;
    PA pte_ra;
    PTE tlb_pte;
    uint64_t tlb_time_of_last_use;
};

struct TLB {
    ProcessorState* PS;
    MCM* mcm;
    char* name;                 // "%s_%cTLB"
    TLB_KIND kind;
    int32_t repl_policy;
    int32_t tlbie_clears_class;
    int32_t entries;
    int32_t associativity;
    int32_t log2_entries;
    int32_t log2_assoc;
    uint64_t TLB_clock;
    int32_t TLB_randomizer;
    int32_t radix_mode;
    TLB_ENTRY_t* tlbe;
    TLB_Trigger_Desc* trig;
};
typedef TLB tlb;

// Makes a TLB; a core TLB (TLB_Nivra) is always 1024 entries of 4 ways. Sizes
// that are not powers of two are refused with a message (null result).
TLB* TLB_Create(ProcessorState* P, MCM* mcm, const char* owner, int letter, int kind, int entries, int associativity,
                int repl_policy, int tlbie_clears_class);
void TLB_Quit(TLB* t);
// Empties every entry.
void TLB_Clear_All(TLB* t);

// The TLB model: a set-associative array of finished hashed and radix
// translations, one per core (kind TLB_Nivra) and one per nest MMU
// (TLB_Nivra_NMMU), with lookup, fill, indexed access and invalidation.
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
enum : int32_t { TLB_REPL_RANDOM_POLICY = 0, TLB_REPL_LRU_POLICY = 1 };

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
  char* name;  // "%s_%cTLB"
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
TLB* TLB_Create(ProcessorState* P, MCM* mcm, const char* owner, int letter, int kind, int entries,
                int associativity, int repl_policy, int tlbie_clears_class);
void TLB_Quit(TLB* t);
// A core's TLB from its configuration (null: 1024 entries of 4 ways).
struct TLB_config_s;
TLB* TLB_new(TLB_config_s* config, ProcessorState* P, int letter, int kind);
// Empties every entry.
void TLB_Clear_All(TLB* t);

// Eviction reasons (passed on to the nest MMU's invalidation snoopers).
enum : int {
  LIBSIM_INV_REASON_TLBIE = 0,
  LIBSIM_INV_REASON_TLBIE_BOMB = 1,
  LIBSIM_INV_REASON_SLBIEG = 2,
  LIBSIM_INV_REASON_REPLACEMENT = 3,
  LIBSIM_INV_REASON_CLEARING_TLB = 4,
  LIBSIM_INV_REASON_2M1G_FOR_GPU = 5,
};

// --- lookup -------------------------------------------------------------------
// Hashed lookup of ea in a segment (VSID word vsid_unshifted, segment shift
// seg_shift, base page shift page_shift, LP bits); a 4 KB or 64 KB base also
// finds entries of the next larger page. On a miss *hint (when given) is the
// TLB index a fill would take. slbe is accepted for the PTE re-check of the
// caller's segment and may be null.
TLB_ENTRY_t* TLB_FindMapping(TLB* tlb, AXD* axd, uint64_t vsid_unshifted, EA ea, int page_shift,
                             uint32_t lpid, int seg_shift, uint32_t lp, int* hint, IOPDesc* iop,
                             uint32_t func, SLB* slbe);
TLB_ENTRY_t* Pluvet_TLB_FindMapping(TLB* tlb, uint64_t vsid_unshifted, EA ea, int page_shift,
                                    uint32_t lpid, int seg_shift, uint32_t lp, int* hint);
// Radix lookup by (ea, scope, LPID, PID); page shifts 12, 16, 21, 30 in turn.
TLB_ENTRY_t* TLB_FindMapping_Radix(TLB* tlb, AXD* axd, EA ea, int process_scoped, uint32_t lpid,
                                   uint32_t pid);

// --- fill -----------------------------------------------------------------------
// 1 when a fill of real address pa is allowed (secure memory needs MSR[S]).
int TLB_Add_Check(TLB* tlb, PA pa, IOPDesc* iop);
TLB_ENTRY_t* TLB_AddMapping(TLB* tlb, uint64_t vsid_unshifted, EA ea, int seg_page_shift,
                            int page_shift, uint32_t lpid, int seg_shift, uint32_t lp,
                            const PTE* pte, PA pte_addr, IOPDesc* iop);
TLB_ENTRY_t* TLB_AddMapping_Radix(TLB* tlb, EA ea, int page_shift, int process_scoped,
                                  uint32_t lpid, uint32_t pid, uint64_t rpte, PA pte_ra, EA pte_ea,
                                  IOPDesc* iop);
// Rewrite entry number `index` (its previous content evicted first).
TLB_ENTRY_t* TLB_AddIndexedMapping(TLB* tlb, uint32_t index, const PTE* pte, EA ea, uint32_t lpid,
                                   int page_shift, int seg_shift, uint32_t lp, PA pte_addr);
TLB_ENTRY_t* TLB_AddIndexedMapping_Radix(TLB* tlb, uint32_t index, uint64_t rpte, EA ea,
                                         int process_scoped, uint32_t lpid, uint32_t pid,
                                         int page_shift, PA pte_ra, EA pte_ea);

// --- indexed access -------------------------------------------------------------
// The entry number of a TLB index.
int TLB_Get_Entry_Index(TLB* tlb, uint32_t index);
TLB_ENTRY_t* TLB_FindIndexedMapping(TLB* tlb, int entry);
void TLB_MMIO_Read(TLB* tlb, uint32_t index, int ignored, uint64_t* lower, uint64_t* upper);
void TLB_MMIO_Write(TLB* tlb, uint64_t index, uint32_t lpid, uint64_t dw1, uint64_t dw0,
                    int seg_shift);

// --- reference bits, printing, checks -------------------------------------------
void clear_tlb_R_bit(TLB* tlb, TLB_ENTRY_t* entry);
void TLB_Clear_Reference_Bit_For_Set(TLB* tlb, int ignored, int cclass);
void TLB_Clear_Specific_Reference_Bit(TLB* tlb, uint64_t va, int page_shift, int ignored,
                                      uint32_t lp, int b);
void TLB_print_class(TLB* tlb, int entry, int duplicates_only);
// 1 when the entry's PTE matches the page-table compare value and the segment.
int TLB_Should_Match_EA(IOPDesc* iop, AXD* axd, uint64_t value, int ignored, uint32_t func,
                        SLB* slbe, TLB_ENTRY_t* entry);
// The page shift of a tlbie size encoding.
int TLBIE_page_encoding_bits(IOPDesc* iop, int l, uint32_t lp, int ignored, int new_form);
// Radix page-size code AP of a page shift.
uint32_t Radix_derive_AP_field(int page_shift);
// Congruence class (number) of a hashed or radix address; for tests and dumps.
uint32_t TLB_Hash_Class(TLB* tlb, uint64_t vsid_unshifted, EA ea, int page_shift, int seg_shift);
uint32_t TLB_Radix_Class(TLB* tlb, EA ea, int page_shift, uint32_t lpid, uint32_t pid);

// --- invalidation ---------------------------------------------------------------
// tlbie/tlbiel on one TLB: rb, page shift, IS, LPID, PID, LP (RB bits 44-51),
// B (RB bits 54-55), RIC, PRS, R, MSR[HV], instruction name, global (tlbie).
void TLB_tlbie(TLB* tlb, uint64_t rb, int page_shift, uint32_t is, uint32_t lpid, uint32_t pid,
               uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs, uint32_t r, uint32_t hv,
               const char* inst, uint32_t global);
void TLB_InvalidateEntry(TLB* tlb, uint64_t rb, int page_shift, uint32_t is, uint32_t lpid,
                         uint32_t pid, uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs,
                         uint32_t r, uint32_t hv, const char* inst, uint32_t global);
// tlbia: empties the TLB.
void TLB_Clear(void* caller, TLB* tlb);
void TLB_Evict_Entry(TLB* tlb, int kind, TLB_ENTRY_t* entry, int reason);
// Hands a TLB event text ("op ...") to the TLB's Tcl procedure when its
// trigger is enabled.
extern "C" void TLB_Trigger_Invoke(TLB* tlb, const char* text);

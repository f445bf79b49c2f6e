// The nest MMU of a chip: devices attached to the chip translate their
// effective addresses with it. A translation that a device checks out has a
// translation id; the nest MMU remembers which of its TLB entries and
// segment entries each id came from and which ids are in use (the
// scoreboard), so that when the guest invalidates an entry (tlbie, slbieg)
// or the nest MMU replaces one, every affected id is reported to the
// registered invalidation snoopers and forgotten.
#pragma once

#include <cstdint>

struct MCM;
struct TLB;
struct TLB_ENTRY_t;
struct AXD;
struct nmmu_mapping;

extern "C" {

constexpr int NMMU_SLB_ENTRIES = 256;
constexpr int NMMU_SCOREBOARD_ENTRIES = 1024;
constexpr int NMMU_XLATE_DEBUG_BYTES = 37616;

// Snooper kinds of the nest MMU's own calls.
enum : uint32_t {
  NMMU_INV_TLBIE = 0,
  NMMU_INV_SLBIEG = 2,
  NMMU_INV_REPLACEMENT = 3,
};

typedef int32_t (*nmmu_snooper_fn)(void* argument, uint64_t a1, uint64_t a2, uint64_t a3,
                                   uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8);
struct extInvalidationSnooper {
  nmmu_snooper_fn callback;
  void* argument;
  extInvalidationSnooper* next;
};

struct nMMU_SLB {
  int32_t index;
  int32_t valid;
  uint64_t esid;  // effective address, low 28 bits 0
  uint64_t vsid;  // unshifted VSID >> 12
  uint32_t cls;
  uint32_t size;  // segment size B
  uint32_t lpid;
  uint32_t pid;
  nmmu_mapping* ids;
  uint64_t age;
};

struct inUse_scoreboard {
  int32_t index;
  int32_t in_use;
  uint32_t lpid;
  uint32_t pid;
  uint64_t ea;         // aligned to the page size
  uint16_t page_size;  // log2
  uint64_t xlate_id;
  uint64_t ra;       // the page's real address, for checkouts that hit
  int32_t writable;  // checked out for stores too
};

struct nestMMU {
  extInvalidationSnooper* snoopers;
  MCM* mcm;
  uint64_t lowest_id;  // 1
  TLB* tlb;
  uint64_t tlbie_extra_attr;
  uint32_t tlbie_extra_x;
  uint32_t tlbie_extra_y;
  nMMU_SLB* slb;
  int32_t slb_size;
  uint64_t slb_age;
  inUse_scoreboard* scoreboard;
  int32_t scoreboard_size;
  TLB_ENTRY_t* prev_xlate_tlb[3];
  int32_t reported;
  uint8_t* Xlate_Debug;
  uint64_t next_id;     // the id of the next checkout
  int32_t next_victim;  // the scoreboard entry a full scoreboard gives up next
};

void nestMMU_Prep(MCM* mcm);
uint64_t nestMMU_scoreboard_lookup(nestMMU* nmmu, uint32_t lpid, uint32_t pid, uint64_t ea);
int nestMMU_scoreboard_addEntry(nestMMU* nmmu, uint32_t lpid, uint32_t pid, uint64_t ea,
                                uint32_t page_size, uint64_t id);
int nestMMU_scoreboard_removeEntry(nestMMU* nmmu, uint64_t id);
void nestMMU_TLBE_add_xlate_id(TLB_ENTRY_t* entry, uint64_t id);
int nestMMU_forget_translation(nestMMU* nmmu, uint64_t id);
nMMU_SLB* nestMMU_SLB_FindMapping(nestMMU* nmmu, uint64_t esid, uint32_t cls, uint32_t size,
                                  uint32_t lpid, uint32_t pid, int touch);
nMMU_SLB* nestMMU_SLB_AddMapping(nestMMU* nmmu, const AXD* translation, uint32_t lpid, uint32_t pid,
                                 uint64_t id);
void nestMMU_SLB_InvalidateEntry(nestMMU* nmmu, uint64_t esid, uint32_t cls, uint32_t size,
                                 uint32_t lpid, uint32_t pid);
void nestMMU_register_external_inv_snooper(nestMMU* nmmu, nmmu_snooper_fn callback, void* argument);
int32_t nestMMU_call_external_inv_snoopers(nestMMU* nmmu, uint64_t a1, uint64_t a2, uint64_t a3,
                                           uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                                           uint64_t a8);
int32_t nestMMU_call_external_inv_snoopers_for_gpu(nestMMU* nmmu, uint64_t a, uint64_t b,
                                                   uint64_t address, uint64_t d, uint64_t e,
                                                   uint64_t kind);
void nestMMU_set_tlbie_extra_attr(nestMMU* nmmu, uint64_t value, uint32_t x, uint32_t y);
void nestMMU_clear_tlbie_extra_attr(nestMMU* nmmu);
void nestMMU_set_prev_xlate_tlb(nestMMU* nmmu, TLB_ENTRY_t* entry);
void nestMMU_clear_prev_xlate_tlb(nestMMU* nmmu);
int32_t nestMMU_generate_checkout_response_status(const AXD* translation, uint32_t mmu_status);

// Checks out a translation of ea for a device of the chip working for the
// process (lpid, pid): 0 with *ra and *id, else a checkout status (< 0).
// The translation runs in the context of a thread of that process.
int32_t nestMMU_checkout(MCM* mcm, uint64_t ea, uint32_t lpid, uint32_t pid, int store,
                         uint64_t* ra, uint64_t* id);
// Keeps a successful translation under its id: a radix translation in the
// nest TLB (and as the last one translated), a hashed one in the nest
// segment table, so that the guest's invalidations reach the id.
struct IOPDesc;
void nestMMU_remember_checkout(nestMMU* n, const AXD* translation, uint32_t lpid, uint32_t pid,
                               uint64_t id, IOPDesc* iop);
// The access that the radix entry of the last checkout grants (the
// process-scoped one when there is one): 2 read/write, 1 read, 0 none, 3
// when no radix entry was kept.
uint32_t nestMMU_remembered_radix_access(nestMMU* n);
// The same, for an access that needs only the real address.
int32_t nestMMU_translate(MCM* mcm, uint64_t ea, uint32_t lpid, uint32_t pid, int store,
                          uint64_t* ra);
// The guest's invalidations, for every chip of the machine of the issuing thread.
struct ThreadState;
void nestMMU_tlbie(ThreadState* T, uint64_t rb, int page_shift, uint32_t is, uint32_t lpid,
                   uint32_t pid, uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs, uint32_t r,
                   uint32_t hv);
void nestMMU_slbieg(ThreadState* T, uint64_t rb, uint32_t lpid, uint32_t pid);

}  // extern "C"

void nestMMU_Init(MCM* mcm);
void nestMMU_Quit(MCM* mcm);

// The nest MMU: translations that devices of the chip check out, with the
// bookkeeping that lets the guest's invalidations reach them. A checkout
// translates in the context of a thread of the requesting process (its
// partition and process tables, segment and page tables); the result is
// kept in the nest TLB (radix translations), the nest segment table (hashed
// translations) and the scoreboard of ids in use. tlbie and slbieg from the
// guest invalidate the nest's entries as they do the cores'; each id that
// an invalidation or a replacement ends is reported to the snoopers and
// forgotten.
#include "accel/nest_mmu.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec/iop_pool.h"
#include "foundation/alloc.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "memory/tlb.h"
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// Hands out translations to devices under ids and takes them back when the guest or a replacement
// ends them. nestMMU_checkout first looks in the scoreboard, otherwise runs the processor's
// translation in the context of a matching thread, gives the result a new id and files it in the
// TLB or the segment table. An id can therefore sit in several places at once, and
// nestMMU_forget_translation is the one routine that clears it from them all. The ending paths
// tell the snoopers about an id before they forget it. nestMMU_Prep must have built the tables
// before a checkout uses them.
uint64_t page_mask(uint32_t bits) { return bits >= 64 ? ~0ull : ((1ull << bits) - 1); }

// Leaves the list head null, so the owner can be reused or freed afterwards.
void free_ids(nmmu_mapping** list) {
  while (nmmu_mapping* m = *list) {
    *list = m->next;
    free(m);  // the nest TLB releases its lists with free() as well
  }
}

// Removes the first node with the id from a list; true when there was one.
bool drop_id(nmmu_mapping** list, uint64_t id) {
  for (nmmu_mapping** pp = list; *pp; pp = &(*pp)->next)
    if ((*pp)->xlate_id == id) {
      nmmu_mapping* m = *pp;
      *pp = m->next;
      free(m);
      return true;
    }
  return false;
}

// Reports the ids of a list to the snoopers and forgets them.
void end_ids(nestMMU* n, nmmu_mapping** list, uint32_t lpid, uint32_t pid, uint64_t address,
             uint32_t kind) {
  // The ids are copied and the list emptied before the first callback, because
  // nestMMU_forget_translation frees nodes from these same lists and would pull them out from
  // under a walk.
  std::vector<uint64_t> ids;
  for (nmmu_mapping* m = *list; m; m = m->next) ids.push_back(m->xlate_id);
  free_ids(list);
  for (uint64_t id : ids) {
    nestMMU_call_external_inv_snoopers(n, id, lpid, pid, address, 1, 0, 12, kind);
    nestMMU_forget_translation(n, id);
  }
}

// A thread of the process (lpid, pid), of the chip first.
ThreadState* context_thread(MCM* mcm, uint32_t lpid, uint32_t pid) {
  GenericMachine* M = mcm->M;
  if (!M || !M->devmgr) return nullptr;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Thread");
  uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, major);
  ThreadState* other = nullptr;
  for (uint32_t i = 0; i < count; i++) {
    auto* T = static_cast<ThreadState*>(DeviceMgr__GetDevice(M->devmgr, major, i));
    if (!T || (uint32_t)tGUESS_LPIDR(T) != lpid || (uint32_t)tGUESS_PIDR(T) != pid) continue;
    if (T->mcm == mcm) return T;
    if (!other) other = T;
  }
  return other;
}

// Radix at either level is enough. The answer decides whether a checkout is filed in the TLB or in
// the segment table.
bool radix_translation(const AXD& a) {
  return a.Host_mode == HOST_MODE_RADIX || a.Guest_mode == GUEST_MODE_RADIX;
}

bool process_scoped(const AXD& a) {
  return a.Guest_mode == GUEST_MODE_RADIX || a.RadixType == Nivra_HostRadixProcessScoped ||
         a.RadixType == Nivra_HypervisorRadixProcessScoped;
}

}  // namespace

// Does nothing when the chip already has a nest MMU, so repeated calls keep its state. Ids start
// at 1, which leaves 0 free to mean "not found" in nestMMU_scoreboard_lookup.
void nestMMU_Init(MCM* mcm) {
  if (!mcm || mcm->nmmu) return;
  nestMMU* n = TYPED_CALLOC(nestMMU, 1);
  n->mcm = mcm;
  n->lowest_id = 1;
  n->next_id = 1;
  mcm->nmmu = n;
}

void nestMMU_Quit(MCM* mcm) {
  nestMMU* n = mcm ? mcm->nmmu : nullptr;
  if (!n) return;
  // The id lists hang off the segment entries and must go before the table that points to them.
  // Snoopers are not told about ids dropped here.
  for (int i = 0; n->slb && i < n->slb_size; i++) free_ids(&n->slb[i].ids);
  if (n->slb) PELKO_FREE(n->slb);
  if (n->tlb) TLB_Quit(n->tlb);
  if (n->scoreboard) PELKO_FREE(n->scoreboard);
  if (n->Xlate_Debug) PELKO_FREE(n->Xlate_Debug);
  while (extInvalidationSnooper* s = n->snoopers) {
    n->snoopers = s->next;
    PELKO_FREE(s);
  }
  PELKO_FREE(n);
  // Clearing the pointer lets nestMMU_Init build a new one later.
  mcm->nmmu = nullptr;
}

extern "C" {

// Each table is built only if it is missing, so nestMMU_checkout can call this every time without
// losing entries. mcm must not be null, as its nmmu is used straight after nestMMU_Init.
void nestMMU_Prep(MCM* mcm) {
  nestMMU_Init(mcm);
  nestMMU* n = mcm->nmmu;
  if (!n->tlb) {
    GenericMachine* M = mcm->M;
    // Stays null when the chip has no machine or device manager, and the TLB is then created
    // without a processor.
    ProcessorState* P0 = nullptr;
    if (M && M->devmgr)
      P0 = static_cast<ProcessorState*>(
          DeviceMgr__GetDevice(M->devmgr, DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor"), 0));
    n->tlb = TLB_Create(P0, mcm, mcm->name ? mcm->name : "nest", 'n', TLB_Nivra_NMMU, 8192, 16,
                        TLB_REPL_LRU_POLICY, 0);
  }
  if (!n->slb) {
    n->slb = TYPED_CALLOC(nMMU_SLB, NMMU_SLB_ENTRIES);
    n->slb_size = NMMU_SLB_ENTRIES;
    for (int i = 0; i < NMMU_SLB_ENTRIES; i++) n->slb[i].index = i;
    n->slb_age = 0;
  }
  if (!n->scoreboard) {
    n->scoreboard = TYPED_CALLOC(inUse_scoreboard, NMMU_SCOREBOARD_ENTRIES);
    n->scoreboard_size = NMMU_SCOREBOARD_ENTRIES;
    for (int i = 0; i < NMMU_SCOREBOARD_ENTRIES; i++) n->scoreboard[i].index = i;
  }
  if (!n->Xlate_Debug)
    n->Xlate_Debug =
        (uint8_t*)pelko_zalloc(NMMU_XLATE_DEBUG_BYTES, 1, "Xlate_Debug", __FILE__, __LINE__);
}

// Compares the address at each entry's own page size, so one scan covers mixed sizes. For
// page_size 16, address 0x12345678 is compared as 0x12340000. Returns 0 when nothing matches.
uint64_t nestMMU_scoreboard_lookup(nestMMU* n, uint32_t lpid, uint32_t pid, uint64_t ea) {
  for (int i = 0; n->scoreboard && i < n->scoreboard_size; i++) {
    const inUse_scoreboard& s = n->scoreboard[i];
    if (s.in_use && s.lpid == lpid && s.pid == pid && s.ea == (ea & ~page_mask(s.page_size)))
      return s.xlate_id;
  }
  return 0;
}

int nestMMU_scoreboard_addEntry(nestMMU* n, uint32_t lpid, uint32_t pid, uint64_t ea,
                                uint32_t page_size, uint64_t id) {
  // An id below lowest_id is reported as success without being recorded.
  if (id < n->lowest_id) return 1;
  if (!n->scoreboard) return 0;
  inUse_scoreboard* free_entry = nullptr;
  for (int i = 0; i < n->scoreboard_size && !free_entry; i++) {
    inUse_scoreboard& s = n->scoreboard[i];
    if (!s.in_use) {
      free_entry = &s;
    } else if (s.xlate_id == id) {
      sim_do_warning(WARN_SERIOUS,
                     "nest MMU: duplicate scoreboard entry found with xlate_id 0x%016lX at index "
                     "%d (LPID 0x%08X, PID 0x%08X, EA0z 0x%016lX, page size %d)",
                     (unsigned long)id, i, s.lpid, s.pid, (unsigned long)s.ea, s.page_size);
      return 0;
    }
  }
  if (!free_entry) {
    sim_do_warning(WARN_SERIOUS, "nest MMU: no free scoreboard entry for xlate_id 0x%016lX",
                   (unsigned long)id);
    return 0;
  }
  free_entry->in_use = 1;
  free_entry->lpid = lpid;
  free_entry->pid = pid;
  // Stored with the offset bits cleared, which the equality test of the lookups relies on.
  // page_size is the number of offset bits, not a byte count.
  free_entry->ea = ea & ~page_mask(page_size);
  free_entry->page_size = (uint16_t)page_size;
  free_entry->xlate_id = id;
  // The caller fills these two in; nestMMU_checkout does so by finding the entry again through its
  // id.
  free_entry->ra = 0;
  free_entry->writable = 0;
  return 1;
}

// Only in_use is cleared and the other fields keep their old contents, so every reader must test
// in_use first.
int nestMMU_scoreboard_removeEntry(nestMMU* n, uint64_t id) {
  for (int i = 0; n->scoreboard && i < n->scoreboard_size; i++)
    if (n->scoreboard[i].in_use && n->scoreboard[i].xlate_id == id) {
      n->scoreboard[i].in_use = 0;
      return 1;
    }
  return 0;
}

// Keeps each id at most once per entry, so that drop_id, which removes only the first match,
// removes it completely. A null entry is ignored.
void nestMMU_TLBE_add_xlate_id(TLB_ENTRY_t* entry, uint64_t id) {
  if (!entry) return;
  for (nmmu_mapping* m = entry->nmmu_xlate; m; m = m->next)
    if (m->xlate_id == id) return;
  // Plain calloc, because these nodes are released with free().
  auto* m = static_cast<nmmu_mapping*>(calloc(1, sizeof(nmmu_mapping)));
  if (!m) return;
  m->xlate_id = id;
  m->next = entry->nmmu_xlate;
  entry->nmmu_xlate = m;
}

// An id may be attached to more than one entry, so both tables are scanned to the end. With a
// scoreboard present, the result says whether the id was in use there; only without one does it
// reflect the tables.
int nestMMU_forget_translation(nestMMU* n, uint64_t id) {
  bool removed = false;
  if (n->tlb)
    for (int i = 0; i < n->tlb->entries; i++) {
      TLB_ENTRY_t& e = n->tlb->tlbe[i];
      if (!e._V || !drop_id(&e.nmmu_xlate, id)) continue;
      removed = true;
      // An entry lives only as long as some id needs it: with ids 5 and 6 attached, forgetting 5
      // keeps it valid and forgetting 6 then ends it.
      if (!e.nmmu_xlate) e._V = 0;
    }
  for (int i = 0; n->slb && i < n->slb_size; i++) {
    nMMU_SLB& s = n->slb[i];
    if (!s.valid || !drop_id(&s.ids, id)) continue;
    removed = true;
    if (!s.ids) s.valid = 0;
  }
  if (n->scoreboard) return nestMMU_scoreboard_removeEntry(n, id);
  return removed ? 1 : 0;
}

// All five key fields must agree. A nonzero touch stamps the entry with the next age, marking it
// the most recently used.
nMMU_SLB* nestMMU_SLB_FindMapping(nestMMU* n, uint64_t esid, uint32_t cls, uint32_t size,
                                  uint32_t lpid, uint32_t pid, int touch) {
  for (int i = 0; n->slb && i < n->slb_size; i++) {
    nMMU_SLB& s = n->slb[i];
    if (s.valid && s.esid == esid && s.cls == cls && s.size == size && s.lpid == lpid &&
        s.pid == pid) {
      if (touch) s.age = n->slb_age++;
      return &s;
    }
  }
  return nullptr;
}

nMMU_SLB* nestMMU_SLB_AddMapping(nestMMU* n, const AXD* t, uint32_t lpid, uint32_t pid,
                                 uint64_t id) {
  if (!n->slb) return nullptr;
  // Clears the low 28 bits, a 256 MiB step: 0x123456789 becomes 0x120000000. nestMMU_slbieg masks
  // its operand the same way, so the keys compare equal.
  uint64_t esid = t->ea & ~0x0FFFFFFFull;
  uint32_t cls = (t->slb_n_c_ta >> 1) & 1, size = t->slb_b;
  if (nMMU_SLB* s = nestMMU_SLB_FindMapping(n, esid, cls, size, lpid, pid, 1)) return s;
  nMMU_SLB* victim = nullptr;
  for (int i = 0; i < n->slb_size && !victim; i++)
    if (!n->slb[i].valid) victim = &n->slb[i];
  if (!victim) {
    // Ages come from a counter that rises with each use, so the smallest age belongs to the least
    // recently used entry.
    victim = &n->slb[0];
    for (int i = 1; i < n->slb_size; i++)
      if (n->slb[i].age < victim->age) victim = &n->slb[i];
    // Marked invalid before the ids are ended, so that lookups made from the callbacks and the
    // scan in nestMMU_forget_translation pass over it. Its old key fields are still needed for the
    // report and are overwritten only afterwards.
    victim->valid = 0;
    end_ids(n, &victim->ids, victim->lpid, victim->pid, victim->esid, NMMU_INV_REPLACEMENT);
  }
  victim->valid = 1;
  victim->esid = esid;
  victim->vsid = t->vsid_unshifted >> 12;
  victim->cls = cls;
  victim->size = size;
  victim->lpid = lpid;
  victim->pid = pid;
  // A reused entry must start with an empty list, or ids of its former mapping would be tied to
  // the new one.
  free_ids(&victim->ids);
  auto* m = static_cast<nmmu_mapping*>(calloc(1, sizeof(nmmu_mapping)));
  if (m) {
    m->xlate_id = id;
    victim->ids = m;
  }
  victim->age = n->slb_age++;
  return victim;
}

void nestMMU_SLB_InvalidateEntry(nestMMU* n, uint64_t esid, uint32_t cls, uint32_t size,
                                 uint32_t lpid, uint32_t pid) {
  // Looks up without touching, since an entry about to go needs no new age.
  nMMU_SLB* s = nestMMU_SLB_FindMapping(n, esid, cls, size, lpid, pid, 0);
  if (!s) return;
  s->valid = 0;
  end_ids(n, &s->ids, lpid, pid, esid, NMMU_INV_SLBIEG);
}

// New snoopers go to the front, so they are called newest first. The argument is handed back to
// the callback as given, and nestMMU_Quit frees the node but not the argument.
void nestMMU_register_external_inv_snooper(nestMMU* n, nmmu_snooper_fn callback, void* argument) {
  auto* s = TYPED_CALLOC(extInvalidationSnooper, 1);
  s->callback = callback;
  s->argument = argument;
  s->next = n->snoopers;
  n->snoopers = s;
}

// Every snooper is called whatever the others answer, and the results are ORed together. reported
// is set even when the list is empty.
int32_t nestMMU_call_external_inv_snoopers(nestMMU* n, uint64_t a1, uint64_t a2, uint64_t a3,
                                           uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7,
                                           uint64_t a8) {
  int32_t result = 0;
  for (extInvalidationSnooper* s = n->snoopers; s; s = s->next)
    result |= s->callback(s->argument, a1, a2, a3, a4, a5, a6, a7, a8);
  n->reported = 1;
  return result;
}

int32_t nestMMU_call_external_inv_snoopers_for_gpu(nestMMU* n, uint64_t a, uint64_t b,
                                                   uint64_t address, uint64_t d, uint64_t e,
                                                   uint64_t kind) {
  // nestMMU_tlbie passes its page shift as kind, so this concerns pages of 2^20 and 2^30 bytes. It
  // is a fallback: once any id has been reported since reported was cleared, it stays silent.
  if ((kind != 20 && kind != 30) || n->reported) return 0;
  return nestMMU_call_external_inv_snoopers(n, a, b, 0, address & ~0xFFFull, d, e, kind, 5);
}

void nestMMU_set_tlbie_extra_attr(nestMMU* n, uint64_t value, uint32_t x, uint32_t y) {
  n->tlbie_extra_attr = value;
  n->tlbie_extra_x = x;
  n->tlbie_extra_y = y;
}

// All ones in the three fields stands for no attributes; nestMMU_tlbie returns to this state after
// each nest MMU it serves.
void nestMMU_clear_tlbie_extra_attr(nestMMU* n) {
  n->tlbie_extra_attr = ~0ull;
  n->tlbie_extra_x = ~0u;
  n->tlbie_extra_y = ~0u;
}

// Slot 0 holds the last hashed entry, 1 the last radix entry that is not process scoped, 2 the
// last process-scoped one. The pointers refer to TLB entries and own nothing.
void nestMMU_set_prev_xlate_tlb(nestMMU* n, TLB_ENTRY_t* e) {
  if (!e) return;
  n->prev_xlate_tlb[!e->radix ? 0 : (e->process_scoped ? 2 : 1)] = e;
}

void nestMMU_clear_prev_xlate_tlb(nestMMU* n) {
  for (TLB_ENTRY_t*& e : n->prev_xlate_tlb) e = nullptr;
}

// Turns the fault recorded by the walk into a negative status. The order matters, since the first
// match wins: subtype 292 in guest-on-host radix gives -120 when twolevel is 0 and the host is
// radix, and only otherwise can it reach -112. Faults that match no case give -1.
int32_t nestMMU_generate_checkout_response_status(const AXD* t, uint32_t mmu_status) {
  if (mmu_status == 0 && t->xlatestatus.mmu_status == 0) return 0;
  uint32_t T = t->xlatestatus.exception_type, S = t->xlatestatus.exception_subtype;
  uint32_t M = t->xlatestatus.exception_rdx_mode;
  bool X = t->xlatestatus.exception_in_child_xlation != 0;
  bool dsi = T == EXCPT_HV_DSI || T == EXCPT_DATA_STORAGE;
  bool prot = T == EXCPT_HV_DSI_PROTECTION || T == EXCPT_DATA_PROTECTION;
  if ((T == EXCPT_DATA_STORAGE && S == 247) ||
      (T == EXCPT_DATA_SEG_FAULT && (S == 301 || S == 328)))
    return -128;
  if (t->twolevel == 0 && t->Host_mode == HOST_MODE_RADIX) {
    if (dsi && S == 292) return -120;
    if (prot && S == 291) return -119;
  }
  if ((M == Nivra_HostRadixSingleLevel_PR_0 || M == Nivra_HostRadixSingleLevel_MSR_PR) && X) {
    if (dsi && S == 292) return -116;
    if (prot && S == 291) return -115;
  } else if (M == Nivra_GuestRadixOnHostRadix && !X) {
    if (dsi && S == 292) return -112;
    if (prot && S == 306) return -111;
  }
  if (!X && M == Nivra_GuestHptOnHostHpt) {
    if (T == EXCPT_DATA_STORAGE && S == 248) return -108;
    if (T == EXCPT_DATA_PROTECTION && S == 234) return -107;
  }
  if (T == EXCPT_DATA_STORAGE_KEY && S == 249) return -105;
  if (M == Nivra_ProcessTableEntryHostHpt_Primary_LLP ||
      M == Nivra_ProcessTableEntryHostHpt_Secondary_LLP) {
    if (T == EXCPT_DATA_STORAGE && S == 248) return -104;
    if (T == EXCPT_DATA_PROTECTION && S == 234) return -103;
  }
  if (M == Nivra_ProcessTableEntryRadix) {
    if (dsi && S == 292) return -104;
    if (prot && S == 291) return -103;
  }
  if (M == Nivra_HostHptSTEGroup) {
    if (T == EXCPT_DATA_STORAGE && S == 248) return -100;
    if (T == EXCPT_DATA_PROTECTION && S == 234) return -99;
  }
  // Subtype 307 is split by mode. In guest-on-host radix it gives -80 outside a child translation;
  // inside one, the test below excludes it as well and it ends as -1. In other modes it gives -76.
  if (M == Nivra_GuestRadixOnHostRadix && !X && dsi && S == 307) return -80;
  if (dsi && (S == 303 || S == 304 || S == 312 || S == 313 || S == 332 || S == 333 ||
              (S == 307 && M != Nivra_GuestRadixOnHostRadix)))
    return -76;
  if (dsi && S == 305) return -72;
  if (T == EXCPT_MACHINE_CHECK_DAR && S == 335) return -70;
  return -1;
}

// Returns 0 with *ra and *id set, or a negative status with both left unwritten. Repeated
// checkouts of a page share one id until it is ended.
int32_t nestMMU_checkout(MCM* mcm, uint64_t ea, uint32_t lpid, uint32_t pid, int store,
                         uint64_t* ra, uint64_t* id) {
  if (!mcm) return -1;
  nestMMU_Prep(mcm);
  nestMMU* n = mcm->nmmu;
  // A checkout for loads serves loads only: a store translates again (for
  // the page's protection and change bit) and widens the checkout.
  inUse_scoreboard* held = nullptr;
  for (int i = 0; i < n->scoreboard_size && !held; i++) {
    inUse_scoreboard& s = n->scoreboard[i];
    if (s.in_use && s.lpid == lpid && s.pid == pid && s.ea == (ea & ~page_mask(s.page_size)))
      held = &s;
  }
  // The offset comes from the requested address: with page_size 16, a held ra of 0x7F0000 and ea
  // 0x12345678 give 0x7F5678.
  if (held && (!store || held->writable)) {
    *ra = held->ra | (ea & page_mask(held->page_size));
    *id = held->xlate_id;
    return 0;
  }
  ThreadState* T = context_thread(mcm, lpid, pid);
  if (!T) return -1;
  IOPDesc iop;
  INITIAL_IOP(&iop, T);
  AXD& a = iop.data_axd;
  a = INITIAL_AXD;
  a.ea = a.reported_ea = a.start_ea = ea;
  // A length of one byte keeps the access from crossing a page, so a single translation answers
  // it.
  a.length = a.total_length = a.register_size = 1;
  a.func = store ? MMU_STORE : MMU_LOAD;
  a.type = AXD_TYPE_DATA;
  a.iop = &iop;
  a.xlate_for_nmmu = 1;
  // The walk must not raise an interrupt in the borrowed thread, which did not make the access;
  // the fault is read from the saved status instead. Any exception still bound to the temporary
  // instruction is discarded.
  MMUStatus st = PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION | ADRX_SAVE_XLATE_STATUS, &iop, &a);
  if (iop.exception) Discard_Instruction_Bound_Exceptions(&iop, 1);
  // A walk that ends in a suppressed fault (a protection fault among them)
  // notes it in the translation status only.
  if (st == MMU_SUCCESS) st = a.xlatestatus.mmu_status;
  if (st != MMU_SUCCESS) {
    int32_t status = nestMMU_generate_checkout_response_status(&a, st);
    // A failed walk must not return 0, which the caller would take for success.
    return status ? status : -1;
  }
  uint32_t bits = a.page_offset_bits ? a.page_offset_bits : 12;
  // A store on a page held for loads keeps its id and scoreboard entry, so the device's earlier
  // checkout remains valid and only gains write permission.
  if (held) {
    held->writable = 1;
    *ra = a.pa;
    *id = held->xlate_id;
    return 0;
  }
  // A full scoreboard gives up its oldest checkouts in turn.
  if (nestMMU_scoreboard_lookup(n, lpid, pid, ea) == 0) {
    bool room = false;
    for (int i = 0; i < n->scoreboard_size && !room; i++) room = !n->scoreboard[i].in_use;
    if (!room) {
      inUse_scoreboard& v = n->scoreboard[n->next_victim];
      // The victim index advances and wraps at the table size, so successive replacements move
      // through all entries before returning to the first.
      n->next_victim = (n->next_victim + 1) % n->scoreboard_size;
      uint64_t old = v.xlate_id;
      nestMMU_call_external_inv_snoopers(n, old, v.lpid, v.pid, v.ea, 1, 0, 12,
                                         NMMU_INV_REPLACEMENT);
      nestMMU_forget_translation(n, old);
    }
  }
  // Ids only count upward, so a late report about an ended id cannot be mistaken for a newer
  // checkout.
  uint64_t xid = n->next_id++;
  nestMMU_scoreboard_addEntry(n, lpid, pid, ea, bits, xid);
  for (int i = 0; i < n->scoreboard_size; i++)
    if (n->scoreboard[i].in_use && n->scoreboard[i].xlate_id == xid) {
      n->scoreboard[i].ra = a.pa & ~page_mask(bits);
      n->scoreboard[i].writable = store ? 1 : 0;
    }
  nestMMU_remember_checkout(n, &a, lpid, pid, xid, &iop);
  *ra = a.pa;
  *id = xid;
  return 0;
}

// Files the checkout where a later tlbie or slbieg will find it. Results from a source other than
// XSRC_XLATE are held on the scoreboard alone.
void nestMMU_remember_checkout(nestMMU* n, const AXD* a, uint32_t lpid, uint32_t pid, uint64_t id,
                               IOPDesc* iop) {
  if (a->xsrc != XSRC_XLATE) return;
  if (radix_translation(*a)) {
    uint32_t bits = a->page_offset_bits ? a->page_offset_bits : 12;
    TLB_ENTRY_t* e = TLB_AddMapping_Radix(n->tlb, a->ea, (int)bits, process_scoped(*a) ? 1 : 0,
                                          lpid, pid, a->HostPTE, a->HostPTEaddr, 0, iop);
    nestMMU_TLBE_add_xlate_id(e, id);
    nestMMU_set_prev_xlate_tlb(n, e);
  } else {
    nestMMU_SLB_AddMapping(n, a, lpid, pid, id);
  }
}

// Prefers the process-scoped entry over the other radix one and returns 3 when neither is
// remembered. Bit 0x2 is tested before 0x4, so an entry with 0x6 gives 2, one with 0x4 gives 1,
// and one with neither gives 0.
uint32_t nestMMU_remembered_radix_access(nestMMU* n) {
  TLB_ENTRY_t* e = n->prev_xlate_tlb[2] ? n->prev_xlate_tlb[2] : n->prev_xlate_tlb[1];
  if (!e) return 3;
  if (e->tlb_rpte & 0x2) return 2;
  return (e->tlb_rpte & 0x4) ? 1 : 0;
}

// The id is dropped but the checkout is real: it takes a scoreboard entry and stays until it is
// invalidated or replaced.
int32_t nestMMU_translate(MCM* mcm, uint64_t ea, uint32_t lpid, uint32_t pid, int store,
                          uint64_t* ra) {
  uint64_t id;
  return nestMMU_checkout(mcm, ea, lpid, pid, store, ra, &id);
}

// Runs the guest's tlbie on a nest TLB; every entry it ends reports and
// forgets the ids it held.
void nestMMU_tlbie(ThreadState* T, uint64_t rb, int page_shift, uint32_t is, uint32_t lpid,
                   uint32_t pid, uint32_t lp, uint32_t b, uint32_t ric, uint32_t prs, uint32_t r,
                   uint32_t hv) {
  GenericMachine* M = T ? T->M : nullptr;
  for (unsigned c = 0; M && M->mcm && c < M->actual_num_mcms; c++) {
    nestMMU* n = M->mcm[c] ? M->mcm[c]->nmmu : nullptr;
    if (!n || !n->tlb) continue;
    // Cleared for each nest MMU, so that the fallback report at the end sees only what this
    // invalidation reported.
    n->reported = 0;
    struct held {
      int index;
      uint32_t lpid, pid;
      uint64_t tag;
      std::vector<uint64_t> ids;
    };
    // The invalidation can release the id lists of the entries it ends, so ids and keys are copied
    // beforehand; afterwards there would be nothing left to report.
    std::vector<held> before;
    for (int i = 0; i < n->tlb->entries; i++) {
      TLB_ENTRY_t& e = n->tlb->tlbe[i];
      if (!e._V || !e.nmmu_xlate) continue;
      held h{i, e.tlb_lpidr, e.tlb_pid, e.tag, {}};
      for (nmmu_mapping* m = e.nmmu_xlate; m; m = m->next) h.ids.push_back(m->xlate_id);
      before.push_back(h);
    }
    TLB_tlbie(n->tlb, rb, page_shift, is, lpid, pid, lp, b, ric, prs, r, hv, "tlbie", 1);
    for (const held& h : before) {
      // An entry that is still valid and still has ids survived the invalidation, and its
      // checkouts stand.
      if (n->tlb->tlbe[h.index]._V && n->tlb->tlbe[h.index].nmmu_xlate) continue;
      for (uint64_t id : h.ids) {
        nestMMU_call_external_inv_snoopers(n, id, h.lpid, h.pid, h.tag, 1, 0, 12, NMMU_INV_TLBIE);
        nestMMU_forget_translation(n, id);
      }
    }
    // Has to follow the loop above, since it reports only if no id was reported there.
    nestMMU_call_external_inv_snoopers_for_gpu(n, lpid, pid, rb, 0, 0, (uint64_t)page_shift);
    nestMMU_clear_tlbie_extra_attr(n);
  }
}

// Applies to every chip of the machine. Bit 27 of rb is the class and bits 26 and 25 the segment
// size: 0x3A000000 means segment 0x30000000, class 1, size 1.
void nestMMU_slbieg(ThreadState* T, uint64_t rb, uint32_t lpid, uint32_t pid) {
  GenericMachine* M = T ? T->M : nullptr;
  for (unsigned c = 0; M && M->mcm && c < M->actual_num_mcms; c++)
    if (nestMMU* n = M->mcm[c] ? M->mcm[c]->nmmu : nullptr)
      nestMMU_SLB_InvalidateEntry(n, rb & ~0x0FFFFFFFull, (uint32_t)((rb >> 27) & 1),
                                  (uint32_t)((rb >> 25) & 3), lpid, pid);
}

}  // extern "C"

// Hashed page table translation of one access whose segment is known: the
// TLB model, the page table search, the real address and storage attributes,
// the no-execute, protection and key checks, the PTE's reference and change
// bits, and the TLB and ERAT fills.
#include "memory/hpt_search.h"

#include "memory/erat.h"
#include "memory/mem_env.h"
#include "memory/page_tables.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

// Translates an access through the hashed page table once its segment is known.
// HPT_AddressTranslate carries an HPT_Walk through the steps: take a PTE from the TLB or search
// the table, build the real address and attributes, check the access, write back R and C, then
// fill TLB and ERAT. The order matters, since checks read the AXD set up before them and the fills
// copy the PTE with its new bits. Guest_RA_On_Host_HPT runs the same path with a segment it makes
// up, while HPT_Quiet_Translate is a separate short path that raises no interrupts.
constexpr uint64_t HTM_CAUSE_DISALLOWED = 0x1800000;

// A combined load and store counts as a store, so it needs C and takes the store side of the
// checks.
bool store_like(uint32_t func) { return func == MMU_STORE || func == MMU_LOAD_STORE; }

uint64_t low_mask(int bits) { return bits <= 0 ? 0 : bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// The AXD's storage attributes of a PTE.
uint32_t wimg_of(ThreadState* T, const PTE& pte) {
  uint32_t w = (uint32_t)((pte.lower & PTE_WIMG) >> 3);
  if (w == (WIMG_W | WIMG_I | WIMG_M)) w = WIMG_SAO | WIMG_M;
  if (!mem_option(T, MPO_SUPPORTS_WIMG_W_BIT)) w &= ~WIMG_W;
  if (!mem_option(T, MPO_SUPPORTS_WIMG_M_BIT)) w &= ~WIMG_M;
  return w;
}

void record_pte(ThreadState* T, AXD* axd, const PTE& pte, int page_shift) {
  // Leaves early when debugging is off, which spares taking the PTE apart for every translation.
  if (!mem_thread_xlate_debug(T)) return;
  uint64_t u = pte.upper, l = pte.lower;
  unsigned pp = (unsigned)((l & 3) | ((l & PTE_PP0) ? 4 : 0));
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "PTE[B:%X AVA:0x%016lX SW:0x%X L:%X H:%X V:%X PP:%X TS:%X KEY:0x%X "
                     "ARPN:0x%016lX LP:%X R:%X C:%X "
                     "WIMG(raw):0x%X N:%X] page_size:%d\n",
                     (unsigned)(u >> 62), (unsigned long)((u & PTE_AVA_OLD) >> 7),
                     (unsigned)((u & PTE_SW) >> 3), (unsigned)((u >> 2) & 1),
                     (unsigned)((u >> 1) & 1), (unsigned)(u & 1), pp, 0u, PTE_Key(&pte),
                     (unsigned long)((l >> 20) & low_mask(40)), (unsigned)((l >> 12) & 0xFF),
                     (unsigned)((l >> 8) & 1), (unsigned)((l >> 7) & 1),
                     (unsigned)((l & PTE_WIMG) >> 3), (unsigned)((l >> 2) & 1), page_shift);
}

const char* rc_text(uint64_t v) {
  static const char* const t[4] = {"00", "01", "10", "11"};
  // R is the left digit and C the right: R set with C clear gives index 2, "10".
  return t[(((v >> 8) & 1) << 1) | ((v >> 7) & 1)];
}

// Sets the R bit alone after a fetch refused by G or N.
void reference_after_isi(IOPDesc* iop, AXD* axd, PA pte_address, PTE* pte, EA ea) {
  ThreadState* T = mem_iop_thread(iop);
  if (mem_hash_option(T, MHPO_SUPPRESS_PTE_RC_FOR_ISI)) return;
  int R = 1, C = 0;
  // Should_Update_PTE_RC may veto R. C is passed as 0 whatever it answers, because a refused fetch
  // changes nothing in the page.
  if (Should_Update_PTE_RC(iop, axd, &R, &C) && R) Update_PTE_RC(iop, pte_address, pte, 1, 0, ea);
}

}  // namespace

uint32_t MMU_MAPPING(uint32_t func) {
  // Reduces cache operations to the load or store whose rules they follow. Unexpected functions
  // give a warning and count as fetches.
  switch (func) {
    case MMU_LOAD:
    case MMU_STORE:
    case MMU_IFETCH:
    case MMU_LOAD_STORE:
      return func;
    case MMU_CACHE_LOAD:
    case MMU_CACHE_TOUCH:
    case MMU_CACHE_FLUSH:
      return MMU_LOAD;
    case MMU_CACHE_INVALIDATE:
    case MMU_CACHE_STORE:
    case MMU_CACHE_SET:
      return MMU_STORE;
    default:
      mem_warning(1, "expected MMUFunction; got %s", MMUFunction_Label(func));
      return MMU_IFETCH;
  }
}

int Reference_History_Array(IOPDesc*, PA, PA) { return 1; }

PTE* Adjust_PTE_for_if_we_need_to_set_TS_C_or_R_bit(PTE* pte, ThreadState* T, IOPDesc*, AXD* axd) {
  // A PTE copy serves as is when C is set (or the access stores nothing)
  // and R is set (or the processor does not check it).
  if (!pte) return nullptr;
  // Returning null sends a store to the page table, where C can be set: R and C are written back
  // only for a PTE that came from the table, so a TLB copy with C clear would leave the change
  // unrecorded.
  if (store_like(axd->func) && !(pte->lower & PTE_C)) return nullptr;
  if (!(pte->lower & PTE_R) && mem_hash_option(T, MHPO_RFC2207_CHECK_TLB_R_BIT)) return nullptr;
  return pte;
}

// Decides from the instruction's first exception whether R and C may be written. R and C go in as
// the wishes of the caller and may come back changed; 0 means write nothing, and 1 means write
// what is left of them.
int Should_Update_PTE_RC(IOPDesc* iop, AXD* axd, int* R, int* C) {
  ThreadState* T = mem_iop_thread(iop);
  uint32_t S = mem_iop_first_exception_subtype(iop);
  // dcbz is left out of the cache operations here because it stores to memory, so it is treated
  // like other stores.
  bool cache = mem_iop_has_type(iop, MIT_CACHE) && !mem_iop_has_type(iop, MIT_DCBZ);
  if (!mem_hash_option(T, MHPO_DCB_OPS_SET_PTE_REFERENCE) && cache) return 0;
  // These subtypes suppress both bits, but only when the table is found through the partition
  // table; in SDR1 mode the function goes on.
  if (!(mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1)) {
    switch (S) {
      case 222:
      case 224:
      case 234:
      case 239:
      case 249:
      case 251:
      case 272:
        *R = *C = 0;
        return 0;
      default:
        break;
    }
  }
  bool store = store_like(axd->func);
  if (S == 335 && store) {
    // The type of the outermost access is used, or this AXD's own when that is 0. A store with
    // subtype 335 loses C if either type is in the range 23 to 32, but may still set R.
    uint32_t mode = AXD_Top(axd)->RadixType;
    if (mode == 0) mode = axd->RadixType;
    if ((axd->RadixType >= 23 && axd->RadixType <= 32) || (mode >= 23 && mode <= 32)) *C = 0;
  }
  // The function can still return 1 after this; Update_PTE_RC then finds nothing to change and
  // does not write.
  if (cache && mem_iop_has_exception(iop)) *R = *C = 0;
  if (!store) return 1;
  if (S == 249 || S == 234) *C = 0;
  // Comes last so that a softpatch exception sets C for a store even if a test above has cleared
  // it.
  if (mem_iop_has_softpatch_exception(iop)) *C = 1;
  return 1;
}

// R and C are in the second doubleword, at pte_address + 8. With a null pte that doubleword is
// read first and a failed read returns its status; otherwise the caller's copy is taken as
// current.
uint32_t Update_PTE_RC(IOPDesc* iop, PA pte_address, PTE* pte, int set_R, int set_C, EA ea) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t old;
  if (pte) {
    old = pte->lower;
  } else {
    uint32_t st = Read_PTE_With_Trigger(iop, pte_address + 8, &old, 1, 1, ea, 1);
    if (st) return st;
  }
  uint64_t now = old;
  if (!mem_hash_option(T, MHPO_CONFIG_NO_WIMG_RC_CHANGE) && set_C && !(old & PTE_C)) {
    now |= PTE_M;
    if ((now & PTE_W) && !(now & PTE_I)) now &= ~PTE_W;
  }
  if (set_R) now |= PTE_R;
  if (set_C) now |= PTE_C;
  // No write happens when the bits were already there, which spares the store and its side
  // effects.
  if (now == old) return 0;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "PTE[R|C]:%s=>%s ", rc_text(old), rc_text(now));
  // The caller's copy gets the new bits as well, because hpt_fill later puts that copy into the
  // TLB and the ERAT.
  if (pte) pte->lower = now;
  Write_PTE(iop, pte_address + 8, now, 1);
  return 0;
}

namespace {

// What one hashed translation carries from step to step.
struct HPT_Walk {
  uint32_t flags;
  IOPDesc* iop;
  AXD* axd;
  SLB* slbe;
  ThreadState* T;
  uint32_t func;
  // ordinary tells a program's own access from a nested one made for another translation; masked
  // means that faults are recorded as a status instead of raised.
  bool fetch, store, ordinary, masked;
  // ea is the address being translated, fault the one reported in interrupts. They can differ,
  // since fault comes from the outermost AXD.
  EA ea, fault;
  int s;  // segment size bits
  uint32_t L, LP;
  int p;  // base page size bits of the segment
  uint32_t lpid;
  // The TLB, its entry and whether it is to be filled after the walk.
  TLB* tlb = nullptr;
  // May be set although the entry was not usable, for instance when a store finds C clear.
  TLB_ENTRY_t* hit = nullptr;
  bool fill_tlb = false;
  PTE pte{0, 0};
  // Address of the PTE's first doubleword, whether the copy came from the TLB or the table.
  PA pte_address = 0;
  bool from_table = false;  // the PTE came from the page table, not the TLB
};

// A usable copy of the PTE in the TLB spares the walk (null when there is
// none, or when stale entries are being looked for); a miss fills the TLB.
PTE* hpt_tlb_lookup(HPT_Walk& w) {
  // On this exit tlb stays null and fill_tlb false, so hpt_fill later leaves the TLB alone too.
  if (mem_hash_option(w.T, MHPO_IGNORE_TLBS_FOR_HULVEK) || w.axd->xlate_for_nmmu) return nullptr;
  w.tlb = mem_core_tlb(w.T);
  if (!w.tlb) return nullptr;
  int hint = 0;
  w.hit = TLB_FindMapping(w.tlb, w.axd, w.slbe->vsid_unshifted, w.ea, w.p, w.lpid, w.s, w.LP, &hint,
                          w.iop, w.func, w.slbe);
  PTE* usable =
      w.hit ? Adjust_PTE_for_if_we_need_to_set_TS_C_or_R_bit(&w.hit->tlb_pte, w.T, w.iop, w.axd)
            : nullptr;
  // Decided before the stale-entry option drops the entry: that option forces a walk, but a usable
  // entry must not be added a second time.
  w.fill_tlb = !usable;
  if (mem_hash_option(w.T, MHPO_CHECK_FOR_STALE_TLB_ENTRIES)) usable = nullptr;
  return usable;
}

// No PTE maps the address: the page fault, or its status when exceptions
// are masked. Always ends the translation (1).
uint32_t hpt_no_pte(HPT_Walk& w) {
  uint32_t first = mem_iop_first_exception_subtype(w.iop);
  // With this option an exception already queued with subtype 324 or 325 stands, and no page fault
  // is added to it.
  if (mem_hash_option(w.T, MHPO_NIVRA_HALT_XLATE_NULL_PTE_QUEUED_EXCP) &&
      (first == 324 || first == 325))
    return 1;
  if (w.masked) {
    AXD_Save_Xlate_Status(w.flags, w.axd,
                          w.fetch ? MEM_EXCPT_INSTRUCTION_STORAGE : MEM_EXCPT_DATA_STORAGE,
                          w.fetch ? 252 : 248);
    return 1;
  }
  AXD_Set_From_SLBE(w.axd, w.slbe);
  // For a 1 TB segment EA bits 28 to 39 are merged below the VSID, the same way the search builds
  // its compare value.
  w.axd->vsid_unshifted = w.slbe->vsid_unshifted | (w.slbe->B ? ((w.ea >> 16) & 0xFFF000) : 0);
  mem_interrupt(MINT_PAGE_FAULT, w.iop, w.axd, w.fault, w.func, 0);
  return 1;
}

// The access against the page: secure and foreign memory, transactional
// access to inhibited memory, page protection and storage keys (a refused
// store still sets R), inhibited faults and alignment.
void hpt_check_access(HPT_Walk& w, uint64_t msr) {
  ThreadState* T = w.T;
  IOPDesc* iop = w.iop;
  AXD* axd = w.axd;
  uint32_t st = 0;
  Check_Reject_Secure_Access(w.flags, iop, axd, axd->pa, 338, &st);
  mem_reject_foreign(w.flags, iop, axd, axd->pa, &st);

  // A transaction that touches cache-inhibited memory, or write-through memory where W is
  // supported, is made to fail. One already doomed is not failed again, and masked accesses and
  // fetches are left out.
  if (!w.fetch && !w.masked &&
      ((axd->wimg & WIMG_I) || ((axd->wimg & WIMG_W) && mem_option(T, MPO_SUPPORTS_WIMG_W_BIT))) &&
      (msr & MEM_MSR_TS_MASK) == MEM_MSR_TS_T && !mem_thread_htm_doomed(T)) {
    if (mem_debug_on(MDBG_HTM))
      mem_print("Thread %s, HTMTID_%08X Transactional Access from I=1 memory EA=0x%016lX\n",
                mem_thread_name(T), mem_thread_htm_number(T), (unsigned long)w.ea);
    mem_interrupt_htm_op_failure(iop, HTM_CAUSE_DISALLOWED, mem_read_reg(T, MREG_PC), 1, 0);
  }

  // Accesses with ADRX_UNPROT are also quiet: a refusal is passed to AXD_Save_Xlate_Status and no
  // interrupt is raised.
  bool quiet = w.flags & (ADRX_NOEXCEPTION | ADRX_UNPROT);
  bool refused = false;
  if (!Check_Page_Protection(iop, axd)) {
    refused = true;
    if (!quiet) {
      EA at = (mem_option(T, MPO_LUMET_VMX) && mem_iop_has_type(iop, MIT_VMX32)) ? axd->reported_ea
                                                                                 : w.fault;
      mem_interrupt(MINT_DSI_PROTECTION, iop, axd, at, w.func, 234);
    } else {
      AXD_Save_Xlate_Status(w.flags, axd,
                            w.fetch ? MEM_EXCPT_INSTRUCTION_PROTECTION : MEM_EXCPT_DATA_PROTECTION,
                            234);
    }
  }
  uint64_t reason = 0;
  // Runs even after page protection has refused, so both can be reported. Nested accesses have no
  // key check.
  if (w.ordinary && !Check_Storage_Key(iop, axd, &w.pte, &reason)) {
    refused = true;
    if (!quiet) {
      // A store adds 0x2000000 to the key fault's 0x200000.
      mem_interrupt_key(iop, axd, w.fault, w.func, w.store ? 0x2200000u : 0x200000u, 0x200000);
    } else {
      AXD_Save_Xlate_Status(w.flags, axd,
                            w.fetch ? MEM_EXCPT_INSTRUCTION_KEY : MEM_EXCPT_DATA_STORAGE_KEY,
                            w.fetch ? 251 : 249);
      if (w.masked) {
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EA:0x%016lX ", (unsigned long)w.ea);
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Unknown exception. \n");
      }
    }
  }
  // A PTE from the TLB is left alone here, and so are quiet accesses and those without side
  // effects.
  if (refused && !(w.flags & (ADRX_NOSIDE | ADRX_NOEXCEPTION | ADRX_UNPROT)) && w.store &&
      w.from_table) {
    int R = 1, C = 0;
    if (Should_Update_PTE_RC(iop, axd, &R, &C) && R)
      Update_PTE_RC(iop, w.pte_address, &w.pte, 1, 0, w.ea);
  }

  CheckInhibitedFaults(iop, axd, axd->wimg, w.flags);
  // Alignment is judged on the outermost AXD, the access as the program made it.
  if (!w.masked && w.ordinary) PPC_MMU_CheckAlignment(iop, AXD_Top(axd));
}

// After an ordinary translation with side effects and no exception: the TLB
// (on a miss) and the ERAT get the mapping of the actual page size P.
void hpt_fill(HPT_Walk& w, int P, uint64_t msr) {
  ThreadState* T = w.T;
  if (w.tlb && w.fill_tlb && !mem_hash_option(T, MHPO_IGNORE_TLBS_FOR_HULVEK)) {
    Reference_History_Array(w.iop, w.pte_address, w.axd->pa);
    // The TLB gets both sizes: p, with which a later lookup searches, and P, the extent of the
    // real page.
    TLB_AddMapping(w.tlb, w.slbe->vsid_unshifted, w.ea, w.p, P, w.lpid, w.s, w.LP, &w.pte,
                   w.pte_address, w.iop);
  }
  if (!mem_option(T, MPO_IGNORE_ERATS_FOR_HULVEK)) {
    uint64_t secure = Secure_Memory_RA_Bit(T);
    // A mapping of secure memory is kept out of the ERAT when the thread's ERAT checks include
    // MSR[S] and that bit is clear in the current MSR.
    bool skip = secure && (w.axd->pa & secure) && (mem_erat_add_msr_check_bits(T) & MEM_MSR_S) &&
                !(msr & MEM_MSR_S);
    ERAT_Struct* erat = ERAT_Of_Thread(T, w.fetch);
    if (erat && !skip) ERAT_AddMapping(T, erat, w.axd, w.ea, P, &w.pte, 0);
  }
}

}  // namespace

// Returns 0 with the AXD filled in, 1 when the translation ended in a fault or error, or another
// status from the steps. The caller provides a segment that stays valid for the whole call, and
// the nested search may change its VSID fields.
uint32_t HPT_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, SLB* slbe) {
  HPT_Walk w;
  w.flags = flags;
  w.iop = iop;
  w.axd = axd;
  w.slbe = slbe;
  ThreadState* T = w.T = mem_iop_thread(iop);
  uint32_t func = w.func = axd->func;
  bool fetch = w.fetch = func == MMU_IFETCH;
  w.store = store_like(func);
  bool ordinary = w.ordinary = AXD_Is_Ordinary(axd);
  bool masked = w.masked = flags & ADRX_NOEXCEPTION;
  EA ea = w.ea = axd->actual_ea;
  EA fault = w.fault = AXD_Top(axd)->ea;
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  bool sdr1 = mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1;

  // Segment parameters.
  w.s = slbe->B ? 40 : 28;
  w.L = slbe->L;
  w.LP = slbe->LP;
  if (Suppress_SLB_Large_Page_Support(iop, func, axd))
    w.L = w.LP = 0;
  else
    axd->slb_l_lp = (uint8_t)((w.L << 2) | w.LP);
  int p = w.p = SLBE_page_size_bits(iop, w.L, w.LP);
  axd->page_offset_bits = (uint8_t)p;
  w.lpid = (uint32_t)mem_read_reg(T, MREG_LPIDR);

  // The PTE: from the TLB, or from the page table.
  if (PTE* usable = hpt_tlb_lookup(w)) {
    // A copy is taken, so later changes to the walk's PTE do not reach the TLB entry.
    w.pte = *usable;
    w.pte_address = w.hit->pte_ra;
  } else {
    // Nested accesses have their virtual address in the AXD instead of an EA and a segment, hence
    // the separate search.
    int found = ordinary
                    ? HPT_Search_Primary_Secondary(&w.pte, iop, axd, slbe->vsid_unshifted, ea, w.s,
                                                   slbe->B, p, &w.pte_address, func, flags, slbe)
                    : HPT_Search_Nested(&w.pte, iop, axd, w.s, slbe->B, p, &w.pte_address, func,
                                        flags, slbe);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "page_size:%d ", p);
    if (PTE_New_Format(T))
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "SIM_CTRL1[Nivra_NEW_PTE_FORMAT]=1: new PTE format selected ");
    if (!found) return hpt_no_pte(w);
    w.from_table = true;
  }
  PTE& pte = w.pte;

  // The PTE found.
  AXD_Set_From_SLBE(axd, slbe);
  // Remembers C as it was before this access, since the update further down may set it.
  if (pte.lower & PTE_C) flags |= ADRX_OLD_C_BIT;
  w.flags = flags;
  axd->wimg = wimg_of(T, pte);
  record_pte(T, axd, pte, p);
  bool v2 = mem_option(T, MPO_POWERPC_V2);
  if (v2 && !(flags & ADRX_UNPROT) && fetch && ordinary && !masked) {
    // G and N are tested one after the other, and only a PTE read from the table gets its R bit
    // set. Translation goes on, so that the AXD is complete even for a refused fetch.
    if (pte.lower & PTE_G) {
      mem_interrupt(MINT_ISI, iop, axd, fault, func, 222);
      if (w.from_table) reference_after_isi(iop, axd, w.pte_address, &pte, ea);
    }
    if ((pte.lower & PTE_N) || slbe->N) {
      mem_interrupt(MINT_ISI, iop, axd, fault, func, 224);
      if (w.from_table) reference_after_isi(iop, axd, w.pte_address, &pte, ea);
    }
  }
  AXD_Set_From_SLBE(axd, slbe);
  // ks_kp_pp collects the segment's keys and the PTE's protection: PP in the low two bits, the
  // third PP bit as 0x20, and further down no-execute as 0x10.
  axd->ks_kp_pp |= (uint8_t)(pte.lower & PTE_PP);
  if (mem_option(T, MPO_PP_IS_3_BITS) && (pte.lower & PTE_PP0)) axd->ks_kp_pp |= 0x20;

  int P = 0;
  if (PTE_Actual_Page_Size(iop, axd, slbe, &pte, p, &P)) return 1;
  // A shift of 0 comes from an LP encoding that has no page size in the table.
  if (P == 0) {
    mem_error("Compute_actual_page_size returned NO_PGSZ");
    return 1;
  }
  uint64_t m = low_mask(P);
  // Uses the actual page size, not the base. With P 16, a lower doubleword of 0x12341196 and EA
  // 0x5678ABCD give 0x1234ABCD: the LP and attribute bits fall under the offset mask.
  axd->pa = ((pte.lower & ~m) | (ea & m)) & mem_real_mode_mask(T);
  axd->page_offset_bits = axd->host_page_size_bits = axd->guest_page_size_bits = (uint8_t)P;
  mem_note_page_size(T, true, true, (unsigned)P);
  Adjust_WIMG_For_Access(iop, axd);
  if (slbe->N || (v2 && (pte.lower & PTE_N))) axd->ks_kp_pp |= 0x10;
  if (!sdr1) axd->ks_kp_pp |= (uint8_t)((slbe->s_class ? 0x40 : 0) | (slbe->TA ? 0x80 : 0));
  if (mem_hash_option(T, MHPO_QUILLET_INSTRUCTION_FETCH) && fetch && !(flags & ADRX_UNPROT) &&
      !masked) {
    // Tests the attributes as adjusted for this access, and the no-execute bit gathered from both
    // segment and PTE.
    if (axd->wimg & WIMG_G) mem_interrupt(MINT_ISI, iop, axd, fault, func, 271);
    if (axd->ks_kp_pp & 0x10) mem_interrupt(MINT_ISI, iop, axd, fault, func, 272);
  }
  // The page-crossing flag (the result is decided at the end).
  Xlate_Check_Crosses_Page(iop, axd, (unsigned)P);

  hpt_check_access(w, msr);

  // Reference and change bits.
  if (mem_iop_has_exception(iop) && mem_hash_option(T, MHPO_EARLY_XLATE_EXCEPTIONS_EXIT)) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "end Address Translate: exception pending ");
    return 1;
  }
  bool side_effects = !(flags & ADRX_NOSIDE);
  if (side_effects && w.from_table) {
    // Every access wants R, and stores want C as well. A PTE from the TLB needs no write:
    // hpt_tlb_lookup accepted it only with C set for a store.
    int R = 1, C = w.store ? 1 : 0;
    if (Should_Update_PTE_RC(iop, axd, &R, &C)) {
      uint32_t rc = Update_PTE_RC(iop, w.pte_address, &pte, R, C, ea);
      if (rc) return rc;
    }
  }
  axd->pteaddr_pg0 = w.pte_address;

  // Must follow the update, so that the cached copies carry the new R and C. Nested translations
  // fill neither structure.
  if (side_effects && ordinary && !mem_iop_has_exception(iop)) hpt_fill(w, P, msr);

  switch (axd->RadixType) {
    case UPRTeq0_TI:
    case UPRTeq0_TA_PLS:
    case UPRTeq0_TA_SLS:
    case UPRTeq1_TA_PLS:
    case UPRTeq1_TA_SLS:
    case HypervisorRealModeHRMOR:
    case Nivra_GuestHptOnHostHpt:
    case Nivra_GuestRealOnHostHpt: {
      // For these types an exception wins over a page crossing; without one the crossing status is
      // the result.
      uint32_t cross = Xlate_Check_Crosses_Page(iop, axd, (unsigned)P);
      if (mem_iop_has_exception(iop)) return 1;
      return cross ? cross : 0;
    }
    default:
      return 0;
  }
}

int HPT_Quiet_Translate(IOPDesc* iop, AXD* axd, EA actual) {
  ThreadState* T = mem_iop_thread(iop);
  int multi = 0;
  // Passing a pointer asks the segment search to report multiple matches; it is passed only if
  // this SIM_CTRL bit is set.
  int* pm = (mem_read_reg(T, MREG_SIM_CTRL) & 0x0002000000000000ull) ? &multi : nullptr;
  SLB* found = PPC_MMU_Search_SLB(iop, actual, axd->func, pm);
  if (!found) return 0;
  // Works on a copy of the segment, so the SLB entry itself is not handed on.
  SLB seg = *found;
  // Outside SDR1 mode the search takes the table origin from axd->Partition, which this call must
  // fill first.
  if (!(mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) &&
      Partition_Table_Entry(ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, axd, nullptr))
    return 0;
  int s = seg.B ? 40 : 28;
  int p = seg.L ? SLBE_page_size_bits(iop, 1, seg.LP)
                : (mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_NIVRA_FIXED)
                       ? SLBE_page_size_bits(iop, 0, seg.LP)
                       : 12);
  PTE pte{0, 0};
  bool have = false;
  TLB* tlb = mem_hash_option(T, MHPO_IGNORE_TLBS_FOR_HULVEK) ? nullptr : mem_core_tlb(T);
  if (tlb) {
    TLB_ENTRY_t* hit = TLB_FindMapping(tlb, axd, seg.vsid_unshifted, actual, p,
                                       (uint32_t)mem_read_reg(T, MREG_LPIDR), s, seg.LP, nullptr,
                                       iop, axd->func, &seg);
    if (hit) {
      // The entry is taken without a look at its R and C bits, because this path does not set
      // them.
      pte = hit->tlb_pte;
      have = true;
    }
  }
  if (!have) {
    PA at = 0;
    // ADRX_NOSIDE makes the PTE reads run without their side effects.
    if (!HPT_Search_Primary_Secondary(&pte, iop, axd, seg.vsid_unshifted, actual, s, seg.B, p, &at,
                                      axd->func, ADRX_NOSIDE | ADRX_NOEXCEPTION, &seg))
      return 0;
  }
  uint64_t m = low_mask(p);
  axd->pa = (actual & m) | (pte.lower & ~m);
  axd->page_offset_bits = (uint8_t)p;
  AXD_Set_From_SLBE(axd, &seg);
  axd->ks_kp_pp |= (uint8_t)(pte.lower & PTE_PP);
  if (mem_option(T, MPO_PP_IS_3_BITS) && (pte.lower & PTE_PP0)) axd->ks_kp_pp |= 0x20;
  return 1;
}

uint32_t Guest_RA_On_Host_HPT(uint32_t flags, IOPDesc* iop, AXD* axd, EA gra, uint32_t* result) {
  ThreadState* T = mem_iop_thread(iop);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HOST translate gRA:0x%016lX", (unsigned long)gra);
  Xlate_Debug_Printf(T, Xlate_Debug_Mode_Command(Nivra_GuestRealOnHostHpt), axd, " ");
  // The guest-real-address segment: a 1 TB segment whose VSID comes from
  // the partition-table entry.
  uint64_t P = axd->Partition.Primary, S = axd->Partition.Secondary;
  SLB seg;
  SLBE_Init(&seg, T);
  seg._V = 1;
  seg.B = 1;
  seg._SLBE.value = 0x8000000;
  // Moves the VSID from bit 25 of the entry to bit 24, where a 1 TB segment keeps it.
  seg.vsid_unshifted = (S & 0x7FFFFFFFFE000000ull) >> 1;
  // Page size of the segment: bit 7 is L, bits 5 and 6 are LP, so 0xA0 means L 1 and LP 1. The low
  // five bits of the same doubleword are the table size.
  seg.L = (P & 0x80) ? 1 : 0;
  seg.LP = (uint8_t)((P & 0x60) >> 5);
  seg.s_class = (mem_read_reg(T, MREG_LPCR) & 0x0004000000000000ull) ? 1 : 0;
  seg._SLBV.value = SLB_Build_SLBV(&seg);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "Dummy_SLB_for_gRA_On_HPT: B:1 VSID:0x%016lX Ks:0 Kp:0 ",
                     (unsigned long)seg.vsid_unshifted);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "L:%d LP:%d ", seg.L, seg.LP);
  // The virtual address is the segment's VSID followed by the 40-bit guest
  // real address, kept in its two pieces (the VSID takes part in the hash,
  // so that partitions sharing a host table do not share pages).
  axd->vsid_0_13 = (uint16_t)((S & 0x7FFE000000000000ull) >> 49);
  axd->vsid_14_77 = ((S & 0x0001FFFFFE000000ull) << 15) | (gra & 0xFFFFFFFFFFull);
  axd->vsid_unshifted = seg.vsid_unshifted;
  AXD_TYPE saved = axd->type;
  // The type marks the AXD as a nested access during the call and is put back on success and
  // failure alike, so the caller's access keeps its own.
  axd->type = AXD_TYPE_GUEST_RA_ON_HPT;
  uint32_t st = HPT_AddressTranslate(flags, iop, axd, &seg);
  axd->type = saved;
  // A page crossing still leaves a valid translation and does not count as failure. In the failing
  // case a masked caller finds MMU_TRANSLATION_MISS in result, while the return value keeps the
  // real status.
  if (st && st != MMU_CROSSES_PAGE) {
    if (result) *result = (flags & ADRX_NOEXCEPTION) ? MMU_TRANSLATION_MISS : st;
    return st;
  }
  // page_offset_bits now holds the actual page size found in the PTE, so the offset is taken from
  // the guest real address at that width.
  uint64_t m = low_mask(axd->page_offset_bits);
  axd->pa = (gra & m) | (axd->pa & ~m);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "WIMG:%s hRA:0x%016lX ", WIMG_String((int)axd->wimg),
                     (unsigned long)axd->pa);
  Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
  if (result) *result = 0;
  return 0;
}

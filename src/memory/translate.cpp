// The translation front end: every fetch, load, store and cache operation
// turns its effective address into a physical address here.
#include <cstring>

#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/hpt_search.h"
#include "memory/mem_env.h"
#include "memory/page_tables.h"
#include "memory/radix_walk.h"
#include "memory/translate.h"
#include "memory/xlate_cache.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

constexpr uint64_t SIM_CTRL_SLB_Multi_Match_Detection = 0x0002000000000000ull;
constexpr uint64_t LPCR_UPRT = 0x400000ull;

// How long Translate_EA2PA waits for thread 0 to run the process.
constexpr unsigned EA2PA_MAX_WAITS = 100000;

bool relocation_on(uint64_t msr, uint32_t func) {
  return msr & (func == MMU_IFETCH ? MEM_MSR_IR : MEM_MSR_DR);
}

uint64_t page_offset_mask(unsigned bits) { return bits >= 64 ? ~0ull : ((1ull << bits) - 1); }

// The ERAT road; 1 when the entry served the access (status set).
bool erat_road(uint32_t flags, ThreadState* T, IOPDesc* iop, AXD* axd, uint32_t* status) {
  ERAT_Struct* erat = ERAT_Of_Thread(T, axd->func == MMU_IFETCH);
  if (!erat) return false;
  ERAT_Entry* x = ERAT_FindMapping(T, erat, axd->actual_ea, axd->func);
  if (!x) return false;
  bool store = axd->func == MMU_STORE || axd->func == MMU_LOAD_STORE;
  if (x->rpte & 0x8000000000000000ull) {
    if (!(x->rpte & 0x100) || (store && !(x->rpte & 0x80))) return false;
  } else if (!Adjust_PTE_for_if_we_need_to_set_TS_C_or_R_bit(&x->pte, T, iop, axd)) {
    return false;
  }
  bool failed = false;
  if (mem_option(T, MPO_POWERPC_V2) && !(flags & ADRX_UNPROT) && axd->func == MMU_IFETCH) {
    if (x->axd.wimg & WIMG_G) {
      mem_interrupt(MINT_ISI, iop, axd, axd->ea, axd->func, 222);
      failed = true;
    }
    if (x->axd.ks_kp_pp & 0x10) {
      mem_interrupt(MINT_ISI, iop, axd, axd->ea, axd->func, 224);
      failed = true;
    }
  }
  unsigned bits =
      (erat->large_page_bits > 12 && x->page_offset_bits > 12) ? (unsigned)x->page_offset_bits : 12;
  uint64_t m = page_offset_mask(bits);
  axd->pa = (axd->actual_ea & m) | (x->axd.pa & ~m);
  axd->vsid_unshifted = x->axd.vsid_unshifted;
  axd->wimg = x->axd.wimg;
  if (!mem_option(T, MPO_SUPPORTS_WIMG_M_BIT)) axd->wimg &= ~WIMG_M;
  if (!mem_option(T, MPO_SUPPORTS_WIMG_W_BIT)) axd->wimg &= ~WIMG_W;
  axd->page_offset_bits = (uint8_t)x->page_offset_bits;
  axd->ks_kp_pp = x->axd.ks_kp_pp;
  axd->slb_l_lp = x->axd.slb_l_lp;
  axd->slb_b = x->axd.slb_b;
  axd->RMT_class_id = x->axd.RMT_class_id;
  axd->xsrc = x->axd.xsrc;
  axd->effLPID = x->axd.effLPID;
  axd->effPID = x->axd.effPID;
  x->lastaccess = mem_current_tick(T);

  Adjust_WIMG_For_Access(iop, axd);
  if (!Check_Page_Protection(iop, axd)) {
    if (!(flags & (ADRX_NOEXCEPTION | ADRX_UNPROT)))
      mem_interrupt(MINT_DSI_PROTECTION, iop, axd, axd->ea, axd->func, 234);
    failed = true;
  }
  uint64_t reason = 0;
  // Keys live in hashed PTEs; a radix entry carries none.
  if (!(x->rpte & 0x8000000000000000ull) && !Check_Storage_Key(iop, axd, &x->pte, &reason)) {
    if (!(flags & (ADRX_NOEXCEPTION | ADRX_UNPROT)))
      mem_interrupt_key(iop, axd, axd->reported_ea, axd->func, 0x200000, reason);
    failed = true;
  }
  uint32_t inh = CheckInhibitedFaults(iop, axd, axd->wimg, flags);
  if (!(flags & ADRX_NOEXCEPTION) && AXD_Is_Ordinary(AXD_Top(axd)))
    PPC_MMU_CheckAlignment(iop, AXD_Top(axd));
  uint32_t cross = Xlate_Check_Crosses_Page(iop, axd, (unsigned)x->page_offset_bits);
  if (mem_thread_xlate_debug(T))
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "ERAT-entry WIMG:%s hRA:0x%016lX ",
                       WIMG_String((int)axd->wimg), (unsigned long)axd->pa);
  Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
  *status = cross ? cross : (inh ? inh : (failed ? 1 : 0));
  Xlate_Cache_Note_ERAT(T, x);
  return true;
}

void bad_configuration(uint32_t flags, IOPDesc* iop, AXD* axd, uint32_t subtype, uint32_t* status) {
  mem_interrupt_radix(iop, axd, flags, subtype, 0x80000, AXD_Top(axd)->actual_ea, 1);
  *status = MMU_EXCEPTION;
}

}  // namespace

uint32_t Xlate_Check_Crosses_Page(IOPDesc* iop, AXD* axd, unsigned page_bits) {
  uint64_t last = axd->ea + (uint64_t)(axd->length > 0 ? axd->length : 1) - 1;
  bool crosses = page_bits < 64 && ((axd->ea ^ last) >> page_bits) != 0;
  if (!crosses && axd->total_length >= 1 && !axd->crosses_page &&
      (mem_iop_has_type(iop, MIT_LOAD_STORE_STRING) ||
       mem_iop_has_type(iop, MIT_LOAD_STORE_MULTIPLE))) {
    uint64_t end = axd->start_ea + (uint64_t)axd->total_length - 1;
    unsigned b = axd->page_offset_bits;
    crosses = b < 64 && ((axd->start_ea ^ end) >> b) != 0;
  }
  if (!crosses) {
    uint64_t msr = mem_read_reg(mem_iop_thread(iop), MREG_MSR);
    crosses = !(msr & MEM_MSR_SF) && (axd->ea ^ last) > 0xFFFFFFFFull;
  }
  if (!crosses) return 0;
  axd->crosses_page = 1;
  return mem_iop_has_exception(iop) ? 1u : (uint32_t)MMU_CROSSES_PAGE;
}

namespace {

// One pass of the translation road for one descriptor.
struct Xlate_Road {
  uint32_t flags;
  IOPDesc* iop;
  AXD* axd;
  ThreadState* T;
  uint64_t msr = 0;
  bool reloc = false;
  RDX_XLATE_MODE mode = RADIX_MODE_NOT_YET_SET;
  uint32_t status = 0;
  SLB local;  // the segment the hashed road translates through
};

// What a step leaves to do: nothing more, or the hashed page table.
enum class Next { Finish, Hashed };

bool is_real_mode(RDX_XLATE_MODE m) { return m >= UltravisorRealModeURMOR && m <= VirtualRealMode; }

// The descriptor's results cleared, the effective address as the MSR makes it.
void xlate_begin(Xlate_Road& r) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  axd->actual_ea = 0;
  axd->pa = ~0ull;
  axd->vrm_mode = 0;
  SLBE_Init(&r.local, T);
  r.status = 0;
  r.mode = RADIX_MODE_NOT_YET_SET;
  bool effect = !(r.flags & (ADRX_NOSIDE | ADRX_NOEXCEPTION));
  if (effect || (r.flags & ADRX_TRACE_ALWAYS)) {
    Xlate_Debug_Resume(T);
    if (mem_thread_xlate_debug(T))
      Xlate_Debug_Printf(T, XLAT_DEBUG_Start, axd, "\n%s(%d) Mode:#0 #4 ",
                         MMUFunction_Label(axd->func), (int)axd->length);
  } else {
    Xlate_Debug_Suspend(T);
  }
  r.msr = mem_read_reg(T, MREG_MSR);
  axd->actual_ea = (r.msr & MEM_MSR_SF) ? axd->ea : (axd->ea & 0xFFFFFFFFull);
  axd->xsrc = XSRC_UNKNOWN;
  axd->vsid_unshifted = ~0ull;
  r.reloc = relocation_on(r.msr, axd->func);
}

// The checks by effective address of an access with effects: the data
// address watchpoint and the effective-address memory triggers. True when a
// trigger stopped the run.
bool xlate_ea_checks(Xlate_Road& r) {
  if (r.flags & ADRX_NOEXCEPTION) return false;
  AXD* axd = r.axd;
  if (axd->func != MMU_IFETCH) {
    uint32_t st = 0;
    Radix_Translate_Mode((r.flags & ADRX_NOSIDE) ? 3u : 0x43u, r.iop, axd, &st);
    mem_check_dawr(r.iop, axd->ea, axd, 0);
  }
  uint32_t before = mem_stop_flag();
  mem_trigger_check(r.T, axd->actual_ea, axd->length, 1, axd->func, 1);
  if (!before && mem_stop_flag()) {
    r.status = MMU_EXCEPTION;
    return true;
  }
  return false;
}

// The translation mode; true when deciding it failed (status set).
bool xlate_decide_mode(Xlate_Road& r) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  if (mem_thread_xlate_debug(T)) {
    if (axd->ea != axd->actual_ea)
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "gEA:0x%016lX(initial_EA:0x%016lX) ",
                         (unsigned long)axd->actual_ea, (unsigned long)axd->ea);
    else
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "gEA:0x%016lX", (unsigned long)axd->actual_ea);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "#2");
  }
  r.mode = Radix_Translate_Mode(r.flags, r.iop, axd, &r.status);
  if (!r.status && r.reloc && is_real_mode(r.mode)) {
    // A real mode kept by a descriptor that is now translated with relocation on.
    axd->RadixType = RADIX_MODE_NOT_YET_SET;
    r.mode = Radix_Translate_Mode(r.flags, r.iop, axd, &r.status);
  }
  return r.status != 0;
}

// The ERAT serves the access when it holds the page; true when it did.
bool xlate_erat(Xlate_Road& r) {
  if (mem_debug_on(MDBG_XLATE_EXTENDED_PRINT)) return false;
  r.axd->xsrc = XSRC_XLATE;
  return !mem_option(r.T, MPO_IGNORE_ERATS_FOR_HULVEK) &&
         erat_road(r.flags, r.T, r.iop, r.axd, &r.status);
}

// The partition configuration a relocated access needs; true when it is bad
// (status set, the interrupt queued or masked).
bool xlate_configuration_fails(Xlate_Road& r) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  uint32_t flags = r.flags;
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  if (axd->Host_mode != HOST_MODE_HPT && axd->Guest_mode == GUEST_MODE_HPT) {
    bad_configuration(flags, r.iop, axd, 303, &r.status);
    return true;
  }
  if ((sc1 & SIM_CTRL1_Nivra_DESIGN_LIMITS) && axd->Host_mode == HOST_MODE_HPT &&
      axd->Guest_mode != GUEST_MODE_HPT) {
    bad_configuration(flags, r.iop, axd, 303, &r.status);
    return true;
  }
  if ((axd->Guest_mode == GUEST_MODE_RADIX || axd->Host_mode == HOST_MODE_RADIX) &&
      !(lpcr & LPCR_UPRT)) {
    bad_configuration(flags, r.iop, axd, 312, &r.status);
    return true;
  }
  if (!(r.msr & MEM_MSR_HV) && axd->Host_mode != HOST_MODE_HPT &&
      axd->Guest_mode != GUEST_MODE_HPT && mem_read_reg(T, MREG_LPIDR) == 0) {
    if (flags & ADRX_NOEXCEPTION) {
      AXD_Save_Xlate_Status(flags, axd, MEM_EXCPT_DATA_STORAGE, 333);
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "Masked Data/Instruction DSISR_BAD_MMU_CONFIGURATION_EXCEPTION: %s\n",
                         get_RDX_XLATE_MODE_string(r.mode));
      r.status = MMU_TRANSLATION_MISS;
    } else {
      bad_configuration(flags, r.iop, axd, 333, &r.status);
    }
    return true;
  }
  return false;
}

// The segment of a hashed translation: the SLB, else the segment tables.
Next xlate_segment(Xlate_Road& r) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  IOPDesc* iop = r.iop;
  uint32_t flags = r.flags;
  if (r.mode == Nivra_GuestHptOnHostHpt) axd->guest_twolevel = 1;
  int multi = (mem_read_reg(T, MREG_SIM_CTRL) & SIM_CTRL_SLB_Multi_Match_Detection) ? 1 : 0;
  SLB* found = PPC_MMU_Search_SLB(iop, axd->actual_ea, axd->func, &multi);
  if (found) {
    AXD_Set_From_SLBE(axd, found);
    r.local = *found;
    return Next::Hashed;
  }
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  if (!(sc1 & SIM_CTRL1_Nivra_SDR1) && (r.msr & MEM_MSR_HV) && mem_read_reg(T, MREG_LPIDR) != 0) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "HPT translation + MSR[HV]:1 + LPID not 0-> no STEG search ");
  } else {
    SLBE_Init(&r.local, T);
    if (PPC_MMU_Find_SLBE_in_Segments(flags, &r.local, iop, axd->actual_ea, axd))
      return Next::Hashed;
  }
  uint32_t first = mem_iop_first_exception_subtype(iop);
  if (first != 309 && first != 311) {
    if (flags & ADRX_NOEXCEPTION) {
      AXD_Save_Xlate_Status(
          flags, axd,
          axd->func == MMU_IFETCH ? MEM_EXCPT_INSTRUCTION_STORAGE : MEM_EXCPT_DATA_STORAGE, 247);
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Masked Data/Instruction Segment fault\n");
    } else {
      EA address = (mem_option(T, MPO_LUMET_VMX) && mem_iop_has_type(iop, MIT_VMX32))
                       ? axd->reported_ea
                       : axd->actual_ea;
      mem_interrupt(MINT_DSI_SEGMENT, iop, axd, address, axd->func, 0);
    }
  }
  r.status = MMU_EXCEPTION;
  if (axd->page_offset_bits == 0) axd->page_offset_bits = 12;
  return Next::Finish;
}

// A guest real address translated by the host's hashed page table.
void xlate_guest_real_on_host_hpt(Xlate_Road& r) {
  AXD* axd = r.axd;
  uint32_t result = 0;
  if (Guest_RA_On_Host_HPT(r.flags, r.iop, axd, axd->ea, &result) == 0) {
    Xlate_Debug_Printf(r.T, XLAT_DEBUG_Info, axd, "GUEST WIMG:%s hRA:0x%016lX",
                       WIMG_String((int)axd->wimg), (unsigned long)axd->pa);
    axd->host_page_size_bits = axd->page_offset_bits;
    axd->guest_page_size_bits = axd->page_offset_bits;
    mem_note_page_size(r.T, true, true, axd->page_offset_bits);
    return;
  }
  // The failed host translation has queued (or masked) its interrupt; a
  // second translation of the same access would queue another one.
  r.status = mem_iop_has_exception(r.iop) ? MMU_EXCEPTION : (result ? result : MMU_EXCEPTION);
}

// A single-level host radix walk (a guest real address under a radix host too).
void xlate_host_radix(Xlate_Road& r) {
  AXD* axd = r.axd;
  if (r.mode == Nivra_GuestRealOnHostRadix && (axd->actual_ea & 0x3FF0000000000000ull)) {
    if (r.flags & ADRX_NOEXCEPTION) {
      AXD_Save_Xlate_Status(r.flags, axd, MEM_EXCPT_DATA_SEG_FAULT, 328);
      Xlate_Debug_Printf(r.T, XLAT_DEBUG_Info, axd, "Masked Data/Instruction Segment fault: %s\n",
                         get_RDX_XLATE_MODE_string(r.mode));
      r.status = MMU_TRANSLATION_MISS;
    } else {
      mem_interrupt(MINT_DSI_SEGMENT, r.iop, axd, axd->ea, axd->func, 328);
      r.status = MMU_EXCEPTION;
    }
    return;
  }
  uint64_t root = 0;
  r.status = HOST_Radix_Root(r.iop, axd, &root, r.flags);
  if (r.status) return;
  HOST_Radix_AddressTranslate(r.flags, r.iop, axd, root, &r.status);
  if (r.mode == Nivra_GuestRealOnHostRadix) {
    axd->guest_walkdepth = 1;
    axd->gRTW.GUEST_ra = axd->pa;
  }
}

// The tables of a relocated access, by translation mode.
Next xlate_by_mode(Xlate_Road& r) {
  switch (r.mode) {
    case UPRTeq0_TI:
    case UPRTeq0_TA_PLS:
    case UPRTeq0_TA_SLS:
    case UPRTeq1_TI:
    case UPRTeq1_TA_PLS:
    case UPRTeq1_TA_SLS:
    case Nivra_HostHptSegmentPteSearch:
    case Nivra_GuestHptOnHostHpt:
    case Nivra_GuestRadixOnHostHpt_HVeq1_LPIDneq0:
    case Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0:
    case Nivra_HostHptSTEGroup:
    case Nivra_HostHptShortVA:
      return xlate_segment(r);
    case Nivra_GuestRadixOnHostHpt:
    case Nivra_GuestRadixOnHostRadix:
    case Nivra_HostRadixProcessScoped:
    case Nivra_HypervisorRadixProcessScoped:
      GUEST_Radix_AddressTranslate(r.flags, r.iop, r.axd, &r.status);
      return Next::Finish;
    case Nivra_GuestRealOnHostHpt:
      xlate_guest_real_on_host_hpt(r);
      return Next::Finish;
    case Nivra_GuestRealOnHostRadix:
    case Nivra_HostRadixSingleLevel:
    case Nivra_HypervisorRadixSingleLevel:
    case Nivra_HypervisorRadixSingleLevel_LPIDReq0:
    case Nivra_HostRadixSingleLevel_PR_0:
    case Nivra_HostRadixSingleLevel_MSR_PR:
    case Nivra_ProcessTableEntryRadix:
      xlate_host_radix(r);
      return Next::Finish;
    default:
      Xlate_Debug_Printf(
          r.T, XLAT_DEBUG_Info, r.axd,
          "Unsupported/unknown Radix mode %d returned from Radix_Translate_Mode() <%s> \n",
          (int)r.mode, Xlate_Debug_Command_Name(Xlate_Debug_Mode_Command(r.mode)));
      mem_panic("Unsupported/unknown Radix mode %d returned from Radix_Translate_Mode() <%s>",
                (int)r.mode, Xlate_Debug_Command_Name(Xlate_Debug_Mode_Command(r.mode)));
  }
}

// The hashed page table (or the TLB in front of it) through the segment found.
void xlate_hashed(Xlate_Road& r) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  r.status = HPT_AddressTranslate(r.flags, r.iop, axd, &r.local);
  if ((r.status == 0 || r.status == MMU_CROSSES_PAGE) && mem_thread_xlate_debug(T)) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "WIMG:%s hRA:0x%016lX ",
                       WIMG_String((int)axd->wimg), (unsigned long)axd->pa);
    if (mem_iop_has_exception(r.iop))
      Xlate_Debug_Printf(T, XLAT_DEBUG_Fail, axd, "Queued exception\n");
    else
      Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
  }
}

// The whole road up to the physical address (status in r.status).
void xlate_road(Xlate_Road& r) {
  xlate_begin(r);
  if (xlate_ea_checks(r) || xlate_decide_mode(r)) return;
  Next next;
  if (!r.reloc && is_real_mode(r.mode)) {
    if (RealMode_AddressTranslate(r.flags, r.T, r.iop, r.axd, &r.local, &r.status)) return;
    next = Next::Hashed;  // the virtual real mode area
  } else {
    if (xlate_erat(r) || xlate_configuration_fails(r)) return;
    next = xlate_by_mode(r);
  }
  if (next == Next::Hashed) xlate_hashed(r);
}

// The status of the road, with the byte order of the access set.
MMUStatus xlate_outcome(Xlate_Road& r) {
  AXD* axd = r.axd;
  uint64_t msr = mem_read_reg(r.T, MREG_MSR);
  bool le = msr & MEM_MSR_LE;
  if ((msr & MEM_MSR_SLE) && axd->func != MMU_IFETCH) le = !le;
  axd->Little_Endian_Access = le;
  if (mem_iop_has_exception(r.iop) || r.status == MMU_EXCEPTION) return MMU_EXCEPTION;
  return (MMUStatus)r.status;
}

// The block of pages around a real-mode data access that its EMAT fill
// covers: translated code's first access to a page the EMAT lacks leaves it
// through a fault and comes back after the interpreter's access, which costs
// more than translating every page of the block at once. Programs' segments
// are aligned to it.
constexpr uint64_t NEIGHBOUR_BLOCK = 0x10000;

// After the EMAT took the page of a real-mode load or store of plain RAM:
// the other pages of its block get the entries that the same access to each
// of them would add, each translated by the same road without effects and
// taken only when it translates the same way (real mode, no failure, plain
// RAM). Entries a page already has are kept. What the pages' entries must
// not skip, translated code checks itself: memory triggers and the data
// watchpoint by address in the translation routines, stores into translated
// code through the page's frame. Relocated accesses fill nothing: a first
// access to each page sets its reference and change bits.
void fill_neighbours(Xlate_Road& r, emat_s* emat) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  if (axd->xsrc != XSRC_REAL || (axd->func != MMU_LOAD && axd->func != MMU_STORE)) return;
  if (axd->ParentAXD || !AXD_Is_Ordinary(axd) || !mem_iop_plain_access(r.iop)) return;
  if (!mem_plain_ram_page(T, axd->pa & ~0xFFFull)) return;
  // Translation debugging would print the quiet roads' pause headers.
  if (mem_thread_xlate_debug(T)) return;
  // The program reads no register for these pages: their read triggers
  // stay quiet.
  IOPDesc* inst = mem_thread_swap_curinst(T, nullptr);
  bool store = axd->func == MMU_STORE;
  uint64_t own = axd->ea & ~0xFFFull;
  uint64_t first = axd->ea & ~(NEIGHBOUR_BLOCK - 1);
  // A transaction's accesses stay with the interpreter: nothing to fill.
  bool transactional = mem_read_reg(T, MREG_MSR) & MEM_MSR_TS_MASK;
  for (uint64_t page = first; page < first + NEIGHBOUR_BLOCK && !transactional; page += 4096) {
    if (page == own) continue;
    AXD n = *axd;
    n.ea = n.reported_ea = n.start_ea = page | (axd->ea & 0xFFF);
    Xlate_Road q{r.flags | ADRX_NOSIDE | ADRX_NOEXCEPTION, r.iop, &n, T};
    xlate_road(q);
    if (q.status != MMU_SUCCESS || n.xsrc != XSRC_REAL) continue;
    uint64_t pa = n.pa & ~0xFFFull;
    if (!mem_plain_ram_page(T, pa)) continue;
    emat_page_entry* pe = emat_lookup_page(emat, pa);
    if (pe && (store ? pe->store_frame : pe->load_ma)) continue;
    emat_add_unaccessed(emat, T, &n);
  }
  mem_thread_swap_curinst(T, inst);
}

// After a successful translation with effects: the real-address memory
// triggers and the EMAT fill the thread asked for.
MMUStatus xlate_after_success(Xlate_Road& r) {
  AXD* axd = r.axd;
  ThreadState* T = r.T;
  if (r.flags & ADRX_NOSIDE) return MMU_SUCCESS;
  if (!(r.flags & ADRX_NOEXCEPTION)) {
    uint32_t before = mem_stop_flag();
    mem_trigger_check(T, axd->pa, axd->length, 0, axd->func, 1);
    if (!before && mem_stop_flag()) return MMU_EXCEPTION;
  }
  int* needs = mem_thread_emat_needs(T);
  if (!needs || *needs == EMAT_NEEDS_NOTHING) return MMU_SUCCESS;
  bool fetch = axd->func == MMU_IFETCH;
  if (fetch != (*needs == EMAT_NEEDS_FETCH)) return MMU_SUCCESS;
  // The choice of the EMAT reads the MSR for itself: no trigger fires.
  uint64_t msr = mem_peek_reg(T, MREG_MSR);
  emat_s* emat = GET_CURRENT_EMAT(T, msr, fetch ? 1 : 0);
  if (!emat) return MMU_SUCCESS;
  if (axd->func == MMU_CACHE_FLUSH) {
    *needs = EMAT_NEEDS_NOTHING;
    return MMU_SUCCESS;
  }
  if (axd->Host_mode == HOST_MODE_RADIX)
    emat = GET_CURRENT_EMAT_RADIX(T, emat, axd->ea, 0);
  else if (axd->Guest_mode == GUEST_MODE_RADIX)
    emat = GET_CURRENT_EMAT_RADIX(T, emat, axd->ea, 1);
  emat_add(emat, T, axd);
  fill_neighbours(r, emat);
  *needs = EMAT_NEEDS_NOTHING;
  return MMU_SUCCESS;
}

// The road with its effects.
MMUStatus xlate_full(Xlate_Road& r) {
  for (bool restarted = false;; restarted = true) {
    xlate_road(r);
    MMUStatus st = xlate_outcome(r);
    if (st != MMU_SUCCESS) return st;
    // A device page: bring the thread's time up to date before touching it,
    // and translate once more.
    if (restarted || !mem_in_chunky_mode(r.T) || mem_resolve(r.T, r.axd->pa & ~0xFFFull)) break;
    mem_sync_time(r.T, "mmio");
  }
  return xlate_after_success(r);
}

}  // namespace

extern "C" MMUStatus PPC_MMU_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  Xlate_Cache* cache = nullptr;
  int kind = -1;
  switch (Xlate_Cache_Translate(T, flags, iop, axd, &kind, &cache)) {
    case 1:
      return MMU_SUCCESS;
    case 0:
      Xlate_Cache_Fill_Begin(cache);
      break;
    default:
      break;
  }
  Xlate_Road r{flags, iop, axd, T};
  axd->walk_records_set = 1;
  axd->mode_fields_set = 1;
  MMUStatus st = xlate_full(r);
  if (kind >= 0) Xlate_Cache_Fill(cache, kind, iop, axd, st);
  return st;
}

extern "C" uint64_t Straight_EA2PA(IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  axd->walk_records_set = 1;
  axd->mode_fields_set = 1;
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  uint64_t actual = (msr & MEM_MSR_SF) ? axd->ea : (axd->ea & 0xFFFFFFFFull);
  axd->actual_ea = actual;
  bool reloc = relocation_on(msr, axd->func);
  if (reloc) {
    ERAT_Entry* x = nullptr;
    ERAT_Struct* erat = nullptr;
    if (!mem_option(T, MPO_IGNORE_ERATS_FOR_HULVEK)) {
      erat = ERAT_Of_Thread(T, axd->func == MMU_IFETCH);
      if (erat) x = ERAT_FindMapping(T, erat, actual, axd->func);
    }
    if (!x) {
      // The segment, the TLB and the hashed page table, or the radix
      // trees, without side effects.
      if (!HPT_Quiet_Translate(iop, axd, actual) && !Radix_Quiet_Translate(iop, axd)) return 0;
    } else {
      unsigned bits = (erat->large_page_bits > 12 && x->page_offset_bits > 12)
                          ? (unsigned)x->page_offset_bits
                          : 12;
      uint64_t m = page_offset_mask(bits);
      axd->pa = (actual & m) | (x->axd.pa & ~m);
      axd->ks_kp_pp = x->axd.ks_kp_pp;
      axd->page_offset_bits = (uint8_t)x->page_offset_bits;
    }
  } else {
    axd->pa = actual;
    uint32_t st = 0;
    if (PA_canonical(iop, nullptr, &axd->pa, &st) != 1 || st != 0) return 0;
  }
  unsigned key = ((msr & MEM_MSR_PR) ? 16u : 0u) | (axd->ks_kp_pp & 15u);
  if (mem_option(T, MPO_PP_IS_3_BITS)) key |= axd->ks_kp_pp & 32u;
  if (mem_option(T, MPO_POWERPC_V206) && !reloc && (!(msr & MEM_MSR_HV) || (msr & MEM_MSR_PR))) {
    uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
    bool vrm = (lpcr & 0x8000000000000000ull) || mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE);
    bool lpes1 = LPES1_In_Effect(T);
    if (vrm && lpes1) key &= ~(8u | 16u);
  }
  uint32_t f = axd->func < N_MMUFunction ? axd->func : MMU_UNKNOWN;
  if ((protValues[f] >> key) & 1) {
    axd->pa &= mem_real_mode_mask(T);
    return 1;
  }
  Xlate_Debug_Printf(
      T, XLAT_DEBUG_Info, axd, "PageProtection Failure:(%d) MSR[PR]:%d Ks:%d Kp:%d ppp:%d) ", key,
      (msr & MEM_MSR_PR) ? 1 : 0, (axd->ks_kp_pp & 8) ? 1 : 0, (axd->ks_kp_pp & 4) ? 1 : 0,
      (axd->ks_kp_pp & 3) | ((axd->ks_kp_pp & 0x20) ? 4 : 0));
  return 0;
}

extern "C" uint64_t Translate_EA2PA(GenericMachine* M, uint64_t ea, uint64_t* pa, uint32_t pid) {
  if (mem_machine_is_standalone(M)) {
    *pa = ea;
    return 1;
  }
  ThreadState* T = mem_machine_thread0(M);
  if (!T) return 0;
  // Thread 0 must be running the process in problem state; the wait is
  // bounded so that a process that never runs cannot hang the caller.
  unsigned waits = 0;
  while (mem_thread_cur_pid(T) != pid || !(mem_read_reg(T, MREG_MSR) & MEM_MSR_PR)) {
    if (++waits > EA2PA_MAX_WAITS) {
      mem_print(
          "Translate_EA2PA: process %u did not run on thread 0 within %u waits; address 0x%016lX "
          "not "
          "translated\n",
          pid, EA2PA_MAX_WAITS, (unsigned long)ea);
      return 0;
    }
    mem_delay_job(T);
  }
  // The scratch record is taken after the wait: other jobs may use it meanwhile.
  IOPDesc* iop = mem_temp_iop(T);
  AXD axd = INITIAL_AXD;
  axd.ea = ea;
  axd.length = 1;
  axd.func = MMU_LOAD;
  axd.iop = iop;
  if (Straight_EA2PA(iop, &axd) != 1) return 0;
  *pa = axd.pa;
  return 1;
}

uint64_t RadixTstCheck_AddressTranslate() { return MMU_TRANSLATION_MISS; }

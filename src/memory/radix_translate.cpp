// Radix translation: the host walk (partition- or process-scoped) with its
// level, permission and R/C rules, and the guest walk whose every table
// address and final address the host translates in turn.
#include <cstdio>
#include <cstring>

#include "memory/hpt_search.h"
#include "memory/mem_env.h"
#include "memory/radix_walk.h"
#include "memory/tlb.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

constexpr uint64_t LPCR_VPM1 = 0x4000000000000000ull;
constexpr uint64_t AMR_STORE = 0x8000000000000000ull;
// RadixAccessPermitted tests this same mask in two registers: in AMR for loads and in IAMR for
// instruction fetches.
constexpr uint64_t AMR_LOAD = 0x4000000000000000ull;
// An exception with this subtype is not a translation failure. interrupt_queued looks past it, and
// discard_dawr drops one left from before so that it can't be taken for a fault of the new
// translation.
constexpr uint32_t DAWR_SUBTYPE = 278;

constexpr uint64_t DSISR_PAGE_FAULT = 0x40000000;
constexpr uint64_t DSISR_PROTECTION = 0x08000000;
constexpr uint64_t DSISR_NO_EXEC_GUARDED = 0x10000000;
constexpr uint64_t DSISR_BAD_CONFIG = 0x80000;
constexpr uint64_t DSISR_TABLE_XLATE = 0x20000;
constexpr uint64_t DSISR_ATTR_CONFLICT = 0x20000000;

bool has_parent(const AXD* a) { return a->ParentAXD != nullptr; }
bool both_hashed(const AXD* a) {
  return a->Host_mode == HOST_MODE_HPT && a->Guest_mode == GUEST_MODE_HPT;
}
bool recording(ThreadState* T) { return mem_thread_xlate_debug(T) != nullptr; }

// Cache touches and flushes count as loads: they need read permission and don't set C.
// MMU_LOAD_STORE is in neither this list nor the store list, so code that cares has to test for it
// by name.
bool is_load_kind(uint32_t f) {
  return f == MMU_LOAD || f == MMU_CACHE_LOAD || f == MMU_CACHE_TOUCH || f == MMU_CACHE_FLUSH;
}
bool is_store_kind(uint32_t f) {
  return f == MMU_STORE || f == MMU_CACHE_INVALIDATE || f == MMU_CACHE_STORE || f == MMU_CACHE_SET;
}
// Accesses that set C.
bool store_like(uint32_t f) { return is_store_kind(f) || f == MMU_LOAD_STORE; }

// Fetches depend on MSR[IR]; each other kind of access depends on MSR[DR].
bool relocation_on(ThreadState* T, uint32_t func) {
  return mem_read_reg(T, MREG_MSR) & (func == MMU_IFETCH ? MEM_MSR_IR : MEM_MSR_DR);
}

// The test for 64 is needed because shifting a 64-bit value by 64 is undefined in C++.
// low_mask(16) is 0xFFFF.
uint64_t low_mask(unsigned bits) { return bits >= 64 ? ~0ull : ((1ull << bits) - 1); }

// Mask of bits first to last, counted the Power way with bit 0 as the most significant. mask64(12,
// 24) is (~0 >> 12) & (~0 << 39) = 0x000FFF8000000000, which is 13 bits. An empty or out-of-range
// span gives 0, and the clamps keep both shift counts below 64.
uint64_t mask64(int first, int last) {
  if (first > last || first > 63 || last < 0) return 0;
  uint64_t hi = first <= 0 ? ~0ull : (~0ull >> first);
  uint64_t lo = last >= 63 ? ~0ull : (~0ull << (63 - last));
  return hi & lo;
}

// Pulls EA bits first to last down to the low end, giving an entry number. Callers multiply it by
// 8 because table entries are doublewords.
uint64_t index_of(EA ea, int first, int last) {
  if (last < first) return 0;
  return (ea & mask64(first, last)) >> (63 - last);
}

// All ones in effLPID is turned into 0; any other value is divided by 16, so 0x50 gives 5. pid_of
// does the same for effPID, and the two results are the keys for TLB lookup and refill.
uint32_t lpid_of(const AXD* a) { return a->effLPID == ~0ull ? 0 : (uint32_t)(a->effLPID / 16); }
uint32_t pid_of(const AXD* a) { return a->effPID == ~0ull ? 0 : (uint32_t)(a->effPID / 16); }

bool foreign(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra, uint32_t subtype, uint32_t* status) {
  return Check_Foreign_Xlate_Table_Access(flags, iop, axd, ra, subtype, status) != 0;
}

// The walk's first translated EA bit.
int first_bit(ThreadState* T, uint64_t root) {
  // The tree size is split over two fields of the root: two high bits that land in 0x18 and three
  // low bits from 0xE0. With both high bits set and the low three clear it is 24, so the tree
  // covers 24 + 28 = 52 bits and the walk starts at EA bit 64 - 52 = 12. With the +31 setting the
  // same root starts at bit 9.
  unsigned rts = (unsigned)(((root >> 58) & 0x18) + ((root & 0xE0) >> 5));
  unsigned size = rts + ((mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_RTS_PLUS_31) ? 31 : 28);
  return 64 - (int)size;
}

uint64_t table_base(uint64_t d, unsigned size_bits) {
  // A table of 2^size_bits doublewords is aligned to its own size, so the low size_bits + 3 bits
  // are cleared: 16 of them for a 13-bit index. The constant clears the low 8 bits in any case,
  // which is the alignment of a 5-bit table.
  return d & 0x1FFFFFFFFFFFFF00ull & (~0ull << (size_bits + 3));
}

void note_ea(ThreadState* T, AXD* axd) {
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info_EA, axd, "EA:0x%016lX ", (unsigned long)axd->ea);
}

void note_pte(ThreadState* T, AXD* axd, uint64_t pte, uint32_t wimg, unsigned page_bits) {
  if (!recording(T)) return;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "PTE[V:%1.1X RPN:0x%016lX R:%1.1X C:%1.1X Att:0x%1.1X (= WIMG:0x%1.1X) "
                     "EAA:0x%1.1X page_size:%d] ",
                     (unsigned)(pte >> 63), (unsigned long)(pte & RDX_RPN_MASK),
                     (unsigned)((pte >> 8) & 1), (unsigned)((pte >> 7) & 1),
                     (unsigned)((pte >> 4) & 3), wimg, (unsigned)(pte & 0xF), page_bits);
}

// Writes a PTE doubleword back to memory (big-endian).
void store_pte(IOPDesc* iop, PA pa, uint64_t value) {
  // The whole doubleword is rewritten, so callers pass the PTE as they know it with R or C ORed
  // in. The descriptor carries the real address as both ea and pa.
  AXD w = INITIAL_AXD;
  w.ea = w.actual_ea = w.pa = pa;
  w.length = 8;
  w.func = MMU_STORE;
  w.type = AXD_TYPE_RADIX_TABLE_READ;
  w.iop = iop;
  PA_Write_Memory_Effect(iop, value, &w, 1, 0);
}

// A queued interrupt other than a data-address-watchpoint match.
bool interrupt_queued(IOPDesc* iop) {
  // Looks at the first queued exception only, so a watchpoint match at the head of the queue makes
  // this false.
  return mem_iop_has_exception(iop) && mem_iop_first_exception_subtype(iop) != DAWR_SUBTYPE;
}

void discard_dawr(IOPDesc* iop) {
  if (mem_iop_first_exception_subtype(iop) == DAWR_SUBTYPE) mem_iop_discard_exceptions(iop);
}

void radix_fault(IOPDesc* iop, AXD* axd, uint32_t flags, uint32_t subtype, uint64_t dsisr,
                 EA address, AXD* asdr, int host_level) {
  // The last argument is fixed at 0 here. Radix_Level_Checks calls the interrupt function itself
  // because it passes 1 there for an access without a parent.
  mem_interrupt_radix_asdr(iop, axd, flags, subtype, dsisr, address, asdr, host_level, 0);
}

uint32_t bad_range(uint32_t flags, IOPDesc* iop, AXD* axd, int first, int last, AXD* asdr,
                   int host_level) {
  // Used when an entry's next-level size is 0 or runs past EA bit 63: after a level ending at bit
  // 51, a size of 13 would give bits 52 to 64. Returns 1 so that a walk can pass the result
  // straight on as its status.
  ThreadState* T = mem_iop_thread(iop);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Radix bit range EA[%d:%d] illegal ", first, last);
  note_ea(T, axd);
  radix_fault(iop, axd, flags, 307, DSISR_BAD_CONFIG, AXD_Top(axd)->actual_ea, asdr, host_level);
  return 1;
}

// A refusal by the leaf's attributes (guard, EAA) fails the walk even when
// the flags kept its interrupt from being queued: a caller that asked for no
// interrupt (a firmware copy into guest memory, a page clear, the nest MMU)
// must not take the page as open to it. Only ADRX_UNPROT, the tools' flag,
// looks past the refusal.
bool refusal_fails(uint32_t flags) { return !(flags & ADRX_UNPROT); }

}  // namespace

// ---------------------------------------------------------------------------
// Shared checks.

uint32_t Radix_Host_Att_WIMG(uint64_t pte) {
  // Att is the two-bit field at 0x30 of the PTE. Only Att 2 brings in G, the bit that makes the
  // walks refuse instruction fetches.
  static const uint32_t table[4] = {WIMG_M, WIMG_M, WIMG_I | WIMG_M | WIMG_G, WIMG_I | WIMG_M};
  return table[(pte >> 4) & 3];
}

// With the I-only setting Att 2 and Att 3 both become plain I. G is then absent, so a page walked
// with guest Att 2 no longer refuses fetches as guarded.
uint32_t Radix_Guest_Att_WIMG(IOPDesc* iop, uint64_t pte) {
  unsigned att = (unsigned)((pte >> 4) & 3);
  if (att < 2) return WIMG_M;
  if (mem_read_reg(mem_iop_thread(iop), MREG_SIM_CTRL1) & SIM_CTRL1_GUEST_ATT_I_ONLY) return WIMG_I;
  return att == 2 ? (WIMG_I | WIMG_M | WIMG_G) : (WIMG_I | WIMG_M);
}

void Xlate_Debug_PDE(ThreadState* T, AXD* axd, uint64_t pde, int first, int last, uint64_t offset) {
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "PDE[V:%d ME:%d RPN:0x%016lX] EA_bits[%d:%d] Offset:0x%08X ", (int)(pde >> 63),
                     (int)(pde & 31), (unsigned long)table_base(pde, (unsigned)(pde & 31)), first,
                     last, (unsigned)offset);
}

// Returns 0 when the EA fits the tree, 1 after queuing a segment interrupt, and 6 when the
// caller's flags mask the interrupt. A negative first means that the root isn't known yet, and bit
// 12 is assumed.
uint32_t Leading_EA_BitsNotZero(uint32_t flags, IOPDesc* iop, AXD* axd, EA ea, int first) {
  ThreadState* T = mem_iop_thread(iop);
  if (first < 0) first = 12;
  // Bits 0 and 1 select the quadrant and aren't tested, so 0xC000000000000000 passes, while
  // 0x0010000000000000 has bit 11 set and fails. A root that starts at bit 2 leaves the range
  // [2:1]; mask64 gives 0 for it and the check passes.
  int last = (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_DESIGN_LIMITS) ? 11 : first - 1;
  if (!(ea & mask64(2, last))) return 0;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EA[0x%016lX] bits [2:%d] not 0 ", (unsigned long)ea,
                     last);
  if (flags & ADRX_NOEXCEPTION) {
    AXD* top = AXD_Top(axd);
    // The status is filled in only while mmu_status is still 0, so the first reason recorded in
    // the top descriptor is kept.
    if ((flags & ADRX_SAVE_XLATE_STATUS) && top->xlatestatus.mmu_status == 0) {
      top->xlatestatus.mmu_status = MMU_EXCEPTION;
      top->xlatestatus.exception_type = MEM_EXCPT_DATA_SEG_FAULT;
      top->xlatestatus.exception_subtype = 301;
      top->xlatestatus.exception_in_child_xlation = top != axd;
      top->xlatestatus.exception_rdx_mode = axd->RadixType;
    }
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Masked Data/Instruction Segment fault: %s\n",
                       "DSI/ISI: EA bits beyond the radix tree are not 0");
    // The value 6 is kept apart from other failures: both address-translate routines leave it out
    // when they turn leftover walk statuses into a page fault.
    return 6;
  }
  mem_interrupt(MINT_DSI_SEGMENT, iop, axd, ea, axd->func, 301);
  return 1;
}

// Decides whether a fault is charged to the host level (1) or the guest level (0). The answer
// depends on whether both sides are hashed, then on whether the access is nested, and for a nested
// access on the parent's mode as well as its own.
int Radix_Fault_Is_Host_Level(IOPDesc* iop, AXD* axd, uint32_t subtype) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  if (both_hashed(axd)) {
    // With both sides hashed, an access in hypervisor state or with relocation off is never
    // charged to the host. Otherwise LPCR decides.
    if (((msr & MEM_MSR_HV) && !(msr & MEM_MSR_PR)) || !relocation_on(T, AXD_Top(axd)->func))
      return 0;
    return (mem_read_reg(T, MREG_LPCR) & LPCR_VPM1) ? 1 : 0;
  }
  unsigned m = axd->RadixType;
  if (!has_parent(axd)) {
    // The order of these tests matters: this mode is settled first, with 319 charged to the host
    // whatever HostInternal says, before the range test below can return 0.
    if (m == Nivra_GuestRadixOnHostRadix) return subtype == 319 ? 1 : (axd->HostInternal ? 1 : 0);
    if (m >= 25 && m <= 32) return 0;
    return axd->HostInternal ? 1 : 0;
  }
  AXD* parent = axd->ParentAXD;
  unsigned pm = parent->RadixType;
  bool parent_reloc = relocation_on(T, parent->func);
  if (pm == 15 || pm == 17 || pm == 18 || pm == 23 || pm == 24 || pm == 26 || pm == 29) {
    if (m == 25 || m == 26 || m == 27 || m == 30 || m == 31) return 1;
    if (m != 32) return 0;
    if (axd->Host_mode == HOST_MODE_HPT || axd->Guest_mode == GUEST_MODE_HPT) return 0;
    // The two partition cases are opposites. With the parent's relocation on, a nonzero effLPID
    // gives 1 and an effLPID of 0 gives 0; with relocation off the results swap.
    if (axd->effLPID != 0) return parent_reloc ? 1 : 0;
    return parent_reloc ? 0 : 1;
  }
  if (pm == 25 || pm == 27 || pm == 28) {
    // For these parents the subtype counts too: an invalid entry (292) can be a host fault, while
    // a refused access (291, 331) or a bad configuration (307) is not.
    return m == 32 && axd->Host_mode == HOST_MODE_RADIX && axd->Guest_mode == GUEST_MODE_RADIX &&
                   axd->effLPID == 0 && parent_reloc && subtype != 331 && subtype != 291 &&
                   subtype != 307 && subtype != 327
               ? 1
               : 0;
  }
  return 1;
}

// Checks one level against the fixed tree shape, and does so only when both the register bit and
// the model option are on. Walks call it with leaf_check 0 for the index range about to be used,
// and with 1 for the entry read from it. An accepted tree indexes EA bits 12-24, 25-33, 34-42, and
// then 43-47 for 64 KiB pages or 43-51 for 4 KiB pages.
uint32_t Radix_Level_Checks(IOPDesc* iop, AXD* axd, uint64_t entry, int level, int first, int last,
                            int leaf_check, uint32_t flags, uint32_t host_subtype) {
  ThreadState* T = mem_iop_thread(iop);
  if (!(mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_DESIGN_LIMITS) ||
      !mem_option(T, MPO_NIVRA_RADIX))
    return 0;
  int b = last - first + 1;
  bool pte = leaf_check && (entry & RDX_L);
  char why[96] = "";
  if (level == 1) {
    if (first != 12)
      snprintf(why, sizeof why, "Lvl 1 EA start bit = (64-(RTS+28)):%d != 12\n", first);
    else if (b != 13)
      snprintf(why, sizeof why, "Lvl 1 ME:%d must be 13\n", b);
    else if (pte)
      snprintf(why, sizeof why, "PTE not valid for level <%d>\n", level);
  } else if (level == 2 || level == 3) {
    if (b != 9) snprintf(why, sizeof why, "Lvl %d ME:%d must be 9\n", level, b);
  } else if (level == 4) {
    // Tested before the width, so a level 4 entry that points to yet another table is reported as
    // such even if its index width is wrong too.
    if (leaf_check && !(entry & RDX_L)) {
      Xlate_Debug_PDE(T, axd, entry, first, last, 0);
      snprintf(why, sizeof why, "Lvl 4 must be PTE\n");
    } else if (b != 5 && b != 9) {
      snprintf(why, sizeof why, "Lvl 4 ME:%d must be 5 or 9\n", b);
    }
  } else {
    snprintf(why, sizeof why, "Lvl <%d> exceeds Nivra valid range.\n", level);
  }
  if (!why[0]) return 0;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "%s", why);
  note_ea(T, axd);
  // host_subtype only helps choose the level; the fault itself is queued as 307. The guest walk
  // passes 0, which keeps its configuration faults at guest level.
  int host = host_subtype ? Radix_Fault_Is_Host_Level(iop, axd, host_subtype) : 0;
  mem_interrupt_radix_asdr(iop, axd, flags, 307, DSISR_BAD_CONFIG, AXD_Top(axd)->actual_ea,
                           host ? axd : nullptr, host, has_parent(axd) ? 0 : 1);
  return 1;
}

// Returns 1 if the access may proceed. The EAA bits used here are 0x8 privileged, 0x4 read, 0x2
// write and 0x1 execute. The privilege bit and the AMR/IAMR keys are applied only to an access
// without a parent; a nested host access is judged by the read, write and execute bits alone.
uint64_t RadixAccessPermitted(IOPDesc* iop, AXD* axd, uint32_t eaa, int problem_state) {
  ThreadState* T = mem_iop_thread(iop);
  bool top = !has_parent(axd);
  uint32_t f = axd->func;
  if (problem_state) {
    if (top && (eaa & 0x8)) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "PTE EAA[0]:1 does not permit MSR[PR]:1 Process-scoped access ");
      return 0;
    }
  } else if (top && axd->RadixType != Nivra_GuestRealOnHostRadix) {
    // Privileged code on a privileged page skips the keys. On a page with the bit clear, AMR or
    // IAMR can still refuse it.
    if (eaa & 0x8) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EAA[Privilege]:1 ");
    } else {
      uint64_t amr = mem_read_reg(T, MREG_AMR);
      if (is_load_kind(f)) {
        if (amr & AMR_LOAD) {
          Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                             "\nSecure Load access not permitted in privileged "
                             "(MSR[PR]=0) mode. AMR[1]:1 and EAA[Privilege]:0");
          return 0;
        }
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "AMR[1]:0 EAA[Privilege]:0 ");
      } else if (is_store_kind(f)) {
        if (amr & AMR_STORE) {
          Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                             "\nSecure Store access not permitted in privileged "
                             "(MSR[PR]=0) mode. AMR[0]:1 and EAA[Privilege]:0 ");
          return 0;
        }
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "AMR[0]:0 EAA[Privilege]:0 ");
      } else if (f == MMU_IFETCH) {
        if (mem_read_reg(T, MREG_IAMR) & AMR_LOAD) {
          Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                             "\nSecure Fetch access not permitted in privileged "
                             "(MSR[PR]=0) mode. IAMR[1]:1 and EAA[Privilege]:0");
          return 0;
        }
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "IAMR[1]:0 EAA[Privilege]:0 ");
      } else if (f == MMU_LOAD_STORE && (amr & (AMR_LOAD | AMR_STORE))) {
        Xlate_Debug_Printf(
            T, XLAT_DEBUG_Info, axd,
            "\nSecure Load+Store access not permitted in privileged (MSR[PR]=0) mode. AMR[0]:1 "
            "or AMR[1]:1 and EAA[Privilege]:0 ");
        return 0;
      }
    }
  }
  if (is_load_kind(f)) {
    // Write permission implies read, so an EAA of 0x2 allows loads as well as stores.
    if (eaa & 0x6) return 1;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Data READ access not permitted by PTE[EAA]:0x%1.1X ", eaa);
    return 0;
  }
  // The write bit alone is enough for a combined load and store, because that bit also grants the
  // read.
  if (is_store_kind(f) || f == MMU_LOAD_STORE) {
    if (eaa & 0x2) return 1;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Data WRITE access not permitted by PTE[EAA]:0x%1.1X ", eaa);
    return 0;
  }
  if (f == MMU_IFETCH) {
    if (eaa & 0x1) return 1;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Instruction_FETCH access not permitted by PTE[EAA]:0x%1.1X ", eaa);
    return 0;
  }
  // An access kind in none of the groups above is reported and then refused.
  mem_error("RadixAccessPermitted: unknown access type: %d", (int)f);
  return 0;
}

// Runs once the real address is known, for the access as a whole and not for nested steps. A page
// crossing is returned in preference to a caching-inhibited fault; 0 means that the access can go
// ahead.
int64_t Radix_PostTranslateChecks(uint32_t flags, IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  // A caller that wants no interrupts skips the transactional, alignment and watchpoint steps,
  // which could queue one. The result of the inhibited-storage check isn't returned on this path;
  // only the page-crossing status is.
  if (flags & ADRX_NOEXCEPTION) {
    CheckInhibitedFaults(iop, axd, axd->wimg, flags);
    return Xlate_Check_Crosses_Page(iop, axd, axd->page_offset_bits);
  }
  uint32_t inhibited = WIMG_I | (mem_option(T, MPO_SUPPORTS_WIMG_W_BIT) ? (uint32_t)WIMG_W : 0u);
  if (axd->func != MMU_IFETCH && (axd->wimg & inhibited)) {
    uint64_t msr = mem_read_reg(T, MREG_MSR);
    // A data access to inhibited storage inside a transaction makes the transaction fail. One that
    // is already doomed isn't failed a second time.
    if ((msr & MEM_MSR_TS_MASK) == MEM_MSR_TS_T && !mem_thread_htm_doomed(T)) {
      if (mem_debug_on(MDBG_HTM))
        mem_print("Thread %s, HTMTID_%08X Transactional Access from I=1 memory EA=0x%016lX\n",
                  mem_thread_name(T), mem_thread_htm_number(T), (unsigned long)axd->ea);
      mem_interrupt_htm_op_failure(iop, 0x1800000, mem_read_reg(T, MREG_PC), 1, 0);
    }
  }
  uint32_t inh = CheckInhibitedFaults(iop, axd, axd->wimg, flags);
  AXD* top = AXD_Top(axd);
  // Table, segment and guest-real descriptors at the top don't stand for a program's own operand,
  // so alignment isn't checked for them.
  if (top->type != AXD_TYPE_SEG_BASE && top->type != AXD_TYPE_GUEST_RA &&
      top->type != AXD_TYPE_GUEST_RA_ON_HPT && top->type != AXD_TYPE_PROCESS_TABLE_ON_HPT)
    PPC_MMU_CheckAlignment(iop, top);
  // The watchpoint is matched after translation, which is why each new translation first discards
  // a match left from an earlier one.
  mem_check_dawr(iop, axd->ea, axd, 0);
  uint32_t cross = Xlate_Check_Crosses_Page(iop, axd, axd->page_offset_bits);
  if (cross) return cross;
  return inh ? 1 : 0;
}

// Returns 1 when the two attributes can live together and 0 when they conflict. It may rewrite Att
// in the PTE values it is given, so callers pass copies and never write the result back to memory.
int32_t Radix_Combine_Guest_Host_Att(IOPDesc* iop, uint32_t mode, uint64_t* host_pte,
                                     uint64_t* guest_pte, uint32_t* wimg) {
  unsigned h = (unsigned)((*host_pte >> 4) & 3), g = (unsigned)((*guest_pte >> 4) & 3);
  // Equal attributes and process-table reads return before anything is changed, leaving *wimg as
  // the caller set it.
  if (mode == Nivra_ProcessTableEntryRadix || h == g) return 1;
  auto set_att = [](uint64_t* pte, unsigned att) {
    *pte = (*pte & ~0x30ull) | ((uint64_t)att << 4);
  };
  uint64_t sc1 = mem_read_reg(mem_iop_thread(iop), MREG_SIM_CTRL1);
  if (!(sc1 & SIM_CTRL1_ATT_COMBINE_ALT)) {
    // In the default scheme 0 and 1 mix freely, and so do 2 and 3, but a pair taken across those
    // groups conflicts. For 2 with 3 the guest's choice wins: host 2 and guest 3 leave Att 3 in
    // the host copy. *wimg isn't touched in this scheme.
    switch (h) {
      case 0:
        return g == 1;
      case 1:
        return g == 0;
      case 2:
        if (g != 3) return 0;
        set_att(host_pte, 3);
        return 1;
      default:
        if (g != 2) return 0;
        set_att(host_pte, 2);
        return 1;
    }
  }
  bool i_only = sc1 & SIM_CTRL1_GUEST_ATT_I_ONLY;
  *wimg = ~0u;
  // In the alternative scheme a host page with Att 0 or 1 accepts any guest Att, and *wimg carries
  // the combined result.
  if (h <= 1) {
    *wimg = g == 2 ? 0x1 : 0x2;
    return 1;
  }
  if (h == 2) {
    if (g == 3) {
      if (i_only) {
        *wimg = 0x4;
      } else {
        *wimg = 0x6;
        set_att(host_pte, 3);
      }
      return 1;
    }
    // Here the guest Att is 0 or 1 against a host Att of 2. That is a conflict unless the I-only
    // setting turns the pair into plain inhibited storage; *wimg stays ~0 on the conflict path.
    if (!i_only) return 0;
    *wimg = 0x4;
    set_att(guest_pte, 3);
    return 1;
  }
  if (g == 2) {
    if (i_only) {
      *wimg = 0x4;
    } else {
      *wimg = 0x7;
      set_att(host_pte, 2);
    }
    return 1;
  }
  if (!i_only) return 0;
  *wimg = 0x4;
  return 1;
}

// ---------------------------------------------------------------------------
// Host walk.

uint32_t HOST_Radix_Root(IOPDesc* iop, AXD* axd, uint64_t* root, uint32_t flags) {
  ThreadState* T = mem_iop_thread(iop);
  // A host-internal access takes its root from the partition entry even when ProcessScopedRoot is
  // set.
  if (axd->ProcessScopedRoot && !axd->HostInternal) {
    // The root hasn't been fetched yet, so -1 selects the default start bit. On this or the next
    // failure *root is left unwritten.
    uint32_t st = Leading_EA_BitsNotZero(flags, iop, axd, axd->actual_ea, -1);
    if (st) return st;
    st = (uint32_t)Process_Table_Entry(flags, iop, axd);
    if (st) return st;
    *root = axd->Process.EntryHi;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HOST_PPT: Process_Table_Entry:0x%016lX ",
                       (unsigned long)*root);
    return 0;
  }
  *root = axd->Partition.Primary;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "HOST_PPT: Host_Primary_Partition_Table_Entry:0x%016lX ",
                     (unsigned long)*root);
  return 0;
}

// Finds the leaf PTE in the TLB or the tables, fills in pa, wimg and page size, and then applies
// the guard and EAA rules. Returns 0 on success, 1 for a fault or refusal, and otherwise the
// status of the EA check or table read that failed. It doesn't set R or C in memory;
// HOST_Radix_AddressTranslate does that once the walk has succeeded.
uint64_t HOST_RadixTableWalk(IOPDesc* iop, AXD* axd, uint64_t root, uint64_t* pte, uint64_t* pte_ra,
                             uint32_t* page_bits, uint32_t flags) {
  ThreadState* T = mem_iop_thread(iop);
  AXD* top = AXD_Top(axd);
  EA ea = axd->actual_ea;
  uint64_t rmm = mem_real_mode_mask(T);
  unsigned rpds = (unsigned)(root & 31);
  int f = first_bit(T, root);
  int l = f + (int)rpds - 1;
  uint64_t base = table_base(root, rpds) & rmm;
  *page_bits = ~0u;
  *pte = 0;
  *pte_ra = ~0ull;
  // Counts the table levels passed on the way down, with one more added for the leaf: a four-level
  // walk ends at 4, a TLB hit at 1.
  axd->host_walkdepth = 0;
  axd->hRTW[0] = HostRadixTree{};
  int process_scoped = (!has_parent(axd) && axd->RadixType != Nivra_GuestRealOnHostRadix) ? 1 : 0;

  TLB* tlb = mem_core_tlb(T);
  bool refill = false;
  bool walked = true;
  uint64_t leaf = 0;
  PA leaf_ra = ~0ull;
  unsigned bits = 0;
  if (tlb && !axd->xlate_for_nmmu && !mem_option(T, MPO_IGNORE_TLBS_FOR_HULVEK)) {
    TLB_ENTRY_t* e = TLB_FindMapping_Radix(tlb, axd, ea, process_scoped, lpid_of(axd), pid_of(axd));
    // An entry is used only if no R or C update would be due: R must be set, and C too for a
    // store. Otherwise the tables are walked so that the PTE in memory can be updated.
    bool usable = e && (e->tlb_rpte & RDX_R) && (!store_like(top->func) || (e->tlb_rpte & RDX_C));
    // With the stale-entry option on, the tables are walked even though the entry is usable.
    // refill then stays false, because the TLB already holds the mapping.
    if (usable && !mem_option(T, MPO_CHECK_FOR_STALE_TLB_ENTRIES)) {
      leaf = e->tlb_rpte;
      leaf_ra = e->pte_ra;
      bits = (unsigned)e->page_offset_bits;
      walked = false;
    } else {
      refill = !usable;
    }
  }

  int level = 1;
  if (walked) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EA_bits[%d:%d] Offset:0x%08X ", f, l,
                       (unsigned)(index_of(ea, f, l) * 8));
    unsigned tm = top->RadixType;
    // For these top-level modes the EA is checked against the real start bit of this root, and
    // only when relocation is on.
    if (relocation_on(T, top->func) && (tm == 25 || tm == 27 || tm == 28)) {
      uint32_t st = Leading_EA_BitsNotZero(flags, iop, axd, ea, f);
      if (st) return st;
    }
    if (Radix_Level_Checks(iop, axd, root, 1, f, l, 0, flags, 344)) return 1;
    PA a = base + index_of(ea, f, l) * 8;
    for (;;) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HOST_Lvl %d ", level);
      uint32_t cst = 0;
      // Each entry's address is checked before it is read, so a refused address is never used as a
      // table.
      if (Check_Reject_Secure_Access(flags, iop, axd, a, 338, &cst) ||
          foreign(flags, iop, axd, a, 326, &cst))
        return 1;
      uint64_t entry = 0;
      uint64_t rst = RadixReadEntry(iop, axd, a, &entry, axd->RadixType, recording(T) ? 1 : 0,
                                    "HOST_RadixTableWalk: error reading PDE/PTE ", flags);
      if (rst) {
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Host Read Failed %d ", (int)rst);
        return rst;
      }
      if (!(entry & RDX_V)) {
        // If an exception is already queued, it stands and no page fault is added to it.
        if (mem_iop_has_exception(iop)) return 1;
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Lvl %d element not valid.\n", level);
        note_ea(T, axd);
        // A nested access on behalf of a guest table entry reports that the table itself could not
        // be translated. The translation of the guest's final address runs in the MSR_PR mode and
        // reports an ordinary page fault.
        uint64_t dsisr = (has_parent(axd) && axd->RadixType != Nivra_HostRadixSingleLevel_MSR_PR)
                             ? DSISR_TABLE_XLATE
                             : DSISR_PAGE_FAULT;
        EA address = top->actual_ea;
        // With both sides hashed the fault address is rounded down to 4 KiB: 0x12345 is reported
        // as 0x12000.
        if (both_hashed(axd)) address &= ~0xFFFull;
        radix_fault(iop, axd, flags, 292, dsisr, address, axd,
                    Radix_Fault_Is_Host_Level(iop, axd, 292));
        return 1;
      }
      if (Radix_Level_Checks(iop, axd, entry, level, f, l, 1, flags, 344)) return 1;
      if (entry & RDX_L) {
        leaf = entry;
        leaf_ra = a;
        // The EA bits not used as an index are the page offset. A leaf reached with l = 47 maps a
        // 64 KiB page (16 bits), one with l = 42 a 2 MiB page (21 bits).
        bits = (unsigned)(63 - l);
        break;
      }
      unsigned nls = (unsigned)(entry & 31);
      int f2 = l + 1, l2 = f2 + (int)nls - 1;
      // A size of 0 must be refused here: the index range would be empty and the walk could go on
      // without using up any EA bits.
      if (l2 > 63 || nls == 0)
        return bad_range(flags, iop, axd, f2, l2, axd, Radix_Fault_Is_Host_Level(iop, axd, 307));
      // Keeps the address of each directory entry passed, up to level 3. The leaf's address goes
      // to RTPTE_ra after the walk.
      if (level == 1)
        axd->hRTW[0].RTPDE_ra_l1 = a;
      else if (level == 2)
        axd->hRTW[0].RTPDE_ra_l2 = a;
      else if (level == 3)
        axd->hRTW[0].RTPDE_ra_l3 = a;
      axd->host_walkdepth = (uint8_t)level;
      a = (table_base(entry, nls) + index_of(ea, f2, l2) * 8) & rmm;
      Xlate_Debug_PDE(T, axd, entry, f2, l2, index_of(ea, f2, l2) * 8);
      f = f2;
      l = l2;
      level++;
      if (Radix_Level_Checks(iop, axd, entry, level, f, l, 0, flags, 344)) return 1;
    }
    note_pte(T, axd, leaf, Radix_Host_Att_WIMG(leaf), bits);
  }

  *pte = leaf;
  *pte_ra = leaf_ra;
  *page_bits = bits;
  axd->page_offset_bits = (uint8_t)bits;
  uint64_t pmask = low_mask(bits);
  // RPN bits that lie inside the page are dropped in favour of the EA. With 16 offset bits, an RPN
  // of 0x12345000 and an EA ending in 0xABCD give 0x1234ABCD.
  axd->pa = (((leaf & RDX_RPN_MASK) & ~pmask) | (ea & pmask)) & rmm;
  // The attributes are combined on copies, so *pte and the TLB entry keep the Att that is in
  // memory.
  uint64_t host_copy = leaf;
  AXD* parent = axd->ParentAXD;
  // A parent's GuestPTE is nonzero once the guest leaf is known, so the last host walk sees the
  // guest's Att. The compatibility result is ignored here; guest_walk_final_address combines the
  // two again and raises any conflict.
  if (parent && parent->GuestPTE) {
    uint64_t guest_copy = parent->GuestPTE;
    uint32_t w = parent->wimg;
    Radix_Combine_Guest_Host_Att(iop, axd->RadixType, &host_copy, &guest_copy, &w);
  }
  axd->wimg = Radix_Host_Att_WIMG(host_copy);
  mem_note_page_size(T, true, false, (unsigned)bits);
  axd->host_page_size_bits = (uint8_t)bits;
  axd->host_walkdepth = (uint8_t)(axd->host_walkdepth + 1);
  axd->hRTW[0].RTPTE_ra = leaf_ra;
  axd->host_twolevel = axd->twolevel;

  // walked has to be tested as well, because a TLB hit leaves level at 1 without having found a
  // leaf there.
  if (walked && level == 1) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE configured on Lvl 1\n");
    note_ea(T, axd);
    radix_fault(iop, axd, flags, 307, DSISR_BAD_CONFIG, top->actual_ea, axd,
                Radix_Fault_Is_Host_Level(iop, axd, 307));
    return 1;
  }

  unsigned m = axd->RadixType;
  // In these modes the access counts as privileged whatever MSR[PR] says, and the guarded-fetch
  // rule doesn't apply. Guest table entries are read in one of them, so a user program's walk
  // isn't refused on account of its own state.
  bool privileged_mode = m == Nivra_HostRadixProcessScoped ||
                         m == Nivra_HostRadixSingleLevel_PR_0 || m == Nivra_ProcessTableEntryRadix;
  int problem = privileged_mode ? 0 : ((mem_read_reg(T, MREG_MSR) & MEM_MSR_PR) ? 1 : 0);
  bool refused = false;
  if (!privileged_mode && top->func == MMU_IFETCH && (axd->wimg & WIMG_G)) {
    refused = true;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "I-Fetch to guarded storage. WIMG:%s\n",
                       WIMG_String((int)axd->wimg));
    note_ea(T, axd);
    int host;
    if (both_hashed(axd) || has_parent(axd))
      host = 0;
    else if (axd->effLPID != 0)
      host = 1;
    else if (m == Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0 || m == Nivra_GuestRealOnHostRadix)
      host = 1;
    else
      host = axd->HostInternal ? 1 : 0;
    radix_fault(iop, axd, flags, 271, DSISR_NO_EXEC_GUARDED, top->actual_ea, axd, host);
  }
  uint32_t eaa = (uint32_t)(leaf & 0xF);
  if (!RadixAccessPermitted(iop, axd, eaa, problem)) {
    refused = true;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HOST access not allowed by PTE[EAA]:0x%1.1X ",
                       eaa);
    note_ea(T, axd);
    if (axd->func == MMU_IFETCH) {
      int host = Radix_Fault_Is_Host_Level(iop, axd, 331);
      // The descriptor goes along with a refused fetch only when the fault belongs to the host
      // level. The data case below passes it either way.
      radix_fault(iop, axd, flags, 331, DSISR_NO_EXEC_GUARDED, top->actual_ea, host ? axd : nullptr,
                  host);
    } else {
      radix_fault(iop, axd, flags, 291, DSISR_PROTECTION, top->actual_ea, axd,
                  Radix_Fault_Is_Host_Level(iop, axd, 291));
    }
  }
  uint32_t sst = 0;
  // Comes before the refusal test, so a caller using ADRX_UNPROT to look past guard and EAA is
  // still subject to it.
  if (Check_Reject_Secure_Access(flags, iop, axd, axd->pa, 338, &sst)) return 1;
  if (refused && refusal_fails(flags)) return 1;
  // The leaf is cached as it was read, before the caller sets R or C in memory. An entry stored
  // with R clear fails the usable test at the top, so a later access goes through the tables
  // again.
  if (refill && !mem_option(T, MPO_IGNORE_TLBS_FOR_HULVEK) && !(flags & ADRX_NOSIDE) &&
      !mem_iop_has_exception(iop))
    TLB_AddMapping_Radix(tlb, ea, (int)bits, process_scoped, lpid_of(axd), pid_of(axd), leaf,
                         leaf_ra, ~0ull, iop);
  return 0;
}

// The return value is 1 on every path; the outcome is in *status, where 0 means translated. For a
// nested access it stops after R/C and the interrupt checks, leaving the final foreign-address and
// alignment work to the outer translation.
uint32_t HOST_Radix_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t root,
                                     uint32_t* status) {
  ThreadState* T = mem_iop_thread(iop);
  discard_dawr(iop);
  if (recording(T)) {
    unsigned rts = (unsigned)(((root >> 58) & 0x18) + ((root & 0xE0) >> 5));
    unsigned rpds = (unsigned)(root & 31);
    Xlate_Debug_Printf(T, Xlate_Debug_Mode_Command(axd->RadixType), axd,
                       "\nHost_RadixTreeRootDescriptor:0x%016lX[Base:0x%016lX RPDS:%d RTS:%d] ",
                       (unsigned long)root, (unsigned long)table_base(root, rpds), rpds, rts);
    Xlate_Debug_Quadrant(T, axd);
  }
  uint64_t pte = 0;
  PA pte_ra = ~0ull;
  uint32_t bits = 0;
  uint64_t walk = HOST_RadixTableWalk(iop, axd, root, &pte, &pte_ra, &bits, flags);
  *status = (uint32_t)walk;
  axd->HostPTE = pte;
  axd->HostPTEaddr = pte_ra;
  if (axd->pa != ~0ull && !walk)
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HOST WIMG:%s hRA:0x%016lX ",
                       WIMG_String((int)axd->wimg), (unsigned long)axd->pa);

  // Reference and change bits: only for an access the walk allowed.
  if (!walk && pte_ra != ~0ull && !(flags & ADRX_NOSIDE) && !interrupt_queued(iop)) {
    bool need_r = !(pte & RDX_R);
    bool need_c = !(pte & RDX_C) && store_like(axd->func);
    if (need_r || need_c) {
      if (need_r) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE[R]<-1 ");
      if (need_c) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE[C]<-1 ");
      uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
      bool arc0 = sc1 & SIM_CTRL1_Nivra_ARC0, arc1 = sc1 & SIM_CTRL1_Nivra_ARC1;
      // When the hardware-update setting withholds R and C, the access ends in a page fault. A
      // translate test ignores the setting and has the update made here.
      if (!(sc1 & SIM_CTRL1_Nivra_SDR1) && (arc0 || arc1) && !(flags & ADRX_TRANSLATE_TEST)) {
        Xlate_Debug_Printf(
            T, XLAT_DEBUG_Info, axd,
            "Atomic PTE update interrupt condition: %s%s%sbit update w/ SIM_CTRL1[Nivra_ARC0]=1:%d "
            "OR SIM_CTRL1[Nivra_ARC1]=1:%d PTE@:0x%016lX\n",
            need_r ? "Reference:1 " : "", need_c ? "Change:1 " : "", "", arc0 ? 1 : 0, arc1 ? 1 : 0,
            (unsigned long)pte_ra);
        note_ea(T, axd);
        // The access cannot complete without the update; a page fault
        // lets the system software set R and C itself (an access that
        // failed without an interrupt would be retried forever).
        radix_fault(iop, axd, flags, 292, DSISR_PAGE_FAULT, AXD_Top(axd)->actual_ea, axd,
                    Radix_Fault_Is_Host_Level(iop, axd, 292));
        *status = 1;
      } else {
        // The new bits go into the local copy too, which is published again as HostPTE further
        // down.
        pte |= (need_r ? RDX_R : 0) | (need_c ? RDX_C : 0);
        store_pte(iop, pte_ra, pte);
      }
    }
  }
  if (interrupt_queued(iop)) {
    if (!has_parent(axd)) Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
    *status = 1;
    return 1;
  }
  uint32_t fst = 0;
  if (pte_ra != ~0ull && foreign(flags, iop, axd, pte_ra, 326, &fst)) {
    *status = 1;
    return 1;
  }
  // A memory trigger that stopped the run during the walk: no fault.
  if (walk == MMU_BREAKPOINT_HIT) return 1;
  // Status 1 means that the fault has been dealt with and 6 that it was masked. Any other nonzero
  // status, such as a failed table read, becomes a page fault here.
  if (walk >= 2 && walk != 6) {
    radix_fault(iop, axd, flags, 291, DSISR_PAGE_FAULT, AXD_Top(axd)->actual_ea, axd, 1);
    *status = 1;
    return 1;
  }
  if (*status) return 1;
  mem_event_rtpte(iop, axd);
  // Published a second time because R or C may have been added since. The guest walk reads these
  // bits to decide whether the host PTE needs another write.
  axd->HostPTE = pte;
  if (!has_parent(axd)) {
    uint32_t rst = 0;
    if (mem_reject_foreign(flags, iop, axd, axd->pa, &rst) || rst) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Fail, axd, " ");
      *status = 1;
      return 1;
    }
    Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
    *status = (uint32_t)Radix_PostTranslateChecks(flags, iop, axd);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Nested host translation of a guest real address.

void HOST_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* child, RadixPartition* partition,
                           uint32_t* status) {
  ThreadState* T = mem_iop_thread(iop);
  // The partition entry's valid bit decides the host mode if nobody has set it: valid means radix,
  // clear means hashed.
  if (child->Host_mode == RADIX_MODE_NOT_SET)
    child->Host_mode = (partition->Primary & RDX_V) ? HOST_MODE_RADIX : HOST_MODE_HPT;
  if (child->Host_mode == HOST_MODE_RADIX) {
    HOST_Radix_AddressTranslate(flags, iop, child, partition->Primary, status);
    return;
  }
  if (child->Host_mode != HOST_MODE_HPT) mem_panic("HOST_AddressTranslate: Unknown tranlate mode");
  // These two modes have their own routine for a hashed host. If it fails without giving a code,
  // MMU_EXCEPTION is reported so that the failure can't look like success.
  if (child->RadixType == Nivra_GuestRadixOnHostHpt ||
      child->RadixType == Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0) {
    uint32_t result = 0;
    uint32_t st = Guest_RA_On_Host_HPT(flags, iop, child, child->ea, &result);
    *status = st ? (result ? result : MMU_EXCEPTION) : 0;
    return;
  }
  // The short-VA road: a segment made up from the partition entry's second doubleword.
  uint64_t S = partition->Secondary;
  EA gra = child->ea;
  // The segment number in S starts at bit 25 and moves to bit 40, above a 1 TiB segment offset.
  // With S = 0x2000000 the virtual address is 0x10000000000 | gra.
  uint64_t hva = ((S & 0x0001FFFFFE000000ull) << 15) | gra;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, child, "HOST translate gRA:0x%016lX", (unsigned long)gra);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Pause, child, " ");
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, child, "hVA:0x%016lX ", (unsigned long)hva);
  SLB seg;
  SLBE_Init(&seg, T);
  seg._V = 1;
  seg.B = 1;
  seg._SLBE.value = 0x8000000;
  // Doubling S drops its top bit before the number is moved to bit 24: S = 0x2000000 gives
  // 0x1000000.
  seg.vsid_unshifted = ((S * 2) >> 26) << 24;
  seg.L = (S & 0x80) ? 1 : 0;
  seg.LP = (uint8_t)((S & 0x60) >> 5);
  seg.s_class = (mem_read_reg(T, MREG_LPCR) & 0x0004000000000000ull) ? 1 : 0;
  seg._SLBV.value = SLB_Build_SLBV(&seg);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, child, "Dummy_SLB_for_gRA: B:1 VSID:0x%016lX Ks:0 Kp:0 ",
                     (unsigned long)seg.vsid_unshifted);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, child, "L:%d LP:%d ", seg.L, seg.LP);
  AXD gc = INITIAL_AXD;
  gc.ea = gc.actual_ea = gra;
  gc.vsid_14_77 = hva;
  // The mask used for hva stops at bit 48 of S. The 14 segment-number bits above it don't fit in
  // 64 bits and are carried here.
  gc.vsid_0_13 = (uint16_t)((S * 2) >> 50);
  gc.vsid_unshifted = seg.vsid_unshifted;
  // Indexed by L and LP together. S with 0xA0 set has L = 1 and LP = 1, so index 5 selects 16
  // offset bits, a 64 KiB page.
  static const uint8_t llp_bits[8] = {12, 12, 12, 12, 24, 16, 34, 12};
  gc.page_offset_bits = llp_bits[(S & 0xE0) >> 5];
  gc.type = AXD_TYPE_GUEST_RA;
  gc.RadixType = Nivra_HostHptShortVA;
  gc.func = child->func;
  gc.length = 8;
  gc.ParentAXD = child;
  gc.iop = iop;
  AXD_Inherit_Context(&gc, child);
  gc.Process = child->Process;
  uint32_t st = HPT_AddressTranslate(flags, iop, &gc, &seg);
  // A page crossing of this 8-byte helper access counts as success. The program's own access is
  // tested for crossing later, in Radix_PostTranslateChecks.
  if (st == 0 || st == MMU_CROSSES_PAGE) {
    child->pa = gc.pa;
    child->wimg = gc.wimg;
    child->page_offset_bits = gc.page_offset_bits;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, child, "WIMG:%s hRA:0x%016lX ",
                       WIMG_String((int)gc.wimg), (unsigned long)gc.pa);
    Xlate_Debug_Printf(T, XLAT_DEBUG_End, child, " ");
    st = 0;
  }
  *status = st;
}

// ---------------------------------------------------------------------------
// Guest walk.

namespace {

// Builds the nested descriptor whose "effective" address is a guest real address. HostInternal is
// set, and on a hashed host the child keeps the parent's RadixType, which HOST_AddressTranslate
// uses to choose its route.
AXD guest_child(AXD* axd, EA gra, MMUFunction func, int length, RDX_XLATE_MODE radix_host_mode) {
  AXD c = INITIAL_AXD;
  c.ea = c.actual_ea = gra;
  c.length = (int16_t)length;
  c.func = func;
  c.ParentAXD = axd;
  c.iop = axd->iop;
  c.twolevel = 0;
  c.HostInternal = 1;
  AXD_Inherit_Context(&c, axd);
  c.RadixType = axd->Host_mode == HOST_MODE_RADIX ? radix_host_mode : axd->RadixType;
  return c;
}

// The field names lag the level by one: the level 1 entry's address goes to the root field, level
// 2's to l1, and so on. Levels past 4 aren't recorded.
void keep_guest_ra(AXD* axd, int level, PA gra) {
  switch (level) {
    case 1:
      axd->gRTW.RTPDE_GUEST_ra_root = gra;
      break;
    case 2:
      axd->gRTW.RTPDE_GUEST_ra_l1 = gra;
      break;
    case 3:
      axd->gRTW.RTPDE_GUEST_ra_l2 = gra;
      break;
    case 4:
      axd->gRTW.RTPDE_GUEST_ra_l3 = gra;
      break;
    default:
      break;
  }
}

void take_host_walk(AXD* axd, const AXD* child, int level) {
  axd->host_walkdepth = child->host_walkdepth;
  axd->host_page_size_bits = child->host_page_size_bits;
  axd->host_twolevel = child->host_twolevel;
  // The record arrays are indexed from 0, so level 1 uses slot 0. The range test keeps a deeper
  // tree from writing past the slots meant for table levels.
  if (level >= 1 && level <= 4) {
    axd->hRTW[level - 1] = child->hRTW[0];
    axd->hRTW_host_RA[level - 1].ra = child->pa;
  }
}

// Guest Att against the WIMG of a hashed host page.
bool hashed_host_att_ok(ThreadState* T, uint32_t w, unsigned g) {
  uint32_t m = 0x5 | (mem_option(T, MPO_SUPPORTS_WIMG_W_BIT) ? (uint32_t)WIMG_W : 0u) |
               (mem_option(T, MPO_SUPPORTS_WIMG_M_BIT) ? (uint32_t)WIMG_M : 0u);
  bool m_support = mem_option(T, MPO_SUPPORTS_WIMG_M_BIT);
  uint32_t gm = m_support ? (WIMG_G | WIMG_M) : WIMG_G;
  uint32_t plain = m_support ? (uint32_t)WIMG_M : 0u;
  // This host combination is tested first because it accepts guest Att 0 alone. For any other host
  // WIMG, guest Att 2 and 3 pass, Att 0 needs a plain page, and Att 1 also accepts a strongly
  // ordered one.
  if ((w & m) == gm) return g == 0;
  if (g == 2 || g == 3) return true;
  if (g == 0) return (w & m) == plain;
  return (w & WIMG_SAO) || (w & m) == plain;
}

}  // namespace

namespace {

// One guest walk: the descriptor, the table position and what the walk found.
struct Guest_Walk {
  // The first six members are filled by position in GUEST_RadixTableWalk, so their order must not
  // change.
  uint32_t flags;
  IOPDesc* iop;
  AXD* axd;
  ThreadState* T;
  AXD* top;
  EA ea;
  bool radix_host;
  // Limits guest real addresses: the real-mode mask on a radix host, a 60-bit mask on a hashed
  // one.
  uint64_t gmask;
  int f, l;  // EA bits indexing the current level
  uint64_t base;
  TLB* tlb = nullptr;
  bool refill = false;
  TLB_ENTRY_t* hit = nullptr;
  int level = 1;
  // Stays 0 on a TLB hit. It is also the hRTW slot in which the final host walk is recorded, right
  // after those of the table levels.
  int levels_read = 0;
  PA g = 0;                            // guest real address of the current entry
  uint64_t P = 0;                      // the leaf PTE
  PA p_host = ~0ull, p_guest = ~0ull;  // where the leaf lies
  unsigned bits = 0;
  bool refused = false;  // the leaf's attributes or the host refused the access
  // The host translation of the entry read last. After the walk it describes the leaf PTE's own
  // location, which a refused R/C write has to report.
  AXD child;
};

// The root: clears the walk records and checks the EA and the root level.
// Nonzero ends the walk with that status.
uint64_t guest_walk_start(Guest_Walk& w, uint64_t root) {
  ThreadState* T = w.T;
  AXD* axd = w.axd;
  unsigned rpds = (unsigned)(root & 31);
  w.f = first_bit(T, root);
  w.l = w.f + (int)rpds - 1;
  w.base = table_base(root, rpds);
  axd->guest_walkdepth = 0;
  axd->gRTW = GuestRadixTree{};
  // Records from an earlier translation are cleared, as a shorter walk or a TLB hit would
  // otherwise leave old levels visible.
  for (auto& h : axd->hRTW_host_RA) h.ra = 0;
  for (auto& h : axd->hRTW) h = HostRadixTree{};
  if (recording(T)) {
    unsigned rts = (unsigned)(((root >> 58) & 0x18) + ((root & 0xE0) >> 5));
    Xlate_Debug_Printf(
        T, Xlate_Debug_Mode_Command(Nivra_HostRadixSingleLevel_PR_0), axd,
        "\nGuest_RadixTreeRootDescriptor:0x%016lX[Base:0x%016lX RPDS:0x%2.2X RTS:0x%2.2X] ",
        (unsigned long)root, (unsigned long)w.base, rpds, rts);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "EA_bits[%d:%d] Offset:0x%08X ", w.f, w.l,
                       (unsigned)(index_of(w.ea, w.f, w.l) * 8));
  }
  // Repeats the caller's check, now with the start bit of the actual root. Unless the design
  // limits fix the range, a root that starts at bit 20 also demands zeros in bits 12 to 19.
  uint32_t st = Leading_EA_BitsNotZero(w.flags, w.iop, axd, w.ea, w.f);
  if (st) return st;
  if (Radix_Level_Checks(w.iop, axd, root, 1, w.f, w.l, 0, w.flags, 0)) return 1;
  return 0;
}

// A usable TLB entry serves the walk; an unusable one is refilled afterwards.
void guest_walk_tlb_lookup(Guest_Walk& w) {
  ThreadState* T = w.T;
  w.tlb = mem_core_tlb(T);
  if (!w.tlb || w.axd->xlate_for_nmmu || mem_option(T, MPO_IGNORE_TLBS_FOR_HULVEK)) return;
  // The 1 asks for a process-scoped entry. It caches the guest PTE and not the final host address,
  // so the host translation is still run after a hit.
  TLB_ENTRY_t* e = TLB_FindMapping_Radix(w.tlb, w.axd, w.ea, 1, lpid_of(w.axd), pid_of(w.axd));
  bool usable = e && (e->tlb_rpte & RDX_R) && (!store_like(w.axd->func) || (e->tlb_rpte & RDX_C));
  if (usable && !mem_option(T, MPO_CHECK_FOR_STALE_TLB_ENTRIES))
    w.hit = e;
  else
    w.refill = !usable;
}

// The levels of the guest tree, each entry's guest real address translated by
// the host, down to the leaf PTE. Nonzero ends the walk with that status.
uint64_t guest_walk_levels(Guest_Walk& w) {
  ThreadState* T = w.T;
  IOPDesc* iop = w.iop;
  AXD* axd = w.axd;
  uint32_t flags = w.flags;
  for (;;) {
    w.child = guest_child(axd, w.g, MMU_LOAD, 8, Nivra_HostRadixSingleLevel_PR_0);
    keep_guest_ra(axd, w.level, w.g);
    axd->guest_walkdepth = (uint8_t)w.level;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "GUEST_Lvl %d translate gRA:0x%016lX ", w.level,
                       (unsigned long)w.g);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Pause, axd, " ");
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &w.child, "\n%s(%d) Mode:#0 #4 #2 ",
                       MMUFunction_Label(w.child.func), 8);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &w.child, "gRA/hVA:0x%016lX ", (unsigned long)w.g);
    uint32_t hst = 0;
    // The entry is fetched as a load, so the host page must be readable, and its R bit may be set
    // on the way.
    HOST_AddressTranslate(flags, iop, &w.child, &axd->Partition, &hst);
    if (hst) return hst;
    uint32_t fst = 0;
    if (foreign(flags, iop, &w.child, w.child.pa, 326, &fst)) return fst ? fst : 1;
    if (mem_iop_has_exception(iop)) return 1;
    // Overwritten at each level, so after the loop these describe the host page that holds the
    // leaf PTE. guest_walk_set_rc relies on that.
    axd->HostPTE = w.child.HostPTE;
    axd->HostPTEaddr = w.child.HostPTEaddr;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "GUEST_Lvl %d PTE/PDE ", w.level);
    uint32_t sst = 0;
    if (Check_Reject_Secure_Access(flags, iop, axd, w.child.pa, 338, &sst)) return 1;
    uint64_t entry = 0;
    uint64_t rst =
        RadixReadEntry(iop, axd, w.child.pa, &entry, axd->RadixType, recording(T) ? 1 : 0,
                       "GUEST_RadixTableWalk: error reading PDE/PTE ", flags);
    if (rst) return rst;
    if (!(entry & RDX_V)) {
      if (mem_iop_has_exception(iop)) return 1;
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PDE/PTE not valid\n");
      note_ea(T, axd);
      // A hole in the guest's own tree is charged to the guest: no descriptor goes along and the
      // host level is 0.
      radix_fault(iop, axd, flags, 292, DSISR_PAGE_FAULT, w.top->actual_ea, nullptr, 0);
      return 1;
    }
    if (Radix_Level_Checks(iop, axd, entry, w.level, w.f, w.l, 1, flags, 0)) return 1;
    if (entry & RDX_L) {
      w.P = entry;
      w.p_host = w.child.pa;
      w.p_guest = w.g;
      break;
    }
    unsigned nls = (unsigned)(entry & 31);
    int f2 = w.l + 1, l2 = f2 + (int)nls - 1;
    if (l2 > 63 || nls == 0) return bad_range(flags, iop, axd, f2, l2, axd, 0);
    // Must come before the level is raised, since it files the host walk under the level just
    // read.
    take_host_walk(axd, &w.child, w.level);
    // The next table's address is a guest real address and can't be read directly; the next pass
    // has the host translate it first.
    w.g = (table_base(entry, nls) + index_of(w.ea, f2, l2) * 8) & w.gmask;
    Xlate_Debug_PDE(T, axd, entry, f2, l2, index_of(w.ea, f2, l2) * 8);
    w.f = f2;
    w.l = l2;
    w.level++;
    if (Radix_Level_Checks(iop, axd, entry, w.level, w.f, w.l, 0, flags, 0)) return 1;
  }
  w.bits = (unsigned)(63 - w.l);
  axd->wimg = Radix_Guest_Att_WIMG(iop, w.P);
  if (w.level == 1) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE configured on Lvl 1\n");
    note_ea(T, axd);
    radix_fault(iop, axd, flags, 307, DSISR_BAD_CONFIG, w.top->actual_ea,
                has_parent(axd) ? axd : nullptr, 0);
    return 1;
  }
  take_host_walk(axd, &w.child, w.level);
  // Counts the leaf's guest real address as one more step: a four-level tree gives 5.
  axd->guest_walkdepth = (uint8_t)(axd->guest_walkdepth + 1);
  w.levels_read = w.level;
  return 0;
}

// The leaf PTE from the TLB entry or from the tables. Nonzero ends the walk.
uint64_t guest_walk_find_pte(Guest_Walk& w) {
  AXD* axd = w.axd;
  w.g = (w.base + index_of(w.ea, w.f, w.l) * 8) & w.gmask;
  w.child = guest_child(axd, w.g, MMU_LOAD, 8, Nivra_HostRadixSingleLevel_PR_0);
  keep_guest_ra(axd, 1, w.g);
  axd->guest_walkdepth = 1;
  // On a hit HostPTE and HostPTEaddr aren't filled in. Nothing reads them then: a usable entry
  // already has R, and C for a store, so guest_walk_set_rc returns before it gets to them.
  if (!w.hit) return guest_walk_levels(w);
  w.P = w.hit->tlb_rpte;
  w.p_host = w.hit->pte_ra;
  // For a guest mapping pte_ea holds the PTE's guest real address, as stored by the refill in
  // guest_walk_final_address.
  w.p_guest = w.hit->pte_ea;
  w.bits = (unsigned)w.hit->page_offset_bits;
  axd->wimg = Radix_Host_Att_WIMG(w.P);
  return 0;
}

// The leaf's attributes: a guarded page refuses fetches, EAA the access.
// True when they refused it.
bool guest_walk_check_pte(Guest_Walk& w) {
  ThreadState* T = w.T;
  AXD* axd = w.axd;
  // Set before the final host translation, whose walk reads it through the parent link to combine
  // attributes.
  axd->GuestPTE = w.P;
  axd->page_offset_bits = (uint8_t)w.bits;
  axd->guest_page_size_bits = (uint8_t)w.bits;
  mem_note_page_size(T, false, true, (unsigned)w.bits);
  note_pte(T, axd, w.P, axd->wimg, w.bits);
  bool refused = false;
  if (axd->func == MMU_IFETCH && (axd->wimg & WIMG_G)) {
    refused = true;
    // The EAA check below still runs after a guarded fetch is refused, so both refusals can be
    // reported for one access.
    radix_fault(w.iop, axd, w.flags, 271, DSISR_NO_EXEC_GUARDED, w.top->actual_ea, axd, 0);
  }
  uint32_t eaa = (uint32_t)(w.P & 0xF);
  int problem = (mem_read_reg(T, MREG_MSR) & MEM_MSR_PR) ? 1 : 0;
  if (!RadixAccessPermitted(w.iop, axd, eaa, problem)) {
    refused = true;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "GUEST access not allowed by PTE[EAA]:0x%1.1X ",
                       eaa);
    note_ea(T, axd);
    if (axd->func == MMU_IFETCH)
      radix_fault(w.iop, axd, w.flags, 250, DSISR_NO_EXEC_GUARDED, w.top->actual_ea, axd, 0);
    else
      radix_fault(w.iop, axd, w.flags, 306, DSISR_PROTECTION, w.top->actual_ea, axd, 0);
  }
  return refused;
}

// Guest R/C, for an access the guest PTE allows; 1 when the atomic-update
// rule withholds the update.
uint64_t guest_walk_set_rc(Guest_Walk& w) {
  ThreadState* T = w.T;
  IOPDesc* iop = w.iop;
  AXD* axd = w.axd;
  uint32_t flags = w.flags;
  if ((flags & ADRX_NOSIDE) || interrupt_queued(iop)) return 0;
  bool need_r = !(w.P & RDX_R);
  bool need_c = !(w.P & RDX_C) && store_like(axd->func);
  if (!need_r && !need_c) return 0;
  if (need_r) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE[R]<-1 ");
  if (need_c) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTE[C]<-1 ");
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  bool arc0 = sc1 & SIM_CTRL1_Nivra_ARC0, arc1 = sc1 & SIM_CTRL1_Nivra_ARC1;
  // Withholding the update queues nothing and isn't a failure by itself. The 1 is used by the
  // caller only if an interrupt is queued; otherwise the translation goes on.
  if (!(sc1 & SIM_CTRL1_Nivra_SDR1) && (arc0 || arc1) && !(flags & ADRX_TRANSLATE_TEST)) {
    Xlate_Debug_Printf(
        T, XLAT_DEBUG_Info, axd,
        "Atomic PTE update interrupt condition: %s%s%sbit update w/ SIM_CTRL1[Nivra_ARC0]=1:%d "
        "OR SIM_CTRL1[Nivra_ARC1]=1:%d PTE@:0x%016lX\n",
        need_r ? "Reference:1 " : "", need_c ? "Change:1 " : "", "", arc0 ? 1 : 0, arc1 ? 1 : 0,
        (unsigned long)w.p_host);
    note_ea(T, axd);
    return 1;
  }
  // Setting R or C is a store into the page that holds the guest's table, so the host PTE must
  // grant write there, even if the program is only loading.
  if (w.radix_host && !(axd->HostPTE & 0x2)) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Guest PTE WRITE not permitted by Host PTE[EAA]:0x%1.1X ",
                       (unsigned)(axd->HostPTE & 0xF));
    note_ea(T, axd);
    AXD asdr = w.child;
    // The fault reports the guest real address of the PTE, not the address the program used, so
    // that the host can tell which page refused the write.
    asdr.ea = asdr.actual_ea = w.p_guest;
    radix_fault(iop, axd, flags, 308, DSISR_PROTECTION, w.top->actual_ea, &asdr, 1);
    // Returns 0 but marks the walk refused; GUEST_RadixTableWalk tests the flag again after this
    // call for that reason.
    w.refused = true;
    return 0;
  }
  w.P |= (need_r ? RDX_R : 0) | (need_c ? RDX_C : 0);
  store_pte(iop, w.p_host, w.P);
  // The store just made has changed the host page, so its PTE needs both R and C. The nested load
  // that found the entry accounted for R at most.
  if (w.radix_host && axd->HostPTEaddr != ~0ull &&
      (axd->HostPTE & (RDX_R | RDX_C)) != (RDX_R | RDX_C)) {
    uint64_t h = axd->HostPTE | RDX_R | RDX_C;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Write Host PTE: 0x%016lX[0x%016lX] %s %s ",
                       (unsigned long)axd->HostPTEaddr, (unsigned long)h,
                       (axd->HostPTE & RDX_R) ? "PTE[R]:No_Chg" : "PTE[R]<-1",
                       (axd->HostPTE & RDX_C) ? "PTE[C]:No_Chg" : "PTE[C]<-1");
    store_pte(iop, axd->HostPTEaddr, h);
    axd->HostPTE = h;
  }
  return 0;
}

// The host translation of the guest real address the PTE gives, the
// combination of guest and host attributes, and the TLB refill.
uint64_t guest_walk_final_address(Guest_Walk& w) {
  ThreadState* T = w.T;
  IOPDesc* iop = w.iop;
  AXD* axd = w.axd;
  uint32_t flags = w.flags;
  uint64_t pmask = low_mask(w.bits);
  PA d = (((w.P & RDX_RPN_MASK) & ~pmask) | (w.ea & pmask)) & w.gmask;
  axd->gRTW.RTPTE_GUEST_ra = d;
  // Carries the program's own kind of access, so the host judges a store as a store. The table
  // reads before it went out as loads.
  AXD fin = guest_child(axd, d, (MMUFunction)axd->func, 1, Nivra_HostRadixSingleLevel_MSR_PR);
  fin.pteaddr_pg0 = fin.pteaddr_pg1 = ~0ull;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "GUEST_PTE_RPN translate gRA/hVA:0x%016lX ",
                     (unsigned long)d);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Pause, axd, " ");
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &fin, "\n%s(%d) Mode:#0 #4 #2 ",
                     MMUFunction_Label(fin.func), 1);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &fin, "hVA:0x%016lX ", (unsigned long)d);
  uint32_t hst = 0;
  HOST_AddressTranslate(flags, iop, &fin, &axd->Partition, &hst);
  if (hst) return hst;
  // The final translation's result stands (an R/C update the atomic-update
  // rule withheld does not fail the access).
  axd->pa = fin.pa;
  uint32_t sst = 0;
  if (Check_Reject_Secure_Access(flags, iop, axd, axd->pa, 338, &sst)) return 1;

  if (w.radix_host) {
    if (fin.HostPTE) {
      uint64_t host_copy = fin.HostPTE, guest_copy = w.P;
      uint32_t wimg = axd->wimg;
      if (!Radix_Combine_Guest_Host_Att(iop, axd->RadixType, &host_copy, &guest_copy, &wimg)) {
        unsigned h = (unsigned)((fin.HostPTE >> 4) & 3), ga = (unsigned)((w.P >> 4) & 3);
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                           "GUEST PTE[Att]:%d not compatible with HOST PTE[Att]:%d\n", ga, h);
        note_ea(T, axd);
        // Host Att 2 with guest Att 0 or 1 has a subtype of its own; other conflicts share 305
        // with the hashed-host case.
        radix_fault(iop, axd, flags, (h == 2 && ga <= 1) ? 295 : 305, DSISR_ATTR_CONFLICT,
                    w.top->actual_ea, nullptr, 0);
        return 1;
      }
      // The combined WIMG replaces the guest's only under the alternative scheme; in the default
      // one wimg comes back unchanged.
      if (wimg != ~0u && (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_ATT_COMBINE_ALT))
        axd->wimg = wimg;
    }
  } else if (!hashed_host_att_ok(T, fin.wimg, (unsigned)((w.P >> 4) & 3))) {
    Xlate_Debug_Printf(
        T, XLAT_DEBUG_Info, axd,
        "GUEST Radix PTE[Att]:%d  (= WIMG:0x%1.1X) not compatible with HOST HPT PTE[WIMG]:%s\n",
        (int)((w.P >> 4) & 3), axd->wimg, WIMG_String((int)fin.wimg));
    note_ea(T, axd);
    radix_fault(iop, axd, flags, 305, DSISR_ATTR_CONFLICT, w.top->actual_ea, nullptr, 0);
    return 1;
  }
  if (interrupt_queued(iop)) return 1;
  uint32_t rst = 0;
  // A rejected address doesn't return at once: the walk records are still completed, but the TLB
  // isn't refilled.
  bool refused = mem_reject_foreign(flags, iop, &fin, fin.pa, &rst) != 0;
  axd->host_walkdepth = fin.host_walkdepth;
  axd->host_page_size_bits = fin.host_page_size_bits;
  axd->host_twolevel = fin.host_twolevel;
  // A four-level walk fills slots 0 to 3, so the final address goes to slot 4. A deeper tree has
  // no slot left and isn't recorded.
  if (w.levels_read < 5) axd->hRTW[w.levels_read] = fin.hRTW[0];
  axd->gRTW.GUEST_ra = axd->pa = fin.pa;
  axd->guest_twolevel = axd->twolevel;
  axd->GuestPTE = w.P;
  // The mapping holds for the smaller of the guest and the host page.
  if (fin.page_offset_bits && fin.page_offset_bits < axd->page_offset_bits)
    axd->page_offset_bits = fin.page_offset_bits;
  // The entry is cached with the guest's page size, even if the host page is smaller and
  // page_offset_bits was reduced above. P already includes any R or C set during this walk.
  if (w.refill && !refused && !(flags & ADRX_NOSIDE) &&
      !mem_option(T, MPO_IGNORE_TLBS_FOR_HULVEK) && !mem_iop_has_exception(iop))
    TLB_AddMapping_Radix(w.tlb, w.ea, (int)w.bits, 1, lpid_of(axd), pid_of(axd), w.P, w.p_host,
                         w.p_guest, iop);
  if (refused) return rst ? rst : 1;
  return 0;
}

}  // namespace

// Runs the steps in a fixed order: root checks, leaf lookup, attribute checks, R/C update, final
// host translation. R and C thus are set before the host has accepted the final address. Returns 0
// with axd->pa and axd->wimg filled in, or the status of the step that failed.
uint64_t GUEST_RadixTableWalk(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t root) {
  Guest_Walk w{flags, iop, axd, mem_iop_thread(iop), AXD_Top(axd), axd->actual_ea};
  w.radix_host = axd->Host_mode == HOST_MODE_RADIX;
  w.gmask = w.radix_host ? mem_real_mode_mask(w.T) : 0x0FFFFFFFFFFFFFFFull;
  if (uint64_t st = guest_walk_start(w, root)) return st;
  guest_walk_tlb_lookup(w);
  if (uint64_t st = guest_walk_find_pte(w)) return st;
  // A refused access sets no R or C.
  w.refused = guest_walk_check_pte(w);
  if (w.refused && refusal_fails(flags)) return 1;
  uint64_t withheld = guest_walk_set_rc(w);
  // Reached with an interrupt queued by the R/C step or left over from before; either way the
  // final address isn't translated.
  if (interrupt_queued(iop)) return withheld ? withheld : 1;
  if (w.refused && refusal_fails(flags)) return 1;
  return guest_walk_final_address(w);
}

// Like the host version it returns 1 on every path and gives the outcome in *status. The process
// table entry must be read before the walk, because its first doubleword is the guest's root.
uint32_t GUEST_Radix_AddressTranslate(uint32_t flags, IOPDesc* iop, AXD* axd, uint32_t* status) {
  ThreadState* T = mem_iop_thread(iop);
  uint32_t st = Leading_EA_BitsNotZero(flags, iop, axd, axd->actual_ea, -1);
  if (st) {
    *status = st;
    return 1;
  }
  discard_dawr(iop);
  st = (uint32_t)Process_Table_Entry(flags, iop, axd);
  if (st) {
    *status = st;
    return 1;
  }
  Xlate_Debug_Printf(T, Xlate_Debug_Mode_Command(axd->RadixType), axd, " ");
  Xlate_Debug_Quadrant(T, axd);
  uint64_t walk = GUEST_RadixTableWalk(flags, iop, axd, axd->Process.EntryHi);
  *status = (uint32_t)walk;
  if (walk == 0) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "GUEST WIMG:%s hRA:0x%016lX ",
                       WIMG_String((int)axd->wimg), (unsigned long)axd->pa);
    if (mem_iop_has_exception(iop))
      Xlate_Debug_Printf(T, XLAT_DEBUG_Fail, axd, "Queued exception\n");
    else
      Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
    *status = (uint32_t)Radix_PostTranslateChecks(flags, iop, axd);
  } else if (walk != 1 && walk != 6) {
    note_ea(T, axd);
    // Statuses other than 1 (fault dealt with) and 6 (masked) come from a failed host step or
    // table read and are reported as a guest page fault.
    radix_fault(iop, axd, flags, 292, DSISR_PAGE_FAULT, AXD_Top(axd)->actual_ea, nullptr, 0);
    *status = 1;
  }
  return 1;
}

// Translates without leaving a trace, and returns 1 only if the host or the guest side turned out
// to be radix. It works on a descriptor of its own, so on a 0 return the caller's axd is
// unchanged.
int Radix_Quiet_Translate(IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) return 0;
  AXD a = INITIAL_AXD;
  a.ea = axd->ea;
  // A zero or negative length is taken as 1 byte.
  a.length = axd->length > 0 ? axd->length : 1;
  a.func = axd->func;
  a.iop = iop;
  // The flags suppress R/C updates and TLB refills, suppress interrupts, and look past a refusal
  // by guard or EAA, so an address can come back for a page that the access itself may not use.
  uint32_t st = PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION | ADRX_UNPROT, iop, &a);
  // A page crossing still counts as translated; pa is then the address of the first byte, and
  // page_offset_bits lets the caller find where the page ends.
  if ((st != MMU_SUCCESS && st != MMU_CROSSES_PAGE) ||
      (a.Host_mode != HOST_MODE_RADIX && a.Guest_mode != GUEST_MODE_RADIX))
    return 0;
  axd->pa = a.pa;
  axd->page_offset_bits = a.page_offset_bits;
  axd->wimg = a.wimg;
  return 1;
}

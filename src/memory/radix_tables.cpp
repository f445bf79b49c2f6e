// Process-table entries and the reads of radix tables: the effective PID by
// EA quadrant, the translation of the process table's address by the host
// (radix or hashed), and the segment-table search of hashed guests.
#include <cstring>

#include "memory/hpt_search.h"
#include "memory/mem_env.h"
#include "memory/radix_walk.h"
#include "memory/slb.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

// Finds the process-table entry that serves an access and, for hashed guests, searches the segment
// table which that entry describes. The partition entry comes first, because its second doubleword
// holds the process table's base and size; the top two address bits then help to choose the PID
// whose offset is added. The sum still has to be translated by the host, which is done with a
// child descriptor so that the access's own addresses stay intact. What is read stays in
// axd->Process, and the segment search takes its table address, size and page size from there.
constexpr uint64_t TOP_BIT = 0x8000000000000000ull;
constexpr uint64_t SIM_CTRL_SLB_Multi_Match_Detection = 0x0002000000000000ull;
constexpr uint64_t LPCR_UPRT = 0x400000ull;
constexpr uint64_t LPCR_LPES_CLASS = 0x0004000000000000ull;
constexpr uint64_t DSISR_BAD_CONFIG = 0x80000;
constexpr uint64_t DSISR_TABLE_XLATE = 0x20000;

bool foreign(uint32_t flags, IOPDesc* iop, AXD* axd, PA ra, uint32_t subtype, uint32_t* status) {
  return Check_Foreign_Xlate_Table_Access(flags, iop, axd, ra, subtype, status) != 0;
}

bool both_hashed(const AXD* a) {
  return a->Host_mode == HOST_MODE_HPT && a->Guest_mode == GUEST_MODE_HPT;
}

// Page shift of a 3-bit PRTPS/STPS L||LP code.
int llp_page_bits(ThreadState* T, AXD* axd, unsigned code) {
  // The code is L followed by the two LP bits. Code 5 gives 16, that is 64 KiB pages; codes 1 and
  // 7 are reported in the trace and taken as 4 KiB.
  switch (code & 7) {
    case 0:
    case 2:
    case 3:
      return 12;
    case 4:
      return 24;
    case 5:
      return 16;
    case 6:
      return 34;
    default:
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "Illegal LLP field:%d - default to page size 12 bits. ", (int)code);
      return 12;
  }
}

// Bits are numbered from the most significant end, with both ends included: mask64(31, 35) is
// 0x1F0000000. A negative first counts as 0, and an empty range gives 0.
uint64_t mask64(int first, int last) {
  if (first > last || first > 63) return 0;
  uint64_t hi = first <= 0 ? ~0ull : (~0ull >> first);
  uint64_t lo = last >= 63 ? ~0ull : (~0ull << (63 - last));
  return hi & lo;
}

// A child descriptor that translates a table address on the guest's behalf.
AXD table_child(AXD* axd, EA ea, MMUFunction func) {
  // The child shares the parent's partition and PID, and its parent link lets AXD_Top find the
  // program's address when an interrupt is raised. Process and RadixType are not copied, so
  // callers set them where the walk needs them.
  AXD c = INITIAL_AXD;
  c.ea = c.actual_ea = ea;
  c.length = 8;
  c.func = func;
  c.ParentAXD = axd;
  c.iop = axd->iop;
  AXD_Inherit_Context(&c, axd);
  return c;
}

// Failure of the host translation of the process table's address.
uint64_t process_table_fault(uint32_t flags, IOPDesc* iop, AXD* axd, AXD* child, PA gra) {
  ThreadState* T = mem_iop_thread(iop);
  // An exception may already be queued by the host walk. Only the walk's own subtypes, 292 for
  // radix and 248 or 252 for hashed, are discarded and replaced by 309; another one is left as it
  // is and ends the translation.
  if (mem_iop_has_exception(iop)) {
    uint32_t first = mem_iop_first_exception_subtype(iop);
    bool own = axd->Host_mode == HOST_MODE_RADIX ? first == 292 : (first == 248 || first == 252);
    if (!own) return 1;
    mem_iop_discard_exceptions(iop);
  }
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Process Table Entry translation error ");
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info_EA, axd, "EA:0x%016lX ", (unsigned long)axd->ea);
  int host = Radix_Fault_Is_Host_Level(iop, child, 309);
  EA address = AXD_Top(axd)->actual_ea;
  // With both levels hashed, the address reported is the table's virtual page instead of the
  // program's address. A VSID of 0x12345 and low bits 0x6789 give 0x123456789, cut to 0x123456000.
  if (host && child->Host_mode == HOST_MODE_HPT && child->Guest_mode == GUEST_MODE_HPT)
    address = ((child->vsid_unshifted << 16) | (child->ea & 0xFFFF)) & ~0xFFFull;
  // A copy carries the guest real address to the interrupt, so the child keeps its own addresses.
  AXD asdr = *child;
  asdr.ea = asdr.actual_ea = gra & 0x0FFFFFFFFFFFFFFFull;
  mem_interrupt_radix_asdr(iop, child, flags, 309, DSISR_TABLE_XLATE, address, &asdr, host, 0);
  return 1;
}

void note_quadrant_state(ThreadState* T, AXD* axd) {
  Xlate_Debug_Quadrant(T, axd);
  Xlate_Debug_HR_GR_State(T, axd);
}

}  // namespace

// Reads one doubleword of a table for a walk. The result goes to out only on success, so after a
// nonzero status the caller's variable keeps its old value.
uint64_t RadixReadEntry(IOPDesc* iop, AXD* axd, uint64_t ra, uint64_t* out, RDX_XLATE_MODE mode,
                        uint64_t verbose, const char* context, uint32_t flags) {
  ThreadState* T = mem_iop_thread(iop);
  AXD r = Table_Read_AXD(iop, axd, ra);
  r.RadixType = mode;
  // The modes, IDs and partition entry go along, so the read's descriptor describes the same
  // context as the walk it belongs to.
  r.Host_mode = axd->Host_mode;
  r.Guest_mode = axd->Guest_mode;
  r.effLPID = axd->effLPID;
  r.effPID = axd->effPID;
  r.Partition = axd->Partition;
  // The flags decide twice: whether the read may have effects, and whether a failure below counts
  // as an exception or as a miss.
  unsigned effects = (flags & (ADRX_NOSIDE | ADRX_NOEXCEPTION)) ? 0 : 1;
  if (verbose) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "MemRead@:0x%016lX", (unsigned long)ra);
  uint64_t value = 0;
  uint32_t st = PA_Read_Memory_Effect(iop, &value, &r, effects);
  // A memory trigger on the table that stopped the run ends the walk as it
  // ends the access of an instruction: nothing is raised, the word runs
  // again when the run goes on.
  if (st == MMU_BREAKPOINT_HIT) return st;
  if (st) {
    // A table the guest placed outside memory fails the translation, not the simulator.
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, " RadixReadEntry: MemRead@:0x%016lX failed: <%s>",
                       (unsigned long)ra, context ? context : "");
    return effects ? MMU_EXCEPTION : MMU_TRANSLATION_MISS;
  }
  *out = value;
  if (verbose) Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "[0x%016lX] ", (unsigned long)value);
  return 0;
}

// The fields are worked out for the trace alone and nothing is stored.
void RDX_EXXLATE_GUEST_ProcessTableEntry(IOPDesc* iop, AXD* axd) {
  uint64_t d = axd->Process.EntryHi;
  // The field is split in the entry: bits 61 and 62 supply the upper part, bits 5 to 7 the lower.
  // Bit 61 set with 0xA0 below gives 8 + 5 = 13.
  unsigned rts = (unsigned)(((d >> 58) & 0x18) + ((d & 0xE0) >> 5));
  unsigned rpds = (unsigned)(d & 31);
  // The base is aligned to the size of the root, 2^RPDS entries of 8 bytes: an RPDS of 13 clears
  // the low 16 bits.
  uint64_t base = d & 0x1FFFFFFFFFFFFF00ull & (~0ull << (rpds + 3));
  Xlate_Debug_Printf(mem_iop_thread(iop), XLAT_DEBUG_Info, axd,
                     "ProcessTableEntry[Base:0x%016lX RPDS:%d RTS:%d] ", (unsigned long)base, rpds,
                     rts);
}

// Returns 0 once the entry is in axd->Process. Any other value ends the translation, whether an
// interrupt was raised, the failure was masked or a memory trigger stopped the run.
uint64_t Process_Table_Entry(uint32_t flags, IOPDesc* iop, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  if (axd->Partition.Primary == ~0ull && axd->Partition.Secondary == ~0ull) {
    uint64_t previous = axd->effLPID;
    uint32_t st = Partition_Table_Entry(flags, iop, axd, &previous);
    if (st) return st;
  }
  // Both halves must be filled for the cached entry to serve.
  if (axd->Process.EntryHi != ~0ull && axd->Process.EntryLo != ~0ull) return 0;
  // The mode must be chosen before this call, since the quadrant rules and the host path below
  // depend on it.
  if (axd->RadixType == RADIX_MODE_NOT_YET_SET)
    mem_panic("%s: Radix_PIDR_Or_0_Offset: unknown translation mode", mem_thread_name(T));

  bool radix_guest = axd->Guest_mode != GUEST_MODE_HPT;
  // A PID offset that is already set is used as it is, without the quadrant rules.
  if (axd->effPID == ~0ull) {
    // An address starting with 0xC lies in quadrant 3 and one starting with 0x4 in quadrant 1. For
    // a radix guest, quadrant 0 uses PIDR and quadrant 3 uses PID 0; the two between depend on the
    // mode. A hashed guest uses PIDR for all four.
    unsigned q = (unsigned)(axd->actual_ea >> 62);
    RDX_XLATE_MODE m = axd->RadixType;
    const char* fault = nullptr;
    bool use_pidr = false;
    if (!radix_guest) {
      use_pidr = true;
    } else if (q == 3) {
      axd->effPID = 0;
    } else if (q == 2) {
      if (m == 18 || m == 25 || m == 26 || m == 27 || m == 28 || m == 29 || m == 32 || m == 36)
        axd->effPID = 0;
      else
        fault = "EA[0:1]=2 only supported when HV=1 ";
    } else if (q == 1) {
      if (m == 27 || m == 28 || m == 29)
        use_pidr = true;
      else
        fault = "\nEA[0:1]=1 only supported when HV=1 ";
    } else {
      use_pidr = true;
    }
    if (fault) {
      Xlate_Debug_Printf(T, Xlate_Debug_Mode_Command(Nivra_GuestRadixOnHostRadix), axd, "%s",
                         fault);
      note_quadrant_state(T, axd);
      axd->effPID = ~0ull;
      // When exceptions are masked, the nonzero status alone tells the caller to stop; otherwise
      // the segment interrupt is raised.
      if (flags & ADRX_NOEXCEPTION) {
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info_EA, axd, "EA:0x%016lX ", (unsigned long)axd->ea);
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Masked Data/Instruction Segment fault: %s\n",
                           "DSI/ISI: quadrant not supported in this mode");
        return 6;
      }
      mem_interrupt(MINT_DSI_SEGMENT, iop, axd, axd->ea, axd->func, 300);
      return 1;
    }
    if (use_pidr) {
      uint64_t pidr = mem_read_reg(T, MREG_PIDR) & 0xFFFFFFFFull;
      // Entries are 16 bytes long, so the PID is kept as a byte offset: PIDR 5 becomes 0x50.
      axd->effPID = pidr * 16;
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PIDR:0x%08X effPID:0x%08X ", (unsigned)pidr,
                         (unsigned)axd->effPID);
    } else {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PIDR:not_used effPID:0 ");
    }
  }

  uint64_t S = axd->Partition.Secondary;
  unsigned prts = (unsigned)(S & 31);
  // A size field of 4 gives a table of 64 KiB, and the base is rounded down to a multiple of that
  // size.
  uint64_t size = 1ull << (prts + 12);
  uint64_t prtb = S & 0x7FFFFFFFFFFFF000ull & ~(size - 1);
  PA entry = prtb + axd->effPID;
  // A PID beyond the table's end only prints a warning, and the translation goes on with the
  // computed address.
  if (axd->effPID >= size)
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "WARNING: Process Table size (0x%016lX) <= (effPID_offset) (0x%08X) ",
                       (unsigned long)size, (unsigned)axd->effPID);

  if (axd->Partition.Primary & TOP_BIT) {
    // Radix host: the table's address is a guest real address.
    if ((!axd->twolevel && !axd->ProcessScopedRoot) || !(S & TOP_BIT)) {
      // The front end refuses a hashed guest on a radix host; any other
      // combination is a configuration the guest set up wrongly.
      mem_interrupt_radix_asdr(iop, axd, flags, 303, DSISR_BAD_CONFIG, AXD_Top(axd)->actual_ea,
                               nullptr, 1, 0);
      return 1;
    }
    PA gra = entry & mem_real_mode_mask(T) & 0x1FFFFFFFFFFFFFFFull;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Guest_PartitionTableEntry[0x%016lX)] [GR:%d ProcessTableBase:0x%016lX "
                       "Table_Size:0x%016lX] ",
                       (unsigned long)S, 1, (unsigned long)prtb, (unsigned long)size);
    AXD child = table_child(axd, gra, MMU_LOAD);
    // All ones marks the address as not yet known, a value that the foreign-memory check passes
    // over.
    child.pa = ~0ull;
    // The table's address is already guest real, so only the host's level remains to be walked.
    child.twolevel = 0;
    child.HostInternal = 1;
    child.RadixType = Nivra_ProcessTableEntryRadix;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "ProcessTableEntry translate gRA:0x%016lX\n",
                       (unsigned long)gra);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Pause, axd, " ");
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &child, "%s(%d) Mode:#0 #4 #2 ",
                       MMUFunction_Label(child.func), 8);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &child, "gRA/hVA:0x%016lX ", (unsigned long)gra);
    uint32_t st = 0;
    HOST_AddressTranslate(flags, iop, &child, &axd->Partition, &st);
    uint32_t fst = 0;
    if (!st && foreign(flags, iop, &child, child.pa, 326, &fst)) return fst;
    // A stop by a memory trigger is passed up before the fault handling, which would otherwise
    // turn it into an interrupt.
    if (st == MMU_BREAKPOINT_HIT) return st;
    // A queued exception counts as a failure even when the status is 0.
    if (st || mem_iop_has_exception(iop)) return process_table_fault(flags, iop, axd, &child, gra);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "ProcessTableEntry hRA:0x%016lX ",
                       (unsigned long)child.pa);
    uint32_t sst = 0;
    if (Check_Reject_Secure_Access(flags, iop, axd, child.pa, 338, &sst)) return 1;
    uint64_t hi = 0;
    uint64_t rst = RadixReadEntry(iop, axd, child.pa, &hi, Nivra_ProcessTableEntryRadix, 0,
                                  "Error reading ProcessTableEntry ", flags);
    if (rst) return rst;
    // A radix guest needs only the first doubleword here, so EntryLo is left untouched.
    axd->Process.EntryHi = hi;
    RDX_EXXLATE_GUEST_ProcessTableEntry(iop, axd);
    note_quadrant_state(T, axd);
    return 0;
  }

  // Hashed host: the process table lies in host virtual memory.
  uint64_t P = axd->Partition.Primary;
  // The mode decides which doubleword of the partition entry supplies the page size, and whether
  // the table's address is taken as it stands or put together from a VSID.
  bool from_primary = axd->RadixType == Nivra_GuestRadixOnHostHpt;
  uint64_t va, vsid, vsid_hi;
  int page_bits;
  SLB seg;
  SLBE_Init(&seg, T);
  if (from_primary) {
    // The address fits in 60 bits here, so the upper part of the VSID is zero and the rest is the
    // address without its low 16 bits.
    va = entry & 0x0FFFFFFFFFFFFFFFull;
    vsid = va >> 16;
    vsid_hi = 0;
    page_bits = llp_page_bits(T, axd, (unsigned)((P & 0xE0) >> 5));
    seg.L = (P & 0x80) ? 1 : 0;
    seg.LP = (uint8_t)((P & 0x60) >> 5);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "(L/LP from PrimaryPartitionHPT_Entry) PS:%d ",
                       page_bits);
  } else {
    // The table's segment is spread over bits 25 to 62 of the doubleword. The top 14 go to
    // vsid_hi, the rest to the top of va, with the PID offset below. Bit 25 alone gives a VSID of
    // 0x1000000 and a va of 0x10000000000, which is that VSID shifted left by 16.
    vsid = (S & 0x7FFFFFFFFE000000ull) >> 1;
    vsid_hi = (S * 2) >> 50;
    va = ((S & 0x0001FFFFFE000000ull) << 15) | axd->effPID;
    page_bits = llp_page_bits(T, axd, (unsigned)((S & 0xE0) >> 5));
    seg.L = (S & 0x80) ? 1 : 0;
    seg.LP = (uint8_t)((S & 0x60) >> 5);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "(L/LP from SecondaryPartitionHPT_Entry) PS:%d ",
                       page_bits);
  }
  // The hashed translation wants a segment, and none is looked up for the table, so one is made up
  // here. Ks, Kp and N stay zero from SLBE_Init, so the segment itself adds no key or no-execute
  // bit.
  seg._V = 1;
  seg.B = 1;
  // BO is still zero from SLBE_Init, so the value with only the valid bit is taken.
  seg._SLBE.value = seg.BO ? 0xC000000 : 0x8000000;
  seg.vsid_unshifted = vsid;
  seg.s_class = (mem_read_reg(T, MREG_LPCR) & LPCR_LPES_CLASS) ? 1 : 0;
  // Packs the fields set above, so it must come after the last of them.
  seg._SLBV.value = SLB_Build_SLBV(&seg);

  AXD child = table_child(axd, va, axd->func);
  child.vsid_14_77 = va;
  child.vsid_0_13 = (uint16_t)vsid_hi;
  child.vsid_unshifted = vsid;
  child.page_offset_bits = (uint8_t)page_bits;
  // The type keeps AXD_Is_Ordinary from taking this lookup for an access of the program.
  child.type = AXD_TYPE_PROCESS_TABLE_ON_HPT;
  child.Process = axd->Process;
  child.RadixType = from_primary ? Nivra_ProcessTableEntryHostHpt_Primary_LLP
                                 : Nivra_ProcessTableEntryHostHpt_Secondary_LLP;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "ProcessTableEntry translate gRA:0x%016lX ",
                     (unsigned long)entry);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Pause, axd, " ");
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &child,
                     "Dummy_SLB_for_ProcessTableBase: B:1 VSID:0x%016lX Ks:0 Kp:0 VA:0x%04X%016lX ",
                     (unsigned long)vsid, (unsigned)vsid_hi, (unsigned long)va);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, &child, "L:%d LP:%d ", seg.L, seg.LP);
  uint32_t st = HPT_AddressTranslate(flags, iop, &child, &seg);
  // A page crossing is no failure here, because only the page part of child.pa is used below.
  if (st && st != MMU_CROSSES_PAGE) return process_table_fault(flags, iop, axd, &child, entry);
  uint64_t m = (1ull << page_bits) - 1;
  // The page comes from the translation and the offset from the untranslated address: with 64 KiB
  // pages, an offset of 0x50 and a page at 0x7A30000 give 0x7A30050.
  PA ra = ((from_primary ? va : axd->effPID) & m) | (child.pa & ~m);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "ProcessTableEntry WIMG:%s hRA:0x%016lX ",
                     WIMG_String((int)child.wimg), (unsigned long)ra);
  Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
  uint32_t sst = 0;
  if (Check_Reject_Secure_Access(flags, iop, axd, ra, 338, &sst)) return 1;
  if (foreign(flags, iop, axd, ra, 326, &sst)) return sst;
  uint64_t hi = 0, lo = 0;
  // The offset is ORed and not added, since bits of it that are already in ra must not count
  // twice.
  uint64_t rst = RadixReadEntry(iop, axd, ra | axd->effPID, &hi, axd->RadixType, 0,
                                "Process_Table_Entry: Error_Reading_DW0:", flags);
  if (!rst)
    rst = RadixReadEntry(iop, axd, (ra | axd->effPID) + 8, &lo, axd->RadixType, 0,
                         "Process_Table_Entry: Error_Reading_DW1:", flags);
  if (rst) return rst;
  // Stored only after both reads have succeeded, so a half-read entry is never taken for a cached
  // one.
  axd->Process.EntryHi = hi;
  axd->Process.EntryLo = lo;
  if (radix_guest) {
    RDX_EXXLATE_GUEST_ProcessTableEntry(iop, axd);
  } else {
    // These fields go to the trace only; the segment search takes them from the entry again.
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "V:%d B:%d ", (int)(lo & 1), (int)(hi >> 62));
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "STABORG: VSID_0_13:0x%016lX VSID_14_77:0x%016lX STABSIZE:%d STPS/LLP:%d ] ",
                       (unsigned long)((hi * 4) >> 50),
                       (unsigned long)((hi << 16) | ((lo >> 48) & 0xF000)), (int)((lo & 0xF0) >> 4),
                       (int)((lo & 0xE) >> 1));
  }
  return 0;
}

// Returns 1 with the entry in ste. A 0 covers a search that does not apply, one without a match
// and one that failed, so a caller that must tell them apart has to look at the queued exceptions.
int Process_Table_Segment_Search(uint32_t flags, uint64_t ste[2], IOPDesc* iop, EA ea, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) return 0;
  if (!both_hashed(axd) && mem_read_reg(T, MREG_LPIDR) == 0) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Segment table not searched: HR||GR is not 0b00 AND LPIDR:0\n");
    return 0;
  }
  if (axd->RadixType == Nivra_GuestRadixOnHostHpt_HVeq1_LPIDneq0) return 0;
  // A hashed guest has its segment table searched only when LPCR has the UPRT bit set.
  if (axd->Guest_mode == GUEST_MODE_HPT && !(mem_read_reg(T, MREG_LPCR) & LPCR_UPRT)) {
    Xlate_Debug_Printf(
        T, XLAT_DEBUG_Info, axd,
        "Process_Table_Entry segment search: Secondary Partition Entry UPRT != 1 \n");
    return 0;
  }
  if (Process_Table_Entry(flags, iop, axd)) return 0;

  bool detect = mem_read_reg(T, MREG_SIM_CTRL) & SIM_CTRL_SLB_Multi_Match_Detection;
  // Saved after the process-table entry was read, so that entry and the chosen PID survive when
  // the descriptor is put back; the search mode set next does not.
  AXD saved = *axd;
  axd->RadixType = Nivra_HostHptSegmentPteSearch;
  uint64_t hi = axd->Process.EntryHi, lo = axd->Process.EntryLo;
  unsigned s = (unsigned)((lo & 0xF0) >> 4);
  // The table's virtual address has 78 bits: 14 come from the upper half of hi, and the low 64
  // from the rest of hi with the top four bits of lo placed at bits 12 to 15.
  uint64_t vsid_low = (hi << 16) | ((lo >> 48) & 0xF000);
  uint64_t vsid_high = (hi * 4) >> 50;
  unsigned llp = (unsigned)((lo & 0xE) >> 1);
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  bool found = false;
  uint64_t first_ste[2] = {0, 0};
  PA first_steg = 0;
  int first_index = 0, first_group = 0;
  uint32_t search_flags = flags;
  int result = 0;
  // Up to four groups are tried. Odd ones look for 1 TiB segments and even ones for 256 MiB;
  // groups 2 and 3 hash the complement of the address.
  for (int g = 0; g < 4; g++) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "HOST translate Segment Table Group:%d (#3) ", g);
    if (!(lo & 1)) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Process Table Entry not valid ");
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info_EA, axd, "EA:0x%016lX ", (unsigned long)ea);
      mem_interrupt_radix_asdr(iop, axd, search_flags, 310, DSISR_TABLE_XLATE,
                               AXD_Top(axd)->actual_ea, nullptr, 0, 0);
      break;
    }
    uint64_t e = (g >= 2) ? ~ea : ea;
    // The mask widens with the table size s. For s = 0 five bits remain: address 0x30000000 gives
    // index 3 in group 0 and, complemented, index 28 in group 2.
    uint64_t index =
        (g & 1) ? ((e & mask64(19 - (int)s, 23)) >> 40) : ((e & mask64(31 - (int)s, 35)) >> 28);
    // A group is 8 entries of 16 bytes, so index 3 starts at 0x180.
    uint64_t offset = index * 128;
    // The base is aligned to the table's size, 2^(s+12) bytes, so the OR works as an addition.
    uint64_t va = ((vsid_low >> (s + 12)) << (s + 12)) | offset;
    int stab_bits = llp_page_bits(T, axd, llp);
    SLB seg;
    SLBE_Init(&seg, T);
    seg._V = 1;
    seg.B = (uint8_t)(hi >> 62);
    seg.L = (llp & 4) ? 1 : 0;
    seg.LP = (uint8_t)(llp & 3);
    seg.s_class = (mem_read_reg(T, MREG_LPCR) & LPCR_LPES_CLASS) ? 1 : 0;
    // Joins the two parts of the address again in the form the segment record uses, without the
    // low 16 bits.
    seg.vsid_unshifted = (va >> 16) | (vsid_high << 48);
    seg._SLBE.value = 0x8000000;
    seg._SLBV.value = SLB_Build_SLBV(&seg);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                       "Dummy_SLB_for_Seg_Table_Group %d: B:%d Ks:0 Kp:0 L:%d LP:%d ", g, seg.B,
                       seg.L, seg.LP);
    AXD child = table_child(axd, ea, axd->func);
    child.vsid_0_13 = (uint16_t)vsid_high;
    child.vsid_14_77 = va;
    child.vsid_unshifted = seg.vsid_unshifted;
    child.type = AXD_TYPE_SEG_BASE;
    child.page_offset_bits = (uint8_t)stab_bits;
    child.Process = axd->Process;
    child.RadixType = Nivra_HostHptSTEGroup;
    uint32_t st =
        HPT_AddressTranslate(search_flags | ADRX_NOSIDE | ADRX_NOEXCEPTION, iop, &child, &seg);
    if (st && st != MMU_CROSSES_PAGE) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "STEG not found ");
      Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
      int host = Radix_Fault_Is_Host_Level(iop, axd, 311);
      // A host-level fault with both levels hashed reports the page of the segment table, other
      // faults the program's address.
      EA address = (host && both_hashed(axd)) ? (va & ~0xFFFull) : AXD_Top(axd)->actual_ea;
      mem_interrupt_radix_asdr(iop, axd, search_flags, 311, DSISR_TABLE_XLATE, address, nullptr,
                               host, 0);
    } else {
      uint64_t m = (1ull << stab_bits) - 1;
      PA steg = (va & m) | (child.pa & ~m);
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Segment Table Group WIMG:%s hRA:0x%016lX ",
                         WIMG_String((int)child.wimg), (unsigned long)steg);
      uint32_t rst = 0;
      // Leaves the loop instead of returning, so that the descriptor is still put back and the
      // trace resumed.
      if (Check_Reject_Secure_Access(search_flags, iop, axd, steg, 338, &rst) ||
          foreign(search_flags, iop, axd, steg, 324, &rst))
        break;
      uint64_t group[16];
      uint32_t read =
          Read_PTE_With_Trigger(iop, steg, group, 16, (search_flags & ADRX_NOSIDE) ? 0 : 1, ea, 0);
      // A group that cannot be read holds no match; the search goes on.
      uint64_t emask = (g & 1) ? 0xFFFFFF0000000000ull : 0xFFFFFFFFF0000000ull;
      for (int i = 0; i < 8 && !read; i++) {
        uint64_t E = group[2 * i], V = group[2 * i + 1];
        if (!E && !V) continue;
        bool ta = msr & 0x4000000000000000ull;
        // An entry matches when it is valid, covers the address, agrees with the MSR bit on TA and
        // has the group's segment size. In group 0, address 0x30001234 matches an E of 0x38000000:
        // they differ only below bit 28, which emask ignores.
        bool match = (E & 0x8000000) && !((ea ^ E) & emask) && ta == ((V & 0x40) != 0) &&
                     (uint64_t)(g & 1) == (V >> 62);
        if (!match) continue;
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "STE-hit:0x%016lX ",
                           (unsigned long)(steg + 16 * i));
        // Without detection the first match wins, so the order of the groups and of the entries in
        // them matters.
        if (!detect) {
          ste[0] = E;
          ste[1] = V;
          *axd = saved;
          return 1;
        }
        if (found) {
          mem_print(
              "FATAL ERROR: Multiple Segment Table matches detected. "
              "EA:=0x%016lX\n1.(STEG:0x%016lX "
              "Index:%d Group:%d STE:0x%016lX-0x%016lX) w/ SIM_CTRL SLB_Multi_Match_Detection:1 \n"
              "2.(STEG:0x%016lX Index:%d Group:%d STE:0x%016lX-0x%016lX) w/ SIM_CTRL "
              "SLB_Multi_Match_Detection:1",
              (unsigned long)ea, (unsigned long)first_steg, first_index, first_group,
              (unsigned long)first_ste[0], (unsigned long)first_ste[1], (unsigned long)steg, i, g,
              (unsigned long)E, (unsigned long)V);
          mem_error("Multiple Segment Table matches detected.");
          *axd = saved;
          // The first match suspended the trace, so this early return has to resume it.
          Xlate_Debug_Resume(T);
          return 0;
        }
        found = true;
        first_ste[0] = E;
        first_ste[1] = V;
        first_steg = steg;
        first_index = i;
        first_group = g;
        // From here on the search only looks for a second match. It must not raise anything or
        // have side effects, since the access already has its segment.
        search_flags = flags | ADRX_NOSIDE | ADRX_NOEXCEPTION;
        Xlate_Debug_Suspend(T);
      }
      if (!found && !read)
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "STEG-miss:0x%016lX ", (unsigned long)steg);
    }
    // A fault raised for this group ends the search; when none is queued, the next group is tried.
    if (mem_iop_has_exception(iop)) break;
  }
  // With detection on, a match was only noted so far. It is handed over here, once the loop has
  // ended without a second one.
  if (detect) {
    Xlate_Debug_Resume(T);
    if (found) {
      ste[0] = first_ste[0];
      ste[1] = first_ste[1];
      result = 1;
    }
  }
  *axd = saved;
  return result;
}

// Passes on what says whose translation this is: partition, PID and modes. Addresses, type,
// RadixType and Process are left alone, since they belong to the single lookup.
void AXD_Inherit_Context(AXD* child, const AXD* parent) {
  child->Partition = parent->Partition;
  child->effLPID = parent->effLPID;
  child->effPID = parent->effPID;
  child->Host_mode = parent->Host_mode;
  child->Guest_mode = parent->Guest_mode;
  child->xlate_for_nmmu = parent->xlate_for_nmmu;
}

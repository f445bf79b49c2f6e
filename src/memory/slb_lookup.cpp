// Segment lookup: the search of a thread's SLB by effective address, the
// segment ID of an address, segments taken from a segment table, and the
// page-size rules of a segment's L and LP bits.
#include <cstdlib>

#include "memory/mem_env.h"
#include "memory/page_tables.h"
#include "memory/slb.h"
#include "memory/xlate_debug.h"
#include "memory/erat.h"
#include "memory/radix_walk.h"
#include "registers/sim_ctrl_bits.h"

namespace {

constexpr uint64_t SIM_CTRL_SLB_Multi_Match_Detection = 0x0002000000000000ull;
constexpr uint64_t LPCR_UPRT = 0x400000ull;
constexpr uint64_t LPCR_ISL = 0x2000000000000000ull;
constexpr uint64_t LPCR_TC = 0x200ull;
constexpr uint64_t LPCR_LPES1 = 0x4ull;
constexpr uint64_t LPCR_VPM1 = 0x4000000000000000ull;
// The encoding of slbfee. (its search sees records with TA set).
constexpr uint32_t SLBFEE_MASK = 0xFC0007FF, SLBFEE_VALUE = 0x7C0007A7;

// The mask keeps the top six and low eleven bits of the instruction and ignores the register
// fields between them, so it matches whatever registers are named.
bool is_slbfee(IOPDesc* iop) { return (mem_iop_instbody(iop) & SLBFEE_MASK) == SLBFEE_VALUE; }

// Compares segment numbers in 256 MB units. For a 1 TB segment (B 1) the low 12 bits of the number
// are ignored. Address 0x10050000000 against a record at 0x10000000000 compares 0x1005 with
// 0x1000, which matches with B 1 but not with B 0.
bool esid_match(const SLB& s, EA ea) {
  uint64_t mask = s.B ? 0xFFFFFF000ull : 0xFFFFFFFFFull;
  return (((s.esid_unshifted >> 28) ^ (ea >> 28)) & mask) == 0;
}

void Print_SLB_Config_Debug(ThreadState* T, uint64_t sc1) {
  if (!mem_thread_xlate_debug(T)) return;
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  unsigned isl = (lpcr & LPCR_ISL) ? 1 : 0, tc = (lpcr & LPCR_TC) ? 1 : 0;
  unsigned mpss = (unsigned)((sc1 >> 50) & 1), mpssx = (unsigned)((sc1 >> 49) & 1),
           lpx = (unsigned)((sc1 >> 51) & 1);
  if (sc1 & SIM_CTRL1_Nivra_SDR1)
    Xlate_Debug_Printf(
        T, XLAT_DEBUG_Info, nullptr,
        "LPCR[ISL]:%d LPCR[TC]:%d SDR1:0x%016lX HID4[RMSC]:%X HID4[EN_RMSC]:%X HID4[DIS_MPSS]:%X "
        "HID4[DIS_MPSSX]:%X HID4[SEL_PTE_LPX]:%X ",
        isl, tc, (unsigned long)mem_read_reg(T, MREG_SDR1), 0u, 0u, mpss, mpssx, lpx);
  else
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr,
                       "LPCR[ISL]:%d LPCR[TC]:%d HID4[RMSC]:%X HID4[EN_RMSC]:%X HID4[DIS_MPSS]:%X "
                       "HID4[DIS_MPSSX]:%X HID4[SEL_PTE_LPX]:%X ",
                       isl, tc, 0u, 0u, mpss, mpssx, lpx);
}

void record_hit(ThreadState* T, const SLB* s, int index, uint64_t sc1) {
  if (!mem_thread_xlate_debug(T)) return;
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "EA->VA hit SLB:%d ", index);
  Debug_Print_SLBE(T, s, index);
  Print_SLB_Config_Debug(T, sc1);
}

}  // namespace

int LPES1_In_Effect(ThreadState* T) {
  if (mem_option(T, MPO_LPES_1_REMOVED)) return 1;
  return (mem_read_reg(T, MREG_LPCR) & LPCR_LPES1) ? 1 : 0;
}

void Debug_Print_SLBE(ThreadState* T, const SLB* s, int index) {
  if (!mem_thread_xlate_debug(T)) return;
  if (index < 0)
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "SLB_dummy");
  else
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "SLB%d", index);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr,
                     "[V:%X esid_unshifted:0x%016lX vsid_unshifted:0x%016lX Ks:%X Kp:%X N:%X L:%X ",
                     s->_V, (unsigned long)s->esid_unshifted, (unsigned long)s->vsid_unshifted,
                     s->Ks, s->Kp, s->N, s->L);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "LP:%X ", s->LP);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "B:%X ", s->B);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "]\n");
}

// Returns a pointer into the thread's own table, or null when nothing matches. The multi argument
// also sets how far the search goes: with null it stops at the first match, otherwise it scans on
// for duplicates. *multi becomes 1 only when a duplicate is found and tolerated.
SLB* PPC_MMU_Search_SLB(IOPDesc* iop, EA ea, uint32_t, int* multi) {
  ThreadState* T = mem_iop_thread(iop);
  if (multi) *multi = 0;
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  int entries = 0;
  SLB* table = mem_thread_slb(T, &entries);
  int searched = entries;
  if ((msr & MEM_MSR_HV) && (mem_read_reg(T, MREG_LPCR) & LPCR_UPRT) &&
      mem_read_reg(T, MREG_LPIDR) == 0 && !(sc1 & SIM_CTRL1_Nivra_SDR1)) {
    // In this state just the first four slots take part, so a matching record in slot 4 or above
    // is not found. The cap also holds for smaller tables.
    if (searched > 4) searched = 4;
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr,
                       "Only SLB0-SLB3 searched: LPCR[UPRT]:1 & LPIDR:0 & ! Nivra_SDR1 ");
  } else {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "All SLBs to be searched ");
  }
  bool slbfee = is_slbfee(iop);
  int first = -1, second = -1;
  for (int i = 0; table && i < searched; i++) {
    const SLB& s = table[i];
    if (!s._V || !esid_match(s, ea)) continue;
    // Ordinary accesses skip records with TA set. For slbfee. the address bit 0x1000000 states
    // which TA value is wanted, and records with the other value are skipped.
    if (slbfee ? (s.TA != ((ea & 0x1000000) ? 1 : 0)) : s.TA) continue;
    if (first < 0) {
      record_hit(T, &s, i, sc1);
      first = i;
      if (!multi) return &table[first];
    } else {
      // Overwritten by each further match, so with three matches the message names the first and
      // the last.
      second = i;
    }
  }
  if (first < 0) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr, "SLB EA search failed ");
    return nullptr;
  }
  if (second >= 0) {
    // With detection on, a duplicate is an error and the search returns null, as for a miss.
    // Setting the environment variable HULVEK_SIM_ERROR_IGNORE, or turning detection off, makes
    // the lowest matching slot win.
    bool detect = (mem_read_reg(T, MREG_SIM_CTRL) & SIM_CTRL_SLB_Multi_Match_Detection) != 0;
    if (!getenv("HULVEK_SIM_ERROR_IGNORE") && detect) {
      mem_error(
          "FATAL ERROR: SLB%d and SLB%d both match ea=0x%016lX, ea_esid=0x%016lX and SIM_CTRL "
          "SLB_Multi_Match_Detection =1",
          first, second, (unsigned long)ea, (unsigned long)(ea & ~0xFFFFFFFull));
      return nullptr;
    }
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, nullptr,
                       "(SLB%d and SLB%d both match. HULVEK_SIM_ERROR_IGNORE=set OR "
                       "SIM_CTRL_SLB_Multi_Match_Detection_BIT=0) ",
                       first, second);
    if (multi) *multi = 1;
  }
  return &table[first];
}

// Looks in the ERATs first and then in the SLB, and returns the VSID without its low 12 bits. No
// segment table is consulted here, so an address mapped only there can return 0.
extern "C" int PPC_MMU_GetSegmentID(IOPDesc* iop, uint64_t ea, uint64_t* segment_id, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  // With instruction relocation off the answer is segment 0, reported as found. MSR[DR] is not
  // consulted, even for a data access.
  if (!(msr & MEM_MSR_IR)) {
    *segment_id = 0;
    return 1;
  }
  if (!mem_option(T, MPO_IGNORE_ERATS_FOR_HULVEK)) {
    uint32_t func = axd ? axd->func : MMU_LOAD;
    for (int fetch = 0; fetch < 2; fetch++) {
      ERAT_Struct* erat = ERAT_Of_Thread(T, fetch);
      // The first pass searches the data ERAT with the access's own type, the second searches the
      // instruction ERAT as a fetch. A thread without one of them just skips that pass.
      ERAT_Entry* x = erat ? ERAT_FindMapping(T, erat, ea, fetch ? MMU_IFETCH : func) : nullptr;
      if (x) {
        *segment_id = x->axd.vsid_unshifted >> 12;
        return 1;
      }
    }
  }
  int multi = 0;
  int* pm =
      (mem_read_reg(T, MREG_SIM_CTRL) & SIM_CTRL_SLB_Multi_Match_Detection) ? &multi : nullptr;
  SLB* s = PPC_MMU_Search_SLB(iop, ea, axd ? axd->func : MMU_LOAD, pm);
  if (!s) {
    *segment_id = 0;
    return 0;
  }
  *segment_id = s->vsid_unshifted >> 12;
  return 1;
}

// Fills slbe from the two doublewords of a segment-table entry and returns 1. When the search
// finds nothing it returns 0 and slbe is untouched. The BO field is not part of the entry, so the
// record's own value is kept and goes into the image.
int PPC_MMU_Find_SLBE_in_Segments(uint32_t flags, SLB* slbe, IOPDesc* iop, EA ea, AXD* axd) {
  uint64_t ste[2] = {0, 0};
  if (!Process_Table_Segment_Search(flags, ste, iop, ea, axd)) return 0;
  uint64_t E = ste[0], V = ste[1];
  slbe->esid_unshifted = E & ~0xFFFFFFFull;
  slbe->_V = (E & 0x8000000) ? 1 : 0;
  slbe->_SLBE.value =
      slbe->esid_unshifted | (slbe->_V ? 0x8000000u : 0u) | (slbe->BO ? 0x4000000u : 0u);
  // The size field is two bits wide, and any nonzero value becomes B 1.
  slbe->B = (V >> 62) ? 1 : 0;
  // Removes the size field at the top and the flag bits in the low 12, which are unpacked one by
  // one below. Low bits of 0x910, for example, mean Ks 1, L 1 and LP 1.
  slbe->vsid_unshifted = V & 0x3FFFFFFFFFFFF000ull;
  slbe->Ks = (V & 0x800) ? 1 : 0;
  slbe->Kp = (V & 0x400) ? 1 : 0;
  slbe->N = (V & 0x200) ? 1 : 0;
  slbe->L = (V & 0x100) ? 1 : 0;
  slbe->s_class = (V & 0x80) ? 1 : 0;
  slbe->TA = (V & 0x40) ? 1 : 0;
  slbe->LP = (uint8_t)((V & 0x30) >> 4);
  // Built from the fields just set, so it has to come after them.
  slbe->_SLBV.value = SLB_Build_SLBV(slbe);
  return 1;
}

// The code is L followed by the two LP bits: 4 gives 16 MB (24), 5 gives 64 KB (16), 6 gives 16 GB
// (34), and the other codes give 4 KB. Higher bits of llp are dropped first.
int Decode_SLB_LLP(IOPDesc* iop, AXD* axd, uint32_t llp) {
  static constexpr int shift[8] = {12, 12, 12, 12, 24, 16, 34, 12};
  llp &= 7;
  if (llp == 1 || llp == 7)
    Xlate_Debug_Printf(mem_iop_thread(iop), XLAT_DEBUG_Info, axd,
                       "Illegal LLP field:%d - default to page size 12 bits. ", (int)llp);
  return shift[llp];
}

// The processor's options are tried in a fixed order and the first that applies decides. An LP
// above 3 draws a warning but does not stop the lookup.
int SLBE_page_size_bits(IOPDesc* iop, uint32_t L, uint32_t LP) {
  ThreadState* T = mem_iop_thread(iop);
  if (LP > 3) mem_warning(1, "large page size index (%d) greater than %d", (int)LP, 3);
  // The argument is the shift used for LP 3 when 1 MB pages are not supported, and for an LP out
  // of range. L 0 means 4 KB whatever LP holds.
  auto table = [&](int other) {
    if (!L) return 12;
    switch (LP) {
      case 0:
        return 24;
      case 1:
        return 16;
      case 2:
        return 34;
      case 3:
        return mem_hash_option(T, MHPO_SLB_1M) ? 20 : other;
      default:
        return other;
    }
  };
  if (mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_HID_LB)) return L ? 24 : 12;
  if (mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_DURVAIN_FIXED)) return table(24);
  bool sdr1 = (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) != 0;
  // Applies only when a partition table is in use. With SDR1 the same processor falls through to
  // the common table, where an undefined LP gives 4 KB.
  if (!sdr1 && mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_NIVRA_FIXED))
    return Decode_SLB_LLP(iop, nullptr, ((L & 1) << 2) | (LP & 3));
  if (!mem_hash_option(T, MHPO_DEFINE_PAGE_SIZE_MIREO_FIXED) && !sdr1) {
    mem_warning(1, "default SLBE Large Page value of 16 MB");
    return 24;
  }
  return table(12);
}

// The exemptions come first: the translation modes that ignore ISL, then hypervisor state. Only
// after these does LPCR[ISL] itself count. A null axd skips the mode test, and so does SDR1
// operation.
int Suppress_SLB_Large_Page_Support(IOPDesc* iop, uint32_t func, AXD* axd) {
  ThreadState* T = mem_iop_thread(iop);
  bool sdr1 = (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1) != 0;
  if (!sdr1 && axd) {
    uint32_t mode = axd->RadixType;
    // Both range tests rely on the order of the enum, so a mode inserted between their end points
    // would be exempted as well.
    if (mode >= Nivra_GuestRadixOnHostHpt && mode <= Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0)
      return 0;
    if (mode >= Nivra_HostHptSTEGroup && mode <= Nivra_ProcessTableEntryHostHpt_Secondary_LLP) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPCR[ISL]:1 is ignored in Mode:%s\n",
                         get_RDX_XLATE_MODE_string(mode));
      return 0;
    }
  }
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  // Just the privileged hypervisor is exempt; with HV and PR both set the access is still subject
  // to ISL.
  if ((msr & MEM_MSR_HV) && !(msr & MEM_MSR_PR)) {
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, " (LPCR[ISL] ignored - MSR[HV|PR]:0b10) ");
    return 0;
  }
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  if (!(lpcr & LPCR_ISL)) return 0;
  bool fetch = func == MMU_IFETCH;
  bool reloc = msr & (fetch ? MEM_MSR_IR : MEM_MSR_DR);
  if (!reloc) {
    if (LPES1_In_Effect(T)) {
      bool vrm = mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE);
      // In real mode with LPES[1] in effect, VPM[1] or the virtual real mode option keeps the
      // segment's large pages. The remaining real-mode cases are suppressed.
      if ((lpcr & LPCR_VPM1) || vrm) return 0;
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "Suppress_SLB_Large_Page: MSR[HV|PR]:!=0b10 LPCR[ISL]:1 LPCR[VPM]:%d ",
                         (int)(lpcr >> 62));
    } else {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "Suppress_SLB_Large_Page: MSR[HV|PR]:!=0b10 LPCR[ISL]:1 LPES[1]:0 ");
    }
    return 1;
  }
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "Suppress_SLB_Large_Page: MSR[HV|PR]:!=0b10 LPCR[ISL]:1 MSR[%s]:%s ",
                     fetch ? "IR" : "DR", reloc ? "1" : "0");
  return 1;
}

void Overide_Invalid_SLB_L_LP_Values(IOPDesc* iop, AXD* axd, uint32_t* L, uint32_t* LP) {
  // The pairs left alone are L 0 with LP 0, and L 1 with LP 0, 1 or 2. L 0 with LP 2, for example,
  // becomes 0 and 0, which selects 4 KB pages. The text is recorded first, while the old values
  // are still there.
  if ((*L == 0 && *LP != 0) || (*L == 1 && *LP == 3)) {
    Xlate_Debug_Printf(mem_iop_thread(iop), XLAT_DEBUG_Info, axd,
                       "SLB L:%d LP:%d not valid for Nivra. Override with L:0 LP:0 ", (int)*L,
                       (int)*LP);
    *L = 0;
    *LP = 0;
  }
}

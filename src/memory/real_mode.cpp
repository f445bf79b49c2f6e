// Translation modes: which tables translate an access (none, the virtual real
// mode area, SLB and hashed page table, host or guest radix trees), the
// real-mode address rules and the real-mode translation.
#include <cstring>

#include "memory/mem_env.h"
#include "memory/page_tables.h"
#include "memory/process_pages.h"
#include "memory/translate.h"
#include "memory/xlate_debug.h"
#include "registers/sim_ctrl_bits.h"

namespace {

constexpr uint64_t LPCR_VPM0 = 0x8000000000000000ull;
constexpr uint64_t LPCR_VPM1 = 0x4000000000000000ull;
constexpr uint64_t LPCR_UPRT = 0x400000ull;
constexpr uint64_t LPCR_HR = 0x100000ull;
constexpr uint64_t LPCR_LPES1 = 0x4ull;
// The same mask tests four different fields here: HR in the entry's Primary doubleword, GR in
// Secondary, E in SMFCTRL, and the address bit that bypasses HRMOR or URMOR in PA_canonical.
constexpr uint64_t TOP_BIT = 0x8000000000000000ull;

// Indexed directly by RDX_XLATE_MODE, so the order must follow the enum. A mode added to the enum
// without a name here would leave a null pointer at the end of the table, which
// get_RDX_XLATE_MODE_string would return.
const char* const mode_names[RDX_XLATE_MODE_LAST] = {
    "Radix_mode_not_determined",
    "NOT_Radix",
    "OffsetReal",
    "UPRTeq0_TI",
    "UPRTeq0_TA_PLS",
    "UPRTeq0_TA_SLS",
    "UPRTeq1_TI",
    "UPRTeq1_TA_PLS",
    "UPRTeq1_TA_SLS",
    "UltravisorRealModeURMOR",
    "UltravisorRealModeNoURMOR",
    "HypervisorRealModeHRMOR",
    "HypervisorRealModeNoHRMOR",
    "VirtualRealMode",
    "Nivra_GuestHptOnHostHpt",
    "Nivra_GuestRadixOnHostHpt",
    "Nivra_GuestRealOnHostHpt",
    "Nivra_GuestRadixOnHostHpt_HVeq1_LPIDneq0",
    "Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0",
    "Nivra_HostHptSTEGroup",
    "Nivra_HostHptShortVA",
    "Nivra_ProcessTableEntryHostHpt_Primary_LLP",
    "Nivra_ProcessTableEntryHostHpt_Secondary_LLP",
    "Nivra_GuestRadixOnHostRadix",
    "Nivra_GuestRealOnHostRadix",
    "Nivra_HostRadixSingleLevel",
    "Nivra_HostRadixProcessScoped",
    "Nivra_HypervisorRadixSingleLevel",
    "Nivra_HypervisorRadixSingleLevel_LPIDReq0",
    "Nivra_HypervisorRadixProcessScoped",
    "Nivra_HostRadixSingleLevel_PR_0",
    "Nivra_HostRadixSingleLevel_MSR_PR",
    "Nivra_ProcessTableEntryRadix",
    "Nivra_HostHptSegmentPteSearch",
    "POSSIBLE_GUEST_Radix",
    "POSSIBLE_HOST_Radix",
    "POSSIBLE_HYPERVISOR_Radix",
};

// Real-mode limits by LPCR[RMLS]; shown in the debug text of mode 12 only.
const uint64_t HV_rmlr[16] = {
    0x4000000000, 0x400000000, 0x40000000, 0x4000000, 0x10000000, 0x1000000, 0x800000, 0x8000000,
    0x2000000,    0x400000,    0x200000,   0x100000,  0x100000,   0x100000,  0x100000, 0x100000,
};

const char* bit(uint64_t v) { return v ? "1" : "0"; }

bool recording(ThreadState* T) { return mem_thread_xlate_debug(T) != nullptr; }

uint32_t mode_cmd(int mode) { return Xlate_Debug_Mode_Command(mode); }

// Shows 1 only when the top bit is set and the low two-bit field is not 0: 0x8000000000000001
// gives 1, while 0x8000000000000000 gives 0.
const char* smfctrl_e(uint64_t smf) { return ((smf & TOP_BIT) && (smf & 3)) ? "1" : "0"; }

const char* secure_ra_bit(uint64_t smf) {
  static const char* const names[4] = {"Disabled", "19", "15", "17"};
  return names[smf & 3];
}

}  // namespace

void Xlate_Debug_SDR1_State(ThreadState* T, AXD* axd) {
  if (!recording(T)) return;
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  uint64_t smf = mem_read_reg(T, MREG_SMFCTRL);
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  Xlate_Debug_Printf(T, XLAT_DEBUG_HR_GR_State, axd,
                     "SIM_CTRL1[Nivra_SDR1]:%s SIM_CTRL1[smf_en]:%s SMFCTRL[E]:%s Secure_RA_bit:%s "
                     "VPM[1]:%s UPRT:%s ",
                     bit(sc1 & SIM_CTRL1_Nivra_SDR1), bit(sc1 & SIM_CTRL1_SMF_EN), smfctrl_e(smf),
                     secure_ra_bit(smf), bit(lpcr & LPCR_VPM1), bit(lpcr & LPCR_UPRT));
}

void Xlate_Debug_HR_GR_State(ThreadState* T, AXD* axd) {
  if (!recording(T)) return;
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  uint64_t smf = mem_read_reg(T, MREG_SMFCTRL);
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  Xlate_Debug_Printf(T, XLAT_DEBUG_HR_GR_State, axd,
                     "HR|GR=0b%s%s LPCR[HR:%s UPRT:%s] VPM[1]:%s SIM_CTRL1[smf_en]:%s "
                     "SMFCTRL[E]:%s Secure_RA_bit:%s ",
                     bit(axd->Partition.Primary & TOP_BIT), bit(axd->Partition.Secondary & TOP_BIT),
                     bit(lpcr & LPCR_HR), bit(lpcr & LPCR_UPRT), bit(lpcr & LPCR_VPM1),
                     bit(sc1 & SIM_CTRL1_SMF_EN), smfctrl_e(smf), secure_ra_bit(smf));
}

void Xlate_Debug_Quadrant(ThreadState* T, AXD* axd) {
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info_Quad, axd, "Quadrant:%d ", (int)(axd->actual_ea >> 62));
}

namespace {

// Shows the relocation bit that governs this access, IR for a fetch and DR otherwise. MSR[S] is
// added only while SIM_CTRL1 enables SMF.
void record_msr_state(ThreadState* T, AXD* axd, uint64_t msr) {
  if (!recording(T)) return;
  bool fetch = axd->func == MMU_IFETCH;
  uint64_t reloc = msr & (fetch ? MEM_MSR_IR : MEM_MSR_DR);
  if (mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_SMF_EN)
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "MSR[%s]:%s MSR[S|HV|PR]:0b%s%s%s #1",
                       fetch ? "IR" : "DR", bit(reloc), bit(msr & MEM_MSR_S), bit(msr & MEM_MSR_HV),
                       bit(msr & MEM_MSR_PR));
  else
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "MSR[%s]:%s MSR[HV|PR]:0b%s%s #1",
                       fetch ? "IR" : "DR", bit(reloc), bit(msr & MEM_MSR_HV),
                       bit(msr & MEM_MSR_PR));
}

// Either flag is enough to silence the recording, but ADRX_TRACE_ALWAYS overrides both.
bool quiet(uint32_t flags) {
  return (flags & (ADRX_NOSIDE | ADRX_NOEXCEPTION)) && !(flags & ADRX_TRACE_ALWAYS);
}

// Re-reads the partition entry when effLPID changed; the status of the read.
uint32_t reread(uint32_t flags, IOPDesc* iop, AXD* axd, uint64_t new_efflpid) {
  // Saved before the overwrite because Partition_Table_Entry takes the new value from the
  // descriptor and the old one through the pointer.
  uint64_t previous = axd->effLPID;
  axd->effLPID = new_efflpid;
  return Partition_Table_Entry(flags, iop, axd, &previous);
}

}  // namespace

const char* get_RDX_XLATE_MODE_string(int mode) {
  if (mode < 0 || mode >= (int)RDX_XLATE_MODE_LAST) return "Invalid_Radix_mode";
  return mode_names[mode];
}

// The result is provisional: Radix_Translate_Mode switches on it and then replaces it with a final
// mode. Without MSR[HV] the answer is the guest value whatever MSR[PR] holds.
RDX_XLATE_MODE Possible_Radix_Mode(IOPDesc* iop) {
  uint64_t msr = mem_read_reg(mem_iop_thread(iop), MREG_MSR);
  if (!(msr & MEM_MSR_HV)) return POSSIBLE_GUEST_Radix;
  return (msr & MEM_MSR_PR) ? POSSIBLE_HOST_Radix : POSSIBLE_HYPERVISOR_Radix;
}

// Decides the mode from the MSR, the partition-table entry, the top two address bits and LPIDR,
// and leaves the walk's parameters (effLPID, twolevel, ProcessScopedRoot, Host_mode, Guest_mode)
// in the descriptor. On failure *status is nonzero and the return value is RADIX_MODE_NOT_YET_SET,
// so a caller must look at *status before using the descriptor.
RDX_XLATE_MODE Radix_Translate_Mode(uint32_t flags, IOPDesc* iop, AXD* axd, uint32_t* status) {
  ThreadState* T = mem_iop_thread(iop);
  axd->mode_fields_set = 1;
  *status = 0;
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  uint64_t sc1 = mem_read_reg(T, MREG_SIM_CTRL1);
  bool reloc = msr & (axd->func == MMU_IFETCH ? MEM_MSR_IR : MEM_MSR_DR);

  if (sc1 & SIM_CTRL1_Nivra_SDR1) {
    // Hashed page tables only: decided anew on every call.
    axd->Host_mode = HOST_MODE_HPT;
    axd->Guest_mode = GUEST_MODE_HPT;
    Xlate_Debug_SDR1_State(T, axd);
    // With relocation off, MSR[HV] separates hypervisor real mode from virtual real mode.
    // PA_canonical may replace the choice later, once it has looked at the address.
    if (reloc)
      axd->RadixType = UPRTeq0_TI;
    else
      axd->RadixType = (msr & MEM_MSR_HV) ? HypervisorRealModeHRMOR : VirtualRealMode;
    if (!quiet(flags)) {
      record_msr_state(T, axd, msr);
      if (axd->ea != axd->actual_ea)
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "MSR[SF]:%s ", bit(msr & MEM_MSR_SF));
    }
    return axd->RadixType;
  }

  // A decided mode stays with the descriptor. NOT_Radix (the partition
  // entry could not be read) is decided again, like an undecided mode.
  RDX_XLATE_MODE cached = axd->RadixType;
  // The upper bound keeps out the POSSIBLE_ values, which are placeholders used while deciding.
  // Since a decided mode is returned before MSR[HV] and the relocation bit are tested again, a
  // descriptor must not be reused after those change unless its RadixType is cleared.
  if (cached > NOT_Radix && cached < POSSIBLE_GUEST_Radix) return cached;
  // Hypervisor real mode uses no translation table, so it is settled before the partition entry is
  // read and cannot fail on that read. PA_canonical later changes it to the ultravisor or no-HRMOR
  // variant where that applies.
  if ((msr & MEM_MSR_HV) && !reloc) {
    axd->RadixType = HypervisorRealModeHRMOR;
    return axd->RadixType;
  }

  axd->HostInternal = 0;
  bool q = quiet(flags);
  // Recording stays off during the table reads of a quiet call. Each way out from here must resume
  // it exactly once, which is what q keeps track of.
  if (q) Xlate_Debug_Suspend(T);
  // Common failure exit. It stores the given mode so that the next call decides again, and it
  // undoes the suspension. *status is the caller's job and must be set before.
  auto fail = [&](RDX_XLATE_MODE mode) {
    axd->RadixType = mode;
    Xlate_Debug_Pad(T);
    if (q) Xlate_Debug_Resume(T);
    return RADIX_MODE_NOT_YET_SET;
  };

  uint32_t st = Partition_Table_Entry(flags, iop, axd, nullptr);
  if (st) {
    *status = st;
    return fail(NOT_Radix);
  }
  // hr and gr come from this first read. The re-reads below, made with a new effLPID, do not
  // refresh P, S, hr or gr.
  uint64_t P = axd->Partition.Primary, S = axd->Partition.Secondary;
  bool hr = P & TOP_BIT, gr = S & TOP_BIT;
  axd->Host_mode = hr ? HOST_MODE_RADIX : HOST_MODE_HPT;
  axd->RadixType = Possible_Radix_Mode(iop);
  // The quadrant is the top two bits of the address: 0xC000000000000000 is quadrant 3, and
  // 0x4000000000000000 is quadrant 1.
  unsigned quad = (unsigned)(axd->actual_ea >> 62);
  uint64_t lpidr = mem_read_reg(T, MREG_LPIDR);

  if (reloc && hr) {
    // Under a radix host, quadrants 0 and 3 are open to every privilege state, and the provisional
    // mode picks the tables. Quadrants 1 and 2 are left to the hypervisor, which reaches the
    // partition named by LPIDR through them.
    if (quad == 0 || quad == 3) {
      switch (axd->RadixType) {
        case POSSIBLE_GUEST_Radix:
          // effLPID is the partition ID times 16, the byte offset of a two-doubleword
          // partition-table entry: LPID 5 gives 0x50. A failed re-read does not leave the switch
          // early; st is tested once after all the branches.
          st = reread(flags, iop, axd, lpidr * 16);
          Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPIDR:0x%08X effLPID:0x%08X ",
                             (unsigned)lpidr, (unsigned)axd->effLPID);
          axd->twolevel = 1;
          axd->ProcessScopedRoot = 0;
          axd->RadixType = Nivra_GuestRadixOnHostRadix;
          break;
        case POSSIBLE_HOST_Radix:
          Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPIDR:not_used effLPID:0 ");
          // Host accesses in these quadrants belong to partition 0 whatever LPIDR holds. One level
          // of translation is enough, since the process-scoped tree already yields the real
          // address.
          st = reread(flags, iop, axd, 0);
          axd->twolevel = 0;
          axd->ProcessScopedRoot = 1;
          axd->RadixType = Nivra_HostRadixSingleLevel;
          break;
        case POSSIBLE_HYPERVISOR_Radix:
          Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPIDR:not_used effLPID:0 ");
          // A changed HR of LPID 0's entry is raised (subtype 332) by the re-read.
          st = reread(flags, iop, axd, 0);
          axd->twolevel = 0;
          axd->ProcessScopedRoot = 1;
          axd->RadixType = Nivra_HypervisorRadixSingleLevel;
          break;
        default:
          // Possible_Radix_Mode returns just the three values handled above, so this is reached
          // only if a new one is added there without a case here.
          mem_panic("%s: Radix_Xlate_Mode_and_effLPID: RadixType:%d switch error",
                    mem_thread_name(T), (int)axd->RadixType);
      }
    } else if (axd->RadixType == POSSIBLE_HYPERVISOR_Radix) {
      // Here the hypervisor works on the partition in LPIDR, so the address takes two levels.
      // Partition 0 follows the same steps but gets a mode of its own.
      st = reread(flags, iop, axd, lpidr * 16);
      axd->twolevel = 1;
      axd->ProcessScopedRoot = 1;
      if (lpidr == 0) {
        axd->RadixType = Nivra_HypervisorRadixSingleLevel_LPIDReq0;
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPIDR:0 effLPID:0 ");
      } else {
        axd->RadixType = Nivra_HypervisorRadixProcessScoped;
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPIDR:0x%08X effLPID:0x%08X ", (unsigned)lpidr,
                           (unsigned)axd->effLPID);
      }
    } else {
      // Quadrants 1 and 2 without hypervisor state have no translation. The access ends in a
      // segment interrupt, or in MMU_TRANSLATION_MISS when the caller masks exceptions.
      Xlate_Debug_Printf(T, mode_cmd(Nivra_GuestRadixOnHostRadix), axd,
                         "\nEA[0:1]=1 or =2 only supported when HV=1 ");
      Xlate_Debug_Quadrant(T, axd);
      Xlate_Debug_HR_GR_State(T, axd);
      if (flags & ADRX_NOEXCEPTION) {
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info_EA, axd, "EA:0x%016lX ", (unsigned long)axd->ea);
        Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Masked Data/Instruction Segment fault\n");
        st = MMU_TRANSLATION_MISS;
      } else {
        mem_interrupt(MINT_DSI_SEGMENT, iop, axd, axd->ea, axd->func, 300);
        st = MMU_EXCEPTION;
      }
      // All ones cannot be mistaken for a real effLPID, because the scaled values are multiples of
      // 16.
      axd->effLPID = ~0ull;
      axd->twolevel = 0;
    }
  } else if (reloc) {
    // Relocation is on and the host uses a hashed page table. GR then decides whether the guest
    // side is hashed or radix, and for a radix guest MSR[HV] and the partition ID choose among
    // three modes.
    st = reread(flags, iop, axd, lpidr * 16);
    if (!gr) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPIDR:0x%08X effLPID:0x%08X ", (unsigned)lpidr,
                         (unsigned)axd->effLPID);
      axd->twolevel = 0;
      axd->RadixType = Nivra_GuestHptOnHostHpt;
    } else if (!(msr & MEM_MSR_HV)) {
      axd->twolevel = 1;
      axd->RadixType = Nivra_GuestRadixOnHostHpt;
    } else if (axd->effLPID == 0) {
      uint64_t pidr = mem_read_reg(T, MREG_PIDR);
      // effPID is scaled like effLPID, giving the byte offset of a 16-byte process-table entry:
      // PIDR 3 gives 0x30.
      axd->effPID = pidr * 16;
      axd->twolevel = 0;
      axd->ProcessScopedRoot = 0;
      axd->RadixType = Nivra_GuestRadixOnHostHpt_HVeq1_LPIDeq0;
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "LPIDR:0x%08X effLPID:0x%08X PIDR:0x%08X effPID:0x%08X ", (unsigned)lpidr,
                         (unsigned)axd->effLPID, (unsigned)pidr, (unsigned)axd->effPID);
    } else {
      axd->twolevel = 0;
      axd->ProcessScopedRoot = 0;
      axd->RadixType = Nivra_GuestRadixOnHostHpt_HVeq1_LPIDneq0;
    }
  } else {
    // Guest real mode (MSR[HV] is 0 here).
    if (q) Xlate_Debug_Resume(T);
    // Cleared because recording has just been resumed. Otherwise fail or the end of the function
    // would resume it a second time.
    q = false;
    // The scaled ID is cut to 32 bits: an LPIDR of 0x10000001 would give 0x10. This branch makes
    // no re-read and works with the entry read at the top.
    axd->effLPID = (lpidr * 16) & 0xFFFFFFFFull;
    axd->twolevel = 0;
    axd->HostInternal = 1;
    axd->ProcessScopedRoot = 0;
    axd->Guest_mode = gr ? GUEST_MODE_RADIX : GUEST_MODE_HPT;
    if (!hr) {
      axd->RadixType = gr ? Nivra_GuestRealOnHostHpt : VirtualRealMode;
    } else if (gr && lpidr == 0) {
      Xlate_Debug_Printf(T, mode_cmd(Nivra_GuestRealOnHostRadix), axd, " ");
      Xlate_Debug_Quadrant(T, axd);
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info_EA, axd, "EA:0x%016lX ", (unsigned long)axd->ea);
      // The interrupt reports the parent's address when this is a child descriptor, because the
      // child's own address belongs to an inner step of the translation.
      AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
      mem_interrupt_radix(iop, axd, flags, 333, 0x80000, top->actual_ea, 1);
      st = MMU_EXCEPTION;
    } else {
      axd->RadixType = Nivra_GuestRealOnHostRadix;
    }
  }

  // Failures of all the branches meet here. The mode a branch has stored is taken back, so a later
  // call does not return it as decided; twolevel, effLPID and the other fields keep what the
  // branch wrote.
  if (st) {
    *status = st;
    return fail(RADIX_MODE_NOT_YET_SET);
  }
  // From here to the return, apart from setting Guest_mode, the work is debug text. The test keeps
  // the register reads and field decoding off the normal path.
  if (!quiet(flags) && recording(T)) {
    uint64_t base, size;
    Partition_Table_Base(T, &base, &size);
    record_msr_state(T, axd, msr);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "PTCR:0x%016lX[base:0x%016lX size:0x%016lX] ",
                       (unsigned long)mem_read_reg(T, MREG_PTCR), (unsigned long)base,
                       (unsigned long)size);
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "MSR[SF]:%s ", bit(msr & MEM_MSR_SF));
  }
  axd->Guest_mode = gr ? GUEST_MODE_RADIX : GUEST_MODE_HPT;
  if (!quiet(flags) && recording(T)) {
    if (hr) {
      // The tree size is stored in two pieces, two high bits and three low ones. With bit 62 set
      // and a low byte of 0xA0 the sum is 16 + 5 = 21.
      unsigned rts = (unsigned)(((P >> 58) & 0x18) + ((P & 0xE0) >> 5));
      unsigned rpds = (unsigned)(P & 31);
      // The root directory has 2^RPDS entries of 8 bytes and is aligned to its size, so RPDS + 3
      // low bits are dropped: RPDS 13 means 64 KB and clears 16 bits.
      uint64_t b = P & 0x1FFFFFFFFFFFFF00ull & (~0ull << (rpds + 3));
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "RADIX_HOST:0x%016lX[HR:%d RPDS:%d RTS:%d Base:0x%016lX] ",
                         (unsigned long)P, 1, rpds, rts, (unsigned long)b);
    } else {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "HPT_HOST:0x%016lX[HR:%d HTABORG:0x%016lX PS/LLP:%d HTABSIZE:%d] ",
                         (unsigned long)P, 0,
                         (unsigned long)(P & 0x0FFFFFFFFFFC0000ull & mem_real_mode_mask(T)),
                         (int)((P & 0xE0) >> 5), (int)(P & 31));
    }
    if (gr) {
      // The process table takes 2^(PRTS + 12) bytes, and the base shown below is cleared to that
      // alignment: PRTS 4 means a 64 KB table.
      unsigned prts = (unsigned)(S & 31);
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "RADIX_GUEST:0x%016lX[GR:%d PRTS:%d ",
                         (unsigned long)S, 1, prts);
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Base:0x%016lX] ",
                         (unsigned long)(S & 0x7FFFFFFFFFFFF000ull & (~0ull << (prts + 12))));
    } else {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "HPT_GUEST:0x%016lX[GR:%d PTB:0x%016lX PRTPS/LLP:%d PRTS:%d]\n",
                         (unsigned long)S, 0, (unsigned long)((S * 2) >> 26),
                         (int)((S & 0xE0) >> 5), (int)(S & 31));
    }
    Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "LPCR[UPRT]:%d ",
                       (mem_read_reg(T, MREG_LPCR) & LPCR_UPRT) ? 1 : 0);
    Xlate_Debug_HR_GR_State(T, axd);
    if (!(sc1 & SIM_CTRL1_Nivra_DESIGN_LIMITS))
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                         "Nivra design limits removed: Architecture limits apply. ");
  }
  // Still true only for a quiet call that did not pass through the guest real mode branch, which
  // has resumed recording itself.
  if (q) Xlate_Debug_Resume(T);
  return axd->RadixType;
}

// Turns a real-mode address into a real address in place. It returns 1 with *status 0 on success,
// and 1 with *status 1 when LPES[1] refuses the access, leaving *address alone. It returns 0 for
// virtual real mode, where neither *address nor *status is written and the caller must go on with
// a hashed translation. The descriptor's mode is updated when axd is not null.
uint32_t PA_canonical(IOPDesc* iop, AXD* axd, uint64_t* address, uint32_t* status) {
  ThreadState* T = mem_iop_thread(iop);
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  uint64_t ea = *address;
  // Ultravisor state needs HV and S set and PR clear. With HV and PR both set the access takes the
  // hypervisor branch below.
  bool ultra = (msr & MEM_MSR_HV) && (msr & MEM_MSR_S) && !(msr & MEM_MSR_PR);
  uint64_t ra;
  if (!ultra && !(msr & MEM_MSR_HV)) {
    // Guest real mode.
    ra = ea & mem_real_mode_mask(T);
    uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
    // This comes before the virtual real mode test, so a clear LPES[1] refuses the access even
    // when LPCR asks for virtual real mode. A processor without the bit behaves as if it were set.
    if (!mem_option(T, MPO_LPES_1_REMOVED) && !(lpcr & LPCR_LPES1)) {
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "hRA:0x%016lX w/ MSR[HV]:0 LPES[1]:0 ",
                         (unsigned long)ra);
      *status = 1;
      return 1;
    }
    if (mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE) || (lpcr & LPCR_VPM0)) {
      if (axd) axd->RadixType = VirtualRealMode;
      Xlate_Debug_Printf(
          T, mode_cmd(VirtualRealMode), axd,
          "\nMSR[HV]:%s MSR[IR]:%s MSR[DR]:%s LPES[1]:1 LPCR[VPM]:1x LPCR[VRMASD]-L:%d-LP:%d ",
          bit(msr & MEM_MSR_HV), bit(msr & MEM_MSR_IR), bit(msr & MEM_MSR_DR),
          (int)(((lpcr >> 47) & 0x1F) >> 4), (int)((lpcr >> 47) & 3));
      return 0;
    }
    // Offset real mode is recorded under its own name; the descriptor keeps
    // the decided mode (13), which routes its next translation here again.
    Xlate_Debug_Printf(T, (uint32_t)OffsetReal + 12, axd, " ");
  } else if (!ultra) {
    // With the top address bit clear, the offset register is ORed in, not added: address 0x1000
    // with HRMOR 0x8000000 gives 0x8001000, and bits set in both do not carry. The offset
    // therefore has to be aligned beyond the addresses used with it.
    if (!(ea & TOP_BIT)) {
      uint64_t hrmor = mem_read_reg(T, MREG_HRMOR);
      ra = ea | hrmor;
      if (axd) axd->RadixType = HypervisorRealModeHRMOR;
      Xlate_Debug_Printf(T, mode_cmd(HypervisorRealModeHRMOR), axd, "HRMOR:0x%016lX ",
                         (unsigned long)hrmor);
      Xlate_Debug_SDR1_State(T, axd);
    } else {
      if (axd) axd->RadixType = HypervisorRealModeNoHRMOR;
      uint64_t rmls = (mem_read_reg(T, MREG_LPCR) >> 26) & 15;
      Xlate_Debug_Printf(T, mode_cmd(HypervisorRealModeNoHRMOR), axd, "RMLR:0x%016lX ",
                         (unsigned long)HV_rmlr[rmls]);
      // A set top bit bypasses HRMOR, and the upper four bits are dropped: 0x8000000000001000
      // becomes 0x1000.
      ra = ea & 0x0FFFFFFFFFFFFFFFull;
    }
  } else {
    // Same rule as for the hypervisor, with URMOR in place of HRMOR.
    if (!(ea & TOP_BIT)) {
      uint64_t urmor = mem_read_reg(T, MREG_URMOR);
      ra = ea | urmor;
      if (axd) axd->RadixType = UltravisorRealModeURMOR;
      Xlate_Debug_Printf(T, mode_cmd(UltravisorRealModeURMOR), axd, "URMOR:0x%016lX ",
                         (unsigned long)urmor);
      Xlate_Debug_SDR1_State(T, axd);
    } else {
      if (axd) axd->RadixType = UltravisorRealModeNoURMOR;
      Xlate_Debug_Printf(T, mode_cmd(UltravisorRealModeNoURMOR), axd, " ");
      ra = ea & 0x0FFFFFFFFFFFFFFFull;
    }
  }
  *address = ra;
  *status = 0;
  return 1;
}

int RealMode_AddressTranslate(uint32_t flags, ThreadState* T, IOPDesc* iop, AXD* axd, SLB* slbe,
                              uint32_t* status) {
  axd->xsrc = XSRC_REAL;
  axd->page_offset_bits = 12;
  // PA_canonical rewrites this field in place, so it has to hold the untranslated address first.
  axd->pa = axd->actual_ea;
  uint32_t r = PA_canonical(iop, axd, &axd->pa, status);

  // Made before r is examined, so it also covers accesses that LPES[1] refuses or that go on to
  // virtual real mode. The final masked address gets a second check further down.
  if (Check_Reject_Secure_Access(flags, iop, axd, axd->pa, 338, status)) {
    *status = MMU_EXCEPTION;
    return 1;
  }
  uint64_t msr = mem_read_reg(T, MREG_MSR);
  // A return of 1 alone does not mean success; *status 1 marks the refusal. Masking exceptions
  // drops the interrupt, but the caller still sees status 1.
  if (r == 1 && *status == 1) {
    // Guest real access refused by LPES[1].
    if (!(flags & ADRX_NOEXCEPTION)) {
      EA address = (mem_option(T, MPO_LUMET_VMX) && mem_iop_has_type(iop, MIT_VMX32))
                       ? axd->reported_ea
                       : axd->ea;
      mem_interrupt(MINT_DSI_PROTECTION, iop, axd, address, axd->func, 239);
    }
    return 1;
  }
  if (r == 1) {
    axd->pa &= mem_real_mode_mask(T);
    axd->vsid_unshifted = 0;
    // There is no page-table entry to supply storage attributes, so they are built from zero:
    // first by the access, then M where the processor has that bit.
    axd->wimg = 0;
    Adjust_WIMG_For_Access(iop, axd);
    if (mem_option(T, MPO_SUPPORTS_WIMG_M_BIT)) axd->wimg |= WIMG_M;

    uint32_t result = 0;
    if (mem_standalone_mode(T)) {
      // A Linux program's pages: an address it has not mapped, or a page
      // without the access's permission, is a storage interrupt, which the
      // program gets as SIGSEGV.
      // Devices (the console's window, an accelerator's in another
      // real-address space) stay reachable where the program has mapped
      // nothing; the checks below answer for them. The page is that of the
      // address used (32 bits in 32-bit mode, whatever the registers' high
      // halves held).
      Page_Refusal refusal =
          Process_Pages_Refusal(mem_thread_machine(T), axd->actual_ea, axd->func);
      // Just the not-mapped answer is lifted for devices: real addresses of 2^51 and up, or ones
      // the machine knows as a device. A page that is mapped but lacks the permission stays
      // refused.
      if (refusal == PAGE_NOT_MAPPED && ((axd->pa >> 51) != 0 || mem_device_address(T, axd->pa)))
        refusal = PAGE_ALLOWED;
      if (refusal != PAGE_ALLOWED) {
        // With exceptions masked no interrupt is queued, yet the status is still MMU_EXCEPTION, so
        // a probing caller learns that the access would fail.
        if (!(flags & ADRX_NOEXCEPTION)) {
          if (refusal == PAGE_NOT_MAPPED)
            mem_interrupt(MINT_PAGE_FAULT, iop, axd, axd->ea, axd->func, 0);
          else
            mem_interrupt(MINT_DSI_PROTECTION, iop, axd, axd->ea, axd->func, 234);
        }
        *status = MMU_EXCEPTION;
        return 1;
      }
    } else if (mem_option(T, MPO_SUPPORTS_RMSC)) {
      bool pr = msr & MEM_MSR_PR;
      bool lpes_refuses =
          !mem_option(T, MPO_LPES_1_REMOVED) && !(mem_read_reg(T, MREG_LPCR) & LPCR_LPES1);
      // No PTE supplies a protection key in real mode, so the value tested by
      // Check_Page_Protection is made up from MSR[PR] and LPES[1]. A problem-state access, for
      // example, gets 4 when LPES[1] refuses and 6 otherwise.
      if ((!(msr & MEM_MSR_HV) || pr) && lpes_refuses)
        axd->ks_kp_pp = pr ? 4 : 8;
      else
        axd->ks_kp_pp = pr ? 6 : 10;
      // Packs L above the two LP bits: L 1 with LP 1 gives 5.
      axd->slb_l_lp = (uint8_t)((slbe->L << 2) | slbe->LP);
      axd->slb_b = slbe->B;
      bool violation = false;
      if (!Check_Page_Protection(iop, axd)) {
        // The violation is remembered rather than returned, so that the inhibited-storage check
        // still runs; a nonzero result from that check takes precedence. ADRX_UNPROT drops the
        // interrupt but not the failing result.
        violation = true;
        if (!(flags & (ADRX_NOEXCEPTION | ADRX_UNPROT)))
          mem_interrupt(MINT_DSI_PROTECTION, iop, axd, axd->ea, axd->func, 234);
      }
      uint32_t inh = CheckInhibitedFaults(iop, axd, axd->wimg, flags);
      result = inh ? inh : (violation ? 1 : 0);
    } else {
      // Without RMSC support the storage counts as guarded and no protection check is made.
      axd->wimg |= WIMG_G;
      result = 0;
    }
    if (!(flags & ADRX_NOEXCEPTION)) {
      // Alignment is checked on the parent when there is one, and the four descriptor types listed
      // below are exempt from it.
      AXD* top = axd->ParentAXD ? axd->ParentAXD : axd;
      if (top->type != AXD_TYPE_SEG_BASE && top->type != AXD_TYPE_GUEST_RA &&
          top->type != AXD_TYPE_GUEST_RA_ON_HPT && top->type != AXD_TYPE_PROCESS_TABLE_ON_HPT)
        PPC_MMU_CheckAlignment(iop, top);
    }
    // Runs only when nothing has failed, so that a page crossing cannot hide an earlier error.
    // MMU_CROSSES_PAGE still ends the debug record as a success below.
    if (result == 0) result = Xlate_Check_Crosses_Page(iop, axd, 12);
    if (recording(T))
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "WIMG:%s hRA:0x%016lX ",
                         WIMG_String((int)axd->wimg), (unsigned long)axd->pa);
    Xlate_Debug_SDR1_State(T, axd);
    // axd->pa may have changed since the first check through the real-mode mask, so the address
    // that will really be used is checked again.
    if (Check_Reject_Secure_Access(flags, iop, axd, axd->pa, 338, status)) {
      *status = MMU_EXCEPTION;
      return 1;
    }
    // A separate status variable leaves *status alone unless the address is rejected.
    uint32_t fst = 0;
    if (mem_reject_foreign(flags, iop, axd, axd->pa, &fst)) {
      *status = fst;
      return 1;
    }
    if (result == 0 || result == MMU_CROSSES_PAGE)
      Xlate_Debug_Printf(T, XLAT_DEBUG_End, axd, " ");
    else
      Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "Translation result:%d ", (int)result);
    *status = result;
    bool le = msr & MEM_MSR_LE;
    // MSR[SLE] inverts the byte order of data accesses but not of fetches. With LE and SLE both
    // set, loads and stores are big-endian while instructions stay little-endian.
    if ((msr & MEM_MSR_SLE) && axd->func != MMU_IFETCH) le = !le;
    axd->Little_Endian_Access = le;
    return 1;
  }

  // Virtual real mode: continue with the hashed translation of the VRMA segment.
  axd->xsrc = XSRC_XLATE;
  axd->vrm_mode = 1;
  // Resets the record, so it must come before the assignments that follow.
  SLBE_Init(slbe, T);
  uint64_t lpcr = mem_read_reg(T, MREG_LPCR);
  // This five-bit field holds L in its top bit and LP in its low two: 0x11 gives L 1 and LP 1.
  uint64_t vrmasd = (lpcr >> 47) & 0x1F;
  slbe->_V = 1;
  slbe->B = 1;
  slbe->esid_unshifted = 0;
  // Fixed VSID of the virtual real mode area. With B 1 the segment is 1 TB and its VSID starts 24
  // bits up, so this is 0x1FFFFFF shifted left by 24.
  slbe->vsid_unshifted = 0x0001FFFFFF000000ull;
  slbe->TA = (msr & 0x4000000000000000ull) ? 1 : 0;
  slbe->s_class = (lpcr & 0x0004000000000000ull) ? 1 : 0;
  slbe->L = (vrmasd & 0x10) ? 1 : 0;
  slbe->LP = (uint8_t)(vrmasd & 3);
  const char* source = "";
  if (mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE) &&
      !(mem_read_reg(T, MREG_SIM_CTRL1) & SIM_CTRL1_Nivra_SDR1)) {
    if (Partition_Table_Entry(flags, iop, axd, nullptr)) {
      slbe->LP = 0;
      return 0;
    }
    // The page size in the partition entry replaces the one taken from LPCR above. A low byte of
    // 0xA0 gives L 1 and LP 1.
    slbe->L = (axd->Partition.Primary & 0x80) ? 1 : 0;
    slbe->LP = (uint8_t)((axd->Partition.Primary & 0x60) >> 5);
    source = "(from PATE) ";
  } else if (mem_option(T, MPO_NIVRA_VIRTUAL_REAL_MODE)) {
    source = "(from LPCR)";
  }
  // The register images are built last, once L and LP are final. The two constants are the valid
  // bit, with and without the BO bit.
  slbe->_SLBE.value = slbe->BO ? 0xC000000 : 0x8000000;
  slbe->_SLBV.value = SLB_Build_SLBV(slbe);
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd,
                     "Dummy_SLB_for_VPM[V:1 B:1 VSID:0x0001FFFFFF000000 Ks:0 Kp:0 ");
  Xlate_Debug_Printf(T, XLAT_DEBUG_Info, axd, "L:%d LP:%d %s", slbe->L, slbe->LP, source);
  return 0;
}

// The processor's debug facilities as the guest sees them: the data address
// watchpoint (DAWR0/DAWRX0), the trace interrupt, the instruction match
// facility (IMA pairs) and the branch history rolling buffer.
#include "processor/exception_internal.h"

using namespace exc;

namespace {

// Models the debug facilities by testing accesses, instructions and branches against registers
// held in the thread and its processor. A data access enters at CheckDAWR, which filters by access
// kind and machine state, lets TestDawrEaMatch compare addresses, and raises the interrupt through
// interrupt_DAWR_Match. An instruction word goes through check_for_imc_match, which tries the IMA
// pairs and may replace the word or raise a soft patch. Taken branches pass
// BHRB_taken_branch_filter, and the survivors are pushed into the thread's history entries. Trace
// interrupts are built separately in interrupt_TraceSingleStep.
constexpr uint64_t DAWRX_DW = 0x40, DAWRX_DR = 0x20, DAWRX_WT = 0x10, DAWRX_WTI = 0x08,
                   DAWRX_HYP = 0x04, DAWRX_PNH = 0x02, DAWRX_PRO = 0x01, DAWRX_HRAMMC = 0x80;
// These instruction flags steer TestDawrEaMatch: the first widens the compare granule to 16 bytes,
// the other two make the compare begin at start_ea instead of actual_ea.
constexpr uint64_t IT_QUADWORD = 0x20000000000ull;
constexpr uint64_t IT_WHOLE_BLOCK = 0x2000000000000000ull;
constexpr uint64_t IT_ELEMENT_START = 0x0400000000000000ull;

bool uv_state(uint64_t m) { return (m & MSR_HV) && (m & MSR_S) && !(m & MSR_PR); }

// Needs the high enable bit together with at least one of the two low bits; a thread without a
// processor reads as 0 and fails.
bool smfctrl_debug_bits(ThreadState* T) {
  ProcessorState* P = proc(T);
  uint64_t v = P ? P->_SMFCTRL.value : 0;
  return (v & 0x4000000000000000ull) && (v & 3);
}

// One enabled DAWRX bit that fits the current MSR state is enough. Ultravisor state has a further
// way in through _SMFCTRL, whatever the DAWRX state bits say.
bool dawr_state_matches(ThreadState* T, uint64_t x) {
  uint64_t m = msr(T);
  bool hv = m & MSR_HV, pr = m & MSR_PR;
  if ((x & DAWRX_HYP) && hv && !pr) return true;
  if ((x & DAWRX_PNH) && !pr && (!hv || !uv_state(m))) return true;
  if ((x & DAWRX_PRO) && pr) return true;
  return uv_state(m) && smfctrl_debug_bits(T);
}

// True only for a later piece of a misaligned 16-byte vector access: with start_ea 0x1008, an ea
// of 0x1010 qualifies and 0x1008 does not.
bool unaligned_quad_vector(IOPDesc* iop, AXD* axd, EA ea) {
  return (is_insn(iop, "lxvd2x") || is_insn(iop, "lxvw4x") || is_insn(iop, "stxvd2x") ||
          is_insn(iop, "stxvw4x")) &&
         (axd->start_ea & 15) && axd->start_ea != ea;
}

uint64_t bhrb_entry_value(ThreadState* T, int n) { return T->_bhrbe[n].value; }

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Data address watchpoint.

int TestDawrEaMatch(IOPDesc* iop, AXD* axd, EA* dar, EA* match, int partial) {
  // *dar comes in as the accessed address and is rounded down to 8 bytes on a hit. Element
  // accesses overwrite it even when the result is 0, so callers should use it only after a hit.
  ThreadState* T = iop->T;
  uint64_t x = T->_DAWRX0.value, m = msr(T);
  uint64_t mode = (m & MSR_SF) ? ALL_ONES : 0xFFFFFFFFull;
  // L is the distance in bytes from the first to the last watched doubleword. A length field of 3
  // (0xC00) gives 24, so a watch at 0x1000 covers the doublewords 0x1000 to 0x1018.
  uint64_t granule = 8, L = (x & 0xFC00) >> 7;
  bool nivra = po(T, PO_NIVRA_DAWR);
  uint64_t f = inst_flags(iop);
  bool dcbz = is_insn(iop, "dcbz");
  // Quadword accesses compare in 16-byte steps, so the lowest length bit is dropped. A dcbz under
  // PO_NIVRA_DAWR keeps the 8-byte granule.
  if ((f & IT_QUADWORD) && !(dcbz && nivra)) {
    granule = 16;
    L = (x & 0xF800) >> 7;
  }
  // Dropping the top address bit from both sides lets a real address match with or without that
  // bit set.
  uint64_t amask =
      ((x & DAWRX_HRAMMC) && hv_state(m) && (m & MSR_DR)) ? 0x7FFFFFFFFFFFFFFFull : ALL_ONES;
  uint64_t dawr = T->_DAWR0.value;
  uint64_t lo = dawr & ~(granule - 1);
  // The range never leaves the 512-byte block of its start. A watch at 0x11F0 with L = 24 would
  // reach 0x1208, but hi stays at 0x11F8.
  uint64_t block_end = (lo | 511) & ~(granule - 1);
  uint64_t hi = block_end;
  uint64_t limit = (dawr + L) & ~(granule - 1);
  // The comparison with lo also catches a sum that wrapped past the top of the address space; hi
  // then stays at the block end.
  if (limit >= lo && limit < block_end) hi = limit;
  if (is_insn(iop, "icbi") || is_insn(iop, "dcbf") || is_insn(iop, "dcbst") ||
      is_insn(iop, "dcbt") || is_insn(iop, "dcbtst"))
    return 0;
  bool element = is_insn(iop, "lvebx") || is_insn(iop, "lvehx") || is_insn(iop, "lvewx");
  EA x_ea = axd->actual_ea;
  if (dcbz || (f & IT_WHOLE_BLOCK)) x_ea = axd->start_ea;
  if (element || (f & IT_ELEMENT_START)) {
    x_ea = axd->start_ea;
    *dar = axd->start_ea;
  }
  EA xa = (x_ea & mode) & ~(granule - 1);
  // This first test looks only at the granule where the access begins. On a hit at 0x1005, *match
  // keeps 0x1005 while *dar becomes 0x1000.
  if ((lo & amask) <= (xa & amask) && (xa & amask) <= (hi & amask)) {
    *match = *dar & mode;
    *dar = (*dar & 0xFFFFFFFF00000000ull) | (*match & 0xFFFFFFFFull);
    *dar &= ~7ull;
    return 1;
  }
  // From here on the rest of the access is tested, which the caller must ask for; page-crossing
  // and element accesses end here.
  if (!partial || axd->crosses_page || element) return 0;
  // length stands in when total_length is not positive, or when its low 16 bits are all ones.
  int total = axd->total_length > 0 ? axd->total_length : axd->length;
  if ((uint16_t)axd->total_length == 0xFFFF) total = axd->length;
  // An 8-byte access at 0xFFC ends at 0x1003, so it hits a watch at 0x1000 although its first
  // granule is 0xFF8.
  EA last = axd->actual_ea + (EA)(total > 0 ? total - 1 : 0);
  // Rounds to the end of the enclosing block, which works only for a power-of-two total: 128 bytes
  // at 0x1050 end at 0x107F.
  if (nivra && (dcbz || (f & IT_WHOLE_BLOCK)) && total > 0)
    last = (axd->actual_ea & ~(EA)(total - 1)) + (EA)(total - 1);
  auto in_range = [&](EA a) {
    EA g = ((a & mode) & ~(granule - 1)) & amask;
    return (lo & amask) <= g && g <= (hi & amask);
  };
  bool hit = in_range(last);
  // The watched range may lie wholly inside the block, touching neither its first nor its last
  // granule, so the bytes between are tried as well.
  if (!hit && (dcbz || (f & IT_WHOLE_BLOCK)) && total > 0) {
    EA start = nivra ? (axd->actual_ea & ~(EA)(total - 1)) : axd->start_ea;
    for (int i = 0; i < total && !hit; ++i) hit = in_range(start + (EA)i);
  }
  if (!hit) return 0;
  if (dcbz || (f & IT_WHOLE_BLOCK))
    *match = axd->start_ea;
  else if (unaligned_quad_vector(iop, axd, axd->ea))
    *match = nivra ? *dar : axd->start_ea + 16;
  else
    *match = lo;
  *dar &= ~7ull;
  return 1;
}

void interrupt_DAWR_Match(IOPDesc* iop, AXD* axd, EA dar, EA address, int func,
                          exception_subtype subtype) {
  ThreadState* T = iop->T;
  bool hv = false;
  // Only an HPT guest on an HPT host outside hypervisor state can send this to the hypervisor.
  // VPM1 decides with data relocation on, VPM0 or the processor option with it off.
  if (axd && axd->Guest_mode == GUEST_MODE_HPT && axd->Host_mode == HOST_MODE_HPT &&
      !hv_state(msr(T))) {
    uint64_t lpcr = T->_LPCR.value;
    hv = (msr(T) & MSR_DR) ? (lpcr & LPCR_VPM1) != 0
                           : ((lpcr & LPCR_VPM0) || po(T, PO_NIVRA_VIRTUAL_REAL_MODE));
  }
  PowerPCExceptionType type = hv ? EXCPT_HV_DSI_DAWR : EXCPT_DATA_STORAGE_DAWR;
  htm_notify(iop, type);
  PowerPCException* e = New_Instruction_Exception(iop, type, subtype);
  if (!e) return;
  e->hyper = hv;
  e->SRR_target = hv ? HSRR0_HSRR1_TARGET : SRR0_SRR1_TARGET;
  uint32_t base = (is_insn(iop, "ldat") || is_insn(iop, "lwat")) ? 0x2400000 : 0x400000;
  uint32_t dsisr = Add_DSISR_Store_Bit(iop->instinfo, axd ? axd->ParentAXD : nullptr, func, base);
  // Only the reported copy may be adjusted for the instruction; the SDAR recording further down
  // still takes the address as passed in.
  EA reported = address;
  if (!po(T, PO_NIVRA_DAWR)) Adjust_DAR_For_Instruction(iop, e, nullptr, &reported);
  e->exception_address = reported;
  e->exception_address_set = 1;
  e->exceptionTypeBits = 0;
  Set_DAR_DSISR(iop, e, dar, dsisr, 1, 1);
  if (!po(T, PO_DSISR_BITS_ARE_DEFINED_FOR_ALL_INTERRUPTS)) e->DSISR_undefined = 0x10000;
  if (po(T, PO_NO_SIAR_SDAR_UNDEFINED_MASK) && (iop->initial_msr & MSR_SE))
    Record_Access_SDAR(iop, e, address);
  Take_Care_Of_Exception(iop, e, "DAWR Match");
}

int CheckDAWR(IOPDesc* iop, EA ea, AXD* axd, int partial) {
  ThreadState* T = iop->T;
  if (!axd || axd->func == MMU_IFETCH) return 0;
  // Accesses of the translation table types end here, so a table walk made for an instruction does
  // not trigger the watchpoint.
  switch (axd->type) {
    case AXD_TYPE_PTE:
    case AXD_TYPE_STE:
    case AXD_TYPE_SEG_BASE:
    case AXD_TYPE_RADIX:
    case AXD_TYPE_RADIX_TABLE_READ:
    case AXD_TYPE_PROCESS_TABLE_ON_HPT:
      return 0;
    default:
      break;
  }
  uint64_t x = T->_DAWRX0.value, m = msr(T);
  if (!(x & (DAWRX_DW | DAWRX_DR))) return 0;
  // Unless WTI is set, the WT bit must equal the MSR_DR state: WT = 1 with relocation off is no
  // match.
  if (!(x & DAWRX_WTI) && (((x & DAWRX_WT) != 0) != ((m & MSR_DR) != 0))) return 0;
  if (!dawr_state_matches(T, x)) return 0;
  bool paste = is_insn(iop, "paste.");
  switch (axd->func) {
    case MMU_LOAD:
      if (!(x & DAWRX_DR)) return 0;
      break;
    case MMU_STORE:
      if (!(x & DAWRX_DW)) return 0;
      break;
    // Either direction bit suffices for a combined load and store, and the earlier test has shown
    // that at least one is set.
    case MMU_LOAD_STORE:
      break;
    default:
      if (!paste) return 0;
      break;
  }
  EA dar = ea, match = 0;
  if (!TestDawrEaMatch(iop, axd, &dar, &match, partial)) return 0;
  EA reported = match;
  // A later piece of a misaligned vector reports the second 16 bytes of the access, whichever path
  // in TestDawrEaMatch found the hit.
  if (unaligned_quad_vector(iop, axd, ea))
    reported = po(T, PO_NIVRA_DAWR) ? match : axd->start_ea + 16;
  else if (paste && po(T, PO_NIVRA_DAWR))
    reported = axd->start_ea;
  interrupt_DAWR_Match(iop, axd, dar, reported, (int)axd->func, EST_278);
  return 1;
}

// ---------------------------------------------------------------------------
// Instruction match.

int ENABLED_IMA_WRITE(void) { return 1; }

// Each of the three state bits is checked on its own: a set bit needs its set_mask bit, a clear
// one its clear_mask bit. With clear_mask 6 and set_mask 1 only HV = 1, PR = 0 and the high bit
// clear matches; a bit in neither mask can never match.
int IMC_State_Match(IOPDesc* iop, uint32_t clear_mask, uint32_t set_mask) {
  uint64_t m = msr(iop->T);
  uint32_t state =
      ((m & 0x4000000000000000ull) ? 4 : 0) | ((m & MSR_HV) ? 1 : 0) | ((m & MSR_PR) ? 2 : 0);
  for (uint32_t bit = 1; bit <= 4; bit <<= 1) {
    if ((state & bit) && !(set_mask & bit)) return 0;
    if (!(state & bit) && !(clear_mask & bit)) return 0;
  }
  return 1;
}

// Registers come in pairs k and k + 8. An unknown index reads as 0, which leaves the enable bits
// clear.
static uint64_t ima(ProcessorState* P, int k) {
  switch (k) {
    case 0:
      return P->_IMA0.value;
    case 1:
      return P->_IMA1.value;
    case 2:
      return P->_IMA2.value;
    case 3:
      return P->_IMA3.value;
    case 4:
      return P->_IMA4.value;
    case 8:
      return P->_IMA8.value;
    case 9:
      return P->_IMA9.value;
    case 10:
      return P->_IMA10.value;
    case 11:
      return P->_IMA11.value;
    case 12:
      return P->_IMA12.value;
    default:
      return 0;
  }
}

// Where w has a 1 the M bit must be 1, where it has a 0 the P bit must be. Both set means either
// value is accepted, P alone demands 0, M alone demands 1, and neither set blocks the match.
static bool word_matches(uint32_t P, uint32_t M, uint32_t w) {
  return ((M & w) | (P & ~w)) == 0xFFFFFFFFu;
}

// A pair holds two independent patterns here, the lower one laid out exactly 30 bits below the
// upper one, and the upper one is tried first.
int Part_IMC_Match(IOPDesc* iop, int k) {
  if (k < 0 || k > 4) return 0;
  ProcessorState* P = proc(iop->T);
  if (!P) return 0;
  uint64_t A = ima(P, k), B = ima(P, k + 8);
  uint32_t w = iop->instbody;
  if (A & 0x80000000000ull) {
    // Only the top 6 and the low 11 instruction bits are compared. The constant sets the 15 bits
    // between them in both pattern and mask, so those accept any value.
    uint32_t pat = (uint32_t)(((A >> 58) << 26) | ((A >> 47) & 0x7FF) | 0x3FFF800);
    uint32_t msk = (uint32_t)(((B >> 58) << 26) | ((B >> 47) & 0x7FF) | 0x3FFF800);
    if (word_matches(pat, msk, w) &&
        IMC_State_Match(iop, (uint32_t)((A >> 44) & 7), (uint32_t)((B >> 44) & 7))) {
      // An action field of 0 is returned as 3, because 0 already means that nothing matched.
      int r = (int)((A >> 35) & 3);
      return r ? r : 3;
    }
  }
  if (A & 0x2000) {
    uint32_t pat = (uint32_t)((((A >> 28) & 0x3F) << 26) | ((A >> 17) & 0x7FF) | 0x3FFF800);
    uint32_t msk = (uint32_t)((((B >> 28) & 0x3F) << 26) | ((B >> 17) & 0x7FF) | 0x3FFF800);
    if (word_matches(pat, msk, w) &&
        IMC_State_Match(iop, (uint32_t)((A >> 14) & 7), (uint32_t)((B >> 14) & 7))) {
      int r = (int)((A >> 5) & 3);
      return r ? r : 3;
    }
  }
  return 0;
}

// Here the upper halves of the pair form one pattern for all 32 instruction bits, so only the
// lower enable, state and action fields remain in use.
int Full_IMC_Match(IOPDesc* iop, int k) {
  if (k < 0 || k > 4) return 0;
  ProcessorState* P = proc(iop->T);
  if (!P) return 0;
  uint64_t A = ima(P, k), B = ima(P, k + 8);
  if (!(A & 0x2000)) return 0;
  if (!word_matches((uint32_t)(A >> 32), (uint32_t)(B >> 32), iop->instbody)) return 0;
  if (!IMC_State_Match(iop, (uint32_t)((A >> 14) & 7), (uint32_t)((B >> 14) & 7))) return 0;
  int r = (int)((A >> 5) & 3);
  return r ? r : 3;
}

// Masking n with 7 sends a write of either register of a pair to the same k. The flag is only ever
// set here, so clearing the registers does not switch checking off again.
void Decide_if_we_want_to_check_IMC(ProcessorState* P, int n, uint64_t) {
  if (!P) return;
  int k = n & 7;
  if (k > 4) return;
  uint64_t bits = ima(P, k) | ima(P, k + 8);
  // The same control bit selects full matching in check_for_imc_match. In that mode the whole
  // upper half is pattern, so the mask includes it all.
  bool alt = P->smt_threads && (P->smt_threads[0]._SIM_CTRL.value & 0x10);
  uint64_t mask = alt ? 0xFFFFFFFF0007C000ull : 0xFFFFF003FFFFC000ull;
  if (bits & mask) P->check_imc_match = 1;
}

// Decodes the current word again and returns 1 when a facility it needs is not available, or 0
// when nothing stands in its way or it does not decode. A clear MSR bit only gives 1; the PMCC
// test below raises its interrupt itself.
int InstructionAvailableInterrupt(IOPDesc* iop) {
  ThreadState* T = iop->T;
  InstrInfo* ii = (T->processor && processor_env.decode)
                      ? processor_env.decode(T->processor, iop->instbody)
                      : nullptr;
  if (!ii) return 0;
  uint64_t f = ii->inst_type_flags, m = msr(T);
  const char* name = ii->name ? ii->name : "no instruction";
  auto need = [&](int facility) { return Facility_Available_Check(iop, facility, name) != 0; };
  if (f & IT_VSX_MOVE) {
    // XT/XS of the move: an FPR half below 32, a VR from 32.
    if (Operands<IPR_t_31_1_6_5_ra_11_5>{iop->instbody}.t() < 32) {
      if (!(m & MSR_FP) || !need(0)) return 1;
    } else if (!(m & MSR_VEC) || !need(1)) {
      return 1;
    }
  }
  // Instructions that also carry one of the excluded flags are left to the tests for those groups.
  if ((f & IT_VSX) && !(f & (IT_VMX32 | IT_VMX128 | IT_CRYPTO | IT_TM | IT_VSX_MOVE)))
    if (!(m & MSR_VSX) || !need(1)) return 1;
  if (f & (IT_VMX32 | IT_CRYPTO | IT_VMX64))
    if (!(m & MSR_VEC) || !need(1)) return 1;
  if ((f & IT_FLOAT) && !(f & (IT_VMX32 | IT_VMX128 | IT_VSX)))
    if (!(m & MSR_FP) || !need(0)) return 1;
  if (f & IT_TM)
    if (!(m & MSR_TM) || !need(5)) return 1;
  if (f & IT_PBT) return 1;
  if (f & IT_BHRB) {
    if (!need(4)) return 1;
    if ((m & MSR_PR) && !(T->_MMCR0.value & 0x200000)) return 1;
  }
  if (!(f & (IT_MT_SPR | IT_MF_SPR))) return 0;
  int spr = SPR_Number_Of(iop->instbody);
  bool mf = (f & IT_MF_SPR) != 0;
  // 768 and 782 count only for reads; a write to them falls through to the final return 0.
  if ((spr >= 769 && spr <= 776) || (spr >= 779 && spr <= 781) || (spr >= 784 && spr <= 792) ||
      (spr >= 795 && spr <= 798) || (mf && (spr == 768 || spr == 782))) {
    if (!need(3)) return 1;
    if (m & MSR_PR) {
      // The PMCC field limits problem state only. With MMCR0 bits 0xC0000 it is 3, which blocks
      // 775 and 776 but still admits 771 to 774.
      uint64_t pmcc = (T->_MMCR0.value >> 18) & 3;
      bool unavailable = false;
      if ((spr >= 771 && spr <= 774) || (spr >= 779 && spr <= 781) || spr == 769 || spr == 770 ||
          (mf && spr == 768))
        unavailable = pmcc == 1;
      else if (spr == 775 || spr == 776)
        unavailable = pmcc == 1 || pmcc == 3;
      else if (mf && spr == 782)
        unavailable = pmcc != 0;
      if (unavailable) {
        interrupt_FacilityUnavailable(iop, 3, name);
        return 1;
      }
    }
    return 0;
  }
  if (spr == 17) return need(2) ? 0 : 1;
  if (spr == 815) return need(8) ? 0 : 1;
  if (spr >= 800 && spr <= 806) return need(7) ? 0 : 1;
  return 0;
}

int check_for_imc_match(IOPDesc* iop) {
  bool full = (iGET_SIM_CTRL(iop) & 0x10) != 0;
  int answer = 0;
  // The lowest-numbered pair that matches decides; later pairs are not looked at.
  for (int k = 0; k <= 4 && !answer; ++k)
    answer = full ? Full_IMC_Match(iop, k) : Part_IMC_Match(iop, k);
  if (answer == 1) {
    // 0x60000000 is the Power no-op ori 0,0,0. It replaces the word only when the instruction
    // could have run, so one with a disabled facility stays as it is.
    if (InstructionAvailableInterrupt(iop) == 0) iop->instbody = 0x60000000;
    return 1;
  }
  if (answer == 2) {
    // No soft patch is raised in hypervisor state. Otherwise the result is 0 only if the patched
    // instruction was available, the one way this function returns 0.
    if (hv_state(msr(iop->T))) return 1;
    interrupt_SoftPatch(iop, iop->T->_PC.value, 0);
    return InstructionAvailableInterrupt(iop);
  }
  return 1;
}

int Check_PCR_VSX(IOPDesc* iop) {
  ThreadState* T = iop->T;
  // The order of these tests decides which interrupt is taken when several conditions fail: PCR
  // first, then the facility check, then MSR_VSX.
  if (!po(T, PO_IGNORE_MSR_VSX_BIT)) {
    uint64_t m = msr(T);
    uint64_t pcr = iGET_PCR_local(iop);
    bool relaxed = po(T, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS);
    if ((m & MSR_PR) && !relaxed && (pcr & 0x4000000000000000ull)) {
      interrupt_IllegalInstruction(iop, "VSX disabled by PCR");
      return 0;
    }
    if ((m & MSR_PR) && (pcr & 0x2)) {
      // The list is consulted only under the relaxed option; without it PCR bit 0x2 refuses every
      // instruction that gets here in problem state.
      static const char* const allowed[] = {
          "lxsiwax",    "lxsiwzx",    "lxsspx",    "stxsiwx",   "stxsspx",    "xsaddsp",
          "xscvdpspn",  "xscvspdpn",  "xscvsxdsp", "xscvuxdsp", "xsdivsp",    "xsmaddasp",
          "xsmaddmsp",  "xsmsubasp",  "xsmsubmsp", "xsmulsp",   "xsnmaddasp", "xsnmaddmsp",
          "xsnmsubasp", "xsnmsubmsp", "xsresp",    "xsrsp",     "xsrsqrtesp", "xssqrtsp",
          "xssubsp",    "xxleqv",     "xxlnand",   "xxlorc"};
      bool ok = false;
      if (relaxed)
        for (const char* n : allowed) ok = ok || is_insn(iop, n);
      if (!ok) {
        interrupt_IllegalInstruction(iop, "VSX disabled by PCR");
        return 0;
      }
    }
    if (!Facility_Available_Check(iop, 1, mnemonic(iop))) return 0;
    if (!(m & MSR_VSX)) {
      interrupt_VSXUnavailable(iop);
      return 0;
    }
  }
  if (iop->instinfo && iop->instinfo->spatch_in_routine && !standalone_mode &&
      iop->instinfo->spatch_in_routine(iop))
    interrupt_SoftPatch(iop, iop->data_axd.ea, 0x100000);
  // With an exception already attached, loads and stores still get 1 and may go on, while other
  // instructions are stopped.
  if (!iop->exception) return 1;
  return (inst_flags(iop) & (IT_LOAD | IT_STORE)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Branch history rolling buffer.

int Get_BHRB_Range(ThreadState* T) {
  // The 16 entries are normally split evenly, so four threads get 4 each. With 0x20000 set one
  // thread owns them all: MMCRC 0xE0000 gives thread 3 all 16 and the others 0.
  ProcessorState* P = proc(T);
  if (!P) return 16;
  uint64_t c = P->_MMCRC.value;
  if (c & 0x20000) return (uint32_t)((c & 0x1C0000) >> 18) == T->thread_id_in_core ? 16 : 0;
  return P->num_threads ? (int)(16 / P->num_threads) : 16;
}

void Mark_Entire_BHRBE_Array_Undefined(ThreadState* T) {
  int range = Get_BHRB_Range(T);
  for (int i = 0; i < range && i < 16; ++i) {
    T->_bhrbe[i].value = 0;
    if (T->_bhrbe[i].rti) T->_bhrbe[i].rti->add_zeros_to_return = 0;
  }
}

void SET_BHRBE_UNDEFINED_BITS(IOPDesc*, int, uint64_t) {}

// Inserts at n rather than overwriting: entries from n move up by one and the old entry 15 is
// lost. A value of 2 draws a warning but is stored all the same.
void SET_BHRBE(IOPDesc* iop, int n, uint64_t value, int flag) {
  ThreadState* T = iop->T;
  if (n < 0 || n > 15) return;
  if (value == 2)
    sim_do_warning(WARN_MINOR, "BHRBE%d set to Reserved value: 0x%016llX", n,
                   (unsigned long long)value);
  // Write triggers run before the shift, so they see the value that entry n held until now.
  uint64_t old_value = bhrb_entry_value(T, n);
  if (T->_bhrbe[n].trig && Reg_Has_Write_Triggers(T->_bhrbe[n].trig))
    Invoke_Reg_Write_Triggers(iop, T->_bhrbe[n].trig, &old_value, value);
  // Going downward copies each entry before it is overwritten.
  for (int i = 15; i > n; --i) {
    T->_bhrbe[i].value = T->_bhrbe[i - 1].value;
    T->_bhrbe[i].value_has_been_assigned = T->_bhrbe[i - 1].value_has_been_assigned;
    if (T->_bhrbe[i].rti) T->_bhrbe[i].rti->add_zeros_to_return = 1;
  }
  T->_bhrbe[n].value = value;
  T->_bhrbe[n].value_has_been_assigned = 1;
  if (T->_bhrbe[n].rti) T->_bhrbe[n].rti->add_zeros_to_return = (value != 0) || flag;
}

// A non-zero result drops the branch. With 0 the branch is recorded, and *target_only asks for its
// target address alone.
int BHRB_Field_Filtered(IOPDesc* iop, int link, int* target_only) {
  ThreadState* T = iop->T;
  *target_only = 0;
  uint64_t a = T->_MMCRA.value;
  int fmt = iop->instinfo ? iop->instinfo->fmt : INVALID_form;
  uint32_t w = iop->instbody;
  if ((a & 0x1000000000ull) && (fmt == I_form || fmt == B_form)) return 1;
  if ((a & 0x800000000ull) && (fmt == I_form || fmt == B_form || fmt == XL_form)) return 1;
  if ((a & 0x400000000ull) && link) return 1;
  // BH of bclr (bits 19-20), which the operand table does not list.
  if ((a & 0x200000000ull) && is_insn(iop, "bclr") && operand_field::Bits<19, 2>(w) == 0) return 1;
  if ((a & 0x100000000ull) && !link) return 1;
  uint64_t ifm = (a & 0xC0000000ull) >> 30;
  uint32_t bo = OperandsOf<II_bc>{w}.bo();
  switch (ifm) {
    case 1:
      return !link;
    case 2:
      if (fmt == I_form) return 1;
      if (fmt == B_form) return (bo & 20) == 20;
      if (fmt == XL_form) {
        if ((bo & 20) < 20) return 1;
        *target_only = 1;
        return 0;
      }
      sim_do_warning(WARN_MINOR, "BHRB_Field_Filtered: unexpected branch format type= %d", fmt);
      return 1;
    case 3: {
      // True for BO values of 16 and above, and for 6, 7, 14 and 15. B-form branches with such a
      // value are dropped, while XL-form ones keep their target.
      bool cond = (bo & 16) || (bo & 28) == 24 || (bo & 22) == 6;
      if (fmt == I_form) return 1;
      if (fmt == B_form) return cond;
      if (fmt == XL_form) {
        if (cond) *target_only = 1;
        return 0;
      }
      sim_do_warning(WARN_MINOR, "BHRB_Field_Filtered: unexpected branch format type= %d", fmt);
      return 1;
    }
    default:
      return 0;
  }
}

void BHRB_taken_branch_filter(IOPDesc* iop, EA branch_ea, EA target_ea, int link) {
  ThreadState* T = iop->T;
  uint64_t mmcr0 = T->_MMCR0.value;
  // Nothing is recorded without this MMCR0 bit, or for a thread that owns no entries.
  if (!(mmcr0 & 0x4000000) || Get_BHRB_Range(T) == 0) return;
  int target_only = 0;
  if (BHRB_Field_Filtered(iop, link, &target_only)) return;
  uint64_t m = msr(T);
  bool hv = m & MSR_HV, pr = m & MSR_PR;
  ProcessorState* P = proc(T);
  bool per_thread = P && (P->_MMCRC.value & 0x20000);
  // These three bits suppress recording by privilege: privileged non-hypervisor, problem and
  // hypervisor state. The problem state bit also needs HV set unless MMCRC gives the buffer to one
  // thread.
  if ((mmcr0 & 0x40000000) && !hv && !pr) return;
  if ((mmcr0 & 0x20000000) && (per_thread ? pr : (hv && pr))) return;
  if ((mmcr0 & 0x1) && hv && !pr) return;
  int fmt = iop->instinfo ? iop->instinfo->fmt : INVALID_form;
  uint32_t w = iop->instbody;
  if (fmt == XL_form) {
    if (!target_only) {
      if (branch_ea < 4)
        sim_do_warning(WARN_MINOR, "Creating BHRBE for Branch Instruction EA = zero!");
      SET_BHRBE(iop, 0, branch_ea & ~3ull, 1);
    }
    if (target_ea < 4)
      sim_do_warning(WARN_MINOR, "Creating BHRBE for Branch Target EA = zero for XL-form!");
    // Pushed after the branch, so the target ends in entry 0 and the branch in entry 1. The added
    // 2 marks a target: 0x2000 is stored as 0x2002, while branch addresses have both low bits
    // clear.
    SET_BHRBE(iop, 0, (target_ea & ~3ull) + 2, 1);
    return;
  }
  // One entry is enough, since these forms encode their target in the instruction itself.
  if (fmt == B_form || fmt == I_form) {
    if (branch_ea < 4)
      sim_do_warning(WARN_MINOR, "Creating BHRBE for Branch Instruction EA = zero!");
    SET_BHRBE(iop, 0, branch_ea & ~3ull, 1);
    (void)w;
    return;
  }
  sim_do_warning(WARN_MINOR, "BHRB_taken_branch_filter: unexpected branch format type= %d", fmt);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Trace interrupt (the execution loop reaches it through exec_env).

void interrupt_TraceSingleStep(IOPDesc* iop, exception_subtype subtype) {
  ThreadState* T = iop->T;
  if (htm_absorbs(iop, EXCPT_TRACE)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_TRACE, EST_NONE);
  if (!e) return;
  e->subtype = subtype;
  bool ciabr = subtype == EST_279 || subtype == EST_288;
  e->exceptionTypeBits = ciabr ? 0x40100000 : 0x40000000;
  // Under this option mtmsrd reports the address after itself as the interrupted PC.
  if (po(T, PO_MTMSRD_W_TRACE_INT_SETS_SRR0_64_BITS) && is_insn(iop, "mtmsrd"))
    e->PC_at_time_of_interrupt = T->_PC.value + 4;
  if (po(T, PO_TRACE_EXCEPTION_SETS_SIAR)) {
    e->setSIAR = 1;
    e->SIAR = T->_PC.value;
    e->SIAR_undefined = (T->_MMCR0.value & 0x4000000) ? ALL_ONES : 0;
  }
  uint64_t f = inst_flags(iop);
  uint32_t w = iop->instbody;
  // RT (RS), RA and RB where the X-form loads and stores have them.
  OperandsOf<II_lwzx> x{w};
  if (f & IT_LOAD) {
    uint32_t rt = x.rt(), ra = x.ra(), rb = x.rb();
    // String loads lose the load indication when they overwrite an address register: lswi with RT
    // = RA = 5 does not count, with RA = 0 it does.
    bool counts = true;
    if (is_insn(iop, "lswi")) counts = ra == 0 || rt != ra;
    if (is_insn(iop, "lswx")) counts = ra == 0 || (rt != ra && rt != rb);
    if (counts) e->exceptionTypeBits |= 0x10000000;
  }
  if (f & (IT_STORE | IT_DCBZ)) e->exceptionTypeBits |= 0x8000000;
  if (f & 0x0400000000000000ull) e->exceptionTypeBits |= 0x18000000;
  if (f & 0x8000000000ull) e->exceptionTypeBits |= 0x8000000;
  if ((f & IT_LARX_STCX) && !po(T, PO_NIVRA_LARX_STCX)) e->exceptionTypeBits |= 0x200000;
  if (f & (IT_LOAD | IT_STORE | IT_CACHE)) {
    Record_Access_SDAR(iop, e, iop->data_axd.ea);
    // Address registers that the access itself overwrote leave the sample undefined.
    uint32_t rt = x.rt(), ra = x.ra(), rb = x.rb();
    // An update form with RA = 0, or a load whose target is also its base, no longer holds the
    // address it used.
    if (e->setSDAR && iop->update && (ra == 0 || ((f & IT_LOAD) && ra == rt)))
      e->SDAR_undefined = ALL_ONES;
    bool lmw = is_insn(iop, "lmw"), lswi = is_insn(iop, "lswi"), lswx = is_insn(iop, "lswx");
    if (e->setSDAR && (lmw || lswi || lswx)) {
      int size = iop->data_axd.register_size > 0 ? iop->data_axd.register_size : 4;
      int total = iop->data_axd.total_length > 0 ? iop->data_axd.total_length : 0;
      // lmw fills RT through 31, so RT = 29 means 3 registers. String loads round up: 10 bytes in
      // 4-byte registers also take 3.
      uint32_t count = lmw ? 32 - rt : (uint32_t)((total + size - 1) / size);
      auto loaded = [&](uint32_t r) {
        if (r == 0) return false;
        // Register numbers wrap after 31, so 3 registers from 30 are 30, 31 and 0.
        for (uint32_t k = 0; k < count && k < 32; ++k)
          if (((rt + k) & 31) == r) return true;
        return false;
      };
      if (loaded(ra) || (lswx && loaded(rb))) e->SDAR_undefined = ALL_ONES;
    }
  }
  // Undoes what the shared steps above filled in: the load and store bits go, and so does SIAR.
  // SDAR is dropped for EST_279 only, so EST_288 keeps it.
  if (ciabr) {
    e->exceptionTypeBits = 0x40100000;
    e->setSIAR = 0;
    if (subtype == EST_279) e->setSDAR = 0;
  }
  Take_Care_Of_Exception(iop, e, est_string(subtype));
}

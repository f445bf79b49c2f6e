// Shared checks of the per-SPR routines and the routines of the system registers.
#include <cstring>

#include "isa/operands.h"
#include "foundation/debug_flags.h"
#include "registers/reg_env.h"
#include "registers/reg_machine.h"
#include "registers/sim_ctrl_bits.h"
#include "regaccess/spr_routines.h"

// Facility enable bits in HFSCR and FSCR, by facility number (0: always available).
uint64_t HFscr_bits[13] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0, 0x400, 0, 0};
// A zero entry means FSCR does not gate that facility. Facility 10 has 0x400 in the HFSCR table
// and 0 here, facility 11 the reverse. Each nonzero entry in both tables is 1 shifted left by its
// index.
uint64_t Fscr_bits[13] = {0, 0, 0x4, 0, 0, 0, 0x40, 0x80, 0x100, 0, 0, 0x800, 0x1000};

// Declares T, P and L for a routine body. P is the thread's own processor and L its lpar_PS, which
// holds the time base cell. The void casts keep routines that use only some of them free of
// unused-variable warnings.
#define PRE                         \
  ThreadState* T = iop->T;          \
  ProcessorState* P = T->processor; \
  ProcessorState* L = T->lpar_PS;   \
  (void)P;                          \
  (void)L

const char* Reg_Instruction_Text(IOPDesc* iop) {
  if (!iop) return "no iop";
  if (!iop->instinfo || !iop->instinfo->name) return "no instruction";
  return iop->instinfo->name;
}

// --- shared checks -----------------------------------------------------------------

uint64_t SPR_Get_MSR(IOPDesc* iop) { return iGET_MSR(iop); }
bool SPR_In_Hypervisor_State(IOPDesc* iop) { return msr_hyper(SPR_Get_MSR(iop)); }
bool SPR_Problem_State_V207(IOPDesc* iop) {
  return msr_problem(SPR_Get_MSR(iop)) && (iGET_PCR(iop) & PCR_V207);
}

// True only in hypervisor state. Otherwise the exception has already been raised and the caller
// must stop. hei_evirt has to be set before the interrupt call that it accompanies. Unlike
// SPR_EVIRT, this check does not consult LPCR[EVIRT].
bool SPR_EVIRT_Hyper_Check(IOPDesc* iop) {
  uint64_t msr = SPR_Get_MSR(iop);
  if (msr_problem(msr)) {
    interrupt_PrivilegedInstruction(iop);
    return false;
  }
  if (msr_hyper(msr)) return true;
  iop->hei_evirt = 1;
  interrupt_IllegalInstruction(iop, "");
  return false;
}

// Returns false in both cases, so a check can end with "return SPR_EVIRT_Deny(iop)". LPCR[EVIRT]
// only selects which exception is raised.
bool SPR_EVIRT_Deny(IOPDesc* iop) {
  if (iGET_LPCR(iop) & LPCR_EVIRT)
    Bad_Instruction_exception(iop, EST_339);
  else
    interrupt_PrivilegedInstruction(iop);
  return false;
}

// Returns 1 when the access may go on, and 0 once an interrupt has been raised. HFSCR is tested
// before FSCR, and FSCR only binds problem state. For facility 10 in problem state, a clear 0x400
// in HFSCR raises the hypervisor interrupt; if it is set, Fscr_bits[10] is 0 and the access
// passes.
extern "C" int SPR_Facility_Check(IOPDesc* iop, int facility, const char* reason) {
  if (!reason) reason = Reg_Instruction_Text(iop);
  uint64_t msr = SPR_Get_MSR(iop);
  if (msr_hyper(msr)) return 1;
  // Numbers outside 0 to 12 pass here, before they could index beyond the two tables.
  if (facility < 0 || facility >= 13) return 1;
  ThreadState* T = iop->T;
  if (HFscr_bits[facility] && !(iGET_HFSCR(iop) & HFscr_bits[facility])) {
    interrupt_HyperFacilityUnavailable(iop, facility, reason);
    return 0;
  }
  (void)T;
  if (!msr_problem(msr)) return 1;
  if (Fscr_bits[facility] && !(iGET_FSCR(iop) & Fscr_bits[facility])) {
    interrupt_FacilityUnavailable(iop, facility, reason);
    return 0;
  }
  return 1;
}

// On false the exception is already raised and the caller must leave the register alone. Only
// instructions named mfspr or mtspr are checked; a record without instruction info passes, as does
// an index the switch does not list.
bool SPR_Ultravisor_Check(IOPDesc* iop, SPR_IDX idx) {
  if (!iop || !iop->instinfo || !iop->instinfo->name) return true;
  if (std::strcmp(iop->instinfo->name, "mfspr") != 0 &&
      std::strcmp(iop->instinfo->name, "mtspr") != 0)
    return true;
  bool is_mt = std::strcmp(iop->instinfo->name, "mtspr") == 0;
  uint64_t msr = SPR_Get_MSR(iop);
  switch (idx) {
    case IDX_URMOR:
    case IDX_USPRG0:
    case IDX_USPRG1:
    case IDX_USRR0:
    case IDX_USRR1:
    case IDX_SMFCTRL:
      // This group needs HV and S set and PR clear. LPCR[EVIRT] plays no part in how a refusal is
      // reported.
      if ((msr & MSR_HV) && (msr & MSR_S) && !(msr & MSR_PR)) return true;
      interrupt_PrivilegedInstruction(iop);
      return false;
    case IDX_DAWR0:
    case IDX_DAWRX0:
    case IDX_CIABR:
    case IDX_PTCR:
    case IDX_SCOMC:
    case IDX_LDBAR:
      break;
    default:
      return true;
  }
  if (msr_problem(msr)) {
    if (iGET_LPCR(iop) & LPCR_EVIRT)
      Bad_Instruction_exception(iop, EST_339);
    else
      interrupt_PrivilegedInstruction(iop);
    return false;
  }
  if ((msr & MSR_HV) && (msr & MSR_S)) return true;
  if (!(msr & MSR_HV)) return SPR_EVIRT_Deny(iop);
  uint64_t smf = iGET_SMFCTRL(iop);
  if (idx == IDX_DAWR0 || idx == IDX_DAWRX0 || idx == IDX_CIABR) {
    // With this SMFCTRL bit set and either of the low two bits nonzero, both reads and writes of
    // these three registers are refused outside secure state.
    if ((smf & 0x4000000000000000ull) && (smf & 3)) {
      if (iGET_LPCR(iop) & LPCR_EVIRT)
        Bad_Instruction_exception(iop, EST_339);
      else
        interrupt_PrivilegedInstruction(iop);
      return false;
    }
    return true;
  }
  // PTCR, SCOMC and LDBAR stay readable here and only mtspr is refused, unlike the DAWR0, DAWRX0
  // and CIABR case above.
  if ((smf & 0x8000000000000000ull) && (smf & 3)) {
    if (!is_mt) return true;
    return SPR_EVIRT_Deny(iop);
  }
  return true;
}

// The SIM_CTRL bit makes the instruction illegal in every state, while PCR_TM_DIS does so only in
// problem state. False means that the interrupt has been raised.
bool SPR_TM_Usable_Check(IOPDesc* iop) {
  if (iGET_SIM_CTRL(iop) & 0x100000000ull) {
    interrupt_IllegalInstruction(iop, "");
    return false;
  }
  if (msr_problem(SPR_Get_MSR(iop)) && (iGET_PCR(iop) & PCR_TM_DIS)) {
    interrupt_IllegalInstruction(iop, "");
    return false;
  }
  return true;
}

// Widens a processor's base mask by the bits that depend on configuration. 0x400000 needs the
// SIM_CTRL1 enable, the top SMFCTRL bit and a nonzero low pair together; 0x1 depends on the chip
// version alone. Reads and writes of SRR1 and HSRR1 share this mask, so a bit outside it is
// neither stored nor shown.
uint64_t SRR1_Implemented_Mask(ThreadState* T, uint64_t base) {
  ProcessorState* P = T->processor;
  uint64_t m = base;
  uint64_t smf = P ? P->_SMFCTRL.value : 0;
  if ((T->_SIM_CTRL1.value & SIM_CTRL1_SMF_EN) && (smf & 0x8000000000000000ull) && (smf & 3))
    m |= 0x400000;
  if (P && PROCESSOR_CHIP_VERSION(P) >= 0x300) m |= 0x1;
  return m;
}

// The watchpoint counts as active only when at least one of the two 0x60 bits is set and DAWR0 is
// above 7. DAWR0 values 0 to 7 count as no address.
bool DAWR_Active(IOPDesc* iop) {
  uint64_t dawr = iGET_DAWR0(iop);
  uint64_t dawrx = iGET_DAWRX0(iop);
  return (dawrx & 0x60) && dawr > 7;
}

// Callers run this before they store, so that old_value is still the register's content. A null
// iop skips the triggers, which lets a partner core without a current instruction be updated all
// the same.
void SPR_Fire_Write_Triggers(IOPDesc* iop, Reg_Trigger_Desc* anchor, uint64_t old_value,
                             uint64_t new_value) {
  if (iop && Reg_Has_Write_Triggers_Inline(anchor))
    Invoke_Reg_Write_Triggers(iop, anchor, &old_value, new_value);
}

// When this returns false nothing has been raised, and the caller decides whether to raise another
// exception or let the access pass without effect. Callers that go on to raise their own must test
// the result, or two exceptions would be raised for one instruction.
bool SPR_EVIRT(IOPDesc* iop, bool set_hei, bool unsupported) {
  if (!TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10)) return false;
  if (!(iGET_LPCR(iop) & LPCR_EVIRT)) return false;
  if (set_hei) iop->hei_evirt = 1;
  if (unsupported)
    interrupt_IllegalInstruction_UnsupportedSPR(iop, IOP_SPR(iop));
  else
    interrupt_IllegalInstruction(iop, "");
  return true;
}

// Callers set *no_result as well, since RT has been written here and not through their return
// value.
void SPR_Set_RT(IOPDesc* iop, uint64_t value) {
  int rt = (int)OperandsOf<II_mfspr>{iop->instbody}.rt();
  cell_iset(iop, iop->T->_gpr[rt], value);
}

// A lookup that yields the processor itself counts as no partner, so callers do not store twice
// into the same core.
ProcessorState* SPR_Fused_Partner(ThreadState* T) {
  if (!T->processor || !reg_machine_fused_mode(T->M)) return nullptr;
  ProcessorState* F = Fused_ProcessorState(T->processor);
  return F == T->processor ? nullptr : F;
}

int32_t Find_Read_TRACE(ThreadState* T) { return (int32_t)T->processor->_TRACE.value; }
void Find_Write_TRACE(ThreadState* T, uint64_t value) {
  cell_cooked_set(T->processor->_TRACE, value);
}

uint64_t xGUESS_TRACE(ThreadState* T) {
  switch (T->processor->_TRACE.value) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return 4;
    default:
      return 0;
  }
}

void xFORCE_TRACE(ThreadState* T, uint64_t value) {
  uint64_t t;
  if (value & 0x8) {
    sim_do_warning(WARN_NORMAL, "xFORCE_TRACE: value 0x%lx", (unsigned long)value);
    t = value;
  } else {
    switch (value & 7) {
      case 2:
        t = 0;
        break;
      case 4:
        t = 2;
        break;
      case 1:
        t = 1;
        break;
      default:
        sim_do_warning(WARN_NORMAL, "xFORCE_TRACE: value 0x%lx", (unsigned long)value);
        t = 0;
        break;
    }
  }
  Find_Write_TRACE(T, t);
}

// The 0x1C0000 field names a thread from 0 to 7 and counts only while 0x20000 is set. For 0xA0000
// the enable is set and 0x80000 >> 18 gives 2, so only thread 2 of the core matches.
bool ExecuteMoveToFromThreadIdMatch(IOPDesc* iop) {
  uint64_t v = iGET_MMCRC(iop);
  if (!(v & 0x20000)) return false;
  return iop->T->thread_id_in_core == ((v & 0x1C0000) >> 18);
}

// --- XER, VRSAVE, AMR family ------------------------------------------------------

SPR_MF(XER) {
  (void)no_result;
  PRE;
  uint64_t sc = iGET_SIM_CTRL(iop);
  uint64_t v = T->_XER.value;
  // Without the SIM_CTRL bit the mask hides 0x1FF00000 and the whole upper word. An XER of
  // 0x2F000005 then reads as 0x20000005.
  return (sc & 0x40) ? v : (v & 0xE00FFFFF);
}

SPR_MT(XER) {
  PRE;
  uint64_t old = T->_XER.value;
  uint64_t flags = iop->instinfo ? (uint64_t)iop->instinfo->inst_type_flags : 0;
  bool keep_new_fxcc =
      PO(P, PO_FXCC_FIELD_IN_XER) &&
      (PO(P, PO_FXCC_ALWAYS_SET) || (flags & (uint64_t)(IT_WRITE_FXCC | IT_WRITE_FXCC_7)));
  // The 0x0F000000 field keeps its old content unless the processor has FXCC in XER and either
  // sets it always or runs an instruction flagged as writing it. With old 0x05000000 and a written
  // 0x2A000000, the result is 0x25000000.
  if (!keep_new_fxcc) value = (value & ~0x0F000000ull) | (old & 0x0F000000ull);
  T->_XER.value = value & mask64(T->_XER);
  // The value was assigned directly to the cell, so the bookkeeping that marks it as assigned,
  // with all bits written, has to be done by hand.
  T->_XER.value_has_been_assigned = 1;
  T->_XER.written_bits_has_been_specified = 1;
  T->_XER.written_bits_mask = ~uint64_t{0};
}

SPR_MF(VRSAVE) {
  uint64_t pcr = iGET_PCR(iop);
  // All three conditions must hold. Privileged code can still reach VRSAVE with the same PCR
  // settings.
  if ((pcr & PCR_VEC_DIS) && (pcr & PCR_V205) && msr_problem(SPR_Get_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
    *no_result = 1;
    return 0;
  }
  return iGET_VRSAVE(iop);
}

SPR_MT(VRSAVE) {
  uint64_t pcr = iGET_PCR(iop);
  if ((pcr & PCR_VEC_DIS) && (pcr & PCR_V205) && msr_problem(SPR_Get_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  iSET_VRSAVE(iop, (uint32_t)value);
}

SPR_MF(UAMR) {
  if (msr_problem(SPR_Get_MSR(iop)) && (iGET_PCR(iop) & PCR_V205)) {
    interrupt_IllegalInstruction(iop, "");
    *no_result = 1;
    return 0;
  }
  return iGET_AMR(iop);
}

// Serves more than one SPR number and tells them apart by the instruction word: 29 is refused in
// problem state as privileged, while 13 is illegal there only under PCR_V205. Every refusal
// returns before AMR is touched.
void MT_AMR(IOPDesc* iop, uint64_t value) {
  PRE;
  int n = IOP_SPR(iop);
  uint64_t msr = SPR_Get_MSR(iop);
  if (n == 29 && msr_problem(msr)) {
    interrupt_PrivilegedInstruction(iop);
    return;
  }
  // This trims the request, not the result. Outside hypervisor state, the merge below can still
  // carry over low bits that AMR already holds.
  if (PO(P, PO_AMR_16KEYS)) value &= ~0xFFFFFFFFull;
  if (n == 13 && msr_problem(msr) && (iGET_PCR(iop) & PCR_V205)) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  if (msr_hyper(msr)) {
    // the value as given
  } else if (msr_problem(msr)) {
    uint64_t uamor = iGET_UAMOR(iop);
    // Only bits set in the mask register change; the rest come from the current AMR. With AMR
    // 0xF0, UAMOR 0x3C and a request of 0x0F, 0xC0 is kept and 0x0C taken, giving 0xCC.
    value = (iGET_AMR(iop) & ~uamor) | (value & uamor);
  } else {
    uint64_t amor = iGET_AMOR(iop);
    value = (iGET_AMR(iop) & ~amor) | (value & amor);
  }
  iSET_AMR(iop, value);
}

SPR_MT(AMOR) {
  if (TPO(iop->T, PO_AMR_16KEYS)) value &= ~0xFFFFFFFFull;
  iSET_AMOR(iop, value);
}

SPR_MT(UAMOR) {
  // Bits outside AMOR are cleared here, not kept from the old UAMOR as the AMR and IAMR merges do.
  if (!SPR_In_Hypervisor_State(iop)) value &= iGET_AMOR(iop);
  iSET_UAMOR(iop, value);
}

SPR_MT(IAMR) {
  uint64_t msr = SPR_Get_MSR(iop);
  if (!msr_hyper(msr)) {
    // Problem state is limited by UAMOR and privileged state by AMOR. Hypervisor state skips the
    // merge and stores the value as given.
    uint64_t m = msr_problem(msr) ? iGET_UAMOR(iop) : iGET_AMOR(iop);
    value = (iGET_IAMR(iop) & ~m) | (value & m);
  }
  iSET_IAMR(iop, value);
}

// --- save/restore, CFAR, LPCR and partition registers -----------------------------

SPR_MF(SRR1) {
  (void)no_result;
  PRE;
  return iGET_SRR1(iop) & SRR1_Implemented_Mask(T, P->srr1_mask);
}
SPR_MT(SRR1) {
  PRE;
  iSET_SRR1(iop, value & SRR1_Implemented_Mask(T, P->srr1_mask));
}
SPR_MF(HSRR1) {
  (void)no_result;
  PRE;
  return iGET_HSRR1(iop) & SRR1_Implemented_Mask(T, P->hsrr1_mask);
}
SPR_MT(HSRR1) {
  PRE;
  iSET_HSRR1(iop, value & SRR1_Implemented_Mask(T, P->hsrr1_mask));
}

// Instruction addresses are word aligned, so the low two bits are dropped: 0x1003 is stored as
// 0x1000.
SPR_MT(CFAR) { iSET_CFAR(iop, value & ~3ull); }

SPR_MF(LPCR) {
  (void)no_result;
  // These bits are hidden only from the instruction's result. MT_LPCR hands WriteLPCR the value
  // unfiltered.
  return iGET_LPCR(iop) & ~0x000F800000000000ull;
}
SPR_MT(LPCR) { WriteLPCR(iop, value); }

SPR_MT(PCR) { iSET_PCR(iop, value & iop->T->processor->PCR_mask); }

// Picks the flush by fetch mode. The hooks are optional: in host mode without emat_tlbia nothing
// is flushed, and there is no fallback to emat_invalidate_all.
static void emat_invalidate_for(IOPDesc* iop, const char* text) {
  ThreadState* T = iop->T;
  if (reg_env.fetch_in_host_mode_2 && reg_env.fetch_in_host_mode_2(iop)) {
    if (reg_env.emat_tlbia) reg_env.emat_tlbia(T, text);
  } else if (reg_env.emat_invalidate_all) {
    reg_env.emat_invalidate_all(T, 0, text);
  }
}

SPR_MT(LPIDR) {
  PRE;
  // The new LPIDR is in place before either flush runs, and the flushes happen even when the value
  // is unchanged. MT_PIDR differs on both points.
  WriteLPIDR(iop, value);
  emat_invalidate_for(iop, "MT_LPIDR");
  if (!PO(P, PO_IGNORE_ERATS_FOR_HULVEK) && reg_env.erat_invalidate_all)
    reg_env.erat_invalidate_all(T, 5, "mtspr of LPIDR");
}

SPR_MT(PIDR) {
  PRE;
  uint32_t old = iGET_PIDR(iop);
  // The comparison uses the low 32 bits, the width that is stored. With an old PIDR of 5, writing
  // 0x100000005 flushes nothing.
  if (old != (uint32_t)value) {
    if (!PO(P, PO_IGNORE_ERATS_FOR_HULVEK) && reg_env.erat_invalidate_all)
      reg_env.erat_invalidate_all(T, 6, "MT_PIDR");
    emat_invalidate_for(iop, "MT_PIDR");
  }
  iSET_PIDR(iop, (uint32_t)value);
}

SPR_MT(SDR1) {
  iSET_SDR1(iop, value);
  if (reg_env.emat_invalidate_all) reg_env.emat_invalidate_all(iop->T, 0, "sdr1");
}

SPR_MT(PTCR) {
  // The flag must be set before SPR_Ultravisor_Check, because that check raises the exception
  // itself.
  if (TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10) && (iGET_LPCR(iop) & LPCR_EVIRT)) iop->hei_evirt = 1;
  if (SPR_Ultravisor_Check(iop, IDX_PTCR)) WritePTCR(iop, value);
}

// The value is never stored. Without PO_WRITE_ONLY_SPR_IGNORE the write is illegal; with it, the
// write is dropped unless the EVIRT rule raises. MT_PIR falls back to this routine when PIR is not
// writable.
SPR_MT(PVR) {
  (void)value;
  sim_do_warning(WARN_NORMAL, "mtspr to a read-only register");
  if (!TPO(iop->T, PO_WRITE_ONLY_SPR_IGNORE)) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  SPR_EVIRT(iop, false, false);
}

SPR_MT(PIR) {
  if (TPO(iop->T, PO_PIR_IS_WRITABLE)) {
    iSET_PIR(iop, (uint32_t)value);
    return;
  }
  MT_PVR(iop, value);
}

SPR_MT(FSCR) {
  if (iGET_SIM_CTRL(iop) & 0x400000000ull) value &= ~0x200ull;
  iSET_FSCR(iop, value);
}

SPR_MT(HFSCR) {
  uint64_t sc = iGET_SIM_CTRL(iop);
  if (sc & 0x400000000ull) value &= ~0x200ull;
  // This is the SIM_CTRL bit that SPR_TM_Usable_Check tests. 0x20 is HFscr_bits[5], so keeping it
  // clear makes SPR_Facility_Check refuse facility 5 outside hypervisor state.
  if (sc & 0x100000000ull) value &= ~0x20ull;
  iSET_HFSCR(iop, value);
}

// --- time base and decrementers ---------------------------------------------------

SPR_MF(TB) {
  (void)no_result;
  return iGET_TB(iop);
}
SPR_MT(TB) {
  PRE;
  // The trigger gets the old time base, so it has to fire before the raw store. Both act on L, the
  // lpar_PS, not on the thread's own processor.
  cell_fire_write(iop, L->_TB, ProcessorState__GetTB(L), value);
  RAW_SET_TB(L, value & mask64(L->_TB));
}
SPR_MF(TBU) {
  (void)no_result;
  return iGET_TBU(iop);
}
SPR_MF(TBL_TBU) {
  SPR_EVIRT(iop, true, false);
  *no_result = 1;
  return 0;
}

// With PO_NIVRA_UNKNOWN_SPR_BIT10 the write needs hypervisor state and is cut to 32 bits. Without
// it, the value is passed on whole and no state is checked here.
static void mt_tb_half(IOPDesc* iop, uint64_t value, bool upper) {
  ThreadState* T = iop->T;
  if (TPO(T, PO_NIVRA_UNKNOWN_SPR_BIT10)) {
    if (SPR_In_Hypervisor_State(iop)) {
      if (upper)
        ThreadState__SetTBU(T, (uint32_t)value);
      else
        ThreadState__SetTBL(T, (uint32_t)value);
    } else if (!SPR_EVIRT(iop, true, false)) {
      // Reached only if SPR_EVIRT raised nothing, so a refused write gives exactly one exception.
      interrupt_PrivilegedInstruction(iop);
    }
    return;
  }
  if (upper)
    ThreadState__SetTBU(T, value);
  else
    ThreadState__SetTBL(T, value);
}
SPR_MT(TBL) { mt_tb_half(iop, value, false); }
SPR_MT(TBU) { mt_tb_half(iop, value, true); }

SPR_MT(TBU_RO) {
  (void)value;
  if (msr_problem(SPR_Get_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  SPR_EVIRT(iop, false, false);
}

SPR_MF(TB40) {
  SPR_EVIRT(iop, true, false);
  *no_result = 1;
  return 0;
}

// Only hypervisor state can write in either branch. The processor option decides solely how a
// refusal is reported.
SPR_MT(TB40) {
  ThreadState* T = iop->T;
  bool hyper = SPR_In_Hypervisor_State(iop);
  if (TPO(T, PO_NIVRA_UNKNOWN_SPR_BIT10)) {
    if (hyper)
      ThreadState__SetTB40(T, value);
    else if (iGET_LPCR(iop) & LPCR_EVIRT) {
      iop->hei_evirt = 1;
      interrupt_IllegalInstruction(iop, "");
    } else {
      interrupt_PrivilegedInstruction(iop);
    }
    return;
  }
  if (!hyper) {
    interrupt_PrivilegedInstruction(iop);
    return;
  }
  ThreadState__SetTB40(T, value);
}

SPR_PGUESS(TB40) {
  (void)reason;
  return ProcessorState__GetTB(T->processor);
}
SPR_PFORCE(TB40) {
  (void)reason;
  ProcessorState__SetTB40(T->processor, value);
}

SPR_MF(DEC) {
  (void)no_result;
  ThreadState* T = iop->T;
  uint64_t v = iGET_DEC(iop);
  // The last argument is 0 for DEC and 1 for HDEC. The debugger guess below does not make this
  // sign-extension call.
  return SignExtendedDEC(T, v, 0);
}
SPR_PGUESS(DEC) {
  (void)reason;
  return ThreadState__GetDEC(T);
}
SPR_PFORCE(DEC) {
  (void)reason;
  ThreadState__SetDEC(T, value & mask64(T->_DEC));
}

SPR_MF(HDEC) {
  (void)no_result;
  uint64_t v = iGET_HDEC(iop);
  return SignExtendedDEC(iop->T, v, 1);
}

SPR_MF(TFMR) {
  (void)no_result;
  ThreadState* T = iop->T;
  uint64_t v = RAW_GET_TFMR(T);
  if (Reg_Has_Read_Triggers_Inline(T->_TFMR.trig)) Invoke_Reg_Read_Triggers(iop, T->_TFMR.trig, v);
  return v;
}

SPR_MT(TFMR) {
  PRE;
  if (ProcessorState* F = SPR_Fused_Partner(T)) {
    // The thread's index within its own core selects the same slot in the partner, so thread 3
    // here pairs with smt_threads[3] there. The bound matters if the partner has fewer threads.
    uint32_t k = (uint32_t)(T - P->smt_threads);
    if (F->smt_threads && k < F->num_threads) {
      ThreadState* U = &F->smt_threads[k];
      SPR_Fire_Write_Triggers(U->curinst, U->_TFMR.trig, RAW_GET_TFMR(U), value);
      RAW_SET_TFMR(U, value & mask64(U->_TFMR));
    }
  }
  cell_fire_write(iop, T->_TFMR, RAW_GET_TFMR(T), value);
  RAW_SET_TFMR(T, value & mask64(T->_TFMR));
}

// --- HMER, HMEER, RWMR, DPDES, TIR -----------------------------------------------------

SPR_MT(HMER) {
  PRE;
  // Software can only clear HMER bits: a 1 keeps a bit as it is and a 0 clears it. With HMER 0xC,
  // writing 0x8 leaves 0x8, and writing 0x3 leaves 0.
  uint64_t nv = value & iGET_HMER(iop);
  iSET_HMER(iop, nv);
  uint64_t msr = SPR_Get_MSR(iop);
  // Tested on the cell after the store, so a bit that this write has just cleared cannot raise the
  // interrupt.
  if ((T->_HMER.value & iGET_HMEER(iop)) && (msr & MSR_EE) && (msr & MSR_PR) && !(msr & MSR_HV))
    interrupt_HMI(iop);
}

// Stores into the fused partner core's cell first, its triggers fired for the
// partner's first thread's current instruction.
template <typename Cell>
static void store_fused_partner(ThreadState* T, Cell ProcessorState::*cell, uint64_t value) {
  ProcessorState* F = SPR_Fused_Partner(T);
  if (!F) return;
  // Without threads there is no instruction to fire triggers for; the partner's cell is still
  // stored.
  IOPDesc* fi = F->smt_threads ? F->smt_threads[0].curinst : nullptr;
  Cell& c = F->*cell;
  SPR_Fire_Write_Triggers(fi, c.trig, c.value, value);
  cell_cooked_set(c, value);
}

SPR_MT(HMEER) {
  store_fused_partner(iop->T, &ProcessorState::_HMEER, value);
  iSET_HMEER(iop, value);
}
SPR_MT(RWMR) {
  store_fused_partner(iop->T, &ProcessorState::_RWMR, value);
  iSET_RWMR(iop, value);
}

SPR_MT(DPDES) {
  if (!SPR_Facility_Check(iop, 10, nullptr)) return;
  // Trimmed before the partner copy, so both cores receive the same value. The read side applies
  // the same mask: a low byte of 0xFF becomes 0x03.
  if (TPO(iop->T, PO_DROSSEL_EN_4_LPAR_SYSTEM)) value &= ~0xFCull;
  store_fused_partner(iop->T, &ProcessorState::_DPDES, value);
  iSET_DPDES(iop, value);
}

SPR_MF(DPDES) {
  if (!SPR_Facility_Check(iop, 10, nullptr)) {
    *no_result = 1;
    return 0;
  }
  uint64_t v = iGET_DPDES(iop);
  if (TPO(iop->T, PO_DROSSEL_EN_4_LPAR_SYSTEM)) v &= ~0xFCull;
  return v;
}

SPR_MF(TIR) {
  if (!SPR_Facility_Check(iop, 10, nullptr)) {
    *no_result = 1;
    return 0;
  }
  uint64_t v = iGET_TIR(iop);
  uint64_t msr = SPR_Get_MSR(iop);
  // Hypervisor and problem state get TIR unchanged. Only privileged state without hypervisor
  // rights sees it narrowed: a TIR of 6 reads as 0 with one LPAR per thread, as 2 with the two-bit
  // setting, and as 6 otherwise. The LPAR test comes first and wins if both bits are set.
  if (msr_hyper(msr) || msr_problem(msr)) return v;
  uint64_t sc1 = iop->T->_SIM_CTRL1.value;
  if (sc1 & SIM_CTRL1_LPAR_PER_THREAD) return 0;
  if (sc1 & SIM_CTRL1_TIR_TWO_BITS) return v & 3;
  return v & 7;
}

SPR_MT(TIR) {
  (void)value;
  // The value is never stored; both calls are made for the exceptions they may raise. Returning
  // after the first keeps it to one.
  if (SPR_EVIRT(iop, false, false)) return;
  SPR_Facility_Check(iop, 10, nullptr);
}

// --- power management, PMCR, SCOM ------------------------------------------------------

SPR_MF(PMSR) {
  if (SPR_In_Hypervisor_State(iop)) {
    if (iGET_SIM_CTRL(iop) & 0x4000000000ull) {
      SPR_Set_RT(iop, 0);
      *no_result = 1;
      return 0;
    }
    return iGET_PMSR(iop);
  }
  *no_result = 1;
  if (!SPR_EVIRT(iop, true, false)) interrupt_PrivilegedInstruction(iop);
  return 0;
}

SPR_MT(PMSR) {
  (void)value;
  if (!TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10)) {
    if (!SPR_In_Hypervisor_State(iop)) interrupt_PrivilegedInstruction(iop);
    return;
  }
  SPR_EVIRT(iop, true, true);
}

// Takes the byte that starts at a big-endian bit number, where bit 0 is the most significant. For
// 0x12FE000000000000, bit 8 means a shift by 48, giving 0xFE, or -2. The signed type matters
// because the callers compare these bytes as signed numbers.
static int8_t sbyte(uint64_t v, int big_endian_bit) {
  return (int8_t)(uint8_t)(v >> (56 - big_endian_bit));
}

// Brings PMSR's global and local values in line with a PMCR request.
static void recompute_PMSR(IOPDesc* iop, ProcessorState* P, uint64_t pmcr) {
  int8_t g = sbyte(pmcr, 0), l = sbyte(pmcr, 8);
  Reg64& pmsr = P->_PMSR;
  // The instruction record belongs to this thread, so the iGET and iSET accessors are used only
  // for its own processor. A partner's cell is read and stored directly.
  uint64_t old = (P == iop->T->processor) ? iGET_PMSR(iop) : pmsr.value;
  int8_t lo = sbyte(old, 16), hi = sbyte(old, 24);
  // Clamps a request to the limits held in PMSR itself. With lo -16 and hi 4, a request of 10
  // gives 4, -20 gives -16 and 0 stays 0. Only the top two bytes of PMSR are replaced, so the
  // limits survive.
  auto pick = [&](int8_t req) -> int8_t { return req > hi ? hi : (req > lo ? req : lo); };
  uint64_t nv = (old & 0x0000FFFFFFFFFFFFull) | ((uint64_t)(uint8_t)pick(g) << 56) |
                ((uint64_t)(uint8_t)pick(l) << 48);
  if (P == iop->T->processor) {
    iSET_PMSR(iop, nv);
  } else {
    cell_cooked_set(pmsr, nv);
  }
}

SPR_MT(PMCR) {
  PRE;
  iSET_PMCR(iop, value);
  recompute_PMSR(iop, P, value);
  if (ProcessorState* F = SPR_Fused_Partner(T)) {
    if (F->_PMCR.value != value) {
      cell_cooked_set(F->_PMCR, value);
      recompute_PMSR(iop, F, value);
    }
  }
}

SPR_MT(SCOMC) {
  if ((value & 0x800) && TPO(iop->T, PO_DROSSEL_EN_4_LPAR_SYSTEM)) value &= ~0x30ull;
  iSET_SCOMC(iop, value);
}

// The 0x200 enable is also the top bit of the 0x3F8 field being counted. 0x208 becomes 0x210. From
// 0x3F8 the field wraps to 0, which clears the enable too and ends the stepping.
static void scomc_autoincrement(IOPDesc* iop) {
  uint64_t c = iGET_SCOMC(iop);
  if (!(c & 0x200)) return;
  uint64_t field = ((c & 0x3F8) >> 3) + 1;
  iSET_SCOMC(iop, (c & ~0x3F8ull) | ((field << 3) & 0x3F8));
}

SPR_MF(SCOMD) {
  (void)no_result;
  // The data access has to come before the increment, since SCOMC still selects the register that
  // this instruction means.
  uint64_t v = GUESS_SCOMD_Register(iop->T, (Register_Access_Reason)9);
  scomc_autoincrement(iop);
  return v;
}
SPR_MT(SCOMD) {
  FORCE_SCOMD_Register(iop->T, value, RAR_INST);
  scomc_autoincrement(iop);
}

// --- CTRL, CIR, GSR, TRIG, TRACE, SPRG3 --------------------------------------------

static void fire_sim_ctrl_read(IOPDesc* iop) {
  Reg64& c = iop->T->_SIM_CTRL;
  if (Reg_Has_Read_Triggers_Inline(c.trig)) Invoke_Reg_Read_Triggers(iop, c.trig, c.value);
}

SPR_MF(CTRL_RO) {
  (void)no_result;
  uint64_t v = Read_CTRL(iop);
  fire_sim_ctrl_read(iop);
  return CTRL_filter_on_mode(iop, v);
}
SPR_MT(CTRL_RO) {
  (void)value;
  if (msr_problem(SPR_Get_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  SPR_EVIRT(iop, false, false);
}

SPR_MF(CTRL) {
  *no_result = 1;
  if (msr_problem(SPR_Get_MSR(iop))) {
    interrupt_PrivilegedInstruction(iop);
    return 0;
  }
  SPR_EVIRT(iop, true, false);
  return 0;
}

SPR_MT(CTRL) {
  ThreadState* T = iop->T;
  // With neither option set, no state is checked here and the value goes to
  // CTRL_filter_val_to_write whole. With either one, problem state is refused and only the lowest
  // bit is kept.
  if (TPO(T, PO_DROSSEL_STYLE_CTRL) || TPO(T, PO_NIVRA_STYLE_CTRL)) {
    if (msr_problem(SPR_Get_MSR(iop))) {
      interrupt_PrivilegedInstruction(iop);
      return;
    }
    value &= 1;
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "CTRL")) return;
  }
  Write_CTRL(iop, CTRL_filter_val_to_write(value));
  fire_sim_ctrl_read(iop);
}

SPR_MT(CIR) {
  (void)value;
  if (msr_problem(SPR_Get_MSR(iop))) {
    interrupt_PrivilegedInstruction(iop);
    return;
  }
  SPR_EVIRT(iop, false, false);
}

SPR_MF(GSR) {
  SPR_EVIRT(iop, true, false);
  *no_result = 1;
  return 0;
}
SPR_MT(GSR) {
  (void)value;
  if (msr_problem(SPR_Get_MSR(iop))) interrupt_PrivilegedInstruction(iop);
}

SPR_MF(TRIG) {
  SPR_EVIRT(iop, true, false);
  *no_result = 1;
  return 0;
}
// A write is dropped silently in every state, whereas a read can raise through SPR_EVIRT.
SPR_MT(TRIG) {
  (void)iop;
  (void)value;
}

SPR_MF(TRACE) {
  *no_result = 1;
  if (msr_problem(SPR_Get_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
    return 0;
  }
  SPR_EVIRT(iop, true, true);
  return 0;
}

SPR_MT(SPRG3_RO) {
  (void)value;
  if (msr_problem(SPR_Get_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  SPR_EVIRT(iop, false, true);
}

SPR_MF(L2QOSR) {
  *no_result = 1;
  if (TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10)) {
    SPR_EVIRT(iop, true, true);
  } else if (!SPR_In_Hypervisor_State(iop)) {
    interrupt_PrivilegedInstruction(iop);
  }
  return 0;
}

SPR_MT(L2QOSR) {
  bool hyper = SPR_In_Hypervisor_State(iop);
  if (!hyper) {
    // SPR_EVIRT is evaluated as part of the condition, so the privileged interrupt is raised only
    // if the EVIRT rule did not already raise.
    if (!(TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10) && SPR_EVIRT(iop, true, false)))
      interrupt_PrivilegedInstruction(iop);
    return;
  }
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "L2QOSR")) return;
  iSET_L2QOSR(iop, value);
}

// --- PSSCR, IMC, DAWR ---------------------------------------------------------------

SPR_MF(PSSCR_SU) {
  (void)no_result;
  uint64_t v = iGET_PSSCR(iop);
  return SPR_In_Hypervisor_State(iop) ? v : (v & 0xF0000000000003FFull);
}
SPR_MT(PSSCR_SU) {
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "PSSCR")) return;
  // Outside hypervisor state the 0x7F0000 field cannot be changed. With 0x450000 stored, writing
  // 0x120003 gives 0x450003.
  if (!SPR_In_Hypervisor_State(iop))
    value = (value & ~0x7F0000ull) | (iop->T->_PSSCR.value & 0x7F0000ull);
  iSET_PSSCR(iop, value);
}
SPR_MT(PSSCR) {
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "PSSCR")) return;
  iSET_PSSCR(iop, value);
}
SPR_PGUESS(PSSCR_SU) {
  (void)reason;
  return T->_PSSCR.value;
}
SPR_PFORCE(PSSCR_SU) {
  (void)reason;
  cell_cooked_set(T->_PSSCR, value);
}

SPR_MF(IMC) {
  (void)no_result;
  ThreadState* T = iop->T;
  if (TPO(T, PO_IMC_IS_NOT_AN_ARCHITECTURAL_REGISTER) || !TPO(T, PO_MF_IMC_RETURNS_VALUE)) return 0;
  return tGUESS_IMC(T);
}

// While this hook is null or returns 0, MT_IMC ignores writes meant for the IMA array.
int (*reg_enabled_ima_write)(void) = nullptr;

// The two masks do not overlap and together cover all 64 bits, so each bit comes from either the
// new value or the old entry. The low four bits come from the old entry.
static void Drossel_MtimcFullMatch(IOPDesc* iop, uint64_t old, uint64_t* value) {
  if (iGET_SIM_CTRL(iop) & 0x10)
    *value = (*value & 0xFFFFFFFF0007C010ull) | (old & 0x00000000FFF83FEFull);
}

SPR_MT(IMC) {
  PRE;
  if (!PO(P, PO_MT_IMC_SETS_ARRAY)) {
    cell_cooked_set(P->_IMC, value);
    return;
  }
  // The entry number is read before Drossel_MtimcFullMatch can replace the low four bits. Numbers
  // 5 to 7 and 13 to 15 have no entry and are ignored.
  int n = (int)(value & 0xF);
  if (!(reg_enabled_ima_write && reg_enabled_ima_write())) return;
  Reg64* ima = nullptr;
  switch (n) {
    case 0:
      ima = &P->_IMA0;
      break;
    case 1:
      ima = &P->_IMA1;
      break;
    case 2:
      ima = &P->_IMA2;
      break;
    case 3:
      ima = &P->_IMA3;
      break;
    case 4:
      ima = &P->_IMA4;
      break;
    case 8:
      ima = &P->_IMA8;
      break;
    case 9:
      ima = &P->_IMA9;
      break;
    case 10:
      ima = &P->_IMA10;
      break;
    case 11:
      ima = &P->_IMA11;
      break;
    case 12:
      ima = &P->_IMA12;
      break;
    default:
      return;
  }
  if (n <= 4) Drossel_MtimcFullMatch(iop, ima->value, &value);
  ima->value = value & mask64(*ima);
  Decide_if_we_want_to_check_IMC(P, n, value);
}

SPR_MF(DAWR0) {
  if (!SPR_Ultravisor_Check(iop, IDX_DAWR0)) {
    *no_result = 1;
    return 0;
  }
  return iGET_DAWR0(iop);
}
SPR_MF(DAWRX0) {
  if (!SPR_Ultravisor_Check(iop, IDX_DAWRX0)) {
    *no_result = 1;
    return 0;
  }
  return iGET_DAWRX0(iop);
}

// Call this after the register has been stored: DAWR_Active reads DAWR0 and DAWRX0 afresh to tell
// the translator whether a watchpoint is on.
static void dawr_translator_update(IOPDesc* iop, const char* what) {
  if (!reg_machine_in_translating_mode(iop->T->M)) return;
  if (reg_env.emat_zap) reg_env.emat_zap(what, __FILE__, __LINE__);
  if (reg_env.turbo_update_xlate) reg_env.turbo_update_xlate(iop->T, DAWR_Active(iop));
}

SPR_MT(DAWR0) {
  if (!SPR_Ultravisor_Check(iop, IDX_DAWR0)) return;
  uint64_t old = iop->T->_DAWR0.value;
  iSET_DAWR0(iop, value);
  if (old != iop->T->_DAWR0.value) dawr_translator_update(iop, "MT_DAWR0");
}

SPR_MT(DAWRX0) {
  if (!SPR_Ultravisor_Check(iop, IDX_DAWRX0)) return;
  if (!SPR_In_Hypervisor_State(iop)) value &= 0x4;
  uint64_t old = iGET_DAWRX0(iop);
  iSET_DAWRX0(iop, value);
  uint64_t nv = iop->T->_DAWRX0.value;
  // If neither the old nor the new value has a 0x60 bit, the watchpoint was off and stays off, so
  // the translator need not be told.
  if (old != nv && ((old | nv) & 0x60)) dawr_translator_update(iop, "MT_DAWRX0");
}

// --- thread priority (PPR) -----------------------------------------------------------

constexpr uint64_t PPR_PRIORITY = 0x001C000000000000ull;

static uint64_t read_tsrl(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t v = COOKED_GET_TSRL(T, RAR_INST);
  if (Reg_Has_Read_Triggers_Inline(T->_TSRL.trig)) Invoke_Reg_Read_Triggers(iop, T->_TSRL.trig, v);
  return v;
}

// Changes only the priority field of TSRL and keeps the rest of the current value. The early
// returns leave the register untouched, while a request refused further down still writes the
// current value back, along with its triggers and written-bit marks.
static void write_priority(IOPDesc* iop, uint64_t value, bool view32) {
  ThreadState* T = iop->T;
  bool opt = TPO(T, PO_TSCR_DOES_NOT_CONTROL_PRIORITY);
  // Moves the 32-bit view's field to its place in the 64-bit layout. 0x100000 becomes
  // 0x0010000000000000, and the shift by 50 below then gives level 4.
  if (view32) value = (value & 0x1C0000ull) << 32;
  uint64_t p = value & PPR_PRIORITY;
  unsigned q = (unsigned)(p >> 50);
  uint32_t tscr = iGET_TSCR(iop);
  uint64_t cur = read_tsrl(iop);
  uint32_t pspb = iGET_PSPB(iop);
  uint64_t msr = SPR_Get_MSR(iop);
  bool problem = msr_problem(msr), hyper = msr_hyper(msr), super = !problem && !hyper;

  if (problem && (iGET_PCR(iop) & PCR_V206) && (q == 1 || q == 5)) return;
  if (super && !(tscr & 0x10000) && !opt) return;
  if (problem && !(tscr & 0x8000) && !opt) return;
  // In problem state, level 5 needs a nonzero PSPB; otherwise the request is lowered to 4 instead
  // of being refused. p has to be rebuilt because it is what gets stored.
  if (problem && q == 5 && pspb == 0) {
    q = 4;
    p = (uint64_t)q << 50;
  }
  bool take;
  // Hypervisor state may set any level but 0, and privileged state 1 to 6. Problem state may set 1
  // to 5 while PSPB is nonzero, else 1 to 4. Privileged requests for 0 or 7 fall through to the
  // later tests, which refuse them.
  if (hyper && q != 0)
    take = true;
  else if (super && q >= 1 && q <= 6 && ((tscr & 0x10000) || opt))
    take = true;
  else if (!(tscr & 0x8000) && !opt)
    take = false;
  else if (q == 0)
    take = false;
  else if (pspb != 0 ? q > 5 : q > 4)
    take = false;
  else
    take = true;
  uint64_t nv = take ? ((cur & ~PPR_PRIORITY) | p) : cur;
  if (!view32) {
    smt_WriteTSRL(T, nv);
  } else {
    cell_fire_write(iop, T->_TSRL, COOKED_GET_TSRL(T, RAR_TRACE), nv);
    COOKED_SET_TSRL(T, nv, RAR_INST);
  }
  T->_TSRL.written_bits_has_been_specified = 1;
  T->_TSRL.written_bits_mask |= mask64(T->_TSRL);
}

SPR_MT(PPR) { write_priority(iop, value, false); }
void MT_PPR32(IOPDesc* iop, uint64_t value) { write_priority(iop, value, true); }

SPR_MF(PPR) {
  (void)no_result;
  return read_tsrl(iop);
}

SPR_MF(PPR32) {
  if (msr_problem(SPR_Get_MSR(iop)) && (iGET_PCR(iop) & PCR_V206)) {
    interrupt_IllegalInstruction(iop, "");
    return 0;
  }
  uint64_t v = read_tsrl(iop);
  if (TPO(iop->T, PO_SERVER_PPR32)) {
    // RT gets the upper word, which puts the priority field at 0x1C0000, the place where
    // write_priority expects it in the 32-bit view.
    SPR_Set_RT(iop, v >> 32);
    *no_result = 1;
  }
  return v;
}

// Shows the other thread's TSRL, cut to 32 bits with the low 20 cleared, so 0xABCDE123 appears as
// 0xABC00000. A core with a single thread gives 0, and the force routine below ignores writes
// there.
SPR_PGUESS(TSR1) {
  (void)reason;
  if (!T->processor || T->processor->num_threads <= 1) return 0;
  ThreadState* O = OTHER_THREAD(T);
  return O ? (uint32_t)(COOKED_GET_TSRL(O, RAR_NONE) & ~0xFFFFFull) : 0;
}
SPR_PFORCE(TSR1) {
  (void)reason;
  if (!T->processor || T->processor->num_threads <= 1) return;
  ThreadState* O = OTHER_THREAD(T);
  if (O) COOKED_SET_TSRL(O, (uint32_t)value & ~0xFFFFFull, RAR_NONE);
}

// Per-SPR routines of the performance monitor, event-based branches,
// transactional memory, load monitoring, TAR and DSCR.
#include "foundation/debug_flags.h"
#include "registers/reg_env.h"
#include "registers/sim_ctrl_bits.h"
#include "regaccess/spr_routines.h"

// Implements the bodies that the SPR table calls for these registers. A typical access clears its
// gates first (compatibility bits in PCR, facility availability, privilege), then masks or merges
// the bits that problem state may touch, and only then reads or stores the register. Writes to
// registers outside the transaction checkpoint are dropped in transactional state. A refused read
// returns 0 and either raises an interrupt, sets no_result, or both. The counters live in two
// places, the register cell and the running counter behind PMC_get_counter, and the freeze state
// can decide which one is read.
constexpr int FAC_DSCR = 2, FAC_PMU = 3, FAC_EBB = 7, FAC_TAR = 8, FAC_LM = 11;

// Returns 1 when the caller must drop its write, which is only in transactional, not suspended,
// state. Asking has a side effect, as the failure is recorded through the hook, so callers do it
// after their other checks have passed.
extern "C" int HTM_NON_CKPT_REG_MODIFIED(IOPDesc* iop, const char* register_name) {
  uint64_t msr = iGET_MSR(iop);
  if ((msr & MSR_TS) != MSR_TS_T) return 0;
  ThreadState* T = iop->T;
  if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
    sim_do_debug(
        "HTM", T->processor, T,
        "Thread %s, HTMTID_%08X. non TM checkpointed SPR: '%s' modified in Transactional mode.",
        T->name ? T->name : "", (unsigned)T->htm_transaction_number, register_name);
  if (reg_env.htm_record_failure) reg_env.htm_record_failure(T, 0x1800000, T->_PC.value, 1, 0, msr);
  return 1;
}

// Builds the set of MMCR0 freeze bits that apply to the current state and tests whether any is on.
// Problem state without hypervisor and with MSR_PMM clear gives 0x80000000 + 0x20000000 +
// 0x08000000 = 0xA8000000; hypervisor outside problem state with MSR_PMM set gives 0xD0000000.
bool Frozen_PMC(IOPDesc* iop) {
  uint64_t msr = iGET_MSR(iop);
  uint64_t m = msr_hyper(msr) ? 0xC0000000ull : 0x80000000ull;
  if (msr_problem(msr)) m |= 0x20000000;
  m |= (msr & MSR_PMM) ? 0x10000000 : 0x08000000;
  return (iGET_MMCR0(iop) & m) != 0;
}

// PMCC gating of problem-state access: -1 when not gated, else the PMCC field.
static int pmcc_gate(IOPDesc* iop) {
  if (!TPO(iop->T, PO_DROSSEL_PMCC_GATED_ACCESSIBLITY)) return -1;
  if (!msr_problem(iGET_MSR(iop))) return -1;
  // PMCC is the two-bit field at 0xC0000: an MMCR0 of 0x80000 gives 2.
  return (int)((iGET_MMCR0(iop) >> 18) & 3);
}

// Returns 0 so that a reader can refuse in its return statement. Writers have no result flag and
// pass null.
static uint64_t pmcc_refuse(IOPDesc* iop, boolean* no_result) {
  interrupt_FacilityUnavailable(iop, FAC_PMU, Reg_Instruction_Text(iop));
  if (no_result) *no_result = 1;
  return 0;
}

// A problem-state read of a monitor-control register under PMCC gating:
// refused under PMCC = 1, masked as PMCC = 0, 2 or 3 shows it, whole when not
// gated.
static uint64_t pmcc_view(IOPDesc* iop, boolean* no_result, uint64_t v, uint64_t mask0,
                          uint64_t mask2, uint64_t mask3) {
  switch (pmcc_gate(iop)) {
    case 1:
      return pmcc_refuse(iop, no_result);
    case 0:
      return v & mask0;
    case 2:
      return v & mask2;
    case 3:
      return v & mask3;
    // Takes the -1 of an ungated access, so privileged code sees the whole register.
    default:
      return v;
  }
}

// The v2.06 (0x4) / v2.07 (0x8) compatibility check in problem state: true when it raised.
static bool pcr_compat_refuses(IOPDesc* iop, uint64_t bit) {
  // Leaves no_result alone, so a reader that returns 0 after this relies on the raised interrupt
  // to keep RT unwritten.
  if (msr_problem(iGET_MSR(iop)) && (iGET_PCR(iop) & bit)) {
    interrupt_IllegalInstruction(iop, "");
    return true;
  }
  return false;
}

// On failure a reader also withholds its result; writers pass null for no_result.
static bool facility(IOPDesc* iop, int f, boolean* no_result) {
  if (SPR_Facility_Check(iop, f, nullptr)) return true;
  if (no_result) *no_result = 1;
  return false;
}

// --- privileged views --------------------------------------------------------------

#define PMU_READ(NAME)                                \
  SPR_MF(NAME) {                                      \
    if (!facility(iop, FAC_PMU, no_result)) return 0; \
    return iGET_##NAME(iop);                          \
  }
// These views need the facility but ignore PMCC; the user-numbered views further down apply it.
PMU_READ(MMCR0)
PMU_READ(MMCR1)
PMU_READ(MMCR2)
PMU_READ(MMCRA)
PMU_READ(SIER)
PMU_READ(SIAR)
PMU_READ(SDAR)

static uint64_t pmc_live(IOPDesc* iop, int n) { return PMC_get_counter(iop->T, n); }

// Every number other than 1 to 5 selects PMC6, so callers must keep n within 1 to 6.
static uint32_t& pmc_cell(ThreadState* T, int n) {
  switch (n) {
    case 1:
      return T->_PMC1.value;
    case 2:
      return T->_PMC2.value;
    case 3:
      return T->_PMC3.value;
    case 4:
      return T->_PMC4.value;
    case 5:
      return T->_PMC5.value;
    default:
      return T->_PMC6.value;
  }
}
// Hands out the whole register rather than its raw value, because cell_cooked_set works on the
// register object.
static Reg32& pmc_reg(ThreadState* T, int n) {
  switch (n) {
    case 1:
      return T->_PMC1;
    case 2:
      return T->_PMC2;
    case 3:
      return T->_PMC3;
    case 4:
      return T->_PMC4;
    case 5:
      return T->_PMC5;
    default:
      return T->_PMC6;
  }
}

// While counters 5 and 6 are frozen their value is taken from the register cell, otherwise from
// the running counter.
static uint64_t pmc56_value(IOPDesc* iop, int n) {
  return Frozen_PMC(iop) ? pmc_cell(iop->T, n) : pmc_live(iop, n);
}

#define PMC_READ(N)                                         \
  SPR_MF(PMC##N) {                                          \
    if (!facility(iop, FAC_PMU, no_result)) return 0;       \
    return N <= 4 ? pmc_live(iop, N) : pmc56_value(iop, N); \
  }
// Counters 1 to 4 always read the running counter; only 5 and 6 look at the freeze state.
PMC_READ(1)
PMC_READ(2)
PMC_READ(3)
PMC_READ(4)
PMC_READ(5)
PMC_READ(6)

SPR_MT(MMCR0) {
  if (!facility(iop, FAC_PMU, nullptr)) return;
  // Without the option these bits are forced to 0: 0x803F0701 is stored as 0x80000001. The mask
  // covers 0xC0000, so PMCC cannot be set through this register then.
  if (!TPO(iop->T, PO_MIREO_SPR_IMPLEMENTED_MASK)) value &= ~0x3F0700ull;
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCR0")) return;
  iSET_MMCR0(iop, value);
  // Takes only the thread, so whatever it needs from MMCR0 has to be stored before the call.
  PMC_set_group_id(iop->T);
}

#define PMU_WRITE(NAME, GROUP)                         \
  SPR_MT(NAME) {                                       \
    if (!facility(iop, FAC_PMU, nullptr)) return;      \
    if (HTM_NON_CKPT_REG_MODIFIED(iop, #NAME)) return; \
    iSET_##NAME(iop, value);                           \
    if (GROUP) PMC_set_group_id(iop->T);               \
  }
// The flag marks the registers after whose change the group id must be recomputed, MMCR1 and
// MMCRA. MMCR0 has its own body because of its mask.
PMU_WRITE(MMCR1, true)
PMU_WRITE(MMCRA, true)
PMU_WRITE(MMCR2, false)
PMU_WRITE(SIER, false)
PMU_WRITE(SDAR, false)
PMU_WRITE(SIAR, false)

static void pmc_store(IOPDesc* iop, int n, uint64_t value) {
  Reg32& c = pmc_reg(iop->T, n);
  cell_cooked_set(c, value);
  PMC_set_counter(iop->T, n, value);
}

#define PMC_WRITE(N)                                      \
  SPR_MT(PMC##N) {                                        \
    if (!facility(iop, FAC_PMU, nullptr)) return;         \
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "PMC" #N)) return; \
    pmc_store(iop, N, value);                             \
  }
PMC_WRITE(1)
PMC_WRITE(2)
PMC_WRITE(3)
PMC_WRITE(4)
PMC_WRITE(5)
PMC_WRITE(6)

// --- problem-state views ------------------------------------------------------------

SPR_MF(UMMCR0) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  // PMCC 0 hides only the bits 0xE00, while 2 and 3 show the upper half plus 0x84000080. With a
  // low half of 0x80080F80, PMCC is 2 and the reader sees 0x80000080.
  return pmcc_view(iop, no_result, iGET_MMCR0(iop), 0xFFFFFFFFFFFFF1FFull, 0xFFFFFFFF84000080ull,
                   0xFFFFFFFF84000080ull);
}

SPR_MF(UMMCR1) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  uint64_t v = iGET_MMCR1(iop);
  int g = pmcc_gate(iop);
  if (g == 0) return v & 0xFFFFFFFFull;
  // Under gating PMCC 1, 2 and 3 all refuse this register. The -1 of an ungated access fails both
  // tests and gets the full value.
  if (g > 0) return pmcc_refuse(iop, no_result);
  return v;
}

SPR_MF(UMMCRA) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  return pmcc_view(iop, no_result, iGET_MMCRA(iop), 0xFFFB7737ull, 0x3FF80000ull, 0x3FF80000ull);
}

SPR_MF(UMMCR2) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  // The facility check comes first, so an unavailable facility takes precedence over the
  // compatibility refusal.
  if (pcr_compat_refuses(iop, PCR_V206)) return 0;
  // PMCC 3 shows four of the six bits that PMCC 2 shows. The write side uses the same two masks,
  // so keep them equal.
  return pmcc_view(iop, no_result, iGET_MMCR2(iop), ~0x3FFull, 0x4020100804020000ull,
                   0x4020100800000000ull);
}

SPR_MF(USIER) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  if (pcr_compat_refuses(iop, PCR_V206)) return 0;
  uint64_t v = iGET_SIER(iop);
  int g = pmcc_gate(iop);
  if (g == 1) return pmcc_refuse(iop, no_result);
  // Once PMCC 1 is ruled out, gated problem state sees the low 23 bits under every remaining
  // setting.
  if (g >= 0) return v & 0x7FFFFF;
  return v;
}

// REFUSE3 closes a counter under PMCC 3 as well as under 1; it is set for counters 5 and 6 below.
#define UPMC_READ(N, REFUSE3)                                              \
  SPR_MF(UPMC##N) {                                                        \
    if (!facility(iop, FAC_PMU, no_result)) return 0;                      \
    int g = pmcc_gate(iop);                                                \
    if (g == 1 || (REFUSE3 && g == 3)) return pmcc_refuse(iop, no_result); \
    return N <= 4 ? pmc_live(iop, N) : pmc56_value(iop, N);                \
  }
UPMC_READ(1, false)
UPMC_READ(2, false)
UPMC_READ(3, false)
UPMC_READ(4, false)
UPMC_READ(5, true)
UPMC_READ(6, true)

SPR_MF(USDAR) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  // PMCC 1 is the sole refusal here; 0, 2 and 3 show the full address.
  if (pmcc_gate(iop) == 1) return pmcc_refuse(iop, no_result);
  return iGET_SDAR(iop);
}
SPR_MF(USIAR) {
  if (!facility(iop, FAC_PMU, no_result)) return 0;
  if (pmcc_gate(iop) == 1) return pmcc_refuse(iop, no_result);
  return iGET_SIAR(iop);
}

// Problem-state PMCC decision for the user-view writes: false when the write stops.
static bool upmu_write_allowed(IOPDesc* iop, bool refuse3) {
  bool gated = TPO(iop->T, PO_DROSSEL_PMCC_GATED_ACCESSIBLITY);
  if (msr_problem(iGET_MSR(iop))) {
    int pmcc = (int)((iGET_MMCR0(iop) >> 18) & 3);
    // Reads are still possible with PMCC 0 or without gating, but problem-state writes are then
    // illegal instructions. PMCC 1 gives the facility interrupt instead.
    if (!gated || pmcc == 0) {
      interrupt_IllegalInstruction(iop, "");
      return false;
    }
    if (pmcc == 1 || (refuse3 && pmcc == 3)) {
      pmcc_refuse(iop, nullptr);
      return false;
    }
  }
  // Privileged code may write through the user numbers only when the gating option is on;
  // otherwise the write is silently ignored.
  return gated;
}

SPR_MT(UMMCR0) {
  if (!facility(iop, FAC_PMU, nullptr)) return;
  bool gated = TPO(iop->T, PO_DROSSEL_PMCC_GATED_ACCESSIBLITY);
  if (msr_problem(iGET_MSR(iop))) {
    uint64_t mmcr0 = iGET_MMCR0(iop);
    int pmcc = (int)((mmcr0 >> 18) & 3);
    if (!gated || pmcc == 0) {
      interrupt_IllegalInstruction(iop, "");
      return;
    }
    if (pmcc == 1) {
      pmcc_refuse(iop, nullptr);
      return;
    }
    // Problem state may change the upper half and 0x84000080; the other low bits keep their old
    // value. Writing 0xFFFFFFFF over 0x00080000 stores 0x84080080, so a program cannot change its
    // own PMCC.
    value = (value & 0xFFFFFFFF84000080ull) | (mmcr0 & 0x7BFFFF7Full);
  }
  if (!gated) return;
  // Uses the name of the underlying register, since UMMCR0 is only another view of MMCR0.
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCR0")) return;
  iSET_MMCR0(iop, value);
  PMC_set_group_id(iop->T);
}

SPR_MT(UMMCR2) {
  if (!facility(iop, FAC_PMU, nullptr)) return;
  if (pcr_compat_refuses(iop, PCR_V206)) return;
  bool gated = TPO(iop->T, PO_DROSSEL_PMCC_GATED_ACCESSIBLITY);
  if (msr_problem(iGET_MSR(iop))) {
    if (!gated) {
      interrupt_IllegalInstruction(iop, "");
      return;
    }
    int pmcc = (int)((iGET_MMCR0(iop) >> 18) & 3);
    uint64_t old = iGET_MMCR2(iop);
    uint64_t bits = 0;
    switch (pmcc) {
      case 0:
        interrupt_IllegalInstruction(iop, "");
        return;
      case 1:
        pmcc_refuse(iop, nullptr);
        return;
      case 2:
        bits = 0x4020100804020000ull;
        break;
      default:
        bits = 0x4020100800000000ull;
        break;
    }
    // Takes just the permitted bits from the new value and the rest from the old one. Under PMCC
    // 3, writing all ones over 0 stores 0x4020100800000000.
    value = (old & ~bits) | (value & bits);
  }
  if (!gated) return;
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCR2")) return;
  iSET_MMCR2(iop, value);
}

SPR_MT(UMMCRA) {
  if (!facility(iop, FAC_PMU, nullptr)) return;
  bool gated = TPO(iop->T, PO_DROSSEL_PMCC_GATED_ACCESSIBLITY);
  if (msr_problem(iGET_MSR(iop))) {
    int pmcc = (int)((iGET_MMCR0(iop) >> 18) & 3);
    if (!gated || pmcc == 0) {
      interrupt_IllegalInstruction(iop, "");
      return;
    }
    // Problem state leaves here whatever PMCC is: 1 raises, while 2 and 3 ignore the write, so
    // MMCRA can change only from privileged state.
    if (pmcc == 1) pmcc_refuse(iop, nullptr);
    return;
  }
  if (!gated) return;
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "MMCRA")) return;
  iSET_MMCRA(iop, value);
  PMC_set_group_id(iop->T);
}

// The privilege decision precedes the transaction check, so a refused write does not also record a
// transaction failure.
#define UPMC_WRITE(N, REFUSE3)                            \
  SPR_MT(UPMC##N) {                                       \
    if (!facility(iop, FAC_PMU, nullptr)) return;         \
    if (!upmu_write_allowed(iop, REFUSE3)) return;        \
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "PMC" #N)) return; \
    pmc_store(iop, N, value);                             \
  }
UPMC_WRITE(1, false)
UPMC_WRITE(2, false)
UPMC_WRITE(3, false)
UPMC_WRITE(4, false)
UPMC_WRITE(5, true)
UPMC_WRITE(6, true)

#define READ_ONLY_USER_VIEW(NAME)                                          \
  SPR_MT(NAME) {                                                           \
    (void)value;                                                           \
    if (msr_problem(iGET_MSR(iop))) interrupt_IllegalInstruction(iop, ""); \
  }
READ_ONLY_USER_VIEW(UMMCR1)
READ_ONLY_USER_VIEW(USDAR)
READ_ONLY_USER_VIEW(USIAR)

SPR_MT(USIER) {
  (void)value;
  // Must return after raising: the compatibility check fires only in problem state, where the next
  // line would raise a second interrupt.
  if (pcr_compat_refuses(iop, PCR_V206)) return;
  if (msr_problem(iGET_MSR(iop))) interrupt_IllegalInstruction(iop, "");
}

// --- debugger access to the counters ---------------------------------------------

#define PMC_GUESS14(N)                                                               \
  SPR_PGUESS(PMC##N) {                                                               \
    (void)reason;                                                                    \
    return TPO(T, PO_HULVEK_FREEZE_PMCS) ? T->_PMC##N.value : PMC_get_counter(T, N); \
  }
// The freeze option selects the register cell over the running counter. A debugger read has no
// instruction, so there are no gates and nothing can be raised.
PMC_GUESS14(1)
PMC_GUESS14(2)
PMC_GUESS14(3)
PMC_GUESS14(4)

static bool frozen_for_thread(ThreadState* T) {
  // Mirrors Frozen_PMC but takes MSR and MMCR0 straight from the thread, as there is no
  // instruction to go through. Change both masks together, or the debugger and mfspr will show
  // different values for PMC5 and PMC6.
  uint64_t msr = T->_MSR.value;
  uint64_t m = msr_hyper(msr) ? 0xC0000000ull : 0x80000000ull;
  if (msr_problem(msr)) m |= 0x20000000;
  m |= (msr & MSR_PMM) ? 0x10000000 : 0x08000000;
  return (T->_MMCR0.value & m) != 0;
}
#define PMC_GUESS56(N)                                                      \
  SPR_PGUESS(PMC##N) {                                                      \
    (void)reason;                                                           \
    return frozen_for_thread(T) ? T->_PMC##N.value : PMC_get_counter(T, N); \
  }
PMC_GUESS56(5)
PMC_GUESS56(6)

#define PMC_FORCE(N)                    \
  SPR_PFORCE(PMC##N) {                  \
    (void)reason;                       \
    cell_cooked_set(T->_PMC##N, value); \
  }
PMC_FORCE(1)
PMC_FORCE(2)
PMC_FORCE(3)
PMC_FORCE(4)
PMC_FORCE(5)
PMC_FORCE(6)

// --- event-based branches ----------------------------------------------------------

static bool ebb_checks(IOPDesc* iop, boolean* no_result) {
  if (pcr_compat_refuses(iop, PCR_V206)) {
    // Set here because the compatibility check leaves the flag alone, while facility sets it by
    // itself.
    if (no_result) *no_result = 1;
    return false;
  }
  return facility(iop, FAC_EBB, no_result);
}

SPR_MF(BESCR) {
  if (!ebb_checks(iop, no_result)) return 0;
  uint64_t v = iGET_BESCR(iop);
  // Hides the two 0xC0000000 bits from problem state while PCR disables transactional memory;
  // store_bescr preserves them on the way back.
  if (msr_problem(iGET_MSR(iop)) && (iGET_PCR(iop) & PCR_TM_DIS)) v &= ~0xC0000000ull;
  return v;
}
SPR_MF(BESCRU) {
  if (!ebb_checks(iop, no_result)) return 0;
  // Needs no such masking, because the hidden bits are in the low half that the shift drops.
  return iGET_BESCR(iop) >> 32;
}

// The bits hidden from problem state keep their old value, so writing back a masked read does not
// clear them. With 0x40000000 stored, a write of 0x80000001 leaves 0x40000001.
static void store_bescr(IOPDesc* iop, uint64_t value) {
  if (msr_problem(iGET_MSR(iop)) && (iGET_PCR(iop) & PCR_TM_DIS))
    value = (value & ~0xC0000000ull) | (iop->T->_BESCR.value & 0xC0000000ull);
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "BESCR")) return;
  iSET_BESCR(iop, value);
}

SPR_MT(BESCR) {
  if (!ebb_checks(iop, nullptr)) return;
  store_bescr(iop, value);
}

// Read-modify-write of BESCR. Returning at the first transaction check keeps the failure from
// being recorded again by the one in store_bescr.
#define BESCR_UPDATE(NAME, EXPR)                         \
  SPR_MT(NAME) {                                         \
    if (!ebb_checks(iop, nullptr)) return;               \
    if (HTM_NON_CKPT_REG_MODIFIED(iop, "BESCR")) return; \
    uint64_t b = iGET_BESCR(iop);                        \
    store_bescr(iop, EXPR);                              \
  }
// With BESCR 5 and value 3, the set form stores 7 and the reset form 4. The U forms shift value up
// by 32, so they leave the low half alone.
BESCR_UPDATE(BESCRS, b | value)
BESCR_UPDATE(BESCRSU, b | (value << 32))
BESCR_UPDATE(BESCRR, b & ~value)
BESCR_UPDATE(BESCRRU, b & ~(value << 32))

SPR_MF(EBBHR) {
  if (!ebb_checks(iop, no_result)) return 0;
  return iGET_EBBHR(iop);
}
SPR_MF(EBBRR) {
  if (!ebb_checks(iop, no_result)) return 0;
  return iGET_EBBRR(iop);
}
SPR_MT(EBBHR) {
  if (!ebb_checks(iop, nullptr)) return;
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "EBBHR")) return;
  iSET_EBBHR(iop, value);
}
SPR_MT(EBBRR) {
  if (!ebb_checks(iop, nullptr)) return;
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "EBBRR")) return;
  iSET_EBBRR(iop, value);
}

// --- TAR and DSCR -------------------------------------------------------------------

SPR_MF(TAR) {
  if (pcr_compat_refuses(iop, PCR_V206)) return 0;
  if (!facility(iop, FAC_TAR, no_result)) return 0;
  return iGET_TAR(iop);
}
SPR_MT(TAR) {
  if (pcr_compat_refuses(iop, PCR_V206)) return;
  if (!facility(iop, FAC_TAR, nullptr)) return;
  // No transaction check here or in DSCR: both registers belong to the checkpointed state, so a
  // failed transaction restores them.
  iSET_TAR(iop, value);
}
SPR_MF(DSCR) {
  if (!facility(iop, FAC_DSCR, no_result)) return 0;
  return iGET_DSCR(iop);
}
SPR_MT(DSCR) {
  if (!facility(iop, FAC_DSCR, nullptr)) return;
  iSET_DSCR(iop, value);
}
SPR_MF(UDSCR) {
  if (pcr_compat_refuses(iop, PCR_V206)) return 0;
  // Adds only the compatibility check; the facility test and the read itself are those of the
  // privileged number.
  return MF_DSCR(iop, no_result);
}
SPR_MT(UDSCR) {
  if (pcr_compat_refuses(iop, PCR_V206)) return;
  MT_DSCR(iop, value);
}

// --- load monitoring ---------------------------------------------------------------

// The SIM_CTRL1 disable bit: true when the access stops here.
static bool lm_disabled(IOPDesc* iop, boolean* no_result) {
  // True stops the access even if nothing was raised. Problem state gets an illegal instruction,
  // as does privileged state with both the option and LPCR_EVIRT on; other privileged accesses
  // become no-ops that leave RT unchanged.
  if (!(iGET_SIM_CTRL1(iop) & SIM_CTRL1_LDMX_DISABLE)) return false;
  if (msr_problem(iGET_MSR(iop))) {
    interrupt_IllegalInstruction(iop, "");
  } else if (TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10) && (iGET_LPCR(iop) & LPCR_EVIRT)) {
    interrupt_IllegalInstruction(iop, "");
    if (no_result) *no_result = 1;
  } else if (no_result) {
    *no_result = 1;
  }
  return true;
}

#define LM_READ(NAME)                                \
  SPR_MF(NAME) {                                     \
    if (pcr_compat_refuses(iop, PCR_V207)) return 0; \
    if (lm_disabled(iop, no_result)) return 0;       \
    if (!facility(iop, FAC_LM, no_result)) return 0; \
    return iGET_##NAME(iop);                         \
  }
#define LM_WRITE(NAME)                                 \
  SPR_MT(NAME) {                                       \
    if (pcr_compat_refuses(iop, PCR_V207)) return;     \
    if (lm_disabled(iop, nullptr)) return;             \
    if (!facility(iop, FAC_LM, nullptr)) return;       \
    if (HTM_NON_CKPT_REG_MODIFIED(iop, #NAME)) return; \
    iSET_##NAME(iop, value);                           \
  }
// Both directions test compatibility, the disable bit and the facility in that order, so a
// disabled register does not raise a facility interrupt.
LM_READ(LMRR)
LM_READ(LMSER)
LM_WRITE(LMRR)
LM_WRITE(LMSER)

SPR_MT(WORT) {
  // WORT has no facility or compatibility gate, and the value is cut to 32 bits before it is
  // stored.
  if (HTM_NON_CKPT_REG_MODIFIED(iop, "WORT")) return;
  iSET_WORT(iop, (uint32_t)value);
}

// --- transactional memory ------------------------------------------------------------

static bool tm_disabled(IOPDesc* iop) { return (iGET_SIM_CTRL(iop) & 0x100000000ull) != 0; }

// An unset hook counts as enabled.
static bool htm_enabled(IOPDesc* iop) {
  return !reg_env.htm_enabled_check || reg_env.htm_enabled_check(iop);
}

// The common read prologue of TFHAR and TFIAR: false when the read stops.
static bool tm_read_checks(IOPDesc* iop, boolean* no_result) {
  bool problem = msr_problem(iGET_MSR(iop));
  // Privileged code gets a quiet no-op when transactional memory is disabled. no_result is written
  // without a null test, so callers must supply it.
  if (tm_disabled(iop)) {
    if (problem) interrupt_IllegalInstruction(iop, "");
    *no_result = 1;
    return false;
  }
  if (pcr_compat_refuses(iop, PCR_V206)) return false;
  if (problem && (iGET_PCR(iop) & PCR_TM_DIS)) {
    interrupt_IllegalInstruction(iop, "");
    return false;
  }
  if (!htm_enabled(iop)) {
    *no_result = 1;
    return false;
  }
  return true;
}

SPR_MF(TFHAR) {
  if (!tm_read_checks(iop, no_result)) return 0;
  return iGET_TFHAR(iop);
}

SPR_MF(TFIAR) {
  if (!tm_read_checks(iop, no_result)) return 0;
  uint64_t v = iGET_TFIAR(iop);
  uint64_t msr = iGET_MSR(iop);
  // Hypervisor state sees every value. Privileged state sees 0 if the low two bits are exactly 2,
  // and problem state sees 0 unless bit 0 is set: 0x1002 is hidden from both, 0x1000 only from
  // problem state, 0x1001 from neither.
  if (msr_hyper(msr)) return v;
  if (!msr_problem(msr)) return (v & 3) == 2 ? 0 : v;
  return (v & 1) ? v : 0;
}

// The common write prologue of the TM registers: false when the write stops.
static bool tm_write_checks(IOPDesc* iop, const char* bad_thing, bool suspended_ok) {
  uint64_t msr = iGET_MSR(iop);
  bool problem = msr_problem(msr);
  if (tm_disabled(iop)) {
    if (problem) interrupt_IllegalInstruction(iop, "");
    return false;
  }
  if (pcr_compat_refuses(iop, PCR_V206)) return false;
  if (problem && (iGET_PCR(iop) & PCR_TM_DIS)) {
    interrupt_IllegalInstruction(iop, "");
    return false;
  }
  if (!htm_enabled(iop)) return false;
  uint64_t ts = msr & MSR_TS;
  if (ts) {
    // A transactional or suspended thread normally gets the Bad Thing interrupt. The exception
    // needs all three: a caller that allows it, suspended state and the SIM_CTRL1 bit. TFHAR
    // allows it, TFIAR does not.
    if (suspended_ok && ts == MSR_TS_S && (iGET_SIM_CTRL1(iop) & SIM_CTRL1_TFHAR_IN_SUSPENDED))
      return true;
    interrupt_HTM_Bad_Thing(iop, nullptr, bad_thing);
    return false;
  }
  return true;
}

SPR_MT(TFHAR) {
  if (!tm_write_checks(iop, "HTM move to TFHAR in TM transaction or suspend mode", true)) return;
  iSET_TFHAR(iop, value);
}

SPR_MT(TFIAR) {
  if (!tm_write_checks(iop, "HTM move to TFIAR in TM transaction or suspend mode", false)) return;
  iSET_TFIAR(iop, value);
}

static bool texasr_debug_bits(IOPDesc* iop) {
  if (!TPO(iop->T, PO_TM_DEBUG_ADDITIONAL_TEXASR_REPORTED_BITS)) return false;
  // Ignores the low byte and the 0x1000 bit of the PVR: 0x004E1102 reduces to 0x004E0100 and
  // returns false, 0x004E0200 returns true.
  return (iop->T->lpar_PS->_PVR.value & ~0x10FFu) != 0x004E0100u;
}

SPR_MF(TEXASR) {
  if (tm_disabled(iop)) {
    if (msr_problem(iGET_MSR(iop))) interrupt_IllegalInstruction(iop, "");
    *no_result = 1;
    return 0;
  }
  if (pcr_compat_refuses(iop, PCR_V206)) return 0;
  if (!SPR_TM_Usable_Check(iop)) return 0;
  if (!htm_enabled(iop)) {
    *no_result = 1;
    return 0;
  }
  uint64_t v = iGET_TEXASR(iop);
  if (msr_problem(iGET_MSR(iop))) v &= ~0x40000000ull;
  // Applies in every privilege state, hypervisor included, as long as the full-write bit is off.
  if (!(iGET_SIM_CTRL1(iop) & SIM_CTRL1_TEXASR_FULL_WRITE)) v &= ~0xFFC00000000ull;
  if (texasr_debug_bits(iop) && SPR_Problem_State_V207(iop)) v &= ~0x400000800000ull;
  return v;
}

// Shifts the already masked view, so it inherits all checks and the no_result handling of TEXASR.
SPR_MF(TEXASRU) { return MF_TEXASR(iop, no_result) >> 32; }

static void mt_texasr(IOPDesc* iop, uint64_t value, bool upper) {
  ThreadState* T = iop->T;
  const char* text = "HTM move to TEXASR in TM transaction or suspend mode";
  if (pcr_compat_refuses(iop, PCR_V206)) return;
  uint64_t msr = iGET_MSR(iop);
  // Unlike the TFHAR and TFIAR writes, disabled transactional memory raises here even in
  // privileged state.
  if (tm_disabled(iop) || (msr_problem(msr) && (iGET_PCR(iop) & PCR_TM_DIS))) {
    interrupt_IllegalInstruction(iop, "");
    return;
  }
  if (!htm_enabled(iop)) return;
  if (msr & MSR_TS) {
    interrupt_HTM_Bad_Thing(iop, nullptr, text);
    return;
  }
  // Taken from the raw cell and not through the read routine, so the bits that a read would mask
  // out are still there to be preserved.
  uint64_t old = T->_TEXASR.value;
  // Writing the upper half keeps the low one: 2 over 0x100000005 gives 0x200000005.
  if (upper) value = (value << 32) | (old & 0xFFFFFFFFull);
  if (texasr_debug_bits(iop)) {
    // Bits the writer may not change are put back from the old value; the second merge does the
    // same for problem state under v2.07 compatibility.
    if (!(iGET_SIM_CTRL1(iop) & SIM_CTRL1_TEXASR_FULL_WRITE))
      value = (value & ~0xFFC00000000ull) | (old & 0xFFC00000000ull);
    if (SPR_Problem_State_V207(iop))
      value = (value & ~0x400000800000ull) | (old & 0x400000800000ull);
  }
  iSET_TEXASR(iop, value);
}

SPR_MT(TEXASR) { mt_texasr(iop, value, false); }
SPR_MT(TEXASRU) { mt_texasr(iop, value, true); }

SPR_PGUESS(TEXASRU) {
  (void)reason;
  // Raw upper half, without the masks that an mfspr applies.
  return T->_TEXASR.value >> 32;
}
SPR_PFORCE(TEXASRU) {
  (void)reason;
  cell_cooked_set(T->_TEXASR, (value << 32) | (T->_TEXASR.value & 0xFFFFFFFFull));
}
SPR_PFORCE(TEXASR) {
  (void)reason;
  // A nonzero upper half also sets htm_tdoomed. Forcing a value that fits in 32 bits leaves the
  // flag as it was and does not clear it.
  if (value >> 32) T->htm_tdoomed = 1;
  cell_cooked_set(T->_TEXASR, value);
}

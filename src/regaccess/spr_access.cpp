// mfspr and mtspr: the privilege ladder, the table routines, and the policies
// for SPR numbers the processor does not define.
#include <cstdio>

#include "isa/operands.h"
#include "foundation/debug_flags.h"
#include "registers/reg_env.h"
#include "registers/reg_machine.h"
#include "regaccess/spr_routines.h"

namespace {

// Executes mfspr and mtspr by indexing the processor's SPR table with the number in the
// instruction. The core functions run an entry's event callback, take the access through the
// privilege ladder and hand it to GET_spr or SET_spr, where a host hook outranks the table
// routine. An entry that is absent, invalid or without a routine for that direction goes to an
// option-driven policy instead. GUESS_spr and FORCE_spr use the same table on behalf of a thread,
// with no instruction and so no ladder. Core functions and policies return 0 when ladder or policy
// refuses, otherwise 1.
constexpr int EXE_FAIL = 0, EXE_OK = 1;

// Register ids whose mtspr is refused in transactional state.
bool refused_in_transaction(SPR_IDX idx) {
  switch (idx) {
    case IDX_ACOP:
    case IDX_AMOR:
    case IDX_ASDR:
    case IDX_CFAR:
    case IDX_CTRL:
    case IDX_DAWR0:
    case IDX_DAWRX0:
    case IDX_CIABR:
    case IDX_DAR:
    case IDX_DEC:
    case IDX_DSISR:
    case IDX_HACOP:
    case IDX_HDAR:
    case IDX_HDEC:
    case IDX_HDSISR:
    case IDX_HEIR:
    case IDX_HID0:
    case IDX_HID1:
    case IDX_HID4:
    case IDX_HID5:
    case IDX_HMEER:
    case IDX_HMER:
    case IDX_HPMC1:
    case IDX_HPMC2:
    case IDX_HPMC3:
    case IDX_HPMC4:
    case IDX_HRMOR:
    case IDX_HSPRG0:
    case IDX_HSPRG1:
    case IDX_HSRR0:
    case IDX_HSRR1:
    case IDX_IMC:
    case IDX_LPCR:
    case IDX_LPIDR:
    case IDX_MMCRC:
    case IDX_MMCRH:
    case IDX_PCR:
    case IDX_PID:
    case IDX_PMCR:
    case IDX_PTCR:
    case IDX_PURR:
    case IDX_RMOR:
    case IDX_RWMR:
    case IDX_SCOMC:
    case IDX_SCOMD:
    case IDX_SDR1:
    case IDX_SPRG0:
    case IDX_SPRG1:
    case IDX_SPRG2:
    case IDX_SPRG3:
    case IDX_SPURR:
    case IDX_SRR0:
    case IDX_SRR1:
    case IDX_TB:
    case IDX_TB40:
    case IDX_TBL:
    case IDX_TBU:
    case IDX_TFMR:
    case IDX_TRACE:
    case IDX_TRIG0:
    case IDX_TRIG1:
    case IDX_TRIG2:
    case IDX_TSCR:
    case IDX_TSR:
    case IDX_TST:
    case IDX_UAMOR:
    case IDX_APSCR:
    case IDX_FSCR:
    case IDX_HFSCR:
    case IDX_IAMR:
    case IDX_DPDES:
    case IDX_DHDES:
    case IDX_PSPB:
    case IDX_RPR:
    case IDX_ICR:
    case IDX_VTB:
    case IDX_SPMC1:
    case IDX_SPMC2:
    case IDX_LDBAR:
    case IDX_PMICR:
    case IDX_TIDR:
      return true;
    default:
      return false;
  }
}

bool evirt_option(IOPDesc* iop) { return TPO(iop->T, PO_NIVRA_UNKNOWN_SPR_BIT10); }

// The privilege ladder on an access level; false after raising the refusal.
bool privilege_ladder(IOPDesc* iop, spr_table_entry* e, reg_access_level_e level) {
  // RAL_none is treated as strictly as RAL_ultra: both must pass the ultravisor check here and
  // then the hypervisor test below.
  if (level == RAL_ultra || level == RAL_none) {
    if (!SPR_Ultravisor_Check(iop, e->idx)) return false;
  }
  uint64_t msr = SPR_Get_MSR(iop);
  if (level == RAL_hyper || level == RAL_ultra || level == RAL_none) {
    // With the option and LPCR_EVIRT both on, a privileged but non-hypervisor access is raised as
    // an illegal instruction with hei_evirt set beforehand. Problem state is tested first because
    // it must still get the privileged interrupt.
    if (evirt_option(iop) && (iGET_LPCR(iop) & LPCR_EVIRT)) {
      if (msr_problem(msr)) {
        interrupt_PrivilegedInstruction(iop);
        return false;
      }
      if (!msr_hyper(msr)) {
        iop->hei_evirt = 1;
        interrupt_IllegalInstruction(iop, "");
        return false;
      }
    } else if (!msr_hyper(msr)) {
      interrupt_PrivilegedInstruction(iop);
      return false;
    }
  }
  // Relies on the enum order: every level that compares below RAL_user is closed to problem state.
  // Hypervisor levels that passed the block above are tested here too.
  if (level < RAL_user && msr_problem(msr)) {
    interrupt_PrivilegedInstruction(iop);
    return false;
  }
  // The 64-bit check is an optional hook; while it is unset, 64-bit-only registers are accepted.
  if (e->spr_64bit_only && reg_env.check_64bit_op_ok && !reg_env.check_64bit_op_ok(iop))
    return false;
  return true;
}

// An access to an undefined (or routine-less) SPR is reported once per number and processor.
void report_unknown_once(IOPDesc* iop, spr_table_entry* e, int n) {
  // A null entry (number outside the table) or a valid one gives no warning. The reported flag is
  // shared by both directions, so a warned mfspr silences a later mtspr of the same number.
  if (!e || e->valid || e->reported) return;
  sim_do_warning(WARN_NORMAL, "access to undefined SPR %d", n);
  if (sim_warning_level > 0 && reg_env.print_instruction) reg_env.print_instruction(iop);
  e->reported = 1;
}

bool strict(IOPDesc* iop) { return reg_machine_do_strict(iop->T->M) != 0; }

// Raises and returns 0, so a policy can raise and refuse in one return statement.
int illegal(IOPDesc* iop) {
  interrupt_IllegalInstruction(iop, "");
  return 0;
}
int privileged(IOPDesc* iop) {
  interrupt_PrivilegedInstruction(iop);
  return 0;
}

}  // namespace

// Also decodes mtspr words, since core_mtspr calls it too; this works because both instructions
// hold the SPR number in the same field.
int SPR_Number_Of(uint32_t w) { return (int)OperandsOf<II_mfspr>{w}.spr(); }

uint64_t Fetch_New_SPR_Value(IOPDesc* iop) {
  return iGET_GPR(iop, (int)OperandsOf<II_mtspr>{iop->instbody}.rs());
}

extern "C" uint64_t GET_spr(IOPDesc* iop, int n, boolean* no_result) {
  ProcessorState* P = iop->T->processor;
  if (!valid_spr_number(P, n) || !P->spr_table) return 0;
  spr_table_entry* e = &P->spr_table[n];
  if (!e->valid) return 0;
  // The host hook comes before read_spr. Its value is returned as it is, without the 32-bit cut
  // below, and no_result is not passed to it.
  if (e->rdte && e->rdte->alternative_read_spr)
    return call_alternative_read_spr(e->rdte, iop->T, RAR_INST);
  if (e->read_spr) {
    uint64_t v = e->read_spr(iop, no_result);
    // A 32-bit register must not leak upper bits: a routine result of 0x100000005 is returned as
    // 5.
    if (e->rdte && e->rdte->reg_type == RT_Reg32) v = (uint32_t)v;
    return v;
  }
  sim_do_warning(WARN_NORMAL, "mfspr of write-only SPR %d", n);
  return 0;
}

extern "C" void SET_spr(IOPDesc* iop, int n, uint64_t value) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  if (!valid_spr_number(P, n) || !P->spr_table) return;
  spr_table_entry* e = &P->spr_table[n];
  // This test precedes the hook and the table routine, so in transactional state neither sees the
  // write.
  if (refused_in_transaction(e->idx)) {
    uint64_t msr = T->_MSR.value;
    // Only the transactional value of the TS field refuses; suspended state goes on to the write.
    // TB40 and TBL are exempt below hypervisor state and fall through to the ordinary path.
    if ((msr & MSR_TS) == MSR_TS_T &&
        !(!msr_hyper(msr) && (e->idx == IDX_TB40 || e->idx == IDX_TBL))) {
      if (DEBUG_ON(DEBUG_HTM) || DEBUG_ON(DEBUG_HTM_TRANSITION) || DEBUG_ON(DEBUG_HTM_FAILURE))
        sim_do_debug(
            "HTM", P, T,
            "Thread %s, HTMTID_%08X. Unsupported mtspr register: '%s' in Transactional mode.",
            T->name ? T->name : "", (unsigned)T->htm_transaction_number,
            SPR_Name(e) ? SPR_Name(e) : "");
      // The write is dropped and recorded as a transaction failure through the hook, if one is
      // set. No interrupt is raised on this path.
      if (reg_env.htm_record_failure)
        reg_env.htm_record_failure(T, 0x1800000, T->_PC.value, 1, 0, msr);
      return;
    }
  }
  // The hook receives the full 64-bit value, because the cut for 32-bit registers comes later, and
  // its return code is ignored.
  if (e->rdte && e->rdte->alternative_write_spr) {
    call_alternative_write_spr(e->rdte, T, value, RAR_INST);
    return;
  }
  if (!e->write_spr) {
    sim_do_warning(WARN_NORMAL, "mtspr of read-only SPR %d", n);
    return;
  }
  if (e->rdte && e->rdte->reg_type == RT_Reg32) value = (uint32_t)value;
  e->write_spr(iop, value);
}

extern "C" int core_mfspr(IOPDesc* iop) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  int n = SPR_Number_Of(iop->instbody);
  spr_table_entry* e =
      (P && P->spr_table && n < P->number_in_spr_table) ? &P->spr_table[n] : nullptr;
  // Starts as "no result", so RT stays unchanged unless the table path or a policy says otherwise.
  boolean no_result = 1;
  uint64_t value = 0;
  // The callback runs before any privilege check, so it also sees accesses that are then refused
  // or undefined.
  if (e && e->mfspr_event_requested && e->mfspr_callback) e->mfspr_callback(T, n);
  if (e && e->valid && (e->read_spr || (e->rdte && e->rdte->alternative_read_spr))) {
    if (!privilege_ladder(iop, e, e->read_required_access_level)) return EXE_FAIL;
    // Cleared before the call because the read routines set no_result only to withhold a value and
    // don't clear it.
    no_result = 0;
    value = GET_spr(iop, n, &no_result);
  } else {
    report_unknown_once(iop, e, n);
    if (!MFSPR_Unknown_SPR_Policy(iop, n, &no_result, &value)) return EXE_FAIL;
  }
  // Either condition keeps RT intact, yet the instruction counts as executed. This is how a read
  // routine that raised or withheld its value ends.
  if (iop->exception || no_result) return EXE_OK;
  SPR_Set_RT(iop, value);
  return EXE_OK;
}

extern "C" int core_mtspr(IOPDesc* iop) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  int n = SPR_Number_Of(iop->instbody);
  spr_table_entry* e =
      (P && P->spr_table && n < P->number_in_spr_table) ? &P->spr_table[n] : nullptr;
  // The callback gets the RS value at this point, even if the ladder later refuses the write.
  if (e && e->mtspr_event_requested && e->mtspr_callback)
    e->mtspr_callback(T, n, Fetch_New_SPR_Value(iop));
  if (e && e->valid && (e->write_spr || (e->rdte && e->rdte->alternative_write_spr))) {
    if (!privilege_ladder(iop, e, e->write_required_access_level)) return EXE_FAIL;
    // The ladder can pass with an exception already pending on the instruction; the register must
    // then stay unwritten.
    if (iop->exception) return EXE_OK;
    SET_spr(iop, n, Fetch_New_SPR_Value(iop));
    return EXE_OK;
  }
  // Reached for read-only registers as well, since a valid entry without a write routine or hook
  // fails the test above.
  report_unknown_once(iop, e, n);
  return MTSPR_Unknown_SPR_Policy(iop, n) ? EXE_OK : EXE_FAIL;
}

extern "C" uint64_t GUESS_spr(ThreadState* T, int n, Register_Access_Reason reason) {
  ProcessorState* P = T ? T->processor : nullptr;
  // A null thread becomes a null processor, which valid_spr_number has to reject before
  // P->spr_table is read.
  if (!valid_spr_number(P, n) || !P->spr_table) return 0;
  spr_table_entry* e = &P->spr_table[n];
  // rdte is required here because it carries the width that decides the 32-bit cut. Host hooks are
  // not consulted, and a missing routine yields 0.
  if (!e->guess_spr || !e->rdte) return 0;
  uint64_t v = e->guess_spr(T, reason);
  return e->rdte->reg_type == RT_Reg32 ? (uint32_t)v : v;
}

extern "C" void FORCE_spr(ThreadState* T, int n, uint64_t value, Register_Access_Reason reason) {
  ProcessorState* P = T ? T->processor : nullptr;
  if (!valid_spr_number(P, n) || !P->spr_table) return;
  spr_table_entry* e = &P->spr_table[n];
  if (!e->force_spr || !e->rdte) return;
  // Cut before the call, so the force routine of a 32-bit register gets a value that fits.
  if (e->rdte->reg_type == RT_Reg32) value = (uint32_t)value;
  e->force_spr(T, value, reason);
}

// --- undefined-SPR policies -------------------------------------------------------------

int MFSPR_Unknown_SPR_Policy(IOPDesc* iop, int n, boolean* no_result, uint64_t* value) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  spr_table_entry* e = (valid_spr_number(P, n) && P->spr_table) ? &P->spr_table[n] : nullptr;
  auto noop = [&]() {
    *no_result = 1;
    return 1;
  };
  auto zero = [&]() {
    *value = 0;
    *no_result = 0;
    return 1;
  };
  auto msr_problem_now = [&]() { return msr_problem(SPR_Get_MSR(iop)); };

  // The options are tried in order and the first that decides wins, so moving a test changes
  // behaviour when several are set. A return of 1 means handled, with no_result telling whether
  // value reaches RT; 0 means an interrupt was raised.
  if (PO(P, PO_UNKNOWN_SPR_IGNORE)) return zero();
  if (PO(P, PO_UNKNOWN_SPR_ERROR)) return strict(iop) ? illegal(iop) : zero();
  if (PO(P, PO_INVALID_SPR_0_4_5_6) && (n == 0 || n == 4 || n == 5 || n == 6))
    return strict(iop) ? illegal(iop) : noop();
  if (PO(P, PO_VALID_SPR_284_285) && (n == 284 || n == 285))
    return msr_problem_now() ? privileged(iop) : noop();
  if (PO(P, PO_INVALID_SPR_1010) && n == 1010) return strict(iop) ? illegal(iop) : noop();
  // Problem state with PCR_V206 set does not return here; it falls through to the later options.
  if (PO(P, PO_VALID_SPR_808_811) && n >= 808 && n <= 811) {
    if (!msr_problem_now()) return noop();
    if (!(iGET_PCR(iop) & PCR_V206)) return noop();
  }
  if (PO(P, PO_VALID_SPR_912_927) && n >= 912 && n <= 927) {
    if (msr_problem_now()) return privileged(iop);
    *value = ~uint64_t{0};
    *no_result = 0;
    return 1;
  }
  // This option settles every number that gets this far, so the tests below matter only when it is
  // off. In problem state 511 is illegal and 512 is privileged.
  if (PO(P, PO_TOP_HALF_SPRS_PRIVILEGED)) {
    if (!msr_problem_now()) return noop();
    return n < 512 ? illegal(iop) : privileged(iop);
  }
  if (PO(P, PO_UNKNOWN_SPR_BIT10)) {
    bool p = msr_problem_now();
    // Problem state is split by the 0x10 bit of the number: 20 (0x14) has it and raises
    // privileged, 33 (0x21) lacks it and raises illegal.
    if (!(n & 0x10)) {
      if (p) return illegal(iop);
    } else if (p) {
      return privileged(iop);
    }
    // Outside problem state the access is a no-op unless LPCR_EVIRT asks for it to be reported to
    // the hypervisor.
    if (!(iGET_LPCR(iop) & LPCR_EVIRT)) return noop();
    iop->hei_evirt = 1;
    interrupt_IllegalInstruction_UnsupportedSPR(iop, n);
    return 0;
  }
  // A valid entry with a write routine got here because it cannot be read. Privileged code reads
  // 0; problem state gets the interrupt that fits the register's write level.
  if (PO(P, PO_USER_WRITE_TO_READ_ONLY_SPR_IS_INVALID) && e && e->valid && e->write_spr) {
    if (!msr_problem_now()) return zero();
    return e->write_required_access_level < RAL_user ? privileged(iop) : illegal(iop);
  }
  // In the base case a number without the 0x10 bit is illegal in every state; with it, problem
  // state gets privileged and the rest illegal.
  if (!PO(P, PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE)) return noop();
  if (!(n & 0x10)) return illegal(iop);
  return msr_problem_now() ? privileged(iop) : illegal(iop);
}

int MTSPR_Unknown_SPR_Policy(IOPDesc* iop, int n) {
  ThreadState* T = iop->T;
  ProcessorState* P = T->processor;
  spr_table_entry* e = (valid_spr_number(P, n) && P->spr_table) ? &P->spr_table[n] : nullptr;
  auto problem = [&]() { return msr_problem(SPR_Get_MSR(iop)); };
  auto evirt_decision = [&]() {
    if (!(iGET_LPCR(iop) & LPCR_EVIRT)) return 1;
    iop->hei_evirt = 1;
    interrupt_IllegalInstruction_UnsupportedSPR(iop, n);
    return 0;
  };

  // Same principle as the read policy, but the order and the fall-through differ, so the two
  // cannot be merged line by line.
  if (PO(P, PO_UNKNOWN_SPR_IGNORE)) return 1;
  if (PO(P, PO_UNKNOWN_SPR_ERROR)) return strict(iop) ? illegal(iop) : 1;
  if (PO(P, PO_USER_WRITE_TO_READ_ONLY_SPR_IS_INVALID) && e && e->valid && e->read_spr) {
    if (!problem()) return 1;
    return e->read_required_access_level < RAL_user ? privileged(iop) : illegal(iop);
  }
  // Without strict mode these numbers are not settled here, unlike on the read side; they go on to
  // the later options.
  if (PO(P, PO_INVALID_SPR_0_4_5_6) && (n == 0 || n == 4 || n == 5 || n == 6) && strict(iop))
    return illegal(iop);
  if (PO(P, PO_INVALID_SPR_1010) && n == 1010 && strict(iop)) return illegal(iop);
  if (PO(P, PO_VALID_SPR_808_811) && n >= 808 && n <= 811) {
    if (!problem()) return 1;
    if (!(iGET_PCR(iop) & PCR_V206)) return 1;
  }
  if (PO(P, PO_VALID_SPR_912_927) && n >= 912 && n <= 927) return problem() ? privileged(iop) : 1;
  // Only problem state is decided here. Privileged writes continue to the bit tests, whereas the
  // read policy ends them at once.
  if (PO(P, PO_TOP_HALF_SPRS_PRIVILEGED) && problem())
    return n > 511 ? privileged(iop) : illegal(iop);
  if (PO(P, PO_UNKNOWN_SPR_BIT10)) {
    if (n & 0x10) {
      if (problem()) return privileged(iop);
      return evirt_decision();
    }
    // Numbers without the 0x10 bit are decided only under this further option; otherwise they drop
    // to the tests below.
    if (PO(P, PO_NIVRA_UNKNOWN_SPR_BIT10)) {
      if (problem()) return illegal(iop);
      return evirt_decision();
    }
  }
  // Number 40 (0x28) has the 0x08 bit and is ignored, 33 (0x21) lacks it and is illegal, whatever
  // the privilege state.
  if (PO(P, PO_UNKNOWN_SPR_BIT08)) return (n & 0x08) ? 1 : illegal(iop);
  if (!PO(P, PO_UNKNOWN_SPR_BASE_CASE_DEPENDS_ON_USER_MODE)) return 1;
  uint64_t msr = SPR_Get_MSR(iop);
  if (!(n & 0x10)) {
    // hei_evirt must be set before the raise. Without LPCR_EVIRT the same privileged write is
    // silently ignored.
    if (msr_super(msr) && (iGET_LPCR(iop) & LPCR_EVIRT)) {
      iop->hei_evirt = 1;
      return illegal(iop);
    }
    return msr_problem(msr) ? illegal(iop) : 1;
  }
  return msr_problem(msr) ? privileged(iop) : illegal(iop);
}

// --- alternative SPR hooks of an embedding host ------------------------------------------

reg_desc_table_entry* SPR_Get_ValidRtde(ProcessorState* P, int n) {
  spr_table_entry* e = Index_SPR_Table(P, n);
  if (!e) return nullptr;
  if (!e->valid) {
    char name[32];
    std::snprintf(name, sizeof name, "bogus_spr_%d", n);
    // Gives an undefined number a user-level entry with no routines, so that a hook has somewhere
    // to live. The number then takes the table path for the hooked direction instead of the
    // unknown-SPR policy.
    Define_SPR(P, n, IDX_NONE, name, 8, nullptr, RAL_user, nullptr, RAL_user, nullptr, nullptr);
  }
  if (!e->rdte) {
    sim_do_error(__FILE__, __LINE__,
                 "SPR_Get_ValidRtde: internal error.  spre->rdte should not be NULL here!");
    return nullptr;
  }
  // e is not fetched again, so this check relies on Define_SPR filling the same table slot in
  // place.
  if (!e->valid) {
    sim_do_error(__FILE__, __LINE__,
                 "SPR_Get_ValidRtde: spre is invalid for %d (should not be the case)", n);
    return nullptr;
  }
  return e->rdte;
}

extern "C" void Register_Alternative_Read_SPR(ProcessorState* P, int n,
                                              Alternative_Read_SPR_FunctionP routine, void* data) {
  reg_desc_table_entry* d = SPR_Get_ValidRtde(P, n);
  if (!d) {
    sim_do_warning(WARN_NORMAL, "Register_Alternative_Read_SPR number %d is not a known spr for %s",
                   n, P && P->name ? P->name : "");
    return;
  }
  // Replaces any earlier hook. A null routine removes it, since GET_spr tests this pointer and
  // then falls back to read_spr.
  d->alternative_read_spr = routine;
  d->alternative_read_spr_data = data;
  SIM_INFO("Register_Alternative_Read_SPR (%d): rdte->alternative_read_spr = <%p>", n,
           (void*)routine);
}

extern "C" void Register_Alternative_Write_SPR(ProcessorState* P, int n,
                                               Alternative_Write_SPR_FunctionP routine,
                                               void* data) {
  reg_desc_table_entry* d = SPR_Get_ValidRtde(P, n);
  if (!d) {
    sim_do_warning(WARN_NORMAL,
                   "Register_Alternative_Write_SPR number %d is not a known spr for %s", n,
                   P && P->name ? P->name : "");
    return;
  }
  d->alternative_write_spr = routine;
  d->alternative_write_spr_data = data;
  SIM_INFO("Register_Alternative_Write_SPR (%d): rdte->alternative_write_spr = <%p>", n,
           (void*)routine);
}

uint64_t call_alternative_read_spr(reg_desc_table_entry* rdte, ThreadState* T,
                                   Register_Access_Reason reason) {
  // The pointer is called untested, so callers check alternative_read_spr first. item_number is
  // passed twice because the hook signature has two slots for it.
  return rdte->alternative_read_spr(rdte->alternative_read_spr_data, T, rdte->item_number, reason,
                                    rdte->item_number);
}

int call_alternative_write_spr(reg_desc_table_entry* rdte, ThreadState* T, uint64_t value,
                               Register_Access_Reason reason) {
  return rdte->alternative_write_spr(rdte->alternative_write_spr_data, T, rdte->item_number, value,
                                     reason, rdte->item_number);
}

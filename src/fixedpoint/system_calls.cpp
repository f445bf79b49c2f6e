/* System calls, traps and interrupt returns: sc and scv (served by the
 * emulated system calls while a standalone program runs), the trap
 * instructions, and rfi, rfid, hrfid, urfid and rfebb with the MSR rules of
 * each return. */
#include "fixedpoint/fx_frame.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "registers/sim_ctrl_bits.h"

using namespace fx;

namespace {

// Turns system calls and traps into interrupts or emulated calls, and carries out the returns that
// load the MSR and PC from save registers. A return checks support and privilege, merges the saved
// MSR into the current one under a mask of replaceable bits, and applies the forced bits of the
// target state. The 64-bit returns also have the transactional transition checked before anything
// is written. The exception-return event is sent next, then MSR and PC are written;
// after_msr_change must come last because it compares the old MSR with the one now in force.
constexpr u64 MSR_TA = 0x4000000000000000ull;
constexpr u64 MSR_PR_FORCES = 0x8030;  // EE, IR, DR
constexpr u64 LPCR_EVIRT = 0x200000;

bool standalone() { return standalone_mode != 0; }

u64 implemented_msr(ThreadState* t) {
  return t->processor ? t->processor->implemented_msr_bits : ~0ull;
}

bool hv_state(u64 m) { return (m & MSR_HV) && !(m & MSR_PR); }
bool uv_state(u64 m) { return (m & MSR_HV) && (m & MSR_S) && !(m & MSR_PR); }
// Ranks the state as 2 hypervisor, 1 privileged, 0 problem. PR outweighs HV, so an MSR with both
// bits set gives 0.
int mode_of(u64 m) { return hv_state(m) ? 2 : (m & MSR_PR) ? 0 : 1; }

bool transition_ok(IOPDesc* iop, u64* new_msr, u64 old_msr, const char* name) {
  return HTM_check_MSR_Transition(iop, new_msr, old_msr, name);
}

void exception_return_event(ThreadState* t) { fxenv_event_exception_return(t); }

/* After a return or an MSR move: a raised priority drops on the way to
 * problem state, and the mode change is told to listeners. */
void after_msr_change(IOPDesc* iop, u64 old_msr, bool mode_event) {
  ThreadState* t = iop->T;
  u64 now = msr(iop);
  if (!(old_msr & MSR_PR) && (now & MSR_PR)) {
    u64 tsrl = read(iop, t->_TSRL);
    if (((tsrl >> 50) & 0x3FFF) == 0x5 && read(iop, t->_PSPB) == 0) Set_TSRL_Medium(iop);
  }
  if (mode_event && mode_of(old_msr) != mode_of(now))
    fxenv_event_mode_change(t, (uint32_t)mode_of(now));
  if (DEBUG_ON(DEBUG_RFI) || DEBUG_ON(DEBUG_TRACKER)) {
    uint32_t lpidr = t->processor ? t->processor->_LPIDR.value : 0;
    sim_do_debug(DEBUG_NAME(DEBUG_RFI), t->processor, t,
                 "%s: new MSR 0x%016lX LPIDR %u PC 0x%016lX", iname(iop), (unsigned long)now,
                 (unsigned)lpidr, (unsigned long)t->_PC.value);
  }
}

/* PC := the save register with its two low bits cleared, 32 bits when the
 * new MSR has SF = 0; then the MSR write. CFAR stays. */
void return_without_cfar(IOPDesc* iop, u64 new_msr, u64 srr0) {
  ThreadState* t = iop->T;
  u64 pc = srr0 & ~3ull;
  // A 32-bit target drops the upper half: a saved 0x100001003 becomes PC 0x1000.
  if (!(new_msr & MSR_SF)) pc &= 0xFFFFFFFFull;
  t->_PC.value = pc & Reg_Mask(t->_PC);
  t->_PC.value_has_been_assigned = 1;
  if (t->_MSR.trig) fxenv_write_triggers(iop, t->_MSR.trig, &t->_MSR.value, new_msr);
  fxenv_write_msr(t, new_msr & Reg_Mask(t->_MSR), t->_CFAR.value, t->_PC.value, __FILE__, __LINE__);
}

// Gives the MSR bits that rfi may take from SRR1, by processor type; the others keep their current
// value. With no processor the type counts as 0 and the default mask applies.
u64 rfi_model_mask(ThreadState* t) {
  switch (t->processor ? t->processor->processor_type : 0) {
    case 1:
    case 2:
    case 7:
    case 16:
    case 18:
    case 20:
    case 21:
      return ~0ull;
    case 6:
      return 0x87C0FF77ull;
    case 3:
    case 4:
    case 5:
      return 0x87C0FF73ull;
    default:
      return 0x0780FFFFull;
  }
}

unsigned sc_lev(u32 w) { return OperandsOf<II_sc>{w}.lev(); }

}  // namespace

extern "C" {

void syscall_swap64(uint64_t* value) { *value = __builtin_bswap64(*value); }

// HV and ME are left out of the replaceable bits, so outside hypervisor state they keep their
// current values whatever SRR1 holds. With HV set in the current MSR both are then copied from
// SRR1, which lets a hypervisor return to a state without HV. A return to problem state forces EE,
// IR and DR on: SRR1 with PR set and those three clear still yields them set.
uint64_t micro_rfid(ThreadState* T, uint64_t current_msr, uint64_t srr1) {
  u64 r = implemented_msr(T) & ~0x10000000787F1000ull;
  u64 n = (current_msr & ~r) | (srr1 & r);
  if (current_msr & MSR_HV) {
    n = (n & ~MSR_HV) | (srr1 & MSR_HV);
    n = (n & ~MSR_ME) | (srr1 & MSR_ME);
  }
  if (srr1 & MSR_PR) n |= MSR_PR_FORCES;
  return n;
}

EXEStatus semantic_sc(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u32 w = word(iop);
  if (!option(iop, PO_SC00_FORM_SUPPORTED) && (w & 3) == 0) {
    interrupt_IllegalInstruction(iop, "SC00 form is not allowed");
    return EXE_FAILURE;
  }
  if (standalone()) {
    // A nonzero result leaves the PC as the emulated call set it; zero means it still has to step
    // past the sc.
    if (!fxenv_system_call(iop)) next_pc(iop);
    return EXE_SUCCESS;
  }
  unsigned lev = sc_lev(w);
  // Odd levels go to the hypervisor before SMF is looked at, so level 3 does not reach the
  // ultravisor test. Level 2 reaches the ultravisor when the top bit and one of the two low bits
  // of SMFCTRL are set, and otherwise the hypervisor.
  if (lev & 1) {
    interrupt_HvSystemCall(iop);
  } else if (read(iop, t->_SIM_CTRL1) & SIM_CTRL1_SMF_EN) {
    if (lev == 2) {
      u64 smf = t->processor ? read(iop, t->processor->_SMFCTRL) : 0;
      if ((smf & 0x8000000000000000ull) && (smf & 3))
        interrupt_UltravisorSystemCall(iop);
      else
        interrupt_HvSystemCall(iop);
    } else {
      u64 number = gpr(iop, 0);
      fxenv_syscall_trigger(t, (int32_t)number);
      interrupt_SystemCall(iop);
    }
  } else {
    interrupt_SystemCall(iop);
  }
  return EXE_SUCCESS;
}

EXEStatus semantic_scv(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!option(iop, PO_SCV_SUPPORTED)) return Unsupported_Instruction(iop, "scv");
  if (!option(iop, PO_SCV_SUPPORTED_IN_TAGS_INACTIVE)) {
    interrupt_IllegalInstruction(iop, "scv in non-tags-active mode");
    return EXE_FAILURE;
  }
  if (!pcr_v207(iop)) return EXE_FAILURE;
  // Mask 0x1000 is bit 12, the same number passed as the facility below. Privileged code is not
  // subject to this gate.
  if (problem_state(iop) && !(read(iop, t->_FSCR) & 0x1000)) {
    interrupt_FacilityUnavailable(iop, 12, iname(iop));
    return EXE_FAILURE;
  }
  if (standalone()) {
    if (!fxenv_system_call(iop)) next_pc(iop);
  } else {
    interrupt_VectoredSystemCall_TIA(iop, (int)sc_lev(word(iop)));
  }
  return EXE_SUCCESS;
}

/* ----- traps ----- */

EXEStatus semantic_td(IOPDesc* iop) {
  OperandsOf<II_td> o{word(iop)};
  u64 a = gpr(iop, o.ra()), b = gpr(iop, o.rb());
  if (!check_64bit_op_ok(iop)) return EXE_FAILURE;
  // The PC is not advanced here: the shared check has to either take the trap or step to the next
  // instruction.
  Check_Trap_Condition(iop, (int64_t)a, (int64_t)b);
  return EXE_SUCCESS;
}

EXEStatus semantic_tdi(IOPDesc* iop) {
  OperandsOf<II_tdi> o{word(iop)};
  u64 a = gpr(iop, o.ra());
  if (!check_64bit_op_ok(iop)) return EXE_FAILURE;
  Check_Trap_Condition(iop, (int64_t)a, o.si());
  return EXE_SUCCESS;
}

EXEStatus semantic_tw(IOPDesc* iop) {
  OperandsOf<II_tw> o{word(iop)};
  // Sign extension keeps 32-bit order for both signed and unsigned 64-bit comparison: 0x80000000
  // becomes 0xFFFFFFFF80000000, below 1 as signed and above it as unsigned.
  int64_t a = (int32_t)gpr(iop, o.ra()), b = (int32_t)gpr(iop, o.rb());
  Check_Trap_Condition(iop, a, b);
  return EXE_SUCCESS;
}

EXEStatus semantic_twi(IOPDesc* iop) {
  OperandsOf<II_twi> o{word(iop)};
  int64_t a = (int32_t)gpr(iop, o.ra());
  Check_Trap_Condition(iop, a, o.si());
  return EXE_SUCCESS;
}

/* ----- interrupt returns ----- */

EXEStatus semantic_rfi(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!option(iop, PO_RFI_SUPPORTED)) return Unsupported_Instruction(iop, "rfi");
  u64 old = msr(iop);
  if (old & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  exception_return_event(t);
  u64 r = rfi_model_mask(t) & implemented_msr(t);
  u64 srr1 = read(iop, t->_SRR1);
  u64 n = (old & ~r) | (srr1 & r);
  // HV and ME can be turned on by this return but not off, even if the mask lets SRR1 supply them
  // as zero.
  if (old & MSR_HV) n |= MSR_HV;
  if (old & MSR_ME) n |= MSR_ME;
  // The PC still holds the address of the rfi here and is passed as the CFAR value.
  Write_MSR_And_PC(iop, n, t->_PC.value, read(iop, t->_SRR0) & ~3ull);
  after_msr_change(iop, old, true);
  return EXE_SUCCESS;
}

EXEStatus semantic_rfid(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!option(iop, PO_RFID_SUPPORTED)) return Unsupported_Instruction(iop, "rfid");
  if (HTM_Check_Unsupported(iop, "rfid")) return EXE_SUCCESS;
  u64 old = msr(iop);
  if (old & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  u64 n = micro_rfid(t, old, read(iop, t->_SRR1));
  if (n & MSR_TA) n &= ~MSR_SLE;
  // The check takes n by address so that it can adjust it. It runs before the event and the MSR
  // write, so a refused transition leaves no half-done return behind.
  if (!transition_ok(iop, &n, old, "rfid")) {
    interrupt_HTM_Bad_Thing(iop, nullptr, "rfid");
    return EXE_FAILURE;
  }
  exception_return_event(t);
  Write_MSR_And_PC(iop, n, t->_PC.value, read(iop, t->_SRR0) & ~3ull);
  after_msr_change(iop, old, true);
  return EXE_SUCCESS;
}

EXEStatus semantic_hrfid(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 old = msr(iop);
  if (old & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  if (!(old & MSR_HV)) {
    if (option(iop, PO_NIVRA_UNKNOWN_SPR_BIT10) && (read(iop, t->_LPCR) & LPCR_EVIRT)) {
      iop->hei_evirt = 1;
      return Unsupported_Instruction(iop, "hrfid");
    }
    if (option(iop, PO_IGNORE_HRFID_IN_NON_HYPERVISOR_STATE)) {
      sim_do_warning(WARN_NORMAL, "ignoring hrfid not in hypervisor mode (HV=%d, PR=%d)", 0, 0);
      next_pc(iop);
      return EXE_SUCCESS;
    }
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  if (HTM_Check_Unsupported(iop, "hrfid")) return EXE_SUCCESS;
  // Unlike in rfid, HV and ME stay in the mask, because the gates above have already established
  // hypervisor state; HSRR1 supplies them directly.
  u64 r = implemented_msr(t) & ~0x787F0000ull;
  u64 n = (old & ~r) | (read(iop, t->_HSRR1) & r);
  if (!transition_ok(iop, &n, old, "hrfid")) {
    interrupt_HTM_Bad_Thing(iop, nullptr, "hrfid");
    return EXE_FAILURE;
  }
  exception_return_event(t);
  if (n & MSR_PR) n |= MSR_PR_FORCES;
  if (n & MSR_TA) n &= ~MSR_SLE;
  return_without_cfar(iop, n, read(iop, t->_HSRR0));
  after_msr_change(iop, old, true);
  return EXE_SUCCESS;
}

EXEStatus semantic_urfid(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 old = msr(iop);
  if (!uv_state(old)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  if (HTM_Check_Unsupported(iop, "urfid")) return EXE_SUCCESS;
  u64 r = implemented_msr(t) & ~0x783F0000ull;
  u64 n = (old & ~r) | (read(iop, t->_USRR1) & r);
  if (!(read(iop, t->_SIM_CTRL1) & SIM_CTRL1_SMF_EN)) n &= ~MSR_S;
  if (!transition_ok(iop, &n, old, "urfid")) {
    interrupt_HTM_Bad_Thing(iop, nullptr, "urfid");
    return EXE_FAILURE;
  }
  exception_return_event(t);
  if (n & MSR_PR) n |= MSR_PR_FORCES;
  if (n & MSR_TA) n &= ~MSR_SLE;
  // A return that stays in ultravisor state runs with translation off. This cannot undo the forced
  // bits above, since uv_state requires PR to be clear.
  if (uv_state(n)) n &= ~(MSR_IR | MSR_DR);
  return_without_cfar(iop, n, read(iop, t->_USRR0));
  after_msr_change(iop, old, true);
  return EXE_SUCCESS;
}

EXEStatus semantic_rfebb(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  u64 m = msr(iop);
  // The two facility gates are nested: HFSCR applies outside hypervisor state, and FSCR applies to
  // problem state in addition.
  if (!hv_state(m) && !(read(iop, t->_HFSCR) & 0x80)) {
    interrupt_HyperFacilityUnavailable(iop, 7, iname(iop));
    return EXE_FAILURE;
  }
  if ((m & MSR_PR) && !(read(iop, t->_FSCR) & 0x80)) {
    interrupt_FacilityUnavailable(iop, 7, iname(iop));
    return EXE_FAILURE;
  }
  if (HTM_Check_Unsupported(iop, "rfebb")) return EXE_SUCCESS;
  u64 bescr = read(iop, t->_BESCR);
  // Bits 30 and 31 of BESCR become MSR bits 33 and 34: a field value of 2 sets 0x400000000. The
  // rest of the MSR is carried over.
  u64 n = (m & ~MSR_TS) | (((bescr >> 30) & 3) << 33);
  if (!transition_ok(iop, &n, m, "rfebb")) {
    interrupt_HTM_Bad_Thing(iop, nullptr, "rfebb HTM_check_MSR_Transition");
    return EXE_FAILURE;
  }
  /* S (bit 20): the table gives rfebb the operand kind of wrteei, whose E
   * bit is elsewhere. */
  u64 ge = operand_field::Bits<20, 1>(word(iop));
  write_reg(iop, t->_BESCR, (bescr & ~0x8000000000000000ull) | (ge << 63));
  exception_return_event(t);
  Write_MSR_And_PC(iop, n, t->_PC.value, read(iop, t->_EBBRR) & ~3ull);
  return EXE_SUCCESS;
}

EXEStatus semantic_ehpriv(IOPDesc*) { return EXE_SUCCESS; }
EXEStatus semantic_rfgi(IOPDesc*) { return EXE_FAILURE; }

}  // extern "C"

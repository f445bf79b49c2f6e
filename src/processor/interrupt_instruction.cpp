// Instruction, facility and system-call interrupts, and the facility gates that
// instructions call before they run.
#include <initializer_list>

#include "processor/exception_internal.h"
#include "registers/sim_ctrl_bits.h"

using namespace exc;

namespace {

// A record of an instruction-caused interrupt with its SRR1 bits, attached with `why`.
PowerPCException* raise_simple(IOPDesc* iop, PowerPCExceptionType type, exception_subtype subtype,
                               uint64_t srr1, const char* why) {
  // Callers run htm_absorbs themselves where they need it, because no such test is made here. A
  // null record ends the raise quietly and the null goes back to the caller.
  PowerPCException* e = New_Instruction_Exception(iop, type, subtype);
  if (!e) return nullptr;
  // The cause bits go in before the handover, as in every builder of this file: the record is
  // completed first and Take_Care_Of_Exception comes last.
  e->exceptionTypeBits = srr1;
  Take_Care_Of_Exception(iop, e, why);
  return e;
}

// Moves the saved address past the current instruction, so that returning from the interrupt does
// not run it again. A zero length counts as 4: a saved 0x1000 becomes 0x1004, or 0x1008 for an
// instruction of length 8.
void advance_return_address(IOPDesc* iop, PowerPCException* e) {
  // ALL_ONES marks an address that was not recorded. Adding to it would wrap round to a small
  // number that looks real, so it is left alone.
  if (e->PC_at_time_of_interrupt != ALL_ONES)
    e->PC_at_time_of_interrupt += iop->length ? iop->length : 4;
}

// Picks the mask of MSR bits that may be copied into SRR1. The wider choice needs both the
// simulator control bit and smfctrl_enabled; with either one off the plain mask is used.
uint64_t srr1_keep(ThreadState* T) {
  return ((T->_SIM_CTRL1.value & SIM_CTRL1_SMF_EN) && smfctrl_enabled(T)) ? SRR1_KEEP_S : SRR1_KEEP;
}

bool spr_in(int spr, std::initializer_list<int> list) {
  for (int s : list)
    if (s == spr) return true;
  return false;
}

}  // namespace

extern "C" {

// The subtype selects the save registers: EST_339 goes to the USRR pair, EST_341 to the HSRR pair
// with the hyper flag set, and other subtypes keep the target that New_Instruction_Exception gave
// the record.
void interrupt_Program(IOPDesc* iop, uint64_t srr1_bits, exception_subtype subtype) {
  // Cause 0x40000, which the three privilege builders below pass, skips the HTM test, so those
  // interrupts are raised without asking htm_absorbs. With another cause an absorbed interrupt
  // leaves no record.
  if (srr1_bits != 0x40000 && htm_absorbs(iop, EXCPT_PROGRAM)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_PROGRAM, subtype);
  if (!e) return;
  e->exceptionTypeBits = srr1_bits;
  if (subtype == EST_339) e->SRR_target = USRR0_USRR1_TARGET;
  if (subtype == EST_341) {
    e->SRR_target = HSRR0_HSRR1_TARGET;
    e->hyper = 1;
  }
  Take_Care_Of_Exception(iop, e, nullptr);
}

void interrupt_PrivilegedInstruction(IOPDesc* iop) { interrupt_Program(iop, 0x40000, EST_218); }
void interrupt_HyperPrivilegedInstruction(IOPDesc* iop) {
  interrupt_Program(iop, 0x40000, EST_218);
}
// EST_339 is what sends this one to the USRR pair; the cause bits are the same as for the two
// builders above.
void interrupt_UltravisorResource(IOPDesc* iop) { interrupt_Program(iop, 0x40000, EST_339); }

void interrupt_TrapInstruction(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_PROGRAM)) return;
  raise_simple(iop, EXCPT_PROGRAM, EST_219, 0x20000, nullptr);
}

// The MSR value is optional. When given, the bits of it that srr1_keep allows are merged with the
// cause 0x200000; when null, the cause stands alone. The text argument is not used.
void interrupt_HTM_Bad_Thing(IOPDesc* iop, const uint64_t* msr_value, const char*) {
  if (htm_absorbs(iop, EXCPT_PROGRAM)) return;
  uint64_t bits = 0x200000;
  if (msr_value) bits |= *msr_value & srr1_keep(iop->T);
  raise_simple(iop, EXCPT_PROGRAM, EST_277, bits, nullptr);
}

// Shared by the illegal, unimplemented and unsupported-SPR builders, which differ in the subtype
// they pass. It fills a hypervisor record, chooses the instruction image for HEIR, and last
// corrects the cause bits for certain SPR numbers.
void Bad_Instruction_exception(IOPDesc* iop, exception_subtype subtype) {
  ThreadState* T = iop->T;
  if (htm_absorbs(iop, EXCPT_HEA)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_HEA, subtype);
  if (!e) return;
  e->hyper = 1;
  e->SRR_target = HSRR0_HSRR1_TARGET;
  e->exceptionTypeBits = 0;
  e->exceptionClearBits = 0x783F0000;
  // The two clear masks differ in 0x40000 alone. Taking that bit out of the mask goes with setting
  // it as a cause on the next line; EST_343 gets the smaller mask but not the cause bit.
  if (!masked_pvr_is_4e0100(T) && iop->hei_evirt == 1) {
    e->exceptionClearBits = 0x783B0000;
    if (subtype != EST_343) e->exceptionTypeBits |= 0x40000;
  }
  uint32_t w = iop->instbody;
  // The raw instruction word is the default image. The branches below replace it only when the
  // option is on and the mnemonic matches.
  e->setHEIR = 1;
  e->HEIR = w;
  if (po(T, PO_ALTERNATE_ATTN_OPCODE_REPORTED_IN_HEIR)) {
    if (is_insn(iop, "attn") || is_insn(iop, "rfebb") || is_insn(iop, "scv") ||
        is_insn(iop, "hrfid") || is_insn(iop, "urfid")) {
      // Clears the bits of 0x1E1000 and then sets 0x1E0000, keeping the rest of the word:
      // 0x44001001 is reported as 0x441E0001.
      e->HEIR = (w & ~0x1E1000u) | 0x1E0000u;
    } else if (is_insn(iop, "clrbhrb")) {
      e->HEIR = (w & ~0x1FF800u) | 0x101000u;
    } else if (is_insn(iop, "mfbhrbe")) {
      // Takes the ten-bit field at bit 11 and adds 64. Field values 0 to 15 give 64 to 79 and are
      // moved up to bit 16: field 5 gives 69, whose low five bits put 0x50000 in the image. From
      // 16 on the image is the one clrbhrb gets.
      uint32_t f = ((w & 0x1FF800u) >> 11) + 64;
      e->HEIR =
          f < 80 ? (((f & 31) << 16) | 0x1000u | (w & ~0x1FF800u)) : ((w & ~0x1FF800u) | 0x101000u);
    } else if (is_insn(iop, "bctar") || is_insn(iop, "bctarl")) {
      // These two report a constant image that does not depend on the instruction word, with a
      // matching mask in HEIR_undefined.
      e->HEIR = 0x20180960;
      e->HEIR_undefined = 0x4FE5E601;
    }
  }
  // Has to follow the code that may set 0x40000, since it takes that bit back. It applies outside
  // problem state, and reads and writes have separate lists: SPR 25 is in both, 136 only in the
  // one for mtspr.
  if (po(T, PO_NIVRA_UNKNOWN_SPR_BIT10) && (T->_LPCR.value & 0x200000) && !(msr(T) & MSR_PR)) {
    int spr = SPR_Number_Of(w);
    bool mt = is_insn(iop, "mtspr"), mf = is_insn(iop, "mfspr");
    if ((mt && spr_in(spr, {25, 136, 259, 268, 269, 283, 287, 446, 853, 1023})) ||
        (mf && spr_in(spr, {25, 152, 158, 284, 285, 286, 861, 880, 881, 882, 1006})))
      e->exceptionTypeBits &= ~0x40000ull;
  }
  Take_Care_Of_Exception(iop, e, "Hypervisor Emulation Assist");
}

void interrupt_UnimplementedInstruction(IOPDesc* iop) { Bad_Instruction_exception(iop, EST_220); }
// The caller's text names the instruction for its own diagnostics; the record does not keep it.
void interrupt_IllegalInstruction(IOPDesc* iop, const char*) {
  Bad_Instruction_exception(iop, EST_221);
}
// The SPR number is not used. EST_343 is what matters, because it keeps 0x40000 out of the cause
// bits.
void interrupt_IllegalInstruction_UnsupportedSPR(IOPDesc* iop, int) {
  Bad_Instruction_exception(iop, EST_343);
}

void interrupt_FPUnavailable(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_FP_UNAVAILABLE)) return;
  raise_simple(iop, EXCPT_FP_UNAVAILABLE, EST_NONE, 0, "FP Unavailable");
}

// Kind 1 adds 0x10000 to the common cause 0x100000. The result is null when the interrupt was
// absorbed or no record could be had, so callers must not assume a record.
PowerPCException* interrupt_FloatingPointException(IOPDesc* iop, int kind) {
  if (htm_absorbs(iop, EXCPT_FP_ENABLED)) return nullptr;
  return raise_simple(iop, EXCPT_FP_ENABLED, EST_NONE, kind == 1 ? 0x110000 : 0x100000,
                      "Floating Point Exception");
}

// Unlike the other unavailable builders, this one does not ask htm_absorbs first.
void interrupt_TMUnavailable(IOPDesc* iop) {
  raise_simple(iop, EXCPT_TM_UNAVAILABLE, EST_NONE, 0, "TM Unavailable");
}

// There is no HTM test here either. The failure details travel in the record's htm fields for the
// code that handles it.
void interrupt_HTM_Op_Failure(IOPDesc* iop, int fail_ra, EA ea, int pc_exact, int ext_reason) {
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_TM_OP_FAILURE, EST_286);
  if (!e) return;
  e->exception_address = ea;
  e->htm_fail_ra = fail_ra;
  e->htm_pc_exact = pc_exact;
  e->htm_ext_reason = ext_reason;
  Take_Care_Of_Exception(iop, e, "TM OP FAILURE");
}

void interrupt_VMXUnavailable(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_VMX_UNAVAILABLE)) return;
  raise_simple(iop, EXCPT_VMX_UNAVAILABLE, EST_NONE, 0, "VMX Unavailable");
}

void interrupt_VMX_Assist(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_VMX_ASSIST)) return;
  raise_simple(iop, EXCPT_VMX_ASSIST, EST_NONE, 0, "VMX Assist");
}

void interrupt_VSXUnavailable(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_VSX_UNAVAILABLE)) return;
  raise_simple(iop, EXCPT_VSX_UNAVAILABLE, EST_NONE, 0, "VSX Unavailable");
}

// The facility number itself is stored, not a bit mask: facility 3 puts 3 in the FSCR field.
void interrupt_FacilityUnavailable(IOPDesc* iop, int facility, const char* text) {
  if (htm_absorbs(iop, EXCPT_FACILITY_UNAVAILABLE)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_FACILITY_UNAVAILABLE, EST_NONE);
  if (!e) return;
  e->setFSCR = 1;
  e->FSCR = (uint64_t)facility;
  e->FSCR_undefined = 0;
  Take_Care_Of_Exception(iop, e, text);
}

void interrupt_HyperFacilityUnavailable(IOPDesc* iop, int facility, const char* text) {
  if (htm_absorbs(iop, EXCPT_FACILITY_UNAVAILABLE)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_HYPER_FACILITY_UNAVAILABLE, EST_NONE);
  if (!e) return;
  e->setHFSCR = 1;
  e->HFSCR = (uint64_t)facility;
  e->HFSCR_undefined = 0;
  e->hyper = 1;
  e->SRR_target = HSRR0_HSRR1_TARGET;
  // Sampled from the live thread, replacing whatever the new record held in this field.
  e->MSR_at_time_of_interrupt = msr(iop->T);
  Take_Care_Of_Exception(iop, e, text);
}

void interrupt_SoftPatch(IOPDesc* iop, EA ea, uint64_t cause) {
  if (htm_absorbs(iop, EXCPT_IMC_SOFTPATCH)) return;
  PowerPCExceptionType type = EXCPT_IMC_SOFTPATCH;
  // Cause 0x100000 is split by mnemonic: the five stores listed get the UC type and other
  // instructions the plain denormal type. Any other cause keeps the type tested for HTM above.
  if (cause == 0x100000) {
    type = (is_insn(iop, "stfdux") || is_insn(iop, "stfdx") || is_insn(iop, "stfiwx") ||
            is_insn(iop, "stxsdx") || is_insn(iop, "stxsiwx"))
               ? EXCPT_UC_DENORM_SOFTPATCH
               : EXCPT_DENORM_SOFTPATCH;
  }
  PowerPCException* e = New_Instruction_Exception(iop, type, EST_NONE);
  if (!e) return;
  e->exceptionTypeBits = cause;
  e->exception_address = ea;
  e->exception_address_set = 1;
  advance_return_address(iop, e);
  e->exceptionClearBits = 0x782F0000;
  e->hyper = 1;
  e->SRR_target = HSRR0_HSRR1_TARGET;
  e->setHEIR = 1;
  e->HEIR = iop->instbody;
  // The SDAR is recorded for this cause alone, and only if single-step was on in the MSR the
  // instruction started with.
  if (cause == 0x100000 && po(iop->T, PO_NO_SIAR_SDAR_UNDEFINED_MASK) &&
      (iop->initial_msr & MSR_SE))
    Record_Access_SDAR(iop, e, iop->data_axd.start_ea);
  Take_Care_Of_Exception(iop, e, "Softpatch");
}

// The saved address must be advanced, otherwise the return would execute the system call again.
// The two builders below follow the same order.
void interrupt_SystemCall(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_SYSTEM_CALL)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_SYSTEM_CALL, EST_NONE);
  if (!e) return;
  advance_return_address(iop, e);
  Take_Care_Of_Exception(iop, e, "Syscall");
}

void interrupt_HvSystemCall(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_HV_SYSTEM_CALL)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_HV_SYSTEM_CALL, EST_NONE);
  if (!e) return;
  advance_return_address(iop, e);
  Take_Care_Of_Exception(iop, e, "HV SysCall");
}

void interrupt_UltravisorSystemCall(IOPDesc* iop) {
  if (htm_absorbs(iop, EXCPT_UV_SYSTEM_CALL)) return;
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_UV_SYSTEM_CALL, EST_NONE);
  if (!e) return;
  advance_return_address(iop, e);
  e->SRR_target = SRR0_SRR1_TARGET;
  Take_Care_Of_Exception(iop, e, "Ultravisor SysCall");
}

// Takes a bare record from GetException, so the fields that New_Instruction_Exception would
// otherwise prepare are filled in by hand.
static void vectored_system_call(IOPDesc* iop, PowerPCExceptionType type, int lev,
                                 const char* why) {
  if (htm_absorbs(iop, type)) return;
  ThreadState* T = iop->T;
  PowerPCException* e = GetException(T);
  if (!e) return;
  e->type = type;
  e->subtype = EST_NONE;
  // Exception_Priority gets nothing but the record, so type and subtype must be set before this
  // call.
  e->priority = Exception_Priority(e);
  // Each level has its own 32-byte slot: level 3 adds 0x60 and level 127 adds 0xFE0. Only seven
  // bits count, so 128 lands on slot 0.
  e->interrupt_vector_address = ((uint64_t)(lev & 127) << 5) | ExceptionInterruptAddress(type);
  e->PC_at_time_of_interrupt = T->_PC.value + (iop->length ? iop->length : 4);
  e->timestamp[0] = e->timestamp[1] = 0;
  e->caused_wakeup = 0;
  Take_Care_Of_Exception(iop, e, why);
}

void interrupt_VectoredSystemCall(IOPDesc* iop, int lev) {
  vectored_system_call(iop, EXCPT_VECTORED_SYSTEM_CALL, lev, "Vectored Syscall");
}

void interrupt_VectoredSystemCall_TIA(IOPDesc* iop, int lev) {
  vectored_system_call(iop, EXCPT_VECTORED_SYSTEM_CALL_TIA, lev,
                       "Vectored Syscall In Tags Inactive");
}

void LoadMonitored_EBB_exception(IOPDesc* iop, uint64_t handler) {
  if (htm_absorbs(iop, EXCPT_LOAD_MONITOR)) return;
  // Refreshed before the record is made, so that the record is built with the current MSR in
  // place.
  iop->initial_msr = msr(iop->T);
  PowerPCException* e = New_Instruction_Exception(iop, EXCPT_LOAD_MONITOR, EST_NONE);
  if (!e) return;
  // The defaults are overridden here: priority 0, the EBB register pair as target, and the
  // caller's handler address as vector.
  e->priority = 0;
  e->SRR_target = EBBRR_BESCR_TARGET;
  e->interrupt_vector_address = handler;
  e->persistent = 0;
  Take_Care_Of_Exception(iop, e, "LoadMonitored EBB");
}

// Returns 1 when the instruction may go on and 0 when the interrupt path was taken. A null iop
// passes. Both the FPSCR bit and at least one of the two MSR enable bits are needed.
int FP_EXCEPTION_CHECK(IOPDesc* iop, int kind) {
  if (!iop) return 1;
  uint64_t fpscr = processor_env.fpscr ? processor_env.fpscr(iop) : iop->T->_FPSCR.value;
  uint64_t m = iGET_MSR(iop);
  if ((fpscr & 0x40000000) && (m & (MSR_FE0 | MSR_FE1))) {
    interrupt_FloatingPointException(iop, kind);
    return 0;
  }
  return 1;
}

// Builds no interrupt record; the event is only reported, with the thread name and address.
void interrupt_FPAssist(IOPDesc* iop) {
  const char* name = Thread_Print_Name(iop->T);
  SIM_ERROR("[%s]: FP Assist interrupt at 0x%016llX", name ? name : "",
            (unsigned long long)iop->T->_PC.value);
}

// A gate: 1 lets the instruction run, 0 means an interrupt was requested. Hypervisor state passes
// outright, HFSCR then binds everyone else, and FSCR binds problem state alone. With both bits
// off, a user program therefore gets the hypervisor's interrupt.
int Facility_Available_Check(IOPDesc* iop, int facility, const char* text) {
  ThreadState* T = iop->T;
  // Keeps the index within 0 to 12 before the tables are read. Numbers outside that range count as
  // available.
  if (facility < 0 || facility >= 13) return 1;
  uint64_t m = msr(T);
  if (hv_state(m)) return 1;
  if (!text) text = mnemonic(iop);
  // A zero table entry means this register has no bit for the facility, so the test is skipped.
  if (HFscr_bits[facility] && !(T->_HFSCR.value & HFscr_bits[facility])) {
    interrupt_HyperFacilityUnavailable(iop, facility, text);
    return 0;
  }
  if (!(m & MSR_PR)) return 1;
  if (Fscr_bits[facility] && !(T->_FSCR.value & Fscr_bits[facility])) {
    interrupt_FacilityUnavailable(iop, facility, text);
    return 0;
  }
  return 1;
}

// Returns 1 to go on and 0 after raising an illegal instruction. The PCR restricts problem state
// only, so privileged code passes before the register is read.
int Check_PCR_V207(IOPDesc* iop) {
  if (!(iGET_MSR(iop) & MSR_PR)) return 1;
  (void)iGET_MSR(iop);
  if (iGET_PCR_local(iop) & 0x8) {
    interrupt_IllegalInstruction(iop, "2.0.7  is disabled");
    return 0;
  }
  return 1;
}

}  // extern "C"

// The frame of the classic floating-point instructions: fields, FPR access,
// the availability checks, the option gates and the core and semantic layers.
#include "fp/fp_frame.h"

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "fixedpoint/semantics.h"  // CHECK_FOR_UCODE
#include "foundation/messages.h"
#include "fp/fp_enabled.h"
#include "fp/fp_env.h"
#include "fp/fpscr_access.h"
#include "machine/generic_machine.h"  // standalone_mode
#include "processor/exception.h"
#include "processor/thread_state.h"
#include "regaccess/check_regs.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

using namespace fpi;

namespace {

constexpr uint64_t kPCR_205 = 0x2;
// Index into HFscr_bits and Fscr_bits, and also the facility number handed to the
// facility-unavailable interrupts.
constexpr int kFacilityFP = 0;

const char* facility_name(const IOPDesc* iop) {
  if (!iop) return "no iop";
  return (iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
}

// Expects n already reduced to 0..31; it makes no range check of its own.
void mark_access(ThreadState* T, uint32_t n) {
  if (T->_fpr_access[n] != AC_BLANK) T->_fpr_access[n] = AC_FP;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fields.

namespace {
using AForm = OperandsOf<II_fmadd>;  // frt, fra, frb, frc
using RcForm = Operands<IPR_t_6_5_ra_11_5_rb_16_5_Rc_31_1>;
}  // namespace

uint32_t FP_Word(const IOPDesc* iop) { return iop->instbody; }
// These accessors read fixed A-form positions whatever the instruction is, so they suit only
// instructions that keep their registers there.
uint32_t FP_FRT(const IOPDesc* iop) { return AForm{iop->instbody}.frt(); }
uint32_t FP_FRA(const IOPDesc* iop) { return AForm{iop->instbody}.fra(); }
uint32_t FP_FRB(const IOPDesc* iop) { return AForm{iop->instbody}.frb(); }
uint32_t FP_FRC(const IOPDesc* iop) { return AForm{iop->instbody}.frc(); }
uint32_t FP_BF(const IOPDesc* iop) { return OperandsOf<II_fcmpu>{iop->instbody}.bf(); }
uint32_t FP_Rc(const IOPDesc* iop) { return RcForm{iop->instbody}.Rc(); }

// ---------------------------------------------------------------------------
// FPR access.

uint64_t FP_Get_FPR(IOPDesc* iop, uint32_t n) {
  // Keeps n within the 32 registers that double as FPRs. The representation accessors below mask
  // with 63 instead, since tags exist for all 64 VSRs.
  n &= 31;
  ThreadState* T = iop->T;
  mark_access(T, n);
  return T->xx_vsxr[n].value.q_uval64[1];
}

void FP_Set_FPR(IOPDesc* iop, uint32_t n, uint64_t value) {
  n &= 31;
  ThreadState* T = iop->T;
  T->xx_vsxr[n].value.q_uval64[1] = value;
  T->xx_vsxr[n].value.q_uval64[0] = 0;
  mark_access(T, n);
  // The representation tag is not touched here; FP_Core_Frame sets it after the emulation routine,
  // when the instruction has one.
  update_fpr_invalid_map(iop, n, value);
}

representation_e FP_Get_Representation(IOPDesc* iop, uint32_t n) {
  return iop->T->xx_vsxr[n & 63].representation;
}

void FP_Set_Representation(IOPDesc* iop, uint32_t n, representation_e tag) {
  iop->T->xx_vsxr[n & 63].representation = tag;
}

void FP_Check_Representation(IOPDesc* iop, representation_e tag) {
  // A length of 0, also used when there is no table entry, silences the test. A mismatch only
  // warns; the tag stays as set.
  uint32_t len = iop->instinfo ? iop->instinfo->idata_length : 0;
  const char* name = facility_name(iop);
  if (tag == ER_single_float && len != 0 && len != 4)
    sim_do_warning(WARN_NORMAL, "%s: not single representation but length = %d", name, (int)len);
  else if (tag == ER_double_float && len != 0 && len != 8)
    sim_do_warning(WARN_NORMAL, "%s: not double representation but length = %d", name, (int)len);
}

uint32_t FP_Rounding_Mode(IOPDesc* iop) {
  if (it_flags(iop) & IT_VMX32) return 0;
  return (uint32_t)(fpscr_read(iop) & FPS_RN);
}

// ---------------------------------------------------------------------------
// FPSCR fields.

void FPSCR_SetField(IOPDesc* iop, uint32_t first, uint32_t last, uint64_t value) {
  Fpscr_Register f{iop};
  set_field(f, iop, first, last, value);
}

void Update_FPSCR_VX_FEX(IOPDesc* iop) {
  Fpscr_Register f{iop};
  update_vx_fex(f, iop);
}

// ---------------------------------------------------------------------------
// Availability.

int FP_Is_Load_Or_Store(const IOPDesc* iop) {
  return (iop && iop->instinfo && (iop->instinfo->inst_type_flags & (IT_LOAD | IT_STORE))) ? 1 : 0;
}

int FP_SoftPatch_Check(IOPDesc* iop) {
  // The instruction's own routine decides last, and is not called at all in standalone mode. When
  // it answers nonzero the interrupt is raised with the data address of this instruction.
  if (!iop->instinfo || !iop->instinfo->spatch_in_routine) return 0;
  if (standalone_mode) return 0;
  if (!iop->instinfo->spatch_in_routine(iop)) return 0;
  interrupt_SoftPatch(iop, iop->data_axd.ea, 0x100000);
  return 1;
}

namespace {

using regaccess::Check_Regs;

// FP_ENABLED_CHECK picks the Straight form while no register trigger is armed, and the other form
// otherwise; the order of the tests is the same in both.
template <bool Straight>
__attribute__((always_inline)) inline int fp_enabled(IOPDesc* iop) {
  const Check_Regs<Straight> r{iop};
  uint64_t msr = r.msr();
  // Hypervisor state (HV set, PR clear) skips both facility registers. Other states must pass
  // HFSCR, and problem state must pass FSCR as well.
  if (!((msr & MSR_HV) && !(msr & MSR_PR))) {
    uint64_t hfscr = r.hfscr();
    // A zero table entry means the facility has no bit to test, and the check is passed.
    if (HFscr_bits[kFacilityFP] && !(hfscr & HFscr_bits[kFacilityFP])) {
      interrupt_HyperFacilityUnavailable(iop, kFacilityFP, facility_name(iop));
      return 0;
    }
    if (r.msr() & MSR_PR) {
      uint64_t fscr = r.fscr();
      if (Fscr_bits[kFacilityFP] && !(fscr & Fscr_bits[kFacilityFP])) {
        interrupt_FacilityUnavailable(iop, kFacilityFP, facility_name(iop));
        return 0;
      }
    }
  }
  // MSR[FP] counts in every state, the hypervisor's included. It comes after the facility tests,
  // so a disabled facility is reported first.
  if (!(msr & MSR_FP)) {
    interrupt_FPUnavailable(iop);
    return 0;
  }
  if (!po(iop, PO_FP_VSX_TAKES_SOFTPATCH)) return 1;
  FP_SoftPatch_Check(iop);
  // Any pending exception counts here, not just one raised by the line above. Loads and stores
  // carry on with it; other instructions stop.
  if (iop->exception) return FP_Is_Load_Or_Store(iop);
  return 1;
}

// Kept out of line, so that FP_ENABLED_CHECK holds only the Straight form in its own body.
__attribute__((noinline)) int fp_enabled_triggered(IOPDesc* iop) { return fp_enabled<false>(iop); }

}  // namespace

extern "C" int FP_ENABLED_CHECK(IOPDesc* iop) {
  if (Reg_Triggers_Armed != 0) return fp_enabled_triggered(iop);
  return fp_enabled<true>(iop);
}

extern "C" int FP_INSTRUCTION_CHECK(IOPDesc* iop) {
  // While no trigger can fire, the common case in line: the checks below
  // would raise and change nothing, nor find an exception to answer.
  if (Reg_Triggers_Armed == 0 && po(iop, PO_FLOATING_POINT_SUPPORTED) &&
      fp_plainly_enabled(iop, iop->T->_MSR.value) && !iop->exception) {
    iop->fpscr_set_stickies = 0;
    iop->fpscr_stickies_mask =
        (iop->instinfo ? iop->instinfo->fpscr_mask : 0) & FPS_STICKIES_RECORDABLE;
    return 1;
  }
  if (!po(iop, PO_FLOATING_POINT_SUPPORTED)) {
    interrupt_IllegalInstruction(iop, "unsupported floating point");
    return 0;
  }
  if (!FP_ENABLED_CHECK(iop)) return 0;
  // Needed for processors without PO_FP_VSX_TAKES_SOFTPATCH, where FP_ENABLED_CHECK returns before
  // its own soft-patch test.
  FP_SoftPatch_Check(iop);
  if (iop->exception && !FP_Is_Load_Or_Store(iop)) return 0;
  // Starts a fresh record for this instruction. Without a table entry the mask is 0 and no sticky
  // bit is recorded.
  iop->fpscr_set_stickies = 0;
  iop->fpscr_stickies_mask =
      (iop->instinfo ? iop->instinfo->fpscr_mask : 0) & FPS_STICKIES_RECORDABLE;
  return 1;
}

extern "C" int Process_DP_Input(void) { return 0; }

// ---------------------------------------------------------------------------
// Gates.

int FP_Unconfigured(IOPDesc* iop, const char* reason) {
  // With this option on, the error is reported and no illegal-instruction interrupt is raised;
  // callers see 0 either way.
  if (po(iop, PO_STOP_ON_ILLEGAL_INSTRUCTION)) {
    sim_do_error("common/processor/semantics_fp", __LINE__, "Stopping execution.");
    return 0;
  }
  interrupt_IllegalInstruction(iop, reason ? reason : facility_name(iop));
  return 0;
}

int FP_Option_Gate(IOPDesc* iop, int option, const char* reason) {
  // The sign test must come first: FP_NO_OPTION is -1 and is not a valid option to look up.
  if (option < 0 || po(iop, (Processor_Option)option)) return 1;
  return FP_Unconfigured(iop, reason);
}

int FP_PCR205_Gate(IOPDesc* iop) {
  if (!(iGET_MSR(iop) & MSR_PR)) return 1;
  if (!(iGET_MSR(iop) & MSR_PR)) return 1;
  if (iGET_PCR_local(iop) & kPCR_205) {
    interrupt_IllegalInstruction(iop, "2.0.5 is disabled");
    return 0;
  }
  return 1;
}

int FP_Check_Gate(IOPDesc* iop, const FP_Gate& gate) {
  // Stops at the first gate that fails, so one instruction raises no second illegal-instruction
  // interrupt for a later gate.
  if (!FP_Option_Gate(iop, gate.option1, gate.reason1)) return 0;
  if (!FP_Option_Gate(iop, gate.option2, gate.reason2)) return 0;
  if ((gate.flags & FP_GATE_PCR205) && !FP_PCR205_Gate(iop)) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// The arithmetic frame.

int FP_Finish(IOPDesc* iop) {
  // Must precede the test below, which reads FEX from the FPSCR. The interrupt needs FEX and at
  // least one of FE0 and FE1; with both clear, an enabled exception leaves its bits and the
  // instruction completes.
  Update_FPSCR_Summary_Bits(iop);
  // While no trigger can fire, the check's own reads give these values: it
  // is called only when it raises the interrupt.
  if (Reg_Triggers_Armed == 0 &&
      !((fpscr_read(iop) & FPS_FEX) && (iop->T->_MSR.value & (MSR_FE0 | MSR_FE1))))
    return 1;
  return FP_EXCEPTION_CHECK(iop, 0) ? 1 : 0;
}

int FP_Core_Frame(IOPDesc* iop, FP_Emul_Routine emul, FP_CR1_Rule cr1, int tag) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  int r = emul(iop);
  // A zero result from emul skips CR1 under FP_CR1_ON_RESULT, but the tag, the summary bits and
  // the exception check still follow.
  if ((cr1 == FP_CR1_ON_RESULT && r) || (cr1 == FP_CR1_IF_RC && FP_Rc(iop)))
    Set_CR1_From_FPSCR(iop);
  if (tag >= 0) {
    // The tag is written whatever emul returned, so it also changes when an enabled exception
    // withheld the new value.
    FP_Set_Representation(iop, FP_FRT(iop), (representation_e)tag);
    FP_Check_Representation(iop, (representation_e)tag);
  }
  // An interrupt replaces emul's result with 0, which makes FP_Semantic_Frame fail and leave the
  // PC where it is.
  if (!FP_Finish(iop)) return 0;
  return r;
}

EXEStatus FP_Semantic_Frame(IOPDesc* iop, const FP_Gate& gate, FP_Core_Routine core) {
  // A gate with no option and no PCR check lets every instruction through.
  bool gated = gate.option1 >= 0 || gate.option2 >= 0 || (gate.flags & FP_GATE_PCR205);
  if (gated && !FP_Check_Gate(iop, gate)) return EXE_FAILURE;
  // Tested after the gate, so an unsupported instruction is refused before microcode is
  // considered. A nonzero answer ends the instruction without running the core.
  if ((gate.flags & FP_GATE_UCODE) && CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  if (!core(iop)) return EXE_FAILURE;
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

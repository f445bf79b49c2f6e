// The VSX frame: register access, the prerequisite check, FPSCR helpers,
// the assignment rule and the effective-address set-up of loads and stores.
#include "vector/vsx_frame.h"

#include <cstring>

#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"  // HTM_SmodeUndefTargetVsr, Check_PCR_V206
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"  // standalone_mode
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"
#include "registers/reg_trigger.h"
#include "regaccess/check_regs.h"

namespace {

// Decides whether a VSX instruction may run, moves values in and out of the VSRs, and settles the
// FPSCR and the target write afterwards. A routine first passes VSX_Available_Check, then reads
// operands through the GET_VSR functions, asks Allow_Assignment before SET_VSR_XT, and ends with
// VSX_Update_VX_FEX followed by VSX_Finish_FPSCR. The functions share their state through the
// IOPDesc: instruction word, InstrInfo, thread, pending exception and data_axd. Checks return 0
// when the instruction must not go on.
constexpr uint64_t kPcrVSX = 0x4000000000000000ull;
// Unlike kPcrVSX, this bit still bars instructions under the relaxed option, except those named in
// kPcr205Allowed.
constexpr uint64_t kPcr205 = 0x2ull;

constexpr const char* kVsxDisabledByPcr = "VSX disabled by PCR bit in user mode";

// The instructions that still run in problem state with PCR_205 set when the
// PCR does not disable VMX/VSX instructions.
constexpr const char* kPcr205Allowed[] = {
    "lxsiwax",   "lxsiwzx",    "lxsspx",     "stxsiwx",    "stxsspx",    "xsaddsp",    "xscvdpspn",
    "xscvspdpn", "xscvsxdsp",  "xscvuxdsp",  "xsdivsp",    "xsmaddasp",  "xsmaddmsp",  "xsmsubasp",
    "xsmsubmsp", "xsmulsp",    "xsnmaddasp", "xsnmaddmsp", "xsnmsubasp", "xsnmsubmsp", "xsresp",
    "xsrsp",     "xsrsqrtesp", "xssqrtsp",   "xssubsp",    "xxleqv",     "xxlnand",    "xxlorc"};
static_assert(sizeof(kPcr205Allowed) / sizeof(kPcr205Allowed[0]) == 28,
              "28 instructions pass PCR_205");

// A thread without a processor reads as having every option off.
inline bool option(IOPDesc* iop, uint32_t po) {
  ProcessorState* P = iop->T->processor;
  return P && P->options[po] != 0;
}

inline const char* insn_name(IOPDesc* iop) {
  return (iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
}

// The match is by exact mnemonic, so a renamed table entry would lose its pass. A missing name
// does not pass.
bool passes_pcr_205(const InstrInfo* ii) {
  if (!ii || !ii->name) return false;
  for (const char* n : kPcr205Allowed)
    if (std::strcmp(n, ii->name) == 0) return true;
  return false;
}

bool uses_fpscr_cache(const IOPDesc* iop) {
  const InstrInfo* ii = iop->instinfo;
  return ii && (ii->inst_type_flags & IT_FLOAT) && !(ii->inst_type_flags & IT_NO_FPSCR);
}

}  // namespace

// ---------------------------------------------------------------------------
// Register access.

VRegValue GET_VSR(IOPDesc* iop, uint32_t n) { return iop->T->xx_vsxr[n & 63].value; }
VRegValue GET_VSR_XA(IOPDesc* iop) { return GET_VSR(iop, VSX_XA_Number(iop->instbody)); }
VRegValue GET_VSR_XB(IOPDesc* iop) { return GET_VSR(iop, VSX_XB_Number(iop->instbody)); }
VRegValue GET_VSR_XC(IOPDesc* iop) { return GET_VSR(iop, VSX_XC_Number(iop->instbody)); }
VRegValue GET_VSR_XT(IOPDesc* iop) { return GET_VSR(iop, VSX_XT_Number(iop->instbody)); }

// The low half, dw1, comes before dw0 in the parameters, yet dw0 is stored in q_uval64[1]. Swapped
// arguments would compile and exchange the halves.
void SET_VSR(IOPDesc* iop, uint32_t n, uint64_t dw1, uint64_t dw0) {
  // Wraps the number to 0-63 once, so the array index, the invalid map and the HTM call agree on
  // the register.
  n &= 63;
  VRegValue& v = iop->T->xx_vsxr[n].value;
  v.q_uval64[1] = dw0;
  v.q_uval64[0] = dw1;
  // The bit ends as doubleword 0 decides.
  Update_FPR_Invalid_Map(iop, n, dw1);
  Update_FPR_Invalid_Map(iop, n, dw0);
  if (iop->instinfo && (iop->instinfo->inst_type_flags & IT_LOAD))
    HTM_SmodeUndefTargetVsr(iop, &iop->data_axd, (int)n);
}

void SET_VSR_XT(IOPDesc* iop, uint64_t dw1, uint64_t dw0) {
  SET_VSR(iop, VSX_XT_Number(iop->instbody), dw1, dw0);
}
void SET_VSR_VRT(IOPDesc* iop, uint64_t dw1, uint64_t dw0) {
  SET_VSR(iop, VSX_VRT_Number(iop->instbody), dw1, dw0);
}

// ---------------------------------------------------------------------------
// Prerequisites.

namespace {

using regaccess::Check_Regs;

// The first failing test raises its interrupt and returns 0, so the order PCR, HFSCR, FSCR, MSR
// sets which interrupt is seen.
template <bool Straight>
__attribute__((always_inline)) inline int vsx_available(IOPDesc* iop) {
  const Check_Regs<Straight> r{iop};
  const InstrInfo* ii = iop->instinfo;
  // This option skips the PCR, HFSCR and FSCR tests too, not just the MSR bit.
  if (!option(iop, PO_IGNORE_MSR_VSX_BIT)) {
    uint64_t msr = r.msr();
    if (msr & MSR_PR) {
      bool relaxed = option(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS);
      uint64_t pcr = r.pcr();
      if (!relaxed && (pcr & kPcrVSX)) {
        interrupt_IllegalInstruction(iop, kVsxDisabledByPcr);
        return 0;
      }
      // With PCR 0x2 and the relaxed option, xsmaddasp passes but an unlisted xsmaddadp is
      // illegal; without the option both are.
      if ((pcr & kPcr205) && !(relaxed && passes_pcr_205(ii))) {
        interrupt_IllegalInstruction(iop, kVsxDisabledByPcr);
        return 0;
      }
    }
    // HV counts only while PR is clear, so problem state with HV set still faces the HFSCR test.
    bool hypervisor = (msr & MSR_HV) && !(msr & MSR_PR);
    if (!hypervisor) {
      // A zero entry in HFscr_bits turns this test off.
      if (HFscr_bits[1] && !(r.hfscr() & HFscr_bits[1])) {
        interrupt_HyperFacilityUnavailable(iop, 1, insn_name(iop));
        return 0;
      }
      if ((msr & MSR_PR) && Fscr_bits[1] && !(r.fscr() & Fscr_bits[1])) {
        interrupt_FacilityUnavailable(iop, 1, insn_name(iop));
        return 0;
      }
    }
    if (!(msr & MSR_VSX)) {
      interrupt_VSXUnavailable(iop);
      return 0;
    }
  }
  // The routine is not even called in standalone mode.
  if (ii && ii->spatch_in_routine && !standalone_mode && ii->spatch_in_routine(iop))
    interrupt_SoftPatch(iop, iop->data_axd.ea, 0x100000);
  if (!iop->exception) return 1;
  // With an exception pending, loads and stores still proceed; other instructions stop.
  return (ii && (ii->inst_type_flags & (IT_LOAD | IT_STORE))) ? 1 : 0;
}

__attribute__((noinline)) int vsx_available_triggered(IOPDesc* iop) {
  return vsx_available<false>(iop);
}

}  // namespace

int VSX_Available_Check(IOPDesc* iop) {
  if (Reg_Triggers_Armed != 0) return vsx_available_triggered(iop);
  return vsx_available<true>(iop);
}

// Tests the PCR VSX bit alone; PCR_205 and the facility bits are left to VSX_Available_Check.
int VSX_PCR_VSX_Check(IOPDesc* iop) {
  if (option(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS)) return 1;
  if (!(iGET_MSR(iop) & MSR_PR)) return 1;
  if (iGET_PCR_local(iop) & kPcrVSX) {
    interrupt_IllegalInstruction(iop, kVsxDisabledByPcr);
    return 0;
  }
  return 1;
}

int VSX_Extended_Instructions_Check(IOPDesc* iop) {
  if (option(iop, PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED)) return 1;
  // This path reports a simulator error and raises no interrupt, though the caller sees the same
  // 0.
  if (option(iop, PO_STOP_ON_ILLEGAL_INSTRUCTION)) {
    sim_do_error(__FILE__, __LINE__, "Stopping execution.");
    return 0;
  }
  interrupt_IllegalInstruction(iop, insn_name(iop));
  return 0;
}

// ---------------------------------------------------------------------------
// FPSCR.

void iSET_FPSCR_Bits(IOPDesc* iop, int first, int last, uint64_t value) {
  // An invalid bit range is ignored without any report.
  if (first < 0 || last > 31 || first > last) return;
  uint64_t mask = MakeMask32((uint32_t)first, (uint32_t)last);
  // Bits count from the most significant end of the 32-bit FPSCR: value 1 for bit 2 shifts by 29
  // to 0x20000000. The mask drops value bits wider than the field.
  uint64_t placed = (value << (31 - last)) & mask;
  uint64_t current = iGET_FPSCR(iop);
  iSET_FPSCR(iop, (current & ~mask) | placed);
  // Only bits being set are recorded as stickies; clearing a field leaves earlier records in
  // place.
  if (placed) iop->fpscr_set_stickies |= placed & iop->fpscr_stickies_mask;
}

void VSX_Update_VX_FEX(IOPDesc* iop) {
  uint64_t f = iGET_FPSCR(iop);
  iSET_FPSCR_Bits(iop, 2, 2, (f & FPS_ANY_VX) ? 1 : 0);
  // Read again because FEX depends on the VX bit just written; the old copy could miss an enabled
  // invalid operation.
  f = iGET_FPSCR(iop);
  auto both = [f](uint64_t x, uint64_t e) { return (f & x) && (f & e); };
  bool fex = both(FPS_VX, FPS_VE) || both(FPS_OX, FPS_OE) || both(FPS_UX, FPS_UE) ||
             both(FPS_ZX, FPS_ZE) || both(FPS_XX, FPS_XE);
  iSET_FPSCR_Bits(iop, 1, 1, fex ? 1 : 0);
}

uint32_t VSX_Rounding_Mode(IOPDesc* iop) { return (uint32_t)(iGET_FPSCR(iop) & FPS_RN); }

// With conditions 0x97 and flags 0x06, only underflow and inexact count: XE set alone returns 0,
// OE set alone returns 1.
int Allow_Assignment(IOPDesc* iop, uint32_t conditions, uint32_t flags) {
  uint32_t c = conditions & flags;
  if (!c) return 1;
  uint64_t f = iGET_FPSCR(iop);
  if (!(f & FPS_ENABLES)) return 1;
  struct Rule {
    uint32_t flag;
    uint64_t enable;
  };
  static constexpr Rule kRules[] = {{0x80, FPS_VE}, {0x10, FPS_VE}, {0x01, FPS_OE},
                                    {0x02, FPS_UE}, {0x20, FPS_ZE}, {0x04, FPS_XE}};
  for (const Rule& r : kRules)
    if ((c & r.flag) && (f & r.enable)) return 0;
  return 1;
}

// The cache is written back before the summary bits are updated, and the exception check comes
// last so that it follows both.
void VSX_Finish_FPSCR(IOPDesc* iop) {
  if (!uses_fpscr_cache(iop)) return;
  SET_FPSCR_FROM_CACHE(iop);
  Update_FPSCR_Summary_Bits(iop);
  FP_EXCEPTION_CHECK(iop, 0);
}

// ---------------------------------------------------------------------------
// Loads and stores.

void EA_gen_vsx_loads_stores(IOPDesc* iop, uint32_t ra, uint64_t offset) {
  uint64_t ea = offset;
  // An ra of 0 means a zero base, not the contents of GPR 0.
  if (ra) ea += iGET_GPR(iop, (int)ra);
  AXD& axd = iop->data_axd;
  axd.ea = ea;
  axd.start_ea = ea;
  // Outside 64-bit mode the reported and actual addresses keep only the low 32 bits, while ea and
  // start_ea keep the full sum: 0xFFFFFFF0 + 0x20 gives 0x100000010, shown as 0x10.
  uint64_t shown = (iGET_MSR(iop) & MSR_SF) ? ea : (ea & 0xFFFFFFFFull);
  axd.reported_ea = shown;
  axd.actual_ea = shown;
  axd.register_size = iop->instinfo ? (int16_t)iop->instinfo->idata_length : 0;
}

// With the option off the answer is 0 whatever the access's endianness.
int VSX_LE_Reverse(IOPDesc* iop, uint32_t func) {
  if (!option(iop, PO_LE_REVERSE_REG)) return 0;
  return Is_Little_Endian_Access(iop, (int)func) ? 1 : 0;
}

// True when ea mod 8 is 4: 0x1004 gives 1, 0x1008 and 0x1002 give 0.
extern "C" int Is_EA_Odd_Word_Aligned(uint64_t ea) { return (ea % 4 == 0 && ea % 8 != 0) ? 1 : 0; }

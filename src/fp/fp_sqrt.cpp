// The reciprocal estimate, reciprocal square-root estimate and square-root
// instructions in double and single precision, and the square-root test, with
// their core and semantic routines.
#include "exec/exec.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "fp/fp_env.h"
#include "fp/fp_estimate.h"
#include "fp/fp_frame.h"
#include "fp/fp_micro.h"
#include "fp/fpscr.h"
#include "memory/translate.h"
#include "registers/registers.h"

using namespace fpi;

namespace {

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
// The top fraction bit: set in a quiet NaN, clear in a signaling one.
constexpr uint64_t kQuiet = 0x0008000000000000ull;
constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
// A quiet NaN cut to single precision keeps only the top 23 fraction bits.
constexpr uint64_t kSingleNaNMask = 0xFFFFFFFFE0000000ull;

// A NaN has an all-ones exponent and a nonzero fraction, whatever its sign: 0x7FF0000000000001 is
// one, 0x7FF0000000000000 is infinity.
bool is_nan(uint64_t b) { return (b & kInfinity) == kInfinity && (b & kFraction) != 0; }
bool is_inf(uint64_t b) { return (b & ~kSign) == kInfinity; }
bool is_zero(uint64_t b) { return (b & ~kSign) == 0; }

// The model lacks the optional instructions: a fatal error and the
// illegal-instruction handling; the instruction does not complete.
int refuse(IOPDesc* iop, int number, const char* mnemonic) {
  PrintInstructionAndDumpState(iop);
  SIM_ERROR("%d: Encountered illegal instruction \"%s\" at address 0x%016lX", number, mnemonic,
            static_cast<unsigned long>(iop->addr_axd.ea));
  execute_illegal_instruction(iop);
  // The cores pass this 0 straight on; a core that runs to its end returns 1, even when it
  // withheld its result.
  return 0;
}

bool optional_fp(IOPDesc* iop) { return po(iop, PO_OPTIONAL_FLOATING_POINT_SUPPORTED); }

// Non-IEEE mode turns a single-precision denormal result into a zero of its sign.
void non_ieee_flush(IOPDesc* iop, uint64_t* bits) {
  // Both model options and the FPSCR's NI bit must be set, otherwise the result keeps its denormal
  // pattern.
  if (po(iop, PO_SUPPORT_NON_IEEE_MODE) && (iGET_FPSCR(iop) & FPS_NI) &&
      po(iop, PO_NI_SQUASH_DENORM_OUTPUT))
    forceDenZero(iop->T, bits);
}

// The default NaN of a single-precision instruction whose operand may not enter.
void out_of_range_nan(IOPDesc* iop, uint64_t* bits) {
  *bits = kDefaultNaN;
  Set_DBL_FPSCR_FPRF_Bits(iop, bits, 1);
  // FPSCR_SetBit also recomputes VX and FEX while it clears FR and FI, and it touches only bits in
  // the instruction's fpscr_mask.
  FPSCR_SetBit(iop, FPS_FI | FPS_FR, 0);
}

void debug_dump(IOPDesc* iop) {
  if (DEBUG_ON(DEBUG_FP)) PrintInstructionAndDumpState(iop);
}

}  // namespace

int core_fre_emul(IOPDesc* iop) {
  if (!optional_fp(iop)) return refuse(iop, 2, "fre");
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop)), est = 0, dropped = 0;
  uint32_t ignored = 0;
  // The double forms pass 0 before the mnemonic, the single forms 1. A zero answer means the
  // target register must stay unchanged.
  uint32_t ok = FPEst_Reciprocal(iop, &b, &est, &ignored, 0, "fre");
  // The mask lets only FR and FI change: XX stays as it was.
  FPSCR_SetBit(iop, FPS_XX | FPS_FR | FPS_FI, 0);
  Adjust_For_Floating_Point_Estimate_Precision(iop->T, &est, &dropped);
  // Runs before the target is written and also when the write is withheld, so the summary bits
  // show the exception in both cases.
  Update_FPSCR_VX_FEX(iop);
  if (ok) FP_Set_FPR(iop, FP_FRT(iop), est);
  return 1;
}

// Works as core_fre_emul does, but makes no FR or FI change of its own after the estimate.
int core_frsqrte_emul(IOPDesc* iop) {
  if (!optional_fp(iop)) return refuse(iop, 3, "frsqrte");
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop)), est = 0, dropped = 0;
  uint32_t ignored = 0;
  uint32_t ok = FPEst_RecipSqrt(iop, &b, &est, &ignored, 0, "frsqrte");
  Adjust_For_Floating_Point_Estimate_Precision(iop->T, &est, &dropped);
  Update_FPSCR_VX_FEX(iop);
  if (ok) FP_Set_FPR(iop, FP_FRT(iop), est);
  return 1;
}

// Sorts the operand into zero, infinity, NaN and negative before any arithmetic, so FP160_Sqrt
// sees positive finite values only. The order of the tests matters, because a set sign bit alone
// does not make an operand invalid.
int core_fsqrt_emul(IOPDesc* iop) {
  if (!optional_fp(iop)) return refuse(iop, 4, "fsqrt");
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop)), bits = 0;
  uint32_t rn = FP_Rounding_Mode(iop);
  // With VE set, an invalid operation records its cause but leaves the target register and FPRF as
  // they were.
  bool ve = iGET_FPSCR(iop) & FPS_VE;
  // None of the special-operand branches sets FR or FI again, so they end with both clear.
  FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  bool write = true;
  if (is_zero(b)) {
    // A zero keeps its sign, so -0 gives -0. This test must come before the sign test, which would
    // report -0 as an invalid operation.
    bits = b;
  } else if (is_inf(b) && (b & kSign)) {
    FPSCR_SetBit(iop, FPS_VXSQRT, 1);
    write = !ve;
    bits = kDefaultNaN;
  } else if (is_inf(b)) {
    bits = b;
  } else if (is_nan(b)) {
    if (!(b & kQuiet)) {
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
      write = !ve;
    }
    // Sign and payload survive and only the quiet bit is added: 0x7FF0000000000001 becomes
    // 0x7FF8000000000001. A negative NaN also ends here, not in the negative branch with VXSQRT.
    bits = b | kQuiet;
  } else if (b & kSign) {
    FPSCR_SetBit(iop, FPS_VXSQRT, 1);
    write = !ve;
    bits = kDefaultNaN;
  } else {
    FP160 v;
    FP160_ConvertFromDP(&v, &b, "fsqrt");
    FP160_Sqrt(&v);
    // The square root of a positive finite value is always written.
    FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, rn);
  }
  // FPRF describes the value written, so it is skipped when the write is withheld; VX and FEX are
  // refreshed either way.
  if (write) Set_DBL_FPSCR_FPRF_Bits(iop, &bits, 3);
  Update_FPSCR_VX_FEX(iop);
  if (write) FP_Set_FPR(iop, FP_FRT(iop), bits);
  return 1;
}

int core_fres_emul(IOPDesc* iop) {
  if (!optional_fp(iop)) return refuse(iop, 5, "fres");
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop)), est = 0, dropped = 0;
  bool write = false;
  bool estimate = true;
  // An operand outside single range is either fitted to single precision and then estimated, or
  // answered with the default NaN, or, with neither option, leaves the target unchanged.
  if (!Representable_As_Single_FP(iop->T, b)) {
    if (po(iop, PO_SQUISH_DP_INTO_SP)) {
      b = Adjust_to_SP(iop, b);
    } else {
      estimate = false;
      if (po(iop, PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN)) {
        out_of_range_nan(iop, &est);
        write = true;
      }
    }
  }
  if (estimate) {
    uint32_t ignored = 0;
    write = FPEst_Reciprocal(iop, &b, &est, &ignored, 1, "fres") != 0;
    // The cut applies to quiet NaN results only: 0x7FF8000000000001 becomes 0x7FF8000000000000.
    // Ordinary estimates pass through untouched.
    if (po(iop, PO_TARSKQNAN_MASK) && is_nan(est) && (est & kQuiet)) est &= kSingleNaNMask;
    FPSCR_SetBit(iop, FPS_XX | FPS_FR | FPS_FI, 0);
  }
  // Runs on the default NaN path too, unlike in core_frsqrtes_emul.
  Adjust_For_Floating_Point_Estimate_Precision(iop->T, &est, &dropped);
  if (write) FP_Set_FPR(iop, FP_FRT(iop), est);
  debug_dump(iop);
  return 1;
}

int core_fsqrts_emul(IOPDesc* iop) {
  if (!optional_fp(iop)) return refuse(iop, 6, "fsqrts");
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop)), bits = 0;
  uint32_t rn = FP_Rounding_Mode(iop);
  bool ve = iGET_FPSCR(iop) & FPS_VE;
  FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  bool write = true;
  bool computed = false;
  // With this option the range test comes before the sign test, so a negative operand outside
  // single range gives the default NaN without VXSQRT, and VE does not withhold it. NaNs are let
  // through to their own branch.
  if (po(iop, PO_SP_Check_First_In_Mixed_Precision) && !is_nan(b) &&
      !Representable_As_Single_FP(iop->T, b)) {
    bits = kDefaultNaN;
  } else if (is_zero(b)) {
    bits = b;
  } else if (is_inf(b) && (b & kSign)) {
    FPSCR_SetBit(iop, FPS_VXSQRT, 1);
    write = !ve;
    bits = kDefaultNaN;
  } else if (is_inf(b)) {
    bits = b;
  } else if (is_nan(b)) {
    if (!(b & kQuiet)) {
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
      write = !ve;
    }
    // The quiet bit must go in before the cut. For 0x7FF0000000000001 the cut alone would leave
    // the infinity pattern; this order gives 0x7FF8000000000000.
    bits = (b | kQuiet) & kSingleNaNMask;
  } else if (b & kSign) {
    FPSCR_SetBit(iop, FPS_VXSQRT, 1);
    write = !ve;
    bits = kDefaultNaN;
  } else if (Representable_As_Single_FP(iop->T, b)) {
    FP160 v;
    FP160_ConvertFromDP(&v, &b, "fsqrts");
    FP160_Sqrt(&v);
    // The rounded root is written whatever the final step answers.
    FP160_Convert_to_32_as_DW(iop, &v, &bits, 0, rn);
    // Marks a root that went through the conversion, as opposed to a special result; the FPRF step
    // below treats the two differently.
    computed = true;
  } else if (po(iop, PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN)) {
    // Reached by positive operands outside single range when the early range test is off. No
    // exception bit is set.
    bits = kDefaultNaN;
  } else {
    // The target and FPRF stay as they were, but FR and FI have already been cleared.
    write = false;
  }
  if (write) {
    // The flush comes before the FPRF update, so that the class describes the value that reaches
    // the register.
    non_ieee_flush(iop, &bits);
    // With this option a computed root gets no FPRF update here, while special results still do.
    if (!(computed && po(iop, PO_FPRF_SET_FOR_SINGLE_PRECISION)))
      Set_DBL_FPSCR_FPRF_Bits(iop, &bits, 1);
    FP_Set_FPR(iop, FP_FRT(iop), bits);
  }
  debug_dump(iop);
  return 1;
}

int core_frsqrtes_emul(IOPDesc* iop) {
  if (!optional_fp(iop)) return refuse(iop, 3, "frsqrtes");
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop)), est = 0, dropped = 0;
  bool write = false;
  // Unlike core_fres_emul, there is no path that fits an out-of-range operand to single precision
  // first.
  if (Representable_As_Single_FP(iop->T, b)) {
    uint32_t ignored = 0;
    write = FPEst_RecipSqrt(iop, &b, &est, &ignored, 1, "frsqrtes") != 0;
    Adjust_For_Floating_Point_Estimate_Precision(iop->T, &est, &dropped);
  } else if (po(iop, PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN)) {
    out_of_range_nan(iop, &est);
    write = true;
  }
  Update_FPSCR_VX_FEX(iop);
  if (write) FP_Set_FPR(iop, FP_FRT(iop), est);
  return 1;
}

// Writes one CR field and neither the FPSCR nor a floating-point register. The field is 8 plus 4
// for fg and 2 for fe: 1.0 gives 8, -1.0 gives 10, 0.0 gives 14.
int core_ftsqrt_emul(IOPDesc* iop) {
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  uint32_t eb = uint32_t(b >> 52) & 0x7FF;
  uint32_t fe, fg;
  if (is_nan(b)) {
    fe = 1, fg = 0;
  } else if (is_zero(b) || is_inf(b)) {
    fe = 1, fg = 1;
  } else {
    // A biased exponent of 53 or less, that is a magnitude below 2^-969, sets fe, as does any
    // negative operand.
    fe = (b & kSign) || eb < 54;
    // Zero was handled above, so a zero exponent here means a denormal.
    fg = eb == 0;
  }
  SET_CR_Field(iop, int(FP_BF(iop)), 8 | fg << 2 | fe << 1);
  return 1;
}

// ---------------------------------------------------------------------------
// Core and semantic routines.

namespace {

constexpr FP_Gate kSqrtGate = {PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED, PO_FSQRT_SUPPORTED,
                               "fsqrt: no general purpose support", "fsqrt", FP_GATE_UCODE};
constexpr FP_Gate kSqrtsGate = {PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED, PO_FSQRT_SUPPORTED,
                                "fsqrts: no general purpose support", "fsqrts", FP_GATE_UCODE};
constexpr FP_Gate kFreGate = {PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, PO_FP_FRE_SUPPORTED,
                              "fre: no graphics support", "fre", 0};
constexpr FP_Gate kFresGate = {PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, FP_NO_OPTION, "fres", nullptr,
                               0};
constexpr FP_Gate kFrsqrteGate = {PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, PO_FRSQRTE_SUPPORTED,
                                  "frsqrte: no graphics support", "frsqrte", 0};
constexpr FP_Gate kFrsqrtesGate = {PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, PO_FRSQRTES_SUPPORTED,
                                   "frsqrtes: no graphics support", "frsqrtes", 0};
// core_ftsqrt_emul makes no support check of its own, unlike the other cores here, which call
// optional_fp.
constexpr FP_Gate kFtsqrtGate = {PO_FTSQRT_SUPPORTED, FP_NO_OPTION, "ftsqrt", nullptr,
                                 FP_GATE_PCR205};

// Models whose reciprocal square-root estimates report overflow and underflow
// widen the instruction's FPSCR mask, once and for all later executions.
int frsqrtes_core(IOPDesc* iop, FP_CR1_Rule cr1) {
  // Without the wider mask FPSCR_SetBit would drop OX and UX, so this must precede the frame.
  // Repeating the OR on later executions changes nothing.
  if (po(iop, PO_DROSSEL_RECIP_SQRT_EST_SET_UX_OX) && iop->instinfo)
    iop->instinfo->fpscr_mask |= FPS_OX | FPS_UX;
  return FP_Core_Frame(iop, core_frsqrtes_emul, cr1, ER_single_float);
}

}  // namespace

FP_ARITH_SHARED_RC(fre, ER_double_float, kFreGate)
FP_ARITH_PAIR(fres, ER_single_float, kFresGate)
FP_ARITH_PAIR(frsqrte, ER_double_float, kFrsqrteGate)
FP_ARITH_PAIR(fsqrt, ER_double_float, kSqrtGate)
FP_ARITH_PAIR(fsqrts, ER_single_float, kSqrtsGate)
FP_ARITH_SINGLE(ftsqrt, FP_TAG_KEEP, kFtsqrtGate)

extern "C" int core_frsqrtes(IOPDesc* iop) { return frsqrtes_core(iop, FP_CR1_NONE); }
// Both forms go through frsqrtes_core, so whichever runs first widens its own mask; they differ in
// the CR1 rule alone.
extern "C" int core_frsqrtes_dot(IOPDesc* iop) { return frsqrtes_core(iop, FP_CR1_ON_RESULT); }
extern "C" EXEStatus semantic_frsqrtes(IOPDesc* iop) {
  return FP_Semantic_Frame(iop, kFrsqrtesGate, core_frsqrtes);
}
extern "C" EXEStatus semantic_frsqrtes_dot(IOPDesc* iop) {
  return FP_Semantic_Frame(iop, kFrsqrtesGate, core_frsqrtes_dot);
}

// Single-precision arithmetic on the floating-point registers: fadds, fsubs,
// fmuls, fdivs and the four fused forms. Operands are double-format values; the
// result is rounded once to single precision and kept in double format. Which
// double operands may enter a single-precision operation, and what happens to
// those that may not, is decided by processor options.
#include "exec/exec.h"  // PrintInstructionAndDumpState
#include "foundation/debug_flags.h"
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_frame.h"
#include "fp/fp_internal.h"
#include "fp/fp_micro.h"
#include "fp/fp_micro_internal.h"
#include "fp/fpscr_access.h"
#include "fp/host_exact.h"
#include "registers/reg_trigger.h"

using namespace fpi;

namespace {

constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kLow29 = (uint64_t(1) << 29) - 1;

bool dp_nan(uint64_t x) {
  return (x & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (x & 0x000FFFFFFFFFFFFFull);
}
bool dp_special_or_zero(uint64_t x) {
  uint64_t e = (x >> 52) & 0x7FF;
  return e == 0x7FF || (x & ~0x8000000000000000ull) == 0;
}

void from_dp(FP160* v, uint64_t bits, const char* name) { FP160_ConvertFromDP(v, &bits, name); }

// Non-IEEE mode: a result that is a single-precision denormal becomes a zero of its sign.
template <class View>
void flush_denormal_result(View& f, IOPDesc* iop, uint64_t* bits) {
  if (po(iop, PO_SUPPORT_NON_IEEE_MODE) && (f.get() & FPS_NI) &&
      po(iop, PO_NI_SQUASH_DENORM_OUTPUT))
    forceDenZero(iop->T, bits);
}
void flush_denormal_result(IOPDesc* iop, uint64_t* bits) {
  Fpscr_Register f{iop};
  flush_denormal_result(f, iop, bits);
}

void debug_dump(IOPDesc* iop) {
  if (DEBUG_ON(DEBUG_FP)) PrintInstructionAndDumpState(iop);
}

// The FPSCR changes of a single-precision word computed on the host, as the
// exact path makes them, call for call: the final step's read, FI, FR and
// FPRF of the single before any negation, then (negated forms) the FPRF of
// the negated double; the non-IEEE flush of a denormal result is asked as
// there (it may change *v).
template <class View>
void host_single_fpscr(View& f, IOPDesc* iop, const fpx::exact_result& r, bool negate,
                       uint64_t* v) {
  fpi::host_rounding(f, iop, r.fi, r.fr);
  fpi::set_sgl_fprf(f, iop, ConvDPtoSP_NS(0, negate ? *v ^ 0x8000000000000000ull : *v));
  flush_denormal_result(f, iop, v);
  if (negate) fpi::set_dbl_fprf(f, iop, v, 1);
}

// The common case of a single-precision word computed on the host: operands
// that are zeros or normal singles (the ones it uses, by bit: FRA 1, FRB 2,
// FRC 4) and a zero or normal single result, with the FPSCR changed as
// above (in a local while no register trigger can see the steps). The
// target is written by the caller. Answers false, having read and changed
// nothing, for every other case.
bool host_single(IOPDesc* iop, uint32_t rn, uint32_t op, uint64_t a, uint64_t b, uint64_t c,
                 unsigned uses, bool negate, uint64_t* bits) {
  if (!fpx::plain_singles(uses, a, b, c)) return false;
  fpx::exact_result r;
  if (!fpi::host_case(iop, rn, op) || !fpx::fast_single(op, a, b, c, &r)) return false;
  uint64_t v = r.value;
  if (Reg_Triggers_Armed == 0) {
    fpi::Fpscr_Local f(iop);
    host_single_fpscr(f, iop, r, negate, &v);
    f.put();
  } else {
    fpi::Fpscr_Register f{iop};
    host_single_fpscr(f, iop, r, negate, &v);
  }
  *bits = v;
  return true;
}

using fpi::Binary;

struct BinaryInfo {
  const char* upper;  // labels the temporary of the special-value result
  const char* a;
  const char* b;
};
constexpr BinaryInfo kBinary[] = {
    {"FADDS", "fadds::op_A", "fadds::op_B"},
    {"FSUBS", "fsubs::op_A", "fsubs::op_B"},
    {"FMULS", "fmuls::op_A", "fmuls::op_C"},
    {"FDIVS", "fdivs::op_A", "fdivs::op_B"},
};

int binary_single(IOPDesc* iop, Binary op) {
  const BinaryInfo& info = kBinary[int(op)];
  uint32_t rn = FP_Rounding_Mode(iop);
  uint64_t abits = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t bbits = FP_Get_FPR(iop, op == Binary::Mul ? FP_FRC(iop) : FP_FRB(iop));
  static constexpr uint32_t kHostOp[] = {fpx::FX_ADD, fpx::FX_SUB, fpx::FX_MUL, fpx::FX_DIV};
  const uint32_t host_op = kHostOp[int(op)];
  uint64_t host = 0;
  if (host_single(iop, rn, host_op, abits, bbits, bbits, host_op == fpx::FX_MUL ? 5 : 3, false,
                  &host)) {
    FP_Set_FPR(iop, FP_FRT(iop), host);
    debug_dump(iop);
    return 1;
  }
  if (!Representable_As_Single_FP(iop->T, abits) || !Representable_As_Single_FP(iop->T, bbits)) {
    if (!po(iop, PO_SQUISH_DP_INTO_SP)) {
      uint64_t result = 0;
      if (OutSP_SpecialVal_Process(iop, abits, bbits, &result, info.upper))
        FP_Set_FPR(iop, FP_FRT(iop), result);
      debug_dump(iop);
      return 1;
    }
    abits = Adjust_to_SP(iop, abits);
    bbits = Adjust_to_SP(iop, bbits);
  }
  FP160 a, b;
  from_dp(&a, abits, info.a);
  from_dp(&b, bbits, info.b);
  fpi::binary_arith(&a, &b, op, rn);
  uint64_t bits = 0;
  if (FP160_Convert_to_32_as_DW(iop, &a, &bits, 0, rn)) {
    flush_denormal_result(iop, &bits);
    FP_Set_FPR(iop, FP_FRT(iop), bits);
  }
  debug_dump(iop);
  return 1;
}

enum class Fused { Madd, Msub, Nmadd, Nmsub };

int fused_single(IOPDesc* iop, Fused op) {
  uint32_t rn = FP_Rounding_Mode(iop);
  uint64_t abits = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t bbits = FP_Get_FPR(iop, FP_FRB(iop));
  uint64_t cbits = FP_Get_FPR(iop, FP_FRC(iop));
  static constexpr uint32_t kHostOp[] = {fpx::FX_MADD, fpx::FX_MSUB, fpx::FX_NMADD, fpx::FX_NMSUB};
  uint64_t host = 0;
  if (host_single(iop, rn, kHostOp[int(op)], abits, bbits, cbits, 7,
                  op == Fused::Nmadd || op == Fused::Nmsub, &host)) {
    FP_Set_FPR(iop, FP_FRT(iop), host);
    debug_dump(iop);
    return 1;
  }
  FP160 a, b, c;
  from_dp(&a, abits, "fmadds::op_A");
  from_dp(&b, bbits, "fmadds::op_B");
  from_dp(&c, cbits, "fmadds::op_C");
  bool subtract = op == Fused::Msub || op == Fused::Nmsub;
  bool negate = op == Fused::Nmadd || op == Fused::Nmsub;
  bool result = false;
  if (fpmicro::propagate_nan(&a, &a, &b, &c, true)) {
    result = true;
  } else {
    bool compute = true;
    ThreadState* T = iop->T;
    if (!Representable_As_Single_FP(T, abits) || !Representable_As_Single_FP(T, bbits) ||
        !Representable_As_Single_FP(T, cbits)) {
      if (!po(iop, PO_SQUISH_DP_INTO_SP)) {
        // No product: FRA's own value (or the default NaN) goes through the final step.
        compute = false;
        if (po(iop, PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN)) {
          from_dp(&a, kDefaultNaN, "fmadds::default_NaN");
          result = true;
        }
      } else {
        from_dp(&a, Adjust_to_SP(iop, abits), "fmadds::op_A");
        from_dp(&b, Adjust_to_SP(iop, bbits), "fmadds::op_B");
        from_dp(&c, Adjust_to_SP(iop, cbits), "fmadds::op_C");
      }
    }
    if (compute) {
      FP160_Multiply(&a, &c);
      if (subtract) FP160_NegateUnlessNaN(&b);
      FP160_Add(&a, &b, rn);
      result = true;
    }
  }
  uint64_t bits = 0;
  uint32_t ok = FP160_Convert_to_32_as_DW(iop, &a, &bits, 0, rn);
  if (!ok) result = false;
  if (ok && !negate) flush_denormal_result(iop, &bits);
  if (ok && negate) {
    bool adjusted = (a.flags & FP160_EXP_ADJUSTED) != 0;
    FP160 r;
    if (adjusted)
      r = a;
    else
      from_dp(&r, bits, "fnmadds::result");
    FP160_NegateUnlessNaN(&r);
    FP160_Convert64(&r, rn, &bits, 3);
    flush_denormal_result(iop, &bits);
    if (adjusted && po(iop, PO_SET_FPRF_NEGATIVE_FOR_OVER_OR_UNDER_FLOW))
      FPSCR_SetField(iop, 15, 19, (bits >> 63) ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL);
    else
      Set_DBL_FPSCR_FPRF_Bits(iop, &bits, 1);
  }
  if (result) FP_Set_FPR(iop, FP_FRT(iop), bits);
  debug_dump(iop);
  return 1;
}

}  // namespace

int Representable_As_Single_FP(ThreadState* thread, uint64_t bits) {
  if (po_thread(thread, PO_SP_OPS_CAN_HANDLE_DP_INPUTS)) return 1;
  if (po_thread(thread, PO_SP_DETERMINED_BY_EXPONENT)) {
    if (dp_special_or_zero(bits)) return 1;
    uint64_t e = (bits >> 52) & 0x7FF;
    return (e >= 874 && e <= 1150) ? 1 : 0;
  }
  return ConvSPtoDP(ConvDPtoSP(thread, bits, FP_RND_ZERO, 0)) == bits ? 1 : 0;
}

uint64_t Adjust_to_SP(IOPDesc* iop, uint64_t bits) {
  if (Representable_As_Single_FP(iop->T, bits)) return bits;
  return ConvSPtoDP(Make_DP_Fit_in_SP(bits));
}

int OutSP_SpecialVal_Process(IOPDesc* iop, uint64_t a, uint64_t b, uint64_t* result,
                             const char* name) {
  if (!po(iop, PO_SP_OPS_WITH_DP_EXPO_OUT_OF_RANGE_RETURN_DEFAULT_NAN)) return 0;
  FP160 v;
  if (dp_nan(a) || dp_nan(b)) {
    uint64_t nan = (dp_nan(a) ? a : b) & ~kLow29;
    FP160_ConvertFromDP(&v, &nan, name);
    if (v.significand_hi & FP160_QUIET_BIT) {
      FP160_Mark_Exception(&v, FP160_QNAN, 0, "OutSP_SpecialVal_Process", "QNaN operand");
    } else {
      FP160_MakeQuietNaN(&v);
      FP160_Mark_Exception(&v, FP160_SNAN, 0, "OutSP_SpecialVal_Process", "SNaN operand");
    }
  } else {
    FP160_ConvertFromDP(&v, &kDefaultNaN, name);
  }
  return FP160_Convert_to_32_as_DW(iop, &v, result, 0, FP_Rounding_Mode(iop)) != 0 ? 1 : 0;
}

extern "C" int Process_SP_Input(void) { return 0; }

int core_fadds_emul(IOPDesc* iop) { return binary_single(iop, Binary::Add); }
int core_fsubs_emul(IOPDesc* iop) { return binary_single(iop, Binary::Sub); }
int core_fmuls_emul(IOPDesc* iop) { return binary_single(iop, Binary::Mul); }
int core_fdivs_emul(IOPDesc* iop) { return binary_single(iop, Binary::Div); }
int core_fmadds_emul(IOPDesc* iop) { return fused_single(iop, Fused::Madd); }
int core_fmsubs_emul(IOPDesc* iop) { return fused_single(iop, Fused::Msub); }
int core_fnmadds_emul(IOPDesc* iop) { return fused_single(iop, Fused::Nmadd); }
int core_fnmsubs_emul(IOPDesc* iop) { return fused_single(iop, Fused::Nmsub); }

// ---------------------------------------------------------------------------
// The instruction routines of the family.

namespace {
constexpr FP_Gate kUcodeGate = {FP_NO_OPTION, FP_NO_OPTION, nullptr, nullptr, FP_GATE_UCODE};
}  // namespace

FP_ARITH_PAIR(fadds, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(fsubs, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(fmuls, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(fdivs, ER_single_float, kUcodeGate)
FP_ARITH_PAIR(fmadds, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(fmsubs, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(fnmadds, ER_single_float, FP_NO_GATE)
FP_ARITH_PAIR(fnmsubs, ER_single_float, FP_NO_GATE)

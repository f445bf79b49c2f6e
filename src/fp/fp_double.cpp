// Double-precision arithmetic: the emulation routines of fadd, fsub, fmul,
// fdiv, the four fused multiply-adds and ftdiv, computed exactly on FP160
// values and rounded once by the double-precision final step, and the
// instruction routines of the family on the floating-point frame.
#include "fp/fp160.h"
#include "fp/fp_frame.h"
#include "fp/fp_internal.h"
#include "fp/fpscr.h"
#include "fp/fpscr_access.h"
#include "fp/host_exact.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"  // SET_CR_Field

namespace {

using fpi::Binary;
enum class Fused { Madd, Msub, Nmadd, Nmsub };

void from_dp(FP160* v, uint64_t bits, const char* name) { FP160_ConvertFromDP(v, &bits, name); }

// The FPSCR changes of a double-precision word computed on the host, as
// the exact path makes them for a zero or normal result: the final step's
// FI and FR, the FPRF of the value before a negation (negated forms), the
// FPRF of the result, then VX and FEX.
template <class View>
void host_double_fpscr(View& f, IOPDesc* iop, const fpx::exact_result& r, bool negate) {
  fpi::host_rounding(f, iop, r.fi, r.fr);
  if (negate) {
    uint64_t before = r.value ^ 0x8000000000000000ull;
    fpi::set_dbl_fprf(f, iop, &before, 3);
  }
  fpi::set_dbl_fprf(f, iop, &r.value, 3);
  fpi::update_vx_fex(f, iop);
}

// The common case of a double-precision word computed on the host: a zero
// or normal result of moderate operands, with the FPSCR changed as above
// (in a local while no register trigger can see the steps). The target is
// written by the caller. Answers false, having read and changed nothing,
// for every other case.
bool host_double(IOPDesc* iop, uint32_t rn, uint32_t op, uint64_t a, uint64_t b, uint64_t c,
                 bool negate, uint64_t* bits) {
  fpx::exact_result r;
  if (!fpi::host_case(iop, rn, op) || !fpx::fast_double(op, a, b, c, &r)) return false;
  if (Reg_Triggers_Armed == 0) {
    fpi::Fpscr_Local f(iop);
    host_double_fpscr(f, iop, r, negate);
    f.put();
  } else {
    fpi::Fpscr_Register f{iop};
    host_double_fpscr(f, iop, r, negate);
  }
  *bits = r.value;
  return true;
}

int binary_op(IOPDesc* iop, Binary op, const char* name_a, const char* name_b) {
  uint32_t rn = FP_Rounding_Mode(iop);
  uint64_t abits = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t bbits = FP_Get_FPR(iop, op == Binary::Mul ? FP_FRC(iop) : FP_FRB(iop));
  static constexpr uint32_t kHostOp[] = {fpx::FX_ADD, fpx::FX_SUB, fpx::FX_MUL, fpx::FX_DIV};
  uint64_t host = 0;
  if (host_double(iop, rn, kHostOp[int(op)], abits, bbits, bbits, false, &host)) {
    FP_Set_FPR(iop, FP_FRT(iop), host);
    return 1;
  }
  FP160 a, b;
  from_dp(&a, abits, name_a);
  from_dp(&b, bbits, name_b);
  fpi::binary_arith(&a, &b, op, rn);
  uint64_t bits = 0;
  uint32_t ok = FP_Convert_ExceptionHandler64(iop, &a, &bits, 0, rn);
  Update_FPSCR_VX_FEX(iop);
  if (ok) FP_Set_FPR(iop, FP_FRT(iop), bits);
  return 1;
}

bool is_snan(const FP160* v) { return fpi::is_nan(v) && !(v->significand_hi & FP160_QUIET_BIT); }

// The propagated NaN of a fused operation whose operands hold at least one NaN.
void fused_nan(FP160* a, const FP160* b, const FP160* c) {
  const FP160* first = fpi::is_nan(a) ? a : fpi::is_nan(b) ? b : c;
  bool signalling = is_snan(a) || is_snan(b) || is_snan(c);
  bool zero_times_inf = (fpi::is_inf(a) && fpi::is_zero(c)) || (fpi::is_inf(c) && fpi::is_zero(a));
  FP160 r = *first;
  r.exponent = FP160_EXP_SPECIAL;
  r.significand_hi = (r.significand_hi & ~FP160_CARRY_BIT) | FP160_QUIET_BIT;
  r.flags &= ~(FP160_QNAN | FP160_SNAN);
  FP160_Mark_Exception(&r, signalling ? FP160_SNAN : FP160_QNAN, 0, "fused_nan", "NaN operand");
  if (zero_times_inf)
    FP160_Mark_Exception(&r, FP160_INVALID, FP160_CAUSE_ZERO_MUL_INF, "fused_nan",
                         "0 * Inf beside a NaN addend");
  *a = r;
}

int fused_op(IOPDesc* iop, Fused op) {
  uint32_t rn = FP_Rounding_Mode(iop);
  uint64_t abits = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t bbits = FP_Get_FPR(iop, FP_FRB(iop));
  uint64_t cbits = FP_Get_FPR(iop, FP_FRC(iop));
  static constexpr uint32_t kHostOp[] = {fpx::FX_MADD, fpx::FX_MSUB, fpx::FX_NMADD, fpx::FX_NMSUB};
  uint64_t host = 0;
  if (host_double(iop, rn, kHostOp[int(op)], abits, bbits, cbits,
                  op == Fused::Nmadd || op == Fused::Nmsub, &host)) {
    FP_Set_FPR(iop, FP_FRT(iop), host);
    return 1;
  }
  FP160 a, b, c;
  from_dp(&a, abits, "fmadd::op_A");
  from_dp(&b, bbits, "fmadd::op_B");
  from_dp(&c, cbits, "fmadd::op_C");
  bool subtract = op == Fused::Msub || op == Fused::Nmsub;
  bool negate = op == Fused::Nmadd || op == Fused::Nmsub;
  if (!fpi::is_nan(&a) && !fpi::is_nan(&b) && !fpi::is_nan(&c)) {
    FP160_Multiply(&a, &c);
    if (subtract) b.sign ^= 1;
    FP160_Add(&a, &b, rn);
  } else {
    fused_nan(&a, &b, &c);
  }
  uint64_t bits = 0;
  uint32_t ok = FP_Convert_ExceptionHandler64(iop, &a, &bits, 0, rn);
  if (ok && negate) {
    FP160 r;
    FP160_ConvertFromDP(&r, &bits, "fnmadd::result");
    if (!fpi::is_nan(&r)) r.sign ^= 1;
    FP160_Convert64(&r, rn, &bits, 3);
    Set_DBL_FPSCR_FPRF_Bits(iop, &bits, 3);
  }
  Update_FPSCR_VX_FEX(iop);
  if (ok) FP_Set_FPR(iop, FP_FRT(iop), bits);
  return 1;
}

constexpr uint64_t kExpMask = 0x7FF0000000000000ull;
constexpr uint64_t kFracMask = 0x000FFFFFFFFFFFFFull;

bool dp_nan(uint64_t x) { return (x & kExpMask) == kExpMask && (x & kFracMask); }
bool dp_inf(uint64_t x) { return (x & kExpMask) == kExpMask && !(x & kFracMask); }
bool dp_zero(uint64_t x) { return (x & ~0x8000000000000000ull) == 0; }
bool dp_denormal(uint64_t x) { return (x & kExpMask) == 0 && (x & kFracMask); }
int dp_exp(uint64_t x) { return (int)((x >> 52) & 0x7FF); }

}  // namespace

bool fp_host_arithmetic = true;

namespace fpi {

bool host_case(const IOPDesc* iop, uint32_t rn, uint32_t op) {
  if (!fp_host_arithmetic || rn != FP_RND_NEAREST) return false;
  const uint64_t fpscr = iop->fpscr_is_cached ? iop->fpscr_cached_value : iop->T->_FPSCR.value;
  if (fpscr & FPS_NI) return false;
  return op == fpx::FX_ADD || op == fpx::FX_SUB || fpx::host_has_fma();
}

}  // namespace fpi

uint32_t FP_DP_Divide_Test(uint64_t a, uint64_t b) {
  int ea = dp_exp(a), eb = dp_exp(b);
  bool fe = dp_nan(a) || dp_inf(a) || dp_nan(b) || dp_inf(b) || dp_zero(b) || eb <= 1 || eb >= 2044;
  if (!dp_zero(a)) {
    int d = ea - eb;
    if (d < -1020 || d > 1022) fe = true;
    if (ea - 1023 < -969) fe = true;
  }
  bool fg = dp_inf(a) || dp_inf(b) || dp_zero(b) || dp_denormal(b);
  return 8u | (fg ? 4u : 0u) | (fe ? 2u : 0u);
}

int core_fadd_emul(IOPDesc* iop) { return binary_op(iop, Binary::Add, "fadd::op_A", "fadd::op_B"); }
int core_fsub_emul(IOPDesc* iop) { return binary_op(iop, Binary::Sub, "fsub::op_A", "fsub::op_B"); }
int core_fmul_emul(IOPDesc* iop) { return binary_op(iop, Binary::Mul, "fmul::op_A", "fmul::op_C"); }
int core_fdiv_emul(IOPDesc* iop) { return binary_op(iop, Binary::Div, "fdiv::op_A", "fdiv::op_B"); }
int core_fmadd_emul(IOPDesc* iop) { return fused_op(iop, Fused::Madd); }
int core_fmsub_emul(IOPDesc* iop) { return fused_op(iop, Fused::Msub); }
int core_fnmadd_emul(IOPDesc* iop) { return fused_op(iop, Fused::Nmadd); }
int core_fnmsub_emul(IOPDesc* iop) { return fused_op(iop, Fused::Nmsub); }

int core_ftdiv_emul(IOPDesc* iop) {
  uint64_t a = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  SET_CR_Field(iop, (int)FP_BF(iop), FP_DP_Divide_Test(a, b));
  return 1;
}

// ---------------------------------------------------------------------------
// The instruction routines of the family.

namespace {
constexpr FP_Gate kUcodeGate = {FP_NO_OPTION, FP_NO_OPTION, nullptr, nullptr, FP_GATE_UCODE};
constexpr FP_Gate kFtdivGate = {PO_FTDIV_SUPPORTED, FP_NO_OPTION, "ftdiv", nullptr, FP_GATE_PCR205};
}  // namespace

FP_ARITH_PAIR(fadd, ER_double_float, FP_NO_GATE)
FP_ARITH_PAIR(fsub, ER_double_float, FP_NO_GATE)
FP_ARITH_PAIR(fmul, ER_double_float, FP_NO_GATE)
FP_ARITH_PAIR(fdiv, ER_double_float, kUcodeGate)
FP_ARITH_PAIR(fmadd, ER_double_float, FP_NO_GATE)
FP_ARITH_PAIR(fmsub, ER_double_float, FP_NO_GATE)
FP_ARITH_PAIR(fnmadd, ER_double_float, FP_NO_GATE)
FP_ARITH_PAIR(fnmsub, ER_double_float, FP_NO_GATE)
FP_ARITH_SINGLE(ftdiv, FP_TAG_KEEP, kFtdivGate)

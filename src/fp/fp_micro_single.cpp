// Single-precision micro-operations: one binary32 element of a vector
// instruction, or one single-precision value held in double format for the
// scalar VSX instructions. Also the small FP160 helpers the whole micro-operation
// family shares.
#include "fp/fp_env.h"
#include "fp/fp_internal.h"
#include "fp/fp_micro.h"
#include "fp/fp_micro_internal.h"
#include "fp/fpscr.h"

using namespace fpi;

// The first functions are the FP160 steps that the double- and quad-precision code shares:
// quieting and propagating NaNs, flipping signs, and computing exact sums, products, quotients and
// roots in place. On top of them sit two parallel sets of single-precision routines, one for
// binary32 words and one for double-format words. Both widen the operands, compute in the first
// FP160 operand and round once through round_single, which delivers double format; the word set
// then packs that into 32 bits. Negated fused forms flip the sign after rounding and set FPRF
// again. Flags are read after rounding, and later packing steps add their own.
void FP160_MakeQuietNaN(FP160* fp) {
  fp->exponent = FP160_EXP_SPECIAL;
  fp->significand_hi = (fp->significand_hi & ~FP160_CARRY_BIT) | FP160_QUIET_BIT;
}

// Gives 0 for infinities, and also for a NaN that has been through FP160_MakeQuietNaN, so
// signalling must be tested before quieting.
int FP160_IsSNaN(const FP160* fp) {
  return is_nan(fp) && (fp->significand_hi & FP160_QUIET_BIT) == 0;
}

// Zeros and infinities do change sign (+0 becomes -0). Leaving NaNs alone lets a NaN operand of a
// subtraction or negated form come through with its own sign.
void FP160_NegateUnlessNaN(FP160* fp) {
  if (!is_nan(fp)) fp->sign ^= 1;
}

namespace fpmicro {

// Null operands are skipped, so two-operand callers pass nullptr as third. The payload and the
// flag may come from different operands: with first = 1.0, second a quiet NaN and third a
// signalling NaN, the result carries second's payload but is flagged SNaN.
bool propagate_nan(FP160* out, const FP160* first, const FP160* second, const FP160* third,
                   bool fused) {
  const FP160* order[3] = {first, second, third};
  const FP160* chosen = nullptr;
  bool signalling = false;
  for (const FP160* op : order) {
    if (!op || !is_nan(op)) continue;
    if (!chosen) chosen = op;
    if (FP160_IsSNaN(op)) signalling = true;
  }
  if (!chosen) return false;
  // Fused forms: first = factor a, second = addend b, third = factor c.
  bool zero_times_inf = false;
  // Evaluated before *out is overwritten, because exact_fused passes a as both out and first. It
  // can hold only when the addend is the sole NaN, as in infinity * 0 + NaN, since both factors
  // are then numbers.
  if (fused && third)
    zero_times_inf = (is_inf(first) && is_zero(third)) || (is_inf(third) && is_zero(first));
  *out = *chosen;
  // The marks go on after the copy, which would otherwise overwrite them.
  if (signalling)
    FP160_Mark_Exception(out, FP160_SNAN, 0, "vmicro", "SNaN operand");
  else
    FP160_Mark_Exception(out, FP160_QNAN, 0, "vmicro", "QNaN operand");
  if (zero_times_inf)
    FP160_Mark_Exception(out, FP160_INVALID, FP160_CAUSE_ZERO_MUL_INF, "vmicro",
                         "Attempt to perform 0 * INF");
  FP160_MakeQuietNaN(out);
  return true;
}

// The result replaces a. For Sub, b is changed too, so the caller must not use it afterwards as
// the original operand.
void exact_binary(FP160* a, FP160* b, BinaryOp op, uint32_t mode) {
  if (propagate_nan(a, a, b, nullptr, false)) return;
  switch (op) {
    case BinaryOp::Add:
      // Addition takes the rounding mode although nothing is rounded to the target format yet:
      // under IEEE 754 the sign of an exact zero sum depends on it.
      FP160_Add_GMode(a, b, mode, 0);
      break;
    case BinaryOp::Sub:
      // 5 - 3 is computed as 5 + (-3). NaNs have already returned, so the sign does flip here.
      FP160_NegateUnlessNaN(b);
      FP160_Add_GMode(a, b, mode, 0);
      break;
    case BinaryOp::Mul:
      FP160_Multiply_GMode(a, b, 0);
      break;
    case BinaryOp::Div:
      FP160_Divide_GMode(a, b, 0);
      break;
  }
}

void exact_fused(FP160* a, FP160* c, FP160* b, FusedOp op, uint32_t mode, bool quad) {
  // The addend is passed second, so its NaN takes precedence over one in factor c.
  if (propagate_nan(a, a, b, c, true)) return;
  if (quad) a->extended_product = 1;
  FP160_Multiply_GMode(a, c, 0);
  // Cleared between the product and the sum: an inexact mark from the multiplication would be
  // false with the product kept whole, while one raised by the addition must survive.
  if (quad) FP160_UnMark_Exception(a, FP160_INEXACT, "vmicro_qp", "product kept whole");
  // Nmadd yields the same value here as Madd, and Nmsub the same as Msub: for 2 * 3 and 1 that is
  // 7 and 5. The callers negate after rounding.
  if (op == FusedOp::Msub || op == FusedOp::Nmsub) FP160_NegateUnlessNaN(b);
  FP160_Add_GMode(a, b, mode, 0);
}

void exact_sqrt(FP160* b, bool quad) {
  if (FP160_CheckNaN_Operand(b, b)) return;  // flagged and quieted, payload kept
  // Zeros of either sign and +infinity are their own roots. This has to precede the sign test, or
  // -0 would become an invalid operation.
  if (is_zero(b) || (is_inf(b) && b->sign == 0)) return;
  // Reached by nonzero negative values, -infinity included; sqrt(-4) becomes a quiet NaN marked
  // Invalid.
  if (b->sign) {
    FP160_Init(b, b->name);
    FP160_MakeQuietNaN(b);
    FP160_Mark_Exception(b, FP160_INVALID, FP160_CAUSE_SQRT_NEG, "vmicro",
                         "Attempt to perform sqrt(negative value)");
    return;
  }
  if (quad)
    FP160_Q_Sqrt(b);
  else
    FP160_Sqrt(b);
}

}  // namespace fpmicro

using namespace fpmicro;

namespace {

void from_word(FP160* v, uint32_t w, const char* name) {
  FP160_VX_ConvertFromSP_Source(v, w, 0, 0, name);
}
void from_dword(FP160* v, uint64_t d, const char* name) { FP160_ConvertFromDP(v, &d, name); }

// Rounds to single precision; *dw receives the double-format result. Returns the
// assignment status (0 when an enabled invalid operation or zero divide
// suppresses the result).
uint32_t round_single(IOPDesc* iop, FP160* v, uint64_t* dw, uint32_t mode) {
  return FP160_Convert_to_32_as_DW(iop, v, dw, 0, mode);
}

// The binary32 word of a rounded value; adds the flags of the packing.
uint32_t deliver_word(FP160* v, uint64_t dw, uint32_t* flags) {
  // With an adjusted exponent the word is packed from v itself and dw is not used.
  if (v->flags & FP160_EXP_ADJUSTED) return FP160_Convert32(v, FP_RND_ZERO, 0, 0, 1);
  FP160 t;
  FP160_ConvertFromDP(&t, &dw, "vsx_sp::result");
  // The value already has single precision, so truncation loses nothing: 1.5 goes from
  // 0x3FF8000000000000 to 0x3FC00000.
  uint32_t w = FP160_Convert32(&t, FP_RND_ZERO, 0, 0, 0);
  *flags |= t.flags;
  return w;
}

// Negation after rounding of a single-word result: repacked exactly, FPRF for
// the negated word unless the instruction is a vector one.
uint32_t negate_word(IOPDesc* iop, uint32_t w, uint32_t mode, const char* name, uint32_t* flags) {
  // For example 7.0, 0x40E00000, becomes 0xC0E00000; a NaN word keeps its sign.
  FP160 t;
  from_word(&t, w, name);
  FP160_NegateUnlessNaN(&t);
  uint32_t r = FP160_Convert32(&t, mode, 0, 0, 0);
  if (!(it_flags(iop) & IT_VECTOR)) Set_SGL_FPSCR_FPRF_Bits(iop, r);
  *flags |= t.flags;
  return r;
}

// Negation after rounding of a double-format single result.
uint64_t negate_dword(IOPDesc* iop, FP160* v, uint64_t dw, uint32_t f, uint32_t mode,
                      const char* name, uint32_t* flags) {
  FP160 t;
  // As in deliver_word, an adjusted exponent makes the FP160 value the source instead of the
  // double-format word.
  if (f & FP160_EXP_ADJUSTED)
    t = *v;
  else
    from_dword(&t, dw, name);
  FP160_NegateUnlessNaN(&t);
  uint64_t r;
  FP160_Convert64(&t, mode, &r, 3);
  // Runs only when both processor options and the FPSCR NI bit are set. It works on the negated
  // pattern and before FPRF is derived, so FPRF describes the final r.
  if (po(iop, PO_SUPPORT_NON_IEEE_MODE) && (iGET_FPSCR(iop) & FPS_NI) &&
      po(iop, PO_NI_SQUASH_DENORM_OUTPUT))
    forceDenZero(iop->T, &r);
  // Here the sign of r alone selects the FPRF bit, 0x8000 when negative and 0x4000 when positive;
  // the pattern is not classified.
  if ((f & FP160_EXP_ADJUSTED) && po(iop, PO_SET_FPRF_NEGATIVE_FOR_OVER_OR_UNDER_FLOW)) {
    uint64_t bit = (r >> 63) ? 0x8000u : 0x4000u;
    // The whole field is cleared first, so no bit from the earlier result remains beside the new
    // one.
    iSET_FPSCR(iop, (iGET_FPSCR(iop) & ~uint64_t(FPS_FPRF)) | bit);
    iop->fpscr_set_stickies |= bit & iop->fpscr_stickies_mask;
  } else {
    Set_DBL_FPSCR_FPRF_Bits(iop, &r, 1);
  }
  *flags |= t.flags;
  return r;
}

// Operation names for the operand trace labels.
struct SpNames {
  const char* a;
  const char* b;
  const char* c;
  const char* result;
};
constexpr SpNames kAdd{"vsx_sp_add::op_A", "vsx_sp_add::op_B", nullptr, nullptr};
constexpr SpNames kSub{"vsx_sp_sub::op_A", "vsx_sp_sub::op_B", nullptr, nullptr};
constexpr SpNames kMul{"vsx_sp_mul::op_A", "vsx_sp_mul::op_B", nullptr, nullptr};
constexpr SpNames kDiv{"vsx_sp_div::op_A", "vsx_sp_div::op_B", nullptr, nullptr};
// The word form of the square root takes its label from here; vmicro_sp_sqrt_dp passes the same
// text directly.
constexpr SpNames kSqrt{nullptr, "vsx_sp_sqrt::op_B", nullptr, nullptr};
constexpr SpNames kMadd{"vsx_sp_madd::op_A", "vsx_sp_madd::op_B", "vsx_sp_madd::op_C", nullptr};
constexpr SpNames kMsub{"vsx_sp_msub::op_A", "vsx_sp_msub::op_B", "vsx_sp_msub::op_C", nullptr};
constexpr SpNames kNmadd{"vsx_sp_nmadd::op_A", "vsx_sp_nmadd::op_B", "vsx_sp_nmadd::op_C",
                         "vsx_sp_nmadd::result(round)"};
constexpr SpNames kNmsub{"vsx_sp_nmsub::op_A", "vsx_sp_nmsub::op_B", "vsx_sp_nmsub::op_C",
                         "vsx_sp_nmsub::result(round)"};

// The default branch serves Nmsub, so a new FusedOp needs its own case or it will be traced under
// the Nmsub labels.
const SpNames& fused_names(FusedOp op) {
  switch (op) {
    case FusedOp::Madd:
      return kMadd;
    case FusedOp::Msub:
      return kMsub;
    case FusedOp::Nmadd:
      return kNmadd;
    default:
      return kNmsub;
  }
}
const SpNames& binary_names(BinaryOp op) {
  switch (op) {
    case BinaryOp::Add:
      return kAdd;
    case BinaryOp::Sub:
      return kSub;
    case BinaryOp::Mul:
      return kMul;
    default:
      return kDiv;
  }
}
bool negated(FusedOp op) { return op == FusedOp::Nmadd || op == FusedOp::Nmsub; }

uint32_t sp_binary(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode,
                   BinaryOp op) {
  const SpNames& n = binary_names(op);
  FP160 va, vb;
  from_word(&va, a, n.a);
  from_word(&vb, b, n.b);
  exact_binary(&va, &vb, op, mode);
  uint64_t dw;
  round_single(iop, &va, &dw, mode);
  // Copied after rounding so that it holds the rounding flags; deliver_word then adds those of the
  // packing.
  uint32_t f = va.flags;
  *result = deliver_word(&va, dw, &f);
  return f;
}

// The rounded value is already in the format the caller wants, so there is no packing step and
// va.flags is returned as it stands.
uint32_t sp_binary_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode,
                      BinaryOp op) {
  const SpNames& n = binary_names(op);
  FP160 va, vb;
  from_dword(&va, a, n.a);
  from_dword(&vb, b, n.b);
  exact_binary(&va, &vb, op, mode);
  uint64_t dw;
  round_single(iop, &va, &dw, mode);
  *result = dw;
  return va.flags;
}

uint32_t sp_fused(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b, uint32_t mode,
                  FusedOp op) {
  const SpNames& n = fused_names(op);
  FP160 va, vb, vc;
  from_word(&va, a, n.a);
  from_word(&vb, b, n.b);
  from_word(&vc, c, n.c);
  // Passing false for quad leaves the product in the ordinary FP160 form.
  exact_fused(&va, &vc, &vb, op, mode, false);
  uint64_t dw;
  uint32_t status = round_single(iop, &va, &dw, mode);
  uint32_t f = va.flags;
  if (!negated(op)) {
    *result = deliver_word(&va, dw, &f);
    return f;
  }
  // A suppressed result returns before *result is written, so the caller must go by the flags and
  // not read the element.
  if (!status) return f;
  // The word is packed first and negated second, so rounding sees the unnegated value, as directed
  // modes require.
  uint32_t w = deliver_word(&va, dw, &f);
  *result = negate_word(iop, w, mode, n.result, &f);
  return f;
}

uint32_t sp_fused_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                     uint32_t mode, FusedOp op) {
  const SpNames& n = fused_names(op);
  FP160 va, vb, vc;
  from_dword(&va, a, n.a);
  from_dword(&vb, b, n.b);
  from_dword(&vc, c, n.c);
  exact_fused(&va, &vc, &vb, op, mode, false);
  uint64_t dw;
  uint32_t status = round_single(iop, &va, &dw, mode);
  uint32_t f = va.flags;
  if (!negated(op)) {
    *result = dw;
    return f;
  }
  // As in sp_fused, a zero status leaves *result untouched in the negated forms.
  if (!status) return f;
  *result = negate_dword(iop, &va, dw, f, mode, n.result, &f);
  return f;
}

}  // namespace

uint32_t vmicro_sp_add(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode) {
  return sp_binary(iop, result, a, b, mode, BinaryOp::Add);
}
uint32_t vmicro_sp_sub(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode) {
  return sp_binary(iop, result, a, b, mode, BinaryOp::Sub);
}
uint32_t vmicro_sp_mul(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode) {
  return sp_binary(iop, result, a, b, mode, BinaryOp::Mul);
}
uint32_t vmicro_sp_div(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t b, uint32_t mode) {
  return sp_binary(iop, result, a, b, mode, BinaryOp::Div);
}

// There is no separate path for special operands: exact_sqrt leaves a NaN, zero or infinity in vb,
// and it is rounded and packed like any other value.
uint32_t vmicro_sp_sqrt(IOPDesc* iop, uint32_t* result, uint32_t b, uint32_t mode) {
  FP160 vb;
  from_word(&vb, b, kSqrt.b);
  exact_sqrt(&vb, false);
  uint64_t dw;
  round_single(iop, &vb, &dw, mode);
  uint32_t f = vb.flags;
  *result = deliver_word(&vb, dw, &f);
  return f;
}

uint32_t vmicro_sp_madd(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                        uint32_t mode) {
  return sp_fused(iop, result, a, c, b, mode, FusedOp::Madd);
}
uint32_t vmicro_sp_msub(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                        uint32_t mode) {
  return sp_fused(iop, result, a, c, b, mode, FusedOp::Msub);
}
// The factors a and c come before the addend b, an order kept down to sp_fused; all three are
// plain uint32_t, so the compiler cannot catch a swap.
uint32_t vmicro_sp_nmadd(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                         uint32_t mode) {
  return sp_fused(iop, result, a, c, b, mode, FusedOp::Nmadd);
}
uint32_t vmicro_sp_nmsub(IOPDesc* iop, uint32_t* result, uint32_t a, uint32_t c, uint32_t b,
                         uint32_t mode) {
  return sp_fused(iop, result, a, c, b, mode, FusedOp::Nmsub);
}

uint32_t vmicro_sp_add_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return sp_binary_dp(iop, result, a, b, mode, BinaryOp::Add);
}
uint32_t vmicro_sp_sub_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return sp_binary_dp(iop, result, a, b, mode, BinaryOp::Sub);
}
uint32_t vmicro_sp_mul_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return sp_binary_dp(iop, result, a, b, mode, BinaryOp::Mul);
}
uint32_t vmicro_sp_div_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t b, uint32_t mode) {
  return sp_binary_dp(iop, result, a, b, mode, BinaryOp::Div);
}

uint32_t vmicro_sp_sqrt_dp(IOPDesc* iop, uint64_t* result, uint64_t b, uint32_t mode) {
  FP160 vb;
  from_dword(&vb, b, "vsx_sp_sqrt::op_B");
  exact_sqrt(&vb, false);
  uint64_t dw;
  round_single(iop, &vb, &dw, mode);
  *result = dw;
  return vb.flags;
}

uint32_t vmicro_sp_madd_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                           uint32_t mode) {
  return sp_fused_dp(iop, result, a, c, b, mode, FusedOp::Madd);
}
uint32_t vmicro_sp_msub_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                           uint32_t mode) {
  return sp_fused_dp(iop, result, a, c, b, mode, FusedOp::Msub);
}
uint32_t vmicro_sp_nmadd_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                            uint32_t mode) {
  return sp_fused_dp(iop, result, a, c, b, mode, FusedOp::Nmadd);
}
uint32_t vmicro_sp_nmsub_dp(IOPDesc* iop, uint64_t* result, uint64_t a, uint64_t c, uint64_t b,
                            uint32_t mode) {
  return sp_fused_dp(iop, result, a, c, b, mode, FusedOp::Nmsub);
}

// No arithmetic takes place, only the final rounding: to nearest, 0x3FF0000000000001 becomes
// 0x3FF0000000000000.
uint32_t vmicro_sp_rnd_dp(IOPDesc* iop, uint64_t* result, uint64_t b, uint32_t mode) {
  FP160 vb;
  from_dword(&vb, b, "vsx_s_sp_rnd::op_B");
  if (propagate_nan(&vb, &vb, nullptr, nullptr, false)) FP160_CheckNaN_Operand(&vb, &vb);
  uint64_t dw;
  // When the status is zero the caller's old value stays in *result, and the returned flags tell
  // why.
  if (round_single(iop, &vb, &dw, mode)) *result = dw;
  return vb.flags;
}

// The quad-precision scalar instructions (xs*qp and their round-to-odd
// forms): arithmetic, fused multiply-add, sign and exponent operations,
// compares and data-class test, conversions to and from double precision and
// integers, and rounding to integral and to double-extended precision.
//
// The operands are vector registers: VRT, VRA and VRB (bits 6-10, 11-15 and
// 16-20) name VSR 32 + n, and the whole 128 bits are the value. Every result
// is computed exactly on FP160 and rounded once by the library's final step.
#include "vector/vsx_quad.h"

#include "processor/iop_desc.h"
#include "fp/fp160.h"
#include "fp/fp_micro.h"
#include "fp/fpscr.h"
#include "processor/exception.h"
#include "registers/registers.h"
#include "vector/vsx_fp.h"
#include "vector/vsx_frame.h"

namespace {

// These masks apply to the high doubleword, which holds the sign, the 15-bit exponent and the top
// 48 fraction bits. The low doubleword holds the other 64 fraction bits.
constexpr uint64_t QP_SIGN = 0x8000000000000000ull;
constexpr uint64_t QP_EXP_MASK = 0x7FFF000000000000ull;
constexpr uint64_t QP_HI_FRACTION = 0x0000FFFFFFFFFFFFull;
constexpr uint64_t QP_QUIET = 0x0000800000000000ull;
// This is the position of the lowest exponent bit, so the exponent must be masked off before the
// bit is set as part of a significand.
constexpr uint64_t QP_IMPLICIT = 0x0001000000000000ull;

// FP160 flags that may keep the target of a scalar result unwritten.
constexpr uint32_t WRITE_RULE_INVALID = FP160_SNAN | FP160_INVALID;                     // 0x90
// qp_arith uses this rule for Div alone; the other operations keep the rule without the
// zero-divide flag.
constexpr uint32_t WRITE_RULE_DIVIDE = FP160_SNAN | FP160_INVALID | FP160_ZERO_DIVIDE;  // 0xB0

// A quad value as two doublewords, low half first. This is the order the vmicro_qp and FP160 calls
// take, so q can be passed to them directly.
struct QP {
  uint64_t q[2];  // q[0] low, q[1] high
  uint64_t hi() const { return q[1]; }
  uint64_t lo() const { return q[0]; }
  // The biased exponent: 0x7FFF marks infinities and NaNs, 0 marks zeros and denormals, and 1.0
  // has 0x3FFF.
  uint32_t exp() const { return uint32_t((q[1] & QP_EXP_MASK) >> 48); }
  // Both halves must be tested: a NaN may have its only set fraction bits in the low doubleword
  // and would otherwise pass for an infinity.
  bool frac_zero() const { return (q[1] & QP_HI_FRACTION) == 0 && q[0] == 0; }
  bool is_nan() const { return exp() == 0x7FFF && !frac_zero(); }
  bool is_snan() const { return is_nan() && !(q[1] & QP_QUIET); }
  bool is_qnan() const { return is_nan() && (q[1] & QP_QUIET); }
  bool is_zero() const { return exp() == 0 && frac_zero(); }
  bool negative() const { return (q[1] & QP_SIGN) != 0; }
};

// VRT, VRA and VRB of the quad-precision X forms.
using QForm = OperandsOf<II_xsaddqp>;  // vt, va, vb
uint32_t field_vrt(const IOPDesc* iop) { return QForm{iop->instbody}.vt(); }
uint32_t field_vra(const IOPDesc* iop) { return QForm{iop->instbody}.va(); }
uint32_t field_vrb(const IOPDesc* iop) { return QForm{iop->instbody}.vb(); }

QP read_vr(IOPDesc* iop, uint32_t n) {
  VRegValue v = GET_VSR(iop, 32 + n);
  return QP{{v.q_uval64[0], v.q_uval64[1]}};
}
QP vra(IOPDesc* iop) { return read_vr(iop, field_vra(iop)); }
QP vrb(IOPDesc* iop) { return read_vr(iop, field_vrb(iop)); }
QP vrt(IOPDesc* iop) { return read_vr(iop, field_vrt(iop)); }

// The low half comes first. Results that belong in doubleword 0, such as converted integers, are
// therefore passed as the second value.
void write_vrt(IOPDesc* iop, uint64_t lo, uint64_t hi) { SET_VSR_VRT(iop, lo, hi); }

// The ISA 3.0 gate and the VSX check.
bool gates(IOPDesc* iop) { return Check_PCR_V207(iop) && VSX_Available_Check(iop); }

EXEStatus finish(IOPDesc* iop) {
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// FPSCR[RN]; the round-to-odd forms use code 8 under RN = 0b11, else 4.
uint32_t qp_mode(IOPDesc* iop, bool odd) {
  // Under IEEE 754 an exact zero difference is negative only when rounding toward minus infinity,
  // so that one RN value needs its own round-to-odd code.
  uint32_t rn = VSX_Rounding_Mode(iop);
  if (!odd) return rn;
  return rn == FP_RND_NINF ? FP_RND_ODD_NEG_ZERO : FP_RND_ODD;
}

// Returns the quieted NaN with its flag when the value is a NaN.
void quiet_nan_operand(FP160* fp) {
  FP160 q;
  FP160_Init(&q, fp->name);
  // For a value that is not a NaN the scratch q is dropped and *fp keeps its value and flags.
  if (FP160_CheckNaN_Operand(&q, fp)) *fp = q;
}

// Used where no rounding is to be reported: invalid divisions and integer conversions, withheld
// double results, widening from double, and xsrqpi.
void clear_fr_fi(IOPDesc* iop) {
  FPSCR_SetBit(iop, FPS_FR, 0);
  FPSCR_SetBit(iop, FPS_FI, 0);
}

// ---------------------------------------------------------------------------
// Arithmetic.

enum class QPOp { Add, Sub, Mul, Div, Sqrt, Madd, Msub, Nmadd, Nmsub };

EXEStatus qp_arith(IOPDesc* iop, QPOp op, bool odd) {
  // All three registers are read whatever the operation. T serves as the third operand of the
  // multiply-add group, Sqrt uses B only, and the copies keep the operands intact when the target
  // overlaps them.
  QP a = vra(iop), b = vrb(iop), t = vrt(iop);
  if (!gates(iop)) return EXE_FAILURE;
  // From here to VSX_Finish_FPSCR the FPSCR is worked on through the cache. There is no return in
  // between, so each opened cache is finished; a failed gate returns before it is opened.
  VSX_Cache_FPSCR(iop);
  uint32_t mode = qp_mode(iop, odd);
  uint64_t r[2] = {0, 0};
  uint32_t flags = 0;
  switch (op) {
    case QPOp::Add:
      flags = vmicro_qp_add(iop, r, a.q, b.q, mode);
      break;
    case QPOp::Sub:
      flags = vmicro_qp_sub(iop, r, a.q, b.q, mode);
      break;
    case QPOp::Mul:
      flags = vmicro_qp_mul(iop, r, a.q, b.q, mode);
      break;
    case QPOp::Div:
      flags = vmicro_qp_div(iop, r, a.q, b.q, mode);
      break;
    case QPOp::Sqrt:
      flags = vmicro_qp_sqrt(iop, r, b.q, mode);
      break;
    case QPOp::Madd:
      flags = vmicro_qp_madd(iop, r, a.q, b.q, t.q, mode);
      break;
    case QPOp::Msub:
      flags = vmicro_qp_msub(iop, r, a.q, b.q, t.q, mode);
      break;
    case QPOp::Nmadd:
      flags = vmicro_qp_nmadd(iop, r, a.q, b.q, t.q, mode);
      break;
    case QPOp::Nmsub:
      flags = vmicro_qp_nmsub(iop, r, a.q, b.q, t.q, mode);
      break;
  }
  uint32_t rule = WRITE_RULE_INVALID;
  if (op == QPOp::Div) {
    rule = WRITE_RULE_DIVIDE;
    // Done before the write decision, so an invalid division reports no rounding whether or not
    // the target is written.
    if (flags & (FP160_INVALID | FP160_SNAN)) clear_fr_fi(iop);
  }
  // When the flags and the rule forbid the write, r is dropped and VRT keeps its old value, but
  // the status update below still takes place and the instruction completes.
  if (Allow_Assignment(iop, rule, flags)) write_vrt(iop, r[0], r[1]);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

// ---------------------------------------------------------------------------
// Sign, exponent and significand: bit operations without FPSCR effects.

enum class QPBits { Abs, Nabs, Neg, Cpsgn, Iexp, Xexp, Xsig };

EXEStatus qp_bits(IOPDesc* iop, QPBits op) {
  QP a = vra(iop), b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  // Only xsnegqp opens the cache (its record says the FPSCR is not touched).
  if (op == QPBits::Neg) VSX_Cache_FPSCR(iop);
  // The result starts as B, and each case changes only what differs. The low half passes through
  // except for Iexp, which takes it from A, and Xexp, which clears it.
  uint64_t hi = b.hi(), lo = b.lo();
  switch (op) {
    case QPBits::Abs:
      hi &= ~QP_SIGN;
      break;
    case QPBits::Nabs:
      hi |= QP_SIGN;
      break;
    case QPBits::Neg:
      hi ^= QP_SIGN;
      break;
    case QPBits::Cpsgn:
      hi = (hi & ~QP_SIGN) | (a.hi() & QP_SIGN);
      break;
    case QPBits::Iexp:
      // Sign and fraction come from A, the exponent from the low 15 bits of B's doubleword 0;
      // higher bits there are ignored. An exponent of 0x3FFF becomes 0x3FFF000000000000 in the
      // high half.
      hi = (a.hi() & ~QP_EXP_MASK) | ((b.hi() & 0x7FFF) << 48);
      lo = a.lo();
      break;
    case QPBits::Xexp:
      // The biased exponent is delivered as an integer in doubleword 0, so 1.0 gives 0x3FFF.
      hi = b.exp();
      lo = 0;
      break;
    case QPBits::Xsig: {
      uint32_t e = b.exp();
      // Only normal numbers have an implicit leading one. The significand of 1.0 is
      // 0x0001000000000000 in the high half, while zeros, denormals, infinities and NaNs get the
      // bare fraction.
      hi = (b.hi() & QP_HI_FRACTION) | ((e != 0 && e != 0x7FFF) ? QP_IMPLICIT : 0);
      break;
    }
  }
  write_vrt(iop, lo, hi);
  if (op == QPBits::Neg) VSX_Finish_FPSCR(iop);
  return finish(iop);
}

// ---------------------------------------------------------------------------
// Compares and the data-class test: FPCC and CR field BF.

void set_fpcc_and_cr(IOPDesc* iop, uint32_t c) {
  iSET_FPSCR_Bits(iop, 16, 19, c);
  VSX_Set_CR_Field(iop, c);
}

// The code has one bit set: 8 less, 4 greater, 2 equal, 1 unordered. NaNs must be tested first,
// since two NaNs with the same bits would otherwise count as equal. Zeros are equal whatever their
// signs.
uint32_t qp_compare_code(const QP& a, const QP& b) {
  if (a.is_nan() || b.is_nan()) return 0x1;
  if ((a.is_zero() && b.is_zero()) || (a.q[0] == b.q[0] && a.q[1] == b.q[1])) return 0x2;
  // Unordered and equal are already ruled out, so "not less" can only mean greater.
  return QP_LessThan(a.q, b.q) ? 0x8 : 0x4;
}

enum class QPCmp { Unordered, Ordered, Exponent, Class };

EXEStatus qp_compare(IOPDesc* iop, QPCmp kind) {
  QP a = vra(iop), b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t c = 0;
  switch (kind) {
    case QPCmp::Unordered:
    case QPCmp::Ordered:
      c = qp_compare_code(a, b);
      break;
    case QPCmp::Exponent:
      // Only the biased exponents are compared; sign and fraction play no part. 1.0 and -1.5 both
      // have 0x3FFF and compare equal, as do two infinities of opposite sign.
      if (a.is_nan() || b.is_nan())
        c = 0x1;
      else
        c = a.exp() < b.exp() ? 0x8 : a.exp() > b.exp() ? 0x4 : 0x2;
      break;
    case QPCmp::Class: {
      uint32_t dcmx = OperandsOf<II_xststdcqp>{iop->instbody}.dcmx();
      // The 8 bit reports the sign of B whether or not a class matches; the 2 bit reports that
      // DCMX selects the class of B. The 4 and 1 bits stay clear.
      c = (b.negative() ? 0x8 : 0) | ((dcmx & VSX_QP_Class(b.q)) ? 0x2 : 0);
      break;
    }
  }
  set_fpcc_and_cr(iop, c);
  // Only the Unordered and Ordered kinds act on this. The exponent compare and the class test
  // raise no invalid-operation bit, even for a signalling NaN.
  bool snan = a.is_snan() || b.is_snan();
  if (kind == QPCmp::Unordered) {
    if (snan) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  } else if (kind == QPCmp::Ordered) {
    if (snan) {
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
      // With a signalling NaN, VXVC joins VXSNAN only while invalid-operation exceptions are
      // disabled. A quiet NaN alone sets VXVC whatever VE is.
      if (!(iGET_FPSCR(iop) & FPS_VE)) FPSCR_SetBit(iop, FPS_VXVC, 1);
    } else if (a.is_qnan() || b.is_qnan()) {
      FPSCR_SetBit(iop, FPS_VXVC, 1);
    }
  }
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

// ---------------------------------------------------------------------------
// Conversions to integers, rounding toward zero.

enum class QPInt { SD, SW, UD, UW };

EXEStatus qp_to_int(IOPDesc* iop, QPInt kind, const char* name) {
  QP b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  FP160 fp;
  FP160_ConvertFromQP(&fp, b.q, name);
  uint64_t result = 0;
  // NaNs never reach the integer conversion. Their result is fixed here: the most negative integer
  // for the signed kinds and 0 for the unsigned ones.
  if (b.is_nan()) {
    clear_fr_fi(iop);
    FPSCR_SetBit(iop, FPS_VXCVI, 1);
    switch (kind) {
      case QPInt::SD:
        result = 0x8000000000000000ull;
        break;
      case QPInt::SW:
        // The smallest 32-bit integer, sign-extended to fill the doubleword.
        result = 0xFFFFFFFF80000000ull;
        break;
      default:
        result = 0;
        break;
    }
    // Either kind of NaN sets VXCVI, and a signalling one adds VXSNAN. The flags are marked on fp
    // as well because the write decision below looks at fp.flags, not at the FPSCR bits.
    if (b.is_snan()) {
      FP160_Mark_Exception(&fp, FP160_SNAN, 0, name, "SNaN operand");
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    } else {
      FP160_Mark_Exception(&fp, FP160_INVALID | FP160_QNAN, FP160_CAUSE_CONVERT, name,
                           "NaN operand");
    }
  } else {
    switch (kind) {
      case QPInt::SD:
        result = uint64_t(FP160_Make_Int64(&fp, FP_RND_ZERO));
        break;
      case QPInt::SW:
        // The casts sign-extend the 32-bit result, so -5 becomes 0xFFFFFFFFFFFFFFFB; the UW case
        // zero-extends instead.
        result = uint64_t(int64_t(int32_t(uint32_t(FP160_Make_Int32(&fp)))));
        break;
      case QPInt::UD:
        result = FP160_Make_Q_UInt64(&fp, FP_RND_ZERO);
        break;
      case QPInt::UW:
        result = uint32_t(FP160_Make_Q_UInt32(&fp));
        break;
    }
    // An integer that does not fit is an invalid conversion, not an inexact one. The inexact flag
    // is withdrawn and FP160_INVALID is added, which brings the case under WRITE_RULE_INVALID.
    if (fp.flags & FP160_OVERFLOW) {
      clear_fr_fi(iop);
      FPSCR_SetBit(iop, FPS_VXCVI, 1);
      FP160_UnMark_Exception(&fp, FP160_INEXACT, name, "Suppressing inexact for VXCVI");
      FP160_Mark_Exception(&fp, FP160_INVALID, FP160_CAUSE_CONVERT, name, "Overflow in conversion");
    } else {
      // Both bits are written as 0 or 1, so values left by an earlier instruction do not survive
      // an exact conversion.
      FPSCR_SetBit(iop, FPS_FI, (fp.flags & FP160_INEXACT) ? 1 : 0);
      FPSCR_SetBit(iop, FPS_FR, (fp.flags & FP160_ROUND_UP) ? 1 : 0);
    }
  }
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, fp.flags)) {
    // The integer goes to doubleword 0 and doubleword 1 is cleared. FPRF is zeroed only together
    // with the write; when the target is held back it is left alone.
    write_vrt(iop, 0, result);
    FPSCR_Set_FPRF(iop, 0);
  }
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

// ---------------------------------------------------------------------------
// Conversions between formats.

EXEStatus qp_from_dp(IOPDesc* iop) {
  QP b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  // The double sits in doubleword 0 of VRB; the low half of the register is ignored.
  uint64_t dp = b.hi();
  FP160 fp;
  FP160_ConvertFromDP(&fp, &dp, "xscvdpqp");
  // This must precede the write decision, so that the flag of a signalling NaN is in fp.flags when
  // the rule is applied.
  quiet_nan_operand(&fp);
  uint64_t r[2] = {0, 0};
  FP_Convert_ExceptionHandler128(iop, &fp, r, 0, VSX_Rounding_Mode(iop));
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, fp.flags)) write_vrt(iop, r[0], r[1]);
  // Every finite double fits a quad exactly, so there is no rounding to report.
  clear_fr_fi(iop);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

EXEStatus qp_to_dp(IOPDesc* iop, bool odd) {
  QP b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint64_t r[2] = {0, 0};
  uint32_t flags = QP_Convert_To_DP(iop, b.lo(), b.hi(), r, qp_mode(iop, odd));
  // When the result is written, FR and FI stay as the conversion left them; they are cleared only
  // when the target is held back.
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, flags))
    write_vrt(iop, r[0], r[1]);
  else
    clear_fr_fi(iop);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

EXEStatus qp_from_int(IOPDesc* iop, bool is_signed) {
  QP b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  FP160 fp;
  // The source is doubleword 0 of VRB. A 64-bit integer fits the 113-bit significand of a quad, so
  // the conversion is exact and the write below needs no permission from the flags.
  if (is_signed)
    FP160_ConvertFromSI64(&fp, int64_t(b.hi()), "xscvsdqp");
  else
    FP160_ConvertFromUI64(&fp, b.hi(), "xscvudqp");
  uint64_t r[2] = {0, 0};
  FP_Convert_ExceptionHandler128(iop, &fp, r, 0, VSX_Rounding_Mode(iop));
  write_vrt(iop, r[0], r[1]);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

// The mode code of the Z23-form rounding instructions from R and RMC.
uint32_t rounding_code(IOPDesc* iop) {
  OperandsOf<II_xsrqpi> o{iop->instbody};
  uint32_t r = o.r();
  uint32_t rmc = o.rmc();
  // With R set, RMC itself is the mode code. With R clear, RMC 0 to 2 index the table and RMC 3
  // means the mode held in FPSCR[RN].
  if (r) return rmc;
  static const uint32_t codes[3] = {FP_RND_NEAR_AWAY, FP_RND_GUARD, FP_RND_AWAY};
  return rmc < 3 ? codes[rmc] : VSX_Rounding_Mode(iop);
}

// Rounds to an integral quad value; with signal_inexact clear the dropped
// fraction bits report nothing (FI, FR and XX stay clear).
uint32_t round_to_integral(IOPDesc* iop, const uint64_t q[2], uint32_t mode, uint64_t out[2],
                           bool signal_inexact) {
  FP160 fp;
  FP160_ConvertFromQP(&fp, q, "QP_Round_To_Integral");
  FP160_MakeIntegral(&fp, mode, 0);
  // The flags have to be removed before the exception handler below receives fp; removing them
  // afterwards would be too late to keep the FPSCR bits clear.
  if (!signal_inexact)
    FP160_UnMark_Exception(&fp, FP160_INEXACT | FP160_ROUND_UP, "QP_Round_To_Integral",
                           "inexact not signalled");
  // The scratch result starts from the caller's values, so out must be initialized on entry.
  uint64_t r[2] = {out[0], out[1]};
  // The value is already integral and fits the quad significand, so the mode given to this last
  // step has nothing left to round.
  FP_Convert_ExceptionHandler128(iop, &fp, r, 0, FP_RND_ZERO);
  out[0] = r[0];
  out[1] = r[1];
  return fp.flags;
}

EXEStatus qp_round(IOPDesc* iop, int kind) {  // 0 xsrqpi, 1 xsrqpix, 2 xsrqpxp
  QP b = vrb(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t mode = rounding_code(iop);
  uint64_t r[2] = {0, 0};
  uint32_t flags;
  // xsrqpxp rounds to the shorter double-extended precision, but the result is still stored in
  // quad format.
  if (kind == 2) {
    FP160 fp;
    FP160_ConvertFromQP(&fp, b.q, "xsrqpxp");
    quiet_nan_operand(&fp);
    FP_Convert_ExceptionHandler80(iop, &fp, r, 0, mode);
    flags = fp.flags;
  } else {
    // Of the two integral forms only kind 1, xsrqpix, reports a dropped fraction as inexact.
    flags = round_to_integral(iop, b.q, mode, r, kind == 1);
  }
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, flags)) write_vrt(iop, r[0], r[1]);
  // xsrqpi clears FR and FI even when the target was held back; the other two kinds keep what
  // their rounding step left.
  if (kind == 0) clear_fr_fi(iop);
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  return finish(iop);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers.

int QP_LessThan(const uint64_t a[2], const uint64_t b[2]) {
  QP x{{a[0], a[1]}}, y{{b[0], b[1]}};
  // A NaN makes the answer 0, so 0 does not imply greater or equal. A caller that needs the
  // difference must test for NaNs first, as qp_compare_code does.
  if (x.is_nan() || y.is_nan()) return 0;
  if (x.is_zero() && y.is_zero()) return 0;
  // Zeros of opposite sign were dealt with above, so with differing signs the negative value is
  // the smaller.
  if (x.negative() != y.negative()) return x.negative() ? 1 : 0;
  // Same sign: compare magnitudes (exponent and fraction as one number).
  uint64_t xm = x.hi() & ~QP_SIGN, ym = y.hi() & ~QP_SIGN;
  bool x_smaller = xm < ym || (xm == ym && x.lo() < y.lo());
  bool equal = xm == ym && x.lo() == y.lo();
  // Equality must leave here, because the reversed test for negative values below would call two
  // equal negatives "less".
  if (equal) return 0;
  // For negative values the larger magnitude is the smaller number: for -2 and -1, x_smaller is
  // false and the result is 1.
  return x.negative() ? (x_smaller ? 0 : 1) : (x_smaller ? 1 : 0);
}

uint32_t QP_Round_To_Integral(IOPDesc* iop, uint64_t lo, uint64_t hi, uint32_t mode,
                              uint64_t out[2]) {
  // The halves arrive as low, high. Inexact results are signalled, as in xsrqpix, and the caller
  // must initialize out because round_to_integral reads it.
  const uint64_t q[2] = {lo, hi};
  return round_to_integral(iop, q, mode, out, true);
}

uint32_t QP_Convert_To_DP(IOPDesc* iop, uint64_t lo, uint64_t hi, uint64_t out[2], uint32_t mode) {
  const uint64_t q[2] = {lo, hi};
  QP v{{lo, hi}};
  FP160 fp;
  // A denormal operand is converted without normalizing only while underflow exceptions are
  // enabled; all other values take the ordinary conversion.
  if (v.exp() == 0 && !v.frac_zero() && (iGET_FPSCR(iop) & FPS_UE))
    FP160_ConvertFromQP_WO_NORM(&fp, q, "QP_Convert_To_DP");
  else
    FP160_ConvertFromQP(&fp, q, "QP_Convert_To_DP");
  quiet_nan_operand(&fp);
  uint64_t dp = 0;
  FP_Convert_ExceptionHandler64(iop, &fp, &dp, 0, mode);
  // The double goes in the high half with a zero low half, so qp_to_dp can hand the pair straight
  // to write_vrt.
  out[0] = 0;
  out[1] = dp;
  return fp.flags;
}

// Yields at most one bit, which qp_compare tests against DCMX. The lower bit of each signed pair
// is the negative case: 0x10 and 0x20 for infinity, 0x04 and 0x08 for zero, 0x01 and 0x02 for
// denormals. NaNs give 0x40 whatever their sign.
uint32_t VSX_QP_Class(const uint64_t q[2]) {
  QP v{{q[0], q[1]}};
  bool neg = v.negative();
  if (v.exp() == 0x7FFF) return v.frac_zero() ? (neg ? 0x10 : 0x20) : 0x40;
  if (v.exp() == 0) return v.frac_zero() ? (neg ? 0x04 : 0x08) : (neg ? 0x01 : 0x02);
  // Normal numbers belong to no class, so no DCMX value matches them.
  return 0;
}

// ---------------------------------------------------------------------------
// The instructions.

#define QP_ARITH(mn, op, odd) \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) { return qp_arith(iop, QPOp::op, odd); }
// The two members of each pair run the same operation and differ only in the mode that qp_mode
// derives from the last argument.
QP_ARITH(xsaddqp, Add, false)
QP_ARITH(xsaddqpo, Add, true)
QP_ARITH(xssubqp, Sub, false)
QP_ARITH(xssubqpo, Sub, true)
QP_ARITH(xsmulqp, Mul, false)
QP_ARITH(xsmulqpo, Mul, true)
QP_ARITH(xsdivqp, Div, false)
QP_ARITH(xsdivqpo, Div, true)
QP_ARITH(xssqrtqp, Sqrt, false)
QP_ARITH(xssqrtqpo, Sqrt, true)
QP_ARITH(xsmaddqp, Madd, false)
QP_ARITH(xsmaddqpo, Madd, true)
QP_ARITH(xsmsubqp, Msub, false)
QP_ARITH(xsmsubqpo, Msub, true)
QP_ARITH(xsnmaddqp, Nmadd, false)
QP_ARITH(xsnmaddqpo, Nmadd, true)
QP_ARITH(xsnmsubqp, Nmsub, false)
QP_ARITH(xsnmsubqpo, Nmsub, true)
#undef QP_ARITH

extern "C" EXEStatus semantic_xsabsqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Abs); }
extern "C" EXEStatus semantic_xsnabsqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Nabs); }
extern "C" EXEStatus semantic_xsnegqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Neg); }
extern "C" EXEStatus semantic_xscpsgnqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Cpsgn); }
extern "C" EXEStatus semantic_xsiexpqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Iexp); }
extern "C" EXEStatus semantic_xsxexpqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Xexp); }
extern "C" EXEStatus semantic_xsxsigqp(IOPDesc* iop) { return qp_bits(iop, QPBits::Xsig); }

// The unordered and ordered compares give the same condition code; they differ only in when VXVC
// is raised.
extern "C" EXEStatus semantic_xscmpuqp(IOPDesc* iop) { return qp_compare(iop, QPCmp::Unordered); }
extern "C" EXEStatus semantic_xscmpoqp(IOPDesc* iop) { return qp_compare(iop, QPCmp::Ordered); }
extern "C" EXEStatus semantic_xscmpexpqp(IOPDesc* iop) { return qp_compare(iop, QPCmp::Exponent); }
extern "C" EXEStatus semantic_xststdcqp(IOPDesc* iop) { return qp_compare(iop, QPCmp::Class); }

extern "C" EXEStatus semantic_xscvqpsdz(IOPDesc* iop) {
  return qp_to_int(iop, QPInt::SD, "xscvqpsdz");
}
extern "C" EXEStatus semantic_xscvqpswz(IOPDesc* iop) {
  return qp_to_int(iop, QPInt::SW, "xscvqpswz");
}
extern "C" EXEStatus semantic_xscvqpudz(IOPDesc* iop) {
  return qp_to_int(iop, QPInt::UD, "xscvqpudz");
}
extern "C" EXEStatus semantic_xscvqpuwz(IOPDesc* iop) {
  return qp_to_int(iop, QPInt::UW, "xscvqpuwz");
}

extern "C" EXEStatus semantic_xscvdpqp(IOPDesc* iop) { return qp_from_dp(iop); }
extern "C" EXEStatus semantic_xscvqpdp(IOPDesc* iop) { return qp_to_dp(iop, false); }
extern "C" EXEStatus semantic_xscvqpdpo(IOPDesc* iop) { return qp_to_dp(iop, true); }
extern "C" EXEStatus semantic_xscvsdqp(IOPDesc* iop) { return qp_from_int(iop, true); }
extern "C" EXEStatus semantic_xscvudqp(IOPDesc* iop) { return qp_from_int(iop, false); }

// The three forms share the rounding code taken from R and RMC, and the number selects the kind of
// rounding in qp_round.
extern "C" EXEStatus semantic_xsrqpi(IOPDesc* iop) { return qp_round(iop, 0); }
extern "C" EXEStatus semantic_xsrqpix(IOPDesc* iop) { return qp_round(iop, 1); }
extern "C" EXEStatus semantic_xsrqpxp(IOPDesc* iop) { return qp_round(iop, 2); }

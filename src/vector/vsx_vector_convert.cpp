// VSX vector compares (each serving its record form too, which sets CR6) and
// the vector conversions between double, single and 32/64-bit integers.
#include "vector/vsx_fp_frame.h"

using namespace vsxfp;

namespace {

// IEEE order of two finite-or-infinite values given as sign-magnitude patterns:
// -1, 0 or 1 (+0 equals -0). NaNs must be excluded by the caller.
template <typename T>
int ieee_order(T a, T b, T sign) {
  T ma = a & ~sign, mb = b & ~sign;
  if (ma == 0 && mb == 0) return 0;
  bool na = (a & sign) != 0, nb = (b & sign) != 0;
  if (na != nb) return na ? -1 : 1;
  if (ma == mb) return 0;
  bool less = ma < mb;
  if (na) less = !less;
  return less ? -1 : 1;
}

constexpr uint64_t DP_SIGN = 0x8000000000000000ull;
constexpr uint32_t SP_SIGN = 0x80000000u;

}  // namespace

int dp_cmp_eq(uint64_t a, uint64_t b) {
  return !is_nan_dp(a) && !is_nan_dp(b) && ieee_order(a, b, DP_SIGN) == 0;
}
int dp_cmp_ge(uint64_t a, uint64_t b) {
  return !is_nan_dp(a) && !is_nan_dp(b) && ieee_order(a, b, DP_SIGN) >= 0;
}
int dp_cmp_gt(uint64_t a, uint64_t b) {
  return !is_nan_dp(a) && !is_nan_dp(b) && ieee_order(a, b, DP_SIGN) > 0;
}
int sp_cmp_eq(uint32_t a, uint32_t b) {
  return !is_nan_sp(a) && !is_nan_sp(b) && ieee_order(a, b, SP_SIGN) == 0;
}
int sp_cmp_ge(uint32_t a, uint32_t b) {
  return !is_nan_sp(a) && !is_nan_sp(b) && ieee_order(a, b, SP_SIGN) >= 0;
}
int sp_cmp_gt(uint32_t a, uint32_t b) {
  return !is_nan_sp(a) && !is_nan_sp(b) && ieee_order(a, b, SP_SIGN) > 0;
}

namespace {

// The NaN rule of an ordered compare lane: SNaN (and, with VE = 0, invalid
// compare), or for quiet NaNs QNaN and invalid compare; then VXSNAN / VXVC.
uint32_t ordered_nan_flags(IOPDesc* iop, bool snan) {
  FP160 v;
  FP160_Init(&v, "vsx_cmp_ord::tmp");
  if (snan) {
    FP160_Mark_Exception(&v, FP160_SNAN, 0, "vsx_cmp_ord", "SNaN operand");
    if (!(iGET_FPSCR(iop) & FPS_VE))
      FP160_Mark_Exception(&v, FP160_INVALID, FP160_CAUSE_COMPARE, "vsx_cmp_ord",
                           "Invalid compare");
  } else {
    FP160_Mark_Exception(&v, FP160_QNAN | FP160_INVALID, FP160_CAUSE_COMPARE, "vsx_cmp_ord",
                         "QNaN operand");
  }
  if (v.flags & FP160_SNAN) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  if ((v.flags & FP160_INVALID) && (v.invalid_causes & FP160_CAUSE_COMPARE))
    FPSCR_SetBit(iop, FPS_VXVC, 1);
  return v.flags;
}

}  // namespace

uint32_t private_dp_cmp_ord(int lane, IOPDesc* iop, VSX_DP_Predicate pred, uint64_t xa_lo,
                            uint64_t xa_hi, VRegValue* result, uint64_t xb_lo, uint64_t xb_hi) {
  uint64_t a = lane == 0 ? xa_hi : xa_lo, b = lane == 0 ? xb_hi : xb_lo;
  if (is_nan_dp(a) || is_nan_dp(b)) {
    vmx_set_dw(*result, unsigned(lane), 0);
    return ordered_nan_flags(iop, is_snan_dp(a) || is_snan_dp(b));
  }
  vmx_set_dw(*result, unsigned(lane), pred(a, b) ? ~uint64_t(0) : 0);
  return 0;
}

uint32_t private_sp_cmp_ord(int lane, IOPDesc* iop, VSX_SP_Predicate pred, uint64_t xa_lo,
                            uint64_t xa_hi, VRegValue* result, uint64_t xb_lo, uint64_t xb_hi) {
  uint32_t a = vmx_word(vmx_make(xa_hi, xa_lo), unsigned(lane));
  uint32_t b = vmx_word(vmx_make(xb_hi, xb_lo), unsigned(lane));
  if (is_nan_sp(a) || is_nan_sp(b)) {
    vmx_set_word(*result, unsigned(lane), 0);
    return ordered_nan_flags(iop, is_snan_sp(a) || is_snan_sp(b));
  }
  vmx_set_word(*result, unsigned(lane), pred(a, b) ? ~uint32_t(0) : 0);
  return 0;
}

namespace {

// The end of every compare: write decision, CR6 of the computed lanes in the
// record form, then the frame's end.
EXEStatus compare_end(IOPDesc* iop, uint32_t flags, const VRegValue& r) {
  write_vector(iop, BLOCK_INVALID, flags, r);
  if (rc_bit(iop)) VSX_Set_CR6(iop, vmx_dw(r, 0), vmx_dw(r, 1));
  return finish(iop);
}

// Equality: quiet NaNs raise nothing; a signalling NaN raises SNaN and VXSNAN.
EXEStatus compare_eq(IOPDesc* iop, bool single) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (unsigned n = 0; n < (single ? 4u : 2u); n++) {
    bool snan;
    if (single) {
      uint32_t x = vmx_word(a, n), y = vmx_word(b, n);
      snan = is_snan_sp(x) || is_snan_sp(y);
      vmx_set_word(r, n, sp_cmp_eq(x, y) ? ~uint32_t(0) : 0);
    } else {
      uint64_t x = vmx_dw(a, n), y = vmx_dw(b, n);
      snan = is_snan_dp(x) || is_snan_dp(y);
      vmx_set_dw(r, n, dp_cmp_eq(x, y) ? ~uint64_t(0) : 0);
    }
    if (snan) {
      flags |= FP160_SNAN;
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    }
  }
  return compare_end(iop, flags, r);
}

EXEStatus compare_dp_ord(IOPDesc* iop, VSX_DP_Predicate pred) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (int n = 0; n < 2; n++)
    flags |= private_dp_cmp_ord(n, iop, pred, vmx_dw(a, 1), vmx_dw(a, 0), &r, vmx_dw(b, 1),
                                vmx_dw(b, 0));
  return compare_end(iop, flags, r);
}

EXEStatus compare_sp_ord(IOPDesc* iop, VSX_SP_Predicate pred) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (int n = 0; n < 4; n++)
    flags |= private_sp_cmp_ord(n, iop, pred, vmx_dw(a, 1), vmx_dw(a, 0), &r, vmx_dw(b, 1),
                                vmx_dw(b, 0));
  return compare_end(iop, flags, r);
}

// Conversions: the lane step on every lane, the whole target or nothing.
typedef uint32_t (*LaneStep)(int, IOPDesc*, uint64_t, uint64_t, VRegValue*);

EXEStatus convert(IOPDesc* iop, LaneStep step, int lanes, uint32_t blocking) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (int n = 0; n < lanes; n++) flags |= step(n, iop, vmx_dw(b, 1), vmx_dw(b, 0), &r);
  write_vector(iop, blocking, flags, r);
  return finish(iop);
}

// From-integer lane steps: exact FP160, then one rounding under FPSCR[RN].
enum IntSource { SRC_S64, SRC_U64, SRC_S32, SRC_U32 };

uint32_t int_to_fp(IOPDesc* iop, uint64_t x, IntSource src, bool single, uint64_t* out) {
  FP160 v;
  switch (src) {
    case SRC_S64:
      FP160_ConvertFromSI64(&v, int64_t(x), "vsx_cvsxd::op_B");
      break;
    case SRC_U64:
      FP160_ConvertFromUI64(&v, x, "vsx_cvuxd::op_B");
      break;
    case SRC_S32:
      FP160_ConvertFromSI32(&v, uint32_t(x), "vsx_cvsxw::op_B");
      break;
    case SRC_U32:
      FP160_ConvertFromUI32(&v, uint32_t(x), "vsx_cvuxw::op_B");
      break;
  }
  uint32_t mode = VSX_Rounding_Mode(iop);
  uint64_t d = 0;
  if (single) {
    FP160_Convert_to_32_as_DW(iop, &v, &d, 0, mode);
    *out = single_of_rounded(&v, d);
  } else {
    FP_Convert_ExceptionHandler64(iop, &v, &d, 0, mode);
    *out = d;
  }
  return v.flags;
}

// Doubleword source n to doubleword result n (double) or both words of it (single).
template <IntSource S, bool Single>
uint32_t dw_int_step(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags = int_to_fp(iop, lane == 0 ? xb_hi : xb_lo, S, Single, &r);
  vmx_set_dw(*result, unsigned(lane), Single ? (r << 32) | r : r);
  return flags;
}

// Word source 2n to doubleword result n (double).
template <IntSource S>
uint32_t word_to_dp_step(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                         VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags =
      int_to_fp(iop, vmx_word(vmx_make(xb_hi, xb_lo), unsigned(2 * lane)), S, false, &r);
  vmx_set_dw(*result, unsigned(lane), r);
  return flags;
}

// Word source n to word result n (single).
template <IntSource S>
uint32_t word_to_sp_step(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                         VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags = int_to_fp(iop, vmx_word(vmx_make(xb_hi, xb_lo), unsigned(lane)), S, true, &r);
  vmx_set_word(*result, unsigned(lane), uint32_t(r));
  return flags;
}

}  // namespace

extern "C" {

EXEStatus semantic_xvcmpeqdp(IOPDesc* iop) { return compare_eq(iop, false); }
EXEStatus semantic_xvcmpeqdp_dot(IOPDesc* iop) { return compare_eq(iop, false); }
EXEStatus semantic_xvcmpeqsp(IOPDesc* iop) { return compare_eq(iop, true); }
EXEStatus semantic_xvcmpeqsp_dot(IOPDesc* iop) { return compare_eq(iop, true); }
EXEStatus semantic_xvcmpgedp(IOPDesc* iop) { return compare_dp_ord(iop, dp_cmp_ge); }
EXEStatus semantic_xvcmpgedp_dot(IOPDesc* iop) { return compare_dp_ord(iop, dp_cmp_ge); }
EXEStatus semantic_xvcmpgtdp(IOPDesc* iop) { return compare_dp_ord(iop, dp_cmp_gt); }
EXEStatus semantic_xvcmpgtdp_dot(IOPDesc* iop) { return compare_dp_ord(iop, dp_cmp_gt); }
EXEStatus semantic_xvcmpgesp(IOPDesc* iop) { return compare_sp_ord(iop, sp_cmp_ge); }
EXEStatus semantic_xvcmpgesp_dot(IOPDesc* iop) { return compare_sp_ord(iop, sp_cmp_ge); }
EXEStatus semantic_xvcmpgtsp(IOPDesc* iop) { return compare_sp_ord(iop, sp_cmp_gt); }
EXEStatus semantic_xvcmpgtsp_dot(IOPDesc* iop) { return compare_sp_ord(iop, sp_cmp_gt); }

EXEStatus semantic_xvcvdpsp(IOPDesc* iop) {
  return convert(iop, private_scvdpsp, 2, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvcvspdp(IOPDesc* iop) {
  return convert(iop, private_scvspdp, 2, BLOCK_INVALID);
}
EXEStatus semantic_xvcvdpsxds(IOPDesc* iop) {
  return convert(iop, private_scvdpsxds, 2, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvdpuxds(IOPDesc* iop) {
  return convert(iop, private_scvdpuxds, 2, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvdpsxws(IOPDesc* iop) {
  return convert(iop, private_scvdpsxws, 2, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvdpuxws(IOPDesc* iop) {
  return convert(iop, private_scvdpuxws, 2, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvspsxds(IOPDesc* iop) {
  return convert(iop, private_scvspsxds, 2, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvspuxds(IOPDesc* iop) {
  return convert(iop, private_scvspuxds, 2, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvspsxws(IOPDesc* iop) {
  return convert(iop, private_scvspsxws, 4, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvcvspuxws(IOPDesc* iop) {
  return convert(iop, private_scvspuxws, 4, BLOCK_INVALID_XX);
}

EXEStatus semantic_xvcvsxddp(IOPDesc* iop) {
  return convert(iop, dw_int_step<SRC_S64, false>, 2, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvuxddp(IOPDesc* iop) {
  return convert(iop, dw_int_step<SRC_U64, false>, 2, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvsxdsp(IOPDesc* iop) {
  return convert(iop, dw_int_step<SRC_S64, true>, 2, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvuxdsp(IOPDesc* iop) {
  return convert(iop, dw_int_step<SRC_U64, true>, 2, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvsxwdp(IOPDesc* iop) {
  return convert(iop, word_to_dp_step<SRC_S32>, 2, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvuxwdp(IOPDesc* iop) {
  return convert(iop, word_to_dp_step<SRC_U32>, 2, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvsxwsp(IOPDesc* iop) {
  return convert(iop, word_to_sp_step<SRC_S32>, 4, BLOCK_INEXACT);
}
EXEStatus semantic_xvcvuxwsp(IOPDesc* iop) {
  return convert(iop, word_to_sp_step<SRC_U32>, 4, BLOCK_INEXACT);
}

}  // extern "C"

// VSX scalar compares and conversions, and the per-lane conversion steps that
// the vector conversions share.
#include "vector/vsx_fp_frame.h"

using namespace vsxfp;

namespace {

// The kind selects both the value a NaN converts to and the integer routine that to_integer calls.
enum IntKind { INT_S64, INT_U64, INT_S32, INT_U32 };

// The result a NaN converts to.
uint64_t nan_result(IntKind k) {
  // Signed kinds give the most negative integer and unsigned kinds give 0. The 32-bit value is not
  // sign-extended, so dp_lane_to_int can copy it into both words.
  switch (k) {
    case INT_S64:
      return 0x8000000000000000ull;
    case INT_S32:
      return 0x80000000u;
    default:
      return 0;
  }
}

// The conversion of one FP160 value to an integer of the kind, rounding toward
// zero, with the FPSCR effects of the conversion instructions (FR, FI, VXCVI,
// VXSNAN; XX through FI). Returns the value's flags.
uint32_t to_integer(IOPDesc* iop, FP160* v, IntKind k, uint64_t* out) {
  const char* who = "vsx_cv_to_int";
  // A special exponent with a nonzero fraction is a NaN. An infinity has a zero fraction, so it
  // goes on to the integer routines below.
  if (v->exponent == FP160_EXP_SPECIAL && !FP160_IsFractionZero(v)) {
    *out = nan_result(k);
    // Both kinds of NaN clear FR and FI and set VXCVI; a signalling one adds VXSNAN. The exception
    // is also marked in v, because the caller decides on the target write from the returned flags
    // and not from the FPSCR.
    FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
    FPSCR_SetBit(iop, FPS_VXCVI, 1);
    if (FP160_IsSNaN(v)) {
      FP160_Mark_Exception(v, FP160_SNAN, 0, who, "SNaN operand");
      FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    } else {
      FP160_Mark_Exception(v, FP160_QNAN | FP160_INVALID, FP160_CAUSE_CONVERT, who, "NaN operand");
    }
    return v->flags;
  }
  // Truncation means -1.7 becomes -1. The 32-bit kinds are masked to the low word, so -1 is held
  // as 0x00000000FFFFFFFF with no sign bits above it.
  switch (k) {
    case INT_S64:
      *out = uint64_t(FP160_Make_Int64(v, FP_RND_ZERO));
      break;
    case INT_U64:
      *out = FP160_Make_UInt64(v, FP_RND_ZERO);
      break;
    case INT_S32:
      *out = FP160_Make_Int32(v) & 0xFFFFFFFFu;
      break;
    case INT_U32:
      *out = FP160_Make_UInt32(v) & 0xFFFFFFFFu;
      break;
  }
  // An out-of-range value counts as an invalid conversion and not as an inexact one, so the
  // inexact flag is taken back before INVALID is marked. The integer already stored in *out is
  // left as it is.
  if (v->flags & FP160_OVERFLOW) {
    FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
    FPSCR_SetBit(iop, FPS_VXCVI, 1);
    FP160_UnMark_Exception(v, FP160_INEXACT, who, "Suppressing inexact for VXCVI");
    FP160_Mark_Exception(v, FP160_INVALID, FP160_CAUSE_CONVERT, who, "Overflow in conversion");
  } else {
    // Both bits are written whether they are 0 or 1, so values left by an earlier instruction do
    // not survive. Converting 2.5 gives 2 and sets FI.
    FPSCR_SetBit(iop, FPS_FI, (v->flags & FP160_INEXACT) ? 1 : 0);
    FPSCR_SetBit(iop, FPS_FR, (v->flags & FP160_ROUND_UP) ? 1 : 0);
  }
  return v->flags;
}

// Shared body of the four double-to-integer steps. Lane 0 is the high doubleword, and only that
// lane of *result changes.
uint32_t dp_lane_to_int(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, VRegValue* result,
                        IntKind k) {
  uint64_t b = lane == 0 ? xb_hi : xb_lo;
  FP160 v;
  FP160_ConvertFromDP(&v, &b, "vsx_scvdp::op_B");
  uint64_t r = 0;
  uint32_t flags = to_integer(iop, &v, k, &r);
  // A word result fills both halves of the doubleword: 5 becomes 0x0000000500000005. This relies
  // on to_integer leaving the upper 32 bits clear.
  if (k == INT_S32 || k == INT_U32) r = (r << 32) | r;
  vmx_set_dw(*result, unsigned(lane), r);
  return flags;
}

// Rebuilds the register from its halves, which arrive low first while vmx_make takes the high one
// first, then picks a word numbered from the high end.
uint32_t sp_source(uint64_t xb_lo, uint64_t xb_hi, int word) {
  return vmx_word(vmx_make(xb_hi, xb_lo), unsigned(word));
}

}  // namespace

// The lane steps from here on share one signature, so that scalar_step can call those it needs
// through a LaneStep pointer with lane 0.
uint32_t private_scvdpsxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  return dp_lane_to_int(lane, iop, xb_lo, xb_hi, result, INT_S64);
}
uint32_t private_scvdpuxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  return dp_lane_to_int(lane, iop, xb_lo, xb_hi, result, INT_U64);
}
uint32_t private_scvdpsxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  return dp_lane_to_int(lane, iop, xb_lo, xb_hi, result, INT_S32);
}
uint32_t private_scvdpuxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  return dp_lane_to_int(lane, iop, xb_lo, xb_hi, result, INT_U32);
}

namespace {

uint32_t sp_lane_to_int(IOPDesc* iop, uint32_t w, IntKind k, uint64_t* r) {
  FP160 v;
  FP160_VX_ConvertFromSP_Source(&v, w, 0, 0, "vsx_scvsp::op_B");
  return to_integer(iop, &v, k, r);
}

}  // namespace

// Here lane is a word index, used for both source and result, unlike the doubleword steps.
uint32_t private_scvspsxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags = sp_lane_to_int(iop, sp_source(xb_lo, xb_hi, lane), INT_S32, &r);
  vmx_set_word(*result, unsigned(lane), uint32_t(r));
  return flags;
}
uint32_t private_scvspuxws(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags = sp_lane_to_int(iop, sp_source(xb_lo, xb_hi, lane), INT_U32, &r);
  vmx_set_word(*result, unsigned(lane), uint32_t(r));
  return flags;
}
// Here lane is a doubleword index and the source is the left word of that doubleword: lane 0 reads
// word 0 and lane 1 reads word 2.
uint32_t private_scvspsxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags = sp_lane_to_int(iop, sp_source(xb_lo, xb_hi, 2 * lane), INT_S64, &r);
  vmx_set_dw(*result, unsigned(lane), r);
  return flags;
}
uint32_t private_scvspuxds(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                           VRegValue* result) {
  uint64_t r = 0;
  uint32_t flags = sp_lane_to_int(iop, sp_source(xb_lo, xb_hi, 2 * lane), INT_U64, &r);
  vmx_set_dw(*result, unsigned(lane), r);
  return flags;
}

uint32_t private_scvspdp(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                         VRegValue* result) {
  FP160 v;
  FP160_VX_ConvertFromSP_Source(&v, sp_source(xb_lo, xb_hi, 2 * lane), 0, 0, "vsx_scvspdp::op_B");
  FP160_CheckNaN_Operand(&v, &v);
  uint64_t r = 0;
  FP_Convert_ExceptionHandler64(iop, &v, &r, 0, VSX_Rounding_Mode(iop));
  vmx_set_dw(*result, unsigned(lane), r);
  // Every single-precision value fits a double exactly, so nothing is rounded and both bits end at
  // 0.
  FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  return v.flags;
}

uint32_t private_scvdpsp(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi,
                         VRegValue* result) {
  uint64_t b = lane == 0 ? xb_hi : xb_lo;
  FP160 v;
  FP160_ConvertFromDP(&v, &b, "vsx_scvdpsp::op_B");
  FP160_CheckNaN_Operand(&v, &v);
  uint64_t d = 0;
  // The value is rounded to single precision but delivered in double format in d;
  // single_of_rounded then makes the 32-bit pattern from it.
  FP160_Convert_to_32_as_DW(iop, &v, &d, 0, VSX_Rounding_Mode(iop));
  uint32_t w = single_of_rounded(&v, d);
  // The word is placed in both halves, so 1.0 gives 0x3F8000003F800000.
  vmx_set_dw(*result, unsigned(lane), (uint64_t(w) << 32) | w);
  return v.flags;
}

namespace {

// Compares: FPCC and CR[BF]; no target.
EXEStatus scalar_compare(IOPDesc* iop, bool ordered) {
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint32_t c;
  bool nan_a = is_nan_dp(a), nan_b = is_nan_dp(b);
  // NaNs must be sorted out first, because the last branch takes whatever is neither less nor
  // greater as equal. The codes are 0x8 less, 0x4 greater, 0x2 equal and 0x1 unordered: A = 1.0
  // with B = 2.0 gives 0x8.
  if (nan_a || nan_b)
    c = 0x1;
  else if (dp_cmp_gt(b, a))
    c = 0x8;
  else if (dp_cmp_gt(a, b))
    c = 0x4;
  else
    c = 0x2;
  // The same four-bit code goes to FPCC and to CR[BF], so the two agree after any compare.
  iSET_FPSCR_Bits(iop, 16, 19, c);
  VSX_Set_CR_Field(iop, c);
  bool snan = is_snan_dp(a) || is_snan_dp(b);
  // With a signalling NaN, the ordered compare adds VXVC only while invalid-operation exceptions
  // are disabled (VE = 0). With quiet NaNs alone it sets VXVC whatever VE is, and the unordered
  // compare sets nothing.
  if (snan) {
    FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    if (ordered && !(iGET_FPSCR(iop) & FPS_VE)) FPSCR_SetBit(iop, FPS_VXVC, 1);
  } else if (ordered && (nan_a || nan_b)) {
    FPSCR_SetBit(iop, FPS_VXVC, 1);
  }
  return finish(iop);
}

// Conversions by a lane step; FPRF = 0 when an integer result is written.
typedef uint32_t (*LaneStep)(int, IOPDesc*, uint64_t, uint64_t, VRegValue*);

// Runs a step on lane 0 and hands its result to write_scalar. clear_fprf is meant for integer
// results, which have no floating-point class.
EXEStatus scalar_step(IOPDesc* iop, LaneStep step, bool clear_fprf) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = step(0, iop, vmx_dw(b, 1), vmx_dw(b, 0), &r);
  // FPRF is cleared only if the target was really written; when an enabled exception holds the
  // result back, FPRF keeps its value.
  if (write_scalar(iop, BLOCK_INVALID, flags, vmx_dw(r, 0)) && clear_fprf)
    iSET_FPSCR_Bits(iop, 15, 19, 0);
  return finish(iop);
}

// Conversions from a 64-bit integer: always written.
EXEStatus from_int64(IOPDesc* iop, bool is_signed, bool single) {
  // Only the single-precision forms need the extra gates; the double forms go straight to begin.
  if (single && !sp_gates(iop)) return EXE_FAILURE;
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  FP160 v;
  // The same bits differ by signedness: all ones is -1 when signed and 2^64 - 1 when unsigned.
  if (is_signed)
    FP160_ConvertFromSI64(&v, int64_t(b), "vsx_scvsxd::op_B");
  else
    FP160_ConvertFromUI64(&v, b, "vsx_scvuxd::op_B");
  uint64_t d = 0;
  // Rounding matters even for doubles, whose significand has 53 bits: 2^53 + 1 rounds to 2^53
  // under round-to-nearest-even.
  if (single)
    FP160_Convert_to_32_as_DW(iop, &v, &d, 0, VSX_Rounding_Mode(iop));
  else
    FP_Convert_ExceptionHandler64(iop, &v, &d, 0, VSX_Rounding_Mode(iop));
  // No integer is a NaN or out of range for either format, so no invalid operation can arise and
  // the write needs no blocking mask.
  SET_VSR_XT(iop, 0, d);
  return finish(iop);
}

}  // namespace

extern "C" {

EXEStatus semantic_xscmpudp(IOPDesc* iop) { return scalar_compare(iop, false); }
EXEStatus semantic_xscmpodp(IOPDesc* iop) { return scalar_compare(iop, true); }

// The integer forms pass true to clear FPRF. The two format conversions pass false, since their
// result is a floating-point value with a class of its own.
EXEStatus semantic_xscvdpsxds(IOPDesc* iop) { return scalar_step(iop, private_scvdpsxds, true); }
EXEStatus semantic_xscvdpsxws(IOPDesc* iop) { return scalar_step(iop, private_scvdpsxws, true); }
EXEStatus semantic_xscvdpuxds(IOPDesc* iop) { return scalar_step(iop, private_scvdpuxds, true); }
EXEStatus semantic_xscvdpuxws(IOPDesc* iop) { return scalar_step(iop, private_scvdpuxws, true); }
EXEStatus semantic_xscvdpsp(IOPDesc* iop) { return scalar_step(iop, private_scvdpsp, false); }
EXEStatus semantic_xscvspdp(IOPDesc* iop) { return scalar_step(iop, private_scvspdp, false); }

// ---------------------------------------------------------------------------
// Non-signalling format conversions: no FPSCR.

EXEStatus semantic_xscvdpspn(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t w = ConvDPtoSP_NS(0, b);
  // Both words receive the single, the same layout as private_scvdpsp produces.
  SET_VSR_XT(iop, 0, (w << 32) | w);
  return finish_no_fpscr(iop);
}

EXEStatus semantic_xscvspdpn(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  uint32_t w = vmx_word(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  FP160 v;
  FP160_VX_ConvertFromSP_Source(&v, w, 0, 0, "vsx_scvspdpn::op_B");
  uint64_t d = 0;
  // Widening a single is exact, so the choice of rounding mode does not affect the value.
  FP160_Convert64(&v, FP_RND_ZERO, &d, 3);
  SET_VSR_XT(iop, 0, d);
  return finish_no_fpscr(iop);
}

// The two arguments are signedness and single precision, in that order.
EXEStatus semantic_xscvsxddp(IOPDesc* iop) { return from_int64(iop, true, false); }
EXEStatus semantic_xscvuxddp(IOPDesc* iop) { return from_int64(iop, false, false); }
EXEStatus semantic_xscvsxdsp(IOPDesc* iop) { return from_int64(iop, true, true); }
EXEStatus semantic_xscvuxdsp(IOPDesc* iop) { return from_int64(iop, false, true); }

}  // extern "C"

// VSX scalar double- and single-precision operations on doubleword 0:
// arithmetic, square root, maximum and minimum, sign operations, rounding to
// an integral value, estimates, the software divide and square-root tests and
// xsrsp. The CR field write of the compares and tests lives here too.
#include "vector/vsx_fp_frame.h"

using namespace vsxfp;

// Decodes BF with the xscmpudp operand layout whichever instruction calls it, so a new caller must
// keep BF in the same place. The compares and the divide and square-root tests come through here,
// and only the low four bits of value are used.
extern "C" void VSX_Set_CR_Field(IOPDesc* iop, uint32_t value) {
  SET_CR_Field(iop, int(OperandsOf<II_xscmpudp>{iop->instbody}.bf()), value & 0xF);
}

// Summarises a per-element compare mask: 0x8 when both doublewords are all ones, 0x2 when both are
// zero, 0 for a mixture. For example, dw0 all ones with dw1 zero gives 0.
extern "C" void VSX_Set_CR6(IOPDesc* iop, uint64_t dw0, uint64_t dw1) {
  uint32_t c = 0;
  if (dw0 == ~uint64_t(0) && dw1 == ~uint64_t(0))
    c = 0x8;
  else if (dw0 == 0 && dw1 == 0)
    c = 0x2;
  SET_CR_Field(iop, 6, c);
}

// Rounds one doubleword of B to an integral value and packs it back to a double. Only doubleword
// lane of *result is written, so the caller must initialise the other one. The returned flags
// cover both the integral step and the packing.
uint32_t private_srdpi(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, uint32_t mode,
                       VRegValue* result) {
  uint64_t b = lane == 0 ? xb_hi : xb_lo;
  FP160 v;
  FP160_ConvertFromDP(&v, &b, "vsx_srdpi::op_B");
  // The requested mode is applied here, before packing, because the step that builds the double
  // runs with a fixed mode of its own.
  FP160_MakeIntegral(&v, mode, 0);
  uint64_t r = 0;
  // Already integral: rounding toward zero only sets FPRF and the NaN rules.
  FP_Convert_ExceptionHandler64(iop, &v, &r, 0, FP_RND_ZERO);
  vmx_set_dw(*result, unsigned(lane), r);
  return v.flags;
}

namespace {

// The double-precision routines take their operands by address and the single-precision ones take
// doublewords by value, which is why dp_* and sp_* are separate drivers with the same steps.
typedef uint32_t (*DpBinary)(IOPDesc*, uint64_t*, const uint64_t*, const uint64_t*, uint32_t);
typedef uint32_t (*DpUnary)(IOPDesc*, uint64_t*, const uint64_t*, uint32_t);
typedef uint32_t (*SpDwBinary)(IOPDesc*, uint64_t*, uint64_t, uint64_t, uint32_t);
typedef uint32_t (*SpDwUnary)(IOPDesc*, uint64_t*, uint64_t, uint32_t);

// Common path of the two-operand double-precision operations. Nothing is written to the target if
// begin fails. After that the operation's flags go to write_scalar together with blocking, the set
// of exceptions that may hold back the target write.
EXEStatus dp_binary(IOPDesc* iop, DpBinary op, uint32_t blocking) {
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, &a, &b, VSX_Rounding_Mode(iop));
  write_scalar(iop, blocking, flags, r);
  return finish(iop);
}

EXEStatus dp_unary(IOPDesc* iop, DpUnary op, uint32_t blocking) {
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, &b, VSX_Rounding_Mode(iop));
  write_scalar(iop, blocking, flags, r);
  return finish(iop);
}

// Same path as dp_binary, but sp_gates must pass first; a refusal returns before the operands are
// fetched or begin runs.
EXEStatus sp_binary(IOPDesc* iop, SpDwBinary op, uint32_t blocking) {
  if (!sp_gates(iop)) return EXE_FAILURE;
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, a, b, VSX_Rounding_Mode(iop));
  write_scalar(iop, blocking, flags, r);
  return finish(iop);
}

EXEStatus sp_unary(IOPDesc* iop, SpDwUnary op, uint32_t blocking) {
  if (!sp_gates(iop)) return EXE_FAILURE;
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, b, VSX_Rounding_Mode(iop));
  write_scalar(iop, blocking, flags, r);
  return finish(iop);
}

// Maximum and minimum: the library changes no FPSCR bit; an SNaN operand sets VXSNAN.
EXEStatus dp_max_min(IOPDesc* iop, uint32_t (*op)(IOPDesc*, uint64_t*, uint64_t*, uint64_t*)) {
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, &a, &b);
  // The max and min routines take no rounding mode and report a signalling NaN only through their
  // flags, so the sticky bit has to be set here, before write_scalar and finish.
  if (flags & FP160_SNAN) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  write_scalar(iop, BLOCK_INVALID, flags, r);
  return finish(iop);
}

// Sign operations: bit 0 of doubleword 0 of B; always written, no FPSCR.
enum SignOp { SIGN_ABS, SIGN_NABS, SIGN_NEG, SIGN_COPY };
// The ISA counts bits from the most significant end, so its bit 0 is the top bit of the uint64_t.
constexpr uint64_t DP_SIGN = 0x8000000000000000ull;

// Works on the raw bits with no FP160 conversion, so NaN payloads, infinities and zeros keep
// everything but the sign. Negating 1.0 turns 0x3FF0000000000000 into 0xBFF0000000000000.
EXEStatus dp_sign(IOPDesc* iop, SignOp op) {
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = b;
  switch (op) {
    case SIGN_ABS:
      r = b & ~DP_SIGN;
      break;
    case SIGN_NABS:
      r = b | DP_SIGN;
      break;
    case SIGN_NEG:
      r = b ^ DP_SIGN;
      break;
    case SIGN_COPY:
      // The sign comes from A and the magnitude from B: A = -2.0 and B = 1.0 give -1.0.
      r = (a & DP_SIGN) | (b & ~DP_SIGN);
      break;
  }
  SET_VSR_XT(iop, 0, r);
  return finish_no_fpscr(iop);
}

// Round to integral; the fixed-mode forms end with FR = FI = 0.
EXEStatus dp_round(IOPDesc* iop, int fixed_mode) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  // Zero and above are rounding-mode codes, so the request for the current FPSCR mode has to be a
  // negative number; xsrdpic passes -1.
  uint32_t mode = fixed_mode >= 0 ? uint32_t(fixed_mode) : VSX_Rounding_Mode(iop);
  VRegValue r = vmx_make(0, 0);
  // The step takes the low doubleword first, hence element 1 before element 0. It fills only lane
  // 0 of r, which was zeroed above.
  uint32_t flags = private_srdpi(0, iop, vmx_dw(b, 1), vmx_dw(b, 0), mode, &r);
  write_scalar(iop, BLOCK_INVALID, flags, vmx_dw(r, 0));
  // Cleared after the rounding step so that nothing it left in FR and FI reaches finish. The
  // current-mode form skips this and keeps them.
  if (fixed_mode >= 0) FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  return finish(iop);
}

}  // namespace

extern "C" {

EXEStatus semantic_xsadddp(IOPDesc* iop) { return dp_binary(iop, vmicro_dp_add, BLOCK_INVALID); }
EXEStatus semantic_xssubdp(IOPDesc* iop) { return dp_binary(iop, vmicro_dp_sub, BLOCK_INVALID); }
EXEStatus semantic_xsmuldp(IOPDesc* iop) { return dp_binary(iop, vmicro_dp_mul, BLOCK_INVALID); }
// Division also passes the zero-divide mask, since a finite nonzero value over zero raises ZX
// rather than an invalid operation; add, subtract and multiply cannot raise it.
EXEStatus semantic_xsdivdp(IOPDesc* iop) { return dp_binary(iop, vmicro_dp_div, BLOCK_INVALID_ZX); }
EXEStatus semantic_xssqrtdp(IOPDesc* iop) { return dp_unary(iop, vmicro_dp_sqrt, BLOCK_INVALID); }

EXEStatus semantic_xsaddsp(IOPDesc* iop) { return sp_binary(iop, vmicro_sp_add_dp, BLOCK_INVALID); }
EXEStatus semantic_xssubsp(IOPDesc* iop) { return sp_binary(iop, vmicro_sp_sub_dp, BLOCK_INVALID); }
EXEStatus semantic_xsmulsp(IOPDesc* iop) { return sp_binary(iop, vmicro_sp_mul_dp, BLOCK_INVALID); }
EXEStatus semantic_xsdivsp(IOPDesc* iop) {
  return sp_binary(iop, vmicro_sp_div_dp, BLOCK_INVALID_ZX);
}
EXEStatus semantic_xssqrtsp(IOPDesc* iop) {
  return sp_unary(iop, vmicro_sp_sqrt_dp, BLOCK_INVALID);
}

EXEStatus semantic_xsmaxdp(IOPDesc* iop) { return dp_max_min(iop, vmicro_dp_max); }
EXEStatus semantic_xsmindp(IOPDesc* iop) { return dp_max_min(iop, vmicro_dp_min); }

EXEStatus semantic_xsabsdp(IOPDesc* iop) { return dp_sign(iop, SIGN_ABS); }
EXEStatus semantic_xsnabsdp(IOPDesc* iop) { return dp_sign(iop, SIGN_NABS); }
EXEStatus semantic_xsnegdp(IOPDesc* iop) { return dp_sign(iop, SIGN_NEG); }
EXEStatus semantic_xscpsgndp(IOPDesc* iop) { return dp_sign(iop, SIGN_COPY); }

EXEStatus semantic_xsrdpi(IOPDesc* iop) { return dp_round(iop, FP_RND_NEAR_AWAY); }
EXEStatus semantic_xsrdpiz(IOPDesc* iop) { return dp_round(iop, FP_RND_ZERO); }
EXEStatus semantic_xsrdpip(IOPDesc* iop) { return dp_round(iop, FP_RND_PINF); }
EXEStatus semantic_xsrdpim(IOPDesc* iop) { return dp_round(iop, FP_RND_NINF); }
EXEStatus semantic_xsrdpic(IOPDesc* iop) { return dp_round(iop, -1); }

EXEStatus semantic_xsredp(IOPDesc* iop) {
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = vmicro_dp_recip(iop, &r, &b);
  // The reciprocal of a zero is a zero-divide case, so the ZX mask is needed here as it is for the
  // divides.
  write_scalar(iop, BLOCK_INVALID_ZX, flags, r);
  FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  return finish(iop);
}

EXEStatus semantic_xsresp(IOPDesc* iop) {
  if (!sp_gates(iop)) return EXE_FAILURE;
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = vmicro_sp_recip_dp(iop, &r, b);
  write_scalar(iop, BLOCK_INVALID_ZX, flags, r);
  FPSCR_SetBit(iop, FPS_FR | FPS_FI, 0);
  return finish(iop);
}

EXEStatus semantic_xsrsqrtedp(IOPDesc* iop) {
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = vmicro_dp_rsqrt(iop, &r, &b);
  // A zero operand has an infinite reciprocal square root, which is reported as a zero divide,
  // hence the ZX mask.
  write_scalar(iop, BLOCK_INVALID_ZX, flags, r);
  return finish(iop);
}

EXEStatus semantic_xsrsqrtesp(IOPDesc* iop) {
  if (!sp_gates(iop)) return EXE_FAILURE;
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  // The availability check and the FPSCR caching are separate calls here so that the mask update
  // falls between them: it happens only once the instruction may run, and before the FPSCR is
  // cached.
  if (!VSX_Available_Check(iop)) return EXE_FAILURE;
  // This processor's estimate also reports overflow and underflow: the record
  // (shared by every thread) lets the instruction change OX and UX from now on.
  if (fpi::po(iop, PO_DROSSEL_RECIP_SQRT_EST_SET_UX_OX) && iop->instinfo)
    iop->instinfo->fpscr_mask |= FPS_OX | FPS_UX;
  VSX_Cache_FPSCR(iop);
  uint64_t r = 0;
  uint32_t flags = vmicro_sp_rsqrt_dp(iop, &r, b);
  write_scalar(iop, BLOCK_INVALID_ZX, flags, r);
  return finish(iop);
}

EXEStatus semantic_xstdivdp(IOPDesc* iop) {
  uint64_t a = vmx_dw(GET_VSR_XA(iop), 0), b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  // The four-bit test result goes straight to CR[BF]. No target register is written, and the
  // instruction ends through the path that leaves the FPSCR alone.
  VSX_Set_CR_Field(iop, vmicro_dp_div_test(iop, &a, &b));
  return finish_no_fpscr(iop);
}

EXEStatus semantic_xstsqrtdp(IOPDesc* iop) {
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  VSX_Set_CR_Field(iop, vmicro_dp_sqrt_test(iop, &b));
  return finish_no_fpscr(iop);
}

EXEStatus semantic_xsrsp(IOPDesc* iop) {
  // This is gated by the PCR check alone, not by sp_gates as the single-precision arithmetic is.
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  uint64_t b = vmx_dw(GET_VSR_XB(iop), 0);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t r = 0;
  uint32_t flags = vmicro_sp_rnd_dp(iop, &r, b, VSX_Rounding_Mode(iop));
  write_scalar(iop, BLOCK_INVALID, flags, r);
  return finish(iop);
}

}  // extern "C"

// VSX vector double- and single-precision arithmetic, lane by lane on two
// doublewords or four words. The flags of all lanes are ORed; one enabled
// exception in any lane keeps the whole target unchanged. Also the rounding
// step of a single-precision lane.
#include "vector/vsx_fp_frame.h"

using namespace vsxfp;

uint32_t private_srspi(int lane, IOPDesc* iop, uint64_t xb_lo, uint64_t xb_hi, uint32_t mode,
                       VRegValue* result) {
  uint32_t w = vmx_word(vmx_make(xb_hi, xb_lo), unsigned(lane));
  FP160 v;
  FP160_VX_ConvertFromSP_Source(&v, w, 0, 0, "vsx_srspi::op_B");
  FP160_MakeIntegral(&v, mode, 0);
  uint64_t d = 0;
  // Already integral: rounding toward zero only sets FPRF and the NaN rules.
  FP160_Convert_to_32_as_DW(iop, &v, &d, 0, FP_RND_ZERO);
  vmx_set_word(*result, unsigned(lane), single_of_rounded(&v, d));
  return v.flags;
}

namespace {

typedef uint32_t (*DpBinary)(IOPDesc*, uint64_t*, const uint64_t*, const uint64_t*, uint32_t);
typedef uint32_t (*DpUnary)(IOPDesc*, uint64_t*, const uint64_t*, uint32_t);
typedef uint32_t (*SpBinary)(IOPDesc*, uint32_t*, uint32_t, uint32_t, uint32_t);
typedef uint32_t (*SpUnary)(IOPDesc*, uint32_t*, uint32_t, uint32_t);

// The lane loops. Each returns the ORed flags; results go to r.
uint32_t lanes_dp(IOPDesc* iop, DpBinary op, const VRegValue& a, const VRegValue& b, uint32_t mode,
                  VRegValue* r) {
  uint32_t flags = 0;
  for (unsigned n = 0; n < 2; n++) {
    uint64_t x = vmx_dw(a, n), y = vmx_dw(b, n), z = 0;
    flags |= op(iop, &z, &x, &y, mode);
    vmx_set_dw(*r, n, z);
  }
  return flags;
}

uint32_t lanes_sp(IOPDesc* iop, SpBinary op, const VRegValue& a, const VRegValue& b, uint32_t mode,
                  VRegValue* r) {
  uint32_t flags = 0;
  for (unsigned n = 0; n < 4; n++) {
    uint32_t z = 0;
    flags |= op(iop, &z, vmx_word(a, n), vmx_word(b, n), mode);
    vmx_set_word(*r, n, z);
  }
  return flags;
}

EXEStatus vec_dp_binary(IOPDesc* iop, DpBinary op, uint32_t blocking) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = lanes_dp(iop, op, a, b, VSX_Rounding_Mode(iop), &r);
  write_vector(iop, blocking, flags, r);
  return finish(iop);
}

EXEStatus vec_sp_binary(IOPDesc* iop, SpBinary op, uint32_t blocking) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = lanes_sp(iop, op, a, b, VSX_Rounding_Mode(iop), &r);
  write_vector(iop, blocking, flags, r);
  return finish(iop);
}

EXEStatus vec_dp_unary(IOPDesc* iop, DpUnary op, uint32_t blocking) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  uint32_t mode = VSX_Rounding_Mode(iop), flags = 0;
  VRegValue r = vmx_make(0, 0);
  for (unsigned n = 0; n < 2; n++) {
    uint64_t y = vmx_dw(b, n), z = 0;
    flags |= op(iop, &z, &y, mode);
    vmx_set_dw(r, n, z);
  }
  write_vector(iop, blocking, flags, r);
  return finish(iop);
}

EXEStatus vec_sp_unary(IOPDesc* iop, SpUnary op, uint32_t blocking) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  uint32_t mode = VSX_Rounding_Mode(iop), flags = 0;
  VRegValue r = vmx_make(0, 0);
  for (unsigned n = 0; n < 4; n++) {
    uint32_t z = 0;
    flags |= op(iop, &z, vmx_word(b, n), mode);
    vmx_set_word(r, n, z);
  }
  write_vector(iop, blocking, flags, r);
  return finish(iop);
}

// Maximum and minimum: VXSNAN after each lane with a signalling NaN.
EXEStatus vec_dp_max_min(IOPDesc* iop, uint32_t (*op)(IOPDesc*, uint64_t*, uint64_t*, uint64_t*)) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (unsigned n = 0; n < 2; n++) {
    uint64_t x = vmx_dw(a, n), y = vmx_dw(b, n), z = 0;
    uint32_t f = op(iop, &z, &x, &y);
    if (f & FP160_SNAN) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    flags |= f;
    vmx_set_dw(r, n, z);
  }
  write_vector(iop, BLOCK_INVALID, flags, r);
  return finish(iop);
}

EXEStatus vec_sp_max_min(IOPDesc* iop, uint32_t (*op)(IOPDesc*, uint32_t*, uint32_t, uint32_t)) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (unsigned n = 0; n < 4; n++) {
    uint32_t z = 0;
    uint32_t f = op(iop, &z, vmx_word(a, n), vmx_word(b, n));
    if (f & FP160_SNAN) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    flags |= f;
    vmx_set_word(r, n, z);
  }
  write_vector(iop, BLOCK_INVALID, flags, r);
  return finish(iop);
}

// Sign operations on the sign bit of every lane: always written, no FPSCR.
enum SignOp { SIGN_ABS, SIGN_NABS, SIGN_NEG, SIGN_COPY };

template <typename T>
T apply_sign(SignOp op, T a, T b, T sign) {
  switch (op) {
    case SIGN_ABS:
      return b & ~sign;
    case SIGN_NABS:
      return b | sign;
    case SIGN_NEG:
      return b ^ sign;
    case SIGN_COPY:
      return (a & sign) | (b & ~sign);
  }
  return b;
}

EXEStatus vec_sign(IOPDesc* iop, SignOp op, bool single) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  if (single) {
    for (unsigned n = 0; n < 4; n++)
      vmx_set_word(r, n, apply_sign<uint32_t>(op, vmx_word(a, n), vmx_word(b, n), 0x80000000u));
  } else {
    for (unsigned n = 0; n < 2; n++)
      vmx_set_dw(r, n, apply_sign<uint64_t>(op, vmx_dw(a, n), vmx_dw(b, n), 0x8000000000000000ull));
  }
  SET_VSR_XT(iop, vmx_dw(r, 1), vmx_dw(r, 0));
  return finish_no_fpscr(iop);
}

// Round to integral; a negative mode means FPSCR[RN].
EXEStatus vec_round(IOPDesc* iop, int fixed_mode, bool single) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  uint32_t mode = fixed_mode >= 0 ? uint32_t(fixed_mode) : VSX_Rounding_Mode(iop);
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (int n = 0; n < (single ? 4 : 2); n++) {
    if (single)
      flags |= private_srspi(n, iop, vmx_dw(b, 1), vmx_dw(b, 0), mode, &r);
    else
      flags |= private_srdpi(n, iop, vmx_dw(b, 1), vmx_dw(b, 0), mode, &r);
  }
  write_vector(iop, fixed_mode >= 0 ? BLOCK_INVALID : BLOCK_INVALID_XX, flags, r);
  return finish(iop);
}

// Estimates: one operand, no rounding mode.
EXEStatus vec_dp_estimate(IOPDesc* iop, uint32_t (*op)(IOPDesc*, uint64_t*, const uint64_t*)) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (unsigned n = 0; n < 2; n++) {
    uint64_t y = vmx_dw(b, n), z = 0;
    flags |= op(iop, &z, &y);
    vmx_set_dw(r, n, z);
  }
  write_vector(iop, BLOCK_ESTIMATE, flags, r);
  return finish(iop);
}

EXEStatus vec_sp_estimate(IOPDesc* iop, uint32_t (*op)(IOPDesc*, uint32_t*, uint32_t)) {
  VRegValue b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  uint32_t flags = 0;
  for (unsigned n = 0; n < 4; n++) {
    uint32_t z = 0;
    flags |= op(iop, &z, vmx_word(b, n));
    vmx_set_word(r, n, z);
  }
  write_vector(iop, BLOCK_ESTIMATE, flags, r);
  return finish(iop);
}

// Software divide and square-root tests: the lanes' fe and fg ORed into CR[BF].
EXEStatus vec_test(IOPDesc* iop, bool divide, bool single) {
  VRegValue a = GET_VSR_XA(iop), b = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  uint32_t cr = 0x8;
  if (single) {
    for (unsigned n = 0; n < 4; n++)
      cr |= divide ? vmicro_sp_div_test(iop, vmx_word(a, n), vmx_word(b, n))
                   : vmicro_sp_sqrt_test(iop, vmx_word(b, n));
  } else {
    for (unsigned n = 0; n < 2; n++) {
      uint64_t x = vmx_dw(a, n), y = vmx_dw(b, n);
      cr |= divide ? vmicro_dp_div_test(iop, &x, &y) : vmicro_dp_sqrt_test(iop, &y);
    }
  }
  VSX_Set_CR_Field(iop, cr);
  return finish_no_fpscr(iop);
}

}  // namespace

extern "C" {

EXEStatus semantic_xvadddp(IOPDesc* iop) {
  return vec_dp_binary(iop, vmicro_dp_add, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvsubdp(IOPDesc* iop) {
  return vec_dp_binary(iop, vmicro_dp_sub, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvmuldp(IOPDesc* iop) {
  return vec_dp_binary(iop, vmicro_dp_mul, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvdivdp(IOPDesc* iop) { return vec_dp_binary(iop, vmicro_dp_div, BLOCK_ALL); }
EXEStatus semantic_xvaddsp(IOPDesc* iop) {
  return vec_sp_binary(iop, vmicro_sp_add, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvsubsp(IOPDesc* iop) {
  return vec_sp_binary(iop, vmicro_sp_sub, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvmulsp(IOPDesc* iop) {
  return vec_sp_binary(iop, vmicro_sp_mul, BLOCK_ALL_BUT_ZX);
}
EXEStatus semantic_xvdivsp(IOPDesc* iop) { return vec_sp_binary(iop, vmicro_sp_div, BLOCK_ALL); }

EXEStatus semantic_xvsqrtdp(IOPDesc* iop) {
  return vec_dp_unary(iop, vmicro_dp_sqrt, BLOCK_INVALID_XX);
}
EXEStatus semantic_xvsqrtsp(IOPDesc* iop) {
  return vec_sp_unary(iop, vmicro_sp_sqrt, BLOCK_INVALID_XX);
}

EXEStatus semantic_xvmaxdp(IOPDesc* iop) { return vec_dp_max_min(iop, vmicro_dp_max); }
EXEStatus semantic_xvmindp(IOPDesc* iop) { return vec_dp_max_min(iop, vmicro_dp_min); }
EXEStatus semantic_xvmaxsp(IOPDesc* iop) { return vec_sp_max_min(iop, vmicro_sp_max); }
EXEStatus semantic_xvminsp(IOPDesc* iop) { return vec_sp_max_min(iop, vmicro_sp_min); }

EXEStatus semantic_xvabsdp(IOPDesc* iop) { return vec_sign(iop, SIGN_ABS, false); }
EXEStatus semantic_xvnabsdp(IOPDesc* iop) { return vec_sign(iop, SIGN_NABS, false); }
EXEStatus semantic_xvnegdp(IOPDesc* iop) { return vec_sign(iop, SIGN_NEG, false); }
EXEStatus semantic_xvcpsgndp(IOPDesc* iop) { return vec_sign(iop, SIGN_COPY, false); }
EXEStatus semantic_xvabssp(IOPDesc* iop) { return vec_sign(iop, SIGN_ABS, true); }
EXEStatus semantic_xvnabssp(IOPDesc* iop) { return vec_sign(iop, SIGN_NABS, true); }
EXEStatus semantic_xvnegsp(IOPDesc* iop) { return vec_sign(iop, SIGN_NEG, true); }
EXEStatus semantic_xvcpsgnsp(IOPDesc* iop) { return vec_sign(iop, SIGN_COPY, true); }

EXEStatus semantic_xvrdpi(IOPDesc* iop) { return vec_round(iop, FP_RND_NEAR_AWAY, false); }
EXEStatus semantic_xvrdpiz(IOPDesc* iop) { return vec_round(iop, FP_RND_ZERO, false); }
EXEStatus semantic_xvrdpip(IOPDesc* iop) { return vec_round(iop, FP_RND_PINF, false); }
EXEStatus semantic_xvrdpim(IOPDesc* iop) { return vec_round(iop, FP_RND_NINF, false); }
EXEStatus semantic_xvrdpic(IOPDesc* iop) { return vec_round(iop, -1, false); }
EXEStatus semantic_xvrspi(IOPDesc* iop) { return vec_round(iop, FP_RND_NEAR_AWAY, true); }
EXEStatus semantic_xvrspiz(IOPDesc* iop) { return vec_round(iop, FP_RND_ZERO, true); }
EXEStatus semantic_xvrspip(IOPDesc* iop) { return vec_round(iop, FP_RND_PINF, true); }
EXEStatus semantic_xvrspim(IOPDesc* iop) { return vec_round(iop, FP_RND_NINF, true); }
EXEStatus semantic_xvrspic(IOPDesc* iop) { return vec_round(iop, -1, true); }

EXEStatus semantic_xvredp(IOPDesc* iop) { return vec_dp_estimate(iop, vmicro_dp_recip); }
EXEStatus semantic_xvrsqrtedp(IOPDesc* iop) { return vec_dp_estimate(iop, vmicro_dp_rsqrt); }
EXEStatus semantic_xvresp(IOPDesc* iop) { return vec_sp_estimate(iop, vmicro_sp_recip); }
EXEStatus semantic_xvrsqrtesp(IOPDesc* iop) { return vec_sp_estimate(iop, vmicro_sp_rsqrt); }

EXEStatus semantic_xvtdivdp(IOPDesc* iop) { return vec_test(iop, true, false); }
EXEStatus semantic_xvtdivsp(IOPDesc* iop) { return vec_test(iop, true, true); }
EXEStatus semantic_xvtsqrtdp(IOPDesc* iop) { return vec_test(iop, false, false); }
EXEStatus semantic_xvtsqrtsp(IOPDesc* iop) { return vec_test(iop, false, true); }

}  // extern "C"

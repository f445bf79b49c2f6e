// VSX fused multiply-add, scalar and vector, double and single precision.
// Every operation computes from a, c and b: a*c + b, a*c - b, -(a*c + b) or
// -(a*c - b). The A forms take a = XA, c = XB, b = XT (the target is the
// addend); the M forms a = XA, c = XT, b = XB (the target is the multiplicand).
#include "vector/vsx_fp_frame.h"

using namespace vsxfp;

namespace {

// Executes the fused multiply-add instructions by pairing a library arithmetic routine with an
// operand form. Each semantic_ entry passes both to scalar_dp, scalar_sp or vector, which copy XT,
// XA and XB, call begin, compute with the FPSCR rounding mode, write XT if the flags allow it, and
// call finish. Vector entries go through the exported VSX_Vector_ functions, which loop over the
// lanes and OR their flags. Once begin has succeeded, finish has to run on every path, since it
// ends the FPSCR cache and advances the PC.
typedef uint32_t (*DpFma)(IOPDesc*, uint64_t*, const uint64_t*, const uint64_t*, const uint64_t*,
                          uint32_t);
// Takes and returns 32-bit single words, for the word lanes of a vector.
typedef uint32_t (*SpFma)(IOPDesc*, uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t);
// Takes operands and gives its result as 64-bit doublewords, so scalar singles need no narrowing
// to a word here.
typedef uint32_t (*SpDwFma)(IOPDesc*, uint64_t*, uint64_t, uint64_t, uint64_t, uint32_t);

// The lane flags are merged into one value, so the caller can no longer tell which lane raised an
// exception. The lanes land in the caller's buffer, not in a register, which leaves the write
// decision until both are done.
uint32_t dp_lanes(IOPDesc* iop, DpFma op, const VRegValue& a, const VRegValue& c, uint32_t mode,
                  const VRegValue& b, VRegValue* result) {
  uint32_t flags = 0;
  for (unsigned n = 0; n < 2; n++) {
    uint64_t x = vmx_dw(a, n), y = vmx_dw(c, n), z = vmx_dw(b, n), r = 0;
    // This routine type takes its operands by pointer, so it gets the addresses of per-lane
    // copies; a, c and b stay untouched.
    flags |= op(iop, &r, &x, &y, &z, mode);
    vmx_set_dw(*result, n, r);
  }
  return flags;
}

uint32_t sp_lanes(IOPDesc* iop, SpFma op, const VRegValue& a, const VRegValue& c, uint32_t mode,
                  const VRegValue& b, VRegValue* result) {
  uint32_t flags = 0;
  for (unsigned n = 0; n < 4; n++) {
    // A lane whose result the library withholds keeps 0 in the buffer; the
    // buffer is then not written, as the flags forbid it.
    uint32_t r = 0;
    // No early exit on a flagged lane: later lanes still run and add their own flags.
    flags |= op(iop, &r, vmx_word(a, n), vmx_word(c, n), vmx_word(b, n), mode);
    vmx_set_word(*result, n, r);
  }
  return flags;
}

// Selects which of XT and XB is the multiplicand c and which the addend b; XA is a in both forms.
enum Form { FORM_A, FORM_M };

// With XA = 2.0, XB = 3.0 and XT = 1.0, a madd gives 2*3 + 1 = 7.0 in FORM_A and 2*1 + 3 = 5.0 in
// FORM_M.
EXEStatus scalar_dp(IOPDesc* iop, DpFma op, Form form) {
  VRegValue t = GET_VSR_XT(iop), xa = GET_VSR_XA(iop), xb = GET_VSR_XB(iop);
  // On failure an interrupt has been raised, so the routine leaves without finish: XT keeps its
  // value and the PC is not advanced here.
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t a = vmx_dw(xa, 0);
  uint64_t c = form == FORM_A ? vmx_dw(xb, 0) : vmx_dw(t, 0);
  uint64_t b = form == FORM_A ? vmx_dw(t, 0) : vmx_dw(xb, 0);
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, &a, &c, &b, VSX_Rounding_Mode(iop));
  // Only an invalid-operation flag (0x90) with VE set keeps the old XT. Overflow, underflow and
  // inexact never hold back a scalar result, even when enabled. A permitted write also zeroes
  // doubleword 1.
  write_scalar(iop, BLOCK_INVALID, flags, r);
  // Runs whether or not XT was written, because a withheld result must still update VX and FEX.
  return finish(iop);
}

EXEStatus scalar_sp(IOPDesc* iop, SpDwFma op, Form form) {
  // These gates precede the facility check in begin, so an instruction that fails both is stopped
  // by the gate.
  if (!sp_gates(iop)) return EXE_FAILURE;
  VRegValue t = GET_VSR_XT(iop), xa = GET_VSR_XA(iop), xb = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  uint64_t a = vmx_dw(xa, 0);
  uint64_t c = form == FORM_A ? vmx_dw(xb, 0) : vmx_dw(t, 0);
  uint64_t b = form == FORM_A ? vmx_dw(t, 0) : vmx_dw(xb, 0);
  uint64_t r = 0;
  uint32_t flags = op(iop, &r, a, c, b, VSX_Rounding_Mode(iop));
  write_scalar(iop, BLOCK_INVALID, flags, r);
  return finish(iop);
}

// Matches the VSX_Vector_ functions, which lets one vector routine serve two doubleword or four
// word lanes.
typedef uint32_t (*VectorLanes)(IOPDesc*, const VRegValue&, const VRegValue&, uint32_t,
                                const VRegValue&, VRegValue*);

// The register is written whole or not at all, so one blocked lane also discards the good results
// of the others.
EXEStatus vector(IOPDesc* iop, VectorLanes lanes, Form form) {
  VRegValue t = GET_VSR_XT(iop), xa = GET_VSR_XA(iop), xb = GET_VSR_XB(iop);
  if (!begin(iop)) return EXE_FAILURE;
  VRegValue r = vmx_make(0, 0);
  // The mode sits between c and b in this parameter list. c and b have the same type, so swapping
  // them would compile and silently exchange the A and M forms.
  uint32_t flags =
      lanes(iop, xa, form == FORM_A ? xb : t, VSX_Rounding_Mode(iop), form == FORM_A ? t : xb, &r);
  // The vector set also blocks on overflow, underflow and inexact. If one word lane returns 0x04
  // and the rest 0, the merged 0x04 with XE set leaves all of XT unchanged.
  write_vector(iop, BLOCK_ALL_BUT_ZX, flags, r);
  return finish(iop);
}

}  // namespace

// The VSX_Vector_ functions only compute: facility check, register write and finish remain with
// the caller, which must pass on the returned flags.
uint32_t VSX_Vector_DP_Madd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result) {
  return dp_lanes(iop, vmicro_dp_madd, a, c, mode, b, result);
}
uint32_t VSX_Vector_DP_Msub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result) {
  return dp_lanes(iop, vmicro_dp_msub, a, c, mode, b, result);
}
uint32_t VSX_Vector_DP_Nmadd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result) {
  return dp_lanes(iop, vmicro_dp_nmadd, a, c, mode, b, result);
}
uint32_t VSX_Vector_DP_Nmsub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result) {
  return dp_lanes(iop, vmicro_dp_nmsub, a, c, mode, b, result);
}
uint32_t VSX_Vector_SP_Madd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result) {
  return sp_lanes(iop, vmicro_sp_madd, a, c, mode, b, result);
}
uint32_t VSX_Vector_SP_Msub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                            const VRegValue& b, VRegValue* result) {
  return sp_lanes(iop, vmicro_sp_msub, a, c, mode, b, result);
}
uint32_t VSX_Vector_SP_Nmadd(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result) {
  return sp_lanes(iop, vmicro_sp_nmadd, a, c, mode, b, result);
}
uint32_t VSX_Vector_SP_Nmsub(IOPDesc* iop, const VRegValue& a, const VRegValue& c, uint32_t mode,
                             const VRegValue& b, VRegValue* result) {
  return sp_lanes(iop, vmicro_sp_nmsub, a, c, mode, b, result);
}

extern "C" {

EXEStatus semantic_xsmaddadp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_madd, FORM_A); }
EXEStatus semantic_xsmaddmdp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_madd, FORM_M); }
EXEStatus semantic_xsmsubadp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_msub, FORM_A); }
EXEStatus semantic_xsmsubmdp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_msub, FORM_M); }
EXEStatus semantic_xsnmaddadp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_nmadd, FORM_A); }
EXEStatus semantic_xsnmaddmdp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_nmadd, FORM_M); }
EXEStatus semantic_xsnmsubadp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_nmsub, FORM_A); }
EXEStatus semantic_xsnmsubmdp(IOPDesc* iop) { return scalar_dp(iop, vmicro_dp_nmsub, FORM_M); }

// The scalar singles use the _dp variants of the library routines, whose operands and result are
// doublewords.
EXEStatus semantic_xsmaddasp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_madd_dp, FORM_A); }
EXEStatus semantic_xsmaddmsp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_madd_dp, FORM_M); }
EXEStatus semantic_xsmsubasp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_msub_dp, FORM_A); }
EXEStatus semantic_xsmsubmsp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_msub_dp, FORM_M); }
EXEStatus semantic_xsnmaddasp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_nmadd_dp, FORM_A); }
EXEStatus semantic_xsnmaddmsp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_nmadd_dp, FORM_M); }
EXEStatus semantic_xsnmsubasp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_nmsub_dp, FORM_A); }
EXEStatus semantic_xsnmsubmsp(IOPDesc* iop) { return scalar_sp(iop, vmicro_sp_nmsub_dp, FORM_M); }

EXEStatus semantic_xvmaddadp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Madd, FORM_A); }
EXEStatus semantic_xvmaddmdp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Madd, FORM_M); }
EXEStatus semantic_xvmsubadp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Msub, FORM_A); }
EXEStatus semantic_xvmsubmdp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Msub, FORM_M); }
EXEStatus semantic_xvnmaddadp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Nmadd, FORM_A); }
EXEStatus semantic_xvnmaddmdp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Nmadd, FORM_M); }
EXEStatus semantic_xvnmsubadp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Nmsub, FORM_A); }
EXEStatus semantic_xvnmsubmdp(IOPDesc* iop) { return vector(iop, VSX_Vector_DP_Nmsub, FORM_M); }
// From here on the vector entries work on four word lanes instead of two doublewords.
EXEStatus semantic_xvmaddasp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Madd, FORM_A); }
EXEStatus semantic_xvmaddmsp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Madd, FORM_M); }
EXEStatus semantic_xvmsubasp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Msub, FORM_A); }
EXEStatus semantic_xvmsubmsp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Msub, FORM_M); }
EXEStatus semantic_xvnmaddasp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Nmadd, FORM_A); }
EXEStatus semantic_xvnmaddmsp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Nmadd, FORM_M); }
EXEStatus semantic_xvnmsubasp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Nmsub, FORM_A); }
EXEStatus semantic_xvnmsubmsp(IOPDesc* iop) { return vector(iop, VSX_Vector_SP_Nmsub, FORM_M); }

}  // extern "C"

// The half-precision conversions: xscvhpdp and xscvdphp (scalar, double
// precision in doubleword 0) and xvcvhpsp and xvcvsphp (four words, the half
// value in the low halfword of each word).
#include "processor/iop_desc.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "processor/exception.h"
#include "registers/registers.h"
#include "vector/vsx_frame.h"

namespace {

constexpr uint32_t WRITE_RULE_INVALID = FP160_SNAN | FP160_INVALID;  // 0x90
// xvcvsphp: an enabled invalid operation, overflow, underflow or inexact
// result in any element keeps the whole target.
constexpr uint32_t WRITE_RULE_VECTOR =
    FP160_SNAN | FP160_INVALID | FP160_INEXACT | FP160_UNDERFLOW | FP160_OVERFLOW;

bool gates(IOPDesc* iop) { return Check_PCR_V207(iop) && VSX_Available_Check(iop); }

// The rounding mode of a conversion: FPSCR[RN], nearest for a record of the
// 32-bit vector unit.
uint32_t conversion_mode(IOPDesc* iop) {
  if (iop->instinfo && (iop->instinfo->inst_type_flags & IT_VMX32)) return FP_RND_NEAREST;
  return VSX_Rounding_Mode(iop);
}

// A NaN operand becomes its quiet form and raises its SNaN or QNaN flag.
void quiet_nan_operand(FP160* fp) {
  FP160 q;
  FP160_Init(&q, fp->name);
  if (FP160_CheckNaN_Operand(&q, fp)) *fp = q;
}

bool hp_is_snan(uint32_t hp) {
  return (hp & 0x7C00) == 0x7C00 && (hp & 0x03FF) != 0 && !(hp & 0x0200);
}
bool sp_is_snan(uint32_t sp) {
  return (sp & 0x7F800000) == 0x7F800000 && (sp & 0x007FFFFF) != 0 && !(sp & 0x00400000);
}
bool dp_is_snan(uint64_t dp) {
  return (dp & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
         (dp & 0x000FFFFFFFFFFFFFull) != 0 && !(dp & 0x0008000000000000ull);
}

EXEStatus finish(IOPDesc* iop) {
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

extern "C" EXEStatus semantic_xscvhpdp(IOPDesc* iop) {
  VRegValue b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t hp = uint32_t(vmx_dw(b, 0) & 0xFFFF);
  FP160 fp;
  FP160_ConvertFromHP(&fp, hp, "xscvhpdp");
  quiet_nan_operand(&fp);
  uint64_t dp = 0;
  FP_Convert_ExceptionHandler64(iop, &fp, &dp, 0, VSX_Rounding_Mode(iop));
  FPSCR_SetBit(iop, FPS_FR, 0);
  FPSCR_SetBit(iop, FPS_FI, 0);
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, fp.flags)) SET_VSR_XT(iop, 0, dp);
  if (hp_is_snan(hp)) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  return finish(iop);
}

extern "C" EXEStatus semantic_xscvdphp(IOPDesc* iop) {
  VRegValue b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint64_t dp = vmx_dw(b, 0);
  FP160 fp;
  FP160_ConvertFromDP(&fp, &dp, "xscvdphp");
  quiet_nan_operand(&fp);
  uint16_t hp = 0;
  FP_Convert_ExceptionHandler16(iop, &fp, &hp, 0, VSX_Rounding_Mode(iop));
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, fp.flags)) SET_VSR_XT(iop, 0, hp);
  if (dp_is_snan(dp)) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  if (fp.flags & (FP160_INVALID | FP160_SNAN)) {
    FPSCR_SetBit(iop, FPS_FR, 0);
    FPSCR_SetBit(iop, FPS_FI, 0);
  }
  return finish(iop);
}

// Every half-precision value is exact in single precision, so the packing
// needs no rounding and changes no status; only a signalling NaN reports.
extern "C" EXEStatus semantic_xvcvhpsp(IOPDesc* iop) {
  VRegValue b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t mode = conversion_mode(iop);
  VRegValue t = vmx_make(0, 0);
  uint32_t flags = 0;
  bool snan = false;
  for (unsigned i = 0; i < 4; i++) {
    uint32_t hp = vmx_word(b, i) & 0xFFFF;
    FP160 fp;
    FP160_ConvertFromHP(&fp, hp, "xvcvhpsp");
    quiet_nan_operand(&fp);
    snan = snan || hp_is_snan(hp);
    uint32_t raw = (fp.flags & FP160_EXP_ADJUSTED) ? 1 : 0;
    vmx_set_word(t, i, FP160_Convert32(&fp, mode, 0, 0, int32_t(raw)));
    flags |= fp.flags;
  }
  if (snan) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  if (Allow_Assignment(iop, WRITE_RULE_INVALID, flags))
    SET_VSR_XT(iop, t.q_uval64[0], t.q_uval64[1]);
  return finish(iop);
}

extern "C" EXEStatus semantic_xvcvsphp(IOPDesc* iop) {
  VRegValue b = GET_VSR_XB(iop);
  if (!gates(iop)) return EXE_FAILURE;
  VSX_Cache_FPSCR(iop);
  uint32_t mode = conversion_mode(iop);
  VRegValue t = vmx_make(0, 0);
  uint32_t flags = 0;
  bool snan = false;
  for (unsigned i = 0; i < 4; i++) {
    uint32_t sp = vmx_word(b, i);
    FP160 fp;
    FP160_VX_ConvertFromSP_Source(&fp, sp, 0, 0, "xvcvsphp");
    quiet_nan_operand(&fp);
    snan = snan || sp_is_snan(sp);
    uint16_t hp = 0;
    FP_Convert_ExceptionHandler16(iop, &fp, &hp, 0, mode);
    vmx_set_word(t, i, hp);
    flags |= fp.flags;
  }
  // A vector result reports no FR, FI or class: the final step of each
  // element set them, so they go back to what the instruction found.
  if (iop->fpscr_is_cached) {
    const uint64_t kept = FPS_FR | FPS_FI | FPS_FPRF;
    iSET_FPSCR(iop, (iGET_FPSCR(iop) & ~kept) | (iop->fpscr_cached_original_value & kept));
  }
  if (Allow_Assignment(iop, WRITE_RULE_VECTOR, flags))
    SET_VSR_XT(iop, t.q_uval64[0], t.q_uval64[1]);
  if (snan) FPSCR_SetBit(iop, FPS_VXSNAN, 1);
  return finish(iop);
}

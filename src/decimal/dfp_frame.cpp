// The decimal floating-point instruction frame: prologue, FPSCR change record,
// FPR-pair writer and the driver that every DFP semantic routine runs.
#include "decimal/dfp_frame.h"

#include <cstring>

#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "fp/fp_env.h"
#include "fp/fp_frame.h"
#include "fp/fpscr.h"
#include "processor/exception.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

using namespace fpi;

namespace {

constexpr uint64_t kPCR_205 = 0x2;
constexpr uint64_t kPCR_207 = 0x8;

// The five (exception, enable) pairs that make FEX.
bool enabled_exception_pending(uint64_t v) {
  return ((v & (FPS_VX | FPS_VE)) == (FPS_VX | FPS_VE)) ||
         ((v & (FPS_OX | FPS_OE)) == (FPS_OX | FPS_OE)) ||
         ((v & (FPS_UX | FPS_UE)) == (FPS_UX | FPS_UE)) ||
         ((v & (FPS_ZX | FPS_ZE)) == (FPS_ZX | FPS_ZE)) ||
         ((v & (FPS_XX | FPS_XE)) == (FPS_XX | FPS_XE));
}

// The architecture-level gate: in problem state (asked twice, as the
// accessor may have changed it through a trigger) with `bit` set in the
// partition's PCR, the illegal-instruction interrupt.
bool pcr_gate(IOPDesc* iop, uint64_t bit, const char* reason) {
  if (!(iGET_MSR(iop) & MSR_PR)) return true;
  if (!(iGET_MSR(iop) & MSR_PR)) return true;
  if (iGET_PCR_local(iop) & bit) {
    interrupt_IllegalInstruction(iop, reason);
    return false;
  }
  return true;
}

// dcffixq is an instruction of architecture level 2.02 onwards.
bool v202_gate(IOPDesc* iop) {
  if (po(iop, PO_POWERPC_V202)) return true;
  if (po(iop, PO_STOP_ON_ILLEGAL_INSTRUCTION)) {
    sim_do_error(__FILE__, __LINE__, "Stopping execution.");
    return false;
  }
  interrupt_IllegalInstruction(iop, "dcffixq");
  return false;
}

// Reads an operand by its kind; both registers of a pair are marked read.
void read_operand(IOPDesc* iop, DFP_Reg_Kind kind, uint32_t field, uint64_t out[2]) {
  if (kind == DFP_REG_FPR) {
    out[0] = FP_Get_FPR(iop, field);
  } else if (kind == DFP_REG_PAIR) {
    uint32_t even = field & ~1u;
    out[0] = FP_Get_FPR(iop, even);
    out[1] = FP_Get_FPR(iop, even + 1);
  }
}

}  // namespace

// ---------------------------------------------------------------------------

extern "C" int DFP_ENABLED_CHECK(IOPDesc* iop) {
  if (!po(iop, PO_DFP_SUPPORTED)) {
    interrupt_IllegalInstruction(iop, "unsupported DFP");
    return 0;
  }
  if (!FP_ENABLED_CHECK(iop)) return 0;
  // The record's soft-patch check runs whatever PO_FP_VSX_TAKES_SOFTPATCH says.
  FP_SoftPatch_Check(iop);
  if (iop->exception) return FP_Is_Load_Or_Store(iop);
  return 1;
}

void DFP_Update_FPSCR(IOPDesc* iop, uint64_t fpscr, uint64_t changed) {
  uint64_t image =
      (fpscr & ~uint64_t(FPS_FEX | FPS_VX | FPS_EXCEPTIONS)) | (changed & FPS_EXCEPTIONS);
  if (image & FPS_ANY_VX)
    image |= FPS_VX;
  else
    image &= ~uint64_t(FPS_VX);
  if (enabled_exception_pending(image))
    image |= FPS_FEX;
  else
    image &= ~uint64_t(FPS_FEX);
  if (image & FPS_EXCEPTIONS)
    image |= FPS_FX;
  else
    image &= ~uint64_t(FPS_FX);
  Reg& change = iop->T->_FPSCR_CHANGE;
  change.value = image & Reg_Mask(change);
}

void SET_FPR_Pair(IOPDesc* iop, uint32_t n, const uint64_t value[2]) {
  ThreadState* T = iop->T;
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t r = (n + i) & 31;
    T->xx_vsxr[r].value.q_uval64[1] = value[i];
    T->xx_vsxr[r].value.q_uval64[0] = 0;
    Update_FPR_Invalid_Map(iop, r, 0);
    Update_FPR_Invalid_Map(iop, r, value[i]);
  }
}

// ---------------------------------------------------------------------------

EXEStatus DFP_Execute(IOPDesc* iop, const DFP_Shape& shape, DFP_Call call) {
  const uint32_t w = iop->instbody;
  const uint32_t flags = shape.flags;

  DFP_Context ctx;
  std::memset(&ctx, 0, sizeof ctx);

  if ((flags & DFP_F_GATE_PCR205) && !pcr_gate(iop, kPCR_205, "2.0.5 is disabled"))
    return EXE_FAILURE;
  if ((flags & DFP_F_GATE_PCR207) && !pcr_gate(iop, kPCR_207, "2.0.7  is disabled"))
    return EXE_FAILURE;
  if (!DFP_ENABLED_CHECK(iop)) return EXE_FAILURE;
  if ((flags & DFP_F_GATE_V202) && !v202_gate(iop)) return EXE_FAILURE;

  DFP_UserDirectivesInit(&ctx.userDirectives);
  ctx.system = DFP_SYSTEM_PONTIV;
  ctx.resultKind = 5;
  ctx.fpscr = iGET_FPSCR(iop);
  ctx.recordForm = (flags & DFP_F_CTX_RECORD) ? 1 : 0;
  if (flags & DFP_F_UNDEFINED_FRFI)
    ctx.undefinedFRFI = po(iop, PO_DFP_DCTDP_DCFFIXQ_UNDEFINED_FR_FI) ? 1 : 0;
  ctx.coverage.resultRange = 9;
  ctx.coverage.environment.system = 3;

  // Every source is read before the target is written: the target may name one.
  uint64_t a[2] = {0, 0}, b[2] = {0, 0}, out[2] = {0, 0};
  // FRT (or BF), FRA and FRB sit where the X form of dadd has them.
  OperandsOf<II_dadd> o{w};
  read_operand(iop, shape.a, o.fra(), a);
  read_operand(iop, shape.b, o.frb(), b);

  call(w, a, b, out, &ctx);

  if (flags & DFP_F_CLEAR_FRFI) {
    ctx.fpscr &= ~uint64_t(FPS_FR | FPS_FI);
    ctx.changedBits |= FPS_FR | FPS_FI;
  }
  if (ctx.resultKind != 0 && (flags & (DFP_F_FRFI_OPTION | DFP_F_FPRF_OPTION)) &&
      po(iop, PO_DFP_DCTFIX_LEAVES_FPRF_ZERO)) {
    uint64_t bits = (flags & DFP_F_FRFI_OPTION) ? uint64_t(FPS_FR | FPS_FI) : uint64_t(FPS_FPRF);
    ctx.fpscr &= ~bits;
    ctx.changedBits |= bits;
  }

  if (ctx.resultKind != 0) {
    uint32_t frt = o.frt();
    if (shape.target == DFP_REG_FPR)
      FP_Set_FPR(iop, frt, out[0]);
    else if (shape.target == DFP_REG_PAIR)
      SET_FPR_Pair(iop, frt & ~1u, out);
  }

  if (!(flags & DFP_F_NO_FPSCR)) {
    DFP_Update_FPSCR(iop, ctx.fpscr, ctx.changedBits);
    iSET_FPSCR(iop, ctx.fpscr);
  }
  if (flags & DFP_F_CR_BF)
    SET_CR_Field(iop, (int)OperandsOf<II_dcmpu>{w}.bf(), uint32_t(ctx.fpscr >> 12) & 0xF);
  if (flags & DFP_F_CR1) SET_CR_Field(iop, 1, uint32_t(ctx.fpscr >> 28) & 0xF);

  if (!FP_EXCEPTION_CHECK(iop, 0)) return EXE_FAILURE;
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

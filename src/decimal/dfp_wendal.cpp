// System 2 adaptor: the environment from the floating-point control register
// (FPC) and the conversion of a status word into FPC flags, a data-exception
// code and a two-bit condition code.
#include "decimal/dfp_internal.h"

namespace {

constexpr uint32_t kDxcMask = 0xFF00;  // data-exception code byte
// Each flag lies eight bits below its enable bit in the FPC: 0x80000000 >> 8 is 0x800000.
constexpr uint32_t kFlagInvalid = 0x800000;
constexpr uint32_t kFlagZeroDivide = 0x400000;
constexpr uint32_t kFlagOverflow = 0x200000;
constexpr uint32_t kFlagUnderflow = 0x100000;
constexpr uint32_t kFlagInexact = 0x80000;

}  // namespace

// The mode is a three-bit field, so the result is 0 to 7; an FPC of 0x30 gives 3.
uint32_t Wendal_GetRoundingMode(uint32_t fpc) { return (fpc & 0x70) >> 4; }

uint32_t Wendal_GetExceptionEnableBits(uint32_t fpc) {
  uint32_t e = 0;
  if (fpc & 0x80000000u) e |= DFP_ENABLE_VE;
  if (fpc & 0x40000000u) e |= DFP_ENABLE_ZE;
  if (fpc & 0x20000000u) e |= DFP_ENABLE_OE;
  if (fpc & 0x10000000u) e |= DFP_ENABLE_UE;
  if (fpc & 0x08000000u) e |= DFP_ENABLE_XE;
  return e;
}

void Wendal_BuildEnvironment(DFP_Context* context, DFP_Environment* environment) {
  uint32_t fpc = static_cast<uint32_t>(context->fpscr);
  environment->roundingMode = Wendal_GetRoundingMode(fpc);
  // Only the low five enable bits come from the FPC; the others keep what the caller had set.
  environment->enables = (environment->enables & ~0x1Fu) | Wendal_GetExceptionEnableBits(fpc);
  context->changedBits = 0;
  // This must be cleared before the operation, because DFP_Status2Wendal takes a nonzero trap code
  // as a reason to skip the status.
  context->trapCode = 0;
  context->crMask = 0;
  if (context->recordForm) context->crField = 0;
}

void Wendal_UpdateEnvironmentByM(const DFP_Environment* environment, uint32_t M,
                                 DFP_Environment* updated) {
  DFP_CopyEnvironment(environment, updated);
  // Bit 8 of M makes its low three bits override the mode: 0xB selects mode 3, while 3 leaves the
  // copied mode in force.
  if (M & 8) updated->roundingMode = M & 7;
}

void DFP_Status2Wendal(const DFP_Environment* environment, uint32_t status, uint32_t kind,
                       DFP_Operand* result, DFP_Context* context) {
  uint32_t fpc = static_cast<uint32_t>(context->fpscr);
  uint32_t changed = 0;
  // With a trap already recorded, only the data-exception code is cleared; the result, its kind
  // and the condition code stay untouched.
  if (context->trapCode != 0) {
    fpc &= ~kDxcMask;
    // The FPC is the low half of the 64-bit field, and the upper half is preserved.
    context->fpscr = (context->fpscr & ~0xFFFFFFFFull) | fpc;
    context->changedBits = kDxcMask;
    return;
  }
  if (result != nullptr && (status & DFP_ST_DEFAULT_QNAN)) DFP_OpSetDefaultQNaN(result);

  uint32_t e = environment->enables;
  uint32_t dxc = 0;
  bool trap = false;
  bool invalidOrZeroTrap = false;
  auto set_trap = [&](uint32_t code) {
    dxc = code;
    trap = true;
  };
  // An enabled exception traps and leaves its flag alone; a disabled one only sets its flag.
  if (status & DFP_ST_OX) {
    if (e & DFP_ENABLE_OE)
      set_trap(0x20);
    else
      fpc |= kFlagOverflow, changed |= kFlagOverflow;
  }
  if (status & DFP_ST_UX) {
    if (e & DFP_ENABLE_UE)
      set_trap(0x10);
    else
      fpc |= kFlagUnderflow, changed |= kFlagUnderflow;
  }
  if (status & DFP_ST_ZX) {
    if (e & DFP_ENABLE_ZE) {
      set_trap(0x40);
      invalidOrZeroTrap = true;
    } else {
      fpc |= kFlagZeroDivide, changed |= kFlagZeroDivide;
    }
  }
  if ((status & DFP_ST_FI) && (status & DFP_ST_SET_FRFI)) {
    uint32_t inexact = (status & DFP_ST_FR) ? 0x0C : 0x08;
    // Inexact refines an overflow or underflow trap even when its own enable is off: 0x20 with
    // DFP_ST_FR set becomes 0x2C.
    if (trap && (dxc == 0x20 || dxc == 0x10)) {
      dxc |= inexact;
    } else if (e & DFP_ENABLE_XE) {
      set_trap(inexact);
    } else {
      fpc |= kFlagInexact, changed |= kFlagInexact;
    }
  }
  // Invalid comes last so that its code 0x80 replaces whatever an earlier test stored.
  if (status & DFP_ST_ANY_VX) {
    if (e & DFP_ENABLE_VE) {
      set_trap(0x80);
      invalidOrZeroTrap = true;
    } else {
      fpc |= kFlagInvalid, changed |= kFlagInvalid;
    }
  }
  if (trap) {
    fpc = (fpc & ~kDxcMask) | (dxc << 8);
    changed |= kDxcMask;
    context->trapCode = 7;
  }
  context->resultKind = (status & DFP_ST_WRITE) ? kind : 0;
  // Invalid and zero-divide traps leave the condition code alone, while overflow, underflow and
  // inexact traps still set it.
  if (context->recordForm && !invalidOrZeroTrap) {
    context->crMask = 3;
    if (status & DFP_ST_FE) {
      context->crField = 0;
    } else if (status & DFP_ST_FL) {
      context->crField = 1;
    } else if (status & DFP_ST_FG) {
      context->crField = 2;
    } else {
      // Code 3 is the fallback for a status with none of the three relations, DFP_ST_FU included.
      context->crField = 3;
    }
  }
  context->fpscr = (context->fpscr & ~0xFFFFFFFFull) | fpc;
  context->changedBits = changed;
}

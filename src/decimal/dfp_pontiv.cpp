// System 1 adaptor: the environment from the FPSCR image, the rounding-mode
// control fields, and the conversion of a status word into the new FPSCR
// image, its changed bits and the condition-register field.
#include "decimal/dfp_internal.h"

namespace {

// FPSCR bits (low word).
constexpr uint64_t FX = 0x80000000, FEX = 0x40000000, VX = 0x20000000, OX = 0x10000000,
                   UX = 0x08000000, ZX = 0x04000000, XX = 0x02000000, VXSNAN = 0x01000000,
                   VXISI = 0x00800000, VXIDI = 0x00400000, VXZDZ = 0x00200000, VXIMZ = 0x00100000,
                   VXVC = 0x00080000, FR = 0x00040000, FI = 0x00020000, C = 0x00010000,
                   FPCC = 0x0000F000, VXSQRT = 0x00000200, VXCVI = 0x00000100, VE = 0x80, OE = 0x40,
                   UE = 0x20, ZE = 0x10, XE = 0x08;
// ANY_VX gathers the individual invalid-operation causes. EXCEPTIONS adds OX, UX, ZX and XX but
// leaves out the summaries VX and FEX, which are computed from the others.
constexpr uint64_t ANY_VX = 0x01F80700, EXCEPTIONS = 0x1FF80700;

// FEX: an enabled exception is pending in the image.
bool enabled_pending(uint64_t f) {
  return ((f & VX) && (f & VE)) || ((f & OX) && (f & OE)) || ((f & UX) && (f & UE)) ||
         ((f & ZX) && (f & ZE)) || ((f & XX) && (f & XE));
}

}  // namespace

void Pontiv_BuildEnvironment(DFP_Context* context, DFP_Environment* environment) {
  uint64_t f = context->fpscr;
  // The three-bit mode comes from the high word when userDirectives is set, else from the lowest
  // bits of the low word.
  environment->roundingMode =
      context->userDirectives ? static_cast<uint32_t>((f >> 32) & 7) : static_cast<uint32_t>(f & 7);
  // The low five enable bits are rebuilt from the FPSCR; higher bits already in the environment
  // survive.
  uint32_t enables = environment->enables & ~0x1Fu;
  if (f & VE) enables |= DFP_ENABLE_VE;
  if (f & OE) enables |= DFP_ENABLE_OE;
  if (f & UE) enables |= DFP_ENABLE_UE;
  if (f & ZE) enables |= DFP_ENABLE_ZE;
  if (f & XE) enables |= DFP_ENABLE_XE;
  environment->enables = enables;
  context->changedBits = 0;
  context->crField = 0;
  context->crMask = 0;
}

void Pontiv_UpdateEnvironmentByRMC(const DFP_Environment* environment, uint32_t RMC,
                                   DFP_Environment* updated) {
  // The copy comes first so that RMC 3 can keep the mode taken from the FPSCR.
  DFP_CopyEnvironment(environment, updated);
  switch (RMC) {
    case 0:
      updated->roundingMode = DFP_RM_NEAREST_EVEN;
      break;
    case 1:
      updated->roundingMode = DFP_RM_TOWARD_ZERO;
      break;
    case 2:
      updated->roundingMode = DFP_RM_NEAREST_AWAY;
      break;
    case 3:
      break;  // FPSCR[DRN]
    default:
      DFP_FAIL("Invalid_value_in_RMC_field");
  }
}

void Pontiv_UpdateEnvironmentByRplusRMC(const DFP_Environment* environment, uint32_t R,
                                        uint32_t RMC, DFP_Environment* updated) {
  // R = 0 selects from the modes of the RMC-only form; a nonzero R selects four further modes, and
  // there RMC 3 is a mode of its own.
  if (R == 0) {
    Pontiv_UpdateEnvironmentByRMC(environment, RMC, updated);
    return;
  }
  DFP_CopyEnvironment(environment, updated);
  switch (RMC) {
    case 0:
      updated->roundingMode = DFP_RM_TOWARD_POS_INF;
      break;
    case 1:
      updated->roundingMode = DFP_RM_TOWARD_NEG_INF;
      break;
    case 2:
      updated->roundingMode = DFP_RM_AWAY_FROM_ZERO;
      break;
    case 3:
      updated->roundingMode = DFP_RM_NEAREST_TOWARD_ZERO;
      break;
    default:
      DFP_FAIL("Invalid_value_in_RMC_field");
  }
}

// Two images are built side by side: f is the new FPSCR, and m holds the changed bits, made of
// what this operation raised plus the fields it rewrites.
void DFP_Status2Pontiv(const DFP_Environment* environment, uint32_t status, uint32_t kind,
                       DFP_Operand* result, DFP_Context* context) {
  const uint64_t f0 = context->fpscr;
  uint64_t f = f0;
  // Keeps the high word and the low byte, and clears bits 8 to 31. The enables in the low byte
  // must stay, because enabled_pending is applied to m as well.
  uint64_t m = f0 & ~0x00000000FFFFFF00ull;
  context->crMask = 0;
  context->resultKind = 0;

  if (status & DFP_ST_SET_FRFI) {
    // FR and FI describe the latest operation and are cleared first. XX is sticky: it is set along
    // with FI and not cleared here.
    f &= ~(FR | FI);
    if (context->undefinedFRFI == 0) {
      if (status & DFP_ST_FR) {
        f |= FR;
        m |= FR;
      }
      if (status & DFP_ST_FI) {
        f |= FI | XX;
        m |= FI | XX;
      }
    }
  }
  if (status & DFP_ST_SET_CLASS) f = (status & DFP_ST_C) ? (f | C) : (f & ~C);
  m = (m & ~C) | (f & C);

  if (result != nullptr && (status & DFP_ST_DEFAULT_QNAN)) DFP_OpSetDefaultQNaN(result);

  // DFP_ST_FPCC_WRITTEN marks a condition code that is deliberately zero; without it the old FPCC
  // would be kept. The code is merged unshifted, so the status must use the FPSCR's bit positions.
  if (status & (DFP_ST_FPCC | DFP_ST_FPCC_WRITTEN)) {
    uint64_t cc = status & DFP_ST_FPCC;
    f = (f & ~FPCC) | cc;
    m = (m & ~FPCC) | cc;
  } else {
    m = (m & ~FPCC) | (f & FPCC);
  }

  if (status & DFP_ST_OX) f |= OX, m |= OX;
  if (status & DFP_ST_UX) f |= UX, m |= UX;
  if (status & DFP_ST_ZX) f |= ZX, m |= ZX;

  static constexpr struct {
    uint32_t st;
    uint64_t fp;
  } kInvalid[] = {{DFP_ST_VXSNAN, VXSNAN}, {DFP_ST_VXISI, VXISI},  {DFP_ST_VXIDI, VXIDI},
                  {DFP_ST_VXZDZ, VXZDZ},   {DFP_ST_VXIMZ, VXIMZ},  {DFP_ST_VXVC, VXVC},
                  {DFP_ST_VXCVI, VXCVI},   {DFP_ST_VXSQRT, VXSQRT}};
  for (const auto& bit : kInvalid) {
    if (status & bit.st) f |= bit.fp, m |= bit.fp;
  }

  // VX has to be settled before FEX, since enabled_pending tests VX and not the separate causes.
  f = (f & ANY_VX) ? (f | VX) : (f & ~VX);
  if (m & ANY_VX) m |= VX;
  f = enabled_pending(f) ? (f | FEX) : (f & ~FEX);
  if (enabled_pending(m)) m |= FEX;
  // FX is raised on a 0 to 1 change of an exception bit. If XX was already set, another inexact
  // result leaves FX in f as it was, while m gets FX for any exception of this operation.
  if (f & EXCEPTIONS & ~f0) f |= FX;
  if (m & EXCEPTIONS) m |= FX;

  switch (environment->operation) {
    case DFP_OP_COMPARE:
    case DFP_OP_TEST_EXPONENT_CLASS:
    case DFP_OP_TEST_DATA_GROUP:
    case DFP_OP_TEST_SIGNIFICANCE:
      context->crMask = 0xF;
      // These operations deliver their answer in the condition register, so the four condition
      // bits of the status go there whether or not the record form was asked for.
      context->crField = static_cast<uint8_t>((status >> 12) & 0xF);
      break;
    default:
      // Takes FX, FEX, VX and OX from the finished image, so it must follow the summary updates.
      // The mask stays 0, as set on entry, unless recordForm is set.
      context->crField = static_cast<uint8_t>((f >> 28) & 0xF);
      if (context->recordForm) context->crMask = 0xF;
      break;
  }
  context->fpscr = f;
  context->changedBits = m;
  // Without DFP_ST_WRITE the kind is 0 even though a result operand may have been filled in.
  context->resultKind = (status & DFP_ST_WRITE) ? kind : 0;
}

void Pontiv_DataClassSetStatusFromSign(uint32_t sign, uint32_t mask, uint32_t classBits,
                                       uint32_t* status) {
  // A match sets FE and a negative sign sets FL. A positive operand without a match sets neither,
  // so DFP_ST_FPCC_WRITTEN is needed to make DFP_Status2Pontiv store a zero code.
  if (mask & classBits) {
    *status |= sign ? (DFP_ST_FL | DFP_ST_FE) : DFP_ST_FE;
  } else {
    *status |= sign ? DFP_ST_FL : DFP_ST_FPCC_WRITTEN;
  }
}

void Pontiv_InvalidEncodeUpdateStatus(const DFP_Environment* environment, DFP_Operand* result,
                                      uint32_t* status) {
  DFP_invalid_operation_exceptions(environment, DFP_OP_ENCODE_BCD, DFP_ST_VXCVI, status, result);
}

void Pontiv_TestSignificanceUpdateStatus(uint32_t n, uint32_t k, uint32_t* status) {
  // With n = 5, k = 5 gives FE, k = 3 gives FL and k = 7 gives FG. k = 0 also gives FG, although
  // it is below n.
  if (k != 0 && k == n) {
    *status |= DFP_ST_FE;
  } else if (k != 0 && k < n) {
    *status |= DFP_ST_FL;
  } else {
    *status |= DFP_ST_FG;
  }
}

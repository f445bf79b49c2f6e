// Decimal operations: NaN propagation, the special cases of infinities,
// addition (with subtraction, comparison and load-and-test built on it),
// quantize, round to floating-point integer, and the conversions between
// the decimal formats.
#include "decimal/dfp_internal.h"

namespace {

// Must run before the NaN and infinity handlers, which add bits to status with |= and would
// otherwise keep stale ones. A null im is skipped here, though DFP_AddFinite needs a real one.
void clear_rounding(uint32_t* status, DFP_RoundingCase* rcase, DFP_Intermediate* im) {
  *status = 0;
  if (im != nullptr) im->sticky = 0;
  DFP_InitRoundingCase(rcase);
}

// Sets the intermediate to `Normal` with the given sign and exponent and a
// coefficient that is `c` shifted right by s digits (sticky when nonzero
// digits drop) or left by -s digits.
void im_from_shifted(DFP_Intermediate* im, uint32_t sign, int32_t exponent, const BCDnumber* c,
                     int32_t s) {
  im->decimalNumber.type = Normal;
  im->decimalNumber.sign = sign;
  im->decimalNumber.exponent = exponent;
  if (s > 0) {
    uint32_t tz = BCD_CountTrailingZeros(c);
    BCD_ShiftRight(c, static_cast<uint32_t>(s), &im->decimalNumber.coefficient.bcdnumber);
    // Only a shift longer than the run of trailing zeros loses value: 1200 shifted by 2 is exact,
    // while a shift by 3 drops the 2 and sets sticky.
    im->sticky = (tz != 0xFFFFFFFFu && static_cast<uint32_t>(s) > tz) ? 1 : 0;
  } else {
    // Sticky is not touched on this path, so the caller must have cleared it.
    BCD_ShiftLeft(c, static_cast<uint32_t>(-s), &im->decimalNumber.coefficient.bcdnumber);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// NaNs and special numbers.
// ---------------------------------------------------------------------------
int DFP_HandleNANs(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                   DFP_Operand* result, uint32_t* status) {
  // Returns 1 once the result is settled, and the caller must then stop. Operations with one
  // operand pass it as both a and b.
  if (!DFP_OpIsNAN(a) && !DFP_OpIsNAN(b)) return 0;
  uint32_t k = environment->operation;
  // A signalling NaN in either operand outranks a quiet one, so a quiet a with a signalling b
  // yields b. Between two of the same kind, a wins.
  if (DFP_OpIsSNAN(a)) {
    DFP_invalid_operation_exceptions(environment, k, DFP_ST_VXSNAN, status, result);
    // Comes after the exception call so that the operand's sign and coefficient are what finally
    // stand in result.
    DFP_Form_QNAN_Result(a, result);
    return 1;
  }
  if (DFP_OpIsSNAN(b)) {
    DFP_invalid_operation_exceptions(environment, k, DFP_ST_VXSNAN, status, result);
    DFP_Form_QNAN_Result(b, result);
    return 1;
  }
  *status |= (k == DFP_OP_COMPARE || k == DFP_OP_CONVERSION) ? 0x80211000u : 0x80611000u;
  DFP_Form_QNAN_Result(DFP_OpIsQNAN(a) ? a : b, result);
  return 1;
}

int DFP_AddSpecialNumbers(const DFP_Environment* environment, const DFP_Operand* a,
                          const DFP_Operand* b, DFP_Operand* result, uint32_t* status) {
  // Expects DFP_HandleNANs to have run: a NaN paired with an infinity would come out of here as an
  // infinity.
  int ia = DFP_OpIsInfinity(a), ib = DFP_OpIsInfinity(b);
  if (!ia && !ib) return 0;
  if (ia && ib && a->sign != b->sign) {
    DFP_invalid_operation_exceptions(environment, DFP_OP_ARITHMETIC, DFP_ST_VXISI, status, result);
    *status |= DFP_ST_DEFAULT_QNAN;
    return 1;
  }
  // If both are infinite their signs agree by now, so either sign serves.
  DFP_SetInfiniteResult(ia ? a->sign : b->sign, result, status);
  return 1;
}

int DFP_MultiplySpecialNumbers(const DFP_Environment* environment, const DFP_Operand* a,
                               const DFP_Operand* b, DFP_Operand* result, uint32_t* status) {
  int ia = DFP_OpIsInfinity(a), ib = DFP_OpIsInfinity(b);
  if (!ia && !ib) return 0;
  // Infinity times zero has no meaningful value and is tested before the general rule that
  // infinity times anything else is infinite.
  if ((ia && DFP_OpIsZero(b)) || (ib && DFP_OpIsZero(a))) {
    DFP_invalid_operation_exceptions(environment, DFP_OP_ARITHMETIC, DFP_ST_VXIMZ, status, result);
    return 1;
  }
  DFP_SetInfiniteResult(a->sign ^ b->sign, result, status);
  return 1;
}

int DFP_DivideSpecialNumbers(const DFP_Environment* environment, const DFP_Operand* a,
                             const DFP_Operand* b, DFP_Operand* result, uint32_t* status,
                             DFP_RoundingCase* rcase) {
  // The order of the tests below matters. The two invalid pairs go first; then infinity over zero
  // is caught as an infinite dividend, before the zero-divisor test could report a division by
  // zero.
  uint32_t s = a->sign ^ b->sign;
  bool ia = a->type == Infinity, ib = b->type == Infinity;
  bool za = DFP_OpIsZero(a), zb = DFP_OpIsZero(b);
  if (ia && ib) {
    DFP_invalid_operation_exceptions(environment, DFP_OP_ARITHMETIC, DFP_ST_VXIDI, status, result);
    return 1;
  }
  if (za && zb) {
    DFP_invalid_operation_exceptions(environment, DFP_OP_ARITHMETIC, DFP_ST_VXZDZ, status, result);
    return 1;
  }
  // Zero over infinity is left to the ib branch. Here the exponent difference can leave the
  // format's range, as with 369 - (-398) = 767 for double, so the zero goes through rounding
  // instead of straight into result.
  if (za && !ib) {
    DFP_Intermediate im;
    DFP_InitOperand(&result->format, &im.decimalNumber);
    im.decimalNumber.format.precision += 1;
    DFP_OpSetZero(&im.decimalNumber, s, a->exponent - b->exponent);
    im.sticky = 0;
    DFP_RoundAndSetStatus(&im, a->exponent - b->exponent, environment, 1, result, status, rcase);
    return 1;
  }
  if (ia) {
    DFP_SetInfiniteResult(s, result, status);
    return 1;
  }
  if (zb) {
    // With this exception enabled, result is not preset to infinity and its content is left to the
    // exception routine.
    if (!(environment->enables & DFP_ENABLE_ZE)) {
      DFP_OpSetInfinity(result, s);
    }
    DFP_Zero_Divide_exception(environment, result, status);
    return 1;
  }
  if (ib) {
    // A finite value over infinity gives a signed zero with the lowest exponent of the format.
    DFP_OpSetZero(result, s, result->format.UxMin);
    DFP_set_post_operation_status(result, status);
    *status |= DFP_ST_WRITE;
    return 1;
  }
  // Both operands are finite and nonzero here, provided NaNs were handled earlier, so the caller
  // has to divide.
  return 0;
}

// ---------------------------------------------------------------------------
// Addition.
// ---------------------------------------------------------------------------
void DFP_AddFinite(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                   DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                   DFP_Intermediate* im) {
  // H has the larger exponent and L the smaller; on a tie H is a.
  const DFP_Operand *H = a, *L = b;
  if (b->exponent > a->exponent) H = b, L = a;
  int32_t d = H->exponent - L->exponent;
  BCDnumber A, B, S;
  // Three spare zeros below each coefficient hold the digits of L that alignment pushes under the
  // last place of H.
  BCD_ShiftLeft(&H->coefficient.bcdnumber, 3, &A);
  BCD_ShiftLeft(&L->coefficient.bcdnumber, 3, &B);
  // r counts the spare digits that are in use and g those still zero; r + g stays 3.
  int32_t r = 0, g = 3, e;
  if (d == 0) {
    e = a->exponent;
  } else {
    // Room is the number of unused leading places in H's coefficient, the furthest it can move
    // left within the precision.
    int32_t room = H->format.precision + 3 - static_cast<int32_t>(BCD_GetNumDigits(&A));
    // H can move all the way to L's exponent, so the sum is exact. 2E3 plus 5E0 becomes 2000 plus
    // 5 at exponent 0.
    if (d <= room) {
      BCD_ShiftLeft(&A, static_cast<uint32_t>(d), &A);
      e = H->exponent - d;
    } else if (BCD_IsZero(&A)) {
      // A zero H adds nothing, so L keeps its own exponent and digits however far apart the two
      // are.
      e = L->exponent;
    } else {
      // H fills the precision and L moves right for the rest. In double, 1E16 + 5E0 has room 15
      // and d 16: A is 10^18, e is 1 and B is 5000 shifted to 500. Then r is 1 and g is 2, so the
      // sum 10^18 + 500 loses two zeros and gives 10^16 + 5 at exponent 0.
      BCD_ShiftLeft(&A, static_cast<uint32_t>(room), &A);
      e = H->exponent - room;
      if (!BCD_IsZero(&B)) {
        BCD_ShiftRightOR(&B, static_cast<uint32_t>(d - room), &B);
        r = d - room < 3 ? d - room : 3;
        g = 3 - r;
      }
    }
  }
  uint32_t sign;
  if (H->sign == L->sign) {
    BCD_Add(&A, &B, &S);
    sign = H->sign;
  } else {
    // Coefficients carry no sign, so the smaller is taken from the larger and the sign of the
    // larger is kept.
    int c = BCD_Compare(&A, &B);
    if (c == 0) {
      BCD_SetZero(&S);
      // An exact cancellation gives +0, except when rounding toward negative infinity, where it
      // gives -0.
      sign = environment->roundingMode == DFP_RM_TOWARD_NEG_INF ? 1 : 0;
    } else if (c < 0) {
      BCD_Subtract(&B, &A, &S);
      sign = L->sign;
    } else {
      BCD_Subtract(&A, &B, &S);
      sign = H->sign;
    }
  }
  DFP_Operand pre;
  DFP_InitOperand(&a->format, &pre);
  pre.type = Normal;
  pre.sign = sign;
  pre.exponent = e - r;
  // The g digits removed here are zero, so nothing is lost before rounding. The coefficient may
  // still exceed the format's precision; the conversion into im takes care of that.
  BCD_ShiftRight(&S, static_cast<uint32_t>(g), &pre.coefficient.bcdnumber);
  DFP_ConstructImFromPreRoundingOp(&pre, im);
  DFP_RoundAndSetStatus(im, L->exponent, environment, 1, result, status, rcase);
}

void DFP_Add(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
             DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase, DFP_Intermediate* im) {
  // The order is fixed: the infinity test relies on NaNs being gone, and DFP_AddFinite relies on
  // both being gone.
  clear_rounding(status, rcase, im);
  if (DFP_HandleNANs(environment, a, b, result, status)) return;
  if (DFP_AddSpecialNumbers(environment, a, b, result, status)) return;
  DFP_AddFinite(environment, a, b, result, status, rcase, im);
}

// ---------------------------------------------------------------------------
// Comparison and load-and-test.
// ---------------------------------------------------------------------------
void DFP_Status_Adjust_Compare(uint32_t* status) {
  // Comparison runs as a + (-b), so two equal infinities arrive as an invalid subtraction. That
  // report is withdrawn and replaced by "equal".
  if (*status & DFP_ST_VXISI) {
    *status &= ~(DFP_ST_FPCC_WRITTEN | DFP_ST_FPCC | DFP_ST_VXISI);
    *status |= DFP_ST_FE;
  }
  *status &= ~(DFP_ST_WRITE | DFP_ST_DEFAULT_QNAN | DFP_ST_SET_FRFI | DFP_ST_SET_CLASS | DFP_ST_OX |
               DFP_ST_UX | DFP_ST_XX);
  // DFP_ST_FU remains only when none of the other three comparison outcomes is set.
  if (*status & (DFP_ST_FL | DFP_ST_FG | DFP_ST_FE)) *status &= ~DFP_ST_FU;
}

void DFP_Compare(const DFP_Environment* environment, uint32_t ordered, const DFP_Operand* a,
                 const DFP_Operand* b, uint32_t* status, DFP_RoundingCase* rcase,
                 DFP_Intermediate* im) {
  DFP_InitRoundingCase(rcase);
  DFP_Operand negb = *b;
  // Flipping the sign turns the addition into a subtraction whose status holds the ordering; the
  // difference itself stays in scratch and is thrown away.
  negb.sign ^= 1;
  DFP_Operand scratch;
  DFP_InitOperand(&a->format, &scratch);
  DFP_RoundingCase scratchCase;
  DFP_Add(environment, a, &negb, &scratch, status, &scratchCase, im);
  if (ordered) {
    if (*status & DFP_ST_VXSNAN) {
      // After a signalling NaN the second invalid reason is added only while that exception is
      // disabled; a quiet NaN in an ordered comparison raises it either way.
      if (!(environment->enables & DFP_ENABLE_VE))
        DFP_invalid_operation_exceptions(environment, DFP_OP_COMPARE, DFP_ST_VXVC, status,
                                         &scratch);
    } else if (DFP_OpIsQNAN(a) || DFP_OpIsQNAN(b)) {
      DFP_invalid_operation_exceptions(environment, DFP_OP_COMPARE, DFP_ST_VXVC, status, &scratch);
    }
  }
  // Must come last, since it strips bits that the addition and the exception calls above have set.
  DFP_Status_Adjust_Compare(status);
}

void DFP_Load_And_Test(const DFP_Environment* environment, const DFP_Operand* op,
                       DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                       DFP_Intermediate* im) {
  DFP_Operand zero;
  DFP_InitOperand(&op->format, &zero);
  // The zero takes op's sign so that -0 stays -0, as equal signs are kept in DFP_AddFinite. Its
  // exponent is the highest possible, so op supplies the smaller one and keeps its own exponent.
  DFP_OpSetZero(&zero, op->sign, op->format.UxMax);
  DFP_Add(environment, op, &zero, result, status, rcase, im);
}

// ---------------------------------------------------------------------------
// Quantize.
// ---------------------------------------------------------------------------
void DFP_Quantize(const DFP_Environment* environment, const DFP_Operand* A, const DFP_Operand* B,
                  uint32_t RMC, DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                  DFP_Intermediate* im) {
  *status = DFP_ST_SET_FRFI;
  DFP_InitRoundingCase(rcase);
  im->sticky = 0;
  if (DFP_HandleNANs(environment, A, B, result, status)) return;
  bool ia = A->type == Infinity, ib = B->type == Infinity;
  // Two infinities are compatible and give infinity with B's sign; a single one is invalid, and
  // result is then written only if the exception is disabled.
  if (ia && ib) {
    DFP_OpSetInfinity(result, B->sign);
    DFP_SetStatus(environment, 1, result, status);
    return;
  }
  if (ia || ib) {
    *status |= DFP_ST_VXCVI;
    if (!(environment->enables & DFP_ENABLE_VE)) {
      DFP_OpSetDefaultQNaN(result);
      *status |= DFP_ST_WRITE;
      DFP_SetStatus(environment, 1, result, status);
    }
    return;
  }
  // A zero can take A's exponent directly, with no digits to round.
  if (DFP_OpIsZero(B)) {
    DFP_OpSetZero(result, B->sign, A->exponent);
    DFP_SetStatus(environment, 1, result, status);
    return;
  }
  DFP_Environment env;
  DFP_UpdateEnvironmentFromInput(environment, 0, RMC, &env);
  // Changed only in the local copy, so the caller's environment keeps its setting. DFP_ST_UX is
  // also removed after rounding.
  env.enables &= ~DFP_ENABLE_UE;
  int32_t e = A->exponent - B->exponent;
  int32_t d = im->decimalNumber.format.precision - B->format.precision;
  const BCDnumber* bc = &B->coefficient.bcdnumber;
  if (e > 0) {
    // Dropping e digits would reach A's exponent; d of them stay below the units place for
    // rounding. With d = 1, 12345E0 quantized to exponent 2 shifts by 1 to 1234 with sticky set,
    // read as 123.4 and a little more.
    im_from_shifted(im, B->sign, A->exponent, bc, e - d);
  } else {
    // A smaller exponent needs -e more digits. In double, 123456E0 fits at exponent -10 with 16
    // digits but is rejected at -11, which would take 17.
    if (static_cast<int32_t>(BCD_GetNumDigits(bc)) - e > B->format.precision) {
      *status |= DFP_ST_VXCVI;
      if (!(environment->enables & DFP_ENABLE_VE)) {
        DFP_OpSetDefaultQNaN(result);
        *status |= DFP_ST_WRITE;
        DFP_SetStatus(environment, 1, result, status);
      }
      return;
    }
    im_from_shifted(im, B->sign, A->exponent, bc, -(d - e));
  }
  DFP_RoundAndSetStatus(im, A->exponent, &env, 1, result, status, rcase);
  *status &= ~DFP_ST_UX;
}

// ---------------------------------------------------------------------------
// Round to floating-point integer.
// ---------------------------------------------------------------------------
void DFP_RoundFPInteger(const DFP_Environment* environment, const DFP_Operand* B,
                        uint32_t withInexact, DFP_Operand* result, uint32_t* status,
                        DFP_RoundingCase* rcase, DFP_Intermediate* im) {
  clear_rounding(status, rcase, im);
  if (DFP_HandleNANs(environment, B, B, result, status)) return;
  *status |= DFP_ST_SET_FRFI;
  if (B->type == Infinity) {
    DFP_OpSetInfinity(result, B->sign);
    DFP_SetStatus(environment, 1, result, status);
    return;
  }
  if (B->exponent < 0) {
    const BCDnumber* bc = &B->coefficient.bcdnumber;
    int32_t n = BCD_IsZero(bc) ? 0 : static_cast<int32_t>(BCD_GetNumDigits(bc));
    // One digit fewer than the fraction has is shifted out, so the first fractional digit stays
    // for rounding: 12345E-3 shifts by 2 to 123 with sticky set, read as 12.3 and a little more.
    int32_t s = -B->exponent - 1;
    // Caps the shift at the digit count. 7E-5 shifts by 1 instead of 4, leaving zero with sticky
    // set, which still marks the value as inexact.
    if (n < s) s = n;
    if (s >= 1) {
      im_from_shifted(im, B->sign, 0, bc, s);
    } else {
      im_from_shifted(im, B->sign, 0, bc, -s);
    }
    DFP_RoundAndSetStatus(im, B->exponent, environment, 1, result, status, rcase);
    // The caller chose not to hear about inexactness, so the flags left by rounding are removed
    // afterwards.
    if (!withInexact) *status &= ~(DFP_ST_FR | DFP_ST_FI | DFP_ST_XX);
    return;
  }
  // With an exponent of zero or more the value is already an integer and is copied as it is.
  DFP_CopyOperandValue(B, result);
  DFP_SetStatus(environment, 1, result, status);
}

// ---------------------------------------------------------------------------
// Conversions between decimal formats.
// ---------------------------------------------------------------------------
void DFP_RoundTo(const DFP_Environment* environment, const DFP_Operand* B, uint32_t keepSNaN,
                 uint32_t exactInfinity, DFP_Operand* result, uint32_t* status,
                 DFP_RoundingCase* rcase, DFP_Intermediate* im) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  if (DFP_OpIsSNAN(B)) {
    // A kept signalling NaN is copied with a fixed status and raises no invalid operation;
    // otherwise DFP_HandleNANs makes it quiet.
    if (keepSNaN) {
      DFP_Form_SNAN_Result(B, result);
      *status = 0x80601000u;
      return;
    }
    *status |= DFP_ST_SET_FRFI;
  }
  if (DFP_HandleNANs(environment, B, B, result, status)) return;
  // The wide format has one digit more than the expected source, 17 for a double going to single
  // and 35 for a quad going to double. DFP_OperandToIntermediate asserts that surplus, so a quad
  // cannot go straight to single.
  DFP_InitOperandFormat(result->format.precision > 7 ? DFP_FMT_QUAD_WIDE : DFP_FMT_DOUBLE_WIDE,
                        &im->decimalNumber);
  im->sticky = 0;
  if (B->type == Normal) {
    DFP_CreateIntermediateForRounding(B, im, result->format.precision);
    int32_t adjustment = 0;
    DFP_Round(im, environment, result, status, rcase, &adjustment);
    if (((environment->enables & DFP_ENABLE_UE) && (*status & DFP_ST_UX)) ||
        ((environment->enables & DFP_ENABLE_OE) && (*status & DFP_ST_OX))) {
      // With the matching exception enabled, result leaves in B's format, so callers must look at
      // result->format afterwards. This precedes DFP_SetStatus, which therefore sees the changed
      // format.
      result->format = B->format;
    }
    DFP_SetStatus(environment, 1, result, status);
    return;
  }
  if (exactInfinity) {
    DFP_SetInfiniteResult(B->sign, result, status);
  } else {
    DFP_CoerceInfiniteResult(B, result, status);
  }
  DFP_set_post_operation_status(result, status);
}

void DFP_RoundTo_WithRM(const DFP_Environment* environment, const DFP_Operand* B, uint32_t useRMC,
                        uint32_t RMC, uint32_t keepSNaN, uint32_t exactInfinity,
                        DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                        DFP_Intermediate* im) {
  // Works on a copy, so an overriding rounding mode lasts for this call only.
  DFP_Environment env = *environment;
  if (useRMC) DFP_UpdateEnvironmentFromInput(environment, 0, RMC, &env);
  DFP_RoundTo(&env, B, keepSNaN, exactInfinity, result, status, rcase, im);
}

void DFP_ConvertTo(const DFP_Environment* environment, const DFP_Operand* B, uint32_t keepSNaN,
                   uint32_t exactInfinity, DFP_Operand* result, uint32_t* status,
                   DFP_RoundingCase* rcase) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  if (DFP_OpIsSNAN(B) && keepSNaN) {
    DFP_Form_SNAN_Result(B, result);
    *status |= 0x80201000u;
    return;
  }
  if (DFP_HandleNANs(environment, B, B, result, status)) return;
  *status |= DFP_ST_WRITE;
  if (B->type == Normal) {
    // Nothing is rounded: the target must hold B's digits and exponent, which DFP_SetValueOperand
    // asserts. Double to quad qualifies, with 16 digits against 34 and exponents -398 to 369
    // inside -6176 to 6111.
    DFP_SetValueOperand(B->type, B->sign, B->exponent, &B->coefficient.bcdnumber, result);
  } else if (exactInfinity) {
    DFP_SetInfiniteResult(B->sign, result, status);
  } else {
    DFP_CoerceInfiniteResult(B, result, status);
  }
  DFP_set_post_operation_status(result, status);
}

// Decimal reround: rounding a value to a given number of significant digits.
#include "decimal/dfp_internal.h"

void DFP_Reround(const DFP_Environment* environment, uint32_t k, const DFP_Operand* B, uint32_t RMC,
                 DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                 DFP_Intermediate* im) {
  *status = DFP_ST_SET_FRFI;
  DFP_InitRoundingCase(rcase);
  im->sticky = 0;
  int32_t adjustment = 0;
  DFP_Operand zero;
  DFP_InitOperand(&B->format, &zero);
  // The NaN handler takes two operands, so a zero stands in for the second.
  DFP_OpSetZero(&zero, 0, 0);
  if (DFP_HandleNANs(environment, B, &zero, result, status)) return;
  if (B->type == Infinity) {
    DFP_OpSetInfinity(result, B->sign);
    DFP_SetStatus(environment, 1, result, status);
    return;
  }
  const BCDnumber* bc = &B->coefficient.bcdnumber;
  uint32_t n = BCD_GetNumDigits(bc);
  // Nothing needs rounding here, so the value is copied as it is. Past this point n > k >= 1.
  if (n <= k || k == 0 || BCD_IsZero(bc)) {
    DFP_CopyOperandValue(B, result);
    DFP_SetStatus(environment, 1, result, status);
    return;
  }
  DFP_Environment env;
  DFP_UpdateEnvironmentFromInput(environment, 0, RMC, &env);
  // Keeps DFP_Round from applying the exponent adjustment of an enabled underflow; the UX flag is
  // dropped after each rounding as well.
  env.enables &= ~DFP_ENABLE_UE;
  int32_t d = im->decimalNumber.format.precision - B->format.precision;
  // DFP_Round itself discards d digits when the result has B's precision, so the shift makes up
  // the difference to n - k. With n = 7, k = 3 and d = 2 it shifts right by 2 and the rounding
  // drops the other 2; a larger d turns it into a left shift.
  int32_t s = static_cast<int32_t>(n - k) - d;
  im->decimalNumber.type = Normal;
  im->decimalNumber.sign = B->sign;
  im->decimalNumber.exponent = B->exponent + static_cast<int32_t>(n - k);
  if (s > 0) {
    uint32_t tz = BCD_CountTrailingZeros(bc);
    BCD_ShiftRight(bc, static_cast<uint32_t>(s), &im->decimalNumber.coefficient.bcdnumber);
    // Some shifted-out digit was nonzero exactly when fewer than s trailing zeros were present.
    im->sticky = static_cast<uint32_t>(s) > tz ? 1 : 0;
  } else {
    BCD_ShiftLeft(bc, static_cast<uint32_t>(-s), &im->decimalNumber.coefficient.bcdnumber);
  }

  // Withdraws the rounding flags and the rounding case before reporting, so that the outcome shows
  // just the invalid operation.
  auto invalid = [&]() {
    *status &= ~(DFP_ST_FR | DFP_ST_FI | DFP_ST_OX | DFP_ST_UX | DFP_ST_XX);
    DFP_invalid_operation_exceptions(environment, DFP_OP_REROUND, DFP_ST_VXCVI, status, result);
    DFP_InitRoundingCase(rcase);
  };

  DFP_Round(im, &env, result, status, rcase, &adjustment);
  *status &= ~DFP_ST_UX;
  if (*status & DFP_ST_OX) {
    invalid();
    return;
  }
  // Undoes the padding done by Clamp, whose added zeros would otherwise be counted as significant
  // digits below.
  if (result->type == Normal && im->decimalNumber.exponent > result->format.UxMax) {
    uint32_t clampAmount = static_cast<uint32_t>(im->decimalNumber.exponent - result->format.UxMax);
    DFP_ASSERT(BCD_CountTrailingZeros(&result->coefficient.bcdnumber) >= clampAmount);
    BCD_ShiftRight(&result->coefficient.bcdnumber, clampAmount, &result->coefficient.bcdnumber);
    result->exponent += static_cast<int32_t>(clampAmount);
  }
  uint32_t Prec = k;
  // A carry out of all nines leaves one digit too many: 9996 with k = 3 rounds to 1000. The
  // intermediate is shifted one more place and rounded again from its own digits, giving 100 with
  // the exponent one higher.
  if (result->type == Normal && BCD_GetNumDigits(&result->coefficient.bcdnumber) > Prec) {
    DFP_ASSERT(BCD_GetNumDigits(&result->coefficient.bcdnumber) - Prec == 1);
    BCDnumber* c = &im->decimalNumber.coefficient.bcdnumber;
    // Must be read before the shift discards this digit.
    if (BCD_GetDigit(c, 0) != 0) im->sticky = 1;
    BCD_ShiftRight(c, 1, c);
    im->decimalNumber.exponent += 1;
    DFP_Round(im, &env, result, status, rcase, &adjustment);
    *status &= ~DFP_ST_UX;
  }
  if (im->decimalNumber.exponent > result->format.UxMax || (*status & DFP_ST_OX)) {
    invalid();
    return;
  }
  DFP_SetStatus(environment, 1, result, status);
}

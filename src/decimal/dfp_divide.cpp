// Decimal division.
#include "decimal/dfp_internal.h"

// Divides by long division on coefficients: the dividend is scaled so that the quotient has one
// digit more than the intermediate holds, and that digit and the remainder collapse into sticky.
// Exact quotients then lose trailing zeros toward the ideal exponent before the shared rounding.
// The caller must have set the formats of both the intermediate and the result.
void DFP_Divide(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                DFP_Intermediate* im) {
  *status = 0;
  im->sticky = 0;
  DFP_InitRoundingCase(rcase);
  if (DFP_HandleNANs(environment, a, b, result, status) ||
      DFP_DivideSpecialNumbers(environment, a, b, result, status, rcase)) {
    *status |= DFP_ST_SET_FRFI;
    return;
  }
  im->decimalNumber.type = Normal;
  im->decimalNumber.sign = a->sign ^ b->sign;
  const int32_t ideal = a->exponent - b->exponent;
  const int32_t P = im->decimalNumber.format.precision;
  const int32_t d = P - result->format.precision;

  // Divisor without trailing zeros.
  DFP_Operand bb = *b;
  uint32_t t = BCD_CountTrailingZeros(&b->coefficient.bcdnumber);
  BCD_ShiftRight(&b->coefficient.bcdnumber, t, &bb.coefficient.bcdnumber);
  bb.exponent += static_cast<int32_t>(t);

  DFP_Operand aa = *a;
  int32_t dA = static_cast<int32_t>(BCD_GetNumDigits(&a->coefficient.bcdnumber));
  int32_t dB = static_cast<int32_t>(BCD_GetNumDigits(&bb.coefficient.bcdnumber));
  int32_t lt = DFP_CompareCoefficients(&aa, &bb) < 0 ? 1 : 0;
  // With P = 4, 8 / 2 shifts by 4 and 80000 / 2 = 40000; 1 / 8 has lt = 1, shifts by 5 and 100000
  // / 8 = 12500. Both quotients have P + 1 digits.
  int32_t shift = P + dB - dA + lt;
  BCD_ShiftLeft(&a->coefficient.bcdnumber, static_cast<uint32_t>(shift), &aa.coefficient.bcdnumber);
  aa.exponent -= shift;

  BCDnumber Q, R;
  BCD_Divide(&aa.coefficient.bcdnumber, &bb.coefficient.bcdnumber, &Q, &R);
  uint32_t resNumDigs = BCD_GetNumDigits(&Q);
  uint32_t imNumDigs = static_cast<uint32_t>(P);
  DFP_ASSERT(resNumDigs == imNumDigs + 1);

  int32_t tq = static_cast<int32_t>(BCD_CountTrailingZeros(&Q));
  im->sticky = (BCD_GetDigit(&Q, 0) != 0 || !BCD_IsZero(&R)) ? 1 : 0;
  BCD_ShiftRight(&Q, 1, &im->decimalNumber.coefficient.bcdnumber);
  im->decimalNumber.exponent = d + aa.exponent - bb.exponent + 1;
  // The d extra digits must stay, so at most tq - 1 - d zeros may go. For 8 / 2 with P = 4 and d =
  // 1, 4000 with exponent -2 becomes 40 with exponent 0.
  if (!im->sticky && d < tq - 1) {
    int32_t s = ideal - im->decimalNumber.exponent;
    if (tq - 1 - d < s) s = tq - 1 - d;
    if (s > 0) {
      BCD_ShiftRight(&im->decimalNumber.coefficient.bcdnumber, static_cast<uint32_t>(s),
                     &im->decimalNumber.coefficient.bcdnumber);
      im->decimalNumber.exponent += s;
    }
  }
  DFP_RoundAndSetStatus(im, ideal, environment, 1, result, status, rcase);
}

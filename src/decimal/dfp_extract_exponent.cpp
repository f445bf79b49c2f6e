// Extracting and inserting the biased exponent, and shifting the coefficient.
#include "decimal/dfp_internal.h"

// Reads and replaces the biased exponent of a decimal operand and shifts its coefficient without
// rounding. Extraction and insertion mirror each other: nonnegative numbers are biased exponents,
// while -1, -2 and -3 stand for infinity, quiet NaN and signaling NaN. None of these routines
// consults the environment, and each reports a plain write with a cleared rounding case.
void DFP_Extract_Biased_Exponent(const DFP_Environment* environment, const DFP_Operand* B,
                                 int64_t* value, uint32_t* status, DFP_RoundingCase* rcase) {
  (void)environment;
  *status = DFP_ST_WRITE;
  DFP_InitRoundingCase(rcase);
  switch (B->type) {
    case Normal:
      *value = B->exponent + DFP_ExponentBias(&B->format);
      break;
    case Infinity:
      *value = -1;
      break;
    case QNaN:
      *value = -2;
      break;
    case SNaN:
      *value = -3;
      break;
    default:
      DFP_FAIL("Undefined_DFP_Type_in_DFP_Extract_Exponent");
  }
}

void DFP_Insert_Biased_Exponent(const DFP_Environment* environment, const int64_t* E,
                                const DFP_Operand* B, DFP_Operand* result, uint32_t* status,
                                DFP_RoundingCase* rcase) {
  (void)environment;
  *status = DFP_ST_WRITE;
  DFP_InitRoundingCase(rcase);
  // The copy supplies sign and coefficient; the branches below replace only type and exponent.
  DFP_CopyOperandValue(B, result);
  int64_t e = *E;
  int64_t bias = DFP_ExponentBias(&result->format);
  if (e == -1) {
    result->type = Infinity;
    result->exponent = 0;
  } else if (e == -3) {
    result->type = SNaN;
    result->exponent = 0;
  } else if (e == -2 || e < -3 || e > result->format.UxMax + bias) {
    result->type = QNaN;
    result->exponent = 0;
  } else {
    // Here e lies between 0 and UxMax + bias. The type is set explicitly because B may be an
    // infinity or NaN. With a bias of 398, e = 396 gives exponent -2.
    result->type = Normal;
    result->exponent = static_cast<int32_t>(e - bias);
  }
}

void DFP_Shift_Coefficient_Left(const DFP_Environment* environment, uint32_t n,
                                const DFP_Operand* B, DFP_Operand* result, uint32_t* status,
                                DFP_RoundingCase* rcase) {
  (void)environment;
  *status = DFP_ST_WRITE;
  DFP_InitRoundingCase(rcase);
  DFP_CopyOperandValue(B, result);
  BCDnumber t;
  // Digits pushed past the precision are cut off and the exponent stays: at precision 4, 1234
  // shifted by 1 becomes 12340, then 2340.
  BCD_ShiftLeft(&B->coefficient.bcdnumber, n, &t);
  BCD_GetLowerDigits(&t, static_cast<uint32_t>(result->format.precision),
                     &result->coefficient.bcdnumber);
}

void DFP_Shift_Coefficient_Right(const DFP_Environment* environment, uint32_t n,
                                 const DFP_Operand* B, DFP_Operand* result, uint32_t* status,
                                 DFP_RoundingCase* rcase) {
  (void)environment;
  *status = DFP_ST_WRITE;
  DFP_InitRoundingCase(rcase);
  DFP_CopyOperandValue(B, result);
  // Digits shifted out are lost without rounding or an inexact flag: 1234 by 1 gives 123.
  BCD_ShiftRight(&B->coefficient.bcdnumber, n, &result->coefficient.bcdnumber);
}

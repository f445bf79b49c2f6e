// Conversions between decimal values and 64-bit signed integers.
#include "decimal/dfp_internal.h"

namespace {

// Turns a signed 64-bit integer into a decimal operand and back. Toward decimal, the sign is split
// off and the magnitude passes through an intermediate to the shared rounding step. Toward
// integer, the value is first rounded to a whole number and then range-checked, so a value that
// rounding pushes past the limit also ends as an overflow. Both directions clear the status and
// the rounding case before collecting flags in them.
constexpr uint64_t kMostNegative = 0x8000000000000000ull;
constexpr uint64_t kMostPositive = 0x7FFFFFFFFFFFFFFFull;

// Magnitude of a value below 0.1 that rounds to zero digits: 0 or 1 by mode.
void DFP_PrepareBCD_Underflow(const DFP_Environment* environment, const DFP_Operand* B,
                              BCDnumber* magnitude, uint32_t* status, DFP_RoundingCase* rcase) {
  BCD_SetZero(magnitude);
  *status |= DFP_ST_FI;
  rcase->inexact = 1;
  if (DFP_TinyRoundsUp(environment->roundingMode, B->sign,
                       "Invalid_rounding_mode_in_DFP_PrepareBCD_Underflow")) {
    BCD_SetOne(magnitude);
    *status |= DFP_ST_FR;
    rcase->magnitudeIncreased = 1;
  }
}

// Returns 0 when the magnitude does not fit the signed range.
int DFP_ConvertBCDnumberToFixed(const BCDnumber* magnitude, uint32_t negative, uint64_t* value) {
  uint64_t m = 0;
  if (!BCD_ToInteger(magnitude, &m)) return 0;
  if (negative) {
    // The negative side reaches one further: a magnitude of 2^63 passes and ~m + 1 gives
    // 0x8000000000000000. On failure the target is not written.
    if (m > kMostNegative) return 0;
    *value = ~m + 1;
  } else {
    if (m > kMostPositive) return 0;
    *value = m;
  }
  return 1;
}

// Status is assigned, not ORed, so FI or FR left by an earlier rounding is dropped and the caller
// does not add XX. With VE enabled the target keeps its old value.
void DFP_ConvertToFixed_Overflow(const DFP_Environment* environment, const DFP_Operand* B,
                                 uint64_t* value, uint32_t* status, DFP_RoundingCase* rcase) {
  *status = DFP_ST_VXCVI;
  rcase->inexact = 1;
  if (!(environment->enables & DFP_ENABLE_VE)) *value = B->sign ? kMostNegative : kMostPositive;
}

}  // namespace

void DFP_ConvertFromFixed(const DFP_Environment* environment, uint64_t value, uint32_t setFRFI,
                          DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                          DFP_Intermediate* im) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  im->sticky = 0;
  uint32_t negative = (value >> 63) & 1;
  uint64_t magnitude = negative ? ~value + 1 : value;  // 2^63 for the most negative value
  BCDnumber c;
  BCD_FromInteger(magnitude, &c);
  im->decimalNumber.type = Normal;
  im->decimalNumber.sign = negative;
  im->decimalNumber.exponent = 0;
  // The caller must have set both formats beforehand, as their precision difference is the number
  // of extra digits in the intermediate.
  DFP_convertWideResultToIm(&c, im, im->decimalNumber.format.precision - result->format.precision);
  DFP_RoundAndSetStatus(im, 0, environment, setFRFI, result, status, rcase);
}

void DFP_ConvertToFixed(const DFP_Environment* environment, const DFP_Operand* B, uint64_t* value,
                        uint32_t* status, DFP_RoundingCase* rcase) {
  *status = 0;
  DFP_InitRoundingCase(rcase);
  if (DFP_OpIsNAN(B)) {
    *status |= DFP_ST_VXCVI;
    if (DFP_OpIsSNAN(B)) *status |= DFP_ST_VXSNAN;
    if (!(environment->enables & DFP_ENABLE_VE)) *value = kMostNegative;
  } else if (DFP_OpIsZero(B)) {
    *value = 0;
  } else if (B->type == Normal && B->exponent < 19) {
    // From exponent 19 up, even coefficient 1 means 10^19, beyond 2^63 (about 9.22 x 10^18), so
    // the left shift below is at most 18 places.
    BCDnumber magnitude;
    if (B->exponent < 0) {
      DFP_Intermediate im;
      DFP_InitOperand(&B->format, &im.decimalNumber);
      DFP_SetFormat(B->format.precision + 1, B->format.UxMax, B->format.ExpAdjust,
                    &im.decimalNumber.format);
      im.decimalNumber.type = Normal;
      im.decimalNumber.sign = B->sign;
      im.decimalNumber.exponent = 0;
      // One place less than the exponent asks for keeps a single fraction digit for rounding. For
      // 123.45 (12345, exponent -2), s is 1, the coefficient becomes 1234 and the lost 5 sets
      // sticky, since s exceeds the count of trailing zeros, 0.
      uint32_t s = static_cast<uint32_t>(-B->exponent - 1);
      uint32_t tz = BCD_CountTrailingZeros(&B->coefficient.bcdnumber);
      BCD_ShiftRight(&B->coefficient.bcdnumber, s, &im.decimalNumber.coefficient.bcdnumber);
      im.sticky = s > tz ? 1 : 0;
      if (!BCD_IsZero(&im.decimalNumber.coefficient.bcdnumber)) {
        DFP_Operand fixedExpOp;
        DFP_InitOperand(&B->format, &fixedExpOp);
        int32_t adjustment = 0;
        DFP_Round(&im, environment, &fixedExpOp, status, rcase, &adjustment);
        // Dropping the fraction digit leaves at most precision - 1 digits, so even a carry such as
        // 99.9 to 100 fits without raising the exponent.
        DFP_ASSERT(fixedExpOp.exponent == 0);
        magnitude = fixedExpOp.coefficient.bcdnumber;
      } else {
        DFP_PrepareBCD_Underflow(environment, B, &magnitude, status, rcase);
      }
    } else {
      BCD_ShiftLeft(&B->coefficient.bcdnumber, static_cast<uint32_t>(B->exponent), &magnitude);
    }
    if (!DFP_ConvertBCDnumberToFixed(&magnitude, B->sign, value))
      DFP_ConvertToFixed_Overflow(environment, B, value, status, rcase);
  } else {
    DFP_ConvertToFixed_Overflow(environment, B, value, status, rcase);
  }
  *status |= DFP_ST_SET_FRFI;
  if (*status & DFP_ST_FI) *status |= DFP_ST_XX;
  if ((environment->enables & DFP_ENABLE_VE) && (*status & DFP_ST_VXCVI)) return;
  *status |= DFP_ST_WRITE;
  DFP_ConvertToFixedUpdateStatus(environment, B, status);
}

// Rounding of an intermediate into a result format in the eight decimal
// rounding modes, with underflow, overflow, the exponent adjustment of
// enabled overflow and underflow, and clamping of large exponents.
#include "decimal/dfp_internal.h"

namespace {

// The number of low digits the intermediate carries beyond the result's precision; DFP_Round
// requires it to be positive.
int32_t precision_difference(const DFP_Intermediate* im, const DFP_Format* resultFormat) {
  return im->decimalNumber.format.precision - resultFormat->precision;
}

// Trades exponent for trailing zeros without changing the value: coefficient 12 at UxMax + 2
// becomes 1200 at UxMax. It runs after HandleOverflow, so that values too large for the format
// have already been dealt with.
void Clamp(DFP_Operand* result) {
  if (result->type != Normal || result->exponent <= result->format.UxMax) return;
  int32_t excess = result->exponent - result->format.UxMax;
  BCD_ShiftLeft(&result->coefficient.bcdnumber, static_cast<uint32_t>(excess),
                &result->coefficient.bcdnumber);
  result->exponent = result->format.UxMax;
}

// The digits are all zero but the sticky flag says something nonzero was lost, so the result is
// either zero or a single unit in the last place, and inexact in both cases.
void DFP_RoundZeroWithSticky(const DFP_Intermediate* im, const DFP_Environment* environment,
                             DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase) {
  *status |= DFP_ST_FI;
  rcase->inexact = 1;
  rcase->digitsDropped = 1;
  DFP_OpSetZero(result, im->decimalNumber.sign, im->decimalNumber.exponent);
  // This path is taken before DFP2Positive, so the mode is still paired with the real sign.
  if (DFP_TinyRoundsUp(environment->roundingMode, im->decimalNumber.sign,
                       "Invalid_rounding_mode_in_DFP_RoundZeroWithSticky")) {
    BCD_SetOne(&result->coefficient.bcdnumber);
    *status |= DFP_ST_FR;
    rcase->magnitudeIncreased = 1;
    rcase->incremented = 1;
  }
}

int DFP_RoundZero(const DFP_Intermediate* im, const DFP_Environment* environment,
                  DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase) {
  if (!BCD_IsZero(&im->decimalNumber.coefficient.bcdnumber)) return 0;
  if (im->sticky) {
    DFP_RoundZeroWithSticky(im, environment, result, status, rcase);
    return 1;
  }
  // An exact zero has no digits to lose, so its exponent can simply be moved into the format's
  // range without raising a flag.
  int32_t e = im->decimalNumber.exponent;
  if (e < result->format.UxMin) e = result->format.UxMin;
  if (e > result->format.UxMax) e = result->format.UxMax;
  DFP_OpSetZero(result, im->decimalNumber.sign, e);
  return 1;
}

void HandleUnderflow(DFP_Intermediate* work, const DFP_Operand* result,
                     const DFP_Environment* environment, int* adjusted, uint32_t* status,
                     DFP_RoundingCase* rcase, int32_t* adjustment) {
  DFP_Intermediate smallest = *work;
  // The magnitude threshold for underflow; the comparison is made on the unrounded value.
  DFP_ImSetSpecificNumber(&smallest, &result->format, 2);
  smallest.decimalNumber.sign = work->decimalNumber.sign;
  if (DFP_CompareImByAbsValue(work, &smallest) >= 0) return;
  DFP_Operand scratch;
  DFP_InitOperand(&result->format, &scratch);
  // Run for its return value alone: it tells whether the value would be inexact at the subnormal
  // exponent. The scratch result is thrown away.
  uint32_t tcase = Truncate(work, &result->format, *adjusted, &scratch);
  // With the exception enabled, UX is raised even for an exact value. Otherwise it needs lost
  // digits as well, as the last branch shows.
  if (environment->enables & DFP_ENABLE_UE) {
    *status |= DFP_ST_UX;
    if (tcase != 0) rcase->inexact = 1;
    *adjustment = work->decimalNumber.format.ExpAdjust;
    if (environment->operation == DFP_OP_ROUND_SHORTER) {
      *adjusted = 1;
      *adjustment /= 3;
    }
    // Raising the exponent before the main Truncate lets the value round at full precision instead
    // of losing digits at UxMin. The caller's intermediate is untouched, because work is a copy.
    work->decimalNumber.exponent += *adjustment;
  } else if (tcase != 0) {
    *status |= DFP_ST_UX;
  }
}

void HandleOverflow(DFP_Operand* kept, const DFP_Environment* environment,
                    const DFP_Intermediate* work, int* adjusted, uint32_t* status,
                    DFP_RoundingCase* rcase, int32_t* adjustment) {
  // A value already rescaled for an enabled underflow in DFP_OP_ROUND_SHORTER has an exponent that
  // must not be judged against the format's range.
  if (*adjusted) return;
  DFP_Operand largest;
  DFP_OpSetSpecificNumber(&largest, &kept->format, 3);
  if (DFP_CompareOperands(kept, &largest) <= 0) return;
  rcase->inexact = 1;
  bool toInfinity;
  // DFP_Round passes the mode as changed by DFP2Positive, so the value counts as positive: mode 2
  // moves away from zero and mode 3 towards it.
  switch (environment->roundingMode) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 6:
      toInfinity = true;
      break;
    case 1:
    case 3:
    case 7:
      toInfinity = false;
      break;
    default:
      DFP_FAIL("Invalid_rounding_mode_in_HandleOverflow");
  }
  rcase->magnitudeIncreased = toInfinity ? 1 : 0;
  if (environment->enables & DFP_ENABLE_OE) {
    *status |= DFP_ST_OX;
    *adjustment = -work->decimalNumber.format.ExpAdjust;
    if (environment->operation == DFP_OP_ROUND_SHORTER) {
      *adjusted = 1;
      *adjustment /= 3;
    }
    // The enabled case scales the rounded number down by the adjustment and keeps its digits,
    // instead of substituting infinity or the largest number.
    kept->exponent += *adjustment;
    return;
  }
  *status |= DFP_ST_OX | DFP_ST_FI;
  if (toInfinity) {
    // The sign is left at 0 here; DFP_Round puts the original one back at the end.
    DFP_OpSetInfinity(kept, 0);
    *status |= DFP_ST_FR;
  } else {
    // Falling back to the largest number means the magnitude went down, so FR is cleared even if
    // the rounding step had set it.
    DFP_CopyOperandValue(&largest, kept);
    *status &= ~DFP_ST_FR;
  }
}

}  // namespace

// Decides for a value far below half a unit, where the last kept digit is 0. The nearest modes 0,
// 4 and 5 therefore go down, and mode 7 goes up because it increments a final 0.
bool DFP_TinyRoundsUp(uint32_t mode, uint32_t sign, const char* caller) {
  switch (mode) {
    case 0:
    case 1:
    case 4:
    case 5:
      return false;
    case 2:
      return sign == 0;
    case 3:
      return sign != 0;
    case 6:
    case 7:
      return true;
    default:
      DFP_FAIL(caller);
  }
}

int DFP2Positive(DFP_Intermediate* work, DFP_Environment* environment) {
  if (environment->roundingMode > 7) DFP_FAIL("Invalid_rounding_mode_in_DFP2Positive");
  if (work->decimalNumber.sign == 0) return 0;
  work->decimalNumber.sign = 0;
  // Mirroring the value mirrors the directed modes: -2.5 towards positive infinity becomes 2.5
  // towards negative infinity, giving 2 and, once the sign is restored, -2. The other modes do not
  // depend on the sign.
  if (environment->roundingMode == DFP_RM_TOWARD_POS_INF) {
    environment->roundingMode = DFP_RM_TOWARD_NEG_INF;
  } else if (environment->roundingMode == DFP_RM_TOWARD_NEG_INF) {
    environment->roundingMode = DFP_RM_TOWARD_POS_INF;
  }
  return 1;
}

// Returns how the discarded part compares with half a unit: 0 exact, 1 below, 2 exactly half, 3
// above. With three digits dropped, 000 gives 0, 499 gives 1, 500 gives 2 and 501 gives 3. At
// least one digit must be dropped, since digit s - 1 is read.
uint32_t Truncate(const DFP_Intermediate* work, const DFP_Format* resultFormat, int adjusted,
                  DFP_Operand* kept) {
  kept->format = *resultFormat;
  kept->type = Normal;
  kept->sign = work->decimalNumber.sign;
  int32_t s = precision_difference(work, resultFormat);
  // Below UxMin more digits are dropped until the exponent reaches it, which yields a subnormal
  // result. An adjusted exponent is exempt.
  if (work->decimalNumber.exponent < resultFormat->UxMin && !adjusted) {
    kept->exponent = resultFormat->UxMin;
    s += resultFormat->UxMin - work->decimalNumber.exponent;
  } else {
    kept->exponent = work->decimalNumber.exponent;
  }
  const BCDnumber* c = &work->decimalNumber.coefficient.bcdnumber;
  uint32_t us = static_cast<uint32_t>(s);
  BCD_ShiftRight(c, us, &kept->coefficient.bcdnumber);
  uint32_t first = BCD_GetDigit(c, us - 1);
  // Sticky stands for nonzero digits lost earlier, which turn an apparent tie into case 3 and an
  // apparent exact value into case 1.
  bool rest = work->sticky != 0;
  if (!rest && us >= 2) {
    uint32_t tz = BCD_CountTrailingZeros(c);
    // Digits 0..s-2 are not all zero when the lowest nonzero digit lies below s-1.
    if (tz != 0xFFFFFFFFu && tz < us - 1) rest = true;
  }
  if (rest) return first < 5 ? 1 : 3;
  if (first == 0) return 0;
  if (first < 5) return 1;
  return first == 5 ? 2 : 3;
}

uint32_t RoundToNearest_Direction(uint32_t mode, uint32_t tcase, uint32_t lastDigit) {
  if (tcase == 3) return 1;
  if (tcase != 2) return 0;
  // Just the exact tie depends on the mode. In mode 0, 12|5 stays at 12 and 13|5 becomes 14, so
  // the last digit ends up even.
  switch (mode) {
    case 0:
      return lastDigit & 1;
    case 4:
      return 1;
    case 5:
      return 0;
    default:
      DFP_FAIL("Invalid_rounding_mode_in_DFP_RoundToNearestInternal");
  }
}

int DFP_RoundIncrements(uint32_t mode, uint32_t tcase, uint32_t lastDigit) {
  switch (mode) {
    case 0:
    case 4:
    case 5:
      return static_cast<int>(RoundToNearest_Direction(mode, tcase, lastDigit));
    // Signs have been removed by now, so both of these modes simply truncate.
    case 1:
    case 3:
      return 0;
    case 2:
    case 6:
      return tcase != 0;
    case 7:
      // An inexact result thus does not end in 0 or 5: 120|1 becomes 121 while 123|1 stays 123. A
      // later rounding to fewer digits cannot mistake it for an exact value or a tie.
      return tcase != 0 && (lastDigit == 0 || lastDigit == 5);
    default:
      DFP_FAIL("Invalid_rounding_mode_in_DFP_Round");
  }
}

// The intermediate is left unchanged, since rounding works on a copy. DFP_Reround depends on this
// when it shifts the same intermediate and rounds it a second time.
void DFP_Round(const DFP_Intermediate* im, const DFP_Environment* environment, DFP_Operand* result,
               uint32_t* status, DFP_RoundingCase* rcase, int32_t* adjustment) {
  DFP_ASSERT(im->decimalNumber.type == Normal);
  int32_t precDiff = precision_difference(im, &result->format);
  DFP_ASSERT(precDiff > 0);
  DFP_ASSERT((int)im->decimalNumber.format.precision >=
             (int)BCD_GetNumDigits(&im->decimalNumber.coefficient.bcdnumber));
  DFP_InitRoundingCase(rcase);
  *adjustment = 0;
  if (DFP_RoundZero(im, environment, result, status, rcase)) return;

  DFP_Intermediate work = *im;
  DFP_Environment env = *environment;
  int negative = DFP2Positive(&work, &env);
  *status &= ~(DFP_ST_FR | DFP_ST_FI);
  int adjusted = 0;
  HandleUnderflow(&work, result, environment, &adjusted, status, rcase, adjustment);

  DFP_Operand kept;
  uint32_t tcase = Truncate(&work, &result->format, adjusted, &kept);
  if (tcase != 0) {
    *status |= DFP_ST_FI;
    rcase->inexact = 1;
    // Looks at the precDiff low digits and sticky alone. Digits lost purely because Truncate moved
    // the exponent up to UxMin make the result inexact but do not set digitsDropped.
    uint32_t tz = BCD_CountTrailingZeros(&work.decimalNumber.coefficient.bcdnumber);
    if (work.sticky || (tz != 0xFFFFFFFFu && tz < static_cast<uint32_t>(precDiff)))
      rcase->digitsDropped = 1;
  }
  uint32_t lastDigit = BCD_GetDigit(&kept.coefficient.bcdnumber, 0);
  if (DFP_RoundIncrements(env.roundingMode, tcase, lastDigit)) {
    *status |= DFP_ST_FR;
    rcase->magnitudeIncreased = 1;
    rcase->incremented = 1;
    BCD_AddOne(&kept.coefficient.bcdnumber);
    // The carry case, where all kept digits were 9: 9999999 + 1 has eight digits, so it becomes
    // 1000000 with the exponent one higher. The digit shifted out is 0.
    if (BCD_GetNumDigits(&kept.coefficient.bcdnumber) >
        static_cast<uint32_t>(result->format.precision)) {
      BCD_ShiftRight(&kept.coefficient.bcdnumber, 1, &kept.coefficient.bcdnumber);
      kept.exponent += 1;
    }
  }
  // Checked after the increment, because rounding up can itself push the value past the largest
  // number.
  HandleOverflow(&kept, &env, &work, &adjusted, status, rcase, adjustment);

  DFP_CopyOperandValue(&kept, result);
  if (!adjusted) Clamp(result);
  // Comes last because the steps above worked on the magnitude, and both the infinity and the
  // largest number were stored as positive.
  if (negative) result->sign = 1;
}

void DFP_RoundAndSetStatus(const DFP_Intermediate* im, int32_t idealExponent,
                           const DFP_Environment* environment, uint32_t setFRFI,
                           DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase) {
  (void)idealExponent;  // the builders of the intermediate already aimed at it
  // Needed by DFP_Round but not passed on; callers that want the exponent adjustment must call
  // DFP_Round directly, as DFP_Reround does.
  int32_t adjustment = 0;
  DFP_Round(im, environment, result, status, rcase, &adjustment);
  DFP_SetStatus(environment, setFRFI, result, status);
}

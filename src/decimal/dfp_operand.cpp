// Decimal formats, operand and intermediate records: copying, predicates,
// comparisons, the specific numbers of a format and the builders of
// intermediates for rounding.
#include "decimal/dfp_internal.h"

namespace {

// Derives both lower limits from precision and uxmax. For double, emin is 2 - 369 - 16 = -383, and
// the smallest exponent of the last digit is -383 - 16 + 1 = -398.
constexpr DFP_Format make_format(int32_t precision, int32_t uxmax, int32_t adjust) {
  int32_t emin = 2 - uxmax - precision;
  return DFP_Format{precision, uxmax, emin, emin - precision + 1, adjust};
}

// Indexed directly by DFP_FormatId, so the rows must stay in the order of that enumeration.
constexpr DFP_Format kFormats[] = {
    make_format(7, 90, 144),       // single
    make_format(16, 369, 576),     // double
    make_format(34, 6111, 9216),   // quad
    make_format(17, 770, 576),     // double-wide
    make_format(35, 12290, 9216),  // quad-wide
};
// Together these checks touch each of the five rows, so a reordered table or enumeration stops the
// build instead of handing out wrong limits.
static_assert(kFormats[DFP_FMT_DOUBLE].Emin == -383 && kFormats[DFP_FMT_DOUBLE].UxMin == -398);
static_assert(kFormats[DFP_FMT_QUAD].UxMin == -6176 && kFormats[DFP_FMT_SINGLE].UxMin == -101);
static_assert(kFormats[DFP_FMT_QUAD_WIDE].UxMin == -12357 &&
              kFormats[DFP_FMT_DOUBLE_WIDE].Emin == -785);

}  // namespace

void DFP_SetFormat(int32_t precision, int32_t UxMax, int32_t ExpAdjust, DFP_Format* format) {
  *format = make_format(precision, UxMax, ExpAdjust);
}

void DFP_GetFormat(DFP_FormatId id, DFP_Format* format) { *format = kFormats[id]; }

// Adding this bias maps the smallest exponent to zero; for double it is 398.
int32_t DFP_ExponentBias(const DFP_Format* format) { return -format->UxMin; }

void DFP_CopyFormat(const DFP_Format* source, DFP_Format* destination) { *destination = *source; }

void DFP_InitOperand(const DFP_Format* source, DFP_Operand* op) {
  // Copied before op is written, so source may point at op's own format.
  DFP_Format f = *source;
  op->format = f;
  op->type = Undefined;
  op->sign = 0;
  op->exponent = 0;
  BCD_SetZero(&op->coefficient.bcdnumber);
}

void DFP_InitOperandFormat(DFP_FormatId id, DFP_Operand* op) { DFP_InitOperand(&kFormats[id], op); }

void DFP_CopyOperand(const DFP_Operand* from, DFP_Operand* to) { *to = *from; }

// Leaves to->format alone and does not check that the digits or exponent fit it; the caller has to
// know that they do.
void DFP_CopyOperandValue(const DFP_Operand* from, DFP_Operand* to) {
  to->type = from->type;
  to->sign = from->sign;
  to->exponent = from->exponent;
  BCD_Copy(&from->coefficient.bcdnumber, &to->coefficient.bcdnumber);
}

void DFP_CopyIntermediate(const DFP_Intermediate* from, DFP_Intermediate* to) { *to = *from; }

// Needs op->format set beforehand. The value is stored as given, with no rounding, so the asserts
// demand that its exponent and digit count already fit.
void DFP_SetValueOperand(uint32_t type, uint32_t sign, int32_t exponent,
                         const BCDnumber* coefficient, DFP_Operand* op) {
  DFP_ASSERT(type == Normal);
  DFP_ASSERT(exponent <= op->format.UxMax && exponent >= op->format.UxMin);
  DFP_ASSERT((uint32_t)BCD_GetNumDigits(coefficient) <= (uint32_t)op->format.precision);
  op->type = type;
  op->sign = sign;
  op->exponent = exponent;
  BCD_Copy(coefficient, &op->coefficient.bcdnumber);
}

void DFP_OpSetZero(DFP_Operand* op, uint32_t sign, int32_t exponent) {
  op->type = Normal;
  op->sign = sign;
  op->exponent = exponent;
  BCD_SetZero(&op->coefficient.bcdnumber);
}

void DFP_OpSetInfinity(DFP_Operand* op, uint32_t sign) {
  op->type = Infinity;
  op->sign = sign;
  op->exponent = 0;
  BCD_SetZero(&op->coefficient.bcdnumber);
}

void DFP_OpSetDefaultQNaN(DFP_Operand* op) {
  op->type = QNaN;
  op->sign = 0;
  // Taken from op's own format, which must therefore be set before the call.
  op->exponent = op->format.UxMin;
  BCD_SetZero(&op->coefficient.bcdnumber);
}

// Keeps the sign and coefficient of the source NaN but makes it quiet. The exponent comes from
// result's own format, not from the source.
void DFP_Form_QNAN_Result(const DFP_Operand* source, DFP_Operand* result) {
  DFP_CopyOperandValue(source, result);
  result->type = QNaN;
  result->exponent = result->format.UxMin;
}

void DFP_Form_SNAN_Result(const DFP_Operand* source, DFP_Operand* result) {
  DFP_CopyOperandValue(source, result);
  result->type = SNaN;
}

void DFP_OpSetSpecificNumber(DFP_Operand* op, const DFP_Format* source, int which) {
  op->format = *source;
  op->type = Normal;
  op->sign = 0;
  // For double the four choices are 0, 1E-398 (least nonzero), 1E-383 (least normal) and sixteen
  // nines times 10^369 (largest finite).
  switch (which) {
    case 0:
      op->exponent = 0;
      BCD_SetZero(&op->coefficient.bcdnumber);
      break;
    case 1:
      op->exponent = source->UxMin;
      BCD_SetOne(&op->coefficient.bcdnumber);
      break;
    case 2:
      op->exponent = source->Emin;
      BCD_SetOne(&op->coefficient.bcdnumber);
      break;
    case 3:
      op->exponent = source->UxMax;
      BCD_SetNines(static_cast<uint32_t>(source->precision), &op->coefficient.bcdnumber);
      break;
    default:
      DFP_FAIL("Unknown_number_in_DFP_OpSetSpecificNumber");
  }
}

// im->decimalNumber.format must already be set and be more precise than source, because
// DFP_OperandToIntermediate asserts it.
void DFP_ImSetSpecificNumber(DFP_Intermediate* im, const DFP_Format* source, int which) {
  if (which < 0 || which > 3) DFP_FAIL("Unknown_number_in_DFP_ImSetSpecificNumber");
  DFP_Operand op;
  DFP_OpSetSpecificNumber(&op, source, which);
  DFP_OperandToIntermediate(&op, im);
}

// ---------------------------------------------------------------------------
// Predicates.
// ---------------------------------------------------------------------------
int DFP_OpIsNAN(const DFP_Operand* op) { return op->type == QNaN || op->type == SNaN; }
int DFP_OpIsQNAN(const DFP_Operand* op) { return op->type == QNaN; }
int DFP_OpIsSNAN(const DFP_Operand* op) { return op->type == SNaN; }
// Negative infinity gives -1, so callers test for nonzero rather than for 1.
int DFP_OpIsInfinity(const DFP_Operand* op) {
  if (op->type != Infinity) return 0;
  return op->sign ? -1 : 1;
}
int DFP_OpIsZero(const DFP_Operand* op) {
  return op->type == Normal && BCD_IsZero(&op->coefficient.bcdnumber);
}

// Judges by magnitude, not by exponent: at double's lowest exponent, -398, a coefficient of 1 is
// subnormal, while 10^15 equals 1E-383 and is not.
int DFP_OpIsSubnormal(const DFP_Operand* op) {
  if (op->type != Normal || DFP_OpIsZero(op)) return 0;
  DFP_Operand smallest;
  DFP_OpSetSpecificNumber(&smallest, &op->format, 2);
  return DFP_CompareOperandsByAbsValue(op, &smallest) < 0;
}

int DFP_OpIsNormal(const DFP_Operand* op) {
  // Zero counts as neither normal nor subnormal. NaNs must also leave here, since the comparison
  // below asserts that it gets none.
  if (op->type != Normal || DFP_OpIsZero(op)) return 0;
  DFP_Operand smallest, largest;
  DFP_OpSetSpecificNumber(&smallest, &op->format, 2);
  DFP_OpSetSpecificNumber(&largest, &op->format, 3);
  return DFP_CompareOperandsByAbsValue(op, &smallest) >= 0 &&
         DFP_CompareOperandsByAbsValue(op, &largest) <= 0;
}

int DFP_OpIsExtremeExponent(const DFP_Operand* op) {
  return op->exponent == op->format.UxMax || op->exponent == op->format.UxMin;
}

int DFP_ImIsPositive(const DFP_Intermediate* im) { return im->decimalNumber.sign == 0; }

// ---------------------------------------------------------------------------
// Comparisons.
// ---------------------------------------------------------------------------
void DFP_Normalize(const DFP_Operand* op, DFP_Operand* out) {
  DFP_ASSERT(op->type == Normal);
  DFP_CopyOperand(op, out);
  // Zero has no leading digit to align, so it gets a fixed exponent.
  if (BCD_IsZero(&op->coefficient.bcdnumber)) {
    out->exponent = 0;
    return;
  }
  int32_t leadingZeros =
      op->format.precision - static_cast<int32_t>(BCD_GetNumDigits(&op->coefficient.bcdnumber));
  DFP_ASSERT(leadingZeros >= 0);
  // Moves the first digit to the top place of the precision and lowers the exponent to match, so
  // the value is unchanged: 5E2 at precision 7 becomes 5000000E-4. The exponent may fall below
  // UxMin, so out suits comparison rather than storage.
  BCD_ShiftLeft(&op->coefficient.bcdnumber, static_cast<uint32_t>(leadingZeros),
                &out->coefficient.bcdnumber);
  out->exponent = op->exponent - leadingZeros;
}

int DFP_CompareOperandsByAbsValue(const DFP_Operand* operand1, const DFP_Operand* operand2) {
  DFP_ASSERT((operand1->type == Normal || operand1->type == Infinity) &&
             (operand2->type == Normal || operand2->type == Infinity));
  bool inf1 = operand1->type == Infinity, inf2 = operand2->type == Infinity;
  // Infinities carry no digits, so they are decided before a coefficient is read; two of them tie
  // whatever their signs.
  if (inf1 || inf2) return inf1 == inf2 ? 0 : (inf1 ? 1 : -1);
  bool z1 = BCD_IsZero(&operand1->coefficient.bcdnumber),
       z2 = BCD_IsZero(&operand2->coefficient.bcdnumber);
  // Zero must be settled here. DFP_Normalize would give it exponent 0, which would rank it above a
  // small value such as 1E-20.
  if (z1 || z2) return z1 == z2 ? 0 : (z1 ? -1 : 1);
  // Normalise both to the larger precision so that the exponents compare.
  DFP_Operand n1 = *operand1, n2 = *operand2;
  int32_t p = operand1->format.precision > operand2->format.precision ? operand1->format.precision
                                                                      : operand2->format.precision;
  n1.format.precision = p;
  n2.format.precision = p;
  DFP_Operand m1, m2;
  DFP_Normalize(&n1, &m1);
  DFP_Normalize(&n2, &m2);
  // With both coefficients filled to p digits, the larger exponent wins outright and only a tie
  // needs the digits. At precision 7, 5E2 and 50E1 both become 5000000E-4 and compare equal.
  if (m1.exponent != m2.exponent) return m1.exponent < m2.exponent ? -1 : 1;
  return BCD_Compare(&m1.coefficient.bcdnumber, &m2.coefficient.bcdnumber);
}

int DFP_CompareImByAbsValue(const DFP_Intermediate* a, const DFP_Intermediate* b) {
  int c = DFP_CompareOperandsByAbsValue(&a->decimalNumber, &b->decimalNumber);
  if (c != 0) return c;
  // A set sticky means nonzero digits were dropped below the coefficient, so that side is slightly
  // larger when all else ties.
  if (a->sticky != b->sticky) return a->sticky ? 1 : -1;
  return 0;
}

int DFP_CompareOperands(const DFP_Operand* a, const DFP_Operand* b) {
  DFP_ASSERT((a->type == Normal || a->type == Infinity) &&
             (b->type == Normal || b->type == Infinity));
  // Must precede the sign test, or -0 would rank below +0.
  if (DFP_OpIsZero(a) && DFP_OpIsZero(b)) return 0;
  if (a->sign != b->sign) return a->sign ? -1 : 1;
  int c = DFP_CompareOperandsByAbsValue(a, b);
  return a->sign ? -c : c;
}

int DFP_CompareIm(const DFP_Intermediate* im1, const DFP_Intermediate* im2) {
  DFP_ASSERT((im1->decimalNumber.type == Normal || im1->decimalNumber.type == Infinity) &&
             (im2->decimalNumber.type == Normal || im2->decimalNumber.type == Infinity));
  // The sign decides first even for zeros, so a negative zero ranks below a positive one, unlike
  // in DFP_CompareOperands.
  if (im1->decimalNumber.sign != im2->decimalNumber.sign) return im1->decimalNumber.sign ? -1 : 1;
  int c = DFP_CompareImByAbsValue(im1, im2);
  return im1->decimalNumber.sign ? -c : c;
}

// Compares digits aligned at the left and ignores exponents and signs: at equal precision, 5 and
// 50 tie.
int DFP_CompareCoefficients(const DFP_Operand* operand1, const DFP_Operand* operand2) {
  DFP_ASSERT((operand1->type == Normal) && (operand2->type == Normal));
  bool z1 = BCD_IsZero(&operand1->coefficient.bcdnumber),
       z2 = BCD_IsZero(&operand2->coefficient.bcdnumber);
  if (z1 && z2) return 0;
  DFP_Operand m1, m2;
  DFP_Normalize(operand1, &m1);
  DFP_Normalize(operand2, &m2);
  return BCD_Compare(&m1.coefficient.bcdnumber, &m2.coefficient.bcdnumber);
}

// ---------------------------------------------------------------------------
// Building intermediates.
// ---------------------------------------------------------------------------
void DFP_OperandToIntermediate(const DFP_Operand* op, DFP_Intermediate* im) {
  DFP_ASSERT(op->type == Normal);
  // The surplus precision becomes extra digits below the units place while the exponent stays the
  // operand's. With precision 17 in im, a double coefficient 123 is held as 1230, whose last digit
  // is there for rounding.
  int32_t precDiff = im->decimalNumber.format.precision - op->format.precision;
  DFP_ASSERT(precDiff > 0);
  im->decimalNumber.type = op->type;
  im->decimalNumber.sign = op->sign;
  im->decimalNumber.exponent = op->exponent;
  BCD_ShiftLeft(&op->coefficient.bcdnumber, static_cast<uint32_t>(precDiff),
                &im->decimalNumber.coefficient.bcdnumber);
  im->sticky = 0;
}

void DFP_CreateIntermediateForRounding(const DFP_Operand* op, DFP_Intermediate* im,
                                       int32_t target) {
  DFP_OperandToIntermediate(op, im);
  int32_t n = static_cast<int32_t>(BCD_GetNumDigits(&im->decimalNumber.coefficient.bcdnumber));
  if (n - target < 2) {
    im->decimalNumber.format.precision = target + 1;
  } else {
    // Counts each digit past target as one to round off and raises the exponent to keep the value,
    // given that the call above added one digit. With target 7, 123456789 arrives as 1234567890: n
    // is 10, the exponent rises by 2, and 1234567 is followed by 890.
    im->decimalNumber.exponent += n - target - 1;
    im->decimalNumber.format.precision = n;
  }
}

// The format of im must be set before the call; its surplus over pre's precision is the number of
// extra low digits.
void DFP_ConstructImFromPreRoundingOp(const DFP_Operand* pre, DFP_Intermediate* im) {
  im->decimalNumber.type = Normal;
  im->decimalNumber.sign = pre->sign;
  im->decimalNumber.exponent = pre->exponent;
  im->sticky = 0;
  DFP_convertWideResultToIm(&pre->coefficient.bcdnumber, im,
                            im->decimalNumber.format.precision - pre->format.precision);
}

// d is the number of digits below the units place that im's exponent takes for granted. A left
// shift by d leaves the exponent alone; a smaller or opposite shift raises it by the difference,
// which keeps the value.
void DFP_convertWideResultToIm(const BCDnumber* coefficient, DFP_Intermediate* im, int32_t d) {
  int32_t k =
      static_cast<int32_t>(BCD_GetNumDigits(coefficient)) - im->decimalNumber.format.precision;
  BCDnumber* c = &im->decimalNumber.coefficient.bcdnumber;
  if (k < 0 && d <= -k) {
    BCD_ShiftLeft(coefficient, static_cast<uint32_t>(d), c);
  } else if (k < 0) {
    // There is room for some of the d digits, so the precision is filled. With precision 19, d = 3
    // and 17 digits, k is -2, the shift is 2 and the exponent rises by 1.
    BCD_ShiftLeft(coefficient, static_cast<uint32_t>(-k), c);
    im->decimalNumber.exponent += k + d;
  } else {
    uint32_t tz = BCD_CountTrailingZeros(coefficient);
    BCDnumber t;
    // With 32 digits and precision 17, k is 15, so the top 17 digits remain; with d = 1 the
    // exponent rises by 16.
    BCD_ShiftRight(coefficient, static_cast<uint32_t>(k), &t);
    *c = t;
    im->decimalNumber.exponent += k + d;
    // For k = 15, fifteen trailing zeros drop without loss but fourteen do not. Sticky is set here
    // and not cleared, so callers zero it first.
    if (!BCD_IsZero(coefficient) && static_cast<uint32_t>(k) > tz) im->sticky = 1;
  }
}

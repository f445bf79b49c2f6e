// Internal interfaces of the decimal floating-point library: digit numbers,
// operands and packing, environment and status, rounding and the operations.
// Only the library's own modules (and its tests) include this header.
#pragma once

#include <cstdint>

#include "decimal/dfp_lib.h"

// Declares the stages a decimal operation is built from. Encodings are unpacked into DFP_Operand
// records, an environment supplies rounding mode and enables, and the operation computes on digit
// numbers. Results that may need rounding travel as a DFP_Intermediate with its sticky flag, and
// rounding turns them back into an operand of the target format. Along the way a status word
// collects exceptions and the result class; the adaptor for the environment's system then converts
// it into the caller's context, and the result is packed.
#define DFP_ASSERT(cond)                                \
  do {                                                  \
    if (!(cond)) DFP_Assert(#cond, __FILE__, __LINE__); \
  } while (0)
// Reports a message where DFP_ASSERT reports the failed condition. DFP_Assert doesn't return, so
// no code after this runs. Neither macro depends on NDEBUG, so the checks stay in every build.
#define DFP_FAIL(message) DFP_Assert(message, __FILE__, __LINE__)

// ---------------------------------------------------------------------------
// Digit numbers.
// ---------------------------------------------------------------------------
#define MAX_ULL_INT_STRING "18446744073709551615"

// Zero is one unit holding 0 with count 1; a count of 0 is never valid.
void BCD_SetZero(BCDnumber* num);
void BCD_SetOne(BCDnumber* num);
// A coefficient of n nines is the largest one of n digits. Six nines take two units, 9999 in unit
// 0 and 99 in unit 1.
void BCD_SetNines(uint32_t n, BCDnumber* num);
// The largest input, 18446744073709551615, has 20 digits and takes five units, from unit 0 up:
// 1615, 955, 737, 6744, 1844.
void BCD_FromInteger(uint64_t value, BCDnumber* num);
void BCD_FromString(const char* text, BCDnumber* num);
// The size follows from MAX_NUM_DIGITS, 4 x 30 = 120 digits, plus the terminating zero byte.
void BCD_ToString(const BCDnumber* num, char* buffer);  // buffer of at least 121 bytes
void BCD_Copy(const BCDnumber* source, BCDnumber* destination);
void BCD_PadWithZeroes(BCDnumber* num, uint32_t first, uint32_t top);
void BCD_SetLeadingUnitsToZero(BCDnumber* num);
uint32_t BCD_GetNumUnits(const BCDnumber* num);
// Digits and units are different counts: 12345 is stored as 2345 and 1, so it has two units but
// five digits.
uint32_t BCD_GetNumDigits(const BCDnumber* num);
uint32_t BCD_GetDigit(const BCDnumber* num, uint32_t i);
void BCD_SetDigit(BCDnumber* num, uint32_t i, uint32_t d);
int BCD_IsZero(const BCDnumber* num);
uint32_t BCD_CountTrailingZeros(const BCDnumber* num);
int BCD_Compare(const BCDnumber* a, const BCDnumber* b);
// A digit number can be far larger than 64 bits, and even a 20-digit one may exceed
// 18446744073709551615, so look at the returned int before relying on value.
int BCD_ToInteger(const BCDnumber* num, uint64_t* value);
void BCD_AddOne(BCDnumber* num);
// Digit numbers are unsigned, so zero has no predecessor; num must be at least 1.
void BCD_SubOne(BCDnumber* num);
void BCD_Add(const BCDnumber* a, const BCDnumber* b, BCDnumber* r);
// The difference must not be negative, because the sign lives in DFP_Operand and not here. Order
// the arguments with BCD_Compare first when a may be smaller than b.
void BCD_Subtract(const BCDnumber* a, const BCDnumber* b, BCDnumber* r);
// A product can have as many digits as both factors together. Two 34-digit decimal128 coefficients
// give at most 68, well within the 120 available.
void BCD_Multiply(const BCDnumber* a, const BCDnumber* b, BCDnumber* r);
// The remainder matters as much as the quotient: if r isn't zero, the quotient is inexact, and
// rounding must learn of it. The divisor must not be zero.
void BCD_Divide(const BCDnumber* a, const BCDnumber* b, BCDnumber* q, BCDnumber* r);
void BCD_ShiftLeft(const BCDnumber* num, uint32_t n, BCDnumber* r);
void BCD_ShiftRight(const BCDnumber* num, uint32_t n, BCDnumber* r);
void BCD_ShiftRightOR(const BCDnumber* num, uint32_t n, BCDnumber* r);
void BCD_GetLowerDigits(const BCDnumber* num, uint32_t n, BCDnumber* r);
void BCD_TakeLeadingUnits(const BCDnumber* num, uint32_t n, BCDnumber* r);
// The rules of a valid digit number are units of 0..9999 and a count of 1..30.
int BCD_Validate(const BCDnumber* num);

// ---------------------------------------------------------------------------
// Formats, operands, intermediates and packing.
// ---------------------------------------------------------------------------
enum DFP_FormatId {
  DFP_FMT_SINGLE,
  DFP_FMT_DOUBLE,
  DFP_FMT_QUAD,
  DFP_FMT_DOUBLE_WIDE,
  DFP_FMT_QUAD_WIDE
};

// Limits checked when packing.
enum {
  // Each limit is emax - p + 1; for decimal32 that is 96 - 7 + 1 = 90. With the bias the largest
  // stored exponent is 90 + 101 = 191.
  UxMax32 = 90,
  ExpBias32 = 101,
  // For decimal64 the limit is 384 - 16 + 1 = 369, and the largest stored exponent is 369 + 398 =
  // 767.
  UxMax64 = 369,
  ExpBias64 = 398,
  // For decimal128 the limit is 6144 - 34 + 1 = 6111, and the largest stored exponent is 6111 +
  // 6176 = 12287.
  UxMax128 = 6111,
  ExpBias128 = 6176,
};

// Emin and UxMin aren't passed, as they follow from the other limits. For decimal64, emax is 369 +
// 16 - 1 = 384, Emin is 1 - 384 = -383 and UxMin is -383 - 15 = -398.
void DFP_SetFormat(int32_t precision, int32_t UxMax, int32_t ExpAdjust, DFP_Format* format);
void DFP_GetFormat(DFP_FormatId id, DFP_Format* format);
// The stored exponent is the operand's exponent plus this bias: the decimal64 value 1 with
// exponent 0 is stored with 398.
int32_t DFP_ExponentBias(const DFP_Format* format);
void DFP_CopyFormat(const DFP_Format* source, DFP_Format* destination);
void DFP_InitOperand(const DFP_Format* source, DFP_Operand* op);
void DFP_InitOperandFormat(DFP_FormatId id, DFP_Operand* op);
void DFP_CopyOperand(const DFP_Operand* from, DFP_Operand* to);
void DFP_CopyOperandValue(const DFP_Operand* from, DFP_Operand* to);
void DFP_CopyIntermediate(const DFP_Intermediate* from, DFP_Intermediate* to);
// The parts combine as sign, coefficient and power of ten: sign 1, coefficient 12345 and exponent
// -2 stand for -123.45.
void DFP_SetValueOperand(uint32_t type, uint32_t sign, int32_t exponent,
                         const BCDnumber* coefficient, DFP_Operand* op);
// A decimal zero keeps its sign and exponent, so 0 and 0.00 are different operands (exponents 0
// and -2) even though they compare equal.
void DFP_OpSetZero(DFP_Operand* op, uint32_t sign, int32_t exponent);
void DFP_OpSetInfinity(DFP_Operand* op, uint32_t sign);
void DFP_OpSetDefaultQNaN(DFP_Operand* op);
void DFP_Form_QNAN_Result(const DFP_Operand* source, DFP_Operand* result);
void DFP_Form_SNAN_Result(const DFP_Operand* source, DFP_Operand* result);
void DFP_OpSetSpecificNumber(DFP_Operand* op, const DFP_Format* source, int which);
void DFP_ImSetSpecificNumber(DFP_Intermediate* im, const DFP_Format* source, int which);

int DFP_OpIsNAN(const DFP_Operand* op);
int DFP_OpIsQNAN(const DFP_Operand* op);
int DFP_OpIsSNAN(const DFP_Operand* op);
int DFP_OpIsInfinity(const DFP_Operand* op);
// DFP_Type has no code for zero or subnormal, so the type alone can't tell these from other finite
// values; the coefficient and exponent decide.
int DFP_OpIsZero(const DFP_Operand* op);
// Leading digits count, not just the exponent. In decimal64, 1 x 10^-398 is subnormal, but 10^15 x
// 10^-398 is 10^-383, the smallest normal value.
int DFP_OpIsSubnormal(const DFP_Operand* op);
int DFP_OpIsNormal(const DFP_Operand* op);
int DFP_OpIsExtremeExponent(const DFP_Operand* op);
int DFP_ImIsPositive(const DFP_Intermediate* im);

void DFP_Normalize(const DFP_Operand* op, DFP_Operand* out);
int DFP_CompareOperandsByAbsValue(const DFP_Operand* a, const DFP_Operand* b);
int DFP_CompareImByAbsValue(const DFP_Intermediate* a, const DFP_Intermediate* b);
int DFP_CompareOperands(const DFP_Operand* a, const DFP_Operand* b);
int DFP_CompareIm(const DFP_Intermediate* a, const DFP_Intermediate* b);
// Coefficients alone order two values only when the exponents match: 10 x 10^0 and 1 x 10^1 are
// equal, yet their coefficients differ.
int DFP_CompareCoefficients(const DFP_Operand* a, const DFP_Operand* b);

// An operand can't go to rounding as it stands, because rounding expects at least one digit more
// than the result has, and an exponent that refers to the result's last digit.
void DFP_OperandToIntermediate(const DFP_Operand* op, DFP_Intermediate* im);
void DFP_CreateIntermediateForRounding(const DFP_Operand* op, DFP_Intermediate* im, int32_t target);
void DFP_ConstructImFromPreRoundingOp(const DFP_Operand* pre, DFP_Intermediate* im);
// An exact product may have twice the digits of the result. Whatever falls below the digits kept
// in im has to show in sticky, or an inexact result would pass as exact.
void DFP_convertWideResultToIm(const BCDnumber* coefficient, DFP_Intermediate* im, int32_t d);

// The combination field holds the top two exponent bits and the leading digit. 01101 gives 01 and
// 5; a field that starts with 11 marks a digit of 8 or 9, so 11010 gives 01 and 8. 11110 is
// infinity and 11111 a NaN, where the first continuation bit separates signaling from quiet.
uint32_t UnpackCombo(uint32_t G, uint32_t firstContinuationBit, uint32_t* exponentHigh,
                     uint32_t* leadingDigit);
// For finite values exponentHigh must be 0..2, since the pattern 11 is taken by large digits and
// specials. 1 and digit 5 give 01101.
uint32_t PackCombo(uint32_t type, uint32_t exponentHigh, uint32_t leadingDigit);
// Ten bits have 1024 patterns for 1000 values, so several declets can decode to the same three
// digits.
uint32_t DPD2BCD(uint32_t declet);  // three 4-bit digits
// Each of the three digits must be 0..9. 0x123 becomes 0x0A3, as digits up to 7 keep their three
// low bits.
uint32_t BCD2DPD(uint32_t digits);  // three 4-bit digits -> declet

// The system is needed because it decides where the 32 bits sit in the 64-bit word; for system 1
// that is the low half.
uint32_t DFP_Unpack_Single(uint64_t value, uint32_t system, DFP_Operand* op);
uint32_t DFP_Unpack_Double(uint64_t value, DFP_Operand* op);
uint32_t DFP_Unpack_Quad(const uint64_t* words, DFP_Operand* op);
void DFP_Pack_Single(const DFP_Operand* op, uint32_t system, uint64_t* out);
void DFP_Pack_Double(const DFP_Operand* op, uint64_t* out);
void DFP_Pack_Quad(const DFP_Operand* op, uint64_t* out);

// ---------------------------------------------------------------------------
// Environment, status, per-system rules and coverage.
// ---------------------------------------------------------------------------
void Build_Environment(uint32_t operation, DFP_Context* context, DFP_Environment* environment);
// The input environment is const and the changed one goes to updated, so an instruction's own
// rounding mode doesn't leak into the environment it started from.
void DFP_UpdateEnvironmentFromInput(const DFP_Environment* environment, uint32_t R, uint32_t RMC,
                                    DFP_Environment* updated);
void DFP_CopyEnvironment(const DFP_Environment* from, DFP_Environment* to);
void DFP_InitRoundingCase(DFP_RoundingCase* rcase);
// Runs at the end of an operation, as it needs the finished status word; result is writable
// because the status may call for the default QNaN instead.
uint32_t DFP_UpdateSystemStatus(const DFP_Environment* environment, uint32_t status, uint32_t kind,
                                DFP_Operand* result, DFP_Context* context);

void Pontiv_BuildEnvironment(DFP_Context* context, DFP_Environment* environment);
void Pontiv_UpdateEnvironmentByRplusRMC(const DFP_Environment* environment, uint32_t R,
                                        uint32_t RMC, DFP_Environment* updated);
void Pontiv_UpdateEnvironmentByRMC(const DFP_Environment* environment, uint32_t RMC,
                                   DFP_Environment* updated);
void DFP_Status2Pontiv(const DFP_Environment* environment, uint32_t status, uint32_t kind,
                       DFP_Operand* result, DFP_Context* context);
void Wendal_BuildEnvironment(DFP_Context* context, DFP_Environment* environment);
// Takes the 32-bit FPC itself, which DFP_Context holds in the low half of fpscr.
uint32_t Wendal_GetRoundingMode(uint32_t fpc);
uint32_t Wendal_GetExceptionEnableBits(uint32_t fpc);
void Wendal_UpdateEnvironmentByM(const DFP_Environment* environment, uint32_t M,
                                 DFP_Environment* updated);
void DFP_Status2Wendal(const DFP_Environment* environment, uint32_t status, uint32_t kind,
                       DFP_Operand* result, DFP_Context* context);

void DFP_SetStatus(const DFP_Environment* environment, uint32_t setFRFI, const DFP_Operand* result,
                   uint32_t* status);
// An enabled overflow is delivered differently from a disabled one: the exponent is adjusted by
// the format's ExpAdjust instead of giving the default result.
void DFP_Overflow_exception(const DFP_Environment* environment, const DFP_Operand* result,
                            uint32_t* status);
void DFP_Underflow_exception(const DFP_Environment* environment, const DFP_Operand* result,
                             uint32_t* status);
void DFP_Inexact_exception(const DFP_Environment* environment, const DFP_Operand* result,
                           uint32_t* status);
void DFP_Zero_Divide_exception(const DFP_Environment* environment, const DFP_Operand* result,
                               uint32_t* status);
// Unlike the four exceptions above, this one can write the result, since a disabled invalid
// operation delivers a quiet NaN.
void DFP_invalid_operation_exceptions(const DFP_Environment* environment, uint32_t operation,
                                      uint32_t bits, uint32_t* status, DFP_Operand* result);
void DFP_set_post_operation_status(const DFP_Operand* result, uint32_t* status);
void DFP_SetInfiniteResult(uint32_t sign, DFP_Operand* result, uint32_t* status);
void DFP_CoerceInfiniteResult(const DFP_Operand* source, DFP_Operand* result, uint32_t* status);

void DFP_DataClassSetStatusFromSign(const DFP_Environment* environment, uint32_t sign,
                                    uint32_t mask, uint32_t classBits, uint32_t* status);
void Pontiv_DataClassSetStatusFromSign(uint32_t sign, uint32_t mask, uint32_t classBits,
                                       uint32_t* status);
void DFP_ConvertToFixedUpdateStatus(const DFP_Environment* environment, const DFP_Operand* b,
                                    uint32_t* status);
void DFP_InvalidEncodeUpdateStatus(const DFP_Environment* environment, DFP_Operand* result,
                                   uint32_t* status, DFP_Context* context);
void Pontiv_InvalidEncodeUpdateStatus(const DFP_Environment* environment, DFP_Operand* result,
                                      uint32_t* status);
void DFP_TestSignificanceUpdateStatus(uint32_t system, uint32_t n, uint32_t k, uint32_t* status);
void Pontiv_TestSignificanceUpdateStatus(uint32_t n, uint32_t k, uint32_t* status);

uint32_t GetDFP_DataType(const DFP_Operand* op);
void DFP_UpdateResultRange(const DFP_Intermediate* im, const DFP_Operand* final, uint32_t status,
                           DFP_Coverage* coverage);
// The signal byte has a single bit for invalid operation, while the status word spreads it over
// the eight bits of DFP_ST_ANY_VX.
uint8_t DFP_ExtractExceptionSignals(uint32_t status, uint8_t previous);
// Coverage is a record only; results and status must not come to depend on it.
void DFP_UpdateCoverageMetrics(uint32_t coverageOperation, const DFP_Environment* environment,
                               uint32_t status, const DFP_Operand* op1, const DFP_Operand* op2,
                               const DFP_Operand* result, const DFP_Intermediate* im,
                               DFP_Coverage* coverage);

// ---------------------------------------------------------------------------
// Rounding.
// ---------------------------------------------------------------------------
void DFP_Round(const DFP_Intermediate* im, const DFP_Environment* environment, DFP_Operand* result,
               uint32_t* status, DFP_RoundingCase* rcase, int32_t* adjustment);
// An exact result has many representations, and idealExponent picks among them: 1.20 + 1.30 is
// 2.50 with ideal exponent -2, not 2.5.
void DFP_RoundAndSetStatus(const DFP_Intermediate* im, int32_t idealExponent,
                           const DFP_Environment* environment, uint32_t setFRFI,
                           DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase);
// Truncation of a magnitude: returns the case 0..3 (exact, below half, half, above half).
uint32_t Truncate(const DFP_Intermediate* work, const DFP_Format* resultFormat, int adjusted,
                  DFP_Operand* kept);
// Whether a magnitude with truncation case `tcase` and last kept digit
// `lastDigit` is incremented in `mode` (a mode that works on magnitudes).
int DFP_RoundIncrements(uint32_t mode, uint32_t tcase, uint32_t lastDigit);
// Whether a nonzero value below half a unit of the last place rounds up to one
// unit in `mode` (`sign` 1 for a negative value); `caller` names the routine
// in the failure for an invalid mode.
bool DFP_TinyRoundsUp(uint32_t mode, uint32_t sign, const char* caller);
// The nearest modes disagree only in case 2, the exact half. There, nearest-even looks at
// lastDigit: 2.5 goes to 2 and 3.5 to 4.
uint32_t RoundToNearest_Direction(uint32_t mode, uint32_t tcase, uint32_t lastDigit);
// Once the sign is gone, the directed modes must be mirrored: -2.5 toward positive infinity is -2,
// which for the magnitude means rounding 2.5 toward negative infinity. Both arguments are
// writable, so pass copies if the originals are still needed.
int DFP2Positive(DFP_Intermediate* work, DFP_Environment* environment);

// ---------------------------------------------------------------------------
// Operations.
// ---------------------------------------------------------------------------
int DFP_HandleNANs(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                   DFP_Operand* result, uint32_t* status);
// The invalid case of addition is two infinities of opposite sign, DFP_ST_VXISI.
int DFP_AddSpecialNumbers(const DFP_Environment* environment, const DFP_Operand* a,
                          const DFP_Operand* b, DFP_Operand* result, uint32_t* status);
int DFP_MultiplySpecialNumbers(const DFP_Environment* environment, const DFP_Operand* a,
                               const DFP_Operand* b, DFP_Operand* result, uint32_t* status);
// Three cases raise exceptions here: infinity by infinity (VXIDI), zero by zero (VXZDZ), and a
// finite nonzero value by zero (ZX).
int DFP_DivideSpecialNumbers(const DFP_Environment* environment, const DFP_Operand* a,
                             const DFP_Operand* b, DFP_Operand* result, uint32_t* status,
                             DFP_RoundingCase* rcase);
void DFP_Add(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
             DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase, DFP_Intermediate* im);
// Exact alignment isn't always possible: decimal128 exponents can lie 12287 apart, while a digit
// number ends at 120 digits. What is left out must be reflected in sticky.
void DFP_AddFinite(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                   DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                   DFP_Intermediate* im);
void DFP_Multiply(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                  DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                  DFP_Intermediate* im);
void DFP_Divide(const DFP_Environment* environment, const DFP_Operand* a, const DFP_Operand* b,
                DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                DFP_Intermediate* im);
// There is no result operand; the outcome goes into the FPCC bits of status. The ordered form also
// treats a quiet NaN as an invalid operation.
void DFP_Compare(const DFP_Environment* environment, uint32_t ordered, const DFP_Operand* a,
                 const DFP_Operand* b, uint32_t* status, DFP_RoundingCase* rcase,
                 DFP_Intermediate* im);
void DFP_Status_Adjust_Compare(uint32_t* status);
void DFP_Load_And_Test(const DFP_Environment* environment, const DFP_Operand* op,
                       DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                       DFP_Intermediate* im);

// B supplies the value and A only the exponent: 1.2345 quantized to 0.01 is 1.23.
void DFP_Quantize(const DFP_Environment* environment, const DFP_Operand* A, const DFP_Operand* B,
                  uint32_t RMC, DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                  DFP_Intermediate* im);
// Here k counts the digits to keep, not decimal places: 12345 with k = 3 rounds to 123 x 10^2.
void DFP_Reround(const DFP_Environment* environment, uint32_t k, const DFP_Operand* B, uint32_t RMC,
                 DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                 DFP_Intermediate* im);
void DFP_RoundFPInteger(const DFP_Environment* environment, const DFP_Operand* B,
                        uint32_t withInexact, DFP_Operand* result, uint32_t* status,
                        DFP_RoundingCase* rcase, DFP_Intermediate* im);
void DFP_RoundTo(const DFP_Environment* environment, const DFP_Operand* B, uint32_t keepSNaN,
                 uint32_t exactInfinity, DFP_Operand* result, uint32_t* status,
                 DFP_RoundingCase* rcase, DFP_Intermediate* im);
void DFP_RoundTo_WithRM(const DFP_Environment* environment, const DFP_Operand* B, uint32_t useRMC,
                        uint32_t RMC, uint32_t keepSNaN, uint32_t exactInfinity,
                        DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                        DFP_Intermediate* im);
// Widening is exact, because 7 digits fit in 16 and 16 in 34; so no intermediate is handed back.
void DFP_ConvertTo(const DFP_Environment* environment, const DFP_Operand* B, uint32_t keepSNaN,
                   uint32_t exactInfinity, DFP_Operand* result, uint32_t* status,
                   DFP_RoundingCase* rcase);

// The 64 bits are a signed integer. It can have 19 digits, more than the 16 of decimal64, so that
// target may round, while decimal128 holds every value exactly.
void DFP_ConvertFromFixed(const DFP_Environment* environment, uint64_t value, uint32_t setFRFI,
                          DFP_Operand* result, uint32_t* status, DFP_RoundingCase* rcase,
                          DFP_Intermediate* im);
void DFP_ConvertToFixed(const DFP_Environment* environment, const DFP_Operand* B, uint64_t* value,
                        uint32_t* status, DFP_RoundingCase* rcase);
// A four-bit digit can hold 10..15, which is no decimal digit, so input may be invalid and the
// returned int must be checked.
int DFP_PackedBCDToOperand(int32_t signCode, uint32_t digits, const uint64_t* words,
                           DFP_Operand* op);
// The value is signed because specials have negative codes: -1 for infinity, -2 for a quiet and -3
// for a signaling NaN. The decimal64 value 1 gives 398.
void DFP_Extract_Biased_Exponent(const DFP_Environment* environment, const DFP_Operand* B,
                                 int64_t* value, uint32_t* status, DFP_RoundingCase* rcase);
// The exponent is replaced, not added to: 397 with a decimal64 coefficient of 5 gives 0.5.
void DFP_Insert_Biased_Exponent(const DFP_Environment* environment, const int64_t* E,
                                const DFP_Operand* B, DFP_Operand* result, uint32_t* status,
                                DFP_RoundingCase* rcase);
// Digits pushed past the precision are lost without an exception: in decimal64, 1234567890123456
// shifted by 1 becomes 2345678901234560.
void DFP_Shift_Coefficient_Left(const DFP_Environment* environment, uint32_t n,
                                const DFP_Operand* B, DFP_Operand* result, uint32_t* status,
                                DFP_RoundingCase* rcase);
// Digits shifted out are cut off, not rounded, and the exponent stays: 12399 shifted by 2 becomes
// 123.
void DFP_Shift_Coefficient_Right(const DFP_Environment* environment, uint32_t n,
                                 const DFP_Operand* B, DFP_Operand* result, uint32_t* status,
                                 DFP_RoundingCase* rcase);
void DFP_Test_Data_Class(const DFP_Environment* environment, uint32_t DCM, const DFP_Operand* B,
                         uint32_t* status, DFP_RoundingCase* rcase);
void DFP_Test_Data_Group(const DFP_Environment* environment, uint32_t DGM, const DFP_Operand* B,
                         uint32_t* status, uint32_t* groupBits, DFP_RoundingCase* rcase);
// Only the exponents are compared, so 5 and 7 match while 5 and 5.0 don't.
void DFP_Test_Exponent(const DFP_Environment* environment, const DFP_Operand* A,
                       const DFP_Operand* B, uint32_t* status, DFP_RoundingCase* rcase);
void DFP_Test_Significance(const DFP_Environment* environment, const uint64_t* reference,
                           const DFP_Operand* B, uint32_t* status, DFP_RoundingCase* rcase);
void DFP_Extract_Significance(const DFP_Environment* environment, const DFP_Operand* B,
                              int64_t* value, uint32_t* status, DFP_RoundingCase* rcase);

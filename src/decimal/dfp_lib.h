// Decimal floating-point arithmetic library: the public records and the
// per-instruction entry points.
//
// The library computes IEEE 754-2008 decimal32/decimal64/decimal128 values in
// densely packed decimal with the rounding, exceptions and status of the
// Power ISA. It is pure and reentrant: it never touches simulator state. The
// instruction layer fills a zeroed DFP_Context, calls one entry point named
// after the mnemonic, and reads back `fpscr`, `changedBits` and `resultKind`.
//
// Register conventions of the entry points:
//   - a decimal64 operand is passed by value as its 64-bit encoding;
//   - a decimal128 operand is a pointer to two words, word 0 the high-order
//     doubleword (bits 127..64), word 1 the low-order doubleword;
//   - a decimal32 operand or result travels in the low 32 bits of a 64-bit
//     word (system 1), the high half zero;
//   - results are written only through the result pointer (one word, or two
//     words for quad results, BCD quadwords and the decimal64 result of drdpq,
//     whose second word is zero).
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Digit numbers: unsigned decimal integers of up to 120 digits in base 10000.
// ---------------------------------------------------------------------------
enum { MAX_NUM_UNITS = 30, MAX_NUM_DIGITS = 4 * MAX_NUM_UNITS };

struct BCDnumber {
  uint32_t unit[MAX_NUM_UNITS];  // base-10000 digits, unit 0 least significant
  uint32_t count;                // units in use, 1..30; zero has count 1
};

// ---------------------------------------------------------------------------
// Formats and operands.
// ---------------------------------------------------------------------------
struct DFP_Format {
  int32_t precision;  // coefficient digits p
  int32_t UxMax;      // largest exponent of an integer coefficient (emax - p + 1)
  int32_t Emin;       // exponent of the smallest normal 1 x 10^Emin
  int32_t UxMin;      // exponent of the smallest subnormal 1 x 10^UxMin
  int32_t ExpAdjust;  // exponent adjustment of enabled overflow/underflow
};

// Operand types.
enum DFP_Type : uint32_t { Undefined = 0, Normal = 1, QNaN = 2, SNaN = 3, Infinity = 4 };

struct DFP_Coefficient {
  BCDnumber bcdnumber;
};

struct DFP_Operand {
  DFP_Format format;
  uint32_t type;                // DFP_Type
  uint32_t sign;                // 0 positive, 1 negative
  int32_t exponent;             // unbiased: a finite value is coefficient x 10^exponent
  DFP_Coefficient coefficient;  // NaN/infinity: the payload digits
};

// Input of rounding: a value with at least one digit more than the result.
// `exponent` is that of the result digit where the result's last digit will
// stand (see the library's rounding).
struct DFP_Intermediate {
  DFP_Operand decimalNumber;
  uint32_t sticky;  // 1 when nonzero digits lie below the last coefficient digit
};

// ---------------------------------------------------------------------------
// Environment, status and context.
// ---------------------------------------------------------------------------
enum DFP_System : uint32_t { DFP_SYSTEM_PONTIV = 1, DFP_SYSTEM_WENDAL = 2 };

// Rounding modes (the encoding of the Pontiv DRN field; not the binary codes).
enum DFP_RoundingMode : uint32_t {
  DFP_RM_NEAREST_EVEN = 0,
  DFP_RM_TOWARD_ZERO = 1,
  DFP_RM_TOWARD_POS_INF = 2,
  DFP_RM_TOWARD_NEG_INF = 3,
  DFP_RM_NEAREST_AWAY = 4,
  DFP_RM_NEAREST_TOWARD_ZERO = 5,
  DFP_RM_AWAY_FROM_ZERO = 6,
  DFP_RM_PREPARE_SHORTER = 7,
};

// Exception enables of an environment.
enum : uint32_t {
  DFP_ENABLE_VE = 0x01,
  DFP_ENABLE_OE = 0x02,
  DFP_ENABLE_UE = 0x04,
  DFP_ENABLE_ZE = 0x08,
  DFP_ENABLE_XE = 0x10,
};

// Operation codes of an environment.
enum DFP_OperationCode : uint32_t {
  DFP_OP_ARITHMETIC = 1,
  DFP_OP_COMPARE = 2,
  DFP_OP_CONVERSION = 3,
  DFP_OP_DECODE_DPD = 5,
  DFP_OP_ENCODE_BCD = 6,
  DFP_OP_EXTRACT_EXPONENT = 7,
  DFP_OP_INSERT_EXPONENT = 8,
  DFP_OP_REROUND = 9,
  DFP_OP_ROUND_SHORTER = 10,
  DFP_OP_ROUND_FP_INTEGER = 11,
  DFP_OP_SHIFT_COEFFICIENT = 12,
  DFP_OP_TEST_EXPONENT_CLASS = 13,
  DFP_OP_TEST_DATA_GROUP = 14,
  DFP_OP_TEST_SIGNIFICANCE = 16,
  DFP_OP_EXTRACT_SIGNIFICANCE = 17,
  DFP_OP_QUANTIZE = 18,
};

struct DFP_Environment {
  uint32_t roundingMode;  // DFP_RoundingMode
  uint32_t enables;       // DFP_ENABLE_* bits
  uint32_t system;        // DFP_System
  uint32_t operation;     // DFP_OperationCode
};

// Status word built by every operation and converted by the system adaptor.
enum : uint32_t {
  DFP_ST_WRITE = 0x80000000u,         // a result is to be written
  DFP_ST_DEFAULT_QNAN = 0x00800000u,  // replace the result by the default QNaN
  DFP_ST_SET_FRFI = 0x00400000u,      // FR and FI are set from FR/FI below
  DFP_ST_SET_CLASS = 0x00200000u,     // C is set from DFP_ST_C
  DFP_ST_FPCC_WRITTEN = 0x00100000u,  // FPCC is written although it is 0000
  DFP_ST_FR = 0x00040000u,
  DFP_ST_FI = 0x00020000u,
  DFP_ST_C = 0x00010000u,
  DFP_ST_FL = 0x00008000u,
  DFP_ST_FG = 0x00004000u,
  DFP_ST_FE = 0x00002000u,
  DFP_ST_FU = 0x00001000u,
  DFP_ST_FPCC = 0x0000F000u,
  DFP_ST_OX = 0x00000800u,
  DFP_ST_UX = 0x00000400u,
  DFP_ST_XX = 0x00000200u,
  DFP_ST_ZX = 0x00000100u,
  DFP_ST_VXSNAN = 0x00000080u,
  DFP_ST_VXISI = 0x00000040u,
  DFP_ST_VXIDI = 0x00000020u,
  DFP_ST_VXZDZ = 0x00000010u,
  DFP_ST_VXIMZ = 0x00000008u,
  DFP_ST_VXVC = 0x00000004u,
  DFP_ST_VXSQRT = 0x00000002u,
  DFP_ST_VXCVI = 0x00000001u,
  DFP_ST_ANY_VX = 0x000000FFu,
};

// Result kinds reported in DFP_Context::resultKind.
enum DFP_ResultKind : uint32_t {
  DFP_RESULT_NONE = 0,
  DFP_RESULT_SINGLE = 1,
  DFP_RESULT_DOUBLE = 2,
  DFP_RESULT_QUAD = 3,
  DFP_RESULT_INT64 = 4,
  DFP_RESULT_BCD_DOUBLEWORD = 5,
  DFP_RESULT_BCD_QUADWORD = 6,
};

// What rounding did (flags are 0 or 1).
struct DFP_RoundingCase {
  uint32_t inexact;             // the result is inexact
  uint32_t magnitudeIncreased;  // magnitude increased, overflow to infinity included
  uint32_t digitsDropped;       // nonzero digits dropped within the extra digits, or sticky
  uint32_t incremented;         // magnitude increased by the rounding increment
};

// Exception signals of the coverage block.
enum : uint8_t {
  DFP_SIGNAL_INVALID = 0x01,
  DFP_SIGNAL_OVERFLOW = 0x02,
  DFP_SIGNAL_UNDERFLOW = 0x04,
  DFP_SIGNAL_ZERO_DIVIDE = 0x08,
  DFP_SIGNAL_INEXACT = 0x10,
};

// Record of what an operation met; filled by every entry point, read by no one
// in this system.
struct DFP_Coverage {
  uint32_t operand1Class;  // 0 undefined, 1 +0, 2 -0, 3/4 +/- subnormal, 5/6 +/- normal,
  uint32_t operand2Class;  // 7/8 +/- infinity, 9/10 +/- QNaN, 11/12 +/- SNaN
  uint32_t resultClass;    // 0 when nothing is written
  uint32_t resultRange;    // 0..8, 9 when no intermediate
  uint32_t resultSign;
  DFP_RoundingCase roundingCase;
  DFP_Environment environment;
  uint8_t exceptionSignals;  // DFP_SIGNAL_* bits
  uint32_t status;
  uint32_t operation;   // coverage operation number
  uint64_t specific64;  // operation-specific
  uint32_t specific32;  // operation-specific
};

// One per executed instruction: zeroed and filled by the instruction layer.
struct DFP_Context {
  uint64_t fpscr;           // in/out: system 1 the FPSCR image; system 2 the FPC (low half)
  uint64_t changedBits;     // out: the bits the instruction defines (system 1) / changed (2)
  uint8_t crField;          // out: CR field value
  uint8_t crMask;           // out: valid bits of crField, 0 when no CR update
  uint8_t trapCode;         // out, system 2: 7 when a data-exception trap is due
  uint32_t system;          // in: DFP_System
  uint32_t recordForm;      // in: 1 for dadd., dsub., dmul., ddiv.
  uint32_t resultKind;      // in: nonzero; out: DFP_ResultKind
  uint32_t undefinedFRFI;   // in, system 1: nonzero leaves FR and FI cleared
  uint32_t userDirectives;  // in, system 1: nonzero rounds by FPSCR[DRN]
  DFP_Coverage coverage;    // out
};

// Stores 1: round by FPSCR[DRN].
void DFP_UserDirectivesInit(uint32_t* userDirectives);

// The library's version string, "2.4.23".
const char* DFP_Version();

// Reports a broken internal consistency check and ends the program.
[[noreturn]] void DFP_Assert(const char* condition, const char* file, int line);

// ---------------------------------------------------------------------------
// Entry points, one per instruction, named after the mnemonic.
// Quad operands/results are `uint64_t[2]`, word 0 the high-order doubleword.
// ---------------------------------------------------------------------------

// Arithmetic.
void dadd(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void daddq(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context);
void dsub(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void dsubq(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context);
void dmul(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void dmulq(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context);
void ddiv(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void ddivq(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context);

// Compares (no result; the condition code goes to FPCC).
void dcmpu(uint64_t a, uint64_t b, DFP_Context* context);
void dcmpuq(const uint64_t* a, const uint64_t* b, DFP_Context* context);
void dcmpo(uint64_t a, uint64_t b, DFP_Context* context);
void dcmpoq(const uint64_t* a, const uint64_t* b, DFP_Context* context);

// Tests (no result; the condition code goes to FPCC).
void dtstdc(uint64_t a, uint32_t dcm, DFP_Context* context);
void dtstdcq(const uint64_t* a, uint32_t dcm, DFP_Context* context);
void dtstdg(uint64_t a, uint32_t dgm, DFP_Context* context);
void dtstdgq(const uint64_t* a, uint32_t dgm, DFP_Context* context);
void dtstex(uint64_t a, uint64_t b, DFP_Context* context);
void dtstexq(const uint64_t* a, const uint64_t* b, DFP_Context* context);
// `reference`: FRA's 64 bits or the UIM field; only its low six bits count.
void dtstsf(uint64_t reference, uint64_t b, DFP_Context* context);
void dtstsfq(uint64_t reference, const uint64_t* b, DFP_Context* context);

// Quantize and reround. RMC 0..3; te is the unsigned 5-bit TE field (read as
// -16..15); k is the reference significance (its low six bits count).
void dqua(uint64_t a, uint64_t b, uint32_t rmc, uint64_t* result, DFP_Context* context);
void dquaq(const uint64_t* a, const uint64_t* b, uint32_t rmc, uint64_t* result,
           DFP_Context* context);
void dquai(uint32_t te, uint64_t b, uint32_t rmc, uint64_t* result, DFP_Context* context);
void dquaiq(uint32_t te, const uint64_t* b, uint32_t rmc, uint64_t* result, DFP_Context* context);
void drrnd(uint64_t k, uint64_t b, uint32_t rmc, uint64_t* result, DFP_Context* context);
void drrndq(uint64_t k, const uint64_t* b, uint32_t rmc, uint64_t* result, DFP_Context* context);

// Round to floating-point integer (R 0 or 1, RMC 0..3).
void drintx(uint64_t b, uint32_t r, uint32_t rmc, uint64_t* result, DFP_Context* context);
void drintxq(const uint64_t* b, uint32_t r, uint32_t rmc, uint64_t* result, DFP_Context* context);
void drintn(uint64_t b, uint32_t r, uint32_t rmc, uint64_t* result, DFP_Context* context);
void drintnq(const uint64_t* b, uint32_t r, uint32_t rmc, uint64_t* result, DFP_Context* context);

// Format conversions. dctdp takes a decimal32 in the low half of b; drsp
// writes one (or a decimal64 when an enabled overflow/underflow adjusted
// it); drdpq writes a decimal64 to result[0] and zero to result[1] (or a
// decimal128 to both when adjusted).
void dctdp(uint64_t b, uint64_t* result, DFP_Context* context);
void dctqpq(uint64_t b, uint64_t* result, DFP_Context* context);
void drsp(uint64_t b, uint64_t* result, DFP_Context* context);
void drdpq(const uint64_t* b, uint64_t* result, DFP_Context* context);

// Fixed-point conversions (signed 64-bit integers in a 64-bit word).
void dcffix(uint64_t b, uint64_t* result, DFP_Context* context);
void dcffixq(uint64_t b, uint64_t* result, DFP_Context* context);
void dctfix(uint64_t b, uint64_t* result, DFP_Context* context);
void dctfixq(const uint64_t* b, uint64_t* result, DFP_Context* context);

// BCD conversions: sp 0..3, s 0 or 1.
void ddedpd(uint32_t sp, uint64_t b, uint64_t* result, DFP_Context* context);
void ddedpdq(uint32_t sp, const uint64_t* b, uint64_t* result, DFP_Context* context);
void denbcd(uint32_t s, uint64_t b, uint64_t* result, DFP_Context* context);
void denbcdq(uint32_t s, const uint64_t* b, uint64_t* result, DFP_Context* context);

// Biased exponent extraction and insertion (e: FRA's signed 64-bit value).
void dxex(uint64_t b, uint64_t* result, DFP_Context* context);
void dxexq(const uint64_t* b, uint64_t* result, DFP_Context* context);
void diex(uint64_t e, uint64_t b, uint64_t* result, DFP_Context* context);
void diexq(uint64_t e, const uint64_t* b, uint64_t* result, DFP_Context* context);

// Coefficient shifts by sh digits (0..63).
void dscli(uint32_t sh, uint64_t b, uint64_t* result, DFP_Context* context);
void dscliq(uint32_t sh, const uint64_t* b, uint64_t* result, DFP_Context* context);
void dscri(uint32_t sh, uint64_t b, uint64_t* result, DFP_Context* context);
void dscriq(uint32_t sh, const uint64_t* b, uint64_t* result, DFP_Context* context);

// ---------------------------------------------------------------------------
// The named routines behind the entry points (same arguments), and the
// routines that no instruction of this processor binds.
// ---------------------------------------------------------------------------
void DFP_Add_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Add_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context);
void DFP_Subtract_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Subtract_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result,
                       DFP_Context* context);
void DFP_Multiply_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Multiply_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result,
                       DFP_Context* context);
void DFP_Divide_Double(uint64_t a, uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Divide_Quad(const uint64_t* a, const uint64_t* b, uint64_t* result, DFP_Context* context);
// operation: 1 add, 2 multiply, 3 divide.
void DFP_Operation_Double(uint32_t operation, uint64_t a, uint64_t b, uint64_t* result,
                          DFP_Context* context);
void DFP_Operation_Quad(uint32_t operation, const uint64_t* a, const uint64_t* b, uint64_t* result,
                        DFP_Context* context);
void DFP_Compare_Double(uint32_t ordered, uint64_t a, uint64_t b, DFP_Context* context);
void DFP_Compare_Quad(uint32_t ordered, const uint64_t* a, const uint64_t* b, DFP_Context* context);
void DFP_Convert_From_Fixed_Double(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Convert_From_Fixed_Quad(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Convert_To_Fixed_Double(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Convert_To_Fixed_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context);
void DFP_Encode_BCD_To_DPD_Double(uint32_t s, uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Encode_BCD_To_DPD_Quad(uint32_t s, const uint64_t* b, uint64_t* result,
                                DFP_Context* context);
void DFP_Decode_DPD_To_BCD_Double(uint32_t sp, uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Decode_DPD_To_BCD_Quad(uint32_t sp, const uint64_t* b, uint64_t* result,
                                DFP_Context* context);
void DFP_Extract_Biased_Exponent_Double(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Extract_Biased_Exponent_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context);
void DFP_Insert_Biased_Exponent_Double(uint64_t e, uint64_t b, uint64_t* result,
                                       DFP_Context* context);
void DFP_Insert_Biased_Exponent_Quad(uint64_t e, const uint64_t* b, uint64_t* result,
                                     DFP_Context* context);
void DFP_RoundFPInteger_With_Inexact_Double(uint64_t b, uint32_t r, uint32_t rmc, uint64_t* result,
                                            DFP_Context* context);
void DFP_RoundFPInteger_With_Inexact_Quad(const uint64_t* b, uint32_t r, uint32_t rmc,
                                          uint64_t* result, DFP_Context* context);
void DFP_RoundFPInteger_Without_Inexact_Double(uint64_t b, uint32_t r, uint32_t rmc,
                                               uint64_t* result, DFP_Context* context);
void DFP_RoundFPInteger_Without_Inexact_Quad(const uint64_t* b, uint32_t r, uint32_t rmc,
                                             uint64_t* result, DFP_Context* context);
void DFP_RoundFPIntegerDouble(uint64_t b, uint32_t r, uint32_t rmc, uint32_t withInexact,
                              uint64_t* result, DFP_Context* context);
void DFP_RoundFPIntegerQuad(const uint64_t* b, uint32_t r, uint32_t rmc, uint32_t withInexact,
                            uint64_t* result, DFP_Context* context);
void DFP_Convert_No_M_Single_To_Double(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Convert_No_M_Double_To_Quad(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Convert_Single_To_Double(uint64_t b, uint32_t m, uint64_t* result, DFP_Context* context);
void DFP_Convert_Double_To_Quad(uint64_t b, uint32_t m, uint64_t* result, DFP_Context* context);
void DFP_Round_No_M_Quad_To_Double(const uint64_t* b, uint64_t* result, DFP_Context* context);
void DFP_Round_No_M_Double_To_Single(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Round_Double_To_Single(uint64_t b, uint32_t useRMC, uint32_t rmc, uint32_t m,
                                uint64_t* result, DFP_Context* context);
void DFP_Round_Quad_To_Double(const uint64_t* b, uint32_t useRMC, uint32_t rmc, uint32_t m,
                              uint64_t* result, DFP_Context* context);
void DFP_Round_With_M_With_RM_Double_To_Single(uint64_t b, uint32_t rmc, uint32_t m,
                                               uint64_t* result, DFP_Context* context);
void DFP_Round_With_M_With_RM_Quad_To_Double(const uint64_t* b, uint32_t rmc, uint32_t m,
                                             uint64_t* result, DFP_Context* context);
void DFP_Quantize_Double(uint64_t a, uint64_t b, uint32_t rmc, uint64_t* result,
                         DFP_Context* context);
void DFP_Quantize_Quad(const uint64_t* a, const uint64_t* b, uint32_t rmc, uint64_t* result,
                       DFP_Context* context);
void DFP_Quantize_Immediate_Double(uint32_t te, uint64_t b, uint32_t rmc, uint64_t* result,
                                   DFP_Context* context);
void DFP_Quantize_Immediate_Quad(uint32_t te, const uint64_t* b, uint32_t rmc, uint64_t* result,
                                 DFP_Context* context);
// te: -1 selects quantize to a's exponent, otherwise a zero with exponent te.
void DFP_QuantizeDouble(int32_t te, uint64_t a, uint64_t b, uint32_t rmc, uint64_t* result,
                        DFP_Context* context);
void DFP_QuantizeQuad(int32_t te, const uint64_t* a, const uint64_t* b, uint32_t rmc,
                      uint64_t* result, DFP_Context* context);
void DFP_Reround_Double(uint64_t k, uint64_t b, uint32_t rmc, uint64_t* result,
                        DFP_Context* context);
void DFP_Reround_Quad(uint64_t k, const uint64_t* b, uint32_t rmc, uint64_t* result,
                      DFP_Context* context);
void DFP_Shift_Coefficient_Left_Double(uint32_t sh, uint64_t b, uint64_t* result,
                                       DFP_Context* context);
void DFP_Shift_Coefficient_Left_Quad(uint32_t sh, const uint64_t* b, uint64_t* result,
                                     DFP_Context* context);
void DFP_Shift_Coefficient_Right_Double(uint32_t sh, uint64_t b, uint64_t* result,
                                        DFP_Context* context);
void DFP_Shift_Coefficient_Right_Quad(uint32_t sh, const uint64_t* b, uint64_t* result,
                                      DFP_Context* context);
void DFP_Test_Data_Class_Single(uint64_t a, uint32_t dcm, DFP_Context* context);
void DFP_Test_Data_Class_Double(uint64_t a, uint32_t dcm, DFP_Context* context);
void DFP_Test_Data_Class_Quad(const uint64_t* a, uint32_t dcm, DFP_Context* context);
void DFP_Test_Data_Group_Single(uint64_t a, uint32_t dgm, DFP_Context* context);
void DFP_Test_Data_Group_Double(uint64_t a, uint32_t dgm, DFP_Context* context);
void DFP_Test_Data_Group_Quad(const uint64_t* a, uint32_t dgm, DFP_Context* context);
void DFP_Test_Exponent_Double(uint64_t a, uint64_t b, DFP_Context* context);
void DFP_Test_Exponent_Quad(const uint64_t* a, const uint64_t* b, DFP_Context* context);
void DFP_Test_Significance_Double(uint64_t reference, uint64_t b, DFP_Context* context);
void DFP_Test_Significance_Quad(uint64_t reference, const uint64_t* b, DFP_Context* context);
void DFP_Load_And_Test_Double(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Load_And_Test_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context);
void DFP_Extract_Significance_Double(uint64_t b, uint64_t* result, DFP_Context* context);
void DFP_Extract_Significance_Quad(const uint64_t* b, uint64_t* result, DFP_Context* context);

// The binary floating-point library: the exact software value FP160, rounding,
// exact arithmetic, conversions in and out, result classes, integer results and
// value formatters.
//
// Every operation works in place on caller-owned values: an operation takes
// pointers and leaves its result in the first. Exceptional conditions travel as
// flags in the value and reach the FPSCR in the final step of an instruction
// (FP_Convert_ExceptionHandler64 and its relatives), which answers 1 when the
// target register may be written and 0 when an enabled exception forbids it.
// No host floating-point arithmetic is used; tininess is detected before rounding.
#pragma once

#include <cstddef>
#include <cstdint>

struct IOPDesc;
struct ThreadState;

// ---------------------------------------------------------------------------
// The value.

struct FP160 {
  uint32_t sign;            // 0 positive, 1 negative
  uint32_t exponent;        // biased by 0x7FFFFFFF; 0 zero; 0xFFFFFFFF infinity or NaN
  uint64_t significand_lo;  // low 64 bits of the 128-bit significand
  uint64_t significand_hi;  // bit 63 carry, bit 62 integer bit, bit 61 first fraction bit
  uint64_t extension_lo;    // 128 further significand bits below significand_lo
  uint64_t extension_hi;
  uint32_t flags;           // FP160_* exception flags
  uint32_t invalid_causes;  // FP160_CAUSE_* of an Invalid flag
  uint32_t operation;       // 0 none, 1 addition, 2 multiplication, 4 division
  uint32_t denorm_lost_bits;
  uint32_t effective_subtract;
  uint32_t format;            // 0 none, 1 single, 3 double, 4 half, 5 quad
  uint32_t extended_product;  // either word nonzero: the extension words belong to the value
  uint32_t extended_quotient;
  uint32_t keep_exponent;  // unbounded-exponent request (never set by the system)
  uint32_t exponent_kept;
  uint32_t unnormalized_input;
  uint32_t denormal_result;
  uint32_t overflow_enabled;
  uint32_t underflow_enabled;
  uint32_t rounding_carry;
  const char* name;
};

constexpr uint32_t FP160_BIAS = 0x7FFFFFFF;
constexpr uint32_t FP160_EXP_SPECIAL = 0xFFFFFFFF;
constexpr uint64_t FP160_CARRY_BIT = 0x8000000000000000ull;
constexpr uint64_t FP160_INTEGER_BIT = 0x4000000000000000ull;
constexpr uint64_t FP160_QUIET_BIT = 0x2000000000000000ull;

// Rebiasing offsets of the formats.
constexpr uint32_t FP160_DP_OFFSET = 0x7FFFFC00;
constexpr uint32_t FP160_SP_OFFSET = 0x7FFFFF80;
constexpr uint32_t FP160_HP_OFFSET = 0x7FFFFFF0;
constexpr uint32_t FP160_QP_OFFSET = 0x7FFFC000;

// Exception flags.
constexpr uint32_t FP160_OVERFLOW = 0x1, FP160_UNDERFLOW = 0x2, FP160_INEXACT = 0x4,
                   FP160_ROUND_UP = 0x8, FP160_INVALID = 0x10, FP160_ZERO_DIVIDE = 0x20,
                   FP160_QNAN = 0x40, FP160_SNAN = 0x80, FP160_INEXACT_RE = 0x100,
                   FP160_EXP_ADJUSTED = 0x200;
// Causes of an Invalid flag.
constexpr uint32_t FP160_CAUSE_INF_MINUS_INF = 0x2, FP160_CAUSE_INF_DIV_INF = 0x4,
                   FP160_CAUSE_ZERO_DIV_ZERO = 0x8, FP160_CAUSE_ZERO_MUL_INF = 0x10,
                   FP160_CAUSE_SQRT_NEG = 0x20, FP160_CAUSE_SQRT_NEG_INF = 0x40,
                   FP160_CAUSE_COMPARE = 0x80, FP160_CAUSE_CONVERT = 0x100,
                   FP160_CAUSE_SOFTWARE = 0x200;

// Format tags and format codes of the rounders.
constexpr uint32_t FP160_FMT_SINGLE = 1, FP160_FMT_DOUBLE = 3, FP160_FMT_HALF = 4,
                   FP160_FMT_QUAD = 5, FP160_FMT_X80 = 6;

// Rounding-mode codes: 0-3 are FPSCR[RN].
constexpr uint32_t FP_RND_NEAREST = 0, FP_RND_ZERO = 1, FP_RND_PINF = 2, FP_RND_NINF = 3,
                   FP_RND_ODD = 4, FP_RND_NEAR_AWAY = 5, FP_RND_GUARD = 6, FP_RND_AWAY = 7,
                   FP_RND_ODD_NEG_ZERO = 8;

void FP160_Init(FP160* fp, const char* name);
void FP160_Mark_Exception(FP160* fp, uint32_t raised, uint32_t causes, const char* function,
                          const char* format, ...) __attribute__((format(printf, 5, 6)));
void FP160_UnMark_Exception(FP160* fp, uint32_t cleared, const char* function, const char* format,
                            ...) __attribute__((format(printf, 4, 5)));
void FP160_Normalize(FP160* fp);
void FP160_Denormalize(FP160* fp, int32_t n);
void FP160_SetSignificand(FP160* fp, uint32_t format, uint64_t fraction);
int FP160_IsZero(const FP160* fp);
int FP160_IsFractionZero(const FP160* fp);
int FP160_CheckNaN_Operand(FP160* result, const FP160* operand);
int FP160_CheckSNaN_Operand(FP160* result, const FP160* operand);
void FP_Store(FP160* fp, int add, int subtract);
void Exceptions_To_String(char* buffer, size_t size, uint32_t flags, uint32_t causes);
uint32_t FP160_ToString(char* buffer, uint32_t size, const char* label, const FP160* fp);
// Level 0 prints "FATAL ERROR : ..." and ends the program; level 1 prints a warning.
void Error(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Rounding.

uint64_t FP_Round_Incr_Fract(uint32_t mode, uint32_t sign, uint32_t lsb, uint64_t grx);
uint64_t FP160_RoundSignificand(FP160* fp, uint32_t mode, uint32_t format, uint32_t* exponent_out,
                                uint64_t* fraction_out, int32_t no_denormal_shift);
uint64_t FP160_RoundSignificand_QP(FP160* fp, uint32_t mode, uint32_t format,
                                   uint32_t* exponent_out, uint64_t fraction_out[2],
                                   int32_t no_denormal_shift);
void FP160_MakeIntegral(FP160* fp, uint32_t mode, uint32_t keep_nan);
void Round_DP_Significand(const uint32_t* sign, int32_t* exponent, uint64_t* significand,
                          int32_t kept_fraction_bits, uint32_t mode, uint32_t* inexact);

// ---------------------------------------------------------------------------
// Exact arithmetic.

void FP160_Add_GMode(FP160* a, const FP160* b, int64_t mode, uint32_t graphics);
void FP160_Add(FP160* a, const FP160* b, int64_t mode);
void FP160_Multiply_GMode(FP160* a, const FP160* b, uint32_t graphics);
void FP160_Multiply(FP160* a, const FP160* b);
void FP160_Divide_GMode(FP160* a, const FP160* b, uint32_t graphics);
void FP160_Divide(FP160* a, const FP160* b);
void FP160_Sqrt(FP160* a);
void FP160_Q_Sqrt(FP160* a);

// ---------------------------------------------------------------------------
// Conversions into FP160 (exact; qp[1] is the high doubleword).

void FP160_ConvertFromDP(FP160* fp, const uint64_t* dp, const char* name);
void FP160_ConvertFromQP(FP160* fp, const uint64_t qp[2], const char* name);
void FP160_ConvertFromQP_WO_NORM(FP160* fp, const uint64_t qp[2], const char* name);
void FP160_ConvertFromHP(FP160* fp, uint32_t hp, const char* name);
void FP160_VX_ConvertFromSP_Source(FP160* fp, uint32_t sp, uint32_t flush_denormal,
                                   uint32_t graphics, const char* name);
void FP160_ConvertFromUI32(FP160* fp, uint32_t value, const char* name);
void FP160_ConvertFromSI32(FP160* fp, uint32_t value, const char* name);
void FP160_ConvertFromUI64(FP160* fp, uint64_t value, const char* name);
void FP160_ConvertFromSI64(FP160* fp, int64_t value, const char* name);
double FPR_ConvertFloat(uint64_t fpr);

// ---------------------------------------------------------------------------
// Conversions out of FP160 and the final steps of an instruction.

uint64_t FP160_Convert64(FP160* fp, uint64_t mode, uint64_t* result, uint32_t wrap);
uint32_t FP160_Convert32(FP160* fp, uint64_t mode, uint32_t flush_denormal, uint32_t graphics,
                         int32_t raw);
uint32_t FP160_Convert32_rnd_mode(FP160* fp, uint64_t mode, uint32_t* result, int32_t graphics);
uint64_t FP160_Convert16(IOPDesc* iop, FP160* fp, uint64_t mode, uint16_t* result, uint32_t wrap);
uint32_t FP160_Convert16H(FP160* fp, uint64_t mode, uint32_t flush_denormal, uint32_t graphics,
                          int32_t raw);
uint32_t FP160_Convert16_rnd_mode(FP160* fp, uint64_t mode, uint16_t* result, int32_t graphics);
uint64_t FP160_Convert128(FP160* fp, uint64_t mode, uint64_t result[2], int32_t wrap);
uint64_t FP160_Convert80(FP160* fp, uint64_t mode, uint64_t result[2], int32_t wrap);

uint32_t FP_Convert_ExceptionHandler64(IOPDesc* iop, FP160* fp, uint64_t* result, uint32_t negate,
                                       uint32_t mode);
uint32_t FP160_Convert_to_32_as_DW(IOPDesc* iop, FP160* fp, uint64_t* result, uint32_t negate,
                                   uint32_t mode);
uint32_t FP_Convert_ExceptionHandler16(IOPDesc* iop, FP160* fp, uint16_t* result, uint32_t negate,
                                       uint32_t mode);
uint32_t FP_Convert_ExceptionHandler128(IOPDesc* iop, FP160* fp, uint64_t result[2],
                                        uint32_t negate, uint32_t mode);
uint32_t FP_Convert_ExceptionHandler80(IOPDesc* iop, FP160* fp, uint64_t result[2], uint32_t negate,
                                       uint32_t mode);

// ---------------------------------------------------------------------------
// Result classes (FPRF codes) and format helpers.

constexpr uint64_t FPRF_POS_NORMAL = 0x04, FPRF_NEG_NORMAL = 0x08, FPRF_POS_DENORMAL = 0x14,
                   FPRF_NEG_DENORMAL = 0x18, FPRF_POS_ZERO = 0x02, FPRF_NEG_ZERO = 0x12,
                   FPRF_POS_INF = 0x05, FPRF_NEG_INF = 0x09, FPRF_QNAN = 0x11;

uint64_t micro_SGL_FPRF(uint32_t sp);
uint64_t micro_DBL_FPRF(const uint64_t* dp, int32_t kind);
uint64_t micro_HALF_FPRF(uint32_t hp);
uint64_t micro_QUAD_FPRF(const uint64_t qp[2], int32_t kind);
void Set_SGL_FPSCR_FPRF_Bits(IOPDesc* iop, uint32_t sp);
void Set_DBL_FPSCR_FPRF_Bits(IOPDesc* iop, const uint64_t* dp, uint32_t kind);
void Set_HALF_FPSCR_FPRF_Bits(IOPDesc* iop, uint32_t hp, int32_t exponent_kept);
void Set_QUAD_FPSCR_FPRF_Bits(IOPDesc* iop, const uint64_t qp[2], uint32_t kind);
void Set_Undef_Cases_FPSCR_FPRF_Bits(IOPDesc* iop, const uint64_t* dp, int32_t denormal,
                                     int32_t zero);

uint64_t ConvSPtoDP(uint32_t sp);
uint64_t load_single_float(uint64_t ignored, uint32_t sp);
uint32_t ConvDPtoSP(ThreadState* thread, uint64_t dp, uint64_t mode, uint32_t flush_denormal);
uint32_t store_single_float(IOPDesc* iop, uint64_t dp);
uint32_t ConvDPtoSP_NS(uint64_t ignored, uint64_t dp);
uint32_t Make_DP_Fit_in_SP(uint64_t dp);
void forceDenZero(ThreadState* thread, uint64_t* dp);
uint64_t ConvHPtoDP(uint64_t ignored, uint32_t hp);
uint32_t ConvHPtoSP(uint64_t ignored, uint32_t hp);
uint32_t ConvDPtoHP(uint64_t ignored, uint64_t dp, uint64_t mode, uint32_t flush);
uint32_t ConvSPtoHP(uint64_t ignored, uint32_t sp, uint64_t mode, uint32_t flush);
uint64_t load_single_floating_point_number_host();

// ---------------------------------------------------------------------------
// Integer results.

uint64_t FP160_Make_Int32(FP160* fp);
uint64_t FP160_Make_UInt32(FP160* fp);
uint64_t FP160_Make_Q_UInt32(FP160* fp);
int64_t FP160_Make_Int64(FP160* fp, uint64_t mode);
uint64_t FP160_Make_UInt64(FP160* fp, uint64_t mode);
uint64_t FP160_Make_Q_UInt64(FP160* fp, uint64_t mode);
uint32_t FloatConvertToSignedInteger(IOPDesc* iop, uint64_t* result, uint64_t dp, uint64_t mode,
                                     int32_t width, const char* name);
uint32_t FloatConvertToUnsignedInteger(IOPDesc* iop, uint64_t* result, uint64_t dp, uint64_t mode,
                                       int32_t width, const char* name);

// ---------------------------------------------------------------------------
// Value formatters.

// Writes at most size bytes (terminator included); returns the full text's length.
int Prepare_FPDouble(char* buffer, size_t size, double value);
// The FPSCR as text with its named bits, in one static buffer shared by all calls.
const char* Prepare_FPSCR(uint64_t value);

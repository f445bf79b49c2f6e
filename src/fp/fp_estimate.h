// Floating-point estimates: reciprocal and reciprocal square-root estimates that
// match the modelled processor family bit for bit (table-and-slope estimators
// chosen by processor options), the single-precision 2^x and log2 x estimates,
// the fixed estimate tables they read, and the emulation routines of the
// estimate and square-root instructions.
//
// The estimates never use host floating point. FPEst_Reciprocal and
// FPEst_RecipSqrt finish their result through the library's final steps, so
// they set the FPSCR (through the instruction's FPSCR cache when it is open,
// and only the bits of the instruction's mask); the exponent and logarithm
// estimates touch no FPSCR bit and raise no flag.
#pragma once

#include <cstdint>

#include "fp/fp160.h"

struct IOPDesc;
struct ThreadState;

// ---------------------------------------------------------------------------
// Estimate tables: fixed read-only data whose values decide every estimate bit.

// 2 / m of a double significand m in [1, 2), 64 segments by fraction bits 51..46
// (2^17 stands for 1.0), and the drop per unit of fraction bits 45..35 in units
// of 2^-7 of an offset unit.
extern const uint32_t fres_64x18_offset[64];
extern const uint8_t fres_64x8_slope[64];
// The same for the second reciprocal estimator.
extern const uint32_t fres_64x18_lumet_offset[64];
extern const uint8_t fres_64x8_lumet_slope[64];
// 12-bit fractions of 2 / m, 128 segments by fraction bits 51..45.
extern const uint16_t fres_table[128];
// 1 / sqrt: entries 0-63 for even unbiased exponents, 64-127 for odd ones;
// within each half the index is fraction bits 51..46.
extern const uint32_t frsqrte_2x64x18_offset[128];
extern const uint8_t frsqrte_2x64x8_slope[128];
// 8-bit fractions of 1 / sqrt: 8 for an odd unbiased exponent, plus fraction bits 51..49.
extern const uint8_t frsqrte_table[16];
// 32-segment tables of the single-precision vector estimates and the FP160 estimators.
extern const uint16_t fres_32x15_offset[32];
extern const uint16_t fres_32x10_slope[32];
// Entries 0-15 for an even biased exponent field, 16-31 for an odd one.
extern const uint16_t frsqrte_2x16x16_offset[32];
extern const uint16_t frsqrte_2x16x11_slope[32];

// ---------------------------------------------------------------------------
// Reciprocal and reciprocal square-root estimates of a binary64 pattern.
//
// single 0 gives a double-precision estimate, 1 a single-precision value held in
// double format. The estimate goes to *result and its FP160 exception flags to
// *flags; the answer is 1 when the target may be written and 0 when an enabled
// exception forbids it. For an instruction whose record carries IT_VMX32 the
// estimate rounds to nearest whatever FPSCR[RN] holds. name labels the value in
// traces.

uint32_t FPEst_Reciprocal(IOPDesc* iop, const uint64_t* b, uint64_t* result, uint32_t* flags,
                          int single, const char* name);
uint32_t FPEst_RecipSqrt(IOPDesc* iop, const uint64_t* b, uint64_t* result, uint32_t* flags,
                         int single, const char* name);

// The estimate (reciprocal, or reciprocal square root when rsqrt is 1) of
// a normal binary64 operand whose estimate is a normal double, exactly as
// the double-precision estimate instructions build it on the thread's
// processor before its final rounding step (which leaves it unchanged and
// clears FR and FI). False for every other operand.
bool FPEst_Normal(const ThreadState* T, uint64_t b, int rsqrt, uint64_t* result);

// Cuts an estimate to the processor's configured estimate precision
// (ProcessorState::estimate_bits meaningful fraction bits): the cleared low bits
// go to *dropped (0 when nothing is cut).
void Adjust_For_Floating_Point_Estimate_Precision(ThreadState* thread, uint64_t* value,
                                                  uint64_t* dropped);

// Element estimates of the vector instructions; each answers the estimate's
// FP160 flags. _sp on binary32 words, _sp_dp on single values in double format,
// _dp on binary64 patterns.
uint32_t vmicro_sp_recip(IOPDesc* iop, uint32_t* result, uint32_t b);
uint32_t vmicro_sp_recip_dp(IOPDesc* iop, uint64_t* result, uint64_t b);
uint32_t vmicro_dp_recip(IOPDesc* iop, uint64_t* result, const uint64_t* b);
uint32_t vmicro_sp_rsqrt(IOPDesc* iop, uint32_t* result, uint32_t b);
uint32_t vmicro_sp_rsqrt_dp(IOPDesc* iop, uint64_t* result, uint64_t b);
uint32_t vmicro_dp_rsqrt(IOPDesc* iop, uint64_t* result, const uint64_t* b);

// Estimators that build their estimate directly as an FP160 value (format tag
// single or double) from the 32-segment tables; each answers the extra bit below
// the kept significand.
uint32_t FP160_Reciprocal_Estimate_SP(uint32_t b, FP160* out);
uint32_t FP160_Reciprocal_Estimate_DP(uint64_t b, FP160* out);
uint32_t FP160_Reciprocal_Sqrt_Estimate_SP(uint32_t b, FP160* out);
uint32_t FP160_Reciprocal_Sqrt_Estimate_DP(uint64_t b, FP160* out, int single);

// ---------------------------------------------------------------------------
// 2^x and log2 x estimates of binary32 words. raw 0 applies the rules for zero,
// infinite, negative and NaN operands; every caller passes 0.

uint32_t FP_Compute_EXPTES(uint32_t x, int raw);
uint32_t FP_Compute_LOGES(uint32_t x, int raw);
// The log2 estimate of a positive, finite, nonzero binary32 word (normal or denormal).
uint32_t log2e(uint32_t x);

// ---------------------------------------------------------------------------
// Emulation routines of the classic estimate and square-root instructions: 1
// when the instruction completed, 0 when the model does not have it (the
// illegal-instruction handling has then run).

int core_fre_emul(IOPDesc* iop);
int core_fres_emul(IOPDesc* iop);
int core_frsqrte_emul(IOPDesc* iop);
int core_frsqrtes_emul(IOPDesc* iop);
int core_fsqrt_emul(IOPDesc* iop);
int core_fsqrts_emul(IOPDesc* iop);
int core_ftsqrt_emul(IOPDesc* iop);

// Quad-precision, half-precision and ISA 3.0 scalar helpers of the VSX
// routines: ordered relations on bit patterns and the rounding steps that
// several quad-precision instructions share.
//
// A quad-precision value is two doublewords, the low-order one first (q[0]
// holds bits 64-127, q[1] the sign, the exponent and the top of the
// fraction), as in a register cell.
#pragma once

#include <cstdint>

struct IOPDesc;

// 1 when the quad value a is less than b: 0 when either is a NaN or both are
// zeros of any signs; otherwise by sign, exponent, then fraction.
int QP_LessThan(const uint64_t a[2], const uint64_t b[2]);

// Rounds the quad value (lo, hi) to an integral value under the rounding-mode
// code (FP_RND_*), then to quad precision with the final step (toward zero);
// out receives the value (out[0] low). Returns the FP160 exception flags.
uint32_t QP_Round_To_Integral(IOPDesc* iop, uint64_t lo, uint64_t hi, uint32_t mode,
                              uint64_t out[2]);

// The conversion of xscvqpdp: the double result in out[1], 0 in out[0].
// Returns the FP160 exception flags.
uint32_t QP_Convert_To_DP(IOPDesc* iop, uint64_t lo, uint64_t hi, uint64_t out[2], uint32_t mode);

// Ordered relations of two doubles: 0 when either is a NaN or both are zeros;
// a NaN operand ORs VXVC (and VXSNAN for a signalling NaN) into *status.
int DP_LessThan(uint64_t a, uint64_t b, uint32_t* status);
int DP_GreaterThan(uint64_t a, uint64_t b, uint32_t* status);

// Data class bit of a value for the test-data-class instructions: 0x40 NaN,
// 0x20 +infinity, 0x10 -infinity, 0x08 +zero, 0x04 -zero, 0x02 +denormal,
// 0x01 -denormal, 0 for a normal number.
uint32_t VSX_QP_Class(const uint64_t q[2]);
uint32_t VSX_DP_Class(uint64_t dp);
// The class of a single-precision value given as a word.
uint32_t VSX_SP_Class(uint32_t sp);

// Packed decimal on vector registers: the digit-array routines and the
// decimal adder model that the vector BCD instructions use, and the helpers
// of those instructions.
//
// Signed packed decimal: 16 bytes, byte 0 the least significant (the byte
// order of a register cell's q_uval8); nibble 0 (the low half of byte 0) is
// the sign code and nibbles 1-31 the digits of weight 10^0 to 10^30. Sign
// codes 0xA-0xF are valid, 0xB and 0xD minus.
//
// Two 32-byte digit arrays, one nibble per byte:
// - least-significant-first: element 0 the sign code, element k (1-31) the
//   digit of weight 10^(k-1);
// - most-significant-first (reading order): element 0 the digit of weight
//   10^30, element 30 the units digit, element 31 the sign code.
#pragma once

#include <cstdint>

struct IOPDesc;

// Unpacks into the least-significant-first array; 1 when a digit (elements
// 1-31) exceeds 9, else 0. The sign code is not tested.
int ConvertFromPacked(uint8_t digits[32], const uint8_t packed[16]);
void ConvertToPacked(const uint8_t digits[32], uint8_t packed[16]);
// The same for the reading-order array.
void ConvertPacked2BCDNumber(uint8_t number[32], const uint8_t packed[16]);
void ConvertBCDNumber2Packed(const uint8_t number[32], uint8_t packed[16]);

// Decimal add and subtract of elements 1-31 of least-significant-first
// arrays (element 0 of the result is not written). The carry is 0 or 1, the
// borrow 0 or 0xFF.
void BCDadd(uint8_t result[32], uint8_t* carry, const uint8_t a[32], const uint8_t b[32]);
void BCDsub(uint8_t result[32], uint8_t* borrow, const uint8_t a[32], const uint8_t b[32]);
// 1 when the digits of a, as a number, are below those of b.
int BCD_lt(const uint8_t a[32], const uint8_t b[32]);
// 1 when elements 1-31 are all zero.
int BCD_zero(const uint8_t a[32]);

// The digit-parallel model of the hardware decimal adder on reading-order
// arrays: writes 32 result nibbles (the sign in element 31) and the CR field
// (LT 8, GT 4, EQ 2, SO 1; exactly 1 for an invalid operand). Only bit 0 of
// subtract counts; ps selects the preferred plus sign 0xF.
void DX_bcdadd(uint8_t result[32], uint8_t* cr, const uint8_t a[32], const uint8_t b[32],
               int subtract, int ps);

// ---------------------------------------------------------------------------
// Helpers of the vector BCD instructions.

// Minus sign code: (code & ~8) == 5 or (code & ~10) == 1 (0xB, 0xD among the valid ones).
int BCD_IsNegative(uint32_t code);

// a + b (or a - b) of two signed packed values; writes the packed result and
// the CR6 bits; returns 1 when an operand has an invalid sign code or digit.
int bcdadd_sub(IOPDesc* iop, uint8_t result[16], uint32_t* flags, const uint8_t a[16],
               const uint8_t b[16], int ps, int subtract);

// The 128-bit integer (low, high) as signed packed decimal; *overflow is set
// nonzero when it does not fit in 31 digits.
void BCD_FromSignedIntegerQuad(uint64_t low, uint64_t high, uint8_t out[16], int ps, int* overflow);
// The signed packed value as a 128-bit integer (out[0] low); *invalid set for
// an invalid source.
void BCD_ToSignedIntegerQuad(const uint8_t in[16], uint64_t out[2], int* invalid);
// Decimal adjustment of the 31 digits (nibbles 0-30 in reading order; the
// sign nibble is kept): from the units digit up, digit plus carry; a sum above
// 9 gets 6 added, keeps its low four bits and carries one.
void BCD_ConvertToValidBCD(uint64_t low, uint64_t high, uint64_t out[2]);
// Whether bits 0..last (bit 0 the most significant) of the value (v[0] low) are zero.
int Are_Bits128_Zero(const uint64_t v[2], int last);

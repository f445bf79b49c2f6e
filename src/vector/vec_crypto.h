// Building blocks of the vector crypto instructions, each a pure function of
// its arguments. Register values are 128-bit cells (byte 0, the most
// significant, is q_uval8[15]).
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

uint8_t Xor_Byte_Bits(int count, uint8_t byte, int b0 = 0, int b1 = 0, int b2 = 0, int b3 = 0,
                      int b4 = 0, int b5 = 0);
uint8_t AES_Xor4_Bytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
uint16_t Xor16_Bits(uint16_t a, uint16_t b);
uint32_t Xor32_Bits(uint32_t a, uint32_t b);
uint64_t Xor64_Bits(uint64_t a, uint64_t b);
VRegValue Xor128_Bits(const VRegValue& a, const VRegValue& b);

uint8_t AES_GF_Mul2(uint8_t x);
uint8_t AES_GF_Mul3(uint8_t x);
uint8_t AES_GF_Mul9(uint8_t x);
uint8_t AES_GF_Mul11(uint8_t x);
uint8_t AES_GF_Mul13(uint8_t x);
uint8_t AES_GF_Mul14(uint8_t x);

VRegValue AES_SubBytes(const VRegValue& v);
VRegValue AES_InvSubBytes(const VRegValue& v);
VRegValue AES_ShiftRows(const VRegValue& v);
VRegValue AES_InvShiftRows(const VRegValue& v);
VRegValue AES_MixColumns(const VRegValue& v);
VRegValue AES_InvMixColumns(const VRegValue& v);

// SHA-256 and SHA-512 sigma functions; selector 0 is sigma0, 1 sigma1, 2 Sigma0
// and 3 Sigma1.
uint32_t SHA256_Sigma(uint32_t x, int selector);
uint64_t SHA512_Sigma(uint64_t x, int selector);

// Carry-less products of element pairs, summed: width 8, 16, 32 or 64.
VRegValue Polynomial_Multiply_Sum(const VRegValue& a, const VRegValue& b, int width);
// Result byte i is a.byte[high nibble of c.byte[i]] ^ b.byte[low nibble].
VRegValue Permute_Xor(const VRegValue& a, const VRegValue& b, const VRegValue& c);

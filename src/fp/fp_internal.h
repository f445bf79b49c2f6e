// Helpers shared by the library's own files: 128-bit views of the significand
// and the extension, and 256-bit shifts.
#pragma once

#include <cstdint>

#include "fp/fp160.h"

struct IOPDesc;

typedef unsigned __int128 u128;

namespace fpi {

inline bool ext_in_use(const FP160* fp) {
  return fp->extended_product != 0 || fp->extended_quotient != 0;
}
inline u128 sig(const FP160* fp) { return (u128(fp->significand_hi) << 64) | fp->significand_lo; }
inline void set_sig(FP160* fp, u128 v) {
  fp->significand_hi = uint64_t(v >> 64);
  fp->significand_lo = uint64_t(v);
}
inline u128 ext(const FP160* fp) { return (u128(fp->extension_hi) << 64) | fp->extension_lo; }
inline void set_ext(FP160* fp, u128 v) {
  fp->extension_hi = uint64_t(v >> 64);
  fp->extension_lo = uint64_t(v);
}
inline bool is_special(const FP160* fp) { return fp->exponent == FP160_EXP_SPECIAL; }
inline bool is_nan(const FP160* fp) { return is_special(fp) && !FP160_IsFractionZero(fp); }
inline bool is_inf(const FP160* fp) { return is_special(fp) && FP160_IsFractionZero(fp); }
inline bool is_zero(const FP160* fp) { return fp->exponent == 0 && FP160_IsZero(fp); }
inline int64_t unbiased(const FP160* fp) { return int64_t(fp->exponent) - int64_t(FP160_BIAS); }

// The arithmetic of the classic two-operand instructions, in this order.
enum class Binary { Add, Sub, Mul, Div };
// a := a op b, the additions rounded in mode rn; a subtraction negates b
// unless it is a NaN.
inline void binary_arith(FP160* a, FP160* b, Binary op, int64_t rn) {
  switch (op) {
    case Binary::Sub:
      if (!is_nan(b)) b->sign ^= 1;
      FP160_Add(a, b, rn);
      break;
    case Binary::Add:
      FP160_Add(a, b, rn);
      break;
    case Binary::Mul:
      FP160_Multiply(a, b);
      break;
    case Binary::Div:
      FP160_Divide(a, b);
      break;
  }
}

// The common case of the classic arithmetic words on the host's double unit
// (fpx::fast_double and fast_single, the error-free arithmetic fast mode and
// the translator use too): round to nearest in IEEE mode, with the host
// path switched on (fp_host_arithmetic), the FMA unit where the operation
// needs it. Reads nothing that a trigger watches.
bool host_case(const IOPDesc* iop, uint32_t rn, uint32_t op);

// Right shift of a 128-bit value; n >= 128 gives zero. *lost is set when a 1 bit drops.
inline u128 shr128(u128 v, int64_t n, bool* lost) {
  if (n <= 0) return v;
  if (n >= 128) {
    if (lost) *lost = *lost || v != 0;
    return 0;
  }
  if (lost) *lost = *lost || (v & ((u128(1) << n) - 1)) != 0;
  return v >> n;
}
inline u128 low_mask(int n) { return n >= 128 ? ~u128(0) : n <= 0 ? 0 : (u128(1) << n) - 1; }

// 256-bit right shift of (hi:lo); returns whether a 1 bit dropped out of the bottom.
inline bool shr256(u128* hi, u128* lo, int64_t n) {
  if (n <= 0) return false;
  bool lost = false;
  if (n >= 256) {
    lost = *hi != 0 || *lo != 0;
    *hi = *lo = 0;
    return lost;
  }
  if (n >= 128) {
    lost = *lo != 0 || (n > 128 && (*hi & low_mask(int(n - 128))) != 0);
    *lo = n == 128 ? *hi : *hi >> (n - 128);
    *hi = 0;
    return lost;
  }
  lost = (*lo & low_mask(int(n))) != 0;
  *lo = (*lo >> n) | (*hi << (128 - n));
  *hi >>= n;
  return lost;
}
inline void shl256(u128* hi, u128* lo, int n) {
  if (n <= 0) return;
  if (n >= 128) {
    *hi = *lo << (n - 128);
    *lo = 0;
    return;
  }
  *hi = (*hi << n) | (*lo >> (128 - n));
  *lo <<= n;
}
inline int clz128(u128 v) {
  uint64_t h = uint64_t(v >> 64);
  if (h) return __builtin_clzll(h);
  uint64_t l = uint64_t(v);
  return l ? 64 + __builtin_clzll(l) : 128;
}

}  // namespace fpi

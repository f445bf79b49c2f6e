// Error-free floating-point arithmetic on the host's double unit, shared by
// the engines that compute the common floating-point words themselves (fast
// mode's run and the translator's exact helper): the round-to-nearest result
// of an operation on moderate operands and the exact sign of its error, from
// which FR and FI follow, without touching the host's rounding control.
//
// Operands are zero or within 2^400 of 1, so neither the result nor an error
// term can overflow or underflow: two-sum for sums, an FMA for the error of
// products, quotients and roots, and a grown expansion for the multiply-adds.
// Single-precision results are rounded once from the double rounded to odd.
// The multiplies, divides, roots and multiply-adds need the host's FMA
// (host_has_fma); callers check it before asking for them.
#pragma once

#include <bit>
#include <cstdint>

#include "fp/fp160.h"  // FPRF_* and micro_DBL_FPRF
#include "fp/fp_env.h"

#define FPX_INLINE inline __attribute__((always_inline))

namespace fpx {

// The operations, in the order of the translator's descriptors.
enum exact_op : uint32_t {
  FX_ADD,
  FX_SUB,
  FX_MUL,  // FRA times the third operand (FRC)
  FX_DIV,
  FX_SQRT,  // of the second operand (FRB)
  FX_MADD,  // FRA times FRC, plus or minus FRB, the negative forms negated
  FX_MSUB,
  FX_NMADD,
  FX_NMSUB,
  FX_RSP,    // FRB itself (rounded by fast_single)
  FX_CFID,   // FRB's signed integer
  FX_CFIDU,  // FRB's unsigned integer
};

// Whether the host has the FMA unit (decided once at start).
extern const bool host_fma;
FPX_INLINE bool host_has_fma() { return host_fma; }

constexpr uint64_t DBL_MAG = 0x7fffffffffffffffull;

FPX_INLINE double double_of(uint64_t u) { return std::bit_cast<double>(u); }
FPX_INLINE uint64_t bits_of(double d) { return std::bit_cast<uint64_t>(d); }
FPX_INLINE int biased_exponent(uint64_t u) { return (int)((u >> 52) & 0x7ff); }

// Zero, or a number within 2^400 of 1.
FPX_INLINE bool moderate(uint64_t u) {
  int e = biased_exponent(u);
  return (u & DBL_MAG) == 0 || (e >= 1023 - 400 && e <= 1023 + 400);
}

// Zero, or a normal single in double format (no bits below single's
// fraction, the exponent in single's range): an operand every rule of the
// single-precision words on double operands takes as it is.
FPX_INLINE bool plain_single(uint64_t x) {
  const unsigned e = (unsigned)(x >> 52) & 0x7FF;
  return (x & DBL_MAG) == 0 || ((x & ((1ull << 29) - 1)) == 0 && e - (1023 - 126) <= 253);
}
// Whether the operands a word uses (by bit: FRA 1, FRB 2, FRC 4) are plain
// singles.
FPX_INLINE bool plain_singles(unsigned uses, uint64_t a, uint64_t b, uint64_t c) {
  return (!(uses & 1) || plain_single(a)) && (!(uses & 2) || plain_single(b)) &&
         (!(uses & 4) || plain_single(c));
}

// a * b + c, rounded once.
FPX_INLINE double fused(double a, double b, double c) {
  asm("vfmadd231sd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
  return c;
}

// s + e = a + b exactly, s rounded to nearest.
FPX_INLINE double two_sum(double a, double b, double* e) {
  double s = a + b, bb = s - a;
  *e = (a - (s - bb)) + (b - bb);
  return s;
}

// -1, 0 or 1: the sign of d.
FPX_INLINE int sign_of(double d) { return d > 0 ? 1 : d < 0 ? -1 : 0; }

// The sign of a * c + b - r exactly: the sum of the exact product (u1 + u2)
// and b, minus r, as a nonoverlapping expansion grown term by term; its
// sign is its largest nonzero component's.
FPX_INLINE int fused_error_sign(double a, double c, double b, double r) {
  double u1 = a * c, u2 = fused(a, c, -u1);
  // [u2, u1] grown by b: e0, e1, e2.
  double e0, e1, e2;
  e2 = two_sum(two_sum(b, u2, &e0), u1, &e1);
  // grown by -r: h0 .. h3.
  double h0, h1, h2, h3;
  h3 = two_sum(two_sum(two_sum(-r, e0, &h0), e1, &h1), e2, &h2);
  return h3 != 0 ? sign_of(h3) : h2 != 0 ? sign_of(h2) : h1 != 0 ? sign_of(h1) : sign_of(h0);
}

// The double result of op on the patterns a (FRA), b (FRB) and c (FRC), and
// the sign of its error (0 when exact); false when an operand is outside the
// moderate range or the result would be invalid or infinite.
FPX_INLINE bool error_free(uint32_t op, uint64_t ab, uint64_t bb, uint64_t cb, uint64_t* value,
                           int* err) {
  double a = double_of(ab), b = double_of(bb), c = double_of(cb), n, e;
  switch (op) {
    case FX_ADD:
    case FX_SUB:
      if (!moderate(ab) || !moderate(bb)) return false;
      n = two_sum(a, op == FX_SUB ? -b : b, &e);
      *err = sign_of(e);
      break;
    case FX_MUL:
      if (!moderate(ab) || !moderate(cb)) return false;
      n = a * c;
      *err = sign_of(fused(a, c, -n));
      break;
    case FX_DIV:
      if (!moderate(ab) || !moderate(bb) || (bb & DBL_MAG) == 0) return false;
      n = a / b;
      // a - n * b has the sign of (a / b - n) * b.
      *err = sign_of(fused(-n, b, a)) * (b < 0 ? -1 : 1);
      break;
    case FX_SQRT:
      if (!moderate(bb) || (b < 0)) return false;
      n = __builtin_sqrt(b);
      *err = sign_of(fused(-n, n, b));
      break;
    case FX_MADD:
    case FX_MSUB:
    case FX_NMADD:
    case FX_NMSUB: {
      if (!moderate(ab) || !moderate(bb) || !moderate(cb)) return false;
      // The negative forms negate the result, which changes neither FR nor FI.
      double add = (op == FX_MSUB || op == FX_NMSUB) ? -b : b;
      n = fused(a, c, add);
      *err = fused_error_sign(a, c, add, n);
      if (op == FX_NMADD || op == FX_NMSUB) n = -n, *err = -*err;
      break;
    }
    case FX_RSP:
      if (!moderate(bb)) return false;
      n = b;
      *err = 0;
      break;
    case FX_CFID: {
      int64_t i = (int64_t)bb;
      if (i > (1ll << 53) || i < -(1ll << 53)) return false;
      n = (double)i;
      *err = 0;
      break;
    }
    case FX_CFIDU:
      if (bb > (1ull << 53)) return false;
      n = (double)(int64_t)bb;
      *err = 0;
      break;
    default:
      return false;
  }
  *value = bits_of(n);
  return true;
}

// The result of an exact computation: value bits, fraction rounded, inexact.
struct exact_result {
  uint64_t value;
  bool fr, fi;
};

// FR and FI of a result n whose error has sign err.
FPX_INLINE void set_rounding(exact_result* r, uint64_t n, int err) {
  r->value = n;
  r->fi = err != 0;
  // The fraction was incremented when the result lies farther from zero
  // than the exact value.
  r->fr = err != 0 && (err < 0) != (n >> 63 != 0);
}

// A double-precision result: zero or a normal double.
FPX_INLINE bool fast_double(uint32_t op, uint64_t a, uint64_t b, uint64_t c, exact_result* r) {
  uint64_t n;
  int err;
  if (!error_free(op, a, b, c, &n, &err)) return false;
  int e = biased_exponent(n);
  if ((n & DBL_MAG) != 0 && (e <= 1 || e == 0x7ff)) return false;
  set_rounding(r, n, err);
  return true;
}

// The single-precision result, in double format: the double rounded to odd
// (toward zero, last bit set when inexact) keeps what one correct rounding
// to single needs; then round to nearest even on the bits, and single's
// range (zero or a normal single).
FPX_INLINE bool fast_single(uint32_t op, uint64_t a, uint64_t b, uint64_t c, exact_result* r) {
  uint64_t n;
  int err;
  if (!error_free(op, a, b, c, &n, &err)) return false;
  if ((n & DBL_MAG) == 0) {
    set_rounding(r, n, 0);
    return true;
  }
  bool away = err != 0 && (err < 0) != (n >> 63 != 0);
  uint64_t z = away ? n - 1 : n;  // toward zero: one step down in magnitude
  if (err != 0) z |= 1;
  constexpr uint64_t low_mask = (1ull << 29) - 1, half = 1ull << 28;
  uint64_t low = z & low_mask, kept = z >> 29;
  bool up = low > half || (low == half && (kept & 1));
  uint64_t s = (kept + (up ? 1 : 0)) << 29;
  int e = biased_exponent(s);
  if (e < 1023 - 125 || e > 1023 + 127) return false;  // tiny or overflowing in single
  r->value = s;
  r->fi = err != 0 || low != 0;
  r->fr = up;
  return true;
}

// The conversions to integer of a value below 2^52 in magnitude, rounded to
// nearest or truncated: the integer part and the fraction are exact, so the
// rounding is done on them. False for a value outside a word's range (word)
// and every value this does not take. The unsigned forms come here with
// positive values only.
FPX_INLINE bool fast_integer(uint64_t b, bool word, bool truncate, bool is_unsigned,
                             exact_result* r) {
  int e = biased_exponent(b);
  if (e >= 1023 + 52 || (e == 0 && (b & DBL_MAG) != 0)) return false;
  double d = double_of(b);
  int64_t t;
  asm("cvttsd2si %1, %0" : "=r"(t) : "x"(d));
  double frac = d - (double)t;
  int64_t n = t;
  if (!truncate) {
    double f = frac < 0 ? -frac : frac;
    if (f > 0.5 || (f == 0.5 && (t & 1))) n += d < 0 ? -1 : 1;
  }
  if (word && (is_unsigned ? n > (int64_t)UINT32_MAX : (n > INT32_MAX || n < INT32_MIN)))
    return false;
  r->value = (uint64_t)n;
  r->fi = frac != 0;
  r->fr = n != t;
  return true;
}

// The integer result as the processor's options shape it, as the
// interpreter does: the high word of an erratum model, then the high word of
// a 32-bit result.
inline uint64_t shape_integer(ThreadState* T, uint64_t r, bool word, bool is_unsigned,
                              bool negative) {
  using fpi::po_thread;
  if (!is_unsigned && po_thread(T, PO_FERRANT_FLOAT)) {
    uint64_t high = (r == 0 && negative) ? 0xFFF80001ull : 0xFFF80000ull;
    r = (high << 32) | (r & 0xFFFFFFFFull);
  }
  if (!word) return r;
  if (po_thread(T, PO_FCTIW_SETS_RT0_31))
    return (r & 0xFFF80000FFFFFFFFull) | 0xFFF8000000000000ull;
  if (po_thread(T, PO_FCTIW_SETS_RT1_31))
    return (r & 0x7FF80000FFFFFFFFull) | 0x7FF8000000000000ull;
  if (po_thread(T, PO_FCTIW_DOUBLES)) return (r << 32) | (r & 0xFFFFFFFFull);
  return r;
}

// FPRF of a result: zeros and normal numbers here, the rest by the library.
FPX_INLINE uint64_t result_class(uint64_t v) {
  int e = biased_exponent(v);
  bool neg = v >> 63;
  if ((v & DBL_MAG) == 0) return neg ? FPRF_NEG_ZERO : FPRF_POS_ZERO;
  if (e != 0 && e != 0x7ff) return neg ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL;
  return micro_DBL_FPRF(&v, 3);
}

}  // namespace fpx

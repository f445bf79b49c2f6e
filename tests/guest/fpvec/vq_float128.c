/* _Float128 arithmetic as a C program writes it: series, Newton iterations,
 * fused multiply-add, square root, conversions between integers, double and
 * quad precision, and comparisons in loops, all compiled to the
 * quad-precision instructions. Results are printed as bit patterns.
 * guest-flags: -fno-math-errno */
#include "qrt.h"

typedef _Float128 f128;
typedef unsigned __int128 u128;

static void put_q(const char* key, f128 x) {
  union {
    f128 f;
    u128 u;
  } v;
  v.f = x;
  put_str(key);
  put_char('=');
  put_hex((unsigned long)(v.u >> 64));
  put_char(' ');
  put_hex((unsigned long)v.u);
  put_char('\n');
}

static volatile long seeds[] = {3, 7, -11, 1000000007, 0x7FFFFFFFFFFFFFFF};
static volatile double dseeds[] = {0.1, -2.5e-300, 1.0e300, 3.0};

int main(void) {
  /* e = sum 1/k! */
  f128 e = 1, term = 1;
  for (int k = 1; k < 40; k++) {
    term /= k;
    e += term;
  }
  put_q("e", e);

  /* sqrt(2) by Newton and by the instruction */
  f128 x = 1;
  for (int i = 0; i < 8; i++) x = (x + 2 / x) / 2;
  put_q("newton_sqrt2", x);
  put_q("sqrt2", __builtin_sqrtf128(2));
  put_q("sqrt2_err", x * x - 2);

  /* pi by the Machin formula with arctan series */
  f128 pi = 0;
  for (int which = 0; which < 2; which++) {
    f128 inv = which ? 239 : 5, sum = 0, p = 1 / inv, sq = inv * inv;
    for (int k = 0; k < 80; k++) {
      f128 t = p / (2 * k + 1);
      sum += (k & 1) ? -t : t;
      p /= sq;
    }
    pi += which ? -4 * sum : 16 * sum;
  }
  put_q("pi", pi);

  /* fused multiply-add and its rounding */
  f128 third = (f128)1 / 3;
  put_q("fma", __builtin_fmaf128(third, 3, -1));
  put_q("mul_sub", third * 3 - 1);

  /* conversions */
  for (unsigned i = 0; i < sizeof(seeds) / sizeof(seeds[0]); i++) {
    f128 q = seeds[i];
    put_q("from_long", q);
    put_q("scaled", q / 7);
    put_kv_hex("to_long", (unsigned long)(long)(q / 7));
    put_kv_hex("to_ulong", (unsigned long)(q < 0 ? -q : q));
    put_kv_hex("to_int", (unsigned long)(long)(int)(q / 1000));
  }
  for (unsigned i = 0; i < sizeof(dseeds) / sizeof(dseeds[0]); i++) {
    f128 q = dseeds[i];
    union {
      double d;
      unsigned long u;
    } back;
    put_q("from_double", q);
    back.d = (double)(q / 3);
    put_kv_hex("to_double", back.u);
  }

  /* comparisons and sorting */
  f128 v[8];
  for (int i = 0; i < 8; i++) v[i] = (f128)((i * 5) % 8) / 3 - 1;
  for (int i = 1; i < 8; i++)
    for (int j = i; j > 0 && v[j] < v[j - 1]; j--) {
      f128 t = v[j];
      v[j] = v[j - 1];
      v[j - 1] = t;
    }
  for (int i = 0; i < 8; i++) put_q("sorted", v[i]);
  put_kv_hex("less", (unsigned long)(v[0] < v[7]));
  put_kv_hex("equal", (unsigned long)(v[3] == v[3]));
  put_q("abs", __builtin_fabsf128(v[0]));
  put_q("copysign", __builtin_copysignf128(pi, v[0]));
  flush();
  return 0;
}

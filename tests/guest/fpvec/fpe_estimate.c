/* Reciprocal and reciprocal square-root estimates (fre, fres, frsqrte,
 * frsqrtes). Estimate bits differ between implementations, so finite results
 * are checked against the architected precision (relative error below 2^-14,
 * single-precision results in single format) and only the special operands,
 * whose results the architecture fixes, are printed as bit patterns.
 * guest-flags: -mno-vsx -mno-altivec */
#include "qrt.h"

static volatile unsigned long finite[] = {
    0x3FF0000000000000ul, /* 1.0 */
    0x4008000000000000ul, /* 3.0 */
    0x3FF8000000000000ul, /* 1.5 */
    0x3FFFFFFFFFFFFFFFul, /* just below 2 */
    0x3FB999999999999Aul, /* 0.1 */
    0x4415AF1D78B58C40ul, /* 1e20 */
    0x3E7AD7F29ABCAF48ul, /* 1e-7 */
    0x5FEFFFFFFFFFFFFFul, /* 2^512 - */
    0x2000000000000001ul, /* 2^-511 + */
    0x4059000000000000ul, /* 100.0 */
    0x47E0000000000000ul, /* 2^127 */
    0x3810000000000000ul, /* 2^-126 */
};

/* Infinities and NaNs: every estimate is fixed. */
static volatile unsigned long special[] = {
    0x7FF0000000000000ul, 0xFFF0000000000000ul, 0x7FF8000000000123ul,
    0xFFF8000000000000ul, 0x7FF4000000000000ul,
};

/* Zeros and a negative value: the square-root estimates are fixed (the
 * reciprocal of a zero is checked by the instruction tests). */
static volatile unsigned long sqrt_special[] = {
    0x0000000000000000ul,
    0x8000000000000000ul,
    0xBFF0000000000000ul,
    0x8000000000000001ul,
};

static double from_bits(unsigned long u) {
  union {
    unsigned long u;
    double d;
  } v = {u};
  return v.d;
}

static unsigned long bits(double d) {
  union {
    double d;
    unsigned long u;
  } v = {d};
  return v.u;
}

#define EST(name, insn)                                 \
  static double name(double x) {                        \
    double r;                                           \
    __asm__ volatile(insn " %0,%1" : "=d"(r) : "d"(x)); \
    return r;                                           \
  }
EST(fre, "fre")
EST(fres, "fres")
EST(frsqrte, "frsqrte")
EST(frsqrtes, "frsqrtes")

static double fabs_(double x) { return x < 0 ? -x : x; }

/* |e * f - 1| < 2^-14, where f is x (reciprocal) or e * x (square root). */
static int close(double e, double x, int sqrt) {
  double p = sqrt ? e * e * x : e * x;
  return fabs_(p - 1.0) < (sqrt ? 2.0 : 1.0) / 16384.0;
}

static void check(const char* what, int ok, unsigned i) {
  put_str(what);
  put_char(' ');
  put_udec(i);
  put_str(ok ? " ok\n" : " BAD\n");
}

int main(void) {
  unsigned i;
  __asm__ volatile("mtfsfi 7,0"); /* round to nearest, whatever the start left */
  for (i = 0; i < sizeof finite / sizeof finite[0]; i++) {
    double x = from_bits(finite[i]);
    double e = fre(x), es = fres(x), r = frsqrte(x), rs = frsqrtes(x);
    check("fre", close(e, x, 0) && close(-fre(-x), x, 0), i);
    check("frsqrte", close(r, x, 1), i);
    if (x > 0x1p-126 && x < 0x1p127) {
      /* single-precision operands with single-precision results */
      check("fres", close(es, x, 0) && (bits(es) & 0x1FFFFFFF) == 0, i);
      check("frsqrtes", close(rs, x, 1) && (bits(rs) & 0x1FFFFFFF) == 0, i);
    }
  }
  for (i = 0; i < sizeof special / sizeof special[0]; i++) {
    double x = from_bits(special[i]);
    put_str("special ");
    put_udec(i);
    put_char('\n');
    put_kv_hex("fre", bits(fre(x)));
    put_kv_hex("fres", bits(fres(x)));
    put_kv_hex("frsqrte", bits(frsqrte(x)));
    put_kv_hex("frsqrtes", bits(frsqrtes(x)));
  }
  for (i = 0; i < sizeof sqrt_special / sizeof sqrt_special[0]; i++) {
    double x = from_bits(sqrt_special[i]);
    put_str("sqrt special ");
    put_udec(i);
    put_char('\n');
    put_kv_hex("frsqrte", bits(frsqrte(x)));
    put_kv_hex("frsqrtes", bits(frsqrtes(x)));
  }
  return 0;
}

/* Double-precision basics: arithmetic, fused multiply-add, compares and
 * conversions, printed as bit patterns so the output depends only on the
 * floating-point results.
 * guest-flags: -mno-vsx -mno-altivec */
#include "qrt.h"

static volatile double in[] = {1.5, -2.25, 3.0e300, 1.0e-310, 0.1, 7.0};

static unsigned long bits(double d) {
  union {
    double d;
    unsigned long u;
  } v = {d};
  return v.u;
}

int main(void) {
  double a = in[0], b = in[1], big = in[2], tiny = in[3], tenth = in[4], seven = in[5];
  put_kv_hex("add", bits(a + b));
  put_kv_hex("sub", bits(a - b));
  put_kv_hex("mul", bits(a * b));
  put_kv_hex("div", bits(seven / tenth));
  put_kv_hex("overflow", bits(big * big));
  put_kv_hex("denormal", bits(tiny * tenth));
  put_kv_hex("fma", bits(__builtin_fma(a, tenth, b)));
  put_kv_hex("to_int", (unsigned long)(long)(big > 0 ? seven / tenth : 0));
  put_kv_hex("from_int", bits((double)(long)-12345));
  put_kv_hex("single", bits((double)(float)tenth));
  put_kv_hex("less", (unsigned long)(b < a));
  return 0;
}

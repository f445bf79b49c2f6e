/* Square roots in double and single precision (fsqrt, fsqrts) over normal,
 * denormal, special and negative operands in the four rounding modes, and the
 * square-root test ftsqrt, printed as bit patterns and CR fields. The program
 * sets FPSCR[RN] itself: a standalone start need not leave it at 0.
 * guest-flags: -mno-vsx -mno-altivec */
#include "qrt.h"

static volatile unsigned long operands[] = {
    0x4000000000000000ul, /* 2.0 */
    0x4010000000000000ul, /* 4.0 */
    0x3FF0000000000001ul, /* 1 + ulp */
    0x3FB999999999999Aul, /* 0.1 */
    0x7FEFFFFFFFFFFFFFul, /* largest */
    0x0000000000000001ul, /* smallest denormal */
    0x000FFFFFFFFFFFFFul, /* largest denormal */
    0x0010000000000000ul, /* smallest normal */
    0x4415AF1D78B58C40ul, /* 1e20 */
    0x3E7AD7F29ABCAF48ul, /* 1e-7 */
    0x47EFFFFFE0000000ul, /* largest single */
    0x36A0000000000000ul, /* smallest single denormal */
    0x0000000000000000ul, /* +0 */
    0x8000000000000000ul, /* -0 */
    0x7FF0000000000000ul, /* +inf */
    0xFFF0000000000000ul, /* -inf */
    0xBFF0000000000000ul, /* -1.0 */
    0x8000000000000001ul, /* -denormal */
    0x7FF8000000000123ul, /* quiet NaN */
    0xFFF8000000000000ul, /* negative quiet NaN */
    0x7FF0000000000001ul, /* signalling NaN */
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

static double fsqrt(double x) {
  double r;
  __asm__ volatile("fsqrt %0,%1" : "=d"(r) : "d"(x));
  return r;
}

static double fsqrts(double x) {
  double r;
  __asm__ volatile("fsqrts %0,%1" : "=d"(r) : "d"(x));
  return r;
}

/* CR field 1 after ftsqrt into it. */
static unsigned long ftsqrt(double x) {
  unsigned long cr;
  __asm__ volatile("ftsqrt 1,%1\n\tmfcr %0" : "=r"(cr) : "d"(x) : "cr1");
  return (cr >> 24) & 0xF;
}

static void set_rn(int rn) {
  switch (rn) {
    case 0:
      __asm__ volatile("mtfsfi 7,0");
      break;
    case 1:
      __asm__ volatile("mtfsfi 7,1");
      break;
    case 2:
      __asm__ volatile("mtfsfi 7,2");
      break;
    default:
      __asm__ volatile("mtfsfi 7,3");
      break;
  }
}

int main(void) {
  unsigned i;
  int rn;
  for (rn = 0; rn < 4; rn++) {
    set_rn(rn);
    for (i = 0; i < sizeof operands / sizeof operands[0]; i++) {
      double x = from_bits(operands[i]);
      put_str("rn ");
      put_udec(rn);
      put_str(" op ");
      put_udec(i);
      put_char('\n');
      put_kv_hex("fsqrt", bits(fsqrt(x)));
      put_kv_hex("fsqrts", bits(fsqrts(x)));
      if (rn == 0) put_kv_hex("ftsqrt", ftsqrt(x));
    }
  }
  set_rn(0);
  return 0;
}

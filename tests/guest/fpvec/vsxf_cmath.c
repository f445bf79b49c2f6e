/* Plain C double and float code as the compiler emits it for this processor:
 * series and Newton iterations, fused multiply-add, rounding functions,
 * conversions between double, float and integers, comparisons, and vector
 * double/float arithmetic through the compiler's vector types. Results are
 * printed as bit patterns.
 * guest-flags: -fno-math-errno */
#include <altivec.h>

#include "qrt.h"

/* The array is volatile so each element is loaded at run time and the compiler can't fold the
   arithmetic below into constants. Order matters, because the loops pair elements by index and the
   series leave out index 3. */
static volatile double vin[] = {1.5, -2.25, 0.1, 3.0e300, 1.0e-310, 7.0, -0.0, 2.5, -3.5, 1e20};
static volatile float fin[] = {1.5f, -2.25f, 0.1f, 3.0e38f, 1.0e-40f,
                               7.0f, -0.0f,  2.5f, -3.5f,   1e10f};
/* 9007199254740993 is 2^53 + 1 and 16777217 is 2^24 + 1, the first integers a double and a float
   can't hold, so converting them has to round. The most negative long is written as a subtraction
   because its magnitude doesn't fit in a long literal. */
static volatile long lin[] = {0,         1,       -1, 9007199254740993L, -9223372036854775807L - 1,
                              123456789, 16777217};

/* Reinterprets the bits through a union instead of converting the value, so -0.0 and NaN payloads
   stay visible: 1.5 gives 0x3ff8000000000000. */
static unsigned long dbits(double d) {
  union {
    double d;
    unsigned long u;
  } v = {d};
  return v.u;
}

static unsigned long fbits(float f) {
  union {
    float f;
    unsigned int u;
  } v = {f};
  return v.u;
}

static void kv(const char* key, unsigned i, unsigned long v) {
  put_str(key);
  put_char('[');
  put_udec(i);
  put_str("]=");
  put_hex(v);
  put_char('\n');
}

int main(void) {
  unsigned i, j;
  __asm__ volatile("mtfsfi 7,0");
  /* Harmonic-like series and a Newton square root. */
  double s = 0;
  /* Index 3 (3e300) is replaced by element 0, since one such term would swamp the whole sum: i =
     13 adds 1/13 * 1.5. */
  for (i = 1; i <= 200; i++) s += 1.0 / (double)i * vin[i % 10 == 3 ? 0 : i % 10];
  kv("series", 0, dbits(s));
  double x = vin[5], r = x;
  /* Newton's step for the square root of 7, starting from 7 itself: 7, 4, 2.875, 2.6549 and so on.
     Convergence is quadratic, so eight rounds are enough. */
  for (i = 0; i < 8; i++) r = 0.5 * (r + x / r);
  kv("newton", 0, dbits(r));
  kv("sqrt", 0, dbits(__builtin_sqrt(vin[5])));
  float fs = 0;
  for (i = 1; i <= 100; i++) fs += fin[i % 10 == 3 ? 0 : i % 10] / (float)i;
  kv("fseries", 0, fbits(fs));
  for (i = 0; i < 10; i++) {
    double a = vin[i], b = vin[(i + 3) % 10];
    kv("add", i, dbits(a + b));
    kv("mul", i, dbits(a * b));
    kv("div", i, dbits(a / b));
    kv("fma", i, dbits(__builtin_fma(a, b, vin[(i + 1) % 10])));
    kv("fms", i, dbits(__builtin_fma(a, b, -vin[(i + 1) % 10])));
    kv("floor", i, dbits(__builtin_floor(a)));
    kv("ceil", i, dbits(__builtin_ceil(a)));
    kv("trunc", i, dbits(__builtin_trunc(a)));
    kv("round", i, dbits(__builtin_round(a)));
    kv("fabs", i, dbits(__builtin_fabs(a)));
    kv("copysign", i, dbits(__builtin_copysign(a, b)));
    kv("to_float", i, fbits((float)a));
    /* Converting an out-of-range double to long is undefined in C, so values such as 3e300 and
       1e20 print 0 instead. The bounds lie just inside the real limits. */
    kv("to_long", i, (unsigned long)(a > -9e18 && a < 9e18 ? (long)a : 0));
    kv("to_ulong", i, (a >= 0 && a < 1.8e19) ? (unsigned long)a : 0);
    kv("to_int", i, (unsigned long)(a > -2e9 && a < 2e9 ? (int)a : 0));
    /* Packs four comparisons into bits 0 to 3. For i = 0, 1.5 < 3e300 sets <, <= and !=, giving 1
       + 2 + 8 = 0xb. */
    kv("less", i, (a < b) | (a <= b) << 1 | (a == b) << 2 | (a != b) << 3);
    float fa = fin[i], fb = fin[(i + 3) % 10];
    kv("fadd", i, fbits(fa + fb));
    kv("fmul", i, fbits(fa * fb));
    kv("fdiv", i, fbits(fa / fb));
    kv("ffma", i, fbits(__builtin_fmaf(fa, fb, fin[(i + 1) % 10])));
    kv("widen", i, dbits((double)fa));
    kv("fless", i, (fa < fb) | (fa >= fb) << 1);
  }
  for (i = 0; i < sizeof lin / sizeof lin[0]; i++) {
    kv("from_long", i, dbits((double)lin[i]));
    kv("from_ulong", i, dbits((double)(unsigned long)lin[i]));
    kv("long_to_float", i, fbits((float)lin[i]));
    /* The cast to int keeps the low 32 bits, so 2^53 + 1 becomes 1 and the most negative long
       becomes 0. */
    kv("int_to_double", i, dbits((double)(int)lin[i]));
  }
  /* Vector arithmetic on doubles and floats (lane order does not matter:
   * every lane is printed through its own element). */
  for (i = 0; i < 9; i++) {
    /* i stops at 8 so that i + 1 stays inside the ten elements; the other indices wrap. */
    __vector double va = {vin[i], vin[i + 1]}, vb = {vin[(i + 4) % 10], vin[(i + 7) % 10]};
    __vector double vs = va + vb, vp = va * vb, vq = va / vb, vm = vec_madd(va, vb, vs);
    for (j = 0; j < 2; j++) {
      kv("vadd", 2 * i + j, dbits(vs[j]));
      kv("vmul", 2 * i + j, dbits(vp[j]));
      kv("vdiv", 2 * i + j, dbits(vq[j]));
      kv("vmadd", 2 * i + j, dbits(vm[j]));
    }
    __vector float fa = {fin[i], fin[i + 1], fin[(i + 2) % 10], fin[(i + 5) % 10]};
    __vector float fb = {fin[(i + 4) % 10], fin[(i + 7) % 10], fin[(i + 1) % 10], fin[i]};
    __vector float fsum = fa + fb, fprod = fa * fb, fquo = fa / fb;
    __vector float ffl = vec_floor(fa), fce = vec_ceil(fb);
    __vector __bool int fcmp = vec_cmpgt(fa, fb);
    for (j = 0; j < 4; j++) {
      kv("vfadd", 4 * i + j, fbits(fsum[j]));
      kv("vfmul", 4 * i + j, fbits(fprod[j]));
      kv("vfdiv", 4 * i + j, fbits(fquo[j]));
      kv("vffloor", 4 * i + j, fbits(ffl[j]));
      kv("vfceil", 4 * i + j, fbits(fce[j]));
      /* A vector compare gives an all-ones or all-zeros mask in each lane, not 1 or 0. */
      kv("vfcmpgt", 4 * i + j, fcmp[j]);
    }
  }
  return 0;
}

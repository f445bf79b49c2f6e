/* Floating-point workload: double-precision matrix multiply, dot products
 * and a three-point stencil, Newton iterations for square roots and
 * reciprocals, polynomial evaluation by Horner's rule, single-precision
 * accumulation, and conversions between integers and floating point. Each
 * part prints the bits of its result as a checksum; the data come from a
 * fixed-seed generator and every operation is correctly rounded, so the
 * output is the same on every run and in both byte orders.
 *
 * WORKLOAD_SCALE repeats the whole set with fresh data each round; only the
 * first round's details are printed, then one checksum over all rounds. */
#include "qrt.h"

#ifndef WORKLOAD_SCALE
#define WORKLOAD_SCALE 1
#endif

static uint64_t rng_state;

static void rng_seed(uint64_t seed) { rng_state = seed; }

static uint32_t rng32(void) {
  rng_state = rng_state * 6364136223846793005UL + 1442695040888963407UL;
  return (uint32_t)(rng_state >> 32);
}

/* A double in [-1, 1) with 32 random bits. */
static double rnd(void) { return (double)(int32_t)rng32() / 2147483648.0; }

static uint64_t bits(double d) {
  uint64_t u;
  memcpy(&u, &d, sizeof u);
  return u;
}

static uint32_t fbits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

static uint64_t mix(uint64_t h, uint64_t v) {
  for (int i = 56; i >= 0; i -= 8) {
    h ^= (v >> i) & 0xff;
    h *= 0x100000001b3UL;
  }
  return h;
}

#define MIX_INIT 0xcbf29ce484222325UL

static int verbose;

static void report(const char* key, uint64_t v) {
  if (verbose) put_kv_hex(key, v);
}

/* ---- matrix multiply ----------------------------------------------------- */

#define MN 32
static double ma[MN][MN], mb[MN][MN], mc[MN][MN];

static uint64_t run_matmul(void) {
  for (int i = 0; i < MN; i++)
    for (int j = 0; j < MN; j++) {
      ma[i][j] = rnd();
      mb[i][j] = rnd();
    }
  for (int i = 0; i < MN; i++)
    for (int j = 0; j < MN; j++) {
      double s = 0.0;
      for (int k = 0; k < MN; k++) s += ma[i][k] * mb[k][j];
      mc[i][j] = s;
    }
  uint64_t h = MIX_INIT;
  for (int i = 0; i < MN; i++) h = mix(h, bits(mc[i][i]) ^ bits(mc[i][MN - 1 - i]));
  report("matmul", h);
  return h;
}

/* ---- dot products and a stencil ------------------------------------------ */

#define VN 2048
static double va[VN], vb[VN], vs[VN];

static uint64_t run_vectors(void) {
  for (int i = 0; i < VN; i++) {
    va[i] = rnd() * 100.0;
    vb[i] = rnd();
  }
  double dot = 0.0, norm = 0.0;
  for (int i = 0; i < VN; i++) {
    dot += va[i] * vb[i];
    norm += va[i] * va[i];
  }
  for (int pass = 0; pass < 4; pass++) {
    vs[0] = va[0];
    vs[VN - 1] = va[VN - 1];
    for (int i = 1; i < VN - 1; i++) vs[i] = 0.25 * va[i - 1] + 0.5 * va[i] + 0.25 * va[i + 1];
    for (int i = 0; i < VN; i++) va[i] = vs[i];
  }
  double lo = va[0], hi = va[0];
  for (int i = 1; i < VN; i++) {
    if (va[i] < lo) lo = va[i];
    if (va[i] > hi) hi = va[i];
  }
  uint64_t h = mix(mix(mix(mix(MIX_INIT, bits(dot)), bits(norm)), bits(lo)), bits(hi));
  report("vectors", h);
  return h;
}

/* ---- Newton iterations ---------------------------------------------------- */

static uint64_t run_newton(void) {
  uint64_t h = MIX_INIT;
  for (int n = 0; n < 400; n++) {
    double a = 1.0 + (rnd() + 1.0) * 1000.0;
    double r = a > 1.0 ? a / 2.0 : 1.0; /* square root */
    for (int k = 0; k < 12; k++) r = 0.5 * (r + a / r);
    double y = 1.0 / 1024.0; /* reciprocal, by y(2 - ay) */
    for (int k = 0; k < 12; k++) y = y * (2.0 - a * y);
    h = mix(mix(h, bits(r)), bits(y));
  }
  report("newton", h);
  return h;
}

/* ---- polynomials ---------------------------------------------------------- */

static uint64_t run_poly(void) {
  static const double c[] = {1.0,         -0.5,          0.125,         -1.0 / 48.0,
                             1.0 / 384.0, -1.0 / 3840.0, 1.0 / 46080.0, -1.0 / 645120.0};
  uint64_t h = MIX_INIT;
  double total = 0.0;
  for (int n = 0; n < 2000; n++) {
    double x = rnd() * 4.0, p = 0.0;
    for (int k = 7; k >= 0; k--) p = p * x + c[k];
    total += p;
  }
  h = mix(h, bits(total));
  report("poly", h);
  return h;
}

/* ---- single precision and conversions ------------------------------------- */

static uint64_t run_convert(void) {
  float acc = 0.0f, prod = 1.0f;
  int64_t isum = 0;
  uint64_t usum = 0;
  for (int n = 0; n < 3000; n++) {
    double d = rnd() * 1.0e6;
    float f = (float)d;
    acc += f * 0.001f;
    prod = prod * 1.0001f;
    isum += (int64_t)d;
    usum += (uint64_t)(d < 0 ? -d : d);
    isum += (int32_t)(f / 3.0f);
  }
  double back = (double)isum / 7.0 + (double)usum;
  uint64_t h = mix(mix(mix(mix(MIX_INIT, fbits(acc)), fbits(prod)), (uint64_t)isum), bits(back));
  report("convert", h);
  return h;
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  uint64_t total = MIX_INIT;
  for (unsigned round = 0; round < WORKLOAD_SCALE; round++) {
    verbose = round == 0;
    rng_seed(0xf10a7000UL + round);
    total = mix(total, run_matmul());
    total = mix(total, run_vectors());
    total = mix(total, run_newton());
    total = mix(total, run_poly());
    total = mix(total, run_convert());
    if (verbose) report("round", total);
  }
  put_str("rounds=");
  put_udec(WORKLOAD_SCALE);
  put_char('\n');
  put_kv_hex("total", total);
  return 0;
}

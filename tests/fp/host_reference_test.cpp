// The library against the host's IEEE arithmetic: double precision under the
// four rounding modes, and __float128 under rounding to nearest. The host
// detects tininess after rounding while the library detects it before, so
// underflow is compared only where the two definitions agree.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

#include "fp_fixture.h"

namespace {

typedef unsigned __int128 u128;

double as_double(uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

uint64_t random_double(std::mt19937_64& rng) {
  uint64_t r = rng();
  uint64_t e = (rng() % 4 == 0) ? rng() % 60 : 1023 - 40 + rng() % 80;
  if (rng() % 16 == 0) e = 2047 - rng() % 60;
  return (r & 0x800FFFFFFFFFFFFFull) | (e << 52);
}

enum Op { kAdd, kMul, kDiv, kSqrt, kFma };

// The host result; volatile operands keep the compiler from folding under a
// rounding mode it does not know about.
double host(Op op, double a, double b, double c) {
  volatile double x = a, y = b, z = c;
  switch (op) {
    case kAdd:
      return x + y;
    case kMul:
      return x * y;
    case kDiv:
      return x / y;
    case kSqrt:
      return std::sqrt(x);
    case kFma:
      return std::fma(x, y, z);
  }
  return 0;
}

uint64_t library(FpFixture& fx, Op op, uint64_t a, uint64_t b, uint64_t c, int mode) {
  fx.start(uint64_t(mode));
  FP160 x = from_dp(a), y = from_dp(b), z = from_dp(c);
  switch (op) {
    case kAdd:
      FP160_Add(&x, &y, mode);
      break;
    case kMul:
      FP160_Multiply(&x, &y);
      break;
    case kDiv:
      FP160_Divide(&x, &y);
      break;
    case kSqrt:
      FP160_Sqrt(&x);
      break;
    case kFma:
      FP160_Multiply(&x, &y);
      FP160_Add(&x, &z, mode);
      break;
  }
  uint64_t r = 0;
  FP_Convert_ExceptionHandler64(&fx.iop, &x, &r, 0, uint32_t(mode));
  return r;
}

TEST(HostReference, DoubleArithmeticInEveryMode) {
  FpFixture fx;
  std::mt19937_64 rng(2024);
  const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
  int failures = 0;
  for (int k = 0; k < 4000; k++) {
    Op op = Op(k % 5);
    uint64_t a = random_double(rng), b = random_double(rng), c = random_double(rng);
    if (op == kSqrt) a &= ~(1ull << 63);
    for (int mode = 0; mode < 4; mode++) {
      std::fesetround(modes[mode]);
      std::feclearexcept(FE_ALL_EXCEPT);
      double h = host(op, as_double(a), as_double(b), as_double(c));
      bool host_inexact = std::fetestexcept(FE_INEXACT) != 0;
      bool host_invalid = std::fetestexcept(FE_INVALID) != 0;
      std::fesetround(FE_TONEAREST);
      uint64_t hb;
      std::memcpy(&hb, &h, sizeof hb);
      uint64_t got = library(fx, op, a, b, c, mode);
      if (host_invalid || std::isnan(h)) continue;  // NaN payload rules differ by design
      bool ok =
          got == hb && ((fx.fpscr() & FPS_FI) != 0 || (fx.fpscr() & FPS_OX) != 0) == host_inexact;
      // Tininess after rounding (host) never reports underflow where the library does not.
      if (ok && (fx.fpscr() & FPS_UX) == 0) {
        std::feclearexcept(FE_ALL_EXCEPT);
        std::fesetround(modes[mode]);
        host(op, as_double(a), as_double(b), as_double(c));
        ok = std::fetestexcept(FE_UNDERFLOW) == 0;
        std::fesetround(FE_TONEAREST);
      }
      if (!ok && ++failures <= 8)
        ADD_FAILURE() << "op " << op << " mode " << mode << std::hex << " a=" << a << " b=" << b
                      << " c=" << c << " got " << got << " host " << hb;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(HostReference, QuadArithmeticToNearest) {
  FpFixture fx;
  std::mt19937_64 rng(4048);
  int failures = 0;
  for (int k = 0; k < 4000; k++) {
    u128 a = (u128(rng()) << 64) | rng(), b = (u128(rng()) << 64) | rng();
    // exponents near the middle so that every result is a normal number
    a = (a & ~(u128(0x7FFF) << 112)) | (u128(16383 - 30 + rng() % 60) << 112);
    b = (b & ~(u128(0x7FFF) << 112)) | (u128(16383 - 30 + rng() % 60) << 112);
    __float128 x, y, h;
    std::memcpy(&x, &a, 16);
    std::memcpy(&y, &b, 16);
    int op = k % 3;
    volatile __float128 vx = x, vy = y;
    h = op == 0 ? vx + vy : op == 1 ? vx * vy : vx / vy;
    u128 hb;
    std::memcpy(&hb, &h, 16);
    uint64_t qa[2] = {uint64_t(a), uint64_t(a >> 64)}, qb[2] = {uint64_t(b), uint64_t(b >> 64)};
    FP160 fa, fb;
    FP160_ConvertFromQP(&fa, qa, "a");
    FP160_ConvertFromQP(&fb, qb, "b");
    if (op == 0) FP160_Add(&fa, &fb, 0);
    if (op == 1) FP160_Multiply(&fa, &fb);
    if (op == 2) {
      fa.extended_quotient = 1;
      FP160_Divide(&fa, &fb);
    }
    fx.start(0);
    uint64_t r[2] = {0, 0};
    FP_Convert_ExceptionHandler128(&fx.iop, &fa, r, 0, 0);
    u128 got = (u128(r[1]) << 64) | r[0];
    if (got != hb && ++failures <= 8) ADD_FAILURE() << "quad op " << op << " case " << k;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace

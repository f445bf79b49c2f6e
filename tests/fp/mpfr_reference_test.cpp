// The library against MPFR, bit for bit: result, FR, FI, FPRF and the exception
// bits, on a table of edge operands and on random operands, for every format and
// the four FPSCR rounding modes. Each operation is one test over all cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fp_fixture.h"

#ifdef QUENDALOR_HAVE_MPFR
#include <gmp.h>
#include <mpfr.h>

namespace {

typedef unsigned __int128 u128;

// Describes a binary format with an implicit integer bit, in patterns held in a u128. The masks
// derive from p, ebits and width, so the conversion and comparison code needs no case per format.
// For double, bias() is 1023, emin() is -1022 and frac_mask() covers 52 bits.
struct Fmt {
  const char* name;
  int p;      // precision including the integer bit
  int ebits;  // exponent field width
  int width;  // bits of the pattern
  int bias() const { return (1 << (ebits - 1)) - 1; }
  int emin() const { return 1 - bias(); }
  int emax() const { return bias(); }
  u128 sign_bit() const { return u128(1) << (width - 1); }
  u128 frac_mask() const { return (u128(1) << (p - 1)) - 1; }
  u128 exp_ones() const { return ((u128(1) << ebits) - 1) << (p - 1); }
};
// The 80-bit form is compared as a 64-bit-precision format of its own and
// re-expressed in the quad layout it is delivered in.
const Fmt kX80{"x80", 64, 15, 80};
// In these four formats p + ebits equals the width. For kX80 the sum is 79, so its pattern leaves
// bit 78 unused below the sign.
const Fmt kHalf{"half", 11, 5, 16}, kSingle{"single", 24, 8, 32}, kDouble{"double", 53, 11, 64},
    kQuad{"quad", 113, 15, 128};

// Round does no arithmetic; it stands for a conversion from the input format to the output format.
enum class Op { Add, Sub, Mul, Div, Sqrt, Fma, Round };

// The index is the FPSCR rounding field: 0 nearest, 1 toward zero, 2 up, 3 down.
mpfr_rnd_t rnd_of(int mode) {
  static const mpfr_rnd_t r[4] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};
  return r[mode];
}

// The GMP calls take an unsigned long, so the value goes in as two 64-bit halves; this needs a
// 64-bit unsigned long.
void set_u128(mpz_t z, u128 v) {
  mpz_set_ui(z, uint64_t(v >> 64));
  mpz_mul_2exp(z, z, 64);
  mpz_add_ui(z, z, uint64_t(v));
}
// Works on a copy because the shift would destroy the argument. The callers pass nonnegative
// integers below 2^128; higher bits would be lost.
u128 get_u128(const mpz_t z) {
  mpz_t t;
  mpz_init_set(t, z);
  uint64_t lo = mpz_get_ui(t);
  mpz_fdiv_q_2exp(t, t, 64);
  uint64_t hi = mpz_get_ui(t);
  mpz_clear(t);
  return (u128(hi) << 64) | lo;
}

bool is_nan(const Fmt& f, u128 v) {
  return (v & f.exp_ones()) == f.exp_ones() && (v & f.frac_mask()) != 0;
}
// A signalling NaN has the top fraction bit clear, which is bit p - 2: bit 22 in single format.
bool is_snan(const Fmt& f, u128 v) { return is_nan(f, v) && !((v >> (f.p - 2)) & 1); }

// Exact conversion from a pattern; x must have at least f.p bits of precision or the value would
// be rounded.
void to_mpfr(mpfr_t x, const Fmt& f, u128 v) {
  bool neg = (v & f.sign_bit()) != 0;
  u128 e = (v >> (f.p - 1)) & ((u128(1) << f.ebits) - 1);
  u128 frac = v & f.frac_mask();
  if (e == (u128(1) << f.ebits) - 1) {
    if (frac)
      mpfr_set_nan(x);
    else
      mpfr_set_inf(x, neg ? -1 : 1);
    return;
  }
  mpz_t z;
  mpz_init(z);
  long scale;
  if (e == 0) {
    set_u128(z, frac);
    // Subnormals share the exponent of the smallest normal number and have no integer bit. In
    // double format the scale is -1022 - 52 = -1074, so fraction 1 gives 2^-1074.
    scale = f.emin() - (f.p - 1);
  } else {
    set_u128(z, frac | (u128(1) << (f.p - 1)));
    // The significand is an integer of p bits, so the scale also takes off p - 1. For 1.0 in
    // double it is 1023 - 1023 - 52 = -52, and 2^52 times 2^-52 is 1.
    scale = long(e) - f.bias() - (f.p - 1);
  }
  mpfr_set_z_2exp(x, z, scale, MPFR_RNDN);  // exact at the precision used
  if (neg) mpfr_neg(x, x, MPFR_RNDN);
  // An mpz zero has no sign, so a negative zero has to receive it here; the sign matters for zero
  // sums and for the infinity of a division by zero.
  if (mpfr_zero_p(x) && neg) mpfr_setsign(x, x, 1, MPFR_RNDN);
  mpz_clear(z);
}

// Pattern of a value already representable in the format.
u128 from_mpfr(const mpfr_t x, const Fmt& f) {
  u128 sign = mpfr_signbit(x) ? f.sign_bit() : 0;
  if (mpfr_nan_p(x)) return f.exp_ones() | (u128(1) << (f.p - 2));
  if (mpfr_inf_p(x)) return sign | f.exp_ones();
  if (mpfr_zero_p(x)) return sign;
  // MPFR keeps significands in [1/2, 1), so its exponent is one above the IEEE one: 1.0 has
  // mpfr_get_exp of 1 and E of 0.
  long E = mpfr_get_exp(x) - 1;  // unbiased exponent
  mpfr_t t;
  mpfr_init2(t, f.p + 2);
  mpfr_abs(t, x, MPFR_RNDN);
  mpz_t z;
  mpz_init(z);
  u128 r;
  if (E < f.emin()) {
    // Scales the smallest subnormal to the integer 1, so the integer read back is the fraction
    // field itself, with an exponent field of zero.
    mpfr_mul_2si(t, t, (f.p - 1) - f.emin(), MPFR_RNDN);
    mpfr_get_z(z, t, MPFR_RNDN);
    r = sign | get_u128(z);
  } else {
    mpfr_mul_2si(t, t, (f.p - 1) - E, MPFR_RNDN);
    mpfr_get_z(z, t, MPFR_RNDN);
    // The scaled integer lies between 2^(p-1) and 2^p and so includes the integer bit, which the
    // mask removes because the format does not store it.
    r = sign | (u128(E + f.bias()) << (f.p - 1)) | (get_u128(z) & f.frac_mask());
  }
  mpz_clear(z);
  mpfr_clear(t);
  return r;
}

// The expected result in the output format's own layout, with the status bits that go with it. fi
// also stands for XX. check_fr is cleared where FR is not compared, which is the overflow case.
struct Expect {
  u128 bits;
  bool fi, fr, ox, ux, zx, vxsnan, vxisi, vxidi, vxzdz, vximz, vxsqrt;
  bool check_fr;
};

// Returns MPFR's ternary value: zero for an exact result, otherwise the sign of the rounded result
// minus the exact one. FI and FR are derived from it.
int apply(Op op, mpfr_t r, mpfr_t a, mpfr_t b, mpfr_t c, mpfr_rnd_t rnd) {
  switch (op) {
    case Op::Add:
      return mpfr_add(r, a, b, rnd);
    case Op::Sub:
      return mpfr_sub(r, a, b, rnd);
    case Op::Mul:
      return mpfr_mul(r, a, b, rnd);
    case Op::Div:
      return mpfr_div(r, a, b, rnd);
    case Op::Sqrt:
      return mpfr_sqrt(r, a, rnd);
    case Op::Fma:
      return mpfr_fma(r, a, b, c, rnd);
    case Op::Round:
      return mpfr_set(r, a, rnd);
  }
  return 0;
}

// The Power ISA result of op on operands of format `in`, delivered in format `out`,
// with every exception disabled.
Expect reference(Op op, const Fmt& in, const Fmt& out, u128 A, u128 B, u128 C, int mode) {
  Expect x{};
  x.check_fr = true;
  // Unary operations ignore B, and C counts for the fused form alone, so a NaN in an unused
  // operand must not affect the result.
  bool nan_in = is_nan(in, A) || ((op != Op::Sqrt && op != Op::Round) && is_nan(in, B)) ||
                (op == Op::Fma && is_nan(in, C));
  if (nan_in) {
    // The first NaN operand, quieted (for the fused form in product-first order a, b, c).
    u128 n = is_nan(in, A) ? A : is_nan(in, B) ? B : C;
    // Every operand that takes part counts here, not just the one delivered: a quiet NaN in A with
    // a signalling one in B returns A and still sets VXSNAN.
    x.vxsnan = is_snan(in, A) || (op != Op::Sqrt && op != Op::Round && is_snan(in, B)) ||
               (op == Op::Fma && is_snan(in, C));
    // Re-express the NaN in the output format: payload from the top fraction bits.
    u128 frac = n & in.frac_mask();
    // Fractions are aligned at the top, so narrowing drops the low payload bits and widening
    // appends zeros. A narrowed signalling NaN whose fraction becomes zero remains a NaN, since
    // the quiet bit is set below.
    frac = in.p >= out.p ? frac >> (in.p - out.p) : frac << (out.p - in.p);
    x.bits = ((n & in.sign_bit()) ? out.sign_bit() : 0) | out.exp_ones() | frac |
             (u128(1) << (out.p - 2));
    return x;
  }
  // The exponent range is global MPFR state. It is widened so that intermediate results neither
  // overflow nor underflow, and it must be restored before returning.
  mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());
  mpfr_t a, b, c, hi, r;
  mpfr_inits2(in.p, a, b, c, (mpfr_ptr)0);
  mpfr_init2(hi, 3 * in.p + 64);
  mpfr_init2(r, out.p);
  to_mpfr(a, in, A);
  to_mpfr(b, in, B);
  to_mpfr(c, in, C);
  mpfr_rnd_t rnd = rnd_of(mode);
  mpfr_clear_flags();
  // Rounding toward zero keeps the test for tiny results right: an exact value below the smallest
  // normal number cannot be raised to it, and one at or above it cannot fall below.
  apply(op, hi, a, b, c, MPFR_RNDZ);
  // NaN operands have already returned, so a NaN here means an invalid operation.
  bool invalid = mpfr_nan_p(hi);
  if (invalid) {
    if (op == Op::Add || op == Op::Sub || op == Op::Fma) x.vxisi = true;
    if (op == Op::Mul || op == Op::Fma) {
      bool ai = mpfr_inf_p(a), bi = mpfr_inf_p(b), az = mpfr_zero_p(a), bz = mpfr_zero_p(b);
      // For the fused form VXISI was assumed above; infinity times zero replaces it, so just one
      // of the two causes is expected.
      if ((ai && bz) || (bi && az)) x.vximz = true, x.vxisi = false;
    }
    // Two quotients of non-NaN operands are invalid, infinity by infinity and zero by zero, so the
    // kind of a tells them apart.
    if (op == Op::Div) (mpfr_inf_p(a) ? x.vxidi : x.vxzdz) = true;
    if (op == Op::Sqrt) x.vxsqrt = true;
    x.bits = out.exp_ones() | (u128(1) << (out.p - 2));
  } else if (op == Op::Div && mpfr_zero_p(b) && !mpfr_zero_p(a) && !mpfr_inf_p(a)) {
    // Infinity divided by zero does not come here: it is an exact infinity and sets no ZX.
    x.zx = true;
    x.bits = (mpfr_signbit(a) != mpfr_signbit(b) ? out.sign_bit() : 0) | out.exp_ones();
  } else {
    mpfr_t minnorm;
    mpfr_init2(minnorm, 8);
    mpfr_set_ui_2exp(minnorm, 1, out.emin(), MPFR_RNDN);
    // Tininess is judged before rounding to the output format. A value just under the smallest
    // normal number counts as tiny even if rounding then lifts it to that number.
    bool tiny = !mpfr_zero_p(hi) && !mpfr_inf_p(hi) && mpfr_cmpabs(hi, minnorm) < 0;
    mpfr_clear(minnorm);
    // Overflow: the result rounded with an unbounded exponent exceeds the format.
    apply(op, r, a, b, c, rnd);
    bool neg = mpfr_signbit(r);
    if (!mpfr_inf_p(r) && !mpfr_zero_p(r) && mpfr_get_exp(r) - 1 > out.emax()) {
      x.ox = true;
      x.fi = true;
      x.check_fr = false;
      // Nearest overflows to infinity, and the directed modes do so only when rounding away from
      // zero. Otherwise the largest finite number results, so a positive overflow in mode 3 gives
      // 0x7FEFFFFFFFFFFFFF in double.
      bool inf = mode == 0 || (mode == 2 && !neg) || (mode == 3 && neg);
      u128 s = neg ? out.sign_bit() : 0;
      x.bits = inf ? s | out.exp_ones()
                   : s | (out.exp_ones() - (u128(1) << (out.p - 1))) | out.frac_mask();
    } else {
      // mpfr_subnormalize expects emin set to the exponent of the smallest subnormal in MPFR's
      // convention: for double -1022 - 53 + 2 = -1073, the exponent of 2^-1074.
      mpfr_set_emin(out.emin() - out.p + 2);
      mpfr_set_emax(out.emax() + 1);
      int t = apply(op, r, a, b, c, rnd);
      t = mpfr_check_range(r, t, rnd);
      // Rounds again at the shorter subnormal precision. It uses the ternary value of the first
      // rounding to avoid a double rounding error, so t must be passed on through each step.
      t = mpfr_subnormalize(r, t, rnd);
      x.bits = from_mpfr(r, out);
      x.fi = t != 0;
      // FR means that rounding increased the magnitude, so for negative results the ternary value
      // is negative too.
      x.fr = mpfr_signbit(r) ? t < 0 : t > 0;
      // With the exception disabled, underflow needs a result that is both tiny and inexact; an
      // exact subnormal sets no UX.
      x.ux = tiny && x.fi;
    }
  }
  mpfr_clears(a, b, c, hi, r, (mpfr_ptr)0);
  mpfr_set_emin(old_min);
  mpfr_set_emax(old_max);
  return x;
}

// ---------------------------------------------------------------------------
// The library side.

FP160 load(const Fmt& f, u128 v) {
  FP160 x;
  if (f.width == 128) {
    uint64_t q[2] = {uint64_t(v), uint64_t(v >> 64)};
    FP160_ConvertFromQP(&x, q, "op");
  } else if (f.width == 64) {
    uint64_t d = uint64_t(v);
    FP160_ConvertFromDP(&x, &d, "op");
  } else if (f.width == 32) {
    // Single operands enter in double format, the form in which registers hold them.
    uint64_t d = ConvSPtoDP(uint32_t(v));
    FP160_ConvertFromDP(&x, &d, "op");
  } else {
    FP160_ConvertFromHP(&x, uint32_t(v), "op");
  }
  return x;
}

// Bits as the library delivers them: a single result comes in double layout and an 80-bit one in
// quad layout. compare converts the expectation to match.
struct Got {
  u128 bits;
  uint64_t fpscr;
};

Got run(FpFixture& fx, Op op, const Fmt& in, const Fmt& out, u128 A, u128 B, u128 C, int mode) {
  fx.start(uint64_t(mode));
  FP160 a = load(in, A), b = load(in, B), c = load(in, C);
  bool quad = in.width == 128;
  switch (op) {
    case Op::Add:
      FP160_Add(&a, &b, mode);
      break;
    case Op::Sub:
      // Subtraction is addition with the sign of B flipped, but a NaN operand must keep its sign
      // because it can become the result.
      if (!is_nan(in, B)) b.sign ^= 1;
      FP160_Add(&a, &b, mode);
      break;
    case Op::Mul:
      FP160_Multiply(&a, &b);
      break;
    case Op::Div:
      if (quad) a.extended_quotient = 1;
      FP160_Divide(&a, &b);
      break;
    case Op::Sqrt:
      // The root routines are called for positive finite nonzero operands; NaN, infinity and zero
      // go through the NaN check, and negative operands become an invalid result below.
      if (a.exponent == 0xFFFFFFFF || a.exponent == 0) {
        FP160_CheckNaN_Operand(&a, &a);
      } else if (a.sign) {
        FP160_Init(&a, "sqrt");
        a.exponent = 0xFFFFFFFF;
        a.significand_hi = FP160_QUIET_BIT;
        FP160_Mark_Exception(&a, FP160_INVALID, FP160_CAUSE_SQRT_NEG, "test", "sqrt");
      } else if (quad) {
        FP160_Q_Sqrt(&a);
      } else {
        FP160_Sqrt(&a);
      }
      if (a.exponent == 0xFFFFFFFF && !a.sign && FP160_IsFractionZero(&a)) break;  // +Inf
      // Negative infinity came through the first branch unchanged and has its own cause code. The
      // NaN built for negative numbers has a nonzero fraction, so it passes both of these tests
      // untouched.
      if (a.exponent == 0xFFFFFFFF && a.sign && FP160_IsFractionZero(&a)) {
        FP160_Init(&a, "sqrt");
        a.exponent = 0xFFFFFFFF;
        a.significand_hi = FP160_QUIET_BIT;
        FP160_Mark_Exception(&a, FP160_INVALID, FP160_CAUSE_SQRT_NEG_INF, "test", "sqrt");
      }
      break;
    case Op::Fma:
      if (quad) a.extended_product = 1;
      FP160_Multiply(&a, &b);
      // Inexactness is expected for the final sum alone, so a flag left by the product must not
      // reach the conversion.
      if (quad) a.flags &= ~FP160_INEXACT;
      FP160_Add(&a, &c, mode);
      break;
    case Op::Round:
      // Just the NaN check is needed here, since the rounding happens in the conversion to the
      // output format below.
      FP160_CheckNaN_Operand(&a, &a);
      break;
  }
  Got g{};
  if (out.width == 64) {
    uint64_t r = 0;
    FP_Convert_ExceptionHandler64(&fx.iop, &a, &r, 0, mode);
    g.bits = r;
  } else if (out.width == 32) {
    uint64_t r = 0;
    FP160_Convert_to_32_as_DW(&fx.iop, &a, &r, 0, mode);
    g.bits = r;
  } else if (out.width == 128) {
    uint64_t r[2] = {0, 0};
    FP_Convert_ExceptionHandler128(&fx.iop, &a, r, 0, mode);
    g.bits = (u128(r[1]) << 64) | r[0];
  } else if (out.width == 80) {
    uint64_t r[2] = {0, 0};
    FP_Convert_ExceptionHandler80(&fx.iop, &a, r, 0, mode);
    g.bits = (u128(r[1]) << 64) | r[0];
  } else {
    uint16_t r = 0;
    FP_Convert_ExceptionHandler16(&fx.iop, &a, &r, 0, mode);
    g.bits = r;
  }
  // Read after the conversion, as the handlers above take the fixture's iop and report the status
  // there.
  g.fpscr = fx.fpscr();
  return g;
}

// Moves the 15 exponent bits up to bit 112 and the 63 fraction bits up by 49, which leaves the low
// 49 bits of the quad fraction zero.
u128 x80_to_quad_layout(u128 v) {
  return ((v >> 79) & 1) << 127 | ((v >> 63) & 0x7FFF) << 112 | (v & ((u128(1) << 63) - 1)) << 49;
}

// Classifies the expected value in its own format. A single subnormal must be reported as
// denormalized although its double layout has a normal exponent.
uint64_t fprf_of(const Fmt& f, u128 v) {
  if (f.width == 80) {
    u128 q = x80_to_quad_layout(v);
    uint64_t qq[2] = {uint64_t(q), uint64_t(q >> 64)};
    return micro_QUAD_FPRF(qq, 3);
  }
  if (f.width == 16) return micro_HALF_FPRF(uint32_t(v));
  if (f.width == 32) return micro_SGL_FPRF(uint32_t(v));
  if (f.width == 64) {
    uint64_t d = uint64_t(v);
    return micro_DBL_FPRF(&d, 3);
  }
  uint64_t q[2] = {uint64_t(v), uint64_t(v >> 64)};
  return micro_QUAD_FPRF(q, 3);
}

std::string hex(u128 v) {
  char b[40];
  std::snprintf(b, sizeof b, "%016llx%016llx", (unsigned long long)(v >> 64),
                (unsigned long long)v);
  return b;
}

// Compares one case; returns an empty string or a description of the mismatch.
std::string compare(const Fmt& in, const Fmt& out, Op op, u128 A, u128 B, u128 C, int mode,
                    const Expect& x, const Got& g) {
  // Converts a copy: x.bits must stay in the output format for the FPRF check at the end.
  u128 want = x.bits;
  if (out.width == 32) want = ConvSPtoDP(uint32_t(want));
  if (out.width == 80) want = x80_to_quad_layout(want);
  uint64_t f = g.fpscr;
  std::string why;
  auto bit = [&](const char* name, uint32_t m, bool expect) {
    if (((f & m) != 0) != expect)
      why += std::string(" ") + name + (expect ? " missing" : " unexpected");
  };
  if (g.bits != want) why += " result " + hex(g.bits) + " want " + hex(want);
  bit("FI", FPS_FI, x.fi);
  if (x.check_fr) bit("FR", FPS_FR, x.fr);
  bit("OX", FPS_OX, x.ox);
  bit("UX", FPS_UX, x.ux);
  bit("ZX", FPS_ZX, x.zx);
  // XX has no field of its own in Expect. Each run starts with a new FPSCR value, so it must agree
  // with FI.
  bit("XX", FPS_XX, x.fi);
  bit("VXSNAN", FPS_VXSNAN, x.vxsnan);
  bit("VXISI", FPS_VXISI, x.vxisi);
  bit("VXIDI", FPS_VXIDI, x.vxidi);
  bit("VXZDZ", FPS_VXZDZ, x.vxzdz);
  bit("VXIMZ", FPS_VXIMZ, x.vximz);
  bit("VXSQRT", FPS_VXSQRT, x.vxsqrt);
  uint64_t fprf = (f & FPS_FPRF) >> 12;
  if (fprf != fprf_of(out, x.bits)) why += " FPRF";
  if (why.empty()) return why;
  char head[160];
  std::snprintf(head, sizeof head, "%s->%s op %d mode %d: ", in.name, out.name, int(op), mode);
  return head + std::string("A=") + hex(A) + " B=" + hex(B) + " C=" + hex(C) + " :" + why;
}

// Edge operands of a format: zeros, subnormals, normal boundaries, infinities,
// NaNs with payloads, values around one and around the rounding boundaries.
std::vector<u128> edges(const Fmt& f) {
  u128 one = u128(f.bias()) << (f.p - 1);
  // The largest finite number has an exponent field one below all ones and a full fraction:
  // 0x7FEFFFFFFFFFFFFF in double.
  u128 maxn = (f.exp_ones() - (u128(1) << (f.p - 1))) | f.frac_mask();
  u128 minn = u128(1) << (f.p - 1);
  // The entries with exponent bias - p are 2^-p, half a unit in the last place of one. Added to
  // one they produce ties and near ties.
  std::vector<u128> v = {
      0,
      1,
      2,
      3,
      f.frac_mask(),
      f.frac_mask() - 1,
      minn,
      minn + 1,
      maxn,
      maxn - 1,
      one,
      one + 1,
      one - 1,
      one | (u128(1) << (f.p - 2)),
      (u128(f.bias() + 1) << (f.p - 1)) | 1,
      (u128(f.bias() - 1) << (f.p - 1)) | f.frac_mask(),
      (u128(f.bias() + f.p) << (f.p - 1)) | 5,
      (u128(f.bias() - f.p) << (f.p - 1)) | 3,
      u128(f.bias() - f.p) << (f.p - 1),                             // half an ulp of one
      (u128(f.bias() - f.p) << (f.p - 1)) | (u128(1) << (f.p - 2)),  // just above half
      u128(f.bias() - f.p - 1) << (f.p - 1),                         // a quarter ulp
      f.exp_ones(),
      f.exp_ones() | (u128(1) << (f.p - 2)),
      f.exp_ones() | (u128(1) << (f.p - 2)) | 0x15,
      f.exp_ones() | 0x2B};
  // The count is fixed before the loop because the vector grows inside it. The 25 positive
  // patterns become 50.
  size_t n = v.size();
  for (size_t i = 0; i < n; i++) v.push_back(v[i] | f.sign_bit());
  return v;
}

u128 random_operand(std::mt19937_64& rng, const Fmt& f) {
  u128 r = (u128(rng()) << 64) | rng();
  // The full 128-bit width is left out since shifting a u128 by 128 is undefined.
  if (f.width < 128) r &= (u128(1) << f.width) - 1;
  // Most operands get an exponent near the middle or near either end, so that
  // sums, products and quotients reach the overflow and underflow boundaries.
  unsigned pick = unsigned(rng() % 8);
  u128 emask = ((u128(1) << f.ebits) - 1);
  u128 e;
  // Three picks in eight lie within 8 of the bias, two near zero, two near the top, and one keeps
  // the random exponent field. That last pick alone can produce infinities and NaNs.
  if (pick < 3)
    e = u128(f.bias()) + (rng() % 16) - 8;
  else if (pick < 5)
    e = rng() % (f.p + 4);
  else if (pick < 7)
    e = emask - 1 - (rng() % (f.p + 4));
  else
    e = (r >> (f.p - 1)) & emask;
  if (pick < 7 && e >= emask) e = emask - 1;
  if ((rng() & 15) == 0)
    r &= ~(f.frac_mask() >> (rng() % (f.p - 1)));  // short significands: exact results
  return (r & ~(emask << (f.p - 1))) | (e << (f.p - 1));
}

// Runs op over the edge table (pairs) and random operands for every mode.
void differential(Op op, const Fmt& in, const Fmt& out, int random_cases) {
  FpFixture fx;
  // The seed is fixed per operation and format pair, so a failing case comes back on every run.
  std::mt19937_64 rng(0x5eed0000u + unsigned(op) * 131 + unsigned(in.width) * 7 +
                      unsigned(out.width));
  std::vector<u128> e = edges(in);
  int failures = 0, cases = 0;
  auto one = [&](u128 A, u128 B, u128 C) {
    for (int mode = 0; mode < 4; mode++) {
      Expect x = reference(op, in, out, A, B, C, mode);
      Got g = run(fx, op, in, out, A, B, C, mode);
      std::string why = compare(in, out, op, A, B, C, mode, x, g);
      cases++;
      // Reports the first eight mismatches in full and goes on counting the rest for the final
      // message.
      if (!why.empty() && ++failures <= 8) ADD_FAILURE() << why;
    }
  };
  bool unary = op == Op::Sqrt || op == Op::Round;
  for (size_t i = 0; i < e.size(); i++) {
    if (unary) {
      one(e[i], 0, 0);
      continue;
    }
    for (size_t j = 0; j < e.size(); j++)
      one(e[i], e[j], op == Op::Fma ? e[(i + j) % e.size()] : 0);
  }
  for (int k = 0; k < random_cases; k++) {
    u128 A = random_operand(rng, in), B = random_operand(rng, in), C = random_operand(rng, in);
    if (op == Op::Fma && (k & 3) == 0) {
      // An addend close to minus the product: cancellation.
      Expect p = reference(Op::Mul, in, in, A, B, 0, 0);
      // The product is rounded to nearest, negated and moved by -1, 0 or +1 in its last place, so
      // the sum cancels almost completely and exposes low product bits lost too early.
      if (!p.ox && !is_nan(in, p.bits)) C = (p.bits ^ in.sign_bit()) + (rng() % 3) - 1;
    }
    one(A, B, C);
  }
  EXPECT_EQ(failures, 0) << failures << " of " << cases << " cases differ";
}

// Each call compares 50 by 50 edge pairs and 3000 random cases in four modes, 22000 comparisons in
// all.
TEST(MpfrReference, AddSubtractEveryFormat) {
  for (const Fmt* f : {&kSingle, &kDouble, &kQuad}) {
    differential(Op::Add, *f, *f, 3000);
    differential(Op::Sub, *f, *f, 3000);
  }
}

TEST(MpfrReference, MultiplyEveryFormat) {
  for (const Fmt* f : {&kSingle, &kDouble, &kQuad}) differential(Op::Mul, *f, *f, 3000);
}

TEST(MpfrReference, DivideEveryFormat) {
  for (const Fmt* f : {&kSingle, &kDouble, &kQuad}) differential(Op::Div, *f, *f, 3000);
}

TEST(MpfrReference, FusedMultiplyAddEveryFormat) {
  for (const Fmt* f : {&kSingle, &kDouble, &kQuad}) differential(Op::Fma, *f, *f, 3000);
}

TEST(MpfrReference, SquareRootEveryFormat) {
  for (const Fmt* f : {&kSingle, &kDouble, &kQuad}) differential(Op::Sqrt, *f, *f, 3000);
}

TEST(MpfrReference, ConversionsBetweenFormats) {
  // Narrowing conversions round; widening ones are exact.
  differential(Op::Round, kDouble, kSingle, 4000);
  differential(Op::Round, kDouble, kHalf, 4000);
  differential(Op::Round, kQuad, kDouble, 4000);
  differential(Op::Round, kHalf, kDouble, 500);
  differential(Op::Round, kSingle, kDouble, 2000);
  differential(Op::Round, kDouble, kQuad, 2000);
  // The 80-bit form occurs here as an output only; load has no case for it as an input.
  differential(Op::Round, kQuad, kX80, 4000);
}

TEST(MpfrReference, IntegerToFloatConversions) {
  FpFixture fx;
  std::mt19937_64 rng(77);
  int failures = 0;
  for (int k = 0; k < 4000; k++) {
    // The random shift spreads the magnitudes over all bit lengths, so both exact values and those
    // needing more than 53 bits occur.
    uint64_t v = rng() >> (rng() % 64);
    if (k % 5 == 0) v = ~v + 1;  // negative as signed
    // The first four cases replace the random value with zero, one, the smallest signed integer
    // and all ones.
    if (k < 4) v = (uint64_t[]){0, 1, 0x8000000000000000ull, ~0ull}[k];
    for (int mode = 0; mode < 4; mode++) {
      for (int kind = 0; kind < 2; kind++) {
        FP160 x;
        if (kind == 0)
          FP160_ConvertFromSI64(&x, int64_t(v), "si64");
        else
          FP160_ConvertFromUI64(&x, v, "ui64");
        fx.start(uint64_t(mode));
        uint64_t got = 0;
        FP_Convert_ExceptionHandler64(&fx.iop, &x, &got, 0, mode);
        mpfr_t r;
        // 53 bits is the precision of double, so integers that need more are rounded here and t
        // gives the expected FI and FR.
        mpfr_init2(r, 53);
        int t =
            kind == 0 ? mpfr_set_sj(r, int64_t(v), rnd_of(mode)) : mpfr_set_uj(r, v, rnd_of(mode));
        u128 want = from_mpfr(r, kDouble);
        bool fi = t != 0, fr = mpfr_signbit(r) ? t < 0 : t > 0;
        mpfr_clear(r);
        bool ok = got == uint64_t(want) && ((fx.fpscr() & FPS_FI) != 0) == fi &&
                  ((fx.fpscr() & FPS_FR) != 0) == fr;
        if (!ok && ++failures <= 8)
          ADD_FAILURE() << "int " << std::hex << v << " kind " << kind << " mode " << mode
                        << " got " << got << " want " << uint64_t(want);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(MpfrReference, FloatToIntegerConversions) {
  FpFixture fx;
  std::mt19937_64 rng(91);
  int failures = 0;
  for (int k = 0; k < 4000; k++) {
    // Exponents run from -4 to 67, which covers fractions below one and values past both the
    // 32-bit and 64-bit limits. The next line makes every seventh operand fully random.
    uint64_t d = (rng() & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 - 4 + rng() % 72) << 52);
    if (k % 7 == 0) d = rng();
    for (int mode = 0; mode < 4; mode++) {
      for (int width : {32, 64}) {
        fx.start(uint64_t(mode));
        uint64_t got = 0;
        bool is_unsigned = (k & 1) != 0;
        if (is_unsigned)
          FloatConvertToUnsignedInteger(&fx.iop, &got, d, uint64_t(mode), width, "cvt");
        else
          FloatConvertToSignedInteger(&fx.iop, &got, d, uint64_t(mode), width, "cvt");
        // Reference: round to an integer, saturate, VXCVI out of range or NaN.
        mpfr_t x, r;
        mpfr_init2(x, 53);
        // The largest double has 1024 integer bits, so the one rounding that takes place is the
        // one to an integer.
        mpfr_init2(r, 1100);
        to_mpfr(x, kDouble, d);
        uint64_t want;
        bool vxcvi = false, fi = false;
        if (mpfr_nan_p(x)) {
          vxcvi = true;
          want = is_unsigned ? 0 : 0x8000000000000000ull;
        } else {
          int t = mpfr_rint(r, x, rnd_of(mode));
          mpfr_t lo, hi;
          mpfr_inits2(70, lo, hi, (mpfr_ptr)0);
          if (is_unsigned) {
            mpfr_set_ui(lo, 0, MPFR_RNDN);
            mpfr_set_ui_2exp(hi, 1, width, MPFR_RNDN);
          } else {
            mpfr_set_si_2exp(lo, -1, width - 1, MPFR_RNDN);
            mpfr_set_ui_2exp(hi, 1, width - 1, MPFR_RNDN);
          }
          // The range is checked after rounding. For a signed word, 2^31 - 0.25 is out of range
          // when rounded to nearest but gives 2^31 - 1 toward zero; -0.25 truncated to -0 is a
          // valid unsigned zero.
          if (mpfr_inf_p(r) || mpfr_cmp(r, lo) < 0 || mpfr_cmp(r, hi) >= 0) {
            vxcvi = true;
            want = is_unsigned ? (mpfr_signbit(x) ? 0 : ~0ull)
                               : (mpfr_signbit(x) ? 0x8000000000000000ull : 0x7FFFFFFFFFFFFFFFull);
          } else {
            want = is_unsigned ? uint64_t(mpfr_get_uj(r, MPFR_RNDN))
                               : uint64_t(mpfr_get_sj(r, MPFR_RNDN));
            // Set for in-range results only: an invalid conversion reports VXCVI without FI.
            fi = t != 0;
          }
          mpfr_clears(lo, hi, (mpfr_ptr)0);
        }
        mpfr_clears(x, r, (mpfr_ptr)0);
        // A saturated signed word is expected zero-extended, as 0x80000000 or 0x7FFFFFFF, while a
        // valid one is sign-extended, so -1 is all ones in 64 bits.
        if (width == 32 && !is_unsigned)
          want = vxcvi ? want >> 32 : uint64_t(int64_t(int32_t(uint32_t(want))));
        if (width == 32 && is_unsigned && vxcvi) want >>= 32;
        bool ok = got == want && ((fx.fpscr() & FPS_VXCVI) != 0) == vxcvi &&
                  ((fx.fpscr() & FPS_FI) != 0) == fi;
        if (!ok && ++failures <= 8)
          ADD_FAILURE() << "double " << std::hex << d << " width " << std::dec << width << " mode "
                        << mode << " got " << std::hex << got << " want " << want;
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(MpfrReference, EnabledOverflowAndUnderflowDeliverAdjustedResults) {
  // With OE or UE set, an out-of-range result is the exact result scaled by
  // 2^-+1536 (double) or 2^-+192 (single), rounded to the format's precision.
  FpFixture fx;
  std::mt19937_64 rng(555);
  int failures = 0, checked = 0;
  for (const Fmt* f : {&kDouble, &kSingle}) {
    long adjust = f->width == 64 ? 1536 : 192;
    for (int k = 0; k < 3000; k++) {
      Op op = (k & 1) ? Op::Mul : Op::Div;
      u128 A = random_operand(rng, *f), B = random_operand(rng, *f);
      // Infinities, NaNs and zeros are skipped, as they give no finite nonzero result to scale.
      if (is_nan(*f, A) || is_nan(*f, B) || (A & f->exp_ones()) == f->exp_ones() ||
          (B & f->exp_ones()) == f->exp_ones() || (A & ~f->sign_bit()) == 0 ||
          (B & ~f->sign_bit()) == 0)
        continue;
      for (int mode = 0; mode < 4; mode++) {
        mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
        mpfr_set_emin(mpfr_get_emin_min());
        mpfr_set_emax(mpfr_get_emax_max());
        mpfr_t a, b, hi, r, minnorm;
        mpfr_inits2(f->p, a, b, (mpfr_ptr)0);
        mpfr_init2(hi, 3 * f->p + 64);
        mpfr_init2(r, f->p);
        mpfr_init2(minnorm, 8);
        to_mpfr(a, *f, A);
        to_mpfr(b, *f, B);
        apply(op, hi, a, b, b, MPFR_RNDZ);
        mpfr_set_ui_2exp(minnorm, 1, f->emin(), MPFR_RNDN);
        // Underflow is judged on the value before rounding, overflow below on the rounded one, as
        // in reference().
        bool tiny = mpfr_cmpabs(hi, minnorm) < 0;
        int t = apply(op, r, a, b, b, rnd_of(mode));
        bool over = mpfr_get_exp(r) - 1 > f->emax();
        // In-range cases have nothing to adjust. The variables and the global exponent range must
        // be released and restored here too before moving on.
        if (!tiny && !over) {
          mpfr_clears(a, b, hi, r, minnorm, (mpfr_ptr)0);
          mpfr_set_emin(old_min);
          mpfr_set_emax(old_max);
          continue;
        }
        // Scaling by a power of two is exact, so t still describes the one rounding. The smallest
        // single product, 2^-298, becomes 2^-106, a normal number.
        mpfr_mul_2si(r, r, over ? -adjust : adjust, MPFR_RNDN);
        // The double layout serves single results too, because that is how the 32-bit conversion
        // delivers them.
        u128 want = from_mpfr(r, kDouble);
        bool fi = t != 0, fr = mpfr_signbit(r) ? t < 0 : t > 0;
        mpfr_clears(a, b, hi, r, minnorm, (mpfr_ptr)0);
        mpfr_set_emin(old_min);
        mpfr_set_emax(old_max);
        fx.start(FPS_OE | FPS_UE | uint64_t(mode));
        FP160 x = load(*f, A), y = load(*f, B);
        if (op == Op::Mul)
          FP160_Multiply(&x, &y);
        else
          FP160_Divide(&x, &y);
        uint64_t got = 0;
        uint32_t ok = f->width == 64 ? FP_Convert_ExceptionHandler64(&fx.iop, &x, &got, 0, mode)
                                     : FP160_Convert_to_32_as_DW(&fx.iop, &x, &got, 0, mode);
        uint64_t s = fx.fpscr();
        checked++;
        // Unlike the disabled case, UX is required for a tiny result even when it is exact.
        bool good = ok == 1 && got == uint64_t(want) && ((s & FPS_FI) != 0) == fi &&
                    ((s & FPS_FR) != 0) == fr && ((s & FPS_OX) != 0) == over &&
                    ((s & FPS_UX) != 0) == !over;
        if (!good && ++failures <= 8)
          ADD_FAILURE() << f->name << " op " << int(op) << " mode " << mode << " A=" << hex(A)
                        << " B=" << hex(B) << std::hex << " got " << got << " want "
                        << uint64_t(want) << " fpscr " << s;
      }
    }
  }
  // Many operand pairs are skipped, so this makes sure that enough cases reached the comparison.
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(failures, 0);
}

}  // namespace

#else
TEST(MpfrReference, NeedsMpfr) { GTEST_SKIP() << "MPFR is not installed (Debian libmpfr-dev)"; }
#endif

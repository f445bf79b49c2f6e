// The arithmetic micro-operations against MPFR on random operands: every
// result rounded once to its format, in the four FPSCR rounding modes, with
// the negative fused forms negating the rounded result. Operands are spread
// so that denormal, overflowing and cancelling results occur.
#include <gtest/gtest.h>

#include <random>

#include "../fp_fixture.h"
#include "fp/fp_micro.h"

#ifdef QUENDALOR_HAVE_MPFR
#include <gmp.h>
#include <mpfr.h>

namespace {

typedef unsigned __int128 u128;

// The integer bit counted in p is not stored, and its place in the sum is taken by the sign, so
// width is simply p + ebits: 24+8=32, 53+11=64, 113+15=128. The bias follows from ebits: 127, 1023
// and 16383.
struct Format {
  int p;      // precision with the integer bit
  int ebits;  // exponent field width
  int bias() const { return (1 << (ebits - 1)) - 1; }
  int width() const { return p + ebits; }
};
constexpr Format kSingle{24, 8}, kDouble{53, 11}, kQuad{113, 15};

mpfr_rnd_t rnd(int mode) {
  // The order matters: the index is the same mode number that is given to the micro-operations, so
  // 0 is nearest, 1 toward zero, 2 up and 3 down.
  static const mpfr_rnd_t r[4] = {MPFR_RNDN, MPFR_RNDZ, MPFR_RNDU, MPFR_RNDD};
  return r[mode];
}

void set_u128(mpz_t z, u128 v) {
  // GMP's _ui calls take an unsigned long, so the value goes in as two halves; this relies on that
  // type having 64 bits.
  mpz_set_ui(z, uint64_t(v >> 64));
  mpz_mul_2exp(z, z, 64);
  mpz_add_ui(z, z, uint64_t(v));
}

// A finite pattern as an exact MPFR value.
void to_mpfr(mpfr_t x, const Format& f, u128 v) {
  u128 frac = v & ((u128(1) << (f.p - 1)) - 1);
  // An all-ones field is not treated specially and would be read as a large finite number, so
  // callers must keep infinities and NaNs out.
  int e = int((v >> (f.p - 1)) & ((u128(1) << f.ebits) - 1));
  bool neg = (v >> (f.width() - 1)) & 1;
  mpz_t z;
  mpz_init(z);
  long scale;
  if (e == 0) {
    set_u128(z, frac);
    // Denormals have no integer bit and share the exponent of the smallest normal. For a single
    // the lowest pattern, 1, gets scale 1-127-23 = -149.
    scale = 1 - f.bias() - (f.p - 1);
  } else {
    set_u128(z, frac | (u128(1) << (f.p - 1)));
    scale = e - f.bias() - (f.p - 1);
  }
  mpfr_set_z_2exp(x, z, scale, MPFR_RNDN);  // exact: x has enough precision
  // Negating the finished value, rather than the integer, also yields -0, which an mpz cannot
  // hold.
  if (neg) mpfr_neg(x, x, MPFR_RNDN);
  mpz_clear(z);
}

// The pattern of a value already rounded to the format (subnormals included).
u128 from_mpfr(const mpfr_t x, const Format& f) {
  // The sign is read apart from the magnitude so that it survives for zeros and infinities too.
  u128 sign = u128(mpfr_signbit(x) ? 1 : 0) << (f.width() - 1);
  u128 exp_ones = ((u128(1) << f.ebits) - 1) << (f.p - 1);
  if (mpfr_inf_p(x)) return sign | exp_ones;
  if (mpfr_zero_p(x)) return sign;
  mpz_t z;
  mpz_init(z);
  long e = mpfr_get_z_2exp(z, x);  // x = z * 2^e, |z| has the precision's bits
  mpz_abs(z, z);
  // Normalise z to exactly p bits.
  long bits = long(mpz_sizeinbase(z, 2));
  // A nonzero value of precision p already comes back with exactly p bits, as reference's results
  // do; the two branches serve values of other precisions.
  if (bits > f.p) {
    mpz_fdiv_q_2exp(z, z, bits - f.p);
    e += bits - f.p;
  } else if (bits < f.p) {
    mpz_mul_2exp(z, z, f.p - bits);
    e -= f.p - bits;
  }
  long biased = e + (f.p - 1) + f.bias();
  if (biased <= 0) {  // subnormal: shift into the fixed exponent
    // Nothing but zeros is shifted out, because the value was rounded to the subnormal grid
    // before. Single 2^-149: z = 2^23 and e = -172, so biased is -22, the shift is 23 and the
    // fraction becomes 1.
    mpz_fdiv_q_2exp(z, z, 1 - biased);
    biased = 0;
  }
  u128 m = 0;
  mpz_t t;
  mpz_init_set(t, z);
  m = u128(mpz_get_ui(t));
  mpz_fdiv_q_2exp(t, t, 64);
  m |= u128(mpz_get_ui(t)) << 64;
  mpz_clears(z, t, nullptr);
  // The mask removes the integer bit, which the exponent field implies; left in, it would spill
  // into that field.
  return sign | (u128(biased) << (f.p - 1)) | (m & ((u128(1) << (f.p - 1)) - 1));
}

// The enumerator values index kOpNames, so both lists must keep the same order.
enum class Op { Add, Sub, Mul, Div, Sqrt, Madd, Msub, Nmadd, Nmsub };

// The correctly rounded result of op in format f under mode.
u128 reference(const Format& f, Op op, u128 a, u128 b, u128 c, int mode) {
  // The exponent limits are MPFR's global state. They are narrowed only after the operands are
  // loaded and put back before returning, so that the next call again loads its operands under the
  // wide range.
  mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_t A, B, C, R;
  mpfr_inits2(256, A, B, C, nullptr);
  // R has just the format's precision, so the operation itself does the rounding; the 256-bit
  // operands are exact.
  mpfr_init2(R, f.p);
  to_mpfr(A, f, a);
  to_mpfr(B, f, b);
  to_mpfr(C, f, c);
  // MPFR scales significands to between 1/2 and 1, so its exponents are one higher than IEEE ones.
  // For a single emin is 3-127-24 = -148, which makes the smallest value 2^-149, and emax is 128,
  // which keeps finite values below 2^128.
  mpfr_set_emin(3 - f.bias() - f.p);
  mpfr_set_emax(f.bias() + 1);
  mpfr_rnd_t r = rnd(mode);
  int t = 0;
  switch (op) {
    case Op::Add:
      t = mpfr_add(R, A, B, r);
      break;
    case Op::Sub:
      t = mpfr_sub(R, A, B, r);
      break;
    case Op::Mul:
      t = mpfr_mul(R, A, B, r);
      break;
    case Op::Div:
      t = mpfr_div(R, A, B, r);
      break;
    case Op::Sqrt:
      t = mpfr_sqrt(R, B, r);
      break;
    case Op::Madd:
    case Op::Nmadd:
      // The addend is B and the multipliers are A and C, the same order in which the run functions
      // pass a, c, b.
      t = mpfr_fma(R, A, C, B, r);
      break;
    case Op::Msub:
    case Op::Nmsub:
      t = mpfr_fms(R, A, C, B, r);
      break;
  }
  // t says on which side of the exact value R lies. Subnormalising needs it to cut R to fewer bits
  // as if it had been rounded only once; without it, ties could go the wrong way.
  t = mpfr_check_range(R, t, r);
  mpfr_subnormalize(R, t, r);
  // Negation comes after rounding. Under the directed modes that differs from rounding the negated
  // sum: rounding up and then negating gives the lower neighbour.
  if (op == Op::Nmadd || op == Op::Nmsub) mpfr_neg(R, R, MPFR_RNDN);
  u128 out = from_mpfr(R, f);
  mpfr_clears(A, B, C, R, nullptr);
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  return out;
}

// A finite operand whose exponent lies within spread of the middle of the
// range, or (one in eight) anywhere including denormals.
u128 random_operand(std::mt19937_64& g, const Format& f, int spread) {
  u128 frac = (u128(g()) << 64 | g()) & ((u128(1) << (f.p - 1)) - 1);
  // The largest finite exponent field; the all-ones field above it is never produced, which keeps
  // infinities and NaNs out of to_mpfr.
  int max_field = (1 << f.ebits) - 2;
  int field;
  if (g() % 8 == 0)
    field = int(g() % uint64_t(max_field + 1));
  else
    field = f.bias() + int(g() % uint64_t(2 * spread + 1)) - spread;
  bool neg = g() & 1;
  // A cleared fraction gives powers of two, or zero when the field is 0 as well, so exact results
  // and ties turn up more often.
  if (g() % 16 == 0) frac = 0;
  return (u128(neg) << (f.width() - 1)) | (u128(field) << (f.p - 1)) | frac;
}

// Deriving from both lets each test pass itself as the FpFixture that compare_format restarts for
// every case.
struct MicroMpfr : ::testing::Test, FpFixture {};

// The result goes through r; the tests ignore the returned word, so only result patterns are
// compared. Square root takes its operand from b, as reference does.
uint32_t run_single(IOPDesc* iop, Op op, uint32_t a, uint32_t b, uint32_t c, int mode,
                    uint32_t* r) {
  switch (op) {
    case Op::Add:
      return vmicro_sp_add(iop, r, a, b, mode);
    case Op::Sub:
      return vmicro_sp_sub(iop, r, a, b, mode);
    case Op::Mul:
      return vmicro_sp_mul(iop, r, a, b, mode);
    case Op::Div:
      return vmicro_sp_div(iop, r, a, b, mode);
    case Op::Sqrt:
      return vmicro_sp_sqrt(iop, r, b, mode);
    case Op::Madd:
      return vmicro_sp_madd(iop, r, a, c, b, mode);
    case Op::Msub:
      return vmicro_sp_msub(iop, r, a, c, b, mode);
    case Op::Nmadd:
      return vmicro_sp_nmadd(iop, r, a, c, b, mode);
    case Op::Nmsub:
      return vmicro_sp_nmsub(iop, r, a, c, b, mode);
  }
  return 0;
}

uint32_t run_double(IOPDesc* iop, Op op, uint64_t a, uint64_t b, uint64_t c, int mode,
                    uint64_t* r) {
  switch (op) {
    case Op::Add:
      return vmicro_dp_add(iop, r, &a, &b, mode);
    case Op::Sub:
      return vmicro_dp_sub(iop, r, &a, &b, mode);
    case Op::Mul:
      return vmicro_dp_mul(iop, r, &a, &b, mode);
    case Op::Div:
      return vmicro_dp_div(iop, r, &a, &b, mode);
    case Op::Sqrt:
      return vmicro_dp_sqrt(iop, r, &b, mode);
    case Op::Madd:
      return vmicro_dp_madd(iop, r, &a, &c, &b, mode);
    case Op::Msub:
      return vmicro_dp_msub(iop, r, &a, &c, &b, mode);
    case Op::Nmadd:
      return vmicro_dp_nmadd(iop, r, &a, &c, &b, mode);
    case Op::Nmsub:
      return vmicro_dp_nmsub(iop, r, &a, &c, &b, mode);
  }
  return 0;
}

uint32_t run_quad(IOPDesc* iop, Op op, u128 a, u128 b, u128 c, int mode, u128* r) {
  // The quad operations take arrays with the low word first, so the 128-bit pattern is split here
  // and joined again after the call.
  uint64_t A[2] = {uint64_t(a), uint64_t(a >> 64)}, B[2] = {uint64_t(b), uint64_t(b >> 64)},
           C[2] = {uint64_t(c), uint64_t(c >> 64)}, R[2] = {0, 0};
  uint32_t f = 0;
  switch (op) {
    case Op::Add:
      f = vmicro_qp_add(iop, R, A, B, mode);
      break;
    case Op::Sub:
      f = vmicro_qp_sub(iop, R, A, B, mode);
      break;
    case Op::Mul:
      f = vmicro_qp_mul(iop, R, A, B, mode);
      break;
    case Op::Div:
      f = vmicro_qp_div(iop, R, A, B, mode);
      break;
    case Op::Sqrt:
      f = vmicro_qp_sqrt(iop, R, B, mode);
      break;
    case Op::Madd:
      f = vmicro_qp_madd(iop, R, A, C, B, mode);
      break;
    case Op::Msub:
      f = vmicro_qp_msub(iop, R, A, C, B, mode);
      break;
    case Op::Nmadd:
      f = vmicro_qp_nmadd(iop, R, A, C, B, mode);
      break;
    case Op::Nmsub:
      f = vmicro_qp_nmsub(iop, R, A, C, B, mode);
      break;
  }
  *r = u128(R[1]) << 64 | R[0];
  return f;
}

const Op kOps[] = {Op::Add,  Op::Sub,  Op::Mul,   Op::Div,  Op::Sqrt,
                   Op::Madd, Op::Msub, Op::Nmadd, Op::Nmsub};
const char* const kOpNames[] = {"add",  "sub",  "mul",   "div",  "sqrt",
                                "madd", "msub", "nmadd", "nmsub"};

// Cancelling fused cases: the addend close to minus the product.
template <typename Run>
void compare_format(FpFixture& fx, const Format& f, int spread, int count, Run run) {
  // The seed is fixed and differs by format, so a failure repeats on the next run.
  std::mt19937_64 g(0x51C0FFEE ^ uint64_t(f.p));
  int failures = 0;
  for (int i = 0; i < count && failures < 10; i++) {
    Op op = kOps[i % 9];
    // The mode advances once per round of nine operations, so 36 consecutive cases cover every
    // operation in every mode.
    int mode = (i / 9) % 4;
    u128 a = random_operand(g, f, spread), b = random_operand(g, f, spread),
         c = random_operand(g, f, spread);
    // A negative operand would make the root a NaN, which from_mpfr has no pattern for.
    if (op == Op::Sqrt) b &= ~(u128(1) << (f.width() - 1));
    if ((op == Op::Madd || op == Op::Msub) && g() % 4 == 0) {
      // b := -(a * c) rounded, so that the exact sum is a small remainder.
      b = reference(f, Op::Mul, a, c, 0, mode) ^ (op == Op::Madd ? u128(1) << (f.width() - 1) : 0);
      u128 exp_ones = ((u128(1) << f.ebits) - 1) << (f.p - 1);
      // The rounded product may have overflowed to infinity, which to_mpfr cannot read, so the
      // case is skipped.
      if ((b & exp_ones) == exp_ones) continue;
    }
    // The mode goes to the fixture as well as to the operation, so the two agree, and no state
    // from the previous case remains to influence this one.
    fx.start(mode);
    u128 got = run(op, a, b, c, mode);
    u128 want = reference(f, op, a, b, c, mode);
    if (got != want) {
      failures++;
      ADD_FAILURE() << "p=" << f.p << " " << kOpNames[int(op)] << " mode " << mode << std::hex
                    << " a=" << uint64_t(a >> 64) << "_" << uint64_t(a)
                    << " b=" << uint64_t(b >> 64) << "_" << uint64_t(b)
                    << " c=" << uint64_t(c >> 64) << "_" << uint64_t(c)
                    << " got=" << uint64_t(got >> 64) << "_" << uint64_t(got)
                    << " want=" << uint64_t(want >> 64) << "_" << uint64_t(want);
    }
  }
}

TEST_F(MicroMpfr, SingleWordsRoundOnce) {
  // With spread 40, two ordinary operands multiply or divide to about 2^80 or 2^-80 at the
  // extremes, inside the single range. Overflow and denormal results therefore come from the one
  // operand in eight drawn from the whole range.
  compare_format(*this, kSingle, 40, 20000, [&](Op op, u128 a, u128 b, u128 c, int mode) -> u128 {
    uint32_t r = 0;
    run_single(&iop, op, uint32_t(a), uint32_t(b), uint32_t(c), mode, &r);
    return r;
  });
}

TEST_F(MicroMpfr, DoublesRoundOnce) {
  compare_format(*this, kDouble, 200, 20000, [&](Op op, u128 a, u128 b, u128 c, int mode) -> u128 {
    uint64_t r = 0;
    run_double(&iop, op, uint64_t(a), uint64_t(b), uint64_t(c), mode, &r);
    return r;
  });
}

TEST_F(MicroMpfr, QuadsRoundOnce) {
  // The spread grows with the exponent range but stays well inside it: products of ordinary
  // operands reach about 2^4000, against a quad limit near 2^16384.
  compare_format(*this, kQuad, 2000, 20000, [&](Op op, u128 a, u128 b, u128 c, int mode) -> u128 {
    u128 r = 0;
    run_quad(&iop, op, a, b, c, mode, &r);
    return r;
  });
}

}  // namespace

#endif  // QUENDALOR_HAVE_MPFR

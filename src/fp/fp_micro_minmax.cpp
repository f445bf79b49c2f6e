// Minimum, maximum and the divide and square-root tests of the VSX
// instructions. They work on bit patterns: nothing is rounded and the FPSCR is
// left to the caller.
#include "fp/fp160.h"
#include "fp/fp_micro.h"

namespace {

// Field layout of a binary format held in a 64-bit word.
struct Layout {
  int ebits, p;
  uint64_t quiet;
  int32_t bias;
  // Divide test: b's exponent field range, exponent-difference range and the
  // lowest unbiased exponent of a; square-root test: lowest exponent field.
  uint32_t eb_min, eb_max;
  int32_t diff_min, diff_max, ea_min;
  uint32_t sqrt_e_min;
};
constexpr Layout kSingle{8, 23, 0x00400000u, 127, 2, 251, -124, 126, -102, 25};
constexpr Layout kDouble{11, 52, 0x0008000000000000ull, 1023, 2, 2043, -1020, 1022, -969, 54};

struct Pattern {
  bool negative, nan, snan, inf, zero, denormal;
  uint32_t exp;
};

Pattern classify(uint64_t v, const Layout& L) {
  Pattern c{};
  c.negative = (v >> (L.ebits + L.p)) & 1;
  c.exp = uint32_t(v >> L.p) & ((1u << L.ebits) - 1);
  uint64_t frac = v & ((uint64_t(1) << L.p) - 1);
  bool all_ones = c.exp == (1u << L.ebits) - 1;
  c.nan = all_ones && frac != 0;
  c.snan = c.nan && !(frac & L.quiet);
  c.inf = all_ones && frac == 0;
  c.zero = c.exp == 0 && frac == 0;
  c.denormal = c.exp == 0 && frac != 0;
  return c;
}

// IEEE minimum (max false) or maximum of two patterns; *flags gets SNaN when
// either operand signals.
uint64_t min_max(uint64_t a, uint64_t b, bool max, const Layout& L, uint32_t* flags) {
  Pattern ca = classify(a, L), cb = classify(b, L);
  *flags = (ca.snan || cb.snan) ? FP160_SNAN : 0;
  if (ca.snan) return a | L.quiet;
  if (ca.nan) return cb.nan ? a : b;
  if (cb.snan) return b | L.quiet;
  if (cb.nan) return a;
  bool a_neg = ca.negative, b_neg = cb.negative;
  if (!max) {
    if (a < b) return b_neg ? b : a;
    return a_neg ? a : b;
  }
  if (a > b) return a_neg ? b : a;
  return b_neg ? a : b;
}

uint32_t div_test(uint64_t a, uint64_t b, const Layout& L) {
  Pattern ca = classify(a, L), cb = classify(b, L);
  bool fe =
      ca.nan || ca.inf || cb.nan || cb.inf || cb.zero || cb.exp < L.eb_min || cb.exp > L.eb_max;
  if (!ca.zero) {
    int32_t diff = int32_t(ca.exp) - int32_t(cb.exp);
    if (diff < L.diff_min || diff > L.diff_max) fe = true;
    if (int32_t(ca.exp) - L.bias < L.ea_min) fe = true;
  }
  bool fg = ca.inf || cb.inf || cb.zero || cb.denormal;
  return 8u | (fg ? 4u : 0u) | (fe ? 2u : 0u);
}

uint32_t sqrt_test(uint64_t b, const Layout& L) {
  Pattern cb = classify(b, L);
  if (cb.nan) return 10;
  if (cb.inf || cb.zero) return 14;
  bool fe = cb.negative || cb.exp < L.sqrt_e_min;
  return 8u | (cb.denormal ? 4u : 0u) | (fe ? 2u : 0u);
}

}  // namespace

uint32_t vmicro_sp_min(IOPDesc*, uint32_t* result, uint32_t a, uint32_t b) {
  uint32_t flags;
  *result = uint32_t(min_max(a, b, false, kSingle, &flags));
  return flags;
}

uint32_t vmicro_sp_max(IOPDesc*, uint32_t* result, uint32_t a, uint32_t b) {
  uint32_t flags;
  *result = uint32_t(min_max(a, b, true, kSingle, &flags));
  return flags;
}

uint32_t vmicro_dp_min(IOPDesc*, uint64_t* result, uint64_t* a, uint64_t* b) {
  uint32_t flags;
  *result = min_max(*a, *b, false, kDouble, &flags);
  return flags;
}

uint32_t vmicro_dp_max(IOPDesc*, uint64_t* result, uint64_t* a, uint64_t* b) {
  uint32_t flags;
  *result = min_max(*a, *b, true, kDouble, &flags);
  return flags;
}

uint32_t vmicro_sp_div_test(IOPDesc*, uint32_t a, uint32_t b) { return div_test(a, b, kSingle); }
uint32_t vmicro_dp_div_test(IOPDesc*, const uint64_t* a, const uint64_t* b) {
  return div_test(*a, *b, kDouble);
}
uint32_t vmicro_sp_sqrt_test(IOPDesc*, uint32_t b) { return sqrt_test(b, kSingle); }
uint32_t vmicro_dp_sqrt_test(IOPDesc*, const uint64_t* b) { return sqrt_test(*b, kDouble); }

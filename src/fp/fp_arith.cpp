// Exact arithmetic on FP160 values: addition, multiplication, division and
// square root. Results are exact, or truncated with Inexact and a sticky bit;
// rounding to a destination is left to the final steps.
#include <utility>

#include "fp/fp160.h"
#include "fp/fp_internal.h"

using namespace fpi;

// Computes sums, products, quotients and roots with integer operations on 128-bit significands,
// some widened to 256 bits by the extension words. The binary operations copy both operands,
// settle NaN, infinity and zero cases first, build a fresh result, normalise it and store it
// through the first pointer, so both pointers may name the same value. A nonzero graphics argument
// skips the NaN and invalid-operation cases, and most infinity handling with them. Both square
// roots share one preparation step that halves the exponent, then extract the root bit by bit.
// This constant is the carry bit as seen in a 128-bit significand.
static const u128 CARRY128 = u128(FP160_CARRY_BIT) << 64;

// Gives a positive NaN with only the quiet bit set. Flags are not touched, so the caller marks the
// cause afterwards.
static void default_nan(FP160* r) {
  r->sign = 0;
  r->exponent = FP160_EXP_SPECIAL;
  r->significand_hi = FP160_QUIET_BIT;
  r->significand_lo = 0;
}

static void set_infinity(FP160* r, uint32_t sign) {
  r->sign = sign;
  r->exponent = FP160_EXP_SPECIAL;
  r->significand_hi = 0;
  r->significand_lo = 0;
}

static void set_zero(FP160* r, uint32_t sign) {
  r->sign = sign;
  r->exponent = 0;
  r->significand_hi = 0;
  r->significand_lo = 0;
}

// Sign of a zero that comes from operands of opposite sign: negative for the two modes named here,
// positive for the others.
static uint32_t zero_sum_sign(int64_t mode) {
  return (mode == FP_RND_NINF || mode == FP_RND_ODD_NEG_ZERO) ? 1 : 0;
}

// NaN operands of a binary operation: the first NaN quieted, flagged by both operands.
static bool nan_operands(FP160* r, const FP160* A, const FP160* B) {
  // A must be handled first: its check overwrites the whole result, while the check of B only adds
  // flags to it.
  if (is_nan(A)) {
    FP160_CheckNaN_Operand(r, A);
    FP160_CheckSNaN_Operand(r, B);
    return true;
  }
  if (is_nan(B)) {
    FP160_CheckNaN_Operand(r, B);
    return true;
  }
  return false;
}

void FP160_Add_GMode(FP160* a, const FP160* b, int64_t mode, uint32_t graphics) {
  FP160 A = *a, B = *b;
  A.significand_hi &= ~FP160_CARRY_BIT;
  B.significand_hi &= ~FP160_CARRY_BIT;
  FP160 r;
  FP160_Init(&r, "FP160_Add_GMode::result");
  r.extended_product = A.extended_product | B.extended_product;
  uint32_t diff = A.sign != B.sign;
  r.effective_subtract = diff;
  r.operation = 1;
  bool ext = r.extended_product != 0;
  if (!graphics) {
    if (nan_operands(&r, &A, &B)) {
      // The NaN path copied an entire operand over the result, so this field has to be set again.
      r.effective_subtract = diff;
      *a = r;
      return;
    }
    bool ai = is_inf(&A), bi = is_inf(&B);
    if (ai && bi && diff) {
      default_nan(&r);
      FP160_Mark_Exception(&r, FP160_INVALID, FP160_CAUSE_INF_MINUS_INF, "FP160_Add_GMode",
                           "A and B operands opposite sign and both INF");
      *a = r;
      return;
    }
    if (ai || bi) {
      // If both are infinite here their signs agree, so taking the sign of A is enough.
      set_infinity(&r, ai ? A.sign : B.sign);
      *a = r;
      return;
    }
  }
  // Zero operands (the extension counting while it is in use).
  A.extended_product = B.extended_product = r.extended_product;
  bool az = A.exponent == 0 && FP160_IsZero(&A), bz = B.exponent == 0 && FP160_IsZero(&B);
  if (az || bz) {
    // Adding zero returns the other operand as it was passed in, with no alignment or rounding.
    // Two zeros of equal sign keep that sign; +0 and -0 follow the rounding mode.
    r = az ? *b : *a;
    r.effective_subtract = diff;
    if (az && bz) r.sign = diff ? zero_sum_sign(mode) : A.sign;
    *a = r;
    a->effective_subtract = diff;
    return;
  }
  // Alignment: the smaller exponent moves right.
  FP160* big = &A;
  FP160* small = &B;
  if (B.exponent > A.exponent) big = &B, small = &A;
  int64_t d = int64_t(big->exponent) - int64_t(small->exponent);
  u128 bh = sig(big), bl = ext ? fpi::ext(big) : 0;
  u128 sh = sig(small), sl = ext ? fpi::ext(small) : 0;
  if (d > 0) {
    bool lost;
    if (ext) {
      lost = shr256(&sh, &sl, d);
    } else {
      lost = false;
      // With the carry bit cleared, bit 126 is the highest, so a distance of 127 or more empties
      // the word and only the question of loss remains.
      sh = d >= 127 ? (lost = sh != 0, u128(0)) : shr128(sh, d, &lost);
    }
    if (lost) {
      FP160_Mark_Exception(&r, FP160_INEXACT, 0, "FP160_Add_GMode",
                           "Exponent difference (%d) shift loses precision", int(d));
      // When subtracting, the lost part becomes a sticky 1 in the lowest bit, so the difference
      // falls just below the larger operand. Without it, subtracting a tiny value would return the
      // larger operand unchanged.
      if (diff) {
        if (ext)
          sl |= 1;
        else
          sh |= 1;
      }
    }
  }
  r.exponent = big->exponent;
  u128 rh, rl;
  if (!diff) {
    r.sign = A.sign;
    rl = bl + sl;
    // An unsigned sum smaller than one of its terms has wrapped, which is the carry into the upper
    // half.
    rh = bh + sh + (rl < bl ? 1 : 0);
  } else {
    // Compare magnitudes; the larger gives the sign.
    int cmp = bh != sh ? (bh > sh ? 1 : -1) : bl != sl ? (bl > sl ? 1 : -1) : 0;
    if (cmp == 0) {
      set_zero(&r, zero_sum_sign(mode));
      r.flags |= A.flags | B.flags;
      *a = r;
      return;
    }
    if (cmp < 0) {
      std::swap(bh, sh);
      std::swap(bl, sl);
      // The operand pointers are swapped along with the words, because the result's sign and its
      // copied extension words are taken from big.
      std::swap(big, small);
    }
    r.sign = big->sign;
    rl = bl - sl;
    rh = bh - sh - (bl < sl ? 1 : 0);
  }
  // Both inputs had bit 127 clear, so the sum cannot overflow 128 bits and a carry shows up in
  // that bit. For 1.0 + 1.0 the high words add to 0x8000000000000000, which moves back to
  // 0x4000000000000000 with the exponent one higher.
  if (rh & CARRY128) {
    bool lost = ext ? (rl & 1) != 0 : (rh & 1) != 0;
    if (ext) {
      shr256(&rh, &rl, 1);
    } else {
      rh >>= 1;
    }
    r.exponent++;
    if (lost)
      FP160_Mark_Exception(
          &r, FP160_INEXACT, 0, "FP160_Add_GMode",
          "Carry out of significand and exponent increment causes right-shift precision loss");
  }
  set_sig(&r, rh);
  if (ext)
    set_ext(&r, rl);
  else {
    r.extension_hi = big->extension_hi;
    r.extension_lo = big->extension_lo;
  }
  if (diff && FP160_IsZero(&r)) r.sign = zero_sum_sign(mode);
  // Subtracting close values clears leading bits; normalising brings the leading one back up and
  // lowers the exponent to match.
  FP160_Normalize(&r);
  if (A.flags | B.flags)
    FP160_Mark_Exception(&r, A.flags | B.flags, 0, "FP160_Add_GMode",
                         "Exceptions from inputs carried forward to result");
  *a = r;
}

void FP160_Add(FP160* a, const FP160* b, int64_t mode) { FP160_Add_GMode(a, b, mode, 0); }

void FP160_Multiply_GMode(FP160* a, const FP160* b, uint32_t graphics) {
  FP160 A = *a, B = *b;
  FP160 r;
  FP160_Init(&r, "FP160_Multiply_GMode::result");
  r.extended_product = A.extended_product | B.extended_product;
  r.operation = 2;
  uint32_t sign = A.sign ^ B.sign;
  if (!graphics) {
    if (nan_operands(&r, &A, &B)) {
      *a = r;
      return;
    }
    bool ai = is_inf(&A), bi = is_inf(&B);
    bool az = is_zero(&A), bz = is_zero(&B);
    // Has to come before the plain infinity case, which would otherwise answer infinity for 0 *
    // INF.
    if ((ai && bz) || (bi && az)) {
      default_nan(&r);
      FP160_Mark_Exception(&r, FP160_INVALID, FP160_CAUSE_ZERO_MUL_INF, "FP160_Multiply_GMode",
                           "Operands cause 0 * INF exception");
      *a = r;
      return;
    }
    if (ai || bi) {
      set_infinity(&r, sign);
      *a = r;
      return;
    }
  }
  if (is_zero(&A) || is_zero(&B)) {
    set_zero(&r, sign);
    *a = r;
    return;
  }
  // A nonzero value with exponent 0 is denormal and is scaled as if its exponent were 1. The sum
  // is formed in 64 bits because two biased exponents can exceed 32.
  int64_t ea = A.exponent ? A.exponent : 1, eb = B.exponent ? B.exponent : 1;
  int64_t e = ea + eb - int64_t(FP160_BIAS);
  r.sign = sign;
  // 256-bit product of the two 128-bit significands.
  u128 sa = sig(&A) & ~CARRY128, sb = sig(&B) & ~CARRY128;
  uint64_t a0 = uint64_t(sa), a1 = uint64_t(sa >> 64), b0 = uint64_t(sb), b1 = uint64_t(sb >> 64);
  u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
  // Three terms below 2^64 cannot overflow 128 bits; what exceeds 64 bits is added to the upper
  // half below.
  u128 mid = (p00 >> 64) + uint64_t(p01) + uint64_t(p10);
  u128 lo = (mid << 64) | uint64_t(p00);
  u128 hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  int top = 127 - clz128(hi);  // highest set bit of the upper half
  // Two integer bits at position 126 multiply to bit 252, which is bit 124 of the upper half. So
  // 1.0 * 1.0 moves left 2 with no exponent change, while 1.5 * 1.5 = 2.25 has its top bit at 125,
  // moves left 1 and adds 1 to the exponent.
  if (top == 127) {
    shr256(&hi, &lo, 1);
    e += 3;
  } else if (top == 126) {
    e += 2;
  } else if (top == 125) {
    shl256(&hi, &lo, 1);
    e += 1;
  } else {
    shl256(&hi, &lo, 2);
  }
  r.exponent = uint32_t(e);
  set_sig(&r, hi);
  // The lower half is stored even when extended_product is 0; Inexact records that it was nonzero.
  set_ext(&r, lo);
  if (lo != 0)
    FP160_Mark_Exception(&r, FP160_INEXACT, 0, "FP160_Multiply_GMode",
                         "Low bits of 255-bit result discarded");
  FP160_Normalize(&r);
  *a = r;
}

void FP160_Multiply(FP160* a, const FP160* b) { FP160_Multiply_GMode(a, b, 0); }

void FP160_Divide_GMode(FP160* a, const FP160* b, uint32_t graphics) {
  FP160 A = *a, B = *b;
  FP160 r;
  FP160_Init(&r, "FP160_Divide::result");
  r.operation = 4;
  uint32_t sign = A.sign ^ B.sign;
  bool ai = is_special(&A) && FP160_IsFractionZero(&A), bi = is_inf(&B);
  bool az = is_zero(&A), bz = is_zero(&B);
  if (!graphics) {
    if (nan_operands(&r, &A, &B)) {
      r.operation = 4;
      *a = r;
      return;
    }
    if (ai && bi) {
      default_nan(&r);
      FP160_Mark_Exception(&r, FP160_INVALID, FP160_CAUSE_INF_DIV_INF, "FP160_Divide",
                           "INF / INF operation attempted");
      *a = r;
      return;
    }
    if (az && bz) {
      default_nan(&r);
      FP160_Mark_Exception(&r, FP160_INVALID, FP160_CAUSE_ZERO_DIV_ZERO, "FP160_Divide",
                           "0 / 0 operation attempted");
      *a = r;
      return;
    }
  }
  // Tested before the zero divisor, so INF / 0 gives infinity without raising Zero-Divide.
  if (ai) {
    set_infinity(&r, sign);
    *a = r;
    return;
  }
  if (bz) {
    set_infinity(&r, sign);
    FP160_Mark_Exception(&r, FP160_ZERO_DIVIDE, 0, "FP160_Divide", "Division by zero attempted");
    *a = r;
    return;
  }
  if (az || (!graphics && bi)) {
    set_zero(&r, sign);
    *a = r;
    return;
  }
  // Operands are brought to normal form so that the quotient lies in [1/2, 2).
  A.extended_product = A.extended_quotient = 0;
  // With the extended words cleared, normalising works on the main significand alone and shifts no
  // extension bits into it.
  B.extended_product = B.extended_quotient = 0;
  A.significand_hi &= ~FP160_CARRY_BIT;
  B.significand_hi &= ~FP160_CARRY_BIT;
  FP160_Normalize(&A);
  FP160_Normalize(&B);
  int64_t e = int64_t(A.exponent) + int64_t(FP160_BIAS) - int64_t(B.exponent);
  if (a->format == FP160_FMT_QUAD) {
    r.extended_quotient = a->extended_quotient | b->extended_quotient;
    // Quotient positions 1..255 of the 256-bit significand.
    u128 rem = sig(&A), d = sig(&B), qh = 0, ql = 0;
    // Restoring division, one quotient bit per step. With normalised operands the remainder starts
    // below 2d, and it is below d after each subtraction, so doubling it never overflows. The
    // first step yields the integer bit, at position 254.
    for (int i = 1; i <= 255; i++) {
      unsigned bit = 0;
      if (rem >= d) {
        rem -= d;
        bit = 1;
      }
      rem <<= 1;
      if (bit) {
        int pos = 255 - i - 1 + 1;  // bit index in the 256-bit significand (position 1 is bit 254)
        pos = 255 - i;
        if (pos >= 128)
          qh |= u128(1) << (pos - 128);
        else
          ql |= u128(1) << pos;
      }
    }
    set_sig(&r, qh);
    set_ext(&r, ql);
    if (r.extended_quotient == 0 && r.extended_product == 0) r.extended_quotient = 0;
  } else {
    // Positions 1..127 from the high words alone.
    uint64_t rem = A.significand_hi, d = B.significand_hi;
    u128 q = 0;
    // The same scheme in 64 bits: the divisor is below 2^63, so the doubled remainder still fits.
    for (int i = 1; i <= 127; i++) {
      if (rem >= d) {
        rem -= d;
        q |= u128(1) << (127 - i);
      }
      rem <<= 1;
    }
    set_sig(&r, q);
  }
  r.exponent = uint32_t(e);
  // A quotient below 1 has no integer bit: 1.0 / 1.5 starts with 0 then 1, so it moves left one
  // place and the exponent drops by one.
  FP160_Normalize(&r);
  r.sign = sign;
  *a = r;
}

void FP160_Divide(FP160* a, const FP160* b) { FP160_Divide_GMode(a, b, 0); }

// Halves the exponent and doubles the significand (after an odd-exponent shift),
// so the root of the significand is the root of the value.
static u128 sqrt_prepare(FP160* a) {
  // The sign is dropped without a test, so a negative operand has to be dealt with before this
  // point.
  a->sign = 0;
  u128 S = sig(a) & ~CARRY128;
  // The bias is odd, so an odd biased exponent means an even true one. For 4.0 the exponent goes
  // from 2 to 3 and the significand to 0.5; halving gives exponent 1 and the final doubling 1.0,
  // whose root 1.0 then stands for 2.0.
  if (a->exponent & 1) {
    a->exponent++;
    S >>= 1;
  }
  int64_t e = unbiased(a);
  int64_t half = e >= 0 ? e / 2 : -((-e + 1) / 2);
  a->exponent = uint32_t(half + int64_t(FP160_BIAS));
  return S << 1;
}

void FP160_Sqrt(FP160* a) {
  u128 S = sqrt_prepare(a);
  uint64_t H = uint64_t(S >> 64);
  // 56-bit root of H followed by 48 zero bits (a 112-bit radicand).
  u128 radicand = u128(H) << 48;
  u128 rem = 0, root = 0;
  for (int i = 55; i >= 0; i--) {
    // Each step brings down two radicand bits and tries 4 * root + 1, the amount by which the
    // square grows if the next root bit is 1.
    rem = (rem << 2) | ((radicand >> (2 * i)) & 3);
    u128 trial = (root << 2) | 1;
    if (rem >= trial) {
      rem -= trial;
      root = (root << 1) | 1;
    } else {
      root <<= 1;
    }
  }
  a->significand_lo = 0;
  // A radicand of 1.0 is 2^110 with root 2^55; moving up 7 puts that on the integer bit, 62.
  a->significand_hi = uint64_t(root) << 7;
  FP160_Normalize(a);
  // A leftover remainder means the root is not exact. The sticky bit is set after normalising so
  // that it stays in the lowest place.
  if (rem != 0) a->significand_lo |= 1;
}

void FP160_Q_Sqrt(FP160* a) {
  u128 S = sqrt_prepare(a);
  // 127-bit root of S followed by 126 zero bits: pairs come from S (64 pairs), then zeros (63
  // pairs). The remainder stays below 2^129: kept as a 128-bit low part and a high bit count.
  u128 rem_hi = 0, rem_lo = 0, root = 0;
  for (int i = 126; i >= 0; i--) {
    // Pairs run from bits 127-126 of S at i = 126 down to bits 1-0 at i = 63; below that the
    // position is negative and zeros are fed in.
    int bitpos = 2 * i - 126;  // position of the pair's low bit within S
    unsigned pair = bitpos >= 0 ? unsigned((S >> bitpos) & 3) : 0;
    shl256(&rem_hi, &rem_lo, 2);
    rem_lo |= pair;
    // trial = 4*root + 1 (up to 2^129)
    u128 t_hi = 0, t_lo = root;
    shl256(&t_hi, &t_lo, 2);
    t_lo |= 1;
    bool ge = rem_hi != t_hi ? rem_hi > t_hi : rem_lo >= t_lo;
    if (ge) {
      u128 nlo = rem_lo - t_lo;
      // The borrow needs the old low part, so the new one is held in nlo until the high part is
      // done.
      rem_hi = rem_hi - t_hi - (rem_lo < t_lo ? 1 : 0);
      rem_lo = nlo;
      root = (root << 1) | 1;
    } else {
      root <<= 1;
    }
  }
  // No shift is needed here: 1.0 gives the radicand 2^252, whose root 2^126 is already the integer
  // bit.
  set_sig(a, root);
  FP160_Normalize(a);
  if (rem_hi != 0 || rem_lo != 0) a->significand_lo |= 1;
}

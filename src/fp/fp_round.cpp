// Rounding: the increment decision, the significand rounders of every
// destination format, rounding to an integral value, and the double-precision
// significand rounder of the estimates.
#include "foundation/messages.h"
#include "fp/fp160.h"
#include "fp/fp_internal.h"

using namespace fpi;

// Decides from three bits, guard, round and sticky, whether a truncated magnitude must grow by one
// unit in its last kept place. The two FP160 significand rounders reach this decision through
// round_field, then absorb a carry into the exponent and strip the implicit integer bit; they
// return 1 when rounding raised the exponent. FP160_MakeIntegral asks the same question but rounds
// the FP160 in place. Round_DP_Significand stands apart, with its own mode numbers and plain
// integers. Marks for inexact and round-up collect in the FP160, and an earlier inexact mark
// counts as sticky in the two significand rounders.
uint64_t FP_Round_Incr_Fract(uint32_t mode, uint32_t sign, uint32_t lsb, uint64_t grx) {
  // An exact value is never incremented, whatever the mode, including the away and odd modes.
  if (uint32_t(grx) == 0) return 0;
  switch (mode) {
    case FP_RND_NEAREST:
    case FP_RND_NEAR_AWAY:
      if (grx > 7) {
        SIM_ERROR("FP_Round_Incr_Fract::Bad GRX value: 0x%01X (range is [0..7])", unsigned(grx));
        return 0;
      }
      if (grx < 4) return 0;
      // A value of 4 (binary 100) is an exact tie. Nearest-even goes up only from an odd last bit,
      // while nearest-away goes up regardless; 5 to 7 lie above the half and go up.
      if (grx == 4) return mode == FP_RND_NEAREST ? (lsb & 1) : 1;
      return 1;
    case FP_RND_ZERO:
      return 0;
    case FP_RND_PINF:
      return sign == 0;
    case FP_RND_NINF:
      // The increment acts on the magnitude, so rounding toward minus infinity grows negative
      // values and truncates positive ones.
      return sign;
    case FP_RND_ODD:
    case FP_RND_ODD_NEG_ZERO:
      // Only an even field is incremented, which sets its last bit and cannot carry.
      return (lsb & 1) == 0;
    case FP_RND_GUARD:
      return (grx >> 2) & 1;
    case FP_RND_AWAY:
      return 1;
    default:
      SIM_ERROR("FP_Round_Incr_Fract::Unknown rounding mode: 0x%08X", mode);
      return 0;
  }
}

// Applies the increment decision to a kept field K whose last kept bit is bit 0;
// grx is the 3-bit G/R/X. Returns whether the field was incremented.
static bool round_field(FP160* fp, uint32_t mode, u128* K, unsigned grx) {
  // Callers must come here only with a nonzero grx, since the inexact mark is made
  // unconditionally.
  FP160_Mark_Exception(fp, FP160_INEXACT, 0, "FP160_RoundSignificand",
                       "GRX bits (0x%01X) non-zero, precision loss", grx);
  if (FP_Round_Incr_Fract(mode, fp->sign, uint32_t(*K & 1), grx)) {
    *K += 1;
    FP160_Mark_Exception(fp, FP160_ROUND_UP, 0, "FP160_RoundSignificand",
                         "Round mode indicates fraction increment");
    return true;
  }
  // Clears the mark explicitly so that a round-up left by an earlier step does not describe this
  // one.
  FP160_UnMark_Exception(fp, FP160_ROUND_UP, "FP160_RoundSignificand",
                         "Rounding down, no fraction increment");
  return false;
}

uint64_t FP160_RoundSignificand(FP160* fp, uint32_t mode, uint32_t format, uint32_t* exponent_out,
                                uint64_t* fraction_out, int32_t no_denormal_shift) {
  int p;
  uint32_t offset, max;
  switch (format) {
    case FP160_FMT_SINGLE:
      p = 23, offset = FP160_SP_OFFSET, max = 255;
      break;
    case FP160_FMT_HALF:
      p = 10, offset = FP160_HP_OFFSET, max = 31;
      break;
    default:
      p = 52, offset = FP160_DP_OFFSET, max = 2047;
      break;
  }
  // The subtraction is unsigned, so the exponent must not be below offset. A field of 0 selects
  // the denormal layout.
  uint32_t eo = fp->exponent - offset;
  // The integer bit is bit 62 of significand_hi. A normal double shifts by 10 to bring it to bit
  // 52; a denormal shifts by 11, because exponent field 0 has the same scale as field 1.
  int shift = (eo != 0 || no_denormal_shift) ? 62 - p : 63 - p;
  uint64_t hi = fp->significand_hi & ~FP160_CARRY_BIT;
  unsigned g = unsigned(hi >> (shift - 1)) & 1;
  unsigned r = unsigned(hi >> (shift - 2)) & 1;
  bool x = (hi & ((uint64_t(1) << (shift - 2)) - 1)) != 0 || fp->significand_lo != 0 ||
           (fp->flags & FP160_INEXACT);
  unsigned grx = g << 2 | r << 1 | (x ? 1 : 0);
  uint64_t frac = hi >> shift;
  uint64_t ibit = uint64_t(1) << p;
  uint64_t ret = 0;
  if (grx != 0) {
    u128 K = frac;
    if (round_field(fp, mode, &K, grx)) {
      frac = uint64_t(K);
      bool normal = eo != 0 || no_denormal_shift;
      // A normal field carries when it reaches twice the integer bit: for double, 0x1FFFFFFFFFFFFF
      // plus one is 0x20000000000000, halved with the exponent raised. A denormal carries on
      // reaching the integer bit itself; it has become the smallest normal, so the exponent
      // becomes 1 without a shift.
      if (normal ? (frac & (ibit << 1)) != 0 : (frac & ibit) != 0) {
        if (eo != 0) {
          frac >>= 1;
          eo++;
          if (eo == max) {
            FP160_Mark_Exception(fp, FP160_OVERFLOW, 0, "FP160_RoundSignificand",
                                 "Rounding caused exponent to exceed max");
            if (!fp->keep_exponent) frac = ibit;
          }
        } else if (normal) {
          frac >>= 1;
          eo = 1;
        } else {
          eo = 1;
        }
        ret = 1;
      }
    }
  }
  if (frac & ibit) {
    frac &= ibit - 1;
  } else {
    // Without an integer bit the result is encoded with exponent field 0. A fraction rounded down
    // to zero also comes this way and sets denormal_result.
    eo = 0;
    fp->denormal_result = 1;
  }
  *exponent_out = eo;
  *fraction_out = frac;
  return ret;
}

uint64_t FP160_RoundSignificand_QP(FP160* fp, uint32_t mode, uint32_t format,
                                   uint32_t* exponent_out, uint64_t fraction_out[2],
                                   int32_t no_denormal_shift) {
  uint32_t offset, max;
  int base;  // shift of the 128-bit significand for a normal destination
  int kept_extra = 0;
  switch (format) {
    case FP160_FMT_QUAD:
      offset = FP160_QP_OFFSET, max = 32767, base = 14;
      break;
    case FP160_FMT_X80:
      // Keeps 63 fraction bits by dropping 49 of the quad format's 112. The kept field is later
      // shifted back up, so X80 results are returned in quad position.
      offset = FP160_QP_OFFSET, max = 32767, base = 14, kept_extra = 49;
      break;
    case FP160_FMT_SINGLE:
      offset = FP160_SP_OFFSET, max = 255, base = 64 + 39;
      break;
    default:
      offset = FP160_DP_OFFSET, max = 2047, base = 64 + 10;
      break;
  }
  uint32_t eo = fp->exponent - offset;
  bool normal = eo != 0 || no_denormal_shift;
  int shift = normal ? base : base + 1;
  int eff = shift + kept_extra;  // the last kept bit of the significand
  u128 S = sig(fp) & ~(u128(FP160_CARRY_BIT) << 64);
  unsigned g = unsigned(S >> (eff - 1)) & 1;
  unsigned r = unsigned(S >> (eff - 2)) & 1;
  bool x = (S & low_mask(eff - 2)) != 0 || (fp->flags & FP160_INEXACT) ||
           (ext_in_use(fp) && (fp->extension_hi | fp->extension_lo) != 0);
  unsigned grx = g << 2 | r << 1 | (x ? 1 : 0);
  u128 K = S >> eff;
  uint64_t ret = 0;
  int ib = 126 - base;  // integer bit (smallest normal) of the fraction field
  bool infinity = false;
  if (grx != 0 && round_field(fp, mode, &K, grx)) {
    u128 F = K << kept_extra;
    // One test serves both layouts. For quad, a normal value has shift 14 and tests bit 113, a
    // carry past the integer bit; a denormal has shift 15 and tests bit 112, where it turns
    // normal.
    if ((F >> (127 - shift)) & 1) {
      if (normal) F >>= 1;
      if (eo != 0) {
        eo++;
        if (eo >= max) {
          FP160_Mark_Exception(fp, FP160_OVERFLOW, 0, "FP160_RoundSignificand_QP",
                               "Rounding caused exponent to exceed max");
          eo = max;
          infinity = true;
          F = 0;
        }
      } else {
        eo = 1;
      }
      ret = 1;
    }
    K = F >> kept_extra;
  }
  u128 F = K << kept_extra;
  // Infinity has a zero fraction and no integer bit, so without the flag its exponent would be
  // cleared here and the result would read as zero.
  if (!infinity && !((F >> ib) & 1)) eo = 0;
  F &= low_mask(ib);
  if (format == FP160_FMT_X80) F &= ~low_mask(49);
  if (format == FP160_FMT_QUAD || format == FP160_FMT_X80) {
    fraction_out[1] = uint64_t(F >> 64);
    fraction_out[0] = uint64_t(F);
  } else {
    fraction_out[1] = uint64_t(F);
    fraction_out[0] = 0;
  }
  *exponent_out = eo;
  return ret;
}

void FP160_MakeIntegral(FP160* fp, uint32_t mode, uint32_t keep_nan) {
  if (fp->exponent == FP160_EXP_SPECIAL) {
    if (!FP160_IsFractionZero(fp)) {
      // The quiet bit is examined before it is set below, so a signaling NaN is still marked as
      // such after being quieted. Infinity skips this block and is left unchanged.
      if (fp->significand_hi & FP160_QUIET_BIT)
        FP160_Mark_Exception(fp, FP160_QNAN, 0, "FP160_MakeIntegral", "Operand is QNaN");
      else
        FP160_Mark_Exception(fp, FP160_SNAN, 0, "FP160_MakeIntegral", "Operand is SNaN");
      if (!keep_nan) fp->significand_hi = (fp->significand_hi | FP160_QUIET_BIT) & ~FP160_CARRY_BIT;
    }
    return;
  }
  if (fp->exponent == 0) return;
  int64_t e = unbiased(fp);
  // Bit 126 weighs 2 to the power e, so from e = 126 on even bit 0 is worth at least one and there
  // is nothing to round.
  if (e > 125) {
    FP160_Normalize(fp);
    return;
  }
  u128 S = sig(fp) & ~(u128(FP160_CARRY_BIT) << 64);
  bool lost = false;
  if (e < 0) {
    // Aligns values below one so that bit 126 becomes the units place. For 0.75 the shift is 1,
    // giving grx 6, and nearest rounds to 1. Bits shifted out survive in lost, so a tiny value
    // still counts as inexact and can round up in a directed mode.
    S = shr128(S, -e, &lost);
    if (lost)
      FP160_Mark_Exception(fp, FP160_INEXACT, 0, "FP160_MakeIntegral",
                           "Right-shift for exponent (%d) discards bits", int(e));
    e = 0;
    fp->exponent = FP160_BIAS;
  }
  // For 3.5, e is 1 and last is 125; bit 124 gives grx 4 and the units bit is odd, so nearest-even
  // goes up. The sum reaches bit 127, is halved and the exponent rises, giving 4. For 2.5 the
  // units bit is even and the result is 2.
  int last = int(126 - e);  // bit of the last kept position
  unsigned g = last >= 1 ? unsigned(S >> (last - 1)) & 1 : 0;
  unsigned r = last >= 2 ? unsigned(S >> (last - 2)) & 1 : 0;
  bool x = (last >= 2 && (S & low_mask(last - 2)) != 0) || lost;
  unsigned grx = g << 2 | r << 1 | (x ? 1 : 0);
  if ((S & low_mask(last)) != 0)
    FP160_Mark_Exception(fp, FP160_INEXACT, 0, "FP160_MakeIntegral",
                         "Non-integral bits discarded (exponent %d)", int(e));
  S &= ~low_mask(last);
  if (FP_Round_Incr_Fract(mode, fp->sign, unsigned(S >> last) & 1, grx)) {
    FP160_Mark_Exception(fp, FP160_ROUND_UP, 0, "FP160_MakeIntegral",
                         "Round mode and GRX bits (0x%01X) indicate round-up", grx);
    S += u128(1) << last;
    if (S >> 127) {
      if (S & 1)
        FP160_Mark_Exception(
            fp, FP160_INEXACT, 0, "FP160_MakeIntegral",
            "Carry out of significand exponent increment causes right-shift to discard bits");
      S >>= 1;
      fp->exponent++;
    }
  }
  set_sig(fp, S);
  // Truncating a value below one can leave the integer bit, or the whole significand, empty, so
  // the number must be normalized again.
  FP160_Normalize(fp);
}

// Expects the integer bit at bit 52 and clears the low bits in place. inexact is only ever set, so
// the caller must initialize it and may accumulate it over several calls.
void Round_DP_Significand(const uint32_t* sign, int32_t* exponent, uint64_t* significand,
                          int32_t kept_fraction_bits, uint32_t mode, uint32_t* inexact) {
  int n = 52 - kept_fraction_bits;
  if (n <= 0) return;
  // Shifting a 64-bit value by 64 or more is undefined, so a full-width drop gets its mask
  // separately.
  uint64_t dropped_mask = n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
  uint64_t dropped = *significand & dropped_mask;
  *significand &= ~dropped_mask;
  if (dropped == 0) return;
  *inexact = 1;
  bool incr = false;
  if (n < 64) {
    uint64_t half = uint64_t(1) << (n - 1);
    switch (mode) {
      case 0:
        // With 23 kept bits n is 29 and half is bit 28. A larger remainder goes up; exactly half
        // goes up only if bit 29, the last kept bit, is odd. Modes other than 0, 2 and 3 truncate.
        incr = (dropped & half) && ((dropped & (half - 1)) || (*significand >> n & 1));
        break;
      case 2:
        incr = *sign == 0;
        break;
      case 3:
        incr = *sign == 1;
        break;
      default:
        break;
    }
  }
  if (incr) {
    *significand += uint64_t(1) << n;
    // A carry out of an all-ones field leaves a single bit at 53, so halving it loses nothing.
    if (*significand >> 53) {
      (*exponent)++;
      *significand >>= 1;
    }
  }
}

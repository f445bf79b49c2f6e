// Conversions out of FP160: the packing routines of every destination format
// and the final steps that apply the FPSCR rules of an instruction's result.
#include "foundation/messages.h"
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_internal.h"
#include "fp/fpscr.h"

using namespace fpi;

namespace {

// A binary format whose fraction fits in one word.
struct SmallFormat {
  uint32_t format;  // format code of FP160_RoundSignificand
  int ebits;        // exponent field width
  int p;            // fraction bits
  int64_t bias;
  // The FP160 exponent of field 0, so a packed field f corresponds to offset + f.
  uint32_t offset;
};
constexpr SmallFormat kDouble{FP160_FMT_DOUBLE, 11, 52, 1023, FP160_DP_OFFSET};
constexpr SmallFormat kSingle{FP160_FMT_SINGLE, 8, 23, 127, FP160_SP_OFFSET};
constexpr SmallFormat kHalf{FP160_FMT_HALF, 5, 10, 15, FP160_HP_OFFSET};

uint64_t top_fraction(const FP160* fp, int p) {
  // The integer bit is bit 62, so the top p fraction bits start at bit 61: the shift is 10 for
  // double, 39 for single and 52 for half. Lower bits are dropped without rounding.
  return (fp->significand_hi >> (62 - p)) & ((uint64_t(1) << p) - 1);
}

// Round-Up for an overflowing value: the decision rounding would take at the last kept bit.
void overflow_round_up(FP160* fp, uint32_t mode, unsigned g, unsigned r, unsigned lsb, bool x) {
  // Bits lost earlier, known from the Inexact flag, count as part of the sticky bit. Only the flag
  // is recorded; the significand is left unrounded.
  unsigned grx = g << 2 | r << 1 | ((x || (fp->flags & FP160_INEXACT)) ? 1 : 0);
  if (FP_Round_Incr_Fract(mode, fp->sign, lsb, grx))
    FP160_Mark_Exception(fp, FP160_ROUND_UP, 0, "FP160_Convert",
                         "FP160 overflow fraction would be rounded up");
}

// Packs into a format of SmallFormat; *denormalised reports a result rounded in
// the denormal range. With renormalize the value is normalised again after a
// denormal rounding instead of being restored.
uint64_t pack_small(FP160* fp, uint64_t mode, bool wrap, const SmallFormat& F, bool renormalize,
                    bool* denormalised, uint64_t* fraction_field) {
  uint64_t sign = uint64_t(fp->sign) << (F.ebits + F.p);
  uint64_t all_ones = (uint64_t(1) << F.ebits) - 1;
  *denormalised = false;
  *fraction_field = 0;
  // Exponent 0 packs as a signed zero even with significand bits left, in which case underflow is
  // marked.
  if (fp->exponent == 0) {
    if (!FP160_IsZero(fp))
      FP160_Mark_Exception(fp, FP160_UNDERFLOW, 0, "FP160_Convert", "FP160 is a denormal");
    return sign;
  }
  if (fp->exponent == FP160_EXP_SPECIAL) {
    *fraction_field = top_fraction(fp, F.p);
    return sign | all_ones << F.p | *fraction_field;
  }
  int64_t e = unbiased(fp);
  // With an adjusted exponent the unbiased value is already the field to write, so no bias is
  // added and the fraction is truncated.
  if (fp->flags & FP160_EXP_ADJUSTED) {
    *fraction_field = top_fraction(fp, F.p);
    return sign | (uint64_t(e) & all_ones) << F.p | *fraction_field;
  }
  // d is the field the value would need in the target, for example 1023 for 1.0 in double; its
  // range selects the branch below.
  int64_t d = e + F.bias;
  uint32_t saved_exponent = fp->exponent;
  bool wrapped = false;
  // Wrapping takes an out-of-range field modulo 2^ebits, so 2050 becomes 2 in double and can pack
  // as an in-range number. The exponent is replaced just for the packing and put back at the end.
  if (wrap && (d > int64_t(all_ones) || d < -(F.p - 1))) {
    d &= int64_t(all_ones);
    fp->exponent = uint32_t(int64_t(F.offset) + d);
    wrapped = true;
  }
  uint64_t result;
  if (d > int64_t(all_ones) - 1) {
    // The pattern here is an infinity whatever the mode; the final steps replace it according to
    // mode and OE. The value keeps its exponent and significand for that.
    FP160_Mark_Exception(fp, FP160_OVERFLOW, 0, "FP160_Convert", "FP160 overflow");
    // The last kept bit is 62 - p, so the guard bit is one below it: bit 9 for double, with round
    // at bit 8 and the rest sticky.
    int gb = 61 - F.p;
    uint64_t hi = fp->significand_hi;
    overflow_round_up(fp, uint32_t(mode), unsigned(hi >> gb) & 1, unsigned(hi >> (gb - 1)) & 1,
                      unsigned(hi >> (gb + 1)) & 1,
                      (hi & ((uint64_t(1) << (gb - 1)) - 1)) != 0 || fp->significand_lo);
    result = sign | all_ones << F.p;
  } else if (d >= 1) {
    uint32_t eo;
    uint64_t frac;
    FP160_RoundSignificand(fp, uint32_t(mode), F.format, &eo, &frac, 0);
    *fraction_field = frac;
    result = sign | uint64_t(eo) << F.p | frac;
  } else if (d >= -F.p) {
    // d runs from 0 down to -p here. For single, d = -23 is 2^-150, half the smallest denormal,
    // which rounding can still lift to 2^-149.
    FP160_Mark_Exception(fp, FP160_UNDERFLOW, 0, "FP160_Convert", "FP160 representable as denorm");
    uint32_t exp0 = fp->exponent;
    uint64_t hi0 = fp->significand_hi, lo0 = fp->significand_lo;
    FP160_Denormalize(fp, int32_t(-d));
    uint32_t eo;
    uint64_t frac;
    FP160_RoundSignificand(fp, uint32_t(mode), F.format, &eo, &frac, 0);
    *fraction_field = frac;
    result = sign | uint64_t(eo) << F.p | frac;
    // FP160_Convert64 and FP160_Convert16 take the restoring branch, because a final step may
    // rescale or denormalise the value again from its original form. The two rnd_mode packers
    // normalise it instead and report the denormal to their callers.
    if (renormalize) {
      FP160_Normalize(fp);
      *denormalised = true;
    } else {
      fp->exponent = exp0;
      fp->significand_hi = hi0;
      fp->significand_lo = lo0;
    }
  } else {
    // Less than half the smallest denormal gives a signed zero, but the significand is untouched,
    // so final_step can still denormalise the value and round it by mode.
    FP160_Mark_Exception(fp, FP160_UNDERFLOW, 0, "FP160_Convert", "FP160 underflows to zero");
    result = sign;
  }
  if (wrapped) fp->exponent = saved_exponent;
  return result;
}

// Quad and the 80-bit form (quad layout, 63-bit fraction).
u128 pack_quad(FP160* fp, uint64_t mode, bool x80) {
  u128 sign = u128(fp->sign) << 127;
  // The 80-bit form keeps 63 of the 112 fraction bits, so the low 49 are masked off.
  u128 keep = x80 ? ~low_mask(49) : ~u128(0);
  auto frac_bits = [&]() { return (sig(fp) >> 14) & low_mask(112) & keep; };
  if (fp->exponent == 0) {
    if (!FP160_IsZero(fp))
      FP160_Mark_Exception(fp, FP160_UNDERFLOW, 0, "FP160_Convert128", "FP160 is a denormal");
    return sign;
  }
  if (fp->exponent == FP160_EXP_SPECIAL) return sign | u128(0x7FFF) << 112 | frac_bits();
  int64_t e = unbiased(fp);
  if (fp->flags & FP160_EXP_ADJUSTED)
    return sign | (u128(uint64_t(e) & 0x7FFF) << 112) | frac_bits();
  int64_t d = e + 16383;
  uint32_t fmt = x80 ? FP160_FMT_X80 : FP160_FMT_QUAD;
  if (d > 32766) {
    FP160_Mark_Exception(fp, FP160_OVERFLOW, 0, "FP160_Convert128", "FP160 overflow");
    uint64_t lo = fp->significand_lo;
    // The last kept bit in the low word is bit 14 for quad and bit 63 for the 80-bit form, so the
    // guard bits are 13 and 62.
    int gb = x80 ? 62 : 13;
    overflow_round_up(fp, uint32_t(mode), unsigned(lo >> gb) & 1, unsigned(lo >> (gb - 1)) & 1,
                      unsigned(lo >> (gb + 1)) & 1, (lo & ((uint64_t(1) << (gb - 1)) - 1)) != 0);
    return sign | u128(0x7FFF) << 112;
  }
  uint64_t frac[2];
  uint32_t eo;
  if (d >= 1) {
    FP160_RoundSignificand_QP(fp, uint32_t(mode), fmt, &eo, frac, 0);
    return sign | u128(eo) << 112 | ((u128(frac[1]) << 64 | frac[0]) & keep);
  }
  if (d >= -112) {
    FP160_Mark_Exception(fp, FP160_UNDERFLOW, 0, "FP160_Convert128",
                         "FP160 representable as QP denorm");
    // The value is put back after rounding so that a final step can denormalise it once more from
    // the same start.
    uint32_t exp0 = fp->exponent;
    uint64_t hi0 = fp->significand_hi, lo0 = fp->significand_lo;
    FP160_Denormalize(fp, int32_t(-d));
    FP160_RoundSignificand_QP(fp, uint32_t(mode), fmt, &eo, frac, 0);
    fp->exponent = exp0;
    fp->significand_hi = hi0;
    fp->significand_lo = lo0;
    return sign | u128(eo) << 112 | ((u128(frac[1]) << 64 | frac[0]) & keep);
  }
  FP160_Mark_Exception(fp, FP160_UNDERFLOW, 0, "FP160_Convert128", "FP160 underflows to zero");
  return sign;
}

}  // namespace

// Returns just the fraction field; the whole pattern goes to *result. Wrapping happens for wrap ==
// 1 and no other value, so the 0 that pack_dest passes here and the 4 it passes for half leave it
// off.
uint64_t FP160_Convert64(FP160* fp, uint64_t mode, uint64_t* result, uint32_t wrap) {
  bool den;
  uint64_t frac;
  *result = pack_small(fp, mode, wrap == 1, kDouble, false, &den, &frac);
  return frac;
}

uint64_t FP160_Convert16(IOPDesc*, FP160* fp, uint64_t mode, uint16_t* result, uint32_t wrap) {
  bool den;
  uint64_t frac;
  *result = uint16_t(pack_small(fp, mode, wrap == 1, kHalf, false, &den, &frac));
  return frac;
}

uint64_t FP160_Convert128(FP160* fp, uint64_t mode, uint64_t result[2], int32_t) {
  u128 r = pack_quad(fp, mode, false);
  result[0] = uint64_t(r);
  result[1] = uint64_t(r >> 64);
  return 0;
}

uint64_t FP160_Convert80(FP160* fp, uint64_t mode, uint64_t result[2], int32_t) {
  u128 r = pack_quad(fp, mode, true);
  // The 63 fraction bits are 48 in the high word and 15 here, hence the mask.
  result[0] = uint64_t(r) & 0xFFFE000000000000ull;
  result[1] = uint64_t(r >> 64);
  return 0;
}

// Graphics mode of the single and half rounding packers: infinities and
// too-large values saturate to the all-ones pattern.
static bool graphics_saturate(FP160* fp, const SmallFormat& F, uint64_t* out) {
  uint64_t all = ((uint64_t(1) << (F.ebits + F.p)) - 1) | uint64_t(fp->sign) << (F.ebits + F.p);
  // A NaN does not match and goes on to the ordinary packing.
  if (fp->exponent == FP160_EXP_SPECIAL && FP160_IsFractionZero(fp)) {
    FP160_UnMark_Exception(fp, FP160_ROUND_UP, "FP160_Convert32",
                           "Graph-mode and fraction is 0...rounding down");
    *out = all;
    return true;
  }
  // Field 255 is left out because FP160_Convert32_rnd_mode rounds it as a number. A half value
  // over range is not caught here and takes pack_small's overflow branch.
  if (fp->exponent != FP160_EXP_SPECIAL && fp->exponent != 0 && F.format == FP160_FMT_SINGLE &&
      unbiased(fp) + F.bias > 255) {
    FP160_UnMark_Exception(fp, FP160_ROUND_UP, "FP160_Convert32",
                           "Graph-mode and saturating upper limit (exponent %d)",
                           int(unbiased(fp) + F.bias));
    *out = all;
    return true;
  }
  return false;
}

// Returns 1 when the result was rounded in the denormal range, which FP160_Convert32 uses to flush
// it to a signed zero.
uint32_t FP160_Convert32_rnd_mode(FP160* fp, uint64_t mode, uint32_t* result, int32_t graphics) {
  uint64_t out;
  if (graphics && graphics_saturate(fp, kSingle, &out)) {
    *result = uint32_t(out);
    return 0;
  }
  bool den;
  uint64_t frac;
  SmallFormat F = kSingle;
  // This matches the graphics input conversion, where field 255 is an ordinary exponent too.
  if (graphics && fp->exponent != FP160_EXP_SPECIAL && fp->exponent != 0 &&
      unbiased(fp) + 127 == 255) {
    // d = 255 is rounded as a normal number in graphics mode
    uint32_t eo;
    FP160_RoundSignificand(fp, uint32_t(mode), FP160_FMT_SINGLE, &eo, &frac, 1);
    *result = uint32_t(fp->sign) << 31 | eo << 23 | uint32_t(frac);
    return 0;
  }
  *result = uint32_t(pack_small(fp, mode, false, F, true, &den, &frac));
  return den ? 1 : 0;
}

uint32_t FP160_Convert16_rnd_mode(FP160* fp, uint64_t mode, uint16_t* result, int32_t graphics) {
  uint64_t out;
  if (graphics && graphics_saturate(fp, kHalf, &out)) {
    *result = uint16_t(out);
    return 0;
  }
  bool den;
  uint64_t frac;
  *result = uint16_t(pack_small(fp, mode, false, kHalf, true, &den, &frac));
  return den ? 1 : 0;
}

// Packs without rounding, range checks or flags: the field is taken modulo 2^ebits and the
// fraction is truncated.
static uint64_t pack_raw(const FP160* fp, const SmallFormat& F) {
  uint64_t sign = uint64_t(fp->sign) << (F.ebits + F.p);
  uint64_t all_ones = (uint64_t(1) << F.ebits) - 1;
  if (fp->exponent == 0) return sign;
  uint64_t field =
      fp->exponent == FP160_EXP_SPECIAL ? all_ones : uint64_t(fp->exponent - F.offset) & all_ones;
  return sign | field << F.p | top_fraction(fp, F.p);
}

uint32_t FP160_Convert32(FP160* fp, uint64_t mode, uint32_t flush_denormal, uint32_t graphics,
                         int32_t raw) {
  if (raw) return uint32_t(pack_raw(fp, kSingle));
  uint32_t r;
  // Graphics mode replaces the caller's mode with truncation and also flushes denormals, as
  // flush_denormal does.
  uint32_t den = FP160_Convert32_rnd_mode(fp, graphics ? FP_RND_ZERO : mode, &r, int32_t(graphics));
  if (den && (graphics || flush_denormal)) return r & 0x80000000u;
  return r;
}

uint32_t FP160_Convert16H(FP160* fp, uint64_t mode, uint32_t flush_denormal, uint32_t graphics,
                          int32_t raw) {
  if (raw) return uint32_t(pack_raw(fp, kHalf));
  uint16_t r;
  uint32_t den = FP160_Convert16_rnd_mode(fp, graphics ? FP_RND_ZERO : mode, &r, int32_t(graphics));
  if (den && (graphics || flush_denormal)) return r & 0x8000u;
  return r;
}

// ---------------------------------------------------------------------------
// Final steps.

namespace {

enum class Dest { Double, Half, Quad, X80 };

struct DestInfo {
  int width;        // bits of the result
  int ebits, p;     // exponent field and fraction widths
  // Equal to 3 * 2^(ebits - 2): 1536 for 11 exponent bits, 24 for 5 and 24576 for 15.
  uint32_t adjust;  // exponent adjustment of enabled overflow and underflow
  uint32_t offset;  // denormalising base
};

DestInfo info(Dest d) {
  switch (d) {
    case Dest::Double:
      return {64, 11, 52, 1536, FP160_DP_OFFSET};
    case Dest::Half:
      return {16, 5, 10, 24, FP160_HP_OFFSET};
    default:
      return {128, 15, 112, 24576, FP160_QP_OFFSET};
  }
}

u128 pack_dest(Dest d, FP160* fp, uint32_t mode) {
  switch (d) {
    case Dest::Double: {
      uint64_t r;
      FP160_Convert64(fp, mode, &r, 0);
      return r;
    }
    case Dest::Half: {
      uint16_t r;
      FP160_Convert16(nullptr, fp, mode, &r, 4);
      return r;
    }
    case Dest::Quad:
      return pack_quad(fp, mode, false);
    default:
      return pack_quad(fp, mode, true);
  }
}

u128 sign_bit(const DestInfo& I) { return u128(1) << (I.width - 1); }
u128 infinity_of(const DestInfo& I, uint32_t sign) {
  return (sign ? sign_bit(I) : 0) | low_mask(I.ebits) << I.p;
}
u128 largest_of(const DestInfo& I, uint32_t sign) {
  // The exponent is one below all ones and the fraction is full, for double 0x7FEFFFFFFFFFFFFF.
  return (sign ? sign_bit(I) : 0) | (low_mask(I.ebits) - 1) << I.p | low_mask(I.p);
}
bool is_zero_pattern(const DestInfo& I, u128 r) { return (r & ~sign_bit(I)) == 0; }
bool is_quiet_nan_pattern(const DestInfo& I, u128 r) {
  u128 exp = (r >> I.p) & low_mask(I.ebits);
  u128 frac = r & low_mask(I.p);
  return exp == low_mask(I.ebits) && frac != 0 && ((frac >> (I.p - 1)) & 1);
}

// Overflow with OE clear: 1 infinity, 0 the largest finite number, -1 an unknown mode.
int overflow_gives_infinity(uint32_t mode, uint32_t sign) {
  switch (mode) {
    case FP_RND_NEAREST:
    case FP_RND_NEAR_AWAY:
      return 1;
    case FP_RND_ZERO:
    case FP_RND_ODD:
    case FP_RND_ODD_NEG_ZERO:
      return 0;
    case FP_RND_PINF:
      // The directed modes reach infinity only on the side they round toward; on the other side
      // they stop at the largest finite number.
      return sign == 0;
    case FP_RND_NINF:
      return sign != 0;
    default:
      return -1;
  }
}

void report_unknown_mode() {
  SIM_ERROR("ERROR: FP_Convert_ExceptionHandler(): Unknown rounding mode");
}

// Re-packs the value after an exponent adjustment or denormalisation: its Inexact
// becomes `inexact`, its Round-Up is cleared, and the new flags merge into flags
// with Round-Up taken from the value.
u128 repack(Dest d, FP160* fp, uint32_t mode, bool inexact, uint32_t* flags) {
  // Inexact and Round-Up from the previous packing are dropped first, so that just this rounding
  // and the inexactness passed in count.
  fp->flags = (fp->flags & ~(FP160_INEXACT | FP160_ROUND_UP)) | (inexact ? FP160_INEXACT : 0);
  u128 r = pack_dest(d, fp, mode);
  *flags = ((*flags | fp->flags) & ~FP160_ROUND_UP) | (fp->flags & FP160_ROUND_UP);
  return r;
}

void set_invalid_causes(IOPDesc* iop, uint32_t causes) {
  static const struct {
    uint32_t cause;
    uint32_t bit;
  } map[] = {{FP160_CAUSE_INF_MINUS_INF, FPS_VXISI}, {FP160_CAUSE_INF_DIV_INF, FPS_VXIDI},
             {FP160_CAUSE_ZERO_DIV_ZERO, FPS_VXZDZ}, {FP160_CAUSE_ZERO_MUL_INF, FPS_VXIMZ},
             {FP160_CAUSE_SQRT_NEG, FPS_VXSQRT},     {FP160_CAUSE_SQRT_NEG_INF, FPS_VXSQRT}};
  // These causes set no bit here; they are listed so that they do not trigger the warning.
  uint32_t known = FP160_CAUSE_COMPARE | FP160_CAUSE_CONVERT | FP160_CAUSE_SOFTWARE;
  for (const auto& m : map) {
    if (causes & m.cause) FPSCR_SetBit(iop, m.bit, 1);
    known |= m.cause;
  }
  if (causes & ~known)
    SIM_WARNING(1, "1: FPInvOp: Unknown Exception Description: 0x%08X", causes & ~known);
}

// The rounding-mode codes the final steps accept at all.
bool known_mode(uint32_t mode) { return mode <= FP_RND_ODD_NEG_ZERO; }

// Packs once to find out which exceptions apply, then handles underflow, overflow, zero divide and
// the NaN cases in that order, since later cases override the result or flags of earlier ones.
// Returns 0 when an enabled zero-divide or invalid exception withholds the result, or when the
// mode is refused; *refused tells the two apart, and *out is not written if it is true.
uint32_t final_step(IOPDesc* iop, FP160* fp, Dest dest, u128* out, uint32_t negate, uint32_t mode,
                    bool* refused) {
  const DestInfo I = info(dest);
  *refused = true;
  // A mode the handler cannot apply is refused before anything changes: the
  // FPSCR and the target stay as they were.
  if (!known_mode(mode)) {
    report_unknown_mode();
    return 0;
  }
  uint32_t remembered = fp->flags, remembered_causes = fp->invalid_causes;
  fp->rounding_carry = 0;
  // The enable bits are read once here, before the FPSCR_SetBit calls below change the register.
  uint64_t fpscr = iGET_FPSCR(iop);
  fp->overflow_enabled = (fpscr & FPS_OE) != 0;
  fp->underflow_enabled = (fpscr & FPS_UE) != 0;
  bool fi = (fp->flags & FP160_INEXACT) != 0;
  u128 r = pack_dest(dest, fp, mode);
  // Decides which inexactness is carried into a second packing: what the arithmetic left, or that
  // plus what this first rounding lost.
  if (po(iop, PO_FP_FI_BIT_DETERMINED_AFTER_ROUNDING)) fi = (fp->flags & FP160_INEXACT) != 0;
  uint32_t flags = remembered | fp->flags;
  // Second refusal point: a mode without an overflow rule stops here, still before an FPSCR bit is
  // set.
  if ((flags & FP160_OVERFLOW) && !(fpscr & FPS_OE) &&
      overflow_gives_infinity(mode, fp->sign) < 0) {
    report_unknown_mode();
    return 0;
  }
  *refused = false;
  uint32_t ret = 1;
  bool do_negate = negate != 0;
  const uint32_t IR = FP160_INEXACT | FP160_ROUND_UP;

  if (flags & FP160_UNDERFLOW) {
    if (fpscr & FPS_UE) {
      FPSCR_SetBit(iop, FPS_UX, 1);
      // An enabled underflow delivers the value scaled up by 2^adjust, so that a tiny value can
      // pack as a normal number: in double, 2^-1030 becomes 2^506.
      fp->exponent += I.adjust;
      if (!po(iop, PO_FP_OVERFLOW_LEAVES_FI_FR_ALONE)) flags &= ~IR;
      r = repack(dest, fp, mode, fi, &flags);
    } else if (po(iop, PO_SUPPORT_NON_IEEE_MODE) && (fpscr & FPS_NI) &&
               po(iop, PO_NI_SQUASH_UNDERFLOW)) {
      FPSCR_SetBit(iop, FPS_UX, 1);
      r = fp->sign ? sign_bit(I) : 0;
      flags = (flags | FP160_INEXACT) & ~FP160_ROUND_UP;
    } else {
      // The distance from the value to field 0. In double, 2^-1030 would need field -7, so n = 7.
      int64_t n = int64_t(I.offset) - int64_t(fp->exponent);
      if (!(n <= 0 && po(iop, PO_ONLY_DENORM_POSITIVE_AMOUNTS))) FP160_Denormalize(fp, int32_t(n));
      flags &= ~IR;
      r = repack(dest, fp, mode, fi || fp->denorm_lost_bits, &flags);
      // With UE clear, a tiny but exact result is not reported as underflow.
      if (flags & (FP160_INEXACT | FP160_INEXACT_RE)) FPSCR_SetBit(iop, FPS_UX, 1);
    }
  }
  if (flags & FP160_OVERFLOW) {
    FPSCR_SetBit(iop, FPS_OX, 1);
    if (!(fpscr & FPS_OE)) {
      FPSCR_SetBit(iop, FPS_XX, 1);
      FP160_Mark_Exception(fp, FP160_INEXACT, 0, "FP_Convert_ExceptionHandler",
                           "INEXACT raised with overflow and OE=0");
      bool inf = overflow_gives_infinity(mode, fp->sign) == 1;
      if (inf) {
        r = infinity_of(I, fp->sign);
      } else if (dest == Dest::Double && fp->format == FP160_FMT_SINGLE) {
        // The largest single in double format: field 0x47E is exponent 127, and the 23 fraction
        // ones sit above 29 zero bits.
        r = (fp->sign ? sign_bit(I) : 0) | u128(0x47E) << 52 | 0xFFFFFE0000000ull;
      } else {
        r = largest_of(I, fp->sign);
      }
      // FR is cleared just for a finite result, and only if both the processor option and the
      // instruction attribute ask for it.
      if (!inf && po(iop, PO_FP_OVF_OE0_CLEAR_FR_COND) && (at_flags(iop) & AT_OVF_OE0_CLEAR_FR)) {
        flags = (flags | FP160_INEXACT) & ~FP160_ROUND_UP;
      } else {
        flags |= FP160_INEXACT;
        if (po(iop, PO_FP_OVERFLOW_OE_OFF_SETS_FR)) flags |= FP160_ROUND_UP;
      }
    } else {
      // The enabled overflow mirrors the enabled underflow: in double, 2^1024 becomes 2^-512,
      // field 511.
      fp->exponent -= I.adjust;
      flags &= ~IR;
      r = repack(dest, fp, mode, fi, &flags);
    }
  }
  if (flags & FP160_ZERO_DIVIDE) {
    FPSCR_SetBit(iop, FPS_ZX, 1);
    flags &= ~IR;
    // With ZE set the return value withholds the result; otherwise a signed infinity replaces the
    // packed value.
    if (fpscr & FPS_ZE)
      ret = 0;
    else
      r = infinity_of(I, fp->sign);
  }
  // A result flagged as NaN keeps its sign when negation is requested.
  if (flags & FP160_QNAN) do_negate = false;
  if (flags & FP160_SNAN) {
    FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    do_negate = false;
    if (fpscr & FPS_VE) ret = 0;
  }
  if (flags & FP160_INVALID) {
    // Causes noted before and during packing are combined, as several can hold at once.
    set_invalid_causes(iop, remembered_causes | fp->invalid_causes);
    flags &= ~IR;
    do_negate = false;
    if (fpscr & FPS_VE) ret = 0;
  }
  // FI and FR are written both ways, so bits left from an earlier instruction are cleared.
  FPSCR_SetBit(iop, FPS_FI, (flags & FP160_INEXACT) ? 1 : 0);
  FPSCR_SetBit(iop, FPS_FR, (flags & FP160_ROUND_UP) ? 1 : 0);
  // A quiet NaN without a NaN flag was generated by the operation rather than propagated, and it
  // gets a positive sign.
  if (!(flags & (FP160_QNAN | FP160_SNAN)) && is_quiet_nan_pattern(I, r)) {
    r &= ~sign_bit(I);
  } else if (do_negate) {
    // A zero whose operation value has a bit of 0x9 set keeps the sign it was packed with, except
    // when rounding toward -infinity.
    bool zero_sum = is_zero_pattern(I, r) && (fp->operation & 0x9) != 0 && mode != FP_RND_NINF;
    if (!zero_sum) r ^= sign_bit(I);
  }
  // Needed after largest_of, which fills all 112 fraction bits.
  if (dest == Dest::X80) r &= ~u128(0) << 49;
  fp->flags = flags;
  *out = r;
  // FPRF describes a delivered result, so it is left alone when the result is withheld. Kind 2
  // marks an adjusted exponent.
  if (ret) {
    bool adjusted = (fp->flags & FP160_EXP_ADJUSTED) != 0;
    if (dest == Dest::Double) {
      uint64_t v = uint64_t(r);
      Set_DBL_FPSCR_FPRF_Bits(iop, &v, adjusted ? 2 : 3);
    } else if (dest == Dest::Half) {
      Set_HALF_FPSCR_FPRF_Bits(iop, uint32_t(r), int32_t(fp->exponent_kept));
    } else {
      uint64_t q[2] = {uint64_t(r), uint64_t(r >> 64)};
      Set_QUAD_FPSCR_FPRF_Bits(iop, q, adjusted ? 2 : 3);
    }
  }
  return ret;
}

}  // namespace

uint32_t FP_Convert_ExceptionHandler64(IOPDesc* iop, FP160* fp, uint64_t* result, uint32_t negate,
                                       uint32_t mode) {
  u128 r = 0;
  bool refused;
  uint32_t ok = final_step(iop, fp, Dest::Double, &r, negate, mode, &refused);
  // The result is written even when an enabled exception returns 0; the return value tells the
  // caller whether to use it. A refused mode leaves it untouched.
  if (!refused) *result = uint64_t(r);
  return ok;
}

uint32_t FP_Convert_ExceptionHandler16(IOPDesc* iop, FP160* fp, uint16_t* result, uint32_t negate,
                                       uint32_t mode) {
  u128 r = 0;
  bool refused;
  uint32_t ok = final_step(iop, fp, Dest::Half, &r, negate, mode, &refused);
  if (!refused) *result = uint16_t(r);
  return ok;
}

uint32_t FP_Convert_ExceptionHandler128(IOPDesc* iop, FP160* fp, uint64_t result[2],
                                        uint32_t negate, uint32_t mode) {
  u128 r = 0;
  bool refused;
  uint32_t ok = final_step(iop, fp, Dest::Quad, &r, negate, mode, &refused);
  if (!refused) {
    result[0] = uint64_t(r);
    result[1] = uint64_t(r >> 64);
  }
  return ok;
}

uint32_t FP_Convert_ExceptionHandler80(IOPDesc* iop, FP160* fp, uint64_t result[2], uint32_t negate,
                                       uint32_t mode) {
  u128 r = 0;
  bool refused;
  uint32_t ok = final_step(iop, fp, Dest::X80, &r, negate, mode, &refused);
  if (!refused) {
    result[0] = uint64_t(r) & 0xFFFE000000000000ull;
    result[1] = uint64_t(r >> 64);
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Single-precision result delivered in double format.

// The enabled overflow or underflow result of a single-precision operation whose
// target is single-only: the double-format word with a wrapped exponent field.
static uint64_t EnabledOverflowUnderflowDPforcedToSPresult(IOPDesc* iop, FP160* fp) {
  fp->flags |= FP160_EXP_ADJUSTED;
  // The double field is taken modulo 2048, and the fraction keeps the 23 single bits, moved to the
  // top of the double fraction.
  uint64_t d = uint64_t(int64_t(fp->exponent) - int64_t(FP160_DP_OFFSET)) & 0x7FF;
  uint64_t r = uint64_t(fp->sign) << 63 | d << 52 | (((fp->significand_hi >> 39) & 0x7FFFFF) << 29);
  // Storing d + FP160_BIAS makes d itself the unbiased exponent, the form the packers write out
  // directly once FP160_EXP_ADJUSTED is set.
  fp->exponent = uint32_t((it_flags(iop) & IT_DPSPCVRT) ? d + FP160_DP_OFFSET : d + FP160_BIAS);
  return r;
}

static uint64_t single_enabled_result(IOPDesc* iop, FP160* fp, uint32_t mode, uint32_t* flags) {
  uint32_t eo;
  uint64_t frac;
  // Rounds to 23 fraction bits after the exponent adjustment; a carry out of the significand
  // raises the exponent by one.
  if (FP160_RoundSignificand(fp, mode, FP160_FMT_SINGLE, &eo, &frac, 1)) fp->exponent++;
  FP160_SetSignificand(fp, FP160_FMT_SINGLE, frac);
  *flags |= fp->flags;
  // Inexact has already been merged into *flags, so the packing below starts from the rounded
  // value without it.
  fp->flags &= ~FP160_INEXACT;
  uint64_t dw;
  if (it_flags(iop) & (IT_DPSPCVRT | IT_FP_SINGLE))
    dw = EnabledOverflowUnderflowDPforcedToSPresult(iop, fp);
  else
    FP160_Convert64(fp, FP_RND_ZERO, &dw, 1);
  // The option classes the result by sign alone, without looking at its exponent.
  if (po(iop, PO_SET_FPRF_NEGATIVE_FOR_OVER_OR_UNDER_FLOW))
    FPSCR_Set_FPRF(iop, (dw >> 63) ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL);
  else
    Set_DBL_FPSCR_FPRF_Bits(
        iop, &dw, ((it_flags(iop) & IT_FP_SINGLE) && (fp->flags & FP160_EXP_ADJUSTED)) ? 2 : 1);
  *flags = (*flags & ~FP160_ROUND_UP) | (fp->flags & FP160_ROUND_UP);
  return dw;
}

// Works like final_step, but on a single pattern w that is widened at the end. Enabled overflow
// and underflow go another way: single_enabled_result builds the double word dw and sets FPRF, and
// the enabled variable then keeps w out of the result.
uint32_t FP160_Convert_to_32_as_DW(IOPDesc* iop, FP160* fp, uint64_t* result, uint32_t negate,
                                   uint32_t mode) {
  if (!known_mode(mode)) {
    report_unknown_mode();
    return 0;
  }
  uint32_t remembered = fp->flags, remembered_causes = fp->invalid_causes;
  fp->rounding_carry = 0;
  uint64_t fpscr = iGET_FPSCR(iop);
  fp->overflow_enabled = (fpscr & FPS_OE) != 0;
  fp->underflow_enabled = (fpscr & FPS_UE) != 0;
  bool fi = (fp->flags & FP160_INEXACT) != 0;
  uint32_t w = FP160_Convert32(fp, mode, 0, 0, 0);
  if (po(iop, PO_FP_FI_BIT_DETERMINED_AFTER_ROUNDING)) fi = (fp->flags & FP160_INEXACT) != 0;
  uint32_t flags = remembered | fp->flags;
  if ((flags & FP160_OVERFLOW) && !(fpscr & FPS_OE) &&
      overflow_gives_infinity(mode, fp->sign) < 0) {
    report_unknown_mode();
    return 0;
  }
  const uint32_t IR = FP160_INEXACT | FP160_ROUND_UP;
  uint32_t ret = 1;
  bool do_negate = negate != 0;
  bool enabled = false, skip_fprf = false;
  uint64_t dw = 0;
  auto set_value_inexact = [&](bool inexact) {
    fp->flags = (fp->flags & ~IR) | (inexact ? FP160_INEXACT : 0);
  };
  if (flags & FP160_UNDERFLOW) {
    if (fpscr & FPS_UE) {
      FPSCR_SetBit(iop, FPS_UX, 1);
      // 192 is 3 * 2^6, the adjustment for 8 exponent bits: 2^-140 becomes 2^52.
      fp->exponent += 192;
      flags &= ~IR;
      set_value_inexact(fi || fp->denorm_lost_bits);
      dw = single_enabled_result(iop, fp, mode, &flags);
      enabled = true;
    } else if (po(iop, PO_SUPPORT_NON_IEEE_MODE) && (fpscr & FPS_NI) &&
               po(iop, PO_NI_SQUASH_UNDERFLOW)) {
      FPSCR_SetBit(iop, FPS_UX, 1);
      w = fp->sign << 31;
      flags = (flags | FP160_INEXACT) & ~FP160_ROUND_UP;
    } else {
      // Brings the value to single field 0: 2^-140 would need field -13, so the distance is 13.
      FP160_Denormalize(fp, int32_t(int64_t(FP160_SP_OFFSET) - int64_t(fp->exponent)));
      flags &= ~IR;
      set_value_inexact(fi || fp->denorm_lost_bits);
      w = FP160_Convert32(fp, mode, 0, 0, 0);
      flags = ((flags | fp->flags) & ~FP160_ROUND_UP) | (fp->flags & FP160_ROUND_UP);
      if (flags & (FP160_INEXACT | FP160_INEXACT_RE)) FPSCR_SetBit(iop, FPS_UX, 1);
    }
  }
  if (flags & FP160_OVERFLOW) {
    FPSCR_SetBit(iop, FPS_OX, 1);
    if (!(fpscr & FPS_OE)) {
      FPSCR_SetBit(iop, FPS_XX, 1);
      FP160_Mark_Exception(fp, FP160_INEXACT, 0, "FP160_Convert_to_32_as_DW",
                           "INEXACT raised with overflow and OE=0");
      flags |= FP160_INEXACT;
      bool inf = overflow_gives_infinity(mode, fp->sign) == 1;
      w = fp->sign << 31 | (inf ? 0x7F800000u : 0x7F7FFFFFu);
      if (!inf && po(iop, PO_FP_OVF_OE0_CLEAR_FR_COND) && (at_flags(iop) & AT_OVF_OE0_CLEAR_FR))
        flags &= ~FP160_ROUND_UP;
      else if (po(iop, PO_FP_OVERFLOW_OE_OFF_SETS_FR))
        flags |= FP160_ROUND_UP;
    } else if (!enabled) {
      // Skipped if the underflow branch has already built dw, so the exponent is adjusted once.
      // Here 2^128 becomes 2^-64.
      fp->exponent -= 192;
      flags &= ~IR;
      set_value_inexact(fi);
      dw = single_enabled_result(iop, fp, mode, &flags);
      enabled = true;
    }
  }
  if (flags & FP160_ZERO_DIVIDE) {
    FPSCR_SetBit(iop, FPS_ZX, 1);
    flags &= ~IR;
    if (fpscr & FPS_ZE) {
      ret = 0;
      skip_fprf = true;
    } else {
      w = fp->sign << 31 | 0x7F800000u;
    }
  }
  if (flags & FP160_QNAN) do_negate = false;
  if (flags & FP160_SNAN) {
    FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    do_negate = false;
    if (fpscr & FPS_VE) ret = 0, skip_fprf = true;
  }
  if (flags & FP160_INVALID) {
    set_invalid_causes(iop, remembered_causes | fp->invalid_causes);
    flags &= ~IR;
    do_negate = false;
    if (fpscr & FPS_VE) ret = 0, skip_fprf = true;
  }
  FPSCR_SetBit(iop, FPS_FI, (flags & FP160_INEXACT) ? 1 : 0);
  FPSCR_SetBit(iop, FPS_FR, (flags & FP160_ROUND_UP) ? 1 : 0);
  bool quiet_nan = ((w >> 23) & 0xFF) == 0xFF && (w & 0x7FFFFF) != 0 && (w & 0x400000);
  bool zero_sum = (w & 0x7FFFFFFF) == 0 && (fp->operation & 0x9) != 0 && mode != FP_RND_NINF;
  if (!enabled) {
    if (!(flags & (FP160_QNAN | FP160_SNAN)) && quiet_nan)
      w &= 0x7FFFFFFF;
    else if (do_negate && !zero_sum)
      w ^= 0x80000000u;
  } else if (do_negate) {
    dw ^= uint64_t(1) << 63;
  }
  fp->flags = flags;
  // The enabled path has already set FPRF from dw.
  if (!skip_fprf && !enabled) Set_SGL_FPSCR_FPRF_Bits(iop, w);
  *result = enabled ? dw : ConvSPtoDP(w);
  return ret;
}

// Result classes (FPRF) of bit patterns and the bit-selection conversions
// between the single-, double- and half-precision layouts.
#include "foundation/messages.h"
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fpscr.h"
#include "fp/fpscr_access.h"

using namespace fpi;

// Class of a pattern from its sign, exponent field (all ones given), fraction and quiet bit.
static uint64_t classify(bool neg, bool exp_zero, bool exp_ones, bool frac_zero, bool quiet,
                         const char* who) {
  // The all-ones exponent is tested first and splits on the fraction: zero is an infinity, nonzero
  // with the quiet bit set is a QNaN. A signalling NaN has no result class, so it is reported
  // under the caller's name and yields 0.
  if (exp_ones) {
    if (frac_zero) return neg ? FPRF_NEG_INF : FPRF_POS_INF;
    if (quiet) return FPRF_QNAN;
    SIM_ERROR("ERROR: %s(): SNaN result", who);
    return 0;
  }
  if (exp_zero) {
    if (frac_zero) return neg ? FPRF_NEG_ZERO : FPRF_POS_ZERO;
    return neg ? FPRF_NEG_DENORMAL : FPRF_POS_DENORMAL;
  }
  return neg ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL;
}

uint64_t micro_SGL_FPRF(uint32_t sp) {
  uint32_t e = (sp >> 23) & 0xFF, f = sp & 0x7FFFFF;
  return classify(sp >> 31, e == 0, e == 0xFF, f == 0, (f >> 22) & 1, "micro_SGL_FPRF");
}

uint64_t micro_DBL_FPRF(const uint64_t* dp, int32_t kind) {
  uint64_t v = *dp;
  uint32_t e = uint32_t(v >> 52) & 0x7FF;
  uint64_t f = v & 0xFFFFFFFFFFFFFull;
  uint64_t c = classify(v >> 63, e == 0, e == 0x7FF, f == 0, (f >> 51) & 1, "micro_DBL_FPRF");
  // Kind 1 classes the double by what it would be as a single. Fields 874 to 896 cover 2^-149 to
  // just under 2^-126, the single denormal range, so a number that is normal as a double is
  // reported as a denormal.
  if (kind == 1 && e >= 874 && e <= 896) c = (v >> 63) ? FPRF_NEG_DENORMAL : FPRF_POS_DENORMAL;
  return c;
}

uint64_t micro_HALF_FPRF(uint32_t hp) {
  uint32_t e = (hp >> 10) & 0x1F, f = hp & 0x3FF;
  return classify((hp >> 15) & 1, e == 0, e == 0x1F, f == 0, (f >> 9) & 1, "micro_HALF_FPRF");
}

uint64_t micro_QUAD_FPRF(const uint64_t qp[2], int32_t) {
  uint64_t h = qp[1];
  uint32_t e = uint32_t(h >> 48) & 0x7FFF;
  // The 112-bit fraction spans both words, so a pattern whose high word looks like zero or
  // infinity still needs qp[0] checked.
  bool fz = (h & 0xFFFFFFFFFFFFull) == 0 && qp[0] == 0;
  return classify(h >> 63, e == 0, e == 0x7FFF, fz, (h >> 47) & 1, "micro_QUAD_FPRF");
}

void FPSCR_Set_FPRF(IOPDesc* iop, uint64_t code) {
  Fpscr_Register f{iop};
  set_fprf(f, iop, code);
}

void Set_SGL_FPSCR_FPRF_Bits(IOPDesc* iop, uint32_t sp) {
  Fpscr_Register f{iop};
  set_sgl_fprf(f, iop, sp);
}

void Set_DBL_FPSCR_FPRF_Bits(IOPDesc* iop, const uint64_t* dp, uint32_t kind) {
  Fpscr_Register f{iop};
  set_dbl_fprf(f, iop, dp, kind);
}

void Set_HALF_FPSCR_FPRF_Bits(IOPDesc* iop, uint32_t hp, int32_t exponent_kept) {
  if (!iop || !iop->instinfo || !(iop->instinfo->fpscr_mask & FPS_FPRF)) return;
  // With a kept exponent the field is ignored and the sign alone decides: 0x7C00 gives +normal
  // here, where micro_HALF_FPRF would give +infinity.
  uint64_t c =
      exponent_kept ? (((hp >> 15) & 1) ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL) : micro_HALF_FPRF(hp);
  FPSCR_Set_FPRF(iop, c);
}

void Set_QUAD_FPSCR_FPRF_Bits(IOPDesc* iop, const uint64_t qp[2], uint32_t kind) {
  if (!iop || !iop->instinfo || !(iop->instinfo->fpscr_mask & FPS_FPRF)) return;
  uint64_t c = micro_QUAD_FPRF(qp, int32_t(kind));
  // Kind 2, passed by final_step for an adjusted exponent, clears the top bit of the five-bit
  // class. In the Power encoding that turns +denormal 10100 into +normal 00100.
  if (kind == 2) c &= ~uint64_t(0x10);
  FPSCR_Set_FPRF(iop, c);
}

void Set_Undef_Cases_FPSCR_FPRF_Bits(IOPDesc* iop, const uint64_t* dp, int32_t denormal,
                                     int32_t zero) {
  if (!iop || !iop->instinfo || !(iop->instinfo->fpscr_mask & FPS_FPRF)) return;
  bool neg = (*dp >> 63) != 0;
  uint64_t c = zero       ? (neg ? FPRF_NEG_ZERO : FPRF_POS_ZERO)
               : denormal ? (neg ? FPRF_NEG_DENORMAL : FPRF_POS_DENORMAL)
                          : (neg ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL);
  FPSCR_Set_FPRF(iop, c);
}

// ---------------------------------------------------------------------------
// Layout conversions by bit selection.

uint64_t ConvSPtoDP(uint32_t sp) {
  uint64_t sign = uint64_t(sp >> 31) << 63;
  uint32_t e = (sp >> 23) & 0xFF;
  uint64_t f = sp & 0x7FFFFF;
  // A single denormal is a normal double, so the fraction shifts up until its leading one reaches
  // bit 23, and the exponent drops by one per shift. For sp = 1 that is 23 shifts, 897 - 23 = 874,
  // which is 2^-149.
  if (e == 0 && f != 0) {
    uint64_t exp = 897;
    while (!(f & 0x800000)) {
      f <<= 1;
      exp--;
    }
    return sign | exp << 52 | (f & 0x7FFFFF) << 29;
  }
  uint64_t w = sp;
  uint64_t top2 = (w >> 30) & 3;  // WORD[0:1]
  uint64_t b1 = (w >> 30) & 1;
  // Three exponent bits are inserted to change the bias from 127 to 1023. For normal numbers they
  // are the inverse of b1: 0x7F becomes 0x3FF and 0x80 becomes 0x400. For fields 0 and 0xFF they
  // copy b1, giving 0 and 0x7FF.
  uint64_t fill = (e != 0 && e != 0xFF) ? (b1 ? 0 : 7) : (b1 ? 7 : 0);
  return top2 << 62 | fill << 59 | (w & 0x3FFFFFFF) << 29;
}

uint64_t load_single_float(uint64_t, uint32_t sp) { return ConvSPtoDP(sp); }

static uint32_t select_sp(uint64_t dp) {
  // Undoes the widening by dropping bits 61 to 59 and the low 29 fraction bits. Nothing is
  // rounded, and the dropped exponent bits are redundant only if the value lies in single range.
  return uint32_t((dp >> 62) << 30) | uint32_t((dp >> 29) & 0x3FFFFFFF);
}

uint32_t Make_DP_Fit_in_SP(uint64_t dp) {
  return uint32_t(dp >> 63) << 31 | (uint32_t(dp >> 52) & 0xFF) << 23 |
         uint32_t((dp >> 29) & 0x7FFFFF);
}

uint32_t ConvDPtoSP(ThreadState* thread, uint64_t dp, uint64_t mode, uint32_t flush_denormal) {
  uint32_t e = uint32_t(dp >> 52) & 0x7FF;
  bool nonzero = (dp & 0x7FFFFFFFFFFFFFFFull) != 0;
  if (nonzero && e < 897) {
    if (e >= 874) {
      // The hidden one is put back at bit 23 and shifted into the fraction, truncating: e = 896
      // shifts by 1, while e = 874 shifts by 23 and leaves 1.
      uint64_t sig = (uint64_t(1) << 23) | ((dp >> 29) & 0x7FFFFF);
      return uint32_t(dp >> 63) << 31 | uint32_t(sig >> (897 - e));
    }
    if (po_thread(thread, PO_SQUISH_DP_INTO_SP)) return Make_DP_Fit_in_SP(dp);
    // Below 2^-149 the outcome depends on the mode, so the value goes through the FP160 rounding.
    // flush_denormal affects this path alone.
    FP160 tmp;
    FP160_ConvertFromDP(&tmp, &dp, "ConvDPtoSP::tmp(undef)");
    return FP160_Convert32(&tmp, mode, flush_denormal, 0, 0);
  }
  return select_sp(dp);
}

uint32_t store_single_float(IOPDesc* iop, uint64_t dp) {
  uint64_t mode = (it_flags(iop) & IT_VMX32) ? 0 : (iGET_FPSCR(iop) & FPS_RN);
  return ConvDPtoSP(iop ? iop->T : nullptr, dp, mode, 1);
}

uint32_t ConvDPtoSP_NS(uint64_t, uint64_t dp) {
  uint32_t e = uint32_t(dp >> 52) & 0x7FF;
  if ((dp & 0x7FFFFFFFFFFFFFFFull) != 0 && e < 897) {
    uint32_t ee = e == 0 ? 1 : e;
    uint64_t sig = (uint64_t(1) << 23) | ((dp >> 29) & 0x7FFFFF);
    uint32_t sh = 897 - ee;
    return uint32_t(dp >> 63) << 31 | uint32_t(sh >= 64 ? 0 : sig >> sh);
  }
  return select_sp(dp);
}

void forceDenZero(ThreadState* thread, uint64_t* dp) {
  uint32_t sp = ConvDPtoSP(thread, *dp, FP_RND_ZERO, 0);
  // A single denormal becomes a signed zero, but a value that already converts to zero is left as
  // it is in *dp.
  if (((sp >> 23) & 0xFF) == 0 && (sp & 0x7FFFFF) != 0) *dp &= uint64_t(1) << 63;
}

uint64_t ConvHPtoDP(uint64_t, uint32_t hp) {
  uint64_t sign = uint64_t((hp >> 15) & 1) << 63;
  uint32_t e = (hp >> 10) & 0x1F;
  uint64_t f = hp & 0x3FF;
  if (e == 0x1F && f != 0) return 0x7FF8000000000000ull | f << 42;
  if (e == 0 && f != 0) {
    // The same normalisation for half: f = 1 takes 10 shifts, giving 1009 - 10 = 999, which is
    // 2^-24.
    uint64_t exp = 1009;
    while (!(f & 0x400)) {
      f <<= 1;
      exp--;
    }
    return sign | exp << 52 | (f & 0x3FF) << 42;
  }
  uint64_t b14 = (hp >> 14) & 1;
  // Six inserted bits take the bias from 15 to 1023: field 15 becomes 0x3FF.
  uint64_t fill = (e != 0 && e != 0x1F) ? (b14 ? 0 : 0x3F) : (b14 ? 0x3F : 0);
  return sign | b14 << 62 | fill << 56 | uint64_t(hp & 0x3FFF) << 42;
}

uint32_t ConvHPtoSP(uint64_t, uint32_t hp) {
  uint32_t sign = ((hp >> 15) & 1) << 31;
  uint32_t e = (hp >> 10) & 0x1F;
  uint32_t f = hp & 0x3FF;
  if (e == 0x1F && f != 0) return sign | 0x7FC00000u | f << 13;
  if (e == 0 && f != 0) {
    uint32_t exp = 113;
    while (!(f & 0x400)) {
      f <<= 1;
      exp--;
    }
    return sign | exp << 23 | (f & 0x3FF) << 13;
  }
  uint32_t b14 = (hp >> 14) & 1;
  uint32_t fill = (e != 0 && e != 0x1F) ? (b14 ? 0 : 7) : (b14 ? 7 : 0);
  return sign | b14 << 30 | fill << 27 | (hp & 0x3FFF) << 13;
}

uint32_t ConvDPtoHP(uint64_t, uint64_t dp, uint64_t mode, uint32_t flush) {
  uint32_t e = uint32_t(dp >> 52) & 0x7FF;
  uint32_t sign = uint32_t(dp >> 63) << 15;
  // Half denormals are 2^-24 up to below 2^-14: double exponents 999 to 1008.
  if ((dp & 0x7FFFFFFFFFFFFFFFull) != 0 && e < 1009) {
    if (e >= 999) {
      uint64_t sig = (uint64_t(1) << 10) | ((dp >> 42) & 0x3FF);
      return sign | uint32_t(sig >> (1009 - e));
    }
    FP160 tmp;
    FP160_ConvertFromDP(&tmp, &dp, "ConvDPtoHP::tmp(undef)");
    return FP160_Convert16H(&tmp, mode, flush, 0, 0);
  }
  return sign | uint32_t((dp >> 62) & 1) << 14 | uint32_t((dp >> 42) & 0x3FFF);
}

uint32_t ConvSPtoHP(uint64_t, uint32_t sp, uint64_t mode, uint32_t flush) {
  uint32_t e = (sp >> 23) & 0xFF;
  uint32_t sign = (sp >> 31) << 15;
  // Half denormals are 2^-24 up to below 2^-14: single exponents 103 to 112.
  if ((sp & 0x7FFFFFFF) != 0 && e < 113) {
    if (e >= 103) {
      // The same truncating shift as in ConvDPtoHP, counted from the single exponent: 112 shifts
      // by 1 and 103 by 10.
      uint32_t sig = (1u << 10) | ((sp >> 13) & 0x3FF);
      return sign | (sig >> (113 - e));
    }
    FP160 tmp;
    FP160_VX_ConvertFromSP_Source(&tmp, sp, 0, 0, "ConvSPtoHP::tmp(undef)");
    return FP160_Convert16H(&tmp, mode, flush, 0, 0);
  }
  return sign | ((sp >> 30) & 1) << 14 | ((sp >> 13) & 0x3FFF);
}

uint64_t load_single_floating_point_number_host() { return 0; }

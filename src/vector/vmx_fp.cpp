// VMX floating point: single-precision lanes computed exactly on FP160 and
// rounded once, the VMX reciprocal estimates with their tables, the compares
// with their record forms and the conversions to and from 32-bit integers.
// The FPSCR plays no part; the status is VSCR[SAT], CR field 6 and the VMX
// Assist interrupt that a denormal takes unless the processor handles them.
#include <cstdint>

#include "foundation/processor_options.h"
#include "fp/fp160.h"
#include "fp/fp_estimate.h"
#include "machine/generic_machine.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "vector/vmx_fp.h"
#include "vector/vmx_frame.h"

// The alternate model on double-precision lanes, when built, provides these.
// clang-format off
#define VMX_FP_MNEMONICS(X) \
  X(vaddfp)                 \
  X(vsubfp)                 \
  X(vmaddfp)                \
  X(vnmsubfp)               \
  X(vmaxfp)                 \
  X(vminfp)                 \
  X(vcmpeqfp)               \
  X(vcmpgefp)               \
  X(vcmpgtfp)               \
  X(vcmpbfp)                \
  X(vrefp)                  \
  X(vrsqrtefp)              \
  X(vexptefp)               \
  X(vlogefp)                \
  X(vrfin)                  \
  X(vrfiz)                  \
  X(vrfip)                  \
  X(vrfim)                  \
  X(vctuxs)                 \
  X(vctsxs)                 \
  X(vcfux)                  \
  X(vcfsx)
// clang-format on
// The fake-precision forms, in vmx_fp_fake_lanes.cpp.
#define DECLARE_FAKE(m)                                 \
  extern "C" EXEStatus semantic_fake_2dp_##m(IOPDesc*); \
  extern "C" EXEStatus semantic_fake_4dp_##m(IOPDesc*);
// Every instruction here ends in one run routine. It first hands over to a double-precision
// routine if the machine setting asks for that; otherwise it checks VMX availability, reads the
// operands and computes four lanes through a switch on the family. The lane functions return bit
// patterns and note denormals, saturation and failed bounds in a Lanes object that lives for one
// execution. Run acts on those notes only after the last lane: SAT first, then the assist, which
// returns before the target register is written, then the result and CR6.
VMX_FP_MNEMONICS(DECLARE_FAKE)
#undef DECLARE_FAKE

// The reciprocal estimates use the 32-segment offset and slope tables of the
// floating-point estimates (fp/fp_estimate.h).

namespace {

constexpr uint32_t SP_SIGN = 0x80000000u, SP_EXP = 0x7F800000u, SP_FRAC = 0x007FFFFFu,
                   SP_QUIET = 0x00400000u, SP_DEFAULT_NAN = 0x7FC00000u, SP_INF = 0x7F800000u;

bool sp_nan(uint32_t x) { return (x & SP_EXP) == SP_EXP && (x & SP_FRAC); }
bool sp_inf(uint32_t x) { return (x & ~SP_SIGN) == SP_INF; }
bool sp_zero(uint32_t x) { return (x & ~SP_SIGN) == 0; }
bool sp_denormal(uint32_t x) { return (x & SP_EXP) == 0 && (x & SP_FRAC); }
bool sp_negative(uint32_t x) { return x & SP_SIGN; }
uint32_t sp_quiet(uint32_t x) { return x | SP_QUIET; }
uint32_t sp_flush(uint32_t x) {
  VMX_Flush_SP_Denorm(x);
  return x;
}
// The sign of a value inverted, unless it is a NaN.
uint32_t sp_negate(uint32_t x) { return sp_nan(x) ? x : x ^ SP_SIGN; }

// The state of one execution.
struct Lanes {
  IOPDesc* iop;
  bool nj;
  // Any count above zero makes run take the assist, unless PO_VMX_HANDLES_DENORMS is set.
  int denormals = 0;
  // Set by the conversions to integer and never cleared again, so one saturating lane is enough
  // for SAT.
  bool saturated = false;
  bool all_in_bounds = true;
  // With NJ clear, a denormal among the values counts; with NJ set nothing is
  // counted.
  void count(uint32_t x) {
    if (!nj && sp_denormal(x)) denormals++;
  }
};

FP160 enter(uint32_t x, bool nj) {
  FP160 f;
  FP160_Init(&f, "vmx lane");
  FP160_VX_ConvertFromSP_Source(&f, x, nj, 0, "vmx lane");
  return f;
}

// Mode 0 rounds to nearest, for arithmetic; mode 1 rounds toward zero, for values already integral
// or about to be truncated.
uint32_t leave(FP160& f, uint32_t mode, bool nj) { return FP160_Convert32(&f, mode, nj, 0, 0); }

bool option(IOPDesc* iop, int po) { return iop->T->processor->options[po] != 0; }

// ---------------------------------------------------------------------------
// Lane rules.

uint32_t lane_add(Lanes& l, uint32_t a, uint32_t b, bool subtract) {
  // Beside a NaN neither operand is counted, so a denormal there causes no assist;
  // lane_multiply_add, by contrast, counts its operands before it looks for NaNs.
  if (!sp_nan(a) && !sp_nan(b)) {
    l.count(a);
    l.count(b);
  }
  FP160 fa = enter(a, l.nj), fb = enter(subtract ? sp_negate(b) : b, l.nj);
  FP160_Add_GMode(&fa, &fb, 0, 0);
  uint32_t r = leave(fa, 0, l.nj);
  if (subtract) l.count(r);
  return r;
}

uint32_t lane_multiply_add(Lanes& l, uint32_t a, uint32_t b, uint32_t c, bool negative_subtract) {
  l.count(a);
  l.count(b);
  l.count(c);
  // NaNs win in the order a, b, c, so the addend goes before the multiplier. Testing them first
  // also lets a NaN addend beat the default NaN of infinity times zero.
  if (sp_nan(a)) return sp_quiet(a);
  if (sp_nan(b)) return sp_quiet(b);
  if (sp_nan(c)) return sp_quiet(c);
  if ((sp_inf(a) && sp_zero(c)) || (sp_inf(c) && sp_zero(a))) return SP_DEFAULT_NAN;
  FP160 fa = enter(a, l.nj), fc = enter(c, l.nj),
        fb = enter(negative_subtract ? sp_negate(b) : b, l.nj);
  // The product stays in FP160 until the addend is in, so rounding happens once, in leave. The
  // negative form negates b on entry and the rounded sum at the end: a = 2, c = 3, b = 1 gives -(6
  // - 1) = -5.
  FP160_Multiply_GMode(&fa, &fc, 0);
  FP160_Add_GMode(&fa, &fb, 0, 0);
  uint32_t r = leave(fa, 0, l.nj);
  return negative_subtract ? sp_negate(r) : r;
}

uint32_t lane_max_min(Lanes& l, uint32_t a, uint32_t b, bool max) {
  if (l.nj) {
    a = sp_flush(a);
    b = sp_flush(b);
  }
  if (sp_nan(a)) return sp_quiet(a);
  if (sp_nan(b)) return sp_quiet(b);
  // Patterns compare as unsigned integers, so a negative one is above any positive one and the
  // sign of the larger pattern decides. With a = -1.0 (0xBF800000) and b = -2.0 (0xC0000000), b >=
  // a and b is negative, so the maximum is a.
  if (max) {
    if (b >= a) return sp_negative(b) ? a : b;
    return sp_negative(a) ? b : a;
  }
  if (b > a) return sp_negative(b) ? b : a;
  return sp_negative(a) ? a : b;
}

// Single-precision comparison of two non-NaN patterns: -1, 0, 1.
int sp_compare(uint32_t a, uint32_t b) {
  // Turns sign and magnitude into a signed integer that orders like the value; both zeros become 0
  // and so compare equal.
  auto key = [](uint32_t x) -> int64_t {
    int64_t mag = x & ~SP_SIGN;
    return sp_negative(x) ? -mag : mag;
  };
  int64_t ka = key(a), kb = key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

enum class Compare { eq, ge, gt };

uint32_t lane_compare(Lanes& l, uint32_t a, uint32_t b, Compare kind) {
  if (l.nj) {
    a = sp_flush(a);
    b = sp_flush(b);
  }
  // A NaN makes all three kinds false and must be caught here, because sp_compare would give it a
  // rank above infinity.
  if (sp_nan(a) || sp_nan(b)) return 0;
  int c = sp_compare(a, b);
  bool t = kind == Compare::eq ? c == 0 : kind == Compare::ge ? c >= 0 : c > 0;
  return t ? 0xFFFFFFFFu : 0;
}

uint32_t lane_bounds(Lanes& l, uint32_t a, uint32_t b) {
  if (l.nj) {
    a = sp_flush(a);
    b = sp_flush(b);
  }
  if (sp_nan(a) || sp_nan(b)) {
    l.all_in_bounds = false;
    return 0xC0000000u;
  }
  uint32_t r = 0;
  // The top bit means a > b, the next one a < -b. A negative b can set both: a = 0, b = -1 fails 0
  // <= -1 and 0 >= 1, giving 0xC0000000.
  if (!(sp_compare(a, b) <= 0)) r |= 0x80000000u;
  if (!(sp_compare(a, b ^ SP_SIGN) >= 0)) r |= 0x40000000u;
  if (r) l.all_in_bounds = false;
  return r;
}

// A denormal operand counts for the logarithm only, so the exponential never leads to the assist.
uint32_t lane_estimate(Lanes& l, uint32_t b, bool exponent) {
  if (l.nj)
    b = sp_flush(b);
  else if (!exponent)
    l.count(b);
  uint32_t r = exponent ? FP_Compute_EXPTES(b, 0) : FP_Compute_LOGES(b, 0);
  return l.nj ? sp_flush(r) : r;
}

uint32_t lane_round(Lanes& l, uint32_t b, uint32_t mode) {
  l.count(b);
  FP160 f = enter(b, l.nj);
  FP160_MakeIntegral(&f, mode, 0);
  uint32_t r = leave(f, 1, l.nj);
  return sp_nan(r) ? sp_quiet(r) : r;
}

uint32_t lane_to_integer(Lanes& l, uint32_t b, uint32_t uim, bool is_signed) {
  l.count(b);
  FP160 f = enter(b, l.nj), scale;
  FP160_Init(&scale, "vmx scale");
  // Scaling by 2^uim before truncation keeps uim fraction bits: 1.75 with uim = 2 becomes 7.
  FP160_ConvertFromUI32(&scale, 1u << uim, "vmx scale");
  FP160_Multiply_GMode(&f, &scale, 0);
  uint32_t r = leave(f, 1, l.nj);
  int32_t e = (int32_t)((r & SP_EXP) >> 23);
  uint32_t frac = r & SP_FRAC;
  // NaN gives 0 without saturation; its exponent of 255 would saturate in the range tests below.
  if (sp_nan(r)) return 0;
  auto magnitude = [&]() -> uint32_t {
    // The value is m * 2^(e - 150), so the shift drops the fraction: 3.5 has e = 128 and m =
    // 0xE00000, and m >> 22 is 3. Values with e <= 126 are answered before this is called, since
    // small exponents would shift by more than the word size.
    uint32_t m = frac | 0x00800000u;
    return e > 150 ? m << (e - 150) : m >> (150 - e);
  };
  if (!is_signed) {
    if (sp_negative(r)) {
      // -1.0 or below saturates; -0 and values above -1 give 0 quietly.
      if (sp_compare(r, 0xBF800000u) <= 0) l.saturated = true;
      return 0;
    }
    if (sp_inf(r) || e > 158) {
      l.saturated = true;
      return 0xFFFFFFFFu;
    }
    if (e <= 126) return 0;
    return magnitude();
  }
  if (sp_inf(r) || e >= 158) {
    if (!sp_negative(r)) {
      l.saturated = true;
      return 0x7FFFFFFFu;
    }
    // -2^31 itself fits, so it returns 0x80000000 without saturation; anything below it gives the
    // same pattern and saturates.
    if (!(e == 158 && frac == 0)) l.saturated = true;
    return 0x80000000u;
  }
  if (e <= 126) return 0;
  uint32_t m = magnitude();
  return sp_negative(r) ? (uint32_t)(-(int64_t)m) : m;
}

uint32_t lane_from_integer(uint32_t b, uint32_t uim, bool is_signed) {
  FP160 f;
  FP160_Init(&f, "vmx integer");
  if (is_signed)
    FP160_ConvertFromSI32(&f, b, "vmx integer");
  else
    FP160_ConvertFromUI32(&f, b, "vmx integer");
  // Lowering the exponent divides by 2^uim without rounding: 3 with uim = 1 becomes 1.5. Zero is
  // skipped, as it has no magnitude to scale.
  if (!FP160_IsZero(&f)) f.exponent -= uim;
  uint32_t r = 0;
  FP160_Convert32_rnd_mode(&f, 0, &r, 0);
  return r;
}

// The reciprocal estimates.

// With PO_LUMET_VMX the estimates are those of the floating-point unit: the
// lane goes to double exactly, the single-precision estimate comes back as a
// double, and nothing is counted.
using Unit_Estimate = uint32_t (*)(IOPDesc*, const uint64_t*, uint64_t*, uint32_t*, int,
                                   const char*);

uint32_t lane_unit_estimate(Lanes& l, uint32_t x, Unit_Estimate estimate, const char* name) {
  FP160 f = enter(x, l.nj);
  uint64_t dp = 0, est = 0;
  uint32_t flags = 0;
  FP160_Convert64(&f, 1, &dp, 0);
  estimate(l.iop, &dp, &est, &flags, 1, name);
  uint32_t r = ConvDPtoSP(l.iop->T, est, 1, 0);
  return l.nj ? sp_flush(r) : r;
}

uint32_t lane_reciprocal(Lanes& l, uint32_t x) {
  if (option(l.iop, PO_LUMET_VMX)) return lane_unit_estimate(l, x, FPEst_Reciprocal, "vrefp");
  if (l.nj)
    x = sp_flush(x);
  else
    l.count(x);
  uint32_t sign = x & SP_SIGN;
  if (sp_zero(x)) return sign | SP_INF;
  // The reciprocal of 2^126 is 2^-126, the smallest normal number, whereas one_over_x builds only
  // denormals for this exponent.
  if ((x & ~SP_SIGN) == 0x7E800000u) return sign | 0x00800000u;
  if (sp_nan(x)) return sp_quiet(x);
  if (sp_inf(x)) return sign;
  uint32_t r = one_over_x(x);
  if (l.nj) return sp_flush(r);
  l.count(r);
  return r;
}

uint32_t lane_reciprocal_sqrt(Lanes& l, uint32_t x) {
  if (option(l.iop, PO_LUMET_VMX)) return lane_unit_estimate(l, x, FPEst_RecipSqrt, "vrsqrtefp");
  if (l.nj)
    x = sp_flush(x);
  else
    l.count(x);
  // The estimate needs no flush or count: for positive finite operands it lies roughly between
  // 2^-64 and 2^75, far from the denormals.
  return one_over_sqrt_x(x);
}

// ---------------------------------------------------------------------------
// The common frame.

using Family = VmxFpFamily;

EXEStatus run(IOPDesc* iop, Family fam, EXEStatus (*fake_2dp)(IOPDesc*),
              EXEStatus (*fake_4dp)(IOPDesc*), VRegValue (*addend)(IOPDesc*) = Fetch_VRB,
              VRegValue (*multiplier)(IOPDesc*) = Fetch_VRC) {
  GenericMachine* M = iop->T->M;
  // Without a machine the mode counts as OFF. Handing over before the availability check loses
  // nothing, because the fake routines make that check themselves.
  VMX_Fake_Mode fake = M ? M->mach_conf.vmx_fake_mode : OFF;
  if (fake == VMX_FAKE_2DP) return fake_2dp(iop);
  if (fake == VMX_FAKE_4DP) return fake_4dp(iop);
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const uint32_t word = iop->instbody;
  const VRegValue A = Fetch_VRA(iop), B = addend(iop), C = multiplier(iop);
  const uint32_t uim = OperandsOf<II_vcuxwfp>{word}.uim();
  Lanes l{iop, VMX_NJ(iop)};
  VRegValue R{};
  for (unsigned i = 0; i < 4; i++) {
    uint32_t a = vmx_word(A, i), b = vmx_word(B, i), c = vmx_word(C, i), r = 0;
    switch (fam) {
      case Family::add:
        r = lane_add(l, a, b, false);
        break;
      case Family::sub:
        r = lane_add(l, a, b, true);
        break;
      case Family::madd:
        r = lane_multiply_add(l, a, b, c, false);
        break;
      case Family::nmsub:
        r = lane_multiply_add(l, a, b, c, true);
        break;
      case Family::max:
        r = lane_max_min(l, a, b, true);
        break;
      case Family::min:
        r = lane_max_min(l, a, b, false);
        break;
      case Family::cmpeq:
        r = lane_compare(l, a, b, Compare::eq);
        break;
      case Family::cmpge:
        r = lane_compare(l, a, b, Compare::ge);
        break;
      case Family::cmpgt:
        r = lane_compare(l, a, b, Compare::gt);
        break;
      case Family::cmpb:
        r = lane_bounds(l, a, b);
        break;
      case Family::refp:
        r = lane_reciprocal(l, b);
        break;
      case Family::rsqrtefp:
        r = lane_reciprocal_sqrt(l, b);
        break;
      case Family::expte:
        r = lane_estimate(l, b, true);
        break;
      case Family::loge:
        r = lane_estimate(l, b, false);
        break;
      case Family::rfin:
        r = lane_round(l, b, 0);
        break;
      case Family::rfiz:
        r = lane_round(l, b, 1);
        break;
      case Family::rfip:
        r = lane_round(l, b, 2);
        break;
      case Family::rfim:
        r = lane_round(l, b, 3);
        break;
      case Family::ctuxs:
        r = lane_to_integer(l, b, uim, false);
        break;
      case Family::ctsxs:
        r = lane_to_integer(l, b, uim, true);
        break;
      case Family::cfux:
        r = lane_from_integer(b, uim, false);
        break;
      case Family::cfsx:
        r = lane_from_integer(b, uim, true);
        break;
    }
    vmx_set_word(R, i, r);
  }
  // SAT goes before the assist test, so when one lane saturates and another counted a denormal,
  // SAT stays set although no result is written.
  if (l.saturated) VMX_Set_SAT(iop);
  if (l.denormals && !option(iop, PO_VMX_HANDLES_DENORMS)) {
    interrupt_VMX_Assist(iop);
    return EXE_FAILURE;
  }
  SET_VRT(iop, R);
  bool compare =
      fam == Family::cmpeq || fam == Family::cmpge || fam == Family::cmpgt || fam == Family::cmpb;
  if (compare && VMX_Rc(word)) {
    if (fam == Family::cmpb) {
      VMX_Set_CR6(iop, l.all_in_bounds ? 0x2 : 0x0);
    } else {
      bool all = true, none = true;
      for (unsigned i = 0; i < 4; i++) {
        all = all && vmx_word(R, i) == 0xFFFFFFFFu;
        none = none && vmx_word(R, i) == 0;
      }
      // 0x8 means that all four lanes are true, 0x2 that none is, and 0 a mixture.
      VMX_Set_CR6(iop, all ? 0x8 : none ? 0x2 : 0x0);
    }
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Table estimates.

uint32_t one_over_x(uint32_t x) {
  uint32_t s = x & SP_SIGN;
  int32_t e = (int32_t)((x & SP_EXP) >> 23);
  uint32_t f = x & SP_FRAC;
  int k = 0;
  if (e == 0) {
    // Shifts until bit 23, the hidden bit, is set; the value is then 1.f * 2^(-126 - k). A zero
    // fraction would never end this loop, which is why lane_reciprocal answers zero itself.
    while (!(f & 0x00800000u)) {
      f <<= 1;
      k++;
    }
    f &= SP_FRAC;
  }
  uint32_t i = (f >> 18) & 31, d = (f >> 9) & 0x1FF;
  // The top 5 fraction bits pick the segment and the next 9 the distance into it; the low 9 bits
  // have no effect. The slope is subtracted because a reciprocal falls as its operand grows.
  uint32_t m = (uint32_t)fres_32x15_offset[i] * 512 - (uint32_t)fres_32x10_slope[i] * d;
  if (e == 0) {
    // Only k = 1 and k = 2 stay finite: 0x00100000 needs k = 3, which gives 255 and so infinity.
    uint32_t E = 252 + (uint32_t)k;
    if (E > 254) return s | SP_INF;
    return s | E << 23 | (m & SP_FRAC);
  }
  if (e == 253 || e == 254) {
    // The reciprocal is below the normal range, so its significand is shifted right by 1 or 2 into
    // denormal form and rounded to nearest, ties to even. With sh = 2, low bits 011 and 110 round
    // up and 010 rounds down.
    uint32_t sh = (uint32_t)e - 252;
    uint32_t q = m >> sh;
    bool guard = m & (1u << (sh - 1));
    bool sticky = sh == 2 && (m & 1);
    if (guard && (sticky || (q & 1))) q++;
    return s | (q & SP_FRAC);
  }
  // Exponents 1 to 252 map to 252 down to 1. For 3.0, e = 128 gives E = 125, the range from 0.25
  // to 0.5 that holds 1/3.
  uint32_t E = 253 - (uint32_t)e;
  return s | E << 23 | (m & SP_FRAC);
}

uint32_t one_over_sqrt_x(uint32_t x) {
  if (x == SP_INF) return 0;
  if (x == (SP_SIGN | SP_INF)) return SP_DEFAULT_NAN;
  // NaN and zero come before the sign test, so a negative NaN keeps its payload and -0 gives
  // negative infinity.
  if (sp_nan(x)) return sp_quiet(x);
  if (sp_zero(x)) return (x & SP_SIGN) | SP_INF;
  if (x & SP_SIGN) return SP_DEFAULT_NAN;
  int32_t e = (int32_t)((x & SP_EXP) >> 23);
  uint32_t f = x & SP_FRAC;
  int32_t u;
  if (e >= 1) {
    u = e - 127;
  } else {
    int k = 0;
    while (!(f & 0x00800000u)) {
      f <<= 1;
      k++;
    }
    f &= SP_FRAC;
    u = -126 - k;
  }
  // A square root halves the exponent, so the parity of u chooses between two 16-segment halves of
  // the tables; p is 1 when u is even.
  uint32_t p = (uint32_t)(u + 127) & 1;
  uint32_t i = 16 * p + (f >> 19), d = (f >> 9) & 0x3FF;
  uint32_t m = (uint32_t)frsqrte_2x16x16_offset[i] * 1024 - (uint32_t)frsqrte_2x16x11_slope[i] * d;
  // The shift rounds down for an odd u; an even u needs one more step, as its significand falls
  // below 1. For 6.25 = 1.5625 * 2^2, E goes from -1 to -2, matching 0.4 = 1.6 * 2^-2.
  int32_t E = (-u) >> 1;
  if (p == 1) {
    m <<= 1;
    E -= 1;
  }
  // Rounds away the two low bits, to nearest with ties to even: bit 1 is the half, bit 0 says more
  // than half and bit 2 an odd result. It must follow the doubling above, which moves these bits.
  if ((m & 2) && (m & 5)) m += 4;
  return (uint32_t)(E + 127) << 23 | ((m >> 2) & SP_FRAC);
}

// ---------------------------------------------------------------------------
// The instructions.

#define VMX_FP_ROUTINE(m, fam)                                                  \
  extern "C" EXEStatus semantic_##m(IOPDesc* iop) {                             \
    return run(iop, Family::fam, semantic_fake_2dp_##m, semantic_fake_4dp_##m); \
  }

// clang-format off
VMX_FP_ROUTINE(vaddfp, add)
VMX_FP_ROUTINE(vsubfp, sub)
VMX_FP_ROUTINE(vmaxfp, max)
VMX_FP_ROUTINE(vminfp, min)
VMX_FP_ROUTINE(vcmpeqfp, cmpeq)
VMX_FP_ROUTINE(vcmpgefp, cmpge)
VMX_FP_ROUTINE(vcmpgtfp, cmpgt)
VMX_FP_ROUTINE(vcmpbfp, cmpb)
// clang-format on
// The record forms share the routine (it reads the Rc bit); the instruction
// table names them separately.
extern "C" EXEStatus semantic_vcmpeqfp_dot(IOPDesc* iop) { return semantic_vcmpeqfp(iop); }
extern "C" EXEStatus semantic_vcmpgefp_dot(IOPDesc* iop) { return semantic_vcmpgefp(iop); }
extern "C" EXEStatus semantic_vcmpgtfp_dot(IOPDesc* iop) { return semantic_vcmpgtfp(iop); }
extern "C" EXEStatus semantic_vcmpbfp_dot(IOPDesc* iop) { return semantic_vcmpbfp(iop); }
// clang-format off
VMX_FP_ROUTINE(vrefp, refp)
VMX_FP_ROUTINE(vrsqrtefp, rsqrtefp)
VMX_FP_ROUTINE(vexptefp, expte)
VMX_FP_ROUTINE(vlogefp, loge)
VMX_FP_ROUTINE(vrfin, rfin)
VMX_FP_ROUTINE(vrfiz, rfiz)
VMX_FP_ROUTINE(vrfip, rfip)
VMX_FP_ROUTINE(vrfim, rfim)
VMX_FP_ROUTINE(vctuxs, ctuxs)
VMX_FP_ROUTINE(vctsxs, ctsxs)
VMX_FP_ROUTINE(vcfux, cfux)
VMX_FP_ROUTINE(vcfsx, cfsx)
// clang-format on

// The multiply-add bodies take the readers of the addend and the multiplier.
EXEStatus private_vmaddfp(IOPDesc* iop, VRegValue (*addend)(IOPDesc*),
                          VRegValue (*multiplier)(IOPDesc*)) {
  // The two readers serve the single-precision lanes; the fake routines receive only iop and take
  // VRB and VRC from the instruction word.
  return run(iop, Family::madd, semantic_fake_2dp_vmaddfp, semantic_fake_4dp_vmaddfp, addend,
             multiplier);
}

EXEStatus private_vnmsubfp(IOPDesc* iop, VRegValue (*addend)(IOPDesc*),
                           VRegValue (*multiplier)(IOPDesc*)) {
  return run(iop, Family::nmsub, semantic_fake_2dp_vnmsubfp, semantic_fake_4dp_vnmsubfp, addend,
             multiplier);
}

extern "C" EXEStatus semantic_vmaddfp(IOPDesc* iop) {
  return private_vmaddfp(iop, Fetch_VRB, Fetch_VRC);
}
extern "C" EXEStatus semantic_vnmsubfp(IOPDesc* iop) {
  return private_vnmsubfp(iop, Fetch_VRB, Fetch_VRC);
}

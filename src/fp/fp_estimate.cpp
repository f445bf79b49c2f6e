// Reciprocal and reciprocal square-root estimates of the floating-point unit,
// the estimators that build an FP160 value directly, and the single-precision
// 2^x and log2 x estimates.
//
// An estimate is built as a double pattern from the tables, turned into an
// exact FP160 value and finished by the library's final step, which sets FPRF
// and the exception bits of the instruction's mask. Results outside the target
// range are built with their exponent moved so that the final step applies its
// own enabled-exception adjustment.
#include "fp/fp_estimate.h"

#include "fp/fp_env.h"
#include "fp/fp_micro.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

using namespace fpi;

namespace {

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kFraction = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kQuiet = 0x0008000000000000ull;
constexpr uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr uint64_t kInfinity = 0x7FF0000000000000ull;
// Fraction bits 51..32: the 20 bits an estimate keeps.
constexpr uint64_t kFrac20 = 0x000FFFFF00000000ull;
// Bits 52..32: the leading one and the 20 kept fraction bits.
constexpr uint64_t kWindow21 = 0x001FFFFF00000000ull;
// A double exponent move that the final step undoes for an enabled overflow or underflow.
constexpr int32_t kEnabledAdjust = 1536;

bool vmx_case(const IOPDesc* iop) { return (it_flags(iop) & IT_VMX32) != 0; }

uint32_t estimate_mode(IOPDesc* iop) {
  return vmx_case(iop) ? FP_RND_NEAREST : uint32_t(iGET_FPSCR(iop) & FPS_RN);
}

// The operand's significand (53 bits, leading one at bit 52) and unbiased
// exponent; a denormal is normalized, its exponent going below -1022.
struct Operand {
  uint64_t sign;  // the sign bit in place
  uint64_t m;
  int32_t e;
};

Operand split(uint64_t b) {
  Operand op{b & kSign, b & kFraction, 0};
  uint32_t field = uint32_t(b >> 52) & 0x7FF;
  if (field == 0) {
    op.e = -1022;
    while (op.m && !(op.m >> 52)) {
      op.m <<= 1;
      op.e--;
    }
  } else {
    op.m |= uint64_t(1) << 52;
    op.e = int32_t(field) - 1023;
  }
  return op;
}

bool is_nan(uint64_t b) { return (b & kInfinity) == kInfinity && (b & kFraction) != 0; }
bool is_inf(uint64_t b) { return (b & ~kSign) == kInfinity; }
bool is_zero(uint64_t b) { return (b & ~kSign) == 0; }

// The overflow result chosen by the rounding mode: infinity, or the largest value given.
uint64_t overflow_by_mode(uint32_t mode, uint64_t sign, uint64_t largest) {
  bool inf;
  switch (mode) {
    case FP_RND_ZERO:
      inf = false;
      break;
    case FP_RND_PINF:
      inf = sign == 0;
      break;
    case FP_RND_NINF:
      inf = sign != 0;
      break;
    default:
      inf = true;
      break;
  }
  return sign | (inf ? kInfinity : largest);
}

// Truncates a double-format single estimate to single precision: fraction bits
// below bit 29 cleared, fewer bits kept in the single denormal range.
uint64_t cut_to_single(uint64_t bits) {
  uint32_t field = uint32_t(bits >> 52) & 0x7FF;
  uint64_t frac = bits & kFraction;
  constexpr uint64_t keep = ~((uint64_t(1) << 29) - 1);
  if (field < 897) {
    uint32_t n = 897 - field;
    frac = n >= 52 ? 0 : ((frac >> n) & keep) << n;
  } else {
    frac &= keep;
  }
  return (bits & ~kFraction) | frac;
}

// What the estimator produced before the final step.
struct Built {
  uint64_t pattern = 0;
  int32_t move = 0;          // exponent move of the result value (+-1536)
  uint32_t raised = 0;       // flags raised beside the final step's
  uint64_t fpscr_after = 0;  // FPSCR bits set after the final step
  uint32_t value_flags = 0;  // flags the value carries into the final step
  uint32_t causes = 0;
};

// Fraction bits 51..46 and 45..35 through a 64-segment offset/slope pair.
uint64_t slope_estimate(const Operand& op, const uint32_t* offset, const uint8_t* slope) {
  uint32_t i = uint32_t(op.m >> 46) & 63;
  uint64_t x = (op.m >> 35) & 0x7FF;
  return ((uint64_t(offset[i]) << 7) - uint64_t(slope[i]) * x) << 28;
}

// First table-and-slope estimator.
void korvi_reciprocal(IOPDesc* iop, const Operand& op, uint32_t mode, Built* out) {
  uint64_t s = slope_estimate(op, fres_64x18_offset, fres_64x8_slope);
  int32_t r = -op.e - 1;
  if (r >= -1022 && r <= 1023) {
    out->pattern = op.sign | uint64_t(r + 1023) << 52 | (s & kFrac20);
  } else if (r < -1022) {
    int32_t n = -1022 - r;
    out->pattern = op.sign | (n >= 64 ? 0 : (s >> n) & kFrac20);
  } else {
    out->pattern = vmx_case(iop) ? op.sign | kInfinity
                                 : overflow_by_mode(mode, op.sign, 0x7FEFFFFF00000000ull);
    out->fpscr_after |= FPS_OX | FPS_FI;
    out->raised |= FP160_OVERFLOW;
  }
}

// Second table-and-slope estimator, with its own overflow and underflow regions.
void lumet_reciprocal(IOPDesc* iop, const Operand& op, int single, uint32_t mode, Built* out) {
  uint64_t w = slope_estimate(op, fres_64x18_lumet_offset, fres_64x8_lumet_slope) & kWindow21;
  uint64_t frac = w & kFrac20;
  int32_t r = -op.e - 1;
  int32_t E = r + 1023;
  bool vmx = vmx_case(iop);
  uint64_t fpscr = iGET_FPSCR(iop);
  bool oe = !vmx && (fpscr & FPS_OE);
  bool ue = !vmx && (fpscr & FPS_UE);
  bool tarsk = po(iop, PO_FP_RE_TARSK_LIKE);
  auto normal = [&](int32_t field) {
    return op.sign | uint64_t(uint32_t(field) & 0x7FF) << 52 | frac;
  };

  bool overflow = single ? E > 1150 : E > 2046;
  bool total_underflow = single && E <= 873;
  bool denormal = single ? E <= 896 : E <= 0;
  if (overflow) {
    if (oe) {
      out->pattern = normal(E - (single ? 192 : 1536));
      out->move = kEnabledAdjust;
    } else {
      uint64_t largest = single ? 0x47EFFFFFE0000000ull : 0x7FEFFFFFFC000000ull;
      out->pattern = overflow_by_mode(mode, op.sign, largest);
    }
    out->fpscr_after |= FPS_OX | (tarsk ? FPS_FI : 0);
    out->raised |= FP160_OVERFLOW;
  } else if (total_underflow) {
    if (ue) {
      out->pattern = normal(E + 192);
      out->move = -kEnabledAdjust;
    } else {
      out->pattern = op.sign | 0x3810000000000000ull;
    }
    out->fpscr_after |= FPS_UX | (tarsk ? FPS_FI : 0);
    out->raised |= FP160_UNDERFLOW;
  } else if (denormal) {
    if (ue) {
      out->pattern = normal(E + (single ? 192 : 1536));
      out->move = -kEnabledAdjust;
      if (!single && tarsk) {
        out->fpscr_after |= FPS_UX | FPS_FI;
        out->raised |= FP160_UNDERFLOW;
      }
    } else if (single) {
      int32_t n = -126 - r;  // 1..23 low bits of the window go
      uint64_t kept = n >= 21 ? 0 : w & ~((uint64_t(1) << (32 + n)) - 1);
      out->pattern = op.sign | uint64_t(E) << 52 | (kept & kFrac20);
    } else {
      int32_t n = -1022 - r;
      out->pattern = op.sign | (n >= 64 ? 0 : (w >> n) & kFrac20);
      if (tarsk) {
        out->fpscr_after |= FPS_UX | FPS_FI;
        out->raised |= FP160_UNDERFLOW;
      }
    }
  } else {
    out->pattern = normal(E);
  }
}

// 128-entry table estimator of the models without a table-and-slope estimator.
void table_reciprocal(const Operand& op, Built* out) {
  uint32_t i = uint32_t(op.m >> 45) & 127;
  int32_t f = op.e + 1023;
  int32_t E = 2045 - f;
  uint64_t frac = uint64_t(fres_table[i]) << 40;
  if (E > 2046) {
    out->pattern = op.sign | kInfinity;
  } else if (E <= 0) {
    // Results below the normal range become denormals, leading one included.
    int32_t n = 1 - E;
    uint64_t sig = (uint64_t(1) << 52) | frac;
    out->pattern = op.sign | (n >= 64 ? 0 : sig >> n);
  } else {
    out->pattern = op.sign | uint64_t(E) << 52 | frac;
  }
}

// Turns a built pattern into the exact result value of the final step.
void result_value(FP160* v, const Built& b, int single, const char* name) {
  FP160_ConvertFromDP(v, &b.pattern, name);
  if (b.move && v->exponent != 0 && v->exponent != FP160_EXP_SPECIAL)
    v->exponent = uint32_t(int64_t(v->exponent) + b.move);
  if (single) v->format = FP160_FMT_SINGLE;
  if (b.value_flags)
    FP160_Mark_Exception(v, b.value_flags, b.causes, "FPEst", "estimate special operand");
}

// The exception bits first (each sets FX), then FI with its own rule.
void set_after(IOPDesc* iop, uint64_t bits) {
  if (bits & ~uint64_t(FPS_FI)) FPSCR_SetBit(iop, bits & ~uint64_t(FPS_FI), 1);
  if (bits & FPS_FI) FPSCR_SetBit(iop, FPS_FI, 1);
}

}  // namespace

// ---------------------------------------------------------------------------

uint32_t FPEst_Reciprocal(IOPDesc* iop, const uint64_t* b, uint64_t* result, uint32_t* flags,
                          int single, const char* name) {
  uint64_t x = *b;
  uint32_t mode = estimate_mode(iop);
  Built built;
  uint32_t field = uint32_t(x >> 52) & 0x7FF;
  if (is_zero(x)) {
    built.pattern = (x & kSign) | kInfinity;
    built.value_flags = FP160_ZERO_DIVIDE;
  } else if (is_nan(x)) {
    built.pattern = x | kQuiet;
    built.value_flags = (x & kQuiet) ? FP160_QNAN : FP160_SNAN;
  } else if (is_inf(x) ||
             (single && field >= 1151 && po(iop, PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED))) {
    built.pattern = x & kSign;
  } else {
    Operand op = split(x);
    if (po(iop, PO_FP_RE_KORVI_LIKE))
      korvi_reciprocal(iop, op, mode, &built);
    else if (po(iop, PO_FP_RE_LUMET_LIKE))
      lumet_reciprocal(iop, op, single, mode, &built);
    else
      table_reciprocal(op, &built);
  }

  FP160 v;
  result_value(&v, built, single, name);
  uint64_t bits = 0;
  uint32_t status;
  if (po(iop, PO_FP_RE_SP_DONE)) {
    status = FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, mode);
    if (single) {
      bits = cut_to_single(bits);
      if (status) Set_DBL_FPSCR_FPRF_Bits(iop, &bits, 1);
    }
  } else if (single) {
    status = FP160_Convert_to_32_as_DW(iop, &v, &bits, 0, mode);
  } else {
    status = FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, mode);
  }
  set_after(iop, built.fpscr_after);
  *result = bits;
  if (flags) *flags = v.flags | built.raised;
  return status;
}

namespace {
// The reciprocal square-root estimate of a positive normal operand, from the
// processor's offset-and-slope tables when it has them, else the small table.
uint64_t rsqrt_estimate(const Operand& op, bool slope) {
  bool odd = op.e & 1;
  // floor(u / 2) for either sign of u
  int32_t half = op.e >> 1;
  uint64_t frac;
  if (slope) {
    uint32_t i = (uint32_t(op.m >> 46) & 63) + (odd ? 64 : 0);
    uint64_t xs = (op.m >> 35) & 0x7FF;
    uint64_t off = frsqrte_2x64x18_offset[i], sl = frsqrte_2x64x8_slope[i];
    // modulo 2^64: the leading one falls out
    uint64_t v = odd ? ((off << 10) - sl * xs) << 39 : ((off << 7) - sl * xs) << 40;
    frac = (v >> 44) << 32;
  } else {
    frac = uint64_t(frsqrte_table[(odd ? 8 : 0) + (uint32_t(op.m >> 49) & 7)]) << 44;
  }
  return uint64_t(1022 - half) << 52 | frac;
}
}  // namespace

uint32_t FPEst_RecipSqrt(IOPDesc* iop, const uint64_t* b, uint64_t* result, uint32_t* flags,
                         int single, const char* name) {
  uint64_t x = *b;
  uint32_t mode = estimate_mode(iop);
  uint64_t fpscr = iGET_FPSCR(iop);
  bool ve = fpscr & FPS_VE;
  Built built;
  uint32_t status = 1;
  uint32_t field = uint32_t(x >> 52) & 0x7FF;
  bool neg = (x & kSign) != 0;
  bool out_of_sp =
      single && field >= 1151 && !is_nan(x) && po(iop, PO_FRES_FRSQRTES_OUT_OF_SP_RANGE_SUPPORTED);
  if (is_zero(x)) {
    built.pattern = (x & kSign) | kInfinity;
    built.value_flags = FP160_ZERO_DIVIDE;
    status = (fpscr & FPS_ZE) ? 0 : 1;
  } else if (is_nan(x)) {
    built.pattern = x | kQuiet;
    bool snan = !(x & kQuiet);
    built.value_flags = snan ? FP160_SNAN : FP160_QNAN;
    status = snan && ve ? 0 : 1;
  } else if ((is_inf(x) || out_of_sp) && !neg) {
    built.pattern = 0;
  } else if (neg) {
    bool inf = is_inf(x) || out_of_sp;
    built.pattern = kDefaultNaN;
    built.value_flags = FP160_INVALID;
    built.causes = inf ? FP160_CAUSE_SQRT_NEG_INF : FP160_CAUSE_SQRT_NEG;
    status = ve ? 0 : 1;
  } else {
    built.pattern =
        rsqrt_estimate(split(x), po(iop, PO_FP_RE_KORVI_LIKE) || po(iop, PO_FP_RE_LUMET_LIKE));
  }

  FP160 v;
  result_value(&v, built, single, name);
  uint64_t bits = 0;
  if (single)
    FP160_Convert_to_32_as_DW(iop, &v, &bits, 0, mode);
  else
    FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, mode);
  if (po(iop, PO_FP_RECIP_EST_CLEARS_FR_FI)) FPSCR_SetBit(iop, FPS_FI | FPS_FR, 0);
  *result = bits;
  if (flags) *flags = v.flags;
  return status;
}

bool FPEst_Normal(const ThreadState* T, uint64_t b, int rsqrt, uint64_t* result) {
  uint32_t field = uint32_t(b >> 52) & 0x7FF;
  if (field == 0 || field == 0x7FF || (rsqrt && (b & kSign))) return false;
  Operand op = split(b);
  bool slope = po_thread(T, PO_FP_RE_KORVI_LIKE) || po_thread(T, PO_FP_RE_LUMET_LIKE);
  if (rsqrt) {
    // As FPEst_RecipSqrt: a positive normal operand always has a normal estimate.
    *result = rsqrt_estimate(op, slope);
    return true;
  }
  // As the estimators of FPEst_Reciprocal, where their result is a normal double.
  int32_t E;
  uint64_t frac;
  if (po_thread(T, PO_FP_RE_KORVI_LIKE)) {
    E = -op.e - 1 + 1023;
    frac = slope_estimate(op, fres_64x18_offset, fres_64x8_slope) & kFrac20;
  } else if (po_thread(T, PO_FP_RE_LUMET_LIKE)) {
    E = -op.e - 1 + 1023;
    frac = slope_estimate(op, fres_64x18_lumet_offset, fres_64x8_lumet_slope) & kFrac20;
  } else {
    E = 2045 - (op.e + 1023);
    frac = uint64_t(fres_table[uint32_t(op.m >> 45) & 127]) << 40;
  }
  if (E <= 0 || E > 2046) return false;
  *result = op.sign | uint64_t(E) << 52 | frac;
  return true;
}

void Adjust_For_Floating_Point_Estimate_Precision(ThreadState* thread, uint64_t* value,
                                                  uint64_t* dropped) {
  int32_t bits = (thread && thread->processor) ? thread->processor->estimate_bits : 52;
  int32_t n = 51 - bits;
  if (n < 1) {
    *dropped = 0;
  } else if (n >= 64) {
    *dropped = ~uint64_t(0);
    *value = 0;
  } else {
    *dropped = (uint64_t(1) << n) - 1;
    *value &= ~*dropped;
  }
}

// ---------------------------------------------------------------------------
// Element estimates of the vector instructions.

namespace {

uint64_t widen_single(uint32_t b, const char* name) {
  FP160 v;
  FP160_VX_ConvertFromSP_Source(&v, b, 0, 0, name);
  uint64_t d = 0;
  FP160_Convert64(&v, FP_RND_ZERO, &d, 0);
  return d;
}

}  // namespace

uint32_t vmicro_sp_recip(IOPDesc* iop, uint32_t* result, uint32_t b) {
  uint64_t d = widen_single(b, "vmicro_sp_recip"), est = 0;
  uint32_t flags = 0;
  FPEst_Reciprocal(iop, &d, &est, &flags, 1, "vmicro_sp_recip");
  *result = ConvDPtoSP(iop ? iop->T : nullptr, est, FP_RND_ZERO, 0);
  return flags;
}

uint32_t vmicro_sp_recip_dp(IOPDesc* iop, uint64_t* result, uint64_t b) {
  uint32_t flags = 0;
  FPEst_Reciprocal(iop, &b, result, &flags, 1, "vmicro_sp_recip_dp");
  return flags;
}

uint32_t vmicro_dp_recip(IOPDesc* iop, uint64_t* result, const uint64_t* b) {
  uint32_t flags = 0;
  FPEst_Reciprocal(iop, b, result, &flags, 0, "vmicro_dp_recip");
  return flags;
}

uint32_t vmicro_sp_rsqrt(IOPDesc* iop, uint32_t* result, uint32_t b) {
  uint64_t d = widen_single(b, "vmicro_sp_rsqrt"), est = 0;
  uint32_t flags = 0;
  FPEst_RecipSqrt(iop, &d, &est, &flags, 1, "vmicro_sp_rsqrt");
  *result = ConvDPtoSP(iop ? iop->T : nullptr, est, FP_RND_ZERO, 0);
  return flags;
}

uint32_t vmicro_sp_rsqrt_dp(IOPDesc* iop, uint64_t* result, uint64_t b) {
  uint32_t flags = 0;
  FPEst_RecipSqrt(iop, &b, result, &flags, 1, "vmicro_sp_rsqrt_dp");
  return flags;
}

uint32_t vmicro_dp_rsqrt(IOPDesc* iop, uint64_t* result, const uint64_t* b) {
  uint32_t flags = 0;
  FPEst_RecipSqrt(iop, b, result, &flags, 0, "vmicro_dp_rsqrt");
  return flags;
}

// ---------------------------------------------------------------------------
// Estimators that build an FP160 value from the 32-segment tables.

namespace {

// Normalizes a denormal fraction of width w: the exponent field starts at 1 and
// drops with each left shift until the leading one reaches bit w.
void normalize_fields(int32_t* field, uint64_t* frac, int w) {
  if (*field != 0) return;
  *field = 1;
  while (*frac && !(*frac >> w)) {
    *frac <<= 1;
    --*field;
  }
  *frac &= (uint64_t(1) << w) - 1;
}

// Zero, infinity and NaN operands: reciprocal-style results (sqrt: a negative
// operand gives the default NaN). Answers true when the operand was special.
bool special_estimate(FP160* out, uint32_t sign, bool zero, bool inf, bool nan, uint64_t frac_at_62,
                      bool sqrt) {
  if (!zero && !inf && !nan) return false;
  out->sign = sign;
  if (nan) {
    out->exponent = FP160_EXP_SPECIAL;
    out->significand_hi = frac_at_62 | FP160_QUIET_BIT;
    if (!(frac_at_62 & FP160_QUIET_BIT)) out->flags |= FP160_SNAN;
  } else if (zero) {
    out->exponent = FP160_EXP_SPECIAL;
    out->flags |= FP160_ZERO_DIVIDE;
  } else if (sqrt && sign) {
    out->sign = 0;
    out->exponent = FP160_EXP_SPECIAL;
    out->significand_hi = FP160_QUIET_BIT;
    FP160_Mark_Exception(out, FP160_INVALID, FP160_CAUSE_SQRT_NEG_INF, "FP160 estimate",
                         "sqrt(-INF)");
  } else {
    out->exponent = 0;
  }
  return true;
}

}  // namespace

uint32_t FP160_Reciprocal_Estimate_SP(uint32_t b, FP160* out) {
  FP160_Init(out, "FP160_Reciprocal_Estimate_SP");
  out->format = FP160_FMT_SINGLE;
  int32_t field = int32_t(b >> 23) & 0xFF;
  uint64_t frac = b & 0x7FFFFF;
  if (special_estimate(out, b >> 31, field == 0 && frac == 0, field == 255 && frac == 0,
                       field == 255 && frac != 0, frac << 39, false))
    return 0;
  normalize_fields(&field, &frac, 23);
  uint32_t i = uint32_t(frac >> 18) & 31;
  uint64_t x = (frac >> 8) & 0x3FF;
  uint64_t diff = (uint64_t(fres_32x15_offset[i]) << 10) - uint64_t(fres_32x10_slope[i]) * x;
  uint64_t sig = diff >> 1;
  int32_t E = 253 - field;
  out->sign = b >> 31;
  out->exponent = uint32_t(int64_t(FP160_SP_OFFSET) + E);
  out->significand_hi = sig << 39;
  if (E > 254)
    FP160_Mark_Exception(out, FP160_OVERFLOW, 0, "FP160_Reciprocal_Estimate_SP",
                         "Exponent (%d) greater than SP maximum", E);
  return uint32_t(diff & 1);
}

uint32_t FP160_Reciprocal_Estimate_DP(uint64_t b, FP160* out) {
  FP160_Init(out, "FP160_Reciprocal_Estimate_DP");
  out->format = FP160_FMT_DOUBLE;
  int32_t field = int32_t(b >> 52) & 0x7FF;
  uint64_t frac = b & kFraction;
  if (special_estimate(out, uint32_t(b >> 63), field == 0 && frac == 0, field == 2047 && frac == 0,
                       field == 2047 && frac != 0, frac << 10, false))
    return 0;
  normalize_fields(&field, &frac, 52);
  uint32_t i = uint32_t(frac >> 47) & 31;
  uint64_t x = (frac >> 37) & 0x3FF;
  uint64_t diff =
      (uint64_t(fres_32x15_offset[i]) << 38) - ((uint64_t(fres_32x10_slope[i]) * x) << 28);
  uint64_t sig = diff & 0x001FFFFFE0000000ull;  // bits 52..29
  int32_t E = 2045 - field;
  out->sign = uint32_t(b >> 63);
  out->exponent = uint32_t(int64_t(FP160_DP_OFFSET) + E);
  out->significand_hi = sig << 10;
  if (E > 2046)
    FP160_Mark_Exception(out, FP160_OVERFLOW, 0, "FP160_Reciprocal_Estimate_DP",
                         "Exponent (%d) greater than DP maximum", E);
  return uint32_t(diff >> 28) & 1;
}

uint32_t FP160_Reciprocal_Sqrt_Estimate_SP(uint32_t b, FP160* out) {
  FP160_Init(out, "FP160_Reciprocal_Sqrt_Estimate_SP");
  out->format = FP160_FMT_SINGLE;
  int32_t field = int32_t(b >> 23) & 0xFF;
  uint64_t frac = b & 0x7FFFFF;
  bool zero = field == 0 && frac == 0;
  if (special_estimate(out, b >> 31, zero, field == 255 && frac == 0, field == 255 && frac != 0,
                       frac << 39, true))
    return 0;
  if (b >> 31) {
    special_estimate(out, 0, false, false, true, FP160_QUIET_BIT, true);
    FP160_Mark_Exception(out, FP160_INVALID, FP160_CAUSE_SQRT_NEG,
                         "FP160_Reciprocal_Sqrt_Estimate_SP", "sqrt(negative)");
    return 0;
  }
  bool denormal = field == 0;
  normalize_fields(&field, &frac, 23);
  uint32_t q = uint32_t(field) & 1;
  uint32_t i = (uint32_t(frac >> 19) & 15) + 16 * q;
  uint64_t x = (frac >> 8) & 0x7FF;
  uint64_t v = (uint64_t(frsqrte_2x16x16_offset[i]) << 11) - uint64_t(frsqrte_2x16x11_slope[i]) * x;
  uint32_t shift = q ? 2 : 3;
  uint64_t sig = v >> shift;
  int32_t E = denormal ? 190 - field / 2 : 190 - (field + 1) / 2;
  out->exponent = uint32_t(int64_t(FP160_SP_OFFSET) + E);
  out->significand_hi = sig << 39;
  return (v & ((uint64_t(1) << shift) - 1)) != 0;
}

uint32_t FP160_Reciprocal_Sqrt_Estimate_DP(uint64_t b, FP160* out, int single) {
  FP160_Init(out, "FP160_Reciprocal_Sqrt_Estimate_DP");
  out->format = single ? FP160_FMT_SINGLE : FP160_FMT_DOUBLE;
  int32_t field = int32_t(b >> 52) & 0x7FF;
  uint64_t frac = b & kFraction;
  if (special_estimate(out, uint32_t(b >> 63), field == 0 && frac == 0, field == 2047 && frac == 0,
                       field == 2047 && frac != 0, frac << 10, true))
    return 0;
  if (b >> 63) {
    special_estimate(out, 0, false, false, true, FP160_QUIET_BIT, true);
    FP160_Mark_Exception(out, FP160_INVALID, FP160_CAUSE_SQRT_NEG,
                         "FP160_Reciprocal_Sqrt_Estimate_DP", "sqrt(negative)");
    return 0;
  }
  bool denormal = field == 0;
  normalize_fields(&field, &frac, 52);
  uint32_t q = uint32_t(field) & 1;
  uint32_t i = (uint32_t(frac >> 48) & 15) + 16 * q;
  uint64_t x = (frac >> 37) & 0x7FF;
  uint64_t v = (uint64_t(frsqrte_2x16x16_offset[i]) << 40) -
               ((uint64_t(frsqrte_2x16x11_slope[i]) * x) << 29);
  uint64_t sig = q ? v >> 2 : v >> 3;
  if (single) sig &= 0x001FFFFFE0000000ull;
  int32_t E = denormal ? 1534 - field / 2 : 1534 - (field + 1) / 2;
  out->exponent = uint32_t(int64_t(FP160_DP_OFFSET) + E);
  out->significand_hi = sig << 10;
  return q ? uint32_t((v >> 29) | (v >> 30)) & 1 : 0;
}

// ---------------------------------------------------------------------------
// 2^x and log2 x estimates.

namespace {

// F + c(F) approximates 2048 * log2(1 + F/2048).
int32_t log_correction(int32_t F) {
  if (F < 128) return F >> 1;
  if (F < 384) return 64 + ((F - 128) >> 2);
  if (F < 768) return 128 + ((F - 384) >> 3);
  if (F < 1152) return 176;
  if (F < 1536) return 176 - ((F - 1144) >> 3);
  return (2047 - F) >> 2;
}

// F + d(F) approximates 2048 * (2^(F/2048) - 1).
int32_t exp_correction(int32_t F) {
  if (F < 512) return -(F >> 2);
  if (F < 896) return -128 - ((F - 512) >> 3);
  if (F < 1280) return -176;
  if (F < 1664) return -176 + ((F - 1272) >> 3);
  if (F < 1920) return -127 + ((F - 1664) >> 2);
  return -63 + ((F - 1920) >> 1);
}

constexpr uint32_t kSpInf = 0x7F800000u, kSpOne = 0x3F800000u, kSpQuiet = 0x00400000u;

bool sp_nan(uint32_t x) { return (x & 0x7F800000u) == kSpInf && (x & 0x7FFFFF) != 0; }

}  // namespace

uint32_t log2e(uint32_t x) {
  int32_t e = int32_t(x >> 23) & 0xFF;
  uint32_t frac = x & 0x7FFFFF;
  if (e == 0) {
    e = 1;
    while (frac && !(frac & 0x800000)) {
      frac <<= 1;
      e--;
    }
  }
  int32_t F = int32_t(frac >> 12) & 0x7FF;
  // (e - 127) + y / 2048 in units of 2^-11; at most 8 integer and 11 fraction bits
  int32_t V = (e - 127) * 2048 + F + log_correction(F);
  if (V == 0) return 0;
  uint32_t sign = V < 0 ? 0x80000000u : 0;
  uint32_t mag = uint32_t(V < 0 ? -V : V);
  int p = 31 - __builtin_clz(mag);
  uint32_t field = uint32_t(p - 11 + 127);
  uint32_t f = (p <= 23 ? mag << (23 - p) : mag >> (p - 23)) & 0x7FFFFF;
  return sign | field << 23 | f;
}

uint32_t FP_Compute_LOGES(uint32_t x, int raw) {
  if (raw) {
    uint32_t mag = x & 0x7FFFFFFF;
    return mag == 0 ? 0xFFFFFFFFu : log2e(mag);
  }
  if ((x & 0x7FFFFFFF) == 0) return 0xFF800000u;
  if (sp_nan(x)) return x | kSpQuiet;
  if (x >> 31) return 0x7FC00000u;
  if (x == kSpInf) return kSpInf;
  return log2e(x);
}

uint32_t FP_Compute_EXPTES(uint32_t x, int raw) {
  if ((x & 0x7FFFFFFF) == 0) return kSpOne;
  if (!raw) {
    if (x == kSpInf) return kSpInf;
    if (x == (0x80000000u | kSpInf)) return 0;
    if (sp_nan(x)) return x | kSpQuiet;
  }
  bool neg = x >> 31;
  int32_t E = int32_t((x >> 23) & 0xFF) - 127;
  if (!neg && E > 6) return kSpInf;
  if (neg && E > 7) return 0;
  if (E < -15) return kSpOne;
  uint64_t sig = (x & 0x7FFFFF) | 0x800000;
  uint64_t X = (E >= 0 ? sig << E : sig >> -E) >> 8;
  if (neg) X = (uint64_t(1) << 24) - X;
  int32_t n = int32_t(X >> 15) - (neg ? 512 : 0);
  if (n < -149) return 0;
  int32_t F = int32_t(X >> 4) & 0x7FF;
  uint32_t g = uint32_t(F + exp_correction(F));
  if (n >= -126) return uint32_t(n + 127) << 23 | g << 12;
  // Denormal result: round the 24-bit significand to nearest, ties to even.
  uint32_t m = 0x800000u | g << 12;
  uint32_t sh = uint32_t(-126 - n);
  uint32_t q = m >> sh;
  uint32_t rem = m & ((1u << sh) - 1), half = 1u << (sh - 1);
  if (rem > half || (rem == half && (q & 1))) q++;
  return q;
}

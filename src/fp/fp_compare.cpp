// The floating-point compares fcmpu and fcmpo, and the graphics estimates
// fexptes (2^x) and floges (log2 x), with their instruction routines on the
// floating-point frame.
#include "exec/exec.h"  // PrintInstructionAndDumpState
#include "processor/iop_desc.h"
#include "foundation/messages.h"
#include "fp/fp160.h"
#include "fp/fp_estimate.h"
#include "fp/fp_frame.h"
#include "fp/fp_internal.h"
#include "fp/fp_micro.h"
#include "registers/registers.h"  // SET_CR_Field

using namespace fpi;

namespace {

constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kExp = 0x7FF0000000000000ull;
constexpr uint64_t kFrac = 0x000FFFFFFFFFFFFFull;
constexpr uint64_t kQuiet = 0x0008000000000000ull;

bool dp_nan(uint64_t x) { return (x & kExp) == kExp && (x & kFrac); }
bool dp_snan(uint64_t x) { return dp_nan(x) && !(x & kQuiet); }

// Ordered position of a non-NaN double: -0 and +0 meet at 0, magnitudes stay below 2^63.
int64_t order_key(uint64_t x) {
  int64_t mag = int64_t(x & ~kSign);
  return (x & kSign) ? -mag : mag;
}

// Comparison codes: the CR field value; FPCC is the same four bits.
enum : uint32_t { CMP_LESS = 8, CMP_GREATER = 4, CMP_EQUAL = 2, CMP_UNORDERED = 1 };

}  // namespace

int emul_compare_fp(IOPDesc* iop) {
  uint64_t a = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  uint32_t bf = FP_BF(iop);
  const InstrInfo* ii = iop->instinfo;
  bool ordered = ii && ii->idx == II_fcmpo;
  if (!ii || (ii->idx != II_fcmpo && ii->idx != II_fcmpu)) {
    PrintInstructionAndDumpState(iop);
    SIM_ERROR(
        "7: core_compare_fp: Encountered floating point instr 0x%08X at 0x%016lX; simulated CPU "
        "does not "
        "support (%s)",
        iop->instbody, (unsigned long)iop->addr_axd.ea, ii ? ii->name : "no instruction");
    return 0;
  }
  uint32_t code;
  if (dp_nan(a) || dp_nan(b))
    code = CMP_UNORDERED;
  else if (order_key(a) < order_key(b))
    code = CMP_LESS;
  else if (order_key(a) > order_key(b))
    code = CMP_GREATER;
  else
    code = CMP_EQUAL;
  FPSCR_SetField(iop, 16, 19, code);
  SET_CR_Field(iop, int(bf), code);
  bool snan = dp_snan(a) || dp_snan(b);
  if (snan) {
    FPSCR_SetBit(iop, FPS_VXSNAN, 1);
    if (ordered && !(iGET_FPSCR(iop) & FPS_VE)) FPSCR_SetBit(iop, FPS_VXVC, 1);
  } else if (ordered && code == CMP_UNORDERED) {
    FPSCR_SetBit(iop, FPS_VXVC, 1);
  }
  Update_FPSCR_VX_FEX(iop);
  return 1;
}

FP_ROUTINES(compare_fp, emul_compare_fp, FP_CR1_NONE, FP_TAG_KEEP, FP_NO_GATE)

// ---------------------------------------------------------------------------
// Graphics estimates. Both compute a single-precision estimate, widen it to
// double format and leave the FPSCR as it was: the final step works on a private
// copy of the FPSCR that is dropped afterwards.

namespace {

constexpr uint32_t SP_ONE = 0x3F800000, SP_INF = 0x7F800000, SP_NINF = 0xFF800000,
                   SP_QNAN = 0x7FC00000, SP_ZERO = 0x00000000;

// b's significand rounded toward zero to single precision: biased single
// exponent and 23-bit fraction.
void single_fields(FP160* b, uint32_t* exponent, uint32_t* fraction) {
  FP160 t = *b;
  uint64_t frac = 0;
  FP160_RoundSignificand(&t, FP_RND_ZERO, FP160_FMT_SINGLE, exponent, &frac, 0);
  *fraction = uint32_t(frac) & 0x7FFFFF;
}

uint32_t exp2_estimate(FP160* b) {
  int64_t e = unbiased(b);
  if (is_nan(b)) return SP_QNAN;
  if (is_inf(b)) return b->sign ? SP_ZERO : SP_INF;
  if (is_zero(b)) return SP_ONE;
  if (e > 6 && b->sign) return SP_ZERO;
  if (e <= -126) return SP_ONE;
  if (e > 6) return SP_INF;
  uint32_t biased, fraction;
  single_fields(b, &biased, &fraction);
  uint32_t m = fraction | 0x800000;
  int32_t ex = int32_t(biased) - 127;
  uint32_t v = ex < 0 ? (-ex >= 25 ? 0 : m >> -ex) : m << ex;
  v &= 0xFFFFF000u;
  if (b->sign) v = uint32_t(0) - v;
  uint32_t f = v & 0x7FFFFF;
  int32_t k = int32_t(v) >> 23;
  uint32_t t = f >> 19, c;
  if (t <= 3)
    c = (f >> 14) & 0xFF;
  else if (t <= 6)
    c = (f >> 15) + 64;
  else if (t <= 9)
    c = 176;
  else if (t <= 12)
    c = (~(f >> 15) & 127) + 80;
  else if (t <= 14)
    c = (~(f >> 14) & 255) + 32;
  else
    c = (f ^ 0x7FE000) >> 13;
  return (((f >> 12) - c) << 12) | ((uint32_t(k + 127) & 0xFF) << 23);
}

uint32_t log2_estimate(FP160* b) {
  int64_t e = unbiased(b);
  if (is_nan(b)) return SP_QNAN;
  if (is_inf(b)) return b->sign ? SP_QNAN : SP_INF;
  if (is_zero(b)) return SP_NINF;
  if (b->sign && e >= -126) return SP_QNAN;
  if (e <= -127) return SP_NINF;
  if (e >= 128) return SP_INF;
  uint32_t biased, fraction;
  single_fields(b, &biased, &fraction);
  return log2e(((biased & 0xFF) << 23) | fraction) & 0xFFFFFFF0u;
}

int graphics_estimate(IOPDesc* iop, uint32_t (*estimate)(FP160*), const char* name_b,
                      const char* name_result) {
  VSX_Cache_FPSCR(iop);
  uint64_t bbits = FP_Get_FPR(iop, FP_FRB(iop));
  uint32_t rn = FP_Rounding_Mode(iop);
  FP160 b;
  FP160_ConvertFromDP(&b, &bbits, name_b);
  uint32_t pattern = estimate(&b);
  FP160 v;
  FP160_VX_ConvertFromSP_Source(&v, pattern, 0, 0, name_result);
  uint64_t bits = 0;
  FP_Convert_ExceptionHandler64(iop, &v, &bits, 0, rn);
  // Drop the private FPSCR: nothing the final step set reaches the register.
  if (!iop->fpscr_is_cached) SIM_ERROR("FPSCR: SET_FPSCR_FROM_CACHE: Not cached to iop!");
  iop->fpscr_is_cached = 0;
  iop->fpscr_set_stickies = 0;
  FP_Set_FPR(iop, FP_FRT(iop), bits);
  return 1;
}

}  // namespace

int core_fexptes_emul(IOPDesc* iop) {
  return graphics_estimate(iop, exp2_estimate, "fexptes::op_B", "fexptes::result");
}
int core_floges_emul(IOPDesc* iop) {
  return graphics_estimate(iop, log2_estimate, "floges::op_B", "floges::result");
}

namespace {
constexpr FP_Gate kExptesGate = {PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, PO_FP_EXPTES_SUPPORTED,
                                 "fexptes: no graphics support", nullptr, 0};
constexpr FP_Gate kLogesGate = {PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, PO_FP_LOGES_SUPPORTED,
                                "floges: no graphics support", nullptr, 0};
}  // namespace

FP_ARITH_SINGLE(fexptes, ER_single_float, kExptesGate)
FP_ARITH_SINGLE(floges, ER_single_float, kLogesGate)

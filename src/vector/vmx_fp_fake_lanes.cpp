// The alternate model of the VMX floating-point instructions on double-
// precision lanes, chosen by the machine setting vmx_fake_mode: two lanes
// (the vector register as two doubles) or four (two more in the thread's
// shadow registers _vmxr2, which no other instruction sees). The single-
// precision routines hand over to these as their first step.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/processor_options.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "vector/vmx_fp.h"
#include "vector/vmx_frame.h"

namespace {

// The run template gathers the operands into arrays of N doubleword patterns, passes each lane
// through one switch on the family, and then settles the side effects for the whole instruction.
// Lane code works on bit patterns, using FP160 for sums, products, rounding and conversions, and
// host doubles for compares and reciprocals. Denormals, saturation and failed bounds collect in a
// Lanes object. After the loop the order is fixed: SAT, then the assist with an early return, then
// the target registers, CR6 and the next PC.
constexpr uint64_t DP_SIGN = 0x8000000000000000ull, DP_EXP = 0x7FF0000000000000ull,
                   DP_FRAC = 0x000FFFFFFFFFFFFFull, DP_QUIET = 0x0008000000000000ull,
                   DP_DEFAULT_NAN = 0x7FF8000000000000ull, DP_INF = 0x7FF0000000000000ull,
                   DP_ONE = 0x3FF0000000000000ull;

bool dp_nan(uint64_t x) { return (x & DP_EXP) == DP_EXP && (x & DP_FRAC); }
bool dp_inf(uint64_t x) { return (x & ~DP_SIGN) == DP_INF; }
bool dp_zero(uint64_t x) { return (x & ~DP_SIGN) == 0; }
bool dp_denormal(uint64_t x) { return (x & DP_EXP) == 0 && (x & DP_FRAC); }
bool dp_negative(uint64_t x) { return x & DP_SIGN; }
uint64_t dp_quiet(uint64_t x) { return x | DP_QUIET; }
uint64_t dp_flush(uint64_t x) { return dp_denormal(x) ? x & DP_SIGN : x; }
// A NaN keeps its sign, so negating an operand or a result does not alter a NaN passing through.
uint64_t dp_negate(uint64_t x) { return dp_nan(x) ? x : x ^ DP_SIGN; }
double as_double(uint64_t x) {
  double d;
  memcpy(&d, &x, 8);
  return d;
}
uint64_t as_bits(double d) {
  uint64_t x;
  memcpy(&x, &d, 8);
  return x;
}

FP160 enter(uint64_t x) {
  FP160 f;
  FP160_Init(&f, "vmx double lane");
  FP160_ConvertFromDP(&f, &x, "vmx double lane");
  return f;
}

uint64_t leave(FP160& f, uint64_t mode) {
  uint64_t r = 0;
  FP160_Convert64(&f, mode, &r, 0);
  return r;
}

using Family = VmxFpFamily;

struct Lanes {
  IOPDesc* iop;
  bool nj;
  // Read once per instruction; vrefp needs it inside the lane to decide whether to stop, the other
  // counting families only after the loop.
  bool handles_denormals;
  int denormals = 0;
  bool saturated = false;
  bool all_in_bounds = true;
  bool assist_now = false;  // vrefp stops at its first counted lane
  void count(uint64_t x) {
    if (!nj && dp_denormal(x)) denormals++;
  }
};

// No Lanes object comes in: like add and subtract in the switch below, these forms count no
// denormals and never lead to the assist.
uint64_t lane_multiply_add(uint64_t a, uint64_t b, uint64_t c, bool negative_subtract) {
  if (dp_nan(a)) return dp_quiet(a);
  if (dp_nan(b)) return dp_quiet(b);
  if (dp_nan(c)) return dp_quiet(c);
  if ((dp_inf(a) && dp_zero(c)) || (dp_inf(c) && dp_zero(a))) return DP_DEFAULT_NAN;
  FP160 p = enter(a), fc = enter(c);
  FP160_Multiply(&p, &fc);
  if (negative_subtract) b = dp_negate(b);
  // Infinities of opposite sign have no sum, so the default NaN is returned before the addition. b
  // already carries its negation here: with nmsub, a = +infinity, c = 1 and b = +infinity, the
  // addend is -infinity and the signs differ.
  bool p_inf = p.exponent == FP160_EXP_SPECIAL && FP160_IsFractionZero(&p);
  if (p_inf && dp_inf(b) && (p.sign != 0) != dp_negative(b)) return DP_DEFAULT_NAN;
  FP160 fb = enter(b);
  FP160_Add(&p, &fb, 0);
  uint64_t s = leave(p, 0);
  return negative_subtract ? dp_negate(s) : s;
}

uint64_t lane_max_min(Lanes& l, uint64_t a, uint64_t b, bool max) {
  if (l.nj) {
    a = dp_flush(a);
    b = dp_flush(b);
  }
  if (dp_nan(a)) return dp_quiet(a);
  if (dp_nan(b)) return dp_quiet(b);
  // The unsigned order of the patterns also ranks the zeros: for a = +0 and b = -0, b is the
  // larger pattern and negative, so the maximum is +0 and the minimum -0.
  if (max) {
    if (b >= a) return dp_negative(b) ? a : b;
    return dp_negative(a) ? b : a;
  }
  if (b > a) return dp_negative(b) ? b : a;
  return dp_negative(a) ? a : b;
}

uint64_t lane_to_integer(Lanes& l, uint64_t x, uint32_t uim, bool is_signed) {
  l.count(x);
  FP160 f = enter(x), scale;
  FP160_Init(&scale, "vmx scale");
  FP160_ConvertFromUI64(&scale, 1ull << uim, "vmx scale");
  FP160_Multiply(&f, &scale);
  uint64_t r = leave(f, 1);
  if (dp_nan(r)) return 0;
  int e = (int)((r & DP_EXP) >> 52), u = e - 1023;
  uint64_t frac = r & DP_FRAC;
  auto magnitude = [&]() -> uint64_t {
    // The value is m * 2^(e - 1075). For 5.75, e is 1025, and shifting m right by 50 leaves 5.
    // Both paths answer u < 0 first, which keeps the right shift at 52 or less.
    uint64_t m = frac | (1ull << 52);
    return e > 1075 ? m << (e - 1075) : m >> (1075 - e);
  };
  if (!is_signed) {
    if (dp_negative(r)) {
      // -0.5 gives 0 quietly, while -1.0 and below give 0 with saturation.
      if (as_double(r) <= -1.0) l.saturated = true;
      return 0;
    }
    // Values from 2^63 up to just below 2^64 have u = 63 and still fit; infinity has u = 1024 and
    // saturates here.
    if (u > 63) {
      l.saturated = true;
      return ~0ull;
    }
    if (u < 0) return 0;
    return magnitude();
  }
  if (dp_inf(r) || u >= 63) {
    if (!dp_negative(r)) {
      l.saturated = true;
      return 0x7FFFFFFFFFFFFFFFull;
    }
    // Exactly -2^63 fits a signed doubleword, so it alone in this branch does not saturate.
    if (!(u == 63 && frac == 0)) l.saturated = true;
    return 0x8000000000000000ull;
  }
  if (u < 0) return 0;
  uint64_t m = magnitude();
  return dp_negative(r) ? (uint64_t)(-(int64_t)m) : m;
}

uint64_t lane(Lanes& l, Family fam, uint64_t a, uint64_t b, uint64_t c, uint32_t uim) {
  switch (fam) {
    case Family::add:
    case Family::sub: {
      FP160 fa = enter(a), fb = enter(fam == Family::sub ? dp_negate(b) : b);
      FP160_Add(&fa, &fb, 0);
      return leave(fa, 0);
    }
    case Family::madd:
      return lane_multiply_add(a, b, c, false);
    case Family::nmsub:
      return lane_multiply_add(a, b, c, true);
    case Family::max:
      return lane_max_min(l, a, b, true);
    case Family::min:
      return lane_max_min(l, a, b, false);
    case Family::cmpeq:
    case Family::cmpge:
    case Family::cmpgt: {
      if (l.nj) {
        a = dp_flush(a);
        b = dp_flush(b);
      }
      // NaN is answered before the host comparison, so no kind of compare holds for it.
      if (dp_nan(a) || dp_nan(b)) return 0;
      double x = as_double(a), y = as_double(b);
      bool t = fam == Family::cmpeq ? x == y : fam == Family::cmpge ? x >= y : x > y;
      return t ? ~0ull : 0;
    }
    case Family::cmpb: {
      if (l.nj) {
        a = dp_flush(a);
        b = dp_flush(b);
      }
      if (dp_nan(a) || dp_nan(b)) {
        l.all_in_bounds = false;
        return 0xC000000000000000ull;
      }
      double x = as_double(a), y = as_double(b);
      uint64_t r = 0;
      // The tests are independent, so a negative bound can fail both: a = 0 with b = -1 is neither
      // <= -1 nor >= 1.
      if (!(x <= y)) r |= 0x8000000000000000ull;
      if (!(x >= -y)) r |= 0x4000000000000000ull;
      if (r) l.all_in_bounds = false;
      return r;
    }
    case Family::refp: {
      if (l.nj)
        b = dp_flush(b);
      else if (dp_denormal(b) && !l.handles_denormals) {
        // The 0 is only a filler: run leaves the loop on this flag and takes the assist without
        // using any result.
        l.assist_now = true;
        return 0;
      }
      if (dp_zero(b)) return (b & DP_SIGN) | DP_INF;
      if (dp_nan(b)) return dp_quiet(b);
      if (dp_inf(b)) return b & DP_SIGN;
      // This is the host's full double quotient, not a table estimate. A denormal quotient is
      // flushed with NJ set and otherwise returned without being counted.
      uint64_t r = as_bits(1.0 / as_double(b));
      return l.nj ? dp_flush(r) : r;
    }
    case Family::rsqrtefp: {
      if (l.nj)
        b = dp_flush(b);
      else
        l.count(b);
      if (dp_zero(b)) return (b & DP_SIGN) | DP_INF;
      if (dp_nan(b)) return dp_quiet(b);
      if (b == DP_INF) return 0;
      // Zero, NaN and +infinity are already answered, so this catches negative numbers and
      // -infinity, while -0 has given -infinity above.
      if (dp_negative(b)) return DP_DEFAULT_NAN;
      return as_bits(1.0 / std::sqrt(as_double(b)));
    }
    case Family::expte: {
      if (l.nj) b = dp_flush(b);
      // The exact limits of 2^x: 1 at either zero, infinity at +infinity and 0 at -infinity.
      if (dp_zero(b)) return DP_ONE;
      if (b == DP_INF) return DP_INF;
      if (b == (DP_SIGN | DP_INF)) return 0;
      if (dp_nan(b)) return dp_quiet(b);
      return 0;  // finite lanes get no estimate in this model
    }
    case Family::loge: {
      if (l.nj)
        b = dp_flush(b);
      else
        l.count(b);
      // Both zeros give -infinity, so -0 must be caught before the negative test would turn it
      // into the default NaN.
      if (dp_zero(b)) return DP_SIGN | DP_INF;
      if (dp_nan(b)) return dp_quiet(b);
      if (dp_negative(b)) return DP_DEFAULT_NAN;
      if (b == DP_INF) return DP_INF;
      return 0;  // finite lanes get no estimate in this model
    }
    case Family::rfin:
    case Family::rfiz:
    case Family::rfip:
    case Family::rfim: {
      if (l.nj)
        b = dp_flush(b);
      else
        l.count(b);
      uint32_t mode = fam == Family::rfin   ? 0
                      : fam == Family::rfiz ? 1
                      : fam == Family::rfip ? 2
                                            : 3;
      FP160 f = enter(b);
      FP160_MakeIntegral(&f, mode, 0);
      uint64_t r = leave(f, 1);
      return dp_nan(r) ? dp_quiet(r) : r;
    }
    case Family::ctuxs:
      return lane_to_integer(l, b, uim, false);
    case Family::ctsxs:
      return lane_to_integer(l, b, uim, true);
    case Family::cfux:
    case Family::cfsx: {
      FP160 f;
      FP160_Init(&f, "vmx integer");
      if (fam == Family::cfsx)
        FP160_ConvertFromSI64(&f, (int64_t)b, "vmx integer");
      else
        FP160_ConvertFromUI64(&f, b, "vmx integer");
      // Dividing by 2^uim is only an exponent change, so the one rounding is in leave; zero has no
      // magnitude to scale and is skipped.
      if (!FP160_IsZero(&f)) f.exponent -= uim;
      return leave(f, 0);
    }
  }
  return 0;
}

// Lanes 0 and 1 are the doublewords of VR n; lanes 2 and 3 those of _vmxr2[n].
template <int N>
void read_operand(IOPDesc* iop, uint32_t n, uint64_t (&out)[N]) {
  VRegValue v = Fetch_VR(iop, n);
  out[0] = vmx_dw(v, 0);
  out[1] = vmx_dw(v, 1);
  // Decided at compile time, so the two-lane form neither touches the shadow registers nor indexes
  // past its array.
  if constexpr (N == 4) {
    const VRegValue& s = iop->T->_vmxr2[n & 31].value;
    out[2] = vmx_dw(s, 0);
    out[3] = vmx_dw(s, 1);
  }
}

template <int N>
EXEStatus run(IOPDesc* iop, Family fam) {
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const uint32_t word = iop->instbody;
  uint64_t A[N], B[N], C[N], R[N];
  // All sources are copied before anything is stored, so the target may be one of them, in the
  // shadow registers too.
  read_operand<N>(iop, VMX_VRA(word), A);
  read_operand<N>(iop, VMX_VRB(word), B);
  read_operand<N>(iop, VMX_VRC(word), C);
  Lanes l{iop, VMX_NJ(iop), iop->T->processor->options[PO_VMX_HANDLES_DENORMS] != 0};
  for (int i = 0; i < N; i++) {
    R[i] = lane(l, fam, A[i], B[i], C[i], OperandsOf<II_vcfpsxws>{word}.uim());
    // The remaining entries of R stay unset, which is harmless because the assist branch below
    // returns before R is read.
    if (l.assist_now) break;
  }
  if (l.saturated) {
    ThreadState* T = iop->T;
    // Only bits that the register description marks as implemented are kept; without a description
    // the mask is all ones. This happens before the assist test, so SAT stays set even if the
    // assist follows.
    uint64_t mask =
        T->_VSCR.rti && T->_VSCR.rti->rdte ? T->_VSCR.rti->rdte->implemented_bits_mask : ~0ull;
    T->_VSCR.value = (uint32_t)((T->_VSCR.value | VSCR_SAT_BIT) & mask);
  }
  if (l.assist_now || (l.denormals && !l.handles_denormals)) {
    interrupt_VMX_Assist(iop);
    return EXE_FAILURE;
  }
  const uint32_t t = VMX_VRT(word);
  SET_VR(iop, t, vmx_make(R[0], R[1]));
  if constexpr (N == 4) {
    VRegValue& s = iop->T->_vmxr2[t].value;
    s = vmx_make(R[2], R[3]);
  }
  bool compare =
      fam == Family::cmpeq || fam == Family::cmpge || fam == Family::cmpgt || fam == Family::cmpb;
  if (compare && VMX_Rc(word)) {
    uint32_t field = 0;
    if (fam == Family::cmpb) {
      field = l.all_in_bounds ? 0x2 : 0x0;
    } else {
      bool all = true, none = true;
      // With four lanes the shadow pair counts too: 0x8 needs all N lanes true, so a false lane 3
      // turns it into 0.
      for (int i = 0; i < N; i++) {
        all = all && R[i] == ~0ull;
        none = none && R[i] == 0;
      }
      field = all ? 0x8 : none ? 0x2 : 0x0;
    }
    VMX_Set_CR6(iop, field);
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

// Defines the two routines that vmx_fp.cpp declares for each mnemonic, so the names here must
// match its list; the lane count is fixed by the template argument.
#define FAKE_ROUTINES(m, fam)                                                                   \
  extern "C" EXEStatus semantic_fake_2dp_##m(IOPDesc* iop) { return run<2>(iop, Family::fam); } \
  extern "C" EXEStatus semantic_fake_4dp_##m(IOPDesc* iop) { return run<4>(iop, Family::fam); }

FAKE_ROUTINES(vaddfp, add)
FAKE_ROUTINES(vsubfp, sub)
FAKE_ROUTINES(vmaddfp, madd)
FAKE_ROUTINES(vnmsubfp, nmsub)
FAKE_ROUTINES(vmaxfp, max)
FAKE_ROUTINES(vminfp, min)
FAKE_ROUTINES(vcmpeqfp, cmpeq)
FAKE_ROUTINES(vcmpgefp, cmpge)
FAKE_ROUTINES(vcmpgtfp, cmpgt)
FAKE_ROUTINES(vcmpbfp, cmpb)
FAKE_ROUTINES(vrefp, refp)
FAKE_ROUTINES(vrsqrtefp, rsqrtefp)
FAKE_ROUTINES(vexptefp, expte)
FAKE_ROUTINES(vlogefp, loge)
FAKE_ROUTINES(vrfin, rfin)
FAKE_ROUTINES(vrfiz, rfiz)
FAKE_ROUTINES(vrfip, rfip)
FAKE_ROUTINES(vrfim, rfim)
FAKE_ROUTINES(vctuxs, ctuxs)
FAKE_ROUTINES(vctsxs, ctsxs)
FAKE_ROUTINES(vcfux, cfux)
FAKE_ROUTINES(vcfsx, cfsx)

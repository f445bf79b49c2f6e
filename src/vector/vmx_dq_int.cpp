// VMX doubleword and quadword integer operations: doubleword add, subtract,
// maximum, minimum, rotate, shifts, compares (with record forms), packs and
// word unpacks; quadword add and subtract with carry-in and carry-out; the
// bit gather vbpermq. The quadword forms and vbpermq are switched on by a
// simulator-control bit.
#include "registers/sim_ctrl_bits.h"
#include "vector/vint_frame.h"

using namespace vint;

namespace {

using V = const VRegValue&;

// SIM_CTRL1 bit 1: the quadword add and subtract instructions and vbpermq.

// The simulator-control gate of the quadword instructions: false after the
// instruction was refused (an illegal-instruction interrupt, or a stop of the
// simulation when the processor stops on illegal instructions).
bool quad_enabled(IOPDesc* iop) {
  if (iGET_SIM_CTRL1(iop) & SIM_CTRL1_VMX_QUAD) return true;
  refuse_switched_off(iop, "New VMX 128 Add and Subtract instructions are Illegal");
  return false;
}

// The doubleword routines: Check_PCR_V206, then VMX_Available_Check.
template <typename F>
EXEStatus dw_run(IOPDesc* iop, F f) {
  return run(iop, GATE_V206, f);
}

// The quadword routines: the control gate first.
template <typename F>
EXEStatus quad_run(IOPDesc* iop, F f) {
  if (!quad_enabled(iop)) return EXE_FAILURE;
  return run(iop, GATE_V206, f);
}

// A doubleword compare: VT dw i all ones where pred holds; the record form
// also sets CR6 from the result when the word's Rc bit is set.
template <typename T, typename P>
EXEStatus dw_compare(IOPDesc* iop, bool record, P pred) {
  if (!gates(iop, GATE_V206)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  const VRegValue r = map2<T>(a, b, [&](T x, T y) { return pred(x, y) ? (T) ~(T)0 : (T)0; });
  SET_VRT(iop, r);
  if (record && VMX_Rc(iop->instbody)) SET_CR_Field(iop, 6, cr6_of(r));
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// A 128-bit sum a + b + cin: the modulo sum, and the carry out in *carry.
u128 add128(u128 a, u128 b, unsigned cin, unsigned* carry) {
  u128 s1 = a + b;
  u128 s = s1 + cin;
  *carry = (s1 < a) || (s < s1);
  return s;
}

// Quadword add (sub: b complemented) with carry-in cin; the modulo result,
// or the carry out as a 128-bit 0 or 1.
VRegValue quad(V a, V b, unsigned cin, bool sub, bool want_carry) {
  u128 bb = as_u128(b);
  if (sub) bb = ~bb;
  unsigned carry;
  u128 s = add128(as_u128(a), bb, cin, &carry);
  return want_carry ? from_u128(carry) : from_u128(s);
}

inline unsigned carry_in(V c) { return (unsigned)(c.q_uval64[0] & 1); }

// Packs the four doublewords of a and b into words, each through f.
template <typename F>
VRegValue pack_dw(V a, V b, F f) {
  VRegValue r;
  put<u32>(r, 0, f(get<u64>(a, 0)));
  put<u32>(r, 1, f(get<u64>(a, 1)));
  put<u32>(r, 2, f(get<u64>(b, 0)));
  put<u32>(r, 3, f(get<u64>(b, 1)));
  return r;
}

inline u64 rotl(u64 x, unsigned n) {
  n &= 63;
  return n ? (x << n) | (x >> (64 - n)) : x;
}

}  // namespace

#define DW_ROUTINE(mn, ...)                                      \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {             \
    return dw_run(iop, [](V a, V b, V, bool& sat) -> VRegValue { \
      (void)a;                                                   \
      (void)b;                                                   \
      (void)sat;                                                 \
      __VA_ARGS__                                                \
    });                                                          \
  }

#define QUAD_ROUTINE(mn, ...)                                    \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {             \
    return quad_run(iop, [](V a, V b, V c, bool&) -> VRegValue { \
      (void)c;                                                   \
      __VA_ARGS__                                                \
    });                                                          \
  }

DW_ROUTINE(vaddudm, return map2<u64>(a, b, [](u64 x, u64 y) { return x + y; });)
DW_ROUTINE(vsubudm, return map2<u64>(a, b, [](u64 x, u64 y) { return x - y; });)
DW_ROUTINE(vmaxud, return map2<u64>(a, b, [](u64 x, u64 y) { return x > y ? x : y; });)
DW_ROUTINE(vminud, return map2<u64>(a, b, [](u64 x, u64 y) { return x < y ? x : y; });)
DW_ROUTINE(vmaxsd, return map2<s64>(a, b, [](s64 x, s64 y) { return x > y ? x : y; });)
DW_ROUTINE(vminsd, return map2<s64>(a, b, [](s64 x, s64 y) { return x < y ? x : y; });)
DW_ROUTINE(vrld, return map2<u64>(a, b, [](u64 x, u64 y) { return rotl(x, (unsigned)y); });)
DW_ROUTINE(vsld, return map2<u64>(a, b, [](u64 x, u64 y) { return x << (y & 63); });)
DW_ROUTINE(vsrd, return map2<u64>(a, b, [](u64 x, u64 y) { return x >> (y & 63); });)
DW_ROUTINE(vsrad, return map2<s64>(a, b, [](s64 x, s64 y) { return x >> (y & 63); });)

extern "C" EXEStatus semantic_vcmpequd(IOPDesc* iop) {
  return dw_compare<u64>(iop, false, [](u64 x, u64 y) { return x == y; });
}
extern "C" EXEStatus semantic_vcmpequd_dot(IOPDesc* iop) {
  return dw_compare<u64>(iop, true, [](u64 x, u64 y) { return x == y; });
}
extern "C" EXEStatus semantic_vcmpgtud(IOPDesc* iop) {
  return dw_compare<u64>(iop, false, [](u64 x, u64 y) { return x > y; });
}
extern "C" EXEStatus semantic_vcmpgtud_dot(IOPDesc* iop) {
  return dw_compare<u64>(iop, true, [](u64 x, u64 y) { return x > y; });
}
extern "C" EXEStatus semantic_vcmpgtsd(IOPDesc* iop) {
  return dw_compare<s64>(iop, false, [](s64 x, s64 y) { return x > y; });
}
extern "C" EXEStatus semantic_vcmpgtsd_dot(IOPDesc* iop) {
  return dw_compare<s64>(iop, true, [](s64 x, s64 y) { return x > y; });
}

// Packs: each source doubleword judged alone.
DW_ROUTINE(vpkudum, return pack_dw(a, b, [](u64 x) { return (u32)x; });)
DW_ROUTINE(vpkudus, return pack_dw(a, b, [&](u64 x) {
             if (x > 0xFFFFFFFFull) {
               sat = true;
               return 0xFFFFFFFFu;
             }
             return (u32)x;
           });)
DW_ROUTINE(vpksdus, return pack_dw(a, b, [&](u64 x) { return clamp<u32>((s64)x, sat); });)
DW_ROUTINE(vpksdss, return pack_dw(a, b, [&](u64 x) { return (u32)clamp<s32>((s64)x, sat); });)

// Unpacks: words sign-extended into doublewords.
DW_ROUTINE(vupkhsw, return vmx_make((u64)(s64)get<s32>(b, 0), (u64)(s64)get<s32>(b, 1));)
DW_ROUTINE(vupklsw, return vmx_make((u64)(s64)get<s32>(b, 2), (u64)(s64)get<s32>(b, 3));)

// Quadword add and subtract.
QUAD_ROUTINE(vadduqm, return quad(a, b, 0, false, false);)
QUAD_ROUTINE(vaddcuq, return quad(a, b, 0, false, true);)
QUAD_ROUTINE(vaddeuqm, return quad(a, b, carry_in(c), false, false);)
QUAD_ROUTINE(vaddecuq, return quad(a, b, carry_in(c), false, true);)
QUAD_ROUTINE(vsubuqm, return quad(a, b, 1, true, false);)
QUAD_ROUTINE(vsubcuq, return quad(a, b, 1, true, true);)
QUAD_ROUTINE(vsubeuqm, return quad(a, b, carry_in(c), true, false);)
QUAD_ROUTINE(vsubecuq, return quad(a, b, carry_in(c), true, true);)

// Bit gather: byte i of VB names a bit of VA (0 the most significant);
// the 16 bits land in bits 48-63 of doubleword 0.
QUAD_ROUTINE(vbpermq, {
  u64 bits = 0;
  for (unsigned i = 0; i < 16; ++i) {
    unsigned k = get<u8>(b, i);
    if (k < 128) bits |= Get_Bits128(a, (int)k, (int)k) << (15 - i);
  }
  return vmx_make(bits, 0);
})

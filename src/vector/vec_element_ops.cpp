// The element-wise integer vector instructions of ISA 3.0: absolute
// difference, compare not equal (or zero) with record forms, count trailing
// zeros, counts of zero least-significant bits of bytes into a GPR, negate,
// byte parity, sign extension, bit permute doubleword, the variable byte
// shifts and rotate with mask. All are refused in problem state when the PCR
// asks for version 2.07 behaviour; the variable shifts are also switched by
// a simulator-control bit.
#include <bit>

#include "foundation/utils.h"
#include "registers/sim_ctrl_bits.h"
#include "vector/vint_frame.h"

using namespace vint;

namespace {

using V = const VRegValue&;

// SIM_CTRL1 bit 18: the variable vector shifts vslv and vsrv.

#define V207_ROUTINE(mn, ...)                                        \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {                 \
    return run(iop, GATE_V207, [](V a, V b, V, bool&) -> VRegValue { \
      (void)a;                                                       \
      __VA_ARGS__                                                    \
    });                                                              \
  }

// Compare not equal (zero = false) or not equal or zero (zero = true) on
// elements of type T; the record form sets CR6 from the result when the
// word's Rc bit is set, before the target is written.
template <typename T>
EXEStatus compare_ne(IOPDesc* iop, bool zero, bool record) {
  if (!gates(iop, GATE_V207)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  const VRegValue r = map2<T>(a, b, [zero](T x, T y) {
    bool t = x != y || (zero && x == 0);
    return t ? (T) ~(T)0 : (T)0;
  });
  if (record && VMX_Rc(iop->instbody)) SET_CR_Field(iop, 6, cr6_of(r));
  return finish(iop, r);
}

// Bytes counted, from byte 0 forward (forward) or byte 15 backward, before
// the first whose least significant bit is 1; 16 when none is.
unsigned count_lsb_zero(V b, bool forward) {
  for (unsigned n = 0; n < 16; ++n) {
    if (get<u8>(b, forward ? n : 15 - n) & 1) return n;
  }
  return 16;
}

EXEStatus lsbb_to_gpr(IOPDesc* iop, bool forward) {
  if (!gates(iop, GATE_V207)) return EXE_FAILURE;
  const VRegValue b = Fetch_VRB(iop);
  SET_GPR(iop, (int)OperandsOf<II_vclzlsbb>{iop->instbody}.rt(), count_lsb_zero(b, forward));
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// XOR of the least significant bits of the bytes of each element of type T,
// as the element's least significant bit.
template <typename T>
VRegValue parity(V b) {
  constexpr unsigned per = sizeof(T);
  VRegValue r;
  for (unsigned i = 0; i < lanes<T>; ++i) {
    T p = 0;
    for (unsigned j = 0; j < per; ++j) p ^= get<u8>(b, per * i + j) & 1;
    put<T>(r, i, p);
  }
  return r;
}

// Rotate with mask on elements of type T (u32 or u64): the fields of the b
// element give mask begin, mask end and rotate count; insert keeps the old
// target bits outside the mask.
template <typename T>
VRegValue rotate_mask(V a, V b, V t, bool insert) {
  constexpr unsigned bits = sizeof(T) * 8;
  VRegValue r;
  for (unsigned i = 0; i < lanes<T>; ++i) {
    T x = get<T>(a, i), ctl = get<T>(b, i);
    unsigned n = (unsigned)(ctl & (bits - 1));
    unsigned e = (unsigned)((ctl >> 8) & (bits - 1));
    unsigned mb = (unsigned)((ctl >> 16) & (bits - 1));
    T rot = n ? (T)((x << n) | (x >> (bits - n))) : x;
    T m = bits == 32 ? (T)mask32(mb, e) : (T)mask64(mb, e);
    T res = rot & m;
    if (insert) res |= get<T>(t, i) & (T)~m;
    put<T>(r, i, res);
  }
  return r;
}

EXEStatus rotate_run(IOPDesc* iop, bool words, bool insert) {
  if (!gates(iop, GATE_V207)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  const VRegValue t = Fetch_VRT(iop);
  return finish(iop, words ? rotate_mask<u32>(a, b, t, insert) : rotate_mask<u64>(a, b, t, insert));
}

// The variable shifts: byte i of a shifted as part of the whole register by
// its own count (low three bits of b byte i).
EXEStatus var_shift(IOPDesc* iop, bool left) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!(iGET_SIM_CTRL1(iop) & SIM_CTRL1_VAR_SHIFT)) {
    refuse_switched_off(iop,
                        "Nivra Vector Shift instructions are disabled SIM_CTRL/en_nivra_vs = 0b0");
    return EXE_FAILURE;
  }
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  VRegValue r;
  for (unsigned i = 0; i < 16; ++i) {
    unsigned s = get<u8>(b, i) & 7;
    if (left) {
      unsigned pair = (unsigned)get<u8>(a, i) << 8 | (i < 15 ? get<u8>(a, i + 1) : 0u);
      put<u8>(r, i, (u8)((pair << s) >> 8));
    } else {
      unsigned pair = (i > 0 ? (unsigned)get<u8>(a, i - 1) << 8 : 0u) | get<u8>(a, i);
      put<u8>(r, i, (u8)(pair >> s));
    }
  }
  return finish(iop, r);
}

}  // namespace

// Absolute difference.
V207_ROUTINE(vabsdub, return map2<u8>(a, b, [](u8 x, u8 y) { return x >= y ? x - y : y - x; });)
V207_ROUTINE(vabsduh, return map2<u16>(a, b, [](u16 x, u16 y) { return x >= y ? x - y : y - x; });)
V207_ROUTINE(vabsduw, return map2<u32>(a, b, [](u32 x, u32 y) { return x >= y ? x - y : y - x; });)

// Compare not equal, not equal or zero; the record forms have a routine of
// their own (named with a trailing underscore, and by the instruction table
// with _dot).
extern "C" EXEStatus semantic_vcmpneb(IOPDesc* iop) { return compare_ne<u8>(iop, false, false); }
extern "C" EXEStatus semantic_vcmpneh(IOPDesc* iop) { return compare_ne<u16>(iop, false, false); }
extern "C" EXEStatus semantic_vcmpnew(IOPDesc* iop) { return compare_ne<u32>(iop, false, false); }
extern "C" EXEStatus semantic_vcmpnezb(IOPDesc* iop) { return compare_ne<u8>(iop, true, false); }
extern "C" EXEStatus semantic_vcmpnezh(IOPDesc* iop) { return compare_ne<u16>(iop, true, false); }
extern "C" EXEStatus semantic_vcmpnezw(IOPDesc* iop) { return compare_ne<u32>(iop, true, false); }
extern "C" EXEStatus semantic_vcmpneb_(IOPDesc* iop) { return compare_ne<u8>(iop, false, true); }
extern "C" EXEStatus semantic_vcmpneh_(IOPDesc* iop) { return compare_ne<u16>(iop, false, true); }
extern "C" EXEStatus semantic_vcmpnew_(IOPDesc* iop) { return compare_ne<u32>(iop, false, true); }
extern "C" EXEStatus semantic_vcmpnezb_(IOPDesc* iop) { return compare_ne<u8>(iop, true, true); }
extern "C" EXEStatus semantic_vcmpnezh_(IOPDesc* iop) { return compare_ne<u16>(iop, true, true); }
extern "C" EXEStatus semantic_vcmpnezw_(IOPDesc* iop) { return compare_ne<u32>(iop, true, true); }
extern "C" EXEStatus semantic_vcmpneb_dot(IOPDesc* iop) { return semantic_vcmpneb_(iop); }
extern "C" EXEStatus semantic_vcmpneh_dot(IOPDesc* iop) { return semantic_vcmpneh_(iop); }
extern "C" EXEStatus semantic_vcmpnew_dot(IOPDesc* iop) { return semantic_vcmpnew_(iop); }
extern "C" EXEStatus semantic_vcmpnezb_dot(IOPDesc* iop) { return semantic_vcmpnezb_(iop); }
extern "C" EXEStatus semantic_vcmpnezh_dot(IOPDesc* iop) { return semantic_vcmpnezh_(iop); }
extern "C" EXEStatus semantic_vcmpnezw_dot(IOPDesc* iop) { return semantic_vcmpnezw_(iop); }

// Count trailing zeros (the element width for zero).
V207_ROUTINE(vctzb, return map1<u8>(b, [](u8 x) { return std::countr_zero(x); });)
V207_ROUTINE(vctzh, return map1<u16>(b, [](u16 x) { return std::countr_zero(x); });)
V207_ROUTINE(vctzw, return map1<u32>(b, [](u32 x) { return std::countr_zero(x); });)
V207_ROUTINE(vctzd, return map1<u64>(b, [](u64 x) { return std::countr_zero(x); });)

extern "C" EXEStatus semantic_vclzlsbb(IOPDesc* iop) { return lsbb_to_gpr(iop, true); }
extern "C" EXEStatus semantic_vctzlsbb(IOPDesc* iop) { return lsbb_to_gpr(iop, false); }

// Negate.
V207_ROUTINE(vnegw, return map1<u32>(b, [](u32 x) { return 0u - x; });)
V207_ROUTINE(vnegd, return map1<u64>(b, [](u64 x) { return 0ull - x; });)

// Parity of the bytes' least significant bits.
V207_ROUTINE(vprtybw, return parity<u32>(b);)
V207_ROUTINE(vprtybd, return parity<u64>(b);)
V207_ROUTINE(vprtybq, {
  u64 p = 0;
  for (unsigned j = 0; j < 16; ++j) p ^= get<u8>(b, j) & 1;
  return vmx_make(0, p);
})

// Sign extension of the low byte, halfword or word of each element.
V207_ROUTINE(vextsb2w, return map1<u32>(b, [](u32 x) { return (u32)(s32)(s8)x; });)
V207_ROUTINE(vextsh2w, return map1<u32>(b, [](u32 x) { return (u32)(s32)(s16)x; });)
V207_ROUTINE(vextsb2d, return map1<u64>(b, [](u64 x) { return (u64)(s64)(s8)x; });)
V207_ROUTINE(vextsh2d, return map1<u64>(b, [](u64 x) { return (u64)(s64)(s16)x; });)
V207_ROUTINE(vextsw2d, return map1<u64>(b, [](u64 x) { return (u64)(s64)(s32)x; });)

// Bit permute doubleword: byte 8d + j of VB names a bit of VA doubleword d;
// the eight bits form the low byte of result doubleword d.
V207_ROUTINE(vbpermd, {
  VRegValue r;
  for (unsigned d = 0; d < 2; ++d) {
    u64 src = get<u64>(a, d), bits = 0;
    for (unsigned j = 0; j < 8; ++j) {
      unsigned x = get<u8>(b, 8 * d + j);
      if (x < 64) bits |= ((src >> (63 - x)) & 1) << (7 - j);
    }
    put<u64>(r, d, bits);
  }
  return r;
})

extern "C" EXEStatus semantic_vslv(IOPDesc* iop) { return var_shift(iop, true); }
extern "C" EXEStatus semantic_vsrv(IOPDesc* iop) { return var_shift(iop, false); }

extern "C" EXEStatus semantic_vrlwnm(IOPDesc* iop) { return rotate_run(iop, true, false); }
extern "C" EXEStatus semantic_vrlwmi(IOPDesc* iop) { return rotate_run(iop, true, true); }
extern "C" EXEStatus semantic_vrldnm(IOPDesc* iop) { return rotate_run(iop, false, false); }
extern "C" EXEStatus semantic_vrldmi(IOPDesc* iop) { return rotate_run(iop, false, true); }

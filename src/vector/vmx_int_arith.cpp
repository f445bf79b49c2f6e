// Base VMX integer arithmetic: modulo and saturating add and subtract, carry
// and borrow words, multiply-high-add, multiply-low-add, multiply-sum,
// sum-across, average, maximum, minimum and multiply even/odd. Every element
// is computed exactly in a wider host integer and then either kept modulo
// the element width or clamped, clamping setting VSCR[SAT].
#include "vector/vint_frame.h"

using namespace vint;

namespace {

using V = const VRegValue&;

// One routine per mnemonic: f(a, b, c, sat) gives the result.
#define VMX_INT_ROUTINE(mn, ...)                                          \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {                      \
    return run(iop, GATE_VMX, [](V a, V b, V c, bool& sat) -> VRegValue { \
      (void)a;                                                            \
      (void)b;                                                            \
      (void)c;                                                            \
      (void)sat;                                                          \
      __VA_ARGS__                                                         \
    });                                                                   \
  }

// Elementwise binary operations on elements of type T, computed in s64.
template <typename T>
VRegValue add_mod(V a, V b) {
  return map2<T>(a, b, [](T x, T y) { return (T)((u64)x + (u64)y); });
}
template <typename T>
VRegValue sub_mod(V a, V b) {
  return map2<T>(a, b, [](T x, T y) { return (T)((u64)x - (u64)y); });
}
template <typename T>
VRegValue add_sat(V a, V b, bool& sat) {
  return map2<T>(a, b, [&](T x, T y) { return clamp<T>((s64)x + (s64)y, sat); });
}
template <typename T>
VRegValue sub_sat(V a, V b, bool& sat) {
  return map2<T>(a, b, [&](T x, T y) { return clamp<T>((s64)x - (s64)y, sat); });
}
template <typename T>
VRegValue avg(V a, V b) {
  return map2<T>(a, b, [](T x, T y) { return (T)(((s64)x + (s64)y + 1) >> 1); });
}
template <typename T>
VRegValue vmax(V a, V b) {
  return map2<T>(a, b, [](T x, T y) { return x > y ? x : y; });
}
template <typename T>
VRegValue vmin(V a, V b) {
  return map2<T>(a, b, [](T x, T y) { return x < y ? x : y; });
}

// Multiply even (odd = 0) or odd (odd = 1) elements of type T into elements
// of the double-width type W, the exact product.
template <typename T, typename W>
VRegValue mul_eo(V a, V b, unsigned odd) {
  VRegValue r;
  for (unsigned i = 0; i < lanes<W>; ++i) {
    s64 p = (s64)get<T>(a, 2 * i + odd) * (s64)get<T>(b, 2 * i + odd);
    put<W>(r, i, (W)p);
  }
  return r;
}

// Multiply-sum: word i = c word i + the sum of the products of the elements
// of a and b (types TA, TB) that lie in word i; exact in s64.
template <typename TA, typename TB>
s64 msum_word(V a, V b, unsigned i) {
  constexpr unsigned per = 4 / sizeof(TA);
  s64 s = 0;
  for (unsigned j = 0; j < per; ++j)
    s += (s64)get<TA>(a, per * i + j) * (s64)get<TB>(b, per * i + j);
  return s;
}

// Multiply-sum modulo 2^32.
template <typename TA, typename TB>
VRegValue msum_mod(V a, V b, V c) {
  VRegValue r;
  for (unsigned i = 0; i < 4; ++i)
    put<u32>(r, i, (u32)(msum_word<TA, TB>(a, b, i) + (s64)get<u32>(c, i)));
  return r;
}

// Multiply-sum saturated to the word type W (c read as W).
template <typename T, typename W>
VRegValue msum_sat(V a, V b, V c, bool& sat) {
  VRegValue r;
  for (unsigned i = 0; i < 4; ++i)
    put<W>(r, i, clamp<W>(msum_word<T, T>(a, b, i) + (s64)get<W>(c, i), sat));
  return r;
}

// Sum across partial: word i = b word i (type W) + the elements of a (type T)
// in word i, saturated to W.
template <typename T, typename W>
VRegValue sum4(V a, V b, bool& sat) {
  constexpr unsigned per = 4 / sizeof(T);
  VRegValue r;
  for (unsigned i = 0; i < 4; ++i) {
    s64 s = (s64)get<W>(b, i);
    for (unsigned j = 0; j < per; ++j) s += (s64)get<T>(a, per * i + j);
    put<W>(r, i, clamp<W>(s, sat));
  }
  return r;
}

// Multiply-high-add of signed halfwords: ((a * b + round) >> 15) + c, clamped.
VRegValue mhadd(V a, V b, V c, s64 round, bool& sat) {
  VRegValue r;
  for (unsigned i = 0; i < 8; ++i) {
    s64 p = (s64)get<s16>(a, i) * (s64)get<s16>(b, i);
    put<s16>(r, i, clamp<s16>(((p + round) >> 15) + (s64)get<s16>(c, i), sat));
  }
  return r;
}

}  // namespace

// Modulo add and subtract.
VMX_INT_ROUTINE(vaddubm, return add_mod<u8>(a, b);)
VMX_INT_ROUTINE(vadduhm, return add_mod<u16>(a, b);)
VMX_INT_ROUTINE(vadduwm, return add_mod<u32>(a, b);)
VMX_INT_ROUTINE(vsububm, return sub_mod<u8>(a, b);)
VMX_INT_ROUTINE(vsubuhm, return sub_mod<u16>(a, b);)
VMX_INT_ROUTINE(vsubuwm, return sub_mod<u32>(a, b);)

// Saturating add and subtract.
VMX_INT_ROUTINE(vaddubs, return add_sat<u8>(a, b, sat);)
VMX_INT_ROUTINE(vadduhs, return add_sat<u16>(a, b, sat);)
VMX_INT_ROUTINE(vadduws, return add_sat<u32>(a, b, sat);)
VMX_INT_ROUTINE(vaddsbs, return add_sat<s8>(a, b, sat);)
VMX_INT_ROUTINE(vaddshs, return add_sat<s16>(a, b, sat);)
VMX_INT_ROUTINE(vaddsws, return add_sat<s32>(a, b, sat);)
VMX_INT_ROUTINE(vsububs, return sub_sat<u8>(a, b, sat);)
VMX_INT_ROUTINE(vsubuhs, return sub_sat<u16>(a, b, sat);)
VMX_INT_ROUTINE(vsubuws, return sub_sat<u32>(a, b, sat);)
VMX_INT_ROUTINE(vsubsbs, return sub_sat<s8>(a, b, sat);)
VMX_INT_ROUTINE(vsubshs, return sub_sat<s16>(a, b, sat);)
VMX_INT_ROUTINE(vsubsws, return sub_sat<s32>(a, b, sat);)

// Carry out of the word sum; no borrow out of the word difference.
VMX_INT_ROUTINE(vaddcuw,
                return map2<u32>(a, b, [](u32 x, u32 y) { return (u32)(((u64)x + y) >> 32); });)
VMX_INT_ROUTINE(vsubcuw, return map2<u32>(a, b, [](u32 x, u32 y) { return (u32)(x >= y); });)

// Multiply-high-add and multiply-low-add of halfwords.
VMX_INT_ROUTINE(vmhaddshs, return mhadd(a, b, c, 0, sat);)
VMX_INT_ROUTINE(vmhraddshs, return mhadd(a, b, c, 0x4000, sat);)
VMX_INT_ROUTINE(vmladduhm, {
  VRegValue r;
  for (unsigned i = 0; i < 8; ++i)
    put<u16>(r, i, (u16)((u32)get<u16>(a, i) * get<u16>(b, i) + get<u16>(c, i)));
  return r;
})

// Multiply-sum.
VMX_INT_ROUTINE(vmsumubm, return msum_mod<u8, u8>(a, b, c);)
VMX_INT_ROUTINE(vmsummbm, return msum_mod<s8, u8>(a, b, c);)
VMX_INT_ROUTINE(vmsumuhm, return msum_mod<u16, u16>(a, b, c);)
VMX_INT_ROUTINE(vmsumshm, return msum_mod<s16, s16>(a, b, c);)
VMX_INT_ROUTINE(vmsumuhs, return msum_sat<u16, u32>(a, b, c, sat);)
VMX_INT_ROUTINE(vmsumshs, return msum_sat<s16, s32>(a, b, c, sat);)

// Sum across.
VMX_INT_ROUTINE(vsumsws, {
  s64 s = (s64)get<s32>(b, 3);
  for (unsigned i = 0; i < 4; ++i) s += get<s32>(a, i);
  VRegValue r = zero();
  put<s32>(r, 3, clamp<s32>(s, sat));
  return r;
})
VMX_INT_ROUTINE(vsum2sws, {
  VRegValue r = zero();
  for (unsigned i = 1; i < 4; i += 2) {
    s64 s = (s64)get<s32>(a, i - 1) + get<s32>(a, i) + get<s32>(b, i);
    put<s32>(r, i, clamp<s32>(s, sat));
  }
  return r;
})
VMX_INT_ROUTINE(vsum4ubs, return sum4<u8, u32>(a, b, sat);)
VMX_INT_ROUTINE(vsum4sbs, return sum4<s8, s32>(a, b, sat);)
VMX_INT_ROUTINE(vsum4shs, return sum4<s16, s32>(a, b, sat);)

// Average, rounding up, one bit wider than the element.
VMX_INT_ROUTINE(vavgub, return avg<u8>(a, b);)
VMX_INT_ROUTINE(vavgsb, return avg<s8>(a, b);)
VMX_INT_ROUTINE(vavguh, return avg<u16>(a, b);)
VMX_INT_ROUTINE(vavgsh, return avg<s16>(a, b);)
VMX_INT_ROUTINE(vavguw, return avg<u32>(a, b);)
VMX_INT_ROUTINE(vavgsw, return avg<s32>(a, b);)

// Maximum and minimum.
VMX_INT_ROUTINE(vmaxub, return vmax<u8>(a, b);)
VMX_INT_ROUTINE(vmaxsb, return vmax<s8>(a, b);)
VMX_INT_ROUTINE(vmaxuh, return vmax<u16>(a, b);)
VMX_INT_ROUTINE(vmaxsh, return vmax<s16>(a, b);)
VMX_INT_ROUTINE(vmaxuw, return vmax<u32>(a, b);)
VMX_INT_ROUTINE(vmaxsw, return vmax<s32>(a, b);)
VMX_INT_ROUTINE(vminub, return vmin<u8>(a, b);)
VMX_INT_ROUTINE(vminsb, return vmin<s8>(a, b);)
VMX_INT_ROUTINE(vminuh, return vmin<u16>(a, b);)
VMX_INT_ROUTINE(vminsh, return vmin<s16>(a, b);)
VMX_INT_ROUTINE(vminuw, return vmin<u32>(a, b);)
VMX_INT_ROUTINE(vminsw, return vmin<s32>(a, b);)

// Multiply even and odd: exact double-width products.
VMX_INT_ROUTINE(vmuleub, return mul_eo<u8, u16>(a, b, 0);)
VMX_INT_ROUTINE(vmulesb, return mul_eo<s8, s16>(a, b, 0);)
VMX_INT_ROUTINE(vmuleuh, return mul_eo<u16, u32>(a, b, 0);)
VMX_INT_ROUTINE(vmulesh, return mul_eo<s16, s32>(a, b, 0);)
VMX_INT_ROUTINE(vmuloub, return mul_eo<u8, u16>(a, b, 1);)
VMX_INT_ROUTINE(vmulosb, return mul_eo<s8, s16>(a, b, 1);)
VMX_INT_ROUTINE(vmulouh, return mul_eo<u16, u32>(a, b, 1);)
VMX_INT_ROUTINE(vmulosh, return mul_eo<s16, s32>(a, b, 1);)

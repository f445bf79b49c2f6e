// The integer VMX instructions of ISA 2.07: count leading zeros and
// population count by element, gather bits by bytes by doubleword, the word
// multiplies and the even/odd word merges. All are refused in problem state
// when the PCR asks for version 2.06 behaviour; the merges also when the PCR
// turns VSX off there.
#include <bit>

#include "vector/vint_frame.h"

using namespace vint;

namespace {

using V = const VRegValue&;

constexpr u64 PCR_VSX_DISABLE = 0x4000000000000000ull;

#define V206_ROUTINE(mn, ...)                                        \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {                 \
    return run(iop, GATE_V206, [](V a, V b, V, bool&) -> VRegValue { \
      (void)a;                                                       \
      __VA_ARGS__                                                    \
    });                                                              \
  }

// 8 x 8 bit transpose: bit 8j + k of the result is bit 8k + j of x (bit 0 the
// most significant).
u64 transpose8x8(u64 x) {
  u64 r = 0;
  for (unsigned j = 0; j < 8; ++j) {
    for (unsigned k = 0; k < 8; ++k) {
      u64 bit = (x >> (63 - (8 * k + j))) & 1;
      r |= bit << (63 - (8 * j + k));
    }
  }
  return r;
}

// Word multiplies: doubleword i = word 2i + odd of a times that of b, exact.
template <typename T>
VRegValue mul_words(V a, V b, unsigned odd) {
  VRegValue r;
  for (unsigned i = 0; i < 2; ++i) {
    s64 x = get<T>(a, 2 * i + odd), y = get<T>(b, 2 * i + odd);
    put<u64>(r, i, (u64)x * (u64)y);
  }
  return r;
}

// The merges' own gate after Check_PCR_V206: in problem state, unless the
// processor lets the PCR leave VMX and VSX alone, PCR bit 1 refuses them.
bool vsx_pcr_gate(IOPDesc* iop) {
  if (!(iGET_MSR(iop) & MSR_PR) || option(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS))
    return true;
  if (!(iGET_MSR(iop) & MSR_PR)) return true;
  if (iGET_PCR(iop) & PCR_VSX_DISABLE) {
    interrupt_IllegalInstruction(iop, "VSX disabled by PCR bit in user mode");
    return false;
  }
  return true;
}

// Merge of words `first` and `first + 2` of a and b: a, b, a, b.
EXEStatus merge_words(IOPDesc* iop, unsigned first) {
  if (!Check_PCR_V206(iop) || !vsx_pcr_gate(iop) || !VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  VRegValue r;
  put<u32>(r, 0, get<u32>(a, first));
  put<u32>(r, 1, get<u32>(b, first));
  put<u32>(r, 2, get<u32>(a, first + 2));
  put<u32>(r, 3, get<u32>(b, first + 2));
  return finish(iop, r);
}

}  // namespace

V206_ROUTINE(vclzb, return map1<u8>(b, [](u8 x) { return std::countl_zero(x); });)
V206_ROUTINE(vclzh, return map1<u16>(b, [](u16 x) { return std::countl_zero(x); });)
V206_ROUTINE(vclzw, return map1<u32>(b, [](u32 x) { return std::countl_zero(x); });)
V206_ROUTINE(vclzd, return map1<u64>(b, [](u64 x) { return std::countl_zero(x); });)
V206_ROUTINE(vpopcntb, return map1<u8>(b, [](u8 x) { return std::popcount(x); });)
V206_ROUTINE(vpopcnth, return map1<u16>(b, [](u16 x) { return std::popcount(x); });)
V206_ROUTINE(vpopcntw, return map1<u32>(b, [](u32 x) { return std::popcount(x); });)
V206_ROUTINE(vpopcntd, return map1<u64>(b, [](u64 x) { return std::popcount(x); });)
V206_ROUTINE(vgbbd, return map1<u64>(b, transpose8x8);)

V206_ROUTINE(vmulesw, return mul_words<s32>(a, b, 0);)
V206_ROUTINE(vmuleuw, return mul_words<u32>(a, b, 0);)
V206_ROUTINE(vmulosw, return mul_words<s32>(a, b, 1);)
V206_ROUTINE(vmulouw, return mul_words<u32>(a, b, 1);)
V206_ROUTINE(vmuluwm, return map2<u32>(a, b, [](u32 x, u32 y) { return (u32)((u64)x * y); });)

extern "C" EXEStatus semantic_vmrgew(IOPDesc* iop) { return merge_words(iop, 0); }
extern "C" EXEStatus semantic_vmrgow(IOPDesc* iop) { return merge_words(iop, 1); }

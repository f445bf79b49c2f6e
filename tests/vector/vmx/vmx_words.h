// Instruction words and register helpers of the VMX instruction tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "support/sim_fixture.h"

namespace vmxt {

// A record's word (Encode_Instruction<II_x>()) with VRT (or RT), VRA (or RA,
// UIM), VRB and VRC placed by the table's encoder.
constexpr uint32_t vx(uint32_t base, int vt, int va, int vb) {
  return base |
         Encode_Operands(OperandValues<IPR_vt_6_5_va_11_5_vb_16_5>{.vt = vt, .va = va, .vb = vb});
}
constexpr uint32_t va_form(uint32_t base, int vt, int va, int vb, int vc) {
  return base | Encode_Operands(OperandValues<IPR_vt_6_5_va_11_5_vb_16_5_vc_21_5>{
                    .vt = vt, .va = va, .vb = vb, .vc = vc});
}
// X-form load or store: VRT/VRS, RA, RB.
constexpr uint32_t xform(uint32_t base, int vt, int ra, int rb) { return vx(base, vt, ra, rb); }

constexpr uint32_t RC = 0x400;  // record bit of the VC-form compares

// A 128-bit register value as its two ISA doublewords.
struct V128 {
  uint64_t hi, lo;
  bool operator==(const V128& o) const { return hi == o.hi && lo == o.lo; }
};

inline V128 vr(SimMachine& sim, int n) { return {sim.vr_hi(n), sim.vr_lo(n)}; }
inline void set_vr(SimMachine& sim, int n, V128 v) { sim.set_vr(n, v.hi, v.lo); }

// Bytes 00..0F and 10..1F: a value whose byte i is its own index.
constexpr V128 kIota = {0x0001020304050607ull, 0x08090A0B0C0D0E0Full};
constexpr V128 kIota16 = {0x1011121314151617ull, 0x18191A1B1C1D1E1Full};

inline std::ostream& operator<<(std::ostream& os, const V128& v) {
  char buf[48];
  snprintf(buf, sizeof buf, "%016llx_%016llx", (unsigned long long)v.hi, (unsigned long long)v.lo);
  return os << buf;
}

}  // namespace vmxt

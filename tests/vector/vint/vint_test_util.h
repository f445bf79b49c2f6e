// Instruction words, register values and a direct runner for the vector
// integer instruction tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>

#include "support/sim_fixture.h"

namespace vintt {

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

// A 128-bit value as its ISA doublewords 0 (hi) and 1 (lo).
struct V128 {
  uint64_t hi, lo;
  bool operator==(const V128& o) const { return hi == o.hi && lo == o.lo; }
};

inline V128 get_vr(SimMachine& sim, int n) { return {sim.vr_hi(n), sim.vr_lo(n)}; }
inline void put_vr(SimMachine& sim, int n, V128 v) { sim.set_vr(n, v.hi, v.lo); }

inline std::ostream& operator<<(std::ostream& os, const V128& v) {
  char buf[48];
  snprintf(buf, sizeof buf, "%016llx_%016llx", (unsigned long long)v.hi, (unsigned long long)v.lo);
  return os << buf;
}

// Byte i = i, and byte i = 0x10 + i.
constexpr V128 kIota = {0x0001020304050607ull, 0x08090A0B0C0D0E0Full};
constexpr V128 kIota16 = {0x1011121314151617ull, 0x18191A1B1C1D1E1Full};
constexpr V128 kOnes = {~0ull, ~0ull};
constexpr V128 kZero = {0, 0};

}  // namespace vintt

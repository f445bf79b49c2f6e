// The quadword instructions of ISA 3.0 that treat a vector register as one
// unsigned 128-bit integer: multiply by ten with or without a decimal
// carry-in digit (the low 128 bits, or the carry-out digit), and the
// multiply-sum of unsigned doublewords, which a simulator-control bit
// switches on.
#include "registers/sim_ctrl_bits.h"
#include "vector/vint_frame.h"

using namespace vint;

namespace {

using V = const VRegValue&;

// The carry-in digit: the low four bits of VRB, a non-decimal value taken as
// 8 plus its lowest bit.
inline unsigned carry_digit(V b) {
  unsigned c = (unsigned)(b.q_uval64[0] & 0xF);
  return c > 9 ? 8 + (c & 1) : c;
}

// 10 * A + c: the low 128 bits, or (want_digit) the bits above them, 0 to 9.
VRegValue times_ten(V a, unsigned c, bool want_digit) {
  u128 lo = (u128)a.q_uval64[0] * 10 + c;  // below 2^68
  u128 hi = (u128)a.q_uval64[1] * 10 + (u64)(lo >> 64);
  if (want_digit) return vmx_make(0, (u64)(hi >> 64));
  return vmx_make((u64)hi, (u64)lo);
}

EXEStatus mul10(IOPDesc* iop, bool extended, bool want_digit) {
  return run(iop, GATE_V207, [=](V a, V b, V, bool&) -> VRegValue {
    return times_ten(a, extended ? carry_digit(b) : 0, want_digit);
  });
}

}  // namespace

extern "C" EXEStatus semantic_vmul10uq(IOPDesc* iop) { return mul10(iop, false, false); }
extern "C" EXEStatus semantic_vmul10cuq(IOPDesc* iop) { return mul10(iop, false, true); }
extern "C" EXEStatus semantic_vmul10euq(IOPDesc* iop) { return mul10(iop, true, false); }
extern "C" EXEStatus semantic_vmul10ecuq(IOPDesc* iop) { return mul10(iop, true, true); }

// (VRA dw 0 * VRB dw 0 + VRA dw 1 * VRB dw 1 + VRC) mod 2^128, each product exact.
extern "C" EXEStatus semantic_vmsumudm(IOPDesc* iop) {
  if (!Check_PCR_V207(iop)) return EXE_FAILURE;
  if (!(iGET_SIM_CTRL1(iop) & SIM_CTRL1_VMSUMUDM)) {
    refuse_switched_off(iop, "vmsumudm");
    return EXE_FAILURE;
  }
  if (!VMX_Available_Check(iop)) return EXE_FAILURE;
  const VRegValue a = Fetch_VRA(iop);
  const VRegValue b = Fetch_VRB(iop);
  const VRegValue c = Fetch_VRC(iop);
  u128 s =
      (u128)get<u64>(a, 0) * get<u64>(b, 0) + (u128)get<u64>(a, 1) * get<u64>(b, 1) + as_u128(c);
  return finish(iop, from_u128(s));
}

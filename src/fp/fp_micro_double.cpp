// Double- and quad-precision micro-operations: one binary64 element of a VSX
// double-precision instruction, or one binary128 value of a scalar quad
// instruction. The rounded pattern is stored in every case; the caller decides
// from the returned flags whether the target register is written.
#include "fp/fp_env.h"
#include "fp/fp_internal.h"
#include "fp/fp_micro.h"
#include "fp/fp_micro_internal.h"
#include "fp/fpscr.h"

using namespace fpi;
using namespace fpmicro;

namespace {

// Eighteen thin entry points select a format, Double or Quad, and hand their pointers to one of
// three templates, for two-operand, square-root and fused operations. A template widens the
// operands to FP160, lets the shared exact step leave the unrounded result in its first operand,
// and rounds that value once in the format's round step. The rounded words pass through a local
// buffer to the caller, and the flags are read from the FP160 value after rounding, because
// rounding adds to them. Negated fused forms then decode the rounded pattern again, flip its sign
// and store it a second time.
struct Names {
  const char* a;
  const char* b;
  const char* c;
  const char* result;
};

// The two formats: conversion in, final step, exact repacking and FPRF.
struct Double {
  // Number of 64-bit words that store copies; the templates also test it against 2 to choose the
  // quad variants of division, square root and fused multiply.
  static constexpr int words = 1;
  static void in(FP160* v, const uint64_t* p, const char* name) { FP160_ConvertFromDP(v, p, name); }
  static uint32_t round(IOPDesc* iop, FP160* v, uint64_t* out, uint32_t mode) {
    return FP_Convert_ExceptionHandler64(iop, v, out, 0, mode);
  }
  // Used for a pattern that was already rounded and then had its sign flipped, so mode has nothing
  // left to round.
  static void pack(FP160* v, uint32_t mode, uint64_t* out) { FP160_Convert64(v, mode, out, 3); }
  static void fprf(IOPDesc* iop, const uint64_t* p) { Set_DBL_FPSCR_FPRF_Bits(iop, p, 3); }
};

// Offers the same members as Double, so a template body compiles for either format; a member used
// by a template must exist in both.
struct Quad {
  static constexpr int words = 2;
  static void in(FP160* v, const uint64_t* p, const char* name) { FP160_ConvertFromQP(v, p, name); }
  static uint32_t round(IOPDesc* iop, FP160* v, uint64_t* out, uint32_t mode) {
    return FP_Convert_ExceptionHandler128(iop, v, out, 0, mode);
  }
  static void pack(FP160* v, uint32_t mode, uint64_t* out) { FP160_Convert128(v, mode, out, 5); }
  static void fprf(IOPDesc* iop, const uint64_t* p) { Set_QUAD_FPSCR_FPRF_Bits(iop, p, 3); }
};

template <typename F>
void store(uint64_t* result, const uint64_t* value) {
  // For Double only result[0] is written, so a caller may pass the address of a single 64-bit
  // element.
  for (int i = 0; i < F::words; i++) result[i] = value[i];
}

// Computes va := va op vb and rounds it. The caller's result is written after both operands have
// been converted, and a NaN operand needs no branch here because exact_binary leaves the quieted
// NaN in va.
template <typename F>
uint32_t binary(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b, uint32_t mode,
                BinaryOp op, const Names& n) {
  FP160 va, vb;
  F::in(&va, a, n.a);
  F::in(&vb, b, n.b);
  // The request for a longer quotient travels inside the dividend, so it has to be set after the
  // conversion fills va and before exact_binary divides.
  if (F::words == 2 && op == BinaryOp::Div) va.extended_quotient = 1;
  exact_binary(&va, &vb, op, mode);
  // Sized for the larger format and cleared, so store copies defined words.
  uint64_t r[2] = {0, 0};
  F::round(iop, &va, r, mode);
  store<F>(result, r);
  return va.flags;
}

// NaN, zero, infinite and negative operands are settled inside exact_sqrt, so each case still goes
// through the same rounding. For Double, 4.0 (0x4010000000000000) gives 2.0 (0x4000000000000000).
template <typename F>
uint32_t square_root(IOPDesc* iop, uint64_t* result, const uint64_t* b, uint32_t mode,
                     const char* name) {
  FP160 vb;
  F::in(&vb, b, name);
  exact_sqrt(&vb, F::words == 2);
  uint64_t r[2] = {0, 0};
  F::round(iop, &vb, r, mode);
  store<F>(result, r);
  return vb.flags;
}

// With a = 2, c = 3 and b = 1 the four operations deliver 7 (Madd), 5 (Msub), -7 (Nmadd) and -5
// (Nmsub).
template <typename F>
uint32_t fused(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
               const uint64_t* b, uint32_t mode, FusedOp op, const Names& n) {
  FP160 va, vb, vc;
  F::in(&va, a, n.a);
  F::in(&vb, b, n.b);
  F::in(&vc, c, n.c);
  // The factors go first and the addend last, unlike the a, b, c order of the labels; swapping vc
  // and vb would turn 2 * 3 + 1 = 7 into 2 * 1 + 3 = 5.
  exact_fused(&va, &vc, &vb, op, mode, F::words == 2);
  uint64_t r[2] = {0, 0};
  uint32_t status = F::round(iop, &va, r, mode);
  store<F>(result, r);
  uint32_t flags = va.flags;
  // The sign is flipped after rounding, since directed modes are not symmetric: rounding toward
  // +infinity, an exact value just above 1 becomes the next number above 1 and is delivered as its
  // negative, while negating first would round to -1. With a zero status the unnegated pattern
  // stays stored.
  if ((op == FusedOp::Nmadd || op == FusedOp::Nmsub) && status) {
    FP160 t;
    // Starting from the stored pattern instead of va makes the second result the exact negative of
    // the first.
    F::in(&t, r, n.result);
    // A NaN result keeps its sign even in the negated forms.
    FP160_NegateUnlessNaN(&t);
    uint64_t neg[2] = {0, 0};
    F::pack(&t, mode, neg);
    store<F>(result, neg);
    // The class and sign in FPRF must describe the negated value, for example -7 and not 7; vector
    // instructions skip this update.
    if (!(it_flags(iop) & IT_VECTOR)) F::fprf(iop, neg);
    flags |= t.flags;
  }
  return flags;
}

// Labels are listed as a, b, c, result. Slots an operation does not use are null; the result label
// is read only by the negated fused forms, so those must supply one.
constexpr Names kDpAdd{"vsx_dp_add::op_A", "vsx_dp_add::op_B", nullptr, nullptr};
constexpr Names kDpSub{"vsx_dp_sub::op_A", "vsx_dp_sub::op_B", nullptr, nullptr};
constexpr Names kDpMul{"vsx_dp_mul::op_A", "vsx_dp_mul::op_B", nullptr, nullptr};
constexpr Names kDpDiv{"vsx_dp_div::op_A", "vsx_dp_div::op_B", nullptr, nullptr};
constexpr Names kDpMadd{"vsx_dp_madd::op_A", "vsx_dp_madd::op_B", "vsx_dp_madd::op_C", nullptr};
constexpr Names kDpMsub{"vsx_dp_msub::op_A", "vsx_dp_msub::op_B", "vsx_dp_msub::op_C", nullptr};
constexpr Names kDpNmadd{"vsx_dp_nmadd::op_A", "vsx_dp_nmadd::op_B", "vsx_dp_nmadd::op_C",
                         "vsx_dp_nmadd::result(round)"};
constexpr Names kDpNmsub{"vsx_dp_nmsub::op_A", "vsx_dp_nmsub::op_B", "vsx_dp_nmsub::op_C",
                         "vsx_dp_nmsub::result(round)"};
constexpr Names kQpAdd{"vsx_qp_add::op_A", "vsx_qp_add::op_B", nullptr, nullptr};
constexpr Names kQpSub{"vsx_qp_sub::op_A", "vsx_qp_sub::op_B", nullptr, nullptr};
constexpr Names kQpMul{"vsx_qp_mul::op_A", "vsx_qp_mul::op_B", nullptr, nullptr};
constexpr Names kQpDiv{"vsx_qp_div::op_A", "vsx_qp_div::op_B", nullptr, nullptr};
constexpr Names kQpMadd{"vsx_qp_madd::op_A", "vsx_qp_madd::op_B", "vsx_qp_madd::op_C", nullptr};
constexpr Names kQpMsub{"vsx_qp_msub::op_A", "vsx_qp_msub::op_B", "vsx_qp_msub::op_C", nullptr};
constexpr Names kQpNmadd{"vsx_qp_nmadd::op_A", "vsx_qp_nmadd::op_B", "vsx_qp_nmadd::op_C",
                         "vsx_qp_nmadd::result(round)"};
constexpr Names kQpNmsub{"vsx_qp_nmsub::op_A", "vsx_qp_nmsub::op_B", "vsx_qp_nmsub::op_C",
                         "vsx_qp_nmsub::result(round)"};

}  // namespace

uint32_t vmicro_dp_add(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Double>(iop, result, a, b, mode, BinaryOp::Add, kDpAdd);
}
uint32_t vmicro_dp_sub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Double>(iop, result, a, b, mode, BinaryOp::Sub, kDpSub);
}
uint32_t vmicro_dp_mul(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Double>(iop, result, a, b, mode, BinaryOp::Mul, kDpMul);
}
uint32_t vmicro_dp_div(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Double>(iop, result, a, b, mode, BinaryOp::Div, kDpDiv);
}
uint32_t vmicro_dp_sqrt(IOPDesc* iop, uint64_t* result, const uint64_t* b, uint32_t mode) {
  return square_root<Double>(iop, result, b, mode, "vsx_dp_sqrt::op_B");
}
uint32_t vmicro_dp_madd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode) {
  return fused<Double>(iop, result, a, c, b, mode, FusedOp::Madd, kDpMadd);
}
uint32_t vmicro_dp_msub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode) {
  return fused<Double>(iop, result, a, c, b, mode, FusedOp::Msub, kDpMsub);
}
uint32_t vmicro_dp_nmadd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode) {
  return fused<Double>(iop, result, a, c, b, mode, FusedOp::Nmadd, kDpNmadd);
}
// Computes -(a * c - b), which is not the same as b - a * c for zeros: when the difference is +0,
// the delivered value is -0.
uint32_t vmicro_dp_nmsub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode) {
  return fused<Double>(iop, result, a, c, b, mode, FusedOp::Nmsub, kDpNmsub);
}

uint32_t vmicro_qp_add(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Quad>(iop, result, a, b, mode, BinaryOp::Add, kQpAdd);
}
uint32_t vmicro_qp_sub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Quad>(iop, result, a, b, mode, BinaryOp::Sub, kQpSub);
}
uint32_t vmicro_qp_mul(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Quad>(iop, result, a, b, mode, BinaryOp::Mul, kQpMul);
}
uint32_t vmicro_qp_div(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* b,
                       uint32_t mode) {
  return binary<Quad>(iop, result, a, b, mode, BinaryOp::Div, kQpDiv);
}
uint32_t vmicro_qp_sqrt(IOPDesc* iop, uint64_t* result, const uint64_t* b, uint32_t mode) {
  return square_root<Quad>(iop, result, b, mode, "vsx_qp_sqrt::op_B");
}
// Two 113-bit significands give a product of up to 226 bits, which the quad path of exact_fused
// keeps whole before adding b.
uint32_t vmicro_qp_madd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode) {
  return fused<Quad>(iop, result, a, c, b, mode, FusedOp::Madd, kQpMadd);
}
uint32_t vmicro_qp_msub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                        const uint64_t* b, uint32_t mode) {
  return fused<Quad>(iop, result, a, c, b, mode, FusedOp::Msub, kQpMsub);
}
uint32_t vmicro_qp_nmadd(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode) {
  return fused<Quad>(iop, result, a, c, b, mode, FusedOp::Nmadd, kQpNmadd);
}
uint32_t vmicro_qp_nmsub(IOPDesc* iop, uint64_t* result, const uint64_t* a, const uint64_t* c,
                         const uint64_t* b, uint32_t mode) {
  return fused<Quad>(iop, result, a, c, b, mode, FusedOp::Nmsub, kQpNmsub);
}

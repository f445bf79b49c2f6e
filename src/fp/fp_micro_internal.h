// Steps shared by the single-, double- and quad-precision micro-operations.
#pragma once

#include <cstdint>

#include "fp/fp160.h"

namespace fpmicro {

enum class BinaryOp { Add, Sub, Mul, Div };
enum class FusedOp { Madd, Msub, Nmadd, Nmsub };

// When any operand is a NaN: *out becomes the first NaN of (first, second,
// third), flagged SNaN when any operand signals (else QNaN), with Invalid 0*Inf
// for a fused form whose factors (first, third) are an infinity and a zero, and
// quieted. Returns false when no operand is a NaN. out may alias an operand.
bool propagate_nan(FP160* out, const FP160* first, const FP160* second, const FP160* third,
                   bool fused);
// a := a op b exactly (NaN operands propagated first).
void exact_binary(FP160* a, FP160* b, BinaryOp op, uint32_t mode);
// a := a * c +/- b exactly, the negation of the negated forms left to the caller.
// quad keeps the whole 226-bit product before the addition.
void exact_fused(FP160* a, FP160* c, FP160* b, FusedOp op, uint32_t mode, bool quad);
// b := sqrt(b) exactly, with the NaN, zero, infinity and negative-operand rules.
void exact_sqrt(FP160* b, bool quad);

}  // namespace fpmicro

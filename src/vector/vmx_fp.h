// VMX floating point on single-precision lanes: the table estimates and the
// multiply-add bodies (the instructions themselves are reached through the
// instruction table).
#pragma once

#include <cstdint>

#include "isa/instr_info.h"
#include "processor/iop_desc.h"
#include "registers/reg_cell.h"

// Reciprocal and reciprocal square-root estimates of single-precision
// patterns, from the 32-segment offset and slope tables of fp/fp_estimate.h.
// A normal or denormal pattern of either sign (zeros, infinities, NaNs and
// the magnitude 2^126 are the caller's).
uint32_t one_over_x(uint32_t x);
// Any pattern.
uint32_t one_over_sqrt_x(uint32_t x);

// The VMX floating-point instructions by the computation of their lanes, which
// both the single-precision lanes and the double-precision (fake) lanes switch on.
enum class VmxFpFamily {
  add,
  sub,
  madd,
  nmsub,
  max,
  min,
  cmpeq,
  cmpge,
  cmpgt,
  cmpb,
  refp,
  rsqrtefp,
  expte,
  loge,
  rfin,
  rfiz,
  rfip,
  rfim,
  ctuxs,
  ctsxs,
  cfux,
  cfsx,
};

// vmaddfp and vnmsubfp with the readers of their addend and multiplier.
EXEStatus private_vmaddfp(IOPDesc* iop, VRegValue (*addend)(IOPDesc*),
                          VRegValue (*multiplier)(IOPDesc*));
EXEStatus private_vnmsubfp(IOPDesc* iop, VRegValue (*addend)(IOPDesc*),
                           VRegValue (*multiplier)(IOPDesc*));

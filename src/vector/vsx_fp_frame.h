// The steps every VSX binary floating-point routine runs, in order: gates,
// facility check, FPSCR cache, compute, write decision, VX/FEX, end of the
// cache, PC. Private to the VSX floating-point files.
#pragma once

#include <cstdint>

#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"  // Check_PCR_V206
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_estimate.h"
#include "fp/fp_micro.h"
#include "fp/fpscr.h"
#include "registers/registers.h"  // iSET_NEXT_PC
#include "vector/vsx_fp.h"
#include "vector/vsx_frame.h"

namespace vsxfp {

// Write-blocking sets: the FP160 flags whose enabled exception keeps the target.
constexpr uint32_t BLOCK_INVALID = FP160_SNAN | FP160_INVALID;                              // 0x90
constexpr uint32_t BLOCK_INVALID_ZX = BLOCK_INVALID | FP160_ZERO_DIVIDE;                    // 0xB0
constexpr uint32_t BLOCK_INVALID_XX = BLOCK_INVALID | FP160_INEXACT;                        // 0x94
constexpr uint32_t BLOCK_ALL_BUT_ZX = BLOCK_INVALID_XX | FP160_OVERFLOW | FP160_UNDERFLOW;  // 0x97
constexpr uint32_t BLOCK_ALL = BLOCK_ALL_BUT_ZX | FP160_ZERO_DIVIDE;                        // 0xB7
constexpr uint32_t BLOCK_ESTIMATE = BLOCK_INVALID_ZX | FP160_OVERFLOW | FP160_UNDERFLOW;    // 0xB3
constexpr uint32_t BLOCK_INEXACT = FP160_INEXACT;                                           // 0x04

// The gates of the ISA 2.07 single-precision scalar arithmetic: the PCR level
// first, then the processor option.
inline bool sp_gates(IOPDesc* iop) {
  return Check_PCR_V206(iop) && VSX_Extended_Instructions_Check(iop);
}

// Facility check and start of the FPSCR cache; false when an interrupt was raised.
inline bool begin(IOPDesc* iop) {
  if (!VSX_Available_Check(iop)) return false;
  VSX_Cache_FPSCR(iop);
  return true;
}

// Scalar result: doubleword 0, doubleword 1 = 0, when the flags allow it.
inline bool write_scalar(IOPDesc* iop, uint32_t blocking, uint32_t flags, uint64_t dw0) {
  if (!Allow_Assignment(iop, blocking, flags)) return false;
  SET_VSR_XT(iop, 0, dw0);
  return true;
}

// Vector result: the whole register or nothing.
inline bool write_vector(IOPDesc* iop, uint32_t blocking, uint32_t flags, const VRegValue& r) {
  if (!Allow_Assignment(iop, blocking, flags)) return false;
  SET_VSR_XT(iop, vmx_dw(r, 1), vmx_dw(r, 0));
  return true;
}

// End of a floating-point routine: VX/FEX, end of the cache, PC.
inline EXEStatus finish(IOPDesc* iop) {
  VSX_Update_VX_FEX(iop);
  VSX_Finish_FPSCR(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// End of a routine that changes no FPSCR bit.
inline EXEStatus finish_no_fpscr(IOPDesc* iop) {
  VSX_Finish_FPSCR(iop);
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

inline bool is_nan_dp(uint64_t d) { return (d & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }
inline bool is_snan_dp(uint64_t d) { return is_nan_dp(d) && !(d & 0x0008000000000000ull); }
inline bool is_nan_sp(uint32_t w) { return (w & 0x7FFFFFFFu) > 0x7F800000u; }
inline bool is_snan_sp(uint32_t w) { return is_nan_sp(w) && !(w & 0x00400000u); }

// The single-precision word of a value that FP160_Convert_to_32_as_DW has just
// rounded into the double-format word d: d narrowed exactly, or, for an
// exponent-adjusted result of an enabled overflow or underflow, the value
// packed as it stands.
inline uint32_t single_of_rounded(FP160* v, uint64_t d) {
  if (v->flags & FP160_EXP_ADJUSTED) return FP160_Convert32(v, FP_RND_ZERO, 0, 0, 1);
  FP160 w;
  FP160_ConvertFromDP(&w, &d, "vsx_single_of_rounded");
  return FP160_Convert32(&w, FP_RND_ZERO, 0, 0, 0);
}

inline uint32_t rc_bit(const IOPDesc* iop) { return (iop->instbody >> 10) & 1; }

}  // namespace vsxfp

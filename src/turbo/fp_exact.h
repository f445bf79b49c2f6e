// The exact floating-point helper of translated code: a word's operation
// and registers packed into one descriptor, computed by turbo_fp_exact on
// the host only where the result and every FPSCR bit provably match the
// interpreter's; otherwise the word runs the interpreter's routine.
#pragma once

#include <cstdint>

#include "fp/host_exact.h"
#include "turbo/turbo_internal.h"

// The host's MXCSR flags (every exception masked in the images loaded), and
// its reading and loading, as volatile asm so that no host operation moves
// across a change.
[[maybe_unused]] constexpr uint32_t CSR_INVALID = 0x01, CSR_DENORMAL = 0x02, CSR_ZERODIV = 0x04,
                                    CSR_OVERFLOW = 0x08, CSR_UNDERFLOW = 0x10, CSR_INEXACT = 0x20;
inline uint32_t get_csr() {
  uint32_t c;
  asm volatile("stmxcsr %0" : "=m"(c));
  return c;
}
inline void set_csr(uint32_t c) { asm volatile("ldmxcsr %0" : : "m"(c)); }

// The error-free operations keep the numbers of fp/host_exact.h, whose
// routines take them as they are.
enum fp_op : uint32_t {
  FOP_ADD = fpx::FX_ADD,
  FOP_SUB = fpx::FX_SUB,
  FOP_MUL = fpx::FX_MUL,
  FOP_DIV = fpx::FX_DIV,
  FOP_SQRT = fpx::FX_SQRT,
  FOP_MADD = fpx::FX_MADD,
  FOP_MSUB = fpx::FX_MSUB,
  FOP_NMADD = fpx::FX_NMADD,
  FOP_NMSUB = fpx::FX_NMSUB,
  FOP_RSP = fpx::FX_RSP,
  FOP_CFID = fpx::FX_CFID,
  FOP_CFIDU = fpx::FX_CFIDU,  // fcfidu, fcfidus
  FOP_CMPU,
  FOP_CTI,   // fctid, fctidz, fctiw, fctiwz
  FOP_CMPO,  // fcmpo: ordered operands only
  FOP_MAX,   // xsmaxdp, xsmindp: ordinary operands only
  FOP_MIN,
  FOP_RE,  // fre, frsqrte: normal operands with a normal estimate only
  FOP_RSQRTE,
  FOP_MTFSF,      // mtfsf, mtfsfi: the word's bits 12 to 25 at FOP_FIELDS_SHIFT
  FOP_MFFS_FORM,  // mffsce, mffscdrn(i), mffscrn(i), mffsl: the form and immediate at
                  // FOP_FIELDS_SHIFT
  FOP_MTFSB,      // mtfsb0, mtfsb1: BT and the new value at FOP_FIELDS_SHIFT
};
constexpr uint32_t FOP_SINGLE = 0x80;
// Descriptor bits above the register fields: the integer conversions' word,
// truncating and unsigned forms, the record form, a vector-scalar word (whose
// end recomputes VX and FEX as every vector-scalar routine does), a vector
// word (every lane of the registers: two doubles or four singles), and a word
// that a compatibility mode withdraws in problem state (PCR bit 2: the
// interpreter then raises the illegal-instruction interrupt).
constexpr uint64_t FOP_WORD = 1ull << 40, FOP_TRUNCATE = 1ull << 41, FOP_RECORD = 1ull << 42,
                   FOP_VSX = 1ull << 43, FOP_VECTOR = 1ull << 44, FOP_IMMEDIATE = 1ull << 45,
                   FOP_UNSIGNED = 1ull << 46, FOP_PCR_GATED = 1ull << 47;
constexpr int FOP_FIELDS_SHIFT = 48;

// op | T << 8 | A << 16 | B << 24 | C << 32; registers 0 to 63 (FPRs are
// the VSRs 0 to 31; for the compares T is the CR field).
inline uint64_t fp_descriptor(uint32_t op, int t, int a, int b, int c) {
  return op | (uint64_t)t << 8 | (uint64_t)a << 16 | (uint64_t)b << 24 | (uint64_t)c << 32;
}

// The call of an exact helper, helper(T, desc), and the interpreter's
// routine for the word when it answers 1 (having changed nothing).
void jit_exact_call(xframe_s* x, const jit_operands& op, uint64_t desc, const void* helper);
// The same with turbo_fp_exact.
void jit_fp_exact(xframe_s* x, const jit_operands& op, uint64_t desc);

// Whether the inline multiply-adds take FR and FI from the host's
// static-rounding (EVEX) forms: three more roundings of the same operation
// (toward zero, down, up) instead of the exact error's sign. Set at start
// where the host has AVX-512F; tests may clear it to run the other path.
extern bool turbo_fp_static_rounding;

// FPSCR[RN] into the host's MXCSR and x87 control word, after a word run by
// the interpreter from translated code may have changed it.
void turbo_reload_rounding(ThreadState* T);

// Scalar floating-point translators: the moves and sign operations, fsel,
// mffs, the loads and stores of doubles and singles, and the arithmetic,
// rounding, conversion from integer and the unordered compare.
//
// The moves, fsel and the loads and stores are exact on their own. An
// arithmetic word calls turbo_fp_exact, which computes on the host's SSE2
// and FMA units only where the result and every FPSCR bit provably match
// the interpreter's (no exception enabled, round to nearest, operands and
// result neither NaN nor tiny, no host exception but inexact; FR from a
// second computation toward zero) and answers 1 otherwise; the word then
// runs the interpreter's routine through the fall-back path, nothing
// architected having changed yet. So the FPSCR stays exact in every mode;
// FR, FI and FPRF of the words with static rounding are built where they
// are observed (turbo_fold_fp_lanes).
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "exec/instr_table.h"
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_estimate.h"
#include "fp/fp_micro.h"
#include "fp/fpscr.h"
#include "fp/host_exact.h"
#include "processor/processor_state.h"
#include "turbo/fp_exact.h"
#include "turbo/turbo_internal.h"
#include "turbo/xlate_vec.h"

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }
using vec::sse_rm;
using vec::sse_rr;

// --- host forms -----------------------------------------------------------------------------

enum : uint8_t {
  P66 = 0x66,
  PF2 = 0xf2,
  PF3 = 0xf3,
  ANDPD = 0x54,
  ANDNPD = 0x55,
  ORPD = 0x56,
  CVT = 0x5a,  // F3: cvtss2sd
  CMPSD = 0xc2,
  UNPCKLPD = 0x14,
  MOVDDUP = 0x12,
};

// A copy of FPR n in a scratch register, from its loop register where it
// has one.
int load_fpr_xmm(xframe_s* x, int n) {
  int r = xmm_reserve();
  int h = jit_fpr_host(x, n);
  if (h >= 0)
    sse_rr(S(x), P66, 0x28, r, h);  // movapd
  else
    sse_rm(S(x), PF3, 0x7e, r, fpr_off(n));  // movq xmm, m64
  return r;
}

// After FPR n's cell took the low doubleword of xmm: its loop register too.
void fpr_to_loop_register(xframe_s* x, int n, int xmm) {
  int h = jit_fpr_host(x, n);
  if (h < 0) return;
  if (h != xmm) sse_rr(S(x), P66, 0x28, h, xmm);  // movapd
  jit_note_fpr_synced(x, n);
}

// The same from a GPR.
void fpr_to_loop_register_from(xframe_s* x, int n, int r) {
  int h = jit_fpr_host(x, n);
  if (h < 0) return;
  emit_movq_to_xmm(S(x), h, r, 1);
  jit_note_fpr_synced(x, n);
}

// FPR n := xmm, the other doubleword of VSR n := 0.
void store_fpr_xmm(xframe_s* x, int n, int xmm) {
  sink_struct* s = S(x);
  sse_rm(s, P66, 0xd6, xmm, fpr_off(n));
  emit_xor_reg(s, RAX, RAX, 1);
  emit_store_disp32(s, fpr_other_off(n), RBX, RAX, 1);
  fpr_to_loop_register(x, n, xmm);
}

// turbo.fp_lanes[0] when no FR, FI and FPRF are pending (a NaN, which no
// pending lane is).
constexpr uint64_t LANES_NONE = ~0ull;

GenericMachine* machine(xframe_s* x) { return xframe_machine(x); }
// Floating point stays with the interpreter when the machine emulates it
// or the processor models the floating-point soft patch (every register
// write updates the invalid map).
bool emulated(xframe_s* x) {
  if (machine(x) && machine(x)->mach_conf.do_emulate_FP) return true;
  ThreadState* T = x->frame->last_thread;
  return !T || fpi::po_thread(T, PO_SUPPORTS_FP_SOFTPATCH);
}
bool record_form(const jit_operands& op) { return selectors(op).rc(); }

// FRT (FRS), FRA, FRB and FRC where the A form has them (fmadd names all
// four); the X-form arithmetic, moves, rounding, conversions and estimates
// have FRT and FRB there too.
struct fpr_fields {
  int rt, ra, rb, rc;
};
fpr_fields fprs(const jit_operands& op) {
  OperandsOf<II_fmadd> f{op.word};
  return {(int)f.frt(), (int)f.fra(), (int)f.frb(), (int)f.frc()};
}

// --- exact arithmetic on the host -------------------------------------------------------------

// MXCSR images: every exception masked, flags clear; nearest, toward zero.
constexpr uint32_t CSR_NEAREST = 0x1f80, CSR_ZERO = 0x7f80;
constexpr uint32_t CSR_NOT_EXACT_ONLY = 0x1f;

// Small functions of the exact helper's path, inlined into it: the helper
// runs for every word that translated code does not finish itself.
#define FP_INLINE inline __attribute__((always_inline))

using fpx::host_has_fma;

double host_op(uint32_t op, double a, double b, double c, uint64_t int_b) {
  switch (op) {
    case FOP_ADD:
      asm volatile("addsd %1, %0" : "+x"(a) : "x"(b));
      return a;
    case FOP_SUB:
      asm volatile("subsd %1, %0" : "+x"(a) : "x"(b));
      return a;
    case FOP_MUL:
      asm volatile("mulsd %1, %0" : "+x"(a) : "x"(c));
      return a;
    case FOP_DIV:
      asm volatile("divsd %1, %0" : "+x"(a) : "x"(b));
      return a;
    case FOP_SQRT:
      asm volatile("sqrtsd %1, %0" : "=x"(a) : "x"(b));
      return a;
    case FOP_MADD:
    case FOP_MSUB:
    case FOP_NMADD:
    case FOP_NMSUB: {
      // acc = a * c + acc, rounded once; the negative forms negate the result.
      double acc = (op == FOP_MSUB || op == FOP_NMSUB) ? -b : b;
      asm volatile("vfmadd231sd %2, %1, %0" : "+x"(acc) : "x"(a), "x"(c));
      return (op == FOP_NMADD || op == FOP_NMSUB) ? -acc : acc;
    }
    case FOP_RSP:
      return b;
    case FOP_CFID: {
      double r;
      asm volatile("cvtsi2sdq %1, %0" : "=x"(r) : "r"(int_b));
      return r;
    }
    case FOP_CFIDU: {
      // At or above 2^63: half the value, its lost low bit kept as a sticky
      // bit far below the rounding point, converted once and doubled exactly.
      if (!(int_b >> 63)) return host_op(FOP_CFID, a, b, c, int_b);
      double r = host_op(FOP_CFID, a, b, c, (int_b >> 1) | (int_b & 1));
      asm volatile("addsd %0, %0" : "+x"(r));
      return r;
    }
    default:
      return 0.0;
  }
}

float host_to_single(double d) {
  float f;
  asm volatile("cvtsd2ss %1, %0" : "=x"(f) : "x"(d));
  return f;
}

FP_INLINE bool is_nan(uint64_t u) { return (u & 0x7fffffffffffffffull) > 0x7ff0000000000000ull; }
FP_INLINE bool is_snan(uint64_t u) { return is_nan(u) && !(u & 0x0008000000000000ull); }
constexpr uint64_t DBL_MAG = 0x7fffffffffffffffull;
constexpr uint32_t SGL_MAG = 0x7fffffffu;

// A nonzero result whose exponent is at the bottom of the format: tininess
// and denormal classes stay with the interpreter.
bool dbl_tiny(uint64_t u) { return (u & DBL_MAG) != 0 && ((u >> 52) & 0x7ff) <= 1; }
bool sgl_tiny(uint32_t u) { return (u & SGL_MAG) != 0 && ((u >> 23) & 0xff) <= 1; }

using fpx::exact_result;

// Double-precision result of op rounded as the MXCSR image `csr` says (round
// to nearest, or FPSCR[RN]'s directed rounding), or false when the host
// cannot give it exactly. FR: the result's magnitude is not the truncated
// one's.
bool exact_double(uint32_t op, double a, double b, double c, uint64_t int_b, exact_result* r,
                  uint32_t csr = CSR_NEAREST) {
  set_csr(csr);
  double n = host_op(op, a, b, c, int_b);
  uint32_t flags = get_csr();
  uint64_t nb = bits_of(n);
  if ((flags & CSR_NOT_EXACT_ONLY) || is_nan(nb) || dbl_tiny(nb)) return false;
  r->value = nb;
  r->fi = flags & CSR_INEXACT;
  r->fr = false;
  if (r->fi) {
    set_csr(CSR_ZERO);
    double z = host_op(op, a, b, c, int_b);
    r->fr = (bits_of(z) & DBL_MAG) != (nb & DBL_MAG);
  }
  return true;
}

// Single-precision result of op: the double result rounded toward zero and
// made odd when inexact keeps enough information for one correct rounding
// to single, in any rounding mode (`csr`, as for exact_double). The
// negative multiply-adds round the sum and then negate it (in a directed
// mode that is not the negated sum's rounding): the sum is rounded here,
// its sign flipped at the end.
bool exact_single(uint32_t op, double a, double b, double c, uint64_t int_b, exact_result* r,
                  uint32_t csr = CSR_NEAREST) {
  const bool negate = op == FOP_NMADD || op == FOP_NMSUB;
  if (negate) op = op == FOP_NMADD ? FOP_MADD : FOP_MSUB;
  set_csr(CSR_ZERO);
  double z = host_op(op, a, b, c, int_b);
  uint32_t flags = get_csr();
  uint64_t zb = bits_of(z);
  if ((flags & CSR_NOT_EXACT_ONLY) || is_nan(zb)) return false;
  bool inexact = flags & CSR_INEXACT;
  // An exact zero's sign is the rounding mode's (x - x is -0 rounding down).
  if (!inexact && !(zb & DBL_MAG) && csr != CSR_ZERO) {
    set_csr(csr);
    zb = bits_of(host_op(op, a, b, c, int_b));
  }
  double odd = double_of(inexact ? zb | 1 : zb);
  set_csr(csr);
  float n = host_to_single(odd);
  flags = get_csr();
  uint32_t nb = bits_of(n);
  if ((flags & (CSR_INVALID | CSR_OVERFLOW | CSR_UNDERFLOW)) || sgl_tiny(nb)) return false;
  r->fi = inexact || (flags & CSR_INEXACT);
  r->fr = false;
  if (r->fi) {
    set_csr(CSR_ZERO);
    r->fr = (bits_of(host_to_single(odd)) & SGL_MAG) != (nb & SGL_MAG);
  }
  r->value = bits_of((double)n) ^ (negate ? ~DBL_MAG : 0);
  return true;
}

// --- the same without touching MXCSR ----------------------------------------------------------
//
// Reading and loading MXCSR stalls the host's pipeline, and the common
// operand is a moderate normal number, so the usual case is computed with
// the error-free arithmetic of fp/host_exact.h instead. Translated code runs
// with MXCSR holding FPSCR[RN], and it is used only when that is round to
// nearest with no exception enabled.

using fpx::biased_exponent;
using fpx::fast_double;
using fpx::fast_integer;
using fpx::fast_single;
using fpx::result_class;
using fpx::shape_integer;

// The double of a single lane exactly, or false for a denormal, an
// infinity or a NaN (those lanes stay with the interpreter).
bool single_lane(uint32_t w, uint64_t* d) {
  uint32_t e = (w >> 23) & 0xff;
  uint64_t sign = (uint64_t)(w >> 31) << 63;
  if (e == 0xff || (e == 0 && (w & SGL_MAG) != 0)) return false;
  *d = e == 0 ? sign : sign | (uint64_t)(e - 127 + 1023) << 52 | (uint64_t)(w & 0x7fffff) << 29;
  return true;
}

// The single word of a double that fast_single gave (zero or a normal single).
uint32_t lane_single(uint64_t d) {
  uint32_t sign = (uint32_t)(d >> 63) << 31;
  if ((d & DBL_MAG) == 0) return sign;
  return sign | ((uint32_t)(biased_exponent(d) - 1023 + 127) << 23) |
         ((uint32_t)(d >> 29) & 0x7fffff);
}

// VX := the OR of the invalid-operation causes (FEX stays clear: no
// exception is enabled).
FP_INLINE void set_vx(ThreadState* T) {
  uint64_t f = T->_FPSCR.value;
  T->_FPSCR.value = fpscr_with_vx(f);
}

FP_INLINE uint64_t fpr_bits(ThreadState* T, int n) { return T->xx_vsxr[n].value.q_uval64[1]; }

// fcmpu without a signalling NaN: CR field BF and FPCC take the comparison.
uint64_t compare_unordered(ThreadState* T, uint64_t fpscr, int bf, uint64_t a, uint64_t b) {
  if (is_snan(a) || is_snan(b)) return 1;
  uint32_t code;
  if (is_nan(a) || is_nan(b)) {
    code = 1;
  } else {
    double x = double_of(a), y = double_of(b);
    code = x < y ? 8 : x > y ? 4 : 2;
  }
  for (int k = 0; k < 4; k++) T->turbo.crbit[4 * bf + k] = (int8_t)((code >> (3 - k)) & 1);
  T->_FPSCR.value = (fpscr & ~(uint64_t)FPS_FPCC) | (uint64_t)code << 12;
  return 0;
}

// The conversions to integer of an in-range value: the integer, FR and FI;
// false for a NaN, an infinity or a value out of the target's range. The
// unsigned forms come here with positive values only and convert as 64-bit
// signed integers (2^63 and above are declined as invalid). The rounding
// forms round as the MXCSR image `csr` says; FR: the integer is not the
// truncated one.
bool exact_integer(uint64_t b, bool word, bool truncate, bool is_unsigned, exact_result* r,
                   uint32_t csr = CSR_NEAREST) {
  double d = double_of(b);
  int64_t n, z;
  set_csr(csr);
  if (word && !is_unsigned) {
    int32_t n32, z32;
    if (truncate)
      asm volatile("cvttsd2si %1, %0" : "=r"(n32) : "x"(d));
    else
      asm volatile("cvtsd2si %1, %0" : "=r"(n32) : "x"(d));
    asm volatile("cvttsd2si %1, %0" : "=r"(z32) : "x"(d));
    n = n32, z = z32;
  } else {
    if (truncate)
      asm volatile("cvttsd2si %1, %0" : "=r"(n) : "x"(d));
    else
      asm volatile("cvtsd2si %1, %0" : "=r"(n) : "x"(d));
    asm volatile("cvttsd2si %1, %0" : "=r"(z) : "x"(d));
  }
  uint32_t flags = get_csr();
  if (flags & (CSR_INVALID | CSR_DENORMAL)) return false;
  if (is_unsigned && word && (uint64_t)n > UINT32_MAX) return false;
  r->value = (uint64_t)n;
  r->fi = flags & CSR_INEXACT;
  r->fr = n != z;
  return true;
}

// The operands that take part in each op: bit k for FRA (0), FRB (1) and
// FRC (2); a table, as every call of the helper asks.
constexpr uint8_t operand_masks[] = {
    3,  // FOP_ADD
    3,  // FOP_SUB
    5,  // FOP_MUL
    3,  // FOP_DIV
    2,  // FOP_SQRT
    7,  // FOP_MADD
    7,  // FOP_MSUB
    7,  // FOP_NMADD
    7,  // FOP_NMSUB
    2,  // FOP_RSP
    0,  // FOP_CFID
    0,  // FOP_CFIDU
    7,  // FOP_CMPU
    2,  // FOP_CTI
    7,  // FOP_CMPO
    7,  // FOP_MAX
    7,  // FOP_MIN
    7,  // FOP_RE
    7,  // FOP_RSQRTE
    7,  // FOP_MTFSF
    7,  // FOP_MFFS_FORM
    7,  // FOP_MTFSB
};
static_assert(sizeof operand_masks == FOP_MTFSB + 1, "one mask for each op");

// Whether operand k (0 FRA, 1 FRB, 2 FRC) takes part in op.
FP_INLINE bool uses(uint32_t op, int k) {
  return op >= sizeof operand_masks || ((operand_masks[op] >> k) & 1);
}

uint64_t dw(ThreadState* T, int n, int k) { return T->xx_vsxr[n].value.q_uval64[1 - k]; }

// A vector word, lane by lane: doubles in doublewords 0 and 1, or singles in
// words 0 to 3. Every lane must be computable here, or the interpreter runs
// the word. The vector words leave FR, FI and FPRF alone; an inexact lane
// sets XX (and FX when XX was clear).
uint64_t vector_exact(ThreadState* T, uint64_t fpscr, uint32_t op, bool single, int rt, int ra,
                      int rb, int rc) {
  if (!host_has_fma()) return 1;
  uint64_t out[2];
  bool inexact = false;
  for (int k = 0; k < 2; k++) {
    uint64_t a = dw(T, ra, k), b = dw(T, rb, k), c = dw(T, rc, k);
    exact_result r;
    if (!single) {
      if (!fast_double(op, a, b, c, &r)) return 1;
      out[k] = r.value;
      inexact |= r.fi;
      continue;
    }
    out[k] = 0;
    for (int half = 0; half < 2; half++) {
      int shift = half ? 0 : 32;
      uint64_t d[3] = {0, 0, 0}, in[3] = {a, b, c};
      for (int i = 0; i < 3; i++)
        if (uses(op, i) && !single_lane((uint32_t)(in[i] >> shift), &d[i])) return 1;
      if (!fast_single(op, d[0], d[1], d[2], &r)) return 1;
      out[k] |= (uint64_t)lane_single(r.value) << shift;
      inexact |= r.fi;
    }
  }
  T->xx_vsxr[rt].value.q_uval64[1] = out[0];
  T->xx_vsxr[rt].value.q_uval64[0] = out[1];
  if (inexact) {
    if (!(fpscr & FPS_XX) || fpi::po_thread(T, PO_FP_EXCEPTIONS_FORCE_FX)) fpscr |= FPS_FX;
    T->_FPSCR.value = fpscr | FPS_XX;
  }
  set_vx(T);
  return 0;
}

// The end of a scalar word whose FPSCR is set but for VX: VX, CR1 of a
// record form, and FRT (doubleword 1 of the VSR cleared).
FP_INLINE uint64_t finish_scalar(ThreadState* T, uint64_t desc, int rt, uint64_t value) {
  set_vx(T);
  uint64_t f = T->_FPSCR.value;
  if (desc & FOP_RECORD)  // CR1 := FX, FEX, VX, OX
    for (int k = 0; k < 4; k++) T->turbo.crbit[4 + k] = (int8_t)((f >> (31 - k)) & 1);
  T->xx_vsxr[rt].value.q_uval64[1] = value;
  T->xx_vsxr[rt].value.q_uval64[0] = 0;
  return 0;
}

// mtfsf and mtfsfi: the named fields of the FPSCR from FRB or the
// immediate, then VX and FEX from the new bits, as the interpreter sets
// them. A result with FEX set (which may take the enabled-exception
// interrupt) and a register with write triggers are the interpreter's.
uint64_t move_to_fpscr(ThreadState* T, uint64_t desc) {
  Reg64& cell = T->_FPSCR;
  if (Reg_Has_Write_Triggers(cell.trig)) return 1;
  uint32_t fields = (uint32_t)(desc >> FOP_FIELDS_SHIFT) & 0x3fff;  // word bits 12 to 25
  bool w = (fields >> 4) & 1;
  uint64_t value, mask;
  if (desc & FOP_IMMEDIATE) {
    uint32_t bf = (fields >> 11) & 7, u = fields & 15;
    int shift = 4 * (7 - (int)bf) + (w ? 32 : 0);
    value = (uint64_t)u << shift;
    mask = 0xfull << shift;
  } else {
    value = fpr_bits(T, (int)(desc >> 24) & 63);
    uint32_t flm = (fields >> 5) & 0xff;
    mask = 0;
    if ((fields >> 13) & 1) {
      mask = ~0ull;
    } else {
      for (int i = 0; i < 8; i++)
        if (flm & (0x80u >> i)) mask |= 0xF0000000ull >> (4 * i);
      if (w) mask <<= 32;
    }
  }
  uint64_t f = ((cell.value & ~mask) | (value & mask)) & Reg_Mask(cell);
  f = fpscr_with_vx(f) & Reg_Mask(cell);
  if (fpscr_enabled_exception(f)) return 1;
  uint32_t rounding = (uint32_t)(cell.value & 3);
  cell.value = f & ~(uint64_t)FPS_FEX & Reg_Mask(cell);
  if (desc & FOP_RECORD)  // CR1 := FX, FEX, VX, OX
    for (int k = 0; k < 4; k++) T->turbo.crbit[4 + k] = (int8_t)((cell.value >> (31 - k)) & 1);
  if ((cell.value & 3) != rounding) turbo_reload_rounding(T);
  return 0;
}

// The forms of mffs that also set FPSCR fields (the selector in the word's
// bits 11 to 15 from the low end): FRT takes the whole FPSCR (mffsce), its
// control byte and DRN (the mffsc* forms) or the lightweight fields
// (mffsl), and the FPSCR then loses its enables (mffsce) or takes a new
// rounding mode or DRN from FRB or the immediate. In problem state under
// the compatibility mode of version 2.07 they are plain mffs, and FEX set
// (which may take the enabled-exception interrupt) or triggers on the
// register leave them to the interpreter.
enum : uint32_t {
  MFFSCE = 1,
  MFFSCDRN = 20,
  MFFSCDRNI = 21,
  MFFSCRN = 22,
  MFFSCRNI = 23,
  MFFSL = 24
};
uint64_t move_from_fpscr(ThreadState* T, uint64_t desc) {
  constexpr uint64_t DRN = 0x0000000700000000ull, CONTROL_AND_DRN = 0x00000007000000FFull,
                     LIGHTWEIGHT = 0x000000070007F0FFull, PCR_V207 = 0x8, MSR_PR = 0x4000;
  Reg64& cell = T->_FPSCR;
  if (Reg_Has_Write_Triggers(cell.trig) || Reg_Has_Read_Triggers(cell.trig)) return 1;
  if ((T->_MSR.value & MSR_PR) && T->lpar_PS && (T->lpar_PS->_PCR.value & PCR_V207)) return 1;
  uint64_t v = cell.value;
  if (v & FPS_FEX) return 1;
  uint32_t fields = (uint32_t)(desc >> FOP_FIELDS_SHIFT);
  uint32_t form = fields & 31, immediate = (fields >> 5) & 7;
  int rt = (int)(desc >> 8) & 63;
  uint64_t b = fpr_bits(T, (int)(desc >> 24) & 63);
  uint64_t frt = v & CONTROL_AND_DRN, f = v;
  switch (form) {
    case MFFSCE:
      frt = v;
      f = v & ~0x400000F8ull;
      break;
    case MFFSCDRN:
      f = (v & ~DRN) | (b & DRN);
      break;
    case MFFSCDRNI:
      f = (v & ~DRN) | (uint64_t)immediate << 32;
      break;
    case MFFSCRN:
      f = (v & ~3ull) | (b & 3);
      break;
    case MFFSCRNI:
      f = (v & ~3ull) | immediate;
      break;
    case MFFSL:
      frt = v & LIGHTWEIGHT;
      break;
    default:
      return 1;
  }
  T->xx_vsxr[rt].value.q_uval64[1] = frt;
  T->xx_vsxr[rt].value.q_uval64[0] = 0;
  if (f != v) {
    cell.value = f & Reg_Mask(cell);
    if ((cell.value & 3) != (v & 3)) turbo_reload_rounding(T);
  }
  return 0;
}

// mtfsb0, mtfsb1: FPSCR bit BT cleared or set (FEX and VX, bits 1 and 2,
// stay), an exception bit newly set setting FX too; then VX and FEX from the
// new bits, as the interpreter sets them. A result with FEX set (which may
// take the enabled-exception interrupt) and a register with triggers are
// the interpreter's.
uint64_t move_to_fpscr_bit(ThreadState* T, uint64_t desc) {
  Reg64& cell = T->_FPSCR;
  if (Reg_Has_Write_Triggers(cell.trig) || Reg_Has_Read_Triggers(cell.trig)) return 1;
  uint32_t fields = (uint32_t)(desc >> FOP_FIELDS_SHIFT);
  uint32_t bt = fields & 31;
  bool set = (fields >> 5) & 1;
  uint64_t f = cell.value;
  if (bt != 1 && bt != 2) {
    uint64_t bit = FPS_BIT_MASK(bt);
    if (!set)
      f &= ~bit;
    else if ((bit & FPS_EXCEPTIONS) && !(f & bit))
      f |= bit | FPS_FX;
    else
      f |= bit;
    f &= Reg_Mask(cell);
    f = fpscr_with_vx(f) & Reg_Mask(cell);
    f = (fpscr_enabled_exception(f) ? f | FPS_FEX : f & ~(uint64_t)FPS_FEX) & Reg_Mask(cell);
  }
  if (f & FPS_FEX) return 1;
  uint32_t rounding = (uint32_t)(cell.value & 3);
  cell.value = f;
  if (desc & FOP_RECORD)  // CR1 := FX, FEX, VX, OX
    for (int k = 0; k < 4; k++) T->turbo.crbit[4 + k] = (int8_t)((f >> (31 - k)) & 1);
  if ((f & 3) != rounding) turbo_reload_rounding(T);
  return 0;
}

// Whether a compatibility mode withdraws the word: problem state with PCR
// bit 2 set.
bool pcr_withdrawn(const ThreadState* T) {
  constexpr uint64_t MSR_PR = 0x4000, PCR_V205 = 0x2;
  return (T->_MSR.value & MSR_PR) && T->lpar_PS && (T->lpar_PS->_PCR.value & PCR_V205);
}

// A single-precision word's operand that the processor takes only in single
// range (without the option for double inputs the interpreter squeezes or
// replaces it).
bool single_input(ThreadState* T, uint64_t u) {
  return fpi::po_thread(T, PO_SP_OPS_CAN_HANDLE_DP_INPUTS) || Representable_As_Single_FP(T, u);
}

// An estimate in double format that a single-precision estimate word gives
// unchanged: a normal single whose fraction fits single's 23 bits.
bool single_estimate(uint64_t est) {
  int e = biased_exponent(est);
  return e >= 1023 - 126 && e <= 1023 + 127 && (est & ((1ull << 29) - 1)) == 0;
}

}  // namespace

// The bit-accurate form of one floating-point word, called from translated
// code with its descriptor: 0 when done, 1 when the interpreter must run it
// (nothing changed).
extern "C" uint64_t turbo_fp_exact(ThreadState* T, uint64_t desc, uint64_t, uint64_t) {
  thread_turbo& t = T->turbo;
  if (t.last_modified_fpr != -1 || t.last_modified_cr != -1 || t.fp_lanes[0] != LANES_NONE)
    turbo_update_FPSCR(T);
  if ((desc & FOP_PCR_GATED) && pcr_withdrawn(T)) return 1;
  if ((desc & 0x7f) == FOP_MTFSF) return move_to_fpscr(T, desc);
  if ((desc & 0x7f) == FOP_MFFS_FORM) return move_from_fpscr(T, desc);
  if ((desc & 0x7f) == FOP_MTFSB) return move_to_fpscr_bit(T, desc);
  uint64_t fpscr = T->_FPSCR.value;
  uint32_t op = desc & 0x7f;
  if (fpscr & (FPS_ENABLES | FPS_NI)) return 1;
  // In a directed rounding mode: the compares, which do not round, and the
  // scalar arithmetic (frsp and the conversions from integer too), which the
  // host computes in that mode; the rest (the vector-scalar single-precision
  // words among them) is the interpreter's.
  const uint32_t rn = (uint32_t)(fpscr & FPS_RN);
  const bool scalar_arithmetic = (op < FOP_CMPU || op == FOP_CTI) && !(desc & FOP_VECTOR) &&
                                 !((desc & FOP_SINGLE) && (desc & FOP_VSX));
  if (rn && !scalar_arithmetic && op != FOP_CMPU && op != FOP_CMPO) return 1;
  bool single = desc & FOP_SINGLE;
  int rt = (int)(desc >> 8) & 63, ra = (int)(desc >> 16) & 63, rb = (int)(desc >> 24) & 63,
      rc = (int)(desc >> 32) & 63;
  uint64_t a = fpr_bits(T, ra), b = fpr_bits(T, rb), c = fpr_bits(T, rc);
  // The soft-patch input rules of the compares and divides fire when exactly
  // one operand is marked in the invalid map: the interpreter's.
  if (op == FOP_CMPU || op == FOP_CMPO || op == FOP_DIV) {
    uint64_t map = T->_FPR_INVALID_MAP.value;
    if (((map >> (63 - ra)) & 1) != ((map >> (63 - rb)) & 1)) return 1;
  }
  if (op == FOP_CMPU || op == FOP_CMPO) {
    // fcmpo of a NaN sets VXVC: the interpreter's.
    if (op == FOP_CMPO && (is_nan(a) || is_nan(b))) return 1;
    if (compare_unordered(T, fpscr, rt, a, b)) return 1;
    if (desc & FOP_VSX) set_vx(T);
    return 0;
  }
  if (desc & FOP_VECTOR) return vector_exact(T, fpscr, op, single, rt, ra, rb, rc);
  if (op == FOP_MAX || op == FOP_MIN) {
    // The library's bit-pattern maximum and minimum; a NaN operand (VXSNAN)
    // is the interpreter's. Doubleword 1 of the target becomes 0.
    if (is_nan(a) || is_nan(b)) return 1;
    uint64_t r = 0;
    (op == FOP_MAX ? vmicro_dp_max : vmicro_dp_min)(nullptr, &r, &a, &b);
    T->xx_vsxr[rt].value.q_uval64[1] = r;
    T->xx_vsxr[rt].value.q_uval64[0] = 0;
    set_vx(T);
    return 0;
  }
  if (op == FOP_RE || op == FOP_RSQRTE) {
    // The estimate is exact in double: FR and FI clear, FPRF its class; XX
    // stays. The processor's estimate precision then cuts its low bits.
    // The single forms: an operand in single range (beyond it some
    // processors give zero or a default NaN) and an estimate that is a
    // normal single; the second reciprocal estimator's single form differs.
    if (!fpi::po_thread(T, PO_OPTIONAL_FLOATING_POINT_SUPPORTED)) return 1;
    if (single && (!single_input(T, b) || biased_exponent(b) >= 1151 ||
                   (op == FOP_RE && fpi::po_thread(T, PO_FP_RE_LUMET_LIKE))))
      return 1;
    uint64_t est, dropped;
    if (!FPEst_Normal(T, b, op == FOP_RSQRTE, &est)) return 1;
    if (single && !single_estimate(est)) return 1;
    uint64_t f = fpscr & ~(uint64_t)(FPS_FR | FPS_FI | FPS_FEX | FPS_FPRF);
    T->_FPSCR.value = f | result_class(est) << 12;
    Adjust_For_Floating_Point_Estimate_Precision(T, &est, &dropped);
    return finish_scalar(T, desc, rt, est);
  }
  if (op >= FOP_MADD && op <= FOP_NMSUB && !host_has_fma()) return 1;
  if ((uses(op, 0) && is_nan(a)) || (uses(op, 1) && is_nan(b)) || (uses(op, 2) && is_nan(c)))
    return 1;
  // The classic single-precision arithmetic takes operands in single range
  // only (unless the processor takes double inputs); the rest is the
  // interpreter's.
  bool classic_single =
      single && op != FOP_RSP && op != FOP_CFID && op != FOP_CFIDU && !(desc & FOP_VSX);
  if (classic_single &&
      ((uses(op, 0) && !single_input(T, a)) || (uses(op, 1) && !single_input(T, b)) ||
       (uses(op, 2) && !single_input(T, c))))
    return 1;
  bool is_unsigned = desc & FOP_UNSIGNED;
  // A negative operand of an unsigned conversion (invalid, or a zero result
  // with its own FR and FI) is the interpreter's.
  if (op == FOP_CTI && is_unsigned && (b >> 63)) return 1;
  exact_result r;
  bool ok;
  if (op == FOP_CTI)
    ok = (!rn || (desc & FOP_TRUNCATE)) &&
         fast_integer(b, desc & FOP_WORD, desc & FOP_TRUNCATE, is_unsigned, &r);
  else if (!host_has_fma() || rn)  // the error-free arithmetic rounds to nearest
    ok = false;
  else if (single)
    ok = fast_single(op, a, b, c, &r);
  else
    ok = fast_double(op, a, b, c, &r);
  if (!ok) {
    uint32_t saved = get_csr();
    if (op == FOP_CTI)
      ok = exact_integer(b, desc & FOP_WORD, desc & FOP_TRUNCATE, is_unsigned, &r,
                         T->turbo.mxcsr_values[rn]);
    else if (single)
      ok = exact_single(op, double_of(a), double_of(b), double_of(c), b, &r,
                        T->turbo.mxcsr_values[rn]);
    else
      ok = exact_double(op, double_of(a), double_of(b), double_of(c), b, &r,
                        T->turbo.mxcsr_values[rn]);
    set_csr(saved);
    if (!ok) return 1;
  }
  if (op == FOP_CTI) r.value = shape_integer(T, r.value, desc & FOP_WORD, is_unsigned, b >> 63);
  // FPRF takes the result's class (the integer conversions leave it or clear
  // it), FR and FI this rounding; an inexact result sets XX, and FX when XX
  // was clear. VX and FEX are recomputed as every FPSCR change does (no
  // enable is set).
  uint64_t f = fpscr & ~(uint64_t)(FPS_FR | FPS_FI | FPS_FEX);
  if (op != FOP_CTI)
    f = (f & ~(uint64_t)FPS_FPRF) | result_class(r.value) << 12;
  else if (fpi::po_thread(T, PO_FCTID_SETS_FPRF_ZERO))
    f &= ~(uint64_t)FPS_FPRF;
  if (r.fr) f |= FPS_FR;
  if (r.fi) {
    f |= FPS_FI;
    if (!(fpscr & FPS_XX) || fpi::po_thread(T, PO_FP_EXCEPTIONS_FORCE_FX)) f |= FPS_FX;
    f |= FPS_XX;
  }
  T->_FPSCR.value = f;
  return finish_scalar(T, desc, rt, r.value);
}

void jit_exact_call(xframe_s* x, const jit_operands& op, uint64_t desc, const void* helper) {
  sink_struct* s = xframe_sink(x);
  // In line, a steady word's steps are taken from here on (out of line,
  // none are pending: the caller takes them around the call).
  jit_sync_pc(x);
  emit_mov_imm64(s, R9, desc);
  jit_callout(s, R9, helper);
  emit_test_reg(s, R9, R9, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* done = sink_xpc(s);
  jit_fallback(x, op.word, op.crack_id, op.index);
  resolve_reference_here(s, done);
  // Either wrote the FPR cells it writes alone.
  jit_reload_fprs(x);
}

void jit_fp_exact(xframe_s* x, const jit_operands& op, uint64_t desc) {
  jit_exact_call(x, op, desc, (const void*)&turbo_fp_exact);
}

// The class tests (vfpclasssd, vfpclasspd) are AVX-512DQ forms.
bool turbo_fp_static_rounding =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"));

void jit_load_fp_forward(xframe_s* x, int n) {
  sink_struct* s = xframe_sink(x);
  emit_load_disp32(s, RDX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 1);
  sse_rm(s, PF3, 0x7e, 11, fpr_off(n));  // movq xmm11, m64
}

void turbo_reload_rounding(ThreadState* T) {
  uint32_t rn = (uint32_t)(T->_FPSCR.value & 3);
  set_csr(T->turbo.mxcsr_values[rn]);
  asm volatile("fldcw %0" : : "m"(T->turbo.fcw_values[rn]));
}

namespace {

// --- translators ------------------------------------------------------------------------------

bool has_option(xframe_s* x, Processor_Option o);

// fmr, fabs, fnabs, fneg, fcpsgn: bit operations on FRB (and FRA's sign),
// FPRF untouched.
bool jit_fp_move(xframe_s* x, const jit_operands& op) {
  const fpr_fields fp = fprs(op);
  if (record_form(op)) return false;
  uint32_t xo = selectors(op).xo();
  if (xo == 8 && !has_option(x, PO_POWERPC_V202)) return false;
  sink_struct* s = S(x);
  jit_get_FPR(x, RAX, fp.rb);
  switch (xo) {
    case 8:  // fcpsgn
      jit_get_FPR(x, R9, fp.ra);
      emit_shr_imm8(s, R9, 63, 1);
      emit_shl_imm8(s, R9, 63, 1);
      emit_shl_imm8(s, RAX, 1, 1);
      emit_shr_imm8(s, RAX, 1, 1);
      emit_or_reg(s, RAX, R9, 1);
      break;
    case 264:  // fabs
      emit_mov_imm64(s, R9, 0x7fffffffffffffffull);
      emit_and_reg(s, RAX, R9, 1);
      break;
    case 136:  // fnabs
      emit_mov_imm64(s, R9, 0x8000000000000000ull);
      emit_or_reg(s, RAX, R9, 1);
      break;
    case 40:  // fneg
      emit_mov_imm64(s, R9, 0x8000000000000000ull);
      emit_xor_reg(s, RAX, R9, 1);
      break;
    default:  // fmr
      break;
  }
  jit_set_FPR(x, fp.rt, RAX, 0);
  return true;
}

// fsel: FRC when FRA >= 0 (-0 included), else FRB (also for a NaN FRA).
bool jit_fsel(xframe_s* x, const jit_operands& op) {
  const fpr_fields fp = fprs(op);
  if (record_form(op) || emulated(x)) return false;
  sink_struct* s = S(x);
  int a = load_fpr_xmm(x, fp.ra), b = load_fpr_xmm(x, fp.rb), c = load_fpr_xmm(x, fp.rc);
  int z = xmm_reserve();
  sse_rr(s, P66, 0x57, z, z);   // xorpd z, z
  sse_rr(s, PF2, CMPSD, z, a);  // cmplesd z, a: all ones when 0 <= FRA
  sink_emit1(s, 2);
  sse_rr(s, P66, ANDPD, c, z);
  sse_rr(s, P66, ANDNPD, z, b);
  sse_rr(s, P66, ORPD, c, z);
  store_fpr_xmm(x, fp.rt, c);
  return true;
}

// mffs: FRT := FPSCR with any pending FPRF folded in. Its forms that set
// FPSCR fields too (mffsce, mffscdrn, mffscdrni, mffscrn, mffscrni) and
// mffsl take the helper.
bool jit_mffs(xframe_s* x, const jit_operands& op) {
  if (record_form(op)) return false;
  if (uint32_t form = selectors(op).xo_mffs()) {
    // Only where this processor's table has the form (older ones decode
    // the word otherwise).
    static constexpr struct {
      uint32_t form;
      int idx;
    } known[] = {{MFFSCE, II_mffsce},   {MFFSCDRN, II_mffscdrn}, {MFFSCDRNI, II_mffscdrni},
                 {MFFSCRN, II_mffscrn}, {MFFSCRNI, II_mffscrni}, {MFFSL, II_mffsl}};
    ThreadState* T = x->frame->last_thread;
    const InstrInfo* ii = Processor_Decode_Instruction(T ? T->processor : nullptr, op.word);
    bool decoded = false;
    for (const auto& k : known) decoded = decoded || (k.form == form && ii && ii->idx == k.idx);
    if (emulated(x) || !decoded) return false;
    uint32_t immediate = form == MFFSCRNI    ? fields<II_mffscrni>(op).rm()
                         : form == MFFSCDRNI ? fields<II_mffscdrni>(op).drm()
                                             : 0;
    auto f = fields<II_mffscrn>(op);
    uint64_t desc = fp_descriptor(FOP_MFFS_FORM, (int)f.frt(), 0, (int)f.frb(), 0) |
                    (uint64_t)(form | immediate << 5) << FOP_FIELDS_SHIFT;
    jit_fp_exact(x, op, desc);
    return true;
  }
  jit_callout(S(x), -1, (const void*)&turbo_update_FPSCR);
  emit_load_disp32(S(x), RAX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 1);
  jit_set_FPR(x, (int)fields<II_mffs, II_mffs_dot>(op).frt(), RAX, 0);
  return true;
}

// The arithmetic of the A form. Operands: FRA, FRB and (for the products) FRC.
// The later conversions from integer need their processor option and are
// withdrawn by a compatibility mode.
struct arith_form {
  const char* name;
  fp_op op;
  bool single;
  bool gated = false;
};

constexpr arith_form arith_forms[] = {
    {"fadd", FOP_ADD, false},
    {"fadds", FOP_ADD, true},
    {"fsub", FOP_SUB, false},
    {"fsubs", FOP_SUB, true},
    {"fmul", FOP_MUL, false},
    {"fmuls", FOP_MUL, true},
    {"fdiv", FOP_DIV, false},
    {"fdivs", FOP_DIV, true},
    {"fsqrt", FOP_SQRT, false},
    {"fsqrts", FOP_SQRT, true},
    {"fmadd", FOP_MADD, false},
    {"fmadds", FOP_MADD, true},
    {"fmsub", FOP_MSUB, false},
    {"fmsubs", FOP_MSUB, true},
    {"fnmadd", FOP_NMADD, false},
    {"fnmadds", FOP_NMADD, true},
    {"fnmsub", FOP_NMSUB, false},
    {"fnmsubs", FOP_NMSUB, true},
    {"frsp", FOP_RSP, true},
    {"fcfid", FOP_CFID, false},
    {"fcfids", FOP_CFID, true, true},
    {"fcfidu", FOP_CFIDU, false, true},
    {"fcfidus", FOP_CFIDU, true, true},
};

// By crack id: 1 + the index of its form (each form and its record form), 0
// for none. Constant data.
constexpr std::array<uint8_t, CRACK_ID_COUNT> arith_by_id = [] {
  std::array<uint8_t, CRACK_ID_COUNT> by_id{};
  for (size_t k = 0; k < std::size(arith_forms); k++)
    for (uint32_t i : {crack_id_of(arith_forms[k].name), crack_id_of(arith_forms[k].name, ".")})
      if (i) by_id[i] = (uint8_t)(k + 1);
  return by_id;
}();

const arith_form* arith_of(uint32_t id) {
  uint8_t k = id < CRACK_ID_COUNT ? arith_by_id[id] : 0;
  return k ? &arith_forms[k - 1] : nullptr;
}

uint64_t record_bit(const jit_operands& op) { return record_form(op) ? FOP_RECORD : 0; }

// --- the common double-precision case in line ---------------------------------------------
//
// fadd, fsub, fmul and the four multiply-adds in double precision compute
// in translated code what turbo_fp_exact's error-free path computes, when
// FPSCR's low byte is 0 (round to nearest, no enable, IEEE mode) and every
// operand is zero or within 2^400 of 1; anything else
// takes the helper. On hosts with AVX-512F and DQ (turbo_fp_static_rounding)
// fadd, fsub, fmul, fdiv and the multiply-adds, double and single, frsp and fcfid take FR
// and FI from the same operation with static rounding instead, and check
// the roundings' classes rather than the operands' range. XMM8 to XMM15 and
// the opmask registers k1 to k5 are scratch here (nothing lives in them
// between words).

constexpr int X8 = 8, X9 = 9, X10 = 10, X11 = 11, X12 = 12, X13 = 13, X14 = 14;
enum : uint8_t {
  ADDSD = 0x58,
  MULSD = 0x59,
  SUBSD = 0x5c,
  DIVSD = 0x5e,
  MOVAPD = 0x28,
  XORPD = 0x57,
  CVTSI2SD = 0x2a,
  CVTTSD2SI = 0x2c,
  CVTSD2SI = 0x2d,
  UCOMISD = 0x2e,
};

void sd(sink_struct* s, uint8_t op, int dst, int src) { sse_rr(s, PF2, op, dst, src); }
void movapd(sink_struct* s, int dst, int src) { sse_rr(s, P66, MOVAPD, dst, src); }

// VEX.LIG.66.0F38.W1 op /r between XMM registers: reg, vvvv, rm.
void vex_fma(sink_struct* s, uint8_t op, int reg, int vvvv, int rm) {
  emit_vex_rr(s, 2, 1, 1, op, reg, vvvv, rm);
}
// reg := vvvv * rm + reg; reg := reg * vvvv - rm.
void fmadd231(sink_struct* s, int reg, int vvvv, int rm) { vex_fma(s, 0xb9, reg, vvvv, rm); }
void fmsub213(sink_struct* s, int reg, int vvvv, int rm) { vex_fma(s, 0xab, reg, vvvv, rm); }
// reg := reg - vvvv * rm.
void fnmadd231(sink_struct* s, int reg, int vvvv, int rm) { vex_fma(s, 0xbd, reg, vvvv, rm); }

// reg := vvvv * rm + reg (op 0xb9) or vvvv * rm - reg (0xbb) rounded as
// `rc` says, without flags.
enum : int { RC_DOWN = 1, RC_UP = 2, RC_ZERO = 3 };
void evex_fma231(sink_struct* s, uint8_t op, int reg, int vvvv, int rm, int rc) {
  emit_evex_rr(s, 2, 1, 1, op, reg, vvvv, rm, rc);
}
// dst := src1 op src2 (a scalar double operation of map 0F, F2) rounded
// as `rc` says, without flags.
void evex_sd(sink_struct* s, uint8_t op, int dst, int src1, int src2, int rc) {
  emit_evex_rr(s, 1, 3, 1, op, dst, src1, src2, rc);
}
// Opmask register k := whether each double lane of xmm is of one of the
// classes in `classes` (vfpclasspd; bit i for lane i), or the double or
// single in its low lane (vfpclasssd, vfpclassss); ZF := k1 and k2 both
// clear (kortestw).
enum : uint8_t {
  CLASS_NAN = 0x81,
  CLASS_INFINITE = 0x18,
  CLASS_DENORMAL = 0x20,
  CLASS_ZERO = 0x06,
  CLASS_NEGATIVE = 0x44,  // -0 and negative finite values
};
void fpclass_packed(sink_struct* s, int k, int xmm, uint8_t classes) {
  emit_evex_rr(s, 3, 1, 1, 0x66, k, 0, xmm);
  sink_emit1(s, classes);
}
void fpclass_double(sink_struct* s, int k, int xmm, uint8_t classes) {
  emit_evex_rr(s, 3, 1, 1, 0x67, k, 0, xmm);
  sink_emit1(s, classes);
}
void fpclass_packed_single(sink_struct* s, int k, int xmm, uint8_t classes) {
  emit_evex_rr(s, 3, 1, 0, 0x66, k, 0, xmm);
  sink_emit1(s, classes);
}
void kortest(sink_struct* s, int k1, int k2) { emit_vex_rr(s, 1, 0, 0, 0x98, k1, 0, k2); }
// r32 := opmask register k (kmovw).
void kmovw_to(sink_struct* s, int r, int k) { emit_vex_rr(s, 1, 0, 0, 0x93, r, 0, k); }

// VEX.LIG.F2.0F op /r between XMM registers (the three-operand scalar
// double forms of the hosts with FMA): dst := src1 op src2.
void vex_sd(sink_struct* s, uint8_t op, int dst, int src1, int src2) {
  emit_vex_rr(s, 1, 3, 0, op, dst, src1, src2);
}

// sum := a + b rounded, a := its exact error; b and t are overwritten.
void two_sum(sink_struct* s, int a, int b, int sum, int t) {
  vex_sd(s, ADDSD, sum, a, b);
  vex_sd(s, SUBSD, t, sum, a);  // the part of b in the sum
  sd(s, SUBSD, b, t);           // b's error
  sd(s, SUBSD, t, sum);         // minus a's part
  sd(s, ADDSD, a, t);           // a's error
  sd(s, ADDSD, a, b);
}

// Jumps to be patched to the helper call when r holds an operand that is
// not zero or within 2^400 of 1 (RAX is used).
void check_moderate(sink_struct* s, int r, std::vector<uint8_t*>* slow) {
  emit_mov_reg(s, RAX, r, 1);
  emit_add_reg(s, RAX, RAX, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* zero = sink_xpc(s);
  emit_shr_imm8(s, RAX, 53, 1);
  emit_add_imm32(s, RAX, -(1023 - 400), 0);
  emit_cmp_imm32(s, RAX, 800, 0);
  emit_jcc_rel32(s, CC_A, 0);
  slow->push_back(sink_xpc(s));
  resolve_reference_here(s, zero);
}

// One test for all of `regs` (RAX, RCX and RDX are used): the jump taken
// unless every one is within 2^-256 to 2^256 in magnitude, a window inside
// the moderate range; null when there is nothing to test. Twice the bits
// (the magnitude, shifted up) less the window's lowest lies below 2^62
// exactly for the values in the window (zeros, denormals and smaller values
// wrap round to above it), so one OR of the differences tests them all.
// Where the jump is taken, check_moderate decides on each register (zeros
// pass there).
uint8_t* check_operands_fast(sink_struct* s, const std::vector<int>& regs) {
  if (regs.empty()) return nullptr;
  constexpr uint64_t LOW = (uint64_t)(1023 - 256) << 53;
  emit_mov_imm64(s, RCX, (uint64_t)0 - LOW);
  for (size_t i = 0; i < regs.size(); i++) {
    int t = i == 0 ? RAX : RDX;
    emit_lea_sib(s, t, 0, regs[i], regs[i]);
    emit_add_reg(s, t, RCX, 1);
    if (t != RAX) emit_or_reg(s, RAX, t, 1);
  }
  emit_shr_imm8(s, RAX, 62, 1);
  emit_jcc_rel32(s, CC_NE, 0);
  return sink_xpc(s);
}

// The sign of the error of the result whose exact value is the expansion
// in `parts` (most significant last) into RCX: the first nonzero part.
void error_of(sink_struct* s, std::initializer_list<int> parts) {
  std::vector<uint8_t*> found;
  int n = 0;
  for (auto it = std::rbegin(parts); it != std::rend(parts); ++it, ++n) {
    emit_movq_from_xmm(s, RCX, *it, 1);
    if (n + 1 == (int)parts.size()) break;
    emit_mov_reg(s, R9, RCX, 1);
    emit_add_reg(s, R9, R9, 1);
    emit_jcc_rel32(s, CC_NE, 0);
    found.push_back(sink_xpc(s));
  }
  for (uint8_t* f : found) resolve_reference_here(s, f);
}

// Jumps to be patched to the helper call unless FPSCR's low byte is clear
// (round to nearest, no enable, IEEE mode); RDX holds the FPSCR after it.
// Between words of translated code FR, FI and FPRF may be pending
// (turbo.fp_lanes; set_fprf_from_xgpr folds its FPRF in at once): a word
// that keeps any of them folds them first (fold_pending), one that sets
// them all drops them (cancel_pending).
void check_plain_fpscr(sink_struct* s, std::vector<uint8_t*>* slow, bool in_rdx = false) {
  if (!in_rdx) emit_load_disp32(s, RDX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 1);
  emit_test_imm32(s, RDX, 0xff, 0);
  emit_jcc_rel32(s, CC_NE, 0);
  slow->push_back(sink_xpc(s));
}

// A jump to be patched to the helper call unless the invalid map marks no
// register (all ones), when the soft-patch input rule of the compares and
// divides (exactly one of FPRs a and b marked) cannot fire; the helper
// applies the rule otherwise. Translated code runs only with such a map (the
// run loop and the interpreter's routines called from it leave otherwise),
// so this is one compare. No register is used.
void check_invalid_map(sink_struct* s, int a, int b, std::vector<uint8_t*>* slow) {
  if (a == b) return;
  emit_cmp_disp32_imm32(s, TS_OFF(_FPR_INVALID_MAP) + (int32_t)offsetof(Reg64, value), RBX, -1, 1);
  emit_jcc_rel32(s, CC_NE, 0);
  slow->push_back(sink_xpc(s));
}

bool has_option(xframe_s* x, Processor_Option o) {
  return fpi::po_thread(x->frame->last_thread, o);
}

// In problem state, tests PCR bit 2 (the flags are NZ when it is set, so the
// word is withdrawn); returns the jump taken in privileged state, to be
// resolved where the word runs. RAX is used.
uint8_t* emit_pcr_withdrawn_test(sink_struct* s) {
  constexpr uint32_t MSR_PR = 0x4000, PCR_V205 = 0x2;
  emit_mov_imm32(s, RAX, MSR_PR, 1);
  emit_and_thread(s, RAX, TS_OFF(_MSR) + (int32_t)offsetof(Reg64, value), 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* privileged = sink_xpc(s);
  emit_load_disp32(s, RAX, TS_OFF(lpar_PS), RBX, 1);
  emit_load_disp32(s, RAX, (int32_t)(offsetof(ProcessorState, _PCR) + offsetof(Reg64, value)), RAX,
                   1);
  emit_test_imm32(s, RAX, PCR_V205, 0);
  return privileged;
}

// A jump to be patched to the helper call when a compatibility mode
// withdraws the word (problem state with PCR bit 2 set); RAX is used.
void check_pcr_gate(sink_struct* s, std::vector<uint8_t*>* slow) {
  uint8_t* privileged = emit_pcr_withdrawn_test(s);
  emit_jcc_rel32(s, CC_NE, 0);
  slow->push_back(sink_xpc(s));
  resolve_reference_here(s, privileged);
}

// R10 := FR and FI of a result RAX whose error has the sign of RCX (zero
// when exact): FI when inexact, FR when the result lies farther from zero
// than the exact value (the error's sign differs from the result's). No
// branch: FR follows the data and would mispredict. R9 and RCX are used.
void rounding_bits(sink_struct* s) {
  static_assert(FPS_FR == FPS_FI << 1, "FR is the bit above FI");
  emit_xor_reg(s, R10, R10, 0);
  emit_mov_reg(s, R9, RCX, 1);
  emit_add_reg(s, R9, R9, 1);  // ZF: the error is a zero
  emit_setcc_reg8(s, CC_NE, R10);
  emit_xor_reg(s, RCX, RAX, 1);
  emit_shr_imm8(s, RCX, 63, 1);
  emit_and_reg(s, RCX, R10, 0);
  emit_lea_sib(s, R10, 1, RCX, R10);  // FI + 2 * FR (scale 2^1)
  emit_shl_imm8(s, R10, __builtin_ctz(FPS_FI), 0);
}

// The double result RAX, whose error has the sign of RCX, rounded once more
// to single precision, R10 := its FR and FI. The double rounded to odd
// (toward zero, last bit set when inexact) keeps what one correct rounding
// to single needs; then round to nearest even on the bits. A result outside
// single's normal range (or at its bottom binade, where tininess decides)
// jumps to the helper. R9, R11 and RCX are used.
void round_to_single(sink_struct* s, std::vector<uint8_t*>* slow) {
  emit_xor_reg(s, R10, R10, 0);
  emit_mov_reg(s, R9, RAX, 1);
  emit_add_reg(s, R9, R9, 1);
  emit_jcc_rel32(s, CC_E, 0);  // a zero is exact and stays
  uint8_t* zero = sink_xpc(s);
  emit_mov_reg(s, R9, RCX, 1);
  emit_add_reg(s, R9, R9, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* exact = sink_xpc(s);
  // Inexact: one step toward zero when rounded away (the error's sign
  // differs from the result's), then the sticky last bit.
  emit_mov_reg(s, R9, RCX, 1);
  emit_xor_reg(s, R9, RAX, 1);
  emit_sar_imm8(s, R9, 63, 1);
  emit_add_reg(s, RAX, R9, 1);
  emit_or_imm32(s, RAX, 1, 1);
  resolve_reference_here(s, exact);
  // RCX := the 29 bits below single's last; R11 := rounded to nearest even.
  emit_mov_reg(s, RCX, RAX, 1);
  emit_and_imm32(s, RCX, 0x1fffffff, 0);
  emit_mov_reg(s, R11, RAX, 1);
  emit_shr_imm8(s, R11, 29, 1);
  emit_and_imm32(s, R11, 1, 0);
  emit_add_imm32(s, R11, 0x0fffffff, 1);
  emit_add_reg(s, R11, RAX, 1);
  emit_and_imm32(s, R11, (int32_t)0xe0000000, 1);
  emit_and_imm32(s, RAX, (int32_t)0xe0000000, 1);
  emit_cmp_reg(s, R11, RAX, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* down = sink_xpc(s);
  emit_or_imm32(s, R10, FPS_FR, 0);
  resolve_reference_here(s, down);
  emit_test_reg(s, RCX, RCX, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* fits = sink_xpc(s);
  emit_or_imm32(s, R10, FPS_FI, 0);
  resolve_reference_here(s, fits);
  emit_mov_reg(s, RAX, R11, 1);
  // Single's normal exponents but the lowest: biased 898 to 1150 in double.
  emit_mov_reg(s, R9, RAX, 1);
  emit_shl_imm8(s, R9, 1, 1);
  emit_shr_imm8(s, R9, 53, 1);
  emit_add_imm32(s, R9, -(1023 - 125), 0);
  emit_cmp_imm32(s, R9, 127 + 125, 0);
  emit_jcc_rel32(s, CC_A, 0);
  slow->push_back(sink_xpc(s));
  resolve_reference_here(s, zero);
}

// FPRF of a result in RAX that is a zero or a normal number, shifted into
// place, ORed into R10: +normal 0x4, -normal 0x8 here, without a branch on
// the sign; a zero jumps to the cold path that `finish_cold` emits, which
// comes back. RCX and R9 are used.
struct class_path {
  uint8_t* to_zero = nullptr;  // the jump to the zero's class
  uint8_t* back = nullptr;     // where it comes back
  uint8_t* general = nullptr;  // the jump to the full FPSCR update
  uint8_t* store = nullptr;    // where that comes back
};
void result_class_bits(sink_struct* s, class_path* c) {
  static_assert(FPRF_NEG_NORMAL == 2 * FPRF_POS_NORMAL,
                "a normal number's class doubles with its sign");
  emit_mov_reg(s, RCX, RAX, 1);
  emit_add_reg(s, RCX, RCX, 1);  // CF: the sign; ZF: a zero
  emit_jcc_rel32(s, CC_E, 0);
  c->to_zero = sink_xpc(s);
  emit_mov_imm32(s, R9, (uint32_t)FPRF_POS_NORMAL << 12, 0);
  emit_mov_imm32(s, RCX, (uint32_t)FPRF_NEG_NORMAL << 12, 0);
  emit_cmovcc_reg(s, CC_B, R9, RCX, 0);
  c->back = sink_xpc(s);
  emit_or_reg(s, R10, R9, 0);
}

// How an inline word leaves FPRF.
enum class fprf_effect { result_class, unchanged, cleared };

// The FPSCR bits an inline word may find set only when it updates them in
// full: the low byte (rounding mode, enables, NI: checked before the word
// computes), FEX, VX and VX's causes. With these clear and XX set, the word
// changes only FR, FI and FPRF: an inexact result sets XX, which is set, and
// FX only when XX was clear.
constexpr uint32_t STEADY_MASK = 0xff | FPS_FEX | FPS_VX | FPS_ANY_VX | FPS_XX;

// Flags not zero unless the FPSCR in RDX is steady; R9 is used, RDX stays.
// With XX set, taking XX away clears just that bit; with XX clear, it sets
// it (a borrow from above): the STEADY_MASK bits of the difference are
// all clear exactly when XX is the only one of them set.
void test_steady(sink_struct* s) {
  static_assert(STEADY_MASK & FPS_XX);
  emit_lea_disp32(s, R9, -(int32_t)FPS_XX, RDX);
  emit_test_imm32(s, R9, (int32_t)STEADY_MASK, 0);
}

// The full update of the FPSCR in RDX, whose FR and FI are R10's already:
// an inexact result sets XX, and FX when XX was clear (always with
// `force_fx`); VX is recomputed as every FPSCR change does. R9 is used.
void general_update(sink_struct* s, bool force_fx) {
  emit_test_imm32(s, R10, FPS_FI, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* exact = sink_xpc(s);
  uint8_t* had_xx = nullptr;
  if (!force_fx) {
    emit_test_imm32(s, RDX, FPS_XX, 0);
    emit_jcc_rel32(s, CC_NE, 0);
    had_xx = sink_xpc(s);
  }
  emit_mov_imm32(s, R9, FPS_FX, 0);
  emit_or_reg(s, RDX, R9, 1);
  if (had_xx) resolve_reference_here(s, had_xx);
  emit_or_imm32(s, RDX, FPS_XX, 1);
  resolve_reference_here(s, exact);
  // VX: the OR of its causes.
  emit_and_imm32(s, RDX, (int32_t)~FPS_VX, 1);
  emit_test_imm32(s, RDX, FPS_ANY_VX, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* no_vx = sink_xpc(s);
  emit_or_imm32(s, RDX, FPS_VX, 1);
  resolve_reference_here(s, no_vx);
}

// No FR, FI and FPRF pending any more: the FPSCR just stored holds them.
void cancel_pending(sink_struct* s) { emit_store_imm32_disp32(s, TOFF(fp_lanes), RBX, -1, 1); }

// The end of an inline word: the FPSCR in RDX (as check_plain_fpscr left
// it) takes FR and FI from R10 (FEX cleared), FPRF as `fprf` says (the class
// of RAX, a zero or normal number here), and the full update unless the
// FPSCR is steady (XX set, nothing else in STEADY_MASK: FEX is clear by
// then), where only FR, FI and FPRF change, without a branch on the data.
// Then FRT := RAX. The paths of a zero's class and of the full update are
// the caller's to place out of the way, by finish_cold.
class_path finish_inline(xframe_s* x, int rt, fprf_effect fprf) {
  sink_struct* s = S(x);
  bool force_fx = has_option(x, PO_FP_EXCEPTIONS_FORCE_FX);
  uint32_t clear = FPS_FR | FPS_FI | FPS_FEX | (fprf != fprf_effect::unchanged ? FPS_FPRF : 0);
  class_path cls;
  if (fprf == fprf_effect::result_class) result_class_bits(s, &cls);
  emit_and_imm32(s, RDX, (int32_t)~clear, 1);
  emit_or_reg(s, RDX, R10, 1);
  if (force_fx) {
    general_update(s, true);
  } else {
    test_steady(s);
    emit_jcc_rel32(s, CC_NE, 0);
    cls.general = sink_xpc(s);
    cls.store = cls.general;
  }
  emit_store_disp32(s, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, RDX, 1);
  cancel_pending(s);
  // FRT, and 0 in the other doubleword of its VSR.
  emit_store_disp32(s, fpr_off(rt), RBX, RAX, 1);
  emit_store_imm32_disp32(s, fpr_other_off(rt), RBX, 0, 1);
  fpr_to_loop_register_from(x, rt, RAX);
  return cls;
}

// The paths finish_inline left out of line, each going back: a zero's
// class (+zero 0x2, -zero 0x12) into R9 from the flags the jump left (CF:
// the sign), and the full FPSCR update.
void finish_cold(sink_struct* s, const class_path& c) {
  if (c.to_zero) {
    resolve_reference_here(s, c.to_zero);
    emit_mov_imm32(s, R9, (uint32_t)FPRF_POS_ZERO << 12, 0);
    emit_mov_imm32(s, RCX, (uint32_t)FPRF_NEG_ZERO << 12, 0);
    emit_cmovcc_reg(s, CC_B, R9, RCX, 0);
    emit_jmp_abs(s, c.back);
  }
  if (c.general) {
    resolve_reference_here(s, c.general);
    general_update(s, false);
    emit_jmp_abs(s, c.store);
  }
}

// Code placed after the page's last word for the word being translated:
// emitted there by `body`, then a jump back to where out_of_line was called.
thread_local std::vector<std::function<void(xframe_s*)>> cold_bodies;
void emit_cold_body(xframe_s* x, uint32_t k) {
  std::function<void(xframe_s*)> body = std::move(cold_bodies[k]);
  body(x);
  if (k + 1 == cold_bodies.size()) cold_bodies.clear();
}
void out_of_line(xframe_s* x, std::function<void(xframe_s*)> body) {
  cold_bodies.push_back(std::move(body));
  jit_cold_path(x, nullptr, emit_cold_body, (uint32_t)(cold_bodies.size() - 1));
}

// The end of an inline word whose rare paths go out of line: the paths
// finish_inline left (a zero's class, the full FPSCR update), `more` (which
// ends with a jump of its own), then the jumps in `slow` reach the helper
// call, with the fall-back path behind it; the steps a steady word left
// pending are taken around them.
// `forward` >= 0: the word noted RDX and XMM11 for the next (jit_note_fp_stored),
// so the helper's path loads them again before it goes back.
void helper_out_of_line(xframe_s* x, const jit_operands& op, uint64_t desc,
                        std::vector<uint8_t*> slow, class_path cls = {},
                        std::function<void(xframe_s*)> more = {}, int forward = -1) {
  int32_t n = (int32_t)jit_pending_steps(x);
  out_of_line(x, [=](xframe_s* x) {
    sink_struct* s = S(x);
    finish_cold(s, cls);
    if (more) more(x);
    for (uint8_t* j : slow) resolve_reference_here(s, j);
    jit_emit_steps(x, n);
    jit_fp_exact(x, op, desc);
    jit_emit_steps(x, -n);
    if (forward >= 0) jit_load_fp_forward(x, forward);
  });
}

// FR, FI and FPRF of a double result by one look-up: entry FI + 2 D +
// 12 zero + 24 negative holds those FPSCR bits, D being set when the result
// is the rounding down (not up) of an inexact value, so that FR is FI and D
// equal to the sign (the index bits of zero and negative come in pairs from
// both lanes of a class test, which agree there). The second table is for
// the negative multiply-adds, whose result is negated after it is rounded.
struct rounding_table {
  uint64_t entry[2][40];
  constexpr rounding_table() : entry() {
    for (int negated = 0; negated < 2; negated++)
      for (int fi = 0; fi < 2; fi++)
        for (int down = 0; down < 2; down++)
          for (int zero = 0; zero < 2; zero++)
            for (int negative = 0; negative < 2; negative++) {
              bool sign = negative != negated;
              uint64_t cls = zero ? (sign ? FPRF_NEG_ZERO : FPRF_POS_ZERO)
                                  : (sign ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL);
              bool fr = fi && down == negative;  // rounded away from zero
              entry[negated][fi + 2 * down + 12 * zero + 24 * negative] =
                  (fi ? FPS_FI : 0) | (fr ? FPS_FR : 0) | cls << 12;
            }
  }
};
constexpr rounding_table rounding_bits_of{};

// r op= table[index] (64-bit entries) for a one-byte opcode taking r from
// ModRM.reg: an absolute address where the table lies in the low 2 GiB, else
// through R9.
void table_entry_op(sink_struct* s, uint8_t op, bool wide, int r, const uint64_t* table,
                    int index) {
  uintptr_t at = (uintptr_t)table;
  if (at < 0x80000000u) {
    emit_op_index8_disp32(s, op, wide, r, index, (int32_t)at);
    return;
  }
  emit_mov_imm64(s, R9, (uint64_t)at);
  x86_insn i;
  insn_init(&i, {op});
  insn_set_sib(&i, r, 3, index, R9, wide ? 1 : 0);
  emit_insn(&i, s);
}

// r |= table[index] (64-bit entries).
void or_table_entry(sink_struct* s, int r, const uint64_t* table, int index) {
  table_entry_op(s, 0x0b, true, r, table, index);
}

// r32 := the low word of table[index] (64-bit entries).
void load_table_word(sink_struct* s, int r, const uint64_t* table, int index) {
  table_entry_op(s, 0x8b, false, r, table, index);
}

// RDX's FR, FI and FPRF (FEX cleared) from the lanes [down, up] in XMM12
// and [up, n] in XMM13 of a double result n (negated after rounding for
// the negative multiply-adds, which leaves FR and FI). RAX, RCX, R9 and
// the opmask registers k3 to k5 are used.
void rounding_bits_from_lanes(sink_struct* s, bool negated) {
  emit_evex_rr(s, 1, 1, 1, CMPSD, 3, X12, X13);  // vcmppd k3: not equal (ordered, quiet)
  sink_emit1(s, 0x0c);
  fpclass_packed(s, 4, X13, CLASS_ZERO);
  fpclass_packed(s, 5, X13, CLASS_NEGATIVE);
  kmovw_to(s, RAX, 3);
  kmovw_to(s, RCX, 4);
  emit_lea_sib(s, RAX, 2, RCX, RAX);  // + 4 * (both lanes zero: 3)
  kmovw_to(s, RCX, 5);
  emit_lea_sib(s, RAX, 3, RCX, RAX);  // + 8 * (both lanes negative: 3)
  emit_and_imm32(s, RDX, (int32_t) ~(FPS_FR | FPS_FI | FPS_FEX | FPS_FPRF), 1);
  or_table_entry(s, RDX, rounding_bits_of.entry[negated ? 1 : 0], RAX);
}

// At the start of a word that keeps some of FR, FI and FPRF: the pending
// ones built into the FPSCR. In line, since such a word mostly follows
// one that left them pending. RAX, RCX, RDX, R9, XMM12, XMM13 and k3 to
// k5 are used.
void fold_pending(xframe_s* x) {
  sink_struct* s = S(x);
  emit_cmp_disp32_imm32(s, TOFF(fp_lanes), RBX, -1, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* none = sink_xpc(s);
  sse_rm(s, PF3, 0x6f, X12, TOFF(fp_lanes));      // movdqu xmm, m128: [down, up]
  sse_rm(s, PF3, 0x6f, X13, TOFF(fp_lanes) + 8);  // [up, n]
  emit_load_disp32(s, RDX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 1);
  rounding_bits_from_lanes(s, false);
  emit_store_disp32(s, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, RDX, 1);
  cancel_pending(s);
  resolve_reference_here(s, none);
}

// fadd, fsub, fmul, fdiv, the multiply-adds, frsp and fcfid on hosts with static
// rounding (MXCSR neither read nor changed by the directed roundings).
// Doubles: n rounded to nearest (MXCSR) in XMM11, down in XMM13 and up in
// XMM10. Where down and up are zeros or normal numbers, n is one of them,
// the exact value is not tiny (a tiny one has a denormal among them) and n
// is the architected result whatever the operands' range; NaN or infinite
// operands, overflow, invalid operations and tiny results take the helper.
// With the lanes [down, up] one class test makes that check; their compare
// with [up, n] gives FI (down and up differ: they agree, +0 and -0 alike,
// only on an exact result) and D (n is not up) at once, FR being n away
// from zero; up has the sign and zeroness of n (an exact zero rounds to +0
// both ways, unless both addends are -0, and a nonzero result is not tiny
// here). Singles (on processors whose single-precision words take double
// operands) round the same three doubles to single, n to nearest, down
// down and up up: a directed rounding to double then to single is that
// rounding to single, and n to nearest is the nearest single unless n
// lies on a midpoint between two singles without being exact (the
// rounding to double moved it there; such an n takes the helper). frsp
// rounds its operand, exact in double, the same way; fcfid converts its
// integer three ways (no class to check). The singles' classes
// make the check (a single denormal: tiny); back in double they take the
// same end. The FPSCR in RDX takes the bits, with the
// full update when `general`. Then FRT := n (negated for the negative
// multiply-adds, which leaves FR and FI as they are). RAX, RCX, R9, R10 and
// the opmask registers k1 to k5 are used.
// `held`: the FPR that XMM11 holds at the start (jit_fp_forwarded), or -1;
// an operand in it is copied from there instead of loaded. `tail` (the
// positive forms without the full update only): FR, FI and FPRF are left
// pending in turbo.fp_lanes instead (the FPSCR steady, nothing else of it
// changes), and *tail marks where the lanes' stores begin, which run to
// the end; the other forms store the whole FPSCR and leave none pending.
void static_arith_body(xframe_s* x, const jit_operands& op, const arith_form& f, bool general,
                       std::vector<uint8_t*>* slow, int held, uint8_t** tail = nullptr) {
  const fpr_fields fp = fprs(op);
  bool lazy = tail != nullptr;
  sink_struct* s = S(x);
  bool fused = f.op >= FOP_MADD && f.op <= FOP_NMSUB;
  bool negated = f.op == FOP_NMADD || f.op == FOP_NMSUB;
  bool single = f.single;
  bool round_only = f.op == FOP_RSP, convert = f.op == FOP_CFID;
  uint8_t sd_op = f.op == FOP_ADD   ? ADDSD
                  : f.op == FOP_SUB ? SUBSD
                  : f.op == FOP_MUL ? MULSD
                                    : DIVSD;
  uint8_t fma = f.op == FOP_MSUB || f.op == FOP_NMSUB ? 0xbb : 0xb9;
  // a = FRA, c = FRC (products) or FRB (sums), X10 = FRB (multiply-adds);
  // frsp: X11 = FRB. a and c are only read: an FPR that the loop holds is
  // read from its register there; X8 and X9 take the others.
  auto operand = [&](int xmm, int n, bool only_read) {
    int h = jit_fpr_host(x, n);
    if (h >= 0 && only_read) return h;
    if (h >= 0) {
      movapd(s, xmm, h);
    } else if (n == held) {
      if (xmm != X11) movapd(s, xmm, X11);
    } else {
      sse_rm(s, PF3, 0x7e, xmm, fpr_off(n));  // movq xmm, m64
    }
    return xmm;
  };
  int a = X8, c = X9;
  if (round_only) {
    operand(X11, fp.rb, false);
  } else if (convert) {
    // The integer in FRB: into RAX.
    int h = jit_fpr_host(x, fp.rb);
    if (h >= 0)
      emit_movq_from_xmm(s, RAX, h, 1);
    else if (fp.rb == held)
      emit_movq_from_xmm(s, RAX, X11, 1);
    else
      emit_load_disp32(s, RAX, fpr_off(fp.rb), RBX, 1);
  } else {
    a = operand(X8, fp.ra, true);
    c = operand(X9, fused || f.op == FOP_MUL ? fp.rc : fp.rb, true);
    if (fused) operand(X10, fp.rb, false);
  }
  // n := nearest (X11, or FRT's loop register: see below), down (X13), up
  // (X10). A double result (not negated) whose FRT the loop holds is
  // computed into that register, saving the moves into and out of X11;
  // where FRT is also an operand, after the directed roundings that read it
  // (but for a divide, whose nearest quotient goes first: the directed ones
  // finish in its shadow). Where the word then takes the helper, the helper's
  // path loads the register from the cell, which holds FRT still.
  int n = X11;
  int rt_host = jit_fpr_host(x, fp.rt);
  bool in_place = rt_host >= 0 && !single && !round_only && !convert && !negated;
  if (round_only) {
    // Nothing to compute: the operand is all three.
  } else if (convert) {
    // vcvtsi2sd into the low lane of a cleared register (no wait for the
    // old contents).
    sse_rr(s, P66, XORPD, X12, X12);
    emit_vex_rr(s, 1, 3, 1, CVTSI2SD, X11, X12, RAX);
    emit_evex_rr(s, 1, 3, 1, CVTSI2SD, X13, X12, RAX, RC_DOWN);
    emit_evex_rr(s, 1, 3, 1, CVTSI2SD, X10, X12, RAX, RC_UP);
  } else if (fused) {
    // b: FRB's own register where the loop holds it (X10 is a copy).
    int b = jit_fpr_host(x, fp.rb);
    bool rt_in_product = fp.rt == fp.ra || fp.rt == fp.rc;
    if (in_place && (fp.rt == fp.rb || !rt_in_product || b >= 0)) {
      n = rt_host;
      movapd(s, X13, X10);
      evex_fma231(s, fma, X13, a, c, RC_DOWN);
      if (fp.rt != fp.rb && !rt_in_product) movapd(s, n, X10);
      evex_fma231(s, fma, X10, a, c, RC_UP);
      if (fp.rt == fp.rb || !rt_in_product)
        vex_fma(s, fma, n, a, c);  // n := a * c +- n
      else                         // n := n * (the other factor) +- b
        vex_fma(s, fma == 0xb9 ? 0xa9 : 0xab, n, fp.rt == fp.ra ? c : a, b);
    } else {
      movapd(s, X11, X10);
      vex_fma(s, fma, X11, a, c);
      movapd(s, X13, X10);
      evex_fma231(s, fma, X13, a, c, RC_DOWN);
      evex_fma231(s, fma, X10, a, c, RC_UP);
    }
  } else {
    bool rt_operand = fp.rt == fp.ra || fp.rt == (f.op == FOP_MUL ? fp.rc : fp.rb);
    if (in_place && (!rt_operand || f.op != FOP_DIV)) n = rt_host;
    if (n != X11 && rt_operand) {
      evex_sd(s, sd_op, X13, a, c, RC_DOWN);
      evex_sd(s, sd_op, X10, a, c, RC_UP);
      vex_sd(s, sd_op, n, a, c);
    } else {
      vex_sd(s, sd_op, n, a, c);
      evex_sd(s, sd_op, X13, a, c, RC_DOWN);
      evex_sd(s, sd_op, X10, a, c, RC_UP);
    }
  }
  const uint8_t special = CLASS_NAN | CLASS_INFINITE | CLASS_DENORMAL;
  if (single) {
    // n on a midpoint between two singles (the 29 bits below single's last
    // are 1 and then zeros) takes the helper: the rounding to double may
    // have put it there. A zero and the classes the check below sends to
    // the helper have no such bits.
    if (!round_only) {
      emit_movq_from_xmm(s, RAX, X11, 1);
      emit_and_imm32(s, RAX, 0x1fffffff, 0);
      emit_cmp_imm32(s, RAX, 0x10000000, 0);
      emit_jcc_rel32(s, CC_E, 0);
      slow->push_back(sink_xpc(s));
    }
    // Their roundings to single, to nearest (X11), down (X13) and up (X10):
    // NaNs, infinities (overflow) and denormals (tiny results) take the
    // helper; the rest go back to double exactly for the common end. The
    // negative multiply-adds negate n after (rounding is symmetric).
    int down = round_only ? X11 : X13, up = round_only ? X11 : X10;
    emit_evex_rr(s, 1, 3, 1, CVT, X13, down, down, RC_DOWN);  // vcvtsd2ss {rd-sae}
    emit_evex_rr(s, 1, 3, 1, CVT, X10, up, up, RC_UP);        // vcvtsd2ss {ru-sae}
    vex_sd(s, CVT, X11, X11, X11);                            // vcvtsd2ss: nearest
    // [down, up] in singles, the other two lanes zeros: one class test,
    // and one conversion back to double.
    emit_vex_rr(s, 3, 1, 0, 0x21, X12, X13, X10);  // vinsertps: lane 0 to 1, 2 and 3 zeroed
    sink_emit1(s, 0x1c);
    fpclass_packed_single(s, 1, X12, special);
    kortest(s, 1, 1);
    emit_jcc_rel32(s, CC_NE, 0);
    slow->push_back(sink_xpc(s));
    emit_vex_rr(s, 1, 0, 0, CVT, X12, 0, X12);    // vcvtps2pd: [down, up]
    emit_vex_rr(s, 1, 2, 0, CVT, X11, X11, X11);  // vcvtss2sd: n
  } else {
    emit_vex_rr(s, 1, 1, 0, UNPCKLPD, X12, X13, X10);  // [down, up]
    if (!convert) {  // an integer's roundings are zeros or normal numbers
      fpclass_packed(s, 1, X12, special);
      kortest(s, 1, 1);
      emit_jcc_rel32(s, CC_NE, 0);
      slow->push_back(sink_xpc(s));
    }
  }
  if (lazy) {
    // FRT, and what FR, FI and FPRF are built from where they are observed
    // (the tail that the next word may skip): down, up and n one after
    // the other, so that [down, up] and [up, n] load from there; the FPSCR
    // stays as RDX holds it.
    sse_rm(s, P66, 0xd6, n, fpr_off(fp.rt));  // movq m64, xmm
    emit_store_imm32_disp32(s, fpr_other_off(fp.rt), RBX, 0, 1);
    fpr_to_loop_register(x, fp.rt, n);
    *tail = sink_xpc(s);
    sse_rm(s, PF3, 0x7f, X12, TOFF(fp_lanes));     // movdqu m128, xmm
    sse_rm(s, P66, 0xd6, n, TOFF(fp_lanes) + 16);  // movq m64, xmm
    return;
  }
  if (single) emit_vex_rr(s, 1, 1, 0, 0x15, X10, X12, X12);  // vunpckhpd: up
  emit_vex_rr(s, 1, 1, 0, UNPCKLPD, X13, X10, n);            // [up, n]
  rounding_bits_from_lanes(s, negated);
  if (general) {
    // general_update takes FI from R10.
    emit_mov_reg(s, R10, RDX, 0);
    emit_and_imm32(s, R10, FPS_FI, 0);
    general_update(s, has_option(x, PO_FP_EXCEPTIONS_FORCE_FX));
  }
  emit_store_disp32(s, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, RDX, 1);
  cancel_pending(s);
  if (negated) {
    emit_movq_from_xmm(s, RAX, X11, 1);
    emit_mov_imm64(s, R9, 0x8000000000000000ull);
    emit_xor_reg(s, RAX, R9, 1);
    emit_store_disp32(s, fpr_off(fp.rt), RBX, RAX, 1);
    fpr_to_loop_register_from(x, fp.rt, RAX);
  } else {
    sse_rm(s, P66, 0xd6, n, fpr_off(fp.rt));  // movq m64, xmm
    fpr_to_loop_register(x, fp.rt, n);
  }
  emit_store_imm32_disp32(s, fpr_other_off(fp.rt), RBX, 0, 1);
}

// The lanes' stores at the end of the last such word's main path, and where
// that word ends.
struct lanes_tail {
  uint8_t* start = nullptr;
  uint8_t* end = nullptr;
};
thread_local lanes_tail last_tail;

// A word that the last one's main path falls into directly, and that sets
// FR, FI and FPRF itself on every path, makes that word skip storing its
// lanes: it jumps over them. Nothing observes the FPSCR in between, and
// the older lanes still pending in turbo.fp_lanes are replaced by this
// word's, or built and then overwritten by its helper or the interpreter
// behind it (no exception is enabled in a steady FPSCR), or dropped by its
// full update; unless the interpreter has a soft-patch rule for the word
// that may stop it before it sets anything. Returns the jump (null when
// none), which `retarget_lanes_jump` may move further on.
uint8_t* take_over_lanes(xframe_s* x, const jit_operands& op, int held) {
  lanes_tail t = last_tail;
  last_tail = {};
  if (held < 0 || !t.start || t.end != sink_xpc(S(x)) || S(x)->full) return nullptr;
  ThreadState* T = x->frame->last_thread;
  InstrInfo* ii = Processor_Decode_Instruction(T ? T->processor : nullptr, op.word);
  if (!ii || ii->spatch_in_routine) return nullptr;
  int64_t over = t.end - (t.start + 2);
  if (over < 0 || over > 127) return nullptr;
  t.start[0] = 0xEB;  // jmp rel8 to the end
  t.start[1] = (uint8_t)over;
  return t.start;
}

// The last word's jump over its lanes goes on to `to` where that is in reach.
void retarget_lanes_jump(xframe_s* x, uint8_t* jump, uint8_t* to) {
  int64_t over = to - (jump + 2);
  if (over >= 0 && over <= 127 && !S(x)->full) jump[1] = (uint8_t)over;
}

// The forms with static rounding. When the FPSCR is steady (XX set,
// nothing else in STEADY_MASK: the low byte is clear too) only FR, FI and
// FPRF change; otherwise a copy of the word with the full FPSCR update runs
// out of line, or the helper when the low byte is not clear. A word right
// after another of these takes the FPSCR from RDX and that word's result
// from XMM11 where it can (jit_fp_forwarded), and leaves both so for the
// next (but for the negative multiply-adds, whose result is negated after).
// The steady main path leaves FR, FI and FPRF pending (turbo.fp_lanes)
// where no word is observed one by one (whose records could read the
// FPSCR), but for the negative multiply-adds.
void static_arith(xframe_s* x, const jit_operands& op, const arith_form& f) {
  const fpr_fields fp = fprs(op);
  sink_struct* s = S(x);
  int held = jit_fp_forwarded(x);  // before any code of the word
  bool force_fx = has_option(x, PO_FP_EXCEPTIONS_FORCE_FX);
  uint8_t* lanes_jump = force_fx ? nullptr : take_over_lanes(x, op, held);
  std::vector<uint8_t*> slow;
  uint8_t* unsteady = nullptr;
  if (f.op == FOP_DIV) check_invalid_map(s, fp.ra, fp.rb, &slow);  // RDX and XMM11 stay
  if (force_fx) {
    check_plain_fpscr(s, &slow, held >= 0);
  } else {
    if (held < 0)
      emit_load_disp32(s, RDX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 1);
    test_steady(s);
    emit_jcc_rel32(s, CC_NE, 0);
    unsteady = sink_xpc(s);
    // The last word's main path, which skips its lanes, skips this check
    // too: it began steady and changed nothing that the check tests (RDX
    // is still the FPSCR it checked); its other paths come to the check.
    // (A divide's invalid-map check comes first: it is made every time.)
    if (lanes_jump && f.op != FOP_DIV) retarget_lanes_jump(x, lanes_jump, unsteady);
  }
  bool negated = f.op == FOP_NMADD || f.op == FOP_NMSUB;
  int forward = negated ? -1 : fp.rt;
  uint8_t* tail = nullptr;
  bool lazy = forward >= 0 && !force_fx && !jit_observes_words(x);
  static_arith_body(x, op, f, force_fx, &slow, held, lazy ? &tail : nullptr);
  uint8_t* done = sink_xpc(s);
  std::function<void(xframe_s*)> more;
  if (unsteady) {
    more = [unsteady, done, op, f](xframe_s* x) {
      sink_struct* s = S(x);
      std::vector<uint8_t*> extra;
      resolve_reference_here(s, unsteady);
      emit_test_imm32(s, RDX, 0xff, 0);
      emit_jcc_rel32(s, CC_NE, 0);
      extra.push_back(sink_xpc(s));
      static_arith_body(x, op, f, true, &extra, -1);
      emit_jmp_abs(s, done);
      for (uint8_t* j : extra) resolve_reference_here(s, j);
    };
  }
  helper_out_of_line(x, op,
                     fp_descriptor(f.op | (f.single ? FOP_SINGLE : 0), fp.rt, fp.ra, fp.rb, fp.rc),
                     slow, {}, more, forward);
  if (forward >= 0) jit_note_fp_stored(x, forward);
  if (tail) last_tail = {tail, done};
}

bool inline_fp_arith(xframe_s* x, const jit_operands& op, const arith_form& f) {
  const fpr_fields fp = fprs(op);
  if (record_form(op) || !host_has_fma()) return false;
  // The classic single-precision arithmetic computes on double operands
  // only on processors that take them; elsewhere the interpreter squeezes
  // or replaces operands outside single range.
  // frsp takes any double.
  if (turbo_fp_static_rounding &&
      (f.op == FOP_ADD || f.op == FOP_SUB || f.op == FOP_MUL || f.op == FOP_DIV ||
       f.op == FOP_RSP || (f.op == FOP_CFID && !f.single) ||
       (f.op >= FOP_MADD && f.op <= FOP_NMSUB)) &&
      (!f.single || f.op == FOP_RSP || has_option(x, PO_SP_OPS_CAN_HANDLE_DP_INPUTS))) {
    static_arith(x, op, f);
    return true;
  }
  if (f.op != FOP_ADD && f.op != FOP_SUB && f.op != FOP_MUL && f.op != FOP_DIV &&
      f.op != FOP_CFID && f.op != FOP_RSP && (f.op < FOP_MADD || f.op > FOP_NMSUB))
    return false;
  // The classic single-precision arithmetic computes on double operands
  // only on processors that take them; elsewhere the interpreter squeezes
  // or replaces operands outside single range.
  bool classic_single = f.single && f.op != FOP_RSP && f.op != FOP_CFID;
  if (classic_single && !has_option(x, PO_SP_OPS_CAN_HANDLE_DP_INPUTS)) return false;
  sink_struct* s = S(x);
  std::vector<uint8_t*> slow;
  if (f.gated) check_pcr_gate(s, &slow);
  if (f.op == FOP_DIV) check_invalid_map(s, fp.ra, fp.rb, &slow);
  bool fused = f.op >= FOP_MADD && f.op <= FOP_NMSUB;
  bool product = f.op == FOP_MUL || fused;
  bool convert = f.op == FOP_CFID;
  bool round_only = f.op == FOP_RSP;
  bool two_operands = !convert && !round_only;
  // R9 = FRA, R10 = FRB (negated for the subtracting forms), R11 = FRC.
  // The operands whose range the error-free computation needs, each
  // register once.
  std::vector<int> ranged;
  if (two_operands) {
    jit_get_FPR(x, R9, fp.ra);
    ranged.push_back(R9);
  }
  if (round_only) {
    jit_get_FPR(x, RAX, fp.rb);
  } else if (convert) {
    // An integer of at most 2^53 in magnitude converts exactly.
    jit_get_FPR(x, R10, fp.rb);
    emit_mov_imm64(s, R11, 1ull << 53);
    emit_mov_reg(s, RAX, R10, 1);
    emit_add_reg(s, RAX, R11, 1);
    emit_add_reg(s, R11, R11, 1);
    emit_cmp_reg(s, RAX, R11, 1);
    emit_jcc_rel32(s, CC_A, 0);
    slow.push_back(sink_xpc(s));
  } else if (!product || fused) {
    jit_get_FPR(x, R10, fp.rb);
    if (fp.rb != fp.ra) ranged.push_back(R10);
  }
  if (product) {
    jit_get_FPR(x, R11, fp.rc);
    if (fp.rc != fp.ra && (!fused || fp.rc != fp.rb)) ranged.push_back(R11);
  }
  uint8_t* to_exact_check = check_operands_fast(s, ranged);
  uint8_t* checked = sink_xpc(s);
  check_plain_fpscr(s, &slow);
  if (two_operands && (!product || fused)) {
    if (f.op == FOP_DIV) {  // a zero divisor: the helper
      emit_mov_reg(s, RAX, R10, 1);
      emit_add_reg(s, RAX, RAX, 1);
      emit_jcc_rel32(s, CC_E, 0);
      slow.push_back(sink_xpc(s));
    }
    if (f.op == FOP_SUB || f.op == FOP_MSUB || f.op == FOP_NMSUB) {
      emit_mov_imm64(s, RAX, 0x8000000000000000ull);
      emit_xor_reg(s, R10, RAX, 1);
    }
  }
  if (two_operands) emit_movq_to_xmm(s, X8, R9, 1);
  if (two_operands && (!product || fused)) emit_movq_to_xmm(s, X10, R10, 1);
  if (product) emit_movq_to_xmm(s, X9, R11, 1);
  int result = -1;
  if (round_only) {
    emit_xor_reg(s, RCX, RCX, 1);  // FRB itself, exactly
  } else if (convert) {
    sse_rr(s, PF2, CVTSI2SD, X11, R10, 1);  // exact
    result = X11;
    if (f.single) emit_xor_reg(s, RCX, RCX, 1);
  } else if (f.op == FOP_DIV) {
    vex_sd(s, DIVSD, X11, X8, X10);  // the quotient n rounded
    fnmadd231(s, X8, X11, X10);      // a - n * b, exactly
    result = X11;
    error_of(s, {X8});
    // a / b - n has the sign of (a - n * b) * b.
    emit_mov_imm64(s, RAX, 0x8000000000000000ull);
    emit_and_reg(s, RAX, R10, 1);
    emit_xor_reg(s, RCX, RAX, 1);
  } else if (!product) {
    two_sum(s, X8, X10, X11, X12);  // X11 = sum, X8 = error
    result = X11;
    error_of(s, {X8});
  } else if (!fused) {
    vex_sd(s, MULSD, X11, X8, X9);  // the product rounded
    fmsub213(s, X8, X9, X11);       // a * c - product, exactly
    result = X11;
    error_of(s, {X8});
  } else {
    // n = a * c + b rounded once. The exact product is u1 + u2; then
    // b + u2 = a1 + a2 and u1 + a1 = b1 + b2 (two-sums), and b1 - n and
    // adding b2 are exact, so the error a * c + b - n is g + a2 with
    // g = (b1 - n) + b2, whose rounded sum has the error's sign.
    movapd(s, X11, X10);
    fmadd231(s, X11, X8, X9);       // n
    vex_sd(s, MULSD, X12, X8, X9);  // u1
    fmsub213(s, X8, X9, X12);       // u2 = a * c - u1
    two_sum(s, X10, X8, X13, X14);  // X13 = a1, X10 = a2
    two_sum(s, X12, X13, X9, X14);  // X9 = b1, X12 = b2
    sd(s, SUBSD, X9, X11);
    sd(s, ADDSD, X9, X12);  // g
    sd(s, ADDSD, X9, X10);
    result = X11;
    error_of(s, {X9});
  }
  if (result >= 0) emit_movq_from_xmm(s, RAX, result, 1);
  if (f.op == FOP_NMADD || f.op == FOP_NMSUB) {
    // Negating both the result and its error leaves FR and FI as they are.
    emit_mov_imm64(s, R9, 0x8000000000000000ull);
    emit_xor_reg(s, RAX, R9, 1);
    emit_xor_reg(s, RCX, R9, 1);
  }
  if (f.single)
    round_to_single(s, &slow);
  else if (convert)
    emit_xor_reg(s, R10, R10, 0);  // exact: neither FR nor FI
  else
    rounding_bits(s);
  class_path cls = finish_inline(x, fp.rt, fprf_effect::result_class);
  std::function<void(xframe_s*)> more;
  if (to_exact_check) {
    // Operands outside the narrow window: zeros and the rest of the
    // moderate range go on in line. The jumps to the helper that this
    // adds are resolved with the others.
    auto extra = std::make_shared<std::vector<uint8_t*>>();
    more = [to_exact_check, ranged, checked, extra](xframe_s* x) {
      sink_struct* s = S(x);
      resolve_reference_here(s, to_exact_check);
      for (int r : ranged) check_moderate(s, r, extra.get());
      emit_jmp_abs(s, checked);
      for (uint8_t* j : *extra) resolve_reference_here(s, j);
    };
  }
  helper_out_of_line(x, op,
                     fp_descriptor(f.op | (f.single ? FOP_SINGLE : 0), fp.rt, fp.ra, fp.rb, fp.rc) |
                         (f.gated ? FOP_PCR_GATED : 0),
                     slow, cls, more);
  return true;
}

bool jit_fp_arith(xframe_s* x, const jit_operands& op) {
  const fpr_fields fp = fprs(op);
  const arith_form* f = arith_of(op.crack_id);
  if (!f || emulated(x)) return false;
  if (f->gated && !has_option(x, PO_FCFID_SUPPORTED)) return false;
  if (inline_fp_arith(x, op, *f)) return true;
  jit_fp_exact(x, op,
               fp_descriptor(f->op | (f->single ? FOP_SINGLE : 0), fp.rt, fp.ra, fp.rb, fp.rc) |
                   record_bit(op) | (f->gated ? FOP_PCR_GATED : 0));
  return true;
}

// frin, friz, frip, frim (XO 392, 424, 456, 488): a zero, denormal or
// normal operand rounds in line to the integral value, which is exact and
// a zero or normal number: FR and FI clear, FPRF its class, whatever the
// rounding mode. friz, frip and frim are the host's rounding toward zero,
// up and down; frin (to nearest, ties away from zero) is the truncation,
// plus one away from zero where the part cut off is at least one half (a
// difference that is exact). NaNs and infinities, enabled exceptions and
// non-IEEE mode take the interpreter's routine, as do the record forms.
bool jit_round_integral(xframe_s* x, const jit_operands& op) {
  const fpr_fields fp = fprs(op);
  if (record_form(op) || emulated(x) || !has_option(x, PO_POWERPC_V203) || !turbo_host_has_SSE41)
    return false;
  constexpr uint8_t ROUND_DOWN = 9, ROUND_UP = 10, ROUND_ZERO = 11;  // precision exception masked
  uint8_t mode;
  switch (selectors(op).xo()) {
    case 392:
      mode = 0;  // frin
      break;
    case 424:
      mode = ROUND_ZERO;
      break;
    case 456:
      mode = ROUND_UP;
      break;
    default:
      mode = ROUND_DOWN;
      break;
  }
  sink_struct* s = S(x);
  std::vector<uint8_t*> slow;
  emit_load_disp32(s, RDX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 1);
  emit_test_imm32(s, RDX, 0xfc, 0);  // enables, NI
  emit_jcc_rel32(s, CC_NE, 0);
  slow.push_back(sink_xpc(s));
  jit_get_FPR(x, RAX, fp.rb);
  emit_mov_reg(s, R9, RAX, 1);
  emit_shr_imm8(s, R9, 52, 1);
  emit_and_imm32(s, R9, 0x7ff, 0);
  emit_cmp_imm32(s, R9, 0x7ff, 0);  // a NaN or an infinity
  emit_jcc_rel32(s, CC_E, 0);
  slow.push_back(sink_xpc(s));
  emit_movq_to_xmm(s, X8, RAX, 1);
  sse_rr(s, P66, {0x3a, 0x0b}, X9, X8);  // roundsd
  sink_emit1(s, mode ? mode : ROUND_ZERO);
  if (!mode) {
    movapd(s, X10, X8);
    sd(s, SUBSD, X10, X9);  // the part cut off, with the operand's sign (or +0)
    emit_movq_from_xmm(s, R9, X10, 1);
    emit_add_reg(s, R9, R9, 1);  // its magnitude, doubled
    emit_mov_imm64(s, RCX, 0x3FE0000000000000ull << 1);
    emit_cmp_reg(s, R9, RCX, 1);
    emit_jcc_rel32(s, CC_B, 0);
    uint8_t* below_half = sink_xpc(s);
    emit_shr_imm8(s, RAX, 63, 1);
    emit_shl_imm8(s, RAX, 63, 1);
    emit_mov_imm64(s, RCX, 0x3FF0000000000000ull);
    emit_or_reg(s, RAX, RCX, 1);
    emit_movq_to_xmm(s, X10, RAX, 1);
    sd(s, ADDSD, X9, X10);  // one away from zero
    resolve_reference_here(s, below_half);
  }
  emit_movq_from_xmm(s, RAX, X9, 1);
  emit_xor_reg(s, R10, R10, 0);  // FR and FI clear
  class_path cls = finish_inline(x, fp.rt, fprf_effect::result_class);
  int32_t n = (int32_t)jit_pending_steps(x);
  out_of_line(x, [=](xframe_s* x) {
    sink_struct* s = S(x);
    finish_cold(s, cls);
    for (uint8_t* j : slow) resolve_reference_here(s, j);
    jit_emit_steps(x, n);
    jit_fallback(x, op.word, op.crack_id, op.index);
    jit_emit_steps(x, -n);
  });
  return true;
}

// fctid, fctidz, fctiw, fctiwz and the unsigned forms in line for an
// operand that is zero or a normal number (a positive one for the unsigned
// forms) whose result fits the target (and, on hosts without the class
// tests, lies below 2^52 in magnitude): truncated and rounded to nearest by
// the host's conversions (MXCSR rounds to nearest here, as FPSCR[RN]
// does), FI from the truncated integer converted back (exact). Anything
// else takes the helper. XMM8 (or FRB's loop register) FRB's value, RCX
// the truncated integer.
void inline_fcti(xframe_s* x, const jit_operands& op, bool word, bool truncate, bool is_unsigned,
                 uint64_t desc) {
  const fpr_fields fp = fprs(op);
  sink_struct* s = S(x);
  std::vector<uint8_t*> slow;
  // FR and FI change; so does FPRF unless the processor keeps it.
  ThreadState* T = x->frame->last_thread;
  bool keeps_fprf = !fpi::po_thread(T, PO_FCTID_SETS_FPRF_ZERO);
  if (keeps_fprf) fold_pending(x);
  check_plain_fpscr(s, &slow);
  if (is_unsigned) check_pcr_gate(s, &slow);
  bool classify = turbo_fp_static_rounding;
  int b = X8;  // FRB's value, only read
  if (classify) {
    // NaNs, infinities and denormals (and negative operands of the
    // unsigned forms, -0 too) by one class test; values past the 64-bit
    // range below, by the conversion's answer.
    b = jit_fpr_host(x, fp.rb);
    if (b < 0) {
      b = X8;
      sse_rm(s, PF3, 0x7e, b, fpr_off(fp.rb));  // movq xmm, m64
    }
    uint8_t classes = CLASS_NAN | CLASS_INFINITE | CLASS_DENORMAL;
    if (is_unsigned) classes |= CLASS_NEGATIVE;
    fpclass_double(s, 1, b, classes);
    kortest(s, 1, 1);
    emit_jcc_rel32(s, CC_NE, 0);
    slow.push_back(sink_xpc(s));
  } else {
    jit_get_FPR(x, R10, fp.rb);
    if (is_unsigned) {  // a negative operand (-0 too): the helper
      emit_test_reg(s, R10, R10, 1);
      emit_jcc_rel32(s, CC_S, 0);
      slow.push_back(sink_xpc(s));
    }
    emit_mov_reg(s, RAX, R10, 1);
    emit_add_reg(s, RAX, RAX, 1);
    emit_jcc_rel32(s, CC_E, 0);
    uint8_t* zero = sink_xpc(s);
    emit_shr_imm8(s, RAX, 53, 1);
    emit_add_imm32(s, RAX, -1, 0);
    emit_cmp_imm32(s, RAX, 1023 + 52 - 2, 0);  // biased exponents 1 to 1074
    emit_jcc_rel32(s, CC_A, 0);
    slow.push_back(sink_xpc(s));
    resolve_reference_here(s, zero);
    emit_movq_to_xmm(s, X8, R10, 1);
  }
  sse_rr(s, PF2, CVTTSD2SI, RCX, b, 1);
  if (classify && !word) {
    // The integer indefinite (the lowest, whose decrement overflows): a value
    // past the 64-bit range, or -2^63 itself, to the helper. At and past 2^52
    // every double is an integer, so the rounding conversion agrees.
    emit_cmp_imm32(s, RCX, 1, 1);
    emit_jcc_rel32(s, CC_O, 0);
    slow.push_back(sink_xpc(s));
  }
  if (truncate)
    emit_mov_reg(s, RAX, RCX, 1);
  else
    sse_rr(s, PF2, CVTSD2SI, RAX, b, 1);
  if (word && is_unsigned) {
    emit_mov_reg(s, R9, RAX, 1);
    emit_shr_imm8(s, R9, 32, 1);
    emit_jcc_rel32(s, CC_NE, 0);
    slow.push_back(sink_xpc(s));
  } else if (word) {
    emit_movsxd(s, R9, RAX);
    emit_cmp_reg(s, R9, RAX, 1);
    emit_jcc_rel32(s, CC_NE, 0);
    slow.push_back(sink_xpc(s));
  }
  // FI when the truncated integer differs from the operand; FR when the
  // rounding went past it.
  emit_xor_reg(s, R10, R10, 0);
  sse_rr(s, P66, XORPD, X9, X9);
  sse_rr(s, PF2, CVTSI2SD, X9, RCX, 1);
  sse_rr(s, P66, UCOMISD, b, X9);
  emit_jcc_rel32(s, CC_E, 0);  // ZF: equal (the operand is no NaN)
  uint8_t* exact = sink_xpc(s);
  emit_mov_imm32(s, R10, FPS_FI, 0);
  resolve_reference_here(s, exact);
  if (!truncate) {
    emit_cmp_reg(s, RAX, RCX, 1);
    emit_jcc_rel32(s, CC_E, 0);
    uint8_t* no_fr = sink_xpc(s);
    emit_or_imm32(s, R10, FPS_FR, 0);
    resolve_reference_here(s, no_fr);
  }
  // The 32-bit result's high word as the processor's options shape it.
  if (word) {
    using fpi::po_thread;
    if (po_thread(T, PO_FCTIW_SETS_RT0_31) || po_thread(T, PO_FCTIW_SETS_RT1_31)) {
      bool all = po_thread(T, PO_FCTIW_SETS_RT0_31);
      emit_mov_imm64(s, R9, all ? 0xFFF80000FFFFFFFFull : 0x7FF80000FFFFFFFFull);
      emit_and_reg(s, RAX, R9, 1);
      emit_mov_imm64(s, R9, all ? 0xFFF8000000000000ull : 0x7FF8000000000000ull);
      emit_or_reg(s, RAX, R9, 1);
    } else if (po_thread(T, PO_FCTIW_DOUBLES)) {
      emit_mov_reg(s, R9, RAX, 0);  // the low word, zero-extended
      emit_shl_imm8(s, RAX, 32, 1);
      emit_or_reg(s, RAX, R9, 1);
    }
  }
  class_path cls =
      finish_inline(x, fp.rt, keeps_fprf ? fprf_effect::unchanged : fprf_effect::cleared);
  helper_out_of_line(x, op, desc, slow, cls);
}

// fctid, fctidz (XO 814, 815), fctiw, fctiwz (14, 15) and the unsigned
// fctidu, fctiduz (942, 943), fctiwu, fctiwuz (142, 143); the unsigned forms
// need their processor option and are withdrawn by a compatibility mode.
bool jit_fcti(xframe_s* x, const jit_operands& op) {
  const fpr_fields fp = fprs(op);
  if (emulated(x)) return false;
  uint32_t xo = selectors(op).xo();
  bool word = xo < 200, is_unsigned = xo == 942 || xo == 943 || xo == 142 || xo == 143;
  Processor_Option needed =
      is_unsigned ? (word ? PO_FCTIW_SUPPORTED : PO_FCTID_SUPPORTED) : PO_BASE_FCTID_SUPPORTED;
  if ((is_unsigned || !word) && !has_option(x, needed)) return false;
  uint64_t flags = (word ? FOP_WORD : 0) | ((xo & 1) ? FOP_TRUNCATE : 0) | record_bit(op) |
                   (is_unsigned ? FOP_UNSIGNED | FOP_PCR_GATED : 0);
  uint64_t desc = fp_descriptor(FOP_CTI, fp.rt, 0, fp.rb, 0) | flags;
  // The erratum model's high word depends on the operand's sign: the helper.
  if (record_form(op) || has_option(x, PO_FERRANT_FLOAT))
    jit_fp_exact(x, op, desc);
  else
    inline_fcti(x, op, word, xo & 1, is_unsigned, desc);
  return true;
}

// fre, frsqrte, fres, frsqrtes: the processor's estimate.
bool jit_fp_estimate(xframe_s* x, const jit_operands& op) {
  const fpr_fields fp = fprs(op);
  if (emulated(x)) return false;
  uint32_t fop = selectors(op).xo_a() == 26 ? FOP_RSQRTE : FOP_RE;
  bool single = selectors(op).po() == 59;
  jit_fp_exact(x, op,
               fp_descriptor(fop | (single ? FOP_SINGLE : 0), fp.rt, 0, fp.rb, 0) | record_bit(op));
  return true;
}

// mtfsf, mtfsfi (XO 134).
bool jit_mtfs(xframe_s* x, const jit_operands& op) {
  if (emulated(x)) return false;
  bool immediate = selectors(op).xo() == 134;
  // The named fields where the word holds them (its bits 12 to 25 from the
  // low end): L, FLM and W of mtfsf, BF, W and U of mtfsfi.
  auto f = fields<II_mtfsf>(op);
  auto i = fields<II_mtfsfi>(op);
  uint32_t named =
      immediate ? i.bf() << 11 | i.w() << 4 | i.u() : f.L() << 13 | f.flm() << 5 | f.w() << 4;
  uint64_t desc = fp_descriptor(FOP_MTFSF, 0, 0, (int)f.frb(), 0) | record_bit(op) |
                  (immediate ? FOP_IMMEDIATE : 0) | (uint64_t)named << FOP_FIELDS_SHIFT;
  jit_fp_exact(x, op, desc);
  return true;
}

// mtfsb0 (XO 70), mtfsb1 (38) and their record forms.
bool jit_mtfsb(xframe_s* x, const jit_operands& op) {
  if (emulated(x)) return false;
  bool set = selectors(op).xo() == 38;
  uint32_t bt = fields<II_mtfsb0>(op).bt();
  jit_fp_exact(x, op,
               fp_descriptor(FOP_MTFSB, 0, 0, 0, 0) | record_bit(op) |
                   (uint64_t)(bt | (set ? 32u : 0u)) << FOP_FIELDS_SHIFT);
  return true;
}

// The ordered outcomes of a compare by 2 EQ + LT (greater, less, equal):
// the CR field's four bytes and FPCC.
struct compare_tables {
  uint64_t field[4] = {0x00000100, 0x00000001, 0x00010000, 0};
  uint64_t fpcc[4] = {FPS_FG, FPS_FL, FPS_FE, 0};
};
constexpr compare_tables compare_results{};

// fcmpu, fcmpo (XO 32): CR field BF and FPCC. Two operands that are not
// NaNs compare in line when FPSCR's low byte is clear and the invalid-map
// rule cannot fire; the rest takes the helper.
bool jit_fcmp(xframe_s* x, const jit_operands& op) {
  if (emulated(x)) return false;
  auto f = fields<II_fcmpu, II_fcmpo>(op);
  uint32_t fop = selectors(op).xo() == 32 ? FOP_CMPO : FOP_CMPU;
  int bf = (int)f.bf();
  sink_struct* s = S(x);
  std::vector<uint8_t*> slow;
  fold_pending(x);  // FPCC changes, the rest of FPRF, FR and FI stay
  check_plain_fpscr(s, &slow);
  check_invalid_map(s, (int)f.fra(), (int)f.frb(), &slow);
  // FRA from its loop register or into X8, compared with FRB's register
  // or cell.
  int a = jit_fpr_host(x, (int)f.fra()), b = jit_fpr_host(x, (int)f.frb());
  if (a < 0) {
    a = X8;
    sse_rm(s, PF3, 0x7e, a, fpr_off((int)f.fra()));  // movq xmm, m64
  }
  emit_xor_reg(s, RCX, RCX, 0);  // before the compare: the flags are its
  if (b >= 0)
    sse_rr(s, P66, UCOMISD, a, b);
  else
    sse_rm(s, P66, UCOMISD, a, fpr_off((int)f.frb()));
  emit_jcc_rel32(s, CC_P, 0);  // unordered
  slow.push_back(sink_xpc(s));
  // Ordered: ECX := 2 EQ + LT (ZF and CF), which picks the field's four
  // bytes (LT, GT, EQ, unordered: one store) and FPCC from two tables.
  emit_setcc_reg8(s, CC_E, RCX);
  emit_adc_reg(s, RCX, RCX, 0);
  load_table_word(s, RAX, compare_results.field, RCX);
  emit_store_disp32(s, crbit_off(4 * bf), RBX, RAX, 0);
  emit_and_imm32(s, RDX, (int32_t) ~(uint32_t)FPS_FPCC, 1);
  or_table_entry(s, RDX, compare_results.fpcc, RCX);
  emit_store_disp32(s, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, RDX, 1);
  helper_out_of_line(x, op, fp_descriptor(fop, bf, (int)f.fra(), (int)f.frb(), 0), slow);
  return true;
}

// stfiwx: the low word of FRS, stored as it is.
bool jit_stfiwx(xframe_s* x, const jit_operands& op) {
  if (emulated(x)) return false;
  jit_effective_address(x, op, true);
  jit_xlate_write(x, 3);
  emit_load_disp32(S(x), R11, fpr_off((int)fields<II_stfiwx>(op).frs()), RBX, 0);
  jit_put_umem32(x, R11, R10);
  jit_xlate_written(x);
  return true;
}

// Unless the flags give `cc` (or the earlier jump `skip` was taken), the
// interpreter's routine runs the word and control jumps to the word's end;
// returns that jump, for the caller to patch.
uint8_t* fallback_unless(xframe_s* x, const jit_operands& op, int cc, uint8_t* skip) {
  sink_struct* s = S(x);
  emit_jcc_rel32(s, cc, 0);
  uint8_t* taken = sink_xpc(s);
  jit_fallback(x, op.word, op.crack_id, op.index);
  emit_jmp_rel32(s, 0);
  uint8_t* to_end = sink_xpc(s);
  resolve_reference_here(s, skip);
  resolve_reference_here(s, taken);
  return to_end;
}

// The word a compatibility mode withdraws in problem state (PCR bit 2)
// runs the interpreter's routine, which raises the illegal-instruction
// interrupt; the code after this runs only otherwise. Returns the jump to
// patch to the word's end.
uint8_t* check_pcr_withdrawn(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  uint8_t* privileged = emit_pcr_withdrawn_test(s);
  return fallback_unless(x, op, CC_E, privileged);
}

// lfiwax, lfiwzx: the word at EA, sign- or zero-extended into FRT.
// Processors without the word, and those whose little-endian word loads
// keep the big-endian register image, keep the interpreter's routine.
bool jit_lfiw(xframe_s* x, const jit_operands& op) {
  if (emulated(x)) return false;
  ThreadState* T = x->frame->last_thread;
  bool algebraic = selectors(op).xo() == 855;
  if (!fpi::po_thread(T, PO_LE_REVERSE_REG)) return false;
  if (algebraic && (!fpi::po_thread(T, PO_LFIWAX_SUPPORTED) || !fpi::po_thread(T, PO_POWERPC_V202)))
    return false;
  if (!algebraic && !fpi::po_thread(T, PO_LFIWZX_SUPPORTED)) return false;
  uint8_t* to_end = algebraic ? nullptr : check_pcr_withdrawn(x, op);
  jit_effective_address(x, op, true);
  jit_xlate_read(x, 3);
  if (algebraic)
    jit_get_smem32(x, R11, R10);
  else
    jit_get_umem32(x, R11, R10);
  jit_set_FPR(x, (int)fields<II_lfiwax, II_lfiwzx>(op).frt(), R11, 0);
  if (to_end) resolve_reference_here(S(x), to_end);
  return true;
}

// --- loads and stores -------------------------------------------------------------------------

struct fp_mem_form {
  const char* name;
  bool single, store, update, indexed;
};

constexpr fp_mem_form fp_mem_forms[] = {
    {"lfd", false, false, false, false}, {"lfdu", false, false, true, false},
    {"lfdx", false, false, false, true}, {"lfdux", false, false, true, true},
    {"lfs", true, false, false, false},  {"lfsu", true, false, true, false},
    {"lfsx", true, false, false, true},  {"lfsux", true, false, true, true},
    {"stfd", false, true, false, false}, {"stfdu", false, true, true, false},
    {"stfdx", false, true, false, true}, {"stfdux", false, true, true, true},
    {"stfs", true, true, false, false},  {"stfsu", true, true, true, false},
    {"stfsx", true, true, false, true},  {"stfsux", true, true, true, true},
};

// By crack id: 1 + the index of its form, 0 for none. Constant data.
constexpr std::array<uint8_t, CRACK_ID_COUNT> fp_mem_by_id = [] {
  std::array<uint8_t, CRACK_ID_COUNT> by_id{};
  for (size_t k = 0; k < std::size(fp_mem_forms); k++)
    if (uint32_t i = crack_id_of(fp_mem_forms[k].name)) by_id[i] = (uint8_t)(k + 1);
  return by_id;
}();

const fp_mem_form* fp_mem_of(uint32_t id) {
  uint8_t k = id < CRACK_ID_COUNT ? fp_mem_by_id[id] : 0;
  return k ? &fp_mem_forms[k - 1] : nullptr;
}

// RCX := the double of the single in R11's low word, exactly (a signalling
// NaN stays signalling).
void single_to_double(xframe_s* x) {
  sink_struct* s = S(x);
  emit_mov_reg(s, RAX, R11, 0);
  emit_and_imm32(s, RAX, 0x7f800000, 0);
  emit_cmp_imm32(s, RAX, 0x7f800000, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* special = sink_xpc(s);
  int r = xmm_reserve();
  emit_movq_to_xmm(s, r, R11, 0);
  sse_rr(s, PF3, CVT, r, r);  // cvtss2sd: exact for every finite single
  emit_movq_from_xmm(s, RCX, r, 1);
  emit_jmp_rel32(s, 0);
  uint8_t* done = sink_xpc(s);
  resolve_reference_here(s, special);
  // Infinities and NaNs: sign, all-ones exponent, fraction moved up.
  emit_mov_reg(s, RCX, R11, 0);
  emit_shl_imm8(s, RCX, 29, 1);
  emit_mov_imm64(s, RAX, 0x000fffffffffffffull);
  emit_and_reg(s, RCX, RAX, 1);
  emit_mov_reg(s, RAX, R11, 0);
  emit_shr_imm8(s, RAX, 31, 0);
  emit_shl_imm8(s, RAX, 63, 1);
  emit_or_reg(s, RCX, RAX, 1);
  emit_mov_imm64(s, RAX, 0x7ff0000000000000ull);
  emit_or_reg(s, RCX, RAX, 1);
  resolve_reference_here(s, done);
}

// A double whose conversion to single needs denormalization (exponent at or
// below single's denormal range, not a zero) makes the interpreter's routine
// run the word; the code after this runs only for the others.
// Returns the jump to patch to the word's end.
uint8_t* check_single_store(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  jit_get_FPR(x, RAX, fprs(op).rt);
  emit_shl_imm8(s, RAX, 1, 1);
  emit_jcc_rel32(s, CC_E, 0);  // a zero
  uint8_t* zero = sink_xpc(s);
  emit_shr_imm8(s, RAX, 53, 1);
  emit_cmp_imm32(s, RAX, 896, 0);
  return fallback_unless(x, op, CC_A, zero);
}

// R11 := the single word of FRS: bits 0:1 || bits 5:34 of the double.
void double_to_single(xframe_s* x, int frs) {
  sink_struct* s = S(x);
  jit_get_FPR(x, R11, frs);
  emit_mov_reg(s, RAX, R11, 1);
  emit_shr_imm8(s, RAX, 29, 1);
  emit_and_imm32(s, RAX, 0x3fffffff, 0);
  emit_shr_imm8(s, R11, 32, 1);
  emit_and_imm32(s, R11, (int32_t)0xc0000000, 0);
  emit_or_reg(s, R11, RAX, 0);
}

// movq between XMM register xmm and the doubleword at [base] (a store when
// `store`).
void movq_ind(sink_struct* s, int xmm, int base, bool store) {
  x86_insn i;
  insn_init(&i,
            {store ? (uint8_t)0x66 : (uint8_t)0xf3, 0x0f, store ? (uint8_t)0xd6 : (uint8_t)0x7e});
  i.rex_inside = 1;
  i.rex_mask = 2;
  insn_set_ind(&i, xmm, base, 0);
  emit_insn(&i, s);
}

bool jit_fp_load_store(xframe_s* x, const jit_operands& op) {
  const fp_mem_form* f = fp_mem_of(op.crack_id);
  if (!f || emulated(x)) return false;
  // FRT (FRS), and RA and D where lfd has them (RA of the indexed forms too).
  const fpr_fields fp = fprs(op);
  OperandsOf<II_lfd> m{op.word};
  int ra = (int)m.ra();
  int32_t d = f->indexed ? 0 : m.d();
  if ((f->update && ra == 0) || (!f->single && !xframe_machine64(x))) return false;
  sink_struct* s = S(x);
  uint8_t* to_end = nullptr;
  if (f->store && f->single) to_end = check_single_store(x, op);
  jit_effective_address(x, op, f->indexed);
  int n = f->single ? 3 : 7;
  // Nothing needs the effective address after the look-up without update,
  // nor with a displacement in 64-bit mode, where RA grows by it in place
  // after the access: the look-up may then work on R9 itself.
  bool keep_ea = f->update && (f->indexed || !xframe_mode64(x));
  // A double that FRT's loop register holds moves between it and memory
  // directly where no byte swap is needed.
  int held = !f->single && xframe_modeLE(x) ? jit_fpr_host(x, fp.rt) : -1;
  int host = R10;
  if (f->store) {
    if (keep_ea)
      jit_xlate_write(x, n);
    else
      host = jit_xlate_consuming(x, n, true);
    if (f->single) {
      double_to_single(x, fp.rt);
      jit_put_umem32(x, R11, host);
    } else if (held >= 0) {
      movq_ind(s, held, host, true);
    } else {
      jit_get_FPR(x, R11, fp.rt);
      jit_put_umem64(x, R11, host);
    }
    jit_xlate_written(x);
  } else {
    if (keep_ea)
      jit_xlate_read(x, n);
    else
      host = jit_xlate_consuming(x, n, false);
    if (f->single) {
      jit_get_umem32(x, R11, host);
      single_to_double(x);
      jit_set_FPR(x, fp.rt, RCX, 0);
    } else if (held >= 0) {
      movq_ind(s, held, host, false);
      sse_rm(s, P66, 0xd6, held, fpr_off(fp.rt));  // movq m64, xmm
      emit_store_imm32_disp32(s, fpr_other_off(fp.rt), RBX, 0, 1);
      jit_note_fpr_synced(x, fp.rt);
    } else {
      jit_get_umem64(x, R11, host);
      jit_set_FPR(x, fp.rt, R11, 0);
    }
  }
  if (f->update) {
    // RA takes the address; a loop holding RA takes it in its register too
    // rather than reloading it from the cell just stored.
    if (keep_ea) {
      emit_store_disp32(s, gpr_off(ra), RBX, R9, 1);
      jit_sync_gpr(x, ra, R9);
    } else if (d) {
      jit_add_gpr_imm(x, ra, d);  // RA's cell grows by the displacement
    }
  }
  if (to_end) resolve_reference_here(s, to_end);
  return true;
}

}  // namespace

void jit_register_fp_translators(void) {
  jit_register_named("fmr fabs fnabs fneg fcpsgn", jit_fp_move);
  jit_register_named("fsel", jit_fsel);
  jit_register_named("mffs", jit_mffs);
  jit_register_named("frin friz frip frim", jit_round_integral);
  for (const arith_form& f : arith_forms) jit_register_with_record_form(f.name, jit_fp_arith);
  jit_register_named("fcmpu fcmpo", jit_fcmp);
  jit_register_named("fre frsqrte fres fres. frsqrtes frsqrtes.", jit_fp_estimate);
  jit_register_named("mtfsf mtfsf. mtfsfi mtfsfi.", jit_mtfs);
  jit_register_named("mtfsb0 mtfsb0. mtfsb1 mtfsb1.", jit_mtfsb);
  jit_register_named("stfiwx", jit_stfiwx);
  jit_register_named("lfiwax lfiwzx", jit_lfiw);
  jit_register_named(
      "fctid fctid. fctidz fctidz. fctiw fctiw. fctiwz fctiwz. fctidu fctidu. fctiduz fctiduz. "
      "fctiwu fctiwu. fctiwuz fctiwuz.",
      jit_fcti);
  for (const fp_mem_form& f : fp_mem_forms) jit_register_named(f.name, jit_fp_load_store);
}

bool jit_fp_word_is_steady(uint32_t word, uint32_t id) {
  // The single-precision stores may run the interpreter's routine in line.
  if (const fp_mem_form* f = fp_mem_of(id)) return !(f->store && f->single);
  static bool steady[CRACK_ID_COUNT];
  static bool built = false;
  if (!built) {
    built = true;
    for (const arith_form& f : arith_forms)
      if (uint32_t i = crack_id_named(f.name)) steady[i] = true;
    crack_each_named(
        "fcmpu fcmpo fmr fabs fnabs fneg fcpsgn fsel fctid fctidz fctiw fctiwz fctidu fctiduz "
        "fctiwu "
        "fctiwuz",
        [](uint32_t i, const char*, size_t) {
          if (i) steady[i] = true;
        });
  }
  // Record forms set CR1 through the helper, in line.
  return id < CRACK_ID_COUNT && steady[id] && !(word & 1);
}

// The FPSCR's FR, FI and FPRF from the pending roundings down, up and
// result, as rounding_bits_from_lanes builds them in translated code from
// the lanes [down, up] and [up, result] (vcmppd's lanes, then the class
// tests of the second: the roundings are zeros or normal numbers here).
void turbo_fold_fp_lanes(ThreadState* T) {
  uint64_t* l = T->turbo.fp_lanes;
  if (l[0] == LANES_NONE) return;
  auto zero = [](uint64_t u) { return (unsigned)((u & DBL_MAG) == 0); };
  auto negative = [](uint64_t u) { return (unsigned)(u >> 63); };
  unsigned differ = (unsigned)(double_of(l[0]) != double_of(l[1])) +
                    2 * (unsigned)(double_of(l[1]) != double_of(l[2]));
  unsigned index =
      differ + 4 * (zero(l[1]) + 2 * zero(l[2])) + 8 * (negative(l[1]) + 2 * negative(l[2]));
  uint64_t& f = T->_FPSCR.value;
  f = (f & ~(uint64_t)(FPS_FR | FPS_FI | FPS_FEX | FPS_FPRF)) | rounding_bits_of.entry[0][index];
  l[0] = LANES_NONE;
}

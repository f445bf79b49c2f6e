// Instruction translators of the fixed-point unit: arithmetic and logic that
// leaves the XER carries alone, extends and counts, multiply and divide,
// compares, the CR logical instructions and moves, rotates and the logical
// shifts, isel, and the LR and CTR moves. Each emits straight-line code on the
// register cells of the thread (RBX) with RAX, RCX, RDX and R9 to R11, and
// falls through to the next word. Forms whose result depends on XER carries
// or overflow, and words a translator cannot do exactly, are declined: the
// dispatch gives them to the interpreter's routine.
#include <cstring>

#include "isa/operands.h"
#include "fixedpoint/fx_env.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "turbo/turbo_internal.h"

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }
int w64(xframe_s* x) { return xframe_mode64(x); }
bool record(const jit_operands& op) { return selectors(op).rc(); }

ProcessorState* processor_of(xframe_s* x) {
  ThreadState* T = x->frame->last_thread;
  return T ? T->processor : nullptr;
}

// Processors that always set XER[FXCC] copy LT, GT and EQ of every compare
// and record form into it.
bool writes_fxcc(xframe_s* x) {
  ProcessorState* P = processor_of(x);
  return P && P->options[PO_FXCC_FIELD_IN_XER] && P->options[PO_FXCC_ALWAYS_SET];
}

// CR field f from the host flags of a compare, and XER's compare field
// from the same flags when the processor wants it: the field's four bytes
// are stored there too (its fourth byte is scratch; the EQ byte's 0 or 1
// clears the bit below), with the field itself in one store for field 0.
void set_field(xframe_s* x, int f, int is_signed) {
  uint8_t* at = xframe_xpc(x);
  bool fxcc = writes_fxcc(x);
  jit_set_crf_from_flags(x, f, is_signed, fxcc);
  // The flags still hold: a branch may use them, and store the field itself.
  jit_note_crf_flags(x, f, is_signed, at, fxcc);
}
bool overflow_form(const jit_operands& op) { return selectors(op).oe(); }

// CR0 from the value in r, compared with 0 in the width of the mode; no
// compare when the host flags are already those of it (`flags_hold`).
void record_cr0(xframe_s* x, int r, bool flags_hold = false) {
  if (!flags_hold) emit_cmp_imm32(S(x), r, 0, w64(x));
  set_field(x, 0, 1);
}

// The ISA masks, bit 0 the most significant, wrapping when mb > me.
uint64_t mask64(unsigned mb, unsigned me) {
  uint64_t hi = ~0ull >> mb, lo = ~0ull << (63 - me);
  return mb <= me ? (hi & lo) : (hi | lo);
}

// `flags_hold`: the last host operation left the flags of the compare with 0.
void store_result(xframe_s* x, int n, int r, bool rc, bool flags_hold = false) {
  jit_set_GPR(x, n, r);
  if (rc) record_cr0(x, r, flags_hold);
}

// --- arithmetic -----------------------------------------------------------------------------

// r <op>= GPR n, the register cell read as the operand (opcode: the
// "reg, r/m" form: 0x03 add, 0x0B or, 0x23 and, 0x2B sub, 0x33 xor, 0x3B cmp).
void op_gpr(xframe_s* x, uint8_t opcode, int r, int n, int w) {
  x86_insn i;
  insn_init(&i, {opcode});
  int h = jit_gpr_host(x, n);
  if (h >= 0)
    insn_set_regreg(&i, h, r, w);
  else
    insn_set_disp32(&i, r, gpr_off(n), RBX, w);
  emit_insn(&i, S(x));
}

// <op> [GPR n's cell], r in the machine's width, for a result that is not
// recorded and lands in one of its sources (opcode: the "r/m, reg" form:
// 0x01 add, 0x09 or, 0x21 and, 0x29 sub, 0x31 xor).
void op_in_gpr(xframe_s* x, uint8_t opcode, int n, int r) {
  x86_insn i;
  insn_init(&i, {opcode});
  int h = jit_gpr_host(x, n);
  if (h >= 0) {
    // On the loop register, which then goes to the cell.
    insn_set_regreg(&i, h, r, 1);
    emit_insn(&i, S(x));
    emit_store_disp32(S(x), gpr_off(n), RBX, h, 1);
    jit_note_gpr_synced(x, n);
    return;
  }
  insn_set_disp32(&i, r, gpr_off(n), RBX, xframe_machine64(x));
  emit_insn(&i, S(x));
}

// <op> [GPR n's cell], imm32 sign-extended, in the machine's width (digit of
// 0x81: 0 add, 1 or, 6 xor).
void op_imm_in_gpr(xframe_s* x, int digit, int n, int32_t imm) {
  x86_insn i;
  insn_init(&i, {0x81});
  int h = jit_gpr_host(x, n);
  if (h >= 0) {
    insn_set_regreg(&i, h, digit, 1);
    emit_insn(&i, S(x));
    sink_emit4(S(x), (uint32_t)imm);
    emit_store_disp32(S(x), gpr_off(n), RBX, h, 1);
    jit_note_gpr_synced(x, n);
    return;
  }
  insn_set_disp32(&i, digit, gpr_off(n), RBX, xframe_machine64(x));
  emit_insn(&i, S(x));
  sink_emit4(S(x), (uint32_t)imm);
}

// <op> GPR n's cell in place with GPR `src` (the "r/m, reg" opcode as for
// op_in_gpr): straight from src's loop register when it has one.
void op_in_gpr_from(xframe_s* x, uint8_t opcode, int n, int src) {
  int h = jit_gpr_host(x, src);
  if (h < 0) {
    h = RAX;
    jit_get_GPR(x, RAX, src);
  }
  op_in_gpr(x, opcode, n, h);
}

// The host register a word computes its result for GPR n in: n's loop
// register, unless the word reads `source` after it began computing (a
// source that is n itself), else `otherwise`.
int result_reg(xframe_s* x, int n, int source, int otherwise = RAX) {
  int h = jit_gpr_host(x, n);
  return h >= 0 && n != source ? h : otherwise;
}

// r = GPR n (RAX taking what the word before left in it).
void get_gpr_into(xframe_s* x, int r, int n) {
  if (r == RAX)
    jit_get_GPR(x, RAX, n);
  else
    jit_load_gpr(x, r, n, 1);
}

bool jit_add(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_add, II_addo>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (overflow_form(op)) return false;
  if (!record(op) && (rt == ra || rt == rb)) {
    op_in_gpr_from(x, 0x01, rt, rt == ra ? rb : ra);
    return true;
  }
  int r = result_reg(x, rt, ra);
  get_gpr_into(x, r, rb);
  op_gpr(x, 0x03, r, ra, 1);
  store_result(x, rt, r, record(op));
  return true;
}

bool jit_subf(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_subf, II_subfo>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (overflow_form(op)) return false;
  if (!record(op) && rt == rb && ra != rb) {
    op_in_gpr_from(x, 0x29, rt, ra);
    return true;
  }
  int r = result_reg(x, rt, ra);
  get_gpr_into(x, r, rb);
  op_gpr(x, 0x2B, r, ra, 1);
  store_result(x, rt, r, record(op));
  return true;
}

bool jit_neg(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_neg, II_nego>(op);
  int rt = (int)f.rt(), ra = (int)f.ra();
  if (overflow_form(op)) return false;
  if (!record(op) && rt == ra) {
    if (int h = jit_gpr_host(x, rt); h >= 0) {
      emit_neg(S(x), h, 1);
      emit_store_disp32(S(x), gpr_off(rt), RBX, h, 1);
      jit_note_gpr_synced(x, rt);
      return true;
    }
    x86_insn i;  // neg [rt's cell]
    insn_init(&i, {0xf7});
    insn_set_disp32(&i, 3, gpr_off(rt), RBX, xframe_machine64(x));
    emit_insn(&i, S(x));
    return true;
  }
  int r = result_reg(x, rt, -1);
  get_gpr_into(x, r, ra);
  emit_neg(S(x), r, 1);
  store_result(x, rt, r, record(op));
  return true;
}

bool jit_addi(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_addi, II_addis>(op);
  int rt = (int)f.rt(), ra = (int)f.ra();
  int32_t imm = f.si();
  if (selectors(op).po() == 15) imm = (int32_t)((uint32_t)imm << 16);  // addis
  if (int ht = jit_gpr_host(x, rt); ht >= 0 && rt != ra) {
    // Into RT's loop register, then its cell.
    sink_struct* s = S(x);
    int ha = ra ? jit_gpr_host(x, ra) : -1;
    if (ra == 0) {
      emit_mov_imm32(s, ht, (uint32_t)imm, 1);
    } else if (ha >= 0) {
      emit_lea_disp32(s, ht, imm, ha);
    } else {
      emit_load_disp32(s, ht, gpr_off(ra), RBX, 1);
      if (imm) emit_add_imm32(s, ht, imm, 1);
    }
    emit_store_disp32(s, gpr_off(rt), RBX, ht, 1);
    jit_note_gpr_synced(x, rt);
    return true;
  }
  if (ra == 0) {
    emit_store_imm32_disp32(S(x), gpr_off(rt), RBX, imm, 1);
    return true;
  }
  if (rt == ra) {
    // In place: a counter step, or nothing at all.
    if (jit_gpr_host(x, rt) >= 0) {
      if (imm) jit_add_gpr_imm(x, rt, imm);
    } else if (imm == (int8_t)imm) {
      if (imm) emit_add_disp32_imm8(S(x), gpr_off(rt), RBX, (int8_t)imm, 1);
    } else {
      op_imm_in_gpr(x, 0, rt, imm);
    }
    return true;
  }
  jit_get_GPR(x, RAX, ra);
  if (imm) emit_add_imm32(S(x), RAX, imm, 1);
  jit_set_GPR(x, rt, RAX);
  return true;
}

bool jit_mulli(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_mulli>(op);
  int rt = (int)f.rt(), ra = (int)f.ra();
  int src = jit_gpr_host(x, ra);
  if (src < 0) {
    src = R9;
    jit_get_GPR(x, R9, ra);
  }
  int r = result_reg(x, rt, -1);
  emit_imul_imm32(S(x), r, src, f.si(), 1);
  jit_set_GPR(x, rt, r);
  return true;
}

bool jit_mulld(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_mulld, II_mulldo>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (overflow_form(op)) return false;
  int r = result_reg(x, rt, rb);
  get_gpr_into(x, r, ra);
  x86_insn i;  // imul r, [rb's cell] (or its loop register)
  insn_init(&i, {0x0f, 0xaf});
  if (int hb = jit_gpr_host(x, rb); hb >= 0)
    insn_set_regreg(&i, hb, r, 1);
  else
    insn_set_disp32(&i, r, gpr_off(rb), RBX, 1);
  emit_insn(&i, S(x));
  store_result(x, rt, r, record(op));
  return true;
}

// The full product of the signed low words.
bool jit_mullw(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_mullw, II_mullwo>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (overflow_form(op)) return false;
  jit_get_GPR(x, R9, ra);
  jit_get_GPR(x, R10, rb);
  emit_movsxd(S(x), R9, R9);
  emit_movsxd(S(x), R10, R10);
  emit_imul_reg(S(x), R9, R10, 1);
  store_result(x, rt, R9, record(op));
  return true;
}

bool jit_mulhd(xframe_s* x, const jit_operands& op, bool is_signed) {
  auto f = fields<II_mulhd, II_mulhdu>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (record(op)) return false;
  jit_get_GPR(x, RAX, ra);
  jit_get_GPR(x, R9, rb);
  if (is_signed)
    emit_imul1(S(x), R9, 1);
  else
    emit_mul(S(x), R9, 1);
  jit_set_GPR(x, rt, RDX);
  return true;
}

// cmpb: each byte of RA 0xFF where the bytes of RS and RB are equal, else
// 0. A byte of their difference is nonzero exactly when bit 7 of
// ((d & 0x7F) + 0x7F) | d is set; no sum carries out of its byte.
bool jit_cmpb(xframe_s* x, const jit_operands& op) {
  ProcessorState* P = processor_of(x);
  if (!P || !P->options[PO_POWERPC_V202]) return false;
  sink_struct* s = S(x);
  auto f = fields<II_cmpb>(op);
  jit_get_GPR(x, RAX, (int)f.rs());
  jit_get_GPR(x, R9, (int)f.rb());
  emit_xor_reg(s, RAX, R9, 1);
  emit_mov_imm64(s, R10, 0x7F7F7F7F7F7F7F7Full);
  emit_mov_reg(s, R9, RAX, 1);
  emit_and_reg(s, R9, R10, 1);
  emit_add_reg(s, R9, R10, 1);
  emit_or_reg(s, R9, RAX, 1);
  emit_not(s, R9, 1);
  emit_mov_imm64(s, R10, 0x8080808080808080ull);
  emit_and_reg(s, R9, R10, 1);
  emit_shr_imm8(s, R9, 7, 1);
  emit_imul_imm32(s, R9, R9, 0xFF, 1);
  jit_set_GPR(x, (int)f.ra(), R9);
  return true;
}

// maddld: the low doubleword of RA x RB + RC. maddhd, maddhdu: the high
// doubleword of the 128-bit product plus RC, signed or unsigned (RC
// extended to 128 bits alike).
bool jit_madd(xframe_s* x, const jit_operands& op, int kind) {
  sink_struct* s = S(x);
  auto f = fields<II_maddld, II_maddhd, II_maddhdu>(op);
  jit_get_GPR(x, RAX, (int)f.ra());
  jit_get_GPR(x, R9, (int)f.rb());
  jit_get_GPR(x, RCX, (int)f.rc());
  if (kind == 0) {
    emit_imul_reg(s, RAX, R9, 1);
    emit_add_reg(s, RAX, RCX, 1);
    jit_set_GPR(x, (int)f.rt(), RAX);
    return true;
  }
  bool is_signed = kind == 1;
  if (is_signed)
    emit_imul1(s, R9, 1);
  else
    emit_mul(s, R9, 1);
  emit_mov_reg(s, R9, RCX, 1);
  if (is_signed)
    emit_sar_imm8(s, R9, 63, 1);
  else
    emit_xor_reg(s, R9, R9, 1);
  emit_add_reg(s, RAX, RCX, 1);
  emit_adc_reg(s, RDX, R9, 1);
  jit_set_GPR(x, (int)f.rt(), RDX);
  return true;
}

// extswsli: the low word of RS sign-extended, then shifted left by SH.
bool jit_extswsli(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_extswsli, II_extswsli_dot>(op);
  int ra = (int)f.ra();
  int r = result_reg(x, ra, -1);
  get_gpr_into(x, r, (int)f.rs());
  emit_movsxd(S(x), r, r);
  if (f.sh()) emit_shl_imm8(S(x), r, (int)f.sh(), 1);
  store_result(x, ra, r, record(op));
  return true;
}

// The high word of the product of the low words, in both halves of RT.
bool jit_mulhw(xframe_s* x, const jit_operands& op, bool is_signed) {
  auto f = fields<II_mulhw, II_mulhwu>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (record(op)) return false;
  sink_struct* s = S(x);
  jit_load_gpr(x, RAX, ra, 0);
  jit_load_gpr(x, R9, rb, 0);
  if (is_signed)
    emit_imul1(s, R9, 0);
  else
    emit_mul(s, R9, 0);
  emit_mov_reg(s, RAX, RDX, 0);
  emit_shl_imm8(s, RDX, 32, 1);
  emit_or_reg(s, RAX, RDX, 1);
  jit_set_GPR(x, rt, RAX);
  return true;
}

// A signed divide by -1, on a cold path: the quotient is the negated
// dividend, but the most negative one overflows and leaves for the
// interpreter (RAX holds the dividend; `w` is 1 for doublewords).
void divide_by_minus_one(xframe_s* x, uint32_t w) {
  sink_struct* s = S(x);
  emit_neg(s, RAX, (int)w);
  emit_jcc_abs(s, CC_O, xstubs.exit_invalid);
}

// The dividend in RAX and the divisor in R9: whole doublewords, or the low
// words zero-extended for the 32-bit forms.
static void divide_operands(xframe_s* x, int ra, int rb, int w) {
  if (w) {
    jit_get_GPR(x, RAX, ra);
    jit_get_GPR(x, R9, rb);
  } else {
    jit_load_gpr(x, RAX, ra, 0);
    jit_load_gpr(x, R9, rb, 0);
  }
}

// Divides whose divisor is 0 (or, signed, the most negative dividend by -1)
// leave for the interpreter before anything changes.
bool jit_divd(xframe_s* x, const jit_operands& op, bool is_signed, int w) {
  auto f = fields<II_divd, II_divdu, II_divw, II_divwu>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  if (overflow_form(op) || (record(op) && w == 0)) return false;
  sink_struct* s = S(x);
  divide_operands(x, ra, rb, w);
  emit_test_reg(s, R9, R9, w);
  emit_jcc_abs(s, CC_E, xstubs.exit_invalid);
  if (is_signed) {
    // idiv faults on the overflowing quotient: -1 takes the cold path.
    emit_cmp_imm32(s, R9, -1, w);
    emit_jcc_rel32(s, CC_E, 0);
    uint8_t* minus_one = sink_xpc(s);
    emit_cqo(s, w);
    emit_idiv(s, R9, w);
    jit_cold_path(x, minus_one, divide_by_minus_one, (uint32_t)w);
  } else {
    emit_xor_reg(s, RDX, RDX, 0);
    emit_div(s, R9, w);
  }
  // The 32-bit divides leave the quotient zero-extended in RAX; divw writes
  // it sign-extended unless the processor clears the high word.
  if (!w && is_signed) {
    ProcessorState* P = processor_of(x);
    if (!(P && P->options[PO_DIVW_CLEARS_RT0_31])) emit_movsxd(s, RAX, RAX);
  }
  store_result(x, rt, RAX, record(op));
  return true;
}

// modsw, modsd, moduw, modud: the remainder of the host's divide, 0 for a
// zero divisor and (signed) for a divisor of -1, as the interpreter gives
// them; modsw sign-extends its word.
bool jit_mod(xframe_s* x, const jit_operands& op, bool is_signed, int w) {
  auto f = fields<II_modsd, II_modsw, II_modud, II_moduw>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  sink_struct* s = S(x);
  divide_operands(x, ra, rb, w);
  emit_xor_reg(s, RDX, RDX, 0);
  emit_test_reg(s, R9, R9, w);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* zero = sink_xpc(s);
  uint8_t* minus_one = nullptr;
  if (is_signed) {
    emit_cmp_imm32(s, R9, -1, w);
    emit_jcc_rel32(s, CC_E, 0);
    minus_one = sink_xpc(s);
    emit_cqo(s, w);
    emit_idiv(s, R9, w);
    if (!w) emit_movsxd(s, RDX, RDX);
  } else {
    emit_div(s, R9, w);
  }
  resolve_reference_here(s, zero);
  if (minus_one) resolve_reference_here(s, minus_one);
  jit_set_GPR(x, rt, RDX);
  return true;
}

// --- the carrying adds and subtracts, and the algebraic shifts -------------------------------

// Processors that track the offset carry (OC) in XER: addc and subfc set it.
bool tracks_oc(xframe_s* x) {
  ProcessorState* P = processor_of(x);
  return P && P->options[PO_XER_OC_BEHAVIOR];
}

constexpr int32_t XER_OC_BIT = 28;

// XER[OC] from the low bit of r (clobbers R10).
void store_oc(xframe_s* x, int r) {
  sink_struct* s = S(x);
  emit_load_disp32(s, R10, TOFF(rest_of_xer), RBX, 1);
  emit_and_imm32(s, R10, ~(1 << XER_OC_BIT), 1);
  emit_shl_imm8(s, r, XER_OC_BIT, 1);
  emit_or_reg(s, R10, r, 1);
  emit_store_disp32(s, TOFF(rest_of_xer), RBX, R10, 1);
}

// The offset carry of RAX + R9 + RCX: out of 48 bits when the high 16 bits
// of RA are 0, out of 24 bits otherwise (uses RDX, R10, R11).
void offset_carry(xframe_s* x, int ra) {
  sink_struct* s = S(x);
  emit_mov_reg(s, RDX, RAX, 1);
  emit_shl_imm8(s, RDX, 16, 1);
  emit_shr_imm8(s, RDX, 16, 1);
  emit_mov_reg(s, R11, R9, 1);
  emit_shl_imm8(s, R11, 16, 1);
  emit_shr_imm8(s, R11, 16, 1);
  emit_add_reg(s, RDX, R11, 1);
  emit_add_reg(s, RDX, RCX, 1);
  emit_shr_imm8(s, RDX, 48, 1);
  emit_mov_reg(s, R11, RAX, 0);
  emit_and_imm32(s, R11, 0xFFFFFF, 0);
  emit_mov_reg(s, R10, R9, 0);
  emit_and_imm32(s, R10, 0xFFFFFF, 0);
  emit_add_reg(s, R11, R10, 1);
  emit_add_reg(s, R11, RCX, 1);
  emit_shr_imm8(s, R11, 24, 1);
  jit_load_gpr(x, R10, ra, 1);
  emit_shr_imm8(s, R10, 48, 1);
  emit_cmovcc_reg(s, CC_NE, RDX, R11, 1);
  store_oc(x, RDX);
}

// XER[CA] from the low byte of `ca` and, when this thread keeps it (a cell
// refreshed on each entry), XER[CA32] from the low byte of `ca32`.
void store_carries(xframe_s* x, int ca, int ca32) {
  sink_struct* s = S(x);
  emit_store8_disp32(s, TOFF(ca), RBX, ca);
  emit_cmp8_imm_disp32(s, TOFF(xer32_enabled), RBX, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* skip = sink_xpc(s);
  emit_store8_disp32(s, TOFF(ca32), RBX, ca32);
  resolve_reference_here(s, skip);
}

enum b_source { B_REG, B_ZERO, B_ONES, B_IMM };
enum c_source { C_ZERO, C_ONE, C_CA };

// RT = (~)RA + B + carry-in, with CA the carry out of the mode's width and
// CA32 the carry out of the low word.
bool jit_add_carrying(xframe_s* x, const jit_operands& op, bool not_a, b_source b, c_source c,
                      bool rc, bool sets_oc = false) {
  if (b != B_IMM && overflow_form(op)) return false;
  sink_struct* s = S(x);
  int rt, ra, rb = 0;
  int32_t si = 0;
  if (b == B_REG) {
    auto f = fields<II_addc, II_addco, II_subfc, II_adde, II_subfe>(op);
    rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  } else if (b == B_IMM) {
    auto f = fields<II_addic, II_addic_dot, II_subfic>(op);
    rt = (int)f.rt(), ra = (int)f.ra(), si = f.si();
  } else {
    auto f = fields<II_addze, II_addme, II_subfze, II_subfme>(op);
    rt = (int)f.rt(), ra = (int)f.ra();
  }
  jit_load_gpr(x, RAX, ra, 1);
  if (not_a) emit_not(s, RAX, 1);
  switch (b) {
    case B_REG:
      jit_load_gpr(x, R9, rb, 1);
      break;
    case B_ZERO:
      emit_xor_reg(s, R9, R9, 0);
      break;
    case B_ONES:
      emit_mov_imm32(s, R9, (uint32_t)-1, 1);
      break;
    case B_IMM:
      emit_mov_imm32(s, R9, (uint32_t)si, 1);
      break;
  }
  if (sets_oc && tracks_oc(x)) {
    if (c == C_CA)
      emit_movzx8_disp32(s, RCX, TOFF(ca), RBX);
    else
      emit_mov_imm32(s, RCX, c == C_ONE ? 1 : 0, 0);
    offset_carry(x, ra);
  }
  // The carry-in into the host's CF, or a plain ADD without one.
  auto add = [&](int a, int b, int w) {
    if (c == C_ZERO) {
      emit_add_reg(s, a, b, w);
      return;
    }
    if (c == C_ONE)
      emit_stc(s);
    else
      emit_bt_disp32_imm8(s, TOFF(ca), RBX, 0);
    emit_adc_reg(s, a, b, w);
  };
  // The low-word carry from the same addition on the words, then the
  // doubleword one (needed only in 64-bit mode: in 32-bit mode CA is the
  // low word's).
  emit_mov_reg(s, RDX, RAX, 0);
  add(RDX, R9, 0);
  emit_setcc_reg8(s, CC_B, RDX);
  add(RAX, R9, 1);
  if (w64(x)) emit_setcc_reg8(s, CC_B, R11);
  jit_set_GPR(x, rt, RAX);
  store_carries(x, w64(x) ? R11 : RDX, RDX);
  if (rc) record_cr0(x, RAX);
  return true;
}

// sraw srawi srad sradi: the sign-extended source shifted right, CA set when
// it is negative and 1 bits were shifted out. A word shift works on the
// sign-extended word, where counts 32 to 63 give the sign everywhere.
bool jit_shift_algebraic(xframe_s* x, const jit_operands& op, int w, bool immediate) {
  ProcessorState* P = processor_of(x);
  sink_struct* s = S(x);
  int rs, ra, rb = 0;
  unsigned n = 0;  // the immediate count
  if (!immediate) {
    auto f = fields<II_sraw, II_srad>(op);
    rs = (int)f.rs(), ra = (int)f.ra(), rb = (int)f.rb();
  } else if (w) {
    auto f = fields<II_sradi>(op);
    rs = (int)f.rs(), ra = (int)f.ra(), n = f.sh();
  } else {
    auto f = fields<II_srawi>(op);
    rs = (int)f.rs(), ra = (int)f.ra(), n = f.sh();
  }
  if (P->options[PO_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO] && tracks_oc(x)) {
    emit_xor_reg(s, RDX, RDX, 0);
    store_oc(x, RDX);
  }
  jit_load_gpr(x, R9, rs, w);
  if (!w) emit_movsxd(s, R9, R9);
  emit_xor_reg(s, RDX, RDX, 0);
  emit_mov_reg(s, RAX, R9, 1);
  uint8_t* big = nullptr;
  if (immediate) {
    if (n) {
      emit_sar_imm8(s, RAX, (int)n, 1);
      // Bits shifted out: the source's low n bits.
      emit_mov_imm64(s, R10, (1ull << n) - 1);
      emit_test_reg(s, R9, R10, 1);
      emit_setcc_reg8(s, CC_NE, RDX);
    }
  } else {
    jit_load_gpr(x, RCX, rb, 0);
    if (w) {
      // Counts of 64 and up shift everything out.
      emit_test_imm32(s, RCX, 0x40, 0);
      emit_jcc_rel32(s, CC_NE, 0);
      big = sink_xpc(s);
    }
    emit_and_imm32(s, RCX, 63, 0);
    emit_shift_cl(s, 7, RAX, 1);
    // Bits were shifted out when shifting back does not give the source.
    emit_mov_reg(s, R10, RAX, 1);
    emit_shift_cl(s, 4, R10, 1);
    emit_cmp_reg(s, R10, R9, 1);
    emit_setcc_reg8(s, CC_NE, RDX);
    if (big) {
      emit_jmp_rel32(s, 0);
      uint8_t* done = sink_xpc(s);
      resolve_reference_here(s, big);
      emit_sar_imm8(s, RAX, 63, 1);
      emit_test_reg(s, R9, R9, 1);
      emit_setcc_reg8(s, CC_NE, RDX);
      resolve_reference_here(s, done);
    }
  }
  // Only a negative source carries.
  emit_test_reg(s, R9, R9, 1);
  emit_setcc_reg8(s, CC_S, RCX);
  emit_and_reg(s, RDX, RCX, 0);
  jit_set_GPR(x, ra, RAX);
  store_carries(x, RDX, RDX);
  if (record(op)) record_cr0(x, RAX);
  return true;
}

// --- logical, extend, count -----------------------------------------------------------------

enum logic_e { L_AND, L_ANDC, L_OR, L_ORC, L_XOR, L_NAND, L_NOR, L_EQV };

bool jit_logical(xframe_s* x, const jit_operands& op, logic_e kind) {
  sink_struct* s = S(x);
  auto f = fields<II_and, II_andc, II_or, II_orc, II_xor, II_nand, II_nor, II_eqv>(op);
  int rs = (int)f.rs(), ra = (int)f.ra(), rb = (int)f.rb();
  if (kind == L_OR && rs == rb && !record(op)) {
    // mr, and or r,r,r: with the machine's turbo/nop setting a no-op here,
    // and or 1,1,1 the idle halt when turbo/delay_on_priority_low is set
    // too. Without it the priority hints set the thread's priority and
    // TSRL through a callout (the interpreter's routine in parallel turbo or
    // while TSRL has register triggers), while a NOOP trigger is armed
    // or 10,10,10 to or 30,30,30 stay with the interpreter, and every other
    // form is a no-op. Arming a trigger drops every translation, so the
    // check holds.
    if (rs == ra) {
      GenericMachine* M = xframe_machine(x);
      if (!M) return false;
      if (M->mach_conf.turbo_nop) {
        if (rs == 1 && M->mach_conf.turbo_delay_on_priority_low) jit_support_halt(x);
        return true;
      }
      if (SMTA_CONVERT_OR_VALUE(rs) != -1) {
        ThreadState* T = x->frame->last_thread;
        if (xframe_is_pturbo(x) || !T || T->_TSRL.trig) return false;
        x->frame->regtrigger_code = 1;
        jit_smt_priority(x, rs);
        return true;
      }
      return !(rs >= 10 && rs <= 30 && fxenv_assoc_trigger_armed(M, "NOOP"));
    }
    int r = result_reg(x, ra, -1);  // mr: into RA's loop register when it has one
    get_gpr_into(x, r, rs);
    jit_set_GPR(x, ra, r);
    return true;
  }
  if (!record(op) && (kind == L_AND || kind == L_OR || kind == L_XOR) && (ra == rs || ra == rb)) {
    static const uint8_t in_place[] = {0x21, 0, 0x09, 0, 0x31};
    op_in_gpr_from(x, in_place[kind], ra, ra == rs ? rb : rs);
    return true;
  }
  int r = result_reg(x, ra, rs);
  get_gpr_into(x, r, rb);
  if (kind == L_ANDC || kind == L_ORC) emit_not(s, r, 1);
  switch (kind) {
    case L_AND:
    case L_ANDC:
    case L_NAND:
      op_gpr(x, 0x23, r, rs, 1);
      break;
    case L_OR:
    case L_ORC:
    case L_NOR:
      op_gpr(x, 0x0B, r, rs, 1);
      break;
    case L_XOR:
    case L_EQV:
      op_gpr(x, 0x33, r, rs, 1);
      break;
  }
  bool inverted = kind == L_NAND || kind == L_NOR || kind == L_EQV;
  if (inverted) emit_not(s, r, 1);
  // The 64-bit AND, OR or XOR sets SF and ZF of the result and clears OF
  // and CF: in 64-bit mode the flags of the compare with 0 (NOT sets none).
  store_result(x, ra, r, record(op), !inverted && w64(x));
  return true;
}

// ori, oris, xori, xoris, andi., andis.
bool jit_logical_imm(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  auto f = fields<II_ori, II_oris, II_xori, II_xoris, II_andi_dot, II_andis_dot>(op);
  int rs = (int)f.rs(), ra = (int)f.ra();
  uint32_t primary = selectors(op).po();
  bool shifted = primary & 1;
  uint32_t mask = shifted ? f.ui() << 16 : f.ui();
  if (primary == 24 && rs == 0 && ra == 0 && f.ui() == 0) return true;  // nop
  if (primary == 26 && f.ui() == 0 && rs == ra && rs <= 2) {
    // xori 0,0,0 idles: the run loop charges the machine's no-op delay.
    // xori 1,1,0 and 2,2,0 switch bit-accurate mode: the interpreter's routine.
    if (rs != 0) return false;
    emit_jmp_abs(s, xstubs.exit_delay_1000);
    return true;
  }
  bool and_form = primary == 28 || primary == 29;
  if (!and_form && rs == ra) {
    // In place: nothing to do for 0, else one OR or XOR on the cell.
    if (mask == 0) return true;
    if (mask <= 0x7FFFFFFF) {
      op_imm_in_gpr(x, primary <= 25 ? 1 : 6, ra, (int32_t)mask);
      return true;
    }
  }
  jit_get_GPR(x, RAX, rs);
  if (mask <= 0x7FFFFFFF) {
    // The immediate as the host's sign-extended one, which it equals.
    const int32_t imm = (int32_t)mask;
    if (primary <= 25)
      emit_or_imm32(s, RAX, imm, 1);
    else if (primary <= 27)
      emit_xor_imm32(s, RAX, imm, 1);
    else
      emit_and_imm32(s, RAX, imm, 1);
  } else {
    emit_mov_imm32(s, R9, mask, 0);
    switch (primary) {
      case 24:
      case 25:
        emit_or_reg(s, RAX, R9, 1);
        break;
      case 26:
      case 27:
        emit_xor_reg(s, RAX, R9, 1);
        break;
      default:  // andi. andis.
        emit_and_reg(s, RAX, R9, 1);
        break;
    }
  }
  // andi. and andis. in 64-bit mode, andi. in 32-bit mode too (bits 31 and
  // 63 of the result are 0): the AND's flags are the compare's.
  store_result(x, ra, RAX, primary == 28 || primary == 29, w64(x) || primary == 28);
  return true;
}

bool jit_extend(xframe_s* x, const jit_operands& op, int bytes) {
  auto f = fields<II_extsb, II_extsh, II_extsw>(op);
  int rs = (int)f.rs(), ra = (int)f.ra();
  int r = result_reg(x, ra, -1);
  get_gpr_into(x, r, rs);
  if (bytes == 1)
    emit_movsx8(S(x), r, r);
  else if (bytes == 2)
    emit_movsx16(S(x), r, r);
  else
    emit_movsxd(S(x), r, r);
  store_result(x, ra, r, record(op));
  return true;
}

// Leading zeros of the doubleword or the low word (64 or 32 for zero).
bool jit_cntlz(xframe_s* x, const jit_operands& op, int w) {
  auto f = fields<II_cntlzw, II_cntlzd>(op);
  int rs = (int)f.rs(), ra = (int)f.ra();
  sink_struct* s = S(x);
  jit_load_gpr(x, RAX, rs, w);
  emit_mov_imm32(s, R9, (uint32_t)-1, 1);
  emit_mov_imm32(s, R10, (uint32_t)(w ? 63 : 31), 1);
  emit_bsr(s, RAX, RAX, w);
  emit_cmovcc_reg(s, CC_E, RAX, R9, 1);
  emit_sub_reg(s, R10, RAX, 1);
  store_result(x, ra, R10, record(op));
  return true;
}

bool jit_popcnt(xframe_s* x, const jit_operands& op, int width) {
  auto f = fields<II_popcntw, II_popcntd>(op);
  int rs = (int)f.rs(), ra = (int)f.ra();
  if (!turbo_host_has_popcnt) return false;
  sink_struct* s = S(x);
  jit_get_GPR(x, RAX, rs);
  if (width == 8) {
    emit_popcnt(s, R9, RAX, 1);
  } else {
    emit_mov_reg(s, RCX, RAX, 0);
    emit_shr_imm8(s, RAX, 32, 1);
    emit_popcnt(s, R9, RAX, 1);
    emit_shl_imm8(s, R9, 32, 1);
    emit_popcnt(s, RCX, RCX, 1);
    emit_or_reg(s, R9, RCX, 1);
  }
  jit_set_GPR(x, ra, R9);
  return true;
}

// --- compares, CR logic and moves, isel --------------------------------------------------------

bool jit_cmp_regs(xframe_s* x, const jit_operands& op, bool is_signed) {
  auto f = fields<II_cmp, II_cmpl>(op);
  int bf = (int)f.bf(), l = (int)f.L(), ra = (int)f.ra(), rb = (int)f.rb();
  // RA's value may still be in RAX (the word compares its low word alone),
  // or be in its loop register.
  int a = jit_gpr_host(x, ra);
  if (a < 0) {
    a = RAX;
    if (!jit_rax_forwarded(x, ra)) jit_load_gpr(x, RAX, ra, l);
  }
  op_gpr(x, 0x3B, a, rb, l);
  set_field(x, bf, is_signed);
  return true;
}

bool jit_cmp_imm(xframe_s* x, const jit_operands& op, bool is_signed) {
  int bf, l, ra;
  int32_t imm;
  if (is_signed) {
    auto f = fields<II_cmpi>(op);
    bf = (int)f.bf(), l = (int)f.L(), ra = (int)f.ra(), imm = f.si();
  } else {
    auto f = fields<II_cmpli>(op);
    bf = (int)f.bf(), l = (int)f.L(), ra = (int)f.ra(), imm = (int32_t)f.ui();
  }
  sink_struct* s = S(x);
  if (int a = jit_gpr_host(x, ra); a >= 0)
    emit_cmp_imm32(s, a, imm, l);
  else
    emit_cmp_disp32_imm32(s, gpr_off(ra), RBX, imm, l);
  set_field(x, bf, is_signed);
  return true;
}

// crand ... crxor: the extended opcode's bits name the operation.
bool jit_crlogical(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  auto f =
      fields<II_crand, II_crandc, II_creqv, II_crnand, II_crnor, II_cror, II_crorc, II_crxor>(op);
  uint32_t xo = selectors(op).xo();
  emit_movzx8_disp32(s, R9, crbit_off(f.ba()), RBX);
  emit_movzx8_disp32(s, R10, crbit_off(f.bb()), RBX);
  if (xo == 129 || xo == 417) emit_xor_imm32(s, R10, 1, 0);  // crandc crorc
  switch (xo) {
    case 257:  // crand
    case 129:
    case 225:  // crnand
      emit_and_reg(s, R9, R10, 0);
      break;
    case 449:  // cror
    case 417:
    case 33:  // crnor
      emit_or_reg(s, R9, R10, 0);
      break;
    case 193:  // crxor
    case 289:  // creqv
      emit_xor_reg(s, R9, R10, 0);
      break;
    default:
      return false;
  }
  if (xo == 225 || xo == 33 || xo == 289) emit_xor_imm32(s, R9, 1, 0);
  emit_store8_disp32(s, crbit_off(f.bt()), RBX, R9);
  return true;
}

bool jit_mcrf(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_mcrf>(op);
  int bf = (int)f.bf(), bfa = (int)f.bfa();
  for (int i = 0; i < 4; i++) {
    emit_movzx8_disp32(S(x), RAX, crbit_off(4 * bfa + i), RBX);
    emit_store8_disp32(S(x), crbit_off(4 * bf + i), RBX, RAX);
  }
  return true;
}

// Eight CR bytes (each 0 or 1) gathered into one byte, the first byte's bit
// the most significant: the products of distinct bytes with this factor
// never share a bit, so the top byte of the product is exact. The same
// factor spreads a byte into eight: byte i of the product has bit 7 - i of
// the byte in its bit 7.
constexpr uint64_t CR_GATHER = 0x8040201008040201ull;
constexpr uint64_t LOW_BITS = 0x0101010101010101ull;
constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// The factors of gather_cr_byte in R10 and R11.
void load_gather_factors(sink_struct* s) {
  emit_mov_imm64(s, R10, CR_GATHER);
  emit_mov_imm64(s, R11, LOW_BITS);
}

// The CR bytes of fields 2k and 2k + 1 (each byte 0 or 1) gathered into
// the low byte of `r` by a multiply, CR bit 8k in its bit 7.
void gather_cr_byte(sink_struct* s, int r, int k) {
  emit_load_disp32(s, r, crbit_off(8 * k), RBX, 1);
  emit_and_reg(s, r, R11, 1);
  emit_imul_reg(s, r, R10, 1);
  emit_shr_imm8(s, r, 56, 1);
}

// The one field an mfocrf or mtocrf moves under the processor's options,
// or -1 where the interpreter's routine must decide (several fields or
// none where one is expected, the forms the options leave odd, a processor
// that refuses the form).
int one_crf_field(xframe_s* x, uint32_t fxm, bool to_cr) {
  ProcessorState* P = processor_of(x);
  if (!P) return -1;
  if (to_cr) {
    if (!P->options[PO_MTOCRF_SUPPORTED]) return -1;
    if (fxm == 0) fxm = 0x01;
    // Without several fields allowed, the first field named is the one moved.
    if (P->options[PO_MTCRF_ALLOW_MULTIPLE_FIELDS] && (fxm & (fxm - 1))) return -1;
  } else {
    if (!P->options[PO_MFOCRF_SUPPORTED] || P->options[PO_OMFCR_IGNORE] ||
        P->options[PO_OMFCR_REPLICATES_VALUE] || P->options[PO_OMFCR_DEFINES_ALL_FIELDS] ||
        P->options[PO_OMFCR_DOUBLES_NIBBLE])
      return -1;
    if (fxm == 0 || (fxm & (fxm - 1))) return -1;
  }
  for (int f = 0; f < 8; f++)
    if (fxm & (0x80u >> f)) return f;
  return -1;
}

// mfcr: the CR bytes eight at a time, gathered by a multiply. mfocrf of one
// field: that field's byte, masked to the field, with the rest of RT kept
// or cleared as the processor does.
bool jit_mfcr(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  if (selectors(op).one_field()) {  // mfocrf
    auto of = fields<II_mfocrf>(op);
    int rt = (int)of.rt();
    int f = one_crf_field(x, of.crm(), false);
    if (f < 0) return false;
    uint32_t sel = 0xF0000000u >> (4 * f);
    load_gather_factors(s);
    gather_cr_byte(s, R9, f / 2);
    emit_shl_imm8(s, R9, (uint8_t)(24 - 8 * (f / 2)), 0);
    emit_and_imm32(s, R9, sel, 0);
    if (!processor_of(x)->options[PO_OMFCR_BITS_ZERO]) {
      jit_get_GPR(x, RAX, rt);
      emit_mov_imm64(s, R10, ~(uint64_t)sel);
      emit_and_reg(s, RAX, R10, 1);
      emit_or_reg(s, R9, RAX, 1);
    }
    jit_set_GPR(x, rt, R9);
    return true;
  }
  load_gather_factors(s);
  for (int k = 0; k < 4; k++) {
    gather_cr_byte(s, RAX, k);
    if (k == 0) {
      emit_mov_reg(s, R9, RAX, 0);
    } else {
      emit_shl_imm8(s, R9, 8, 0);
      emit_or_reg(s, R9, RAX, 0);
    }
  }
  jit_set_GPR(x, (int)fields<II_mfcr>(op).rt(), R9);
  return true;
}

// mtcrf: each byte of the word that holds a selected field spread into
// eight CR bytes by a multiply, stored whole or by the selected field's
// half. mtocrf moves its one field the same way.
bool jit_mtcrf(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  auto f = fields<II_mtcrf, II_mtocrf>(op);
  uint32_t fxm = f.fxm();
  ProcessorState* P = processor_of(x);
  // A processor that refuses every mask but CR0's raises its interrupt in the routine.
  if (P && P->options[PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL] && fxm != 0x80) return false;
  if (selectors(op).one_field()) {  // mtocrf
    int cr = one_crf_field(x, fxm, true);
    if (cr < 0) return false;
    fxm = 0x80u >> cr;
  }
  if (fxm == 0) return true;
  jit_load_gpr(x, R9, (int)f.rs(), 0);
  emit_mov_imm64(s, R10, CR_GATHER);
  emit_mov_imm64(s, R11, HIGH_BITS);
  for (int k = 0; k < 4; k++) {
    bool first = fxm & (0x80u >> (2 * k)), second = fxm & (0x40u >> (2 * k));
    if (!first && !second) continue;
    emit_mov_reg(s, RAX, R9, 0);
    if (k < 3) emit_shr_imm8(s, RAX, 24 - 8 * k, 0);
    emit_and_imm32(s, RAX, 0xFF, 0);
    emit_imul_reg(s, RAX, R10, 1);
    emit_and_reg(s, RAX, R11, 1);
    emit_shr_imm8(s, RAX, 7, 1);
    if (first && second) {
      emit_store_disp32(s, crbit_off(8 * k), RBX, RAX, 1);
    } else if (first) {
      emit_store_disp32(s, crbit_off(8 * k), RBX, RAX, 0);
    } else {
      emit_shr_imm8(s, RAX, 32, 1);
      emit_store_disp32(s, crbit_off(8 * k + 4), RBX, RAX, 0);
    }
  }
  return true;
}

bool jit_isel(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_isel>(op);
  int rt = (int)f.rt(), ra = (int)f.ra(), rb = (int)f.rb();
  sink_struct* s = S(x);
  if (ra == 0)
    emit_xor_reg(s, RAX, RAX, 0);
  else
    jit_get_GPR(x, RAX, ra);
  jit_get_GPR(x, R9, rb);
  emit_cmp8_imm_disp32(s, crbit_off((int)f.crb()), RBX, 0);
  emit_cmovcc_reg(s, CC_E, RAX, R9, 1);
  jit_set_GPR(x, rt, RAX);
  return true;
}

// mflr, mfctr, mtlr, mtctr, and mfxer, mtxer through the routines that
// pack and unpack the XER bytes; every other SPR goes to the interpreter.
bool jit_spr_move(xframe_s* x, const jit_operands& op, bool to_spr) {
  uint32_t spr = spr_of(op, to_spr);
  if (spr == 1) return jit_xer_move(x, op, to_spr);
  if (spr != 8 && spr != 9) return jit_direct_spr_move(x, op, spr, to_spr);
  if (to_spr) {
    jit_get_GPR(x, RAX, spr_move_gpr(op, to_spr));
    if (spr == 8)
      jit_set_LR(x, RAX);
    else
      jit_set_CTR(x, RAX);
  } else {
    if (spr == 8)
      jit_get_LR(x, RAX);
    else
      jit_get_CTR(x, RAX);
    jit_set_GPR(x, spr_move_gpr(op, to_spr), RAX);
  }
  return true;
}

// --- rotates and logical shifts -----------------------------------------------------------------

// The rotated low word of RS in both halves of R9 (the ISA's ROTL32).
void rotl32(xframe_s* x, int rs, int sh, bool by_reg, int rb) {
  sink_struct* s = S(x);
  jit_load_gpr(x, R9, rs, 0);
  if (by_reg) {
    jit_load_gpr(x, RCX, rb, 0);
    emit_shift_cl(s, 0, R9, 0);
  } else if (sh) {
    emit_rol_imm8(s, R9, sh, 0);
  }
  emit_mov_reg(s, R10, R9, 0);
  emit_shl_imm8(s, R10, 32, 1);
  emit_or_reg(s, R9, R10, 1);
}

void and_mask(xframe_s* x, int r, uint64_t m) {
  if (m == ~0ull) return;
  if (m <= 0x7FFFFFFF) {
    emit_and_imm32(S(x), r, (int32_t)m, 1);
  } else {
    emit_mov_imm64(S(x), RAX, m);
    emit_and_reg(S(x), r, RAX, 1);
  }
}

// Clears the high word of GPR n's cell.
void clear_high_word(xframe_s* x, int n) {
  emit_store_imm32_disp32(S(x), gpr_off(n) + 4, RBX, 0, 0);
}

// The fields of rlwinm, rlwimi (SH) and rlwnm (RB).
struct rlw_fields {
  int rs, ra, rb;
  bool rc;
};

// A rotate-and-mask of the low word that is not recorded and lands in its
// source, on the cell itself: a mask alone is one AND of the cell (its high
// word cleared with the mask's, or apart when the mask has bit 31), srwi and
// slwi a 32-bit shift of the cell and the clearing of its high word. False
// (nothing emitted) for other shapes. The cell holds the register's value in
// the host's byte order, its low word first.
bool rlw_in_place(xframe_s* x, const rlw_fields& op, int sh, int mb, int me) {
  if (op.rc || op.rs != op.ra || !xframe_machine64(x)) return false;
  uint32_t m = (uint32_t)mask64(mb + 32, me + 32);
  if (int h = jit_gpr_host(x, op.ra); h >= 0) {
    // On the loop register (the 32-bit forms clear its high word), then the cell.
    sink_struct* s = S(x);
    if (sh == 0)
      emit_and_imm32(s, h, (int32_t)m, m <= 0x7FFFFFFF);
    else if (me == 31 && mb == 32 - sh)
      emit_shr_imm8(s, h, mb, 0);
    else if (mb == 0 && me == 31 - sh)
      emit_shl_imm8(s, h, sh, 0);
    else
      return false;
    emit_store_disp32(s, gpr_off(op.ra), RBX, h, 1);
    jit_note_gpr_synced(x, op.ra);
    return true;
  }
  if (sh == 0) {
    if (m <= 0x7FFFFFFF) {
      emit_and_disp32_imm32(S(x), gpr_off(op.ra), RBX, (int32_t)m, 1);
      return true;
    }
    if (m != ~0u) emit_and_disp32_imm32(S(x), gpr_off(op.ra), RBX, (int32_t)m, 0);
  } else if (me == 31 && mb == 32 - sh) {
    emit_shr_disp32_imm8(S(x), gpr_off(op.ra), RBX, (uint8_t)mb, 0);  // srwi
  } else if (mb == 0 && me == 31 - sh) {
    emit_shl_disp32_imm8(S(x), gpr_off(op.ra), RBX, (uint8_t)sh, 0);  // slwi
  } else {
    return false;
  }
  clear_high_word(x, op.ra);
  return true;
}

// A mask that does not wrap lies in the low word, where the rotate of the
// low word alone (zero-extended by the 32-bit host forms) gives the result:
// shifts by an immediate, a rotate and an AND, or a bare 32-bit load.
void rlw_low_word(xframe_s* x, const rlw_fields& op, int sh, int mb, int me, bool by_reg) {
  sink_struct* s = S(x);
  uint32_t m = (uint32_t)mask64(mb + 32, me + 32);
  bool flags = false;
  if (!by_reg && rlw_in_place(x, op, sh, mb, me)) return;
  int r = result_reg(x, op.ra, by_reg ? op.rb : -1, R9);
  jit_load_gpr(x, r, op.rs, 0);
  if (by_reg) {
    jit_load_gpr(x, RCX, op.rb, 0);
    emit_shift_cl(s, 0, r, 0);
  } else if (sh && me == 31 && mb == 32 - sh) {
    emit_shr_imm8(s, r, mb, 0);  // srwi
    m = ~0u;
  } else if (sh && mb == 0 && me == 31 - sh) {
    emit_shl_imm8(s, r, sh, 0);  // slwi
    m = ~0u;
  } else if (sh) {
    emit_rol_imm8(s, r, sh, 0);
  }
  if (m != ~0u) {
    emit_and_imm32(s, r, (int32_t)m, 0);
    // A mask below bit 31 leaves the flags those of the compare with 0 in either width.
    flags = m <= 0x7FFFFFFF;
  }
  store_result(x, op.ra, r, op.rc, flags);
}

bool jit_rlw(xframe_s* x, const jit_operands& op, bool insert, bool by_reg) {
  int sh = 0, mb, me;
  rlw_fields f;
  if (by_reg) {
    auto v = fields<II_rlwnm>(op);
    f = {(int)v.rs(), (int)v.ra(), (int)v.rb(), record(op)};
    mb = (int)v.mb(), me = (int)v.me();
  } else {
    auto v = fields<II_rlwinm, II_rlwimi>(op);
    f = {(int)v.rs(), (int)v.ra(), 0, record(op)};
    sh = (int)v.sh(), mb = (int)v.mb(), me = (int)v.me();
  }
  if (!insert && mb <= me) {
    rlw_low_word(x, f, sh, mb, me, by_reg);
    return true;
  }
  uint64_t m = mask64(mb + 32, me + 32);
  rotl32(x, f.rs, sh, by_reg, f.rb);
  and_mask(x, R9, m);
  if (insert) {
    sink_struct* s = S(x);
    jit_get_GPR(x, R10, f.ra);
    emit_mov_imm64(s, RAX, ~m);
    emit_and_reg(s, R10, RAX, 1);
    emit_or_reg(s, R9, R10, 1);
  }
  // A mask below bit 31 leaves the AND's flags those of the compare with 0
  // in either width.
  store_result(x, f.ra, R9, f.rc, !insert && m <= 0x7FFFFFFF);
  return true;
}

// rldicl rldicr rldic rldimi (MD) and rldcl rldcr (MDS).
bool jit_rld(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  Selectors sel = selectors(op);
  unsigned form = sel.xo_md();
  // MB or ME in m6, SH (MD) or RB (MDS).
  unsigned m6, sh = 0;
  int rs, ra, rb = 0;
  if (form == 4) {
    auto f = fields<II_rldcl>(op);
    m6 = sel.xo_mds() == 9 ? fields<II_rldcr>(op).me() : f.mb();
    rs = (int)f.rs(), ra = (int)f.ra(), rb = (int)f.rb();
  } else if (form == 1) {
    auto f = fields<II_rldicr>(op);
    m6 = f.me(), sh = f.sh();
    rs = (int)f.rs(), ra = (int)f.ra();
  } else {
    auto f = fields<II_rldicl, II_rldic, II_rldimi>(op);
    m6 = f.mb(), sh = f.sh();
    rs = (int)f.rs(), ra = (int)f.ra();
  }
  uint64_t m;
  bool insert = false;
  if (form == 0 && sh == 0 && m6 >= 32 && !record(op) && rs == ra && xframe_machine64(x)) {
    // clrldi of 32 bits or more in place: the cell's high word cleared, or
    // the cell ANDed with the mask (below bit 31); on the loop register
    // first when it has one.
    if (int h = jit_gpr_host(x, ra); h >= 0) {
      if (m6 == 32)
        emit_mov_reg(s, h, h, 0);
      else
        emit_and_imm32(s, h, (int32_t)mask64(m6, 63), 1);
      emit_store_disp32(s, gpr_off(ra), RBX, h, 1);
      jit_note_gpr_synced(x, ra);
    } else if (m6 == 32)
      clear_high_word(x, ra);
    else
      emit_and_disp32_imm32(s, gpr_off(ra), RBX, (int32_t)mask64(m6, 63), 1);
    return true;
  }
  if (form == 0 && sh == 0 && m6 >= 32) {
    // clrldi of 32 bits or more: the low word, masked further in 32 bits.
    jit_load_gpr(x, R9, rs, 0);
    if (m6 > 32) emit_and_imm32(s, R9, (int32_t)mask64(m6, 63), 0);
    store_result(x, ra, R9, record(op), m6 > 32);
    return true;
  }
  if ((form == 0 && sh && sh + m6 == 64) || (form == 1 && sh && m6 == 63 - sh)) {
    // srdi and sldi: on the cell itself when in place and not recorded.
    if (!record(op) && rs == ra && jit_gpr_host(x, ra) >= 0) {
      int h = jit_gpr_host(x, ra);
      if (form == 0)
        emit_shr_imm8(s, h, (int)m6, 1);
      else
        emit_shl_imm8(s, h, (int)sh, 1);
      emit_store_disp32(s, gpr_off(ra), RBX, h, 1);
      jit_note_gpr_synced(x, ra);
      return true;
    }
    if (!record(op) && rs == ra) {
      x86_insn i;  // shr/shl qword [cell], n
      insn_init(&i, {0xc1});
      insn_set_disp32(&i, form == 0 ? 5 : 4, gpr_off(ra), RBX, 1);
      emit_insn(&i, s);
      sink_emit1(s, (uint8_t)(form == 0 ? m6 : sh));
      return true;
    }
    jit_get_GPR(x, R9, rs);
    if (form == 0)
      emit_shr_imm8(s, R9, (int)m6, 1);
    else
      emit_shl_imm8(s, R9, (int)sh, 1);
    store_result(x, ra, R9, record(op));
    return true;
  }
  jit_get_GPR(x, R9, rs);
  if (form == 4) {  // MDS: rldcl (xo 8) rldcr (xo 9)
    jit_load_gpr(x, RCX, rb, 0);
    emit_shift_cl(s, 0, R9, 1);
    m = sel.xo_mds() == 9 ? mask64(0, m6) : mask64(m6, 63);
  } else {
    if (sh) emit_rol_imm8(s, R9, (int)sh, 1);
    switch (form) {
      case 0:
        m = mask64(m6, 63);
        break;
      case 1:
        m = mask64(0, m6);
        break;
      case 2:
        m = mask64(m6, 63 - sh);
        break;
      case 3:
        m = mask64(m6, 63 - sh);
        insert = true;
        break;
      default:
        return false;
    }
  }
  and_mask(x, R9, m);
  if (insert) {
    jit_get_GPR(x, R10, ra);
    emit_mov_imm64(s, RAX, ~m);
    emit_and_reg(s, R10, RAX, 1);
    emit_or_reg(s, R9, R10, 1);
  }
  store_result(x, ra, R9, record(op));
  return true;
}

// slw srw (count 6 bits, 32 and up give 0), sld srd (count 7 bits, 64 and up give 0).
bool jit_shift(xframe_s* x, const jit_operands& op, bool left, int w) {
  auto f = fields<II_slw, II_srw, II_sld, II_srd>(op);
  int rs = (int)f.rs(), ra = (int)f.ra(), rb = (int)f.rb();
  sink_struct* s = S(x);
  jit_load_gpr(x, RCX, rb, 0);
  // Into RA's loop register when it has one (RB is in RCX already, RS read
  // by the shift itself).
  int r = result_reg(x, ra, -1);
  if (turbo_host_has_BMI2) {
    // shlx/shrx r, [rs's cell], rcx: VEX.LZ.0F38 F7 /r, 66 (shlx) or F2
    // (shrx), W for 64 bits, the count in vvvv; the load and the shift in one.
    if (int h = jit_gpr_host(x, rs); h >= 0)
      emit_vex_rr(s, 2, left ? 1 : 3, w, 0xf7, r, RCX, h);
    else
      emit_vex_disp32(s, 2, left ? 1 : 3, w, 0xf7, r, RCX, gpr_off(rs), RBX);
  } else {
    jit_load_gpr(x, r, rs, w);
    emit_shift_cl(s, left ? 4 : 5, r, w);
  }
  emit_test_imm32(s, RCX, w ? 0x40 : 0x20, 0);
  emit_cmovcc_thread(s, CC_NE, r, TOFF(zero64), w);
  store_result(x, ra, r, record(op));
  return true;
}

// --- registration ---------------------------------------------------------------------------

struct row {
  const char* names;
  jit_translator fn;
};

#define T(body)                                     \
  [](xframe_s* x, const jit_operands& op) -> bool { \
    if (!processor_of(x)) return false;             \
    return body;                                    \
  }

const row rows[] = {
    {"add add. addo addo.", T(jit_add(x, op))},
    {"subf subf. subfo subfo.", T(jit_subf(x, op))},
    {"neg neg. nego nego.", T(jit_neg(x, op))},
    {"addi addis", T(jit_addi(x, op))},
    {"mulli", T(jit_mulli(x, op))},
    {"addc addc. addco addco.", T(jit_add_carrying(x, op, false, B_REG, C_ZERO, record(op), true))},
    {"subfc subfc. subfco subfco.",
     T(jit_add_carrying(x, op, true, B_REG, C_ONE, record(op), true))},
    {"adde adde. addeo addeo.", T(jit_add_carrying(x, op, false, B_REG, C_CA, record(op)))},
    {"subfe subfe. subfeo subfeo.", T(jit_add_carrying(x, op, true, B_REG, C_CA, record(op)))},
    {"addze addze. addzeo addzeo.", T(jit_add_carrying(x, op, false, B_ZERO, C_CA, record(op)))},
    {"subfze subfze. subfzeo subfzeo.", T(jit_add_carrying(x, op, true, B_ZERO, C_CA, record(op)))},
    {"addme addme. addmeo addmeo.", T(jit_add_carrying(x, op, false, B_ONES, C_CA, record(op)))},
    {"subfme subfme. subfmeo subfmeo.", T(jit_add_carrying(x, op, true, B_ONES, C_CA, record(op)))},
    {"addic", T(jit_add_carrying(x, op, false, B_IMM, C_ZERO, false, true))},
    {"addic.", T(jit_add_carrying(x, op, false, B_IMM, C_ZERO, true, true))},
    {"subfic", T(jit_add_carrying(x, op, true, B_IMM, C_ONE, false, true))},
    {"mulld mulld. mulldo mulldo.", T(jit_mulld(x, op))},
    {"mullw mullw. mullwo mullwo.", T(jit_mullw(x, op))},
    {"mulhd mulhd.", T(jit_mulhd(x, op, true))},
    {"mulhdu mulhdu.", T(jit_mulhd(x, op, false))},
    {"maddld", T(jit_madd(x, op, 0))},
    {"maddhd", T(jit_madd(x, op, 1))},
    {"maddhdu", T(jit_madd(x, op, 2))},
    {"extswsli extswsli.", T(jit_extswsli(x, op))},
    {"cmpb", T(jit_cmpb(x, op))},
    {"mulhw mulhw.", T(jit_mulhw(x, op, true))},
    {"mulhwu mulhwu.", T(jit_mulhw(x, op, false))},
    {"divd divd.", T(jit_divd(x, op, true, 1))},
    {"divdu divdu.", T(jit_divd(x, op, false, 1))},
    {"divw", T(jit_divd(x, op, true, 0))},
    {"divwu", T(jit_divd(x, op, false, 0))},
    {"modsd", T(jit_mod(x, op, true, 1))},
    {"modsw", T(jit_mod(x, op, true, 0))},
    {"modud", T(jit_mod(x, op, false, 1))},
    {"moduw", T(jit_mod(x, op, false, 0))},
    {"and and.", T(jit_logical(x, op, L_AND))},
    {"andc andc.", T(jit_logical(x, op, L_ANDC))},
    {"or or.", T(jit_logical(x, op, L_OR))},
    {"orc orc.", T(jit_logical(x, op, L_ORC))},
    {"xor xor.", T(jit_logical(x, op, L_XOR))},
    {"nand nand.", T(jit_logical(x, op, L_NAND))},
    {"nor nor.", T(jit_logical(x, op, L_NOR))},
    {"eqv eqv.", T(jit_logical(x, op, L_EQV))},
    {"ori oris xori xoris andi. andis.", T(jit_logical_imm(x, op))},
    {"extsb extsb.", T(jit_extend(x, op, 1))},
    {"extsh extsh.", T(jit_extend(x, op, 2))},
    {"extsw extsw.", T(jit_extend(x, op, 4))},
    {"cntlzd cntlzd.", T(jit_cntlz(x, op, 1))},
    {"cntlzw cntlzw.", T(jit_cntlz(x, op, 0))},
    {"popcntw", T(jit_popcnt(x, op, 4))},
    {"popcntd", T(jit_popcnt(x, op, 8))},
    {"cmp", T(jit_cmp_regs(x, op, true))},
    {"cmpl", T(jit_cmp_regs(x, op, false))},
    {"cmpi", T(jit_cmp_imm(x, op, true))},
    {"cmpli", T(jit_cmp_imm(x, op, false))},
    {"crand crandc creqv crnand crnor cror crorc crxor", T(jit_crlogical(x, op))},
    {"mcrf", T(jit_mcrf(x, op))},
    {"mfcr", T(jit_mfcr(x, op))},
    {"mtcrf", T(jit_mtcrf(x, op))},
    {"isel", T(jit_isel(x, op))},
    {"mfspr", T(jit_spr_move(x, op, false))},
    {"mtspr", T(jit_spr_move(x, op, true))},
    {"rlwinm rlwinm.", T(jit_rlw(x, op, false, false))},
    {"rlwnm rlwnm.", T(jit_rlw(x, op, false, true))},
    {"rlwimi rlwimi.", T(jit_rlw(x, op, true, false))},
    {"rldicl rldicl. rldicr rldicr. rldic rldic. rldimi rldimi. rldcl rldcl. rldcr rldcr.",
     T(jit_rld(x, op))},
    {"slw slw.", T(jit_shift(x, op, true, 0))},
    {"srw srw.", T(jit_shift(x, op, false, 0))},
    {"sld sld.", T(jit_shift(x, op, true, 1))},
    {"srd srd.", T(jit_shift(x, op, false, 1))},
    {"sraw sraw.", T(jit_shift_algebraic(x, op, 0, false))},
    {"srawi srawi.", T(jit_shift_algebraic(x, op, 0, true))},
    {"srad srad.", T(jit_shift_algebraic(x, op, 1, false))},
    {"sradi sradi.", T(jit_shift_algebraic(x, op, 1, true))},
};

#undef T

}  // namespace

namespace {

bool always(uint32_t) { return true; }

// xori 0,0,0 (the idle delay) leaves; xori 1,1,0 and 2,2,0 go to the interpreter.
bool not_special_xori(uint32_t word) {
  OperandsOf<II_xori> f{word};
  return !(Selectors{word}.po() == 26 && f.ui() == 0 && f.rs() == f.ra() && f.rs() <= 2);
}

// or r,r,r: a priority hint or the idle halt, which may leave.
bool not_priority_or(uint32_t word) {
  OperandsOf<II_or> f{word};
  return f.rs() != f.ra() || f.rs() != f.rb();
}

// Only LR and CTR move in place; the other SPRs may call out or leave.
bool lr_or_ctr(uint32_t word) {
  uint32_t spr = OperandsOf<II_mfspr>{word}.spr();  // where mtspr has it too
  return spr == 8 || spr == 9;
}

// rlwimi with SH = 0 and RA = RS may be the plug-ins' magic instruction, which leaves.
bool not_magic_rlwimi(uint32_t word) {
  OperandsOf<II_rlwimi> f{word};
  return f.sh() != 0 || f.ra() != f.rs();
}

}  // namespace

void jit_register_fixed_point_translators(void) {
  for (const row& r : rows) jit_register_named(r.names, r.fn);
  // Every form but the divides (which leave on a zero divisor) works on the
  // registers alone.
  for (const row& r : rows) {
    if (strncmp(r.names, "div", 3) == 0) continue;
    jit_register_steady(r.names, always);
  }
  jit_register_steady("ori oris xori xoris andi. andis.", not_special_xori);
  jit_register_steady("or or.", not_priority_or);
  jit_register_steady("mfspr mtspr", lr_or_ctr);
  jit_register_steady("rlwimi rlwimi.", not_magic_rlwimi);
}

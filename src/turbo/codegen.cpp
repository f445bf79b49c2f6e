// Code-generation primitives: moving guest registers between the thread and
// host registers, immediates, condition-register fields from host flags,
// branch conditions, and the records of turbo-performance mode.
#include "foundation/messages.h"
#include "processor/processor_state.h"
#include "turbo/turbo_internal.h"

namespace {

thread_local int xmm_next = 12;

int mw(xframe_s* x) { return xframe_machine64(x); }
sink_struct* S(xframe_s* x) { return xframe_sink(x); }
int32_t reg_off(int32_t cell) { return cell + (int32_t)offsetof(Reg64, value); }

}  // namespace

int xmm_reserve(void) {
  if (xmm_next > 15) {
    sim_do_error(__FILE__, __LINE__, "no XMM registers available");
    return -1;
  }
  return xmm_next++;
}

void xmm_reset(void) { xmm_next = 12; }

// --- register moves ------------------------------------------------------------------------

void jit_get_GPR(xframe_s* x, int r, int n) {
  if (r == RAX && jit_rax_forwarded(x, n)) return;
  jit_load_gpr(x, r, n, mw(x));
}
void jit_set_GPR(xframe_s* x, int n, int r) {
  emit_store_disp32(S(x), gpr_off(n), RBX, r, mw(x));
  if (jit_gpr_host(x, n) >= 0)
    jit_sync_gpr(x, n, r);
  else if (r == RAX)
    jit_note_rax_stored(x, n);
}
void jit_load_gpr(xframe_s* x, int r, int n, int w) {
  int h = jit_gpr_host(x, n);
  if (h >= 0) {
    if (h != r || !w) emit_mov_reg(S(x), r, h, w);  // (a 32-bit move clears the high word)
  } else
    emit_load_disp32(S(x), r, gpr_off(n), RBX, w);
}
void jit_sync_gpr(xframe_s* x, int n, int r) {
  int h = jit_gpr_host(x, n);
  if (h < 0) return;
  if (h != r) emit_mov_reg(S(x), h, r, 1);
  jit_note_gpr_synced(x, n);
}
void jit_add_gpr_imm(xframe_s* x, int n, int32_t imm) {
  int h = jit_gpr_host(x, n);
  if (h < 0) {
    emit_add_disp32_imm(S(x), gpr_off(n), RBX, imm, 1);
    return;
  }
  if (imm == (int8_t)imm)
    emit_add_imm8(S(x), h, (int8_t)imm, 1);
  else
    emit_add_imm32(S(x), h, imm, 1);
  emit_store_disp32(S(x), gpr_off(n), RBX, h, 1);
  jit_note_gpr_synced(x, n);
}
void jit_get_LR(xframe_s* x, int r) { emit_load_disp32(S(x), r, reg_off(TS_OFF(_LR)), RBX, mw(x)); }
void jit_get_CTR(xframe_s* x, int r) {
  emit_load_disp32(S(x), r, reg_off(TS_OFF(_CTR)), RBX, mw(x));
}
void jit_set_LR(xframe_s* x, int r) {
  emit_store_disp32(S(x), reg_off(TS_OFF(_LR)), RBX, r, mw(x));
}
void jit_set_CTR(xframe_s* x, int r) {
  emit_store_disp32(S(x), reg_off(TS_OFF(_CTR)), RBX, r, mw(x));
}
void jit_get_FPR(xframe_s* x, int r, int n) {
  int h = jit_fpr_host(x, n);
  if (h >= 0)
    emit_movq_from_xmm(S(x), r, h, 1);
  else
    emit_load_disp32(S(x), r, fpr_off(n), RBX, 1);
}

void jit_set_FPR(xframe_s* x, int n, int r, int fprf) {
  sink_struct* s = S(x);
  emit_store_disp32(s, fpr_off(n), RBX, r, 1);
  emit_store_imm32_disp32(s, fpr_other_off(n), RBX, 0, 1);
  int h = jit_fpr_host(x, n);
  if (h >= 0) {
    emit_movq_to_xmm(s, h, r, 1);
    jit_note_fpr_synced(x, n);
  }
  if (fprf) set_fprf_from_xgpr(x, n, r);
}

// The pending FPRF is folded into the FPSCR at once: the floating-point
// words computed in line read and write the FPSCR as it stands.
void set_fprf_from_xgpr(xframe_s* x, int n, int r) {
  emit_store_imm32_disp32(S(x), TOFF(last_modified_fpr), RBX, n, 0);
  emit_store_disp32(S(x), TOFF(last_modified_value), RBX, r, 1);
  jit_callout(S(x), -1, (const void*)&turbo_update_FPSCR);
}

void jit_get_PC(xframe_s* x, int r) { emit_mov_reg(S(x), r, RSI, mw(x)); }
void jit_get_TOGO(xframe_s* x, int r) { emit_mov_reg(S(x), r, RDI, 0); }
void jit_get_zero(xframe_s* x, int r) { emit_xor_reg(S(x), r, r, mw(x)); }
void jit_mov(xframe_s* x, int dst, int src) { emit_mov_reg(S(x), dst, src, mw(x)); }

// --- immediates and arithmetic -------------------------------------------------------------

void jit_get_simm16(xframe_s* x, int r, int32_t imm16) {
  emit_mov_imm32(S(x), r, (uint32_t)(int32_t)(int16_t)imm16, mw(x));
}

void jit_get_simm32(xframe_s* x, int r, int32_t imm32) {
  emit_mov_imm32(S(x), r, (uint32_t)imm32, mw(x));
}

void jit_get_uimm64(xframe_s* x, int r, uint64_t imm) { emit_mov_imm64(S(x), r, imm); }

void jit_or_uimm16(xframe_s* x, int r, uint32_t imm16) {
  emit_or_imm32(S(x), r, (int32_t)(imm16 & 0xFFFF), mw(x));
}

void jit_or_uimm32(xframe_s* x, int r, uint32_t imm32, int tmp) {
  emit_mov_imm32(S(x), tmp, imm32, 0);
  emit_or_reg(S(x), r, tmp, mw(x));
}

void jit_add_simm32(xframe_s* x, int r, int32_t imm) { emit_add_imm32(S(x), r, imm, mw(x)); }
void jit_add_temps(xframe_s* x, int a, int b) { emit_add_reg(S(x), a, b, mw(x)); }

void jit_and_uimm64(xframe_s* x, int r, uint64_t imm) {
  emit_mov_imm64(S(x), RAX, imm);
  emit_and_reg(S(x), r, RAX, 1);
}

void jit_extend_32_to_64(xframe_s* x, int r) { emit_movsxd(S(x), r, r); }
void jit_rotate_left_imm(xframe_s* x, int r, int n, int w) { emit_rol_imm8(S(x), r, n, w); }

// --- condition register and branches -------------------------------------------------------

static_assert(offsetof(thread_turbo, crbit) == offsetof(thread_turbo, fxcc) + 4,
              "XER's compare field just before CR field 0");

namespace {

// The stores of a field's word in EAX (RAX: the word twice): CR field f,
// and XER's compare field too when `fxcc` is set, both with one 8-byte
// store for field 0.
void store_field(sink_struct* s, int f, bool fxcc) {
  if (fxcc && f == 0) {
    emit_store_disp32(s, TOFF(fxcc), RBX, RAX, 1);
    return;
  }
  emit_store_disp32(s, crbit_off(4 * f), RBX, RAX, 0);
  if (fxcc) emit_store_disp32(s, TOFF(fxcc), RBX, RAX, 0);
}

}  // namespace

// The field's four bytes (LT GT EQ SO) come whole from the thread's words
// for each outcome, which carry XER[SO]: EAX = the greater word, replaced by
// the less or equal word per the flags (moves and CMOVs leave the flags as
// the compare set them), then one store (one for both fields, field 0 and
// XER's compare field). EAX holds the field afterwards.
void jit_set_crf_from_flags(xframe_s* x, int f, int is_signed, bool fxcc) {
  sink_struct* s = S(x);
  int w = fxcc && f == 0;
  emit_load_disp32(s, RAX, TOFF(crf_gt), RBX, w);
  emit_cmovcc_thread(s, is_signed ? CC_L : CC_B, RAX, TOFF(crf_lt), w);
  emit_cmovcc_thread(s, CC_E, RAX, TOFF(crf_eq), w);
  store_field(s, f, fxcc);
}

void jit_set_crf_knowing_bit(xframe_s* x, int bit, bool bit_set, int is_signed, bool fxcc) {
  sink_struct* s = S(x);
  const int32_t lt = TOFF(crf_lt), gt = TOFF(crf_gt), eq = TOFF(crf_eq);
  int less = is_signed ? CC_L : CC_B;
  int f = bit / 4, w = fxcc && f == 0;
  switch ((bit & 3) | (bit_set ? 4 : 0)) {
    case 4 | 0:
      emit_load_disp32(s, RAX, lt, RBX, w);
      break;
    case 4 | 1:
      emit_load_disp32(s, RAX, gt, RBX, w);
      break;
    case 4 | 2:
      emit_load_disp32(s, RAX, eq, RBX, w);
      break;
    case 0:  // greater or equal
      emit_load_disp32(s, RAX, gt, RBX, w);
      emit_cmovcc_thread(s, CC_E, RAX, eq, w);
      break;
    case 1:  // less or equal
      emit_load_disp32(s, RAX, eq, RBX, w);
      emit_cmovcc_thread(s, less, RAX, lt, w);
      break;
    default:  // less or greater
      emit_load_disp32(s, RAX, gt, RBX, w);
      emit_cmovcc_thread(s, less, RAX, lt, w);
      break;
  }
  store_field(s, f, fxcc);
}

void jit_cmp(xframe_s* x, int f, int a, int b, int is_signed, int w) {
  emit_cmp_reg(S(x), a, b, w);
  jit_set_crf_from_flags(x, f, is_signed);
}

namespace {

// dec CTR (machine width); in 32-bit guest mode the zero test sees the low word.
void decrement_ctr(xframe_s* x) {
  sink_struct* s = S(x);
  emit_dec_disp32(s, reg_off(TS_OFF(_CTR)), RBX, mw(x));
  if (mw(x) && !xframe_mode64(x)) emit_cmp_disp32_imm32(s, reg_off(TS_OFF(_CTR)), RBX, 0, 0);
}

}  // namespace

int jit_bc(xframe_s* x, int BO, int BI, int r, int) {
  sink_struct* s = S(x);
  bool ignore_cr = BO & 0x10, no_ctr = BO & 0x04;
  if (ignore_cr && no_ctr) return -1;
  if (ignore_cr) {
    decrement_ctr(x);
    return (BO & 0x02) ? CC_E : CC_NE;
  }
  if (no_ctr) {
    emit_cmp8_imm_disp32(s, crbit_off(BI), RBX, 0);
    return (BO & 0x08) ? CC_NE : CC_E;
  }
  emit_movzx8_disp32(s, RAX, crbit_off(BI), RBX);
  if (!(BO & 0x08)) {
    emit_test_reg(s, RAX, RAX, 0);
    emit_setcc_reg8(s, CC_E, RAX);
  }
  emit_xor_reg(s, r, r, 0);
  decrement_ctr(x);
  emit_setcc_reg8(s, (BO & 0x02) ? CC_E : CC_NE, r);
  emit_and_reg(s, RAX, r, 0);
  return CC_NE;
}

void jit_gotoi(xframe_s* x) { emit_jmp_disp32(S(x), TOFF(xlate_fetch), RBX); }

extern "C" uint64_t jit_set_priority(ThreadState* T, uint64_t rs, uint64_t, uint64_t);

void jit_smt_priority(xframe_s* x, int rs) {
  sink_struct* s = S(x);
  emit_mov_imm32(s, R9, (uint32_t)rs, 0);
  jit_callout(s, R9, (const void*)&jit_set_priority);
  emit_cmp_imm32(s, R9, 2, 0);
  emit_jcc_abs(s, CC_E, xstubs.exit_priority_low_low);
}

void emit_exit_bit_accurate(xframe_s* x) { emit_jmp_abs(S(x), xstubs.exit_bit_accurate); }

// --- turbo-performance records -------------------------------------------------------------

void jit_record_insn_type(xframe_s* x, int type) {
  sink_struct* s = S(x);
  emit_load_disp32(s, R9, TS_OFF(exec_record_ptr), RBX, 1);
  emit_store_ind_imm32(s, R9, type, 1);
  emit_add_disp32_imm8(s, TS_OFF(exec_record_ptr), RBX, 8, 1);
}

// A branch's record, appended before the branch decides: the word shifted
// up by 32 plus 10, then the branch's address (1 more for a conditional
// branch, until its taken path says otherwise), as the interpreter writes
// it. Only moves and LEAs: the host flags of a compare before the branch
// may still decide it. RSI holds the address after the branch (less the
// steps still pending); RAX and RDX are used.
void jit_record_br(xframe_s* x, uint32_t word, bool conditional) {
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, TS_OFF(exec_record_ptr), RBX, 1);
  emit_mov_imm64(s, RDX, ((uint64_t)word << 32) | 10);
  emit_store_ind(s, RAX, RDX, 1);
  emit_lea_disp32(s, RDX, 4 * (int32_t)jit_pending_steps(x) - 4 + (conditional ? 1 : 0), RSI);
  if (!xframe_mode64(x)) emit_mov_reg(s, RDX, RDX, 0);
  emit_store_disp32(s, 8, RAX, RDX, 1);
  emit_lea_disp32(s, RAX, 16, RAX);
  emit_store_disp32(s, TS_OFF(exec_record_ptr), RBX, RAX, 1);
}

// The taken path of a conditional branch, before RSI changes: the record's
// address becomes the branch's own. RAX and RDX are used; flags are kept.
void jit_record_br_taken(xframe_s* x) {
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, TS_OFF(exec_record_ptr), RBX, 1);
  emit_lea_disp32(s, RDX, 4 * (int32_t)jit_pending_steps(x) - 4, RSI);
  if (!xframe_mode64(x)) emit_mov_reg(s, RDX, RDX, 0);
  emit_store_disp32(s, -8, RAX, RDX, 1);
}

// Branch translators: b, bc, bclr and bcctr with their link forms. RSI holds
// the address of the next word when a translator runs (a bc, bclr or bcctr
// without link may find it behind by the steps of the register-only words
// before it: jit_pending_steps); a taken branch puts its target in RSI,
// leaves when the budget is spent, and goes on at the target: by a direct
// jump when it lies in the same page, else through the fetch routine. A
// branch to itself leaves at once and goes back to the interpreter, which
// idles the thread at it as in SIMPLE mode. While branch records are asked
// for, each branch writes its record before it decides, and so does it in
// turbo-performance mode (its timing record). A taken branch sets CFAR's
// value. After a compare of the tested field the branch stores the compare's
// CR field itself, on each path (jit_fused_field).
#include <cstring>

#include "turbo/turbo_internal.h"

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }

// Whether branches write their turbo-performance records.
bool perf_records(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  return M && M->current_mode == MODE_TURBO_PERF;
}

// The jump to the target in RSI; `word` is the target's word index in this
// page, or -1 when it lies elsewhere.
void goto_target(xframe_s* x, int word) {
  sink_struct* s = S(x);
  // The check before the branch already left budget for the target's word.
  if (!jit_budget_checked(x)) {
    emit_cmp_imm32(s, RDI, 0, 0);
    emit_jcc_abs(s, CC_LE, xstubs.exit_limit);
  }
  if (word >= 0)
    jit_jump_to_word(x, -1, (uint32_t)word);
  else
    jit_gotoi(x);
}

// The jump to the target in RSI of a branch to LR or CTR (RDX its own
// address): a target in the same page goes through the page's entry table
// as the fetch routine would, without translating the address again.
void goto_register_target(xframe_s* x) {
  sink_struct* s = S(x);
  int w = xframe_mode64(x);
  if (!jit_budget_checked(x)) {
    emit_cmp_imm32(s, RDI, 0, 0);
    emit_jcc_abs(s, CC_LE, xstubs.exit_limit);
  }
  emit_mov_reg(s, RAX, RSI, w);
  emit_xor_reg(s, RAX, RDX, w);
  emit_shr_imm8(s, RAX, 12, w);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* elsewhere = sink_xpc(s);
  jit_jump_to_entry_of_pc(x);
  resolve_reference_here(s, elsewhere);
  jit_gotoi(x);
}

// RSI from the address of the next word to the relative target, or to the
// absolute one; the target's word in this page, -1 when unknown.
int set_target(xframe_s* x, const jit_operands& op, int32_t disp, bool absolute) {
  sink_struct* s = S(x);
  int w = xframe_mode64(x);
  if (absolute) {
    emit_mov_imm32(s, RSI, (uint32_t)disp, w);
    return -1;
  }
  // Steps still pending (a conditional branch after register-only words) are
  // added on the taken path only, with the target's own when the jump takes it.
  int64_t target = (int64_t)op.index + disp / 4;
  bool in_page = target >= 0 && target < XFRAME_WORDS;
  int32_t steps = (int32_t)jit_pending_steps(x);
  if (in_page && jit_jump_takes_step(x, (uint32_t)target)) steps++;
  if (int32_t d = disp - 4 + 4 * steps) emit_add_imm32(s, RSI, d, w);
  if (steps) emit_add_imm8(s, RDI, (int8_t)-steps, 0);
  return in_page ? (int)target : -1;
}

// A taken branch: CFAR = the branch's address (RSI holds the next word's,
// less the pending steps). Standalone programs cannot read CFAR: it is left
// alone there. The run loop marks CFAR assigned when translated code changed it.
void set_cfar(xframe_s* x) {
  if (xframe_is_standalone(x)) return;
  sink_struct* s = S(x);
  int32_t value = TS_OFF(_CFAR) + (int32_t)offsetof(Reg64, value);
  int32_t back = 4 * (int32_t)jit_pending_steps(x) - 4;
  if (back == 0) {
    emit_store_disp32(s, value, RBX, RSI, 1);
    return;
  }
  emit_lea_disp32(s, RAX, back, RSI);
  emit_store_disp32(s, value, RBX, RAX, 1);
}

// A conditional branch back to a loop head with room before its code (see
// jit_claim_loop_room): its taken path (the compare's CR field, CFAR, the
// steps) moves there, and the branch jumps to it on condition `cc`. False
// (nothing emitted) when the head has no room for it. The branch checked
// the budget itself, so the path holds no check with a jump to an exit.
bool loop_back(xframe_s* x, const jit_operands& op, int cc, int32_t disp) {
  int64_t target = (int64_t)op.index + disp / 4;
  if (target < 0 || target > (int64_t)op.index || !jit_budget_checked(x) ||
      jit_jump_takes_step(x, (uint32_t)target))
    return false;
  int64_t room = 0;
  uint8_t* head = jit_claim_loop_room(x, (uint32_t)target, &room);
  if (!head) return false;
  sink_struct* s = S(x);
  uint8_t* start = xframe_xpc(x);

  int field = jit_fused_field(x, true);
  set_cfar(x);
  set_target(x, op, disp, false);
  int64_t len = xframe_xpc(x) - start;
  bool fits = len <= room && !s->full;
  if (fits) memcpy(head - len, start, (size_t)len);
  s->xpc = start;  // the path written here was only measured
  s->left += len;
  if (!fits) {
    jit_note_fused_path(x, true, nullptr);
    return false;
  }
  jit_note_fused_path(x, true, head - len + field);
  emit_jcc_abs(s, cc, head - len);
  jit_fused_field(x, false);
  return true;
}

bool jit_b(xframe_s* x, const jit_operands& op) {
  bool absolute = selectors(op).aa(), link = selectors(op).lk();
  int32_t disp = fields<II_b, II_ba, II_bl, II_bla>(op).li() * 4;
  jit_trace_branch(x, op.word, absolute ? BRANCH_ABSOLUTE : BRANCH_RELATIVE, disp, true);
  if (perf_records(x)) jit_record_br(x, op.word, false);
  if (!absolute && !link && disp == 0) {
    emit_jmp_abs(S(x), xstubs.exit_branch_self);
    return true;
  }
  set_cfar(x);
  if (link) jit_set_LR(x, RSI);
  goto_target(x, set_target(x, op, disp, absolute));
  return true;
}

// BO that ignores both CR and CTR.
bool unconditional(uint32_t bo) { return (bo & 0x14) == 0x14; }

// The condition of BO and BI into a host condition code (or -1: always taken):
// after a compare of the tested field, the compare's host flags decide.
int condition(xframe_s* x, uint32_t bo, uint32_t bi) {
  int cc = jit_flags_condition(x, (int)bo, (int)bi);
  if (cc == -2) cc = jit_bc(x, (int)bo, (int)bi, R9, R10);
  return cc;
}

bool jit_bc_rel(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_bc, II_bca, II_bcl, II_bcla>(op);
  bool absolute = selectors(op).aa(), link = selectors(op).lk();
  int32_t disp = f.bd() * 4;
  sink_struct* s = S(x);
  jit_trace_branch(x, op.word, absolute ? BRANCH_ABSOLUTE : BRANCH_RELATIVE, disp,
                   unconditional(f.bo()));
  const bool records = perf_records(x);
  if (records) jit_record_br(x, op.word, !unconditional(f.bo()));
  int cc = condition(x, f.bo(), f.bi());
  if (cc >= 0 && !link && !absolute && !records && loop_back(x, op, cc, disp)) return true;
  if (link) jit_set_LR(x, RSI);
  uint8_t* skip = nullptr;
  if (cc >= 0) {
    emit_jcc_rel32(s, cc ^ 1, 0);
    skip = sink_xpc(s);
  }
  if (!absolute && !link && disp == 0 && cc < 0) {
    emit_jmp_abs(s, xstubs.exit_branch_self);
  } else {
    jit_fused_field(x, true);
    if (records && cc >= 0) jit_record_br_taken(x);
    set_cfar(x);
    goto_target(x, set_target(x, op, disp, absolute));
  }
  if (skip) resolve_reference_here(s, skip);
  jit_fused_field(x, false);
  return true;
}

// bclr, bcctr (and their link forms): the target register is read before LR
// is written.
bool jit_bc_reg(xframe_s* x, const jit_operands& op, bool to_ctr) {
  auto f = fields<II_bclr, II_bclrl, II_bcctr, II_bcctrl>(op);
  bool link = selectors(op).lk();
  if (to_ctr && !(f.bo() & 4)) return false;  // a decrementing bcctr is invalid
  sink_struct* s = S(x);
  int w = xframe_mode64(x);
  jit_trace_branch(x, op.word, to_ctr ? BRANCH_TO_CTR : BRANCH_TO_LR, 0, unconditional(f.bo()));
  const bool records = perf_records(x);
  if (records) jit_record_br(x, op.word, !unconditional(f.bo()));
  int cc = condition(x, f.bo(), f.bi());
  // With link the target is read before LR is written; without, on the
  // taken path only.
  auto target = [&] {
    if (to_ctr)
      jit_get_CTR(x, R11);
    else
      jit_get_LR(x, R11);
  };
  if (link) {
    target();
    jit_set_LR(x, RSI);
  }
  uint8_t* skip = nullptr;
  if (cc >= 0) {
    emit_jcc_rel32(s, cc ^ 1, 0);
    skip = sink_xpc(s);
  }
  jit_fused_field(x, true);
  if (records && cc >= 0) jit_record_br_taken(x);
  if (!link) target();
  // Steps still pending (after register-only words; not with link) are
  // charged on the taken path only; RDX is the branch's own address.
  int32_t steps = (int32_t)jit_pending_steps(x);
  set_cfar(x);
  emit_lea_disp32(s, RDX, 4 * steps - 4, RSI);
  if (steps) emit_add_imm8(s, RDI, (int8_t)-steps, 0);
  emit_mov_reg(s, RSI, R11, w);
  emit_and_imm32(s, RSI, -4, w);
  goto_register_target(x);
  if (skip) resolve_reference_here(s, skip);
  jit_fused_field(x, false);
  return true;
}

// Relative conditional branches without link (but branches to themselves)
// take the steps pending before them on their taken path.
bool lags_on_fall_through(uint32_t word) {
  OperandsOf<II_bc> f{word};
  Selectors b{word};
  return !b.aa() && !b.lk() && !(unconditional(f.bo()) && f.bd() == 0);
}

// Branches to LR or CTR without link do too.
bool register_branch_lags(uint32_t word) { return !Selectors{word}.lk(); }

}  // namespace

void jit_register_branch_translators(void) {
  crack_init();
  for (uint32_t id = CRACK_b; id <= CRACK_bla; id++) {
    const char* n = crack_names[id];
    if (!n) continue;
    if (n[1] == 0 || n[1] == 'l' || n[1] == 'a')  // b bl ba bla
      jit_register_translator(id, [](xframe_s* x, const jit_operands& op) { return jit_b(x, op); });
    else if (n[2] == 'c' && n[3] == 't')  // bcctr bcctrl
      jit_register_translator(
          id, [](xframe_s* x, const jit_operands& op) { return jit_bc_reg(x, op, true); });
    else if (n[2] == 'l' && n[3] == 'r')  // bclr bclrl
      jit_register_translator(
          id, [](xframe_s* x, const jit_operands& op) { return jit_bc_reg(x, op, false); });
    else  // bc bcl bca bcla
      jit_register_translator(
          id, [](xframe_s* x, const jit_operands& op) { return jit_bc_rel(x, op); });
  }
  jit_register_steady("bc", lags_on_fall_through);
  jit_register_steady("bclr bcctr", register_branch_lags);
}

// System and trap translators: the traps (which leave translated code when
// their condition holds, the interpreter then taking the interrupt), the
// memory barriers, and time-base reads (which leave for the run loop to read
// the time base at the right moment when the machine asks for it).
#include <cstring>

#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "turbo/turbo_internal.h"

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }

// tw twi td tdi: TO bits 0x10 <, 0x08 >, 0x04 =, 0x02 <u, 0x01 >u.
bool jit_trap(xframe_s* x, const jit_operands& op, int w, bool immediate) {
  sink_struct* s = S(x);
  uint32_t to = (uint32_t)op.rt;
  if (to == 0) return true;  // never traps
  if (to == 31) {
    emit_jmp_abs(s, xstubs.exit_trap);
    return true;
  }
  emit_load_disp32(s, RAX, gpr_off(op.ra), RBX, w);
  if (immediate) {
    emit_cmp_imm32(s, RAX, op.simm, w);
  } else {
    emit_load_disp32(s, R9, gpr_off(op.rb), RBX, w);
    emit_cmp_reg(s, RAX, R9, w);
  }
  static const struct {
    uint32_t bit;
    int cc;
  } conditions[] = {{0x10, CC_L}, {0x08, CC_G}, {0x04, CC_E}, {0x02, CC_B}, {0x01, CC_A}};
  for (const auto& c : conditions)
    if (to & c.bit) emit_jcc_abs(s, c.cc, xstubs.exit_trap);
  return true;
}

// hwsync and lwsync (L = 0 or 1; ptesync stays with the interpreter), eieio, isync.
bool jit_barrier(xframe_s* x, const jit_operands& op, uint32_t id) {
  if (id == CRACK_isync) {
    jit_isync(x);
    return true;
  }
  if (id == CRACK_sync && ((op.word >> 21) & 3) > 1) return false;
  jit_store_barrier(x);
  return true;
}

// mftb (TBR 268 and 269): when the machine keeps translated code in step
// with the time base, the run loop reads it and translated code goes on.
bool jit_mftb(xframe_s* x, const jit_operands& op) {
  uint32_t tbr = ((op.word >> 16) & 31) | ((op.word >> 11) & 31) << 5;
  if (!xframe_is_mftb(x) || (tbr != 268 && tbr != 269)) return false;
  sink_struct* s = S(x);
  emit_store_imm32_disp32(s, TOFF(dest_gpr), RBX, op.rt, 0);
  emit_store_imm32_disp32(s, TOFF(tbr), RBX, (int32_t)tbr, 0);
  emit_store_imm32_disp32(s, TOFF(reason), RBX, WHY_MFTB, 0);
  emit_jmp_abs(s, xstubs.exit_sync);
  return true;
}

}  // namespace

// mtxer from translated code: as the interpreter's, the compare field of XER
// takes the new value only on processors that keep one.
uint64_t jit_do_mtxer(ThreadState* T, uint64_t value, uint64_t, uint64_t) {
  ProcessorState* P = T->processor;
  if (!P || !P->options[PO_FXCC_FIELD_IN_XER])
    value = (value & ~(uint64_t)XER_FXCC) | (turbo_get_XER(T) & XER_FXCC);
  return turbo_set_XER(T, value);
}

// mtxer and mfxer: XER lives unpacked while translated code runs.
bool jit_xer_move(xframe_s* x, const jit_operands& op, bool to_spr) {
  sink_struct* s = S(x);
  if (to_spr) {
    emit_load_disp32(s, R9, gpr_off(op.rt), RBX, 1);
    jit_callout(s, -1, (const void*)&jit_do_mtxer);
  } else {
    jit_callout(s, R9, (const void*)&turbo_read_XER);
    emit_store_disp32(s, gpr_off(op.rt), RBX, R9, 1);
  }
  return true;
}

namespace {

// mfmsr (the dispatch checks the privilege first): the MSR with the
// processor's extra simulator bit ORed in, as the guest sees it.
bool jit_mfmsr(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, TS_OFF(_MSR) + (int32_t)offsetof(Reg, value), RBX, 1);
  emit_load_disp32(s, R9, TS_OFF(processor), RBX, 1);
  emit_load_disp32(s, R10, (int32_t)offsetof(ProcessorState, msr_pelko_bit), R9, 1);
  emit_or_reg(s, RAX, R10, 1);
  emit_store_disp32(s, gpr_off(op.rt), RBX, RAX, 1);
  return true;
}

struct row {
  const char* name;
  jit_translator fn;
};

const row rows[] = {
    {"tw", [](xframe_s* x, const jit_operands& op) { return jit_trap(x, op, 0, false); }},
    {"twi", [](xframe_s* x, const jit_operands& op) { return jit_trap(x, op, 0, true); }},
    {"td", [](xframe_s* x, const jit_operands& op) { return jit_trap(x, op, 1, false); }},
    {"tdi", [](xframe_s* x, const jit_operands& op) { return jit_trap(x, op, 1, true); }},
    {"sync", [](xframe_s* x, const jit_operands& op) { return jit_barrier(x, op, CRACK_sync); }},
    {"eieio", [](xframe_s* x, const jit_operands& op) { return jit_barrier(x, op, CRACK_eieio); }},
    {"isync", [](xframe_s* x, const jit_operands& op) { return jit_barrier(x, op, CRACK_isync); }},
    {"mftb", jit_mftb},
    {"mfmsr", jit_mfmsr},
};

}  // namespace

void jit_register_system_translators(void) {
  for (const row& r : rows) jit_register_named(r.name, r.fn);
}

// Guards of translated code: run-time tests of the MSR, FPSCR or host
// floating-point status that leave for the interpreter (all rewinding), the
// decisions taken at translation time from machine settings, and the exits
// that PC triggers and MSR-write triggers need.
#include "machine/machine_env.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "registers/registers.h"
#include "turbo/turbo_internal.h"

namespace {

constexpr uint64_t MSR_FP = 0x2000, MSR_PR = 0x4000, MSR_VEC = 0x2000000, MSR_VSX = 0x800000,
                   MSR_S = 0x400000, MSR_HV = 0x1000000000000000ull, MSR_LE = 0x1;

sink_struct* S(xframe_s* x) { return xframe_sink(x); }
int32_t msr_off() { return TS_OFF(_MSR) + (int32_t)offsetof(Reg64, value); }

// RAX = bits; AND with the MSR; jump to `stub` on condition cc.
void test_msr(xframe_s* x, uint64_t bits, int cc, uint8_t* stub) {
  sink_struct* s = S(x);
  if (bits >> 31)
    emit_mov_imm64(s, RAX, bits);
  else
    emit_mov_imm32(s, RAX, (uint32_t)bits, 1);
  emit_and_thread(s, RAX, msr_off(), 1);
  emit_jcc_abs(s, cc, stub);
}

GenericMachine* M_of(xframe_s* x) { return xframe_machine(x); }

// Outside hypervisor state (HV set, PR clear) the HFSCR bits must be set,
// else translated code leaves through `stub`. Returns the jump taken in
// hypervisor state, which the caller resolves after the checks that
// hypervisor state skips.
uint8_t* check_hfscr(xframe_s* x, uint64_t bits, uint8_t* stub) {
  sink_struct* s = S(x);
  emit_mov_imm64(s, RAX, MSR_HV | MSR_PR);
  emit_and_thread(s, RAX, msr_off(), 1);
  emit_mov_imm64(s, RDX, MSR_HV);
  emit_cmp_reg(s, RAX, RDX, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* hypervisor = sink_xpc(s);
  if (bits) {
    emit_mov_imm64(s, RAX, bits);
    emit_and_thread(s, RAX, TS_OFF(_HFSCR) + (int32_t)offsetof(Reg64, value), 1);
    emit_jcc_abs(s, CC_E, stub);
  }
  return hypervisor;
}

// The vector facility: the MSR bit; outside hypervisor state HFSCR's
// vector bit; in problem state FSCR's vector bit and a clear PCR (a
// compatibility mode leaves its instruction checks to the interpreter).
// Any failure leaves through `stub`, and the interpreter raises the
// interrupt.
void check_vector_facility(xframe_s* x, uint64_t msr_bit, uint8_t* stub) {
  sink_struct* s = S(x);
  test_msr(x, msr_bit, CC_E, stub);
  uint8_t* hypervisor = check_hfscr(x, HFscr_bits[1], stub);
  emit_mov_imm32(s, RAX, (uint32_t)MSR_PR, 1);
  emit_and_thread(s, RAX, msr_off(), 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* privileged = sink_xpc(s);
  if (Fscr_bits[1]) {
    emit_mov_imm64(s, RAX, Fscr_bits[1]);
    emit_and_thread(s, RAX, TS_OFF(_FSCR) + (int32_t)offsetof(Reg64, value), 1);
    emit_jcc_abs(s, CC_E, stub);
  }
  emit_load_disp32(s, RAX, TS_OFF(lpar_PS), RBX, 1);
  emit_load_disp32(s, RAX, (int32_t)(offsetof(ProcessorState, _PCR) + offsetof(Reg64, value)), RAX,
                   1);
  emit_test_reg(s, RAX, RAX, 1);
  emit_jcc_abs(s, CC_NE, stub);
  resolve_reference_here(s, hypervisor);
  resolve_reference_here(s, privileged);
}

}  // namespace

void jit_check_priv(xframe_s* x) { test_msr(x, MSR_PR, CC_NE, xstubs.exit_priv); }

// In problem state, a compatibility mode whose PCR has one of `bits` set
// withdraws the word: it leaves, and the interpreter raises the illegal
// instruction. RAX is used.
void jit_check_pcr(xframe_s* x, uint64_t bits) {
  sink_struct* s = S(x);
  emit_mov_imm32(s, RAX, (uint32_t)MSR_PR, 1);
  emit_and_thread(s, RAX, msr_off(), 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* privileged = sink_xpc(s);
  emit_load_disp32(s, RAX, TS_OFF(lpar_PS), RBX, 1);
  const int32_t pcr = (int32_t)(offsetof(ProcessorState, _PCR) + offsetof(Reg64, value));
  // Each half of the PCR that holds one of the bits, tested as a doubleword.
  if (bits >> 32) {
    emit_load_disp32(s, RAX, pcr + 4, RAX, 0);
    emit_test_imm32(s, RAX, (int32_t)(uint32_t)(bits >> 32), 0);
    emit_jcc_abs(s, CC_NE, xstubs.exit_priv);
    if ((uint32_t)bits) emit_load_disp32(s, RAX, TS_OFF(lpar_PS), RBX, 1);
  }
  if ((uint32_t)bits) {
    emit_load_disp32(s, RAX, pcr, RAX, 0);
    emit_test_imm32(s, RAX, (int32_t)(uint32_t)bits, 0);
    emit_jcc_abs(s, CC_NE, xstubs.exit_priv);
  }
  resolve_reference_here(s, privileged);
}

void jit_check_not_le(xframe_s* x) {
  sink_struct* s = S(x);
  emit_mov_imm32(s, RAX, (uint32_t)MSR_LE, 1);
  emit_and_thread(s, RAX, msr_off(), 1);
  emit_cmp_imm32(s, RAX, 0, 1);
  emit_jcc_abs(s, CC_NE, xstubs.exit_little_endian);
}

namespace {
// TEST byte [RBX + d], imm8.
void test_thread_byte(sink_struct* s, int32_t d, uint8_t imm) {
  sink_emit1(s, 0xf6);
  sink_emit1(s, 0x80 | RBX);  // mod 10, /0, base RBX
  sink_emit4(s, (uint32_t)d);
  sink_emit1(s, imm);
}
}  // namespace

// MSR[FP], then HFSCR's FP bit unless in hypervisor state (HV set, PR
// clear), each tested on the MSR's byte that holds it.
void jit_check_fp(xframe_s* x, int flag) {
  GenericMachine* M = M_of(x);
  sink_struct* s = S(x);
  if (flag == 0 && M && (M->mach_conf.do_emulate_FP || M->bit_accurate_mode)) {
    emit_jmp_abs(s, xstubs.exit_fp);
    return;
  }
  static_assert(MSR_FP >> 8 == 0x20 && MSR_PR >> 8 == 0x40 && MSR_HV >> 56 == 0x10,
                "the MSR bits of the check, by byte");
  test_thread_byte(s, msr_off() + 1, 0x20);
  emit_jcc_abs(s, CC_E, xstubs.exit_fp);
  test_thread_byte(s, msr_off() + 7, 0x10);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* not_hypervisor = sink_xpc(s);
  test_thread_byte(s, msr_off() + 1, 0x40);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* hypervisor = sink_xpc(s);
  resolve_reference_here(s, not_hypervisor);
  emit_mov_imm32(s, RAX, 1, 1);
  emit_and_thread(s, RAX, TS_OFF(_HFSCR) + (int32_t)offsetof(Reg64, value), 1);
  emit_jcc_abs(s, CC_E, xstubs.exit_fp);
  resolve_reference_here(s, hypervisor);
}

bool jit_check_fmadd(xframe_s* x) {
  GenericMachine* M = M_of(x);
  if (M && M->mach_conf.turbo_fmadd) return false;
  jit_sync_pc(x);
  emit_jmp_abs(S(x), xstubs.exit_fp);
  return true;
}

void jit_check_vmx(xframe_s* x, int flag) {
  GenericMachine* M = M_of(x);
  if (flag == 1 && M && M->bit_accurate_mode == 1) {
    emit_jmp_abs(S(x), xstubs.exit_fp);
    return;
  }
  check_vector_facility(x, MSR_VEC, xstubs.exit_vmx);
}

void jit_check_vsx(xframe_s* x, int flag) {
  GenericMachine* M = M_of(x);
  if (flag == 0 && M && M->bit_accurate_mode) {
    emit_jmp_abs(S(x), xstubs.exit_fp);
    return;
  }
  check_vector_facility(x, MSR_VSX, xstubs.exit_vsx);
}

void jit_check_fp_vsx(xframe_s* x, int vsx, int flag) {
  if (vsx)
    jit_check_vsx(x, flag);
  else
    jit_check_fp(x, flag);
}

void jit_check_vmx_vsx(xframe_s* x, int vmx, int flag) {
  if (vmx)
    jit_check_vmx(x, 0);
  else
    jit_check_vsx(x, flag);
}

void jit_check_exceptions_disabled(xframe_s* x) {
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, TS_OFF(_FPSCR) + (int32_t)offsetof(Reg64, value), RBX, 0);
  emit_and_imm32(s, RAX, 0xF8, 0);
  emit_jcc_abs(s, CC_NE, xstubs.exit_vsx);
}

void jit_clear_mxcsr_checked(xframe_s* x) {
  GenericMachine* M = M_of(x);
  if (!M || M->vsx_check_special != 1) return;
  sink_struct* s = S(x);
  emit_stmxcsr(s, TOFF(mxcsr_temp), RBX);
  emit_load_disp32(s, RAX, TOFF(mxcsr_temp), RBX, 0);
  emit_and_imm32(s, RAX, (int32_t)0xFFFFFFC0, 0);
  emit_store_disp32(s, TOFF(mxcsr_temp), RBX, RAX, 0);
  emit_ldmxcsr(s, TOFF(mxcsr_temp), RBX);
}

void jit_exit_on_fp_exception(xframe_s* x) {
  GenericMachine* M = M_of(x);
  if (!M || M->vsx_check_special != 1) return;
  sink_struct* s = S(x);
  emit_stmxcsr(s, TOFF(mxcsr_temp), RBX);
  emit_load_disp32(s, RAX, TOFF(mxcsr_temp), RBX, 0);
  emit_and_imm32(s, RAX, 0x3F, 0);
  emit_jcc_abs(s, CC_NE, xstubs.exit_fp_exception);
}

void jit_exit_pa_pctrigger(xframe_s* x) { emit_jmp_abs(S(x), xstubs.exit_pa_pctrigger); }

void jit_exit_ea_pctrigger(xframe_s* x, uint64_t ea, int always) {
  sink_struct* s = S(x);
  if (always) {
    emit_jmp_abs(s, xstubs.exit_ea_pctrigger);
    return;
  }
  emit_mov_imm64(s, R9, ea + 4);
  emit_cmp_reg(s, R9, RSI, 1);
  emit_jcc_abs(s, CC_E, xstubs.exit_ea_pctrigger);
}

void jit_exit_msr_w_regtrigger(xframe_s* x) { emit_jmp_abs(S(x), xstubs.exit_msr_w_regtrigger); }

// Whether any thread of the machine has a write trigger on its MSR.
int tt_has_msr_w_regtrigger(GenericMachine* M) {
  if (!M) return 0;
  for (int n = 0;; n++) {
    ThreadState* T = menv_machine_thread(M, n);
    if (!T) return 0;
    if (T->_MSR.trig && Reg_Has_Write_Triggers(T->_MSR.trig)) return 1;
  }
}

void jit_check_ultra(xframe_s* x) {
  test_msr(x, MSR_S, CC_E, xstubs.exit_ultra);
  test_msr(x, MSR_HV, CC_E, xstubs.exit_ultra);
}

void jit_check_hyper(xframe_s* x) { test_msr(x, MSR_HV, CC_E, xstubs.exit_hyper); }

// --- PC triggers --------------------------------------------------------------------------

bool tt_has_pctriggers(MCM* mcm, uint64_t pa) {
  GenericMachine* M = mcm_machine(mcm);
  TriggerTable* t = M ? M->triggerTable : nullptr;
  if (!t) return false;
  if (t->numberOfRealPCTriggers && Trigger_RealPC__Search(M, pa)) return true;
  return t->numberOfPCTriggers && Trigger_Has_PC_and_EA(M, pa);
}

bool tt_any_pctriggers(MCM* mcm) {
  GenericMachine* M = mcm_machine(mcm);
  TriggerTable* t = M ? M->triggerTable : nullptr;
  return t && (t->numberOfRealPCTriggers || t->numberOfPCTriggers);
}

bool tt_handle_pctriggers(xframe_s* x, uint32_t, int i) {
  GenericMachine* M = xframe_machine(x);
  uint64_t pa = x->frame->pa + 4 * (uint64_t)i;
  if (M->triggerTable->numberOfRealPCTriggers && Trigger_RealPC__Search(M, pa)) {
    jit_exit_pa_pctrigger(x);
    return false;
  }
  // The page may be reached through several effective addresses: compare at run time.
  for (PC_TriggerEntry* e = Trigger_PC__First(M); e; e = Trigger_PC__Next(M, e))
    if (((e->header.key1 ^ pa) & 0xFFF) == 0) jit_exit_ea_pctrigger(x, e->header.key1, 0);
  return true;
}

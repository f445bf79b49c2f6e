// System and trap translators: the traps (which leave translated code when
// their condition holds, the interpreter then taking the interrupt), the
// memory barriers, time-base reads (which leave for the run loop to read
// the time base at the right moment when the machine asks for it), the
// system call, MSR writes and interrupt returns (the interpreter's routines
// called from translated code, which then goes on in the new state), and the
// idle halt of the support instruction.
#include <cstring>

#include "fixedpoint/fx_env.h"
#include "fixedpoint/semantics.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "machine/machine_env.h"
#include "machine/time_domain.h"
#include "memory/emat.h"
#include "memory/translate.h"
#include "observe/plugin_events.h"
#include "processor/processor_state.h"
#include "processor/time_base.h"
#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "tsim/tsim.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"
#include "regaccess/spr_routines.h"
#include "turbo/turbo_internal.h"

extern "C" uint64_t turbo_fallback(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa);

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }

// tw twi td tdi: TO bits 0x10 <, 0x08 >, 0x04 =, 0x02 <u, 0x01 >u.
bool jit_trap(xframe_s* x, const jit_operands& op, int w, bool immediate) {
  sink_struct* s = S(x);
  auto f = fields<II_tw, II_td>(op);
  uint32_t to = f.to();
  if (to == 0) return true;  // never traps
  if (to == 31) {
    emit_jmp_abs(s, xstubs.exit_trap);
    return true;
  }
  emit_load_disp32(s, RAX, gpr_off((int)f.ra()), RBX, w);
  if (immediate) {
    emit_cmp_imm32(s, RAX, fields<II_twi, II_tdi>(op).si(), w);
  } else {
    emit_load_disp32(s, R9, gpr_off((int)f.rb()), RBX, w);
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
  if (id == CRACK_sync && fields<II_sync>(op).L() > 1) return false;
  jit_store_barrier(x);
  return true;
}

// One SSE2 scalar-double form (F2 0F op) between an XMM register and a
// general register (w: 64-bit) or a cell of the thread (disp >= 0).
void sse_f2(sink_struct* s, uint8_t op, int reg, int rm, int w, int32_t disp = -1) {
  x86_insn i;
  insn_init(&i, {0xf2, 0x0f, op});
  if (disp >= 0)
    insn_set_disp32(&i, reg, disp, RBX, w);
  else
    insn_set_regreg(&i, rm, reg, w);
  i.rex_inside = 1;
  i.rex_mask = 2;
  emit_insn(&i, s);
}

// mftb (TBR 268 and 269). When the machine keeps translated code in step
// with the time base, the time base is computed here: the value at entry
// plus the instructions completed in this pass (this one included) times
// the time-base ticks per instruction, the product rounded as MXCSR says.
// Otherwise the run loop reads it once the pass's time is charged, and the
// code goes on. Parallel turbo leaves it to the interpreter.
bool jit_mftb(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_mftb>(op);
  uint32_t tbr = f.tbr();
  if ((tbr != 268 && tbr != 269) || xframe_is_pturbo(x)) return false;
  sink_struct* s = S(x);
  if (!xframe_is_mftb(x)) {
    emit_store_imm32_disp32(s, TOFF(dest_gpr), RBX, (int32_t)f.rt(), 0);
    emit_store_imm32_disp32(s, TOFF(tbr), RBX, (int32_t)tbr, 0);
    emit_store_imm32_disp32(s, TOFF(reason), RBX, WHY_MFTB, 0);
    emit_jmp_abs(s, xstubs.exit_sync);
    return true;
  }
  int xmm = xmm_reserve();
  if (xmm < 0) return false;
  emit_load_disp32(s, RAX, TOFF(not_reported), RBX, 0);
  emit_sub_reg(s, RAX, RDI, 0);
  sse_f2(s, 0x2a, xmm, RAX, 1);                          // cvtsi2sd xmm, rax
  sse_f2(s, 0x59, xmm, 0, 0, TOFF(tb_scale_factor_dp));  // mulsd xmm, factor
  sse_f2(s, 0x2d, RAX, xmm, 1);                          // cvtsd2si rax, xmm
  emit_add_disp32(s, RAX, TOFF(start_tb), RBX);
  emit_store_disp32(s, TOFF(last_tb), RBX, RAX, 1);
  if (tbr == 269) emit_shr_imm8(s, RAX, 32, 1);
  emit_store_disp32(s, gpr_off((int)f.rt()), RBX, RAX, 1);
  return true;
}

}  // namespace

// --- page clearing and diagnostics, exported for plug-ins and helpers -----------------------

namespace {
bool clear_pages_listeners = true;  // off once no listener was found
uint32_t zero_page_count_info_called, zero_page_jit_zero_page_aligned;
}  // namespace

// Clears `count` 4 KiB pages from `ea`: in hypervisor real mode the range is
// offered to the listeners of Event_Clear_Pages (as a whole, then page by
// page as each translates), which answer the pages they cleared; pages they
// leave, and every other case, go to the memory system's own routine. The
// result is the number of pages cleared (fewer when a translation fails).
extern "C" uint64_t jit_zero_pages(ThreadState* T, uint64_t ea, uint64_t count) {
  if (clear_pages_listeners && !AnyoneListening("Event_Clear_Pages")) {
    SIM_PRINT("jit_zero_pages: no registered listener ... gonna skip from now on.\n");
    clear_pages_listeners = false;
  }
  auto fallback = [&] {
    return count ? (uint64_t)EA_zero_page_exception(T, ea, (int)count, 0) : 0;
  };
  int mode = EMAT_XLATE_MODE(T, 0);
  bool real = mode == 2 || mode == 4 || ((mode == 1 || mode == 3) && (ea >> 63));
  if (!clear_pages_listeners || !real) return fallback();
  constexpr uint64_t REAL = 0x0FFFFFFFFFFFFFFFull;
  if (Event_Clear_Pages(T, ea, ea & REAL, (uint32_t)(count << 12)) >= count) return count;
  IOPDesc* iop = T->curinst;
  uint64_t cleared = 0;
  for (uint64_t i = 0; i < count; i++) {
    AXD a = INITIAL_AXD;
    a.ea = (ea & ~0xFFFull) + (i << 12);
    a.length = 1;
    a.func = MMU_STORE;
    a.iop = iop;
    MMUStatus st = PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION, iop, &a);
    Discard_Instruction_Bound_Exceptions(iop, 0);
    if (st != MMU_SUCCESS) return cleared;
    if (Event_Clear_Pages(T, a.ea, a.pa, 4096) == 1) cleared++;
  }
  return cleared == count ? count : fallback();
}

// Diagnostics of page-clearing and exception-mask helpers: they print and answer 0.
extern "C" uint64_t jit_zero_page_info(uint64_t, uint64_t ea, uint64_t r4, uint64_t togo) {
  zero_page_count_info_called++;
  zero_page_jit_zero_page_aligned++;
  uint64_t lines = (r4 + 128) >> 7;
  SIM_PRINT(
      "jit_zero_page_info: Count: %d, pages: %d, lines: %d, remainer_lines:%d, ea=0x%lx, "
      "r4=0x%lx, togo=%d \n",
      (int)zero_page_count_info_called, (int)(lines / 32), (int)lines, (int)(lines % 32),
      (unsigned long)ea, (unsigned long)r4, (int)togo);
  return 0;
}
extern "C" uint64_t jit_debug_emask_enforce(uint64_t, uint64_t mask, uint64_t shifted) {
  SIM_PRINT("orig mask = 0x%lx, shifted = 0x%lx\n", (unsigned long)mask, (unsigned long)shifted);
  return 0;
}
extern "C" uint64_t jit_debug_emask_enforce_taken(void) {
  SIM_PRINT("Instruction taken\n");
  return 0;
}

// --- the per-instruction debug call --------------------------------------------------------

namespace {

// Whether the thread's translated instructions print as the interpreter's
// do under the instruction debug flag: with the machine's turbo/debug while
// the flag is on, or with turbo/dynamic_debug while the thread's
// turbo.instruction_debug is set (a debugger sets it).
bool debugging_instructions(ThreadState* T) {
  GenericMachine* M = T->M;
  return M && ((M->mach_conf.turbo_debug && DEBUG_ON(DEBUG_INSTRUCTION)) ||
               (M->mach_conf.turbo_dynamic_debug && T->turbo.instruction_debug));
}

}  // namespace

void turbo_debug_record_done(ThreadState* T, bool completed) {
  thread_turbo& t = T->turbo;
  IOPDesc* iop = t.last_debug_iop;
  if (!iop) return;
  t.last_debug_iop = nullptr;
  if (completed) CheckDebugInstruction(iop);
  return_Instruction(iop);
}

// The debug call of an instruction's prologue: the instruction before it in
// the pass completed, and its line is printed; then this one gets a record
// (its word, decoded, its address, its place in the pass) for its own line,
// printed once it completes, by the next call or when translated code leaves.
extern "C" uint64_t jit_debug_instruction(ThreadState* T, uint64_t host, uint64_t pc,
                                          uint64_t name) {
  thread_turbo& t = T->turbo;
  turbo_debug_record_done(T, true);
  if (!debugging_instructions(T)) return 0;
  IOPDesc* iop = get_Instruction(T);
  t.last_debug_iop = iop;
  uint32_t word;
  memcpy(&word, reinterpret_cast<const void*>((uintptr_t)host), 4);
  uint64_t msr = T->_MSR.value;
  GenericMachine* M = T->M;
  bool translating = M && Mode_Is_Translating(M->current_mode);
  if (!(translating && (msr & MSR_LE))) word = __builtin_bswap32(word);
  iop->instbody = word;
  InstrInfo* ii = Processor_Decode_Instruction(T->processor, word);
  iop->instinfo = ii;
  t.last_inst_time = ii ? ii->throughput : 0;
  iop->addr_axd.ea = (msr & MSR_SF) ? pc : (uint32_t)pc;
  iop->why = name ? reinterpret_cast<const char*>((uintptr_t)name) : "turbo";
  iop->exception = nullptr;
  iop->extra_instructions = (int32_t)(t.not_reported - 1 - (uint32_t)t.last_debug_togo);
  return 0;
}

void jit_debug_call(xframe_s* x) {
  GenericMachine* M = xframe_machine(x);
  // Parallel turbo's tasks print nothing on the worker threads.
  if (!M || !(M->mach_conf.turbo_debug || M->mach_conf.turbo_dynamic_debug) || xframe_is_pturbo(x))
    return;
  sink_struct* s = S(x);
  // With one of the two settings only, the call is skipped at run time while
  // its switch is off (a held record is printed when translated code leaves).
  uint8_t* skip = nullptr;
  if (!M->mach_conf.turbo_dynamic_debug) {
    static_assert(sizeof debug_state[0] == 4, "debug flags are 32-bit");
    emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)&debug_state[DEBUG_INSTRUCTION]);
    emit_cmp_ind_imm32(s, RAX, 0);
    emit_jcc_rel32(s, CC_LE, 0);
    skip = sink_xpc(s);
  } else if (!M->mach_conf.turbo_debug) {
    emit_cmp_disp32_imm32(s, TOFF(instruction_debug), RBX, 0, 0);
    emit_jcc_rel32(s, CC_E, 0);
    skip = sink_xpc(s);
  }
  emit_store_disp32(s, TOFF(last_debug_togo), RBX, RDI, 0);
  emit_mov_imm64(s, R9, (uint64_t)(uintptr_t)xframe_mpc(x));
  emit_lea_disp32(s, R10, -4, RSI);
  emit_xor_reg(s, R11, R11, 0);
  jit_callout(s, -1, (const void*)&jit_debug_instruction);
  if (skip) resolve_reference_here(s, skip);
}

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
  int32_t gpr = gpr_off(spr_move_gpr(op, to_spr));
  if (to_spr) {
    emit_load_disp32(s, R9, gpr, RBX, 1);
    jit_callout(s, -1, (const void*)&jit_do_mtxer);
  } else {
    jit_callout(s, R9, (const void*)&turbo_read_XER);
    emit_store_disp32(s, gpr, RBX, R9, 1);
  }
  return true;
}

namespace {

// SPRs moved by a load or store of the thread's register cell: registers the
// interpreter only reads and writes (masked), without side effects. (SRR1's
// mask also depends on the secure memory facility, see srr1_mask; VRSAVE's
// moves are withdrawn by a compatibility mode, see jit_direct_spr_move.)
bool plain_thread_spr(SPR_IDX idx) {
  switch (idx) {
    case IDX_VRSAVE:
    case IDX_DAR:
    case IDX_DSISR:
    case IDX_HSPRG0:
    case IDX_HSPRG1:
    case IDX_SPRG0:
    case IDX_SPRG1:
    case IDX_SPRG2:
    case IDX_SPRG3:
    case IDX_SRR0:
    case IDX_SRR1:
      return true;
    default:
      return false;
  }
}

// SRR1's implemented bits outside the secure memory facility: the
// processor's mask, and bit 63 from the version 3.0 chips on.
uint64_t srr1_mask(ThreadState* T) {
  constexpr uint64_t SECURE = 0x400000;  // added by the facility only
  uint64_t base = T->processor->srr1_mask;
  return (SRR1_Implemented_Mask(T, base) & ~SECURE) | (base & SECURE);
}

// The cell's register trigger anchor of every thread of the machine (triggers
// fire in the interpreter only).
bool some_thread_has_triggers(GenericMachine* M, int offset, bool wide) {
  for (int n = 0;; n++) {
    ThreadState* T = menv_machine_thread(M, n);
    if (!T) return false;
    char* cell = (char*)T + offset;
    if (wide ? ((Reg64*)cell)->trig != nullptr : ((Reg32*)cell)->trig != nullptr) return true;
  }
}

// A scratch instruction record of T carrying `word`, for the interpreter's
// SPR routines called from translated code.
struct ScratchRecord {
  IOPDesc iop;
  ScratchRecord(ThreadState* T, uint32_t word) {
    INITIAL_IOP(&iop, T);
    iop.instbody = word;
    iop.initial_msr = iop.realInitial_msr = T->_MSR.value;
  }
};

// The decrementer as the instruction now running reads it: the value at the
// last update less the time base ticks elapsed since, counting the time of
// the pass's instructions before this one (which the run loop charges only
// when the pass ends). `togo` is the budget left after this instruction.
extern "C" uint64_t jit_get_dec(ThreadState* T, uint64_t togo, uint64_t, uint64_t) {
  DECREMENTER* d = T->THE_DEC;
  ProcessorState* P = T->processor;
  uint64_t v = 0;
  if (d && P) {
    v = d->value;
    if (!P->options[PO_FREEZE_TIME_BASE_AND_DEC] && !d->frozen) {
      // As the run loop charges a pass: each instruction a cycle (more
      // with the thread's SMT share).
      uint64_t done = (uint64_t)T->turbo.not_reported - (uint32_t)togo - 1;
      time_domain* cpu = P->cpu_time_domain;
      uint64_t ticks = done * ((cpu && cpu->ts_td.scale_factor) ? cpu->ts_td.scale_factor : 1);
      if ((int32_t)T->smt_extra > 0) ticks *= (uint64_t)T->smt_extra + 1;
      Tick now = T->M->sim->now + ticks;
      v -= TD_ticks_to_cycles(now, P->timebase_domain) - d->lastupdate_time;
    }
    v &= Get_Dec_Mask(T, 0);
  }
  return SignExtendedDEC(T, v, 0);
}

// mfspr and mtspr through the SPR's own routine of the interpreter, on a
// scratch record; the read's result goes to RT as the interpreter's mfspr
// writes it. A routine that raises an interrupt does so before it changes
// anything: the interrupt is dropped and 1 answered, and translated code
// leaves for the interpreter to run the word (0 otherwise).
uint64_t raised(ScratchRecord& r) {
  if (!r.iop.exception) return 0;
  Discard_Instruction_Bound_Exceptions(&r.iop, 0);
  return 1;
}
extern "C" uint64_t jit_spr_read_routine(ThreadState* T, uint64_t word, uint64_t, uint64_t) {
  ScratchRecord r(T, (uint32_t)word);
  boolean no_result = 0;
  uint64_t value = GET_spr(&r.iop, SPR_Number_Of((uint32_t)word), &no_result);
  if (raised(r)) return 1;
  if (!no_result) SPR_Set_RT(&r.iop, value);
  return 0;
}
extern "C" uint64_t jit_spr_write_routine(ThreadState* T, uint64_t word, uint64_t value, uint64_t) {
  ScratchRecord r(T, (uint32_t)word);
  bool settled = T->turbo.new_priority == T->x_smt_internal_priority;
  SET_spr(&r.iop, SPR_Number_Of((uint32_t)word), value);
  if (settled) T->turbo.new_priority = T->x_smt_internal_priority;  // a PPR write stands
  return raised(r);
}

// Leaves for the interpreter (before the word) while the thread runs in
// chunky time, whose clock only the interpreter keeps.
void exit_if_chunky(xframe_s* x, uint32_t spr, bool to_spr) {
  sink_struct* s = S(x);
  emit_store_imm32_disp32(s, TOFF(unknown_crack_id), RBX, to_spr ? CRACK_mtspr : CRACK_mfspr, 0);
  emit_store_imm32_disp32(s, TOFF(unknown_crack_id_xtra), RBX, (int32_t)spr, 0);
  static_assert(sizeof(boolean) == 4, "in_chunky_mode is a 32-bit flag");
  emit_cmp_disp32_imm32(s, TS_OFF(in_chunky_mode), RBX, 0, 0);
  emit_jcc_abs(s, CC_NE, xstubs.exit_unknown);
}

// The privilege checks of an access level; false for a level translated code
// does not check.
bool check_level(xframe_s* x, reg_access_level_e level) {
  if (level != RAL_super && level != RAL_hyper && level != RAL_user) return false;
  if (level == RAL_hyper) jit_check_hyper(x);
  if (level != RAL_user) jit_check_priv(x);
  return true;
}

// Moves of the SPRs with a routine of their own that translated code calls:
// DEC reads (computed for the current instruction; writes leave, so that the
// run loop charges the pass's time first), PPR and AMR (UAMR) reads and
// writes, CTRL_ro reads. `cell` is the thread cell whose register triggers
// the routine would fire: with one set anywhere, the interpreter's routine
// runs instead.
bool jit_spr_routine_move(xframe_s* x, const jit_operands& op, spr_table_entry* e, uint32_t spr,
                          bool to_spr, GenericMachine* M) {
  int32_t cell = -1;
  const void* fn =
      to_spr ? (const void*)&jit_spr_write_routine : (const void*)&jit_spr_read_routine;
  switch (e->idx) {
    case IDX_DEC:
      if (to_spr) {
        jit_exit_unknown(x, CRACK_mtspr, (int32_t)spr);
        return true;
      }
      cell = TS_OFF(_DEC);
      fn = (const void*)&jit_get_dec;
      break;
    case IDX_TSRL:
      cell = TS_OFF(_TSRL);
      break;
    case IDX_AMR:
      cell = TS_OFF(_AMR);
      break;
    case IDX_CTRL_ro:
      if (to_spr) return false;
      cell = TS_OFF(_SIM_CTRL);
      break;
    default:
      return false;
  }
  if (xframe_is_pturbo(x) || e->mfspr_event_requested || e->mtspr_event_requested ||
      (e->rdte && (e->rdte->alternative_read_spr || e->rdte->alternative_write_spr)) ||
      !(to_spr ? (void*)e->write_spr : (void*)e->read_spr))
    return false;
  if (cell >= 0 && some_thread_has_triggers(M, cell, true)) return false;
  reg_access_level_e level =
      to_spr ? e->write_required_access_level : e->read_required_access_level;
  if (!check_level(x, level)) return false;
  x->frame->regtrigger_code = 1;
  sink_struct* s = S(x);
  if (e->idx == IDX_DEC) {
    exit_if_chunky(x, spr, to_spr);
    emit_mov_reg(s, R9, RDI, 0);
    jit_callout(s, R9, fn);
    if (e->rdte && e->rdte->reg_type == RT_Reg32) emit_mov_reg(s, R9, R9, 0);  // zero-extends
    emit_store_disp32(s, gpr_off(spr_move_gpr(op, to_spr)), RBX, R9, 1);
    return true;
  }
  emit_mov_imm32(s, R9, op.word, 0);
  if (to_spr) emit_load_disp32(s, R10, gpr_off(spr_move_gpr(op, to_spr)), RBX, 1);
  jit_callout(s, R9, fn);
  emit_store_imm32_disp32(s, TOFF(unknown_crack_id), RBX, to_spr ? CRACK_mtspr : CRACK_mfspr, 0);
  emit_store_imm32_disp32(s, TOFF(unknown_crack_id_xtra), RBX, (int32_t)spr, 0);
  emit_test_reg(s, R9, R9, 0);
  emit_jcc_abs(s, CC_NE, xstubs.exit_unknown);
  return true;
}

}  // namespace

// The priority no-op or rs,rs,rs, as the interpreter runs it (the priority
// request and the thread's PPR), then the count of successive requests for
// low priority the thread may make: after any other allowed request, the
// twentieth asks translated code to leave (2), the run loop then letting the
// thread's time pass.
extern "C" uint64_t jit_set_priority(ThreadState* T, uint64_t rs, uint64_t, uint64_t) {
  uint32_t r = (uint32_t)rs & 31;
  ScratchRecord rec(T, 0x7C000378u | r << 21 | r << 16 | r << 11);
  SMTA_Adjust_Priorities_for_NOP(&rec.iop);
  Drossel_Set_Thread_Priority(&rec.iop, (int)r);
  thread_turbo& t = T->turbo;
  t.new_priority = T->x_smt_internal_priority;  // applied already
  int prio = SMTA_CONVERT_OR_VALUE((int)r);
  if (prio == -1 || !SMTA_Check_Priority(&rec.iop, prio)) return 0;
  if (prio != 2) {
    t.low_low = 20;
    return 0;
  }
  if (--t.low_low > 0) return 0;
  t.low_low = 20;
  return 2;
}

// mfspr and mtspr of a plain thread SPR: the privilege checks of its access
// level (their exits give the word to the interpreter, which raises what the
// processor raises), then the cell's value, masked with its implemented bits
// on a write. Anything unusual about the SPR or the thread keeps the
// interpreter's routine: no table entry, an event or alternative accessor, a
// register trigger on it, a 64-bit-only SPR, a level above hypervisor.
extern "C" uint64_t jit_set_ctrl_wo(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa);
namespace {
bool jit_system_word(xframe_s* x, const jit_operands& op, const void* callout,
                     uint8_t* rewind_stub);
}  // namespace

bool jit_direct_spr_move(xframe_s* x, const jit_operands& op, uint32_t spr, bool to_spr) {
  ThreadState* T = x->frame->last_thread;
  GenericMachine* M = xframe_machine(x);
  ProcessorState* P = T ? T->processor : nullptr;
  if (!P || !M || !P->spr_table || (int)spr >= P->number_in_spr_table) return false;
  spr_table_entry* e = &P->spr_table[spr];
  reg_desc_table_entry* d = e->rdte;
  if (e->valid && !to_spr && (e->idx == IDX_PURR || e->idx == IDX_SPURR)) {
    // PURR and SPURR share out the time base elapsed since their last
    // update by the instructions completed: both are charged only when the
    // pass ends, so the read leaves for the run loop to charge them first.
    jit_exit_unknown(x, CRACK_mfspr, (int32_t)spr);
    return true;
  }
  if (e->valid && to_spr && e->idx == IDX_CTRL)
    // The run latch and the thread enables: the interpreter's routine
    // through its callout (it may stop this thread, and translated code
    // then leaves).
    return jit_system_word(x, op, (const void*)&jit_set_ctrl_wo, xstubs.exit_unknown);
  if (e->valid &&
      (e->idx == IDX_DEC || e->idx == IDX_TSRL || e->idx == IDX_CTRL_ro || e->idx == IDX_AMR))
    return jit_spr_routine_move(x, op, e, spr, to_spr, M);
  if (!e->valid || !d || !plain_thread_spr(e->idx) || d->special || d->reg_owner != RO_Thread ||
      d->offset <= 0 || e->spr_64bit_only || e->mfspr_event_requested || e->mtspr_event_requested ||
      d->alternative_read_spr || d->alternative_write_spr)
    return false;
  bool wide = d->reg_type == RT_Reg64 && d->size == 8;
  if (!wide && !(d->reg_type == RT_Reg32 && d->size == 4)) return false;
  if (to_spr ? !e->write_spr : !e->read_spr) return false;
  // The mask is the descriptor's, as the cell's own accessors take it.
  reg_trace_info* rti =
      wide ? ((Reg64*)((char*)T + d->offset))->rti : ((Reg32*)((char*)T + d->offset))->rti;
  if (!rti || rti->rdte != d) return false;
  if (some_thread_has_triggers(M, d->offset, wide)) return false;
  reg_access_level_e level =
      to_spr ? e->write_required_access_level : e->read_required_access_level;
  if (level != RAL_super && level != RAL_hyper && level != RAL_user) return false;

  // A register trigger set later drops this translation.
  x->frame->regtrigger_code = 1;
  sink_struct* s = S(x);
  if (level == RAL_hyper) jit_check_hyper(x);
  if (level != RAL_user) jit_check_priv(x);
  // VRSAVE (saved and restored by setjmp and longjmp): in problem state
  // under a compatibility mode of version 2.05 with vectors disabled the
  // interpreter raises the illegal instruction; any PCR with either bit set
  // there leaves the word to it.
  constexpr uint64_t PCR_VEC_DIS = 0x8000000000000000ull, PCR_V205 = 0x2;
  if (e->idx == IDX_VRSAVE) jit_check_pcr(x, PCR_VEC_DIS | PCR_V205);
  int32_t value = d->offset;  // value is the first member of a cell
  uint64_t mask = d->implemented_bits_mask & (wide ? ~0ull : 0xFFFFFFFFull);
  if (e->idx == IDX_SRR1) {
    // Both moves mask with the processor's SRR1 mask, which takes the
    // secure-mode bit while the secure memory facility is on: then the
    // interpreter's routine moves it.
    emit_mov_imm64(s, RAX, SIM_CTRL1_SMF_EN);
    emit_and_thread(s, RAX, TS_OFF(_SIM_CTRL1) + (int32_t)offsetof(Reg, value), 1);
    emit_jcc_rel32(s, CC_E, 0);
    uint8_t* plain = sink_xpc(s);
    jit_exit_unknown(x, to_spr ? CRACK_mtspr : CRACK_mfspr, (int32_t)spr);
    resolve_reference_here(s, plain);
    mask = srr1_mask(T);
  }
  if (!to_spr) {
    if (wide)
      emit_load_disp32(s, R9, value, RBX, 1);
    else
      emit_load_disp32(s, R9, value, RBX, 0);  // zero-extends
    if (e->idx == IDX_SRR1) {
      emit_mov_imm64(s, RAX, mask);
      emit_and_reg(s, R9, RAX, 1);
    }
    emit_store_disp32(s, gpr_off(spr_move_gpr(op, to_spr)), RBX, R9, 1);
    return true;
  }
  // Transactions refuse these writes (the interpreter records the failure).
  emit_mov_imm64(s, RAX, MSR_TS);
  emit_and_thread(s, RAX, TS_OFF(_MSR) + (int32_t)offsetof(Reg, value), 1);
  emit_mov_imm64(s, R9, MSR_TS_T);
  emit_cmp_reg(s, RAX, R9, 1);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* not_in_transaction = sink_xpc(s);
  jit_exit_unknown(x, CRACK_mtspr, (int32_t)spr);
  resolve_reference_here(s, not_in_transaction);
  emit_load_disp32(s, R9, gpr_off(spr_move_gpr(op, to_spr)), RBX, 1);
  if (mask != ~0ull) {
    emit_mov_imm64(s, RAX, mask);
    emit_and_reg(s, R9, RAX, 1);
  }
  emit_store_disp32(s, value, RBX, R9, wide ? 1 : 0);
  int32_t assigned = value + (int32_t)(wide ? offsetof(Reg64, value_has_been_assigned)
                                            : offsetof(Reg32, value_has_been_assigned));
  static_assert(sizeof(boolean) == 4, "value_has_been_assigned is a 32-bit flag");
  emit_store_imm32_disp32(s, assigned, RBX, 1, 0);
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
  emit_store_disp32(s, gpr_off((int)fields<II_mfmsr>(op).rt()), RBX, RAX, 1);
  return true;
}

bool listening(const char* event) { return AnyoneListening(event) != 0; }

}  // namespace

// The callouts of the system words. Each runs the word with the interpreter's
// own routine (its privilege and facility checks, interrupts, triggers, MSR
// side effects and CFAR included), on the thread's instruction record, as the
// interpreter runs it; they skip only what these words do not need: packing
// XER and CR around the routine and a new code epoch (none of them reads or
// writes XER, CR or guest memory). The answer, as for every word run in place
// (fallback_result): continue at the next word; continue at turbo.guest_pc
// through the fetch routine, after reloading the translation registers when
// the MSR or the translations changed (interrupt vector, return address, new
// MSR); leave with the reason stored (a state only the interpreter runs, the
// decrementer due within the budget, a stop); or not done here, leaving
// through the word's rewinding stub before anything changed, so that the
// interpreter runs it (parallel turbo, transactional state, single-step or
// branch tracing, a pending inter-processor interrupt).
#define SYSTEM_WORD_CALLOUT(name)                                                       \
  extern "C" uint64_t name(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa) { \
    return turbo_run_system_word(T, info, word, pa);                                    \
  }
SYSTEM_WORD_CALLOUT(jit_do_mtmsr)
SYSTEM_WORD_CALLOUT(jit_do_mtmsrd)
SYSTEM_WORD_CALLOUT(jit_do_rfid)
SYSTEM_WORD_CALLOUT(jit_do_slbia)
SYSTEM_WORD_CALLOUT(jit_do_slbie)
SYSTEM_WORD_CALLOUT(jit_do_slbmte)
SYSTEM_WORD_CALLOUT(jit_do_slbmfev)
SYSTEM_WORD_CALLOUT(jit_do_slbmfee)
SYSTEM_WORD_CALLOUT(jit_do_tlbie)
SYSTEM_WORD_CALLOUT(jit_do_tlbiel)
#undef SYSTEM_WORD_CALLOUT

// While a standalone program runs, sc is its system call, served in place:
// it sets CR0 and may write guest memory, so XER and CR are packed and a new
// code epoch starts.
extern "C" uint64_t jit_do_sc(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa) {
  if (standalone_mode) return turbo_run_interpreted(T, info, word, pa, true);
  return turbo_run_system_word(T, info, word, pa);
}

// mtspr CTRL may stop this thread or start others, whose time then passes
// before the routine returns: a new code epoch, as for any word run in place.
extern "C" uint64_t jit_set_ctrl_wo(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa) {
  return turbo_run_interpreted(T, info, word, pa, false);
}

namespace {

// Whether a system word may run without XER and CR packed: no trigger on
// either and no listener of single instructions (which sees packed
// registers). Decided when the page is translated, as for the other words
// run in place; otherwise the word takes the common path that packs them.
bool system_word_is_plain(ThreadState* T) {
  return T && !T->_CR.trig && !T->_XER.trig && !listening("Event_Instruction_PreExecution") &&
         !listening("Event_Instruction_Commit");
}

// The word through its callout, or through the common path (false).
bool jit_system_word(xframe_s* x, const jit_operands& op, const void* callout,
                     uint8_t* rewind_stub) {
  if (!system_word_is_plain(x->frame->last_thread)) return false;
  // A register trigger set later translates the page again.
  x->frame->regtrigger_code = 1;
  jit_sync_pc(x);
  jit_interpreted_call(x, op.word, op.index, callout, rewind_stub);
  return true;
}

const struct {
  const char* name;
  const void* callout;
} system_callouts[] = {
    {"sc", (const void*)&jit_do_sc},           {"mtmsr", (const void*)&jit_do_mtmsr},
    {"mtmsrd", (const void*)&jit_do_mtmsrd},   {"rfid", (const void*)&jit_do_rfid},
    {"slbia", (const void*)&jit_do_slbia},     {"slbie", (const void*)&jit_do_slbie},
    {"slbmte", (const void*)&jit_do_slbmte},   {"slbmfev", (const void*)&jit_do_slbmfev},
    {"slbmfee", (const void*)&jit_do_slbmfee}, {"tlbie", (const void*)&jit_do_tlbie},
    {"tlbiel", (const void*)&jit_do_tlbiel},
};

const void* system_callout(uint32_t id) {
  for (const auto& c : system_callouts)
    if (crack_id_named(c.name) == id) return c.callout;
  return nullptr;
}

// slbia, slbie, slbmte, slbmfev, slbmfee, tlbie, tlbiel (after the
// dispatch's problem-state check): the callout, which leaves the word to the
// interpreter only when it cannot run it here.
bool jit_slb_tlb_word(xframe_s* x, const jit_operands& op) {
  return jit_system_word(x, op, system_callout(op.crack_id), xstubs.exit_unknown);
}

// sc, mtmsr, mtmsrd, rfid: the interpreter's routine, called from translated
// code, which then goes on at the next word, the interrupt vector or the
// return address, in the new MSR, with the translation registers of the new
// state (or leaves when the new state is the interpreter's). While a trigger
// or a listener follows MSR writes, system calls, exceptions or mode
// changes, the word leaves for the interpreter; pages holding such words are
// translated again when register triggers change.
bool jit_msr_word(xframe_s* x, const jit_operands& op) {
  bool sc = op.crack_id == CRACK_sc;
  // Standalone programs' system calls are served in place by the fall-back path.
  if (sc && xframe_is_standalone(x)) return false;
  x->frame->regtrigger_code = 1;
  sink_struct* s = S(x);
  if (tt_has_msr_w_regtrigger(xframe_machine(x)) || (sc && tt_has_sctrigger(xframe_mcm(x))) ||
      listening("Event_Core_Mode_Change") || listening("Event_Core_Exception") ||
      listening("Event_Core_Exception_Return")) {
    jit_exit_msr_w_regtrigger(x);
    return true;
  }
  if (sc) {
    // In chunky time the interrupt is taken by the interpreter.
    emit_store_imm32_disp32(s, TOFF(unknown_crack_id), RBX, CRACK_sc, 0);
    emit_store_imm32_disp32(s, TOFF(unknown_crack_id_xtra), RBX, 0, 0);
    static_assert(sizeof(boolean) == 4, "in_chunky_mode is a 32-bit flag");
    emit_cmp_disp32_imm32(s, TS_OFF(in_chunky_mode), RBX, 0, 0);
    emit_jcc_abs(s, CC_NE, xstubs.exit_unknown);
  }
  if (!jit_system_word(x, op, system_callout(op.crack_id), xstubs.exit_msr_notdone))
    jit_interpreted_call(x, op.word, op.index, (const void*)&turbo_fallback,
                         xstubs.exit_msr_notdone);
  return true;
}

// support: code 126 in GPR 3 is the idle halt, which the run loop turns into
// waiting time; any other code is served in place by the interpreter's routine.
bool jit_support(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  emit_load_disp32(s, R9, gpr_off(3), RBX, 0);
  emit_cmp_imm32(s, R9, 126, 0);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* other = sink_xpc(s);
  emit_store_disp32(s, TOFF(bogus), RBX, R9, 1);
  emit_jmp_abs(s, xstubs.exit_bogus);
  resolve_reference_here(s, other);
  jit_fallback(x, op.word, op.crack_id, op.index);
  return true;
}

// dcbz through the interpreter's routine, run in place; a block it zeroed
// plainly (translated, not caching-inhibited, no watchpoint hit, no cache
// model) marks its page for the translated form until the translations
// change (the page is dropped with the thread's data-translation cache).
extern "C" uint64_t turbo_dcbz_interpreted(ThreadState* T, uint64_t info, uint64_t word,
                                           uint64_t pa) {
  uint64_t r = turbo_run_interpreted(T, info, word, pa, false);
  IOPDesc* iop = T->curinst;
  if (r == FB_CONTINUE && iop && !iop->exception && !(iop->data_axd.wimg & WIMG_I) &&
      iop->data_axd.xlatestatus.mmu_status == MMU_SUCCESS && T->M->current_mode < MODE_WARMUP)
    T->turbo.dcbz_page = iop->data_axd.ea >> 12;
  return r;
}

// dcbz: the block is zeroed in place through the write routine (which checks
// memory triggers and watchpoints over the whole block, and sees to the
// translated code and reservations of the page) when its page was found
// plain; a page not known plain, a transaction anywhere on the machine and,
// while a plug-in listens to them, the first and last block of a page (which
// the interpreter reports) take the interpreter's routine in place.
bool jit_dcbz(xframe_s* x, const jit_operands& op) {
  GenericMachine* M = xframe_machine(x);
  if (!M || xframe_is_pturbo(x) || xframe_is_standalone(x) ||
      (M->current_mode != MODE_TURBO && M->current_mode != MODE_TURBO_PERF))
    return false;
  int32_t block = (int32_t)fxenv_cache_block_size(M);
  if (block == 0) block = 128;
  if (block < 8 || block > 2048 || (block & (block - 1))) return false;
  sink_struct* s = S(x);
  jit_effective_address(x, op, true);
  emit_and_imm32(s, R9, -block, 1);
  uint8_t *first = nullptr, *last = nullptr;
  if (AnyoneListening("Event_DCBZ_Start_End")) {
    emit_mov_reg(s, RAX, R9, 0);
    emit_and_imm32(s, RAX, 4095, 0);
    emit_jcc_rel32(s, CC_E, 0);
    first = sink_xpc(s);
    emit_cmp_imm32(s, RAX, 4096 - block, 0);
    emit_jcc_rel32(s, CC_E, 0);
    last = sink_xpc(s);
  }
  emit_mov_reg(s, RAX, R9, 1);
  emit_shr_imm8(s, RAX, 12, 1);
  x86_insn cmp;  // cmp rax, [rbx + dcbz_page]
  insn_init(&cmp, {0x3b});
  insn_set_disp32(&cmp, RAX, TOFF(dcbz_page), RBX, 1);
  emit_insn(&cmp, s);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* unknown = sink_xpc(s);
  emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)&M->num_threads_in_htm_mode);
  x86_insn htm;  // cmp dword [rax], 0
  insn_init(&htm, {0x83});
  insn_set_ind(&htm, 7, RAX, 0);
  emit_insn(&htm, s);
  sink_emit1(s, 0);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* transaction = sink_xpc(s);
  jit_xlate_write_as(x, block - 1, 2);
  emit_xor_reg(s, RAX, RAX, 0);
  for (int32_t i = 0; i < block; i += 8) emit_store_disp32(s, i, R10, RAX, 1);
  jit_xlate_written(x);
  emit_jmp_rel32(s, 0);
  uint8_t* done = sink_xpc(s);
  for (uint8_t* ref : {first, last, unknown, transaction})
    if (ref) resolve_reference_here(s, ref);
  jit_interpreted_call(x, op.word, op.index, (const void*)&turbo_dcbz_interpreted,
                       xstubs.exit_unknown);
  resolve_reference_here(s, done);
  return true;
}

// dcbt, dcbtst with TH 0: a touch translates its address and accesses
// nothing, and where the page is in the thread's cache of pages (for
// reading, or for writing for dcbtst) a translation of it has no effect that
// the access that filled the cache did not already have, so the touch ends
// there. A miss runs the interpreter's routine in place; the other TH forms
// (stream hints, which the processor's options may refuse) are the routine's
// alone.
bool jit_touch(xframe_s* x, const jit_operands& op) {
  static const uint32_t dcbtst_id = crack_id_named("dcbtst");
  bool for_store = op.crack_id == dcbtst_id;
  if (fields<II_dcbt, II_dcbtst>(op).th() != 0 || !jit_ea_cache_plain(x, for_store)) return false;
  sink_struct* s = S(x);
  jit_sync_pc(x);
  jit_effective_address(x, op, true);
  uint8_t* miss = jit_ea_cache_probe(x, for_store);
  emit_jmp_rel32(s, 0);
  uint8_t* done = sink_xpc(s);
  resolve_reference_here(s, miss);
  jit_fallback(x, op.word, op.crack_id, op.index);
  resolve_reference_here(s, done);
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
    {"sc mtmsr mtmsrd rfid", jit_msr_word},
    {"slbia slbie slbmte slbmfev slbmfee tlbie tlbiel", jit_slb_tlb_word},
    {"support", jit_support},
    {"dcbz", jit_dcbz},
    {"dcbt dcbtst", jit_touch},
};

}  // namespace

void jit_register_system_translators(void) {
  for (const row& r : rows) jit_register_named(r.name, r.fn);
}

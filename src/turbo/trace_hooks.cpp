// Where instructions execute, the observations are fed: the interpreter
// after each instruction it ran, and translated code in the prologue of each
// instruction (the profile count, the instruction-mix count and the trace
// record, chosen when the page is translated). An instruction that
// translated code hands back to the interpreter is counted by the
// interpreter, so its counts from the translated code are taken back.
#include <cstddef>

#include "exec/attention.h"
#include "exec/exec.h"
#include "exec/iop_desc.h"
#include "registers/msr_bits.h"
#include "registers/reg_env.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

void trc_flush_all_translations(void) {
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next) turbo_xlate_flush(M);
  // A thread in a run that skips the per-instruction hooks leaves it.
  Exec_Attention_Raise();
}

namespace {

bool is_dcbz(uint32_t word) {
  uint32_t xo = (word >> 1) & 0x3FF;
  return (word >> 26) == 31 && (xo == 1014 || xo == 1023);  // dcbz, dcbzep
}

// The records of the instruction's data access, after its own: every
// access, then a load or a store (both for an atomic update; dcbz marked
// by the store's second word).
void trace_data_access(IOPDesc* iop, prof_struct* p) {
  const AXD& d = iop->data_axd;
  if (d.length == -1 || iop->why) return;
  uint64_t ea = d.start_ea;
  if (!(iop->initial_msr & MSR_SF)) ea &= 0xFFFFFFFFull;
  trc_mem(ea, p);
  if (d.func == MMU_LOAD || d.func == MMU_LOAD_STORE) trc_mem_read(ea);
  if (d.func == MMU_STORE || d.func == MMU_LOAD_STORE)
    trc_mem_write(ea, is_dcbz(iop->instbody) ? 1 : 0);
}

prof_struct* profile_of(IOPDesc* iop) {
  uint64_t pa = iop->addr_axd.pa;
  return static_cast<prof_struct*>(
      prof_lookup(iop->instbody, (uint32_t)((pa & 0xFFF) >> 2), pa & ~0xFFFull));
}

}  // namespace

void turbo_after_fallback_instruction(IOPDesc* iop) {
  if (trc_mem_is_active()) trace_data_access(iop, prof_is_on() ? profile_of(iop) : nullptr);
}

void turbo_after_interpreted_instruction(IOPDesc* iop) {
  bool prof = prof_is_on(), mix = imix_is_on();
  bool trace = trc_is_active(EVT_INS) || cnt_is_active(0);
  bool mem = trc_mem_is_active();
  if (!prof && !mix && !trace && !mem && !trc_is_active(EVT_10M)) return;
  ThreadState* T = iop->T;
  trc_10M_check(T);
  uint32_t word = iop->instbody;
  uint64_t ea = iop->addr_axd.ea;
  prof_struct* p = nullptr;
  if (prof) {
    p = profile_of(iop);
    if (p) {
      p->cnt++;
      p->epc = ea;
    }
  }
  if (mix)
    if (uint64_t* table = SelectImixTable(T, iop->realInitial_msr)) table[turbo_id(word)]++;
  if (trace || mem) trc_smt(T);
  if (trace) trc_ins(word, ea, p);
  if (mem) trace_data_access(iop, p);
}

namespace {

bool mem_records(void) {
  return trc_is_active(EVT_MEM) || trc_is_active(EVT_MEM_READ) || trc_is_active(EVT_MEM_WRITE);
}

}  // namespace

void jit_observe_inst(xframe_s* x, uint32_t word, uint32_t id) {
  bool parallel = xframe_is_pturbo(x) != 0;
  bool mix = imix_is_on(), prof = prof_is_on();
  // Parallel-turbo workers have no trace buffer of their own.
  bool trace = !parallel && trc_is_active(EVT_INS);
  bool mem = !parallel && mem_records();
  x->pp = nullptr;
  if (!mix && !prof && !trace && !mem) return;
  sink_struct* s = xframe_sink(x);
  emit_store_disp32(s, TOFF(counted_pc), RBX, RSI, 1);
  if (mix) {
    emit_store_imm32_disp32(s, TOFF(last_inst), RBX, (int32_t)id, 1);
    emit_load_disp32(s, RAX, TOFF(imix_table), RBX, 1);
    emit_add_disp32_imm8(s, (int32_t)(id * 8), RAX, 1, 1);
  }
  prof_struct* p = nullptr;
  if (prof) {
    uint64_t pa = x->frame->pa + (uint64_t)(x->mpc - x->frame->ma);
    p = static_cast<prof_struct*>(prof_lookup(word, (uint32_t)((pa & 0xFFF) >> 2), pa & ~0xFFFull));
    x->pp = p;
  }
  if (p) {
    emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)p);
    emit_store_disp32(s, TOFF(last_pp), RBX, RAX, 1);
    if (parallel) sink_emit1(s, 0xF0);  // lock: workers count the same record
    emit_add_disp32_imm8(s, (int32_t)offsetof(prof_struct, cnt), RAX, 1, 1);
    emit_store_disp32(s, (int32_t)offsetof(prof_struct, epc), RAX, RSI, 1);
  }
  if (trace || mem) {
    // Where this instruction's records begin: they go when the instruction
    // is handed back to the interpreter.
    emit_load_disp32(s, RAX, TOFF(trc_ptr), RBX, 1);
    emit_store_disp32(s, TOFF(trc_inst_ptr), RBX, RAX, 1);
  }
  if (trace) {
    // The record of event 18 at turbo.trc_ptr: the word (bit 32 for a
    // branch), the address, the profile record.
    emit_mov_imm32(s, R9, EVT_INS, 1);
    emit_store_ind(s, RAX, R9, 1);
    emit_mov_imm64(s, R9, word | (CRACK_IS_BRANCH(word) ? 1ull << 32 : 0));
    emit_store_disp32(s, 8, RAX, R9, 1);
    emit_store_disp32(s, 16, RAX, RSI, 1);
    emit_mov_imm64(s, R9, (uint64_t)(uintptr_t)p);
    emit_store_disp32(s, 24, RAX, R9, 1);
    emit_add_disp32_imm8(s, TOFF(trc_ptr), RBX, 32, 1);
  }
}

void turbo_observe_enter(ThreadState* T, uint64_t budget) {
  T->turbo.last_pp = nullptr;
  T->turbo.last_inst = 0;
  trc_turbo_enter(T, budget);
}

// The records of a data access (r9 the effective address; r9, r10 and rcx
// are kept): every access, then the load or the store, as the interpreter
// writes them after the instruction's own record.
void jit_trace_mem_records(xframe_s* x, int kind) {
  if (xframe_is_pturbo(x)) return;
  bool all = trc_is_active(EVT_MEM) != 0;
  bool read = kind == 0 && trc_is_active(EVT_MEM_READ);
  bool write = kind != 0 && trc_is_active(EVT_MEM_WRITE);
  if (!all && !read && !write) return;
  sink_struct* s = xframe_sink(x);
  emit_load_disp32(s, RAX, TOFF(trc_ptr), RBX, 1);
  int32_t at = 0;
  auto word = [&](int32_t disp, int reg) { emit_store_disp32(s, at + disp, RAX, reg, 1); };
  auto constant = [&](int32_t disp, uint64_t v) {
    emit_mov_imm64(s, RDX, v);
    word(disp, RDX);
  };
  if (all) {
    constant(0, EVT_MEM);
    word(8, R9);
    constant(16, (uint64_t)(uintptr_t)x->pp);
    at += trc_bytes(EVT_MEM);
  }
  if (read) {
    constant(0, EVT_MEM_READ);
    word(8, R9);
    at += trc_bytes(EVT_MEM_READ);
  }
  if (write) {
    constant(0, EVT_MEM_WRITE);
    word(8, R9);
    constant(16, kind == 2 ? 1 : 0);
    at += trc_bytes(EVT_MEM_WRITE);
  }
  emit_add_disp32_imm8(s, TOFF(trc_ptr), RBX, at, 1);
}

void turbo_observe_leave(ThreadState* T, uint64_t executed) {
  thread_turbo& t = T->turbo;
  // The last instruction started went back to the interpreter.
  if (t.counted_pc == t.guest_pc) {
    if (imix_is_on() && t.imix_table && t.last_inst < TURBO_IMIX_COUNTERS &&
        t.imix_table[t.last_inst])
      t.imix_table[t.last_inst]--;
    if (prof_is_on() && t.last_pp) {
      auto* p = static_cast<prof_struct*>(t.last_pp);
      if (p->cnt) p->cnt--;
    }
  }
  trc_turbo_leave(T, executed);
}

void trc_install_hooks(void) {
  reg_env.trc_is_on = TRC_IS_ON;
  reg_env.trc_smt = trc_smt;
  reg_env.trc_lpid = [](ThreadState*, uint64_t lpid) { trc_lpid(lpid); };
}

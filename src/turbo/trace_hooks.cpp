// Where instructions execute, the observations are fed: the interpreter
// after each instruction it ran, and translated code in the prologue of each
// instruction (the profile count, the instruction-mix count and the trace
// record, chosen when the page is translated). An instruction that
// translated code hands back to the interpreter is counted by the
// interpreter, so its counts from the translated code are taken back.
#include <cstddef>
#include <cstring>

#include "exec/attention.h"
#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "foundation/processor_options.h"
#include "machine/time_domain.h"
#include "processor/processor_state.h"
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

// The records of an instruction's data access, after its own: every
// access, then a load or a store (both for an atomic update; dcbz marked
// by the store's second word). The address is cut to 32 bits outside
// 64-bit mode.
void trace_access(uint64_t ea, bool load, bool store, bool dcbz, uint64_t msr, prof_struct* p) {
  if (!(msr & MSR_SF)) ea &= 0xFFFFFFFFull;
  trc_mem(ea, p);
  if (load) trc_mem_read(ea);
  if (store) trc_mem_write(ea, dcbz ? 1 : 0);
}

// A stream touch (TH 10, or 11 where the processor takes it as one) forms no
// address: it accesses nothing, and its descriptor keeps an earlier address.
bool stream_touch(IOPDesc* iop) {
  uint32_t w = iop->instbody, xo = (w >> 1) & 0x3FF, th = (w >> 21) & 0x1F;
  if ((w >> 26) != 31 || (xo != 278 && xo != 246 && xo != 319 && xo != 255)) return false;
  ProcessorState* P = iop->T ? iop->T->processor : nullptr;
  return th == 10 || (th == 11 && P && P->options[PO_DCBT_TH_11]);
}

void trace_data_access(IOPDesc* iop, prof_struct* p) {
  const AXD& d = iop->data_axd;
  if (d.length == -1 || iop->why || stream_touch(iop)) return;
  trace_access(d.start_ea, d.func == MMU_LOAD || d.func == MMU_LOAD_STORE,
               d.func == MMU_STORE || d.func == MMU_LOAD_STORE, is_dcbz(iop->instbody),
               iop->initial_msr, p);
}

prof_struct* profile_at_pa(uint32_t word, uint64_t pa) {
  return static_cast<prof_struct*>(
      prof_lookup(word, (uint32_t)((pa & 0xFFF) >> 2), pa & ~0xFFFull));
}

prof_struct* profile_of(IOPDesc* iop) { return profile_at_pa(iop->instbody, iop->addr_axd.pa); }

// The counts of a completed instruction: its profile record (returned, or
// null while profiling is off) and its instruction-mix count.
prof_struct* count_instruction(ThreadState* T, uint32_t word, uint64_t address, uint64_t pa,
                               uint64_t msr) {
  prof_struct* p = nullptr;
  if (prof_is_on()) {
    p = profile_at_pa(word, pa);
    if (p) {
      p->cnt++;
      p->epc = address;
    }
  }
  if (imix_is_on())
    if (uint64_t* table = SelectImixTable(T, msr)) table[turbo_id(word)]++;
  return p;
}

}  // namespace

void turbo_after_fallback_instruction(IOPDesc* iop) {
  if (trc_mem_is_active()) trace_data_access(iop, prof_is_on() ? profile_of(iop) : nullptr);
  if (trc_is_active(EVT_BRANCH)) trc_write_held_branch(iop->addr_axd.ea);
  trc_write_held_tlbie();
}

namespace {

// A step whose fetch failed (an instruction storage interrupt, a failed
// read) has no instruction word: nothing ran to be observed.
bool fetch_failed(const IOPDesc* iop) {
  const char* why = iop->why;
  return why && (strcmp(why, "Instruction Translation Fault") == 0 || strstr(why, "Read Fails"));
}

}  // namespace

void turbo_after_interpreted_instruction(IOPDesc* iop) {
  if (fetch_failed(iop)) return;
  bool prof = prof_is_on(), mix = imix_is_on();
  bool trace = trc_is_active(EVT_INS) || cnt_is_active(0);
  bool mem = trc_mem_is_active(), branch = trc_is_active(EVT_BRANCH);
  bool tlbie = trc_is_active(EVT_TLBIE);
  if (!prof && !mix && !trace && !mem && !branch && !tlbie && !trc_is_active(EVT_10M)) return;
  ThreadState* T = iop->T;
  trc_10M_check(T);
  uint32_t word = iop->instbody;
  uint64_t ea = iop->addr_axd.ea;
  prof_struct* p = prof || mix
                       ? count_instruction(T, word, ea, iop->addr_axd.pa, iop->realInitial_msr)
                       : nullptr;
  if (trace || mem || branch || tlbie) trc_smt(T);
  if (trace) trc_ins(word, ea, p);
  if (mem) trace_data_access(iop, p);
  if (branch) trc_write_held_branch(ea);
  if (tlbie) trc_write_held_tlbie();
}

namespace {

// Fast mode charges a run's instructions to the thread's clock when the run
// ends, a cycle each: the clock of an instruction in the run is ahead of the
// thread's by the instructions completed before it in the run. A run is
// known by the thread's instruction count, which grows only between runs.
uint64_t fast_run_ahead(ThreadState* T) {
  static thread_local ThreadState* thread;
  static thread_local uint64_t run_start, completed;
  if (thread != T || run_start != T->Instruction_Number) {
    thread = T;
    run_start = T->Instruction_Number;
    completed = 0;
  }
  ProcessorState* P = T->processor;
  uint64_t scale = (P && P->cpu_time_domain && P->cpu_time_domain->ts_td.scale_factor)
                       ? P->cpu_time_domain->ts_td.scale_factor
                       : 1;
  return completed++ * (T->smt_extra + 1) * scale;
}

}  // namespace

// The same for an instruction of fast mode's observing runs, which note its
// access and its branch on the way.
void turbo_observe_instruction(ThreadState* T, const Exec_Observed* o) {
  uint64_t ahead = fast_run_ahead(T);
  if (trc_is_active(EVT_10M)) trc_10M_check(T, ahead);
  uint64_t msr = T->_MSR.value;
  prof_struct* p = count_instruction(T, o->word, o->address, o->pa, msr);
  bool trace = trc_is_active(EVT_INS) || cnt_is_active(0);
  bool mem = o->access && trc_mem_is_active();
  bool branch = o->branch && trc_is_active(EVT_BRANCH);
  if (!trace && !mem && !branch) return;
  trc_smt(T);
  if (trace) trc_ins(o->word, o->address, p);
  if (mem)
    trace_access(o->data_address, o->access == 1, o->access == 2 || o->access == 4, o->access == 4,
                 msr, p);
  // A branch names its profile record whether or not profiling is on.
  if (branch)
    trc_branch(o->address, o->target, o->branch == 2, p ? p : profile_at_pa(o->word, o->pa),
               o->word, o->unconditional);
}

namespace {

// Whether translated code writes records of an instruction besides its own.
bool other_records(void) {
  return trc_is_active(EVT_MEM) || trc_is_active(EVT_MEM_READ) || trc_is_active(EVT_MEM_WRITE) ||
         trc_is_active(EVT_BRANCH);
}

bool access_counts(void) { return cnt_is_active(1) || cnt_is_active(2) || cnt_is_active(3); }

// The profile record of the word being translated.
prof_struct* profile_at(xframe_s* x, uint32_t word) {
  return profile_at_pa(word, x->frame->pa + (uint64_t)(x->mpc - x->frame->ma));
}

}  // namespace

bool jit_observes_words(xframe_s*) {
  return imix_is_on() || prof_is_on() || trc_is_active(EVT_INS) || other_records() ||
         access_counts();
}

void jit_observe_inst(xframe_s* x, uint32_t word, uint32_t id) {
  bool parallel = xframe_is_pturbo(x) != 0;
  bool mix = imix_is_on(), prof = prof_is_on();
  // In parallel turbo turbo.trc_ptr points into the thread's own buffer.
  bool trace = trc_is_active(EVT_INS);
  bool mem = other_records();
  x->pp = nullptr;
  if (!jit_observes_words(x)) return;
  sink_struct* s = xframe_sink(x);
  emit_store_disp32(s, TOFF(counted_pc), RBX, RSI, 1);
  if (mix) {
    emit_store_imm32_disp32(s, TOFF(last_inst), RBX, (int32_t)id, 1);
    emit_load_disp32(s, RAX, TOFF(imix_table), RBX, 1);
    emit_add_disp32_imm8(s, (int32_t)(id * 8), RAX, 1, 1);
  }
  prof_struct* p = nullptr;
  if (prof) p = x->pp = profile_at(x, word);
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

// The branch record (event 21) as the interpreter writes it: the branch's
// address, its profile record (looked up whether or not profiling is on),
// the target whether the branch is taken or not, the kind (2 for an
// unconditional branch, 1 for a conditional one) and the word. RSI holds
// the address after the branch; rax and rdx are used.
void jit_trace_branch(xframe_s* x, uint32_t word, jit_branch_target how, int64_t value,
                      bool unconditional) {
  if (!trc_is_active(EVT_BRANCH)) return;
  sink_struct* s = xframe_sink(x);
  int w = xframe_mode64(x);
  prof_struct* p = x->pp ? x->pp : profile_at(x, word);
  auto put = [&](int32_t at) { emit_store_disp32(s, at, RAX, RDX, 1); };
  auto cut = [&] {
    if (!w) emit_mov_reg(s, RDX, RDX, 0);
  };
  emit_load_disp32(s, RAX, TOFF(trc_ptr), RBX, 1);
  emit_mov_imm32(s, RDX, EVT_BRANCH, 0);
  put(0);
  emit_lea_disp32(s, RDX, -4, RSI);
  cut();
  put(8);
  emit_mov_imm64(s, RDX, (uint64_t)(uintptr_t)p);
  put(16);
  switch (how) {
    case BRANCH_RELATIVE:
      emit_lea_disp32(s, RDX, (int32_t)value - 4, RSI);
      cut();
      break;
    case BRANCH_ABSOLUTE:
      emit_mov_imm64(s, RDX, w ? (uint64_t)value : (uint64_t)value & 0xFFFFFFFFull);
      break;
    case BRANCH_TO_LR:
    case BRANCH_TO_CTR:
      if (how == BRANCH_TO_LR)
        jit_get_LR(x, RDX);
      else
        jit_get_CTR(x, RDX);
      emit_and_imm32(s, RDX, -4, w);
      break;
  }
  put(24);
  emit_mov_imm32(s, RDX, unconditional ? 2 : 1, 0);
  put(32);
  emit_mov_imm32(s, RDX, word, 0);
  put(40);
  emit_add_disp32_imm8(s, TOFF(trc_ptr), RBX, (int8_t)trc_bytes(EVT_BRANCH), 1);
}

// The data-access counts (1 every access, 2 loads, 3 stores and dcbz) go
// straight into the pending counts, whose array never moves; in parallel
// turbo into the thread's own counts, merged after each dispatch. A load or store
// site also marks the low bits of turbo.counted_pc, so that the counts of an
// instruction handed back to the interpreter (which counts it again) are
// taken back. Instructions are counted per run.
void jit_count_event(xframe_s* x, int n) {
  if (n < 1 || n >= TRC_COUNTERS) return;
  sink_struct* s = xframe_sink(x);
  if (cnt_is_active(n) && xframe_is_pturbo(x)) {
    emit_add_disp32_imm8(s, TOFF(trc_task_counts) + 8 * n, RBX, 1, 1);
  } else if (cnt_is_active(n)) {
    emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)&trc_counts()[n]);
    emit_add_disp32_imm8(s, 0, RAX, 1, 1);
  }
  if (n >= 2 && (cnt_is_active(1) || cnt_is_active(n))) {
    emit_load_disp32(s, RAX, TOFF(counted_pc), RBX, 1);
    emit_or_imm32(s, RAX, n == 2 ? 1 : 2, 1);
    emit_store_disp32(s, TOFF(counted_pc), RBX, RAX, 1);
  }
}

void turbo_observe_leave(ThreadState* T, uint64_t executed) {
  thread_turbo& t = T->turbo;
  // A branch to itself ends a parallel task outside chunky mode as executed
  // (the thread idles there): its records and counts stay.
  if (t.reason == WHY_BRANCH_SELF && t.in_pturbo_mode && !T->in_chunky_mode) t.counted_pc = ~0ull;
  // The last instruction started went back to the interpreter.
  if (turbo_handed_back(t)) {
    if (uint64_t mark = t.counted_pc & 3) {
      uint64_t* c = trc_counts();
      for (int n : {1, mark & 1 ? 2 : 3})
        if (cnt_is_active(n) && c[n]) c[n]--;
    }
    if (imix_is_on() && t.imix_table && t.last_inst < CRACK_MIX_COUNTERS &&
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

// The translator's run loop: turbo_go enters a thread's translated code,
// accounts the instructions it ran as simulated time after every exit, packs
// back the registers translated code keeps unpacked, and acts on the exit
// reason. Also the fault handler that turns faults of translated code on
// missing translations into ordinary exits.
#include <signal.h>
#include <ucontext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "machine/time_domain.h"
#include "machine/trigger_table.h"
#include "memory/emat.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "tsim/tsim.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

uint32_t turbo_exit_counts[WHY_COUNT], turbo_exit_counts_reported[WHY_COUNT];
uint32_t turbo_unknown_counts[CRACK_ID_COUNT], turbo_unknown_counts_reported[CRACK_ID_COUNT];
uint32_t turbo_mfspr_counts[1024], turbo_mfspr_counts_reported[1024];
uint32_t turbo_mtspr_counts[1024], turbo_mtspr_counts_reported[1024];

namespace {

thread_local tsim_sig11_handler_FunctionP old_sig11_handler;
// The inaccessible window where missing translations land, for the fault path.
uint8_t* bias_window;

const char* const reason_names[WHY_COUNT] = {
    "align",
    "bogus",
    "branch-self",
    "mftb",
    "limit",
    "fetch",
    "fp",
    "not sure",
    "hyper",
    "ultra",
    "interrupt",
    "invalid",
    "mode",
    "priority_change",
    "priority_low_low",
    "bit-accurate",
    "dcbz",
    "delay_1000",
    "eao_needed",
    "msr (done)",
    "msr (not done)",
    "priv",
    "read",
    "rfid",
    "not sure",
    "stamp",
    "trap",
    "unknown",
    "write",
    "larx",
    "stcx",
    "not sure",
    "load balance",
    "exit reservation",
    "other exit reservation",
    "little_endian",
    "slb",
    "tlb",
    "vmx",
    "vsx",
    "xflush",
    "pa_pctrigger",
    "ea_pctrigger",
    "pa_memtrigger",
    "ea_memtrigger",
    "msr_w_regtrigger",
    "daw",
    "PTurbo unsafe",
    "amount-too-small",
    "sim_stopped",
    "no-emat",
    "Wait on memory to change",
    "transactional memory",
    "dirty fprs",
    "fp exception",
    "not sure",
};

uint64_t scale_of(time_domain* td) {
  return (td && td->ts_td.scale_factor) ? td->ts_td.scale_factor : 1;
}

uint64_t ceil_div(uint64_t a, uint64_t b) { return b ? (a + b - 1) / b : a; }

// A stop inside a pass (a system call that ended the program, a stop point)
// finds the time of the words before the pass's last one charged, as the
// interpreter charges each word before the next runs: the clock moves on by
// their share of amount (in units of unit ticks) where nothing else falls due
// first. Answers what is left to delay: only the last word's time waits for
// the run to go on.
uint64_t charged_before_stop(ThreadState* T, uint64_t done, uint64_t amount, uint64_t unit) {
  if (!stop_simulation || done < 2 || T->in_chunky_mode) return amount;
  uint64_t spent = amount / done * (done - 1);
  return spent && current_advance_spent_ticks(spent * unit) ? amount - spent : amount;
}

}  // namespace

void turbo_charge_words_ahead(ThreadState* T, uint64_t ahead) {
  thread_turbo& t = T->turbo;
  GenericMachine* M = T->M;
  // Turbo-performance time is charged in cycles at the pass's end only.
  if (ahead <= t.charged_words || T->in_chunky_mode || M->current_mode == MODE_TURBO_PERF) return;
  uint64_t words = ahead - t.charged_words;
  uint64_t ticks = words * (T->smt_extra > 0 ? (uint64_t)T->smt_extra + 1 : 1) *
                   scale_of(T->processor ? T->processor->cpu_time_domain : nullptr);
  if (current_advance_spent_ticks(ticks)) t.charged_words = (uint32_t)ahead;
}

namespace {

void set_pc(ThreadState* T, uint64_t address) {
  uint64_t mask =
      (T->_PC.rti && T->_PC.rti->rdte) ? T->_PC.rti->rdte->implemented_bits_mask : ~0ull;
  T->_PC.value = address & mask;
  T->_PC.value_has_been_assigned = 1;
}

void INSTR_DEBUG_BEFORE(ThreadState* T) {
  thread_turbo& t = T->turbo;
  if (!t.last_debug_iop) return;
  sim_do_warning(2, "INSTR_DEBUG_BEFORE: found turbo.last_debug_iop non-NULL. turbo.reason: %s",
                 turbo_reason(t.last_reason));
  return_Instruction(t.last_debug_iop);
  t.last_debug_iop = nullptr;
}

// The record of the per-instruction debug call goes back to the pool; its
// line is printed when its instruction completed, that is unless the exit
// hands it back to the interpreter (which prints it when it runs it): PC
// left at it, but for a branch to itself that a parallel task outside
// chunky mode counts as executed (its thread idles there).
void INSTR_DEBUG_AFTER(ThreadState* T) {
  thread_turbo& t = T->turbo;
  t.last_reason = t.reason;
  if (IOPDesc* iop = t.last_debug_iop) {
    uint64_t pc = (T->_MSR.value & MSR_SF) ? t.guest_pc : (uint32_t)t.guest_pc;
    bool idles = t.reason == WHY_BRANCH_SELF && t.in_pturbo_mode && !T->in_chunky_mode;
    turbo_debug_record_done(T, iop->addr_axd.ea != pc || idles);
  }
}

// Translated code's registers in a signal context.
greg_t& reg(void* context, int r) {
  return static_cast<ucontext_t*>(context)->uc_mcontext.gregs[r];
}

void rewind(void* context) {
  reg(context, REG_RSI) -= 4;
  reg(context, REG_RDI) = (greg_t)(uint32_t)((uint32_t)reg(context, REG_RDI) + 1);
}

}  // namespace

void turbo_count_exit(uint32_t reason) {
  if (reason < WHY_COUNT) turbo_exit_counts[reason]++;
}

const char* turbo_reason(uint32_t reason) {
  return reason < WHY_COUNT ? reason_names[reason] : "not sure";
}

uint64_t turbo_calc_delay(ThreadState* T, uint64_t n, int32_t smt_extra) {
  thread_turbo& t = T->turbo;
  if (T->M && T->M->turbo_interleave && n == 1 && t.last_inst_time) {
    n = t.last_inst_time;
    t.last_inst_time = 0;
  }
  if (smt_extra > 0) n *= (uint64_t)smt_extra + 1;
  return n * scale_of(T->processor ? T->processor->cpu_time_domain : nullptr);
}

// An exit on a word without a translator counts the word's crack id.
void turbo_count_unknown(ThreadState* T) {
  thread_turbo& t = T->turbo;
  if (t.reason != WHY_UNKNOWN || t.unknown_crack_id < 0 ||
      t.unknown_crack_id >= (int32_t)CRACK_ID_COUNT)
    return;
  turbo_unknown_counts[t.unknown_crack_id]++;
  uint32_t spr = (uint32_t)t.unknown_crack_id_xtra & 1023;
  if (t.unknown_crack_id == (int32_t)CRACK_mfspr) turbo_mfspr_counts[spr]++;
  if (t.unknown_crack_id == (int32_t)CRACK_mtspr) turbo_mtspr_counts[spr]++;
}

// The accounting half of an exit, for parallel turbo, which runs the code itself.
uint64_t turbo_report(ThreadState* T, uint32_t remaining, uint64_t done, uint32_t drain) {
  thread_turbo& t = T->turbo;
  turbo_count_exit(t.reason);
  INSTR_DEBUG_AFTER(T);
  t.total_instructions += done;
  t.not_reported = remaining;
  uint64_t delay = turbo_calc_delay(T, done, (int32_t)T->smt_extra);
  if (done) {
    T->Instruction_Number += done;
    T->M->Instruction_Number += done;
    if (T->Instruction_Number >= T->Desired_Instruction_Number) {
      Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
      T->Desired_Instruction_Number = ~0ull;
    } else if (T->M->Instruction_Number >= T->M->Desired_Instruction_Number) {
      Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
      T->M->Desired_Instruction_Number = ~0ull;
    }
  }
  if (drain) {
    delay += (uint64_t)remaining * scale_of(T->processor ? T->processor->cpu_time_domain : nullptr);
    t.not_reported = 0;
  }
  return delay;
}

// --- the fault handler ----------------------------------------------------------------------

// Acts only on a fault of our own code (by instruction address) that is a
// missing translation (a load from the inaccessible bias window), or on an
// arithmetic fault of our code; anything else goes to the event kernel's
// handling. Called on the alternate signal stack.
int jit_handler(int sig, siginfo_t* info, void* context) {
  uintptr_t ip = (uintptr_t)reg(context, REG_RIP);
  if (!code_address_is_ours(ip)) return 0;
  ThreadState* T = reinterpret_cast<ThreadState*>(reg(context, REG_RBX));
  thread_turbo& t = T->turbo;
  if (t.callout_flag) return 0;
  if (sig == SIGSEGV) {
    uintptr_t a = (uintptr_t)(info ? info->si_addr : nullptr);
    if (!bias_window || a < (uintptr_t)bias_window || a >= (uintptr_t)bias_window + EMAT_BIAS_SIZE)
      return 0;
  } else if (sig != SIGFPE) {
    t.reason = WHY_SIGNAL;
    return 0;
  }
  tsim_set_handler(old_sig11_handler);
  if (sig == SIGFPE) {
    rewind(context);
    t.reason = WHY_FPE;
  } else {
    // Spin locks this thread held would leave their waiters spinning for ever.
    if (t.reserve_rcount_locked) {
      t.reserve_rcount_locked = 0;
      pturbo_release_reservations_reader_count_lock();
    }
    pturbo_release_held_locks();
    if (t.reason != WHY_FETCH) rewind(context);
    t.xlate_except = 1;
  }
  reg(context, REG_RSP) = (greg_t)t.rsp;
  reg(context, REG_RIP) = (greg_t)(uintptr_t)exit_common;
  return 1;
}

int turbo_handler(int sig, siginfo_t* info, void* context) {
  return jit_handler(sig, info, context);
}

// --- turbo_go -------------------------------------------------------------------------------

xframe_s* emat_xframe(emat_s* emat, ThreadState*, uint64_t address, int mode64, int modeLE) {
  emat_page_entry* pe = emat_lookup_page(emat, address);
  if (!pe || !pe->fetch_frame) return nullptr;
  frame_s* f = reinterpret_cast<frame_s*>((uintptr_t)EMAT_GET_BIAS() + pe->fetch_frame);
  return frame_xlate(f, mode64, modeLE);
}

uint64_t turbo_go(ThreadState* T, uint64_t amount_asked) {
  turbo_routines_ready(T);
  thread_turbo& t = T->turbo;
  ProcessorState* P = T->processor;
  GenericMachine* M = T->M;
  uint64_t scale = scale_of(P ? P->cpu_time_domain : nullptr);
  uint32_t amount = amount_asked > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)amount_asked;
  // Translated code writes its turbo-performance words without checking the
  // room left (a type word, a branch's or an access's two, at most three an
  // instruction): the budget fits what the buffer holds now, which the
  // interpreter may have filled since the last pass. A thread without a
  // buffer runs in the interpreter.
  if (M->current_mode == MODE_TURBO_PERF)
    amount = (uint32_t)std::min<uint64_t>(
        amount,
        T->my_exec_record ? (uint64_t)(T->my_exec_record_limit - T->exec_record_ptr) / 3 : 0);
  bias_window = EMAT_GET_BIAS();
  bool tracing = TRC_IS_ON();
  // Whether the run's budget record awaits its end record.
  bool run_open = false;
  if (tracing) {
    // The records of a run must fit the room reserved for them.
    if (uint64_t most = trc_max_budget()) amount = (uint32_t)std::min<uint64_t>(amount, most);
    TRC_BEFORE(T, amount);
    run_open = true;
  }
  uint64_t executed = 0;

  t.entry_attempts++;
  t.cycles_simulated_last_invocation = 0;
  uint64_t& total = t.cycles_simulated_last_invocation;
  T->emat_needs = EMAT_NEEDS_NOTHING;
  t.not_reported = amount;
  t.charged_words = 0;
  t.interrupt_last = 0;
  uint32_t togo = amount;
  if (CheckInterrupts(T->curinst, 0)) {
    t.reason = WHY_INTERRUPT;
    turbo_count_exit(t.reason);
    t.in_turbo_mode = 0;
    // The run's budget record has its end record, as every run's has.
    if (run_open) TRC_AFTER(T, 0);
    return 0;
  }
  t.new_priority = T->x_smt_internal_priority;
  t.low_low = 20;
  int32_t smt_extra0 = (int32_t)T->smt_extra;
  const uint64_t run = runs_started;

  for (;;) {
    // Translated code entered again after a delay: a run of its own.
    if (tracing && !run_open) {
      TRC_BEFORE(T, togo);
      run_open = true;
    }
    if (M->num_threads_in_htm_mode > 0) {
      t.reason = WHY_HTM;
      turbo_count_exit(t.reason);
      break;
    }
    if ((uint64_t)togo < M->mach_conf.turbo_minimum) {
      t.reason = WHY_AMOUNT_TOO_SMALL;
      turbo_count_exit(t.reason);
      break;
    }
    t.start_cycle = P ? TD_get_current_cycles(P->cpu_time_domain) : 0;
    uint64_t pc = T->_PC.value, msr = T->_MSR.value;
    if (T->_FPR_INVALID_MAP.value != ~0ull) {
      t.reason = WHY_DIRTY_FPRS;
      turbo_count_exit(t.reason);
      break;
    }
    // Trace interrupts, instruction address breakpoints and transactional
    // state are the interpreter's: translated code knows none of them.
    if ((msr & (MSR_SE | MSR_BE | MSR_TS)) || (T->_CIABR.value & 3)) {
      t.reason = (msr & MSR_TS) ? WHY_HTM : WHY_MODE;
      turbo_count_exit(t.reason);
      break;
    }
    emat_s* data = GET_CURRENT_EMAT(T, msr, 0);
    emat_s* fetch = GET_CURRENT_EMAT(T, msr, 1);
    T->emat_needs = EMAT_NEEDS_NOTHING;
    if (!data || !fetch) {
      sim_do_warning(2, "null emat for msr = 0x%llx", (unsigned long long)msr);
      t.entry_failed_emat++;
      t.reason = WHY_NO_EMAT;
      turbo_count_exit(t.reason);
      break;
    }
    turbo_update_simple_store_flag(T);

    int m = EMAT_XLATE_MODE(T, 1);
    uint64_t mask = ~0ull, orv = 0, address;
    if (m == 9) {
      AXD& fa = T->curinst->addr_axd;
      if (fa.Host_mode == HOST_MODE_RADIX)
        fetch = GET_CURRENT_EMAT_RADIX(T, fetch, pc, 0);
      else if (fa.Guest_mode == GUEST_MODE_RADIX)
        fetch = GET_CURRENT_EMAT_RADIX(T, fetch, pc, 1);
      EMAT_COMPUTE_MASKS(T, m, &mask, &orv);
      address = (pc & mask) | orv;
    } else if ((m == 3 || m == 1) && (pc >> 63)) {
      address = pc & (P ? P->real_mode_mask : ~0ull) & 0x0FFFFFFFFFFFFFFFull;
    } else {
      EMAT_COMPUTE_MASKS(T, m, &mask, &orv);
      address = (pc & mask) | orv;
    }
    int SF = (int)(msr >> 63), LE = (int)(msr & 1);
    xframe_s* xf = emat_xframe(fetch, T, address, SF, LE);
    // A page translated as its words are reached gets code for this one
    // first; where it cannot, the interpreter runs the word.
    uint32_t word = (uint32_t)(pc & 0xFFF) >> 2;
    if (!xf || (!xframe_has_word(xf, word) && !xframe_grow(xf, word))) {
      T->emat_needs = EMAT_NEEDS_FETCH;
      t.reason = WHY_FETCH;
      t.entry_failed_xframe++;
      break;
    }

    t.last_modified_fpr = -1;
    t.last_modified_cr = -1;
    t.not_reported = togo;
    t.charged_words = 0;
    if (M->mach_conf.turbo_mftb) {
      uint64_t tb = scale_of(P ? P->timebase_domain : nullptr), cpu = scale;
      if (tb != cpu) {
        t.tb_scale_factor = (uint32_t)std::ceil((double)tb / (double)cpu);
        t.tb_scale_factor_dp = (double)cpu / (double)tb;
      } else {
        t.tb_scale_factor = 1;
        t.tb_scale_factor_dp = 1.0;
      }
      t.start_tb = t.last_tb = ThreadState__GetTB(T);
    }
    t.unknown_crack_id = -1;
    t.guest_pc = pc;
    turbo_update_xlate(T, daw_set);
    jit_before(T, xf);
    INSTR_DEBUG_BEFORE(T);

    old_sig11_handler = tsim_set_handler(turbo_handler);
    t.counted_pc = ~0ull;
    t.in_turbo_mode = 1;
    t.entry_dec = ThreadState__GetDEC(T);
    // Memory may have changed since translated code last ran.
    t.code_epoch = turbo_next_code_epoch();
    turbo_observe_enter(T, t.not_reported);
    // Taken branches store CFAR's value only: a change marks it assigned.
    bool cfar_unassigned = !T->_CFAR.value_has_been_assigned;
    uint64_t cfar_before = T->_CFAR.value;
    // A store-conditional that left during its write translation.
    t.stcx_translating = 0;
    // Set by the exit of a word without code yet (with WHY_FETCH).
    t.xflush_ma = 0;
    t.delivered_mark = 0;
    turbo_code_enter();
    int32_t left = xframe_entry(xf, T, pc, t.not_reported, data, EMAT_GET_BIAS(), fetch);
    turbo_code_leave();
    // FR, FI and FPRF that translated code left pending, before anything looks.
    turbo_fold_fp_lanes(T);
    if (cfar_unassigned && T->_CFAR.value != cfar_before) T->_CFAR.value_has_been_assigned = 1;
    tsim_set_handler(old_sig11_handler);
    // A miss found by an explicit check releases what a fault would have.
    if (t.xlate_except) {
      if (t.reserve_rcount_locked) {
        t.reserve_rcount_locked = 0;
        pturbo_release_reservations_reader_count_lock();
      }
      pturbo_release_held_locks();
    }
    uint32_t remaining = (uint32_t)left;
    t.interrupt_last = t.delivered_mark && t.delivered_left == remaining;
    t.delivered_mark = 0;

    if (M->turbo_interleave && togo == 1) {
      IOPDesc* rec = get_Instruction(T);
      rec->instbody = t.last_instbody;
      InstrInfo* ii = Processor_Decode_Instruction(P, t.last_instbody);
      t.last_inst_time = ii ? ii->throughput : 0;
      return_Instruction(rec);
    } else {
      t.last_inst_time = 0;
    }
    bool extra = false;
    if (t.reason == WHY_BOGUS && t.bogus == 126 && !T->in_chunky_mode) {
      t.guest_pc += 4;
      remaining -= 1;
      extra = true;
    } else if (t.reason == WHY_BRANCH_SELF && M->current_mode == MODE_TURBO_PERF &&
               T->exec_record_ptr - 2 >= T->exec_record_head) {
      // The branch to itself goes back to the interpreter, which writes its
      // turbo-performance record again.
      T->exec_record_ptr -= 2;
    }
    turbo_observe_leave(T, remaining <= t.not_reported ? t.not_reported - remaining : 0);
    jit_after(T, remaining);
    if (t.reason == WHY_XFLUSH) EMAT_XFLUSH(T->mcm, t.xflush_ma);
    turbo_count_unknown(T);
    // Translated code entered a word of a page translated as its words are
    // reached that has no code yet: the loop gives it code and goes on.
    const bool to_grow = t.reason == WHY_FETCH && t.xflush_ma != 0 && M->current_mode == MODE_TURBO;

    uint64_t done;
    if (remaining > t.not_reported) {
      sim_do_error(__FILE__, __LINE__, "togo = %d, not_reported = %d", (int)remaining,
                   (int)t.not_reported);
#ifdef RUNNING_ON_VALGRIND
      // The fault handler takes the budget from the signal context, which
      // valgrind keeps exact at memory accesses only when asked to.
      if (RUNNING_ON_VALGRIND)
        sim_print_warning(WARN_SERIOUS,
                          "translated code under valgrind needs "
                          "--vex-iropt-register-updates=allregs-at-mem-access");
#endif
      done = 0;
    } else {
      done = t.not_reported - remaining;
    }
    total += done;
    executed += done;
    t.total_instructions += done;
    t.instructions_simulated_last_invocation = done;
    turbo_count_exit(t.reason);
    INSTR_DEBUG_AFTER(T);
    t.not_reported = remaining;
    // Words served in place may have put the time of the words before them
    // on the clock already.
    const uint64_t charged = std::min<uint64_t>(t.charged_words, done);
    t.charged_words = 0;
    uint64_t delay = turbo_calc_delay(T, done - charged, smt_extra0);
    const uint64_t charged_ticks =
        charged * (smt_extra0 > 0 ? (uint64_t)smt_extra0 + 1 : 1) * scale;
    if (extra) {
      total += remaining;
      delay += (uint64_t)remaining * scale;
      t.not_reported = 0;
    }
    turbo_update_FPSCR(T);
    turbo_update_smt_priority(T);
    T->wake_me_up_if_my_priority_changes = 1;
    auto count = [&](uint64_t n) {
      if (n == 0) return;
      T->Instruction_Number += n;
      M->Instruction_Number += n;
      if (T->Instruction_Number >= T->Desired_Instruction_Number) {
        Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
        T->Desired_Instruction_Number = ~0ull;
      } else if (M->Instruction_Number >= M->Desired_Instruction_Number) {
        Stop_The_Simulation(STOP_SIM_INSTRCOUNT);
        M->Desired_Instruction_Number = ~0ull;
      }
    };
    // The word that waits below (mftb for its time base, the idle no-op, a
    // low-low priority) keeps its address in PC during the wait and counts
    // when the wait ends, as the interpreter's idle no-op does: a run that
    // stops inside the wait finds it not yet run.
    const bool waits =
        t.reason == WHY_MFTB || t.reason == WHY_DELAY_1000 || t.reason == WHY_PRIORITY_LOW_LOW;
    const uint64_t held = waits && done > 0 ? 1 : 0;
    count(done - held);

    // The run ends before the delay: the thread may not come back from it
    // before the simulation stops or tracing is switched off, and other
    // threads' records come meanwhile.
    if (run_open) {
      TRC_AFTER(T, executed);
      executed = 0;
      run_open = false;
    }
    auto delay_by = [&](uint64_t ticks) {
      t.delay_to_cycle = t.start_cycle + ceil_div(charged_ticks + ticks, scale);
      Thread_delay_ticks(T, ticks);
    };
    bool resume = false;
    switch (t.reason) {
      case WHY_MFTB: {
        if (T->in_chunky_mode) Thread_sync_time(T, "mftb");
        set_pc(T, t.guest_pc - 4);
        delay_by(delay);
        if (M->current_mode == MODE_TURBO_PERF) T->MFTB_cycle += ceil_div(delay, scale);
        if (T->_PC.value == t.guest_pc - 4) {
          set_pc(T, t.guest_pc);
          uint64_t v;
          if (t.tbr == 268)
            v = ThreadState__GetTB(T);
          else if (t.tbr == 269)
            v = ThreadState__GetTBU(T);
          else
            sim_do_panic(__FILE__, __LINE__, "unknown tbr %d\n", (int)t.tbr);
          T->_gpr[t.dest_gpr & 31].value = v;
          resume = true;
        } else {
          SIM_PRINT("MFTB: during turbo delay... the pc changed\n");
          T->emat_needs = EMAT_NEEDS_NOTHING;
        }
        T->wake_me_up_if_my_priority_changes = 0;
        t.instructions_simulated_last_invocation = 0;
        break;
      }
      case WHY_PRIORITY_LOW_LOW:
      case WHY_LARX:
      case WHY_DELAY_1000: {
        uint64_t cap = t.reason == WHY_DELAY_1000 ? M->mach_conf.turbo_noop_delay : 1000;
        uint64_t n = t.not_reported < cap ? t.not_reported : cap;
        total += n;
        t.not_reported -= (uint32_t)n;
        set_pc(T, t.guest_pc - 4);
        delay_by(n * scale + delay);
        if (T->_PC.value == t.guest_pc - 4) {
          set_pc(T, t.guest_pc);
          resume = t.reason != WHY_LARX;
        } else {
          SIM_PRINT("DELAY_1000 LOW_LOW: during turbo delay... the pc changed\n");
          T->emat_needs = EMAT_NEEDS_NOTHING;
        }
        T->wake_me_up_if_my_priority_changes = 0;
        t.instructions_simulated_last_invocation = 0;
        break;
      }
      case WHY_MEMORY_CHANGE_WAIT:
        set_pc(T, t.guest_pc);
        total += remaining;
        delay_by((uint64_t)remaining * scale + delay);
        t.not_reported = 0;
        T->wake_me_up_if_my_priority_changes = 0;
        t.instructions_simulated_last_invocation = 0;
        resume = true;
        break;
      default:
        set_pc(T, t.guest_pc);
        if (M->current_mode != MODE_TURBO_PERF) {
          // At a PC trigger's word the last word's time waits for the trigger
          // (in chunky time every word's time waits for the chunk's end),
          // also where the pass left for another reason (an interrupt whose
          // vector holds a trigger).
          if ((t.reason == WHY_EA_PCTRIGGER || t.reason == WHY_PA_PCTRIGGER ||
               (M->triggerTable && M->triggerTable->numberOfPCTriggers &&
                Trigger_PC_Filter_Hit(M->triggerTable, T->_PC.value))) &&
              done > charged && !stop_simulation && !T->in_chunky_mode) {
            t.held_ticks = turbo_calc_delay(T, 1, smt_extra0);
            delay -= t.held_ticks;
          }
          delay_by(charged_before_stop(T, done - charged, delay, 1));
        } else {
          uint64_t cycles = done + (extra ? remaining : 0);
          turbo_perf_after_pass(T, extra ? remaining : 0);
          if (T->record_full_counter && counter_get(T->record_full_counter)) {
            uint64_t before = P ? TD_get_current_cycles(P->cpu_time_domain) : 0;
            counter_sync(T->record_full_counter);
            T->cycles_in_sync = (P ? TD_get_current_cycles(P->cpu_time_domain) : 0) - before;
          }
          if (uint64_t d = T->cycles_to_delay) {
            if (d <= T->MFTB_cycle) {
              T->MFTB_cycle -= d;
            } else {
              uint64_t e = d - T->MFTB_cycle;
              T->MFTB_cycle = 0;
              if (e > T->cycles_in_sync) {
                cycles += e - T->cycles_in_sync;
                T->cycles_in_sync = 0;
              } else {
                T->cycles_in_sync -= e;
              }
            }
            T->cycles_to_delay = 0;
          }
          t.delay_to_cycle = t.start_cycle + cycles;
          Thread_delay_cycles(T, charged_before_stop(T, done, cycles, (T->smt_extra + 1) * scale));
        }
        T->wake_me_up_if_my_priority_changes = 0;
        t.instructions_simulated_last_invocation = 0;
        resume = to_grow;
        break;
    }

    count(held);

    if (!Check_Can_Run(T, 0)) {
      T->emat_needs = EMAT_NEEDS_NOTHING;
      break;
    }
    if (!resume && t.reason != WHY_MEMORY_CHANGE_WAIT) {
      switch (t.reason) {
        case WHY_FETCH:
          T->emat_needs = EMAT_NEEDS_FETCH;
          break;
        case WHY_DCBZ:
        case WHY_WRITE:
          T->emat_needs = EMAT_NEEDS_STORE;
          break;
        case WHY_READ:
          T->emat_needs = EMAT_NEEDS_LOAD;
          break;
        default:
          T->emat_needs = EMAT_NEEDS_NOTHING;
          break;
      }
      break;
    }
    if (t.reason == WHY_MEMORY_CHANGE_WAIT) {
      T->emat_needs = EMAT_NEEDS_NOTHING;
      break;
    }
    // A stop ended the run during the wait and a later run woke the thread:
    // the rest of the budget was the earlier run's, and the chunk that asked
    // for it ends (the next one takes the new run's stop points).
    if (runs_started != run) {
      T->emat_needs = EMAT_NEEDS_NOTHING;
      break;
    }
    togo = t.not_reported;
    // A stop point set during the wait (a library call from a device's job)
    // bounds the rest of the budget.
    for (uint64_t stop : {T->Desired_Instruction_Number - T->Instruction_Number,
                          M->Desired_Instruction_Number - M->Instruction_Number})
      if (stop > 0 && stop < togo) togo = (uint32_t)stop;
    if (togo == 0 || (int32_t)T->smt_extra != smt_extra0) break;
  }
  t.in_turbo_mode = 0;
  if (run_open) TRC_AFTER(T, executed);
  return total;
}

// --- small queries of the execution loop ---------------------------------------------------

int turbo_instruction_debug(ThreadState* T) { return T->turbo.instruction_debug != 0; }

const char* turbo_exit_reason_text(ThreadState* T) { return turbo_reason(T->turbo.reason); }

void turbo_note_htm_exit(ThreadState* T) { T->turbo.reason = WHY_HTM; }

// The attention word of a thread: which per-instruction features are on, so
// that the execution loop knows whether the interpreter's fast path may serve
// the thread's next instructions.
#include "exec/attention.h"

#include "exec/exec.h"
#include "exec/exec_env.h"
#include "processor/iop_desc.h"
#include "foundation/attention.h"
#include "foundation/debug_flags.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "machine/trigger_table.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/reg_trigger.h"
#include "tsim/tsim.h"

void Exec_Attention_Raise(void) { Attention_Raise(); }

namespace {

constexpr uint64_t DAWRX_DW_DR = 0x60;

// The debug flags whose messages the fast path would skip: those of the
// instruction loop and of the translation road.
constexpr debug_msg_class fast_path_debug_flags[] = {
    DEBUG_INSTRUCTION,          DEBUG_FETCH_INSTRUCTION, DEBUG_XLATE_EXTENDED,
    DEBUG_XLATE_EXTENDED_PRINT, DEBUG_MEM_REFS,          DEBUG_HULVEK,
    DEBUG_EMAT_DETAILS,         DEBUG_EMAT_RADIX,        DEBUG_HTM,
};

// Whether one of them is on. Unrolled: the word is computed at the start of
// every run, which is every instruction while threads take turns.
bool fast_path_debugging() {
#pragma GCC unroll 16
  for (debug_msg_class f : fast_path_debug_flags)
    if (DEBUG_ON(f)) return true;
  return false;
}

}  // namespace

uint32_t Exec_Attention_Compute(ThreadState* T) {
  GenericMachine* M = T->M;
  ProcessorState* P = T->processor;
  if (!M || !P || !M->sim) return ATTN_MODE;
  uint32_t w = 0;
  if (M->current_mode != MODE_SIMPLE || chunk_instruction_limit > 0 ||
      (M->max_sim_speed_limit & 0xFFFFFFFF) != 0 || M->sim->tsim_advance_ticks_threshold != 0 ||
      T->in_chunky_mode || (T->P_Advance_job && T->P_Advance_job->job_in_chunky_mode))
    w |= ATTN_MODE;
  if (fast_path_debugging()) w |= ATTN_DEBUG;
  if (T->xlate_debug) w |= ATTN_DEBUG;
  if (Trigger_Table_Watches(M->triggerTable)) w |= ATTN_WATCHED;
  if (Reg_Triggers_Armed) w |= ATTN_TRIGGERS;
  if (exec_env.instruction_events_listened && exec_env.instruction_events_listened())
    w |= ATTN_LISTENERS;
  if ((T->_CIABR.value & 3) || (T->_DAWRX0.value & DAWRX_DW_DR)) w |= ATTN_BREAKPOINTS;
  uint64_t msr = T->_MSR.value;
  if (M->num_threads_in_htm_mode > 0 || (msr & MSR_TS) || T->htm_tdoomed) w |= ATTN_TRANSACTIONS;
  if ((msr & (MSR_SE | MSR_BE)) && P->options[PO_PROCESS_TRACE_EXCEPTIONS]) w |= ATTN_TRACE;
  if (T->_IRPT_CTL.value ||
      (zemlo_pending_IPIs & (0x80000000u >> (T->thread_id_in_machine & 31))) ||
      (T->curinst && T->curinst->exception) || T->htm_fail_handle_done == -1 || !T->x_smt_enable)
    w |= ATTN_INTERRUPT_CONTROL;
  if ((P->options[PO_ARCHITECTURAL_COVERAGE_SCHEMA1] && Pelko_Architectural_Coverage_File) ||
      M->Corvash_mode || P->check_imc_match || T->emat_needs ||
      M->mach_conf.cache_contained_checker_enable || M->mach_conf.page_cache_mode_checker_enable)
    w |= ATTN_RECORDING;
  if (int o = exec_env.trc_observing_instructions ? exec_env.trc_observing_instructions() : 0)
    w |= o == 1 ? ATTN_OBSERVING : ATTN_RECORDING;
  return w;
}

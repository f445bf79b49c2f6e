// Binds the register model's outward calls to their owners.  Slots whose owner
// offers no entry point yet stay empty (see reg_env.h for what empty means).
#include "exec/exec.h"
#include "fixedpoint/semantics.h"
#include "machine/generic_machine.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_env.h"

namespace {

// Entry i of the thread's processor TLB: doubleword 0 and 1 of its PTE image.
int core_tlb_entry(ThreadState* T, int i, uint64_t** w0, uint64_t** w1, int** segment_size) {
  TLB* t = (T && T->processor) ? T->processor->tlb : nullptr;
  if (!t || !t->tlbe || i < 0 || i >= t->entries) return 0;
  TLB_ENTRY_t* e = &t->tlbe[i];
  *w0 = &e->tlb_pte.upper;
  *w1 = &e->tlb_pte.lower;
  *segment_size = &e->segment_size;
  return 1;
}

// Walks the machine list: the first machine for null, else the one after `previous`.
GenericMachine* machine_list_next(GenericMachine* previous) {
  return previous ? previous->next : Pelko_Machine_List;
}

}  // namespace

Reg_Env reg_env = {
    /* emat_zap */ EMAT_ZAP_,
    /* emat_tlbia */ EMAT_TLBIA,
    /* emat_invalidate_all */ EMAT_INVALIDATE_ALL,
    /* fetch_in_host_mode_2 */ nullptr,
    /* turbo_update_xlate */ nullptr,
    /* regtrigger_xlate_flush */ nullptr,
    /* machine_list_next */ machine_list_next,
    /* trc_is_on */ nullptr,
    /* trc_smt */ nullptr,
    /* trc_lpid */ nullptr,
    /* erat_invalidate_all */ ERAT_InvalidateAll,
    /* htm_record_failure */ nullptr,
    /* htm_enabled_check */ nullptr,
    /* tlb_entry */ core_tlb_entry,
    /* print_instruction */ PrintInstruction,
    /* check_64bit_op_ok */ check_64bit_op_ok,
    /* program_signalled */ nullptr,  // bound by the emulated system calls
};

// Binds observation's outward calls (observe/observe_env.h) to the translator,
// the process tracking of the firmware services, and the execution loop,
// processor control, the memory system, the register triggers and the memory
// maps below it.
#include "observe/observe_env.h"

#include "exec/exec.h"
#include "firmware/process_tree.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "turbo/pturbo.h"
#include "turbo/turbo.h"

namespace {

int tracked_threads() { return PT_MAX_CORES; }

// A profiled instruction ran under a new process id: with the tree's debug
// flag on, the thread's current process becomes 0 where it was unknown and
// the tree's index is made.
void process_changed(GenericMachine* M, int thread_number) {
  ProcessTree* tree = M->processTree;
  if (!tree) return;
  mpid_t* current = PT_Current_Slot(tree, thread_number);
  if (current && *current < 0) *current = 0;
  if (!tree->pidIndex) PT_Populate(tree);
}

// The current process id of a machine-wide thread, from the machine's process tree.
int32_t* current_process_slot(GenericMachine* M, int thread_number) {
  return M->processTree ? PT_Current_Slot(M->processTree, thread_number) : nullptr;
}

// The inverted page table of the chip module's memory map that holds a real address.
void* ipt_for_pa(MCM* mcm, uint64_t address) {
  MemoryMap* map = MCM_Memory_Map(mcm);
  return map ? MemMap_GetIptForPA(map, address) : nullptr;
}

}  // namespace

Observe_Env observe_env = {
    /* drop_translations */ pturbo_zap_all_threads_now,
    /* memory_triggers_changed */ tt_memtrigger_reset,
    /* drop_translations_at */ turbo_xlate_flush_for_pa,
    /* tracked_threads */ tracked_threads,
    /* process_changed */ process_changed,
    /* current_process_slot */ current_process_slot,
    /* sync_time */ Thread_sync_time,
    /* stall */ Thread_StallState,
    /* emat_invalidate_ea */ EMAT_INVALIDATE_EA,
    /* emat_zap */ EMAT_ZAP_,
    /* erat_lru_way */ ERAT_LRU_Way,
    /* reg_read_triggers */ Invoke_Reg_Read_Triggers,
    /* ipt_for_pa */ ipt_for_pa,
};

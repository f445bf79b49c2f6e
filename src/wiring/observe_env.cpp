// Binds observation's outward calls (observe/observe_env.h) to the translator
// and the process tracking of the firmware services.
#include "observe/observe_env.h"

#include "firmware/process_tree.h"
#include "machine/generic_machine.h"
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

}  // namespace

Observe_Env observe_env = {
    /* drop_translations */ pturbo_zap_all_threads_now,
    /* memory_triggers_changed */ tt_memtrigger_reset,
    /* drop_translations_at */ turbo_xlate_flush_for_pa,
    /* tracked_threads */ tracked_threads,
    /* process_changed */ process_changed,
};

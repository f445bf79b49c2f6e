// Binds processor control's outward calls (processor/processor_env.h) to the
// subsystems that serve them.
#include "processor/processor_env.h"

#include "accel/accel.h"
#include "accel/nest.h"
#include "accel/nest_mmu.h"
#include "command/object_tables.h"
#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "firmware/firmware.h"
#include "fp/fpscr.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "memory/xlate_debug.h"
#include "observe/plugin_events.h"
#include "observe/triggers.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "turbo/pturbo.h"
#include "turbo/trace.h"
#include "turbo/turbo.h"

namespace {

SimCmdTable* mcm_commands() { return build_mcm_Cmd_table(nullptr); }
// The table builders take a plain char*, so the const is cast away here and in thread_commands.
// The cast copies nothing: the builder gets the caller's own string, and writing through it would
// be undefined behaviour if that string is a literal or another const object.
SimCmdTable* processor_commands(const char* type_name) {
  return build_ppc_Cmd_table(const_cast<char*>(type_name));
}
SimCmdTable* thread_commands(const char* type_name) {
  return build_thread_Cmd_table(const_cast<char*>(type_name));
}

// The property list reaches only the coprocessor set-up; the other units are started from the chip
// module alone.
void attach_nest(MCM* mcm, PropertyList* plist) {
  PBIC_Init(mcm);
  Init__Coprocessors(mcm, plist);
  nx_scom_init(mcm);
  phb_scom_init(mcm);
  pcie_scom_init(mcm);
  icp_scom_init(mcm);
  nv_scom_init(mcm);
  nestMMU_Init(mcm);
}

void detach_nest(MCM* mcm) {
  Quit__Coprocessors();
  PBIC_Quit(mcm);
  nestMMU_Quit(mcm);
  nx_scom_quit(mcm);
  phb_scom_quit(mcm);
  pcie_scom_quit(mcm);
  icp_scom_quit(mcm);
  nv_scom_quit(mcm);
  mc_scom_quit(mcm);
  xscom_quit(mcm);
}

// The level picks an additional event, while the stop event is raised for every level. Entering at
// POWER_MODE_LEVEL_SLEEP thus raises the sleep event and then the stop event with stop_level; a
// level that is neither sleep nor winkle raises the stop event alone.
void power_save_entered(ThreadState* T, int level, uint32_t stop_level) {
  if (level == POWER_MODE_LEVEL_SLEEP) Event_Sleep_Enter_Inst(T);
  if (level == POWER_MODE_LEVEL_WINKLE) Event_Winkle_Enter_Inst(T);
  Event_Stop_Enter_Inst(T, stop_level);
}

// The caller must pass the level that was entered, since nothing here remembers it and a different
// one would leave the sleep or winkle events unpaired. The stop exit event comes last, as on
// entry, and carries no stop level.
void power_save_left(ThreadState* T, int level) {
  if (level == POWER_MODE_LEVEL_SLEEP) Event_Sleep_Exit_Inst(T);
  if (level == POWER_MODE_LEVEL_WINKLE) Event_Winkle_Exit_Inst(T);
  Event_Stop_Exit_Inst(T);
}

// THREAD_RUN, THREAD_STALL and THREAD_WAIT name the thread by its machine,
// chip module, core and number in the core.
void fire_thread_trigger(ThreadState* T, const char* name) {
  // T itself must not be null. Without a machine or a trigger table, nothing is formatted or
  // fired.
  GenericMachine* M = T->M;
  if (!M || !M->triggerTable) return;
  // A thread with no chip module or processor reports 0 for it, which a trigger cannot tell from a
  // real number 0. Chip 0, core 2, thread 1 of a machine named m gives "{sim m mcm 0 cpu 2 thread
  // 1}".
  int chip = T->mcm ? T->mcm->myChipNum : 0;
  int core = T->processor ? T->processor->core_id : 0;
  Assoc_Trigger_Fire(M->triggerTable, name, "{sim %s mcm %d cpu %d thread %d}",
                     M->name ? M->name : "", chip, core, (int)T->thread_id_in_core);
}

}  // namespace

// The entries are matched to the slots by position, so their order must follow the declaration of
// Processor_Env. The slot names are only comments: swapping two entries of the same signature
// would still compile and send calls to the wrong subsystem. The functions defined above are local
// to this unit and are reached from outside through this table.
Processor_Env processor_env = {
    /* mcm_commands */ mcm_commands,
    /* processor_commands */ processor_commands,
    /* thread_commands */ thread_commands,
    /* release_commands */ Quit_SimCmdTable,
    /* attach_nest */ attach_nest,
    /* detach_nest */ detach_nest,
    /* power_save_entered */ power_save_entered,
    /* power_save_left */ power_save_left,
    /* interrupt_taken */ Event_Core_Exception,
    /* mode_changed */ Event_Core_Mode_Change,
    /* fire_thread_trigger */ fire_thread_trigger,
    /* check_triggers */ Check_For_Triggers_Before_Next_Instr_T,
    /* record_xlate_debug */ Record_Xlate_Debug,
    /* priority_lowered */ SimBogusHalt,
    /* sync_time */ Thread_sync_time,
    /* thread_job */ PPC_Advance_Job,
    /* new_instruction */ get_Instruction,
    /* release_instruction */ return_Instruction,
    /* cycle_loop_new */ cycle_loop_new,
    /* cycle_loop_set */ cycle_loop_set,
    /* periodic_stats */ Thread_Periodic_Stats_Loop,
    /* instruction_table */ InstrInfo__id2table,
    /* select_decoder */ SelectDecoder,
    /* decode */ Processor_Decode_Instruction,
    /* print_instruction */ PrintInstruction,
    /* close_debug_files */ Close_Thread_Debug_Files,
    /* htm_exception */ htm_handle_exception,
    /* htm_interrupt */ htm_handle_interrupt,
    /* htm_failure */ htm_handle_failure,
    /* fpscr */ iGET_FPSCR,
    /* zap_thread */ pturbo_zap_thread,
    /* trace_mode_change */ trc_thread_mode_change,
    /* thread_made */ turbo_Thread_Init,
    /* thread_stats */ turbo_show_stats,
    /* thread_quit */ turbo_Thread_Quit,
    /* idle_pass_wait */ BogusHalt_Pass_Wait,
};

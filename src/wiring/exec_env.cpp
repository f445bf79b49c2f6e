// Binds the execution loop's outward calls (exec/exec_env.h) to observation,
// processor control, the transactional-memory model, binary floating point,
// fast mode and the translator.
#include "exec/exec_env.h"

#include "fast/fast.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "processor/htm.h"
#include "observe/plugin_events.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "turbo/pturbo.h"
#include "turbo/trace.h"
#include "turbo/turbo.h"

namespace {

// Whether a plug-in listens to Instruction_PreExecution or Instruction_Commit.
int instruction_events_listened() {
  return PE_Listening(PE_Instruction_PreExecution) || PE_Listening(PE_Instruction_Commit);
}

int instruction_events_wanted() { return PE_Instruction_Events_Wanted(); }

}  // namespace

Exec_Env exec_env = {
    /* Trigger_RealPC__Find_And_Doit */ Trigger_RealPC__Find_And_Doit,
    /* Check_For_Triggers_Before_Next_Instr */ Check_For_Triggers_Before_Next_Instr,
    /* Handle_Trigger_After_Instruction */ Handle_Trigger_After_Instruction,
    /* Event_Instruction_PreExecution */ Event_Instruction_PreExecution,
    /* Event_Instruction_Commit */ Event_Instruction_Commit,
    /* instruction_events_listened */ instruction_events_listened,
    /* instruction_events_wanted */ instruction_events_wanted,
    /* interrupt_TraceSingleStep */ interrupt_TraceSingleStep,
    /* htm_handle_failure */ htm_handle_failure,
    /* HTM_INCR_INSTR_COUNT */ HTM_INCR_INSTR_COUNT,
    /* iGET_FPSCR */ iGET_FPSCR,
    /* Prepare_FPSCR */ Prepare_FPSCR,
    /* turbo_go */ turbo_go,
    /* pturbo_go */ pturbo_go,
    /* fast_go */ fast_go,
    /* fast_go_decided */ fast_go_decided,
    /* Record_manage */ Record_manage,
    /* turbo_get_CR */ turbo_get_CR,
    /* turbo_get_XER */ turbo_get_XER,
    /* turbo_get_FPSCR */ turbo_get_FPSCR,
    /* turbo_instruction_debug */ turbo_instruction_debug,
    /* turbo_exit_reason_text */ turbo_exit_reason_text,
    /* turbo_note_htm_exit */ turbo_note_htm_exit,
    /* turbo_get_delta_instructions */ turbo_get_delta_instructions,
    /* pturbo_get_delta_instructions */ pturbo_get_delta_instructions,
    /* turbo_after_interpreted_instruction */ turbo_after_interpreted_instruction,
    /* trc_observing_instructions */ trc_observing_instructions,
    /* turbo_observe_instruction */ turbo_observe_instruction,
    /* standalone_slice_stop */ nullptr,  // bound by the emulated system calls
};

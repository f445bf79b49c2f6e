// Services of other subsystems that the triggers call. The unit tests of this
// folder link it without the memory system, the processor and the machine, so
// those services are weak references (call sites test for null); their
// signatures come from their owners' headers. The translator, which stands
// above observation, is reached through observe/observe_env.h.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"
#include "memory/emat.h"
#include "exec/exec.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

#pragma weak EMAT_INVALIDATE_EA
#pragma weak EMAT_ZAP_
#pragma weak MCM_Memory_Map
#pragma weak MemMap_GetIptForPA
#pragma weak Thread_sync_time
#pragma weak Thread_StallState
#pragma weak Invoke_Reg_Read_Triggers

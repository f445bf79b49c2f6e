// Services of other subsystems that the triggers call. The unit tests of this
// folder link it without the memory system, the processor and the machine, so
// those services are weak references (call sites test for null); their
// signatures come from their owners' headers. The translator is absent from
// them too.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"
#include "memory/emat.h"
#include "exec/exec.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "turbo/frames.h"
#include "turbo/turbo.h"

#pragma weak EMAT_INVALIDATE_EA
#pragma weak EMAT_ZAP_
#pragma weak MCM_Memory_Map
#pragma weak MemMap_GetIptForPA
#pragma weak Thread_sync_time
#pragma weak Thread_StallState
#pragma weak Invoke_Reg_Read_Triggers
// The translator: dropping its translations when triggers change.
#pragma weak pturbo_zap_all_threads_now
#pragma weak tt_memtrigger_reset

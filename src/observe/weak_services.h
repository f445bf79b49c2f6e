// Services of other subsystems that the triggers call. The unit tests of this
// folder link it without the memory system, the processor and the machine, so
// those services are weak references (call sites test for null); their
// signatures come from their owners' headers. The translator's services are
// not built yet and are declared here.
#pragma once

#include <cstdint>

#include "machine/memory_map.h"
#include "memory/emat.h"
#include "processor/external_services.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

#pragma weak EMAT_INVALIDATE_EA
#pragma weak EMAT_ZAP_
#pragma weak MCM_Memory_Map
#pragma weak MemMap_GetIptForPA
#pragma weak Thread_sync_time
#pragma weak Thread_StallState
#pragma weak Invoke_Reg_Read_Triggers

struct MemoryClient;

extern "C" {
void pturbo_zap_all_threads_now(const char* reason) __attribute__((weak));
void tt_memtrigger_reset(void) __attribute__((weak));
}

// Small stand-ins for the services of other subsystems that the processor and
// exception tests do not link: they record what processor control asked of them.
#include "fakes.h"

#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "exec/exec.h"
#include "fixedpoint/semantics.h"
#include "memory/emat.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/memory_map.h"
#include "memory/erat.h"
#include "memory/translate.h"
#include "memory/xlate_debug.h"
#include "processor/htm.h"
#include "processor/iop_desc.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "turbo/turbo.h"
#include "processor/mcm.h"
#include "processor/processor_env.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

// The one log shared by the fakes. It keeps its contents until clear() is called, so a test that
// counts entries has to start from a cleared log.
FakeLog fake_log;

// Assigning a fresh object empties the vectors and restores the defaults, so a field added to
// FakeLog later is reset without a change here.
void FakeLog::clear() { *this = FakeLog{}; }

// ---------------------------------------------------------------------------
// Machine.
extern "C" {
GenericMachine* currentMachine = nullptr;
GenericMachine* Pelko_Machine_List = nullptr;
// Named by the register model's bindings (wiring/reg_env.cpp), linked here.
void PrintInstruction(IOPDesc*) {}
int standalone_mode = 0;
MMAPIentry_s G_MMAPI_PPCIC{};
// In C++ a const object at namespace scope has internal linkage unless an earlier declaration says
// extern, so an included header has to declare this one for other files to link to it.
const AXD INITIAL_AXD{};

// The active counts are really kept, one step up or down per call, so the calls for going active
// and inactive have to pair up.
void GenericMachine__ProcessorGoingActive(GenericMachine* M) { M->activeProcs++; }
void GenericMachine__ProcessorGoingInactive(GenericMachine* M) { M->activeProcs--; }
void GenericMachine__ThreadGoingActive(GenericMachine* M, ThreadState*) { M->activeThreads++; }
void GenericMachine__ThreadGoingInactive(GenericMachine* M, ThreadState*) { M->activeThreads--; }
// Counts the switch and clears the requested mode, so the same request is not still standing after
// the call.
void Mode_Switched(GenericMachine* M) {
  fake_log.mode_switches++;
  M->next_mode = MODE_NULL;
}
MBUS* MBUS__Init(MCM*, const char*, PropertyList*) { return nullptr; }
int MBUS_Memory_Map_Populate(MBUS*, PropertyList*) { return 1; }
void MBUS__Quit(MBUS*) {}
void* MemMap_Define(MCM*, const char*, MMAPIentry_s*, uint64_t, uint64_t, void*) { return nullptr; }
// The client starts zeroed apart from the three fields set here; the name is ignored. It belongs
// to the caller until MemoryClientDelete frees it.
MemoryClient* MemoryClientCreate(GenericMachine* M, MCM* mcm, const char*, int id) {
  MemoryClient* c = static_cast<MemoryClient*>(calloc(1, sizeof(MemoryClient)));
  c->M = M;
  c->mcm = mcm;
  c->obj_id = id;
  return c;
}
void MemoryClientDelete(MCM*, MemoryClient* client) { free(client); }
IntHandler* IntHandler__New(const char* name) {
  IntHandler* h = static_cast<IntHandler*>(calloc(1, sizeof(IntHandler)));
  // At most size - 1 bytes are copied into zeroed memory, so the last byte stays zero and a name
  // that is too long is cut but still terminated.
  strncpy(h->name, name, sizeof h->name - 1);
  return h;
}
void IntHandler__Delete(IntHandler* h) { free(h); }
// The callback and its argument are only stored. Nothing in this file calls them.
void IntHandler__Set(IntHandler* h, IntHandler_Callback callback, void* arg) {
  h->callback = callback;
  h->arg = arg;
  h->isSetup = 1;
}
void PPCIC_init(PPCIC_struct*, int) {}
void PPCIC__Register_Outgoing_IntHandler(PPCIC_struct*, IntHandler*) {}
IntHandler* PPCIC__Incoming_IntHandler(PPCIC_struct*) { return nullptr; }

// Command tables.
SimCmdTable* Init_SimCmdTable(const char*) { return nullptr; }
// Registration makes no entry and returns null, so the command tables stay absent.
SimCmdTableEntry* add_sim_obj_method(SimCmdTable*, const char*, simcmd_MethodP, const char*, void*,
                                     int, sct_hide_reason, const char*, void*) {
  return nullptr;
}
SimCmdTableEntry* connect_subtable(SimCmdTable*, const char*, SimCmdTable*, sct_hide_reason,
                                   const char*, void*) {
  return nullptr;
}

// Memory.
void ERAT_Init(ProcessorState*, int, ERAT_Struct*, int, int, int) {}
void ERAT_Destroy(ERAT_Struct*) {}
// No memory changes. The physical address is read from the access descriptor, so the caller must
// have filled in axd->pa before the write is logged.
uint32_t PA_Write_Memory_Effect(IOPDesc*, uint64_t value, AXD* axd, unsigned, unsigned) {
  fake_log.memory_writes.push_back({axd->pa, value});
  return 0;
}

}  // extern "C"

Xlate_Debug* Xlate_Debug_New() { return nullptr; }
void Xlate_Debug_Delete(Xlate_Debug*) {}
void Xlate_Cache_Delete(ThreadState*) {}

// Everything else is a quiet no-op.
void SLB_Init(ThreadState*, PropertyList*) {}
void SLB_Quit(ThreadState*) {}
void SLB_Reset(ThreadState*) {}
// There is no TLB here: the pointer is null, and TLB_Quit accordingly has nothing to release.
TLB* TLB_new(TLB_config_s*, ProcessorState*, int, int) { return nullptr; }
void TLB_Quit(TLB*) {}
void Thread_sync_time(ThreadState*, const char*) {}
void HTM_Set_Conflict_Mode_From_SIM_CTRL(ThreadState*, uint64_t) {}
htm_user_state_s* htm_new_user_state() { return nullptr; }
void htm_free_user_state(htm_user_state_s*) {}
void emat_free(EMAT*) {}
void EMAT_KIPS() {}

// Register model environment.
void EMAT_ZAP_(const char*, const char*, int) {}
void EMAT_TLBIA(ThreadState*, const char*) {}
void EMAT_INVALIDATE_ALL(ThreadState*, int, const char*) {}
void ERAT_InvalidateAll(ThreadState*, int, const char*) {}
// Says yes for every instruction, so this check never turns one away.
boolean check_64bit_op_ok(IOPDesc*) { return 1; }

// Processor control's outward calls: the thread triggers are recorded, and
// a thread gets a job that passes the run gate and retires one instruction
// per cycle of its core, and a blank instruction record; every other service
// (cycle loops, instruction tables and decoders, debug output) is absent.
namespace {
// The thread is dropped and the name copied, so a test can check which triggers fired and in what
// order, but not on which thread.
void log_thread_trigger(ThreadState*, const char* name) { fake_log.triggers.push_back(name); }
// The job never returns. Each pass goes through the run gate, counts one instruction and then
// waits one cycle.
void thread_job(void* thread) {
  ThreadState* T = static_cast<ThreadState*>(thread);
  for (;;) {
    // The gate comes before the count, so an instruction is counted only after the thread has been
    // let through.
    Check_Can_Run(T, 1);
    T->Instruction_Number++;
    // The delay hands control back to the event kernel. Without it the loop would spin at one tick
    // and simulated time would not move on.
    current_delay_ticks(TD_scale(T->processor->cpu_time_domain));
  }
}
// The record is zeroed except for its thread. It comes from calloc, so it has to be given back
// through release_instruction, which uses free.
IOPDesc* new_instruction(ThreadState* T) {
  IOPDesc* iop = static_cast<IOPDesc*>(calloc(1, sizeof(IOPDesc)));
  iop->T = T;
  return iop;
}
void release_instruction(IOPDesc* iop) { free(iop); }
}  // namespace
// Designated initialisers must follow the order in which the members are declared. Members not
// named here get their default values.
Processor_Env processor_env = {
    .fire_thread_trigger = log_thread_trigger,
    .thread_job = thread_job,
    .new_instruction = new_instruction,
    .release_instruction = release_instruction,
};

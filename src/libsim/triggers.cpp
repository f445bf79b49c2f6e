// The embedding interface's callback triggers: PC and real-PC triggers and
// real-address memory triggers set and cleared by the host, over the trigger
// tables of the observation subsystem.
#include <type_traits>

#include "foundation/debug_flags.h"
#include "libsim/lsd.h"
#include "observe/triggers.h"

static_assert(std::is_same_v<LIBSIM_Trigger_Func, Trigger_FunctionP>,
              "the host's trigger callback is the trigger tables' own");

namespace {

// The instance's machine for a setter: built on first need.
GenericMachine* machine_for(vLIBSIM_data* lsd) {
  return lsd ? LIBSIM_Create_Machine(lsd) : nullptr;
}

// A PC or real-PC trigger (add: the table's add routine).
int set_pc(vLIBSIM_data* lsd, void (*add)(GenericMachine*, uint64_t, Trigger_FunctionP, void*),
           uint64_t address, LIBSIM_Trigger_Func callback, void* data) {
  GenericMachine* M = callback ? machine_for(lsd) : nullptr;
  if (!M) return 0;
  add(M, address, callback, data);
  return 1;
}

// Removes and releases every trigger of the address from one PC table.
int clear_pc(vLIBSIM_data* lsd, PC_TriggerEntry* (*remove)(GenericMachine*, uint64_t),
             void (*release)(PC_TriggerEntry*), uint64_t address) {
  if (GenericMachine* M = machine_for(lsd))
    while (PC_TriggerEntry* e = remove(M, address)) release(e);
  return 0;
}

// A real memory trigger of one access kind.
Memory_Trigger* set_real_memory(vLIBSIM_data* lsd, uint64_t addr1, uint64_t addr2, int flags,
                                LIBSIM_Trigger_Func callback, void* data) {
  GenericMachine* M = callback ? machine_for(lsd) : nullptr;
  if (!M) return nullptr;
  return Trigger_Memory__Add(M, addr1, addr2, 0, flags, callback, data);
}

// Removes the triggers of one kind on exactly [addr1, addr2], a reference at
// a time, releasing each record whose last reference went.
Memory_Trigger* clear_real_memory(vLIBSIM_data* lsd, uint64_t addr1, uint64_t addr2, int flags) {
  GenericMachine* M = machine_for(lsd);
  if (!M) return nullptr;
  while (Memory_Trigger* r = Trigger_Memory__Remove(M, addr1, addr2, flags))
    if (r->refcount <= 0) Trigger_Memory__Delete(r);
  return nullptr;
}

}  // namespace

extern "C" {

int LIBSIM__SetCallbackTrigger_PC(vLIBSIM_data* lsd, uint64_t address, LIBSIM_Trigger_Func callback,
                                  void* data) {
  return set_pc(lsd, Trigger_PC__Add, address, callback, data);
}

int LIBSIM__SetCallbackTrigger_RealPC(vLIBSIM_data* lsd, uint64_t address,
                                      LIBSIM_Trigger_Func callback, void* data) {
  return set_pc(lsd, Trigger_RealPC__Add, address, callback, data);
}

int LIBSIM__ClearCallbackTrigger_PC(vLIBSIM_data* lsd, uint64_t address) {
  return clear_pc(lsd, Trigger_PC__Remove, Trigger_PC__Delete, address);
}

int LIBSIM__ClearCallbackTrigger_RealPC(vLIBSIM_data* lsd, uint64_t address) {
  return clear_pc(lsd, Trigger_RealPC__Remove, Trigger_RealPC__Delete, address);
}

Memory_Trigger* LIBSIM__SetCallbackTrigger_RealRead(vLIBSIM_data* lsd, uint64_t addr1,
                                                    uint64_t addr2, LIBSIM_Trigger_Func callback,
                                                    void* data) {
  return set_real_memory(lsd, addr1, addr2, MEMTRIGGER_ON_LOAD, callback, data);
}

Memory_Trigger* LIBSIM__SetCallbackTrigger_RealWrite(vLIBSIM_data* lsd, uint64_t addr1,
                                                     uint64_t addr2, LIBSIM_Trigger_Func callback,
                                                     void* data) {
  return set_real_memory(lsd, addr1, addr2, MEMTRIGGER_ON_STORE, callback, data);
}

Memory_Trigger* LIBSIM__ClearCallbackTrigger_RealRead(vLIBSIM_data* lsd, uint64_t addr1,
                                                      uint64_t addr2) {
  return clear_real_memory(lsd, addr1, addr2, MEMTRIGGER_ON_LOAD);
}

Memory_Trigger* LIBSIM__ClearCallbackTrigger_RealWrite(vLIBSIM_data* lsd, uint64_t addr1,
                                                       uint64_t addr2) {
  return clear_real_memory(lsd, addr1, addr2, MEMTRIGGER_ON_STORE);
}

void LIBSIM__ClearAllBreakpoints_Real(vLIBSIM_data* lsd) {
  if (!lsd) return;
  GenericMachine* M = lsd->machine;
  if (!M && DEBUG_ON(DEBUG_LIBSIM)) M = LIBSIM_Create_Machine(lsd);
  if (!M) return;
  Trigger_RealPC__Clear_All(M);
  Trigger_Memory_Real__Remove(M);
}

void LIBSIM__ClearAllBreakpoints_Effective(vLIBSIM_data* lsd) {
  if (!lsd || !lsd->machine) return;
  Trigger_PC__Clear_All(lsd->machine);
  Trigger_Memory_Effective__Remove(lsd->machine);
}

}  // extern "C"

// The embedding interface: the host's hooks on SPR reads and writes, register
// power levels, and the calls kept for hosts written against models that had
// them (they do nothing here).
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "libsim/lsd.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// Calls install(P) on every processor of the instance's machine, in minor
// order; the number of processors.
template <typename F>
int each_processor(vLIBSIM_data* lsd, F&& install) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M || !M->devmgr) return 0;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(M->devmgr, "Processor");
  uint32_t count = DeviceMgr__GetDeviceCount(M->devmgr, major);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t minor = DeviceMgr__GetIndexMinor(M->devmgr, major, i);
    if (auto* P = static_cast<ProcessorState*>(DeviceMgr__GetDevice(M->devmgr, major, minor)))
      install(P);
  }
  return (int)count;
}

}  // namespace

extern "C" {

int LIBSIM__Register_Alternative_Read_SPR(vLIBSIM_data* lsd, int spr,
                                          LIBSIM_Alternative_Read_SPR routine, void* data) {
  return each_processor(lsd, [&](ProcessorState* P) {
    Register_Alternative_Read_SPR(P, spr, reinterpret_cast<Alternative_Read_SPR_FunctionP>(routine),
                                  data);
  });
}

int LIBSIM__Register_Alternative_Write_SPR(vLIBSIM_data* lsd, int spr,
                                           LIBSIM_Alternative_Write_SPR routine, void* data) {
  return each_processor(lsd, [&](ProcessorState* P) {
    Register_Alternative_Write_SPR(
        P, spr, reinterpret_cast<Alternative_Write_SPR_FunctionP>(routine), data);
  });
}

int LIBSIM__Get_Register_Power_Level(ThreadState* T, const char* name) {
  if (!live_thread(T, "LIBSIM__Get_Register_Power_Level") || !name) return 0;
  return (int)Get_Register_Required_Power_Level(&T->processor->rdt, name);
}

void LIBSIM__Set_Register_Power_Level(ThreadState* T, const char* name, int level) {
  if (!live_thread(T, "LIBSIM__Set_Register_Power_Level") || !name) return;
  Set_Register_Required_Power_Level(&T->processor->rdt, name, (CPU_Power_Mode)level);
}

// Exception capture and restore, TLB images, pervasive units: nothing to do.
uint64_t LIBSIM__Interrupts_Get(void) { return 0; }
void LIBSIM__Interrupts_Restore(void) {}
int LIBSIM__TLB_Set(void) { return 0; }
int LIBSIM__TLB_Get(void) { return 0; }
int LIBSIM__TLB_Set_Field(void) { return 0; }
int LIBSIM__TLB_Get_Field(void) { return 0; }
int LIBSIM__TLB_Count(void) { return 0; }
int LIBSIM__Pervasive_Create(void) { return 0; }
unsigned LIBSIM__nestMMU_Get_Xlate_Failure(void) { return 0xFFFFFFFFu; }

}  // extern "C"

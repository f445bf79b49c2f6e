// The foundation's view of machines: the hooks that read the machine's record
// and its device list, filled before start-up runs. The slots that read fields
// of threads, processors and chip modules are processor control's
// (processor/field_hooks.cpp); the owning subsystems fill the hooks that need
// their code (simulated time, the running job, triggers ...) at start-up.
#include "foundation/device_registry.h"
#include "foundation/hooks.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

static uint64_t field_instruction_number(GenericMachine* m) {
  return m ? m->Instruction_Number : 0;
}

// A thread is named in message headers when its machine has more than one
// processor or its processor more than one thread.
static const char* field_thread_print_name(ThreadState* t) {
  if (!t) return nullptr;
  GenericMachine* m = t->M;
  if (m && m->devmgr) {
    if (m->major_processor < 0)
      m->major_processor = (int)DeviceMgr__GetDeviceMajorNum(m->devmgr, "Processor");
    if (DeviceMgr__GetDeviceCount(m->devmgr, (uint32_t)m->major_processor) > 1) return t->name;
  }
  if (t->processor && t->processor->num_threads > 1) return t->name;
  return nullptr;
}

// Fills the slots at static initialisation, so that messages name threads
// from the first; the foundation's table is zero before any initialiser runs.
[[maybe_unused]] static const bool object_fields_filled = [] {
  Foundation_Hooks& h = foundation_hooks;
  h.instruction_number = field_instruction_number;
  h.thread_print_name = field_thread_print_name;
  return true;
}();

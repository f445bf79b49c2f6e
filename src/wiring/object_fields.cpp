// The foundation's view of machines, processors and threads: the hooks that
// only read fields of their records, filled before start-up runs.  The owning
// subsystems fill the hooks that need their code (simulated time, the running
// job, triggers ...) at start-up.
#include "foundation/device_registry.h"
#include "foundation/hooks.h"
#include "machine/generic_machine.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_domain.h"

static GenericMachine* field_thread_machine(ThreadState* t) { return t ? t->M : nullptr; }
static const char* field_thread_name(ThreadState* t) { return t ? t->name : nullptr; }
static ProcessorState* field_thread_processor(ThreadState* t) { return t ? t->processor : nullptr; }
static uint32_t field_thread_id_in_core(ThreadState* t) { return t ? t->thread_id_in_core : 0; }
static const char* field_processor_name(ProcessorState* p) { return p ? p->name : nullptr; }
static uint32_t field_processor_core_id(ProcessorState* p) { return p ? (uint32_t)p->core_id : 0; }
static MCM* field_processor_mcm(ProcessorState* p) { return p ? p->mcm : nullptr; }
static uint32_t field_mcm_number(MCM* m) { return m ? (uint32_t)m->myChipNum : 0; }
static uint32_t field_processor_mcm_number(ProcessorState* p) {
  return p ? field_mcm_number(p->mcm) : 0;
}
static uint64_t field_instruction_number(GenericMachine* m) {
  return m ? m->Instruction_Number : 0;
}
static uint64_t field_time_domain_scale(time_domain* td) {
  return td && td->ts_td.scale_factor ? td->ts_td.scale_factor : 1;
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
  h.thread_machine = field_thread_machine;
  h.instruction_number = field_instruction_number;
  h.thread_print_name = field_thread_print_name;
  h.thread_name = field_thread_name;
  h.processor_name = field_processor_name;
  h.thread_processor = field_thread_processor;
  h.processor_mcm_number = field_processor_mcm_number;
  h.processor_core_id = field_processor_core_id;
  h.thread_id_in_core = field_thread_id_in_core;
  h.mcm_number = field_mcm_number;
  h.processor_mcm = field_processor_mcm;
  h.time_domain_scale = field_time_domain_scale;
  return true;
}();

// The foundation's hook slots that only read fields of threads, processors,
// chip modules and time domains. They link with the foundation alone, and are
// filled at static initialisation so that messages name threads from the first
// (the foundation's table is zero before any initialiser runs);
// Processor_Install_Foundation_Hooks fills any of them that is empty again.
#include "foundation/hooks.h"
#include "machine/time_domain.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {
GenericMachine* thread_machine(ThreadState* T) { return T ? T->M : nullptr; }
const char* thread_name(ThreadState* T) { return T ? T->name : nullptr; }
ProcessorState* thread_processor(ThreadState* T) { return T ? T->processor : nullptr; }
uint32_t thread_id_in_core(ThreadState* T) { return T ? T->thread_id_in_core : 0; }
const char* processor_name(ProcessorState* P) { return P ? P->name : nullptr; }
uint32_t processor_core_id(ProcessorState* P) { return P ? (uint32_t)P->core_id : 0; }
MCM* processor_mcm(ProcessorState* P) { return P ? P->mcm : nullptr; }
uint32_t mcm_number(MCM* mcm) { return mcm ? (uint32_t)mcm->myChipNum : 0; }
uint32_t processor_mcm_number(ProcessorState* P) { return P ? mcm_number(P->mcm) : 0; }
uint64_t time_domain_scale(time_domain* td) {
  return td && td->ts_td.scale_factor ? td->ts_td.scale_factor : 1;
}
}  // namespace

extern "C" void Processor_Install_Field_Hooks(void) {
  Foundation_Hooks& h = foundation_hooks;
  if (!h.thread_machine) h.thread_machine = thread_machine;
  if (!h.thread_name) h.thread_name = thread_name;
  if (!h.thread_processor) h.thread_processor = thread_processor;
  if (!h.thread_id_in_core) h.thread_id_in_core = thread_id_in_core;
  if (!h.processor_name) h.processor_name = processor_name;
  if (!h.processor_core_id) h.processor_core_id = processor_core_id;
  if (!h.processor_mcm) h.processor_mcm = processor_mcm;
  if (!h.mcm_number) h.mcm_number = mcm_number;
  if (!h.processor_mcm_number) h.processor_mcm_number = processor_mcm_number;
  if (!h.time_domain_scale) h.time_domain_scale = time_domain_scale;
}

[[maybe_unused]] static const bool field_hooks_filled = (Processor_Install_Field_Hooks(), true);

// Fills the foundation's hook slots that belong to processor control, so that
// messages and configuration code can name threads and processors.
#include "foundation/hooks.h"

#include "processor/mcm.h"
#include "processor/processor_internal.h"

namespace {
const char* thread_name(ThreadState* T) { return T ? T->name : nullptr; }
const char* processor_name(ProcessorState* P) { return P ? P->name : nullptr; }
ProcessorState* thread_processor(ThreadState* T) { return T ? T->processor : nullptr; }
uint32_t processor_mcm_number(ProcessorState* P) {
  return (P && P->mcm) ? (uint32_t)P->mcm->myChipNum : 0;
}
uint32_t processor_core_id(ProcessorState* P) { return P ? (uint32_t)P->core_id : 0; }
uint32_t thread_id_in_core(ThreadState* T) { return T ? T->thread_id_in_core : 0; }
uint32_t mcm_number(MCM* mcm) { return mcm ? (uint32_t)mcm->myChipNum : 0; }
MCM* processor_mcm(ProcessorState* P) { return P ? P->mcm : nullptr; }
GenericMachine* thread_machine(ThreadState* T) { return T ? T->M : nullptr; }
int convert_frequency(InstanceLink* link, const char* key, const char* text, FreqSpec* fs) {
  GenericMachine* M = InstanceLink__GetMachine(link);
  return convert_plist_frequency(M ? M->base_td : nullptr, key, text, fs);
}
}  // namespace

extern "C" void Processor_Install_Foundation_Hooks(void) {
  Foundation_Hooks& h = foundation_hooks;
  if (!h.thread_print_name) h.thread_print_name = Thread_Print_Name;
  if (!h.thread_name) h.thread_name = thread_name;
  if (!h.processor_name) h.processor_name = processor_name;
  if (!h.thread_processor) h.thread_processor = thread_processor;
  if (!h.processor_mcm_number) h.processor_mcm_number = processor_mcm_number;
  if (!h.processor_core_id) h.processor_core_id = processor_core_id;
  if (!h.thread_id_in_core) h.thread_id_in_core = thread_id_in_core;
  if (!h.mcm_number) h.mcm_number = mcm_number;
  if (!h.processor_mcm) h.processor_mcm = processor_mcm;
  if (!h.thread_machine) h.thread_machine = thread_machine;
  if (!h.convert_frequency) h.convert_frequency = convert_frequency;
  if (!h.MCM_Add_Default_Values) h.MCM_Add_Default_Values = MCM_Add_Default_Values;
  if (!h.Callbacks_register_ppc_generic)
    h.Callbacks_register_ppc_generic = Callbacks_register_ppc_generic;
}

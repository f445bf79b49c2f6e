// Fills the foundation's hook slots that belong to processor control, so that
// messages and configuration code can name threads and processors.
#include "foundation/hooks.h"

#include "processor/mcm.h"
#include "processor/processor_internal.h"

namespace {
int convert_frequency(InstanceLink* link, const char* key, const char* text, FreqSpec* fs) {
  GenericMachine* M = InstanceLink__GetMachine(link);
  return convert_plist_frequency(M ? M->base_td : nullptr, key, text, fs);
}
}  // namespace

extern "C" void Processor_Install_Foundation_Hooks(void) {
  Foundation_Hooks& h = foundation_hooks;
  Processor_Install_Field_Hooks();
  if (!h.thread_print_name) h.thread_print_name = Thread_Print_Name;
  if (!h.convert_frequency) h.convert_frequency = convert_frequency;
  if (!h.MCM_Add_Default_Values) h.MCM_Add_Default_Values = MCM_Add_Default_Values;
  if (!h.Callbacks_register_ppc_generic)
    h.Callbacks_register_ppc_generic = Callbacks_register_ppc_generic;
}

// The processor options on a processor's record.
#include "processor/processor_state.h"

#include "foundation/processor_options.h"

// Fills and lists the switches held in a processor's record by passing its array to the shared
// option code; with a null processor both calls do nothing.
static_assert(sizeof(Processor_Options) / sizeof(uint32_t) == PO_LAST, "one switch per option");

extern "C" void Processor_Options_Init(ProcessorState* processor, PropertyList* list) {
  if (processor) Processor_Options_Fill(processor->options, (uint32_t)processor->core_id, list);
}

extern "C" void Processor_Options_List(ProcessorState* processor) {
  if (processor) Processor_Options_Print(processor->options);
}

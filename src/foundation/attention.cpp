// The process-wide request that interpreting threads decide their attention
// words again (foundation/attention.h).
#include "foundation/attention.h"

extern "C" {
volatile uint32_t attention_raised = 0;
uint64_t mapped_memory_accesses = 0;
}

// Stand-ins that only the exception and interrupt tests need; the exception
// code itself is the real one.
#include "fakes.h"

#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "exec/instr_table.h"
#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"
#include "memory/emat.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/memory_map.h"
#include "memory/erat.h"
#include "memory/translate.h"
#include "memory/xlate_debug.h"
#include "processor/mcm.h"
#include "processor/processor_env.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

#include <string>
#include <vector>

// Translation-debug notes: kept as text for the tests to read.
std::vector<std::string> xlate_notes;
namespace {
void note_xlate_debug(ThreadState*, AXD*, uint32_t, const char* message) {
  xlate_notes.push_back(message ? message : "");
}
[[maybe_unused]] const bool notes_kept = [] {
  processor_env.record_xlate_debug = note_xlate_debug;
  return true;
}();
}  // namespace

// Chip-module display commands: the machine's hardware threads with their run
// states, for people and as a Tcl list, and the machine-wide processor and
// thread counts.
#include <tcl.h>

#include "command/object_cmds.h"
#include "foundation/device_registry.h"
#include "machine/generic_machine.h"
#include "processor/cpu_state.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"

namespace {

Selector* sel(void* s) { return static_cast<Selector*>(s); }

// `cached` is the machine's own field for this device class, and a negative value means the number
// has not been looked up yet. Later calls ignore `name`, so each field must stay paired with one
// name.
uint32_t major_of(GenericMachine* m, int* cached, const char* name) {
  if (*cached < 0) *cached = (int)DeviceMgr__GetDeviceMajorNum(m->devmgr, name);
  return (uint32_t)*cached;
}

uint32_t device_count(GenericMachine* m, int* cached, const char* name) {
  // Without a device manager the count is 0 and no lookup is tried, so the field may still be
  // negative afterwards.
  return m->devmgr ? DeviceMgr__GetDeviceCount(m->devmgr, major_of(m, cached, name)) : 0;
}

// Calls visit(thread) for every thread that takes part, in registry order:
// at chip-module level only the threads of the selected module.
template <typename Visit>
int for_each_listed_thread(void* s, Visit visit) {
  Selector* selector = sel(s);
  GenericMachine* m = select_machine(selector);
  if (!m) return 1;
  // A null `only` turns the module filter off, so every thread of the machine is listed.
  MCM* only = what_selector_level(selector) == 1 ? select_mcm(selector) : nullptr;
  // This call must come before the loop: it fills in `major_thread`, which the loop reads
  // directly. If it could not, the count is 0 and the loop never runs.
  uint32_t count = device_count(m, &m->major_thread, "Thread");
  for (uint32_t i = 0; i < count; i++) {
    ThreadState* t =
        static_cast<ThreadState*>(DeviceMgr__GetDevice(m->devmgr, (uint32_t)m->major_thread, i));
    if (!t || (only && t->mcm != only)) continue;
    visit(t);
  }
  return 0;
}

const char* tcl_state_word(CPUState state) {
  switch (state) {
    case CPU_RUNNING:
      return "on";
    case CPU_STALLED:
      return "stalled";
    // Every state other than running or stalled is reported as off.
    default:
      return "off";
  }
}

}  // namespace

int Display_cpulist(void* s, Tcl_Interp* interp, int, const char**) {
  return for_each_listed_thread(s,
                                [&](ThreadState* t) { SIM_TCLPRINT(interp, " PPC%s ", t->name); });
}

int Display_runlist(void* s, Tcl_Interp* interp, int, const char**) {
  return for_each_listed_thread(s, [&](ThreadState* t) {
    if (t->x_threadState == CPU_RUNNING) SIM_TCLPRINT(interp, " PPC%s ", t->name);
  });
}

int Display_waitlist(void* s, Tcl_Interp* interp, int, const char**) {
  return for_each_listed_thread(s, [&](ThreadState* t) {
    if (t->x_threadState == CPU_STALLED) SIM_TCLPRINT(interp, " PPC%s ", t->name);
  });
}

int Display_tcl_cpulist(void* s, Tcl_Interp* interp, int, const char**) {
  return for_each_listed_thread(s, [&](ThreadState* t) {
    // Each thread adds one braced group of key and value pairs, so the whole result reads as a Tcl
    // list. A running thread named 0 would give "{ name ppc number 0 state on } ".
    SIM_TCLPRINT(interp, "{ name ppc number %s state %s } ", t->name,
                 tcl_state_word(t->x_threadState));
  });
}

int display_MCM_cpusCmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  SIM_TCLPRINT(interp, "%d", (int)device_count(m, &m->major_processor, "Processor"));
  return 0;
}

int display_MCM_threadsCmd(void* s, Tcl_Interp* interp, int, const char**) {
  // The machine is reached through the selected module, so the command fails when there is none,
  // yet the count below is not limited to that module's threads.
  MCM* mcm = select_mcm(sel(s));
  GenericMachine* m = mcm ? mcm->M : nullptr;
  if (!m) return 1;
  SIM_TCLPRINT(interp, "%d", (int)device_count(m, &m->major_thread, "Thread"));
  return 0;
}

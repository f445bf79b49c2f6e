// The callbacks that the trigger commands store in trigger entries and on the
// callback lists, and the console-trigger match. Each calls the user's
// procedure with its arguments as list words: machine names, messages and
// console lines never reach the parser as script.
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "observe/observe_env.h"
#include "observe/triggers.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

// The place of a thread as the procedures see it. Each number starts at 0 and stays so when the
// link that would supply it is missing.
struct Thread_Numbers {
  int mcm = 0, cpu = 0, thread = 0;
};
Thread_Numbers numbers_of(ThreadState* T) {
  Thread_Numbers n;
  if (!T) return n;
  n.thread = (int)T->thread_id_in_core;
  if (T->mcm) n.mcm = T->mcm->myChipNum;
  if (T->processor) n.cpu = T->processor->core_id;
  return n;
}
// Gives an empty string for a missing machine or name, so that the %s of a format never receives a
// null pointer.
const char* machine_name(GenericMachine* M) { return (M && M->name) ? M->name : ""; }

// Returns the raw Tcl status, in which success is TCL_OK, that is 0. Callers that must answer 1
// for success compare it themselves. The calls go through the global table whichever machine the
// trigger belongs to.
int call_ok(const char* proc, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int status = vTriggers_TCL_Call(pelko_common.global_triggers, proc, format, ap);
  va_end(ap);
  return status;
}

// The callback-list triggers: procedure, then one list of the kind word and
// the text.
int text_trigger(uint64_t data, const char* kind, const char* text) {
  // The callback list carries the entry's address as an integer.
  Assoc_TriggerEntry* e = reinterpret_cast<Assoc_TriggerEntry*>(data);
  if (!e || !e->enabled || e->firing) return 0;
  // Blocks re-entry: if the WARNING procedure itself causes a warning, the inner call returns 0 at
  // once instead of recursing.
  e->firing = 1;
  int status = call_ok(e->proc, "{%s %s}", kind, text ? text : "");
  e->firing = 0;
  return status;
}

}  // namespace

extern "C" {

// Answers 1 only when the procedure succeeded; a missing entry or a Tcl error gives 0. The number
// is narrowed to int for display, so a key of all one bits prints as sc -1.
int syscall_trigger_callback(void* cb_data, ThreadState* T, uint64_t, int, int, uint64_t) {
  Syscall_Trigger_Entry* e = static_cast<Syscall_Trigger_Entry*>(cb_data);
  if (!e) return 0;
  Thread_Numbers n = numbers_of(T);
  return call_ok(e->proc, "{sim %s mcm %d cpu %d thread %d sc %d}",
                 machine_name(T ? T->M : nullptr), n.mcm, n.cpu, n.thread,
                 (int)e->header.key1) == TCL_OK
             ? 1
             : 0;
}

// Here the callback data is the procedure text itself, not a trigger entry. The result is the Tcl
// status unchanged, so 0 stands for success, unlike in the system-call callback.
int pc_trigger_callback(void* cb_data, ThreadState* T, uint64_t address, int, int, uint64_t) {
  const char* proc = static_cast<const char*>(cb_data);
  Thread_Numbers n = numbers_of(T);
  return call_ok(proc, "{address 0x%016lX mcm %d cpu %d thread %d}", (unsigned long)address, n.mcm,
                 n.cpu, n.thread);
}

int realpc_trigger_callback(void* cb_data, ThreadState* T, uint64_t address, int length,
                            int effective, uint64_t value) {
  return pc_trigger_callback(cb_data, T, address, length, effective, value);
}

int pid_track_callback(void* cb_data, ThreadState* T, uint64_t pid, int, int, uint64_t) {
  PID_TrackEntry* e = static_cast<PID_TrackEntry*>(cb_data);
  if (!e) return 0;
  // Nothing to report while the process stays on its thread, so the translations are kept too.
  if (e->last_thread == T) return 1;
  if (observe_env.drop_translations) observe_env.drop_translations("PID Trigger");
  // The first sighting has no previous thread and sends only the map call. A later move from
  // thread A to B sends unmap with A's numbers, then map with B's.
  if (e->last_thread) {
    Thread_Numbers o = numbers_of(e->last_thread);
    if (call_ok(e->proc, "{unmap pid %ld mcm %d cpu %d thread %d}", (long)pid, o.mcm, o.cpu,
                o.thread) != TCL_OK)
      return 0;
  }
  // Stored only after unmap succeeded: a failed unmap leaves the old thread in place, so the next
  // check tries it again. A failed map does not undo the store.
  e->last_thread = T;
  Thread_Numbers n = numbers_of(T);
  return call_ok(e->proc, "{map pid %ld mcm %d cpu %d thread %d}", (long)pid, n.mcm, n.cpu,
                 n.thread) == TCL_OK
             ? 1
             : 0;
}

// Body of a cycle trigger's job: waits its delay, then runs the script when
// the trigger is still wanted; the entry is released in every case.
void cycle_trigger_job(void* argument) {
  Cycle_Trigger_Entry* e = static_cast<Cycle_Trigger_Entry*>(argument);
  if (!e) return;
  // The scale stays 1 without a machine or with a zero factor, so the delay is never multiplied by
  // 0. A delay of 100 with a factor of 4 waits 400 ticks.
  uint64_t scale = 1;
  GenericMachine* M = e->machine;
  if (M && M->base_td && M->base_td->ts_td.scale_factor) scale = M->base_td->ts_td.scale_factor;
  if (e->delay) current_delay_ticks((Tick)(e->delay * scale));
  // Tested after the wait, because the trigger may be cancelled meanwhile. An inactive entry is
  // freed without being unlinked, so whoever clears the flag must also take it out of the table.
  if (e->active) {
    Triggers_TCL_Eval_Script(pelko_common.interp, e->proc);  // the user's own script, as given
    Trigger_Cycle__Remove_By_Entry(e);
  }
  PELKO_FREE(e);
}

// Another machine's quit gives 1 without calling the procedure. For the owner the result is the
// Tcl status, and 0 is also the answer of a disabled or already running trigger.
int quit_machine_trigger(uint64_t data, GenericMachine* M) {
  Assoc_TriggerEntry* e = reinterpret_cast<Assoc_TriggerEntry*>(data);
  if (!e || !e->enabled) return 0;
  if (e->owner != M) return 1;
  if (e->firing) return 0;
  e->firing = 1;
  int status = call_ok(e->proc, "{ machine %s }", machine_name(M));
  e->firing = 0;
  return status;
}
int warning_trigger(uint64_t data, const char* text) { return text_trigger(data, "WARNING", text); }
int fatal_error_trigger(uint64_t data, const char* text) {
  return text_trigger(data, "FATAL_ERROR", text);
}
int internal_error_trigger(uint64_t data, const char* text) {
  return text_trigger(data, "INTERNAL_ERROR", text);
}

// List order decides between several matches. An entry longer than the line is skipped without a
// search: a 7-character match is not looked for in "login:", which has 6.
Console_TriggerEntry* Trigger_Console_Match(Console_TriggerEntry* list, const char* line) {
  if (!line) return nullptr;
  size_t len = std::strlen(line);
  for (Console_TriggerEntry* e = list; e; e = e->next)
    if ((size_t)e->length <= len && std::strstr(line, e->match)) return e;
  return nullptr;
}

// Texts too long for the caller's buffers are cut and still end in a NUL. A null buffer or a size
// of 0 skips that copy, yet the result remains 1 for a match.
int Trigger_Check_Console(GenericMachine*, void* console, const char* line, char* pattern,
                          int pattern_len, char* proc, int proc_len) {
  ConsoleDevice* c = static_cast<ConsoleDevice*>(console);
  if (!c) return 0;
  Console_TriggerEntry* e = Trigger_Console_Match(c->contriggers, line);
  if (!e) return 0;
  if (pattern && pattern_len > 0) std::snprintf(pattern, (size_t)pattern_len, "%s", e->match);
  if (proc && proc_len > 0) std::snprintf(proc, (size_t)proc_len, "%s", e->proc);
  return 1;
}

}  // extern "C"

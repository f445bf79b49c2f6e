// Machine commands that run inside other machine commands.
//
// A trigger's or a callback's procedure runs while a machine command is in
// progress: during a run (PC, memory, register, cycle, system-call, console
// triggers, SIM_STOP), during a load (OBJECT_LOAD) or during a quit
// (QUIT_MACHINE). Such a procedure must not take a machine away or load it
// anew under the command in progress, nor end the program from inside it:
//   - quit, exit and the loads wait until the outermost machine command ends
//     (the run is stopped so that it ends soon), then run in the order given;
//   - the Tcl commands exit, quit and q then end the program with their status;
//   - a run inside another machine command is refused;
//   - the commands of a machine that is quitting are refused (a quit again does
//     nothing).
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"

namespace {

// The machines of the machine commands (SimTop_Cmd) in progress, the
// outermost first. A machine may be gone by the time its command ends: the
// pointers are compared, never followed.
std::vector<const GenericMachine*> in_progress;
bool running_deferred = false;
std::vector<std::vector<std::string>> deferred;  // the words of each command kept
bool exit_requested = false;
int exit_status = 0;

// The words of a handler's call: its command path (argv[0]) and its arguments.
std::vector<std::string> command_words(int argc, const char** argv) {
  std::vector<std::string> words;
  int count = 0;
  const char** parts = nullptr;
  if (argc > 0 && Tcl_SplitList(nullptr, argv[0], &count, &parts) == TCL_OK) {
    for (int i = 0; i < count; i++) words.emplace_back(parts[i]);
    Tcl_Free((char*)parts);
  }
  for (int i = 1; i < argc; i++) words.emplace_back(argv[i] ? argv[i] : "");
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Runs the kept commands, then ends the program when an exit was asked for.
void run_deferred(Tcl_Interp* interp) {
  if (running_deferred) return;
  running_deferred = true;
  while (!deferred.empty()) {
    std::vector<std::string> words = std::move(deferred.front());
    deferred.erase(deferred.begin());
    if (words.empty() || !Find_Machine_By_Name(words[0].c_str())) continue;  // quit meanwhile
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.data(), (int)w.size()));
      Tcl_IncrRefCount(objv.back());
    }
    Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
    if (Tcl_EvalObjv(interp, (int)objv.size(), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK)
      sim_print_warning(WARN_SERIOUS, "%s: %s", joined(words).c_str(), Tcl_GetStringResult(interp));
    Tcl_RestoreInterpState(interp, state);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  }
  running_deferred = false;
  if (exit_requested) Sim_Quit(exit_status);
}

}  // namespace

int Machine_Command_Begin(Tcl_Interp* interp, GenericMachine* machine, int argc,
                          const char** argv) {
  if (machine->quitting) {
    // Its quit is under way: a quit again is done, anything else refused.
    if (argc > 1 && (StrCaseEqual(argv[1], "quit") || StrCaseEqual(argv[1], "exit")))
      return TCL_BREAK;
    SIM_TCLPRINT(interp, "%s: the machine is quitting", argv[0]);
    return TCL_ERROR;
  }
  in_progress.push_back(machine);
  return TCL_OK;
}

void Machine_Command_End(Tcl_Interp* interp) {
  if (in_progress.empty()) return;
  in_progress.pop_back();
  if (in_progress.empty()) run_deferred(interp);
}

bool Machine_Command_Deferred(Tcl_Interp* interp, const GenericMachine* machine, int argc,
                              const char** argv) {
  if (in_progress.size() <= 1) return false;  // the outermost command: now
  std::vector<std::string> words = command_words(argc, argv);
  deferred.push_back(words);
  // The run is stopped when the machine is the one an outer command uses, so
  // that its command ends soon; another machine's quit or load waits for the
  // run without stopping it.
  for (size_t i = 0; i + 1 < in_progress.size(); i++)
    if (in_progress[i] == machine) {
      Stop_The_Simulation(STOP_SIM_USER);
      break;
    }
  SIM_TCLPRINT(interp, "%s: deferred until the machine command in progress ends",
               joined(words).c_str());
  return true;
}

bool Machine_Commands_Nested(void) { return in_progress.size() > 1; }

// exit ?status?, quit ?status?, q ?status?: inside a machine command the
// program ends with the status once the outermost one has ended; the
// procedure that asked is ended by an error whose code is {QUENDALOR EXIT}
// (the trigger bridge does not report it as a failure).
int Program_Exit_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  int status = 0;
  if (argc > 2 || (argc == 2 && Tcl_GetInt(interp, argv[1], &status) != TCL_OK)) {
    Tcl_ResetResult(interp);
    SIM_TCLPRINT(interp, "Usage: %s ?status?", argv[0]);
    return TCL_ERROR;
  }
  if (in_progress.empty()) Sim_Quit(status);
  if (!exit_requested) exit_status = status;  // the first exit asked for wins
  exit_requested = true;
  Stop_The_Simulation(STOP_SIM_USER);
  Tcl_ResetResult(interp);
  SIM_TCLPRINT(interp,
               "%s: the simulator exits with status %d when the machine command in "
               "progress ends",
               argv[0], exit_status);
  Tcl_SetErrorCode(interp, "QUENDALOR", "EXIT", nullptr);
  return TCL_ERROR;
}

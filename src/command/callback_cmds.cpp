// The "callbacks" commands: list the named callback lists, show the
// callbacks on one, and empty one.
#include <tcl.h>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/callbacks.h"
#include "foundation/startup.h"

namespace {

int CallbackListCmd(void*, Tcl_Interp* interp, int, const char**) {
  const char* separator = "";
  for (uint32_t slot = 0; slot < CB_LIST_COUNT; slot++) {
    if (!callBackFunctionLists[slot].name) continue;
    SIM_TCLPRINT(interp, "%s\t%s", separator, callBackFunctionLists[slot].name);
    separator = "\n";
  }
  return 0;
}

int CallbackDisplayCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  Callback_List* list = Callback_Search_by_name(argv[1]);
  if (!list) return 1;
  const char* separator = "";
  for (Callback_Function* f = list->first; f; f = f->next) {
    SIM_TCLPRINT(interp, "%s\t%s", separator, f->name ? f->name : "");
    separator = "\n";
  }
  return 0;
}

// A name that matches no list is reported rather than answered as cleared.
int CallbackClearCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  if (!Callback_Search_by_name(argv[1])) {
    SIM_TCLPRINT(interp, "No callback list named %s", argv[1]);
    return 1;
  }
  Callback_Clear(argv[1]);
  SIM_TCLPRINT(interp, "All callbacks for %s cleared", argv[1]);
  return 0;
}

}  // namespace

// Not registered at start-up: a host or plug-in attaches it where it wants.
SimCmdTable* build_CallbackCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("callbacks");
  ADD_CMD(t, "list", CallbackListCmd, 0, "");
  ADD_CMD(t, "clear", CallbackClearCmd, 1, "{callback-name}");
  ADD_CMD(t, "display", CallbackDisplayCmd, 1, "{callback-name}");
  return t;
}

// Calling a trigger's Tcl procedure with words the guest or a file supplied.
#include <tcl.h>

#include "foundation/messages.h"
#include "foundation/startup.h"
#include "machine/machine_env.h"

void menv_call_trigger_proc(const char* proc, int argc, const char* const* words) {
  Tcl_Interp* interp = pelko_common.interp;
  if (!interp || !proc || !*proc) return;
  char* list = Tcl_Merge(argc, words);
  Tcl_Obj* objv[2] = {Tcl_NewStringObj(proc, -1), Tcl_NewStringObj(list, -1)};
  Tcl_Free(list);
  for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
  // The procedure and its one argument are words: nothing in them is parsed.
  if (Tcl_EvalObjv(interp, 2, objv, TCL_EVAL_GLOBAL) == TCL_ERROR &&
      !Tcl_Error_Is_Deferred_Exit(interp))
    SIM_PRINT("trigger procedure %s failed: %s\n", proc, Tcl_GetStringResult(interp));
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
}

// The "trc" commands: load, unload and drive the trace libraries, switch
// tracing on and off, choose the pipeline's host threads, and switch the
// instruction-mix counts and the instruction profile.
#include <tcl.h>

#include <cstdlib>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/utils.h"
#include "memory/emat.h"
#include "turbo/trace.h"

namespace {

// Words handed to a library, as its own argument vector.
std::vector<char*> words(int argc, const char** argv) {
  // Only the pointers are copied, so the vector is usable just as long as argv is. Two words fill
  // three slots, the last one null, and callers pass a count that leaves the null out.
  std::vector<char*> v;
  for (int i = 0; i < argc; i++) v.push_back(const_cast<char*>(argv[i]));
  v.push_back(nullptr);
  return v;
}

int on_off(Tcl_Interp* interp, const char** argv, void (*on)(void), void (*off)(void)) {
  int flag = 0;
  if (Tcl_GetBoolean(interp, argv[1], &flag) != TCL_OK) {
    // Tcl_GetBoolean leaves its own error text in the result; it is dropped so that the usage line
    // stands alone.
    Tcl_ResetResult(interp);
    SIM_TCLPRINT(interp, "Usage: ... %s [on|off]", argv[0]);
    return 1;
  }
  flag ? on() : off();
  return 0;
}

int Trc_imix(void*, Tcl_Interp* interp, int, const char** argv) {
  return on_off(interp, argv, TRC_IMIX_ON, TRC_IMIX_OFF);
}

int Trc_prof(void*, Tcl_Interp* interp, int, const char** argv) {
  // The wrapper discards the result of TRC_PROF_OFF so that it fits the plain void callback on_off
  // takes.
  return on_off(interp, argv, TRC_PROF_ON, [] { (void)TRC_PROF_OFF(); });
}

int Trc_on(void*, Tcl_Interp*, int, const char**) {
  TRC_SET_ON();
  return 0;
}

int Trc_off(void*, Tcl_Interp*, int, const char**) {
  TRC_SET_OFF();
  return 0;
}

int Trc_unload(void*, Tcl_Interp* interp, int, const char** argv) {
  int rc = 0;
  int64_t id = (int64_t)STRING2INT_rc_silent(argv[1], &rc);
  if (rc && TRC_UNLOAD_LIB((int)id) == 0) {
    SIM_TCLPRINT(interp, "trc unload: no library: %d", (int)id);
    return 1;
  }
  return 0;
}

int Trc_threads(void*, Tcl_Interp* interp, int, const char** argv) {
  int rc = 0;
  int64_t n = (int64_t)STRING2INT_rc_silent(argv[1], &rc);
  // Both 0 and 64 are accepted. The range is tested on the 64-bit value, before it is narrowed to
  // int.
  if (!rc || n < 0 || n > 64) {
    SIM_TCLPRINT(interp, "need number of threads (%s)", argv[1]);
    return 1;
  }
  TRC_THREADS((int)n);
  return 0;
}

int Trc_load(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Usage: %s library <args ...>", argv[0]);
    return 1;
  }
  // argv[0] is the command word, so "load lib a b" has argc 4 and the library receives three
  // words, lib, a and b, with its own name first.
  std::vector<char*> v = words(argc - 1, argv + 1);
  int id = TRC_LOAD_LIB(argv[1], argc - 1, v.data());
  // An id of -1 means the load failed. Any other id is answered to the script, which passes it to
  // unload and cmd later.
  if (id == -1) return 1;
  SIM_TCLPRINT(interp, "%d", id);
  return 0;
}

int Trc_cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Usage: %s <id> <args ...>", argv[0]);
    return 1;
  }
  int rc = 0;
  int64_t id = (int64_t)STRING2INT_rc_silent(argv[1], &rc);
  std::vector<char*> v = words(argc - 2, argv + 2);
  // For "cmd 2 dump x" argc is 4, so library 2 receives the two words dump and x. A word that is
  // no number selects id 0.
  return TRC_LIB_CMD(rc ? (int)id : 0, argc - 2, v.data()) != 0;
}

}  // namespace

SimCmdTable* build_trcCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("trc");
  ADD_CMD(t, "imix", Trc_imix, 1, "on/off");
  ADD_CMD(t, "prof", Trc_prof, 1, "on/off");
  ADD_CMD(t, "on", Trc_on, 0, "");
  ADD_CMD(t, "off", Trc_off, 0, "");
  ADD_CMD(t, "unload", Trc_unload, 1, "<id>");
  ADD_CMD(t, "threads", Trc_threads, 1, "threads");
  // The count -1 marks a command with a varying number of words, which is why Trc_load and Trc_cmd
  // test argc themselves.
  ADD_CMD(t, "load", Trc_load, -1, "library <args ...>");
  ADD_CMD(t, "cmd", Trc_cmd, -1, "<id> <args ...>");
  return t;
}

// Every trc command, even one that fails, starts from no translated code.
int Trc_Command(void* data, Tcl_Interp* interp, int argc, const char** argv) {
  SimCmdContext context;
  Init_SimCmdContext(&context, argc, argv);
  EMAT_ZAP_("trc", __FILE__, __LINE__);
  return Select_SimCmdTable(trcCmd_table, context.argc, context.argv, data, interp, argc, argv) ==
                 SCT_OK
             ? TCL_OK
             : TCL_ERROR;
}

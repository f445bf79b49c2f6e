// The "simdebug" commands: list, query and set the user-visible debug flags,
// restrict debug output to one thread, and send instruction debug output to
// one file per thread.
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/debug_flags.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "memory/emat.h"

namespace {

int not_found(Tcl_Interp* interp, const char* name) {
  SIM_TCLPRINT(interp, "error: debug name %s not found", name);
  return 1;
}

// Sets one flag, or every flag for the name ALL. A name that names no flag
// (unknown, or a prefix of several) changes nothing and is reported.
int debugsetCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int rc = 0;
  int32_t value = (int32_t)STRING2INT_rc(argv[2], &rc);
  EMAT_ZAP_("debugsetCmd", __FILE__, __LINE__);
  uint32_t flag = search_debug_name(argv[1]);
  if (flag != DEBUG_NONE) {
    set_debug_flag(flag, value);
    SIM_TCLPRINT(interp, "%s = %d", DEBUG_NAME(flag), get_debug_flag(flag));
    return 0;
  }
  if (strcasecmp(argv[1], "ALL") == 0) {
    set_all_debug_flags(value);
    return 0;
  }
  return not_found(interp, argv[1]);
}

int debugstatusCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  uint32_t flag = search_debug_name(argv[1]);
  if (flag == DEBUG_NONE) return not_found(interp, argv[1]);
  SIM_TCLPRINT(interp, "%d\n", get_debug_flag(flag));
  return 0;
}

int debuglistCmd(void*, Tcl_Interp* interp, int, const char**) {
  for (int k = 0; k < 16; k++) {
    const debug_name_entry& e = debug_name_table[k];
    if (e.name) SIM_TCLPRINT(interp, "%s %d\n", e.name, get_debug_flag(e.flag));
  }
  return 0;
}

// Reads one decimal number of the form M:P:T; false on anything else.
bool read_number(const char*& p, uint32_t& out) {
  if (*p < '0' || *p > '9') return false;
  char* end = nullptr;
  unsigned long v = strtoul(p, &end, 10);
  if (v > 0xFFFFFFFFul) return false;
  out = (uint32_t)v;
  p = end;
  return true;
}

int debugthreadfilterCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  if (strcasecmp(argv[1], "off") == 0) {
    set_debug_filter_off();
    SIM_TCLPRINT(interp, "Simdebug thread filtering disabled");
    return 0;
  }
  uint32_t mcm = 0, proc = 0, thread = 0;
  const char* p = argv[1];
  if (!read_number(p, mcm) || *p++ != ':' || !read_number(p, proc) || *p++ != ':' ||
      !read_number(p, thread) || *p != 0) {
    SIM_TCLPRINT(interp, "Usage: %s {mcm}:{processor}:{thread} | off", argv[0]);
    return 1;
  }
  set_debug_filter_on(mcm, proc, thread);
  SIM_TCLPRINT(interp, "Filtering to only print debug messages on thread: %d:%d:%d", (int)mcm,
               (int)proc, (int)thread);
  return 0;
}

int debugfileperthreadCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  if (strcasecmp(argv[1], "on") == 0) {
    debug_file_per_thread = 1;
    SIM_TCLPRINT(interp, "Simdebug file_per_thread enabled");
  } else if (strcasecmp(argv[1], "off") == 0) {
    debug_file_per_thread = 0;
    SIM_TCLPRINT(interp, "Simdebug file_per_thread disabled");
  } else {
    SIM_TCLPRINT(interp, "Please specify file_per_thread {on/off}");
  }
  return 0;
}

}  // namespace

SimCmdTable* build_debugCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("debug");
  ADD_CMD(t, "set", debugsetCmd, 2, "{name} {value}");
  ADD_CMD(t, "status", debugstatusCmd, 1, "{name}");
  ADD_CMD(t, "list", debuglistCmd, 0, nullptr);
  ADD_CMD(t, "filter", debugthreadfilterCmd, 1, "{mcm}:{processor}:{thread}");
  ADD_CMD(t, "file_per_thread", debugfileperthreadCmd, 1, "{on/off}");
  return t;
}

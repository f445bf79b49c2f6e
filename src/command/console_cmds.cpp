// Console commands: add, enable, disable and remove the I/O items of the
// machine's console, list the items of every console of the machine, and
// switch line buffering and the console-input delay.
#include <tcl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/utils.h"
#include "machine/console.h"
#include "machine/generic_machine.h"

// Runs the console commands through nested command tables, with a handler behind each word.
// Creating an item passes through three levels: the first handler records the console and the
// item's id in a selector of its own, the second adds the direction, and the third opens the item
// with the collected values. The other handlers find their console or machine afresh from the
// selector they are given, then change or print its state. Handlers answer 0 for success and 1 for
// failure, and leave their text in the interpreter's result.
#define HANDLER(name) extern "C" int name(void* s, Tcl_Interp* interp, int argc, const char** argv)

namespace {

// What the create commands have named so far.
struct Console_Selector {
  ConsoleDevice* console;
  // Borrowed from the argument words of the running create command, so it must not be used after
  // that command returns.
  const char* id;
  // Stays 0 until a direction word stores FDS_INPUT, FDS_OUTPUT or both.
  int scope;
};

// Valid only where the argument really is a Selector. Handlers below the create command receive a
// Console_Selector instead and must use creation().
ConsoleDevice* console_of(void* s) {
  return reinterpret_cast<ConsoleDevice*>(select_console(static_cast<Selector*>(s)));
}

const char* on_off(int v) { return v ? "on" : "off"; }

// Declared early because set_scope needs the type table, while the builders further down name
// handlers that themselves call set_scope.
SimCmdTable* create_type_table();
SimCmdTable* create_table();

// Reduces the table's outcome to a handler's status: SCT_OK becomes 0, any other outcome 1.
int dispatch(SimCmdTable* table, void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  return Select_SimCmdTable(table, 0, nullptr, selector, interp, argc, argv) == SCT_OK ? 0 : 1;
}

// The scope has to be stored before the dispatch, because the type handler reads it during that
// call. The words are passed on unshifted, so the type is looked up after the direction word.
int set_scope(void* s, Tcl_Interp* interp, int argc, const char** argv, int scope) {
  static_cast<Console_Selector*>(s)->scope = scope;
  return dispatch(create_type_table(), s, interp, argc, argv);
}

Console_Selector* creation(void* s) { return static_cast<Console_Selector*>(s); }

// Sets the state of an item; `missing_ok` answers success when there is none.
int set_state(void* s, Tcl_Interp* interp, const char* id, FD_STATE state, bool missing_ok) {
  ConsoleDevice* c = console_of(s);
  fd_element* e = c ? SearchConsoleforID(c, id) : nullptr;
  // Clears earlier text so that the answer holds just the message, if there is one, and the list
  // of items.
  Tcl_ResetResult(interp);
  if (!e) {
    SIM_TCLPRINT(interp, missing_ok ? "Console already gone %s\n" : "No I/O item for %s\n", id);
    console_list(interp, c);
    // With missing_ok, destroying the same id twice succeeds both times, whereas enabling or
    // disabling an unknown id fails.
    return missing_ok ? 0 : 1;
  }
  // Only the state changes here; the element is neither unlinked nor freed by this function, even
  // for FDS_DEAD.
  e->state = state;
  console_list(interp, c);
  return 0;
}

}  // namespace

HANDLER(console_create_in_Cmd) { return set_scope(s, interp, argc, argv, FDS_INPUT); }
HANDLER(console_create_out_Cmd) { return set_scope(s, interp, argc, argv, FDS_OUTPUT); }
HANDLER(console_create_inout_Cmd) {
  return set_scope(s, interp, argc, argv, FDS_INPUT | FDS_OUTPUT);
}

HANDLER(console_create_socket_Cmd) {
  (void)interp, (void)argc;
  Console_Selector* cs = creation(s);
  // The create functions return nonzero on success, the reverse of a handler's status. argv[1] is
  // read without a look at argc, relying on the argument count of 1 in the table entry.
  return Console_Create_Socket_IO(cs->console, cs->id, argv[1], cs->scope) ? 0 : 1;
}

HANDLER(console_create_program_Cmd) {
  (void)interp, (void)argc;
  Console_Selector* cs = creation(s);
  return Console_Create_Program_IO(cs->console, cs->id, argv[1], cs->scope) ? 0 : 1;
}

HANDLER(console_create_file_Cmd) {
  (void)interp, (void)argc;
  Console_Selector* cs = creation(s);
  return Console_Create_File_IO(cs->console, cs->id, argv[1], cs->scope) ? 0 : 1;
}

HANDLER(console_create_string_Cmd) {
  (void)interp, (void)argc;
  Console_Selector* cs = creation(s);
  return Console_Create_String_IO(cs->console, cs->id, argv[1], cs->scope) ? 0 : 1;
}

HANDLER(console_create_listen_Cmd) {
  Console_Selector* cs = creation(s);
  if (argc < 2) {
    SIM_TCLPRINT(interp,
                 "Usage: %s {port} [max_attempts=%d, 0=unlimited] [time_limit=%ds, "
                 "0=indefinite] [is_permanent]",
                 argv[0], 1, 180);
    return 1;
  }
  // The listener reads the port as a decimal number: other text (empty,
  // abc, 0x10) would read as port 0, any free port, which nobody could be
  // told, and the command would wait for a connection that cannot come.
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise reject a good port.
  errno = 0;
  long port = strtol(argv[1], &end, 10);
  // "2000" passes. "0x10" stops at the x, "abc" consumes nothing, and "70000" parses but exceeds
  // 65535, so all three are refused.
  if (end == argv[1] || *end != 0 || errno == ERANGE || port < 1 || port > 65535) {
    SIM_TCLPRINT(interp, "%s: Invalid port '%s'", argv[0], argv[1]);
    return 1;
  }
  // Used when the optional words are left out: one attempt, 180 seconds.
  int64_t attempts = 1, time_limit = 180;
  int permanent = 0, rc = 0;
  if (argc > 2) {
    attempts = (int64_t)STRING2INT_rc(argv[2], &rc);
    // Here rc is nonzero when the text was a number. The upper bound keeps the later cast to int
    // from changing the value, and 0 is let through because it means unlimited.
    if (!rc || attempts < 0 || attempts > INT32_MAX) {
      SIM_TCLPRINT(interp, "%s: Invalid number of attempts '%s'", argv[0], argv[2]);
      return 1;
    }
  }
  if (argc > 3) {
    time_limit = (int64_t)STRING2INT_rc(argv[3], &rc);
    if (!rc || time_limit < 0 || time_limit > INT32_MAX) {
      SIM_TCLPRINT(interp, "%s: Invalid time limit '%s'", argv[0], argv[3]);
      return 1;
    }
  }
  if (argc > 4) {
    permanent = STRING2BOOLEAN_rc(argv[4], &rc);
    if (!rc) {
      SIM_TCLPRINT(interp, "%s: Invalid value for is_permanent '%s'", argv[0], argv[4]);
      return 1;
    }
  }
  // The port goes on as the original text; the number parsed above serves only to check it.
  return Console_Create_Listen_IO(cs->console, cs->id, argv[1], cs->scope, (int)attempts,
                                  (int)time_limit, permanent)
             ? 0
             : 1;
}

HANDLER(console_createCmd) {
  if (argc < 2) {
    Tcl_ResetResult(interp);
    SIM_TCLPRINT(interp, "Usage: %s {console-id} ->", argv[0]);
    return 1;
  }
  // Lives on this stack frame, which is enough because the whole chain of handlers finishes inside
  // the dispatch below.
  Console_Selector cs{console_of(s), argv[1], 0};
  // Dropping one word puts the id where a command's own name stands: "create c1 in file log" is
  // handed on as "c1 in file log", and the direction is looked up next.
  return dispatch(create_table(), &cs, interp, argc - 1, argv + 1);
}

HANDLER(console_off_Cmd) {
  (void)argc;
  return set_state(s, interp, argv[1], FDS_DEAD, true);
}
HANDLER(console_enableCmd) {
  (void)argc;
  return set_state(s, interp, argv[1], FDS_ENABLE, false);
}
HANDLER(console_disableCmd) {
  (void)argc;
  return set_state(s, interp, argv[1], FDS_DISABLE, false);
}

HANDLER(console_listCmd) {
  (void)argc, (void)argv;
  // Follows the chain from the selected console onwards; with no console the loop body never runs
  // and the command succeeds with no output.
  for (ConsoleDevice* c = console_of(s); c; c = c->next) {
    console_list(interp, c);
    Tcl_AppendResult(interp, "\n", (char*)nullptr);
  }
  return 0;
}

HANDLER(display_console_bufferedCmd) {
  (void)argc, (void)argv;
  ConsoleDevice* c = console_of(s);
  if (!c) return 1;
  SIM_TCLPRINT(interp, "%s", on_off(c->line_buffered));
  return 0;
}

HANDLER(console_bufferedCmd) {
  (void)argc;
  ConsoleDevice* c = console_of(s);
  int rc = 0;
  int on = STRING2BOOLEAN_rc(argv[1], &rc);
  // The word is checked before the console, so a bad value gets the usage text even when there is
  // no console.
  if (!rc) {
    SIM_TCLPRINT(interp, "\nUsage: %s [on|off]", argv[0]);
    return 1;
  }
  if (!c) return 1;
  // Turning it off prints the line held so far.
  Console_Save_Lines(c, on);
  // Stored after Console_Save_Lines, so line_buffered still holds the old setting when that call
  // begins.
  c->line_buffered = on;
  // Answers with the state now stored, "on" or "off", by reusing the display handler.
  return display_console_bufferedCmd(s, interp, 1, argv);
}

HANDLER(display_console_interactive_delay_Cmd) {
  (void)argc, (void)argv;
  GenericMachine* M = select_machine(static_cast<Selector*>(s));
  if (!M) return 1;
  SIM_TCLPRINT(interp, "%s", on_off(M->input_delay));
  return 0;
}

HANDLER(console_interactive_delay_Cmd) {
  (void)argc;
  GenericMachine* M = select_machine(static_cast<Selector*>(s));
  int rc = 0;
  int on = STRING2BOOLEAN_rc(argv[1], &rc);
  if (!rc) {
    SIM_TCLPRINT(interp, "Usage: %s [on|off]", argv[0]);
    return 1;
  }
  if (!M) return 1;
  // The delay belongs to the machine, not to one console, so it is the machine that is selected
  // here.
  M->input_delay = on;
  return display_console_interactive_delay_Cmd(s, interp, 1, argv);
}

namespace {

SimCmdTable* build_create_type_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("console_create_type");
  ADD_CMD(t, "socket", console_create_socket_Cmd, 1, "{host:port}");
  ADD_CMD(t, "program", console_create_program_Cmd, 1, "{program-name}");
  ADD_CMD(t, "file", console_create_file_Cmd, 1, "{file-name}");
  ADD_CMD(t, "string", console_create_string_Cmd, 1, "{input-string}");
  // Registered with -1 rather than a fixed count because its trailing words are optional; the
  // handler checks argc itself.
  ADD_CMD(t, "listen", console_create_listen_Cmd, -1, "{port} [max_attempts] [time_limit]");
  return t;
}

SimCmdTable* build_create_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("console_create");
  add_simtable(t, "in", console_create_in_Cmd, "console_create_in_Cmd", build_create_type_table,
               nullptr, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "out", console_create_out_Cmd, "console_create_out_Cmd", build_create_type_table,
               nullptr, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "inout", console_create_inout_Cmd, "console_create_inout_Cmd",
               build_create_type_table, nullptr, SCT_HR_REVEALED, nullptr);
  return t;
}

// The creation tables are shared by every console table and live as long as
// the program.
SimCmdTable* create_type_table() {
  // Built on the first call and reused afterwards. Sharing works because the id and scope of a
  // creation are kept in the Console_Selector, not in the table.
  static SimCmdTable* t = build_create_type_table(nullptr);
  return t;
}
SimCmdTable* create_table() {
  static SimCmdTable* t = build_create_table(nullptr);
  return t;
}

SimCmdTable* build_set_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("consoleConfig");
  ADD_CMD(t, "buffered", console_bufferedCmd, 1, "{on|off}");
  ADD_CMD(t, "interactive_delay", console_interactive_delay_Cmd, 1, "{on|off}");
  return t;
}

SimCmdTable* build_display_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("consoleConfig");
  ADD_CMD(t, "buffered", display_console_bufferedCmd, 0, "");
  ADD_CMD(t, "interactive_delay", display_console_interactive_delay_Cmd, 0, "");
  return t;
}

}  // namespace

extern "C" SimCmdTable* build_consoleConfigCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("consoleConfig");
  // Has a handler of its own because the id comes before the direction word and must be taken off
  // first.
  add_simtable(t, "create", console_createCmd, "console_createCmd", build_create_table, arg,
               SCT_HR_REVEALED, "{console-id}");
  ADD_CMD(t, "destroy", console_off_Cmd, 1, "{console-id}");
  ADD_CMD(t, "enable", console_enableCmd, 1, "{console-id}");
  ADD_CMD(t, "disable", console_disableCmd, 1, "{console-id}");
  ADD_CMD(t, "list", console_listCmd, 0, "");
  // "set" and "display" have no handler of their own, unlike "create", and the handlers in their
  // tables expect the plain Selector.
  add_simtable(t, "set", nullptr, nullptr, build_set_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "display", nullptr, nullptr, build_display_table, arg, SCT_HR_REVEALED, nullptr);
  return t;
}

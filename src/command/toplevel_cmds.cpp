// Simulator-wide commands that exist before any machine: define, simstop,
// version, modify, display, and the single top-level Tcl commands.
#include <tcl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "command/command_internal.h"
#include "exec/instr_table.h"
#include "foundation/alloc.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "processor/processor_state.h"

#include "exec/exec.h"
#include "processor/thread_state.h"

// Whether transactional memory is on ("htm on|off"); processor/htm.h declares it.
int global_htm_status = 1;
extern "C" {
// Either pointer may be null. The two display handlers that read them print an empty string in
// that case.
extern char* command_line_config_options;
extern char* command_line_user_options;
}

extern "C" SimCmdTable* build_aliasCmd_table(void);
extern "C" SimCmdTable* build_simPropertyListCmd_table(void);
// These two have the same signature as the handlers below because AddSimCommands puts them
// straight into the "define" table, as "config" and "dup".
extern "C" int SimConfig_Cmd(void*, Tcl_Interp*, int, const char**);
extern "C" int SimDupConfig_Cmd(void*, Tcl_Interp*, int, const char**);
extern "C" int alias_Cmd(ClientData, Tcl_Interp*, int, const char**);

// ---------------------------------------------------------------------------
// Number readers shared by the handlers.

extern "C" int tclstr_to_int(Tcl_Interp* interp, const char* text, int* out, const char* what) {
  // Returns 1 on success and 0 on failure, the reverse of the command handlers, which return 0 for
  // success. On failure the message is already in the interpreter and *out is untouched, so a
  // caller only has to return. Base 0 lets the text pick its radix: "16", "0x10" and "020" all
  // read as 16.
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 0);
  // The first test rejects text with no digits at all, such as "" or "abc". The second rejects
  // trailing characters, so "12x" fails although strtol read 12 from it.
  if (end != text && *end == 0) {
    *out = (int)v;
    return 1;
  }
  SIM_TCLPRINT(interp, "Error: reading %s got 0x%X from %s", what, (unsigned)v, text);
  return 0;
}

extern "C" int tclstr_to_uint64_t(Tcl_Interp* interp, const char* text, uint64_t* out,
                                  const char* what) {
  // Follows the contract of tclstr_to_int: base 0, the whole text must be consumed, 1 means
  // success, and *out is written only then.
  char* end = nullptr;
  uint64_t v = strtoull(text, &end, 0);
  if (end != text && *end == 0) {
    *out = v;
    return 1;
  }
  SIM_TCLPRINT(interp, "Error: reading %s got 0x%016lX from %s", what, (unsigned long)v, text);
  return 0;
}

static const char* on_off(int v) { return v ? "on" : "off"; }

// ---------------------------------------------------------------------------
// define

static int display_machines_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  // Does two jobs: it suppresses the space before the first name, and after the loop it tells
  // whether anything was printed. Machines a and b give "a b" and a newline, while an empty list
  // gives an empty result without a newline.
  bool first = true;
  for (GenericMachine* m = Pelko_Machine_List; m; m = m->next) {
    SIM_TCLPRINT(interp, "%s%s", first ? "" : " ", m->name);
    first = false;
  }
  if (!first) SIM_TCLPRINT(interp, "\n");
  return 0;
}

static int CreateMachine_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  const char *config = argv[1], *name = argv[2];
  // Both checks come before anything is allocated, so a missing configuration or a name already in
  // use returns with nothing to undo.
  PropertyList* from = Find_PropertyList_By_Name(config);
  if (!from) {
    SIM_TCLPRINT(interp, "property list %s does not exist", config);
    return 1;
  }
  if (!CheckUniqueName(name)) {
    SIM_TCLPRINT(interp, "machine name %s already in use", name);
    return 1;
  }
  // The machine gets a property list of its own, registered under the machine's name and filled
  // from the named configuration. The configuration itself is only the source of the copy and can
  // serve for further machines.
  PropertyList* list = PropertyList__New(name);
  if (!list) return 1;
  PropertyList__Copy(list, from);
  // A new machine is the current one while it is built (its settings read
  // the current machine's clocks) and afterwards, unless a procedure defined
  // it inside another machine's run: that machine stays current, and its
  // clock keeps heading the messages of its run.
  GenericMachine* running = Running_Machine();
  GenericMachine* machine = GenericMachine_Create(name, list);
  // Done before the failure test, so a run that tried to define a machine gets its own machine
  // back whether or not the creation worked. With no machine running, currentMachine is left as
  // the creation set it.
  if (running) currentMachine = running;
  if (!machine) {
    // The reason is optional. With one the message reads "Failed to create m1: reason"; with an
    // empty one the colon is dropped as well and it ends after the name.
    const char* why = Machine_Config_Error();
    SIM_TCLPRINT(interp, "Failed to create %s%s%s", name, *why ? ": " : "", why);
    PropertyList__Delete(list);  // the name is free for another try
    return 1;
  }
  AttachMachineToTCL(interp, name, machine);
  // The hook is a function pointer that may be unset, hence the test. It fires after
  // AttachMachineToTCL, so the machine is already known to the interpreter under its name when the
  // trigger runs. For a machine m1 the argument text is "{ machine m1 }".
  if (foundation_hooks.fire_global_trigger) {
    char args[512];
    snprintf(args, sizeof args, "{ machine %s }", name);
    foundation_hooks.fire_global_trigger("NEW_MACHINE", args);
  }
  SIM_TCLPRINT(interp, "%s", name);
  return 0;
}

static int CreateCPU_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  // Unlike CreateMachine_Cmd, this hands the named list itself to Processor_Create and makes no
  // copy under the new name. There is therefore no list to delete when the creation fails.
  PropertyList* list = Find_PropertyList_By_Name(argv[1]);
  if (!list) {
    SIM_TCLPRINT(interp, "property list %s does not exist", argv[1]);
    return 1;
  }
  if (!CheckUniqueName(argv[2])) {
    SIM_TCLPRINT(interp, "processor name %s already in use", argv[2]);
    return 1;
  }
  if (!Processor_Create(list, argv[2])) {
    SIM_TCLPRINT(interp, "Failed to create %s", argv[2]);
    return 1;
  }
  SIM_TCLPRINT(interp, "%s", argv[2]);
  return 0;
}

// ---------------------------------------------------------------------------
// simstop and version

static int SimStopStatus_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", SimStopText());
  return 0;
}

// Reached in two ways: as "simstop stop" through the table, and from SimStop_Command when
// "simstop" is given without a subcommand.
static int SimStop_stop_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  Stop_The_Simulation(STOP_SIM_USER);
  SIM_TCLPRINT(interp, "simulation stopped (USER)");
  return 0;
}

static int versionlistCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", get_pelko_version());
  return 0;
}

static int versionRepoCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", get_pelko_version_repo());
  return 0;
}

// ---------------------------------------------------------------------------
// modify and display

static int read_on_off(Tcl_Interp* interp, const char** argv, int* out) {
  // Shared by the on/off setters. It reads argv[1] without looking at argc, relying on the setters
  // being registered with exactly one argument. Returns 1 with *out set, or 0 with the usage text
  // printed and *out untouched, so a bad word leaves the old mode in force.
  int ok = 0;
  int v = STRING2BOOLEAN_rc(argv[1], &ok);
  if (!ok) {
    SIM_TCLPRINT(interp, "Usage: %s [on|off]", argv[0]);
    return 0;
  }
  *out = v;
  return 1;
}

static int set_Quiet_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int v;
  if (!read_on_off(interp, argv, &v)) return 1;
  quiet_mode = (uint32_t)v;
  SIM_TCLPRINT(interp, "%s", on_off(quiet_mode));
  return 0;
}

static int set_Regress_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int v;
  if (!read_on_off(interp, argv, &v)) return 1;
  regress_mode = (uint32_t)v;
  SIM_TCLPRINT(interp, "%s", on_off(regress_mode));
  return 0;
}

static int set_Standalone_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int v;
  if (!read_on_off(interp, argv, &v)) return 1;
  standalone_mode = v;
  SIM_TCLPRINT(interp, "%s", on_off(standalone_mode));
  return 0;
}

static int htm_set_active_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int v;
  if (!read_on_off(interp, argv, &v)) return 1;
  // Only the flag changes here. Transactions already in progress are not rolled back; that is the
  // separate htm_abort_transactions command.
  global_htm_status = v;
  SIM_TCLPRINT(interp, "%s", on_off(global_htm_status));
  return 0;
}

static int set_Standalone_Libpath_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  snprintf(standalone_libpath, 1024, "%s", argv[1]);
  SIM_TCLPRINT(interp, "%s", argv[1]);
  return 0;
}

// The directory a dynamically linked standalone program's libraries are
// looked up under ("" for the cross toolchain's directory of its kind).
static int set_Standalone_Sysroot_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  // The comparison is >= because the terminating zero needs a byte too: the longest path accepted
  // is one character less than the array. A longer one is refused outright and the previous
  // sysroot stays, since a path cut short would name another directory.
  if (strlen(argv[1]) >= sizeof standalone_sysroot) {
    SIM_TCLPRINT(interp, "the sysroot path is longer than %d characters",
                 (int)sizeof standalone_sysroot - 1);
    return 1;
  }
  snprintf(standalone_sysroot, sizeof standalone_sysroot, "%s", argv[1]);
  SIM_TCLPRINT(interp, "%s", argv[1]);
  return 0;
}

static int SIM_WARNing_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  int level;
  if (!tclstr_to_int(interp, argv[1], &level, "level")) return 1;
  // Checked before the assignment, so a level outside 0 to 3 leaves the current one in place.
  if (level < 0 || level > 3) {
    SIM_TCLPRINT(interp, "simwarning: level must be 0 (NONE) to 3 (ALL).");
    return 1;
  }
  sim_warning_level = level;
  SIM_TCLPRINT(interp, "Warning level is %d", sim_warning_level);
  return 0;
}

static int kips_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  uint64_t v;
  if (!tclstr_to_uint64_t(interp, argv[1], &v, "interval")) return 1;
  Default_PERIODIC_STATS_cycles = v;
  SIM_TCLPRINT(interp, "Default KIPS Interval is %ld", (long)Default_PERIODIC_STATS_cycles);
  return 0;
}

static int kips_interval_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  uint64_t v;
  if (!tclstr_to_uint64_t(interp, argv[1], &v, "interval")) return 1;
  // A different global from the one "modify kips" sets. The synopsis in AddSimCommands gives this
  // one's unit as microseconds.
  Default_PERIODIC_STATS_interval = v;
  SIM_TCLPRINT(interp, "Default KIPS Dump Interval is %ld", (long)Default_PERIODIC_STATS_interval);
  return 0;
}

// A file that cannot be opened is a failure (the output stays where it was).
static int file_name_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  // The new file is opened before the current output is touched, so a failure has nothing to
  // restore.
  FILE* f = Open_Output_File(argv[1]);
  if (!f) {
    SIM_TCLPRINT(interp, "Cannot open file '%s' for output\n", argv[1]);
    SIM_TCLPRINT(interp, "%s", argv[1]);
    return 1;
  }
  // Pushes out text still buffered for the old stream, so that it reaches the old destination
  // before the global moves to the new one.
  fflush(Pelko_Output_File);
  Pelko_Output_File = f;
  SIM_TCLPRINT(interp, "%s", argv[1]);
  return 0;
}

// Instruction-table edits: walk the records from the second to the last.
enum Instr_Edit { EDIT_ITIMES, EDIT_IOPS, EDIT_IFLAGS, EDIT_ATTRIBUTES };

// Common worker for the "modify" edits and the "modify instruction" edits. It first checks the
// value in one switch, then walks the table and applies it in a second, so a rejected value
// changes no record. The strict flag matters only for a negative iops count and for an unknown
// flag word. Returns 0 for success and 1 for failure.
static int edit_instruction(Tcl_Interp* interp, InstrInfo* table, Instr_Edit what,
                            const char* mnemonic, const char* value, bool strict) {
  // A null table comes from an id that table_of_id could not read, in which case the message is
  // already printed, or from a lookup that found no table.
  if (!table) return 1;
  int n = 0;
  switch (what) {
    case EDIT_ITIMES:
      if (!tclstr_to_int(interp, value, &n, "instruction time")) return 1;
      if (n < 0) {
        SIM_TCLPRINT(interp, "Can't set throughput time for %s to negative (%d)", mnemonic, n);
        return 1;
      }
      break;
    case EDIT_IOPS:
      if (!tclstr_to_int(interp, value, &n, "number of internal operations")) return 1;
      if (n < 0) {
        // The same input has two outcomes: for -1, "modify instruction iops" reports an error and
        // changes nothing, while the plain "modify iops" carries on and stores 0.
        if (strict) {
          SIM_TCLPRINT(interp, "Can't set iops for %s to negative (%d)", mnemonic, n);
          return 1;
        }
        n = 0;
      }
      break;
    case EDIT_IFLAGS:
      // FX_IN_LSU is the one flag word accepted. Any other fails in both forms of the command, but
      // only the strict form says why.
      if (strcmp(value, "FX_IN_LSU") != 0) {
        if (strict) SIM_TCLPRINT(interp, "Unsupported flag %s for %s", value, mnemonic);
        return 1;
      }
      break;
    case EDIT_ATTRIBUTES:
      break;
  }
  // "all" is a mnemonic of its own except for the throughput and iops edits.
  bool all = (what == EDIT_ITIMES || what == EDIT_IOPS) && strcmp(mnemonic, "all") == 0;
  // A group word for the throughput edit alone. In the other edits "branches" is compared with the
  // record names like an ordinary mnemonic.
  bool branches = what == EDIT_ITIMES && strcmp(mnemonic, "branches") == 0;
  int size = InstrInfo_Table_Size(table);
  for (int i = 1; i < size; i++) {
    InstrInfo* ii = &table[i];
    // The group tests come first and do not look at the name, so "all" and "branches" also reach
    // records whose name is null. The null test must stay ahead of strcmp for the single-mnemonic
    // case.
    bool match = all || (branches && (ii->inst_type_flags & IT_BRANCH)) ||
                 (ii->name && strcmp(ii->name, mnemonic) == 0);
    if (!match) continue;
    switch (what) {
      case EDIT_ITIMES:
        ii->throughput = (uint32_t)n;
        // A single mnemonic ends the walk at its first matching record and reports it. The group
        // words go on to the end of the table and print nothing.
        if (!all && !branches) {
          SIM_TCLPRINT(interp, "throughput time for %s is set to %d", mnemonic, n);
          return 0;
        }
        break;
      case EDIT_IOPS:
        ii->iops_required = (uint8_t)n;
        // With "all" the walk continues to the next record; with one mnemonic it ends here,
        // without a message, unlike the throughput edit.
        if (!all) return 0;
        break;
      case EDIT_IFLAGS:
        // The bit is or-ed in, so the record's other flags survive. These edits can set a flag but
        // not clear one.
        ii->addl_type_flags |= AT_FX_IN_LSU;
        return 0;
      case EDIT_ATTRIBUTES:
        // "fusable" is the one attribute word acted on. With another word the matching record
        // stays as it was and the command still succeeds.
        if (strcmp(value, "fusable") == 0) ii->addl_type_flags |= AT_FUSABLE_W_BR;
        return 0;
    }
  }
  // A single mnemonic that matched has already returned from inside the loop, so getting here with
  // one means that no record had that name. The group words arrive here after every walk and must
  // not print the message. Either way the result is 0, so an unknown mnemonic is reported but does
  // not fail the command.
  if (!all && !branches)
    SIM_TCLPRINT(interp, "instruction \"%s\" is not found for this processor", mnemonic);
  return 0;
}

static int itimes_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  // The plain "modify" edits always work on table 0; the "modify instruction" forms take a table
  // id instead. The strict argument has no effect on a throughput edit.
  return edit_instruction(interp, InstrInfo__id2table(0), EDIT_ITIMES, argv[1], argv[2], true);
}
static int iops_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return edit_instruction(interp, InstrInfo__id2table(0), EDIT_IOPS, argv[1], argv[2], false);
}
static int iflags_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return edit_instruction(interp, InstrInfo__id2table(0), EDIT_IFLAGS, argv[1], argv[2], false);
}
static int attributes_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return edit_instruction(interp, InstrInfo__id2table(0), EDIT_ATTRIBUTES, argv[1], argv[2], false);
}
static int optype_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  // Returns success, so a script that still issues this command gets the notice and carries on.
  // Used both directly under "modify" and under "modify instruction".
  SIM_TCLPRINT(interp, "optype command not supported in this platform.");
  return 0;
}

static InstrInfo* table_of_id(Tcl_Interp* interp, const char* text) {
  int id;
  // The null return doubles as the error signal: edit_instruction turns it into a failure without
  // adding a second message.
  if (!tclstr_to_int(interp, text, &id, "instruction table id")) return nullptr;
  return InstrInfo__id2table(id);
}

static int instruction_itimes_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  // The table id takes argv[1], so the mnemonic and the value sit one place further along than in
  // itimes_Cmd. The three handlers after this one follow the same layout.
  return edit_instruction(interp, table_of_id(interp, argv[1]), EDIT_ITIMES, argv[2], argv[3],
                          true);
}
static int instruction_iops_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return edit_instruction(interp, table_of_id(interp, argv[1]), EDIT_IOPS, argv[2], argv[3], true);
}
static int instruction_iflags_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return edit_instruction(interp, table_of_id(interp, argv[1]), EDIT_IFLAGS, argv[2], argv[3],
                          true);
}
static int instruction_attributes_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return edit_instruction(interp, table_of_id(interp, argv[1]), EDIT_ATTRIBUTES, argv[2], argv[3],
                          true);
}

// Passed to add_simtable as a callback, which is how "instruction" becomes a nested table under
// "modify". The argument counts are one higher than those of the plain edits because of the
// leading table id.
static SimCmdTable* build_instructionCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("instruction");
  ADD_CMD(t, "itimes", instruction_itimes_Cmd, 3, "{table_id} {mnemonic} {throughput}");
  ADD_CMD(t, "iops", instruction_iops_Cmd, 3, "{table_id} {mnemonic} {num_internal_ops}");
  ADD_CMD(t, "optype", optype_Cmd, 3, "{table_id} {mnemonic} {optype}");
  ADD_CMD(t, "iflags", instruction_iflags_Cmd, 3, "{table_id} {mnemonic} {flagtype}");
  ADD_CMD(t, "attributes", instruction_attributes_Cmd, 3, "{table_id} {mnemonic} {attributes}");
  return t;
}

// The default failure code is the one the command uses: 0x80000.
#define HTM_ABORT_SYNOPSIS \
  "[failure_reason_code - default: 0x80000 - TEXASR_FAILURE_REASON_CONFLICT_NON_TRANS ]"

static int htm_rollback_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  // This command is registered with -1 in place of a fixed argument count, since the code is
  // optional, so it does its own check. argc includes the command word: 1 means the default code,
  // 2 means one was given.
  if (argc > 2) {
    SIM_TCLPRINT(interp, "Usage: %s " HTM_ABORT_SYNOPSIS, argv[0]);
    return 1;
  }
  uint32_t code = 0x80000;
  if (argc == 2) {
    int ok = 0;
    code = (uint32_t)STRING2INT_rc(argv[1], &ok);
    if (!ok) {
      SIM_TCLPRINT(interp, "Error: failure_code (%s) is not valid.", argv[1]);
      return 1;
    }
  }
  // Acts on the current machine only. A nonzero result means that the rollback did not succeed,
  // and the message warns against a checkpoint for that reason.
  if (htm_rollback_all_transactions(currentMachine, code) != 0) {
    SIM_TCLPRINT(interp, "Rollback failed. Do not take a checkpoint");
    return 1;
  }
  SIM_TCLPRINT(interp, "Success");
  return 0;
}

static int display_configures_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  List_All_Property_Lists(interp);
  return 0;
}
static int display_default_configure_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Nivra");
  return 0;
}
static int display_SIM_WARNing_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Warning level is %d", sim_warning_level);
  return 0;
}
static int display_Quiet_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", on_off(quiet_mode));
  return 0;
}
static int display_Regress_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", on_off(regress_mode));
  return 0;
}
static int display_Standalone_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", on_off(standalone_mode));
  return 0;
}
static int display_Standalone_Libpath_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  // An empty first character is how "not set" is represented, and it is reported in words rather
  // than as an empty result. The sysroot display below does the same.
  if (standalone_libpath[0])
    SIM_TCLPRINT(interp, "%s", standalone_libpath);
  else
    SIM_TCLPRINT(interp, "libpath undefined");
  return 0;
}
static int display_Standalone_Sysroot_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", standalone_sysroot[0] ? standalone_sysroot : "sysroot undefined");
  return 0;
}
static int display_kips_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Default KIPS Interval is %ld", (long)Default_PERIODIC_STATS_cycles);
  return 0;
}
static int display_kips_interval_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Default KIPS Dump Interval is %ld", (long)Default_PERIODIC_STATS_interval);
  return 0;
}
static int display_command_line_config_options_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  // A null pointer must not reach the %s conversion, so it is replaced by an empty string.
  SIM_TCLPRINT(interp, "%s", command_line_config_options ? command_line_config_options : "");
  return 0;
}
static int display_command_line_user_options_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", command_line_user_options ? command_line_user_options : "");
  return 0;
}
static int display_htm_status_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%s", on_off(global_htm_status));
  return 0;
}

static int sim_display_machines_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  // The notice is only a prefix: the old spelling still does the work by calling the handler of
  // the new one. The next function does the same for configurations.
  SIM_TCLPRINT(interp, "** This command is no longer available; use 'display machines'\n");
  return display_machines_Cmd(s, interp, argc, argv);
}
static int sim_display_configures_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  SIM_TCLPRINT(interp, "** This command is no longer available; use 'display configures'\n");
  return display_configures_Cmd(s, interp, argc, argv);
}

// ---------------------------------------------------------------------------
// Single top-level commands

// quit [status]: ends the program with the status (0 without one), like exit.
static int brk_on_Cmd(ClientData, Tcl_Interp*, int, const char**) {
  Sim_Enable_Breakpoints(1);
  return TCL_OK;
}
static int brk_off_Cmd(ClientData, Tcl_Interp*, int, const char**) {
  Sim_Enable_Breakpoints(0);
  return TCL_OK;
}
// Accepts any arguments, does nothing and succeeds, so scripts that contain the command keep
// running.
static int mallocs_Cmd(ClientData, Tcl_Interp*, int, const char**) { return TCL_OK; }

static int sigtermlegacy_Cmd(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
  // A missing argument prints an error but returns TCL_OK, so the calling script is not
  // interrupted and the setting stays as it was.
  if (argc < 2) {
    SIM_TCLPRINT(interp, "ERROR: sigterm command requires argument");
    return TCL_OK;
  }
  int flag = 0;
  // Accepts Tcl's usual boolean words, such as 1, true, yes and on. Anything else counts as false
  // instead of failing the command.
  if (Tcl_GetBoolean(interp, argv[1], &flag) != TCL_OK) {
    // Tcl_GetBoolean leaves its own error text in the result. It is cleared so that only the
    // status line below is returned.
    Tcl_ResetResult(interp);
    flag = 0;
  }
  SIM_TCLPRINT(interp, "Sigterm state updated: %s", flag ? "TRUE" : "FALSE");
  Set_legacysigterm((uint32_t)flag);
  return TCL_OK;
}

static int UTIL_uint32_to_float(ClientData, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc != 2) {
    SIM_TCLPRINT(interp, "Usage : %s <arg1> (Num Args Passed: %d)", argv[0], argc);
    return TCL_ERROR;
  }
  char* end = nullptr;
  uint64_t v = strtoull(argv[1], &end, 0);
  if (end == argv[1] || *end) {
    SIM_TCLPRINT(interp, "Error reading value got 0x%016lX from %s\n", (unsigned long)v, argv[1]);
    return TCL_ERROR;
  }
  uint32_t bits = (uint32_t)v;
  float f;
  // Copies the bit pattern instead of converting the number, and avoids the undefined behaviour of
  // reading an integer through a float pointer. For example 0x3F800000 prints 1.000000, where a
  // conversion would give 1065353216.
  memcpy(&f, &bits, sizeof f);
  SIM_TCLPRINT(interp, "%f", (double)f);
  return TCL_OK;
}

// A top-level command dispatching over one global table.
template <SimCmdTable** table>
static int dispatch_global(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
  // The template parameter is the address of the global, not its value, because the tables are
  // built at run time and the pointer has to be read at each call. Each instantiation is a plain
  // function of its own that Tcl can call, so no client data is needed to tell the tables apart.
  SimCmdContext context;
  Init_SimCmdContext(&context, argc, argv);
  // Translates the table code's result into Tcl's: anything but SCT_OK becomes TCL_ERROR, which a
  // script can catch.
  return Select_SimCmdTable(*table, context.argc, context.argv, data, interp, argc, argv) == SCT_OK
             ? TCL_OK
             : TCL_ERROR;
}

template <SimCmdTable** table>
static int dispatch_flushing(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
  // Runs before the subcommand is looked up, so pending repeat counts are flushed even if the
  // subcommand turns out to be unknown. Only "define" is dispatched this way.
  RepeatCountFlush();
  return dispatch_global<table>(data, interp, argc, argv);
}

static int SimStop_Command(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
  // Without a subcommand there is nothing to look up, so "simstop" alone stops the simulation
  // directly. The handler's 0 or nonzero is converted here because the dispatcher, which normally
  // does it, is bypassed.
  if (argc < 2) return SimStop_stop_Cmd(data, interp, argc, argv) == 0 ? TCL_OK : TCL_ERROR;
  return dispatch_global<&simstopCmd_table>(data, interp, argc, argv);
}

// ---------------------------------------------------------------------------

void AddSimCommands(Tcl_Interp* interp) {
  // The tables are built first and the Tcl commands created last, because the dispatchers
  // dereference the global table pointers when called. The variable t is only a shorthand for the
  // table being filled. The number given to ADD_CMD is the count of words after the subcommand
  // name, and handlers that index argv directly depend on it: raising an index in a handler means
  // changing its count here.
  SimCmdTable* t = simCmd_table = Init_SimCmdTable("sim");
  ADD_CMD(t, "list", sim_display_machines_Cmd, 0, nullptr);
  ADD_CMD(t, "machines", sim_display_machines_Cmd, 0, nullptr);
  ADD_CMD(t, "options", sim_display_configures_Cmd, 0, nullptr);
  ADD_CMD(t, "configures", sim_display_configures_Cmd, 0, nullptr);

  t = defineCmd_table = Init_SimCmdTable("define");
  ADD_CMD(t, "list", display_machines_Cmd, 0, nullptr);
  ADD_CMD(t, "config", SimConfig_Cmd, 1, "{config-name}");
  ADD_CMD(t, "machine", CreateMachine_Cmd, 2, "{config-name} {machine-name}");
  ADD_CMD(t, "cpu", CreateCPU_Cmd, 2, "{config-name} {cpu-name}");
  ADD_CMD(t, "dup", SimDupConfig_Cmd, 2, "{existing-config-name} {new-config-name}");

  // Debug-flag, trace-library and trigger words attach to these tables.
  debugCmd_table = build_debugCmd_table(nullptr);
  trcCmd_table = build_trcCmd_table(nullptr);
  triggerCmd_table = build_GlobalTriggerCmd_table(nullptr);

  t = simstopCmd_table = Init_SimCmdTable("simstop");
  ADD_CMD(t, "status", SimStopStatus_Cmd, 0, nullptr);
  ADD_CMD(t, "stop", SimStop_stop_Cmd, 0, nullptr);

  t = versionCmd_table = Init_SimCmdTable("version");
  ADD_CMD(t, "list", versionlistCmd, 0, nullptr);
  ADD_CMD(t, "repo", versionRepoCmd, 0, nullptr);

  t = modifyCmd_table = Init_SimCmdTable("modify");
  ADD_CMD(t, "warning", SIM_WARNing_Cmd, 1, "{level}");
  ADD_CMD(t, "quiet_mode", set_Quiet_Cmd, 1, "{on/off}");
  ADD_CMD(t, "regress_mode", set_Regress_Cmd, 1, "{on/off}");
  ADD_CMD(t, "standalone_mode", set_Standalone_Cmd, 1, "{on/off}");
  ADD_CMD(t, "standalone_libpath", set_Standalone_Libpath_Cmd, 1, "{path}");
  ADD_CMD(t, "standalone_sysroot", set_Standalone_Sysroot_Cmd, 1, "{directory}");
  ADD_CMD(t, "itimes", itimes_Cmd, 2, "{mnemonic} {throughput}");
  ADD_CMD(t, "iops", iops_Cmd, 2, "{mnemonic} {num_internal_ops}");
  ADD_CMD(t, "optype", optype_Cmd, 2, "{mnemonic} {optype}");
  ADD_CMD(t, "iflags", iflags_Cmd, 2, "{mnemonic} {flagtype}");
  ADD_CMD(t, "attributes", attributes_Cmd, 2, "{mnemonic} {attributes}");
  // This entry has a builder where the others have a handler: "modify instruction" leads to a
  // further table instead of doing something itself.
  add_simtable(t, "instruction", nullptr, nullptr, build_instructionCmd_table, nullptr,
               SCT_HR_REVEALED, nullptr);
  ADD_CMD(t, "output_file_name", file_name_Cmd, 1, "{name-of-file-for-output}");
  ADD_CMD(t, "kips", kips_Cmd, 1, "{interval}");
  ADD_CMD(t, "kips_dump_interval", kips_interval_Cmd, 1, "{microseconds}");
  ADD_CMD(t, "htm_status", htm_set_active_Cmd, 1, "{on/off}");
  ADD_CMD(t, "htm_abort_transactions", htm_rollback_Cmd, -1, HTM_ABORT_SYNOPSIS);

  t = displayCmd_table = Init_SimCmdTable("display");
  ADD_CMD(t, "machines", display_machines_Cmd, 0, nullptr);
  ADD_CMD(t, "configures", display_configures_Cmd, 0, nullptr);
  ADD_CMD(t, "default_configure", display_default_configure_Cmd, 0, nullptr);
  ADD_CMD(t, "warning", display_SIM_WARNing_Cmd, 0, nullptr);
  ADD_CMD(t, "quiet_mode", display_Quiet_Cmd, 0, nullptr);
  ADD_CMD(t, "regress_mode", display_Regress_Cmd, 0, nullptr);
  ADD_CMD(t, "standalone_mode", display_Standalone_Cmd, 0, nullptr);
  ADD_CMD(t, "standalone_libpath", display_Standalone_Libpath_Cmd, 0, nullptr);
  ADD_CMD(t, "standalone_sysroot", display_Standalone_Sysroot_Cmd, 0, nullptr);
  ADD_CMD(t, "kips", display_kips_Cmd, 0, nullptr);
  ADD_CMD(t, "kips_dump_interval", display_kips_interval_Cmd, 0, nullptr);
  ADD_CMD(t, "command_line_config_options", display_command_line_config_options_Cmd, 0, nullptr);
  ADD_CMD(t, "command_line_user_options", display_command_line_user_options_Cmd, 0, nullptr);
  ADD_CMD(t, "htm_status", display_htm_status_Cmd, 0, nullptr);

  aliasCmd_table = build_aliasCmd_table();

  // Names and functions to register with Tcl. "quit", "q" and "exit" share one function. An
  // entry's function must return Tcl's codes, so a table handler cannot be listed directly.
  struct {
    const char* name;
    Tcl_CmdProc* proc;
  } const commands[] = {
      {"help", help_Cmd},
      {"helprecursive", helprecursive_Cmd},
      {"reveal",
       [](ClientData d, Tcl_Interp* i, int c, const char** v) {
         // The wrapped function reports success as 0, so its result is mapped to Tcl's codes here.
         // The lambda captures nothing, which is what lets it convert to a Tcl_CmdProc pointer.
         return toplevelreveal_Cmd(d, i, c, v) == 0 ? TCL_OK : TCL_ERROR;
       }},
      {"alias", alias_Cmd},
      {"modify", dispatch_global<&modifyCmd_table>},
      {"display", dispatch_global<&displayCmd_table>},
      {"quit", Program_Exit_Cmd},
      {"q", Program_Exit_Cmd},
      {"exit", Program_Exit_Cmd},
      {"brk_on", brk_on_Cmd},
      {"brk_off", brk_off_Cmd},
      {"mallocs", mallocs_Cmd},
      {"sigtermlegacy", sigtermlegacy_Cmd},
      {"define", dispatch_flushing<&defineCmd_table>},
      {"simdebug", dispatch_global<&debugCmd_table>},
      {"simstop", SimStop_Command},
      {"trc", Trc_Command},
      {"uint32_to_float", UTIL_uint32_to_float},
      {"version", dispatch_global<&versionCmd_table>},
      {"trigger", dispatch_global<&triggerCmd_table>},
  };
  // Tcl_CreateCommand replaces a command that already has the same name, so Tcl's built-in "exit"
  // gives way to the one in this list. No client data and no delete callback are given, as the
  // state lives in globals.
  for (const auto& c : commands) Tcl_CreateCommand(interp, c.name, c.proc, nullptr, nullptr);
}

void Init_CommandTables(Tcl_Interp* interp) {
  // Counterpart of Quit_CommandTables, which tears down the tables built by this call as well as
  // the property-list table built after it.
  AddSimCommands(interp);
  simtopPropertyListCmd_table = build_simPropertyListCmd_table();
}

void Quit_CommandTables(void) {
  // Has to name every global table that the two functions above fill in, so a new one must be
  // added here too. The addresses are kept, not the pointers, so that the loop can reset the
  // globals themselves. The nested "instruction" table has no global and is not listed.
  SimCmdTable** tables[] = {&simCmd_table,
                            &defineCmd_table,
                            &debugCmd_table,
                            &trcCmd_table,
                            &triggerCmd_table,
                            &simstopCmd_table,
                            &versionCmd_table,
                            &modifyCmd_table,
                            &displayCmd_table,
                            &aliasCmd_table,
                            &simtopPropertyListCmd_table};
  for (SimCmdTable** t : tables) {
    // The Tcl commands are not removed here and read these globals on each call, so none of them
    // may run between this teardown and another Init_CommandTables.
    Quit_SimCmdTable(*t);
    *t = nullptr;
  }
}

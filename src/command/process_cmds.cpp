// Commands that follow the guest operating system: which process and thread
// a hardware thread runs ("osinfo"), the thread's current process in the
// machine's process tree ("process"), and the tree itself ("process_tree":
// create, exec, kill, add files, display).
#include <tcl.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/object_cmds.h"
#include "firmware/process_tree.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "observe/inst_profile.h"
#include "observe/triggers.h"
#include "processor/thread_state.h"
#include "turbo/trace.h"

// The trace libraries' process id; absent while no translator is built.

#define HANDLER(name) extern "C" int name(void* s, Tcl_Interp* interp, int argc, const char** argv)

namespace {

// These command handlers let Tcl scripts report guest process activity to the simulator and read
// it back. A handler turns its words into numbers, finds the selected thread or the machine's
// ProcessTree through the selector, then changes state or builds text for the Tcl result. The
// osinfo pair works on the ids stored in the ThreadState, plus a global Tcl array that maps pids
// to names. The other handlers share the ProcessTree, whose per-thread slots hold the current pid.
// Handlers return 0 for success and 1 for a Tcl error, and the build functions at the end of each
// section attach them to command words.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// A whole word read as an unsigned number of base 0.
bool whole_number(const char* text, uint64_t* value) {
  // Empty text has to be refused here: strtoull would return 0 with end already on the terminator,
  // and the final test would take it for a valid zero.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoull reports overflow through errno and never clears it, so a stale value would make a
  // good number fail. With base 0, "0x10" gives 16 and "010" gives 8, while "12ab" fails because
  // end stops at the 'a'.
  errno = 0;
  *value = strtoull(text, &end, 0);
  return errno == 0 && end && *end == 0;
}

// Adds to the interpreter's result instead of replacing it, so a handler can build its answer in
// pieces. The text is not used as a format string, so a percent sign in a file or process name is
// harmless. The cast null pointer ends Tcl's variable argument list.
void append(Tcl_Interp* interp, const std::string& text) {
  Tcl_AppendResult(interp, text.c_str(), (char*)nullptr);
}

}  // namespace

// ----- osinfo -----

HANDLER(PPC_OSInfoSetCmd) {
  ThreadState* T = select_thread(sel(s));
  if (!T) return 1;
  if (argc < 2) {
    SIM_TCLPRINT(interp, "usage: %s {pid <pid>} {tid <tid>} {exec <name>}", argv[0]);
    return 1;
  }
  // Options take effect from left to right, and those before a faulty one stay applied. Only the
  // first letter of an option counts, in either case, so "p", "PID" and "pid" are the same.
  for (int i = 1; i < argc; i++) {
    const char* option = argv[i];
    switch (tolower((unsigned char)option[0])) {
      case 'p':
      case 't': {
        bool pid = tolower((unsigned char)option[0]) == 'p';
        const char* what = pid ? "pid" : "tid";
        if (i + 1 >= argc) {
          SIM_TCLPRINT(interp, "%s: expecting number after '%s'", argv[0], what);
          return 1;
        }
        uint64_t v;
        if (!whole_number(argv[++i], &v)) {
          SIM_TCLPRINT(interp, "%s: invalid %s '%s'", argv[0], what, argv[i]);
          return 1;
        }
        (pid ? T->os_pid : T->os_tid) = v;
        break;
      }
      case 'e': {
        if (i + 1 >= argc) {
          SIM_TCLPRINT(interp, "%s: expecting name after 'exec'", argv[0]);
          return 1;
        }
        char element[32];
        // The name is filed under the pid the thread has at this moment. "pid 12 exec init" sets
        // osinfo_pid_map(12) to init, whereas "exec init pid 12" files it under the previous pid.
        // The get command must format its key the same way to find it.
        snprintf(element, sizeof element, "%lu", (unsigned long)T->os_pid);
        Tcl_SetVar2(interp, "osinfo_pid_map", element, argv[++i], TCL_GLOBAL_ONLY);
        break;
      }
      default:
        SIM_TCLPRINT(interp, "%s: unknown option '%s'", argv[0], option);
        return 1;
    }
  }
  // The check runs once, after all options, so it sees the final pid even if several were given. A
  // zero result from it makes the whole command fail, although the new ids are already stored.
  return Trigger_PID__Check(T->M, T, T->os_pid) ? 0 : 1;
}

HANDLER(PPC_OSInfoGetCmd) {
  (void)argc, (void)argv;
  ThreadState* T = select_thread(sel(s));
  if (!T) return 1;
  // The answer is a flat list of keys and values, such as "pid 12 tid 3 exec init", which a script
  // can read as a dict. The exec pair is left out when no name was stored for the pid.
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj("pid", -1));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj((Tcl_WideInt)T->os_pid));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj("tid", -1));
  Tcl_ListObjAppendElement(interp, list, Tcl_NewWideIntObj((Tcl_WideInt)T->os_tid));
  char element[32];
  snprintf(element, sizeof element, "%lu", (unsigned long)T->os_pid);
  if (const char* name = Tcl_GetVar2(interp, "osinfo_pid_map", element, TCL_GLOBAL_ONLY)) {
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj("exec", -1));
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(name, -1));
  }
  Tcl_SetObjResult(interp, list);
  return 0;
}

extern "C" SimCmdTable* build_ppc_OSInfo_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ppc_os_info");
  ADD_CMD(t, "set", PPC_OSInfoSetCmd, -1, nullptr);
  ADD_CMD(t, "get", PPC_OSInfoGetCmd, -1, nullptr);
  return t;
}

// ----- the thread's current process -----

namespace {

// Gives null when no machine is selected or the machine has no tree.
ProcessTree* tree_of(void* s) {
  GenericMachine* M = select_machine(sel(s));
  return M ? M->processTree : nullptr;
}

// Falls back to 0 when no thread is selected, so callers then address the slot of thread 0.
int thread_number(void* s) {
  ThreadState* T = select_thread(sel(s));
  return T ? T->thread_id_in_machine : 0;
}

}  // namespace

HANDLER(PT_ProcessSwitchCmd) {
  (void)argc, (void)interp;
  int rc = 0;
  // Here rc follows the converter's convention, the reverse of Tcl's: nonzero means the text was a
  // number.
  int64_t pid = (int64_t)STRING2INT_rc(argv[1], &rc);
  if (!rc) return 1;
  ProcessTree* tree = tree_of(s);
  // Ids that do not fit a process id change no slot.
  if (tree && pid < MAX_PID && pid >= INT32_MIN) {
    if (mpid_t* slot = PT_Current_Slot(tree, thread_number(s))) *slot = (mpid_t)pid;
  }
  // The trace side is told the pid even when the tree is absent or the range test above left the
  // slot alone.
  TRC_SET_PID((uint64_t)pid);
  return 0;
}

HANDLER(PT_ProcessCurrentCmd) {
  (void)argc, (void)argv;
  mpid_t* slot = PT_Current_Slot(tree_of(s), thread_number(s));
  if (!slot) return 1;
  SIM_TCLPRINT(interp, "%ld", (long)*slot);
  return 0;
}

extern "C" SimCmdTable* build_ppc_ProcessTree_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("PPC_ProcessTree");
  ADD_CMD(t, "switch", PT_ProcessSwitchCmd, 1, "newpid");
  ADD_CMD(t, "current", PT_ProcessCurrentCmd, 0, nullptr);
  return t;
}

// ----- the process tree -----

namespace {

// The attribute sits on a separate declaration because GCC does not take it after the declarator
// of a definition. It makes the compiler check the arguments against the format.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char* text = nullptr;
  int n = vasprintf(&text, fmt, ap);
  va_end(ap);
  std::string s = n >= 0 ? std::string(text, (size_t)n) : std::string();
  free(text);
  return s;
}

// Passing null to %s or to a std::string constructor is undefined, and both uses occur below.
const char* text_or_null(const char* s) { return s ? s : "(null)"; }

// The 't' after the clock is literal output: a load clock of 500 prints as "clock 500t".
std::string file_text(const LoadedFile* f) {
  return format(
      "filename %s clock %ldt ea 0x%016lX length %ld protection 0x%X flags 0x%X file_offset %ld "
      "file_index %d",
      text_or_null(f->filename), (long)f->load_clock, (unsigned long)f->ea, (long)f->length,
      (unsigned)f->protection, (unsigned)f->flags, (long)f->file_offset, f->index);
}

// The braces form nested Tcl lists, with one group per file in list order. The stats group is
// always written empty.
std::string process_text(const Process* p) {
  static const char* const state_words[] = {"CREATED", "EXECD", "KILLED"};
  std::string t = format("execname %s pid %5d ppid %5d files {", text_or_null(p->execname),
                         (int)p->pid, (int)p->ppid);
  for (const LoadedFile* f = p->file; f; f = f->next) t += "{" + file_text(f) + "} ";
  t += "} stats { ";
  t += "} state ";
  // state_words is indexed by the state value, so its order must follow the state constants, and
  // raising PS_NUM_STATES needs a new word here or the lookup runs past the array.
  t += (p->state >= 0 && p->state < PS_NUM_STATES) ? state_words[p->state] : "UNKNOWN-STATE";
  return t;
}

// The tree text of a process and its descendants, without recursion: a
// guest can build chains of processes as deep as the tree holds records.
std::string tree_text(const Process* root) {
  if (!root) return "{}";
  std::string t;
  // Serves as the explicit stack. For root 0 with children 1 and 2, 0 is pushed, 1 is opened and
  // closed, 2 follows as its sibling, then 0 is popped and closed, giving "{0 children {{1
  // children {}} {2 children {}} }} " with each number standing for the full process text.
  std::vector<const Process*> open;  // processes whose children are being written
  const Process* p = root;
  for (;;) {
    t += "{" + process_text(p) + " children {";
    if (p->children) {
      open.push_back(p);
      p = p->children;
      continue;
    }
    t += "}} ";
    // Close every finished level, then continue with the next sibling.
    while (p != root && !p->next_sibling) {
      p = open.back();
      open.pop_back();
      t += "}} ";
    }
    // The root test comes before the sibling step, so siblings of the starting process are never
    // written.
    if (p == root) return t;
    p = p->next_sibling;
  }
}

bool number_arg(const char* text, uint64_t* v) {
  int rc = 0;
  *v = STRING2INT_rc(text, &rc);
  return rc != 0;
}

// Accepts 0 to MAX_PID - 1. Callers test the full 64-bit value before casting to mpid_t, as a cast
// first could turn a huge number into some other valid pid.
bool pid_in_range(Tcl_Interp* interp, uint64_t pid) {
  if ((int64_t)pid >= 0 && pid < (uint64_t)MAX_PID) return true;
  SIM_TCLPRINT(interp, "pid=%5d is larger than MAX_PID=%5d", (int)pid, MAX_PID);
  return false;
}

}  // namespace

HANDLER(PT_ProcessNewCmd) {
  (void)argc, (void)interp;
  uint64_t pid, ppid, flags;
  // All three words are converted before the tree is touched, so a bad one creates nothing.
  if (!number_arg(argv[1], &pid) || !number_arg(argv[2], &ppid) || !number_arg(argv[3], &flags))
    return 1;
  PT_NewProcess(tree_of(s), (mpid_t)pid, (mpid_t)ppid, (int)flags);
  return 0;
}

HANDLER(PT_ProcessExecCmd) {
  (void)argc, (void)interp;
  uint64_t pid;
  if (!number_arg(argv[1], &pid)) return 1;
  PT_ExecProcess(tree_of(s), (mpid_t)pid, argv[2]);
  // The trace side learns the pid as it does on a switch, but this handler itself writes no
  // current-process slot.
  TRC_SET_PID(pid);
  return 0;
}

HANDLER(PT_ProcessKillCmd) {
  (void)argc, (void)interp;
  uint64_t pid;
  if (!number_arg(argv[1], &pid)) return 1;
  PT_KillProcess(tree_of(s), (mpid_t)pid);
  return 0;
}

HANDLER(PT_ProcessAddFileCmd) {
  (void)argc;
  // v takes argv[3] to argv[7] in order: ea, length, protection, flags and file offset. argv[2] is
  // the file name and is not converted.
  uint64_t pid, v[5];
  if (!number_arg(argv[1], &pid)) return 1;
  for (int i = 0; i < 5; i++)
    if (!number_arg(argv[3 + i], &v[i])) return 1;
  ProcessTree* tree = tree_of(s);
  // A pid outside the range is treated like an unknown one, so both end in the same message.
  Process* p = (int64_t)pid >= 0 && pid < (uint64_t)MAX_PID ? PT_Find(tree, (mpid_t)pid) : nullptr;
  if (!p) {
    SIM_TCLPRINT(interp, "AddFile Error PID %d not found", (int)pid);
    return 1;
  }
  PT_AddFile(tree, p, argv[2], v[0], v[1], (int)v[2], (int)v[3], v[4], 0);
  return 0;
}

HANDLER(PT_ClearCmd) {
  (void)s, (void)interp, (void)argc, (void)argv;
  return 0;
}

HANDLER(PT_DisplayAllCmd) {
  (void)argc, (void)argv;
  ProcessTree* tree = tree_of(s);
  if (!tree) return 1;
  // Reports the slot of thread 0 whichever thread is selected, or -1 when there is no such slot.
  mpid_t* slot0 = PT_Current_Slot(tree, 0);
  append(interp, format("current_pid %5d processes %d process_tree {", slot0 ? (int)*slot0 : -1,
                        tree->processes));
  // The walk starts at the process with pid 0, so only its descendants appear.
  append(interp, tree->pidIndex ? tree_text(tree->pidIndex[0]) : "{}");
  append(interp, "}");
  return 0;
}

HANDLER(PT_DisplayProcessCmd) {
  (void)argc;
  uint64_t pid;
  if (!number_arg(argv[1], &pid)) return 1;
  if (!pid_in_range(interp, pid)) return 1;
  Process* p = PT_Find(tree_of(s), (mpid_t)pid);
  // An unknown pid within range is no error: the script receives an empty list.
  append(interp, p ? process_text(p) : "{}");
  return 0;
}

HANDLER(PTDisplay_TclStats_ProcessColumns) {
  (void)s, (void)argc, (void)argv;
  std::string t = "PID_INDEX EXECNAME";
  for (int i = 0; i < ISTAT_COUNTERS; i++) t += std::string(" ") + ISTAT_Names[i];
  append(interp, t);
  return 0;
}

HANDLER(PTDisplay_TclStats_ProcessIndices) {
  (void)argc;
  uint64_t index;
  if (!number_arg(argv[1], &index)) return 1;
  // Index 0 lists pids and 1 lists names, matching the first two words of process_columns. Indices
  // 2 to 16 succeed with an empty result, and anything higher is an error.
  if (index > 16) {
    SIM_TCLPRINT(interp, "Error: process stat_index %d > max stat_index", (int)index);
    return 1;
  }
  ProcessTree* tree = tree_of(s);
  if (!tree || index > 1) return 0;
  PT_Populate(tree);
  std::string t;
  for (int pid = 0; pid < MAX_PID; pid++) {
    const Process* p = tree->pidIndex[pid];
    if (!p) continue;
    if (!t.empty()) t += " ";
    t += index == 0 ? format("%5d", pid) : std::string(text_or_null(p->execname));
  }
  append(interp, t);
  return 0;
}

HANDLER(PTDisplay_TclStats_ProcFileInfo) {
  (void)argc;
  uint64_t pid, index;
  if (!number_arg(argv[1], &pid) || !number_arg(argv[2], &index)) return 1;
  if (!pid_in_range(interp, pid)) return 1;
  Process* p = PT_Find(tree_of(s), (mpid_t)pid);
  if (!p) {
    append(interp, "{}");
    return 0;
  }
  const LoadedFile* f = p->file;
  // Counts from 0 along the file list. With two files, index 1 gives the second, while index 2
  // runs off the end and is reported as invalid. A negative word becomes a huge count and ends the
  // same way.
  for (uint64_t i = 0; f && i < index; i++) f = f->next;
  if (!f) {
    SIM_TCLPRINT(interp, "Invalid file index specified");
    return 1;
  }
  std::string t = file_text(f) + " columns {ADDR INST";
  for (int i = 0; i < ISTAT_COUNTERS; i++) t += std::string(" ") + ISTAT_Names[i];
  t += "} ADDR {} INST {}";
  append(interp, t);
  return 0;
}

HANDLER(PTDisplay_TclStats_RangeInfo) {
  (void)argc;
  uint64_t pid, start, end;
  if (!number_arg(argv[1], &pid)) return 1;
  if (!pid_in_range(interp, pid)) return 1;
  if (!whole_number(argv[2], &start)) {
    SIM_TCLPRINT(interp, "Error reading memory start; got %s", argv[2]);
    return 1;
  }
  if (!whole_number(argv[3], &end)) return 1;
  // The words are validated first, so a bad pid or start address gets its own message. A
  // well-formed request still returns an error in this build.
  PT_Populate(tree_of(s));
  SIM_TCLPRINT(interp, "Inst_Profile not enabled for this build");
  return 1;
}

namespace {

SimCmdTable* build_tcl_stats_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("PTDisplayTclStats");
  ADD_CMD(t, "process_columns", PTDisplay_TclStats_ProcessColumns, 0, nullptr);
  ADD_CMD(t, "process_indices", PTDisplay_TclStats_ProcessIndices, 1, "[index]");
  ADD_CMD(t, "proc_file_info", PTDisplay_TclStats_ProcFileInfo, 2, "[pid] [file-index]");
  ADD_CMD(t, "proc_range_info", PTDisplay_TclStats_RangeInfo, 3, "[pid] [ea-start] [ea-end]");
  return t;
}

SimCmdTable* build_display_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("ProcessTreeDisplay");
  ADD_CMD(t, "all", PT_DisplayAllCmd, 0, nullptr);
  ADD_CMD(t, "process", PT_DisplayProcessCmd, 1, "[pid]");
  add_simtable(t, "tcl_stats", nullptr, nullptr, build_tcl_stats_table, arg, SCT_HR_REVEALED,
               nullptr);
  return t;
}

}  // namespace

// Builds the outer table, with display nested in it and tcl_stats nested in display. The handlers
// index argv without testing argc, so each count here must cover the highest word its handler
// reads, such as 7 for addfile.
extern "C" SimCmdTable* build_ProcessTree_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("ProcessTree");
  ADD_CMD(t, "newproc", PT_ProcessNewCmd, 3, "pid ppid flags");
  ADD_CMD(t, "execproc", PT_ProcessExecCmd, 2, "pid execname");
  ADD_CMD(t, "addfile", PT_ProcessAddFileCmd, 7, "pid filename ea length prot flag file_offset");
  ADD_CMD(t, "killproc", PT_ProcessKillCmd, 1, "pid");
  ADD_CMD(t, "clear", PT_ClearCmd, 0, nullptr);
  add_simtable(t, "display", nullptr, nullptr, build_display_table, arg, SCT_HR_REVEALED, nullptr);
  return t;
}

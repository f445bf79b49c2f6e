// The dispatcher: walks the command tree one word per table level, checks the
// argument count and calls the handler with the remaining words. The words
// "help", "helprecursive" and "reveal" are answered at every level.
#include <strings.h>
#include <tcl.h>

#include <cstring>
#include <vector>

#include "command/command.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/utils.h"

// Turns a typed command into a handler call by descending through linked command tables, and
// prints the listings built from those same tables. Select_SimCmdTable calls itself for a subtable
// with the argument vector moved on by one word, while the prefix stays whole so that messages can
// show the full path. The listings leave out entries whose hide bits are still set in
// sct_global_hide_mask, which the reveal command changes; lookup_word's search for abbreviations
// does not consult that mask. This counter holds the nesting of dispatches and appears in the
// debug trace.
int sct_command_depth = 0;

enum { PATH_MAX_LEN = 256 };

void List_SimCmdTable(Tcl_Interp* interp, const char* title, SimCmdTable* table) {
  if (!title || !*title)
    SIM_TCLPRINT(interp, "Available Commands");
  else
    SIM_TCLPRINT(interp, "%s: %s", title, "Available Commands");
  // The heading is printed even for a null table.
  if (!table) return;
  for (SimCmdTableEntry* e = table->list; e; e = e->next) {
    // An entry may carry several hide bits; one that is still masked is enough to leave it out.
    if (e->hidden & sct_global_hide_mask) continue;
    SIM_TCLPRINT(interp, "\n\t%s", e->name);
    if (e->help_string) SIM_TCLPRINT(interp, " %s", e->help_string);
    if (e->istable) SIM_TCLPRINT(interp, " ->");
  }
}

static void print_tree_level(Tcl_Interp* interp, SimCmdTable* table, int depth,
                             std::vector<SimCmdTable*>& visited) {
  bool first = true;
  for (SimCmdTableEntry* e = table->list; e; e = e->next) {
    if (e->hidden & sct_global_hide_mask) continue;
    // The newline goes before an entry rather than after it, so the output does not end in one and
    // the caller decides.
    if (!first) SIM_TCLPRINT(interp, "\n");
    first = false;
    for (int i = 0; i < depth; i++) SIM_TCLPRINT(interp, "        ");
    SIM_TCLPRINT(interp, "%s", e->name);
    if (e->help_string) SIM_TCLPRINT(interp, " %s", e->help_string);
    if (e->istable) {
      SIM_TCLPRINT(interp, " ->");
      SimCmdTable* sub = e->subtable;
      if (sub && !sub->beenhere) {
        // Marked before the descent, so a table that leads back to itself ends the recursion. A
        // table linked from two places is expanded at the first and shown as just "->" at the
        // second.
        sub->beenhere = 1;
        visited.push_back(sub);
        SIM_TCLPRINT(interp, "\n");
        print_tree_level(interp, sub, depth + 1, visited);
      }
    }
  }
}

void Print_SimCmdTree(Tcl_Interp* interp, SimCmdTable* table) {
  if (!table) return;
  std::vector<SimCmdTable*> visited;
  // The root is marked too, in case a subtable links back to it.
  table->beenhere = 1;
  visited.push_back(table);
  print_tree_level(interp, table, 1, visited);
  // The marks live in the tables themselves; left set, they would make the next listing skip these
  // subtables.
  for (SimCmdTable* t : visited) t->beenhere = 0;
}

// Indexed by sct_hide_reason, so the order must follow the enumerators from SCT_HR_REVEALED to
// SCT_HR_PRIVATE.
static const char* const hide_reason_names[] = {"REVEALED", "DEPRECATED",  "EXPERIMENTAL",
                                                "GUI_ONLY", "HIDE_PUBLIC", "PRIVATE"};

int toplevelreveal_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    // Without arguments the command reports the state: all bits set means nothing is revealed, no
    // bits set means everything is.
    if (sct_global_hide_mask == 0xFFFFFFFFu) {
      SIM_TCLPRINT(interp, "none");
    } else if (sct_global_hide_mask == 0) {
      SIM_TCLPRINT(interp, "all");
    } else {
      char buffer[1024] = "";
      for (int r = (int)SCT_HR_DEPRECATED; r <= (int)SCT_HR_PRIVATE; r++) {
        // A set bit means still hidden, so the names collected are those whose bits are clear.
        if (sct_global_hide_mask & sct_mask_of_reason((sct_hide_reason)r)) continue;
        size_t need = strlen(buffer) + strlen(hide_reason_names[r]) + (buffer[0] ? 1 : 0);
        // Strictly less than the buffer size, to keep room for the terminator; a name that does
        // not fit is left out.
        if (need >= sizeof buffer) continue;
        if (buffer[0]) strcat(buffer, " ");
        strcat(buffer, hide_reason_names[r]);
      }
      SIM_TCLPRINT(interp, "%s", buffer);
    }
    return 0;
  }
  for (int i = 1; i < argc; i++) {
    // Words take effect from left to right: "none private" hides everything but the private
    // entries, "private none" hides those too. Words before an unknown one stay in effect.
    const char* word = argv[i];
    if (strcasecmp(word, "all") == 0) {
      sct_global_hide_mask = 0;
      continue;
    }
    if (strcasecmp(word, "none") == 0) {
      sct_global_hide_mask = 0xFFFFFFFFu;
      continue;
    }
    int found = -1;
    for (int r = (int)SCT_HR_REVEALED; r <= (int)SCT_HR_PRIVATE; r++)
      if (strcasecmp(word, hide_reason_names[r]) == 0) found = r;
    if (found < 0) {
      SIM_TCLPRINT(interp, "%s: unknown hide reason '%s'", argv[0], word);
      return 1;
    }
    // A reason can just be revealed here; hiding it again takes "none".
    sct_global_hide_mask &= ~sct_mask_of_reason((sct_hide_reason)found);
  }
  return 0;
}

// Exact match first (ignoring case), else the single entry the word abbreviates.
static SimCmdTableEntry* lookup_word(SimCmdTable* table, const char* word) {
  // The exact match must come first, or a name that begins a longer one could not be reached:
  // "getprop" would be ambiguous with "getproplen" and "getproptype".
  SimCmdTableEntry* exact = Search_SimCmdTable(table, word);
  if (exact) return exact;
  size_t len = strlen(word);
  SimCmdTableEntry* only = nullptr;
  int count = 0;
  for (SimCmdTableEntry* e = table->list; e; e = e->next) {
    if (strncasecmp(e->name, word, len) == 0) {
      only = e;
      count++;
    }
  }
  // Two or more candidates count as not found: "getpropl" finds getproplen, "getp" finds nothing.
  return count == 1 ? only : nullptr;
}

namespace {
struct DepthGuard {
  // Tied to scope so that the many returns of the dispatcher, and its recursion, leave the counter
  // balanced.
  DepthGuard() { sct_command_depth++; }
  ~DepthGuard() { sct_command_depth--; }
};
}  // namespace

int Select_SimCmdTable(SimCmdTable* table, int nprefix, const char** prefix, void* selector,
                       Tcl_Interp* interp, int argc, const char** argv) {
  DepthGuard depth;
  if (debug_state[DEBUG_TCL_COMMANDS] > 0) {
    SIM_PRINT("TCL input command(%d): %s", sct_command_depth, argv[0]);
    for (int i = 1; i < argc; i++) SIM_PRINT(" %s", argv[i]);
    SIM_PRINT("\n");
  }

  char path[PATH_MAX_LEN] = "";
  // Descending shortens argc but not nprefix, so the difference is the number of words already
  // consumed. For "sim of child 5" at the "of" level, nprefix is 4 and argc 3: one word, "sim", is
  // put back and the path becomes "sim of".
  if (argc < nprefix) {
    for (int i = 0; i < nprefix - argc; i++) {
      if (i) safe_strcat(path, " ", sizeof path);
      safe_strcat(path, prefix[i], sizeof path);
    }
    safe_strcat(path, " ", sizeof path);
  }
  safe_strcat(path, argv[0], sizeof path);

  if (argc < 2) {
    List_SimCmdTable(interp, path, table);
    return SCT_UNKNOWN;
  }

  const char* word = argv[1];
  SimCmdTableEntry* entry = lookup_word(table, word);
  if (entry) {
    // The count leaves out the table's name and the command word. The check also runs before
    // descending, so an entry for a subtable needs a negative nargs to accept commands of varying
    // length.
    if (entry->nargs >= 0 && entry->nargs != argc - 2) {
      if (entry->help_string)
        SIM_TCLPRINT(interp, "Usage: %s %s %s", path, word, entry->help_string);
      else
        SIM_TCLPRINT(interp, "%s: incorrect number of arguments for %s", path, word);
      return SCT_KNOWN_BAD;
    }
    // An entry without a handler is a step to the next table; its word becomes argv[0] there.
    if (!entry->action) {
      if (entry->istable && entry->subtable)
        return Select_SimCmdTable(entry->subtable, nprefix, prefix, selector, interp, argc - 1,
                                  argv + 1);
      return SCT_KNOWN_BAD;
    }
    safe_strcat(path, " ", sizeof path);
    safe_strcat(path, word, sizeof path);
    // The handler sees the full path as its argv[0]; the caller's vector is
    // left as it was.
    std::vector<const char*> words(argv + 1, argv + argc);
    // The path is a local buffer, so a handler must not keep this pointer after it returns.
    words[0] = path;
    // A set obj_handle selects the handler form with the extra object argument. The casts are
    // unchecked, so an entry's handle and its function's signature must be registered to match.
    int rc;
    if (entry->obj_handle)
      rc = reinterpret_cast<simcmd_MethodP>(entry->action)(selector, entry->obj_handle, interp,
                                                           argc - 1, words.data());
    else
      rc = reinterpret_cast<simcmd_FunctionP>(entry->action)(selector, interp, argc - 1,
                                                             words.data());
    return rc == 0 ? SCT_OK : SCT_KNOWN_BAD;
  }

  // Reached after the table lookup failed, so a table's own entry wins over these words, even one
  // that "help" merely abbreviates.
  if (strcasecmp(word, "help") == 0) {
    List_SimCmdTable(interp, path, table);
    return SCT_OK;
  }
  // Five letters are enough, since "help" alone has been handled above.
  if (strncasecmp(word, "helpr", 5) == 0) {
    Print_SimCmdTree(interp, table);
    return SCT_OK;
  }
  if (strncasecmp(word, "reve", 4) == 0) {
    // Passes the word itself as argv[0], as the reveal handler reads reasons from index 1. When it
    // fails, control falls through to the "not found" message and the listing.
    if (toplevelreveal_Cmd(selector, interp, argc - 1, argv + 1) == 0) return SCT_OK;
  }
  SIM_TCLPRINT(interp, "%s: command %s not found\n", path, word);
  List_SimCmdTable(interp, path, table);
  return SCT_UNKNOWN;
}

int help_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  // Fixed text, independent of the tables and the hide mask: a new top-level command has to be
  // added here and in helprecursive_Cmd by hand.
  SIM_TCLPRINT(interp, "%s",
               "Available Commands\n"
               "\talias ->\n"
               "\tdefine ->\n"
               "\tdisplay ->\n"
               "\thelprecursive\n"
               "\tmodify ->\n"
               "\tquit\n"
               "\tsimdebug ->\n"
               "\tsimstop\n"
               "\ttrc [what] ...\n"
               "\ttrigger -> \n"
               "\tuint32_to_float [value]\n"
               "\tversion ->\n");
  return TCL_OK;
}

static void tree_section(Tcl_Interp* interp, const char* header, SimCmdTable* table, bool newline) {
  SIM_TCLPRINT(interp, "%s", header);
  // Walks separately for each section, so a subtable shared by two sections is expanded in both.
  // For a null table just the header appears.
  Print_SimCmdTree(interp, table);
  if (newline) SIM_TCLPRINT(interp, "\n");
}

int helprecursive_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Available Commands\n");
  tree_section(interp, "alias ->\n", aliasCmd_table, true);
  tree_section(interp, "trc ->\n", trcCmd_table, true);
  tree_section(interp, "define ->\n", defineCmd_table, true);
  tree_section(interp, "display ->\n", displayCmd_table, true);
  SIM_TCLPRINT(interp, "helprecursive\n");
  tree_section(interp, "modify ->\n", modifyCmd_table, true);
  SIM_TCLPRINT(interp, "quit\n");
  tree_section(interp, "simdebug ->\n", debugCmd_table, true);
  tree_section(interp, "simstop ->\n", simstopCmd_table, true);
  tree_section(interp, "trigger ->\n", triggerCmd_table, true);
  SIM_TCLPRINT(interp, "uint32_to_float [value]\n");
  // The last section gets no trailing newline.
  tree_section(interp, "version ->\n", versionCmd_table, false);
  return TCL_OK;
}

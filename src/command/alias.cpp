// Aliases: top-level Tcl commands that stand for a fixed command text followed
// by the words they are called with.
#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "command/command.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"

// Keeps the aliases in one linked list, where each entry is also the client data of a Tcl command
// with the alias's name. Creating an alias stores its text and registers alias_exec; calling it
// expands leading aliases in that text, adds the call's words and evaluates the result. The list
// entry and the Tcl command have to be made and removed together, because the command holds a bare
// pointer to the entry.
struct tcl_alias_info {
  tcl_alias_info* next;
  char name[64];
  char command[256];
  int busy;
};

static tcl_alias_info* alias_list = nullptr;
// Raised on each use and not lowered on deletion, so names AL_0, AL_1 and so on are not handed out
// twice.
static int alias_unique_count = 0;

extern "C" tcl_alias_info* find_alias(const char* name) {
  for (tcl_alias_info* a = alias_list; a; a = a->next)
    if (strcmp(a->name, name) == 0) return a;
  return nullptr;
}

// The Tcl command goes first, while the entry that holds its name and serves as its client data
// still exists. Walking the links rather than the entries lets the head be unlinked like any
// other.
static void remove_alias(Tcl_Interp* interp, tcl_alias_info* alias) {
  Tcl_DeleteCommand(interp, alias->name);
  for (tcl_alias_info** link = &alias_list; *link; link = &(*link)->next) {
    if (*link == alias) {
      *link = alias->next;
      break;
    }
  }
  PELKO_FREE(alias);
}

// Cuts the text to the room left and keeps the terminating zero; a full buffer is left alone.
static void append_limited(char* out, size_t size, const char* text) {
  size_t used = strlen(out);
  if (used + 1 >= size) return;
  snprintf(out + used, size - used, "%s", text);
}

// Expands an alias named by the text's first word, guarded against expanding
// an alias inside its own expansion.
static void expand_alias(const char* text, char* out, size_t size) {
  char first[64];
  size_t n = strcspn(text, " ");
  snprintf(first, sizeof first, "%.*s", (int)(n < 63 ? n : 63), text);
  tcl_alias_info* alias = find_alias(first);
  // With alias a = "b x" and alias b = "puts", running a finds "b", writes "puts" and then appends
  // the rest " x", giving "puts x". An entry already marked busy is copied as plain text, which
  // ends a cycle.
  if (alias && !alias->busy) {
    alias->busy = 1;
    expand_alias(alias->command, out, size);
    alias->busy = 0;
    append_limited(out, size, text + n);
  } else {
    append_limited(out, size, text);
  }
}

// Runs an alias. Its own text is a script fragment the user wrote; the words
// it is called with have already been substituted by Tcl, so they are added
// as list elements and can never be substituted a second time.
static int alias_exec(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
  tcl_alias_info* alias = static_cast<tcl_alias_info*>(data);
  alias->busy = 1;
  char buffer[1024] = "";
  expand_alias(alias->command, buffer, sizeof buffer);
  Tcl_Obj* script = Tcl_NewStringObj(buffer, -1);
  Tcl_IncrRefCount(script);
  for (int i = 1; i < argc; i++) {
    // A list of one element gets Tcl's quoting: the word "a b" is added as {a b} and stays one
    // word.
    Tcl_Obj* word = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, word, Tcl_NewStringObj(argv[i], -1));
    Tcl_AppendToObj(script, " ", 1);
    Tcl_AppendObjToObj(script, word);
    Tcl_DecrRefCount(word);
  }
  // Cleared before the evaluation so that the script can expand this alias again. The entry is not
  // used after this point, so the script may even delete it.
  alias->busy = 0;
  int rc = Tcl_EvalObjEx(interp, script, 0);
  Tcl_DecrRefCount(script);
  return rc;
}

static int make_alias(Tcl_Interp* interp, const char* name, int count, const char** words) {
  char text[256] = "";
  for (int i = 0; i < count; i++) {
    if (i) append_limited(text, sizeof text, " ");
    append_limited(text, sizeof text, words[i]);
  }
  // The appends cut at 255 characters, so a length of 255 may mean lost text. The longest command
  // accepted is therefore 254 characters.
  if (strlen(text) >= 255) {
    SIM_PRINT("Error! Command string is too long.");
    return 1;
  }
  tcl_alias_info* alias = TYPED_CALLOC(tcl_alias_info, 1);
  snprintf(alias->name, sizeof alias->name, "%s", name);
  snprintf(alias->command, sizeof alias->command, "%s", text);
  alias->next = alias_list;
  alias_list = alias;
  Tcl_CreateCommand(interp, alias->name, alias_exec, alias, nullptr);
  SIM_TCLPRINT(interp, "%s", alias->name);
  return 0;
}

static int alias_create_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 3) {
    SIM_TCLPRINT(interp, "create {alias_name} {cmdstring}\n");
    return 0;
  }
  const char* name = argv[1];
  // The old alias is removed before the check below, because its own Tcl command would otherwise
  // make the name look taken.
  if (tcl_alias_info* old = find_alias(name)) remove_alias(interp, old);
  Tcl_CmdInfo info;
  if (Tcl_GetCommandInfo(interp, name, &info)) {
    SIM_PRINT("Error! alias name %s is already a defined Tcl command.", name);
    return 1;
  }
  return make_alias(interp, name, argc - 2, argv + 2);
}

static int alias_create_unique_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    SIM_TCLPRINT(interp, "create_unique {cmdstring}\n");
    return 0;
  }
  char name[64];
  snprintf(name, sizeof name, "AL_%d", alias_unique_count++);
  return make_alias(interp, name, argc - 1, argv + 1);
}

static int alias_delete_Cmd(void*, Tcl_Interp* interp, int, const char** argv) {
  if (tcl_alias_info* alias = find_alias(argv[1])) remove_alias(interp, alias);
  return 0;
}

static int alias_list_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  for (tcl_alias_info* a = alias_list; a; a = a->next)
    SIM_TCLPRINT(interp, "%s {%s} ", a->name, a->command);
  return 0;
}

extern "C" SimCmdTable* build_aliasCmd_table(void) {
  SimCmdTable* t = Init_SimCmdTable("alias");
  ADD_CMD(t, "create", alias_create_Cmd, -1, "{alias_name} {cmdstring}");
  ADD_CMD(t, "create_unique", alias_create_unique_Cmd, -1, "{cmdstring}");
  ADD_CMD(t, "delete", alias_delete_Cmd, 1, "{alias_name}");
  ADD_CMD(t, "list", alias_list_Cmd, 0, nullptr);
  return t;
}

extern "C" int alias_Cmd(ClientData data, Tcl_Interp* interp, int argc, const char** argv) {
  SimCmdContext context;
  Init_SimCmdContext(&context, argc, argv);
  return Select_SimCmdTable(aliasCmd_table, argc, argv, data, interp, argc, argv) == SCT_OK
             ? TCL_OK
             : TCL_ERROR;
}

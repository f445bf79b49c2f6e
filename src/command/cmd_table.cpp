// Command tables: named, sorted lists of entries that run a handler or lead
// to a further table. Together they form the command tree the dispatcher walks.
#include "command/command.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/alloc.h"
#include "foundation/messages.h"

sct_hide_mask sct_global_hide_mask = 0xFFFFFFFFu;

SimCmdTable *simCmd_table, *defineCmd_table, *debugCmd_table, *trcCmd_table, *triggerCmd_table,
    *simstopCmd_table, *versionCmd_table, *modifyCmd_table, *displayCmd_table, *aliasCmd_table,
    *simtopPropertyListCmd_table;

// The revealed case needs its own branch, because reason - 1 would wrap below zero and the shift
// count would be out of range. SCT_HR_HIDE_PUBLIC, which is 4, gives 1 << 3, or 8.
sct_hide_mask sct_mask_of_reason(sct_hide_reason reason) {
  return reason == SCT_HR_REVEALED ? 0u : 1u << (reason - 1);
}

// The list and the beenhere mark rely on the zeroed allocation: a new table is empty and
// unvisited. A null name is stored as an empty string, so messages can print the name without a
// check.
SimCmdTable* Init_SimCmdTable(const char* name) {
  SimCmdTable* table = TYPED_CALLOC(SimCmdTable, 1);
  table->name = REMEMBER_STRING(name ? name : "");
  return table;
}

// strcasecmp's order: names that differ in their first letter (case
// ignored) are told apart without the call. Start-up fills tables of
// hundreds of entries, each added after a search of its table.
static int name_order(const char* a, const char* b) {
  // The casts matter because tolower is undefined for negative char values other than EOF. "run"
  // against "stop" gives 'r' - 's', or -1, at once; "Step" against "stop" ties on the first letter
  // and goes to strcasecmp.
  int x = tolower((unsigned char)a[0]), y = tolower((unsigned char)b[0]);
  return x != y ? x - y : strcasecmp(a, b);
}

// Commands come first, then tables; each group in case-insensitive name order,
// equal names in order of insertion.
static void insert_sorted(SimCmdTable* table, SimCmdTableEntry* entry) {
  // link points at the pointer to be changed, either the list head or some next field, so
  // inserting at the front, in the middle or at the end is the same two assignments.
  SimCmdTableEntry** link = &table->list;
  while (*link) {
    SimCmdTableEntry* at = *link;
    // A command stops at the first table whatever its name, while a table passes every command.
    // With commands run and stop before table mem, a command trace lands between stop and mem, and
    // a table cpu lands just before mem. Testing for > 0 rather than >= 0 puts an equal name after
    // the older one.
    if (!entry->istable) {
      if (at->istable || name_order(at->name, entry->name) > 0) break;
    } else if (at->istable && name_order(at->name, entry->name) > 0) {
      break;
    }
    link = &at->next;
  }
  entry->next = *link;
  *link = entry;
}

// An entry and its name in one allocation: start-up makes about a thousand.
static char* inline_name(SimCmdTableEntry* entry) { return reinterpret_cast<char*>(entry + 1); }

static SimCmdTableEntry* new_entry(const char* name) {
  // The count includes the terminating zero, so the memcpy below copies a complete string into the
  // space behind the entry.
  size_t n = name ? strlen(name) + 1 : 0;
  auto* entry = static_cast<SimCmdTableEntry*>(
      pelko_zalloc(sizeof(SimCmdTableEntry) + n, 1, "SimCmdTableEntry", __FILE__, __LINE__));
  if (!entry) sim_do_panic(__FILE__, __LINE__, "out of memory for command %s", name ? name : "");
  if (name) entry->name = static_cast<char*>(memcpy(inline_name(entry), name, n));
  return entry;
}

// Case is ignored, so "Stop" finds "stop". The scan can't end early at a greater name, because the
// tables after the commands start their own alphabetical run. When names are equal the first in
// list order wins: a command before a table, then the older entry.
SimCmdTableEntry* Search_SimCmdTable(SimCmdTable* table, const char* name) {
  if (!table || !name) return nullptr;
  for (SimCmdTableEntry* e = table->list; e; e = e->next)
    if (name_order(e->name, name) == 0) return e;
  return nullptr;
}

// A duplicate is reported but still added. It goes behind an older command of the same name, which
// searches therefore keep finding, but ahead of a table of that name.
SimCmdTableEntry* add_simcommand(SimCmdTable* table, const char* name, simcmd_FunctionP action,
                                 const char*, int nargs, sct_hide_reason reason,
                                 const char* help_string, void*) {
  if (reason == SCT_HR_DEPRECATED || reason == SCT_HR_EXPERIMENTAL || reason == SCT_HR_GUI_ONLY)
    return nullptr;  // such commands do not exist in this system
  if (Search_SimCmdTable(table, name))
    sim_do_warning(WARN_MINOR, "2: duplicate command entry %s in command table %s", name,
                   table->name);
  SimCmdTableEntry* entry = new_entry(name);
  entry->action = reinterpret_cast<void*>(action);
  entry->hidden = sct_mask_of_reason(reason);
  entry->nargs = nargs;
  entry->help_string = help_string;
  insert_sorted(table, entry);
  return entry;
}

SimCmdTableEntry* add_sim_obj_method(SimCmdTable* table, const char* name, simcmd_MethodP action,
                                     const char*, void* obj_handle, int nargs,
                                     sct_hide_reason reason, const char* help_string, void*) {
  if (reason == SCT_HR_DEPRECATED || reason == SCT_HR_EXPERIMENTAL || reason == SCT_HR_GUI_ONLY)
    return nullptr;
  if (Search_SimCmdTable(table, name))
    sim_do_warning(WARN_MINOR, "1: duplicate command entry %s in command table %s", name,
                   table->name);
  SimCmdTableEntry* entry = new_entry(name);
  entry->action = reinterpret_cast<void*>(action);
  // The action's type is lost in the cast to void*, so a non-null handle is what marks it as a
  // method that takes the object as an extra argument.
  entry->obj_handle = obj_handle;
  entry->hidden = sct_mask_of_reason(reason);
  entry->nargs = nargs;
  entry->help_string = help_string;
  insert_sorted(table, entry);
  return entry;
}

SimCmdTableEntry* replace_sim_obj_method(SimCmdTable* table, const char* name,
                                         simcmd_MethodP action, const char* action_name,
                                         void* obj_handle, int nargs, sct_hide_reason reason,
                                         const char* help_string, void* usage) {
  // An existing entry is rewritten in place, so its address, name and list position stay the same
  // and no duplicate warning is raised.
  SimCmdTableEntry* entry = Search_SimCmdTable(table, name);
  if (!entry)
    return add_sim_obj_method(table, name, action, action_name, obj_handle, nargs, reason,
                              help_string, usage);
  entry->action = reinterpret_cast<void*>(action);
  entry->istable = 0;
  entry->hidden = sct_mask_of_reason(reason);
  entry->help_string = help_string;
  entry->nargs = nargs;
  entry->obj_handle = obj_handle;
  entry->subtable = nullptr;
  entry->beenhere = 0;
  return entry;
}

SimCmdTableEntry* add_simtable(SimCmdTable* table, const char* name, simcmd_FunctionP action,
                               const char*, simcmd_BuildP build, void* constraint,
                               sct_hide_reason reason, const char* help_string) {
  if (reason == SCT_HR_DEPRECATED || reason == SCT_HR_EXPERIMENTAL || reason == SCT_HR_GUI_ONLY)
    return nullptr;
  // Unlike commands, a duplicate table is refused, and this is checked before build runs so that
  // no subtable is created without an entry to hold it.
  if (Search_SimCmdTable(table, name)) {
    sim_do_warning(WARN_MINOR, "1: duplicate table entry %s in command table %s", name,
                   table->name);
    return nullptr;
  }
  // Without a builder the entry starts with no subtable; SimCmd_Get_SubTable creates one on first
  // request.
  SimCmdTable* sub = build ? build(constraint) : nullptr;
  SimCmdTableEntry* entry = new_entry(name);
  entry->action = reinterpret_cast<void*>(action);
  entry->istable = 1;
  entry->hidden = sct_mask_of_reason(reason);
  entry->nargs = -1;
  entry->help_string = help_string;
  entry->subtable = sub;
  insert_sorted(table, entry);
  return entry;
}

// The subtable is linked, not copied, so the same table may hang under several entries and later
// additions to it show under each of them.
SimCmdTableEntry* connect_subtable(SimCmdTable* table, const char* name, SimCmdTable* subtable,
                                   sct_hide_reason reason, const char* help_string, void*) {
  if (reason == SCT_HR_DEPRECATED || reason == SCT_HR_EXPERIMENTAL || reason == SCT_HR_GUI_ONLY)
    return nullptr;
  if (Search_SimCmdTable(table, name)) {
    sim_do_warning(WARN_MINOR, "2: duplicate table entry %s in command table %s", name,
                   table->name);
    return nullptr;
  }
  SimCmdTableEntry* entry = new_entry(name);
  entry->istable = 1;
  entry->hidden = sct_mask_of_reason(reason);
  entry->nargs = -1;
  entry->help_string = help_string;
  entry->subtable = subtable;
  insert_sorted(table, entry);
  return entry;
}

// The name must already be in the table: a missing entry is a panic, not a null result.
SimCmdTable* SimCmd_Get_SubTable(SimCmdTable* table, const char* name) {
  SimCmdTableEntry* entry = Search_SimCmdTable(table, name);
  if (!entry)
    sim_do_panic(__FILE__, __LINE__, "No sub-table %s found in command table %s", name,
                 table ? table->name : "(null)");
  if (!entry->subtable) {
    entry->subtable = Init_SimCmdTable(name);
    // collect_tables follows a subtable only when this flag is set, so it has to be set together
    // with the pointer.
    entry->istable = 1;
  }
  return entry->subtable;
}

// This overwrites the mask instead of adding a bit. Null is accepted, so the result of a
// registration function can be passed straight in even when the entry was declined.
void SetHiddenNonPublic(SimCmdTableEntry* entry) {
  if (entry) entry->hidden = sct_mask_of_reason(SCT_HR_HIDE_PUBLIC);
}

// Frees every table reachable from table exactly once, even when a subtable
// hangs under several entries or the attachments form a cycle. Tables are
// collected first and freed last, so no table is examined after it is freed.
static void collect_tables(SimCmdTable* table, std::vector<SimCmdTable*>& tables,
                           std::vector<SimCmdTableEntry*>& entries) {
  // The mark is set before any descent, so a cycle leading back here finds it set and stops.
  table->beenhere = 1;
  tables.push_back(table);
  SimCmdTableEntry* entry = table->list;
  table->list = nullptr;
  while (entry) {
    SimCmdTableEntry* next = entry->next;
    entry->next = nullptr;
    if (!entry->beenhere) {
      entry->beenhere = 1;
      entries.push_back(entry);
    }
    if (entry->istable) {
      SimCmdTable* sub = entry->subtable;
      entry->istable = 0;
      entry->subtable = nullptr;
      // The recursion reuses both vectors, and the next pointer was saved before the entry was
      // unlinked, so the walk resumes correctly afterwards.
      if (sub && !sub->beenhere) collect_tables(sub, tables, entries);
    }
    entry = next;
  }
}

void Quit_SimCmdTable(SimCmdTable* table) {
  // At process exit the tables are only memory, which the system takes back:
  // walking some thousand entries to free nothing is skipped.
  if (!table || pelko_memory_kept_until_exit()) return;
  std::vector<SimCmdTable*> tables;
  std::vector<SimCmdTableEntry*> entries;
  collect_tables(table, tables, entries);
  for (SimCmdTableEntry* entry : entries) {
    // A name stored behind its entry goes with the entry's own block and must not be released
    // separately; only a name held elsewhere is.
    if (entry->name != inline_name(entry)) FORGET_STRING(entry->name);
    PELKO_FREE(entry);
  }
  for (SimCmdTable* t : tables) {
    FORGET_STRING(t->name);
    PELKO_FREE(t);
  }
}

// Only the pointer to the words is kept, so argv must outlive the context.
void Init_SimCmdContext(SimCmdContext* context, int argc, const char** argv) {
  context->argc = argc;
  context->argv = argv;
}

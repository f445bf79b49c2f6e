// Commands on a processor's translation caches: the ERATs and TLB shown as
// Tcl lists, a thread's SLB as a table, and the Tcl procedures attached to an
// ERAT or a TLB that the memory system calls when it adds, finds or
// invalidates an entry. ERATs and TLBs are chosen by a regular expression on
// their names, so one command reaches several arrays.
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "command/command_internal.h"
#include "command/object_cmds.h"
#include "foundation/device_registry.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

Selector* sel(void* s) { return static_cast<Selector*>(s); }

// The 24-byte buffer has room for the 18 characters of "0x" plus 16 digits and the terminator. The
// new object has no references yet, so the list it is appended to becomes its owner.
Tcl_Obj* hex_obj(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "0x%016lX", (unsigned long)v);
  return Tcl_NewStringObj(text, -1);
}

// Appending needs a list that nobody else shares, since Tcl panics on a shared one. The builders
// here keep to that by filling each list before it is handed on. A null interpreter only means
// that no error text is left behind.
void append_word(Tcl_Obj* list, const char* word) {
  Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(word, -1));
}

// The pattern compiled once; a pattern that is not a regular expression is
// reported and the command fails.
struct NameMatcher {
  Tcl_Interp* interp;
  // Owned by Tcl and not to be freed here. Each command compiles its pattern again and uses the
  // handle only while it runs.
  Tcl_RegExp re;
  // The search is not anchored: the pattern "1" finds a name ending in "10" as well as one ending
  // in "1", unless the user writes ^ and $. Tcl_RegExpExec gives 0 for no match and -1 for an
  // error, so comparing with 1 treats an error as no match. An array without a name is not
  // matched.
  bool matches(const char* name) const {
    return name && Tcl_RegExpExec(interp, re, name, name) == 1;
  }
};

// On failure Tcl leaves its own message in the interpreter's result, so callers just return 1 and
// must not overwrite it.
bool compile_pattern(Tcl_Interp* interp, const char* pattern, NameMatcher* m) {
  m->interp = interp;
  m->re = Tcl_RegExpCompile(interp, pattern);
  return m->re != nullptr;
}

// Visits the selected processor's instruction ERATs, then its data ERATs.
template <typename F>
void for_each_erat(ProcessorState* p, F&& visit) {
  // A null array is skipped whatever its count says.
  for (uint32_t i = 0; p->ierats && i < p->num_ierats; i++) visit(&p->ierats[i]);
  for (uint32_t i = 0; p->derats && i < p->num_derats; i++) visit(&p->derats[i]);
}

// Visits the TLB of every processor of the selected machine, in the order of
// the device registry.
template <typename F>
void for_each_tlb(GenericMachine* m, F&& visit) {
  // Without a machine or a device manager nothing is visited, and the command's list stays empty.
  if (!m || !m->devmgr) return;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(m->devmgr, "Processor");
  uint32_t n = DeviceMgr__GetDeviceCount(m->devmgr, major);
  for (uint32_t i = 0; i < n; i++) {
    auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devmgr, major, i));
    // Registry slots that are empty and processors without a TLB are passed over, so the visitor
    // can use its pointer without a test.
    if (p && p->tlb) visit(p->tlb);
  }
}

// A flat list of key and value, "0 <dw0> 1 <dw1>", which a script can read as a dictionary. The
// entry builders nest it under their "pte" key.
Tcl_Obj* pte_obj(uint64_t dw0, uint64_t dw1) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  append_word(l, "0");
  Tcl_ListObjAppendElement(nullptr, l, hex_obj(dw0));
  append_word(l, "1");
  Tcl_ListObjAppendElement(nullptr, l, hex_obj(dw1));
  return l;
}

// Keys and values alternate, so the order of the appends is the format scripts see: each word must
// be followed at once by its value.
Tcl_Obj* erat_entry_obj(const ERAT_Entry& e) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  append_word(l, "thread");
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewIntObj(e.thread_id));
  append_word(l, "ea");
  Tcl_ListObjAppendElement(nullptr, l, hex_obj(e.axd.ea));
  append_word(l, "ra");
  Tcl_ListObjAppendElement(nullptr, l, hex_obj(e.axd.pa));
  append_word(l, "pte");
  Tcl_ListObjAppendElement(nullptr, l, pte_obj(e.pte.upper, e.pte.lower));
  append_word(l, "access");
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewWideIntObj((Tcl_WideInt)e.lastaccess));
  return l;
}

// The rows of an ERAT that hold entries: row number, then the list of
// column number and entry pairs.
Tcl_Obj* erat_rows_obj(const ERAT_Struct* erat) {
  Tcl_Obj* rows = Tcl_NewListObj(0, nullptr);
  // The tests for null count and table sit in the loop condition, so an ERAT without storage gives
  // an empty list, not an error.
  for (int r = 0; erat->count && erat->ERAT_Table && r < erat->rows; r++) {
    if (erat->count[r] <= 0) continue;
    Tcl_Obj* entries = Tcl_NewListObj(0, nullptr);
    // The entries in use fill a row from column 0, so count[r] is both their number and the end of
    // the scan. Columns past it are not shown.
    for (int c = 0; c < erat->count[r]; c++) {
      Tcl_ListObjAppendElement(nullptr, entries, Tcl_NewIntObj(c));
      // Rows lie one after another, each 2^colshift entries long: with colshift 2, row 3 column 1
      // is entry (3 << 2) + 1 = 13. The row is widened to 64 bits before the shift so that the
      // index is not computed in int.
      Tcl_ListObjAppendElement(
          nullptr, entries, erat_entry_obj(erat->ERAT_Table[((int64_t)r << erat->colshift) + c]));
    }
    Tcl_ListObjAppendElement(nullptr, rows, Tcl_NewIntObj(r));
    Tcl_ListObjAppendElement(nullptr, rows, entries);
  }
  return rows;
}

// Same alternating shape as erat_entry_obj. The valid flag is printed too, although tlb_groups_obj
// passes in only entries that have it set.
Tcl_Obj* tlb_entry_obj(const TLB_ENTRY_t& e) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  append_word(l, "valid");
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewIntObj(e._V));
  append_word(l, "tag");
  Tcl_ListObjAppendElement(nullptr, l, hex_obj(e.tag));
  append_word(l, "lpidr");
  Tcl_ListObjAppendElement(nullptr, l, Tcl_ObjPrintf("%d", (int)e.tlb_lpidr));
  append_word(l, "B");
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewIntObj(e.segment_size));
  append_word(l, "pte");
  Tcl_ListObjAppendElement(nullptr, l, pte_obj(e.tlb_pte.upper, e.tlb_pte.lower));
  append_word(l, "access");
  Tcl_ListObjAppendElement(nullptr, l, Tcl_NewWideIntObj((Tcl_WideInt)e.tlb_time_of_last_use));
  return l;
}

// The congruence groups of a TLB that hold valid entries: group number, then
// the list of position and entry pairs of its valid entries.
Tcl_Obj* tlb_groups_obj(const TLB* tlb) {
  Tcl_Obj* groups = Tcl_NewListObj(0, nullptr);
  if (!tlb->tlbe || tlb->associativity <= 0) return groups;
  // A group is a contiguous run of per_group entries. With 1024 entries and associativity 4 a run
  // is 256 long, and position 5 of group 2 is entry 2 * 256 + 5 = 517. If there are fewer entries
  // than the associativity, per_group is 0 and the loop does not start.
  int per_group = tlb->entries / tlb->associativity;
  for (int g = 0; per_group > 0 && g < tlb->associativity; g++) {
    Tcl_Obj* entries = Tcl_NewListObj(0, nullptr);
    bool any = false;
    for (int i = 0; i < per_group; i++) {
      const TLB_ENTRY_t& e = tlb->tlbe[g * per_group + i];
      if (!e._V) continue;
      any = true;
      // The position within the group is kept, so gaps in the numbers show where invalid entries
      // lie.
      Tcl_ListObjAppendElement(nullptr, entries, Tcl_NewIntObj(i));
      Tcl_ListObjAppendElement(nullptr, entries, tlb_entry_obj(e));
    }
    if (!any) {
      // This list was never attached to anything and has no other owner. Dropping a reference on a
      // fresh object frees it; without this, each empty group would leak a list.
      Tcl_DecrRefCount(entries);
      continue;
    }
    Tcl_ListObjAppendElement(nullptr, groups, Tcl_NewIntObj(g));
    Tcl_ListObjAppendElement(nullptr, groups, entries);
  }
  return groups;
}

// ERAT and TLB trigger descriptions share one shape; both are released by
// the memory system with free(), so they are made with malloc.
template <typename Desc>
void trigger_set(Desc** slot, const char* proc) {
  // An existing description is reused, so setting a second procedure replaces the first. Zeroed
  // memory matters here: the free of tcl_proc below must see null the first time.
  if (!*slot) *slot = static_cast<Desc*>(calloc(1, sizeof(Desc)));
  if (!*slot) return;
  free((*slot)->tcl_proc);
  (*slot)->tcl_proc = strdup(proc);
  (*slot)->enable = 1;
}

// An array that never had a trigger is left out of the list. One whose trigger was cleared still
// has its description and appears as "enable 0 proc none".
template <typename Desc>
void trigger_list_entry(Tcl_Obj* list, const char* name, const Desc* d) {
  if (!d) return;
  Tcl_Obj* desc = Tcl_NewListObj(0, nullptr);
  append_word(desc, "enable");
  Tcl_ListObjAppendElement(nullptr, desc, Tcl_NewIntObj(d->enable ? 1 : 0));
  append_word(desc, "proc");
  append_word(desc, d->tcl_proc ? d->tcl_proc : "none");
  append_word(list, name);
  Tcl_ListObjAppendElement(nullptr, list, desc);
}

enum class TriggerOp { List, Set, Clear, Enable, Disable };

// One switch serves both kinds of array. Only List adds to the list, and only Set may create a
// description, which is why it takes the slot and not the pointer read from it.
template <typename Desc>
void trigger_apply(TriggerOp op, Tcl_Obj* list, const char* name, Desc** slot, const char* proc) {
  Desc* d = *slot;
  switch (op) {
    case TriggerOp::List:
      trigger_list_entry(list, name, d);
      return;
    case TriggerOp::Set:
      trigger_set(slot, proc);
      return;
    case TriggerOp::Clear:
      if (!d) return;
      free(d->tcl_proc);
      // The description itself stays allocated and attached. The pointer must become null, because
      // a later Set or Clear frees it again.
      d->tcl_proc = nullptr;
      d->enable = 0;
      return;
    case TriggerOp::Enable:
      // Enabling or disabling an array that has no description does nothing and is not reported.
      if (d) d->enable = 1;
      return;
    case TriggerOp::Disable:
      if (d) d->enable = 0;
      return;
  }
}

// A procedure being set must exist: a misspelt name would otherwise fail
// each time the array's trigger fires.
bool procedure_known(Tcl_Interp* interp, TriggerOp op, const char** argv) {
  Tcl_CmdInfo info;
  // The order of the test matters: argv[2] is read only for Set, the one operation registered with
  // a second argument. Any Tcl command is accepted, built-in ones included, not just procedures.
  if (op != TriggerOp::Set || Tcl_GetCommandInfo(interp, argv[2], &info)) return true;
  SIM_TCLPRINT(interp, "%s: there is no procedure named '%s'", argv[0], argv[2]);
  return false;
}

// The selection, the pattern and the procedure name are all checked before the first array is
// touched, so a failing command changes no trigger. Operations other than List end with an empty
// list as their result, as does a pattern that matches nothing.
int erat_trigger(void* s, Tcl_Interp* interp, const char** argv, TriggerOp op) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  NameMatcher m;
  if (!compile_pattern(interp, argv[1], &m) || !procedure_known(interp, op, argv)) return 1;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  const char* proc = op == TriggerOp::Set ? argv[2] : nullptr;
  for_each_erat(p, [&](ERAT_Struct* e) {
    if (m.matches(e->name)) trigger_apply(op, list, e->name, &e->trig, proc);
  });
  Tcl_SetObjResult(interp, list);
  return 0;
}

// Unlike erat_trigger, which stays within the selected processor, this reaches the TLBs of all the
// machine's processors. A processor must still be selected for the command to run.
int tlb_trigger(void* s, Tcl_Interp* interp, const char** argv, TriggerOp op) {
  GenericMachine* machine = select_machine(sel(s));
  if (!machine || !select_processor(sel(s))) return 1;
  NameMatcher m;
  if (!compile_pattern(interp, argv[1], &m) || !procedure_known(interp, op, argv)) return 1;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  const char* proc = op == TriggerOp::Set ? argv[2] : nullptr;
  for_each_tlb(machine, [&](TLB* t) {
    if (m.matches(t->name)) trigger_apply(op, list, t->name, &t->trig, proc);
  });
  Tcl_SetObjResult(interp, list);
  return 0;
}

}  // namespace

extern "C" {

// The result alternates ERAT name and row list. A matching ERAT that holds no entries still
// appears, with an empty list.
int ERAT_DisplayMatchingCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  NameMatcher m;
  if (!compile_pattern(interp, argv[1], &m)) return 1;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for_each_erat(p, [&](ERAT_Struct* e) {
    if (!m.matches(e->name)) return;
    append_word(list, e->name);
    Tcl_ListObjAppendElement(nullptr, list, erat_rows_obj(e));
  });
  Tcl_SetObjResult(interp, list);
  return 0;
}

// Reports on every processor's TLB in the selected machine, not just the selected processor's, as
// name and group list in turn.
int TLB_DisplayMatchingCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* machine = select_machine(sel(s));
  if (!machine || !select_processor(sel(s))) return 1;
  NameMatcher m;
  if (!compile_pattern(interp, argv[1], &m)) return 1;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for_each_tlb(machine, [&](TLB* t) {
    if (!m.matches(t->name)) return;
    append_word(list, t->name);
    Tcl_ListObjAppendElement(nullptr, list, tlb_groups_obj(t));
  });
  Tcl_SetObjResult(interp, list);
  return 0;
}

// Prints text where the ERAT and TLB displays return a list. The argument is "valid" in any letter
// case, "all" in lower case only, or the number of one entry.
int PPC_DisplaySLBCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  SLB* slb = reinterpret_cast<SLB*>(t->slb_table);
  // Both bounds are inclusive: a table of 32 entries runs from 0 to 31, and a single number sets
  // both to the same value.
  int first = 0, last = t->slb_entries - 1;
  bool valid_only = strcasecmp(argv[1], "valid") == 0;
  if (!valid_only && strcmp(argv[1], "all") != 0) {
    int ok = 0;
    int64_t n = (int64_t)STRING2INT_rc(argv[1], &ok);
    // Checked on the 64-bit value, before it is narrowed to int. A thread without a table is
    // refused here, whereas "valid" and "all" then print only the heading.
    if (n < 0 || n >= t->slb_entries || !slb) {
      SIM_TCLPRINT(interp, "Error: (%s) : Invalid SLB number found:%s", argv[0], argv[1]);
      return 1;
    }
    first = last = (int)n;
  }
  SIM_TCLPRINT(interp, " #        VSID              ESID         Ks Kp N  L  C  V  LP B\n");
  for (int i = first; slb && i <= last; i++) {
    const SLB& e = slb[i];
    // The filter applies to "valid" alone, so an entry asked for by number is printed even if its
    // valid bit is clear.
    if (valid_only && !e._V) continue;
    SIM_TCLPRINT(interp, "%2d 0x%016lX 0x%016lX %d  %d  %d  %d  %d  %d  %d  %d\n", i,
                 (unsigned long)e.vsid_unshifted, (unsigned long)e.esid_unshifted, e.Ks, e.Kp, e.N,
                 e.L, e.s_class, e._V, e.LP, e.B);
  }
  return 0;
}

// Each use defines one command handler that fixes the operation and passes the rest on. The
// argument count is dropped, so the shared functions rely on the counts given when the commands
// are registered.
#define TRIGGER_HANDLER(name, fn, op) \
  int name(void* s, Tcl_Interp* interp, int, const char** argv) { return fn(s, interp, argv, op); }
TRIGGER_HANDLER(ERAT_TriggerListMatchingCmd, erat_trigger, TriggerOp::List)
TRIGGER_HANDLER(ERAT_TriggerSetMatchingCmd, erat_trigger, TriggerOp::Set)
TRIGGER_HANDLER(ERAT_TriggerClearMatchingCmd, erat_trigger, TriggerOp::Clear)
TRIGGER_HANDLER(ERAT_TriggerEnableMatchingCmd, erat_trigger, TriggerOp::Enable)
TRIGGER_HANDLER(ERAT_TriggerDisableMatchingCmd, erat_trigger, TriggerOp::Disable)
TRIGGER_HANDLER(TLB_TriggerListMatchingCmd, tlb_trigger, TriggerOp::List)
TRIGGER_HANDLER(TLB_TriggerSetMatchingCmd, tlb_trigger, TriggerOp::Set)
TRIGGER_HANDLER(TLB_TriggerClearMatchingCmd, tlb_trigger, TriggerOp::Clear)
TRIGGER_HANDLER(TLB_TriggerEnableMatchingCmd, tlb_trigger, TriggerOp::Enable)
TRIGGER_HANDLER(TLB_TriggerDisableMatchingCmd, tlb_trigger, TriggerOp::Disable)
#undef TRIGGER_HANDLER

SimCmdTable* build_ERAT_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ERAT");
  ADD_CMD(t, "display", ERAT_DisplayMatchingCmd, 1, "{pattern}");
  return t;
}

SimCmdTable* build_TLB_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("TLB");
  ADD_CMD(t, "display", TLB_DisplayMatchingCmd, 1, "{pattern}");
  return t;
}

// The number given to ADD_CMD agrees with the placeholders in its usage text: 2 for "set", 1 for
// the others. The handlers index argv without testing its length, so a handler that starts to read
// another argument needs its number raised here.
SimCmdTable* build_ERAT_TriggerTable(void*) {
  SimCmdTable* t = Init_SimCmdTable("ERAT_Trigger");
  ADD_CMD(t, "list", ERAT_TriggerListMatchingCmd, 1, "{pattern}");
  ADD_CMD(t, "set", ERAT_TriggerSetMatchingCmd, 2, "{pattern} {tcl-proc}");
  ADD_CMD(t, "clear", ERAT_TriggerClearMatchingCmd, 1, "{pattern}");
  ADD_CMD(t, "enable", ERAT_TriggerEnableMatchingCmd, 1, "{pattern}");
  ADD_CMD(t, "disable", ERAT_TriggerDisableMatchingCmd, 1, "{pattern}");
  return t;
}

SimCmdTable* build_TLB_TriggerTable(void*) {
  SimCmdTable* t = Init_SimCmdTable("TLB_Trigger");
  ADD_CMD(t, "list", TLB_TriggerListMatchingCmd, 1, "{pattern}");
  ADD_CMD(t, "set", TLB_TriggerSetMatchingCmd, 2, "{pattern} {tcl-proc}");
  ADD_CMD(t, "clear", TLB_TriggerClearMatchingCmd, 1, "{pattern}");
  ADD_CMD(t, "enable", TLB_TriggerEnableMatchingCmd, 1, "{pattern}");
  ADD_CMD(t, "disable", TLB_TriggerDisableMatchingCmd, 1, "{pattern}");
  return t;
}

}  // extern "C"

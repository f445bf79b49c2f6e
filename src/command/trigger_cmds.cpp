// The trigger commands: attach Tcl procedures to PC and real-PC addresses,
// memory ranges, cycle counts, process ids, system calls, console text and the
// named associative events, list them and take them off again. The commands
// only fill and read the trigger tables; the triggers fire later from the
// execution loop, the memory system or the console.
//
// Two trees: the "trigger" subtable of every machine and chip-module table,
// working on the machine's own table, and the top-level "trigger" command,
// holding only the associative events of the whole process.
#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "loaders/loaders.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "observe/triggers.h"
#include "tsim/tsim.h"
#include "turbo/turbo.h"

// The translator's view of the memory triggers, reset when linked in.

namespace {

// The selector is the opaque pointer each handler of the machine tree receives. The result can be
// null, so the commands that change a table test it before they add anything.
GenericMachine* machine_of(void* selector) {
  return select_machine(static_cast<Selector*>(selector));
}
// Null stands for both a missing machine and a machine without a trigger table.
TriggerTable* table_of(void* selector) {
  GenericMachine* M = machine_of(selector);
  return M ? M->triggerTable : nullptr;
}

// A number word: base 0 (decimal, 0x hexadecimal, leading 0 octal), the whole
// word a number; an empty word reads as 0.
bool read_number(const char* word, uint64_t* out) {
  // A missing word and an empty one both succeed with 0, so an empty address or key means number 0
  // and not an error.
  if (!word || !*word) {
    *out = 0;
    return true;
  }
  char* end = nullptr;
  // strtoull does not clear errno on success, so an old error must be wiped first or a good number
  // would be refused. A number too large for 64 bits sets it and is refused.
  errno = 0;
  *out = std::strtoull(word, &end, 0);
  // "0x10" gives 16 and "010" gives 8. "12ab" fails because end stops at the a, and "main" fails
  // because end never moves. The output may have been written even when the answer is false.
  return end != word && *end == 0 && errno == 0;
}

// Names live in fixed arrays of TRG_NAME_LEN bytes. A longer name is cut to TRG_NAME_LEN - 1
// characters and still ends in a null; a null source becomes the empty string.
void copy_name(char* to, const char* from) {
  std::snprintf(to, TRG_NAME_LEN, "%s", from ? from : "");
}

// A trigger's procedure must exist when the trigger is set: a misspelt name
// would otherwise fail each time the trigger fires. The first word of the
// procedure text names the command (the rest are fixed arguments); an empty
// text calls nothing.
bool procedure_known(Tcl_Interp* interp, const char* path, const char* procedure) {
  // For the text "log 5" the list has two words and only "log" is looked up. Text that is not a
  // well-formed Tcl list gets count -1, which keeps it apart from an empty list with count 0.
  int count = 0;
  const char** words = nullptr;
  // Without an interpreter the split leaves no error text of its own, so the message further down
  // is the only one.
  if (Tcl_SplitList(nullptr, procedure, &count, &words) != TCL_OK) count = -1;
  // The word is copied out because Tcl_SplitList returns the pointers and strings in one block,
  // which is freed on the next line.
  std::string first = count > 0 ? words[0] : "";
  if (words) Tcl_Free((char*)words);
  if (count == 0) return true;
  Tcl_CmdInfo info;
  // The lookup asks the interpreter for a command of any sort, so a built-in command passes as
  // well as a Tcl procedure.
  if (count > 0 && Tcl_GetCommandInfo(interp, first.c_str(), &info)) return true;
  // With a malformed list there is no first word to quote, so the whole text is shown instead.
  SIM_TCLPRINT(interp, "%s: there is no procedure named '%s'", path,
               count > 0 ? first.c_str() : procedure);
  return false;
}

// ----- PC and real-PC triggers -----

struct PC_Ops {
  // The functions of one address table, gathered so that set_pc, clear_pc, list_pc and show_pc can
  // serve PC and real-PC triggers alike. Each function pointer must belong to the same table,
  // since an entry found by one is handed to another.
  void (*add)(GenericMachine*, uint64_t, Trigger_FunctionP, void*);
  PC_TriggerEntry* (*search)(GenericMachine*, uint64_t);
  PC_TriggerEntry* (*first)(GenericMachine*);
  PC_TriggerEntry* (*next)(GenericMachine*, PC_TriggerEntry*);
  PC_TriggerEntry* (*remove)(GenericMachine*, uint64_t);
  void (*release)(PC_TriggerEntry*);
  // Also the mark of ownership: an entry with this callback carries a remembered procedure string
  // as its data, and other entries are not read that way.
  Trigger_FunctionP callback;
  const char* list_format;
  bool effective;  // effective addresses, which a symbol of the loaded program may name
};
// The initialisers are positional, so a new field in PC_Ops must be given at the same place in
// both tables.
const PC_Ops pc_ops{Trigger_PC__Add,     Trigger_PC__Search, Trigger_PC__First,
                    Trigger_PC__Next,    Trigger_PC__Remove, Trigger_PC__Delete,
                    pc_trigger_callback, "0x%016lX",         true};
// Real addresses accept numbers only, because the last field is false and read_address then never
// tries a symbol.
const PC_Ops realpc_ops{Trigger_RealPC__Add,
                        Trigger_RealPC__Search,
                        Trigger_RealPC__First,
                        Trigger_RealPC__Next,
                        Trigger_RealPC__Remove,
                        Trigger_RealPC__Delete,
                        realpc_trigger_callback,
                        "0x%016lX ",
                        false};

// The procedure of an entry the commands made, else null.
const char* pc_procedure(const PC_Ops& ops, PC_TriggerEntry* e) {
  // The callback is compared before the cast, because cb_data is a string only for entries set by
  // set_pc. Callers treat null as "not ours" and neither print nor free the data.
  return (e && e->tevent.cb_func == ops.callback) ? static_cast<const char*>(e->tevent.cb_data)
                                                  : nullptr;
}

// An address word: a number, or for effective addresses the name of a symbol
// of the program the machine loaded (a function's name standing for where its
// calls arrive).
bool read_address(const PC_Ops& ops, GenericMachine* M, const char* word, uint64_t* address) {
  // The number reading comes first, so a symbol is looked up only when the word is not a number.
  // An empty word is already address 0 here.
  if (read_number(word, address)) return true;
  std::string why;
  return ops.effective && Program_Symbol_Address(M, word, address, &why);
}

// The command's message for a word that is no address, with the reason when
// the word names a symbol that stands for no one address.
void report_address(const PC_Ops& ops, Tcl_Interp* interp, const char* error, const char* word,
                    GenericMachine* M) {
  SIM_TCLPRINT(interp, error, word);
  uint64_t ignored;
  std::string why;
  // The lookup is run a second time just for its reason, which read_address drops. The address it
  // might give is thrown away.
  if (ops.effective && !Program_Symbol_Address(M, word, &ignored, &why) && !why.empty())
    SIM_TCLPRINT(interp, "(%s)", why.c_str());
}

// Sets one address trigger and answers the procedure now found there. The address, the procedure
// and the machine are checked in that order before the table is touched, so a refused command
// leaves earlier triggers as they were.
int set_pc(const PC_Ops& ops, const char* error, void* s, Tcl_Interp* interp, const char** argv) {
  GenericMachine* M = machine_of(s);
  uint64_t address;
  if (!read_address(ops, M, argv[1], &address)) {
    report_address(ops, interp, error, argv[1], M);
    return 1;
  }
  if (!procedure_known(interp, argv[0], argv[2])) return 1;
  if (!M || !M->triggerTable) return 1;
  // The entry gets a remembered copy of the procedure text, not argv's own, since argv belongs to
  // the running command. clear_pc or release_command_data gives that string back.
  ops.add(M, address, ops.callback, REMEMBER_STRING(argv[2]));
  // The answer is read back from the table instead of echoing argv[2], so it shows what a search
  // of this address really finds.
  const char* proc = pc_procedure(ops, ops.search(M, address));
  SIM_TCLPRINT(interp, "%s", proc ? proc : "");
  return 0;
}

// Takes off the triggers at one address, answering the procedures of those the commands made. An
// address without triggers gives an empty answer and still succeeds.
int clear_pc(const PC_Ops& ops, const char* error, void* s, Tcl_Interp* interp, const char** argv) {
  GenericMachine* M = machine_of(s);
  uint64_t address;
  if (!read_address(ops, M, argv[1], &address)) {
    report_address(ops, interp, error, argv[1], M);
    return 1;
  }
  // Removal repeats until nothing is left under the address, so several entries with the same key
  // all go.
  while (PC_TriggerEntry* e = ops.remove(M, address)) {
    if (const char* proc = pc_procedure(ops, e)) {
      // The string must be printed before it is forgotten, and the entry is released last because
      // proc was read out of it. An entry with another callback is released too, but its data is
      // left alone.
      SIM_TCLPRINT(interp, "%s", proc);
      FORGET_STRING(const_cast<char*>(proc));
    }
    ops.release(e);
  }
  return 0;
}

// Lists every address in the table's own order, including entries whose callback is not the
// commands' own.
int list_pc(const PC_Ops& ops, void* s, Tcl_Interp* interp) {
  GenericMachine* M = machine_of(s);
  bool first = true;
  for (PC_TriggerEntry* e = ops.first(M); e; e = ops.next(M, e)) {
    // The newline goes in front of each address but the first, so the answer has no empty last
    // line.
    if (!first) SIM_TCLPRINT(interp, "\n");
    SIM_TCLPRINT(interp, ops.list_format, (unsigned long)e->header.key1);
    first = false;
  }
  return 0;
}

int show_pc(const PC_Ops& ops, void* s, Tcl_Interp* interp, const char** argv) {
  GenericMachine* M = machine_of(s);
  uint64_t address;
  if (!read_address(ops, M, argv[1], &address)) {
    report_address(ops, interp, "pc trigger: error reading address (%s) ", argv[1], M);
    return 1;
  }
  // An address without a trigger, or with one the commands did not make, gives an empty answer and
  // success; only an unreadable address is an error.
  if (const char* proc = pc_procedure(ops, ops.search(M, address)))
    SIM_TCLPRINT(interp, "%s", proc);
  return 0;
}

// ----- memory triggers -----

constexpr const char* MEMORY_USAGE = "{start-addr} {end-addr} {pre-translate:0|1} {procedure-name}";
// The clear commands take only the range; the translation mode and the procedure are not part of
// what they match.
constexpr const char* MEMORY_CLEAR_USAGE = "{start-addr} {end-addr} ";

// Kind is 1 for reads, 2 for writes and 3 for both, as passed by the three handlers. All words are
// checked before anything is allocated, so the early returns have nothing to free.
int set_memory(int kind, void* s, Tcl_Interp* interp, const char** argv) {
  GenericMachine* M = machine_of(s);
  uint64_t addr1, addr2;
  int effective;
  if (!tclstr_to_uint64_t(interp, argv[1], &addr1, "addr1")) return 1;
  if (!tclstr_to_uint64_t(interp, argv[2], &addr2, "addr2")) return 1;
  if (!tclstr_to_int(interp, argv[3], &effective, "effective")) return 1;
  // tclstr_to_int lets any integer through, so 2 would be read without complaint and has to be
  // refused here.
  if (effective != 0 && effective != 1) {
    SIM_TCLPRINT(
        interp,
        "memory trigger: effective mode must be 0 for real mode, 1 for translation enabled.");
    return 1;
  }
  if (!procedure_known(interp, argv[0], argv[4])) return 1;
  if (!M || !M->triggerTable) return 1;
  // The data is a separate block because a memory trigger's callback needs both the procedure and
  // the kind, and because several table entries may point at the same block.
  cb_memory_data* data = TYPED_CALLOC(cb_memory_data, 1);
  if (!data) {
    SIM_TCLPRINT(interp, "internal error: memory trigger: failed to allocate trigger data");
    return 1;
  }
  data->proc = REMEMBER_STRING(argv[4]);
  data->kind = kind;
  Trigger_Memory__Add(M, addr1, addr2, effective, kind, memory_trigger_callback, data);
  // The translator keeps its own view of the memory triggers, so it is reset once the new range is
  // in the table.
  tt_memtrigger_reset();
  return 0;
}

// Tells whether an entry still in the machine's list points at this block. The comparison is by
// address, not by content: two triggers with the same procedure text have separate blocks.
bool data_in_use(GenericMachine* M, void* data) {
  TriggerTable* t = M ? M->triggerTable : nullptr;
  for (Memory_Trigger* r = t ? t->mtrigger_head : nullptr; r; r = r->next)
    if (r->tevent.cb_data == data) return true;
  return false;
}

// Takes off the triggers of one range and kind, answering one procedure a line. The range is
// passed on as typed, and what counts as a match is left to Trigger_Memory__Remove.
int clear_memory(int kind, void* s, Tcl_Interp* interp, const char** argv) {
  GenericMachine* M = machine_of(s);
  uint64_t addr1, addr2;
  if (!tclstr_to_uint64_t(interp, argv[1], &addr1, "addr1")) return 1;
  if (!tclstr_to_uint64_t(interp, argv[2], &addr2, "addr2")) return 1;
  bool first = true;
  while (Memory_Trigger* r = Trigger_Memory__Remove(M, addr1, addr2, kind)) {
    if (r->refcount > 0) continue;  // still referenced: taken off again next round
    if (r->tevent.cb_func == memory_trigger_callback) {
      auto* data = static_cast<cb_memory_data*>(r->tevent.cb_data);
      if (data) {
        SIM_TCLPRINT(interp, "%s%s", first ? "" : "\n", data->proc ? data->proc : "");
        first = false;
        // The entry is already out of the list at this point, so the scan sees only the others.
        // When two entries share a block, the first removal finds the second and keeps the block,
        // and the second removal frees it.
        if (!data_in_use(M, data)) {
          // The string goes before the block that holds its pointer.
          if (data->proc) FORGET_STRING(data->proc);
          PELKO_FREE(data);
        }
      }
    }
    Trigger_Memory__Delete(r);
  }
  return 0;
}

// ----- keyed tables: process ids, system calls and cycles -----

// A trigger kind whose entries are keyed by one number and name a procedure.
template <typename Entry>
struct Keyed_Ops {
  // Entry must have a header with key1 and key2, a proc array and a tevent, because the shared
  // routines use those fields directly. The element type ties each table to its own entry type at
  // compile time.
  Entry* (*first)(GenericMachine*);
  Entry* (*next)(GenericMachine*, Entry*);
  Entry* (*search)(GenericMachine*, uint64_t);
  Entry* (*remove)(GenericMachine*, uint64_t);
  void (*add)(GenericMachine*, Entry*);
  Trigger_FunctionP callback;
  // These texts are used as formats with one %s for the word typed, except what and entry_name,
  // which are plain words put into the allocation message.
  const char* what;        // "pid track", ...: the allocation message
  const char* entry_name;  // the entry in the allocation message
  const char* show_error;  // messages for a key that is not a number
  const char* set_error;
  const char* clear_error;
};
// The initialisers follow the field order of Keyed_Ops. The three error texts sit side by side
// with the same type, so a swap would compile and only show in the messages.
const Keyed_Ops<PID_TrackEntry> pid_ops{Trigger_PID__First,
                                        Trigger_PID__Next,
                                        Trigger_PID__Search,
                                        Trigger_PID__Remove,
                                        Trigger_PID__Add,
                                        pid_track_callback,
                                        "pid track",
                                        "PID track hash entry",
                                        "pid track display: error reading pid (%s) ",
                                        "pid track: error reading pid (%s) ",
                                        "PID track clear: error reading pid (%s) "};
// System calls use one wording for all three errors, so the message does not tell which command
// was given.
const Keyed_Ops<Syscall_Trigger_Entry> syscall_ops{
    Trigger_Syscall__First,
    Trigger_Syscall__Next,
    Trigger_Syscall__Search,
    Trigger_Syscall__Remove,
    Trigger_Syscall__Add,
    syscall_trigger_callback,
    "syscall_trigger",
    "Syscall Trigger hash entry",
    "syscall_trigger: error reading syscall number (%s) ",
    "syscall_trigger: error reading syscall number (%s) ",
    "syscall_trigger: error reading syscall number (%s) "};
// Cycle triggers are set and cleared their own way: only listing and showing
// go through the shared routines.
const Keyed_Ops<Cycle_Trigger_Entry> cycle_ops{Trigger_Cycle__First,
                                               Trigger_Cycle__Next,
                                               Trigger_Cycle__Search,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               "cycle_trigger: error reading cycle number (%s) ",
                                               nullptr,
                                               nullptr};

// "key -> procedure", one entry a line.
template <typename Entry>
int list_keyed(const Keyed_Ops<Entry>& ops, void* s, Tcl_Interp* interp) {
  // The separator is printed in front of each entry but the first. Two entries come out as "5 ->
  // a" and "7 -> b" on two lines, with no newline at the end.
  GenericMachine* M = machine_of(s);
  bool first = true;
  for (Entry* e = ops.first(M); e; e = ops.next(M, e)) {
    SIM_TCLPRINT(interp, "%s%ld -> %s", first ? "" : "\n", (long)e->header.key1, e->proc);
    first = false;
  }
  return 0;
}

// The procedure of the key in argv[1], "?" when none.
template <typename Entry>
int show_keyed(const Keyed_Ops<Entry>& ops, void* s, Tcl_Interp* interp, const char** argv) {
  uint64_t key;
  if (!read_number(argv[1], &key)) {
    SIM_TCLPRINT(interp, ops.show_error, argv[1]);
    return 1;
  }
  // A key without an entry is not an error: the answer is "?" with success, so a script must look
  // at the text and not at the status.
  Entry* e = ops.search(machine_of(s), key);
  SIM_TCLPRINT(interp, "%s", e ? e->proc : "?");
  return 0;
}

// Replaces the key's entry (argv[1]) with one calling procedure argv[2] and
// answers the procedure now registered.
template <typename Entry>
int set_keyed(const Keyed_Ops<Entry>& ops, void* s, Tcl_Interp* interp, const char** argv) {
  // A repeated key takes the new procedure in place of the old. The key, the procedure and the
  // machine are checked before the old entry is taken off, so a misspelt procedure leaves the
  // present trigger working.
  GenericMachine* M = machine_of(s);
  uint64_t key;
  if (!read_number(argv[1], &key)) {
    SIM_TCLPRINT(interp, ops.set_error, argv[1]);
    return 1;
  }
  if (!procedure_known(interp, argv[0], argv[2])) return 1;
  if (!M || !M->triggerTable) return 1;
  // An entry already under the key is taken out and used again, which saves an allocation and
  // leaves no second entry behind for it. Only a new key allocates.
  Entry* e = ops.remove(M, key);
  if (!e) {
    e = TYPED_CALLOC(Entry, 1);
    if (e) std::memset(e, 0, sizeof *e);
  }
  if (!e) {
    SIM_TCLPRINT(interp, "internal error: %s: failed to allocate %s", ops.what, ops.entry_name);
    return 1;
  }
  // The key must be in the header before the entry is added, since the table files it by that
  // header.
  e->header.key1 = key;
  e->header.key2 = 0;
  copy_name(e->proc, argv[2]);
  e->tevent.cb_func = ops.callback;
  // The entry is its own callback data, so the callback can reach proc from it and freeing the
  // entry frees everything the trigger owns.
  e->tevent.cb_data = e;
  ops.add(M, e);
  // The table is searched again so that the answer is what is registered, not what was asked for.
  Entry* found = ops.search(M, key);
  SIM_TCLPRINT(interp, "%s", found ? found->proc : "");
  return 0;
}

// Removes every entry of the key, answering their procedures.
template <typename Entry>
int clear_keyed(const Keyed_Ops<Entry>& ops, void* s, Tcl_Interp* interp, const char** argv) {
  GenericMachine* M = machine_of(s);
  uint64_t key;
  if (!read_number(argv[1], &key)) {
    SIM_TCLPRINT(interp, ops.clear_error, argv[1]);
    return 1;
  }
  // Each entry is out of the table before it is freed, and its procedure is printed while the
  // memory still exists. A key without entries gives an empty answer and success.
  while (Entry* e = ops.remove(M, key)) {
    SIM_TCLPRINT(interp, "%s", e->proc);
    PELKO_FREE(e);
  }
  return 0;
}

// ----- associative triggers -----

constexpr const char* GLOBAL_EVENTS[] = {"FATAL_ERROR", "INTERNAL_ERROR", "NEW_MACHINE", "QUIT",
                                         "SIM_START",   "SIM_STOP",       "WARNING"};

// The match is exact, including case. A new process-wide event needs its name in this list as well
// as a handler and a table row; without the name, set_assoc would file it in a machine's table.
bool is_global_event(const char* name) {
  for (const char* e : GLOBAL_EVENTS)
    if (std::strcmp(e, name) == 0) return true;
  return false;
}

// Sets one named event in the table it belongs to. A global event leaves M null and uses the
// process-wide table, so it works without any machine; any other event goes to the selected
// machine's table.
int set_assoc(const char* event, void* s, Tcl_Interp* interp, const char** argv) {
  const bool global = is_global_event(event);
  GenericMachine* M = global ? nullptr : machine_of(s);
  TriggerTable* t = global ? pelko_common.global_triggers : (M ? M->triggerTable : nullptr);
  if (!procedure_known(interp, argv[0], argv[1])) return 1;
  Assoc_TriggerEntry* e = Assoc_Trigger_Set(t, event, argv[1]);
  // The handle records that a callback is registered, so setting the same event again changes the
  // procedure without hooking it twice. Events not named in the branches below get no callback
  // here.
  if (e && !e->callback_handle && e->enabled) {
    // The callback receives the entry's address as a number, so the entry has to stay in place for
    // as long as the callback is registered.
    uint64_t data = reinterpret_cast<uint64_t>(e);
    // QUIT_MACHINE is the one event here tied to a single machine: the owner is recorded and the
    // machine's name is passed at registration, where the other three pass the fixed word TRIGGER.
    if (std::strcmp(event, "QUIT_MACHINE") == 0 && M) {
      e->owner = M;
      e->callback_handle = Callback_register(CB_QUIT_MACHINE, 0, M->name ? M->name : "",
                                             CALLBACK_FN(quit_machine_trigger), data);
    } else if (std::strcmp(event, "WARNING") == 0) {
      e->callback_handle =
          Callback_register(CB_WARNING, 0, "TRIGGER", CALLBACK_FN(warning_trigger), data);
    } else if (std::strcmp(event, "INTERNAL_ERROR") == 0) {
      e->callback_handle = Callback_register(CB_INTERNAL_ERROR, 0, "TRIGGER",
                                             CALLBACK_FN(internal_error_trigger), data);
    } else if (std::strcmp(event, "FATAL_ERROR") == 0) {
      e->callback_handle =
          Callback_register(CB_FATAL_ERROR, 0, "TRIGGER", CALLBACK_FN(fatal_error_trigger), data);
    }
  }
  SIM_TCLPRINT(interp, "%s: %s", event, argv[1]);
  return 0;
}

// The events of a table sorted by name: active ones with their procedure,
// with avail the inactive ones too.
void list_assoc(TriggerTable* t, Tcl_Interp* interp, bool avail) {
  // A hash table is walked in no useful order, so the entries are gathered first and sorted
  // afterwards. The vector holds pointers into the table, so nothing may be removed while the list
  // is printed.
  std::vector<Assoc_TriggerEntry*> events;
  Tcl_HashSearch search;
  for (Assoc_TriggerEntry* e = Assoc_Trigger_First(t, &search); e;
       e = Assoc_Trigger_Next(t, &search))
    events.push_back(e);
  std::sort(events.begin(), events.end(), [](Assoc_TriggerEntry* a, Assoc_TriggerEntry* b) {
    return std::strcmp(a->name, b->name) < 0;
  });
  for (Assoc_TriggerEntry* e : events) {
    if (e->enabled)
      SIM_TCLPRINT(interp, "%s -> %s\n", e->name, e->proc);
    else if (avail)
      SIM_TCLPRINT(interp, "%s -> inactive\n", e->name);
  }
}

// The process-wide events are listed before those of the selected machine. Without a machine the
// second heading has an empty name.
int list_assoc_machine(void* s, Tcl_Interp* interp, bool avail) {
  GenericMachine* M = machine_of(s);
  SIM_TCLPRINT(interp, "\nGlobal Triggers\n");
  list_assoc(pelko_common.global_triggers, interp, avail);
  SIM_TCLPRINT(interp, "\nMachine Triggers for %s\n", M && M->name ? M->name : "");
  list_assoc(M ? M->triggerTable : nullptr, interp, avail);
  return 0;
}

// Serves both trees; only the table differs. Unlike the keyed and address triggers, clearing a
// name that is not set is an error.
int clear_assoc(TriggerTable* t, Tcl_Interp* interp, const char* name) {
  const char* proc = Assoc_Trigger_Clear(t, name);
  if (!proc) {
    SIM_TCLPRINT(interp, "assoc trigger not found (%s) ", name);
    return 1;
  }
  SIM_TCLPRINT(interp, "%s", proc);
  return 0;
}

// The message is already in the result when null comes back, so callers just return 1.
ConsoleDevice* console_of(void* s, Tcl_Interp* interp) {
  auto* c = reinterpret_cast<ConsoleDevice*>(select_console(static_cast<Selector*>(s)));
  if (!c) SIM_TCLPRINT(interp, "Console is not found (NULL)");
  return c;
}

}  // namespace

// One signature for every command, with C linkage so that the names stay plain symbols. In the
// machine tree s is the selector; the handlers of the global tree ignore it.
#define HANDLER(name) extern "C" int name(void* s, Tcl_Interp* interp, int argc, const char** argv)

// ----- display -----

HANDLER(TriggerDisplayAssocListCmd) {
  (void)argc, (void)argv;
  // The false leaves out inactive events, which the avail command below shows as well.
  return list_assoc_machine(s, interp, false);
}
HANDLER(TriggerDisplayAssocAvailCmd) {
  (void)argc, (void)argv;
  return list_assoc_machine(s, interp, true);
}
HANDLER(TriggerDisplayAssocProcCmd) {
  (void)argc;
  // Only the machine's own table is searched, so an event of the global table is not found here. A
  // found event "ATTN" with procedure log answers "1 log"; a missing one answers nothing and
  // succeeds.
  if (Assoc_TriggerEntry* e = Assoc_Trigger_Search(table_of(s), argv[1]))
    SIM_TCLPRINT(interp, "%d %s", 1, e->proc);
  return 0;
}
HANDLER(TriggerDisplayConsoleListCmd) {
  (void)argc, (void)argv;
  // The console is selected directly and not through console_of, so a missing console yields an
  // empty list instead of an error.
  auto* c = reinterpret_cast<ConsoleDevice*>(select_console(static_cast<Selector*>(s)));
  for (Console_TriggerEntry* e = c ? c->contriggers : nullptr; e; e = e->next)
    SIM_TCLPRINT(interp, "\"%s\" -> {%s}\n", e->match, e->proc);
  return 0;
}
HANDLER(TriggerDisplayPIDTrackListCmd) {
  (void)argc, (void)argv;
  return list_keyed(pid_ops, s, interp);
}
HANDLER(TriggerDisplayPIDTrackCmd) {
  (void)argc;
  return show_keyed(pid_ops, s, interp, argv);
}
HANDLER(TriggerDisplayPcListCmd) {
  (void)argc, (void)argv;
  return list_pc(pc_ops, s, interp);
}
HANDLER(TriggerDisplayPcAddrCmd) {
  (void)argc;
  return show_pc(pc_ops, s, interp, argv);
}
HANDLER(TriggerDisplayRealPCListCmd) {
  (void)argc, (void)argv;
  return list_pc(realpc_ops, s, interp);
}
HANDLER(TriggerDisplayRealPCAddrCmd) {
  (void)argc;
  return show_pc(realpc_ops, s, interp, argv);
}
HANDLER(TriggerDisplayCycleListCmd) {
  (void)argc, (void)argv;
  return list_keyed(cycle_ops, s, interp);
}
HANDLER(TriggerDisplayCycleCmd) {
  (void)argc;
  return show_keyed(cycle_ops, s, interp, argv);
}
HANDLER(TriggerDisplayMemorySystemListCmd) {
  (void)argc, (void)argv;
  GenericMachine* M = machine_of(s);
  bool first = true;
  for (Memory_Trigger* r = Trigger_Memory__First(M); r; r = Trigger_Memory__Next(M, r)) {
    const char* proc = "";
    // The data is read as cb_memory_data only when the callback shows that set_memory made it.
    // Other triggers are still listed, with an empty procedure.
    if (r->tevent.cb_func == memory_trigger_callback && r->tevent.cb_data) {
      auto* data = static_cast<cb_memory_data*>(r->tevent.cb_data);
      if (data->proc) proc = data->proc;
    }
    SIM_TCLPRINT(interp, "%s{ %s addr1 0x%016lX addr2 0x%016lX translate %d proc \"%s\" }",
                 first ? "" : "\n", r->is_read ? "R" : "W", (unsigned long)r->addr1,
                 (unsigned long)r->addr2, r->effective ? 1 : 0, proc);
    first = false;
  }
  return 0;
}
HANDLER(TriggerDisplaySyscallListCmd) {
  (void)argc, (void)argv;
  return list_keyed(syscall_ops, s, interp);
}
HANDLER(TriggerDisplaySyscallCmd) {
  (void)argc;
  return show_keyed(syscall_ops, s, interp, argv);
}

// ----- set -----

#define ASSOC_SET_HANDLER(event)               \
  HANDLER(TriggerSetAssoc##event##Cmd) {       \
    (void)argc;                                \
    return set_assoc(#event, s, interp, argv); \
  }
// Each line makes one handler from the event's name: ATTN becomes TriggerSetAssocATTNCmd, which
// calls set_assoc with the string "ATTN". The spelling must therefore agree with GLOBAL_EVENTS and
// with the rows of the command tables.
ASSOC_SET_HANDLER(ATTN)
ASSOC_SET_HANDLER(BRANCH_SELF)
ASSOC_SET_HANDLER(CALLTHRU)
ASSOC_SET_HANDLER(NOOP)
ASSOC_SET_HANDLER(OBJECT_LOAD)
ASSOC_SET_HANDLER(PTE_LOAD)
ASSOC_SET_HANDLER(QUIT_MACHINE)
ASSOC_SET_HANDLER(THREAD_RUN)
ASSOC_SET_HANDLER(THREAD_STALL)
ASSOC_SET_HANDLER(FATAL_ERROR)
ASSOC_SET_HANDLER(INTERNAL_ERROR)
ASSOC_SET_HANDLER(NEW_MACHINE)
ASSOC_SET_HANDLER(QUIT)
ASSOC_SET_HANDLER(SIM_START)
ASSOC_SET_HANDLER(SIM_STOP)
ASSOC_SET_HANDLER(WARNING)

HANDLER(TriggerSetConsoleCmd) {
  (void)argc;
  // The procedure is checked before the console is looked up, so with both wrong only the
  // procedure is reported.
  if (!procedure_known(interp, argv[0], argv[2])) return 1;
  ConsoleDevice* c = console_of(s, interp);
  if (!c) return 1;
  Console_TriggerEntry* e = TYPED_CALLOC(Console_TriggerEntry, 1);
  if (!e) {
    SIM_TCLPRINT(interp,
                 "internal error: console trigger: failed to allocate console trigger entry");
    return 1;
  }
  std::memset(e, 0, sizeof *e);
  copy_name(e->match, argv[1]);
  // The length is taken from the stored text and not from argv[1], so it agrees with the match
  // string even when copy_name had to cut it.
  e->length = (int32_t)std::strlen(e->match);
  copy_name(e->proc, argv[2]);
  e->next = c->contriggers;
  // Line saving is switched on only for the first trigger of a console, so the test must come
  // before the new entry is linked in.
  if (!c->contriggers) Console_Save_Lines(c, 1);
  // New triggers go to the front of the list, so the list command shows the newest first. The
  // count is kept in step with the list here, in the clear command and at machine release.
  c->contriggers = e;
  c->numConsoleTriggers++;
  SIM_TCLPRINT(interp, "%s", e->match);
  return 0;
}

HANDLER(TriggerTrackPIDCmd) {
  (void)argc;
  return set_keyed(pid_ops, s, interp, argv);
}

HANDLER(TriggerSetPcCmd) {
  (void)argc;
  return set_pc(pc_ops, "pc trigger: error reading address (%s) ", s, interp, argv);
}
HANDLER(TriggerSetRealPCCmd) {
  (void)argc;
  return set_pc(realpc_ops, "RealPC trigger: error reading address (%s) ", s, interp, argv);
}

HANDLER(TriggerSetCycleCmd) {
  (void)argc;
  GenericMachine* M = machine_of(s);
  uint64_t cycle;
  if (!read_number(argv[1], &cycle)) {
    SIM_TCLPRINT(interp, "cycle trigger: error reading cycles (%s) ", argv[1]);
    return 1;
  }
  if (!procedure_known(interp, argv[0], argv[2])) return 1;
  if (!M || !M->triggerTable) return 1;
  // Ticks of the event clock in one machine cycle. A missing or zero scale factor counts as 1,
  // which also keeps the division below from dividing by zero.
  uint64_t per_cycle =
      (M->base_td && M->base_td->ts_td.scale_factor) ? M->base_td->ts_td.scale_factor : 1;
  uint64_t now = 0;
  if (!M->sim)
    SIM_ERROR("tsim in machine is NULL!!!!");
  else
    now = (M->sim->now + per_cycle - 1) / per_cycle;
  // A cycle already behind the machine would never come, and one whose tick
  // lies past the end of the clock cannot be waited for.
  if (cycle < now) {
    // The current cycle is rounded up, so with 4 ticks a cycle and the clock at tick 10 the
    // machine counts as at cycle 3 (13 / 4). Cycle 2 is refused, while cycle 3 is accepted with a
    // delay of 0.
    SIM_TCLPRINT(interp,
                 "cycle trigger: cycle %lu has already passed (the machine is at cycle %lu)",
                 (unsigned long)cycle, (unsigned long)now);
    return 1;
  }
  // Used only to test the range. With 4 ticks a cycle, cycle 5 asked at cycle 3 waits 8 ticks. The
  // first test catches a product too large for 64 bits, the second a sum with the clock that wraps
  // round to a smaller number.
  uint64_t wait_ticks = 0;
  if (__builtin_mul_overflow(cycle - now, per_cycle, &wait_ticks) ||
      (M->sim && M->sim->now + wait_ticks < M->sim->now)) {
    SIM_TCLPRINT(interp, "cycle trigger: cycle %lu lies beyond the end of simulated time",
                 (unsigned long)cycle);
    return 1;
  }
  Cycle_Trigger_Entry* e = TYPED_CALLOC(Cycle_Trigger_Entry, 1);
  if (!e) {
    SIM_TCLPRINT(interp, "cycle trigger: error allocating Cycle_Trigger_Entry structure");
    return 1;
  }
  std::memset(e, 0, sizeof *e);
  // The entry stores a distance in cycles, not the cycle typed: cycle 5 asked at cycle 3 gives 2.
  // The subtraction cannot wrap, because smaller cycles were refused above.
  e->delay = cycle - now;
  e->header.key1 = e->delay;
  // The flag, the machine and the procedure must be set before the job is created, because the job
  // is handed this entry and works from it.
  e->active = 1;
  e->machine = M;
  copy_name(e->proc, argv[2]);
  // From here two places hold the entry, the trigger table and the job. Taking it out of the table
  // therefore does not make it free to release.
  Trigger_Cycle__Add(M, e);
  // Without an event kernel no job can wait: the trigger stays listed only.
  if (M->sim) job_new_exec(M->sim, "cycle trigger", nullptr, cycle_trigger_job, e);
  return 0;
}

HANDLER(TriggerSetMemorySystemReadCmd) {
  (void)argc;
  // The numbers 1, 2 and 3 in these handlers select reads, writes and both. The clear handlers
  // must use the same numbers to reach the same triggers.
  return set_memory(1, s, interp, argv);
}
HANDLER(TriggerSetMemorySystemWriteCmd) {
  (void)argc;
  return set_memory(2, s, interp, argv);
}
HANDLER(TriggerSetMemorySystemRWCmd) {
  (void)argc;
  return set_memory(3, s, interp, argv);
}

HANDLER(TriggerSetSyscallCmd) {
  (void)argc;
  return set_keyed(syscall_ops, s, interp, argv);
}

// ----- clear -----

HANDLER(TriggerClearAssocCmd) {
  (void)argc;
  // The test is for "greater or equal" because the buffer needs a byte for the closing null.
  // Without it copy_name would cut the name silently and a different event might be cleared.
  if (std::strlen(argv[1]) >= (size_t)TRG_NAME_LEN) {
    SIM_TCLPRINT(interp, "assoc name (%s) too long", argv[1]);
    return 1;
  }
  char name[TRG_NAME_LEN];
  copy_name(name, argv[1]);
  // Event names are stored in capitals, so "attn" typed here clears ATTN. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  for (char* p = name; *p; p++) *p = (char)std::toupper((unsigned char)*p);
  return clear_assoc(table_of(s), interp, name);
}

HANDLER(TriggerClearConsoleCmd) {
  (void)argc;
  ConsoleDevice* c = console_of(s, interp);
  if (!c) return 1;
  // One command takes off one trigger, the entry this match returns, even when others on the
  // console have the same text.
  Console_TriggerEntry* e = Trigger_Console_Match(c->contriggers, argv[1]);
  if (!e) {
    SIM_TCLPRINT(interp, "console trigger not found (%s) ", argv[1]);
    return 1;
  }
  // The walk keeps the address of the pointer that leads to each entry, so the first entry and a
  // later one are unlinked by the same assignment.
  for (Console_TriggerEntry** link = &c->contriggers; *link; link = &(*link)->next) {
    if (*link == e) {
      *link = e->next;
      break;
    }
  }
  c->numConsoleTriggers--;
  // The procedure is answered from the entry itself, so this must come before the entry is freed.
  SIM_TCLPRINT(interp, "%s", e->proc);
  PELKO_FREE(e);
  return 0;
}

HANDLER(TriggerClearPIDTrackCmd) {
  (void)argc;
  return clear_keyed(pid_ops, s, interp, argv);
}

HANDLER(TriggerClearPcCmd) {
  (void)argc;
  return clear_pc(pc_ops, "pc trigger: error reading address (%s) ", s, interp, argv);
}
HANDLER(TriggerClearRealPCCmd) {
  (void)argc;
  return clear_pc(realpc_ops, "real pc trigger: error reading address (%s) ", s, interp, argv);
}

HANDLER(TriggerClearCycleCmd) {
  (void)argc;
  GenericMachine* M = machine_of(s);
  uint64_t cycle;
  if (!read_number(argv[1], &cycle)) {
    SIM_TCLPRINT(interp, "cycle_trigger: error reading cycle number (%s) ", argv[1]);
    return 1;
  }
  bool first = true;
  // The waiting job finds the flag clear and releases the entry.
  while (Cycle_Trigger_Entry* e = Trigger_Cycle__Remove(M, cycle)) {
    SIM_TCLPRINT(interp, "%s%s", first ? "" : "\n", e->proc);
    first = false;
    // Clearing the flag is all that may be done to the entry here, since its job still holds the
    // pointer; this is why cycle triggers do not go through clear_keyed.
    e->active = 0;
  }
  return 0;
}

HANDLER(TriggerClearMemorySystemReadCmd) {
  (void)argc;
  return clear_memory(1, s, interp, argv);
}
HANDLER(TriggerClearMemorySystemWriteCmd) {
  (void)argc;
  return clear_memory(2, s, interp, argv);
}
HANDLER(TriggerClearMemorySystemRWCmd) {
  (void)argc;
  return clear_memory(3, s, interp, argv);
}

HANDLER(TriggerClearSyscallCmd) {
  (void)argc;
  return clear_keyed(syscall_ops, s, interp, argv);
}

// ----- the global tree -----

HANDLER(GlobalTriggerDisplayAssocListCmd) {
  (void)s, (void)argc, (void)argv;
  // The process-wide table is used directly, so the global tree works with no machine selected.
  list_assoc(pelko_common.global_triggers, interp, false);
  return 0;
}
HANDLER(GlobalTriggerDisplayAssocAvailCmd) {
  (void)s, (void)argc, (void)argv;
  list_assoc(pelko_common.global_triggers, interp, true);
  return 0;
}
HANDLER(GlobalTriggerClearAssocCmd) {
  (void)s, (void)argc;
  // The name is passed on as typed, without the change to capitals that the machine tree's clear
  // command makes.
  return clear_assoc(pelko_common.global_triggers, interp, argv[1]);
}

// ----- tables -----

namespace {

// Before a machine's trigger table goes, the data the commands gave its
// triggers goes too: procedure names of PC triggers, the shared memory-trigger
// data, the console triggers, the system-call and process-id entries, and the
// cycle entries whose jobs still wait.
void release_command_data(uint64_t, GenericMachine* M) {
  // Without a trigger table none of the steps below is taken, the console and job ones included.
  if (!M || !M->triggerTable) return;
  // The machine's event kernel goes with the machine: a cycle trigger whose
  // job still waits (cleared or not) never wakes, so its entry goes here.
  for (job_p j = M->sim ? M->sim->tsim_job_dynamic_next : nullptr; j; j = j->job_dynamic_next) {
    // Jobs of other kinds share this list, so the function is compared before the argument is read
    // as a cycle entry. A terminated job is skipped and its argument is not touched.
    if (j->func != cycle_trigger_job || !j->arg || j->proxy.proxy_state == JOB_TERMINATED) continue;
    auto* e = static_cast<Cycle_Trigger_Entry*>(j->arg);
    // The entry leaves the trigger table before its memory goes, or the table would be left
    // pointing at freed memory. A cleared entry is already out of the table but still reached
    // through its job.
    Trigger_Cycle__Remove_By_Entry(e);
    PELKO_FREE(e);
    // With the argument cleared, nothing that looks at the job later can reach the freed entry.
    j->arg = nullptr;
  }
  for (const PC_Ops* ops : {&pc_ops, &realpc_ops})
    for (PC_TriggerEntry* e = ops->first(M); e; e = ops->next(M, e))
      if (const char* proc = pc_procedure(*ops, e)) {
        // Only the strings are given back here and the entries stay in their table. Clearing data
        // and callback keeps a later walk from taking the freed string for a procedure.
        FORGET_STRING(const_cast<char*>(proc));
        e->tevent.cb_data = nullptr;
        e->tevent.cb_func = nullptr;
      }
  // Shared blocks are gathered first, each one once, and freed after the walk. Freeing during the
  // walk would free a block twice when two entries point at it.
  std::vector<cb_memory_data*> data;
  for (Memory_Trigger* r = M->triggerTable->mtrigger_head; r; r = r->next)
    if (r->tevent.cb_func == memory_trigger_callback) {
      auto* d = static_cast<cb_memory_data*>(r->tevent.cb_data);
      if (d && std::find(data.begin(), data.end(), d) == data.end()) data.push_back(d);
      // The entries themselves stay in the list, so they are cut loose from the block before it is
      // freed.
      r->tevent.cb_data = nullptr;
      r->tevent.cb_func = nullptr;
    }
  for (cb_memory_data* d : data) {
    if (d->proc) FORGET_STRING(d->proc);
    PELKO_FREE(d);
  }
  // A machine may have several consoles, linked through next, and each has its own trigger list.
  for (ConsoleDevice* c = Get_Console(M); c; c = c->next) {
    while (Console_TriggerEntry* e = c->contriggers) {
      // The head moves on before the entry is freed, so the list never points at freed memory.
      c->contriggers = e->next;
      PELKO_FREE(e);
    }
    c->numConsoleTriggers = 0;
  }
  // The first entry is fetched afresh each round, so no position in the table has to survive a
  // removal. The loop ends only because the entry is removed by its own key.
  while (Syscall_Trigger_Entry* e = Trigger_Syscall__First(M)) {
    Trigger_Syscall__Remove(M, e->header.key1);
    PELKO_FREE(e);
  }
  while (PID_TrackEntry* e = Trigger_PID__First(M)) {
    Trigger_PID__Remove(M, e->header.key1);
    PELKO_FREE(e);
  }
}

// Makes a table and hangs it under its parent. The word is what the user types, while table_name
// names the table itself. Returning the child lets two levels be built in one nested call.
SimCmdTable* sub(SimCmdTable* parent, const char* word, const char* table_name) {
  SimCmdTable* t = Init_SimCmdTable(table_name);
  connect_subtable(parent, word, t, SCT_HR_REVEALED, nullptr, nullptr);
  return t;
}

}  // namespace

// Builds the tree used on a machine: display, set and clear. The handlers read argv without
// testing argc, so the count in each row must cover the highest word its handler uses, such as 4
// for set_memory, which reads argv[4].
extern "C" SimCmdTable* build_triggerCmd_table(void*) {
  SimCmdTable* root = Init_SimCmdTable("trigger");

  SimCmdTable* display = sub(root, "display", "triggerdisplay");
  // The variable t is reused for each subtable in turn, so a row belongs to the table made by the
  // nearest assignment above it.
  SimCmdTable* t = sub(display, "assoc", "triggerdisplayassoc");
  ADD_CMD(t, "list", TriggerDisplayAssocListCmd, 0, nullptr);
  ADD_CMD(t, "avail", TriggerDisplayAssocAvailCmd, 0, nullptr);
  ADD_CMD(t, "proc", TriggerDisplayAssocProcCmd, 1, "{event-name}");
  t = sub(display, "console", "triggerdisplayconsole");
  ADD_CMD(t, "list", TriggerDisplayConsoleListCmd, 0, nullptr);
  t = sub(display, "pid", "triggerdisplaypid");
  ADD_CMD(t, "list", TriggerDisplayPIDTrackListCmd, 0, nullptr);
  ADD_CMD(t, "pid", TriggerDisplayPIDTrackCmd, 1, "{pid}");
  t = sub(display, "pc", "triggerdisplaypc");
  ADD_CMD(t, "list", TriggerDisplayPcListCmd, 0, nullptr);
  ADD_CMD(t, "addr", TriggerDisplayPcAddrCmd, 1, "{address}");
  t = sub(display, "real_pc", "triggerdisplayrealpc");
  ADD_CMD(t, "list", TriggerDisplayRealPCListCmd, 0, nullptr);
  ADD_CMD(t, "addr", TriggerDisplayRealPCAddrCmd, 1, "{address}");
  t = sub(display, "cycle", "triggerdisplaycycle");
  ADD_CMD(t, "list", TriggerDisplayCycleListCmd, 0, nullptr);
  ADD_CMD(t, "cycle", TriggerDisplayCycleCmd, 1, "{cycle}");
  t = sub(display, "memory", "triggerdisplaymemory");
  // The row asks for one word, shown as {list}, but the handler ignores its arguments and always
  // lists the whole table.
  ADD_CMD(t, "system", TriggerDisplayMemorySystemListCmd, 1, "{list}");
  t = sub(display, "syscall", "triggerdisplaysyscall");
  ADD_CMD(t, "list", TriggerDisplaySyscallListCmd, 0, nullptr);
  ADD_CMD(t, "sc", TriggerDisplaySyscallCmd, 1, "{sc}");

  SimCmdTable* set = sub(root, "set", "triggerset");
  // Only events kept per machine appear here. The names in GLOBAL_EVENTS have their rows in the
  // global tree.
  t = sub(set, "assoc", "globaltriggersetassoc");
  ADD_CMD(t, "ATTN", TriggerSetAssocATTNCmd, 1, "{procedure-name}");
  ADD_CMD(t, "BRANCH_SELF", TriggerSetAssocBRANCH_SELFCmd, 1, "{procedure-name}");
  ADD_CMD(t, "CALLTHRU", TriggerSetAssocCALLTHRUCmd, 1, "{procedure-name}");
  ADD_CMD(t, "NOOP", TriggerSetAssocNOOPCmd, 1, "{procedure-name}");
  ADD_CMD(t, "OBJECT_LOAD", TriggerSetAssocOBJECT_LOADCmd, 1, "{procedure-name}");
  ADD_CMD(t, "PTE_LOAD", TriggerSetAssocPTE_LOADCmd, 1, "{procedure-name}");
  ADD_CMD(t, "QUIT_MACHINE", TriggerSetAssocQUIT_MACHINECmd, 1, "{procedure-name}");
  ADD_CMD(t, "THREAD_RUN", TriggerSetAssocTHREAD_RUNCmd, 1, "{procedure-name}");
  ADD_CMD(t, "THREAD_STALL", TriggerSetAssocTHREAD_STALLCmd, 1, "{procedure-name}");
  ADD_CMD(set, "console", TriggerSetConsoleCmd, 2, "{console-string} {procedure-name}");
  ADD_CMD(set, "pid", TriggerTrackPIDCmd, 2, "{pid} {procedure-name}");
  ADD_CMD(set, "pc", TriggerSetPcCmd, 2, "{address} {procedure-name}");
  ADD_CMD(set, "real_pc", TriggerSetRealPCCmd, 2, "{address} {procedure-name}");
  ADD_CMD(set, "cycle", TriggerSetCycleCmd, 2, "{cycles} {procedure-name}");
  // The inner call makes the memory level and the outer one the system level below it, so the user
  // types "set memory system r" and so on.
  t = sub(sub(set, "memory", "triggersetmemory"), "system", "triggersetmemorysystem");
  ADD_CMD(t, "r", TriggerSetMemorySystemReadCmd, 4, MEMORY_USAGE);
  ADD_CMD(t, "w", TriggerSetMemorySystemWriteCmd, 4, MEMORY_USAGE);
  ADD_CMD(t, "rw", TriggerSetMemorySystemRWCmd, 4, MEMORY_USAGE);
  ADD_CMD(set, "syscall", TriggerSetSyscallCmd, 2, "{sc} {procedure-name}");

  // Each kind of trigger that can be set has its clear row here; the words must match those under
  // set so that users find them in the same place.
  SimCmdTable* clear = sub(root, "clear", "triggerclear");
  ADD_CMD(clear, "assoc", TriggerClearAssocCmd, 1, "{event-name}");
  ADD_CMD(clear, "console", TriggerClearConsoleCmd, 1, "{console-string}");
  ADD_CMD(clear, "pid", TriggerClearPIDTrackCmd, 1, "{pid}");
  ADD_CMD(clear, "pc", TriggerClearPcCmd, 1, "{address}");
  ADD_CMD(clear, "real_pc", TriggerClearRealPCCmd, 1, "{address}");
  ADD_CMD(clear, "cycle", TriggerClearCycleCmd, 1, "{cycle}");
  t = sub(sub(clear, "memory", "triggerclearmemory"), "system", "triggerclearmemorysystem");
  ADD_CMD(t, "r", TriggerClearMemorySystemReadCmd, 2, MEMORY_CLEAR_USAGE);
  ADD_CMD(t, "w", TriggerClearMemorySystemWriteCmd, 2, MEMORY_CLEAR_USAGE);
  ADD_CMD(t, "rw", TriggerClearMemorySystemRWCmd, 2, MEMORY_CLEAR_USAGE);
  ADD_CMD(clear, "syscall", TriggerClearSyscallCmd, 1, "{sc}");
  return root;
}

extern "C" SimCmdTable* build_GlobalTriggerCmd_table(void*) {
  // Built once at start-up: the release of the commands' data of every
  // machine that quits is registered here, once.
  static bool registered = false;
  if (!registered)
    Callback_register(CB_QUIT_MACHINE, 0, "trigger commands", CALLBACK_FN(release_command_data), 0);
  // The flag is static, so a second build of the table gives a new tree but no second
  // registration. With two, release_command_data would run twice for each machine that quits.
  registered = true;
  SimCmdTable* root = Init_SimCmdTable("trigger");
  SimCmdTable* clear = sub(root, "clear", "globaltriggerclear");
  ADD_CMD(clear, "assoc", GlobalTriggerClearAssocCmd, 1, "{event-name}");
  // These rows share set_assoc with the machine tree. The event name, not the tree, decides which
  // table is used, so each name here must also stand in GLOBAL_EVENTS.
  SimCmdTable* t = sub(sub(root, "set", "globaltriggerset"), "assoc", "globaltriggersetassoc");
  ADD_CMD(t, "FATAL_ERROR", TriggerSetAssocFATAL_ERRORCmd, 1, "{procedure-name}");
  ADD_CMD(t, "INTERNAL_ERROR", TriggerSetAssocINTERNAL_ERRORCmd, 1, "{procedure-name}");
  ADD_CMD(t, "NEW_MACHINE", TriggerSetAssocNEW_MACHINECmd, 1, "{procedure-name}");
  ADD_CMD(t, "QUIT", TriggerSetAssocQUITCmd, 1, "{procedure-name}");
  ADD_CMD(t, "SIM_START", TriggerSetAssocSIM_STARTCmd, 1, "{procedure-name}");
  ADD_CMD(t, "SIM_STOP", TriggerSetAssocSIM_STOPCmd, 1, "{procedure-name}");
  ADD_CMD(t, "WARNING", TriggerSetAssocWARNINGCmd, 1, "{procedure-name}");
  t = sub(sub(root, "display", "globaltriggerdisplay"), "assoc", "globaltriggerdisplayassoc");
  ADD_CMD(t, "list", GlobalTriggerDisplayAssocListCmd, 0, nullptr);
  ADD_CMD(t, "avail", GlobalTriggerDisplayAssocAvailCmd, 0, nullptr);
  return root;
}

// The trigger table of a machine and the global one: life cycle, the keyed
// tables of PID tracks, system-call and cycle triggers, the associative
// (named-event) triggers and the check points that the execution loop and the
// memory system call. Every check point returns after one count test while
// its kind has no trigger.
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/callbacks.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "observe/observe_env.h"
#include "observe/triggers.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace {

// have_trigger bits of an instruction record that ask for instruction events.
constexpr uint8_t IOP_BRANCH_SELF_FLAG = 0x08, IOP_NOOP_FLAG = 0x10, IOP_ATTN_FLAG = 0x20;

// Assoc_Trigger_Init declares these for each machine. Assoc_Trigger_Set arms only names already
// declared, so a new event must be listed here before a procedure can be attached to it.
constexpr const char* machine_events[] = {"ATTN",         "BRANCH_SELF", "CALLTHRU",
                                          "NOOP",         "OBJECT_LOAD", "PTE_LOAD",
                                          "QUIT_MACHINE", "THREAD_RUN",  "THREAD_STALL"};
// The same for the global table, declared by Global_Assoc_Trigger_Init.
constexpr const char* global_events[] = {"FATAL_ERROR", "INTERNAL_ERROR", "NEW_MACHINE", "QUIT",
                                         "SIM_START",   "SIM_STOP",       "WARNING"};

// Lets the functions below accept a null machine and a machine without a table alike.
TriggerTable* table_of(GenericMachine* M) { return M ? M->triggerTable : nullptr; }

// The target must hold TRG_NAME_LEN bytes. Longer text is cut to 255 characters and the NUL; a
// null source becomes an empty string.
void copy_text(char* to, const char* from) {
  std::snprintf(to, TRG_NAME_LEN, "%s", from ? from : "");
}

void zap_translations(const char* reason) {
  if (observe_env.emat_zap) observe_env.emat_zap(reason, __FILE__, __LINE__);
}

// ----- keyed tables -----

void keyed_add(HASH2_Table*& table, uint32_t& count, HASH2_Header* entry) {
  if (!entry) return;
  if (!table) {
    table = TYPED_CALLOC(HASH2_Table, 1);
    if (!table) {
      SIM_ERROR("Internal Error: failed to allocate trigger hash table");
      return;
    }
    HASH2_InitTable(table);
  }
  // Searches and removals pass 0 as the second key, so an entry with any other value there could
  // not be found again.
  entry->key2 = 0;
  HASH2_AddEntry(table, entry);
  count++;
}

// The count test spares the hash lookup while no trigger of the kind is set, even if an emptied
// table still exists.
void* keyed_search(HASH2_Table* table, uint32_t count, uint64_t key) {
  if (!table || count == 0) return nullptr;
  return HASH2_GetByValue(table, key, 0);
}

// Hands the unlinked entry back to the caller without freeing it. The count drops only when the
// key was found, which keeps it equal to the number of linked entries.
void* keyed_remove(HASH2_Table* table, uint32_t& count, uint64_t key) {
  if (!table || count == 0) return nullptr;
  void* e = HASH2_RemoveEntry(table, key, 0);
  if (e) count--;
  return e;
}

// Frees the table alone, not the entries linked in it. The pointer is taken by reference so that
// the owner's copy becomes null as well.
void free_keyed_table(HASH2_Table*& table) {
  if (table) PELKO_FREE(table);
  table = nullptr;
}

// The entries must go first: Tcl_DeleteHashTable releases its own buckets and keys but not the
// values stored by the caller, nor the table structure, which was allocated separately.
void free_assoc(TriggerTable* t) {
  if (!t->Assoc_htable) return;
  Tcl_HashSearch search;
  for (Tcl_HashEntry* h = Tcl_FirstHashEntry(t->Assoc_htable, &search); h;
       h = Tcl_NextHashEntry(&search))
    PELKO_FREE(Tcl_GetHashValue(h));
  Tcl_DeleteHashTable(t->Assoc_htable);
  PELKO_FREE(t->Assoc_htable);
  t->Assoc_htable = nullptr;
  t->numberOfAssocTriggers = 0;
}

// Returns a declared event whether or not it is armed; Assoc_Trigger_Search adds the test for
// that.
Assoc_TriggerEntry* find_entry(TriggerTable* t, const char* name) {
  if (!t || !t->Assoc_htable || !name) return nullptr;
  Tcl_HashEntry* h = Tcl_FindHashEntry(t->Assoc_htable, name);
  return h ? static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(h)) : nullptr;
}

// Chip-module number, core id and thread number of a thread, for the argument
// lists of the instruction events.
void thread_numbers(ThreadState* T, int& mcm, int& cpu, int& thread) {
  // All three start at 0, so a missing thread, processor or hook still leaves printable numbers.
  mcm = cpu = thread = 0;
  if (!T) return;
  thread = (int)T->thread_id_in_core;
  ProcessorState* P = T->processor;
  if (!P) return;
  cpu = P->core_id;
  if (foundation_hooks.processor_mcm_number) mcm = (int)foundation_hooks.processor_mcm_number(P);
}

const char* machine_name(GenericMachine* M) { return (M && M->name) ? M->name : ""; }

}  // namespace

// ----- life cycle -----

extern "C" TriggerTable* Triggers_Init(void) {
  // Gives an empty table, or null when the allocation fails. The hash tables are not made here but
  // by the first add or definition that needs them.
  TriggerTable* t = TYPED_CALLOC(TriggerTable, 1);
  if (t) std::memset(t, 0, sizeof *t);
  return t;
}

extern "C" void Triggers_Quit(GenericMachine* machine) {
  if (!machine) return;
  // Done before the test for a table, so a machine that has none is cleared from the callbacks
  // too.
  if (machine->name) Callback_Clear_function(machine->name);
  TriggerTable* t = machine->triggerTable;
  if (!t) return;
  free_assoc(t);
  // The table owns its PC and memory trigger records (not their callback data).
  Trigger_PC__Free_Table(machine);
  // These two calls take the machine rather than the table, so its table pointer has to stay set
  // until they are done; it is cleared last.
  Trigger_RealPC__Free_Table(machine);
  Trigger_Memory__Free_List(t);
  // The PID, system-call and cycle records belong to their adders; only the
  // tables that link them go.
  free_keyed_table(t->PID_TrackHash);
  free_keyed_table(t->Syscall_Trigger_Hash);
  free_keyed_table(t->Cycle_Trigger_Hash);
  PELKO_FREE(t);
  machine->triggerTable = nullptr;
}

extern "C" void Global_Assoc_Trigger_Init(void) {
  // A repeated call keeps the existing table and the procedures armed in it.
  if (pelko_common.global_triggers) return;
  TriggerTable* t = Triggers_Init();
  pelko_common.global_triggers = t;
  for (const char* name : global_events) Assoc_Trigger_Register(t, name);
}

extern "C" void Global_Assoc_Trigger_Quit(void) {
  // Clearing the pointer at the end makes a second call harmless and lets
  // Global_Assoc_Trigger_Init build a new table later.
  TriggerTable* t = pelko_common.global_triggers;
  if (!t) return;
  free_assoc(t);
  PELKO_FREE(t);
  pelko_common.global_triggers = nullptr;
}

extern "C" int Trigger_Set_Last_Hit(uint64_t** past_hits, int* past_hits_max, int obj_id,
                                    uint64_t instruction_number) {
  // An unusable argument counts as a new hit, as does a failed allocation below.
  if (!past_hits || !past_hits_max || obj_id < 0) return 1;
  if (obj_id >= *past_hits_max) {
    // With 4 slots, id 6 and BaseObject__GetMax() returning 5, the size becomes 7, because the id
    // itself must fit.
    int grown = (int)BaseObject__GetMax();
    if (grown <= obj_id) grown = obj_id + 1;
    uint64_t* slots = TYPED_MALLOC(uint64_t, grown);
    if (!slots) return 1;
    // Old slots are copied and new ones get all one bits, the mark for no hit yet. In the example
    // slots 0 to 3 are kept and 4 to 6 are marked.
    for (int i = 0; i < grown; i++) slots[i] = i < *past_hits_max ? (*past_hits)[i] : ~0ull;
    if (*past_hits) PELKO_FREE(*past_hits);
    *past_hits = slots;
    *past_hits_max = grown;
  }
  // The second call with the same id and instruction number ends here, so one instruction counts
  // as one hit per object.
  if ((*past_hits)[obj_id] == instruction_number) return 0;
  (*past_hits)[obj_id] = instruction_number;
  return 1;
}

// ----- associative triggers -----

extern "C" int Assoc_Trigger_Define(TriggerTable* table, const char* name, const char* proc) {
  // Creates the event or changes it in place, and returns whether it is now armed. 0 therefore
  // means a failure as well as an empty procedure.
  if (!table || !name) return 0;
  // Runs on every definition, a mere declaration included, and before the entry is touched.
  zap_translations("assoc_trigger_define");
  if (!table->Assoc_htable) {
    table->Assoc_htable = TYPED_CALLOC(Tcl_HashTable, 1);
    if (!table->Assoc_htable) {
      SIM_ERROR("Internal Error: failed to allocate trigger hash entry");
      return 0;
    }
    Tcl_InitHashTable(table->Assoc_htable, TCL_STRING_KEYS);
  }
  // The name is cut first and the cut form used for both lookup and creation, so the hash key and
  // the stored name agree.
  char key[TRG_NAME_LEN];
  copy_text(key, name);
  Assoc_TriggerEntry* e = find_entry(table, key);
  // An existing entry is reused, so pointers to it remain valid and its firing mark survives a
  // redefinition from inside its own procedure.
  if (!e) {
    e = TYPED_CALLOC(Assoc_TriggerEntry, 1);
    if (!e) {
      SIM_ERROR("Internal Error: failed to allocate trigger hash entry");
      return 0;
    }
    std::memset(e, 0, sizeof *e);
    copy_text(e->name, key);
    int is_new = 0;
    Tcl_SetHashValue(Tcl_CreateHashEntry(table->Assoc_htable, key, &is_new), e);
  }
  copy_text(e->proc, proc);
  // An empty or null procedure leaves the event declared but disabled; any other text arms it.
  e->enabled = e->proc[0] ? 1 : 0;
  return (int)e->enabled;
}

// The empty procedure makes the event known without arming it, and the count of armed triggers is
// not raised.
extern "C" int Assoc_Trigger_Register(TriggerTable* table, const char* name) {
  return Assoc_Trigger_Define(table, name, "");
}

// Refuses an undeclared name with null instead of creating it, so a misspelt event is not armed
// silently.
extern "C" Assoc_TriggerEntry* Assoc_Trigger_Set(TriggerTable* table, const char* name,
                                                 const char* proc) {
  Assoc_TriggerEntry* e = find_entry(table, name);
  if (!e) return nullptr;
  Assoc_Trigger_Define(table, name, proc);
  // This count is what lets Assoc_Trigger_Search past its early return.
  table->numberOfAssocTriggers++;
  return e;
}

// Disarms the event but keeps its entry and text. The returned procedure points into the entry, so
// it must be used or copied before the event is defined anew or the table is freed. Clearing an
// event that is not armed gives null.
extern "C" const char* Assoc_Trigger_Clear(TriggerTable* table, const char* name) {
  Assoc_TriggerEntry* e = find_entry(table, name);
  if (!e || !e->enabled) return nullptr;
  e->enabled = 0;
  if (table->numberOfAssocTriggers) table->numberOfAssocTriggers--;
  return e->proc;
}

// While the count is 0 the name is not even hashed, which keeps the check points cheap. A declared
// but disabled event gives null like an unknown one.
extern "C" Assoc_TriggerEntry* Assoc_Trigger_Search(TriggerTable* table, const char* name) {
  if (!table || table->numberOfAssocTriggers == 0) return nullptr;
  Assoc_TriggerEntry* e = find_entry(table, name);
  return (e && e->enabled) ? e : nullptr;
}

// Starts a walk over all declared events, disabled ones included, in hash order rather than by
// name. The search record holds the position for Assoc_Trigger_Next, so no event may be added
// during the walk.
extern "C" Assoc_TriggerEntry* Assoc_Trigger_First(TriggerTable* table, Tcl_HashSearch* search) {
  if (!table || !table->Assoc_htable || !search) return nullptr;
  Tcl_HashEntry* h = Tcl_FirstHashEntry(table->Assoc_htable, search);
  return h ? static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(h)) : nullptr;
}

extern "C" Assoc_TriggerEntry* Assoc_Trigger_Next(TriggerTable* table, Tcl_HashSearch* search) {
  if (!table || !table->Assoc_htable || !search) return nullptr;
  Tcl_HashEntry* h = Tcl_NextHashEntry(search);
  return h ? static_cast<Assoc_TriggerEntry*>(Tcl_GetHashValue(h)) : nullptr;
}

extern "C" int Assoc_Trigger_Count(TriggerTable* table) {
  return table ? (int)table->numberOfAssocTriggers : 0;
}

// The machine's table must already be attached; without one nothing is declared.
extern "C" void Assoc_Trigger_Init(GenericMachine* machine) {
  TriggerTable* t = table_of(machine);
  if (!t) return;
  for (const char* name : machine_events) Assoc_Trigger_Register(t, name);
}

// The text lies inside the entry, so the caller does not own it.
extern "C" const char* Assoc_Trigger_Procedure(GenericMachine* machine, const char* name) {
  Assoc_TriggerEntry* e = Assoc_Trigger_Search(table_of(machine), name);
  return e ? e->proc : nullptr;
}

// Returns 1 only if the procedure ran and succeeded; unarmed, already running and failed all give
// 0. The mark is removed whatever the status, so an error does not block later firings.
int vAssoc_Trigger_Fire(TriggerTable* table, const char* name, const char* format, va_list ap) {
  Assoc_TriggerEntry* e = Assoc_Trigger_Search(table, name);
  if (!e || e->firing) return 0;
  e->firing = 1;
  int status = vTriggers_TCL_Call(table, e->proc, format, ap);
  e->firing = 0;
  return status == TCL_OK ? 1 : 0;
}

int Assoc_Trigger_Fire(TriggerTable* table, const char* name, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = vAssoc_Trigger_Fire(table, name, format, ap);
  va_end(ap);
  return r;
}

extern "C" void Global_Assoc_Trigger_Fire_Text(const char* name, const char* arguments) {
  TriggerTable* t = pelko_common.global_triggers;
  // The text is split as a list into its words; none is evaluated as script.
  Assoc_TriggerEntry* e = Assoc_Trigger_Search(t, name);
  if (!e || e->firing) return;
  e->firing = 1;
  const char* args = arguments ? arguments : "";
  int count = 0;
  const char** parts = nullptr;
  // The null interpreter keeps a split error out of the interpreter's result. "{ machine m1 }"
  // splits into one word, an empty text into none, and a text that is no valid list, such as one
  // with an open brace, is passed whole as a single argument.
  if (Tcl_SplitList(nullptr, args, &count, &parts) != TCL_OK) {
    Triggers_TCL_Call_Words(t, e->proc, 1, &args);
  } else {
    Triggers_TCL_Call_Words(t, e->proc, count, parts);
    // Tcl_SplitList puts the pointers and the words into one block, so a single free releases
    // both, and only after the call has used them.
    Tcl_Free((char*)parts);
  }
  e->firing = 0;
}

// ----- PID, system-call and cycle triggers -----

extern "C" void Trigger_PID__Add(GenericMachine* machine, PID_TrackEntry* entry) {
  TriggerTable* t = table_of(machine);
  if (t) keyed_add(t->PID_TrackHash, t->numberOfPIDTracks, &entry->header);
}
// The cast from the hash table's result relies on the header being the first member of the record;
// the same holds for the system-call and cycle entries.
extern "C" PID_TrackEntry* Trigger_PID__Search(GenericMachine* machine, uint64_t pid) {
  TriggerTable* t = table_of(machine);
  return t ? static_cast<PID_TrackEntry*>(keyed_search(t->PID_TrackHash, t->numberOfPIDTracks, pid))
           : nullptr;
}
extern "C" PID_TrackEntry* Trigger_PID__First(GenericMachine* machine) {
  TriggerTable* t = table_of(machine);
  return (t && t->PID_TrackHash) ? reinterpret_cast<PID_TrackEntry*>(t->PID_TrackHash->first)
                                 : nullptr;
}
// Follows the link stored in the entry, so a caller that frees records during the walk must fetch
// the next one first.
extern "C" PID_TrackEntry* Trigger_PID__Next(GenericMachine* machine, PID_TrackEntry* entry) {
  return (table_of(machine) && entry) ? reinterpret_cast<PID_TrackEntry*>(entry->header.order_next)
                                      : nullptr;
}
// Unlinks the record and passes it back; releasing it is left to the caller.
extern "C" PID_TrackEntry* Trigger_PID__Remove(GenericMachine* machine, uint64_t pid) {
  TriggerTable* t = table_of(machine);
  return t ? static_cast<PID_TrackEntry*>(keyed_remove(t->PID_TrackHash, t->numberOfPIDTracks, pid))
           : nullptr;
}

extern "C" void Trigger_Syscall__Add(GenericMachine* machine, Syscall_Trigger_Entry* entry) {
  TriggerTable* t = table_of(machine);
  if (t) keyed_add(t->Syscall_Trigger_Hash, t->numberOfSyscallTriggers, &entry->header);
}
extern "C" Syscall_Trigger_Entry* Trigger_Syscall__Search(GenericMachine* machine,
                                                          uint64_t number) {
  TriggerTable* t = table_of(machine);
  return t ? static_cast<Syscall_Trigger_Entry*>(
                 keyed_search(t->Syscall_Trigger_Hash, t->numberOfSyscallTriggers, number))
           : nullptr;
}
extern "C" Syscall_Trigger_Entry* Trigger_Syscall__First(GenericMachine* machine) {
  TriggerTable* t = table_of(machine);
  return (t && t->Syscall_Trigger_Hash)
             ? reinterpret_cast<Syscall_Trigger_Entry*>(t->Syscall_Trigger_Hash->first)
             : nullptr;
}
extern "C" Syscall_Trigger_Entry* Trigger_Syscall__Next(GenericMachine* machine,
                                                        Syscall_Trigger_Entry* entry) {
  return (table_of(machine) && entry)
             ? reinterpret_cast<Syscall_Trigger_Entry*>(entry->header.order_next)
             : nullptr;
}
// As for PID tracks, the caller gets the unlinked record, or null when the number has no trigger.
extern "C" Syscall_Trigger_Entry* Trigger_Syscall__Remove(GenericMachine* machine,
                                                          uint64_t number) {
  TriggerTable* t = table_of(machine);
  return t ? static_cast<Syscall_Trigger_Entry*>(
                 keyed_remove(t->Syscall_Trigger_Hash, t->numberOfSyscallTriggers, number))
           : nullptr;
}

extern "C" void Trigger_Cycle__Add(GenericMachine* machine, Cycle_Trigger_Entry* entry) {
  TriggerTable* t = table_of(machine);
  if (t) keyed_add(t->Cycle_Trigger_Hash, t->numberOfCycleTriggers, &entry->header);
}
extern "C" Cycle_Trigger_Entry* Trigger_Cycle__Search(GenericMachine* machine, uint64_t cycle) {
  TriggerTable* t = table_of(machine);
  return t ? static_cast<Cycle_Trigger_Entry*>(
                 keyed_search(t->Cycle_Trigger_Hash, t->numberOfCycleTriggers, cycle))
           : nullptr;
}
extern "C" Cycle_Trigger_Entry* Trigger_Cycle__First(GenericMachine* machine) {
  TriggerTable* t = table_of(machine);
  return (t && t->Cycle_Trigger_Hash)
             ? reinterpret_cast<Cycle_Trigger_Entry*>(t->Cycle_Trigger_Hash->first)
             : nullptr;
}
extern "C" Cycle_Trigger_Entry* Trigger_Cycle__Next(GenericMachine* machine,
                                                    Cycle_Trigger_Entry* entry) {
  return (table_of(machine) && entry)
             ? reinterpret_cast<Cycle_Trigger_Entry*>(entry->header.order_next)
             : nullptr;
}
// Finds the entry by its key; cycle_trigger_job, which holds the entry itself, uses the removal by
// address below.
extern "C" Cycle_Trigger_Entry* Trigger_Cycle__Remove(GenericMachine* machine, uint64_t cycle) {
  TriggerTable* t = table_of(machine);
  return t ? static_cast<Cycle_Trigger_Entry*>(
                 keyed_remove(t->Cycle_Trigger_Hash, t->numberOfCycleTriggers, cycle))
           : nullptr;
}
// Compares addresses along the list instead of looking up the key. An entry that is already out,
// for instance because its own script removed it, gives null and leaves the count alone. The entry
// must still be allocated, since its machine is read first.
extern "C" Cycle_Trigger_Entry* Trigger_Cycle__Remove_By_Entry(Cycle_Trigger_Entry* entry) {
  if (!entry) return nullptr;
  TriggerTable* t = table_of(entry->machine);
  if (!t || !t->Cycle_Trigger_Hash || t->numberOfCycleTriggers == 0) return nullptr;
  // Only a record still linked in the table is taken out.
  for (HASH2_Header* h = t->Cycle_Trigger_Hash->first; h; h = h->order_next) {
    if (h == &entry->header) {
      HASH2_RemoveEntryByAddr(t->Cycle_Trigger_Hash, entry);
      t->numberOfCycleTriggers--;
      return entry;
    }
  }
  return nullptr;
}

extern "C" int Trigger_PID__Check(GenericMachine* machine, ThreadState* thread, uint64_t pid) {
  PID_TrackEntry* e = Trigger_PID__Search(machine, pid);
  // An untracked process gives 1, the same answer as a successful callback, whereas the
  // system-call check answers 0 when there is nothing to call.
  if (!e || !e->tevent.cb_func) return 1;
  return e->tevent.cb_func(e->tevent.cb_data, thread, pid, 0, 0, 0);
}

extern "C" int Trigger_Syscall__Check(GenericMachine* machine, ThreadState* thread,
                                      int32_t number) {
  TriggerTable* t = table_of(machine);
  if (!t || t->numberOfSyscallTriggers == 0) return 0;
  // The number is sign-extended to 64 bits, so -1 is looked up as 0xFFFFFFFFFFFFFFFF; the key of
  // the stored entry must have been widened the same way.
  Syscall_Trigger_Entry* e = Trigger_Syscall__Search(machine, (uint64_t)(int64_t)number);
  if (!e || !e->tevent.cb_func) return 0;
  return e->tevent.cb_func(e->tevent.cb_data, thread, (uint64_t)(int64_t)number, 0, 0, 0);
}

// ----- check points of the execution loop and the memory system -----

// The instruction events an instruction asked for: BRANCH_SELF, NOOP and ATTN.
void Handle_Trigger_After_Instruction(IOPDesc* iop) {
  if (!iop) return;
  ThreadState* T = iop->T;
  uint8_t flags = iop->have_trigger;
  // Cleared before any procedure runs, so each request is handled once, even when there is no
  // thread to report.
  iop->have_trigger = 0;
  if (!T) return;
  GenericMachine* M = T->M;
  TriggerTable* table = table_of(M);
  uint32_t w = iop->instbody;
  uint64_t pc = T->_PC.value;
  int mcm, cpu, thread;
  thread_numbers(T, mcm, cpu, thread);
  if (flags & IOP_BRANCH_SELF_FLAG) {
    // The top six bits are the primary opcode: 0x48000000 gives 18, the unconditional branch.
    // Other branches count only if both BO bits are set, which makes them ignore condition and
    // counter: BO 20 passes, BO 12 does not.
    uint32_t primary = w >> 26, bo = OperandsOf<II_bc>{w}.bo();
    if (primary == 18 || ((bo & 0x10) && (bo & 0x04)))
      Assoc_Trigger_Fire(table, "BRANCH_SELF", "{ sim %s mcm %d cpu %d thread %d pc 0x%016lX }",
                         machine_name(M), mcm, cpu, thread, (unsigned long)pc);
  }
  if (flags & IOP_NOOP_FLAG) {
    OperandsOf<II_or> o{w};
    uint32_t a = o.rs(), b = o.ra(), c = o.rb();
    // Only an or of a register with itself into itself counts, and only from register 10 up: or
    // 10,10,10 fires with reg 10, or 1,1,1 does not. The address is reported as pc - 4, so 0x1004
    // becomes 0x1000.
    if (a == b && b == c && a >= 10)
      Assoc_Trigger_Fire(table, "NOOP", "{ sim %s mcm %d cpu %d thread %d pc 0x%016lX reg %d }",
                         machine_name(M), mcm, cpu, thread, (unsigned long)(pc - 4), (int)a);
  }
  if (flags & IOP_ATTN_FLAG) {
    ProcessorState* P = T->processor;
    // Stays 0 without a processor, so the ATTN event cannot fire then.
    uint64_t hid = 0;
    if (P) {
      hid = P->_HID.value;
      // Reading the register here counts as a read, so its own read triggers run first.
      if (P->_HID.trig && observe_env.reg_read_triggers)
        observe_env.reg_read_triggers(iop, P->_HID.trig, hid);
    }
    // Every option reads as off when there is no processor.
    auto option = [P](int po) { return P && P->options[po] != 0; };
    // This bit governs the event alone; the stop and the stall below depend only on their options.
    if (hid & 0x1000000000000000ull)
      Assoc_Trigger_Fire(table, "ATTN", "{ sim %s mcm %d cpu %d thread %d pc 0x%016lX }",
                         machine_name(M), mcm, cpu, thread,
                         (unsigned long)(option(PO_ATTN_ADVANCE_NIA) ? pc - 4 : pc));
    // Placed after the event, so the ATTN procedure has run before the stop is requested.
    if (option(PO_ATTN_STOP)) Stop_The_Simulation(STOP_SIM_ATTN);
    // Stalling applies only in cycle mode and needs the hook to be installed.
    if (iop->in_cycle_mode && option(PO_ATTN_STALL) && observe_env.stall)
      observe_env.stall(T, "ATTN", CPU_STALL_ATTN);
  }
}

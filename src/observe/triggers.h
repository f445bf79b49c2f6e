// Triggers of a machine: keyed tables of PID tracks, system-call triggers and
// cycle triggers, the associative (named-event) triggers, and the check points
// the execution loop and the memory system call. The trigger table that holds
// them is the machine's record (machine/trigger_table.h).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "foundation/address_hash.h"
#include "machine/trigger_table.h"

struct GenericMachine;
struct ThreadState;
struct IOPDesc;
struct Tcl_Interp;
struct Tcl_HashTable;
struct Tcl_HashSearch;

// Longest event name and procedure kept (the stored texts hold one more NUL).
constexpr int TRG_NAME_LEN = 256;

// A PC trigger: effective-address and real-address tables hold the same
// record, keyed by the instruction address (key2 is 0).
struct PC_TriggerEntry {
  HASH2_Header header;
  trigger_event tevent;
  uint64_t* past_hits;  // last-hit instruction number per base-object id
  int past_hits_max;
};

// Access kinds of the memory-trigger add and remove operations.
constexpr int MEMTRIGGER_ON_LOAD = 1;
constexpr int MEMTRIGGER_ON_STORE = 2;

// The callback data of a memory trigger set by the trigger commands: the
// procedure and the kind (1 read, 2 write, 3 read and write).
struct cb_memory_data {
  char* proc;  // tracked copy
  int kind;
};

// Whether an armed memory trigger of one kind (effective or real
// addresses), loads or stores alike, watches a byte of [first, last].
int Trigger_Memory__Watches_Range(const TriggerTable* t, uint64_t first, uint64_t last,
                                  int effective);

// One declared associative event.
struct Assoc_TriggerEntry {
  Assoc_TriggerEntry* next;
  uint32_t enabled;
  char name[TRG_NAME_LEN];
  GenericMachine* owner;
  void* callback_handle;
  char proc[TRG_NAME_LEN];
  // Set while the event's procedure runs: the event does not fire again
  // from inside it (a SIM_STOP procedure that stops the simulation).
  uint32_t firing;
};

struct PID_TrackEntry {
  HASH2_Header header;  // key1: the process id
  ThreadState* last_thread;
  trigger_event tevent;
  char proc[TRG_NAME_LEN];
};
struct Syscall_Trigger_Entry {
  HASH2_Header header;  // key1: the system-call number
  trigger_event tevent;
  char proc[TRG_NAME_LEN];
};
struct Cycle_Trigger_Entry {
  HASH2_Header header;  // key1: the cycle value chosen by the adder
  int active;
  GenericMachine* machine;
  uint64_t delay;
  char proc[TRG_NAME_LEN];
};

// A console trigger: a procedure called when a console line contains the
// match string. The console keeps the list (its contriggers) and the count.
struct console_trigger {
  console_trigger* next;
  char match[TRG_NAME_LEN];
  int32_t length;
  trigger_event tevent;
  char proc[TRG_NAME_LEN];
};
using Console_TriggerEntry = console_trigger;

extern "C" {
// ----- life cycle -----
TriggerTable* Triggers_Init(void);
void Triggers_Quit(GenericMachine* machine);
void Global_Assoc_Trigger_Init(void);
void Global_Assoc_Trigger_Quit(void);
// Fills the foundation's hook slots of observation (global triggers, the
// guarded evaluation); the start-up calls it before the data structures are
// initialised.
void Observe_Install_Foundation_Hooks(void);

// Grows a last-hit array to the number of base objects when the id does not
// fit; 1 when the slot did not hold the instruction number (now stored), else 0.
int Trigger_Set_Last_Hit(uint64_t** past_hits, int* past_hits_max, int obj_id,
                         uint64_t instruction_number);

// ----- check points -----
int Trigger_Syscall__Check(GenericMachine* machine, ThreadState* thread, int32_t number);
int Trigger_PID__Check(GenericMachine* machine, ThreadState* thread, uint64_t pid);
// Checks the memory triggers of a load or store overlapping [address, address +
// length): kind 1 effective-address, 0 real-address triggers; with fire set the
// matching triggers run (an action may set a stop cause). Non-zero on a match.
int Trigger_Memory__Check_Addr(GenericMachine* machine, ThreadState* thread, uint64_t address,
                               int length, int kind, int func, int obj_id,
                               uint64_t instruction_number, int fire);

// ----- associative triggers -----
int Assoc_Trigger_Define(TriggerTable* table, const char* name, const char* proc);
int Assoc_Trigger_Register(TriggerTable* table, const char* name);
Assoc_TriggerEntry* Assoc_Trigger_Set(TriggerTable* table, const char* name, const char* proc);
const char* Assoc_Trigger_Clear(TriggerTable* table, const char* name);
Assoc_TriggerEntry* Assoc_Trigger_Search(TriggerTable* table, const char* name);
Assoc_TriggerEntry* Assoc_Trigger_First(TriggerTable* table, Tcl_HashSearch* search);
Assoc_TriggerEntry* Assoc_Trigger_Next(TriggerTable* table, Tcl_HashSearch* search);
// The count of arming calls of the table (0 without a table).
int Assoc_Trigger_Count(TriggerTable* table);
void Assoc_Trigger_Init(GenericMachine* machine);
// The armed event's procedure of a machine, or null.
const char* Assoc_Trigger_Procedure(GenericMachine* machine, const char* name);
// Fires a global event with an argument text that is already formatted (a
// braced list such as "{ machine m1 }", or empty for none).
void Global_Assoc_Trigger_Fire_Text(const char* name, const char* arguments);

// ----- PID, system-call and cycle triggers -----
void Trigger_PID__Add(GenericMachine* machine, PID_TrackEntry* entry);
PID_TrackEntry* Trigger_PID__Search(GenericMachine* machine, uint64_t pid);
PID_TrackEntry* Trigger_PID__First(GenericMachine* machine);
PID_TrackEntry* Trigger_PID__Next(GenericMachine* machine, PID_TrackEntry* entry);
PID_TrackEntry* Trigger_PID__Remove(GenericMachine* machine, uint64_t pid);
void Trigger_Syscall__Add(GenericMachine* machine, Syscall_Trigger_Entry* entry);
Syscall_Trigger_Entry* Trigger_Syscall__Search(GenericMachine* machine, uint64_t number);
Syscall_Trigger_Entry* Trigger_Syscall__First(GenericMachine* machine);
Syscall_Trigger_Entry* Trigger_Syscall__Next(GenericMachine* machine, Syscall_Trigger_Entry* entry);
Syscall_Trigger_Entry* Trigger_Syscall__Remove(GenericMachine* machine, uint64_t number);
void Trigger_Cycle__Add(GenericMachine* machine, Cycle_Trigger_Entry* entry);
Cycle_Trigger_Entry* Trigger_Cycle__Search(GenericMachine* machine, uint64_t cycle);
Cycle_Trigger_Entry* Trigger_Cycle__First(GenericMachine* machine);
Cycle_Trigger_Entry* Trigger_Cycle__Next(GenericMachine* machine, Cycle_Trigger_Entry* entry);
Cycle_Trigger_Entry* Trigger_Cycle__Remove(GenericMachine* machine, uint64_t cycle);
Cycle_Trigger_Entry* Trigger_Cycle__Remove_By_Entry(Cycle_Trigger_Entry* entry);

// ----- callbacks stored by the trigger commands -----
int syscall_trigger_callback(void* entry, ThreadState* thread, uint64_t number, int, int, uint64_t);
int pc_trigger_callback(void* procedure, ThreadState* thread, uint64_t address, int, int, uint64_t);
int realpc_trigger_callback(void* procedure, ThreadState* thread, uint64_t address, int, int,
                            uint64_t);
// Calls the procedure with unmap for the process's previous thread and map
// for the new one; 1 when it succeeded (or the thread did not change).
int pid_track_callback(void* entry, ThreadState* thread, uint64_t pid, int, int, uint64_t);
// Body of a cycle trigger's event-kernel job (argument: the entry).
void cycle_trigger_job(void* entry);
// Callback-list triggers (data: the Assoc_TriggerEntry).
int quit_machine_trigger(uint64_t entry, GenericMachine* machine);
int warning_trigger(uint64_t entry, const char* text);
int fatal_error_trigger(uint64_t entry, const char* text);
int internal_error_trigger(uint64_t entry, const char* text);
// The first console trigger whose match string occurs in the line.
Console_TriggerEntry* Trigger_Console_Match(Console_TriggerEntry* list, const char* line);
// The console's match: copies the matching trigger's string and procedure.
int Trigger_Check_Console(GenericMachine* machine, void* console, const char* line, char* pattern,
                          int pattern_len, char* proc, int proc_len);

// ----- PC and real-PC triggers -----
void Trigger_PC__Add(GenericMachine* machine, uint64_t address, Trigger_FunctionP callback,
                     void* data);
PC_TriggerEntry* Trigger_PC__Search(GenericMachine* machine, uint64_t address);
PC_TriggerEntry* Trigger_PC__First(GenericMachine* machine);
PC_TriggerEntry* Trigger_PC__Next(GenericMachine* machine, PC_TriggerEntry* entry);
PC_TriggerEntry* Trigger_PC__Remove(GenericMachine* machine, uint64_t address);
void Trigger_PC__Delete(PC_TriggerEntry* entry);
void Trigger_PC__Clear_All(GenericMachine* machine);
void Trigger_PC__Free_Table(GenericMachine* machine);
int Trigger_PC__Find(GenericMachine* machine, uint64_t address, ThreadState* thread, int fire);
int Trigger_Has_PC_and_EA(GenericMachine* machine, uint64_t address);
int Trigger_PC__Find_OnPage(GenericMachine* machine, uint64_t address, uint64_t mask);
void Trigger_RealPC__Add(GenericMachine* machine, uint64_t address, Trigger_FunctionP callback,
                         void* data);
PC_TriggerEntry* Trigger_RealPC__Search(GenericMachine* machine, uint64_t address);
PC_TriggerEntry* Trigger_RealPC__First(GenericMachine* machine);
PC_TriggerEntry* Trigger_RealPC__Next(GenericMachine* machine, PC_TriggerEntry* entry);
PC_TriggerEntry* Trigger_RealPC__Remove(GenericMachine* machine, uint64_t address);
void Trigger_RealPC__Delete(PC_TriggerEntry* entry);
void Trigger_RealPC__Clear_All(GenericMachine* machine);
void Trigger_RealPC__Free_Table(GenericMachine* machine);

// ----- memory triggers -----
Memory_Trigger* Trigger_Memory__Add_token(GenericMachine* machine, uint64_t addr1, uint64_t addr2,
                                          int effective, int flags, int token,
                                          Trigger_FunctionP callback, void* data);
Memory_Trigger* Trigger_Memory__Add(GenericMachine* machine, uint64_t addr1, uint64_t addr2,
                                    int effective, int flags, Trigger_FunctionP callback,
                                    void* data);
int Trigger_Memory__get_token(void);
Memory_Trigger* Trigger_Memory__Remove(GenericMachine* machine, uint64_t addr1, uint64_t addr2,
                                       int flags);
void Trigger_Memory__Remove_From_List(TriggerTable* table, Memory_Trigger* record);
void Trigger_Memory__Delete(Memory_Trigger* record);
Memory_Trigger* Trigger_Memory_Real__Remove_token(GenericMachine* machine, int token);
Memory_Trigger* Trigger_Memory_Effective__Remove_token(GenericMachine* machine, int token);
Memory_Trigger* Trigger_Memory_Real__Remove(GenericMachine* machine);
Memory_Trigger* Trigger_Memory_Effective__Remove(GenericMachine* machine);
Memory_Trigger* Trigger_Memory__First(GenericMachine* machine);
Memory_Trigger* Trigger_Memory__Next(GenericMachine* machine, Memory_Trigger* record);
int Trigger_Memory__Equal(const Memory_Trigger* a, const Memory_Trigger* b);
void Trigger_Memory__Update_Meta(TriggerTable* table);
// Releases every memory trigger of the table (machine quit).
void Trigger_Memory__Free_List(TriggerTable* table);
// The callback of memory triggers set by the trigger commands (data: the
// cb_memory_data).
int memory_trigger_callback(void* data, ThreadState* thread, uint64_t address, int length,
                            int effective, uint64_t value);

// ----- calls into the interpreter -----
// Evaluates a script keeping the interpreter's result; the Tcl status.
int safe_Tcl_Eval(Tcl_Interp* interp, const char* text);
// The same for a trigger's script: an error is reported with its text.
int Triggers_TCL_Eval_Script(Tcl_Interp* interp, const char* text);
// Calls the command whose words are given, keeping the interpreter's result.
int safe_Tcl_EvalWords(Tcl_Interp* interp, int count, const char* const* words);
// Calls procedure (a command prefix) with the arguments that format describes:
// every conversion becomes part of one word, a braced group of the format one
// word, and a format wholly in braces one list argument. Guest-controlled text
// never reaches the parser as script. The display text of the call is kept in
// the table's buffer. Returns the Tcl status.
int vTriggers_TCL_Call(TriggerTable* table, const char* procedure, const char* format, va_list ap);
int Triggers_TCL_Call(GenericMachine* machine, const char* procedure, const char* format, ...);
// Calls procedure (a command prefix) with the given argument words.
int Triggers_TCL_Call_Words(TriggerTable* table, const char* procedure, int count,
                            const char* const* words);
}

// Check points of the execution loop, C++ linkage as the loop declares them.
// Before an interpreted instruction: fires the PC trigger of the thread's PC
// and remembers the PC for the fetch's real-address check.
void Check_For_Triggers_Before_Next_Instr(IOPDesc* iop);
void Check_For_Triggers_Before_Next_Instr_T(ThreadState* thread);
// Fires the real-address trigger of a fetch; the callback's result, or 0 when
// nothing fired.
int Trigger_RealPC__Find_And_Doit(GenericMachine* machine, ThreadState* thread,
                                  uint64_t real_address);
void Handle_Trigger_After_Instruction(IOPDesc* iop);

// Associative-trigger firing; C++ linkage as its callers declare it.
int Assoc_Trigger_Fire(TriggerTable* table, const char* name, const char* format, ...);
int vAssoc_Trigger_Fire(TriggerTable* table, const char* name, const char* format, va_list ap);

// The command language: command tables, the dispatcher, selectors, aliases
// and the answers that handlers append to the interpreter's result.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "command/object_tables.h"

struct Tcl_Interp;
struct PropertyList;
struct GenericMachine;
struct MCM;
struct ProcessorState;
struct ThreadState;
struct Console;
struct Field_Val;
struct SimCmdTable;

// Creates the command subtable "field" of a named bit-field value, with the
// methods "display" and "set".
extern "C" void Field_Val_TCL_Commands(Field_Val* value, SimCmdTable* table);

extern "C" {
// Tcl handlers of the machine's "load" table: (object, interp, argc, argv) -> 0 / 1.
int Load_Elf_Cmd(void* obj, Tcl_Interp* interp, int argc, const char** argv);
int Load_Vmlinux_Cmd(void* obj, Tcl_Interp* interp, int argc, const char** argv);
int Load_Linux_Cmd(void* obj, Tcl_Interp* interp, int argc, const char** argv);
int Load_XCOFF_Cmd(void* obj, Tcl_Interp* interp, int argc, const char** argv);
}

// ---------------------------------------------------------------------------
// Command tables

// Why an entry is left out of listings; an entry's mask holds bit r-1 for r.
enum sct_hide_reason : uint32_t {
  SCT_HR_REVEALED = 0,
  SCT_HR_DEPRECATED = 1,
  SCT_HR_EXPERIMENTAL = 2,
  SCT_HR_GUI_ONLY = 3,
  SCT_HR_HIDE_PUBLIC = 4,
  SCT_HR_PRIVATE = 5,
};
typedef uint32_t sct_hide_mask;
extern sct_hide_mask sct_global_hide_mask;  // starts with every bit set

// Dispatcher status codes.
enum : int { SCT_OK = 0, SCT_KNOWN_BAD = 1, SCT_UNKNOWN = 2 };

struct Selector;
// Command handler: (selector, interpreter, argc, argv); argv[0] is the full
// command path. A method handler gets the bound object after the selector.
typedef int (*simcmd_FunctionP)(void* selector, Tcl_Interp* interp, int argc, const char** argv);
typedef int (*simcmd_MethodP)(void* selector, void* obj_handle, Tcl_Interp* interp, int argc,
                              const char** argv);
struct SimCmdTable;
typedef SimCmdTable* (*simcmd_BuildP)(void* constraint);

struct SimCmdTableEntry {
  SimCmdTableEntry* next;
  char* name;
  void* action;  // simcmd_FunctionP, or simcmd_MethodP when obj_handle is set
  int istable;
  sct_hide_mask hidden;
  int nargs;                // words required after the command word; -1 any
  const char* help_string;  // not owned
  void* Usage_func;         // never set by a registration function
  SimCmdTable* subtable;
  int beenhere;
  void* obj_handle;
};

struct SimCmdTable {
  char* name;
  int beenhere;
  SimCmdTableEntry* list;
};

struct SimCmdContext {
  int argc;
  const char** argv;
};

extern "C" {
SimCmdTable* Init_SimCmdTable(const char* name);
SimCmdTableEntry* add_simcommand(SimCmdTable* table, const char* name, simcmd_FunctionP action,
                                 const char* action_name, int nargs, sct_hide_reason reason,
                                 const char* help_string, void* usage);
SimCmdTableEntry* add_sim_obj_method(SimCmdTable* table, const char* name, simcmd_MethodP action,
                                     const char* action_name, void* obj_handle, int nargs,
                                     sct_hide_reason reason, const char* help_string, void* usage);
SimCmdTableEntry* replace_sim_obj_method(SimCmdTable* table, const char* name,
                                         simcmd_MethodP action, const char* action_name,
                                         void* obj_handle, int nargs, sct_hide_reason reason,
                                         const char* help_string, void* usage);
SimCmdTableEntry* add_simtable(SimCmdTable* table, const char* name, simcmd_FunctionP action,
                               const char* action_name, simcmd_BuildP build, void* constraint,
                               sct_hide_reason reason, const char* help_string);
SimCmdTableEntry* connect_subtable(SimCmdTable* table, const char* name, SimCmdTable* subtable,
                                   sct_hide_reason reason, const char* help_string, void* usage);
SimCmdTableEntry* Search_SimCmdTable(SimCmdTable* table, const char* name);
SimCmdTable* SimCmd_Get_SubTable(SimCmdTable* table, const char* name);
void SetHiddenNonPublic(SimCmdTableEntry* entry);
// The "plugin" table of every machine: loading, signalling and listing plug-ins.
SimCmdTable* build_plugin_table(void* machine);
// The top-level command table of a machine (its name as a Tcl command).
SimCmdTable* build_simtopCmd_table(GenericMachine* machine);
void Init_SimCmdContext(SimCmdContext* context, int argc, const char** argv);
sct_hide_mask sct_mask_of_reason(sct_hide_reason reason);
}

// Registration shorthands used by the table builders: always listed, or
// hidden until "reveal HIDE_PUBLIC".
#define ADD_CMD(t, n, f, nargs, help) \
  add_simcommand((t), (n), (simcmd_FunctionP)(f), #f, (nargs), SCT_HR_REVEALED, (help), nullptr)
#define ADD_CMD_HIDDEN(t, n, f, nargs, help) \
  add_simcommand((t), (n), (simcmd_FunctionP)(f), #f, (nargs), SCT_HR_HIDE_PUBLIC, (help), nullptr)

// ---------------------------------------------------------------------------
// Command server

extern "C" {
// The address the server binds (loopback unless the -s option names one).
void PelkoServer_Set_Address(const char* address);
// Opens the listening socket when the server port is set, and makes standard
// input a channel that also serves the socket while Tcl waits at the prompt.
void PelkoServer_Init(Tcl_Interp* interp);
// Starts the machine's "ServerSocket" job, which serves the socket while the
// machine runs.
void PelkoServer_Machine_Init(GenericMachine* M);
}

// ---------------------------------------------------------------------------
// Dispatch, usage and help

extern int sct_command_depth;

extern "C" {
int Select_SimCmdTable(SimCmdTable* table, int nprefix, const char** prefix, void* selector,
                       Tcl_Interp* interp, int argc, const char** argv);
int Continue_At_Appropriate_Menu(void* selector, Tcl_Interp* interp, int argc, const char** argv);
int CheckUniqueName(const char* name);
void AttachMachineToTCL(Tcl_Interp* interp, const char* name, GenericMachine* machine);
void List_SimCmdTable(Tcl_Interp* interp, const char* title, SimCmdTable* table);
void Print_SimCmdTree(Tcl_Interp* interp, SimCmdTable* table);
int toplevelreveal_Cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv);
int help_Cmd(void* client_data, Tcl_Interp* interp, int argc, const char** argv);
int helprecursive_Cmd(void* client_data, Tcl_Interp* interp, int argc, const char** argv);
int SimTop_Cmd(void* client_data, Tcl_Interp* interp, int argc, const char** argv);
int PropertyList_Cmd(void* client_data, Tcl_Interp* interp, int argc, const char** argv);
}

// ---------------------------------------------------------------------------
// Object selectors

struct Selector {
  PropertyList* plist;
  GenericMachine* machine;
  int32_t mcm_number;
  MCM* mcm;
  int32_t cpu_number;
  ProcessorState* processor;
  int32_t thread_number;
  ThreadState* thread;
};

extern "C" {
void Initialize_Selector(Selector* selector);
void Define_Selected_PropertyList(Selector* selector, PropertyList* list);
void Define_Selected_Machine(Selector* selector, GenericMachine* machine);
void Define_Selected_MCM(Selector* selector, int32_t n);
void Define_Selected_Processor(Selector* selector, int32_t n);
void Define_Selected_Thread(Selector* selector, int32_t n);
PropertyList* select_PropertyList(Selector* selector);
GenericMachine* select_machine(Selector* selector);
MCM* select_mcm(Selector* selector);
ProcessorState* select_processor(Selector* selector);
ThreadState* select_thread(Selector* selector);
Console* select_console(Selector* selector);
int what_selector_level(Selector* selector);
int PPC_McmCmd(void* selector, Tcl_Interp* interp, int argc, const char** argv);
int PPC_CpuCmd(void* selector, Tcl_Interp* interp, int argc, const char** argv);
int PPC_ThreadZeroCmd(void* selector, Tcl_Interp* interp, int argc, const char** argv);
int PPC_ThreadCmd(void* selector, Tcl_Interp* interp, int argc, const char** argv);
}

// True, with a message in the result, when the machine cannot start a run: it
// is running already (a command of a trigger procedure or of a plug-in inside
// the run), the run would start inside another machine command (a procedure
// of a load's or a quit's trigger), or its program has exited and a program
// must be loaded again.
bool Refuse_Run(Tcl_Interp* interp, GenericMachine* machine);

// Machine commands inside machine commands (nested_commands.cpp). Begin:
// TCL_OK when the command may go on, TCL_ERROR (message in the result) for a
// machine that is quitting, TCL_BREAK for a quit of it (nothing to do). End:
// after the outermost one, the commands kept meanwhile run.
int Machine_Command_Begin(Tcl_Interp* interp, GenericMachine* machine, int argc, const char** argv);
void Machine_Command_End(Tcl_Interp* interp);
// A handler that quits or loads a machine calls this first: inside another
// machine command it keeps the command (argv[0] its path) for later, stops the
// run when an outer command uses the machine, and answers so; true then.
bool Machine_Command_Deferred(Tcl_Interp* interp, const GenericMachine* machine, int argc,
                              const char** argv);
bool Machine_Commands_Nested(void);
// The Tcl commands exit, quit and q.
int Program_Exit_Cmd(void* data, Tcl_Interp* interp, int argc, const char** argv);

// Answers appended to the interpreter's result: SIM_TCLPRINT and SIM_TCLVPRINT
// (at most 4095 characters a call) come with the foundation.
#include "foundation/startup.h"

// ---------------------------------------------------------------------------
// Global command tables and start-up

extern SimCmdTable *simCmd_table, *defineCmd_table, *debugCmd_table, *trcCmd_table,
    *triggerCmd_table, *simstopCmd_table, *versionCmd_table, *modifyCmd_table, *displayCmd_table,
    *aliasCmd_table, *simtopPropertyListCmd_table;

extern "C" {
int Tcl_AppInit(Tcl_Interp* interp);
int Pelko_Init(Tcl_Interp* interp);
void Init_CommandTables(Tcl_Interp* interp);
void AddSimCommands(Tcl_Interp* interp);
void Quit_CommandTables(void);
void Pelko_Quit(void);
int pelko_main(int argc, char** argv);
// Grows the heap once, in large pages where the host allows (the program's
// start, before the bulk of start-up allocations).
void Prepare_Host_Heap(void);
// Maps the program's code and constant data in from the page cache at once.
void Map_Program_Text(void);
}

// ---------------------------------------------------------------------------
// Jobs on the ready queues of a machine's event kernel (for embedding hosts):
// the number of ready proxies (0 without a kernel, else 1 with *count set),
// their job names (128-byte slots), ticks and positions in queue order, and
// moving a named ready job to the queue of its tick, flagged to be set up
// again at `tick` (1 when found; the fourth argument has no effect).
struct job_struct;
extern "C" {
int readyq_job_count(GenericMachine* M, int* count);
int readyq_job_positions(GenericMachine* M, char (*names)[128], uint64_t* ticks,
                         uint32_t* positions);
job_struct* find_job_in_RQ_by_name(GenericMachine* M, const char* name);
int readyq_job_reposition(GenericMachine* M, const char* name, uint64_t tick, void* unused);
}

// Handlers and builders shared between the command-language source files.
#pragma once

#include <cstdint>

#include "command/command.h"

struct IOPDesc;

#define DECLARE_HANDLER(name) \
  int name(void* selector, Tcl_Interp* interp, int argc, const char** argv)

// Remembers the words of the simulator's own command line as the host gave
// them, so that setargs can pass a program those bytes where Tcl's decoding
// of them would change them.
void Host_Words_Remember_Command_Line(int argc, char** argv);

extern "C" {
// Per-object tables.
SimCmdTable* build_mcm_Cmd_table(void* arg);
SimCmdTable* build_ppc_Cmd_table(void* arg);
SimCmdTable* build_thread_Cmd_table(void* arg);
void Add_MCM_Cmds(SimCmdTable* table, void* arg);
void Add_CPU_Cmds(SimCmdTable* table, void* arg);
void Add_Thread_Cmds(SimCmdTable* table, void* arg);
void Add_CPU_Display_Cmds_limited(SimCmdTable* table, void* arg);
DECLARE_HANDLER(display_memsizeCmd);
// Machine display words shared by the limited and the full display tables,
// and the heartbeat setting of the machine and set tables.
DECLARE_HANDLER(Display_machine_cycles);
DECLARE_HANDLER(Display_features);
DECLARE_HANDLER(display_MCMsConfigCmd);
DECLARE_HANDLER(display_ModeChangeCmd);
DECLARE_HANDLER(display_Machine_threadsCmd);
DECLARE_HANDLER(heartbeatCmd);
DECLARE_HANDLER(MemMap_DisplayMemoryMapCmd);

// Device-tree commands.
SimCmdTable* build_of_cmd_table(void* arg);

// Memory commands.
SimCmdTable* build_memoryCmd_table(void* arg);
uint32_t ConvertMemSize2Enum(const char* name);

// Register display and set commands.
DECLARE_HANDLER(PPC_DisplayGPRCmd);
DECLARE_HANDLER(PPC_DisplayGPRsCmd);
DECLARE_HANDLER(PPC_DisplayNGPRCmd);
DECLARE_HANDLER(PPC_DisplayFPRCmd);
DECLARE_HANDLER(PPC_DisplayFPRasFPCmd);
DECLARE_HANDLER(PPC_DisplayFPRsCmd);
DECLARE_HANDLER(PPC_DisplayNFPRCmd);
DECLARE_HANDLER(PPC_DisplaySPRCmd);
DECLARE_HANDLER(display_confignameCmd);
DECLARE_HANDLER(PPC_Display_statusCmd);
DECLARE_HANDLER(PPC_Display_ins_countCmd);
DECLARE_HANDLER(PPC_SetGPRCmd);
DECLARE_HANDLER(PPC_SetFPRCmd);
DECLARE_HANDLER(PPC_SetSPRCmd);
DECLARE_HANDLER(confignameCmd);
DECLARE_HANDLER(PPC_Set_ins_seqCmd);
DECLARE_HANDLER(setMSR_pelko_bitConfigCmd);
DECLARE_HANDLER(PPC_configKIPSCmd);
DECLARE_HANDLER(PPC_TriggerGPRCmd);
DECLARE_HANDLER(PPC_TriggerSPRCmd);

// Thread control and utilities.
SimCmdTable* build_UtilCmd_table(void* arg);
DECLARE_HANDLER(PPC_Step);
DECLARE_HANDLER(PPC_configonCmd);
DECLARE_HANDLER(PPC_stallCmd);
DECLARE_HANDLER(Start_Thread_Cmd);
DECLARE_HANDLER(Stop_Thread_Cmd);
DECLARE_HANDLER(setargsConfigCmd);
DECLARE_HANDLER(setargs_dynamicConfigCmd);
DECLARE_HANDLER(setenvConfigCmd);
DECLARE_HANDLER(UTIL_Thread_iTransCmd);
DECLARE_HANDLER(UTIL_Thread_iTransWIMG_Cmd);
DECLARE_HANDLER(UTIL_Thread_dTransWIMG_Cmd);
DECLARE_HANDLER(UTIL_Thread_dTransCmd);

// Trigger commands: the "trigger" table of machines and chip modules, and the
// table of the top-level "trigger" command.
SimCmdTable* build_triggerCmd_table(void* arg);
SimCmdTable* build_GlobalTriggerCmd_table(void* arg);
SimCmdTable* build_debugCmd_table(void* arg);
SimCmdTable* build_trcCmd_table(void* arg);
int Trc_Command(void* data, Tcl_Interp* interp, int argc, const char** argv);
// Tables no start-up path registers; a host or plug-in attaches them.
SimCmdTable* build_job_cmd_table(void* arg);
SimCmdTable* build_CallbackCmd_table(void* arg);
SimCmdTable* build_ereaderCmd_table(void* arg);
DECLARE_HANDLER(EReader_StartCmd);
DECLARE_HANDLER(EReader_ExpectCmd);
SimCmdTable* build_MachineStatsCmd_table(void* arg);
SimCmdTable* build_ThreadStatsCmd_table(void* arg);

// Guest operating-system commands: osinfo, the thread's current process and
// the machine's process tree.
SimCmdTable* build_ppc_OSInfo_table(void* arg);
SimCmdTable* build_ppc_ProcessTree_table(void* arg);
SimCmdTable* build_ProcessTree_table(void* arg);

// Consoles, paravirtual devices and idle skip.
SimCmdTable* build_consoleConfigCmd_table(void* arg);
SimCmdTable* build_bogusCmd_table(void* arg);
SimCmdTable* build_bogushaltCmd_table(void* arg);

// Number readers of the handlers.
int tclstr_to_int(Tcl_Interp* interp, const char* text, int* out, const char* what);
int tclstr_to_uint64_t(Tcl_Interp* interp, const char* text, uint64_t* out, const char* what);
}

// Services of the execution loop the handlers call.
extern "C" {
uint64_t ThreadState__Step(ThreadState* thread, uint64_t n);
void StopAfterInstructions(GenericMachine* machine, uint64_t n);
void GenericMachine__Run(GenericMachine* machine);
int StuffInstr(IOPDesc* record);
int disassemble(char* buffer, int size, IOPDesc* record, int flags);
}

// Whether the machine's kernel is inside a run: commands of a trigger
// procedure run there.
bool machine_running(const GenericMachine* m);
// The machine whose run is under way (a command's procedure runs inside it), or null.
GenericMachine* Running_Machine(void);

// An unsigned number that must use the whole word (base 0).
bool parse_u64_whole(const char* text, uint64_t* out);

// A debugger's read of `size` bytes (1, 2, 4 or 8) at a physical address, most
// significant byte first; false when no device holds the whole range.
bool Debugger_Read_Physical(ThreadState* t, uint64_t address, uint32_t size, uint64_t* value);

// Tcl_Init, with Tcl's library script read when first needed (tcl_library.cpp).
int Init_Tcl_Library(Tcl_Interp* interp);

// Handlers and table builders of the vector-register, transactional-checkpoint,
// interrupt-injection, chip-module and checkpoint-file commands, and of the
// fuller processor, thread and chip-module tables that no start-up path
// registers yet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command/command_internal.h"
#include "registers/reg_cell.h"

extern "C" {
// Vector registers and the transactional checkpoint.
DECLARE_HANDLER(VMX_DisplayVMXRCmd);
DECLARE_HANDLER(VMX_DisplayVMXCmd);
DECLARE_HANDLER(VMX_SetVMXRCmd);
DECLARE_HANDLER(VMX_SetVMXCmd);
DECLARE_HANDLER(VMX_DisplayVMXRasFloatCmd);
DECLARE_HANDLER(VMX_DisplayVMXRasInt32Cmd);
DECLARE_HANDLER(VMX_DisplayVMXRasInt16Cmd);
DECLARE_HANDLER(VMX_DisplayVMXRasInt8Cmd);
DECLARE_HANDLER(VSX_DisplayVSXRCmd);
DECLARE_HANDLER(VSX_SetVSXRCmd);
DECLARE_HANDLER(VSX_DisplayVSXRasInt32Cmd);
DECLARE_HANDLER(VSX_DisplayVSXRasInt16Cmd);
DECLARE_HANDLER(VSX_DisplayVSXRasInt8Cmd);
DECLARE_HANDLER(VSX_DisplayVSXRasDoubleCmd);
DECLARE_HANDLER(VSX_DisplayVSXRasFloatCmd);
DECLARE_HANDLER(PPC_DisplayTMCmd);

// Interrupt injection ("ppc_interrupt").
SimCmdTable* build_ppc_interruptCmd_table(void* arg);

// Thread lists and counts of the chip module's display table.
DECLARE_HANDLER(Display_cpulist);
DECLARE_HANDLER(Display_tcl_cpulist);
DECLARE_HANDLER(Display_runlist);
DECLARE_HANDLER(Display_waitlist);
DECLARE_HANDLER(display_MCM_cpusCmd);
DECLARE_HANDLER(display_MCM_threadsCmd);

// Checkpoint directories: "save" writes one, "ram" reads it back.
SimCmdTable* build_saveCmd_table(void* arg);
SimCmdTable* build_ramCmd_table(void* arg);

// Translation caches: ERAT and TLB listings and triggers, the SLB table.
SimCmdTable* build_ERAT_table(void* arg);
SimCmdTable* build_TLB_table(void* arg);
SimCmdTable* build_ERAT_TriggerTable(void* arg);
SimCmdTable* build_TLB_TriggerTable(void* arg);
DECLARE_HANDLER(PPC_DisplaySLBCmd);

// The full machine display and set tables, and handlers no table holds.
SimCmdTable* build_DisplayCmd_table(void* arg);
SimCmdTable* build_SetCmd_table(void* arg);
SimCmdTable* build_tagCmd_table(void* arg);
DECLARE_HANDLER(display_attach_mode_Cmd);
DECLARE_HANDLER(display_setlatencyenableConfigCmd);
DECLARE_HANDLER(setlatencyenableConfigCmd);
DECLARE_HANDLER(display_setTurboWarmupCmd);
DECLARE_HANDLER(setTurboWarmupCmd);
DECLARE_HANDLER(display_setTurboSematCmd);
DECLARE_HANDLER(setTurboSematCmd);
DECLARE_HANDLER(display_vmx_fake_mode_Cmd);
DECLARE_HANDLER(display_setmemstartConfigCmd);
DECLARE_HANDLER(ObjectFiles_Cmd);
DECLARE_HANDLER(ObjectFindEAFiles_Cmd);
DECLARE_HANDLER(ObjectDirPath_Cmd);
DECLARE_HANDLER(setfreqConfigCmd);
DECLARE_HANDLER(display_setfreqConfigCmd);
DECLARE_HANDLER(UTIL_PelkoUpdate);
DECLARE_HANDLER(pic_displayCmd);
DECLARE_HANDLER(pic_checkpointCmd);
DECLARE_HANDLER(pic_restartCmd);
DECLARE_HANDLER(memtrace_bogus_Cmd);
// The memory-trace log that memtrace_bogus_Cmd sets up: the file it goes to,
// the entries of a block, the block being filled and the counts. Nothing in
// the system fills it yet.
struct MemTraceEntry {
  uint64_t ea, ra;
  uint32_t size, kind;
};
struct MemTraceLog {
  std::string FM_memfilename;
  int32_t FM_maxlog = 0;
  std::vector<MemTraceEntry> entries;  // FM_maxlog + 1 of them
  uint64_t logged = 0, blocks_written = 0;
  FILE* file = nullptr;
  bool FM_enabled = false;
};
// Stores the number in text into target and appends "name: value" to the
// result of the program's interpreter.
void Set_PA_Config_Variable(Tcl_Interp* interp, const char* text, uint64_t* target,
                            const char* name);

// Fuller processor and thread tables.
SimCmdTable* build_ppc_displayCmd_table(void* arg);
SimCmdTable* build_ppc_setCmd_table(void* arg);
void Add_CPU_Display_Cmds(SimCmdTable* table, void* arg);
void Add_Thread_Display_Cmds(SimCmdTable* table, void* arg);
void Add_CPU_Set_Cmds(SimCmdTable* table, void* arg);
void Add_Thread_Set_Cmds(SimCmdTable* table, void* arg);
DECLARE_HANDLER(Display_cycles);

// Fuller chip-module tables and the processor options.
SimCmdTable* build_mcm_DisplayCmd_table(void* arg);
SimCmdTable* build_mcm_SetCmd_table(void* arg);
SimCmdTable* build_ProcessorOptionsCmd_table(void* arg);
void Add_MCM_Display_Cmds(SimCmdTable* table, void* arg);
void Add_MCM_Set_Cmds(SimCmdTable* table, void* arg);
}

// The memory-trace log that memtrace_bogus_Cmd sets up (read by tests).
const MemTraceLog& Memory_Trace_Log();

// The element format of a 128-bit register: 16 / size elements, element 0
// (the most significant) first, each "0x" and 2 * size upper-case digits,
// separated by ", ". Size must be 1, 2, 4, 8 or 16. The text lives in a
// static buffer of 128 bytes that the next call overwrites.
const char* Prepare_vmxr(const QuadWord& value, int size);
// A 128-bit hex value: optional 0x, at most 32 hex digits, right-aligned.
// An absent or empty word reads as zero. Returns false (value untouched) on
// any other character or on more than 32 digits.
bool Read_Hex128(const char* text, QuadWord* value);
// Sets an SLB entry's fields from the slbmte words: e gives the ESID, valid
// and BO bits, v the VSID (masked by the processor's VSID mask), segment size,
// key, class and page-size bits; both images are rebuilt from the fields.
struct _slb;
void Set_SLB_From_Words(_slb* slbe, ProcessorState* P, uint64_t e, uint64_t v);
void Set_SLBE_From_Word(_slb* slbe, uint64_t e);
void Set_SLBV_From_Word(_slb* slbe, ProcessorState* P, uint64_t v);
// Replaces element index (of size bytes, element 0 most significant) with the
// low 8 * size bits of v.
void Set_QuadWord_Element(QuadWord* value, int size, unsigned index, uint64_t v);

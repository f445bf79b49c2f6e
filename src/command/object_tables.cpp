// Command tables of chip modules, processors and threads. Every object owns a
// table of its own, built when the object is created; after the selection
// words the dispatcher continues in the table of the deepest object named.
#include <tcl.h>

#include "command/command.h"
#include "command/command_internal.h"
#include "command/object_cmds.h"
#include "foundation/callbacks.h"
#include "loaders/loaders.h"

// A load inside another machine command (a trigger's procedure) waits until
// the outermost one ends, since it rewrites the machine under it.
template <int (*Load)(void*, Tcl_Interp*, int, const char**)>
static int deferred_load(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  // A kept load ends here with 0, so the procedure that asked carries on with the deferral message
  // as the result. At depth 2 the words are kept; they are evaluated again once no machine command
  // is in progress, where the depth is 1, the test is false and Load runs.
  if (Machine_Command_Deferred(interp, select_machine(static_cast<Selector*>(selector)), argc,
                               argv))
    return 0;
  return Load(selector, interp, argc, argv);
}

// The "Load" subtable: loaders of guest images.
static SimCmdTable* build_LoadCmd_table(void*) {
  // Each loader goes through deferred_load; one added without it would run at once even from a
  // trigger's procedure.
  SimCmdTable* t = Init_SimCmdTable("Load");
  ADD_CMD(t, "xcoff", deferred_load<Load_XCOFF_Cmd>, -1, "{filename} {entry point}");
  ADD_CMD(t, "linux", deferred_load<Load_Linux_Cmd>, 1, "{filename}");
  ADD_CMD(t, "elf", deferred_load<Load_Elf_Cmd>, -1, "{filename}");
  ADD_CMD(t, "vmlinux", deferred_load<Load_Vmlinux_Cmd>, -1, "{filename} {address}");
  return t;
}

// Adds one table entry for each entry of the "build_public_simcmd" callback
// list whose name the table does not hold yet.
static void Callback_Add_Cmds(SimCmdTable* table, void* arg) {
  Callback_List* list = Callback_Search_by_name("build_public_simcmd");
  if (!list) return;
  for (Callback_Function* cb = list->first; cb; cb = cb->next) {
    // The list is untyped: data has to be the command's name and function a simcmd_BuildP, or the
    // casts here and below go wrong.
    const char* name = reinterpret_cast<const char*>(cb->data);
    // An entry without a name is skipped, and so is a name already in the table, so of two
    // callbacks with the same name the first one wins.
    if (!name || Search_SimCmdTable(table, name)) continue;
    add_simtable(table, name, nullptr, nullptr, reinterpret_cast<simcmd_BuildP>(cb->function), arg,
                 SCT_HR_REVEALED, nullptr);
  }
}

// The commands that a thread, a processor and a chip module have in common: build_thread_Cmd_table
// calls this directly, the other two come through Add_CPU_Cmds. A row added here therefore shows
// up at all three levels, and arg is that of the level, null for a module.
extern "C" void Add_Thread_Cmds(SimCmdTable* t, void* arg) {
  add_simtable(t, "memory", nullptr, nullptr, build_memoryCmd_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "interrupt", nullptr, nullptr, build_ppc_interruptCmd_table, arg, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "load", nullptr, nullptr, build_LoadCmd_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "util", nullptr, nullptr, build_UtilCmd_table, arg, SCT_HR_REVEALED, nullptr);
  ADD_CMD(t, "itranslate", UTIL_Thread_iTransCmd, -1, "");
  ADD_CMD(t, "dtranslate", UTIL_Thread_dTransCmd, -1, "");
  ADD_CMD(t, "setargs", setargsConfigCmd, -1, "[args list]");
  ADD_CMD(t, "setargs_dynamic", setargs_dynamicConfigCmd, -1, "[args list]");
  ADD_CMD(t, "setenv", setenvConfigCmd, -1, "[NAME=VALUE list]");
  ADD_CMD(t, "config_on", PPC_configonCmd, 0, nullptr);
  ADD_CMD(t, "stall", PPC_stallCmd, 0, nullptr);
  ADD_CMD(t, "start_thread", Start_Thread_Cmd, 1, "{PC_address}");
  ADD_CMD(t, "stop_thread", Stop_Thread_Cmd, 0, nullptr);
  ADD_CMD(t, "step", PPC_Step, 1, "{number of instructions}");
  add_simtable(t, "process", nullptr, nullptr, build_ppc_ProcessTree_table, arg, SCT_HR_REVEALED,
               nullptr);
  // The selection words have a handler and no builder, because the table to continue in belongs to
  // the object named and is not known here. cpu and ppc share PPC_CpuCmd and so select the same
  // way.
  add_simtable(t, "mcm", PPC_McmCmd, "PPC_McmCmd", nullptr, nullptr, SCT_HR_REVEALED,
               "{mcm-number}");
  add_simtable(t, "cpu", PPC_CpuCmd, "PPC_CpuCmd", nullptr, nullptr, SCT_HR_REVEALED,
               "{cpu-number}");
  add_simtable(t, "ppc", PPC_CpuCmd, "PPC_CpuCmd", nullptr, nullptr, SCT_HR_REVEALED,
               "{ppc-number}");
  add_simtable(t, "thread", PPC_ThreadCmd, "PPC_ThreadCmd", nullptr, nullptr, SCT_HR_REVEALED,
               "{thread-number}");
  // Comes after the rows above so that the duplicate check sees them; called earlier, a callback
  // could take a name such as load first.
  Callback_Add_Cmds(t, arg);
}

// A processor adds nothing to the thread commands. The module table passes through here too, so a
// row added at this step would reach processors and modules but not threads.
extern "C" void Add_CPU_Cmds(SimCmdTable* t, void* arg) { Add_Thread_Cmds(t, arg); }

extern "C" void Add_MCM_Cmds(SimCmdTable* t, void* arg) {
  add_simtable(t, "console", nullptr, nullptr, build_consoleConfigCmd_table, arg, SCT_HR_REVEALED,
               nullptr);
  // At this level trigger opens build_triggerCmd_table, while the processor and thread tables give
  // the same word to build_ppc_trigger_table with its register and translation-cache triggers.
  add_simtable(t, "trigger", nullptr, nullptr, build_triggerCmd_table, arg, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "of", nullptr, nullptr, build_of_cmd_table, arg, SCT_HR_REVEALED, nullptr);
  Add_CPU_Cmds(t, arg);
  add_simtable(t, "bogus", nullptr, nullptr, build_bogusCmd_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "bogushalt", nullptr, nullptr, build_bogushaltCmd_table, arg, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "process_tree", nullptr, nullptr, build_ProcessTree_table, arg, SCT_HR_REVEALED,
               nullptr);
}

// The processor display set, shared by thread, chip-module and machine
// display tables.
extern "C" void Add_CPU_Display_Cmds_limited(SimCmdTable* t, void*) {
  // The count of a row is the number of words after the command: 1 for gpr, 2 for vmx with its
  // register number and size. It has to change together with the usage text.
  ADD_CMD(t, "name", display_confignameCmd, 0, "");
  ADD_CMD(t, "ngpr", PPC_DisplayNGPRCmd, 0, nullptr);
  ADD_CMD(t, "gpr", PPC_DisplayGPRCmd, 1, "{number|values}");
  ADD_CMD(t, "gprs", PPC_DisplayGPRsCmd, 0, nullptr);
  ADD_CMD(t, "spr", PPC_DisplaySPRCmd, 1, "{name|list|values}");
  ADD_CMD(t, "nfpr", PPC_DisplayNFPRCmd, 0, nullptr);
  ADD_CMD(t, "fpr", PPC_DisplayFPRCmd, 1, "{number}");
  ADD_CMD(t, "fpr_as_fp", PPC_DisplayFPRasFPCmd, 1, "{number}");
  ADD_CMD(t, "fprs", PPC_DisplayFPRsCmd, 0, nullptr);
  ADD_CMD(t, "tm", PPC_DisplayTMCmd, 1, "{name|list}");
  ADD_CMD(t, "vmxr", VMX_DisplayVMXRCmd, 1, "{reg-num}");
  ADD_CMD(t, "vmx", VMX_DisplayVMXCmd, 2, "{reg-num} {size}");
  ADD_CMD(t, "vsxr", VSX_DisplayVSXRCmd, 1, "{reg-num}");
  ADD_CMD(t, "slb", PPC_DisplaySLBCmd, 1, "{number|valid|all}");
}

static SimCmdTable* build_ppc_displayCmd_table_limited(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("ppc_display");
  // These two rows stay out of the shared set below, so a chip module's display table does not
  // offer them.
  ADD_CMD(t, "instruction_count", PPC_Display_ins_countCmd, 0, "");
  ADD_CMD(t, "status", PPC_Display_statusCmd, 0, "");
  Add_CPU_Display_Cmds_limited(t, arg);
  return t;
}

// The writing side of a thread's registers. A processor's set reaches it through
// PPC_ThreadZeroCmd, and the chip module's table has no set row.
static SimCmdTable* build_ppc_setCmd_table_limited(void*) {
  SimCmdTable* t = Init_SimCmdTable("ppc_set");
  ADD_CMD(t, "gpr", PPC_SetGPRCmd, 2, "{number} {value}");
  ADD_CMD(t, "fpr", PPC_SetFPRCmd, 2, "{number} {value}");
  ADD_CMD(t, "spr", PPC_SetSPRCmd, 2, "{name} {value}");
  ADD_CMD(t, "vmxr", VMX_SetVMXRCmd, 2, "{reg-num} {value}");
  // vmxr and vsxr take a whole register value, while vmx names one element by size and index,
  // hence its four words.
  ADD_CMD(t, "vmx", VMX_SetVMXCmd, 4, "{reg-num} {size} {index} {value}");
  ADD_CMD(t, "vsxr", VSX_SetVSXRCmd, 2, "{reg-num} {value}");
  ADD_CMD(t, "name", confignameCmd, 1, "{name}");
  ADD_CMD(t, "instruction_seq", PPC_Set_ins_seqCmd, 1, "{value}");
  ADD_CMD(t, "msr_pelko_bit", setMSR_pelko_bitConfigCmd, 1, "{msr mask}");
  ADD_CMD(t, "kips", PPC_configKIPSCmd, 1, "{interval}");
  return t;
}

static SimCmdTable* build_ppc_trigger_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ppc_trig");
  ADD_CMD(t, "gpr", PPC_TriggerGPRCmd, -1, nullptr);
  ADD_CMD(t, "spr", PPC_TriggerSPRCmd, -1, nullptr);
  // The two cache subtables get a null argument where the other tables here pass arg on, so their
  // builders cannot count on a processor-type name.
  add_simtable(t, "erat", nullptr, nullptr, build_ERAT_TriggerTable, nullptr, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "tlb", nullptr, nullptr, build_TLB_TriggerTable, nullptr, SCT_HR_REVEALED,
               nullptr);
  return t;
}

static SimCmdTable* build_mcm_DisplayCmd_table_limited(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("mcm_display");
  ADD_CMD(t, "tcl_cpulist", Display_tcl_cpulist, 0, nullptr);
  ADD_CMD(t, "cpulist", Display_cpulist, 0, nullptr);
  ADD_CMD(t, "memory_size", display_memsizeCmd, 0, nullptr);
  ADD_CMD(t, "runlist", Display_runlist, 0, nullptr);
  ADD_CMD(t, "waitlist", Display_waitlist, 0, nullptr);
  ADD_CMD(t, "number_of_cpus", display_MCM_cpusCmd, 0, nullptr);
  ADD_CMD(t, "number_of_threads", display_MCM_threadsCmd, 0, "");
  Add_CPU_Display_Cmds_limited(t, arg);
  return t;
}

extern "C" SimCmdTable* build_mcm_Cmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("mcm");
  add_simtable(t, "display", nullptr, nullptr, build_mcm_DisplayCmd_table_limited, arg,
               SCT_HR_REVEALED, nullptr);
  Add_MCM_Cmds(t, arg);
  return t;
}

extern "C" SimCmdTable* build_ppc_Cmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("ppc");
  // The register display and set tables are a thread's: after "cpu N" they
  // are those of thread 0.
  add_simtable(t, "display", PPC_ThreadZeroCmd, "PPC_ThreadZeroCmd", nullptr, nullptr,
               SCT_HR_REVEALED, nullptr);
  add_simtable(t, "set", PPC_ThreadZeroCmd, "PPC_ThreadZeroCmd", nullptr, nullptr, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "trigger", nullptr, nullptr, build_ppc_trigger_table, arg, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "osinfo", nullptr, nullptr, build_ppc_OSInfo_table, arg, SCT_HR_REVEALED,
               nullptr);
  // The cache listings sit in the processor's table; a thread's table has the erat and tlb
  // triggers but no listing row of its own.
  add_simtable(t, "erat", nullptr, nullptr, build_ERAT_table, arg, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "tlb", nullptr, nullptr, build_TLB_table, arg, SCT_HR_REVEALED, nullptr);
  Add_CPU_Cmds(t, arg);
  return t;
}

extern "C" SimCmdTable* build_thread_Cmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("thread");
  // Here set and display are real subtables, the ones that PPC_ThreadZeroCmd leads to when a
  // processor is named without a thread.
  add_simtable(t, "set", nullptr, nullptr, build_ppc_setCmd_table_limited, arg, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "display", nullptr, nullptr, build_ppc_displayCmd_table_limited, arg,
               SCT_HR_REVEALED, nullptr);
  add_simtable(t, "trigger", nullptr, nullptr, build_ppc_trigger_table, arg, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "osinfo", nullptr, nullptr, build_ppc_OSInfo_table, arg, SCT_HR_REVEALED,
               nullptr);
  Add_Thread_Cmds(t, arg);
  return t;
}

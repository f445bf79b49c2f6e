// The command tables a chip module, a processor and a thread own: built when
// the object is created and released with it. The object code needs no more of
// the command language than this.
#pragma once

struct SimCmdTable;

extern "C" {
// Command tables of a chip module, a processor and a thread (the argument is
// null for a module, the processor-type name for the others).
SimCmdTable* build_mcm_Cmd_table(void* arg);
SimCmdTable* build_ppc_Cmd_table(void* type_name);
SimCmdTable* build_thread_Cmd_table(void* type_name);
// Releases a table and its entries.
void Quit_SimCmdTable(SimCmdTable* table);
}

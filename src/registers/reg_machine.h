// Machine fields read by the register model; wiring/reg_machine.cpp reads them.
#pragma once

#include "registers/reg_cell.h"

struct PropertyList;

PropertyList* reg_machine_plist(GenericMachine* M);
Register_File* reg_machine_rf(GenericMachine* M);
reg_desc_table_entry** reg_machine_rdt(GenericMachine* M);
int reg_machine_do_strict(GenericMachine* M);
int reg_machine_fused_mode(GenericMachine* M);
// The machine runs in a translating mode (turbo, turbo with performance, parallel turbo, turbo
// warm-up).
int reg_machine_in_translating_mode(GenericMachine* M);

// The routines of the instruction table's records, chosen by the link: the
// program and every link of the whole simulator take the table of every
// routine (wiring/instr_routines.cpp); a unit test links a table of its own
// that names the routines it carries and leaves the others empty. The
// instruction table copies it at start-up.
#pragma once

#include "isa/instr_info.h"

struct Instr_Routines {
  PPC_Semantic_FunctionP semantic;       // null: none
  Softpatch_Inputs_FunctionP spatch_in;  // null: none
};

struct Instr_Routine_Table {
  Instr_Routines at[NUM_II_ENTRIES];
  // Every routine the table names is present (the whole simulator). A
  // partial table's records without a routine are given the stub that
  // raises the illegal-instruction interrupt, internal operations excepted.
  bool complete;
};
extern const Instr_Routine_Table instruction_routines;

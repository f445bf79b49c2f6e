// Register triggers: Tcl procedures run when an instruction reads a register,
// writes it, changes chosen bits of it or writes a value matching a pattern.
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

struct Tcl_Interp;

struct Reg_Trigger_Read {
  char proc[256];
};

// Kind follows from the masks: match (change_mask 0), change, or write
// (a change trigger whose change_mask is all ones).
struct Reg_Trigger_Write {
  uint64_t change_mask;
  uint64_t match_mask;
  uint64_t match_value;
  char proc[256];
};

struct Reg_Trigger_Node {
  void* trig;  // Reg_Trigger_Read* or Reg_Trigger_Write*; null for an empty slot
  Reg_Trigger_Node* next;
  Reg_Trigger_Node* prev;
};

struct Reg_Trigger_List {
  Reg_Trigger_Node* head;
  Reg_Trigger_Node* tail;
  uint32_t n;
};

struct Reg_Trigger_Desc {
  char name[64];
  Reg_Trigger_List rlist;    // all read triggers, in slot order
  Reg_Trigger_List ractive;  // enabled read triggers, in enabling order
  Reg_Trigger_List wlist;    // all write, change and match triggers
  Reg_Trigger_List wactive;  // enabled write triggers
};

// Registers (of any thread) with at least one enabled trigger: the
// interpreter's fast path, fast mode and translated code read and write
// registers without firing triggers, so they stay off while there is one. A
// descriptor whose triggers are all disabled or deleted, or that a listing
// made, does not count.
extern "C" uint32_t Reg_Triggers_Armed;

// Releases a register cell's trigger descriptor with all its triggers.
extern "C" void Reg_Trigger_Desc_Free(Reg_Trigger_Desc** anchor);

// The register part of the trigger commands: words from argv[first] on.
// anchor is the address of the register cell's `trig`.  Returns 0 (TCL_OK) or 1.
extern "C" int Reg_Trigger_Command(Tcl_Interp* interp, const char* register_name,
                                   Reg_Trigger_Desc** anchor, int argc, const char* const* argv,
                                   int first);
// Parses argv[1] as an index 0..count-1 of a register array ("gpr", 32).
extern "C" int Indexed_Reg_Trigger_Index(Tcl_Interp* interp, const char* kind, int count, int argc,
                                         const char* const* argv, int* index);
void Enable_Trigger(Reg_Trigger_List* active, Reg_Trigger_Node* node, int on);

// How the trigger code reaches the outside; the defaults use the interpreter of
// pelko_common and the translator's flush functions.
struct Reg_Trigger_Env {
  Tcl_Interp* (*interp)(void);
  void (*xlate_flush_all_machines)(void);  // a trigger was disabled
  void (*emat_zap)(const char* reason);    // a trigger was enabled
};
extern Reg_Trigger_Env reg_trigger_env;

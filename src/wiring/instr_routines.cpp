// The table of every instruction routine, for links of the whole simulator:
// each record's semantic and soft-patch routine from isa/instr_table.def.
#include "exec/instr_routines.h"

#define II(id, mn, mask, value, form, ipr, tmpl, op, it, at, dlen, tea, iop, thr, fpm, sem, sp) \
  extern "C" EXEStatus sem(IOPDesc*);                                                           \
  extern "C" int sp(IOPDesc*);
#include "isa/instr_table.def"
#undef II

// Records without a routine name these; they are empty in the table.
#define NO_SEMANTIC nullptr
#define NO_SPATCH nullptr

const Instr_Routine_Table instruction_routines = {
    {
#define II(id, mn, mask, value, form, ipr, tmpl, op, it, at, dlen, tea, iop, thr, fpm, sem, sp) \
  {sem, sp},
#include "isa/instr_table.def"
#undef II
    },
    true,
};

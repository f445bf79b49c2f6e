// The routine table of the execution loop's tests: the records that name one
// of the fake guest's routines (fakes.cpp) get it; the others are left empty
// and get the stub at start-up.
#include <string_view>

#include "exec/instr_routines.h"

extern "C" EXEStatus semantic_addi(IOPDesc*);
extern "C" EXEStatus semantic_bc(IOPDesc*);
extern "C" EXEStatus semantic_mtctr(IOPDesc*);
extern "C" EXEStatus semantic_attn(IOPDesc*);
extern "C" EXEStatus semantic_tw(IOPDesc*);

namespace {

constexpr std::string_view record_routine[NUM_II_ENTRIES] = {
#define II(id, mn, mask, value, form, ipr, tmpl, op, it, at, dlen, tea, iop, thr, fpm, sem, sp) \
#sem,
#include "isa/instr_table.def"
#undef II
};

struct Named {
  std::string_view name;
  PPC_Semantic_FunctionP routine;
};
constexpr Named fakes[] = {{"semantic_addi", semantic_addi},
                           {"semantic_bc", semantic_bc},
                           {"semantic_mtctr", semantic_mtctr},
                           {"semantic_attn", semantic_attn},
                           {"semantic_tw", semantic_tw}};

}  // namespace

constinit const Instr_Routine_Table instruction_routines = [] {
  Instr_Routine_Table t{};
  for (int i = 0; i < NUM_II_ENTRIES; i++)
    for (const Named& f : fakes)
      if (record_routine[i] == f.name) t.at[i].semantic = f.routine;
  t.complete = false;
  return t;
}();

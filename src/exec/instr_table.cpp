// The instruction table, built from isa/instr_table.def, and its private copies.
//
// The records' routines come from the table the link chose
// (exec/instr_routines.h) and are copied in at start-up. A record whose
// routine is not built yet (exec/unbuilt_routines.def) gets
// semantic_not_implemented, which raises the illegal-instruction interrupt; a
// test of the whole program holds the list and the routines together. Links
// of a few subsystems (unit tests) carry a partial table: the records it
// leaves empty get the same stub.
#include <cstring>

#include "exec/exec_internal.h"
#include "exec/instr_routines.h"
#include "processor/iop_desc.h"
#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/utils.h"

// By record: listed as not built yet.
namespace {
struct Unbuilt_Records {
  bool listed[NUM_II_ENTRIES];
};
// Built at compile time: every entry starts false, and each UNBUILT line of the list sets the
// entry of its own record number. An identifier without a II_ number does not compile.
constexpr Unbuilt_Records unbuilt = [] {
  Unbuilt_Records r{};
#define UNBUILT(id) r.listed[II_##id] = true;
#include "exec/unbuilt_routines.def"
#undef UNBUILT
  return r;
}();
}  // namespace

// The initialisers are positional, so a member added to InstrInfo needs its value at the same
// place here. A record's index comes from its place in the .def file, while the number stored in
// it comes from II_##id; the two agree only while the .def file keeps the order of the numbering.
// The sem and sp columns are not used: the routine pointers start null and Instruction_Table_Setup
// fills them.
InstrInfo instruction_info_table[NUM_II_ENTRIES] = {
#define II(id, mn, mask, value, form, ipr, tmpl, op, it, at, dlen, tea, iop, thr, fpm, sem, sp) \
  {mn,                                                                                          \
   tmpl,                                                                                        \
   form,                                                                                        \
   ipr,                                                                                         \
   (it_code_type)(it),                                                                          \
   (at_code_type)(at),                                                                          \
   op,                                                                                          \
   (uint16_t)II_##id,                                                                           \
   dlen,                                                                                        \
   tea,                                                                                         \
   iop,                                                                                         \
   1,                                                                                           \
   {0, 0, 0, 0},                                                                                \
   thr,                                                                                         \
   fpm,                                                                                         \
   nullptr,                                                                                     \
   nullptr,                                                                                     \
   nullptr},
#include "isa/instr_table.def"
#undef II
};

// A second expansion of the same .def file, so entry i gives the mask and value of record i of
// instruction_info_table. It is constant and has no private copies.
const InstrEncoding instruction_encoding_table[NUM_II_ENTRIES] = {
#define II(id, mn, mask, value, form, ipr, tmpl, op, it, at, dlen, tea, iop, thr, fpm, sem, sp) \
  {mask, value},
#include "isa/instr_table.def"
#undef II
};

static_assert(sizeof(instruction_info_table) / sizeof(instruction_info_table[0]) == NUM_II_ENTRIES,
              "the instruction table holds 1297 records");
static_assert(II_INVALID == 0 && II_addi == 18 && II_or == 585 && II_or_dot == 586,
              "fixed record numbers");
// A change of the record list that shifts one of these numbers stops the build here.
static_assert(II_fcmpo == 279 && II_fcmpu == 280 && II_hrfid == 363 && II_mfspr == 476 &&
                  II_mtmsrd == 532 && II_mtspr == 535 && II_rfid == 600 && II_support == 754 &&
                  II_support_halt == 755 && II_tresume_dot == 774 && II_urfid == 778 &&
                  II_sc == 620 && II_sc_2 == 621,
              "record numbers other subsystems rely on");

// The failure status makes Instruction_Execute leave by its failure path, so no commit event or
// trace check follows the interrupt raised here.
extern "C" EXEStatus semantic_not_implemented(IOPDesc* iop) {
  execute_illegal_instruction(iop);
  return EXE_FAILURE;
}

// The routines of the table the link chose; records not built yet get the
// stub, and so do the records a partial table leaves empty (internal
// operations excepted: no word decodes to them).
static struct Instruction_Table_Setup {
  // Runs as a static constructor, before main. Private copies made later by InstrInfo__id2table
  // therefore already carry the routines.
  Instruction_Table_Setup() {
    const Instr_Routine_Table& r = instruction_routines;
    for (int i = 0; i < NUM_II_ENTRIES; i++) {
      InstrInfo& e = instruction_info_table[i];
      // The unbuilt list wins over the link's table: a listed record gets the stub even if the
      // table names a routine for it.
      e.semantic_routine = unbuilt.listed[i] ? semantic_not_implemented : r.at[i].semantic;
      e.spatch_in_routine = r.at[i].spatch_in;
      // Record 0 (II_INVALID) keeps its null routine, and so does an empty record of a complete
      // table; Instruction_Execute sends both to Execute_Undefined. With a partial table that
      // leaves record 18 (addi) empty, 18 gets the stub.
      if (!r.complete && i > 0 && e.semantic_routine == nullptr && !e.is_iop)
        e.semantic_routine = semantic_not_implemented;
    }
  }
} instruction_table_setup;

// ---------------------------------------------------------------------------
// Private tables: processors that name the same identifier share one copy.
struct specialInstrInfoTable {
  specialInstrInfoTable* next;
  // Owned by this node: a full copy of the shared table, freed by InstrInfo__Quit.
  InstrInfo* table;
  int id;
};
static specialInstrInfoTable* specialInstrInfoTables = nullptr;

// The first request for a nonzero identifier makes the copy and later ones return the same
// pointer: requests for 3, 3 and 5 make two copies. Identifier 0 gives the shared table itself, so
// a change made through it is seen by everyone who uses that table.
InstrInfo* InstrInfo__id2table(int id) {
  if (id == 0) return instruction_info_table;
  for (specialInstrInfoTable* e = specialInstrInfoTables; e; e = e->next)
    if (e->id == id) return e->table;
  auto* e = (specialInstrInfoTable*)pelko_zalloc(sizeof(specialInstrInfoTable),
                                                 sizeof(specialInstrInfoTable), "InstrInfo_Table",
                                                 __FILE__, __LINE__);
  e->table = (InstrInfo*)pelko_malloc(sizeof(instruction_info_table), sizeof(InstrInfo),
                                      "InstrInfo", __FILE__, __LINE__);
  // The copy takes the shared table as it stands now, earlier changes included; later changes to
  // either one do not reach the other.
  memcpy(e->table, instruction_info_table, sizeof(instruction_info_table));
  e->id = id;
  e->next = specialInstrInfoTables;
  specialInstrInfoTables = e;
  return e->table;
}

// The argument is ignored: a private copy has as many records as the shared table.
int InstrInfo_Table_Size(InstrInfo*) { return NUM_II_ENTRIES; }

// Pointers handed out for nonzero identifiers are dead after this call. The list ends empty, so a
// later request makes a fresh copy; the shared table is static and is not freed.
void InstrInfo__Quit() {
  while (specialInstrInfoTables) {
    specialInstrInfoTable* e = specialInstrInfoTables;
    // The head moves on before the node is freed, as the link is read from the node itself.
    specialInstrInfoTables = e->next;
    pelko_free(e->table, __FILE__, __LINE__);
    pelko_free(e, __FILE__, __LINE__);
  }
}

// A linear search that ignores case and starts at 1, so the invalid record is not found by name.
// If several records match, the lowest number wins. A null table or name gives null, which the
// setters below report as not found.
InstrInfo* Search_II_Table(InstrInfo* table, const char* name) {
  if (table == nullptr || name == nullptr || InstrInfo_Table_Size(table) < 2) return nullptr;
  for (int i = 1; i < NUM_II_ENTRIES; i++)
    if (table[i].name && strcasecmp(table[i].name, name) == 0) return &table[i];
  return nullptr;
}

// Changes only the first record of that name, in the given table only. The throughput is stored
// whatever its value; an iops of 0 or less keeps the present count, and a larger one must fit in 8
// bits.
void Set_instr_throughput_and_iops(InstrInfo* table, const char* name, unsigned throughput,
                                   int iops) {
  InstrInfo* r = Search_II_Table(table, name);
  if (r == nullptr) {
    sim_do_warning(2, "Instruction %s not found", name ? name : "(null)");
    return;
  }
  r->throughput = throughput;
  if (iops > 0) r->iops_required = (uint8_t)iops;
}

void Add_instr_flag(InstrInfo* table, const char* name, unsigned flag) {
  InstrInfo* r = Search_II_Table(table, name);
  if (r == nullptr) {
    sim_do_warning(2, "Instruction %s not found", name ? name : "(null)");
    return;
  }
  // The flag is added to those already set, so calls for several flags accumulate.
  r->addl_type_flags |= flag;
}

void Clear_instr_tea(InstrInfo* table, const char* name) {
  InstrInfo* r = Search_II_Table(table, name);
  if (r == nullptr) {
    sim_do_warning(2, "Clear_instr_tea: Instruction %s not found", name ? name : "(null)");
    return;
  }
  // The data-free table in interpreter.cpp also tests for 2, but it is computed from the .def file
  // at compile time and does not follow this change.
  r->tea = 2;
}

// The first character stands for first in group and the second for last in group, with x where the
// flag is absent. The results are string literals, so the caller must not free them.
const char* Constrain_Mask2String(InstrInfo* r) {
  if (r == nullptr) return "xx";
  bool first = r->addl_type_flags & AT_FIRST_IN_GROUP, last = r->addl_type_flags & AT_LAST_IN_GROUP;
  if (first && last) return "FL";
  if (first) return "Fx";
  if (last) return "xL";
  return "xx";
}

const char* Serialize_Mask2String(InstrInfo* r) {
  if (r == nullptr) return "xx";
  // The tests are in order of precedence: a record with both the fetch and the execution flag
  // gives "SI".
  if (r->addl_type_flags & AT_SERIALIZE_IFETCH) return "SI";
  if (r->addl_type_flags & AT_SERIALIZE_DISPATCH) return "SD";
  if (r->addl_type_flags & AT_SERIALIZE_EXEC) return "SE";
  return "xx";
}

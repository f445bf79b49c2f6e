// The exception-type and subtype tables, the per-model priority refinement and
// the display texts of exception records.
#include <cstdio>
#include <cstring>

#include "processor/exception_internal.h"

// ---------------------------------------------------------------------------
// Fixed tables, written once as data.

namespace {

// Rows are expanded at build time from the .def lists and proved to sit at the index equal to
// their number, so the lookups below can index them directly after one range check. Names and
// vectors come straight from these rows, while Exception_Priority takes a row's base priority and
// lets the processor model fold a subtype value into it. The only state that changes at run time
// is the text buffer inside each of the two display functions.
struct TypeRow {
  int number;
  const char* name;
  int32_t priority;
  uint64_t vector;
};

constexpr TypeRow type_rows[] = {
#define EXCEPTION_TYPE(number, enumerator, name, priority, vector) \
  {number, name, (int32_t)(priority), (uint64_t)(vector)},
#include "processor/exception_types.def"
#undef EXCEPTION_TYPE
};
// The order check below reads EXCPT_LAST entries and the lookups index up to that bound, so a
// missing row has to stop the build here.
static_assert(sizeof type_rows / sizeof type_rows[0] == EXCPT_LAST, "one row per exception type");

constexpr bool type_rows_in_order() {
  for (int i = 0; i < EXCPT_LAST; ++i)
    if (type_rows[i].number != i) return false;
  return true;
}
static_assert(type_rows_in_order(), "exception type rows are numbered 0 to 67 in order");

// The same list is expanded again to tie each enumerator to its row number. Renumbering the enum
// alone would otherwise make type_rows[type] return another type's name, priority and vector.
#define EXCEPTION_TYPE(number, enumerator, name, priority, vector) \
  static_assert(enumerator == number, #enumerator " keeps its number");
#include "processor/exception_types.def"
#undef EXCEPTION_TYPE

struct SubtypeRow {
  int number;
  const char* name;
};
// There is no row for subtype 0, so subtype 1 sits at index 0 and readers subtract one. est_table
// starts with a null entry instead and is indexed by the subtype itself.
constexpr SubtypeRow subtype_rows[] = {
#define EXCEPTION_SUBTYPE(number, name) {number, name},
#include "processor/exception_subtypes.def"
#undef EXCEPTION_SUBTYPE
};
static_assert(sizeof subtype_rows / sizeof subtype_rows[0] == EST_LAST - 1, "346 named subtypes");

constexpr bool subtype_rows_in_order() {
  for (int i = 0; i < EST_LAST - 1; ++i)
    if (subtype_rows[i].number != i + 1) return false;
  return true;
}
static_assert(subtype_rows_in_order(), "subtype rows are numbered 1 to 346 in order");

// Per-model sub-priorities by subtype (only the low byte counts).
struct SubPriority {
  int subtype;
  uint8_t value;
};
// Row order is free, because make_table places each value by its subtype. A subtype left out gets
// 0.
constexpr SubPriority lumet_rows[] = {
    {228, 11}, {229, 10}, {238, 3}, {239, 5}, {242, 14}, {247, 6}, {248, 7}, {249, 8}, {268, 4},
};
constexpr SubPriority drossel_rows[] = {
    {50, 3},  {51, 3},   {87, 3},  {134, 3}, {222, 2}, {224, 2}, {228, 11}, {229, 10}, {238, 3},
    {239, 5}, {242, 14}, {247, 6}, {248, 7}, {249, 8}, {268, 4}, {271, 2},  {272, 2},  {289, 5},
    {290, 1}, {291, 1},  {305, 1}, {308, 1}, {295, 2}, {327, 3}, {345, 4},
};
constexpr SubPriority quillet_rows[] = {
    {4, 4},   {65, 8},  {74, 8},  {109, 7}, {113, 7}, {114, 7},  {140, 7}, {142, 7},
    {121, 5}, {218, 1}, {219, 1}, {221, 1}, {343, 1}, {232, 10}, {248, 9}, {249, 11},
    {251, 2}, {252, 2}, {271, 2}, {273, 4}, {274, 4}, {275, 3},  {276, 6},
};

struct SubPriorityTable {
  uint8_t entry[EST_LAST];
};
// Spreads the sparse rows into one byte per subtype, starting from all zeros. The tables are
// constexpr, so a row whose subtype does not fit the array stops the build instead of writing past
// its end.
constexpr SubPriorityTable make_table(const SubPriority* rows, size_t n) {
  SubPriorityTable t{};
  for (size_t i = 0; i < n; ++i) t.entry[rows[i].subtype] = rows[i].value;
  return t;
}
constexpr SubPriorityTable lumet_table =
    make_table(lumet_rows, sizeof lumet_rows / sizeof lumet_rows[0]);
constexpr SubPriorityTable drossel_table =
    make_table(drossel_rows, sizeof drossel_rows / sizeof drossel_rows[0]);
constexpr SubPriorityTable quillet_table =
    make_table(quillet_rows, sizeof quillet_rows / sizeof quillet_rows[0]);

uint8_t sub_priority(const SubPriorityTable& t, int subtype) {
  return (subtype > 0 && subtype < EST_LAST) ? t.entry[subtype] : 0;
}

}  // namespace

extern "C" {

// The rows are numbered in order (asserted above): the tables are constant
// data, which a run reads only where it uses a row, and every type has its
// row (none keeps the "Illegal Interrupt Table Entry" filler).
const ExceptionInfoEntry ExceptionInfo[EXCPT_LAST] = {
#define EXCEPTION_TYPE(number, enumerator, name, priority, vector) \
  {name, (int32_t)(priority), (uint64_t)(vector)},
#include "processor/exception_types.def"
#undef EXCEPTION_TYPE
};
const char* const est_table[EST_LAST] = {
    nullptr,
#define EXCEPTION_SUBTYPE(number, name) name,
#include "processor/exception_subtypes.def"
#undef EXCEPTION_SUBTYPE
};

// The start-up steps that filled the tables: nothing is left to fill.
void Init_est_table() {}
void Init_ExceptionStructures() {}

uint64_t ExceptionInterruptAddress(int type) {
  if (type < 0 || type >= EXCPT_LAST) return 0;
  return type_rows[type].vector;
}

const char* Exception_Type_Name(int type) {
  if (type < 0 || type >= EXCPT_LAST) return nullptr;
  return type_rows[type].name;
}

const char* est_string(int subtype) {
  if (subtype <= 0 || subtype >= EST_LAST) return nullptr;
  return subtype_rows[subtype - 1].name;
}

// Picks the most specific text available: the subtype's name, then the type's name with the
// record's reason in brackets, then the type's name alone. Only the bracketed form uses the static
// buffer, so that text lasts until the next call that formats one; copy it to keep it.
const char* Exception_Name(PowerPCException* record) {
  static char buffer[256];
  if (!record) return "";
  if (record->subtype != EST_NONE) {
    const char* s = est_string(record->subtype);
    if (s) return s;
  }
  const char* type_name = Exception_Type_Name(record->type);
  if (!type_name) type_name = "Illegal Interrupt Table Entry";
  if (!record->why) return type_name;
  snprintf(buffer, sizeof buffer, "%s (%s)", type_name, record->why);
  return buffer;
}

// Lists the set status bits by number, counting bit 0 as the most significant of 64. The record
// must not be null. A text built from DSISR lives in a static buffer that the next such call
// overwrites.
const char* ExceptionTypeStr(PowerPCException* record) {
  static char buffer[256];
  if (!record->setDSISR) {
    // Whole values are matched here, not single bits: 0x8000000 is 1 << 27, hence 63 - 27 = 36,
    // but an unlisted combination gives "no_bits" even though bits are set.
    switch (record->exceptionTypeBits) {
      case 0:
        return "Not_Supported";
      case 0x8000000:
        return "36";
      case 0x10000000:
        return "35";
      case 0x81C0000:
        return "36,43:45";
      case 0x40000000:
        return "33";
      case 0x40100000:
        return "33,43";
      case 0x100000:
        return "43";
      case 0x40000:
        return "45";
      case 0x1C0000:
        return "43:45";
      case 0x200000:
        return "42";
      default:
        return "no_bits";
    }
  }
  // Bit 38 is masked out and never listed: a DSISR of 0x42000000 prints just "33".
  uint64_t bits = (uint64_t)record->DSISR & ~(uint64_t)0x2000000;
  size_t len = 0;
  buffer[0] = 0;
  for (int n = 0; n < 64; ++n) {
    if (!(bits & (1ull << (63 - n)))) continue;
    // The longest list, all bits but 38, takes 178 characters, so len stays below the buffer size
    // and the remaining-size subtraction cannot wrap.
    len += (size_t)snprintf(buffer + len, sizeof buffer - len, len ? ",%d" : "%d", n);
  }
  return len ? buffer : "no_bits";
}

// Makes room for the subtype value in a new low byte: base 5 with subtype 242 gives 5 * 256 + 14 =
// 1294. The shift is done unsigned so that a negative base is well defined.
int32_t Lumet_exception_priority(int32_t base, int, int subtype) {
  return (int32_t)(((uint32_t)base << 8) | sub_priority(lumet_table, subtype));
}
int32_t Drossel_exception_priority(int32_t base, int, int subtype) {
  return (int32_t)(((uint32_t)base << 8) | sub_priority(drossel_table, subtype));
}
// Unlike the other two, this replaces the low byte of the base without shifting: 0x512 with
// subtype 74 becomes 0x508. An unlisted subtype clears that byte, while EST_NONE leaves the base
// untouched.
int32_t Quillet_exception_priority(int32_t base, int, int subtype) {
  if (subtype == EST_NONE) return base;
  return (int32_t)(((uint32_t)base & ~0xFFu) | sub_priority(quillet_table, subtype));
}

// An unknown type starts from base 0, and a record without a thread or processor counts as model
// 0. Refined results are scaled by 256, so they do not compare directly with the plain base values
// of the default case.
int32_t Exception_Priority(PowerPCException* record) {
  int type = record->type;
  int32_t base = (type >= 0 && type < EXCPT_LAST) ? type_rows[type].priority : 0;
  ProcessorState* P = record->exception_T ? record->exception_T->processor : nullptr;
  uint32_t model = P ? (uint32_t)P->processor_type : 0;
  switch (model) {
    // The simulated generation refines by the Drossel table; the Lumet and
    // Quillet refinements belong to models this build does not define.
    case ProcType_NIVRA:
      return Drossel_exception_priority(base, type, record->subtype);
    default:
      return base;
  }
}

int TranslationOrAccessException(PowerPCException* record) {
  int t = record->type;
  if (t == 1 || (t >= 9 && t <= 13) || (t >= 15 && t <= 23) || (t >= 36 && t <= 45) || t == 48)
    return 1;
  // These two types qualify only by subtype: type 14 with subtype 326 gives 1, with 327 it gives
  // 0.
  if (t == 8 || t == 14) {
    int s = record->subtype;
    return (s >= 321 && s <= 326) || s == 329 || s == 335;
  }
  return 0;
}

// Kept as operations for their callers; the model has nothing to set aside.
void SidetrackInterrupts(ThreadState*) {}
void RestoreInterrupts(ThreadState*) {}
void RestoreExceptionData(ThreadState*) {}
int CaptureExceptionData(ThreadState*) { return 0; }

}  // extern "C"

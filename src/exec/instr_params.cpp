// The instruction-parameter table: for each operand-field kind the fields that
// are printed for it, and one printer per field ("name=value").
#include <array>
#include <utility>

#include "exec/exec_internal.h"
#include "processor/iop_desc.h"
#include "foundation/messages.h"

namespace {

struct OperandField {
  const char* name;
  uint8_t first[3];
  uint8_t width[3];
};

constexpr std::array<OperandField, NUM_NIF_FIELDS> Make_Operand_Fields() {
  std::array<OperandField, NUM_NIF_FIELDS> t{};
#define NIF(id, nm, f1, w1, f2, w2, f3, w3) t[id] = OperandField{nm, {f1, f2, f3}, {w1, w2, w3}};
#include "isa/operand_fields.def"
#undef NIF
  return t;
}
constexpr std::array<OperandField, NUM_NIF_FIELDS> operand_fields = Make_Operand_Fields();

// The field's value: its bit groups, most significant group first.
constexpr uint32_t Field_Value(const OperandField& f, Inst word) {
  uint32_t v = 0;
  for (int g = 0; g < 3 && f.width[g]; g++)
    v = (v << f.width[g]) | ((word >> (32 - f.first[g] - f.width[g])) & ((1u << f.width[g]) - 1));
  return v;
}

template <int ID>
void Print_Operand_Field(Inst word) {
  SIM_PRINT("%s=%d", operand_fields[ID].name, (int)Field_Value(operand_fields[ID], word));
}

template <int... IDS>
constexpr auto Make_Printers(std::integer_sequence<int, IDS...>) {
  return std::array<NIF_PrintFunctionP, sizeof...(IDS)>{
      (operand_fields[IDS].name ? &Print_Operand_Field<IDS> : nullptr)...};
}

// The fields of each operand-field kind, from isa/iparameter.def.
struct KindField {
  const char* name;
  uint8_t groups[6];  // first, width of up to three bit groups
};
#define U(name, ...) KindField{#name, {__VA_ARGS__}},
#define S(name, ...) KindField{#name, {__VA_ARGS__}},
#define IPR(kind, ...) constexpr KindField fields_##kind[] = {__VA_ARGS__ KindField{nullptr, {}}};
#include "isa/iparameter.def"
#undef IPR
#undef S
#undef U

constexpr bool Same_Text(const char* a, const char* b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}

// The printed fields of a kind: those the operand-field table has a printer for
// (same name and bit groups), in the kind's order, zero-terminated.
constexpr std::array<uint8_t, 8> Printed_Fields(const KindField* fields) {
  std::array<uint8_t, 8> ids{};
  int n = 0;
  for (const KindField* f = fields; f->name; f++) {
    for (int id = 1; id < NUM_NIF_FIELDS; id++) {
      const OperandField& o = operand_fields[id];
      if (!o.name || !Same_Text(o.name, f->name)) continue;
      bool same = true;
      for (int g = 0; g < 3; g++)
        if (o.first[g] != f->groups[2 * g] || o.width[g] != f->groups[2 * g + 1]) same = false;
      if (same) {
        ids[n++] = (uint8_t)id;
        break;
      }
    }
  }
  return ids;
}

// Whether a kind's name lists its fields: "IPR_" then name_first_width for every
// field, each bit group adding _first_width.
constexpr bool Append(const char*& p, const char* text) {
  while (*text)
    if (*p++ != *text++) return false;
  return true;
}
constexpr bool Append_Number(const char*& p, int n) {
  char digits[4] = {};
  int len = 0;
  do digits[len++] = (char)('0' + n % 10), n /= 10;
  while (n);
  while (len)
    if (*p++ != digits[--len]) return false;
  return true;
}
constexpr bool Name_Lists_Fields(const char* kind, const KindField* fields) {
  const char* p = kind;
  if (!Append(p, "IPR_")) return false;
  for (const KindField* f = fields; f->name; f++) {
    if (f != fields && !Append(p, "_")) return false;
    if (!Append(p, f->name)) return false;
    for (int g = 0; g < 3 && f->groups[2 * g + 1]; g++)
      if (!Append(p, "_") || !Append_Number(p, f->groups[2 * g]) || !Append(p, "_") ||
          !Append_Number(p, f->groups[2 * g + 1]))
        return false;
  }
  return *p == 0;
}

// Whether a kind's fields lie inside the word and do not overlap.
constexpr bool Fields_Are_Disjoint(const KindField* fields) {
  uint64_t seen = 0;
  for (const KindField* f = fields; f->name; f++)
    for (int g = 0; g < 3 && f->groups[2 * g + 1]; g++) {
      int first = f->groups[2 * g], width = f->groups[2 * g + 1];
      if (first + width > 32) return false;
      uint64_t bits = ((1ull << width) - 1) << (32 - first - width);
      if (seen & bits) return false;
      seen |= bits;
    }
  return true;
}

#define IPR(kind, ...)                                                          \
  constexpr auto printed_##kind = Printed_Fields(fields_##kind);                \
  static_assert(kind == IPR_NULL || kind == IPR_LAST ||                         \
                    kind == IPR_t_31_1_6_5_dcmx_1_25_1_29_1_11_5_b_30_1_16_5 || \
                    Name_Lists_Fields(#kind, fields_##kind),                    \
                "an operand-field kind's name lists its fields");               \
  static_assert(Fields_Are_Disjoint(fields_##kind), "operand fields of one kind are disjoint");
#include "isa/iparameter.def"
#undef IPR

}  // namespace

// Constant data, built with the program.
constexpr std::array<const uint8_t*, IPR_LAST + 1> iparameter_table = [] {
  std::array<const uint8_t*, IPR_LAST + 1> t{};
#define IPR(kind, ...) t[kind] = printed_##kind.data();
#include "isa/iparameter.def"
#undef IPR
  return t;
}();
constexpr std::array<NIF_PrintFunctionP, NUM_NIF_FIELDS> nif_table =
    Make_Printers(std::make_integer_sequence<int, NUM_NIF_FIELDS>());

uint32_t Operand_Field_Value(int id, Inst word) {
  if (id <= 0 || id >= NUM_NIF_FIELDS || operand_fields[id].name == nullptr) return 0;
  return Field_Value(operand_fields[id], word);
}

const char* Operand_Field_Name(int id) {
  if (id <= 0 || id >= NUM_NIF_FIELDS) return nullptr;
  return operand_fields[id].name;
}

// The start-up step that filled the tables: nothing is left to fill.
void Init_Instruction_Parameter_Table() {}

void print_iparameter(IOPDesc* iop) {
  if (iop == nullptr || iop->instinfo == nullptr) return;
  int kind = iop->instinfo->iparameters;
  if (kind < 0 || kind > IPR_LAST) return;
  for (const uint8_t* f = iparameter_table[kind]; f && *f; f++) {
    if (nif_table[*f] == nullptr) continue;
    SIM_PRINT(" ");
    nif_table[*f](iop->instbody);
  }
}

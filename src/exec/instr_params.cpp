// The instruction-parameter table: for each operand-field kind the fields that
// are printed for it, and one printer per field ("name=value").
#include <array>
#include <utility>

#include "exec/exec_internal.h"
#include "exec/iop_desc.h"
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
#include "exec/operand_fields.def"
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

#define IPR_FIELDS(kind, ...) constexpr uint8_t fields_##kind[] = {__VA_ARGS__ __VA_OPT__(, ) 0};
#include "exec/iparameter_fields.def"
#undef IPR_FIELDS

}  // namespace

const uint8_t* iparameter_table[IPR_LAST + 1];
NIF_PrintFunctionP nif_table[NUM_NIF_FIELDS];

uint32_t Operand_Field_Value(int id, Inst word) {
  if (id <= 0 || id >= NUM_NIF_FIELDS || operand_fields[id].name == nullptr) return 0;
  return Field_Value(operand_fields[id], word);
}

const char* Operand_Field_Name(int id) {
  if (id <= 0 || id >= NUM_NIF_FIELDS) return nullptr;
  return operand_fields[id].name;
}

void Init_Instruction_Parameter_Table() {
  static constexpr auto printers = Make_Printers(std::make_integer_sequence<int, NUM_NIF_FIELDS>());
  for (int i = 0; i < NUM_NIF_FIELDS; i++) nif_table[i] = printers[i];
#define IPR_FIELDS(kind, ...) iparameter_table[kind] = fields_##kind;
#include "exec/iparameter_fields.def"
#undef IPR_FIELDS
}

void print_iparameter(IOPDesc* iop) {
  if (iop == nullptr || iop->instinfo == nullptr) return;
  if (iparameter_table[IPR_NULL] == nullptr) Init_Instruction_Parameter_Table();
  int kind = iop->instinfo->iparameters;
  if (kind < 0 || kind > IPR_LAST) return;
  for (const uint8_t* f = iparameter_table[kind]; f && *f; f++) {
    if (nif_table[*f] == nullptr) continue;
    SIM_PRINT(" ");
    nif_table[*f](iop->instbody);
  }
}

// The bits of an instruction word that tell records apart, read as the
// operand fields of isa/operands.h are: a routine that serves several records
// of a form reads their selectors here and their operands there.
#pragma once

#include "isa/operands.h"

// The bits that tell the records of one form apart rather than name an
// operand: the primary opcode, the extended opcodes of the X (and XL, XFX,
// XO), A, DS, MD, MDS and XX3 forms and the one of mffs and its kin (bits 11
// to 15), OE, Rc of the VC form, the bit that makes mfcr and mtcrf mfocrf and
// mtocrf (one field), and the last bits (Rc of the other record forms, AA and
// LK of branches): Selectors{word}.lk().
struct Selectors {
  Inst word;
#define U(name, ...) \
  constexpr uint32_t name() const { return operand_field::Bits<__VA_ARGS__>(word); }
  // clang-format off
  U(po, 0, 6)
  U(xo, 21, 10)
  U(xo_a, 26, 5)
  U(xo_ds, 30, 2)
  U(xo_md, 27, 3)
  U(xo_mds, 27, 4)
  U(xo_xx3, 21, 8)
  U(xo_mffs, 11, 5)
  U(oe, 21, 1)
  U(rc_vc, 21, 1)
  U(one_field, 11, 1)
  U(aa, 30, 1)
  U(lk, 31, 1)
  U(rc, 31, 1)
  // clang-format on
#undef U
};

// Whether the word is record I's with any values in the operand fields the
// record leaves open: every other bit as the record's value gives it (bits
// its mask leaves open outside the fields included).
template <int I>
constexpr bool Is_Word_Of(Inst word) {
  constexpr InstrOperandRecord r = instr_operand_records[I];
  constexpr Inst fixed = r.mask | ~operand_field_bits<r.kind>;
  return (word & fixed) == (r.value & fixed);
}

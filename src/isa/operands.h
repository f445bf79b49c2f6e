// Typed operand accessors and the instruction encoder, generated from the
// operand-field kinds of isa/iparameter.def and the records of
// isa/instr_table.def. Every semantic routine reads its instruction's fields
// through these, so a field's bits are written down once.
//
// For every operand-field kind K (an `iparameter` value):
//   Operands<K>       a view of one instruction word with one accessor per field:
//                     Operands<IPR_rt_6_5_ra_11_5_si_16_16>{word}.si() is SI
//                     sign-extended. Unsigned fields read as uint32_t, signed
//                     fields (S in the .def) as int32_t.
//   OperandValues<K>  an aggregate with one int64_t member per field, in the order
//                     the kind lists them; Encode_Operands(values) places them
//                     into a word, and operand_field_bits<K> is every bit they
//                     occupy.
// For every record I of the instruction table (an InstrIndex):
//   OperandsOf<I>     the view of the record's kind: OperandsOf<II_addi>{word}.ra().
//   Encode_Instruction<I>({.rt = 3, .ra = 1, .si = -5})
//                     the record's instruction word with those fields; a value is
//                     cut to its field's width and a field not named is zero (or
//                     what the record fixes, as mflr fixes SPR).
// A routine that reads a field its kind does not have does not compile.
#pragma once

#include <cstdint>

#include "isa/instr_info.h"

// Field reads are forced inline: a caller as large as fast mode's
// interpreter would otherwise call each one, spilling its registers around
// the call, where the read is a shift and a mask.
// Unoptimised builds keep the plain inline: forced inlining there gives
// every read its own stack slots, which overflows a job's stack.
#if defined(__OPTIMIZE__)
#define OPERAND_INLINE [[gnu::always_inline]] inline
#else
#define OPERAND_INLINE inline
#endif

namespace operand_field {

template <int... G>
constexpr int Width() {
  constexpr int g[] = {G...};
  int n = 0;
  for (unsigned i = 1; i < sizeof...(G); i += 2) n += g[i];
  return n;
}

// The value of a field made of the bit groups (first, width, ...), bit 0 the most
// significant bit of the word, the first group the most significant part.
// Written group by group rather than as a loop, so that every read is a few
// shifts and masks with constant counts wherever it is inlined.
template <int First, int Count, int... Rest>
OPERAND_INLINE constexpr uint32_t Bits(Inst word) {
  uint32_t v = (word >> (32 - First - Count)) & ((1u << Count) - 1);
  if constexpr (sizeof...(Rest) == 0) {
    return v;
  } else {
    constexpr int rest = Width<Rest...>();
    return (v << rest) | Bits<Rest...>(word);
  }
}

// The same field sign-extended from its width.
template <int... G>
OPERAND_INLINE constexpr int32_t Signed(Inst word) {
  constexpr int n = Width<G...>();
  return (int32_t)(Bits<G...>(word) << (32 - n)) >> (32 - n);
}

// A value placed into the field's bit groups (the low-order bits of the value
// into the last group).
template <int... G>
constexpr Inst Place(int64_t value) {
  constexpr int g[] = {G...};
  uint64_t v = (uint64_t)value;
  Inst word = 0;
  for (int i = (int)sizeof...(G) - 2; i >= 0; i -= 2) {
    word |= (Inst)(v & ((1u << g[i + 1]) - 1)) << (32 - g[i] - g[i + 1]);
    v >>= g[i + 1];
  }
  return word;
}

}  // namespace operand_field

template <iparameter K>
struct Operands {
  Inst word;
};
template <iparameter K>
struct OperandValues {};

#define U(name, ...) \
  OPERAND_INLINE constexpr uint32_t name() const { return operand_field::Bits<__VA_ARGS__>(word); }
#define S(name, ...) \
  OPERAND_INLINE constexpr int32_t name() const { return operand_field::Signed<__VA_ARGS__>(word); }
#define IPR(kind, ...)                           \
  __VA_OPT__(template <> struct Operands<kind> { \
    Inst word;                                   \
    __VA_ARGS__                                  \
  };)
#include "isa/iparameter.def"
#undef IPR
#undef S
#undef U

#define U(name, ...) int64_t name;
#define S(name, ...) int64_t name;
#define IPR(kind, ...) __VA_OPT__(template <> struct OperandValues<kind>{__VA_ARGS__};)
#include "isa/iparameter.def"
#undef IPR
#undef S
#undef U

// The bits of the word a kind's fields occupy.
template <iparameter K>
inline constexpr Inst operand_field_bits = 0;
#define U(name, ...) | operand_field::Place<__VA_ARGS__>(-1)
#define S(name, ...) | operand_field::Place<__VA_ARGS__>(-1)
#define IPR(kind, ...) \
  __VA_OPT__(template <> inline constexpr Inst operand_field_bits<kind> = 0 __VA_ARGS__;)
#include "isa/iparameter.def"
#undef IPR
#undef S
#undef U

#define U(name, ...) | operand_field::Place<__VA_ARGS__>(v.name)
#define S(name, ...) | operand_field::Place<__VA_ARGS__>(v.name)
#define IPR(kind, ...)                                                            \
  constexpr Inst Encode_Operands([[maybe_unused]] const OperandValues<kind>& v) { \
    return 0 __VA_ARGS__;                                                         \
  }
#include "isa/iparameter.def"
#undef IPR
#undef S
#undef U

// Each record's operand-field kind, its encoding (a word belongs to the
// record when (word & mask) == (value & mask)) and its mnemonic.
struct InstrOperandRecord {
  iparameter kind;
  Inst mask;
  Inst value;
  const char* mnemonic;
};
inline constexpr InstrOperandRecord instr_operand_records[NUM_II_ENTRIES] = {
#define II(id, mn, mask, value, form, ipr, ...) {ipr, mask, value, mn},
#include "isa/instr_table.def"
#undef II
};

template <int I>
using OperandsOf = Operands<instr_operand_records[I].kind>;

// Whether a word has record I's encoding under the record's mask, as the
// decoder tells records apart (bits the mask leaves open may take any
// value): how a routine that serves several records (mtcrf and mtocrf)
// tells their words apart.
template <int I>
constexpr bool Has_Encoding_Of(Inst word) {
  constexpr InstrOperandRecord r = instr_operand_records[I];
  return (word & r.mask) == (r.value & r.mask);
}

// Whether record I's encoding sets every one of `bits` (its mask fixes them
// to 1): the LK and AA bits of a branch record, the Rc bit of an X form.
template <int I, Inst bits>
inline constexpr bool record_sets_bits = (instr_operand_records[I].mask & bits) == bits &&
                                         (instr_operand_records[I].value & bits) == bits;

// Whether record I is a record form (its mnemonic ends in "."): it sets a
// CR field from its result, whatever its form (add., andi., stwcx.).
template <int I>
inline constexpr bool is_record_form = [] {
  const char* m = instr_operand_records[I].mnemonic;
  int n = 0;
  while (m[n] != 0) n++;
  return n > 0 && m[n - 1] == '.';
}();

// The displacement in bytes of a D-, DS- or DQ-form view (DS scaled by 4, DQ
// by 16).
template <iparameter K>
OPERAND_INLINE constexpr int64_t Displacement(Operands<K> o) {
  if constexpr (requires { o.ds(); })
    return (int64_t)o.ds() * 4;
  else if constexpr (requires { o.dq(); })
    return (int64_t)o.dq() * 16;
  else
    return o.d();
}

// The register a load or move writes or a store reads, whatever its kind
// names it: RT or RS, FRT or FRS, VRT or VRS.
template <iparameter K>
OPERAND_INLINE constexpr unsigned Data_Register(Operands<K> o) {
  if constexpr (requires { o.rt(); })
    return o.rt();
  else if constexpr (requires { o.rs(); })
    return o.rs();
  else if constexpr (requires { o.frt(); })
    return o.frt();
  else if constexpr (requires { o.frs(); })
    return o.frs();
  else if constexpr (requires { o.vt(); })
    return o.vt();
  else
    return o.vs();
}

// The record's value gives every bit that its mask fixes or that no operand
// field occupies; the fields give the rest.
template <int I>
constexpr Inst Encode_Instruction(const OperandValues<instr_operand_records[I].kind>& v = {}) {
  constexpr InstrOperandRecord r = instr_operand_records[I];
  return (r.value & (r.mask | ~operand_field_bits<r.kind>)) | Encode_Operands(v);
}

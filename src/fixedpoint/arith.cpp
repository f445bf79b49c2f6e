/* Integer arithmetic: add and subtract, negate, multiplies and divides (the
 * extended divides on 128 bits), multiply-add, modulo, addpcis, darn and
 * extswsli; and the carrying and overflow-recording forms with the XER's
 * CA, CA32, OV, OV32, SO and OC. */
#include <atomic>

#include "fixedpoint/fx_frame.h"
#include "foundation/messages.h"
#include "processor/exception.h"

using namespace fx;
using fxops::DivResult;

namespace {
using XO = OperandsOf<II_add>;  // rt, ra, rb
using D = OperandsOf<II_addi>;  // rt, ra, si
}  // namespace

extern "C" {

/* ----- XER setters ----- */

int xer_32bit_flags_enabled(IOPDesc* iop) {
  // With PCR_207 set the answer is 0 at once and the control register is not read.
  if (fxenv_get_PCR(iop) & PCR_207) return 0;
  return (read(iop, iop->T->_SIM_CTRL1) & SIM_CTRL1_XER_32BIT_FLAGS) ? 1 : 0;
}

void set_xer_ov(IOPDesc* iop, uint32_t ov) {
  uint64_t x = iop->T->_XER.value;
  if (ov) {
    // SO is sticky: an overflow sets it together with OV, while the branch below clears OV only
    // and leaves SO as it stands.
    xer_write(iop, x | XER_OV | XER_SO, XER_OV | XER_SO);
  } else {
    // The option changes only the mask passed along. The value keeps the old SO in both cases.
    xer_write(iop, x & ~XER_OV, option(iop, PO_XER_SET_OV_REPORTS_SO) ? (XER_OV | XER_SO) : XER_OV);
  }
}

void set_xer_ov_without_so(IOPDesc* iop, uint32_t ov) {
  uint64_t x = iop->T->_XER.value;
  // Neither sets nor clears SO, which lets addex use OV as a plain carry bit.
  xer_write(iop, ov ? (x | XER_OV) : (x & ~XER_OV), XER_OV);
}

void set_xer_ov32(IOPDesc* iop, uint32_t ov32) {
  uint64_t x = iop->T->_XER.value;
  xer_write(iop, ov32 ? (x | XER_OV32) : (x & ~XER_OV32), XER_OV32);
}

void set_xer_ca(IOPDesc* iop, uint32_t ca) {
  uint64_t x = iop->T->_XER.value;
  // OC is named in the mask although its value is carried over unchanged.
  xer_write(iop, ca ? (x | XER_CA) : (x & ~XER_CA), XER_CA | XER_OC);
}

void set_xer_ca32(IOPDesc* iop, uint32_t ca32) {
  uint64_t x = iop->T->_XER.value;
  xer_write(iop, ca32 ? (x | XER_CA32) : (x & ~XER_CA32), XER_CA32);
}

void set_xer_ca_oc(IOPDesc* iop, uint32_t ca, uint32_t oc) {
  // Without the option the oc argument is dropped and only CA changes. With it, both bits are
  // cleared and rebuilt so that they go out in a single write.
  if (!option(iop, PO_XER_OC_BEHAVIOR)) {
    set_xer_ca(iop, ca);
    return;
  }
  uint64_t x = iop->T->_XER.value & ~(XER_CA | XER_OC);
  if (ca) x |= XER_CA;
  if (oc) x |= XER_OC;
  xer_write(iop, x, XER_CA | XER_OC);
}

void set_xer_ov_ca(IOPDesc* iop, uint32_t ov, uint32_t ca) {
  set_xer_ov(iop, ov);
  set_xer_ca(iop, ca);
}

void set_xer_ov_ca_oc(IOPDesc* iop, uint32_t ov, uint32_t ca, uint32_t oc) {
  // Each setter takes the current XER value itself, so the two updates follow one another and
  // neither works from a stale copy held here.
  set_xer_ov(iop, ov);
  set_xer_ca_oc(iop, ca, oc);
}

void Compute_Add_Carries(unsigned width, uint64_t selector, uint64_t a, uint64_t b,
                         uint32_t carry_in, uint64_t* sum, uint32_t* ov, uint32_t* ca,
                         uint32_t* middle_carry, uint32_t* nibble_carries, uint32_t* ov32,
                         uint32_t* ca32, uint32_t want32) {
  fxops::AddFlags f = fxops::add_with_flags(width, selector, a, b, carry_in);
  if (sum) *sum = f.sum;
  // Every output pointer may be null. The 32-bit flags are reported as 0 unless want32 is set and
  // the caller also asked for OV or CA.
  bool flags = ov || ca;
  if (ov) *ov = f.ov;
  if (ca) *ca = f.ca;
  if (ov32) *ov32 = (flags && want32) ? f.ov32 : 0;
  if (ca32) *ca32 = (flags && want32) ? f.ca32 : 0;
  if (middle_carry) *middle_carry = f.oc;
  if (nibble_carries) *nibble_carries = f.nibbles;
}

}  // extern "C"

/* ----- the add and subtract family ----- */

namespace {

// Sources of the second operand: register RB, zero, all ones (which is minus one), or the
// immediate.
enum BSrc : uint8_t { B_RB, B_ZERO, B_ONES, B_SI };
// Sources of the carry in: a constant, XER CA for the extended forms, or XER OV for addex.
enum CSrc : uint8_t { C_0, C_1, C_CA, C_OV };
enum XerW : uint8_t { X_NONE, X_CA_OC, X_CA, X_OV, X_OV_CA, X_OV_CA_OC, X_OV_NOSO };

// One row describes an instruction as (RA or its complement) + b + c. Subtraction is ~RA + RB + 1:
// with RA = 3 and RB = 10 that gives 7. Negation is the same with b = 0.
struct AddSpec {
  bool not_a;
  BSrc b;
  CSrc c;
  XerW xer;
};

// Shared body of the family. The spec is a constant at each use, so once inlined the switches on
// it can be resolved at compile time.
__attribute__((always_inline)) inline void add_core(auto iop, AddSpec s, bool record) {
  uint32_t w = word(iop);
  bool want32 = false;
  uint64_t ra;
  if (s.xer != X_NONE && s.b == B_SI && s.not_a) { /* subfic reads RA first */
    ra = gpr(iop, XO{w}.ra());
    want32 = xer_32bit_flags_enabled(iop);
  } else {
    if (s.xer != X_NONE) want32 = xer_32bit_flags_enabled(iop);
    ra = gpr(iop, XO{w}.ra());
  }
  uint64_t b = 0;
  switch (s.b) {
    case B_RB:
      b = gpr(iop, XO{w}.rb());
      break;
    case B_ZERO:
      b = 0;
      break;
    case B_ONES:
      b = ~0ull;
      break;
    case B_SI:
      b = D{w}.si();
      break;
  }
  unsigned width = 64;
  // The flags depend on the mode: in 32-bit mode they come from the low word. Forms that leave the
  // XER alone keep width 64 and do not look at the mode.
  if (s.xer != X_NONE) width = sf(iop) ? 64 : 32;
  uint32_t c = 0;
  Reg64& xer = iop->T->_XER;
  switch (s.c) {
    case C_0:
      c = 0;
      break;
    case C_1:
      c = 1;
      break;
    case C_CA:
      read(iop, xer);
      // Only the bit that is really consumed is recorded as read, not the whole XER.
      record_read(xer, XER_CA);
      c = (xer.value & XER_CA) ? 1 : 0;
      break;
    case C_OV:
      read(iop, xer);
      record_read(xer, XER_OV);
      c = (xer.value & XER_OV) ? 1 : 0;
      break;
  }
  uint64_t a = s.not_a ? ~ra : ra;
  // The original RA goes in as the selector beside the possibly complemented operand. For a
  // subtraction the carry out means no borrow: RA = 3, RB = 10 wraps past 2^64 and gives 1, while
  // RA = 10, RB = 3 gives the 64-bit pattern of -7 and carry 0.
  fxops::AddFlags f = fxops::add_with_flags(width, ra, a, b, c);
  unsigned rt = XO{w}.rt();
  if (s.xer == X_OV_NOSO) {
    /* addex: the carry goes to OV, the low-word carry to OV32; XER first. */
    set_xer_ov_without_so(iop, f.ca);
    if (want32) set_xer_ov32(iop, f.ca32);
    // This path returns before the CR0 step, so record has no effect on it; addex. has a core of
    // its own.
    set_gpr(iop, rt, f.sum);
    return;
  }
  // All sources have been read by now, so RT may be the same register as RA or RB.
  set_gpr(iop, rt, f.sum);
  switch (s.xer) {
    case X_NONE:
      break;
    case X_CA_OC:
      set_xer_ca_oc(iop, f.ca, f.oc);
      break;
    case X_CA:
      set_xer_ca(iop, f.ca);
      break;
    case X_OV:
      set_xer_ov(iop, f.ov);
      break;
    case X_OV_CA:
      set_xer_ov_ca(iop, f.ov, f.ca);
      break;
    case X_OV_CA_OC:
      set_xer_ov_ca_oc(iop, f.ov, f.ca, f.oc);
      break;
    case X_OV_NOSO:
      break;
  }
  // Each 32-bit flag is written only beside its wide partner: an X_CA form updates CA32 but leaves
  // OV32 alone. A new XerW value that sets OV or CA has to be added to these tests.
  if (want32) {
    bool has_ov = s.xer == X_OV || s.xer == X_OV_CA || s.xer == X_OV_CA_OC;
    bool has_ca = s.xer == X_CA_OC || s.xer == X_CA || s.xer == X_OV_CA || s.xer == X_OV_CA_OC;
    if (has_ov) set_xer_ov32(iop, f.ov32);
    if (has_ca) set_xer_ca32(iop, f.ca32);
  }
  // Must stay after the XER updates: in the Power architecture CR0 takes a copy of SO, and an
  // overflow in this same instruction has to show there.
  if (record) SET_CR0(iop, (int64_t)f.sum, 0);
}

}  // namespace

// Each use makes two instructions, the plain one and its _dot record form, so a row must not be
// added for the latter.
#define ADD_FORM(name, not_a, b, c, xer)                                         \
  FX_ROUTINES(name, FX_NO_GATE, add_core(iop, AddSpec{not_a, b, c, xer}, false)) \
  FX_ROUTINES(name##_dot, FX_NO_GATE, add_core(iop, AddSpec{not_a, b, c, xer}, true))

// How to read a row: addme, with B_ONES and C_CA, is RA - 1 + CA, so RA = 5 gives 5 when CA is 1
// and 4 when it is 0. subfze, with the complement and B_ZERO, is ~RA + CA.
ADD_FORM(add, false, B_RB, C_0, X_NONE)
ADD_FORM(subf, true, B_RB, C_1, X_NONE)
ADD_FORM(neg, true, B_ZERO, C_1, X_NONE)
ADD_FORM(addo, false, B_RB, C_0, X_OV)
ADD_FORM(subfo, true, B_RB, C_1, X_OV)
ADD_FORM(nego, true, B_ZERO, C_1, X_OV)
ADD_FORM(addc, false, B_RB, C_0, X_CA_OC)
ADD_FORM(subfc, true, B_RB, C_1, X_CA_OC)
ADD_FORM(addco, false, B_RB, C_0, X_OV_CA_OC)
ADD_FORM(subfco, true, B_RB, C_1, X_OV_CA_OC)
ADD_FORM(adde, false, B_RB, C_CA, X_CA)
ADD_FORM(addme, false, B_ONES, C_CA, X_CA)
ADD_FORM(addze, false, B_ZERO, C_CA, X_CA)
ADD_FORM(subfe, true, B_RB, C_CA, X_CA)
ADD_FORM(subfme, true, B_ONES, C_CA, X_CA)
ADD_FORM(subfze, true, B_ZERO, C_CA, X_CA)
ADD_FORM(addeo, false, B_RB, C_CA, X_OV_CA)
ADD_FORM(addmeo, false, B_ONES, C_CA, X_OV_CA)
ADD_FORM(addzeo, false, B_ZERO, C_CA, X_OV_CA)
ADD_FORM(subfeo, true, B_RB, C_CA, X_OV_CA)
ADD_FORM(subfmeo, true, B_ONES, C_CA, X_OV_CA)
ADD_FORM(subfzeo, true, B_ZERO, C_CA, X_OV_CA)
/* addic and addic. are separate instructions; addic. is the record form. */
ADD_FORM(addic, false, B_SI, C_0, X_CA_OC)

FX_ROUTINES(subfic, FX_NO_GATE, add_core(iop, AddSpec{true, B_SI, C_1, X_CA_OC}, false))

FX_CORE(addex) {
  // Carry in and carry out both live in OV, and CA is not touched, so such a chain can be
  // interleaved with an adde chain that uses CA.
  add_core(iop, AddSpec{false, B_RB, C_OV, X_OV_NOSO}, false);
  return 1;
}

/* addex.: RA + RB + OV with CR0 from the sum; the XER is not written. */
FX_CORE(addex_dot) {
  // The value is not used. The read matches the one that addex makes through
  // xer_32bit_flags_enabled.
  if (!(fxenv_get_PCR(iop) & PCR_207)) read(iop, iop->T->_SIM_CTRL1);
  uint32_t w = word(iop);
  uint64_t a = gpr(iop, XO{w}.ra());
  uint64_t b = gpr(iop, XO{w}.rb());
  Reg64& xer = iop->T->_XER;
  record_read(xer, XER_OV);
  // The sum wraps at 64 bits in either mode, and its carry is dropped.
  uint64_t sum = a + b + ((xer.value & XER_OV) ? 1 : 0);
  set_gpr(iop, XO{w}.rt(), sum);
  SET_CR0(iop, (int64_t)sum, 0);
  return 1;
}

static bool addex_gate(IOPDesc* iop) {
  if (!pcr_v207(iop)) return false;
  // The enable bit is looked at only once the PCR check has passed. On failure the instruction is
  // reported here, and the gate's false result keeps the core from running.
  if (!(read(iop, iop->T->_SIM_CTRL1) & SIM_CTRL1_ADDEX_ENABLE)) {
    Unsupported_Instruction(iop, iname(iop));
    return false;
  }
  return true;
}
FX_SEMANTIC(addex, addex_gate(iop))
FX_SEMANTIC(addex_dot, addex_gate(iop))

/* addi, addis: (RA|0) + immediate; no XER. */
FX_CORE(addi) {
  uint32_t w = word(iop);
  // An RA field of 0 stands for the value zero, not for register 0, so addi with RA = 0 and
  // immediate 5 loads 5 whatever register 0 holds.
  set_gpr(iop, D{w}.rt(), gpr_or_zero(iop, D{w}.ra()) + D{w}.si());
  return 1;
}
FX_SEMANTIC(addi, FX_NO_GATE)
FX_CORE(addis) {
  uint32_t w = word(iop);
  // The immediate is widened with its sign before the shift, and the shift is done unsigned: -1
  // becomes 0xFFFFFFFFFFFF0000.
  uint64_t imm = (uint64_t)(int64_t)D{w}.si() << 16;
  set_gpr(iop, D{w}.rt(), gpr_or_zero(iop, D{w}.ra()) + imm);
  return 1;
}
FX_SEMANTIC(addis, FX_NO_GATE)

/* ----- multiplies and divides ----- */

namespace {

enum MulDiv : uint8_t {
  MD_MULLW,
  MD_MULHW,
  MD_MULHWU,
  MD_MULLD,
  MD_MULHD,
  MD_MULHDU,
  MD_DIVW,
  MD_DIVWU,
  MD_DIVWE,
  MD_DIVWEU,
  MD_DIVD,
  MD_DIVDU,
  MD_DIVDE,
  MD_DIVDEU,
};

void muldiv_core(IOPDesc* iop, MulDiv op, bool oe, bool record) {
  uint32_t w = word(iop);
  // The 32-bit flag control is read only for the overflow-recording forms, the only ones that can
  // write OV32.
  bool want32 = oe ? xer_32bit_flags_enabled(iop) : false;
  uint64_t a = gpr(iop, XO{w}.ra());
  uint64_t b = gpr(iop, XO{w}.rb());
  uint64_t r = 0;
  // Stays 0 for the high-half multiplies. They are built with MD_PLAIN, which passes no oe, so
  // this 0 never reaches the XER.
  uint32_t ov = 0;
  // Each multiply case has to clear is_div. Otherwise the code after the switch would replace its
  // product with the value of the untouched DivResult.
  bool word_div = false, is_div = true;
  fxops::DivOptions dopt{option(iop, PO_DIV_BY_ZERO_COPIES_RA) != 0,
                         option(iop, PO_DIVW_CLEARS_RT0_31) != 0};
  DivResult d{};
  switch (op) {
    case MD_MULLW:
      r = fxops::mullw(a, b);
      ov = fxops::mullw_ov(a, b);
      is_div = false;
      break;
    case MD_MULHW:
    case MD_MULHWU:
      // One case serves both forms; the third argument selects the signed product.
      r = fxops::mulhw(a, b, op == MD_MULHW,
                       {option(iop, PO_MULHW_DOUBLES) != 0, option(iop, PO_MULHW_ZEROS) != 0});
      is_div = false;
      break;
    case MD_MULLD:
      r = fxops::mulld(a, b);
      ov = fxops::mulld_ov(a, b);
      is_div = false;
      break;
    case MD_MULHD:
      r = fxops::mulhd(a, b);
      is_div = false;
      break;
    case MD_MULHDU:
      r = fxops::mulhdu(a, b);
      is_div = false;
      break;
    case MD_DIVW:
      d = fxops::divw(a, b, dopt);
      word_div = true;
      break;
    case MD_DIVWU:
      /* The overflow-recording form takes 0x80000000 / 0xFFFFFFFF down the
       * signed fallback (value 0, OV 1) unless the option says otherwise. */
      d = fxops::divwu(a, b, dopt, oe);
      word_div = true;
      break;
    case MD_DIVWE:
      d = fxops::divwe(a, b, dopt.clears_high);
      word_div = true;
      break;
    case MD_DIVWEU:
      d = fxops::divweu(a, b);
      word_div = true;
      break;
    case MD_DIVD:
      d = fxops::divd(a, b, dopt.copies_ra);
      break;
    case MD_DIVDU:
      d = fxops::divdu(a, b, dopt.copies_ra);
      break;
    case MD_DIVDE:
      d = fxops::divde(a, b);
      break;
    case MD_DIVDEU:
      d = fxops::divdeu(a, b);
      break;
  }
  bool fallback = false;
  if (is_div) {
    r = d.value;
    ov = d.ov;
    // Taken from the divide's own overflow result, before the option below can change ov, because
    // the CR0 step needs to know that the fallback value was used.
    fallback = d.ov != 0;
    // With this option divwuo reports overflow for a zero divisor only. For 0x80000000 /
    // 0xFFFFFFFF, ov goes from 1 back to 0 while fallback stays true.
    if (op == MD_DIVWU && oe && option(iop, PO_DIVIDE_W_UPDATE_DO_NOT_SET_XER_OV))
      ov = (uint32_t)b == 0;
  }
  set_gpr(iop, XO{w}.rt(), r);
  if (oe) {
    set_xer_ov(iop, ov);
    // OV32 gets the same value as OV for multiplies and divides, whatever the width of the
    // operation. The adds compute the two separately.
    if (want32) set_xer_ov32(iop, ov);
  }
  if (record) {
    // The masks given for divides match the bits of RT that the Power architecture leaves
    // undefined: the high word after a word divide, the whole register after an overflow or a zero
    // divisor. Products are fully defined and use the ordinary CR0 update. As with the adds, this
    // follows the XER update because of SO.
    if (!is_div)
      SET_CR0(iop, (int64_t)r, 0);
    else if (word_div)
      SET_CR0_For_DIVW(iop, r, fallback ? ~0ull : 0xFFFFFFFF00000000ull);
    else
      SET_CR0_For_DIVD(iop, r, fallback ? ~0ull : 0);
  }
}

enum Gate : uint8_t { G_NONE, G_64, G_DIVWE, G_DIVDE };

// Decides whether the instruction may run, before any operand is read. For the extended divides
// the processor option comes first, and the PCR check is reached only when the option is present.
bool muldiv_gate(IOPDesc* iop, Gate g) {
  switch (g) {
    case G_NONE:
      return true;
    case G_64:
      return wide_op_ok(iop);
    case G_DIVWE:
      if (!option(iop, PO_DIVWE_SUPPORTED)) {
        Unsupported_Instruction(iop, iname(iop));
        return false;
      }
      return Check_PCR_V205(iop);
    case G_DIVDE:
      if (!option(iop, PO_DIVDE_SUPPORTED)) {
        Unsupported_Instruction(iop, iname(iop));
        return false;
      }
      return Check_PCR_V205(iop);
  }
  return true;
}

}  // namespace

#define MD_ONE(name, op, oe, rec, gate) \
  FX_ROUTINES(name, muldiv_gate(iop, gate), muldiv_core(iop, op, oe, rec))
// Makes four instructions from one row: divw gives divw, divw_dot, divwo and divwo_dot.
#define MD_FORMS(name, op, gate)            \
  MD_ONE(name, op, false, false, gate)      \
  MD_ONE(name##_dot, op, false, true, gate) \
  MD_ONE(name##o, op, true, false, gate)    \
  MD_ONE(name##o_dot, op, true, true, gate)
// For multiplies that have no overflow-recording form, so only the plain and record versions are
// made.
#define MD_PLAIN(name, op, gate)       \
  MD_ONE(name, op, false, false, gate) \
  MD_ONE(name##_dot, op, false, true, gate)

MD_FORMS(mullw, MD_MULLW, G_NONE)
MD_FORMS(mulld, MD_MULLD, G_64)
MD_PLAIN(mulhw, MD_MULHW, G_NONE)
MD_PLAIN(mulhwu, MD_MULHWU, G_NONE)
MD_PLAIN(mulhd, MD_MULHD, G_64)
MD_PLAIN(mulhdu, MD_MULHDU, G_64)
MD_FORMS(divw, MD_DIVW, G_NONE)
MD_FORMS(divwu, MD_DIVWU, G_NONE)
MD_FORMS(divwe, MD_DIVWE, G_DIVWE)
MD_FORMS(divweu, MD_DIVWEU, G_DIVWE)
MD_FORMS(divd, MD_DIVD, G_64)
MD_FORMS(divdu, MD_DIVDU, G_64)
MD_FORMS(divde, MD_DIVDE, G_DIVDE)
MD_FORMS(divdeu, MD_DIVDEU, G_DIVDE)

FX_CORE(mulli) {
  uint32_t w = word(iop);
  // Keeps the low 64 bits, which are the same for signed and unsigned operands: 3 times -2 gives
  // 0xFFFFFFFFFFFFFFFA. Neither XER nor CR0 is written.
  set_gpr(iop, D{w}.rt(), gpr(iop, D{w}.ra()) * D{w}.si());
  return 1;
}
FX_SEMANTIC(mulli, FX_NO_GATE)

/* ----- version 3.0 additions ----- */

namespace {
enum Madd : uint8_t { MA_HD, MA_HDU, MA_LD };
void madd_core(IOPDesc* iop, Madd op) {
  OperandsOf<II_maddld> o{word(iop)};
  uint64_t a = gpr(iop, o.ra()), b = gpr(iop, o.rb()), c = gpr(iop, o.rc());
  // All three work on the 128-bit value a * b + c and differ in the half they keep and, for the
  // high half, in signedness. With a = b = 2^32 and c = 5 the value is 2^64 + 5: the high half is
  // 1, the low half 5.
  uint64_t r = op == MA_HD    ? fxops::maddhd(a, b, c)
               : op == MA_HDU ? fxops::maddhdu(a, b, c)
                              : fxops::maddld(a, b, c);
  set_gpr(iop, o.rt(), r);
}
}  // namespace

#define MADD(name, op) FX_ROUTINES(name, pcr_v207(iop), madd_core(iop, op))
MADD(maddhd, MA_HD)
MADD(maddhdu, MA_HDU)
MADD(maddld, MA_LD)

#define MODULO(name)                                             \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {           \
    if (!pcr_v207(iop)) return EXE_FAILURE;                      \
    uint32_t w = word(iop);                                      \
    uint64_t a = gpr(iop, XO{w}.ra()), b = gpr(iop, XO{w}.rb()); \
    set_gpr(iop, XO{w}.rt(), fxops::name(a, b));                 \
    return done(iop);                                            \
  }
MODULO(modsw)
MODULO(modsd)
MODULO(moduw)
MODULO(modud)

FX_CORE(addpcis) {
  OperandsOf<II_addpcis> o{word(iop)};
  // No general register is read. The base is iop->addr_axd.ea, which must be set before the core
  // runs.
  set_gpr(iop, o.rt(), fxops::addpcis(iop->addr_axd.ea, o.si(), sf(iop)));
  return 1;
}
FX_SEMANTIC(addpcis, pcr_v207(iop))

static void extswsli_core(IOPDesc* iop, bool record) {
  OperandsOf<II_extswsli> o{word(iop)};
  // The low word of RS is widened with its sign and then shifted left: 0xFFFFFFFF with a shift of
  // 4 gives 0xFFFFFFFFFFFFFFF0. The result goes to RA, not RT as elsewhere here.
  uint64_t r = fxops::extswsli(gpr(iop, o.rs()), o.sh());
  set_gpr(iop, o.ra(), r);
  if (record) SET_CR0(iop, (int64_t)r, 0);
}
FX_ROUTINES(extswsli, pcr_v207(iop), extswsli_core(iop, false))
FX_ROUTINES(extswsli_dot, pcr_v207(iop), extswsli_core(iop, true))

extern "C" boolean core_max(IOPDesc* iop) {
  uint32_t w = word(iop);
  int32_t a = (int32_t)(uint32_t)gpr(iop, XO{w}.ra());
  int32_t b = (int32_t)(uint32_t)gpr(iop, XO{w}.rb());
  // Only the low words are compared, as signed numbers, and the winner is sign-extended:
  // 0xFFFFFFFF against 0x80000000 is -1 against the smallest word, so RT becomes all ones.
  set_gpr(iop, XO{w}.rt(), (uint64_t)(int64_t)(a > b ? a : b));
  return 1;
}
extern "C" EXEStatus semantic_max(IOPDesc* iop) {
  // The option is tested here only; core_max runs without any check of its own.
  if (!option(iop, PO_MAX_SUPPORTED)) return Unsupported_Instruction(iop, "max");
  core_max(iop);
  return done(iop);
}

/* ----- darn ----- */

/* One generator for the whole process, seeded by the first darn with the
 * executing thread's instruction count, so that a run can be repeated.
 * Lock-free: host threads of the parallel translator may share it. */
static std::atomic<uint64_t> darn_state{0};
static std::atomic<int> darn_seeded{0};

static uint32_t darn_next(uint64_t seed) {
  int expected = 0;
  // The plain load spares later calls the exchange. Of several threads that see 0, the exchange
  // lets just one store its seed.
  if (darn_seeded.load(std::memory_order_acquire) == 0 &&
      darn_seeded.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
    darn_state.store(seed, std::memory_order_release);
  /* splitmix64 step; the top 31 bits give a value in the range of rand(). */
  uint64_t z = darn_state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) +
               0x9E3779B97F4A7C15ull;
  // fetch_add returned the state before the step, which is why the constant was added once more
  // above. From here on only the local z is mixed, so the shared state advances by one atomic add
  // per draw.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return (uint32_t)(z >> 33);
}

extern "C" void darn_reset_generator(void) {
  // Clearing the flag makes the next darn seed the generator again from its own thread's
  // instruction count.
  darn_seeded.store(0);
  darn_state.store(0);
}

extern "C" boolean core_darn(IOPDesc* iop) {
  OperandsOf<II_darn> o{word(iop)};
  unsigned l = o.f();
  uint64_t seed = iop->T->Instruction_Number;
  uint64_t r;
  if (l == 0) {
    r = darn_next(seed);
  } else {
    // Two draws are joined, each of 31 bits, so bits 31 and 63 of the result are 0. The seed
    // matters only if the generator has not been seeded yet.
    r = ((uint64_t)darn_next(seed) << 32) + darn_next(seed);
    if (r == ~0ull) r = ~0ull - 1; /* never the architecture's error value */
  }
  set_gpr(iop, o.rt(), r);
  return 1;
}
extern "C" EXEStatus semantic_darn(IOPDesc* iop) {
  if (!pcr_v207(iop)) return EXE_FAILURE;
  // The refusals differ: the control bit raises an illegal-instruction interrupt, while the field
  // value 3 is reported as unsupported. Both come before core_darn, so a refused darn takes no
  // number from the generator.
  if (read(iop, iop->T->_SIM_CTRL1) & SIM_CTRL1_DISABLE_DARN) {
    interrupt_IllegalInstruction(iop, "SIM_CTRL1_disable_darn");
    return EXE_FAILURE;
  }
  if (OperandsOf<II_darn>{word(iop)}.f() == 3) return Unsupported_Instruction(iop, "darn");
  core_darn(iop);
  return done(iop);
}

/* Fixed-point compares, condition-register logical operations, mcrf and
 * isel; rotates and shifts, with the carries of the algebraic shifts and
 * the magic encoding of rlwimi. */
#include "fixedpoint/fx_frame.h"
#include "processor/exception.h"

using namespace fx;

/* ----- compares ----- */

namespace {
// Each COMPARE line passes one of these as a constant, so once compare_core is inlined its switch
// can fold to a single case.
enum Cmp : uint8_t { C_CMP, C_CMPI, C_CMPL, C_CMPLI };

// Returns false only after raising the illegal-instruction interrupt, so a caller that sees false
// has nothing left to report. With the option set, just the 32-bit compare into CR field 0 passes:
// cmpw into field 1 fails on BF, and any cmpd fails on L. The II_cmp layout serves all four
// compares, as BF and L sit in the same place in each.
__attribute__((always_inline)) inline bool compare_gate(IOPDesc* iop) {
  OperandsOf<II_cmp> o{word(iop)};
  if (option(iop, PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL) && (o.L() || o.bf())) {
    interrupt_IllegalInstruction(iop,
                                 "Kelvo Compare instructions when bits 6:8 or 10 not equal Zero");
    return false;
  }
  return true;
}

// RA, BF and L are decoded through the II_cmp layout for every kind; the immediate forms then read
// SI or UI from the same word through their own layouts. RB is read as a register only in the two
// register forms, where those bits are not part of an immediate.
__attribute__((always_inline)) inline void compare_core(auto iop, Cmp kind) {
  uint32_t w = word(iop);
  OperandsOf<II_cmp> o{w};
  unsigned bf = o.bf(), l = o.L();
  uint64_t a = gpr(iop, o.ra());
  uint32_t c = 0;
  switch (kind) {
    case C_CMP:
      c = fxops::cmp(a, gpr(iop, o.rb()), l);
      break;
    case C_CMPI:
      c = fxops::cmpi(a, (uint32_t)OperandsOf<II_cmpi>{w}.si(), l);
      break;
    case C_CMPL:
      c = fxops::cmpl(a, gpr(iop, o.rb()), l);
      break;
    case C_CMPLI:
      c = fxops::cmpli(a, OperandsOf<II_cmpli>{w}.ui(), l);
      break;
  }
  // SO is the lowest bit of a CR field, below LT, GT and EQ, so it can be ORed in: "greater"
  // (0b0100) with SO set is stored as 0b0101.
  c |= xer_so(iop);
  set_cr_field(iop, bf, c);
  set_xer_fxcc(iop, c);
}
}  // namespace

// Both expressions name iop, so they compile only where FX_ROUTINES puts a variable of that name
// in scope.
#define COMPARE(name, kind) FX_ROUTINES(name, compare_gate(iop), compare_core(iop, kind))
COMPARE(cmp, C_CMP)
COMPARE(cmpi, C_CMPI)
COMPARE(cmpl, C_CMPL)
COMPARE(cmpli, C_CMPLI)

/* ----- condition-register logic ----- */

static void crlogical(IOPDesc* iop, fxops::CrLogicalOp op) {
  // The three operands are CR bit numbers counted from the most significant end, 0 to 31.
  OperandsOf<II_crand> o{word(iop)};
  unsigned bt = o.bt(), ba = o.ba(), bb = o.bb();
  uint32_t a = fxops::cr_bit(cr(iop), ba);
  (void)cr(iop);
  /* The value is taken again after any read trigger ran. */
  uint32_t v = iop->T->_CR.value;
  uint32_t b = fxops::cr_bit(v, bb);
  uint32_t bit = fxops::cr_logical(op, a, b);
  // The full register value is passed, but the mask names the one bit that changes: BT = 2 gives
  // 0x20000000.
  cr_write(iop, fxops::cr_with_bit(v, bt, bit), 0x80000000u >> bt);
}

#define CRLOGICAL(name, op) FX_ROUTINES(name, FX_NO_GATE, crlogical(iop, op))
CRLOGICAL(crand, fxops::CROP_AND)
CRLOGICAL(crandc, fxops::CROP_ANDC)
CRLOGICAL(creqv, fxops::CROP_EQV)
CRLOGICAL(crnand, fxops::CROP_NAND)
CRLOGICAL(crnor, fxops::CROP_NOR)
CRLOGICAL(cror, fxops::CROP_OR)
CRLOGICAL(crorc, fxops::CROP_ORC)
CRLOGICAL(crxor, fxops::CROP_XOR)

FX_CORE(mcrf) {
  // The source field is taken from a copy read before the write, so BF equal to BFA simply stores
  // the field back.
  OperandsOf<II_mcrf> o{word(iop)};
  uint32_t v = cr(iop);
  SET_CR_Field(iop, o.bf(), fxops::cr_field(v, o.bfa()));
  return 1;
}
FX_SEMANTIC(mcrf, FX_NO_GATE)

extern "C" EXEStatus semantic_isel(IOPDesc* iop) {
  OperandsOf<II_isel> o{word(iop)};
  uint32_t v = cr(iop);
  // The gate has already raised its interrupt when it returns 0. The CR read above comes first, so
  // it happens even for a refused instruction.
  if (!Check_PCR_V205(iop)) return EXE_FAILURE;
  unsigned ra = o.ra();
  // Only the selected register is read. An RA field of 0 means the value zero, while an RB field
  // of 0 means GPR 0, so the two arms must not share one accessor.
  uint64_t r = fxops::cr_bit(v, o.crb()) ? gpr_or_zero(iop, ra) : gpr(iop, o.rb());
  set_gpr(iop, o.rt(), r);
  return done(iop);
}

/* ----- rotates ----- */

namespace {
enum Rot : uint8_t {
  R_RLWINM,
  R_RLWNM,
  R_RLWIMI,
  R_RLDICL,
  R_RLDICR,
  R_RLDIC,
  R_RLDIMI,
  R_RLDCL,
  R_RLDCR
};

// The one instruction word is viewed through several layouts, because the same bits hold SH or RB,
// and MB or ME, depending on the form. Each case must take its fields from the view that matches
// it. All sources are read before RA is written, so RA may equal RS or RB.
__attribute__((always_inline)) inline void rotate_core(auto iop, Rot op, bool record) {
  uint32_t w = word(iop);
  OperandsOf<II_rlwinm> m{w};   // rs, ra, sh, mb, me
  OperandsOf<II_rlwnm> mn{w};   // rs, ra, rb, mb, me
  OperandsOf<II_rldicl> md{w};  // rs, ra, sh, mb (me in rldicr)
  OperandsOf<II_rldcl> mds{w};  // rs, ra, rb, mb (me in rldcr)
  unsigned ra = m.ra();
  uint64_t s = gpr(iop, m.rs());
  uint64_t r = 0;
  switch (op) {
    case R_RLWINM:
      r = fxops::rlwinm(s, m.sh(), m.mb(), m.me());
      break;
    case R_RLWNM:
      r = fxops::rlwnm(s, gpr(iop, mn.rb()), mn.mb(), mn.me());
      break;
    case R_RLWIMI:
      // The insert forms, here and in rldimi, also need the old RA, since bits outside the mask
      // keep their value.
      r = fxops::rlwimi(gpr(iop, ra), s, m.sh(), m.mb(), m.me());
      break;
    case R_RLDICL:
      r = fxops::rldicl(s, md.sh(), md.mb());
      break;
    case R_RLDICR:
      r = fxops::rldicr(s, md.sh(), OperandsOf<II_rldicr>{w}.me());
      break;
    case R_RLDIC:
      r = fxops::rldic(s, md.sh(), md.mb());
      break;
    case R_RLDIMI:
      r = fxops::rldimi(gpr(iop, ra), s, md.sh(), md.mb());
      break;
    case R_RLDCL:
      r = fxops::rldcl(s, gpr(iop, mds.rb()), mds.mb());
      break;
    case R_RLDCR:
      r = fxops::rldcr(s, gpr(iop, mds.rb()), OperandsOf<II_rldcr>{w}.me());
      break;
  }
  set_gpr(iop, ra, r);
  if (record) SET_CR0(iop, (int64_t)r, 0);
}

// The order matters: shift_core treats everything from S_SRAW on as algebraic, so a new logical
// shift must be placed before it.
enum Shift : uint8_t { S_SLW, S_SRW, S_SLD, S_SRD, S_SRAW, S_SRAWI, S_SRAD, S_SRADI };

// Logical shifts fill r directly; algebraic ones return a value and a carry in sr, and only they
// touch XER's carry bits.
__attribute__((always_inline)) inline void shift_core(auto iop, Shift op, bool record) {
  uint32_t w = word(iop);
  OperandsOf<II_slw> o{w};  // rs, ra, rb
  bool algebraic = op >= S_SRAW;
  bool want32 = algebraic ? xer_32bit_flags_enabled(iop) : false;
  uint64_t s = gpr(iop, o.rs());
  uint64_t r = 0;
  fxops::ShiftResult sr{};
  switch (op) {
    case S_SLW:
      r = fxops::slw(s, gpr(iop, o.rb()));
      break;
    case S_SRW:
      r = fxops::srw(s, gpr(iop, o.rb()));
      break;
    case S_SLD:
      r = fxops::sld(s, gpr(iop, o.rb()));
      break;
    case S_SRD:
      r = fxops::srd(s, gpr(iop, o.rb()));
      break;
    case S_SRAW:
      sr = fxops::sraw(s, gpr(iop, o.rb()));
      break;
    case S_SRAWI:
      sr = fxops::srawi(s, OperandsOf<II_srawi>{w}.sh());
      break;
    case S_SRAD:
      sr = fxops::srad(s, gpr(iop, o.rb()));
      break;
    case S_SRADI:
      sr = fxops::sradi(s, OperandsOf<II_sradi>{w}.sh());
      break;
  }
  if (algebraic) r = sr.value;
  set_gpr(iop, o.ra(), r);
  // The option decides whether OC is cleared together with CA or left alone. CA32, when enabled,
  // receives the same carry in both cases.
  if (algebraic) {
    if (option(iop, PO_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO))
      set_xer_ca_oc(iop, sr.ca, 0);
    else
      set_xer_ca(iop, sr.ca);
    if (want32) set_xer_ca32(iop, sr.ca);
  }
  if (record) SET_CR0(iop, (int64_t)r, 0);
}
}  // namespace

// With gate64 false the condition is true at once and wide_op_ok is not called. The argument is
// negated without parentheses, so pass a plain true or false.
#define ROT_ONE(name, fn, op, record, gate64) \
  FX_ROUTINES(name, !gate64 || wide_op_ok(iop), fn(iop, op, record))
#define ROT_BOTH(name, fn, op, gate64) \
  ROT_ONE(name, fn, op, false, gate64) \
  ROT_ONE(name##_dot, fn, op, true, gate64)

// Doubleword forms pass true for gate64, word forms false. rlwimi is listed in its record form
// only, because its plain form needs the magic check and is written out below.
ROT_BOTH(rlwinm, rotate_core, R_RLWINM, false)
ROT_BOTH(rlwnm, rotate_core, R_RLWNM, false)
ROT_ONE(rlwimi_dot, rotate_core, R_RLWIMI, true, false)
ROT_BOTH(rldicl, rotate_core, R_RLDICL, true)
ROT_BOTH(rldicr, rotate_core, R_RLDICR, true)
ROT_BOTH(rldic, rotate_core, R_RLDIC, true)
ROT_BOTH(rldimi, rotate_core, R_RLDIMI, true)
ROT_BOTH(rldcl, rotate_core, R_RLDCL, true)
ROT_BOTH(rldcr, rotate_core, R_RLDCR, true)
ROT_BOTH(slw, shift_core, S_SLW, false)
ROT_BOTH(srw, shift_core, S_SRW, false)
ROT_BOTH(sraw, shift_core, S_SRAW, false)
ROT_BOTH(srawi, shift_core, S_SRAWI, false)
ROT_BOTH(sld, shift_core, S_SLD, true)
ROT_BOTH(srd, shift_core, S_SRD, true)
ROT_BOTH(srad, shift_core, S_SRAD, true)
ROT_BOTH(sradi, shift_core, S_SRADI, true)

/* rlwimi with SH = 0, RA = RS, MB < 16 and ME >= 16 is the simulator's magic
 * instruction: its listeners run first, then it executes (leaving RA). */
extern "C" boolean core_rlwimi(IOPDesc* iop) {
  rotate_core(iop, R_RLWIMI, false);
  return 1;
}
extern "C" EXEStatus semantic_rlwimi(IOPDesc* iop) {
  OperandsOf<II_rlwimi> o{word(iop)};
  unsigned ra = o.ra(), mb = o.mb(), me = o.me();
  // The bounds on MB and ME let each fit in four bits of the event code: rlwimi r3,r3,0,1,18
  // reports 0x312, from RA 3, MB 1 and ME 18 - 16 = 2.
  if (o.sh() == 0 && ra == o.rs() && mb < 16 && me >= 16)
    fxenv_event_magic_inst(iop->T, (ra << 8) | (mb << 4) | (me - 16));
  core_rlwimi(iop);
  return done(iop);
}

/* Logical, count, extend, population-count and parity instructions, bperm,
 * cmpb, the byte compares, the reserved no-ops, and the special forms
 * the simulator gives a meaning of its own (xori 0,0,0 idles, xori 1,1,0 and
 * 2,2,0 switch bit-accurate floating point, or rX,rX,rX sets priority). */
#include "fixedpoint/fx_frame.h"
#include "foundation/messages.h"
#include "processor/exception.h"

using namespace fx;

namespace {

enum Logic : uint8_t { L_AND, L_ANDC, L_OR, L_ORC, L_XOR, L_NAND, L_NOR, L_EQV };

// Works on all 64 bits at once and touches no machine state. For s = 0xFF and b = 0x0F, L_ANDC
// gives 0xF0 and L_XOR gives 0xF0, while L_EQV gives the complement of the latter,
// 0xFFFFFFFFFFFFFF0F.
__attribute__((always_inline)) inline uint64_t logic(Logic op, uint64_t s, uint64_t b) {
  switch (op) {
    case L_AND:
      return s & b;
    case L_ANDC:
      return s & ~b;
    case L_OR:
      return s | b;
    case L_ORC:
      return s | ~b;
    case L_XOR:
      return s ^ b;
    case L_NAND:
      return ~(s & b);
    case L_NOR:
      return ~(s | b);
    case L_EQV:
      return ~(s ^ b);
  }
  // The switch names each enumerator, so this is reached just for a value outside the enum.
  return 0;
}

// Both sources are read before RA is written, so RA may be the same register as RS or RB. The
// record form hands the whole 64-bit result to SET_CR0 as a signed number, so a result with its
// top bit set counts as negative.
__attribute__((always_inline)) inline void logic_core(auto iop, Logic op, bool record) {
  OperandsOf<II_and> o{word(iop)};
  uint64_t s = gpr(iop, o.rs());
  uint64_t b = gpr(iop, o.rb());
  uint64_t r = logic(op, s, b);
  set_gpr(iop, o.ra(), r);
  if (record) SET_CR0(iop, (int64_t)r, 0);
}

}  // namespace

// Separate from LOGIC_FORMS because the plain and and or have cores of their own below, with no-op
// cases that their record forms must not get.
#define LOGIC_DOT(name, op) FX_ROUTINES(name##_dot, FX_NO_GATE, logic_core(iop, op, true))
#define LOGIC_FORMS(name, op)                               \
  FX_ROUTINES(name, FX_NO_GATE, logic_core(iop, op, false)) \
  LOGIC_DOT(name, op)

LOGIC_FORMS(andc, L_ANDC)
LOGIC_FORMS(orc, L_ORC)
LOGIC_FORMS(xor, L_XOR)
LOGIC_FORMS(nand, L_NAND)
LOGIC_FORMS(nor, L_NOR)
LOGIC_FORMS(eqv, L_EQV)
LOGIC_DOT(and, L_AND)
LOGIC_DOT(or, L_OR)

/* and: and 0,0,0 writes nothing with the option. */
FX_CORE(and) {
  OperandsOf<II_and> o{word(iop)};
  // The result would be the value r0 already holds, so the option changes no value; it drops the
  // register write itself. The core still returns 1, as on the normal path.
  if (o.rs() == 0 && o.ra() == 0 && o.rb() == 0 && option(iop, PO_KNOW_AND_ZERO_NOP)) return 1;
  logic_core(iop, L_AND, false);
  return 1;
}
FX_SEMANTIC(and, FX_NO_GATE)

/* or: priority no-ops, the NOOP trigger, and or rX,rX,rX writing nothing. */
FX_CORE(or) {
  OperandsOf<II_or> o{word(iop)};
  unsigned rs = o.rs(), ra = o.ra(), rb = o.rb();
  // The test is on register numbers, not contents. For these forms the or yields the value the
  // register already has, which is what lets the write be skipped further down.
  if (rs == ra && rs == rb) {
    // Only these forms set a priority: a plain or/mr skips the call.
    SMTA_Adjust_Priorities_for_NOP(iop);
    // The register number is the argument: or 1,1,1 passes 1, whatever r1 holds.
    Drossel_Set_Thread_Priority(iop, (int)rs);
    GenericMachine* M = iop->T->M;
    // A thread without a machine has no triggers to ask about, hence the test of M before the
    // call. The range takes in both ends, 10 and 30.
    if (rs >= 10 && rs <= 30 && M && fxenv_assoc_trigger_armed(M, "NOOP"))
      iop->have_trigger = IOP_NOOP;
    // This return has to stay behind the priority calls and the trigger. Placed earlier, it would
    // lose those effects whenever the option is on.
    if (option(iop, PO_KNOW_OR_NOP)) return 1;
  }
  logic_core(iop, L_OR, false);
  return 1;
}
FX_SEMANTIC(or, FX_NO_GATE)

/* ----- immediate forms ----- */

namespace {
// The immediate is zero-extended, so the and forms clear the bits of RA above it, and the or and
// xor forms leave the bits above it as they were in RS.
__attribute__((always_inline)) inline void imm_core(auto iop, Logic op, bool shifted, bool record) {
  OperandsOf<II_ori> o{word(iop)};
  // Widened to 64 bits before the shift, so bit 31 is not taken for a sign: 0x8000 shifted becomes
  // 0x0000000080000000.
  uint64_t ui = (uint64_t)o.ui() << (shifted ? 16 : 0);
  uint64_t r = logic(op, gpr(iop, o.rs()), ui);
  set_gpr(iop, o.ra(), r);
  if (record) SET_CR0(iop, (int64_t)r, 0);
}
}  // namespace

#define IMM_FORM(name, op, shifted, record) \
  FX_ROUTINES(name, FX_NO_GATE, imm_core(iop, op, shifted, record))
// The and forms exist with record alone. Plain ori and xori are missing from this list because
// their cores below treat some encodings specially.
IMM_FORM(andi_dot, L_AND, false, true)
IMM_FORM(andis_dot, L_AND, true, true)
IMM_FORM(oris, L_OR, true, false)
IMM_FORM(xoris, L_XOR, true, false)

FX_CORE(ori) {
  OperandsOf<II_ori> o{word(iop)};
  unsigned rs = o.rs(), ra = o.ra();
  // With a zero immediate and equal registers the result is the old value. The first option skips
  // the write for any register, the second for ori 0,0,0 alone; with neither, the same value is
  // written back.
  if (ra == rs && o.ui() == 0) {
    if (option(iop, PO_KNOW_ORI_NOP)) return 1;
    if (ra == 0 && option(iop, PO_KNOW_ORI_ZERO_NOP)) return 1;
  }
  imm_core(iop, L_OR, false, false);
  return 1;
}
FX_SEMANTIC(ori, FX_NO_GATE)

FX_CORE(xori) {
  OperandsOf<II_xori> o{word(iop)};
  unsigned rs = o.rs(), ra = o.ra();
  uint32_t ui = o.ui();
  uint64_t s = gpr(iop, rs);
  GenericMachine* M = iop->T->M;
  // The register number picks the action, and other numbers have none. With RS = RA and a zero
  // immediate the data result is unchanged, so these forms can carry a side effect.
  if (ui == 0 && rs == ra) {
    if (rs == 0) {
      // Needs the thread alone, so unlike the two cases below it does not depend on a machine
      // being there.
      fxenv_bogus_halt(iop->T);
    } else if (rs == 1 && M) {
      // The mode is set before the translations are flushed, so whatever is translated after the
      // flush is made under the new mode. The same order holds for switching it off.
      fxenv_set_bit_accurate_mode(M, 1);
      sim_do_warning(WARN_NORMAL, "Bit Accurate Mode being turned on!");
      fxenv_translations_flush(M);
    } else if (rs == 2 && M) {
      fxenv_set_bit_accurate_mode(M, 0);
      sim_do_warning(WARN_NORMAL, "Bit Accurate Mode being turned off!");
      fxenv_translations_flush(M);
    }
  }
  // Reached by the special forms too; for them s ^ 0 writes back what was read at the top.
  set_gpr(iop, ra, s ^ ui);
  return 1;
}
FX_SEMANTIC(xori, FX_NO_GATE)

/* ----- counts, extends, population counts, parity ----- */

namespace {
enum Unary : uint8_t {
  U_CNTLZW,
  U_CNTLZD,
  U_EXTSB,
  U_EXTSH,
  U_EXTSW,
  U_POPCNTB,
  U_POPCNTW,
  U_POPCNTD,
  U_POPCNTH,
  U_PRTYW,
  U_PRTYD,
};
// Maps a 64-bit source to a 64-bit result with no side effects. The extends pass the width in
// bits: for U_EXTSB a source of 0x80 becomes 0xFFFFFFFFFFFFFF80.
uint64_t unary(Unary op, uint64_t s) {
  switch (op) {
    case U_CNTLZW:
      return fxops::cntlzw(s);
    case U_CNTLZD:
      return fxops::cntlzd(s);
    case U_EXTSB:
      return fxops::exts(s, 8);
    case U_EXTSH:
      return fxops::exts(s, 16);
    case U_EXTSW:
      return fxops::exts(s, 32);
    case U_POPCNTB:
      return fxops::popcntb(s);
    case U_POPCNTW:
      return fxops::popcntw(s);
    case U_POPCNTD:
      return fxops::popcntd(s);
    case U_POPCNTH:
      return fxops::popcnth(s);
    case U_PRTYW:
      return fxops::prtyw(s);
    case U_PRTYD:
      return fxops::prtyd(s);
  }
  return 0;
}
// One operand layout serves the whole family, since just RS and RA are used. The record form gives
// SET_CR0 the full 64-bit result as a signed value, also for the word operations.
void unary_core(IOPDesc* iop, Unary op, bool record) {
  OperandsOf<II_extsb> o{word(iop)};
  uint64_t r = unary(op, gpr(iop, o.rs()));
  set_gpr(iop, o.ra(), r);
  if (record) SET_CR0(iop, (int64_t)r, 0);
}

/* Gate sequences of this family, in the order the routines apply them. */
enum Step : uint8_t { S_END, S_UCODE, S_64, S_V205, S_V206PCR, S_V207, S_PO };
// One check in a gate sequence. po and reason have a meaning for S_PO alone; the other steps carry
// 0 and nullptr. A sequence has no stored length, so each array must end in S_END.
struct GateStep {
  Step step;
  int po;
  const char* reason;
};
// Runs the checks in table order and stops at the first that refuses. When an instruction would
// fail several of them, the order of the table therefore decides which one reports it. True means
// that all passed, and an empty sequence passes at once.
bool gates(IOPDesc* iop, const GateStep* g) {
  for (; g->step != S_END; g++) {
    switch (g->step) {
      case S_END:
        return true;
      case S_UCODE:
        // The sense is the reverse of the other checks: a true answer here means that the routine
        // must not go on.
        if (CHECK_FOR_UCODE(iop)) return false;
        break;
      case S_64:
        if (!wide_op_ok(iop)) return false;
        break;
      case S_V205:
        if (!Check_PCR_V205(iop)) return false;
        break;
      case S_V206PCR:
        if (!Check_PCR_V206(iop)) return false;
        break;
      case S_V207:
        if (!pcr_v207(iop)) return false;
        break;
      case S_PO:
        // An option step has to report the refusal itself, and reason is the text it passes on.
        if (!option(iop, g->po)) {
          Unsupported_Instruction(iop, g->reason);
          return false;
        }
        break;
    }
  }
  return true;
}

// Just the end marker, so gates returns true without a check.
const GateStep G_NONE[] = {{S_END, 0, nullptr}};
const GateStep G_UCODE[] = {{S_UCODE, 0, nullptr}, {S_END, 0, nullptr}};
// The microcode check precedes the 64-bit check here; G_POPCNTD has them the other way round.
const GateStep G_CNTLZD[] = {{S_UCODE, 0, nullptr}, {S_64, 0, nullptr}, {S_END, 0, nullptr}};
const GateStep G_EXTSW[] = {{S_64, 0, nullptr}, {S_END, 0, nullptr}};
const GateStep G_POPCNTB[] = {
    {S_UCODE, 0, nullptr}, {S_PO, PO_POPCNTB_SUPPORTED, "popcntb"}, {S_END, 0, nullptr}};
// Two options are asked, one ahead of the other checks and one after them. Both must be on, and
// both give the same reason text.
const GateStep G_POPCNTW[] = {{S_PO, PO_POPCNTW_SUPPORTED, "popcntw"},
                              {S_UCODE, 0, nullptr},
                              {S_V205, 0, nullptr},
                              {S_PO, PO_POWERPC_V206, "popcntw"},
                              {S_END, 0, nullptr}};
const GateStep G_POPCNTD[] = {{S_PO, PO_POPCNTD_SUPPORTED, "popcntd"},
                              {S_V205, 0, nullptr},
                              {S_64, 0, nullptr},
                              {S_UCODE, 0, nullptr},
                              {S_PO, PO_POWERPC_V206, "popcntd"},
                              {S_END, 0, nullptr}};
const GateStep G_POPCNTH[] = {
    {S_V205, 0, nullptr}, {S_PO, PO_POWERPC_V206, "popcnth"}, {S_END, 0, nullptr}};
const GateStep G_PRTYW[] = {
    {S_UCODE, 0, nullptr}, {S_PO, PO_POWERPC_V202, "prtyw"}, {S_END, 0, nullptr}};
const GateStep G_PRTYD[] = {{S_UCODE, 0, nullptr},
                            {S_64, 0, nullptr},
                            {S_PO, PO_POWERPC_V202, "prtyd"},
                            {S_END, 0, nullptr}};
// The two option steps pass different texts, bpermd for the first and bperm for the last, so the
// reason tells which of them refused.
const GateStep G_BPERM[] = {{S_PO, PO_BPERMD_SUPPORTED, "bpermd"},
                            {S_UCODE, 0, nullptr},
                            {S_V205, 0, nullptr},
                            {S_PO, PO_POWERPC_V206, "bperm"},
                            {S_END, 0, nullptr}};
const GateStep G_CMPB[] = {{S_PO, PO_POWERPC_V202, "cmpb"}, {S_END, 0, nullptr}};
const GateStep G_MFAPIDI[] = {
    {S_V205, 0, nullptr}, {S_PO, PO_POWERPC_V206, "mfapidi"}, {S_END, 0, nullptr}};
const GateStep G_V207[] = {{S_V207, 0, nullptr}, {S_END, 0, nullptr}};

}  // namespace

// The gate and the body are pasted in as expressions, so iop in them is the name that FX_ROUTINES
// has in scope where it expands them.
#define UNARY_ONE(name, op, record, gateseq) \
  FX_ROUTINES(name, gates(iop, gateseq), unary_core(iop, op, record))
// Both forms share one gate sequence. Pasting _dot onto the name makes the record routine's name.
#define UNARY_BOTH(name, op, gateseq) \
  UNARY_ONE(name, op, false, gateseq) \
  UNARY_ONE(name##_dot, op, true, gateseq)

UNARY_BOTH(cntlzw, U_CNTLZW, G_UCODE)
UNARY_BOTH(cntlzd, U_CNTLZD, G_CNTLZD)
UNARY_BOTH(extsb, U_EXTSB, G_NONE)
UNARY_BOTH(extsh, U_EXTSH, G_NONE)
UNARY_BOTH(extsw, U_EXTSW, G_EXTSW)
UNARY_ONE(popcntb, U_POPCNTB, false, G_POPCNTB)
UNARY_ONE(popcntw, U_POPCNTW, false, G_POPCNTW)
UNARY_ONE(popcntd, U_POPCNTD, false, G_POPCNTD)
UNARY_ONE(popcnth, U_POPCNTH, false, G_POPCNTH)
UNARY_ONE(prtyw, U_PRTYW, false, G_PRTYW)
UNARY_ONE(prtyd, U_PRTYD, false, G_PRTYD)

/* Count trailing zeros. The record forms build CR0 themselves (EQ for a
 * count of 0, GT otherwise, and SO). */
static EXEStatus cnttz(IOPDesc* iop, bool dword, bool record) {
  // In the record form XER is read ahead of the gate, so the read takes place even when the
  // instruction is then refused.
  uint32_t so = 0;
  if (record) {
    so = xer_so(iop);
    read(iop, iop->T->_XER);
  }
  // Comes before any register is written, so a refusal leaves RA and CR0 as they were.
  if (!pcr_v207(iop)) return EXE_FAILURE;
  OperandsOf<II_cnttzw> o{word(iop)};
  uint64_t s = gpr(iop, o.rs());
  uint64_t c = dword ? fxops::cnttzd(s) : fxops::cnttzw(s);
  set_gpr(iop, o.ra(), c);
  if (record) {
    // A count is not negative, so LT cannot arise. A source of 8 counts 3 and gives GT; a source
    // of 1 counts 0 and gives EQ; SO is merged into either.
    uint32_t v = (c == 0 ? fxops::CR_EQ : fxops::CR_GT) | so;
    SET_CR0_value(iop, v, 0);
    // Gets the same four bits as CR0, so the two copies agree.
    SET_XER_FXCC(iop, v);
  }
  return done(iop);
}
extern "C" EXEStatus semantic_cnttzw(IOPDesc* iop) { return cnttz(iop, false, false); }
extern "C" EXEStatus semantic_cnttzw_dot(IOPDesc* iop) { return cnttz(iop, false, true); }
extern "C" EXEStatus semantic_cnttzd(IOPDesc* iop) { return cnttz(iop, true, false); }
extern "C" EXEStatus semantic_cnttzd_dot(IOPDesc* iop) { return cnttz(iop, true, true); }

FX_CORE(bperm) {
  OperandsOf<II_bperm> o{word(iop)};
  uint64_t s = gpr(iop, o.rs());
  uint64_t b = gpr(iop, o.rb());
  // RS and RB were both read above, so RA may name either of them.
  set_gpr(iop, o.ra(), fxops::bpermd(s, b));
  return 1;
}
FX_SEMANTIC(bperm, gates(iop, G_BPERM))

FX_CORE(cmpb) {
  OperandsOf<II_cmpb> o{word(iop)};
  uint64_t s = gpr(iop, o.rs());
  uint64_t b = gpr(iop, o.rb());
  set_gpr(iop, o.ra(), fxops::cmpb(s, b));
  return 1;
}
FX_SEMANTIC(cmpb, gates(iop, G_CMPB))

/* ----- byte compares and setb ----- */

extern "C" EXEStatus semantic_cmpeqb(IOPDesc* iop) {
  if (!gates(iop, G_V207)) return EXE_FAILURE;
  OperandsOf<II_cmpeqb> o{word(iop)};
  uint64_t a = gpr(iop, o.ra()), b = gpr(iop, o.rb());
  uint32_t v = fxops::cmpeqb(a, b);
  // The target is the field named by BF, not a fixed CR0, and XER receives the same bits.
  SET_CR_Field(iop, o.bf(), v);
  SET_XER_FXCC(iop, v);
  return done(iop);
}
extern "C" EXEStatus semantic_cmprb(IOPDesc* iop) {
  if (!gates(iop, G_V207)) return EXE_FAILURE;
  OperandsOf<II_cmprb> o{word(iop)};
  uint64_t a = gpr(iop, o.ra()), b = gpr(iop, o.rb());
  // The L operand chooses between testing one range and two, so it goes along with the register
  // values.
  uint32_t v = fxops::cmprb(a, b, o.l());
  SET_CR_Field(iop, o.bf(), v);
  SET_XER_FXCC(iop, v);
  return done(iop);
}
extern "C" EXEStatus semantic_setb(IOPDesc* iop) {
  if (!gates(iop, G_V207)) return EXE_FAILURE;
  OperandsOf<II_setb> o{word(iop)};
  // Takes one field of four bits out of CR. setb turns it into a signed number for RT: -1 for LT,
  // 1 for GT, otherwise 0.
  uint32_t f = fxops::cr_field(cr(iop), o.bfa());
  set_gpr(iop, o.rt(), fxops::setb(f));
  return done(iop);
}

extern "C" EXEStatus semantic_mfapidi(IOPDesc* iop) {
  if (!gates(iop, G_MFAPIDI)) return EXE_FAILURE;
  // RT gets zero on each execution that passes the gates; no other operand is looked at.
  set_gpr(iop, Operands<IPR_rt_6_5>{word(iop)}.rt(), 0);
  return done(iop);
}

/* Leftmost zero byte (dlmzb, dlmzb.): no instruction record names these
 * routines and nothing calls them. RA and the XER's byte count get the
 * position of the first zero byte of RS[32:63] || RB[32:63]; the record form
 * sets CR0 to GT when it lies in RS, LT in RB, EQ when there is none. */
static EXEStatus dlmzb(IOPDesc* iop, bool record) {
  Operands<IPR_rs_6_5_ra_11_5_rb_16_5> o{word(iop)};
  // Shifting drops the upper word of RS, and the mask drops that of RB. With RS =
  // 0x1111111122222222 and RB = 0x3333333344444444 the bytes searched are 0x2222222244444444.
  uint64_t bytes = (gpr(iop, o.rs()) << 32) | (gpr(iop, o.rb()) & 0xFFFFFFFFull);
  bool found = false;
  unsigned n = fxops::dlmzb(bytes, &found);
  set_gpr(iop, o.ra(), n);
  Reg64& x = iop->T->_XER;
  // Replaces just the low seven bits of XER and keeps the rest, so SO is still intact when the
  // record form reads it below.
  xer_write(iop, (x.value & ~0x7Full) | n, 0x7F);
  if (record) {
    // found is tested first because n alone cannot tell a missing zero byte. Positions count from
    // 1: 1 to 4 lie in RS, 5 to 8 in RB.
    uint32_t v = !found ? fxops::CR_EQ : n <= 4 ? fxops::CR_GT : fxops::CR_LT;
    SET_CR0_value(iop, v | xer_so(iop), 0);
  }
  return done(iop);
}
extern "C" EXEStatus semantic_dlmzb(IOPDesc* iop) { return dlmzb(iop, false); }
extern "C" EXEStatus semantic_dlmzb_dot(IOPDesc* iop) { return dlmzb(iop, true); }

/* The reserved no-ops. */
extern "C" EXEStatus semantic_nop(IOPDesc* iop) {
  // The PCR is looked at just when the option asks for it; without the option the no-op completes
  // unconditionally.
  if (option(iop, PO_RESERVED_NOP_GATED_BY_V206) && !Check_PCR_V206(iop)) return EXE_FAILURE;
  return done(iop);
}

/* ----- moves between GPRs and FPRs (their routines are floating point's) ----- */

static void fpr_touched(ThreadState* t, unsigned r) {
  // A blank entry stays blank; any other state becomes AC_FP.
  if (t->_fpr_access[r] != AC_BLANK) t->_fpr_access[r] = AC_FP;
}

// Moves the bits of RB unchanged into the FPR, with no number conversion.
extern "C" boolean core_mffgpr(IOPDesc* iop) {
  Operands<IPR_frt_6_5_rb_16_5> o{word(iop)};
  unsigned frt = o.frt();
  uint64_t v = gpr(iop, o.rb());
  ThreadState* t = iop->T;
  /* Doubleword 0 of the VSR (the FPR) is the high half of the 128-bit value. */
  t->xx_vsxr[frt].value.q_uval64[1] = v;
  // The other half of the VSR is cleared, so nothing of an earlier vector value remains beside the
  // new FPR.
  t->xx_vsxr[frt].value.q_uval64[0] = 0;
  fpr_touched(t, frt);
  fxenv_update_fpr_invalid_map(iop, frt, v);
  return 1;
}

// The reverse of core_mffgpr: the high half of the VSR goes to RT bit for bit, and the low half is
// not looked at.
extern "C" boolean core_mftgpr(IOPDesc* iop) {
  Operands<IPR_rt_6_5_frb_16_5> o{word(iop)};
  unsigned frb = o.frb();
  ThreadState* t = iop->T;
  fpr_touched(t, frb);
  set_gpr(iop, o.rt(), t->xx_vsxr[frb].value.q_uval64[1]);
  return 1;
}

/* The table's reserved no-op entries, each executing as semantic_nop. */
#define RESERVED_NOP(n) \
  extern "C" EXEStatus semantic_nop_##n(IOPDesc* iop) { return semantic_nop(iop); }
RESERVED_NOP(530)
RESERVED_NOP(562)
RESERVED_NOP(594)
RESERVED_NOP(626)
RESERVED_NOP(658)
RESERVED_NOP(690)
RESERVED_NOP(722)
RESERVED_NOP(754)

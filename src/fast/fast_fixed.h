// Fast mode's handler families for everything that does not reach memory:
// integer arithmetic and logic, shifts and rotates, compares, branches, the
// condition register, the special registers fast mode keeps, and traps.
// The computations are the fixed-point routines' own (fixedpoint/integer_ops.h)
// under the options the run read at entry.
#pragma once

#include <array>
#include <bit>

#include "fast/fast.h"
#include "fast/fast_state.h"

namespace fast {

// --- integer arithmetic --------------------------------------------------------

// addi, addis: RT = (RA|0) + (SI << SHIFT).
template <class R, int I, unsigned SHIFT>
FAST_INLINE Flow Add_Immediate(R& r, Inst w) {
  OperandsOf<I> o{w};
  r.Gpr(o.rt()) = r.Ra0(o.ra()) + ((uint64_t)(int64_t)o.si() << SHIFT);
  return FLOW_NEXT;
}

// The carry family: RT = x + y + c with CA (and OC and CA32 as the options
// say), x being RA or its complement.
enum Addend : uint8_t { ADDEND_RB, ADDEND_SI, ADDEND_ZERO, ADDEND_ONES };
enum Carry_In : uint8_t { CARRY_0, CARRY_1, CARRY_CA };

template <class R, int I, bool NOT_A, Addend Y, Carry_In C, bool OC>
FAST_INLINE Flow Carry(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t ra = r.Gpr(o.ra());
  uint64_t y = 0;
  if constexpr (Y == ADDEND_RB)
    y = r.Gpr(o.rb());
  else if constexpr (Y == ADDEND_SI)
    y = (uint64_t)(int64_t)o.si();
  else if constexpr (Y == ADDEND_ONES)
    y = ~0ull;
  const uint32_t c = C == CARRY_0 ? 0 : C == CARRY_1 ? 1 : (uint32_t)(r.xer >> 29) & 1;
  fxops::AddFlags f = fxops::add_with_flags(R::SF ? 64 : 32, ra, NOT_A ? ~ra : ra, y, c);
  r.Gpr(o.rt()) = f.sum;
  if (OC && r.set.oc_behavior)
    r.xer = (r.xer & ~(XER_CA | XER_OC)) | (f.ca ? XER_CA : 0) | (f.oc ? XER_OC : 0);
  else
    r.Set_Ca(f.ca);
  r.Set_Ca32(f.ca32);
  if (RC) r.Set_Cr0(f.sum);
  return FLOW_NEXT;
}

// mulli: RT = RA * SI.
template <class R, int I>
FAST_INLINE Flow Multiply_Immediate(R& r, Inst w) {
  OperandsOf<I> o{w};
  r.Gpr(o.rt()) = r.Gpr(o.ra()) * (uint64_t)(int64_t)o.si();
  return FLOW_NEXT;
}

// RT from RA and RB, without XER effects; the doubleword operations from
// BIN_MULLD on are the interpreter's in 32-bit mode where the options say,
// the modulo operations where the PCR disables version 3.0.
enum Binary_Op : uint8_t {
  BIN_ADD,
  BIN_SUBF,
  BIN_NEG,
  BIN_MULLW,
  BIN_MULHW,
  BIN_MULHWU,
  BIN_DIVW,
  BIN_DIVWU,
  BIN_MODSW,
  BIN_MODUW,
  BIN_MODSD,
  BIN_MODUD,
  BIN_MULLD,
  BIN_MULHD,
  BIN_MULHDU,
  BIN_DIVD,
  BIN_DIVDU,
};

template <class R, int I, Binary_Op OP>
FAST_INLINE Flow Binary(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (OP >= BIN_MULLD && r.No64()) return FLOW_LEAVE;
  if (OP >= BIN_MODSW && OP <= BIN_MODUD && !r.set.v207_ok) return FLOW_LEAVE;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t a = r.Gpr(o.ra());
  uint64_t b = 0;
  if constexpr (requires { o.rb(); }) b = r.Gpr(o.rb());
  uint64_t v;
  if constexpr (OP == BIN_ADD)
    v = a + b;
  else if constexpr (OP == BIN_SUBF)
    v = b - a;
  else if constexpr (OP == BIN_NEG)
    v = 0 - a;
  else if constexpr (OP == BIN_MULLW)
    v = fxops::mullw(a, b);
  else if constexpr (OP == BIN_MULHW)
    v = fxops::mulhw(a, b, true, r.set.mulhw);
  else if constexpr (OP == BIN_MULHWU)
    v = fxops::mulhw(a, b, false, r.set.mulhw);
  else if constexpr (OP == BIN_DIVW)
    v = fxops::divw(a, b, r.set.div).value;
  else if constexpr (OP == BIN_DIVWU)
    v = fxops::divwu(a, b, r.set.div, false).value;
  else if constexpr (OP == BIN_MODSW)
    v = fxops::modsw(a, b);
  else if constexpr (OP == BIN_MODUW)
    v = fxops::moduw(a, b);
  else if constexpr (OP == BIN_MODSD)
    v = fxops::modsd(a, b);
  else if constexpr (OP == BIN_MODUD)
    v = fxops::modud(a, b);
  else if constexpr (OP == BIN_MULLD)
    v = fxops::mulld(a, b);
  else if constexpr (OP == BIN_MULHD)
    v = fxops::mulhd(a, b);
  else if constexpr (OP == BIN_MULHDU)
    v = fxops::mulhdu(a, b);
  else if constexpr (OP == BIN_DIVD)
    v = fxops::divd(a, b, r.set.div.copies_ra).value;
  else
    v = fxops::divdu(a, b, r.set.div.copies_ra).value;
  r.Gpr(o.rt()) = v;
  if (RC) r.Set_Cr0(v);
  return FLOW_NEXT;
}

// maddhd, maddhdu, maddld (one handler, told apart by their encodings): RT
// from RA x RB + RC, behind the version 3.0 gate.
template <class R, int I>
FAST_INLINE Flow Multiply_Add(R& r, Inst w) {
  if (!r.set.v207_ok) return FLOW_LEAVE;
  OperandsOf<II_maddld> o{w};
  const uint64_t a = r.Gpr(o.ra()), b = r.Gpr(o.rb()), c = r.Gpr(o.rc());
  uint64_t v;
  if (Has_Encoding_Of<II_maddld>(w))
    v = fxops::maddld(a, b, c);
  else if (Has_Encoding_Of<II_maddhdu>(w))
    v = fxops::maddhdu(a, b, c);
  else
    v = fxops::maddhd(a, b, c);
  r.Gpr(o.rt()) = v;
  return FLOW_NEXT;
}

// --- logical, shifts and rotates -------------------------------------------------

// RA from RS and RB (or RS alone); the doubleword operations from LOG_EXTSW
// on are the interpreter's in 32-bit mode where the options say, and the
// later operations are behind the options and PCR gates of their routines
// (Logical_Allowed).
enum Logical_Op : uint8_t {
  LOG_AND,
  LOG_ANDC,
  LOG_OR,
  LOG_ORC,
  LOG_NOR,
  LOG_NAND,
  LOG_EQV,
  LOG_XOR,
  LOG_EXTSB,
  LOG_EXTSH,
  LOG_CNTLZW,
  LOG_SLW,
  LOG_SRW,
  LOG_POPCNTB,
  LOG_POPCNTW,
  LOG_PRTYW,
  LOG_CMPB,
  LOG_BPERMD,
  LOG_CNTTZW,
  LOG_CNTTZD,
  LOG_EXTSW,
  LOG_CNTLZD,
  LOG_SLD,
  LOG_SRD,
  LOG_POPCNTD,
  LOG_PRTYD,
};

template <Logical_Op OP>
FAST_INLINE bool Logical_Allowed(const Run_Settings& s) {
  if constexpr (OP == LOG_POPCNTB)
    return s.popcntb_ok;
  else if constexpr (OP == LOG_POPCNTW)
    return s.popcntw_ok;
  else if constexpr (OP == LOG_POPCNTD)
    return s.popcntd_ok;
  else if constexpr (OP == LOG_BPERMD)
    return s.bpermd_ok;
  else if constexpr (OP == LOG_PRTYW || OP == LOG_PRTYD || OP == LOG_CMPB)
    return s.v202_ok;
  else if constexpr (OP == LOG_CNTTZW || OP == LOG_CNTTZD)
    return s.v207_ok;
  else
    return true;
}

template <Logical_Op OP>
FAST_INLINE uint64_t Logical_Value(uint64_t s, uint64_t b) {
  if constexpr (OP == LOG_AND)
    return s & b;
  else if constexpr (OP == LOG_ANDC)
    return s & ~b;
  else if constexpr (OP == LOG_OR)
    return s | b;
  else if constexpr (OP == LOG_ORC)
    return s | ~b;
  else if constexpr (OP == LOG_NOR)
    return ~(s | b);
  else if constexpr (OP == LOG_NAND)
    return ~(s & b);
  else if constexpr (OP == LOG_EQV)
    return ~(s ^ b);
  else if constexpr (OP == LOG_XOR)
    return s ^ b;
  else if constexpr (OP == LOG_EXTSB)
    return fxops::exts(s, 8);
  else if constexpr (OP == LOG_EXTSH)
    return fxops::exts(s, 16);
  else if constexpr (OP == LOG_CNTLZW)
    return fxops::cntlzw(s);
  else if constexpr (OP == LOG_SLW)
    return fxops::slw(s, b);
  else if constexpr (OP == LOG_SRW)
    return fxops::srw(s, b);
  else if constexpr (OP == LOG_POPCNTB)
    return fxops::popcntb(s);
  else if constexpr (OP == LOG_POPCNTW)
    return fxops::popcntw(s);
  else if constexpr (OP == LOG_PRTYW)
    return fxops::prtyw(s);
  else if constexpr (OP == LOG_CMPB)
    return fxops::cmpb(s, b);
  else if constexpr (OP == LOG_BPERMD)
    return fxops::bpermd(s, b);
  else if constexpr (OP == LOG_CNTTZW)
    return fxops::cnttzw(s);
  else if constexpr (OP == LOG_CNTTZD)
    return fxops::cnttzd(s);
  else if constexpr (OP == LOG_POPCNTD)
    return fxops::popcntd(s);
  else if constexpr (OP == LOG_PRTYD)
    return fxops::prtyd(s);
  else if constexpr (OP == LOG_EXTSW)
    return fxops::exts(s, 32);
  else if constexpr (OP == LOG_CNTLZD)
    return fxops::cntlzd(s);
  else if constexpr (OP == LOG_SLD)
    return fxops::sld(s, b);
  else
    return fxops::srd(s, b);
}

template <class R, int I, Logical_Op OP>
FAST_INLINE Flow Logical(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (OP >= LOG_EXTSW && r.No64()) return FLOW_LEAVE;
  if (!Logical_Allowed<OP>(r.set)) return FLOW_LEAVE;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  uint64_t b = 0;
  if constexpr (requires { o.rb(); }) {
    // or rx,rx,rx is a priority or hint form: the interpreter applies it.
    if (OP == LOG_OR && !RC && o.rs() == o.ra() && o.ra() == o.rb()) return FLOW_LEAVE;
    b = r.Gpr(o.rb());
  }
  const uint64_t v = Logical_Value<OP>(r.Gpr(o.rs()), b);
  r.Gpr(o.ra()) = v;
  // The trailing-zero counts set EQ for a count of 0 and GT otherwise.
  if constexpr (RC && (OP == LOG_CNTTZW || OP == LOG_CNTTZD))
    r.Set_Cr0_Code(v == 0 ? fxops::CR_EQ : fxops::CR_GT);
  else if (RC)
    r.Set_Cr0(v);
  return FLOW_NEXT;
}

// ori, oris, xori, xoris, andi., andis.: RA = RS op (UI << SHIFT).
template <class R, int I, Logical_Op OP, unsigned SHIFT>
FAST_INLINE Flow Logical_Immediate(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  // xori 0,0,0 idles the thread, xori 1,1,0 and 2,2,0 switch bit-accurate
  // floating point: the interpreter does those.
  if (OP == LOG_XOR && SHIFT == 0 && o.ui() == 0 && o.rs() == o.ra() && o.ra() <= 2)
    return FLOW_LEAVE;
  const uint64_t v = Logical_Value<OP>(r.Gpr(o.rs()), (uint64_t)o.ui() << SHIFT);
  r.Gpr(o.ra()) = v;
  if (RC) r.Set_Cr0(v);
  return FLOW_NEXT;
}

// sraw, srawi, srad, sradi: CA from the bits shifted out of a negative
// value; OC cleared where the options say.
template <class R, int I, bool DOUBLEWORD>
FAST_INLINE Flow Algebraic_Shift(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (DOUBLEWORD && r.No64()) return FLOW_LEAVE;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t s = r.Gpr(o.rs());
  fxops::ShiftResult x;
  if constexpr (requires { o.sh(); })
    x = DOUBLEWORD ? fxops::sradi(s, o.sh()) : fxops::srawi(s, o.sh());
  else
    x = DOUBLEWORD ? fxops::srad(s, r.Gpr(o.rb())) : fxops::sraw(s, r.Gpr(o.rb()));
  r.Gpr(o.ra()) = x.value;
  r.Set_Ca(x.ca);
  if (r.set.shift_oc_zero && r.set.oc_behavior) r.xer &= ~XER_OC;
  r.Set_Ca32(x.ca);
  if (RC) r.Set_Cr0(x.value);
  return FLOW_NEXT;
}

// The rotates; the doubleword ones from ROT_RLDICL on.
enum Rotate_Op : uint8_t {
  ROT_RLWINM,
  ROT_RLWIMI,
  ROT_RLWNM,
  ROT_RLDICL,
  ROT_RLDICR,
  ROT_RLDIC,
  ROT_RLDIMI,
  ROT_RLDCL,
  ROT_RLDCR,
};

// The masks of the word rotates by their MB and ME fields, which are the
// word's bits 1:10 (MB * 32 + ME): one load instead of building the mask.
constexpr std::array<uint64_t, 1024> Build_Word_Rotate_Masks() {
  std::array<uint64_t, 1024> m{};
  for (unsigned mb = 0; mb < 32; mb++)
    for (unsigned me = 0; me < 32; me++) m[mb * 32 + me] = fxops::mask64(mb + 32, me + 32);
  return m;
}
inline constexpr std::array<uint64_t, 1024> word_rotate_masks = Build_Word_Rotate_Masks();
FAST_INLINE uint64_t Word_Rotate_Mask(Inst w) { return word_rotate_masks[(w >> 1) & 0x3FF]; }
// The low word rotated, in both halves (fxops' rotation of the duplicated word).
FAST_INLINE uint64_t Rotated_Word(uint64_t s, unsigned n) {
  const uint32_t v = std::rotl((uint32_t)s, (int)(n & 31));
  return ((uint64_t)v << 32) | v;
}
// MASK(mb, 63 - sh) of rldic and rldimi.
FAST_INLINE uint64_t Rldic_Mask(unsigned sh, unsigned mb) {
  const uint64_t a = ~0ull >> (mb & 63), b = ~0ull << (sh & 63);
  return (mb & 63) <= 63 - (sh & 63) ? (a & b) : (a | b);
}

template <class R, int I, Rotate_Op OP>
FAST_INLINE Flow Rotate(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (OP >= ROT_RLDICL && r.No64()) return FLOW_LEAVE;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  // rlwimi with SH 0, RA = RS, MB < 16 and ME >= 16 is the simulator's
  // magic instruction, whose listeners the interpreter tells.
  if constexpr (OP == ROT_RLWIMI && !RC)
    if (o.sh() == 0 && o.ra() == o.rs() && o.mb() < 16 && o.me() >= 16) return FLOW_LEAVE;
  const uint64_t s = r.Gpr(o.rs());
  uint64_t v;
  if constexpr (OP == ROT_RLWINM) {
    v = Rotated_Word(s, o.sh()) & Word_Rotate_Mask(w);
  } else if constexpr (OP == ROT_RLWIMI) {
    const uint64_t m = Word_Rotate_Mask(w);
    v = (Rotated_Word(s, o.sh()) & m) | (r.Gpr(o.ra()) & ~m);
  } else if constexpr (OP == ROT_RLWNM) {
    v = Rotated_Word(s, (unsigned)r.Gpr(o.rb())) & Word_Rotate_Mask(w);
  } else if constexpr (OP == ROT_RLDICL) {
    v = std::rotl(s, (int)o.sh()) & (~0ull >> o.mb());
  } else if constexpr (OP == ROT_RLDICR) {
    v = std::rotl(s, (int)o.sh()) & (~0ull << (63 - o.me()));
  } else if constexpr (OP == ROT_RLDIC) {
    v = std::rotl(s, (int)o.sh()) & Rldic_Mask(o.sh(), o.mb());
  } else if constexpr (OP == ROT_RLDIMI) {
    const uint64_t m = Rldic_Mask(o.sh(), o.mb());
    v = (std::rotl(s, (int)o.sh()) & m) | (r.Gpr(o.ra()) & ~m);
  } else if constexpr (OP == ROT_RLDCL) {
    v = std::rotl(s, (int)(r.Gpr(o.rb()) & 63)) & (~0ull >> o.mb());
  } else {
    v = std::rotl(s, (int)(r.Gpr(o.rb()) & 63)) & (~0ull << (63 - o.me()));
  }
  r.Gpr(o.ra()) = v;
  if (RC) r.Set_Cr0(v);
  return FLOW_NEXT;
}

// extswsli: RA = EXTS(RS[32:63]) << SH, behind the version 3.0 gate.
template <class R, int I>
FAST_INLINE Flow Extend_Shift(R& r, Inst w) {
  constexpr bool RC = is_record_form<I>;
  if (!r.set.v207_ok) return FLOW_LEAVE;
  if (RC && !r.set.record_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t v = fxops::extswsli(r.Gpr(o.rs()), o.sh());
  r.Gpr(o.ra()) = v;
  if (RC) r.Set_Cr0(v);
  return FLOW_NEXT;
}

// isel: RT = CR bit BC ? (RA|0) : RB, behind the 2.05 gate.
template <class R, int I>
FAST_INLINE Flow Select(R& r, Inst w) {
  if (!r.set.v205_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  r.Gpr(o.rt()) = fxops::cr_bit(r.cr, o.crb()) ? r.Ra0(o.ra()) : r.Gpr(o.rb());
  return FLOW_NEXT;
}

// setb: RT = -1, 1 or 0 from CR field BFA, behind the version 3.0 gate.
template <class R, int I>
FAST_INLINE Flow Set_Boolean(R& r, Inst w) {
  if (!r.set.v207_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  r.Gpr(o.rt()) = fxops::setb(fxops::cr_field(r.cr, o.bfa()));
  return FLOW_NEXT;
}

// --- compares --------------------------------------------------------------------

// cmp, cmpl, cmpi, cmpli: CR field BF from RA against RB or the immediate,
// the doublewords when L is set and the low words otherwise.
enum Compare_Kind : uint8_t { CMP_SIGNED, CMP_UNSIGNED };

template <class R, int I, Compare_Kind KIND>
FAST_INLINE Flow Compare(R& r, Inst w) {
  OperandsOf<I> o{w};
  const uint64_t a = r.Gpr(o.ra());
  const unsigned l = o.L();
  uint32_t code;
  if constexpr (requires { o.rb(); })
    code = KIND == CMP_SIGNED ? fxops::cmp(a, r.Gpr(o.rb()), l) : fxops::cmpl(a, r.Gpr(o.rb()), l);
  else if constexpr (KIND == CMP_SIGNED)
    code = fxops::cmpi(a, (uint32_t)o.si(), l);
  else
    code = fxops::cmpli(a, o.ui(), l);
  code |= r.So();
  // Field BF sits 28 - 4 * BF bits up: the complement of the word's bits
  // 21:25 under 0x1C. The field is rotated down, replaced and rotated back.
  const unsigned shift = (~w >> 21) & 0x1C;
  r.cr = std::rotl((std::rotr(r.cr, (int)shift) & ~0xFu) | code, (int)shift);
  r.Set_Fxcc(code);
  return FLOW_NEXT_CR;
}

// --- branches --------------------------------------------------------------------

// b, bl, ba (AA and LK are the record's).
template <class R, int I>
FAST_INLINE Flow Branch(R& r, Inst w) {
  constexpr bool AA = record_sets_bits<I, 2>, LK = record_sets_bits<I, 1>;
  OperandsOf<I> o{w};
  uint64_t t = (uint64_t)((int64_t)o.li() * 4);
  if (!AA) t += r.pc;
  t = R::Cut(t & ~3ull);
  // A branch to itself idles the thread: the interpreter does that.
  if (t == r.pc) return FLOW_LEAVE;
  if (LK) r.lr = R::Cut(r.Npc()) & r.lr_mask;
  if constexpr (R::OBS) r.obs = {0, 0, 0, 0, 2, 1, 0, t};
  r.target = t;
  return FLOW_TAKEN;
}

// bc, bclr, bcctr and their LK forms: the BO/BI decision on the run's
// copies; the target from BD, LR or CTR.
enum Branch_Target : uint8_t { TARGET_DISPLACEMENT, TARGET_LR, TARGET_CTR };

template <class R, int I, Branch_Target TARGET>
FAST_INLINE Flow Branch_Conditional(R& r, Inst w) {
  constexpr bool AA = record_sets_bits<I, 2>, LK = record_sets_bits<I, 1>;
  OperandsOf<I> o{w};
  const unsigned bo = o.bo(), bi = o.bi();
  if (r.set.kelvo && (bi & 0x1C)) return FLOW_LEAVE;
  if (TARGET == TARGET_CTR && !(bo & fxops::BO_NO_CTR) && !r.set.bcctr_dec) return FLOW_LEAVE;
  // The common case first: a relative branch on one CR bit, CTR untouched.
  if constexpr (TARGET == TARGET_DISPLACEMENT && !LK && !R::OBS) {
    if ((bo & (fxops::BO_NO_CR | fxops::BO_NO_CTR)) == fxops::BO_NO_CTR) {
      if (Cr_Bit_Falls_Through(r.cr, bi, w)) return FLOW_NEXT;
      r.target = (uint64_t)((int64_t)o.bd() * 4) + (AA ? 0 : r.pc);
      return FLOW_TAKEN;
    }
  }
  // The unconditional branches to LR or CTR (blr, bctr, bctrl, ...): taken,
  // CTR untouched, the target read before LK writes LR.
  if constexpr (TARGET != TARGET_DISPLACEMENT && !R::OBS) {
    constexpr unsigned ALWAYS = fxops::BO_NO_CR | fxops::BO_NO_CTR;
    if ((bo & ALWAYS) == ALWAYS) {
      r.target = R::Cut((TARGET == TARGET_CTR ? r.ctr : r.lr) & ~3ull);
      if (LK) r.lr = R::Cut(r.Npc()) & r.lr_mask;
      return FLOW_TAKEN;
    }
  }
  const fxops::BranchDecision d = fxops::branch_decision(bo, fxops::cr_bit(r.cr, bi), r.ctr, R::SF);
  uint64_t t;
  if constexpr (TARGET == TARGET_DISPLACEMENT) {
    t = (uint64_t)((int64_t)o.bd() * 4);
    if (!AA) t += r.pc;
  } else {
    t = TARGET == TARGET_CTR ? r.ctr : r.lr;
  }
  t = R::Cut(t & ~3ull);
  if (d.decrement) r.ctr = d.new_ctr & r.ctr_mask;
  if (LK) r.lr = R::Cut(r.Npc()) & r.lr_mask;
  const bool unconditional = (bo & fxops::BO_NO_CR) && (bo & fxops::BO_NO_CTR);
  if constexpr (R::OBS) r.obs = {0, 0, 0, 0, (uint8_t)(d.taken ? 2 : 1), unconditional, 0, t};
  if (!d.taken) return FLOW_NEXT;
  if (TARGET == TARGET_DISPLACEMENT && unconditional && !AA && t == R::Cut(r.Npc()))
    return FLOW_NEXT;
  r.target = t;
  return FLOW_TAKEN;
}

// --- condition register and special registers --------------------------------------

// cror, crxor: CR bit BT from bits BA and BB.
template <class R, int I, fxops::CrLogicalOp OP>
FAST_INLINE Flow Cr_Logical(R& r, Inst w) {
  OperandsOf<I> o{w};
  const uint32_t v =
      fxops::cr_logical(OP, fxops::cr_bit(r.cr, o.ba()), fxops::cr_bit(r.cr, o.bb()));
  r.cr = fxops::cr_with_bit(r.cr, o.bt(), v);
  return FLOW_NEXT;
}

// mcrf: CR field BF = CR field BFA.
template <class R, int I>
FAST_INLINE Flow Move_Cr_Field(R& r, Inst w) {
  OperandsOf<I> o{w};
  r.cr = fxops::cr_with_field(r.cr, o.bf(), fxops::cr_field(r.cr, o.bfa()));
  return FLOW_NEXT;
}

// mtcrf, mtocrf: the fields FXM names take RS's bits; mtocrf naming other
// than one field is the interpreter's.
template <class R, int I>
FAST_INLINE Flow Move_To_Cr(R& r, Inst w) {
  OperandsOf<I> o{w};
  const unsigned fxm = o.fxm();
  uint32_t m;
  if (Has_Encoding_Of<II_mtocrf>(w)) {
    if (std::popcount(fxm) != 1) return FLOW_LEAVE;
    m = crfmasks1[fxm];
  } else {
    m = crfmasks[fxm];
  }
  r.cr = (r.cr & ~m) | ((uint32_t)r.Gpr(o.rs()) & m);
  return FLOW_NEXT;
}

// mfcr: RT = CR. mfocrf of one field: what the processor's options say
// (Run_Settings::mfocrf); of other masks, the interpreter's.
template <class R, int I>
FAST_INLINE Flow Move_From_Cr(R& r, Inst w) {
  OperandsOf<I> o{w};
  uint64_t& rt = r.Gpr(o.rt());
  if (Has_Encoding_Of<II_mfocrf>(w)) {
    const Mfocrf how = r.set.mfocrf;
    if (how == MFOCRF_WHOLE) {
      rt = r.cr;
      return FLOW_NEXT;
    }
    const unsigned fxm = OperandsOf<II_mfocrf>{w}.crm();
    if (how == MFOCRF_LEAVE || std::popcount(fxm) != 1) return FLOW_LEAVE;
    const uint32_t sel = crfmasks1[fxm];
    rt = (r.cr & sel) | (how == MFOCRF_FIELD_ZERO ? 0 : rt & ~(uint64_t)sel);
    return FLOW_NEXT;
  }
  rt = r.cr;
  return FLOW_NEXT;
}

// mtspr, mfspr of LR and CTR; every other SPR is the interpreter's.
constexpr unsigned SPR_LR = 8, SPR_CTR = 9;

template <class R, int I>
FAST_INLINE Flow Move_To_Spr(R& r, Inst w) {
  OperandsOf<I> o{w};
  const unsigned spr = o.spr();
  if (spr == SPR_LR) {
    r.lr = r.Gpr(o.rs()) & r.lr_mask;
    return FLOW_NEXT;
  }
  if (spr == SPR_CTR) {
    r.ctr = r.Gpr(o.rs()) & r.ctr_mask;
    return FLOW_NEXT;
  }
  return FLOW_LEAVE;
}

template <class R, int I>
FAST_INLINE Flow Move_From_Spr(R& r, Inst w) {
  OperandsOf<I> o{w};
  const unsigned spr = o.spr();
  if (spr == SPR_LR) {
    r.Gpr(o.rt()) = r.lr;
    return FLOW_NEXT;
  }
  if (spr == SPR_CTR) {
    r.Gpr(o.rt()) = r.ctr;
    return FLOW_NEXT;
  }
  return FLOW_LEAVE;
}

// --- traps -------------------------------------------------------------------------

// tw, twi (low words), tdi (doublewords): a condition that holds leaves the
// run, so the interpreter takes the trap.
template <class R, int I, bool DOUBLEWORD>
FAST_INLINE Flow Trap(R& r, Inst w) {
  if (DOUBLEWORD && r.No64()) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  int64_t a, b;
  if constexpr (DOUBLEWORD) {
    a = (int64_t)r.Gpr(o.ra());
    b = o.si();
  } else {
    a = (int32_t)r.Gpr(o.ra());
    if constexpr (requires { o.rb(); })
      b = (int32_t)r.Gpr(o.rb());
    else
      b = o.si();
  }
  if (fxops::trap_taken(o.to(), a, b)) return FLOW_LEAVE;
  return FLOW_NEXT;
}

}  // namespace fast

// The integer routines through their instruction words: results, XER
// (CA, CA32, OV, OV32, SO, OC, FXCC), CR0, the 32-bit-mode rules and the
// PCR, SIM_CTRL1 and option gates, as the Power ISA and the system define
// them.
#include <gtest/gtest.h>

#include "fake_env.h"

using namespace fake;

extern "C" {
// C linkage leaves the parameter types out of the symbol, so a declaration here that disagrees
// with its definition would still link. They share one signature because Cpu::exec calls the
// routines through a single pointer type.
EXEStatus semantic_add(IOPDesc*);
EXEStatus semantic_add_dot(IOPDesc*);
EXEStatus semantic_addo(IOPDesc*);
EXEStatus semantic_addo_dot(IOPDesc*);
EXEStatus semantic_addc(IOPDesc*);
EXEStatus semantic_addco(IOPDesc*);
EXEStatus semantic_adde(IOPDesc*);
EXEStatus semantic_addeo(IOPDesc*);
EXEStatus semantic_addme(IOPDesc*);
EXEStatus semantic_addze(IOPDesc*);
EXEStatus semantic_subf(IOPDesc*);
EXEStatus semantic_subfc(IOPDesc*);
EXEStatus semantic_subfe(IOPDesc*);
EXEStatus semantic_subfze(IOPDesc*);
EXEStatus semantic_subfme(IOPDesc*);
EXEStatus semantic_nego(IOPDesc*);
EXEStatus semantic_neg_dot(IOPDesc*);
EXEStatus semantic_addic(IOPDesc*);
EXEStatus semantic_subfic(IOPDesc*);
EXEStatus semantic_addex(IOPDesc*);
EXEStatus semantic_addex_dot(IOPDesc*);
EXEStatus semantic_mullwo(IOPDesc*);
EXEStatus semantic_mulldo(IOPDesc*);
EXEStatus semantic_divw(IOPDesc*);
EXEStatus semantic_divwo(IOPDesc*);
EXEStatus semantic_divwuo(IOPDesc*);
EXEStatus semantic_divwe(IOPDesc*);
EXEStatus semantic_divdeo(IOPDesc*);
EXEStatus semantic_divdeuo(IOPDesc*);
EXEStatus semantic_divd(IOPDesc*);
EXEStatus semantic_mulld(IOPDesc*);
EXEStatus semantic_mulhw(IOPDesc*);
EXEStatus semantic_modsw(IOPDesc*);
EXEStatus semantic_darn(IOPDesc*);
EXEStatus semantic_addi(IOPDesc*);
EXEStatus semantic_addis(IOPDesc*);
EXEStatus semantic_cmp(IOPDesc*);
EXEStatus semantic_cmpi(IOPDesc*);
EXEStatus semantic_cmpl(IOPDesc*);
EXEStatus semantic_crxor(IOPDesc*);
EXEStatus semantic_creqv(IOPDesc*);
EXEStatus semantic_mcrf(IOPDesc*);
EXEStatus semantic_isel(IOPDesc*);
EXEStatus semantic_or(IOPDesc*);
EXEStatus semantic_ori(IOPDesc*);
EXEStatus semantic_xori(IOPDesc*);
EXEStatus semantic_and(IOPDesc*);
EXEStatus semantic_cnttzd_dot(IOPDesc*);
EXEStatus semantic_cntlzd(IOPDesc*);
EXEStatus semantic_popcntd(IOPDesc*);
EXEStatus semantic_cmprb(IOPDesc*);
EXEStatus semantic_setb(IOPDesc*);
EXEStatus semantic_dlmzb(IOPDesc*);
EXEStatus semantic_dlmzb_dot(IOPDesc*);
EXEStatus semantic_rlwinm(IOPDesc*);
EXEStatus semantic_rlwimi(IOPDesc*);
EXEStatus semantic_rlwimi_dot(IOPDesc*);
EXEStatus semantic_rldicl(IOPDesc*);
EXEStatus semantic_sraw(IOPDesc*);
EXEStatus semantic_srawi(IOPDesc*);
EXEStatus semantic_srad_dot(IOPDesc*);
EXEStatus semantic_slw(IOPDesc*);
EXEStatus semantic_addpcis(IOPDesc*);
EXEStatus semantic_extsw(IOPDesc*);
}

namespace {

// Stands for -1 as an operand and for a register of all ones as a result.
constexpr uint64_t M1 = ~0ull;

// Registers, options, the PCR and the recorded interrupts live as long as the Cpu. Several tests
// lean on that and let one instruction see what the last one left; a new Cpu is built where a
// clean state matters.
struct Cpu {
  World w;
  Cpu() : w(1) {}
  ThreadState& T() { return w.t().T; }
  uint64_t& gpr(int n) { return T()._gpr[n].value; }
  // Returned by value, unlike gpr(), so a test that sets the XER has to go through T()._XER.value.
  uint64_t xer() { return T()._XER.value; }
  // The leftmost four bits of the 32-bit CR, moved down so that LT reads as 8, GT as 4, EQ as 2
  // and SO as 1.
  uint32_t cr0() { return T()._CR.value >> 28; }
  // The routine is called directly, not picked by decoding the word, so the caller must pair the
  // two correctly. MSR, XER, options and operands have to be set before the call. The divwe checks
  // expect the name given here back as the interrupt's reason.
  EXEStatus exec(EXEStatus (*fn)(IOPDesc*), uint32_t word, const char* name = "insn") {
    IOPDesc* iop = prepare(w, 0, word, name);
    return fn(iop);
  }
};

// The word of record I with RT 3, RA 4 and, where the form has one, RB 5.
template <int I>
constexpr uint32_t rt3_ra4_rb5() {
  // Because the operand type depends on I, a missing rb makes the requires-expression false
  // instead of stopping compilation, and the untaken branch is discarded. One helper therefore
  // serves both two-operand and one-operand forms such as addme.
  if constexpr (requires(OperandValues<instr_operand_records[I].kind> v) { v.rb; })
    return Encode_Instruction<I>({.rt = 3, .ra = 4, .rb = 5});
  else
    return Encode_Instruction<I>({.rt = 3, .ra = 4});
}

// The rows fill this by position, so reordering fields would silently shift the numbers. ra, rb
// and xer_in are loaded before the run; rt, xer_out and cr0 are what must come out. One-operand
// forms carry a 0 in rb.
struct ArithCase {
  const char* what;
  EXEStatus (*fn)(IOPDesc*);
  uint32_t word;
  // True runs the row with MSR_SF, false with an MSR of 0. In 32-bit mode carry, overflow and CR0
  // come from the low word, while RT is still the full 64-bit sum: 0xFFFFFFFF + 1 expects
  // 0x100000000 together with CA.
  bool sf;
  uint64_t ra, rb, xer_in;
  uint64_t rt;
  // The complete state of these five bits after the run, not just the changes. A bit set in xer_in
  // and absent here must have been cleared: adding 1 + 1 with SO and OV set expects SO alone,
  // since SO is sticky and OV is not.
  uint64_t xer_out;  // compared under XER_SO|OV|CA|OV32|CA32
  int cr0;           // -1: not checked
};

// CA32 and OV32 describe the low word even in 64-bit mode, so they can differ from CA and OV. In
// the addeo row 0x7FFFFFFFFFFFFFFF + 0 + 1 overflows 64 bits, giving OV and SO. Its low word
// 0xFFFFFFFF + 1 carries, giving CA32, but as signed words -1 + 1 does not overflow, so OV32 stays
// clear.
TEST(IntegerSemantics, CarryingAndOverflowRecordingArithmetic) {
  const uint64_t SO = XER_SO, OV = XER_OV, CA = XER_CA, OV32 = XER_OV32, CA32 = XER_CA32;
  // Subtract-from computes RB - RA, so RA 3 and RB 5 give 2, and a carry means no borrow. The
  // extended divides put RA above 64 zero bits: 2^64 / -2 is -2^63, which just fits, so that row
  // expects no overflow. The negation of 0x8000000000000000 is LT as a doubleword but EQ in 32-bit
  // mode, where the low word is 0.
  const ArithCase cases[] = {
      {"addo max64+1", semantic_addo, rt3_ra4_rb5<II_addo>(), true, 0x7FFFFFFFFFFFFFFF, 1, 0,
       0x8000000000000000, SO | OV, -1},
      {"addo 32-bit max32+1", semantic_addo, rt3_ra4_rb5<II_addo>(), false, 0x7FFFFFFF, 1, 0,
       0x80000000, SO | OV | OV32, -1},
      {"addo clears OV keeps SO", semantic_addo, rt3_ra4_rb5<II_addo>(), true, 1, 1, SO | OV, 2, SO,
       -1},
      {"addo. copies SO", semantic_addo_dot, rt3_ra4_rb5<II_addo_dot>(), true, 1, 1, SO, 2, SO,
       4 | 1},
      {"addc -1+1", semantic_addc, rt3_ra4_rb5<II_addc>(), true, M1, 1, 0, 0, CA | CA32, -1},
      {"addc 32-bit carries out of bit 31", semantic_addc, rt3_ra4_rb5<II_addc>(), false,
       0xFFFFFFFF, 1, 0, 0x100000000, CA | CA32, -1},
      {"addco min64+min64", semantic_addco, rt3_ra4_rb5<II_addco>(), true, 0x8000000000000000,
       0x8000000000000000, 0, 0, SO | OV | CA, -1},
      {"adde with CA", semantic_adde, rt3_ra4_rb5<II_adde>(), true, 1, 2, CA, 4, 0, -1},
      {"addeo overflow with carry in", semantic_addeo, rt3_ra4_rb5<II_addeo>(), true,
       0x7FFFFFFFFFFFFFFF, 0, CA, 0x8000000000000000, SO | OV | CA32, -1},
      {"addme 0 with CA 0", semantic_addme, rt3_ra4_rb5<II_addme>(), true, 0, 0, 0, M1, 0, -1},
      {"addme 1 with CA 0", semantic_addme, rt3_ra4_rb5<II_addme>(), true, 1, 0, 0, 0, CA | CA32,
       -1},
      {"addze -1 with CA", semantic_addze, rt3_ra4_rb5<II_addze>(), true, M1, 0, CA, 0, CA | CA32,
       -1},
      {"subf 5-3", semantic_subf, rt3_ra4_rb5<II_subf>(), true, 3, 5, 0, 2, 0, -1},
      {"subfc 5-3 carries", semantic_subfc, rt3_ra4_rb5<II_subfc>(), true, 3, 5, 0, 2, CA | CA32,
       -1},
      {"subfc 3-5 borrows", semantic_subfc, rt3_ra4_rb5<II_subfc>(), true, 5, 3, 0, (uint64_t)-2, 0,
       -1},
      {"subfe 5-3 without CA", semantic_subfe, rt3_ra4_rb5<II_subfe>(), true, 3, 5, 0, 1, CA | CA32,
       -1},
      {"subfze 0 with CA", semantic_subfze, rt3_ra4_rb5<II_subfze>(), true, 0, 0, CA, 0, CA | CA32,
       -1},
      {"subfme 0 with CA", semantic_subfme, rt3_ra4_rb5<II_subfme>(), true, 0, 0, CA, M1, CA | CA32,
       -1},
      {"nego min64", semantic_nego, rt3_ra4_rb5<II_nego>(), true, 0x8000000000000000, 0, 0,
       0x8000000000000000, SO | OV, -1},
      {"neg. min64 64-bit LT", semantic_neg_dot, rt3_ra4_rb5<II_neg_dot>(), true,
       0x8000000000000000, 0, 0, 0x8000000000000000, 0, 8},
      {"neg. min64 32-bit EQ", semantic_neg_dot, rt3_ra4_rb5<II_neg_dot>(), false,
       0x8000000000000000, 0, 0, 0x8000000000000000, 0, 2},
      {"add. 0x100000000 32-bit EQ", semantic_add_dot, rt3_ra4_rb5<II_add_dot>(), false, 0xFFFFFFFF,
       1, 0, 0x100000000, 0, 2},
      {"add. 0x100000000 64-bit GT", semantic_add_dot, rt3_ra4_rb5<II_add_dot>(), true, 0xFFFFFFFF,
       1, 0, 0x100000000, 0, 4},
      {"add. 0x80000000 32-bit LT", semantic_add_dot, rt3_ra4_rb5<II_add_dot>(), false, 0x7FFFFFFF,
       1, 0, 0x80000000, 0, 8},
      {"mullwo overflow", semantic_mullwo, rt3_ra4_rb5<II_mullwo>(), true, 0x7FFFFFFF, 2, 0,
       0xFFFFFFFE, SO | OV | OV32, -1},
      {"mulldo min64*-1", semantic_mulldo, rt3_ra4_rb5<II_mulldo>(), true, 0x8000000000000000, M1,
       0, 0x8000000000000000, SO | OV | OV32, -1},
      {"mulldo min64*1", semantic_mulldo, rt3_ra4_rb5<II_mulldo>(), true, 0x8000000000000000, 1, 0,
       0x8000000000000000, 0, -1},
      {"divwo by zero", semantic_divwo, rt3_ra4_rb5<II_divwo>(), true, 7, 0, 0, 0, SO | OV | OV32,
       -1},
      {"divwo min32/-1", semantic_divwo, rt3_ra4_rb5<II_divwo>(), true, 0x80000000, 0xFFFFFFFF, 0,
       0, SO | OV | OV32, -1},
      {"divwuo pair takes the fallback", semantic_divwuo, rt3_ra4_rb5<II_divwuo>(), true,
       0x80000000, 0xFFFFFFFF, 0, 0, SO | OV | OV32, -1},
      {"divwuo ordinary", semantic_divwuo, rt3_ra4_rb5<II_divwuo>(), true, 10, 3, 0, 3, 0, -1},
      {"divdeo min64", semantic_divdeo, rt3_ra4_rb5<II_divdeo>(), true, 0x8000000000000000, 5, 0, 0,
       SO | OV | OV32, -1},
      {"divdeo 1/-2", semantic_divdeo, rt3_ra4_rb5<II_divdeo>(), true, 1, (uint64_t)-2, 0,
       0x8000000000000000, 0, -1},
      {"divdeuo RA=RB", semantic_divdeuo, rt3_ra4_rb5<II_divdeuo>(), true, 9, 9, 0, 0,
       SO | OV | OV32, -1},
      {"divw -7/2", semantic_divw, rt3_ra4_rb5<II_divw>(), true, (uint64_t)-7, 2, 0,
       0xFFFFFFFFFFFFFFFD, 0, -1},
      {"divd min64/-1", semantic_divd, rt3_ra4_rb5<II_divd>(), true, 0x8000000000000000, M1, 0, 0,
       0, -1},
  };
  for (const auto& c : cases) {
    // Built anew for each row, otherwise a sticky SO from one overflow row would show up in the
    // next.
    Cpu r;
    // The divdeo and divdeuo rows need the extended-divide facility. A later test shows divwe
    // ending in an illegal instruction interrupt when no option is set.
    r.w.option(PO_DIVWE_SUPPORTED, 1);
    r.w.option(PO_DIVDE_SUPPORTED, 1);
    // Rows that expect CA32 or OV32 depend on this bit; without it those two flags keep their old
    // values.
    r.T()._SIM_CTRL1.value = SIM_CTRL1_XER_32BIT_FLAGS;
    r.T()._MSR.value = c.sf ? MSR_SF : 0;
    r.gpr(4) = c.ra;
    r.gpr(5) = c.rb;
    r.T()._XER.value = c.xer_in;
    EXPECT_EQ(r.exec(c.fn, c.word), EXE_SUCCESS) << c.what;
    EXPECT_EQ(r.gpr(3), c.rt) << c.what;
    // Other XER fields are masked off, so a row says nothing about OC, FXCC or the byte count.
    EXPECT_EQ(r.xer() & (XER_SO | XER_OV | XER_CA | XER_OV32 | XER_CA32), c.xer_out) << c.what;
    if (c.cr0 >= 0) {
      EXPECT_EQ((int)r.cr0(), c.cr0) << c.what;
    }
    // The routine itself moves the PC on by one 4-byte instruction, from 0 to 4.
    EXPECT_EQ(r.T()._PC.value, 4u) << c.what;
  }
}

// The sum 0xFFFFFFFF + 1 carries out of the low word, so CA32 would become 1 wherever its
// recording is enabled. The same addc is repeated while the gates change one at a time.
TEST(IntegerSemantics, ThirtyTwoBitFlagsFollowPcrAndSimCtrl1) {
  Cpu r;
  r.gpr(4) = 0xFFFFFFFF;
  r.gpr(5) = 1;
  r.T()._XER.value = XER_CA32;
  // SIM_CTRL1 bit clear: CA32 keeps its old value.
  r.exec(semantic_addc, Encode_Instruction<II_addc>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_TRUE(r.xer() & XER_CA32);
  // Starting from 0 shows that the carry is not recorded, where the step before showed that an old
  // 1 is not lost.
  r.T()._XER.value = 0;
  r.exec(semantic_addc, Encode_Instruction<II_addc>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_FALSE(r.xer() & XER_CA32);
  // Enabled by SIM_CTRL1 but PCR_207 set: still untouched.
  r.T()._SIM_CTRL1.value = SIM_CTRL1_XER_32BIT_FLAGS;
  r.w.pcr = PCR_207;
  r.exec(semantic_addc, Encode_Instruction<II_addc>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_FALSE(r.xer() & XER_CA32);
  // The SIM_CTRL1 bit is still on from above, so clearing the PCR is enough for the same addc to
  // set CA32.
  r.w.pcr = 0;
  r.exec(semantic_addc, Encode_Instruction<II_addc>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_TRUE(r.xer() & XER_CA32);
}

TEST(IntegerSemantics, OffsetCarryAndWrittenBits) {
  Cpu r;
  r.w.option(PO_XER_OC_BEHAVIOR, 1);
  // Adding 1 carries out of the low 48 bits, which is the offset carry, but not out of 64. No MSR
  // is set here, so the CA check relies on a fresh Cpu being in 64-bit mode: in 32-bit mode the
  // carry out of the low word would set CA.
  r.gpr(4) = 0x0000FFFFFFFFFFFF;
  r.exec(semantic_addic, Encode_Instruction<II_addic>({.rt = 3, .ra = 4, .si = 1}));
  EXPECT_TRUE(r.xer() & XER_OC);
  EXPECT_FALSE(r.xer() & XER_CA);
  // Without the option OC keeps its value.
  Cpu s;
  s.T()._XER.value = XER_OC;
  s.gpr(4) = 0;
  s.exec(semantic_addic, Encode_Instruction<II_addic>({.rt = 3, .ra = 4, .si = 1}));
  EXPECT_TRUE(s.xer() & XER_OC);
  // The mask tells which bits the instruction reports as written, apart from their values. 0 + 1
  // carries nowhere, yet CA (0x20000000) still counts as written.
  EXPECT_EQ(s.T()._XER.written_bits_mask & 0x30000000u, 0x30000000u);
  // set_xer_ov(0) records only OV unless the option says SO too.
  Cpu o;
  // 1 + 1 does not overflow, so OV is written as 0 and SO has no reason to change.
  o.gpr(4) = 1;
  o.gpr(5) = 1;
  o.exec(semantic_addo, Encode_Instruction<II_addo>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ(o.T()._XER.written_bits_mask, XER_OV);
  o.w.option(PO_XER_SET_OV_REPORTS_SO, 1);
  // The same Cpu runs a second addo, so the record left by the first is dropped before the mask is
  // looked at again.
  o.T()._XER.written_bits_has_been_specified = 0;
  o.exec(semantic_addo, Encode_Instruction<II_addo>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ(o.T()._XER.written_bits_mask, XER_OV | XER_SO);
}

TEST(IntegerSemantics, AddexUsesOvAsCarry) {
  Cpu r;
  r.T()._SIM_CTRL1.value = SIM_CTRL1_ADDEX_ENABLE | SIM_CTRL1_XER_32BIT_FLAGS;
  // OV is the carry in: all ones + 0 + 1 gives 0 and carries out, so OV ends up set again. OV32
  // starts clear, and its later check shows the carry out of the low word being recorded.
  r.T()._XER.value = XER_OV | XER_SO;
  r.gpr(4) = M1;
  r.gpr(5) = 0;
  // addex RT,RA,RB,0: opcode 31, xo 170 (9 bits at 22-30).
  uint32_t w = Encode_Instruction<II_addex>({.rt = 3, .ra = 4, .rb = 5});
  EXPECT_EQ(r.exec(semantic_addex, w), EXE_SUCCESS);
  EXPECT_EQ(r.gpr(3), 0u);
  EXPECT_TRUE(r.xer() & XER_OV);  // carry out
  EXPECT_TRUE(r.xer() & XER_SO);  // untouched
  EXPECT_TRUE(r.xer() & XER_OV32);
  // addex. leaves the XER alone.
  r.T()._XER.value = XER_OV;
  // RB is still 0, so 1 + 0 + OV gives 2. That sum has no carry out; had the record form updated
  // the XER, OV would now be clear.
  r.gpr(4) = 1;
  // The lowest bit of the word is the record bit, so this turns the addex word into addex.
  EXPECT_EQ(r.exec(semantic_addex_dot, w | 1), EXE_SUCCESS);
  EXPECT_EQ(r.gpr(3), 2u);
  EXPECT_EQ(r.xer(), XER_OV);
  // Without the SIM_CTRL1 enable: illegal instruction.
  r.T()._SIM_CTRL1.value = 0;
  EXPECT_EQ(r.exec(semantic_addex, w, "addex"), EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().kind, "illegal");
}

TEST(IntegerSemantics, DivideOptionsAndUndefinedResults) {
  Cpu r;
  // The value is wider than a word so that the two options can be told apart: a plain copy of RA
  // gives 0x123456789, and with the upper half cleared it becomes 0x23456789.
  r.gpr(4) = 0x123456789;
  r.gpr(5) = 0;
  r.w.option(PO_DIV_BY_ZERO_COPIES_RA, 1);
  r.exec(semantic_divwo, Encode_Instruction<II_divwo>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ(r.gpr(3), 0x123456789u);
  r.w.option(PO_DIVW_CLEARS_RT0_31, 1);
  r.exec(semantic_divwo, Encode_Instruction<II_divwo>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ(r.gpr(3), 0x23456789u);
  // divwuo's pair with the option: OV only for a zero divisor.
  Cpu u;
  // The table above expects SO, OV and OV32 for this same operand pair when the option is off.
  u.w.option(PO_DIVIDE_W_UPDATE_DO_NOT_SET_XER_OV, 1);
  u.gpr(4) = 0x80000000;
  u.gpr(5) = 0xFFFFFFFF;
  u.exec(semantic_divwuo, Encode_Instruction<II_divwuo>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ(u.gpr(3), 0u);
  EXPECT_FALSE(u.xer() & XER_OV);
  // divwe without the facility: illegal instruction named by its mnemonic.
  Cpu e;
  EXPECT_EQ(
      e.exec(semantic_divwe, Encode_Instruction<II_divwe>({.rt = 3, .ra = 4, .rb = 5}), "divwe"),
      EXE_FAILURE);
  EXPECT_EQ(e.w.interrupts.back().reason, "divwe");
  // The status is EXE_FAILURE with or without this option, so the kind of the last interrupt is
  // what tells a stop from an ordinary illegal instruction.
  e.w.option(PO_STOP_ON_ILLEGAL_INSTRUCTION, 1);
  EXPECT_EQ(
      e.exec(semantic_divwe, Encode_Instruction<II_divwe>({.rt = 3, .ra = 4, .rb = 5}), "divwe"),
      EXE_FAILURE);
  EXPECT_EQ(e.w.interrupts.back().kind, "error");
  EXPECT_EQ(e.w.interrupts.back().reason, "Stopping execution.");
  // mulhw with both options.
  Cpu m;
  m.w.option(PO_MULHW_DOUBLES, 1);
  // As signed words this is -2^31 squared, or 2^62, whose high word is 0x40000000. With the option
  // that word appears in both halves of RT.
  m.gpr(4) = 0x80000000;
  m.gpr(5) = 0x80000000;
  m.exec(semantic_mulhw, Encode_Instruction<II_mulhw>({.rt = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ(m.gpr(3), 0x4000000040000000u);
}

TEST(IntegerSemantics, GatesOfTheArchitectureLevels) {
  Cpu r;
  // Problem state is needed for the PCR gate to act; the same modsw succeeds further down once
  // MSR_PR is dropped.
  r.T()._MSR.value = MSR_SF | MSR_PR;
  r.w.pcr = PCR_207;
  // modsw is behind the 2.07 gate; add is not.
  uint32_t modsw = Encode_Instruction<II_modsw>({.rt = 3, .ra = 4, .rb = 5});
  EXPECT_EQ(r.exec(semantic_modsw, modsw), EXE_FAILURE);
  // Compared as exact text, including the two spaces after 2.0.7; the 2.0.5 message has one.
  EXPECT_EQ(r.w.interrupts.back().reason, "2.0.7  is disabled");
  // A refused instruction leaves the PC where it was.
  EXPECT_EQ(r.T()._PC.value, 0u);
  EXPECT_EQ(r.exec(semantic_add, Encode_Instruction<II_add>({.rt = 3, .ra = 4, .rb = 5})),
            EXE_SUCCESS);
  // Privileged state: the PCR is not consulted.
  r.T()._MSR.value = MSR_SF;
  r.gpr(4) = (uint64_t)-7;
  r.gpr(5) = 2;
  EXPECT_EQ(r.exec(semantic_modsw, modsw), EXE_SUCCESS);
  // The remainder takes the sign of the dividend: -7 = -3 * 2 - 1, and the -1 is sign-extended to
  // the whole register.
  EXPECT_EQ(r.gpr(3), M1);
  // isel in problem state with PCR_205.
  r.T()._MSR.value = MSR_SF | MSR_PR;
  r.w.pcr = PCR_205;
  EXPECT_EQ(r.exec(semantic_isel, Encode_Instruction<II_isel>({.rt = 3, .rb = 5})), EXE_FAILURE);
  EXPECT_EQ(r.w.interrupts.back().reason, "2.0.5 is disabled");
  // 64-bit-only instructions in 32-bit mode with the option.
  Cpu s;
  s.w.option(PO_NO_64BIT_OPS_IN_32BIT_MODE, 1);
  s.T()._MSR.value = 0;
  EXPECT_EQ(s.exec(semantic_mulld, Encode_Instruction<II_mulld>({.rt = 3, .ra = 4, .rb = 5})),
            EXE_FAILURE);
  EXPECT_EQ(s.w.interrupts.back().kind, "unimplemented");
  EXPECT_EQ(s.exec(semantic_extsw, Encode_Instruction<II_extsw>({.rs = 4, .ra = 3})), EXE_FAILURE);
  EXPECT_EQ(s.exec(semantic_cntlzd, Encode_Instruction<II_cntlzd>({.rs = 4, .ra = 3})),
            EXE_FAILURE);
  // Only the option changes; the MSR is still 0. extsw then runs in 32-bit mode and still writes
  // all 64 bits, copying bit 31 of 0x80000000 through the upper half.
  s.w.option(PO_NO_64BIT_OPS_IN_32BIT_MODE, 0);
  s.gpr(4) = 0x80000000;
  EXPECT_EQ(s.exec(semantic_extsw, Encode_Instruction<II_extsw>({.rs = 4, .ra = 3})), EXE_SUCCESS);
  EXPECT_EQ(s.gpr(3), 0xFFFFFFFF80000000u);
  // popcntd without the facility.
  EXPECT_EQ(s.exec(semantic_popcntd, Encode_Instruction<II_popcntd>({.rs = 4, .ra = 3})),
            EXE_FAILURE);
  // exec was given its default name here, so this mnemonic comes from the routine and not from the
  // caller.
  EXPECT_EQ(s.w.interrupts.back().reason, "popcntd");
  // darn disabled by SIM_CTRL1, and with L = 3.
  Cpu d;
  d.T()._SIM_CTRL1.value = SIM_CTRL1_DISABLE_DARN;
  uint32_t darn = Encode_Instruction<II_darn>({.rt = 3});
  EXPECT_EQ(d.exec(semantic_darn, darn), EXE_FAILURE);
  EXPECT_EQ(d.w.interrupts.back().reason, "SIM_CTRL1_disable_darn");
  d.T()._SIM_CTRL1.value = 0;
  // The L field sits 16 bits up from the low end of the word. L = 3 is refused even though
  // SIM_CTRL1 now allows darn.
  EXPECT_EQ(d.exec(semantic_darn, darn | (3u << 16)), EXE_FAILURE);
  EXPECT_EQ(d.w.interrupts.back().reason, "darn");
  EXPECT_EQ(d.exec(semantic_darn, darn), EXE_SUCCESS);
  // The result is random, so a bound is checked instead of a value.
  EXPECT_LT(d.gpr(3), 0x80000000u);
  EXPECT_EQ(d.exec(semantic_darn, darn | (1u << 16)), EXE_SUCCESS);
  // darn reports an error by returning all ones, so that is the one value a successful run must
  // not give.
  EXPECT_NE(d.gpr(3), M1);
}

TEST(IntegerSemantics, ImmediatesAndAddpcis) {
  Cpu r;
  r.gpr(0) = 0x1000;  // (RA|0) ignores GPR0
  // With RA omitted the field is 0 and the base is the constant 0. Had GPR0 been read, the result
  // would be 0x1000 - 1 = 0xFFF.
  r.exec(semantic_addi, Encode_Instruction<II_addi>({.rt = 3, .si = -1}));
  EXPECT_EQ(r.gpr(3), M1);
  r.gpr(4) = 1;
  // -32768 shifted left by 16 is 0xFFFFFFFF80000000, and adding the 1 in r4 shows in the lowest
  // bit.
  r.exec(semantic_addis, Encode_Instruction<II_addis>({.rt = 3, .ra = 4, .si = -32768}));
  EXPECT_EQ(r.gpr(3), 0xFFFFFFFF80000001u);
  r.T()._MSR.value = 0;
  r.T()._PC.value = 0xFFFFFFFC;
  // The word has RT 3 and an immediate of 1, which is shifted left by 16 and added to the address
  // of the next instruction. In 32-bit mode 0xFFFFFFFC + 4 wraps to 0, so the sum is 0x10000.
  r.exec(semantic_addpcis, 0x4C600005);
  EXPECT_EQ(r.gpr(3), 0x10000u);
  // 32-bit mode: the PC wraps to 0.
  EXPECT_EQ(r.T()._PC.value, 0u);
  r.T()._MSR.value = MSR_SF;
  r.T()._PC.value = 0xFFFFFFFC;
  r.exec(semantic_addi, Encode_Instruction<II_addi>({.rt = 3}));
  // The same starting PC in 64-bit mode carries into the upper half instead of wrapping.
  EXPECT_EQ(r.T()._PC.value, 0x100000000u);
}

TEST(IntegerSemantics, ComparesAndConditionRegister) {
  Cpu r;
  r.T()._XER.value = XER_SO;
  // The low word equals 1 but the doubleword is negative, so EQ proves that the word form ignores
  // the upper half. SO is copied in as the lowest bit.
  r.gpr(4) = 0xFFFFFFFF00000001;
  r.exec(semantic_cmpi, Encode_Instruction<II_cmpwi>({.ra = 4, .si = 1}));  // cmpwi cr0,r4,1
  EXPECT_EQ(r.cr0(), 2u | 1u);
  EXPECT_TRUE(r.T()._XER.read_bits_mask & XER_SO);
  r.T()._XER.value = 0;
  r.gpr(5) = 0x0000000100000000;
  // This pair separates three kinds of compare. Unsigned words, 0x80000000 against 0, give GT;
  // signed words would give LT; the whole doublewords, compared next with cmpd, also give LT.
  r.gpr(4) = 0x0000000080000000;
  r.exec(semantic_cmpl, Encode_Instruction<II_cmpl>({.bf = 7, .ra = 4, .rb = 5}));  // cmplw cr7
  EXPECT_EQ(r.T()._CR.value & 0xF, 4u);
  r.exec(semantic_cmp,
         Encode_Instruction<II_cmp>({.bf = 1, .L = 1, .ra = 4, .rb = 5}));  // cmpd cr1 (L=1)
  EXPECT_EQ((r.T()._CR.value >> 24) & 0xF, 8u);
  // FXCC copy with the options: GT with SO leaves 0100.
  r.w.option(PO_FXCC_FIELD_IN_XER, 1);
  r.w.option(PO_FXCC_ALWAYS_SET, 1);
  r.T()._XER.value = XER_SO;
  r.gpr(4) = 5;
  r.exec(semantic_cmpi, Encode_Instruction<II_cmpwi>({.ra = 4, .si = 1}));
  EXPECT_EQ(r.xer() & XER_FXCC, 0x04000000u);
  // The compare gate of the Kelvo option.
  Cpu k;
  k.w.option(PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL, 1);
  EXPECT_EQ(k.exec(semantic_cmp, Encode_Instruction<II_cmp>({.bf = 1, .ra = 4, .rb = 5})),
            EXE_FAILURE);
  EXPECT_EQ(k.w.interrupts.back().reason,
            "Kelvo Compare instructions when bits 6:8 or 10 not equal Zero");
  // With BF and L both zero the same gate lets the compare through.
  EXPECT_EQ(k.exec(semantic_cmp, Encode_Instruction<II_cmp>({.ra = 4, .rb = 5})), EXE_SUCCESS);
  // crxor 6,6,6 clears bit 6; creqv sets it; both record 0x02000000.
  Cpu c;
  // CR bits are numbered from the most significant end, so bit 6 is 0x80000000 >> 6 = 0x02000000.
  c.T()._CR.value = 0x02000000;
  c.exec(semantic_crxor, Encode_Instruction<II_crxor>({.bt = 6, .ba = 6, .bb = 6}));
  EXPECT_EQ(c.T()._CR.value, 0u);
  EXPECT_EQ(c.T()._CR.written_bits_mask, 0x02000000u);
  c.exec(semantic_creqv, Encode_Instruction<II_creqv>({.bt = 6, .ba = 6, .bb = 6}));
  EXPECT_EQ(c.T()._CR.value, 0x02000000u);
  // mcrf cr7,cr0
  c.T()._CR.value = 0xA0000000;
  // The source field is left out and so is 0: the 1010 in cr0 is copied to the lowest four bits,
  // and cr0 keeps its own value.
  c.exec(semantic_mcrf, Encode_Instruction<II_mcrf>({.bf = 7}));
  EXPECT_EQ(c.T()._CR.value, 0xA000000Au);
  // isel: RA field 0 gives 0 when the bit is set; RB when clear.
  c.gpr(5) = 77;
  // The CR is still 0xA000000A from the mcrf, which makes bit 0 set and bit 1 clear. BC lies 6
  // bits up from the low end of the word and is merged in by hand.
  c.exec(semantic_isel,
         Encode_Instruction<II_isel>({.rt = 3, .rb = 5}) | (0u << 6));  // BC = 0 (set)
  EXPECT_EQ(c.gpr(3), 0u);
  c.exec(semantic_isel,
         Encode_Instruction<II_isel>({.rt = 3, .rb = 5}) | (1u << 6));  // BC = 1 (clear)
  EXPECT_EQ(c.gpr(3), 77u);
  // setb and cmprb
  c.T()._CR.value = 0x00800000;  // cr2 = 1000
  c.exec(semantic_setb, Encode_Instruction<II_setb>({.rt = 3, .bfa = 2}));
  // LT set in the chosen field makes setb return -1 across the full register.
  EXPECT_EQ(c.gpr(3), M1);
  c.gpr(4) = 0x35;
  c.gpr(5) = 0x00003930;
  // The low two bytes of RB are a range, 0x30 as the lower bound and 0x39 as the upper. 0x35 lies
  // inside it, so the second bit of cr3 is set and the field reads 4.
  c.exec(semantic_cmprb, Encode_Instruction<II_cmprb>({.bf = 3, .ra = 4, .rb = 5}));
  EXPECT_EQ((c.T()._CR.value >> 16) & 0xF, 4u);
}

TEST(IntegerSemantics, LogicalSpecialForms) {
  Cpu r;
  r.gpr(1) = 123;
  r.w.option(PO_KNOW_OR_NOP, 1);
  // r1 must keep its value whether this is skipped as a no-op or carried out as an ordinary or.
  r.exec(semantic_or, Encode_Instruction<II_or>({.rs = 1, .ra = 1, .rb = 1}));
  EXPECT_EQ(r.gpr(1), 123u);
  // ori 3,3,0 with only the zero-nop option writes (the same value).
  r.w.option(PO_KNOW_ORI_ZERO_NOP, 1);
  r.gpr(3) = 9;
  EXPECT_EQ(r.exec(semantic_ori, Encode_Instruction<II_ori>({.rs = 3, .ra = 3})), EXE_SUCCESS);
  EXPECT_EQ(r.gpr(3), 9u);
  // xori 0,0,0 idles; xori 1,1,1 is an ordinary xori.
  r.exec(semantic_xori, Encode_Instruction<II_xori>());
  EXPECT_EQ(r.w.bogus_halts, 1);
  // Same opcode with nonzero fields: 123 ^ 1 = 122 shows that the value really was computed.
  r.exec(semantic_xori, Encode_Instruction<II_xori>({.rs = 1, .ra = 1, .ui = 1}));
  EXPECT_EQ(r.gpr(1), 122u);
  // cnttzd. of 0: 64 and GT.
  r.gpr(4) = 0;
  r.exec(semantic_cnttzd_dot, Encode_Instruction<II_cnttzd_dot>({.rs = 4, .ra = 3}));
  EXPECT_EQ(r.gpr(3), 64u);
  // CR0 describes the count, not the source: 64 is positive and gives GT, where the source of 0
  // would have given EQ.
  EXPECT_EQ(r.cr0(), 4u);
}

// dlmzb (no instruction record names it): the leftmost zero byte of
// RS[32:63] || RB[32:63] into RA and the XER's byte count; the record form
// tells where it lay.
TEST(IntegerSemantics, LeftmostZeroByte) {
  // The eight bytes are counted from 1, starting at the left of RS's low word. In the third row 11
  // 22 33 44 11 00 22 33 has its zero at byte 6. The ones in the upper halves check that those are
  // ignored.
  struct Case {
    uint64_t rs, rb;
    // 8 means either a zero in the last byte or no zero byte, so the count alone cannot tell the
    // two apart; cr0 does, with 8 for the first and 2 for the second.
    uint64_t n;
    uint32_t cr0;  // record form, XER[SO] clear
  } cases[] = {
      {0xFFFFFFFF00112233ull, 0x11111111, 1, 4},  // first byte of RS's low word
      {0x11220033, 0x11111111, 3, 4},             // inside RS
      {0x11223344, 0xFFFFFFFF11002233ull, 6, 8},  // inside RB
      {0x11223344, 0x11223300, 8, 8},             // the last byte
      {0x11223344, 0x55667788, 8, 2},             // none
  };
  for (const Case& c : cases) {
    for (bool record : {false, true}) {
      Cpu r;
      r.gpr(4) = c.rs;
      r.gpr(5) = c.rb;
      // The old count has its seven bits set, so a routine that merged the new count in without
      // clearing them would be caught. The three flags above it must survive.
      r.T()._XER.value = 0xE000007F;  // SO, OV, CA and an old byte count
      uint32_t word = 0x7C00009C | 4u << 21 | 3u << 16 | 5u << 11 | (record ? 1u : 0u);
      // Stops the test at the first failure, because the checks below would otherwise read
      // registers that hold no result.
      ASSERT_EQ(r.exec(record ? semantic_dlmzb_dot : semantic_dlmzb, word), EXE_SUCCESS);
      EXPECT_EQ(r.gpr(3), c.n) << std::hex << c.rs << " " << c.rb;
      EXPECT_EQ(r.xer() & 0xFFFFFFFF, 0xE0000000u | c.n);
      if (record) {
        // SO was set before the run, so it joins the expected field as its lowest bit.
        EXPECT_EQ(r.cr0(), c.cr0 | 1u) << std::hex << c.rs << " " << c.rb;  // SO
      }
    }
  }
}

// One Cpu runs through the whole test, so a step may use r4, r5 or XER bits left by an earlier
// one. Moving a step can change what a later check sees.
TEST(IntegerSemantics, RotatesShiftsAndTheMagicInstruction) {
  Cpu r;
  r.gpr(4) = 0x92345679;
  // MB 31 is above ME 0, so the mask wraps round. The word is first doubled into both halves; the
  // wrapped mask then keeps the whole upper half and, of the low word, just its first and last
  // bits.
  r.exec(semantic_rlwinm, Encode_Instruction<II_rlwinm>({.rs = 4, .ra = 3, .mb = 31}));
  EXPECT_EQ(r.gpr(3), 0x9234567980000001u);
  r.gpr(4) = 0x80000001;
  r.exec(semantic_sraw, Encode_Instruction<II_sraw>({.rs = 4, .ra = 3, .rb = 5}) | 0);
  r.gpr(5) = 1;
  // 0x80000001 >> 1 is 0xC0000000, sign-extended. The value is negative and a 1 bit is shifted
  // out, and CA needs both.
  r.exec(semantic_sraw, Encode_Instruction<II_sraw>({.rs = 4, .ra = 3, .rb = 5}));
  EXPECT_EQ(r.gpr(3), 0xFFFFFFFFC0000000u);
  EXPECT_TRUE(r.xer() & XER_CA);
  r.gpr(4) = 0x80000000;
  // Negative again, but the bit shifted out is 0, so the CA left by the sraw has to be cleared.
  r.exec(semantic_srawi, Encode_Instruction<II_srawi>({.rs = 4, .ra = 3, .sh = 1}));
  EXPECT_FALSE(r.xer() & XER_CA);
  // srad. of a negative value by 64..127: all ones, CA, and CR0 LT.
  r.gpr(4) = 0x8000000000000001;
  r.gpr(5) = 100;
  r.exec(semantic_srad_dot, Encode_Instruction<II_srad_dot>({.rs = 4, .ra = 3, .rb = 5}));
  EXPECT_EQ(r.gpr(3), M1);
  EXPECT_TRUE(r.xer() & XER_CA);
  EXPECT_EQ(r.cr0(), 8u);
  // OC forced to zero by the algebraic shifts with both options.
  r.w.option(PO_XER_OC_BEHAVIOR, 1);
  r.w.option(PO_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO, 1);
  // Set by hand first, so that the check after the shift shows a real clearing.
  r.T()._XER.value |= XER_OC;
  r.exec(semantic_srawi, Encode_Instruction<II_srawi>({.rs = 4, .ra = 3, .sh = 1}));
  EXPECT_FALSE(r.xer() & XER_OC);
  // slw by 32 gives 0; rldicl with sh and mb of six bits.
  r.gpr(5) = 32;
  // The low word of r4 is 1. A shift count cut to five bits would be 0 and leave that 1 in place.
  r.exec(semantic_slw, Encode_Instruction<II_slw>({.rs = 4, .ra = 3, .rb = 5}));
  EXPECT_EQ(r.gpr(3), 0u);
  r.gpr(4) = 0x8000000000000001;
  // Rotating 0x8000000000000001 left by 1 brings the top bit round to give 3, and MB 62 keeps just
  // the last two bits.
  r.exec(semantic_rldicl, Encode_Instruction<II_rldicl>({.rs = 4, .ra = 3, .sh = 1, .mb = 62}));
  EXPECT_EQ(r.gpr(3), 3u);
  // The magic rlwimi 5,5,0,4,20 signals 0x544 and leaves r5; the record form does not.
  r.gpr(5) = 0xABCD;
  r.exec(semantic_rlwimi, Encode_Instruction<II_rlwimi>({.rs = 5, .ra = 5, .mb = 4, .me = 20}));
  // An assertion that ends the test, since the next line indexes the first element.
  ASSERT_EQ(r.w.magic_codes.size(), 1u);
  EXPECT_EQ(r.w.magic_codes[0], 0x544u);
  EXPECT_EQ(r.gpr(5), 0xABCDu);
  r.exec(semantic_rlwimi_dot,
         Encode_Instruction<II_rlwimi_dot>({.rs = 5, .ra = 5, .mb = 4, .me = 20}));
  // Differs from the signalling word in MB alone. The count checked afterwards covers this run and
  // the record form before it.
  r.exec(semantic_rlwimi, Encode_Instruction<II_rlwimi>({.rs = 5, .ra = 5, .mb = 16, .me = 20}));
  EXPECT_EQ(r.w.magic_codes.size(), 1u);
}

}  // namespace

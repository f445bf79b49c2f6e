// Moves between GPRs and VSRs with the check each register half needs, and
// the register-to-register logical, permute, splat and byte-reverse
// operations.
#include <gtest/gtest.h>

#include "exec/instr_table.h"
#include "exec/iop_pool.h"

#include "vsx_test_util.h"

using namespace vsxt;

namespace {

// These are base words whose operand fields must be zero, because xx1 only ORs register numbers
// in. The table in TheRegisterHalfChoosesTheCheck can therefore combine one word with different
// VSRs.
constexpr uint32_t MFVSRD = Encode_Instruction<II_mfvsrd>(),
                   MFVSRWZ = Encode_Instruction<II_mfvsrwz>(),
                   MTVSRD = Encode_Instruction<II_mtvsrd>(),
                   MTVSRWA = Encode_Instruction<II_mtvsrwa>(),
                   MTVSRWZ = Encode_Instruction<II_mtvsrwz>(),
                   MFVSRLD = Encode_Instruction<II_mfvsrld>(),
                   MTVSRDD = Encode_Instruction<II_mtvsrdd>(),
                   MTVSRWS = Encode_Instruction<II_mtvsrws>();

TEST(VsxMoves, Values) {
  Machine m;
  // The operands make each conversion visible. GPR 4 has bit 31 of its low word set, so sign
  // extension fills the upper half with ones, and GPR 5 has a nonzero upper word, so a word move
  // that failed to drop it would show. VSR 5 starts with 0xBBBB in its low doubleword, so the zero
  // that mtvsrd leaves there is a real change.
  m.sim.set_gpr(3, 0x0123456789ABCDEFull);
  m.sim.set_gpr(4, 0x0000000080000000ull);
  m.sim.set_gpr(5, 0xFEDCBA9876543210ull);
  m.sim.set_vsr(5, 0xAAAA, 0xBBBB);
  m.sim.set_vsr(40, 0x1111222233334444ull, 0x5555666677778888ull);
  // The words run in order as one program, and the last one depends on an earlier one: it reads
  // the low doubleword of VSR 7, which the second mtvsrdd filled from GPR 5. In the mfvsr forms
  // the second argument of xx1 is the GPR written, not a source.
  m.sim.exec({
      xx1(MTVSRD, 5, 3),       // FPR 5 = GPR 3, dw1 = 0
      xx1(MTVSRWA, 6, 4),      // sign-extended word
      xx1(MTVSRWZ, 38, 5),     // zero-extended word into a VR
      xx1(MTVSRDD, 39, 0, 5),  // RA = 0: dw0 = 0
      xx1(MTVSRDD, 7, 3, 5),
      xx1(MTVSRWS, 41, 5),
      xx1(MFVSRD, 40, 10),
      xx1(MFVSRWZ, 40, 11),
      xx1(MFVSRLD, 40, 12),
      xx1(MFVSRLD, 7, 13),
  });
  ASSERT_FALSE(m.sim.interrupted()) << std::hex << m.sim.vector();
  EXPECT_EQ(m.sim.vsr_hi(5), 0x0123456789ABCDEFull);
  EXPECT_EQ(m.sim.vsr_lo(5), 0u);
  EXPECT_EQ(m.sim.vsr_hi(6), 0xFFFFFFFF80000000ull);
  EXPECT_EQ(m.sim.vsr_hi(38), 0x76543210ull);
  EXPECT_EQ(m.sim.vsr_lo(38), 0u);
  EXPECT_EQ(m.sim.vsr_hi(39), 0u);
  EXPECT_EQ(m.sim.vsr_lo(39), 0xFEDCBA9876543210ull);
  EXPECT_EQ(m.sim.vsr_hi(7), 0x0123456789ABCDEFull);
  // mtvsrws copies the low word of GPR 5, 0x76543210, into all four words.
  EXPECT_EQ(m.sim.vsr_hi(41), 0x7654321076543210ull);
  EXPECT_EQ(m.sim.vsr_lo(41), 0x7654321076543210ull);
  EXPECT_EQ(m.sim.gpr(10), 0x1111222233334444ull);
  // mfvsrwz takes word 1 of the register, so 0x1111222233334444 yields 0x33334444 with the upper
  // half of the GPR zero.
  EXPECT_EQ(m.sim.gpr(11), 0x33334444ull);
  EXPECT_EQ(m.sim.gpr(12), 0x5555666677778888ull);
  EXPECT_EQ(m.sim.gpr(13), 0xFEDCBA9876543210ull);
}

// The cases drop facility bits from the MSR and see which loss stops the move. A doubleword-0 move
// depends on FP for VSRs 0-31 and on VEC for VSRs 32-63. For the low VSRs mfvsrld depends on VSX
// instead, so it still runs with FP off, while mtvsrws to VSR 37 runs with VSX off.
TEST(VsxMoves, TheRegisterHalfChoosesTheCheck) {
  struct Case {
    uint32_t base;
    unsigned vsr;
    uint64_t msr_clear;
    bool runs;
    // The vector is compared only when runs is false, so the zero in the other rows is a filler.
    uint64_t vector;
  };
  const Case cases[] = {
      {MFVSRD, 5, SimMachine::MSR_FP, false, VEC_FP_UNAVAILABLE},  // MSR[VSX] = 1 does not help
      {MFVSRD, 5, SimMachine::MSR_VSX, true, 0},
      {MFVSRD, 37, SimMachine::MSR_VEC, false, VEC_VMX_UNAVAILABLE},
      {MFVSRD, 37, SimMachine::MSR_FP | SimMachine::MSR_VSX, true, 0},
      {MTVSRWA, 5, SimMachine::MSR_FP, false, VEC_FP_UNAVAILABLE},
      {MFVSRLD, 5, SimMachine::MSR_VSX, false, VEC_VSX_UNAVAILABLE},
      {MFVSRLD, 5, SimMachine::MSR_FP, true, 0},
      {MTVSRDD, 37, SimMachine::MSR_VEC, false, VEC_VMX_UNAVAILABLE},
      {MTVSRWS, 37, SimMachine::MSR_VSX, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + " vs" + std::to_string(c.vsr));
    Machine m;
    m.msr_clear(c.msr_clear);
    m.sim.set_gpr(3, 0x77);
    m.sim.set_vsr(c.vsr, 0x99, 0x99);
    // GPR 3 goes into both GPR fields so that one call serves every form: mfvsrd writes it,
    // mtvsrwa reads it, and mtvsrdd reads it through both fields.
    m.sim.exec(xx1(c.base, c.vsr, 3, 3));
    EXPECT_EQ(!m.sim.interrupted(), c.runs);
    if (!c.runs) {
      EXPECT_EQ(m.sim.vector(), c.vector);
      // The two registers start with different values, so a refused move that still took effect
      // would show in one of them: 0x99 in GPR 3 for a move out, or a value built from 0x77 in the
      // VSR for a move in.
      EXPECT_EQ(m.sim.gpr(3), 0x77u);
      EXPECT_EQ(m.sim.vsr_hi(c.vsr), 0x99u);
    }
  }
}

// VSR 33 lies in the upper half, where the MSR check for mtvsrd is the vector one. The PCR bit set
// here still refuses the move unless the option tells the simulator not to apply it. HFSCR and
// FSCR are opened fully so that neither can be the cause of the interrupt.
TEST(VsxMoves, PcrVsxRefusesEvenAVrMove) {
  for (bool relaxed : {false, true}) {
    Machine m;
    m.option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, relaxed);
    m.hfscr(~0ull);
    m.fscr(~0ull);
    m.pcr(0x4000000000000000ull);
    m.sim.set_gpr(3, 0x55);
    // Problem state is needed because the PCR does not restrict privileged code; IsaLevelGates
    // shows the same contrast.
    m.msr_set(SimMachine::MSR_PR);
    m.sim.exec(xx1(MTVSRD, 33, 3));
    EXPECT_EQ(m.sim.interrupted(), !relaxed);
    if (!relaxed) {
      // Nothing in the test loads VSR 33, so the expected zero relies on the reset in Machine's
      // constructor.
      EXPECT_EQ(m.sim.vsr_hi(33), 0u);
    }
  }
}

// Register-to-register operations: A = VSR 33, B = VSR 2, T = VSR 60 before.
struct Op {
  const char* name;
  uint32_t word;
  // The expected high and low doublewords of VSR 60 after the instruction.
  uint64_t hi, lo;
};

// Byte i of A holds i, byte i of B holds 0xF0 + i and byte i of T holds 0x20 + i. Any result byte
// therefore names its source: 0xF9 is byte 9 of B, and 0x27 is byte 7 of the old target.
constexpr uint64_t A_HI = 0x0001020304050607ull, A_LO = 0x08090A0B0C0D0E0Full;
constexpr uint64_t B_HI = 0xF0F1F2F3F4F5F6F7ull, B_LO = 0xF8F9FAFBFCFDFEFFull;
constexpr uint64_t T_HI = 0x2021222324252627ull, T_LO = 0x28292A2B2C2D2E2Full;

TEST(VsxPermute, Results) {
  // Some rows use VSR 60 as an input too, so the old target must be read before it is written:
  // xxsel takes it as the mask, and the swap row as both sources. Positions near the end of the
  // register differ by instruction. xxextractuw 14 wraps and collects bytes 14, 15, 0 and 1,
  // giving 0xFEFFF0F1, while xxinsertw 15 places only the first byte of the word, 0x04, and leaves
  // byte 0 alone. The xxspltib word is built by hand: 28 in the target field plus the extension
  // bit 1 means VSR 60.
  const Op ops[] = {
      {"xxland", xx3(Encode_Instruction<II_xxland>(), 60, 33, 2), A_HI & B_HI, A_LO & B_LO},
      {"xxlandc", xx3(Encode_Instruction<II_xxlandc>(), 60, 33, 2), A_HI & ~B_HI, A_LO & ~B_LO},
      {"xxlnor", xx3(Encode_Instruction<II_xxlnor>(), 60, 33, 2), ~(A_HI | B_HI), ~(A_LO | B_LO)},
      {"xxlor", xx3(Encode_Instruction<II_xxlor>(), 60, 33, 2), A_HI | B_HI, A_LO | B_LO},
      {"xxlor copy", xx3(Encode_Instruction<II_xxlor>(), 60, 33, 33), A_HI, A_LO},
      {"xxlxor", xx3(Encode_Instruction<II_xxlxor>(), 60, 33, 2), A_HI ^ B_HI, A_LO ^ B_LO},
      {"xxlxor clear", xx3(Encode_Instruction<II_xxlxor>(), 60, 2, 2), 0, 0},
      {"xxleqv", xx3(Encode_Instruction<II_xxleqv>(), 60, 33, 2), ~(A_HI ^ B_HI), ~(A_LO ^ B_LO)},
      {"xxlnand", xx3(Encode_Instruction<II_xxlnand>(), 60, 33, 2), ~(A_HI & B_HI), ~(A_LO & B_LO)},
      {"xxlorc", xx3(Encode_Instruction<II_xxlorc>(), 60, 33, 2), A_HI | ~B_HI, A_LO | ~B_LO},
      {"xxsel", xx4(Encode_Instruction<II_xxsel>(), 60, 33, 2, 60), (A_HI & ~T_HI) | (B_HI & T_HI),
       (A_LO & ~T_LO) | (B_LO & T_LO)},
      {"xxmrghw", xx3(Encode_Instruction<II_xxmrghw>(), 60, 33, 2), 0x00010203F0F1F2F3ull,
       0x04050607F4F5F6F7ull},
      {"xxmrglw", xx3(Encode_Instruction<II_xxmrglw>(), 60, 33, 2), 0x08090A0BF8F9FAFBull,
       0x0C0D0E0FFCFDFEFFull},
      {"xxpermdi 0", xx3(Encode_Instruction<II_xxpermdi>(), 60, 33, 2), A_HI, B_HI},
      {"xxpermdi 2", xx3(Encode_Instruction<II_xxpermdi>() | (2 << 8), 60, 33, 2), A_LO, B_HI},
      {"xxpermdi swap", xx3(Encode_Instruction<II_xxpermdi>() | (2 << 8), 60, 60, 60), T_LO, T_HI},
      {"xxsldwi 0", xx3(Encode_Instruction<II_xxsldwi>(), 60, 33, 2), A_HI, A_LO},
      {"xxsldwi 2", xx3(Encode_Instruction<II_xxsldwi>() | (2 << 8), 60, 33, 2), A_LO, B_HI},
      {"xxspltw 2", xx2(Encode_Instruction<II_xxspltw>() | (2 << 16), 60, 2), 0xF8F9FAFBF8F9FAFBull,
       0xF8F9FAFBF8F9FAFBull},
      {"xxspltib", 0xF00002D0 | (28u << 21) | (0xA5u << 11) | 1, 0xA5A5A5A5A5A5A5A5ull,
       0xA5A5A5A5A5A5A5A5ull},
      {"xxextractuw 4", xx2(Encode_Instruction<II_xxextractuw>() | (4 << 16), 60, 2), 0xF4F5F6F7ull,
       0},
      {"xxextractuw 14", xx2(Encode_Instruction<II_xxextractuw>() | (14 << 16), 60, 2),
       0xFEFFF0F1ull, 0},
      {"xxinsertw 0", xx2(Encode_Instruction<II_xxinsertw>(), 60, 33), 0x0405060724252627ull, T_LO},
      {"xxinsertw 6", xx2(Encode_Instruction<II_xxinsertw>() | (6 << 16), 60, 33),
       0x2021222324250405ull, 0x06072A2B2C2D2E2Full},
      {"xxinsertw 15", xx2(Encode_Instruction<II_xxinsertw>() | (15 << 16), 60, 33), T_HI,
       0x28292A2B2C2D2E04ull},
      {"xxbrh", xx2(Encode_Instruction<II_xxbrh>(), 60, 33), 0x0100030205040706ull,
       0x09080B0A0D0C0F0Eull},
      {"xxbrw", xx2(Encode_Instruction<II_xxbrw>(), 60, 33), 0x0302010007060504ull,
       0x0B0A09080F0E0D0Cull},
      {"xxbrd", xx2(Encode_Instruction<II_xxbrd>(), 60, 33), 0x0706050403020100ull,
       0x0F0E0D0C0B0A0908ull},
      {"xxbrq", xx2(Encode_Instruction<II_xxbrq>(), 60, 33), 0x0F0E0D0C0B0A0908ull,
       0x0706050403020100ull},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    Machine m;
    // All three registers are reloaded for every row, since each instruction overwrites VSR 60 and
    // several read it.
    m.sim.set_vsr(33, A_HI, A_LO);
    m.sim.set_vsr(2, B_HI, B_LO);
    m.sim.set_vsr(60, T_HI, T_LO);
    m.sim.exec(op.word);
    ASSERT_FALSE(m.sim.interrupted()) << std::hex << m.sim.vector();
    EXPECT_EQ(m.sim.vsr_hi(60), op.hi);
    EXPECT_EQ(m.sim.vsr_lo(60), op.lo);
  }
}

// The odd immediates of xxpermdi and xxsldwi (DM / SHW bit 23), run by
// calling the routines with their records directly.
extern "C" EXEStatus semantic_xxpermdi(IOPDesc* iop);
extern "C" EXEStatus semantic_xxsldwi(IOPDesc* iop);

// The upper selector bit of xxpermdi picks the doubleword of A and the lower bit that of B, so 1
// gives A_HI, B_LO. For xxsldwi, A and B form eight words in a row and the selector is the first
// word taken: 1 starts at 0x04050607 and ends with B's first word, 0xF0F1F2F3.
TEST(VsxPermute, OddDoublewordAndWordSelectors) {
  struct Case {
    // Here the name is also the lookup key for the instruction table, so it must be the exact
    // mnemonic rather than a free label.
    const char* name;
    EXEStatus (*routine)(IOPDesc*);
    uint32_t word;
    uint64_t hi, lo;
  };
  const Case cases[] = {
      {"xxpermdi", semantic_xxpermdi, xx3(Encode_Instruction<II_xxpermdi>() | (1 << 8), 60, 33, 2),
       A_HI, B_LO},
      {"xxpermdi", semantic_xxpermdi, xx3(Encode_Instruction<II_xxpermdi>() | (3 << 8), 60, 33, 2),
       A_LO, B_LO},
      {"xxsldwi", semantic_xxsldwi, xx3(Encode_Instruction<II_xxsldwi>() | (1 << 8), 60, 33, 2),
       0x0405060708090A0Bull, 0x0C0D0E0FF0F1F2F3ull},
      {"xxsldwi", semantic_xxsldwi, xx3(Encode_Instruction<II_xxsldwi>() | (3 << 8), 60, 33, 2),
       0x0C0D0E0FF0F1F2F3ull, 0xF4F5F6F7F8F9FAFBull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.sim.set_vsr(33, A_HI, A_LO);
    m.sim.set_vsr(2, B_HI, B_LO);
    IOPDesc iop;
    // The record is tied to the thread first, then given the table entry, the word and the length
    // by hand, because this path does not go through exec.
    INITIAL_IOP(&iop, m.sim.T);
    iop.instinfo = Search_II_Table(m.sim.P->instrinfo_table, c.name);
    ASSERT_NE(iop.instinfo, nullptr);
    iop.instbody = c.word;
    iop.length = 4;
    // With exec bypassed, the returned status is what tells success, in place of interrupted().
    ASSERT_EQ(c.routine(&iop), EXE_SUCCESS);
    EXPECT_EQ(m.sim.vsr_hi(60), c.hi);
    EXPECT_EQ(m.sim.vsr_lo(60), c.lo);
  }
}

// Only the low five bits of each selector byte count. For xxperm, 0-15 pick a byte of A and 16-31
// a byte of the old target: 0xE2 becomes 2 and gives 0x02, and 0x3E becomes 30 and gives target
// byte 14, 0x2E. xxpermr counts from the other end, so 16 means byte 15 of A, 0x0F, and 31 means
// byte 0.
TEST(VsxPermute, PermuteIndexesAIThenTheOldTarget) {
  struct Case {
    const char* name;
    uint32_t base;
    uint64_t sel_hi, sel_lo, hi, lo;
  };
  const Case cases[] = {
      // Every index 16: byte 0 of the old target everywhere.
      {"xxperm 16", 0xF00000D0, 0x1010101010101010ull, 0x1010101010101010ull, 0x2020202020202020ull,
       0x2020202020202020ull},
      // Indexes 0..31 in steps of two, with high bits that are ignored.
      {"xxperm mixed", 0xF00000D0, 0x00E2C4A6081A2C3Eull, 0x10F2D4B6183A5C7Eull,
       0x00020406082A0C2Eull, 0x20222426282A2C2Eull},
      {"xxpermr 16", 0xF00001D0, 0x1010101010101010ull, 0x1010101010101010ull,
       0x0F0F0F0F0F0F0F0Full, 0x0F0F0F0F0F0F0F0Full},
      {"xxpermr 31", 0xF00001D0, 0x1F1F1F1F1F1F1F1Full, 0xFFFFFFFFFFFFFFFFull, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.sim.set_vsr(33, A_HI, A_LO);
    m.sim.set_vsr(2, c.sel_hi, c.sel_lo);
    // VSR 60 is an input here as well as the result, so it has to be loaded before each run.
    m.sim.set_vsr(60, T_HI, T_LO);
    m.sim.exec(xx3(c.base, 60, 33, 2));
    ASSERT_FALSE(m.sim.interrupted());
    EXPECT_EQ(m.sim.vsr_hi(60), c.hi);
    EXPECT_EQ(m.sim.vsr_lo(60), c.lo);
  }
}

// The target number picks the facility: VSR 40 needs VEC and ignores VSX, while VSR 8 needs VSX
// and ignores VEC.
TEST(VsxPermute, SplatImmediateToAVrNeedsTheVectorFacility) {
  struct Case {
    unsigned target;
    uint64_t msr_clear;
    bool runs;
  };
  const Case cases[] = {{40, SimMachine::MSR_VSX, true},
                        {40, SimMachine::MSR_VEC, false},
                        {8, SimMachine::MSR_VSX, false},
                        {8, SimMachine::MSR_VEC, true}};
  for (const Case& c : cases) {
    Machine m;
    m.msr_clear(c.msr_clear);
    // The low five bits of the target go to its field and the sixth to the last bit of the word.
    // Targets 40 and 8 both put 8 in the field, so their words differ only in that last bit.
    m.sim.exec(0xF00002D0 | ((c.target & 31) << 21) | (0x7Fu << 11) | (c.target >> 5));
    EXPECT_EQ(!m.sim.interrupted(), c.runs) << c.target;
    if (c.runs) {
      EXPECT_EQ(m.sim.vsr_lo(c.target), 0x7F7F7F7F7F7F7F7Full);
    }
  }
}

// Each word must be refused in problem state under its PCR value and accepted in privileged state
// under the same value. The option and the open HFSCR and FSCR leave the PCR level as the gate
// being tested.
TEST(VsxPermute, IsaLevelGates) {
  struct Case {
    const char* name;
    uint32_t word;
    uint64_t pcr;
  };
  const Case cases[] = {
      {"xxleqv under 2.06 off", xx3(Encode_Instruction<II_xxleqv>(), 1, 2, 3), 0x4},
      {"xxbrd under 2.07 off", xx2(Encode_Instruction<II_xxbrd>(), 1, 2), 0x8},
      {"mfvsrld under 2.07 off", xx1(MFVSRLD, 1, 3), 0x8},
      {"mtvsrd under 2.06 off", xx1(MTVSRD, 1, 3), 0x4},
      {"lxsiwax under 2.06 off", xx1(Encode_Instruction<II_lxsiwax>(), 1, 0, 3), 0x4},
      {"stxsspx under 2.06 off", xx1(Encode_Instruction<II_stxsspx>(), 1, 0, 3), 0x4},
      {"lxvx under 2.07 off", xx1(Encode_Instruction<II_lxvx>(), 1, 0, 3), 0x8},
      {"stxvl under 2.07 off", xx1(Encode_Instruction<II_stxvl>(), 1, 0, 3), 0x8},
      {"lxsd under 2.07 off", ds(Encode_Instruction<II_lxsd>(), 1, 0, 16), 0x8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, true);
    m.hfscr(~0ull);
    m.fscr(~0ull);
    m.pcr(c.pcr);
    m.msr_set(SimMachine::MSR_PR);
    m.sim.exec(c.word);
    EXPECT_TRUE(m.sim.interrupted());
    // The same word runs in privileged state.
    Machine p;
    // The constructor of p reset the machine that m also refers to, so m's outcome had to be
    // checked before this point, and the PCR is set again here. p is destroyed first and puts back
    // m's settings, then m puts back the original ones.
    p.pcr(c.pcr);
    p.sim.exec(c.word);
    EXPECT_FALSE(p.sim.interrupted());
  }
}

}  // namespace

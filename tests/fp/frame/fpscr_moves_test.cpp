// FPSCR moves as instruction words: the single-bit and field writes with
// their FX, VX and FEX rules, mcrfs, the mffs family and the compatibility
// fallback of the version 3.0 forms.
#include "fp/fpscr.h"
#include "fp_words.h"

using namespace fpw;

namespace {

// Encodes FPSCR moves as instruction words, runs them on the simulated machine and compares the
// FPSCR, a CR field or the target FPR with expected values. Bit and field operands count from the
// most significant end of the low word, so bit 0 is FX (0x80000000) and bit 31 the last RN bit.
// The table tests call SetUp() for each row and load the FPSCR before sim.exec, so a row does not
// depend on the one before. VX and FEX in the expected words are recomputed from causes and
// enables, not written by the instruction.
uint32_t mtfsb1(int bt, int rc = 0) {
  return rc ? Encode_Instruction<II_mtfsb1_dot>({.bt = bt})
            : Encode_Instruction<II_mtfsb1>({.bt = bt});
}
uint32_t mtfsb0(int bt, int rc = 0) {
  return rc ? Encode_Instruction<II_mtfsb0_dot>({.bt = bt})
            : Encode_Instruction<II_mtfsb0>({.bt = bt});
}
uint32_t mcrfs(int bf, int bfa) { return Encode_Instruction<II_mcrfs>({.bf = bf, .bfa = bfa}); }
uint32_t mtfsfi(int bf, int u, int w = 0, int rc = 0) {
  return rc ? Encode_Instruction<II_mtfsfi_dot>({.bf = bf, .w = w, .u = u})
            : Encode_Instruction<II_mtfsfi>({.bf = bf, .w = w, .u = u});
}
// Bit 0x80 >> n of flm selects field n, so 0x01 writes field 7 with RN and 0x02 writes field 6
// with VE. With w = 1 the selection applies to the upper word, and with l = 1 flm does not matter.
uint32_t mtfsf(int flm, int b, int l = 0, int w = 0, int rc = 0) {
  return rc ? Encode_Instruction<II_mtfsf_dot>({.L = l, .flm = flm, .w = w, .frb = b})
            : Encode_Instruction<II_mtfsf>({.L = l, .flm = flm, .w = w, .frb = b});
}

}  // namespace

TEST_F(FpTest, SingleBitWrites) {
  struct Case {
    const char* what;
    uint32_t word;
    // mtfsb1(23) sets 0x80000000 >> 23 = 0x100 (VXCVI), and FX and VX come with it: 0xA0000100.
    // Setting bit 24 (VE) raises FEX for the pending VXSNAN but not FX, since an enable is not an
    // exception bit.
    uint32_t before, after;
  } cases[] = {
      {"mtfsb1 of FEX changes nothing", mtfsb1(1), 0x00000000, 0x00000000},
      {"mtfsb1 of VX changes nothing", mtfsb1(2), 0x00000000, 0x00000000},
      {"mtfsb1 VXCVI sets FX and VX", mtfsb1(23), 0x00000000, 0xA0000100},
      {"mtfsb1 VXCVI with VE also sets FEX", mtfsb1(23), 0x00000080, 0xE0000180},
      {"mtfsb1 of a set bit keeps FX clear", mtfsb1(23), 0x20000100, 0x20000100},
      {"mtfsb1 of an enable raises FEX", mtfsb1(24), 0x21000000, 0x61000080},
      {"mtfsb1 RN bit", mtfsb1(31), 0x00000000, 0x00000001},
      {"mtfsb0 clears FX", mtfsb0(0), 0x82000000, 0x02000000},
      {"mtfsb0 of the last invalid cause clears VX", mtfsb0(7), 0xE1000080, 0x80000080},
      {"mtfsb0 of VX changes nothing", mtfsb0(2), 0xA1000000, 0xA1000000},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_fpscr(c.before);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << c.what;
    EXPECT_EQ(sim.fpscr(), c.after) << c.what << std::hex << " got " << sim.fpscr();
  }
}

TEST_F(FpTest, RecordFormOfANoOpBitWriteStillCopiesCr1) {
  sim.set_fpscr(0x90000000);
  sim.exec(mtfsb1(1, 1));
  EXPECT_EQ(sim.cr_field(1), 0x9u);
  EXPECT_EQ(sim.fpscr(), 0x90000000u);
  EXPECT_EQ(sim.T->_FPSCR_CHANGE.value, 0u) << "nothing was set by this instruction";
}

TEST_F(FpTest, BitWriteMakingAnExceptionEnabledInterrupts) {
  sim.set_fpscr(0x00000080);  // VE
  sim.set_msr(sim.msr() | SimMachine::MSR_FE1);
  // Bit 21 is 0x400; FX, FEX and VX follow it, and CR1 must hold them as 0xE although the
  // interrupt is taken.
  sim.exec(mtfsb1(21, 1));  // VXSOFT
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x700u);
  EXPECT_EQ(sim.fpscr(), 0xE0000480u);
  EXPECT_EQ(sim.cr_field(1), 0xEu);
}

TEST_F(FpTest, FieldCopiesToTheCr) {
  struct Case {
    int bfa;
    // Copying a field clears its exception bits, while VX is recomputed: 0xA0000500 loses VXSOFT
    // and VXCVI, its last causes, so VX drops too and FX alone stays.
    uint32_t before, field, after;
  } cases[] = {
      {0, 0xB0800000, 0xB, 0x20800000},  // FX and OX cleared; VX stays for VXISI
      {1, 0xAF000000, 0xF, 0x80000000},  // UX ZX XX VXSNAN cleared, VX recomputed
      {2, 0xA0F00000, 0xF, 0x80000000}, {4, 0x0000D000, 0xD, 0x0000D000},  // FPRF: nothing cleared
      {5, 0xA0000500, 0x5, 0x80000000},
  };
  for (const auto& c : cases) {
    SetUp();
    sim.set_fpscr(c.before);
    sim.exec(mcrfs(6, c.bfa));
    EXPECT_EQ(sim.cr_field(6), c.field) << c.bfa;
    EXPECT_EQ(sim.fpscr(), c.after) << c.bfa << std::hex << " got " << sim.fpscr();
  }
}

TEST_F(FpTest, FieldWrites) {
  struct Case {
    const char* what;
    uint32_t word;
    // These are 64 bits wide because DRN lies above the low word: field 7 with W = 1 and U = 5
    // gives 5 << 32. For U = 7 the FEX and VX bits of the immediate are ignored and computed, OX
    // is taken, and FX follows the immediate's own 0.
    uint64_t frb, before, after;
  } cases[] = {
      {"mtfsfi 0 with U = 8 sets FX", mtfsfi(0, 8), 0, 0, 0x80000000},
      {"mtfsfi 0 with U = 7 computes FEX and VX", mtfsfi(0, 7), 0, 0x01000080, 0x71000080},
      {"mtfsfi 7 sets RN", mtfsfi(7, 3), 0, 0, 3},
      {"mtfsfi W=1 field 7 is DRN", mtfsfi(7, 5, 1), 0, 0, 0x0000000500000000ull},
      {"mtfsf FLM 0x01", mtfsf(0x01, 2), 0xFFFFFFFFFFFFFFF1ull, 0, 0x1},
      {"mtfsf L=1 writes every implemented bit", mtfsf(0, 2, 1), 0x00000007020000F8ull, 0,
       0x00000007020000F8ull | 0x40000000},
      {"mtfsf W=1 FLM 0x80 writes bits 60-63 only", mtfsf(0x80, 2, 0, 1), 0xF0000007000000FFull, 0,
       0},
      {"mtfsf clears VE: FEX follows", mtfsf(0x02, 2), 0, 0xE1000080, 0xA1000000},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_fpscr(c.before);
    sim.set_fpr(2, c.frb);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << c.what;
    EXPECT_EQ(sim.fpscr(), c.after) << c.what << std::hex << " got " << sim.fpscr();
  }
}

TEST_F(FpTest, ReadForms) {
  constexpr uint64_t F = 0x00000005E21177FBull;  // DRN 5, exceptions, FPRF, enables, NI, RN 3
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t frb;
    // The target receives the FPSCR as it was before the update. The rounding-control forms return
    // just DRN and the low byte: mffscrni 2 returns 0x00000005000000FB and leaves RN at 2.
    uint64_t frt, after;
  } cases[] = {
      {"mffs", Encode_Instruction<II_mffs>({.frt = 4}), 0, F, F},
      {"mffsce clears FEX and the enables", Encode_Instruction<II_mffsce>({.frt = 4}), 0, F,
       F & ~0x400000F8ull},
      {"mffscdrn", Encode_Instruction<II_mffscdrn>({.frt = 4, .frb = 2}), 0x0000000200000000ull,
       F & 0x00000007000000FFull, (F & ~0x0000000700000000ull) | 0x0000000200000000ull},
      {"mffscdrni", Encode_Instruction<II_mffscdrni>({.frt = 4, .drm = 3}), 0,
       F & 0x00000007000000FFull, (F & ~0x0000000700000000ull) | 0x0000000300000000ull},
      {"mffscrn", Encode_Instruction<II_mffscrn>({.frt = 4, .frb = 2}), 0x1,
       F & 0x00000007000000FFull, (F & ~3ull) | 1},
      {"mffscrni", Encode_Instruction<II_mffscrni>({.frt = 4, .rm = 2}), 0,
       F & 0x00000007000000FFull, (F & ~3ull) | 2},
      {"mffsl returns no exception bit", Encode_Instruction<II_mffsl>({.frt = 4}), 0,
       F & 0x000000070007F0FFull, F},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_fpscr(F);
    sim.set_fpr(2, c.frb);
    // The nonzero low doubleword shows that writing f4 clears that half.
    sim.set_vsr(4, 0x1111, 0x2222);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << c.what;
    EXPECT_EQ(sim.fpr(4), c.frt) << c.what << std::hex << " got " << sim.fpr(4);
    EXPECT_EQ(sim.vsr_lo(4), 0u) << c.what;
    EXPECT_EQ(sim.fpscr(), c.after) << c.what << std::hex << " got " << sim.fpscr();
  }
}

TEST_F(FpTest, Version3FormsBehaveAsMffsUnderPcr207) {
  sim.set_fpscr(0x82000001);
  problem_state(0x8);
  // Under its version 3.0 meaning this would return 0x1 and leave RN at 2; as mffs it returns the
  // whole register and RN stays 1.
  sim.exec(Encode_Instruction<II_mffscrni>({.frt = 4, .rm = 2}));  // mffscrni 2
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.fpr(4), 0x82000001u);
  EXPECT_EQ(sim.fpscr(), 0x82000001u);
}

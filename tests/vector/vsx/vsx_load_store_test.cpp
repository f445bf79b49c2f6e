// VSX loads and stores on a real machine: element placement and byte
// reversal in both byte orders, the length-controlled forms, the checks the
// register field selects, and partial effects at the end of memory.
#include <gtest/gtest.h>

#include <vector>

#include "exec/instr_table.h"
#include "exec/iop_pool.h"
#include "processor/exception.h"
#include "vector/vsx_frame.h"
#include "vsx_test_util.h"

using namespace vsxt;

namespace {

// Runs VSX load and store instructions on a simulated machine and compares registers, memory and
// interrupts with values worked out by hand. A test builds a Machine, picks byte order, options
// and MSR bits, seeds memory and registers, then executes encoded words; where it calls sim.reset,
// it does so before seeding. The target or the storage around it is often preset, so that a
// missing write or a write too many shows up. Routines that no instruction record names are called
// directly through run_direct on a hand-built record, and the last test passes byte images to the
// register helpers without executing an instruction.
constexpr uint32_t LXSDX = Encode_Instruction<II_lxsdx>(), LXVD2X = Encode_Instruction<II_lxvd2x>(),
                   LXVW4X = Encode_Instruction<II_lxvw4x>(),
                   LXVDSX = Encode_Instruction<II_lxvdsx>(),
                   LXVH8X = Encode_Instruction<II_lxvh8x>(),
                   LXVB16X = Encode_Instruction<II_lxvb16x>(), LXVX = Encode_Instruction<II_lxvx>(),
                   LXVWSX = Encode_Instruction<II_lxvwsx>(),
                   LXSIBZX = Encode_Instruction<II_lxsibzx>(),
                   LXSIHZX = Encode_Instruction<II_lxsihzx>(),
                   LXSIWZX = Encode_Instruction<II_lxsiwzx>(),
                   LXSIWAX = Encode_Instruction<II_lxsiwax>(), LXVL = Encode_Instruction<II_lxvl>(),
                   LXVLL = Encode_Instruction<II_lxvll>(), STXVL = Encode_Instruction<II_stxvl>(),
                   STXVLL = Encode_Instruction<II_stxvll>(),
                   STXVD2X = Encode_Instruction<II_stxvd2x>(),
                   STXVW4X = Encode_Instruction<II_stxvw4x>(),
                   STXVH8X = Encode_Instruction<II_stxvh8x>(),
                   STXVB16X = Encode_Instruction<II_stxvb16x>(),
                   STXVX = Encode_Instruction<II_stxvx>(), STXSDX = Encode_Instruction<II_stxsdx>(),
                   STXSIWX = Encode_Instruction<II_stxsiwx>(),
                   STXSIHX = Encode_Instruction<II_stxsihx>(),
                   STXSIBX = Encode_Instruction<II_stxsibx>(), LXV = Encode_Instruction<II_lxv>(),
                   STXV = Encode_Instruction<II_stxv>(), LXSD = Encode_Instruction<II_lxsd>(),
                   STXSD = Encode_Instruction<II_stxsd>();

// Memory at DATA: bytes 0x10, 0x11, ... 0x2F.
void fill_pattern(SimMachine& sim) {
  // Each byte value gives its own offset: 0x10 + i sits at DATA + i. A value read back therefore
  // shows which bytes were fetched and in what order, for example 0x1312 means offsets 3 and 2.
  // The second 16 bytes serve the tests that load from DATA + 8 or DATA + 16.
  std::vector<uint8_t> b(32);
  for (int i = 0; i < 32; ++i) b[i] = (uint8_t)(0x10 + i);
  sim.write_mem(SimMachine::DATA, b.data(), b.size());
}

TEST(VsxLoads, ElementPlacementInBothByteOrders) {
  struct Case {
    const char* name;
    uint32_t base;
    bool le;
    // Expected doublewords 0 and 1 of the target, element 0 being at the left of hi.
    uint64_t hi, lo;
  };
  // The first 16 pattern bytes in storage order, which is what a load that reverses nothing leaves
  // in the register.
  const uint64_t BE_HI = 0x1011121314151617ull, BE_LO = 0x18191A1B1C1D1E1Full;
  // In little-endian mode the bytes are reversed inside each element while the elements keep their
  // order. For bytes 10 to 17, lxvd2x gives 1716151413121110, lxvw4x gives 13121110 then 17161514,
  // and lxvh8x gives 1110 1312 1514 1716. lxvb16x has one-byte elements and so ignores the mode,
  // while lxvx treats all 16 bytes as one element and also swaps the doublewords. The splat forms
  // repeat one element, and the scalar forms right-justify theirs in doubleword 0 and clear
  // doubleword 1.
  const Case cases[] = {
      {"lxvd2x", LXVD2X, false, BE_HI, BE_LO},
      {"lxvd2x", LXVD2X, true, 0x1716151413121110ull, 0x1F1E1D1C1B1A1918ull},
      {"lxvw4x", LXVW4X, true, 0x1312111017161514ull, 0x1B1A19181F1E1D1Cull},
      {"lxvh8x", LXVH8X, true, 0x1110131215141716ull, 0x19181B1A1D1C1F1Eull},
      {"lxvh8x", LXVH8X, false, BE_HI, BE_LO},
      {"lxvb16x", LXVB16X, true, BE_HI, BE_LO},
      {"lxvb16x", LXVB16X, false, BE_HI, BE_LO},
      {"lxvx", LXVX, true, 0x1F1E1D1C1B1A1918ull, 0x1716151413121110ull},
      {"lxvx", LXVX, false, BE_HI, BE_LO},
      {"lxvdsx", LXVDSX, true, 0x1716151413121110ull, 0x1716151413121110ull},
      {"lxvwsx", LXVWSX, true, 0x1312111013121110ull, 0x1312111013121110ull},
      {"lxvwsx", LXVWSX, false, 0x1011121310111213ull, 0x1011121310111213ull},
      {"lxsdx", LXSDX, true, 0x1716151413121110ull, 0},
      {"lxsihzx", LXSIHZX, true, 0x1110ull, 0},
      {"lxsihzx", LXSIHZX, false, 0x1011ull, 0},
      {"lxsibzx", LXSIBZX, true, 0x10ull, 0},
      {"lxsiwzx", LXSIWZX, true, 0x13121110ull, 0},
  };
  for (const Case& c : cases) {
    // 39 is 32 + 7, so both targets share the same five-bit register field and differ only in the
    // TX bit. A routine that dropped TX would write vs7 in both passes and fail the second.
    for (unsigned target : {7u, 39u}) {
      SCOPED_TRACE(std::string(c.name) + (c.le ? " LE" : " BE") + " vs" + std::to_string(target));
      Machine m;
      m.sim.reset(c.le);
      fill_pattern(m.sim);
      m.sim.set_gpr(3, SimMachine::DATA);
      m.sim.set_gpr(4, 0);
      // Preset to all ones, so the zeros expected from the scalar forms must have been written by
      // the load.
      m.sim.set_vsr(target, ~0ull, ~0ull);
      m.sim.exec(xx1(c.base, target, 3, 4));
      ASSERT_FALSE(m.sim.interrupted()) << std::hex << m.sim.vector();
      EXPECT_EQ(m.sim.vsr_hi(target), c.hi);
      EXPECT_EQ(m.sim.vsr_lo(target), c.lo);
    }
  }
}

// With the option off, a little-endian machine delivers storage order: both loads expect
// 0x1011121314151617, where the placement table above expects 0x1F1E1D1C1B1A1918 for lxvx and
// 0x1716151413121110 for lxvd2x.
TEST(VsxLoads, LittleEndianWithoutTheReversalOption) {
  Machine m;
  m.option(PO_LE_REVERSE_REG, false);
  fill_pattern(m.sim);
  m.sim.set_gpr(3, SimMachine::DATA);
  // An RA field of 0 means the value zero and not GPR 0, so the address is GPR 3 alone.
  m.sim.exec(xx1(LXVX, 40, 0, 3));
  EXPECT_EQ(m.sim.vsr_hi(40), 0x1011121314151617ull);
  m.sim.exec(xx1(LXVD2X, 41, 0, 3));
  EXPECT_EQ(m.sim.vsr_hi(41), 0x1011121314151617ull);
}

// The machine starts big-endian and only the extra MSR bit is added. The expected value equals the
// little-endian lxvd2x row of the placement table, so the data was reversed although the
// instruction word was still read big-endian.
TEST(VsxLoads, SplitLittleEndianReversesDataOnly) {
  constexpr uint64_t MSR_SLE = 0x0400000000000000ull;
  Machine m;
  m.sim.reset(false);
  m.msr_set(MSR_SLE);  // big-endian fetch, little-endian data
  fill_pattern(m.sim);
  m.sim.set_gpr(3, SimMachine::DATA);
  m.sim.exec(xx1(LXVD2X, 40, 0, 3));
  ASSERT_FALSE(m.sim.interrupted());
  EXPECT_EQ(m.sim.vsr_hi(40), 0x1716151413121110ull);
}

// Bit 0 of the word fills the upper half of doubleword 0: 0x80000000 becomes 0xFFFFFFFF80000000,
// while 0x7FFFFFFF keeps a zero upper half. The second load adds GPR 4 to reach DATA + 4 and names
// a register above 31, so both halves of the register file are covered.
TEST(VsxLoads, SignExtensionOfLxsiwax) {
  for (bool le : {false, true}) {
    Machine m;
    m.sim.reset(le);
    m.sim.store(SimMachine::DATA, 0x80000000u, 4);
    m.sim.store(SimMachine::DATA + 4, 0x7FFFFFFFu, 4);
    m.sim.set_gpr(3, SimMachine::DATA);
    m.sim.set_gpr(4, 4);
    m.sim.exec({xx1(LXSIWAX, 5, 0, 3), xx1(LXSIWAX, 33, 3, 4)});
    EXPECT_EQ(m.sim.vsr_hi(5), 0xFFFFFFFF80000000ull) << le;
    EXPECT_EQ(m.sim.vsr_lo(5), 0u);
    EXPECT_EQ(m.sim.vsr_hi(33), 0x7FFFFFFFull) << le;
  }
}

TEST(VsxLoads, DqAndDsForms) {
  Machine m;
  m.sim.reset(false);
  fill_pattern(m.sim);
  // The base points into the middle of the pattern so that negative and positive displacements
  // both land on known bytes: -16 reaches 0x10 and 0 reaches 0x20.
  m.sim.set_gpr(3, SimMachine::DATA + 16);
  // lxv with TX = 1 (VSR 40) at -16; lxv with TX = 0 (VSR 8) at 0.
  m.sim.exec({dq(LXV, 40, 3, -16), dq(LXV, 8, 3, 0)});
  ASSERT_FALSE(m.sim.interrupted());
  EXPECT_EQ(m.sim.vsr_hi(40), 0x1011121314151617ull);
  EXPECT_EQ(m.sim.vsr_lo(8), 0x28292A2B2C2D2E2Full);
  // lxsd names VR 2 (VSR 34): dw0 loaded, dw1 zero.
  m.sim.set_vsr(34, 1, 1);
  // The DS form has a five-bit VR number and no TX bit, hence operand 2 for VSR 34. The address is
  // DATA + 16 - 8, where the bytes start at 0x18.
  m.sim.exec(ds(LXSD, 2, 3, -8));
  EXPECT_EQ(m.sim.vsr_hi(34), 0x18191A1B1C1D1E1Full);
  EXPECT_EQ(m.sim.vsr_lo(34), 0u);
  // stxsd of VR 2 to DATA + 32.
  m.sim.exec(ds(STXSD, 2, 3, 16));
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 32, 8), 0x18191A1B1C1D1E1Full);
  // lxv / stxv in little-endian mode turn the whole image round.
  m.sim.reset(true);
  fill_pattern(m.sim);
  m.sim.set_gpr(3, SimMachine::DATA);
  m.sim.exec({dq(LXV, 41, 3, 0), dq(STXV, 41, 3, 32)});
  EXPECT_EQ(m.sim.vsr_hi(41), 0x1F1E1D1C1B1A1918ull);
  // The store reverses the image a second time, so memory at DATA + 32 is again in the order of
  // the source although the register held it reversed.
  std::vector<uint8_t> back = m.sim.mem(SimMachine::DATA + 32, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], 0x10 + i) << i;
}

TEST(VsxLoads, LengthControlled) {
  struct Case {
    uint32_t base;
    bool le;
    unsigned nb;
    uint64_t hi, lo;
  };
  // lxvl puts a short operand at the left in big-endian mode and, reversed, at the right in
  // little-endian mode: three bytes give 101112 on the left or 121110 on the right. lxvll keeps
  // the left-justified storage order in both modes. Bytes not loaded become zero, and lengths
  // above 16, such as 17 and 200, act as 16.
  const Case cases[] = {
      {LXVL, false, 0, 0, 0},
      {LXVL, false, 3, 0x1011120000000000ull, 0},
      {LXVL, true, 3, 0, 0x0000000000121110ull},
      {LXVLL, true, 3, 0x1011120000000000ull, 0},
      {LXVL, false, 11, 0x1011121314151617ull, 0x18191A0000000000ull},
      {LXVL, true, 16, 0x1F1E1D1C1B1A1918ull, 0x1716151413121110ull},
      {LXVL, false, 200, 0x1011121314151617ull, 0x18191A1B1C1D1E1Full},
      {LXVLL, false, 17, 0x1011121314151617ull, 0x18191A1B1C1D1E1Full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nb) + (c.le ? " LE" : " BE") +
                 (c.base == LXVL ? " lxvl" : " lxvll"));
    Machine m;
    m.sim.reset(c.le);
    fill_pattern(m.sim);
    m.sim.set_gpr(3, SimMachine::DATA);
    // The length is taken from the top byte of RB. RB is not added to the address, which is GPR 3
    // alone.
    m.sim.set_gpr(4, (uint64_t)c.nb << 56);
    m.sim.set_vsr(35, ~0ull, ~0ull);
    m.sim.exec(xx1(c.base, 35, 3, 4));
    ASSERT_FALSE(m.sim.interrupted());
    EXPECT_EQ(m.sim.vsr_hi(35), c.hi);
    EXPECT_EQ(m.sim.vsr_lo(35), c.lo);
  }
}

// With data relocation on and no page table every data access faults: an
// access that happens shows as an interrupt.
constexpr uint64_t MSR_DR = 0x10;

// All four length-controlled forms must finish although any access would fault. The loads still
// write their target, so vs36 goes from 5 and 6 to zero.
TEST(VsxLoads, LengthZeroTouchesNoStorage) {
  Machine m;
  m.msr_set(MSR_DR);
  m.sim.set_gpr(3, SimMachine::DATA);
  m.sim.set_gpr(4, 0x00FFFFFFFFFFFFFFull);  // length 0, the rest not an address
  m.sim.set_vsr(36, 5, 6);
  m.sim.exec(
      {xx1(LXVL, 36, 3, 4), xx1(STXVL, 36, 3, 4), xx1(LXVLL, 37, 3, 4), xx1(STXVLL, 37, 3, 4)});
  EXPECT_FALSE(m.sim.interrupted()) << std::hex << m.sim.vector();
  EXPECT_EQ(m.sim.vsr_hi(36), 0u);
  EXPECT_EQ(m.sim.vsr_lo(36), 0u);
  // The counter-check: one byte under the same MSR does fault, which shows that the quiet run
  // above was due to the zero length and not to accesses being allowed.
  m.sim.set_gpr(4, 1ull << 56);
  m.sim.exec(xx1(LXVL, 36, 3, 4));
  EXPECT_TRUE(m.sim.interrupted()) << "one byte is an access";
}

// The register may be written only once the whole access has succeeded, since an instruction that
// takes a storage interrupt is run again later and its old target must still be there.
TEST(VsxLoads, AFailedLoadLeavesTheTargetAlone) {
  for (uint32_t base : {LXVD2X, LXVX, LXVB16X, LXSDX, LXVWSX, LXVL}) {
    Machine m;
    m.msr_set(MSR_DR);
    m.sim.set_gpr(3, SimMachine::DATA);
    // For lxvl this is a length of 5, so an access really takes place. For the other forms it is
    // just an index, and the resulting address faults as well.
    m.sim.set_gpr(4, 5ull << 56);
    m.sim.set_vsr(42, 0x1234, 0x5678);
    m.sim.exec(xx1(base, 42, 3, 4));
    EXPECT_TRUE(m.sim.interrupted()) << std::hex << base;
    EXPECT_EQ(m.sim.vsr_hi(42), 0x1234u);
    EXPECT_EQ(m.sim.vsr_lo(42), 0x5678u);
  }
}

TEST(VsxLoads, ByteAndHalfwordScalarsWithAVrTargetUseTheVectorCheck) {
  struct Case {
    uint64_t msr_clear;
    unsigned target;
    bool runs;
    uint64_t vector;
  };
  // Targets 32 and up depend on MSR[VEC] and lower ones on MSR[VSX]. Each bit is cleared once
  // against each kind of target, so both the refusal and the independence from the other bit are
  // tested.
  const Case cases[] = {
      {SimMachine::MSR_VEC, 40, false, VEC_VMX_UNAVAILABLE},
      {SimMachine::MSR_VSX, 40, true, 0},
      {SimMachine::MSR_VSX, 8, false, VEC_VSX_UNAVAILABLE},
      {SimMachine::MSR_VEC, 8, true, 0},
  };
  for (uint32_t base : {LXSIBZX, LXSIHZX, STXSIBX, STXSIHX, LXVX, STXVX}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.target) + " " + std::to_string(base));
      Machine m;
      m.msr_clear(c.msr_clear);
      m.sim.set_gpr(3, SimMachine::DATA);
      m.sim.exec(xx1(base, c.target, 0, 3));
      EXPECT_EQ(!m.sim.interrupted(), c.runs);
      if (!c.runs) {
        EXPECT_EQ(m.sim.vector(), c.vector);
      }
    }
  }
}

TEST(VsxStores, ElementsInBothByteOrders) {
  struct Case {
    const char* name;
    uint32_t base;
    bool le;
    uint8_t bytes[16];
  };
  // The register holds 00 11 22 ... FF (big-endian element terms).
  const Case cases[] = {
      {"stxvd2x BE",
       STXVD2X,
       false,
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF}},
      {"stxvd2x LE",
       STXVD2X,
       true,
       {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99,
        0x88}},
      {"stxvw4x LE",
       STXVW4X,
       true,
       {0x33, 0x22, 0x11, 0x00, 0x77, 0x66, 0x55, 0x44, 0xBB, 0xAA, 0x99, 0x88, 0xFF, 0xEE, 0xDD,
        0xCC}},
      {"stxvh8x LE",
       STXVH8X,
       true,
       {0x11, 0x00, 0x33, 0x22, 0x55, 0x44, 0x77, 0x66, 0x99, 0x88, 0xBB, 0xAA, 0xDD, 0xCC, 0xFF,
        0xEE}},
      {"stxvb16x LE",
       STXVB16X,
       true,
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF}},
      {"stxvx LE",
       STXVX,
       true,
       {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
        0x00}},
      {"stxvx BE",
       STXVX,
       false,
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
        0xFF}},
  };
  // The source is the same in every row, so the rows differ only by element size and mode. With
  // stxvw4x in little-endian mode, for example, the first word 00112233 is stored as 33 22 11 00
  // and the second follows it in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    m.sim.reset(c.le);
    m.sim.set_vsr(45, 0x0011223344556677ull, 0x8899AABBCCDDEEFFull);
    m.sim.set_gpr(3, SimMachine::DATA + 1);  // unaligned
    m.sim.exec(xx1(c.base, 45, 0, 3));
    ASSERT_FALSE(m.sim.interrupted());
    // Reads one byte either side of the 16 stored at DATA + 1. Both must still be zero, which
    // catches a store that was rounded down to an aligned address or ran too far.
    std::vector<uint8_t> got = m.sim.mem(SimMachine::DATA, 18);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[17], 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(got[1 + i], c.bytes[i]) << i;
  }
}

// The integer forms store the low-order end of doubleword 0: the word 44556677, the halfword 6677
// and the byte 77. Offsets 0, 8, 12 and 14 pack the pieces without a gap, so a store wider than it
// should be would spoil the next piece's place or the zero at offset 15.
TEST(VsxStores, ScalarPieces) {
  Machine m;
  m.sim.reset(true);
  m.sim.set_vsr(1, 0x0011223344556677ull, 0x8899AABBCCDDEEFFull);
  m.sim.set_gpr(3, SimMachine::DATA);
  m.sim.set_gpr(4, 8);
  m.sim.set_gpr(5, 12);
  m.sim.set_gpr(6, 14);
  m.sim.exec(
      {xx1(STXSDX, 1, 0, 3), xx1(STXSIWX, 1, 3, 4), xx1(STXSIHX, 1, 3, 5), xx1(STXSIBX, 1, 3, 6)});
  ASSERT_FALSE(m.sim.interrupted());
  EXPECT_EQ(m.sim.load(SimMachine::DATA, 8), 0x0011223344556677ull);
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 8, 4), 0x44556677ull);
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 12, 2), 0x6677ull);
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 14, 1), 0x77ull);
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 15, 1), 0u);
}

TEST(VsxStores, LengthControlled) {
  struct Case {
    uint32_t base;
    bool le;
    unsigned nb;
    uint8_t first, last;  // first and last byte written, or nb = 0
  };
  // The register holds 01 02 ... 10.
  const Case cases[] = {
      {STXVL, false, 11, 0x01, 0x0B},  // an 8-byte and a 3-byte store
      {STXVL, true, 11, 0x10, 0x06},   // little-endian: from the right end, reversed
      {STXVLL, true, 11, 0x01, 0x0B}, {STXVL, false, 5, 0x01, 0x05},
      {STXVL, false, 16, 0x01, 0x10}, {STXVL, false, 99, 0x01, 0x10},
  };
  // With 11 bytes in little-endian mode, stxvl starts at the rightmost register byte, 0x10, and
  // works leftwards, so the eleventh byte stored is 0x06. In big-endian mode, and with stxvll in
  // either mode, it starts at 0x01 and ends at 0x0B.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nb) + (c.le ? " LE" : " BE"));
    Machine m;
    m.sim.reset(c.le);
    m.sim.set_vsr(2, 0x0102030405060708ull, 0x090A0B0C0D0E0F10ull);
    m.sim.set_gpr(3, SimMachine::DATA);
    m.sim.set_gpr(4, (uint64_t)c.nb << 56);
    m.sim.exec(xx1(c.base, 2, 3, 4));
    ASSERT_FALSE(m.sim.interrupted());
    // Applies the same limit of 16 as the instruction, so that the row with length 99 looks for
    // its last byte at index 15.
    unsigned n = c.nb > 16 ? 16 : c.nb;
    std::vector<uint8_t> got = m.sim.mem(SimMachine::DATA, 17);
    EXPECT_EQ(got[0], c.first);
    EXPECT_EQ(got[n - 1], c.last);
    // Nothing past the length may be touched. Even a full 16-byte store leaves one byte to look at
    // here.
    for (unsigned i = n; i < 17; ++i) EXPECT_EQ(got[i], 0) << i;
  }
}

}  // namespace

// Update and word forms: no instruction record names them, so they are run
// by calling the routines with the record of their indexed form.
extern "C" EXEStatus semantic_lxvd2ux(IOPDesc* iop);
extern "C" EXEStatus semantic_stxvw4ux(IOPDesc* iop);
extern "C" EXEStatus semantic_lxswx(IOPDesc* iop);
extern "C" EXEStatus semantic_stxswux(IOPDesc* iop);

namespace {

// Runs a routine on a record of its own; an interrupt it raised is dropped
// (and reported as EXE_FAILURE with raised set).
EXEStatus run_direct(Machine& m, EXEStatus (*routine)(IOPDesc*), const char* record, uint32_t word,
                     bool* raised = nullptr) {
  IOPDesc iop;
  INITIAL_IOP(&iop, m.sim.T);
  iop.instinfo = Search_II_Table(m.sim.P->instrinfo_table, record);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns a status.
  EXPECT_NE(iop.instinfo, nullptr) << record;
  iop.instbody = word;
  iop.length = 4;
  // Takes the instruction information as an argument, so it has to follow the table lookup.
  IOP_Reset_Data_AXD(&iop, iop.instinfo);
  EXEStatus status = routine(&iop);
  // Must be read before the discard below, which drops the interrupt.
  if (raised) *raised = iop.exception != nullptr;
  Discard_Instruction_Bound_Exceptions(&iop, 0);
  return status;
}

TEST(VsxLoads, UpdateAndWordForms) {
  Machine m;
  m.sim.reset(false);
  fill_pattern(m.sim);
  m.sim.set_gpr(3, SimMachine::DATA);
  m.sim.set_gpr(4, 8);
  // The address is DATA + 8, and it is written back to GPR 3. The store that follows uses the
  // updated base, so it goes to DATA + 16 without GPR 3 being set again.
  ASSERT_EQ(run_direct(m, semantic_lxvd2ux, "lxvd2x", xx1(LXVD2X, 6, 3, 4)), EXE_SUCCESS);
  EXPECT_EQ(m.sim.vsr_hi(6), 0x18191A1B1C1D1E1Full);
  EXPECT_EQ(m.sim.gpr(3), SimMachine::DATA + 8) << "the EA goes to RA";
  ASSERT_EQ(run_direct(m, semantic_stxvw4ux, "stxvw4x", xx1(STXVW4X, 6, 3, 4)), EXE_SUCCESS);
  EXPECT_EQ(m.sim.gpr(3), SimMachine::DATA + 16);
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 16, 8), 0x18191A1B1C1D1E1Full);

  // The word forms need the extended-instructions option.
  m.option(PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED, true);
  m.option(PO_STOP_ON_ILLEGAL_INSTRUCTION, false);
  // Back to DATA, because the update forms have moved the base on. lxswx then reads the word at
  // DATA + 8, which the store above did not overwrite, into the left half of doubleword 0 and
  // clears the rest.
  m.sim.set_gpr(3, SimMachine::DATA);
  ASSERT_EQ(run_direct(m, semantic_lxswx, "lxsdx", xx1(LXSDX, 7, 3, 4)), EXE_SUCCESS);
  EXPECT_EQ(m.sim.vsr_hi(7), 0x18191A1B00000000ull);
  EXPECT_EQ(m.sim.vsr_lo(7), 0u);
  m.sim.set_gpr(4, 32);
  ASSERT_EQ(run_direct(m, semantic_stxswux, "stxsdx", xx1(STXSDX, 7, 3, 4)), EXE_SUCCESS);
  EXPECT_EQ(m.sim.load(SimMachine::DATA + 32, 8), 0x18191A1B00000000ull) << "four bytes stored";
  EXPECT_EQ(m.sim.gpr(3), SimMachine::DATA + 32);
  m.option(PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED, false);
  // A marker in the target: after the refused call doubleword 0 must still be 1.
  m.sim.set_vsr(7, 1, 1);
  bool raised = false;
  EXPECT_EQ(run_direct(m, semantic_lxswx, "lxsdx", xx1(LXSDX, 7, 3, 4), &raised), EXE_FAILURE);
  EXPECT_TRUE(raised) << "an illegal-instruction interrupt";
  EXPECT_EQ(m.sim.vsr_hi(7), 1u);
}

}  // namespace

namespace {

// The memory images of a register for callers outside the routines.
TEST(VsxImages, LoadAndStoreImages) {
  Machine m;
  const uint8_t bytes[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                             0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
  struct Case {
    const char* record;
    int n;
    uint64_t hi, lo;
  };
  // The record's name decides the layout and n the number of image bytes. lxvdsx copies its 8
  // bytes into both doublewords, while lxsdx with 4 bytes fills only the left word of doubleword
  // 0. The first lxsdx row follows lxvdsx, which left doubleword 1 non-zero, so its zero there is
  // a real write.
  const Case cases[] = {
      {"lxvd2x", 16, 0x1011121314151617ull, 0x18191A1B1C1D1E1Full},
      {"lxvw4x", 16, 0x1011121314151617ull, 0x18191A1B1C1D1E1Full},
      {"lxvdsx", 8, 0x1011121314151617ull, 0x1011121314151617ull},
      {"lxsdx", 8, 0x1011121314151617ull, 0},
      {"lxsdx", 4, 0x1011121300000000ull, 0},
  };
  for (const Case& c : cases) {
    IOPDesc iop;
    INITIAL_IOP(&iop, m.sim.T);
    iop.instinfo = Search_II_Table(m.sim.P->instrinfo_table, c.record);
    ASSERT_NE(iop.instinfo, nullptr);
    // The same word serves every row: it supplies the target, VSR 44, while the record looked up
    // above selects the kind of load. Nothing is fetched from simulated memory.
    iop.instbody = xx1(LXSDX, 44, 0, 0);
    VSX_Load_Data_To_Reg(&iop, bytes, c.n);
    EXPECT_EQ(m.sim.vsr_hi(44), c.hi) << c.record << " " << c.n;
    EXPECT_EQ(m.sim.vsr_lo(44), c.lo) << c.record << " " << c.n;
  }
  struct Store {
    const char* record;
    int n;
    uint8_t first, last;
  };
  const Store stores[] = {
      {"stxvd2x", 16, 0x10, 0x1F}, {"stxsdx", 8, 0x10, 0x17}, {"stxsdx", 4, 0x10, 0x13}};
  m.sim.set_vsr(44, 0x1011121314151617ull, 0x18191A1B1C1D1E1Full);
  for (const Store& s : stores) {
    IOPDesc iop;
    INITIAL_IOP(&iop, m.sim.T);
    iop.instinfo = Search_II_Table(m.sim.P->instrinfo_table, s.record);
    iop.instbody = xx1(STXSDX, 44, 0, 0);
    // Zeroed, so that a helper writing past n bytes is noticed by the check on out[n] below.
    uint8_t out[16] = {};
    VSX_Prepare_Store_Data(&iop, out, s.n);
    EXPECT_EQ(out[0], s.first) << s.record;
    EXPECT_EQ(out[s.n - 1], s.last) << s.record;
    // For n = 16 there is no byte after the image, and out[16] would be outside the array.
    if (s.n < 16) {
      EXPECT_EQ(out[s.n], 0) << s.record;
    }
  }
  // True only for a word-aligned address that is not doubleword-aligned, that is, 4 modulo 8:
  // 0x1004 leaves 4, 0x1008 leaves 0 and 0x1006 leaves 6.
  EXPECT_EQ(Is_EA_Odd_Word_Aligned(0x1004), 1);
  EXPECT_EQ(Is_EA_Odd_Word_Aligned(0x1008), 0);
  EXPECT_EQ(Is_EA_Odd_Word_Aligned(0x1006), 0);
}

}  // namespace

// Floating-point loads and stores as instruction words, in both byte orders:
// the D, X and update forms, single-precision conversion on the way in and
// out, the doubleword pairs, the word loads and the soft-patch flag of loaded
// single denormals.
#include "fp_words.h"

using namespace fpw;

namespace {

// The tests keep this base address in GPR5; displacements and index values are counted from it.
constexpr uint64_t D = SimMachine::DATA;

}  // namespace

// One body serves both addressing forms because the D-form displacement 16 and the X-form index
// 0x10 in GPR6 reach the same address. Expected values are the same in both byte orders, as memory
// is compared as a number of the operand's size and not byte by byte.
TEST_F(FpTest, LoadsAndStoresInBothByteOrders) {
  struct Case {
    const char* what;
    uint32_t word;
    int size;          // memory operand
    uint64_t memory;   // value at DATA + 0x10 before
    uint64_t frt_in;   // f4 before
    // Loads widen a single to its double pattern: the word 0x00000001 is 2^-149, so the exponent
    // field becomes 1023 - 149 = 874 = 0x36A. For the store rows this equals frt_in, since a store
    // leaves its source register alone.
    uint64_t frt_out;  // f4 after
    // A single store cuts the fraction instead of rounding it: 0.1 gives 0x3DCCCCCC, where
    // rounding to nearest would give 0x3DCCCCCD. For the load rows this equals the value placed
    // there before.
    uint64_t mem_out;  // value at DATA + 0x10 after
  } cases[] = {
      {"lfd", Encode_Instruction<II_lfd>({.frt = 4, .ra = 5, .d = 16}), 8, 0x400921FB54442D18ull, 0,
       0x400921FB54442D18ull, 0x400921FB54442D18ull},
      {"lfs widens", Encode_Instruction<II_lfs>({.frt = 4, .ra = 5, .d = 16}), 4, 0x3F800000, 0,
       ONE, 0x3F800000},
      {"lfs of a single denormal", Encode_Instruction<II_lfs>({.frt = 4, .ra = 5, .d = 16}), 4,
       0x00000001, 0, 0x36A0000000000000ull, 0x00000001},
      {"lfs of a single NaN", Encode_Instruction<II_lfs>({.frt = 4, .ra = 5, .d = 16}), 4,
       0xFFC00001, 0, 0xFFF8000020000000ull, 0xFFC00001},
      {"lfdx", Encode_Instruction<II_lfdx>({.frt = 4, .ra = 5, .rb = 6}), 8, 0xC000000000000000ull,
       0, 0xC000000000000000ull, 0xC000000000000000ull},
      {"lfsx", Encode_Instruction<II_lfsx>({.frt = 4, .ra = 5, .rb = 6}), 4, 0xC0000000, 0,
       0xC000000000000000ull, 0xC0000000},
      {"stfd stores the pattern", Encode_Instruction<II_stfd>({.frs = 4, .ra = 5, .d = 16}), 8, 0,
       0x7FF0000000000001ull, 0x7FF0000000000001ull, 0x7FF0000000000001ull},
      {"stfs of 0.1 drops the low fraction bits",
       Encode_Instruction<II_stfs>({.frs = 4, .ra = 5, .d = 16}), 4, 0, 0x3FB999999999999Aull,
       0x3FB999999999999Aull, 0x3DCCCCCC},
      {"stfs of a double denormal", Encode_Instruction<II_stfs>({.frs = 4, .ra = 5, .d = 16}), 4, 0,
       0x36A0000000000000ull, 0x36A0000000000000ull, 0x00000001},
      {"stfdx", Encode_Instruction<II_stfdx>({.frs = 4, .ra = 5, .rb = 6}), 8, 0, MINUS_ONE,
       MINUS_ONE, MINUS_ONE},
      {"stfsx", Encode_Instruction<II_stfsx>({.frs = 4, .ra = 5, .rb = 6}), 4, 0, MINUS_ONE,
       MINUS_ONE, 0xBF800000},
  };
  for (bool le : {true, false}) {
    for (const Case& c : cases) {
      // gtest calls SetUp once before the test body, so each further case calls it by hand to
      // start from fresh state.
      SetUp();
      sim.reset(le);
      sim.set_gpr(5, D);
      sim.set_gpr(6, 0x10);
      sim.store(D + 0x10, c.memory, c.size);
      sim.set_fpr(4, c.frt_in);
      sim.exec(c.word);
      EXPECT_FALSE(sim.interrupted()) << c.what << (le ? " LE" : " BE");
      EXPECT_EQ(sim.fpr(4), c.frt_out)
          << c.what << (le ? " LE" : " BE") << std::hex << " got " << sim.fpr(4);
      EXPECT_EQ(sim.load(D + 0x10, c.size), c.mem_out) << c.what << (le ? " LE" : " BE");
      EXPECT_EQ(sim.gpr(5), D) << c.what;
      // Storing the signalling NaN pattern, or dropping nonzero fraction bits in stfs, must leave
      // no exception bit behind.
      EXPECT_EQ(sim.fpscr(), 0u) << c.what;
    }
  }
}

// No data is stored first, because the tag depends on the length of the load and not on the value
// read.
TEST_F(FpTest, LoadTagsTheTargetByLength) {
  sim.set_gpr(5, D);
  sim.exec(Encode_Instruction<II_lfs>({.frt = 4, .ra = 5}));
  EXPECT_EQ(tag(4), ER_single_float);
  sim.exec(Encode_Instruction<II_lfd>({.frt = 4, .ra = 5}));
  EXPECT_EQ(tag(4), ER_double_float);
}

// The displacement 24 and the index 0x18 in GPR6 are equal, so all eight forms must leave DATA +
// 0x18 in the base register.
TEST_F(FpTest, UpdateForms) {
  struct Case {
    uint32_t word;
    int size;
  } cases[] = {{Encode_Instruction<II_lfdu>({.frt = 4, .ra = 5, .d = 24}), 8},
               {Encode_Instruction<II_lfsu>({.frt = 4, .ra = 5, .d = 24}), 4},
               {Encode_Instruction<II_lfdux>({.frt = 4, .ra = 5, .rb = 6}), 8},
               {Encode_Instruction<II_lfsux>({.frt = 4, .ra = 5, .rb = 6}), 4},
               {Encode_Instruction<II_stfdu>({.frs = 4, .ra = 5, .d = 24}), 8},
               {Encode_Instruction<II_stfsu>({.frs = 4, .ra = 5, .d = 24}), 4},
               {Encode_Instruction<II_stfdux>({.frs = 4, .ra = 5, .rb = 6}), 8},
               {Encode_Instruction<II_stfsux>({.frs = 4, .ra = 5, .rb = 6}), 4}};
  for (const auto& c : cases) {
    SetUp();
    sim.set_gpr(5, D);
    sim.set_gpr(6, 0x18);
    // 0x40000000 is 2.0 in single format, so the four-byte loads also end with TWO in f4.
    sim.store(D + 0x18, c.size == 8 ? TWO : 0x40000000, c.size);
    // Stores take TWO from here and leave it in place, which lets the same f4 check cover loads
    // and stores.
    sim.set_fpr(4, TWO);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << std::hex << c.word;
    EXPECT_EQ(sim.gpr(5), D + 0x18) << std::hex << c.word;
    EXPECT_EQ(sim.fpr(4), TWO) << std::hex << c.word;
  }
}

// With RA = 0 the base is the number zero and not the contents of GPR0, so the address is 48 =
// 0x30. By default the instruction runs and still writes that address to GPR0; with the option set
// it interrupts before either register changes.
TEST_F(FpTest, UpdateFormWithRaZero) {
  sim.store(0x30, ONE, 8);
  sim.exec(Encode_Instruction<II_lfdu>({.frt = 4, .d = 48}));
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.fpr(4), ONE);
  EXPECT_EQ(sim.gpr(0), 0x30u) << "GPR0 receives the effective address";

  SetUp();
  set_option(PO_INVALID_LFDUX_WHEN_RA_IS_0, true);
  sim.store(0x30, ONE, 8);
  sim.exec(Encode_Instruction<II_lfdu>({.frt = 4, .d = 48}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(4), 0u);
  EXPECT_EQ(sim.gpr(0), 0u);
}

TEST_F(FpTest, LoadOfASingleDenormalFlagsTheTarget) {
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  sim.set_gpr(5, D);
  sim.store(D, 0x00000001, 4);
  sim.set_fpscr(0x20);  // UE: a load flags regardless
  sim.exec(Encode_Instruction<II_lfs>({.frt = 4, .ra = 5}));
  EXPECT_TRUE(flagged(4));
  // This is the same number, 2^-149, in double format. The load length decides the flag, not the
  // value, and the double load also clears the flag that the lfs left on f4.
  sim.store(D, 0x36A0000000000000ull, 8);
  sim.exec(Encode_Instruction<II_lfd>({.frt = 4, .ra = 5}));
  EXPECT_FALSE(flagged(4)) << "a double load never flags";
}

TEST_F(FpTest, MemoryFaultLeavesTargetAndBaseAlone) {
  sim.set_msr(sim.msr() | 0x10);  // MSR[DR]: data translation on, nothing mapped
  sim.set_gpr(5, D);
  sim.set_fpr(4, ONE);
  // The displacement of 8 makes an early base update visible: GPR5 would then hold D + 8 instead
  // of D.
  sim.exec(Encode_Instruction<II_lfdu>({.frt = 4, .ra = 5, .d = 8}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(4), ONE);
  EXPECT_EQ(sim.gpr(5), D);
}

TEST_F(FpTest, DoublewordPairs) {
  for (bool le : {true, false}) {
    SetUp();
    sim.reset(le);
    sim.set_gpr(5, D);
    sim.set_gpr(6, 0x20);
    sim.store(D + 0x20, ONE, 8);
    sim.store(D + 0x28, TWO, 8);
    // One 16-byte operand: in little-endian mode the even register, its
    // more significant half, comes from EA + 8.
    uint64_t even = le ? TWO : ONE, odd = le ? ONE : TWO;
    // The DS field counts words, so 8 means 32 bytes and the address is D + 0x20, the same one
    // lfdpx reaches through GPR6 below.
    sim.exec(Encode_Instruction<II_lfdp>({.frt = 5, .ra = 5, .ds = 8}));  // odd FRT: the pair f4/f5
    EXPECT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.fpr(4), even) << le;
    EXPECT_EQ(sim.fpr(5), odd) << le;
    EXPECT_EQ(tag(4), ER_double_float);
    EXPECT_EQ(tag(5), ER_double_float);
    sim.exec(Encode_Instruction<II_lfdpx>({.frt = 6, .ra = 5, .rb = 6}));
    EXPECT_EQ(sim.fpr(6), even) << le;
    EXPECT_EQ(sim.fpr(7), odd) << le;
    // The store applies the same half order as the load, so memory gets back ONE then TWO in both
    // modes. In little-endian mode f4 holds TWO and goes to EA + 8 = D + 0x48.
    sim.exec(Encode_Instruction<II_stfdp>({.frs = 4, .ra = 5, .ds = 16}));
    EXPECT_EQ(sim.load(D + 0x40, 8), ONE);
    EXPECT_EQ(sim.load(D + 0x48, 8), TWO);
    // Offset 0x50 lies just past the 16 bytes written by stfdp, so the two stores cannot hide each
    // other's result.
    sim.set_gpr(6, 0x50);
    sim.exec(Encode_Instruction<II_stfdpx>({.frs = 6, .ra = 5, .rb = 6}));
    EXPECT_EQ(sim.load(D + 0x50, 8), ONE);
    EXPECT_EQ(sim.load(D + 0x58, 8), TWO);
  }
}

TEST_F(FpTest, WordLoads) {
  for (bool le : {true, false}) {
    SetUp();
    sim.reset(le);
    sim.set_gpr(5, D);
    sim.set_gpr(6, 4);
    sim.store(D + 4, 0x80000001, 4);
    // The tag is preset to a known value so that the check below can tell an untouched tag from a
    // rewritten one.
    sim.T->xx_vsxr[4].representation = ER_single_float;
    sim.exec(Encode_Instruction<II_lfiwax>({.frt = 4, .ra = 5, .rb = 6}));
    EXPECT_EQ(sim.fpr(4), 0xFFFFFFFF80000001ull) << le;
    EXPECT_EQ(tag(4), ER_single_float) << "word loads leave the tag";
    // The same word with bit 31 set now gets zeros in the upper half, where lfiwax copied the
    // sign.
    sim.exec(Encode_Instruction<II_lfiwzx>({.frt = 4, .ra = 5, .rb = 6}));
    EXPECT_EQ(sim.fpr(4), 0x0000000080000001ull) << le;
    sim.exec(
        Encode_Instruction<II_lfiwzx>({.frt = 4, .rb = 5}));  // RA = 0: the address is GPR5 alone
    EXPECT_EQ(sim.fpr(4), sim.load(D, 4)) << le;
  }
}

TEST_F(FpTest, LoadWithFloatingPointUnavailable) {
  sim.set_msr(sim.msr() & ~SimMachine::MSR_FP);
  sim.set_gpr(5, D);
  // Nonzero data waits at the address, so f4 staying 0 shows that the load did not complete.
  sim.store(D, ONE, 8);
  sim.exec(Encode_Instruction<II_lfdu>({.frt = 4, .ra = 5}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x800u);
  EXPECT_EQ(sim.gpr(5), D);
  EXPECT_EQ(sim.fpr(4), 0u);
}

TEST_F(FpTest, WordLoadGates) {
  struct Case {
    uint32_t word;
    uint64_t pcr;
    // The option to switch off for this case; PO_LAST stands for none.
    Processor_Option off;
    bool illegal;
  } cases[] = {
      {Encode_Instruction<II_lfiwzx>({.frt = 4, .ra = 5, .rb = 6}), 0x2, PO_LAST,
       true},  // the PCR-2.05 gate in problem state
      {Encode_Instruction<II_lfiwax>({.frt = 4, .ra = 5, .rb = 6}), 0x2, PO_LAST,
       false},  // lfiwax has no PCR gate
      {Encode_Instruction<II_lfiwax>({.frt = 4, .ra = 5, .rb = 6}), 0, PO_LFIWAX_SUPPORTED, true},
      {Encode_Instruction<II_lfiwzx>({.frt = 4, .ra = 5, .rb = 6}), 0, PO_LFIWZX_SUPPORTED, true},
      {Encode_Instruction<II_lfdp>({.frt = 4, .ra = 5}), 0,
       PO_FP_LOAD_STORE_DOUBLE_PAIR_INSTRUCTIONS_SUPPORTED, true},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.off != PO_LAST) set_option(c.off, false);
    sim.set_gpr(5, D);
    sim.store(D, 0x7, 8);
    problem_state(c.pcr);
    sim.exec(c.word);
    EXPECT_EQ(sim.interrupted(), c.illegal) << std::hex << c.word;
    // The loaded value is nonzero, so a zero f4 goes with an illegal instruction and a nonzero f4
    // with a completed load.
    EXPECT_EQ(sim.fpr(4) == 0, c.illegal) << std::hex << c.word;
    TearDown();
  }
}

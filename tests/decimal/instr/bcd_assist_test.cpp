// The fixed-point decimal-assist instructions on a whole machine: the carry
// digits of addg6s with the XER bits it writes, the two words of cbcdtd and
// cdtbcd, and their architecture-level gate.
#include "dfp_test_base.h"

using namespace dfpw;

namespace {

constexpr uint64_t XER_CARRIES = 0x0000FFFF00000000ull, XER_ANY = 0x800000ull,
                   XER_SO = 0x80000000ull;

}  // namespace

TEST_F(DfpTest, Addg6sSixesWhereNoCarryAndCarriesInXer) {
  struct Case {
    uint64_t a, b, result, carries;
  } cases[] = {
      {5, 5, 0x6666666666666666ull, 0},
      {9, 7, 0x6666666666666660ull, 1ull << 32},
      {0x0123456789012345ull, 0x9999999999999999ull, 0x6666660000666666ull, 0x000003C000000000ull},
      {~0ull, 1, 0, XER_CARRIES},
  };
  for (const Case& c : cases) {
    restart();
    sim.set_gpr(1, c.a);
    sim.set_gpr(2, c.b);
    sim.set_xer(XER_SO | XER_CARRIES | XER_ANY);
    sim.exec(Encode_Instruction<II_addg6s>({.rt = 3, .ra = 1, .rb = 2}));
    ASSERT_TRUE(completed()) << std::hex << c.a;
    EXPECT_EQ(sim.gpr(3), c.result) << std::hex << c.a;
    EXPECT_EQ(sim.xer() & (XER_CARRIES | XER_ANY | XER_SO),
              XER_SO | c.carries | (c.carries ? XER_ANY : 0))
        << std::hex << c.a;
  }
}

TEST_F(DfpTest, DecletsAndDigitsWordByWord) {
  sim.set_gpr(1, 0x0012345600000999ull);
  sim.exec(Encode_Instruction<II_cbcdtd>({.rs = 1, .ra = 2}));
  ASSERT_TRUE(completed());
  EXPECT_EQ(sim.gpr(2), 0x00028E56000000FFull);
  sim.exec(Encode_Instruction<II_cdtbcd>({.rs = 2, .ra = 3}));
  EXPECT_EQ(sim.gpr(3), 0x0012345600000999ull);

  // Word bits the instructions ignore.
  sim.set_gpr(1, 0xFFF000FFFFF000FFull);
  sim.exec(Encode_Instruction<II_cdtbcd>({.rs = 1, .ra = 2}));
  EXPECT_EQ(sim.gpr(2), 0x0000099900000999ull);
}

TEST_F(DfpTest, DecimalAssistPcrGate) {
  // The target is RA for the conversions, RT for addg6s.
  for (uint32_t word : {Encode_Instruction<II_cdtbcd>({.rs = 1, .ra = 3}),
                        Encode_Instruction<II_cbcdtd>({.rs = 1, .ra = 3}),
                        Encode_Instruction<II_addg6s>({.rt = 3, .ra = 1, .rb = 1})}) {
    restart();
    sim.set_gpr(1, 0x999);
    sim.set_gpr(3, SENTINEL);
    problem_state(0x2);
    sim.exec(word);
    EXPECT_TRUE(sim.interrupted()) << std::hex << word;
    EXPECT_EQ(sim.gpr(3), SENTINEL) << std::hex << word;
  }
}

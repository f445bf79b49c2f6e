// The floating-point frame and the double-precision family, run as
// instruction words on a whole machine: availability and option gates, the
// order of CR1, summary bits and the enabled-exception interrupt, the target's
// representation tag, the double-precision edge cases, the divide test, and a
// comparison of the arithmetic with the host's IEEE arithmetic in every
// rounding mode.
#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

#include "fp_words.h"

using namespace fpw;

namespace {

// Runs floating-point instructions from encoded words and checks everything they may touch:
// target, FPSCR, CR, representation tag and interrupt state. A test resets the machine through
// SetUp(), loads FPRs, FPSCR, MSR and options, executes one word and reads the state back. Table
// tests and multi-part tests call SetUp() again between cases, because the machine is shared and a
// stopped run has to be restarted. SENTINEL is put in the target wherever an instruction is
// expected to leave it unwritten. The random test takes its expected values from the host's
// arithmetic instead of a table.
constexpr uint64_t SENTINEL = 0x1234567812345678ull;
constexpr uint64_t FP_UNAVAILABLE = 0x800, PROGRAM = 0x700, HV_FACILITY = 0xF80;

uint64_t bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}
double dbl(uint64_t u) {
  double d;
  std::memcpy(&d, &u, 8);
  return d;
}

}  // namespace

TEST_F(FpTest, RecordFormCopiesCr1BeforeTheEnabledExceptionInterrupt) {
  sim.set_fpscr(0x08);  // XE
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0 | SimMachine::MSR_FE1);
  sim.set_fpr(1, ONE);
  // The addend is far below half a unit in the last place of 1.0, so the sum rounds back to 1.0
  // with FR clear. The expected 0xC2024008 is FX, FEX, XX, FI, the positive normal class 0x4000
  // and XE.
  sim.set_fpr(2, 0x3C30000000000000ull);  // 2^-60: 1 + 2^-60 is inexact
  sim.exec(Encode_Instruction<II_fadd_dot>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), PROGRAM);
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);
  EXPECT_EQ(sim.fpr(4), ONE) << "an enabled inexact exception keeps the written result";
  EXPECT_EQ(sim.cr_field(1), 0xCu) << "FX and FEX";
  EXPECT_EQ(sim.fpscr() & 0xFFFFFFFF, 0xC2024008u);
}

TEST_F(FpTest, UnavailableFloatingPointChangesNothing) {
  struct Case {
    const char* what;
    uint64_t msr_clear;
    uint64_t hfscr;
    uint64_t vector;  // 0: the instruction runs
  } cases[] = {
      {"MSR[FP] clear", SimMachine::MSR_FP, ~0ull, FP_UNAVAILABLE},
      {"HFSCR[FP] clear in problem state", 0, ~1ull, HV_FACILITY},
      {"HFSCR is not consulted in hypervisor state", 0, ~1ull, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_msr(sim.msr() & ~c.msr_clear);
    // The second and third rows load the same HFSCR value and differ in this call, so together
    // they show that the privilege state decides whether HFSCR counts.
    if (c.vector == HV_FACILITY) problem_state(0);
    sim.T->_HFSCR.value = c.hfscr;
    sim.set_fpr(1, ONE);
    sim.set_fpr(2, ONE);
    sim.set_fpr(4, SENTINEL);
    sim.set_fpscr(0x3);
    sim.exec(Encode_Instruction<II_fadd>({.frt = 4, .fra = 1, .frb = 2}));
    if (c.vector) {
      EXPECT_TRUE(sim.interrupted()) << c.what;
      EXPECT_EQ(sim.vector(), c.vector) << c.what;
      EXPECT_EQ(sim.fpr(4), SENTINEL) << c.what;
      EXPECT_EQ(sim.fpscr(), 0x3u) << c.what;
    } else {
      EXPECT_FALSE(sim.interrupted()) << c.what;
      EXPECT_EQ(sim.fpr(4), TWO) << c.what;
    }
  }
}

// An ftdiv that runs comes first and leaves 8 in CR field 3, so a CR of 0 after the refused ones
// shows that they wrote nothing.
TEST_F(FpTest, OptionAndCompatibilityGates) {
  sim.set_fpr(1, ONE);
  sim.set_fpr(2, ONE);
  sim.set_cr(0);
  sim.exec(Encode_Instruction<II_ftdiv>({.bf = 3, .fra = 1, .frb = 2}));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.cr_field(3), 0x8u);

  // The PCR-2.05 gate: problem state with PCR bit 0x2.
  sim.set_cr(0);
  problem_state(0x2);
  sim.exec(Encode_Instruction<II_ftdiv>({.bf = 3, .fra = 1, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.cr(), 0u);

  // An unconfigured instruction.
  SetUp();
  set_option(PO_FTDIV_SUPPORTED, false);
  sim.exec(Encode_Instruction<II_ftdiv>({.bf = 3, .fra = 1, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.cr(), 0u);

  // The same under the stop option: the run stops, no interrupt is taken.
  SetUp();
  // This option is saved a second time in the same test. TearDown() restores the newest entry
  // first, so the value saved by the first call is written last and stands.
  set_option(PO_FTDIV_SUPPORTED, false);
  set_option(PO_STOP_ON_ILLEGAL_INSTRUCTION, true);
  sim.exec(Encode_Instruction<II_ftdiv>({.bf = 3, .fra = 1, .frb = 2}));
  EXPECT_EQ(sim.pc(), SimMachine::CODE) << "the instruction neither completes nor interrupts";
  EXPECT_EQ(sim.srr0(), 0u);
  EXPECT_EQ(sim.cr(), 0u);

  // Floating point not implemented at all.
  SetUp();
  set_option(PO_FLOATING_POINT_SUPPORTED, false);
  sim.set_fpr(4, SENTINEL);
  sim.exec(Encode_Instruction<II_fadd>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpr(4), SENTINEL);
}

TEST_F(FpTest, TargetRepresentationTag) {
  sim.set_fpr(1, ONE);
  sim.set_fpr(2, ONE);
  sim.exec(Encode_Instruction<II_fadd>({.frt = 4, .fra = 1, .frb = 2}));
  EXPECT_EQ(tag(4), ER_double_float);
  EXPECT_EQ(sim.vsr_lo(4), 0u) << "an FPR write clears the low doubleword";
  // ER_integer differs both from the ER_none that SetUp() leaves and from the ER_double_float of
  // an FPR write, so either kind of retagging would show.
  sim.T->xx_vsxr[3].representation = ER_integer;
  sim.exec(Encode_Instruction<II_ftdiv>({.bf = 3, .fra = 1, .frb = 2}));
  EXPECT_EQ(tag(3), ER_integer) << "the divide test writes a CR field, not VSR 3";
}

// Double-precision edge cases: FRA = f1, FRB = f2, FRC = f3, FRT = f4.
TEST_F(FpTest, DoublePrecisionEdgeCases) {
  struct Case {
    const char* what;
    uint32_t word;
    // The second factor is c, not b: the fused forms compute a x c plus or minus b, so fmsub 2 x 1
    // - 2 has a = 2, c = 1 and b = 2.
    uint64_t a, b, c;
    uint32_t fpscr_in;
    // SENTINEL marks the rows where an enabled invalid operation or zero divide withholds the
    // result. A NaN operand comes back with its quiet bit set and its sign kept, even from the
    // negating forms: SIG_NAN 0x7FF4000000000000 becomes 0x7FFC000000000000.
    uint64_t frt;
    // FR is 0x40000, FI is 0x20000 and the result class sits in 0x1F000. For 0 x inf, 0xA0111000
    // is FX, VX, VXIMZ (0x100000) and the quiet NaN class 0x11000. The two overflows toward zero
    // differ in FR: 0x92064001 for fmul, 0x92024001 for fdiv.
    uint32_t fpscr_out;
  } cases[] = {
      {"fsub keeps a NaN subtrahend's sign",
       Encode_Instruction<II_fsub>({.frt = 4, .fra = 1, .frb = 2}), ONE, 0xFFF8000000000001ull, 0,
       0, 0xFFF8000000000001ull, 0x00011000},
      {"fsub x - x toward -inf is -0", Encode_Instruction<II_fsub>({.frt = 4, .fra = 1, .frb = 2}),
       ONE, ONE, 0, 3, NEG_ZERO, 0x00012003},
      {"fsub x - x to nearest is +0", Encode_Instruction<II_fsub>({.frt = 4, .fra = 1, .frb = 2}),
       ONE, ONE, 0, 0, POS_ZERO, 0x00002000},
      {"fadd inexact", Encode_Instruction<II_fadd>({.frt = 4, .fra = 1, .frb = 2}), ONE,
       0x3C30000000000000ull, 0, 0, ONE, 0x82024000},
      {"fmul 0 x inf", Encode_Instruction<II_fmul>({.frt = 4, .fra = 1, .frc = 3}), POS_ZERO, 0,
       POS_INF, 0, QUIET_NAN, 0xA0111000},
      {"fmadd inf x 0 + qNaN",
       Encode_Instruction<II_fmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), POS_INF, QUIET_NAN,
       POS_ZERO, 0, QUIET_NAN, 0xA0111000},
      {"fmadd inf x 0 + qNaN, VE",
       Encode_Instruction<II_fmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), POS_INF, QUIET_NAN,
       POS_ZERO, 0x80, SENTINEL, 0xE0100080},
      {"fmadd inf x 0 + sNaN sets both causes",
       Encode_Instruction<II_fmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), POS_INF, SIG_NAN,
       POS_ZERO, 0, 0x7FFC000000000000ull, 0xA1111000},
      {"fmadd qNaN x sNaN", Encode_Instruction<II_fmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}),
       0x7FF8000000000002ull, ONE, SIG_NAN, 0, 0x7FF8000000000002ull, 0xA1011000},
      {"fmadd sNaN addend is quieted",
       Encode_Instruction<II_fmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), ONE,
       0x7FF0000000000005ull, ONE, 0, 0x7FF8000000000005ull, 0xA1011000},
      {"fnmadd of an exact +0 is -0",
       Encode_Instruction<II_fnmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), ONE, POS_ZERO,
       POS_ZERO, 0, NEG_ZERO, 0x00012000},
      {"fnmadd keeps a NaN's sign",
       Encode_Instruction<II_fnmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), ONE,
       0xFFF8000000000003ull, ONE, 0, 0xFFF8000000000003ull, 0x00011000},
      {"fnmsub returns a NaN addend unnegated",
       Encode_Instruction<II_fnmsub>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), ONE,
       0x7FF8000000000004ull, ONE, 0, 0x7FF8000000000004ull, 0x00011000},
      {"fmsub 2 x 1 - 2 is +0",
       Encode_Instruction<II_fmsub>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), TWO, TWO, ONE, 0,
       POS_ZERO, 0x00002000},
      {"fnmsub 1 x 1 - 2 is +1",
       Encode_Instruction<II_fnmsub>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}), ONE, TWO, ONE, 0,
       ONE, 0x00004000},
      {"fdiv by zero, ZE", Encode_Instruction<II_fdiv>({.frt = 4, .fra = 1, .frb = 2}), ONE,
       POS_ZERO, 0, 0x10, SENTINEL, 0xC4000010},
      {"fdiv by zero", Encode_Instruction<II_fdiv>({.frt = 4, .fra = 1, .frb = 2}), ONE, POS_ZERO,
       0, 0, POS_INF, 0x84005000},
      {"fdiv -1 by zero", Encode_Instruction<II_fdiv>({.frt = 4, .fra = 1, .frb = 2}), MINUS_ONE,
       POS_ZERO, 0, 0, NEG_INF, 0x84009000},
      {"fdiv 0 / 0", Encode_Instruction<II_fdiv>({.frt = 4, .fra = 1, .frb = 2}), POS_ZERO,
       POS_ZERO, 0, 0, QUIET_NAN, 0xA0211000},
      {"fadd inf - inf", Encode_Instruction<II_fadd>({.frt = 4, .fra = 1, .frb = 2}), POS_INF,
       NEG_INF, 0, 0, QUIET_NAN, 0xA0811000},
      {"fmul overflow", Encode_Instruction<II_fmul>({.frt = 4, .fra = 1, .frc = 3}),
       0x7FE0000000000000ull, 0, TWO, 0, POS_INF, 0x92065000},
      {"fmul overflow toward zero", Encode_Instruction<II_fmul>({.frt = 4, .fra = 1, .frc = 3}),
       0x7FE0000000000000ull, 0, TWO, 1, 0x7FEFFFFFFFFFFFFFull, 0x92064001},
      {"fdiv overflow toward zero leaves FR clear",
       Encode_Instruction<II_fdiv>({.frt = 4, .fra = 1, .frb = 2}), 0x7FE0000000000000ull,
       0x3FE0000000000000ull, 0, 1, 0x7FEFFFFFFFFFFFFFull, 0x92024001},
      {"fmul underflow to a denormal", Encode_Instruction<II_fmul>({.frt = 4, .fra = 1, .frc = 3}),
       MIN_NORMAL, 0, 0x3FE0000000000000ull, 0, 0x0008000000000000ull, 0x00014000},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_fpr(1, c.a);
    sim.set_fpr(2, c.b);
    sim.set_fpr(3, c.c);
    sim.set_fpr(4, SENTINEL);
    sim.set_fpscr(c.fpscr_in);
    sim.exec(c.word);
    // FEX comes on in the VE and ZE rows, but this test sets neither MSR[FE0] nor MSR[FE1], so no
    // program interrupt follows.
    EXPECT_FALSE(sim.interrupted()) << c.what;
    EXPECT_EQ(sim.fpr(4), c.frt) << c.what;
    EXPECT_EQ(sim.fpscr(), c.fpscr_out) << c.what << std::hex << " fpscr " << sim.fpscr();
  }
}

TEST_F(FpTest, DivideTest) {
  struct Case {
    uint64_t a, b;
    // The 8 is set in each row. The 4 goes with a zero, denormal or infinite divisor or an
    // infinite dividend. The 2 is set in those rows too, and also for a NaN or extreme exponents:
    // 2^1023 over 2^-1020 differs by 2043.
    uint32_t field;
  } cases[] = {
      {ONE, MIN_NORMAL, 0xA},  // divisor exponent at most 1
      {ONE, DENORM, 0xE},      // denormal divisor
      {ONE, ONE, 0x8},
      {POS_ZERO, 0x7E70000000000000ull, 0x8},  // 2^1000: exponent rules need a nonzero dividend
      {ONE, 0x7E70000000000000ull, 0x8},
      {0x7FE0000000000000ull, 0x0030000000000000ull, 0xA},  // exponent difference too large
      {QUIET_NAN, ONE, 0xA},
      {ONE, POS_INF, 0xE},
      {ONE, POS_ZERO, 0xE},
      {POS_INF, ONE, 0xE},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_fpr(1, c.a);
    sim.set_fpr(2, c.b);
    // VE is on, so an invalid operation raised for the NaN or infinity rows would be visible in
    // the FPSCR.
    sim.set_fpscr(0x80);
    sim.exec(Encode_Instruction<II_ftdiv>({.bf = 5, .fra = 1, .frb = 2}));
    EXPECT_EQ(sim.cr_field(5), c.field) << std::hex << c.a << " / " << c.b;
    // Field 5 occupies 0xF00 of the CR; the other seven fields must stay 0.
    EXPECT_EQ(sim.cr() & ~0xF00u, 0u);
    EXPECT_EQ(sim.fpscr(), 0x80u) << "the divide test leaves the FPSCR alone";
  }
}

// Random operands against the host's IEEE arithmetic (fused forms through
// fma), in all four rounding modes: catches operand-field and sign mix-ups.
TEST_F(FpTest, ArithmeticAgreesWithTheHost) {
  std::mt19937_64 rng(12345);
  auto operand = [&]() {
    uint64_t sign = rng() & 0x8000000000000000ull;
    // Unbiased exponents run from -40 to 39, so the operands are normal numbers and their products
    // and quotients stay far from overflow and underflow.
    uint64_t exp = 1023 - 40 + rng() % 80;
    return sign | exp << 52 | (rng() & 0x000FFFFFFFFFFFFFull);
  };
  // Indexed by RN: 0 nearest, 1 toward zero, 2 up, 3 down.
  const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
  struct Op {
    const char* name;
    uint32_t word;
    // Takes the operands in register order, so the fused forms hand c to fma as the second factor.
    // The negated forms change the sign after rounding: in a directed mode -fma(a, c, b) can
    // differ from fma(-a, c, -b), which rounds the already negated value.
    double (*host)(double a, double b, double c);
  } ops[] = {
      {"fadd", Encode_Instruction<II_fadd>({.frt = 4, .fra = 1, .frb = 2}),
       [](double a, double b, double) { return a + b; }},
      {"fsub", Encode_Instruction<II_fsub>({.frt = 4, .fra = 1, .frb = 2}),
       [](double a, double b, double) { return a - b; }},
      {"fmul", Encode_Instruction<II_fmul>({.frt = 4, .fra = 1, .frc = 3}),
       [](double a, double, double c) { return a * c; }},
      {"fdiv", Encode_Instruction<II_fdiv>({.frt = 4, .fra = 1, .frb = 2}),
       [](double a, double b, double) { return a / b; }},
      {"fmadd", Encode_Instruction<II_fmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}),
       [](double a, double b, double c) { return std::fma(a, c, b); }},
      {"fmsub", Encode_Instruction<II_fmsub>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}),
       [](double a, double b, double c) { return std::fma(a, c, -b); }},
      {"fnmadd", Encode_Instruction<II_fnmadd>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}),
       [](double a, double b, double c) { return -std::fma(a, c, b); }},
      {"fnmsub", Encode_Instruction<II_fnmsub>({.frt = 4, .fra = 1, .frb = 2, .frc = 3}),
       [](double a, double b, double c) { return -std::fma(a, c, -b); }},
  };
  for (int rn = 0; rn < 4; rn++) {
    for (const Op& op : ops) {
      for (int i = 0; i < 40; i++) {
        uint64_t a = operand(), b = operand(), c = operand();
        // The volatile operands are read in the host call, after fesetround, so the arithmetic
        // cannot be evaluated early under another mode.
        volatile double va = dbl(a), vb = dbl(b), vc = dbl(c);
        std::fesetround(modes[rn]);
        double want = op.host(va, vb, vc);
        // Goes back to nearest before the simulator runs, and before a failed ASSERT_EQ can leave
        // the function with a directed mode still set.
        std::fesetround(FE_TONEAREST);
        sim.set_fpr(1, a);
        sim.set_fpr(2, b);
        sim.set_fpr(3, c);
        sim.set_fpscr((uint64_t)rn);
        sim.exec(op.word);
        // Compares bit patterns, not values, so a zero of the wrong sign would count as a
        // difference.
        ASSERT_EQ(sim.fpr(4), bits(want))
            << op.name << " RN=" << rn << std::hex << " a=" << a << " b=" << b << " c=" << c;
      }
    }
  }
}

// The soft-patch checks named by the records: an arithmetic-class instruction
// with a flagged source is stopped before it changes anything; a store goes
// on to its access (which the memory layer refuses while an interrupt is
// queued) and the interrupt is taken.
TEST_F(FpTest, SoftPatchChecks) {
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  // A 0 bit in this map flags a register, with f0 at the top bit, so the complement of one shifted
  // bit flags a single register.
  sim.T->_FPR_INVALID_MAP.value = ~(0x8000000000000000ull >> 2);  // f2 flagged
  // The low byte 0xFF would turn on the enables, NI and RN if the move went ahead, so an FPSCR
  // still at 3 shows that it was stopped.
  sim.set_fpr(2, 0x00000000000000FFull);
  sim.set_fpscr(0x3);
  // Assembled by hand: primary opcode 63, FLM 0xFF, FRB 2, extended opcode 711.
  sim.exec(63u << 26 | 0xFFu << 17 | 2u << 11 | 711u << 1);  // mtfsf 0xff,f2
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.fpscr(), 0x3u) << "mtfsf of a flagged source changes nothing";

  SetUp();
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  sim.T->_FPR_INVALID_MAP.value = ~(0x8000000000000000ull >> 4);  // f4 flagged
  sim.set_fpr(4, 0x0123456789ABCDEFull);
  sim.set_gpr(5, SimMachine::DATA + 0xFFC);                    // the doubleword crosses a page
  sim.exec(Encode_Instruction<II_stfd>({.frs = 4, .ra = 5}));  // stfd f4,0(r5)
  EXPECT_TRUE(sim.interrupted());

  SetUp();
  set_option(PO_SUPPORTS_FP_SOFTPATCH, true);
  // The same page-crossing store, with the map at all ones as SetUp() left it, shows that the flag
  // and not the crossing alone causes the interrupt.
  sim.set_fpr(4, 0x0123456789ABCDEFull);
  sim.set_gpr(5, SimMachine::DATA + 0xFFC);
  sim.exec(Encode_Instruction<II_stfd>({.frs = 4, .ra = 5}));
  EXPECT_FALSE(sim.interrupted()) << "an unflagged source stores without a soft patch";
  EXPECT_EQ(sim.load(SimMachine::DATA + 0xFFC, 8), 0x0123456789ABCDEFull);
}

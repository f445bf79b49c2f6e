// Vector decimal instructions: the decimal adder model on its own, then the
// instructions as single words where they differ from the obvious reading:
// zero results and their signs, invalid operands (whose digits the adder
// model decides), CR6 taken from the source for the shifts and truncations,
// conversions at their limits, and the gates.
#include "exec/iop_pool.h"
#include "foundation/processor_options.h"
#include "processor/exception.h"
#include "vector/vec_bcd.h"
#include "vquad_util.h"

namespace {

using namespace vquad;

// Register numbers shared by the tests that execute instructions: T is the target, A and B the
// sources. They are distinct, so the target can be given a marker without disturbing an operand.
constexpr int T = 4, A = 1, B = 2;
// Marker for the target before each run. Its halves differ, and no row expects it as a result;
// Gates uses it to tell whether the instruction wrote at all.
constexpr V128 OLD{0x1111111111111111, 0x2222222222222222};
// The largest magnitude the format holds: 31 nines, then the sign code, C for plus or D for minus,
// in the last nibble. One more unit in the same direction overflows to zero digits.
constexpr V128 NINES_P{0x9999999999999999, 0x999999999999999C},
    NINES_M{0x9999999999999999, 0x999999999999999D};

// Reading-order digit arrays of a small value: the digits right-aligned in
// elements 0-30, the sign code in element 31.
struct Number {
  // Zero-initialised, so elements to the left of a short number are already leading zeros.
  uint8_t d[32] = {};
};
// Builds a digit array from text. The text may have at most 31 characters, as a longer one would
// index below element 0; an empty text gives zero with the given sign.
Number number(const char* digits, uint8_t sign) {
  Number n;
  int len = 0;
  while (digits[len]) len++;
  // Goes from the last character to the first: "123" puts 3 in element 30, 2 in 29 and 1 in 28.
  for (int i = 0; i < len; i++) {
    char c = digits[len - 1 - i];
    // Capital letters give values from 10 up, which is how a row makes an invalid digit: in "1A3"
    // the middle element becomes 10.
    n.d[30 - i] = uint8_t(c >= 'A' ? c - 'A' + 10 : c - '0');
  }
  n.d[31] = sign;
  return n;
}

TEST(VectorBcdAdder, ModelCases) {
  // Local to this test and separate from the Case further down. In cr, 8 is LT, 4 GT, 2 EQ and 1
  // SO; an invalid operand gives 1 alone. For "1A3 + 1" the digits still follow from the adder: 3
  // + 1 = 4, A counts as ten and leaves 0 with a carry, 1 + 1 = 2, so 204.
  struct Case {
    const char* what;
    const char *a, *b;
    uint8_t sa, sb;
    int subtract, ps;
    const char* result;
    uint8_t sign, cr;
  } cases[] = {
      {"123 + 456", "123", "456", 0xC, 0xC, 0, 0, "579", 0xC, 0x4},
      {"5 - 5", "5", "5", 0xC, 0xC, 1, 0, "0", 0xC, 0x2},
      {"1 + 31 nines", "1", "9999999999999999999999999999999", 0xC, 0xC, 0, 0, "0", 0xC, 0x5},
      {"3 - 5", "3", "5", 0xC, 0xC, 1, 0, "2", 0xD, 0x8},
      {"3 + (-5), preferred sign", "3", "5", 0xC, 0xD, 0, 1, "2", 0xD, 0x8},
      {"1A3 + 1: invalid digit", "1A3", "1", 0xC, 0xC, 0, 0, "204", 0xC, 0x1},
      {"0 + (-0)", "0", "0", 0xC, 0xD, 0, 0, "0", 0xC, 0x2},
      {"-7 - (-2)", "7", "2", 0xD, 0xB, 1, 1, "5", 0xD, 0x8},
      {"sign code 9 reads as minus: 12 - 3, invalid", "12", "3", 0x9, 0xC, 0, 0, "9", 0xD, 0x1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Number a = number(c.a, c.sa), b = number(c.b, c.sb), want = number(c.result, c.sign);
    // cr starts at a value no row expects, so a call that left it unwritten would fail.
    uint8_t r[32], cr = 0xFF;
    DX_bcdadd(r, &cr, a.d, b.d, c.subtract, c.ps);
    EXPECT_EQ(cr, c.cr);
    // All 32 elements are compared, which includes the sign in element 31.
    for (int i = 0; i < 32; i++) EXPECT_EQ(r[i], want.d[i]) << "element " << i;
  }
}

TEST(VectorBcdAdder, DigitSerialSubtractBorrows) {
  uint8_t a[32] = {}, b[32] = {}, r[32] = {}, borrow = 0;
  // Here significance rises with the index, the reverse of Number's order: element 1 is the lowest
  // digit used.
  a[1] = 3;
  b[1] = 5;
  BCDsub(r, &borrow, a, b);
  EXPECT_EQ(r[1], 8);
  // 3 - 5 gives 8 and borrows; each higher digit is then 0 - 0 - 1, which gives 9 and borrows
  // again.
  for (int k = 2; k < 32; k++) EXPECT_EQ(r[k], 9) << k;
  // The borrow leaves the top digit as FF rather than 1, meaning the result is the ten's
  // complement of the true difference.
  EXPECT_EQ(borrow, 0xFF);
}

// One instruction run for VectorBcd::run. Forms with a single source pass {} for a, which zeroes
// that register; cr6 is the 4-bit value of field 6.
struct Case {
  const char* what;
  uint32_t word;
  V128 a, b;
  V128 result;
  uint32_t cr6;
};

class VectorBcd : public VquadTest {
 protected:
  // Shared by the table tests: loads both sources and the marker, executes the word, then checks
  // the target, CR6 and the rest of CR. A fatal failure returns from this helper only, so the
  // caller's remaining rows still run.
  void run(const Case& c) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    set_vr(A, c.a);
    set_vr(B, c.b);
    set_vr(T, OLD);
    sim.set_cr(0x12345678);
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(vr(T), c.result);
    EXPECT_EQ(sim.cr_field(6), c.cr6);
    // Field 6 is masked out, because every instruction here may change it; the other seven fields
    // must keep their start values.
    EXPECT_EQ(sim.cr() & ~0xF0u, 0x12345608u);
  }
};

// byte 7 / halfword 3 of VRA
constexpr V128 count(int n) { return {uint64_t(n) & 0xFFFF, 0}; }

TEST_F(VectorBcd, AddAndSubtract) {
  // ps selects the code for a plus result, C for 0 and F for 1. Minus results get D either way.
  auto add = [](int ps) { return bcd(BCDADD, T, A, B, ps); };
  auto sub = [](int ps) { return bcd(BCDSUB, T, A, B, ps); };
  const Case cases[] = {
      {"31 nines + 1: zero, GT and SO", add(0), NINES_P, {0, 0x1C}, {0, 0xC}, 0x5},
      {"31 nines + 1, preferred sign", add(1), NINES_P, {0, 0x1A}, {0, 0xF}, 0x5},
      {"-(31 nines) - 1: minus zero, LT and SO", add(0), NINES_M, {0, 0x1B}, {0, 0xD}, 0x9},
      {"-0 + +0 is +0", add(0), {0, 0xD}, {0, 0xC}, {0, 0xC}, 0x2},
      {"-0 + -0 is +0", add(1), {0, 0xD}, {0, 0xB}, {0, 0xF}, 0x2},
      {"7 - 7 is +0", sub(0), {0, 0x7D}, {0, 0x7D}, {0, 0xC}, 0x2},
      {"5 - 7", sub(0), {0, 0x5C}, {0, 0x7C}, {0, 0x2D}, 0x8},
      {"-5 - (-7)", sub(1), {0, 0x5D}, {0, 0x7B}, {0, 0x2F}, 0x4},
      {"123 + (-456)", add(0), {0, 0x123A}, {0, 0x456D}, {0, 0x333D}, 0x8},
      {"sign code 9: invalid, adder digits", add(0), {0, 0x1239}, {0, 0x1C}, {0, 0x122D}, 0x1},
      {"digit A: invalid, adder digits", add(0), {0, 0x1A3C}, {0, 0x1C}, {0, 0x204C}, 0x1},
  };
  for (const Case& c : cases) run(c);
}

// The hardware adder model, when the processor asks for it, gives the same
// results as the digit-serial path on valid operands.
TEST_F(VectorBcd, HardwareRoutinesOptionAgrees) {
  const uint32_t saved = sim.P->options[PO_ENABLE_VMX_BCD_HARDWARE_ROUTINES];
  // Covers overflow in both directions, both zeros, the sign codes B, C, D and F, and a number
  // that crosses the doubleword boundary. All are valid, since agreement is only expected there.
  const V128 values[] = {
      NINES_P, NINES_M, {0, 0xD}, {0, 0xC}, {0, 0x5C}, {0, 0x7B}, {0x12, 0x3456789012345F}};
  for (uint32_t base : {uint32_t(BCDADD), uint32_t(BCDSUB)})
    for (const V128& a : values)
      for (const V128& b : values) {
        V128 res[2];
        uint32_t cr[2];
        // Pass 0 is the digit-serial path and pass 1 the hardware model, each from a fresh reset
        // with reloaded operands. The two are compared with each other only; the fixed expected
        // values are in AddAndSubtract.
        for (int hw = 0; hw < 2; hw++) {
          sim.reset(true);
          sim.P->options[PO_ENABLE_VMX_BCD_HARDWARE_ROUTINES] = uint32_t(hw);
          set_vr(A, a);
          set_vr(B, b);
          sim.exec(bcd(base, T, A, B, 1));
          res[hw] = vr(T);
          cr[hw] = sim.cr_field(6);
        }
        EXPECT_EQ(res[0], res[1]) << a << " " << b << " base " << std::hex << base;
        EXPECT_EQ(cr[0], cr[1]) << a << " " << b << " base " << std::hex << base;
      }
  // Puts the shared machine's option back for later tests; nothing above can leave the test early.
  sim.P->options[PO_ENABLE_VMX_BCD_HARDWARE_ROUTINES] = saved;
}

TEST_F(VectorBcd, ShiftRoundAndTruncate) {
  // Each source serves one rule. 15 and 14 lie on either side of the rounding limit, 999 makes the
  // rounding carry through all digits (99 and a dropped 9 give 100), and big has a nonzero
  // leftmost digit, so a left shift by 1 loses it and sets SO.
  const V128 v123{0, 0x123C}, v15{0, 0x15C}, v14{0, 0x14C}, m999{0, 0x999D},
      big{0x1000000000000000, 0x1C};
  // Positive counts shift left, negative ones right. CR6 describes the source: shifting 123 by
  // -128 leaves zero digits but still reports GT. Digits pushed out on the right don't set SO,
  // those lost on the left or by truncation do.
  const Case cases[] = {
      {"shift left 2", bcd(BCDS, T, A, B, 0), count(2), v123, {0, 0x12300C}, 0x4},
      {"shift right 1", bcd(BCDS, T, A, B, 1), count(-1), v123, {0, 0x12F}, 0x4},
      {"shift by -128: zero digits, CR6 from the source",
       bcd(BCDS, T, A, B, 0),
       count(-128),
       v123,
       {0, 0xC},
       0x4},
      {"digits lost on the left: SO", bcd(BCDS, T, A, B, 0), count(1), big, {0, 0x10C}, 0x5},
      {"15 rounded right by 1 is 2", bcd(BCDSR, T, A, B, 0), count(-1), v15, {0, 0x2C}, 0x4},
      {"14 rounded right by 1 is 1", bcd(BCDSR, T, A, B, 0), count(-1), v14, {0, 0x1C}, 0x4},
      {"-999 rounded right by 1 is -100",
       bcd(BCDSR, T, A, B, 0),
       count(-1),
       m999,
       {0, 0x100D},
       0x8},
      {"truncate to 0 digits: all cleared, SO",
       bcd(BCDTRUNC, T, A, B, 0),
       count(0),
       v123,
       {0, 0xC},
       0x5},
      {"truncate to 31 digits: sign only",
       bcd(BCDTRUNC, T, A, B, 1),
       count(31),
       {0, 0x123A},
       {0, 0x123F},
       0x4},
      {"truncate to 2 digits", bcd(BCDTRUNC, T, A, B, 0), count(2), m999, {0, 0x99D}, 0x9},
      {"unsigned shift by 32: zero, SO", bcd(BCDUS, T, A, B, 0), count(32), {0, 0x12}, {0, 0}, 0x5},
      {"unsigned shift by -32: zero", bcd(BCDUS, T, A, B, 0), count(-32), {0, 0x12}, {0, 0}, 0x4},
      {"unsigned shift left 1", bcd(BCDUS, T, A, B, 0), count(1), {0, 0x99}, {0, 0x990}, 0x4},
      {"unsigned truncate to 1 nibble",
       bcd(BCDUTRUNC, T, A, B, 0),
       count(1),
       {0, 0x1234},
       {0, 0x4},
       0x5},
      {"unsigned, nibble C: invalid",
       bcd(BCDUS, T, A, B, 0),
       count(0),
       {0, 0x12C},
       {0, 0x12C},
       0x1},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(VectorBcd, Conversions) {
  // National format holds seven digits and a sign, one per halfword, with digits as 0030 to 0039.
  // The second value has a 1 in its fourth digit, hence 1000 in the result.
  const V128 nat_minus_zero{0x0030003000300030, 0x003000300030002D},
      nat_bad_sign{0x0030003000300031, 0x003000300030002C};
  // Sixteen digits are the most a zoned value can hold. With seventeen the leading 1 is dropped,
  // the other digits are converted and SO is set.
  const V128 digits16{0x0000000000000001, 0x234567890123456C},
      digits17{0x0000000000000012, 0x345678901234567D};
  // The quadword rows at 2^104 show two kinds of overflow. For +2^104 bit 23 differs from the sign
  // bit, so the digits become zero. For -2^104 bits 1-23 all equal the sign, so conversion goes
  // ahead and keeps the low 31 of the 32 digits, losing the leading 2.
  const Case cases[] = {
      {"national -0000000: minus zero, EQ",
       bcd(BCDCFN, T, 0, B, 0),
       {},
       nat_minus_zero,
       {0, 0xD},
       0x2},
      {"national sign 0x2C: invalid", bcd(BCDCFN, T, 0, B, 0), {}, nat_bad_sign, {0, 0x1000D}, 0x1},
      {"16 digits to zoned: exact",
       bcd(BCDCTZ, T, 0, B, 0),
       {},
       digits16,
       {0x3132333435363738, 0x3930313233343536},
       0x4},
      {"17 digits to zoned: SO",
       bcd(BCDCTZ, T, 0, B, 1),
       {},
       digits17,
       {0xF2F3F4F5F6F7F8F9, 0xF0F1F2F3F4F5F6D7},
       0x9},
      {"zoned, PS=1, plus: sign C",
       bcd(BCDCFZ, T, 0, B, 1),
       {},
       {0xF0F0F0F0F0F0F0F0, 0xF0F0F0F0F0F0F1A2},
       {0, 0x12C},
       0x4},
      {"zoned, PS=0, sign nibble 5: minus",
       bcd(BCDCFZ, T, 0, B, 0),
       {},
       {0x3030303030303030, 0x3030303030303152},
       {0, 0x12D},
       0x8},
      {"quadword -1", bcd(BCDCFSQ, T, 0, B, 0), {}, {~0ull, ~0ull}, {0, 0x1D}, 0x8},
      {"quadword 10^31: all digits zero, GT and SO",
       bcd(BCDCFSQ, T, 0, B, 1),
       {},
       {0x0000007E37BE2022, 0xC0914B2680000000},
       {0, 0xF},
       0x5},
      {"quadword 2^104: out of range, bits 1-23 from the sign",
       bcd(BCDCFSQ, T, 0, B, 0),
       {},
       {0x0000010000000000, 0},
       {0, 0xC},
       0x5},
      {"quadword -2^104: fits the range, not the digits",
       bcd(BCDCFSQ, T, 0, B, 0),
       {},
       {0xFFFFFF0000000000, 0},
       {0x0282409603651670, 0x423947251286016D},
       0x9},
      {"minus zero to quadword", bcd(BCDCTSQ, T, 0, B, 0), {}, {0, 0xD}, {0, 0}, 0x2},
      {"-(31 nines) to quadword",
       bcd(BCDCTSQ, T, 0, B, 0),
       {},
       NINES_M,
       {0xFFFFFF81C841DFDD, 0x3F6EB4D980000001},
       0x8},
      {"copy sign keeps the code A",
       bcd(BCDCPSGN, T, A, B, 0),
       {0, 0x12D},
       {0, 0x3A},
       {0, 0x12A},
       0x4},
      {"copy sign from a minus code",
       bcd(BCDCPSGN, T, A, B, 0),
       {0, 0x12C},
       {0, 0x3B},
       {0, 0x12B},
       0x8},
      {"set sign B becomes D", bcd(BCDSETSGN, T, 0, B, 1), {}, {0, 0x12B}, {0, 0x12D}, 0x8},
      {"set sign A becomes F under PS=1",
       bcd(BCDSETSGN, T, 0, B, 1),
       {},
       {0, 0x12A},
       {0, 0x12F},
       0x4},
  };
  for (const Case& c : cases) run(c);
}

// bcdadd. and bcdsub. take the ISA 2.06 gate and the PCR VSX bit; the ISA
// 3.0 forms the 2.07 gate; all of them the vector facility.
TEST_F(VectorBcd, Gates) {
  // The test changes PCR, HFSCR and an option, so all three are saved here and restored after the
  // loop.
  const uint64_t pcr = sim.T->lpar_PS->_PCR.value, hfscr = sim.T->_HFSCR.value;
  const uint32_t pcr_option = sim.P->options[PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS];
  // With this option set the PCR would not block these instructions, and with HFSCR not fully open
  // a refusal could have another cause. Both are fixed so that only the row's MSR and PCR decide.
  sim.P->options[PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS] = 0;
  sim.T->_HFSCR.value = ~0ull;
  const uint64_t user = SimMachine::MSR_SF | SimMachine::MSR_ME | SimMachine::MSR_FP |
                        SimMachine::MSR_VEC | SimMachine::MSR_VSX | SimMachine::MSR_PR;
  struct Gate {
    const char* what;
    uint32_t word;
    uint64_t msr, pcr;
    bool refused;
  } gates[] = {
      {"bcdadd., PCR VSX bit in problem state", bcd(BCDADD, T, A, B, 0), user, 0x4000000000000000,
       true},
      {"bcdadd., PCR 2.06", bcd(BCDADD, T, A, B, 0), user, 0x4, true},
      {"bcdadd., PCR 2.07 does not matter", bcd(BCDADD, T, A, B, 0), user, 0x8, false},
      {"bcdcfn., PCR 2.07", bcd(BCDCFN, T, 0, B, 0), user, 0x8, true},
      {"bcdcfn., PCR VSX bit does not matter", bcd(BCDCFN, T, 0, B, 0), user, 0x4000000000000000,
       false},
      {"bcds., vector facility off", bcd(BCDS, T, A, B, 0), user & ~SimMachine::MSR_VEC, 0, true},
      {"bcdadd. privileged, PCR ignored", bcd(BCDADD, T, A, B, 0), user & ~SimMachine::MSR_PR,
       0x4000000000000004, false},
  };
  for (const auto& g : gates) {
    SCOPED_TRACE(g.what);
    sim.reset(true);
    set_vr(A, {0, 0x1C});
    set_vr(B, {0, 0x2C});
    set_vr(T, OLD);
    // Set after reset and after the registers are loaded, so that the row's PCR and MSR are the
    // ones in force when the routine runs.
    sim.T->lpar_PS->_PCR.value = g.pcr;
    sim.set_msr(g.msr);
    // The record is filled by hand and the semantic routine called directly, instead of through
    // sim.exec, so that its status and the exception it raised can be examined.
    IOPDesc rec;
    INITIAL_IOP(&rec, sim.T);
    rec.instbody = g.word;
    rec.instinfo = Processor_Decode_Instruction(sim.P, g.word);
    rec.length = 4;
    EXEStatus status = rec.instinfo->semantic_routine(&rec);
    EXPECT_EQ(status, g.refused ? EXE_FAILURE : EXE_SUCCESS);
    EXPECT_EQ(rec.exception != nullptr, g.refused);
    // A refused instruction must leave the marker in place, an allowed one must replace it;
    // bcdadd. for instance writes 1 + 2 = 3.
    EXPECT_EQ(vr(T) == OLD, g.refused);
    // rec is a local of this pass, so an exception tied to it is dropped before the record goes
    // out of scope.
    Discard_Instruction_Bound_Exceptions(&rec, 0);
  }
  sim.T->lpar_PS->_PCR.value = pcr;
  sim.T->_HFSCR.value = hfscr;
  sim.P->options[PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS] = pcr_option;
}

}  // namespace

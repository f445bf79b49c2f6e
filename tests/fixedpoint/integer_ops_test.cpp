// Table tests of the pure fixed-point computations against the Power ISA's
// definitions of each instruction (carries, overflows, 128-bit divides,
// counts, rotates, shifts, compares, CR logic and the branch decision).
#include <gtest/gtest.h>

#include <cstdio>

#include "fixedpoint/integer_ops.h"

using namespace fxops;

namespace {

// All 64 bits set: the largest unsigned value and also -1.
constexpr u64 M1 = ~0ull;
constexpr u64 I64MIN = 0x8000000000000000ull;
constexpr u64 I64MAX = 0x7FFFFFFFFFFFFFFFull;

// One addition with its expected flags. ca and ov are taken at the given width, while ca32 and
// ov32 belong to the low word whatever the width. c is the carry-in, which lets subtraction be
// tested as ~a + b + 1.
struct AddCase {
  const char* what;
  unsigned width;
  u64 a, b;
  u32 c;
  u64 sum;
  u32 ca, ov, ca32, ov32;
};

// Subtraction sets the carry when there is no borrow: 5 - 3 as ~3 + 5 + 1 wraps to 2 with ca = 1,
// while 3 - 5 gives -2 with ca = 0. At width 32 the sum still keeps 64 bits, so 0xFFFFFFFF + 1 is
// 0x100000000 with the carry reported beside it.
TEST(IntegerOps, AddCarriesAndOverflowsAtBothWidths) {
  const AddCase cases[] = {
      {"0+0", 64, 0, 0, 0, 0, 0, 0, 0, 0},
      {"max64+1 overflows, low word carries", 64, I64MAX, 1, 0, I64MIN, 0, 1, 1, 0},
      {"-1+1 carries out of 63 and 31", 64, M1, 1, 0, 0, 1, 0, 1, 0},
      {"min64+min64", 64, I64MIN, I64MIN, 0, 0, 1, 1, 0, 0},
      {"max32+1 at width 32", 32, 0x7FFFFFFF, 1, 0, 0x80000000, 0, 1, 0, 1},
      {"0xFFFFFFFF+1 at width 32", 32, 0xFFFFFFFF, 1, 0, 0x100000000, 1, 0, 1, 0},
      {"carry-in only", 64, M1, 0, 1, 0, 1, 0, 1, 0},
      {"subf 5-3 as ~3+5+1", 64, ~3ull, 5, 1, 2, 1, 0, 1, 0},
      {"subf 3-5 borrows", 64, ~5ull, 3, 1, (u64)-2, 0, 0, 0, 0},
      {"neg of min64 overflows", 64, ~I64MIN, 0, 1, I64MIN, 0, 1, 1, 0},
      {"neg of 0 carries", 64, ~0ull, 0, 1, 0, 1, 0, 1, 0},
      {"min32 negated at width 32", 32, ~0x80000000ull, 0, 1, 0xFFFFFFFF80000000ull, 0, 1, 0, 1},
  };
  for (const auto& c : cases) {
    // The second argument selects the offset size and the third is the addend; here both are a, as
    // the offset carry is not examined.
    AddFlags f = add_with_flags(c.width, c.a, c.a, c.b, c.c);
    EXPECT_EQ(f.sum, c.sum) << c.what;
    EXPECT_EQ(f.ca, c.ca) << c.what;
    EXPECT_EQ(f.ov, c.ov) << c.what;
    EXPECT_EQ(f.ca32, c.ca32) << c.what;
    EXPECT_EQ(f.ov32, c.ov32) << c.what;
  }
}

TEST(IntegerOps, OffsetCarryUsesTheSelectorsHighBits) {
  // 48-bit offset when the high 16 bits of RA are 0.
  EXPECT_EQ(add_with_flags(64, 0x0000FFFFFFFFFFFFull, 0x0000FFFFFFFFFFFFull, 1, 0).oc, 1u);
  // The same sum carries out of its low 48 bits but not out of bit 63, so oc and ca must be
  // separate results.
  EXPECT_EQ(add_with_flags(64, 0x0000FFFFFFFFFFFFull, 0x0000FFFFFFFFFFFFull, 1, 0).ca, 0u);
  // 24-bit offset otherwise.
  EXPECT_EQ(add_with_flags(64, 0x0001000000FFFFFFull, 0x0001000000FFFFFFull, 1, 0).oc, 1u);
  // 0xFFFFFE + 1 is 0xFFFFFF and still fits in 24 bits, so there is no offset carry.
  EXPECT_EQ(add_with_flags(64, 0x0001000000FFFFFEull, 0x0001000000FFFFFEull, 1, 0).oc, 0u);
  // Nibble carries: 0xF + 1 ripples through every nibble.
  EXPECT_EQ(add_with_flags(64, 0, M1, 1, 0).nibbles, 0xFFFFu);
  // 8 + 8 carries out of the lowest nibble alone, which shows that bit 0 of the result stands for
  // that nibble.
  EXPECT_EQ(add_with_flags(64, 0, 0x8, 0x8, 0).nibbles, 0x1u);
}

struct Bin {
  const char* what;
  u64 a, b, want;
};

// Products are tested at the point where they stop fitting. The high-half forms must sign-extend
// or not according to their signedness, and the _ov functions must report a product that needs
// more than the signed width.
TEST(IntegerOps, Multiplies) {
  const Bin mulhw_s[] = {{"-1*-1", 0xFFFFFFFF, 0xFFFFFFFF, 0},
                         {"min32*min32", 0x80000000, 0x80000000, 0x40000000},
                         {"min32*1", 0x80000000, 1, M1},
                         {"high word ignored", 0xFFFFFFFF00000002ull, 0x80000000, M1}};
  for (auto& c : mulhw_s) EXPECT_EQ(mulhw(c.a, c.b, true), c.want) << c.what;
  EXPECT_EQ(mulhw(0xFFFFFFFF, 0xFFFFFFFF, false), 0xFFFFFFFEull);
  // The first flag repeats the high half of the product in both words of the result. The second,
  // below, clears the upper word and wins when both are set.
  EXPECT_EQ(mulhw(0xFFFFFFFF, 0xFFFFFFFF, false, {true, false}), 0xFFFFFFFEFFFFFFFEull);
  EXPECT_EQ(mulhw(0xFFFFFFFF, 0xFFFFFFFF, false, {true, true}), 0xFFFFFFFEull);
  // Without the flag this result is all ones, as in the table above; the flag removes the sign
  // extension.
  EXPECT_EQ(mulhw(0x80000000, 1, true, {false, true}), 0xFFFFFFFFull);

  EXPECT_EQ(mullw(0xFFFFFFFF, 0xFFFFFFFF), 1u);
  // The full 64-bit product is returned even though it overflows a signed word, which is what
  // mullw_ov reports on the next line.
  EXPECT_EQ(mullw(0x7FFFFFFF, 2), 0xFFFFFFFEull);
  EXPECT_EQ(mullw_ov(0x7FFFFFFF, 2), 1u);
  EXPECT_EQ(mullw_ov(0x80000000, 1), 0u);
  EXPECT_EQ(mullw_ov(0x80000000, 0xFFFFFFFF), 1u);

  EXPECT_EQ(mulhd(I64MIN, I64MIN), 0x4000000000000000ull);
  EXPECT_EQ(mulhd(M1, M1), 0u);
  EXPECT_EQ(mulhd(I64MIN, 1), M1);
  EXPECT_EQ(mulhdu(M1, M1), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(mulld(I64MIN, M1), I64MIN);
  EXPECT_EQ(mulld_ov(I64MIN, M1), 1u);
  EXPECT_EQ(mulld_ov(I64MIN, 1), 0u);
  // 2^32 * 2^31 is 2^63, one too many for a signed doubleword; one less in the second factor fits.
  EXPECT_EQ(mulld_ov(0x100000000ull, 0x80000000ull), 1u);
  EXPECT_EQ(mulld_ov(0x100000000ull, 0x7FFFFFFFull), 0u);

  EXPECT_EQ(maddhd(I64MIN, I64MIN, 5), 0x4000000000000000ull);
  // The addend is sign-extended to 128 bits before the addition: 2^126 - 1 has the high half
  // 0x3FFF..., so the borrow must travel across the halves.
  EXPECT_EQ(maddhd(I64MIN, I64MIN, M1), 0x3FFFFFFFFFFFFFFFull);
  EXPECT_EQ(maddhd(0, 0, M1), M1);
  EXPECT_EQ(maddhd(1, 1, M1), 0u);
  // (2^64 - 1)^2 + (2^64 - 1) is (2^64 - 1) * 2^64. It is the largest possible case and still fits
  // in 128 bits.
  EXPECT_EQ(maddhdu(M1, M1, M1), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(maddhdu(M1, M1, 0), 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(maddld(3, 4, 5), 17u);
}

// One division with its expected quotient and overflow. For operands without an architected
// quotient, value is the fallback that the functions return.
struct DivCase {
  const char* what;
  u64 a, b, value;
  u32 ov;
};

// Quotients round toward zero, so -7 / 2 is -3. By default an undefined quotient comes back as 0
// with ov = 1, and the extra arguments change that fallback.
TEST(IntegerOps, WordDividesWithTheirFallbacks) {
  const DivCase w[] = {{"-7/2", (u64)-7, 2, 0xFFFFFFFFFFFFFFFDull, 0},
                       {"min32/-1", 0x80000000, 0xFFFFFFFF, 0, 1},
                       {"x/0", 1234, 0, 0, 1},
                       {"high words ignored", 0xAAAAAAAA00000064ull, 0x5555555500000005ull, 20, 0}};
  for (auto& c : w) {
    DivResult r = divw(c.a, c.b);
    EXPECT_EQ(r.value, c.value) << c.what;
    EXPECT_EQ(r.ov, c.ov) << c.what;
  }
  EXPECT_EQ(divw((u64)-7, 2, {false, true}).value, 0xFFFFFFFDull);
  // The first flag returns the dividend when the divisor is zero. With the second flag as well,
  // just its low word is left.
  EXPECT_EQ(divw(0x123456789ull, 0, {true, false}).value, 0x123456789ull);
  EXPECT_EQ(divw(0x123456789ull, 0, {true, true}).value, 0x23456789ull);

  EXPECT_EQ(divwu(0xFFFFFFFF, 2).value, 0x7FFFFFFFull);
  EXPECT_EQ(divwu(0x80000000, 0xFFFFFFFF).value, 0u);
  EXPECT_EQ(divwu(0x80000000, 0xFFFFFFFF).ov, 0u);
  // The last argument makes this one pair report overflow although its quotient is 0; without it
  // ov stays 0.
  EXPECT_EQ(divwu(0x80000000, 0xFFFFFFFF, {}, true).ov, 1u);
  EXPECT_EQ(divwu(7, 0).ov, 1u);

  // The extended divide puts 32 zero bits behind the dividend. 2^32 / 2 is 2^31 and does not fit a
  // signed word, whereas 2^32 / 4 is 2^30 and does.
  const DivCase we[] = {{"1<<32 / 2 does not fit", 1, 2, 0, 1},
                        {"1<<32 / 4", 1, 4, 0x40000000, 0},
                        {"-1<<32 / 4", 0xFFFFFFFF, 4, 0xFFFFFFFFC0000000ull, 0},
                        {"min32 / -1", 0x80000000, 0xFFFFFFFF, 0, 1},
                        {"/0", 1, 0, 0, 1},
                        {"0 / -1", 0, 0xFFFFFFFF, 0, 0}};
  for (auto& c : we) {
    DivResult r = divwe(c.a, c.b);
    EXPECT_EQ(r.value, c.value) << c.what;
    EXPECT_EQ(r.ov, c.ov) << c.what;
  }
  // The same 2^31 does fit the unsigned form. 1 / 1 would be 2^32 and overflows.
  EXPECT_EQ(divweu(1, 2).value, 0x80000000ull);
  EXPECT_EQ(divweu(1, 1).ov, 1u);
  EXPECT_EQ(divweu(0, 0).ov, 1u);
  EXPECT_EQ(divweu(0x7FFFFFFF, 0xFFFFFFFF).value, 0x7FFFFFFFull);
}

TEST(IntegerOps, DoublewordAndExtendedDivides) {
  EXPECT_EQ(divd(I64MIN, M1).value, 0u);
  EXPECT_EQ(divd(I64MIN, M1).ov, 1u);
  EXPECT_EQ(divd((u64)-9, 2).value, (u64)-4);
  // The flag again selects the dividend as the result of a division by zero.
  EXPECT_EQ(divd(5, 0, true).value, 5u);
  EXPECT_EQ(divdu(M1, 2).value, I64MAX);
  EXPECT_EQ(divdu(5, 0, true).value, 5u);

  // Here 64 zero bits follow the dividend. 2^64 / -2 is -2^63, the lowest value that fits, but
  // 2^64 / 2 is 2^63 and overflows. 2^64 / -2^63 is -2.
  const DivCase de[] = {{"1/3", 1, 3, 0x5555555555555555ull, 0},
                        {"1/-2 fits as min64", 1, (u64)-2, I64MIN, 0},
                        {"1/2 does not fit", 1, 2, 0, 1},
                        {"min64/any", I64MIN, 0x7777, 0, 1},
                        {"-1/3", M1, 3, (u64)-0x5555555555555555ll, 0},
                        {"x/0", 1, 0, 0, 1},
                        {"1/min64", 1, I64MIN, (u64)-2, 0}};
  for (auto& c : de) {
    DivResult r = divde(c.a, c.b);
    EXPECT_EQ(r.value, c.value) << c.what;
    EXPECT_EQ(r.ov, c.ov) << c.what;
  }
  EXPECT_EQ(divdeu(1, 3).value, 0x5555555555555555ull);
  EXPECT_EQ(divdeu(5, 5).ov, 1u);
  EXPECT_EQ(divdeu(6, 5).value, 0u);
  // The largest dividend below this divisor, which gives the largest quotient here; an
  // intermediate value of just 64 bits would lose it.
  EXPECT_EQ(divdeu(0xFFFFFFFFFFFFFFFEull, M1).value, 0xFFFFFFFFFFFFFFFEull);
}

// The remainder takes the sign of the dividend, so -7 mod 2 is -1. A zero divisor, or the smallest
// value by -1, yields 0 instead of trapping on the host.
TEST(IntegerOps, Modulo) {
  EXPECT_EQ(modsw((u64)-7, 2), M1);
  EXPECT_EQ(modsw(0x80000000, 0xFFFFFFFF), 0u);
  EXPECT_EQ(modsw(7, 0), 0u);
  EXPECT_EQ(modsd(12345, 0), 0u);
  EXPECT_EQ(modsd(I64MIN, M1), 0u);
  EXPECT_EQ(modsd((u64)-7, 3), (u64)-1);
  EXPECT_EQ(moduw(0xFFFFFFFF, 10), 5u);
  EXPECT_EQ(modud(7, 0), 0u);
  EXPECT_EQ(modud(M1, 10), 5u);
}

TEST(IntegerOps, CountsParityAndPermutes) {
  const Bin unary[] = {{"cntlzw 0", 0, 0, 32},
                       {"cntlzw high word ignored", 0xFFFFFFFF00000000ull, 0, 32},
                       {"cntlzw 1", 1, 0, 31}};
  for (auto& c : unary) EXPECT_EQ(cntlzw(c.a), c.want) << c.what;
  EXPECT_EQ(cntlzd(0), 64u);
  EXPECT_EQ(cntlzd(I64MIN), 0u);
  // Bit 32 lies outside the low word, so the word counts as zero and gives 32.
  EXPECT_EQ(cnttzw(0x100000000ull), 32u);
  EXPECT_EQ(cnttzd(0), 64u);
  EXPECT_EQ(cnttzd(0x80), 7u);
  EXPECT_EQ(popcntb(0xFF00010000000003ull), 0x0800010000000002ull);
  EXPECT_EQ(popcntw(M1), 0x0000002000000020ull);
  EXPECT_EQ(popcnth(0xFFFF000100000000ull), 0x0010000100000000ull);
  EXPECT_EQ(popcntd(M1), 64u);
  EXPECT_EQ(prtyd(0x0101010101010101ull), 0u);
  EXPECT_EQ(prtyd(1), 1u);
  // Parity is taken over the lowest bit of each byte, separately for each word: one such bit in
  // the high word and three in the low word are both odd.
  EXPECT_EQ(prtyw(0x0100000001010100ull), 0x100000001ull);
  // Each byte of the first operand is a bit number in the second, with 0 as the most significant
  // bit. The top byte supplies 0x80 of the result, and numbers from 64 up supply 0.
  EXPECT_EQ(bpermd(0x0001020304050607ull, I64MIN), 0x80u);
  EXPECT_EQ(bpermd(0x4040404040404040ull, M1), 0u);
  EXPECT_EQ(bpermd(0x3F3F3F3F3F3F3F3Full, 1), 0xFFu);
  EXPECT_EQ(cmpb(0x1122334455667788ull, 0x1100330055007700ull), 0xFF00FF00FF00FF00ull);
  EXPECT_EQ(cmpeqb(0x35, 0x0000000000003500ull), 4u);
  EXPECT_EQ(cmpeqb(0x35, 0x0000000000003400ull), 0u);
  // 4 is the greater-than bit of the CR field and means a match. The two low bytes give the range
  // 0x30 to 0x39; the upper two bytes count when the last argument is 1.
  EXPECT_EQ(cmprb(0x35, 0x00003930, 0), 4u);
  EXPECT_EQ(cmprb(0x40, 0x00003930, 0), 0u);
  EXPECT_EQ(cmprb(0x61, 0x7A613930, 0), 0u);
  EXPECT_EQ(cmprb(0x61, 0x7A613930, 1), 4u);
  // The argument is a CR field: less than (8) gives -1, greater than (4) gives 1, and the other
  // two give 0.
  EXPECT_EQ(setb(8), M1);
  EXPECT_EQ(setb(4), 1u);
  EXPECT_EQ(setb(2), 0u);
  EXPECT_EQ(setb(1), 0u);
  EXPECT_EQ(extswsli(0x80000000, 4), 0xFFFFFFF800000000ull);
  EXPECT_EQ(exts(0x80000000, 32), 0xFFFFFFFF80000000ull);
}

// Bit 0 is the most significant bit. A mask that starts after it stops wraps around both ends, so
// mask64(5, 3) clears just bit 4.
TEST(IntegerOps, Rotates) {
  EXPECT_EQ(mask64(0, 63), M1);
  EXPECT_EQ(mask64(63, 0), 0x8000000000000001ull);
  EXPECT_EQ(mask64(32, 63), 0xFFFFFFFFull);
  EXPECT_EQ(mask64(5, 3), ~0x0800000000000000ull);
  // Wrapping word mask: the low word copied into the high word.
  EXPECT_EQ(rlwinm(0x92345679, 0, 31, 0), 0x9234567980000001ull);
  EXPECT_EQ(rlwinm(0xDEADBEEF12345678ull, 0, 0, 31), 0x12345678ull);
  EXPECT_EQ(rlwinm(0x12345678, 8, 0, 31), 0x34567812ull);
  // Only the low five bits of the count are used: 0x28 rotates by 8, which brings 0x12 into the
  // lowest byte.
  EXPECT_EQ(rlwnm(0x12345678, 0x28, 24, 31), 0x12ull);
  // The mask covers word bits 0 to 27, so the high word and the last four bits keep the target's
  // old value.
  EXPECT_EQ(rlwimi(0xFFFFFFFFFFFFFFFFull, 0, 4, 0, 27), 0xFFFFFFFF0000000Full);
  EXPECT_EQ(rldicl(0x8000000000000001ull, 1, 62), 3u);
  EXPECT_EQ(rldicr(0x00000000000000FFull, 56, 7), 0xFF00000000000000ull);
  // The mask ends at 63 - 8 = 55 by itself, which keeps the shifted-in low bits clear.
  EXPECT_EQ(rldic(0xFF, 8, 48), 0xFF00ull);
  EXPECT_EQ(rldimi(M1, 0, 8, 48), 0xFFFFFFFFFFFF00FFull);
  EXPECT_EQ(rldcl(0x0102030405060708ull, 8, 0), 0x0203040506070801ull);
  EXPECT_EQ(rldcr(0x0102030405060708ull, 0x48, 7), 0x0200000000000000ull);
}

// Word shifts use six bits of the count and doubleword shifts seven, so counts past the width give
// 0, while 0x40 and 0x80 shift by nothing.
TEST(IntegerOps, ShiftsAndTheirCarries) {
  EXPECT_EQ(slw(0xFFFFFFFF, 32), 0u);
  EXPECT_EQ(slw(0x1234567887654321ull, 0x40), 0x87654321ull);
  EXPECT_EQ(slw(0x80000001, 1), 2u);
  EXPECT_EQ(srw(0xFFFFFFFF, 31), 1u);
  EXPECT_EQ(srw(0xFFFFFFFF00000000ull, 0), 0u);
  EXPECT_EQ(sld(M1, 64), 0u);
  EXPECT_EQ(sld(5, 0x80), 5u);
  EXPECT_EQ(srd(I64MIN, 63), 1u);

  // r is computed while the table is built. ca is set when a negative value loses a 1 bit:
  // 0x80000001 shifted by 1 does, 0x80000000 does not.
  struct SC {
    const char* what;
    ShiftResult r;
    u64 value;
    u32 ca;
  };
  const SC cases[] = {
      {"sraw 1 of sign only", sraw(0x80000000, 1), 0xFFFFFFFFC0000000ull, 0},
      {"sraw 1 of sign and lsb", sraw(0x80000001, 1), 0xFFFFFFFFC0000000ull, 1},
      {"sraw 32 negative", sraw(0x80000000, 32), M1, 1},
      {"sraw 32 positive", sraw(0x7FFFFFFF, 32), 0, 0},
      {"srawi 0 sign-extends", srawi(0xFFFFFFFF, 0), M1, 0},
      {"srawi high word ignored", srawi(0xFFFFFFFF00000010ull, 4), 1, 0},
      {"srad 64..127 negative", srad(I64MIN | 1, 100), M1, 1},
      {"srad 128 shifts by 0", srad(I64MIN | 1, 128), I64MIN | 1, 0},
      {"sradi 1 of -1", sradi(M1, 1), M1, 1},
      {"sradi 4 of positive", sradi(0x7F, 4), 7, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.value, c.value) << c.what;
    EXPECT_EQ(c.r.ca, c.ca) << c.what;
  }
}

// The last argument of the compares chooses words (0) or doublewords (1), so the same operands can
// be equal one way and less the other.
TEST(IntegerOps, ComparesAndRecordCodes) {
  EXPECT_EQ(cmpi(0xFFFFFFFF00000001ull, 1, 0), CR_EQ);
  EXPECT_EQ(cmp(0xFFFFFFFF00000001ull, 1, 1), CR_LT);
  EXPECT_EQ(cmpl(0x0000000080000000ull, 0x0000000100000000ull, 0), CR_GT);
  // The signed immediate 0x8000 is -32768, so 0 is greater; cmpli takes it as 32768 and 0 is less.
  EXPECT_EQ(cmpi(0, 0x8000, 1), CR_GT);
  EXPECT_EQ(cmpli(0, 0x8000, 1), CR_LT);
  EXPECT_EQ(cmpli(0x8000, 0x8000, 0), CR_EQ);
  // The flag selects 64-bit mode. Without it just the low word is judged, so 0x100000000 counts as
  // zero and 0x80000000 as negative.
  EXPECT_EQ(cr0_code(0x0000000100000000ull, false), CR_EQ);
  EXPECT_EQ(cr0_code(0x0000000100000000ull, true), CR_GT);
  EXPECT_EQ(cr0_code(0x0000000080000000ull, false), CR_LT);
  EXPECT_EQ(cr0_code(0x0000000080000000ull, true), CR_GT);
  EXPECT_EQ(cr0_code(I64MIN, true), CR_LT);
  EXPECT_EQ(cr0_code(I64MIN, false), CR_EQ);
}

TEST(IntegerOps, ConditionRegisterLogic) {
  // The rows are indexed by casting to CrLogicalOp, so they must follow the order of its
  // enumerators. The column is a * 2 + b.
  const u32 truth[8][4] = {
      // a,b = 00 01 10 11
      {0, 0, 0, 1},  // and
      {0, 0, 1, 0},  // andc
      {1, 0, 0, 1},  // eqv
      {1, 1, 1, 0},  // nand
      {1, 0, 0, 0},  // nor
      {0, 1, 1, 1},  // or
      {1, 0, 1, 1},  // orc
      {0, 1, 1, 0},  // xor
  };
  for (unsigned op = 0; op < 8; op++)
    for (unsigned ab = 0; ab < 4; ab++)
      EXPECT_EQ(cr_logical((CrLogicalOp)op, ab >> 1, ab & 1), truth[op][ab]) << op << " " << ab;
  // Bits and fields count from the left: bit 6 is 0x02000000, and field 7 is the last nibble.
  EXPECT_EQ(cr_bit(0x02000000, 6), 1u);
  EXPECT_EQ(cr_with_bit(0x02000000, 6, 0), 0u);
  EXPECT_EQ(cr_field(0x12345678, 0), 1u);
  EXPECT_EQ(cr_with_field(0x12345678, 7, 0xA), 0x1234567Au);
}

// The first argument holds five conditions: 16 and 8 are signed less and greater, 4 is equal, 2
// and 1 are unsigned less and greater. 0 against -1 is therefore greater when signed but less when
// unsigned.
TEST(IntegerOps, TrapConditions) {
  EXPECT_FALSE(trap_taken(0, 1, 2));
  EXPECT_TRUE(trap_taken(31, 1, 1));
  EXPECT_TRUE(trap_taken(2, 0, -1));
  EXPECT_FALSE(trap_taken(16, 0, -1));
  EXPECT_TRUE(trap_taken(8, 0, -1));
  EXPECT_TRUE(trap_taken(1, -1, 0));
}

// Every BO value: the decision from CR bit and CTR, as the ISA's table gives
// it (z = "the bit is ignored", 0x01 never looked at).
TEST(IntegerOps, BranchDecisionForEveryBoValue) {
  for (unsigned bo = 0; bo < 32; bo++) {
    for (u32 crbit = 0; crbit < 2; crbit++) {
      // After the decrement these become all ones, 0 and 1, so the set covers the wrap-around, the
      // zero and a plain value.
      for (u64 ctr : {0ull, 1ull, 2ull}) {
        BranchDecision d = branch_decision(bo, crbit, ctr, true);
        bool dec = !(bo & 4);
        // Bit 4 switches the counter off. Otherwise bit 2 asks for a new CTR of zero, and its
        // absence for a nonzero one.
        bool ctr_ok = !dec || (((bo & 2) != 0) == (ctr - 1 == 0));
        // Bit 16 ignores the condition; otherwise the CR bit must equal bit 8 of BO.
        bool cond_ok = (bo & 16) || (crbit == ((bo >> 3) & 1));
        EXPECT_EQ(d.decrement, dec) << bo;
        EXPECT_EQ(d.taken, ctr_ok && cond_ok) << "bo=" << bo << " cr=" << crbit << " ctr=" << ctr;
        if (dec) {
          EXPECT_EQ(d.new_ctr, ctr - 1);
        }
      }
    }
  }
  // 32-bit mode tests only the low word of the new CTR.
  BranchDecision bdz = branch_decision(0x12, 0, 0x100000001ull, false);
  EXPECT_TRUE(bdz.taken);
  // The decrement still covers all 64 bits in 32-bit mode; just the zero test is narrower.
  EXPECT_EQ(bdz.new_ctr, 0x100000000ull);
  EXPECT_FALSE(branch_decision(0x12, 0, 0x100000001ull, true).taken);
  BranchDecision bdnz = branch_decision(0x10, 0, 1, true);
  EXPECT_FALSE(bdnz.taken);
  EXPECT_EQ(bdnz.new_ctr, 0u);
}

TEST(IntegerOps, AddpcisAndByteReversal) {
  // addpcis with D = 1 and -1: the next address wraps to 32 bits outside 64-bit mode.
  EXPECT_EQ(addpcis(0xFFFFFFFC, 1, false), 0x10000u);
  // The next address is 0x100000000, and D adds 0x10000 to it. In 32-bit mode the carry is lost
  // before the addition.
  EXPECT_EQ(addpcis(0xFFFFFFFC, 1, true), 0x100010000ull);
  EXPECT_EQ(addpcis(0x20000, -1, true), 0x10004u);
  EXPECT_EQ(reverse_bytes(0x1122, 2), 0x2211u);
  // Just the low n bytes are reversed; the bytes above them do not appear in the result.
  EXPECT_EQ(reverse_bytes(0x1122334455667788ull, 4), 0x88776655u);
  EXPECT_EQ(reverse_bytes(0x1122334455667788ull, 8), 0x8877665544332211ull);
}

}  // namespace

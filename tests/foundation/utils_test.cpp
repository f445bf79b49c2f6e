/*
 * Checks the small helpers for bits, strings, printable forms, id and name tables, number parsing
 * and configuration values. Most tests loop over a table of cases, and many print the input when a
 * check fails. The parsers return a value and report success separately through rc (1 or 0), so a
 * value of 0 alone does not mean failure. Checks that end the program run as death tests, and
 * regress_mode is set back to 0 after use.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/alloc.h"
#include "foundation/messages.h"
#include "foundation/utils.h"

namespace {

TEST(MaskTest, MasksInBigEndianNumbering) {
  // Bit 0 is the most significant bit, so 4 to 7 in 32 bits is 0x0F000000. When from is greater
  // than to, the range wraps: 30 to 1 sets bits 30, 31, 0 and 1, giving 0xC0000003. An end past
  // the last bit is cut off (60 to 100 gives 0xF), and an unwrapped range that starts beyond a
  // narrow width gives 0.
  struct Case {
    uint32_t from, to;
    uint64_t m64;
    uint32_t m32;
    uint16_t m16;
    uint8_t m8;
  } cases[] = {
      {0, 31, 0xFFFFFFFF00000000ull, 0xFFFFFFFF, 0xFFFF, 0xFF},
      {4, 7, 0x0F00000000000000ull, 0x0F000000, 0x0F00, 0x0F},
      {30, 1, 0xC000000300000000ull | 0x3FFFFFFFFull, 0xC0000003, 0xC000, 0xC0},
      {0, 0, 0x8000000000000000ull, 0x80000000, 0x8000, 0x80},
      {32, 63, 0x00000000FFFFFFFFull, 0, 0, 0},
      {2, 2, 0x2000000000000000ull, 0x20000000, 0x2000, 0x20},
      {60, 100, 0xFull, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeMask64(c.from, c.to), c.m64) << c.from << "," << c.to;
    EXPECT_EQ(MakeMask32(c.from, c.to), c.m32) << c.from << "," << c.to;
    EXPECT_EQ(MakeMask16(c.from, c.to), c.m16) << c.from << "," << c.to;
    EXPECT_EQ(MakeMask8(c.from, c.to), c.m8) << c.from << "," << c.to;
  }
  EXPECT_EQ(mask32(0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(mask64(63, 0), 0x8000000000000001ull);
  EXPECT_EQ(mask32(5, 31), 0x07FFFFFFu);
}

TEST(BitsTest, SignExtensionRotationAndCounts) {
  // Bit 7 is the sign of an 8-bit value, so 0x80 fills the upper bits with ones while 0x7F stays
  // as it is.
  EXPECT_EQ(EXTS(0x80, 8), 0xFFFFFFFFFFFFFF80ull);
  EXPECT_EQ(EXTS(0x7F, 8), 0x7Full);
  EXPECT_EQ(EXTS(0x8000, 16), 0xFFFFFFFFFFFF8000ull);
  EXPECT_EQ(EXTS(0x123, 64), 0x123ull);
  EXPECT_EQ(rotate_left_32(0x80000001, 1), 0x00000003u);
  EXPECT_EQ(rotate_left_64(0x8000000000000001ull, 4), 0x18ull);
  // Rotating by 0 or 64 must return the value unchanged; a plain shift by 64 is undefined in C++.
  EXPECT_EQ(rotate_left_64(5, 0), 5u);
  EXPECT_EQ(rotate_left_64(5, 64), 5u);
  EXPECT_EQ(Count_Bits(0xF0F0), 8u);
  // The argument is counted as 64 bits despite the 32 in the name.
  EXPECT_EQ(PopCount32(-1), 64u);
  EXPECT_EQ(Count_Leading_Zeros(0), 32u);
  EXPECT_EQ(Count_Leading_Zeros(0x80000000), 0u);
  EXPECT_EQ(Count_Leading_Zeros(1), 31u);
  // Only the low 32 bits are searched, so bit 32 counts as not found. Positions here run from the
  // least significant end: 0x18 gives 3.
  EXPECT_EQ(Bit_1_Position(0x100000000ull), 0xFFFFFFFFu);
  EXPECT_EQ(Bit_1_Position(0x18), 3u);
  // Copies bits 0 to 3 of the source to bit 60 onwards of the target, again with bit 0 at the top,
  // so the leading F lands in the lowest four bits.
  EXPECT_EQ(I64_CopyBits(0, 60, 0xF000000000000000ull, 0, 3), 0xFull);
}

TEST(BitsTest, CarryAndOverflow) {
  // Carry is the unsigned result and overflow the signed one. The largest positive number plus 1
  // overflows without a carry, ~0 plus 1 carries without overflow, and the last case carries only
  // through the carry-in.
  struct Case {
    uint64_t a, b, cin;
    uint64_t sum;
    int carry, overflow;
  } cases[] = {
      {1, 2, 0, 3, 0, 0},
      {~0ull, 1, 0, 0, 1, 0},
      {0x7FFFFFFFFFFFFFFFull, 1, 0, 0x8000000000000000ull, 0, 1},
      {0x8000000000000000ull, 0x8000000000000000ull, 0, 0, 1, 1},
      {~0ull, 0, 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    add64_result r;
    add64(&r, c.a, c.b, c.cin);
    EXPECT_EQ(r.sum, c.sum);
    EXPECT_EQ(r.carry, c.carry);
    EXPECT_EQ(r.overflow, c.overflow);
  }
}

TEST(BitsTest, PowersOfTwo) {
  EXPECT_EQ(Bit_Range(0), 0u);
  EXPECT_EQ(Bit_Range(1), 0u);
  // Rounds up to the number of bits needed for 5 values: 2 bits hold 4, so 3. Log_2 below accepts
  // exact powers only and returns 0xFFFFFFFF for 6 and 0.
  EXPECT_EQ(Bit_Range(5), 3u);
  EXPECT_EQ(Bit_Range(8), 3u);
  EXPECT_EQ(Log_2(128), 7u);
  EXPECT_EQ(Log_2(0), 0xFFFFFFFFu);
  EXPECT_EQ(Log_2(6), 0xFFFFFFFFu);
  EXPECT_EQ(To_Power_Of_2(1), 1u);
  EXPECT_EQ(To_Power_Of_2(5), 8u);
  EXPECT_EQ(To_Power_Of_2(0), 0u);
  EXPECT_EQ(To_Power_Of_2(-3), 0u);
  EXPECT_EQ(u64_div_up(10, 4), 3u);
  // 6 + 2 wraps around at 8 to slot 0, while offset 3 is refused because it is not below 3.
  EXPECT_EQ(Mbox_slot(6, 3, 8, 2), 0u);
  EXPECT_EQ(Mbox_slot(6, 3, 8, 3), 0xFFFFFFFFu);
}

TEST(BitsTest, BigEndianBufferFields) {
  uint8_t buffer[4] = {0xFF, 0xFF, 0x00, 0x00};
  // Bits 4 to 11 straddle two bytes: 5 goes to the low half of the first and A to the high half of
  // the second. The other halves keep their F.
  place_big_endian_value(buffer, 4, 11, 0x5A);
  EXPECT_EQ(buffer[0], 0xF5);
  EXPECT_EQ(buffer[1], 0xAF);
  EXPECT_EQ(extract_big_endian_value(buffer, 4, 11), 0x5Au);
  EXPECT_EQ(extract_big_endian_value(buffer, 0, 31), 0xF5AF0000u);
}

TEST(StringsTest, Comparisons) {
  EXPECT_TRUE(StrEqual("a", "a"));
  EXPECT_FALSE(StrEqual("a", "A"));
  EXPECT_FALSE(StrEqual(nullptr, "a"));
  EXPECT_TRUE(StrCaseEqual("Abc", "aBC"));
  EXPECT_FALSE(StrCaseEqual("abc", nullptr));
  EXPECT_TRUE(StrNCaseEqual("PROCESSOR/x", "processor/y", 10));
  EXPECT_FALSE(StrNCaseEqual("ab", "abc", 3));
  const char* hay = "Find The Needle";
  EXPECT_EQ(StrCaseStrWhere(hay, "the"), hay + 5);
  EXPECT_TRUE(StrCaseStr(hay, "NEEDLE"));
  EXPECT_FALSE(StrCaseStr(hay, "pin"));
  EXPECT_EQ(slowstrcasestr(hay, "NEEDLE"), hay + 9);
  // An empty string passes because it holds no character that is not a digit; null does not pass.
  EXPECT_TRUE(StrAllNum(""));
  EXPECT_TRUE(StrAllNum("0123"));
  EXPECT_FALSE(StrAllNum("12a"));
  EXPECT_FALSE(StrAllNum(nullptr));
  // Only the outer white space is left out: "ab c" counts 4 with its inner space.
  EXPECT_EQ(StrLenWithoutSpace("  ab c \t"), 4);
}

TEST(StringsTest, EditingAndCopies) {
  char text[] = "Mixed/Case///";
  remove_trailing_char(text, '/');
  EXPECT_STREQ(text, "Mixed/Case");
  EXPECT_STREQ(Force_Upper(text), "MIXED/CASE");
  EXPECT_STREQ(Force_Lower(text), "mixed/case");
  // The joined string is allocated for the caller, who gives it back through forget_string. When
  // both pieces are null the result is null and there is nothing to give back.
  char* joined = remember_concat_strings("a", "b", '/', __FILE__, __LINE__);
  EXPECT_STREQ(joined, "a/b");
  forget_string(joined, __FILE__, __LINE__);
  joined = remember_concat_strings(nullptr, "b", 0, __FILE__, __LINE__);
  EXPECT_STREQ(joined, "b");
  forget_string(joined, __FILE__, __LINE__);
  EXPECT_EQ(remember_concat_strings(nullptr, nullptr, '/', __FILE__, __LINE__), nullptr);
  char small[8] = "abc";
  // The size is that of the whole buffer, not the room left: 8 bytes hold 7 characters and the
  // terminator.
  safe_strcat(small, "defghij", sizeof small);
  EXPECT_STREQ(small, "abcdefg");
  EXPECT_STREQ(Pad_String("ab", 4), "ab  ");
  EXPECT_STREQ(Pad_String("abcdef", 3), "abc");
  EXPECT_EQ(Pad_String(nullptr, 3), nullptr);
}

// Keys are joined without formatting; the result must be what snprintf would
// have made, cut at the same place.
TEST(StringsTest, JoinedPiecesCutLikeFormatting) {
  struct Case {
    size_t size;
    std::initializer_list<const char*> pieces;
    const char* text;
  } cases[] = {
      {32, {"processor", "/", "mask"}, "processor/mask"},
      {32, {nullptr, "a", nullptr, "b"}, "ab"},
      {32, {}, ""},
      {6, {"abc", "/", "defg"}, "abc/d"},
      {4, {"abcdef"}, "abc"},
      {1, {"abc"}, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    // Filled with x so that a missing terminator shows up as extra text.
    memset(out, 'x', sizeof out);
    EXPECT_STREQ(join_strings(out, c.size, c.pieces), c.text) << c.text;
    char expected[32];
    std::string all;
    for (const char* p : c.pieces) all += p ? p : "";
    snprintf(expected, c.size, "%s", all.c_str());
    EXPECT_STREQ(out, expected);
  }
  // INT64_MIN is included because its magnitude does not fit in a signed 64-bit number, so simply
  // negating it would overflow.
  for (long long v : {0LL, 7LL, -7LL, 1234567890123LL, (long long)INT64_MIN, (long long)INT64_MAX})
    EXPECT_EQ(std::string(Decimal_Text(v).text), std::to_string(v));
}

TEST(StringsTest, PrintableForms) {
  // Control characters print in caret form, 200 as octal 310 (3 * 64 + 8), and 300, too big for a
  // byte, in hex.
  struct Case {
    int c;
    const char* text;
  } cases[] = {{1, "^A"},      {'x', "x"},     {127, "<del>"},
               {200, "\\310"}, {65535, "EOF"}, {300, "0x012C"}};
  for (const Case& c : cases) EXPECT_STREQ(printrep(c.c), c.text) << c.c;
  EXPECT_STREQ(Bit2String(1), "On");
  EXPECT_STREQ(Bit2String(0), "Off");
  // The path is shortened to start at src/; a path without that part is printed whole.
  EXPECT_STREQ(PrepareFL("/home/x/src/foundation/a.cpp", 7), "(file src/foundation/a.cpp, line 7)");
  EXPECT_STREQ(PrepareFL("b.cpp", 1), "(file b.cpp, line 1)");
  regress_mode = 1;
  EXPECT_STREQ(PrepareFL("b.cpp", 1), "");
  regress_mode = 0;
}

TEST(StringsTest, SizesAndNumbers) {
  // A unit is used only when it divides the size exactly, so 1536 stays in bytes while 2048
  // becomes 2K. Zero divides evenly by T and prints as 0T.
  struct Case {
    uint64_t bytes;
    const char* text;
  } cases[] = {{3ull << 30, "3G"}, {1536, "1536"},     {0, "0T"},
               {2048, "2K"},       {5ull << 40, "5T"}, {3ull << 20, "3M"}};
  for (const Case& c : cases) EXPECT_STREQ(Prepare_MemorySize(c.bytes), c.text);
  char buffer[80];
  EXPECT_STREQ(PunctuateLargeInteger(buffer, 1234567), "1,234,567");
  EXPECT_STREQ(PunctuateLargeInteger(buffer, 999), "999");
  // The value is cut to the given number of bytes and padded to two digits per byte, so 0x1FF in
  // one byte prints 0xFF.
  EXPECT_STREQ(PelkoSizePrint(buffer, 1, 0x1FF), "0xFF");
  EXPECT_STREQ(PelkoSizePrint(buffer, 4, 0x12345), "0x00012345");
  EXPECT_STREQ(PelkoSizePrint(buffer, 8, 1), "0x0000000000000001");
  EXPECT_STREQ(PelkoSizePrint(buffer, 3, 5), "SizePrint: illegal size (3) for 0x0000000000000005");
}

// A null name ends the table and is not counted in its size. The blanks and capitals in " ALPHA "
// and the repeated id 2 are deliberate: name lookup ignores both, and an id lookup returns the
// first match.
const IDNamePair colours[] = {{1, " ALPHA "}, {2, "beta"}, {2, "second"}, {0, nullptr}};

TEST(IdNameTest, LookupsBothWays) {
  EXPECT_STREQ(ID2Name(colours, 2), "beta");
  EXPECT_STREQ(ID2Name(colours, 9), "Name for 9 not found");
  EXPECT_EQ(Name2ID(colours, "alpha"), 1u);
  EXPECT_EQ(Name2ID(colours, "BETA"), 2u);
  EXPECT_EQ(Name2ID(colours, "alph"), 0xFFFFFFFFu);
  EXPECT_EQ(IDNamePair_array_size(colours), 3);
}

TEST(ParseTest, Integers) {
  // Prefixes follow C, so 017 is 15 and 08 is an error. A ull suffix in either case is allowed, ul
  // is not. Empty text is a valid 0, and -1 wraps to all ones. Leading zeros do not count as
  // overflow: 17 hex digits with the value 1 pass, while 1 followed by 16 hex zeros is 2 to the
  // 64th and fails with value 0.
  struct Case {
    const char* text;
    uint64_t value;
    int rc;
  } cases[] = {
      {"10", 10, 1},
      {"0x1F", 31, 1},
      {"017", 15, 1},
      {"10 ULL", 10, 1},
      {"10\tull", 10, 1},
      {"10ull", 10, 1},
      {"10 ul", 0, 0},
      {"", 0, 1},
      {"abc", 0, 0},
      {"-1", ~0ull, 1},
      {"12 x", 0, 0},
      {"10 ULL ", 0, 0},
      // At the edges of the lengths read without strtoull, and just past them.
      {"0xFFFFFFFFFFFFFFFF", ~0ull, 1},
      {"0X0123456789abcDEF", 0x0123456789ABCDEFull, 1},
      {"0x00000000000000001", 1, 1},
      {"0x10000000000000000", 0, 0},
      {"9999999999999999999", 9999999999999999999ull, 1},
      {"18446744073709551615", ~0ull, 1},
      {"18446744073709551616", 0, 0},
      {"0", 0, 1},
      {"0x", 0, 0},
      {"0xg", 0, 0},
      {"0x1g", 0, 0},
      {"08", 0, 0},
      {"0 ull", 0, 1},
      {"0.5", 0, 0},
      {" 7", 7, 1},
      {"+7", 7, 1},
      {"0x7 ", 7, 1},
      {"1x", 0, 0},
  };
  for (const Case& c : cases) {
    // Neither valid outcome is -1, so a parser that forgets to set rc is caught.
    int rc = -1;
    EXPECT_EQ(STRING2INT_rc(c.text, &rc), c.value) << c.text;
    EXPECT_EQ(rc, c.rc) << c.text;
    rc = -1;
    EXPECT_EQ(STRING2INT_rc_silent(c.text, &rc), c.value) << c.text;
    EXPECT_EQ(rc, c.rc) << c.text;
  }
  int rc;
  EXPECT_EQ(STRING2INT_rc(nullptr, &rc), 0u);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(STRING2PA_rc("0x1000", &rc), 0x1000u);
  EXPECT_EQ(rc, 1);
  // A trailing blank is refused here, although STRING2INT_rc accepts it in "0x7 ".
  STRING2PA_rc("0x1000 ", &rc);
  EXPECT_EQ(rc, 0);
}

TEST(ParseTest, ScaledIntegers) {
  // Suffix letters multiply one after another: "1mk" with base 1000 is 1000 * 1000 * 1000. They
  // also work on hex, so 0x10K is 16 * 1000. A b is not a suffix, and a suffix needs a number
  // directly before it.
  struct Case {
    const char* text;
    uint64_t base, value;
    int rc;
  } cases[] = {
      {"4k", 1024, 4096, 1},
      {"4kb", 1024, 0, 0},
      {"1mk", 1000, 1000000000, 1},
      {"2G", 1024, 2ull << 30, 1},
      {"1t", 1000, 1000000000000ull, 1},
      {"1P", 1024, 1ull << 50, 1},
      {"0x10K", 1000, 16000, 1},
      {"12", 1024, 12, 1},
      {"k", 1024, 0, 0},
      {"5 k", 1024, 0, 0},
  };
  for (const Case& c : cases) {
    int rc = -1;
    EXPECT_EQ(STRING2SCALED_INT_rc(c.text, &rc, c.base), c.value) << c.text;
    EXPECT_EQ(rc, c.rc) << c.text;
  }
}

TEST(ParseTest, BooleansFollowTclRules) {
  // Case is ignored and unique abbreviations count, so "of" means off and "y" means yes.
  struct Case {
    const char* text;
    int value, rc;
  } cases[] = {{"1", 1, 1}, {"no", 0, 1},    {"TRUE", 1, 1}, {"of", 0, 1},
               {"y", 1, 1}, {"maybe", 0, 0}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    int rc = -1;
    // Streaming a null char pointer is undefined, hence the replacement text.
    EXPECT_EQ(STRING2BOOLEAN_rc(c.text, &rc), c.value) << (c.text ? c.text : "null");
    EXPECT_EQ(rc, c.rc);
  }
}

TEST(ChecksTest, PowerOfTwoAndRange) {
  EXPECT_EQ(Check_power_of_2_int(64, "n", 1), 64);
  EXPECT_EQ(Check_power_of_2_int(0, "n", 1), 0);
  // The last argument decides what a bad value does: with 0 it is rounded up to the next power,
  // 100 to 128; with 1 it ends the program, as below. Zero itself passes through unchanged.
  EXPECT_EQ(Check_power_of_2_int(100, "n", 0), 128);
  Check_range_int(50, 0, 10, "r", 0);
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        Check_power_of_2_int(100, "cache", 1);
      },
      "FATAL INTERNAL ERROR: cache \\(100\\) \\(0x64\\) must be a power of 2.");
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        Check_range_int(11, 0, 10, "ways", 1);
      },
      "FATAL INTERNAL ERROR: ways \\(11\\) is out of range \\[0, 10\\]");
}

TEST(OtherTest, RandomRateAndEnvironment) {
  // This must be the first Fast_Rand call in the process, since the expected number is computed
  // from the starting state 12345. Each result is the state for the next call, modulo 2 to the
  // 32nd.
  uint32_t first = Fast_Rand();
  EXPECT_EQ(first, 12345u * 1103515245u + 12345u);
  EXPECT_EQ(Fast_Rand(), first * 1103515245u + 12345u);
  EXPECT_EQ(rate(0, 5), 0.0f);
  // The rate is a percentage: 1 of 4 is 25.
  EXPECT_EQ(rate(1, 4), 25.0f);
  // 10 to the 15th microseconds is over 31 years, so a clock that counts from boot would fail
  // here.
  EXPECT_GT(GetMicroSecond(), 1000000000000000ull);
  // A variable that is set but empty is treated like an unset one and yields the default.
  setenv("QUENDALOR_TEST_ENV", "", 1);
  EXPECT_STREQ(get_menv_str("QUENDALOR_TEST_ENV", "dflt"), "dflt");
  setenv("QUENDALOR_TEST_ENV", "v", 1);
  EXPECT_STREQ(get_menv_str("QUENDALOR_TEST_ENV", "dflt"), "v");
  unsetenv("QUENDALOR_TEST_ENV");
}

}  // namespace

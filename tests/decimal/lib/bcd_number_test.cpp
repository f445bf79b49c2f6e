// Digit numbers of the decimal library.
#include <gtest/gtest.h>

#include <string>

#include "decimal/dfp_internal.h"

namespace {

// Parses decimal text into a number. Leading zeros are dropped and empty text gives zero, as
// ZeroAndNormalForm checks.
BCDnumber num(const char* text) {
  BCDnumber n;
  BCD_FromString(text, &n);
  return n;
}

// Gives the shortest decimal text, so comparing strings also catches stray leading zeros. The
// extra byte holds the terminating NUL.
std::string str(const BCDnumber& n) {
  char buf[MAX_NUM_DIGITS + 1];
  BCD_ToString(&n, buf);
  return buf;
}

// Normal form: units hold four digits each, least significant first, and count covers no leading
// zero units. Zero still has count 1.
TEST(BcdNumber, ZeroAndNormalForm) {
  BCDnumber z;
  BCD_SetZero(&z);
  EXPECT_EQ(z.count, 1u);
  EXPECT_EQ(BCD_GetNumDigits(&z), 1u);
  // Zero has no lowest nonzero digit, so the count is all ones rather than a digit position.
  EXPECT_EQ(BCD_CountTrailingZeros(&z), 0xFFFFFFFFu);
  EXPECT_EQ(str(z), "0");
  EXPECT_TRUE(BCD_IsZero(&z));

  BCDnumber e = num("");
  EXPECT_TRUE(BCD_IsZero(&e));
  BCDnumber lead = num("0000123");
  EXPECT_EQ(lead.count, 1u);
  EXPECT_EQ(lead.unit[0], 123u);
  EXPECT_EQ(BCD_GetNumDigits(&lead), 3u);
}

TEST(BcdNumber, DigitAccess) {
  BCDnumber n = num("123456");
  EXPECT_EQ(BCD_GetDigit(&n, 0), 6u);
  EXPECT_EQ(BCD_GetDigit(&n, 5), 1u);
  // Positions above the top digit read as 0, even where the number has no unit for them.
  EXPECT_EQ(BCD_GetDigit(&n, 6), 0u);
  EXPECT_EQ(BCD_GetDigit(&n, 119), 0u);
  // Digit 9 is the second digit of unit 2, so the units become 70 0012 3456. Clearing it again
  // must trim the empty unit, or count would stay at 3.
  BCD_SetDigit(&n, 9, 7);  // above the top digit: count grows
  EXPECT_EQ(str(n), "7000123456");
  EXPECT_EQ(n.count, 3u);
  BCD_SetDigit(&n, 9, 0);
  EXPECT_EQ(n.count, 2u);
  EXPECT_EQ(BCD_CountTrailingZeros(&n), 0u);
  // Units 1 2000 0000: four zeros from the lowest unit and three from the next make 7.
  BCDnumber t = num("120000000");
  EXPECT_EQ(BCD_CountTrailingZeros(&t), 7u);
}

// Each case carries or borrows through full units, and count must grow or shrink with the value.
TEST(BcdNumber, CarriesAndBorrowsAcrossUnits) {
  BCDnumber n = num("9999");
  BCD_AddOne(&n);
  EXPECT_EQ(n.count, 2u);
  EXPECT_EQ(n.unit[0], 0u);
  EXPECT_EQ(n.unit[1], 1u);
  BCD_SubOne(&n);
  EXPECT_EQ(n.count, 1u);
  EXPECT_EQ(n.unit[0], 9999u);

  BCDnumber r;
  BCDnumber a = num("99999999999999999999"), b = num("1");
  BCD_Add(&a, &b, &r);
  EXPECT_EQ(str(r), "100000000000000000000");
  BCD_Subtract(&r, &b, &r);  // result aliases an operand
  EXPECT_EQ(str(r), "99999999999999999999");
  // Units 1 0000 0000 minus 9999 9999: the borrow passes through both lower units and leaves 1, so
  // count falls from 3 to 1.
  BCDnumber c = num("100000000"), d = num("99999999");
  BCD_Subtract(&c, &d, &r);
  EXPECT_EQ(str(r), "1");
  EXPECT_EQ(r.count, 1u);
  BCD_Subtract(&c, &c, &r);
  EXPECT_TRUE(BCD_IsZero(&r));
}

// Squares 34 nines, the full decimal128 precision: (10^34 - 1)^2 = 10^68 - 2*10^34 + 1, which has
// 68 digits.
TEST(BcdNumber, MultiplyFullWidthCoefficients) {
  BCDnumber a = num("9999999999999999999999999999999999"), r;
  BCD_Multiply(&a, &a, &r);
  EXPECT_EQ(str(r), "99999999999999999999999999999999980000000000000000000000000000000001");
  BCDnumber z;
  BCD_SetZero(&z);
  BCD_Multiply(&a, &z, &r);
  EXPECT_TRUE(BCD_IsZero(&r));
}

TEST(BcdNumber, Shifts) {
  BCDnumber n = num("12345"), r;
  BCD_ShiftRight(&n, 2, &r);
  EXPECT_EQ(str(r), "123");
  // Dropping exactly all five digits, or more than there are, gives zero.
  BCD_ShiftRight(&n, 5, &r);
  EXPECT_TRUE(BCD_IsZero(&r));
  BCD_ShiftRight(&n, 9, &r);
  EXPECT_TRUE(BCD_IsZero(&r));
  BCD_ShiftLeft(&n, 7, &r);
  EXPECT_EQ(str(r), "123450000000");
  BCD_ShiftLeft(&r, 0, &r);
  EXPECT_EQ(str(r), "123450000000");
  BCD_GetLowerDigits(&n, 3, &r);
  EXPECT_EQ(str(r), "345");
  // Asking for more digits than the number has returns it whole.
  BCD_GetLowerDigits(&n, 40, &r);
  EXPECT_EQ(str(r), "12345");

  // Sticky shift: digit 0 of the result records any nonzero dropped digit.
  struct {
    const char* in;
    uint32_t n;
    const char* out;
  } sticky[] = {
      {"10000", 3, "10"},                         // nothing dropped, digit 0 stays 0
      {"12000", 3, "11"},                         // nothing dropped, digit 0 was 2: becomes 1
      {"10001", 3, "11"},                         // sticky
      {"12300", 2, "121"},                        // digit 0 was 3: becomes 1
      {"10000000001", 9, "11"}, {"5", 200, "1"},  // a shift by 200 is a shift by 120
  };
  for (const auto& c : sticky) {
    BCDnumber in = num(c.in), out;
    // Digit 0 ends up as 1 if it or any dropped digit was nonzero, else 0; the digits above it are
    // a plain shift. For 10000000001 >> 9 the plain result is 10, and the dropped 1 turns it into
    // 11.
    BCD_ShiftRightOR(&in, c.n, &out);
    EXPECT_EQ(str(out), c.out) << c.in << " >> " << c.n;
  }
}

// The result has exactly the requested number of units, aligned at the top. Five units of 1 2345
// 6789 give 1 2345 6789 0000 0000, so the value is scaled by 10000 for each added unit.
TEST(BcdNumber, LeadingUnits) {
  BCDnumber n = num("123456789"), r;  // units 1 2345 6789
  BCD_TakeLeadingUnits(&n, 2, &r);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(r.unit[1], 1u);
  EXPECT_EQ(r.unit[0], 2345u);
  BCD_TakeLeadingUnits(&n, 5, &r);  // fewer units: zeros inserted below
  EXPECT_EQ(r.count, 5u);
  EXPECT_EQ(r.unit[4], 1u);
  EXPECT_EQ(r.unit[1], 0u);
}

TEST(BcdNumber, CompareAndConvert) {
  BCDnumber a = num("100000000"), b = num("99999999");
  EXPECT_EQ(BCD_Compare(&a, &b), 1);
  EXPECT_EQ(BCD_Compare(&b, &a), -1);
  EXPECT_EQ(BCD_Compare(&a, &a), 0);

  // The 7 is a marker: 2^64 - 1 converts and overwrites it, while 2^64 returns 0 and must leave it
  // untouched.
  uint64_t v = 7;
  BCDnumber max = num("18446744073709551615"), over = num("18446744073709551616");
  EXPECT_EQ(BCD_ToInteger(&max, &v), 1);
  EXPECT_EQ(v, 0xFFFFFFFFFFFFFFFFull);
  v = 7;
  EXPECT_EQ(BCD_ToInteger(&over, &v), 0);
  EXPECT_EQ(v, 7u);
  BCDnumber f;
  BCD_FromInteger(0xFFFFFFFFFFFFFFFFull, &f);
  EXPECT_EQ(str(f), "18446744073709551615");
  // Seven nines fill one unit and part of the next: 999 9999.
  BCD_SetNines(7, &f);
  EXPECT_EQ(str(f), "9999999");
  EXPECT_EQ(BCD_Validate(&f), 1);
}

TEST(BcdNumber, DivideExactly) {
  // Quotients and remainders from an independent big-integer computation.
  struct {
    const char *a, *b, *q, *r;
  } cases[] = {
      {"710426631083199122076454498582770386770371535118646460770445",
       "3589221823271816285994919528753512", "197933330973563964975540374",
       "458035903842355654296973610476957"},
      {"9523084308957876187054910911176346104292304957404601342478506460091717",
       "2373271779007171513864631729872459", "4012639594501789037019165215727828111",
       "2248823376584685521501087355196768"},
      {"2993301757057870340368677815678587010169699566208537", "6515980564317",
       "459378558224970073347100656334547670408", "1642004577201"},
      {"5284599820148886251233483331382064735775392110769550982076749561479366992995857325768112501"
       "33886290165358293"
       "188271443606",
       "594751856611177952931898648057914076048154473660215766696875",
       "888538599990234284330407878815919256342516854997822922701968",
       "348332033355411686247841436915488295262491847851102849493606"},
      {"40700700309497874535710661314485701", "8", "5087587538687234316963832664310712", "5"},
      {"73423023", "33084", "2219", "9627"},
      {"33084", "33084", "1", "0"},
      {"33083", "33084", "0", "33083"},
      {"100000000000000000000", "10000", "10000000000000000", "0"},
  };
  for (const auto& c : cases) {
    // Fresh operands for each case, with q and r separate from them; the aliased call is checked
    // after the loop.
    BCDnumber a = num(c.a), b = num(c.b), q, r;
    BCD_Divide(&a, &b, &q, &r);
    EXPECT_EQ(str(q), c.q) << c.a << " / " << c.b;
    EXPECT_EQ(str(r), c.r) << c.a << " % " << c.b;
  }
  BCDnumber a = num("123456789"), b = num("1000");
  // The remainder also overwrites the divisor, so both inputs must be fully used before either
  // result is stored.
  BCD_Divide(&a, &b, &a, &b);  // quotient aliases the dividend
  EXPECT_EQ(str(a), "123456");
  EXPECT_EQ(str(b), "789");
}

// EXPECT_EXIT runs each statement in a child process and matches its stderr as a regular
// expression, hence the escaped parentheses. z and one therefore keep their values from check to
// check.
TEST(BcdNumberDeathTest, BrokenPreconditionsEndTheProgram) {
  BCDnumber z, one;
  BCD_SetZero(&z);
  BCD_SetOne(&one);
  EXPECT_EXIT(BCD_SubOne(&z), testing::ExitedWithCode(129),
              "DFP_Assert: Assertion failed: <!BCD_IsZero\\(num\\)>");
  BCDnumber r;
  // 0 - 1 has no representation, since these numbers carry no sign. The pattern is a version
  // string, not the failed condition, so it must change along with that string.
  EXPECT_EXIT(BCD_Subtract(&z, &one, &r), testing::ExitedWithCode(129), "RavIde Version: 2.4.23");
  BCDnumber q;
  EXPECT_EXIT(BCD_Divide(&one, &z, &q, &r), testing::ExitedWithCode(129), "BCD_IsZero\\(b\\)");
}

}  // namespace

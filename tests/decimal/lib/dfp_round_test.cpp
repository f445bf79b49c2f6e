// Rounding of intermediates into a result format.
#include <gtest/gtest.h>

#include <string>

#include "decimal/dfp_internal.h"

namespace {

DFP_Intermediate im(DFP_FormatId wide, uint32_t sign, const char* coefficient, int32_t exponent,
                    uint32_t sticky, int32_t precision = 0) {
  DFP_Intermediate m;
  DFP_InitOperandFormat(wide, &m.decimalNumber);
  if (precision != 0) m.decimalNumber.format.precision = precision;
  m.decimalNumber.type = Normal;
  m.decimalNumber.sign = sign;
  m.decimalNumber.exponent = exponent;
  BCD_FromString(coefficient, &m.decimalNumber.coefficient.bcdnumber);
  m.sticky = sticky;
  return m;
}

DFP_Environment env(uint32_t mode, uint32_t enables = 0, uint32_t operation = DFP_OP_ARITHMETIC) {
  return DFP_Environment{mode, enables, DFP_SYSTEM_PONTIV, operation};
}

struct Rounded {
  DFP_Operand op;
  uint32_t status;
  int32_t adjustment;
  DFP_RoundingCase rcase;
  std::string coef() const {
    char buf[MAX_NUM_DIGITS + 1];
    BCD_ToString(&op.coefficient.bcdnumber, buf);
    return buf;
  }
};

Rounded round(const DFP_Intermediate& m, const DFP_Environment& e,
              DFP_FormatId result = DFP_FMT_DOUBLE) {
  Rounded r;
  DFP_InitOperandFormat(result, &r.op);
  r.status = 0;
  DFP_Round(&m, &e, &r.op, &r.status, &r.rcase, &r.adjustment);
  return r;
}

TEST(DecimalRounding, ModesOnTheDroppedDigit) {
  // The intermediate's exponent is that of the result's last digit.
  struct {
    uint32_t mode, sign;
    const char* coefficient;
    uint32_t sticky;
    const char* expect;
    uint32_t fr, fi;
  } cases[] = {
      {0, 0, "12345678901234565", 0, "1234567890123456", 0, 1},  // half, last kept even: stays
      {0, 0, "12345678901234565", 1, "1234567890123457", 1, 1},  // above half with sticky
      {0, 0, "12345678901234575", 0, "1234567890123458", 1, 1},  // half, odd: up
      {4, 0, "12345678901234565", 0, "1234567890123457", 1, 1},  // ties away
      {5, 0, "12345678901234565", 0, "1234567890123456", 0, 1},  // ties toward zero
      {5, 0, "12345678901234565", 1, "1234567890123457", 1, 1},
      {1, 0, "12345678901234569", 1, "1234567890123456", 0, 1},
      {6, 0, "12345678901234560", 1, "1234567890123457", 1, 1},  // only sticky: away from zero
      {7, 0, "12345678901234501", 0, "1234567890123451", 1, 1},  // mode 7: last digit 0 goes to 1
      {7, 0, "12345678901234551", 0, "1234567890123456", 1, 1},  // 5 goes to 6
      {7, 0, "12345678901234539", 0, "1234567890123453", 0, 1},  // 3 stays
      {2, 1, "12345678901234569", 0, "1234567890123456", 0,
       1},  // negative toward +inf: smaller magnitude
      {3, 1, "12345678901234561", 0, "1234567890123457", 1,
       1},  // negative toward -inf: larger magnitude
      {0, 0, "12345678901234560", 0, "1234567890123456", 0, 0},  // exact
  };
  for (const auto& c : cases) {
    Rounded r = round(im(DFP_FMT_DOUBLE_WIDE, c.sign, c.coefficient, 7, c.sticky), env(c.mode));
    EXPECT_EQ(r.coef(), c.expect) << c.coefficient << " mode " << c.mode;
    EXPECT_EQ(r.op.exponent, 7);
    EXPECT_EQ(r.op.sign, c.sign);
    EXPECT_EQ((r.status & DFP_ST_FR) != 0, c.fr != 0) << c.coefficient << " mode " << c.mode;
    EXPECT_EQ((r.status & DFP_ST_FI) != 0, c.fi != 0) << c.coefficient << " mode " << c.mode;
    EXPECT_EQ(r.rcase.inexact, c.fi);
    EXPECT_EQ(r.rcase.incremented, c.fr);
  }
}

TEST(DecimalRounding, CarryToAPowerOfTen) {
  Rounded r = round(im(DFP_FMT_DOUBLE_WIDE, 0, "99999999999999995", 20, 0), env(0));
  EXPECT_EQ(r.coef(), "1000000000000000");
  EXPECT_EQ(r.op.exponent, 21);
  EXPECT_TRUE(r.status & DFP_ST_FR);
}

TEST(DecimalRounding, OverflowByMode) {
  // 1E385 and a little more: above the largest double in every mode.
  const char* big = "10000000000000001";
  Rounded inf = round(im(DFP_FMT_DOUBLE_WIDE, 0, big, 370, 0), env(0));
  EXPECT_EQ(inf.op.type, static_cast<uint32_t>(Infinity));
  EXPECT_EQ(inf.status & (DFP_ST_OX | DFP_ST_FI | DFP_ST_FR), DFP_ST_OX | DFP_ST_FI | DFP_ST_FR);
  Rounded max = round(im(DFP_FMT_DOUBLE_WIDE, 0, big, 370, 0), env(1));
  EXPECT_EQ(max.op.type, static_cast<uint32_t>(Normal));
  EXPECT_EQ(max.coef(), "9999999999999999");
  EXPECT_EQ(max.op.exponent, 369);
  EXPECT_EQ(max.status & (DFP_ST_OX | DFP_ST_FI | DFP_ST_FR), DFP_ST_OX | DFP_ST_FI);
  Rounded neg = round(im(DFP_FMT_DOUBLE_WIDE, 1, big, 370, 0), env(2));  // toward +inf: -largest
  EXPECT_EQ(neg.op.type, static_cast<uint32_t>(Normal));
  EXPECT_EQ(neg.op.sign, 1u);

  // Enabled overflow: the exponent drops by 576; for a round to a shorter
  // format by 192, and the result is not clamped.
  Rounded adj =
      round(im(DFP_FMT_DOUBLE_WIDE, 0, "12000000000000000", 400, 0), env(0, DFP_ENABLE_OE));
  EXPECT_EQ(adj.op.exponent, 400 - 576);
  EXPECT_EQ(adj.adjustment, -576);
  EXPECT_EQ(adj.coef(), "1200000000000000");
  EXPECT_EQ(adj.status & (DFP_ST_OX | DFP_ST_FI), DFP_ST_OX);
  Rounded shortAdj = round(im(DFP_FMT_DOUBLE_WIDE, 0, "12000000", 100, 0, 8),
                           env(0, DFP_ENABLE_OE, DFP_OP_ROUND_SHORTER), DFP_FMT_SINGLE);
  EXPECT_EQ(shortAdj.coef(), "1200000");
  EXPECT_EQ(shortAdj.adjustment, -192);
  EXPECT_EQ(shortAdj.op.exponent, 100 - 192);
}

TEST(DecimalRounding, Underflow) {
  // Exact tiny value without UE: a subnormal, no UX.
  Rounded exact = round(im(DFP_FMT_DOUBLE_WIDE, 0, "100", -399, 0), env(0));
  EXPECT_EQ(exact.coef(), "1");
  EXPECT_EQ(exact.op.exponent, -398);
  EXPECT_EQ(exact.status & (DFP_ST_UX | DFP_ST_FI), 0u);
  // Inexact tiny value: UX and FI.
  Rounded inexact = round(im(DFP_FMT_DOUBLE_WIDE, 0, "123", -399, 0), env(0));
  EXPECT_EQ(inexact.coef(), "1");
  EXPECT_EQ(inexact.status & (DFP_ST_UX | DFP_ST_FI), DFP_ST_UX | DFP_ST_FI);
  // Enabled: the exponent grows by 576 and the digits stay.
  Rounded enabled = round(im(DFP_FMT_DOUBLE_WIDE, 0, "123", -399, 0), env(0, DFP_ENABLE_UE));
  EXPECT_EQ(enabled.coef(), "12");  // rounded at the adjusted exponent
  EXPECT_EQ(enabled.op.exponent, -399 + 576);
  EXPECT_EQ(enabled.adjustment, 576);
  EXPECT_TRUE(enabled.status & DFP_ST_UX);
  Rounded quad =
      round(im(DFP_FMT_QUAD_WIDE, 0, "5", -6200, 0), env(0, DFP_ENABLE_UE), DFP_FMT_QUAD);
  EXPECT_EQ(quad.adjustment, 9216);
}

TEST(DecimalRounding, Zeros) {
  Rounded clamped = round(im(DFP_FMT_DOUBLE_WIDE, 1, "0", 400, 0), env(0));
  EXPECT_EQ(clamped.op.exponent, 369);
  EXPECT_EQ(clamped.op.sign, 1u);
  EXPECT_EQ(clamped.status, 0u);
  Rounded low = round(im(DFP_FMT_DOUBLE_WIDE, 0, "0", -500, 0), env(0));
  EXPECT_EQ(low.op.exponent, -398);

  // A zero with a sticky part keeps its exponent; FI always, FR when it becomes 1.
  Rounded nearest = round(im(DFP_FMT_DOUBLE_WIDE, 0, "0", 5, 1), env(0));
  EXPECT_EQ(nearest.coef(), "0");
  EXPECT_EQ(nearest.op.exponent, 5);
  EXPECT_EQ(nearest.status & (DFP_ST_FI | DFP_ST_FR), DFP_ST_FI);
  Rounded away = round(im(DFP_FMT_DOUBLE_WIDE, 0, "0", 5, 1), env(6));
  EXPECT_EQ(away.coef(), "1");
  EXPECT_EQ(away.status & (DFP_ST_FI | DFP_ST_FR), DFP_ST_FI | DFP_ST_FR);
  Rounded up = round(im(DFP_FMT_DOUBLE_WIDE, 1, "0", 5, 1), env(2));  // negative toward +inf
  EXPECT_EQ(up.coef(), "0");
  Rounded down = round(im(DFP_FMT_DOUBLE_WIDE, 1, "0", 5, 1), env(3));
  EXPECT_EQ(down.coef(), "1");
}

TEST(DecimalRounding, ClampOfLargeExponents) {
  // 12E380 fits a double only with its coefficient widened to exponent 369.
  Rounded r = round(im(DFP_FMT_DOUBLE_WIDE, 0, "120", 380, 0), env(0));
  EXPECT_EQ(r.op.exponent, 369);
  EXPECT_EQ(r.coef(), "1200000000000");
  EXPECT_EQ(r.status & (DFP_ST_FI | DFP_ST_OX), 0u);
}

}  // namespace

// Decimal interchange encodings, operands and their comparisons.
#include <gtest/gtest.h>

#include <string>

#include "decimal/dfp_internal.h"

namespace {

std::string coef(const DFP_Operand& op) {
  char buf[MAX_NUM_DIGITS + 1];
  BCD_ToString(&op.coefficient.bcdnumber, buf);
  return buf;
}

// Encodings emitted by a C compiler for decimal literals on this target.
TEST(DecimalPacking, KnownEncodingsRoundTrip) {
  struct {
    uint64_t bits;
    uint32_t sign;
    int32_t exponent;
    const char* coefficient;
  } doubles[] = {
      {0x2238000000000001, 0, 0, "1"},
      {0xa238000000000000, 1, 0, "0"},
      {0x77fcff3fcff3fcff, 0, 369, "9999999999999999"},  // G = 29: leading 9
      {0x0000000000000001, 0, -398, "1"},
      {0x223400000000000a, 0, -1, "80"},
      {0x263934b9c1e28e56, 0, 0, "1234567890123456"},
      {0x2260000000000009, 0, 10, "9"},
      {0xa2300000000049c5, 1, -2, "12345"},
  };
  for (const auto& c : doubles) {
    DFP_Operand op;
    EXPECT_EQ(DFP_Unpack_Double(c.bits, &op), static_cast<uint32_t>(Normal));
    EXPECT_EQ(op.sign, c.sign);
    EXPECT_EQ(op.exponent, c.exponent);
    EXPECT_EQ(coef(op), c.coefficient);
    uint64_t back = 0;
    DFP_Pack_Double(&op, &back);
    EXPECT_EQ(back, c.bits);
  }

  const uint64_t quads[][2] = {
      {0x2208000000000000, 0x1},
      {0x77ffcff3fcff3fcf, 0xf3fcff3fcff3fcff},
      {0xe0003e58c889df2c, 0x34438fd51a117be5},
  };
  const char* quadCoef[] = {"1", "9999999999999999999999999999999999",
                            "8765432109876543210987654321098765"};
  const int32_t quadExp[] = {0, 6111, -6176};
  for (int i = 0; i < 3; ++i) {
    DFP_Operand op;
    DFP_Unpack_Quad(quads[i], &op);
    EXPECT_EQ(coef(op), quadCoef[i]);
    EXPECT_EQ(op.exponent, quadExp[i]);
    uint64_t back[2];
    DFP_Pack_Quad(&op, back);
    EXPECT_EQ(back[0], quads[i][0]);
    EXPECT_EQ(back[1], quads[i][1]);
  }

  const uint32_t singles[] = {0x22500001, 0xf7f3fcff, 0x0050004b};
  const char* singleCoef[] = {"1", "9999999", "85"};
  const int32_t singleExp[] = {0, 90, -96};
  for (int i = 0; i < 3; ++i) {
    DFP_Operand op;
    DFP_Unpack_Single(singles[i], 1, &op);
    EXPECT_EQ(coef(op), singleCoef[i]);
    EXPECT_EQ(op.exponent, singleExp[i]);
    uint64_t back = ~0ull;
    DFP_Pack_Single(&op, 1, &back);
    EXPECT_EQ(back, singles[i]);  // system 1: low half, high half zero
    DFP_Pack_Single(&op, 2, &back);
    EXPECT_EQ(back, static_cast<uint64_t>(singles[i]) << 32);
    DFP_Operand two;
    DFP_Unpack_Single(back, 2, &two);
    EXPECT_EQ(coef(two), singleCoef[i]);
  }
}

TEST(DecimalPacking, EveryDeclet) {
  // Every three-digit group encodes to a declet that decodes back.
  for (uint32_t n = 0; n < 1000; ++n) {
    uint32_t digits = ((n / 100) << 8) | (((n / 10) % 10) << 4) | (n % 10);
    EXPECT_EQ(DPD2BCD(BCD2DPD(digits)), digits) << n;
  }
  // Every declet, non-canonical ones included, decodes to digits 0..9 and
  // re-encodes canonically to a declet with the same digits.
  int nonCanonical = 0;
  for (uint32_t d = 0; d < 1024; ++d) {
    uint32_t digits = DPD2BCD(d);
    for (int k = 0; k < 3; ++k) EXPECT_LE((digits >> (4 * k)) & 0xF, 9u) << d;
    uint32_t canonical = BCD2DPD(digits);
    EXPECT_EQ(DPD2BCD(canonical), digits);
    if (canonical != d) ++nonCanonical;
  }
  EXPECT_EQ(nonCanonical, 24);
  EXPECT_EQ(DPD2BCD(0x3FF), 0x999u);
  EXPECT_EQ(BCD2DPD(0x999), 0x0FFu);
}

TEST(DecimalPacking, SpecialValues) {
  // SNaN with a payload and stray exponent-continuation bits.
  uint64_t snan = 0x7E3C0000000000A3ull;
  DFP_Operand op;
  EXPECT_EQ(DFP_Unpack_Double(snan, &op), static_cast<uint32_t>(SNaN));
  EXPECT_EQ(coef(op), "123");
  uint64_t back;
  DFP_Pack_Double(&op, &back);
  EXPECT_EQ(back, 0x7E000000000000A3ull);

  // Infinity: exponent -bias, the continuation digits as payload.
  EXPECT_EQ(DFP_Unpack_Double(0xF800000000000055ull, &op), static_cast<uint32_t>(Infinity));
  EXPECT_EQ(op.exponent, -398);
  EXPECT_EQ(op.sign, 1u);
  EXPECT_EQ(coef(op), "55");

  // A QNaN never keeps a leading digit; an undefined operand packs as an SNaN.
  EXPECT_EQ(DFP_Unpack_Double(0x7C00000000000000ull, &op), static_cast<uint32_t>(QNaN));
  op.type = Undefined;
  DFP_Pack_Double(&op, &back);
  EXPECT_EQ(back, 0x7E00000000000000ull);

  // A non-canonical declet (all ones) reads as 999 and repacks canonically.
  EXPECT_EQ(DFP_Unpack_Double(0x22380000000003FFull, &op), static_cast<uint32_t>(Normal));
  EXPECT_EQ(coef(op), "999");
  DFP_Pack_Double(&op, &back);
  EXPECT_EQ(back, 0x22380000000000FFull);
}

TEST(DecimalOperands, ClassesAndComparisons) {
  DFP_Operand a, b;
  DFP_InitOperandFormat(DFP_FMT_DOUBLE, &a);
  DFP_InitOperandFormat(DFP_FMT_DOUBLE, &b);
  DFP_Format dbl = a.format;

  DFP_OpSetSpecificNumber(&a, &dbl, 1);  // 1E-398
  EXPECT_TRUE(DFP_OpIsSubnormal(&a));
  DFP_OpSetSpecificNumber(&a, &dbl, 2);  // 1E-383
  EXPECT_FALSE(DFP_OpIsSubnormal(&a));
  EXPECT_TRUE(DFP_OpIsNormal(&a));
  DFP_OpSetZero(&a, 0, 0);
  EXPECT_FALSE(DFP_OpIsSubnormal(&a));
  EXPECT_FALSE(DFP_OpIsNormal(&a));
  a.coefficient.bcdnumber.unit[0] = 1000;  // 1000E-386 is 1E-383: normal
  a.exponent = -386;
  EXPECT_FALSE(DFP_OpIsSubnormal(&a));

  DFP_OpSetZero(&a, 0, 5);
  DFP_OpSetZero(&b, 1, -7);
  EXPECT_EQ(DFP_CompareOperands(&a, &b), 0);
  DFP_Intermediate ia, ib;
  ia.decimalNumber = a;
  ib.decimalNumber = b;
  ia.sticky = ib.sticky = 0;
  EXPECT_EQ(DFP_CompareIm(&ia, &ib), 1);

  // Equal magnitudes in different cohorts; sticky breaks ties.
  DFP_OpSetZero(&a, 1, -1);
  BCD_FromInteger(50, &a.coefficient.bcdnumber);
  DFP_OpSetZero(&b, 1, 0);
  BCD_FromInteger(5, &b.coefficient.bcdnumber);
  EXPECT_EQ(DFP_CompareOperands(&a, &b), 0);
  ia.decimalNumber = a;
  ib.decimalNumber = b;
  ib.sticky = 1;
  EXPECT_EQ(DFP_CompareImByAbsValue(&ia, &ib), -1);
  b.exponent = 1;  // -50 vs -5: the larger magnitude is the smaller value
  EXPECT_EQ(DFP_CompareOperands(&a, &b), 1);
  b.type = Infinity;
  EXPECT_EQ(DFP_CompareOperands(&a, &b), 1);
  EXPECT_EQ(DFP_CompareOperandsByAbsValue(&a, &b), -1);
}

}  // namespace

// Decimal environment, status conversion into the FPSCR image, and the
// coverage record of the entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "decimal/dfp_internal.h"

namespace {

constexpr uint64_t FX = 0x80000000, FEX = 0x40000000, VX = 0x20000000, OX = 0x10000000,
                   XX = 0x02000000, VXSNAN = 0x01000000, FR = 0x40000, FI = 0x20000, FPRF = 0x1F000,
                   VE = 0x80, XE = 0x08;

DFP_Context context(uint64_t fpscr) {
  DFP_Context c;
  std::memset(&c, 0, sizeof c);
  c.system = DFP_SYSTEM_PONTIV;
  c.resultKind = 5;
  c.fpscr = fpscr;
  DFP_UserDirectivesInit(&c.userDirectives);
  return c;
}

// Converts a status word of an arithmetic (or other) operation.
DFP_Context convert(uint64_t fpscr, uint32_t status, uint32_t operation = DFP_OP_ARITHMETIC,
                    uint32_t undefinedFRFI = 0, uint32_t recordForm = 0) {
  DFP_Context c = context(fpscr);
  c.undefinedFRFI = undefinedFRFI;
  c.recordForm = recordForm;
  DFP_Environment e;
  Build_Environment(operation, &c, &e);
  DFP_UpdateSystemStatus(&e, status, DFP_RESULT_DOUBLE, nullptr, &c);
  return c;
}

TEST(DecimalEnvironment, RoundingModeAndEnables) {
  DFP_Context c = context((7ull << 32) | 0xF8 | 1);
  DFP_Environment e;
  Build_Environment(DFP_OP_ARITHMETIC, &c, &e);
  EXPECT_EQ(e.roundingMode, 7u);
  EXPECT_EQ(e.enables & 0x1F, 0x1Fu);
  EXPECT_EQ(e.system, 1u);
  DFP_Environment u;
  DFP_UpdateEnvironmentFromInput(&e, 0, 3, &u);  // RMC 3 keeps DRN
  EXPECT_EQ(u.roundingMode, 7u);
  c.userDirectives = 0;  // the low bits of the image instead
  Build_Environment(DFP_OP_ARITHMETIC, &c, &e);
  EXPECT_EQ(e.roundingMode, 1u);

  const uint32_t table[2][4] = {{0, 1, 4, 7}, {2, 3, 6, 5}};
  c.userDirectives = 1;
  Build_Environment(DFP_OP_ARITHMETIC, &c, &e);
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t rmc = 0; rmc < 4; ++rmc) {
      DFP_UpdateEnvironmentFromInput(&e, r, rmc, &u);
      EXPECT_EQ(u.roundingMode, table[r][rmc]) << "R " << r << " RMC " << rmc;
    }
  }
}

TEST(DecimalStatus, WriteFlagAloneLeavesFprfFrFi) {
  const uint64_t f0 = (3ull << 32) | FR | FI | 0x8000 | XE;
  DFP_Context c = convert(f0, DFP_ST_WRITE, DFP_OP_SHIFT_COEFFICIENT);
  EXPECT_EQ(c.fpscr, f0);
  EXPECT_EQ(c.resultKind, static_cast<uint32_t>(DFP_RESULT_DOUBLE));
  // The changed-bits image keeps the control bits and FPRF, not FR or FI.
  EXPECT_EQ(c.changedBits, (3ull << 32) | 0x8000 | XE);
  EXPECT_EQ(convert(f0, 0).resultKind, 0u);
}

TEST(DecimalStatus, StickyAndSummaryBits) {
  // Inexact result: FI, XX and FX; FR from the status.
  DFP_Context c = convert(
      0, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_FI | DFP_ST_XX | DFP_ST_SET_CLASS | 0x4000);
  EXPECT_EQ(c.fpscr, FX | XX | FI | 0x4000);
  // With FR and FI undefined they stay clear and XX is not set.
  c = convert(0, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_FR | DFP_ST_FI, DFP_OP_CONVERSION, 1);
  EXPECT_EQ(c.fpscr & (FR | FI | XX | FX), 0u);
  // A second inexact result or overflow does not set FX again.
  c = convert(XX | OX, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_FI | DFP_ST_OX);
  EXPECT_EQ(c.fpscr & FX, 0u);
  EXPECT_EQ(c.changedBits & (FX | OX | XX | FI),
            FX | OX | XX | FI);  // what this operation signalled
  // FEX is recomputed: cleared when nothing enabled is pending.
  c = convert(FEX | XX, DFP_ST_WRITE);
  EXPECT_EQ(c.fpscr & FEX, 0u);
  c = convert(XE, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_FI);
  EXPECT_EQ(c.fpscr & (FEX | FX | XX), FEX | FX | XX);
  // Invalid bits set VX; VE enables FEX.
  c = convert(VE, DFP_ST_VXSNAN);
  EXPECT_EQ(c.fpscr & (VX | VXSNAN | FEX | FX), VX | VXSNAN | FEX | FX);
  EXPECT_EQ(c.resultKind, 0u);
  // The default-QNaN flag replaces the result.
  DFP_Context q = context(0);
  DFP_Environment e;
  Build_Environment(DFP_OP_ARITHMETIC, &q, &e);
  DFP_Operand r;
  DFP_InitOperandFormat(DFP_FMT_DOUBLE, &r);
  DFP_OpSetZero(&r, 1, 3);
  DFP_UpdateSystemStatus(&e, DFP_ST_WRITE | DFP_ST_DEFAULT_QNAN, DFP_RESULT_DOUBLE, &r, &q);
  EXPECT_EQ(r.type, static_cast<uint32_t>(QNaN));
  EXPECT_EQ(r.sign, 0u);
}

TEST(DecimalStatus, ConditionRegisterField) {
  // Compares and tests: the condition code, even without a record form.
  DFP_Context c = convert(0, DFP_ST_FG, DFP_OP_COMPARE);
  EXPECT_EQ(c.crMask, 0xF);
  EXPECT_EQ(c.crField, 0x4);
  EXPECT_EQ(c.fpscr & FPRF, 0x4000u);
  c = convert(0, DFP_ST_FPCC_WRITTEN, DFP_OP_TEST_EXPONENT_CLASS);  // condition 0000 written
  EXPECT_EQ(c.crField, 0);
  EXPECT_EQ(c.crMask, 0xF);
  // Other operations: FX FEX VX OX, valid only in the record forms.
  c = convert(0, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_FI | DFP_ST_OX, DFP_OP_ARITHMETIC, 0, 0);
  EXPECT_EQ(c.crField, 0x9);
  EXPECT_EQ(c.crMask, 0);
  c = convert(0, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_FI | DFP_ST_OX, DFP_OP_ARITHMETIC, 0, 1);
  EXPECT_EQ(c.crMask, 0xF);
}

TEST(DecimalStatus, SecondSystem) {
  // FPC: VE..XE masks in the top byte, rounding mode in 0x70, flags, DXC in 0xFF00.
  DFP_Context c = context(0x20000000 | 0x10);  // OE, mode 1
  c.system = DFP_SYSTEM_WENDAL;
  c.recordForm = 1;
  DFP_Environment e;
  Build_Environment(DFP_OP_ARITHMETIC, &c, &e);
  EXPECT_EQ(e.roundingMode, 1u);
  EXPECT_EQ(e.enables, static_cast<uint32_t>(DFP_ENABLE_OE));
  DFP_UpdateSystemStatus(&e, DFP_ST_WRITE | DFP_ST_SET_FRFI | DFP_ST_OX | DFP_ST_FI | DFP_ST_FG,
                         DFP_RESULT_DOUBLE, nullptr, &c);
  EXPECT_EQ(c.trapCode, 7);
  EXPECT_EQ(c.fpscr & 0xFF00, 0x2800u);  // overflow trap, inexact
  EXPECT_EQ(c.crMask, 3);
  EXPECT_EQ(c.crField, 2);
  c = context(0);
  c.system = DFP_SYSTEM_WENDAL;
  Build_Environment(DFP_OP_ARITHMETIC, &c, &e);
  DFP_UpdateSystemStatus(&e, DFP_ST_WRITE | DFP_ST_VXSNAN, DFP_RESULT_DOUBLE, nullptr, &c);
  EXPECT_EQ(c.fpscr, 0x800000u);  // invalid flag, no trap
  EXPECT_EQ(c.trapCode, 0);
}

TEST(DecimalCoverage, AddAndSubtractRecordTheirOperands) {
  DFP_Context c = context(0);
  uint64_t r;
  dadd(0x2238000000000005ull, 0xA238000000000005ull, &r, &c);  // 5 + -5: exact zero of mixed signs
  EXPECT_EQ(c.coverage.resultRange, 8u);
  EXPECT_EQ(c.coverage.operation, 1u);
  c = context(0);
  dsub(0x2238000000000005ull, 0x2238000000000000ull, &r, &c);  // 5 - +0
  EXPECT_EQ(c.coverage.operand2Class, 1u);                     // +0, as given
  EXPECT_EQ(c.coverage.operation, 3u);
  EXPECT_EQ(c.coverage.operand1Class, 5u);
  c = context(0);
  dmul(0x77FCFF3FCFF3FCFFull, 0x77FCFF3FCFF3FCFFull, &r, &c);
  EXPECT_EQ(c.coverage.resultRange, 0u);  // above the largest, overflow
  EXPECT_EQ(c.coverage.exceptionSignals, DFP_SIGNAL_OVERFLOW | DFP_SIGNAL_INEXACT);
}

}  // namespace

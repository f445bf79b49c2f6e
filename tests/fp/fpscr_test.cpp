// The FPSCR model: set/clear rules, summary bits, CR1, the cache, and the
// FPSCR and double formatters.
#include <gtest/gtest.h>

#include <cstring>

#include "fp_fixture.h"

// Checks how setting and clearing FPSCR bits drives FX, VX and FEX, and how the outcome reaches
// FPSCR_CHANGE, CR1 and the per-instruction cache. start() loads the register, clears the sticky
// record and derives the sticky mask from ii.fpscr_mask, so a test that narrows the mask does it
// before start(). The trigger counters and switches declared here are globals outside the fixture;
// the test that uses them sets them up and turns the switches off again itself.
extern int fake_read_trigger_calls;
extern int fake_write_trigger_calls;
extern bool fake_triggers_active;
extern "C" uint32_t Reg_Triggers_Armed;

namespace {

struct Fpscr : ::testing::Test, FpFixture {};

TEST_F(Fpscr, ExceptionBitSetsFxOnlyOnAChange) {
  start(0);
  FPSCR_SetBit(&iop, FPS_OX, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_OX));
  start(FPS_OX);
  FPSCR_SetBit(&iop, FPS_OX, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_OX));
  option(PO_FP_EXCEPTIONS_FORCE_FX);
  start(FPS_OX);
  FPSCR_SetBit(&iop, FPS_OX, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_OX));
}

TEST_F(Fpscr, FiBringsXx) {
  start(0);
  FPSCR_SetBit(&iop, FPS_FI, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_XX | FPS_FI));
  // XX is already set, so no sticky bit changes and FX stays clear, although FI itself goes from 0
  // to 1.
  start(FPS_XX);
  FPSCR_SetBit(&iop, FPS_FI, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_XX | FPS_FI));
  // A mask without FI still lets XX follow.
  ii.fpscr_mask = FPS_XX | FPS_FX;
  start(0);
  FPSCR_SetBit(&iop, FPS_FI, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_XX));
  ii.fpscr_mask = 0;
  start(0);
  FPSCR_SetBit(&iop, FPS_OX, 1);
  EXPECT_EQ(fpscr(), 0u);
}

TEST_F(Fpscr, ClearingKeepsFxAndRecomputesVx) {
  start(FPS_FX | FPS_VX | FPS_VXSNAN | FPS_VXISI);
  // VX is the OR of the invalid causes: VXISI still holds it up here, and it falls with that last
  // cause below. FX is sticky and stays.
  FPSCR_SetBit(&iop, FPS_VXSNAN, 0);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_VX | FPS_VXISI));
  FPSCR_SetBit(&iop, FPS_VXISI, 0);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX));
}

TEST_F(Fpscr, VxcviOptionClearsFrFi) {
  option(PO_VXCVI_SETS_FR_FI_ZERO);
  start(FPS_FR | FPS_FI);
  FPSCR_SetBit(&iop, FPS_VXCVI, 1);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_VX | FPS_VXCVI));
}

TEST_F(Fpscr, VectorEstimatesReadButNeverChange) {
  fake_triggers_active = true;
  Reg_Triggers_Armed = 1;
  fake_read_trigger_calls = 0;
  fake_write_trigger_calls = 0;
  for (int idx : {981, 994}) {
    ii.idx = uint16_t(idx);
    start(0);
    FPSCR_SetBit(&iop, FPS_OX, 1);
    EXPECT_EQ(fpscr(), 0u);
  }
  EXPECT_EQ(fake_read_trigger_calls, 2);
  EXPECT_EQ(fake_write_trigger_calls, 0);
  fake_triggers_active = false;
  Reg_Triggers_Armed = 0;
}

TEST_F(Fpscr, FexFollowsEnablesThroughSetMasked) {
  start(FPS_VE);
  FPSCR_SetBit(&iop, FPS_VXSNAN, 1);
  EXPECT_NE(fpscr() & FPS_FEX, 0u);
  FPSCR_SetMasked(&iop, 0, FPS_VE);
  EXPECT_EQ(fpscr() & FPS_FEX, 0u);
  EXPECT_NE(fpscr() & FPS_VX, 0u);
  start(0);
  // The new bits come first, then the mask. Unlike FPSCR_SetBit, this call does not raise FX for
  // the new ZX, and it records ZX, but not the enable ZE, as a sticky.
  FPSCR_SetMasked(&iop, FPS_ZX | FPS_ZE, FPS_ZX | FPS_ZE);
  EXPECT_EQ(fpscr(), uint64_t(FPS_ZX | FPS_ZE | FPS_FEX));
  EXPECT_EQ(iop.fpscr_set_stickies, uint64_t(FPS_ZX));
}

TEST_F(Fpscr, SummaryRecordsOnlyThisInstructionsStickies) {
  // OX was there before the instruction began, so it must not be reported as a change.
  start(FPS_FX | FPS_OX);
  Update_FPSCR_Summary_Bits(&iop);
  EXPECT_EQ(T->_FPSCR_CHANGE.value, 0u);
  start(FPS_VE);
  FPSCR_SetBit(&iop, FPS_VXSNAN, 1);
  Update_FPSCR_Summary_Bits(&iop);
  EXPECT_EQ(T->_FPSCR_CHANGE.value, uint64_t(FPS_FX | FPS_FEX | FPS_VX | FPS_VXSNAN));
  EXPECT_EQ(fpscr() & 0xFF, uint64_t(FPS_VE));
}

TEST_F(Fpscr, Cr1CopiesTheTopFourBits) {
  start(FPS_FX | FPS_OX | 0x3);
  T->_CR.value = 0xFFFFFFFF;
  Set_CR1_From_FPSCR(&iop);
  // CR field 1 receives FX, FEX, VX, OX = 1001 = 9, and the other seven fields keep their ones.
  EXPECT_EQ(T->_CR.value, 0xF9FFFFFFu);
  EXPECT_EQ(T->_CR.written_bits_mask, 0x0F000000u);
  EXPECT_TRUE(T->_CR.written_bits_has_been_specified);
}

TEST_F(Fpscr, CacheMergesOnlyTheInstructionsBits) {
  ii.fpscr_mask = FPS_FI | FPS_XX | FPS_FX;
  start(FPS_OX | FPS_RN);
  VSX_Cache_FPSCR(&iop);
  EXPECT_TRUE(iop.fpscr_is_cached);
  FPSCR_SetBit(&iop, FPS_FI, 1);
  iSET_FPSCR(&iop, iGET_FPSCR(&iop) & ~uint64_t(FPS_RN));  // outside the mask
  EXPECT_EQ(fpscr(), uint64_t(FPS_OX | FPS_RN));           // the register is untouched meanwhile
  // The write-back takes FI, XX and FX from the cache and the rest from the register, so RN
  // survives although it was cleared in the cached copy.
  SET_FPSCR_FROM_CACHE(&iop);
  EXPECT_FALSE(iop.fpscr_is_cached);
  EXPECT_EQ(fpscr(), uint64_t(FPS_FX | FPS_OX | FPS_XX | FPS_FI | FPS_RN));
  // Without IT_FLOAT the cache stays off.
  ii.inst_type_flags = 0;
  VSX_Cache_FPSCR(&iop);
  EXPECT_FALSE(iop.fpscr_is_cached);
}

TEST_F(Fpscr, InvalidConversionResults) {
  uint64_t r = 1;
  start(0);
  EXPECT_EQ(FloatConvertToSignedInteger_Invalid(&iop, &r, 1), 1u);
  EXPECT_EQ(r, 0x8000000000000000ull);
  EXPECT_EQ(FloatConvertToUnsignedInteger_Invalid(&iop, &r, 0), 1u);
  EXPECT_EQ(r, ~0ull);
  EXPECT_NE(fpscr() & FPS_VXCVI, 0u);
  start(FPS_VE);
  // A marker value: with VE set the conversion returns 0 and must leave the target unwritten.
  r = 5;
  EXPECT_EQ(FloatConvertToSignedInteger_Invalid(&iop, &r, 0), 0u);
  EXPECT_EQ(r, 5u);
}

TEST_F(Fpscr, WritesKeepImplementedBits) {
  reg_desc_table_entry rdte{};
  rdte.implemented_bits_mask = 0x00000007FFFFF7FFull;
  reg_trace_info rti{};
  rti.rdte = &rdte;
  T->_FPSCR.rti = &rti;
  start(0);
  iSET_FPSCR(&iop, ~0ull);
  EXPECT_EQ(fpscr(), 0x00000007FFFFF7FFull);
  // rdte and rti are locals, and the fixture's ThreadState outlives them, so the pointer has to be
  // detached before the body ends.
  T->_FPSCR.rti = nullptr;
}

TEST(Formatters, FpscrAndDouble) {
  EXPECT_STREQ(Prepare_FPSCR(0), "0x0000000000000000");
  EXPECT_STREQ(Prepare_FPSCR(0x82004003), "0x0000000082004003 FX XX FG RN(-)");
  EXPECT_STREQ(Prepare_FPSCR(0x100000800ull | 0x1), "0x0000000100000801 RN(0)");
  EXPECT_EQ(std::strlen(Prepare_FPSCR(0xFFFFFFFFull)), 140u);
  char buf[32];
  double d;
  uint64_t nan = 0xFFF8000000000000ull;
  std::memcpy(&d, &nan, sizeof d);
  Prepare_FPDouble(buf, sizeof buf, d);
  EXPECT_STREQ(buf, "-NaN");
  Prepare_FPDouble(buf, sizeof buf, 1.5);
  EXPECT_STREQ(buf, "1.5");
  Prepare_FPDouble(buf, sizeof buf, 1e20);
  EXPECT_STREQ(buf, "1E+20");
  // As with snprintf, the return value is the untruncated length, 6 for 123456, while three bytes
  // hold two digits and the terminator.
  EXPECT_EQ(Prepare_FPDouble(buf, 3, 123456.0), 6);
  EXPECT_STREQ(buf, "12");
}

}  // namespace

// The soft-patch map of single-precision denormals and its input checks.
#include <gtest/gtest.h>

#include "fp_fixture.h"

namespace {

struct InvalidMap : ::testing::Test, FpFixture {
  InvalidMap() {
    option(PO_SUPPORTS_FP_SOFTPATCH);
    ii.addl_type_flags = AT_SPDEN_PRODUCER;
  }
  uint64_t bit(int n) const { return 0x8000000000000000ull >> n; }
  bool valid(int n) const { return (T->_FPR_INVALID_MAP.value & bit(n)) != 0; }
  void flag(int n) { T->_FPR_INVALID_MAP.value &= ~bit(n); }
  void fpr(int n, uint64_t v) { T->xx_vsxr[n].value.q_uval64[1] = v; }
  // A word with the given FRA and FRB fields.
  void word(uint32_t a, uint32_t b) {
    iop.instbody = Encode_Instruction<II_fcmpu>({.fra = a, .frb = b});
  }
};

const uint64_t kSpDenormal = 0x3730000000000000ull;  // 2^-140 in double format

TEST_F(InvalidMap, SinglePrecisionDenormalsAreFlagged) {
  start(0);
  Update_FPR_Invalid_Map(&iop, 3, kSpDenormal);
  EXPECT_FALSE(valid(3));
  start(FPS_UE);
  Update_FPR_Invalid_Map(&iop, 3, kSpDenormal);
  EXPECT_TRUE(valid(3));
  ii.inst_type_flags = IT_LOAD;
  Update_FPR_Invalid_Map(&iop, 3, kSpDenormal);
  EXPECT_FALSE(valid(3));  // loads flag whatever UE says
  Update_FPR_Invalid_Map(&iop, 3, 0x8000000000000000ull);
  EXPECT_TRUE(valid(3));
  ii.addl_type_flags = 0;
  Update_FPR_Invalid_Map(&iop, 40, kSpDenormal);
  EXPECT_TRUE(valid(40));
  Update_FPR_Invalid_Map(&iop, 64, 0);  // ignored
  option(PO_SUPPORTS_FP_SOFTPATCH, false);
  ii.addl_type_flags = AT_SPDEN_PRODUCER;
  Update_FPR_Invalid_Map(&iop, 5, kSpDenormal);
  EXPECT_TRUE(valid(5));
}

TEST_F(InvalidMap, PlainChecks) {
  flag(2);
  word(1, 2);
  EXPECT_EQ(spatchin__FRA_FRB(&iop), 1);
  EXPECT_EQ(spatchin__FRA(&iop), 0);
  EXPECT_EQ(spatchin__Double_FRA(&iop), 0);
  word(3, 0);
  EXPECT_EQ(spatchin__Double_FRA(&iop), 1);  // pair 2, 3
  EXPECT_EQ(Check_Dirty_FPR_Invalid_Map(&iop, 0), 0);
  EXPECT_EQ(Check_Dirty_FPR_Invalid_Map(&iop, 2, 1u, 2u), 1);
  EXPECT_EQ(Check_Dirty_FPR_Invalid_Map(&iop, 1, 70u), 0);
  option(PO_DISABLE_FP_SOFTPATCH_SCALARS);
  EXPECT_EQ(Check_Dirty_FPR_Invalid_Map(&iop, 1, 2u), 0);
  option(PO_DISABLE_FP_SOFTPATCH_SCALARS, false);
  option(PO_SUPPORTS_FP_SOFTPATCH, false);
  EXPECT_EQ(Check_Dirty_FPR_Invalid_Map(&iop, 1, 2u), 0);
  // Vector registers are VSRs 32 and up; the drossel forms need their option.
  option(PO_SUPPORTS_FP_SOFTPATCH);
  flag(32 + 4);
  word(0, 4);
  EXPECT_EQ(spatchin_drossel__VRB(&iop), 0);
  option(PO_SUPPORTS_DROSSEL_FP_SOFTPATCH);
  EXPECT_EQ(spatchin_drossel__VRB(&iop), 1);
  iop.instbody |= 0x2;  // BX selects VSR 36
  EXPECT_EQ(spatchin__VSB(&iop), 1);
}

TEST_F(InvalidMap, OlderModelDivideAndCompareRules) {
  option(PO_SUPPORTS_FP_SOFTPATCH, false);  // these rules read the map regardless
  flag(1);
  word(1, 2);
  fpr(1, kSpDenormal);
  fpr(2, uint64_t(1900) << 52);
  EXPECT_EQ(spatchin__FRA_FRB_Scaler_Div(&iop), 1);
  flag(2);
  EXPECT_EQ(spatchin__FRA_FRB_Scaler_Div(&iop), 0);  // both flagged
  T->_FPR_INVALID_MAP.value = ~0ull;
  flag(1);
  fpr(1, kSpDenormal);
  fpr(2, 0x0170000000000000ull);  // +2^-1000, exponent field 23
  EXPECT_EQ(spatchin__fcmp(&iop), 1);
  fpr(2, 0x8170000000000000ull);  // negative: signs differ
  EXPECT_EQ(spatchin__fcmp(&iop), 0);
  EXPECT_EQ(DirtyAndExponentInRange(0, 1, uint64_t(1897) << 52, 0), 1);
  EXPECT_EQ(DirtyAndExponentInRange(0, 1, uint64_t(1896) << 52, 0), 0);
}

TEST_F(InvalidMap, StoreRule) {
  option(PO_FP_UNALIGNED_STORE_TAKES_SOFTPATCH);
  ii.idata_length = 8;
  flag(5);
  iop.instbody = Encode_Instruction<II_stfd>({.frs = 5});
  iop.data_axd.ea = 0x1004;  // misaligned within one page
  T->_DAWRX0.value = 0;
  EXPECT_EQ(spatchin__FRS(&iop), 0);
  iop.data_axd.ea = 0x1FFC;  // crosses into the next page
  EXPECT_EQ(spatchin__FRS(&iop), 1);
  iop.data_axd.ea = 0x1008;  // aligned
  EXPECT_EQ(spatchin__FRS(&iop), 0);
  // Misaligned with a write watchpoint for problem state.
  iop.data_axd.ea = 0x1004;
  T->_DAWRX0.value = 0x40 | 0x01 | 0x08;
  T->_MSR.value = 0x4000;
  EXPECT_EQ(spatchin__FRS(&iop), 1);
  T->_MSR.value = 0;
  EXPECT_EQ(spatchin__FRS(&iop), 0);
}

}  // namespace

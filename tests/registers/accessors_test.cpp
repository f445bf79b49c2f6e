// The accessor families and their deviations.
#include "reg_fixture.h"

TEST_F(RegTest, RawAndCookedFamiliesOfAThreadRegister) {
  // The mask clears the two low bits, so the cooked write of 7 stores 4, while the raw write
  // further down bypasses it and stores 7.
  set_mask("LR", 0xFFFFFFFFFFFFFFFCull);
  tCOOKED_SET_LR(T, 7);
  EXPECT_EQ(T->_LR.value, 4u);
  EXPECT_TRUE(T->_LR.value_has_been_assigned);
  tRAW_SET_LR(T, 7);
  EXPECT_EQ(T->_LR.value, 7u);
  EXPECT_EQ(tRAW_GET_LR(T), 7u);
  EXPECT_EQ(tGUESS_LR(T), 7u);
  // 0xF reads back as 0xC whether the mask acts on the forced write or on the cooked read; this
  // check does not tell the two apart.
  tFORCE_LR(T, 0xF);
  EXPECT_EQ(tCOOKED_GET_LR(T), 0xCu);
}

TEST_F(RegTest, CoreRegistersWithoutProcessor) {
  P->_HID.value = 5;
  EXPECT_EQ(tRAW_GET_HID(T), 5u);
  // HID lives in the processor, and this thread has none, so the raw read must give 0 and the raw
  // write must be dropped.
  ThreadState lone{};
  EXPECT_EQ(tRAW_GET_HID(&lone), 0u);
  tRAW_SET_HID(&lone, 9);  // nothing to write
  EXPECT_EQ(P->_HID.value, 5u);
}

TEST_F(RegTest, Srr1RawFamiliesHideTheSecureBit) {
  T->_SRR1.value = 0x0000000000400000ull;
  P->_SMFCTRL.value = 1;
  EXPECT_EQ(tRAW_GET_SRR1(T), 0u);
  EXPECT_EQ(tCOOKED_GET_SRR1(T), 0x400000u);
  tRAW_SET_HSRR1(T, 0x400001);
  EXPECT_EQ(T->_HSRR1.value, 1u);
  // The stored value is untouched since the first line, so seeing 0x400000 again proves the read
  // only hid the bit. HSRR1 differs: its raw write really drops it, storing 1 for 0x400001.
  P->_SMFCTRL.value = 0;
  EXPECT_EQ(tRAW_GET_SRR1(T), 0x400000u);
}

TEST_F(RegTest, CrAndFamilyLeaveAssignedAlone) {
  set_mask("CR", 0x0FFFFFFF);
  T->_CR.value_has_been_assigned = 0;
  tCOOKED_SET_CR(T, 0xFFFFFFFF);
  EXPECT_EQ(T->_CR.value, 0x0FFFFFFFu);
  EXPECT_FALSE(T->_CR.value_has_been_assigned);
  tFORCE_FPR_INVALID_MAP(T, ~0ull);
  EXPECT_EQ(T->_FPR_INVALID_MAP.value, ~0ull);
  EXPECT_FALSE(T->_FPR_INVALID_MAP.value_has_been_assigned);
}

TEST_F(RegTest, TirReadsTheThreadNumber) {
  // 77 is a decoy: the getters must return the thread's index, 1, and ignore the stored field.
  threads[1]._TIR.value = 77;
  EXPECT_EQ(tCOOKED_GET_TIR(&threads[1]), 1u);
  EXPECT_EQ(tGUESS_TIR(&threads[1]), 1u);
  EXPECT_EQ(COOKED_GET_TIR(&threads[1]), 1u);
}

TEST_F(RegTest, ImaWritesAskTheMatchLogic) {
  set_mask("IMA8", 0xFF);
  tCOOKED_SET_IMA8(T, 0x1234);
  EXPECT_EQ(P->_IMA8.value, 0x34u);
  EXPECT_EQ(fake.last_imc_n, 8);
  EXPECT_EQ(fake.last_imc_value, 0x34u);
  tRAW_SET_IMA8(T, 0x1234);
  EXPECT_EQ(fake.last_imc_value, 0x1234u);  // the unmasked value
  EXPECT_EQ(fake.imc_checks, 2);
}

TEST_F(RegTest, SimCtrlRawWriteSetsTheDscrWidth) {
  P->options[PO_LUMET_DSCR] = 1;
  // This write changes the mask in the DSCR descriptor, so it shapes later cooked writes: 0xFF is
  // cut to 0x3F now and to 0x1F once the bit is cleared.
  tRAW_SET_SIM_CTRL(T, 0x0001000000000000ull);
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&P->rdt, "DSCR")->implemented_bits_mask, 0x3Fu);
  tCOOKED_SET_DSCR(T, 0xFF);
  EXPECT_EQ(T->_DSCR.value, 0x3Fu);
  tRAW_SET_SIM_CTRL(T, 0);
  tCOOKED_SET_DSCR(T, 0xFF);
  EXPECT_EQ(T->_DSCR.value, 0x1Fu);
}

TEST_F(RegTest, InstructionLevelSimCtrlAndPvrWritesGoThroughTheirOwners) {
  iSET_SIM_CTRL(&iop, 0x40);
  ASSERT_EQ(fake.sim_ctrl_writes.size(), 1u);
  iSET_PVR(&iop, 0x004E1200);
  EXPECT_EQ(P->_PVR.value, 0x004E1200u);
}

TEST_F(RegTest, TimeRegistersReadThePartitionsTimeBase) {
  fake.tb = 0x0000000500000007ull;
  EXPECT_EQ(iGET_TB(&iop), 0x0000000500000007ull);
  EXPECT_EQ(iGET_TBU(&iop), 5u);
  EXPECT_EQ(iGET_TBL(&iop), 7u);
  fake.dec[0] = 99;
  EXPECT_EQ(iGET_DEC(&iop), 99u);
  iop.length = 4;
  T->_PC.value = 0x100;
  EXPECT_EQ(iGET_NEXT_PC(&iop), 0x104u);
}

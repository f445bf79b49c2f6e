// Register files: thread definitions, lookups by name, generic callbacks.
#include <cstring>

#include "memory/slb.h"
#include "reg_fixture.h"

TEST_F(RegTest, LookupByNameFindsTheThreadsRegister) {
  // The lookup ignores case: `gpr3` finds the register that other tests ask for as GPR3, and `ttr`
  // below is found too. Null or unknown arguments give a null result instead of failing.
  reg_trace_info* e = Find_Register_By_Name(T, "gpr3");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reg, &T->_gpr[3]);
  EXPECT_EQ(e->T, T);
  EXPECT_EQ(Find_Register_By_Name(T, ""), nullptr);
  EXPECT_EQ(Find_Register_By_Name(T, nullptr), nullptr);
  EXPECT_EQ(Find_Register_By_Name(nullptr, "GPR3"), nullptr);
  EXPECT_EQ(Find_Register_By_Name(T, "NO_SUCH_REGISTER"), nullptr);
  // A core register is found in the processor's file.
  reg_trace_info* hid = Find_Register_By_Name(T, "HID");
  ASSERT_NE(hid, nullptr);
  EXPECT_EQ(hid->reg, &P->_HID);
  // The entry carries thread 0 even though the register belongs to the whole core.
  EXPECT_EQ(hid->T, &threads[0]);
  ASSERT_NE(Find_Register_By_Name(T, "ttr"), nullptr);
}

// A second processor structure plays the partition, with a PVR of its own beside the one in P.
// Which of the two a lookup returns then depends on the flag of the partition's entry alone.
TEST_F(RegTest, PartitionRegistersAreFoundThroughThePartitionOnlyWhenRelocated) {
  auto* part = (ProcessorState*)std::calloc(1, sizeof(ProcessorState));
  part->rf = Init_Register_File();
  part->M = M;
  Define_Register(nullptr, part, nullptr, "PVR", RT_Reg32, 0, 4, &part->_PVR, Read_Register_Reg32,
                  Write_Register_Reg32, nullptr, nullptr);
  T->lpar_PS = part;
  EXPECT_EQ(Find_Register_By_Name(T, "PVR")->reg, &P->_PVR);
  // PVR is the first register defined in this file, so it is entry 0. Once it is marked as
  // relocated, the partition's cell wins over the one in P.
  part->rf->RegArray[0].is_lpar_reloc = 1;
  EXPECT_EQ(Find_Register_By_Name(T, "PVR")->reg, &part->_PVR);
  // The thread must stop referring to `part` before that is freed.
  T->lpar_PS = P;
  Quit_Register_File(part->rf);
  QUIT_rdt(&part->rdt);
  std::free(part);
}

TEST_F(RegTest, PprLookupReadsTheRegisterItNames) {
  // "PPR" names the 64-bit view (TSRL); its cell and its getter agree.
  T->_TSRL.value = 0x000C000000000000ull;
  T->_PPR32.value = 0x123;
  reg_trace_info* e = Find_Register_By_Name(T, "PPR");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reg, &T->_TSRL);
  uint64_t v = 0;
  EXPECT_EQ(e->rdte->read_reg(e, &v), 2);
  EXPECT_EQ(v, 0x000C000000000000ull);
  // The 32-bit view keeps a name of its own.
  reg_trace_info* e32 = Find_Register_By_Name(T, "PPR32");
  ASSERT_NE(e32, nullptr);
  EXPECT_EQ(e32->reg, &T->_PPR32);
  e32->rdte->read_reg(e32, &v);
  EXPECT_EQ(v, 0x123u);
}

TEST_F(RegTest, GenericCallbacksReachValuesAndRespectTheirRules) {
  reg_trace_info* e = Find_Register_By_Name(T, "LR");
  uint64_t v = 0x1234;
  e->rdte->write_reg(e, &v);
  EXPECT_EQ(T->_LR.value, 0x1234u);
  EXPECT_TRUE(T->_LR.value_has_been_assigned);
  uint64_t out = 0;
  // Clearing the reason first proves that the read callback itself sets RAR_TRACE.
  e->reason = RAR_NONE;
  e->rdte->read_reg(e, &out);
  EXPECT_EQ(out, 0x1234u);
  EXPECT_EQ(e->reason, RAR_TRACE);

  // A GPR write stores the whole value and leaves `assigned` alone.
  reg_trace_info* g = Find_Register_By_Name(T, "GPR5");
  uint64_t gv = 0xDEADBEEFCAFEF00Dull;
  g->rdte->write_reg(g, &gv);
  EXPECT_EQ(T->_gpr[5].value, gv);
  EXPECT_FALSE(T->_gpr[5].value_has_been_assigned);

  // 32-bit registers go through 4 bytes.
  reg_trace_info* d = Find_Register_By_Name(T, "DSISR");
  // The variable has just four bytes, so a callback that copied eight would read past its end.
  uint32_t dv = 0x42000000;
  d->rdte->write_reg(d, &dv);
  EXPECT_EQ(T->_DSISR.value, 0x42000000u);
  RegValue first = 0, second = 7;
  Read_Register_into_RegValue(d, &first, &second);
  EXPECT_EQ(first, 0x42000000u);

  // VSRs copy both words.
  reg_trace_info* vs = Find_Register_By_Name(T, "VSR63");
  uint64_t words[2] = {1, 2};
  vs->rdte->write_reg(vs, words);
  EXPECT_EQ(T->xx_vsxr[63].value.q_uval64[1], 2u);
}

TEST_F(RegTest, SpecialRegistersAreFlagged) {
  for (const char* n : {"MSR", "CR", "FPSCR", "PC", "CTRL", "SCOMD", "TRIG2", "DEC", "TFMR"})
    EXPECT_TRUE(Find_Register_Table_Entry_By_Name(&P->rdt, n)->special) << n;
  EXPECT_FALSE(Find_Register_Table_Entry_By_Name(&P->rdt, "GPR1")->special);
}

TEST(RegisterFileSlb, SlbRegistersAndImages) {
  // A thread with 32 SLB entries gets SLBE0..31 and SLBV0..31.
  auto* P = (ProcessorState*)std::calloc(1, sizeof(ProcessorState));
  auto* T = (ThreadState*)std::calloc(1, sizeof(ThreadState));
  SLB slbs[32] = {};
  P->rf = Init_Register_File();
  P->VSID_unshifted_mask = ~0ull;
  P->slbe_B_field_mask = 3;
  // This test builds its processor by hand because the fixture's threads have no SLB. The table
  // and its entry count have to be in place before Define_Thread_Registers, which defines the SLBE
  // and SLBV registers from them; with 32 entries the last is SLBE31.
  T->processor = P;
  T->lpar_PS = P;
  T->rf = Init_Register_File();
  T->slb_table = reinterpret_cast<SLB_entry*>(slbs);
  T->slb_entries = 32;
  Define_Thread_Registers(T);
  EXPECT_NE(Find_Register_By_Name(T, "SLBE31"), nullptr);
  EXPECT_NE(Find_Register_By_Name(T, "SLBV0"), nullptr);
  EXPECT_EQ(Find_Register_By_Name(T, "SLBE32"), nullptr);

  reg_trace_info* e = Find_Register_By_Name(T, "SLBE3");
  // Two bits are set, 0x08000000 and 0x04000000, and they arrive in _V and BO. The bits above them
  // are zero, so the ESID is zero as well.
  uint64_t v = 0x000000000C000000ull;
  e->rdte->write_reg(e, &v);
  EXPECT_EQ(slbs[3].esid_unshifted, 0u);
  EXPECT_EQ(slbs[3]._V, 1);
  EXPECT_EQ(slbs[3].BO, 1);
  EXPECT_EQ(slbs[3]._SLBE.value, 0x000000000C000000ull);

  reg_trace_info* w = Find_Register_By_Name(T, "SLBV3");
  // The top two bits are 01, which gives B = 1. In the low part 0xC30, 0x800 sets Ks, 0x400 sets
  // Kp and 0x30 gives LP = 3. Reading the register must return the same image, including the VSID
  // bits in between.
  uint64_t sv = 0x4000000012345C30ull;
  w->rdte->write_reg(w, &sv);
  EXPECT_EQ(slbs[3].B, 1);
  EXPECT_EQ(slbs[3].Ks, 1);
  EXPECT_EQ(slbs[3].Kp, 1);
  EXPECT_EQ(slbs[3].LP, 3);
  uint64_t back = 0;
  w->rdte->read_reg(w, &back);
  EXPECT_EQ(back, sv);

  Quit_Register_File(T->rf);
  QUIT_rdt(&P->rdt);
  Quit_Register_File(P->rf);
  std::free(T);
  std::free(P);
}

TEST(RegisterFileDefine, DefinitionWithoutOwnerIsFatal) {
  Reg64 cell{};
  // The death check runs the call in a child process, so the fatal exit does not end the test
  // program.
  EXPECT_DEATH(Define_Register(nullptr, nullptr, nullptr, "X", RT_Reg64, 0, 8, &cell, nullptr,
                               nullptr, nullptr, nullptr),
               "");
}

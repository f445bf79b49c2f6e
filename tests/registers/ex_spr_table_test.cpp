// External SPR table: ids, names, sizes, values and trigger anchors.
#include "reg_fixture.h"
#include "registers/reg_env.h"

TEST_F(RegTest, ExternalRegisterIds) {
  // Ids from 34 on follow a formula. TLBER and TLBEV alternate, so TLBEVn is 35 + 2n and TLBEV511
  // is 1057. BHRBEn is 1058 + n, which ends at 1073 for n = 15.
  struct {
    const char* name;
    int id;
  } cases[] = {{"PC", 0},
               {"msr", 1},
               {"IMA12", 14},
               {"SIM_CTRL", 15},
               {"FPSCR_CHANGE", 18},
               {"CTSR", 33},
               {"TLBER0", 34},
               {"TLBEV0", 35},
               {"tlbev511", 1057},
               {"BHRBE0", 1058},
               {"BHRBE15", 1073},
               {"BHRBE16", NO_SPR_NUMBER},
               {"TLBER512", NO_SPR_NUMBER}};
  for (auto& c : cases) EXPECT_EQ(Convert_ex_SPR_Name_To_Enum(P, c.name), c.id) << c.name;
  EXPECT_STREQ(Find_ex_SPR_Name(P, 1057), "TLBEV511");
  // 1074 is the first id past BHRBE15.
  EXPECT_EQ(Find_ex_SPR_Name(P, 1074), nullptr);
  EXPECT_EQ(Find_ex_SPR_Name(P, -1), nullptr);
  EXPECT_EQ(ex_SPR_size(P, 2), 4);
  EXPECT_EQ(ex_SPR_size(P, 1), 8);
  EXPECT_FALSE(Valid_ex_SPR(P, 5000));
}

TEST_F(RegTest, ExternalRegisterValuesAndWrites) {
  T->_CR.value = 0x12345678;
  T->_MSR.value = 0x8000000000000001ull;
  // The number of digits follows the register's size: eight for the 4-byte CR, sixteen for the
  // 8-byte MSR.
  EXPECT_STREQ(ex_spr_value(T, 2), "0x12345678");
  EXPECT_STREQ(ex_spr_value(T, 1), "0x8000000000000001");
  EXPECT_EQ(ex_spr_value(T, 9999), nullptr);
  FORCE_ex_spr(T, Convert_ex_SPR_Name_To_Enum(P, "BHRBE3"), 0x55, RAR_TCL);
  EXPECT_EQ(T->_bhrbe[3].value, 0x55u);
  EXPECT_EQ(T->_bhrbe[3].rti->add_zeros_to_return, 1);
  // CR is 4 bytes wide, so only the low word, 1, is stored.
  FORCE_ex_spr(T, 2, 0xFFFFFFFF00000001ull, RAR_TCL);
  EXPECT_EQ(T->_CR.value, 1u);
  // Id 33 is CTSR, which is derived from one SIM_CTRL1 bit and inverted: bit clear reads 1, bit
  // set reads 0.
  T->_SIM_CTRL1.value = 0;
  EXPECT_EQ(GUESS_ex_spr(T, 33, RAR_TCL), 1u);
  T->_SIM_CTRL1.value = 0x0040000000000000ull;
  EXPECT_EQ(GUESS_ex_spr(T, 33, RAR_TCL), 0u);
}

TEST_F(RegTest, ExternalTriggerAnchors) {
  // The anchor is the address of the trig member inside the thread's own register, not a copy.
  EXPECT_EQ(get_ex_spr_register_trig(T, 1), &T->_MSR.trig);
  EXPECT_EQ(get_ex_spr_register_trig(T, 2), &T->_CR.trig);
  EXPECT_EQ(get_ex_spr_register_trig(T, 3), &T->_FPSCR.trig);
  EXPECT_EQ(get_ex_spr_register_trig(T, 0), nullptr);  // PC
  EXPECT_EQ(get_ex_spr_register_trig(T, 5000), nullptr);
}

TEST_F(RegTest, ScomdReachesScratchRegisters) {
  // SCOMC holds the index shifted left by 3, so 0x10 selects SCRATCH2.
  T->_SCOMC.value = 0x10;  // index 2
  FORCE_SCOMD_Register(T, 0xBEEF, RAR_TCL);
  EXPECT_EQ(P->_SCRATCH2.value, 0xBEEFu);
  EXPECT_EQ(GUESS_SCOMD_Register(T, RAR_TCL), 0xBEEFu);
  T->_SCOMC.value = 57 << 3;  // AVP_OUTPUT is not in the table
  EXPECT_EQ(GUESS_SCOMD_Register(T, RAR_TCL), 0u);
}

namespace {
uint64_t tlb_w0[4], tlb_w1[4];
int tlb_seg[4];
int test_tlb_entry(ThreadState*, int i, uint64_t** w0, uint64_t** w1, int** seg) {
  if (i < 0 || i >= 4) return 0;
  *w0 = &tlb_w0[i];
  *w1 = &tlb_w1[i];
  *seg = &tlb_seg[i];
  return 1;
}
}  // namespace

TEST_F(RegTest, TlbEntryImages) {
  // reg_env is global, so the hook is put back at the end. EXPECT failures do not leave the test,
  // so that line is still reached.
  auto saved = reg_env.tlb_entry;
  reg_env.tlb_entry = test_tlb_entry;
  tlb_w0[1] = 0;
  // All ones here show that the write replaces the whole second word, leaving 0.
  tlb_w1[1] = ~0ull;
  xFORCE_TLBER(T, 1, 1ull << 46, RAR_TCL);
  EXPECT_EQ(tlb_seg[1], 40);
  EXPECT_EQ(tlb_w0[1], 1ull << 63);
  EXPECT_EQ(tlb_w1[1], 0u);
  uint64_t v = 0x0000000FFFFFFFFFull | (1ull << 48) | (1ull << 49) | (5ull << 50) | (1ull << 54) |
               (3ull << 56) | (1ull << 58) | (7ull << 59);
  xFORCE_TLBER(T, 2, v, RAR_TCL);
  EXPECT_EQ(xGUESS_TLBER(T, 2, RAR_TCL), v);
  // Bits 0-6 and 62-63 are set beforehand and must survive. Value bit 0 lands on bit 7 and the
  // value's top byte is dropped. The 1ull << 55 read back is the old bit 62, not written data.
  tlb_w0[0] = 0xC00000000000007Full;
  xFORCE_TLBEV(T, 0, 0xFF00000000000001ull, RAR_TCL);
  EXPECT_EQ(tlb_w0[0], 0xC00000000000007Full | (1ull << 7));
  EXPECT_EQ(xGUESS_TLBEV(T, 0, RAR_TCL), 1u | (1ull << 55));  // bits 7-62 of w0
  reg_env.tlb_entry = saved;
}

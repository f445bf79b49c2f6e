// Descriptor table: definition order, redefinition, masks and initial values
// from the configuration, power levels.
#include <string>
#include <vector>

#include "reg_fixture.h"

TEST(DescriptorTable, LookupIgnoresCaseAndNewestIsFirst) {
  reg_desc_table t{0, nullptr};
  reg_desc_table_entry* a = Register_Table_Entry(&t, "MSR", RT_Reg64, 8, 0, RO_Thread, 16);
  reg_desc_table_entry* b = Register_Table_Entry(&t, "CR", RT_Reg32, 4, 0, RO_Thread, 24);
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&t, "msr"), a);
  // New entries go to the head of the list, so the last one defined comes first.
  EXPECT_EQ(t.list, b);
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&t, "nothing"), nullptr);
  EXPECT_FALSE(a->special);
  // The special flag is settled at definition: the thread-owned MSR above lacks it, and this
  // RO_Other entry has it from the start.
  reg_desc_table_entry* spr = Register_Table_Entry(&t, "TSR1", RT_Reg64, 8, 897, RO_Other, 0);
  EXPECT_TRUE(spr->special);
  QUIT_rdt(&t);
  EXPECT_EQ(t.list, nullptr);
  // A table that never held an entry must answer a lookup with null too.
  reg_desc_table empty{0, nullptr};
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&empty, "MSR"), nullptr);
}

// A processor-sized table is searched through its name index, which grows
// as names are added: every name stays found, in any case, once each.
TEST(DescriptorTable, LargeTableLookupThroughIndex) {
  reg_desc_table t{0, nullptr};
  // The returned pointers are kept so the checks below also prove that entries do not move while
  // the index grows.
  std::vector<reg_desc_table_entry*> made;
  for (int i = 0; i < 3000; i++)
    made.push_back(Register_Table_Entry(&t, ("Reg" + std::to_string(i)).c_str(), RT_Reg64, 8, i,
                                        RO_Thread, 8 * i));
  // Each sampled name is looked up in upper case, then defined again in lower case with offset 0.
  // The second call must hand back the existing entry and not add a twin.
  for (int i = 0; i < 3000; i += 7) {
    EXPECT_EQ(Find_Register_Table_Entry_By_Name(&t, ("REG" + std::to_string(i)).c_str()), made[i]);
    EXPECT_EQ(
        Register_Table_Entry(&t, ("reg" + std::to_string(i)).c_str(), RT_Reg64, 8, i, RO_Thread, 0),
        made[i]);
  }
  // Names run from Reg0 to Reg2999, so this is the first one past the end.
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&t, "Reg3000"), nullptr);
  QUIT_rdt(&t);
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&t, "Reg1"), nullptr);
  // The table can be used again after QUIT_rdt. Size 4 shows a fresh entry, since the old Reg1 had
  // size 8.
  EXPECT_EQ(Register_Table_Entry(&t, "Reg1", RT_Reg32, 4, 1, RO_Thread, 0)->size, 4);
  QUIT_rdt(&t);
}

TEST(DescriptorTable, RedefinitionTakesNewShapeAndKeepsTheRest) {
  reg_desc_table t{0, nullptr};
  reg_desc_table_entry* a = Register_Table_Entry(&t, "X", RT_Reg64, 8, 0, RO_Thread, 16);
  a->implemented_bits_mask = 0xFF;
  a->initial_value = 3;
  // Type, size and number match the first definition, so the entry comes back as it was, and the
  // different owner and offset are ignored.
  EXPECT_EQ(Register_Table_Entry(&t, "x", RT_Reg64, 8, 0, RO_Processor, 99), a);
  EXPECT_EQ(a->reg_owner, RO_Thread);
  // A changed shape is written into the same entry, so pointers held elsewhere stay valid. Type,
  // size and number are replaced, while the mask and the offset of 16 survive.
  reg_desc_table_entry* b = Register_Table_Entry(&t, "X", RT_Reg32, 4, 7, RO_Processor, 99);
  EXPECT_EQ(b, a);
  EXPECT_EQ(a->size, 4);
  EXPECT_EQ(a->reg_type, RT_Reg32);
  EXPECT_EQ(a->item_number, 7);
  EXPECT_EQ(a->implemented_bits_mask, 0xFFu);
  EXPECT_EQ(a->offset, 16);
  QUIT_rdt(&t);
}

TEST(DescriptorTable, PowerLevelsAndSpecialFlag) {
  reg_desc_table t{0, nullptr};
  Register_Table_Entry(&t, "GPR0", RT_Reg64, 8, 0, RO_Thread, 0);
  // A new entry starts at OFF, but an unknown name reports ACTIVE, so the two cases can be told
  // apart.
  EXPECT_EQ(Get_Register_Required_Power_Level(&t, "GPR0"), POWER_MODE_LEVEL_OFF);
  Set_Register_Required_Power_Level(&t, "gpr0", POWER_MODE_LEVEL_NAP);
  EXPECT_EQ(Get_Register_Required_Power_Level(&t, "GPR0"), POWER_MODE_LEVEL_NAP);
  EXPECT_EQ(Get_Register_Required_Power_Level(&t, "nope"), POWER_MODE_LEVEL_ACTIVE);
  Set_Register_Required_Power_Level(&t, "nope", POWER_MODE_LEVEL_NAP);  // no effect, no crash
  make_register_special(&t, "GPR0");
  EXPECT_TRUE(Find_Register_Table_Entry_By_Name(&t, "GPR0")->special);
  // As with the power level, marking an unknown name must be harmless.
  make_register_special(&t, "nope");
  EXPECT_EQ(Register_Type_Name(RT_WATCHINFO), std::string("Watch_Reg"));
  EXPECT_EQ(Register_Type_Name(99), std::string("unknown"));
  EXPECT_EQ(Register_Owner_Name(RO_Partition), std::string("PS_LPAR"));
  QUIT_rdt(&t);
}

class ConfiguredMasks : public RegTest {
  // The properties set here feed the descriptor checks below: a plain mask, a mask with an initial
  // value outside it, and a mask that is not a number.
  void Configure(PropertyList* l) override {
    PropertyList__UpdatePropertyValue(l, "processor/mask/LR", "0xFFFFFFFFFFFFFFFC", nullptr, 1);
    PropertyList__UpdatePropertyValue(l, "processor/mask/SRR0", "0x00000000FFFFFFFF", nullptr, 1);
    PropertyList__UpdatePropertyValue(l, "processor/initial/SRR0", "0x0000000100000000", nullptr,
                                      1);
    PropertyList__UpdatePropertyValue(l, "processor/mask/CTR", "junk", nullptr, 1);
  }
};

TEST_F(ConfiguredMasks, MasksAndInitialValuesComeFromTheProperties) {
  reg_desc_table_entry* lr = Find_Register_Table_Entry_By_Name(&P->rdt, "LR");
  ASSERT_NE(lr, nullptr);
  EXPECT_EQ(lr->implemented_bits_mask, 0xFFFFFFFFFFFFFFFCull);
  // The initial value keeps bits outside its mask.
  reg_desc_table_entry* srr0 = Find_Register_Table_Entry_By_Name(&P->rdt, "SRR0");
  EXPECT_EQ(srr0->initial_value, 0x0000000100000000ull);
  // A malformed mask counts as absent.
  EXPECT_EQ(Find_Register_Table_Entry_By_Name(&P->rdt, "CTR")->implemented_bits_mask, ~0ull);
  // With the mask left at all ones, a cooked write passes every bit through, so nothing is lost to
  // the malformed property.
  tCOOKED_SET_CTR(T, ~0ull);
  EXPECT_EQ(T->_CTR.value, ~0ull);
  // The configured mask acts on cooked writes just as one set by hand does: 7 & ~3 = 4.
  tCOOKED_SET_LR(T, 7);
  EXPECT_EQ(T->_LR.value, 4u);
}

TEST_F(RegTest, ThreadsOfOneProcessorShareDescriptors) {
  // Counting over the whole list catches a second definition, which a lookup by name would miss
  // because it stops at one match.
  int gpr0 = 0;
  for (reg_desc_table_entry* d = P->rdt.list; d; d = d->next)
    if (d->name && std::string(d->name) == "GPR0") ++gpr0;
  EXPECT_EQ(gpr0, 1);
  // Both threads point to one descriptor, yet each register has its own rti, so state kept there,
  // such as add_zeros_to_return, is per thread.
  EXPECT_EQ(threads[0]._gpr[0].rti->rdte, threads[1]._gpr[0].rti->rdte);
  EXPECT_NE(threads[0]._gpr[0].rti, threads[1]._gpr[0].rti);
}

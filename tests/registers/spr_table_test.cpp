// SPR table: definitions, first-definition-wins, lookups, options, teardown.
#include "reg_fixture.h"

TEST_F(RegTest, LookupsByNameAndNumber) {
  EXPECT_EQ(init_status, 0);
  // Names match in either case. DSCR is defined at both 3 and 17, and the lookup answers with 3,
  // the item number of the shared descriptor.
  EXPECT_EQ(Find_SPR_Number(P, "dscr"), 3);
  EXPECT_EQ(Find_SPR_Number(P, "PPR"), 896);
  EXPECT_EQ(Find_SPR_Number(P, "NO_SUCH_SPR"), NO_SPR_NUMBER);
  EXPECT_FALSE(Valid_SPR(P, NO_SPR_NUMBER));
  EXPECT_FALSE(Valid_SPR(P, -1));
  EXPECT_EQ(SPR_size(P, 1), 8);
  EXPECT_EQ(SPR_size(P, 287), 4);
  // A number without a definition has a null name, so callers must check before using it as a
  // string.
  EXPECT_EQ(Find_SPR_Name(P, 2), nullptr);
  EXPECT_STREQ(Find_SPR_Name(P, 9), "CTR");
  EXPECT_STREQ(Find_SPR_Name(P, 48), "PIDR");
  EXPECT_STREQ(Find_SPR_Name(P, 1023), "PIR");
  // USIAR is placed 16 below the configured SIAR number, here 796 - 16 = 780.
  EXPECT_STREQ(Find_SPR_Name(P, 780), "USIAR");
  EXPECT_EQ(P->pir_spr_number, 1023);
  EXPECT_EQ(Find_SPR_IDX(P, 8), IDX_LR);
  // 1023 is the last entry, so 1024 is the first number to be refused.
  EXPECT_EQ(Index_SPR_Table(P, 1024), nullptr);
}

TEST_F(RegTest, SharedNamesShareOneDescriptor) {
  EXPECT_EQ(Index_SPR_Table(P, 3)->rdte, Index_SPR_Table(P, 17)->rdte);
  EXPECT_EQ(Index_SPR_Table(P, 896)->rdte, Index_SPR_Table(P, 898)->rdte);
  // The SPR number of the last definition is the item number.
  EXPECT_EQ(Index_SPR_Table(P, 3)->rdte->item_number, 3);
  // The SPR table reuses the thread register's descriptor.
  EXPECT_EQ(Index_SPR_Table(P, 8)->rdte, T->_LR.rti->rdte);
}

TEST_F(RegTest, FirstDefinitionWins) {
  spr_table_entry* e = Index_SPR_Table(P, 8);
  EXPECT_EQ(
      Define_SPR(P, 8, IDX_CTR, "CTR", 8, nullptr, RAL_user, nullptr, RAL_user, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(e->idx, IDX_LR);
  EXPECT_STREQ(SPR_Name(e), "LR");
  // TRIG0 at 880 puts TRIG2 at 882; IAR there (under its option) is dropped.
  EXPECT_STREQ(Find_SPR_Name(P, 882), "TRIG2");
}

TEST_F(RegTest, PvrIsReadOnlyWithoutTheIgnoreOption) {
  spr_table_entry* e = Index_SPR_Table(P, 287);
  EXPECT_TRUE(e->valid);
  EXPECT_NE(e->read_spr, nullptr);
  // A null write_spr is what makes an entry read-only; the entry itself is still valid.
  EXPECT_EQ(e->write_spr, nullptr);
  EXPECT_EQ(Index_SPR_Table(P, 1023)->write_spr, nullptr);  // PIR
  EXPECT_FALSE(Valid_SPR(P, 259));                          // SPRG3_ro only under its option
}

TEST_F(RegTest, ValidFlagsAndListeners) {
  // The switch changes whether SPR 25 counts as valid, and turning it on again brings the entry
  // back without a new definition.
  Nivra_SDR1_Enable(P, 0);
  EXPECT_FALSE(Valid_SPR(P, 25));
  Nivra_SDR1_Enable(P, 1);
  EXPECT_TRUE(Valid_SPR(P, 25));
  // A request marks the table entry and also the register descriptor that the entry points to.
  Request_MFSPR_Event(P, 9, [](ThreadState*, int) {});
  EXPECT_TRUE(Index_SPR_Table(P, 9)->mfspr_event_requested);
  EXPECT_TRUE(Index_SPR_Table(P, 9)->rdte->special);
  // There is nothing to compare afterwards: the call just has to return without reaching past the
  // table.
  Request_MTSPR_Event(P, 5000, nullptr);  // out of range: nothing
}

TEST_F(RegTest, QuitEmptiesTheTable) {
  QUIT_SPR_Table(P);
  for (int n : {0, 1, 8, 1023}) EXPECT_FALSE(valid_spr_number(P, n));
  EXPECT_EQ(Find_SPR_Number(P, "LR"), NO_SPR_NUMBER);
}

class OptionTable : public RegTest {
  // These options shape the table while it is being built, so they are set in this hook and not in
  // the test body, which runs after initialization.
  void Options(ProcessorState* p) override {
    p->options[PO_USER_CAN_READ_TB] = 1;
    p->options[PO_USPRG3_RO] = 1;
    p->options[PO_SPRG3_USER_RO] = 1;
    p->options[PO_WRITE_ONLY_SPR_IGNORE] = 1;
    p->options[PO_EPID_EXISTS] = 1;
    p->options[PO_ELPIDR_EXISTS] = 1;
    p->options[PO_IAR] = 1;
  }
};

TEST_F(OptionTable, OptionsChangeTheTable) {
  // The option lowers the level needed for reading the time base to user, but 268 still has no
  // write routine.
  EXPECT_EQ(Index_SPR_Table(P, 268)->read_required_access_level, RAL_user);
  EXPECT_EQ(Index_SPR_Table(P, 268)->write_spr, nullptr);
  EXPECT_EQ(Find_SPR_IDX(P, 269), IDX_TBU_ro);
  EXPECT_TRUE(Valid_SPR(P, 259));
  EXPECT_EQ(Index_SPR_Table(P, 275)->read_required_access_level, RAL_user);
  EXPECT_NE(Index_SPR_Table(P, 287)->write_spr, nullptr);
  EXPECT_STREQ(Find_SPR_Name(P, 49), "EPID");
  EXPECT_STREQ(Find_SPR_Name(P, 350), "ELPIDR");
  // Every one of the 137 definitions lands, except IAR, whose number TRIG2 took.
  int valid = 0;
  // PO_IAR is on here, so IAR is attempted at 882 and dropped. Adding or removing an SPR
  // definition means updating 137.
  for (int n = 0; n < SPR_TABLE_SIZE; ++n) valid += Valid_SPR(P, n) ? 1 : 0;
  EXPECT_EQ(valid, 137 - 1);
}

class MissingSiarNumber : public RegTest {
  void Configure(PropertyList* l) override {
    PropertyList__UpdatePropertyValue(l, "processor/siar_spr_number", "0", nullptr, 1);
  }
};

TEST_F(MissingSiarNumber, OutOfRangeNumbersAreReportedNotWritten) {
  // SIAR 0 gives USIAR -16: reported, skipped, the table stays intact.
  EXPECT_EQ(init_status, -1);
  EXPECT_EQ(Find_SPR_Number(P, "USIAR"), NO_SPR_NUMBER);
  // The two calls try just outside both ends of the table, -16 and 1024; each must return null.
  EXPECT_EQ(Define_SPR(P, -16, IDX_USIAR, "USIAR", 8, nullptr, RAL_user, nullptr, RAL_user, nullptr,
                       nullptr),
            nullptr);
  EXPECT_EQ(Define_SPR(P, 1024, IDX_USIAR, "USIAR", 8, nullptr, RAL_user, nullptr, RAL_user,
                       nullptr, nullptr),
            nullptr);
  // A wrongly indexed write could have damaged other entries, so an unrelated one is checked.
  EXPECT_STREQ(Find_SPR_Name(P, 48), "PIDR");
}

// The translation debug record: slots, placeholders, flush rules, limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_env.h"

namespace {

// Each test gets its own thread, instruction and debug record, and SetUp hangs the record on the
// thread, where the code under test looks for it. Some tests go through translate(), which runs a
// real address translation. Others call Record_Xlate_Debug directly, to produce message sequences
// that a normal translation would not.
struct XlateDebug : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  Xlate_Debug* xd = nullptr;
  void SetUp() override {
    world.reset();
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
    xd = Xlate_Debug_New();
    T.xlate_debug = xd;
  }
  void TearDown() override { Xlate_Debug_Delete(xd); }
  MMUStatus translate(uint64_t ea, int len, MMUFunction func, uint32_t flags = 0) {
    // A fetch uses the instruction's own descriptor and every other access the data one. Both
    // restart from INITIAL_AXD, so nothing from an earlier translation carries over.
    AXD& a = func == MMU_IFETCH ? iop.addr_axd : iop.data_axd;
    a = INITIAL_AXD;
    a.ea = a.start_ea = ea;
    a.length = (int16_t)len;
    a.func = func;
    return PPC_MMU_AddressTranslate(flags, &iop, &a);
  }
  std::string slot(int i) { return xd->slot[i].text; }
};

TEST_F(XlateDebug, RealModeTranslationTexts) {
  // With this HRMOR, effective address 0x2000 must come out as real address 0x102000, which is
  // checked in the slot text and again in the summary.
  T.regs[MREG_HRMOR] = 0x100000;
  ASSERT_EQ(translate(0x2000, 4, MMU_IFETCH), MMU_SUCCESS);
  ASSERT_EQ(translate(0x5008, 8, MMU_LOAD), MMU_SUCCESS);
  std::string f = slot(0);
  // rfind with position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(
      f.rfind("\n*X Instruction_Fetch_Translation: \n*X Fetch(4) Mode:HypervisorRealModeHRMOR ", 0),
      0u)
      << f;
  EXPECT_NE(f.find("gEA:0x0000000000002000"), std::string::npos) << f;
  EXPECT_NE(f.find("HRMOR:0x0000000000100000"), std::string::npos) << f;
  EXPECT_NE(f.find("WIMG:0b0001 hRA:0x0000000000102000"), std::string::npos) << f;
  EXPECT_NE(f.find("End_Translation\n"), std::string::npos) << f;
  // The Start message holds a #0 placeholder for the mode name, and none may be left once the
  // translation has ended.
  EXPECT_EQ(f.find("#0"), std::string::npos) << f;
  std::string d = slot(1);
  // The fetch took slot 0, so the first data access lands in slot 1 and is titled Data_Page_0.
  EXPECT_EQ(d.rfind("\n*X Data_Page_0_Translation: \n*X Load(8) Mode:HypervisorRealModeHRMOR ", 0),
            0u)
      << d;
  // index is the slot the next translation would take, so two finished records leave it at 2.
  EXPECT_EQ(xd->index, 2);

  // A second data access in the same page as slot 1 is not recorded.
  ASSERT_EQ(translate(0x5100, 8, MMU_LOAD), MMU_SUCCESS);
  EXPECT_TRUE(slot(2).empty());
  EXPECT_EQ(xd->index, 2);

  // Printing the summary.
  world.debug[MDBG_XLATE_EXTENDED_PRINT] = true;
  // The printer is handed only the thread, so curinst has to lead it to the instruction.
  T.curinst = &iop;
  Print_Xlate_Debug(&T);
  EXPECT_NE(world.out.find("\nEXXLATE OP Summary: 0:  OP: EA:0x0000000000002000 "
                           "RA:0x0000000000102000 [0x60000000]: nop : <> \n"),
            std::string::npos)
      << world.out;
}

TEST_F(XlateDebug, ThreeSlotsThenFull) {
  // The addresses lie in different pages, because a repeat within one page would be skipped.
  ASSERT_EQ(translate(0x1000, 4, MMU_LOAD), MMU_SUCCESS);
  ASSERT_EQ(translate(0x3000, 4, MMU_LOAD), MMU_SUCCESS);
  ASSERT_EQ(translate(0x5000, 4, MMU_LOAD), MMU_SUCCESS);
  // Without a fetch the first load takes slot 0 and gets the plain title, so the Data_Page numbers
  // lag the slot number by one.
  EXPECT_EQ(slot(0).rfind("\n*X Data_Translation: ", 0), 0u);
  EXPECT_EQ(slot(2).rfind("\n*X Data_Page_1_Translation: ", 0), 0u);
  EXPECT_EQ(xd->index, 3);
  // With all three slots used, a further translation still succeeds but leaves no record.
  ASSERT_EQ(translate(0x7000, 4, MMU_LOAD), MMU_SUCCESS);
  EXPECT_EQ(xd->index, 3);
}

TEST_F(XlateDebug, QuietTranslationsAreNotRecorded) {
  // This flag pair keeps a translation out of the record, and ADRX_TRACE_ALWAYS overrides it for
  // the same address.
  ASSERT_EQ(translate(0x1000, 4, MMU_LOAD, ADRX_NOSIDE | ADRX_NOEXCEPTION), MMU_SUCCESS);
  EXPECT_TRUE(slot(0).empty());
  ASSERT_EQ(translate(0x1000, 4, MMU_LOAD, ADRX_NOSIDE | ADRX_NOEXCEPTION | ADRX_TRACE_ALWAYS),
            MMU_SUCCESS);
  EXPECT_FALSE(slot(0).empty());
}

TEST_F(XlateDebug, RepeatedAndUnendedTranslations) {
  AXD a = INITIAL_AXD;
  a.ea = 0x4000;
  // Messages are stored only while flush is 0. It is set by hand because no translation runs here.
  xd->flush = 0;
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Start, "\nLoad(4) Mode:#0 #4 ");
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Info, "step ");
  // The same address again: skipped, with its nested commands.
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Start, "\nLoad(4) Mode:#0 #4 ");
  EXPECT_EQ(xd->flush, 1);
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Info, "ignored ");
  // This End belongs to the skipped Start, so it only brings flush back to 0. The translation in
  // slot 0 stays open, which sets up the next step.
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_End, " ");
  EXPECT_EQ(xd->flush, 0);
  EXPECT_EQ(slot(0).find("ignored"), std::string::npos);
  // A new translation while slot 0 never ended.
  a.ea = 0x8000;
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Start, "\nLoad(4) Mode:#0 #4 ");
  EXPECT_NE(slot(0).find("*** SIM_DEBUG_EXXLATE: unexpected message end. ***"), std::string::npos);
  EXPECT_EQ(xd->index, 1);
  EXPECT_EQ(slot(1).rfind("\n*X Data_Page_0_Translation: ", 0), 0u);
}

TEST_F(XlateDebug, SlotTextIsCapped) {
  AXD a = INITIAL_AXD;
  a.ea = 0x4000;
  xd->flush = 0;
  Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Start, "\nLoad(4) Mode:#0 #4 ");
  // Six chunks offer 18000 characters. The text must stop at exactly XLATE_DEBUG_TEXT_MAX, so the
  // chunk that crosses the limit is cut, not dropped.
  std::string chunk(3000, 'y');
  for (int i = 0; i < 6; i++) Record_Xlate_Debug(&T, &a, XLAT_DEBUG_Info, chunk.c_str());
  EXPECT_EQ(strlen(xd->slot[0].text), (size_t)XLATE_DEBUG_TEXT_MAX);
}

TEST(InsertStrInStr, ReplacesTwoCharacterPlaceholder) {
  struct {
    const char* text;
    const char* src;
    int room;
    const char* want;
  } cases[] = {
      {"ab#1cd", "XYZ", 100, "abXYZcd"}, {"ab#1cd", "XY", 100, "abXYcd"},
      {"ab#1cd", "X", 100, "abXcd"},  // a short message keeps the text in front
      {"ab#1cd", "", 100, "abcd"},       {"ab#1cd", "XYZ", 1, "abXcd"},  // cut to the room
  };
  for (auto& c : cases) {
    char buf[64];
    strcpy(buf, c.text);
    char* at = strstr(buf, "#1");
    // The text is edited in place: the tail moves right for "XYZ", stays put for "XY" and moves
    // left for "X" or an empty message. The return value is the position of the insertion.
    EXPECT_EQ(InsertStrInStr(at, c.src, c.room), at);
    EXPECT_STREQ(buf, c.want) << c.src;
  }
}

TEST(XlateDebugNames, Commands) {
  EXPECT_STREQ(Xlate_Debug_Command_Name(1), "Start");
  EXPECT_STREQ(Xlate_Debug_Command_Name(23), "HypervisorRealModeHRMOR");
  EXPECT_STREQ(Xlate_Debug_Command_Name(45), "Nivra_HostHptSegmentPteSearch");
  // A number past the end of the table gives the last name, that of 45.
  EXPECT_STREQ(Xlate_Debug_Command_Name(99), "Nivra_HostHptSegmentPteSearch");
  EXPECT_EQ(Xlate_Debug_Mode_Command(11), 23u);
  // Modes without a command of their own give 0.
  EXPECT_EQ(Xlate_Debug_Mode_Command(33), 0u);
  EXPECT_EQ(Xlate_Debug_Mode_Command(2), 0u);
}

}  // namespace

/*
 * Checks the debug level array and the name table that maps names to flags. The fixture saves the
 * 16 table entries and initialises the debug state before each test, then restores the entries and
 * initialises again, so allocated names and changed levels do not leak into the next test. Lookups
 * rely on the sorted order that initialisation produces.
 */
#include <gtest/gtest.h>

#include "foundation/debug_flags.h"

namespace {

struct DebugFlagsTest : ::testing::Test {
  debug_name_entry saved[16];
  void SetUp() override {
    // The copy must come before Init_Debug_State so that TearDown puts back the entries as they
    // stood before the test.
    std::copy(debug_name_table, debug_name_table + 16, saved);
    Init_Debug_State();
  }
  void TearDown() override {
    std::copy(saved, saved + 16, debug_name_table);
    Init_Debug_State();
  }
};

TEST_F(DebugFlagsTest, InitialLevels) {
  EXPECT_EQ(get_debug_flag(DEBUG_HELPFUL), 1);
  EXPECT_EQ(get_debug_flag(DEBUG_BRANCH), 0);
  EXPECT_EQ(get_debug_flag(DEBUG_TSIM), -1);
  EXPECT_EQ(debug_file_per_thread, 0u);
  EXPECT_STREQ(DEBUG_NAME(DEBUG_PHB), "PHB");
  EXPECT_EQ(DEBUG_NAME(DEBUG_GPR), nullptr);
}

TEST_F(DebugFlagsTest, NamedEntriesAreSortedByName) {
  const char* expected[] = {"BRANCH", "DCACHE", "HELPFUL", "MEM_REFS", "PHB", "PHB_REG_SUPPORT"};
  for (int k = 0; k < 6; k++) EXPECT_STREQ(debug_name_table[k].name, expected[k]);
  EXPECT_EQ(debug_name_table[0].flag, (uint32_t)DEBUG_BRANCH);
  EXPECT_EQ(debug_name_table[0].tag, 1u);
  // The index links a flag back to its sorted position: HELPFUL comes third, hence 2.
  EXPECT_EQ(debug_name[DEBUG_HELPFUL].index, 2);
  EXPECT_EQ(debug_name_table[6].name, nullptr);
}

TEST_F(DebugFlagsTest, SearchByNameAndPrefix) {
  // Matching ignores case and accepts a prefix. "p" fits both PHB names and gives DEBUG_NONE,
  // while "phb" fits both too but is an exact match and wins.
  struct Case {
    const char* name;
    uint32_t flag;
  } cases[] = {
      {"phb_reg", DEBUG_PHB_REG_SUPPORT},
      {"phb", DEBUG_PHB},
      {"p", DEBUG_NONE},
      {"xyz", DEBUG_NONE},
      {"Helpful", DEBUG_HELPFUL},
      {"mem", DEBUG_MEM_REFS},
  };
  for (const Case& c : cases) EXPECT_EQ(search_debug_name(c.name), c.flag) << c.name;
}

TEST_F(DebugFlagsTest, AllocateGivesReservedFlagsThenGeneric) {
  static const char* names[11] = {"a0", "a1", "a2", "a3", "a4", "a5",
                                  "a6", "a7", "a8", "a9", "a10"};
  EXPECT_EQ(debug_allocate_entry(names[0], 5), (uint32_t)DEBUG_SWITCH_RESERVE_1);
  // A name that differs only in case returns the existing flag and uses up no reserved one.
  EXPECT_EQ(debug_allocate_entry("A0", 5), (uint32_t)DEBUG_SWITCH_RESERVE_1);
  EXPECT_EQ(get_debug_flag(DEBUG_SWITCH_RESERVE_1), 0);
  EXPECT_EQ(search_debug_name("a0"), (uint32_t)DEBUG_SWITCH_RESERVE_1);
  for (int i = 1; i < 10; i++)
    EXPECT_EQ(debug_allocate_entry(names[i], 0), (uint32_t)DEBUG_SWITCH_RESERVE_1 + i);
  // Ten names take the ten reserved flags in sequence; the eleventh falls back to DEBUG_GENERIC.
  EXPECT_EQ(debug_allocate_entry(names[10], 0), (uint32_t)DEBUG_GENERIC);
}

TEST_F(DebugFlagsTest, SetAllLeavesTheInstructionTracesOff) {
  set_all_debug_flags(2);
  for (uint32_t f = 0; f < DEBUG_SWITCH_LAST; f++) {
    // These two flags stay at 0 even when every other level is raised to 2.
    int expected = (f == DEBUG_ISIG || f == DEBUG_INSTRUCTION_W_REGS) ? 0 : 2;
    EXPECT_EQ(get_debug_flag(f), expected) << f;
  }
  SET_DEBUG(DEBUG_GPR, 5);
  EXPECT_TRUE(DEBUG_ON(DEBUG_GPR));
}

TEST_F(DebugFlagsTest, FilterOnAndOff) {
  set_debug_filter_on(1, 2, 3);
  EXPECT_EQ(debug_thread_filter_enable, 1);
  EXPECT_EQ(debug_mcm_filter_id, 1u);
  EXPECT_EQ(debug_proc_filter_id, 2u);
  EXPECT_EQ(debug_thread_filter_id, 3u);
  set_debug_filter_off();
  EXPECT_EQ(debug_thread_filter_enable, 0);
}

}  // namespace

/*
 * Tests the callback lists: a registration puts a named function with a priority and a data word
 * into one of a fixed set of slots, and a run calls the slot's functions in ascending priority.
 * The lists are global, so the fixture sets them up and takes them down around each test. The test
 * callbacks log what they receive in `order`, which shows who ran and when.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/callbacks.h"

namespace {

std::vector<int> order;
void record(uint64_t data) { order.push_back((int)data); }
// Logs every question but claims only code 2, so the length of `order` tells how many callbacks
// were asked.
int claim_if(void*, uint64_t code) {
  order.push_back((int)code);
  return code == 2;
}

struct CallbacksTest : ::testing::Test {
  void SetUp() override {
    Callback_Lists_Init();
    order.clear();
  }
  void TearDown() override { Callback_Lists_Quit(); }
  std::vector<std::string> names(uint32_t slot) {
    std::vector<std::string> n;
    for (Callback_Function* cb = Callback_List_First(slot); cb; cb = cb->next)
      n.push_back(cb->name);
    return n;
  }
};

// Slot 0 has no name, and list names are found regardless of case.
TEST_F(CallbacksTest, ListsHaveTheirNames) {
  EXPECT_EQ(callBackFunctionLists[0].name, nullptr);
  EXPECT_STREQ(callBackFunctionLists[CB_QUIT_MACHINE].name, "quit_machine");
  EXPECT_STREQ(callBackFunctionLists[CB_ADD_SIMCMD].name, "add_simcmd");
  EXPECT_EQ(Callback_Search_by_name("STATS_PRINT"), &callBackFunctionLists[CB_STATS_PRINT]);
  EXPECT_EQ(Callback_Search_by_name("nothing"), nullptr);
}

// The data words spell the expected order: 51 and 52 both have priority 5 and were registered in
// that order.
TEST_F(CallbacksTest, PriorityOrderWithTiesInRegistrationOrder) {
  Callback_register_dump(5, "a", CALLBACK_FN(record), 51);
  Callback_register_dump(1, "b", CALLBACK_FN(record), 1);
  Callback_register_dump(5, "c", CALLBACK_FN(record), 52);
  Callback_register_dump(3, "d", CALLBACK_FN(record), 3);
  Callback_Run_Dump();
  EXPECT_EQ(order, (std::vector<int>{1, 3, 51, 52}));
}

TEST_F(CallbacksTest, ClearEmptiesAListThatStaysFound) {
  Callback_register_stats_print(1, "x", CALLBACK_FN(record), 0);
  Callback_Clear("Stats_Print");
  EXPECT_EQ(Callback_List_First(CB_STATS_PRINT), nullptr);
  EXPECT_NE(Callback_Search_by_name("stats_print"), nullptr);
  // Clearing a list that does not exist must pass quietly.
  Callback_Clear("unknown");
}

// Registrant names are compared with case, so "M1" survives. The "m1" entries stand at the head,
// next to each other and behind another entry, so each kind of unlinking is covered.
TEST_F(CallbacksTest, ClearFunctionRemovesByRegistrantNameEverywhere) {
  Callback_register_fix(1, "m1", CALLBACK_FN(record), 0);
  Callback_register_fix(1, "m1", CALLBACK_FN(record), 0);
  Callback_register_fix(2, "other", CALLBACK_FN(record), 0);
  Callback_register_fix(3, "m1", CALLBACK_FN(record), 0);
  Callback_register_fix(4, "M1", CALLBACK_FN(record), 0);
  Callback_register_at_warning(1, "m1", CALLBACK_FN(record), 0);
  Callback_register_at_warning(2, "keep", CALLBACK_FN(record), 0);
  Callback_Clear_function("m1");
  EXPECT_EQ(names(CB_FIX), (std::vector<std::string>{"other", "M1"}));
  EXPECT_EQ(names(CB_WARNING), (std::vector<std::string>{"keep"}));
}

// A result of 0 means nobody claimed the code, which includes an empty list. Code 2 is claimed by
// the first callback, so the other two are not asked; code 5 goes through all three.
TEST_F(CallbacksTest, SupportCallsStopAtTheFirstClaim) {
  EXPECT_EQ(Callback_SimSupport(nullptr, 7), 0);
  Callback_register_callthru(1, "a", CALLBACK_FN(claim_if), 0);
  Callback_register_callthru(2, "b", CALLBACK_FN(claim_if), 0);
  Callback_register_callthru(3, "c", CALLBACK_FN(claim_if), 0);
  EXPECT_EQ(Callback_SimSupport(nullptr, 2), 1);
  EXPECT_EQ(order, (std::vector<int>{2}));
  order.clear();
  EXPECT_EQ(Callback_SimSupport(nullptr, 5), 0);
  EXPECT_EQ(order.size(), 3u);
}

TEST_F(CallbacksTest, BuildCommandsKeepACopyOfTheName) {
  char name[] = "trace";
  Callback_Function* cb = Callback_register_build_public_simcmd(1, "t", CALLBACK_FN(record), name);
  name[0] = 'X';
  // The data word holds the address of the copy, so the change to the caller's buffer must not
  // show.
  EXPECT_STREQ(reinterpret_cast<const char*>(cb->data), "trace");
  EXPECT_EQ(cb, Callback_List_First(CB_BUILD_PUBLIC_SIMCMD));
}

TEST_F(CallbacksTest, QuitEmptiesEverything) {
  Callback_register_switch_mode(1, "s", CALLBACK_FN(record), 0);
  Callback_Lists_Quit();
  for (uint32_t s = 0; s < CB_LIST_COUNT; s++) {
    EXPECT_EQ(callBackFunctionLists[s].first, nullptr);
    EXPECT_EQ(callBackFunctionLists[s].name, nullptr);
  }
  // Quitting lists that are already empty has to be harmless; TearDown does it once more.
  Callback_Lists_Quit();
}

}  // namespace

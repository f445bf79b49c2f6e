// Statistics boxes: residence times, open entries, the report.
#include <gtest/gtest.h>

#include <string>

#include "foundation/messages.h"
#include "observe/stat_box.h"

namespace {

TEST(StatBox, OneObservation) {
  stat_box* b = stat_box_alloc("queue");
  // The box hands back the entry tick, and the exit names the entry by that tick: 25 - 10 gives
  // the 15 checked below.
  EXPECT_EQ(stat_box_enter(b, 10), 10u);
  stat_box_exit(b, 10, 25);
  const stat_time_tbl& t = b->times();
  EXPECT_EQ(t.cnt(), 1u);
  EXPECT_EQ(t.min(), 15);
  EXPECT_EQ(t.max(), 15);
  EXPECT_EQ(t.mean(), 15);
  EXPECT_EQ(t.var(), 0);
  EXPECT_EQ(b->numbers().entries(), 1u);
  EXPECT_EQ(b->numbers().exits(), 1u);
  EXPECT_EQ(b->numbers().max(), 1u);
  // final is the number still inside, back to 0 after the exit, while max keeps the peak of 1.
  EXPECT_EQ(b->numbers().final(), 0u);
  stat_box_free(b);
  stat_box_free(nullptr);
}

TEST(StatBox, SpreadOfSeveralObservations) {
  stat_box b("spread");
  // The eight times add up to 40, so the mean is 5. The squared deviations are 9, 1, 1, 1, 0, 0, 4
  // and 16, in sum 32, divided by n - 1 = 7.
  for (uint64_t d : {2, 4, 4, 4, 5, 5, 7, 9}) {
    b.enter(100);
    b.exit(100, 100 + d);
  }
  EXPECT_EQ(b.times().mean(), 5);
  EXPECT_DOUBLE_EQ(b.times().var(), 32.0 / 7.0);
  EXPECT_EQ(b.times().min(), 2);
  EXPECT_EQ(b.times().max(), 9);
}

TEST(StatBox, SameTickEntriesAndResetKeepOpenEntries) {
  stat_box b("twins");
  // Two entries at one tick must be kept as two, since each needs an exit of its own.
  b.enter(7);
  b.enter(7);
  EXPECT_EQ(b.numbers().final(), 2u);
  b.reset();  // the open entries stay
  b.exit(7, 9);
  b.exit(7, 10);
  // Both exits count after the reset, although their entries came before it.
  EXPECT_EQ(b.times().cnt(), 2u);
  // The third exit ends the program with an internal error.
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        b.exit(7, 11);
      },
      "FATAL INTERNAL ERROR: .*stat_box not entered at 7t or multiple exit calls.");
}

TEST(StatBox, ReportOfAnEmptyBox) {
  stat_box b;
  // Capturing has to begin before the report is printed to standard output.
  testing::internal::CaptureStdout();
  stat_box_set_name(&b, "empty");
  stat_box_report(&b);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_STREQ(stat_box_name(&b), "empty");
  EXPECT_NE(out.find(": empty\n      statistics on elapsed times\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("      minimum         0.000000          mean                    0.000000\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("      range           0.000000          standard deviation      0.000000\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("      observations           0          coefficient of var  "),
            std::string::npos)
      << out;
  // With no observations, deviation and mean are both 0, and their quotient is not a number.
  EXPECT_NE(out.find("nan\n"), std::string::npos) << out;
  // rfind with position 0 can only match at the very start, so this checks the report's first
  // characters.
  EXPECT_EQ(out.rfind("BOX ", 0), 0u);
}

}  // namespace

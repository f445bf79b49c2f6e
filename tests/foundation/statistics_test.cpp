/*
 * Checks the exact text written by the statistics printers: banners, padded labels, tagged lines,
 * accumulator summaries and indented dumps. Output collects in the fixture's capture; take()
 * returns it and empties it, so each check sees only what was printed since the last one. SetUp
 * prints a heading and discards it, so tests start from the state a heading leaves behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/statistics.h"
#include "output_capture.h"

namespace {

struct StatisticsTest : ::testing::Test {
  OutputCapture out;
  void SetUp() override { Stat_print_head("t"), out.take(); }
};

TEST_F(StatisticsTest, Banners) {
  Stat_print_head("Machine");
  Stat_print_tail("Machine");
  EXPECT_EQ(out.take(),
            "\n******Start of Machine statistics******\n------------------------------------------"
            "------------------------------------------\n******End of Machine statistics******\n");
}

TEST_F(StatisticsTest, LabelsArePaddedToTheColumn) {
  // Spaces inside a label become underscores and the label is padded to the width: "Total_jobs" is
  // 10 characters, so 10 blanks follow at width 20. A longer label, such as the 21 characters of
  // "Instructions_executed", is not cut.
  struct Case {
    int width;
    const char* text;
    std::string expected;
  } cases[] = {
      {20, "Total jobs: 5", "Total_jobs" + std::string(10, ' ') + " 5\n"},
      {20, "Instructions executed: 1234", "Instructions_executed 1234\n"},
      {20, ": 7", std::string(20, ' ') + " 7\n"},
      {0, "a=1 b=22", "a: 1         b: 22\n"},
      {10, "x: 5 rest", "x" + std::string(9, ' ') + " 5" + std::string(11, ' ') + "rest\n"},
      {0, "  lead;semi", "  lead semi\n"},
      {8, "  ab : 1", "  ab    " + std::string(" 1\n")},
  };
  for (const Case& c : cases) {
    Stat_print(c.width, "%s", c.text);
    EXPECT_EQ(out.take(), c.expected) << c.text;
  }
}

TEST_F(StatisticsTest, TaggedLinesCarryTheTag) {
  Stat_print_set_tag("cpu %d", 0);
  EXPECT_EQ(out.take(), "\n::::::cpu-0 stats:::::::\n");
  Stat_print(0, "one\ntwo\n");
  EXPECT_EQ(out.take(), "cpu-0:: one\ncpu-0:: two\n");
  // Printing a tail also drops the tag, so the next line is plain.
  Stat_print_tail("x");
  out.take();
  Stat_print(0, "plain");
  EXPECT_EQ(out.take(), "plain\n");
}

TEST_F(StatisticsTest, ConfigPrintUsesColumn26) {
  // The label takes 11 characters and 15 blanks to reach 26. Unlike Stat_print, the = and ; in the
  // value are kept.
  Config_print("memory size: 4G=x;y");
  EXPECT_EQ(out.take(), "memory_size" + std::string(15, ' ') + " 4G=x;y\n");
  Config_print("no colon\n");
  EXPECT_EQ(out.take(), "no colon\n\n");
  Config_print("\n: x");
  EXPECT_EQ(out.take(), "\n: x\n");
  Config_print("%s", "");
  EXPECT_EQ(out.take(), "\n");
}

// The occupancy average is the sum divided by the number of samples.
TEST_F(StatisticsTest, OccupancyPrintsTheTrueAverage) {
  ST_OCCUPANCY acc, sample = {4, 6, 0, 0};
  ST_OCCUPANCY_INIT(&acc);
  EXPECT_EQ(acc.minimum, 0x7FFFFFFFu);
  // With no samples the average prints as 0.00; there is nothing to divide by.
  ST_OCCUPANCY_PRINT(&acc, "queue");
  EXPECT_EQ(out.take(),
            "queue" + std::string(20, ' ') + " 0" + std::string(11, ' ') + " average: 0.00\n");
  ST_OCCUPANCY_ADD(&acc, &sample);
  // 4 samples with a sum of 6 average 1.50.
  ST_OCCUPANCY_PRINT(&acc, "queue");
  EXPECT_EQ(out.take(),
            "queue" + std::string(20, ' ') + " 4" + std::string(11, ' ') + " average: 1.50\n");
  ST_OCCUPANCY_INIT(nullptr);
}

TEST_F(StatisticsTest, CycleEvents) {
  ST_CYCLE_EVENT acc, a = {1, 10, 10, 10}, b = {2, 30, 20, 4};
  ST_CYCLE_EVENT_INIT(&acc);
  ST_CYCLE_EVENT_PRINT(&acc, "miss", nullptr);
  EXPECT_EQ(out.take(), "");
  ST_CYCLE_EVENT_ADD(&acc, &a);
  ST_CYCLE_EVENT_ADD(&acc, &b);
  EXPECT_EQ(acc.minimum, 4u);
  EXPECT_EQ(acc.maximum, 20u);
  // The average weighs by event count: (10 + 30) / (1 + 2) = 13.33.
  ST_CYCLE_EVENT_PRINT(&acc, "miss", nullptr);
  EXPECT_EQ(out.take(), "  miss" + std::string(16, ' ') + " 3" + std::string(11, ' ') + " min: 4" +
                            std::string(9, ' ') + "max: 20" + std::string(8, ' ') + "avrg: 13.33" +
                            std::string(5, ' ') + "cycles\n");
}

TEST_F(StatisticsTest, DumpLinesAreIndented) {
  Dump_print(2, "job:%s\n", "x");
  EXPECT_EQ(out.take(), "    job:x\n");
  std::string big(3000, 'y');
  Dump_print(0, "%s", big.c_str());
  // One call prints at most 1447 characters here; the rest of the 3000 is dropped.
  EXPECT_EQ(out.take(), std::string(1447, 'y'));
}

}  // namespace

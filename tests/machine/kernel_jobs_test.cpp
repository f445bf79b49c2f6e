// The machine's jobs in the real event kernel: the clock advances one second
// per interval of base-clock cycles, and teardown releases the kernel's objects.
#include <gtest/gtest.h>

#include "fake_env.h"
#include "machine/nvram_rtc.h"
#include "tsim/tsim.h"

namespace {

volatile uint32_t stop_flag = 0;

void stop_after(void* arg) {
  current_delay_ticks(*static_cast<uint64_t*>(arg));
  stop_flag = 1;
}

TEST(MachineJobs, ClockTicksInSimulatedTime) {
  MessageCapture cap;
  GenericMachine* M = fake_machine(
      {{"rtc/start", "0x3F0000"}, {"memory_size", "4M"}, {"processor/cpu_frequency", "2000000"}});
  ASSERT_NE(M, nullptr);
  ASSERT_NE(M->sim, nullptr);
  ASSERT_NE(M->rtc, nullptr);
  EXPECT_EQ(M->rtc->one_second_interval, 2000u);  // 2 MHz, 1000 times faster than real time
  uint8_t start = M->rtc->m_Second;
  static uint64_t ticks = 2000 * 10 + 1;
  job_p stopper = job_new(M->sim, "stopper", stop_after, &ticks);
  stop_flag = 0;
  tsim_run(M->sim, &stop_flag);
  EXPECT_EQ((M->rtc->m_Second + 60 - start) % 60, 10);
  job_free(stopper);
  fake_machine_quit(M);
}

TEST(MachineJobs, ModeSwitchWaitsForTheRunAfterItBegan) {
  GenericMachine* M = fake_machine({{"memory_size", "4M"}, {"machine_option/NO_DEVICES", "TRUE"}});
  ASSERT_NE(M, nullptr);
  static uint64_t ticks = 5;
  job_p stopper = job_new(M->sim, "stopper", stop_after, &ticks);
  stop_flag = 0;
  tsim_run(M->sim, &stop_flag);
  MessageCapture cap;
  Mode_Change(M, MODE_TURBO);  // the run has begun: pending until the threads meet
  EXPECT_EQ(M->current_mode, MODE_SIMPLE);
  EXPECT_EQ(M->next_mode, MODE_TURBO);
  Mode_Change(M, MODE_FAST);
  EXPECT_EQ(M->next_mode, MODE_FAST);
  Mode_Change(M, MODE_TURBO_PERF);  // switches at once, announced to the callbacks as CYCLE
  EXPECT_EQ(M->current_mode, MODE_TURBO_PERF);
  EXPECT_EQ(M->next_mode, MODE_NULL);
  job_free(stopper);
  fake_machine_quit(M);
}

}  // namespace

// Time base, VTB, DEC and HDEC advancing with simulated time; the decrementer
// job; PURR/SPURR sharing and TFMR.
#include <gtest/gtest.h>

#include "fakes.h"
#include "fixture.h"
#include "processor/processor_internal.h"

namespace {
// 2 GHz cores and a 500 MHz time base: tick 2 GHz, core scale 1, time-base scale 4.
TestMachineConfig slow_time_base(int cores = 1, int threads = 1) {
  TestMachineConfig c;
  c.cores = cores;
  c.threads = threads;
  c.timebase_frequency = "500M";
  return c;
}
// 2 GHz over 500 MHz: one time-base cycle lasts four ticks. Expected ticks below are time-base
// cycles times this value, so each jump lands exactly on a cycle boundary.
constexpr uint64_t TB_SCALE = 4;
}  // namespace

TEST(TimeBase, CountsTimeBaseCyclesLazily) {
  TestMachine tm(slow_time_base());
  ProcessorState* P = tm.cores[0];
  ASSERT_EQ(P->timebase_domain->ts_td.scale_factor, TB_SCALE);
  uint64_t start = ProcessorState__GetTB(P);
  // 4000 ticks make 1000 time-base cycles. The processor and its thread must both report them, as
  // they read the same count.
  tm.set_tick(tm.M->sim->now + 1000 * TB_SCALE);
  EXPECT_EQ(ProcessorState__GetTB(P), start + 1000);
  EXPECT_EQ(ThreadState__GetTB(tm.thread(0, 0)), start + 1000);

  ProcessorState__SetTB(P, 0x0000000500000007ull);
  // An upper-half write replaces bits 63 to 32 and keeps the low word 7. written_bits_mask holds
  // the bits that the latest such write covered.
  RAW_SET_TBU(P, 0x9);
  EXPECT_EQ(ProcessorState__GetTB(P), 0x0000000900000007ull);
  EXPECT_EQ(P->_TB.written_bits_mask, 0xFFFFFFFF00000000ull);
  RAW_SET_TBL(P, 0xABCD);
  EXPECT_EQ(ProcessorState__GetTB(P), 0x000000090000ABCDull);
  // This write takes only the upper 40 bits of its operand: 0x667788 is dropped and the low 24
  // bits, 0x00ABCD, stay.
  ProcessorState__SetTB40(P, 0x1122334455667788ull);
  EXPECT_EQ(ProcessorState__GetTB(P), 0x112233445500ABCDull);
  EXPECT_EQ(P->_TB.written_bits_mask, 0xFFFFFFFFFF000000ull);
  EXPECT_EQ(ProcessorState__GetTBU(P), 0x11223344u);
}

TEST(TimeBase, FreezeStopsTbAndDecUntilThaw) {
  TestMachine tm(slow_time_base());
  ProcessorState* P = tm.cores[0];
  ThreadState* T = tm.thread(0, 0);
  ThreadState__SetDEC(T, 1000);
  uint64_t tb = ProcessorState__GetTB(P);
  ProcessorState_Freeze_Time_Base(P);
  // 500 cycles pass while frozen and must be lost, not caught up after the thaw. Only the 10
  // cycles after the thaw count, up in TB and down in DEC.
  tm.set_tick(tm.M->sim->now + 500 * TB_SCALE);
  EXPECT_EQ(ProcessorState__GetTB(P), tb);
  EXPECT_EQ(ThreadState__GetDEC(T), 1000u);
  ProcessorState_Thaw_Time_Base(P);
  tm.set_tick(tm.M->sim->now + 10 * TB_SCALE);
  EXPECT_EQ(ProcessorState__GetTB(P), tb + 10);
  EXPECT_EQ(ThreadState__GetDEC(T), 990u);
}

TEST(TimeBase, DecWidthsAndWraparound) {
  TestMachine tm(slow_time_base());
  ThreadState* T = tm.thread(0, 0);
  // With this LPCR bit clear DEC is 32 bits wide, so the write of 0x100000005 below leaves 5.
  T->_LPCR.value &= ~0x20000ull;
  ThreadState__SetDEC(T, 0x100000005ull);
  EXPECT_EQ(ThreadState__GetDEC(T), 5u);
  uint64_t t0 = tm.M->sim->now;
  tm.set_tick(t0 + 5 * TB_SCALE);
  EXPECT_EQ(ThreadState__GetDEC(T), 0u);
  // DEC reaches 0 after five cycles and wraps to 0xFFFFFFFF on the sixth, without extending past
  // 32 bits.
  tm.set_tick(t0 + 6 * TB_SCALE);
  EXPECT_EQ(ThreadState__GetDEC(T), 0xFFFFFFFFu);
  EXPECT_EQ(SignExtendedDEC(T, 0xFFFFFFFFu, 0), 0xFFFFFFFFu);

  T->_LPCR.value |= 0x20000ull;  // large decrementer
  // In large mode bit 55 is the sign. It is set in 0x0080000000000001, so the top byte fills with
  // ones; in 0x0070000000000001 it is clear and the value stays as it is.
  EXPECT_EQ(SignExtendedDEC(T, 0x0080000000000001ull, 0), 0xFF80000000000001ull);
  EXPECT_EQ(SignExtendedDEC(T, 0x0070000000000001ull, 0), 0x0070000000000001ull);
  EXPECT_EQ(MAX_DEC_POSITIVE_VALUE(T, 0), 0x007FFFFFFFFFFFFFull);
  T->_LPCR.value &= ~0x20000ull;
  EXPECT_EQ(MAX_DEC_POSITIVE_VALUE(T, 0), 0x7FFFFFFFu);
  // A last argument of 1 gives the 56-bit maximum even while the LPCR bit is clear.
  EXPECT_EQ(MAX_DEC_POSITIVE_VALUE(T, 1), 0x007FFFFFFFFFFFFFull);
}

TEST(TimeBase, DecrementerJobRaisesTheInterruptWhenDecTurnsNegative) {
  TestMachine tm(slow_time_base());
  ThreadState* T = tm.thread(0, 0);
  fake_log.clear();
  uint64_t t0 = tm.M->sim->now;
  ThreadState__SetDEC(T, 10);
  // The test runs the simulation up to a tick here, because the decrementer job has to fire on the
  // way and log its own tick.
  tm.run_until(t0 + 100 * TB_SCALE);
  EXPECT_EQ(tm.M->sim->now, t0 + 100 * TB_SCALE);
  ASSERT_FALSE(fake_log.raised.empty());
  EXPECT_EQ(fake_log.raised[0].type, EXCPT_DECREMENTER);
  EXPECT_EQ(fake_log.raised[0].T, T);
  EXPECT_EQ(fake_log.raised[0].tick, t0 + 11 * TB_SCALE);  // DEC passes zero after 11 cycles

  // A larger positive value does not wake the job; a smaller one does and moves the event.
  fake_log.clear();
  uint64_t t1 = tm.M->sim->now;
  ThreadState__SetDEC(T, 50);
  ThreadState__SetDEC(T, 60);
  ThreadState__SetDEC(T, 20);
  tm.run_until(t1 + 100 * TB_SCALE);
  ASSERT_FALSE(fake_log.raised.empty());
  // All three writes happen at t1, so the last value decides: 20 cycles to zero and one more to
  // turn negative. An event left from the first write would come at 51 cycles instead.
  EXPECT_EQ(fake_log.raised[0].tick, t1 + 21 * TB_SCALE);
}

TEST(TimeBase, HdecReportsTransitionsToNegative) {
  TestMachine tm(slow_time_base());
  ProcessorState* P = tm.cores[0];
  fake_log.clear();
  ProcessorState__SetHDEC(P, 0x0080000000000000ull);
  // HDEC is negative when bit 55 is set. The first write makes it so and reports 1; this one goes
  // from negative to negative and reports 0.
  ProcessorState__SetHDEC(P, 0x00FFFFFFFFFFFFFFull);
  ASSERT_EQ(fake_log.hdec_checks.size(), 2u);
  EXPECT_EQ(fake_log.hdec_checks[0].start_pending, 1);
  EXPECT_EQ(fake_log.hdec_checks[1].start_pending, 0);
  ProcessorState__SetHDEC(P, 100);
  uint64_t t0 = tm.M->sim->now;
  tm.set_tick(t0 + 40 * TB_SCALE);
  EXPECT_EQ(ProcessorState__GetHDEC(P), 60u);
}

TEST(TimeBase, DecLimitsConvertTimeBaseCyclesToCoreCycles) {
  TestMachine tm(slow_time_base());
  ThreadState* T = tm.thread(0, 0);
  T->_LPCR.value &= ~(0x20000ull | 0x1ull);
  ThreadState__SetDEC(T, 100);
  // DEC 100 is 400 core cycles, since a time-base cycle is four ticks and a core cycle one. The
  // second argument is taken off that distance (400 - 150 = 250, and 400 - 400 = 0), and the third
  // caps the result.
  EXPECT_EQ(ThreadState__DecLimits(T, 0, 100000), 400u);
  EXPECT_EQ(ThreadState__DecLimits(T, 150, 100000), 250u);
  EXPECT_EQ(ThreadState__DecLimits(T, 0, 300), 300u);
  EXPECT_EQ(ThreadState__DecLimits(T, 400, 100000), 0u);
  ThreadState__SetDEC(T, 0xFFFFFFF0u);  // negative: no limit from DEC
  EXPECT_EQ(ThreadState__DecLimits(T, 0, 1234), 1234u);
}

TEST(Purr, InstructionModeSharesTicksByRetiredInstructions) {
  TestMachine tm(slow_time_base(1, 2));
  ProcessorState* P = tm.cores[0];
  ThreadState* t0 = tm.thread(0, 0);
  ThreadState* t1 = tm.thread(0, 1);
  P->_RWMR.value = 0;
  // The state is updated after the RWMR write and before the start values are read, so the
  // differences below hold only what accrues after this point.
  Update_PURR_state(P);
  uint64_t p0 = t0->_PURR.value, p1 = t1->_PURR.value;
  t0->Instruction_Number += 30;
  t1->Instruction_Number += 10;
  tm.set_tick(tm.M->sim->now + 100 * TB_SCALE);
  // Reading one thread's PURR settles the shares of both, which is why t1's field can be read
  // directly afterwards. 100 cycles split 30 to 10 give 75 and 25.
  EXPECT_EQ(RAW_GET_PURR(t0) - p0, 75u);
  EXPECT_EQ(t1->_PURR.value - p1, 25u);
  EXPECT_EQ(RAW_GET_PURR(t0) - p0, 75u);  // no tick elapsed since: unchanged
  EXPECT_EQ(t0->_SPURR.value - p0, 75u);
}

TEST(Purr, WeightedModeSharesTicksAmongEnabledThreads) {
  TestMachine tm(slow_time_base(1, 4));
  ProcessorState* P = tm.cores[0];
  P->_RWMR.value = 1;
  P->smt_mode = SMT4;
  // Only threads 0 and 1 are enabled, so 10 cycles give 5 to each of them and none to the other
  // two.
  for (uint32_t i = 0; i < 4; ++i) P->smt_threads[i].x_smt_enable = (i == 0 || i == 1);
  Update_PURR_state(P);
  uint64_t before[4];
  for (int i = 0; i < 4; ++i) before[i] = P->smt_threads[i]._PURR.value;
  tm.set_tick(tm.M->sim->now + 10 * TB_SCALE);
  // One call on thread 0 updates the whole core; the fields are then read without a getter.
  Adjust_PURR_Values(&P->smt_threads[0]);
  EXPECT_EQ(P->smt_threads[0]._PURR.value - before[0], 5u);
  EXPECT_EQ(P->smt_threads[1]._PURR.value - before[1], 5u);
  EXPECT_EQ(P->smt_threads[2]._PURR.value - before[2], 0u);
  EXPECT_EQ(P->smt_threads[3]._PURR.value - before[3], 0u);
}

TEST(Tfmr, SynchronisationMakesEveryTimeBaseTheLargest) {
  TestMachine tm(slow_time_base(2, 1));
  ProcessorState__SetTB(tm.cores[0], 1000);
  ProcessorState__SetTB(tm.cores[1], 5000);
  ThreadState* T = tm.thread(0, 0);
  // The write goes through core 0, which has the smaller time base, yet both cores end at 5000.
  // The clock does not move in between, so the comparison can be exact, and the request bit reads
  // back as 0.
  RAW_SET_TFMR(T, 0x200000000000ull);
  EXPECT_EQ(ProcessorState__GetTB(tm.cores[0]), 5000u);
  EXPECT_EQ(ProcessorState__GetTB(tm.cores[1]), 5000u);
  EXPECT_EQ(RAW_GET_TFMR(T) & 0x200000000000ull, 0u);
  // The low status bits are per thread; with the clear-status option a 1 clears.
  tm.cores[0]->options[PO_TFMR_CLEAR_STATUS] = 0;
  RAW_SET_TFMR(T, 0x5);
  EXPECT_EQ(RAW_GET_TFMR(T) & 0x7F, 0x5u);
  EXPECT_EQ(RAW_GET_TFMR(tm.thread(1, 0)) & 0x7F, 0u);
  tm.cores[0]->options[PO_TFMR_CLEAR_STATUS] = 1;
  // With the option on, writing 1 to the stored 5 clears bit 0 and leaves 4.
  RAW_SET_TFMR(T, 0x1);
  EXPECT_EQ(RAW_GET_TFMR(T) & 0x7F, 0x4u);
}

TEST(TimeBase, HdecJobReportsWhenHdecTurnsNegative) {
  TestMachine tm(slow_time_base());
  ProcessorState* P = tm.cores[0];
  uint64_t t0 = tm.M->sim->now;
  ProcessorState__SetHDEC(P, 10);
  // The log is cleared after the write, because setting HDEC records a check of its own. The first
  // entry left is then the job's, 11 cycles on: ten to zero and one to turn negative.
  fake_log.clear();
  tm.run_until(t0 + 40 * TB_SCALE);
  ASSERT_FALSE(fake_log.hdec_checks.empty());
  EXPECT_EQ(fake_log.hdec_checks[0].start_pending, 1);
  EXPECT_EQ(fake_log.hdec_checks[0].tick, t0 + 11 * TB_SCALE);
}

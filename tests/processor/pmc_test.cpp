// Performance monitor: group tables, counting, overflow and plain mode.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "fakes.h"
#include "fixture.h"
#include "processor/iop_desc.h"
#include "isa/instr_info.h"
#include "processor/processor_internal.h"

TEST(Pmc, GroupTablesKeepTheirShape) {
  std::set<std::tuple<uint64_t, uint64_t, uint64_t>> patterns;
  for (int r = 0; r < 144; ++r) {
    // A group's number is also its row in both tables, so rows cannot be reordered or removed
    // without renumbering.
    EXPECT_EQ(tessel_pmcCtlRegSetMaps[r].group_id, (uint32_t)r);
    EXPECT_EQ(tessel_pmcCtlRegSetMaps[r].mmcr0, 0u);
    EXPECT_LE(tessel_pmcCtlRegSetMaps[r].mmcra, 1u);
    // The last two columns belong to PMC5 and PMC6, which count the same two events in every
    // group.
    EXPECT_EQ(tessel_pmcGroups[r][4], 15u) << r;
    EXPECT_EQ(tessel_pmcGroups[r][5], 3u) << r;
    patterns.insert({tessel_pmcCtlRegSetMaps[r].mmcr0, tessel_pmcCtlRegSetMaps[r].mmcr1,
                     tessel_pmcCtlRegSetMaps[r].mmcra});
  }
  // A group is found by matching the control registers against these patterns, so two equal rows
  // would make the choice ambiguous.
  EXPECT_EQ(patterns.size(), 144u);
  const uint32_t g0[6] = {3, 15, 16, 2, 15, 3}, g56[6] = {225, 224, 227, 226, 15, 3},
                 g143[6] = {161, 2, 172, 170, 15, 3};
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(tessel_pmcGroups[0][c], g0[c]);
    EXPECT_EQ(tessel_pmcGroups[56][c], g56[c]);
    EXPECT_EQ(tessel_pmcGroups[143][c], g143[c]);
  }
  EXPECT_EQ(tessel_pmcCtlRegSetMaps[0].mmcr1, 0x000000000A02121Eull);
  EXPECT_EQ(tessel_pmcCtlRegSetMaps[56].mmcr1, 0x000200032E2E2E2Eull);
  EXPECT_EQ(tessel_pmcCtlRegSetMaps[143].mmcr1, 0x00B00000101E2020ull);
  EXPECT_STREQ(pmcEventName[2].name, "PM_CYC");
  EXPECT_STREQ(pmcEventName[15].name, "PM_INST_CMPL");
  EXPECT_EQ(pmcEventName[286].event, 286u);

  // Names without tables leave zero groups instead of failing. The known name comes last so that
  // the global tables are filled again when the test ends.
  PMC_init_tables("FERRANT");
  EXPECT_EQ(pmcNumOfGroups, 0);
  PMC_init_tables("nonsense");
  EXPECT_EQ(pmcNumOfGroups, 0);
  PMC_init_tables("Tessel");
  EXPECT_EQ(pmcNumOfGroups, 144);
}

TEST(Pmc, CountersDeriveFromStatisticsAndSelectGroups) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  T->processor->options[PO_HULVEK_FREEZE_PMCS] = 0;
  // A counter is kept relative to a running statistic. Setting it to 100 and then completing 50
  // more instructions gives 150, with no work done per instruction.
  PMC_set_counter(T, 5, 100);
  T->Instruction_Number += 50;
  EXPECT_EQ(PMC_get_counter(T, 5), 150u);
  EXPECT_EQ(PMC_get_counter(T, 1), 0u);  // group 56 counts statistics that read 0
  EXPECT_EQ(PMC_get_counter(T, 7), 0u);

  T->_MMCR0.value = 0;
  T->_MMCRA.value = 0;
  T->_MMCR1.value = 0x000000000A02121Eull;  // group 0: PMC2 counts instructions
  PMC_set_group_id(T);
  EXPECT_EQ(T->pmc->group_id, 0);
  EXPECT_EQ(PMC_get_counter(T, 2), T->Instruction_Number);
  // No group has this pattern, so the thread keeps the group it had.
  T->_MMCR1.value = 0x1234;
  PMC_set_group_id(T);
  EXPECT_EQ(T->pmc->group_id, 0);
}

TEST(Pmc, WatcherRaisesThePerformanceMonitorInterruptNearOverflow) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  ProcessorState* P = tm.cores[0];
  P->options[PO_HULVEK_FREEZE_PMCS] = 0;
  T->_MMCR0.value = P->mmcr0_interrupt_enabled_mask;
  ASSERT_NE(P->mmcr0_interrupt_enabled_mask, 0u);
  fake_log.clear();
  // PMC6 counts cycles, 300 cycles before it wraps; a cycle watcher sleeps the
  // whole distance.
  uint64_t cycle = TD_scale(P->cpu_time_domain);
  PMC_set_counter(T, 6, 0x100000000ull - 300);
  // Half of the 300 cycles have passed, so there must be no interrupt yet. The next run brings the
  // total to 350, beyond the wrap.
  tm.run_until(tm.M->sim->now + 150 * cycle);
  EXPECT_TRUE(fake_log.raised.empty());
  tm.run_until(tm.M->sim->now + 200 * cycle);
  ASSERT_EQ(fake_log.raised.size(), 1u);
  EXPECT_EQ(fake_log.raised[0].type, EXCPT_PERF_MONITOR);
  EXPECT_EQ(T->_MMCR0.value & P->mmcr0_interrupt_enabled_mask, 0u);  // interrupts now disabled
  // 0xFFFFFF9C is 2^32 - 100. A counter that had run on through all 350 cycles would have wrapped
  // to about 50 and would fail this check.
  EXPECT_GE(PMC_get_counter(T, 6), 0xFFFFFF9Cu);
}

TEST(Pmc, PlainModeCountersAreRegisters) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  T->processor->options[PO_HULVEK_FREEZE_PMCS] = 1;
  // Only the low 32 bits fit: 0x123456789 is stored as 0x23456789, further limited by the
  // register's mask.
  PMC_set_counter(T, 3, 0x123456789ull);
  EXPECT_EQ(PMC_get_counter(T, 3), 0x23456789u & Reg_Mask(T->_PMC3));
  EXPECT_TRUE(T->_PMC3.value_has_been_assigned);
  EXPECT_EQ(PMC_get_counter(T, 7), 0u);  // reported as an error, not fatal
}

TEST(Pmc, OtherProcessorTypesRunWithoutAMonitor) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  // The running monitor is stopped first, so a null pointer afterwards shows that the refused
  // start created nothing.
  PMC_stop(T);
  T->processor->processor_type = 0;
  PMC_start(T);  // reports an error instead of ending the program
  EXPECT_EQ(T->pmc, nullptr);
  T->processor->processor_type = ProcType_NIVRA;
  PMC_start(T);
  EXPECT_NE(T->pmc, nullptr);
}

TEST(Pmc, SdarOfDataStorageInterrupts) {
  IOPDesc iop{};
  InstrInfo lvx{};
  lvx.name = "lvx";
  PowerPCException e{};
  e.type = EXCPT_DATA_STORAGE_CI;
  e.subtype = EST_228;
  iop.data_axd.page_offset_bits = 12;
  iop.data_axd.ea = iop.data_axd.start_ea = 0x5000;
  iop.data_axd.actual_ea = 0x5008;
  iop.data_axd.reported_ea = 0x501F;
  update_SDAR_Nivra(&iop, &e, 0);
  EXPECT_FALSE(e.setSDAR);  // only when the instruction began with MSR bit 0x400
  iop.initial_msr = 0x400;
  update_SDAR_Nivra(&iop, &e, 0);
  EXPECT_TRUE(e.setSDAR);
  // The four addresses differ on purpose: without instruction information SDAR comes from
  // actual_ea.
  EXPECT_EQ(e.SDAR, 0x5008u);
  iop.instinfo = &lvx;
  update_SDAR_Nivra(&iop, &e, 0);
  // For lvx the reported address is used and rounded down to 16 bytes: 0x501F becomes 0x5010.
  EXPECT_EQ(e.SDAR, 0x5010u);
  // A storage-key interrupt sets SDAR only for a page-crossing access.
  PowerPCException k{};
  k.subtype = EST_249;
  update_SDAR_Nivra(&iop, &k, 0);
  EXPECT_FALSE(k.setSDAR);
  // With 12 offset bits, 0x4FF8 lies in page 4 while ea stays in page 5, so the access now crosses
  // a page. SDAR then takes the start address.
  iop.data_axd.start_ea = 0x4FF8;
  iop.data_axd.pteaddr_pg0 = 0x9000;
  // Takes lvx away again so that its rounding has no part in this case.
  iop.instinfo = nullptr;
  update_SDAR_Nivra(&iop, &k, 0);
  EXPECT_TRUE(k.setSDAR);
  EXPECT_EQ(k.SDAR, 0x4FF8u);
}

// Creation, initial state, reset and teardown of chip modules, cores and threads.
#include <gtest/gtest.h>

#include <string>

#include "fakes.h"
#include "fixture.h"
#include "processor/processor_internal.h"
#include "registers/registers.h"

// Builds the same two-core machine with 1, 2, 4 and 8 threads per core and checks the state before
// anything has run: cores not booted, threads stalled in their initial state, and a performance
// monitor already attached to each thread.
TEST(ProcessorLifecycle, ModulesCoresAndThreadsForEachSmtMode) {
  struct Case {
    int threads;
    SMT_Mode mode;
  };
  for (const Case& c : {Case{1, SMT1}, Case{2, SMT2}, Case{4, SMT4}, Case{8, SMT8}}) {
    // Without the four-partition option the initial SMT mode follows the thread count.
    TestMachine tm({.cores = 2,
                    .threads = c.threads,
                    .extra = {{"processor_option/DROSSEL_EN_4_LPAR_SYSTEM", "FALSE"}}});
    EXPECT_STREQ(tm.mcm->name, "m");
    EXPECT_STREQ(tm.mcm->devpath.fullname, "/MCM/0");
    EXPECT_EQ(tm.mcm->num_cpus, 2);
    EXPECT_EQ(tm.mcm->reservation_granule_size, 128);
    ASSERT_EQ(tm.cores.size(), 2u);
    for (int core = 0; core < 2; ++core) {
      ProcessorState* P = tm.cores[(size_t)core];
      EXPECT_EQ(P->num_threads, (uint32_t)c.threads);
      EXPECT_EQ(P->smt_mode, c.mode) << c.threads << " threads";
      EXPECT_EQ(P->x_cpuState, CPU_NOT_BOOTED);
      EXPECT_EQ(P->processor_type, (int32_t)ProcType_NIVRA);
      // With more than one core each time base domain carries its core number, so the names stay
      // distinct.
      EXPECT_EQ(P->timebase_domain->ts_td.name, std::string("timebase-") + std::to_string(core));
      for (int t = 0; t < c.threads; ++t) {
        ThreadState* T = tm.thread(core, t);
        std::string expected = "0:" + std::to_string(core);
        // The thread number joins the name only on a multithreaded core: 0:1 for the only thread
        // of core 1, but 0:1:3 for its fourth.
        if (c.threads > 1) expected += ":" + std::to_string(t);
        EXPECT_STREQ(T->name, expected.c_str());
        EXPECT_EQ(T->x_threadState, CPU_STALLED);
        EXPECT_EQ(T->_stallReason, CPU_STALL_INIT);
        EXPECT_EQ(T->Desired_Instruction_Number, ~0ull);
        EXPECT_EQ(T->x_smt_priority, 4);
        EXPECT_NE(T->pmc, nullptr);
        EXPECT_EQ(T->pmc->group_id, 56);
      }
    }
  }
}

TEST(ProcessorLifecycle, InitialSmtModeAndClassicCtrlStart) {
  // The simulated generation's defaults: four-partition system, Nivra-style CTRL.
  TestMachine nivra({.cores = 1, .threads = 4});
  // Here the mode does not follow the thread count: the core has four threads but starts as SMT1,
  // with thread 0 not yet enabled.
  EXPECT_EQ(nivra.cores[0]->smt_mode, SMT1);
  EXPECT_FALSE(nivra.thread(0, 0)->x_smt_enable);
  // Classic CTRL: the reset's CTRL write starts thread 0, which makes the core SMT1.
  TestMachine classic({.cores = 1,
                       .threads = 4,
                       .extra = {{"processor_option/DROSSEL_EN_4_LPAR_SYSTEM", "FALSE"},
                                 {"processor_option/NIVRA_STYLE_CTRL", "FALSE"}}});
  EXPECT_TRUE(classic.thread(0, 0)->x_smt_enable);
  EXPECT_EQ(classic.thread(0, 0)->x_threadState, CPU_RUNNING);
  EXPECT_FALSE(classic.thread(0, 1)->x_smt_enable);
  EXPECT_EQ(classic.cores[0]->smt_mode, SMT1);
  // Starting a thread through CTRL does not change the core's own state, which still reads as not
  // booted.
  EXPECT_EQ(classic.cores[0]->x_cpuState, CPU_NOT_BOOTED);
}

TEST(ProcessorLifecycle, OneCoreNamesItsTimeBaseDomainPlainly) {
  TestMachine tm({.cores = 1, .threads = 1});
  EXPECT_STREQ(tm.cores[0]->timebase_domain->ts_td.name, "timebase");
  EXPECT_STREQ(tm.thread(0, 0)->name, "0:0");
  // 2 GHz base and core, 512 MHz time base: LCM = 2^15 * 5^9 = 64 GHz.
  EXPECT_EQ(tm.M->mtd.tick_frequency, 64000000000ull);
  // The scale factor is the number of ticks in one step of a clock: 64 GHz / 512 MHz = 125 for the
  // time base and 64 GHz / 2 GHz = 32 for the core.
  EXPECT_EQ(tm.cores[0]->timebase_domain->ts_td.scale_factor, 125u);
  EXPECT_EQ(tm.cores[0]->cpu_time_domain->ts_td.scale_factor, 32u);
}

TEST(ProcessorLifecycle, MasksFromTheProcessorKeys) {
  std::vector<std::pair<const char*, const char*>> keys = {
      {"processor/virtual_address_bits", "78"},
      {"processor/real_mode_address_bits", "60"},
      {"processor/slbe_B_field_bits", "2"},
      {"processor/mask/MSR", "0xFFFFFFFFFFFFFFFF"},
      {"processor_option/RESERVE_MSR_WE_BIT", "FALSE"},
      {"processor_option/MSR_IP_BIT", "FALSE"},
      {"processor_option/MSR_US_BIT", "FALSE"},
      {"processor_option/MSR_ILE_BIT", "FALSE"},
      {"processor_option/MSR_SO_BIT", "FALSE"}};
  TestMachine tm({.cores = 1, .threads = 1, .extra = keys});
  ProcessorState* P = tm.cores[0];
  // A 256 MB segment uses 28 of the 78 address bits, which leaves a 50-bit VSID. The mask covers
  // those 50 bits starting at bit 12.
  EXPECT_EQ(P->VSID_unshifted_mask, 0x3FFFFFFFFFFFF000ull);
  // 60 address bits give 2^60 - 1, and two B field bits give 3 in the next check.
  EXPECT_EQ(P->real_mode_mask, 0x0FFFFFFFFFFFFFFFull);
  EXPECT_EQ(P->slbe_B_field_mask, 3);
  EXPECT_EQ(P->implemented_msr_bits, 0x9400000702C4FF37ull);
  // Index 4 is the RESERVE_MSR_WE_BIT entry, so the order of the key list matters here. Reserving
  // the bit removes just 0x40000 from the mask, turning ...02C4FF37 into ...02C0FF37.
  keys[4].second = "TRUE";
  TestMachine we({.cores = 1, .threads = 1, .extra = keys});
  EXPECT_EQ(we.cores[0]->implemented_msr_bits, 0x9400000702C0FF37ull);
}

TEST(ProcessorLifecycle, AbsentRealModeBitsTakeTheGenerationDefault) {
  TestMachine tm({.cores = 1, .threads = 1, .extra = {{"processor/real_mode_address_bits", "0"}}});
  // A configured 0 stands for no setting and selects 56 bits, not an empty mask.
  EXPECT_EQ(tm.cores[0]->real_mode_mask, (1ull << 56) - 1);
}

// Neither 3 nor 0 is accepted as a count; in both cases the core is still built, with a single
// ERAT of that kind.
TEST(ProcessorLifecycle, BadEratCountsAreReportedNotFatal) {
  TestMachine tm({.cores = 1, .threads = 1, .extra = {{"processor/number_of_iERATs", "3"}}});
  EXPECT_EQ(tm.cores[0]->num_ierats, 1u);
  TestMachine tm0({.cores = 1, .threads = 1, .extra = {{"processor/number_of_dERATs", "0"}}});
  EXPECT_EQ(tm0.cores[0]->num_derats, 1u);
}

TEST(ProcessorLifecycle, PirCombinesCoreAndThread) {
  // Two bits are set aside for the thread, so the core number is shifted left by two: core 1,
  // thread 3 gives 4 + 3 = 7.
  TestMachine tm({.cores = 2, .threads = 4, .extra = {{"processor/PIR_bits_for_thread", "2"}}});
  // Core 1, thread 3: (1 << 2) | 3 when the implemented mask keeps those bits.
  ThreadState* T = tm.thread(1, 3);
  EXPECT_EQ(T->_PIR.value & 0x7, 7u & ((1u << 2) | 3u));
  EXPECT_EQ(T->_PIR.value, (uint32_t)(((1u << 2) | 3u) & Reg_Mask(T->_PIR)));
}

TEST(ProcessorLifecycle, ChipVersionsAndPvr) {
  EXPECT_STREQ(get_chip_version_info_by_string("DD2.1")->name, "DD2.1");
  // The lookup is case sensitive. A miss returns an entry whose name is null and not a null
  // pointer, so callers have to test the name.
  EXPECT_EQ(get_chip_version_info_by_string("dd2.1")->name, nullptr);
  EXPECT_EQ(get_chip_version_info_by_numeric(0x301)->value, 0x301u);
  EXPECT_EQ(get_chip_version_info_by_numeric(0x1201)->name, nullptr);

  TestMachine tm({.cores = 1, .threads = 1, .extra = {{"processor/chip_version", "DD1.1"}}});
  ProcessorState* P = tm.cores[0];
  // The reset's default PVR (0x004E0200) names DD2.0, which replaces the configured version.
  EXPECT_EQ(PROCESSOR_CHIP_VERSION(P), 0x200u);
  set_chip_version_info_by_string(&P->chip_ver, "DD1.1");
  EXPECT_EQ(PROCESSOR_CHIP_VERSION(P), 0x101u);
  EXPECT_FALSE(PROCESSOR_CHIP_VERSION_IS_DD20(P));
  set_chip_version_info_by_string(&P->chip_ver, "DD2.0");
  EXPECT_TRUE(PROCESSOR_CHIP_VERSION_IS_DD20(P));
  // The low half of the PVR, 0x1201, is not in the version table. The register takes the new
  // value, but the chip version stays at 0x200.
  RAW_SET_PVR(P, 0x12341201);
  EXPECT_EQ(PROCESSOR_CHIP_VERSION(P), 0x200u);
  EXPECT_EQ(P->_PVR.value, 0x12341201u);
  // 0x0201 is in the table, so this time the version follows the PVR.
  RAW_SET_PVR(P, 0x12340201);
  EXPECT_EQ(PROCESSOR_CHIP_VERSION(P), 0x201u);
  // An unknown string acts differently from an unknown PVR: it does not keep the current 0x201 but
  // falls back to 0x200.
  set_chip_version_info_by_string(&P->chip_ver, "DD9.9");
  EXPECT_EQ(PROCESSOR_CHIP_VERSION(P), 0x200u);
}

TEST(ProcessorLifecycle, FusedPartners) {
  TestMachine tm({.cores = 3, .threads = 1});
  EXPECT_EQ(Fused_ProcessorState(tm.cores[0]), tm.cores[1]);
  EXPECT_EQ(Fused_ProcessorState(tm.cores[1]), tm.cores[0]);
  // With an odd number of cores the last one has no neighbour and is returned as its own partner.
  EXPECT_EQ(Fused_ProcessorState(tm.cores[2]), tm.cores[2]);
}

TEST(ProcessorLifecycle, ResetKeepsPersistentExceptionsOnly) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  PowerPCException* keep = New_Thread_Exception(T, EXCPT_EXTERNAL, EST_NONE);
  // Only this flag separates the two queued records. The reset has to unlink the decrementer
  // behind this one and leave the kept record as both head and end of the list.
  keep->persistent = 1;
  Async_Take_Care_Of_Exception(T, keep, "External Interrupt");
  Async_Take_Care_Of_Exception(T, New_Thread_Exception(T, EXCPT_DECREMENTER, EST_NONE),
                               "Decrementer");
  ProcessorState__SetInitialState(tm.cores[0]);
  ASSERT_EQ(T->active_interrupt_queue.head, keep);
  EXPECT_EQ(keep->_next, nullptr);
  EXPECT_STREQ(T->active_interrupt_queue.name, "active interrupt queue");
}

TEST(ProcessorLifecycle, InitialMsrAndPc) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  // The two bits are SF and HV: a thread starts in 64-bit mode and hypervisor state.
  EXPECT_EQ(T->_MSR.value & 0x9000000000000000ull, 0x9000000000000000ull);
  // The added bits 0x02802000 are VEC, VSX and FP, which make the vector and floating-point units
  // available.
  EXPECT_EQ(Stand_Alone_MSR(0x9000000000000000ull), 0x9000000002802000ull);
  T->_MSR.value = 0;
  // The start address goes into the register's descriptor as its initial value, which is why the
  // test reads it there and not from the PC.
  Set_Initial_PC(T);
  EXPECT_EQ(T->_PC.rti->rdte->initial_value, 0x100u);
  // MSR bit 0x40 selects the high interrupt prefix, so the reset vector 0x100 becomes 0xFFF00100.
  T->_MSR.value = 0x40;
  Set_Initial_PC(T);
  EXPECT_EQ(T->_PC.rti->rdte->initial_value, 0xFFF00100u);
}

TEST(ProcessorLifecycle, AssignProcessorsToModules) {
  TestMachine tm({.cores = 1, .threads = 1});
  GenericMachine* M = tm.M;
  // The real module array is set aside while two local modules take its place. It must be put back
  // before the test machine is destroyed, because the local ones vanish with this scope.
  MCM** saved_array = M->mcm;
  MCM a{}, b{};
  MCM* two[2] = {&a, &b};
  M->mcm = two;
  M->actual_num_mcms = 2;
  a.num_cpus = b.num_cpus = 2;
  int index = -1;
  // Processors are numbered through the modules in order. The first holds 0 and 1, so processor 3
  // is index 1 of the second.
  EXPECT_EQ(Assign_MCM(M, 3, &index), &b);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Assign_MCM(M, 1, &index), &a);
  EXPECT_EQ(index, 1);
  // Processor 5 lies beyond the four that exist. The last module takes it at index 5 - 2 = 3 and
  // grows to four processors to make room.
  EXPECT_EQ(Assign_MCM(M, 5, &index), &b);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(b.num_cpus, 4);
  M->mcm = saved_array;
  M->actual_num_mcms = 1;
}

TEST(ProcessorLifecycle, PasteAcceleratorsNeedAFullBuffer) {
  TestMachine tm({.cores = 1, .threads = 1});
  // Static because a lambda without captures is needed to pass it as a plain function pointer. The
  // explicit reset keeps repeated runs of the test independent.
  static int calls;
  calls = 0;
  uint8_t small[64], full[128];
  auto routine = [](uint8_t* data, uint64_t ra) -> uint32_t {
    ++calls;
    return data[7] == 0x11 && ra == 0x1000 ? 0x4 : 0;
  };
  // A paste moves 128 bytes, so a 64-byte buffer cannot hold it. The accelerator is not called and
  // the result is 0.
  MCM_register_external_ra_paste_accelerator(tm.mcm, routine, small, 64);
  EXPECT_EQ(MCM_call_external_ra_paste_accelerator(tm.thread(0, 0), 0x1000), 0u);
  EXPECT_EQ(calls, 0);
  MCM_register_external_ra_paste_accelerator(tm.mcm, routine, full, 128);
  // The copy buffer reaches the accelerator in big-endian order, so the low byte of the first
  // doubleword arrives at index 7, where the routine looks for it.
  tm.thread(0, 0)->_cp[0].value = 0x11;
  EXPECT_EQ(MCM_call_external_ra_paste_accelerator(tm.thread(0, 0), 0x1000), 0x4u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(full[7], 0x11);  // big-endian doubleword 0
}

TEST(ProcessorLifecycle, InstanceLinks) {
  TestMachine tm({.cores = 1, .threads = 1});
  // The copy has to lead to the same machine, module and simulator as the link it was made from.
  InstanceLink* l = InstanceLink__NewCopy(tm.mcm->ilink);
  EXPECT_EQ(InstanceLink__GetMachine(l), tm.M);
  EXPECT_EQ(InstanceLink__GetMcm(l), tm.mcm);
  EXPECT_EQ(InstanceLink__GetTsim(l), tm.M->sim);
  // With no map function set, a later define has nothing to call and returns null.
  InstanceLink__SetMemMap_Func(l, nullptr);
  EXPECT_EQ(InstanceLink__MemMap_Define(l, "x", nullptr, 0, 1, nullptr), nullptr);
  InstanceLink__Free(l);
  EXPECT_EQ(InstanceLink__GetMachine(nullptr), nullptr);
  uint64_t io = tm.M->ioCount;
  // The I/O count belongs to the machine and is reached through the module's link.
  stat_startIO(tm.mcm->ilink);
  EXPECT_EQ(tm.M->ioCount, io + 1);
}

TEST(ProcessorLifecycle, SimCtrlChoosesTheDscrWidth) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  T->processor->options[PO_LUMET_DSCR] = 1;
  // Opens all bits of SIM_CTRL so that the implemented mask cannot drop the bit written below.
  if (T->_SIM_CTRL.rti && T->_SIM_CTRL.rti->rdte)
    T->_SIM_CTRL.rti->rdte->implemented_bits_mask = ~0ull;
  COOKED_SET_SIM_CTRL(T, 0x0001000000000000ull);
  // The set bit widens DSCR to six bits, a mask of 63. Clearing it returns to five bits and 31, so
  // the mask follows each write.
  EXPECT_EQ(Reg_Mask(T->_DSCR), 63u);
  EXPECT_EQ(T->_SIM_CTRL.value, 0x0001000000000000ull);
  COOKED_SET_SIM_CTRL(T, 0);
  EXPECT_EQ(Reg_Mask(T->_DSCR), 31u);
}

TEST(ProcessorLifecycle, PartitionRegistersFollowTheThread) {
  TestMachine tm({.cores = 1, .threads = 2});
  ProcessorState* P = tm.cores[0];
  // These registers are found in the core's file but belong to a partition. The call points their
  // entries at the given thread, so a lookup through the core then reaches thread 1.
  LPAR_CORRECT_RTI(P, tm.thread(0, 1));
  for (const char* name : {"PVR", "TB", "HDEC", "LPIDR", "VTB", "LDBAR"}) {
    reg_trace_info* e = Search_Register_File(P->rf, name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->T, tm.thread(0, 1)) << name;
    EXPECT_EQ(e->is_lpar_reloc, 1) << name;
    EXPECT_EQ(e->rdte->reg_owner, RO_Partition) << name;
  }
  EXPECT_NE(Search_Register_File(P->rf, "CTRL"), nullptr);
  EXPECT_NE(Search_Register_File(P->rf, "TTR"), nullptr);
}

TEST(ProcessorLifecycle, MachineWideFreezeAndThaw) {
  TestMachine tm({.cores = 2, .threads = 1});
  uint64_t tb0 = ProcessorState__GetTB(tm.cores[0]), tb1 = ProcessorState__GetTB(tm.cores[1]);
  GenericMachine__Freeze_Time_Base(tm.M);
  // A running time base would advance by 1000000 / 125 = 8000 steps here; a frozen one must not
  // move on either core.
  tm.set_tick(tm.M->sim->now + 1000000);
  EXPECT_EQ(ProcessorState__GetTB(tm.cores[0]), tb0);
  EXPECT_EQ(ProcessorState__GetTB(tm.cores[1]), tb1);
  GenericMachine__Thaw_Time_Base(tm.M);
  // Ten steps of 125 ticks each. The time base goes on from its frozen value, so the ticks that
  // passed while it was stopped are not made up.
  tm.set_tick(tm.M->sim->now + 125 * 10);
  EXPECT_EQ(ProcessorState__GetTB(tm.cores[0]), tb0 + 10);
}

// Every thread of a core finds its registers by name, and each entry and
// cell is that thread's own: a write through thread t's entry lands in t's
// cell alone, the cell leads back to the entry (whose descriptor, mask and
// initial value it reads), and the descriptors are the core's shared ones.
TEST(ProcessorLifecycle, EachThreadsRegistersAreItsOwn) {
  TestMachine tm({.cores = 1, .threads = 4});
  ThreadState* first = tm.thread(0, 0);
  // Guards the loop below, which would pass without checking anything if the file were empty.
  ASSERT_GT(first->rf->number_of_registers, 200);
  // One register of each way of being defined: numbered families (GPR,
  // 128-bit VSR, BHRBE, copy buffer) and rows of 64 and 32 bits.
  const char* const names[] = {"GPR7", "VSR40", "BHRBE3", "CP5", "CTR", "VRSAVE", "HEIR"};
  for (int t = 0; t < 4; ++t) {
    ThreadState* T = tm.thread(0, t);
    ASSERT_EQ(T->rf->number_of_registers, first->rf->number_of_registers) << "thread " << t;
    for (int i = 0; i < T->rf->number_of_registers; ++i) {
      const reg_trace_info& e = T->rf->RegArray[i];
      // Descriptors are compared by address: threads share them, so changing a mask or initial
      // value through one thread changes it for the whole core.
      ASSERT_EQ(e.rdte, first->rf->RegArray[i].rdte) << "thread " << t << " entry " << i;
      EXPECT_EQ(e.T, T) << e.rdte->name;
      const char* cell = static_cast<const char*>(e.reg);
      // The cell must lie inside the thread's own structure. An entry copied from another thread
      // without adjusting its pointer would fail here.
      EXPECT_TRUE(cell >= reinterpret_cast<const char*>(T) &&
                  cell < reinterpret_cast<const char*>(T + 1))
          << e.rdte->name << " of thread " << t << " lies outside the thread";
    }
    // The link from cell to entry is checked as well, because Reg_Mask starts from the cell and
    // needs it to find the descriptor.
    EXPECT_EQ(T->_SRR1.rti, Search_Register_File(T->rf, "SRR1")) << "thread " << t;
    EXPECT_EQ(Reg_Mask(T->_SRR1), Reg_Mask(first->_SRR1)) << "thread " << t;
    EXPECT_EQ(T->_gpr[7].rti, Search_Register_File(T->rf, "GPR7")) << "thread " << t;
    EXPECT_EQ(T->xx_vsxr[40].rti, Search_Register_File(T->rf, "VSR40")) << "thread " << t;
  }
  for (const char* name : names) {
    // Each thread writes its own number through its entry.
    for (int t = 0; t < 4; ++t) {
      reg_trace_info* e = Search_Register_File(tm.thread(0, t)->rf, name);
      ASSERT_NE(e, nullptr) << name << " of thread " << t;
      uint8_t value[16] = {};
      value[0] = (uint8_t)(0x10 + t);
      // All four threads write before any of them is read. If two entries shared a cell, the later
      // write would show up in the earlier thread's value.
      e->rdte->write_reg(e, value);
    }
    for (int t = 0; t < 4; ++t) {
      reg_trace_info* e = Search_Register_File(tm.thread(0, t)->rf, name);
      uint8_t back[16] = {};
      e->rdte->read_reg(e, back);
      EXPECT_EQ(back[0], 0x10 + t) << name << " of thread " << t;
    }
  }
  // Reads the cells directly to confirm that the entries reached the real registers. Byte 0 of the
  // buffer is the lowest byte of the value, so thread 2 holds 0x10 + 2 = 0x12.
  EXPECT_EQ(tm.thread(0, 2)->_gpr[7].value, 0x12u);
  EXPECT_EQ(tm.thread(0, 3)->_CTR.value, 0x13u);
}

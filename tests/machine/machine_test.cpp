// Machine configuration, creation for several topologies, the machine list,
// activity, modes and teardown.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "fake_env.h"
#include "machine/console.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

namespace {

// Builds machines from property lists and compares what came out, namely topology, memory maps,
// machine list, mode and statistics, with values worked out by hand. Tests that need a full
// machine create it, inspect its fields or its map through map_names and has, and tear it down
// again; the activity tests drive a bare zeroed GenericMachine instead. Several checks read
// process-wide state such as Pelko_Machine_List, currentMachine, stop_simulation and the shared
// fake. A test therefore has to quit its machines and reset what it set, or a later test in the
// same process sees the leftovers.
std::vector<std::string> map_names(GenericMachine* M, int chip) {
  std::vector<std::string> out;
  MapList* l = MCM_Memory_Map(M->mcm[chip])->internal_mappings;
  for (MapListElement* e = l->first; e; e = e->next) out.push_back(e->name);
  // The overflow agent is held beside the element list, so the loop above does not reach it. It is
  // added last, with a prefix that tells it apart from an ordinary element of that name.
  if (l->overflow) out.push_back(std::string("overflow:") + l->overflow->name);
  return out;
}

// Compares whole names, so "RTC" is not found in "RTAS_CONSOLE", and the overflow agent is found
// only with its prefix.
bool has(const std::vector<std::string>& v, const std::string& s) {
  for (auto& x : v)
    if (x == s) return true;
  return false;
}

// The cpus property does not set the core count: two chips with cpus 3 give one core each, 2 in
// all. A chip's own setting overrides the general one, so cores_per_chip 2 with 3 for chip 1 gives
// 2 + 3 = 5.
TEST(MachineConfig, TopologyAndDefaults) {
  struct {
    std::vector<std::pair<const char*, const char*>> kv;
    unsigned cores;
    // Expected cores of each chip, in chip order; the entries add up to cores.
    std::vector<unsigned> per_chip;
  } cases[] = {
      {{}, 1, {1}},
      {{{"chips", "2"}, {"cpus", "3"}}, 2, {1, 1}},
      {{{"chips", "2"}, {"cpus", "3"}, {"cores_per_chip", "2"}}, 4, {2, 2}},
      {{{"chips", "2"}, {"cpus", "3"}, {"cores_per_chip", "2"}, {"chip/1/cores_per_chip", "3"}},
       5,
       {2, 3}},
      {{{"nodes", "2"}, {"chips", "4"}, {"cpus", "4"}}, 4, {1, 1, 1, 1}},
  };
  for (auto& c : cases) {
    PropertyList* l = PropertyList__New("topology");
    for (auto& p : c.kv) PropertyList__UpdatePropertyValue(l, p.first, p.second, nullptr, 1);
    // Added after the case's own properties, so every topology is built without devices.
    PropertyList__UpdatePropertyValue(l, "machine_option/NO_DEVICES", "TRUE", nullptr, 1);
    GenericMachine* M = GenericMachine_Create("topo", l);
    ASSERT_NE(M, nullptr);
    const MachineTopConfig& t = M->mach_conf.top_config;
    EXPECT_EQ(t.num_of_cores, c.cores);
    for (size_t i = 0; i < c.per_chip.size(); i++)
      EXPECT_EQ(t.chip_config[i].num_of_cores, c.per_chip[i]);
    // One Processor device is expected for each core, not for each cpu: the second case asks for
    // cpus 3 and gets 2.
    EXPECT_EQ(menv_device_count(M, "Processor"), (int)c.cores);
    fake_machine_quit(M);
  }
}

// Chips are dealt to nodes in consecutive blocks, not in turn: four chips on two nodes put 0 and 1
// on node 0, 2 and 3 on node 1.
TEST(MachineConfig, NodeOfEachChip) {
  GenericMachine* M = fake_machine(
      {{"nodes", "2"}, {"chips", "4"}, {"cpus", "4"}, {"machine_option/NO_DEVICES", "TRUE"}});
  ASSERT_NE(M, nullptr);
  const MachineTopConfig& t = M->mach_conf.top_config;
  EXPECT_EQ(t.chip_config[0].node_id, 0u);
  EXPECT_EQ(t.chip_config[1].node_id, 0u);
  EXPECT_EQ(t.chip_config[2].node_id, 1u);
  EXPECT_EQ(t.chip_config[3].node_id, 1u);
  fake_machine_quit(M);
}

TEST(MachineConfig, FewerChipsThanNodesIsRefused) {
  EXPECT_EQ(fake_machine({{"nodes", "3"}, {"chips", "2"}}), nullptr);
  EXPECT_STREQ(Machine_Config_Error(),
               "number of chips (2) is smaller than the number of nodes (3)");
  // A refused machine must not stay linked in the list. The check also relies on earlier tests
  // having quit theirs.
  EXPECT_EQ(Pelko_Machine_List, nullptr);
}

TEST(MachineConfig, MemoryRegionsOutsideOneToSixteenAreRefused) {
  // One value above the range and two below it; the message must quote the property's text as
  // given, sign included.
  for (const char* regions : {"20", "0", "-1"}) {
    EXPECT_EQ(fake_machine({{"memory_regions", regions}, {"memory_size", "1M"}}), nullptr);
    EXPECT_EQ(std::string(Machine_Config_Error()),
              std::string("property memory_regions: '") + regions +
                  "' is out of range: it must be from 1 to 16");
  }
  EXPECT_EQ(Pelko_Machine_List, nullptr);
}

TEST(MachineConfig, MemoryRegionsAndNumbers) {
  struct {
    const char* regions;
    unsigned n;
  } cases[] = {{"16", 16}, {"1", 1}, {"3", 3}};
  for (auto& c : cases) {
    GenericMachine* M = fake_machine({{"memory_regions", c.regions},
                                      {"memory_size", "1M"},
                                      {"pturbo_threads", "4"},
                                      {"machine_option/NO_DEVICES", "TRUE"}});
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(M->mach_conf.num_of_memory_regions, c.n);
    // The stored count is one less than the property: 4 becomes 3.
    EXPECT_EQ(M->mach_conf.pturbo_threads, 3);
    // memory_size counts for each region, so three regions of 1M total 3 << 20 bytes.
    EXPECT_EQ(M->mach_conf.memory_total_size, c.n * (1ull << 20));
    // Region r starts at r << 32 whatever its size, so region 2 begins at 0x200000000 although
    // each region holds only 1M.
    EXPECT_EQ(M->mach_conf.memory_region_id_shift, 32u);
    for (unsigned r = 0; r < c.n; r++) {
      char name[32];
      snprintf(name, sizeof name, "MEMORY-REGION-%u", r);
      // The cast comes before the shift because shifting a 32-bit unsigned by 32 is undefined.
      EXPECT_EQ(MemMap_StartByName(MCM_Memory_Map(M->mcm[0]), name), (uint64_t)r << 32);
    }
    fake_machine_quit(M);
  }
}

// Looking up a type ignores case and gives 0 for an unknown name. In the other direction an
// unknown type or mode still yields a printable string, never a null pointer in the cases here.
TEST(MachineConfig, NamesAndOptions) {
  EXPECT_EQ(MachineName_2_Type("nivra"), 5);
  EXPECT_EQ(MachineName_2_Type("NiVrA"), 5);
  EXPECT_EQ(MachineName_2_Type("unknown"), 0);
  EXPECT_STREQ(MachineType_2_Name(28), "Not-Found");
  EXPECT_STREQ(MachineType_2_Name(5), "NIVRA");
  EXPECT_STREQ(Mode_Name(MODE_CACHE), "CACHE_ONLY");
  EXPECT_STREQ(Mode_Name(MODE_TURBO), "TURBO");
  EXPECT_STREQ(Mode_Name(MODE_TURBO_WARMUP), "Name for 9 not found");
  PropertyList* l = PropertyList__New("opts");
  // The defaults must be in the list before Machine_Options_Init reads it. The options start
  // zeroed, so the two values of 1 can only come from that call.
  Machine_Option_Add_Default_Values(l, "");
  Machine_Options o{};
  Machine_Options_Init(&o, l);
  EXPECT_EQ(o.machine_options[MO_STRICT], 1);
  EXPECT_EQ(o.machine_options[MO_MEMORY_OVERFLOW], 1);
  EXPECT_EQ(o.machine_options[MO_NO_ROM], 0);
  // No machine has taken this list over, so the test deletes it itself.
  PropertyList__Delete(l);
}

// The console range lies inside the 1G region, since 0x37FFFFFF is below 0x40000000, yet both must
// appear as separate elements of the map.
TEST(MachineCreation, DefaultMachineMap) {
  GenericMachine* M = fake_machine({{"RTAS_CONSOLE_START", "0x37FFF000"},
                                    {"RTAS_CONSOLE_END", "0x37FFFFFF"},
                                    {"memory_size", "1G"}});
  ASSERT_NE(M, nullptr);
  auto n = map_names(M, 0);
  for (const char* want :
       {"PPCIC_0", "ROM", "RAM", "MEMORY-REGION-0", "RTAS_CONSOLE", "overflow:MEMORY_OVERFLOW"})
    EXPECT_TRUE(has(n, want)) << want;
  // No rtc/start was given, so the clock must be absent.
  EXPECT_FALSE(has(n, "RTC"));
  EXPECT_NE(M->default_console, nullptr);
  EXPECT_EQ(Get_Console(M), M->default_console);
  EXPECT_EQ(M->current_mode, MODE_SIMPLE);
  EXPECT_EQ(M->ObjectStart, ~0ull);
  EXPECT_NE(M->nvram, nullptr);
  // Creation makes the new machine the current one, and quitting it clears the pointer again.
  EXPECT_EQ(currentMachine, M);
  fake_machine_quit(M);
  EXPECT_EQ(currentMachine, nullptr);
}

TEST(MachineCreation, ClockOnlyWhenConfigured) {
  MessageCapture cap;
  GenericMachine* M = fake_machine({{"rtc/start", "0x3F0000"}, {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  EXPECT_TRUE(has(map_names(M, 0), "RTC"));
  // Only the start is configured; the end follows from the device's eight bytes, 0x3F0000 to
  // 0x3F0007.
  EXPECT_EQ(MemMap_EndByName(MCM_Memory_Map(M->mcm[0]), "RTC"), 0x3F0007u);
  EXPECT_NE(M->rtc, nullptr);
  fake_machine_quit(M);
}

TEST(MachineCreation, NoDevicesLeavesMemoryAndTheAgent) {
  GenericMachine* M = fake_machine({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  auto n = map_names(M, 0);
  // Comparing the whole list, not single names, makes the test fail on any additional device as
  // well as on a wrong order.
  EXPECT_EQ(n, (std::vector<std::string>{"MEMORY-REGION-0", "overflow:MEMORY_OVERFLOW"}));
  fake_machine_quit(M);
}

// Chips 0 and 1 belong to memory system 0, chip 2 to system 1. The FBAR window at 0x4000000 joins
// near chip 0 to far chip 2, and its hole lies at 0x8000000.
TEST(MachineCreation, DistributedMemorySystems) {
  GenericMachine* M = fake_machine({{"number_of_MCMs", "3"},
                                    {"cpus", "1"},
                                    {"enable_distributed_smp_support", "TRUE"},
                                    {"mcm/0/dsmp_memory_system", "0"},
                                    {"mcm/1/dsmp_memory_system", "0"},
                                    {"mcm/2/dsmp_memory_system", "1"},
                                    {"dsmp_memory_system/0/memory_start", "0"},
                                    {"dsmp_memory_system/0/memory_size", "0x100000"},
                                    {"dsmp_memory_system/1/memory_start", "0x1000000"},
                                    {"dsmp_memory_system/1/memory_size", "0x100000"},
                                    {"fbar_regions", "1"},
                                    {"fbar/0/start", "0x4000000"},
                                    {"fbar/0/size", "0x10000"},
                                    {"fbar/0/hole", "0x8000000"},
                                    {"fbar/0/near_mcm", "0"},
                                    {"fbar/0/far_mcm", "2"},
                                    {"machine_option/NO_DEVICES", "TRUE"}});
  ASSERT_NE(M, nullptr);
  EXPECT_NE(MCM_Memory_Map(M->mcm[0]), MCM_Memory_Map(M->mcm[2]));
  auto n0 = map_names(M, 0), n1 = map_names(M, 1), n2 = map_names(M, 2);
  EXPECT_TRUE(has(n0, "MEMORY-REGION-0"));
  EXPECT_TRUE(has(n1, "MEMORY-REGION-0"));
  EXPECT_TRUE(has(n2, "MEMORY-REGION-1"));
  EXPECT_TRUE(has(n0, "overflow:MEMORY_OVERFLOW"));
  // Chip 1 shares chip 0's memory but has a map of its own, without the overflow agent.
  EXPECT_FALSE(has(n1, "overflow:MEMORY_OVERFLOW"));
  EXPECT_TRUE(has(n0, "FBAR-REGION-0") && has(n2, "FBAR-REGION-0"));
  // The hole is mapped on both chips of the near memory system and not on the far chip.
  EXPECT_TRUE(has(n0, "FBAR-HOLE-0") && has(n1, "FBAR-HOLE-0") && !has(n2, "FBAR-HOLE-0"));
  // Chip modules 0 and 1 share memory; the FBAR region is shared with chip 2.
  ThreadState *T0 = fake_thread(M, 0), *T1 = fake_thread(M, 1), *T2 = fake_thread(M, 2);
  Write_Mapped_Memory_Reg(menv_thread_memclient(T0), 0x100, 4, 0x12345678, 0, 1);
  // Offset 0x10 of the FBAR window. The same address read through chip 2 must give this value,
  // although that chip has a different map.
  Write_Mapped_Memory_Reg(menv_thread_memclient(T0), 0x4000010, 4, 0xCAFEF00D, 0, 1);
  uint64_t v = 0;
  Read_Mapped_Memory_Reg(menv_thread_memclient(T1), 0x100, 4, &v, 0, 1);
  EXPECT_EQ(v, 0x12345678u);
  // v still holds 0x12345678 here, so a read that stored nothing would fail the next check.
  Read_Mapped_Memory_Reg(menv_thread_memclient(T2), 0x4000010, 4, &v, 0, 1);
  EXPECT_EQ(v, 0xCAFEF00Du);
  // A return of 0 means the access was refused, which is what a hole does.
  EXPECT_EQ(Read_Mapped_Memory_Reg(menv_thread_memclient(T1), 0x8000000, 4, &v, 0, 1), 0);
  fake_machine_quit(M);
}

// The first layout puts a chip into memory system 16, the second names far chip module 5 without
// configuring further chips. Both must end with no machine in the list.
TEST(MachineCreation, BadDistributedLayoutsAreRefused) {
  MessageCapture cap;
  EXPECT_EQ(fake_machine({{"number_of_MCMs", "2"},
                          {"enable_distributed_smp_support", "TRUE"},
                          {"mcm/1/dsmp_memory_system", "16"}}),
            nullptr);
  EXPECT_EQ(fake_machine({{"enable_distributed_smp_support", "TRUE"},
                          {"fbar_regions", "1"},
                          {"fbar/0/size", "16"},
                          {"fbar/0/far_mcm", "5"}}),
            nullptr);
  EXPECT_EQ(Pelko_Machine_List, nullptr);
}

TEST(MachineCreation, AProcessorThatCannotBeMadeFailsTheMachine) {
  MessageCapture cap;
  fake.fail_processor = true;
  EXPECT_EQ(fake_machine({{"cpus", "2"}}), nullptr);
  // The flag lives in the shared fake, so leaving it set would make later machine creations fail
  // too.
  fake.fail_processor = false;
  EXPECT_TRUE(cap.has("failed to allocate a processor structure"));
  EXPECT_EQ(Pelko_Machine_List, nullptr);
}

TEST(MachineRegistry, NewestFirstAndFindByName) {
  // Each machine needs a property list of its own, because quitting a machine deletes its list.
  PropertyList* la = fake_plist({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  PropertyList* lb = fake_plist({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  PropertyList* lc = fake_plist({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  GenericMachine* a = GenericMachine_Create("a", la);
  GenericMachine* b = GenericMachine_Create("b", lb);
  GenericMachine* c = GenericMachine_Create("c", lc);
  Tcl_Interp* interp = Tcl_CreateInterp();
  List_All_Machines(interp);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "c b a\n");
  Tcl_DeleteInterp(interp);
  EXPECT_EQ(Find_Machine_By_Name("b"), b);
  // Unlike the machine type lookup, this one respects case.
  EXPECT_EQ(Find_Machine_By_Name("B"), nullptr);
  Machine_Quit(c);  // also deletes its property list
  // Quitting the current machine does not make an older one current, even though a and b still
  // exist.
  EXPECT_EQ(currentMachine, nullptr);
  EXPECT_EQ(Find_Machine_By_Name("c"), nullptr);
  fake_machine_quit(b);
  fake_machine_quit(a);
}

TEST(MachineActivity, CountsAndTheIdleStop) {
  GenericMachine M{};
  // Going inactive at a count of zero leaves it at zero. The threads below check the same with one
  // start and two stops.
  GenericMachine__ProcessorGoingInactive(&M);
  EXPECT_EQ(M.activeProcs, 0);
  GenericMachine__ProcessorGoingActive(&M);
  EXPECT_EQ(M.activeProcs, 1);
  EXPECT_EQ(M.activity, 1);
  GenericMachine__ThreadGoingActive(&M, nullptr);
  GenericMachine__ThreadGoingInactive(&M, nullptr);
  GenericMachine__ThreadGoingInactive(&M, nullptr);
  EXPECT_EQ(M.activeThreads, 0);
  GenericMachine__ProcessorGoingInactive(&M);
  stop_simulation = 0;
  MessageCapture cap;
  // The check at 1000 clears the activity flag and starts the period. Three seconds later the
  // machine may still run; at four seconds the stop is requested.
  GenericMachine_Activity_Check(&M, 1000);  // activity seen: the idle period starts
  EXPECT_EQ(M.activity, 0);
  GenericMachine_Activity_Check(&M, 1003);
  EXPECT_EQ(stop_simulation & STOP_SIM_NO_ACTIVITY, 0u);
  GenericMachine_Activity_Check(&M, 1004);
  EXPECT_NE(stop_simulation & STOP_SIM_NO_ACTIVITY, 0u);
  // stop_simulation is global, so the request is cleared for the tests that follow.
  stop_simulation = 0;
}

// A machine whose running threads all wait in support calls is idle unless
// an instruction ran since the last check; a running thread that does not
// wait, or one that wakes, keeps it busy.
TEST(MachineActivity, ThreadsWaitingInSupportCallsAreIdle) {
  struct Case {
    const char* what;
    // Thread counts. A stop is expected only where both are equal and no instructions run.
    int running, waiting;
    bool instructions;  // instructions ran between the checks
    bool stops;
  } cases[] = {
      {"the only thread waits", 1, 1, false, true}, {"both threads wait", 2, 2, false, true},
      {"another thread runs", 2, 1, false, false},  {"instructions still run", 1, 1, true, false},
      {"nothing waits", 1, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenericMachine M{};
    GenericMachine__ProcessorGoingActive(&M);
    for (int i = 0; i < c.running; i++) GenericMachine__ThreadGoingActive(&M, nullptr);
    for (int i = 0; i < c.waiting; i++) GenericMachine__ThreadWaitBegins(&M);
    stop_simulation = 0;
    MessageCapture cap;
    // Eleven checks one second apart, well past the four seconds after which an idle machine is
    // stopped.
    for (time_t now = 1000; now <= 1010; now++) {
      // Counts up before each check, so every check finds progress since the last.
      if (c.instructions) M.Instruction_Number++;
      GenericMachine_Activity_Check(&M, now);
    }
    EXPECT_EQ((stop_simulation & STOP_SIM_NO_ACTIVITY) != 0, c.stops);
    stop_simulation = 0;
  }
}

TEST(MachineModes, ChangeBeforeTheRunSwitchesAtOnce) {
  GenericMachine* M = fake_machine({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  {
    // Each block has its own capture, so its checks see only the messages of that one change.
    MessageCapture cap;
    Mode_Change(M, MODE_FAST);
    EXPECT_TRUE(cap.has("!!!!!! Simulator now in FAST mode !!!!!!"));
    EXPECT_EQ(M->current_mode, MODE_FAST);
  }
  // Modes whose memory paths are not modelled are refused; the machine stays.
  for (int mode : {MODE_CYCLE, MODE_FULL, MODE_WARMUP, MODE_CACHE}) {
    MessageCapture cap;
    Mode_Change(M, mode);
    EXPECT_EQ(M->current_mode, MODE_FAST) << mode;
    EXPECT_TRUE(cap.has("is not modelled; staying in FAST mode")) << mode;
    // Drops any stop request left by the refusal before the next mode is tried.
    stop_simulation = 0;
  }
  {
    MessageCapture cap;
    Mode_Change(M, MODE_FAST);
    // Asking for the mode already in force prints nothing.
    EXPECT_EQ(cap.text, "");
  }
  // While this counter is not zero a mode change is refused, not queued; it goes back to zero
  // before teardown.
  menv_counter_set(M->switch_mode_counter, 2);
  {
    MessageCapture cap;
    Mode_Change(M, MODE_TURBO);
    EXPECT_TRUE(cap.has("cannot switch to TURBO now"));
    EXPECT_EQ(M->current_mode, MODE_FAST);
  }
  menv_counter_set(M->switch_mode_counter, 0);
  fake_machine_quit(M);
}

TEST(MachineStats, DumpAndClockReset) {
  GenericMachine* M = fake_machine({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  // One miss and three hits make 1 / (1 + 3), the 25% expected below; dividing misses by hits
  // would give 33%.
  M->stats.il1_m = 1;
  M->stats.il1_h = 3;
  MessageCapture cap;
  GenericMachine_StatDump(M);
  EXPECT_TRUE(cap.has("L1 I-Cache miss rate 25.0000%"));
  EXPECT_TRUE(cap.has("L1 I-Cache misses 1 hits 3"));
  time_t base = M->rtc_base_time;
  // Setting the frequency the machine already has must leave the clock's base time where it was.
  Machine__ResetClockFreqHZ(M, GenericMachine_Base_Frequency(M));
  EXPECT_EQ(M->rtc_base_time, base);
  fake_machine_quit(M);
}

}  // namespace

// Core and HCA SCOM registers, the HA dirty-address table, checkpoint files and
// the heartbeat texts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "processor/iop_desc.h"
#include "fakes.h"
#include "fixture.h"
#include "foundation/alloc.h"
#include "memory/translate.h"
#include "processor/checkpoint.h"
#include "processor/processor_internal.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"

// Checks core and HCA SCOM registers, the table of dirty addresses and its flushes to memory,
// checkpoint directories and files, heartbeat texts and default settings. Several register tests
// write all ones and see which bits survive. In the table tests a store enters a record and a
// flush writes it out at the core's write pointer; errors and completion appear in L2_HA_STAT_REG,
// and the memory writes are read from fake_log. Tests that change process-wide settings, such as
// the print function or standalone_mode, put them back at the end.
TEST(Scom, ExRegistersKeepTheirImplementedBits) {
  TestMachine tm({.cores = 1, .threads = 2});
  ProcessorState* P = tm.cores[0];
  ex_scom_init(P);
  uint64_t v = 0;
  EXPECT_EQ(ex_scom_write(P, 0x81B, ~0ull), 1);
  EXPECT_EQ(ex_scom_read(P, 0x81B, &v), 1);
  EXPECT_EQ(v, 0u);
  // 0x81B reads back what is stored here: both addresses now return the top 17 bits, while the
  // all-ones write to 0x81B above was accepted but left zero.
  EXPECT_EQ(ex_scom_write(P, 0x832, ~0ull), 1);
  ex_scom_read(P, 0x832, &v);
  EXPECT_EQ(v, 0xFFFF800000000000ull);
  ex_scom_read(P, 0x81B, &v);
  EXPECT_EQ(v, 0xFFFF800000000000ull);
  EXPECT_EQ(ex_scom_write(P, 0x821, ~0ull), 1);
  EXPECT_EQ(P->EX_ScomRegs->L3_HA_DIRTY_ADDR_MEM_BLK_BAR[4], 0x3FFFFFF000000000ull);
  EXPECT_EQ(ex_scom_read(P, 0x817, &v), 0);
  EXPECT_EQ(ex_scom_read(P, 0x2812, &v), 0);
  EXPECT_EQ(ex_scom_read(nullptr, 0x80A, &v), 0);
}

TEST(Scom, HaCommandFlagsThreadPairsAndReportsRepeats) {
  TestMachine tm({.cores = 1, .threads = 2});
  ProcessorState* P = tm.cores[0];
  ex_scom_init(P);
  ex_scom_write(P, 0x2810, HA_CMD_TRIGGER | HA_CMD_TPID);
  EXPECT_TRUE(tm.thread(0, 0)->HA_Flushing);
  EXPECT_TRUE(tm.thread(0, 1)->HA_Flushing);
  EXPECT_EQ(P->EX_ScomRegs->L2_HA_STAT_REG & HA_STAT_REG_ERR, 0u);
  // No simulated time passes between the two commands, so the threads are still flushing and the
  // repeat is reported as an error.
  ex_scom_write(P, 0x2810, HA_CMD_TRIGGER | HA_CMD_TPID);
  EXPECT_NE(P->EX_ScomRegs->L2_HA_STAT_REG & HA_STAT_REG_ERR, 0u);

  P->EX_ScomRegs->L2_HA_STAT_REG = HA_STAT_DONE | 0x0E00000000000000ull;
  // Writing the top bit here clears the whole status register, not just the done flag.
  ex_scom_write(P, 0x2811, 0x8000000000000000ull);
  EXPECT_EQ(P->EX_ScomRegs->L2_HA_STAT_REG, 0u);
}

TEST(Scom, HcaRegistersValidateTheirMask) {
  TestMachine tm({.cores = 1, .threads = 1});
  hca_scom_registers* r = tm.mcm->HCA_ScomRegs;
  ASSERT_NE(r, nullptr);
  uint64_t v = 1;
  EXPECT_EQ(hca_scom_read(r, 12, &v), 0);
  EXPECT_EQ(hca_scom_write(r, 10, ~0ull), 1);
  EXPECT_EQ(r->HCA_EN_BAR, 0x0003FFFF7F800003ull);
  // The field at bit 23 must be a run of ones from its lowest bit, that is field & (field + 1) ==
  // 0: 7 & 8 is 0 and passes, 5 & 6 is 4 and fails. The all-ones write above has 255 in this
  // field.
  for (uint64_t field : {0ull, 1ull, 7ull, 255ull})
    EXPECT_EQ(hca_scom_check_mask(field << 23, "HCA_EN_BAR"), 1);
  for (uint64_t field : {2ull, 5ull, 128ull})
    EXPECT_EQ(hca_scom_check_mask(field << 23, "HCA_EN_BAR"), 0);
}

namespace {
// Prepares two cores whose flushes reach memory; without the enable bit a flush ends in an error
// instead of a write. Both cores get the same table address.
struct HaSetup {
  TestMachine tm{TestMachineConfig{.cores = 2, .threads = 2}};
  HaSetup() {
    for (ProcessorState* P : tm.cores) {
      ex_scom_init(P);
      P->EX_ScomRegs->L3_HA_DIRTY_ADDR_MEM_BLK_CTL =
          0x8000000000000000ull;                                       // chip 0 enabled, 32 KiB
      P->EX_ScomRegs->L3_HA_DIRTY_ADDR_TBL_BAR = 0x10000000ull << 12;  // table at 0x10000000
    }
  }
  AXD store(uint64_t pa) {
    AXD a{};
    a.pa = pa;
    return a;
  }
};
}  // namespace

TEST(HaTable, StoresOfOneCoreMergeAndOtherCoresFlushFirst) {
  HaSetup s;
  ThreadState* a0 = s.tm.thread(0, 0);
  ThreadState* a1 = s.tm.thread(0, 1);
  ThreadState* b0 = s.tm.thread(1, 0);
  AXD x = s.store(0x1000);
  a0->lpar_PS->_LPIDR.value = 1;
  ha_add_dirty_address(a0, &x);
  // A sibling on the same core stores to the same address, so the entry is shared and no second
  // one is chained. The LPIDR value 1 lands at bit 52 of the record.
  ha_add_dirty_address(a1, &x);
  ha_dirty_table_entry* e = ha_find_entry(&s.tm.mcm->HA_DirtyTable, 0x1000);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->next, nullptr);
  EXPECT_EQ(e->value, 0x1000u | 0x8u | (1ull << 52));
  fake_log.clear();
  ha_add_dirty_address(b0, &x);  // another core: the old record is written out first
  ASSERT_EQ(fake_log.memory_writes.size(), 1u);
  EXPECT_EQ(fake_log.memory_writes[0].pa, 0x10000000u);
  EXPECT_EQ(fake_log.memory_writes[0].value, 0x1000u | 0x8u | (1ull << 52));
  EXPECT_EQ(e->thread, b0);
}

TEST(HaTable, SegmentsAdvanceAndTheSequenceBitFlips) {
  HaSetup s;
  ThreadState* T = s.tm.thread(0, 0);
  ProcessorState* P = T->processor;
  ha_dirty_table_entry e{};
  e.thread = T;
  e.value = 0x8;
  // A 32 KiB segment holds 4096 records of 8 bytes, so this loop fills exactly one: the pointer
  // within the segment returns to 0 and the segment number in the top five bits becomes 1.
  for (int i = 0; i < 4096; ++i) ha_flush_entry(&e, 0);
  EXPECT_EQ(P->HA_SegmentWritePtr, 0u);
  EXPECT_EQ(P->EX_ScomRegs->L3_HA_DIRTY_ADDR_TBL_WR_PNTR >> 59, 1u);
  for (int seg = 1; seg < 32; ++seg)
    for (int i = 0; i < 4096; ++i) ha_flush_entry(&e, 0);
  // Five bits count 32 segments, so filling the last one wraps the number to 0 and flips the
  // sequence bit. Records of the new pass carry that bit, which sets them apart from the pass
  // before.
  EXPECT_EQ(P->EX_ScomRegs->L3_HA_DIRTY_ADDR_TBL_WR_PNTR, 0u);
  EXPECT_EQ(P->HA_SeqNum, HA_SEQ_NUM_BIT);
  fake_log.clear();
  ha_flush_entry(&e, 0);
  EXPECT_EQ(fake_log.memory_writes.back().value, 0x8u | HA_SEQ_NUM_BIT);
}

TEST(HaTable, DisabledChipsAndBadSizesSetErrorsAndEndTheFlush) {
  HaSetup s;
  ThreadState* T = s.tm.thread(0, 0);
  ex_scom_registers* S = T->processor->EX_ScomRegs;
  ha_dirty_table_entry e{};
  e.thread = T;
  S->L3_HA_DIRTY_ADDR_MEM_BLK_CTL = 0;
  ha_flush_entry(&e, 0);
  EXPECT_NE(S->L2_HA_STAT_REG & HA_STAT_L3ERR_ERR, 0u);
  EXPECT_EQ(e.flushing, 0);
  // Bit 63 enables chip 0 again, so the size field at bit 53 is what fails: 0 meant 32 KiB, 5 is
  // refused.
  S->L3_HA_DIRTY_ADDR_MEM_BLK_CTL = 0x8000000000000000ull | (5ull << 53);
  ha_flush_entry(&e, 0);
  EXPECT_NE(S->L2_HA_STAT_REG & HA_STAT_L2ERR_ERR, 0u);
  EXPECT_EQ(e.flushing, 0);  // no longer left set for ever
}

TEST(HaTable, AWalkWithNothingLeftWritesTheCompletionRecord) {
  HaSetup s;
  ThreadState* T = s.tm.thread(0, 0);
  ProcessorState* P = T->processor;
  // The flags are set by hand instead of through the SCOM command. With the table empty, the
  // walk's one memory write is the completion record.
  T->HA_Flushing = 1;
  s.tm.thread(0, 1)->HA_Flushing = 1;
  IOPDesc* iop = T->curinst;
  fake_log.clear();
  ha_walk(iop);
  ASSERT_EQ(fake_log.memory_writes.size(), 1u);
  EXPECT_EQ(fake_log.memory_writes[0].value & 0xFFFF, 0x8004u);
  EXPECT_EQ(s.tm.mcm->HA_DirtyTable, nullptr);
  EXPECT_NE(P->EX_ScomRegs->L2_HA_STAT_REG & HA_STAT_DONE, 0u);
  EXPECT_FALSE(T->HA_Flushing);
}

namespace {
// Owns a fresh directory and removes it with its contents on scope exit, which also covers an
// ASSERT that leaves the test early. mkdtemp fills in the XXXXXX in place, so the template has to
// be a writable array.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/quendalor_ckpt_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};
}  // namespace

TEST(Checkpoint, DirectoriesAreNumberedAndNeverReused) {
  TempDir t;
  std::string base = t.path + "/ck";
  char* out = nullptr;
  // The plain name is used while it is free; after that a suffix counts up from .0. The caller
  // releases the returned string with FORGET_STRING.
  ASSERT_EQ(checkpoint_create_dir(&out, base.c_str()), 1);
  EXPECT_EQ(std::string(out), base);
  FORGET_STRING(out);
  ASSERT_EQ(checkpoint_create_dir(&out, base.c_str()), 1);
  EXPECT_EQ(std::string(out), base + ".0");
  FORGET_STRING(out);
  ASSERT_EQ(checkpoint_create_dir(&out, base.c_str()), 1);
  EXPECT_EQ(std::string(out), base + ".1");
  struct stat st;
  ASSERT_EQ(stat(out, &st), 0);
  EXPECT_EQ(st.st_mode & 0022, 0u);  // not writable by group or others
  FORGET_STRING(out);

  std::string too_long(5000, 'x');
  EXPECT_EQ(checkpoint_create_dir(&out, too_long.c_str()), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(checkpoint_open_dir(&out, (t.path + "/missing").c_str()), 0);
  ASSERT_EQ(checkpoint_open_dir(&out, t.path.c_str()), 1);
  FORGET_STRING(out);
}

TEST(Checkpoint, RawMemoryFilesRoundTrip) {
  TempDir t;
  char data[64], back[64] = {};
  for (int i = 0; i < 64; ++i) data[i] = (char)i;
  ASSERT_EQ(checkpoint_memory_to_file(t.path.c_str(), "mem", data, 64), 1);
  ASSERT_EQ(restore_memory_from_file(t.path.c_str(), "mem", back, 64), 1);
  EXPECT_EQ(memcmp(data, back, 64), 0);
  EXPECT_EQ(restore_memory_from_file(t.path.c_str(), "mem", back, 65), 0);  // file too short
  EXPECT_EQ(checkpoint_memory_to_file(t.path.c_str(), "empty", nullptr, 64), 0);
  checkpoint_file h;
  EXPECT_EQ(checkpoint_open(&h, (t.path + "/none").c_str(), "x", "r"), 0);
}

TEST(Heartbeat, ElapsedTimeAndRates) {
  struct Case {
    uint64_t us;
    const char* text;
  };
  char buffer[64];
  // Time is rounded to the nearest second before it is split: 3725.6 s becomes 3726 = 3600 + 2 *
  // 60 + 6. Half a second rounds up, and leading zero units are left out.
  for (const Case& c : {Case{3725600000ull, "1h 2m 6s"}, Case{59400000ull, "59s"},
                        Case{90061000000ull, "1d 1h 1m 1s"}, Case{0, "0s"}, Case{499999, "0s"},
                        Case{500000, "1s"}}) {
    Format_Heartbeat_Elapsed(buffer, sizeof buffer, c.us);
    EXPECT_STREQ(buffer, c.text) << c.us;
  }
  // The value is divided by its prefix, here 2500000 / 1e6 = 2.5, and padded to eight characters;
  // 999 is too small for a prefix.
  Format_Scaled_Rate(buffer, sizeof buffer, "Inst/Sec", 2500000);
  EXPECT_STREQ(buffer, "     2.5 Mega-Inst/Sec");
  Format_Scaled_Rate(buffer, sizeof buffer, "Inst/Sec", 999);
  EXPECT_STREQ(buffer, "   999.0 Inst/Sec");
  Format_Scaled_Rate(buffer, sizeof buffer, "Cycles/Sec", 3e9);
  EXPECT_STREQ(buffer, "     3.0 Giga-Cycles/Sec");
}

namespace {
std::string captured;
// Appends rather than assigns, so a line that arrives in several calls is kept whole.
int capture(uint64_t, uint32_t, const char* text) {
  captured += text;
  return 0;
}
}  // namespace

TEST(Heartbeat, SpeedLinePrintsNoRateForZeroElapsedTime) {
  TestMachine tm({.cores = 1, .threads = 1});
  ThreadState* T = tm.thread(0, 0);
  tm.M->mach_conf.kips_format = 1;
  set_debug_flag(DEBUG_KIPS, 1);
  mm_change_print_function(capture, 0);
  captured.clear();
  T->Instruction_Number = 5000;
  // Zero elapsed time gives no rate, but the call still moves the baseline to 5000 instructions.
  // The next call therefore reports 7500 - 5000 over one second, 2.5 Kilo, not 7.5.
  Print_KIPS_Stats(nullptr, T, "", 0);
  EXPECT_EQ(captured.find("Inst/Sec"), std::string::npos) << captured;
  EXPECT_NE(captured.find("[0:0]"), std::string::npos) << captured;
  captured.clear();
  T->Instruction_Number = 7500;
  Print_KIPS_Stats(nullptr, T, "", 1000000);
  EXPECT_NE(captured.find("2.5 Kilo-Inst/Sec"), std::string::npos) << captured;
  set_debug_flag(DEBUG_KIPS, 0);
  captured.clear();
  Print_KIPS_Stats(nullptr, T, "", 1000000);
  EXPECT_TRUE(captured.empty());
  // Without this, messages from later tests would still go to capture.
  mm_change_print_function(nullptr, 0);
}

TEST(ProcessorDefaults, ModuleDefaultsAndNames) {
  TestMachine one({.cores = 1, .threads = 1});  // also readies the processor-specific values
  PropertyList* list = PropertyList__New("defaults");
  PropertyList__UpdatePropertyValue(list, "processor/type", "NIVRA", nullptr, 1);
  MCM_Add_Default_Values(list, "");
  EXPECT_STREQ(PropertyList__GetString(list, "cpus"), "1");
  EXPECT_STREQ(PropertyList__GetString(list, "processor/timebase_frequency"), "512M");
  EXPECT_STREQ(PropertyList__GetString(list, "processor/IERAT_mapped_base_page"), "0x1000");
  PropertyList__Delete(list);

  // With a single thread in the machine the name is null; with two threads it ends in the thread
  // number.
  EXPECT_EQ(Thread_Print_Name(one.thread(0, 0)), nullptr);
  TestMachine two({.cores = 1, .threads = 2});
  EXPECT_STREQ(Thread_Print_Name(two.thread(0, 1)), "0:0:1");
  EXPECT_EQ(Thread_Print_Name(nullptr), nullptr);
}

TEST(ProcessorDefaults, StandaloneInitialState) {
  TestMachine tm({.cores = 1, .threads = 1});
  // This is a global, so it is reset at the end; otherwise later tests would run in standalone
  // mode.
  standalone_mode = 1;
  ThreadState* T = tm.thread(0, 0);
  T->_FPSCR.value = 0;
  EXPECT_EQ(GenericMachine__SetInitialState(tm.M), 1);
  // Reg_Mask limits the check to the bits this MSR implements.
  EXPECT_EQ(T->_MSR.value & 0x2802000ull, 0x2802000ull & Reg_Mask(T->_MSR));
  // The program starts rounding to nearest, as a process does.
  EXPECT_EQ(T->_FPSCR.rti->rdte->initial_value & 3, 0u);
  standalone_mode = 0;
}

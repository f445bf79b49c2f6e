// Instruction profiles: counting per instruction, the reference history, the
// miss attribution, the counter listing and the Corvash trace mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/alloc.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "firmware/process_tree.h"
#include "machine/generic_machine.h"
#include "observe/inst_profile.h"
#include "tsim/tsim.h"

namespace {

// The profile runs on a bare machine with a hand-made simulation kernel, so the tests call the
// INST_PROF functions in the order a simulation would and look at the entries, the totals and the
// reference history. PT_MAX_CORES is a global, so it is saved here and restored in TearDown for
// the tests that follow.
struct InstProfiling : ::testing::Test {
  tsim_struct kernel{};
  std::unique_ptr<GenericMachine> M{new GenericMachine()};
  std::unique_ptr<InstProfile> p{new InstProfile()};
  int saved_cores = PT_MAX_CORES;
  void SetUp() override {
    PT_MAX_CORES = 1;  // one reference history
    kernel.now = 500;
    M->sim = &kernel;
    p->M = M.get();
  }
  void TearDown() override {
    for (HASH2_Header* h = p->table.first; h;) {
      // The link lives inside the block about to be freed, so it has to be read first.
      HASH2_Header* next = h->order_next;
      pelko_free(h, __FILE__, __LINE__);
      h = next;
    }
    if (p->histories) pelko_free(p->histories, __FILE__, __LINE__);
    stop_simulation = 0;
    PT_MAX_CORES = saved_cores;
  }
  // Valid only after a profiling call, since histories may still be null before that.
  const DataRefHistory_t& history() { return p->histories[0]; }
};

TEST_F(InstProfiling, CountsInstructionsPerAddress) {
  InstInfo_t* e = INST_PROF_inst(p.get(), 0, 0x8100, 0x100, 1, 7, 0, 33);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->time, 33u);
  EXPECT_EQ(e->pid, 7u);
  // The entry is found by address 0x100, so another process and a 32-bit mode still reach the same
  // one.
  EXPECT_EQ(INST_PROF_inst(p.get(), 0, 0x8100, 0x100, 0, 8, 0, 44), e);
  INST_PROF_inst(p.get(), 0, 0x8200, 0x200, 1, 7, 0, 55);
  EXPECT_EQ(e->counters[ISTAT_INST_COUNT], 2u);
  EXPECT_EQ(e->counters[ISTAT_BIT64_INST], 1u);
  EXPECT_EQ(e->counters[ISTAT_BIT32_INST], 1u);
  EXPECT_EQ(e->pid, 8u);  // a different process replaces the first
  // The process id follows the latest call, but the time stays that of the first, 33 and not 44.
  EXPECT_EQ(e->time, 33u);
  // The profile's total covers both addresses, 2 + 1, while unique counts the addresses
  // themselves.
  EXPECT_EQ(p->counters[ISTAT_INST_COUNT], 3u);
  EXPECT_EQ(p->unique, 2u);

  // A core beyond the limit is refused and nothing is counted.
  testing::internal::CaptureStdout();
  // Core ids start at 0, so id 1 is already out of range for a limit of 1.
  EXPECT_EQ(INST_PROF_inst(p.get(), 1, 0, 0x300, 1, 0, 0, 0), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                "ISTAT_processor_id_check: procid=1 is greater than the maximum of 1"),
            std::string::npos);
  EXPECT_EQ(p->counters[ISTAT_INST_COUNT], 3u);
}

TEST_F(InstProfiling, HistoryDropsTheOldestReference) {
  // The 2048 places of the ring fill up and the last reference wraps round to place 0. One place
  // stays free between next and start, so the references at 0x1000 and 0x1010 are both gone and
  // the oldest kept is 0x1020, in place 2.
  for (int i = 0; i < 2049; i++) INST_PROF_seg_table_ref(p.get(), 0, 0x1000 + 16 * i, 16, 1);
  EXPECT_EQ(history().start, 2u);
  EXPECT_EQ(history().next, 1u);
  EXPECT_EQ(history().refs[0].ea, 0x1000u + 16 * 2048);
  EXPECT_EQ(history().refs[0].kind, 9u);
}

TEST_F(InstProfiling, ResolvingOnAnEmptyHistoryChangesNothing) {
  INST_PROF_inst_fetch_addr_resolved(p.get(), 0, 0x100, 0x8100);
  INST_PROF_inst_ref_addr_resolved(p.get(), 0, 0x100, 0x8100);
  // This start value marks an empty history. The calls allocate the history but add neither a
  // reference nor an instruction.
  EXPECT_EQ(history().start, 0xFFFFFFFFu);
  EXPECT_EQ(p->unique, 0u);
}

TEST_F(InstProfiling, MissesAreTracedBackToTheirInstructions) {
  // The fetch of the instruction at 0x100, then a page-table read (kind 8)
  // and a load it made.
  INST_PROF_inst_fetch_start(p.get(), 0, 0x100);
  INST_PROF_inst_fetch_addr_resolved(p.get(), 0, 0x100, 0x8100);
  InstInfo_t* e = static_cast<InstInfo_t*>(HASH2_GetByValue(&p->table, 0x100, 0));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->time, 500u);  // created at the fetch, with the kernel's tick
  EXPECT_EQ(INST_PROF_inst(p.get(), 0, 0x8100, 0x100, 1, 1, 0, 77), e);
  EXPECT_EQ(e->time, 77u);  // the first process seen gives its time
  INST_PROF_page_table_ref(p.get(), 0, 0x5000, 16, 0, 0x100);
  INST_PROF_inst_ref(p.get(), 0, 0x100, 0, 0x7000, 8, 1);
  // This ties the load's address 0x7000 to real address 0xA000, by which the L2 and L3 misses
  // below find it.
  INST_PROF_inst_ref_addr_resolved(p.get(), 0, 0x7000, 0xA000);
  EXPECT_TRUE(e->flags & IPROF_DATA_REF);

  // The address matches the page-table read recorded above, so the miss counts both as a plain L1D
  // miss and as a translation miss.
  INST_PROF_l1d_miss(p.get(), 0, 0x5000, 0x5008, 0, 0, 128);
  EXPECT_EQ(e->counters[ISTAT_L1D_CACHE_MISS], 1u);
  EXPECT_EQ(e->counters[ISTAT_L1D_TRANSLATION_CACHE_MISS], 1u);
  EXPECT_EQ(p->counters[ISTAT_L1D_TRANSLATION_CACHE_MISS], 1u);

  INST_PROF_l2_miss(p.get(), 0, 0xA000, 0x7004, 0, 0, 0, 128);
  EXPECT_EQ(e->counters[ISTAT_L2_DATA_CACHE_MISS], 1u);
  // 0xA0F0 is 240 bytes past the load's real address and still matches, so the L3 comparison
  // covers more than the 128 bytes passed to the other levels.
  INST_PROF_l3_miss(p.get(), 0xA0F0);  // the load's line
  EXPECT_EQ(e->counters[ISTAT_L3_DATA_CACHE_MISS], 1u);
  INST_PROF_l3_miss(p.get(), 0x8104);  // the fetch's line
  EXPECT_EQ(e->counters[ISTAT_L3_INST_CACHE_MISS], 1u);
  INST_PROF_l3_miss(p.get(), 0x123400);  // nothing matches: only the global count
  // The total is the load's miss plus the unmatched one, which goes down as a data miss.
  EXPECT_EQ(p->counters[ISTAT_L3_DATA_CACHE_MISS], 2u);
  EXPECT_EQ(e->counters[ISTAT_L3_DATA_CACHE_MISS], 1u);

  // The last argument selects the side: 0 counts a DTLB miss, 1 an ITLB miss, and both add to
  // TLB_MISS.
  INST_PROF_tlb_miss(p.get(), 0, 0x7000, 0);
  INST_PROF_tlb_miss(p.get(), 0, 0x100, 1);
  EXPECT_EQ(e->counters[ISTAT_TLB_MISS], 2u);
  EXPECT_EQ(e->counters[ISTAT_DTLB_MISS], 1u);
  EXPECT_EQ(e->counters[ISTAT_ITLB_MISS], 1u);

  // No instruction at 0x900 has been seen, so the miss creates its entry and stores the value
  // there, but only the profile's total is raised.
  INST_PROF_icache_miss(p.get(), 0, 0x9000, 0x900, 0xABC);
  InstInfo_t* fresh = static_cast<InstInfo_t*>(HASH2_GetByValue(&p->table, 0x900, 0));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->miss_value, 0xABCu);
  EXPECT_EQ(fresh->counters[ISTAT_L1I_CACHE_MISS], 0u);
  EXPECT_EQ(p->counters[ISTAT_L1I_CACHE_MISS], 1u);
}

TEST_F(InstProfiling, ListsTheCountersInTableOrder) {
  const uint64_t zero[ISTAT_COUNTERS] = {};
  const std::string text =
      "L1I_CACHE_MISS 0 L1D_CACHE_MISS 0 L1D_TRANSLATION_CACHE_MISS 0 "
      "L1D_SIMSUPPORT_CACHE_MISS 0 L2_INST_CACHE_MISS 0 L2_DATA_CACHE_MISS 0 "
      "L3_INST_CACHE_MISS 0 L3_DATA_CACHE_MISS 0 BIT32_INST 0 BIT64_INST 0 TLB_MISS 0 "
      "ITLB_MISS 0 DTLB_MISS 0 INST_COUNT 0 ";
  // The extra byte is for the terminator, making this the smallest buffer that works. One byte
  // less, tried below, gives a null result and a message.
  std::string buffer(text.size() + 1, 'x');
  EXPECT_EQ(ISTAT_List(zero, buffer.data(), (int)buffer.size()), buffer.data());
  EXPECT_STREQ(buffer.c_str(), text.c_str());
  testing::internal::CaptureStdout();
  EXPECT_EQ(ISTAT_List(zero, buffer.data(), (int)text.size()), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("ISTAT_List stats buffer is too small"),
            std::string::npos);
}

TEST_F(InstProfiling, CorvashTraceModeSetsTheInstructionSignatureFlag) {
  EXPECT_EQ(Set_Corvash_Trace_Mode(M.get(), 5), 5);
  EXPECT_EQ(In_Corvash_Trace_Mode(M.get()), 5);
  // The flag is simply on or off: mode 5 sets it to 1, and mode 0 clears it again.
  EXPECT_EQ(debug_state[DEBUG_ISIG], 1);
  EXPECT_EQ(Set_Corvash_Trace_Mode(M.get(), 0), 0);
  EXPECT_EQ(debug_state[DEBUG_ISIG], 0);
}

}  // namespace

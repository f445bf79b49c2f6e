// The SLB instructions on the whole machine: writing and reading entries,
// invalidation by address and by class, slbfee.'s search rules, and the
// privilege rule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/processor_options.h"
#include "exec/iop_pool.h"
#include "memory/erat.h"
#include "memory/page_tables.h"
#include "memory/slb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// Runs SLB instructions one at a time on the simulated machine and checks registers, interrupts
// and the table itself. The encoders build instruction words; write, read and find place operands
// in GPRs 10 and 11, execute, and take results from GPR 3 and CR0. valid looks straight into the
// SLB, which confirms what an instruction did without using another one. The machine is shared, so
// the fixture empties the SLB and restores LPCR around each test. The last two tests call the
// search and page-size functions directly.
constexpr uint64_t V = 0x8000000, BO = 0x4000000;
constexpr uint64_t LPCR_UPRT = 0x400000;

// Register numbers go into their instruction fields by shifting: slbmte(10, 11) gives 0x7D405B24.
uint32_t slbmte(int rs, int rb) { return 0x7C000324u | rs << 21 | rb << 11; }
uint32_t slbmfev(int rt, int rb) { return 0x7C0006A6u | rt << 21 | rb << 11; }
uint32_t slbmfee(int rt, int rb) { return 0x7C000726u | rt << 21 | rb << 11; }
uint32_t slbie(int rb) { return 0x7C000364u | rb << 11; }
uint32_t slbia(int ih) { return 0x7C0003E4u | ih << 21; }
// The low bit of the opcode word is the record bit, which makes the instruction report its outcome
// in CR0.
uint32_t slbfee(int rt, int rb) { return 0x7C0007A7u | rt << 21 | rb << 11; }

struct SlbInstructions : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  uint64_t saved_lpcr = 0;

  void SetUp() override {
    sim.reset(true);
    saved_lpcr = sim.T->_LPCR.value;
    // With UPRT clear, entry numbers above 3 can be written and found; tests that need UPRT set it
    // themselves.
    sim.T->_LPCR.value &= ~LPCR_UPRT;
    SLB_Reset(sim.T);
  }
  void TearDown() override {
    sim.T->_LPCR.value = saved_lpcr;
    SLB_Reset(sim.T);
    // Cached translations are dropped too, so none made from this test's segments outlives them.
    ERAT_InvalidateAll(sim.T, ERAT_SLBIA, "test");
  }
  // Sets the whole MSR with PR clear, as these instructions are privileged. It is called again
  // before each instruction because an interrupt changes the MSR.
  void hv() {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | SimMachine::MSR_LE);
  }
  // ORs V into the ESID word, so the entry is written valid. A failed ASSERT here leaves only this
  // helper, and the calling test goes on.
  void write(uint64_t index, uint64_t esid, uint64_t vsid_word) {
    hv();
    sim.set_gpr(10, vsid_word);
    sim.set_gpr(11, esid | V | index);
    sim.exec(slbmte(10, 11));
    ASSERT_FALSE(sim.interrupted());
  }
  uint64_t read(bool vsid, uint64_t index) {
    hv();
    sim.set_gpr(11, index);
    sim.exec(vsid ? slbmfev(3, 11) : slbmfee(3, 11));
    // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(sim.interrupted());
    return sim.gpr(3);
  }
  // slbfee. of ea: RT and CR0.
  std::pair<uint64_t, uint32_t> find(uint64_t ea) {
    hv();
    sim.set_gpr(11, ea);
    sim.exec(slbfee(3, 11));
    EXPECT_FALSE(sim.interrupted());
    // In the CR0 field, 0x2 is the EQ bit and means an entry was found; a miss gives 0.
    return {sim.gpr(3), sim.cr_field(0)};
  }
  bool valid(int i) { return reinterpret_cast<SLB*>(sim.T->slb_table)[i]._V != 0; }
};

TEST_F(SlbInstructions, WriteAndReadBack) {
  const uint64_t vsid_word = (0x1234567ull << 12) | 0x800 | 0x200 | 0x10;  // Ks, N, LP=1
  write(2, 0x30000000, vsid_word);
  EXPECT_EQ(read(true, 2), vsid_word);
  EXPECT_EQ(read(false, 2), 0x30000000 | V | BO) << "BO is forced on with a partition table";

  // Invalid entries: the VSID word reads as 0, the ESID word as stored.
  hv();
  sim.set_gpr(11, 0x30000000);
  sim.exec(slbie(11));
  EXPECT_FALSE(valid(2));
  EXPECT_EQ(read(true, 2), 0u);
  // Clearing V leaves the rest of the ESID word, here 0x34000000 with BO, unless the option makes
  // invalid entries read as 0.
  uint64_t invalid_esid = sim.P->options[PO_INVALID_SLB_IS_ZERO] ? 0 : 0x30000000 | BO;
  EXPECT_EQ(read(false, 2), invalid_esid)
      << "the stored ESID word, or 0 where the processor says so";

  // An entry number beyond the SLB wraps.
  const uint64_t n = (uint64_t)sim.T->slb_entries;
  write(n + 1, 0x50000000, 0x777000);
  EXPECT_TRUE(valid(1));
  EXPECT_EQ(read(true, 1), 0x777000u);
}

TEST_F(SlbInstructions, UprtUsesTheLowTwoIndexBits) {
  sim.T->_LPCR.value |= LPCR_UPRT;
  // Index 6 is 0b110; its low two bits, 0b10, select entry 2.
  write(6, 0x40000000, 0x999000);
  EXPECT_TRUE(valid(2));
  EXPECT_FALSE(valid(6));
}

TEST_F(SlbInstructions, SlbieRemovesEveryMatchAndOnlyMatches) {
  write(1, 0x60000000, 0x111000);
  write(3, 0x60000000, 0x222000);
  write(4, 0x60000000, 0x333000 | 0x80);  // class 1: slbie with class 0 keeps it
  // A different ESID, so this entry must survive whatever its class.
  write(5, 0x70000000, 0x444000);
  hv();
  sim.set_gpr(11, 0x60000000);
  sim.exec(slbie(11));
  EXPECT_FALSE(valid(1));
  EXPECT_FALSE(valid(3));
  EXPECT_TRUE(valid(4));
  EXPECT_TRUE(valid(5));
}

TEST_F(SlbInstructions, SlbiaByHint) {
  struct Case {
    int ih;
    // Entry 0 has class 1 to tell two rules apart: hint 0 spares it by its number, while hint 3
    // removes it by its class.
    bool keeps[3];  // entries 0 (class 1), 1 (class 0), 2 (class 1)
  } cases[] = {
      {0, {true, false, false}},
      {3, {false, true, false}},
      {7, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ih);
    SLB_Reset(sim.T);
    write(0, 0x10000000, 0x100000 | 0x80);
    write(1, 0x20000000, 0x200000);
    write(2, 0x30000000, 0x300000 | 0x80);
    hv();
    sim.exec(slbia(c.ih));
    ASSERT_FALSE(sim.interrupted());
    for (int i = 0; i < 3; i++) EXPECT_EQ(valid(i), c.keeps[i]) << "entry " << i;
  }
}

TEST_F(SlbInstructions, SlbfeeSearch) {
  write(0, 0x10000000, 0x123000);
  // The offset within the 256 MB segment is ignored: 0x10000ABC and 0x10000000 both have ESID 1.
  auto hit = find(0x10000ABC);
  EXPECT_EQ(hit.first, 0x123000u);
  EXPECT_EQ(hit.second, 0x2u);
  auto miss = find(0x20000000);
  EXPECT_EQ(miss.first, 0u);
  EXPECT_EQ(miss.second, 0x0u);

  // A 1 TB segment matches on EA bits 0-23 alone; bits 40-51 of the result are cleared.
  write(1, 0x23000000000ull, (1ull << 62) | 0x0000ABCDEF123000ull);
  // Both addresses give 2 when shifted right by 40, so they lie in the same 1 TB segment although
  // their lower bits differ.
  auto tb = find(0x23ABC000000ull);
  // The mask clears the digits 123, leaving 0xABCDEF000000 beside the segment-size bit.
  EXPECT_EQ(tb.first, (1ull << 62) | (0x0000ABCDEF123000ull & 0xFFFFFFFFFF000FFFull));
  EXPECT_EQ(tb.second, 0x2u);

  // A TA entry is found only with the matching address bit.
  write(2, 0x50000000, 0x555000 | 0x40);
  EXPECT_EQ(find(0x50000000).second, 0x0u);
  // The address bit is 0x1000000. It lies inside the 256 MB offset, so the ESID is still 5.
  EXPECT_EQ(find(0x51000000).first, 0x555000u | 0x40);
}

TEST_F(SlbInstructions, UprtSearchesOnlyFourEntriesInHypervisorState) {
  // Must be written before UPRT is set; afterwards index 5 would select entry 1, which is still
  // searched.
  write(5, 0x10000000, 0x123000);
  EXPECT_EQ(find(0x10000000).second, 0x2u);
  sim.T->_LPCR.value |= LPCR_UPRT;  // LPIDR is 0
  EXPECT_EQ(find(0x10000000).second, 0x0u);
}

TEST_F(SlbInstructions, SlbfeeWithTwoMatchesIsAMachineCheck) {
  write(0, 0x10000000, 0x123000);
  write(1, 0x10000000, 0x456000);
  hv();
  sim.set_gpr(11, 0x10000000);
  sim.exec(slbfee(3, 11));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x200u);
  // With NOI set the lower entry answers.
  hv();
  // The NOI bit, 0x800000, is below the ESID, so the same segment is searched.
  sim.set_gpr(11, 0x10000000 | 0x800000);
  sim.exec(slbfee(3, 11));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.gpr(3), 0x123000u);
}

TEST_F(SlbInstructions, ProblemStateIsRefused) {
  for (uint32_t word : {slbmte(10, 11), slbmfev(3, 11), slbie(11), slbia(0), slbfee(3, 11)}) {
    SCOPED_TRACE(word);
    SLB_Reset(sim.T);
    sim.set_gpr(10, 0x123000);
    sim.set_gpr(11, 0x10000000 | V);
    // PR makes this problem state even though HV is set as well.
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | SimMachine::MSR_PR |
                SimMachine::MSR_LE);
    sim.exec(word);
    EXPECT_TRUE(sim.interrupted());
    EXPECT_EQ(sim.pc(), 0x700u);
    // GPR 11 names entry 0 with V on, so a slbmte that wrote before being refused would show here.
    EXPECT_FALSE(valid(0));
  }
}

TEST_F(SlbInstructions, SearchRulesForOrdinaryAccesses) {
  write(0, 0x10000000, 0x123000 | 0x40);  // TA: invisible to loads, stores and fetches
  write(1, 0x20000000, 0x456000);
  write(2, 0x20000000, 0x789000);
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  iop.instbody = 0x60000000;
  int multi = 0;
  EXPECT_EQ(PPC_MMU_Search_SLB(&iop, 0x10000000, MMU_LOAD, &multi), nullptr);
  // The address bit that lets slbfee. find a TA entry does not help a load.
  EXPECT_EQ(PPC_MMU_Search_SLB(&iop, 0x11000000, MMU_LOAD, &multi), nullptr);

  // Two matches without detection: the lower entry, reported as a duplicate.
  SLB* table = reinterpret_cast<SLB*>(sim.T->slb_table);
  uint64_t saved = sim.T->_SIM_CTRL.value;
  sim.T->_SIM_CTRL.value &= ~0x0002000000000000ull;
  EXPECT_EQ(PPC_MMU_Search_SLB(&iop, 0x20000100, MMU_LOAD, &multi), &table[1]);
  EXPECT_EQ(multi, 1);
  EXPECT_EQ(PPC_MMU_Search_SLB(&iop, 0x20000100, MMU_LOAD, nullptr), &table[1]);
  // With detection, the environment variable keeps the run going.
  sim.T->_SIM_CTRL.value |= 0x0002000000000000ull;
  setenv("HULVEK_SIM_ERROR_IGNORE", "1", 1);
  // Cleared again, or the 1 left by the earlier search would satisfy the check.
  multi = 0;
  EXPECT_EQ(PPC_MMU_Search_SLB(&iop, 0x20000100, MMU_LOAD, &multi), &table[1]);
  EXPECT_EQ(multi, 1);
  // The variable belongs to the whole process, so it is removed before other tests run.
  unsetenv("HULVEK_SIM_ERROR_IGNORE");
  // The fixture does not save this register, so the test puts it back itself.
  sim.T->_SIM_CTRL.value = saved;
}

TEST_F(SlbInstructions, SegmentPageSizeByLAndLP) {
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  uint64_t saved = sim.T->_SIM_CTRL1.value;
  // With a partition table: the 3-bit L||LP code (0b001 and 0b111 are illegal, 4 KB).
  sim.T->_SIM_CTRL1.value &= ~0x0010000000000000ull;
  // Values are log2 of the page size: 12 is 4 KB, 16 is 64 KB, 24 is 16 MB and 34 is 16 GB.
  const int with_table[8] = {12, 12, 12, 12, 24, 16, 34, 12};
  // The code splits into L and LP: 5 is 0b101, so L is 1, LP is 1 and 16 is expected.
  for (uint32_t llp = 0; llp < 8; llp++)
    EXPECT_EQ(SLBE_page_size_bits(&iop, llp >> 2, llp & 3), with_table[llp]) << llp;
  // Hashed-only machines: L=1 selects by LP.
  sim.T->_SIM_CTRL1.value |= 0x0010000000000000ull;
  const int hashed_only[4] = {24, 16, 34, 12};
  for (uint32_t lp = 0; lp < 4; lp++)
    EXPECT_EQ(SLBE_page_size_bits(&iop, 1, lp), hashed_only[lp]) << lp;
  EXPECT_EQ(SLBE_page_size_bits(&iop, 0, 0), 12);
  sim.T->_SIM_CTRL1.value = saved;
}

}  // namespace

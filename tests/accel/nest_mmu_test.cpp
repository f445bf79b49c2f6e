// The nest MMU: a translation checked out for a coprocessor through a
// four-level radix tree, kept until the guest's tlbie ends it; a segment
// entry ended by the guest's slbieg; the scoreboard, the segment table's
// replacement and the checkout status of failed translations; a coprocessor
// behind the external engine link reaching memory through the translation.
#include <gtest/gtest.h>

#include <vector>

#include "accel/nest_mmu.h"
#include "accel_fixture.h"
#include "memory/erat.h"
#include "memory/tlb.h"
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t MSR_DR = 0x10;
constexpr uint64_t LPCR_UPRT = 0x400000, LPCR_HR = 0x100000;
constexpr uint64_t V = 0x8000000000000000ull, L = 0x4000000000000000ull;
constexpr uint64_t R = 0x100, C = 0x80;
constexpr uint64_t EAA_PRIV = 0x8, EAA_READ = 0x4, EAA_RW = 0x2;
constexpr uint64_t ROOT_SHAPE = 0x4000000000000000ull | 0xA0 | 13;
constexpr uint64_t PATB = 0x300000, PRTB = 0x301000, TABLES = 0x400000;
constexpr uint64_t EA = 0x0000123456789000ull, PA = 0x230000;
constexpr uint64_t READ_ONLY = EA + 0x1000;

struct Snooped {
  uint64_t id;
  uint64_t kind;
};
std::vector<Snooped> snooped;

int32_t snooper(void*, uint64_t id, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                uint64_t kind) {
  snooped.push_back({id, kind});
  return 0;
}

struct NestMMU : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  nestMMU* n = nullptr;
  uint64_t saved_lpcr = 0, saved_ptcr = 0, next_table = TABLES;

  void put64(uint64_t pa, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = (uint8_t)(v >> (56 - 8 * i));
    sim.write_mem(pa, b, 8);
  }
  uint64_t alloc(uint64_t size) {
    next_table = (next_table + size - 1) & ~(size - 1);
    uint64_t t = next_table;
    next_table += size;
    return t;
  }
  // Maps ea to pa in the four-level tree at root_table (13, 9, 9, 9 index bits).
  void map(uint64_t root_table, uint64_t ea, uint64_t pa, uint64_t access = EAA_RW | EAA_READ) {
    uint64_t table = root_table;
    uint64_t idx[4] = {(ea >> 39) & 0x1FFF, (ea >> 30) & 0x1FF, (ea >> 21) & 0x1FF,
                       (ea >> 12) & 0x1FF};
    for (int level = 0; level < 3; level++) {
      uint64_t pde = table + idx[level] * 8;
      uint8_t b[8];
      sim.read_mem(pde, b, 8);
      uint64_t next = 0;
      for (int i = 0; i < 8; i++) next = next << 8 | b[i];
      if (!(next & V)) {
        next = V | alloc(0x1000) | 9;
        put64(pde, next);
      }
      table = next & 0x00FFFFFFFFFFF000ull;
    }
    put64(table + idx[3] * 8, V | L | (pa & ~0xFFFull) | EAA_PRIV | access | R | C);
  }

  void SetUp() override {
    sim.reset(false);
    saved_lpcr = sim.T->_LPCR.value;
    saved_ptcr = sim.P->_PTCR.value;
    sim.T->_LPCR.value |= LPCR_UPRT | LPCR_HR;
    sim.P->_PTCR.value = PATB;
    std::vector<uint8_t> zero(0x100000, 0);
    sim.write_mem(PATB, zero.data(), zero.size());
    sim.write_mem(TABLES, zero.data(), zero.size());
    uint64_t root = alloc(0x10000);
    map(root, PRTB, PRTB);
    put64(PATB, V | root | ROOT_SHAPE);
    put64(PATB + 8, V | PRTB);
    put64(PRTB, root | ROOT_SHAPE);  // PID 0
    map(root, EA, PA);
    map(root, READ_ONLY, PA + 0x1000, EAA_READ);
    ERAT_InvalidateAll(sim.T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR);
    nestMMU_Prep(sim.T->mcm);
    n = sim.T->mcm->nmmu;
    if (!n->snoopers) nestMMU_register_external_inv_snooper(n, snooper, nullptr);
    snooped.clear();
  }
  void TearDown() override {
    sim.T->_LPCR.value = saved_lpcr;
    sim.P->_PTCR.value = saved_ptcr;
    ERAT_InvalidateAll(sim.T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
    sim.reset(true);
  }
};

TEST_F(NestMMU, CheckoutTranslatesAndTlbieFromTheGuestEndsIt) {
  uint64_t ra = 0, id = 0, id2 = 0;
  ASSERT_EQ(nestMMU_checkout(sim.T->mcm, EA + 0x18, 0, 0, 0, &ra, &id), 0);
  EXPECT_EQ(ra, PA + 0x18);
  ASSERT_EQ(nestMMU_checkout(sim.T->mcm, EA + 0x800, 0, 0, 1, &ra, &id2), 0);
  EXPECT_EQ(id2, id);  // the same page: the translation is still checked out (now for stores)
  EXPECT_EQ(ra, PA + 0x800);
  EXPECT_EQ(nestMMU_scoreboard_lookup(n, 0, 0, EA), id);

  // tlbie by PID (IS 1, PRS 1, R 1), RB = r4, RS = r5 = 0.
  sim.set_gpr(4, 1 << 10);
  sim.set_gpr(5, 0);
  sim.exec(0x7C000264u | 5 << 21 | 1 << 17 | 1 << 16 | 4 << 11);
  ASSERT_FALSE(sim.interrupted());
  ASSERT_EQ(snooped.size(), 1u);
  EXPECT_EQ(snooped[0].id, id);
  EXPECT_EQ(snooped[0].kind, (uint64_t)NMMU_INV_TLBIE);
  EXPECT_EQ(nestMMU_scoreboard_lookup(n, 0, 0, EA), 0u);
  // A checkout for loads of a read-only page is no licence to store.
  uint64_t id4 = 0;
  ASSERT_EQ(nestMMU_checkout(sim.T->mcm, READ_ONLY, 0, 0, 0, &ra, &id4), 0);
  EXPECT_EQ(ra, PA + 0x1000);
  EXPECT_LT(nestMMU_checkout(sim.T->mcm, READ_ONLY, 0, 0, 1, &ra, &id4), 0);
  // A new checkout gets a new id.
  uint64_t id3 = 0;
  ASSERT_EQ(nestMMU_checkout(sim.T->mcm, EA, 0, 0, 0, &ra, &id3), 0);
  EXPECT_NE(id3, id);
}

TEST_F(NestMMU, SlbiegFromTheGuestEndsASegmentEntry) {
  AXD t = INITIAL_AXD;
  t.ea = 0x10000000 + 0x123;
  t.vsid_unshifted = 0x1234000;
  nestMMU_SLB_AddMapping(n, &t, 0, 0, 77);
  ASSERT_NE(nestMMU_SLB_FindMapping(n, 0x10000000, 0, 0, 0, 0, 0), nullptr);
  sim.set_gpr(4, 0x10000000);
  sim.set_gpr(5, 0);
  sim.exec(0x7C0003A4u | 5 << 21 | 4 << 11);  // slbieg r5,r4
  ASSERT_FALSE(sim.interrupted());
  ASSERT_EQ(snooped.size(), 1u);
  EXPECT_EQ(snooped[0].id, 77u);
  EXPECT_EQ(snooped[0].kind, (uint64_t)NMMU_INV_SLBIEG);
  EXPECT_EQ(nestMMU_SLB_FindMapping(n, 0x10000000, 0, 0, 0, 0, 0), nullptr);
}

TEST_F(NestMMU, ScoreboardAndSegmentReplacement) {
  EXPECT_EQ(nestMMU_scoreboard_addEntry(n, 1, 2, 0x5000, 12, 0), 1);  // id 0: not recorded
  EXPECT_EQ(nestMMU_scoreboard_lookup(n, 1, 2, 0x5000), 0u);
  uint64_t first = 1000000;
  EXPECT_EQ(nestMMU_scoreboard_addEntry(n, 1, 2, 0x5000, 12, first), 1);
  EXPECT_EQ(nestMMU_scoreboard_addEntry(n, 1, 2, 0x6000, 12, first), 0);  // a duplicate
  int free_entries = 0;
  for (int i = 0; i < n->scoreboard_size; i++) free_entries += !n->scoreboard[i].in_use;
  for (int k = 1; k <= free_entries; k++)
    ASSERT_EQ(nestMMU_scoreboard_addEntry(n, 1, 2, (uint64_t)k << 12, 12, first + k), 1);
  EXPECT_EQ(nestMMU_scoreboard_addEntry(n, 1, 2, 0, 12, first + free_entries + 1), 0);  // full
  for (int k = 0; k <= free_entries; k++) nestMMU_scoreboard_removeEntry(n, first + k);

  // With every segment entry valid, a new segment replaces the least recently touched.
  AXD t = INITIAL_AXD;
  for (int i = 0; i < NMMU_SLB_ENTRIES; i++) {
    t.ea = (uint64_t)(i + 1) << 28;
    nestMMU_SLB_AddMapping(n, &t, 9, 9, 5000 + (uint64_t)i);
  }
  nestMMU_SLB_FindMapping(n, 1ull << 28, 0, 0, 9, 9, 1);  // touch the first
  snooped.clear();
  t.ea = 0x7FFull << 28;
  nestMMU_SLB_AddMapping(n, &t, 9, 9, 9999);
  ASSERT_EQ(snooped.size(), 1u);
  EXPECT_EQ(snooped[0].id, 5001u);  // the second was touched least recently
  EXPECT_EQ(snooped[0].kind, (uint64_t)NMMU_INV_REPLACEMENT);
  for (int i = 0; i < NMMU_SLB_ENTRIES; i++) {
    nMMU_SLB& s = n->slb[i];
    if (s.valid && s.lpid == 9) nestMMU_SLB_InvalidateEntry(n, s.esid, s.cls, s.size, 9, 9);
  }
}

TEST_F(NestMMU, CheckoutStatusOfFailedTranslations) {
  struct Case {
    uint32_t type, subtype;
    int32_t status;
  } cases[] = {
      {EXCPT_DATA_STORAGE, 247, -128},
      {EXCPT_DATA_STORAGE_KEY, 249, -105},
      {EXCPT_MACHINE_CHECK_DAR, 335, -70},
      {EXCPT_DATA_STORAGE, 1, -1},
  };
  for (const Case& c : cases) {
    AXD t = INITIAL_AXD;
    t.Host_mode = HOST_MODE_HPT;
    t.xlatestatus.mmu_status = (MMUStatus)1;
    t.xlatestatus.exception_type = c.type;
    t.xlatestatus.exception_subtype = c.subtype;
    EXPECT_EQ(nestMMU_generate_checkout_response_status(&t, 1), c.status) << c.subtype;
  }
  AXD ok = INITIAL_AXD;
  EXPECT_EQ(nestMMU_generate_checkout_response_status(&ok, 0), 0);
  // An address the tree does not map fails its checkout.
  uint64_t ra, id;
  EXPECT_LT(nestMMU_checkout(sim.T->mcm, 0x0000222200000000ull, 0, 0, 0, &ra, &id), 0);
}

// A coprocessor behind the external engine link reaches guest memory by
// effective address (AT 0) through the nest MMU: the random-number unit's
// status block and target are translated by this tree, and a target on a
// read-only page is not written.
TEST_F(NestMMU, LinkedEngineReachesMemoryThroughTheTranslation) {
  struct Machine : accel_test::Accel {
    void TestBody() override {}
  } accel;
  uint64_t lpcr = saved_lpcr, ptcr = saved_ptcr;
  accel.SetUp();  // the bus interfaces; it resets the thread
  SetUp();        // the tree again
  saved_lpcr = lpcr;
  saved_ptcr = ptcr;
  struct Case {
    uint64_t target;
    uint32_t cc;
  } cases[] = {{EA + 0x200, 0}, {READ_ONLY + 0x200, CSB_CC_RNG_WRITE}};
  for (const Case& c : cases) {
    std::vector<uint8_t> zero(0x1000, 0);
    sim.write_mem(PA, zero.data(), zero.size());
    sim.write_mem(PA + 0x1000, zero.data(), zero.size());
    accel_test::Request q(COP_TYPE_RNGX, 0, false, 3);
    q.set_csb(EA + 0x100, false).target({c.target, 8});
    ASSERT_EQ(accel.run(q), COP_ACCEPTED);
    std::vector<uint8_t> csb = sim.mem(PA + 0x100, 16);
    EXPECT_EQ(csb[0] & 0x80, 0x80) << std::hex << c.target;  // valid
    EXPECT_EQ(csb[2], c.cc) << std::hex << c.target;
    uint64_t written_at = c.target - EA + PA;
    EXPECT_EQ(sim.mem(written_at, 8) != std::vector<uint8_t>(8, 0), c.cc == 0);
  }
}

}  // namespace

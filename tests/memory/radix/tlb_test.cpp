// The TLB model (congruence classes, replacement, scopes, indexed access,
// invalidation) and the TLB-management instructions on the machine.
#include <gtest/gtest.h>

#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/sim_ctrl_bits.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t V = 0x8000000000000000ull, L = 0x4000000000000000ull;
constexpr uint64_t RPTE = V | L | 0x200000 | 0x100 | 0x80 | 0x6;  // a valid leaf with R and C

struct TlbModel : ::testing::Test {
  TLB* t = nullptr;
  void SetUp() override { t = TLB_Create(nullptr, nullptr, "test", 'u', TLB_Nivra, 1024, 4, 1, 0); }
  void TearDown() override { TLB_Quit(t); }
  TLB_ENTRY_t* radix(uint64_t ea, int scope, uint32_t lpid, uint32_t pid) {
    return TLB_FindMapping_Radix(t, nullptr, ea, scope, lpid, pid);
  }
  void add(uint64_t ea, int scope, uint32_t lpid, uint32_t pid, int p = 12) {
    ASSERT_NE(TLB_AddMapping_Radix(t, ea, p, scope, lpid, pid, RPTE, 0x1000, ~0ull, nullptr),
              nullptr);
  }
  int valid() const {
    int n = 0;
    for (int i = 0; i < t->entries; i++) n += t->tlbe[i]._V ? 1 : 0;
    return n;
  }
};

TEST_F(TlbModel, LruReplacesTheLeastRecentlyFoundWay) {
  // EAs 512 KB apart share a radix class (3 class bits above the page's 4).
  const uint64_t step = 1ull << 19;
  for (int i = 0; i < 4; i++) add(i * step, 1, 1, 7);
  for (int i : {0, 0, 1, 2, 3}) ASSERT_NE(radix(i * step, 1, 1, 7), nullptr) << i;
  EXPECT_EQ(TLB_Radix_Class(t, 0, 12, 1, 7), TLB_Radix_Class(t, 4 * step, 12, 1, 7));
  add(4 * step, 1, 1, 7);
  EXPECT_EQ(radix(0, 1, 1, 7), nullptr);  // found twice, but least recently
  for (int i = 1; i <= 4; i++) EXPECT_NE(radix(i * step, 1, 1, 7), nullptr) << i;
}

TEST_F(TlbModel, RadixScopeLpidAndPid) {
  // LPIDs below 2^20 do not change the class; entries still keep their LPID.
  EXPECT_EQ(TLB_Radix_Class(t, 0x5000, 12, 1, 0), TLB_Radix_Class(t, 0x5000, 12, 0xFFFFF, 0));
  add(0x5000, 1, 3, 9);
  add(0x7000, 0, 3, 0);
  EXPECT_NE(radix(0x5000, 1, 3, 9), nullptr);
  EXPECT_EQ(radix(0x5000, 1, 3, 8), nullptr);     // process scope needs the PID
  EXPECT_EQ(radix(0x5000, 1, 4, 9), nullptr);     // and the LPID
  EXPECT_EQ(radix(0x5000, 0, 3, 9), nullptr);     // and the scope
  EXPECT_NE(radix(0x7000, 0, 3, 1234), nullptr);  // partition scope ignores the PID
  add(0x200000, 1, 3, 9, 21);
  TLB_ENTRY_t* big = radix(0x2FF000, 1, 3, 9);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->page_offset_bits, 21);
}

TEST_F(TlbModel, HashedLookupFindsTheNextLargerPage) {
  const uint64_t vsid = 0x123456000ull;
  // Doubleword 0 holds the AVA (the virtual address above bit 23), L and V.
  auto dw0 = [&](uint64_t ea) {
    return ((((vsid >> 12) << 28 | (ea & 0xFFFFFFF)) >> 23) << 7) | 0x4 | 0x1;
  };
  PTE pte{dw0(0x10010000), 0x0000000000300000ull | 0x180};
  ASSERT_NE(TLB_AddMapping(t, vsid, 0x10010000, 12, 16, 0, 28, 1, &pte, 0x8000, nullptr), nullptr);
  TLB_ENTRY_t* e = TLB_FindMapping(t, nullptr, vsid, 0x10010000, 12, 0, 28, 1, nullptr, nullptr,
                                   MMU_LOAD, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->hash_page_offset_bits, 16);
  PTE huge{dw0(0x11000000), 0x0000000001000000ull | 0x180};
  ASSERT_NE(TLB_AddMapping(t, vsid, 0x11000000, 12, 24, 0, 28, 1, &huge, 0x8010, nullptr), nullptr);
  int hint = -1;
  EXPECT_EQ(TLB_FindMapping(t, nullptr, vsid, 0x11000000, 12, 0, 28, 1, &hint, nullptr, MMU_LOAD,
                            nullptr),
            nullptr);
  EXPECT_NE(hint, -1);
}

TEST_F(TlbModel, IndexedAccessByWayBits) {
  struct Case {
    uint32_t index;
    int entry;
  } cases[] = {{0b1000, 0}, {0b0001, 3}, {0b10000, 7}, {0b0100, 1}};
  for (auto& c : cases) EXPECT_EQ(TLB_Get_Entry_Index(t, c.index), c.entry) << c.index;
  TLB_MMIO_Write(t, 0b0010, 0, 0x180, 0x12345001, 28);
  EXPECT_EQ(t->tlbe[2]._V, 1);
  uint64_t lower = 0, upper = 0;
  TLB_MMIO_Read(t, 0b0010, 0, &lower, &upper);
  EXPECT_EQ(lower, 0x180u);
  EXPECT_EQ(upper, 0x12345001u);
}

TEST_F(TlbModel, Invalidation) {
  const uint64_t step = 1ull << 19;
  auto fill = [&] {
    TLB_Clear(nullptr, t);
    add(0x5000, 1, 3, 9);         // class c
    add(0x5000, 0, 3, 0);         // same page, partition scope
    add(0x5000 + step, 1, 3, 9);  // class c
    add(0x9000, 1, 3, 9);         // another class
  };
  const uint64_t rb_class = (uint64_t)TLB_Radix_Class(t, 0x5000, 12, 3, 9) << 12;
  struct Case {
    const char* what;
    uint64_t rb;
    uint32_t is, ric, prs, r, hv, global;
    int left;
  } cases[] = {
      {"by address, process scope", 0x5000, 0, 0, 1, 1, 1, 1, 3},
      {"by address, partition scope leaves the process-scoped entry", 0x5000, 0, 0, 0, 1, 1, 1, 3},
      {"RIC 1 touches no TLB entry", 0x5000, 0, 1, 1, 1, 1, 1, 4},
      {"tlbie by LPID and PID", 0, 1, 0, 1, 1, 1, 1, 1},
      {"tlbiel by LPID and PID: only the class RB[SET]", rb_class, 1, 0, 1, 1, 1, 0, 2},
      {"tlbie IS 2, process scope", 0, 2, 0, 1, 1, 1, 1, 1},
      {"tlbie IS 2, partition scope needs HV", 0, 2, 0, 0, 1, 0, 1, 4},
      {"tlbie IS 3 with HV, partition scope", 0, 3, 2, 0, 1, 1, 1, 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    fill();
    TLB_tlbie(t, c.rb, 12, c.is, 3, 9, 0, 0, c.ric, c.prs, c.r, c.hv, "tlbie", c.global);
    EXPECT_EQ(valid(), c.left);
  }
  // With the class-clearing switch an address request clears its scope
  // (the class RB[SET] for tlbiel): both process-scoped entries of the class.
  t->tlbie_clears_class = 1;
  fill();
  TLB_tlbie(t, rb_class, 12, 0, 3, 9, 0, 0, 0, 1, 1, 1, "tlbiel", 0);
  EXPECT_EQ(valid(), 2);
}

// --- the instructions ---------------------------------------------------------

constexpr uint64_t LPCR_GTSE = 0x400, LPCR_EVIRT = 0x200000;

uint32_t tlbie(int rb, int rs, int ric, int prs, int r, bool global = true) {
  return (global ? 0x7C000264u : 0x7C000224u) | rs << 21 | ric << 18 | prs << 17 | r << 16 |
         rb << 11;
}

struct TlbInstructions : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  uint64_t saved_sc1 = 0, saved_lpcr = 0;
  void SetUp() override {
    sim.reset(false);
    saved_sc1 = sim.T->_SIM_CTRL1.value;
    saved_lpcr = sim.T->_LPCR.value;
    TLB_Clear(nullptr, sim.P->tlb);
    hv();
  }
  void TearDown() override {
    sim.T->_SIM_CTRL1.value = saved_sc1;
    sim.T->_LPCR.value = saved_lpcr;
    TLB_Clear(nullptr, sim.P->tlb);
    sim.reset(true);
  }
  void hv() { sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME); }
  TLB_ENTRY_t* entry() { return TLB_FindMapping_Radix(sim.P->tlb, nullptr, 0x7000, 1, 2, 5); }
};

TEST_F(TlbInstructions, RadixTlbieByAddressRemovesTheEntry) {
  ASSERT_NE(TLB_AddMapping_Radix(sim.P->tlb, 0x7000, 12, 1, 2, 5, RPTE, 0x1000, ~0ull, nullptr),
            nullptr);
  sim.set_gpr(4, 0x7000);                 // RB: EA, IS 0, AP 0
  sim.set_gpr(5, (5ull << 32) | 2);       // RS: PID 5, LPID 2
  sim.exec(tlbie(4, 5, 0, 1, 1, false));  // tlbiel takes the own LPIDR: 0
  ASSERT_FALSE(sim.interrupted());
  EXPECT_NE(entry(), nullptr);
  sim.exec(tlbie(4, 5, 0, 1, 1));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(entry(), nullptr);
}

TEST_F(TlbInstructions, InvalidFormsAreIgnoredOrMachineChecks) {
  ASSERT_NE(TLB_AddMapping_Radix(sim.P->tlb, 0x7000, 12, 1, 2, 5, RPTE, 0x1000, ~0ull, nullptr),
            nullptr);
  sim.set_gpr(5, (5ull << 32) | 2);
  sim.T->_SIM_CTRL1.value &= ~SIM_CTRL1_TLBIE_INVALID_FORM_MCHECK;
  // Radix with L = 1 (RB bit 63 in this processor's form), tlbiel with RIC 3.
  struct Form {
    uint64_t rb;
    uint32_t word;
  } forms[] = {{0x7001, tlbie(4, 5, 0, 1, 1)}, {0x7000, tlbie(4, 5, 3, 0, 0, false)}};
  for (const Form& f : forms) {
    hv();
    sim.set_gpr(4, f.rb);
    sim.exec(f.word);
    EXPECT_FALSE(sim.interrupted());
    EXPECT_NE(entry(), nullptr);
  }
  sim.T->_SIM_CTRL1.value |= SIM_CTRL1_TLBIE_INVALID_FORM_MCHECK;
  hv();
  sim.set_gpr(4, 0x7001);
  sim.exec(tlbie(4, 5, 0, 1, 1));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x200u);
  EXPECT_EQ(sim.T->_DAR.value, 0x7001u);
  EXPECT_NE(entry(), nullptr);
  // A hashed form with AP 1 has no page size: machine check.
  sim.T->_SIM_CTRL1.value = saved_sc1;
  hv();
  sim.set_gpr(4, 0x10000000 | 1 << 5);
  sim.exec(tlbie(4, 5, 0, 0, 0));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x200u);
}

TEST_F(TlbInstructions, PrivilegeOfTlbsyncSlbsyncAndTlbia) {
  const uint32_t tlbsync = 0x7C00046C, slbsync = 0x7C0002A4, tlbia = 0x7C0002E4;
  // tlbsync: with GTSE set only problem state is refused; without GTSE (and
  // EVIRT) only hypervisor state may run it. Problem state here is the
  // hypervisor's (MSR[HV|PR] = 11), whose fetches stay in real mode.
  const uint64_t user =
      SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | SimMachine::MSR_PR;
  struct Case {
    uint64_t lpcr_gtse, msr;
    bool refused;
  } cases[] = {{LPCR_GTSE, user, true},
               {0, user, true},
               {0, SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME, false}};
  for (const Case& c : cases) {
    sim.T->_LPCR.value = (saved_lpcr & ~(LPCR_GTSE | LPCR_EVIRT)) | c.lpcr_gtse;
    sim.set_msr(c.msr);
    sim.exec(tlbsync);
    EXPECT_EQ(sim.interrupted(), c.refused) << std::hex << sim.pc();
    if (c.refused) {
      EXPECT_EQ(sim.pc(), 0x700u);
    }
  }
  // slbsync: fine in hypervisor state, illegal with the hashed-only model.
  hv();
  sim.exec(slbsync);
  EXPECT_FALSE(sim.interrupted());
  sim.T->_SIM_CTRL1.value |= SIM_CTRL1_Nivra_SDR1;
  hv();
  sim.exec(slbsync);
  EXPECT_TRUE(sim.interrupted());
  // tlbia is not an instruction of this processor.
  sim.T->_SIM_CTRL1.value = saved_sc1;
  hv();
  sim.exec(tlbia);
  EXPECT_TRUE(sim.interrupted());
}

}  // namespace

// Hashed translation on the whole machine: SLB entries written by slbmte,
// a hashed page table in guest memory (located by SDR1), loads, stores and
// fetches with MSR[DR]/MSR[IR] on, the R/C updates in the PTEs, and the
// storage interrupts with their DAR, DSISR and SRR1 values.
#include <gtest/gtest.h>

#include "exec/iop_pool.h"
#include "memory/erat.h"
#include "memory/hpt_search.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "observe/plugin_accessors.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t NIVRA_SDR1 = 0x0010000000000000ull;
constexpr uint64_t MSR_DR = 0x10, MSR_IR = 0x20;
constexpr uint64_t HTABORG = 0x100000;  // 256 KB table: hash bits 0-10 pick the group
constexpr uint64_t VSID = 0x123;        // the data segment, ESID 1
constexpr uint64_t SEG = 0x10000000;
constexpr uint64_t LPCR_UPRT_BIT = 0x400000;

uint32_t slbmte(int rs, int rb) { return 0x7C000324u | rs << 21 | rb << 11; }
uint32_t ld(int rt, int ra) { return 0xE8000000u | rt << 21 | ra << 16; }
uint32_t std_(int rs, int ra) { return 0xF8000000u | rs << 21 | ra << 16; }

struct Hashed : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  uint64_t saved_sc1 = 0, saved_sdr1 = 0, saved_lpcr = 0, saved_amr = 0, saved_ptcr = 0,
           saved_smfctrl = 0;

  void SetUp() override {
    sim.reset(false);
    ThreadState* T = sim.T;
    saved_sc1 = T->_SIM_CTRL1.value;
    saved_sdr1 = sim.P->_SDR1.value;
    saved_lpcr = T->_LPCR.value;
    saved_amr = T->_AMR.value;
    saved_ptcr = sim.P->_PTCR.value;
    saved_smfctrl = sim.P->_SMFCTRL.value;
    T->_SIM_CTRL1.value |= NIVRA_SDR1;
    sim.P->_SDR1.value = HTABORG;  // HTABSIZE 0
    fresh_caches();
    std::vector<uint8_t> zero(0x40000, 0);
    sim.write_mem(HTABORG, zero.data(), zero.size());
  }
  void TearDown() override {
    ThreadState* T = sim.T;
    T->_SIM_CTRL1.value = saved_sc1;
    sim.P->_SDR1.value = saved_sdr1;
    T->_LPCR.value = saved_lpcr;
    T->_AMR.value = saved_amr;
    sim.P->_PTCR.value = saved_ptcr;
    sim.P->_SMFCTRL.value = saved_smfctrl;
    fresh_caches();
    sim.reset(true);
  }
  void fresh_caches() {
    SLB_Reset(sim.T);
    ERAT_InvalidateAll(sim.T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
  }
  void put64(uint64_t pa, uint64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; i++) b[i] = (uint8_t)(v >> (56 - 8 * i));
    sim.write_mem(pa, b, 8);
  }
  uint64_t get64(uint64_t pa) {
    uint8_t b[8];
    sim.read_mem(pa, b, 8);
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | b[i];
    return v;
  }
  // A segment through slbmte, in hypervisor real mode.
  void segment(int index, uint64_t esid_ea, uint64_t vsid_word) {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
    sim.set_gpr(10, vsid_word);
    sim.set_gpr(11, esid_ea | 0x8000000 | (uint64_t)index);
    sim.exec(slbmte(10, 11));
    ASSERT_FALSE(sim.interrupted());
  }
  // PTE slot 0 of the primary group of a 4 KB page of a 256 MB segment:
  // the group is the VSID's low hash bits XOR the page index.
  uint64_t pte_at(uint64_t vsid, uint64_t ea) {
    uint64_t hash = (vsid ^ ((ea >> 12) & 0xFFFF)) & 0x7FF;
    return HTABORG + (hash << 7);
  }
  void map(uint64_t vsid, uint64_t ea, uint64_t pa, uint64_t lower_bits, int slot = 0) {
    uint64_t at = pte_at(vsid, ea) + 16 * (uint64_t)slot;
    put64(at, (vsid << 12) | (((ea >> 16) & 0xF80)) | 1);
    put64(at + 8, pa | lower_bits);
  }
  void data_mode() {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR);
  }
  // The processor's record of the page sizes its translations used, cleared.
  void forget_page_sizes() {
    *sim.P->hpagesizes = PAGE_SIZES_USED{};
    *sim.P->gpagesizes = PAGE_SIZES_USED{};
  }
};

TEST_F(Hashed, LoadAndStoreSetReferenceAndChange) {
  segment(0, SEG, VSID << 12);
  const uint64_t ea = SEG + 0x5008, pa = 0x30000;
  map(VSID, ea, pa, 0x2);  // PP 0b010: read and write, R and C clear
  put64(pa + 8, 0x1122334455667788ull);
  uint64_t pte = pte_at(VSID, ea);

  forget_page_sizes();
  data_mode();
  sim.set_gpr(4, ea);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
  EXPECT_EQ(sim.gpr(3), 0x1122334455667788ull);
  // A hashed translation notes its page size as host and guest size.
  EXPECT_TRUE(sim.P->hpagesizes->PAGE_4K);
  EXPECT_TRUE(sim.P->gpagesizes->PAGE_4K);
  EXPECT_FALSE(sim.P->hpagesizes->PAGE_64K);
  EXPECT_EQ(get64(pte + 8) & 0x180, 0x100u) << "a load sets R only";

  sim.set_gpr(5, 0xCAFEF00DDEADBEEFull);
  sim.exec(std_(5, 4));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(get64(pa + 8), 0xCAFEF00DDEADBEEFull);
  EXPECT_EQ(get64(pte + 8) & 0x180, 0x180u) << "a store sets C";
  EXPECT_EQ(get64(pte + 8) & ~0x180ull, pa | 0x2) << "nothing else of the PTE changes";
}

TEST_F(Hashed, SecondaryGroupNeedsTheHBit) {
  segment(0, SEG, VSID << 12);
  const uint64_t ea = SEG + 0x7000, pa = 0x34000;
  uint64_t hash = (VSID ^ 7) & 0x7FF;
  uint64_t secondary = HTABORG + ((~hash & 0x7FF) << 7) + 7 * 16;  // slot 7
  put64(pa, 0xA5A5A5A5A5A5A5A5ull);
  put64(secondary, (VSID << 12) | 1);  // H = 0: not a secondary entry
  put64(secondary + 8, pa | 0x2);
  data_mode();
  sim.set_gpr(4, ea);
  sim.exec(ld(3, 4));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x300u);

  put64(secondary, (VSID << 12) | 2 | 1);
  data_mode();
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.gpr(3), 0xA5A5A5A5A5A5A5A5ull);
}

struct FaultCase {
  const char* what;
  uint64_t ea;
  uint64_t pte_lower;  // 0: no PTE
  uint64_t amr;
  bool store;
  uint64_t vector;
  uint64_t dsisr;
};

TEST_F(Hashed, DataStorageInterrupts) {
  const FaultCase cases[] = {
      {"no PTE, load", SEG + 0x9000, 0, 0, false, 0x300, 0x40000000},
      {"no PTE, store", SEG + 0x9000, 0, 0, true, 0x300, 0x42000000},
      {"no segment", 0x20000000 + 0x100, 0, 0, false, 0x380, 0},
      {"read-only page, store", SEG + 0xA000, 0x3, 0, true, 0x300, 0x0A000000},
      {"read-only page, load", SEG + 0xA000, 0x3, 0, false, 0, 0},
      {"key 3 store-protected by AMR", SEG + 0xB000, 0x2 | (3 << 9), 2ull << ((31 - 3) * 2), true,
       0x300, 0x02200000},
      {"key 3 store-protected, load passes", SEG + 0xB000, 0x2 | (3 << 9), 2ull << ((31 - 3) * 2),
       false, 0, 0},
      {"key 3 load-protected by AMR", SEG + 0xB000, 0x2 | (3 << 9), 1ull << ((31 - 3) * 2), false,
       0x300, 0x00200000},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    segment(0, SEG, VSID << 12);
    if (c.pte_lower) map(VSID, c.ea, 0x38000, c.pte_lower);
    sim.T->_AMR.value = c.amr;
    sim.T->_DSISR.value = 0;
    sim.T->_DAR.value = 0;
    data_mode();
    sim.set_gpr(4, c.ea);
    sim.set_gpr(5, 0x77);
    sim.exec(c.store ? std_(5, 4) : ld(3, 4));
    if (!c.vector) {
      EXPECT_FALSE(sim.interrupted());
      continue;
    }
    ASSERT_TRUE(sim.interrupted());
    EXPECT_EQ(sim.pc(), c.vector);
    EXPECT_EQ(sim.srr0(), SimMachine::CODE);
    EXPECT_EQ(sim.T->_DAR.value, c.ea);
    if (c.vector == 0x300) {
      EXPECT_EQ(sim.T->_DSISR.value, c.dsisr);
    }
    if (c.pte_lower && c.store) {
      EXPECT_EQ(get64(pte_at(VSID, c.ea) + 8) & 0x80, 0u) << "a refused store leaves C clear";
    }
  }
}

TEST_F(Hashed, FetchFromNoExecuteSegment) {
  // ESID 0 maps the code page onto itself; the segment forbids execution.
  const uint64_t vsid0 = 0x456;
  segment(1, 0, (vsid0 << 12) | 0x200);
  map(vsid0, SimMachine::CODE, SimMachine::CODE, 0x2);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
  sim.exec(0x60000000);  // nop
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x400u);
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);
  EXPECT_NE(sim.srr1() & 0x10000000, 0u);

  // Without N the same page runs.
  fresh_caches();
  segment(1, 0, vsid0 << 12);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
  sim.exec(0x60000000);
  EXPECT_FALSE(sim.interrupted()) << std::hex << sim.pc();
}

TEST_F(Hashed, LargePageSegment) {
  // L=1 LP=0b01 (SLB) with a PTE of LP row 1: a 64 KB page.
  segment(0, SEG, (VSID << 12) | 0x100 | 0x10);
  const uint64_t ea = SEG + 0x2345A8, pa = 0x80000;
  uint64_t page = (ea >> 16) & 0xFFF;
  uint64_t hash = (VSID ^ page) & 0x7FF;
  uint64_t at = HTABORG + (hash << 7);
  put64(at, (VSID << 12) | ((ea >> 16) & 0xF80) | 0x4 | 1);  // L = 1
  put64(at + 8, pa | 0x1000 | 0x2);                          // LP row 1 (64 KB)
  put64(pa + (ea & 0xFFFF), 0x0102030405060708ull);
  forget_page_sizes();
  data_mode();
  sim.set_gpr(4, ea);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
  EXPECT_EQ(sim.gpr(3), 0x0102030405060708ull);
  EXPECT_TRUE(sim.P->hpagesizes->PAGE_64K);
  EXPECT_TRUE(sim.P->gpagesizes->PAGE_64K);
  EXPECT_FALSE(sim.P->hpagesizes->PAGE_4K);
}

struct ProtectionCase {
  const char* what;
  uint64_t pp;    // PP0 (0x8000000000000000) and PP
  uint64_t keys;  // Ks 0x800, Kp 0x400 of the segment
  bool problem;
  bool store;
  bool refused;
};

TEST_F(Hashed, PageProtectionByKeyAndPP) {
  constexpr uint64_t PP0 = 0x8000000000000000ull, KS = 0x800, KP = 0x400;
  const ProtectionCase cases[] = {
      {"PP 110 key 0 reads", PP0 | 2, 0, false, false, false},
      {"PP 110 key 0 refuses stores", PP0 | 2, 0, false, true, true},
      {"PP 110 key 1 refuses reads", PP0 | 2, KP, true, false, true},
      {"PP 011 refuses stores with key 0", 3, 0, false, true, true},
      {"PP 011 refuses stores with key 1", 3, KS, false, true, true},
      {"PP 010 stores with key 1", 2, KS, false, true, false},
      {"PP 000 key 1 refuses reads", 0, KS, false, false, true},
      {"PP 000 key 0 stores", 0, 0, false, true, false},
  };
  for (const ProtectionCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    segment(0, SEG, (VSID << 12) | c.keys);
    const uint64_t ea = SEG + 0xC000;
    map(VSID, ea, 0x3C000, c.pp);
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR |
                (c.problem ? SimMachine::MSR_PR : 0));
    sim.set_gpr(4, ea);
    sim.exec(c.store ? std_(5, 4) : ld(3, 4));
    EXPECT_EQ(sim.interrupted(), c.refused) << std::hex << sim.pc();
    if (c.refused) {
      EXPECT_EQ(sim.pc(), 0x300u);
      EXPECT_EQ(sim.T->_DSISR.value, c.store ? 0x0A000000u : 0x08000000u);
    }
  }
}

TEST_F(Hashed, KeyThirtyOneUsesTheLowestAmrBits) {
  segment(0, SEG, VSID << 12);
  const uint64_t ea = SEG + 0xD000;
  map(VSID, ea, 0x3D000, 0x2 | 0x3000000000000000ull | 0xE00);  // key 31
  for (uint64_t amr :
       {0xC000000000000000ull, 0x2ull}) {  // key 0 all forbidden; key 31 stores forbidden
    sim.T->_AMR.value = amr;
    data_mode();
    sim.set_gpr(4, ea);
    sim.exec(std_(5, 4));
    EXPECT_EQ(sim.interrupted(), amr == 2) << std::hex << amr;
  }
}

TEST_F(Hashed, PageTableInForeignMemoryIsAMachineCheck) {
  sim.P->_SDR1.value = 0x0008000000100000ull;  // real-address bit 51
  segment(0, SEG, VSID << 12);
  data_mode();
  sim.set_gpr(4, SEG + 0x1000);
  sim.exec(ld(3, 4));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x200u);

  // Without effects the check only reports it.
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  AXD a = INITIAL_AXD;
  uint32_t status = 0;
  EXPECT_EQ(Check_Foreign_Xlate_Table_Access(ADRX_NOEXCEPTION, &iop, &a, 0x0008000000100000ull, 325,
                                             &status),
            1);
  EXPECT_EQ(status, (uint32_t)MMU_TRANSLATION_MISS);
  EXPECT_EQ(iop.exception, nullptr);
  EXPECT_EQ(Check_Foreign_Xlate_Table_Access(0, &iop, &a, 0x100000, 325, &status), 0);
}

TEST_F(Hashed, TableFromThePartitionEntry) {
  // Nivra_SDR1 clear: the partition-table entry of LPID 0 gives the table.
  sim.T->_SIM_CTRL1.value &= ~NIVRA_SDR1;
  const uint64_t patb = 0x180000;
  std::vector<uint8_t> zero(0x1000, 0);
  sim.write_mem(patb, zero.data(), zero.size());
  sim.P->_PTCR.value = patb;  // PATS 0: 4 KB
  put64(patb, HTABORG);       // HR 0, HTABSIZE 0
  put64(patb + 8, 0);         // GR 0
  segment(0, SEG, VSID << 12);
  const uint64_t ea = SEG + 0x5010, pa = 0x31000;
  map(VSID, ea, pa, 0x2);
  put64(pa + 0x10, 0x5555AAAA5555AAAAull);
  data_mode();
  sim.set_gpr(4, ea);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
  EXPECT_EQ(sim.gpr(3), 0x5555AAAA5555AAAAull);
}

TEST_F(Hashed, QuietTranslationHasNoSideEffects) {
  segment(0, SEG, VSID << 12);
  const uint64_t ea = SEG + 0x6123, pa = 0x36000;
  map(VSID, ea, pa, 0x2);
  data_mode();
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  AXD a = INITIAL_AXD;
  a.ea = ea;
  a.length = 1;
  a.func = MMU_LOAD;
  a.iop = &iop;
  ASSERT_EQ(Straight_EA2PA(&iop, &a), 1u);
  EXPECT_EQ(a.pa, pa + 0x123);
  EXPECT_EQ(get64(pte_at(VSID, ea) + 8) & 0x180, 0u) << "R stays clear";
  a.ea = SEG + 0x8000;  // no PTE
  EXPECT_EQ(Straight_EA2PA(&iop, &a), 0u);
  EXPECT_EQ(iop.exception, nullptr);
}

TEST_F(Hashed, SecureMemoryNeedsMsrS) {
  sim.T->_SIM_CTRL1.value &= ~NIVRA_SDR1;
  sim.P->_SMFCTRL.value = 0x8000000000000001ull;  // E, real-address bit 44 flags secure memory
  const uint64_t secure = (1ull << 44) | 0x5000;
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  AXD a = INITIAL_AXD;
  a.iop = &iop;
  uint32_t status = 0;
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | 0x400000);  // MSR[S]
  EXPECT_EQ(Check_Reject_Secure_Access(ADRX_NOEXCEPTION, &iop, &a, secure, 338, &status), 0);
  EXPECT_EQ(Check_Reject_Secure_Access(ADRX_NOEXCEPTION, &iop, &a, 0x5000, 338, &status), 0);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
  EXPECT_EQ(Check_Reject_Secure_Access(ADRX_NOEXCEPTION, &iop, &a, secure, 338, &status), 1);
  EXPECT_EQ(status, (uint32_t)MMU_EXCEPTION);
  EXPECT_EQ(iop.exception, nullptr) << "masked: nothing queued";
  sim.T->_SIM_CTRL1.value |= NIVRA_SDR1;
  EXPECT_EQ(Check_Reject_Secure_Access(ADRX_NOEXCEPTION, &iop, &a, secure, 338, &status), 0)
      << "hashed-only machines have no secure memory";
}

TEST_F(Hashed, OneTerabyteSegmentWith64KPages) {
  // B=1, L=1 LP=0b01: 64 KB pages; the hash folds the VSID at bit 25 and the
  // compare value carries EA bits 28-39.
  const uint64_t vsid1t = 0x4567;  // VSID of the 1 TB segment (bits above the 24 ESID bits)
  const uint64_t vsid_word = vsid1t << 24;  // as slbmte stores it
  segment(0, 0x30000000000ull, (1ull << 62) | vsid_word | 0x100 | 0x10);
  const uint64_t ea = 0x30000000000ull + 0x123450000ull + 0x88, pa = 0x90000;
  uint64_t w = vsid1t;
  uint64_t index = (ea & 0xFFFFFFFFFFull) >> 16;  // 24 page-index bits
  uint64_t hash = ((w << 25) ^ w ^ index) & 0x7FF;
  uint64_t at = HTABORG + (hash << 7);
  uint64_t ava =
      vsid_word | (((ea & ~0xFFFFull) >> 16) & 0xFFF000) | (((ea & ~0xFFFFull) >> 16) & 0xF80);
  put64(at, ava | 0x4 | 1);
  put64(at + 8, (1ull << 58) | pa | 0x1000 | 0x2);  // B=1 (new layout), LP row 1
  put64(pa + 0x88, 0x0BADC0DE0BADC0DEull);
  data_mode();
  sim.set_gpr(4, ea);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
  EXPECT_EQ(sim.gpr(3), 0x0BADC0DE0BADC0DEull);
}

TEST_F(Hashed, NoExecuteFetchSetsReferenceOnlyOnHashedOnlyMachines) {
  const uint64_t vsid0 = 0x456;
  for (bool hashed_only : {true, false}) {
    SCOPED_TRACE(hashed_only);
    TearDown();
    SetUp();
    if (!hashed_only) {
      sim.T->_SIM_CTRL1.value &= ~NIVRA_SDR1;
      const uint64_t patb = 0x180000;
      std::vector<uint8_t> zero(0x1000, 0);
      sim.write_mem(patb, zero.data(), zero.size());
      sim.P->_PTCR.value = patb;
      put64(patb, HTABORG);
      put64(patb + 8, 0);
    }
    segment(1, 0, (vsid0 << 12) | 0x200);
    map(vsid0, SimMachine::CODE, SimMachine::CODE, 0x2);
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
    sim.exec(0x60000000);
    ASSERT_TRUE(sim.interrupted());
    EXPECT_EQ(sim.pc(), 0x400u);
    uint64_t rc = get64(pte_at(vsid0, SimMachine::CODE) + 8) & 0x180;
    EXPECT_EQ(rc, hashed_only ? 0x100u : 0u);
  }
}

TEST_F(Hashed, VirtualRealModeIgnoresTheSegmentKey) {
  // PP 00 with Ks=1 refuses a supervisor load, except in virtual real mode
  // (relocation off outside hypervisor state, LPCR VPM0) where Ks and PR drop out.
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  AXD a = INITIAL_AXD;
  a.iop = &iop;
  a.func = MMU_LOAD;
  a.ks_kp_pp = 0x8;
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME | MSR_DR);
  EXPECT_EQ(Check_Page_Protection(&iop, &a), 0);
  sim.T->_LPCR.value = 0x8000000000000004ull;
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME);
  EXPECT_EQ(Check_Page_Protection(&iop, &a), 1);
  a.func = MMU_CACHE_TOUCH;
  EXPECT_EQ(Check_Page_Protection(&iop, &a), 0) << "touches are always refused";
}

TEST_F(Hashed, TranslationWithoutSideEffectsLeavesPteAndCaches) {
  segment(0, SEG, VSID << 12);
  const uint64_t ea = SEG + 0x4040;
  map(VSID, ea, 0x3E000, 0x2);
  data_mode();
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  auto translate = [&](uint32_t flags) {
    AXD a = INITIAL_AXD;
    a.ea = ea;
    a.length = 8;
    a.func = MMU_STORE;
    a.iop = &iop;
    EXPECT_EQ(PPC_MMU_AddressTranslate(flags, &iop, &a), MMU_SUCCESS);
    return a.pa;
  };
  EXPECT_EQ(translate(ADRX_NOSIDE), 0x3E040u);
  EXPECT_EQ(get64(pte_at(VSID, ea) + 8) & 0x180, 0u);
  // No ERAT or TLB entry was made: a changed PTE is seen at once.
  put64(pte_at(VSID, ea) + 8, 0x3F000 | 0x2);
  EXPECT_EQ(translate(ADRX_NOSIDE), 0x3F040u);
  // With effects the PTE gets R and C.
  EXPECT_EQ(translate(ADRX_NORMAL), 0x3F040u);
  EXPECT_EQ(get64(pte_at(VSID, ea) + 8) & 0x180, 0x180u);
  EXPECT_EQ(iop.exception, nullptr);
}

TEST_F(Hashed, GuestRealAddressOnAHashedHost) {
  // A radix guest in real mode on a hashed host: the guest real address is
  // translated in a 1 TB host segment whose VSID the partition entry gives
  // (VA = VSID || gRA).
  sim.T->_SIM_CTRL1.value &=
      ~(NIVRA_SDR1 | 0x0020000000000000ull);  // partition table, no design limits
  sim.T->_LPCR.value |= LPCR_UPRT_BIT;
  const uint64_t patb = 0x180000, vsid38 = 5;
  std::vector<uint8_t> zero(0x1000, 0);
  sim.write_mem(patb, zero.data(), zero.size());
  sim.P->_PTCR.value = patb;
  put64(patb, HTABORG);                                     // HR 0: hashed host, 4 KB pages
  put64(patb + 8, 0x8000000000000000ull | (vsid38 << 25));  // GR 1 and the guest-real VSID
  const uint64_t gra = 0x5678, hra = 0x3A000;
  // Group (VSID ^ VSID << 25 ^ page index) & 0x7FF = 5 ^ 5 = 0; AVA = VA >> 16.
  put64(HTABORG, (vsid38 << 24) | 1);
  put64(HTABORG + 8, (1ull << 58) | hra | 0x2);          // B = 1
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME);  // guest real mode
  IOPDesc iop;
  INITIAL_IOP(&iop, sim.T);
  AXD a = INITIAL_AXD;
  a.ea = gra;
  a.length = 4;
  a.func = MMU_LOAD;
  a.iop = &iop;
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
  EXPECT_EQ(a.RadixType, Nivra_GuestRealOnHostHpt);
  EXPECT_EQ(a.pa, hra | 0x678);
  EXPECT_EQ(iop.exception, nullptr);

  // Another partition's VSID does not reach this page.
  put64(patb + 8, 0x8000000000000000ull | (6ull << 25));
  AXD b = INITIAL_AXD;
  b.ea = gra;
  b.length = 4;
  b.func = MMU_LOAD;
  b.iop = &iop;
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION, &iop, &b), MMU_TRANSLATION_MISS);
  EXPECT_EQ(iop.exception, nullptr);
}

TEST_F(Hashed, FetchWithoutSegmentOrPage) {
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
  sim.exec(0x60000000);
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x480u) << "instruction segment interrupt";
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);

  segment(1, 0, 0x456ull << 12);  // a segment, but no PTE for the code page
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
  sim.exec(0x60000000);
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x400u);
  EXPECT_NE(sim.srr1() & 0x40000000, 0u) << "page fault";
}

}  // namespace

// Translations stay coherent with what the guest changes: SLB and TLB
// invalidations, MSR and mode changes, writes into translated pages (by the
// guest, by icbi-synchronised code, and through the memory map) each drop
// exactly the translations they must.
#include <vector>

#include "machine/memory_map.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/processor_state.h"
#include "turbo_fixture.h"

namespace {

constexpr uint64_t MSR_IR = 0x20, MSR_DR = 0x10;
constexpr uint64_t HTABORG = 0x100000;
constexpr uint64_t VSID_A = 0x123, VSID_B = 0x456;
constexpr uint64_t SEG_A = 0x10000000;                // ESID 1
constexpr uint64_t SEG_B = 0x10000000000ull + SEG_A;  // another terabyte
constexpr uint64_t PA_A = 0x30000, PA_A2 = 0x31000, PA_B = 0x40000;

uint32_t slbmte(int rs, int rb) { return 0x7C000324u | rs << 21 | rb << 11; }
uint32_t slbie(int rb) { return 0x7C000364u | rb << 11; }
uint32_t tlbie(int rb, int rs) { return 0x7C000264u | rs << 21 | rb << 11; }
uint32_t icbi(int ra, int rb) { return 0x7C0007ACu | ra << 16 | rb << 11; }
constexpr uint32_t ISYNC = 0x4C00012C;

struct Coherence : TurboFixture {
  uint64_t saved_sc1 = 0, saved_sdr1 = 0;

  void SetUp() override {
    TurboFixture::SetUp();
    saved_sc1 = T->_SIM_CTRL1.value;
    saved_sdr1 = sim.P->_SDR1.value;
    sim.use_hashed_page_table(HTABORG);
    segment(0, SEG_A, VSID_A << 12);
    segment(1, SEG_B, VSID_B << 12);
    map(VSID_A, SEG_A + 0x3000, PA_A);
    map(VSID_A, SEG_A + 0x4000, PA_A2);
    map(VSID_B, SEG_B + 0x3000, PA_B);
    // Each page: addi r3,r3,1 ; b .-4
    for (uint64_t pa : {PA_A, PA_A2, PA_B}) {
      put32(pa, addi(3, 3, 1));
      put32(pa + 4, b(-4));
    }
  }
  void TearDown() override {
    T->_SIM_CTRL1.value = saved_sc1;
    sim.P->_SDR1.value = saved_sdr1;
    SLB_Reset(T);
    ERAT_InvalidateAll(T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
    TurboFixture::TearDown();
  }
  // Big-endian guest data (the hashed page table and the code).
  void put64(uint64_t pa, uint64_t v) { sim.store_ordered(pa, v, 8, false); }
  void put32(uint64_t pa, uint32_t v) { sim.store_ordered(pa, v, 4, false); }
  void segment(int index, uint64_t esid_ea, uint64_t vsid_word) {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
    sim.set_gpr(10, vsid_word);
    sim.set_gpr(11, esid_ea | 0x8000000 | (uint64_t)index);
    interpret({slbmte(10, 11)});
  }
  void map(uint64_t vsid, uint64_t ea, uint64_t pa) {
    uint64_t hash = (vsid ^ ((ea >> 12) & 0xFFFF)) & 0x7FF;
    uint64_t at = HTABORG + (hash << 7);
    put64(at, (vsid << 12) | ((ea >> 16) & 0xF80) | 1);
    put64(at + 8, pa | 0x2);
  }
  // Runs words with the interpreter (as a SIMPLE machine would).
  void interpret(std::initializer_list<uint32_t> words) {
    M->current_mode = MODE_SIMPLE;
    sim.exec(words);
    M->current_mode = MODE_TURBO;
    ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
  }
  void relocated() {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR | MSR_DR);
  }
  // Runs the loop at ea in translated code; true when it ran there (the
  // fetch EMAT mapped the page), false when translated code was refused it.
  bool runs_at(uint64_t ea) {
    relocated();
    gpr(3) = 0;
    uint64_t done = go(100, ea);
    if (reason() == WHY_FETCH && done == 0) return false;
    EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
    EXPECT_GT(gpr(3), 0u);
    return true;
  }
  void map_for_fetch(uint64_t ea) {
    relocated();
    prime_fetch(ea);
  }
};

TEST_F(Coherence, TheFirstFetchOfAPageMapsAndTranslatesIt) {
  EXPECT_FALSE(runs_at(SEG_A + 0x3000));
  map_for_fetch(SEG_A + 0x3000);
  EXPECT_TRUE(runs_at(SEG_A + 0x3000));
  frame_s* f = frame_at(PA_A);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->pa, PA_A);
  EXPECT_NE(f->xframes[1], 0u) << "64-bit big-endian translation";
}

TEST_F(Coherence, SlbieDropsItsTerabyteOnly) {
  for (uint64_t ea : {SEG_A + 0x3000, SEG_B + 0x3000}) map_for_fetch(ea);
  ASSERT_TRUE(runs_at(SEG_A + 0x3000));
  ASSERT_TRUE(runs_at(SEG_B + 0x3000));
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
  sim.set_gpr(11, SEG_A);
  interpret({slbie(11)});
  EXPECT_FALSE(runs_at(SEG_A + 0x3000));
  EXPECT_TRUE(runs_at(SEG_B + 0x3000));
}

TEST_F(Coherence, TlbieDropsItsPageOnly) {
  for (uint64_t ea : {SEG_A + 0x3000, SEG_A + 0x4000}) map_for_fetch(ea);
  ASSERT_TRUE(runs_at(SEG_A + 0x3000));
  ASSERT_TRUE(runs_at(SEG_A + 0x4000));
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
  sim.set_gpr(12, (VSID_A << 28) | 0x3000);
  sim.set_gpr(13, 0);
  interpret({tlbie(12, 13)});
  EXPECT_FALSE(runs_at(SEG_A + 0x3000));
  EXPECT_TRUE(runs_at(SEG_A + 0x4000));
}

TEST_F(Coherence, AnMsrChangeSelectsAnotherEmatAndKeepsThisOne) {
  map_for_fetch(SEG_A + 0x3000);
  ASSERT_TRUE(runs_at(SEG_A + 0x3000));
  // Real mode: the same code at its physical address is a page of another EMAT.
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME);
  EXPECT_EQ(go(100, PA_A), 0u);
  EXPECT_EQ(reason(), (uint32_t)WHY_FETCH);
  prime_fetch(PA_A);
  go(100, PA_A);
  EXPECT_EQ(reason(), (uint32_t)WHY_LIMIT);
  EXPECT_TRUE(runs_at(SEG_A + 0x3000)) << "the relocated mapping is still there";
  // One frame serves both: it is keyed by host page.
  EXPECT_EQ(frame_at(PA_A)->xframes[1] != 0, true);
}

TEST_F(Coherence, AModeSwitchZapsEverything) {
  map_for_fetch(SEG_A + 0x3000);
  ASSERT_TRUE(runs_at(SEG_A + 0x3000));
  ASSERT_NE(frame_at(PA_A), nullptr);
  M->next_mode = MODE_SIMPLE;
  Mode_Switched(M);
  M->next_mode = MODE_TURBO;
  Mode_Switched(M);
  EXPECT_EQ(frame_at(PA_A), nullptr) << "frames and their translations are freed";
  EXPECT_FALSE(runs_at(SEG_A + 0x3000));
}

TEST_F(Coherence, AWriteThroughTheMemoryMapDropsThatPagesTranslations) {
  for (uint64_t ea : {SEG_A + 0x3000, SEG_A + 0x4000}) map_for_fetch(ea);
  ASSERT_TRUE(runs_at(SEG_A + 0x3000));
  ASSERT_TRUE(runs_at(SEG_A + 0x4000));
  ASSERT_NE(frame_at(PA_A)->xframes[1], 0u);
  ASSERT_NE(frame_at(PA_A2)->xframes[1], 0u);
  Write_Mapped_Memory_Reg(T->memclient, PA_A + 0x800, 4, 0, 0, 1);
  EXPECT_EQ(frame_at(PA_A)->xframes[1], 0u);
  EXPECT_NE(frame_at(PA_A2)->xframes[1], 0u);
  // The page is still mapped: the next entry translates it again.
  EXPECT_TRUE(runs_at(SEG_A + 0x3000));
  EXPECT_NE(frame_at(PA_A)->xframes[1], 0u);
}

using SelfModifying = TurboFixture;

// Code that stores a new instruction into its own page, synchronises with
// icbi and isync, and runs it: translated code leaves at the changed word and
// the page is translated again.
TEST_F(SelfModifying, IcbiSynchronisedStoresTakeEffect) {
  const uint64_t target = CODE + 12;
  code(CODE, {stw(5, 6, 0), icbi(0, 6), ISYNC, addi(3, 3, 1), b(0)});
  gpr(5) = addi(3, 3, 100);
  gpr(6) = target;
  gpr(3) = 0;
  prime_fetch(CODE);
  uint64_t pc = CODE;
  for (int i = 0; i < 6; i++) {
    go(100, pc);
    pc = T->_PC.value;
    if (reason() == WHY_BRANCH_SELF) break;
    // The store left for its page: map it for writing, as the interpreter's store would.
    if (reason() == WHY_WRITE) prime_data(target, true);
  }
  EXPECT_EQ(reason(), (uint32_t)WHY_BRANCH_SELF);
  EXPECT_EQ(pc, CODE + 16) << "spinning on the branch to itself";
  EXPECT_EQ(gpr(3), 100u) << "the new instruction ran, not the old one";
}

}  // namespace

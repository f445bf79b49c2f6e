// Hashed translation on the whole machine: SLB entries written by slbmte,
// a hashed page table in guest memory (located by SDR1), loads, stores and
// fetches with MSR[DR]/MSR[IR] on, the R/C updates in the PTEs, and the
// storage interrupts with their DAR, DSISR and SRR1 values.
#include <gtest/gtest.h>

#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "processor/external_services.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t NIVRA_SDR1 = 0x0010000000000000ull;
constexpr uint64_t MSR_DR = 0x10, MSR_IR = 0x20;
constexpr uint64_t HTABORG = 0x100000;       // 256 KB table: hash bits 0-10 pick the group
constexpr uint64_t VSID = 0x123;             // the data segment, ESID 1
constexpr uint64_t SEG = 0x10000000;

uint32_t slbmte(int rs, int rb) { return 0x7C000324u | rs << 21 | rb << 11; }
uint32_t ld(int rt, int ra) { return 0xE8000000u | rt << 21 | ra << 16; }
uint32_t std_(int rs, int ra) { return 0xF8000000u | rs << 21 | ra << 16; }

struct Hashed : ::testing::Test {
    SimMachine& sim = SimMachine::get();
    uint64_t saved_sc1 = 0, saved_sdr1 = 0, saved_lpcr = 0, saved_amr = 0;

    void SetUp() override {
        sim.reset(false);
        ThreadState* T = sim.T;
        saved_sc1 = T->_SIM_CTRL1.value;
        saved_sdr1 = sim.P->_SDR1.value;
        saved_lpcr = T->_LPCR.value;
        saved_amr = T->_AMR.value;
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
    void data_mode() { sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR); }
};

TEST_F(Hashed, LoadAndStoreSetReferenceAndChange) {
    segment(0, SEG, VSID << 12);
    const uint64_t ea = SEG + 0x5008, pa = 0x30000;
    map(VSID, ea, pa, 0x2);  // PP 0b010: read and write, R and C clear
    put64(pa + 8, 0x1122334455667788ull);
    uint64_t pte = pte_at(VSID, ea);

    data_mode();
    sim.set_gpr(4, ea);
    sim.exec(ld(3, 4));
    ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
    EXPECT_EQ(sim.gpr(3), 0x1122334455667788ull);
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
    uint64_t pte_lower;   // 0: no PTE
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
        {"key 3 store-protected by AMR", SEG + 0xB000, 0x2 | (3 << 9), 2ull << ((31 - 3) * 2), true, 0x300, 0x02200000},
        {"key 3 store-protected, load passes", SEG + 0xB000, 0x2 | (3 << 9), 2ull << ((31 - 3) * 2), false, 0, 0},
        {"key 3 load-protected by AMR", SEG + 0xB000, 0x2 | (3 << 9), 1ull << ((31 - 3) * 2), false, 0x300, 0x00200000},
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
        if (c.vector == 0x300) EXPECT_EQ(sim.T->_DSISR.value, c.dsisr);
        if (c.pte_lower && c.store)
            EXPECT_EQ(get64(pte_at(VSID, c.ea) + 8) & 0x80, 0u) << "a refused store leaves C clear";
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
    data_mode();
    sim.set_gpr(4, ea);
    sim.exec(ld(3, 4));
    ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc();
    EXPECT_EQ(sim.gpr(3), 0x0102030405060708ull);
}

}  // namespace

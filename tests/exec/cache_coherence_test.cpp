// The interpreter's translation cache and decoded instructions are never used
// stale: small supervisor programs change what a cached translation or a
// decoded word stands for in the middle of one run (a store into code,
// tlbie, slbie, MSR[IR/DR] and MSR[LE] changes, a device mapped over RAM, a
// trigger added), and what runs afterwards must see the change. Each program
// first runs through the cache (its hit counts say so), so a missed drop
// would show as the old value or the old instruction.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/slb.h"
#include "memory/tlb.h"
#include "memory/translate.h"
#include "memory/xlate_cache.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// Instruction words.
constexpr uint32_t addi(int rt, int ra, int si) {
  return 0x38000000u | rt << 21 | ra << 16 | (si & 0xFFFF);
}
constexpr uint32_t mulli(int rt, int ra, int si) {
  return 0x1C000000u | rt << 21 | ra << 16 | (si & 0xFFFF);
}
constexpr uint32_t lwz(int rt, int d, int ra) { return 0x80000000u | rt << 21 | ra << 16 | d; }
constexpr uint32_t stw(int rs, int d, int ra) { return 0x90000000u | rs << 21 | ra << 16 | d; }
constexpr uint32_t std_(int rs, int d, int ra) { return 0xF8000000u | rs << 21 | ra << 16 | d; }
constexpr uint32_t cmpw(int ra, int rb) { return 0x7C000000u | ra << 16 | rb << 11; }
constexpr uint32_t cmpdi(int ra, int si) { return 0x2C200000u | ra << 16 | (si & 0xFFFF); }
constexpr uint32_t beq(int off) { return 0x41820000u | (off & 0xFFFC); }
constexpr uint32_t bne(int off) { return 0x40820000u | (off & 0xFFFC); }
constexpr uint32_t b(int off) { return 0x48000000u | (off & 0x03FFFFFC); }
constexpr uint32_t mtmsrd(int rs) { return 0x7C000164u | rs << 21; }
constexpr uint32_t slbie(int rb) { return 0x7C000364u | rb << 11; }
constexpr uint32_t slbmte(int rs, int rb) { return 0x7C000324u | rs << 21 | rb << 11; }
constexpr uint32_t tlbie(int rb, int rs) { return 0x7C000264u | rs << 21 | rb << 11; }
constexpr uint32_t icbi(int ra, int rb) { return 0x7C0007ACu | ra << 16 | rb << 11; }
constexpr uint32_t ISYNC = 0x4C00012C, PTESYNC = 0x7C4004AC, EIEIO = 0x7C0006AC,
                   TLBSYNC = 0x7C00046C;
constexpr uint32_t SPIN = b(0);
constexpr uint32_t mtspr_srr0(int rs) { return 0x7C1A03A6u | rs << 21; }
constexpr uint32_t mtspr_srr1(int rs) { return 0x7C1B03A6u | rs << 21; }
constexpr uint32_t RFID = 0x4C000024;

constexpr uint64_t MSR_IR = 0x20, MSR_DR = 0x10;
constexpr uint64_t SIM_CTRL1_SDR1 = 0x0010000000000000ull;  // translate through SDR1's table
constexpr uint64_t HTABORG = 0x100000;                      // 2048 groups of 128 bytes
constexpr uint64_t VSID_CODE = 0x77, VSID_A = 0x123, VSID_B = 0x456;
constexpr uint64_t SEG1 = 0x10000000;  // effective segment 1 (segment 0 holds the code)

// Effective pages of the programs and the real pages behind them.
constexpr uint64_t CODE_EA = 0x40000;  // relocated: PA_CODE; real: itself
constexpr uint64_t DATA_EA = 0x41000;  // relocated: PA_OLD (then PA_NEW); real: itself
constexpr uint64_t PA_CODE = 0x30000, PA_OLD = 0x31000, PA_NEW = 0x32000;
constexpr uint32_t OLD_VALUE = 0x1111, NEW_VALUE = 0x2222, REAL_VALUE = 0x3333;

uint64_t pteg_of(uint64_t vsid, uint64_t ea) {
  return HTABORG + (((vsid ^ ((ea >> 12) & 0xFFFF)) & 0x7FF) << 7);
}

std::function<void()> mid_run_action;

int Mid_Run_Command(ClientData, Tcl_Interp*, int, Tcl_Obj* const*) {
  if (mid_run_action) mid_run_action();
  return TCL_OK;
}

struct CacheCoherence : ::testing::TestWithParam<bool> {
  SimMachine& sim = SimMachine::get();
  ThreadState* T = sim.T;
  bool le = false;
  uint64_t saved_sc1 = 0, saved_sdr1 = 0;
  uint64_t data_pte = 0;  // the entry mapping DATA_EA in segment 0

  void SetUp() override {
    le = GetParam();
    sim.reset(le);
    saved_sc1 = T->_SIM_CTRL1.value;
    saved_sdr1 = sim.P->_SDR1.value;
    T->_SIM_CTRL1.value |= SIM_CTRL1_SDR1;
    sim.P->_SDR1.value = HTABORG;
    clear_translations();
    std::vector<uint8_t> zero(0x40000, 0);
    sim.write_mem(HTABORG, zero.data(), zero.size());
    for (uint64_t pa : {PA_CODE, PA_OLD, PA_NEW, CODE_EA, DATA_EA})
      sim.write_mem(pa, zero.data(), 0x1000);
    segment(0, 0, VSID_CODE);
    segment(1, SEG1, VSID_A);
    map(VSID_CODE, CODE_EA, PA_CODE);
    data_pte = map(VSID_CODE, DATA_EA, PA_OLD);
    map(VSID_A, SEG1 + DATA_EA, PA_OLD);
    map(VSID_B, SEG1 + DATA_EA, PA_NEW);
    put(PA_OLD, OLD_VALUE);
    put(PA_NEW, NEW_VALUE);
    put(DATA_EA, REAL_VALUE);
    Tcl_CreateObjCommand(sim.interp, "cache_coherence_mid_run", Mid_Run_Command, nullptr, nullptr);
  }
  void TearDown() override {
    mid_run_action = nullptr;
    clear_translations();
    T->_SIM_CTRL1.value = saved_sc1;
    sim.P->_SDR1.value = saved_sdr1;
    sim.reset(true);
  }
  void clear_translations() {
    SLB_Reset(T);
    ERAT_InvalidateAll(T, ERAT_TLBIA, "test");
    if (sim.P->tlb) TLB_Clear_All(sim.P->tlb);
  }
  // Data in memory, in the byte order of the page table (big-endian) or the guest's.
  void put64_be(uint64_t pa, uint64_t v) { sim.store_ordered(pa, v, 8, false); }
  void put(uint64_t pa, uint32_t v) { sim.store_ordered(pa, v, 4, le); }
  void code(uint64_t pa, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      put(pa, w);
      pa += 4;
    }
  }
  uint64_t base_msr() const {
    return SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME |
           (le ? SimMachine::MSR_LE : 0);
  }
  void segment(int index, uint64_t esid_ea, uint64_t vsid) {
    sim.set_msr(base_msr());
    sim.set_gpr(10, vsid << 12);
    sim.set_gpr(11, esid_ea | 0x8000000 | (uint64_t)index);
    sim.exec(slbmte(10, 11));
    ASSERT_FALSE(sim.interrupted());
  }
  // A hashed page table entry mapping the page of ea (read and write).
  // Returns the entry's real address.
  uint64_t map(uint64_t vsid, uint64_t ea, uint64_t pa) {
    uint64_t at = pteg_of(vsid, ea);
    while (sim.mem(at, 8)[7] & 1) at += 16;  // the group's next free slot
    put64_be(at, (vsid << 12) | ((ea >> 16) & 0xF80) | 1);
    put64_be(at + 8, pa | 0x2);
    return at;
  }
  // Runs the program at pc with the MSR given, as one run of `count` steps:
  // true when it ended on its spin loop at `end`.
  bool run(uint64_t pc, uint64_t msr, uint64_t end, uint64_t count = 200) {
    sim.set_msr(msr);
    T->_PC.value = pc;
    Xlate_Cache_Reset_Statistics();
    ThreadState__Step(T, count);
    return T->_PC.value == end;
  }
  uint64_t hits(int kind) { return Xlate_Cache_Statistics().hits[kind]; }
  uint64_t gpr(int n) { return sim.gpr(n); }
};

// Code that stores a new instruction over one it has run (then icbi, isync)
// and runs it again: the new instruction runs, not the one decoded before.
TEST_P(CacheCoherence, StoreIntoCode) {
  constexpr uint32_t NOP = 0x60000000;
  code(PA_CODE, {
                    NOP, NOP,       // 0: the run's first fetches fill the cache
                    addi(3, 3, 1),  // 8: rewritten to mulli r3,r3,100
                    cmpdi(4, 0),    // c
                    bne(0x18),      // 10: second pass: to the spin loop
                    addi(4, 4, 1),  // 14
                    stw(5, 0, 6),   // 18
                    icbi(0, 6),     // 1c
                    ISYNC,          // 20
                    b(-0x1C),       // 24: back to 8
                    SPIN,           // 28
                });
  sim.set_gpr(5, mulli(3, 3, 100));
  sim.set_gpr(6, CODE_EA + 8);
  ASSERT_TRUE(run(CODE_EA, base_msr() | MSR_IR | MSR_DR, CODE_EA + 0x28));
  EXPECT_GT(hits(XLATE_FETCH), 5u);
  // The old instruction with the new word's fields would give 101.
  EXPECT_EQ(gpr(3), 100u) << "the rewritten word ran";
}

// A page table entry changed by the program, then tlbie: the next load of
// the page reaches the new real page.
TEST_P(CacheCoherence, Tlbie) {
  // The page table's page that holds the data page's entry, mapped for the program.
  constexpr uint64_t TABLE_EA = 0x48000;
  map(VSID_CODE, TABLE_EA, data_pte & ~0xFFFull);
  code(PA_CODE, {
                    lwz(4, 0, 5),   // the old page, through the cache
                    lwz(4, 0, 5),   //
                    std_(7, 8, 8),  // the entry's second word: the new page
                    PTESYNC,        //
                    lwz(9, 0, 5),   // may still see the old page (not checked)
                    tlbie(10, 0),   //
                    EIEIO,
                    TLBSYNC,
                    PTESYNC,
                    lwz(11, 0, 5),  // the new page
                    SPIN,
                });
  sim.set_gpr(5, DATA_EA);
  // The store is big-endian as the table is: a little-endian program stores it reversed.
  uint64_t second = PA_NEW | 0x2;
  sim.set_gpr(7, le ? __builtin_bswap64(second) : second);
  sim.set_gpr(8, TABLE_EA + (data_pte & 0xFFF));
  sim.set_gpr(10, (VSID_CODE << 28) | DATA_EA);
  ASSERT_TRUE(run(CODE_EA, base_msr() | MSR_IR | MSR_DR, CODE_EA + 0x28));
  EXPECT_GT(hits(XLATE_LOAD), 0u);
  EXPECT_EQ(gpr(4), OLD_VALUE);
  EXPECT_EQ(gpr(11), NEW_VALUE);
}

// A segment replaced (slbie, slbmte with another VSID): the next load of the
// page goes through the new segment's entry.
TEST_P(CacheCoherence, Slbie) {
  code(PA_CODE, {
                    lwz(4, 0, 5),  // through segment A, then from the cache
                    lwz(4, 0, 5),
                    lwz(4, 0, 5),
                    slbie(11),
                    slbmte(12, 11),
                    ISYNC,
                    lwz(6, 0, 5),  // through segment B
                    SPIN,
                });
  sim.set_gpr(5, SEG1 + DATA_EA);
  sim.set_gpr(11, SEG1 | 0x8000000 | 1);
  sim.set_gpr(12, VSID_B << 12);
  ASSERT_TRUE(run(CODE_EA, base_msr() | MSR_IR | MSR_DR, CODE_EA + 0x1C));
  EXPECT_GT(hits(XLATE_LOAD), 0u);
  EXPECT_EQ(gpr(4), OLD_VALUE);
  EXPECT_EQ(gpr(6), NEW_VALUE);
}

// mtmsrd switching instruction or data relocation on or off: the next fetch
// and the next load take the new mode. The same program lies at the code
// page's real address and at its relocated one, each with its own tag.
TEST_P(CacheCoherence, RelocationSwitchedByMtmsrd) {
  struct Case {
    uint64_t from, to;
  };
  const Case cases[] = {
      {MSR_IR | MSR_DR, 0}, {MSR_IR | MSR_DR, MSR_IR}, {MSR_IR | MSR_DR, MSR_DR},
      {0, MSR_IR | MSR_DR}, {MSR_DR, MSR_IR},
  };
  for (uint64_t page : {PA_CODE, CODE_EA}) {
    int tag = page == PA_CODE ? 1 : 2;
    code(page, {lwz(4, 0, 5), lwz(4, 0, 5), lwz(4, 0, 5), mtmsrd(7), lwz(6, 0, 5), addi(8, 0, tag),
                SPIN});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "MSR relocation bits 0x" << std::hex << c.from << " -> 0x" << c.to);
    sim.set_gpr(5, DATA_EA);
    sim.set_gpr(7, base_msr() | c.to);
    sim.set_gpr(8, 0);
    ASSERT_TRUE(run(CODE_EA, base_msr() | c.from, CODE_EA + 0x18));
    EXPECT_GT(hits(XLATE_FETCH), 0u);
    EXPECT_GT(hits(XLATE_LOAD), 0u);
    EXPECT_EQ(gpr(4), c.from & MSR_DR ? OLD_VALUE : REAL_VALUE);
    EXPECT_EQ(gpr(6), c.to & MSR_DR ? OLD_VALUE : REAL_VALUE);
    EXPECT_EQ(gpr(8), c.to & MSR_IR ? 1u : 2u) << "fetched from the page the new mode maps";
  }
}

// rfid switching the byte order: the instructions after it are read in the
// new order, and so is the data.
TEST_P(CacheCoherence, ByteOrderSwitchedByRfid) {
  auto swapped = [](uint32_t w) { return __builtin_bswap32(w); };
  // Written in the program's order first, then the words after the switch
  // reversed, so that they read right in the other order.
  code(PA_CODE, {lwz(4, 0, 5), lwz(4, 0, 5), lwz(4, 0, 5), mtspr_srr1(7), mtspr_srr0(9), RFID,
                 swapped(lwz(6, 0, 5)), swapped(addi(8, 0, 1)), swapped(SPIN)});
  sim.set_gpr(9, CODE_EA + 0x18);
  sim.set_gpr(5, DATA_EA);
  sim.set_gpr(7, (base_msr() ^ SimMachine::MSR_LE) | MSR_IR | MSR_DR);
  ASSERT_TRUE(run(CODE_EA, base_msr() | MSR_IR | MSR_DR, CODE_EA + 0x20))
      << std::hex << T->_PC.value;
  EXPECT_GT(hits(XLATE_FETCH), 0u);
  EXPECT_GT(hits(XLATE_LOAD), 0u);
  EXPECT_EQ(gpr(4), OLD_VALUE);
  EXPECT_EQ(gpr(6), __builtin_bswap32(OLD_VALUE)) << "the data read in the new order";
  EXPECT_EQ(gpr(8), 1u);
}

// A device mapped over a RAM page the program is reading in a loop, by a
// cycle trigger's procedure: the loop leaves when a load reaches the device.
int device_read(MMAPI_Status*, void*, uint64_t, uint64_t* value, int, uint32_t) {
  *value = 0;
  return 1;
}
int device_write(MMAPI_Status*, void*, uint64_t, uint64_t, int, uint32_t) { return 1; }
void* device_resolve(MemoryClient*, void*, uint64_t) { return nullptr; }
MMAPIentry_s zero_device = {7,       nullptr, nullptr,       device_read, device_write,
                            nullptr, nullptr, device_resolve};

TEST_P(CacheCoherence, DeviceMappedOverRamMidRun) {
  code(PA_CODE, {
                    lwz(4, 0, 5),   // 0
                    addi(3, 3, 1),  // 4
                    cmpw(4, 6),     // 8
                    beq(-0xC),      // c: while the RAM value is read
                    SPIN,           // 10
                });
  sim.set_gpr(3, 0);
  sim.set_gpr(5, DATA_EA);
  sim.set_gpr(6, OLD_VALUE);
  MCM* mcm = sim.M->mcm[0];
  mid_run_action = [&] {
    MemMap_Define(mcm, "cache_coherence_device", &zero_device, PA_OLD, PA_OLD + 0xFFF, nullptr);
  };
  uint64_t now = std::stoull(sim.tcl("fixture_sim display cycles"));
  sim.tcl("fixture_sim trigger set cycle " + std::to_string(now + 400) +
          " cache_coherence_mid_run");
  bool ended = run(CODE_EA, base_msr() | MSR_IR | MSR_DR, CODE_EA + 0x10, 5000);
  MemMap_Delete(MCM_Memory_Map(mcm), "cache_coherence_device");
  ASSERT_TRUE(ended) << "the loop still reads RAM";
  EXPECT_GT(gpr(3), 10u);
  EXPECT_GT(hits(XLATE_LOAD), 10u);
  EXPECT_EQ(gpr(4), 0u);
}

// A memory trigger on the page a loop stores to, added by a cycle trigger's
// procedure: it sees the loop's next store.
int stores_seen = 0;
uint64_t first_seen = 0;
int Store_Seen_Command(ClientData, Tcl_Interp*, int, Tcl_Obj* const*) {
  if (stores_seen++ == 0) first_seen = SimMachine::get().gpr(3);
  return TCL_OK;
}

TEST_P(CacheCoherence, MemoryTriggerAddedMidRun) {
  code(PA_CODE, {
                    addi(3, 3, 1),  // 0
                    stw(3, 0, 5),   // 4
                    b(-8),          // 8
                });
  sim.set_gpr(3, 0);
  sim.set_gpr(5, DATA_EA);
  stores_seen = 0;
  Tcl_CreateObjCommand(sim.interp, "cache_coherence_store_seen", Store_Seen_Command, nullptr,
                       nullptr);
  uint64_t added_at = 0;
  mid_run_action = [&] {
    added_at = gpr(3);
    sim.tcl("fixture_sim trigger set memory system w 0x41000 0x41003 1 cache_coherence_store_seen");
  };
  uint64_t now = std::stoull(sim.tcl("fixture_sim display cycles"));
  sim.tcl("fixture_sim trigger set cycle " + std::to_string(now + 300) +
          " cache_coherence_mid_run");
  run(CODE_EA, base_msr() | MSR_IR | MSR_DR, 0, 1000);
  sim.tcl("fixture_sim trigger clear memory system w 0x41000 0x41003");
  EXPECT_GT(added_at, 10u);
  EXPECT_GT(stores_seen, 0);
  EXPECT_LE(first_seen, added_at + 1) << "the first store after the trigger was added was seen";
}

// A run that a stop ends in the middle of a run of instructions leaves the
// thread waiting there; between runs its translation cache is closed, so a
// translation asked for meanwhile takes the road with its effects: here the
// fill of translated code's data EMAT that the thread asks for.
TEST_P(CacheCoherence, TranslationsBetweenRunsTakeTheRoad) {
  code(PA_CODE, {
                    lwz(4, 0, 5),   // 0
                    addi(3, 3, 1),  // 4
                    b(-8),          // 8
                });
  sim.set_gpr(5, DATA_EA);
  run(CODE_EA, base_msr() | MSR_IR | MSR_DR, 0, 100);
  EXPECT_GT(hits(XLATE_LOAD), 10u);
  EXPECT_EQ(Xlate_Cache_Of(T), nullptr);
  IOPDesc* iop = T->curinst;
  AXD& a = iop->data_axd;
  a = INITIAL_AXD;
  a.ea = a.start_ea = DATA_EA;
  a.length = 4;
  a.func = MMU_LOAD;
  a.iop = iop;
  T->emat_needs = EMAT_NEEDS_LOAD;
  EXPECT_EQ(PPC_MMU_AddressTranslate(0, iop, &a), MMU_SUCCESS);
  EXPECT_EQ(a.pa, PA_OLD);
  EXPECT_EQ(T->emat_needs, EMAT_NEEDS_NOTHING) << "the EMAT was filled";
  T->emat_needs = EMAT_NEEDS_NOTHING;
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CacheCoherence, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LE" : "BE"; });

}  // namespace

// Radix translation on the whole machine: a partition table located by PTCR,
// process tables, four-level radix trees built in guest memory, loads and
// stores with MSR[DR] on in hypervisor state (process-scoped host walk) and in
// a guest partition (guest walk nested in the host walk), the R/C updates in
// the PTEs, the TLB fill, and the radix storage interrupts.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/processor_options.h"
#include "exec/iop_pool.h"
#include "memory/erat.h"
#include "memory/translate.h"
#include "memory/tlb.h"
#include "observe/plugin_accessors.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t MSR_DR = 0x10;
constexpr uint64_t LPCR_UPRT = 0x400000, LPCR_HR = 0x100000;
constexpr uint64_t V = 0x8000000000000000ull, L = 0x4000000000000000ull;
constexpr uint64_t R = 0x100, C = 0x80;
constexpr uint64_t EAA_PRIV = 0x8, EAA_READ = 0x4, EAA_RW = 0x2, EAA_EXEC = 0x1;

// Root descriptor of a 52-bit tree (RTS + 31 = 52 with SIM_CTRL1[RTS_PLUS_31]) of 13 index bits.
constexpr uint64_t ROOT_SHAPE = 0x4000000000000000ull | 0xA0 | 13;

constexpr uint64_t PATB = 0x300000;       // partition table, 4 KB (PATS 0)
constexpr uint64_t HOST_PRTB = 0x301000;  // LPID 0's process table
constexpr uint64_t TABLES = 0x400000;     // radix tables are allocated from here

uint32_t ld(int rt, int ra) { return 0xE8000000u | rt << 21 | ra << 16; }
uint32_t std_(int rs, int ra) { return 0xF8000000u | rs << 21 | ra << 16; }

struct Radix : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  uint64_t saved_lpcr = 0, saved_ptcr = 0, saved_lpidr = 0, saved_pidr = 0, saved_sc1 = 0;
  uint64_t next_table = TABLES;

  void SetUp() override {
    sim.reset(false);
    ThreadState* T = sim.T;
    saved_lpcr = T->_LPCR.value;
    saved_ptcr = sim.P->_PTCR.value;
    saved_lpidr = sim.P->_LPIDR.value;
    saved_pidr = T->_PIDR.value;
    saved_sc1 = T->_SIM_CTRL1.value;
    T->_LPCR.value |= LPCR_UPRT | LPCR_HR;
    sim.P->_PTCR.value = PATB;
    std::vector<uint8_t> zero(0x100000, 0);
    sim.write_mem(PATB, zero.data(), zero.size());
    sim.write_mem(TABLES, zero.data(), zero.size());
    fresh_caches();
  }
  void TearDown() override {
    ThreadState* T = sim.T;
    T->_LPCR.value = saved_lpcr;
    sim.P->_PTCR.value = saved_ptcr;
    sim.P->_LPIDR.value = saved_lpidr;
    T->_PIDR.value = saved_pidr;
    T->_SIM_CTRL1.value = saved_sc1;
    fresh_caches();
    sim.reset(true);
  }
  void fresh_caches() {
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

  // A four-level tree (13, 9, 9, 9 index bits, 4 KB pages). Table addresses
  // are real addresses of the simulated memory; `offset` is added to every
  // address written into the tree (a guest tree names its tables by guest
  // real address, which the host maps at offset 0 in these tests).
  struct Tree {
    uint64_t root_table = 0;
    std::map<uint64_t, uint64_t> tables;  // PDE address -> next table
  };
  uint64_t alloc(uint64_t size) {
    next_table = (next_table + size - 1) & ~(size - 1);
    uint64_t t = next_table;
    next_table += size;
    return t;
  }
  Tree new_tree() {
    Tree t;
    t.root_table = alloc(0x10000);
    return t;
  }
  uint64_t root(const Tree& t) const { return t.root_table | ROOT_SHAPE; }
  // The address of the PTE slot of ea, creating directory levels.
  uint64_t pte_slot(Tree& t, uint64_t ea) {
    uint64_t table = t.root_table;
    uint64_t idx[4] = {(ea >> 39) & 0x1FFF, (ea >> 30) & 0x1FF, (ea >> 21) & 0x1FF,
                       (ea >> 12) & 0x1FF};
    for (int level = 0; level < 3; level++) {
      uint64_t pde = table + idx[level] * 8;
      auto it = t.tables.find(pde);
      if (it == t.tables.end()) {
        uint64_t next = alloc(0x1000);
        put64(pde, V | next | 9);
        it = t.tables.emplace(pde, next).first;
      }
      table = it->second;
    }
    return table + idx[3] * 8;
  }
  uint64_t map(Tree& t, uint64_t ea, uint64_t pa, uint64_t bits) {
    uint64_t slot = pte_slot(t, ea);
    put64(slot, V | L | (pa & ~0xFFFull) | bits);
    return slot;
  }

  void partition(int lpid, uint64_t dw0, uint64_t dw1) {
    put64(PATB + 16 * lpid, dw0);
    put64(PATB + 16 * lpid + 8, dw1);
  }
  void hv_data_relocation() {
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_DR);
  }
  // A descriptor of an access by the thread, with its instruction record.
  AXD access(IOPDesc* rec, uint64_t ea, int length, MMUFunction func) {
    INITIAL_IOP(rec, sim.T);
    AXD a = INITIAL_AXD;
    a.ea = ea;
    a.length = (int16_t)length;
    a.func = func;
    a.iop = rec;
    return a;
  }
};

// The hypervisor (LPID 0) translates quadrant-0 addresses through the tree of
// its process-table entry PIDR; the process table's own address goes through
// LPID 0's partition-scoped tree (here the same tree, mapping it 1:1).
struct HostRadix : Radix {
  Tree tree;
  static constexpr uint64_t EA = 0x0000123456789000ull;
  static constexpr uint64_t PA = 0x230000;
  uint64_t pte = 0;
  void SetUp() override {
    Radix::SetUp();
    tree = new_tree();
    map(tree, HOST_PRTB, HOST_PRTB, EAA_PRIV | EAA_RW | EAA_READ | R | C);
    partition(0, V | root(tree), V | HOST_PRTB);  // HR, GR; PRTS 0
    put64(HOST_PRTB, root(tree));                 // PID 0
    pte = map(tree, EA, PA, EAA_PRIV | EAA_RW | EAA_READ);
    sim.store(PA + 0x18, 0x1122334455667788ull, 8);
    hv_data_relocation();
  }
};

TEST_F(HostRadix, LoadAndStoreThroughFourLevelsSetReferenceAndChange) {
  *sim.P->hpagesizes = PAGE_SIZES_USED{};
  *sim.P->gpagesizes = PAGE_SIZES_USED{};
  sim.set_gpr(4, EA + 0x18);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc() << " srr1 " << sim.srr1();
  EXPECT_EQ(sim.gpr(3), 0x1122334455667788ull);
  // A host radix translation notes a host page size only.
  EXPECT_TRUE(sim.P->hpagesizes->PAGE_4K);
  EXPECT_FALSE(sim.P->gpagesizes->PAGE_4K);
  EXPECT_EQ(get64(pte) & (R | C), R);
  TLB_ENTRY_t* e = TLB_FindMapping_Radix(sim.P->tlb, nullptr, EA, 1, 0, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->page_offset_bits, 12);

  sim.set_gpr(5, 0xCAFEF00Dull);
  sim.exec(std_(5, 4));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.load(PA + 0x18, 8), 0xCAFEF00Dull);
  EXPECT_EQ(get64(pte) & (R | C), R | C);
}

TEST_F(HostRadix, StorageInterruptsCarryDarAndDsisr) {
  struct Case {
    const char* what;
    uint64_t pte_bits;  // 0: entry invalid
    bool store;
    uint32_t dsisr;
  };
  const Case cases[] = {
      {"invalid PTE", 0, false, 0x40000000},
      {"store to a read-only page", V | L | EAA_PRIV | EAA_READ | R | C, true, 0x0A000000},
      {"load from a no-access page", V | L | EAA_PRIV | R | C, false, 0x08000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_caches();
    put64(pte, c.pte_bits ? (c.pte_bits | PA) : 0);
    hv_data_relocation();
    sim.set_gpr(4, EA + 8);
    sim.exec(c.store ? std_(5, 4) : ld(3, 4));
    ASSERT_TRUE(sim.interrupted());
    EXPECT_EQ(sim.pc(), 0x300u);
    EXPECT_EQ(sim.srr0(), SimMachine::CODE);
    EXPECT_EQ(sim.T->_DAR.value, EA + 8);
    EXPECT_EQ(sim.T->_DSISR.value & 0xFFFFFFFF, c.dsisr);
  }
}

TEST_F(HostRadix, QuadrantThreeUsesProcessZeroWhatever_PIDR_Holds) {
  // PID 5 has no process-table entry; quadrant 3 ignores PIDR.
  sim.T->_PIDR.value = 5;
  uint64_t kea = 0xC000000000042000ull;
  map(tree, kea, PA, EAA_PRIV | EAA_RW | EAA_READ | R | C);
  sim.set_gpr(4, kea + 0x18);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.gpr(3), 0x1122334455667788ull);
}

TEST_F(HostRadix, ShapeAndRangeFaultsAreBadConfiguration) {
  // A PDE with NLS 0 on level 2, and a PTE on level 1.
  uint64_t l1 = tree.root_table + ((EA >> 39) & 0x1FFF) * 8;
  uint64_t saved = get64(l1);
  for (uint64_t bad : {saved & ~(uint64_t)31, V | L | PA | EAA_PRIV | EAA_READ | R | C}) {
    fresh_caches();
    put64(l1, bad);
    hv_data_relocation();
    sim.set_gpr(4, EA);
    sim.exec(ld(3, 4));
    ASSERT_TRUE(sim.interrupted());
    EXPECT_EQ(sim.T->_DSISR.value & 0x80000, 0x80000u);
  }
  put64(l1, saved);
}

TEST_F(HostRadix, KernelLoadFromUserPageRefusedWhenAmrForbids) {
  put64(pte, V | L | PA | EAA_RW | EAA_READ | R | C);  // no privilege bit: a user page
  sim.T->_AMR.value = 0x4000000000000000ull;
  sim.set_gpr(4, EA);
  sim.exec(ld(3, 4));
  EXPECT_TRUE(sim.interrupted());
  sim.T->_AMR.value = 0;
  fresh_caches();
  hv_data_relocation();
  sim.exec(ld(3, 4));
  EXPECT_FALSE(sim.interrupted());
}

TEST_F(HostRadix, ChangedHostKindOnReReadIsBadConfiguration) {
  // The first read takes LPIDR's entry (radix); a hypervisor access to
  // quadrant 0 re-reads LPID 0's, which here is hashed: HR changed.
  sim.P->_LPIDR.value = 1;
  partition(1, V | root(tree), V | HOST_PRTB);
  partition(0, 0, 0);
  sim.set_gpr(4, EA);
  sim.exec(ld(3, 4));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0xE00u);
  EXPECT_EQ(sim.T->_HDSISR.value & 0x80000, 0x80000u);
}

TEST_F(HostRadix, FetchesNeedExecutePermission) {
  constexpr uint64_t MSR_IR = 0x20;
  uint64_t code_pte =
      map(tree, SimMachine::CODE, SimMachine::CODE, EAA_PRIV | EAA_READ | EAA_EXEC | R | C);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
  sim.exec(0x60000000);  // nop
  EXPECT_FALSE(sim.interrupted()) << std::hex << sim.pc();
  put64(code_pte, V | L | SimMachine::CODE | EAA_PRIV | EAA_READ | R | C);
  fresh_caches();
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | MSR_IR);
  sim.exec(0x60000000);
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x400u);
  EXPECT_EQ(sim.srr0(), SimMachine::CODE);
}

TEST_F(HostRadix, TlbEntryServesUntilTlbie) {
  // Without the stale-entry check a TLB hit replaces the walk: a PTE cleared
  // in memory still translates until tlbie removes the entry.
  struct Option {
    uint32_t& value;
    uint32_t saved;
    ~Option() { value = saved; }
  } stale{sim.P->options[PO_CHECK_FOR_STALE_TLB_ENTRIES],
          sim.P->options[PO_CHECK_FOR_STALE_TLB_ENTRIES]};
  stale.value = 0;
  put64(pte, V | L | PA | EAA_PRIV | EAA_RW | EAA_READ | R | C);
  sim.set_gpr(4, EA + 0x18);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted());
  put64(pte, 0);
  hv_data_relocation();
  sim.set_gpr(3, 0);
  sim.exec(ld(3, 4));
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.gpr(3), 0x1122334455667788ull);
  // tlbie RB=EA (IS 0, AP 0), RS=0 (PID 0, LPID 0), PRS 1, R 1.
  sim.set_gpr(6, EA);
  sim.set_gpr(7, 0);
  sim.exec(0x7C000264u | 7 << 21 | 1 << 17 | 1 << 16 | 6 << 11);
  ASSERT_FALSE(sim.interrupted());
  hv_data_relocation();
  sim.exec(ld(3, 4));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x300u);
}

TEST_F(HostRadix, TranslationWithoutSideEffectsLeavesPteAndTlb) {
  IOPDesc rec;
  AXD a = access(&rec, EA + 0x40, 8, MMU_STORE);
  EXPECT_EQ(PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION, &rec, &a), MMU_SUCCESS);
  EXPECT_EQ(a.pa, PA + 0x40);
  EXPECT_EQ(get64(pte) & (R | C), 0u);
  EXPECT_EQ(TLB_FindMapping_Radix(sim.P->tlb, nullptr, EA, 1, 0, 0), nullptr);
}

// A refusal by the PTE's attributes fails a translation that asked for no
// interrupt as it fails one that raises it: nothing is queued, no R or C is
// set, and only the tools' flag looks past it.
TEST_F(HostRadix, SuppressedProtectionFaultsFailTheTranslation) {
  constexpr uint32_t QUIET = ADRX_NOEXCEPTION, NOSIDE = ADRX_NOSIDE | ADRX_NOEXCEPTION;
  struct Case {
    const char* what;
    uint64_t eaa;
    MMUFunction func;
    uint32_t flags;
    bool translates;
  } cases[] = {
      {"store to a read-only page", EAA_PRIV | EAA_READ, MMU_STORE, QUIET, false},
      {"store to a read-only page, no side effects", EAA_PRIV | EAA_READ, MMU_STORE, NOSIDE, false},
      {"load from a no-access page", EAA_PRIV, MMU_LOAD, QUIET, false},
      {"fetch from a page without execute", EAA_PRIV | EAA_RW | EAA_READ, MMU_IFETCH, QUIET, false},
      {"store to a read-only page by a tool", EAA_PRIV | EAA_READ, MMU_STORE, NOSIDE | ADRX_UNPROT,
       true},
      {"load from a readable page", EAA_PRIV | EAA_READ, MMU_LOAD, QUIET, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_caches();
    put64(pte, V | L | PA | c.eaa);  // R and C clear
    if (c.func == MMU_IFETCH)
      sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_HV | SimMachine::MSR_ME | 0x20);
    else
      hv_data_relocation();
    IOPDesc rec;
    AXD a = access(&rec, EA + 0x40, c.func == MMU_IFETCH ? 4 : 8, c.func);
    MMUStatus st = PPC_MMU_AddressTranslate(c.flags, &rec, &a);
    EXPECT_EQ(rec.exception, nullptr);
    if (c.translates) {
      EXPECT_EQ(st, MMU_SUCCESS);
      EXPECT_EQ(a.pa, PA + 0x40);
    } else {
      EXPECT_NE(st, MMU_SUCCESS);
      EXPECT_EQ(get64(pte) & (R | C), 0u);
      EXPECT_EQ(TLB_FindMapping_Radix(sim.P->tlb, nullptr, EA, 1, 0, 0), nullptr);
    }
  }
  // With the status asked for, the refusal is recorded in it.
  fresh_caches();
  put64(pte, V | L | PA | EAA_PRIV | EAA_READ | R | C);
  hv_data_relocation();
  IOPDesc rec;
  AXD a = access(&rec, EA, 8, MMU_STORE);
  EXPECT_NE(PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION | ADRX_SAVE_XLATE_STATUS, &rec, &a),
            MMU_SUCCESS);
  EXPECT_EQ(a.xlatestatus.mmu_status, MMU_EXCEPTION);
  EXPECT_EQ(a.xlatestatus.exception_subtype, 291u);
  // A copy into guest memory on the guest's behalf (a support call's or a
  // system call's answer) writes nothing into a page the guest cannot write.
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  IOPDesc copy;
  INITIAL_IOP(&copy, sim.T);
  EXPECT_EQ(EA_copy_buffer_to_memory(&copy, EA + 0x18, bytes, sizeof bytes), 0u);
  EXPECT_EQ(sim.load(PA + 0x18, 8), 0x1122334455667788ull);
  put64(pte, V | L | PA | EAA_PRIV | EAA_RW | EAA_READ | R | C);
  fresh_caches();
  hv_data_relocation();
  EXPECT_EQ(EA_copy_buffer_to_memory(&copy, EA + 0x18, bytes, sizeof bytes), 1u);
  EXPECT_EQ(sim.load(PA + 0x18, 8), 0x0102030405060708ull);
}

TEST_F(HostRadix, ToolsTranslateQuietly) {
  IOPDesc rec;
  INITIAL_IOP(&rec, sim.T);
  AXD a = INITIAL_AXD;
  a.ea = EA + 0x123;
  a.length = 1;
  a.iop = &rec;
  EXPECT_EQ(Straight_EA2PA(&rec, &a), 1u);
  EXPECT_EQ(a.pa, PA + 0x123);
  EXPECT_EQ(get64(pte) & R, 0u);
  a.ea = 0x0000777700000000ull;  // nothing mapped there
  EXPECT_EQ(Straight_EA2PA(&rec, &a), 0u);
  // A page the thread may not touch still translates for a tool.
  put64(pte, V | L | PA | EAA_PRIV);
  fresh_caches();
  a.ea = EA + 0x8;
  EXPECT_EQ(Straight_EA2PA(&rec, &a), 1u);
  EXPECT_EQ(a.pa, PA + 0x8);
}

TEST_F(HostRadix, AtomicUpdateRuleWithholdsTheChangeBit) {
  sim.T->_SIM_CTRL1.value |= 0x0000080000000000ull;  // Nivra_ARC0
  put64(pte, V | L | PA | EAA_PRIV | EAA_RW | EAA_READ | R);
  sim.set_gpr(4, EA + 0x18);
  sim.set_gpr(5, 0xDEAD);
  sim.exec(std_(5, 4));
  // A page fault, so that the system software sets C itself.
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x300u);
  EXPECT_EQ(get64(pte) & C, 0u);
  EXPECT_EQ(sim.load(PA + 0x18, 8), 0x1122334455667788ull);
}

// A guest partition (LPID 1) whose process table and tree lie in guest real
// memory, translated by its partition-scoped (host) tree.
struct GuestRadix : Radix {
  Tree host, guest;
  static constexpr uint64_t GUEST_PRTB = 0x302000;
  static constexpr uint64_t EA = 0x0000000012345000ull;
  static constexpr uint64_t GRA = 0x240000;  // the data page's guest real address
  static constexpr uint64_t HPA = 0x250000;  // and where the host puts it
  uint64_t guest_pte = 0, host_pte_of_data = 0;
  std::map<uint64_t, uint64_t> host_ptes;

  void SetUp() override {
    Radix::SetUp();
    host = new_tree();
    guest = new_tree();
    sim.P->_LPIDR.value = 1;
    sim.T->_PIDR.value = 2;
    partition(1, V | root(host), V | GUEST_PRTB);
    put64(GUEST_PRTB + 16 * 2, root(guest));
    guest_pte = map(guest, EA, GRA, EAA_RW | EAA_READ);
    // The host maps the code page, the guest's process table and tables 1:1.
    const uint64_t host_bits = EAA_RW | EAA_READ | EAA_EXEC | R | C;
    map(host, SimMachine::CODE, SimMachine::CODE, host_bits);
    map(host, GUEST_PRTB, GUEST_PRTB, host_bits);
    std::vector<uint64_t> guest_tables{guest.root_table};
    for (auto& kv : guest.tables) guest_tables.push_back(kv.second);
    for (uint64_t t : guest_tables)
      for (uint64_t p = t & ~0xFFFull;
           p < ((t & ~0xFFFull) + (t == guest.root_table ? 0x10000 : 0x1000)); p += 0x1000)
        host_ptes[p] = map(host, p, p, EAA_RW | EAA_READ);
    host_pte_of_data = map(host, GRA, HPA, host_bits);
    sim.store(HPA + 0x20, 0x0102030405060708ull, 8);
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME | MSR_DR);
  }
};

TEST_F(GuestRadix, LoadAndStoreThroughGuestAndHostTrees) {
  *sim.P->hpagesizes = PAGE_SIZES_USED{};
  *sim.P->gpagesizes = PAGE_SIZES_USED{};
  sim.set_gpr(4, EA + 0x20);
  sim.exec(ld(3, 4));
  ASSERT_FALSE(sim.interrupted()) << std::hex << sim.pc() << " srr1 " << sim.srr1();
  EXPECT_EQ(sim.gpr(3), 0x0102030405060708ull);
  // The guest walk notes the guest page, the nested host walks host pages.
  EXPECT_TRUE(sim.P->gpagesizes->PAGE_4K);
  EXPECT_TRUE(sim.P->hpagesizes->PAGE_4K);
  EXPECT_FALSE(sim.P->gpagesizes->PAGE_undefined);
  EXPECT_EQ(get64(guest_pte) & (R | C), R);
  // The guest PTE's page in the host tree got R and C when the guest PTE was written.
  uint64_t holder = host_ptes.at(guest_pte & ~0xFFFull);
  EXPECT_EQ(get64(holder) & (R | C), R | C);

  sim.set_gpr(5, 0x55AA);
  sim.exec(std_(5, 4));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.load(HPA + 0x20, 8), 0x55AAu);
  EXPECT_EQ(get64(guest_pte) & (R | C), R | C);
}

TEST_F(GuestRadix, WalkRecordsOfFourGuestLevelsOnFourHostLevels) {
  IOPDesc rec;
  AXD a = access(&rec, EA + 0x20, 8, MMU_LOAD);
  ASSERT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &rec, &a), MMU_SUCCESS);
  EXPECT_EQ(a.pa, HPA + 0x20);
  EXPECT_EQ(a.gRTW.RTPTE_GUEST_ra, GRA + 0x20);
  const PA guest_entries[4] = {a.gRTW.RTPDE_GUEST_ra_root, a.gRTW.RTPDE_GUEST_ra_l1,
                               a.gRTW.RTPDE_GUEST_ra_l2, a.gRTW.RTPDE_GUEST_ra_l3};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    // The host maps the guest tables 1:1: each entry's host address is its guest address.
    EXPECT_EQ(a.hRTW_host_RA[k].ra, guest_entries[k]);
    EXPECT_NE(a.hRTW[k].RTPTE_ra, 0u);
    EXPECT_NE(a.hRTW[k].RTPDE_ra_l3, 0u);
  }
  EXPECT_EQ(guest_entries[3], guest_pte);
  EXPECT_EQ(a.hRTW[4].RTPTE_ra, host_pte_of_data);
}

TEST_F(GuestRadix, GuestFaultGoesToTheGuestHostFaultToTheHypervisor) {
  // No guest PTE: a data storage interrupt for the guest.
  put64(guest_pte, 0);
  sim.set_gpr(4, EA);
  sim.exec(ld(3, 4));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0x300u);
  EXPECT_EQ(sim.T->_DAR.value, EA);

  // A guest PTE whose guest real page the host does not map: hypervisor data storage.
  fresh_caches();
  put64(guest_pte, V | L | GRA | EAA_RW | EAA_READ | R | C);
  put64(host_pte_of_data, 0);
  sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME | MSR_DR);
  sim.exec(ld(3, 4));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0xE00u);
  EXPECT_EQ(sim.hsrr0(), SimMachine::CODE);
}

TEST_F(GuestRadix, AttributeConflictOfGuestAndHostPages) {
  // Guest Att 0 (normal memory) on a host page of Att 2 (non-idempotent I/O): 295;
  // host Att 3 (tolerant I/O): 305.
  for (uint64_t host_att : {(uint64_t)0x20, (uint64_t)0x30}) {
    fresh_caches();
    put64(host_pte_of_data, V | L | HPA | host_att | EAA_RW | EAA_READ | R | C);
    put64(guest_pte, V | L | GRA | EAA_RW | EAA_READ | R | C);
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME | MSR_DR);
    sim.set_gpr(4, EA);
    sim.exec(ld(3, 4));
    ASSERT_TRUE(sim.interrupted());
    EXPECT_EQ(sim.T->_DSISR.value & 0x20000000, 0x20000000u);
  }
}

TEST_F(GuestRadix, SuppressedProtectionFaultFailsTheTranslation) {
  // A read-only guest page: a quiet store fails and sets no R or C in the
  // guest PTE; a quiet load goes through.
  put64(guest_pte, V | L | GRA | EAA_READ);
  for (MMUFunction func : {MMU_STORE, MMU_LOAD}) {
    SCOPED_TRACE(func == MMU_STORE ? "store" : "load");
    fresh_caches();
    sim.set_msr(SimMachine::MSR_SF | SimMachine::MSR_ME | MSR_DR);
    IOPDesc rec;
    AXD a = access(&rec, EA + 0x20, 8, func);
    MMUStatus st = PPC_MMU_AddressTranslate(ADRX_NOEXCEPTION, &rec, &a);
    EXPECT_EQ(rec.exception, nullptr);
    if (func == MMU_STORE) {
      EXPECT_NE(st, MMU_SUCCESS);
      EXPECT_EQ(get64(guest_pte) & (R | C), 0u);
    } else {
      EXPECT_EQ(st, MMU_SUCCESS);
      EXPECT_EQ(a.pa, HPA + 0x20);
    }
  }
}

}  // namespace

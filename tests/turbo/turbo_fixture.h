// The shared machine set up for translated code: turbo mode, a clean slate
// of EMATs and frames, and helpers that map a page for fetching (as the
// interpreter's next fetch would) and run the thread in translated code.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "exec/iop_pool.h"
#include "isa/operands.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "support/sim_fixture.h"
#include "turbo/turbo_internal.h"

struct TurboFixture : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  ThreadState* T = nullptr;
  GenericMachine* M = nullptr;
  modeTypes saved_mode = MODE_SIMPLE;
  uint64_t saved_minimum = 0;

  static constexpr uint64_t CODE = SimMachine::CODE;

  void SetUp() override {
    sim.reset(true);
    T = sim.T;
    M = sim.M;
    // The mode is set directly below: a switch still pending would make
    // every entry into translated code leave at once.
    ASSERT_EQ(M->next_mode, MODE_NULL) << "an earlier test left a mode switch pending";
    saved_mode = M->current_mode;
    saved_minimum = M->mach_conf.turbo_minimum;
    M->current_mode = MODE_TURBO;
    M->mach_conf.turbo_minimum = 20;
    EMAT_ZAP("test");
    T->in_chunky_mode = 0;
    Start_The_Simulation();
  }
  void TearDown() override {
    EMAT_ZAP("test");
    M->current_mode = saved_mode;
    M->mach_conf.turbo_minimum = saved_minimum;
    T->emat_needs = 0;
    Start_The_Simulation();
    sim.reset(true);
  }
  // Guest words at an address, in the guest's byte order.
  void code(uint64_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      sim.store(at, w, 4);
      at += 4;
    }
  }
  // Zeroes whole pages, so that words an earlier test left in them are not
  // seen by a test that scans the page (0 is no instruction).
  void clear_pages(uint64_t at, int pages) {
    for (uint64_t a = at & ~0xFFFull; a < (at & ~0xFFFull) + 0x1000ull * pages; a += 8)
      sim.store(a, 0, 8);
  }
  // Enters the page of pc in the thread's fetch EMAT, as the fetch that
  // follows a WHY_FETCH exit does; a fetch entry translates the page.
  void prime_fetch(uint64_t pc) {
    IOPDesc* iop = T->curinst;
    T->emat_needs = EMAT_NEEDS_FETCH;
    IOP_Reset_Fetch_AXD(iop, pc);
    PPC_MMU_AddressTranslate(0, iop, &iop->addr_axd);
  }
  void prime_data(uint64_t ea, bool store) {
    IOPDesc* iop = T->curinst;
    T->emat_needs = store ? EMAT_NEEDS_STORE : EMAT_NEEDS_LOAD;
    AXD& a = iop->data_axd;
    a = INITIAL_AXD;
    a.ea = a.start_ea = ea;
    a.length = 4;
    a.func = store ? MMU_STORE : MMU_LOAD;
    a.iop = iop;
    PPC_MMU_AddressTranslate(0, iop, &a);
  }
  uint64_t go(uint64_t budget, uint64_t pc = CODE) {
    Start_The_Simulation();
    T->_PC.value = pc;
    return turbo_go(T, budget);
  }
  uint32_t reason() const { return T->turbo.reason; }
  uint64_t& gpr(int n) { return T->_gpr[n].value; }
  // The frame that holds guest real page pa.
  frame_s* frame_at(uint64_t pa) {
    uint8_t* ma = static_cast<uint8_t*>(Resolve_Mapped_Memory(T->memclient, pa & ~0xFFFull));
    return frame_of_host_address(T->mcm, ma);
  }
};

// A few guest instruction words.
inline uint32_t addi(int rt, int ra, int si) {
  return 0x38000000u | rt << 21 | ra << 16 | (si & 0xFFFF);
}
inline uint32_t ori(int ra, int rs, int ui) {
  return 0x60000000u | rs << 21 | ra << 16 | (ui & 0xFFFF);
}
inline uint32_t b(int offset) { return 0x48000000u | (offset & 0x3FFFFFC); }
inline uint32_t stw(int rs, int ra, int d) {
  return 0x90000000u | rs << 21 | ra << 16 | (d & 0xFFFF);
}
inline uint32_t lwz(int rt, int ra, int d) {
  return 0x80000000u | rt << 21 | ra << 16 | (d & 0xFFFF);
}

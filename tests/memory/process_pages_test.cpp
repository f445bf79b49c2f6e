// A standalone program's pages on the real-mode road: an access to a page it
// has not mapped, or that lacks the access's permission, fails with the
// interrupt the program gets as SIGSEGV (a page fault or a protection
// fault); devices stay reachable; and a page that loses a permission is not
// served again from the translation cache that held it.
#include <gtest/gtest.h>

#include "fake_env.h"
#include "memory/process_pages.h"
#include "memory/xlate_cache.h"

namespace {

constexpr uint32_t PROTECTION = 234;

struct ProcessPages : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  GenericMachine* M = nullptr;
  void SetUp() override {
    world.reset();
    world.translation_cache = true;
    fake_thread_init(&T);
    T.standalone = 1;
    fake_iop_init(&iop, &T);
    M = mem_thread_machine(&T);
    Process_Pages_Start(M, &T);
    ASSERT_TRUE(Xlate_Cache_Open(&T));
  }
  void TearDown() override {
    Xlate_Cache_Delete(&T);
    Process_Pages_Off(M, &T);
    world.translation_cache = false;
  }
  // Translates a 4-byte access: its status (the interrupts it queued are
  // in T.interrupts).
  MMUStatus access(uint64_t ea, MMUFunction func) {
    T.interrupts.clear();
    iop.attached.clear();
    iop.data_axd = INITIAL_AXD;
    AXD& a = iop.data_axd;
    a.ea = a.reported_ea = a.start_ea = ea;
    a.length = 4;
    a.func = func;
    a.iop = &iop;
    return PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a);
  }
  // The interrupt an access queued: -1 for none, else its kind (its
  // subtype in *subtype).
  int fault(uint32_t* subtype = nullptr) {
    if (T.interrupts.empty()) return -1;
    if (subtype) *subtype = T.interrupts[0].subtype;
    return T.interrupts[0].kind;
  }
};

TEST_F(ProcessPages, AccessesFollowEachPagesPermission) {
  Process_Pages_Map(M, 0x10000, 0x12000, PAGE_READ | PAGE_EXEC);
  Process_Pages_Map(M, 0x12000, 0x13000, PAGE_READ | PAGE_WRITE);
  Process_Pages_Map(M, 0x13000, 0x14000, 0);  // mapped, no access
  struct Case {
    const char* what;
    uint64_t ea;
    MMUFunction func;
    int kind;  // -1: allowed
  } cases[] = {
      {"load of code", 0x10004, MMU_LOAD, -1},
      {"fetch of code", 0x11000, MMU_IFETCH, -1},
      {"store to code", 0x10008, MMU_STORE, MINT_DSI_PROTECTION},
      {"store to data", 0x12010, MMU_STORE, -1},
      {"fetch of data", 0x12010, MMU_IFETCH, MINT_DSI_PROTECTION},
      {"load of a page without access", 0x13000, MMU_LOAD, MINT_DSI_PROTECTION},
      {"null", 0x0, MMU_LOAD, MINT_PAGE_FAULT},
      {"store past the mappings", 0x14000, MMU_STORE, MINT_PAGE_FAULT},
      {"fetch past the mappings", 0x20000, MMU_IFETCH, MINT_PAGE_FAULT},
      {"a device's window", 0xF0000010ull, MMU_LOAD, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MMUStatus st = access(c.ea, c.func);
    uint32_t subtype = 0;
    EXPECT_EQ(fault(&subtype), c.kind);
    EXPECT_EQ(st == MMU_SUCCESS, c.kind < 0);
    if (c.kind == MINT_DSI_PROTECTION) EXPECT_EQ(subtype, PROTECTION);
  }
}

TEST_F(ProcessPages, QuietTranslationsFailWithoutAnInterrupt) {
  T.interrupts.clear();
  iop.data_axd = INITIAL_AXD;
  AXD& a = iop.data_axd;
  a.ea = a.reported_ea = a.start_ea = 0x40;
  a.length = 1;
  a.func = MMU_LOAD;
  a.iop = &iop;
  EXPECT_NE(PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION, &iop, &a), MMU_SUCCESS);
  EXPECT_TRUE(T.interrupts.empty());
}

// The cache holds the load and store translations of a page once the road
// filled them; taking the page away (or its write permission) must make
// the road answer again.
TEST_F(ProcessPages, ACachedPageGoesWithItsPermission) {
  Process_Pages_Map(M, 0x20000, 0x22000, PAGE_READ | PAGE_WRITE);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(access(0x20010, MMU_LOAD), MMU_SUCCESS);
    EXPECT_EQ(access(0x21010, MMU_STORE), MMU_SUCCESS);
  }
  Process_Pages_Map(M, 0x21000, 0x22000, PAGE_READ);
  EXPECT_EQ(access(0x21010, MMU_STORE), MMU_EXCEPTION);
  EXPECT_EQ(fault(), MINT_DSI_PROTECTION);
  EXPECT_EQ(access(0x21010, MMU_LOAD), MMU_SUCCESS);
  Process_Pages_Unmap(M, 0x20000, 0x21000);
  EXPECT_EQ(access(0x20010, MMU_LOAD), MMU_EXCEPTION);
  EXPECT_EQ(fault(), MINT_PAGE_FAULT);
  EXPECT_FALSE(Process_Pages_Mapped(M, 0x20000, 0x22000));
  EXPECT_TRUE(Process_Pages_Mapped(M, 0x21000, 0x22000));
}

TEST_F(ProcessPages, TheSystemCallsOwnAccessesPassWhilePagesAreUnchecked) {
  Process_Pages_Map(M, 0x30000, 0x31000, PAGE_READ);
  {
    Kernel_Pages all(M);
    EXPECT_EQ(access(0x30000, MMU_STORE), MMU_SUCCESS);
    EXPECT_EQ(access(0x50000, MMU_STORE), MMU_SUCCESS);
  }
  // What was cached meanwhile is gone: the program's own store faults.
  EXPECT_EQ(access(0x30000, MMU_STORE), MMU_EXCEPTION);
  EXPECT_EQ(access(0x50000, MMU_STORE), MMU_EXCEPTION);
}

TEST_F(ProcessPages, NothingIsCheckedOnceTheMapIsOff) {
  Process_Pages_Off(M, &T);
  EXPECT_EQ(access(0x0, MMU_STORE), MMU_SUCCESS);
  EXPECT_EQ(fault(), -1);
}

}  // namespace

// The operations the memory-access, cache, branch and system routines share:
// the storage-attribute check of reservation accesses, the hypervisor check
// with LPCR[EVIRT], the trap condition, the transactional suspension of
// unsupported instructions, the lock record, the master-thread
// store-conditional threshold, the FXCC copy and darn's single generator.
#include <gtest/gtest.h>

#include "fake_env.h"
#include "registers/reg_trigger.h"

using namespace fake;

extern "C" {
EXEStatus semantic_lwarx(IOPDesc*);
EXEStatus semantic_stwcx_dot(IOPDesc*);
EXEStatus semantic_stw(IOPDesc*);
EXEStatus semantic_dcbst(IOPDesc*);
EXEStatus semantic_darn(IOPDesc*);
EXEStatus semantic_add_dot(IOPDesc*);
EXEStatus semantic_lbzcix(IOPDesc*);
}

namespace {

struct AttrCase {
  const char* what;
  uint32_t wimg;
  int options[3];
  const char* kind;  // nullptr: the access goes on
  int subtype;
};

TEST(SharedOperations, ReservationAccessesToWriteThroughAndInhibitedStorage) {
  const AttrCase cases[] = {
      {"write-through, option off", WIMG_W, {-1, -1, -1}, nullptr, 0},
      {"inhibited, option off", WIMG_I, {-1, -1, -1}, nullptr, 0},
      {"write-through gives DSI",
       WIMG_W,
       {PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION, -1, -1},
       "dsi",
       EST_227},
      {"write-through gives alignment",
       WIMG_W,
       {PO_RESERVATION_WRITE_THROUGH_CAUSES_EXCEPTION, PO_WRITE_THRU_LSWD_ARX, -1},
       "alignment",
       EST_083},
      {"inhibited gives alignment",
       WIMG_I,
       {PO_CACHE_INHIBITED_LSWD_ARX, -1, -1},
       "alignment",
       EST_030},
      {"inhibited gives DSI",
       WIMG_I,
       {PO_CACHE_INHIBITED_LSWD_ARX, PO_CACHE_INHIBITED_LSWD_ARX_CAUSE_DSI, -1},
       "dsi",
       EST_228},
  };
  for (const auto& c : cases) {
    World w;
    w.wimg = c.wimg;
    for (int po : c.options)
      if (po >= 0) w.option(po, 1);
    w.t().T._gpr[4].value = 0x100;
    EXEStatus r = semantic_lwarx(
        prepare(w, 0, Encode_Instruction<II_lwarx>({.rt = 3, .ra = 4, .rb = 5}), "lwarx", 4));
    if (!c.kind) {
      EXPECT_EQ(r, EXE_SUCCESS) << c.what;
      EXPECT_TRUE(w.interrupts.empty()) << c.what;
      EXPECT_EQ(w.t().client.has_reservation, 1u) << c.what;
    } else {
      EXPECT_EQ(r, EXE_FAILURE) << c.what;
      ASSERT_FALSE(w.interrupts.empty()) << c.what;
      EXPECT_EQ(w.interrupts.back().kind, c.kind) << c.what;
      EXPECT_EQ(w.interrupts.back().subtype, c.subtype) << c.what;
      EXPECT_EQ(w.t().client.has_reservation, 0u) << c.what;
    }
  }
}

TEST(SharedOperations, HypervisorCheckWithEvirt) {
  struct {
    uint64_t msr, lpcr;
    int option;
    int want;
    const char* kind;
    int hei;
  } cases[] = {
      {MSR_SF | MSR_HV, 0, 0, 1, nullptr, 0},
      {MSR_SF, 0, 0, 0, "privileged", 0},
      {MSR_SF | MSR_HV | MSR_PR, 0, 0, 0, "privileged", 0},
      {MSR_SF, 0x200000, 1, 0, "illegal", 1},
      {MSR_SF | MSR_PR, 0x200000, 1, 0, "privileged", 0},
      {MSR_SF | MSR_HV, 0x200000, 1, 1, nullptr, 0},
  };
  for (const auto& c : cases) {
    World w;
    w.option(PO_NIVRA_UNKNOWN_SPR_BIT10, c.option);
    w.t().T._MSR.value = c.msr;
    w.t().T._LPCR.value = c.lpcr;
    IOPDesc* iop = prepare(w, 0, 0, "slbieg");
    EXPECT_EQ(Check_HV_Privileged(iop), c.want);
    if (c.kind) {
      ASSERT_FALSE(w.interrupts.empty());
      EXPECT_EQ(w.interrupts.back().kind, c.kind);
    }
    EXPECT_EQ(iop->hei_evirt, c.hei);
  }
}

TEST(SharedOperations, TrapCondition) {
  struct {
    unsigned to;
    int64_t a, b;
    bool trap;
  } cases[] = {
      {0, 1, 2, false}, {31, 5, 5, true}, {2, 0, -1, true}, {16, 0, -1, false}, {4, 3, 3, true}};
  for (const auto& c : cases) {
    World w;
    IOPDesc* iop = prepare(w, 0, Encode_Instruction<II_tw>({.to = c.to}), "tw");
    EXPECT_EQ(Check_Trap_Condition(iop, c.a, c.b), 1);
    EXPECT_EQ(!w.interrupts.empty(), c.trap) << c.to;
    EXPECT_EQ(w.t().T._PC.value, c.trap ? 0u : 4u) << c.to;
  }
}

TEST(SharedOperations, UnsupportedInTransactionIsSkippedNotInSuspended) {
  World w;
  w.t().T._MSR.value = MSR_SF | MSR_TS_T;
  w.t().T._gpr[5].value = 0x100;
  EXPECT_EQ(semantic_dcbst(prepare(w, 0, Encode_Instruction<II_dcbst>({.rb = 5}), "dcbst")),
            EXE_SUCCESS);
  EXPECT_EQ(w.t().T._PC.value, 4u);
  // The caching-inhibited load in a transaction: skipped too, in hypervisor state.
  w.t().T._MSR.value = MSR_SF | MSR_HV | MSR_TS_T;
  w.t().T._gpr[3].value = 77;
  EXPECT_EQ(semantic_lbzcix(prepare(w, 0, Encode_Instruction<II_lbzcix>({.rt = 3, .rb = 5}),
                                    "lbzcix", 1, IT_CACHE_INHIB_LOAD_STORE)),
            EXE_SUCCESS);
  EXPECT_EQ(w.t().T._gpr[3].value, 77u);
  EXPECT_EQ(w.t().T._PC.value, 8u);
  // Suspended: executes.
  w.t().T._MSR.value = MSR_SF | MSR_TS_S;
  w.unmapped_from = 0x80;
  EXPECT_EQ(semantic_dcbst(prepare(w, 0, Encode_Instruction<II_dcbst>({.rb = 5}), "dcbst")),
            EXE_FAILURE);
}

TEST(SharedOperations, LockRecordAndStoreConditionalThreshold) {
  World w(2);
  ThreadState& T = w.t(0).T;
  T._gpr[4].value = 0x200;
  semantic_lwarx(prepare(w, 0, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 4}), "lwarx", 4));
  semantic_stwcx_dot(
      prepare(w, 0, Encode_Instruction<II_stwcx_dot>({.rs = 3, .rb = 4}), "stwcx.", 4));
  ASSERT_EQ(T.active_locks, 1);
  EXPECT_EQ(T.lock_pa[0], 0x200u);
  // An ordinary store to the locked word releases it.
  semantic_stw(prepare(w, 0, Encode_Instruction<II_stw>({.rt = 3, .ra = 4}), "stw", 4));
  EXPECT_EQ(T.active_locks, 0);
  // With the threshold option, 100 failures of thread 0 make thread 1 fail too.
  w.option(PO_CORVASH_FORCE_STCX_THRESHOLD, 1);
  for (int i = 0; i < 100; i++)
    semantic_stwcx_dot(
        prepare(w, 0, Encode_Instruction<II_stwcx_dot>({.rs = 3, .rb = 4}), "stwcx.", 4));
  EXPECT_EQ(w.mcm.master_thread_stcx_fail_count, 100u);
  ThreadState& U = w.t(1).T;
  U._gpr[4].value = 0x300;
  semantic_lwarx(prepare(w, 1, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 4}), "lwarx", 4));
  semantic_stwcx_dot(
      prepare(w, 1, Encode_Instruction<II_stwcx_dot>({.rs = 3, .rb = 4}), "stwcx.", 4));
  EXPECT_EQ(U._CR.value >> 28, 0u);
  // Thread 0 succeeding resets the count.
  semantic_lwarx(prepare(w, 0, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 4}), "lwarx", 4));
  semantic_stwcx_dot(
      prepare(w, 0, Encode_Instruction<II_stwcx_dot>({.rs = 3, .rb = 4}), "stwcx.", 4));
  EXPECT_EQ(T._CR.value >> 28, 2u);
  EXPECT_EQ(w.mcm.master_thread_stcx_fail_count, 0u);
}

// Each recorded lock is released by a plain store to its own word only,
// also when several locks share a bit of the thread's lock filter (0x200,
// 0x300 and 0x400 do) and after another lock left the record.
TEST(SharedOperations, LockRecordReleasedByAStoreToItsWordOnly) {
  World w;
  ThreadState& T = w.t().T;
  auto lock = [&](uint64_t a) {
    T._gpr[4].value = a;
    semantic_lwarx(prepare(w, 0, Encode_Instruction<II_lwarx>({.rt = 3, .rb = 4}), "lwarx", 4));
    semantic_stwcx_dot(
        prepare(w, 0, Encode_Instruction<II_stwcx_dot>({.rs = 3, .rb = 4}), "stwcx.", 4));
  };
  auto store = [&](uint64_t a) {
    T._gpr[4].value = a;
    EXPECT_EQ(semantic_stw(prepare(w, 0, Encode_Instruction<II_stw>({.rt = 3, .ra = 4}), "stw", 4)),
              EXE_SUCCESS);
  };
  for (uint64_t a : {0x200, 0x300, 0x400}) lock(a);
  ASSERT_EQ(T.active_locks, 3);
  store(0x204);
  store(0x500);
  EXPECT_EQ(T.active_locks, 3);
  store(0x300);
  ASSERT_EQ(T.active_locks, 2);
  EXPECT_EQ(T.lock_pa[0], 0x200u);
  EXPECT_EQ(T.lock_pa[1], 0x400u);
  store(0x400);
  store(0x200);
  EXPECT_EQ(T.active_locks, 0);
}

TEST(SharedOperations, FxccCopyFollowsTheOptionsAndFlags) {
  World w;
  ThreadState& T = w.t().T;
  T._gpr[4].value = 1;
  T._gpr[5].value = 1;
  T._XER.value = 0x01000000;
  w.option(PO_FXCC_FIELD_IN_XER, 1);
  semantic_add_dot(
      prepare(w, 0, Encode_Instruction<II_add_dot>({.rt = 3, .ra = 4, .rb = 5}), "add."));
  EXPECT_EQ(T._XER.value, 0x01000000u);  // no FXCC flag on the record: untouched
  semantic_add_dot(prepare(w, 0, Encode_Instruction<II_add_dot>({.rt = 3, .ra = 4, .rb = 5}),
                           "add.", 0, IT_WRITE_FXCC));
  EXPECT_EQ(T._XER.value & XER_FXCC, 0x04000000u);  // GT, last bit cleared
  w.option(PO_FXCC_ALWAYS_SET, 1);
  T._gpr[5].value = (uint64_t)-1;
  semantic_add_dot(
      prepare(w, 0, Encode_Instruction<II_add_dot>({.rt = 3, .ra = 4, .rb = 5}), "add."));
  EXPECT_EQ(T._XER.value & XER_FXCC, 0x02000000u);  // EQ
}

// A GPR write trigger runs before the value is stored, so it sees the old
// value in the register; a read trigger runs for every read of its register.
TEST(SharedOperations, RegisterTriggersSeeTheOldValue) {
  World w;
  ThreadState& T = w.t().T;
  static int anchor;
  Reg_Triggers_Armed = 1;
  T._gpr[3].trig = reinterpret_cast<Reg_Trigger_Desc*>(&anchor);
  T._gpr[3].value = 5;
  T._gpr[4].value = 7;
  T._gpr[5].value = 8;
  semantic_add_dot(
      prepare(w, 0, Encode_Instruction<II_add_dot>({.rt = 3, .ra = 4, .rb = 5}), "add."));
  ASSERT_EQ(w.write_triggers.size(), 1u);
  EXPECT_EQ(w.write_triggers[0].first, 5u);
  EXPECT_EQ(w.write_triggers[0].second, 15u);
  EXPECT_EQ(T._gpr[3].value, 15u);
  // MSR read triggers: add. reads the MSR for CR0 and for the PC advance.
  T._MSR.trig = reinterpret_cast<Reg_Trigger_Desc*>(&anchor);
  semantic_add_dot(
      prepare(w, 0, Encode_Instruction<II_add_dot>({.rt = 3, .ra = 4, .rb = 5}), "add."));
  EXPECT_EQ(w.read_triggers, 2);
  Reg_Triggers_Armed = 0;
}

TEST(SharedOperations, DarnRepeatsFromTheSameSeed) {
  auto draw = [](uint64_t seed) {
    World w;
    w.t().T.Instruction_Number = seed;
    std::vector<uint64_t> v;
    for (int i = 0; i < 4; i++) {
      semantic_darn(prepare(w, 0, Encode_Instruction<II_darn>({.rt = 3}) | (1u << 16), "darn"));
      v.push_back(w.t().T._gpr[3].value);
    }
    return v;
  };
  darn_reset_generator();
  auto a = draw(1234);
  darn_reset_generator();
  auto b = draw(1234);
  EXPECT_EQ(a, b);
  EXPECT_NE(a[0], a[1]);
  darn_reset_generator();
}

}  // namespace

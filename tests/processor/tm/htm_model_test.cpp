// The transactional-memory model below the instructions: failure recording
// into TEXASR and TFIAR, the MSR-change rules, the facility check and the
// statistics counters.
#include <gtest/gtest.h>

#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t MSR_TM = 0x100000000ull;
// The transaction state is a two-bit MSR field: T is transactional, S suspended, and both bits
// clear is N, no transaction.
constexpr uint64_t TS_T = 0x400000000ull, TS_S = 0x200000000ull, TS_MASK = 0x600000000ull;
constexpr uint32_t TBEGIN = 0x7C00051D;

// Several tests call SetUp and TearDown themselves between table rows, so both must work when run
// repeatedly within one test.
class HtmModel : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();
  ThreadState* T() { return sim.T; }
  // SetUp and TearDown free this data, so a pointer taken from D() must be fetched again after
  // either of them.
  htm_data* D() { return htm_get_data(sim.M); }

  void SetUp() override {
    sim.reset();
    if (sim.M->htm_data) htm_free(sim.M->htm_data);
    sim.M->num_threads_in_htm_mode = 0;
    T()->htm_tdoomed = 0;
    T()->htm_fail_handle_done = 0;
    T()->htm_exit_reason_id = 0;
    T()->_TEXASR.value = 0;
    T()->_TFIAR.value = 0;
    T()->_TDOOMED.value = 0;
    T()->_SIM_CTRL.value = 0;
  }
  void TearDown() override {
    T()->_SIM_CTRL.value = 0;
    // The state bits are cleared along with the thread count and the tables, so that no later test
    // starts inside a transaction whose footprint is gone.
    sim.set_msr(sim.msr() & ~TS_MASK);
    sim.M->num_threads_in_htm_mode = 0;
    if (sim.M->htm_data) htm_free(sim.M->htm_data);
  }
  // The upper word of TEXASR holds the failure cause; an abort code sits in its top byte, as in
  // 0x42000001.
  uint32_t cause() { return (uint32_t)(T()->_TEXASR.value >> 32); }
};

TEST_F(HtmModel, FailureRecording) {
  const uint64_t msr_T = SimMachine::MSR_SF | TS_T;  // HV = PR = 0
  struct Case {
    const char* what;
    uint64_t cause;
    uint64_t address;
    int reason;
    int want_exit;
    int want_index;
    uint32_t want_cause;
    bool exact;
  };
  // Reason 0 lets the exit reason be derived from the cause. A given reason is also merged into
  // the top seven bits: 6 << 25 is 0x0C000000, hence 0x0C080000. The abort row keeps its code 0x42
  // there, and reason 30 shows only in htm_exit_reason_id.
  const Case cases[] = {
      {"derived reason", 0x80000, 0x1000, 0, HTM_REASON_CONFLICT_NON_TRANS, 6, 0x00080000, false},
      {"given reason", 0x80000, 0x1000, 6, 6, 6, 0x0C080000, false},
      {"abort code", (0x42u << 24) | 1, 0x1000, 30, 30, 0, 0x42000001, true},
      {"injected, no address", 0x10000, ~0ull, 0, HTM_REASON_IMPLEMENTATION_SPECIFIC, 10,
       0x00010000, false},
  };
  for (const Case& c : cases) {
    // A fresh TEXASR makes each row the first failure of its transaction, and fresh statistics let
    // the row expect a count of exactly 1.
    SetUp();
    // A marker value: a failure reported with address ~0 must leave TFIAR as it was, while the
    // other rows overwrite it.
    T()->_TFIAR.value = 0x5550;
    ASSERT_EQ(1, htm_record_failure(T(), c.cause, c.address, c.exact, c.reason, msr_T)) << c.what;
    EXPECT_EQ(c.want_exit, T()->htm_exit_reason_id) << c.what;
    EXPECT_EQ(1u, D()->stats->failure_counts[c.want_index]) << c.what;
    EXPECT_EQ(c.want_cause, cause()) << c.what;
    EXPECT_TRUE(T()->_TEXASR.value & 0x8000000) << c.what;                // FS
    EXPECT_EQ(c.exact, (T()->_TEXASR.value & 0x4000000) != 0) << c.what;  // EXACT
    EXPECT_EQ(c.address == ~0ull ? 0x5550 : c.address, T()->_TFIAR.value) << c.what;
    EXPECT_TRUE(T()->htm_tdoomed) << c.what;
    EXPECT_EQ(1u, T()->_TDOOMED.value) << c.what;
  }
}

TEST_F(HtmModel, OnlyTheFirstFailureOfATransactionCounts) {
  const uint64_t msr_T = TS_T | SimMachine::MSR_HV;
  EXPECT_EQ(0, htm_record_failure(T(), 0x80000, 0x100, 0, 0, 0));  // N: nothing
  EXPECT_EQ(0u, T()->_TEXASR.value);
  EXPECT_EQ(1, htm_record_failure(T(), 0x40000, 0x100, 1, 0, msr_T));
  // The second failure returns 0 and changes neither cause nor address, so TEXASR still describes
  // what first doomed the transaction.
  EXPECT_EQ(0, htm_record_failure(T(), 0x80000, 0x200, 0, 0, msr_T));
  EXPECT_EQ(0x00040000u, cause());
  EXPECT_EQ(0x102u, T()->_TFIAR.value);  // MSR[HV] in bit 62
  EXPECT_EQ(HTM_REASON_CONFLICT_TRANS, T()->htm_exit_reason_id);
  EXPECT_TRUE(T()->_TEXASR.value & 0x20000000);  // the PR field's HV bit
  // An interrupt's failure in S sets TEXASR[S].
  SetUp();
  EXPECT_EQ(1, htm_record_failure(T(), 0x1c00000, 0x100, 1, HTM_REASON_INTERRUPT, TS_S));
  EXPECT_TRUE(T()->_TEXASR.value & 0x80000000);
}

TEST_F(HtmModel, MsrTransitions) {
  IOPDesc* iop = T()->curinst;
  ASSERT_NE(nullptr, iop);
  // The letter is the transaction state, the digit the value of MSR[TM].
  const uint64_t N0 = 0, S0 = TS_S, S1 = TS_S | MSR_TM, T1 = TS_T | MSR_TM, N1 = MSR_TM;
  struct Case {
    const char* what;
    const char* name;
    uint64_t old_msr, new_msr;
    uint64_t sim_ctrl;
    int allowed;
    uint64_t result;
  };
  const Case cases[] = {
      {"S0 to N0 by rfid becomes S0", "rfid", S0, N0, 0, 1, S0},
      {"S0 to N0 by rfebb is refused", "rfebb", S0, N0, 0, 0, S0},
      {"N to T is refused", "mtmsrd", N1, T1, 0, 0, T1},
      {"N to N", "mtmsrd", N0, N1, 0, 1, N1},
      {"T1 to T1", "mtmsrd", T1, T1, 0, 1, T1},
      {"T1 to N is refused", "mtmsrd", T1, N1, 0, 0, N1},
      {"S1 to T1", "rfid", S1, T1, 0, 1, T1},
      {"S1 to S0", "rfid", S1, S0, 0, 1, S0},
      {"control bit allows all", "mtmsrd", T1, N0, SIM_CTRL_TM_disable, 1, N0},
  };
  for (const Case& c : cases) {
    T()->_SIM_CTRL.value = c.sim_ctrl;
    // The check may rewrite the new MSR through the pointer, so it gets a copy. S0 to N0 comes
    // back as S0 in both rows, although rfid is allowed and rfebb refused; the other rows leave
    // the value alone.
    uint64_t n = c.new_msr;
    EXPECT_EQ(c.allowed, HTM_check_MSR_Transition(iop, &n, c.old_msr, c.name)) << c.what;
    EXPECT_EQ(c.result, n) << c.what;
  }
}

TEST_F(HtmModel, FacilityChecks) {
  // Without operating-system support MSR[TM] does not matter.
  D()->os_supports_tm = 0;
  sim.set_msr(sim.msr() & ~MSR_TM);
  sim.exec(TBEGIN);
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(TS_T, sim.msr() & TS_MASK);
  // A second scenario in one test: this frees the data, and the os_supports_tm setting goes with
  // it.
  TearDown();
  // In problem state with HFSCR[TM] clear: the hypervisor facility interrupt.
  SetUp();
  // SetUp does not restore HFSCR, so it is saved here and put back right after the instruction,
  // before anything is checked.
  uint64_t hfscr = T()->_HFSCR.value;
  T()->_HFSCR.value = 0;
  // (MSR[HV] stays set so that the real-mode fetch needs no partition set-up.)
  sim.set_msr(sim.msr() | MSR_TM | SimMachine::MSR_PR);
  sim.exec(TBEGIN);
  T()->_HFSCR.value = hfscr;
  EXPECT_EQ(0xF80u, sim.pc());
  EXPECT_EQ(0u, sim.msr() & TS_MASK);
}

TEST_F(HtmModel, StatisticsCountAndReset) {
  sim.set_msr(sim.msr() | MSR_TM);
  sim.exec({TBEGIN, 0x60000000, 0x60000000, 0x7C00055D});  // tbegin. nop nop tend.
  const htm_stats& s = *D()->stats;
  EXPECT_EQ(1u, s.tbegin_outer);
  EXPECT_EQ(1u, s.tend_outer);
  // Of the four words executed, three count towards the committed transaction.
  EXPECT_EQ(3u, s.instrs_in_trans_succeed);
  EXPECT_GE(s.instrs_in_tran_mode, 3u);
  // The reference s is read again below, so the reset has to zero the counters in place. It must
  // also leave the data marked as initialised.
  HTM_stats_reset(0, sim.M);
  EXPECT_EQ(0u, s.tbegin_outer);
  EXPECT_EQ(0u, s.instrs_in_trans_succeed);
  EXPECT_TRUE(D()->initialized);
  EXPECT_STREQ("TM conflict non-transactional", htm_exit_reason(25));
  EXPECT_STREQ("unknown", htm_exit_reason(31));
  EXPECT_EQ(0, htm_failure_cause_index(0x01010040));
}

TEST_F(HtmModel, SimCtrlNestingBitsApplyOnWrite) {
  D();  // initialised with the default depth
  EXPECT_EQ(63u, D()->max_nesting_depth);
  struct {
    uint64_t bits;
    uint32_t depth;
  } cases[] = {
      {SIM_CTRL_TM_nesting_depth_4, 3},
      {SIM_CTRL_TM_nesting_depth_8, 7},
      {SIM_CTRL_TM_nesting_depth_4 | SIM_CTRL_TM_nesting_depth_8, 1},
  };
  // The limit is one below the depth in each constant's name, 3 for 4 and 7 for 8, and both bits
  // together give 1. The write must change data that already exists, not just data created later.
  for (auto& c : cases) {
    COOKED_SET_SIM_CTRL(T(), c.bits);
    EXPECT_EQ(c.depth, D()->max_nesting_depth);
  }
}

TEST_F(HtmModel, ConflictsBetweenThreads) {
  htm_data* d = D();
  if (d->num_threads < 2) GTEST_SKIP() << "the machine has one thread";
  ThreadState* other = d->caches[1].thread;
  constexpr uint64_t A = SimMachine::DATA + 0x200;
  struct Case {
    const char* what;
    bool other_stored;  // the other transaction stored (else only loaded) the line
    uint32_t word;      // thread 0's access, outside any transaction
    bool other_fails;
  };
  // The words are std r5,0(r4) and ld r6,0(r4); r4 and r5 are set before each run.
  const uint32_t STD = 0xF8000000 | 5 << 21 | 4 << 16, LD = 0xE8000000 | 6 << 21 | 4 << 16;
  const Case cases[] = {
      {"store hits a loaded line", false, STD, true},
      {"load hits a loaded line", false, LD, false},
      {"load hits a stored line", true, LD, true},
  };
  for (const Case& c : cases) {
    SetUp();
    d = D();
    other = d->caches[1].thread;
    uint64_t other_msr = other->_MSR.value;
    // The other thread never executes tbegin.; its transaction is made by hand from the state
    // bits, a nesting level of 1, the thread count and one footprint line. Without the count or
    // the line there would be nothing for the access to conflict with.
    other->_MSR.value = (other_msr & ~TS_MASK) | TS_T;
    other->_TEXASR.value = 1;
    other->htm_tdoomed = 0;
    sim.M->num_threads_in_htm_mode = 1;
    ASSERT_NE(-1, htm_allocate_fill_new_line(other, A, c.other_stored)) << c.what;
    sim.store(A, 0x77, 8);
    sim.set_gpr(4, A);
    sim.set_gpr(5, 0x99);
    sim.exec(c.word);
    // Loads can share a line, so only a store to a loaded line or any access to a stored line
    // dooms the other transaction.
    EXPECT_EQ(c.other_fails, (bool)other->htm_tdoomed) << c.what;
    if (c.other_fails) {
      EXPECT_EQ(0x00080000u, (uint32_t)(other->_TEXASR.value >> 32)) << c.what;
    }
    if (c.word == STD) {
      EXPECT_EQ(0x99u, sim.load(A, 8)) << c.what;  // non-transactional stores land at once
    }
    // The fixture resets thread 0 only. The other thread's footprint and registers must be undone
    // here, or the next row would start with them.
    release_cache(&d->caches[1]);
    other->_MSR.value = other_msr;
    other->_TEXASR.value = 0;
    other->htm_tdoomed = 0;
    other->_TDOOMED.value = 0;
    TearDown();
  }
}

}  // namespace

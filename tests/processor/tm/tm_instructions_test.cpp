// Transactional memory on the whole machine: transactions begin, nest, commit
// and fail; stores stay in the footprint until commit; failures roll the
// registers back to the checkpoint and resume at the failure handler.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "exec/exec.h"
#include "machine/generic_machine.h"
#include "processor/htm.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

constexpr uint64_t MSR_TM = 0x100000000ull;
constexpr uint64_t TS_T = 0x400000000ull, TS_S = 0x200000000ull, TS_MASK = 0x600000000ull;

// Instruction words.
constexpr uint32_t TBEGIN = 0x7C00051D;
constexpr uint32_t TEND = 0x7C00055D;
// The same word as TEND with 0x02000000 added; it ends all nesting levels at once. TRESUME
// likewise differs from TSUSPEND by 0x00200000.
constexpr uint32_t TENDOUTER = 0x7E00055D;
constexpr uint32_t TSUSPEND = 0x7C0005DD;
constexpr uint32_t TRESUME = 0x7C2005DD;
constexpr uint32_t TRECHKPT = 0x7C0007DD;
uint32_t tabort(int ra) { return 0x7C00071D | (uint32_t)ra << 16; }
uint32_t treclaim(int ra) { return 0x7C00075D | (uint32_t)ra << 16; }
uint32_t tcheck(int bf) { return 0x7C00059C | (uint32_t)bf << 23; }
uint32_t tabortwc(int to, int ra, int rb) { return 0x7C00061D | to << 21 | ra << 16 | rb << 11; }
uint32_t tabortwci(int to, int ra, int si) {
  // The immediate has five bits, so -1 is passed as 0x1F.
  return 0x7C00069D | to << 21 | ra << 16 | (si & 31) << 11;
}
uint32_t tabortdc(int to, int ra, int rb) { return 0x7C00065D | to << 21 | ra << 16 | rb << 11; }
// The low two bits of the offset field belong to the opcode, so the mask drops them and offsets
// must be multiples of 4.
uint32_t std_(int rs, int ra, int ds) { return 0xF8000000 | rs << 21 | ra << 16 | (ds & 0xFFFC); }
uint32_t ld(int rt, int ra, int ds) { return 0xE8000000 | rt << 21 | ra << 16 | (ds & 0xFFFC); }
uint32_t li(int rt, int si) { return 0x38000000 | rt << 21 | (si & 0xFFFF); }

class Tm : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();
  GenericMachine* M() { return sim.M; }
  ThreadState* T() { return sim.T; }

  void SetUp() override {
    sim.reset();
    // No transaction of an earlier test survives: fresh tables and counts.
    if (M()->htm_data) htm_free(M()->htm_data);
    M()->num_threads_in_htm_mode = 0;
    // Numbering restarts, so the first transaction of a test gets number 1.
    M()->next_htm_transaction_number = 0;
    T()->htm_tdoomed = 0;
    T()->htm_fail_handle_done = 0;
    T()->htm_favored = 0;
    T()->htm_exit_reason_id = 0;
    T()->_TEXASR.value = 0;
    T()->_TFHAR.value = 0;
    T()->_TFIAR.value = 0;
    T()->_TDOOMED.value = 0;
    T()->_SIM_CTRL.value = 0;
    // Without MSR[TM] a tbegin. would raise the facility interrupt instead of starting a
    // transaction.
    sim.set_msr(sim.msr() | MSR_TM);
  }
  void TearDown() override {
    T()->_SIM_CTRL.value = 0;
    sim.set_msr(sim.msr() & ~TS_MASK);
    M()->num_threads_in_htm_mode = 0;
    if (M()->htm_data) htm_free(M()->htm_data);
  }

  uint64_t ts() { return sim.msr() & TS_MASK; }
  uint32_t cause() { return (uint32_t)(T()->_TEXASR.value >> 32); }
  // Runs the words one by one from CODE, whatever the PC does.
  void steps(std::initializer_list<uint32_t> words, size_t n) {
    uint64_t at = SimMachine::CODE;
    // Every word is stored, even when n is smaller. A test can then stop inside a transaction,
    // look at its state and go on with single steps.
    for (uint32_t w : words) {
      sim.store(at, w, 4);
      at += 4;
    }
    T()->_PC.value = SimMachine::CODE;
    // The count is in instructions executed, not words reached: a failure moves the PC back to the
    // handler at CODE + 4.
    for (size_t i = 0; i < n; i++) ThreadState__Step(T(), 1);
  }
};

TEST_F(Tm, CommittedStoresReachMemoryOnlyAtTheEnd) {
  constexpr uint64_t A = SimMachine::DATA;
  sim.store(A, 0x1111, 8);
  sim.set_gpr(4, A);
  sim.set_gpr(5, 0x2222);
  // Field 0 starts as all ones, so the 0 seen after tbegin. must have been written by it.
  sim.set_cr(0xF0000000);
  // Instruction fetches in a transaction take their lines into the
  // footprint too: every word is in place before the transaction starts.
  steps({TBEGIN, std_(5, 4, 0), ld(6, 4, 0), TEND}, 3);
  EXPECT_EQ(TS_T, ts());
  EXPECT_EQ(0u, sim.cr_field(0));  // 0 || TS (N) || 0
  // The failure handler address is that of the instruction after the outermost tbegin.
  EXPECT_EQ(SimMachine::CODE + 4, T()->_TFHAR.value);
  EXPECT_EQ(1u, T()->htm_transaction_number);
  EXPECT_EQ(1u, T()->_TEXASR.value & 0xFFF);
  EXPECT_EQ(0x2222u, sim.gpr(6));      // the transaction sees its own store
  EXPECT_EQ(0x1111u, sim.load(A, 8));  // memory does not, yet
  EXPECT_EQ(1, M()->num_threads_in_htm_mode);

  ThreadState__Step(T(), 1);
  EXPECT_EQ(SimMachine::CODE + 16, sim.pc());
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(0x4u, sim.cr_field(0));  // TS was T
  EXPECT_EQ(0x2222u, sim.load(A, 8));
  // TDOOMED also reads 1 after a successful commit, so outside a transaction it is no sign of
  // failure.
  EXPECT_EQ(1u, T()->_TDOOMED.value);
  EXPECT_EQ(0, M()->num_threads_in_htm_mode);
  const htm_stats& s = *M()->htm_data->stats;
  EXPECT_EQ(1u, s.tbegin_total);
  EXPECT_EQ(1u, s.tbegin_outer);
  EXPECT_EQ(1u, s.tend_trans_total);
  EXPECT_EQ(1u, s.tend_outer);
  // The commit must empty the footprint, or its lines would take up room in the next transaction.
  EXPECT_EQ(0u, M()->htm_data->caches[0].used_lines);
}

TEST_F(Tm, AbortRollsBackRegistersAndStores) {
  constexpr uint64_t A = SimMachine::DATA;
  sim.store(A, 0x1111, 8);
  sim.set_gpr(3, 0x1234);
  sim.set_gpr(4, A);
  sim.set_gpr(5, 0x2222);
  steps({TBEGIN, li(7, 5), std_(5, 4, 0), tabort(3)}, 4);
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(SimMachine::CODE + 4, sim.pc());  // the failure handler
  EXPECT_EQ(0xAu, sim.cr_field(0));
  // r7 was set to 5 inside the transaction, so 0 shows that the checkpoint was restored.
  EXPECT_EQ(0u, sim.gpr(7));                    // checkpointed value
  EXPECT_EQ(0x1111u, sim.load(A, 8));           // the store vanished
  // RA holds 0x1234; its low byte 0x34 moves to the top of the cause, and bit 0 marks an abort.
  EXPECT_EQ(0x34000001u, cause());              // low byte of RA, abort bit
  EXPECT_TRUE(T()->_TEXASR.value & 0x8000000);  // failure summary
  // The tabort.'s address, with MSR[HV] in bit 62.
  EXPECT_EQ((SimMachine::CODE + 12) | 2, T()->_TFIAR.value);
  EXPECT_EQ(HTM_REASON_TABORT_OR_TRECLAIM, T()->htm_exit_reason_id);
  EXPECT_EQ(0, M()->num_threads_in_htm_mode);
  EXPECT_EQ(0u, sim.load(A + 8, 8));
}

TEST_F(Tm, AbortOutsideTransactionDoesNothing) {
  sim.set_gpr(3, 0x42);
  sim.exec(tabort(3));
  EXPECT_FALSE(sim.interrupted());
  EXPECT_EQ(0u, sim.cr_field(0));
  EXPECT_EQ(0u, T()->_TEXASR.value);
  // The only trace of an abort in state N is this counter.
  EXPECT_EQ(1u, M()->htm_data->stats->tabort_non_trans);
}

TEST_F(Tm, NestingLowersLevelsAndTendouterCommitsAtOnce) {
  steps({TBEGIN, TBEGIN, TBEGIN, TEND, TENDOUTER}, 3);
  EXPECT_EQ(3u, T()->_TEXASR.value & 0xFFF);
  ThreadState__Step(T(), 1);
  EXPECT_EQ(2u, T()->_TEXASR.value & 0xFFF);
  EXPECT_EQ(TS_T, ts());
  // tendouter goes from level 2 straight to 0, where a plain tend. would leave level 1.
  ThreadState__Step(T(), 1);
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(0u, T()->_TEXASR.value & 0xFFF);
}

TEST_F(Tm, NestingBeyondTheLimitFails) {
  // SIM_CTRL bit 1 limits the depth to 3: the fourth tbegin. fails.
  T()->_SIM_CTRL.value = 0x4000000000000000ull;
  steps({TBEGIN, TBEGIN, TBEGIN, TBEGIN}, 4);
  // Going too deep fails the whole transaction, not just the innermost level, and control returns
  // to the outer handler.
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(0x01400000u, cause());
  EXPECT_EQ(SimMachine::CODE + 4, sim.pc());
  EXPECT_EQ(HTM_REASON_MAX_NESTING_DEPTH, T()->htm_exit_reason_id);
}

TEST_F(Tm, TendInSuspendedStateIsABadThing) {
  steps({TBEGIN, TSUSPEND, TEND}, 3);
  // The program interrupt is taken at the tend. itself, so SRR0 holds CODE + 8 and not the next
  // address.
  EXPECT_EQ(0x700u, sim.pc());
  EXPECT_EQ(SimMachine::CODE + 8, sim.srr0());
}

TEST_F(Tm, SuspendedStoreToTheFootprintFailsTheTransactionOnResume) {
  constexpr uint64_t A = SimMachine::DATA + 0x100;
  sim.store(A, 7, 8);
  sim.set_gpr(4, A);
  sim.set_gpr(5, 9);
  // The load puts the line into the footprint, and the thread's own suspended store then conflicts
  // with it. The transaction is doomed at once but stays in S; the failure is handled only when
  // tresume. runs as the fifth step.
  steps({TBEGIN, ld(6, 4, 0), TSUSPEND, std_(5, 4, 0), TRESUME}, 4);
  EXPECT_EQ(TS_S, ts());
  EXPECT_EQ(9u, sim.load(A, 8));  // suspended stores reach memory at once
  EXPECT_EQ(0x01100000u, cause());
  EXPECT_TRUE(T()->htm_tdoomed);
  ThreadState__Step(T(), 1);
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(SimMachine::CODE + 4, sim.pc());
  EXPECT_EQ(0xAu, sim.cr_field(0));
  // The rollback does not undo the suspended store, because it was never part of the transaction.
  EXPECT_EQ(9u, sim.load(A, 8));
}

TEST_F(Tm, FootprintOverflowFailsTheTransaction) {
  // 64 lines of 16 ways: four sets; lines 512 bytes apart share a set (set
  // 1 here; the code's line sits in set 0).
  sim.set_gpr(4, SimMachine::DATA + 128);
  std::vector<uint32_t> words = {TBEGIN};
  for (int i = 0; i < 17; i++) words.push_back(ld(6, 4, i * 512));
  // The words are stored by hand because steps() takes an initializer list and these are built in
  // a loop.
  uint64_t at = SimMachine::CODE;
  for (uint32_t w : words) {
    sim.store(at, w, 4);
    at += 4;
  }
  T()->_PC.value = SimMachine::CODE;
  // Seventeen steps are the tbegin. and 16 loads, which fill all 16 ways of the set. The next load
  // needs a seventeenth way and overflows, though most of the 64 lines are still free.
  for (int i = 0; i < 17; i++) ThreadState__Step(T(), 1);
  EXPECT_EQ(TS_T, ts());
  EXPECT_EQ(17u, M()->htm_data->caches[0].used_lines);  // 16 data lines and the code's
  ThreadState__Step(T(), 1);
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(0x01200000u, cause());
  EXPECT_EQ(0u, M()->htm_data->caches[0].used_lines);
}

TEST_F(Tm, TreclaimRestoresTheCheckpointAndReturnsToN) {
  sim.set_gpr(3, 0x77);
  steps({TBEGIN, li(7, 5), treclaim(3)}, 3);
  EXPECT_EQ(0u, ts());
  // Execution goes on after treclaim. and does not jump to the failure handler, unlike tabort.,
  // although the registers are rolled back just the same.
  EXPECT_EQ(SimMachine::CODE + 12, sim.pc());
  EXPECT_EQ(0x4u, sim.cr_field(0));
  EXPECT_EQ(0u, sim.gpr(7));
  EXPECT_EQ(0x77000001u, cause());
  EXPECT_EQ(0, M()->num_threads_in_htm_mode);
}

TEST_F(Tm, TrechkptInTransactionSuspendsThenRaisesABadThing) {
  steps({TBEGIN, TRECHKPT}, 2);
  EXPECT_EQ(0x700u, sim.pc());
}

TEST_F(Tm, TcheckSetsItsFieldOnly) {
  sim.set_cr(0x50000000);
  sim.exec({TBEGIN, tcheck(3)});
  EXPECT_EQ(0x4u, sim.cr_field(3));  // not doomed, T
  // Field 0 was 5 before, so the 0 comes from tbegin. and also shows that tcheck left the field
  // alone.
  EXPECT_EQ(0u, sim.cr_field(0));    // from the tbegin.
}

TEST_F(Tm, ConditionalAborts) {
  struct Case {
    const char* what;
    uint32_t word;
    uint64_t a, b;
    bool aborts;
  };
  // The word forms compare only the low 32 bits: 5 equals 5 in the first row, while the doubleword
  // form sees different values and does not abort. 0xFFFFFFFF is -1 when signed, so less than 1,
  // but the largest value when unsigned. The immediate 0x1F is sign-extended to -1.
  const Case cases[] = {
      {"wc equal low words", tabortwc(4, 3, 4), 0x100000005ull, 0x200000005ull, true},
      {"wc signed less", tabortwc(0x10, 3, 4), 0xFFFFFFFFull, 1, true},
      {"wc unsigned less fails", tabortwc(0x02, 3, 4), 0xFFFFFFFFull, 1, false},
      {"wci against -1", tabortwci(4, 3, 0x1F), 0xFFFFFFFFull, 0, true},
      {"dc equal words differ", tabortdc(4, 3, 4), 0x100000005ull, 0x200000005ull, false},
      {"dc unsigned greater", tabortdc(1, 3, 4), 2, 1, true},
  };
  for (const Case& c : cases) {
    SetUp();
    sim.set_gpr(3, c.a);
    sim.set_gpr(4, c.b);
    steps({TBEGIN, c.word}, 2);
    EXPECT_EQ(c.aborts ? 0u : TS_T, ts()) << c.what;
    if (c.aborts) {
      // These aborts carry no code, so the cause is just the abort bit.
      EXPECT_EQ(1u, cause()) << c.what;
    }
    TearDown();
  }
}

TEST_F(Tm, DisabledByControlBitOrFacility) {
  for (uint32_t w :
       {TBEGIN, TEND, tabort(0), tcheck(0), TSUSPEND, TRESUME, treclaim(0), TRECHKPT}) {
    // Each word must start without the interrupt raised by the one before it, and SetUp resets the
    // machine for that.
    SetUp();
    T()->_SIM_CTRL.value = SIM_CTRL_TM_disable;
    sim.exec(w);
    EXPECT_TRUE(sim.interrupted()) << std::hex << w;
    EXPECT_EQ(0u, ts());
  }
  // Without MSR[TM] a TM instruction is a facility-unavailable interrupt.
  SetUp();
  sim.set_msr(sim.msr() & ~MSR_TM);
  sim.exec(TBEGIN);
  EXPECT_EQ(0xF60u, sim.pc());
  EXPECT_EQ(0u, ts());
}

TEST_F(Tm, StatusOffFailsTbeginAtOnce) {
  global_htm_status = 0;
  sim.exec(TBEGIN);
  // The status is global and SetUp does not touch it, so it is restored before any check;
  // otherwise later tests would see their tbegin. fail.
  global_htm_status = 1;
  EXPECT_EQ(0u, ts());
  // tbegin. itself reports the failure in CR0, with the same value 0xA that a rolled-back
  // transaction leaves there.
  EXPECT_EQ(0xAu, sim.cr_field(0));
  EXPECT_EQ(0x01100000u, cause());
}

TEST_F(Tm, RollbackCommandRefusesWhileAThreadIsSuspended) {
  // Only two of the three words run here, which leaves the thread suspended for the first rollback
  // attempt.
  steps({TBEGIN, TSUSPEND, TRESUME}, 2);
  // The refusal returns 0 and changes nothing. After the tresume. the same call returns 1, and the
  // cause passed in ends up in TEXASR.
  EXPECT_EQ(0, htm_rollback_all_transactions(M(), 0x80000));
  EXPECT_EQ(TS_S, ts());
  ThreadState__Step(T(), 1);
  EXPECT_EQ(1, htm_rollback_all_transactions(M(), 0x80000));
  EXPECT_EQ(0u, ts());
  EXPECT_EQ(0x00080000u, cause());
  EXPECT_EQ(SimMachine::CODE + 4, sim.pc());
}

TEST_F(Tm, DcbzInTransactionZeroesTheLineAtCommit) {
  constexpr uint64_t A = SimMachine::DATA + 0x400;
  // The whole 128-byte line gets a non-zero pattern, so a dcbz that cleared only part of it would
  // show.
  for (int i = 0; i < 128; i += 8) sim.store(A + i, 0x5A5A5A5A5A5A5A5Aull, 8);
  sim.set_gpr(4, A);
  const uint32_t DCBZ = 0x7C0007EC | 4 << 11;  // dcbz 0,r4
  // The load at offset 64 reads the middle of the line, so the transaction must see zeros beyond
  // the first doubleword too.
  steps({TBEGIN, DCBZ, ld(6, 4, 64), TEND}, 3);
  EXPECT_EQ(TS_T, ts());
  EXPECT_EQ(0u, sim.gpr(6));                              // the transaction sees zeros
  EXPECT_EQ(0x5A5A5A5A5A5A5A5Aull, sim.load(A + 64, 8));  // memory does not
  ThreadState__Step(T(), 1);
  EXPECT_EQ(0u, ts());
  for (int i = 0; i < 128; i += 8) EXPECT_EQ(0u, sim.load(A + i, 8)) << i;
}

}  // namespace

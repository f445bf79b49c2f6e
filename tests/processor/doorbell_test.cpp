// Doorbell messages between threads, and their delivery.
#include "exception_test_util.h"

using namespace exc_test;

extern "C" {
EXEStatus semantic_msgsnd(IOPDesc* iop);
EXEStatus semantic_msgsndp(IOPDesc* iop);
EXEStatus semantic_msgsndu(IOPDesc* iop);
EXEStatus semantic_msgclrp(IOPDesc* iop);
EXEStatus semantic_msgclr(IOPDesc* iop);
}

namespace {
constexpr uint64_t DOORBELL = 5ull << 27;
// The X-form word of a message instruction with RB = r4.
uint32_t word(uint32_t xo) { return 0x7C000000u | (4u << 11) | (xo << 1); }

struct Doorbells : Machine {
  explicit Doorbells(int threads = 4, int cores = 1) : Machine(threads, cores) {
    int pir = 0;
    for (ProcessorState* P : tm->cores)
      for (uint32_t i = 0; i < P->num_threads; ++i) {
        ThreadState* t = &P->smt_threads[i];
        cell_set_masked(t->_PIR, (uint64_t)(0x40 + pir++));
        set_msr(t, HYPERVISOR);
        set_pc(t, 0x1000);
      }
  }
};
}  // namespace

TEST(Doorbell, PrivilegedDoorbellSetsAndClearsDpdes) {
  Doorbells m;
  ThreadState* sender = m.T(0);
  ThreadState* target = m.T(2);
  Insn snd(sender, "msgsndp", X_form, word(142));
  sender->_gpr[4].value = DOORBELL | 2;
  EXPECT_EQ(semantic_msgsndp(&snd.iop), EXE_SUCCESS);
  EXPECT_EQ(sender->_PC.value, 0x1004u);
  EXPECT_EQ(m.P()->_DPDES.value & 0x4, 0x4u);
  EXPECT_NE(SearchException(target, EXCPT_P_DBELL), nullptr);
  EXPECT_EQ(queue_length(sender), 0);

  // EE off: it stays queued; EE on: delivered through SRR0/SRR1, and the DPDES bit goes.
  Insn tin(target);
  Current cur(target, &tin.iop);
  set_msr(target, GUEST_KERNEL);
  EXPECT_EQ(DeliverException(&tin.iop), 0);
  set_msr(target, GUEST_KERNEL | EE);
  EXPECT_EQ(DeliverException(&tin.iop), EXCPT_P_DBELL);
  EXPECT_EQ(target->_SRR0.value, 0x1000u);
  EXPECT_EQ(target->_PC.value, 0xA00u);
  EXPECT_EQ(m.P()->_DPDES.value & 0x4, 0u);

  // msgclrp on the target withdraws a pending one; with nothing pending DPDES is left alone.
  set_msr(target, HYPERVISOR);
  set_pc(target, 0x1000);
  EXPECT_EQ(semantic_msgsndp(&snd.iop), EXE_SUCCESS);
  Insn clr(target, "msgclrp", X_form, word(174));
  target->_gpr[4].value = DOORBELL;
  EXPECT_EQ(semantic_msgclrp(&clr.iop), EXE_SUCCESS);
  EXPECT_EQ(queue_length(target), 0);
  EXPECT_EQ(m.P()->_DPDES.value & 0x4, 0u);
  cell_set_masked(m.P()->_DPDES, 0x4);
  EXPECT_EQ(semantic_msgclrp(&clr.iop), EXE_SUCCESS);
  EXPECT_EQ(m.P()->_DPDES.value, 0x4u);
}

TEST(Doorbell, HypervisorDoorbellScopes) {
  Doorbells m(2, 2);
  ThreadState* sender = m.T(0, 0);
  Insn snd(sender, "msgsnd", X_form, word(206));
  sender->_gpr[4].value = DOORBELL | (3ull << 25) | 0x40;  // every thread, the sender included
  EXPECT_EQ(semantic_msgsnd(&snd.iop), EXE_SUCCESS);
  for (int c = 0; c < 2; ++c)
    for (int t = 0; t < 2; ++t) EXPECT_NE(SearchException(m.T(t, c), EXCPT_H_DBELL), nullptr);
  EXPECT_EQ(semantic_msgsnd(&snd.iop), EXE_SUCCESS);  // no second record anywhere
  EXPECT_EQ(queue_length(m.T(1, 1)), 1);

  // A tag that matches no thread does nothing and still succeeds.
  set_pc(sender, 0x1000);
  sender->_gpr[4].value = DOORBELL | 0x7777;
  EXPECT_EQ(semantic_msgsnd(&snd.iop), EXE_SUCCESS);
  EXPECT_EQ(sender->_PC.value, 0x1004u);

  // Only the thread with the tag, by scope 0.
  Insn clr(m.T(1, 1), "msgclr", X_form, word(238));
  m.T(1, 1)->_gpr[4].value = DOORBELL;
  EXPECT_EQ(semantic_msgclr(&clr.iop), EXE_SUCCESS);
  EXPECT_EQ(queue_length(m.T(1, 1)), 0);
  sender->_gpr[4].value = DOORBELL | 0x43;
  semantic_msgsnd(&snd.iop);
  EXPECT_EQ(queue_length(m.T(1, 1)), 1);
}

TEST(Doorbell, PrivilegeAndTransactionRules) {
  Doorbells m;
  ThreadState* T = m.T(0);
  Insn snd(T, "msgsnd", X_form, word(206));
  T->_gpr[4].value = DOORBELL | 0x41;
  set_msr(T, GUEST_KERNEL);
  m.P()->options[PO_NIVRA_UNKNOWN_SPR_BIT10] = 0;
  EXPECT_EQ(semantic_msgsnd(&snd.iop), EXE_FAILURE);
  ASSERT_NE(snd.iop.exception, nullptr);
  EXPECT_EQ(snd.iop.exception->subtype, EST_218);
  Discard_Instruction_Bound_Exceptions(&snd.iop, 0);

  Insn sndu(T, "msgsndu", X_form, word(78));
  set_msr(T, HYPERVISOR);  // HV without S
  EXPECT_EQ(semantic_msgsndu(&sndu.iop), EXE_FAILURE);
  Discard_Instruction_Bound_Exceptions(&sndu.iop, 0);

  // In a transaction nothing is sent, but the instruction completes.
  set_msr(T, HYPERVISOR | 0x0000000400000000ull);
  set_pc(T, 0x1000);
  EXPECT_EQ(semantic_msgsnd(&snd.iop), EXE_SUCCESS);
  EXPECT_EQ(queue_length(m.T(1)), 0);
  EXPECT_EQ(T->_PC.value, 0x1004u);

  // msgsndp from a guest without the HFSCR facility bit.
  Insn sndp(T, "msgsndp", X_form, word(142));
  set_msr(T, GUEST_KERNEL);
  cell_set_masked(T->_HFSCR, 0);
  EXPECT_EQ(semantic_msgsndp(&sndp.iop), EXE_FAILURE);
  ASSERT_NE(sndp.iop.exception, nullptr);
  EXPECT_EQ(sndp.iop.exception->type, EXCPT_HYPER_FACILITY_UNAVAILABLE);
  EXPECT_EQ(sndp.iop.exception->HFSCR, 10u);
}

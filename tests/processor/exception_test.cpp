// Exception records, the type and subtype tables, pools, attaching, flushing,
// scheduling and withdrawal.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "exception_test_util.h"
#include "memory/translate.h"

using namespace exc_test;

// The lookups answer for every row of the tables and for nothing outside
// them, and the exported tables hold every row; no two types share
// a name (the name is how messages and commands tell them apart).
TEST(ExceptionTables, LookupsCoverEveryRowAndNothingElse) {
  // No Machine is created in this test, and its constructor is what builds these tables for the
  // other tests, so they are built here first.
  Init_ExceptionStructures();
  std::set<std::string> names;
  for (int t = 0; t < EXCPT_LAST; ++t) {
    const char* name = Exception_Type_Name(t);
    ASSERT_NE(name, nullptr) << "type " << t;
    // insert() returns false in .second when the name is already in the set, which is how a name
    // shared by two types shows up.
    EXPECT_TRUE(names.insert(name).second) << "type " << t << " repeats the name " << name;
    EXPECT_STREQ(ExceptionInfo[t].name, name) << "type " << t;
    EXPECT_EQ(ExceptionInfo[t].vector, ExceptionInterruptAddress(t)) << "type " << t;
  }
  // These are the two neighbours of the valid range 0 to EXCPT_LAST - 1. The lookups must refuse
  // them with null or 0 instead of indexing past the tables.
  for (int t : {-1, (int)EXCPT_LAST}) {
    EXPECT_EQ(Exception_Type_Name(t), nullptr) << t;
    EXPECT_EQ(ExceptionInterruptAddress(t), 0u) << t;
  }
  // The loop starts at 1 because subtype 0 has no text; the last loop of the test expects null for
  // it.
  for (int s = 1; s < EST_LAST; ++s) {
    ASSERT_NE(est_string(s), nullptr) << "subtype " << s;
    EXPECT_EQ(est_table[s], est_string(s)) << "subtype " << s;
  }
  for (int s : {-1, 0, (int)EST_LAST}) EXPECT_EQ(est_string(s), nullptr) << s;
}

// The records are plain locals, so neither a machine nor a pool is needed. A subtype that has a
// text supplies the whole name; without one the name is the type's, followed by the reason in
// parentheses, and a null reason leaves the parentheses out.
TEST(ExceptionTables, ExceptionNameAndBitTexts) {
  PowerPCException e{};
  e.type = EXCPT_DATA_STORAGE_KEY;
  e.subtype = EST_249;
  EXPECT_STREQ(Exception_Name(&e), "DSI: Storage Key");
  e = PowerPCException{};
  e.type = EXCPT_SYSTEM_CALL;
  e.why = "Syscall";
  EXPECT_STREQ(Exception_Name(&e), "SYSTEM_CALL (Syscall)");
  e.why = nullptr;
  EXPECT_STREQ(Exception_Name(&e), "SYSTEM_CALL");

  e = PowerPCException{};
  e.setDSISR = 1;
  // DSISR bits are numbered from 32 at the top of the 32-bit word. 0x42000000 is 0x40000000 (bit
  // 33) plus 0x02000000 (bit 38), and bit 38 is not listed, so the text is "33". On its own bit 38
  // gives "no_bits".
  e.DSISR = 0x42000000;
  EXPECT_STREQ(ExceptionTypeStr(&e), "33");
  e.DSISR = 0x02000000;
  EXPECT_STREQ(ExceptionTypeStr(&e), "no_bits");
  e.DSISR = 0x48000000;
  EXPECT_STREQ(ExceptionTypeStr(&e), "33,36");
  // With setDSISR off the text comes from exceptionTypeBits. Adjacent bits are joined into a
  // range: 0x81C0000 has bit 36 and bits 43, 44 and 45, which gives "36,43:45". Zero and a value
  // with no listed bit have different texts.
  e.setDSISR = 0;
  for (auto [bits, text] : std::vector<std::pair<uint64_t, const char*>>{{0, "Not_Supported"},
                                                                         {0x81C0000, "36,43:45"},
                                                                         {0x40100000, "33,43"},
                                                                         {0x123, "no_bits"}}) {
    e.exceptionTypeBits = bits;
    EXPECT_STREQ(ExceptionTypeStr(&e), text);
  }
}

// The refined priority is the base shifted left by eight bits with a finer rank in the low byte:
// 0x309 becomes 0x30907 for EST_248, and 0x30D becomes 0x30D00 where there is no finer rank.
TEST(ExceptionTables, PriorityRefinementOfTheModel) {
  Machine m;
  ThreadState* T = m.T();
  struct Case {
    PowerPCExceptionType type;
    exception_subtype subtype;
    int32_t refined, base;
  };
  for (Case c : {Case{EXCPT_DATA_STORAGE, EST_248, 0x30907, 0x309},
                 Case{EXCPT_DATA_STORAGE_KEY, EST_249, 0x30708, 0x307},
                 Case{EXCPT_ALIGNMENT, EST_NONE, 0x30D00, 0x30D},
                 Case{EXCPT_EXTERNAL, EST_NONE, 0x45000, 0x450}}) {
    // The fixture sets the processor type to NIVRA, so the priority stored at creation is the
    // refined one. Changing the type afterwards affects only what Exception_Priority computes
    // anew.
    PowerPCException* e = New_Thread_Exception(T, c.type, c.subtype);
    EXPECT_EQ(e->priority, c.refined);
    m.P()->processor_type = 0;
    EXPECT_EQ(Exception_Priority(e), c.base);
    // The type is put back because the next record in the loop takes its priority from it when it
    // is created.
    m.P()->processor_type = ProcType_NIVRA;
    FreeException(e, __FILE__, __LINE__);
  }
  // The model functions can be called directly with a base priority. This one moves a program
  // exception with EST_218 from 0x304 ahead to 0x301 and leaves it alone without a subtype.
  EXPECT_EQ(Quillet_exception_priority(0x304, EXCPT_PROGRAM, EST_218), 0x301);
  EXPECT_EQ(Quillet_exception_priority(0x304, EXCPT_PROGRAM, EST_NONE), 0x304);
  EXPECT_EQ(Lumet_exception_priority(0x309, EXCPT_DATA_STORAGE, EST_248), 0x30907);
}

TEST(ExceptionPools, RecordsAreRecycledThroughTheOwnersList) {
  Machine m(2);
  ThreadState* T0 = m.T(0);
  ThreadState* T1 = m.T(1);
  PowerPCException* a = New_Thread_Exception(T0, EXCPT_DECREMENTER, EST_NONE);
  EXPECT_EQ(a->exception_T, T0);
  // A fresh record holds all ones in both fields, not zero, which is a possible address.
  EXPECT_EQ(a->PC_at_time_of_interrupt, ~0ull);
  EXPECT_EQ(a->MSR_at_time_of_interrupt, ~0ull);
  FreeException(a, __FILE__, __LINE__);
  EXPECT_EQ(T0->Free_Exception_Pool_Thead_T, a);
  // The new type differs from the freed one: a record is recycled whatever it was used for before.
  EXPECT_EQ(New_Thread_Exception(T0, EXCPT_EXTERNAL, EST_NONE),
            a);  // the thread reuses its own record
  FreeException(a, __FILE__, __LINE__);

  // A record without an owner goes to the global pool and serves any thread whose list is empty.
  PowerPCException* g = GetException(nullptr);
  FreeException(g, __FILE__, __LINE__);
  // If this thread had a free record of its own, the next call could take that one and the check
  // on the global pool would prove nothing.
  ASSERT_EQ(T1->Free_Exception_Pool_Thead_T, nullptr);
  PowerPCException* b = New_Thread_Exception(T1, EXCPT_DECREMENTER, EST_NONE);
  EXPECT_EQ(b, g);
  EXPECT_EQ(b->exception_T, T1);
  FreeException(b, __FILE__, __LINE__);
}

// The external and decrementer records tie, so the one scheduled first stays ahead. The system
// reset is scheduled last and still goes to the head.
TEST(ExceptionQueue, EqualPrioritiesKeepSchedulingOrder) {
  Machine m;
  ThreadState* T = m.T();
  PowerPCException* first = New_Thread_Exception(T, EXCPT_EXTERNAL, EST_NONE);
  PowerPCException* second = New_Thread_Exception(T, EXCPT_DECREMENTER, EST_NONE);
  PowerPCException* urgent = New_Thread_Exception(T, EXCPT_SYSTEM_RESET, EST_NONE);
  ScheduleException(T, first, "a");
  ScheduleException(T, second, "b");
  ScheduleException(T, urgent, "c");
  ASSERT_EQ(queue_length(T), 3);
  EXPECT_EQ(T->active_interrupt_queue.head, urgent);
  EXPECT_EQ(urgent->_next, first);
  EXPECT_EQ(first->_next, second);
  // Taking a record out of the middle has to repair two links, the _next of the one before and the
  // _prev of the one after.
  UnScheduleException(T, first, "test");
  EXPECT_EQ(urgent->_next, second);
  EXPECT_EQ(second->_prev, urgent);
  // Unscheduling only unlinks the record. It still belongs to the caller, who has to free it.
  FreeException(first, __FILE__, __LINE__);
}

TEST(ExceptionQueue, UnschedulingARecordNotQueuedReportsAndChangesNothing) {
  Machine m;
  ThreadState* T = m.T();
  PowerPCException* q = New_Thread_Exception(T, EXCPT_EXTERNAL, EST_NONE);
  PowerPCException* stray = New_Thread_Exception(T, EXCPT_DECREMENTER, EST_NONE);
  ScheduleException(T, q, "q");
  // Clears the stop flags, so that the error flag tested below can come only from the bad call.
  Start_The_Simulation();
  UnScheduleException(T, stray, "test");
  EXPECT_TRUE(stop_simulation & STOP_SIM_ERROR);
  EXPECT_EQ(T->active_interrupt_queue.head, q);
  EXPECT_EQ(queue_length(T), 1);
  // The stray record never entered the queue, so the machine's teardown would not find it there.
  FreeException(stray, __FILE__, __LINE__);
  Start_The_Simulation();
}

// Every order of raising gives the same flushed record: the first by priority.
TEST(ExceptionQueue, FlushSchedulesTheHighestPriorityInEveryRaisingOrder) {
  Machine m;
  ThreadState* T = m.T();
  set_msr(T, GUEST_KERNEL);
  struct Kind {
    PowerPCExceptionType type;
    exception_subtype subtype;
  };
  // std::next_permutation returns false after the last permutation in sorted order, so the list
  // must start sorted for the loop to visit all 24 orders.
  std::vector<int> order = {0, 1, 2, 3};
  const Kind kinds[] = {{EXCPT_ALIGNMENT, EST_015},
                        {EXCPT_DATA_STORAGE, EST_248},
                        {EXCPT_DATA_STORAGE_KEY, EST_249},
                        {EXCPT_PROGRAM, EST_219}};
  do {
    // Each order gets a new instruction record, so nothing attached in one pass is seen by the
    // next.
    Insn in(T);
    for (int i : order)
      Take_Care_Of_Exception(
          &in.iop, New_Instruction_Exception(&in.iop, kinds[i].type, kinds[i].subtype), nullptr);
    // Attached in priority order.
    int n = 0;
    // The loop counts links, not records: four attached records have three links. It stops at the
    // last record, which has no successor to compare with.
    for (PowerPCException* e = in.iop.exception; e && e->_next; e = e->_next, ++n)
      EXPECT_LE(e->priority, e->_next->priority);
    EXPECT_EQ(n, 3);
    // The flush moves the winner to the thread's queue and empties the instruction's list, so the
    // three losers are dropped.
    FlushException(&in.iop);
    EXPECT_EQ(in.iop.exception, nullptr);
    ASSERT_EQ(queue_length(T), 1);
    EXPECT_EQ(T->active_interrupt_queue.head->type,
              EXCPT_PROGRAM);  // 0x304 before 0x307, 0x309, 0x30D
    // The winner is removed before the next order is tried, otherwise the queue would hold two
    // records and the length check would fail.
    RemoveException(T, T->active_interrupt_queue.head);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(ExceptionQueue, AddressOrderAndWrapAround) {
  Machine m;
  ThreadState* T = m.T();
  m.P()->options[PO_EXCEPTION_ADDRESS_OVERRIDES_PRIORITY] = 1;
  Insn in(T, "lwz");
  PowerPCException* low = New_Instruction_Exception(&in.iop, EXCPT_ALIGNMENT, EST_015);
  PowerPCException* high = New_Instruction_Exception(&in.iop, EXCPT_DATA_STORAGE, EST_248);
  // With these two addresses the access starts 16 bytes below the top of the address space and
  // continues at its bottom, so the numerically larger address is the one reached first.
  low->exception_address = 0x10;
  high->exception_address = 0xFFFFFFFFFFFFFFF0ull;
  low->exception_address_set = high->exception_address_set = 1;
  // The access wrapped past the top: the record at the top of the space comes first.
  EXPECT_FALSE(Exception_Orders_Before(&in.iop, low, high));
  EXPECT_TRUE(Exception_Orders_Before(&in.iop, high, low));
  high->exception_address = 0x2000;
  EXPECT_TRUE(Exception_Orders_Before(&in.iop, low, high));  // the lower address wins over priority
  m.P()->options[PO_EXCEPTION_ADDRESS_OVERRIDES_PRIORITY] = 0;
  // With the option off the addresses are ignored and priority decides: data storage (0x309) goes
  // before alignment (0x30D).
  EXPECT_FALSE(Exception_Orders_Before(&in.iop, low, high));
  // The two records were compared but never attached to the instruction, so its destructor does
  // not release them.
  FreeException(low, __FILE__, __LINE__);
  FreeException(high, __FILE__, __LINE__);
}

TEST(ExceptionQueue, DuplicatesAreDroppedAndAnEmptyFlushDoesNothing) {
  Machine m;
  ThreadState* T = m.T();
  Insn in(T);
  // No exception has been raised yet, so the flush sees an empty list and must leave the thread's
  // queue alone.
  FlushException(&in.iop);
  EXPECT_EQ(queue_length(T), 0);
  interrupt_TrapInstruction(&in.iop);
  // The same trap is raised again on the same instruction. The first record stays and has no
  // successor.
  interrupt_TrapInstruction(&in.iop);
  ASSERT_NE(in.iop.exception, nullptr);
  EXPECT_EQ(in.iop.exception->_next, nullptr);
}

// A thread that is torn down with records still queued releases them (the
// sanitizer build reports a leak or a use after free otherwise).
TEST(ExceptionQueue, TeardownReclaimsQueuedRecords) {
  // The machine is held by pointer so that the test can choose when it is destroyed.
  auto m = std::make_unique<Machine>(2);
  ThreadState* T = m->T(1);
  Raise_Persistent_External(T);
  interrupt_SystemReset(T);
  Insn in(T);
  interrupt_TrapInstruction(&in.iop);
  FlushException(&in.iop);
  EXPECT_EQ(queue_length(T), 3);
  Reclaim_Thread_Exceptions(T);
  EXPECT_EQ(queue_length(T), 0);
  // The thread also refers to the persistent record outside the queue. That pointer has to be
  // cleared with it, or it would be left pointing at a released record.
  EXPECT_EQ(T->persistent_exceptions[0], nullptr);
  interrupt_SystemReset(T);  // still queued when the machine goes
  m.reset();
}

// Queued in every order, the records are delivered by priority.
TEST(ExceptionQueue, DeliveryOrderIsIndependentOfSchedulingOrder) {
  using Raise = void (*)(ThreadState*);
  const std::vector<std::pair<Raise, int>> sources = {
      {interrupt_System_Error, EXCPT_SYSTEM_ERROR},
      {interrupt_IPI, EXCPT_EXTERNAL},
      {interrupt_HV_Virtualization, EXCPT_HV_VIRTUALIZATION},
      {interrupt_SystemReset, EXCPT_SYSTEM_RESET}};
  // This is the order by priority, which differs on purpose from the order of the sources above.
  const std::vector<int> expected = {EXCPT_SYSTEM_RESET, EXCPT_HV_VIRTUALIZATION, EXCPT_EXTERNAL,
                                     EXCPT_SYSTEM_ERROR};
  std::vector<int> order = {0, 1, 2, 3};
  Machine m;
  ThreadState* T = m.T();
  Insn in(T);
  Current cur(T, &in.iop);
  do {
    for (int i : order) sources[(size_t)i].first(T);
    std::vector<int> delivered;
    for (int k = 0; k < 4; ++k) {
      // Each delivery changes the MSR and the PC. Without EE turned on again, the remaining
      // external interrupts could be held back instead of being delivered in their turn.
      set_msr(T, GUEST_KERNEL | EE);
      set_pc(T, 0x1000);
      delivered.push_back(DeliverException(&in.iop));
    }
    EXPECT_EQ(delivered, expected);
    EXPECT_EQ(queue_length(T), 0);
  } while (std::next_permutation(order.begin(), order.end()));
}

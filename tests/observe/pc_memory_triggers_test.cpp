// PC, real-PC and memory triggers on a small machine record: lookup and firing
// order, the once-per-instruction rule, the sorted memory-trigger list with its
// merged records, and the overlap test of an access.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "processor/iop_desc.h"
#include "foundation/base_object.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/triggers.h"
#include "processor/thread_state.h"

// What the translator was told (observe_env_stub.cpp).
extern std::string observe_env_calls;

namespace {

// One callback call as record saw it, in the order the calls came, so a test can check both what
// fired and what it was told.
struct Hit {
  std::string tag;
  uint64_t address;
  int length;
  int effective;
  uint64_t value;
};
std::vector<Hit> hits;

// Reads data as a C string, so a trigger that uses it must pass one. The result 7 differs from the
// 0 and 1 that the checks answer themselves, so a 7 from a check can only have come from this
// callback.
int record(void* data, ThreadState*, uint64_t address, int length, int effective, uint64_t value) {
  hits.push_back({static_cast<const char*>(data), address, length, effective, value});
  return 7;
}

// Two threads on one machine, so tests can tell rules kept per thread from rules kept per machine.
// Each test starts with a fresh trigger table.
struct PcMemoryTriggers : ::testing::Test {
  GenericMachine M{};
  ThreadState T{}, T2{};
  char name[8] = "m1";
  void SetUp() override {
    // hits is a global that outlives the fixture, so the last test's hits have to go first.
    hits.clear();
    M.name = name;
    M.triggerTable = Triggers_Init();
    T.M = T2.M = &M;
    T.obj_id = (int32_t)BaseObject__New("trig_t0", BO_THREAD, &T);
    T2.obj_id = (int32_t)BaseObject__New("trig_t1", BO_THREAD, &T2);
  }
  void TearDown() override {
    // The table goes while both thread objects still exist; the ids are given back only after
    // that.
    Triggers_Quit(&M);
    BaseObject__Delete((uint32_t)T.obj_id);
    BaseObject__Delete((uint32_t)T2.obj_id);
  }
  // Joins the tags in firing order: "ba" means b fired first, then a.
  std::string tags() {
    std::string s;
    for (auto& h : hits) s += h.tag;
    return s;
  }
  // A snapshot of the record pointers in list order. Take a new one after a removal, since a
  // deleted record would leave a dangling pointer in the old one.
  std::vector<Memory_Trigger*> list() {
    std::vector<Memory_Trigger*> v;
    for (Memory_Trigger* r = Trigger_Memory__First(&M); r; r = Trigger_Memory__Next(&M, r))
      v.push_back(r);
    return v;
  }
  // A store by thread T at an instruction number, real addresses.
  int store(uint64_t address, int length, uint64_t number, ThreadState* t = nullptr) {
    // The flags passed below are 0 for a real address, 1 for a store and a last 1 to fire rather
    // than only ask. The thread's own obj_id goes along, so that the once-only rule can tell T
    // from T2.
    ThreadState* th = t ? t : &T;
    return Trigger_Memory__Check_Addr(&M, th, address, length, 0, 1, th->obj_id, number, 1);
  }
};

// Arrays of their own, not literals: they convert to the void* callback data without a cast, and
// each has its own address, so a test can compare cb_data by pointer.
char A[] = "a", B[] = "b", C[] = "c";

TEST_F(PcMemoryTriggers, NewestOfTwoPcTriggersFiresAndTheOlderAfterItsRemoval) {
  EXPECT_EQ(Trigger_PC__Find(&M, 0x1000, &T, 1), 0);
  Trigger_PC__Add(&M, 0x1000, record, A);
  Trigger_PC__Add(&M, 0x1000, record, B);
  std::string listed;
  // The walk goes in the order of adding, while a lookup prefers the newest entry; the two orders
  // are opposite on purpose here.
  for (PC_TriggerEntry* e = Trigger_PC__First(&M); e; e = Trigger_PC__Next(&M, e))
    listed += static_cast<const char*>(e->tevent.cb_data);
  EXPECT_EQ(listed, "ab");
  EXPECT_EQ(Trigger_PC__Find(&M, 0x1000, &T, 1), 1);
  EXPECT_EQ(tags(), "b");
  // Removal takes the newest entry at the address and only unlinks it. The caller then owns it,
  // can still read it, and has to delete it.
  PC_TriggerEntry* removed = Trigger_PC__Remove(&M, 0x1000);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->tevent.cb_data, B);
  Trigger_PC__Delete(removed);
  // The first firing was at instruction number 0. Moving on to 1 keeps the once-per-instruction
  // rule from holding back the older trigger.
  T.Instruction_Number = 1;
  Trigger_PC__Find(&M, 0x1000, &T, 1);
  EXPECT_EQ(tags(), "ba");
  EXPECT_EQ(M.triggerTable->numberOfPCTriggers, 1u);
  EXPECT_EQ(Trigger_PC__Remove(&M, 0x2000), nullptr);
}

TEST_F(PcMemoryTriggers, PcTriggerFiresOncePerThreadAndInstructionNumber) {
  Trigger_PC__Add(&M, 0x1000, record, A);
  // Both threads stand at the same number, so a firing on T2 shows that the rule is kept for each
  // thread and not for the number alone.
  T.Instruction_Number = T2.Instruction_Number = 5;
  T._PC.value = 0x1000;
  // This entry point takes the address from the thread's _PC, where Trigger_PC__Find is given it.
  Check_For_Triggers_Before_Next_Instr_T(&T);
  Check_For_Triggers_Before_Next_Instr_T(&T);  // a resumed run at the same instruction
  EXPECT_EQ(T.RA_TriggeredByEA, 0x1000u);
  Trigger_PC__Find(&M, 0x1000, &T2, 1);  // another thread fires on its own
  // One hit from the two checks on T and one from T2.
  EXPECT_EQ(hits.size(), 2u);
  T.Instruction_Number = 6;
  Check_For_Triggers_Before_Next_Instr_T(&T);
  EXPECT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].address, 0x1000u);
  EXPECT_EQ(hits[0].length, 4);
  EXPECT_EQ(hits[0].effective, 1);
  // Without firing only presence is answered.
  EXPECT_EQ(Trigger_PC__Find(&M, 0x1000, &T2, 0), 1);
  // T2 has already fired at number 5, yet the query above still answers 1: the once-only rule
  // limits firing, not presence.
  EXPECT_EQ(hits.size(), 3u);
}

TEST_F(PcMemoryTriggers, PageOffsetQueriesAndClearAll) {
  Trigger_PC__Clear_All(&M);  // never had a trigger
  EXPECT_EQ(Trigger_Has_PC_and_EA(&M, 0x1234), 0);
  Trigger_PC__Add(&M, 0x7000123, record, A);
  EXPECT_EQ(Trigger_Has_PC_and_EA(&M, 0x123), 1);
  // Only the low 12 bits count: 0xFFFF0000123 and the trigger's 0x7000123 both end in 0x123, so a
  // far-off address matches. 0x7000124 ends in 0x124 and does not.
  EXPECT_EQ(Trigger_Has_PC_and_EA(&M, 0xFFFF0000123ull), 1);
  EXPECT_EQ(Trigger_Has_PC_and_EA(&M, 0x7000124), 0);
  // Here the bits outside the mask count. 0x7000FFF and 0x7000123 both lie on page 0x7000000;
  // 0x7001123 has the trigger's offset but lies on page 0x7001000.
  EXPECT_EQ(Trigger_PC__Find_OnPage(&M, 0x7000FFF, 0xFFF), 1);
  EXPECT_EQ(Trigger_PC__Find_OnPage(&M, 0x7001123, 0xFFF), 0);
  Trigger_PC__Clear_All(&M);
  EXPECT_EQ(M.triggerTable->numberOfPCTriggers, 0u);
  EXPECT_EQ(Trigger_PC__Search(&M, 0x7000123), nullptr);
  EXPECT_EQ(Trigger_PC__First(&M), nullptr);
}

TEST_F(PcMemoryTriggers, RealPcTriggerAnswersCallbackResultOnlyWhenItFires) {
  EXPECT_EQ(Trigger_RealPC__Find_And_Doit(&M, &T, 0x5000), 0);
  Trigger_RealPC__Add(&M, 0x5000, record, A);
  // Gives the thread a number that the once-only rule can remember for the two calls that follow.
  T.Instruction_Number = 9;
  EXPECT_EQ(Trigger_RealPC__Find_And_Doit(&M, &T, 0x5000), 7);
  EXPECT_EQ(Trigger_RealPC__Find_And_Doit(&M, &T, 0x5000), 0);  // already fired at 9
  // The next word has no trigger; the match is on the exact address.
  EXPECT_EQ(Trigger_RealPC__Find_And_Doit(&M, &T, 0x5004), 0);
  EXPECT_EQ(tags(), "a");
  EXPECT_EQ(Trigger_PC__Search(&M, 0x5000), nullptr);  // tables are apart
}

TEST_F(PcMemoryTriggers, EqualMemoryTriggersShareOneRecord) {
  Memory_Trigger* r1 = Trigger_Memory__Add(&M, 0x100, 0x1FF, 0, MEMTRIGGER_ON_STORE, record, A);
  // Range, address kind, access kind, callback and data are all the same, so this adds a reference
  // and not a second record.
  Memory_Trigger* r2 = Trigger_Memory__Add(&M, 0x100, 0x1FF, 0, MEMTRIGGER_ON_STORE, record, A);
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(r1->refcount, 2);
  EXPECT_EQ(list().size(), 1u);
  // The first removal only drops the count from 2 to 1, so the record stays in the list although
  // its pointer is returned.
  EXPECT_EQ(Trigger_Memory__Remove(&M, 0x100, 0x1FF, MEMTRIGGER_ON_STORE), r1);
  EXPECT_EQ(list().size(), 1u);
  EXPECT_EQ(Trigger_Memory__Remove(&M, 0x100, 0x1FF, MEMTRIGGER_ON_LOAD), nullptr);  // other kind
  // Now the count reaches 0 and the record leaves the list, but its memory stays valid until
  // Trigger_Memory__Delete, which is why refcount can still be read.
  EXPECT_EQ(Trigger_Memory__Remove(&M, 0x100, 0x1FF, MEMTRIGGER_ON_STORE), r1);
  EXPECT_EQ(r1->refcount, 0);
  Trigger_Memory__Delete(r1);
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(M.triggerTable->numberOfMemoryTriggers, 0u);
  // With the last record gone the tail must be null too, or the next append would link to freed
  // memory.
  EXPECT_EQ(M.triggerTable->mtrigger_tail, nullptr);
}

TEST_F(PcMemoryTriggers, ListStaysSortedByStartAndLoadStoreAddMakesTwoRecords) {
  // The order of adding covers each place in the list: 0x300 into an empty list, 0x500 at the
  // tail, 0x100 at the head and 0x400 in the middle.
  Trigger_Memory__Add(&M, 0x300, 0x3FF, 1, MEMTRIGGER_ON_LOAD, record, A);
  Trigger_Memory__Add(&M, 0x500, 0x5FF, 1, MEMTRIGGER_ON_LOAD, record, B);
  // One call makes two records at 0x100, and the pointer returned is the load record, which stands
  // second.
  Memory_Trigger* load =
      Trigger_Memory__Add(&M, 0x100, 0x1FF, 1, MEMTRIGGER_ON_LOAD | MEMTRIGGER_ON_STORE, record, C);
  Trigger_Memory__Add(&M, 0x400, 0x4FF, 1, MEMTRIGGER_ON_STORE, record, C);
  auto v = list();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0]->addr1, 0x100u);
  EXPECT_FALSE(v[0]->is_read);  // the store record first
  EXPECT_EQ(v[1], load);
  EXPECT_TRUE(load->is_read);
  EXPECT_EQ(v[2]->addr1, 0x300u);
  EXPECT_EQ(v[3]->addr1, 0x400u);
  EXPECT_EQ(v[4]->addr1, 0x500u);
  EXPECT_EQ(M.triggerTable->mtrigger_tail, v[4]);
  // The summary for effective loads spans from the lowest start to the highest end, gaps included:
  // loads at 0x100, 0x300 and 0x500 give 0x100 to 0x5FF. The stores are not in the count of 3.
  const MemTrigger_Meta_Info& loads = M.triggerTable->mtrigger_meta[1][1];
  EXPECT_EQ(loads.num_triggers, 3);
  EXPECT_EQ(loads.start, 0x100u);
  EXPECT_EQ(loads.end, 0x5FFu);
  EXPECT_EQ(M.triggerTable->mtrigger_meta[0][0].num_triggers, 0);
  // Neither kind asked for: nothing added.
  EXPECT_EQ(Trigger_Memory__Add(&M, 0x0, 0x10, 1, 0, record, A), nullptr);
  EXPECT_EQ(list().size(), 5u);
}

TEST_F(PcMemoryTriggers, AccessOverlapDecidesFiring) {
  // Both ends belong to the range, so byte 0x100F still fires and 0x1010 does not.
  Trigger_Memory__Add(&M, 0x1000, 0x100F, 0, MEMTRIGGER_ON_STORE, record, A);
  // An access covers address to address + length - 1. Eight bytes at 0x0FFC end at 0x1003, inside
  // the range; eight at 0x0FF8 end at 0x0FFF, one byte short. The last case encloses the whole
  // range.
  struct {
    uint64_t address;
    int length;
    bool fires;
  } const cases[] = {
      {0x0FFC, 8, true},  {0x0FF8, 8, false}, {0x100F, 1, true},
      {0x1010, 4, false}, {0x1004, 4, true},  {0x0F00, 0x200, true},
  };
  // The numbers go up by 10, so no two stores are at consecutive instructions and only the overlap
  // decides.
  uint64_t number = 100;
  for (auto& c : cases) {
    size_t before = hits.size();
    store(c.address, c.length, number += 10);
    EXPECT_EQ(hits.size() - before, c.fires ? 1u : 0u) << std::hex << c.address << "+" << c.length;
  }
  // An access running past the top of the address space still overlaps.
  Trigger_Memory__Add(&M, 0xFFFFFFFFFFFFFFF0ull, ~0ull, 0, MEMTRIGGER_ON_STORE, record, B);
  // The last byte would be 0xFFFFFFFFFFFFFFF8 + 15, which wraps to 7, below the start. A plain
  // comparison of the two ends would miss this overlap.
  EXPECT_EQ(store(0xFFFFFFFFFFFFFFF8ull, 16, 900), 7);
  EXPECT_EQ(hits.back().tag, "b");
  // Loads, effective addresses and other access kinds do not match a real store trigger.
  size_t before = hits.size();
  // This one is a load, and the next an effective store; each differs from the trigger in one
  // property only.
  Trigger_Memory__Check_Addr(&M, &T, 0x1000, 4, 0, 0, T.obj_id, 999, 1);
  Trigger_Memory__Check_Addr(&M, &T, 0x1000, 4, 1, 1, T.obj_id, 999, 1);
  EXPECT_EQ(Trigger_Memory__Check_Addr(&M, &T, 0x1000, 4, 0, 2, T.obj_id, 999, 1), 0);
  EXPECT_EQ(hits.size(), before);
}

TEST_F(PcMemoryTriggers, StoresAtConsecutiveInstructionsFireOnlyAtTheFirst) {
  Trigger_Memory__Add(&M, 0x1000, 0x1FFF, 0, MEMTRIGGER_ON_STORE, record, A);
  // Number 0 must not look like a hit already recorded in a new trigger.
  EXPECT_EQ(store(0x1000, 4, 0), 7);  // the very first instruction fires too
  EXPECT_EQ(store(0x1008, 4, 1), 0);
  // The store at 1 was held back because it directly follows the hit at 0. It did not fire, so the
  // last hit is still 0, and 2 is no longer consecutive.
  EXPECT_EQ(store(0x1010, 4, 2), 7);
  EXPECT_EQ(store(0x1010, 4, 2, &T2), 7);  // another thread
  EXPECT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[1].address, 0x1010u);
}

TEST_F(PcMemoryTriggers, StoreTriggerGetsTheValueLoadTriggerZero) {
  // The pointer kept is the load record of the pair, which the checks on w at the end rely on.
  Memory_Trigger* w = Trigger_Memory__Add(&M, 0x2000, 0x2007, 1,
                                          MEMTRIGGER_ON_STORE | MEMTRIGGER_ON_LOAD, record, A);
  T.pendingWriteValue = 0xDEADBEEF;
  Trigger_Memory__Check_Addr(&M, &T, 0x2004, 4, 1, 1, T.obj_id, 1, 1);
  // The pending write value is still set during this load, so the 0 in the second hit shows that
  // loads don't pass it on.
  Trigger_Memory__Check_Addr(&M, &T, 0x2000, 8, 1, 0, T.obj_id, 5, 1);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].value, 0xDEADBEEFu);
  EXPECT_EQ(hits[0].length, 4);
  EXPECT_EQ(hits[0].effective, 1);
  EXPECT_EQ(hits[1].value, 0u);
  // The load record keeps the address and length of its own access, 0x2000 and 8, not those of the
  // store at 0x2004.
  EXPECT_EQ(w->triggered_addr, 0x2000u);
  EXPECT_EQ(w->length, 8);
}

TEST_F(PcMemoryTriggers, CheckWithoutFiringAnswersAndLeavesLastHits) {
  Memory_Trigger* r = Trigger_Memory__Add(&M, 0x3000, 0x3000, 0, MEMTRIGGER_ON_STORE, record, A);
  // The bytes 0x2000 to 0x2FFF end just below the trigger. Starting one byte later makes 0x3000
  // the last byte, and the answer turns to 1.
  EXPECT_EQ(Trigger_Memory__Check_Addr(&M, &T, 0x2000, 0x1000, 0, 1, T.obj_id, 4, 0), 0);
  EXPECT_EQ(Trigger_Memory__Check_Addr(&M, &T, 0x2001, 0x1000, 0, 1, T.obj_id, 4, 0), 1);
  EXPECT_TRUE(hits.empty());
  // If the query had stored a hit, the real store at the same number 4 would be held back below.
  EXPECT_EQ(r->past_hits_max, 0);
  EXPECT_EQ(store(0x3000, 1, 4), 7);
}

// The translator checks triggers in its code: it hears of every change of the
// memory triggers, and drops its code when a trigger fires (the callback may
// change anything), but not when a check finds nothing to fire.
TEST_F(PcMemoryTriggers, TranslatorHearsOfChangesAndFirings) {
  // Drops whatever the fixture's setup may have logged; the log is compared as a whole string.
  observe_env_calls.clear();
  Memory_Trigger* r = Trigger_Memory__Add(&M, 0x3000, 0x3007, 0, MEMTRIGGER_ON_STORE, record, A);
  EXPECT_EQ(observe_env_calls, "memory;");
  observe_env_calls.clear();
  store(0x2000, 4, 1);
  Trigger_Memory__Check_Addr(&M, &T, 0x3000, 4, 0, 1, T.obj_id, 2, 0);
  EXPECT_EQ(observe_env_calls, "");
  store(0x3004, 4, 3);
  EXPECT_EQ(observe_env_calls, "drop:Memory Trigger;");
  observe_env_calls.clear();
  Trigger_PC__Add(&M, 0x1000, record, B);
  T.Instruction_Number = 4;
  Trigger_PC__Find(&M, 0x1000, &T, 1);
  EXPECT_EQ(observe_env_calls, "drop:PC Trigger;");
  observe_env_calls.clear();
  EXPECT_EQ(Trigger_Memory__Remove(&M, 0x3000, 0x3007, MEMTRIGGER_ON_STORE), r);
  Trigger_Memory__Delete(r);
  // Removing and deleting the record together give one notice, not two.
  EXPECT_EQ(observe_env_calls, "memory;");
  EXPECT_EQ(tags(), "ab");
}

// Takes its own trigger out of the list while the check is still walking it, and frees the record
// only when no other reference is left. With A as data it answers 1.
int remove_itself(void* data, ThreadState* T, uint64_t, int, int, uint64_t) {
  hits.push_back({"x", 0, 0, 0, 0});
  GenericMachine* M = T->M;
  Memory_Trigger* r = Trigger_Memory__Remove(M, 0x100, 0x1FF, MEMTRIGGER_ON_STORE);
  if (r && r->refcount == 0) Trigger_Memory__Delete(r);
  return data != nullptr;
}

TEST_F(PcMemoryTriggers, CallbackMayChangeTheListDuringACheck) {
  Trigger_Memory__Add(&M, 0x100, 0x1FF, 0, MEMTRIGGER_ON_STORE, remove_itself, A);
  Trigger_Memory__Add(&M, 0x180, 0x1FF, 0, MEMTRIGGER_ON_STORE, record, B);
  // Both ranges hold 0x180. The walk has to reach the second record although the first was freed
  // inside its callback, and the 7 from record must not be lost behind the 1 from remove_itself.
  EXPECT_EQ(store(0x180, 4, 3), 7);
  EXPECT_EQ(tags(), "xb");
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(PcMemoryTriggers, RemovalByTokenTakesOnlyThatKindAndToken) {
  int token = Trigger_Memory__get_token();
  EXPECT_GT(token, 0);
  // The same token goes on a real and an effective trigger, so only the address kind separates
  // them in the removal below.
  Trigger_Memory__Add_token(&M, 0x100, 0x1FF, 0, MEMTRIGGER_ON_STORE, token, record, A);
  Trigger_Memory__Add_token(&M, 0x200, 0x2FF, 1, MEMTRIGGER_ON_STORE, token, record, B);
  Trigger_Memory__Add(&M, 0x300, 0x3FF, 0, MEMTRIGGER_ON_LOAD, record, C);
  Memory_Trigger* last = Trigger_Memory_Real__Remove_token(&M, token);
  // The record handed back can still be read after it has left the list.
  EXPECT_EQ(last->addr1, 0x100u);
  auto v = list();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0]->addr1, 0x200u);
  // Without a token, the real load trigger at 0x300 goes as well; the effective one at 0x200 is
  // the only one left.
  Trigger_Memory_Real__Remove(&M);
  ASSERT_EQ(list().size(), 1u);
  EXPECT_TRUE(list()[0]->effective);
}

}  // namespace

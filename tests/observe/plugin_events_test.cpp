// The plug-in event rings: attaching, detaching, order, sums, unknown names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/alloc.h"
#include "observe/plugin_events.h"

namespace {

std::vector<std::string> calls;
// A made-up address that is only handed through: the listeners here never dereference their
// thread, and neither may a new one.
ThreadState* const T1 = reinterpret_cast<ThreadState*>(0x1000);

void l1(ThreadState*, uint32_t code) { calls.push_back("L1:" + std::to_string(code)); }
void l2(ThreadState*, uint32_t code) { calls.push_back("L2:" + std::to_string(code)); }
void l3(ThreadState*, uint32_t code) { calls.push_back("L3:" + std::to_string(code)); }
uint64_t three(ThreadState*, uint64_t, uint64_t, uint32_t) { return 3; }
uint64_t four(ThreadState*, uint64_t, uint64_t, uint32_t) { return 4; }
// The largest 64-bit value, so that two of these already overflow the sum.
uint64_t big(uint32_t, uint32_t, uint64_t) { return ~0ull; }
// Unlinks its own node while the event is walking the ring. The node's memory stays allocated, as
// the test fixture frees it only at the end.
void detach_self(ThreadState*) {
  calls.push_back("self");
  UnRegisterListener("Event_Stop_Exit_Inst", reinterpret_cast<void*>(detach_self));
}

// The parameter type lets only listeners with this signature through; those with another one are
// cast where they are used.
void* fn(void (*f)(ThreadState*, uint32_t)) { return reinterpret_cast<void*>(f); }

// Nodes stay allocated after they are detached: the tests release them.
std::vector<std::pair<const char*, Listener*>> attached;
// Only successful registrations are noted, so a refused one leaves nothing to release.
Listener* reg(const char* event, void* function, void* data) {
  Listener* n = RegisterListener(event, function, data);
  if (n) attached.push_back({event, n});
  return n;
}

// Cleans up in two passes: first every node is taken out of its ring, then the memory is freed.
// Freeing in the first pass would leave rings that still point at released nodes. The rings are
// global, so a listener left behind would also run in later tests.
struct PluginEvents : ::testing::Test {
  void SetUp() override { calls.clear(); }
  void TearDown() override {
    for (auto& [event, node] : attached) {
      while (UnRegisterListener(event, node->function)) {
      }
    }
    for (auto& [event, node] : attached) PELKO_FREE(node);
    attached.clear();
  }
};

TEST_F(PluginEvents, TableHoldsTwentyThreeNamedEventsEndedByNull) {
  int n = 0;
  while (PE_Desc_Table[n].name) n++;
  EXPECT_EQ(n, 23);
  EXPECT_STREQ(PE_Desc_Table[0].name, "Event_Instruction_PreExecution");
  EXPECT_STREQ(PE_Desc_Table[22].name, "Event_Thread_Enabled");
  // The entry after the last event ends the table; it has neither a name nor a ring.
  EXPECT_EQ(PE_Desc_Table[23].head, nullptr);
  for (int i = 0; i < n; i++) {
    Listener* h = FindListener(PE_Desc_Table[i].name);
    ASSERT_EQ(h, PE_Desc_Table[i].head);
    // An empty ring is a head that points to itself, so a walk ends when it comes back to the
    // head.
    EXPECT_EQ(h->forward, h) << PE_Desc_Table[i].name;
  }
}

TEST_F(PluginEvents, ListenersRunInAttachOrderAndDetachFirstMatch) {
  ASSERT_NE(reg("Event_Magic_Inst", fn(l1), nullptr), nullptr);
  ASSERT_NE(reg("Event_Magic_Inst", fn(l2), nullptr), nullptr);
  ASSERT_NE(reg("Event_Magic_Inst", fn(l3), nullptr), nullptr);
  Event_Magic_Inst(T1, 7);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1:7", "L2:7", "L3:7"}));
  calls.clear();
  // Takes out the middle one of three, so both neighbours have to be joined again for L3 to be
  // reached.
  EXPECT_EQ(UnRegisterListener("Event_Magic_Inst", fn(l2)), 1);
  Event_Magic_Inst(T1, 8);
  EXPECT_EQ(calls, (std::vector<std::string>{"L1:8", "L3:8"}));
}

TEST_F(PluginEvents, SameFunctionTwiceIsCalledTwiceAndDetachedOnce) {
  // The differing data values are what tells the two nodes apart, since their function is the
  // same.
  Listener* first = reg("Event_Attn_Inst", fn(l1), reinterpret_cast<void*>(1));
  Listener* second = reg("Event_Attn_Inst", fn(l1), reinterpret_cast<void*>(2));
  Event_Attn_Inst(T1, 1);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(UnRegisterListener("Event_Attn_Inst", fn(l1)), 1);
  Listener* h = FindListener("Event_Attn_Inst");
  // The head's forward link leads to the oldest node still attached.
  EXPECT_EQ(h->forward, second);  // the node attached first went
  EXPECT_EQ(second->data, reinterpret_cast<void*>(2));
  (void)first;
}

TEST_F(PluginEvents, UnknownOrEmptyCases) {
  EXPECT_EQ(reg("event_magic_inst", fn(l1), nullptr), nullptr);  // case matters
  EXPECT_EQ(AnyoneListening("event_magic_inst"), 0);
  EXPECT_EQ(UnRegisterListener("No_Such_Event", fn(l1)), 0);
  EXPECT_EQ(UnRegisterListener("Event_Magic_Inst", fn(l1)), 0);  // empty ring
  reg("Event_Magic_Inst", fn(l1), nullptr);
  EXPECT_EQ(UnRegisterListener("Event_Magic_Inst", fn(l2)), 0);  // no such function
  EXPECT_EQ(AnyoneListening("Event_Magic_Inst"), 1);
  EXPECT_EQ(UnRegisterListener("Event_Magic_Inst", fn(l1)), 1);
  EXPECT_EQ(AnyoneListening("Event_Magic_Inst"), 0);
}

TEST_F(PluginEvents, SummingEventsAddResults) {
  // With no listener the sum is 0.
  EXPECT_EQ(Event_Clear_Pages(T1, 0, 0, 4096), 0u);
  reg("Event_Clear_Pages", reinterpret_cast<void*>(three), nullptr);
  reg("Event_Clear_Pages", reinterpret_cast<void*>(four), nullptr);
  EXPECT_EQ(Event_Clear_Pages(T1, 0x1000, 0x2000, 4096), 7u);
  // The 64-bit total wraps.
  reg("Event_Morvex_Nx_Interrupt", reinterpret_cast<void*>(big), nullptr);
  reg("Event_Morvex_Nx_Interrupt", reinterpret_cast<void*>(big), nullptr);
  // Twice 2^64 - 1 is 2^65 - 2, which leaves 2^64 - 2 in 64 bits, that is ~0 - 1.
  EXPECT_EQ(Event_Morvex_Nx_Interrupt(1, 2, 3), ~0ull - 1);
  UnRegisterListener("Event_Morvex_Nx_Interrupt", reinterpret_cast<void*>(big));
  UnRegisterListener("Event_Morvex_Nx_Interrupt", reinterpret_cast<void*>(big));
}

TEST_F(PluginEvents, ListenerMayDetachItselfWhileRaised) {
  reg("Event_Stop_Exit_Inst", reinterpret_cast<void*>(detach_self), nullptr);
  Event_Stop_Exit_Inst(T1);
  // The second raise finds the ring empty, so "self" is logged once in all.
  Event_Stop_Exit_Inst(T1);
  EXPECT_EQ(calls, (std::vector<std::string>{"self"}));
}

TEST_F(PluginEvents, TracePluginFlags) {
  Pelko_Ombrel_Plugin_Start();
  EXPECT_EQ(omPluginOn, 1u);
  // Starting the plug-in sets the on flag alone; the ramp-up flag stays 0.
  EXPECT_EQ(omRampedUp, 0u);
  Pelko_Ombrel_Plugin_Stop();
  EXPECT_EQ(omPluginOn, 0u);
}

}  // namespace

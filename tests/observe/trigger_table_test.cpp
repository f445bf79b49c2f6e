// Trigger tables: associative events (declare, arm, clear, fire), the keyed
// PID, system-call and cycle tables, and the check points of the loop.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <string>

#include "processor/iop_desc.h"
#include "foundation/processor_options.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "observe/triggers.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

// Smallest machine the trigger code can work on: one thread, one core and one instruction
// descriptor wired together by pointers. They point into the object itself, so a copied or moved
// Machine would still refer to the old one.
struct Machine {
  GenericMachine M{};
  ProcessorState P{};
  ThreadState T{};
  IOPDesc iop{};
  char name[8] = "m1";
  Machine() {
    M.name = name;
    // The table has to be in place before Assoc_Trigger_Init, which is handed nothing but the
    // machine and declares the events in its table.
    M.triggerTable = Triggers_Init();
    Assoc_Trigger_Init(&M);
    // Core 2 and thread 1 differ on purpose from each other and from zero, so the expected texts
    // "cpu 2 thread 1" would show a swapped or missing id.
    P.core_id = 2;
    T.processor = &P;
    T.M = &M;
    T.thread_id_in_core = 1;
    iop.T = &T;
  }
  ~Machine() { Triggers_Quit(&M); }
};

// The interpreter is reached through the global pelko_common, so it is set and cleared around each
// test. Member m is built before SetUp and destroyed after TearDown, which means Triggers_Init and
// Triggers_Quit both run while no interpreter is set.
struct Triggers : ::testing::Test {
  Tcl_Interp* interp = nullptr;
  Machine m;
  void SetUp() override {
    interp = Tcl_CreateInterp();
    pelko_common.interp = interp;
    // rec appends its whole argument list as one element. A call with the single argument "a b"
    // therefore reads "{{a b}}": the outer braces are the call, the inner ones its argument.
    Tcl_Eval(interp, "proc rec {args} { lappend ::calls $args }; set ::calls {}");
    stop_simulation = 0;
  }
  void TearDown() override {
    pelko_common.interp = nullptr;
    Tcl_DeleteInterp(interp);
    stop_simulation = 0;
  }
  // Relies on SetUp having set ::calls, because a std::string cannot be built from the null that
  // an unset variable gives.
  std::string calls() { return Tcl_GetVar(interp, "::calls", 0); }
};

TEST_F(Triggers, MachineTableDeclaresNineDisarmedEvents) {
  Tcl_HashSearch s;
  int n = 0;
  for (Assoc_TriggerEntry* e = Assoc_Trigger_First(m.M.triggerTable, &s); e;
       e = Assoc_Trigger_Next(m.M.triggerTable, &s)) {
    n++;
    EXPECT_EQ(e->enabled, 0u) << e->name;
  }
  EXPECT_EQ(n, 9);
  // Counts armings, not declared entries: nine events exist here and the answer is still 0.
  EXPECT_EQ(Assoc_Trigger_Count(m.M.triggerTable), 0);
  EXPECT_EQ(Assoc_Trigger_Search(m.M.triggerTable, "ATTN"), nullptr);
}

// The counter follows calls, not distinct armed events. Arming NOOP twice gives 2, one clear
// disarms it and leaves 1, and the empty procedure for ATTN brings it back to 2 with nothing
// armed. A nonzero count is thus no proof that an event will fire.
TEST_F(Triggers, ArmingCountsCallsAndClearTakesOneOff) {
  TriggerTable* t = m.M.triggerTable;
  ASSERT_NE(Assoc_Trigger_Set(t, "NOOP", "rec"), nullptr);
  ASSERT_NE(Assoc_Trigger_Set(t, "NOOP", "rec"), nullptr);
  EXPECT_EQ(t->numberOfAssocTriggers, 2u);
  EXPECT_STREQ(Assoc_Trigger_Clear(t, "NOOP"), "rec");
  EXPECT_EQ(t->numberOfAssocTriggers, 1u);
  EXPECT_EQ(Assoc_Trigger_Search(t, "NOOP"), nullptr);
  EXPECT_EQ(Assoc_Trigger_Search(t, "ATTN"), nullptr);
  EXPECT_EQ(Assoc_Trigger_Clear(t, "NOOP"), nullptr);  // no longer armed
  // An empty procedure declares the event disarmed yet counts.
  EXPECT_NE(Assoc_Trigger_Set(t, "ATTN", ""), nullptr);
  EXPECT_EQ(t->numberOfAssocTriggers, 2u);
  EXPECT_EQ(Assoc_Trigger_Search(t, "ATTN"), nullptr);
  // Never-declared names answer null and change nothing.
  EXPECT_EQ(Assoc_Trigger_Set(t, "THREAD_WAIT", "rec"), nullptr);
  EXPECT_EQ(Assoc_Trigger_Clear(t, "THREAD_WAIT"), nullptr);
  EXPECT_EQ(Assoc_Trigger_Fire(t, "THREAD_WAIT", "{ x %d }", 1), 0);
  EXPECT_EQ(t->numberOfAssocTriggers, 2u);
}

TEST_F(Triggers, FireCallsProcedureWithOneListArgument) {
  TriggerTable* t = m.M.triggerTable;
  // A declared but disarmed event answers 0 without calling anything; after arming, the same call
  // answers 1.
  EXPECT_EQ(Assoc_Trigger_Fire(t, "OBJECT_LOAD", "{ filename %s address 0x%016lX size %ld }",
                               "a.out", 0x100ul, 5l),
            0);
  Assoc_Trigger_Set(t, "OBJECT_LOAD", "rec");
  EXPECT_EQ(Assoc_Trigger_Fire(t, "OBJECT_LOAD", "{ filename %s address 0x%016lX size %ld }",
                               "a.out", 0x100ul, 5l),
            1);
  EXPECT_EQ(calls(), "{{filename a.out address 0x0000000000000100 size 5}}");
}

TEST_F(Triggers, GuestTextNeverRunsAsScript) {
  TriggerTable* t = m.M.triggerTable;
  Assoc_Trigger_Set(t, "OBJECT_LOAD", "rec");
  // The text holds an unbalanced brace, a command in brackets and a variable. Pasted into a
  // script, the brace would end the word early and the set command would run.
  const char* hostile = "x } [set ::pwned 1] { $::calls";
  EXPECT_EQ(Assoc_Trigger_Fire(t, "OBJECT_LOAD", "{ filename %s address 0x%016lX size %ld }",
                               hostile, 1ul, 2l),
            1);
  EXPECT_EQ(Tcl_GetVar(interp, "::pwned", 0), nullptr);
  // Takes call 0, argument 0, then element 1, the value after "filename". Getting the exact text
  // back shows that it was quoted as one list element and not merely stripped.
  Tcl_Eval(interp, "lindex [lindex $::calls 0 0] 1");
  EXPECT_STREQ(Tcl_GetStringResult(interp), hostile);
}

TEST_F(Triggers, FailingProcedureAnswersZeroAndKeepsResult) {
  TriggerTable* t = m.M.triggerTable;
  Tcl_Eval(interp, "proc bad {args} { error boom }");
  Assoc_Trigger_Set(t, "CALLTHRU", "bad");
  Tcl_SetResult(interp, const_cast<char*>("kept"), TCL_STATIC);
  // An error in the procedure gives the same 0 as a disarmed event, so a caller cannot tell the
  // two apart. The interpreter result set beforehand must survive, since a trigger may fire in the
  // middle of another command.
  EXPECT_EQ(Assoc_Trigger_Fire(t, "CALLTHRU", "{ cpu %s code %ld }", "t0", 31l), 0);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "kept");
}

// The after-instruction events of or-nops, branches to self and attn.
struct AfterInstruction : Triggers {
  // Plays one finished instruction through the handler. The flag byte picks the event to examine:
  // 0x10 for the or-nop, 0x08 for the branch to self, 0x20 for attn. The handler must leave it at
  // zero, so it is set anew for each call.
  void fire(uint32_t word, uint8_t flags, uint64_t pc) {
    m.iop.instbody = word;
    m.iop.have_trigger = flags;
    m.T._PC.value = pc;
    Handle_Trigger_After_Instruction(&m.iop);
    EXPECT_EQ(m.iop.have_trigger, 0);
  }
};

TEST_F(AfterInstruction, NoopNeedsEqualRegistersOfTenOrMore) {
  Assoc_Trigger_Set(m.M.triggerTable, "NOOP", "rec");
  // Encodes "or r,r,r" with opcode 31 and extended opcode 444; orx(10) gives 0x7D4A5378. Register
  // 9 is the last that stays silent, 10 the first that fires.
  auto orx = [](unsigned r) {
    return (31u << 26) | (r << 21) | (r << 16) | (r << 11) | (444u << 1);
  };
  fire(orx(9), 0x10, 0x1004);
  EXPECT_EQ(calls(), "");
  fire(orx(10), 0x10, 0x1004);
  // The PC already stands past the instruction, so 0x1004 is reported as 0x1000.
  EXPECT_EQ(calls(), "{{sim m1 mcm 0 cpu 2 thread 1 pc 0x0000000000001000 reg 10}}");
}

// A taken branch to itself leaves the PC on the branch, so here the address is reported unchanged,
// without the step back of 4 that the or-nop needs.
TEST_F(AfterInstruction, BranchSelfOnlyWhenUnconditional) {
  Assoc_Trigger_Set(m.M.triggerTable, "BRANCH_SELF", "rec");
  fire(0x48000000u, 0x08, 0x2000);                // b .
  fire((16u << 26) | (12u << 21), 0x08, 0x2000);  // bc 12 (conditional)
  fire((16u << 26) | (20u << 21), 0x08, 0x3000);  // bc 20 (always)
  EXPECT_EQ(calls(),
            "{{sim m1 mcm 0 cpu 2 thread 1 pc 0x0000000000002000}} "
            "{{sim m1 mcm 0 cpu 2 thread 1 pc 0x0000000000003000}}");
}

TEST_F(AfterInstruction, AttnFiresWhenEnabledAndStopsUnderOption) {
  Assoc_Trigger_Set(m.M.triggerTable, "ATTN", "rec");
  m.P._HID.value = 0;
  fire(0x00000200u, 0x20, 0x4004);
  EXPECT_EQ(calls(), "");
  // With _HID at zero the same word and flag called nothing; this bit lets the event through.
  m.P._HID.value = 0x1000000000000000ull;
  m.P.options[PO_ATTN_ADVANCE_NIA] = 1;
  m.P.options[PO_ATTN_STOP] = 1;
  fire(0x00000200u, 0x20, 0x4004);
  EXPECT_EQ(calls(), "{{sim m1 mcm 0 cpu 2 thread 1 pc 0x0000000000004000}}");
  EXPECT_TRUE(stop_simulation & STOP_SIM_ATTN);
}

// ----- keyed tables -----

int answer_seen = 0;
// Callback whose answer the test chooses through the int behind data. It also notes the key, to
// show that the check passed it on.
int answer(void* data, ThreadState*, uint64_t key, int, int, uint64_t) {
  answer_seen = (int)key;
  return *static_cast<int*>(data);
}

// Entries with equal keys may coexist: search and removal take the newest, b before a, while First
// and Next walk in the order of adding. The table links the caller's own entries, so these locals
// must be removed before they go out of scope.
TEST_F(Triggers, KeyedTablesFindTheLastAddedAndCount) {
  Syscall_Trigger_Entry a{}, b{};
  int yes = 1;
  a.header.key1 = b.header.key1 = 4;
  a.tevent = {answer, &yes};
  b.tevent = {answer, &yes};
  EXPECT_EQ(Trigger_Syscall__Check(&m.M, &m.T, 4), 0);  // no trigger: not served
  Trigger_Syscall__Add(&m.M, &a);
  Trigger_Syscall__Add(&m.M, &b);
  EXPECT_EQ(m.M.triggerTable->numberOfSyscallTriggers, 2u);
  EXPECT_EQ(Trigger_Syscall__Search(&m.M, 4), &b);
  EXPECT_EQ(Trigger_Syscall__First(&m.M), &a);
  EXPECT_EQ(Trigger_Syscall__Next(&m.M, &a), &b);
  EXPECT_EQ(Trigger_Syscall__Check(&m.M, &m.T, 4), 1);
  EXPECT_EQ(answer_seen, 4);
  EXPECT_EQ(Trigger_Syscall__Remove(&m.M, 5), nullptr);
  EXPECT_EQ(m.M.triggerTable->numberOfSyscallTriggers, 2u);
  EXPECT_EQ(Trigger_Syscall__Remove(&m.M, 4), &b);
  EXPECT_EQ(Trigger_Syscall__Remove(&m.M, 4), &a);
  EXPECT_EQ(m.M.triggerTable->numberOfSyscallTriggers, 0u);
}

// The default is the opposite of the system-call table: without a track the check answers 1, not
// 0. With one, the callback's answer is returned.
TEST_F(Triggers, PidCheckAnswersOneWithoutTrack) {
  EXPECT_EQ(Trigger_PID__Check(&m.M, &m.T, 77), 1);
  PID_TrackEntry e{};
  int no = 0;
  e.header.key1 = 77;
  e.tevent = {answer, &no};
  Trigger_PID__Add(&m.M, &e);
  EXPECT_EQ(Trigger_PID__Check(&m.M, &m.T, 77), 0);
  EXPECT_EQ(Trigger_PID__Remove(&m.M, 77), &e);
}

TEST_F(Triggers, CycleRemovalByEntryCountsOnce) {
  Cycle_Trigger_Entry e{};
  e.header.key1 = 1000;
  // Remove_By_Entry receives only the entry, so the machine has to be stored in it.
  e.machine = &m.M;
  Trigger_Cycle__Add(&m.M, &e);
  EXPECT_EQ(Trigger_Cycle__Remove(&m.M, 1000), &e);
  // The entry is already out of the table: the second removal answers null and must not lower the
  // counter again.
  EXPECT_EQ(Trigger_Cycle__Remove_By_Entry(&e), nullptr);
  EXPECT_EQ(m.M.triggerTable->numberOfCycleTriggers, 0u);
  Trigger_Cycle__Add(&m.M, &e);
  EXPECT_EQ(Trigger_Cycle__Remove_By_Entry(&e), &e);
  EXPECT_EQ(m.M.triggerTable->numberOfCycleTriggers, 0u);
}

TEST_F(Triggers, CheckPointsWithoutTriggersFollowThePc) {
  m.T._PC.value = 0x7000;
  // Starts at all ones so that the write of the PC is visible even with no trigger armed.
  m.T.RA_TriggeredByEA = ~0ull;
  Check_For_Triggers_Before_Next_Instr(&m.iop);
  EXPECT_EQ(m.T.RA_TriggeredByEA, 0x7000u);
  EXPECT_EQ(Trigger_Memory__Check_Addr(&m.M, &m.T, 0x7000, 8, 1, 0, 0, 1, 1), 0);
}

// Each thread has its own slot holding the last instruction number. The array starts null and
// grows on demand, so index 3 needs at least 4 slots; the caller frees it.
TEST(LastHit, FiresOncePerThreadAndInstruction) {
  uint64_t* hits = nullptr;
  int max = 0;
  EXPECT_EQ(Trigger_Set_Last_Hit(&hits, &max, 3, 100), 1);
  EXPECT_GE(max, 4);
  EXPECT_EQ(Trigger_Set_Last_Hit(&hits, &max, 3, 100), 0);
  EXPECT_EQ(Trigger_Set_Last_Hit(&hits, &max, 2, 100), 1);
  EXPECT_EQ(Trigger_Set_Last_Hit(&hits, &max, 3, 101), 1);
  free(hits);
}

TEST(GlobalTable, DeclaresSevenEventsAndFiresTextArguments) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  pelko_common.interp = interp;
  Global_Assoc_Trigger_Init();
  TriggerTable* g = pelko_common.global_triggers;
  ASSERT_NE(g, nullptr);
  Tcl_HashSearch s;
  int n = 0;
  for (Assoc_TriggerEntry* e = Assoc_Trigger_First(g, &s); e; e = Assoc_Trigger_Next(g, &s)) n++;
  EXPECT_EQ(n, 7);
  Tcl_Eval(interp, "proc rec {args} { lappend ::calls $args }; set ::calls {}");
  Assoc_Trigger_Set(g, "NEW_MACHINE", "rec");
  Assoc_Trigger_Set(g, "QUIT", "rec");
  Global_Assoc_Trigger_Fire_Text("NEW_MACHINE", "{ machine m2 }");
  Global_Assoc_Trigger_Fire_Text("QUIT", "");
  // The text arrives as one argument with its inner blanks kept, and an empty text means no
  // argument at all. An empty argument would have shown as "{{}}".
  EXPECT_STREQ(Tcl_GetVar(interp, "::calls", 0), "{{ machine m2 }} {}");
  Global_Assoc_Trigger_Quit();
  EXPECT_EQ(pelko_common.global_triggers, nullptr);
  pelko_common.interp = nullptr;
  Tcl_DeleteInterp(interp);
}

}  // namespace

namespace {

TEST_F(Triggers, PidTrackMapsAndUnmapsOnThreadChange) {
  ThreadState other{};
  other.processor = &m.P;
  other.thread_id_in_core = 3;
  PID_TrackEntry e{};
  e.header.key1 = 42;
  // The callback gets the entry itself as data, because the procedure name is stored there. On a
  // change of thread it reports the unmap of the old thread before the map of the new one.
  e.tevent = {pid_track_callback, &e};
  std::snprintf(e.proc, sizeof e.proc, "rec");
  Trigger_PID__Add(&m.M, &e);
  EXPECT_EQ(Trigger_PID__Check(&m.M, &m.T, 42), 1);
  EXPECT_EQ(Trigger_PID__Check(&m.M, &m.T, 42), 1);  // same thread: no call
  EXPECT_EQ(Trigger_PID__Check(&m.M, &other, 42), 1);
  EXPECT_EQ(calls(),
            "{{map pid 42 mcm 0 cpu 2 thread 1}} {{unmap pid 42 mcm 0 cpu 2 thread 1}} "
            "{{map pid 42 mcm 0 cpu 2 thread 3}}");
  Trigger_PID__Remove(&m.M, 42);
}

TEST_F(Triggers, SyscallCallbackServesTheCall) {
  Syscall_Trigger_Entry e{};
  e.header.key1 = 4;
  e.tevent = {syscall_trigger_callback, &e};
  std::snprintf(e.proc, sizeof e.proc, "rec");
  Trigger_Syscall__Add(&m.M, &e);
  EXPECT_EQ(Trigger_Syscall__Check(&m.M, &m.T, 4), 1);
  EXPECT_EQ(calls(), "{{sim m1 mcm 0 cpu 2 thread 1 sc 4}}");
  std::snprintf(e.proc, sizeof e.proc, "no_such_proc");
  // A procedure that cannot be run leaves the call unserved, the same answer as with no trigger.
  EXPECT_EQ(Trigger_Syscall__Check(&m.M, &m.T, 4), 0);
  Trigger_Syscall__Remove(&m.M, 4);
}

TEST_F(Triggers, MessageTriggersPassTheTextAsOneWord) {
  Assoc_TriggerEntry e{};
  e.enabled = 1;
  std::snprintf(e.proc, sizeof e.proc, "rec");
  EXPECT_EQ(warning_trigger((uint64_t)&e, "disk \"full\" [exit]"), TCL_OK);
  EXPECT_EQ(calls(), "{{WARNING {disk \"full\" [exit]}}}");
  e.enabled = 0;
  // TCL_OK is 0 too, so this answer alone does not show that the disabled entry stayed quiet. The
  // last check of ::calls does, as no "x" appears in it.
  EXPECT_EQ(fatal_error_trigger((uint64_t)&e, "x"), 0);
  e.enabled = 1;
  e.owner = &m.M;
  GenericMachine other{};
  EXPECT_NE(quit_machine_trigger((uint64_t)&e, &other), 0);  // another machine: nothing called
  EXPECT_EQ(quit_machine_trigger((uint64_t)&e, &m.M), TCL_OK);
  EXPECT_EQ(calls(), "{{WARNING {disk \"full\" [exit]}}} {{machine m1}}");
}

// Matching is by substring, case counts, and list order decides. "debian login: " contains both
// strings and a comes first; "logins" lacks the colon, so only b fits. Each length equals the
// length of its match string.
TEST(ConsoleTriggers, FirstEntryWhoseStringOccursInTheLine) {
  Console_TriggerEntry b{}, a{};
  std::snprintf(a.match, sizeof a.match, "login:");
  a.length = 6;
  a.next = &b;
  std::snprintf(b.match, sizeof b.match, "ogin");
  b.length = 4;
  EXPECT_EQ(Trigger_Console_Match(&a, "debian login: "), &a);
  EXPECT_EQ(Trigger_Console_Match(&a, "no LOGIN"), nullptr);
  EXPECT_EQ(Trigger_Console_Match(&a, "logins"), &b);
}

}  // namespace

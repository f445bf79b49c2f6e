// Register triggers: the command words, their errors, and the firing rules.
#include <tcl.h>

#include "foundation/alloc.h"
#include "reg_fixture.h"
#include "regaccess/spr_routines.h"

namespace {

// The trigger environment takes a plain function without arguments to find its interpreter, so
// get_interp has to read it from a global that SetUp fills and TearDown clears.
Tcl_Interp* test_interp = nullptr;
Tcl_Interp* get_interp() { return test_interp; }

// Gives each test a fresh Tcl interpreter and points the global trigger environment at it, so
// procedures started by register accesses can record their words in the Tcl list `calls`. The
// previous environment is saved and put back afterwards, because it outlives the fixture.
class Triggers : public RegTest {
 protected:
  void SetUp() override {
    RegTest::SetUp();
    interp = Tcl_CreateInterp();
    test_interp = interp;
    saved_env = reg_trigger_env;
    reg_trigger_env.interp = get_interp;
    reg_trigger_env.xlate_flush_all_machines = nullptr;
    reg_trigger_env.emat_zap = nullptr;
    // Each trigger call appends its words to the list `calls`.
    Tcl_Eval(interp, "set calls {}; proc rec {args} { global calls; lappend calls $args }");
  }
  void TearDown() override {
    // A `read` or `write` command without a procedure deletes the triggers of that kind, after
    // which the descriptor itself can be freed. This must come before the interpreter is deleted,
    // which the commands use, and before RegTest::TearDown frees the threads and processor that
    // hold these pointers. A test that puts a trigger on another register has to add it to this
    // list.
    for (Reg_Trigger_Desc** a :
         {&T->_XER.trig, &T->_LR.trig, &T->_gpr[3].trig, &T->_MSR.trig, &P->_LPIDR.trig}) {
      if (!*a) continue;
      Reg_Trigger_Command(interp, "x", a, 2, argv_of({"trig", "read"}), 1);
      Reg_Trigger_Command(interp, "x", a, 2, argv_of({"trig", "write"}), 1);
      pelko_free(*a, __FILE__, __LINE__);
      *a = nullptr;
    }
    reg_trigger_env = saved_env;
    Tcl_DeleteInterp(interp);
    test_interp = nullptr;
    RegTest::TearDown();
  }
  // The returned array lives in `storage`, so it is valid just until the next call of argv_of or
  // run, and the words themselves must outlive the command.
  const char* const* argv_of(std::initializer_list<const char*> words) {
    storage.assign(words.begin(), words.end());
    return storage.data();
  }
  // Runs "trig <words>" on XER; returns the Tcl status and leaves the result in `result`.
  int run(std::initializer_list<const char*> words, Reg_Trigger_Desc** anchor = nullptr) {
    std::vector<const char*> w{"trig"};
    w.insert(w.end(), words.begin(), words.end());
    storage = w;
    // Clearing the interpreter's result first ensures that `result` holds what this command left
    // and not text from an earlier one.
    Tcl_ResetResult(interp);
    int rc = Reg_Trigger_Command(interp, "XER", anchor ? anchor : &T->_XER.trig,
                                 (int)storage.size(), storage.data(), 1);
    result = Tcl_GetStringResult(interp);
    return rc;
  }
  std::string calls() { return Tcl_GetVar(interp, "calls", 0); }
  void clear_calls() { Tcl_SetVar(interp, "calls", "", 0); }

  Tcl_Interp* interp = nullptr;
  Reg_Trigger_Env saved_env{};
  std::vector<const char*> storage;
  std::string result;
};

}  // namespace

// With slots 0 and 1 taken and 0 deleted, the third trigger gets number 0 again, while 'other'
// keeps its number 1. The calls also show that `r` and `Read` are accepted for `read`.
TEST_F(Triggers, ReadTriggersTakeSlotsInOrderAndReuseEmptyOnes) {
  EXPECT_EQ(run({"read", "rec"}), 0);
  EXPECT_EQ(result, "0");
  EXPECT_STREQ(T->_XER.trig->name, "XER");
  EXPECT_EQ(run({"r", "other"}), 0);
  EXPECT_EQ(result, "1");
  EXPECT_EQ(run({"id", "0", "read"}), 0);  // delete slot 0
  EXPECT_EQ(run({"Read", "third"}), 0);
  EXPECT_EQ(result, "0");
  run({"list", "read"});
  EXPECT_EQ(result,
            "READ Trigger List (2 entries):\n[0]: (READ) proc 'third', status enabled\n"
            "[1]: (READ) proc 'other', status enabled\n");
}

TEST_F(Triggers, CommandErrorsHaveExactTexts) {
  // Two read and three write triggers make the lists differ in length. Number 2 exists as a write
  // trigger only, so asking for it with `read` gives the per-list message, while 4 and 5 lie
  // beyond both lists and give the range message. The upper bounds printed there are the counts, 2
  // and 3.
  run({"read", "a"});
  run({"read", "b"});
  run({"write", "c"});
  run({"write", "d"});
  run({"write", "e"});
  struct {
    std::initializer_list<const char*> words;
    const char* text;
  } cases[] = {
      {{"id"}, "?trig: XER id -- missing trigger number?"},
      {{"id", "zz"}, "?trig: XER id zz -- error parsing value 'zz'?"},
      {{"id", "5", "list"},
       "?trig: XER id 5 -- trigger number is out of range (read:[0..2], write:[0..3])"},
      {{"id", "2", "list", "read"},
       "?trig: XER id 2 list read -- bad trigger number (2 read triggers defined)?"},
      {{"id", "2", "read", "p"},
       "?trig: XER id 2 read -- bad trigger number (2 read triggers defined)?"},
      {{"id", "4", "enable", "write"},
       "?trig: XER id 4 -- trigger number is out of range (read:[0..2], write:[0..3])"},
      {{"xyz"}, "?trig: XER -- unknown operation 'xyz'?"},
      {{"change", "p", "0xZZ"}, "?trig: XER change p -- error parsing mask '0xZZ'?"},
      {{"match", "p"}, "?trig: XER match p -- missing match value?"},
      {{"match", "p", "12q"}, "?trig: XER match p -- error parsing value '12q'?"},
      {{"match", "p", "1", "x"}, "?trig: XER match p 1 -- error parsing mask 'x'?"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(run(c.words), 1) << c.text;
    EXPECT_EQ(result, c.text);
  }
  // Failing commands created nothing.
  EXPECT_EQ(T->_XER.trig->rlist.n, 2u);
  EXPECT_EQ(T->_XER.trig->wlist.n, 3u);
}

TEST_F(Triggers, IndexErrorsOfRegisterArrays) {
  int index = -1;
  Tcl_ResetResult(interp);
  EXPECT_EQ(Indexed_Reg_Trigger_Index(interp, "gpr", 32, 1, argv_of({"gpr"}), &index), 1);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "?gpr: need gpr index?");
  Tcl_ResetResult(interp);
  EXPECT_EQ(Indexed_Reg_Trigger_Index(interp, "gpr", 32, 2, argv_of({"gpr", "x"}), &index), 1);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "?gpr: invalid gpr number 'x'?");
  Tcl_ResetResult(interp);
  // An index equal to the count is already refused: with 32 registers the last usable number is
  // 31.
  EXPECT_EQ(Indexed_Reg_Trigger_Index(interp, "gpr", 32, 2, argv_of({"gpr", "32"}), &index), 1);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "?gpr: gpr number 32 outside range [0..32]?");
  EXPECT_EQ(Indexed_Reg_Trigger_Index(interp, "gpr", 32, 2, argv_of({"gpr", "3"}), &index), 0);
  EXPECT_EQ(index, 3);
}

TEST_F(Triggers, InstructionReadsFireReadTriggersWithTheHeaderWords) {
  run({"read", "rec"});
  T->_XER.value = 0x20000000;
  // core_id is the number reported after `cpu`, so the 2 must turn up in the recorded words.
  P->core_id = 2;
  (void)MF_XER(&iop, nullptr);  // reads XER without its triggers
  EXPECT_EQ(calls(), "");
  uint64_t v = iGET_XER(&iop);
  EXPECT_EQ(v, 0x20000000u);
  EXPECT_EQ(calls(), "{mcm 0 cpu 2 thread 0 reg XER val 0x0000000020000000}");
}

TEST_F(Triggers, WriteChangeAndMatchRules) {
  run({"write", "rec"});
  T->_XER.value = 5;
  iSET_XER(&iop, 5);  // unchanged: a write trigger with an old value does not fire
  EXPECT_EQ(calls(), "");
  iSET_XER(&iop, 6);
  EXPECT_EQ(calls(),
            "{mcm 0 cpu 0 thread 0 reg XER val 0x0000000000000006 old 0x0000000000000005}");
  run({"write"});  // deletes every write trigger
  clear_calls();

  // A change trigger looks at the differing bits under its mask. Going from 6 to 0x106 differs by
  // 0x100, which 0xff masks to 0, so nothing fires; going on to 0x107 differs by 1 and fires.
  run({"change", "rec", "0xff"});
  iSET_XER(&iop, 0x106);  // only bit 8 changes
  EXPECT_EQ(calls(), "");
  iSET_XER(&iop, 0x107);
  EXPECT_NE(calls(), "");
  // Change and match triggers share the write list, so a bare `w` deletes them too.
  run({"w"});
  clear_calls();

  // The new value is masked and then compared: 0x12 and 0x1F both give 0x10 and fire, even though
  // the masked part did not change between them, while 0x22 gives 0x20 and stays silent.
  run({"match", "rec", "0x10", "0xf0"});
  for (uint64_t nv : {0x12ull, 0x1Full, 0x22ull}) iSET_XER(&iop, nv);
  EXPECT_EQ(calls(),
            "{mcm 0 cpu 0 thread 0 reg XER val 0x0000000000000012 match 0x0000000000000010} "
            "{mcm 0 cpu 0 thread 0 reg XER val 0x000000000000001F match 0x0000000000000010}");
  run({"w"});
  clear_calls();
  // The match value is not masked itself. It has bit 8 set, which the mask 0xff removes from any
  // new value, so the two can't be equal.
  run({"match", "rec", "0x100", "0xff"});  // can never match
  iSET_XER(&iop, 0x100);
  EXPECT_EQ(calls(), "");
  // Without an old value a write trigger fires on a non-zero new value.
  run({"w"});
  run({"write", "rec"});
  clear_calls();
  uint64_t nv = 0;
  Invoke_Reg_Write_Triggers(&iop, T->_XER.trig, nullptr, nv);
  EXPECT_EQ(calls(), "");
  Invoke_Reg_Write_Triggers(&iop, T->_XER.trig, nullptr, 1);
  EXPECT_EQ(calls(), "{mcm 0 cpu 0 thread 0 reg XER val 0x0000000000000001}");
}

TEST_F(Triggers, WriteTriggerSeesTheOldValueBeforeTheStore) {
  run({"write", "rec"});
  T->_XER.value = 1;
  iSET_XER(&iop, 2);
  EXPECT_EQ(T->_XER.value, 2u);
  EXPECT_NE(calls().find("old 0x0000000000000001"), std::string::npos);
}

TEST_F(Triggers, EnableAndDisable) {
  run({"read", "a"});
  run({"read", "b"});
  run({"write", "c"});
  // Without a number or a kind the command covers both lists. Disabled triggers keep their slots
  // and merely leave the active lists; enabling links them in again in slot order, so 'a' is back
  // at the head.
  run({"disable"});
  EXPECT_EQ(T->_XER.trig->ractive.head, nullptr);
  EXPECT_EQ(T->_XER.trig->wactive.head, nullptr);
  iGET_XER(&iop);  // nothing enabled: nothing runs
  run({"enable"});
  ASSERT_NE(T->_XER.trig->ractive.head, nullptr);
  EXPECT_EQ(T->_XER.trig->ractive.n, 2u);
  EXPECT_STREQ(((Reg_Trigger_Read*)T->_XER.trig->ractive.head->trig)->proc, "a");
  run({"id", "1", "disable", "read"});
  EXPECT_EQ(T->_XER.trig->ractive.n, 1u);
  run({"list"});
  EXPECT_EQ(result,
            "READ Trigger List (2 entries):\n[0]: (READ) proc 'a', status enabled\n"
            "[1]: (READ) proc 'b', status disabled\n"
            "WRITE Trigger List (1 entries):\n[0]: (WRITE) proc 'c', status enabled\n");
}

// Only registers with an enabled trigger keep the threads interpreted: a
// listing, a failed command, a disable or a deletion leaves none armed, and
// freeing an armed register's descriptor disarms it.
TEST_F(Triggers, OnlyEnabledTriggersArmTheirRegister) {
  // The counter is global and not part of the fixture, so the steps compare the difference from
  // its starting value.
  const uint32_t base = Reg_Triggers_Armed;
  struct Step {
    std::initializer_list<const char*> words;
    uint32_t armed;
  };
  // The steps build on one another, and the count is of registers, not triggers: a read and a
  // write trigger on XER together count 1, and disabling the read one still leaves 1 because of
  // the write one. After `write` deletes 'b' the count is 0 although 'a' still exists, since 'a'
  // is disabled.
  const Step steps[] = {
      {{"list"}, 0},
      {{"xyz"}, 0},
      {{"read", "a"}, 1},
      {{"write", "b"}, 1},
      {{"disable", "read"}, 1},
      {{"disable"}, 0},
      {{"id", "0", "enable", "write"}, 1},
      {{"write"}, 0},
      {{"read"}, 0},
      {{"change", "c", "3"}, 1},
      {{"id", "0", "write"}, 0},
  };
  for (const Step& s : steps) {
    run(s.words);
    EXPECT_EQ(Reg_Triggers_Armed - base, s.armed) << *s.words.begin();
  }
  run({"read", "a"});
  run({"read", "b"}, &T->_LR.trig);
  EXPECT_EQ(Reg_Triggers_Armed - base, 2u);
  // LR keeps its enabled trigger, which accounts for the remaining 1. TearDown still visits the
  // XER pointer, so this call has to leave it null.
  Reg_Trigger_Desc_Free(&T->_XER.trig);
  EXPECT_EQ(Reg_Triggers_Armed - base, 1u);
}

TEST_F(Triggers, ListingsOfChangeAndMatchTriggers) {
  run({"change", "c", "0xff"});
  // A match trigger given no mask compares the whole register, which the listing shows as a mask
  // of all ones.
  run({"match", "m", "0x10"});
  run({"list", "write"});
  EXPECT_EQ(
      result,
      "WRITE Trigger List (2 entries):\n[0]: (CHANGE) proc 'c', mask 0x00000000000000FF, status "
      "enabled\n"
      "[1]: (MATCH) proc 'm', value 0x0000000000000010 mask 0xFFFFFFFFFFFFFFFF, status enabled\n");
  // A number with no operation after it lists that one trigger.
  run({"id", "1"});
  EXPECT_EQ(
      result,
      "[1]: (MATCH) proc 'm', value 0x0000000000000010 mask 0xFFFFFFFFFFFFFFFF, status enabled\n");
}

TEST_F(Triggers, RegisterNamesAndValuesAreNeverParsedAsScript) {
  // A register name full of Tcl syntax reaches the procedure as one word.
  Tcl_Eval(interp, "set ran 0");
  Reg_Trigger_Desc** a = &T->_LR.trig;
  std::vector<const char*> w{"trig", "read", "rec"};
  // If the name were evaluated, the bracketed command would set `ran` to 1, and the lone brace
  // would upset a command put together as plain text.
  Reg_Trigger_Command(interp, "LR[set ran 1];{", a, 3, w.data(), 1);
  cell_iget(&iop, T->_LR);
  EXPECT_STREQ(Tcl_GetVar(interp, "ran", 0), "0");
  // Counting from 0, the words are mcm, its number, cpu, its number, thread, its number, reg and
  // then the name, so the name is word 7.
  ASSERT_EQ(Tcl_Eval(interp, "lindex [lindex $calls 0] 7"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "LR[set ran 1];{");
}

TEST_F(Triggers, AFailingProcedureDoesNotDisturbTheInstruction) {
  run({"read", "no_such_command"});
  // The text stands for the result of a Tcl command already under way. The failing trigger leaves
  // an error message in the same interpreter, so the earlier result has to be restored after the
  // call.
  Tcl_SetResult(interp, (char*)"kept", TCL_STATIC);
  EXPECT_EQ(iGET_XER(&iop), T->_XER.value);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "kept");
}

TEST_F(Triggers, BranchReadsTheMsrTwiceAndLpidrWritesFireTriggers) {
  Reg_Trigger_Desc** msr = &T->_MSR.trig;
  std::vector<const char*> w{"trig", "read", "rec"};
  Reg_Trigger_Command(interp, "MSR", msr, 3, w.data(), 1);
  // iSET_PC reads the MSR, and the instruction's optype decides how often: two recorded calls for
  // OP_BRANCH, one for ii_add, whose optype was left at zero.
  iop.instinfo = &ii_branch;
  iSET_PC(&iop, 0x2000);
  ASSERT_EQ(Tcl_Eval(interp, "llength $calls"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "2");
  clear_calls();
  iop.instinfo = &ii_add;
  iSET_PC(&iop, 0x3000);
  ASSERT_EQ(Tcl_Eval(interp, "llength $calls"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "1");

  std::vector<const char*> lw{"trig", "write", "rec"};
  Reg_Trigger_Command(interp, "LPIDR", &P->_LPIDR.trig, 3, lw.data(), 1);
  clear_calls();
  P->_LPIDR.value = 1;
  WriteLPIDR(&iop, 2);
  EXPECT_EQ(calls(),
            "{mcm 0 cpu 0 thread 0 reg LPIDR val 0x0000000000000002 old 0x0000000000000001}");
}

TEST_F(Triggers, AProcedureMayCarryItsOwnLeadingWords) {
  // Unlike a register name, the procedure text is split into words: `rec` is called with `tagged`
  // ahead of the usual words, so `tagged` becomes word 0.
  run({"read", "rec tagged"});
  iGET_XER(&iop);
  ASSERT_EQ(Tcl_Eval(interp, "lindex [lindex $calls 0] 0"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "tagged");
}

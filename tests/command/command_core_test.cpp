// Command tables, the dispatcher, reveal and aliases, driven through a real
// Tcl interpreter.
#include <gtest/gtest.h>
#include <tcl.h>

#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command/command.h"
#include "foundation/messages.h"

extern "C" SimCmdTable* build_aliasCmd_table(void);
extern "C" int alias_Cmd(ClientData, Tcl_Interp*, int, const char**);

namespace {

// Owns an interpreter and publishes it in the global pelko_common. The global holds one pointer,
// so two of these alive at once would disturb each other; the destructor clears it before the
// interpreter is deleted so that it does not dangle.
struct Interp {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Interp() { pelko_common.interp = interp; }
  ~Interp() {
    pelko_common.interp = nullptr;
    Tcl_DeleteInterp(interp);
  }
  std::string result() const { return Tcl_GetStringResult(interp); }
};

std::vector<std::string> names(SimCmdTable* t) {
  std::vector<std::string> out;
  for (SimCmdTableEntry* e = t->list; e; e = e->next) out.push_back(e->name);
  return out;
}

int last_value = -1;
// Answers with its words joined by bars, so a test can see where one argument ends: "mysim
// cycle|10" means that argv[0] was the whole path and argv[1] was 10.
int record_handler(void*, Tcl_Interp* interp, int argc, const char** argv) {
  last_value = argc;
  std::string words;
  for (int i = 0; i < argc; i++) words += std::string(i ? "|" : "") + argv[i];
  SIM_TCLPRINT(interp, "%s", words.c_str());
  return 0;
}
int failing_handler(void*, Tcl_Interp*, int, const char**) { return 1; }

int dispatch(Interp& in, SimCmdTable* t, std::vector<const char*> words) {
  // SIM_TCLPRINT appends to the interpreter's result, so text from the previous dispatch has to go
  // first.
  Tcl_ResetResult(in.interp);
  // The same words serve as the top-level command and as the words still to be matched, as when
  // this table is the first one entered.
  return Select_SimCmdTable(t, (int)words.size(), words.data(), nullptr, in.interp,
                            (int)words.size(), words.data());
}

TEST(CommandTable, CommandsComeFirstThenTablesEachInCaseInsensitiveOrder) {
  SimCmdTable* t = Init_SimCmdTable("top");
  ADD_CMD(t, "go", record_handler, 0, nullptr);
  add_simtable(t, "display", nullptr, nullptr, nullptr, nullptr, SCT_HR_REVEALED, nullptr);
  ADD_CMD(t, "Cycle", record_handler, 1, "{number}");
  ADD_CMD(t, "alpha", record_handler, 0, nullptr);
  EXPECT_EQ(names(t), (std::vector<std::string>{"alpha", "Cycle", "go", "display"}));
  Quit_SimCmdTable(t);
}

// Entries are ordered and found as strcasecmp orders and matches names,
// first letters of either case included; equal names keep their order.
TEST(CommandTable, OrderAndLookUpIgnoreCaseThroughout) {
  // The names contain ties, such as Alpha and ALPHA, and an underscore, which sorts before the
  // letters when case is folded to lower but after them when folded to upper. The stable sort
  // supplies the expected order and leaves ties as added.
  const std::vector<std::string> added = {"beta", "Alpha",    "b",     "_under", "ALPHA", "Zeta",
                                          "a1",   "alphabet", "Beta2", "9lives", "zeta",  "B"};
  SimCmdTable* t = Init_SimCmdTable("top");
  for (const std::string& n : added) ADD_CMD(t, n.c_str(), record_handler, 0, nullptr);
  std::vector<std::string> expected = added;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) {
                     return strcasecmp(a.c_str(), b.c_str()) < 0;
                   });
  EXPECT_EQ(names(t), expected);
  for (const char* n : {"BETA", "alpha", "_UNDER", "ZETA", "A1", "9LIVES"}) {
    SimCmdTableEntry* e = Search_SimCmdTable(t, n);
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(strcasecmp(e->name, n), 0) << n;
  }
  // alph is a prefix and betas an extension of stored names. This look-up matches whole names;
  // abbreviations are the dispatcher's work.
  for (const char* n : {"c", "alph", "betas", ""})
    EXPECT_EQ(Search_SimCmdTable(t, n), nullptr) << n;
  Quit_SimCmdTable(t);
}

TEST(CommandTable, DuplicateCommandsStayButDuplicateTablesDoNot) {
  SimCmdTable* t = Init_SimCmdTable("top");
  ADD_CMD(t, "step", record_handler, 0, nullptr);
  ADD_CMD(t, "step", failing_handler, 0, nullptr);
  static int builds = 0;
  auto build = [](void*) -> SimCmdTable* {
    builds++;
    return Init_SimCmdTable("cpu");
  };
  add_simtable(t, "cpu", nullptr, nullptr, build, nullptr, SCT_HR_REVEALED, nullptr);
  add_simtable(t, "cpu", nullptr, nullptr, build, nullptr, SCT_HR_REVEALED, nullptr);
  EXPECT_EQ(names(t), (std::vector<std::string>{"step", "step", "cpu"}));
  // The second add_simtable is refused before its builder runs, so no table is built and then
  // lost.
  EXPECT_EQ(builds, 1);
  // The dispatcher finds the first "step".
  Interp in;
  // record_handler was added first and returns 0; had failing_handler been chosen, the answer
  // would be SCT_KNOWN_BAD.
  EXPECT_EQ(dispatch(in, t, {"top", "step"}), SCT_OK);
  Quit_SimCmdTable(t);
}

TEST(CommandTable, SharedAndCyclicSubtablesAreFreedOnce) {
  SimCmdTable* top = Init_SimCmdTable("top");
  SimCmdTable* shared = Init_SimCmdTable("shared");
  // shared hangs under top twice and points back to it. Releasing top has to cope with reaching
  // shared through two entries and with the loop.
  connect_subtable(top, "a", shared, SCT_HR_REVEALED, nullptr, nullptr);
  connect_subtable(top, "b", shared, SCT_HR_REVEALED, nullptr, nullptr);
  connect_subtable(shared, "back", top, SCT_HR_REVEALED, nullptr, nullptr);
  Quit_SimCmdTable(top);  // ASan reports a double free or a leak
}

TEST(CommandTable, HideReasonsGiveMasks) {
  EXPECT_EQ(sct_mask_of_reason(SCT_HR_REVEALED), 0u);
  EXPECT_EQ(sct_mask_of_reason(SCT_HR_HIDE_PUBLIC), 8u);
  SimCmdTable* t = Init_SimCmdTable("t");
  // A deprecated command is not added at all: the call returns null and the list stays empty.
  EXPECT_EQ(add_simcommand(t, "old", record_handler, "h", 0, SCT_HR_DEPRECATED, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(t->list, nullptr);
  Quit_SimCmdTable(t);
}

struct DispatchTest : ::testing::Test {
  Interp in;
  SimCmdTable* t = Init_SimCmdTable("mysim");
  void SetUp() override {
    // The mask is global to the process and a test may reveal entries, so it is set to all ones
    // before and after each test.
    sct_global_hide_mask = 0xFFFFFFFFu;
    ADD_CMD(t, "cycle", record_handler, 1, "{number}");
    ADD_CMD(t, "count", record_handler, 0, nullptr);
    ADD_CMD(t, "go", record_handler, 0, nullptr);
    // A count of -1 switches the argument check off, which lets gprs below accept an extra word.
    ADD_CMD(t, "fail", failing_handler, -1, nullptr);
    ADD_CMD_HIDDEN(t, "secret", record_handler, 0, nullptr);
    SimCmdTable* sub = Init_SimCmdTable("display");
    ADD_CMD(sub, "gprs", record_handler, -1, nullptr);
    // From here sub belongs to t's tree, and TearDown releases t alone.
    connect_subtable(t, "display", sub, SCT_HR_REVEALED, nullptr, nullptr);
  }
  void TearDown() override {
    Quit_SimCmdTable(t);
    sct_global_hide_mask = 0xFFFFFFFFu;
  }
};

TEST_F(DispatchTest, HandlerSeesFullPathAndItsArguments) {
  EXPECT_EQ(dispatch(in, t, {"mysim", "cycle", "10"}), SCT_OK);
  EXPECT_EQ(in.result(), "mysim cycle|10");
  EXPECT_EQ(dispatch(in, t, {"mysim", "display", "gprs", "x"}), SCT_OK);
  EXPECT_EQ(in.result(), "mysim display gprs|x");
}

TEST_F(DispatchTest, WrongCountGivesUsageLine) {
  EXPECT_EQ(dispatch(in, t, {"mysim", "cycle"}), SCT_KNOWN_BAD);
  // cycle was added with argument text and gets a usage line; go has none and gets the general
  // message.
  EXPECT_EQ(in.result(), "Usage: mysim cycle {number}");
  EXPECT_EQ(dispatch(in, t, {"mysim", "go", "x"}), SCT_KNOWN_BAD);
  EXPECT_EQ(in.result(), "mysim: incorrect number of arguments for go");
}

TEST_F(DispatchTest, CaseAndUniqueAbbreviationsMatch) {
  EXPECT_EQ(dispatch(in, t, {"mysim", "GO"}), SCT_OK);
  EXPECT_EQ(dispatch(in, t, {"mysim", "cy", "1"}), SCT_OK);
  // "c" abbreviates cycle and count: not found.
  EXPECT_EQ(dispatch(in, t, {"mysim", "c"}), SCT_UNKNOWN);
  EXPECT_EQ(in.result().rfind("mysim: command c not found\n", 0), 0u);
}

TEST_F(DispatchTest, ListingLeavesOutHiddenEntriesUntilRevealed) {
  // The bare table name lists the commands but counts as SCT_UNKNOWN, whereas the help word gives
  // SCT_OK.
  EXPECT_EQ(dispatch(in, t, {"mysim"}), SCT_UNKNOWN);
  EXPECT_EQ(in.result(),
            "mysim: Available Commands\n\tcount\n\tcycle {number}\n\tfail\n\tgo\n"
            "\tdisplay ->");
  EXPECT_EQ(dispatch(in, t, {"mysim", "help"}), SCT_OK);
  // reveal edits the global mask, so the following help includes secret; TearDown sets the mask
  // back.
  EXPECT_EQ(dispatch(in, t, {"mysim", "reveal", "HIDE_PUBLIC"}), SCT_OK);
  EXPECT_EQ(dispatch(in, t, {"mysim", "help"}), SCT_OK);
  EXPECT_NE(in.result().find("\tsecret"), std::string::npos);
  // Hidden entries dispatch all the same.
  EXPECT_EQ(dispatch(in, t, {"mysim", "secret"}), SCT_OK);
}

TEST_F(DispatchTest, TreeShowsSubtables) {
  EXPECT_EQ(dispatch(in, t, {"mysim", "helpr"}), SCT_OK);
  EXPECT_EQ(in.result(),
            "        count\n        cycle {number}\n        fail\n        go\n"
            "        display ->\n                gprs");
}

TEST_F(DispatchTest, FailingHandlerIsKnownBad) {
  EXPECT_EQ(dispatch(in, t, {"mysim", "fail"}), SCT_KNOWN_BAD);
}

TEST_F(DispatchTest, PathIsCutAt255CharactersAndDepthIsRestored) {
  // The full path would be 300 letters followed by cycle. The cut at 255 drops the command name
  // with the rest, while the argument 1 arrives whole.
  std::string word(300, 'w');
  std::vector<const char*> words = {word.c_str(), "cycle", "1"};
  int depth = sct_command_depth;
  EXPECT_EQ(Select_SimCmdTable(t, 3, words.data(), nullptr, in.interp, 3, words.data()), SCT_OK);
  EXPECT_EQ(sct_command_depth, depth);
  std::string result = in.result();
  EXPECT_EQ(result, std::string(255, 'w') + "|1");
}

TEST_F(DispatchTest, PathStartsWithTheTopLevelWordsBeforeTheTable) {
  // A handler that continues in another table passes the remaining words; the
  // path then begins with the top-level words that led there.
  std::vector<const char*> top = {"mysim", "cpu", "0", "cycle", "5"};
  Tcl_ResetResult(in.interp);
  // Five top-level words less three remaining ones leave mysim and cpu as the start of the path.
  // The remaining words begin with 0, which stands in the place of the table's own name.
  EXPECT_EQ(Select_SimCmdTable(t, 5, top.data(), nullptr, in.interp, 3, top.data() + 2), SCT_OK);
  EXPECT_EQ(in.result(), "mysim cpu 0 cycle|5");
}

// Answers are appended without separators, cut at 4095 characters a call, and
// a lone null string adds nothing.
TEST(TclPrint, AppendsPiecesCutsLongTextAndDropsNull) {
  Interp in;
  // volatile: the compiler must not see (and warn about) the null argument.
  const char* volatile none = nullptr;
  SIM_TCLPRINT(in.interp, "%s", "abc");
  SIM_TCLPRINT(in.interp, "%d", 5);
  EXPECT_EQ(in.result(), "abc5");
  SIM_TCLPRINT(in.interp, "%s", none);
  EXPECT_EQ(in.result(), "abc5");
  Tcl_ResetResult(in.interp);
  std::string text(5000, 'x');
  SIM_TCLPRINT(in.interp, "%s", text.c_str());
  EXPECT_EQ(in.result().size(), 4095u);
}

TEST(Reveal, ReportsAndEditsTheGlobalMask) {
  Interp in;
  sct_global_hide_mask = 0xFFFFFFFFu;
  const char* none[] = {"reveal"};
  EXPECT_EQ(toplevelreveal_Cmd(nullptr, in.interp, 1, none), 0);
  EXPECT_EQ(in.result(), "none");
  Tcl_ResetResult(in.interp);
  const char* pub[] = {"reveal", "hide_public"};
  // The reason is matched without regard to case, and the report gives it back in capitals.
  EXPECT_EQ(toplevelreveal_Cmd(nullptr, in.interp, 2, pub), 0);
  EXPECT_EQ(toplevelreveal_Cmd(nullptr, in.interp, 1, none), 0);
  EXPECT_EQ(in.result(), "HIDE_PUBLIC");
  Tcl_ResetResult(in.interp);
  const char* bogus[] = {"reveal", "all", "bogus"};
  EXPECT_EQ(toplevelreveal_Cmd(nullptr, in.interp, 3, bogus), 1);
  EXPECT_EQ(in.result(), "reveal: unknown hide reason 'bogus'");
  // Words are applied from left to right: all had cleared the mask before bogus failed, and the
  // failure does not undo it.
  EXPECT_EQ(sct_global_hide_mask, 0u);
  sct_global_hide_mask = 0xFFFFFFFFu;
}

TEST(Alias, ExpandsNestedAliasesAndPassesArgumentsAsWords) {
  Interp in;
  aliasCmd_table = build_aliasCmd_table();
  Tcl_CreateCommand(in.interp, "alias", alias_Cmd, nullptr, nullptr);
  // show returns its arguments as a Tcl list, so a word with blanks or brackets comes back in
  // braces.
  ASSERT_EQ(Tcl_Eval(in.interp, "proc show args { return $args }"), TCL_OK);
  ASSERT_EQ(Tcl_Eval(in.interp, "alias create b show cycle"), TCL_OK);
  EXPECT_EQ(in.result(), "b");
  ASSERT_EQ(Tcl_Eval(in.interp, "alias create a b"), TCL_OK);
  // a expands to b and b to show cycle, with the argument kept at the end, so show receives cycle
  // and 10.
  ASSERT_EQ(Tcl_Eval(in.interp, "a 10"), TCL_OK);
  EXPECT_EQ(in.result(), "cycle 10");
  // Words are not substituted a second time.
  ASSERT_EQ(Tcl_Eval(in.interp, "a {[exit 3]} {a b}"), TCL_OK);
  // Had the bracketed word been substituted again, exit 3 would have ended the test process.
  EXPECT_EQ(in.result(), "cycle {[exit 3]} {a b}");
  // A built-in command name is refused; a unique name counts up.
  EXPECT_EQ(Tcl_Eval(in.interp, "alias create set x"), TCL_ERROR);
  ASSERT_EQ(Tcl_Eval(in.interp, "alias create_unique show 1"), TCL_OK);
  EXPECT_EQ(in.result(), "AL_0");
  ASSERT_EQ(Tcl_Eval(in.interp, "alias create_unique show 2"), TCL_OK);
  EXPECT_EQ(in.result(), "AL_1");
  ASSERT_EQ(Tcl_Eval(in.interp, "alias delete AL_0"), TCL_OK);
  EXPECT_EQ(Tcl_Eval(in.interp, "AL_0"), TCL_ERROR);
  // The table is reached through a global, so the pointer is cleared once the memory behind it is
  // gone.
  Quit_SimCmdTable(aliasCmd_table);
  aliasCmd_table = nullptr;
}

}  // namespace

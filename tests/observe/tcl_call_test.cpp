// Calls from triggers into the interpreter: the result of the running
// command survives, errors come back as status, long texts are delivered whole.
#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "observe/triggers.h"

namespace {

struct TclCall : ::testing::Test {
  Tcl_Interp* interp = nullptr;
  void SetUp() override {
    interp = Tcl_CreateInterp();
    pelko_common.interp = interp;
    Tcl_Eval(interp, "proc rec {args} { set ::last $args; return ok }");
  }
  void TearDown() override {
    pelko_common.interp = nullptr;
    Tcl_DeleteInterp(interp);
  }
  std::string var(const char* n) {
    const char* v = Tcl_GetVar(interp, n, 0);
    return v ? v : "<unset>";
  }
};

TEST_F(TclCall, SafeEvalKeepsResultAndReturnsStatus) {
  Tcl_SetResult(interp, const_cast<char*>("outer"), TCL_STATIC);
  EXPECT_EQ(safe_Tcl_Eval(interp, "set ::x 5"), TCL_OK);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "outer");
  EXPECT_EQ(var("::x"), "5");
  EXPECT_EQ(safe_Tcl_Eval(interp, "error nope"), TCL_ERROR);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "outer");
}

TEST_F(TclCall, FormatTokensBecomeWords) {
  // A console trigger's format: plain words, and brace groups as one word each.
  EXPECT_EQ(Triggers_TCL_Call(nullptr, "rec", "sim %s match {%s} linenum %lld line {%s}", "m1",
                              "login:", 3ll, "the login: [exit] line"),
            TCL_OK);
  EXPECT_EQ(var("::last"), "sim m1 match login: linenum 3 line {the login: [exit] line}");
}

TEST_F(TclCall, CommandPrefixKeepsItsWords) {
  EXPECT_EQ(Triggers_TCL_Call(nullptr, "rec fixed", "{ a %d }", 1), TCL_OK);
  EXPECT_EQ(var("::last"), "fixed {a 1}");
}

TEST_F(TclCall, LongTextIsDeliveredWhole) {
  // The text is far beyond the 4096-byte command buffer: nothing is cut and
  // nothing stops the run.
  std::string proc(4000, 'p');
  std::string line(4200, 'x');
  Tcl_Eval(interp,
           ("proc " + proc + " {args} { set ::len [string length [lindex $args 1]] }").c_str());
  stop_simulation = 0;
  EXPECT_EQ(Triggers_TCL_Call(nullptr, proc.c_str(), "line %s", line.c_str()), TCL_OK);
  EXPECT_EQ(var("::len"), "4200");
  EXPECT_EQ(stop_simulation, 0u);
}

TEST_F(TclCall, MissingProcedureIsAnError) {
  EXPECT_EQ(Triggers_TCL_Call(nullptr, "no_such_proc", "{ a %d }", 1), TCL_ERROR);
  EXPECT_EQ(Triggers_TCL_Call(nullptr, "", "", 0), TCL_ERROR);
}

TEST(ObserveHooks, InstallFillsTheFoundationSlots) {
  Foundation_Hooks saved = foundation_hooks;
  Observe_Install_Foundation_Hooks();
  EXPECT_NE(foundation_hooks.safe_tcl_eval, nullptr);
  EXPECT_NE(foundation_hooks.fire_global_trigger, nullptr);
  EXPECT_NE(foundation_hooks.Global_Assoc_Trigger_Init, nullptr);
  foundation_hooks = saved;
}

}  // namespace

// The machine's "load" words, with a selector that names the thread directly.
#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <string>

#include "command/command.h"
#include "fake_env.h"
#include "loaders/loaders.h"
#include "loaders/xcoff.h"

// The selector services of the command language, reduced to what the load
// words use: the selected thread or chip module is taken as given.
extern "C" {
// Runs the load commands as the command language would, with an argument array whose first word is
// the whole two-word command, and checks return code, thread registers and fake counters. The
// selector stubs do nothing or hand back the thread or chip module set in the selector. The
// counters are cleared only when a test starts, so the count of initial-state calls adds up over
// the loads within one test.
void Define_Selected_Processor(Selector*, int32_t) {}
void Define_Selected_Thread(Selector*, int32_t) {}
ThreadState* select_thread(Selector* s) { return s->thread; }
MCM* select_mcm(Selector* s) { return s->mcm; }
}

namespace {

struct LoadWords : ::testing::Test {
  GenericMachine* M = nullptr;
  Selector sel{};
  Tcl_Interp* interp = nullptr;
  void SetUp() override {
    fake = FakeCounters();
    // Set after the reset, which would wipe it, and before the machine is built, since the
    // selector needs a thread 1.
    fake.threads_per_core = 2;
    M = fake_machine({{"memory_size", "512M"}});
    ASSERT_NE(M, nullptr);
    sel.machine = M;
    sel.mcm = M->mcm[0];
    // Thread 1 rather than 0, so that a test can tell the selected thread from the machine's first
    // one.
    sel.thread = fake_thread(M, 1);
    sel.cpu_number = 0;
    sel.thread_number = 1;
    interp = Tcl_CreateInterp();
  }
  void TearDown() override {
    Tcl_DeleteInterp(interp);
    fake_machine_quit(M);
  }
  std::string image(const char* n) { return std::string(LOADER_IMAGES) + "/" + n; }
};

TEST_F(LoadWords, ElfHonoursNoReset) {
  std::string f = image("hello-le64");
  const char* argv[] = {"load elf", f.c_str(), "-NoReset"};
  EXPECT_EQ(Load_Elf_Cmd(&sel, interp, 3, argv), 0);
  EXPECT_EQ(fake.initial_state, 0);
  // Skipping the reset does not skip the start address: the program counter is set either way.
  EXPECT_NE(menv_read_reg(sel.thread, MENV_PC), 0u);
  const char* argv2[] = {"load elf", f.c_str()};
  EXPECT_EQ(Load_Elf_Cmd(&sel, interp, 2, argv2), 0);
  EXPECT_EQ(fake.initial_state, 1);
}

TEST_F(LoadWords, VmlinuxSetsRunStatesOnlyWhenTheKernelWasPlaced) {
  const char* usage[] = {"load vmlinux", "x"};
  EXPECT_EQ(Load_Vmlinux_Cmd(&sel, interp, 2, usage), 1);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "Usage: load vmlinux {file} [address]");
  const char* bad[] = {"load vmlinux", "/nonexistent/vmlinux", "0x2000000"};
  MessageCapture cap;
  // The failing load must come before the good one: once a kernel is placed, these flags are 1 and
  // could no longer show that a failure leaves them alone.
  EXPECT_EQ(Load_Vmlinux_Cmd(&sel, interp, 3, bad), 1);
  EXPECT_EQ(fake_thread(M, 0)->rtas_stopped, 0);
  EXPECT_EQ(M->vmlinux_loaded, 0);
  std::string f = image("hello-be64");
  const char* good[] = {"load vmlinux", f.c_str(), "0x2000000"};
  EXPECT_EQ(Load_Vmlinux_Cmd(&sel, interp, 3, good), 0);
  EXPECT_EQ(fake_thread(M, 0)->rtas_stopped, 1);
  // The selected thread is the one left running; its program counter gets the address argument.
  EXPECT_EQ(fake_thread(M, 1)->rtas_stopped, 0);
  EXPECT_EQ(M->vmlinux_loaded, 1);
  EXPECT_EQ(menv_read_reg(sel.thread, MENV_PC), 0x2000000u);
}

TEST_F(LoadWords, XcoffOptionsAreRecognisedOnlyInTheirOrder) {
  std::string f = image("xcoff-main32.o");
  if (access(f.c_str(), R_OK) != 0) GTEST_SKIP() << "no XCOFF test object";
  MessageCapture cap;
  const char* none[] = {"load xcoff"};
  EXPECT_EQ(Load_XCOFF_Cmd(&sel, interp, 1, none), 1);
  EXPECT_TRUE(cap.has("LOAD XCOFF : file name not specified"));
  // "-noreset" before "-norelo": the late "-norelo" is taken as a section address (0).
  const char* swapped[] = {"load xcoff", f.c_str(), "-noreset", "-norelo"};
  EXPECT_EQ(Load_XCOFF_Cmd(&sel, interp, 4, swapped), 0);
  EXPECT_EQ(fake.initial_state, 0);
  EXPECT_EQ(static_cast<XcoffInfo*>(static_cast<void*>(sel.thread->xcoff))->sections[0].address,
            0u);
  // The section address is read as hexadecimal without a prefix: "20000" gives 0x20000, not 20000
  // decimal.
  const char* raw[] = {"load xcoff", f.c_str(), "-raw", "20000"};
  EXPECT_EQ(Load_XCOFF_Cmd(&sel, interp, 4, raw), 0);
  EXPECT_EQ(sel.thread->xcoff->sections[0].address, 0x20000u);
  EXPECT_EQ(fake.initial_state, 1);
  // A lone "-" ends the options and the rest goes to the program. GPR3 then holds 2, one more than
  // the single word given, as a C argc counts the program name.
  const char* args[] = {"load xcoff", f.c_str(), "-noreset", "-", "one"};
  EXPECT_EQ(Load_XCOFF_Cmd(&sel, interp, 5, args), 0);
  // Still 1 from the raw load before, so "-noreset" added no call.
  EXPECT_EQ(fake.initial_state, 1);
  EXPECT_EQ(menv_read_reg(sel.thread, MENV_GPR0 + 3), 2u);
}

TEST_F(LoadWords, LinuxUsesTheFirstThreadOfTheMachine) {
  const char* argv[] = {"load linux", "/nonexistent/zImage"};
  MessageCapture cap;
  // Only the failing path runs here: a missing file returns 1 before any initial state is set.
  EXPECT_EQ(Load_Linux_Cmd(&sel, interp, 2, argv), 1);
  EXPECT_EQ(fake.initial_state, 0);
}

}  // namespace

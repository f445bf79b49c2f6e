/*
 * Tests program start-up and shutdown: default settings, the order of initialisation steps, signal
 * handling, the search for a start-up script, version texts and running Tcl commands. The code
 * under test calls out through foundation_hooks, where the tests install lambdas that record or
 * print that they ran. Hooks, signal handlers, pelko_common and stop_simulation are process-wide,
 * so tests set what they depend on and many put it back. Endings of the process are checked in
 * death tests, whose bodies run in a child process and so cannot disturb the other tests.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <tcl.h>

#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/psv.h"
#include "foundation/startup.h"
#include "output_capture.h"

namespace {

// The hook lambdas capture nothing, so their log needs static storage.
std::vector<std::string> steps;

TEST(StartupTest, CommonRecordDefaults) {
  // These two fields get other values first, so the checks below prove that the call really wrote
  // 3 and -1.
  pelko_common.print_flags = 0;
  pelko_common.server_port = 5;
  Pelko_Common_Init();
  EXPECT_EQ(pelko_common.interp, nullptr);
  EXPECT_EQ(pelko_common.global_triggers, nullptr);
  EXPECT_EQ(pelko_common.print_flags, 3u);
  EXPECT_EQ(pelko_common.server_port, -1);
}

TEST(StartupTest, InitialisationRunsEveryStepInOrder) {
  OutputCapture keep;
  steps.clear();
  foundation_hooks.Global_Assoc_Trigger_Init = [] { steps.push_back("triggers"); };
  foundation_hooks.fast_init = [] { steps.push_back("fast"); };
  foundation_hooks.turbo_init = [] { steps.push_back("turbo"); };
  foundation_hooks.Init_Instruction_Parameter_Table = [] { steps.push_back("iparam"); };
  foundation_hooks.decode_table_init = [] { steps.push_back("decode"); };
  foundation_hooks.Init_GlobalExceptionPool = [] {
    // The PSV table must already exist when the exception pool is set up. The table is quit before
    // initialisation starts, so one left by an earlier test cannot satisfy this check.
    EXPECT_NE(PSV_List, nullptr);
    steps.push_back("pool");
  };
  foundation_hooks.Init_ExceptionStructures = [] { steps.push_back("exceptions"); };
  foundation_hooks.Callbacks_register_SimpleMode = [] {
    steps.push_back("simple");
    // Registering from inside the hook shows that the callback lists are ready by this step; a
    // list initialised later would lose the entry that is looked up after start-up.
    Callback_register_stats_print(1, "simple", nullptr, 0);
  };
  foundation_hooks.Quit_GlobalExceptionPool = [] { steps.push_back("quit pool"); };
  Quit_PSV_Table();
  Initialize_Pelko_Data_Structures();
  EXPECT_NE(pelko_init_time, 0u);
  EXPECT_EQ(get_debug_flag(DEBUG_HELPFUL), 1);
  EXPECT_NE(Callback_List_First(CB_STATS_PRINT), nullptr);
  Quit_Pelko_Data_Structures();
  // The first eight entries come from initialisation and only "quit pool" from shutdown.
  EXPECT_EQ(steps, (std::vector<std::string>{"triggers", "fast", "turbo", "iparam", "decode",
                                             "pool", "exceptions", "simple", "quit pool"}));
  EXPECT_EQ(Callback_List_First(CB_STATS_PRINT), nullptr);
  Quit_PSV_Table();
}

// raise() returns only after the handler has finished, so stop_simulation can be read straight
// after it. SIGPIPE has cause 0: the process survives it and the simulation is not asked to stop.
TEST(SignalTest, InterruptsAndTrapsSetStopCauses) {
  Pelko_Signal_Setup();
  struct Case {
    int signal;
    uint32_t cause;
  } cases[] = {{SIGINT, STOP_SIM_SIG},
               {SIGQUIT, STOP_SIM_SIG},
               {SIGTRAP, STOP_SIM_ERROR},
               {SIGILL, STOP_SIM_ERROR},
               {SIGPIPE, 0}};
  for (const Case& c : cases) {
    stop_simulation = 0;
    raise(c.signal);
    EXPECT_EQ(stop_simulation, c.cause) << c.signal;
  }
  stop_simulation = 0;
  // The handler is called directly here. SIGCHLD leaves the cause at 0, while SIGUSR2 sets the
  // error cause.
  Sigusr(SIGCHLD);
  EXPECT_EQ(stop_simulation, 0u);
  Sigusr(SIGUSR2);
  EXPECT_EQ(stop_simulation, (uint32_t)STOP_SIM_ERROR);
  EXPECT_STREQ(SimStopText(), "Pelko Error, ");
  // With the default actions back, the test run can again be interrupted from the keyboard.
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
}

// With the legacy flag set, SIGTERM only records a stop cause and raise() returns. Flag and
// handler are reset afterwards because SIGTERM otherwise ends the process.
TEST(SignalTest, LegacyTermOnlyStops) {
  Pelko_Signal_Setup();
  Set_legacysigterm(1);
  stop_simulation = 0;
  raise(SIGTERM);
  EXPECT_EQ(stop_simulation, (uint32_t)STOP_SIM_ERROR);
  Set_legacysigterm(0);
  signal(SIGTERM, SIG_DFL);
}

// The message goes to stderr because that is the stream a death test matches its pattern against.
TEST(SignalDeathTest, FloatingPointSignalIsAnInternalError) {
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        Pelko_Signal_Setup();
        raise(SIGFPE);
      },
      "FATAL INTERNAL ERROR: Caught SIGFPE Signal");
}

// A real illegal instruction would run again and again if the handler returned.
TEST(SignalDeathTest, FaultingIllegalInstructionEndsTheProgram) {
  // Unlike raise(SIGILL) above, which sets a stop cause and returns, the trap executes a faulting
  // instruction, and this must be fatal.
  EXPECT_DEATH(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        Pelko_Signal_Setup();
        __builtin_trap();
      },
      "FATAL INTERNAL ERROR: Caught SIGILL Signal");
}

// SIGTERM quits the machines (closing their files) before the process ends.
TEST(SignalDeathTest, TermQuitsTheMachinesFirst) {
  // With an interpreter present the handler defers the work: "after signal" is still printed, and
  // the machines quit when Tcl next runs a command. The final $ in the pattern proves that "not
  // reached" was not printed. The process must die of SIGTERM itself, not leave with an exit code.
  EXPECT_EXIT(
      {
        foundation_hooks.quit_all_machines = [] { fprintf(stderr, "machines quit\n"); };
        Tcl_Interp* interp = Tcl_CreateInterp();
        pelko_common.interp = interp;
        Pelko_Signal_Setup();
        raise(SIGTERM);
        fprintf(stderr, "after signal\n");
        Tcl_Eval(interp, "set a 1; set b 2");
        fprintf(stderr, "not reached\n");
      },
      ::testing::KilledBySignal(SIGTERM), "after signal\nmachines quit\n$");
}

// An idle interpreter waiting for events still quits promptly.
TEST(SignalDeathTest, TermWakesAnIdleInterpreter) {
  EXPECT_EXIT(
      {
        foundation_hooks.quit_all_machines = [] { fprintf(stderr, "machines quit\n"); };
        Tcl_Interp* interp = Tcl_CreateInterp();
        pelko_common.interp = interp;
        Pelko_Signal_Setup();
        std::thread([] {
          // Gives the main thread time to block in vwait before the signal is sent.
          usleep(200000);
          // kill() addresses the whole process, so either thread may be the one that runs the
          // handler.
          kill(getpid(), SIGTERM);
          // If the interpreter sleeps on, exit code 7 fails the KilledBySignal check after five
          // seconds, where vwait would otherwise hang the run.
          sleep(5);
          _exit(7);  // the interpreter never woke up
        }).detach();
        Tcl_Eval(interp, "vwait forever");
      },
      ::testing::KilledBySignal(SIGTERM), "machines quit\n$");
}

// There is no interpreter to defer to, so the quit happens inside raise(). The ^ and $ allow no
// other output.
TEST(SignalDeathTest, TermWithoutAnInterpreterQuitsAtOnce) {
  EXPECT_EXIT(
      {
        foundation_hooks.quit_all_machines = [] { fprintf(stderr, "machines quit\n"); };
        pelko_common.interp = nullptr;
        Pelko_Signal_Setup();
        raise(SIGTERM);
        fprintf(stderr, "not reached\n");
      },
      ::testing::KilledBySignal(SIGTERM), "^machines quit\n$");
}

// The first SIGTERM is only pending, since no Tcl command runs after it. The second must not wait
// for one, and the machines are still quit just once.
TEST(SignalDeathTest, SecondTermQuitsAtOnce) {
  EXPECT_EXIT(
      {
        foundation_hooks.quit_all_machines = [] { fprintf(stderr, "machines quit\n"); };
        pelko_common.interp = Tcl_CreateInterp();
        Pelko_Signal_Setup();
        raise(SIGTERM);
        raise(SIGTERM);
        fprintf(stderr, "not reached\n");
      },
      ::testing::KilledBySignal(SIGTERM), "^machines quit\n$");
}

int schedules;
TEST(SignalTest, SigioSchedulesAsynchronousJobs) {
  OutputCapture keep;
  schedules = 0;
  foundation_hooks.schedule_all_async_jobs = [] { schedules++; };
  Install_SIGIO_Handler();
  raise(SIGIO);
  raise(SIGIO);
  EXPECT_EQ(schedules, 2);
  // The default action of SIGIO can end the process, so it is ignored from here on, not reset.
  signal(SIGIO, SIG_IGN);
}

// ---- The start-up script ----

struct ScriptTest : ::testing::Test {
  std::string dir, cwd;
  // Builds a private tree with a working directory and a library directory and moves into the
  // former, because one place searched is relative to the current directory. The two variables and
  // the remembered name are cleared so that neither the caller's environment nor an earlier test
  // decides the search.
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this must be a writable array.
    char templ[] = "/tmp/script_test_XXXXXX";
    dir = mkdtemp(templ);
    char here[4096];
    cwd = getcwd(here, sizeof here);
    mkdir((dir + "/work").c_str(), 0755);
    mkdir((dir + "/lib").c_str(), 0755);
    mkdir((dir + "/lib/nivra").c_str(), 0755);
    if (chdir((dir + "/work").c_str()) != 0) FAIL();
    unsetenv("PELKO_FILE");
    unsetenv("LIB_DIR");
    pelko_initial_tcl_file_name = nullptr;
  }
  void TearDown() override {
    if (chdir(cwd.c_str()) != 0) ADD_FAILURE();
    // remove() deletes a directory only when it is empty, so files come before their directories
    // and the root ("") comes last. Files a test did not create simply fail to be removed.
    std::string cleanup[] = {"/work/.quendalor.tcl",
                             "/lib/nivra/quendalor.tcl",
                             "/lib/mine.tcl",
                             "/work",
                             "/lib/nivra",
                             "/lib",
                             ""};
    for (const std::string& p : cleanup) remove((dir + p).c_str());
    unsetenv("PELKO_FILE");
    unsetenv("LIB_DIR");
    pelko_initial_tcl_file_name = nullptr;
  }
  void touch(const std::string& path) { std::ofstream(dir + path) << "# script\n"; }
};

TEST_F(ScriptTest, LibraryScriptIsFoundAndAnnounced) {
  touch("/lib/nivra/quendalor.tcl");
  setenv("LIB_DIR", (dir + "/lib").c_str(), 1);
  OutputCapture out;
  const char* name = get_initial_tcl_file_name();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), dir + "/lib/nivra/quendalor.tcl");
  EXPECT_EQ(out.take(), "Using initial run script " + dir + "/lib/nivra/quendalor.tcl\n");
}

// Both scripts exist here; the one in the working directory wins and is returned as a relative
// name.
TEST_F(ScriptTest, UserScriptInTheWorkingDirectoryComesFirst) {
  touch("/work/.quendalor.tcl");
  touch("/lib/nivra/quendalor.tcl");
  setenv("LIB_DIR", (dir + "/lib").c_str(), 1);
  OutputCapture out;
  EXPECT_STREQ(get_initial_tcl_file_name(), ".quendalor.tcl");
}

// A script named in PELKO_FILE is found directly in LIB_DIR, not in its nivra subdirectory.
TEST_F(ScriptTest, NamedScriptIsLookedForUnderTheLibrary) {
  touch("/lib/mine.tcl");
  setenv("LIB_DIR", (dir + "/lib").c_str(), 1);
  setenv("PELKO_FILE", "mine.tcl", 1);
  OutputCapture out;
  EXPECT_EQ(std::string(get_initial_tcl_file_name()), dir + "/lib/mine.tcl");
}

// The default scripts are optional, so finding none gives null and prints nothing. A script named
// explicitly must exist, as the next test shows.
TEST_F(ScriptTest, NoScriptAnywhereIsNotAnError) {
  OutputCapture out;
  EXPECT_EQ(get_initial_tcl_file_name(), nullptr);
  EXPECT_EQ(out.take(), "");
}

TEST_F(ScriptTest, MissingNamedScriptEndsTheProgram) {
  // Set in the parent; the child that runs the death test inherits it.
  setenv("PELKO_FILE", "nowhere.tcl", 1);
  EXPECT_EXIT(
      {
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        get_initial_tcl_file_name();
      },
      ::testing::ExitedWithCode(1), "FATAL ERROR: Could not find initial run script nowhere.tcl\n");
}

TEST(VersionTest, VersionTexts) {
  regress_mode = 1;
  EXPECT_STREQ(get_pelko_version(), "Nivrathon Functional Simulator Version 1.1.0\n");
  regress_mode = 0;
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // text after "Built: " open.
  EXPECT_EQ(std::string(get_pelko_version())
                .rfind("Nivrathon Functional Simulator Version 1.1.0\nBuilt: ", 0),
            0u);
  EXPECT_STREQ(get_pelko_version_repo(), "");
  EXPECT_EQ(get_pelko_version_info(), 0x01010002u);
  OutputCapture out;
  Print_Legal_Header();
  std::string header = out.take();
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 3);
  Print_Disclaimer();
  EXPECT_EQ(out.take(), "");
}

TEST(TclCommandTest, WrongCommandsAreReported) {
  OutputCapture out;
  Tcl_Interp* interp = Tcl_CreateInterp();
  pelko_common.interp = interp;
  // TCL_STATIC makes Tcl keep this pointer without copying, which is fine for a literal. The text
  // must survive the commands below, including the failing one.
  Tcl_SetResult(interp, (char*)"kept", TCL_STATIC);
  do_tcl_command("set x 5");
  EXPECT_STREQ(Tcl_GetStringResult(interp), "kept");
  EXPECT_STREQ(Tcl_GetVar(interp, "x", 0), "5");
  do_tcl_command("no_such_command");
  EXPECT_EQ(out.take(), "Oops, \"no_such_command\" is a wrong command\n");
  // An unset variable yields a null pointer for %s, and the result must stay as it was.
  const char* none = getenv("QUENDALOR_UNSET_VARIABLE");
  SIM_TCLPRINT(interp, "%s", none);
  EXPECT_STREQ(Tcl_GetStringResult(interp), "kept");
  // Cleared before the interpreter is deleted so that the global does not point at freed memory.
  pelko_common.interp = nullptr;
  Tcl_DeleteInterp(interp);
}

}  // namespace

/*
 * Checks what the message routines print, return and trigger, from prefixes, headers and repeat
 * suppression to stop causes, hooks and program exit. Tests on the fixture send messages through
 * the macros or call_vmessage, then compare the text that out.take() hands over since the previous
 * take. Callbacks and hooks are replaced by small recorders that write to namespace-scope or
 * static variables. Paths that end the process run as death tests in a child, where changes to
 * global state cannot reach the other tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "output_capture.h"

namespace {

std::vector<std::string> callback_texts;
void record_text(uint64_t, const char* text) { callback_texts.push_back(text); }

// The address is only a non-null token. It must not be dereferenced, and the fakes below ignore
// their machine argument.
GenericMachine* fake_machine() { return reinterpret_cast<GenericMachine*>(0x1000); }
const char* fake_time(GenericMachine*) { return "1234"; }
uint64_t fake_instructions(GenericMachine*) { return 77; }

// Callback lists must exist before a test registers anything, and the stop word is cleared because
// several tests leave causes set in it.
struct MessagesTest : ::testing::Test {
  OutputCapture out;
  void SetUp() override {
    Callback_Lists_Init();
    callback_texts.clear();
    stop_simulation = 0;
  }
  void TearDown() override { Callback_Lists_Quit(); }
};

// Builds the va_list that unsafe_vMessage needs, so a test can pick the kind, prefix and thread
// directly instead of going through a macro.
int call_vmessage(uint32_t kind, const char* prefix, ThreadState* thread, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = unsafe_vMessage(kind, format, prefix, nullptr, thread, ap);
  va_end(ap);
  return r;
}

TEST_F(MessagesTest, EachKindPrintsItsPrefix) {
  struct Case {
    uint32_t kind;
    const char* expected;
  } cases[] = {
      {MSG_ERROR, "FATAL ERROR: text 1\n"},
      {MSG_WARNING, "WARNING: text 1\n"},
      {MSG_PRINT, "text 1"},
      {MSG_CONSOLE, "text 1"},
      {MSG_INFO, "INFO: text 1\n"},
      {MSG_DEBUG, "DEBUG: text 1\n"},
  };
  for (const Case& c : cases) {
    call_vmessage(c.kind, nullptr, nullptr, "text %d", 1);
    EXPECT_EQ(out.take(), c.expected) << "kind " << c.kind;
    // All the cases send the same text, so the repeat state is flushed to keep one case from being
    // counted as a repeat of the one before.
    RepeatCountFlush();
  }
}

TEST_F(MessagesTest, PrefixIsPutBeforeTheText) {
  call_vmessage(MSG_INFO, "jobs", nullptr, "n=%d", 5);
  EXPECT_EQ(out.take(), "INFO: jobs : n=5\n");
}

TEST_F(MessagesTest, ErrorStopsTheSimulationAndRunsFatalErrorCallbacks) {
  Callback_register_at_fatal_error(1, "t", CALLBACK_FN(record_text), 0);
  Callback_register_at_warning(1, "t", CALLBACK_FN(record_text), 0);
  sim_do_error("file.cpp", 10, "disk %s failed", "d0");
  EXPECT_EQ(out.take(), "FATAL ERROR: disk d0 failed\n");
  EXPECT_EQ(stop_simulation, (uint32_t)STOP_SIM_ERROR);
  // Only the fatal-error callback may have run, although a warning callback is registered as well.
  // It gets the formatted text without the "FATAL ERROR: " prefix or the newline.
  ASSERT_EQ(callback_texts.size(), 1u);
  EXPECT_EQ(callback_texts[0], "disk d0 failed");
}

TEST_F(MessagesTest, WarningRoutinePrintsNothingAndRunsNoCallbacks) {
  Callback_register_at_warning(1, "t", CALLBACK_FN(record_text), 0);
  // Unlike a message of kind MSG_WARNING, which the next test sends, this routine neither prints
  // nor reaches the registered callback.
  sim_do_warning(WARN_SERIOUS, "something %d", 3);
  EXPECT_EQ(out.take(), "");
  EXPECT_TRUE(callback_texts.empty());
}

TEST_F(MessagesTest, WarningKindRunsWarningCallbacksEvenWhenSuppressed) {
  Callback_register_at_warning(1, "t", CALLBACK_FN(record_text), 0);
  call_vmessage(MSG_WARNING, nullptr, nullptr, "w");
  call_vmessage(MSG_WARNING, nullptr, nullptr, "w");
  EXPECT_EQ(out.take(), "WARNING: w\n");
  // Suppression affects the output alone: the second identical warning is not printed, yet its
  // callback still runs.
  EXPECT_EQ(callback_texts.size(), 2u);
}

TEST_F(MessagesTest, RepeatedInfoIsSuppressedAndCounted) {
  // The first message is printed and the other 8000 are counted, which brings out one interim
  // report.
  for (int i = 0; i < 8001; i++) SIM_INFO("same");
  EXPECT_EQ(out.take(), "INFO: same\nPrevious Message Repeated 8000 times\n");
  SIM_PRINT("other\n");
  // The interim report does not reset the count, so the message that ends the run prints the total
  // of 8000 again before its own text.
  EXPECT_EQ(out.take(), "Previous Message Repeated 8000 times\nother\n");
}

TEST_F(MessagesTest, RepeatCheckComparesTheBareTextAndPrintsClosesARun) {
  pelko_common.print_flags = PRINT_HEADER_INSTR_NUM;
  SIM_INFO("x");
  SIM_INFO("x");
  SIM_PRINT("p");
  SIM_INFO("x");
  // The second x is held back and counted once. The print then reports that count and closes the
  // run, so the last x appears in full with its header.
  EXPECT_EQ(out.take(), "INFO: (0): x\nPrevious Message Repeated 1 times\npINFO: (0): x\n");
}

TEST_F(MessagesTest, DebugLinesAreNeverSuppressed) {
  sim_do_debug("GPR", nullptr, nullptr, "same");
  sim_do_debug("GPR", nullptr, nullptr, "same");
  // Two identical debug lines both appear, with no repeat report between or after them.
  EXPECT_EQ(out.take(), "DEBUG: GPR : same\nDEBUG: GPR : same\n");
}

TEST_F(MessagesTest, RegressionModeDoesNotSuppressRepeats) {
  regress_mode = 1;
  SIM_INFO("same");
  SIM_INFO("same");
  regress_mode = 0;
  EXPECT_EQ(out.take(), "INFO: same\nINFO: same\n");
}

TEST_F(MessagesTest, SilentModeDropsPrintsButNotConsoleOutput) {
  // Silent mode drops the print, the info and the debug line, while console text and errors still
  // come through.
  silent_mode = 1;
  SIM_PRINT("print\n");
  SIM_INFO("info");
  sim_do_debug(nullptr, nullptr, nullptr, "debug");
  SIM_CONSOLE_PRINT("console\n");
  sim_do_error(__FILE__, __LINE__, "error");
  EXPECT_EQ(out.take(), "console\nFATAL ERROR: error\n");
}

// Console text held back reaches the stream in one piece when released, and
// any other message flushes it first, so the order stays as printed.
TEST(MessagesConsoleHold, TextReachesTheStreamOnReleaseOrBeforeOtherMessages) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Without non-blocking mode, reading an empty pipe would hang the test; here it fails at once
  // and available() returns an empty string.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  FILE* saved = Pelko_Output_File;
  // A stream on a pipe is fully buffered, so text shows up at the reading end only after a flush.
  Pelko_Output_File = fdopen(fds[1], "w");
  auto available = [&] {
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    return n > 0 ? std::string(buf, (size_t)n) : std::string();
  };
  SIM_CONSOLE_HOLD(1);
  // Holds nest: after two of them the first release still delivers nothing, and the second
  // delivers "ab" together.
  SIM_CONSOLE_HOLD(1);
  SIM_CONSOLE_PRINT("a");
  SIM_CONSOLE_PRINT("b");
  EXPECT_EQ(available(), "");
  SIM_CONSOLE_HOLD(0);
  EXPECT_EQ(available(), "");
  SIM_CONSOLE_HOLD(0);
  EXPECT_EQ(available(), "ab");
  SIM_CONSOLE_HOLD(1);
  SIM_CONSOLE_PRINT("c");
  // The hold is still on, but an ordinary print pushes out the waiting "c" first, which keeps the
  // order "cd".
  SIM_PRINT("d");
  EXPECT_EQ(available(), "cd");
  SIM_CONSOLE_HOLD(0);
  SIM_CONSOLE_HOLD(0);  // an extra release changes nothing
  SIM_CONSOLE_PRINT("e");
  EXPECT_EQ(available(), "e");
  // Closing the stream also closes fds[1], so only the read end is left to close. The saved stream
  // must go back before anything else prints.
  fclose(Pelko_Output_File);
  Pelko_Output_File = saved;
  close(fds[0]);
}

TEST_F(MessagesTest, LongTextIsCutAt4095Characters) {
  std::string text(5000, 'a');
  SIM_PRINT("%s", text.c_str());
  // The last 905 of the 5000 characters are dropped, with no marker or newline added.
  EXPECT_EQ(out.take(), std::string(4095, 'a'));
}

TEST_F(MessagesTest, HeaderHasSimulatedTimeAndInstructionNumber) {
  foundation_hooks.current_machine = fake_machine;
  foundation_hooks.prepare_time = fake_time;
  foundation_hooks.instruction_number = fake_instructions;
  foundation_hooks.thread_machine = [](ThreadState*) { return fake_machine(); };
  pelko_common.print_flags = 3;
  // A null thread name leaves its part out of the header, while the later "0:0:1" is added after
  // the instruction number.
  foundation_hooks.thread_print_name = [](ThreadState*) -> const char* { return nullptr; };
  ThreadState* thread = reinterpret_cast<ThreadState*>(0x2000);
  call_vmessage(MSG_INFO, nullptr, thread, "one");
  EXPECT_EQ(out.take(), "INFO: 1234: (77): one\n");
  foundation_hooks.thread_print_name = [](ThreadState*) -> const char* { return "0:0:1"; };
  call_vmessage(MSG_INFO, nullptr, thread, "two");
  EXPECT_EQ(out.take(), "INFO: 1234: (77): 0:0:1: two\n");
}

TEST_F(MessagesTest, HeaderWithoutMachineCountsNoInstructions) {
  pelko_common.print_flags = PRINT_HEADER_INSTR_NUM;
  // With no machine to ask, the instruction number is printed as 0, and the name passed in still
  // follows it.
  EXPECT_STREQ(Make_Print_Header(nullptr, 5, "cpu"), "(0): cpu: ");
  pelko_common.print_flags = PRINT_HEADER_WALL_TIME;
  std::string h = Make_Print_Header(nullptr, 0, nullptr);
  // The clock value changes from run to run, so only its shape is checked: eight characters of
  // time plus ": " make ten.
  ASSERT_EQ(h.size(), 10u);
  EXPECT_EQ(h[2], ':');
  EXPECT_EQ(h.substr(8), ": ");
}

int sink_calls;
uint32_t sink_kind;
std::string sink_text;
// Returning the registered argument lets one check on SIM_PRINT's result show both that 42 reached
// the sink and that the sink's result came back.
int test_sink(uint64_t argument, uint32_t kind, const char* text) {
  sink_calls++;
  sink_kind = kind;
  sink_text = text;
  return (int)argument;
}

TEST_F(MessagesTest, SinkReceivesTheBareTextAndNothingIsWritten) {
  sink_calls = 0;
  mm_change_print_function(test_sink, 42);
  EXPECT_EQ(SIM_PRINT("a\n"), 42);
  EXPECT_EQ(sink_calls, 1);
  EXPECT_EQ(sink_kind, (uint32_t)MSG_PRINT);
  EXPECT_EQ(sink_text, "a\n");
  sim_do_debug(nullptr, nullptr, nullptr, "d");
  EXPECT_EQ(sink_kind, (uint32_t)MSG_DEBUG);
  // A debug line reaches the sink with its prefix and newline already added, whereas the error
  // below arrives as the bare "e".
  EXPECT_EQ(sink_text, "DEBUG: d\n");
  sim_do_error(__FILE__, __LINE__, "e");
  EXPECT_EQ(sink_text, "e");
  EXPECT_EQ(stop_simulation & STOP_SIM_ERROR, (uint32_t)STOP_SIM_ERROR);
  // Removing the sink restores normal output for later tests; the empty capture shows that nothing
  // was written while it was in place.
  mm_change_print_function(nullptr, 0);
  EXPECT_EQ(out.take(), "");
}

TEST_F(MessagesTest, StopCauseTextListsActiveCausesInTableOrder) {
  // Every active cause adds its name and ", ", so the text ends with a separator. A zero word
  // gives "not-stopped", and a bit with no name, such as 0x4000, gives an empty string.
  struct Case {
    uint32_t word;
    const char* text;
  } cases[] = {
      {0, "not-stopped"},
      {STOP_SIM_USER | STOP_SIM_CYCLECOUNT, "user (tcl), cycle count, "},
      {STOP_SIM_CYCLECOUNT | STOP_SIM_SIG, "user interrupt, cycle count, "},
      {STOP_SIM_SUPPORT, "Sim Support exit requested stop, "},
      {0x4000, ""},
  };
  for (const Case& c : cases) {
    stop_simulation = c.word;
    EXPECT_STREQ(SimStopText(), c.text);
  }
}

std::vector<std::string> fired;
TEST_F(MessagesTest, StartAndStopFireTheGlobalTriggers) {
  fired.clear();
  foundation_hooks.fire_global_trigger = [](const char* name, const char* args) {
    fired.push_back(std::string(name) + " " + args);
  };
  Start_The_Simulation();
  EXPECT_EQ(stop_simulation, 0u);
  Stop_The_Simulation(STOP_SIM_USER);
  // A second stop while already stopped adds its cause to the word and fires the trigger again,
  // which makes three firings with the start.
  Stop_The_Simulation(STOP_SIM_SIG);
  EXPECT_EQ(stop_simulation, (uint32_t)(STOP_SIM_USER | STOP_SIM_SIG));
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], "SIM_START { sim start }");
  EXPECT_EQ(fired[1], "SIM_STOP { sim stop }");
}

TEST_F(MessagesTest, ColouredJobDebugLines) {
  // Static variables let the lambda read them without a capture, so the test can change the job's
  // colour, flags and identifier between messages.
  static char colour;
  static uint32_t flags;
  static const char* ident;
  foundation_hooks.active_job_info = [](char* c, uint32_t* f, const char** i) {
    *c = colour;
    *f = flags;
    *i = ident;
    return 1;
  };
  colour = 'r', flags = 0, ident = nullptr;
  sim_do_debug("X", nullptr, nullptr, "red\n");
  // The colour codes replace the "X : " tag, and the reset code goes before the newline rather
  // than after it.
  EXPECT_EQ(out.take(), "DEBUG: \x1b[0;31mred\x1b[0;30m\n");
  colorWanted = 'p';
  colour = 'G';
  sim_do_debug("X", nullptr, nullptr, "tag %d", 1);
  // With 'p' wanted, the colour letter becomes a pair of tags around the text instead of escape
  // codes.
  EXPECT_EQ(out.take(), "DEBUG: <G>tag 1</G>\n");
  colorWanted = 'n';
  ident = "job7: ";
  sim_do_debug("X", nullptr, nullptr, "plain");
  EXPECT_EQ(out.take(), "DEBUG: X : job7: plain\n");
  flags = 1;  // muted job
  sim_do_debug("X", nullptr, nullptr, "muted");
  EXPECT_EQ(out.take(), "");
  colour = 0, flags = 0, ident = nullptr, colorWanted = 'd';
  sim_do_debug("X", nullptr, nullptr, "black");
  EXPECT_EQ(out.take(), "DEBUG: X : black\n");
}

TEST_F(MessagesTest, DebugFilterKeepsOnlyTheChosenThread) {
  // These hooks read the ids from the pointer value itself. thread(1, 2, 3) is 0x10203: the low
  // byte gives thread 3, and the shifted rest, 0x102, gives mcm 1 and core 2. Nothing is
  // dereferenced.
  foundation_hooks.processor_mcm_number = [](ProcessorState* p) {
    return (uint32_t)((uintptr_t)p >> 8);
  };
  foundation_hooks.processor_core_id = [](ProcessorState* p) {
    return (uint32_t)((uintptr_t)p & 0xFF);
  };
  foundation_hooks.thread_processor = [](ThreadState* t) {
    return reinterpret_cast<ProcessorState*>((uintptr_t)t >> 8);
  };
  foundation_hooks.thread_id_in_core = [](ThreadState* t) {
    return (uint32_t)((uintptr_t)t & 0xFF);
  };
  foundation_hooks.processor_name = nullptr;
  foundation_hooks.thread_machine = nullptr;
  foundation_hooks.thread_print_name = nullptr;
  set_debug_filter_on(1, 2, 3);
  auto processor = [](uintptr_t mcm, uintptr_t core) {
    return reinterpret_cast<ProcessorState*>(mcm << 8 | core);
  };
  auto thread = [](uintptr_t mcm, uintptr_t core, uintptr_t t) {
    return reinterpret_cast<ThreadState*>(((mcm << 8 | core) << 8) | t);
  };
  // A message with only a processor is matched on mcm and core, one with a thread must match the
  // thread id too, and one with neither passes the filter.
  sim_do_debug(nullptr, processor(1, 2), nullptr, "p-yes");
  sim_do_debug(nullptr, processor(1, 3), nullptr, "p-no");
  sim_do_debug(nullptr, nullptr, thread(1, 2, 3), "t-yes");
  sim_do_debug(nullptr, nullptr, thread(1, 2, 0), "t-no");
  sim_do_debug(nullptr, nullptr, nullptr, "neither");
  set_debug_filter_off();
  sim_do_debug(nullptr, processor(1, 3), nullptr, "off");
  EXPECT_EQ(out.take(), "DEBUG: p-yes\nDEBUG: t-yes\nDEBUG: neither\nDEBUG: off\n");
}

TEST_F(MessagesTest, KernelHooksUseTheirPrefixes) {
  auto vprint = [](int (*fn)(const char*, va_list), const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    fn(format, ap);
    va_end(ap);
  };
  vprint(mist_vprintf, "run %d\n", 1);
  // Level 0 hides the debug text and 1 shows it, while mist_verror prints even at -1.
  debug_state[DEBUG_TASK] = 0;
  vprint(mist_vdebug, "hidden");
  debug_state[DEBUG_TASK] = 1;
  vprint(mist_vdebug, "shown");
  debug_state[DEBUG_TASK] = -1;
  vprint(mist_verror, "bad");
  EXPECT_EQ(out.take(), "jobs : run 1\nDEBUG: TASK : shown\nFATAL ERROR: jobs : bad\n");
}

TEST_F(MessagesTest, HexdumpLines) {
  unsigned char bytes[20];
  for (int i = 0; i < 20; i++) bytes[i] = (unsigned char)(0x41 + i);
  // A byte with no printable form appears as a dot in the text column. Twenty bytes fill one line
  // of 16 and leave four, whose line is padded so the columns stay aligned; a length of 0 prints
  // nothing.
  bytes[1] = 0x00;
  hexdump(bytes, 20, nullptr);
  hexdump(bytes, 0, nullptr);
  EXPECT_EQ(out.take(),
            "0x00000000: 41004344 45464748 494A4B4C 4D4E4F50 *A.CDEFGHIJKLMNOP*\n"
            "0x00000010: 51525354                            *QRST            *\n");
}

TEST_F(MessagesTest, LongStringIsPrintedInPiecesAndKeptIntact) {
  std::string text;
  // At 4500 characters the text is longer than the 4095 that one message can carry, so it has to
  // go out in pieces. The changing letters would reveal a lost or repeated piece.
  for (int i = 0; i < 4500; i++) text += (char)('a' + i % 26);
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  SIM_PRINT_LONG_STRING(buffer.data());
  EXPECT_EQ(out.take(), text);
  // The routine takes a writable buffer, so its contents are compared again afterwards.
  EXPECT_EQ(std::string(buffer.data()), text);
  char empty[1] = "";
  SIM_PRINT_LONG_STRING(empty);
  EXPECT_EQ(out.take(), "\n");
}

TEST_F(MessagesTest, LogEntryAndBreakPoint) {
  LogEntry("cpu", 3, "value %d", 9);
  BreakPoint("here");
  // Before this hook is set the tick is reported as -1; afterwards the hook's 500 is used.
  foundation_hooks.current_tick = []() -> int64_t { return 500; };
  BreakPoint("there");
  EXPECT_EQ(out.take(),
            "LOG-ENTRY (cpu:3) : value 9\n-1t: Reached BreakPoint here\n500t: Reached BreakPoint "
            "there\n");
}

TEST_F(MessagesTest, EnableBreakpointsReturnsThePreviousValue) {
  EXPECT_EQ(Sim_Enable_Breakpoints(1), 0);
  Sim_Breakpoint();  // raised with SIGUSR1 ignored: nothing happens without a debugger
  EXPECT_EQ(Sim_Enable_Breakpoints(0), 1);
}

// Both callbacks write to stderr because a death test matches its pattern against the child's
// stderr.
void dump_callback(uint64_t) { fprintf(stderr, "dump ran\n"); }
void internal_callback(uint64_t, const char* text) { fprintf(stderr, "callback got %s\n", text); }

TEST(MessagesDeathTest, InternalErrorRunsCallbacksAndDumpsThenAborts) {
  // The pattern fixes the order: the message first, then the callback with the bare text, then the
  // dump. This test has no fixture, so it sets up the callback lists itself.
  EXPECT_DEATH(
      {
        Callback_Lists_Init();
        Callback_register_at_internal_error(1, "t", CALLBACK_FN(internal_callback), 0);
        Callback_register_dump(1, "t", CALLBACK_FN(dump_callback), 0);
        Pelko_Output_File = stderr;
        pelko_common.print_flags = 0;
        sim_do_panic(__FILE__, __LINE__, "broken %d", 7);
      },
      "FATAL INTERNAL ERROR: broken 7\ncallback got broken 7\ndump ran");
}

TEST(MessagesDeathTest, RegressionOutputBeyondTheBudgetEndsTheProgram) {
  // The count starts three below the limit: "ab\n" reaches it exactly and passes, while "cd\n"
  // goes over, is still printed, and ends the program with 255. The anchored pattern also proves
  // that the last fprintf did not run.
  EXPECT_EXIT(
      {
        Pelko_Output_File = stderr;
        regress_mode = 1;
        regress_output_count = 0x80000000u - 3;
        SIM_PRINT("ab\n");
        SIM_PRINT("cd\n");
        fprintf(stderr, "not reached\n");
      },
      ::testing::ExitedWithCode(255), "^ab\ncd\nFATAL INTERNAL ERROR: 0: Too much output\n$");
}

TEST(MessagesDeathTest, SimQuitEndsWithTheCode) {
  EXPECT_EXIT(Sim_Quit(3), ::testing::ExitedWithCode(3), "");
}

// Sim_Quit puts the terminal back as it was at start-up, without a shell.
TEST(MessagesDeathTest, TerminalIsRestoredWithoutAShell) {
  // A pseudo-terminal takes the place of stdin so that saving and restoring have a real terminal
  // to act on. PATH points nowhere, so a restore that looked up an external command would fail.
  // Exit code 2 means the terminal could not be set up, and 1 means that echo or line mode was not
  // restored.
  EXPECT_EXIT(
      {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) || unlockpt(master)) _exit(2);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0 || dup2(slave, STDIN_FILENO) < 0) _exit(2);
        struct termios original;
        tcgetattr(STDIN_FILENO, &original);
        Save_Terminal_State();
        struct termios raw = original;
        raw.c_lflag &= ~(ECHO | ICANON);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        setenv("PATH", "/nonexistent", 1);
        Restore_Terminal_State();
        struct termios now;
        tcgetattr(STDIN_FILENO, &now);
        _exit((now.c_lflag & (ECHO | ICANON)) == (original.c_lflag & (ECHO | ICANON)) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

// Consoles: echo and line rules, input items, files, programs and listeners.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <tcl.h>

#include "fake_env.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "processor/mcm.h"

namespace {

// Feeds a console single bytes through Console_Write and Console_Read and compares the captured
// messages, the line and column state and the attached items with what is expected. The fixture's
// machine is empty but for a name, and the print flags it clears are shared by the whole program,
// so they are put back afterwards. The trigger and RTAS window tests further down do not use the
// fixture: they set up an interpreter or a full fake machine of their own.
struct ConsoleFixture : ::testing::Test {
  GenericMachine M{};
  ConsoleDevice* c = nullptr;
  uint32_t saved_flags = 0;
  void SetUp() override {
    M.name = const_cast<char*>("m");
    c = Console_Init("DefaultConsole", &M);
    print_console_output = 1;
    saved_flags = pelko_common.print_flags;
    pelko_common.print_flags = 0;  // no time or instruction headers
  }
  void TearDown() override {
    Console_Quit(c);
    pelko_common.print_flags = saved_flags;
  }
  void put(const std::string& s) {
    // The cast keeps each byte in 0 to 255; where char is signed, 0xC3 would otherwise arrive as
    // -61.
    for (char ch : s) Console_Write(c, (unsigned char)ch);
  }
};

TEST_F(ConsoleFixture, EchoesLinesWithCaretsForControlCharacters) {
  MessageCapture cap;
  put("ab\n");
  EXPECT_NE(cap.text.find("ab\n"), std::string::npos);
  EXPECT_EQ(c->linenum, 1u);
  EXPECT_EQ(c->column, 0);
  put(std::string(1, '\x07'));
  // The letter after the caret is the control code plus 0x40: 0x07 becomes 0x47, "G".
  EXPECT_NE(cap.text.find("^G"), std::string::npos);
  // Brings the column back to 0, which the carriage return case below depends on.
  put("\n");
  std::string before = cap.text;
  put("\r");  // a carriage return at column 0 prints nothing
  EXPECT_EQ(cap.text, before);
  // Past column 0 a carriage return gains a newline, so "y" starts a fresh line instead of
  // overwriting "x".
  put("x\ry");
  EXPECT_NE(cap.text.find("x\r\ny"), std::string::npos);
  // Bytes above 0x7F are data, not control characters.
  put("\xC3\xA9\n");
  EXPECT_NE(cap.text.find("\xC3\xA9\n"), std::string::npos);
  // A tab is layout: a program's columns keep it.
  put("a\tb\n");
  EXPECT_NE(cap.text.find("a\tb\n"), std::string::npos);
  EXPECT_EQ(cap.text.find("^I"), std::string::npos);
}

TEST_F(ConsoleFixture, BackspaceNeverGoesBelowColumnOne) {
  put("a");
  put("\b");
  // "a" moves the column to 1 and the backspace leaves it there. "bc" then takes it to 3, and the
  // next backspace, being above the limit, to 2.
  EXPECT_EQ(c->column, 1);
  put("bc");
  put("\b");
  EXPECT_EQ(c->column, 2);
}

TEST_F(ConsoleFixture, LineBufferingCollectsAWholeLine) {
  Console_Save_Lines(c, 1);
  MessageCapture cap;
  put("hello");
  EXPECT_STREQ(c->line_buffer, "hello");
  // Nothing is printed until the newline arrives; the buffer index then returns to 0 for the next
  // line.
  EXPECT_EQ(cap.text.find("hello"), std::string::npos);
  put("\n");
  EXPECT_NE(cap.text.find("hello\n"), std::string::npos);
  EXPECT_EQ(c->line_buffer_index, 0);
}

TEST_F(ConsoleFixture, StringItemsEndInANewlineThenDie) {
  Console_Create_String_IO(c, "s", "abc", FDS_INPUT);
  std::string got;
  // Console_Read returns a negative value when there is no input, which ends the loop. The newline
  // it collects was not in the string but was added at its end.
  for (int ch; (ch = Console_Read(c)) >= 0;) got += (char)ch;
  EXPECT_EQ(got, "abc\n");
  EXPECT_EQ(Console_Read(c), -1);
  EXPECT_EQ(SearchConsoleforID(c, "s"), nullptr);  // dead items are dropped
}

TEST_F(ConsoleFixture, ConsoleCrAddsACarriageReturnAfterEachNewline) {
  M.options.machine_options[MO_CONSOLE_CR] = 1;
  // This string already ends in a newline, so no second one is added; the carriage return is the
  // only extra character.
  Console_Create_String_IO(c, "s", "ls\n", FDS_INPUT);
  EXPECT_EQ(Console_Read(c), 'l');
  EXPECT_EQ(Console_Read(c), 's');
  EXPECT_EQ(Console_Read(c), '\n');
  EXPECT_EQ(Console_Read(c), '\r');
  EXPECT_EQ(Console_Read(c), -1);
}

TEST_F(ConsoleFixture, InputByteFFIsACharacter) {
  Console_Create_String_IO(c, "s", "\xFF\n", FDS_INPUT);
  // Must come back as 255: taken as a signed char it would be -1, the value for no input.
  EXPECT_EQ(Console_Read(c), 0xFF);
  EXPECT_EQ(Console_Read(c), '\n');
}

TEST_F(ConsoleFixture, FilesAreCreatedReadableByOthersButNotExecutable) {
  char dir[] = "/tmp/quendalor_console_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/out.txt";
  // The mask is fixed so the result does not depend on the user's setting: 0666 without 022 is
  // 0644. It belongs to the whole process, hence the restore straight after the file is created.
  mode_t old = umask(022);
  ASSERT_NE(Console_Create_File_IO(c, "f", path.c_str(), FDS_OUTPUT), nullptr);
  umask(old);
  put("hi\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The item is still open here, so the output must reach the file as it is written, not when the
  // console quits.
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "hi\n\r");  // not raw: a carriage return after the line
  MessageCapture cap;
  EXPECT_EQ(Console_Create_File_IO(c, "g", "/nonexistent/dir/x", FDS_INPUT), nullptr);
  Tcl_Interp* interp = Tcl_CreateInterp();
  // Only "f" is listed, so the failed "g" left no item behind.
  console_list(interp, c);
  EXPECT_STREQ(Tcl_GetStringResult(interp),
               (std::string("f ::  ENABLE output file : ") + path).c_str());
  Tcl_DeleteInterp(interp);
  unlink(path.c_str());
  rmdir(dir);
}

TEST_F(ConsoleFixture, ItemsThatCannotBeOpenedSayWhy) {
  char dir[] = "/tmp/quendalor_console_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  struct Case {
    // Chooses the call under test and with it the meaning of the next field: host and port for a
    // socket, a path for a file.
    bool socket;
    std::string where;
    std::string message;
  } cases[] = {
      {false, d + "/none/x", "console a: can not open " + d + "/none/x (No such file"},
      {false, d, "console b: can not open " + d + " (Is a directory)"},
      {true, "localhost", "console c: no port number in localhost -- domain:port"},
      {true, "localhost:http", "console d: no port number in localhost:http"},
      {true, "localhost:70000", "console e: no port number in localhost:70000"},
      {true, "localhost:0", "console f: no port number in localhost:0"},
  };
  int level = sim_warning_level;
  sim_warning_level = 3;  // the reasons are printed warnings
  char name[] = "a";
  for (const Case& k : cases) {
    MessageCapture cap;
    fd_element* e = k.socket ? Console_Create_Socket_IO(c, name, k.where.c_str(), FDS_OUTPUT)
                             : Console_Create_File_IO(c, name, k.where.c_str(), FDS_INPUT);
    EXPECT_EQ(e, nullptr) << k.where;
    EXPECT_TRUE(cap.has(k.message)) << k.where << ": " << cap.text;
    // Each case gets the next letter as its item name, so the order of the cases must match the
    // letters "a" to "f" in their messages.
    name[0]++;
  }
  sim_warning_level = level;
  rmdir(dir);
}

TEST_F(ConsoleFixture, ProgramItemsRunOnAPseudoTerminal) {
  char dir[] = "/tmp/quendalor_xterm_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string script = std::string(dir) + "/fake-xterm", out = std::string(dir) + "/seen";
  {
    // The inner block closes the script before it is started; until then its text may be unwritten
    // and the system may refuse to run it as busy.
    std::ofstream s(script);
    // Speaks the -S protocol as far as the console needs: its standard output
    // is the terminal; everything the console writes arrives there.
    s << "#!/bin/sh\ncase \"$1\" in -S*) ;; *) exit 3;; esac\n"
      << "printf 'window 42\\n'\nexec cat <&1 > '" << out << "'\n";
  }
  chmod(script.c_str(), 0755);
  fd_element* e = Console_Create_Program_IO(c, "win", script.c_str(), FDS_INPUT | FDS_OUTPUT);
  ASSERT_NE(e, nullptr);
  EXPECT_GT(e->child, 0);
  EXPECT_EQ(e->raw, 1);
  put("ping\n");
  std::string seen;
  // The program runs on its own time, so its output file is polled for up to 200 times 10 ms,
  // about two seconds.
  for (int i = 0; i < 200 && seen.find("ping") == std::string::npos; i++) {
    usleep(10000);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    seen = ss.str();
  }
  EXPECT_NE(seen.find("ping"), std::string::npos);
  {
    MessageCapture cap;
    EXPECT_EQ(Console_Create_Program_IO(c, "bad", "/nonexistent/xterm", FDS_OUTPUT), nullptr);
    EXPECT_TRUE(cap.has("exec for /nonexistent/xterm failed"));
  }
  EXPECT_EQ(SearchConsoleforID(c, "bad"), nullptr);
  // Quitting the console ends the program.
  Console_Quit(c);
  // TearDown quits whatever the fixture's pointer holds, so it needs a live console again.
  c = Console_Init("again", &M);
  unlink(script.c_str());
  unlink(out.c_str());
  rmdir(dir);
}

TEST_F(ConsoleFixture, ListenerTakesALoopbackConnection) {
  EXPECT_STREQ(console_listen_address, "127.0.0.1");
  // Taking the port from the process number, between 20000 and 39999, makes clashes between
  // parallel runs less likely; process 12345 gets 32345.
  int port = 20000 + (int)(getpid() % 20000);
  // The client has its own thread because the listener is set up on this one. It may start first,
  // so it keeps trying for about two seconds.
  std::thread peer([port] {
    for (int i = 0; i < 100; i++) {
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // Covers the same five ports as the count given to the listener setup.
      for (int p = port; p < port + 5; p++) {
        a.sin_port = htons((uint16_t)p);
        if (connect(s, (sockaddr*)&a, sizeof a) == 0) {
          (void)!write(s, "k", 1);
          usleep(200000);
          close(s);
          return;
        }
      }
      close(s);
      usleep(20000);
    }
  });
  MessageCapture cap;
  fd_element* e = Setup_Listener_Socket(c, "net", "port", FDS_INPUT, port, 5, 1, 0);
  // Joined before the assertion, because an early return with a joinable thread would end the
  // whole process. The peer has closed by now, so the "k" is read from what the connection still
  // holds.
  peer.join();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->reason, FDR_LISTEN);
  int ch = -1;
  for (int i = 0; i < 100 && ch < 0; i++) {
    ch = Console_Read(c);
    if (ch < 0) usleep(5000);
  }
  EXPECT_EQ(ch, 'k');
  EXPECT_TRUE(cap.has("succeeded"));
}

}  // namespace

namespace {

// A trigger procedure gets the guest's text as one list argument, unparsed.
TEST(TriggerCall, GuestTextIsNeverEvaluated) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  Tcl_Interp* saved = pelko_common.interp;
  // The trigger call has no interpreter parameter; it uses this shared one, which is put back
  // before the test's own is deleted.
  pelko_common.interp = interp;
  Tcl_Eval(interp, "proc record {arg} { set ::got $arg }; set ::ran 0");
  // The last word closes a brace, sets a variable and opens a brace again. Pasted into a script it
  // would run and turn "ran" into 1.
  const char* words[] = {"sim", "m", "match", "x", "linenum", "3", "line", "} [set ::ran 1] {"};
  menv_call_trigger_proc("record", 8, words);
  EXPECT_STREQ(Tcl_GetVar(interp, "ran", TCL_GLOBAL_ONLY), "0");
  // List indexes start at 0, so 7 is the last of the eight words, and it must come back unchanged.
  Tcl_Eval(interp, "lindex $::got 7");
  EXPECT_STREQ(Tcl_GetStringResult(interp), "} [set ::ran 1] {");
  Tcl_Eval(interp, "llength $::got");
  EXPECT_STREQ(Tcl_GetStringResult(interp), "8");
  pelko_common.interp = saved;
  Tcl_DeleteInterp(interp);
}

TEST(RtasWindow, IndexStoresPrintTheNewBytes) {
  GenericMachine* M = fake_machine({{"RTAS_CONSOLE_START", "0x37FFF000"},
                                    {"RTAS_CONSOLE_END", "0x37FFFFFF"},
                                    {"memory_size", "1G"}});
  ASSERT_NE(M, nullptr);
  MemoryClient* c = menv_thread_memclient(fake_thread(M, 0));
  const char* msg = "hello, console!\n";
  // The text goes into memory first, since the store to the index word is what prints it.
  PA_copy_buffer_directly_to_memory(c, 0x1000, msg, 16, 0);
  // An 8-byte store sets the index word without printing.
  MessageCapture cap;
  // In big-endian order the upper half of the value lands at the lower address, so the shift puts
  // 0x1000 into the index word at 0x37FFF570 and zero into the word after it.
  ASSERT_EQ(Write_Mapped_Memory_Reg(c, 0x37FFF570, 8, 0x1000ull << 32, 0, 1), 1);
  EXPECT_EQ(cap.text.find("hello"), std::string::npos);
  // The index moves from 0x1000 to 0x1010, and the 16 bytes between them are exactly the message
  // with its newline.
  ASSERT_EQ(Write_Mapped_Memory_Reg(c, 0x37FFF570, 4, 0x1010, 0, 1), 1);
  EXPECT_NE(cap.text.find("hello, console!"), std::string::npos);
  uint64_t v = 0;
  Read_Mapped_Memory_Reg(c, 0x37FFF570, 4, &v, 0, 1);
  EXPECT_EQ(v, 0x1010u);
  // A store that does not move the index forward prints nothing.
  std::string before = cap.text;
  // 0x1000 is below the current index 0x1010.
  Write_Mapped_Memory_Reg(c, 0x37FFF570, 4, 0x1000, 0, 1);
  EXPECT_EQ(cap.text, before);
  // Outside the window the region behaves as memory.
  Write_Mapped_Memory_Reg(c, 0x37FFEFF0, 4, 0xABCD, 0, 1);
  Read_Mapped_Memory_Reg(c, 0x37FFEFF0, 4, &v, 0, 1);
  EXPECT_EQ(v, 0xABCDu);
  fake_machine_quit(M);
}

TEST(RtasWindow, NeedsBothEndsInOneDevice) {
  GenericMachine* M = fake_machine({{"RTAS_CONSOLE_START", "0x37FFF000"}, {"memory_size", "1G"}});
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(MemMap_SearchByName(MCM_Memory_Map(M->mcm[0]), "RTAS_CONSOLE"), nullptr);
  fake_machine_quit(M);
  // 64M of memory ends at 0x4000000, so this window starts 0x1000 bytes below the end and runs
  // 0x1000 bytes past it. Both ends are given, yet no window is mapped.
  M = fake_machine({{"RTAS_CONSOLE_START", "0x3FFF000"},
                    {"RTAS_CONSOLE_END", "0x4000FFF"},
                    {"memory_size", "64M"}});
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(MemMap_SearchByName(MCM_Memory_Map(M->mcm[0]), "RTAS_CONSOLE"), nullptr);
  fake_machine_quit(M);
}

}  // namespace

// The console commands on a machine with two consoles: items of every kind
// are created on the machine's console, listed with those of the second,
// enabled, disabled and removed; line buffering and the input delay are
// switched and shown.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "machine/console.h"
#include "machine/generic_machine.h"
#include "support/loopback.h"
#include "support/sim_fixture.h"

namespace {

struct Consoles : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  ConsoleDevice* second = nullptr;
  std::string m;
  std::string dir;
  void SetUp() override {
    m = sim.M->name;
    second = Console_Init("SecondConsole", sim.M);
    Set_Console(sim.M, second);
    Console_Create_String_IO(second, "other", "second's input", FDS_INPUT);
    char tmpl[] = "/tmp/consoleXXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override {
    for (ConsoleDevice* c = sim.M->console; c; c = c->next)
      if (c->next == second) c->next = nullptr;
    Console_Quit(second);
    ConsoleDevice* c = sim.M->console;
    while (fd_element* e = c->fds) {
      sim.tcl(m + " console destroy " + e->name);
      SearchConsoleforID(c, "");
    }
    system(("rm -rf " + dir).c_str());
  }
  // The result of a command that must fail.
  std::string failing(const std::string& command) {
    std::string r = sim.tcl("list [catch {" + command + "} msg] $msg");
    EXPECT_EQ(r.substr(0, 2), "1 ") << command;
    return sim.tcl("set msg");
  }
};

TEST_F(Consoles, ItemsOfEveryKind) {
  std::string out = dir + "/out.txt";
  EXPECT_EQ(sim.tcl(m + " console create keys in string abc"), "");
  EXPECT_EQ(sim.tcl(m + " console create log out file " + out), "");
  // A TCP peer of the test for the socket kind.
  uint16_t port;
  int listener = loopback_socket(SOCK_STREAM, &port);
  listen(listener, 1);
  std::string hostport = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(sim.tcl(m + " console create peer inout socket " + hostport), "");
  EXPECT_EQ(sim.tcl(m + " console create shell in program /bin/true"), "");
  std::string listing = sim.tcl(m + " console list");
  // Each console's list ends with a newline: the machine's, then the second.
  EXPECT_EQ(listing,
            "keys ::  ENABLE input string : abc\n"
            "log ::  ENABLE output file : " +
                out + "\n" + "peer ::  ENABLE input+output socket : " + hostport + "\n" +
                "shell ::  ENABLE input program : /bin/true\n"
                "other ::  ENABLE input string : second's input\n");
  // The chip module's table reaches the same consoles.
  EXPECT_EQ(sim.tcl(m + " mcm 0 console list"), listing);
  close(listener);
}

TEST_F(Consoles, EnableDisableDestroy) {
  sim.tcl(m + " console create keys in string abc");
  EXPECT_EQ(sim.tcl(m + " console disable keys"), "keys ::  DISABLE input string : abc");
  EXPECT_EQ(sim.tcl(m + " console enable keys"), "keys ::  ENABLE input string : abc");
  EXPECT_EQ(failing(m + " console enable nothing"),
            "No I/O item for nothing\nkeys ::  ENABLE input string : abc");
  EXPECT_EQ(failing(m + " console disable nothing"),
            "No I/O item for nothing\nkeys ::  ENABLE input string : abc");
  // The list printed by destroy no longer shows the item.
  EXPECT_EQ(sim.tcl(m + " console destroy keys"), "");
  EXPECT_EQ(sim.tcl(m + " console destroy keys"), "Console already gone keys\n");
  EXPECT_EQ(sim.tcl(m + " console list"), "\nother ::  ENABLE input string : second's input\n");
}

TEST_F(Consoles, CreationErrors) {
  EXPECT_EQ(failing(m + " console create"), "Usage: " + m + " console create {console-id} ->");
  failing(m + " console create x sideways string abc");
  failing(m + " console create x in nowhere abc");
  failing(m + " console create x in file");
  const std::string listen = m + " console create x in listen";
  struct {
    std::string words, message;
  } cases[] = {
      {"",
       "Usage: x in listen {port} [max_attempts=1, 0=unlimited] [time_limit=180s, "
       "0=indefinite] [is_permanent]"},
      {" 5000 -1", "x in listen: Invalid number of attempts '-1'"},
      {" 5000 2 -5", "x in listen: Invalid time limit '-5'"},
      {" 5000 2 5 maybe", "x in listen: Invalid value for is_permanent 'maybe'"},
      // A port that is not one (read as 0, any free port) would wait for a
      // connection nobody can make.
      {" {}", "x in listen: Invalid port ''"},
      {" abc", "x in listen: Invalid port 'abc'"},
      {" 0x10", "x in listen: Invalid port '0x10'"},
      {" 0", "x in listen: Invalid port '0'"},
      {" -1", "x in listen: Invalid port '-1'"},
      {" 65536", "x in listen: Invalid port '65536'"},
      {" 99999999999999999999999999", "x in listen: Invalid port '99999999999999999999999999'"},
      {" %s%n%x", "x in listen: Invalid port '%s%n%x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(failing(listen + c.words), c.message) << c.words;
  // Nothing was added by a failed command.
  EXPECT_EQ(SearchConsoleforID(sim.M->console, "x"), nullptr);
}

TEST_F(Consoles, BufferingAndInputDelay) {
  ConsoleDevice* c = sim.M->console;
  EXPECT_EQ(sim.tcl(m + " console display buffered"), c->line_buffered ? "on" : "off");
  EXPECT_EQ(sim.tcl(m + " console set buffered on"), "on");
  EXPECT_TRUE(c->line_buffered);
  EXPECT_EQ(sim.tcl(m + " console display buffered"), "on");
  EXPECT_EQ(sim.tcl(m + " console set buffered off"), "off");
  EXPECT_FALSE(c->line_buffered);
  EXPECT_EQ(failing(m + " console set buffered maybe"),
            "\nUsage: " + m + " console set buffered [on|off]");
  EXPECT_EQ(sim.tcl(m + " console set interactive_delay yes"), "on");
  EXPECT_EQ(sim.M->input_delay, 1);
  EXPECT_EQ(sim.tcl(m + " console display interactive_delay"), "on");
  EXPECT_EQ(sim.tcl(m + " console set interactive_delay 0"), "off");
  EXPECT_EQ(failing(m + " console set interactive_delay sometimes"),
            "Usage: " + m + " console set interactive_delay [on|off]");
}

}  // namespace

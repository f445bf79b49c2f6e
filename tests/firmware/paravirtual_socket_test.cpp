// Paravirtual socket devices against TCP peers written here on loopback: a
// client device, a blocking server and a non-blocking server with several
// connections, and the guest-memory copy and fill calls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware/paravirtual_socket.h"
#include "machine/generic_machine.h"
#include "services_fixture.h"
#include "support/loopback.h"

namespace {

// Sign-extended to 64 bits so it compares equal to a whole GPR3: -3 becomes 0xFFFFFFFFFFFFFFFD.
constexpr uint64_t FAILED = (uint64_t)(int64_t)-3;
// The same -1 is a plain error from codes 177, 180, 181 and 224; only the send and receive codes
// use it to mean that the guest may retry.
constexpr uint64_t AGAIN = MINUS_ONE;

// Each test gets a fresh port and keeps its host descriptors in peers, which owns them until
// TearDown. A test that closes one itself must also remove it from the vector.
struct Sockets : Services {
  std::vector<int> peers;
  uint16_t port = 0;
  void SetUp() override {
    Services::SetUp();
    port = free_loopback_port();
  }
  void TearDown() override {
    // The machine comes from SimMachine::get() and is not owned by the fixture, so its devices
    // have to be removed here. In the Commands test this runs a second time, after the cleanup
    // command.
    BogusSocketCleanup(sim.M);
    for (int fd : peers) close(fd);
    Services::TearDown();
  }
  // Waits (in host time) until the guest call answers something other than
  // "try again".
  uint64_t until_ready(std::function<uint64_t()> f) {
    // Starting from AGAIN lets the loop run. It gives up after 200 tries of 10 ms, about two
    // seconds, and returns AGAIN, so the caller's expectation fails instead of hanging.
    uint64_t r = AGAIN;
    for (int i = 0; i < 200 && r == AGAIN; i++) {
      r = f();
      if (r == AGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return r;
  }
};

TEST_F(Sockets, ClientExchangesWithAServer) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening first lets the host complete the device's connection from the backlog, so Init and
  // the later accept can run one after the other on this thread.
  listen(listener, 1);
  peers.push_back(listener);
  ASSERT_EQ(BogusSocket_Init(sim.M, 7, false, "localhost", port, -1, true), 1);
  int peer = accept(listener, nullptr, nullptr);
  peers.push_back(peer);

  // Nothing waiting: "try again", and no guest byte changes.
  sim.write_mem(DATA + 0x100, "keep", 4);
  EXPECT_EQ(call(179, 7, DATA + 0x100, 64), AGAIN);
  EXPECT_EQ(guest(4, DATA + 0x100), "keep");

  sim.write_mem(DATA, "to-peer", 7);
  EXPECT_EQ(call(178, 7, DATA, 7), 7u);
  EXPECT_EQ(receive_bytes(peer, 7), "to-peer");
  // Codes 162 and 163 reach the same connection as 178 and 179. DATA still holds "to-peer", so two
  // bytes give "to".
  EXPECT_EQ(call(162, 7, DATA, 2), 2u);
  EXPECT_EQ(receive_bytes(peer, 2), "to");
  send(peer, "to-guest", 8, 0);
  // 64 is the room offered, not a length to wait for: the answer is the 8 bytes that arrived.
  EXPECT_EQ(until_ready([&] { return call(179, 7, DATA + 0x100, 64); }), 8u);
  EXPECT_EQ(guest(8, DATA + 0x100), "to-guest");
  send(peer, "old", 3, 0);
  EXPECT_EQ(until_ready([&] { return call(163, 7, DATA + 0x100, 64); }), 3u);

  // Lengths: 5120 is accepted, 5121 refused.
  EXPECT_EQ(call(178, 7, DATA, 5120), 5120u);
  EXPECT_EQ(call(178, 7, DATA, 5121), FAILED);
  EXPECT_EQ(call(179, 7, DATA, 5121), FAILED);
  EXPECT_EQ(call(162, 7, DATA, 5121), FAILED);
  // An unknown device number, then the valid device still works.
  EXPECT_EQ(call(179, 8, DATA, 4), FAILED);
  // Probe, copy and fill answer -1 for an unknown device, where send and receive answer -3.
  EXPECT_EQ(call(177, 8, 0), MINUS_ONE);
  EXPECT_EQ(call(180, 8, DATA, DATA + 8, 4), MINUS_ONE);
  EXPECT_EQ(call(181, 8, DATA, 0, 4), MINUS_ONE);
  send(peer, "x", 1, 0);
  EXPECT_EQ(until_ready([&] { return call(179, 7, DATA, 4); }), 1u);

  // The peer goes away: the guest gets errors, the program keeps running.
  close(peer);
  // The closed descriptor was the last one pushed. Left in the vector, it would be closed again in
  // TearDown, when its number may belong to another socket.
  peers.pop_back();
  EXPECT_EQ(until_ready([&] { return call(163, 7, DATA, 4); }), FAILED);
  uint64_t r = 0;
  // TCP may still accept a send after the other end has closed, so the error can take several
  // calls to appear.
  for (int i = 0; i < 50 && r != FAILED; i++) r = call(162, 7, DATA, 4);
  EXPECT_EQ(r, FAILED);
}

TEST_F(Sockets, ProbesCopyAndFill) {
  // A blocking server's Init returns only once a peer has connected, so the peer needs its own
  // thread. Joining it comes before anything else uses peers.
  std::thread connector([this] { peers.push_back(connect_loopback(port)); });
  ASSERT_EQ(BogusSocket_Init(sim.M, 1, true, "localhost", port, -1, true), 1);
  connector.join();
  BogusSocket* d = BogusSocket_Find(sim.M, 1);
  ASSERT_TRUE(d);
  // Probe with GPR5 = 1 answers the irq and leaves the device disabled.
  EXPECT_EQ(call(177, 1, 1), 21u);
  EXPECT_FALSE(d->enabled);
  EXPECT_EQ(call(177, 1, 0), 21u);
  EXPECT_TRUE(d->enabled);
  sim.write_mem(DATA, "copy me", 7);
  EXPECT_EQ(call(180, 1, DATA + 0x100, DATA, 7), 0u);
  EXPECT_EQ(guest(7, DATA + 0x100), "copy me");
  EXPECT_EQ(call(180, 1, DATA + 0x100, DATA, 5121), MINUS_ONE);
  EXPECT_EQ(call(181, 1, DATA, 0x2A, 0), 0u);
  // Only the low byte fills: 0x12A stores 0x2A, an asterisk. Three of them over "copy me" leave
  // the "y" as the fourth byte.
  EXPECT_EQ(call(181, 1, DATA, 0x12A, 3), 0u);
  EXPECT_EQ(guest(4), "***y");
  // A guest address that cannot be translated must come back as -1; call_with also checks that no
  // interrupt was taken.
  EXPECT_EQ(call_unmapped(181, 1, DATA, 0x2A, 3), MINUS_ONE);
  EXPECT_EQ(call_unmapped(180, 1, DATA + 0x100, DATA, 7), MINUS_ONE);
}

TEST_F(Sockets, NonBlockingServerWithSeveralConnections) {
  ASSERT_EQ(BogusSocket_Init(sim.M, 2, true, "localhost", port, 0, false), 1);
  EXPECT_EQ(sim.M->poll_connection, 1);
  // Not reachable before its first connection.
  EXPECT_EQ(call(224, 2, 1, (uint64_t)-1), MINUS_ONE);
  // Connecting one at a time makes peers[i] the far end of connection i, which the send and
  // receive checks below rely on.
  for (int i = 0; i < 3; i++) {
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    peers.push_back(fd);
  }
  // The accepting thread takes them in its own time.
  BogusSocket* d = nullptr;
  for (int i = 0; i < 300; i++) {
    d = BogusSocket_Find(sim.M, 2);
    if (d) {
      // The accepting thread changes num_connect, so it is read under the device's lock. The guard
      // is released before the sleep, letting that thread proceed.
      std::lock_guard<std::mutex> g(d->lock);
      if (d->num_connect == 3) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(d);
  // Probe 224 with index -1 hands out 0, 1, 2 and then -1.
  for (uint64_t expect : {uint64_t{0}, uint64_t{1}, uint64_t{2}, MINUS_ONE})
    EXPECT_EQ(call(224, 2, 1, (uint64_t)-1), expect);
  EXPECT_EQ(call(224, 2, 1, 1), 21u);
  EXPECT_EQ(call(224, 2, 1, 3), MINUS_ONE);
  // Send on connection 2 (GPR8), receive on connection 1 (GPR7).
  sim.write_mem(DATA, "two", 3);
  // The connection index sits in GPR8 for a send but in GPR7 for a receive, hence the filler 0.
  // call() stops at GPR7, so call_with is needed.
  EXPECT_EQ(call_with(225, {2, DATA, 3, 0, 2}), 3u);
  EXPECT_EQ(receive_bytes(peers[2], 3), "two");
  send(peers[1], "one", 3, 0);
  EXPECT_EQ(until_ready([&] { return call_with(226, {2, DATA + 0x100, 64, 1}); }), 3u);
  EXPECT_EQ(guest(3, DATA + 0x100), "one");
  // 3 is one past the last connection, -2 is a negative other than the special -1, and 1L << 40
  // would become the valid index 0 if cut to 32 bits.
  for (int64_t bad : {3L, -2L, 1L << 40}) {
    EXPECT_EQ(call_with(225, {2, DATA, 3, 0, (uint64_t)bad}), FAILED) << bad;
    EXPECT_EQ(call_with(226, {2, DATA, 3, (uint64_t)bad}), FAILED) << bad;
  }
}

TEST_F(Sockets, ConnectionCapAndListeningAddress) {
  ASSERT_EQ(BogusSocket_Init(sim.M, 3, true, "127.0.0.1", port, -1, false), 1);
  // Nothing answers on another local address.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(0x7F000002);
  EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(s);
  // The cap is a global that outlives the test, so the last line sets it back to 64.
  bogus_socket_max_connections = 3;
  for (int i = 0; i < 4; i++) peers.push_back(connect_loopback(port));
  // Past the cap the connections are closed at once.
  int extra = peers.back();
  char c;
  pollfd p{extra, POLLIN, 0};
  // The host may complete the fourth connection before the device drops it, so the close shows up
  // as end of file or an error on a read. The timeout keeps recv from blocking forever.
  ASSERT_GT(poll(&p, 1, 3000), 0);
  EXPECT_LE(recv(extra, &c, 1, 0), 0);
  BogusSocket* d = BogusSocket_Find(sim.M, 3);
  ASSERT_TRUE(d);
  std::lock_guard<std::mutex> g(d->lock);
  EXPECT_EQ(d->num_connect, 3);
  bogus_socket_max_connections = 64;
}

TEST_F(Sockets, Commands) {
  std::string m = sim.M->name;
  // catch turns the Tcl error into an ordinary result, so the message text can be compared.
  auto fails = [&](const std::string& words) {
    return sim.tcl("catch {" + m + " bogus socket init " + words + "} msg; set msg");
  };
  EXPECT_EQ(fails("1 client localhost"),
            m + " bogus socket init : Wrong number of arguments - [devno] [client|server] "
                "[server_name] [server_port] [interrupt|poll] [irqoffset] [block|nonblock]");
  EXPECT_EQ(fails("1 peer localhost 5"),
            m + " bogus socket init : must specify either 'client' or 'server'");
  EXPECT_EQ(fails("1 server localhost 5 sometimes"),
            m + " bogus socket init : must specify either 'interrupt' or 'poll'");
  EXPECT_EQ(fails("1 server localhost 5 poll 0 maybe"),
            m + " bogus socket init : must specify either 'block' or 'nonblock'");
  EXPECT_EQ(sim.tcl(m + " bogus socket init 4 server localhost " + std::to_string(port) +
                    " interrupt 3 nonblock"),
            "ok");
  // interrupt without an offset: 0; poll with a sixth word: still blocking.
  struct {
    int devno;
    const char* words;
    int irqoffset;
  } blocking[] = {{5, " interrupt", 0}, {6, " poll 9", -1}};
  // Device 4 still listens on the fixture's port, so each blocking server takes a new one.
  for (const auto& b : blocking) {
    uint16_t p = free_loopback_port();
    std::thread connector([this, p] { peers.push_back(connect_loopback(p)); });
    EXPECT_EQ(sim.tcl(m + " bogus socket init " + std::to_string(b.devno) + " server localhost " +
                      std::to_string(p) + b.words),
              "ok");
    connector.join();
    BogusSocket* d = BogusSocket_Find(sim.M, b.devno);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->irqoffset, b.irqoffset);
    EXPECT_EQ(d->num_connect, 1);
  }
  EXPECT_EQ(fails("9 client localhost 1"), m + " bogus socket init : couldn't init socket");
  EXPECT_EQ(sim.tcl(m + " bogus socket cleanup"), "ok");
  EXPECT_EQ(sim.M->poll_connection, 0);
  EXPECT_EQ(BogusSocket_Find(sim.M, 6), nullptr);
}

}  // namespace

// The Lintrel link against a companion written here, on loopback: the guest's
// support calls 61 and 62 run on a whole machine while the companion runs on
// a thread of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "firmware/lintrel.h"
#include "foundation/messages.h"
#include "services_fixture.h"
#include "support/loopback.h"

namespace {

struct Lintrel : Services {
  uint32_t port = 0;
  std::thread companion;
  void SetUp() override {
    Services::SetUp();
    lintrel_reset();
    port = lintrel_listen_port = free_loopback_port();
    lintrel_setup_wait_seconds = 10;
    lintrel_read_first_wait_seconds = 0;
    lintrel_read_wait_seconds = 1;
    unsetenv("ZEMLO_PELKO_USE_LINTREL");
    unsetenv("ZEMLO_PELKO_LINTREL_ADDRESS");
    unsetenv("ZEMLO_PELKO_LINTREL_PEER");
  }
  void TearDown() override {
    lintrel_reset();
    if (companion.joinable()) companion.join();
    Services::TearDown();
  }
  void start_companion(std::function<void(int)> body) {
    uint32_t p = port;
    companion = std::thread([p, body] {
      int fd = connect_loopback((uint16_t)p);
      body(fd);
      if (fd >= 0) close(fd);
    });
  }
};

TEST_F(Lintrel, ExchangeThenCompanionCloses) {
  start_companion([](int fd) {
    ASSERT_GE(fd, 0);
    EXPECT_EQ(receive_bytes(fd, 4), "ping");
    send(fd, "hello", 5, 0);
    EXPECT_EQ(receive_bytes(fd, 3), "raw");
  });
  put_string(DATA, "ping");
  EXPECT_EQ(call(62, DATA, 4, 1), 4u);
  EXPECT_EQ(call(61, DATA + 0x100, 64), 5u);
  EXPECT_EQ(guest(5, DATA + 0x100), "hello");
  // A real address (access mode 0) is read through the memory map.
  put_string(DATA + 0x200, "raw");
  EXPECT_EQ(call(62, DATA + 0x200, 3, 0), 3u);
  companion.join();
  // The companion has gone: reads see its end, writes fail without ending
  // the program.
  EXPECT_EQ(call(61, DATA + 0x100, 64), 0u);
  uint64_t r = 1;
  for (int i = 0; i < 50 && r != 0; i++) r = call(62, DATA, 4, 1);
  EXPECT_EQ(r, 0u);
}

TEST_F(Lintrel, CompanionThatNeverAnswers) {
  start_companion([](int fd) {
    ASSERT_GE(fd, 0);
    // Stay connected, silent, until the guest's read has given up.
    EXPECT_EQ(receive_bytes(fd, 4), "done");
  });
  sim.write_mem(DATA + 0x100, "XXXX", 4);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(call(61, DATA + 0x100, 4), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_EQ(guest(4, DATA + 0x100), "XXXX");
  put_string(DATA, "done");
  EXPECT_EQ(call(62, DATA, 4, 1), 4u);
}

TEST_F(Lintrel, TransfersMoveAtMost4096Bytes) {
  start_companion([](int fd) {
    ASSERT_GE(fd, 0);
    EXPECT_EQ(receive_bytes(fd, 4096).size(), 4096u);
    std::string big(6000, 'b');
    send(fd, big.data(), big.size(), 0);
    receive_bytes(fd, 1);  // until the link closes
  });
  EXPECT_EQ(call(62, DATA, 5000, 1), 4096u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  uint64_t n = call(61, DATA, 10000);
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, 4096u);
  // Lengths below 1 move nothing.
  EXPECT_EQ(call(61, DATA, (uint64_t)-5), 0u);
  EXPECT_EQ(call(62, DATA, 0, 1), 0u);
  lintrel_reset();
}

TEST_F(Lintrel, OnlyTheConfiguredPeerIsAccepted) {
  setenv("ZEMLO_PELKO_USE_LINTREL", "0", 1);
  setenv("ZEMLO_PELKO_LINTREL_PEER", "127.0.0.2", 1);
  uint32_t p = port;
  // A companion from 127.0.0.1 is turned away: its connection ends at once.
  companion = std::thread([p] {
    int fd = connect_loopback((uint16_t)p);
    ASSERT_GE(fd, 0);
    char c;
    EXPECT_LE(recv(fd, &c, 1, 0), 0);
    close(fd);
  });
  EXPECT_EQ(call(61, DATA, 4), MINUS_ONE);
  companion.join();
  // From the configured address the companion gets the link.
  lintrel_reset();
  companion = std::thread([p] {
    int fd = connect_loopback((uint16_t)p, "127.0.0.2");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(receive_bytes(fd, 2), "ok");
    close(fd);
  });
  put_string(DATA, "ok");
  EXPECT_EQ(call(62, DATA, 2, 1), 2u);
}

TEST_F(Lintrel, DisabledWithoutCompanion) {
  setenv("ZEMLO_PELKO_USE_LINTREL", "0", 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(call(61, DATA, 4), MINUS_ONE);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(call(62, DATA, 4, 1), MINUS_ONE);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
}

// The user's interrupt ends the wait for a companion (2000 seconds by default)
// at once: the link is disabled and the guest's call comes back.
TEST_F(Lintrel, UserInterruptEndsTheWaitForACompanion) {
  lintrel_setup_wait_seconds = 60;
  pthread_t caller = pthread_self();
  std::thread user([caller] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    pthread_kill(caller, SIGINT);
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(call(62, DATA, 4, 1), MINUS_ONE);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  user.join();
  stop_simulation = 0;
}

TEST_F(Lintrel, PortInUseDisablesTheLink) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(s, 1);
  EXPECT_EQ(call(62, DATA, 4, 1), MINUS_ONE);
  close(s);
}

TEST_F(Lintrel, BadAddressesAreReported) {
  setenv("ZEMLO_PELKO_LINTREL_ADDRESS", "not an address", 1);
  EXPECT_EQ(call(61, DATA, 4), MINUS_ONE);
  lintrel_reset();
  unsetenv("ZEMLO_PELKO_LINTREL_ADDRESS");
  // An untranslatable guest buffer is the guest's error, reported.
  EXPECT_EQ(call_unmapped(62, DATA, 4, 1), MINUS_ONE);
  EXPECT_TRUE(errors);
}

}  // namespace

// A guest program of our own uses the paravirtual disk, network and socket
// devices in both byte orders, against a disk image, a UDP peer and a TCP
// peer written here on loopback. The devices are set up with the commands a
// start-up script would use.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/loopback.h"
#include "support/sim_fixture.h"

namespace {

struct Peers {
  int udp, tcp;
  uint16_t udp_port, tcp_port;
  std::thread udp_thread, tcp_thread;
  Peers() {
    udp = loopback_socket(SOCK_DGRAM, &udp_port);
    tcp = loopback_socket(SOCK_STREAM, &tcp_port);
    listen(tcp, 1);
    // The UDP peer answers the guest's frame (after the set-up's handshake)
    // with a frame of its own.
    udp_thread = std::thread([this] {
      char buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      pollfd p{udp, POLLIN, 0};
      for (int frames = 0; frames < 2 && poll(&p, 1, 20000) > 0; frames++) {
        ssize_t n = recvfrom(udp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (frames == 1 && n > 14) {
          std::string answer = std::string(buf, 14) + "peer saw: " + std::string(buf + 14, n - 14);
          sendto(udp, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
      }
    });
    // The TCP peer accepts the device's connection and answers its bytes.
    tcp_thread = std::thread([this] {
      pollfd p{tcp, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) return;
      int c = accept(tcp, nullptr, nullptr);
      char buf[256];
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 20000) > 0) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        std::string answer = "got " + std::to_string(n) + " bytes";
        send(c, answer.data(), answer.size(), 0);
        poll(&q, 1, 20000);  // until the device closes
      }
      close(c);
    });
  }
  ~Peers() {
    if (udp_thread.joinable()) udp_thread.join();
    if (tcp_thread.joinable()) tcp_thread.join();
    close(udp);
    close(tcp);
  }
};

class GuestDevices : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestDevices, DiskFramesAndBytes) {
  SimMachine& sim = SimMachine::get();
  char tmpl[] = "/tmp/pvguestXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string img = dir + "/disk.img";
  {
    std::ofstream f(img, std::ios::binary);
    for (int s = 0; s < 8; s++) f << std::string(512, (char)('a' + s));
  }
  std::string program =
      std::string(QUENDALOR_BUILD_DIR) + "/tests/firmware/paravirtual-" + GetParam();
  std::string console = dir + "/console.txt";
  Peers peers;
  std::string conf = std::string("pvconf_") + GetParam(), m = std::string("pvsim_") + GetParam();
  std::string script =
      "define dup nivra " + conf + "\n" + conf + " config standalone_app on\n" + conf +
      " config memory_size 1G\n"
      "define machine " +
      conf + " " + m + "\n" + m + " load elf " + program + "\n" + m +
      " console create guest out file " + console + "\n" + m + " bogus disk init 0 " + img +
      " rw\n" + m +
      " bogus net init 0 02:00:00:00:00:01 udp:localhost:" + std::to_string(peers.udp_port) + "\n" +
      m + " bogus socket init 0 client localhost " + std::to_string(peers.tcp_port) + "\n" + m +
      " go\n"
      "set why [simstop status]\n" +
      m +
      " quit\n"
      "set why";
  std::string why = sim.tcl(script);
  EXPECT_NE(why.find("Sim Support exit requested stop"), std::string::npos) << why;
  // The console's file item ends each line with a carriage return as well.
  std::string text = file_text(console);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  EXPECT_EQ(text,
            "disk blocks of 1 KiB -> 4\n"
            "disk read -> 0\n"
            "sector 1 -> 16 'bbbbbbbbbbbbbbbb'\n"
            "disk write -> 0\n"
            "disk write past the end -> -1\n"
            "disk sync -> 0\n"
            "net send -> 0\n"
            "net receive -> 21 'peer saw: guest frame'\n"
            "socket send -> 10\n"
            "socket receive -> 12 'got 10 bytes'\n");
  std::string disk = file_text(img);
  EXPECT_EQ(disk.size(), 8u * 512);
  EXPECT_EQ(disk.substr(2 * 512, 25), "guest wrote this sector. ");
  EXPECT_EQ(disk.substr(3 * 512, 512), std::string(512, 'd'));
  system(("rm -rf " + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, GuestDevices, ::testing::Values("be", "le"));

}  // namespace

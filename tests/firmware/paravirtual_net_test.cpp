// Paravirtual network devices against peers written here: a UDP socket and
// a local datagram socket on loopback, the device's own loopback, and a tap
// interface where the host lets the test make one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/paravirtual_net.h"
#include "firmware/private_folder.h"
#include "machine/generic_machine.h"
#include "services_fixture.h"
#include "support/loopback.h"

namespace {

constexpr const char* MAC = "02:00:00:00:00:01";

std::string wait_datagram(int fd, int ms = 2000) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "";
  char buf[70000];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, (size_t)n) : "";
}

// The Internet checksum of RFC 1071, written out again for the check.
uint16_t internet_sum(const std::vector<uint8_t>& bytes) {
  uint64_t sum = 0;
  for (size_t i = 0; i < bytes.size(); i += 2)
    sum += (uint64_t)bytes[i] << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint16_t)sum;
}

struct Network : Services {
  std::string runtime;
  std::string folder;
  std::vector<int> peers;
  void SetUp() override {
    Services::SetUp();
    char tmpl[] = "/tmp/pvnetXXXXXX";
    runtime = mkdtemp(tmpl);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    folder = Private_Folder();
  }
  void TearDown() override {
    BogusNetCleanup(sim.M);
    for (int fd : peers) close(fd);
    system(("rm -rf " + runtime).c_str());
    unsetenv("XDG_RUNTIME_DIR");
    Services::TearDown();
  }
  int local_peer(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    peers.push_back(fd);
    return fd;
  }
  int udp_peer(uint16_t* port) {
    int fd = loopback_socket(SOCK_DGRAM, port);
    peers.push_back(fd);
    return fd;
  }
  void check_handshake(const std::string& frame) {
    ASSERT_EQ(frame.size(), 1500u);
    EXPECT_EQ(frame.substr(0, 6), std::string(6, '\0'));
    EXPECT_EQ(frame.substr(6, 6), std::string("\x02\0\0\0\0\x01", 6));
    EXPECT_EQ((uint8_t)frame[12], 0x66);
    EXPECT_EQ((uint8_t)frame[13], 0x66);
  }
};

TEST_F(Network, LocalDatagramPeer) {
  ASSERT_FALSE(folder.empty());
  struct stat st;
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string peer_path = runtime + "/peer";
  int peer = local_peer(peer_path);
  ASSERT_EQ(init_bogusnet(sim.M, 0, MAC, peer_path.c_str(), 0, 0), 1);
  check_handshake(wait_datagram(peer));
  // The device's socket sits in the private folder under its MAC address.
  std::string own = folder + "/" + MAC;
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  // Guest to peer, and peer to guest.
  sim.write_mem(DATA, "frame-out", 9);
  EXPECT_EQ(call(120, 0, DATA, 9), 0u);
  EXPECT_EQ(wait_datagram(peer), "frame-out");
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  snprintf(to.sun_path, sizeof to.sun_path, "%s", own.c_str());
  ASSERT_EQ(sendto(peer, "frame-in", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
  EXPECT_EQ(call(121, 0, DATA + 0x100, 64), 8u);
  EXPECT_EQ(guest(8, DATA + 0x100), "frame-in");

  // Anyone else's frame never reaches the guest.
  int stranger = local_peer(runtime + "/stranger");
  sendto(stranger, "intruder", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  sim.write_mem(DATA + 0x200, "untouched", 9);
  EXPECT_EQ(call(121, 0, DATA + 0x200, 64), 0u);
  EXPECT_EQ(guest(9, DATA + 0x200), "untouched");

  // Clean-up removes the device's socket.
  BogusNetCleanup(sim.M);
  EXPECT_NE(lstat(own.c_str(), &st), 0);
}

TEST_F(Network, OwnSocketFileIsReplacedOnlyWhenItIsOurs) {
  std::string own = folder + "/" + MAC;
  // A leftover socket of ours is replaced.
  local_peer(own);
  ASSERT_EQ(init_bogusnet(sim.M, 0, MAC, "loopback", 0, 0), 1);
  BogusNetCleanup(sim.M);
  // Any other file is left alone and the set-up fails.
  int fd = open(own.c_str(), O_CREAT | O_WRONLY, 0600);
  write(fd, "keep", 4);
  close(fd);
  EXPECT_EQ(init_bogusnet(sim.M, 0, MAC, "loopback", 0, 0), 0);
  struct stat st;
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // A MAC text that is no address never names a file.
  EXPECT_EQ(init_bogusnet(sim.M, 1, "../../etc/x", "loopback", 0, 0), 0);
  EXPECT_EQ(init_bogusnet(sim.M, 1, "02:00:00:00:00:0g", "loopback", 0, 0), 0);
}

TEST_F(Network, LoopbackFramesAndReceiveEdges) {
  ASSERT_EQ(init_bogusnet(sim.M, 3, MAC, "loopback", 0, 0), 1);
  // The handshake comes back first.
  EXPECT_EQ(call(121, 3, DATA, 4096), 1500u);
  // Nothing waiting: 0, guest memory untouched.
  sim.write_mem(DATA, "same", 4);
  EXPECT_EQ(call(121, 3, DATA, 4096), 0u);
  EXPECT_EQ(guest(4), "same");
  // A 1514-byte frame into a 1000-byte buffer delivers 1000.
  std::vector<uint8_t> frame(1514, 0x5A);
  sim.write_mem(DATA, frame.data(), frame.size());
  EXPECT_EQ(call(120, 3, DATA, 1514), 0u);
  EXPECT_EQ(call(121, 3, DATA + 0x1000, 1000), 1000u);
  // Frames longer than 4096 bytes are refused.
  EXPECT_EQ(call(120, 3, DATA, 4097), MINUS_ONE);
  // Probes: the irq given at set-up (0 here), the MAC bytes, unknown minors.
  EXPECT_EQ(call(119, 3, 0), 0u);
  EXPECT_EQ(call(119, 3, DATA + 0x2000), 0u);
  EXPECT_EQ(guest(6, DATA + 0x2000), std::string("\x02\0\0\0\0\x01", 6));
  EXPECT_EQ(call(119, 4, 0), MINUS_ONE);
  EXPECT_EQ(call(120, 4, DATA, 4), MINUS_ONE);
  EXPECT_EQ(call(121, 4, DATA, 4), MINUS_ONE);
}

TEST_F(Network, UdpPeer) {
  uint16_t port;
  int peer = udp_peer(&port);
  std::string text = "udp:localhost:" + std::to_string(port);
  ASSERT_EQ(init_bogusnet(sim.M, 0, MAC, text.c_str(), 0, 0), 1);
  sockaddr_in device{};
  socklen_t len = sizeof device;
  char buf[2000];
  ssize_t n = recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&device), &len);
  check_handshake(std::string(buf, n > 0 ? (size_t)n : 0));
  sendto(peer, "reply", 5, 0, reinterpret_cast<sockaddr*>(&device), len);
  // A stranger on loopback writing to the device's port is not heard.
  uint16_t other_port;
  int stranger = udp_peer(&other_port);
  sendto(stranger, "intruder", 8, 0, reinterpret_cast<sockaddr*>(&device), len);
  usleep(100000);
  EXPECT_EQ(call(121, 0, DATA, 100), 5u);
  EXPECT_EQ(guest(5), "reply");
  EXPECT_EQ(call(121, 0, DATA, 100), 0u);
  // Malformed destinations.
  for (const char* bad :
       {"udp:localhost", "udp::5000", "udp:localhost:0", "udp:no.such.host.invalid:5"})
    EXPECT_EQ(init_bogusnet(sim.M, 1, MAC, bad, 0, 0), 0) << bad;
}

// Builds an Ethernet + IPv4 + TCP frame in pieces and checks the gather send.
TEST_F(Network, GatherSendWithTcpChecksum) {
  ASSERT_EQ(init_bogusnet(sim.M, 0, MAC, "loopback", 0, 0), 1);
  ASSERT_EQ(call(121, 0, DATA, 4096), 1500u);  // the handshake
  const uint32_t S = 34, K = 16, L = 34 + 20 + 11;
  std::vector<uint8_t> frame(L);
  for (uint32_t i = 0; i < L; i++) frame[i] = (uint8_t)(i * 7 + 1);
  // First piece: the first 40 bytes at DATA; two more pieces at DATA+0x400.
  sim.write_mem(DATA, frame.data(), 40);
  sim.write_mem(DATA + 0x400, frame.data() + 40, L - 40);
  auto put32 = [&](uint64_t at, uint32_t v) {
    uint8_t b[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
    sim.write_mem(at, b, 4);
  };
  const uint64_t DESC = DATA + 0x800, TABLE = DATA + 0x900;
  uint32_t src = 0x0A000001, dst = 0x0A000002;  // 10.0.0.1 -> 10.0.0.2
  uint32_t words[8] = {L, 8, S, K, src, dst, 40, 2};
  for (int i = 0; i < 8; i++) put32(DESC + 4 * i, words[i]);
  // The address words are given in network byte order: as they lie in memory.
  put32(TABLE, 0);
  put32(TABLE + 4, (uint32_t)(DATA + 0x400) - 0x400);
  put32(TABLE + 8, 0x400);
  put32(TABLE + 12, 10);
  put32(TABLE + 16, 0);
  put32(TABLE + 20, (uint32_t)(DATA + 0x400 + 10));
  put32(TABLE + 24, 0);
  put32(TABLE + 28, L - 50);
  EXPECT_EQ(call(175, 0, DATA, DESC, TABLE), 0u);
  std::vector<uint8_t> sent(L);
  ASSERT_EQ(call(121, 0, DATA + 0x1000, 4096), (uint64_t)L);
  sim.read_mem(DATA + 0x1000, sent.data(), L);
  // Everything but the checksum field as given; the field makes the
  // segment and pseudo-header sum to 0xFFFF.
  for (uint32_t i = 0; i < L; i++)
    if (i != S + K && i != S + K + 1) {
      EXPECT_EQ(sent[i], frame[i]) << i;
    }
  std::vector<uint8_t> check = {0x0A, 0, 0, 1, 0x0A, 0, 0, 2, 0, 6, 0, (uint8_t)(L - S)};
  check.insert(check.end(), sent.begin() + S, sent.end());
  EXPECT_EQ(internet_sum(check), 0xFFFF);

  // Refusals: 19 pieces, pieces beyond L, a first piece beyond L, a checksum
  // field outside the segment.
  struct {
    int word;
    uint32_t value;
  } bad[] = {{7, 19}, {0, 45}, {6, L + 1}, {3, L - S - 1}, {2, L + 1}};
  for (const auto& b : bad) {
    for (int i = 0; i < 8; i++) put32(DESC + 4 * i, words[i]);
    put32(DESC + 4 * b.word, b.value);
    EXPECT_EQ(call(175, 0, DATA, DESC, TABLE), MINUS_ONE) << "word " << b.word;
  }
  EXPECT_EQ(call(121, 0, DATA + 0x1000, 4096), 0u);  // nothing was sent
}

TEST_F(Network, ReceiveWithPayloadSum) {
  ASSERT_EQ(init_bogusnet(sim.M, 0, MAC, "loopback", 0, 0), 1);
  ASSERT_EQ(call(121, 0, DATA, 4096), 1500u);
  // Ethernet header, an IPv4 header of 6 words (24 bytes), payload 1 2 3.
  std::vector<uint8_t> frame(14 + 24 + 3, 0);
  frame[14] = 0x46;
  frame[38] = 0x12;
  frame[39] = 0x34;
  frame[40] = 0x56;
  sim.write_mem(DATA, frame.data(), frame.size());
  EXPECT_EQ(call(120, 0, DATA, frame.size()), 0u);
  EXPECT_EQ(call(176, 0, DATA + 0x100, 4096, DATA + 0x80), frame.size());
  // 0x1234 + 0x5600 = 0x6834, low byte first.
  EXPECT_EQ(guest(2, DATA + 0x80), std::string("\x34\x68", 2));
  // A frame too short for its headers sums to 0.
  EXPECT_EQ(call(120, 0, DATA, 10), 0u);
  EXPECT_EQ(call(176, 0, DATA + 0x100, 4096, DATA + 0x80), 10u);
  EXPECT_EQ(guest(2, DATA + 0x80), std::string("\0\0", 2));
}

TEST_F(Network, TapWhereTheHostAllowsIt) {
  int fd = open("/dev/net/tun", O_RDWR);
  ifreq ifr{};
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  snprintf(ifr.ifr_name, IFNAMSIZ, "tapqtest%d", (int)getpid() % 1000);
  bool usable = fd >= 0 && ioctl(fd, TUNSETIFF, &ifr) == 0;
  if (fd >= 0) close(fd);
  if (!usable) {
    // A tap set-up that the host refuses fails and leaves no descriptor.
    EXPECT_EQ(init_bogusnet(sim.M, 0, MAC, "tapqtest", 0, 0), 0);
    GTEST_SKIP() << "/dev/net/tun cannot make a tap interface here";
  }
  std::string name = ifr.ifr_name;
  ASSERT_EQ(init_bogusnet(sim.M, 0, MAC, name.c_str(), 0, 0), 1);
  BogusNet* n = BogusNet_Find(sim.M, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->type, BOGUSNET_TAP);
  EXPECT_EQ(call(121, 0, DATA, 4096), 0u);  // the interface is down: nothing waits
  sim.write_mem(DATA, std::string(60, 'f').data(), 60);
  call(120, 0, DATA, 60);  // the host may drop it; the call must not fail the run
}

TEST_F(Network, Commands) {
  std::string m = sim.M->name;
  EXPECT_EQ(sim.tcl("catch {" + m + " bogus net init 0} msg; set msg"),
            m + " bogus net init : Wrong number of arguments - {minor} {macaddr} {socketpath} "
                "[IRQ IRQ_offset]");
  EXPECT_EQ(sim.tcl("catch {" + m + " bogus net init 0 " + MAC + " loopback 1} msg; set msg"),
            m + " bogus net init : Must specify both IRQ and IRQOFFSET");
  EXPECT_EQ(sim.tcl(m + " bogus net init 0 " + MAC + " loopback 5 3"), "ok");
  EXPECT_EQ(call(119, 0, 0), 0u);  // the command gives no interrupt line
  // Without a path the peer is serversocketh0 in the private folder.
  std::string peer = folder + "/serversocketh0";
  int fd = local_peer(peer);
  EXPECT_EQ(sim.tcl(m + " bogus net init 1 02:00:00:00:00:02"), "ok");
  EXPECT_EQ(wait_datagram(fd).size(), 1500u);
  EXPECT_EQ(sim.tcl("catch {" + m + " bogus net init 2 bad-mac loopback} msg; set msg"),
            m + " bogus net init : couldn't init net");
  EXPECT_EQ(sim.tcl(m + " bogus net cleanup"), "ok");
  EXPECT_EQ(BogusNet_Find(sim.M, 0), nullptr);
}

}  // namespace

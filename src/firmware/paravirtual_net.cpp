// Paravirtual network devices and their support calls. Frame lengths, piece
// tables and checksum offsets come from the guest and are checked against
// the frame before any byte moves; host descriptors are never waited on.
#include "firmware/paravirtual_net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/private_folder.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/time_domain.h"
#include "memory/translate.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

constexpr uint64_t MINUS_ONE = ~0ull;
// Bounds the table read from the guest in BogusNetDMASend: 18 entries of 16 bytes are 288 bytes.
constexpr uint32_t MAX_GATHER_PIECES = 18;
constexpr uint32_t MAX_GATHER_FRAME = 65535;

// Returns a reference, so that assigning to devices(M) replaces the list head stored in the
// machine itself.
BogusNet*& devices(GenericMachine* M) { return reinterpret_cast<BogusNet*&>(M->bogus_net); }

// The final %c catches trailing text: "02:00:00:00:00:01x" converts seven items instead of six and
// is refused. `out` is written only on success.
bool parse_mac(const char* text, uint8_t out[6]) {
  unsigned v[6];
  char extra;
  if (sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &extra) !=
      6)
    return false;
  for (int i = 0; i < 6; i++) out[i] = (uint8_t)v[i];
  return true;
}

// Leaves the record in the list and ready for another setup, and may be called twice. own_socket
// is set only after a successful bind, so no file is removed that this device did not create.
void close_device(BogusNet* n) {
  if (n->sockfd >= 0) close(n->sockfd);
  n->sockfd = -1;
  if (!n->own_socket.empty()) Remove_Own_Socket(n->own_socket);
  n->own_socket.clear();
}

// "udp:host:port": a UDP socket connected to that peer.
bool setup_udp(BogusNet* n, const char* text) {
  std::string s = text;
  size_t a = s.find(':');
  size_t b = a == std::string::npos ? a : s.find(':', a + 1);
  // In "udp:localhost:9000" the colons are at 3 and 13, giving host "localhost" and port "9000".
  // An empty host or an empty port is refused.
  if (b == std::string::npos || b == a + 1 || b + 1 >= s.size()) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: Problem parsing UDP destination");
    return false;
  }
  std::string host = s.substr(a + 1, b - a - 1), port = s.substr(b + 1);
  char* end = nullptr;
  unsigned long p = strtoul(port.c_str(), &end, 10);
  // strtoul stops at the first character that is no digit, so "90x" leaves `end` on the x and is
  // refused.
  if (*end || p == 0 || p > 65535) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: Problem parsing UDP destination");
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: unknown host %s", host.c_str());
    return false;
  }
  // Copied out before freeaddrinfo releases it. The cast holds because the hints ask for AF_INET
  // only. No service was given to the lookup, so the port is filled in afterwards.
  sockaddr_in peer = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
  freeaddrinfo(res);
  peer.sin_port = htons((uint16_t)p);
  n->sockfd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (n->sockfd < 0) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: init: could not create socket");
    return false;
  }
  memcpy(&n->server, &peer, sizeof peer);
  n->socklen = sizeof peer;
  // Connecting a datagram socket sends nothing. It fixes the peer, so send and recv need no
  // address and datagrams from other senders are not delivered.
  if (connect(n->sockfd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: init: could not reach %s", text);
    return false;
  }
  n->type = BOGUSNET_SOCK;
  return true;
}

// The whole connection text is the interface name, so "tap0" both selects this function and names
// the interface.
bool setup_tap(BogusNet* n, const char* text) {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    sim_do_warning(WARN_NORMAL, "BogusNet: init: couldn't allocate tun: %s\n", strerror(errno));
    return false;
  }
  ifreq ifr{};
  // IFF_NO_PI leaves out the packet information header, so reads and writes carry bare Ethernet
  // frames, as the offsets in `receive` expect.
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  snprintf(ifr.ifr_name, IFNAMSIZ, "%.15s", text);
  if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
    // Saved first, because close and the warning may change errno.
    int e = errno;
    close(fd);
    sim_do_warning(WARN_NORMAL, "BogusNet: init: ioctl failed");
    fprintf(stderr, "ioctl: %s\n", strerror(e));
    return false;
  }
  // TUNSETIFF writes the name really given back into ifr, which can differ from the one asked for.
  snprintf(n->pathname, sizeof n->pathname, "%s", ifr.ifr_name);
  // read and write have no counterpart to MSG_DONTWAIT, so the descriptor itself must be
  // non-blocking for send_frame and take_frame not to wait.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  n->sockfd = fd;
  n->type = BOGUSNET_TAP;
  return true;
}

bool unix_address(const std::string& path, sockaddr_un* out) {
  memset(out, 0, sizeof *out);
  out->sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, so that at least one zero byte from the memset
  // remains as terminator.
  if (path.empty() || path.size() >= sizeof out->sun_path) return false;
  memcpy(out->sun_path, path.c_str(), path.size());
  return true;
}

// A local datagram socket of the device's own, named by its MAC address in
// the private folder, connected to the peer's socket ("loopback": its own).
bool setup_local(BogusNet* n, const char* text) {
  std::string folder = Private_Folder();
  if (folder.empty()) return false;
  std::string own = folder + "/" + n->macaddr;
  std::string peer = strcmp(text, "loopback") == 0 ? own : std::string(text);
  sockaddr_un peer_addr;
  if (!unix_address(own, &n->sa) || !unix_address(peer, &peer_addr)) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: init : socket name too long");
    return false;
  }
  // bind fails when the name already exists, so a socket file left from an earlier run has to go
  // first.
  if (!Remove_Own_Socket(own)) return false;
  n->sockfd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (n->sockfd < 0) {
    sim_do_warning(WARN_NORMAL, "2: BogusNet: init: could not create socket");
    return false;
  }
  if (bind(n->sockfd, reinterpret_cast<sockaddr*>(&n->sa), sizeof n->sa) != 0) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: init : couldn't bind to my socket");
    return false;
  }
  // Recorded only now that the file is this device's own; close_device removes whatever is named
  // here.
  n->own_socket = own;
  memcpy(&n->server, &peer_addr, sizeof peer_addr);
  n->socklen = sizeof peer_addr;
  // The peer's socket must already exist. "loopback" works because the device's own socket was
  // bound just above.
  if (connect(n->sockfd, reinterpret_cast<sockaddr*>(&peer_addr), sizeof peer_addr) != 0) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: init : couldn't reach %s", peer.c_str());
    return false;
  }
  n->type = BOGUSNET_SOCK;
  return true;
}

int line_of(const BogusNet* n) { return n->irq - n->irqoffset; }

bool handler_ready(const BogusNet* n) {
  return n->int_handler && IntHandler__isSetup(n->int_handler);
}

// Never returns; BogusNetCleanup ends it by freeing the job. One job checks all devices of the
// machine.
void poll_job_body(void* arg) {
  GenericMachine* M = static_cast<GenericMachine*>(arg);
  for (;;) {
    current_delay_ticks(1000 * TD_scale(M->base_td));
    BogusNet_InterruptCheck(M);
  }
}

// Sends one frame to the device's peer without waiting; false when the host
// refused it.
bool send_frame(BogusNet* n, const uint8_t* frame, size_t length) {
  if (n->sockfd < 0) return false;
  // A tap is not a socket and needs plain write. MSG_NOSIGNAL turns a vanished peer into an error
  // return instead of a SIGPIPE. A partly sent frame counts as refused.
  ssize_t w = n->type == BOGUSNET_TAP ? write(n->sockfd, frame, length)
                                      : send(n->sockfd, frame, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  return w == (ssize_t)length;
}

// One waiting frame of at most `limit` bytes, or 0 when none waits.
size_t take_frame(BogusNet* n, uint8_t* frame, size_t limit) {
  if (n->sockfd < 0) return 0;
  // Errors look the same as no frame waiting. recv cuts a datagram longer than `limit`, and the
  // rest is lost.
  ssize_t r = n->type == BOGUSNET_TAP ? read(n->sockfd, frame, limit)
                                      : recv(n->sockfd, frame, limit, MSG_DONTWAIT);
  return r > 0 ? (size_t)r : 0;
}

// An odd last byte is the high half of a word padded with zero: 12 34 56 (hex) adds 0x1234 +
// 0x5600 = 0x6834. When a sum is built from several blocks, only the last may have an odd length,
// or the words would shift. The carries stay in the upper half until `fold`.
uint32_t ones_complement_add(uint32_t sum, const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 1 < n; i += 2) sum += (uint32_t)(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += (uint32_t)p[n - 1] << 8;
  return sum;
}

// One round may carry again, hence the loop: 0x1FFFF gives 0x10000, which gives 1.
uint16_t fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint16_t)sum;
}

}  // namespace

// `field` counts from `start`, not from the frame. The caller must ensure start <= length and two
// bytes for the field inside the segment; BogusNetDMASend checks both. The sum covers the 12-byte
// pseudo header, then the segment.
extern "C" uint16_t BogusNet_TCP_Checksum(const uint8_t* frame, uint32_t length, uint32_t start,
                                          uint32_t field, uint32_t source, uint32_t destination) {
  uint32_t tcp_length = length - start;
  uint8_t pseudo[12];
  memcpy(pseudo, &source, 4);  // network byte order already
  memcpy(pseudo + 4, &destination, 4);
  pseudo[8] = 0;
  pseudo[9] = 6;
  pseudo[10] = (uint8_t)(tcp_length >> 8);
  pseudo[11] = (uint8_t)tcp_length;
  uint32_t sum = ones_complement_add(0, pseudo, sizeof pseudo);
  // Works on a copy, so the frame stays unchanged while the checksum field is counted as zero.
  std::vector<uint8_t> segment(frame + start, frame + length);
  segment[field] = segment[field + 1] = 0;
  sum = ones_complement_add(sum, segment.data(), segment.size());
  return (uint16_t)~fold(sum);
}

extern "C" BogusNet* BogusNet_Find(GenericMachine* M, int minor) {
  for (BogusNet* n = M ? devices(M) : nullptr; n; n = n->next)
    if (n->index == minor) return n;
  return nullptr;
}

extern "C" BogusNet* bogusnet_New(GenericMachine* M, int minor) {
  BogusNet* n = new BogusNet{};
  n->M = M;
  n->index = minor;
  // 0 would be a valid descriptor; -1 marks the device as closed.
  n->sockfd = -1;
  n->type = BOGUSNET_SOCK;
  n->irq = 20;
  n->irqoffset = 16;
  n->int_handler = IntHandler__New("b_net");
  n->next = devices(M);
  devices(M) = n;
  return n;
}

// Calling this again for a minor in use closes its connection but keeps the record and its
// interrupt handler. After a failure the device stays in the list with no descriptor: sending
// fails and receiving finds no frame.
extern "C" int init_bogusnet(GenericMachine* M, int minor, const char* mac, const char* connection,
                             int irq, int irqoffset) {
  if (!M || !mac || !connection) return 0;
  BogusNet* n = BogusNet_Find(M, minor);
  if (n)
    close_device(n);
  else
    n = bogusnet_New(M, minor);
  snprintf(n->pathname, sizeof n->pathname, "%s", connection);
  snprintf(n->macaddr, sizeof n->macaddr, "%s", mac);
  n->irq = irq;
  n->irqoffset = irqoffset;
  // The MAC text names the device's socket file: it must be an address.
  if (!parse_mac(n->macaddr, n->me)) {
    sim_do_warning(WARN_NORMAL, "1: BogusNet: init: bad MAC address");
    return 0;
  }
  bool ok;
  // Any other text is the path of a peer's socket or "loopback". A setup function may fail with
  // sockfd still open; close_device below takes care of it.
  if (strncmp(connection, "udp", 3) == 0)
    ok = setup_udp(n, connection);
  else if (strncmp(connection, "tap", 3) == 0)
    ok = setup_tap(n, connection);
  else
    ok = setup_local(n, connection);
  if (ok && n->type == BOGUSNET_SOCK) {
    // An otherwise empty frame: zero destination, the device's MAC as source in bytes 6 to 11, and
    // the type in bytes 12 and 13, high byte first. A tap gets none.
    uint8_t hello[1500] = {};
    memcpy(hello + 6, n->me, 6);
    hello[12] = (uint8_t)(BOGUSNET_HANDSHAKE_TYPE >> 8);
    hello[13] = (uint8_t)BOGUSNET_HANDSHAKE_TYPE;
    if (!send_frame(n, hello, sizeof hello)) {
      int e = errno;
      fprintf(stderr, "sendto: %s\n", strerror(e));
      sim_do_warning(WARN_NORMAL, "1: BogusNet: init : couldn't transmit handshake (%d)", e);
      ok = false;
    }
  }
  if (!ok) {
    close_device(n);
    return 0;
  }
  // With irq 0 this call neither starts the poll job nor registers a handler.
  if (irq != 0) {
    // The job is shared, so only the first device that needs it creates it.
    if (!M->bogusnet_job && M->sim)
      M->bogusnet_job = job_new(M->sim, "Bogus Net", poll_job_body, M);
    MCM* mcm = M->actual_num_mcms > 0 ? M->mcm[0] : nullptr;
    if (!mcm || !mcm->ic_int_handler)
      sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", 0);
    else
      BogusNet__Register_Outgoing_IntHandler(n, mcm->ic_int_handler);
  }
  return 1;
}

extern "C" void BogusNet__Register_Outgoing_IntHandler(BogusNet* n, IntHandler* handler) {
  IntHandler__Copy(n->int_handler, handler);
}

extern "C" void BogusNet__Register_Outgoing_IntHandler_2(
    BogusNet* n, uint64_t (*function)(void*, uint32_t, uint32_t, uint32_t), void* data) {
  IntHandler__Set(n->int_handler, function, data);
}

// Only clears the pointers and frees nothing, so it must run before the first init_bogusnet;
// devices already listed would be lost.
extern "C" void BogusNetSetup(GenericMachine* M) {
  if (!M) return;
  M->bogus_net = nullptr;
  M->bogusnet_job = nullptr;
}

extern "C" void BogusNetCleanup(GenericMachine* M) {
  if (!M) return;
  while (BogusNet* n = devices(M)) {
    // Unlinked before it is freed, so the list head never points to a deleted device.
    devices(M) = n->next;
    close_device(n);
    IntHandler__Delete(n->int_handler);
    delete n;
  }
  if (M->bogusnet_job) {
    job_free(M->bogusnet_job);
    M->bogusnet_job = nullptr;
  }
}

extern "C" void BogusNet_InterruptCheck(GenericMachine* M) {
  std::vector<pollfd> fds;
  std::vector<BogusNet*> who;
  for (BogusNet* n = devices(M); n; n = n->next) {
    if (!n->enabled || n->sockfd < 0) continue;
    // A line already raised is skipped. It becomes eligible again once `receive` or an enabling
    // probe has lowered it.
    if (IntHandler__State(n->int_handler, 0, (uint32_t)line_of(n)) != 0) continue;
    fds.push_back({n->sockfd, POLLIN, 0});
    who.push_back(n);
  }
  // The zero timeout makes poll return at once. fds[i] and who[i] always belong to the same
  // device.
  if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
  for (size_t i = 0; i < fds.size(); i++)
    if ((fds[i].revents & POLLIN) && handler_ready(who[i]))
      IntHandler__Raise(who[i]->int_handler, 0, (uint32_t)line_of(who[i]),
                        "BogusNet_InterruptCheck");
}

// ----- support calls -----

namespace {

uint64_t arg(IOPDesc* iop, int n) { return SimSupport_Arg(iop, n); }
void answer(IOPDesc* iop, uint64_t v) { SET_GPR(iop, 3, v); }

BogusNet* device(IOPDesc* iop) {
  return BogusNet_Find(iop->T ? iop->T->M : nullptr, (int)(int64_t)arg(iop, 4));
}

// Receives one frame into the guest's buffer: the count delivered, 0 when no
// frame waits, -1 when the copy failed. With `sum` the payload sum goes to
// that address first.
uint64_t receive(IOPDesc* iop, BogusNet* n, size_t limit, uint64_t sum_ea, const char* who) {
  uint64_t ea = arg(iop, 5);
  uint64_t room = arg(iop, 6);
  std::vector<uint8_t> frame(limit);
  // The frame leaves the host's queue here, before any copy to the guest, so it is gone even if a
  // copy then fails.
  size_t got = take_frame(n, frame.data(), limit);
  if (got == 0) return 0;
  uint64_t r = 0;
  if (sum_ea) {
    // The payload after the Ethernet and IPv4 headers, summed as big-endian
    // words without the final complement; a frame too short has none.
    size_t start = got > 14 ? 14 + 4 * (size_t)(frame[14] & 0xF) : got;
    // A first header byte of 0x45 has low half 5, so the payload starts at 14 + 4 * 5 = 34.
    uint16_t s = start < got ? fold(ones_complement_add(0, frame.data() + start, got - start)) : 0;
    // Stored low byte first: a sum of 0x1234 is written as 34 12.
    uint8_t bytes[2] = {(uint8_t)s, (uint8_t)(s >> 8)};
    if (!EA_copy_buffer_to_memory(iop, sum_ea, bytes, 2)) r = MINUS_ONE;
  }
  // A guest buffer that is too small gets the front of the frame; the remainder is dropped and the
  // answer is the shortened count.
  size_t n_copy = room < got ? (size_t)room : got;
  if (r == 0)
    r = EA_copy_buffer_to_memory(iop, ea, frame.data(), (unsigned)n_copy) ? n_copy : MINUS_ONE;
  // Lowering must come before the check, which skips raised lines. If another frame is waiting,
  // the check raises the line again at once.
  if (handler_ready(n)) IntHandler__Lower(n->int_handler, 0, (uint32_t)line_of(n), who);
  BogusNet_InterruptCheck(n->M);
  return r;
}

uint32_t be32(const uint8_t* p) {
  // Each byte is widened before its shift; as an int, a first byte of 0x80 or more would not fit
  // after 24 places.
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }

}  // namespace

// Argument 5 selects the action: all ones disables the device, 0 enables it, and any other value
// is the guest address that receives the six MAC bytes. Each action that succeeds answers the irq
// number.
uint32_t BogusNetProbe(IOPDesc* iop) {
  BogusNet* n = device(iop);
  uint64_t what = arg(iop, 5);
  if (!n) {
    answer(iop, MINUS_ONE);
    return 1;
  }
  if (what == MINUS_ONE) {
    n->enabled = false;
  } else if (what == 0) {
    n->enabled = true;
    // A line left raised would make BogusNet_InterruptCheck skip the device.
    if (handler_ready(n))
      IntHandler__Lower(n->int_handler, 0, (uint32_t)line_of(n), "BogusNetProbe");
  } else if (!EA_copy_buffer_to_memory(iop, what, n->me, 6)) {
    answer(iop, MINUS_ONE);
    return 1;
  }
  answer(iop, (uint64_t)(int64_t)n->irq);
  return 1;
}

uint32_t BogusNetSend(IOPDesc* iop) {
  BogusNet* n = device(iop);
  uint64_t ea = arg(iop, 5), length = arg(iop, 6);
  if (!n) {
    sim_do_warning(WARN_NORMAL, "1: BogusNetSend: device index not in linked list..wierd");
    answer(iop, MINUS_ONE);
    return 1;
  }
  uint8_t frame[BOGUSNET_MAX_FRAME];
  // The length is tested first, so the copy never runs with more than `frame` can hold and the
  // cast loses nothing.
  if (length > BOGUSNET_MAX_FRAME ||
      !EA_copy_buffer_from_memory(iop, ea, frame, (unsigned)length)) {
    answer(iop, MINUS_ONE);
    return 1;
  }
  if (!send_frame(n, frame, length)) {
    sim_do_warning(WARN_NORMAL, "1: BogusNetSend: Could not send packet");
    answer(iop, MINUS_ONE);
    return 1;
  }
  answer(iop, 0);
  return 1;
}

uint32_t BogusNetRecv(IOPDesc* iop) {
  BogusNet* n = device(iop);
  // A sum address of 0 tells `receive` to skip the payload sum.
  answer(iop, n ? receive(iop, n, BOGUSNET_MAX_FRAME, 0, "BogusNetRecv") : MINUS_ONE);
  return 1;
}

uint32_t BogusNetDMARecv(IOPDesc* iop) {
  BogusNet* n = device(iop);
  uint64_t sum_ea = arg(iop, 7);
  answer(iop, n ? receive(iop, n, BOGUSNET_MAX_SUM_FRAME, sum_ea, "BogusNetDMARecv") : MINUS_ONE);
  return 1;
}

// Builds one frame from a head of H bytes at argument 5 and a table of further pieces at argument
// 7, steered by a 32-byte descriptor at argument 6. Everything is checked and gathered on the host
// before sending, so a bad request sends nothing.
uint32_t BogusNetDMASend(IOPDesc* iop) {
  uint64_t first = arg(iop, 5), desc_ea = arg(iop, 6), table_ea = arg(iop, 7);
  uint8_t desc[32];
  if (!EA_copy_buffer_from_memory(iop, desc_ea, desc, sizeof desc)) {
    answer(iop, MINUS_ONE);
    return 1;
  }
  BogusNet* n = device(iop);
  if (!n) {
    sim_do_warning(WARN_NORMAL, "1: BogusNetDMASend: device index not in linked list..wierd");
    answer(iop, MINUS_ONE);
    return 1;
  }
  uint32_t L = be32(desc), flags = be32(desc + 4), S = be32(desc + 8), K = be32(desc + 12);
  uint32_t source = 0, destination = 0;
  // Copied as raw bytes, unlike the other words, because BogusNet_TCP_Checksum wants the addresses
  // in network byte order.
  memcpy(&source, desc + 16, 4);
  memcpy(&destination, desc + 20, 4);
  uint32_t H = be32(desc + 24), pieces = be32(desc + 28);
  // The pieces must fit the frame, and the checksum field the segment.
  bool ok = H <= 65535 && L <= MAX_GATHER_FRAME && H <= L && pieces <= MAX_GATHER_PIECES;
  // Tested from left to right so that no subtraction wraps. With L = 100, S = 34 and K = 16, 50
  // bytes remain, enough for the two of the checksum.
  if (ok && (flags & 8)) ok = S <= L && K <= L - S && L - S - K >= 2;
  std::vector<uint8_t> frame(ok ? L : 0);
  if (ok) ok = EA_copy_buffer_from_memory(iop, first, frame.data(), H);
  uint32_t at = H;
  // A single piece is read from the table only when flag 1 is set. Bytes that neither head nor
  // pieces fill stay zero.
  if (ok && (pieces >= 2 || (flags & 1))) {
    std::vector<uint8_t> table(16 * (size_t)pieces);
    ok = EA_copy_buffer_from_memory(iop, table_ea, table.data(), (unsigned)table.size());
    for (uint32_t i = 0; ok && i < pieces; i++) {
      const uint8_t* e = table.data() + 16 * i;
      // A table entry is a 64-bit base, a 32-bit offset and a 32-bit length: base 0x1000 with
      // offset 0x20 reads from 0x1020.
      uint64_t where = be64(e) + be32(e + 8);
      uint32_t length = be32(e + 12);
      // `at` never exceeds L, so L - at cannot wrap. With L = 100 and H = 54, a piece of 30 leaves
      // room for 16; a next piece of 17 fails the whole call.
      ok = length <= L - at && EA_copy_buffer_from_memory(iop, where, frame.data() + at, length);
      at += ok ? length : 0;
    }
  }
  if (!ok) {
    answer(iop, MINUS_ONE);
    return 1;
  }
  // Done after the gathering, because the sum covers every byte from S to the end of the frame.
  if (flags & 8) {
    uint16_t sum = BogusNet_TCP_Checksum(frame.data(), L, S, K, source, destination);
    frame[S + K] = (uint8_t)(sum >> 8);
    frame[S + K + 1] = (uint8_t)sum;
  }
  if (!send_frame(n, frame.data(), L)) {
    sim_do_warning(WARN_NORMAL, "1: BogusNetDMASend: Could not send packet");
    answer(iop, MINUS_ONE);
    return 1;
  }
  answer(iop, 0);
  return 1;
}

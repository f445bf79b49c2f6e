// The Lintrel link and its support calls. The simulator's thread blocks in
// the link's waits, so each of them has a bound; a companion that connects
// from any other address than the configured peer is turned away and the
// set-up keeps waiting for the right one.
#include "firmware/lintrel.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/support_handlers.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "processor/thread_state.h"

uint32_t lintrel_listen_port = 2101;
uint32_t lintrel_setup_wait_seconds = 2000;
uint32_t lintrel_read_first_wait_seconds = 5;
uint32_t lintrel_read_wait_seconds = 60;

namespace {

constexpr int TRANSFER_LIMIT = 4096;
constexpr uint32_t DISABLED = 0xFFFFFFFFu;

enum Link_State { LINK_PENDING, LINK_CONNECTED, LINK_DISABLED };
Link_State link_state = LINK_PENDING;
int data_fd = -1;

using Clock = std::chrono::steady_clock;

// Waits until fd is ready for `events` or the deadline passes; retried while
// a signal interrupts the wait. Above 0 ready, 0 timeout, below 0 error. The
// user's interrupt (Control-C) ends the wait as a timeout would: the set-up
// waits up to 2000 seconds for a companion, and a guest's request must not
// hold the program that long against the user.
int wait_until(int fd, short events, Clock::time_point deadline) {
  uint32_t interrupts = Interrupt_Count();
  for (;;) {
    if (Interrupt_Count() != interrupts) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int ms = left.count() < 0 ? 0 : left.count() > 200 ? 200 : (int)left.count();
    pollfd p = {fd, events, 0};
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && Clock::now() < deadline) continue;
    return r;
  }
}

Clock::time_point after_seconds(uint32_t s) { return Clock::now() + std::chrono::seconds(s); }

const char* env_text(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// Reads an IPv4 address or host name; false when it names none.
bool address_of(const char* text, in_addr* out) {
  if (inet_pton(AF_INET, text, out) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* res = nullptr;
  if (getaddrinfo(text, nullptr, &hints, &res) != 0 || !res) return false;
  *out = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
  return true;
}

// Accepts the configured peer's connection on the listening socket before
// the deadline; -1 when none came (or accept failed: *failed is set).
int accept_peer(int listen_fd, in_addr peer, Clock::time_point deadline, bool* failed) {
  *failed = false;
  while (wait_until(listen_fd, POLLIN, deadline) > 0) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    int fd = accept(listen_fd, reinterpret_cast<sockaddr*>(&from), &len);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR)
        continue;
      *failed = true;
      return -1;
    }
    if (from.sin_family == AF_INET && from.sin_addr.s_addr == peer.s_addr) return fd;
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    SIM_PRINT("simulator LINTREL: refused a connection from %s\r\n", text);
    close(fd);
  }
  return -1;
}

void print_notice(uint32_t port, uint32_t seconds) {
  char line[51];
  memset(line, '-', 50);
  line[50] = 0;
  SIM_PRINT("%s\r\n", line);
  SIM_PRINT("WARNING you have %d seconds to start lintrel, then it will be disabled.\r\n",
            (int)seconds);
  SIM_PRINT("    lintrel localhost %d %d %d\r\n", (int)port, (int)port + 1, (int)port + 2);
  SIM_PRINT("Set up console, simip, gdb, etc to use ports enabled by lintrel\r\n");
  SIM_PRINT("Default simulator port is 2101.  Use environment variable\r\n");
  SIM_PRINT("ZEMLO_SIMULATOR_PORT to specify another value\r\n");
  SIM_PRINT("%s\r\n", line);
}

bool may_wait_long() {
  const char* v = getenv("ZEMLO_PELKO_USE_LINTREL");
  return !v || !*v || strcmp(v, "1") == 0;
}

}  // namespace

extern "C" void Setup_Lintrel(void) { lintrel_listen_port = 2101; }

extern "C" void lintrel_set_sockopt(int fd, int level, int option) {
  int one = 1;
  if (setsockopt(fd, level, option, &one, sizeof one) != 0)
    SIM_PRINT("simulator LINTREL ERROR:setsockopt(%d, %d, %d) failed\n", fd, level, option);
}

extern "C" int lintrel_wait_readable(int fd, int seconds) {
  return wait_until(fd, POLLIN, after_seconds(seconds < 0 ? 0 : (uint32_t)seconds));
}

extern "C" void lintrel_connect(void) {
  if (link_state != LINK_PENDING) return;
  link_state = LINK_DISABLED;

  const char* listen_text = env_text("ZEMLO_PELKO_LINTREL_ADDRESS");
  in_addr listen_addr{htonl(INADDR_LOOPBACK)};
  if (listen_text && !address_of(listen_text, &listen_addr)) {
    SIM_PRINT("simulator LINTREL: bad listening address %s, lintrel disabled\n", listen_text);
    return;
  }
  const char* peer_text = env_text("ZEMLO_PELKO_LINTREL_PEER");
  in_addr peer = listen_addr;
  if (peer.s_addr == htonl(INADDR_ANY)) peer.s_addr = htonl(INADDR_LOOPBACK);
  if (peer_text && !address_of(peer_text, &peer)) {
    SIM_PRINT("simulator LINTREL: bad peer address %s, lintrel disabled\n", peer_text);
    return;
  }

  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    SIM_PRINT("simulator LINTREL ERROR:socket() failed");
    return;
  }
  lintrel_set_sockopt(s, SOL_SOCKET, SO_REUSEADDR);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_port = htons((uint16_t)lintrel_listen_port);
  me.sin_addr = listen_addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
    SIM_PRINT("simulator LINTREL: bind() failed, lintrel disabled\n");
    close(s);
    return;
  }
  if (listen(s, 4) != 0) {
    SIM_PRINT("simulator LINTREL ERROR:listen() failed\n");
    close(s);
    return;
  }
  SIM_PRINT("simulator LINTREL INITIALIZED SUCCESSFULLY\n");

  bool failed = false;
  int fd = accept_peer(s, peer, after_seconds(1), &failed);
  if (fd < 0 && !failed && may_wait_long()) {
    print_notice(lintrel_listen_port, lintrel_setup_wait_seconds);
    fd = accept_peer(s, peer, after_seconds(lintrel_setup_wait_seconds), &failed);
  }
  if (failed) {
    SIM_PRINT("simulator LINTREL ERROR:accept() failed\n");
    close(s);
    return;
  }
  if (fd < 0) {
    SIM_PRINT("simulator LINTREL: giving up, lintrel disabled\r\n");
    close(s);
    return;
  }
  if (getprotobyname("tcp"))
    lintrel_set_sockopt(fd, IPPROTO_TCP, TCP_NODELAY);
  else
    SIM_PRINT("getprotobyname() failed for victim");
  close(s);
  SIM_PRINT("simulator LINTREL GOT A DATA CONNECTION\r\n");
  data_fd = fd;
  link_state = LINK_CONNECTED;
}

extern "C" uint32_t lintrel_read(int len, void* buf) {
  lintrel_connect();
  if (link_state != LINK_CONNECTED) return DISABLED;
  if (len <= 0) return 0;
  if (len > TRANSFER_LIMIT) {
    len = TRANSFER_LIMIT;
    SIM_PRINT("simulator LINTREL TRUNCATING READ FIXME\n");
  }
  if (lintrel_wait_readable(data_fd, (int)lintrel_read_first_wait_seconds) <= 0) {
    SIM_PRINT("waiting for input from lintrel on %d\n", data_fd);
    if (lintrel_wait_readable(data_fd, (int)lintrel_read_wait_seconds) <= 0) {
      SIM_PRINT("no input from lintrel on %d\n", data_fd);
      return 0;
    }
  }
  ssize_t n = recv(data_fd, buf, (size_t)len, MSG_DONTWAIT);
  if (n < 0) {
    SIM_PRINT("simulator LINTREL GOT A READ ERROR %d\n", (int)n);
    return 0;
  }
  return (uint32_t)n;
}

extern "C" uint32_t lintrel_write(uint32_t len, void* buf) {
  lintrel_connect();
  if (link_state != LINK_CONNECTED) return DISABLED;
  int32_t n = (int32_t)len;
  if (n <= 0) return 0;
  if (n > TRANSFER_LIMIT) n = TRANSFER_LIMIT;
  // A companion that stops reading must not hold the simulator for ever; a
  // companion that went away is a write error, not a signal that ends the
  // program.
  ssize_t r = -1;
  if (wait_until(data_fd, POLLOUT,
                 after_seconds(lintrel_read_first_wait_seconds + lintrel_read_wait_seconds)) > 0)
    r = send(data_fd, buf, (size_t)n, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (r < 0) {
    SIM_PRINT("simulator LINTREL GOT A WRITE ERROR %d\n", (int)r);
    return 0;
  }
  return (uint32_t)r;
}

extern "C" void lintrel_reset(void) {
  if (data_fd >= 0) close(data_fd);
  data_fd = -1;
  link_state = LINK_PENDING;
}

// ----- support calls -----

namespace {
// The guest's length as the link takes it: at most the transfer limit moves.
int guest_length(uint64_t len) {
  int64_t n = (int64_t)len;
  if (n < 0) return 0;
  return n > TRANSFER_LIMIT + 1 ? TRANSFER_LIMIT + 1 : (int)n;
}
}  // namespace

uint32_t SimLintrelRead(IOPDesc* iop) {
  uint64_t ea = SimSupport_Arg(iop, 4);
  int len = guest_length(SimSupport_Arg(iop, 5));
  std::vector<uint8_t> buf((size_t)len + 1);
  uint32_t n = lintrel_read(len, buf.data());
  if (n == DISABLED) {
    SET_GPR(iop, 3, ~0ull);
    return 1;
  }
  // Only the bytes actually read reach the guest.
  SET_GPR(iop, 3, EA_copy_buffer_to_memory(iop, ea, buf.data(), n) ? n : 0);
  return 1;
}

uint32_t SimLintrelWrite(IOPDesc* iop) {
  uint64_t ea = SimSupport_Arg(iop, 4);
  int len = guest_length(SimSupport_Arg(iop, 5));
  if (len > TRANSFER_LIMIT) len = TRANSFER_LIMIT;
  uint64_t mode = SimSupport_Arg(iop, 6);
  std::vector<uint8_t> buf((size_t)len + 1);
  if (mode == 1) {
    if (!EA_copy_buffer_from_memory(iop, ea, buf.data(), (unsigned)len)) {
      sim_do_error(__FILE__, __LINE__, "6: LintrelIPWrite bad address 0x%016lX (1)",
                   (unsigned long)ea);
      SET_GPR(iop, 3, ~0ull);
      return 1;
    }
  } else {
    uint64_t pa = ea;
    uint32_t status = 0;
    ThreadState* T = iop->T;
    if (!T || PA_canonical(iop, nullptr, &pa, &status) != 1 || status != 0) {
      sim_do_error(__FILE__, __LINE__, "7: LintrelIPWrite bad address 0x%016lX (2)",
                   (unsigned long)ea);
      SET_GPR(iop, 3, ~0ull);
      return 1;
    }
    PA_copy_buffer_directly_from_memory(T->memclient, pa, buf.data(), len, 0);
  }
  uint32_t n = lintrel_write((uint32_t)len, buf.data());
  SET_GPR(iop, 3, (uint64_t)(int64_t)(int32_t)n);
  return 1;
}

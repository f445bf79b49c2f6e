// Sockets of a standalone program: host sockets of the local, IPv4 and IPv6
// domains behind the program's descriptors. Addresses are the kernel's
// layouts in both byte orders but for the address family, a 16-bit number
// in the program's byte order. A blocking accept or receive with nothing to
// take lets the program's other threads run meanwhile (a server thread and
// a client thread of one program talk over the loopback); when no thread
// could bring anything, the call waits on the host for what comes from
// outside.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "firmware/syscall_internal.h"

namespace syscalls {

namespace {

constexpr uint64_t GUEST_SOCK_NONBLOCK = 04000, GUEST_SOCK_CLOEXEC = 02000000;
constexpr int GUEST_MSG_DONTWAIT = 0x40;
constexpr uint32_t MAX_ADDRESS = 128;  // sizeof(struct sockaddr_storage)
constexpr uint64_t MAX_OPTION = 256;

// The descriptor of argument 0 when it is a socket of the program's.
Guest_Fd* socket_arg(Call& c) {
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  if (!f) {
    fail(c, EBADF);
    return nullptr;
  }
  if (!f->socket) {
    fail(c, ENOTSOCK);
    return nullptr;
  }
  return f;
}

// An address the program gives (ea, length) as the host's sockaddr.
bool address_in(Call& c, uint64_t ea, uint64_t length, std::vector<uint8_t>* host) {
  if (length > MAX_ADDRESS) {
    fail(c, EINVAL);
    return false;
  }
  host->assign(length, 0);
  if (length && !guest_read(c, ea, host->data(), length)) {
    fail(c, EFAULT);
    return false;
  }
  if (length >= 2) {
    uint16_t family = (uint16_t)from_guest(c, host->data(), 2);
    std::copy_n(reinterpret_cast<const uint8_t*>(&family), 2, host->data());
  }
  return true;
}

// An address the host answered goes to the program at ea, at most as long
// as the 32-bit length at length_ea says; the full length goes there.
bool address_out(Call& c, uint64_t ea, uint64_t length_ea, const sockaddr_storage& a,
                 socklen_t length) {
  if (!ea || !length_ea) return true;
  uint8_t bytes[4];
  if (!guest_read(c, length_ea, bytes, 4)) {
    fail(c, EFAULT);
    return false;
  }
  int32_t room = (int32_t)from_guest(c, bytes, 4);
  if (room < 0) {
    fail(c, EINVAL);
    return false;
  }
  uint8_t out[sizeof(sockaddr_storage)];
  std::copy_n(reinterpret_cast<const uint8_t*>(&a), sizeof out, out);
  if (length >= 2) to_guest(c, out, 2, a.ss_family);
  to_guest(c, bytes, 4, length);
  if (!guest_write(c, ea, out, std::min<uint64_t>((uint64_t)room, length)) ||
      !guest_write(c, length_ea, bytes, 4)) {
    fail(c, EFAULT);
    return false;
  }
  return true;
}

// Before a call that would block on a socket with nothing to take (accept,
// receive): other threads run until it has something, or the host waits
// for what comes from outside. False when the calling thread waits (the
// call runs again after).
bool wait_to_take(Call& c, const Guest_Fd& f, int flags) {
  int status = fcntl(f.host, F_GETFL);
  if (status < 0 || (status & O_NONBLOCK) || (flags & GUEST_MSG_DONTWAIT)) return true;
  struct pollfd h = {f.host, POLLIN, 0};
  if (poll(&h, 1, 0) != 0) return true;
  if (wait_for_descriptors(c, NO_DEADLINE, true)) {
    wait_on_host_fds({{f.host, POLLIN}});
    return true;
  }
  return !c.parked;
}

// A new socket descriptor of the program's.
void adopt_socket(Call& c, int host, bool cloexec) {
  int fd = adopt_host(*c.p, host, cloexec);
  if (fd < 0) {
    fail(c, EMFILE);
    return;
  }
  c.p->fds[(size_t)fd].socket = true;
  succeed(c, (uint64_t)fd);
}

// The socket options whose numbers differ between the program's processor
// and the host's (SOL_SOCKET level): the program's number to the host's, or
// -1 for the receive and send time-outs, which are accepted and not kept
// (waits go by the program's threads, not by host time).
int host_option(int level, int name) {
  if (level != SOL_SOCKET) return name;
  switch (name) {
    case 16:
      return SO_RCVLOWAT;
    case 17:
      return SO_SNDLOWAT;
    case 18:
    case 19:
      return -1;
    case 20:
      return SO_PASSCRED;
    case 21:
      return SO_PEERCRED;
    default:
      return name;
  }
}

// Option values of whole 32-bit numbers (flags, sizes, linger) change byte
// order on the way; other values go as they are.
void swap_words(Call& c, std::vector<uint8_t>& value, bool to_host) {
  if (value.size() % 4 || value.size() > 16) return;
  for (size_t i = 0; i < value.size(); i += 4) {
    uint32_t v;
    if (to_host) {
      v = (uint32_t)from_guest(c, value.data() + i, 4);
      std::copy_n(reinterpret_cast<const uint8_t*>(&v), 4, value.data() + i);
    } else {
      std::copy_n(value.data() + i, 4, reinterpret_cast<uint8_t*>(&v));
      to_guest(c, value.data() + i, 4, v);
    }
  }
}

// A send: fd, buffer, length, flags, address and its length (none for send).
void send_to(Call& c, uint64_t address_ea, uint64_t address_length) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  uint64_t length = std::min<uint64_t>(c.arg(2), 0x7ffff000);
  std::vector<uint8_t> data(length), address;
  if (length && !guest_read(c, c.arg(1), data.data(), length)) {
    fail(c, EFAULT);
    return;
  }
  if (address_ea && !address_in(c, address_ea, address_length, &address)) return;
  int flags = c.iarg(3) | MSG_NOSIGNAL;
  ssize_t n = sendto(f->host, data.data(), length, flags,
                     address.empty() ? nullptr : reinterpret_cast<const sockaddr*>(address.data()),
                     (socklen_t)address.size());
  int error = errno;
  host_result(c, n);
  if (n < 0 && !(c.iarg(3) & MSG_NOSIGNAL)) broken_pipe(c, error);
}

// A receive: fd, buffer, length, flags, address and its length's place.
void receive_from(Call& c, uint64_t address_ea, uint64_t length_ea) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  uint64_t length = std::min<uint64_t>(c.arg(2), 0x7ffff000);
  if (!guest_can(c, c.arg(1), length)) {
    fail(c, EFAULT);
    return;
  }
  if (!wait_to_take(c, *f, c.iarg(3))) return;
  std::vector<uint8_t> data(length);
  sockaddr_storage a{};
  socklen_t a_length = sizeof a;
  ssize_t n =
      recvfrom(f->host, data.data(), length, c.iarg(3), reinterpret_cast<sockaddr*>(&a), &a_length);
  if (n < 0) {
    fail(c, errno);
    return;
  }
  if (n > 0 && !guest_write(c, c.arg(1), data.data(), (uint64_t)std::min<ssize_t>(n, length))) {
    fail(c, EFAULT);
    return;
  }
  if (address_ea && !address_out(c, address_ea, length_ea, a, a_length)) return;
  succeed(c, (uint64_t)n);
}

void accept_call(Call& c, uint64_t flags) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  if (flags & ~(GUEST_SOCK_NONBLOCK | GUEST_SOCK_CLOEXEC)) {
    fail(c, EINVAL);
    return;
  }
  if (!wait_to_take(c, *f, 0)) return;
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  int host = accept4(f->host, reinterpret_cast<sockaddr*>(&a), &length,
                     SOCK_CLOEXEC | ((flags & GUEST_SOCK_NONBLOCK) ? SOCK_NONBLOCK : 0));
  if (host < 0) {
    fail(c, errno);
    return;
  }
  if (!address_out(c, c.arg(1), c.arg(2), a, length)) {
    close(host);
    return;
  }
  adopt_socket(c, host, flags & GUEST_SOCK_CLOEXEC);
}

}  // namespace

// socket (domain, type with SOCK_NONBLOCK and SOCK_CLOEXEC, protocol).
void sys_socket(Call& c) {
  uint64_t type = c.arg(1);
  int kind = (int)(type & ~(GUEST_SOCK_NONBLOCK | GUEST_SOCK_CLOEXEC));
  int domain = c.iarg(0);
  if (domain != AF_UNIX && domain != AF_INET && domain != AF_INET6) {
    fail(c, EAFNOSUPPORT);
    return;
  }
  int host = socket(
      domain, kind | SOCK_CLOEXEC | ((type & GUEST_SOCK_NONBLOCK) ? SOCK_NONBLOCK : 0), c.iarg(2));
  if (host < 0) {
    fail(c, errno);
    return;
  }
  adopt_socket(c, host, type & GUEST_SOCK_CLOEXEC);
}

// bind and connect (fd, address, its length).
void sys_bind(Call& c) {
  Guest_Fd* f = socket_arg(c);
  std::vector<uint8_t> a;
  if (!f || !address_in(c, c.arg(1), c.arg(2), &a)) return;
  const sockaddr* host = reinterpret_cast<const sockaddr*>(a.data());
  host_result(c, c.number == 327 ? bind(f->host, host, (socklen_t)a.size())
                                 : connect(f->host, host, (socklen_t)a.size()));
}

void sys_listen(Call& c) {
  Guest_Fd* f = socket_arg(c);
  if (f) host_result(c, listen(f->host, c.iarg(1)));
}

void sys_accept(Call& c) { accept_call(c, c.number == 344 ? c.arg(3) : 0); }

// getsockname and getpeername (fd, address, its length's place).
void sys_socket_name(Call& c) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  int r = c.number == 331 ? getsockname(f->host, reinterpret_cast<sockaddr*>(&a), &length)
                          : getpeername(f->host, reinterpret_cast<sockaddr*>(&a), &length);
  if (r < 0) {
    fail(c, errno);
    return;
  }
  if (!c.arg(1) || !c.arg(2)) {
    fail(c, EFAULT);
    return;
  }
  if (address_out(c, c.arg(1), c.arg(2), a, length)) succeed(c, 0);
}

void sys_send(Call& c) { send_to(c, 0, 0); }
void sys_sendto(Call& c) { send_to(c, c.arg(4), c.arg(5)); }
void sys_recv(Call& c) { receive_from(c, 0, 0); }
void sys_recvfrom(Call& c) { receive_from(c, c.arg(4), c.arg(5)); }

void sys_shutdown(Call& c) {
  Guest_Fd* f = socket_arg(c);
  if (f) host_result(c, shutdown(f->host, c.iarg(1)));
}

// setsockopt (fd, level, name, value, length).
void sys_setsockopt(Call& c) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  uint64_t length = c.arg(4);
  if (length > MAX_OPTION) {
    fail(c, EINVAL);
    return;
  }
  std::vector<uint8_t> value(length);
  if (length && !guest_read(c, c.arg(3), value.data(), length)) {
    fail(c, EFAULT);
    return;
  }
  int level = c.iarg(1), name = host_option(level, c.iarg(2));
  if (name < 0) {
    succeed(c, 0);
    return;
  }
  swap_words(c, value, true);
  host_result(c, setsockopt(f->host, level, name, value.data(), (socklen_t)length));
}

// getsockopt (fd, level, name, value, its length's place).
void sys_getsockopt(Call& c) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  uint8_t bytes[4];
  if (!guest_read(c, c.arg(4), bytes, 4)) {
    fail(c, EFAULT);
    return;
  }
  int32_t room = (int32_t)from_guest(c, bytes, 4);
  if (room < 0) {
    fail(c, EINVAL);
    return;
  }
  int level = c.iarg(1), name = host_option(level, c.iarg(2));
  std::vector<uint8_t> value(MAX_OPTION);
  socklen_t length = (socklen_t)std::min<int32_t>(room, (int32_t)MAX_OPTION);
  if (name < 0) {
    std::fill(value.begin(), value.end(), 0);  // no time-out set
    length = std::min<socklen_t>(length, 2 * c.word());
  } else if (getsockopt(f->host, level, name, value.data(), &length) < 0) {
    fail(c, errno);
    return;
  }
  value.resize(length);
  swap_words(c, value, false);
  to_guest(c, bytes, 4, length);
  if ((length && !guest_write(c, c.arg(3), value.data(), length)) ||
      !guest_write(c, c.arg(4), bytes, 4)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

}  // namespace syscalls

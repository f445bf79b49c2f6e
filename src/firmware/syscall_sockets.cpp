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
#include <sys/stat.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "firmware/syscall_internal.h"

namespace syscalls {

namespace {

constexpr uint64_t GUEST_SOCK_NONBLOCK = 04000, GUEST_SOCK_CLOEXEC = 02000000;
constexpr int GUEST_MSG_DONTWAIT = 0x40, GUEST_MSG_PEEK = 2, GUEST_MSG_WAITALL = 0x100,
              GUEST_MSG_WAITFORONE = 0x10000;
constexpr uint32_t MAX_ADDRESS = 128;  // sizeof(struct sockaddr_storage)
constexpr uint64_t MAX_OPTION = 256;

// The descriptor of argument 0 when it is a socket of the program's.
Guest_Fd* socket_arg(Call& c) {
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  if (!f) {
    fail(c, EBADF);
    return nullptr;
  }
  if (!is_socket(*f)) {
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
// call runs again after). A receive of no bytes waits too, as Linux's does.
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

// Whether a socket is a stream (SOCK_STREAM), whose sends may go in parts.
bool is_stream(const Guest_Fd& f) {
  int type = 0;
  socklen_t size = sizeof type;
  return getsockopt(f.host, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// A stream's bytes go to the host a chunk at a time, read from the
// program's memory only as far as the host takes them: a send of megabytes
// that waits for a reader many times reads each byte about once, not all of
// them at each turn.
constexpr uint64_t SEND_CHUNK = 256 * 1024;

// Sends bytes [done, length) of a message as the host takes them: a
// stream's in chunks while each goes whole, anything else's in one piece
// (a datagram goes whole or not at all). `gather(from, out, n)` reads n
// bytes of the message from `from`; `send(from, bytes, n)` hands n bytes
// that start at `from` to the host. The count sent, or -1 with errno.
int64_t send_chunks(bool stream, uint64_t done, uint64_t length,
                    const std::function<void(uint64_t, uint8_t*, uint64_t)>& gather,
                    const std::function<ssize_t(uint64_t, const uint8_t*, uint64_t)>& send) {
  uint64_t step = stream ? std::min(SEND_CHUNK, length - done) : length - done;
  std::vector<uint8_t> chunk(step);
  uint64_t moved = 0;
  do {
    uint64_t n = std::min(step, length - done - moved);
    gather(done + moved, chunk.data(), n);
    ssize_t sent = send(done + moved, chunk.data(), n);
    if (sent < 0) return moved ? (int64_t)moved : -1;
    moved += (uint64_t)sent;
    if ((uint64_t)sent < n) break;
  } while (done + moved < length);
  return (int64_t)moved;
}

// A send: fd, buffer, length, flags, address and its length (none for send).
void send_to(Call& c, uint64_t address_ea, uint64_t address_length) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  uint64_t length = std::min<uint64_t>(c.arg(2), 0x7ffff000);
  // Checked before the host buffer is made: a count of 2 GB from a pointer
  // whose memory ends far sooner would otherwise make and zero one of 2 GB.
  if (!guest_can(c, c.arg(1), length)) {
    fail(c, EFAULT);
    return;
  }
  std::vector<uint8_t> address;
  if (address_ea && !address_in(c, address_ea, address_length, &address)) return;
  int flags = c.iarg(3) | MSG_NOSIGNAL;
  uint64_t ea = c.arg(1);
  bool stream = is_stream(*f);
  auto put = [&](uint64_t done) {
    return send_chunks(
        stream, done, length,
        [&](uint64_t from, uint8_t* out, uint64_t n) { guest_read(c, ea + from, out, n); },
        [&](uint64_t, const uint8_t* bytes, uint64_t n) {
          return sendto(
              f->host, bytes, n, flags,
              address.empty() ? nullptr : reinterpret_cast<const sockaddr*>(address.data()),
              (socklen_t)address.size());
        });
  };
  int64_t result;
  if (write_with_room(c, *f, length, put, c.iarg(3) & GUEST_MSG_DONTWAIT, &result))
    answer_write(c, result, c.iarg(3) & MSG_NOSIGNAL);
}

// The host's buffer of one receive of at most `length` bytes: the bytes
// waiting (a stream's, or the next datagram's, as SIOCINQ tells), and at
// least RECEIVE_CHUNK, so that a datagram is never cut where the program's
// buffer would hold it whole, while a buffer of gigabytes that a few bytes
// arrive in costs no more than they do.
constexpr uint64_t RECEIVE_CHUNK = 256 * 1024;

uint64_t host_room(const Guest_Fd& f, uint64_t length) {
  int waiting = 0;
  if (ioctl(f.host, FIONREAD, &waiting) < 0 || waiting < 0) waiting = 0;
  return std::min<uint64_t>(length, std::max<uint64_t>(RECEIVE_CHUNK, (uint64_t)waiting));
}

// Whether a receive waits for its whole length (MSG_WAITALL): on a blocking
// stream socket, without MSG_DONTWAIT. The host's receive never waits for
// it: the bytes come in what the host has, and the call waits (other
// threads run) between them, its progress kept in the thread's record. A
// MSG_PEEK with it takes what there is.
bool waits_for_all(const Guest_Fd& f, int flags) {
  if (!(flags & GUEST_MSG_WAITALL) || (flags & (GUEST_MSG_DONTWAIT | GUEST_MSG_PEEK))) return false;
  int status = fcntl(f.host, F_GETFL), type = 0;
  socklen_t size = sizeof type;
  return status >= 0 && !(status & O_NONBLOCK) &&
         getsockopt(f.host, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// A receive: fd, buffer, length, flags, address and its length's place.
void receive_from(Call& c, uint64_t address_ea, uint64_t length_ea) {
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  uint64_t ea = c.arg(1), length = std::min<uint64_t>(c.arg(2), 0x7ffff000);
  int flags = c.iarg(3);
  if (!guest_can(c, ea, length, true)) {
    fail(c, EFAULT);
    return;
  }
  Guest_Thread& t = running_thread(c);
  bool all = waits_for_all(*f, flags);
  uint64_t done = all && t.restarting ? t.progress : 0;
  std::vector<uint8_t> data;
  sockaddr_storage a{};
  socklen_t a_length = 0;
  ssize_t n;
  for (;;) {
    t.progress = done;
    if (!wait_to_take(c, *f, flags)) return;
    uint64_t room = host_room(*f, length - done);
    data.resize(room);
    socklen_t got = sizeof a;
    n = recvfrom(f->host, data.data(), room, flags & ~GUEST_MSG_WAITALL,
                 reinterpret_cast<sockaddr*>(&a), &got);
    if (n < 0) {
      if (done) break;  // an error after some bytes: they are the answer
      fail(c, errno);
      return;
    }
    a_length = got;
    if (n > 0 && !guest_write(c, ea + done, data.data(), std::min<uint64_t>((uint64_t)n, room))) {
      fail(c, EFAULT);
      return;
    }
    if (!all) break;
    done += (uint64_t)n;
    if (n == 0 || done >= length) break;
  }
  if (address_ea && !address_out(c, address_ea, length_ea, a, a_length)) return;
  succeed(c, all ? done : (uint64_t)n);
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

// Messages (sendmsg, recvmsg and their many-message forms): the program's
// msghdr holds the address and its length, the vector of pieces and their
// count, the control block and its length, and flags, each field a word of
// the caller's size but the 32-bit lengths and flags. Control messages pass
// descriptors (SCM_RIGHTS: the program's numbers to the host's and back)
// and credentials (SCM_CREDENTIALS: the simulator's process stands for the
// program's); others go as they are.
constexpr int GUEST_SCM_RIGHTS = 1, GUEST_SCM_CREDENTIALS = 2;
constexpr uint64_t GUEST_MSG_CMSG_CLOEXEC = 0x40000000, MAX_CONTROL = 64 * 1024;
constexpr uint64_t MAX_PIECES = 1024;  // UIO_MAXIOV

struct Guest_Message {
  uint64_t ea = 0;  // the msghdr
  uint64_t name = 0, name_length = 0, control = 0, control_length = 0;
  std::vector<std::pair<uint64_t, uint64_t>> pieces;
  uint64_t total = 0;
};

// Offsets of the msghdr's fields and its size, by word size: name, name
// length, vector, count, control, control length, flags.
struct Message_Layout {
  unsigned name_length, iov, count, control, control_length, flags, size;
};
Message_Layout message_layout(const Call& c) {
  return c.sf ? Message_Layout{8, 16, 24, 32, 40, 48, 56}
              : Message_Layout{4, 8, 12, 16, 20, 24, 28};
}

// Reads the program's msghdr and its vector; each piece is checked to be
// readable (a send) or writable (a receive). False with the error answered.
bool read_message(Call& c, uint64_t ea, bool receive, Guest_Message* m) {
  unsigned w = c.word();
  Message_Layout l = message_layout(c);
  Guest_Block h(c, l.size);
  if (!read_block(c, ea, h)) {
    fail(c, EFAULT);
    return false;
  }
  m->ea = ea;
  m->name = h.get(0, w);
  m->name_length = h.get(l.name_length, 4);
  m->control = h.get(l.control, w);
  m->control_length = h.get(l.control_length, w);
  uint64_t iov = h.get(l.iov, w), count = h.get(l.count, w);
  if (count > MAX_PIECES) {
    fail(c, EMSGSIZE);
    return false;
  }
  Guest_Block entries(c, (size_t)count * 2 * w);
  if (count && !read_block(c, iov, entries)) {
    fail(c, EFAULT);
    return false;
  }
  for (uint64_t i = 0; i < count; i++) {
    uint64_t base = entries.get(i * 2 * w, w), length = entries.get(i * 2 * w + w, w);
    if (w == 8 ? (int64_t)length < 0 : (int32_t)length < 0) {
      fail(c, EINVAL);
      return false;
    }
    length = std::min<uint64_t>(length, 0x7ffff000 - m->total);
    if (!guest_can(c, base, length, receive)) {
      fail(c, EFAULT);
      return false;
    }
    m->pieces.emplace_back(base, length);
    m->total += length;
  }
  return true;
}

// A control message's header in the program's layout (length, level, type)
// and the rounding of its lengths: both by the word size.
unsigned control_header(const Call& c) { return c.sf ? 16 : 12; }
uint64_t control_align(const Call& c, uint64_t n) {
  return (n + c.word() - 1) & ~(uint64_t)(c.word() - 1);
}

void add_host_control(std::vector<uint8_t>& out, int level, int type, const void* data, size_t n) {
  size_t at = out.size();
  out.resize(at + CMSG_SPACE(n), 0);
  cmsghdr h{};
  h.cmsg_len = CMSG_LEN(n);
  h.cmsg_level = level;
  h.cmsg_type = type;
  std::copy_n(reinterpret_cast<const uint8_t*>(&h), sizeof h, out.data() + at);
  std::copy_n(static_cast<const uint8_t*>(data), n, out.data() + at + CMSG_LEN(0));
}

// The program's control block as the host's; false with the error answered.
bool control_to_host(Call& c, const Guest_Message& m, std::vector<uint8_t>* host) {
  if (!m.control || !m.control_length) return true;
  if (m.control_length > MAX_CONTROL) {
    fail(c, ENOBUFS);
    return false;
  }
  std::vector<uint8_t> block(m.control_length);
  if (!guest_read(c, m.control, block.data(), block.size())) {
    fail(c, EFAULT);
    return false;
  }
  unsigned header = control_header(c), w = c.word();
  for (uint64_t at = 0; at + header <= block.size();) {
    uint64_t length = from_guest(c, block.data() + at, w);
    if (length < header || length > block.size() - at) {
      fail(c, EINVAL);
      return false;
    }
    int level = (int)from_guest(c, block.data() + at + w, 4),
        type = (int)from_guest(c, block.data() + at + w + 4, 4);
    const uint8_t* data = block.data() + at + header;
    size_t n = (size_t)(length - header);
    if (level == SOL_SOCKET && type == GUEST_SCM_RIGHTS) {
      std::vector<int> fds;
      for (size_t i = 0; i + 4 <= n; i += 4) {
        Guest_Fd* f = guest_fd(c, (int32_t)from_guest(c, data + i, 4));
        if (!f || f->kind != Guest_Fd::HOST) {
          fail(c, EBADF);
          return false;
        }
        fds.push_back(f->host);
      }
      add_host_control(*host, SOL_SOCKET, SCM_RIGHTS, fds.data(), fds.size() * sizeof(int));
    } else if (level == SOL_SOCKET && type == GUEST_SCM_CREDENTIALS) {
      ucred mine = {getpid(), getuid(), getgid()};
      add_host_control(*host, SOL_SOCKET, SCM_CREDENTIALS, &mine, sizeof mine);
    } else {
      add_host_control(*host, level, type, data, n);
    }
    at += control_align(c, length);
  }
  return true;
}

// A descriptor the program received: a socket or a pipe behind it decides
// how its reads wait.
int adopt_received(Call& c, int host, bool cloexec) {
  int fd = adopt_host(*c.p, host, cloexec);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(host, &st) == 0) {
    c.p->fds[(size_t)fd].socket = S_ISSOCK(st.st_mode);
    c.p->fds[(size_t)fd].pipe = S_ISFIFO(st.st_mode);
  }
  return fd;
}

// The host's control block (length `length`) into the program's, as far as
// its room goes; received descriptors become the program's, those without
// room are closed and the message is marked MSG_CTRUNC. The length used.
uint64_t control_to_guest(Call& c, const Guest_Message& m, msghdr& h, bool cloexec, int* flags) {
  std::vector<uint8_t> out;
  uint64_t room = m.control ? std::min(m.control_length, MAX_CONTROL) : 0;
  unsigned header = control_header(c), w = c.word();
  for (cmsghdr* ch = CMSG_FIRSTHDR(&h); ch; ch = CMSG_NXTHDR(&h, ch)) {
    size_t n = ch->cmsg_len - CMSG_LEN(0);
    std::vector<uint8_t> data(CMSG_DATA(ch), CMSG_DATA(ch) + n);
    bool rights = ch->cmsg_level == SOL_SOCKET && ch->cmsg_type == SCM_RIGHTS;
    uint64_t fits = out.size() + header <= room ? room - out.size() - header : 0;
    bool whole = out.size() + header <= room && n <= fits;
    if (rights) {
      size_t count = n / sizeof(int), kept = whole ? count : (size_t)fits / 4;
      if (out.size() + header > room) kept = 0;
      std::vector<int> hosts(count);
      std::copy_n(data.data(), count * sizeof(int), reinterpret_cast<uint8_t*>(hosts.data()));
      data.assign(kept * 4, 0);
      for (size_t i = 0; i < count; i++) {
        int fd = i < kept ? adopt_received(c, hosts[i], cloexec) : -1;
        if (i >= kept) close(hosts[i]);
        if (fd < 0) {
          *flags |= MSG_CTRUNC;
          kept = std::min(kept, i);
          continue;
        }
        to_guest(c, data.data() + 4 * i, 4, (uint32_t)fd);
      }
      data.resize(kept * 4);
      n = data.size();
    } else if (ch->cmsg_level == SOL_SOCKET && ch->cmsg_type == SCM_CREDENTIALS &&
               n >= sizeof(ucred)) {
      ucred u;
      std::copy_n(data.data(), sizeof u, reinterpret_cast<uint8_t*>(&u));
      uint32_t values[3] = {u.pid == getpid() ? (uint32_t)PROGRAM_ID : (uint32_t)u.pid,
                            u.uid == getuid() ? (uint32_t)PROGRAM_ID : (uint32_t)u.uid,
                            u.gid == getgid() ? (uint32_t)PROGRAM_ID : (uint32_t)u.gid};
      for (unsigned i = 0; i < 3; i++) to_guest(c, data.data() + 4 * i, 4, values[i]);
    }
    if (out.size() + header > room) {
      *flags |= MSG_CTRUNC;
      continue;
    }
    if (n > room - out.size() - header) {
      n = (size_t)(room - out.size() - header);
      *flags |= MSG_CTRUNC;
    }
    size_t at = out.size();
    out.resize(at + header + n, 0);
    to_guest(c, out.data() + at, w, header + n);
    to_guest(c, out.data() + at + w, 4, (uint32_t)ch->cmsg_level);
    to_guest(c, out.data() + at + w + 4, 4, (uint32_t)ch->cmsg_type);
    std::copy_n(data.data(), n, out.data() + at + header);
    out.resize(std::min<uint64_t>(control_align(c, out.size()), room), 0);
  }
  if (!out.empty() && !guest_write(c, m.control, out.data(), out.size())) return 0;
  return out.size();
}

// How a message call went: its error answered, waiting (it runs again), or
// done with a result.
enum class Outcome { ANSWERED, WAITS, DONE };

// One message out: its bytes, gathered; the address and control block go
// with the first of them. *result: the count sent, or minus the error;
// *total (when given): the message's length.
Outcome send_message(Call& c, Guest_Fd& f, uint64_t ea, int flags, int64_t* result,
                     uint64_t* total = nullptr) {
  Guest_Message m;
  if (!read_message(c, ea, false, &m)) return Outcome::ANSWERED;
  if (total) *total = m.total;
  std::vector<uint8_t> address, control;
  if (m.name && !address_in(c, m.name, m.name_length, &address)) return Outcome::ANSWERED;
  if (!control_to_host(c, m, &control)) return Outcome::ANSWERED;
  // The message's bytes from `from` on, over its pieces.
  auto gather = [&](uint64_t from, uint8_t* out, uint64_t n) {
    for (auto& piece : m.pieces) {
      if (!n) break;
      if (from >= piece.second) {
        from -= piece.second;
        continue;
      }
      uint64_t part = std::min(piece.second - from, n);
      guest_read(c, piece.first + from, out, part);
      out += part;
      n -= part;
      from = 0;
    }
  };
  // The address goes with every part; the control block with the first.
  auto send = [&](uint64_t from, const uint8_t* bytes, uint64_t n) {
    iovec io = {const_cast<uint8_t*>(bytes), (size_t)n};
    msghdr h{};
    h.msg_name = address.empty() ? nullptr : address.data();
    h.msg_namelen = (socklen_t)address.size();
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    if (!from && !control.empty()) {
      h.msg_control = control.data();
      h.msg_controllen = control.size();
    }
    return sendmsg(f.host, &h, (flags & ~GUEST_MSG_DONTWAIT) | MSG_NOSIGNAL);
  };
  bool stream = is_stream(f);
  auto put = [&](uint64_t done) { return send_chunks(stream, done, m.total, gather, send); };
  return write_with_room(c, f, m.total, put, flags & GUEST_MSG_DONTWAIT, result) ? Outcome::DONE
                                                                                 : Outcome::WAITS;
}

// One message in, into the program's msghdr at ea. *result: the count
// taken, or minus the error. Waits (as recvfrom does) only when `wait`;
// waits for the whole length (MSG_WAITALL, as recvfrom does) only when
// `whole` allows it. Such a receive stops early after bytes that came with
// control messages, as Linux stops after a message carrying descriptors.
Outcome receive_message(Call& c, Guest_Fd& f, uint64_t ea, int flags, bool wait, bool whole,
                        int64_t* result) {
  Guest_Message m;
  if (!read_message(c, ea, true, &m)) return Outcome::ANSWERED;
  Guest_Thread& t = running_thread(c);
  bool all = whole && waits_for_all(f, flags);
  uint64_t done = all && t.restarting ? t.progress : 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> control(m.control ? CMSG_SPACE(std::min(m.control_length, MAX_CONTROL)) : 0);
  sockaddr_storage a{};
  msghdr h{};
  bool cloexec = flags & GUEST_MSG_CMSG_CLOEXEC;
  int host_flags = (flags & ~(int)(GUEST_MSG_CMSG_CLOEXEC | GUEST_MSG_WAITALL)) | MSG_CMSG_CLOEXEC;
  if (!wait) host_flags |= MSG_DONTWAIT;
  ssize_t n;
  for (;;) {
    if (all) t.progress = done;
    if (wait && !wait_to_take(c, f, flags)) return Outcome::WAITS;
    uint64_t room = host_room(f, m.total - done);
    data.resize(room);
    iovec io = {data.data(), room};
    h = {};
    h.msg_name = &a;
    h.msg_namelen = sizeof a;
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    h.msg_control = control.empty() ? nullptr : control.data();
    // The host's room for control messages of the same room in the
    // program's layout: a 64-bit program's is the same; a 32-bit program's
    // headers are shorter, so the host's room is larger, and what does not
    // fit the program's is cut on the way.
    h.msg_controllen = m.control && c.sf ? std::min(m.control_length, MAX_CONTROL) : control.size();
    n = recvmsg(f.host, &h, host_flags);
    if (n < 0) {
      if (done) {  // an error after some bytes: they are the answer
        h = {};
        break;
      }
      *result = -(int64_t)errno;
      return Outcome::DONE;
    }
    // The bytes go to the pieces from `done` on.
    uint64_t at = 0, left = std::min<uint64_t>((uint64_t)n, room), skip = done;
    for (auto& piece : m.pieces) {
      if (!left) break;
      if (skip >= piece.second) {
        skip -= piece.second;
        continue;
      }
      uint64_t part = std::min<uint64_t>(piece.second - skip, left);
      guest_write(c, piece.first + skip, data.data() + at, part);
      at += part;
      left -= part;
      skip = 0;
    }
    if (!all) break;
    done += (uint64_t)n;
    if (n == 0 || done >= m.total || h.msg_controllen > 0) break;
  }
  // The flags come back with the caller's MSG_CMSG_CLOEXEC, as Linux leaves it.
  int out_flags = (h.msg_flags & ~MSG_CMSG_CLOEXEC) | (flags & (int)GUEST_MSG_CMSG_CLOEXEC);
  uint64_t used =
      m.control && h.msg_controllen ? control_to_guest(c, m, h, cloexec, &out_flags) : 0;
  Message_Layout l = message_layout(c);
  uint8_t word[8];
  if (m.name) {
    uint8_t bytes[sizeof a];
    std::copy_n(reinterpret_cast<const uint8_t*>(&a), sizeof a, bytes);
    if (h.msg_namelen >= 2) to_guest(c, bytes, 2, a.ss_family);
    guest_write(c, m.name, bytes, std::min<uint64_t>(m.name_length, h.msg_namelen));
    to_guest(c, word, 4, h.msg_namelen);
    guest_write(c, ea + l.name_length, word, 4);
  }
  to_guest(c, word, c.word(), used);
  guest_write(c, ea + l.control_length, word, c.word());
  to_guest(c, word, 4, (uint32_t)out_flags);
  guest_write(c, ea + l.flags, word, 4);
  *result = all ? (int64_t)done : n;
  return Outcome::DONE;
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

// sendmsg and recvmsg (fd, message, flags).
void sys_sendmsg(Call& c) {
  Guest_Fd* f = socket_arg(c);
  int64_t result;
  if (f && send_message(c, *f, c.arg(1), c.iarg(2), &result) == Outcome::DONE)
    answer_write(c, result, c.iarg(2) & MSG_NOSIGNAL);
}

void sys_recvmsg(Call& c) {
  Guest_Fd* f = socket_arg(c);
  int64_t result;
  if (!f || receive_message(c, *f, c.arg(1), c.iarg(2), true, true, &result) != Outcome::DONE)
    return;
  if (result < 0)
    fail(c, (int)-result);
  else
    succeed(c, (uint64_t)result);
}

// sendmmsg and recvmmsg (fd, messages, count, flags; recvmmsg: a time-out):
// each mmsghdr is a msghdr and the 32-bit count it moved. The count of
// messages moved, or the first one's error. recvmmsg waits for each message
// as recvmsg waits (MSG_WAITFORONE: for the first alone), the messages it
// took kept while it waits; sendmmsg sends each message as sendmsg does,
// waiting for room for all of it, the messages it sent kept while it waits,
// and stops after a message not sent whole. A signal that ends a wait
// answers with the messages that moved bytes (the one cut short with its
// count), as Linux does. recvmmsg's time-out counts from the call's first
// entry and is checked after each message, as Linux checks it: once it has
// passed no more are taken, and the time left is written back.
void sys_many_messages(Call& c) {
  bool receive = c.number == 343;
  Guest_Fd* f = socket_arg(c);
  if (!f) return;
  Guest_Thread& t = running_thread(c);
  bool again = t.restarting && (receive || t.sending_messages);
  uint64_t deadline = again ? t.call_deadline : NO_DEADLINE;
  if (receive && c.arg(4) && !again) {
    uint64_t ns;
    if (!read_timespec(c, c.arg(4), &ns)) return;
    deadline = deadline_after(c, ns);
  }
  uint64_t count = std::min<uint64_t>(c.arg(2), MAX_PIECES);
  int flags = c.iarg(3) & ~GUEST_MSG_WAITFORONE;
  bool one = c.iarg(3) & GUEST_MSG_WAITFORONE;
  Message_Layout l = message_layout(c);
  uint64_t stride = c.sf ? 64 : 32;
  uint64_t moved = again ? (receive ? t.progress : t.messages_sent) : 0;
  uint8_t word[4];
  for (; moved < count; moved++) {
    uint64_t ea = c.arg(1) + moved * stride, total = 0;
    int64_t result;
    Outcome o;
    if (receive) {
      t.progress = moved;
      t.call_deadline = deadline;
      o = receive_message(c, *f, ea, flags, moved == 0 || !one, false, &result);
    } else {
      // The bytes of a message sent before a wait are its start.
      if (t.sending_messages && t.messages_sent != moved) t.progress = 0;
      t.sending_messages = true;
      t.messages_sent = moved;
      o = send_message(c, *f, ea, flags, &result, &total);
    }
    if (o == Outcome::WAITS) {
      // A signal may end the wait: the bytes sent so far are the message's
      // count then.
      if (!receive && t.progress) {
        to_guest(c, word, 4, (uint32_t)t.progress);
        guest_write(c, ea + l.size, word, 4);
      }
      return;
    }
    if (o == Outcome::ANSWERED || result < 0) {
      if (moved) break;
      if (o == Outcome::DONE) answer_write(c, result, receive || (flags & MSG_NOSIGNAL));
      return;
    }
    to_guest(c, word, 4, (uint32_t)result);
    if (!guest_write(c, ea + l.size, word, 4)) {
      fail(c, EFAULT);
      return;
    }
    if (!receive && (uint64_t)result < total) {
      moved++;
      break;
    }
    if (deadline != NO_DEADLINE && simulated_ns(c) >= deadline) {
      moved++;
      break;
    }
  }
  if (deadline != NO_DEADLINE) {
    uint64_t now = simulated_ns(c), left = deadline > now ? deadline - now : 0;
    if (!write_pair(c, c.arg(4), left / NS, left % NS)) {
      fail(c, EFAULT);
      return;
    }
  }
  succeed(c, moved);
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

// The calls that move bytes through pipes without a buffer of the
// program's: splice (between a pipe and any descriptor, or two pipes), tee
// (copies a pipe's bytes to another pipe, leaving them) and vmsplice (the
// program's memory into a pipe, or a pipe into its memory). The host's own
// calls move the bytes between the program's host descriptors; vmsplice
// copies them. A blocking call that can move nothing yet lets the other
// threads run (one of them may fill or drain the pipe) and runs again, as a
// read of an empty pipe does.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

#include "firmware/syscall_internal.h"

namespace syscalls {

namespace {

constexpr uint64_t GUEST_SPLICE_NONBLOCK = 2, GUEST_SPLICE_ALL = 0xf;  // the flags a program gives
constexpr uint64_t MAX_MOVE = 0x7ffff000;  // the most one call moves, as Linux clips it

bool host_pipe(int host) {
  struct stat st;
  return fstat(host, &st) == 0 && S_ISFIFO(st.st_mode);
}

bool nonblocking(int host) {
  int flags = fcntl(host, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK);
}

// The host descriptor of a descriptor argument: EBADF for none, EINVAL for
// the console (no host file behind it).
bool host_of(Call& c, int fd, int* host) {
  Guest_Fd* f = guest_fd(c, fd);
  if (!f) {
    fail(c, EBADF);
    return false;
  }
  if (f->kind != Guest_Fd::HOST) {
    fail(c, EINVAL);
    return false;
  }
  *host = f->host;
  return true;
}

// Makes the program's own host descriptors non-blocking while one move is
// tried, and gives them their setting back after (descriptors inherited
// from the simulator are left as they are).
class Not_Blocking {
 public:
  Not_Blocking(Call& c, std::initializer_list<int> fds) {
    for (int fd : fds) {
      Guest_Fd* f = guest_fd(c, fd);
      if (!f || f->kind != Guest_Fd::HOST || !f->owned) continue;
      int flags = fcntl(f->host, F_GETFL);
      if (flags < 0 || (flags & O_NONBLOCK)) continue;
      fcntl(f->host, F_SETFL, flags | O_NONBLOCK);
      saved_.emplace_back(f->host, flags);
    }
  }
  ~Not_Blocking() {
    for (auto& s : saved_) fcntl(s.first, F_SETFL, s.second);
  }
  Not_Blocking(const Not_Blocking&) = delete;
  Not_Blocking& operator=(const Not_Blocking&) = delete;

 private:
  std::vector<std::pair<int, int>> saved_;
};

// Runs a move (the count moved, or -1 with errno) until it moves something
// or fails otherwise than for want of bytes or room; a blocking call that
// must wait lets the other threads run and runs again (false: the thread
// waits). `in` is the program's descriptor read from (-1: none),
// `out` the one written to (-1: none). The result is answered.
bool move_or_wait(Call& c, bool blocking, int in, int out, const std::function<int64_t()>& move) {
  for (;;) {
    int64_t n;
    int error;
    {
      Not_Blocking quiet(c, {in, out});
      n = move();
      error = errno;
    }
    if (n >= 0 || error != EAGAIN || !blocking) {
      if (n < 0)
        fail(c, error);
      else
        succeed(c, (uint64_t)n);
      return true;
    }
    // Wait for bytes to read when there are none, else for room.
    Guest_Fd* from = in >= 0 ? guest_fd(c, in) : nullptr;
    Guest_Fd* to = out >= 0 ? guest_fd(c, out) : nullptr;
    int host = -1, fd = -1;
    short event = POLLIN;
    if (from) {
      struct pollfd h = {from->host, POLLIN, 0};
      if (poll(&h, 1, 0) == 0) host = from->host, fd = in;
    }
    if (host < 0 && to) host = to->host, fd = out, event = POLLOUT;
    if (host < 0) {
      fail(c, EAGAIN);
      return true;
    }
    if (wait_for_descriptors(c, NO_DEADLINE, from_outside(c, fd))) {
      wait_on_host_fds({{host, event}});
      continue;
    }
    if (c.parked) return false;
    fail(c, EAGAIN);
    return true;
  }
}

// An offset argument of splice (a 64-bit word at `ea`, or none at 0):
// false with EFAULT answered when it cannot be read.
bool read_offset(Call& c, uint64_t ea, loff_t* offset, loff_t** at) {
  *at = nullptr;
  if (!ea) return true;
  uint8_t bytes[8];
  if (!guest_read(c, ea, bytes, 8)) {
    fail(c, EFAULT);
    return false;
  }
  *offset = (loff_t)from_guest(c, bytes, 8);
  *at = offset;
  return true;
}

void write_offset(Call& c, uint64_t ea, const loff_t* at) {
  if (!at) return;
  uint8_t bytes[8];
  to_guest(c, bytes, 8, (uint64_t)*at);
  guest_write(c, ea, bytes, 8);
}

}  // namespace

// splice (in, its offset's address, out, its offset's address, length,
// flags): at least one side is a pipe; a side that is not takes an offset,
// which is read from the program and written back.
void sys_splice(Call& c) {
  int in = c.iarg(0), out = c.iarg(2);
  uint64_t in_ea = c.arg(1), out_ea = c.arg(3), flags = c.arg(5) & 0xffffffffu;
  uint64_t length = std::min(c.arg(4), MAX_MOVE);
  int in_host, out_host;
  if (!host_of(c, in, &in_host) || !host_of(c, out, &out_host)) return;
  loff_t in_offset, out_offset, *in_at, *out_at;
  if (!read_offset(c, in_ea, &in_offset, &in_at) || !read_offset(c, out_ea, &out_offset, &out_at))
    return;
  bool blocking =
      !(flags & GUEST_SPLICE_NONBLOCK) && !nonblocking(in_host) && !nonblocking(out_host);
  if (!move_or_wait(c, blocking, in, out, [&] {
        return (int64_t)splice(in_host, in_at, out_host, out_at, (size_t)length,
                               (unsigned)flags | (unsigned)GUEST_SPLICE_NONBLOCK);
      }))
    return;
  write_offset(c, in_ea, in_at);
  write_offset(c, out_ea, out_at);
}

// tee (in, out, length, flags): copies bytes from one pipe to another,
// leaving them in the first.
void sys_tee(Call& c) {
  int in = c.iarg(0), out = c.iarg(1);
  uint64_t flags = c.arg(3) & 0xffffffffu, length = std::min(c.arg(2), MAX_MOVE);
  int in_host, out_host;
  if (!host_of(c, in, &in_host) || !host_of(c, out, &out_host)) return;
  bool blocking =
      !(flags & GUEST_SPLICE_NONBLOCK) && !nonblocking(in_host) && !nonblocking(out_host);
  move_or_wait(c, blocking, in, out, [&] {
    return (int64_t)tee(in_host, out_host, (size_t)length,
                        (unsigned)flags | (unsigned)GUEST_SPLICE_NONBLOCK);
  });
}

// vmsplice (pipe, vector, count, flags): the program's memory into a pipe
// it writes, or a pipe it reads into its memory. The vector's entries are
// base and length in the program's word size and byte order.
void sys_vmsplice(Call& c) {
  uint64_t flags = c.arg(3) & 0xffffffffu;
  if (flags & ~GUEST_SPLICE_ALL) {
    fail(c, EINVAL);
    return;
  }
  int fd = c.iarg(0);
  Guest_Fd* f = guest_fd(c, fd);
  int mode = f && f->kind == Guest_Fd::HOST ? fcntl(f->host, F_GETFL) : -1;
  if (mode < 0 || (mode & O_ACCMODE) == 3) {  // no descriptor, or one for neither way
    fail(c, EBADF);
    return;
  }
  bool to_pipe = (mode & O_ACCMODE) != O_RDONLY;
  Read_Target to;
  if (!read_vector(c, c.arg(1), c.iarg(2), !to_pipe, MAX_MOVE, to)) return;
  const auto& pieces = to.pieces;
  const uint64_t total = to.total;
  if (!total) {
    succeed(c, 0);
    return;
  }
  if (!host_pipe(f->host)) {
    fail(c, EBADF);
    return;
  }
  // At most a pipe's worth moves in one call.
  int room = fcntl(f->host, F_GETPIPE_SZ);
  std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(total, room > 0 ? (uint64_t)room : PAGE));
  bool blocking = !(flags & GUEST_SPLICE_NONBLOCK) && !(mode & O_NONBLOCK);
  if (to_pipe) {
    size_t at = 0;
    for (auto& piece : pieces) {
      if (at == buffer.size()) break;
      size_t n = (size_t)std::min<uint64_t>(piece.second, buffer.size() - at);
      guest_read(c, piece.first, buffer.data() + at, n);
      at += n;
    }
    int host = f->host;
    move_or_wait(c, blocking, -1, fd,
                 [&] { return (int64_t)write(host, buffer.data(), buffer.size()); });
    return;
  }
  int host = f->host;
  int64_t got = -1;
  if (!move_or_wait(c, blocking, fd, -1, [&] {
        got = (int64_t)read(host, buffer.data(), buffer.size());
        return got;
      }))
    return;
  if (got <= 0) return;
  to.put(c, buffer.data(), (uint64_t)got);
}

}  // namespace syscalls

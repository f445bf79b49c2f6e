// File change notices of a standalone program (inotify): a host inotify
// instance stands behind the program's descriptor. Its watches and their
// numbers are the host's; the events read carry their four 32-bit header
// words (watch, mask, cookie, name length) in the program's byte order, the
// name after them as it is. Changes the program makes and changes from
// outside (another process) both come, so a blocking read with nothing to
// take lets other threads run and, when none could, waits on the host.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "firmware/syscall_internal.h"

namespace syscalls {

namespace {

constexpr uint64_t GUEST_IN_CLOEXEC = 02000000, GUEST_IN_NONBLOCK = 04000;
// The event and flag bits of inotify_add_watch: the same on every Linux
// processor. A mask with none of them is refused.
constexpr uint32_t WATCH_BITS = IN_ALL_EVENTS | IN_UNMOUNT | IN_Q_OVERFLOW | IN_IGNORED |
                                IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK | IN_MASK_CREATE |
                                IN_MASK_ADD | IN_ISDIR | IN_ONESHOT;
constexpr size_t EVENT_HEADER = 16;
// The most one read takes from the host: many events of the longest names.
constexpr uint64_t MAX_READ = 64 * 1024;

// The descriptor of argument 0 when it is one of the program's inotify
// instances: EBADF for no descriptor, EINVAL for another kind.
Guest_Fd* notify_arg(Call& c) {
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  if (!f) {
    fail(c, EBADF);
    return nullptr;
  }
  if (!f->source || f->source->kind != Fd_Source::NOTIFY) {
    fail(c, EINVAL);
    return nullptr;
  }
  return f;
}

}  // namespace

// inotify_init and inotify_init1 (flags: IN_NONBLOCK, IN_CLOEXEC).
void sys_inotify_init(Call& c) {
  uint64_t flags = c.number == 318 ? c.arg(0) : 0;
  if (flags & ~(GUEST_IN_CLOEXEC | GUEST_IN_NONBLOCK)) {
    fail(c, EINVAL);
    return;
  }
  int host = inotify_init1(IN_CLOEXEC | ((flags & GUEST_IN_NONBLOCK) ? IN_NONBLOCK : 0));
  int fd = adopt_answer(c, host, flags & GUEST_IN_CLOEXEC);
  if (fd < 0) return;
  auto source = std::make_shared<Fd_Source>();
  source->kind = Fd_Source::NOTIFY;  // no descriptor of its own: the instance is the fd's
  c.p->fds[(size_t)fd].source = std::move(source);
  succeed(c, (uint64_t)fd);
}

// inotify_add_watch (fd, path, mask). A relative path starts from the
// program's working directory: the file is found there (following a last
// symbolic link unless IN_DONT_FOLLOW, a directory only with IN_ONLYDIR)
// and watched through its descriptor.
void sys_inotify_add_watch(Call& c) {
  uint32_t mask = (uint32_t)c.arg(2);
  if (!(mask & WATCH_BITS) || ((mask & IN_MASK_ADD) && (mask & IN_MASK_CREATE))) {
    fail(c, EINVAL);
    return;
  }
  Guest_Fd* f = notify_arg(c);
  if (!f) return;
  char path[PATH_SIZE];
  if (!read_path(c, c.arg(1), path)) return;
  int dir;
  if (!host_dir(c, GUEST_AT_FDCWD, path, &dir)) {
    fail(c, EBADF);
    return;
  }
  std::string host = host_path(path);
  if (dir == AT_FDCWD) {
    int wd = inotify_add_watch(f->host, host.c_str(), mask);
    if (wd < 0)
      fail(c, errno);
    else
      succeed(c, (uint64_t)wd);
    return;
  }
  int file = openat(dir, host.c_str(),
                    O_PATH | O_CLOEXEC | ((mask & IN_DONT_FOLLOW) ? O_NOFOLLOW : 0) |
                        ((mask & IN_ONLYDIR) ? O_DIRECTORY : 0));
  if (file < 0) {
    fail(c, errno);
    return;
  }
  // The file's descriptor names it: a watch through it follows the link
  // to the file itself (a symbolic link's own, with IN_DONT_FOLLOW).
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", file);
  int wd = inotify_add_watch(f->host, link, mask & ~(uint32_t)IN_DONT_FOLLOW);
  int error = errno;
  close(file);
  if (wd < 0)
    fail(c, error);
  else
    succeed(c, (uint64_t)wd);
}

// inotify_rm_watch (fd, watch).
void sys_inotify_rm_watch(Call& c) {
  Guest_Fd* f = notify_arg(c);
  if (f) host_result(c, inotify_rm_watch(f->host, c.iarg(1)));
}

namespace {

// One read of events into a piece of the program's memory: the count read,
// or -1 with errno (EFAULT when the piece refuses the bytes).
int64_t read_piece(Call& c, Guest_Fd& f, uint64_t ea, uint64_t length) {
  uint64_t room = std::min(length, MAX_READ);
  std::vector<uint8_t> bytes(room);
  ssize_t n = read(f.host, bytes.data(), room);
  if (n < 0) return -1;
  for (size_t at = 0; at + EVENT_HEADER <= (size_t)n;) {
    uint32_t words[4];
    std::copy_n(bytes.data() + at, sizeof words, reinterpret_cast<uint8_t*>(words));
    for (unsigned i = 0; i < 4; i++) to_guest(c, bytes.data() + at + 4 * i, 4, words[i]);
    at += EVENT_HEADER + words[3];
  }
  if (n > 0 && !guest_write(c, ea, bytes.data(), (uint64_t)n)) {
    errno = EFAULT;
    return -1;
  }
  return n;
}

}  // namespace

// The pieces of a vector are read one after the other, each as one read,
// while the last filled its piece whole, as Linux reads them; a piece after
// the first is read only when events wait (where Linux would wait for them).
bool read_notices(Call& c, Guest_Fd& f, const Read_Target& to) {
  int status = fcntl(f.host, F_GETFL);
  struct pollfd h = {f.host, POLLIN, 0};
  if (status >= 0 && !(status & O_NONBLOCK) && poll(&h, 1, 0) == 0) {
    if (wait_for_descriptors(c, NO_DEADLINE, true))
      wait_on_host_fds({{f.host, POLLIN}});  // only the outside can bring one
    else if (c.parked)
      return true;
  }
  uint64_t done = 0;
  for (const auto& piece : to.pieces) {
    if (done && poll(&h, 1, 0) <= 0) break;
    int64_t n = read_piece(c, f, piece.first, piece.second);
    if (n < 0) {
      if (!done) {
        fail(c, errno);
        return true;
      }
      break;
    }
    done += (uint64_t)n;
    if ((uint64_t)n != piece.second) break;
  }
  succeed(c, done);
  return true;
}

}  // namespace syscalls

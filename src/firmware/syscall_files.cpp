// Descriptor and file calls of a standalone program. The program's
// descriptors are its own numbers (the lowest free one for a new descriptor,
// as Linux gives them), each the machine's console or a host descriptor.
// Paths are the host's, relative to the simulator's working directory; the
// program acts on host files as the user who runs the simulator.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/firmware.h"
#include "firmware/syscall_internal.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"

namespace syscalls {

namespace {

constexpr unsigned IO_CHUNK = 1u << 16;
constexpr uint64_t GUEST_O_CLOEXEC = 02000000;
constexpr int IOV_MAX_GUEST = 1024;

// The lowest free descriptor number at or above `from`, or -1.
int lowest_free(Process& p, int from) {
  int limit = (int)std::min<uint64_t>(p.limits[7].cur, MAX_DESCRIPTORS);
  for (int fd = std::max(from, 0); fd < limit; fd++)
    if ((size_t)fd >= p.fds.size() || p.fds[(size_t)fd].kind == Guest_Fd::NONE) return fd;
  return -1;
}

Guest_Fd& slot(Process& p, int fd) {
  if ((size_t)fd >= p.fds.size()) p.fds.resize((size_t)fd + 1);
  return p.fds[(size_t)fd];
}

void release(Guest_Fd& f) {
  if (f.kind == Guest_Fd::HOST && f.owned) close(f.host);
  f = Guest_Fd{};
}

// A new descriptor for a host descriptor the program now owns.
int adopt(Process& p, int host, bool cloexec, int from = 0) {
  int fd = lowest_free(p, from);
  if (fd < 0) {
    close(host);
    errno = EMFILE;
    return -1;
  }
  Guest_Fd& f = slot(p, fd);
  f.kind = Guest_Fd::HOST;
  f.host = host;
  f.owned = true;
  f.cloexec = cloexec;
  return fd;
}

}  // namespace

int adopt_host(Process& p, int host, bool cloexec) { return adopt(p, host, cloexec); }

int adopt_answer(Call& c, long host, bool cloexec) {
  if (host < 0) {
    fail(c, errno);
    return -1;
  }
  int fd = adopt(*c.p, (int)host, cloexec);
  if (fd < 0) fail(c, EMFILE);
  return fd;
}

namespace {

// The host directory of the program's working directory.
int host_cwd(Call& c) { return c.p->cwd >= 0 ? c.p->cwd : AT_FDCWD; }

}  // namespace

bool host_dir(Call& c, int dir, const char* path, int* host) {
  if (path[0] == '/') {
    *host = AT_FDCWD;
    return true;
  }
  if (dir == GUEST_AT_FDCWD) {
    *host = host_cwd(c);
    return true;
  }
  Guest_Fd* f = guest_fd(c, dir);
  if (!f || f->kind != Guest_Fd::HOST) return false;
  *host = f->host;
  return true;
}

bool read_path(Call& c, uint64_t ea, char* path) {
  int error = guest_string(c, ea, path, PATH_SIZE);
  if (error) fail(c, error);
  return error == 0;
}

// `standalone_libpath` stands for "/lib64/" when it is set.
std::string host_path(const char* path) {
  if (standalone_libpath[0] && strncmp(path, "/lib64/", 7) == 0) {
    const char* last = strrchr(path, '/');
    return std::string(standalone_libpath) + "/" + (last ? last + 1 : path);
  }
  return path;
}

// The host file a path of a lookup that changes nothing names: for a
// dynamically linked program, an absolute path names the file under its
// sysroot when there is one there (its libraries, their configuration),
// else the path itself, as it does for every other call.
std::string lookup_path(Call& c, const char* path) {
  const char* root = c.M->standalone_image.sysroot;
  if (root[0] && path[0] == '/') {
    std::string under = std::string(root) + path;
    struct stat st;
    if (lstat(under.c_str(), &st) == 0) return under;
  }
  return host_path(path);
}

namespace {

// Writes all of `length` bytes to a host descriptor; the count written or -1.
int64_t host_write_all(int fd, const uint8_t* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, bytes + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? (int64_t)done : -1;
    }
    done += (size_t)n;
  }
  return (int64_t)done;
}

// Copies `length` guest bytes from `ea` to a descriptor, in pieces, at the
// descriptor's position or (pwrite) at `offset`; the count written, or -1
// with errno. The range was checked.
int64_t write_out(Call& c, Guest_Fd& f, uint64_t ea, uint64_t length, int64_t offset = -1) {
  std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(length, IO_CHUNK));
  uint64_t done = 0;
  while (done < length) {
    size_t piece = (size_t)std::min<uint64_t>(length - done, IO_CHUNK);
    guest_read(c, ea + done, buffer.data(), piece);
    if (f.kind == Guest_Fd::CONSOLE) {
      if (c.console) Console_Write_Bytes(c.console, buffer.data(), piece);
      done += piece;
      continue;
    }
    int64_t n = offset < 0 ? host_write_all(f.host, buffer.data(), piece)
                           : pwrite(f.host, buffer.data(), piece, (off_t)(offset + (int64_t)done));
    if (n < 0) return done ? (int64_t)done : -1;
    done += (uint64_t)n;
    if ((size_t)n < piece) break;
  }
  return (int64_t)done;
}

// Reads up to `length` bytes from a descriptor into the guest at `ea`; the
// count read, or -1 with errno. The range was checked.
int64_t read_in(Call& c, Guest_Fd& f, uint64_t ea, uint64_t length, int64_t offset = -1) {
  if (f.kind == Guest_Fd::CONSOLE) {
    // The console: one character at a time, as many as asked (at most 4096).
    uint64_t n = std::min<uint64_t>(length, 4096);
    if (!c.console) return (int64_t)n;
    std::vector<uint8_t> buffer((size_t)n);
    for (uint8_t& b : buffer) b = (uint8_t)Console_Read(c.console);
    guest_write(c, ea, buffer.data(), n);
    return (int64_t)n;
  }
  std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(length, IO_CHUNK));
  uint64_t total = 0;
  while (total < length) {
    size_t want = (size_t)std::min<uint64_t>(length - total, IO_CHUNK);
    ssize_t got = offset < 0 ? read(f.host, buffer.data(), want)
                             : pread(f.host, buffer.data(), want, (off_t)(offset + (int64_t)total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return total ? (int64_t)total : -1;
    }
    if (got == 0) break;
    guest_write(c, ea + total, buffer.data(), (uint64_t)got);
    total += (uint64_t)got;
    if ((size_t)got < want) break;
  }
  return (int64_t)total;
}

// The descriptor of argument 0, or null with EBADF answered.
Guest_Fd* fd_arg(Call& c) {
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  if (!f) fail(c, EBADF);
  return f;
}

// The descriptor of argument 0 when it names a host file; else the call
// fails (EBADF for no descriptor, `not_host` for a console or a pipe).
Guest_Fd* host_fd_arg(Call& c, int not_host) {
  Guest_Fd* f = fd_arg(c);
  if (f && f->kind != Guest_Fd::HOST) {
    fail(c, not_host);
    return nullptr;
  }
  return f;
}

// The most bytes one read or write call moves, as Linux clips them: a count
// argument, or the sum of a vector's pieces.
constexpr uint64_t MAX_TRANSFER = 0x7ffff000;

uint64_t count_arg(Call& c, int n) { return std::min<uint64_t>(c.arg(n), MAX_TRANSFER); }

// Whether a read of a blocking pipe (or event counter, or socket pair) would
// wait: nothing in it and a writer left.
bool empty_pipe(const Guest_Fd& f) {
  int flags = fcntl(f.host, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return false;
  struct pollfd h = {f.host, POLLIN, 0};
  return poll(&h, 1, 0) == 0;
}

// A read of a blocking pipe, socket or event counter with nothing in it:
// other threads run while one of them could fill it; when none could, the
// host waits for what comes from outside (a socket's peer), or the run
// stops (a pipe would wait for ever). False when the calling thread waits
// (the call runs again after).
bool wait_to_read(Call& c, Guest_Fd& f) {
  if (!empty_pipe(f)) return true;
  if (wait_for_descriptors(c, NO_DEADLINE, f.socket)) {
    wait_on_host_fds({{f.host, POLLIN}});
    return true;
  }
  return !c.parked;
}

// A read of an event counter or a timer: one eight-byte count, in the
// program's byte order there and the host's here, over the pieces in order.
// A read of a counter at zero waits as a read of an empty pipe does.
void counter_read(Call& c, Guest_Fd& f, const Read_Target& to) {
  if (to.total < 8) {
    fail(c, EINVAL);
    return;
  }
  if (!wait_to_read(c, f)) return;
  uint64_t value;
  ssize_t n = ::read(f.host, &value, 8);
  if (n == 8) {
    uint8_t bytes[8];
    to_guest(c, bytes, 8, value);
    to.put(c, bytes, 8);
  }
  host_result(c, n);
}

// Whether writes to a descriptor go through counter_write: an event
// counter's, and a timer's or a signal set's, which take none.
bool written_as_counter(const Guest_Fd& f) {
  return f.counter || (f.source && f.source->kind == Fd_Source::SIGNALS);
}

// A write of an event counter (`length` bytes at `ea`, checked): the first
// eight bytes are the count, in the program's byte order; the host answers
// for the length, and 16 bytes tell it whether the length is more than one
// count. Timers and signal sets take no writes (EINVAL). The count written,
// or -1 with errno.
int64_t counter_write(Call& c, Guest_Fd& f, uint64_t ea, uint64_t length) {
  if (f.source || length < 8) {
    errno = EINVAL;
    return -1;
  }
  uint8_t bytes[16] = {};
  size_t n = (size_t)std::min<uint64_t>(length, sizeof bytes);
  guest_read(c, ea, bytes, n);
  uint64_t value = from_guest(c, bytes, 8);
  std::copy_n(reinterpret_cast<const uint8_t*>(&value), 8, bytes);
  return ::write(f.host, bytes, n);
}

}  // namespace

bool Read_Target::put(Call& c, const uint8_t* bytes, uint64_t n) const {
  for (const auto& piece : pieces) {
    if (!n) break;
    uint64_t part = std::min(piece.second, n);
    if (part && !guest_write(c, piece.first, bytes, part)) return false;
    bytes += part;
    n -= part;
  }
  return true;
}

bool read_converted(Call& c, Guest_Fd& f, const Read_Target& to) {
  if (f.random) {
    std::vector<uint8_t> bytes;
    for (const auto& piece : to.pieces)
      for (uint64_t done = 0; done < piece.second;) {
        size_t n = (size_t)std::min<uint64_t>(piece.second - done, IO_CHUNK);
        bytes.resize(n);
        random_bytes(*c.p, bytes.data(), n);
        guest_write(c, piece.first + done, bytes.data(), n);
        done += n;
      }
    succeed(c, to.total);
    return true;
  }
  if (f.source && read_source(c, f, to)) return true;
  if (!f.counter) return false;
  counter_read(c, f, to);
  return true;
}

namespace {

void transfer(Call& c, bool write, int64_t offset) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  uint64_t ea = c.arg(1), length = count_arg(c, 2);
  if (offset >= 0 && f->kind != Guest_Fd::HOST) {
    fail(c, ESPIPE);
    return;
  }
  if (!guest_can(c, ea, length, !write)) {
    fail(c, EFAULT);
    return;
  }
  if ((offset < 0 || f->random) && !write && read_converted(c, *f, Read_Target(ea, length))) return;
  if (offset < 0 && write && written_as_counter(*f)) {
    host_result(c, counter_write(c, *f, ea, length));
    return;
  }
  if (!write && (f->pipe || f->socket) && length && !wait_to_read(c, *f)) return;
  if (write && (f->pipe || f->socket) && offset < 0) {
    int64_t result;
    if (write_with_room(
            c, *f, length,
            [&](uint64_t done) { return write_out(c, *f, ea + done, length - done); }, false,
            &result))
      answer_write(c, result);
    return;
  }
  int64_t n = write ? write_out(c, *f, ea, length, offset) : read_in(c, *f, ea, length, offset);
  int error = errno;
  host_result(c, n);
  if (write && n < 0) broken_pipe(c, error);
}

}  // namespace

bool read_vector(Call& c, uint64_t ea, int32_t count, bool written, uint64_t limit,
                 Read_Target& to) {
  if (count < 0 || count > IOV_MAX_GUEST) {
    fail(c, EINVAL);
    return false;
  }
  unsigned w = c.word();
  Guest_Block entries(c, (size_t)count * 2 * w);
  if (!read_block(c, ea, entries)) {
    fail(c, EFAULT);
    return false;
  }
  to.pieces.clear();
  to.total = 0;
  for (int32_t i = 0; i < count; i++) {
    uint64_t base = entries.get((size_t)i * 2 * w, w),
             length = entries.get((size_t)i * 2 * w + w, w);
    if (w == 8 ? (int64_t)length < 0 : (int32_t)length < 0) {  // a negative size
      fail(c, EINVAL);
      return false;
    }
    length = std::min(length, limit - to.total);
    if (!guest_can(c, base, length, written)) {
      fail(c, EFAULT);
      return false;
    }
    to.total += length;
    to.pieces.emplace_back(base, length);
  }
  return true;
}

namespace {

// readv and writev: entries of base and length in the program's word size and
// byte order; every entry and every piece is checked before anything moves.
// The pieces are clipped so that the call moves at most MAX_TRANSFER bytes in
// all, and only the bytes that move must be reachable: a vector of many long
// pieces (each checked page by page) neither takes minutes to check nor
// moves its whole length, many times the machine's memory.
void vector_transfer(Call& c, bool write, int64_t offset = -1) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  if (offset >= 0 && f->kind != Guest_Fd::HOST) {
    fail(c, ESPIPE);
    return;
  }
  Read_Target to;
  if (!read_vector(c, c.arg(1), c.iarg(2), !write, MAX_TRANSFER, to)) return;
  const auto& pieces = to.pieces;
  const uint64_t total = to.total;
  if ((offset < 0 && (f->counter || f->source)) || (f->random && !write)) {
    // Linux moves nothing for a vector of no bytes, before it asks the file.
    if (!total) {
      succeed(c, 0);
      return;
    }
    if (!write && read_converted(c, *f, to)) return;
    if (write && written_as_counter(*f)) {
      // Each piece is one write, as Linux writes a vector to a counter.
      uint64_t done = 0;
      for (auto& piece : pieces) {
        int64_t n = counter_write(c, *f, piece.first, piece.second);
        if (n < 0) {
          if (!done) {
            fail(c, errno);
            return;
          }
          break;
        }
        done += (uint64_t)n;
        if ((uint64_t)n != piece.second) break;
      }
      succeed(c, done);
      return;
    }
  }
  if (!write && offset < 0 && (f->pipe || f->socket) && total && !wait_to_read(c, *f)) return;
  if (write && (f->pipe || f->socket) && offset < 0) {
    auto put = [&](uint64_t skip) {
      int64_t moved = 0;
      for (auto& piece : pieces) {
        if (skip >= piece.second) {
          skip -= piece.second;
          continue;
        }
        int64_t n = write_out(c, *f, piece.first + skip, piece.second - skip);
        if (n < 0) return moved ? moved : n;
        moved += n;
        if ((uint64_t)n < piece.second - skip) break;
        skip = 0;
      }
      return moved;
    };
    int64_t result;
    if (write_with_room(c, *f, total, put, false, &result)) answer_write(c, result);
    return;
  }
  uint64_t done = 0;
  for (auto& piece : pieces) {
    int64_t at = offset < 0 ? -1 : offset + (int64_t)done;
    int64_t n = write ? write_out(c, *f, piece.first, piece.second, at)
                      : read_in(c, *f, piece.first, piece.second, at);
    if (n < 0) {
      if (done == 0) {
        int error = errno;
        fail(c, error);
        if (write) broken_pipe(c, error);
        return;
      }
      break;
    }
    done += (uint64_t)n;
    if ((uint64_t)n < piece.second) break;
  }
  succeed(c, done);
}

// Opens a host file for the guest: `dir` is the guest's directory descriptor
// for a relative path. openat2 gives its resolve flags (`resolve`), which
// the host's openat2 keeps, and its mode as it is (the host refuses a mode
// it does not take); the other opens take the mode's permission bits.
void open_for_guest(Call& c, int dir, uint64_t path_ea, uint64_t flags, uint64_t mode,
                    const uint64_t* resolve = nullptr) {
  char path[PATH_SIZE];
  if (!read_path(c, path_ea, path)) return;
  // An open that keeps to a directory (RESOLVE_BENEATH, RESOLVE_IN_ROOT)
  // reaches only the host's files under it.
  constexpr uint64_t RESOLVE_BENEATH = 0x08, RESOLVE_IN_ROOT = 0x10;
  const bool scoped = resolve && (*resolve & (RESOLVE_BENEATH | RESOLVE_IN_ROOT));
  // Without the host's standard streams the program's terminal is the
  // machine's console.
  if (!scoped && strcmp(path, "/dev/tty") == 0 && !c.M->standalone_stdio) {
    sim_do_warning(WARN_SERIOUS,
                   "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning 1 (stdout)", path,
                   (unsigned)flags);
    int fd = lowest_free(*c.p, 0);
    if (fd < 0) {
      fail(c, EMFILE);
      return;
    }
    Guest_Fd& f = slot(*c.p, fd);
    f.kind = Guest_Fd::CONSOLE;
    f.cloexec = flags & GUEST_O_CLOEXEC;
    succeed(c, (uint64_t)fd);
    return;
  }
  if (strcmp(path, "/etc/ld.so.cache") == 0) {
    sim_do_warning(WARN_SERIOUS, "1: SYSCALL -- open(\"%s\", 0%o) ld.so.cache unsupported", path,
                   (unsigned)flags);
    fail(c, ENOENT);
    return;
  }
  if (!scoped && path[0] == '/' && open_process_file(c, path, flags)) return;
  int host_dir_fd;
  // An absolute path opened in a root (RESOLVE_IN_ROOT) starts from the
  // directory too.
  bool in_root = resolve && (*resolve & RESOLVE_IN_ROOT);
  if (!host_dir(c, dir, in_root ? "." : path, &host_dir_fd)) {
    fail(c, EBADF);
    return;
  }
  // The program's file-creation mask stands for the simulator's.
  mode_t saved = ::umask(c.p->umask);
  // Only an open for reading finds a file under the sysroot: nothing
  // written ever lands there, and an open that keeps to a directory does
  // not leave it.
  constexpr uint64_t GUEST_O_ACCMODE = 03, GUEST_O_CREAT = 0100, GUEST_O_TRUNC = 01000;
  bool reading = (flags & (GUEST_O_ACCMODE | GUEST_O_CREAT | GUEST_O_TRUNC)) == 0;
  std::string host_name = reading && !resolve ? lookup_path(c, path) : host_path(path);
  int host;
  if (resolve) {
    struct {
      uint64_t flags, mode, resolve;
    } how = {(uint64_t)(unsigned)Syscall_Translate_Open_Flags(flags), mode, *resolve};
    host = (int)syscall(SYS_openat2, host_dir_fd, host_name.c_str(), &how, sizeof how);
  } else {
    host = openat(host_dir_fd, host_name.c_str(), Syscall_Translate_Open_Flags(flags),
                  (mode_t)(mode & 07777));
  }
  int error = errno;
  ::umask(saved);
  if (host < 0) {
    fail(c, error);
    return;
  }
  int fd = adopt(*c.p, host, flags & GUEST_O_CLOEXEC);
  if (fd >= 0 && (strcmp(path, "/dev/urandom") == 0 || strcmp(path, "/dev/random") == 0))
    c.p->fds[(size_t)fd].random = true;
  host_result(c, fd);
}

// The 64-bit Linux stat block (144 bytes) in the program's byte order.
void put_kernel_stat(Guest_Block& b, const struct stat& st) {
  b.put(0, 8, st.st_dev);
  b.put(8, 8, st.st_ino);
  b.put(16, 8, st.st_nlink);
  b.put(24, 4, st.st_mode);
  b.put(28, 4, st.st_uid);
  b.put(32, 4, st.st_gid);
  const uint64_t rest[] = {st.st_rdev,
                           (uint64_t)st.st_size,
                           (uint64_t)st.st_blksize,
                           (uint64_t)st.st_blocks,
                           (uint64_t)st.st_atim.tv_sec,
                           (uint64_t)st.st_atim.tv_nsec,
                           (uint64_t)st.st_mtim.tv_sec,
                           (uint64_t)st.st_mtim.tv_nsec,
                           (uint64_t)st.st_ctim.tv_sec,
                           (uint64_t)st.st_ctim.tv_nsec};
  for (unsigned i = 0; i < 10; i++) b.put(40 + 8 * i, 8, rest[i]);
}

// The 32-bit stat block (72 bytes): 4-byte fields but the 16-bit link
// count, and the times with their nanoseconds.
void put_stat32(Guest_Block& b, const struct stat& st) {
  b.put(0, 4, (uint32_t)st.st_dev);
  b.put(4, 4, (uint32_t)st.st_ino);
  b.put(8, 4, st.st_mode);
  b.put(12, 2, (uint16_t)st.st_nlink);
  const uint64_t rest[] = {st.st_uid,
                           st.st_gid,
                           st.st_rdev,
                           (uint64_t)st.st_size,
                           (uint64_t)st.st_blksize,
                           (uint64_t)st.st_blocks,
                           (uint64_t)st.st_atim.tv_sec,
                           (uint64_t)st.st_atim.tv_nsec,
                           (uint64_t)st.st_mtim.tv_sec,
                           (uint64_t)st.st_mtim.tv_nsec,
                           (uint64_t)st.st_ctim.tv_sec,
                           (uint64_t)st.st_ctim.tv_nsec};
  for (unsigned i = 0; i < 12; i++) b.put(16 + 4 * i, 4, (uint32_t)rest[i]);
}

// The stat64 block of 32-bit programs (104 bytes): 64-bit device, serial
// number, size and block count.
void put_stat64(Guest_Block& b, const struct stat& st) {
  b.put(0, 8, st.st_dev);
  b.put(8, 8, st.st_ino);
  b.put(16, 4, st.st_mode);
  b.put(20, 4, (uint32_t)st.st_nlink);
  b.put(24, 4, st.st_uid);
  b.put(28, 4, st.st_gid);
  b.put(32, 8, st.st_rdev);
  b.put(48, 8, (uint64_t)st.st_size);
  b.put(56, 4, (uint32_t)st.st_blksize);
  b.put(64, 8, (uint64_t)st.st_blocks);
  const uint64_t times[] = {(uint64_t)st.st_atim.tv_sec, (uint64_t)st.st_atim.tv_nsec,
                            (uint64_t)st.st_mtim.tv_sec, (uint64_t)st.st_mtim.tv_nsec,
                            (uint64_t)st.st_ctim.tv_sec, (uint64_t)st.st_ctim.tv_nsec};
  for (unsigned i = 0; i < 6; i++) b.put(72 + 4 * i, 4, (uint32_t)times[i]);
}

// Writes a stat answer in the layout the call number asks for.
void answer_stat(Call& c, uint64_t ea, const struct stat& st) {
  // stat64, lstat64, fstat64 and a 32-bit program's fstatat64.
  bool stat64 = (c.number >= 195 && c.number <= 197) || (c.number == 291 && !c.sf);
  Guest_Block b(c, stat64 ? 104 : c.sf ? 144 : 72);
  if (stat64)
    put_stat64(b, st);
  else if (c.sf)
    put_kernel_stat(b, st);
  else
    put_stat32(b, st);
  if (!guest_write(c, ea, b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// The stat of a descriptor: a console is a character device.
bool stat_fd(Guest_Fd& f, struct stat* st) {
  if (f.kind == Guest_Fd::CONSOLE) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0620;
    st->st_blksize = 1024;
    st->st_nlink = 1;
    return true;
  }
  return fstat(f.host, st) == 0;
}

// struct statx (256 bytes, the same in every program): the basic fields,
// from the host's stat, and the mask of those it holds.
void answer_statx(Call& c, uint64_t ea, const struct stat& st) {
  constexpr uint64_t BASIC_FIELDS = 0x7ff;  // STATX_TYPE to STATX_BLOCKS
  Guest_Block b(c, 256);
  b.put(0, 4, BASIC_FIELDS);
  b.put(4, 4, (uint32_t)st.st_blksize);
  b.put(16, 4, (uint32_t)st.st_nlink);
  b.put(20, 4, st.st_uid);
  b.put(24, 4, st.st_gid);
  b.put(28, 2, st.st_mode);
  b.put(32, 8, st.st_ino);
  b.put(40, 8, (uint64_t)st.st_size);
  b.put(48, 8, (uint64_t)st.st_blocks);
  const struct timespec* times[] = {&st.st_atim, nullptr, &st.st_ctim, &st.st_mtim};
  for (unsigned i = 0; i < 4; i++) {
    if (!times[i]) continue;  // the birth time is not known
    b.put(64 + 16 * i, 8, (uint64_t)times[i]->tv_sec);
    b.put(72 + 16 * i, 4, (uint64_t)times[i]->tv_nsec);
  }
  b.put(128, 4, major(st.st_rdev));
  b.put(132, 4, minor(st.st_rdev));
  b.put(136, 4, major(st.st_dev));
  b.put(140, 4, minor(st.st_dev));
  if (!guest_write(c, ea, b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// The file a *at call names: the descriptor itself for an empty path with
// AT_EMPTY_PATH, else the path from dir, the last symbolic link followed
// unless AT_SYMLINK_NOFOLLOW. False, with the call failed, when the path
// cannot be read or the file cannot be found.
bool stat_named(Call& c, int dir, uint64_t path_ea, int flags, struct stat* st) {
  char path[PATH_SIZE];
  if (!read_path(c, path_ea, path)) return false;
  if (path[0] == 0 && (flags & 0x1000)) {  // AT_EMPTY_PATH: the descriptor itself
    Guest_Fd* f = dir == GUEST_AT_FDCWD ? nullptr : guest_fd(c, dir);
    if (dir == GUEST_AT_FDCWD) {
      if (fstatat(host_cwd(c), ".", st, 0) != 0) {
        fail(c, errno);
        return false;
      }
    } else if (!f || !stat_fd(*f, st)) {
      fail(c, f ? errno : EBADF);
      return false;
    }
  } else {
    int host;
    if (!host_dir(c, dir, path, &host)) {
      fail(c, EBADF);
      return false;
    }
    if (fstatat(host, lookup_path(c, path).c_str(), st,
                (flags & 0x100) ? AT_SYMLINK_NOFOLLOW : 0) != 0) {
      fail(c, errno);
      return false;
    }
  }
  return true;
}

void stat_at(Call& c, int dir, uint64_t path_ea, uint64_t out, int flags,
             void (*answer)(Call&, uint64_t, const struct stat&) = answer_stat) {
  struct stat st;
  if (stat_named(c, dir, path_ea, flags, &st)) answer(c, out, st);
}

// Terminal settings between the program's layout (PowerPC termios: four
// flag words, 19 control characters, the line discipline and two speeds) and
// the host's.
struct Flag_Pair {
  tcflag_t host;
  uint32_t ppc;
};
constexpr Flag_Pair iflags[] = {{IGNBRK, 0x1},   {BRKINT, 0x2},     {IGNPAR, 0x4},  {PARMRK, 0x8},
                                {INPCK, 0x10},   {ISTRIP, 0x20},    {INLCR, 0x40},  {IGNCR, 0x80},
                                {ICRNL, 0x100},  {IXON, 0x200},     {IXOFF, 0x400}, {IXANY, 0x800},
                                {IUCLC, 0x1000}, {IMAXBEL, 0x2000}, {IUTF8, 0x4000}};
constexpr Flag_Pair oflags[] = {{OPOST, 0x1}, {ONLCR, 0x2},  {OLCUC, 0x4},
                                {OCRNL, 0x8}, {ONOCR, 0x10}, {ONLRET, 0x20}};
constexpr Flag_Pair cflags[] = {{CSTOPB, 0x400},  {CREAD, 0x800},  {PARENB, 0x1000},
                                {PARODD, 0x2000}, {HUPCL, 0x4000}, {CLOCAL, 0x8000}};
constexpr Flag_Pair lflags[] = {{ECHOKE, 0x1},   {ECHOE, 0x2},       {ECHOK, 0x4},
                                {ECHO, 0x8},     {ECHONL, 0x10},     {ECHOPRT, 0x20},
                                {ECHOCTL, 0x40}, {ISIG, 0x80},       {ICANON, 0x100},
                                {IEXTEN, 0x400}, {TOSTOP, 0x400000}, {NOFLSH, 0x80000000}};
constexpr struct {
  int host, ppc;
} control_chars[] = {{VINTR, 0},   {VQUIT, 1},    {VERASE, 2},    {VKILL, 3},
                     {VEOF, 4},    {VMIN, 5},     {VEOL, 6},      {VTIME, 7},
                     {VEOL2, 8},   {VWERASE, 10}, {VREPRINT, 11}, {VSUSP, 12},
                     {VSTART, 13}, {VSTOP, 14},   {VLNEXT, 15},   {VDISCARD, 16}};
constexpr size_t PPC_TERMIOS = 44;

template <size_t N>
uint32_t to_ppc(tcflag_t host, const Flag_Pair (&table)[N]) {
  uint32_t v = 0;
  for (const Flag_Pair& f : table)
    if (host & f.host) v |= f.ppc;
  return v;
}
template <size_t N>
tcflag_t to_host(uint32_t ppc, tcflag_t keep, const Flag_Pair (&table)[N]) {
  for (const Flag_Pair& f : table) keep = (ppc & f.ppc) ? (keep | f.host) : (keep & ~f.host);
  return keep;
}

void termios_to_guest(Guest_Block& b, const struct termios& t) {
  b.put(0, 4, to_ppc(t.c_iflag, iflags));
  b.put(4, 4, to_ppc(t.c_oflag, oflags));
  static const uint32_t sizes[] = {0, 0x100, 0x200, 0x300};
  uint32_t csize = (t.c_cflag & CSIZE) == CS8   ? 3
                   : (t.c_cflag & CSIZE) == CS7 ? 2
                   : (t.c_cflag & CSIZE) == CS6 ? 1
                                                : 0;
  b.put(8, 4, to_ppc(t.c_cflag, cflags) | sizes[csize] | (uint32_t)(cfgetospeed(&t) & 0xff));
  b.put(12, 4, to_ppc(t.c_lflag, lflags));
  for (const auto& cc : control_chars) b.bytes[16 + (size_t)cc.ppc] = t.c_cc[cc.host];
  b.put(36, 4, (uint32_t)cfgetispeed(&t));
  b.put(40, 4, (uint32_t)cfgetospeed(&t));
}

void termios_to_host(const Guest_Block& b, struct termios* t) {
  t->c_iflag = to_host((uint32_t)b.get(0, 4), t->c_iflag, iflags);
  t->c_oflag = to_host((uint32_t)b.get(4, 4), t->c_oflag, oflags);
  uint32_t cflag = (uint32_t)b.get(8, 4);
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  t->c_cflag = (to_host(cflag, t->c_cflag, cflags) & ~CSIZE) | sizes[(cflag >> 8) & 3];
  t->c_lflag = to_host((uint32_t)b.get(12, 4), t->c_lflag, lflags);
  for (const auto& cc : control_chars) t->c_cc[cc.host] = b.bytes[16 + (size_t)cc.ppc];
}

// PowerPC ioctl request numbers.
constexpr uint32_t TCGETS_PPC = 0x402c7413, TCSETS_PPC = 0x802c7414, TCSETSW_PPC = 0x802c7415,
                   TCSETSF_PPC = 0x802c7416, TIOCGWINSZ_PPC = 0x40087468,
                   TIOCSWINSZ_PPC = 0x80087467, TIOCGPGRP_PPC = 0x40047477,
                   FIONREAD_PPC = 0x4004667f, FIONBIO_PPC = 0x8004667e, FIOCLEX_PPC = 0x20006601,
                   FIONCLEX_PPC = 0x20006602;

}  // namespace

void sys_read(Call& c) { transfer(c, false, -1); }
void sys_write(Call& c) { transfer(c, true, -1); }
void sys_readv(Call& c) { vector_transfer(c, false); }
void sys_writev(Call& c) { vector_transfer(c, true); }

// preadv and pwritev (descriptor, vector, count, offset's low and high
// words), preadv2 and pwritev2 (..., flags): at the offset, which a 64-bit
// program gives whole in the low word; the second pair's offset -1 is the
// descriptor's position. No flag is served.
void sys_vector_at(Call& c) {
  bool second = c.number == 380 || c.number == 381;
  bool write = c.number == 321 || c.number == 381;
  int64_t offset = c.sf ? (int64_t)c.arg(3)
                        : (int64_t)(((uint64_t)(uint32_t)c.arg(4) << 32) | (uint32_t)c.arg(3));
  if (second && c.arg(5) != 0) {
    fail(c, EOPNOTSUPP);
    return;
  }
  if (second && offset == -1) {
    vector_transfer(c, write);
    return;
  }
  if (offset < 0) {
    fail(c, EINVAL);
    return;
  }
  vector_transfer(c, write, offset);
}

// pread64 and pwrite64 (descriptor, buffer, count, offset): a 32-bit
// program's offset comes in the register pair after a padding word, as the
// 32-bit ABI aligns a 64-bit argument to an even pair.
void sys_pread(Call& c) {
  int64_t offset = c.pair_arg(c.sf ? 3 : 4);
  if (offset < 0) {
    fail(c, EINVAL);
    return;
  }
  transfer(c, false, offset);
}

void sys_pwrite(Call& c) {
  int64_t offset = c.pair_arg(c.sf ? 3 : 4);
  if (offset < 0) {
    fail(c, EINVAL);
    return;
  }
  transfer(c, true, offset);
}

void sys_open(Call& c) { open_for_guest(c, GUEST_AT_FDCWD, c.arg(0), c.arg(1), c.arg(2)); }
void sys_openat(Call& c) { open_for_guest(c, c.iarg(0), c.arg(1), c.arg(2), c.arg(3)); }
// creat (path, mode): an open for writing that creates the file or empties it.
void sys_creat(Call& c) {
  constexpr uint64_t GUEST_O_WRONLY = 01, GUEST_O_CREAT = 0100, GUEST_O_TRUNC = 01000;
  open_for_guest(c, GUEST_AT_FDCWD, c.arg(0), GUEST_O_WRONLY | GUEST_O_CREAT | GUEST_O_TRUNC,
                 c.arg(1));
}

// openat2 (directory, path, open_how, its size): the flags, the mode and
// the resolve flags as three 64-bit words; a larger block must be zeros
// beyond them. Unlike open it refuses flags it does not know.
void sys_openat2(Call& c) {
  constexpr uint64_t HOW_SIZE = 24;
  constexpr uint64_t KNOWN_FLAGS = 03 | 0100 | 0200 | 0400 | 01000 | 02000 | 04000 | 010000 |
                                   020000 | 040000 | 0100000 | 0200000 | 0400000 | 01000000 |
                                   GUEST_O_CLOEXEC | 04000000 | 010000000 | 020000000;
  uint64_t size = c.arg(3);
  if (size < HOW_SIZE) {
    fail(c, EINVAL);
    return;
  }
  if (size > PAGE) {
    fail(c, E2BIG);
    return;
  }
  Guest_Block how(c, (size_t)size);
  if (!read_block(c, c.arg(2), how)) {
    fail(c, EFAULT);
    return;
  }
  if (std::any_of(how.bytes.begin() + HOW_SIZE, how.bytes.end(), [](uint8_t b) { return b; })) {
    fail(c, E2BIG);
    return;
  }
  uint64_t flags = how.get(0, 8), mode = how.get(8, 8), resolve = how.get(16, 8);
  if (flags & ~KNOWN_FLAGS) {
    fail(c, EINVAL);
    return;
  }
  open_for_guest(c, c.iarg(0), c.arg(1), flags, mode, &resolve);
}

void sys_close(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  release(*f);
  succeed(c, 0);
}

// close_range (first, last, flags): every descriptor of the range is
// closed, or with CLOSE_RANGE_CLOEXEC marked close-on-exec; CLOSE_RANGE_UNSHARE
// changes nothing, the program's table being its own.
void sys_close_range(Call& c) {
  constexpr uint64_t UNSHARE = 2, CLOEXEC = 4;
  uint64_t first = (uint32_t)c.arg(0), last = (uint32_t)c.arg(1), flags = c.arg(2);
  if ((flags & ~(UNSHARE | CLOEXEC)) || first > last) {
    fail(c, EINVAL);
    return;
  }
  for (uint64_t fd = first; fd <= last && fd < c.p->fds.size(); fd++) {
    Guest_Fd& f = c.p->fds[(size_t)fd];
    if (f.kind == Guest_Fd::NONE) continue;
    if (flags & CLOEXEC)
      f.cloexec = true;
    else
      release(f);
  }
  succeed(c, 0);
}

void sys_lseek(Call& c) {
  Guest_Fd* f = host_fd_arg(c, ESPIPE);
  if (!f) return;
  host_result(c, lseek(f->host, (off_t)c.sarg(1), c.iarg(2)));
}

// _llseek: the offset in two 32-bit halves, the new position written as a
// doubleword.
void sys_llseek(Call& c) {
  Guest_Fd* f = host_fd_arg(c, ESPIPE);
  if (!f) return;
  if (!guest_can(c, c.arg(3), 8, true)) {
    fail(c, EFAULT);
    return;
  }
  uint64_t offset = ((uint64_t)(uint32_t)c.arg(1) << 32) | (uint32_t)c.arg(2);
  off_t at = lseek(f->host, (off_t)offset, c.iarg(4));
  if (at < 0) {
    fail(c, errno);
    return;
  }
  uint8_t bytes[8];
  to_guest(c, bytes, 8, (uint64_t)at);
  guest_write(c, c.arg(3), bytes, 8);
  succeed(c, 0);
}

// A copy of descriptor `f` at number `to` (which is free).
static int64_t duplicate(Call& c, const Guest_Fd& f, int to, bool cloexec) {
  Guest_Fd copy = f;
  copy.cloexec = cloexec;
  if (f.kind == Guest_Fd::HOST) {
    int host = fcntl(f.host, F_DUPFD_CLOEXEC, 3);
    if (host < 0) return -1;
    copy.host = host;
    copy.owned = true;
  }
  slot(*c.p, to) = copy;
  return to;
}

void sys_dup(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  int to = lowest_free(*c.p, 0);
  if (to < 0) {
    fail(c, EMFILE);
    return;
  }
  Guest_Fd from = *f;
  host_result(c, duplicate(c, from, to, false));
}

static void dup_to(Call& c, int to, bool cloexec) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  if (to < 0 || to >= (int)std::min<uint64_t>(c.p->limits[7].cur, MAX_DESCRIPTORS)) {
    fail(c, EBADF);
    return;
  }
  Guest_Fd from = *f;
  if (Guest_Fd* old = guest_fd(c, to)) release(*old);
  host_result(c, duplicate(c, from, to, cloexec));
}

void sys_dup2(Call& c) {
  if (c.iarg(0) == c.iarg(1) && fd_arg(c)) {
    succeed(c, c.arg(1));
    return;
  }
  dup_to(c, c.iarg(1), false);
}

void sys_dup3(Call& c) {
  if ((c.arg(2) & ~GUEST_O_CLOEXEC) || c.iarg(0) == c.iarg(1)) {
    fail(c, EINVAL);
    return;
  }
  dup_to(c, c.iarg(1), c.arg(2) & GUEST_O_CLOEXEC);
}

// A record lock of fcntl: a lock of the process (F_GETLK, F_SETLK,
// F_SETLKW and their 64 forms) or of the open file description (F_OFD_*),
// on the host file. A 64-bit program's struct flock, a 32-bit program's
// flock64 and every open-file-description lock have type and whence as
// halfwords, start and length as doublewords at 8 and 16 and the pid as a
// word at 24; a 32-bit program's struct flock (the plain commands, and the
// open-file-description ones through fcntl rather than fcntl64) has start,
// length and pid as words at 4, 8 and 12. A test that finds no
// conflict changes only the type, as Linux does; a conflicting lock of an
// open file description has pid -1.
static void record_lock(Call& c, Guest_Fd& f, int cmd, uint64_t arg) {
  bool ofd = cmd >= 36;
  int base = ofd ? 36 : cmd >= 12 ? 12 : 5;
  int what = cmd - base;  // 0 test, 1 set, 2 set and wait
  bool narrow = !c.sf && (base == 5 || (ofd && c.number == 55));
  if (f.kind != Guest_Fd::HOST) {
    fail(c, EBADF);
    return;
  }
  Guest_Block b(c, narrow ? 16 : 32);
  if (!read_block(c, arg, b)) {
    fail(c, EFAULT);
    return;
  }
  struct flock lock = {};
  lock.l_type = (short)b.get(0, 2);
  lock.l_whence = (short)b.get(2, 2);
  if (narrow) {
    lock.l_start = (off_t)(int32_t)b.get(4, 4);
    lock.l_len = (off_t)(int32_t)b.get(8, 4);
  } else {
    lock.l_start = (off_t)b.get(8, 8);
    lock.l_len = (off_t)b.get(16, 8);
  }
  // An open file description's lock must come with pid 0 (the host checks).
  if (ofd) lock.l_pid = (pid_t)(int32_t)b.get(narrow ? 12 : 24, 4);
  static const int host_cmds[2][3] = {{F_GETLK, F_SETLK, F_SETLKW},
                                      {F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW}};
  if (fcntl(f.host, host_cmds[ofd][what], &lock) != 0) {
    fail(c, errno);
    return;
  }
  if (what == 0) {
    b.put(0, 2, (uint16_t)lock.l_type);
    if (lock.l_type != F_UNLCK) {
      uint32_t pid = lock.l_pid == -1 ? UINT32_MAX : (uint32_t)PROGRAM_ID;
      b.put(2, 2, (uint16_t)lock.l_whence);
      if (narrow) {
        if (lock.l_start != (int32_t)lock.l_start || lock.l_len != (int32_t)lock.l_len) {
          fail(c, EOVERFLOW);
          return;
        }
        b.put(4, 4, (uint32_t)lock.l_start);
        b.put(8, 4, (uint32_t)lock.l_len);
        b.put(12, 4, pid);
      } else {
        b.put(8, 8, (uint64_t)lock.l_start);
        b.put(16, 8, (uint64_t)lock.l_len);
        b.put(24, 4, pid);
      }
    }
    guest_write(c, arg, b.bytes.data(), b.bytes.size());
  }
  succeed(c, 0);
}

// fcntl: duplicating, the close-on-exec flag, the status flags and record
// locks (record_lock).
void sys_fcntl(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  int cmd = c.iarg(1);
  uint64_t arg = c.arg(2);
  switch (cmd) {
    case 0:       // F_DUPFD
    case 1030: {  // F_DUPFD_CLOEXEC
      int to = lowest_free(*c.p, (int)std::min<uint64_t>(arg, MAX_DESCRIPTORS));
      if ((int64_t)(int32_t)arg < 0 || arg >= MAX_DESCRIPTORS) {
        fail(c, EINVAL);
        return;
      }
      if (to < 0) {
        fail(c, EMFILE);
        return;
      }
      Guest_Fd from = *f;
      host_result(c, duplicate(c, from, to, cmd == 1030));
      return;
    }
    case 1:  // F_GETFD
      succeed(c, f->cloexec ? 1 : 0);
      return;
    case 2:  // F_SETFD
      f->cloexec = arg & 1;
      succeed(c, 0);
      return;
    case 3: {  // F_GETFL
      if (f->kind == Guest_Fd::CONSOLE) {
        succeed(c, 2);
        return;
      }
      int flags = fcntl(f->host, F_GETFL);
      if (flags < 0)
        fail(c, errno);
      else
        succeed(c, Syscall_Guest_Open_Flags(flags));
      return;
    }
    case 4:  // F_SETFL
      if (f->kind == Guest_Fd::CONSOLE) {
        succeed(c, 0);
        return;
      }
      host_result(c,
                  fcntl(f->host, F_SETFL, Syscall_Translate_Open_Flags(arg) & ~(O_CLOEXEC | 03)));
      return;
    case 5:                                       // F_GETLK
    case 6:                                       // F_SETLK
    case 7:                                       // F_SETLKW
    case 12:                                      // F_GETLK64
    case 13:                                      // F_SETLK64
    case 14:                                      // F_SETLKW64
    case 36:                                      // F_OFD_GETLK
    case 37:                                      // F_OFD_SETLK
    case 38:                                      // F_OFD_SETLKW
      if (cmd >= 12 && cmd <= 14 && c.sf) break;  // 32-bit programs' commands
      record_lock(c, *f, cmd, arg);
      return;
    case 1033:  // F_ADD_SEALS: seal bits, the same on every processor
    case 1034:  // F_GET_SEALS
      if (f->kind != Guest_Fd::HOST) {
        fail(c, EINVAL);
        return;
      }
      host_result(c, fcntl(f->host, cmd, (int)arg));
      return;
    default:
      break;
  }
  warn_once(c, "command");
  fail(c, EINVAL);
}

// ioctl: the terminal requests a C library makes (a descriptor that is no
// terminal answers ENOTTY, so isatty is false on a pipe or a file), the
// window size, and the descriptor requests.
void sys_ioctl(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  uint32_t request = (uint32_t)c.arg(1);
  uint64_t arg = c.arg(2);
  bool console = f->kind == Guest_Fd::CONSOLE;
  bool terminal = console || isatty(f->host);
  switch (request) {
    case FIOCLEX_PPC:
    case FIONCLEX_PPC:
      f->cloexec = request == FIOCLEX_PPC;
      succeed(c, 0);
      return;
    case FIONBIO_PPC:
    case FIONREAD_PPC: {
      if (console) {
        fail(c, ENOTTY);
        return;
      }
      uint8_t bytes[4];
      if (!guest_read(c, arg, bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      int value = (int)from_guest(c, bytes, 4);
      if (ioctl(f->host, request == FIONBIO_PPC ? FIONBIO : FIONREAD, &value) != 0) {
        fail(c, errno);
        return;
      }
      to_guest(c, bytes, 4, (uint32_t)value);
      if (request == FIONREAD_PPC && !guest_write(c, arg, bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    }
    default:
      break;
  }
  if (!terminal) {
    fail(c, ENOTTY);
    return;
  }
  switch (request) {
    case TCGETS_PPC: {
      struct termios t = {};
      if (console) {
        t.c_iflag = ICRNL | IXON;
        t.c_oflag = OPOST | ONLCR;
        t.c_cflag = CS8 | CREAD | B38400;
        t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
      } else if (tcgetattr(f->host, &t) != 0) {
        fail(c, errno);
        return;
      }
      Guest_Block b(c, PPC_TERMIOS);
      termios_to_guest(b, t);
      if (!guest_write(c, arg, b.bytes.data(), b.bytes.size())) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    }
    case TCSETS_PPC:
    case TCSETSW_PPC:
    case TCSETSF_PPC: {
      Guest_Block b(c, PPC_TERMIOS);
      if (!read_block(c, arg, b)) {
        fail(c, EFAULT);
        return;
      }
      if (console) {
        succeed(c, 0);
        return;
      }
      struct termios t;
      if (tcgetattr(f->host, &t) != 0) {
        fail(c, errno);
        return;
      }
      termios_to_host(b, &t);
      int when = request == TCSETS_PPC ? TCSANOW : request == TCSETSW_PPC ? TCSADRAIN : TCSAFLUSH;
      host_result(c, tcsetattr(f->host, when, &t));
      return;
    }
    case TIOCGWINSZ_PPC: {
      struct winsize ws = {24, 80, 0, 0};
      if (!console && ioctl(f->host, TIOCGWINSZ, &ws) != 0) {
        fail(c, errno);
        return;
      }
      Guest_Block b(c, 8);
      b.put(0, 2, ws.ws_row);
      b.put(2, 2, ws.ws_col);
      b.put(4, 2, ws.ws_xpixel);
      b.put(6, 2, ws.ws_ypixel);
      if (!guest_write(c, arg, b.bytes.data(), b.bytes.size())) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    }
    case TIOCSWINSZ_PPC:
      succeed(c, 0);
      return;
    case TIOCGPGRP_PPC: {
      uint8_t bytes[4];
      to_guest(c, bytes, 4, PROGRAM_ID);
      if (!guest_write(c, arg, bytes, 4)) {
        fail(c, EFAULT);
        return;
      }
      succeed(c, 0);
      return;
    }
    default:
      warn_once(c, "request");
      fail(c, ENOTTY);
  }
}

// sendfile: up to `count` bytes from a host file (at its position, or at
// *offset, which is then advanced) to a descriptor.
void sys_sendfile(Call& c) {
  Guest_Fd* out = guest_fd(c, c.iarg(0));
  Guest_Fd* in = guest_fd(c, c.iarg(1));
  if (!out || !in) {
    fail(c, EBADF);
    return;
  }
  if (in->kind != Guest_Fd::HOST) {
    fail(c, EINVAL);
    return;
  }
  uint64_t offset_ea = c.arg(2), count = count_arg(c, 3);
  int64_t offset = -1;
  uint8_t bytes[8];
  if (offset_ea) {
    if (!guest_read(c, offset_ea, bytes, 8)) {
      fail(c, EFAULT);
      return;
    }
    offset = (int64_t)from_guest(c, bytes, 8);
    if (offset < 0) {
      fail(c, EINVAL);
      return;
    }
  }
  std::vector<uint8_t> buffer((size_t)std::min<uint64_t>(count, IO_CHUNK));
  uint64_t done = 0;
  while (done < count) {
    size_t want = (size_t)std::min<uint64_t>(count - done, IO_CHUNK);
    ssize_t got = offset < 0
                      ? read(in->host, buffer.data(), want)
                      : pread(in->host, buffer.data(), want, (off_t)(offset + (int64_t)done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0 && done == 0) {
        fail(c, errno);
        return;
      }
      break;
    }
    int64_t n = (uint64_t)got;
    if (out->kind == Guest_Fd::CONSOLE) {
      if (c.console) Console_Write_Bytes(c.console, buffer.data(), (size_t)got);
    } else {
      n = host_write_all(out->host, buffer.data(), (size_t)got);
      if (n < 0) {
        if (done == 0) {
          fail(c, errno);
          return;
        }
        break;
      }
    }
    done += (uint64_t)n;
    if (n < got) break;
  }
  if (offset_ea) {
    to_guest(c, bytes, 8, (uint64_t)offset + done);
    guest_write(c, offset_ea, bytes, 8);
  }
  succeed(c, done);
}

// Hands the two host descriptors of a pipe or socket pair to the program and
// writes their numbers as two ints at `ea`; with no room for both, closes
// them and answers EMFILE.
static void adopt_pair(Call& c, int ends[2], bool cloexec, uint64_t ea) {
  int r = adopt(*c.p, ends[0], cloexec);
  int w = r < 0 ? -1 : adopt(*c.p, ends[1], cloexec);
  if (w < 0) {
    if (r >= 0)
      release(c.p->fds[(size_t)r]);
    else
      close(ends[1]);
    fail(c, EMFILE);
    return;
  }
  c.p->fds[(size_t)r].pipe = c.p->fds[(size_t)w].pipe = true;
  uint8_t bytes[8];
  to_guest(c, bytes, 4, (uint32_t)r);
  to_guest(c, bytes + 4, 4, (uint32_t)w);
  guest_write(c, ea, bytes, 8);
  succeed(c, 0);
}

// pipe and pipe2: a host pipe whose two ends the program owns.
static void make_pipe(Call& c, uint64_t flags) {
  if (flags & ~(GUEST_O_CLOEXEC | 04000)) {
    fail(c, EINVAL);
    return;
  }
  if (!guest_can(c, c.arg(0), 8, true)) {
    fail(c, EFAULT);
    return;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | ((flags & 04000) ? O_NONBLOCK : 0)) != 0) {
    fail(c, errno);
    return;
  }
  adopt_pair(c, ends, flags & GUEST_O_CLOEXEC, c.arg(0));
}

void sys_pipe(Call& c) { make_pipe(c, 0); }
void sys_pipe2(Call& c) { make_pipe(c, c.arg(1)); }

// eventfd and eventfd2 (count, flags: EFD_SEMAPHORE 1, EFD_NONBLOCK and
// EFD_CLOEXEC as the open flags): a host event counter that only the
// program reads and writes, so that a read of it at 0 waits as a read of an
// empty pipe does.
void sys_eventfd(Call& c) {
  uint64_t flags = c.number == 307 ? 0 : c.arg(1);
  if (flags & ~(GUEST_O_CLOEXEC | 04000 | 1)) {
    fail(c, EINVAL);
    return;
  }
  int host = eventfd((unsigned)c.arg(0), EFD_CLOEXEC | ((flags & 04000) ? EFD_NONBLOCK : 0) |
                                             ((flags & 1) ? EFD_SEMAPHORE : 0));
  int fd = adopt_answer(c, host, flags & GUEST_O_CLOEXEC);
  if (fd < 0) return;
  c.p->fds[(size_t)fd].pipe = true;
  c.p->fds[(size_t)fd].counter = true;
  succeed(c, (uint64_t)fd);
}

// memfd_create (name, flags): a host memory file behind the program's
// descriptor; the host judges the name and the flags, which are the same on
// every Linux processor (MFD_CLOEXEC is the program's own).
void sys_memfd_create(Call& c) {
  constexpr unsigned MFD_CLOEXEC_BIT = 1;
  char name[PATH_SIZE];
  if (!read_path(c, c.arg(0), name)) return;
  unsigned flags = (unsigned)c.arg(1);
  int host = (int)syscall(SYS_memfd_create, name, flags | MFD_CLOEXEC_BIT);
  int fd = adopt_answer(c, host, flags & MFD_CLOEXEC_BIT);
  if (fd < 0) return;
  succeed(c, (uint64_t)fd);
}

// socketpair of the local domain (a pair of connected sockets, stream,
// datagram or sequenced, with SOCK_NONBLOCK and SOCK_CLOEXEC): the program
// holds both ends, as of a pipe; it reads and writes them as descriptors.
void sys_socketpair(Call& c) {
  int domain = c.iarg(0), type = c.iarg(1);
  int kind = type & 0xf;
  if (domain != AF_UNIX) {
    fail(c, EAFNOSUPPORT);
    return;
  }
  if ((type & ~(0xf | (int)GUEST_O_CLOEXEC | 04000)) ||
      (kind != SOCK_STREAM && kind != SOCK_DGRAM && kind != SOCK_SEQPACKET)) {
    fail(c, EINVAL);
    return;
  }
  if (!guest_can(c, c.arg(3), 8, true)) {
    fail(c, EFAULT);
    return;
  }
  int ends[2];
  if (socketpair(AF_UNIX, kind | SOCK_CLOEXEC | ((type & 04000) ? SOCK_NONBLOCK : 0), c.iarg(2),
                 ends) != 0) {
    fail(c, errno);
    return;
  }
  adopt_pair(c, ends, type & GUEST_O_CLOEXEC, c.arg(3));
}

static void access_at(Call& c, int dir, uint64_t path_ea, int mode, int flags) {
  char path[PATH_SIZE];
  if (!read_path(c, path_ea, path)) return;
  if (mode & ~7) {
    fail(c, EINVAL);
    return;
  }
  int host;
  if (!host_dir(c, dir, path, &host)) {
    fail(c, EBADF);
    return;
  }
  int host_flags = ((flags & 0x200) ? AT_EACCESS : 0) | ((flags & 0x100) ? AT_SYMLINK_NOFOLLOW : 0);
  host_result(c, faccessat(host, lookup_path(c, path).c_str(), mode, host_flags));
}

void sys_access(Call& c) { access_at(c, GUEST_AT_FDCWD, c.arg(0), c.iarg(1), 0); }

// faccessat takes no flags; faccessat2 does.
void sys_faccessat(Call& c) {
  access_at(c, c.iarg(0), c.arg(1), c.iarg(2), c.number == 439 ? c.iarg(3) : 0);
}

// readlink: /proc/self/exe is the program's own file; other paths are the
// host's links. At most `size` bytes, without a terminating NUL.
static void readlink_at(Call& c, int dir, uint64_t path_ea, uint64_t buf, int64_t size) {
  char path[PATH_SIZE];
  if (!read_path(c, path_ea, path)) return;
  if (size <= 0) {
    fail(c, EINVAL);
    return;
  }
  std::string target;
  if (strcmp(path, "/proc/self/exe") == 0 && c.M->standalone_image.path[0]) {
    target = c.M->standalone_image.path;
  } else {
    int host;
    if (!host_dir(c, dir, path, &host)) {
      fail(c, EBADF);
      return;
    }
    char text[PATH_SIZE];
    ssize_t n = readlinkat(host, lookup_path(c, path).c_str(), text, sizeof text);
    if (n < 0) {
      fail(c, errno);
      return;
    }
    target.assign(text, (size_t)n);
  }
  uint64_t n = std::min<uint64_t>(target.size(), (uint64_t)size);
  if (!guest_write(c, buf, target.data(), n)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, n);
}

void sys_readlink(Call& c) { readlink_at(c, GUEST_AT_FDCWD, c.arg(0), c.arg(1), c.iarg(2)); }
void sys_readlinkat(Call& c) { readlink_at(c, c.iarg(0), c.arg(1), c.arg(2), c.iarg(3)); }

// getcwd: the simulator's working directory, or the directory the program
// changed to, named as the host names it now, with its NUL; the answer is the
// length including it, as the system call's is.
void sys_getcwd(Call& c) {
  char cwd[PATH_SIZE];
  if (c.p->cwd >= 0) {
    std::string link = "/proc/self/fd/" + std::to_string(c.p->cwd);
    ssize_t n = readlink(link.c_str(), cwd, sizeof cwd - 1);
    if (n < 0) {
      fail(c, errno == ENAMETOOLONG ? ENAMETOOLONG : ENOENT);
      return;
    }
    cwd[n] = 0;
    if (cwd[0] != '/') {  // removed since: Linux answers ENOENT
      fail(c, ENOENT);
      return;
    }
  } else if (!getcwd(cwd, sizeof cwd)) {
    fail(c, errno);
    return;
  }
  uint64_t n = strlen(cwd) + 1;
  if (n > c.arg(1)) {
    fail(c, ERANGE);
    return;
  }
  if (!guest_write(c, c.arg(0), cwd, n)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, n);
}

// Makes a host directory descriptor the program's working directory.
void change_directory(Call& c, int host) {
  if (c.p->cwd >= 0) close(c.p->cwd);
  c.p->cwd = host;
  succeed(c, 0);
}

// chdir: the simulator keeps its own working directory; the program's
// relative paths start from the directory it named (which must be one it may
// search).
void sys_chdir(Call& c) {
  char path[PATH_SIZE];
  if (!read_path(c, c.arg(0), path)) return;
  int dir;
  host_dir(c, GUEST_AT_FDCWD, path, &dir);
  std::string host = host_path(path);
  int fd = openat(dir, host.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    fail(c, errno);
    return;
  }
  if (faccessat(fd, ".", X_OK, 0) != 0) {
    fail(c, errno);
    close(fd);
    return;
  }
  change_directory(c, fd);
}

void sys_fchdir(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  struct stat st;
  if (f->kind != Guest_Fd::HOST || fstat(f->host, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fail(c, ENOTDIR);
    return;
  }
  int fd = fcntl(f->host, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    fail(c, errno);
    return;
  }
  change_directory(c, fd);
}

// stat, lstat and their 64-bit forms look the path up on the host.
void sys_stat(Call& c) {
  bool link = c.number == 107 || c.number == 196;
  stat_at(c, GUEST_AT_FDCWD, c.arg(0), c.arg(1), link ? 0x100 : 0);
}

void sys_fstat(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  struct stat st;
  if (!stat_fd(*f, &st)) {
    fail(c, errno);
    return;
  }
  answer_stat(c, c.arg(1), st);
}

void sys_newfstatat(Call& c) { stat_at(c, c.iarg(0), c.arg(1), c.arg(2), c.iarg(3)); }

// statx (directory, path, flags, mask, block): the basic fields whatever
// the mask asks; flags beyond following links, the empty path, automount
// and the synchronisation types are refused, as a reserved mask bit is.
void sys_statx(Call& c) {
  constexpr uint64_t KNOWN_FLAGS = 0x100 | 0x800 | 0x1000 | 0x6000, SYNC_TYPES = 0x6000;
  uint64_t flags = (uint32_t)c.arg(2);
  if ((flags & ~KNOWN_FLAGS) || (flags & SYNC_TYPES) == SYNC_TYPES || (c.arg(3) & 0x80000000u)) {
    fail(c, EINVAL);
    return;
  }
  stat_at(c, c.iarg(0), c.arg(1), c.arg(4), (int)flags, answer_statx);
}

// statfs, fstatfs and their 64 forms (which take the block's size first):
// the host file system's figures. The block is words of the caller's size
// for the type, block size, name length, fragment size, flags and four
// spare words, with 64-bit counts of blocks and files between (all words in
// the plain forms of 32-bit programs).
void sys_statfs(Call& c) {
  bool sized = c.number == 252 || c.number == 253, by_path = c.number == 99 || c.number == 252;
  unsigned w = c.word(), n = (sized || w == 8) ? 8 : 4;
  size_t size = 2 * w + 5 * n + 8 + 7 * w;
  if (sized && c.arg(1) != size) {
    fail(c, EINVAL);
    return;
  }
  struct statfs st;
  if (by_path) {
    char path[PATH_SIZE];
    if (!read_path(c, c.arg(0), path)) return;
    int dir;
    if (!host_dir(c, GUEST_AT_FDCWD, path, &dir)) {
      fail(c, EBADF);
      return;
    }
    int fd = openat(dir, host_path(path).c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
      fail(c, errno);
      return;
    }
    int r = fstatfs(fd, &st);
    int error = errno;
    close(fd);
    if (r != 0) {
      fail(c, error);
      return;
    }
  } else {
    Guest_Fd* f = host_fd_arg(c, ENOSYS);  // the console is no file system's
    if (!f) return;
    if (fstatfs(f->host, &st) != 0) {
      fail(c, errno);
      return;
    }
  }
  Guest_Block b(c, size);
  size_t at = 0;
  auto put = [&](unsigned bytes, uint64_t value) {
    b.put(at, bytes, value);
    at += bytes;
  };
  put(w, (uint64_t)st.f_type);
  put(w, (uint64_t)st.f_bsize);
  for (uint64_t count : {(uint64_t)st.f_blocks, (uint64_t)st.f_bfree, (uint64_t)st.f_bavail,
                         (uint64_t)st.f_files, (uint64_t)st.f_ffree})
    put(n, n == 4 ? std::min<uint64_t>(count, 0xffffffffu) : count);
  int fsid[2];
  memcpy(fsid, &st.f_fsid, sizeof fsid);
  put(4, (uint32_t)fsid[0]);
  put(4, (uint32_t)fsid[1]);
  put(w, (uint64_t)st.f_namelen);
  put(w, (uint64_t)st.f_frsize);
  put(w, (uint64_t)st.f_flags);
  if (!guest_write(c, c.arg(sized ? 2 : 1), b.bytes.data(), b.bytes.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, 0);
}

// getdents64: the host's records (inode, offset, length, type, name) with
// the numbers in the program's byte order.
void sys_getdents64(Call& c) {
  Guest_Fd* f = host_fd_arg(c, ENOTDIR);
  if (!f) return;
  uint64_t size = std::min<uint64_t>(c.arg(2), IO_CHUNK);
  if (!guest_can(c, c.arg(1), size, true)) {
    fail(c, EFAULT);
    return;
  }
  std::vector<uint8_t> buffer((size_t)size);
  long n = syscall(SYS_getdents64, f->host, buffer.data(), buffer.size());
  if (n < 0) {
    fail(c, errno);
    return;
  }
  for (long at = 0; at + 19 <= n;) {
    uint64_t ino, off;
    uint16_t length;
    memcpy(&ino, &buffer[(size_t)at], 8);
    memcpy(&off, &buffer[(size_t)at + 8], 8);
    memcpy(&length, &buffer[(size_t)at + 16], 2);
    if (length == 0) break;
    to_guest(c, &buffer[(size_t)at], 8, ino);
    to_guest(c, &buffer[(size_t)at + 8], 8, off);
    to_guest(c, &buffer[(size_t)at + 16], 2, length);
    at += length;
  }
  guest_write(c, c.arg(1), buffer.data(), (uint64_t)n);
  succeed(c, (uint64_t)n);
}

// Path calls that change the host's files.
static void path_call(Call& c, int dir, uint64_t path_ea, int (*op)(int, const char*, uint64_t),
                      uint64_t extra) {
  char path[PATH_SIZE];
  if (!read_path(c, path_ea, path)) return;
  int host;
  if (!host_dir(c, dir, path, &host)) {
    fail(c, EBADF);
    return;
  }
  host_result(c, op(host, host_path(path).c_str(), extra));
}

static int do_unlink(int dir, const char* path, uint64_t flags) {
  return unlinkat(dir, path, (flags & 0x200) ? AT_REMOVEDIR : 0);
}
static int do_mkdir(int dir, const char* path, uint64_t mode) {
  return mkdirat(dir, path, (mode_t)(mode & 07777));
}

void sys_unlink(Call& c) { path_call(c, GUEST_AT_FDCWD, c.arg(0), do_unlink, 0); }
void sys_unlinkat(Call& c) {
  if (c.arg(2) & ~0x200ull) {
    fail(c, EINVAL);
    return;
  }
  path_call(c, c.iarg(0), c.arg(1), do_unlink, c.arg(2));
}
void sys_rmdir(Call& c) { path_call(c, GUEST_AT_FDCWD, c.arg(0), do_unlink, 0x200); }

static void mkdir_at(Call& c, int dir, uint64_t path_ea, uint64_t mode) {
  mode_t saved = ::umask(c.p->umask);
  path_call(c, dir, path_ea, do_mkdir, mode);
  ::umask(saved);
}
// mknod and mknodat (directory, path, mode, device): regular files, named
// pipes and sockets, with the program's umask; device files are refused
// (EPERM), as for a user without the right to make them, whoever runs the
// simulator, and so are directories, as Linux refuses them.
static int do_mknod(int dir, const char* path, uint64_t mode) {
  mode_t type = (mode_t)mode & S_IFMT;
  if (type != 0 && type != S_IFREG && type != S_IFIFO && type != S_IFSOCK) {
    errno = type == S_IFCHR || type == S_IFBLK || type == S_IFDIR ? EPERM : EINVAL;
    return -1;
  }
  return mknodat(dir, path, (mode_t)mode & (S_IFMT | 07777), 0);
}
static void mknod_at(Call& c, int dir, uint64_t path_ea, uint64_t mode) {
  mode_t saved = ::umask(c.p->umask);
  path_call(c, dir, path_ea, do_mknod, mode);
  ::umask(saved);
}
void sys_mknod(Call& c) { mknod_at(c, GUEST_AT_FDCWD, c.arg(0), c.arg(1)); }
void sys_mknodat(Call& c) { mknod_at(c, c.iarg(0), c.arg(1), c.arg(2)); }

void sys_mkdir(Call& c) { mkdir_at(c, GUEST_AT_FDCWD, c.arg(0), c.arg(1)); }
void sys_mkdirat(Call& c) { mkdir_at(c, c.iarg(0), c.arg(1), c.arg(2)); }

// A host call on two paths, each from its directory.
static void two_path_call(Call& c, int from_dir, uint64_t from_ea, int to_dir, uint64_t to_ea,
                          int (*op)(int, const char*, int, const char*, uint64_t), uint64_t extra) {
  char from[PATH_SIZE], to[PATH_SIZE];
  if (!read_path(c, from_ea, from) || !read_path(c, to_ea, to)) return;
  int from_host, to_host;
  if (!host_dir(c, from_dir, from, &from_host) || !host_dir(c, to_dir, to, &to_host)) {
    fail(c, EBADF);
    return;
  }
  host_result(c, op(from_host, host_path(from).c_str(), to_host, host_path(to).c_str(), extra));
}

static int do_rename(int from_dir, const char* from, int to_dir, const char* to, uint64_t flags) {
  if (flags) return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, (unsigned)flags);
  return renameat(from_dir, from, to_dir, to);
}
static int do_link(int from_dir, const char* from, int to_dir, const char* to, uint64_t flags) {
  return linkat(from_dir, from, to_dir, to, (flags & 0x400) ? AT_SYMLINK_FOLLOW : 0);
}

void sys_rename(Call& c) {
  two_path_call(c, GUEST_AT_FDCWD, c.arg(0), GUEST_AT_FDCWD, c.arg(1), do_rename, 0);
}
// renameat and renameat2 (with its flags).
void sys_renameat(Call& c) {
  two_path_call(c, c.iarg(0), c.arg(1), c.iarg(2), c.arg(3), do_rename,
                c.number == 357 ? c.arg(4) : 0);
}

// link and linkat: a hard link (linkat follows a symbolic link only with
// AT_SYMLINK_FOLLOW).
void sys_link(Call& c) {
  two_path_call(c, GUEST_AT_FDCWD, c.arg(0), GUEST_AT_FDCWD, c.arg(1), do_link, 0);
}
void sys_linkat(Call& c) {
  if (c.arg(4) & ~0x1400ull) {
    fail(c, EINVAL);
    return;
  }
  two_path_call(c, c.iarg(0), c.arg(1), c.iarg(2), c.arg(3), do_link, c.arg(4));
}

// chmod, fchmodat and fchmod: the permission bits of a host file.
static int do_chmod(int dir, const char* path, uint64_t mode) {
  return fchmodat(dir, path, (mode_t)(mode & 07777), 0);
}
void sys_chmod(Call& c) { path_call(c, GUEST_AT_FDCWD, c.arg(0), do_chmod, c.arg(1)); }
void sys_fchmodat(Call& c) { path_call(c, c.iarg(0), c.arg(1), do_chmod, c.arg(2)); }
// fchmodat2 (directory, path, mode, flags): fchmodat with its flags,
// AT_SYMLINK_NOFOLLOW (a symbolic link's own mode, which Linux does not
// change) and AT_EMPTY_PATH (the directory descriptor's own file).
void sys_fchmodat2(Call& c) {
  constexpr uint64_t AT_NOFOLLOW = 0x100, AT_EMPTY = 0x1000;
  uint64_t flags = c.arg(3) & 0xffffffffu;
  if (flags & ~(AT_NOFOLLOW | AT_EMPTY)) {
    fail(c, EINVAL);
    return;
  }
  char path[PATH_SIZE];
  if (!read_path(c, c.arg(1), path)) return;
  int host;
  if (!host_dir(c, c.iarg(0), path, &host)) {
    fail(c, EBADF);
    return;
  }
  mode_t mode = (mode_t)(c.arg(2) & 07777);
  std::string name = host_path(path);
  int host_flags =
      ((flags & AT_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) | ((flags & AT_EMPTY) ? AT_EMPTY_PATH : 0);
  if (!host_flags)
    host_result(c, fchmodat(host, name.c_str(), mode, 0));
  else
    host_result(c, syscall(452, host, name.c_str(), mode, host_flags));  // the host's fchmodat2
}

void sys_fchmod(Call& c) {
  Guest_Fd* f = host_fd_arg(c, EPERM);
  if (!f) return;
  host_result(c, fchmod(f->host, (mode_t)(c.arg(1) & 07777)));
}

// chown, lchown, fchownat and fchown. The program is an unprivileged user
// (id 1) whose files are the host's: a call that keeps the owner and the
// group (-1, or the ids the file has, as a program copying a file's owner
// to its copy asks) succeeds and changes nothing; any other change is
// EPERM, as for a user without the right to give files away. The host's
// owners are never changed.
static void answer_chown(Call& c, const struct stat& st, uint64_t owner, uint64_t group) {
  uint32_t u = (uint32_t)owner, g = (uint32_t)group;
  bool keeps = (u == UINT32_MAX || u == st.st_uid) && (g == UINT32_MAX || g == st.st_gid);
  if (keeps)
    succeed(c, 0);
  else
    fail(c, EPERM);
}
static void chown_at(Call& c, int dir, uint64_t path_ea, uint64_t owner, uint64_t group,
                     uint64_t flags) {
  if (flags & ~0x1100ull) {  // AT_SYMLINK_NOFOLLOW and AT_EMPTY_PATH only
    fail(c, EINVAL);
    return;
  }
  struct stat st;
  if (!stat_named(c, dir, path_ea, (int)flags, &st)) return;
  answer_chown(c, st, owner, group);
}
void sys_chown(Call& c) {
  // lchown (16) leaves a symbolic link's target alone: the link itself.
  chown_at(c, GUEST_AT_FDCWD, c.arg(0), c.arg(1), c.arg(2), c.number == 16 ? 0x100 : 0);
}
void sys_fchownat(Call& c) { chown_at(c, c.iarg(0), c.arg(1), c.arg(2), c.arg(3), c.arg(4)); }
void sys_fchown(Call& c) {
  Guest_Fd* f = guest_fd(c, c.iarg(0));
  struct stat st;
  if (!f || !stat_fd(*f, &st)) {
    fail(c, f ? errno : EBADF);
    return;
  }
  answer_chown(c, st, c.arg(1), c.arg(2));
}

// truncate: the file named, as ftruncate does for a descriptor.
static int do_truncate(int dir, const char* path, uint64_t length) {
  int fd = openat(dir, path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int result = ftruncate(fd, (off_t)length);
  int error = errno;
  close(fd);
  errno = error;
  return result;
}
// truncate (path, length) and truncate64 (path, padding, length's pair),
// which only 32-bit programs have.
void sys_truncate(Call& c) {
  if (c.number == 193 && c.sf) {
    fail(c, ENOSYS);
    return;
  }
  int64_t length = c.number == 193 ? c.pair_arg(2) : c.sarg(1);
  if (length < 0) {
    fail(c, EINVAL);
    return;
  }
  path_call(c, GUEST_AT_FDCWD, c.arg(0), do_truncate, (uint64_t)length);
}

// utimensat: a file's access and modification times (UTIME_NOW and
// UTIME_OMIT as on the host, a null list both now); a null path names the
// descriptor itself.
void sys_utimensat(Call& c) {
  struct timespec times[2];
  struct timespec* given = nullptr;
  if (c.arg(2)) {
    unsigned w = c.time_word();
    Guest_Block b(c, 4 * w);
    if (!read_block(c, c.arg(2), b)) {
      fail(c, EFAULT);
      return;
    }
    for (unsigned i = 0; i < 2; i++) {
      times[i].tv_sec =
          (time_t)(w == 8 ? (int64_t)b.get(2 * i * w, w) : (int64_t)(int32_t)b.get(2 * i * w, w));
      times[i].tv_nsec = (long)guest_nanoseconds(c, b, (2 * i + 1) * w);
    }
    given = times;
  }
  int flags = (c.arg(3) & 0x100) ? AT_SYMLINK_NOFOLLOW : 0;
  if (c.arg(3) & ~0x100ull) {
    fail(c, EINVAL);
    return;
  }
  if (c.arg(1) == 0) {
    Guest_Fd* f = guest_fd(c, c.iarg(0));
    if (!f || f->kind != Guest_Fd::HOST) {
      fail(c, EBADF);
      return;
    }
    host_result(c, futimens(f->host, given));
    return;
  }
  char path[PATH_SIZE];
  if (!read_path(c, c.arg(1), path)) return;
  int host;
  if (!host_dir(c, c.iarg(0), path, &host)) {
    fail(c, EBADF);
    return;
  }
  host_result(c, utimensat(host, host_path(path).c_str(), given, flags));
}

// symlink and symlinkat: the target is stored as it is.
static void symlink_at(Call& c, uint64_t target_ea, int dir, uint64_t path_ea) {
  char target[PATH_SIZE], path[PATH_SIZE];
  if (!read_path(c, target_ea, target) || !read_path(c, path_ea, path)) return;
  int host;
  if (!host_dir(c, dir, path, &host)) {
    fail(c, EBADF);
    return;
  }
  host_result(c, symlinkat(target, host, host_path(path).c_str()));
}

void sys_symlink(Call& c) { symlink_at(c, c.arg(0), GUEST_AT_FDCWD, c.arg(1)); }
void sys_symlinkat(Call& c) { symlink_at(c, c.arg(0), c.iarg(1), c.arg(2)); }

// ftruncate (descriptor, length) and ftruncate64 (descriptor, padding,
// length's pair), which only 32-bit programs have.
void sys_ftruncate(Call& c) {
  if (c.number == 194 && c.sf) {
    fail(c, ENOSYS);
    return;
  }
  Guest_Fd* f = host_fd_arg(c, EINVAL);
  if (!f) return;
  host_result(c, ftruncate(f->host, (off_t)(c.number == 194 ? c.pair_arg(2) : c.sarg(1))));
}

// fsync and fdatasync.
// flock (descriptor, operation): the host's lock on the host's file.
void sys_flock(Call& c) {
  Guest_Fd* f = host_fd_arg(c, EINVAL);
  if (!f) return;
  host_result(c, flock(f->host, c.iarg(1)));
}

// fallocate (descriptor, mode, offset, length); a 32-bit program gives the
// offset and the length as register pairs.
void sys_fallocate(Call& c) {
  Guest_Fd* f = host_fd_arg(c, ENODEV);
  if (!f) return;
  int64_t offset = c.pair_arg(2), length = c.pair_arg(c.sf ? 3 : 4);
  if (offset < 0 || length <= 0) {
    fail(c, EINVAL);
    return;
  }
  host_result(c, fallocate(f->host, c.iarg(1), (off_t)offset, (off_t)length));
}

// fadvise64 (descriptor, offset, length, advice), of a 32-bit program
// (descriptor, padding, offset's pair, length, advice): advice changes
// nothing here, but the descriptor and the advice are checked.
void sys_fadvise(Call& c) {
  Guest_Fd* f = fd_arg(c);
  if (!f) return;
  if (f->kind != Guest_Fd::HOST || f->pipe) {
    fail(c, ESPIPE);
    return;
  }
  int advice = c.iarg(c.sf ? 3 : 5);
  // The length is a size_t: a 32-bit program's is never negative.
  int64_t length = (int64_t)c.arg(c.sf ? 2 : 4);
  if (advice < 0 || advice > 5 || length < 0) {
    fail(c, EINVAL);
    return;
  }
  succeed(c, 0);
}

// copy_file_range (in, its offset's address or 0, out, its offset's
// address or 0, length, flags): between host files, the offsets read from
// and written back to the program.
void sys_copy_file_range(Call& c) {
  Guest_Fd* in = guest_fd(c, c.iarg(0));
  Guest_Fd* out = guest_fd(c, c.iarg(2));
  if (!in || !out || in->kind != Guest_Fd::HOST || out->kind != Guest_Fd::HOST) {
    fail(c, EBADF);
    return;
  }
  loff_t offsets[2];
  loff_t* at[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; k++) {
    uint64_t ea = c.arg(1 + 2 * k);
    if (!ea) continue;
    uint8_t bytes[8];
    if (!guest_read(c, ea, bytes, 8)) {
      fail(c, EFAULT);
      return;
    }
    offsets[k] = (loff_t)from_guest(c, bytes, 8);
    at[k] = &offsets[k];
  }
  ssize_t n =
      copy_file_range(in->host, at[0], out->host, at[1], (size_t)c.arg(4), (unsigned)c.arg(5));
  if (n < 0) {
    fail(c, errno);
    return;
  }
  for (int k = 0; k < 2; k++) {
    if (!at[k]) continue;
    uint8_t bytes[8];
    to_guest(c, bytes, 8, (uint64_t)offsets[k]);
    guest_write(c, c.arg(1 + 2 * k), bytes, 8);
  }
  succeed(c, (uint64_t)n);
}

// readahead (descriptor, offset, count); a 32-bit program gives the offset
// as a register pair after a padding word. Only files the host can read
// ahead take it (EINVAL otherwise).
void sys_readahead(Call& c) {
  Guest_Fd* f = host_fd_arg(c, EINVAL);
  if (!f) return;
  int64_t offset = c.sf ? (int64_t)c.arg(1) : c.pair_arg(2);
  uint64_t count = c.arg(c.sf ? 2 : 4);
  host_result(c, readahead(f->host, (off64_t)offset, (size_t)count));
}

// sync_file_range2 (descriptor, flags, offset, length), the offset and the
// length as register pairs of a 32-bit program: the host writes the range
// out.
void sys_sync_file_range(Call& c) {
  Guest_Fd* f = host_fd_arg(c, ESPIPE);
  if (!f) return;
  int64_t offset = c.pair_arg(2), length = c.pair_arg(c.sf ? 3 : 4);
  host_result(c, sync_file_range(f->host, (off64_t)offset, (off64_t)length, (unsigned)c.arg(1)));
}

// sync and syncfs: the host writes its files out.
void sys_sync(Call& c) {
  if (c.number == 348) {
    Guest_Fd* f = host_fd_arg(c, EBADF);
    if (!f) return;
    host_result(c, syncfs(f->host));
    return;
  }
  sync();
  succeed(c, 0);
}

void sys_fsync(Call& c) {
  Guest_Fd* f = host_fd_arg(c, EINVAL);
  if (!f) return;
  host_result(c, c.number == 118 ? fsync(f->host) : fdatasync(f->host));
}

void sys_umask(Call& c) {
  uint32_t old = c.p->umask;
  c.p->umask = (uint32_t)c.arg(0) & 0777;
  succeed(c, old);
}

// ---------------------------------------------------------------------------
// Waiting for descriptors: poll, ppoll, select and pselect6. The events are
// the host's poll events (the same numbers on both sides). While nothing is
// ready the thread waits in simulated time: other threads run, a timeout
// passes, a signal ends the wait with EINTR. With nothing else that could go
// on, a wait without a timeout waits on the host for the descriptors the
// program inherited (its input, say); on nothing else, it could never end,
// and the run stops with an error.

namespace {

constexpr uint64_t MS = 1000000;

// The events ready on a descriptor of the program among those asked (and
// the errors, which are always reported); POLLNVAL for a closed one.
short ready_events(Call& c, int fd, short events) {
  Guest_Fd* f = guest_fd(c, fd);
  if (!f) return POLLNVAL;
  if (f->kind == Guest_Fd::CONSOLE) return (short)(events & (POLLOUT | POLLWRNORM));
  struct pollfd h = {f->host, events, 0};
  int r;
  do r = poll(&h, 1, 0);
  while (r < 0 && errno == EINTR);
  return r < 0 ? (short)POLLERR : h.revents;
}

// Waits on the host, without a limit, until one of the descriptors has
// something.
void wait_on_host(Call& c, const std::vector<std::pair<int, short>>& wanted) {
  std::vector<std::pair<int, short>> host;
  for (const auto& w : wanted) {
    Guest_Fd* f = guest_fd(c, w.first);
    if (f && f->kind == Guest_Fd::HOST) host.emplace_back(f->host, w.second);
  }
  wait_on_host_fds(host);
}

}  // namespace

// Whether what a descriptor brings may come from outside the program: a
// descriptor it inherited, a terminal, a socket or an inotify instance.
bool from_outside(Call& c, int fd) {
  Guest_Fd* f = guest_fd(c, fd);
  if (!f || f->kind != Guest_Fd::HOST || f->pipe) return false;
  if (!f->owned || (f->source && f->source->kind == Fd_Source::NOTIFY)) return true;
  struct stat st;
  return fstat(f->host, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode));
}

void wait_on_host_fds(const std::vector<std::pair<int, short>>& wanted) {
  std::vector<struct pollfd> host;
  for (const auto& w : wanted) host.push_back({w.first, w.second, 0});
  if (host.empty()) return;
  while (poll(host.data(), host.size(), -1) < 0 && errno == EINTR) {
  }
}

bool is_socket(const Guest_Fd& f) {
  if (f.socket) return true;
  struct stat st;
  return f.kind == Guest_Fd::HOST && fstat(f.host, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool write_with_room(Call& c, Guest_Fd& f, uint64_t length,
                     const std::function<int64_t(uint64_t done)>& put, bool dont_wait,
                     int64_t* result) {
  int status = fcntl(f.host, F_GETFL);
  bool blocking = status >= 0 && !(status & O_NONBLOCK) && !dont_wait;
  Guest_Thread& t = running_thread(c);
  uint64_t done = t.restarting ? t.progress : 0;
  for (;;) {
    // The host descriptor is the program's own: it does not block for the
    // one write (the program's setting comes back after).
    if (blocking) fcntl(f.host, F_SETFL, status | O_NONBLOCK);
    int64_t n = put(done);
    int error = errno;
    if (blocking) fcntl(f.host, F_SETFL, status);
    if (n > 0) done += (uint64_t)n;
    if (n >= 0 && (done >= length || !blocking)) break;
    if (n < 0 && (error != EAGAIN || !blocking)) {
      if (done) break;
      *result = -(int64_t)error;
      return true;
    }
    if (n > 0) continue;
    // No room: the reader may be a thread of the program's; when none could
    // run, the host waits for a reader outside (a socket's peer).
    t.progress = done;
    if (wait_for_descriptors(c, NO_DEADLINE, is_socket(f))) {
      wait_on_host_fds({{f.host, POLLOUT}});
      continue;
    }
    if (c.parked) return false;
    t.progress = 0;
    if (done) break;
    *result = -(int64_t)EAGAIN;
    return true;
  }
  *result = (int64_t)done;
  return true;
}

void answer_write(Call& c, int64_t result, bool quiet) {
  if (result >= 0) {
    succeed(c, (uint64_t)result);
    return;
  }
  fail(c, (int)-result);
  if (!quiet) broken_pipe(c, (int)-result);
}

// poll (descriptors, count, milliseconds) and ppoll (descriptors, count,
// time value, signal mask, its size): struct pollfd is a 32-bit descriptor
// and two 16-bit event sets.
void sys_poll(Call& c) {
  bool ppoll_call = c.number == 281;
  uint64_t count = c.arg(1);
  if (count > std::min<uint64_t>(c.p->limits[7].cur, MAX_DESCRIPTORS)) {
    fail(c, EINVAL);
    return;
  }
  uint64_t deadline = NO_DEADLINE;
  Wait_Mask mask(c);
  if (ppoll_call) {
    uint64_t ns;
    if (c.arg(2)) {
      if (!read_timespec(c, c.arg(2), &ns)) return;
      deadline = deadline_after(c, ns);
    }
  } else if (c.iarg(2) >= 0) {
    deadline = deadline_after(c, (uint64_t)c.iarg(2) * MS);
  }
  Guest_Block entries(c, (size_t)count * 8);
  if (!read_block(c, c.arg(0), entries)) {
    fail(c, EFAULT);
    return;
  }
  if (ppoll_call && !mask.begin(c.arg(3), c.arg(4))) return;
  for (;;) {
    uint64_t ready = 0;
    bool outside = false;
    std::vector<std::pair<int, short>> wanted;
    for (uint64_t i = 0; i < count; i++) {
      int fd = (int32_t)entries.get(i * 8, 4);
      short events = (short)entries.get(i * 8 + 4, 2), got = 0;
      if (fd >= 0) {
        got = ready_events(c, fd, events);
        wanted.emplace_back(fd, events);
        outside |= from_outside(c, fd);
      }
      entries.put(i * 8 + 6, 2, (uint16_t)got);
      ready += got != 0;
    }
    if (!ready) {
      if (!wait_for_descriptors(c, deadline, outside)) {
        if (c.parked) return;
      } else {
        wait_on_host(c, wanted);
        continue;
      }
    }
    if (!guest_write(c, c.arg(0), entries.bytes.data(), entries.bytes.size())) {
      fail(c, EFAULT);
      return;
    }
    succeed(c, ready);
    return;
  }
}

// _newselect (count, read, write and exceptional sets, timeval) and
// pselect6 (..., time value, signal mask): a set is an array of words of the
// caller's size, descriptor n at bit n % bits of word n / bits. The time
// left is written back, as Linux does.
void sys_select(Call& c) {
  bool pselect_call = c.number == 280;
  int count = c.iarg(0);
  if (count < 0 || count > (int)std::min<uint64_t>(c.p->limits[7].cur, MAX_DESCRIPTORS)) {
    fail(c, EINVAL);
    return;
  }
  unsigned w = c.word(), bits = 8 * w;
  size_t words = ((size_t)count + bits - 1) / bits;
  uint64_t timeout = c.arg(4), deadline = NO_DEADLINE;
  if (timeout) {
    uint64_t ns;
    if (pselect_call) {
      if (!read_timespec(c, timeout, &ns)) return;
    } else {
      Guest_Block tv(c, 2 * w);
      if (!read_block(c, timeout, tv)) {
        fail(c, EFAULT);
        return;
      }
      int64_t seconds = w == 8 ? (int64_t)tv.get(0, 8) : (int32_t)tv.get(0, 4);
      int64_t micro = w == 8 ? (int64_t)tv.get(w, 8) : (int32_t)tv.get(w, 4);
      if (seconds < 0 || micro < 0) {
        fail(c, EINVAL);
        return;
      }
      // Linux takes microseconds beyond a second as they are.
      unsigned __int128 total = (unsigned __int128)seconds * NS + (uint64_t)micro * 1000;
      ns = (uint64_t)std::min<unsigned __int128>(total, NO_DEADLINE / 2);
    }
    deadline = deadline_after(c, ns);
  }
  // A select run again keeps the deadline it began with.
  if (running_thread(c).restarting) deadline = running_thread(c).restart_deadline;
  std::vector<Guest_Block> sets;
  for (int k = 0; k < 3; k++) {
    sets.emplace_back(c, words * w);
    if (c.arg(1 + k) && !read_block(c, c.arg(1 + k), sets.back())) {
      fail(c, EFAULT);
      return;
    }
  }
  // pselect6's sixth argument: the mask's address and size, two words.
  Wait_Mask mask(c);
  if (pselect_call && c.arg(5)) {
    Guest_Block given(c, 2 * w);
    if (!read_block(c, c.arg(5), given)) {
      fail(c, EFAULT);
      return;
    }
    if (!mask.begin(given.get(0, w), given.get(w, w))) return;
  }
  auto member = [&](const Guest_Block& set, int fd) {
    return (set.get((size_t)(fd / bits) * w, w) >> (fd % bits)) & 1;
  };
  const short asked[3] = {POLLIN | POLLRDNORM | POLLRDBAND, POLLOUT | POLLWRNORM | POLLWRBAND,
                          POLLPRI};
  const short answer[3] = {POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR,
                           POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR, POLLPRI};
  for (;;) {
    std::vector<Guest_Block> out;
    for (int k = 0; k < 3; k++) out.emplace_back(c, words * w);
    uint64_t ready = 0;
    bool outside = false;
    std::vector<std::pair<int, short>> wanted;
    for (int fd = 0; fd < count; fd++) {
      short events = 0;
      for (int k = 0; k < 3; k++)
        if (c.arg(1 + k) && member(sets[(size_t)k], fd)) events |= asked[k];
      if (!events) continue;
      short got = ready_events(c, fd, events);
      if (got & POLLNVAL) {
        fail(c, EBADF);
        return;
      }
      wanted.emplace_back(fd, events);
      outside |= from_outside(c, fd);
      for (int k = 0; k < 3; k++) {
        if (!c.arg(1 + k) || !member(sets[(size_t)k], fd) || !(got & answer[k])) continue;
        size_t at = (size_t)(fd / bits) * w;
        out[(size_t)k].put(at, w, out[(size_t)k].get(at, w) | (1ull << (fd % bits)));
        ready++;
      }
    }
    if (!ready) {
      if (!wait_for_descriptors(c, deadline, outside)) {
        if (c.parked) return;
      } else {
        wait_on_host(c, wanted);
        continue;
      }
    }
    for (int k = 0; k < 3; k++)
      if (c.arg(1 + k) && !guest_write(c, c.arg(1 + k), out[(size_t)k].bytes.data(), words * w)) {
        fail(c, EFAULT);
        return;
      }
    if (timeout) {
      uint64_t now = simulated_ns(c);
      uint64_t left = deadline > now ? deadline - now : 0;
      write_pair(c, timeout, left / NS, (left % NS) / (pselect_call ? 1 : 1000));
    }
    succeed(c, ready);
    return;
  }
}

}  // namespace syscalls

// Extended attributes of a standalone program's files: getxattr, setxattr,
// listxattr and removexattr, each by path (following the last symbolic
// link), by path without following it (the l forms) and by descriptor (the
// f forms). They are the host file's own attributes; names and values are
// bytes, moved as they are. The program is an unprivileged user whoever runs
// the simulator: the trusted namespace is hidden from it (reads find
// nothing, lists leave those names out, changes are refused) and it may not
// change the security namespace.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/syscall_internal.h"

namespace syscalls {

namespace {

constexpr unsigned NAME_MAX_BYTES = 255;     // XATTR_NAME_MAX
constexpr uint64_t VALUE_MAX = 65536;        // XATTR_SIZE_MAX
constexpr uint64_t LIST_MAX = 65536;         // XATTR_LIST_MAX
constexpr uint64_t CREATE = 1, REPLACE = 2;  // XATTR_CREATE, XATTR_REPLACE

bool has_prefix(const char* name, const char* prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}
bool trusted(const char* name) { return has_prefix(name, "trusted."); }

// The three ways a call names its file.
enum class Named { PATH, LINK, FD };

Named named_by(uint64_t number, uint64_t path_form) {
  uint64_t k = number - path_form;
  return k == 0 ? Named::PATH : k == 1 ? Named::LINK : Named::FD;
}

// The file a call names, opened for the attribute calls: a path the host
// reaches (the program's own, or its directory's descriptor joined to it
// through /proc, as the program's relative paths start from its working
// directory), or a host descriptor. False with the call failed.
struct Target {
  Named how = Named::PATH;
  std::string path;
  int fd = -1;
  int opened = -1;  // a host descriptor made to reach the path (closed at the end)
  bool console = false;
  Target() = default;
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  ~Target() {
    if (opened >= 0) close(opened);
  }
};

bool find_target(Call& c, Named how, bool changes, Target* t) {
  t->how = how;
  if (how == Named::FD) {
    Guest_Fd* f = guest_fd(c, c.iarg(0));
    if (!f) {
      fail(c, EBADF);
      return false;
    }
    t->console = f->kind == Guest_Fd::CONSOLE;
    t->fd = f->host;
    return true;
  }
  char path[PATH_SIZE];
  if (!read_path(c, c.arg(0), path)) return false;
  int dir;
  if (!host_dir(c, GUEST_AT_FDCWD, path, &dir)) {
    fail(c, EBADF);
    return false;
  }
  std::string host = changes ? host_path(path) : lookup_path(c, path);
  if (dir == AT_FDCWD || path[0] == 0) {
    t->path = host;
    return true;
  }
  // A relative path from the program's own working directory: the file's
  // descriptor names it (a symbolic link's own with the l forms).
  t->opened = openat(dir, host.c_str(), O_PATH | O_CLOEXEC | (how == Named::LINK ? O_NOFOLLOW : 0));
  if (t->opened < 0) {
    fail(c, errno);
    return false;
  }
  t->path = "/proc/self/fd/" + std::to_string(t->opened);
  t->how = Named::PATH;
  return true;
}

// The attribute's name: at most 255 bytes, not empty (ERANGE otherwise).
bool read_name(Call& c, uint64_t ea, char (&name)[NAME_MAX_BYTES + 1]) {
  int error = guest_string(c, ea, name, sizeof name);
  if (error == ENAMETOOLONG || (!error && !name[0])) error = ERANGE;
  if (error) fail(c, error);
  return !error;
}

ssize_t host_get(const Target& t, const char* name, void* value, size_t size) {
  switch (t.how) {
    case Named::PATH:
      return getxattr(t.path.c_str(), name, value, size);
    case Named::LINK:
      return lgetxattr(t.path.c_str(), name, value, size);
    default:
      return fgetxattr(t.fd, name, value, size);
  }
}

ssize_t host_list(const Target& t, char* list, size_t size) {
  switch (t.how) {
    case Named::PATH:
      return listxattr(t.path.c_str(), list, size);
    case Named::LINK:
      return llistxattr(t.path.c_str(), list, size);
    default:
      return flistxattr(t.fd, list, size);
  }
}

int host_set(const Target& t, const char* name, const void* value, size_t size, int flags) {
  switch (t.how) {
    case Named::PATH:
      return setxattr(t.path.c_str(), name, value, size, flags);
    case Named::LINK:
      return lsetxattr(t.path.c_str(), name, value, size, flags);
    default:
      return fsetxattr(t.fd, name, value, size, flags);
  }
}

int host_remove(const Target& t, const char* name) {
  switch (t.how) {
    case Named::PATH:
      return removexattr(t.path.c_str(), name);
    case Named::LINK:
      return lremovexattr(t.path.c_str(), name);
    default:
      return fremovexattr(t.fd, name);
  }
}

// Whether an unprivileged user may change the attribute: not one of the
// trusted or security namespaces.
bool may_change(const char* name) { return !trusted(name) && !has_prefix(name, "security."); }

// Refuses an attribute the program may not reach with `error`, once the
// file is found (a file that is not there answers first, as on Linux).
void refuse(Call& c, const Target& t, int error) {
  struct stat st;
  int found = t.console              ? 0
              : t.how == Named::FD   ? fstat(t.fd, &st)
              : t.how == Named::LINK ? lstat(t.path.c_str(), &st)
                                     : stat(t.path.c_str(), &st);
  fail(c, found == 0 ? error : errno);
}

}  // namespace

// getxattr, lgetxattr, fgetxattr (file, name, value, size): the value's
// length, written when size is not 0 (ERANGE when it does not fit); a size
// of 0 asks for the length alone.
void sys_getxattr(Call& c) {
  char name[NAME_MAX_BYTES + 1];
  if (!read_name(c, c.arg(1), name)) return;
  Target t;
  if (!find_target(c, named_by(c.number, 212), false, &t)) return;
  uint64_t ea = c.arg(2), size = std::min(c.arg(3), VALUE_MAX);
  if (t.console || trusted(name)) {
    refuse(c, t, ENODATA);
    return;
  }
  std::vector<uint8_t> value(size);
  ssize_t n = host_get(t, name, size ? value.data() : nullptr, size);
  if (n < 0) {
    // A value longer than any buffer the program could give.
    fail(c, errno == ERANGE && c.arg(3) >= VALUE_MAX ? E2BIG : errno);
    return;
  }
  if (size && n && !guest_write(c, ea, value.data(), (uint64_t)n)) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, (uint64_t)n);
}

// listxattr, llistxattr, flistxattr (file, list, size): the names, each
// ended by a NUL, and their length; a size of 0 asks for the length alone.
void sys_listxattr(Call& c) {
  Target t;
  if (!find_target(c, named_by(c.number, 215), false, &t)) return;
  uint64_t ea = c.arg(1), size = c.arg(2);
  if (t.console) {
    succeed(c, 0);
    return;
  }
  // The host's whole list, less the names the program may not see.
  std::vector<char> all;
  ssize_t n;
  do {
    n = host_list(t, nullptr, 0);
    if (n < 0) break;
    all.resize((size_t)n + 1);
    n = host_list(t, all.data(), all.size());
  } while (n < 0 && errno == ERANGE);
  if (n < 0) {
    fail(c, errno);
    return;
  }
  std::vector<char> seen;
  for (size_t at = 0; at < (size_t)n;) {
    size_t length = strnlen(all.data() + at, (size_t)n - at);
    if (!trusted(all.data() + at))
      seen.insert(seen.end(), all.data() + at, all.data() + at + length + 1);
    at += length + 1;
  }
  if (size == 0) {
    succeed(c, seen.size());
    return;
  }
  if (seen.size() > std::min(size, LIST_MAX)) {
    fail(c, size >= LIST_MAX ? E2BIG : ERANGE);
    return;
  }
  if (!seen.empty() && !guest_write(c, ea, seen.data(), seen.size())) {
    fail(c, EFAULT);
    return;
  }
  succeed(c, seen.size());
}

// setxattr, lsetxattr, fsetxattr (file, name, value, size, flags): creates
// or replaces an attribute (XATTR_CREATE: only a new one, XATTR_REPLACE:
// only an existing one).
void sys_setxattr(Call& c) {
  uint64_t ea = c.arg(2), size = c.arg(3), flags = c.arg(4);
  if (flags & ~(CREATE | REPLACE)) {
    fail(c, EINVAL);
    return;
  }
  char name[NAME_MAX_BYTES + 1];
  if (!read_name(c, c.arg(1), name)) return;
  if (size > VALUE_MAX) {
    fail(c, E2BIG);
    return;
  }
  std::vector<uint8_t> value(size);
  if (size && !guest_read(c, ea, value.data(), size)) {
    fail(c, EFAULT);
    return;
  }
  Target t;
  if (!find_target(c, named_by(c.number, 209), true, &t)) return;
  if (t.console || !may_change(name)) {
    refuse(c, t, EPERM);
    return;
  }
  host_result(c, host_set(t, name, value.data(), size, (int)flags));
}

// removexattr, lremovexattr, fremovexattr (file, name).
void sys_removexattr(Call& c) {
  char name[NAME_MAX_BYTES + 1];
  if (!read_name(c, c.arg(1), name)) return;
  Target t;
  if (!find_target(c, named_by(c.number, 218), true, &t)) return;
  if (t.console || !may_change(name)) {
    refuse(c, t, EPERM);
    return;
  }
  host_result(c, host_remove(t, name));
}

}  // namespace syscalls

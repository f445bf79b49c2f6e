// Emulated Linux system calls of standalone programs. In standalone mode the
// system-call instructions come here instead of raising the system-call
// interrupt: console descriptors go to the machine's console, descriptors the
// guest opened go to the host, and memory-management calls move the machine's
// bump pointer (the high-memory address).
//
// Host descriptors are guarded: the guest may act only on the descriptors it
// opened itself (and on 0 to 2), never on the simulator's own files, sockets
// or Tcl channels.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "exec/iop_desc.h"
#include "firmware/firmware.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "memory/translate.h"
#include "observe/triggers.h"
#include "exec/exec.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "processor/time_domain.h"
#include "registers/registers.h"

static constexpr unsigned IO_CHUNK = 4096;

// ---------------------------------------------------------------------------
// Descriptors the guest opened.

static std::set<int> guest_fds;

static bool guest_owns(int fd) { return guest_fds.count(fd) != 0; }

void Syscall_Close_Guest_Descriptors(void) {
  for (int fd : guest_fds) close(fd);
  guest_fds.clear();
}

// PowerPC Linux uses its own values for a few open flags; the others agree
// with the host's. Guest descriptors never leak into programs the simulator
// starts.
int Syscall_Translate_Open_Flags(uint64_t f) {
  int host = (int)(f & 03);  // access mode
  static const struct {
    uint64_t ppc;
    int host;
  } bits[] = {
      {0100, O_CREAT},       {0200, O_EXCL},        {0400, O_NOCTTY},    {01000, O_TRUNC},
      {02000, O_APPEND},     {04000, O_NONBLOCK},   {010000, O_DSYNC},   {020000, O_ASYNC},
      {040000, O_DIRECTORY}, {0100000, O_NOFOLLOW}, {0400000, O_DIRECT}, {01000000, O_NOATIME},
      {04000000, O_SYNC},    {010000000, O_PATH},
  };
  for (const auto& b : bits)
    if (f & b.ppc) host |= b.host;
  return host | O_CLOEXEC;
}

// ---------------------------------------------------------------------------

static uint64_t gpr(IOPDesc* iop, int n) { return iGET_GPR(iop, n); }

// scv ends in binary 01, sc in 10.
static uint32_t word_of(IOPDesc* iop) { return iop->instbody; }

static void copy_from_guest(IOPDesc* iop, uint64_t ea, uint8_t* dst, unsigned length) {
  EA_copy_buffer_from_memory(iop, ea, dst, length);
}

static void copy_to_guest(IOPDesc* iop, uint64_t ea, const uint8_t* src, unsigned length) {
  EA_copy_buffer_to_memory(iop, ea, src, length);
}

static void read_path(IOPDesc* iop, uint64_t ea, char* path, unsigned size) {
  path[0] = 0;
  EA_copy_string_from_memory(iop, ea, path, size);
  path[size - 1] = 0;
}

// One field of a stat block, most significant byte first, through the data
// path with interrupts enabled and without byte reversal.
static void store_field(IOPDesc* iop, uint64_t ea, unsigned length, uint64_t value) {
  iop->data_axd = INITIAL_AXD;
  iop->data_axd.ea = ea;
  iop->data_axd.length = (int16_t)length;
  iop->data_axd.func = MMU_STORE;
  iop->data_axd.iop = iop;
  uint32_t status = EA_Write_Memory_Reg_Part1(iop, 1);
  EA_Write_Memory_Reg_Part2(iop, value, 1, status);
}

static void write_stat64(IOPDesc* iop, uint64_t ea, const struct stat* st, bool le) {
  auto sizes = [le](uint64_t v) { return le ? __builtin_bswap64(v) : v; };
  store_field(iop, ea + 0, 8, st->st_dev);
  store_field(iop, ea + 8, 8, st->st_ino);
  store_field(iop, ea + 16, 8, st->st_nlink);
  store_field(iop, ea + 24, 4, st->st_mode);
  store_field(iop, ea + 28, 4, st->st_uid);
  store_field(iop, ea + 32, 4, st->st_gid);
  store_field(iop, ea + 40, 8, st->st_rdev);
  store_field(iop, ea + 48, 8, sizes((uint64_t)st->st_size));
  store_field(iop, ea + 56, 8, sizes((uint64_t)st->st_blksize));
  store_field(iop, ea + 64, 8, sizes((uint64_t)st->st_blocks));
  store_field(iop, ea + 72, 8, (uint64_t)st->st_atime);
  store_field(iop, ea + 88, 8, (uint64_t)st->st_mtime);
  store_field(iop, ea + 104, 8, (uint64_t)st->st_ctime);
}

// The 64-bit Linux stat block (144 bytes) in the program's byte order.
static void write_kernel_stat(IOPDesc* iop, uint64_t ea, const struct stat* st, bool le) {
  auto put = [&](uint64_t offset, unsigned size, uint64_t v) {
    if (le) v = size == 8 ? __builtin_bswap64(v) : __builtin_bswap32((uint32_t)v);
    store_field(iop, ea + offset, size, v);
  };
  const uint64_t doublewords[] = {st->st_dev, st->st_ino, st->st_nlink};
  for (unsigned i = 0; i < 3; i++) put(8 * i, 8, doublewords[i]);
  put(24, 4, st->st_mode);
  put(28, 4, st->st_uid);
  put(32, 4, st->st_gid);
  put(36, 4, 0);
  const uint64_t rest[] = {st->st_rdev,
                           (uint64_t)st->st_size,
                           (uint64_t)st->st_blksize,
                           (uint64_t)st->st_blocks,
                           (uint64_t)st->st_atim.tv_sec,
                           (uint64_t)st->st_atim.tv_nsec,
                           (uint64_t)st->st_mtim.tv_sec,
                           (uint64_t)st->st_mtim.tv_nsec,
                           (uint64_t)st->st_ctim.tv_sec,
                           (uint64_t)st->st_ctim.tv_nsec,
                           0,
                           0,
                           0};
  for (unsigned i = 0; i < 13; i++) put(40 + 8 * i, 8, rest[i]);
}

static void write_stat32(IOPDesc* iop, uint64_t ea, const struct stat* st) {
  const uint64_t values[] = {st->st_dev,
                             st->st_ino,
                             st->st_nlink,
                             st->st_mode,
                             st->st_uid,
                             st->st_gid,
                             st->st_rdev,
                             (uint64_t)st->st_size,
                             (uint64_t)st->st_blksize,
                             (uint64_t)st->st_blocks};
  for (unsigned i = 0; i < 10; i++) store_field(iop, ea + 4 * i, 4, (uint32_t)values[i]);
  store_field(iop, ea + 40, 4, (uint32_t)st->st_atime);
  store_field(iop, ea + 48, 4, (uint32_t)st->st_mtime);
  store_field(iop, ea + 56, 4, (uint32_t)st->st_ctime);
}

static void write_statblock64(IOPDesc* iop, uint64_t ea, const struct stat* st) {
  store_field(iop, ea + 0, 2, (uint16_t)st->st_dev);
  store_field(iop, ea + 12, 4, 0);
  store_field(iop, ea + 16, 4, st->st_mode);
  store_field(iop, ea + 20, 4, (uint32_t)st->st_nlink);
  store_field(iop, ea + 24, 4, st->st_uid);
  store_field(iop, ea + 28, 4, st->st_gid);
  store_field(iop, ea + 32, 2, (uint16_t)st->st_rdev);
  store_field(iop, ea + 44, 8, (uint64_t)st->st_size);
  store_field(iop, ea + 52, 4, (uint32_t)st->st_blksize);
  store_field(iop, ea + 56, 4, (uint32_t)st->st_blocks);
  store_field(iop, ea + 64, 4, (uint32_t)st->st_atime);
  store_field(iop, ea + 72, 4, (uint32_t)st->st_mtime);
  store_field(iop, ea + 80, 4, (uint32_t)st->st_ctime);
  store_field(iop, ea + 88, 8, st->st_ino);
}

static bool address_in_memory(GenericMachine* M, uint64_t address) {
  const machine_config& c = M->mach_conf;
  uint64_t region = c.memory_region_id_shift < 64 ? address >> c.memory_region_id_shift : 0;
  if (region >= c.num_of_memory_regions || region >= MAX_NUMBER_OF_MEMORY_REGIONS) return false;
  return address >= c.memory_regions[region].start && address <= c.memory_regions[region].end;
}

static void console_write(ConsoleDevice* console, const uint8_t* bytes, uint64_t n) {
  Console_Write_Bytes(console, bytes, n);
}

static const char uname_fields[5][65] = {"Linux", "localhost", "4.4.0", "Pelko-System", "ppc"};

static void check_table_once(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < NUM_SYSCALL_INFO - 1; i++)
      if (syscall_info[i].number != (uint64_t)i)
        sim_do_error(__FILE__, __LINE__, "syscall_info tables id (%d) differs from index(%d)",
                     (int)syscall_info[i].number, i);
  });
}

// ---------------------------------------------------------------------------
// The handlers, one per call number.

namespace {

// One system call being served: the instruction, the caller's mode, the
// number and its arguments. Argument n is GPR3 + n, read when first asked for
// (reads fire the register's triggers).
struct Call {
  IOPDesc* iop;
  ThreadState* T;
  GenericMachine* M;
  ConsoleDevice* console;
  uint32_t number;
  bool le;
  bool sf;
  bool vectored;  // scv: errors come back as negative numbers, CR0 untouched
  uint64_t args[6] = {};
  unsigned read_mask = 0;

  uint64_t arg(int n) {
    if (!(read_mask & (1u << n))) {
      args[n] = gpr(iop, 3 + n);
      read_mask |= 1u << n;
    }
    return args[n];
  }
};

// Results as the Linux system-call interface gives them: after sc, CR0[SO]
// clear and the value in GPR3 on success, CR0[SO] set and the positive error
// number in GPR3 on failure; after scv, the value or the negated error number.
constexpr uint32_t CR_SO = 0x1;

void set_summary_overflow(Call& c, bool on) {
  uint32_t cr0 = (c.T->_CR.value >> 28) & 0xF;
  SET_CR_Field(c.iop, 0, on ? (cr0 | CR_SO) : (cr0 & ~CR_SO));
}

void succeed(Call& c, uint64_t value) {
  SET_GPR(c.iop, 3, value);
  if (!c.vectored) set_summary_overflow(c, false);
}

void fail(Call& c, int error) {
  SET_GPR(c.iop, 3, c.vectored ? (uint64_t) - (int64_t)error : (uint64_t)error);
  if (!c.vectored) set_summary_overflow(c, true);
}

// A host call's result: a negative result fails with the host's errno.
void host_result(Call& c, int64_t result) {
  if (result < 0)
    fail(c, errno);
  else
    succeed(c, (uint64_t)result);
}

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

// Descriptors 0 to 2 reach the host's own standard streams when the machine
// asks for it, else 1 and 2 are the machine's console.
bool console_descriptor(Call& c, int fd) { return !c.M->standalone_stdio && (fd == 1 || fd == 2); }
bool host_descriptor(Call& c, int fd) {
  return guest_owns(fd) || fd == 0 || (c.M->standalone_stdio && (fd == 1 || fd == 2));
}

// Copies `length` guest bytes from `ea` to the console or a host descriptor,
// in pieces; the count written, or -1 with errno from the host.
int64_t write_out(Call& c, int fd, uint64_t ea, uint64_t length) {
  uint8_t buffer[IO_CHUNK];
  uint64_t done = 0;
  while (done < length) {
    unsigned piece = (unsigned)std::min<uint64_t>(length - done, IO_CHUNK);
    copy_from_guest(c.iop, ea + done, buffer, piece);
    if (console_descriptor(c, fd)) {
      if (c.console) console_write(c.console, buffer, piece);
    } else {
      int64_t n = host_write_all(fd, buffer, piece);
      if (n < 0) return done ? (int64_t)done : -1;
      if ((unsigned)n < piece) return (int64_t)(done + (uint64_t)n);
    }
    done += piece;
  }
  return (int64_t)done;
}

// exit and exit_group: the program's status is what a parent sees.
void sys_exit(Call& c) {
  Machine_Program_Exited(c.M, (int)c.arg(0));
  succeed(c, 0);
}

void sys_read(Call& c) {
  int fd = (int32_t)c.arg(0);
  int64_t count = (int64_t)c.arg(2);
  if (console_descriptor(c, fd)) {
    int32_t n = (int32_t)c.arg(2);
    if (n > (int32_t)IO_CHUNK) n = IO_CHUNK;
    if (n < 0) {
      fail(c, EINVAL);
      return;
    }
    if (c.console && n >= 1) {
      std::vector<uint8_t> buffer((size_t)n);
      for (int32_t i = 0; i < n; i++) buffer[(size_t)i] = (uint8_t)Console_Read(c.console);
      copy_to_guest(c.iop, c.arg(1), buffer.data(), (unsigned)n);
    }
    succeed(c, (uint64_t)(int64_t)n);
    return;
  }
  if (!host_descriptor(c, fd)) {
    fail(c, EBADF);
    return;
  }
  if (count < 0) {
    fail(c, EINVAL);
    return;
  }
  // Copy only what the host delivered; larger counts are read in pieces.
  uint8_t buffer[IO_CHUNK];
  int64_t total = 0;
  while (total < count) {
    size_t want = (size_t)std::min<int64_t>(count - total, IO_CHUNK);
    ssize_t got = read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (total == 0) total = -1;
      break;
    }
    if (got == 0) break;
    copy_to_guest(c.iop, c.arg(1) + (uint64_t)total, buffer, (unsigned)got);
    total += got;
    if ((size_t)got < want) break;
  }
  host_result(c, total);
}

void sys_write(Call& c) {
  int fd = (int32_t)c.arg(0);
  if (!console_descriptor(c, fd) && !host_descriptor(c, fd)) {
    fail(c, EBADF);
    return;
  }
  // Counts are taken as signed 32-bit numbers, as the console path always did.
  int64_t n = (int32_t)c.arg(2);
  if (n < 0) {
    fail(c, EINVAL);
    return;
  }
  host_result(c, write_out(c, fd, c.arg(1), (uint64_t)n));
}

// Opens a host file for the guest: `dir` is the host descriptor that a
// relative path starts from (AT_FDCWD for the working directory).
void open_for_guest(Call& c, int dir, uint64_t path_ea, uint64_t flags) {
  char path[IO_CHUNK];
  read_path(c.iop, path_ea, path, sizeof path);
  if (strcmp(path, "/dev/tty") == 0) {
    sim_do_warning(WARN_SERIOUS,
                   "1: SYSCALL -- open(\"%s\", 0%o) call unsupported, returning 1 (stdout)", path,
                   (unsigned)flags);
    succeed(c, 1);
    return;
  }
  if (strcmp(path, "/etc/ld.so.cache") == 0) {
    sim_do_warning(WARN_SERIOUS, "1: SYSCALL -- open(\"%s\", 0%o) ld.so.cache unsupported", path,
                   (unsigned)flags);
    fail(c, ENOENT);
    return;
  }
  std::string host_path = path;
  if (standalone_libpath[0] && strncmp(path, "/lib64/", 7) == 0) {
    const char* last = strrchr(path, '/');
    host_path = std::string(standalone_libpath) + "/" + (last ? last + 1 : path);
  }
  int fd = openat(dir, host_path.c_str(), Syscall_Translate_Open_Flags(flags), 0644);
  if (fd >= 0) guest_fds.insert(fd);
  host_result(c, fd);
}

void sys_open(Call& c) { open_for_guest(c, AT_FDCWD, c.arg(0), c.arg(1)); }

// openat: today's C libraries open files this way. The directory is the
// working directory (AT_FDCWD, -100) or a descriptor the guest opened.
void sys_openat(Call& c) {
  int dir = (int32_t)c.arg(0);
  if (dir != AT_FDCWD && !guest_owns(dir)) {
    fail(c, EBADF);
    return;
  }
  open_for_guest(c, dir, c.arg(1), c.arg(2));
}

void sys_close(Call& c) {
  int fd = (int32_t)c.arg(0);
  if (fd >= 0 && fd <= 2) {
    succeed(c, 0);  // the simulator's own standard streams stay open
  } else if (guest_owns(fd)) {
    guest_fds.erase(fd);
    host_result(c, close(fd));
  } else {
    fail(c, EBADF);
  }
}

void sys_identity(Call& c) { succeed(c, 1); }

// access: the path is read and not looked up; the answer is "no such file".
void sys_access(Call& c) {
  char path[IO_CHUNK];
  read_path(c.iop, c.arg(0), path, sizeof path);
  fail(c, ENOENT);
}

void sys_brk(Call& c) {
  uint64_t address = c.arg(0);
  if (address == 0) {
    succeed(c, c.M->LoaderHighMem);
  } else if (!address_in_memory(c.M, address)) {
    // A refused break answers the current one, as Linux does: a C library
    // compares the answer with the address it asked for, and would take -1
    // for a successful move to the top of the address space.
    succeed(c, c.M->LoaderHighMem);
  } else {
    if (address > c.M->LoaderHighMem) c.M->LoaderHighMem = address;
    succeed(c, address);
  }
}

void sys_zero(Call& c) { succeed(c, 0); }

// gettimeofday, exactly from the processor's cycle count; GPR3 stays as it was.
void sys_gettimeofday(Call& c) {
  ProcessorState* P = c.T->processor;
  time_domain* td = P->cpu_time_domain;
  uint64_t cycles = GenericMachine__Current_Cycles(c.M, td);
  uint64_t f = td && td->fs ? evaluate_frequency_ratio(td->fs) : 0;
  uint64_t s = 0, u = 0;
  if (f) {
    s = cycles / f;
    u = (uint64_t)(((unsigned __int128)(cycles - s * f) * 1000000u) / f);
  }
  unsigned width = c.sf ? 8 : 4;
  Write_Mapped_Memory_Reg(c.T->memclient, c.arg(0), (int)width, s, 0, 0);
  Write_Mapped_Memory_Reg(c.T->memclient, c.arg(0) + width, (int)width, u, 0, 0);
  if (!c.vectored) set_summary_overflow(c, false);
}

void sys_readlink(Call& c) {
  char path[IO_CHUNK];
  read_path(c.iop, c.arg(0), path, sizeof path);
  if (strcmp(path, "/proc/self/exe") == 0) {
    static const char exe[] = "/exename";
    copy_to_guest(c.iop, c.arg(1), reinterpret_cast<const uint8_t*>(exe), sizeof exe);
    succeed(c, 8);
  } else {
    fail(c, ENOENT);
    sim_do_error(__FILE__, __LINE__, "SYSCALL: readlink cannot handle path != %s yet.",
                 "/proc/self/exe");
  }
}

// mmap; the protection (GPR5) is not modelled.
void sys_mmap(Call& c) {
  uint64_t length = c.arg(1), flags = c.arg(3), offset = c.arg(5);
  int fd = (int32_t)c.arg(4);
  if (offset & 0xFFFF) {
    fail(c, EINVAL);
    return;
  }
  bool anonymous = flags & 0x20;
  if (!anonymous && !guest_owns(fd)) {
    fail(c, EBADF);
    return;
  }
  uint64_t address = c.arg(0);
  if (!(flags & 0x10)) {
    address = c.M->LoaderHighMem;
    c.M->LoaderHighMem += length;
  }
  if (anonymous) {
    succeed(c, address);
    return;
  }
  int dup_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (dup_fd < 0 || lseek(dup_fd, (off_t)offset, SEEK_SET) < 0) {
    int error = errno;
    if (dup_fd >= 0) close(dup_fd);
    fail(c, error);
    return;
  }
  uint8_t buffer[IO_CHUNK];
  uint64_t mapped = 0;
  int error = 0;
  while (mapped < length) {
    size_t want = (size_t)std::min<uint64_t>(length - mapped, IO_CHUNK);
    ssize_t got = read(dup_fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) {
      sim_do_warning(WARN_NORMAL, "Reached end of file. size_mapped = 0x%016lX ",
                     (unsigned long)(length - mapped));
      break;
    }
    copy_to_guest(c.iop, address + mapped, buffer, (unsigned)got);
    mapped += (uint64_t)got;
  }
  close(dup_fd);
  if (error)
    fail(c, error);
  else
    succeed(c, address);
}

// stat and stat64: the path is read and not used; the block is all zeros.
void sys_stat(Call& c) {
  char path[1024];
  PA_read_string_NoEffect(c.iop, c.arg(0), path, sizeof path, c.arg(0));
  struct stat zero;
  memset(&zero, 0, sizeof zero);
  if (c.number == 106)
    write_stat64(c.iop, c.arg(1), &zero, false);
  else
    write_statblock64(c.iop, c.arg(1), &zero);
  succeed(c, 0);
}

// fstat and fstat64.
void sys_fstat(Call& c) {
  int fd = (int32_t)c.arg(0);
  struct stat st;
  if (fd > 2 && !guest_owns(fd)) {
    fail(c, EBADF);
    return;
  }
  if (fstat(fd, &st) != 0) {
    fail(c, errno);
    return;
  }
  if (c.number == 197)
    write_statblock64(c.iop, c.arg(1), &st);
  else if (c.sf)
    write_stat64(c.iop, c.arg(1), &st, c.le);
  else
    write_stat32(c.iop, c.arg(1), &st);
  succeed(c, 0);
}

// newfstatat: the C library asks it about its standard streams (to choose
// their buffering) and about files. An empty path with AT_EMPTY_PATH is the
// descriptor itself; other paths are looked up on the host, relative to the
// working directory or to a descriptor the program opened. The block is
// written in the program's byte order throughout.
void sys_newfstatat(Call& c) {
  int dir = (int32_t)c.arg(0);
  int flags = (int32_t)c.arg(3);
  char path[IO_CHUNK];
  read_path(c.iop, c.arg(1), path, sizeof path);
  struct stat st;
  int rc;
  if (path[0] == 0 && (flags & AT_EMPTY_PATH)) {
    if (dir < 0 || (dir > 2 && !guest_owns(dir))) {
      fail(c, EBADF);
      return;
    }
    rc = fstat(dir, &st);
  } else {
    if (path[0] != '/' && dir != AT_FDCWD && !guest_owns(dir)) {
      fail(c, EBADF);
      return;
    }
    rc = fstatat(dir, path, &st, flags & AT_SYMLINK_NOFOLLOW);
  }
  if (rc != 0) {
    fail(c, errno);
    return;
  }
  write_kernel_stat(c.iop, c.arg(2), &st, c.le);
  succeed(c, 0);
}

void sys_uname(Call& c) {
  copy_to_guest(c.iop, c.arg(0), reinterpret_cast<const uint8_t*>(uname_fields),
                sizeof uname_fields);
  succeed(c, 0);
}

// writev: entries of 16 bytes (base, length) in the thread's byte order.
void sys_writev(Call& c) {
  int fd = (int32_t)c.arg(0);
  if (!console_descriptor(c, fd) && !host_descriptor(c, fd)) {
    fail(c, EBADF);
    return;
  }
  int32_t count = (int32_t)c.arg(2);
  if (count < 0) {
    fail(c, EINVAL);
    return;
  }
  // The console path writes nothing without a console, as it always did.
  if (console_descriptor(c, fd) && !c.console) count = 0;
  uint64_t total = 0;
  for (int32_t i = 0; i < count; i++) {
    uint8_t entry[16];
    copy_from_guest(c.iop, c.arg(1) + 16 * (uint64_t)i, entry, 16);
    uint64_t base = 0, length = 0;
    for (int b = 0; b < 8; b++) {
      base = c.le ? base | ((uint64_t)entry[b] << (8 * b)) : (base << 8) | entry[b];
      length = c.le ? length | ((uint64_t)entry[8 + b] << (8 * b)) : (length << 8) | entry[8 + b];
    }
    int64_t n = write_out(c, fd, base, length);
    if (n < 0) {
      if (total == 0) {
        fail(c, errno);
        return;
      }
      break;
    }
    total += (uint64_t)n;
    if ((uint64_t)n < length) break;
  }
  succeed(c, total);
}

// Every other number fails with ENOSYS, as Linux answers a call it does not
// have; the first call of each number is reported.
void sys_unsupported(Call& c) {
  static std::set<uint32_t> reported;
  if (reported.insert(c.number).second) {
    if (c.number < NUM_SYSCALL_INFO - 1)
      sim_print_warning(WARN_NORMAL, "1: Unsupported system call %ld - %s", (long)c.number,
                        syscall_info[c.number].name);
    else
      sim_print_warning(WARN_NORMAL, "2: Unsupported system call %ld", (long)c.number);
  }
  fail(c, ENOSYS);
}

typedef void (*Syscall_Handler)(Call& c);

struct Served_Call {
  uint32_t number;
  Syscall_Handler handler;
};

// The served calls by number; every other number is unsupported.
constexpr Served_Call served_calls[] = {
    {1, sys_exit},   {3, sys_read},          {4, sys_write},        {5, sys_open},
    {6, sys_close},  {20, sys_identity},     {24, sys_identity},    {33, sys_access},
    {45, sys_brk},   {47, sys_identity},     {49, sys_identity},    {50, sys_identity},
    {54, sys_zero},  {78, sys_gettimeofday}, {85, sys_readlink},    {90, sys_mmap},
    {91, sys_zero},  {106, sys_stat},        {108, sys_fstat},      {122, sys_uname},
    {125, sys_zero}, {146, sys_writev},      {195, sys_stat},       {197, sys_fstat},
    {234, sys_exit}, {286, sys_openat},      {291, sys_newfstatat},
};

struct Handler_Table {
  Syscall_Handler by_number[NUM_SYSCALL_INFO];
};

constexpr Handler_Table build_handler_table() {
  Handler_Table t{};
  for (Syscall_Handler& h : t.by_number) h = sys_unsupported;
  for (const Served_Call& s : served_calls) t.by_number[s.number] = s.handler;
  return t;
}
constexpr Handler_Table handler_table = build_handler_table();

Syscall_Handler handler_of(uint32_t number) {
  return number < NUM_SYSCALL_INFO ? handler_table.by_number[number] : sys_unsupported;
}

}  // namespace

void HandleSystemCall(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  uint64_t msr = iGET_MSR(iop);
  check_table_once();
  uint64_t number = gpr(iop, 0);
  Thread_sync_time(T, "system-call");
  if (Trigger_Syscall__Check(M, T, (int32_t)number) != 0) return;

  Call c{iop,
         T,
         M,
         Get_Console(M),
         (uint32_t)number,
         (msr & MSR_LE) != 0,
         (msr & MSR_SF) != 0,
         (word_of(iop) & 3) == 1};
  for (int i = 0; i < 3; i++) c.arg(i);
  handler_of(c.number)(c);
}

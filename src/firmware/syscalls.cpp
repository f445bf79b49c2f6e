// Emulated Linux system calls of standalone programs. In standalone mode the
// system-call instructions come here instead of raising the system-call
// interrupt. A loaded program is one process: its descriptors (the machine's
// console, or host descriptors it opened), its address space (a heap and
// mappings in the machine's memory), its signals and identity. The handlers
// live in syscall_memory.cpp, syscall_files.cpp, syscall_time.cpp and
// syscall_process.cpp; this file holds the dispatch, the results, the
// process records and the checked guest-memory accesses.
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
#include <memory>
#include <mutex>
#include <set>

#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "firmware/firmware.h"
#include "firmware/syscall_internal.h"
#include "fixedpoint/semantics.h"
#include "foundation/messages.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "memory/translate.h"
#include "observe/triggers.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace syscalls {

uint64_t Call::arg(int n) {
  if (!(read_mask & (1u << n))) {
    args[n] = iGET_GPR(iop, 3 + n);
    // A 32-bit program's arguments are the low words of its registers,
    // whatever the high words hold, as Linux takes them.
    if (!sf) args[n] &= 0xFFFFFFFFull;
    read_mask |= 1u << n;
  }
  return args[n];
}

uint64_t Call::resume_pc() const {
  if (pc_set) return new_pc;
  if (between) return T->_PC.value;
  uint64_t pc = T->_PC.value + iop->length;
  return sf ? pc : pc & 0xFFFFFFFFull;
}

// Results as the Linux system-call interface gives them: after sc, CR0[SO]
// clear and the value in GPR3 on success, CR0[SO] set and the positive error
// number in GPR3 on failure; after scv, the value or the negated error number.
constexpr uint32_t CR_SO = 0x1;

static void set_summary_overflow(Call& c, bool on) {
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

void host_result(Call& c, int64_t result) {
  if (result < 0)
    fail(c, errno);
  else
    succeed(c, (uint64_t)result);
}

static const char* name_of(uint64_t number) {
  return number < (uint64_t)NUM_SYSCALL_INFO ? syscall_info[number].name : nullptr;
}

void warn_once(Call& c, const char* variant) {
  static std::set<std::string> reported;
  std::string key = std::to_string(c.number) + (variant ? variant : "");
  if (!reported.insert(key).second) return;
  const char* name = name_of(c.number);
  if (name && variant)
    sim_print_warning(WARN_NORMAL, "1: Unsupported system call %ld - %s (%s)", (long)c.number, name,
                      variant);
  else if (name)
    sim_print_warning(WARN_NORMAL, "1: Unsupported system call %ld - %s", (long)c.number, name);
  else
    sim_print_warning(WARN_NORMAL, "2: Unsupported system call %ld", (long)c.number);
}

// ---------------------------------------------------------------------------
// Guest memory.

static bool in_memory(GenericMachine* M, uint64_t address) {
  const machine_config& m = M->mach_conf;
  uint64_t region = m.memory_region_id_shift < 64 ? address >> m.memory_region_id_shift : 0;
  if (region >= m.num_of_memory_regions || region >= MAX_NUMBER_OF_MEMORY_REGIONS) return false;
  return address >= m.memory_regions[region].start && address <= m.memory_regions[region].end;
}

// Memory the program may name in a call: the machine's memory regions, and
// its image wherever the loader placed it (a machine whose memory ends below
// the image runs it from the memory map's catch-all pages).
static bool reachable(Call& c, uint64_t pa, uint64_t last) {
  if (in_memory(c.M, pa) && in_memory(c.M, last)) return true;
  return pa >= c.p->image_start && last < c.p->brk_start;
}

// Each page of the range must translate, as the program's own access would
// (a load, or a store for `write`), to memory the program may name: a page
// the program has not mapped, or mapped without that access, does not.
bool guest_can(Call& c, uint64_t ea, uint64_t length, bool write) {
  if (length == 0) return true;
  uint64_t last = ea + length - 1;
  if (last < ea) return false;
  for (uint64_t page = ea & ~(uint64_t)(PAGE - 1);; page += PAGE) {
    uint64_t from = std::max(page, ea), to = std::min(page + PAGE - 1, last);
    AXD a = INITIAL_AXD;
    a.ea = from;
    a.length = 1;
    a.func = write ? MMU_STORE : MMU_LOAD;
    a.iop = c.iop;
    if (PPC_MMU_AddressTranslate(ADRX_NOSIDE | ADRX_NOEXCEPTION, c.iop, &a) != MMU_SUCCESS)
      return false;
    if (!reachable(c, a.pa, a.pa + (to - from))) return false;
    if (page + PAGE - 1 >= last) return true;
  }
}

bool guest_read(Call& c, uint64_t ea, void* dst, uint64_t length) {
  if (!guest_can(c, ea, length)) return false;
  auto* out = static_cast<uint8_t*>(dst);
  for (uint64_t done = 0; done < length;) {
    unsigned piece = (unsigned)std::min<uint64_t>(length - done, 1u << 20);
    if (!EA_copy_buffer_from_memory(c.iop, ea + done, out + done, piece)) return false;
    done += piece;
  }
  return true;
}

bool guest_signal_set(Call& c, uint64_t ea, uint64_t size, uint64_t* set) {
  if (size != 8) {
    fail(c, EINVAL);
    return false;
  }
  uint8_t bytes[8];
  if (!guest_read(c, ea, bytes, 8)) {
    fail(c, EFAULT);
    return false;
  }
  *set = from_guest_set(c, bytes) & ~((1ull << 8) | (1ull << 18));  // SIGKILL, SIGSTOP
  return true;
}

bool guest_write(Call& c, uint64_t ea, const void* src, uint64_t length) {
  if (!guest_can(c, ea, length, true)) return false;
  auto* in = static_cast<const uint8_t*>(src);
  for (uint64_t done = 0; done < length;) {
    unsigned piece = (unsigned)std::min<uint64_t>(length - done, 1u << 20);
    if (!EA_copy_buffer_to_memory(c.iop, ea + done, in + done, piece)) return false;
    done += piece;
  }
  return true;
}

bool guest_zero(Call& c, uint64_t ea, uint64_t length) {
  if (!guest_can(c, ea, length, true)) return false;
  static const uint8_t zeros[PAGE] = {};
  uint64_t end = ea + length;
  while (ea < end) {
    uint64_t page_end = (ea & ~(uint64_t)(PAGE - 1)) + PAGE;
    if ((ea & (PAGE - 1)) == 0 && page_end <= end) {
      uint64_t pages = std::min<uint64_t>((end - ea) / PAGE, 1u << 16);
      if (EA_zero_page_exception(c.T, ea, (int)pages, 0) != (int)pages) return false;
      ea += pages * PAGE;
    } else {
      unsigned piece = (unsigned)(std::min(end, page_end) - ea);
      if (!EA_copy_buffer_to_memory(c.iop, ea, zeros, piece)) return false;
      ea += piece;
    }
  }
  return true;
}

int guest_string(Call& c, uint64_t ea, char* dst, unsigned size) {
  // A few dozen bytes at a time, never past the end of a page: a path costs
  // a translation or two instead of one per byte, and a page that cannot be
  // read holds the first byte that cannot.
  constexpr unsigned STEP = 64;
  for (unsigned i = 0; i < size;) {
    uint64_t at = ea + i;
    unsigned piece =
        (unsigned)std::min<uint64_t>(std::min<uint64_t>(size - i, STEP), PAGE - (at & (PAGE - 1)));
    if (!guest_read(c, at, dst + i, piece)) return EFAULT;
    if (memchr(dst + i, 0, piece)) return 0;
    i += piece;
  }
  dst[size - 1] = 0;
  return ENAMETOOLONG;
}

uint64_t from_guest(const Call& c, const uint8_t* bytes, unsigned size) {
  uint64_t v = 0;
  for (unsigned i = 0; i < size; i++)
    v = c.le ? v | ((uint64_t)bytes[i] << (8 * i)) : (v << 8) | bytes[i];
  return v;
}

void to_guest(const Call& c, uint8_t* bytes, unsigned size, uint64_t value) {
  for (unsigned i = 0; i < size; i++) bytes[c.le ? i : size - 1 - i] = (uint8_t)(value >> (8 * i));
}

uint64_t from_guest_set(const Call& c, const uint8_t* bytes) {
  if (c.sf) return from_guest(c, bytes, 8);
  return from_guest(c, bytes, 4) | from_guest(c, bytes + 4, 4) << 32;
}

void to_guest_set(const Call& c, uint8_t* bytes, uint64_t set) {
  if (c.sf) {
    to_guest(c, bytes, 8, set);
  } else {
    to_guest(c, bytes, 4, set & 0xffffffffu);
    to_guest(c, bytes + 4, 4, set >> 32);
  }
}

bool read_block(Call& c, uint64_t ea, Guest_Block& block) {
  return guest_read(c, ea, block.bytes.data(), block.bytes.size());
}

// ---------------------------------------------------------------------------
// Processes, one per machine that runs a standalone program.

static std::map<GenericMachine*, std::unique_ptr<Process>> processes;

Guest_Fd* guest_fd(Call& c, int fd) {
  if (fd < 0 || (size_t)fd >= c.p->fds.size()) return nullptr;
  Guest_Fd& f = c.p->fds[(size_t)fd];
  return f.kind == Guest_Fd::NONE ? nullptr : &f;
}

void close_all(Process& p) {
  for (Guest_Fd& f : p.fds)
    if (f.kind == Guest_Fd::HOST && f.owned) close(f.host);
  p.fds.clear();
  shared_forget(p);
  if (p.cwd >= 0) close(p.cwd);
  p.cwd = -1;
}

// The process of a freshly loaded program: descriptors 0 to 2, the address
// space plan from the image and the stack, signals at their defaults.
static void start_process(Process& p, GenericMachine* M, ThreadState* T) {
  close_all(p);
  // What the machine's last program stored in its heap and mappings is still
  // there: that memory is not fresh for the next one (a reload), which must
  // find it zeroed when it is handed out.
  const bool ran = p.map_top != 0;
  const uint64_t last_brk_high = p.brk_high, last_used_low = p.map_used_low,
                 last_map_top = p.map_top;
  p = Process{};
  p.serial = M->standalone_image.serial;
  p.fds.resize(3);
  for (int fd = 0; fd < 3; fd++) {
    Guest_Fd& f = p.fds[(size_t)fd];
    if (fd == 0 || M->standalone_stdio) {
      f.kind = Guest_Fd::HOST;
      f.host = fd;
    } else {
      f.kind = Guest_Fd::CONSOLE;
    }
  }
  const Standalone_Image& image = M->standalone_image;
  p.brk_start = p.brk_high = M->LoaderHighMem;
  p.image_start = M->ObjectStart == ~0ull ? p.brk_start : M->ObjectStart;
  // The stack's memory region ends the address space; its top 8 MiB are the
  // stack's, and mappings go below them.
  uint64_t top = image.stack_top;
  const machine_config& m = M->mach_conf;
  for (uint32_t r = 0; r < m.num_of_memory_regions && r < MAX_NUMBER_OF_MEMORY_REGIONS; r++)
    if (top >= m.memory_regions[r].start && top <= m.memory_regions[r].end)
      top = m.memory_regions[r].end + 1;
  p.memory_top = top;
  uint64_t below_stack = top > STACK_RESERVE ? (top - STACK_RESERVE) & ~(uint64_t)(PAGE - 1) : 0;
  uint64_t heap_start = (p.brk_start + PAGE - 1) & ~(uint64_t)(PAGE - 1);
  if (below_stack >= heap_start || image.dynamic) {
    p.map_top = std::max(below_stack, heap_start);
  } else {
    // No room above the image: mappings go below it (and below the stack's
    // reserve), above the first 64 KiB as on Linux. A dynamic program keeps
    // its linker low, so it keeps the plan above.
    p.map_top = std::max(LOW_RESERVE, std::min(below_stack, p.image_start & ~(uint64_t)(PAGE - 1)));
    p.map_floor = LOW_RESERVE;
  }
  p.map_used_low = p.map_top;
  if (ran) {
    p.brk_high = std::max(p.brk_high, last_brk_high);
    if (last_used_low < last_map_top) p.map_used_low = std::min(p.map_used_low, last_used_low);
  }
  start_pages(p, M, T);
  mode_t host_mask = ::umask(022);
  ::umask(host_mask);
  p.umask = host_mask;
  start_threads(p);
  start_timers(p);
  p.random_state = 0x5175656e64616c6full;  // a fixed seed: runs repeat
  for (Resource_Limit& l : p.limits) l = {~0ull, ~0ull};
  p.limits[3] = {STACK_RESERVE, ~0ull};                                  // RLIMIT_STACK
  p.limits[7] = {(uint64_t)MAX_DESCRIPTORS, (uint64_t)MAX_DESCRIPTORS};  // RLIMIT_NOFILE
  p.limits[4] = {0, ~0ull};                                              // RLIMIT_CORE
  const char* base = strrchr(image.path, '/');
  strncpy(p.name, base ? base + 1 : image.path, sizeof p.name - 1);
}

static Process& process_of(GenericMachine* M, ThreadState* T) {
  std::unique_ptr<Process>& p = processes[M];
  if (!p) p = std::make_unique<Process>();
  if (p->serial != M->standalone_image.serial || p->fds.empty()) start_process(*p, M, T);
  return *p;
}

Process* loaded_process(GenericMachine* M) {
  auto it = processes.find(M);
  if (it == processes.end() || it->second->serial != M->standalone_image.serial ||
      it->second->fds.empty())
    return nullptr;
  return it->second.get();
}

void end_program(Call& c, int status) {
  slices_end(*c.p);
  Machine_Program_Exited(c.M, status);
}

}  // namespace syscalls

using namespace syscalls;

void Syscall_Close_Guest_Descriptors(void) {
  for (auto& entry : processes) close_all(*entry.second);
  processes.clear();
}

// PowerPC Linux uses its own values for a few open flags; the others agree
// with the host's. Guest descriptors never leak into programs the simulator
// starts.
static const struct {
  uint64_t ppc;
  int host;
} open_flag_bits[] = {
    {0100, O_CREAT},
    {0200, O_EXCL},
    {0400, O_NOCTTY},
    {01000, O_TRUNC},
    {02000, O_APPEND},
    {04000, O_NONBLOCK},
    {010000, O_DSYNC},
    {020000, O_ASYNC},
    {040000, O_DIRECTORY},
    {0100000, O_NOFOLLOW},
    {0400000, O_DIRECT},
    {01000000, O_NOATIME},
    {04000000, O_SYNC},
    {010000000, O_PATH},
    // The kernel's own bit of O_TMPFILE (the C library's name for it holds
    // O_DIRECTORY too, which the program gives with it).
    {020000000, 020000000},
};

int Syscall_Translate_Open_Flags(uint64_t f) {
  int host = (int)(f & 03);  // access mode
  for (const auto& b : open_flag_bits)
    if (f & b.ppc) host |= b.host;
  return host | O_CLOEXEC;
}

uint64_t Syscall_Guest_Open_Flags(int host) {
  uint64_t f = (uint64_t)(host & 03);
  for (const auto& b : open_flag_bits)
    if ((host & b.host) == b.host && b.host != O_SYNC) f |= b.ppc;
  if ((host & O_SYNC) == O_SYNC) f |= 04000000 | 010000;
  return f;
}

static void check_table_once(void) {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < NUM_SYSCALL_INFO; i++)
      if (syscall_info[i].number != (uint64_t)i)
        sim_do_error(__FILE__, __LINE__, "syscall_info tables id (%d) differs from index(%d)",
                     (int)syscall_info[i].number, i);
  });
}

namespace {

// Every other number fails with ENOSYS, as Linux answers a call it does not
// have; the first call of each number is reported.
void sys_unsupported(Call& c) {
  warn_once(c, nullptr);
  fail(c, ENOSYS);
}

struct Served_Call {
  uint32_t number;
  Syscall_Handler handler;
};

// The served calls by number; every other number is unsupported.
constexpr Served_Call served_calls[] = {
    {1, sys_exit},
    {2, sys_fork},  // fork
    {3, sys_read},
    {4, sys_write},
    {5, sys_open},
    {6, sys_close},
    {7, sys_wait},  // waitpid
    {8, sys_creat},
    {9, sys_link},
    {10, sys_unlink},
    {11, sys_execve},  // execve
    {12, sys_chdir},
    {13, sys_time},
    {14, sys_mknod},
    {15, sys_chmod},
    {16, sys_chown},  // lchown
    {19, sys_lseek},
    {20, sys_identity},  // getpid
    {23, sys_setid},     // setuid
    {24, sys_identity},  // getuid
    {27, sys_alarm},
    {29, sys_pause},
    {33, sys_access},
    {36, sys_sync},
    {37, sys_kill},
    {38, sys_rename},
    {39, sys_mkdir},
    {40, sys_rmdir},
    {41, sys_dup},
    {42, sys_pipe},
    {43, sys_times},
    {45, sys_brk},
    {46, sys_setid},       // setgid
    {47, sys_identity},    // getgid
    {49, sys_identity},    // geteuid
    {50, sys_identity},    // getegid
    {51, sys_privileged},  // acct
    {54, sys_ioctl},
    {55, sys_fcntl},
    {57, sys_setpgid},
    {60, sys_umask},
    {61, sys_privileged},  // chroot
    {63, sys_dup2},
    {64, sys_getppid},
    {65, sys_identity},  // getpgrp
    {66, sys_setsid},
    {70, sys_setreid},     // setreuid
    {71, sys_setreid},     // setregid
    {74, sys_privileged},  // sethostname
    {75, sys_setrlimit},
    {76, sys_getrlimit},
    {77, sys_getrusage},
    {78, sys_gettimeofday},
    {79, sys_set_time},  // settimeofday
    {80, sys_getgroups},
    {81, sys_setgroups},
    {83, sys_symlink},
    {85, sys_readlink},
    {90, sys_mmap},
    {91, sys_munmap},
    {92, sys_truncate},
    {93, sys_ftruncate},
    {94, sys_fchmod},
    {95, sys_fchown},
    {96, sys_priority},  // getpriority
    {97, sys_priority},  // setpriority
    {99, sys_statfs},
    {100, sys_statfs},      // fstatfs
    {103, sys_privileged},  // syslog
    {104, sys_setitimer},
    {105, sys_getitimer},
    {106, sys_stat},
    {107, sys_stat},  // lstat
    {108, sys_fstat},
    {111, sys_privileged},  // vhangup
    {114, sys_wait},        // wait4
    {116, sys_sysinfo},
    {118, sys_fsync},
    {119, sys_sigreturn},
    {120, sys_clone},
    {121, sys_privileged},  // setdomainname
    {122, sys_uname},
    {124, sys_adjtime},  // adjtimex
    {125, sys_mprotect},
    {132, sys_identity},  // getpgid
    {133, sys_fchdir},
    {136, sys_personality},
    {138, sys_setfsid},  // setfsuid
    {139, sys_setfsid},  // setfsgid
    {140, sys_llseek},
    {142, sys_select},  // _newselect
    {143, sys_flock},
    {144, sys_msync},
    {145, sys_readv},
    {146, sys_writev},
    {147, sys_identity},      // getsid
    {148, sys_fsync},         // fdatasync
    {150, sys_zero},          // mlock
    {151, sys_zero},          // munlock
    {152, sys_zero},          // mlockall
    {153, sys_zero},          // munlockall
    {154, sys_sched_policy},  // sched_setparam
    {155, sys_sched_policy},  // sched_getparam
    {156, sys_sched_policy},  // sched_setscheduler
    {157, sys_sched_policy},  // sched_getscheduler
    {158, sys_sched_yield},
    {159, sys_sched_priority_range},  // sched_get_priority_max
    {160, sys_sched_priority_range},  // sched_get_priority_min
    {161, sys_sched_rr_get_interval},
    {162, sys_nanosleep},
    {163, sys_mremap},
    {164, sys_setresid},  // setresuid
    {165, sys_getresid},  // getresuid
    {167, sys_poll},      // poll
    {169, sys_setresid},  // setresgid
    {170, sys_getresid},  // getresgid
    {171, sys_prctl},
    {172, sys_rt_sigreturn},
    {173, sys_rt_sigaction},
    {174, sys_rt_sigprocmask},
    {175, sys_rt_sigpending},
    {176, sys_rt_sigtimedwait},
    {177, sys_rt_sigqueueinfo},
    {178, sys_rt_sigsuspend},
    {179, sys_pread},
    {180, sys_pwrite},
    {181, sys_chown},
    {182, sys_getcwd},
    {183, sys_capability},  // capget
    {184, sys_capability},  // capset
    {185, sys_sigaltstack},
    {186, sys_sendfile},
    {189, sys_fork},       // vfork
    {190, sys_getrlimit},  // ugetrlimit
    {191, sys_readahead},
    {192, sys_mmap},       // mmap2
    {193, sys_truncate},   // truncate64
    {194, sys_ftruncate},  // ftruncate64
    {195, sys_stat},       // stat64
    {196, sys_stat},       // lstat64
    {197, sys_fstat},      // fstat64
    {202, sys_getdents64},
    {204, sys_fcntl},  // fcntl64
    {205, sys_madvise},
    {206, sys_mincore},
    {207, sys_identity},  // gettid
    {208, sys_tkill},
    {209, sys_setxattr},     // setxattr
    {210, sys_setxattr},     // lsetxattr
    {211, sys_setxattr},     // fsetxattr
    {212, sys_getxattr},     // getxattr
    {213, sys_getxattr},     // lgetxattr
    {214, sys_getxattr},     // fgetxattr
    {215, sys_listxattr},    // listxattr
    {216, sys_listxattr},    // llistxattr
    {217, sys_listxattr},    // flistxattr
    {218, sys_removexattr},  // removexattr
    {219, sys_removexattr},  // lremovexattr
    {220, sys_removexattr},  // fremovexattr
    {221, sys_futex},
    {222, sys_sched_setaffinity},
    {223, sys_sched_getaffinity},
    {232, sys_set_tid_address},
    {233, sys_fadvise},       // fadvise64
    {234, sys_exit},          // exit_group
    {236, sys_epoll_create},  // epoll_create
    {237, sys_epoll_ctl},
    {238, sys_epoll_wait},
    {240, sys_timer_create},
    {241, sys_timer_settime},
    {242, sys_timer_gettime},
    {243, sys_timer_getoverrun},
    {244, sys_timer_delete},
    {245, sys_set_time},  // clock_settime
    {246, sys_clock_gettime},
    {247, sys_clock_getres},
    {248, sys_clock_nanosleep},
    {250, sys_tgkill},
    {252, sys_statfs},  // statfs64
    {253, sys_statfs},  // fstatfs64
    {262, sys_mq_open},
    {263, sys_mq_unlink},
    {264, sys_mq_timedsend},
    {265, sys_mq_timedreceive},
    {267, sys_mq_getsetattr},
    {272, sys_wait},    // waitid
    {273, sys_ioprio},  // ioprio_set
    {274, sys_ioprio},  // ioprio_get
    {275, sys_inotify_init},
    {276, sys_inotify_add_watch},
    {277, sys_inotify_rm_watch},
    {280, sys_select},  // pselect6
    {281, sys_poll},    // ppoll
    {283, sys_splice},
    {284, sys_tee},
    {285, sys_vmsplice},
    {286, sys_openat},
    {287, sys_mkdirat},
    {288, sys_mknodat},
    {289, sys_fchownat},
    {291, sys_newfstatat},
    {292, sys_unlinkat},
    {293, sys_renameat},
    {294, sys_linkat},
    {295, sys_symlinkat},
    {296, sys_readlinkat},
    {297, sys_fchmodat},
    {298, sys_faccessat},
    {300, sys_set_robust_list},
    {302, sys_getcpu},
    {303, sys_epoll_wait},  // epoll_pwait
    {304, sys_utimensat},
    {305, sys_signalfd},
    {306, sys_timerfd_create},
    {307, sys_eventfd},
    {308, sys_sync_file_range},
    {309, sys_fallocate},
    {311, sys_timerfd_settime},
    {312, sys_timerfd_gettime},
    {313, sys_signalfd},      // signalfd4
    {314, sys_eventfd},       // eventfd2
    {315, sys_epoll_create},  // epoll_create1
    {316, sys_dup3},
    {317, sys_pipe2},
    {318, sys_inotify_init},  // inotify_init1
    {320, sys_vector_at},     // preadv
    {321, sys_vector_at},     // pwritev
    {322, sys_rt_tgsigqueueinfo},
    {325, sys_prlimit64},
    {326, sys_socket},
    {327, sys_bind},
    {328, sys_bind},  // connect
    {329, sys_listen},
    {330, sys_accept},
    {331, sys_socket_name},  // getsockname
    {332, sys_socket_name},  // getpeername
    {333, sys_socketpair},
    {334, sys_send},
    {335, sys_sendto},
    {336, sys_recv},
    {337, sys_recvfrom},
    {338, sys_shutdown},
    {339, sys_setsockopt},
    {340, sys_getsockopt},
    {341, sys_sendmsg},
    {342, sys_recvmsg},
    {343, sys_many_messages},  // recvmmsg
    {344, sys_accept},         // accept4
    {347, sys_adjtime},        // clock_adjtime
    {348, sys_sync},           // syncfs
    {349, sys_many_messages},  // sendmmsg
    {355, sys_sched_setattr},
    {356, sys_sched_getattr},
    {357, sys_renameat},  // renameat2
    {359, sys_getrandom},
    {360, sys_memfd_create},
    {362, sys_execve},  // execveat
    {365, sys_membarrier},
    {378, sys_mlock2},
    {379, sys_copy_file_range},
    {380, sys_vector_at},  // preadv2
    {381, sys_vector_at},  // pwritev2
    {383, sys_statx},
    {384, sys_pkey},  // pkey_alloc
    {385, sys_pkey},  // pkey_free
    {386, sys_pkey_mprotect},
    {387, sys_rseq},
    {424, sys_pidfd_send_signal},
    {434, sys_pidfd_open},
    {435, sys_clone3},
    {436, sys_close_range},
    {437, sys_openat2},
    {439, sys_faccessat},   // faccessat2
    {441, sys_epoll_wait},  // epoll_pwait2
    {452, sys_fchmodat2},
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

// The 64-bit time forms of 32-bit programs' calls (403 to 423): the number
// of the call each is a form of (0: none, or not served), whose handler
// reads and writes its time values as two 64-bit words. 64-bit programs do
// not have these numbers.
uint64_t time64_form_of(uint64_t number) {
  switch (number) {
    case 403:
      return 246;  // clock_gettime64
    case 404:
      return 245;  // clock_settime64
    case 406:
      return 247;  // clock_getres_time64
    case 407:
      return 248;  // clock_nanosleep_time64
    case 408:
      return 242;  // timer_gettime64
    case 409:
      return 241;  // timer_settime64
    case 410:
      return 312;  // timerfd_gettime64
    case 411:
      return 311;  // timerfd_settime64
    case 412:
      return 304;  // utimensat_time64
    case 413:
      return 280;  // pselect6_time64
    case 414:
      return 281;  // ppoll_time64
    case 417:
      return 343;  // recvmmsg_time64
    case 418:
      return 264;  // mq_timedsend_time64
    case 419:
      return 265;  // mq_timedreceive_time64
    case 421:
      return 176;  // rt_sigtimedwait_time64
    case 422:
      return 221;  // futex_time64
    case 423:
      return 161;  // sched_rr_get_interval_time64
    default:
      return 0;
  }
}

// A number the ABI does not have, the high half included, is unsupported.
Syscall_Handler handler_of(uint64_t number) {
  return number < (uint64_t)NUM_SYSCALL_INFO ? handler_table.by_number[number] : sys_unsupported;
}

}  // namespace

int HandleSystemCall(IOPDesc* iop) {
  ThreadState* T = iop->T;
  GenericMachine* M = T->M;
  uint64_t msr = iGET_MSR(iop);
  check_table_once();
  uint64_t number = iGET_GPR(iop, 0);
  Thread_sync_time(T, "system-call");
  if (Trigger_Syscall__Check(M, T, (int32_t)number) != 0) return 0;

  Call c{iop,
         T,
         M,
         Get_Console(M),
         &process_of(M, T),
         number,
         (msr & MSR_LE) != 0,
         (msr & MSR_SF) != 0,
         (iop->instbody & 3) == 1};
  // The 64-bit time forms of 32-bit programs' calls run as the calls they
  // are forms of.
  uint64_t form_of = time64_form_of(number);
  if (form_of && !c.sf) {
    c.number = form_of;
    c.time64 = true;
  }
  for (int i = 0; i < 3; i++) c.arg(i);
  update_sources(c);
  bool shared = !c.p->shared.empty();
  if (shared) shared_before_call(c);
  handler_of(c.number)(c);
  if (shared && !c.M->program_exited) shared_after_call(c);
  call_finished(c);
  if (!c.pc_set) return 0;
  // A signal handler starts, or one returns, or another thread runs: the
  // program goes on there.
  T->_PC.value = c.new_pc & Reg_Mask(T->_PC);
  T->_PC.value_has_been_assigned = 1;
  return 1;
}

/* System calls given what a careless or hostile program passes: addresses of
 * no memory, read-only memory for what the call writes, structures that run
 * off the end of a mapping into a hole, counts and sizes out of range, flags
 * no call has and descriptors that are not open. Each call fails as Linux
 * fails it (the error is printed) and writes nothing: the read-only page and
 * the page before the hole are checked afterwards. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* An address of no memory in every machine the tests run, and in every
 * mapping of qemu-user's. */
#ifdef __LP64__
#define FAR 0x7000000000L
#else
/* The 64-bit address above does not fit the 32-bit long of such a machine. */
#define FAR 0x70000000L
#endif

/* Addresses are kept as long, the form in which syscall takes them, so that offsets are plain byte
   arithmetic. */
static long page;     /* a page of its own, then a hole */
static long hole;     /* the hole's first address */
static long readonly; /* a page the program may read but not write */
static long spare;    /* a writable scratch page */

/* The last n bytes before the hole: a structure there runs into it. */
static long edge(long n) { return hole - n; }

/* Any result from 0 up prints "ok", so descriptor numbers and byte counts do not enter the output.
   A negative one is named from errno, which must still be the one the call left. It is cleared
   afterwards, so that no later line shows an old error. */
static void show(const char* what, long r) {
  const char* name = r >= 0 ? "ok" : strerrorname_np(errno);
  printf("%-44s %s\n", what, name ? name : "?");
  errno = 0;
}

/* syscall goes to the kernel without the C library's wrapper for the call, which might check an
   argument or touch the bad address in the program itself. It turns a kernel error into -1 and
   errno, as show expects. */
#define CALL(what, ...) show(what, syscall(__VA_ARGS__))

int main(int argc, char** argv) {
  (void)argc;
  /* Unbuffered, so that each line is out before the next call, even if that one ends or hangs the
     program. */
  setvbuf(stdout, NULL, _IONBF, 0);
  /* Mapped first: the hole is made last, so that no mapping fills it. */
  readonly = (long)mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  spare = (long)mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  /* Two pages are mapped as one and the second is removed, which puts the hole right after the
     first. Two separate mappings need not be neighbours. */
  page = (long)mmap(NULL, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  hole = page + 4096;
  munmap((void*)hole, 4096);
  /* A pattern other than zero, so that a stray write of zeros shows up in the check at the end. */
  memset((void*)page, 0x5a, 4096);

  int zero = open("/dev/zero", O_RDONLY);
  /* zero and null are descriptors of the two devices, not a number and a null pointer. Calls below
     pass them as files that are open but are no sockets, directories or epoll sets. */
  int null = open("/dev/null", O_WRONLY);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  /* Gives the receiving calls on pair[0] something to deliver, so that they do not wait for data. */
  write(pair[1], "data", 4);
  /* A count of 1 makes the descriptor readable from the start, so epoll_wait has an event to store
     in the read-only page. */
  int ev = eventfd(1, 0);
  int ep = epoll_create1(0);
  struct epoll_event ee = {.events = EPOLLIN};
  epoll_ctl(ep, EPOLL_CTL_ADD, ev, &ee);
  long* ts = (long*)(spare + 2048); /* a time value of zero, passed to nothing else */
  ts[0] = ts[1] = 0;

  /* Buffers and structures the call writes. */
  CALL("read(zero, readonly, 16)", SYS_read, zero, readonly, 16);
  CALL("pread64(zero, far, 16, 0)", SYS_pread64, zero, FAR, 16, 0);
  CALL("pipe2(readonly, 0)", SYS_pipe2, readonly, 0);
  /* The call stores two ints, 8 bytes: the first would fit before the hole, the second falls into
     it. */
  CALL("pipe2(edge 4, 0)", SYS_pipe2, edge(4), 0);
  CALL("socketpair(readonly)", SYS_socketpair, AF_UNIX, SOCK_STREAM, 0, readonly);
  CALL("clock_gettime(edge 4)", SYS_clock_gettime, CLOCK_REALTIME, edge(4));
  CALL("clock_getres(readonly)", SYS_clock_getres, CLOCK_MONOTONIC, readonly);
  CALL("gettimeofday(readonly)", SYS_gettimeofday, readonly, 0);
  CALL("time(readonly)", SYS_time, readonly);
  CALL("getitimer(REAL, far)", SYS_getitimer, ITIMER_REAL, FAR);
  CALL("times(readonly)", SYS_times, readonly);
  CALL("sysinfo(edge 32)", SYS_sysinfo, edge(32));
  CALL("uname(readonly)", SYS_uname, readonly);
  CALL("getrusage(SELF, readonly)", SYS_getrusage, RUSAGE_SELF, readonly);
  CALL("getrlimit(NOFILE, readonly)", SYS_getrlimit, RLIMIT_NOFILE, readonly);
  CALL("prlimit64(0, NOFILE, 0, readonly)", SYS_prlimit64, 0, RLIMIT_NOFILE, 0, readonly);
  CALL("getcwd(readonly, 4096)", SYS_getcwd, readonly, 4096);
  CALL("fstat(zero, edge 16)", SYS_fstat, zero, edge(16));
  CALL("statfs(\"/\", readonly)", SYS_statfs, "/", readonly);
  CALL("fstatfs(zero, far)", SYS_fstatfs, zero, FAR);
  CALL("getresuid(readonly, ...)", SYS_getresuid, readonly, spare, spare + 8);
  /* Here the first two addresses are good and only the last is bad, the reverse of the call
     before. */
  CALL("getresgid(spare, spare, far)", SYS_getresgid, spare, spare + 8, FAR);
  CALL("getcpu(readonly, 0, 0)", SYS_getcpu, readonly, 0, 0);
  CALL("sched_getaffinity(0, 128, readonly)", SYS_sched_getaffinity, 0, 128, readonly);
  CALL("sched_getparam(0, readonly)", SYS_sched_getparam, 0, readonly);
  CALL("rt_sigpending(readonly, 8)", SYS_rt_sigpending, readonly, 8);
  /* A null new set changes nothing and only asks for the old mask, so the read-only address is the
     one thing that can fail. */
  CALL("rt_sigprocmask(BLOCK, 0, readonly, 8)", SYS_rt_sigprocmask, SIG_BLOCK, 0, readonly, 8);
  CALL("rt_sigaction(USR1, 0, readonly, 8)", SYS_rt_sigaction, SIGUSR1, 0, readonly, 8);
  CALL("sigaltstack(0, readonly)", SYS_sigaltstack, 0, readonly);
  CALL("getrandom(edge 8, 16, 0)", SYS_getrandom, edge(8), 16, 0);
  CALL("epoll_wait(ep, readonly, 4, 0)", SYS_epoll_pwait, ep, readonly, 4, 0, 0, 8);
  CALL("recvfrom(pair, readonly, 4, 0)", SYS_recvfrom, pair[0], readonly, 4, 0, 0, 0);
  /* The literal is an unnamed variable that lives until main's block ends, so its address is good
     during the call. The length is valid and the value's address is not; the next call turns that
     round. */
  CALL("getsockopt(TYPE, readonly, len)", SYS_getsockopt, pair[0], SOL_SOCKET, SO_TYPE, readonly,
       (long)&(socklen_t){4});
  CALL("getsockopt(TYPE, value, far)", SYS_getsockopt, pair[0], SOL_SOCKET, SO_TYPE, spare, FAR);
  CALL("getsockname(pair, readonly, len)", SYS_getsockname, pair[0], readonly,
       (long)&(socklen_t){16});
  CALL("getpeername(pair, spare, far)", SYS_getpeername, pair[0], spare, FAR);
  CALL("recvmsg(pair, far, 0)", SYS_recvmsg, pair[0], FAR, 0);
  CALL("recvmmsg(pair, far, 2, 0, 0)", SYS_recvmmsg, pair[0], FAR, 2, 0, 0);
  CALL("ioctl(pair, FIONREAD, readonly)", SYS_ioctl, pair[0], FIONREAD, readonly);
  CALL("timer_create(MONOTONIC, 0, readonly)", SYS_timer_create, CLOCK_MONOTONIC, 0, readonly);
  /* The program has no child, so there is no status to store and the error is ECHILD whatever the
     address. */
  CALL("wait4(-1, readonly, 0, 0) without children", SYS_wait4, -1, readonly, 0, 0);
  CALL("prctl(GET_NAME, readonly)", SYS_prctl, PR_GET_NAME, readonly);

  /* Structures and strings the call reads. */
  CALL("write(null, far, 16)", SYS_write, null, FAR, 16);
  /* The null device discards data without reading it, so on Linux an address of no memory need not
     make this write fail. */
  CALL("write(null, edge 8, 16)", SYS_write, null, edge(8), 16);
  /* The page is filled with 0x5a and holds no terminator, so the path runs on into the hole. */
  CALL("open(edge 4 path)", SYS_openat, AT_FDCWD, edge(4), O_RDONLY);
  /* A path whose end is the page's last byte is read without the hole. */
  memcpy((void*)edge(2), ".", 2);
  CALL("faccessat(\".\" ending at the hole, F_OK)", SYS_faccessat, AT_FDCWD, edge(2), F_OK);
  /* Puts the pattern back over the path. Without this the check at the end would report the page
     as written. */
  memset((void*)edge(2), 0x5a, 2);
  CALL("nanosleep(edge 4, 0)", SYS_nanosleep, edge(4), 0);
  CALL("clock_nanosleep(MONOTONIC, 0, far)", SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, FAR, 0);
  CALL("setitimer(REAL, far, 0)", SYS_setitimer, ITIMER_REAL, FAR, 0);
  CALL("setrlimit(CORE, far)", SYS_setrlimit, RLIMIT_CORE, FAR);
  CALL("rt_sigaction(USR1, far, 0, 8)", SYS_rt_sigaction, SIGUSR1, FAR, 0, 8);
  CALL("rt_sigprocmask(BLOCK, edge 4, 0, 8)", SYS_rt_sigprocmask, SIG_BLOCK, edge(4), 0, 8);
  /* The zero time limit keeps the call from waiting, should the bad set be accepted. */
  CALL("rt_sigtimedwait(far, 0, ts, 8)", SYS_rt_sigtimedwait, FAR, 0, ts, 8);
  CALL("rt_sigsuspend(far, 8)", SYS_rt_sigsuspend, FAR, 8);
  CALL("rt_sigqueueinfo(self, USR1, far)", SYS_rt_sigqueueinfo, getpid(), SIGUSR1, FAR);
  CALL("sigaltstack(far, 0)", SYS_sigaltstack, FAR, 0);
  CALL("sched_setaffinity(0, 128, far)", SYS_sched_setaffinity, 0, 128, FAR);
  CALL("sched_setparam(0, far)", SYS_sched_setparam, 0, FAR);
  CALL("futex(far, WAIT, 0, 0)", SYS_futex, FAR, FUTEX_WAIT, 0, 0);
  /* The word is 0, the value the call expects, so nothing but the bad time limit keeps it from
     going to sleep. */
  CALL("futex(word, WAIT, 0, far)", SYS_futex, spare + 64, FUTEX_WAIT, 0, FAR);
  CALL("poll(far, 1, 0)", SYS_poll, FAR, 1, 0);
  CALL("poll(edge 4, 1, 0)", SYS_poll, edge(4), 1, 0);
  /* No descriptors are given, which leaves the time limit as the only fault; in the next call it
     is the signal mask. */
  CALL("ppoll(0, 0, far, 0, 8)", SYS_ppoll, 0, 0, FAR, 0, 8);
  CALL("ppoll(0, 0, ts, far, 8)", SYS_ppoll, 0, 0, ts, FAR, 8);
  CALL("select(1, far, 0, 0, ts)", SYS__newselect, 1, FAR, 0, 0, ts);
  CALL("select(0, 0, 0, 0, far)", SYS__newselect, 0, 0, 0, 0, FAR);
  /* The sixth argument is no signal set but the address of a pair, a set's address and its size,
     so the kernel must read at FAR to find the set. */
  CALL("pselect6(0, 0, 0, 0, ts, far)", SYS_pselect6, 0, 0, 0, 0, ts, FAR);
  CALL("epoll_ctl(ep, ADD, zero, far)", SYS_epoll_ctl, ep, EPOLL_CTL_ADD, zero, FAR);
  CALL("timer_create(MONOTONIC, far, id)", SYS_timer_create, CLOCK_MONOTONIC, FAR, spare + 64);
  CALL("signalfd4(-1, far, 8, 0)", SYS_signalfd4, -1, FAR, 8, 0);
  /* The inner call makes a new timer, so the descriptor is good and only the time's address is at
     fault. */
  CALL("timerfd_settime(fd, 0, far, 0)", SYS_timerfd_settime,
       syscall(SYS_timerfd_create, CLOCK_MONOTONIC, 0), 0, FAR, 0);
  CALL("sendto(pair, far, 4, 0, 0, 0)", SYS_sendto, pair[1], FAR, 4, 0, 0, 0);
  CALL("sendto(pair, \"x\", 1, 0, far, 16)", SYS_sendto, pair[1], "x", 1, 0, FAR, 16);
  CALL("sendmsg(pair, far, 0)", SYS_sendmsg, pair[1], FAR, 0);
  CALL("sendmmsg(pair, far, 2, 0)", SYS_sendmmsg, pair[1], FAR, 2, 0);
  CALL("setsockopt(RCVBUF, far, 4)", SYS_setsockopt, pair[0], SOL_SOCKET, SO_RCVBUF, FAR, 4);
  CALL("bind(socket, far, 16)", SYS_bind, pair[0], FAR, 16);
  CALL("connect(socket, far, 16)", SYS_connect, pair[0], FAR, 16);
  CALL("sendfile(null, zero, far, 16)", SYS_sendfile, null, zero, FAR, 16);
  CALL("copy_file_range(zero, far, null, 0, 16, 0)", SYS_copy_file_range, zero, FAR, null, 0, 16,
       0);
  CALL("utimensat(CWD, \"none\", far, 0)", SYS_utimensat, AT_FDCWD, "none", FAR, 0);
  CALL("prctl(SET_NAME, far)", SYS_prctl, PR_SET_NAME, FAR);
  CALL("clone3(far, 88)", SYS_clone3, FAR, 88);
  CALL("execve(\"/bin/true\", far, 0)", SYS_execve, "/bin/true", FAR, 0);
  /* One array serves two calls. From its start it is an argument list with a good first string and
     a bad second one; from its second element it is an environment whose only string is bad. An
     execve that succeeded would replace the program and cut the output short. */
  long args[3] = {(long)"true", FAR, 0};
  CALL("execve(\"/bin/true\", {\"true\", far}, 0)", SYS_execve, "/bin/true", args, 0);
  CALL("execve(\"/bin/true\", 0, {far})", SYS_execve, "/bin/true", 0, &args[1]);

  /* Counts, sizes, flags and descriptors out of range. */
  CALL("readv(zero, iov, -1)", SYS_readv, zero, spare, -1);
  /* Linux takes at most 1024 pieces in one call, so this is the first count too many. */
  CALL("writev(null, iov, 1025)", SYS_writev, null, spare, 1025);
  CALL("pread64(zero, spare, 16, -1)", SYS_pread64, zero, spare, 16, -1);
  CALL("lseek(zero, 0, 9)", SYS_lseek, zero, 0, 9);
  CALL("read(99, spare, 16)", SYS_read, 99, spare, 16);
  CALL("read(-1, spare, 16)", SYS_read, -1, spare, 16);
  /* Unlike dup2, dup3 refuses equal descriptors. The flag in the next call is wrong because dup3
     knows only O_CLOEXEC. */
  CALL("dup3(null, null, 0)", SYS_dup3, null, null, 0);
  CALL("dup3(null, 50, 1)", SYS_dup3, null, 50, 1);
  CALL("fcntl(null, 9999, 0)", SYS_fcntl, null, 9999, 0);
  CALL("fcntl(null, GETLK, far)", SYS_fcntl, null, F_GETLK, FAR);
  /* Even the shortest path, "/", needs 2 bytes with its terminator, so the error is ERANGE. */
  CALL("getcwd(spare, 1)", SYS_getcwd, spare, 1);
  CALL("getdents64(zero, spare, 4096)", SYS_getdents64, zero, spare, 4096);
  CALL("rt_sigaction(0, 0, 0, 8)", SYS_rt_sigaction, 0, 0, 0, 8);
  CALL("rt_sigaction(65, 0, 0, 8)", SYS_rt_sigaction, 65, 0, 0, 8);
  /* The kernel's signal set is 8 bytes long here, and a call that states another size is refused
     before the set is used. */
  CALL("rt_sigaction(USR1, 0, 0, 4)", SYS_rt_sigaction, SIGUSR1, 0, 0, 4);
  CALL("rt_sigprocmask(5, spare, 0, 8)", SYS_rt_sigprocmask, 5, spare, 0, 8);
  /* The length must be a multiple of a long's size, which 3 is not. */
  CALL("sched_getaffinity(0, 3, spare)", SYS_sched_getaffinity, 0, 3, spare);
  CALL("getrlimit(99, spare)", SYS_getrlimit, 99, spare);
  CALL("getrusage(5, spare)", SYS_getrusage, 5, spare);
  CALL("getrandom(spare, 16, 0x100)", SYS_getrandom, spare, 16, 0x100);
  /* A futex word must lie on a 4-byte boundary, and spare + 65 does not. */
  CALL("futex(odd word, WAIT, 0, 0)", SYS_futex, spare + 65, FUTEX_WAIT, 0, 0);
  CALL("futex(word, 99, 0, 0)", SYS_futex, spare + 64, 99, 0, 0);
  /* epoll_wait needs room for at least one event, so 0 is refused like the -1 below. */
  CALL("epoll_wait(ep, spare, 0, 0)", SYS_epoll_pwait, ep, spare, 0, 0, 0, 8);
  CALL("epoll_wait(ep, spare, -1, 0)", SYS_epoll_pwait, ep, spare, -1, 0, 0, 8);
  CALL("epoll_create1(0x1234)", SYS_epoll_create1, 0x1234);
  CALL("epoll_ctl(ep, 9, zero, ev)", SYS_epoll_ctl, ep, 9, zero, &ee);
  /* An epoll set cannot watch itself. */
  CALL("epoll_ctl(ep, ADD, ep, ev)", SYS_epoll_ctl, ep, EPOLL_CTL_ADD, ep, &ee);
  CALL("eventfd2(0, 0x1234)", SYS_eventfd2, 0, 0x1234);
  CALL("timerfd_create(99, 0)", SYS_timerfd_create, 99, 0);
  CALL("timerfd_create(MONOTONIC, 0x1234)", SYS_timerfd_create, CLOCK_MONOTONIC, 0x1234);
  CALL("signalfd4(-1, set, 4, 0)", SYS_signalfd4, -1, spare, 4, 0);
  CALL("timer_create(99, 0, id)", SYS_timer_create, 99, 0, spare + 64);
  CALL("timer_settime(1234, 0, ts, 0)", SYS_timer_settime, 1234, 0, ts, 0);
  CALL("clock_gettime(99, spare)", SYS_clock_gettime, 99, spare);
  /* Nanoseconds run from 0 to 999999999, so this is the first value out of range. */
  ts[1] = 1000000000;
  CALL("nanosleep({0, 1e9}, 0)", SYS_nanosleep, ts, 0);
  ts[0] = -1;
  ts[1] = 0;
  CALL("nanosleep({-1, 0}, 0)", SYS_nanosleep, ts, 0);
  CALL("clock_nanosleep(MONOTONIC, 0, {-1, 0}, 0)", SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, ts, 0);
  /* Makes the time zero again: in the next call only the clock is wrong, and the later select and
     ppoll get a valid time limit. */
  ts[0] = 0;
  CALL("clock_nanosleep(99, 0, ts, 0)", SYS_clock_nanosleep, 99, 0, ts, 0);
  /* poll refuses more entries than the program may have open descriptors, so the array, far
     shorter than that, is not read. */
  CALL("poll(spare, 1 << 30, 0)", SYS_poll, spare, 1L << 30, 0);
  CALL("select(-1, 0, 0, 0, ts)", SYS__newselect, -1, 0, 0, 0, ts);
  CALL("ppoll(0, 0, ts, set, 4)", SYS_ppoll, 0, 0, ts, spare + 128, 4);
  CALL("socket(999, STREAM, 0)", SYS_socket, 999, SOCK_STREAM, 0);
  CALL("socket(UNIX, 99, 0)", SYS_socket, AF_UNIX, 99, 0);
  CALL("bind(socket, spare, 1 << 20)", SYS_bind, pair[0], spare, 1L << 20);
  /* The descriptor is open but belongs to a device, so the error is ENOTSOCK and not EBADF. */
  CALL("send(null, \"x\", 1, 0)", SYS_sendto, null, "x", 1, 0, 0, 0);
  CALL("shutdown(pair, 7)", SYS_shutdown, pair[0], 7);
  CALL("mmap(0, 0, READ, PRIVATE|ANON)", SYS_mmap, 0, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1,
       0);
  /* A file offset must be a multiple of the page size. The next call fails for another reason: it
     asks for neither a shared nor a private mapping. */
  CALL("mmap(0, 4096, READ, PRIVATE, zero, 1)", SYS_mmap, 0, 4096, PROT_READ, MAP_PRIVATE, zero, 1);
  CALL("mmap(0, 4096, READ, 0, -1, 0)", SYS_mmap, 0, 4096, PROT_READ, 0, -1, 0);
  CALL("mmap(0, -4096, READ, PRIVATE|ANON)", SYS_mmap, 0, -4096L, PROT_READ,
       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  /* These calls are aimed at the page that is compared at the end, so a munmap or mprotect that
     took effect would also disturb that check. */
  CALL("munmap(page + 1, 4096)", SYS_munmap, page + 1, 4096);
  CALL("mprotect(page + 1, 4096, READ)", SYS_mprotect, page + 1, 4096, PROT_READ);
  CALL("mprotect(page, 4096, 0x100)", SYS_mprotect, page, 4096, 0x100);
  CALL("madvise(page, 4096, 999)", SYS_madvise, page, 4096, 999);
  CALL("msync(page + 1, 4096, SYNC)", SYS_msync, page + 1, 4096, MS_SYNC);
  CALL("mremap(page, 4096, 8192, 0x100)", SYS_mremap, page, 4096, 8192, 0x100);
  stack_t small = {.ss_sp = (void*)spare, .ss_size = 64};
  CALL("sigaltstack(64 bytes, 0)", SYS_sigaltstack, &small, 0);
  /* The size is large enough here, so the flags are what the call refuses; in the call before it
     was the size. */
  stack_t odd = {.ss_sp = (void*)spare, .ss_flags = 0x7, .ss_size = 65536};
  CALL("sigaltstack(flags 7, 0)", SYS_sigaltstack, &odd, 0);
  CALL("prctl(9999, 0)", SYS_prctl, 9999, 0);
  CALL("clone3(args, 1)", SYS_clone3, spare, 1);
  /* waitid must be told which changes to wait for, such as WEXITED, and 0 names none. */
  CALL("waitid(ALL, 0, spare, 0)", SYS_waitid, P_ALL, 0, spare + 256, 0, 0);
  CALL("waitid(ALL, 0, spare, EXITED|0x100)", SYS_waitid, P_ALL, 0, spare + 256, WEXITED | 0x100,
       0);
  CALL("waitid(9, 0, spare, EXITED)", SYS_waitid, 9, 0, spare + 256, WEXITED, 0);
  CALL("waitid(PID, 0, spare, EXITED)", SYS_waitid, P_PID, 0, spare + 256, WEXITED, 0);
  CALL("waitid(PGID, -1, spare, EXITED)", SYS_waitid, P_PGID, -1, spare + 256, WEXITED, 0);
  CALL("waitid(PIDFD, 99, spare, EXITED)", SYS_waitid, P_PIDFD, 99, spare + 256, WEXITED, 0);
  /* Here the arguments are valid, so the lack of children decides and the error is ECHILD. */
  CALL("waitid(ALL, 0, spare, EXITED)", SYS_waitid, P_ALL, 0, spare + 256, WEXITED, 0);
  CALL("wait4(-1, spare, 0x100, 0)", SYS_wait4, -1, spare + 256, 0x100, 0);
  /* A negative pid below -1 names the process group of its opposite, and INT_MIN has no opposite
     in an int. It is written as a subtraction because 0x80000000 would be an unsigned constant. */
  CALL("wait4(INT_MIN, spare, 0, 0)", SYS_wait4, -0x7fffffff - 1, spare + 256, 0, 0);
  /* WNOHANG returns 0 only while there are children to wait for; with none it is still ECHILD. */
  CALL("wait4(-1, spare, WNOHANG, 0)", SYS_wait4, -1, spare + 256, WNOHANG, 0);
  CALL("epoll_ctl(-1, ADD, zero, far)", SYS_epoll_ctl, -1, EPOLL_CTL_ADD, zero, FAR);
  CALL("epoll_ctl(ep, ADD, zero, ev)", SYS_epoll_ctl, ep, EPOLL_CTL_ADD, zero, &ee);
  CALL("epoll_ctl(zero, ADD, ev, ev)", SYS_epoll_ctl, zero, EPOLL_CTL_ADD, ev, &ee);
  /* Removal takes no event, so Linux does not read at the bad address and the error comes from the
     descriptor. */
  CALL("epoll_ctl(ep, DEL, zero, far)", SYS_epoll_ctl, ep, EPOLL_CTL_DEL, zero, FAR);
  CALL("copy_file_range(zero, 0, null, 0, 16, 1)", SYS_copy_file_range, zero, 0, null, 0, 16, 1);

  /* 64-bit offsets and lengths, which a 32-bit program passes in register
   * pairs, through the C library's own calls; the program's own file. */
  int self = open(argv[0], O_RDONLY);
  /* Only 3 bytes are ever read into it. At offset 1 of an ELF program they are "ELF", after the
     first byte 0x7f. */
  char magic[4] = {0};
  show("pread(self, 3, 1)", pread(self, magic, 3, 1));
  printf("read at 1: %.3s\n", magic);
  show("pread(self, 3, -1)", pread(self, magic, 3, -1));
  /* The file was opened for reading only, so this fails with EBADF and the program's file stays as
     it is. */
  show("pwrite(self, 3, 1)", pwrite(self, magic, 3, 1));
  struct iovec piece = {magic, 3};
  /* Cleared, so that the next line shows what preadv read and not what pread left behind. */
  memset(magic, 0, sizeof magic);
  show("preadv(self, 3, 1)", preadv(self, &piece, 1, 1));
  printf("read at 1: %.3s\n", magic);
  /* posix_fadvise returns its error number and leaves errno alone. Storing it there and passing -1
     gives show the form it expects. */
  errno = posix_fadvise(self, 0, 100, 99);
  show("posix_fadvise(self, 0, 100, 99)", errno ? -1 : 0);
  errno = posix_fadvise(self, 0, -1, POSIX_FADV_NORMAL);
  show("posix_fadvise(self, 0, -1, NORMAL)", errno ? -1 : 0);
  show("posix_fadvise(self, 1, 100, NORMAL)", posix_fadvise(self, 1, 100, POSIX_FADV_NORMAL));
  show("ftruncate(self, -1)", ftruncate(self, -1));
  show("truncate(\"none\", -1)", truncate("none", -1));
  show("fallocate(self, 0, -1, 10)", fallocate(self, 0, -1, 10));
  show("lseek(self, -1, SET)", lseek(self, -1, SEEK_SET));
  show("lseek(self, 4, SET)", lseek(self, 4, SEEK_SET));
  close(self);

  /* Nothing was written where the program may not write, nor next to the
   * hole. */
  int intact = 1;
  for (int i = 0; i < 4096; i++) {
    /* The read-only page is an anonymous mapping and so began as zeros, while the other must still
       hold the pattern from the start, the two bytes lent to the path included. */
    if (((unsigned char*)readonly)[i] != 0 || ((unsigned char*)page)[i] != 0x5a) intact = 0;
  }
  printf("read-only page and the page before the hole %s\n", intact ? "intact" : "WRITTEN");
  return 0;
}

/* The calls whose time values are two 64-bit words: a 32-bit program's
 * 64-bit time forms (called by number, as a newer C library calls them),
 * and a 64-bit program's ordinary calls with the same layout. Timers,
 * timer descriptors, file times past 2038 (the nanoseconds' high word is
 * padding a 32-bit program need not clear), waits with time-outs, and
 * statx. With "timeout" recvmmsg's time-out, which qemu-user does not
 * keep: a passed time-out stops it after one message, a time-out counts
 * from the call's entry (not from the end of its wait for the first
 * message), and a time-out it cannot read fails it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "call_result.h"

struct time64 {
  int64_t sec;
  int64_t nsec;
};
struct timer64 {
  struct time64 interval, value;
};

#ifdef __powerpc64__
enum {
  N_CLOCK_GETTIME = SYS_clock_gettime,
  N_CLOCK_NANOSLEEP = SYS_clock_nanosleep,
  N_TIMER_GETTIME = SYS_timer_gettime,
  N_TIMER_SETTIME = SYS_timer_settime,
  N_TIMERFD_GETTIME = SYS_timerfd_gettime,
  N_TIMERFD_SETTIME = SYS_timerfd_settime,
  N_UTIMENSAT = SYS_utimensat,
  N_PSELECT6 = SYS_pselect6,
  N_PPOLL = SYS_ppoll,
  N_RECVMMSG = SYS_recvmmsg,
  N_SIGTIMEDWAIT = SYS_rt_sigtimedwait,
  N_FUTEX = SYS_futex,
  N_RR_INTERVAL = SYS_sched_rr_get_interval,
};
#else
enum {
  N_CLOCK_GETTIME = 403,
  N_CLOCK_NANOSLEEP = 407,
  N_TIMER_GETTIME = 408,
  N_TIMER_SETTIME = 409,
  N_TIMERFD_GETTIME = 410,
  N_TIMERFD_SETTIME = 411,
  N_UTIMENSAT = 412,
  N_PSELECT6 = 413,
  N_PPOLL = 414,
  N_RECVMMSG = 417,
  N_SIGTIMEDWAIT = 421,
  N_FUTEX = 422,
  N_RR_INTERVAL = 423,
};
#endif

// Sends two datagrams after a pause of 300 ms.
static void* late_sender(void* arg) {
  int fd = *(int*)arg;
  struct timespec pause = {0, 300000000};
  nanosleep(&pause, NULL);
  send(fd, "late", 4, 0);
  send(fd, "later", 5, 0);
  return NULL;
}

static int timeout_case(void) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_DGRAM, 0, pair);
  for (int i = 0; i < 4; i++) send(pair[0], "abc", 3, 0);
  char buffers[3][8];
  struct iovec pieces[3];
  struct mmsghdr messages[3];
  memset(messages, 0, sizeof messages);
  for (int i = 0; i < 3; i++) {
    pieces[i] = (struct iovec){buffers[i], sizeof buffers[i]};
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  struct time64 passed = {0, 0}, ample = {5, 0};
  result("recvmmsg with a passed time-out", syscall(N_RECVMMSG, pair[1], messages, 3, 0, &passed));
  result("recvmmsg with time to spare", syscall(N_RECVMMSG, pair[1], messages, 3, 0, &ample));
  printf("time left at most 5 s %d\n", ample.sec < 5 || (ample.sec == 5 && ample.nsec == 0));
  result("recvmmsg with an unreadable time-out",
         syscall(N_RECVMMSG, pair[1], messages, 3, 0, (void*)8));
  struct time64 bad = {0, 1000000000};
  result("recvmmsg with a time-out out of range",
         syscall(N_RECVMMSG, pair[1], messages, 3, 0, &bad));
  // 100 ms from the entry have passed when the first message comes: only
  // it is taken, and no time is left.
  struct time64 brief = {0, 100000000};
  pthread_t sender;
  pthread_create(&sender, NULL, late_sender, &pair[0]);
  result("recvmmsg whose time-out passes while it waits",
         syscall(N_RECVMMSG, pair[1], messages, 3, 0, &brief));
  printf("time left %lld.%09lld\n", (long long)brief.sec, (long long)brief.nsec);
  pthread_join(sender, NULL);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "timeout") == 0) return timeout_case();
  struct time64 now = {-1, -1};
  result("clock_gettime", syscall(N_CLOCK_GETTIME, CLOCK_MONOTONIC, &now));
  printf("monotonic time set %d\n", now.sec >= 0 && now.nsec >= 0 && now.nsec < 1000000000);
  struct time64 nap = {0, 1000000};
  result("clock_nanosleep", syscall(N_CLOCK_NANOSLEEP, CLOCK_MONOTONIC, 0, &nap, NULL));

  // A POSIX timer and a timer descriptor: set, then read back.
  timer_t timer;
  struct sigevent event = {.sigev_notify = SIGEV_NONE};
  timer_create(CLOCK_MONOTONIC, &event, &timer);
  struct timer64 setting = {{0, 0}, {1, 500000000}}, read = {{-1, -1}, {-1, -1}};
  result("timer_settime", syscall(N_TIMER_SETTIME, timer, 0, &setting, NULL));
  result("timer_gettime", syscall(N_TIMER_GETTIME, timer, &read));
  printf("timer interval %lld.%09lld, left %lld s and some %d\n", (long long)read.interval.sec,
         (long long)read.interval.nsec, (long long)read.value.sec, read.value.nsec > 0);
  int tfd = timerfd_create(CLOCK_MONOTONIC, 0);
  struct timer64 every = {{2, 5}, {3, 0}}, old = {{-1, -1}, {-1, -1}};
  result("timerfd_settime", syscall(N_TIMERFD_SETTIME, tfd, 0, &every, NULL));
  result("timerfd_settime again", syscall(N_TIMERFD_SETTIME, tfd, 0, &every, &old));
  printf("timerfd interval %lld.%09lld, left under 3 s %d\n", (long long)old.interval.sec,
         (long long)old.interval.nsec, old.value.sec <= 2 && old.value.sec >= 0);
  memset(&read, 0xff, sizeof read);
  result("timerfd_gettime", syscall(N_TIMERFD_GETTIME, tfd, &read));
  printf("timerfd interval %lld.%09lld\n", (long long)read.interval.sec,
         (long long)read.interval.nsec);

  // File times past 2038; the nanoseconds' high word is only padding to a
  // 32-bit program.
  int fd = open("stamped", O_CREAT | O_WRONLY | O_TRUNC, 0640);
  if (write(fd, "seven b", 7) != 7) return 1;
  close(fd);
  struct time64 times[2] = {{4102444800ll, 7}, {4102444801ll, 123456789}};
#ifndef __powerpc64__
  times[0].nsec |= (int64_t)0x5a5a5a5a << 32;
#endif
  result("utimensat", syscall(N_UTIMENSAT, AT_FDCWD, "stamped", times, 0));
  struct statx sx;
  memset(&sx, 0, sizeof sx);
  result("statx", statx(AT_FDCWD, "stamped", AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx));
  printf("statx basic %d size %llu mode %o links %u regular %d\n",
         (sx.stx_mask & STATX_BASIC_STATS) == STATX_BASIC_STATS, (unsigned long long)sx.stx_size,
         sx.stx_mode & 07777, sx.stx_nlink, S_ISREG(sx.stx_mode));
  printf("access %lld.%09u modification %lld.%09u\n", (long long)sx.stx_atime.tv_sec,
         sx.stx_atime.tv_nsec, (long long)sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  result("statx of a missing file", statx(AT_FDCWD, "missing", 0, STATX_BASIC_STATS, &sx));
  result("statx with unknown flags", statx(AT_FDCWD, "stamped", 0x80, STATX_BASIC_STATS, &sx));
  fd = open("stamped", O_RDONLY);
  memset(&sx, 0, sizeof sx);
  result("statx of a descriptor", statx(fd, "", AT_EMPTY_PATH, STATX_SIZE, &sx));
  printf("size %llu\n", (unsigned long long)sx.stx_size);
  close(fd);
  unlink("stamped");

  // Waits with time-outs: ready at once, or nothing in time.
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return 1;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(pipe_fds[0], &readable);
  struct time64 short_wait = {0, 2000000};
  result("pselect6 with nothing to read",
         syscall(N_PSELECT6, pipe_fds[0] + 1, &readable, NULL, NULL, &short_wait, NULL));
  if (write(pipe_fds[1], "x", 1) != 1) return 1;
  FD_SET(pipe_fds[0], &readable);
  result("pselect6 with a byte to read",
         syscall(N_PSELECT6, pipe_fds[0] + 1, &readable, NULL, NULL, &short_wait, NULL));
  struct pollfd polled = {pipe_fds[0], POLLIN, 0};
  result("ppoll with a byte to read", syscall(N_PPOLL, &polled, 1, &short_wait, NULL, 8));
  printf("revents %#x\n", polled.revents);
  struct time64 bad = {0, -1};
  result("ppoll with a time-out out of range", syscall(N_PPOLL, &polled, 1, &bad, NULL, 8));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  result("rt_sigtimedwait with nothing sent", syscall(N_SIGTIMEDWAIT, &set, NULL, &short_wait, 8));
  static int word = 3;
  result("futex wait on another value",
         syscall(N_FUTEX, &word, FUTEX_WAIT_PRIVATE, 4, &short_wait, NULL, 0));
  result("futex wait that times out",
         syscall(N_FUTEX, &word, FUTEX_WAIT_PRIVATE, 3, &short_wait, NULL, 0));
  struct time64 quantum = {-1, -1};
  result("sched_rr_get_interval", syscall(N_RR_INTERVAL, 0, &quantum));
  printf("quantum set %d\n", quantum.sec >= 0 && quantum.nsec >= 0);
  result("sched_rr_get_interval of another process", syscall(N_RR_INTERVAL, 99999, &quantum));
  return 0;
}

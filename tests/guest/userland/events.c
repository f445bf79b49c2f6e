/* Descriptors that report events: an event set (epoll) over pipes, timers
 * and signal sets; a timer in its own descriptor (timerfd), read, polled and
 * waited for without a time limit; pending signals read as records
 * (signalfd); event counters (eventfd) with counts of more than one byte and
 * in semaphore mode. Everything printed is the same on any machine that
 * keeps time. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

/* Gives the expected errors fixed names, since strerror's wording differs between C libraries. It
   reads errno, so no other call that may change it can come between the failure and this one. */
static const char* err(void) {
  switch (errno) {
    case EAGAIN:
      return "EAGAIN";
    case EBADF:
      return "EBADF";
    case EINVAL:
      return "EINVAL";
    case EEXIST:
      return "EEXIST";
    case ENOENT:
      return "ENOENT";
    case EPERM:
      return "EPERM";
    default:
      return strerror(errno);
  }
}

/* The start must come from CLOCK_MONOTONIC too. The nanosecond part may be negative and still add
   up: from 1.9 s to 2.1 s gives 1000 - 800 = 200. */
static long long ms_since(const struct timespec* a) {
  struct timespec b;
  clock_gettime(CLOCK_MONOTONIC, &b);
  return (b.tv_sec - a->tv_sec) * 1000LL + (b.tv_nsec - a->tv_nsec) / 1000000;
}

static void event_sets(void) {
  int p[2];
  pipe(p);
  int ep = epoll_create1(EPOLL_CLOEXEC);
  printf("epoll_create1: %s\n", ep >= 0 ? "ok" : err());
  /* The kernel hands this value back untouched with each event. Its eight bytes all differ, so a
     lost or swapped half would show. */
  struct epoll_event ev = {.events = EPOLLIN, .data.u64 = 0x1122334455667788ull};
  printf("add read end: %d\n", epoll_ctl(ep, EPOLL_CTL_ADD, p[0], &ev));
  printf("add it again: %d %s\n", epoll_ctl(ep, EPOLL_CTL_ADD, p[0], &ev), err());
  printf("add the set to itself: %d %s\n", epoll_ctl(ep, EPOLL_CTL_ADD, ep, &ev), err());
  printf("add to a pipe: %d %s\n", epoll_ctl(p[1], EPOLL_CTL_ADD, p[0], &ev), err());
  printf("add a closed descriptor: %d %s\n", epoll_ctl(ep, EPOLL_CTL_ADD, 99, &ev), err());
  printf("create with size 0: %d %s\n", epoll_create(0), err());
  struct epoll_event out[4];
  printf("nothing ready: %d\n", epoll_wait(ep, out, 4, 0));
  printf("no room for events: %d %s\n", epoll_wait(ep, out, 0, 0), err());
  write(p[1], "abc", 3);
  /* Waits without a limit, but returns at once because three bytes are already in the pipe. */
  int n = epoll_wait(ep, out, 4, -1);
  printf("ready: %d, data %llx, in %d\n", n, (unsigned long long)out[0].data.u64,
         (out[0].events & EPOLLIN) != 0);
  /* The set took its own copy when the read end was added, so the structure can be reused. A pipe
     with room is writable immediately, and the read end still has unread bytes, so both are ready. */
  ev.events = EPOLLOUT;
  ev.data.u64 = 5;
  printf("add write end: %d\n", epoll_ctl(ep, EPOLL_CTL_ADD, p[1], &ev));
  printf("both ready: %d\n", epoll_wait(ep, out, 4, 0));
  /* The third argument caps the events returned, so one comes back though two are ready. */
  printf("one at a time: %d\n", epoll_wait(ep, out, 1, 0));
  printf("remove write end: %d, again: %d %s\n", epoll_ctl(ep, EPOLL_CTL_DEL, p[1], NULL),
         epoll_ctl(ep, EPOLL_CTL_DEL, p[1], NULL), err());
  char buf[8];
  /* Empties the pipe. With the write end also out of the set, nothing is ready and the next wait
     must run its full 50 ms. */
  read(p[0], buf, 3);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  n = epoll_wait(ep, out, 4, 50);
  printf("timed out: %d, after 50 ms: %d\n", n, ms_since(&start) >= 50);
  /* Edge-triggered: one write is reported once, although its byte stays unread. */
  ev.events = EPOLLIN | EPOLLET;
  ev.data.u64 = 9;
  printf("modify: %d\n", epoll_ctl(ep, EPOLL_CTL_MOD, p[0], &ev));
  write(p[1], "x", 1);
  printf("edge-triggered: %d then %d\n", epoll_wait(ep, out, 4, 0), epoll_wait(ep, out, 4, 0));
  close(p[1]);
  /* Back to level-triggered. EPOLLHUP is reported without being asked for once the last writer is
     closed. */
  ev.events = EPOLLIN;
  epoll_ctl(ep, EPOLL_CTL_MOD, p[0], &ev);
  n = epoll_wait(ep, out, 4, 0);
  printf("writer gone: %d, hang-up %d\n", n, (out[0].events & EPOLLHUP) != 0);
  close(p[0]);
  close(ep);
}

static void timers(void) {
  int t = timerfd_create(CLOCK_MONOTONIC, 0);
  printf("timerfd_create: %s\n", t >= 0 ? "ok" : err());
  printf("timerfd_create of clock 99: %d %s\n", timerfd_create(99, 0), err());
  /* First expiration after 20 ms, then one every 10 ms. */
  struct itimerspec its = {.it_interval = {0, 10000000}, .it_value = {0, 20000000}};
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  printf("settime: %d\n", timerfd_settime(t, 0, &its, NULL));
  /* Nanoseconds must stay below 1000000000. The refused call leaves the timer running as set
     before. */
  struct itimerspec bad = {.it_value = {0, 2000000000}};
  printf("settime with 2e9 ns: %d %s\n", timerfd_settime(t, 0, &bad, NULL), err());
  printf("settime of a pipe: %d %s\n", timerfd_settime(0, 0, &its, NULL), err());
  uint64_t count = 0;
  char small[4];
  /* A timer's count takes 8 bytes; a smaller buffer is refused and the count isn't consumed. */
  printf("read of 4 bytes: %zd %s\n", read(t, small, 4), err());
  /* Blocks until the first expiration, then returns the number since the last read and resets it.
     The clock was read before the timer was set, so at least 20 ms must have passed. */
  ssize_t n = read(t, &count, 8);
  printf("read waits: %zd, at least one expiration %d, after 20 ms %d\n", n, count >= 1,
         ms_since(&start) >= 20);
  /* Whatever moment the read above returned, the next expirations come within 10, 20 and 30 ms, so
     35 ms covers three. */
  usleep(35000);
  read(t, &count, 8);
  printf("after 35 ms more, at least 3 expirations: %d\n", count >= 3);
  struct itimerspec now;
  /* it_value is the time left until the next expiration, not a point in time, so it can't exceed
     the interval. */
  timerfd_gettime(t, &now);
  printf("interval %ld ns, next within it: %d\n", now.it_interval.tv_nsec,
         now.it_value.tv_sec == 0 && now.it_value.tv_nsec <= 10000000);
  struct pollfd pf = {t, POLLIN, 0};
  printf("poll without a limit: %d\n", poll(&pf, 1, -1));
  int ep = epoll_create1(0);
  struct epoll_event ev = {.events = EPOLLIN, .data.fd = t}, out[2];
  epoll_ctl(ep, EPOLL_CTL_ADD, t, &ev);
  printf("epoll on the timer: %d, descriptor matches %d\n", epoll_wait(ep, out, 2, -1),
         out[0].data.fd == t);
  /* A zero it_value disarms the timer and drops expirations not yet read, so the poll below runs
     out its 30 ms. The old setting comes back with its interval of 10000000 ns. */
  struct itimerspec off = {{0, 0}, {0, 0}}, old;
  printf("disarm: %d, old interval %ld\n", timerfd_settime(t, 0, &off, &old),
         old.it_interval.tv_nsec);
  printf("disarmed, nothing ready: %d\n", poll(&pf, 1, 30));
  /* Non-blocking, because a read of a timer that was never armed would otherwise wait forever. */
  int nb = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK);
  printf("read of an unarmed timer: %zd %s\n", read(nb, &count, 8), err());
  struct timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  /* The time just read has passed by the time it is set, so the timer expires at once, and only
     once as the interval is zero. */
  struct itimerspec at = {.it_value = {real.tv_sec, real.tv_nsec}};
  printf("absolute time already past: %d\n", timerfd_settime(nb, TFD_TIMER_ABSTIME, &at, NULL));
  printf("read: %zd, count %llu\n", read(nb, &count, 8), (unsigned long long)count);
  close(nb);
  close(ep);
  close(t);
}

static void signal_sets(void) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  sigaddset(&mask, SIGUSR2);
  /* Blocking is what keeps the signals pending for the descriptor to read; unblocked, SIGUSR1
     would end the program by default. */
  sigprocmask(SIG_BLOCK, &mask, NULL);
  int s = signalfd(-1, &mask, SFD_NONBLOCK);
  printf("signalfd: %s\n", s >= 0 ? "ok" : err());
  struct signalfd_siginfo si[2];
  printf("nothing pending: %zd %s\n", read(s, si, sizeof si), err());
  printf("read of 8 bytes: %zd %s\n", read(s, si, 8), err());
  /* Raised in the opposite order to their numbers: Linux takes the lowest pending signal first, so
     SIGUSR1 is read before SIGUSR2. */
  raise(SIGUSR2);
  raise(SIGUSR1);
  struct pollfd pf = {s, POLLIN, 0};
  printf("poll: %d\n", poll(&pf, 1, 0));
  /* Room for two records, so one read returns both and takes the signals off the pending set. */
  ssize_t n = read(s, si, sizeof si);
  printf("read: %zd bytes, signals %u %u\n", n, si[0].ssi_signo, si[1].ssi_signo);
  sigset_t pending;
  sigpending(&pending);
  printf("still pending: %d\n", sigismember(&pending, SIGUSR1));
  int ep = epoll_create1(0);
  struct epoll_event ev = {.events = EPOLLIN, .data.u32 = 7}, out[1];
  epoll_ctl(ep, EPOLL_CTL_ADD, s, &ev);
  printf("epoll, none pending: %d\n", epoll_wait(ep, out, 1, 0));
  raise(SIGUSR1);
  printf("epoll, one pending: %d\n", epoll_wait(ep, out, 1, 0));
  /* Changes only the descriptor's set. The process still blocks SIGUSR1, so the signal raised
     above stays pending while this descriptor no longer shows it. */
  sigdelset(&mask, SIGUSR1);
  /* Given an existing descriptor, signalfd replaces its set and returns the same number. It stays
     non-blocking, so the read below fails instead of waiting. */
  printf("new mask: %d\n", signalfd(s, &mask, 0) == s);
  printf("read with the signal left out: %zd %s\n", read(s, si, sizeof si), err());
  /* With the signal back in the set, the one still pending can be read. */
  sigaddset(&mask, SIGUSR1);
  signalfd(s, &mask, 0);
  printf("read it back: %zd bytes, signal %u\n", read(s, si, sizeof si), si[0].ssi_signo);
  close(ep);
  close(s);
}

static void counters(void) {
  int e = eventfd(0, EFD_NONBLOCK);
  /* Writes add up: 300 + 5 makes 305, more than one byte holds. A read returns the sum and sets
     the counter to zero. */
  uint64_t v = 300;
  write(e, &v, 8);
  v = 5;
  write(e, &v, 8);
  uint64_t got = 0;
  printf("eventfd: %zd, count %llu\n", read(e, &got, 8), (unsigned long long)got);
  printf("empty: %zd %s\n", read(e, &got, 8), err());
  /* The highest value the counter may hold, 2^64 - 2. Adding 1 more would block, so the
     non-blocking descriptor refuses it. */
  v = 0xfffffffffffffffeull;
  printf("largest count: %zd\n", write(e, &v, 8));
  v = 1;
  printf("one more: %zd %s\n", write(e, &v, 8), err());
  close(e);
  /* In semaphore mode each read returns 1 and takes 1 off, so the counter goes from 3 to 2 to 1
     and neither read blocks. */
  int sem = eventfd(3, EFD_SEMAPHORE);
  read(sem, &got, 8);
  printf("semaphore reads %llu", (unsigned long long)got);
  read(sem, &got, 8);
  printf(" and %llu\n", (unsigned long long)got);
  close(sem);
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  event_sets();
  timers();
  signal_sets();
  counters();
  return 0;
}

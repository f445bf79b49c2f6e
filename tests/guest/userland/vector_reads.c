/* Vector reads and writes (readv, writev) of the descriptors whose bytes
   change on the way: an event counter's and a timer's eight-byte counts, a
   signal set's records and inotify's event headers arrive in the program's
   byte order, spread over the pieces as Linux spreads them (a counter, a
   timer and a signal set fill the pieces in order; inotify reads each piece
   as one read). Blocking vector reads of a pipe, a counter and a timer wait
   for another thread or for the timer. Timers and signal sets take no
   writes. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include "call_result.h"

static void nap(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, NULL);
}

static uint64_t count_at(const unsigned char* bytes) {
  uint64_t v;
  memcpy(&v, bytes, 8);
  return v;
}

// An event counter read and written through vectors of several shapes.
static void counters(void) {
  static const struct {
    const char* name;
    size_t first, second;  // the two pieces' lengths (0, 0: an empty vector)
  } reads[] = {
      {"one piece of 8", 8, 0},    {"pieces of 4 and 4", 4, 4}, {"pieces of 3 and 20", 3, 20},
      {"pieces of 2 and 2", 2, 2}, {"no bytes", 0, 0},
  };
  for (unsigned k = 0; k < sizeof reads / sizeof reads[0]; k++) {
    int e = eventfd(0, EFD_NONBLOCK);
    eventfd_write(e, 0x0102030405060708ull);
    unsigned char buf[32];
    memset(buf, 0, sizeof buf);
    struct iovec io[2] = {{buf, reads[k].first}, {buf + reads[k].first, reads[k].second}};
    char what[80];
    snprintf(what, sizeof what, "eventfd readv, %s", reads[k].name);
    ssize_t n = readv(e, io, reads[k].second ? 2 : 1);
    result(what, n);
    if (n == 8) printf("  count %#llx\n", (unsigned long long)count_at(buf));
    close(e);
  }
  int e = eventfd(0, EFD_NONBLOCK);
  uint64_t counts[2] = {5, 6};
  struct iovec two[2] = {{&counts[0], 8}, {&counts[1], 8}};
  result("eventfd writev of two counts", writev(e, two, 2));
  struct iovec halves[2] = {{counts, 4}, {(char*)counts + 4, 4}};
  result("eventfd writev of two halves", writev(e, halves, 2));
  uint64_t v = 0;
  result("eventfd read after the writes", read(e, &v, 8));
  printf("  count %llu\n", (unsigned long long)v);
  close(e);
}

// A timer that expired, a signal set with two signals pending, and a
// watched directory with two files made, each read through two pieces.
static void sources(void) {
  unsigned char buf[512];
  int t = timerfd_create(CLOCK_MONOTONIC, 0);
  struct itimerspec once = {{0, 0}, {0, 1000000}};
  timerfd_settime(t, 0, &once, NULL);
  nap(5);
  struct iovec split[2] = {{buf, 4}, {buf + 4, 200}};
  memset(buf, 0, sizeof buf);
  result("timerfd readv, pieces of 4 and 200", readv(t, split, 2));
  printf("  expirations %llu\n", (unsigned long long)count_at(buf));
  uint64_t ticks = 1;
  result("timerfd write", write(t, &ticks, 8));
  struct iovec one = {&ticks, 8};
  result("timerfd writev", writev(t, &one, 1));
  close(t);

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  sigprocmask(SIG_BLOCK, &set, NULL);
  int s = signalfd(-1, &set, 0);
  raise(SIGUSR2);
  raise(SIGUSR1);
  struct iovec records[2] = {{buf, 64}, {buf + 64, 200}};
  result("signalfd readv, pieces of 64 and 200", readv(s, records, 2));
  struct signalfd_siginfo info[2];
  memcpy(info, buf, sizeof info);
  printf("  signals %u %u\n", info[0].ssi_signo, info[1].ssi_signo);
  result("signalfd write", write(s, buf, sizeof info[0]));
  close(s);
  sigprocmask(SIG_UNBLOCK, &set, NULL);

  int in = inotify_init1(IN_NONBLOCK);
  inotify_add_watch(in, ".", IN_CREATE);
  // Names of 3 characters: each event is a header and 16 bytes of name.
  static const char* const made[] = {"ab1", "ab2"};
  for (int round = 0; round < 3; round++) {
    for (int i = 0; i < 2; i++) {
      close(open(made[i], O_CREAT | O_WRONLY, 0600));
      unlink(made[i]);
    }
    static const struct {
      const char* name;
      size_t first, second;
    } shapes[] = {{"inotify readv, pieces of 8 and 200", 8, 200},
                  {"inotify readv, pieces of 32 and 32", 32, 32},
                  {"inotify readv, one piece of 200", 200, 0}};
    memset(buf, 0, sizeof buf);
    struct iovec io[2] = {{buf, shapes[round].first},
                          {buf + shapes[round].first, shapes[round].second}};
    ssize_t n = readv(in, io, shapes[round].second ? 2 : 1);
    result(shapes[round].name, n);
    for (ssize_t at = 0; at + (ssize_t)sizeof(struct inotify_event) <= n;) {
      struct inotify_event ev;
      memcpy(&ev, buf + at, sizeof ev);
      printf("  mask %#x length %u name %s\n", ev.mask, ev.len, (char*)buf + at + sizeof ev);
      at += (ssize_t)(sizeof ev + ev.len);
    }
    // What the round left unread goes before the next.
    while (read(in, buf, sizeof buf) > 0) {
    }
  }
  close(in);
}

// Blocking vector reads that wait: a pipe and a counter filled by another
// thread after a pause, and a timer that expires later.
static int pipe_ends[2], counter;

static void* filler(void* arg) {
  (void)arg;
  nap(20);
  if (write(pipe_ends[1], "late", 4) != 4) return (void*)1;
  nap(20);
  eventfd_write(counter, 9);
  return NULL;
}

static void waits(void) {
  pipe(pipe_ends);
  counter = eventfd(0, 0);
  pthread_t t;
  pthread_create(&t, NULL, filler, NULL);
  char text[16] = {0};
  struct iovec io[2] = {{text, 2}, {text + 2, 10}};
  result("pipe readv waits for a thread", readv(pipe_ends[0], io, 2));
  printf("  bytes %.4s\n", text);
  uint64_t v = 0;
  struct iovec count = {&v, 8};
  result("eventfd readv waits for a thread", readv(counter, &count, 1));
  printf("  count %llu\n", (unsigned long long)v);
  pthread_join(t, NULL);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  close(counter);

  int timer = timerfd_create(CLOCK_MONOTONIC, 0);
  struct itimerspec later = {{0, 0}, {0, 30000000}};
  timerfd_settime(timer, 0, &later, NULL);
  v = 0;
  result("timerfd readv waits for its expiry", readv(timer, &count, 1));
  printf("  expirations %llu\n", (unsigned long long)v);
  close(timer);
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  counters();
  sources();
  waits();
  return 0;
}

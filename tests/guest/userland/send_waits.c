/* sendmmsg on a blocking stream socket waits for room for each of its
   messages, as sendmsg does: with a reader thread that takes the bytes
   slowly, every message goes whole. A signal's handler that runs while it
   waits ends the call with the messages that moved bytes (the one cut
   short with the count it sent), or with EINTR when none did. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#define MESSAGES 3
#define BIG (1 << 20) /* more than a local socket holds */
#define SOME 200000

static int pair[2];
static char bytes[MESSAGES][BIG];

static void nap(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, NULL);
}

// Takes everything, in reads with pauses between them; the count read.
static void* slow_reader(void* arg) {
  (void)arg;
  static char buf[65536];
  size_t total = 0;
  for (;;) {
    nap(2);
    ssize_t n = read(pair[1], buf, sizeof buf);
    if (n <= 0) break;
    total += (size_t)n;
  }
  return (void*)total;
}

// sendmmsg of `sizes` (0 ends the list) on pair[0]: the result, and each
// message's count (when `exact`, else whether it went whole).
static void send_many(const char* what, const size_t* sizes, int exact) {
  struct iovec io[MESSAGES];
  struct mmsghdr m[MESSAGES];
  memset(m, 0, sizeof m);
  int count = 0;
  for (; count < MESSAGES && sizes[count]; count++) {
    io[count] = (struct iovec){bytes[count], sizes[count]};
    m[count].msg_hdr.msg_iov = &io[count];
    m[count].msg_hdr.msg_iovlen = 1;
  }
  int n = sendmmsg(pair[0], m, (unsigned)count, 0);
  if (n < 0) {
    printf("%s: %s\n", what, strerrorname_np(errno));
    return;
  }
  printf("%s: %d", what, n);
  for (int i = 0; i < n; i++) {
    if (exact || m[i].msg_len == sizes[i])
      printf(" %u", m[i].msg_len);
    else
      printf(" cut short (%s)",
             m[i].msg_len > 0 && m[i].msg_len < sizes[i] ? "some bytes" : "wrong");
  }
  printf("\n");
}

static void with_reader(void) {
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  int small = 4096;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  pthread_t t;
  pthread_create(&t, NULL, slow_reader, NULL);
  static const size_t sizes[] = {SOME, SOME, SOME, 0};
  send_many("sendmmsg with a slow reader", sizes, 1);
  close(pair[0]);
  void* total;
  pthread_join(t, &total);
  printf("reader took %zu\n", (size_t)total);
  close(pair[1]);
}

static void on_alarm(int s) { (void)s; }

// No reader: a timer's signal ends the wait.
static void cut_by_signal(void) {
  struct sigaction a = {.sa_handler = on_alarm};
  sigaction(SIGALRM, &a, NULL);
  static const struct {
    const char* name;
    int fill_first;  // the socket is full before the call
    size_t sizes[MESSAGES + 1];
  } cases[] = {
      {"sendmmsg cut by a signal in its first message", 0, {BIG, BIG, 0}},
      {"sendmmsg cut by a signal in its second message", 0, {100, BIG, 100, 0}},
      {"sendmmsg cut by a signal before any byte", 1, {100, 100, 0}},
  };
  for (unsigned k = 0; k < sizeof cases / sizeof cases[0]; k++) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    if (cases[k].fill_first) {
      char fill[4096];
      memset(fill, 'z', sizeof fill);
      while (send(pair[0], fill, sizeof fill, MSG_DONTWAIT) > 0) {
      }
    }
    struct itimerval once = {{0, 0}, {0, 50000}};
    setitimer(ITIMER_REAL, &once, NULL);
    send_many(cases[k].name, cases[k].sizes, 0);
    close(pair[0]);
    close(pair[1]);
  }
  signal(SIGALRM, SIG_DFL);
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  for (int i = 0; i < MESSAGES; i++) memset(bytes[i], 'a' + i, BIG);
  with_reader();
  cut_by_signal();
  return 0;
}

/* Receives that wait for more than one arrival, with a sender thread that
   writes in pieces with pauses between them: MSG_WAITALL on a stream
   socket takes the whole length through recv, recvfrom and recvmsg, stops
   early at end of file, and after a signal's handler answers with what it
   had; on a datagram socket it takes one datagram. recvmmsg without
   MSG_WAITFORONE waits for each of its messages, with it only for the
   first. Large receive buffers take datagrams larger than any small bound
   (UDP's largest, and a local one of 200 KB). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static int pair[2];

static void nap(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, NULL);
}

// What the sender thread sends: `pieces` pieces of `size` bytes, a pause
// before each, then (`close_after`) the end of the stream.
struct plan {
  int fd, pieces, size, close_after;
};

static void* sender(void* arg) {
  struct plan* p = arg;
  char piece[4096];
  for (int i = 0; i < p->pieces; i++) {
    nap(20);
    memset(piece, 'a' + i, (size_t)p->size);
    if (send(p->fd, piece, (size_t)p->size, 0) != p->size) return (void*)1;
  }
  if (p->close_after) shutdown(p->fd, SHUT_WR);
  return NULL;
}

static void show(const char* what, ssize_t n, const char* buf) {
  if (n < 0) {
    printf("%s: %s\n", what, strerrorname_np(errno));
    return;
  }
  printf("%s: %zd", what, n);
  if (n > 0) printf(" [%c..%c]", buf[0], buf[n - 1]);
  printf("\n");
}

// The receive forms, each with MSG_WAITALL.
static ssize_t receive(int form, int fd, char* buf, size_t length) {
  switch (form) {
    case 0:
      return recv(fd, buf, length, MSG_WAITALL);
    case 1: {
      struct sockaddr_storage from;
      socklen_t from_length = sizeof from;
      return recvfrom(fd, buf, length, MSG_WAITALL, (struct sockaddr*)&from, &from_length);
    }
    default: {
      // Two pieces, so that the bytes are spread over both.
      struct iovec io[2] = {{buf, length / 2}, {buf + length / 2, length - length / 2}};
      struct msghdr m = {.msg_iov = io, .msg_iovlen = 2};
      return recvmsg(fd, &m, MSG_WAITALL);
    }
  }
}

static void waitall(void) {
  static const char* forms[] = {"recv", "recvfrom", "recvmsg"};
  // case: pieces sent, whether the stream ends after them, length asked.
  static const struct {
    const char* name;
    int pieces, close_after, length;
  } cases[] = {
      {"whole length", 3, 0, 300},
      {"end of file first", 2, 1, 300},
  };
  for (unsigned k = 0; k < sizeof cases / sizeof cases[0]; k++)
    for (int form = 0; form < 3; form++) {
      socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
      struct plan p = {pair[0], cases[k].pieces, 100, cases[k].close_after};
      pthread_t t;
      pthread_create(&t, NULL, sender, &p);
      char buf[400];
      char what[80];
      snprintf(what, sizeof what, "%s MSG_WAITALL, %s", forms[form], cases[k].name);
      show(what, receive(form, pair[1], buf, (size_t)cases[k].length), buf);
      pthread_join(t, NULL);
      close(pair[0]);
      close(pair[1]);
    }
}

static void on_alarm(int s) { (void)s; }

// A signal whose handler runs while MSG_WAITALL waits: the call answers
// with the bytes it had (none: EINTR).
static void waitall_signal(void) {
  struct sigaction a = {.sa_handler = on_alarm};
  sigaction(SIGALRM, &a, NULL);
  for (int pieces = 0; pieces <= 1; pieces++) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    if (pieces) send(pair[0], "0123456789", 10, 0);
    struct itimerval once = {{0, 0}, {0, 50000}};
    setitimer(ITIMER_REAL, &once, NULL);
    char buf[100];
    show(pieces ? "MSG_WAITALL cut by a signal after 10 bytes" : "MSG_WAITALL cut by a signal",
         recv(pair[1], buf, sizeof buf, MSG_WAITALL), buf);
    close(pair[0]);
    close(pair[1]);
  }
  signal(SIGALRM, SIG_DFL);
}

// MSG_WAITALL on a datagram socket takes one datagram.
static void waitall_datagram(void) {
  socketpair(AF_UNIX, SOCK_DGRAM, 0, pair);
  send(pair[0], "first", 5, 0);
  send(pair[0], "second", 6, 0);
  char buf[64];
  show("datagram MSG_WAITALL", recv(pair[1], buf, sizeof buf, MSG_WAITALL), buf);
  close(pair[0]);
  close(pair[1]);
}

// recvmmsg on a blocking socket while the sender thread sends three
// datagrams with pauses between them.
static void many_messages(void) {
  static const struct {
    const char* name;
    int flags;
  } cases[] = {{"recvmmsg", 0}, {"recvmmsg MSG_WAITFORONE", MSG_WAITFORONE}};
  for (unsigned k = 0; k < 2; k++) {
    socketpair(AF_UNIX, SOCK_DGRAM, 0, pair);
    struct plan p = {pair[0], 3, 10, 0};
    pthread_t t;
    pthread_create(&t, NULL, sender, &p);
    char buffers[3][16];
    struct iovec pieces[3];
    struct mmsghdr messages[3];
    memset(messages, 0, sizeof messages);
    for (int i = 0; i < 3; i++) {
      pieces[i] = (struct iovec){buffers[i], sizeof buffers[i]};
      messages[i].msg_hdr.msg_iov = &pieces[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int n = recvmmsg(pair[1], messages, 3, cases[k].flags, NULL);
    printf("%s: %d", cases[k].name, n);
    for (int i = 0; i < n; i++) printf(" %u%c", messages[i].msg_len, buffers[i][0]);
    printf("\n");
    pthread_join(t, NULL);
    close(pair[0]);
    close(pair[1]);
  }
}

// Large datagrams into a receive buffer far larger than each.
static void large_datagrams(void) {
  size_t room = 64 << 20;
  char* buf = mmap(NULL, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  static char out[200000];
  memset(out, 'z', sizeof out);
  out[sizeof out - 1] = 'y';

  int u = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t length = sizeof a;
  bind(u, (struct sockaddr*)&a, sizeof a);
  getsockname(u, (struct sockaddr*)&a, &length);
  ssize_t sent = sendto(u, out + sizeof out - 65507, 65507, 0, (struct sockaddr*)&a, sizeof a);
  printf("udp sent %zd\n", sent);
  show("udp largest datagram", recv(u, buf, room, 0), buf);
  close(u);

  socketpair(AF_UNIX, SOCK_DGRAM, 0, pair);
  int size = 1 << 20;
  setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  printf("local sent %zd\n", send(pair[0], out, sizeof out, 0));
  struct iovec io = {buf, room};
  struct msghdr m = {.msg_iov = &io, .msg_iovlen = 1};
  show("local 200 KB datagram", recvmsg(pair[1], &m, 0), buf);
  printf("local send again %zd\n", send(pair[0], out, sizeof out, 0));
  show("local 200 KB datagram, recvfrom", recvfrom(pair[1], buf, room, 0, NULL, NULL), buf);
  close(pair[0]);
  close(pair[1]);
  munmap(buf, room);
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  waitall();
  waitall_signal();
  waitall_datagram();
  many_messages();
  large_datagrams();
  return 0;
}

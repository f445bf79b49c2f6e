/* Sockets as programs use them, with a server thread and a client thread
   of one program: TCP over IPv4 and IPv6 loopback (echo, peer names,
   shutdown and end of file, a refused connection, non-blocking accept),
   UDP with the sender's address, a local-domain stream socket at a path,
   socket options in both directions, and poll on a listening socket. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Runs TCP, UDP and local-domain exchanges one after another and prints each result, mostly as 0/1
// comparisons so that ports picked by the kernel stay out of the output. The TCP and UDP parts
// each start one thread that serves through a file-level descriptor. The main thread sets that
// descriptor before it creates the thread and closes it only after the join, which lets the second
// TCP run reuse the same variable. The local-domain part needs no thread: one thread plays both
// ends, relying on the listen queue and the socket buffers.
static int listener;

// Serves a single connection until read reports end of file, which comes only once the client
// shuts down its sending side. The return value, 1 for a failed accept and NULL otherwise, reaches
// tcp through pthread_join.
static void* echo_once(void* arg) {
  (void)arg;
  struct sockaddr_storage peer;
  socklen_t length = sizeof peer;
  int c = accept(listener, (struct sockaddr*)&peer, &length);
  if (c < 0) return (void*)1;
  char buf[128];
  ssize_t n;
  while ((n = read(c, buf, sizeof buf)) > 0) write(c, buf, n);
  close(c);
  return NULL;
}

static void tcp(int family) {
  const char* name = family == AF_INET ? "tcp4" : "tcp6";
  struct sockaddr_storage a;
  // The zeroed port asks bind for any free one.
  memset(&a, 0, sizeof a);
  socklen_t length;
  if (family == AF_INET) {
    struct sockaddr_in* in = (struct sockaddr_in*)&a;
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *in;
  } else {
    struct sockaddr_in6* in6 = (struct sockaddr_in6*)&a;
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof *in6;
  }
  listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    printf("%s: socket %s\n", name, strerror(errno));
    return;
  }
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int r = bind(listener, (struct sockaddr*)&a, length);
  if (r != 0) {  // a host without this family's loopback (IPv6 switched off)
    printf("%s: no loopback on this host\n", name);
    close(listener);
    return;
  }
  printf("%s: bind %d listen %d\n", name, r, listen(listener, 4));
  // Replaces the requested address with the bound one, port included; both connect calls below
  // depend on it.
  getsockname(listener, (struct sockaddr*)&a, &length);
  // The cast serves IPv6 too, since the port lies at the same offset in both address structures.
  printf("%s: bound family ok %d, port set %d\n", name, a.ss_family == family,
         ntohs(((struct sockaddr_in*)&a)->sin_port) != 0);
  pthread_t t;
  // The socket already listens, so the connect below can complete even before the thread reaches
  // accept.
  pthread_create(&t, NULL, echo_once, NULL);
  int c = socket(family, SOCK_STREAM, 0);
  printf("%s: connect %d\n", name, connect(c, (struct sockaddr*)&a, length));
  struct sockaddr_storage peer;
  socklen_t peer_length = sizeof peer;
  getpeername(c, (struct sockaddr*)&peer, &peer_length);
  printf("%s: peer family ok %d, same port %d, length %d\n", name, peer.ss_family == family,
         ((struct sockaddr_in*)&peer)->sin_port == ((struct sockaddr_in*)&a)->sin_port,
         (int)peer_length);
  int nodelay = 1;
  printf("%s: nodelay %d\n", name,
         setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay));
  const char* words[] = {"first line", "second, longer line", "third"};
  for (int i = 0; i < 3; i++) {
    send(c, words[i], strlen(words[i]), 0);
    char buf[64] = {0};
    ssize_t got = 0;
    // A stream may return an echo in pieces: if 4 of the 10 bytes of "first line" arrive, the next
    // recv writes at buf + 4. The zeroed buffer and the byte held back keep the text terminated.
    while (got < (ssize_t)strlen(words[i])) {
      ssize_t n = recv(c, buf + got, sizeof buf - 1 - got, 0);
      if (n <= 0) break;
      got += n;
    }
    printf("%s: echo %s\n", name, buf);
  }
  // Ends the server's read loop while this side can still read. The server then closes its end, so
  // the read below returns 0; without this call both sides would wait for each other.
  shutdown(c, SHUT_WR);
  char buf[8];
  printf("%s: after shutdown read %zd\n", name, read(c, buf, sizeof buf));
  void* result;
  pthread_join(t, &result);
  printf("%s: server %ld\n", name, (long)result);
  close(c);
  /* nothing listens there now */
  close(listener);
  // The address still holds the old port, so this attempt is refused.
  c = socket(family, SOCK_STREAM, 0);
  printf("%s: connect after close: %s\n", name,
         connect(c, (struct sockaddr*)&a, length) ? strerror(errno) : "connected");
  close(c);
}

static int udp_server;
static void* udp_echo(void* arg) {
  (void)arg;
  char buf[64];
  struct sockaddr_in from;
  socklen_t length = sizeof from;
  // The client never binds, so the address filled in here is the only way to know where the reply
  // goes.
  ssize_t n = recvfrom(udp_server, buf, sizeof buf, 0, (struct sockaddr*)&from, &length);
  if (n > 0) sendto(udp_server, buf, n, 0, (struct sockaddr*)&from, length);
  return NULL;
}

static void udp(void) {
  udp_server = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK)};
  socklen_t length = sizeof a;
  bind(udp_server, (struct sockaddr*)&a, length);
  getsockname(udp_server, (struct sockaddr*)&a, &length);
  pthread_t t;
  pthread_create(&t, NULL, udp_echo, NULL);
  int c = socket(AF_INET, SOCK_DGRAM, 0);
  char buf[64] = {0};
  // The server speaks only after it has received something, so nothing can be queued yet and the
  // call fails at once instead of waiting.
  printf("udp: dontwait before: %s\n",
         recv(c, buf, sizeof buf, MSG_DONTWAIT) < 0 ? strerror(errno) : "data");
  printf("udp: sendto %zd\n", sendto(c, "datagram", 8, 0, (struct sockaddr*)&a, length));
  struct sockaddr_in from;
  socklen_t from_length = sizeof from;
  ssize_t n = recvfrom(c, buf, sizeof buf, 0, (struct sockaddr*)&from, &from_length);
  printf("udp: reply %zd %s from server %d\n", n, buf, from.sin_port == a.sin_port);
  pthread_join(t, NULL);
  int type = 0;
  socklen_t type_length = sizeof type;
  getsockopt(c, SOL_SOCKET, SO_TYPE, &type, &type_length);
  printf("udp: type %d length %d\n", type == SOCK_DGRAM, (int)type_length);
  close(c);
  close(udp_server);
}

static void local(void) {
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  struct sockaddr_un a = {.sun_family = AF_UNIX};
  strcpy(a.sun_path, "echo.sock");
  printf("local: bind %d listen %d\n", bind(s, (struct sockaddr*)&a, sizeof a), listen(s, 1));
  printf("local: bind again: %s\n",
         bind(socket(AF_UNIX, SOCK_STREAM, 0), (struct sockaddr*)&a, sizeof a) ? strerror(errno)
                                                                               : "?");
  // The listener's own flag makes accept4 return at once; SOCK_NONBLOCK would affect only the
  // accepted socket.
  fcntl(s, F_SETFL, O_NONBLOCK);
  int ns = accept4(s, NULL, NULL, SOCK_NONBLOCK);
  printf("local: accept with none waiting: %s\n", ns < 0 ? strerror(errno) : "?");
  fcntl(s, F_SETFL, 0);
  int c = socket(AF_UNIX, SOCK_STREAM, 0);
  // Completes with no accept running, because the connection waits in the listen queue; poll then
  // reports the listener readable.
  printf("local: connect %d\n", connect(c, (struct sockaddr*)&a, sizeof a));
  struct pollfd p = {s, POLLIN, 0};
  printf("local: poll listener %d revents %d\n", poll(&p, 1, 1000), p.revents & POLLIN);
  struct sockaddr_un peer;
  socklen_t length = sizeof peer;
  ns = accept(s, (struct sockaddr*)&peer, &length);
  printf("local: accepted %d family %d\n", ns >= 0, peer.sun_family == AF_UNIX);
  write(c, "over the path", 13);
  char buf[32] = {0};
  printf("local: read %zd %s\n", read(ns, buf, sizeof buf), buf);
  int size = 65536;
  setsockopt(ns, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  int got = 0;
  socklen_t got_length = sizeof got;
  getsockopt(ns, SOL_SOCKET, SO_RCVBUF, &got, &got_length);
  // Linux reports double the size it sets, 131072 for 65536, hence the comparison by at least.
  printf("local: rcvbuf at least asked %d\n", got >= size);
  // Starts at -1 so that a call which stores nothing can't pass for "no error".
  int error = -1;
  socklen_t error_length = sizeof error;
  getsockopt(c, SOL_SOCKET, SO_ERROR, &error, &error_length);
  printf("local: so_error %d\n", error);
  // Descriptor 1 is standard output, so the printed error depends on it being a file, pipe or
  // terminal and not a socket.
  printf("local: sendto on a file: %s\n", send(1, "x", 1, 0) < 0 ? strerror(errno) : "?");
  close(c);
  close(ns);
  close(s);
  // Closing the sockets leaves the path in place, and a later bind to it would fail.
  unlink("echo.sock");
}

int main(void) {
  // Line buffering puts out each finished line even into a pipe, so the output shows how far a
  // stuck run got.
  setvbuf(stdout, NULL, _IOLBF, 0);
  tcp(AF_INET);
  tcp(AF_INET6);
  udp();
  local();
  return 0;
}

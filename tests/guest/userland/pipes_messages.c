/* Pipes and socket pairs between threads of one program: getline over a
   pipe made the standard input, poll and select on pipes, a pipe written
   full by one thread while another reads it, a blocked write cut short by
   an alarm (the bytes written so far, and the alarm's si_code), and
   messages: descriptors passed with SCM_RIGHTS, too little room for them,
   credentials, datagrams cut short or peeked at, and many messages in one
   call; with "cut", too little room for the descriptors passed. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

// BIG is four CHUNKs, and even one CHUNK is more than the 64 KiB of a default pipe, so a writer
// has to wait for a reader.
enum { BIG = 1 << 20, CHUNK = 256 << 10 };

// The writer threads find their ends here and close them; the reading ends belong to the functions
// that start the threads.
static int lines_pipe[2], big_pipe[2];

static void* write_lines(void* arg) {
  (void)arg;
  FILE* out = fdopen(lines_pipe[1], "w");
  for (int i = 1; i <= 5000; i++) fprintf(out, "line %d of the pipe\n", i);
  // Flushes what is buffered and closes the pipe's write end with the stream. Without this getline
  // would not see the end of the file.
  fclose(out);
  return NULL;
}

static void* write_big(void* arg) {
  (void)arg;
  char* buf = malloc(CHUNK);
  // i * 7 alone repeats every 256 bytes and would make all pages alike; adding i / 4096 makes
  // neighbouring pages differ, so swapped ones change the sum.
  for (int i = 0; i < CHUNK; i++) buf[i] = (char)(i * 7 + i / 4096);
  size_t done = 0;
  while (done < BIG) {
    // Continues after a partial write within the repeating pattern: with 300000 bytes done, it
    // starts at 37856 and offers the remaining 224288.
    ssize_t n = write(big_pipe[1], buf + done % CHUNK, CHUNK - done % CHUNK);
    if (n <= 0) break;
    done += (size_t)n;
  }
  // Ends the reader's loop, which otherwise would wait for more.
  close(big_pipe[1]);
  free(buf);
  // The count travels in the pointer itself; full_pipe gets it back from pthread_join.
  return (void*)done;
}

static void stdin_lines(void) {
  pipe(lines_pipe);
  // The pipe takes the place of descriptor 0 before stdin is first read, so the stream holds
  // nothing buffered from the old input.
  dup2(lines_pipe[0], 0);
  close(lines_pipe[0]);
  pthread_t t;
  pthread_create(&t, NULL, write_lines, NULL);
  char* line = NULL;
  size_t cap = 0, bytes = 0;
  ssize_t n;
  int count = 0;
  // getline keeps the newline and enlarges the buffer as needed. The 5000 lines have 18 characters
  // each besides their digits: 90000 + 18893 = 108893 bytes.
  while ((n = getline(&line, &cap, stdin)) > 0) {
    if (++count <= 2 || count == 5000) printf("stdin: %s", line);
    bytes += (size_t)n;
  }
  pthread_join(t, NULL);
  printf("stdin: %d lines, %zu bytes, end of file %d\n", count, bytes, feof(stdin));
  free(line);
}

static void readiness(void) {
  int p[2];
  pipe(p);
  // Entry 0 watches the read end and entry 1 the write end; poll rewrites revents on each call.
  struct pollfd pf[2] = {{p[0], POLLIN, 0}, {p[1], POLLOUT, 0}};
  printf("poll empty: %d %x %x\n", poll(pf, 2, 0), pf[0].revents, pf[1].revents);
  write(p[1], "hi", 2);
  printf("poll with data: %d %x %x\n", poll(pf, 2, 10), pf[0].revents, pf[1].revents);
  fd_set r, w;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_SET(p[0], &r);
  FD_SET(p[1], &w);
  struct timeval tv = {0, 1000};
  // The first argument is the highest descriptor plus one. pipe() gives the lower free number to
  // the read end, so that is p[1] + 1. The sets come back holding just the ready ones.
  int n = select(p[1] + 1, &r, &w, NULL, &tv);
  printf("select: %d read %d write %d\n", n, FD_ISSET(p[0], &r), FD_ISSET(p[1], &w));
  close(p[1]);
  char c[2];
  // Takes the two bytes, so the next poll sees an empty pipe with no writer: POLLHUP without
  // POLLIN.
  read(p[0], c, 2);
  printf("poll after the writer closed: %d %x\n", poll(pf, 1, 0), pf[0].revents);
  close(p[0]);
  pipe2(p, O_NONBLOCK);
  char chunk[4096] = {0};
  size_t filled = 0;
  ssize_t k;
  while ((k = write(p[1], chunk, sizeof chunk)) > 0) filled += (size_t)k;
  // errno is from the write that ended the loop, EAGAIN for a full pipe.
  printf("non-blocking pipe full at %zu: %s\n", filled, strerror(errno));
  // The pipe is a new one, so the entry may hold an old descriptor number.
  pf[1].fd = p[1];
  printf("poll full: %d %x\n", poll(&pf[1], 1, 0), pf[1].revents);
  close(p[0]);
  close(p[1]);
}

static void full_pipe(void) {
  pipe(big_pipe);
  pthread_t t;
  pthread_create(&t, NULL, write_big, NULL);
  usleep(1000);  // the writer fills the pipe and waits for room
  // FNV-1a, 32 bits. Each byte is mixed into the sum so far, so the order of the bytes counts as
  // well as their values.
  unsigned sum = 2166136261u;
  size_t got = 0;
  char* buf = malloc(65536);
  ssize_t k;
  // A read may give less than asked, so pieces are added up until 0 says that write_big has closed
  // its end.
  while ((k = read(big_pipe[0], buf, 65536)) > 0) {
    for (ssize_t i = 0; i < k; i++) sum = (sum ^ (unsigned char)buf[i]) * 16777619u;
    got += (size_t)k;
  }
  void* wrote;
  pthread_join(t, &wrote);
  printf("full pipe: read %zu, written %zu, sum %08x\n", got, (size_t)wrote, sum);
  close(big_pipe[0]);
  free(buf);
}

// -1 shows that the handler has not run.
static volatile int alarm_code = -1, alarm_pid = -1;
static void on_alarm(int signal, siginfo_t* info, void* context) {
  (void)signal;
  (void)context;
  alarm_code = info->si_code;
  alarm_pid = info->si_pid;
}

static void cut_short(void) {
  struct sigaction sa = {0};
  sa.sa_sigaction = on_alarm;
  // Selects the handler form with siginfo_t, from which on_alarm takes the code and the sender.
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGALRM, &sa, NULL);
  int p[2];
  pipe(p);
  char* buf = calloc(1, CHUNK);
  // The interval is zero, so there is one alarm, after 20 ms.
  struct itimerval it = {{0, 0}, {0, 20000}};
  setitimer(ITIMER_REAL, &it, NULL);
  // The read end is open but nobody reads, so the write fills the pipe and sleeps. As some bytes
  // went in, the signal makes it return their count, not EINTR.
  ssize_t n = write(p[1], buf, CHUNK);
  printf("write cut short by the alarm: %zd (code %d, pid %d)\n", n, alarm_code, alarm_pid);
  fcntl(p[1], F_SETFL, O_NONBLOCK);
  // The pipe is still full from the write above, and with O_NONBLOCK that is EAGAIN.
  n = write(p[1], buf, 10);
  printf("non-blocking write to the full pipe: %zd %s\n", n, n < 0 ? strerror(errno) : "");
  close(p[0]);
  close(p[1]);
  free(buf);
}

static int rights_message(int sock, const int* fds, int count, const char* text) {
  // The text goes out in two pieces, after its third character, so it must have at least three:
  // "hello world" is "hel" and "lo world".
  struct iovec io[2] = {{(void*)text, 3}, {(void*)(text + 3), strlen(text) - 3}};
  // The header member aligns the buffer for a cmsghdr. There is room for four descriptors, so
  // count may be at most 4.
  union {
    struct cmsghdr h;
    char buf[CMSG_SPACE(sizeof(int) * 4)];
  } u;
  memset(&u, 0, sizeof u);
  struct msghdr m = {0};
  m.msg_iov = io;
  m.msg_iovlen = 2;
  // Without descriptors there is no control block at all, and fds may be NULL.
  if (count) {
    m.msg_control = u.buf;
    m.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    struct cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    // cmsg_len leaves out the padding that CMSG_SPACE adds: for three descriptors on a 64-bit
    // system it is 28 against 32.
    c->cmsg_len = CMSG_LEN(sizeof(int) * count);
    memcpy(CMSG_DATA(c), fds, sizeof(int) * count);
  }
  return (int)sendmsg(sock, &m, 0);
}

// room is what the kernel is told it may fill with control data; it must not exceed the buffer
// below.
static void take_message(int sock, size_t room, int flags) {
  char a[4], b[64];
  // The pieces differ from the sender's on purpose: "hello world" arrives as "hell" and "o world".
  struct iovec io[2] = {{a, sizeof a}, {b, sizeof b}};
  union {
    struct cmsghdr h;
    char buf[CMSG_SPACE(sizeof(int) * 4)];
  } u;
  struct msghdr m = {0};
  m.msg_iov = io;
  m.msg_iovlen = 2;
  m.msg_control = u.buf;
  m.msg_controllen = room;
  ssize_t n = recvmsg(sock, &m, flags);
  if (n < 0) {
    printf("recvmsg: %s\n", strerror(errno));
    return;
  }
  // Neither array ends in a zero, so the precisions give the lengths: 3 bytes are 3 and 0, 11
  // bytes are 4 and 7.
  printf("recvmsg: %zd '%.*s' '%.*s' flags %x control %zu\n", n, (int)(n < 4 ? n : 4), a,
         (int)(n > 4 ? n - 4 : 0), b, m.msg_flags, (size_t)m.msg_controllen);
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c)) {
    // What is left after the header, in ints: a length of 24 with a header of 16 gives two
    // descriptors.
    int count = (int)((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    printf("  level %d type %d length %zu: %d descriptors\n", c->cmsg_level, c->cmsg_type,
           (size_t)c->cmsg_len, count);
    int fds[4];
    memcpy(fds, CMSG_DATA(c), sizeof(int) * count);
    for (int i = 0; i < count; i++) {
      char buf[64] = {0};
      // A passed descriptor shares its position with the sender's, which stands at the end after
      // writing. On a pipe the seek fails and changes nothing.
      lseek(fds[i], 0, SEEK_SET);
      ssize_t r = read(fds[i], buf, sizeof buf - 1);
      printf("  new descriptor: read %zd '%s', close on exec %d\n", r, buf,
             (fcntl(fds[i], F_GETFD) & FD_CLOEXEC) != 0);
      // These are new descriptors of the receiver, apart from the ones the sender still holds.
      close(fds[i]);
    }
  }
}

// Too little room for the descriptors: those that fit arrive, the others
// are closed and the message is marked MSG_CTRUNC (qemu-user reports no
// MSG_CTRUNC here, so this case runs alone: "cut").
static void cut_control(void) {
  int sv[2], p[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  pipe(p);
  write(p[1], "pipe contents", 13);
  // The read end comes first, so the one descriptor that fits can be read from.
  int fds[3] = {p[0], p[1], p[0]};
  printf("sendmsg with room for one: %d\n", rights_message(sv[0], fds, 3, "cut"));
  take_message(sv[1], CMSG_LEN(sizeof(int)), 0);
  printf("sendmsg with room for none: %d\n", rights_message(sv[0], fds, 3, "none"));
  take_message(sv[1], CMSG_LEN(0), 0);
  // dup takes the lowest free number. With sockets and pipe numbered in a row, a difference of 1
  // means that no passed descriptor stayed open.
  int spare = dup(0);
  printf("descriptors left open: next is %d\n", spare - p[1]);
}

static void messages(void) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
  char name[] = "/tmp/pipes_messagesXXXXXX";
  int file = mkstemp(name);
  write(file, "file contents", 13);
  // The name goes at once; the open descriptor keeps the file until the last copy is closed.
  unlink(name);
  int p[2];
  pipe(p);
  write(p[1], "pipe contents", 13);
  close(p[1]);
  int fds[2] = {file, p[0]};
  printf("sendmsg two descriptors: %d\n", rights_message(sv[0], fds, 2, "hello world"));
  take_message(sv[1], CMSG_SPACE(sizeof(int) * 4), MSG_CMSG_CLOEXEC);
  printf("sendmsg plain: %d\n", rights_message(sv[0], NULL, 0, "plain"));
  take_message(sv[1], CMSG_SPACE(sizeof(int) * 4), 0);
  printf("send and recv on a socket pair: %zd ", send(sv[0], "pair", 4, 0));
  char four[4];
  printf("%zd\n", recv(sv[1], four, 4, 0));
  // 99 is taken to be unused. The whole message is refused, so nothing is queued that a later
  // receive could meet.
  int bad = 99;
  printf("sendmsg of a closed descriptor: %d %s\n", rights_message(sv[0], &bad, 1, "bad"),
         strerror(errno));
  printf("sendmsg to no descriptor: %d %s\n", rights_message(77, NULL, 0, "none"), strerror(errno));
  close(file);
  close(p[0]);

  int on = 1;
  // From now on the kernel adds the sender's credentials to what this socket receives, although
  // the sender attaches none.
  setsockopt(sv[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  rights_message(sv[0], NULL, 0, "creds");
  char control[CMSG_SPACE(sizeof(struct ucred))], data[16];
  struct iovec io = {data, sizeof data};
  struct msghdr m = {0};
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  m.msg_control = control;
  m.msg_controllen = sizeof control;
  ssize_t n = recvmsg(sv[1], &m, 0);
  struct cmsghdr* c = CMSG_FIRSTHDR(&m);
  struct ucred cred;
  if (c) memcpy(&cred, CMSG_DATA(c), sizeof cred);
  printf("credentials: %zd type %d, own pid %d\n", n, c ? c->cmsg_type : -1,
         c && cred.pid == getpid());
  close(sv[0]);
  close(sv[1]);

  // Datagrams keep their boundaries, unlike the stream pair before.
  socketpair(AF_UNIX, SOCK_DGRAM, 0, sv);
  send(sv[0], "0123456789", 10, 0);
  char small[4];
  struct iovec sio = {small, 4};
  struct msghdr s = {0};
  s.msg_iov = &sio;
  s.msg_iovlen = 1;
  // Four of the ten bytes are copied and MSG_TRUNC is set; the peek leaves the datagram in the
  // queue for the next call.
  n = recvmsg(sv[1], &s, MSG_PEEK);
  printf("datagram peeked: %zd flags %x\n", n, s.msg_flags);
  n = recvmsg(sv[1], &s, 0);
  printf("datagram cut short: %zd flags %x '%.4s'\n", n, s.msg_flags, small);
  // EAGAIN shows that the six bytes that did not fit were dropped with their datagram.
  n = recvmsg(sv[1], &s, MSG_DONTWAIT);
  printf("nothing there: %zd %s\n", n, strerror(errno));
  struct mmsghdr mm[3];
  struct iovec mio[3];
  char mb[3][8];
  const char* words[] = {"one", "two", "three"};
  for (int i = 0; i < 3; i++) {
    memset(&mm[i], 0, sizeof mm[i]);
    mio[i].iov_base = (void*)words[i];
    mio[i].iov_len = strlen(words[i]);
    mm[i].msg_hdr.msg_iov = &mio[i];
    mm[i].msg_hdr.msg_iovlen = 1;
  }
  printf("sendmmsg: %d\n", sendmmsg(sv[0], mm, 3, 0));
  // The same headers now serve to receive: they point to the empty buffers, and the lengths
  // sendmmsg stored are cleared.
  for (int i = 0; i < 3; i++) {
    mio[i].iov_base = mb[i];
    mio[i].iov_len = 8;
    mm[i].msg_len = 0;
  }
  // Without a timeout this waits for all three, which are already queued.
  int got = recvmmsg(sv[1], mm, 3, 0, NULL);
  printf("recvmmsg: %d", got);
  for (int i = 0; i < got; i++) printf(" %.*s(%u)", (int)mm[i].msg_len, mb[i], mm[i].msg_len);
  printf("\n");
  close(sv[0]);
  close(sv[1]);
}

int main(int argc, char** argv) {
  // Runs just that case, so the usual output does not contain it.
  if (argc > 1 && strcmp(argv[1], "cut") == 0) {
    cut_control();
    return 0;
  }
  stdin_lines();
  readiness();
  full_pipe();
  cut_short();
  messages();
  return 0;
}

/* Waiting: poll, ppoll, select and pselect on pipes (ready, empty with a
 * timeout, a closed descriptor), an event counter and a socket pair, alarm
 * and pause, an interval timer, a POSIX timer, sigsuspend, a sleep that a
 * signal ends early, and a handler on an alternate signal stack. With the
 * argument "processes" it shows that the program starts no other process:
 * fork, posix_spawn, system and execve fail (the simulator has no other
 * process to give; qemu-user does). */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Changed by handlers while main tests them in its waiting loops: volatile makes each test read
// memory again, and sig_atomic_t makes a read or write indivisible as far as signals go.
static volatile sig_atomic_t alarms, usr1;
static void on_alarm(int s) {
  (void)s;
  alarms++;
}

static char alternate[65536];
// Starts at -1, so that a handler that never ran cannot be taken for one that ran on the ordinary
// stack (0).
static volatile int handler_on_alternate = -1;
static void on_usr1(int s) {
  char here;
  (void)s;
  usr1++;
  // A local variable lies on the stack the handler runs on, so its address tells which stack that
  // is.
  handler_on_alternate = &here >= alternate && &here < alternate + sizeof alternate;
}

// Names replace numbers and message texts in the output. A code not listed, 0 included, comes out
// as "other".
static const char* err(int e) {
  return e == EINTR     ? "EINTR"
         : e == EAGAIN  ? "EAGAIN"
         : e == ENOENT  ? "ENOENT"
         : e == ECHILD  ? "ECHILD"
         : e == EBADF   ? "EBADF"
         : e == EINVAL  ? "EINVAL"
         : e == ENOEXEC ? "ENOEXEC"
                        : "other";
}

static void processes(void) {
  // A forked child would inherit a copy of unwritten output, so the buffer is emptied first. The
  // child then leaves through _exit, which flushes nothing.
  fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) _exit(3);
  printf("fork: %d %s\n", pid < 0 ? -1 : 0, pid < 0 ? err(errno) : "");
  char* args[] = {"/bin/true", NULL};
  // posix_spawn returns its error number instead of setting errno, so the result goes straight to
  // err; success (0) prints as "other".
  printf("posix_spawn: %s\n", err(posix_spawn(&pid, "/bin/true", NULL, NULL, args, environ)));
  printf("system(NULL) finds a shell: %d\n", system(NULL) != 0);
  printf("system(\"true\"): %d\n", system("true"));
  errno = 0;
  printf("execv of a missing file: %d %s\n", execv("/no/such/program", args), err(errno));
  // An execv that succeeds replaces the program together with its stdio buffers, and text still in
  // them would be lost.
  fflush(stdout);
  printf("execv: %d %s\n", execv("/bin/true", args), err(errno));
  printf("wait: %d %s\n", wait(NULL), err(errno));
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "processes") == 0) {
    processes();
    return 0;
  }
  int fds[2];
  if (pipe(fds) != 0) return 1;
  // The empty pipe has nothing to read but room to write, so only the second entry counts. poll
  // skips a negative descriptor and sets its revents to 0.
  struct pollfd pf[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLOUT, 0}, {-1, POLLIN, 0}};
  int n = poll(pf, 3, 0);
  printf("poll, empty pipe: %d in %#x out %#x ignored %#x\n", n, pf[0].revents, pf[1].revents,
         pf[2].revents);
  n = poll(pf, 1, 30);
  printf("poll, empty pipe, 30 ms: %d\n", n);
  write(fds[1], "a", 1);
  // Without a time limit this returns only because the byte is already in the pipe.
  n = poll(pf, 1, -1);
  printf("poll, a byte waiting: %d in %#x\n", n, pf[0].revents);
  struct timespec ts = {0, 1000000};
  n = ppoll(pf, 1, &ts, NULL);
  printf("ppoll: %d\n", n);
  struct pollfd closed = {99, POLLIN, 0};
  printf("poll, closed descriptor: %d %#x\n", poll(&closed, 1, 0), closed.revents);

  fd_set rs, ws;
  FD_ZERO(&rs);
  FD_SET(fds[0], &rs);
  FD_ZERO(&ws);
  FD_SET(fds[1], &ws);
  struct timeval tv = {1, 0};
  // The first argument is one past the highest descriptor to look at. The unread byte makes one
  // end ready and the free room the other, so the count is 2.
  n = select(fds[1] + 1, &rs, &ws, NULL, &tv);
  printf("select: %d read %d write %d\n", n, FD_ISSET(fds[0], &rs), FD_ISSET(fds[1], &ws));
  char c;
  // Takes the byte out again, so that the next two waits find the pipe empty and run into their
  // time limits.
  read(fds[0], &c, 1);
  FD_ZERO(&rs);
  FD_SET(fds[0], &rs);
  // Linux writes the time left back into tv, so the limit is set anew here and reads zero once it
  // has run out.
  tv.tv_sec = 0;
  tv.tv_usec = 20000;
  n = select(fds[0] + 1, &rs, NULL, NULL, &tv);
  printf("select, empty pipe, 20 ms: %d, time left %ld.%06ld\n", n, (long)tv.tv_sec,
         (long)tv.tv_usec);
  // The select that timed out cleared the set, so the descriptor has to go in again.
  FD_SET(fds[0], &rs);
  ts.tv_nsec = 5000000;
  n = pselect(fds[0] + 1, &rs, NULL, NULL, &ts, NULL);
  printf("pselect, empty pipe: %d\n", n);
  FD_ZERO(&rs);
  // Where poll marks a bad descriptor in its own entry, select fails as a whole with EBADF. The
  // first argument must be 41 for descriptor 40 to be looked at.
  FD_SET(40, &rs);
  errno = 0;
  n = select(41, &rs, NULL, NULL, NULL);
  printf("select, closed descriptor: %d %s\n", n, err(errno));

  int counter = eventfd(0, 0);
  unsigned long long one = 1, value = 0;
  struct pollfd pc = {counter, POLLIN, 0};
  printf("eventfd at 0: poll %d, ", poll(&pc, 1, 0));
  // Writes to an event counter add up: 0 + 1 + 1 leaves 2, which a single read returns while it
  // sets the counter back to 0.
  write(counter, &one, 8);
  write(counter, &one, 8);
  printf("after two writes: poll %d, read %d value %llu\n", poll(&pc, 1, 0),
         (int)read(counter, &value, 8), value);
  close(counter);
  int pair[2];
  printf("socketpair: %d, ", socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  // Zeroed, and read for at most 7 of its 8 bytes, so the text stays terminated.
  char said[8] = {0};
  write(pair[0], "ping", 4);
  n = read(pair[1], said, sizeof said - 1);
  write(pair[1], "pong", 4);
  struct pollfd pp = {pair[0], POLLIN, 0};
  printf("read %d %s, the other way: poll %d\n", n, said, poll(&pp, 1, 0));
  close(pair[0]);
  close(pair[1]);

  // SIGALRM stays blocked until the program waits for it, so that the
  // signal cannot come before the wait on a loaded host.
  signal(SIGALRM, on_alarm);
  sigset_t mask, old;
  sigemptyset(&mask);
  sigaddset(&mask, SIGALRM);
  // old keeps the mask from before. sigsuspend(&old) puts it in place and sleeps in one step, so a
  // signal cannot slip in between the test of alarms and the sleep.
  sigprocmask(SIG_BLOCK, &mask, &old);
  printf("alarm: %u\n", alarm(5));
  // alarm returns the seconds left on the one it replaces, rounded to the nearest: 5 here, and 0
  // for the first call.
  printf("alarm again: %u\n", alarm(1));
  while (alarms < 1) sigsuspend(&old);
  sigprocmask(SIG_SETMASK, &old, NULL);
  printf("after the alarm: alarms %d\n", (int)alarms);
  struct itimerval it = {{0, 10000}, {0, 10000}}, left;
  setitimer(ITIMER_REAL, &it, NULL);
  getitimer(ITIMER_REAL, &left);
  printf("getitimer: interval %ld us, left at most 10 ms: %d\n", (long)left.it_interval.tv_usec,
         left.it_value.tv_sec == 0 && left.it_value.tv_usec <= 10000);
  while (alarms < 4) pause();  // the timer fires again should one come early
  // A zero value disarms the timer. Otherwise its 10 ms ticks would go on raising alarms through
  // the later steps.
  memset(&it, 0, sizeof it);
  setitimer(ITIMER_REAL, &it, NULL);
  printf("interval timer: alarms %d\n", (int)alarms);

  timer_t timer;
  struct sigevent event;
  memset(&event, 0, sizeof event);
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  printf("timer_create: %d\n", timer_create(CLOCK_MONOTONIC, &event, &timer));
  struct itimerspec its = {{0, 0}, {0, 5000000}};
  printf("timer_settime: %d\n", timer_settime(timer, 0, &its, NULL));
  // Should the timer expire before this line, the handler has counted it already and the loop ends
  // at once. Should it expire later, the signal stays pending until sigsuspend lets it in.
  sigprocmask(SIG_BLOCK, &mask, &old);
  while (alarms < 5) sigsuspend(&old);
  // With no new set the call only reads the mask. sigsuspend has put back the one that blocks
  // SIGALRM, so the test prints 1.
  sigprocmask(SIG_SETMASK, NULL, &mask);
  printf("sigsuspend: alarms %d, SIGALRM blocked again %d\n", (int)alarms,
         sigismember(&mask, SIGALRM));
  sigprocmask(SIG_SETMASK, &old, NULL);
  printf("timer_delete: %d\n", timer_delete(timer));

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_alarm;  // no SA_RESTART: the sleep ends
  sigaction(SIGALRM, &sa, NULL);
  alarm(2);
  struct timespec sleep_for = {6, 0}, rest = {0, 0};
  n = nanosleep(&sleep_for, &rest);
  printf("nanosleep ended by a signal: %d %s, about 4 s left: %d\n", n, err(errno),
         rest.tv_sec == 3 || rest.tv_sec == 4);
  // The comma sets the alarm before the sleep begins. sleep returns the whole seconds not slept: 6
  // - 2 leaves 4, or 3 once a fraction is lost.
  printf("sleep ended by a signal: %d\n", (alarm(2), sleep(6)) >= 3);

  stack_t ss = {.ss_sp = alternate, .ss_size = sizeof alternate, .ss_flags = 0}, got;
  printf("sigaltstack: %d\n", sigaltstack(&ss, NULL));
  sigaltstack(NULL, &got);
  printf("sigaltstack read back: %d %d\n", got.ss_sp == alternate, got.ss_flags);
  sa.sa_handler = on_usr1;
  sa.sa_flags = SA_ONSTACK;
  sigaction(SIGUSR1, &sa, NULL);
  raise(SIGUSR1);
  printf("handler on the alternate stack: %d\n", handler_on_alternate);
  // The alternate stack stays registered, but without SA_ONSTACK this handler runs on the ordinary
  // one, and the flag becomes 0.
  sa.sa_flags = 0;
  sigaction(SIGUSR1, &sa, NULL);
  raise(SIGUSR1);
  printf("handler without SA_ONSTACK on it: %d\n", handler_on_alternate);
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, NULL);
  sigaltstack(NULL, &got);
  printf("disabled: %d\n", got.ss_flags == SS_DISABLE);
  // The disabling flag has to go, since with it the size would not be looked at.
  ss.ss_flags = 0;
  ss.ss_size = 100;
  errno = 0;
  printf("too small: %d %s\n", sigaltstack(&ss, NULL), errno == ENOMEM ? "ENOMEM" : "other");
  return 0;
}

/* Blocked signals stay pending, whatever their action, until the program
 * takes them: sigpending shows them, sigwait, sigwaitinfo and sigtimedwait
 * take them (a time-out answers EAGAIN), a signal-set descriptor reads
 * them; a thread waits in sigwait for a signal another thread sends, and
 * the only thread waits for its timer's signal. ppoll, pselect and
 * epoll_pwait wait with the mask they are given: a signal it lets through
 * (pending before, or sent during the wait) runs its handler and ends the
 * wait with EINTR, and the thread's own mask is back afterwards. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/signalfd.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

static void show_pending(const char* when) {
  sigset_t set;
  sigpending(&set);
  printf("%s: pending USR1 %d, USR2 %d, CHLD %d, ALRM %d\n", when, sigismember(&set, SIGUSR1),
         sigismember(&set, SIGUSR2), sigismember(&set, SIGCHLD), sigismember(&set, SIGALRM));
}

static volatile sig_atomic_t handled;
static void on_usr1(int s) { handled = s; }

static void* sender(void* arg) {
  (void)arg;
  struct timespec pause_time = {0, 2 * 1000 * 1000};
  nanosleep(&pause_time, NULL);
  kill(getpid(), SIGUSR1);
  return NULL;
}

static void report_wait(const char* what, int r) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, NULL, &now);
  printf("%s: %d, %s, handler ran %d, USR1 blocked again %d\n", what, r,
         r < 0 && errno == EINTR ? "EINTR" : "-", handled == SIGUSR1, sigismember(&now, SIGUSR1));
  handled = 0;
}

// Waits with SIGUSR1 let through, on a pipe nobody writes.
static void masked_waits(void) {
  sigset_t open_mask;
  sigprocmask(SIG_BLOCK, NULL, &open_mask);
  sigdelset(&open_mask, SIGUSR1);
  signal(SIGUSR1, on_usr1);
  int fds[2];
  if (pipe(fds) != 0) return;
  struct pollfd watch = {fds[0], POLLIN, 0};
  struct timespec long_time = {5, 0};

  raise(SIGUSR1);  // pending before the wait
  errno = 0;
  report_wait("ppoll, pending before", ppoll(&watch, 1, &long_time, &open_mask));

  pthread_t thread;
  pthread_create(&thread, NULL, sender, NULL);
  errno = 0;
  report_wait("ppoll, sent during", ppoll(&watch, 1, &long_time, &open_mask));
  pthread_join(thread, NULL);

  pthread_create(&thread, NULL, sender, NULL);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(fds[0], &readable);
  errno = 0;
  report_wait("pselect, sent during",
              pselect(fds[0] + 1, &readable, NULL, NULL, &long_time, &open_mask));
  pthread_join(thread, NULL);

  int set = epoll_create1(0);
  struct epoll_event event = {.events = EPOLLIN, .data.fd = fds[0]};
  epoll_ctl(set, EPOLL_CTL_ADD, fds[0], &event);
  pthread_create(&thread, NULL, sender, NULL);
  errno = 0;
  report_wait("epoll_pwait, sent during", epoll_pwait(set, &event, 1, 5000, &open_mask));
  pthread_join(thread, NULL);

  // A wait that ends by its descriptor leaves the signal pending.
  raise(SIGUSR1);
  if (write(fds[1], "x", 1) != 1) return;
  sigset_t still = open_mask;
  sigaddset(&still, SIGUSR1);
  errno = 0;
  report_wait("ppoll, descriptor ready", ppoll(&watch, 1, &long_time, &still));
  show_pending("after it");
  int signal = 0;
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigwait(&usr1, &signal);
  close(set);
  close(fds[0]);
  close(fds[1]);
}

static void* waiter(void* arg) {
  sigset_t* set = arg;
  int signal = 0;
  int r = sigwait(set, &signal);
  printf("thread: sigwait %d, signal %d\n", r, signal);
  return NULL;
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGUSR2);
  sigaddset(&set, SIGCHLD);
  sigaddset(&set, SIGALRM);
  sigprocmask(SIG_BLOCK, &set, NULL);

  // Default action, ignored action, default-ignored: all stay pending.
  signal(SIGUSR2, SIG_IGN);
  raise(SIGUSR1);
  raise(SIGUSR2);
  raise(SIGCHLD);
  show_pending("after raising");
  int signal = 0;
  printf("sigwait: %d, signal %d\n", sigwait(&set, &signal), signal);
  siginfo_t info;
  int got = sigwaitinfo(&set, &info);
  printf("sigwaitinfo: %d, si_signo %d\n", got, info.si_signo);
  int fd = signalfd(-1, &set, 0);
  struct signalfd_siginfo record;
  ssize_t n = read(fd, &record, sizeof record);
  printf("signalfd read %zd bytes, signal %u\n", n, record.ssi_signo);
  close(fd);
  show_pending("after taking them");

  struct timespec brief = {0, 10 * 1000 * 1000};
  errno = 0;
  got = sigtimedwait(&set, &info, &brief);
  printf("sigtimedwait with nothing pending: %d, %s\n", got, errno == EAGAIN ? "EAGAIN" : "?");

  // Another thread waits; this one sends after a while.
  pthread_t thread;
  pthread_create(&thread, NULL, waiter, &set);
  struct timespec pause_time = {0, 5 * 1000 * 1000};
  nanosleep(&pause_time, NULL);
  kill(getpid(), SIGUSR1);
  pthread_join(thread, NULL);

  // The only thread waits for its timer's signal.
  struct itimerval once = {{0, 0}, {0, 3000}};
  setitimer(ITIMER_REAL, &once, NULL);
  got = sigwaitinfo(&set, &info);
  printf("timer: sigwaitinfo %d\n", got);
  masked_waits();
  show_pending("at the end");
  return 0;
}

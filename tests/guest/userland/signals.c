/* Signals a program sends itself. The argument chooses the ending: "abort"
 * ends through abort() (status 134 as SIGABRT kills a Linux process),
 * "term" raises SIGTERM (143), "blocked" sends SIGUSR1 while it is blocked
 * and ends when it is unblocked (138); without one the program shows the
 * signals that do not end it and exits with status 0. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "";
  setvbuf(stdout, NULL, _IONBF, 0);
  printf("raise(SIGCHLD), ignored by default: %d\n", raise(SIGCHLD));
  signal(SIGUSR2, SIG_IGN);
  printf("raise(SIGUSR2) when ignored: %d\n", raise(SIGUSR2));
  printf("kill(getpid(), 0): %d\n", kill(getpid(), 0));
  errno = 0;
  printf("kill(12345, SIGTERM): %d %s\n", kill(12345, SIGTERM), errno == ESRCH ? "ESRCH" : "other");
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigprocmask(SIG_BLOCK, &set, &old);
  printf("SIGUSR1 blocked: %d\n", sigismember(&old, SIGUSR1) == 0);
  raise(SIGUSR1);
  sigset_t pending;
  sigpending(&pending);
  printf("SIGUSR1 pending: %d\n", sigismember(&pending, SIGUSR1));
  signal(SIGUSR1, SIG_IGN);
  sigpending(&pending);
  printf("ignoring it drops it: %d\n", !sigismember(&pending, SIGUSR1));
  signal(SIGUSR1, SIG_DFL);
  sigprocmask(SIG_SETMASK, &old, NULL);
  printf("still running\n");
  if (strcmp(how, "abort") == 0) {
    printf("calling abort\n");
    abort();
  }
  if (strcmp(how, "term") == 0) {
    printf("raising SIGTERM\n");
    raise(SIGTERM);
  }
  if (strcmp(how, "blocked") == 0) {
    sigprocmask(SIG_BLOCK, &set, NULL);
    raise(SIGUSR1);
    printf("SIGUSR1 sent while blocked\n");
    sigprocmask(SIG_UNBLOCK, &set, NULL);
  }
  printf("not ended by a signal\n");
  return 0;
}

/* Signal handlers a program installs for the signals it sends itself: a
 * plain handler (the interrupted registers come back), one with the signal's
 * information, one that leaves through siglongjmp, a handler that raises
 * another signal, the mask while a handler runs, a blocked signal whose
 * handler runs when it is unblocked, SA_RESETHAND, and abort() with a
 * SIGABRT handler that returns (the program still ends with status 134). */
#define _GNU_SOURCE
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t got, count;
static sigjmp_buf jump_buffer;

static void note(int s) {
  got = s;
  count++;
}
static void with_info(int s, siginfo_t* info, void* context) {
  got = s + 100 * (info->si_signo == s) + 1000 * (context != NULL);
}
static void jump_out(int s) { siglongjmp(jump_buffer, s); }
static void raise_another(int s) {
  count++;
  if (s == SIGUSR1) raise(SIGUSR2);
}
static void show_mask(int s) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, NULL, &now);
  printf("in the handler of %d: itself blocked %d, SIGUSR2 blocked %d\n", s, sigismember(&now, s),
         sigismember(&now, SIGUSR2));
}
static int blocked(int s) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, NULL, &now);
  return sigismember(&now, s);
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  volatile double kept_double = 1.5;
  volatile long kept_long = 12345;
  signal(SIGUSR1, note);
  int result = raise(SIGUSR1);
  printf("raise: %d, handled %d, kept %ld %g\n", result, got, kept_long, kept_double);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = with_info;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR2, &action, NULL);
  kill(getpid(), SIGUSR2);
  printf("with information: %d\n", got);

  signal(SIGINT, jump_out);
  int jumped = sigsetjmp(jump_buffer, 1);
  if (jumped == 0) {
    raise(SIGINT);
    printf("not reached\n");
  }
  printf("siglongjmp from the handler of %d, SIGINT blocked after: %d\n", jumped, blocked(SIGINT));

  count = 0;
  signal(SIGUSR1, raise_another);
  signal(SIGUSR2, raise_another);
  raise(SIGUSR1);
  printf("handlers run for a signal and the one it raised: %d\n", count);

  memset(&action, 0, sizeof action);
  action.sa_handler = show_mask;
  sigaddset(&action.sa_mask, SIGUSR2);
  sigaction(SIGTERM, &action, NULL);
  raise(SIGTERM);
  printf("after the handler: SIGTERM blocked %d\n", blocked(SIGTERM));

  count = 0;
  signal(SIGUSR1, note);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigprocmask(SIG_BLOCK, &set, NULL);
  raise(SIGUSR1);
  printf("blocked: handled %d times\n", count);
  sigprocmask(SIG_UNBLOCK, &set, NULL);
  printf("unblocked: handled %d times\n", count);

  memset(&action, 0, sizeof action);
  action.sa_handler = note;
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGHUP, &action, NULL);
  raise(SIGHUP);
  struct sigaction now;
  sigaction(SIGHUP, NULL, &now);
  printf("SA_RESETHAND: handled %d, default again %d\n", got, now.sa_handler == SIG_DFL);

  signal(SIGABRT, note);
  printf("abort with a handler that returns\n");
  abort();
}

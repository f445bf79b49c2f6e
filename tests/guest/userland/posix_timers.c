/* POSIX timers as programs use them: a periodic SIGEV_THREAD timer (the C
   library's helper thread takes its signal and calls the function), a
   signal timer whose handler gets SI_TIMER and the timer's value, and an
   absolute clock_nanosleep. */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Each expiry adds the timer's value, 5, so 15 means three. The addition is atomic because the
   function runs on a thread other than main and calls may overlap. */
static volatile int fired;
static void on_timer(union sigval v) { __atomic_add_fetch(&fired, v.sival_int, __ATOMIC_SEQ_CST); }
static volatile int sig_value;
static void on_sig(int s, siginfo_t* si, void* u) {
  (void)s;
  (void)u;
  /* 42 becomes 1042 if the code is SI_TIMER. Being nonzero, the value also ends the wait in main. */
  sig_value = si->si_value.sival_int + 1000 * (si->si_code == SI_TIMER);
}

int main(void) {
  struct sigevent ev;
  memset(&ev, 0, sizeof ev);
  ev.sigev_notify = SIGEV_THREAD;
  ev.sigev_notify_function = on_timer;
  ev.sigev_value.sival_int = 5;
  timer_t t;
  printf("timer_create thread: %d\n", timer_create(CLOCK_MONOTONIC, &ev, &t));
  /* The interval comes first: the timer fires after 1 ms, then every 2 ms. */
  struct itimerspec its = {{0, 2000000}, {0, 1000000}};
  timer_settime(t, 0, &its, NULL);
  while (fired < 15) usleep(500);
  /* A zero it_value disarms the timer. */
  its.it_value.tv_nsec = 0;
  its.it_interval.tv_nsec = 0;
  timer_settime(t, 0, &its, NULL);
  printf("fired at least 3 times: %d\n", fired >= 15);
  timer_delete(t);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_sig;
  sa.sa_flags = SA_SIGINFO;
  /* The handler must be in place before the timer starts, as a real-time signal ends the program
     by default. */
  sigaction(SIGRTMIN, &sa, NULL);
  ev.sigev_notify = SIGEV_SIGNAL;
  ev.sigev_signo = SIGRTMIN;
  ev.sigev_value.sival_int = 42;
  timer_create(CLOCK_REALTIME, &ev, &t);
  struct itimerspec one = {{0, 0}, {0, 1000000}};
  timer_settime(t, 0, &one, NULL);
  while (!sig_value) usleep(100);
  printf("signal timer value %d\n", sig_value);
  struct timespec now, until;
  clock_gettime(CLOCK_MONOTONIC, &now);
  until = now;
  until.tv_nsec += 3000000;
  /* Carries into the seconds, since 1000000000 nanoseconds or more are refused: 998000000 +
     3000000 becomes one second and 1000000. */
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000;
  }
  /* The call returns its error number directly instead of setting errno; 0 means that the deadline
     was reached. */
  printf("clock_nanosleep abs: %d\n",
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL));
  clock_gettime(CLOCK_MONOTONIC, &now);
  printf("after deadline: %d\n",
         now.tv_sec > until.tv_sec || (now.tv_sec == until.tv_sec && now.tv_nsec >= until.tv_nsec));
  return 0;
}

/* Locks whose owner ends while holding them, and priority-inheriting locks,
   which the kernel side of the futex call serves: a robust lock's next
   locker learns the owner died (EOWNERDEAD), a waiter is handed the lock
   when its owner ends, a lock not made consistent becomes unusable; an
   inheriting lock under contention, its try and timed forms, and a wait
   for it that a signal's handler interrupts (the wait goes on after the
   handler, as Linux restarts it). */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
static pthread_mutex_t robust, robust_pi, pi;
static void* hold_and_end(void* m) {
  pthread_mutex_lock(m);
  return NULL;
}
static volatile int holding;
static void* hold_a_while(void* m) {
  pthread_mutex_lock(m);
  holding = 1;
  usleep(20000);
  pthread_mutex_unlock(m);
  return NULL;
}
static void* hold_then_end(void* m) {
  pthread_mutex_lock(m);
  holding = 1;
  usleep(10000);
  return NULL;
}
// Holds the lock while the main thread waits for it, and signals that
// thread meanwhile.
static pthread_t main_thread;
static volatile int signalled;
static void on_signal(int s) {
  (void)s;
  signalled++;
}
static void* hold_and_signal(void* m) {
  pthread_mutex_lock(m);
  holding = 1;
  usleep(10000);
  pthread_kill(main_thread, SIGUSR1);
  usleep(10000);
  holding = 2;
  pthread_mutex_unlock(m);
  return NULL;
}
static long shared_count;
static void* count_pi(void* a) {
  for (int i = 0; i < 2000; i++) {
    pthread_mutex_lock(&pi);
    shared_count++;
    if (i % 100 == 0) sched_yield();
    pthread_mutex_unlock(&pi);
  }
  return NULL;
}
static void init(pthread_mutex_t* m, int robust_kind, int protocol) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setrobust(&a, robust_kind);
  pthread_mutexattr_setprotocol(&a, protocol);
  int r = pthread_mutex_init(m, &a);
  if (r) printf("init: %s\n", strerror(r));
}
int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  struct {
    const char* name;
    pthread_mutex_t* m;
    int robust, protocol;
  } cases[] = {
      {"robust", &robust, PTHREAD_MUTEX_ROBUST, PTHREAD_PRIO_NONE},
      {"robust inheriting", &robust_pi, PTHREAD_MUTEX_ROBUST, PTHREAD_PRIO_INHERIT},
  };
  for (unsigned i = 0; i < 2; i++) {
    init(cases[i].m, cases[i].robust, cases[i].protocol);
    pthread_t t;
    pthread_create(&t, NULL, hold_and_end, cases[i].m);
    pthread_join(t, NULL);
    int r = pthread_mutex_lock(cases[i].m);
    printf("%s, owner ended: %s", cases[i].name, strerror(r));
    if (r == EOWNERDEAD) printf(", consistent %d", pthread_mutex_consistent(cases[i].m));
    pthread_mutex_unlock(cases[i].m);
    printf(", locked again %d\n", pthread_mutex_lock(cases[i].m));
    pthread_mutex_unlock(cases[i].m);
    // The owner ends while this thread waits for the lock.
    holding = 0;
    pthread_create(&t, NULL, hold_then_end, cases[i].m);
    while (!holding) sched_yield();
    r = pthread_mutex_lock(cases[i].m);
    printf("%s, owner ended while waited for: %s\n", cases[i].name, strerror(r));
    pthread_mutex_consistent(cases[i].m);
    pthread_mutex_unlock(cases[i].m);
    pthread_join(t, NULL);
  }
  // Unmade consistent: the lock becomes unusable.
  pthread_mutex_t gone;
  init(&gone, PTHREAD_MUTEX_ROBUST, PTHREAD_PRIO_NONE);
  pthread_t t;
  pthread_create(&t, NULL, hold_and_end, &gone);
  pthread_join(t, NULL);
  printf("not made consistent: %s", strerror(pthread_mutex_lock(&gone)));
  pthread_mutex_unlock(&gone);
  printf(", then %s\n", strerror(pthread_mutex_lock(&gone)));
  // Priority inheritance: contended locking, try and timed forms.
  init(&pi, PTHREAD_MUTEX_STALLED, PTHREAD_PRIO_INHERIT);
  pthread_t c[3];
  for (int i = 0; i < 3; i++) pthread_create(&c[i], NULL, count_pi, NULL);
  for (int i = 0; i < 3; i++) pthread_join(c[i], NULL);
  printf("inheriting lock count %ld\n", shared_count);
  holding = 0;
  pthread_create(&t, NULL, hold_a_while, &pi);
  while (!holding) sched_yield();
  printf("trylock held: %s\n", strerror(pthread_mutex_trylock(&pi)));
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_nsec += 5000000;
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000;
  }
  printf("timedlock held: %s\n", strerror(pthread_mutex_timedlock(&pi, &ts)));
  printf("lock after wait: %d\n", pthread_mutex_lock(&pi));
  pthread_mutex_unlock(&pi);
  pthread_join(t, NULL);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;  // without SA_RESTART
  sigaction(SIGUSR1, &sa, NULL);
  main_thread = pthread_self();
  holding = 0;
  pthread_create(&t, NULL, hold_and_signal, &pi);
  while (!holding) sched_yield();
  int r = pthread_mutex_lock(&pi);
  printf("lock waited for through a handler: %d, handler ran %d, holder had let go %d\n", r,
         signalled, holding == 2);
  pthread_mutex_unlock(&pi);
  pthread_join(t, NULL);
  return 0;
}

/* Thread control as programs use it: deferred and asynchronous
   cancellation with cleanup handlers, cancellation while disabled and in a
   condition wait, pthread_kill and signals sent to one thread (with their
   si_code and queued values), barriers, read-write locks, timed and
   error-checking mutexes, a sleeping thread while others only yield or
   spin, and setuid while another thread runs (the C library signals every
   thread to change its ids). */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <semaphore.h>
#include <time.h>

/* Runs a series of small thread scenarios one after another from main, each of which starts its
   helper threads, joins them and prints what they left behind. Results come back through the join
   value or through file-scope variables that threads and signal handlers write. Some state is
   carried between scenarios: cleanup_ran and woke are reset before their second use, the mutex m
   serves both the cancelled and the timed condition wait, and sa is refilled for the second
   handler. */
static volatile int cleanup_ran;
static void cleanup(void* arg) { cleanup_ran += (int)(long)arg; }

static void* deferred(void* arg) {
  (void)arg;
  /* Handlers run in reverse order of pushing, and each adds its argument, so a cancel leaves
     cleanup_ran at 10 + 1 = 11. Deferred cancellation acts no earlier than the sleep, when both
     are already pushed. */
  pthread_cleanup_push(cleanup, (void*)1);
  pthread_cleanup_push(cleanup, (void*)10);
  for (;;) {
    sleep(1); /* cancellation point */
  }
  /* Control does not get here, but push and pop may be macros that open and close a block, so each
     push needs its pop in the same scope. */
  pthread_cleanup_pop(0);
  pthread_cleanup_pop(0);
  return NULL;
}

static volatile unsigned long spins;
static void* asynchronous(void* arg) {
  (void)arg;
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, NULL);
  pthread_cleanup_push(cleanup, (void*)100);
  /* The loop has no cancellation point, so only the asynchronous type lets a cancel end it. A
     nonzero spins also tells main that the handler has been pushed. */
  for (;;) spins++;
  pthread_cleanup_pop(0);
  return NULL;
}

static void* disabled(void* arg) {
  sem_t* s = arg;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, NULL);
  /* sem_wait is a cancellation point, but while cancellation is disabled a request just stays
     pending. It takes effect at pthread_testcancel, so 42 is returned only if no cancel was
     requested. */
  sem_wait(s);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, NULL);
  pthread_testcancel();
  return (void*)42;
}

static void* condwait(void* arg) {
  pthread_mutex_t* m = arg;
  static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  pthread_mutex_lock(m);
  /* A cancelled pthread_cond_wait takes the mutex again before the cleanup handlers run. Without
     this handler the thread would end holding it, and main's trylock would fail. */
  pthread_cleanup_push((void (*)(void*))pthread_mutex_unlock, m);
  for (;;) pthread_cond_wait(&cv, m);
  pthread_cleanup_pop(1);
  return NULL;
}

static volatile sig_atomic_t got_usr1;
static pthread_t usr1_thread;
static void on_usr1(int sig) {
  (void)sig;
  got_usr1++;
  /* Saved so that main can check, after the join, that the handler ran in the thread the signal
     was aimed at. */
  usr1_thread = pthread_self();
}

static void* waiter(void* arg) {
  (void)arg;
  while (!got_usr1) usleep(1000);
  return NULL;
}

static pthread_barrier_t barrier;
static int phase_sum[4];
static void* barrier_worker(void* arg) {
  long id = (long)arg;
  int serial = 0;
  for (int phase = 0; phase < 4; phase++) {
    /* Each phase gets 1 + 2 + 3 + 4 = 10 from the four ids. */
    __atomic_add_fetch(&phase_sum[phase], (int)id + 1, __ATOMIC_SEQ_CST);
    /* One thread per round receives the serial value, so the returned counts add up to 4 over the
       four phases, whichever threads get it. */
    if (pthread_barrier_wait(&barrier) == PTHREAD_BARRIER_SERIAL_THREAD) serial++;
  }
  return (void*)(long)serial;
}

static pthread_rwlock_t rw = PTHREAD_RWLOCK_INITIALIZER;
static long shared_value, readers_seen;
static void* rw_reader(void* arg) {
  (void)arg;
  for (int i = 0; i < 200; i++) {
    pthread_rwlock_rdlock(&rw);
    long v = shared_value;
    /* The writer leaves the value odd only while it holds the write lock, so an odd value means a
       reader got in during an update. Those sightings count in millions and plain reads in units;
       3 readers of 200 rounds make 600, so main can split the two with / and %. */
    if (v % 2) __atomic_add_fetch(&readers_seen, 1000000, __ATOMIC_SEQ_CST);
    __atomic_add_fetch(&readers_seen, 1, __ATOMIC_SEQ_CST);
    pthread_rwlock_unlock(&rw);
    if (i % 16 == 0) sched_yield();
  }
  return NULL;
}
static void* rw_writer(void* arg) {
  (void)arg;
  for (int i = 0; i < 100; i++) {
    pthread_rwlock_wrlock(&rw);
    shared_value++;
    /* Yields while the value is odd, to give readers a chance to run in the middle of the update. */
    sched_yield();
    shared_value++;
    pthread_rwlock_unlock(&rw);
  }
  return NULL;
}

static volatile int info_code, info_value;
static void on_info(int sig, siginfo_t* si, void* ctx) {
  (void)sig;
  (void)ctx;
  info_code = si->si_code;
  info_value = si->si_value.sival_int;
}

static void* sigwaiter(void* arg) {
  sigset_t* set = arg;
  siginfo_t si;
  /* Takes the signal without a handler. The signal must be blocked in this thread, which inherits
     the mask main set before creating it. */
  int s = sigwaitinfo(set, &si);
  printf("sigwaitinfo: %d code %d value %d\n", s, si.si_code, si.si_value.sival_int);
  return NULL;
}

static volatile int woke;
static void* sleeper(void* arg) {
  (void)arg;
  usleep(3000);
  woke = 1;
  return NULL;
}

static void* idle_thread(void* arg) {
  (void)arg;
  for (int i = 0; i < 5; i++) usleep(1000);
  return (void*)(long)getuid();
}

int main(void) {
  pthread_t t;
  void* ret;
  pthread_create(&t, NULL, deferred, NULL);
  usleep(10000);
  printf("cancel deferred: %d\n", pthread_cancel(t));
  pthread_join(t, &ret);
  printf("deferred: canceled %d cleanup %d\n", ret == PTHREAD_CANCELED, cleanup_ran);

  cleanup_ran = 0;
  pthread_create(&t, NULL, asynchronous, NULL);
  while (spins < 1000) sched_yield();
  pthread_cancel(t);
  pthread_join(t, &ret);
  printf("asynchronous: canceled %d cleanup %d\n", ret == PTHREAD_CANCELED, cleanup_ran);

  sem_t s;
  sem_init(&s, 0, 0);
  pthread_create(&t, NULL, disabled, &s);
  usleep(1000);
  pthread_cancel(t);
  /* Posted after the cancel, so the request is already pending when the thread leaves sem_wait. */
  sem_post(&s);
  pthread_join(t, &ret);
  printf("disabled then testcancel: canceled %d\n", ret == PTHREAD_CANCELED);

  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  pthread_create(&t, NULL, condwait, &m);
  usleep(1000);
  pthread_cancel(t);
  pthread_join(t, &ret);
  printf("cond_wait canceled %d, mutex free %d\n", ret == PTHREAD_CANCELED,
         pthread_mutex_trylock(&m) == 0);
  /* Releases the hold that the trylock in the printf took; m is locked again for the timed wait
     below. */
  pthread_mutex_unlock(&m);

  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_usr1;
  sigaction(SIGUSR1, &sa, NULL);
  pthread_create(&t, NULL, waiter, NULL);
  printf("pthread_kill: %d\n", pthread_kill(t, SIGUSR1));
  pthread_join(t, NULL);
  printf("usr1 %d in target %d\n", got_usr1, pthread_equal(usr1_thread, t) != 0);
  printf("pthread_kill 0: %d\n", pthread_kill(pthread_self(), 0));
  /* The waiter has been joined, so main is the only thread left to take this process-wide signal.
     It is handled before sigqueue returns, and the count goes from 1 to 2. */
  printf("sigqueue self: %d\n", sigqueue(getpid(), SIGUSR1, (union sigval){.sival_int = 5}));
  printf("usr1 %d\n", got_usr1);

  pthread_barrier_init(&barrier, NULL, 4);
  pthread_t ts[4];
  for (long i = 0; i < 4; i++) pthread_create(&ts[i], NULL, barrier_worker, (void*)i);
  long serials = 0;
  for (int i = 0; i < 4; i++) {
    pthread_join(ts[i], &ret);
    serials += (long)ret;
  }
  printf("barrier: serials %ld sums %d %d %d %d\n", serials, phase_sum[0], phase_sum[1],
         phase_sum[2], phase_sum[3]);
  pthread_barrier_destroy(&barrier);

  pthread_t rs[3], w;
  pthread_create(&w, NULL, rw_writer, NULL);
  for (int i = 0; i < 3; i++) pthread_create(&rs[i], NULL, rw_reader, NULL);
  pthread_join(w, NULL);
  for (int i = 0; i < 3; i++) pthread_join(rs[i], NULL);
  printf("rwlock: value %ld reads %ld odd %ld\n", shared_value, readers_seen % 1000000,
         readers_seen / 1000000);
  printf("tryrdlock %d trywrlock %d\n", pthread_rwlock_tryrdlock(&rw),
         pthread_rwlock_trywrlock(&rw) == EBUSY);
  pthread_rwlock_unlock(&rw);

  struct timespec ts0;
  clock_gettime(CLOCK_REALTIME, &ts0);
  /* The timed wait takes an absolute CLOCK_REALTIME deadline, here 2 ms ahead. Nanoseconds must
     stay below 1000000000, so 999000000 + 2000000 carries into one more second and 1000000. */
  ts0.tv_nsec += 2000000;
  if (ts0.tv_nsec >= 1000000000) {
    ts0.tv_sec++;
    ts0.tv_nsec -= 1000000000;
  }
  pthread_mutex_lock(&m);
  pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  printf("timedwait: %s\n", pthread_cond_timedwait(&cv, &m, &ts0) == ETIMEDOUT ? "timed out" : "?");
  pthread_mutex_unlock(&m);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_t em;
  pthread_mutex_init(&em, &ma);
  pthread_mutex_lock(&em);
  /* An error-checking mutex reports a second lock by its owner as an error, where a normal one
     would block for ever. */
  printf("errorcheck relock: %s\n", strerror(pthread_mutex_lock(&em)));
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_t rm;
  pthread_mutex_init(&rm, &ma);
  printf("recursive: %d %d %d %d\n", pthread_mutex_lock(&rm), pthread_mutex_lock(&rm),
         pthread_mutex_unlock(&rm), pthread_mutex_unlock(&rm));
  sa.sa_sigaction = on_info;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR2, &sa, NULL);
  sigqueue(getpid(), SIGUSR2, (union sigval){.sival_int = 77});
  printf("sigqueue info: code %d value %d\n", info_code, info_value);
  /* The si_code tells the senders apart: on Linux SI_QUEUE for sigqueue, SI_TKILL for pthread_kill
     and raise, SI_USER for kill. */
  pthread_kill(pthread_self(), SIGUSR2);
  printf("pthread_kill info: code %d\n", info_code);
  raise(SIGUSR2);
  printf("raise info: code %d\n", info_code);
  kill(getpid(), SIGUSR2);
  printf("kill info: code %d\n", info_code);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGRTMIN + 1);
  /* Blocked before the thread is created so that it inherits the mask. A signal sent before
     sigwaitinfo starts then stays pending, rather than ending the process by its default action. */
  pthread_sigmask(SIG_BLOCK, &set, NULL);
  pthread_create(&t, NULL, sigwaiter, &set);
  usleep(2000);
  pthread_sigqueue(t, SIGRTMIN + 1, (union sigval){.sival_int = 99});
  pthread_join(t, NULL);
  /* A thread that only yields, or only spins, while another sleeps: the
     sleeper still wakes. */
  pthread_create(&t, NULL, sleeper, NULL);
  while (!woke) sched_yield();
  pthread_join(t, NULL);
  woke = 0;
  pthread_create(&t, NULL, sleeper, NULL);
  while (!woke) {
  }
  pthread_join(t, NULL);
  printf("sleepers woke while others yielded and spun\n");

  pthread_create(&t, NULL, idle_thread, NULL);
  /* Setting the uid it already has needs no privilege, and the other thread should still be in its
     short sleeps. */
  printf("setuid with a thread: %d\n", setuid(getuid()));
  pthread_join(t, &ret);
  printf("thread's uid same: %d\n", (long)ret == (long)getuid());
  return 0;
}

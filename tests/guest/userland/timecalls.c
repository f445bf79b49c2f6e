/* The time calls: each succeeds, clocks advance with the program and across
 * a sleep, and what the C library builds on them works. With the argument
 * "values" it prints the raw values too, which are the same run after run
 * under the simulator (simulated time). */
#define _GNU_SOURCE
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

/* Calls one time function after another and prints mostly return values and 0 or 1 checks, so that
   the output does not depend on the actual time. Intervals are checked by reading a clock before
   and after a sleep or a stretch of computing, then comparing the readings as single 64-bit
   nanosecond counts, which spares the checks any carry between seconds and nanoseconds. The steps
   share variables such as a, b and t2, so each relies on the readings taken just before it. */
static int64_t ns(struct timespec t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

/* Volatile, so that the compiler must keep the additions and the loop really takes time. */
static volatile unsigned sink;
static void work(void) {
  /* The unsigned product wraps without harm: at i = 65536 it is 2^32, which becomes 0 where
     unsigned has 32 bits. */
  for (unsigned i = 0; i < 200000; i++) sink += i * i;
}

int main(int argc, char** argv) {
  int values = argc > 1 && strcmp(argv[1], "values") == 0;
  struct timespec a, b, res;
  printf("clock_gettime(CLOCK_MONOTONIC): %d\n", clock_gettime(CLOCK_MONOTONIC, &a));
  work();
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("monotonic advances with work: %d\n", ns(b) > ns(a));
  printf("nanoseconds below a second: %d\n", b.tv_nsec >= 0 && b.tv_nsec < 1000000000);
  printf("clock_getres(CLOCK_MONOTONIC): %d, positive %d\n", clock_getres(CLOCK_MONOTONIC, &res),
         ns(res) > 0);
  struct timespec r;
  int ok = 0;
  /* The Linux clock ids from CLOCK_REALTIME (0) to CLOCK_BOOTTIME (7) have no gaps, so ok reaches
     8 when all of them answer. */
  for (clockid_t id = CLOCK_REALTIME; id <= CLOCK_BOOTTIME; id++) ok += clock_gettime(id, &r) == 0;
  printf("clocks 0 to 7 answer: %d\n", ok);
  errno = 0;
  printf("clock_gettime(99): %d %s\n", clock_gettime(99, &r), errno == EINVAL ? "EINVAL" : "other");

  struct timespec sleep = {0, 20000000};
  clock_gettime(CLOCK_MONOTONIC, &a);
  printf("nanosleep(20 ms): %d\n", nanosleep(&sleep, NULL));
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("monotonic advanced by at least 20 ms: %d\n", ns(b) - ns(a) >= 20000000);
  struct timespec bad = {0, 2000000000};
  errno = 0;
  printf("nanosleep with 2e9 ns: %d %s\n", nanosleep(&bad, NULL),
         errno == EINVAL ? "EINVAL" : "other");
  clock_gettime(CLOCK_MONOTONIC, &a);
  printf("usleep(1000): %d\n", usleep(1000));
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("usleep advanced the clock: %d\n", ns(b) - ns(a) >= 1000000);
  struct timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += 5000000;
  /* Carries into the seconds, since a nanosecond field of 1000000000 or more is rejected:
     998000000 + 5000000 becomes one more second and 3000000. */
  if (until.tv_nsec >= 1000000000) until.tv_sec++, until.tv_nsec -= 1000000000;
  printf("clock_nanosleep to an absolute time: %d\n",
         clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL));
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("reached it: %d\n", ns(b) >= ns(until));

  struct timeval tv;
  /* Goes straight to the kernel, whereas the library's gettimeofday may answer without a system
     call. */
  long raw = syscall(SYS_gettimeofday, &tv, NULL);
  printf("raw gettimeofday: %ld, microseconds below a million: %d\n", raw,
         tv.tv_usec >= 0 && tv.tv_usec < 1000000);
  printf("gettimeofday: %d\n", gettimeofday(&tv, NULL));
  time_t t1 = time(NULL), t2;
  printf("time() agrees with itself: %d\n", time(&t2) >= t1 && t2 >= t1);
  struct timespec real;
  clock_gettime(CLOCK_REALTIME, &real);
  /* The real-time clock was read after t2, so it may have moved on to the next second but should
     not be behind. */
  printf("time() agrees with CLOCK_REALTIME: %d\n", real.tv_sec - t2 <= 1 && real.tv_sec >= t2);
  struct tm tm;
  printf("gmtime_r works: %d\n", gmtime_r(&t2, &tm) != NULL);
  clock_t c1 = clock();
  /* clock() counts processor time, so it takes computing, not a sleep, to move it. */
  work();
  clock_t c2 = clock();
  printf("clock() advances: %d\n", c2 > c1);
  struct tms tms;
  printf("times() answers: %d\n", times(&tms) != (clock_t)-1);
  struct rusage ru;
  printf("getrusage: %d\n", getrusage(RUSAGE_SELF, &ru));

  if (values) {
    clock_gettime(CLOCK_MONOTONIC, &a);
    clock_gettime(CLOCK_REALTIME, &real);
    /* The clocks were read afresh just above, but res still holds the monotonic resolution from
       the start of main. */
    printf("values: monotonic %lld.%09ld realtime %lld.%09ld time %lld res %ld\n",
           (long long)a.tv_sec, a.tv_nsec, (long long)real.tv_sec, real.tv_nsec,
           (long long)time(NULL), res.tv_nsec);
  }
  return 0;
}

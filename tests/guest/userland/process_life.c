/* The life of an ordinary process: getopt_long over its arguments, setjmp
 * and longjmp out of deep recursion, siglongjmp out of a signal handler
 * (the mask restored), qsort and bsearch, rand, random and the 48-bit
 * generators from fixed seeds, uname, getrandom and getentropy, isatty of a
 * pipe, sleep, and its ending: atexit handlers in reverse order, exit
 * statuses (exit(300) is 44), _exit without flushing, quick_exit, abort
 * and a failed assert (message on standard error, SIGABRT). The ending is
 * chosen by the first argument left after the options. */
#define _GNU_SOURCE
#include <assert.h>
#include <errno.h>
#include <getopt.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

static jmp_buf jb;
static sigjmp_buf sjb;
static volatile int depth_reached;
/* Calls itself for n = 0 to 50, then longjmp drops all 51 frames at once and setjmp in main
   returns 50. The bound of 1000 is not reached on that path. depth_reached gets its value back out
   of pad, so it is n as long as n fits in a char. */
static void dive(int n) {
  char pad[256];
  memset(pad, n, sizeof pad);
  depth_reached = n + pad[10] - n;
  if (n == 50) longjmp(jb, n);
  if (n < 1000) dive(n + 1);
}
static int cmp_int(const void* a, const void* b) {
  int x = *(const int*)a, y = *(const int*)b;
  /* Gives 1, 0 or -1 without a subtraction of x and y, which could overflow for values far apart. */
  return (x > y) - (x < y);
}
/* qsort passes pointers to the elements, and the elements are themselves char pointers, hence the
   extra dereference. */
static int cmp_str(const void* a, const void* b) {
  return strcmp(*(char* const*)a, *(char* const*)b);
}
static void bye1(void) { printf("atexit 1\n"); }
static void bye2(void) { printf("atexit 2\n"); }
/* Registered last, so exit runs it first, and its flush also writes out whatever main left in the
   buffer. The lines of the other two follow when exit flushes the streams. */
static void bye3(void) {
  printf("atexit 3\n");
  fflush(stdout);
}
static void on_usr1(int s) {
  (void)s;
  siglongjmp(sjb, 7);
}

int main(int argc, char** argv) {
  int opt, verbose = 0, count = 1;
  const char* name = "none";
  static struct option longs[] = {{"name", required_argument, 0, 'n'},
                                  {"verbose", no_argument, 0, 'v'},
                                  {"count", optional_argument, 0, 'c'},
                                  {0, 0, 0, 0}};
  opterr = 1;
  while ((opt = getopt_long(argc, argv, "vn:c::x", longs, NULL)) != -1) {
    switch (opt) {
      case 'v':
        verbose++;
        break;
      case 'n':
        name = optarg;
        break;
      case 'c':
        /* An optional value must be attached: -c5 gives 5, while "-c 5" gives 99 and leaves "5"
           among the remaining arguments. */
        count = optarg ? atoi(optarg) : 99;
        break;
      case 'x':
        printf("x given\n");
        break;
      default:
        printf("bad option (optopt %c)\n", optopt);
        break;
    }
  }
  printf("verbose=%d name=%s count=%d rest:", verbose, name, count);
  for (int i = optind; i < argc; i++) printf(" [%s]", argv[i]);
  printf("\n");
  const char* mode = optind < argc ? argv[optind] : "";

  /* setjmp returns twice here: 0 starts dive, and the 50 that comes back through longjmp keeps it
     from starting again. */
  int v = setjmp(jb);
  if (v == 0) dive(0);
  printf("longjmp returned %d depth %d\n", v, depth_reached);
  signal(SIGUSR1, on_usr1);
  /* The 1 saves the signal mask. SIGUSR1 is blocked while its handler runs, and siglongjmp leaves
     the handler without a normal return, so the saved mask is what unblocks it again. */
  if (sigsetjmp(sjb, 1) == 0) {
    raise(SIGUSR1);
    printf("not reached\n");
  } else
    printf("siglongjmp from handler\n");
  sigset_t cur;
  sigprocmask(SIG_SETMASK, NULL, &cur);
  printf("SIGUSR1 blocked after siglongjmp: %d\n", sigismember(&cur, SIGUSR1));

  int arr[1000];
  srand(42);
  int r0 = rand();
  for (int i = 0; i < 1000; i++) arr[i] = rand() % 10000;
  qsort(arr, 1000, sizeof *arr, cmp_int);
  int sorted = 1;
  for (int i = 1; i < 1000; i++) sorted &= arr[i - 1] <= arr[i];
  /* Values may repeat among 1000 draws below 10000, so the check compares the value found, not its
     position. The missing key, -5, is below every element, so its search gives a null pointer. */
  int key = arr[500];
  int* found = bsearch(&key, arr, 1000, sizeof *arr, cmp_int);
  int missing = -5;
  printf("rand first %d sorted %d found %d missing %p\n", r0, sorted, found && *found == key,
         bsearch(&missing, arr, 1000, sizeof *arr, cmp_int));
  srandom(7);
  printf("random %ld %ld\n", random(), random());
  char* words[] = {"pear", "apple", "fig", "banana", "cherry"};
  qsort(words, 5, sizeof *words, cmp_str);
  for (int i = 0; i < 5; i++) printf("%s ", words[i]);
  printf("\n");
  unsigned short seed[3] = {1, 2, 3};
  printf("erand48 %.10f nrand48 %ld\n", erand48(seed), nrand48(seed));
  struct drand48_data dd;
  srand48_r(5, &dd);
  double dr;
  drand48_r(&dd, &dr);
  printf("drand48_r %.12f\n", dr);

  struct utsname u;
  printf("uname %d sysname %s machine named %d\n", uname(&u), u.sysname, u.machine[0] != 0);
  unsigned char rb[300];
  ssize_t got = getrandom(rb, 64, 0);
  int nonzero = 0;
  for (int i = 0; i < 64; i++) nonzero |= rb[i];
  printf("getrandom %zd nonzero %d\n", got, nonzero != 0);
  printf("getrandom nonblock %zd\n", getrandom(rb, 16, GRND_NONBLOCK));
  printf("getentropy %d\n", getentropy(rb, 32));
  errno = 0;
  printf("getentropy too big %d %d\n", getentropy(rb, 257), errno == EIO);
  printf("isatty stdin/stdout %d %d\n", isatty(0), isatty(1));
  time_t t1 = time(NULL);
  printf("sleep %u\n", sleep(1));
  time_t t2 = time(NULL);
  printf("time advanced %d\n", t2 - t1 >= 1 && t2 - t1 < 5);
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  printf("time matches clock %d\n", ts.tv_sec - t2 <= 1);
  char host[100];
  printf("gethostname %d\n", gethostname(host, sizeof host));
  printf("sysconf nprocs>0 %d pagesize %ld\n", sysconf(_SC_NPROCESSORS_ONLN) > 0,
         sysconf(_SC_PAGESIZE));

  atexit(bye1);
  atexit(bye2);
  atexit(bye3);
  /* Writes out everything so far, since _exit and abort need not flush; what is lost later is then
     just the text printed after this point. */
  fflush(stdout);
  if (!strcmp(mode, "exit3")) exit(3);
  if (!strcmp(mode, "exit300")) exit(300);
  if (!strcmp(mode, "_exit")) {
    printf("buffered, lost");
    _exit(5);
  }
  if (!strcmp(mode, "abort")) abort();
  if (!strcmp(mode, "assert")) {
    /* This is 0 for every argc, so the assertion below fails. */
    int zero = argc - argc;
    assert(zero == 1);
  }
  /* quick_exit runs the handlers of at_quick_exit, of which none are registered here, and leaves
     out those of atexit. */
  if (!strcmp(mode, "quick")) quick_exit(9);
  /* A return from main acts like exit(17), so the three handlers run. */
  if (!strcmp(mode, "return")) return 17;
  printf("end of main\n");
  return 0;
}

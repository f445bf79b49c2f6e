/* A 32-bit program (int, long and pointers of 32 bits): start-up from the
   auxiliary vector and the image's own headers, printf of every width,
   the heap and mappings, threads with a mutex, clocks through their 64-bit
   time forms, file status in its 32-bit layouts, record locks in both
   layouts, a signal handler (an entry
   address, no function descriptor), signal sets and processor masks in
   two 32-bit words (masks, pending sets, a handler's mask, a signal-set
   descriptor), and the exit status. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long counter;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void* add(void* arg) {
  for (int i = 0; i < 10000; i++) {
    pthread_mutex_lock(&lock);
    counter += (long)arg;
    pthread_mutex_unlock(&lock);
  }
  return arg;
}

static volatile sig_atomic_t caught;
static void on_usr1(int signal) { caught = signal; }

/* Record locks in both layouts: struct flock (words) and flock64 (the
   64 commands). A lock of the open file description conflicts with the
   process's own locks through another descriptor, and the other way round;
   a test that finds no conflict changes only the type. */
static void record_locks(int fd, const char* name) {
  int other = open(name, O_RDWR);
  struct flock own = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 100, .l_len = 50};
  printf("open-file lock %d\n", fcntl(fd, F_OFD_SETLK, &own));
  struct flock probe = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
  int r = fcntl(other, F_GETLK, &probe);
  printf("test %d: write %d start %ld length %ld pid %d\n", r, probe.l_type == F_WRLCK,
         (long)probe.l_start, (long)probe.l_len, (int)probe.l_pid);
  struct flock64 probe64 = {.l_type = F_RDLCK, .l_whence = SEEK_SET, .l_start = 120, .l_len = 1};
  r = fcntl(other, F_GETLK64, &probe64);
  printf("test64 %d: write %d start %lld length %lld pid %d\n", r, probe64.l_type == F_WRLCK,
         (long long)probe64.l_start, (long long)probe64.l_len, (int)probe64.l_pid);
  struct flock mine = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 120, .l_len = 10};
  r = fcntl(other, F_SETLK, &mine);
  printf("conflicting lock %d %s\n", r, errno == EAGAIN || errno == EACCES ? "refused" : "?");
  struct flock64 mine64 = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_len = 10};
  printf("lock64 of a free range %d\n", fcntl(other, F_SETLK64, &mine64));
  struct flock back = {.l_type = F_RDLCK, .l_whence = SEEK_SET, .l_len = 1};
  r = fcntl(fd, F_OFD_GETLK, &back);
  printf("open-file test %d: write %d start %ld length %ld\n", r, back.l_type == F_WRLCK,
         (long)back.l_start, (long)back.l_len);
  struct flock none = {
      .l_type = F_WRLCK, .l_whence = SEEK_CUR, .l_start = 1000, .l_len = 5, .l_pid = 77};
  r = fcntl(other, F_GETLK, &none);
  printf("no conflict %d: unlocked %d whence %d start %ld length %ld pid %d\n", r,
         none.l_type == F_UNLCK, none.l_whence, (long)none.l_start, (long)none.l_len,
         (int)none.l_pid);
  close(other);
}

int main(int argc, char** argv) {
  printf("%d arguments, long %zu, pointer %zu, %s\n", argc, sizeof(long), sizeof(void*),
         argv[argc] == NULL ? "argv ends" : "argv runs on");
  printf("%d %5.3f %e %s %lld %llx %Lg\n", -42, M_PI, 1e-300, "text", 1LL << 40, 0xdeadbeefcafeULL,
         1.0L / 3);
  char* small = malloc(100);
  strcpy(small, "heap");
  char* big = malloc(10 << 20);
  memset(big, 1, 10 << 20);
  printf("%s %d\n", small, big[(10 << 20) - 1]);
  free(big);
  free(small);
  char* m = mmap(NULL, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  m[5] = 7;
  printf("mapping %d\n", m[5]);
  munmap(m, 1 << 20);

  pthread_t t[4];
  for (long i = 0; i < 4; i++) pthread_create(&t[i], NULL, add, (void*)(i + 1));
  for (int i = 0; i < 4; i++) pthread_join(t[i], NULL);
  printf("threads %ld\n", counter);

  struct timespec a, b, res;
  clock_gettime(CLOCK_MONOTONIC, &a);
  struct timespec nap = {0, 2000000};
  nanosleep(&nap, NULL);
  clock_gettime(CLOCK_MONOTONIC, &b);
  clock_getres(CLOCK_MONOTONIC, &res);
  long long slept = (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec);
  printf("slept at least 2 ms %d, resolution under 1 ms %d\n", slept >= 2000000,
         res.tv_sec == 0 && res.tv_nsec < 1000000);

  const char* name = "ilp32.tmp";
  int fd = open(name, O_CREAT | O_RDWR | O_TRUNC, 0600);
  write(fd, "abcdef", 6);
  struct stat st;
  fstat(fd, &st);
  printf("fstat size %lld mode %o links %ld\n", (long long)st.st_size, st.st_mode & 0777,
         (long)st.st_nlink);
  lseek(fd, 2, SEEK_SET);
  char buf[8] = {0};
  read(fd, buf, 3);
  printf("read %s\n", buf);
  record_locks(fd, name);
  close(fd);
  stat(name, &st);
  printf("stat size %lld regular %d\n", (long long)st.st_size, S_ISREG(st.st_mode));
  unlink(name);
  errno = 0;
  printf("open of a missing file %d %s\n", open("/nonexistent", O_RDONLY), strerror(errno));

  signal(SIGUSR1, on_usr1);
  raise(SIGUSR1);
  printf("signal %d\n", caught);

  // Signal sets: signals 1 to 32 in the first word, 33 to 64 in the second.
  caught = 0;
  sigset_t set, seen;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  sigaddset(&set, SIGRTMIN + 5);
  sigprocmask(SIG_BLOCK, &set, NULL);
  raise(SIGUSR1);
  raise(SIGRTMIN + 5);
  sigpending(&seen);
  printf("blocked signal caught %d, pending usr1 %d usr2 %d rtmin+5 %d\n", caught,
         sigismember(&seen, SIGUSR1), sigismember(&seen, SIGUSR2),
         sigismember(&seen, SIGRTMIN + 5));
  struct sigaction action = {0}, back;
  action.sa_handler = on_usr1;
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGRTMIN + 2);
  sigaction(SIGUSR2, &action, NULL);
  sigaction(SIGUSR2, NULL, &back);
  printf("handler mask term %d int %d rtmin+2 %d\n", sigismember(&back.sa_mask, SIGTERM),
         sigismember(&back.sa_mask, SIGINT), sigismember(&back.sa_mask, SIGRTMIN + 2));
  int sfd = signalfd(-1, &set, 0);
  struct signalfd_siginfo info[2];
  ssize_t got = read(sfd, info, sizeof info);
  printf("signal-set descriptor read %d records, first signal %u\n", (int)(got / sizeof info[0]),
         info[0].ssi_signo);
  close(sfd);
  sigprocmask(SIG_UNBLOCK, &set, NULL);
  raise(SIGUSR1);
  printf("unblocked signal %d\n", caught);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  sched_getaffinity(0, sizeof cpus, &cpus);
  printf("processor 0 in the mask %d\n", CPU_ISSET(0, &cpus));
  printf("sqrt %g sin %g\n", sqrt(2.0), sin(1.0));
  return 3;
}

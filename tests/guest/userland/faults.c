/* System calls given addresses the program cannot reach, and call numbers
 * the ABI does not have: each fails (EFAULT, ENOSYS) before anything is
 * written, and the program goes on. With the argument "more" it also makes
 * calls where qemu-user answers otherwise: a call whose number has bits
 * above 32 (0x100000004, write's number plus 2^32), which Linux answers
 * with ENOSYS and qemu-user serves as write; a writev whose second piece is
 * out of reach (nothing is written), and one whose second piece runs to the
 * end of the address space (qemu-user writes the first piece of each);
 * nanosleep of an unreadable time. */
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#define FAR ((void*)0x7000000000ul)

static char buffer[4096];

static void show(const char* what, long r) {
  printf("%-36s %ld %s\n", what, r,
         r == 0 || r > 0   ? ""
         : errno == EFAULT ? "EFAULT"
         : errno == ENOSYS ? "ENOSYS"
                           : "other");
  errno = 0;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  show("write(1, far, 64)", syscall(SYS_write, 1, FAR, 64));
  show("read(0, far, 64)", syscall(SYS_read, 0, FAR, 64));
  show("uname(far)", syscall(SYS_uname, FAR));
  show("writev(1, far, 16)", syscall(SYS_writev, 1, FAR, 16));
  show("fstat(1, far)", syscall(SYS_fstat, 1, FAR));
  show("newfstatat(far path)", syscall(SYS_newfstatat, -100, FAR, FAR, 0));
  show("open(far path)", syscall(SYS_openat, -100, FAR, 0, 0));
  show("clock_gettime(far)", syscall(SYS_clock_gettime, CLOCK_MONOTONIC, FAR));
  show("gettimeofday(far)", syscall(SYS_gettimeofday, FAR, NULL));
  show("getrandom(far, 16)", syscall(SYS_getrandom, FAR, 16, 0));
  show("rt_sigprocmask(far)", syscall(SYS_rt_sigprocmask, SIG_BLOCK, FAR, NULL, 8));
  show("pipe(far)", syscall(SYS_pipe, FAR));
  show("syscall 9999", syscall(9999));
  struct utsname u;
  show("uname afterwards", uname(&u));
  printf("sysname %s\n", u.sysname);
  if (argc > 1 && strcmp(argv[1], "more") == 0) {
    show("syscall(0x100000004, 1, text, 6)", syscall(0x100000004L, 1, "wrote\n", 6));
    struct iovec iov[2] = {{"not written ", 12}, {FAR, 64}};
    show("writev with a far piece", syscall(SYS_writev, 1, iov, 2));
    struct iovec endless[2] = {{"not written ", 12}, {buffer, 0x7fffffffffffffff}};
    show("writev with an endless piece", syscall(SYS_writev, 1, endless, 2));
    show("nanosleep(far)", syscall(SYS_nanosleep, FAR, NULL));
  }
  return 0;
}

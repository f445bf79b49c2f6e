/* Drives the emulated system calls one by one and prints each result: the
 * number, the arguments, what came back in GPR3 and what reached memory. */
#include "qrt.h"

#ifndef DATA_FILE
#error DATA_FILE names the host file the program reads
#endif

static void show(const char* what, long r) {
  put_str(what);
  put_str(" -> ");
  put_dec(r);
  put_char('\n');
  flush();
}

static long sc(long n, long a, long b, long c) { return q_syscall6(n, a, b, c, 0, 0, 0); }

static char buf[8192];

int main(void) {
  /* write: console descriptors, empty, negative and long counts */
  flush();
  show("write(1, 6)", sc(4, 1, (long)"hello\n", 6));
  show("write(2, 0)", sc(4, 2, (long)"x", 0));
  show("write(1, -1)", sc(4, 1, (long)"x", -1));
  memset(buf, 'w', 4200);
  buf[4199] = '\n';
  show("write(1, 4200)", sc(4, 1, (long)buf, 4200));

  /* identities and simple answers */
  show("getpid", sc(20, 0, 0, 0));
  show("getuid", sc(24, 0, 0, 0));
  show("getgid", sc(47, 0, 0, 0));
  show("geteuid", sc(49, 0, 0, 0));
  show("getegid", sc(50, 0, 0, 0));
  show("access", sc(33, (long)"/nonexistent", 0, 0));
  show("ioctl(1, TCGETS) on a pipe", sc(54, 1, 0x402c7413, (long)buf));
  show("munmap", sc(91, 0x100000, 0x1000, 0));
  show("mprotect of pages not mapped", sc(125, 0x100000, 0x1000, 3));

  /* brk: the break moves within memory, addresses below the first break or
     beyond memory answer the current break */
  long h = sc(45, 0, 0, 0);
  show("brk(0) > 0", h > 0);
  show("brk(0x100000) below the first break", sc(45, 0x100000, 0, 0) == h);
  show("brk(0) unchanged", sc(45, 0, 0, 0) == h);
  show("brk(far) answers the current break", sc(45, 0x7000000000000000L, 0, 0) == h);
  show("brk(break + 0x3000) moves it", sc(45, h + 0x3000, 0, 0) == h + 0x3000);

  /* mmap: anonymous mappings go down from below the stack, apart from the
     heap and each other; an offset off a page is refused */
  long top = sc(45, 0, 0, 0);
  long m1 = q_syscall6(90, 0, 0x2000, 3, 0x22, -1, 0);
  long m2 = q_syscall6(90, 0, 0x2000, 3, 0x22, -1, 0);
  show("mmap#1 above the break", m1 >= top);
  show("mmap#2 just below mmap#1", m2 == m1 - 0x2000);
  show("mmap(offset 0x1001)", q_syscall6(90, 0, 0x1000, 3, 0x22, -1, 0x1001));
  show("mmap(fd 40)", q_syscall6(90, 0, 0x1000, 1, 0x2, 40, 0));

  /* open, read, fstat, mmap of a host file, close */
  show("open(/etc/ld.so.cache)", sc(5, (long)"/etc/ld.so.cache", 0, 0));
  long fd = sc(5, (long)DATA_FILE, 0, 0);
  show("open(data) >= 3", fd >= 3);
  memset(buf, '#', 64);
  long n = sc(3, fd, (long)buf, 5000);
  show("read(data, 5000)", n);
  buf[n] = 0;
  put_str(buf);
  show("byte after the data untouched", buf[n + 1] == '#');
  memset(buf, 0, 128);
  show("fstat(data)", sc(108, fd, (long)buf, 0));
  show("fstat size", *(long*)(buf + 48) == n);
  long fm = q_syscall6(90, 0, 0x1000, 1, 0x2, fd, 0);
  show("mmap(data) != -1", fm != -1);
  show("mmap content", memcmp((void*)fm, "quendalor", 9) == 0);
  show("close(data)", sc(6, fd, 0, 0));
  show("close(data) again", sc(6, fd, 0, 0));
  show("read(closed)", sc(3, fd, (long)buf, 10));
  show("read(-5 bytes)", sc(3, 0, (long)buf, -5));
  show("fstat(40)", sc(108, 40, (long)buf, 0));
  /* standard output closed, then given back from a copy */
  long saved = sc(41, 1, 0, 0);
  long closed = sc(6, 1, 0, 0);
  long after = sc(4, 1, (long)"lost\n", 5);
  long back = sc(63, saved, 1, 0);
  show("dup(1) >= 3", saved >= 3);
  show("close(1)", closed);
  show("write(1) after close(1)", after);
  show("dup2(copy, 1)", back);
  show("write(1) after dup2", sc(4, 1, (long)"still\n", 6));
  sc(6, saved, 0, 0);
  show("close(40)", sc(6, 40, 0, 0));

  /* a file the program creates with the mode it gives (0644), written
     with write and writev and read back through openat */
  long cfd = sc(5, (long)"created.tmp", 0100 | 01 | 01000, 0644);
  show("open(O_CREAT) >= 3", cfd >= 3);
  show("write(created, 6)", sc(4, cfd, (long)"first\n", 6));
  struct {
    const char* base;
    unsigned long len;
  } piece[2] = {{"sec", 3}, {"ond\n", 4}};
  show("writev(created, 2)", sc(146, cfd, (long)piece, 2));
  show("close(created)", sc(6, cfd, 0, 0));
  long rfd = q_syscall6(286, -100, (long)"created.tmp", 0, 0, 0, 0);
  show("openat(AT_FDCWD, created) >= 3", rfd >= 3);
  memset(buf, 0, 64);
  show("read(created, 64)", sc(3, rfd, (long)buf, 64));
  put_str(buf);
  show("openat(40, created)", q_syscall6(286, 40, (long)"created.tmp", 0, 0, 0, 0));
  show("close(created)", sc(6, rfd, 0, 0));
  show("write(40)", sc(4, 40, (long)"x", 1));
  show("writev(40)", sc(146, 40, (long)piece, 2));

  /* stat and stat64 look the path up */
  memset(buf, 0x55, 144);
  show("stat(/)", sc(106, (long)"/", (long)buf, 0));
  show("stat(/) is a directory", (*(unsigned*)(buf + 24) & 0170000) == 0040000);
  show("stat(missing)", sc(106, (long)"no/such/file", (long)buf, 0));
  show("stat64(/)", sc(195, (long)"/", (long)buf, 0));

  /* uname */
  memset(buf, 0x55, 325);
  show("uname", sc(122, (long)buf, 0, 0));
  put_str(buf);
  put_char(' ');
  put_str(buf + 130);
  put_char(' ');
  put_str(buf + 260);
  put_char('\n');

  /* readlink */
  memset(buf, 0, 4096);
  long length = sc(85, (long)"/proc/self/exe", (long)buf, 4095);
  show("readlink(/proc/self/exe) is absolute", length > 0 && buf[0] == '/' && buf[length] == 0);
  show("readlink(/proc/self/exe, 1 byte)", sc(85, (long)"/proc/self/exe", (long)buf, 1));
  show("readlink(missing)", sc(85, (long)"no/such/link", (long)buf, 16));

  /* gettimeofday: microseconds below one million */
  unsigned long tv[2] = {~0ul, ~0ul};
  show("gettimeofday", sc(78, (long)tv, 0, 0));
  show("gettimeofday usec < 1000000", tv[1] < 1000000);

  /* writev: two pieces */
  struct {
    const char* base;
    unsigned long len;
  } iov[2] = {{"vec", 3}, {"tor\n", 4}};
  show("writev(1, 2)", sc(146, 1, (long)iov, 2));

  /* unsupported calls fail with ENOSYS */
  show("syscall 200", sc(200, 1234, 0, 0));
  show("syscall 400", sc(400, 4321, 0, 0));
  return 0;
}

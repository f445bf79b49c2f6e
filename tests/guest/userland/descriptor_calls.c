/* Descriptor and file calls that tools and runtimes make: close_range
   (closing a range, and marking one close-on-exec), memfd_create (a memory
   file written, read back through a shared mapping, grown, sealed), and
   mknod and mkfifo (a named pipe, a regular file; a device refused), with
   their errors. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "call_result.h"

/* Makes the system call directly through syscall(), which returns -1 and sets errno on failure, as
   result() expects. */
static long close_range_call(unsigned first, unsigned last, unsigned flags) {
  return syscall(SYS_close_range, first, last, flags);
}

static void ranges(void) {
  int fds[4];
  /* dup takes the lowest free number, so the four are consecutive when nothing above them is open;
     the ranges below rely on that. */
  for (int i = 0; i < 4; i++) fds[i] = dup(1);
  printf("descriptors %d..%d\n", fds[0], fds[3]);
  result("close_range of the middle two", close_range_call(fds[1], fds[2], 0));
  /* F_GETFD fails on a closed descriptor, which makes it a harmless probe. Both ends of a range
     are included, so only the first and last stay open. */
  for (int i = 0; i < 4; i++) printf("  %d open: %d\n", fds[i], fcntl(fds[i], F_GETFD) >= 0);
  /* With this flag the descriptors are marked and stay open; ~0u stands for no upper limit. */
  result("close_range CLOSE_RANGE_CLOEXEC", close_range_call(fds[3], ~0u, CLOSE_RANGE_CLOEXEC));
  printf("  %d close-on-exec: %d\n", fds[3], fcntl(fds[3], F_GETFD) & FD_CLOEXEC);
  /* Starts at the first duplicate, so standard output, with its lower number, survives. */
  result("close_range to the end", close_range_call(fds[0], ~0u, 0));
  printf("  %d open: %d, stdout open: %d\n", fds[0], fcntl(fds[0], F_GETFD) >= 0,
         fcntl(1, F_GETFD) >= 0);
  result("close_range first after last", close_range_call(9, 8, 0));
  result("close_range unknown flag", close_range_call(3, 8, 0x100));
}

static void memory_files(void) {
  int m = memfd_create("scratch", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  /* Reduced to 0 or -1 so that the output doesn't depend on the descriptor's number. */
  result("memfd_create", m >= 0 ? 0 : -1);
  printf("  close-on-exec: %d\n", fcntl(m, F_GETFD) & FD_CLOEXEC);
  result("write", write(m, "memory file", 11));
  /* Extends the 11 bytes with zeros to 4096, so the whole mapped page is backed by the file. */
  result("ftruncate to a page", ftruncate(m, 4096));
  char* map = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, m, 0);
  printf("  mapped: %.11s\n", map == MAP_FAILED ? "(failed)" : map);
  struct stat st;
  fstat(m, &st);
  printf("  size %lld regular %d\n", (long long)st.st_size, S_ISREG(st.st_mode));
  /* This seal forbids only growth, so it can be added while a writable shared mapping exists.
     Going to 8192 bytes then fails. */
  result("F_ADD_SEALS F_SEAL_GROW", fcntl(m, F_ADD_SEALS, F_SEAL_GROW));
  result("F_GET_SEALS", fcntl(m, F_GET_SEALS));
  result("ftruncate past the seal", ftruncate(m, 8192));
  munmap(map, 4096);
  close(m);
  /* Without MFD_ALLOW_SEALING the file starts sealed against further seals, so adding one is
     refused. */
  result("memfd_create without sealing, F_ADD_SEALS",
         fcntl(memfd_create("plain", 0), F_ADD_SEALS, F_SEAL_GROW));
  /* Longer than the 249 bytes Linux allows for such a name. */
  char long_name[300];
  memset(long_name, 'n', sizeof long_name - 1);
  long_name[sizeof long_name - 1] = 0;
  result("memfd_create with a name of 299 bytes", memfd_create(long_name, 0));
  result("memfd_create with an unknown flag", memfd_create("x", 0x1000));
}

static void nodes(void) {
  result("mkfifo", mkfifo("pipe-node", 0600));
  struct stat st;
  stat("pipe-node", &st);
  printf("  fifo %d\n", S_ISFIFO(st.st_mode));
  /* The reader must be opened first: a non-blocking open for writing fails while a pipe has no
     reader. */
  int r = open("pipe-node", O_RDONLY | O_NONBLOCK), w = open("pipe-node", O_WRONLY | O_NONBLOCK);
  /* Zeroed and longer than the 4 bytes sent, so the text read is terminated. */
  char buf[8] = {0};
  result("write through the named pipe", write(w, "fifo", 4));
  result("read", read(r, buf, sizeof buf));
  printf("  bytes %s\n", buf);
  close(r);
  close(w);
  result("mkfifo again", mkfifo("pipe-node", 0600));
  result("mknodat regular file", mknodat(AT_FDCWD, "plain-node", S_IFREG | 0640, 0));
  stat("plain-node", &st);
  printf("  regular %d mode %o\n", S_ISREG(st.st_mode), st.st_mode & 0777);
  /* Creating a device node needs a privilege (CAP_MKNOD) that ordinary users lack. */
  result("mknod character device", mknod("device-node", S_IFCHR | 0600, makedev(1, 3)));
  /* mknod doesn't make directories; that is mkdir's job. */
  result("mknod of a directory type", mknod("dir-node", S_IFDIR | 0700, 0));
  unlink("pipe-node");
  unlink("plain-node");
}

int main(void) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  /* Fixes the mode of the created nodes whatever the caller's mask: 0640 with 022 masked out stays
     0640. */
  umask(022);
  ranges();
  memory_files();
  nodes();
  return 0;
}

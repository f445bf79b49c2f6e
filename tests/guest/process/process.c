/* A program run as a process: its arguments and environment, a system call
 * the machine does not have, a file it creates, writes, reads back and
 * looks up, the kind of its standard output, its standard error, and its
 * exit status (the last argument). The same binary under qemu-user gives the
 * same standard output and exit status. It runs in a directory of its own,
 * where it leaves the file. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  printf("argc=%d\n", argc);
  const char* name = strrchr(argv[0], '/');
  printf("argv[0] names the program: %d\n", strncmp(name ? name + 1 : argv[0], "process-", 8) == 0);
  for (int i = 1; i < argc; i++) printf("argv[%d]=%s\n", i, argv[i]);
  printf("argv[argc] is null: %d\n", argv[argc] == NULL);
  printf("environment: %d\n", environ != NULL && environ[0] != NULL && strchr(environ[0], '='));

  errno = 0;
  long r = syscall(9999);
  printf("syscall(9999)=%ld errno=%s\n", r, errno == ENOSYS ? "ENOSYS" : "other");

  char file[64];
  snprintf(file, sizeof file, "process-%s.tmp", argc > 1 ? argv[1] : "x");
  FILE* f = fopen(file, "w");
  printf("fopen for writing: %s\n", f ? "ok" : strerror(errno));
  if (f) {
    fprintf(f, "line one\nline %d\n", 2);
    printf("fclose: %d\n", fclose(f));
  }
  int fd = open(file, O_RDONLY);
  char text[64] = {0};
  ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
  printf("read back %zd bytes: %s", n, text);
  if (fd >= 0) close(fd);
  struct stat st;
  int rc = stat(file, &st);
  printf("stat of the file: %d size %ld regular %d\n", rc, rc ? -1L : (long)st.st_size,
         rc ? 0 : S_ISREG(st.st_mode));
  rc = fstat(1, &st);
  printf("standard output is a regular file: %d\n", rc ? -1 : S_ISREG(st.st_mode));

  errno = 0;
  FILE* missing = fopen("no/such/dir/file", "r");
  printf("fopen of a missing file fails: %d (%s)\n", missing == NULL,
         errno == ENOENT ? "ENOENT" : "other");
  ssize_t w = write(77, "x", 1);
  printf("write to a closed descriptor: %zd (%s)\n", w, errno == EBADF ? "EBADF" : "other");

  fprintf(stderr, "process: to standard error\n");
  fflush(stdout);
  return argc > 1 ? atoi(argv[argc - 1]) : 0;
}

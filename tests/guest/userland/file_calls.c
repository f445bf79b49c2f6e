/* File calls that tools and libraries make beside read and write: flock,
 * preadv and pwritev (and their second forms, at the position with offset
 * -1), posix_fallocate, posix_fadvise, copy_file_range, sync, and what the
 * C library builds on them and on directories: tmpfile, mkstemp, a+ mode,
 * scandir, nftw and glob. It runs in a directory of its own. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <glob.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static int entries;
static int count_entry(const char* path, const struct stat* st, int flag, struct FTW* f) {
  (void)path, (void)st, (void)flag, (void)f;
  entries++;
  return 0;
}
static int by_name(const struct dirent** a, const struct dirent** b) {
  return strcmp((*a)->d_name, (*b)->d_name);
}
static long size_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? (long)st.st_size : -1;
}

int main(void) {
  FILE* t = tmpfile();
  fprintf(t, "tmpfile data %d\n", 42);
  rewind(t);
  char line[100];
  printf("tmpfile: %s", fgets(line, sizeof line, t));
  fclose(t);

  char name[] = "dataXXXXXX";
  int fd = mkstemp(name);
  printf("mkstemp: %d, name length %zu\n", fd >= 0, strlen(name));
  write(fd, "hello world", 11);
  printf("flock: %d, shared after exclusive %d, unlock %d\n", flock(fd, LOCK_EX),
         flock(fd, LOCK_SH | LOCK_NB), flock(fd, LOCK_UN));
  /* A lock of the open file description conflicts with the process's own
     locks through another descriptor; its holder's pid is -1. */
  int other = open(name, O_RDWR);
  struct flock own = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 2, .l_len = 3};
  printf("open-file lock: %d, ", fcntl(fd, F_OFD_SETLK, &own));
  struct flock probe = {.l_type = F_RDLCK, .l_whence = SEEK_SET};
  int got = fcntl(other, F_GETLK, &probe);
  printf("test: %d write %d start %ld length %ld pid %d, ", got, probe.l_type == F_WRLCK,
         (long)probe.l_start, (long)probe.l_len, (int)probe.l_pid);
  struct flock mine = {.l_type = F_WRLCK, .l_whence = SEEK_SET, .l_start = 4, .l_len = 1};
  printf("a conflicting lock refused %d\n", fcntl(other, F_SETLK, &mine) != 0);
  close(other);
  struct iovec out[2] = {{"ab", 2}, {"cd", 2}};
  printf("pwritev at 3: %zd, position still %ld\n", pwritev(fd, out, 2, 3),
         (long)lseek(fd, 0, SEEK_CUR));
  char r1[3] = {0}, r2[3] = {0};
  struct iovec in[2] = {{r1, 2}, {r2, 2}};
  printf("preadv at 3: %zd %s %s\n", preadv(fd, in, 2, 3), r1, r2);
  lseek(fd, 0, SEEK_SET);
  printf("preadv2 at the position: %zd %s %s, now at %ld\n", preadv2(fd, in, 2, -1, 0), r1, r2,
         (long)lseek(fd, 0, SEEK_CUR));
  printf("pwritev2 at 9: %zd\n", pwritev2(fd, out, 1, 9, 0));
  printf("preadv at -2: %zd %s\n", preadv(fd, in, 2, -2), errno == EINVAL ? "EINVAL" : "other");
  char all[16] = {0};
  pread(fd, all, 11, 0);
  printf("file: %s\n", all);
  printf("posix_fallocate to 8192: %d, size %ld\n", posix_fallocate(fd, 0, 8192), size_of(fd));
  printf("posix_fadvise: %d, bad advice %d\n", posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL),
         posix_fadvise(fd, 0, 0, 99));
  int copy = open("copy.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
  loff_t from = 6, to = 0;
  printf("copy_file_range: %zd, offsets now %ld %ld\n", copy_file_range(fd, &from, copy, &to, 5, 0),
         (long)from, (long)to);
  memset(all, 0, sizeof all);
  pread(copy, all, 5, 0);
  printf("copied: %s, size %ld\n", all, size_of(copy));
  close(copy);
  /* creat (tar makes its archive with it): a new file, write-only, with the
     mode given less the mask; an existing file is emptied. */
  umask(022);
  int made = creat("made.bin", 0666);
  struct stat st;
  fstat(made, &st);
  ssize_t wrote = write(made, "xyz", 3);
  ssize_t got_back = read(made, all, 1);
  printf("creat: %d, mode %o, write %zd, read %s\n", made >= 0, (unsigned)(st.st_mode & 0777),
         wrote, got_back < 0 && errno == EBADF ? "EBADF" : "other");
  close(made);
  made = creat("made.bin", 0600);
  printf("creat again: size %ld, mode %o\n", size_of(made),
         fstat(made, &st) == 0 ? (unsigned)(st.st_mode & 0777) : 0u);
  close(made);
  unlink("made.bin");
  sync();
  printf("syncfs: %d\n", syncfs(fd));
  close(fd);
  FILE* a = fopen(name, "a+");
  fputs("APPEND", a);
  fseek(a, 0, SEEK_SET);
  printf("a+ reads from the start: %c\n", fgetc(a));
  fclose(a);
  unlink(name);
  unlink("copy.bin");

  mkdir("d", 0755);
  mkdir("d/sub", 0755);
  fclose(fopen("d/x.txt", "w"));
  fclose(fopen("d/y.c", "w"));
  fclose(fopen("d/sub/z.txt", "w"));
  struct dirent** list;
  int n = scandir("d", &list, NULL, by_name);
  printf("scandir: %d:", n);
  for (int i = 0; i < n; i++) {
    printf(" %s%s", list[i]->d_name, list[i]->d_type == DT_DIR ? "/" : "");
    free(list[i]);
  }
  printf("\n");
  free(list);
  nftw("d", count_entry, 10, FTW_PHYS);
  printf("nftw: %d entries\n", entries);
  glob_t g;
  int found = glob("d/*.txt", 0, NULL, &g);
  printf("glob: %d, %zu, %s\n", found, g.gl_pathc, g.gl_pathc ? g.gl_pathv[0] : "");
  globfree(&g);
  printf("remove: %d %d %d %d %d\n", remove("d/x.txt"), remove("d/y.c"), remove("d/sub/z.txt"),
         rmdir("d/sub"), rmdir("d"));
  return 0;
}

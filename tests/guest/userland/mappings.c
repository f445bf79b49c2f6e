/* Mappings as ordinary programs use them: mremap growing a mapping (its
 * contents kept, the new part zeros) and shrinking it in place, a hole
 * unmapped in the middle and mapped again with MAP_FIXED, MADV_DONTNEED,
 * private and shared mappings of a file (a shared mapping's stores reach
 * the file, and the file's writes reach the mapping, before and after
 * msync and munmap; two shared mappings of one page see each other's
 * stores), msync's checks, realloc growing a block from one
 * byte to 32 MiB, and the address asked for without MAP_FIXED: a hint taken
 * where it is free (moved up to 64 KiB, rounded up to a page), not where it
 * meets a mapping. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define PG 4096

static const char* err(void) {
  return errno == EINVAL   ? "EINVAL"
         : errno == ENOMEM ? "ENOMEM"
         : errno == EACCES ? "EACCES"
                           : "other";
}

// Hints: a free range is taken as asked; an address in the first 64 KiB
// moves up to 64 KiB; one inside a page is rounded up to the next page (as
// Linux rounds it); one over a mapping gives a place that leaves the mapping
// alone.
static int hints(void) {
  char* kept_map = mmap(NULL, 4 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  memset(kept_map, 9, 4 * PG);
  char* free_range = mmap(NULL, 8 * PG, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(free_range, 8 * PG);
  struct {
    const char* what;
    char* hint;
    char* expected;  // NULL: anywhere but over kept_map
  } cases[] = {
      {"a free range", free_range + PG, free_range + PG},
      {"an address inside a free page", free_range + 5 * PG + 100, free_range + 6 * PG},
      {"an address in the first 64 KiB", (char*)0x1000, (char*)0x10000},
      {"an address inside a mapping", kept_map + PG, NULL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    char* at = mmap(cases[i].hint, PG, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int placed = cases[i].expected
                     ? at == cases[i].expected
                     : at != MAP_FAILED && (at + PG <= kept_map || at >= kept_map + 4 * PG);
    printf("hint at %s: placed as Linux places it %d, reads zero %d\n", cases[i].what, placed,
           at != MAP_FAILED && at[0] == 0 && at[PG - 1] == 0);
    if (at != MAP_FAILED) munmap(at, PG);
  }
  printf("the mapping under a hint kept: %d\n", kept_map[0] == 9 && kept_map[4 * PG - 1] == 9);
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "hints") == 0) return hints();
  char* a = mmap(NULL, 16 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  for (size_t i = 0; i < 16 * PG; i++) a[i] = (char)(i * 7);
  char* b = mremap(a, 16 * PG, 256 * PG, MREMAP_MAYMOVE);
  int kept = b != MAP_FAILED, zero = 1;
  for (size_t i = 0; kept && i < 16 * PG; i++) kept = b[i] == (char)(i * 7);
  for (size_t i = 16 * PG; kept && i < 256 * PG; i++) zero &= b[i] == 0;
  printf("mremap grows: contents kept %d, new part zeros %d\n", kept, zero);
  printf("mremap shrinks in place: %d\n", mremap(b, 256 * PG, 8 * PG, 0) == b);
  munmap(b, 8 * PG);

  char* e = mmap(NULL, 10 * PG, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  memset(e, 1, 10 * PG);
  printf("munmap of the middle: %d, ends kept %d %d\n", munmap(e + 3 * PG, 2 * PG), e[0],
         e[9 * PG]);
  char* f = mmap(e + 3 * PG, 2 * PG, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  printf("MAP_FIXED into the hole: %d, reads zero %d\n", f == e + 3 * PG, f[0]);
  printf("madvise(MADV_DONTNEED): %d, reads zero %d, next page kept %d\n",
         madvise(e, PG, MADV_DONTNEED), e[0], e[PG]);

  int fd = open("mapped.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
  char data[3 * PG];
  for (int i = 0; i < 3 * PG; i++) data[i] = 'a' + i % 26;
  write(fd, data, sizeof data);
  char* m = mmap(NULL, 3 * PG, PROT_READ, MAP_PRIVATE, fd, 0);
  printf("private file mapping: %c%c, same bytes %d\n", m[0], m[PG + 1],
         memcmp(m, data, sizeof data) == 0);
  char* off = mmap(NULL, PG, PROT_READ, MAP_PRIVATE, fd, PG);
  printf("mapping at an offset: %c\n", off[0]);

  char* s = mmap(NULL, 3 * PG, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  memcpy(s, "SHARED", 6);
  char back[8] = {0};
  pread(fd, back, 6, 0);
  printf("store to a shared mapping, read from the file: %s\n", back);
  pwrite(fd, "WRITE", 5, 100);
  printf("write to the file, read from the shared mapping: %.5s\n", s + 100);
  // A second shared mapping of the middle page: stores through each, to
  // different bytes of the one page, all reach the file and show in the
  // other mapping once the program reads the file.
  char* t = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_SHARED, fd, PG);
  memcpy(s + PG + 10, "ONE", 3);
  memcpy(t + 20, "TWO", 3);
  char both[16] = {0};
  pread(fd, both, 13, PG + 10);
  printf(
      "stores through two shared mappings of a page: %.3s %.3s, each seen by the other %.3s %.3s\n",
      both, both + 10, t + 10, s + PG + 20);
  munmap(t, PG);
  memcpy(s + 2 * PG, "LASTPAGE", 8);
  printf("msync(MS_SYNC): %d\n", msync(s, 3 * PG, MS_SYNC));
  printf("msync with both MS_SYNC and MS_ASYNC: %d %s\n", msync(s, PG, MS_SYNC | MS_ASYNC), err());
  printf("msync of an unaligned address: %d %s\n", msync(s + 1, PG, MS_SYNC), err());
  printf("munmap of the first page: %d\n", munmap(s, PG));
  memcpy(s + PG, "MIDDLE", 6);
  printf("munmap of the rest: %d\n", munmap(s + PG, 2 * PG));
  printf("msync of an unmapped range: %d %s\n", msync(s, PG, MS_SYNC), err());
  close(fd);
  fd = open("mapped.bin", O_RDONLY);
  char whole[3 * PG];
  read(fd, whole, sizeof whole);
  printf("the file after unmapping: %.6s %.5s %.6s %.8s\n", whole, whole + 100, whole + PG,
         whole + 2 * PG);
  errno = 0;
  void* ro = mmap(NULL, PG, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  printf("shared writable mapping of a read-only descriptor: %s\n",
         ro == MAP_FAILED ? err() : "mapped");
  ro = mmap(NULL, PG, PROT_READ, MAP_SHARED, fd, 0);
  printf("shared read-only mapping of it: %s\n", ro == MAP_FAILED ? err() : "mapped");
  close(fd);
  unlink("mapped.bin");

  char* big = NULL;
  size_t size = 1;
  for (int i = 0; i < 26; i++, size *= 2) {
    big = realloc(big, size);
    big[size - 1] = (char)i;
  }
  unsigned long sum = 0;
  size = 1;
  for (int i = 0; i < 26; i++, size *= 2) sum += (unsigned char)big[size - 1];
  printf("realloc from 1 byte to 32 MiB keeps every last byte: %d\n", sum == 25 * 26 / 2);
  free(big);
  return 0;
}

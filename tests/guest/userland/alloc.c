/* Allocation as ordinary programs do it: large blocks (served by mmap) and
 * small ones (served by brk) mixed in both orders, mappings and the heap
 * never on each other, freed memory handed out again as zeros, a request
 * larger than the machine's memory refused with NULL, the stack intact, and
 * the memory sysinfo and sysconf report (more in all than is free).
 * With the argument "huge" it also asks for more than any test machine
 * holds (qemu-user on the host would grant it). */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

/* Bytes of [p, p + n) that differ from v, a doubleword at a time. */
static size_t count_not(const unsigned char* p, size_t n, unsigned char v) {
  size_t bad = 0, i = 0;
  uint64_t pattern = 0x0101010101010101ull * v;
  for (; i < n && ((uintptr_t)(p + i) & 7); i++) bad += p[i] != v;
  for (; i + 8 <= n; i += 8)
    if (*(const uint64_t*)(p + i) != pattern)
      for (int j = 0; j < 8; j++) bad += p[i + j] != v;
  for (; i < n; i++) bad += p[i] != v;
  return bad;
}

/* Recursion that fills and checks its frames: the stack must hold. */
static int deep(int n) {
  volatile char frame[512];
  memset((char*)frame, n & 0xff, sizeof frame);
  int r = n ? deep(n - 1) : 0;
  return r + (int)count_not((const unsigned char*)frame, sizeof frame, n & 0xff);
}

int main(int argc, char** argv) {
  /* mmap then brk: a big block, then thousands of small ones. */
  size_t big = 1 << 20;
  unsigned char* block = malloc(big);
  memset(block, 0xA5, big);
  unsigned char* small[4000];
  for (int i = 0; i < 4000; i++) {
    small[i] = malloc(1000);
    memset(small[i], i & 0xff, 1000);
  }
  printf("big block bytes overwritten by small ones: %zu\n", count_not(block, big, 0xA5));
  size_t small_bad = 0;
  for (int i = 0; i < 4000; i++) small_bad += count_not(small[i], 1000, i & 0xff);
  printf("small block bytes overwritten: %zu\n", small_bad);

  /* A raw mapping, then the heap grown by sbrk: neither lands on the other. */
  unsigned char* map =
      mmap(NULL, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  memset(map, 0x3C, 65536);
  unsigned char* grown = sbrk(262144);
  printf("sbrk after mmap: %s\n", grown == (void*)-1 ? "failed" : "ok");
  memset(grown, 0x77, 262144);
  printf("mapping overwritten by the grown heap: %zu\n", count_not(map, 65536, 0x3C));
  uintptr_t m0 = (uintptr_t)map, g0 = (uintptr_t)grown;
  printf("heap and mapping apart: %d\n", g0 + 262144 <= m0 || m0 + 65536 <= g0);

  /* brk then mmap: a second mapping does not overlap the grown heap. */
  unsigned char* map2 =
      mmap(NULL, 131072, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  memset(map2, 0x11, 131072);
  printf("grown heap overwritten by a second mapping: %zu\n", count_not(grown, 262144, 0x77));
  printf("first mapping overwritten by the second: %zu\n", count_not(map, 65536, 0x3C));

  /* A fresh mapping reads as zeros, also where an unmapped one was. */
  munmap(map2, 131072);
  unsigned char* again =
      mmap(NULL, 131072, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  printf("mapping after unmap reads zeros: %d\n", count_not(again, 131072, 0) == 0);
  free(block);
  unsigned char* zeroed = calloc(1, big);
  printf("calloc after free reads zeros: %d\n", zeroed && count_not(zeroed, big, 0) == 0);

  /* realloc of a mapped block keeps its contents as it grows. */
  unsigned char* r = malloc(300000);
  memset(r, 0x5A, 300000);
  r = realloc(r, 3000000);
  printf("realloc keeps contents: %d\n", r && count_not(r, 300000, 0x5A) == 0);
  free(r);

  /* The heap shrinks and grows again as zeros. */
  char* top = sbrk(0);
  memset(top - 4096, 0x42, 4096);
  sbrk(-65536);
  char* regrown = sbrk(65536);
  printf("regrown heap reads zeros: %d\n",
         regrown != (void*)-1 && count_not((unsigned char*)top - 4096, 4096, 0) == 0);

  /* Mapping calls with bad arguments. */
  errno = 0;
  void* bad = mmap(NULL, 0, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  printf("mmap of length 0: %s\n", bad == MAP_FAILED && errno == EINVAL ? "EINVAL" : "other");
  errno = 0;
  bad = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE, 99, 0);
  printf("mmap of a closed descriptor: %s\n",
         bad == MAP_FAILED && errno == EBADF ? "EBADF" : "other");
  printf("munmap of an unaligned address: %s\n",
         munmap((char*)again + 1, 4096) != 0 && errno == EINVAL ? "EINVAL" : "other");

  if (argc > 1 && strcmp(argv[1], "huge") == 0) {
    void* huge = malloc((size_t)1200 << 20);
    printf("malloc(1200 MiB): %s\n", huge ? "granted" : "NULL");
    errno = 0;
    void* m =
        mmap(NULL, (size_t)1200 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    printf("mmap(1200 MiB): %s\n", m == MAP_FAILED && errno == ENOMEM ? "ENOMEM" : "granted");
    printf("sbrk(1200 MiB): %s\n", sbrk((intptr_t)1200 << 20) == (void*)-1 ? "failed" : "granted");
    /* What is left still serves ordinary requests. */
    size_t got = 0;
    for (int i = 0; i < 16; i++) {
      char* p = malloc(1 << 20);
      if (p) {
        for (int page = 0; page < (1 << 20); page += 4096) p[page] = 1;
        got++;
      }
    }
    printf("16 blocks of 1 MiB after the refusals: %zu\n", got);
  }
  printf("stack frames damaged: %d\n", deep(2000));
  struct sysinfo info;
  memset(&info, 0xff, sizeof info);
  int got = sysinfo(&info);
  printf(
      "sysinfo: %d, RAM over free RAM: %d, unit %u, a process at least: %d, swap over free: %d\n",
      got, info.totalram > info.freeram && info.freeram > 0, info.mem_unit, info.procs >= 1,
      info.totalswap >= info.freeswap);
  long pages = sysconf(_SC_PHYS_PAGES), free_pages = sysconf(_SC_AVPHYS_PAGES);
  printf("physical pages over free pages: %d\n", pages > free_pages && free_pages > 0);
  return 0;
}

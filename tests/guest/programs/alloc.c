/* A small allocator on the program break (brk) with anonymous mappings
 * (mmap) for large blocks. Blocks are allocated, filled, freed, coalesced and
 * reused; the program prints what it can see without absolute addresses:
 * block contents, offsets from the start of the heap, and whether each call
 * succeeded. */
#include "qrt.h"

#define PROT_READ 1
#define PROT_WRITE 2
#define MAP_PRIVATE 0x02
#define MAP_ANONYMOUS 0x20

#define ALIGN 16
#define HEADER 16
#define MIN_BLOCK 32
#define GROW_STEP 0x8000
#define PAGE 0x1000

/* A block is a header followed by the caller's bytes. Free blocks form a
 * list in address order so that neighbours can be merged. */
struct block {
  uint64_t size;      /* whole block, header included */
  struct block* next; /* next free block; unused while allocated */
};

static uint64_t heap_start, heap_end;
static struct block* free_list;
static unsigned grows, splits, merges;

/* The syscall runtime returns a negative errno for a failed call; treat any
 * value in that range as a failure. */
static int failed(unsigned long r) { return r >= (unsigned long)-4095; }

static int heap_init(void) {
  unsigned long cur = (unsigned long)q_brk(0);
  if (failed(cur)) return 0;
  unsigned long start = (cur + PAGE - 1) & ~(unsigned long)(PAGE - 1);
  if ((unsigned long)q_brk((void*)start) != start) return 0;
  heap_start = heap_end = start;
  return 1;
}

static void insert_free(struct block* b) {
  struct block *prev = 0, *cur = free_list;
  while (cur && cur < b) {
    prev = cur;
    cur = cur->next;
  }
  b->next = cur;
  if (prev)
    prev->next = b;
  else
    free_list = b;
  if (cur && (uint64_t)b + b->size == (uint64_t)cur) {
    b->size += cur->size;
    b->next = cur->next;
    merges++;
  }
  if (prev && (uint64_t)prev + prev->size == (uint64_t)b) {
    prev->size += b->size;
    prev->next = b->next;
    merges++;
  }
}

static int grow(uint64_t need) {
  uint64_t amount = (need + GROW_STEP - 1) & ~(uint64_t)(GROW_STEP - 1);
  uint64_t want = heap_end + amount;
  if ((uint64_t)q_brk((void*)want) != want) return 0;
  struct block* b = (struct block*)heap_end;
  b->size = amount;
  heap_end = want;
  grows++;
  insert_free(b);
  return 1;
}

static void* take(uint64_t need) {
  struct block* prev = 0;
  for (struct block* b = free_list; b; prev = b, b = b->next) {
    if (b->size < need) continue;
    struct block* rest = b->next;
    if (b->size - need >= MIN_BLOCK) {
      struct block* tail = (struct block*)((uint64_t)b + need);
      tail->size = b->size - need;
      tail->next = b->next;
      rest = tail;
      b->size = need;
      splits++;
    }
    if (prev)
      prev->next = rest;
    else
      free_list = rest;
    return (uint8_t*)b + HEADER;
  }
  return 0;
}

static void* q_alloc(uint64_t n) {
  uint64_t need = (n + HEADER + ALIGN - 1) & ~(uint64_t)(ALIGN - 1);
  if (need < MIN_BLOCK) need = MIN_BLOCK;
  void* p = take(need);
  if (p) return p;
  if (!grow(need)) return 0;
  return take(need);
}

static void q_free(void* p) {
  if (p) insert_free((struct block*)((uint8_t*)p - HEADER));
}

static uint64_t offset_of(const void* p) { return (uint64_t)p - heap_start; }

/* ---- checks ------------------------------------------------------------- */

static uint64_t rng_state = 0xa110c8edUL;
static uint32_t rng32(void) {
  rng_state = rng_state * 6364136223846793005UL + 1442695040888963407UL;
  return (uint32_t)(rng_state >> 32);
}

static uint64_t mix(uint64_t h, uint64_t v) {
  for (int i = 56; i >= 0; i -= 8) {
    h ^= (v >> i) & 0xff;
    h *= 0x100000001b3UL;
  }
  return h;
}

static void fill(uint8_t* p, uint64_t n, unsigned tag) {
  for (uint64_t i = 0; i < n; i++) p[i] = (uint8_t)(tag * 31 + i * 7);
}

static int intact(const uint8_t* p, uint64_t n, unsigned tag) {
  for (uint64_t i = 0; i < n; i++)
    if (p[i] != (uint8_t)(tag * 31 + i * 7)) return 0;
  return 1;
}

static void show_free_list(void) {
  unsigned count = 0;
  uint64_t total = 0, largest = 0;
  for (struct block* b = free_list; b; b = b->next) {
    count++;
    total += b->size;
    if (b->size > largest) largest = b->size;
  }
  put_str("free blocks=");
  put_udec(count);
  put_str(" bytes=");
  put_udec(total);
  put_str(" largest=");
  put_udec(largest);
  put_char('\n');
}

static void show_stats(const char* when) {
  put_str(when);
  put_str(": heap=");
  put_udec(heap_end - heap_start);
  put_str(" grows=");
  put_udec(grows);
  put_str(" splits=");
  put_udec(splits);
  put_str(" merges=");
  put_udec(merges);
  put_char('\n');
}

#define NBLOCKS 240
static uint8_t* blocks[NBLOCKS];
static uint64_t sizes[NBLOCKS];

static void check_live(const char* when) {
  uint64_t h = 0xcbf29ce484222325UL;
  unsigned live = 0, bad = 0;
  for (unsigned i = 0; i < NBLOCKS; i++) {
    if (!blocks[i]) continue;
    live++;
    if (!intact(blocks[i], sizes[i], i)) bad++;
    h = mix(h, offset_of(blocks[i]));
    for (uint64_t k = 0; k < sizes[i]; k += 13) h = mix(h, blocks[i][k]);
  }
  put_str(when);
  put_str(": live=");
  put_udec(live);
  put_str(" damaged=");
  put_udec(bad);
  put_char(' ');
  put_kv_hex("sum", h);
}

int main(void) {
  if (!heap_init()) {
    put_str("brk unavailable\n");
    return 1;
  }
  put_str("heap start aligned=");
  put_str(heap_start % PAGE == 0 ? "yes\n" : "no\n");

  /* Phase 1: fill the heap with blocks of mixed sizes. */
  unsigned failures = 0;
  for (unsigned i = 0; i < NBLOCKS; i++) {
    uint32_t r = rng32();
    sizes[i] = (r & 7) == 0 ? 1000 + r % 2000 : 1 + r % 600;
    blocks[i] = q_alloc(sizes[i]);
    if (!blocks[i]) {
      failures++;
      continue;
    }
    fill(blocks[i], sizes[i], i);
  }
  put_str("first block offset=");
  put_udec(offset_of(blocks[0]));
  put_str(" failures=");
  put_udec(failures);
  put_char('\n');
  show_stats("filled");
  check_live("filled");

  /* Phase 2: free every third block and a few runs of neighbours, then
   * allocate smaller blocks that must come from the freed space. */
  for (unsigned i = 0; i < NBLOCKS; i += 3) {
    q_free(blocks[i]);
    blocks[i] = 0;
  }
  for (unsigned i = 100; i < 130; i++) {
    q_free(blocks[i]);
    blocks[i] = 0;
  }
  show_free_list();
  unsigned grows_before = grows;
  for (unsigned i = 0; i < NBLOCKS; i += 6) {
    sizes[i] = 1 + rng32() % 200;
    blocks[i] = q_alloc(sizes[i]);
    if (blocks[i]) fill(blocks[i], sizes[i], i);
  }
  put_str("refill grew heap=");
  put_str(grows == grows_before ? "no\n" : "yes\n");
  show_stats("refilled");
  check_live("refilled");

  /* Phase 3: a block larger than any hole grows the heap once. */
  q_free(blocks[1]);
  sizes[1] = 40000;
  blocks[1] = q_alloc(sizes[1]);
  if (blocks[1]) fill(blocks[1], sizes[1], 1);
  show_stats("large");
  check_live("large");

  /* Phase 4: anonymous mappings for big buffers. They arrive zeroed, do
   * not overlap each other or the heap, and keep what is written. */
  static const uint64_t map_len[3] = {0x4000, 0x10000, 0x8000};
  uint8_t* maps[3];
  unsigned zero = 0, overlap = 0, kept = 0;
  for (unsigned m = 0; m < 3; m++) {
    maps[m] = q_mmap(0, map_len[m], PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (failed((unsigned long)maps[m])) {
      put_str("mmap failed\n");
      return 1;
    }
    unsigned z = 1;
    for (uint64_t i = 0; i < map_len[m]; i += 64) z &= maps[m][i] == 0;
    zero += z;
    uint64_t lo = (uint64_t)maps[m], hi = lo + map_len[m];
    if (lo < heap_end && hi > heap_start) overlap++;
    for (unsigned k = 0; k < m; k++)
      if (lo < (uint64_t)maps[k] + map_len[k] && hi > (uint64_t)maps[k]) overlap++;
    fill(maps[m], map_len[m], 200 + m);
  }
  uint64_t mh = 0xcbf29ce484222325UL;
  for (unsigned m = 0; m < 3; m++) {
    kept += intact(maps[m], map_len[m], 200 + m);
    for (uint64_t i = 0; i < map_len[m]; i += 4093) mh = mix(mh, maps[m][i]);
  }
  put_str("mmap zeroed=");
  put_udec(zero);
  put_str(" overlaps=");
  put_udec(overlap);
  put_str(" kept=");
  put_udec(kept);
  put_char(' ');
  put_kv_hex("sum", mh);
  check_live("after mmap");

  /* Phase 5: small blocks are reused from holes while the mappings live. */
  grows_before = grows;
  for (unsigned i = 3; i < NBLOCKS; i += 12) {
    q_free(blocks[i]);
    sizes[i] = 1 + rng32() % 100;
    blocks[i] = q_alloc(sizes[i]);
    if (blocks[i]) fill(blocks[i], sizes[i], i);
  }
  kept = 0;
  for (unsigned m = 0; m < 3; m++) kept += intact(maps[m], map_len[m], 200 + m);
  put_str("reuse grew heap=");
  put_str(grows == grows_before ? "no" : "yes");
  put_str(" mappings kept=");
  put_udec(kept);
  put_char('\n');
  check_live("reused");

  unsigned unmapped = 0;
  for (unsigned m = 0; m < 3; m++) unmapped += q_munmap(maps[m], map_len[m]) == 0;
  put_str("munmap ok=");
  put_udec(unmapped);
  /* A file offset that is not page aligned is refused. */
  void* bad = q_mmap(0, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0x100);
  put_str(" misaligned offset refused=");
  put_str(failed((unsigned long)bad) ? "yes" : "no");
  /* A break far beyond any memory is refused and the heap stays usable. */
  unsigned long far = 1UL << 60;
  put_str(" far brk refused=");
  put_str((unsigned long)q_brk((void*)far) != far ? "yes\n" : "no\n");

  /* Phase 6: free everything; the holes merge back into one block. */
  for (unsigned i = 0; i < NBLOCKS; i++) {
    q_free(blocks[i]);
    blocks[i] = 0;
  }
  show_free_list();
  void* again = q_alloc(100);
  put_str("after free all: offset=");
  put_udec(offset_of(again));
  put_str(" heap=");
  put_udec(heap_end - heap_start);
  put_char('\n');
  show_stats("end");
  return 0;
}

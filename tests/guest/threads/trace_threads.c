/* Several hardware threads, each running its own fixed stream of work on its
 * own data, then halting once (the idle skip's support call 126) and
 * branching to itself for good: every thread's instructions,
 * data accesses and branches are the same whatever the interleaving of the
 * threads, so that a trace of the run can be compared thread by thread
 * between engines. The first thread (started by the loader, argc > 0) is
 * thread 0; every other core starts at the entry point with its stack at
 * STACK_TOP - id * 64 KiB - 32 KiB (set by the script that starts it) and
 * finds its id from there. Nothing is printed: the script runs the machine
 * for a fixed number of cycles. */
#include "qrt.h"

#define STACK_TOP 0x30000000ul
#define MAX_THREADS 16
#define SLOT_WORDS 32

struct slot {
  uint64_t words[SLOT_WORDS];
  uint64_t result;
} __attribute__((aligned(128)));

static struct slot slots[MAX_THREADS];

/* Out of line: a call and a return through the link register each round. */
static __attribute__((noinline)) uint64_t mix(uint64_t x, uint64_t y) {
  return (x << 7 | x >> 57) ^ (y * 0x100000001B3ull);
}

int main(int argc, char** argv) {
  (void)argv;
  unsigned id = argc ? 0 : (unsigned)((STACK_TOP - (uint64_t)__builtin_frame_address(0)) >> 16);
  if (id >= MAX_THREADS) id = MAX_THREADS - 1;
  uint64_t* w = slots[id].words;
  uint64_t x = 0x9E3779B97F4A7C15ull * (id + 1), acc = id;
  long rounds = 300 + 100 * (long)id;
  for (long r = 0; r < rounds; r++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    uint64_t* p = &w[x & (SLOT_WORDS - 1)];
    *p = mix(*p, x);
    if (x & 1)
      acc += *p >> 3;
    else
      acc ^= (uint32_t)*p;
  }
  slots[id].result = acc;
  __asm__ volatile("li 3,126\n\t.long 0x000006b0" ::: "r3", "memory");  // support: halt
  for (;;) __asm__ volatile("1: b 1b");
}

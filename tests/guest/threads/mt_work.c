/* Independent integer work on several hardware threads, then one shared
 * result. Every thread enters at the program's entry point: the first one
 * (started by the loader, with its arguments) is the coordinator; the others
 * find their stacks empty (argc 0), take a worker number with larx/stcx. and
 * work on their own slot. The coordinator works on slot 0, waits for every
 * worker, then prints each slot's result and their combination. With
 * ATOMICS, every thread also adds to a shared counter that many times with
 * larx/stcx. while it works, and the coordinator prints the total. With
 * TIMEBASE 1, every thread reads the time base in every round (the value is
 * not used: the results stay the same). With IDLE, the last IDLE workers do
 * no work: each branches to itself from the start (or, with IDLE followed
 * by "h", halts over and over with the low-priority hint or 1,1,1), and the
 * coordinator prints only the others' results.
 *   mt_work THREADS ROUNDS [ATOMICS [TIMEBASE [IDLE[h]]]] */
#include "qrt.h"
#include "fetch_add.h"

#define MAX_THREADS 64
#define SLOT_WORDS 64

struct slot {
  volatile uint64_t result;
  volatile uint64_t done;
  uint64_t scratch[SLOT_WORDS];
} __attribute__((aligned(128)));

static struct slot slots[MAX_THREADS];
static volatile uint64_t next_worker = 1;
static volatile uint64_t rounds_published; /* the round count, once the coordinator has it */
static volatile uint64_t atomics_published;
static volatile uint64_t timebase_published;
static volatile uint64_t busy_published; /* the threads that work */
static volatile uint64_t halt_published; /* idle threads halt */
static volatile uint64_t shared_counter;

/* A mix of multiply, rotate, shift, compare and own-memory traffic. */
static uint64_t work(unsigned id, long rounds, long atomics, int timebase) {
  uint64_t x = 0x9E3779B97F4A7C15ull * (id + 1), acc = id;
  uint64_t* s = slots[id].scratch;
  long every = atomics > 0 ? rounds / atomics : 0;
  if (atomics > 0 && every == 0) every = 1;
  for (int i = 0; i < SLOT_WORDS; i++) s[i] = x + i;
  for (long r = 0; r < rounds; r++) {
    if (every && r % every == 0 && atomics-- > 0) fetch_add(&shared_counter, 1);
    if (timebase) {
      uint64_t tb;
      __asm__ volatile("mftb %0" : "=r"(tb));
      (void)tb;
    }
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    uint64_t* w = &s[x & (SLOT_WORDS - 1)];
    *w = (*w * 0x100000001B3ull) ^ x;
    acc += (*w >> 3) + ((x & 1) ? (acc << 1 | acc >> 63) : x % 1000003);
    if ((int64_t)acc < 0) acc = ~acc;
  }
  for (int i = 0; i < SLOT_WORDS; i++) acc ^= s[i] * (i + 1);
  return acc;
}

static long to_long(const char* s) {
  long v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return v;
}

int main(int argc, char** argv) {
  if (argc == 0) {
    unsigned id = (unsigned)fetch_add(&next_worker, 1);
    /* Workers may start before the coordinator has read its arguments. */
    long rounds;
    while ((rounds = (long)rounds_published) == 0) __asm__ volatile("" ::: "memory");
    __asm__ volatile("lwsync" ::: "memory");
    if (id >= busy_published) {
      if (halt_published)
        for (;;) __asm__ volatile("or 1,1,1" ::: "memory");
      for (;;) __asm__ volatile("b ." ::: "memory");
    }
    if (id < MAX_THREADS) {
      slots[id].result = work(id, rounds, (long)atomics_published, (int)timebase_published);
      __asm__ volatile("lwsync" ::: "memory");
      slots[id].done = 1;
    }
    for (;;) __asm__ volatile("");
  }
  long threads = argc > 1 ? to_long(argv[1]) : 1;
  long rounds = argc > 2 ? to_long(argv[2]) : 100000;
  if (threads < 1 || threads > MAX_THREADS) threads = 1;
  long atomics = argc > 3 ? to_long(argv[3]) : 0;
  int timebase = argc > 4 ? (int)to_long(argv[4]) : 0;
  long idle = argc > 5 ? to_long(argv[5]) : 0;
  int halt = 0;
  if (argc > 5)
    for (const char* s = argv[5]; *s; s++) halt |= *s == 'h';
  if (idle > threads - 1) idle = threads - 1;
  threads -= idle;
  if (rounds < 1) rounds = 1;
  atomics_published = (uint64_t)atomics;
  timebase_published = (uint64_t)timebase;
  busy_published = (uint64_t)threads;
  halt_published = (uint64_t)halt;
  __asm__ volatile("lwsync" ::: "memory");
  rounds_published = (uint64_t)rounds;
  uint64_t mine = work(0, rounds, atomics, timebase);
  for (long i = 1; i < threads; i++)
    while (!slots[i].done) __asm__ volatile("" ::: "memory");
  __asm__ volatile("lwsync" ::: "memory");
  slots[0].result = mine;
  uint64_t all = 0;
  for (long i = 0; i < threads; i++) {
    put_str("thread ");
    put_dec(i);
    put_str(" ");
    put_hex(slots[i].result);
    put_str("\n");
    all = (all << 7 | all >> 57) ^ slots[i].result;
  }
  put_kv_hex("combined", all);
  put_kv_hex("workers", next_worker - 1);
  if (atomics > 0) put_kv_hex("counter", shared_counter);
  flush();
  return 0;
}

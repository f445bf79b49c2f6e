/* Reservations between threads: the first thread takes a reservation
 * (ldarx), lets the second one run, and tries its store-conditional once
 * the second has answered. Rounds take turns among four answers:
 *   - the second thread stored to the reserved granule (another doubleword
 *     of it): the store-conditional must fail;
 *   - it stored elsewhere in the same page: it must succeed;
 *   - it tried a store-conditional of its own to the granule without a
 *     reservation, which fails and stores nothing: it must succeed;
 *   - it stored a floating-point register to the granule (stfd): the
 *     store-conditional must fail, as after any other store.
 * Both threads store to the page all the time, so in translated code their
 * stores find it in their own caches of pages. Every other core idles.
 * Prints the counts of both outcomes per kind of round.
 *   resv_kill THREADS ROUNDS */
#include "qrt.h"
#include "fetch_add.h"

struct line {
  volatile uint64_t w[16];
} __attribute__((aligned(128)));

/* The reserved granule and, in the same page, the other places stored to. */
static struct {
  struct line target;
  struct line elsewhere;
  struct line turn_a; /* round announced by the first thread */
  struct line turn_b; /* round answered by the second thread */
} page __attribute__((aligned(4096)));

static volatile uint64_t next_worker = 1;

/* One reservation held across the other thread's answer; 1 when the
 * store-conditional succeeded. */
static int reserve_and_wait(uint64_t round) {
  uint64_t value, cr;
  __asm__ volatile("ldarx %0,0,%1" : "=&r"(value) : "r"(&page.target.w[0]) : "memory");
  page.turn_a.w[0] = round;
  while (page.turn_b.w[0] != round) __asm__ volatile("" ::: "memory");
  __asm__ volatile(
      "stdcx. %2,0,%1\n"
      "mfcr %0\n"
      : "=r"(cr)
      : "r"(&page.target.w[0]), "r"(value + 1)
      : "cr0", "memory");
  return (cr >> 29) & 1;
}

static long to_long(const char* s) {
  long v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (*s++ - '0');
  return v;
}

static volatile uint64_t rounds_published;

int main(int argc, char** argv) {
  if (argc == 0) {
    unsigned id = (unsigned)fetch_add(&next_worker, 1);
    if (id != 1)
      for (;;) __asm__ volatile("");
    uint64_t rounds;
    while ((rounds = rounds_published) == 0) __asm__ volatile("" ::: "memory");
    for (uint64_t r = 1; r <= rounds; r++) {
      while (page.turn_a.w[0] != r) page.elsewhere.w[2] = r; /* keeps the page in use */
      if (r % 4 == 0) {
        page.target.w[1] = r;
      } else if (r % 4 == 1) {
        page.elsewhere.w[1] = r;
      } else if (r % 4 == 3) {
        /* The round's number goes through FPR0 (the program is built
         * without floating point, so no other code uses it). */
        page.elsewhere.w[4] = r;
        __asm__ volatile("lfd 0,0(%0)\n\tstfd 0,0(%1)"
                         :
                         : "b"(&page.elsewhere.w[4]), "b"(&page.target.w[1])
                         : "memory");
      } else {
        uint64_t cr;
        __asm__ volatile(
            "stdcx. %2,0,%1\n"
            "mfcr %0\n"
            : "=r"(cr)
            : "r"(&page.target.w[1]), "r"(r)
            : "cr0", "memory");
        page.elsewhere.w[3] = (cr >> 29) & 1; /* 0: it failed, as it must */
      }
      page.turn_b.w[0] = r;
    }
    for (;;) __asm__ volatile("");
  }
  long rounds = argc > 2 ? to_long(argv[2]) : 99; /* argv[1]: the number of threads */
  if (rounds < 4) rounds = 4;
  rounds_published = (uint64_t)rounds;
  long counts[4][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}}; /* [round % 4][succeeded] */
  long stray = 0; /* store-conditionals of the second thread that succeeded */
  for (long r = 1; r <= rounds; r++) {
    counts[r % 4][reserve_and_wait((uint64_t)r)]++;
    if (r % 4 == 2 && page.elsewhere.w[3] != 0) stray++;
  }
  static const char* const kinds[4] = {
      "stored to the granule: ", "stored elsewhere: ", "store-conditional to the granule: ",
      "floating-point store to the granule: "};
  for (int k = 0; k < 4; k++) {
    put_str(kinds[k]);
    put_dec(counts[k][0]);
    put_str(" failed, ");
    put_dec(counts[k][1]);
    put_str(" succeeded\n");
  }
  if (stray) {
    put_str("the other thread's store-conditional succeeded ");
    put_dec(stray);
    put_str(" times\n");
  }
  flush();
  return 0;
}

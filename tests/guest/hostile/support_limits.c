/* Support calls with values no machine can simulate: each is refused with
 * the guest's answer, or stops the run with a message the runner resumes
 * from, and none aborts or keeps the simulator busy. Sound copies and
 * fills of guest memory still work, overlapping ones as a byte-by-byte
 * copy in ascending order would. */
#include "qrt.h"
#include "support.h"

#define ALL_ONES (-1L)

static unsigned char area[3 * 4096 + 512];
static unsigned char model[sizeof area];

/* The guest's reference: one byte at a time, in ascending order. */
static void copy_up(unsigned char* base, long to, long from, long n) {
  for (long i = 0; i < n; i++) base[to + i] = base[from + i];
}

static void pattern(unsigned char* p, long n) {
  for (long i = 0; i < n; i++) p[i] = (unsigned char)(i * 7 + 3);
}

/* Copies n bytes inside the area with support call `code` and compares the
 * result with the reference copy. */
static void copy_case(const char* what, long code, long to, long from, long n) {
  pattern(area, sizeof area);
  pattern(model, sizeof model);
  long r = support(code, (long)(area + to), (long)(area + from), n, 0);
  copy_up(model, to, from, n);
  put_str(what);
  put_str(" -> ");
  put_dec(r);
  put_str(memcmp(area, model, sizeof area) == 0 ? " same\n" : " DIFFERENT\n");
  flush();
}

int main(void) {
  long mhz = support(150, 0, 0, 0, 0);
  show("core MHz", mhz);

  /* The clock: a frequency whose tick clock would not fit, all ones
   * (print only), zero, and one that fits. */
  show("157 0xdead0000000 kHz", support(157, 0xdead0000000L, 0, 0, 0));
  show("157 all ones - 1", support(157, ALL_ONES - 1, 0, 0, 0));
  show("157 0 kHz", support(157, 0, 0, 0, 0));
  show("157 all ones", support(157, ALL_ONES, 0, 0, 0));
  show("157 3000000 kHz", support(157, 3000000, 0, 0, 0));
  show("core MHz unchanged", support(150, 0, 0, 0, 0) == mhz);

  /* A delay whose end the clock cannot hold stops the run (resumed by the
   * runner); GPR3 keeps the code. */
  show("131 all ones", support(131, ALL_ONES, 0, 0, 0));
  long before = support(127, 0, 0, 0, 0);
  support(131, 1000, 0, 0, 0);
  show("131 1000 delays", support(127, 0, 0, 0, 0) - before >= 1000);

  /* Copies and fills with all-ones arguments, and ranges that run past
   * the machine's memory into the addresses nothing claims. */
  show("34 all ones", support(34, ALL_ONES, ALL_ONES, ALL_ONES, 0));
  show("63 all ones", support(63, ALL_ONES, ALL_ONES, ALL_ONES, 0));
  show("69 all ones", support(69, ALL_ONES, ALL_ONES, ALL_ONES, 0));
  show("71 all ones", support(71, ALL_ONES, ALL_ONES, ALL_ONES, 0));
  long top = support(68, 1, 0, 0, 0); /* the machine's memory size */
  show("34 across the end of memory", support(34, top - 16, (long)area, 32, 0));
  show("34 from past memory", support(34, (long)area, top + 0x100000, 16, 0));
  show("71 across the end of memory", support(71, top - 16, 0x55, 4096, 0));
  show("71 4 GB past memory", support(71, top + 0x100000, 0x55, 0xFFFFFFFFL, 0));
  show("34 4 GB in memory", support(34, 0, 4096, 0xFFFFFFFFL, 0));

  /* Sound copies: apart, overlapping downwards, and overlapping upwards
   * by 1, 3 and 100 bytes, where the first bytes repeat. */
  copy_case("34 apart", 34, 8192, 100, 4000);
  copy_case("34 down by 5", 34, 10, 15, 9000);
  copy_case("34 up by 1, 4 bytes", 34, 21, 20, 4);
  copy_case("34 up by 1", 34, 1, 0, 12000);
  copy_case("63 up by 3", 63, 4093, 4090, 8000);
  copy_case("69 up by 100", 69, 700, 600, 11000);

  /* Fills: a byte value's low byte, and zero. */
  pattern(area, sizeof area);
  show("71 0x1FF", support(71, (long)(area + 3), 0x1FF, 9000, 0));
  long ok = 1;
  for (long i = 0; i < (long)sizeof area; i++)
    ok &= area[i] == ((i >= 3 && i < 9003) ? 0xFF : (unsigned char)(i * 7 + 3));
  show("71 0x1FF filled", ok);
  show("71 0", support(71, (long)(area + 5000), 0, 4096, 0));
  ok = 1;
  for (long i = 5000; i < 9096; i++) ok &= area[i] == 0;
  show("71 0 cleared", ok && area[4999] == 0xFF && area[9096] == (unsigned char)(9096 * 7 + 3));

  /* Above 10 GHz, no clock. One just below that makes a cycle 2.5 million
   * times as many ticks: the loops that count cycles (the heartbeat)
   * follow it, so that a long delay takes no longer than at the old clock
   * instead of meeting a loop every few cycles; then the old clock again. */
  show("157 63998912000000 kHz", support(157, 63998912000000L, 0, 0, 0));
  show("157 9999996 kHz", support(157, 9999996, 0, 0, 0));
  before = support(127, 0, 0, 0, 0);
  support(131, 1L << 36, 0, 0, 0);
  show("131 2^36 delays", support(127, 0, 0, 0, 0) - before >= (1L << 36));
  show("157 2000000 kHz", support(157, 2000000, 0, 0, 0));

  put_str("end\n");
  flush();
  return 0;
}

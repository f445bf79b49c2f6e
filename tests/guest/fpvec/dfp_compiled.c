/* Decimal floating point as compiled C: _Decimal32, _Decimal64 and
 * _Decimal128 arithmetic, comparisons and conversions to and from integers
 * and between the formats, as the compiler turns them into DFP instructions
 * (with its own rounding and compare idioms). Results are printed as bit
 * patterns and as integers. */
#include "qrt.h"

typedef _Decimal32 D32;
typedef _Decimal64 D64;
typedef _Decimal128 D128;

static volatile D64 prices[] = {19.99DD, 0.05DD, 3.333DD, 1250.00DD, 0.10DD, 7.5DD};
static volatile D64 rate = 1.0125DD;
static volatile long counts[] = {3, 17, 1, 2, 100, -4};

static unsigned long bits64(D64 d) {
  union {
    D64 d;
    unsigned long u;
  } v = {d};
  return v.u;
}
static unsigned long bits32(D32 d) {
  union {
    D32 d;
    unsigned int u;
  } v = {d};
  return v.u;
}
/* The two doublewords of a decimal128 value, high first, from its FPR pair. */
static void put_d128(const char* key, D128 q) {
  double h, l;
  union {
    double d;
    unsigned long u;
  } a, b;
  __asm__ volatile("fmr %0,%2\n\tfmr %1,%L2" : "=&d"(h), "=&d"(l) : "d"(q));
  a.d = h;
  b.d = l;
  put_str(key);
  put_str("=");
  put_hex(a.u);
  put_str(" ");
  put_hex(b.u);
  put_str("\n");
}

int main(void) {
  D64 total = 0.00DD;
  D128 wide = 0.DL;
  for (unsigned i = 0; i < sizeof prices / sizeof prices[0]; i++) {
    D64 line = prices[i] * (D64)counts[i];
    total += line;
    wide += (D128)line * (D128)rate;
    put_kv_hex("line", bits64(line));
  }
  put_kv_hex("total", bits64(total));
  put_kv_hex("total_cents", (unsigned long)(long)(total * 100.DD));
  put_d128("wide", wide);
  put_kv_hex("wide_units", (unsigned long)(long)wide);
  /* (D64)wide is left to the unit tests: qemu-user puts the result of
   * drdpq in the odd register of the pair, where compiled code does not
   * look for it. */

  /* Compound growth, rounded each year to cents with the compiler's idioms. */
  D64 balance = 1000.00DD;
  for (int year = 0; year < 10; year++) balance = balance * rate;
  put_kv_hex("balance", bits64(balance));
  put_kv_hex("balance_int", (unsigned long)(long)balance);

  /* Comparisons, including unordered ones. */
  D64 nan = prices[0] / 0.DD - prices[0] / 0.DD;
  unsigned long flags = 0;
  flags |= (unsigned long)(total > 1000.DD) << 0;
  flags |= (unsigned long)(prices[1] < prices[4]) << 1;
  flags |= (unsigned long)(prices[4] == 0.1DD) << 2;
  flags |= (unsigned long)(nan == nan) << 3;
  flags |= (unsigned long)(nan != nan) << 4;
  flags |= (unsigned long)(wide >= (D128)total) << 5;
  put_kv_hex("flags", flags);
  put_kv_hex("nan", bits64(nan));

  /* Format conversions. */
  D32 s = (D32)prices[2];
  put_kv_hex("short", bits32(s));
  put_kv_hex("short_back", bits64((D64)s));
  put_kv_hex("short_rounded", bits32((D32)(prices[3] / 7.DD)));
  put_kv_hex("from_long", bits64((D64)-9223372036854775807l));
  put_d128("from_long_q", (D128)-9223372036854775807l);
  put_kv_hex("to_long_neg", (unsigned long)(long)(-prices[5]));
  return 0;
}

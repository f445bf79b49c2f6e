/* Integer workload: sieve of Eratosthenes, CRC32 (table-driven and bitwise),
 * quicksort and insertion sort of a pseudo-random array, 64-bit and 32-bit
 * multiply/divide/modulo over edge and random operands, and string work
 * (reverse, search, compare, number/text round trips). Each part prints a
 * checksum; the data come from a fixed-seed generator, so the output is the
 * same on every run and in both byte orders.
 *
 * WORKLOAD_SCALE repeats the whole set with fresh data each round. The test
 * build uses 1; the benchmark builds a larger one. Only the first round's
 * details are printed, then one checksum over all rounds. */
#include "qrt.h"

#ifndef WORKLOAD_SCALE
#define WORKLOAD_SCALE 1
#endif

/* ---- checksums and pseudo-random data ---------------------------------- */

static uint64_t rng_state;

static void rng_seed(uint64_t seed) { rng_state = seed; }

/* The state steps modulo 2^64 and the upper half is returned, because the low bits of such a
   generator repeat quickly: with an odd multiplier and an odd increment the lowest bit just
   alternates. */
static uint32_t rng32(void) {
  rng_state = rng_state * 6364136223846793005UL + 1442695040888963407UL;
  return (uint32_t)(rng_state >> 32);
}

/* The first draw is stored before the second is made, which fixes it as the upper half; two calls
   in one expression could be evaluated in either order. */
static uint64_t rng64(void) {
  uint64_t hi = rng32();
  return (hi << 32) | rng32();
}

/* FNV-1a over the eight bytes of a value, most significant first, so the
 * result does not depend on the byte order of the machine. */
static uint64_t mix(uint64_t h, uint64_t v) {
  for (int i = 56; i >= 0; i -= 8) {
    h ^= (v >> i) & 0xff;
    h *= 0x100000001b3UL;
  }
  return h;
}

#define MIX_INIT 0xcbf29ce484222325UL

static int verbose; /* print the details of this round */

static void report(const char* key, uint64_t v) {
  if (verbose) put_kv_hex(key, v);
}

/* ---- sieve -------------------------------------------------------------- */

#define SIEVE_N 100000
static uint8_t composite[SIEVE_N + 1];

static uint64_t run_sieve(void) {
  /* Marks from the previous round would otherwise remain. Entries 0 and 1 are never marked, so the
     count below starts at 2. */
  memset(composite, 0, sizeof composite);
  /* A composite up to 100000 has a factor no larger than 316 (316 * 316 = 99856), so the outer
     loop can stop there. Marking starts at i * i because smaller multiples of i were marked by
     smaller primes. */
  for (unsigned long i = 2; i * i <= SIEVE_N; i++)
    if (!composite[i])
      for (unsigned long j = i * i; j <= SIEVE_N; j += i) composite[j] = 1;
  unsigned long count = 0, sum = 0, last = 0;
  for (unsigned long i = 2; i <= SIEVE_N; i++)
    if (!composite[i]) {
      count++;
      sum += i;
      last = i;
    }
  if (verbose) {
    put_str("sieve primes=");
    put_udec(count);
    put_str(" sum=");
    put_udec(sum);
    put_str(" last=");
    put_udec(last);
    put_char('\n');
  }
  return mix(mix(mix(MIX_INIT, count), sum), last);
}

/* ---- CRC32 -------------------------------------------------------------- */

static uint32_t crc_table[256];

/* Must run before crc_by_table. Entry n is the effect of shifting the byte n out, low bit first:
   0x80 becomes 1 after seven shifts, and the eighth turns it into 0xedb88320. */
static void crc_make_table(void) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

/* Handles a byte per step through crc_table, and must match crc_by_bit on the same input. With n =
   0 the two inversions cancel and the result is 0. */
static uint32_t crc_by_table(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  while (n--) c = crc_table[(c ^ *p++) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

static uint32_t crc_by_bit(const uint8_t* p, size_t n) {
  uint32_t c = 0xffffffffu;
  while (n--) {
    c ^= *p++;
    /* 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
       applied without a branch. */
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return c ^ 0xffffffffu;
}

#define CRC_BYTES 4096
static uint8_t crc_data[CRC_BYTES];

static uint64_t run_crc(void) {
  static const char check[] = "123456789";
  uint32_t known = crc_by_table((const uint8_t*)check, 9);
  uint32_t known_bit = crc_by_bit((const uint8_t*)check, 9);
  for (size_t i = 0; i < CRC_BYTES; i++) crc_data[i] = (uint8_t)(rng32() >> 24);
  uint32_t t = crc_by_table(crc_data, CRC_BYTES);
  uint32_t b = crc_by_bit(crc_data, CRC_BYTES);
  /* CRC of every prefix length up to 64, table-driven, folded together */
  uint64_t prefixes = MIX_INIT;
  /* Takes 65 prefixes, including the empty one, which contributes a CRC of 0. */
  for (size_t n = 0; n <= 64; n++) prefixes = mix(prefixes, crc_by_table(crc_data, n));
  if (verbose) {
    put_str("crc check=");
    put_hex(known);
    put_str(known == 0xcbf43926u && known_bit == known ? " ok" : " WRONG");
    put_str("\ncrc table=");
    put_hex(t);
    put_str(" bitwise=");
    put_hex(b);
    put_str(t == b ? " same\n" : " DIFFER\n");
    report("crc prefixes", prefixes);
  }
  return mix(mix(mix(prefixes, known), t), b);
}

/* ---- sorting ------------------------------------------------------------ */

#define SORT_N 2000
#define INSERT_N 500
static uint32_t sort_a[SORT_N], sort_b[SORT_N];
/* Counts element comparisons in the insertion and partition loops, but not those that choose the
   pivot. It must be reset before each measured sort, and the totals enter the checksum, so
   changing how the loops compare changes the output. */
static long sort_compares;

static void insertion_sort(uint32_t* a, long n) {
  for (long i = 1; i < n; i++) {
    uint32_t v = a[i];
    long j = i - 1;
    /* The index test comes first, so a[-1] is neither read nor counted; j is signed so that it can
       reach -1. The strict comparison leaves equal values in their order. */
    while (j >= 0 && (sort_compares++, a[j] > v)) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = v;
  }
}

static void swap32(uint32_t* a, uint32_t* b) {
  uint32_t t = *a;
  *a = *b;
  *b = t;
}

/* Quicksort with a median-of-three pivot, recursing into the smaller side;
 * short ranges go to insertion sort. */
static void quick_sort(uint32_t* a, long n) {
  while (n > 16) {
    long mid = n / 2;
    /* After these three swaps a[0] <= a[mid] <= a[n - 1]. The ends then stop the first scans
       below, which have no bounds checks of their own. */
    if (a[mid] < a[0]) swap32(&a[mid], &a[0]);
    if (a[n - 1] < a[0]) swap32(&a[n - 1], &a[0]);
    if (a[n - 1] < a[mid]) swap32(&a[n - 1], &a[mid]);
    /* Held by value, since the swaps below may move the element out of a[mid]. */
    uint32_t pivot = a[mid];
    long i = 0, j = n - 1;
    for (;;) {
      while ((sort_compares++, a[i] < pivot)) i++;
      while ((sort_compares++, a[j] > pivot)) j--;
      if (i >= j) break;
      /* Values equal to the pivot stop both scans and are swapped too. Stepping both indices
         afterwards guarantees progress on runs of duplicates, and the swapped elements stop the
         later scans inside the range. */
      swap32(&a[i], &a[j]);
      i++;
      j--;
    }
    /* Everything before left is <= pivot and everything from left on is >= pivot. Neither side is
       empty, so each pass shrinks the range. */
    long left = j + 1;
    /* The recursive call gets at most half of the range and the loop keeps the rest, so depth
       stays logarithmic: 2000 elements nest at most seven calls (1000, 500, 250, 125, 62, 31, 15). */
    if (left < n - left) {
      quick_sort(a, left);
      a += left;
      n -= left;
    } else {
      quick_sort(a + left, n - left);
      n = left;
    }
  }
  insertion_sort(a, n);
}

static int is_sorted(const uint32_t* a, long n) {
  for (long i = 1; i < n; i++)
    if (a[i - 1] > a[i]) return 0;
  return 1;
}

/* Weights each value by its position, so order matters as well as content: {1, 2} gives 5 and {2,
   1} gives 4. */
static uint64_t weighted(const uint32_t* a, long n) {
  uint64_t s = 0;
  for (long i = 0; i < n; i++) s += (uint64_t)a[i] * (uint64_t)(i + 1);
  return s;
}

static uint64_t run_sort(void) {
  for (long i = 0; i < SORT_N; i++) sort_a[i] = rng32() % 100000;
  /* Copied before the quicksort, which sorts sort_a in place, so that the insertion sort gets
     unsorted data. */
  memcpy(sort_b, sort_a, INSERT_N * sizeof sort_a[0]);
  uint64_t before = weighted(sort_a, SORT_N);
  sort_compares = 0;
  quick_sort(sort_a, SORT_N);
  long quick_compares = sort_compares;
  int quick_ok = is_sorted(sort_a, SORT_N);
  uint64_t quick_sum = weighted(sort_a, SORT_N);

  /* the insertion sort and the quicksort must agree on the same data */
  sort_compares = 0;
  insertion_sort(sort_b, INSERT_N);
  long insert_compares = sort_compares;
  int insert_ok = is_sorted(sort_b, INSERT_N);
  /* Keeps the insertion result for the comparison below, since sort_b is about to be reversed and
     sorted again. insert_compares is already saved, so that extra sort isn't counted. */
  memcpy(sort_a, sort_b, INSERT_N * sizeof sort_a[0]);
  for (long i = 0; i < INSERT_N / 2; i++) swap32(&sort_b[i], &sort_b[INSERT_N - 1 - i]);
  quick_sort(sort_b, INSERT_N); /* descending input back to ascending */
  int agree = memcmp(sort_a, sort_b, INSERT_N * sizeof sort_a[0]) == 0;
  uint64_t insert_sum = weighted(sort_a, INSERT_N);
  if (verbose) {
    put_str("sort quick n=");
    put_dec(SORT_N);
    put_str(quick_ok ? " sorted" : " UNSORTED");
    put_str(" compares=");
    put_dec(quick_compares);
    put_str(" min=");
    put_udec(sort_a[0]);
    put_str("\nsort insertion n=");
    put_dec(INSERT_N);
    put_str(insert_ok ? " sorted" : " UNSORTED");
    put_str(" compares=");
    put_dec(insert_compares);
    put_str(agree ? " agrees\n" : " DISAGREES\n");
    report("sort before", before);
    report("sort quick", quick_sum);
    report("sort insertion", insert_sum);
  }
  return mix(mix(mix(mix(MIX_INIT, before), quick_sum), insert_sum),
             (uint64_t)quick_compares * 1000003 + (uint64_t)insert_compares);
}

/* ---- multiply / divide -------------------------------------------------- */

static const uint64_t edge64[] = {
    0,
    1,
    2,
    3,
    7,
    10,
    0x7f,
    0x80,
    0xff,
    0xffff,
    0x7fffffffUL,
    0x80000000UL,
    0xffffffffUL,
    0x100000000UL,
    0x123456789abcdef0UL,
    0x7fffffffffffffffUL,
    0x8000000000000000UL,
    0x8000000000000001UL,
    0xfffffffffffffffeUL,
    0xffffffffffffffffUL,
    0xfffffffffffffff9UL /* -7 */,
    0xffffffff00000000UL,
};
#define NEDGE (sizeof edge64 / sizeof edge64[0])
#define NRANDOM 24

static uint64_t muldiv_pair(uint64_t h, uint64_t a, uint64_t b) {
  int64_t sa = (int64_t)a, sb = (int64_t)b;
  h = mix(h, a * b);
  /* The low half of a product is the same for signed and unsigned operands, but the high half
     isn't, so both are mixed in. For two all-ones operands the unsigned high half is
     0xfffffffffffffffe and the signed one is 0. */
  h = mix(h, (uint64_t)(((unsigned __int128)a * b) >> 64));
  h = mix(h, (uint64_t)(((__int128)sa * sb) >> 64));
  if (b != 0) {
    h = mix(h, a / b);
    h = mix(h, a % b);
    /* the signed quotient of the most negative number by -1 overflows */
    if (!(sa == (int64_t)0x8000000000000000UL && sb == -1)) {
      h = mix(h, (uint64_t)(sa / sb));
      h = mix(h, (uint64_t)(sa % sb));
    }
  }
  /* The low words need their own zero and overflow tests: b = 0x100000000 is nonzero, yet wb is 0. */
  uint32_t wa = (uint32_t)a, wb = (uint32_t)b;
  int32_t swa = (int32_t)wa, swb = (int32_t)wb;
  h = mix(h, (uint64_t)wa * wb);
  h = mix(h, (uint64_t)(int64_t)((int64_t)swa * swb));
  if (wb != 0) {
    h = mix(h, wa / wb);
    h = mix(h, wa % wb);
    if (!(swa == (int32_t)0x80000000u && swb == -1)) {
      h = mix(h, (uint64_t)(int64_t)(swa / swb));
      h = mix(h, (uint64_t)(int64_t)(swa % swb));
    }
  }
  return h;
}

static uint64_t run_muldiv(void) {
  uint64_t ops[NEDGE + NRANDOM];
  for (unsigned i = 0; i < NEDGE; i++) ops[i] = edge64[i];
  for (unsigned i = 0; i < NRANDOM; i++) {
    uint64_t r = rng64();
    /* Every fourth operand is shifted right by its own low six bits, 0 to 63 places, to vary the
       magnitudes. */
    ops[NEDGE + i] = (i & 3) == 0 ? r >> (r & 63) : r; /* some small ones */
  }
  unsigned n = NEDGE + NRANDOM;
  uint64_t h = MIX_INIT;
  for (unsigned i = 0; i < n; i++)
    for (unsigned j = 0; j < n; j++) h = muldiv_pair(h, ops[i], ops[j]);

  /* identities over random operands: a == (a / b) * b + a % b */
  unsigned bad = 0;
  for (unsigned i = 0; i < 256; i++) {
    uint64_t a = rng64(), b = rng64() >> (rng32() & 63);
    if (b == 0) b = 1;
    if ((a / b) * b + a % b != a) bad++;
    /* Setting the low bit makes the divisor nonzero, and replacing -1 by 3 rules out the
       overflowing quotient of the most negative number. */
    int64_t sa = (int64_t)a, sb = (int64_t)b | 1;
    if (sb == -1) sb = 3;
    if ((sa / sb) * sb + sa % sb != sa) bad++;
  }
  if (verbose) {
    /* Division truncates toward zero and the remainder takes the sign of the dividend, so the
       three results are 0, -1 and 0. */
    put_str("muldiv -1/7=");
    put_dec((int64_t)edge64[19] / 7);
    put_str(" -7%3=");
    put_dec((int64_t)edge64[20] % 3);
    put_str(" max/min=");
    put_dec((int64_t)edge64[15] / (int64_t)edge64[16]);
    put_str(" identity failures=");
    put_udec(bad);
    put_char('\n');
    report("muldiv", h);
  }
  return mix(h, bad);
}

/* ---- strings ------------------------------------------------------------ */

/* Writes v in the given base (2..16) and returns the length. */
static int to_text(int64_t v, unsigned base, char* out) {
  /* Base 2 needs up to 64 digits. The caller's buffer also needs room for a sign and the
     terminator, 66 bytes at most. */
  char tmp[72];
  int n = 0, len = 0;
  /* Negating in unsigned arithmetic gives 2^63 for the most negative value, where a signed
     negation would overflow. */
  uint64_t u = v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
  /* Testing after the first digit makes zero come out as "0". Digits arrive lowest first and are
     copied out backwards below. */
  do {
    tmp[n++] = "0123456789abcdef"[u % base];
    u /= base;
  } while (u);
  if (v < 0) out[len++] = '-';
  while (n) out[len++] = tmp[--n];
  out[len] = 0;
  return len;
}

/* Parses text written by to_text; sets *ok to 0 on a bad digit. */
static int64_t from_text(const char* s, unsigned base, int* ok) {
  int neg = 0;
  uint64_t u = 0;
  *ok = 1;
  if (*s == '-') {
    neg = 1;
    s++;
  }
  /* Rejects an empty string and a lone minus sign, for which the loop below would not run. */
  if (!*s) *ok = 0;
  for (; *s; s++) {
    unsigned d;
    if (*s >= '0' && *s <= '9')
      d = (unsigned)(*s - '0');
    else if (*s >= 'a' && *s <= 'f')
      d = (unsigned)(*s - 'a' + 10);
    else {
      *ok = 0;
      break;
    }
    if (d >= base) {
      *ok = 0;
      break;
    }
    u = u * base + d;
  }
  /* On a bad digit this is the value read so far, 12 for "12x4", so callers must check *ok.
     Negating while still unsigned lets the most negative number survive the round trip. */
  return neg ? (int64_t)(0 - u) : (int64_t)u;
}

static void reverse(char* s) {
  size_t n = strlen(s);
  for (size_t i = 0; i < n / 2; i++) {
    char t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
}

static long find(const char* hay, const char* needle) {
  size_t n = strlen(needle);
  /* The length test precedes memcmp so the comparison never runs past the end of hay. An empty
     needle matches at 0, even in an empty hay. */
  for (long i = 0; hay[i]; i++)
    if (strlen(hay + i) >= n && memcmp(hay + i, needle, n) == 0) return i;
  return n == 0 ? 0 : -1;
}

/* strcmp promises only the sign of its result, so the value is reduced to -1, 0 or 1 before it is
   printed or mixed. */
static int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

static uint64_t run_strings(void) {
  static const int64_t edges[] = {
      0,
      1,
      -1,
      9,
      10,
      -10,
      255,
      4096,
      2147483647L,
      -2147483647L - 1,
      (int64_t)0x7fffffffffffffffUL,
      (int64_t)0x8000000000000000UL,
  };
  static const unsigned bases[] = {10, 16, 2, 7};
  char buf[80], text[200];
  uint64_t h = MIX_INIT;
  unsigned trips = 0, failures = 0;
  for (unsigned k = 0; k < 4; k++) {
    /* Each base gets the 12 edge values and 40 random ones, so trips ends at 4 * 52 = 208. */
    for (unsigned i = 0; i < sizeof edges / sizeof edges[0] + 40; i++) {
      int64_t v =
          i < sizeof edges / sizeof edges[0] ? edges[i] : (int64_t)rng64() >> (rng32() & 63);
      int len = to_text(v, bases[k], buf);
      int ok;
      int64_t back = from_text(buf, bases[k], &ok);
      trips++;
      if (!ok || back != v || (size_t)len != strlen(buf)) failures++;
      for (int c = 0; c < len; c++) h = mix(h, (uint8_t)buf[c]);
    }
  }
  int ok;
  from_text("12x4", 10, &ok);
  int rejected = !ok;
  from_text("19", 8, &ok);
  rejected += !ok;

  /* build a text of numbers, reverse it twice, search and compare in it */
  size_t pos = 0;
  /* A pass adds at most five digits and a separator. Starting below 176, it ends at 181 or less,
     which leaves space for the terminator. */
  for (int i = 0; i < 30 && pos < sizeof text - 24; i++) {
    pos += (size_t)to_text((int64_t)(rng32() % 100000), 10, text + pos);
    text[pos++] = i % 5 == 4 ? ';' : ',';
  }
  text[pos] = 0;
  uint64_t th = MIX_INIT;
  for (size_t i = 0; i < pos; i++) th = mix(th, (uint8_t)text[i]);
  char copy[200];
  memcpy(copy, text, pos + 1);
  reverse(copy);
  int rev_differs = strcmp(copy, text) != 0 || pos < 2;
  reverse(copy);
  int rev_back = strcmp(copy, text) == 0;
  char needle[8];
  memcpy(needle, text + pos / 2, 4);
  needle[4] = 0;
  /* The needle was taken at pos / 2, but the same four characters may occur earlier, so any offset
     up to pos / 2 is accepted. */
  long at = find(text, needle);
  long semi = find(text, ";");
  long none = find(text, "abc");
  int cmp1 = sign(strcmp("apple", "apricot")), cmp2 = sign(strcmp("pear", "pea"));
  /* strcmp compares bytes as unsigned char, so "\x80" sorts after "\x7f" even where plain char is
     signed. The four results are -1, 1, 0 and 1. */
  int cmp3 = sign(strcmp("same", "same")), cmp4 = sign(strcmp("\x80", "\x7f"));
  if (verbose) {
    put_str("strings trips=");
    put_udec(trips);
    put_str(" failures=");
    put_udec(failures);
    put_str(" rejected=");
    put_dec(rejected);
    put_str("\nstrings len=");
    put_udec(pos);
    put_str(rev_differs && rev_back ? " reverse ok" : " reverse WRONG");
    put_str(" find=");
    put_dec(at);
    put_str(at >= 0 && at <= (long)(pos / 2) ? " ok" : " WRONG");
    put_str(" semi=");
    put_dec(semi);
    put_str(" none=");
    put_dec(none);
    put_str("\nstrings compare ");
    put_dec(cmp1);
    put_char(' ');
    put_dec(cmp2);
    put_char(' ');
    put_dec(cmp3);
    put_char(' ');
    put_dec(cmp4);
    put_char('\n');
    report("strings digits", h);
    report("strings text", th);
  }
  h = mix(h, th);
  h = mix(h, (uint64_t)(trips * 131 + failures));
  h = mix(h, (uint64_t)(at * 7 + semi * 3 + none));
  /* Weights 27, 9, 3 and 1 give each combination of four signs its own sum; here it is -27 + 9 + 0
     + 1 = -17. */
  return mix(h, (uint64_t)(cmp1 * 27 + cmp2 * 9 + cmp3 * 3 + cmp4));
}

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  crc_make_table();
  uint64_t total = MIX_INIT;
  for (unsigned round = 0; round < WORKLOAD_SCALE; round++) {
    verbose = round == 0;
    /* The parts share one generator, so each starts where the previous one stopped. Reordering
       them, or adding a draw to one, changes the data of those that follow. The sieve draws
       nothing. */
    rng_seed(0x5eed0000UL + round);
    total = mix(total, run_sieve());
    total = mix(total, run_crc());
    total = mix(total, run_sort());
    total = mix(total, run_muldiv());
    total = mix(total, run_strings());
    if (verbose) report("round", total);
  }
  put_str("rounds=");
  put_udec(WORKLOAD_SCALE);
  put_char('\n');
  put_kv_hex("total", total);
  return 0;
}

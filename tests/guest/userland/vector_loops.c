/* Loops a compiler vectorises (at -O3 for a processor with vector-scalar
 * instructions): integer and floating-point dot products, minimum and
 * maximum, sums of absolute differences, averages of bytes, shifts,
 * rotates and population counts, fused multiply-adds and conversions
 * between integers and floating point, a table-driven CRC and 128-bit
 * integer arithmetic, all folded into one checksum. */
#include <stdint.h>
#include <stdio.h>
#include <math.h>
#include <string.h>
/* 1021 is a multiple of no vector width (16 * 63 + 13), so a vectorised loop must also handle its
   leftover elements. */
#define N 1021
static int32_t ia[N], ib[N];
static int64_t la[N];
static uint8_t ua[N], ub[N];
static float fa[N], fb[N];
static double da[N], db[N];
static int16_t sa[N];
static uint32_t crc_table[256];
int main(void) {
  for (int i = 0; i < N; i++) {
    ia[i] = i * 2654435761u;
    ib[i] = (i * 40503) ^ 0x5555;
    la[i] = (int64_t)i * i * i - 7000000;
    /* The bytes wrap modulo 256: element 20 is 260, stored as 4. In ub the fall from 255 starts
       again at element 256. */
    ua[i] = i * 13;
    ub[i] = 255 - i;
    fa[i] = sinf(i * 0.01f) * 100;
    fb[i] = i * 0.5f - 200;
    da[i] = i * 1.25 - 600;
    db[i] = 1.0 / (i + 1);
    sa[i] = (int16_t)(i * 321);
  }
  uint64_t h = 0;
  for (int r = 0; r < 20; r++) {
    int64_t s = 0;
    for (int i = 0; i < N; i++) s += (int64_t)ia[i] * ib[i];
    /* Unsigned arithmetic wraps, so a negative sum enters the hash as its value modulo 2^64. */
    h = h * 31 + s;
    int32_t mx = INT32_MIN, mn = INT32_MAX;
    for (int i = 0; i < N; i++) {
      mx = ia[i] > mx ? ia[i] : mx;
      mn = ib[i] < mn ? ib[i] : mn;
    }
    h = h * 31 + mx + mn;
    uint32_t sad = 0;
    for (int i = 0; i < N; i++) sad += ua[i] > ub[i] ? ua[i] - ub[i] : ub[i] - ua[i];
    h = h * 31 + sad;
    /* The average rounds up and is computed in int, so 255 + 255 + 1 does not overflow a byte.
       Storing it gives the next round other differences to add. */
    for (int i = 0; i < N; i++) ua[i] = (uint8_t)((ua[i] + ub[i] + 1) >> 1);
    float fs = 0;
    for (int i = 0; i < N; i++) fs += fa[i] * fb[i];
    uint32_t fbits;
    /* The bits themselves are hashed, so a sum rounded differently in its last place changes the
       result. */
    memcpy(&fbits, &fs, 4);
    h = h * 31 + fbits;
    double ds = 0;
    for (int i = 0; i < N; i++) ds += da[i] * db[i] + sqrt(fabs(da[i]));
    uint64_t dbits;
    memcpy(&dbits, &ds, 8);
    h = h * 31 + dbits;
    for (int i = 0; i < N; i++) la[i] = (la[i] >> 3) ^ (la[i] << 5) ^ (la[i] * 7);
    int64_t ls = 0;
    /* The divisor runs from 1 to 16, never zero. Both operators truncate toward zero, so a
       negative element leaves a negative or zero remainder. */
    for (int i = 0; i < N; i++) ls += la[i] / ((i & 15) + 1) + la[i] % 13;
    h = h * 31 + ls;
    for (int i = 0; i < N; i++) sa[i] = (int16_t)(sa[i] * 3 + (sa[i] >> 2));
    int32_t ss = 0;
    for (int i = 0; i < N; i++) ss += sa[i];
    h = h * 31 + ss;
    for (int i = 0; i < N; i++) fa[i] = fmaf(fa[i], 0.999f, fb[i] * 0.001f);
    for (int i = 0; i < N; i++) {
      /* The conversion truncates toward zero: in the first round da[1] is -598.75, times 3.7 is
         -2215.375, which gives -2215. */
      int32_t v = (int32_t)(da[i] * 3.7);
      ib[i] ^= v;
      da[i] = (double)ib[i] / 1024 + (float)da[i];
    }
    for (int i = 0; i < N; i++) {
      uint32_t u = ia[i];
      ia[i] = (int32_t)((u >> 7) | (u << 25)) + __builtin_popcount(u);
    }
  }
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    /* Bits leave at the low end. Entry 128 shifts down to 1 in seven steps, and the eighth yields
       the constant itself. */
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    crc_table[i] = c;
  }
  uint32_t crc = ~0u;
  for (int i = 0; i < N; i++) crc = crc_table[(crc ^ ua[i]) & 255] ^ (crc >> 8);
  printf("hash %016llx crc %08x\n", (unsigned long long)h, ~crc);
  __int128 big = (__int128)0x123456789abcdefLL * 0xfedcba987654321LL;
  /* printf has no 128-bit conversion, hence two halves. The quotient exceeds 64 bits too, and only
     its low half is printed. */
  printf("int128 %016llx%016llx div %llx\n", (unsigned long long)(big >> 64),
         (unsigned long long)big, (unsigned long long)(big / 1000000007));
  return 0;
}

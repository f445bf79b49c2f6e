/* Integer loops the compiler vectorises: element-wise add, subtract,
 * multiply, maximum, minimum, average, absolute difference, counts, shifts,
 * widening and narrowing over arrays of every element width, each array
 * then folded into one checksum (element order is the same in both byte
 * orders, so the checksums are too). A 32-bit popcount loop is left out:
 * the cross compiler folds its two-element tail into one doubleword
 * population count.
 * guest-flags: -O3 -fno-vect-cost-model */
#include "qrt.h"

typedef short int16_t;
typedef signed char int8_t;

#define N 67 /* not a multiple of any vector length: the scalar tails run too */

static uint8_t a8[N], b8[N], r8[N];
static int16_t a16[N], b16[N], r16[N];
static uint32_t a32[N], b32[N], r32[N];
static int32_t s32a[N], s32b[N], s32r[N];
static uint64_t a64[N], b64[N], r64[N];
static int64_t s64a[N], s64r[N];

static uint64_t seed = 0x9E3779B97F4A7C15ul;
static uint64_t next(void) {
  seed ^= seed << 13;
  seed ^= seed >> 7;
  seed ^= seed << 17;
  return seed;
}

/* Folds the array element by element (values, not bytes): the same in both
 * byte orders. */
#define FOLD(arr)                                                      \
  ({                                                                   \
    uint64_t h_ = 0;                                                   \
    for (int i_ = 0; i_ < N; ++i_) h_ = h_ * 31 + (uint64_t)(arr)[i_]; \
    h_;                                                                \
  })

__attribute__((noinline)) static void fill(void) {
  for (int i = 0; i < N; ++i) {
    uint64_t x = next();
    a8[i] = (uint8_t)x;
    b8[i] = (uint8_t)(x >> 8);
    a16[i] = (int16_t)(x >> 16);
    b16[i] = (int16_t)(x >> 32);
    a32[i] = (uint32_t)(x >> 24);
    b32[i] = (uint32_t)next();
    s32a[i] = (int32_t)a32[i];
    s32b[i] = (int32_t)b32[i];
    a64[i] = next();
    b64[i] = next();
    s64a[i] = (int64_t)a64[i];
  }
  /* A few edge values. */
  a8[0] = 0xFF;
  b8[0] = 0xFF;
  a16[1] = -32768;
  b16[1] = -32768;
  a32[2] = 0;
  b32[2] = 0xFFFFFFFFu;
  s32a[3] = (int32_t)0x80000000u;
  s32b[3] = -1;
  a64[4] = 0;
  b64[4] = ~0ul;
}

int main(void) {
  fill();

  for (int i = 0; i < N; ++i) r8[i] = a8[i] + b8[i];
  put_kv_hex("add8", FOLD(r8));
  for (int i = 0; i < N; ++i) r8[i] = (uint8_t)((a8[i] + b8[i] + 1) >> 1);
  put_kv_hex("avg8", FOLD(r8));
  for (int i = 0; i < N; ++i) r8[i] = a8[i] > b8[i] ? a8[i] - b8[i] : b8[i] - a8[i];
  put_kv_hex("absd8", FOLD(r8));
  for (int i = 0; i < N; ++i) r8[i] = a8[i] < b8[i] ? a8[i] : b8[i];
  put_kv_hex("min8", FOLD(r8));

  for (int i = 0; i < N; ++i) r16[i] = (int16_t)(a16[i] - b16[i]);
  put_kv_hex("sub16", FOLD(r16));
  for (int i = 0; i < N; ++i) r16[i] = a16[i] > b16[i] ? a16[i] : b16[i];
  put_kv_hex("max16", FOLD(r16));
  for (int i = 0; i < N; ++i) r16[i] = (int16_t)(a16[i] * b16[i]);
  put_kv_hex("mul16", FOLD(r16));
  for (int i = 0; i < N; ++i) s32r[i] = (int32_t)a16[i] * b16[i];
  put_kv_hex("mulwide16", FOLD(s32r));

  for (int i = 0; i < N; ++i) r32[i] = a32[i] * b32[i];
  put_kv_hex("mul32", FOLD(r32));
  for (int i = 0; i < N; ++i) r32[i] = a32[i] > b32[i] ? a32[i] : b32[i];
  put_kv_hex("maxu32", FOLD(r32));
  for (int i = 0; i < N; ++i) s32r[i] = s32a[i] < s32b[i] ? s32a[i] : s32b[i];
  put_kv_hex("mins32", FOLD(s32r));
  for (int i = 0; i < N; ++i) r32[i] = a32[i] ? (uint32_t)__builtin_clz(a32[i]) : 32;
  put_kv_hex("clz32", FOLD(r32));
  for (int i = 0; i < N; ++i) r32[i] = a32[i] << (b32[i] & 31);
  put_kv_hex("shl32", FOLD(r32));
  for (int i = 0; i < N; ++i) s32r[i] = s32a[i] >> (b32[i] & 31);
  put_kv_hex("sra32", FOLD(s32r));
  for (int i = 0; i < N; ++i) s32r[i] = -s32a[i];
  put_kv_hex("neg32", FOLD(s32r));
  for (int i = 0; i < N; ++i) s32r[i] = (int32_t)(int8_t)a32[i];
  put_kv_hex("sext8to32", FOLD(s32r));

  for (int i = 0; i < N; ++i) r64[i] = a64[i] + b64[i];
  put_kv_hex("add64", FOLD(r64));
  for (int i = 0; i < N; ++i) r64[i] = a64[i] > b64[i] ? a64[i] : b64[i];
  put_kv_hex("maxu64", FOLD(r64));
  for (int i = 0; i < N; ++i) s64r[i] = s64a[i] < (int64_t)b64[i] ? s64a[i] : (int64_t)b64[i];
  put_kv_hex("mins64", FOLD(s64r));
  for (int i = 0; i < N; ++i) r64[i] = a64[i] >> (b64[i] & 63);
  put_kv_hex("shr64", FOLD(r64));
  for (int i = 0; i < N; ++i) s64r[i] = (int64_t)s32a[i];
  put_kv_hex("widen32to64", FOLD(s64r));
  for (int i = 0; i < N; ++i) r32[i] = (uint32_t)a64[i];
  put_kv_hex("narrow64to32", FOLD(r32));
  for (int i = 0; i < N; ++i) r64[i] = (uint64_t)__builtin_popcountl(a64[i]);
  put_kv_hex("popcnt64", FOLD(r64));
  for (int i = 0; i < N; ++i) r64[i] = (uint64_t)a32[i] * b32[i];
  put_kv_hex("mulwide32", FOLD(r64));
  return 0;
}

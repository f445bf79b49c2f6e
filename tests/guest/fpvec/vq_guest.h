/* Shared pieces of the quad-precision, ISA 3.0 and BCD guests: 128-bit values
 * carried in vector-scalar registers, the FPSCR without FR (the reference
 * run does not model it), and a xorshift generator for random operands. */
#ifndef VQ_GUEST_H
#define VQ_GUEST_H
#include "qrt.h"

typedef __float128 f128; /* a 128-bit carrier for vector-scalar registers */
typedef unsigned __int128 u128;

#define Q(hi, lo) (((u128)(hi) << 64) | (u128)(lo))

static inline f128 from_bits(u128 u) {
  union {
    u128 u;
    f128 f;
  } v;
  v.u = u;
  return v.f;
}

static inline u128 to_bits(f128 f) {
  union {
    f128 f;
    u128 u;
  } v;
  v.f = f;
  return v.u;
}

static inline void fpscr_set(unsigned long v) {
  union {
    unsigned long u;
    double d;
  } x;
  x.u = v;
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(x.d));
}

static inline unsigned long fpscr_get(void) {
  union {
    unsigned long u;
    double d;
  } x;
  __asm__ volatile("mffs %0" : "=d"(x.d));
  return x.u & 0xFFFBFFFFul; /* FR left out: the reference run does not model it */
}

static inline unsigned long xorshift(unsigned long* state) {
  *state ^= *state << 13;
  *state ^= *state >> 7;
  *state ^= *state << 17;
  return *state;
}
#endif

/* Shared pieces of the classic floating-point guests: bit patterns of
 * doubles and the FPSCR through mtfsf and mffs. */
#ifndef FPC_GUEST_H
#define FPC_GUEST_H
#include "qrt.h"

typedef unsigned long u64;

static inline double d_of(u64 u) {
  union {
    u64 u;
    double d;
  } v = {.u = u};
  return v.d;
}

static inline u64 u_of(double d) {
  union {
    double d;
    u64 u;
  } v = {.d = d};
  return v.u;
}

static inline void set_fpscr(u64 v) {
  double d = d_of(v);
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(d));
}

static inline u64 raw_fpscr(void) {
  double d;
  __asm__ volatile("mffs %0" : "=d"(d));
  return u_of(d);
}
#endif

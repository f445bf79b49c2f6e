/* Shared helpers of the VMX guests. Vector values go into registers with lvx
 * and come out with stvx only: in little-endian mode these two reverse the 16
 * bytes, so the helpers reverse their buffers there too, and a register is
 * always given and printed in big-endian element terms (element 0 the most
 * significant). The output is then the same in both byte orders. */
#ifndef VMX_GUEST_H
#define VMX_GUEST_H
#include "qrt.h"

typedef unsigned long u64;
typedef __vector unsigned char vuc;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LE 1
#else
#define LE 0
#endif

struct v128 {
  u64 hi, lo;
};

static inline __attribute__((unused)) void to_bytes(u64 hi, u64 lo, unsigned char* b) {
  for (int i = 0; i < 8; i++) {
    b[i] = (unsigned char)(hi >> (56 - 8 * i));
    b[8 + i] = (unsigned char)(lo >> (56 - 8 * i));
  }
}

static inline __attribute__((unused)) u64 from_bytes(const unsigned char* b) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | b[i];
  return v;
}

static inline __attribute__((unused)) void reverse16(unsigned char* b) {
  for (int i = 0; i < 8; i++) {
    unsigned char t = b[i];
    b[i] = b[15 - i];
    b[15 - i] = t;
  }
}

/* The register whose big-endian image is (hi, lo). */
static inline __attribute__((unused)) vuc mk(u64 hi, u64 lo) {
  unsigned char b[16] __attribute__((aligned(16)));
  vuc v;
  to_bytes(hi, lo, b);
  if (LE) reverse16(b);
  __asm__ volatile("lvx %0,0,%1" : "=v"(v) : "r"(b), "m"(*(const unsigned char(*)[16])b));
  return v;
}

static inline __attribute__((unused)) vuc mkv(struct v128 x) { return mk(x.hi, x.lo); }

/* The big-endian image of a register. */
static inline __attribute__((unused)) struct v128 image(vuc v) {
  unsigned char b[16] __attribute__((aligned(16)));
  struct v128 r;
  __asm__ volatile("stvx %1,0,%2" : "=m"(*(unsigned char(*)[16])b) : "v"(v), "r"(b));
  if (LE) reverse16(b);
  r.hi = from_bytes(b);
  r.lo = from_bytes(b + 8);
  return r;
}

static inline __attribute__((unused)) void show2(const char* name, u64 hi, u64 lo) {
  put_str(name);
  put_char(' ');
  put_hex(hi);
  put_char(' ');
  put_hex(lo);
  put_char('\n');
}

static inline __attribute__((unused)) void show(const char* name, vuc v) {
  struct v128 r = image(v);
  show2(name, r.hi, r.lo);
}

/* Memory bytes as two big-endian doublewords. */
static inline __attribute__((unused)) void show_mem(const char* name, const unsigned char* b) {
  show2(name, from_bytes(b), from_bytes(b + 8));
}

/* VSCR: clear it, and read its SAT bit (NJ is left out: its start value
 * differs between environments). */
static inline __attribute__((unused)) void clear_vscr(void) {
  vuc z = mk(0, 0);
  __asm__ volatile("mtvscr %0" : : "v"(z));
}

static inline __attribute__((unused)) u64 sat(void) {
  vuc v;
  __asm__ volatile("mfvscr %0" : "=v"(v));
  return image(v).lo & 1;
}
#endif

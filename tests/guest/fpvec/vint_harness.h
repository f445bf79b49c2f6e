/* Shared harness of the vector integer guests: runs one instruction on fixed
 * vector registers and prints the result as two doublewords, so the output
 * does not depend on byte order (values go in with mtvsrdd and come out with
 * mfvsrd/mfvsrld, which number doublewords the same way in both modes).
 *
 * Registers: v0 = A, v1 = B, v2 = C, v3 = the target (preset to T for the
 * forms that keep part of it), v4 receives VSCR afterwards. VSCR and CR6 are
 * cleared before the instruction and printed after it. The high doublewords
 * use the "b" constraint: mtvsrdd reads RA = 0 as zero, not as r0. */
#ifndef VINT_HARNESS_H
#define VINT_HARNESS_H
#include "qrt.h"

struct vq {
  unsigned long hi, lo;
};
struct vres {
  unsigned long hi, lo, vscr, cr;
};

/* Defines `static struct vres fn(a, b, c, t)` running the instruction text. */
#define VINT_DEF(fn, insn)                                                                     \
  static struct vres fn(const struct vq* a, const struct vq* b, const struct vq* c,            \
                        const struct vq* t) {                                                  \
    struct vres r;                                                                             \
    unsigned long zero = 0;                                                                    \
    __asm__ volatile(                                                                          \
        "mtvsrdd 32,%[ah],%[al]\n\t"                                                           \
        "mtvsrdd 33,%[bh],%[bl]\n\t"                                                           \
        "mtvsrdd 34,%[ch],%[cl]\n\t"                                                           \
        "mtvsrdd 35,%[th],%[tl]\n\t"                                                           \
        "mtvsrdd 36,%[z],%[z]\n\t"                                                             \
        "mtvscr 4\n\t"                                                                         \
        "mtocrf 0x02,%[z]\n\t" insn                                                            \
        "\n\t"                                                                                 \
        "mfocrf %[cr],0x02\n\t"                                                                \
        "mfvscr 4\n\t"                                                                         \
        "mfvsrd %[rh],35\n\t"                                                                  \
        "mfvsrld %[rl],35\n\t"                                                                 \
        "mfvsrld %[sc],36\n\t"                                                                 \
        : [rh] "=&r"(r.hi), [rl] "=&r"(r.lo), [sc] "=&r"(r.vscr), [cr] "=&r"(r.cr)             \
        : [ah] "b"(a->hi), [al] "r"(a->lo), [bh] "b"(b->hi), [bl] "r"(b->lo), [ch] "b"(c->hi), \
          [cl] "r"(c->lo), [th] "b"(t->hi), [tl] "r"(t->lo), [z] "b"(zero)                     \
        : "v0", "v1", "v2", "v3", "v4", "cr6");                                                \
    r.cr = (r.cr >> 4) & 0xF;                                                                  \
    r.vscr &= 0xFFFFFFFFul;                                                                    \
    return r;                                                                                  \
  }

/* Defines `static unsigned long fn(unsigned long ra, const struct vq *b)` for
 * the forms whose result is a GPR (RT = fn(GPR RA, VRB)). */
#define VINT_DEF_GPR(fn, insn)                                        \
  static unsigned long fn(unsigned long ra, const struct vq* b) {     \
    unsigned long rt;                                                 \
    __asm__ volatile("mtvsrdd 33,%[bh],%[bl]\n\t" insn                \
                     : [rt] "=&r"(rt)                                 \
                     : [ra] "r"(ra), [bh] "b"(b->hi), [bl] "r"(b->lo) \
                     : "v1");                                         \
    return rt;                                                        \
  }

static inline void vint_print(const char* name, int i, int j, int k, const struct vres* r) {
  put_str(name);
  put_char(' ');
  put_dec(i);
  put_char(' ');
  put_dec(j);
  put_char(' ');
  put_dec(k);
  put_char(' ');
  put_hex(r->hi);
  put_char(' ');
  put_hex(r->lo);
  if (r->vscr) {
    put_str(" vscr=");
    put_hex(r->vscr);
  }
  if (r->cr) {
    put_str(" cr6=");
    put_dec((long)r->cr);
  }
  put_char('\n');
}

/* The operands every guest draws from: zeros, ones, the signed and unsigned
 * bounds of every element width, counting patterns and a few mixed values. */
static const struct vq vint_in[] = {
    {0x0000000000000000ul, 0x0000000000000000ul}, {0xFFFFFFFFFFFFFFFFul, 0xFFFFFFFFFFFFFFFFul},
    {0x7F807FFF80007FFFul, 0x8000000080000001ul}, {0x0123456789ABCDEFul, 0xFEDCBA9876543210ul},
    {0x01FF02FE7F80FF01ul, 0x00010002FFFF8000ul}, {0x8000000000000000ul, 0x7FFFFFFFFFFFFFFFul},
    {0x7FFFFFFF7FFFFFFFul, 0x0000000100000001ul}, {0xC3A5F00F96691EE1ul, 0x5A5A0F0F33CC8001ul},
};
#define VINT_N ((int)(sizeof(vint_in) / sizeof(vint_in[0])))

/* Every pair of operands as A and B, C = T = the third pattern. */
static inline void vint_pairs(const char* name,
                              struct vres (*fn)(const struct vq*, const struct vq*,
                                                const struct vq*, const struct vq*)) {
  for (int i = 0; i < VINT_N; ++i)
    for (int j = 0; j < VINT_N; ++j) {
      struct vres r = fn(&vint_in[i], &vint_in[j], &vint_in[3], &vint_in[7]);
      vint_print(name, i, j, 0, &r);
    }
}

/* Every operand as B (one-source forms), A = T = fixed patterns. */
static inline void vint_singles(const char* name,
                                struct vres (*fn)(const struct vq*, const struct vq*,
                                                  const struct vq*, const struct vq*)) {
  for (int j = 0; j < VINT_N; ++j) {
    struct vres r = fn(&vint_in[3], &vint_in[j], &vint_in[3], &vint_in[7]);
    vint_print(name, 0, j, 0, &r);
  }
}

/* Triples for the three-source forms: every A, B pair with three C values
 * (zero, the signed bounds, a mixed pattern). */
static inline void vint_triples(const char* name,
                                struct vres (*fn)(const struct vq*, const struct vq*,
                                                  const struct vq*, const struct vq*)) {
  static const int cs[] = {0, 5, 7};
  for (int i = 0; i < VINT_N; ++i)
    for (int j = 0; j < VINT_N; ++j)
      for (int k = 0; k < (int)(sizeof(cs) / sizeof(cs[0])); ++k) {
        struct vres r = fn(&vint_in[i], &vint_in[j], &vint_in[cs[k]], &vint_in[7]);
        vint_print(name, i, j, cs[k], &r);
      }
}
#endif

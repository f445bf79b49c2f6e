/* Floating-point register moves, sign changes, select and word merges, the
 * FPSCR moves (single bits, fields, mcrfs and the mffs family), CR1 of the
 * record forms, and the floating-point loads and stores with their single
 * conversions, update forms, word loads and doubleword pairs.
 * guest-flags: -mno-vsx -mno-altivec */
#include "qrt.h"

typedef union {
  double d;
  unsigned long u;
} dbits;

static volatile dbits vals[] = {
    {.u = 0x3FF8000000000000ul}, {.u = 0xC002000000000000ul}, {.u = 0x0000000000000000ul},
    {.u = 0x8000000000000000ul}, {.u = 0x7FF0000000000000ul}, {.u = 0xFFF0000000000000ul},
    {.u = 0x7FF8000000000123ul}, {.u = 0xFFF4000000000456ul}, {.u = 0x000F000000000001ul},
    {.u = 0x800F000000000001ul}, {.u = 0x3FB999999999999Aul}, {.u = 0x47EFFFFFE0000000ul},
    {.u = 0x47EFFFFFF0000000ul}, {.u = 0x36A0000000000000ul}, {.u = 0x3690000000000000ul},
};
#define NVALS (sizeof(vals) / sizeof(vals[0]))

static void set_fpscr(unsigned long v) {
  dbits x = {.u = v};
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(x.d));
}

static unsigned long get_fpscr(void) {
  dbits x;
  __asm__ volatile("mffs %0" : "=d"(x.d));
  return x.u;
}

static unsigned long get_cr(void) {
  unsigned long cr;
  __asm__ volatile("mfcr %0" : "=r"(cr));
  return cr;
}

static void set_cr(unsigned long cr) { __asm__ volatile("mtcrf 0xff,%0" : : "r"(cr)); }

static void kv(const char* a, const char* b, unsigned long v) {
  put_str(a);
  put_str(" ");
  put_kv_hex(b, v);
}

#define UNARY(insn, X, R) __asm__ volatile(insn " %0,%1" : "=d"(R) : "d"(X))

static void moves(void) {
  for (unsigned i = 0; i < NVALS; i++) {
    dbits x, r;
    x.d = vals[i].d;
    put_hex(x.u);
    put_str(":");
    UNARY("fmr", x.d, r.d);
    put_str(" ");
    put_hex(r.u);
    UNARY("fneg", x.d, r.d);
    put_str(" ");
    put_hex(r.u);
    UNARY("fabs", x.d, r.d);
    put_str(" ");
    put_hex(r.u);
    UNARY("fnabs", x.d, r.d);
    put_str(" ");
    put_hex(r.u);
    dbits m = {.u = 0x8000000000000000ul}, p = {.u = 0};
    __asm__ volatile("fcpsgn %0,%1,%2" : "=d"(r.d) : "d"(m.d), "d"(x.d));
    put_str(" ");
    put_hex(r.u);
    __asm__ volatile("fcpsgn %0,%1,%2" : "=d"(r.d) : "d"(p.d), "d"(x.d));
    put_str(" ");
    put_hex(r.u);
    /* fsel: x >= 0 (or a zero) selects C, else B (NaN selects B). */
    dbits b = {.u = 0xBBBBBBBBBBBBBBBBul}, c = {.u = 0x4CCCCCCCCCCCCCCCul};
    __asm__ volatile("fsel %0,%1,%2,%3" : "=d"(r.d) : "d"(x.d), "d"(c.d), "d"(b.d));
    put_str(" ");
    put_hex(r.u);
    put_str("\n");
  }
  dbits a = {.u = 0x1111111122222222ul}, b = {.u = 0x3333333344444444ul}, r;
  __asm__ volatile("fmrgew %0,%1,%2" : "=d"(r.d) : "d"(a.d), "d"(b.d));
  put_kv_hex("fmrgew", r.u);
  __asm__ volatile("fmrgow %0,%1,%2" : "=d"(r.d) : "d"(a.d), "d"(b.d));
  put_kv_hex("fmrgow", r.u);
  put_kv_hex("moves fpscr", get_fpscr());
}

/* Each FPSCR bit set and cleared on its own from a starting value; bits in
 * skip are left out. Enables are never set beside their exception bits
 * (qemu-user traps then), and where qemu-user is known to be wrong the
 * starting values avoid it: it sets no FX when mtfsb1 sets an exception bit
 * and it has no NI bit (the instruction tests check both). */
#define BIT_OPS(n)                  \
  case n:                           \
    __asm__ volatile("mtfsb1 " #n); \
    one = get_fpscr();              \
    __asm__ volatile("mtfsb0 " #n); \
    zero = get_fpscr();             \
    break;

static void bits_from(unsigned long start, unsigned long skip) {
  for (int n = 0; n < 32; n++) {
    unsigned long one = 0, zero = 0;
    if (skip & (0x80000000ul >> n)) continue;
    set_fpscr(start);
    switch (n) {
      // clang-format off
      BIT_OPS(0)
      BIT_OPS(1)
      BIT_OPS(2)
      BIT_OPS(3)
      BIT_OPS(4)
      BIT_OPS(5)
      BIT_OPS(6)
      BIT_OPS(7)
      BIT_OPS(8)
      BIT_OPS(9)
      BIT_OPS(10)
      BIT_OPS(11)
      BIT_OPS(12)
      BIT_OPS(13)
      BIT_OPS(14)
      BIT_OPS(15)
      BIT_OPS(16)
      BIT_OPS(17)
      BIT_OPS(18)
      BIT_OPS(19)
      BIT_OPS(20)
      BIT_OPS(21)
      BIT_OPS(22)
      BIT_OPS(23)
      BIT_OPS(24)
      BIT_OPS(25)
      BIT_OPS(26)
      BIT_OPS(27)
      BIT_OPS(28)
      BIT_OPS(29)
      BIT_OPS(30)
      BIT_OPS(31)
      // clang-format on
    }
    put_str("bit ");
    put_dec(n);
    put_str(" ");
    put_hex(one);
    put_str(" ");
    put_hex(zero);
    put_str("\n");
  }
}

#define MTFSFI(bf, u)                     \
  set_fpscr(0);                           \
  __asm__ volatile("mtfsfi " #bf "," #u); \
  kv("mtfsfi " #bf "," #u, "fpscr", get_fpscr());

#define MCRFS(bfa)                             \
  set_fpscr(0x9FF9F700ul);                     \
  set_cr(0);                                   \
  __asm__ volatile("mcrfs 2," #bfa ::: "cr2"); \
  kv("mcrfs " #bfa, "cr", get_cr());           \
  kv("mcrfs " #bfa, "fpscr", get_fpscr());

static void fpscr_moves(void) {
  bits_from(0, 0x1FF80704ul);            /* the non-exception bits */
  bits_from(0x80000000ul, 0x00000004ul); /* every bit, FX already set */
  bits_from(0x9FF80700ul, 0x000000FCul); /* exceptions set, no enable */
  // clang-format off
  MTFSFI(0, 8)
  MTFSFI(0, 1)
  MTFSFI(1, 15)
  MTFSFI(2, 15)
  MTFSFI(3, 9)
  MTFSFI(4, 15)
  MTFSFI(5, 7)
  MTFSFI(6, 15)
  MTFSFI(7, 3)
  MTFSFI(7, 4)
  MCRFS(0)
  MCRFS(1)
  MCRFS(2)
  MCRFS(3)
  MCRFS(4)
  MCRFS(5)
  MCRFS(6)
  MCRFS(7)
  // clang-format on
  {
    dbits v = {.u = 0xFFFFFF07FFFFFF00ul};
    set_fpscr(0);
    __asm__ volatile("mtfsf 0x0f,%0" : : "d"(v.d));
    kv("mtfsf 0x0f", "fpscr", get_fpscr());
    set_fpscr(0);
    __asm__ volatile("mtfsf 0xf0,%0" : : "d"(v.d));
    kv("mtfsf 0xf0", "fpscr", get_fpscr());
    set_fpscr(0);
    __asm__ volatile("mtfsf 0x80,%0" : : "d"(v.d));
    kv("mtfsf 0x80", "fpscr", get_fpscr());
  }
  {
    /* The version 3.0 reads: DRN 0 here (decimal rounding is not touched). */
    dbits r, b = {.u = 0x2};
    set_fpscr(0xA9014FF3ul & ~0x000000F8ul);
    __asm__ volatile("mffsl %0" : "=d"(r.d));
    kv("mffsl", "frt", r.u);
    __asm__ volatile("mffscrn %0,%1" : "=d"(r.d) : "d"(b.d));
    kv("mffscrn", "frt", r.u);
    kv("mffscrn", "fpscr", get_fpscr());
    __asm__ volatile("mffscrni %0,1" : "=d"(r.d));
    kv("mffscrni", "frt", r.u);
    kv("mffscrni", "fpscr", get_fpscr());
    set_fpscr(0x000000F8ul);
    __asm__ volatile("mffsce %0" : "=d"(r.d));
    kv("mffsce", "frt", r.u);
    kv("mffsce", "fpscr", get_fpscr());
  }
  {
    /* CR1 of record forms: FX, FEX, VX, OX. */
    dbits a = {.u = 0x7FF0000000000000ul}, r;
    set_fpscr(0);
    set_cr(0);
    __asm__ volatile("fsub. %0,%1,%1" : "=d"(r.d) : "d"(a.d) : "cr1");
    kv("fsub.", "cr", get_cr());
    set_fpscr(0x10000000ul);
    set_cr(0);
    __asm__ volatile("fmr. %0,%1" : "=d"(r.d) : "d"(a.d) : "cr1");
    kv("fmr.", "cr", get_cr());
    set_cr(0);
    __asm__ volatile("mtfsb1. 3" ::: "cr1");
    kv("mtfsb1.", "cr", get_cr());
    set_cr(0);
    __asm__ volatile("mtfsfi. 0,8" ::: "cr1");
    kv("mtfsfi.", "cr", get_cr());
    set_fpscr(0);
  }
}

static unsigned char buf[64] __attribute__((aligned(16)));

static unsigned long word_at(int off) {
  unsigned int w;
  memcpy(&w, buf + off, 4);
  return w;
}
static unsigned long dword_at(int off) {
  unsigned long d;
  memcpy(&d, buf + off, 8);
  return d;
}

static void loads_stores(void) {
  set_fpscr(0);
  for (unsigned i = 0; i < NVALS; i++) {
    dbits x;
    x.d = vals[i].d;
    __asm__ volatile("stfs %1,0(%0)" : : "b"(buf), "d"(x.d) : "memory");
    __asm__ volatile("stfd %1,8(%0)" : : "b"(buf), "d"(x.d) : "memory");
    dbits back;
    __asm__ volatile("lfs %0,0(%1)" : "=d"(back.d) : "b"(buf), "m"(buf));
    put_hex(x.u);
    put_str(" stfs ");
    put_hex(word_at(0));
    put_str(" lfs ");
    put_hex(back.u);
    put_str(" stfd ");
    put_hex(dword_at(8));
    put_str("\n");
  }
  {
    /* Single stores in each of the four rounding modes, D- and X-form: the
     * conversion takes no rounding mode (values in the single range keep
     * their selected bits, those in its denormal range are shifted, smaller
     * ones become a zero of their sign) and changes no FPSCR bit. */
    static const unsigned long inexact[] = {0x3FB999999999999Aul, 0xBFF0000010000000ul,
                                            0x380FFFFFFF000000ul, 0x3690000000000001ul,
                                            0xB690000000000001ul};
    long zero = 0;
    for (unsigned long rn = 0; rn < 4; rn++)
      for (unsigned i = 0; i < sizeof(inexact) / sizeof(inexact[0]); i++) {
        dbits x = {.u = inexact[i]};
        set_fpscr(rn);
        __asm__ volatile("stfs %1,0(%0)" : : "b"(buf), "d"(x.d) : "memory");
        __asm__ volatile("stfsx %1,%0,%2" : : "b"(buf + 4), "d"(x.d), "r"(zero) : "memory");
        put_str("rn ");
        put_dec(rn);
        put_str(" ");
        put_hex(x.u);
        put_str(" stfs ");
        put_hex(word_at(0));
        put_str(" stfsx ");
        put_hex(word_at(4));
        put_str(" fpscr ");
        put_hex(get_fpscr());
        put_str("\n");
      }
    set_fpscr(0);
  }
  {
    /* Single patterns loaded: denormals, NaNs, infinities. */
    static const unsigned int singles[] = {0x00000001, 0x80400000, 0x7F800000,
                                           0xFF800001, 0x7FC00000, 0x3F800000};
    for (unsigned i = 0; i < sizeof(singles) / sizeof(singles[0]); i++) {
      dbits r;
      memcpy(buf, &singles[i], 4);
      __asm__ volatile("lfsx %0,0,%1" : "=d"(r.d) : "r"(buf), "m"(buf));
      put_hex(singles[i]);
      put_str(" lfsx ");
      put_hex(r.u);
      put_str("\n");
    }
  }
  {
    /* Update forms: the base register moves to the effective address. */
    dbits v = {.u = 0x4000000000000000ul}, r;
    unsigned char* p = buf;
    long off = 16;
    __asm__ volatile("stfdu %2,8(%0)" : "+b"(p), "=m"(buf) : "d"(v.d));
    kv("stfdu", "moved", (unsigned long)(p - buf));
    __asm__ volatile("lfdu %0,-8(%1)" : "=d"(r.d), "+b"(p) : "m"(buf));
    kv("lfdu", "moved", (unsigned long)(p - buf));
    __asm__ volatile("stfsux %2,%0,%3" : "+b"(p), "=m"(buf) : "d"(v.d), "r"(off));
    kv("stfsux", "moved", (unsigned long)(p - buf));
    kv("stfsux", "word", word_at(16));
    __asm__ volatile("lfsux %0,%1,%2" : "=d"(r.d), "+b"(p) : "r"(off), "m"(buf));
    kv("lfsux", "moved", (unsigned long)(p - buf));
    __asm__ volatile("lfdux %0,%1,%2" : "=d"(r.d), "+b"(p) : "r"(-off), "m"(buf));
    kv("lfdux", "moved", (unsigned long)(p - buf));
    __asm__ volatile("stfsu %2,4(%0)" : "+b"(p), "=m"(buf) : "d"(v.d));
    kv("stfsu", "moved", (unsigned long)(p - buf));
    __asm__ volatile("lfsu %0,-4(%1)" : "=d"(r.d), "+b"(p) : "m"(buf));
    kv("lfsu", "value", r.u);
    __asm__ volatile("stfdux %2,%0,%3" : "+b"(p), "=m"(buf) : "d"(v.d), "r"(off));
    kv("stfdux", "moved", (unsigned long)(p - buf));
  }
  {
    /* Word loads and store. */
    unsigned int w = 0x80000001u;
    dbits r;
    memcpy(buf + 4, &w, 4);
    long four = 4;
    __asm__ volatile("lfiwax %0,%1,%2" : "=d"(r.d) : "b"(buf), "r"(four), "m"(buf));
    kv("lfiwax", "frt", r.u);
    __asm__ volatile("lfiwzx %0,%1,%2" : "=d"(r.d) : "b"(buf), "r"(four), "m"(buf));
    kv("lfiwzx", "frt", r.u);
    dbits s = {.u = 0x1234567887654321ul};
    __asm__ volatile("stfiwx %1,0,%0" : : "r"(buf + 8), "d"(s.d) : "memory");
    kv("stfiwx", "word", word_at(8));
  }
  {
    /* Doubleword pairs: the even/odd register pair. */
    register double e __asm__("fr10");
    register double o __asm__("fr11");
    dbits one = {.u = 0x3FF0000000000000ul}, two = {.u = 0x4000000000000000ul};
    memcpy(buf + 32, (const void*)&one.u, 8);
    memcpy(buf + 40, (const void*)&two.u, 8);
    __asm__ volatile("lfdp 10,32(%2)" : "=d"(e), "=d"(o) : "b"(buf), "m"(buf));
    /* The pair is one 16-byte operand: its more significant doubleword, the
     * even register, is the one at the higher address in little-endian mode. */
    dbits x = {.d = e}, y = {.d = o};
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const int hi = 40, lo = 32;
#else
    const int hi = 32, lo = 40;
#endif
    kv("lfdp", "even is the high half", x.u == dword_at(hi));
    kv("lfdp", "odd is the low half", y.u == dword_at(lo));
    __asm__ volatile("stfdp 10,48(%0)" : : "b"(buf), "d"(e), "d"(o) : "memory");
    kv("stfdp", "round trip", dword_at(48) == dword_at(32) && dword_at(56) == dword_at(40));
  }
  put_kv_hex("loads fpscr", get_fpscr());
}

int main(void) {
  set_fpscr(0);
  moves();
  fpscr_moves();
  loads_stores();
  return 0;
}

/* VSX loads and stores of every form, to FPR-half (VSR 5) and VR-half
 * (VSR 34) targets, aligned, unaligned and across a page boundary. A loaded
 * register is printed in big-endian element terms: in little-endian mode the
 * program undoes, on its own copy of the result, the byte reversal the
 * instruction defines, so both byte orders print the same lines. Stores get
 * their source register prepared the same way. Scalar loads print only
 * doubleword 0: doubleword 1 of their target is undefined. */
#include "qrt.h"

/* Executes each load or store through inline assembly on a fixed VSR and prints the register or
   memory image as hex. main fills page with a pattern, then runs the groups in an order that
   matters. vector_stores overwrites bytes around the page boundary that vector_loads has read
   before and length_forms reads afterwards, so reordering these calls changes the output. Loads
   start from a register full of JUNK and stores from a buffer full of 0xEE, which makes unwritten
   bytes visible. norm and norm_low turn values into a form that is the same in both byte orders. */
typedef unsigned long u64;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define LE 1
#else
#define LE 0
#endif

/* Alignment to 4096 puts a 4 KiB page boundary exactly at page + 4096, which the crossing cases
   count back from. */
static unsigned char page[8192] __attribute__((aligned(4096)));
static unsigned char out[64] __attribute__((aligned(16)));
static const u64 JUNK = 0xDEADBEEFCAFEF00Dul;

/* A register value as its 16 bytes, most significant first. */
static void to_bytes(u64 hi, u64 lo, unsigned char* b) {
  for (int i = 0; i < 8; i++) {
    b[i] = (unsigned char)(hi >> (56 - 8 * i));
    b[8 + i] = (unsigned char)(lo >> (56 - 8 * i));
  }
}

/* Inverse of to_bytes for one doubleword. It reads single bytes, so the pointer needs no alignment
   and the host byte order has no effect. */
static u64 from_bytes(const unsigned char* b) {
  u64 v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | b[i];
  return v;
}

/* Little-endian mode: reverse each group of `elem` bytes (16: the whole value). */
static void norm(u64* hi, u64* lo, int elem) {
  unsigned char b[16], r[16];
  if (!LE || elem <= 1) return;
  to_bytes(*hi, *lo, b);
  /* Mirrors the position inside its group: with elem = 4, byte 5 lies in the group starting at 4
     and takes b[4 + 3 - 1] = b[6]. elem must divide 16. Applying this twice restores the value,
     which is why the same routine prepares store sources and corrects load results. */
  for (int i = 0; i < 16; i++) r[i] = b[(i / elem) * elem + (elem - 1 - i % elem)];
  *hi = from_bytes(r);
  *lo = from_bytes(r + 8);
}

/* Little-endian mode: reverse the low n bytes of v. */
static u64 norm_low(u64 v, int n) {
  u64 r = 0;
  if (!LE) return v;
  for (int i = 0; i < n; i++) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
  /* Bits above the low n bytes are kept, so junk there would still be printed. With n = 2, 0xABCD
     becomes 0xCDAB. The n == 8 case is separate because shifting a 64-bit value by 64 is
     undefined. */
  return (v & ~(n == 8 ? ~0ul : ((1ul << (8 * n)) - 1))) | r;
}

static void show(const char* name, u64 hi, u64 lo) {
  put_str(name);
  put_char(' ');
  put_hex(hi);
  put_char(' ');
  put_hex(lo);
  put_char('\n');
}

/* Scalar loads whose doubleword 1 the architecture leaves undefined. */
static void show_dw0(const char* name, u64 hi, u64 lo) {
  (void)lo;
  put_kv_hex(name, hi);
}

/* Prints the first 32 of the 64 bytes of out, as two lines under the same name. */
static void show_out(const char* name) {
  show(name, from_bytes(out), from_bytes(out + 8));
  show(name, from_bytes(out + 16), from_bytes(out + 24));
}

static void clear_out(void) {
  for (int i = 0; i < 64; i++) out[i] = 0xEE;
}

/* X-form load into VSR `vs` from base + off, after filling it with junk. */
#define LOADX(insn, vs, base, off, hi, lo)              \
  asm volatile("mtvsrdd " #vs ",%4,%4\n\t" insn " " #vs \
               ",%2,%3\n\t"                             \
               "mfvsrd %0," #vs "\n\tmfvsrld %1," #vs   \
               : "=&r"(hi), "=&r"(lo)                   \
               : "b"(base), "r"(off), "r"(JUNK)         \
               : "vs" #vs, "memory")

/* Puts hi in doubleword 0 and lo in doubleword 1, then stores. The "b" constraint keeps the base
   out of r0, which would be read as zero in that position. The "memory" clobber is needed because
   the stored bytes are not listed as an output. vs is pasted into the text, so it must be a
   literal number. */
#define STOREX(insn, vs, base, off, hi, lo)                      \
  asm volatile("mtvsrdd " #vs ",%0,%1\n\t" insn " " #vs ",%2,%3" \
               :                                                 \
               : "r"(hi), "r"(lo), "b"(base), "r"(off)           \
               : "vs" #vs, "memory")

static void vector_loads(void) {
  u64 hi, lo;
  /* p lies 40 bytes before the page boundary, so a 16-byte load crosses it from offset 25 to 39.
     Offset 32 splits it 8 and 8, offset 30 splits it 10 and 6. */
  unsigned char* p = page + 4096 - 40;

  LOADX("lxvd2x", 5, p, 8, hi, lo);
  norm(&hi, &lo, 8);
  show("lxvd2x vs5", hi, lo);
  LOADX("lxvd2x", 34, p, 3, hi, lo);
  norm(&hi, &lo, 8);
  show("lxvd2x vs34 unaligned", hi, lo);
  LOADX("lxvw4x", 34, p, 16, hi, lo);
  norm(&hi, &lo, 4);
  show("lxvw4x vs34", hi, lo);
  LOADX("lxvw4x", 6, p, 32, hi, lo);
  norm(&hi, &lo, 4);
  show("lxvw4x vs6 page cross", hi, lo);
  LOADX("lxvh8x", 35, p, 30, hi, lo);
  norm(&hi, &lo, 2);
  show("lxvh8x vs35 page cross", hi, lo);
  LOADX("lxvh8x", 7, p, 0, hi, lo);
  norm(&hi, &lo, 2);
  show("lxvh8x vs7", hi, lo);
  /* Byte elements have no order inside them to undo, so these two results are shown without norm. */
  LOADX("lxvb16x", 36, p, 1, hi, lo);
  show("lxvb16x vs36", hi, lo);
  LOADX("lxvb16x", 8, p, 35, hi, lo);
  show("lxvb16x vs8 page cross", hi, lo);
  LOADX("lxvx", 37, p, 0, hi, lo);
  norm(&hi, &lo, 16);
  show("lxvx vs37", hi, lo);
  LOADX("lxvx", 9, p, 29, hi, lo);
  norm(&hi, &lo, 16);
  show("lxvx vs9 page cross", hi, lo);
  /* One doubleword is read and copied to both halves, so the correction works on groups of 8; the
     word splats below use groups of 4. */
  LOADX("lxvdsx", 38, p, 8, hi, lo);
  norm(&hi, &lo, 8);
  show("lxvdsx vs38", hi, lo);
  LOADX("lxvwsx", 10, p, 4, hi, lo);
  norm(&hi, &lo, 4);
  show("lxvwsx vs10", hi, lo);
  /* Bytes 38 to 41 are read, two on each side of the boundary. */
  LOADX("lxvwsx", 39, p, 38, hi, lo);
  norm(&hi, &lo, 4);
  show("lxvwsx vs39 page cross", hi, lo);
}

static void scalar_loads(void) {
  u64 hi, lo;
  unsigned char* p = page + 100;
  static float f[2] = {1.5f, -3.0e-40f}; /* a normal and a denormal */
  static double d = -2.75;

  LOADX("lxsdx", 5, p, 8, hi, lo);
  hi = norm_low(hi, 8);
  show_dw0("lxsdx vs5", hi, lo);
  LOADX("lxsdx", 40, p, 1, hi, lo);
  hi = norm_low(hi, 8);
  show_dw0("lxsdx vs40", hi, lo);
  /* The word arrives in the low 32 bits of doubleword 0 with zeros above, so just those 4 bytes
     are reversed; the halfword loads need 2 and the byte loads none. */
  LOADX("lxsiwzx", 41, p, 4, hi, lo);
  hi = norm_low(hi, 4);
  show_dw0("lxsiwzx vs41", hi, lo);
  LOADX("lxsihzx", 12, p, 2, hi, lo);
  hi = norm_low(hi, 2);
  show_dw0("lxsihzx vs12", hi, lo);
  LOADX("lxsihzx", 42, p, 5, hi, lo);
  hi = norm_low(hi, 2);
  show_dw0("lxsihzx vs42", hi, lo);
  LOADX("lxsibzx", 13, p, 7, hi, lo);
  show_dw0("lxsibzx vs13", hi, lo);
  LOADX("lxsibzx", 43, p, 9, hi, lo);
  show_dw0("lxsibzx vs43", hi, lo);
  /* The single is converted to double format in the register, so 1.5f reads back as
     0x3FF8000000000000. f, d and words hold native values, which load correctly in either byte
     order without norm_low. */
  LOADX("lxsspx", 14, (unsigned char*)f, 0, hi, lo);
  show_dw0("lxsspx normal", hi, lo);
  LOADX("lxsspx", 44, (unsigned char*)f, 4, hi, lo);
  show_dw0("lxsspx denormal", hi, lo);
  LOADX("lxsdx", 15, (unsigned char*)&d, 0, hi, lo);
  show_dw0("lxsdx double", hi, lo);

  /* lxsiwax: sign extension from bit 32 (words in the program's own byte order). */
  static unsigned int words[2] = {0x80000000u, 0x7FFF1234u};
  /* 0x80000000 must become 0xFFFFFFFF80000000, while the positive word at offset 4 keeps zeros
     above it. */
  LOADX("lxsiwax", 45, (unsigned char*)words, 0, hi, lo);
  show_dw0("lxsiwax negative", hi, lo);
  LOADX("lxsiwax", 11, (unsigned char*)words, 4, hi, lo);
  show_dw0("lxsiwax positive", hi, lo);
}

static void ds_dq_forms(void) {
  u64 hi, lo;
  unsigned char* p = page + 256;
  static double d = 6.0e-310;
  static float f = -0.1f;

  /* lxsd and lxssp name a VR, and VR n is VSR n + 32, so target 2 here is the vs34 that is filled
     and read back. */
  asm volatile("mtvsrdd 34,%3,%3\n\tlxsd 2,16(%2)\n\tmfvsrd %0,34\n\tmfvsrld %1,34"
               : "=&r"(hi), "=&r"(lo)
               : "b"(p), "r"(JUNK)
               : "vs34", "memory");
  hi = norm_low(hi, 8);
  show("lxsd", hi, lo);
  /* Starting from &d + 1 with displacement -8 reaches d itself and exercises a negative
     displacement. */
  asm volatile("mtvsrdd 35,%3,%3\n\tlxsd 3,-8(%2)\n\tmfvsrd %0,35\n\tmfvsrld %1,35"
               : "=&r"(hi), "=&r"(lo)
               : "b"(&d + 1), "r"(JUNK)
               : "vs35", "memory");
  show("lxsd double", hi, lo);
  asm volatile("mtvsrdd 36,%3,%3\n\tlxssp 4,0(%2)\n\tmfvsrd %0,36\n\tmfvsrld %1,36"
               : "=&r"(hi), "=&r"(lo)
               : "b"(&f), "r"(JUNK)
               : "vs36", "memory");
  show("lxssp", hi, lo);
  asm volatile("mtvsrdd 5,%3,%3\n\tlxv 5,32(%2)\n\tmfvsrd %0,5\n\tmfvsrld %1,5"
               : "=&r"(hi), "=&r"(lo)
               : "b"(p), "r"(JUNK)
               : "vs5", "memory");
  norm(&hi, &lo, 16);
  show("lxv vs5", hi, lo);
  asm volatile("mtvsrdd 37,%3,%3\n\tlxv 37,-16(%2)\n\tmfvsrd %0,37\n\tmfvsrld %1,37"
               : "=&r"(hi), "=&r"(lo)
               : "b"(p), "r"(JUNK)
               : "vs37", "memory");
  norm(&hi, &lo, 16);
  show("lxv vs37", hi, lo);

  /* Stores: sources prepared so that memory is the same in both orders. */
  clear_out();
  hi = 0x0011223344556677ul;
  lo = 0x8899AABBCCDDEEFFul;
  norm(&hi, &lo, 16);
  asm volatile("mtvsrdd 38,%0,%1\n\tstxv 38,16(%2)" ::"r"(hi), "r"(lo), "b"(out)
               : "vs38", "memory");
  /* Both stores use the same prepared source, one from each register half, so the two lines of
     show_out must match. */
  asm volatile("mtvsrdd 6,%0,%1\n\tstxv 6,0(%2)" ::"r"(hi), "r"(lo), "b"(out) : "vs6", "memory");
  show_out("stxv");

  clear_out();
  hi = norm_low(0x0102030405060708ul, 8);
  asm volatile("mtvsrdd 39,%0,%1\n\tstxsd 7,8(%2)" ::"r"(hi), "r"(JUNK), "b"(out)
               : "vs39", "memory");
  show_out("stxsd");
  static float fo;
  static double dv2 = 0.1;
  u64 bits;
  memcpy(&bits, &dv2, 8);
  /* The conversion to single drops the extra fraction bits instead of rounding: 0.1 is stored as
     0x3DCCCCCC, where rounding to nearest would end in CD. */
  asm volatile("mtvsrdd 40,%0,%1\n\tstxssp 8,0(%2)" ::"r"(bits), "r"(JUNK), "b"(&fo)
               : "vs40", "memory");
  {
    unsigned int w;
    memcpy(&w, &fo, 4);
    put_kv_hex("stxssp", w);
  }
}

static void vector_stores(void) {
  u64 hi, lo;
  const u64 H = 0x0011223344556677ul, L = 0x8899AABBCCDDEEFFul;
  struct {
    const char* name;
    int elem;
  } cases[] = {{"stxvd2x", 8}, {"stxvw4x", 4}, {"stxvh8x", 2}, {"stxvb16x", 1}, {"stxvx", 16}};
  for (int c = 0; c < 5; c++) {
    clear_out();
    hi = H;
    lo = L;
    norm(&hi, &lo, cases[c].elem);
    /* The macro needs literal instruction names and register numbers, so the table supplies just
       the label and element size, and each case spells out its stores. The order inside a case
       matters where ranges overlap: stxvx writes bytes 5 to 20, then bytes 16 to 31 over them. */
    switch (c) {
      case 0:
        STOREX("stxvd2x", 5, out, 1, hi, lo);
        STOREX("stxvd2x", 34, out, 20, hi, lo);
        break;
      case 1:
        STOREX("stxvw4x", 6, out, 2, hi, lo);
        STOREX("stxvw4x", 35, out, 19, hi, lo);
        break;
      case 2:
        STOREX("stxvh8x", 7, out, 3, hi, lo);
        STOREX("stxvh8x", 36, out, 18, hi, lo);
        break;
      case 3:
        STOREX("stxvb16x", 8, out, 4, hi, lo);
        STOREX("stxvb16x", 37, out, 17, hi, lo);
        break;
      default:
        STOREX("stxvx", 9, out, 5, hi, lo);
        STOREX("stxvx", 38, out, 16, hi, lo);
        break;
    }
    show_out(cases[c].name);
  }
  /* A store across the page boundary. */
  unsigned char* q = page + 4096 - 7;
  hi = H;
  lo = L;
  norm(&hi, &lo, 8);
  STOREX("stxvd2x", 39, q, 0, hi, lo);
  show("stxvd2x page cross", from_bytes(q), from_bytes(q + 8));
}

static void scalar_stores(void) {
  const u64 H = 0x0011223344556677ul;
  clear_out();
  /* The gaps between the stores must keep 0xEE, so a store that is too wide shows up. The first
     printed line is EE00112233445566 77EEEEEE44556677. */
  STOREX("stxsdx", 10, out, 1, norm_low(H, 8), JUNK);
  STOREX("stxsiwx", 42, out, 12, norm_low(H, 4), JUNK);
  STOREX("stxsihx", 11, out, 17, norm_low(H, 2), JUNK);
  STOREX("stxsibx", 43, out, 20, H, JUNK);
  STOREX("stxsihx", 44, out, 22, norm_low(0xABCD, 2), JUNK);
  STOREX("stxsibx", 12, out, 25, 0x5A, JUNK);
  show_out("scalar stores");

  /* This value is below the smallest normal single, so the store has to shift the significand into
     a denormal. */
  static double d = -1.0e-40; /* in the single denormal range */
  static float f;
  u64 bits;
  memcpy(&bits, &d, 8);
  STOREX("stxsspx", 13, &f, 0, bits, JUNK);
  {
    unsigned int w;
    memcpy(&w, &f, 4);
    put_kv_hex("stxsspx denormal", w);
  }
  d = -1.25;
  memcpy(&bits, &d, 8);
  STOREX("stxsspx", 45, &f, 0, bits, JUNK);
  {
    unsigned int w;
    memcpy(&w, &f, 4);
    put_kv_hex("stxsspx", w);
  }
}

static void length_forms(void) {
  static const unsigned long lengths[] = {0, 1, 5, 8, 11, 16, 200};
  unsigned char* p = page + 4096 - 9;
  for (int i = 0; i < 7; i++) {
    /* These instructions take the byte count from the top byte of the length register, hence the
       shift by 56. Counts above 16 act as 16, which the 200 case exercises. */
    u64 hi, lo, n = lengths[i] << 56;
    asm volatile("mtvsrdd 34,%4,%4\n\tlxvl 34,%2,%3\n\tmfvsrd %0,34\n\tmfvsrld %1,34"
                 : "=&r"(hi), "=&r"(lo)
                 : "b"(p), "r"(n), "r"(JUNK)
                 : "vs34", "memory");
    /* Bytes past the length must be zero, not JUNK. lxvl follows the current byte order and needs
       norm, while lxvll below fills from the left in both modes and does not. */
    norm(&hi, &lo, 16);
    put_udec(lengths[i]);
    show(" lxvl", hi, lo);
    asm volatile("mtvsrdd 5,%4,%4\n\tlxvll 5,%2,%3\n\tmfvsrd %0,5\n\tmfvsrld %1,5"
                 : "=&r"(hi), "=&r"(lo)
                 : "b"(p), "r"(n), "r"(JUNK)
                 : "vs5", "memory");
    put_udec(lengths[i]);
    show(" lxvll", hi, lo);

    /* stxvl: in little-endian mode the source is the byte-reversed image. */
    u64 sh = 0x0102030405060708ul, sl = 0x090A0B0C0D0E0F10ul;
    clear_out();
    norm(&sh, &sl, 16);
    /* With length 5, out + 1 receives 01 to 05 and the first line reads EE0102030405EEEE; length 0
       leaves all of out at 0xEE. */
    asm volatile("mtvsrdd 6,%0,%1\n\tstxvl 6,%2,%3" ::"r"(sh), "r"(sl), "b"(out + 1), "r"(n)
                 : "vs6", "memory");
    put_udec(lengths[i]);
    show(" stxvl", from_bytes(out), from_bytes(out + 8));
    put_udec(lengths[i]);
    show(" stxvl tail", from_bytes(out + 16), from_bytes(out + 24));
    clear_out();
    sh = 0x1112131415161718ul;
    sl = 0x191A1B1C1D1E1F20ul;
    asm volatile("mtvsrdd 35,%0,%1\n\tstxvll 35,%2,%3" ::"r"(sh), "r"(sl), "b"(out + 2), "r"(n)
                 : "vs35", "memory");
    put_udec(lengths[i]);
    show(" stxvll", from_bytes(out), from_bytes(out + 8));
    put_udec(lengths[i]);
    show(" stxvll tail", from_bytes(out + 16), from_bytes(out + 24));
  }
}

int main(void) {
  /* i * 7 alone repeats every 256 bytes; adding i >> 8 makes neighbouring 256-byte blocks differ,
     so a load from the wrong block is visible. */
  for (int i = 0; i < 8192; i++) page[i] = (unsigned char)(i * 7 + (i >> 8));
  vector_loads();
  scalar_loads();
  ds_dq_forms();
  vector_stores();
  scalar_stores();
  length_forms();
  return 0;
}

/* VMX through the compiler's vector intrinsics, as ordinary programs use it:
 * the compiler picks the instructions and, in little-endian mode, adjusts
 * element numbering itself (swapped merge operands, complemented permute
 * controls, and so on). Results are printed element by element in array
 * order, which the intrinsics define the same way in both byte orders.
 * guest-flags: -mno-vsx */
#include <altivec.h>

#include "qrt.h"

/* Fills three aligned arrays with fixed patterns, loads vectors from them and prints what each
   intrinsic makes of them. The print helpers store a vector to an aligned array first and then
   walk it, which gives array order. Predicates return a plain int and are printed as 0 or 1. The
   last blocks cover single-element access and a summing loop. */
typedef vector unsigned char vu8;
typedef vector signed char vs8;
typedef vector unsigned short vu16;
typedef vector signed short vs16;
typedef vector unsigned int vu32;
typedef vector signed int vs32;

/* Aligned because vec_ld and vec_st drop the low four address bits; a misaligned array would be
   accessed at the wrong place. */
static unsigned char buf[64] __attribute__((aligned(16)));
static unsigned short hbuf[16] __attribute__((aligned(16)));
static unsigned int wbuf[8] __attribute__((aligned(16)));

static void print_u8(const char* name, vu8 v) {
  unsigned char b[16] __attribute__((aligned(16)));
  vec_st(v, 0, b);
  put_str(name);
  for (int i = 0; i < 16; i++) {
    put_char(' ');
    put_udec(b[i]);
  }
  put_char('\n');
}

static void print_s16(const char* name, vs16 v) {
  short h[8] __attribute__((aligned(16)));
  vec_st(v, 0, h);
  put_str(name);
  for (int i = 0; i < 8; i++) {
    put_char(' ');
    put_dec(h[i]);
  }
  put_char('\n');
}

static void print_s32(const char* name, vs32 v) {
  int w[4] __attribute__((aligned(16)));
  vec_st(v, 0, w);
  put_str(name);
  for (int i = 0; i < 4; i++) {
    put_char(' ');
    put_dec(w[i]);
  }
  put_char('\n');
}

static void print_u32(const char* name, vu32 v) { print_s32(name, (vs32)v); }
static void print_u16(const char* name, vu16 v) { print_s16(name, (vs16)v); }

int main(void) {
  /* Values wrap at 256: index 36 holds 255 and index 37 holds 6. */
  for (int i = 0; i < 64; i++) buf[i] = (unsigned char)(i * 7 + 3);
  for (int i = 0; i < 16; i++) hbuf[i] = (unsigned short)(i * 4099 + 517);
  for (int i = 0; i < 8; i++) wbuf[i] = (unsigned int)i * 0x9E3779B9u + 0x01020304u;
  vu8 a = vec_ld(0, buf), b = vec_ld(16, buf);
  vu16 ha = vec_ld(0, hbuf), hb = vec_ld(16, hbuf);
  vu32 wa = vec_ld(0, wbuf), wb = vec_ld(16, wbuf);
  vs16 h = (vs16)ha;
  vs32 w = {-100000, 70000, -3, 0x7FFFFFFF};
  vs16 hs = {-300, 300, -129, 128, 127, -128, 32767, -32768};
  vu8 ctl = {31, 0, 17, 2, 19, 4, 21, 6, 23, 8, 25, 10, 27, 12, 29, 14};

  print_u8("a", a);
  print_u8("b", b);
  /* Controls 0 to 15 pick from a and 16 to 31 from b, so the result starts b[15], a[0], b[1], or
     220, 3, 122. */
  print_u8("perm", vec_perm(a, b, ctl));
  print_u8("mergeh", vec_mergeh(a, b));
  print_u8("mergel", vec_mergel(a, b));
  print_u16("mergeh16", vec_mergeh(ha, hb));
  print_u32("mergel32", vec_mergel(wa, wb));
  print_u8("splat5", vec_splat(a, 5));
  print_u16("splat16_3", vec_splat(hb, 3));
  print_u32("splat32_2", vec_splat(wa, 2));
  print_s32("splat_s32", vec_splat_s32(-7));
  print_u8("sl", vec_sl(a, vec_splat_u8(3)));
  print_u8("sr", vec_sr(a, (vu8){0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7}));
  print_s16("sra", vec_sra(h, vec_splat_u16(2)));
  /* Counts are taken modulo 32, so 33 rotates by 1. */
  print_u32("rl", vec_rl(wa, (vu32){1, 8, 31, 33}));
  print_u8("pack", vec_pack(ha, hb));
  print_s16("packs32", vec_packs(w, w));
  /* Signed input is clamped to 0..255: -300 gives 0, 300 gives 255 and 128 stays. */
  print_u8("packsu16", vec_packsu(hs, hs));
  print_u8("packs16", (vu8)vec_packs(hs, hs));
  print_s16("unpackh", vec_unpackh((vs8)a));
  print_s32("unpackl", vec_unpackl(hs));
  /* The mask is 0xF0 in every byte: high nibbles come from b, low ones from a. */
  print_u8("sel", vec_sel(a, b, (vu8)vec_splat_s8(-16)));
  print_u8("and", vec_and(a, b));
  print_u8("andc", vec_andc(a, b));
  print_u8("nor", vec_nor(a, b));
  print_u8("xor", vec_xor(a, b));
  print_u8("cmpgt", (vu8)vec_cmpgt(a, b));
  /* From element 2 on, b is 129 or more and so negative when signed; the result turns to 255
     there, while the unsigned compare is 0 throughout. */
  print_u8("cmpgt_s", (vu8)vec_cmpgt((vs8)a, (vs8)b));
  /* Mixing in bits of hb changes only elements 1 and 4, which compare unequal; the low bits at
     element 7 already agree. */
  print_u16("cmpeq16",
            (vu16)vec_cmpeq(ha, (vu16)vec_sel(ha, hb, (vu16){0, 0xFFFF, 0, 0, 0x8000, 0, 0, 1})));
  put_kv_hex("all_eq", (unsigned long)vec_all_eq(a, a));
  put_kv_hex("any_eq", (unsigned long)vec_any_eq(a, b));
  put_kv_hex("all_gt", (unsigned long)vec_all_gt(vec_splat_u8(9), vec_splat_u8(3)));
  put_kv_hex("any_gt", (unsigned long)vec_any_gt(a, b));
  put_kv_hex("all_lt_s32", (unsigned long)vec_all_lt(w, vec_splat_s32(0)));
  put_kv_hex("any_ne", (unsigned long)vec_any_ne(h, h));

  /* Element loads and stores through the intrinsics. */
  {
    /* Only element 2 of e is defined, so only that word is stored and printed. */
    vu32 e = vec_lde(8, wbuf);
    unsigned int out[4] __attribute__((aligned(16))) = {0, 0, 0, 0};
    vec_ste(e, 8, out);
    put_kv_hex("lde/ste word 2", out[2]);
    vu8 eb = vec_lde(13, buf);
    unsigned char ob[16] __attribute__((aligned(16)));
    for (int i = 0; i < 16; i++) ob[i] = 0;
    vec_ste(eb, 13, ob);
    put_kv_hex("lde/ste byte 13", ob[13]);
  }
  /* A saturating sum loop: bytes summed into words with vec_sum4s. */
  {
    vu32 acc = vec_splat_u32(0);
    /* The first word collects 54, 502, 950 and 374, giving 1880. */
    for (int i = 0; i < 64; i += 16) acc = vec_sum4s(vec_ld(i, buf), acc);
    print_u32("sum4s", acc);
  }
  return 0;
}

/* The fixed-point decimal-assist instructions: cbcdtd and cdtbcd over every
 * three-digit group (folded into checksums, with a few values printed), the
 * two words of a doubleword converted independently, nibbles above 9 and
 * non-canonical declets, and addg6s on carry patterns. */
#include "qrt.h"

static unsigned long cbcdtd(unsigned long x) {
  unsigned long r;
  __asm__ volatile("cbcdtd %0,%1" : "=r"(r) : "r"(x));
  return r;
}

static unsigned long cdtbcd(unsigned long x) {
  unsigned long r;
  __asm__ volatile("cdtbcd %0,%1" : "=r"(r) : "r"(x));
  return r;
}

static unsigned long addg6s(unsigned long a, unsigned long b) {
  unsigned long r;
  __asm__ volatile("addg6s %0,%1,%2" : "=r"(r) : "r"(a), "r"(b));
  return r;
}

static unsigned long mix(unsigned long h, unsigned long v) {
  h ^= v;
  h *= 0x100000001B3ul;
  return h;
}

static volatile unsigned long in_bcd[] = {
    0x0000000000000999ul, 0x0000000000123456ul, 0x0099999900000001ul, 0xFFFFFFFFFFFFFFFFul,
    0x00000000000ABCDEul, 0x12345678FEDCBA98ul, 0x0000000000000000ul, 0x0000000000909090ul,
};
static volatile unsigned long in_dpd[] = {
    0x00000000000000FFul, 0x000000000001B9E5ul, 0x000FFFFF0003FFFFul, 0xFFFFFFFFFFFFFFFFul,
    0x000000000000036Eul, 0x000000000000016Ful, 0x00000000000003FFul, 0x0000000000000BFEul,
};
static volatile unsigned long in_add[][2] = {
    {0x5ul, 0x5ul},
    {0x9ul, 0x7ul},
    {0x0123456789012345ul, 0x9999999999999999ul},
    {0xFFFFFFFFFFFFFFFFul, 0x1ul},
    {0x8888888888888888ul, 0x8888888888888888ul},
    {0x0ul, 0x0ul},
};

int main(void) {
  /* Every valid digit group through both directions. */
  unsigned long h_enc = 0xCBF29CE484222325ul, h_dec = 0xCBF29CE484222325ul, bad = 0;
  for (unsigned long n = 0; n < 1000; n++) {
    unsigned long bcd = ((n / 100) << 8) | (((n / 10) % 10) << 4) | (n % 10);
    unsigned long d = cbcdtd(bcd);
    h_enc = mix(h_enc, d);
    if (cdtbcd(d) != bcd) bad++;
  }
  /* Every declet value, canonical or not, through the decoder. */
  for (unsigned long d = 0; d < 1024; d++) h_dec = mix(h_dec, cdtbcd(d | (d << 10) | (d << 32)));
  /* Every 12-bit group, nibbles above 9 included, through the encoder. */
  for (unsigned long g = 0; g < 4096; g++) h_enc = mix(h_enc, cbcdtd(g | (g << 12) | (g << 32)));
  put_kv_hex("cbcdtd_all", h_enc);
  put_kv_hex("roundtrip_bad", bad);
  put_kv_hex("cdtbcd_all", h_dec);

  for (unsigned i = 0; i < sizeof in_bcd / sizeof in_bcd[0]; i++)
    put_kv_hex("cbcdtd", cbcdtd(in_bcd[i]));
  for (unsigned i = 0; i < sizeof in_dpd / sizeof in_dpd[0]; i++)
    put_kv_hex("cdtbcd", cdtbcd(in_dpd[i]));
  for (unsigned i = 0; i < sizeof in_add / sizeof in_add[0]; i++)
    put_kv_hex("addg6s", addg6s(in_add[i][0], in_add[i][1]));
  return 0;
}

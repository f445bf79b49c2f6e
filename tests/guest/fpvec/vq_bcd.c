/* Vector decimal instructions: add and subtract, national, zoned and
 * quadword conversions, sign operations, and decimal shift, round and
 * truncate. Each line is the 128-bit result and CR field 6 ("-" where the
 * field is not compared).
 *
 * The cases are those on which the reference run (qemu-user) follows the
 * architecture: valid operands (it writes all ones or other values for an
 * invalid one, where the architecture leaves the target undefined), no zero
 * sums (it reports GT|EQ or LT|EQ), no overflowing quadword conversions, no
 * CR field for the shifts and truncations (it describes the result instead
 * of the source) and for bcdctsq. (it reports the wrong relation). */
#include "vq_guest.h"

#define NO_CR (~0ul)

static const u128 packed[] = {
    Q(0, 0x123C),                                  /* +123 */
    Q(0, 0x456D),                                  /* -456 */
    Q(0x9999999999999999ul, 0x999999999999999Cul), /* 31 nines */
    Q(0, 0x1C),                                    /* +1 */
    Q(0, 0x0D),                                    /* -0 */
    Q(0, 0x0C),                                    /* +0 */
    Q(0x0000000000000001ul, 0x234567890123456Ful), /* a long value, sign F */
    Q(0, 0x15D),                                   /* -15 */
    Q(0, 0x14B),                                   /* -14 */
    Q(0, 0x987654321A),                            /* +987654321, sign A */
    Q(0x0000000000000000ul, 0x000000000000999Dul), /* -999 */
};

/* Unsigned (32-digit) values. */
static const u128 unsigned_vals[] = {
    Q(0, 0x123456789ul),
    Q(0x1000000000000000ul, 0),
    Q(0x9876543210987654ul, 0x3210987654321098ul),
    1,
};
#define NU (sizeof(unsigned_vals) / sizeof(unsigned_vals[0]))

static int is_zero(u128 v) { return (v >> 4) == 0; }
static int is_minus(u128 v) { return (v & 0xF) == 0xB || (v & 0xF) == 0xD; }
#define NP (sizeof(packed) / sizeof(packed[0]))

/* Shift counts in byte 7 / halfword 3 of VRA. */
static const long shifts[] = {0, 1, 2, -1, -2, 5, -5, 30, 31, 32, -31, -32, 127, -128};
#define NS (sizeof(shifts) / sizeof(shifts[0]))

static void report(const char* name, int i, int j, u128 r, unsigned long cr) {
  put_str(name);
  put_char(' ');
  put_dec(i);
  put_char(' ');
  put_dec(j);
  put_char(' ');
  put_hex((unsigned long)(r >> 64));
  put_char(' ');
  put_hex((unsigned long)r);
  put_char(' ');
  if (cr == NO_CR)
    put_char('-');
  else
    put_dec((long)((cr >> 4) & 0xF));
  put_char('\n');
}

#define BIN(fn, insn)                                                                   \
  static u128 fn(u128 a, u128 b, unsigned long* cr) {                                   \
    f128 r, x = from_bits(a), y = from_bits(b);                                         \
    __asm__ volatile(insn "\n\tmfcr %1" : "=v"(r), "=r"(*cr) : "v"(x), "v"(y) : "cr6"); \
    return to_bits(r);                                                                  \
  }
#define UN(fn, insn)                                                            \
  static u128 fn(u128 a, u128 b, unsigned long* cr) {                           \
    f128 r, y = from_bits(b);                                                   \
    (void)a;                                                                    \
    __asm__ volatile(insn "\n\tmfcr %1" : "=v"(r), "=r"(*cr) : "v"(y) : "cr6"); \
    return to_bits(r);                                                          \
  }

BIN(op_add0, "bcdadd. %0,%2,%3,0")
BIN(op_add1, "bcdadd. %0,%2,%3,1")
BIN(op_sub0, "bcdsub. %0,%2,%3,0")
BIN(op_sub1, "bcdsub. %0,%2,%3,1")
BIN(op_cpsgn, "bcdcpsgn. %0,%2,%3")
BIN(op_s0, "bcds. %0,%2,%3,0")
BIN(op_s1, "bcds. %0,%2,%3,1")
BIN(op_sr0, "bcdsr. %0,%2,%3,0")
BIN(op_us, "bcdus. %0,%2,%3")
BIN(op_trunc1, "bcdtrunc. %0,%2,%3,1")
BIN(op_utrunc, "bcdutrunc. %0,%2,%3")
UN(op_setsgn0, "bcdsetsgn. %0,%2,0")
UN(op_setsgn1, "bcdsetsgn. %0,%2,1")
UN(op_ctn, "bcdctn. %0,%2")
UN(op_cfn0, "bcdcfn. %0,%2,0")
UN(op_cfn1, "bcdcfn. %0,%2,1")
UN(op_ctz0, "bcdctz. %0,%2,0")
UN(op_ctz1, "bcdctz. %0,%2,1")
UN(op_cfz0, "bcdcfz. %0,%2,0")
UN(op_cfz1, "bcdcfz. %0,%2,1")
UN(op_ctsq, "bcdctsq. %0,%2")
UN(op_cfsq0, "bcdcfsq. %0,%2,0")
UN(op_cfsq1, "bcdcfsq. %0,%2,1")

/* National and zoned sources. */
static const u128 chars[] = {
    Q(0x0030003100320033ul, 0x003400350036002Bul), /* national +0123456 */
    Q(0x0030003000300030ul, 0x003000300030002Dul), /* national -0000000 */
    Q(0x0030003000300030ul, 0x003000300030002Cul), /* national, bad sign */
    Q(0x0030003A00300030ul, 0x003000300030002Bul), /* national, bad digit */
    Q(0x3031323334353637ul, 0x3839303132333435ul), /* zoned PS=0 plus */
    Q(0x3031323334353637ul, 0x3839303132333475ul), /* zoned PS=0 minus */
    Q(0x3031323334353637ul, 0x3839303132333415ul), /* zoned PS=0 sign 1 */
    Q(0xF0F1F2F3F4F5F6F7ul, 0xF8F9F0F1F2F3F4D5ul), /* zoned PS=1 minus */
    Q(0xF0F1F2F3F4F5F6F7ul, 0xF8F9F0F1F2F3F4A5ul), /* zoned PS=1 plus */
    Q(0xF0F1F2F3F4F5F6F7ul, 0xF8F9F0F1F2F3F455ul), /* zoned PS=1 bad sign */
    Q(0x0000000000000000ul, 0x0000000000000000ul), /* zeros */
};

/* Signed quadword sources that fit in 31 digits. */
static const u128 quads[] = {
    0,
    1,
    (u128)-1,
    123456789,
    (u128)-1234567890123456789l,
    Q(0x0000007E37BE2022ul, 0xC0914B267FFFFFFFul),  /* 10^31 - 1 */
    -Q(0x0000007E37BE2022ul, 0xC0914B267FFFFFFFul), /* -(10^31 - 1) */
};

struct op {
  const char* name;
  u128 (*fn)(u128, u128, unsigned long*);
  int show_cr;
};

int main(void) {
  unsigned long cr;
  u128 r;
  static const struct op add_sub[] = {
      {"add0", op_add0, 1}, {"add1", op_add1, 1},   {"sub0", op_sub0, 1},
      {"sub1", op_sub1, 1}, {"cpsgn", op_cpsgn, 1},
  };
  for (unsigned k = 0; k < sizeof(add_sub) / sizeof(add_sub[0]); k++)
    for (unsigned i = 0; i < NP; i++)
      for (unsigned j = 0; j < NP; j++) {
        u128 a = packed[i], b = packed[j];
        int same_sign = is_minus(a) == is_minus(b);
        int subtract = k == 2 || k == 3;
        if (k < 4 && is_zero(a) && is_zero(b)) continue;
        if (k < 4 && (a >> 4) == (b >> 4) && (subtract ? same_sign : !same_sign)) continue;
        r = add_sub[k].fn(a, b, &cr);
        report(add_sub[k].name, (int)i, (int)j, r, cr);
      }
  static const struct op shift_ops[] = {
      {"s0", op_s0, 0},
      {"s1", op_s1, 0},
      {"sr0", op_sr0, 0},
      {"trunc1", op_trunc1, 0},
  };
  for (unsigned k = 0; k < sizeof(shift_ops) / sizeof(shift_ops[0]); k++)
    for (unsigned i = 0; i < NS; i++)
      for (unsigned j = 0; j < NP; j++) {
        if (k == 3 && shifts[i] < 0) continue;
        /* byte 7 (the shifts) and halfword 3 (the truncation) of VRA */
        u128 a = (u128)((unsigned long)shifts[i] & 0xFFFF) << 64;
        r = shift_ops[k].fn(a, packed[j], &cr);
        report(shift_ops[k].name, (int)i, (int)j, r, NO_CR);
      }
  for (unsigned i = 0; i < NS; i++)
    for (unsigned j = 0; j < NU; j++) {
      u128 a = (u128)((unsigned long)shifts[i] & 0xFFFF) << 64;
      r = op_us(a, unsigned_vals[j], &cr);
      report("us", (int)i, (int)j, r, NO_CR);
      if (shifts[i] >= 0) {
        r = op_utrunc(a, unsigned_vals[j], &cr);
        report("utrunc", (int)i, (int)j, r, NO_CR);
      }
    }
  static const struct op unary_ops[] = {
      {"setsgn0", op_setsgn0, 1}, {"setsgn1", op_setsgn1, 1}, {"ctn", op_ctn, 1},
      {"ctz0", op_ctz0, 1},       {"ctz1", op_ctz1, 1},       {"ctsq", op_ctsq, 0},
  };
  for (unsigned k = 0; k < sizeof(unary_ops) / sizeof(unary_ops[0]); k++)
    for (unsigned j = 0; j < NP; j++) {
      r = unary_ops[k].fn(0, packed[j], &cr);
      report(unary_ops[k].name, 0, (int)j, r, unary_ops[k].show_cr ? cr : NO_CR);
    }
  static const struct op char_ops[] = {
      {"cfn0", op_cfn0, 1},
      {"cfn1", op_cfn1, 1},
      {"cfz0", op_cfz0, 1},
      {"cfz1", op_cfz1, 1},
  };
  for (unsigned k = 0; k < sizeof(char_ops) / sizeof(char_ops[0]); k++)
    for (unsigned j = 0; j < sizeof(chars) / sizeof(chars[0]); j++) {
      r = char_ops[k].fn(0, chars[j], &cr);
      if (((cr >> 4) & 0xF) == 1) r = 0; /* an invalid source leaves the target undefined */
      report(char_ops[k].name, 0, (int)j, r, cr);
    }
  for (unsigned j = 0; j < sizeof(quads) / sizeof(quads[0]); j++) {
    r = op_cfsq0(0, quads[j], &cr);
    report("q_cfsq0", 0, (int)j, r, cr);
    r = op_cfsq1(0, quads[j], &cr);
    report("q_cfsq1", 0, (int)j, r, cr);
  }
  flush();
  return 0;
}

/* Vector decimal add, subtract, shift and quadword conversions on
 * pseudo-random valid operands of random lengths and signs. Each line is the
 * result and CR field 6 ("-" where the reference run, qemu-user, describes
 * the shifted result instead of the source). Zero sums are left out: the
 * reference run reports them with GT|EQ or LT|EQ. */
#include "vq_guest.h"

static unsigned long state = 0xD1B54A32D192ED03ul;

static unsigned long next(void) { return xorshift(&state); }

static const unsigned plus_codes[] = {0xA, 0xC, 0xE, 0xF};

/* A valid signed packed value with up to 31 digits. */
static u128 packed(void) {
  unsigned digits = 1 + (unsigned)(next() % 31);
  u128 v = 0;
  for (unsigned i = 0; i < digits; i++) v = (v << 4) | (u128)(next() % 10);
  unsigned long r = next();
  unsigned sign = (r & 1) ? ((r & 2) ? 0xB : 0xD) : plus_codes[(r >> 2) & 3];
  return (v << 4) | sign;
}

static int digits_equal(u128 a, u128 b) { return (a >> 4) == (b >> 4); }
static int minus(u128 v) { return (v & 0xF) == 0xB || (v & 0xF) == 0xD; }

static void report(const char* name, int i, u128 r, long cr) {
  put_str(name);
  put_char(' ');
  put_dec(i);
  put_char(' ');
  put_hex((unsigned long)(r >> 64));
  put_char(' ');
  put_hex((unsigned long)r);
  put_char(' ');
  if (cr < 0)
    put_char('-');
  else
    put_dec((cr >> 4) & 0xF);
  put_char('\n');
}

#define BCD2(insn, a, b, cr)                                                              \
  ({                                                                                      \
    f128 r_, x_ = from_bits(a), y_ = from_bits(b);                                        \
    __asm__ volatile(insn "\n\tmfcr %1" : "=v"(r_), "=r"(cr) : "v"(x_), "v"(y_) : "cr6"); \
    to_bits(r_);                                                                          \
  })
#define BCD1(insn, b, cr)                                                        \
  ({                                                                             \
    f128 r_, y_ = from_bits(b);                                                  \
    __asm__ volatile(insn "\n\tmfcr %1" : "=v"(r_), "=r"(cr) : "v"(y_) : "cr6"); \
    to_bits(r_);                                                                 \
  })

int main(void) {
  unsigned long cr;
  for (int i = 0; i < 300; i++) {
    u128 a = packed(), b = packed();
    int same = minus(a) == minus(b);
    if (!(digits_equal(a, b) && !same) && !((a >> 4) == 0 && (b >> 4) == 0)) {
      u128 r = BCD2("bcdadd. %0,%2,%3,0", a, b, cr);
      report("add0", i, r, (long)cr);
      r = BCD2("bcdadd. %0,%2,%3,1", a, b, cr);
      report("add1", i, r, (long)cr);
    }
    if (!(digits_equal(a, b) && same) && !((a >> 4) == 0 && (b >> 4) == 0)) {
      u128 r = BCD2("bcdsub. %0,%2,%3,0", a, b, cr);
      report("sub0", i, r, (long)cr);
    }
    long n = (long)(next() % 70) - 35;
    u128 count = (u128)((unsigned long)n & 0xFF) << 64;
    report("s", i, BCD2("bcds. %0,%2,%3,1", count, a, cr), -1);
    report("sr", i, BCD2("bcdsr. %0,%2,%3,0", count, a, cr), -1);
    report("ctsq", i, BCD1("bcdctsq. %0,%2", a, cr), -1);
    u128 q = BCD1("bcdctsq. %0,%2", a, cr);
    report("cfsq", i, BCD1("bcdcfsq. %0,%2,0", q, cr), (long)cr);
    report("ctz", i, BCD1("bcdctz. %0,%2,1", a, cr), (long)cr);
    report("ctn", i, BCD1("bcdctn. %0,%2", a, cr), (long)cr);
  }
  flush();
  return 0;
}

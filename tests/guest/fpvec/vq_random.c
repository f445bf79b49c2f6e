/* Quad-precision arithmetic on pseudo-random operands: add, subtract,
 * multiply, divide, square root, fused multiply-add and the conversions to
 * double and to a signed doubleword, under round to nearest and toward zero.
 * Operands have random fractions and exponents close together (so that
 * additions cancel and round) or far apart. Each line is a result's 128 bits
 * and the FPSCR without FR. */
#include "vq_guest.h"

static unsigned long state = 0x9E3779B97F4A7C15ul;

static unsigned long next(void) { return xorshift(&state); }

/* A random finite value with the biased exponent within spread of center. */
static u128 operand(unsigned center, unsigned spread) {
  unsigned long r = next();
  unsigned e = center - spread + (unsigned)(r % (2 * spread + 1));
  u128 sign = (u128)(next() & 1) << 127;
  u128 frac = ((u128)(next() & 0xFFFFFFFFFFFFul) << 64) | next();
  if ((r >> 32) % 5 == 0)
    frac &= ~(((u128)1 << 100) - 1); /* short fractions: exact results happen */
  return sign | (u128)e << 112 | frac;
}

static void report(const char* name, int i, u128 r) {
  put_str(name);
  put_char(' ');
  put_dec(i);
  put_char(' ');
  put_hex((unsigned long)(r >> 64));
  put_char(' ');
  put_hex((unsigned long)r);
  put_char(' ');
  put_hex(fpscr_get());
  put_char('\n');
}

#define BIN(insn, a, b)                                               \
  ({                                                                  \
    f128 r_, x_ = from_bits(a), y_ = from_bits(b);                    \
    __asm__ volatile(insn " %0,%1,%2" : "=v"(r_) : "v"(x_), "v"(y_)); \
    to_bits(r_);                                                      \
  })

int main(void) {
  for (int i = 0; i < 240; i++) {
    unsigned spread = (i % 3 == 0) ? 120 : (i % 3 == 1) ? 2 : 40;
    u128 a = operand(16383, spread), b = operand(16383, spread), c = operand(16383, spread);
    unsigned long rn = (i & 1) ? 1 : 0;
    f128 r, x = from_bits(a), y = from_bits(b), t;

    fpscr_set(rn);
    report("add", i, BIN("xsaddqp", a, b));
    fpscr_set(rn);
    report("sub", i, BIN("xssubqp", a, b));
    fpscr_set(rn);
    report("mul", i, BIN("xsmulqp", a, b));
    fpscr_set(rn);
    report("div", i, BIN("xsdivqp", a, b));
    fpscr_set(rn);
    __asm__ volatile("xssqrtqp %0,%1" : "=v"(r) : "v"(from_bits(a & ~((u128)1 << 127))));
    report("sqrt", i, to_bits(r));
    fpscr_set(rn);
    t = from_bits(c);
    __asm__ volatile("xsmaddqp %0,%1,%2" : "+v"(t) : "v"(x), "v"(y));
    report("madd", i, to_bits(t));
    fpscr_set(rn);
    __asm__ volatile("xscvqpdp %0,%1" : "=v"(r) : "v"(x));
    report("todp", i, to_bits(r));
    fpscr_set(rn);
    __asm__ volatile("xscvqpsdz %0,%1" : "=v"(r) : "v"(from_bits(operand(16383 + 40, 30))));
    report("sdz", i, to_bits(r));
  }
  flush();
  return 0;
}

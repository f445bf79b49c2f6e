/* A 32-bit program's addresses are the low 32 bits of the sum of its
   registers. Registers are 64 bits wide, and some instructions leave their
   high half set in 32-bit mode (a rotate with a wrapping mask copies the
   word into both halves; mulhwu leaves it undefined): an access through
   such a register must reach the same memory as on a 32-bit processor.
   Every access kind here goes through a base (and an index) with the high
   half set: loads and stores of each size and form, update forms,
   floating-point ones, multiple-word ones, reservations and a cache-block
   zero; the printed values are those of a 32-bit processor. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

/* The value with its word copied into the register's high half (on a
   32-bit processor: the value). */
static inline uintptr_t high(uintptr_t v) {
  uintptr_t r;
  __asm__("rlwinm %0,%1,0,31,30" : "=r"(r) : "r"(v));
  return r;
}
#define HP(p) high((uintptr_t)(p))

static unsigned char buf[256] __attribute__((aligned(128)));
static int failures;

static void check(const char* what, unsigned long got, unsigned long want) {
  printf("%-8s %08lx%s\n", what, got, got == want ? "" : " WRONG");
  if (got != want) failures++;
}

static void fill(void) {
  for (int i = 0; i < (int)sizeof buf; i++) buf[i] = (unsigned char)(i * 7 + 1);
}

static uint32_t word_at(int off) {
  uint32_t w;
  memcpy(&w, buf + off, 4);
  return w;
}

int main(void) {
  unsigned long v;
  uintptr_t p, minus4 = high((uintptr_t)-4);
  fill();

  __asm__ volatile("lwz %0,8(%1)" : "=r"(v) : "b"(HP(buf)) : "memory");
  check("lwz", v, word_at(8));
  __asm__ volatile("lwzx %0,%1,%2" : "=r"(v) : "b"(HP(buf + 16)), "r"(minus4) : "memory");
  check("lwzx", v, word_at(12));
  __asm__ volatile("lbzx %0,%1,%2" : "=r"(v) : "b"(HP(buf + 21)), "r"(minus4) : "memory");
  check("lbzx", v, buf[17]);
  __asm__ volatile("lhzx %0,%1,%2" : "=r"(v) : "b"(HP(buf + 26)), "r"(minus4) : "memory");
  check("lhzx", v, (unsigned long)(buf[22] << 8 | buf[23]));
  __asm__ volatile("lhax %0,%1,%2" : "=r"(v) : "b"(HP(buf + 34)), "r"(minus4) : "memory");
  check("lhax", v & 0xFFFF, (unsigned long)(buf[30] << 8 | buf[31]));
  __asm__ volatile("lwbrx %0,%1,%2" : "=r"(v) : "b"(HP(buf + 40)), "r"(minus4) : "memory");
  check("lwbrx", v, __builtin_bswap32(word_at(36)));

  p = HP(buf + 40);
  __asm__ volatile("lwzu %0,4(%1)\n\tlwzu %0,4(%1)" : "=r"(v), "+b"(p) : : "memory");
  check("lwzu", v, word_at(48));
  p = HP(buf + 64);
  __asm__ volatile("lwzux %0,%1,%2\n\tlwz %0,0(%1)" : "=&r"(v), "+b"(p) : "r"(minus4) : "memory");
  check("lwzux", v, word_at(60));

  __asm__ volatile("stw %1,4(%0)" : : "b"(HP(buf + 64)), "r"(0x11223344ul) : "memory");
  check("stw", word_at(68), 0x11223344);
  __asm__ volatile("stwx %1,%0,%2"
                   :
                   : "b"(HP(buf + 76)), "r"(0x55667788ul), "r"(minus4)
                   : "memory");
  check("stwx", word_at(72), 0x55667788);
  __asm__ volatile("sthx %1,%0,%2" : : "b"(HP(buf + 80)), "r"(0xABCDul), "r"(minus4) : "memory");
  check("sthx", (unsigned long)(buf[76] << 8 | buf[77]), 0xABCD);
  __asm__ volatile("stbx %1,%0,%2" : : "b"(HP(buf + 84)), "r"(0x5Aul), "r"(minus4) : "memory");
  check("stbx", buf[80], 0x5A);
  p = HP(buf + 80);
  __asm__ volatile("stwu %1,4(%0)\n\tstwu %1,4(%0)" : "+b"(p) : "r"(0xCAFEF00Dul) : "memory");
  check("stwu", word_at(88), 0xCAFEF00D);

  double d = 0;
  memcpy(buf + 96, &(double){2.5}, 8);
  __asm__ volatile("lfdx %0,%1,%2" : "=d"(d) : "b"(HP(buf + 100)), "r"(minus4) : "memory");
  check("lfdx", (unsigned long)(d * 4), 10);
  __asm__ volatile("stfd %0,8(%1)" : : "d"(-0.75), "b"(HP(buf + 96)) : "memory");
  memcpy(&d, buf + 104, 8);
  check("stfd", (unsigned long)(-d * 4), 3);

  uint32_t words[3];
  unsigned long keep;  // r30 may hold the start-up code's pointer: kept aside
  __asm__ volatile("mr %3,30\n\tlmw 29,0(%4)\n\tmr %0,29\n\tmr %1,30\n\tmr %2,31\n\tmr 30,%3"
                   : "=&r"(words[0]), "=&r"(words[1]), "=&r"(words[2]), "=&r"(keep)
                   : "b"(HP(buf + 120))
                   : "r29", "r31", "memory");
  check("lmw", words[0] ^ words[1] ^ words[2], word_at(120) ^ word_at(124) ^ word_at(128));

  uint32_t old, before = word_at(132);
  __asm__ volatile(
      "1: lwarx %0,0,%1\n\t"
      "stwcx. %2,0,%1\n\t"
      "bne- 1b"
      : "=&r"(old)
      : "r"(HP(buf + 132)), "r"(0x600DD00Dul)
      : "cr0", "memory");
  check("lwarx", old, before);
  check("stwcx.", word_at(132), 0x600DD00D);

  __asm__ volatile("dcbz 0,%0" : : "r"(HP(buf + 128)) : "memory");
  unsigned long zero = 0;
  for (int i = 128; i < 160; i++) zero |= buf[i];
  check("dcbz", zero, 0);

  printf("%d wrong\n", failures);
  return failures != 0;
}

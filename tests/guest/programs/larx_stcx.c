/* Load-and-reserve and store-conditional of every width (byte to quadword):
 * a pair succeeds and stores, a store-conditional without a reservation
 * fails and stores nothing, CR0 carries XER[SO]; an atomic add loop; and the
 * synchronisation instructions. The output is the same in both byte orders. */
#include "qrt.h"

static unsigned long cell[8] __attribute__((aligned(128)));

static void show(const char* name, unsigned long v) {
  put_str(name);
  put_char('=');
  put_hex(v);
  put_char('\n');
}

/* larx then stcx. of `val`; returns CR0 of the stcx. in the low nibble. */
#define PAIR(larx, stcx, type)                                                         \
  static unsigned long pair_##larx(type* p, unsigned long val, unsigned long* old) {   \
    unsigned long o, cr;                                                               \
    __asm__ volatile(".machine push\n\t.machine power8\n\t" #larx " %0,0,%2\n\t" #stcx \
                     ". %3,0,%2\n\tmfcr %1\n\t.machine pop"                            \
                     : "=&r"(o), "=r"(cr)                                              \
                     : "r"(p), "r"(val)                                                \
                     : "cr0", "memory");                                               \
    *old = o;                                                                          \
    return (cr >> 28) & 0xF;                                                           \
  }                                                                                    \
  static unsigned long lone_##stcx(type* p, unsigned long val) {                       \
    unsigned long cr;                                                                  \
    __asm__ volatile(".machine push\n\t.machine power8\n\t" #stcx                      \
                     ". %1,0,%2\n\tmfcr %0"                                            \
                     "\n\t.machine pop"                                                \
                     : "=r"(cr)                                                        \
                     : "r"(val), "r"(p)                                                \
                     : "cr0", "memory");                                               \
    return (cr >> 28) & 0xF;                                                           \
  }

PAIR(lbarx, stbcx, unsigned char)
PAIR(lharx, sthcx, unsigned short)
PAIR(lwarx, stwcx, unsigned int)
PAIR(ldarx, stdcx, unsigned long)

static void widths(void) {
  unsigned long old, cr;
  unsigned char* b = (unsigned char*)cell;
  unsigned short* h = (unsigned short*)(b + 16);
  unsigned int* w = (unsigned int*)(b + 32);
  unsigned long* d = (unsigned long*)(b + 48);
  *b = 0x5A;
  *h = 0x8001;
  *w = 0x80000001;
  *d = 0x8000000000000001ul;

  cr = pair_lbarx(b, 0x1A5, &old);
  show("lbarx old", old);
  show("stbcx. cr0", cr);
  show("byte", *b);
  cr = lone_stbcx(b, 0x77);
  show("stbcx. alone cr0", cr);
  show("byte after", *b);

  cr = pair_lharx(h, 0x1FEDC, &old);
  show("lharx old", old);
  show("sthcx. cr0", cr);
  show("half", *h);
  cr = lone_sthcx(h, 0x7777);
  show("sthcx. alone cr0", cr);
  show("half after", *h);

  cr = pair_lwarx(w, 0x123456789ul, &old);
  show("lwarx old", old);
  show("stwcx. cr0", cr);
  show("word", *w);
  cr = lone_stwcx(w, 0x77777777);
  show("stwcx. alone cr0", cr);
  show("word after", *w);

  cr = pair_ldarx(d, 0xFEDCBA9876543210ul, &old);
  show("ldarx old", old);
  show("stdcx. cr0", cr);
  show("double", *d);
  cr = lone_stdcx(d, 0);
  show("stdcx. alone cr0", cr);
  show("double after", *d);
}

static void quadword(void) {
  /* lqarx loads an even/odd register pair; a store-conditional without a
   * reservation fails. (The lqarx/stqcx. pair itself is checked by the unit
   * tests: the qemu-user release used as the reference here fails every
   * stqcx., so it cannot vouch for that case.) */
  register unsigned long r10 __asm__("r10");
  register unsigned long r11 __asm__("r11");
  unsigned long* q = &cell[4];
  unsigned long cr;
  q[0] = 0x0102030405060708ul;
  q[1] = 0x1112131415161718ul;
  r10 = 0;
  r11 = 0;
  __asm__ volatile(".machine push\n\t.machine power8\n\tlqarx 10,0,%2\n\t.machine pop"
                   : "+r"(r10), "+r"(r11)
                   : "r"(q)
                   : "memory");
  unsigned long loaded_xor = r10 ^ r11, loaded_and = r10 & r11;
  /* Take the reservation away with another pair on the same block. */
  unsigned long* d = &cell[5];
  unsigned long t;
  __asm__ volatile("ldarx %0,0,%1\n\tstdcx. %0,0,%1" : "=&r"(t) : "r"(d) : "cr0", "memory");
  r10 = 0xAAAAAAAAAAAAAAAAul;
  r11 = 0x5555555555555555ul;
  __asm__ volatile(".machine push\n\t.machine power8\n\tstqcx. 10,0,%1\n\tmfcr %0\n\t.machine pop"
                   : "=r"(cr)
                   : "r"(q), "r"(r10), "r"(r11)
                   : "cr0", "memory");
  show("lqarx xor", loaded_xor);
  show("lqarx and", loaded_and);
  show("stqcx. alone cr0", (cr >> 28) & 0xF);
  show("quad xor", q[0] ^ q[1]);
}

static void summary_overflow(void) {
  /* XER[SO] is copied into CR0 by a store-conditional, success or not. */
  unsigned int* w = (unsigned int*)&cell[6];
  unsigned long cr, one = 1;
  *w = 5;
  __asm__ volatile(
      "lis 0,0x8000\n\tmtxer 0\n\tlwarx 0,0,%1\n\tstwcx. %2,0,%1\n\tmfcr %0\n\t"
      "li 0,0\n\tmtxer 0"
      : "=r"(cr)
      : "r"(w), "r"(one)
      : "r0", "cr0", "xer", "memory");
  show("stwcx. with SO cr0", (cr >> 28) & 0xF);
  __asm__ volatile("lis 0,0x8000\n\tmtxer 0\n\tstwcx. %2,0,%1\n\tmfcr %0\n\tli 0,0\n\tmtxer 0"
                   : "=r"(cr)
                   : "r"(w), "r"(one)
                   : "r0", "cr0", "xer", "memory");
  show("stwcx. alone with SO cr0", (cr >> 28) & 0xF);
}

static void atomic_add(void) {
  unsigned long* counter = &cell[7];
  unsigned long retries = 0;
  *counter = 0;
  for (int i = 0; i < 1000; i++) {
    unsigned long t, tries = 0;
    __asm__ volatile(
        "1:\tldarx %0,0,%2\n\taddi %0,%0,3\n\taddi %1,%1,1\n\tstdcx. %0,0,%2\n\tbne- 1b"
        : "=&b"(t), "+r"(tries)
        : "r"(counter)
        : "cr0", "memory");
    retries += tries - 1;
  }
  show("atomic sum", *counter);
  show("atomic retries", retries);
}

static void synchronisation(void) {
  __asm__ volatile("sync" ::: "memory");
  __asm__ volatile("lwsync" ::: "memory");
  __asm__ volatile("isync" ::: "memory");
  __asm__ volatile("eieio" ::: "memory");
  __asm__ volatile("sync 0" ::: "memory");
  __asm__ volatile("sync 1" ::: "memory");
  put_str("sync isync lwsync eieio ok\n");
}

int main(void) {
  widths();
  quadword();
  summary_overflow();
  atomic_add();
  synchronisation();
  put_str("done\n");
  return 0;
}

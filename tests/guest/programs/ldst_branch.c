/* Loads and stores of every width and form (D, DS, X, update, algebraic,
 * byte-reversed), unaligned and page-crossing accesses, load and store of
 * quadwords, and the branch forms (b, bl, bc with BO/BI, bdnz/bdz, bclr,
 * bcctr, with and without link). Data is written and read back through C's
 * own view of memory, so the output is the same in both byte orders. */
#include "qrt.h"

/* Issues loads, stores and branches through inline assembly and prints what each one returned,
   stored or counted. The memory tests place data with C stores and read it with an instruction, or
   the reverse, in separate parts of area and page. The branch tests turn control flow into a
   number, such as an iteration count, a bit mask or an address difference, so that a wrong path
   changes the output. Each group sets up its own data, and show() prints every result, so the
   order of calls in main fixes only the order of the lines. */
static unsigned long area[64] __attribute__((aligned(128)));
/* Two 4 KB pages with the boundary at offset 4096, which the accesses in crossing() straddle. */
static unsigned char page[8192] __attribute__((aligned(4096)));

static void show(const char* name, unsigned long v) {
  put_str(name);
  put_char('=');
  put_hex(v);
  put_char('\n');
}

/* The "b" constraint keeps the pointer out of r0, which as a base register reads as the constant
   0. The memory clobber makes the compiler finish earlier C stores before the load. */
#define LOAD_D(name, insn, ptr)                                         \
  do {                                                                  \
    unsigned long v;                                                    \
    __asm__ volatile(insn " %0,0(%1)" : "=r"(v) : "b"(ptr) : "memory"); \
    show(name, v);                                                      \
  } while (0)
#define LOAD_X(name, insn, base, idx)                                              \
  do {                                                                             \
    unsigned long v;                                                               \
    __asm__ volatile(insn " %0,%1,%2" : "=r"(v) : "b"(base), "r"(idx) : "memory"); \
    show(name, v);                                                                 \
  } while (0)
/* Passes the full 64-bit value; the instruction picks the low bytes it needs. */
#define STORE_X(insn, val, base, idx) \
  __asm__ volatile(insn " %0,%1,%2" : : "r"(val), "b"(base), "r"(idx) : "memory")

/* The halfword, word and doubleword have their top bit set, so zero and sign extension give
   different results. */
static void loads(void) {
  unsigned char* b = (unsigned char*)area;
  *(unsigned short*)(b + 0) = 0x8001;
  *(unsigned int*)(b + 4) = 0x80010203;
  *(unsigned long*)(b + 8) = 0x8001020304050607ul;
  *(unsigned char*)(b + 16) = 0xF3;
  LOAD_D("lbz", "lbz", b + 16);
  LOAD_D("lhz", "lhz", b);
  /* Sign-extends: 0x8001 becomes 0xFFFFFFFFFFFF8001, where lhz above leaves 0x8001. */
  LOAD_D("lha", "lha", b);
  LOAD_D("lwz", "lwz", b + 4);
  LOAD_D("lwa", "lwa", b + 4);
  LOAD_D("ld", "ld", b + 8);
  LOAD_X("lbzx", "lbzx", b, 16);
  LOAD_X("lhzx", "lhzx", b, 0);
  LOAD_X("lhax", "lhax", b, 0);
  LOAD_X("lwzx", "lwzx", b, 4);
  LOAD_X("lwax", "lwax", b, 4);
  LOAD_X("ldx", "ldx", b, 8);
  /* The reversed loads zero-extend: 0x8001 reads as 0x0180 and 0x80010203 as 0x03020180. */
  LOAD_X("lhbrx", "lhbrx", b, 0);
  LOAD_X("lwbrx", "lwbrx", b, 4);
  LOAD_X("ldbrx", "ldbrx", b, 8);

  /* Update forms: the value and how far RA moved. */
  unsigned char* p = b;
  unsigned long v;
  /* p is both input and output because the instruction writes the effective address back into RA.
     Making v an output as well gives it a register of its own, as the update forms need RT and RA
     to differ. */
  __asm__ volatile("lwzu %0,4(%1)" : "=r"(v), "+b"(p) : : "memory");
  show("lwzu", v);
  show("lwzu ra", (unsigned long)(p - b));
  p = b;
  __asm__ volatile("ldu %0,8(%1)" : "=r"(v), "+b"(p) : : "memory");
  show("ldu", v);
  show("ldu ra", (unsigned long)(p - b));
  p = b;
  /* With an index of 0 the address register keeps its value, and only the sign-extended halfword
     is of interest. */
  __asm__ volatile("lhaux %0,%1,%2" : "=r"(v), "+b"(p) : "r"(0l) : "memory");
  show("lhaux", v);
  /* Starts 12 bytes in, so the displacement of 4 reaches the byte at offset 16 and RA ends up 16
     past b. */
  p = b + 12;
  __asm__ volatile("lbzu %0,4(%1)" : "=r"(v), "+b"(p) : : "memory");
  show("lbzu", v);
  show("lbzu ra", (unsigned long)(p - b));
}

static void stores(void) {
  /* Offset 128 keeps clear of the data used by loads() and of the quadwords at area[32]. */
  unsigned char* b = (unsigned char*)area + 128;
  unsigned long x = 0x1122334455667788ul;
  memset(b, 0, 64);
  __asm__ volatile("stb %0,0(%1)" : : "r"(x), "b"(b) : "memory");
  __asm__ volatile("sth %0,2(%1)" : : "r"(x), "b"(b) : "memory");
  __asm__ volatile("stw %0,4(%1)" : : "r"(x), "b"(b) : "memory");
  __asm__ volatile("std %0,8(%1)" : : "r"(x), "b"(b) : "memory");
  /* Reversed stores take the low bytes of x and swap them: sthbrx leaves 0x8877 and stwbrx
     0x88776655 when read back natively. */
  STORE_X("sthbrx", x, b, 16);
  STORE_X("stwbrx", x, b, 20);
  STORE_X("stdbrx", x, b, 24);
  STORE_X("stbx", x, b, 32);
  STORE_X("sthx", x, b, 34);
  STORE_X("stwx", x, b, 36);
  STORE_X("stdx", x, b, 40);
  show("stb", b[0]);
  show("sth", *(unsigned short*)(b + 2));
  show("stw", *(unsigned int*)(b + 4));
  show("std", *(unsigned long*)(b + 8));
  show("sthbrx", *(unsigned short*)(b + 16));
  show("stwbrx", *(unsigned int*)(b + 20));
  show("stdbrx", *(unsigned long*)(b + 24));
  show("stbx", b[32]);
  show("sthx", *(unsigned short*)(b + 34));
  show("stwx", *(unsigned int*)(b + 36));
  show("stdx", *(unsigned long*)(b + 40));
  unsigned char* p = b + 48;
  /* Stores at b + 52 and leaves that address in p, so the distance printed is 52. */
  __asm__ volatile("stwu %1,4(%0)" : "+b"(p) : "r"(x) : "memory");
  show("stwu ra", (unsigned long)(p - b));
  show("stwu", *(unsigned int*)(b + 52));
  p = b + 48;
  __asm__ volatile("stdux %1,%0,%2" : "+b"(p) : "r"(x), "r"(8l) : "memory");
  show("stdux ra", (unsigned long)(p - b));
  show("stdux", *(unsigned long*)(b + 56));
}

static void crossing(void) {
  /* Word and doubleword accesses across a 4 KB page and unaligned. */
  unsigned long d = 0x0123456789ABCDEFul;
  unsigned int w = 0xDEADBEEF;
  memcpy(page + 4094, &w, 4);
  memcpy(page + 4092, &d, 8);
  unsigned long v;
  unsigned char* p = page + 4094;
  /* Bytes 4094 to 4097, two on each side of the boundary. memcpy is used because C does not allow
     a misaligned access through a cast pointer. */
  memcpy(page + 4094, &w, 4);
  __asm__ volatile("lwz %0,0(%1)" : "=r"(v) : "b"(p) : "memory");
  show("lwz cross", v);
  p = page + 4092;
  /* Overlaps the word above, so it has to follow the lwz that reads it. */
  memcpy(page + 4092, &d, 8);
  __asm__ volatile("ld %0,0(%1)" : "=r"(v) : "b"(p) : "memory");
  show("ld cross", v);
  p = page + 4093;
  /* Three bytes land before the boundary and five after it. */
  __asm__ volatile("std %0,0(%1)" : : "r"(0xA1B2C3D4E5F60718ul), "b"(p) : "memory");
  unsigned long back;
  memcpy(&back, page + 4093, 8);
  show("std cross", back);
  p = page + 4095;
  __asm__ volatile("sth %0,0(%1)" : : "r"(0xBEEFul), "b"(p) : "memory");
  unsigned short h;
  memcpy(&h, page + 4095, 2);
  show("sth cross", h);
  p = page + 13;
  memcpy(page + 13, &d, 8);
  /* The literal 0 as first operand means no base, so the address is p alone. Offset 13 is
     misaligned but stays within the first page. */
  __asm__ volatile("ldx %0,0,%1" : "=r"(v) : "r"(p) : "memory");
  show("ldx unaligned", v);
}

static void quadword(void) {
  /* lq/stq need an even register pair; the pair order in memory follows
   * the byte order, so the test reads back what it wrote. */
  register unsigned long hi __asm__("r10");
  /* Pinned to r10 and r11 because the templates name register 10 and the instruction uses the next
     one implicitly. */
  register unsigned long lo __asm__("r11");
  unsigned long* q = &area[32];
  q[0] = 0x1111111122222222ul;
  q[1] = 0x3333333344444444ul;
  __asm__ volatile(".machine push\n\t.machine power8\n\tlq 10,0(%2)\n\t.machine pop"
                   : "=r"(hi), "=r"(lo)
                   : "b"(q)
                   : "memory");
  /* XOR and AND do not depend on which half is in which register, so the result is the same for
     either pair order: 0x2222222266666666 and 0x1111111100000000 here. */
  show("lq sum", hi ^ lo);
  show("lq and", hi & lo);
  hi = 0xAAAAAAAA00000001ul;
  lo = 0x55555555000000FEul;
  __asm__ volatile(".machine push\n\t.machine power8\n\tstq 10,16(%2)\n\t.machine pop"
                   :
                   : "r"(hi), "r"(lo), "b"(q)
                   : "memory");
  show("stq sum", q[2] ^ q[3]);
  show("stq and", q[2] & q[3]);
}

/* ----- branches ----- */

static long __attribute__((noinline)) leaf(long x) { return x * 3 + 1; }
/* Differs from leaf so that calling the wrong one changes the sum; noinline keeps both as real
   functions with their own return. */
static long __attribute__((noinline)) other(long x) { return x - 7; }

static void branches(void) {
  long n = 0;
  /* bdnz: 17 iterations. */
  __asm__ volatile("mtctr %1\n1:\taddi %0,%0,1\n\tbdnz 1b" : "+r"(n) : "r"(17l) : "ctr");
  show("bdnz count", (unsigned long)n);
  /* bdz exits when the decremented CTR reaches zero. */
  n = 0;
  /* Five additions: the fifth bdz brings CTR to 0 and leaves the loop. */
  __asm__ volatile("mtctr %1\n1:\taddi %0,%0,1\n\tbdz 2f\n\tb 1b\n2:" : "+r"(n) : "r"(5l) : "ctr");
  show("bdz count", (unsigned long)n);
  /* bdnzt/bdnzf with a CR condition (BO with both CTR and CR). */
  n = 0;
  /* Loops while CTR is non-zero and CR0's EQ bit (bit 2) is clear. Comparing 9 with 0 leaves EQ
     clear, so CTR alone ends the loop and the count is 9. */
  __asm__ volatile("mtctr %1\n\tcmpdi 0,%1,0\n1:\taddi %0,%0,1\n\tbdnzf 2,1b"
                   : "+r"(n)
                   : "r"(9l)
                   : "ctr", "cr0");
  show("bdnzf count", (unsigned long)n);
  /* Conditional branches on each CR0 bit. */
  static const long pairs[][2] = {{1, 2}, {2, 1}, {3, 3}, {-1, 1}};
  for (unsigned i = 0; i < 4; i++) {
    unsigned long mask = 0;
    /* A taken branch skips its ori, so a set bit means not taken. For 1 and 2, bgt, beq and bge
       fall through, giving 2 + 4 + 16 = 0x16; 3 and 3 give 1 + 2 + 8 = 0xb. */
    __asm__ volatile(
        "cmpd 0,%1,%2\n\t"
        "blt 1f\n\tori %0,%0,1\n1:\t"
        "bgt 2f\n\tori %0,%0,2\n2:\t"
        "beq 3f\n\tori %0,%0,4\n3:\t"
        "bne 4f\n\tori %0,%0,8\n4:\t"
        "bge 5f\n\tori %0,%0,16\n5:\t"
        "ble 6f\n\tori %0,%0,32\n6:"
        : "+r"(mask)
        : "r"(pairs[i][0]), "r"(pairs[i][1])
        : "cr0");
    show("bc mask", mask);
  }
  /* Unsigned compare branch. */
  unsigned long u = 0;
  /* All ones is the largest unsigned value, so the branch is taken and u is 2; a signed compare
     would see -1 and give 1. */
  __asm__ volatile("cmpld 0,%1,%2\n\tbgt 1f\n\tli %0,1\n\tb 2f\n1:\tli %0,2\n2:"
                   : "=r"(u)
                   : "r"(~0ul), "r"(1ul)
                   : "cr0");
  show("bgt unsigned", u);
  /* bl / mflr: the distance between two labels. */
  unsigned long d;
  /* Each bl leaves the address of the next instruction in LR. Between the two lie one mflr and one
     bl, so the distance is 8. */
  __asm__ volatile("bl 1f\n1:\tmflr %0\n\tbl 2f\n\tnop\n2:\tmflr 0\n\tsubf %0,%0,0"
                   : "=r"(d)
                   :
                   : "lr", "r0");
  show("bl distance", d);
  /* bcl 20,31 (the PC-relative idiom). */
  __asm__ volatile("bcl 20,31,1f\n1:\tmflr %0\n\tbcl 20,31,2f\n2:\tmflr 0\n\tsubf %0,%0,0"
                   : "=r"(d)
                   :
                   : "lr", "r0");
  show("bcl distance", d);
  /* Indirect calls through CTR (bctrl) and returns through LR (blr). */
  long (*fns[2])(long) = {leaf, other};
  long acc = 0;
  /* Even i calls leaf (1 + 7 + 13) and odd i calls other (-6 - 4 - 2), so the sum is 9. */
  for (int i = 0; i < 6; i++) acc += fns[i & 1](i);
  show("indirect", (unsigned long)acc);
  /* bcctr without link: a computed jump. */
  unsigned long r;
  /* Adds 24 to the address of label 1, six instructions on, which is the last addi. The jump skips
     the addition of 100, leaving 1 + 10 = 11. Changing the instruction count means changing the
     24. The "b" constraint matters because addi reads r0 as 0. */
  __asm__ volatile(
      "bl 1f\n1:\tmflr %0\n\taddi %0,%0,24\n\tmtctr %0\n\tli %0,1\n\tbctr\n"
      "\taddi %0,%0,100\n\taddi %0,%0,10"
      : "=&b"(r)
      :
      : "lr", "ctr");
  show("bctr", r);
  /* Conditional return: beqlr taken and not taken. */
  unsigned long t1 = 0, t2 = 0;
  /* The operand is 0, so beqlr returns to the instruction after the bl, which loads 5. */
  __asm__ volatile("bl 1f\n\tli %0,5\n\tb 2f\n1:\tcmpdi 0,%1,0\n\tbeqlr\n\tli %0,9\n\tblr\n2:"
                   : "=&r"(t1)
                   : "r"(0l)
                   : "lr", "cr0");
  /* The operand is 1, so beqlr falls through, 9 replaces 7 and blr returns; had it been taken, 7
     would remain. */
  __asm__ volatile("bl 1f\n\tb 2f\n1:\tcmpdi 0,%1,0\n\tli %0,7\n\tbeqlr\n\tli %0,9\n\tblr\n2:"
                   : "=&r"(t2)
                   : "r"(1l)
                   : "lr", "cr0");
  show("beqlr taken", t1);
  show("beqlr not taken", t2);
}

int main(void) {
  loads();
  stores();
  crossing();
  quadword();
  branches();
  put_str("done\n");
  return 0;
}

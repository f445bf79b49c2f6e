/* Moves between GPRs and VSRs (FPR and VR halves) and the VSX logical,
 * merge, permute, shift, splat, extract/insert and byte-reverse operations.
 * Registers are set and read with mtvsrdd/mfvsrd/mfvsrld, which work on
 * big-endian element numbers in both byte orders, so the output does not
 * depend on the byte order. */
#include "qrt.h"

/* Loads known values into VSRs, executes one operation or a short sequence and prints the result.
   logical and permutes go through OP3, which sets the two sources and the old target afresh each
   time, so their cases do not depend on one another. moves uses its own assembly because there the
   transfers themselves are under test. */
typedef unsigned long u64;

static void show(const char* name, u64 hi, u64 lo) {
  put_str(name);
  put_char(' ');
  put_hex(hi);
  put_char(' ');
  put_hex(lo);
  put_char('\n');
}

/* A, B and T have high nibbles 0, F and 2, and the low nibble is the byte's position. A permuted
   byte therefore names its origin: 0x25 is byte 5 of the old target. */
static const u64 A_HI = 0x0001020304050607ul, A_LO = 0x08090A0B0C0D0E0Ful;
static const u64 B_HI = 0xF0F1F2F3F4F5F6F7ul, B_LO = 0xF8F9FAFBFCFDFEFFul;
static const u64 T_HI = 0x2021222324252627ul, T_LO = 0x28292A2B2C2D2E2Ful;

/* One operation with A in vs33, B in vs2, the old target in vs60. */
#define OP3(text, name)                                                             \
  do {                                                                              \
    u64 hi, lo;                                                                     \
    asm volatile("mtvsrdd 33,%2,%3\n\tmtvsrdd 2,%4,%5\n\tmtvsrdd 60,%6,%7\n\t" text \
                 "\n\t"                                                             \
                 "mfvsrd %0,60\n\tmfvsrld %1,60"                                    \
                 : "=&r"(hi), "=&r"(lo)                                             \
                 : "r"(A_HI), "r"(A_LO), "r"(B_HI), "r"(B_LO), "r"(T_HI), "r"(T_LO) \
                 : "vs33", "vs2", "vs60");                                          \
    show(name, hi, lo);                                                             \
  } while (0)

static void logical(void) {
  OP3("xxland 60,33,2", "xxland");
  OP3("xxlandc 60,33,2", "xxlandc");
  OP3("xxlnor 60,33,2", "xxlnor");
  OP3("xxlor 60,33,2", "xxlor");
  OP3("xxlor 60,33,33", "xxlor copy");
  OP3("xxlxor 60,33,2", "xxlxor");
  OP3("xxlxor 60,2,2", "xxlxor clear");
  OP3("xxleqv 60,33,2", "xxleqv");
  OP3("xxlnand 60,33,2", "xxlnand");
  OP3("xxlorc 60,33,2", "xxlorc");
  /* The old target is the mask and is overwritten by the result. A 1 bit takes B and a 0 bit takes
     A. */
  OP3("xxsel 60,33,2,60", "xxsel");
}

static void permutes(void) {
  OP3("xxmrghw 60,33,2", "xxmrghw");
  OP3("xxmrglw 60,33,2", "xxmrglw");
  OP3("xxpermdi 60,33,2,0", "xxpermdi 0");
  OP3("xxpermdi 60,33,2,2", "xxpermdi 2");
  /* Selector 2 takes doubleword 1 of the first source and doubleword 0 of the second; with one
     register as both, the halves swap. */
  OP3("xxpermdi 60,60,60,2", "xxpermdi swap");
  OP3("xxsldwi 60,33,2,0", "xxsldwi 0");
  OP3("xxsldwi 60,33,2,2", "xxsldwi 2");
  OP3("xxspltw 60,2,0", "xxspltw 0");
  OP3("xxspltw 60,2,3", "xxspltw 3");
  OP3("xxspltib 60,165", "xxspltib vr");
  OP3("xxspltib 8,255\n\txxlor 60,8,8", "xxspltib fpr");
  /* The selectors' low five bits index A followed by the old target. 0xF0 gives 16, so this picks
     target bytes, while xxpermr counts from the other end, 31 - 16 = 15, and picks A reversed. */
  OP3("xxperm 60,33,2", "xxperm high selectors");
  OP3("xxpermr 60,33,2", "xxpermr high selectors");
  OP3("xxperm 60,2,33", "xxperm low selectors");
  OP3("xxpermr 60,2,33", "xxpermr low selectors");
  OP3("xxextractuw 60,2,0", "xxextractuw 0");
  /* Bytes 5 to 8 of B land in the low word of doubleword 0 with the rest zero: 00000000F5F6F7F8. */
  OP3("xxextractuw 60,2,5", "xxextractuw 5");
  OP3("xxextractuw 60,2,12", "xxextractuw 12");
  OP3("xxinsertw 60,33,0", "xxinsertw 0");
  /* Word 1 of A, 04050607, replaces bytes 7 to 10 and the other target bytes survive. Offset 12 is
     the last at which four bytes fit. */
  OP3("xxinsertw 60,33,7", "xxinsertw 7");
  OP3("xxinsertw 60,33,12", "xxinsertw 12");
  OP3("xxbrh 60,33", "xxbrh");
  OP3("xxbrw 60,33", "xxbrw");
  OP3("xxbrd 60,33", "xxbrd");
  OP3("xxbrq 60,33", "xxbrq");
  OP3("xxbrq 60,60", "xxbrq in place");
}

static void moves(void) {
  /* The upper half of n is zero, so the ones in the mtvsrwa result, 0xFFFFFFFFFFFF8000, can come
     only from sign extension. */
  u64 g = 0x0123456789ABCDEFul, h = 0xFEDCBA9876543210ul, n = 0x00000000FFFF8000ul;
  u64 r0, r1, r2, r3, r4, r5, r6;
  /* Results are written while later instructions still need the inputs, so the outputs are
     early-clobber to keep them in separate registers. */
  asm volatile(
      "mtvsrd 5,%7\n\t"  /* FPR half */
      "mtvsrd 37,%8\n\t" /* VR half */
      "mfvsrd %0,5\n\t"
      "mfvsrd %1,37\n\t"
      "mtvsrwa 6,%9\n\t"
      "mfvsrd %2,6\n\t"
      "mtvsrwz 38,%8\n\t"
      "mfvsrd %3,38\n\t"
      "mfvsrwz %4,37\n\t"
      "mtvsrdd 39,%7,%8\n\t"
      "mfvsrld %5,39\n\t"
      "mtvsrws 7,%8\n\t"
      "mfvsrld %6,7"
      : "=&r"(r0), "=&r"(r1), "=&r"(r2), "=&r"(r3), "=&r"(r4), "=&r"(r5), "=&r"(r6)
      : "r"(g), "r"(h), "r"(n)
      : "vs5", "vs37", "vs6", "vs38", "vs39", "vs7");
  put_kv_hex("mtvsrd/mfvsrd fpr", r0);
  put_kv_hex("mtvsrd/mfvsrd vr", r1);
  put_kv_hex("mtvsrwa", r2);
  put_kv_hex("mtvsrwz", r3);
  put_kv_hex("mfvsrwz", r4);
  put_kv_hex("mtvsrdd/mfvsrld", r5);
  /* The low word of h is copied to all four words, so doubleword 1 reads 0x7654321076543210. */
  put_kv_hex("mtvsrws/mfvsrld", r6);

  /* mtvsrdd with RA = 0 puts 0 in doubleword 0; mtvsrd clears doubleword 1. */
  u64 hi, lo;
  asm volatile("mtvsrdd 40,0,%2\n\tmfvsrd %0,40\n\tmfvsrld %1,40"
               : "=&r"(hi), "=&r"(lo)
               : "r"(h)
               : "vs40");
  show("mtvsrdd ra0", hi, lo);
  /* Both halves start as h, so reading g back from doubleword 0 proves that mtvsrd replaced it. */
  asm volatile("mtvsrdd 41,%2,%2\n\tmtvsrd 41,%3\n\tmfvsrd %0,41\n\tmfvsrld %1,41"
               : "=&r"(hi), "=&r"(lo)
               : "r"(h), "r"(g)
               : "vs41");
  put_kv_hex("mtvsrd dw0", hi);
}

int main(void) {
  logical();
  permutes();
  moves();
  return 0;
}

/* xxpermdi and xxsldwi with odd immediates (DM or SHW bit 23 set): the
 * doubleword merges xxmrghd/xxmrgld and the one- and three-word shifts.
 * Registers are set and read with mtvsrdd/mfvsrd/mfvsrld, so the output
 * does not depend on the byte order. */
#include "qrt.h"

typedef unsigned long u64;

static const u64 A_HI = 0x0001020304050607ul, A_LO = 0x08090A0B0C0D0E0Ful;
static const u64 B_HI = 0xF0F1F2F3F4F5F6F7ul, B_LO = 0xF8F9FAFBFCFDFEFFul;

#define OP(text, name)                                          \
  do {                                                          \
    u64 hi, lo;                                                 \
    asm volatile("mtvsrdd 33,%2,%3\n\tmtvsrdd 2,%4,%5\n\t" text \
                 "\n\t"                                         \
                 "mfvsrd %0,60\n\tmfvsrld %1,60"                \
                 : "=&r"(hi), "=&r"(lo)                         \
                 : "r"(A_HI), "r"(A_LO), "r"(B_HI), "r"(B_LO)   \
                 : "vs33", "vs2", "vs60");                      \
    put_str(name);                                              \
    put_char(' ');                                              \
    put_hex(hi);                                                \
    put_char(' ');                                              \
    put_hex(lo);                                                \
    put_char('\n');                                             \
  } while (0)

int main(void) {
  OP("xxpermdi 60,33,2,1", "xxpermdi 1");
  OP("xxpermdi 60,33,2,3", "xxpermdi 3");
  OP("xxpermdi 60,2,33,3", "xxpermdi 3 swapped sources");
  OP("xxsldwi 60,33,2,1", "xxsldwi 1");
  OP("xxsldwi 60,33,2,3", "xxsldwi 3");
  OP("xxsldwi 60,2,2,3", "xxsldwi 3 one source");
  return 0;
}

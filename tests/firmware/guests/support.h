/* The support instruction for the firmware guests: the code in GPR3, the
 * arguments in GPR4 to GPR10, the result in GPR3. */
#ifndef SUPPORT_H
#define SUPPORT_H
#include "qrt.h"

static __attribute__((noinline, unused)) long support7(long code, long a4, long a5, long a6,
                                                       long a7, long a8, long a9, long a10) {
  register long r3 __asm__("r3") = code;
  register long r4 __asm__("r4") = a4;
  register long r5 __asm__("r5") = a5;
  register long r6 __asm__("r6") = a6;
  register long r7 __asm__("r7") = a7;
  register long r8 __asm__("r8") = a8;
  register long r9 __asm__("r9") = a9;
  register long r10 __asm__("r10") = a10;
  __asm__ __volatile__(".long 0x000006B0"
                       : "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8), "+r"(r9),
                         "+r"(r10)
                       :
                       : "memory");
  return r3;
}

static __attribute__((unused)) long support(long code, long a4, long a5, long a6, long a7) {
  return support7(code, a4, a5, a6, a7, 0, 0, 0);
}

/* "what -> result" on a line of its own. */
static __attribute__((unused)) void show(const char* what, long r) {
  put_str(what);
  put_str(" -> ");
  put_dec(r);
  put_char('\n');
  flush();
}
#endif

/* A support call that cannot complete here (the checkpoint code): the run
 * stops at it with a message, and a resumed run stops there again instead of
 * spinning or going on. */
#include "qrt.h"

static __attribute__((noinline)) long support(long code) {
  register long r3 __asm__("r3") = code;
  __asm__ __volatile__(".long 0x000006B0" : "+r"(r3) : : "r4", "r5", "r6", "memory");
  return r3;
}

int main(void) {
  put_str("before\n");
  flush();
  support(20);
  put_str("after\n");
  flush();
  return 0;
}

/* Support calls: codes with and without handlers, then the stop code. */
#include "qrt.h"

static __attribute__((noinline)) long support(long code, long a) {
  register long r3 __asm__("r3") = code;
  register long r4 __asm__("r4") = a;
  __asm__ __volatile__(".long 0x000006B0" : "+r"(r3), "+r"(r4) : : "r5", "r6", "memory");
  return r3;
}

static void show(const char* what, long r) {
  put_str(what);
  put_str(" -> ");
  put_dec(r);
  put_char('\n');
  flush();
}

int main(void) {
  show("code 32 (zero)", support(32, 0));
  show("code 25 (nothing)", support(25, 0));
  show("code 102 (reads GPR4)", support(102, 7));
  show("code 230 (no claimant)", support(230, 0));
  show("code 126 (halt)", support(126, 0));
  show("code 169 (idle skip off)", support(169, 0));
  flush();
  support(31, 0); /* stop: the run ends here */
  put_str("after stop\n");
  return 0;
}

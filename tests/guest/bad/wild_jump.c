/* Branches to an address far outside the machine's memory. */
#include "qrt.h"

int main(void) {
  put_str("before the jump\n");
  flush();
  __asm__ __volatile__(
      "lis 9,0x7fff\n\t"
      "sldi 9,9,16\n\t"
      "mtctr 9\n\t"
      "bctr" ::
          : "r9", "ctr");
  put_str("not reached\n");
  return 0;
}

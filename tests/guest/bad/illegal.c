/* Executes a word that is no instruction after printing a line. */
#include "qrt.h"

int main(void) {
  put_str("before the illegal word\n");
  flush();
  __asm__ __volatile__(".long 0x00000000");
  put_str("not reached\n");
  return 0;
}

/* Prints a greeting and a small computed result. */
#include "qrt.h"

static unsigned long fib(unsigned n) {
  unsigned long a = 0, b = 1;
  while (n--) {
    unsigned long t = a + b;
    a = b;
    b = t;
  }
  return a;
}

int main(void) {
  put_str("Hello from a PowerPC guest!\n");
  put_str("fib(90)=");
  put_udec(fib(90));
  put_char('\n');
  return 0;
}

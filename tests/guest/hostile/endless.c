/* Says it has started, then computes for ever: only a signal ends it. */
#include "qrt.h"

int main(void) {
  put_str("started\n");
  flush();
  volatile unsigned long n = 0;
  for (;;) n++;
  return 0;
}

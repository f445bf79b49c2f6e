/* Says it waits, then reads its standard input, which stays silent. */
#include "qrt.h"

int main(void) {
  char line[16];
  put_str("reading\n");
  flush();
  long n = q_syscall3(3, 0, line, sizeof line);
  put_str("read returned\n");
  flush();
  return (int)n;
}

/* Linked with a shared library that is not where the dynamic linker looks:
   the linker ends the program with its own message and status 127. */
#include <stdio.h>

int gone(void);

int main(void) {
  printf("%d\n", gone());
  return 0;
}

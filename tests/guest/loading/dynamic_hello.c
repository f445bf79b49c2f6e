/* A dynamically linked program: it runs in its dynamic linker. */
#include <stdio.h>

int main(void) {
  puts("a dynamically linked program ran");
  return 0;
}

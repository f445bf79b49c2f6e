/* A dynamically linked program: little-endian, it runs in its dynamic
   linker; big-endian, a standalone run refuses it at load. */
#include <stdio.h>

int main(void) {
  puts("a dynamically linked program ran");
  return 0;
}

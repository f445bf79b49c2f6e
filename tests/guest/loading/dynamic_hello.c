/* A dynamically linked program: a standalone run refuses it at load. */
#include <stdio.h>

int main(void) {
  puts("a dynamically linked program ran");
  return 0;
}

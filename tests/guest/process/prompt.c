/* An interactive program: a prompt without a newline through the C
 * library's standard output, then a line read from standard input. */
#include <stdio.h>

int main(void) {
  char line[64];
  printf("Name: ");
  if (!fgets(line, sizeof line, stdin)) return 1;
  printf("hello %s", line);
  return 0;
}

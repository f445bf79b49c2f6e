/* The environment and the auxiliary vector the C library reads: the
 * variables the runner passes reach getenv and environ, and the vector holds
 * a page size, random bytes, the processor's capabilities, a platform name
 * and the program's file name. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  (void)argc;
  const char* home = getenv("HOME");
  const char* mine = getenv("QUENDALOR_TEST_VALUE");
  printf("HOME=%s\n", home ? home : "(unset)");
  printf("QUENDALOR_TEST_VALUE=%s\n", mine ? mine : "(unset)");
  int path = 0;
  for (char** e = environ; *e; e++) path += strncmp(*e, "PATH=", 5) == 0;
  printf("PATH in environ: %d\n", path);
  printf("setenv then getenv: %s\n", setenv("ADDED", "yes", 1) == 0 ? getenv("ADDED") : "failed");
  printf("AT_PAGESZ is a power of two: %d\n",
         getauxval(AT_PAGESZ) && (getauxval(AT_PAGESZ) & (getauxval(AT_PAGESZ) - 1)) == 0);
  printf("AT_RANDOM present: %d\n", getauxval(AT_RANDOM) != 0);
  printf("AT_HWCAP names a 64-bit processor: %d\n", (getauxval(AT_HWCAP) & 0x40000000) != 0);
  printf("AT_EXECFN is argv[0]: %d\n",
         getauxval(AT_EXECFN) && strcmp((const char*)getauxval(AT_EXECFN), argv[0]) == 0);
  return 0;
}

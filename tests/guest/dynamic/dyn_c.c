/* A dynamically linked C program: its arguments, the heap, formatted output
   from the shared C library, and a library it opens itself (dlopen), whose
   code is mapped while the program runs. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int by_value(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }

int main(int argc, char** argv) {
  printf("%d arguments\n", argc);
  for (int i = 1; i < argc; i++) printf("argument %d: %s\n", i, argv[i]);
  int values[] = {5, -3, 12, 0, 7};
  qsort(values, 5, sizeof values[0], by_value);
  for (int i = 0; i < 5; i++) printf("%d ", values[i]);
  printf("\n%.6f %e\n", 3.0 / 7.0, 1e300 * 7);
  char* text = malloc(1 << 20);
  memset(text, 'q', (1 << 20) - 1);
  text[(1 << 20) - 1] = 0;
  printf("a megabyte: %zu\n", strlen(text));
  free(text);
  void* m = dlopen("libm.so.6", RTLD_NOW);
  if (!m) {
    printf("dlopen: %s\n", dlerror());
    return 1;
  }
  /* exp, not a function that sets the rounding mode with the instructions
     of newer processors, which qemu-user's 32-bit processors refuse. */
  double (*exponential)(double) = (double (*)(double))dlsym(m, "exp");
  printf("exp(1) = %.12f\n", exponential ? exponential(1.0) : -1.0);
  dlclose(m);
  return 0;
}

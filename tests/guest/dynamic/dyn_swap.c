/* Opens two libraries in turn, each closed before the next is opened: their
   code is mapped where the last one's was unmapped, and each round must run
   the library it opened, not code kept from the one before. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  for (int round = 0; round < 4; round++) {
    void* library = dlopen(argv[1 + round % 2], RTLD_NOW);
    if (!library) {
      printf("%s\n", dlerror());
      return 1;
    }
    int (*value)(void) = (int (*)(void))dlsym(library, "value");
    int sum = 0;
    for (int i = 0; i < 1000; i++) sum += value();
    printf("round %d: %d\n", round, sum);
    dlclose(library);
  }
  return 0;
}

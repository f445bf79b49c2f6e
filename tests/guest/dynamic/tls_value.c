/* A library with thread-local variables, a constructor and a destructor. */
#include <stdio.h>
__thread int counter = 5;
static __thread char name[16] = "lib";
int bump(int by) { return counter += by; }
const char* lib_name(void) { return name; }
__attribute__((constructor)) static void hello(void) { printf("library constructor\n"); }
__attribute__((destructor)) static void bye(void) { printf("library destructor\n"); }

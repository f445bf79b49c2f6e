/* An XCOFF program that calls two of the emulated library functions. */
int printf(const char*, ...);
void* malloc(unsigned long);
int counter = 5;
static char buffer[64];
int main(void) {
  char* p = malloc(10);
  printf("%d %s\n", 42, "hi");
  buffer[0] = (char)counter;
  return counter + (p != 0) + buffer[1];
}

/* Two functions with line information (stabs) for the decode tables. */
int helper(int x) {
  int y = x * 3;
  return y + 1;
}

void _start(void) {
  int v = helper(4);
  for (;;) {
    v++;
  }
}

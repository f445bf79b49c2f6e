/* A 32-bit standalone program: its start only spins. */
void _start(void) {
  for (;;) {
  }
}

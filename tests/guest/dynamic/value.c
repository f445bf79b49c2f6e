/* Returns the build-time VALUE, which dyn_swap.c sums each round. */
int value(void) { return VALUE; }

/* Symbols of each kind a command may name: data, a function that sets up its
   TOC pointer (so that it has a local entry point past its global one), and
   an indirect function. */
int counter = 1;

static int twice(int x) { return 2 * x; }
static void* pick(void) { return (void*)twice; }
int chosen(int) __attribute__((ifunc("pick")));

int uses_toc(void) { return counter + chosen(1); }

void _start(void) {
  for (;;) counter += uses_toc();
}

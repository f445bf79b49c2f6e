/* A guest that keeps tag stacks in the simulator and reports its processes
 * the way a cooperating operating system does; the run script then shows the
 * process tree and the OS information the simulator kept. */
#include "support.h"

static char buf[128];
static char long_tag[101];

static void show_text(const char* what, long r, const char* text) {
  put_str(what);
  put_str(" -> ");
  put_dec(r);
  put_str(" '");
  put_str(text);
  put_str("'\n");
  flush();
}

static long push(long h, const char* tag) { return support(46, h, (long)tag, strlen(tag), 0); }

int main(void) {
  /* Tag stacks: a named and an unnamed stack, pushes, the top, pops down to
   * empty, handle reuse, and handles that name no stack. */
  long a = support(43, (long)"phase-stack", 11, 0, 0);
  long b = support(43, 0, 0, 0, 0);
  show("new named", a);
  show("new unnamed", b);
  show("last handle", support(49, 0, 0, 0, 0));
  show("push init", push(a, "init"));
  show("push run", push(a, "run"));
  for (int i = 0; i < 100; i++) long_tag[i] = 'a' + i % 26;
  show("push long", push(a, long_tag));
  show("depth", support(59, a, 0, 0, 0));
  show_text("top", support(48, a, (long)buf, sizeof buf, 0), buf);
  show("top length", strlen(buf));
  show_text("pop", support(47, a, (long)buf, sizeof buf, 0), buf);
  show_text("pop into 3 bytes", support(47, a, (long)buf, 3, 0), buf);
  show_text("pop last", support(47, a, (long)buf, sizeof buf, 0), buf);
  show("pop empty", support(47, a, (long)buf, sizeof buf, 0));
  show("delete", support(44, a, 0, 0, 0));
  show("last handle after delete", support(49, 0, 0, 0, 0));
  show("handle reused", support(43, (long)"again", 5, 0, 0));
  show("push on no stack", push(77, "x"));
  show("depth of no stack", support(59, 77, 0, 0, 0));
  show("pool delete", support(45, 0, 0, 0, 0));
  show("push after pool delete", push(a, "x"));

  /* Processes: 5 (child of the root, since 1 is unknown) runs "worker" and
   * maps a library; 7, its child, inherits the library and is killed. */
  support(101, 1, 5, 0, 0);
  support(103, 5, (long)"worker", 6, 0);
  support(104, 0, 5, 0, 0);
  show("loaded file", support7(124, (long)"libwork.so", 10, 0x4000, 0x2000, 5, 1, 0x100) == 124);
  support(101, 5, 7, 0, 0);
  support(105, 7, 0, 0, 0);
  show("create live pid again", support(101, 0, 5, 0, 0) == 101);
  support(129, 5, (long)"worker", 6, 0);
  support(129, 5, (long)"worker", 6, 0);
  support(130, 5, 0, 0, 0);

  support(31, 0, 0, 0, 0); /* stop */
  return 0;
}

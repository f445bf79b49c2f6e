/* Support-call services from a running guest: console output, simulated time
 * and delays, locks, gates and the barrier on the thread's own job, the
 * information blocks, and a host file written and read back. */
#include "support.h"

static unsigned long be64(const unsigned char* p) {
  unsigned long v = 0;
  for (int i = 0; i < 8; i++) v = (v << 8) | p[i];
  return v;
}

static char text[64] = "console text, cut here";
static unsigned char block[128];
static char buf[64];

int main(void) {
  /* Console: effective address with interrupts (mode 1), 12 of 22 characters. */
  show("console write", support(0, (long)text, 12, 1, 0) == 0 ? 0 : 1);
  support(0, (long)"\n", 1, 1, 0);
  /* Real address (mode 0): stops at the NUL; and the thread-tagged form. */
  support(0, (long)"ten chars\n", 20, 0, 0);
  support(187, (long)"tagged\n", 7, 1, 0);

  long c0 = support(127, 0, 0, 0, 0);
  support(131, 1000, 0, 0, 0);
  long c1 = support(127, 0, 0, 0, 0);
  show("delay of 1000 cycles passed", c1 - c0 >= 1000);

  show("version", support(42, 0, 0, 0, 0));
  show("instruction count grows", support(66, 0, 0, 0, 0) < support(66, 0, 0, 0, 0));

  show("time info", support(30, (long)block, 0, 0, 0));
  show("time info count matches its difference", be64(block) == be64(block + 8));

  /* Locks and gates that do not have to wait, on the thread's own job. */
  support(137, 9, 0, 0, 0);
  show("user lock", support(140, 9, 0, 0, 0));
  show("try while held", support(141, 9, 0, 0, 0));
  show("user unlock", support(139, 9, 0, 0, 0));
  show("kernel lock", support(145, 0x1234, 0, 0, 0) == 145);
  show("kernel unlock", support(146, 0x1234, 0, 0, 0) == 146);
  long g = support(132, 1, 0, 0, 0);
  show("gate handle", g != 0);
  support(134, g, 0, 0, 0);
  support(135, g, 0, 0, 0);
  support(133, g, 0, 0, 0);
  support(148, 0, 0, 0, 0);
  show("barrier of one", support(138, 1, 0, 0, 0));

  /* A host file in the run's directory. */
  long f = support(53, (long)"written.tmp", (long)"w+", 0, 0);
  show("file open", f);
  show("file write", support(56, (long)"0123456789", 2, 5, f));
  show("file seek", support(57, f, 4, 0, 0));
  show("file read", support(55, (long)buf, 3, 2, f));
  buf[6] = 0;
  put_str(buf);
  put_char('\n');
  show("file tell", support(189, f, 0, 0, 0));
  show("file close", support(54, f, 0, 0, 0));

  support(31, 0, 0, 0, 0); /* stop */
  return 0;
}

/* The Open Firmware client interface and RTAS as an operating system's early
 * code uses them: every call goes through the firmware entry (the built-in
 * ROM, or the RTAS entry the client interface instantiates) in 32-bit
 * big-endian mode, whatever the program's own byte order. Arguments and
 * results are big-endian cells. The program runs with no operating-system
 * services: its output goes through the client interface's "write" to the
 * console, and it ends with "exit". Runs on a machine of two processors. */
#include "qrt.h"

#define ROM_ENTRY 0xF0000000ul /* the default ROM start */
#define MSR_SF 0x8000000000000000ul
#define MSR_LE 0x1ul

#if defined(__LITTLE_ENDIAN__)
#define BE32(x) __builtin_bswap32(x)
/* Instruction words executed in big-endian mode, stored for this build. */
#define BEWORD(le, be) le
#else
#define BE32(x) (x)
#define BEWORD(le, be) be
#endif

/* Calls the firmware at entry with GPR3 = arg in 32-bit big-endian mode and
 * comes back to the caller's mode; GPR3 on return. The way back runs in
 * big-endian mode: mtsrr1 r6 (the caller's MSR), then an rfid to label 3. */
static __attribute__((noinline)) long fw_call(unsigned long entry, void* arg) {
  unsigned long msr;
  __asm__ __volatile__("mfmsr %0" : "=r"(msr));
  register unsigned long r3 __asm__("r3") = (unsigned long)arg;
  register unsigned long r4 __asm__("r4") = entry;
  register unsigned long r5 __asm__("r5") = msr & ~(MSR_SF | MSR_LE);
  register unsigned long r6 __asm__("r6") = msr;
  __asm__ __volatile__(
      "mtsrr0 4\n\t"
      "mtsrr1 5\n\t"
      "bcl 20,31,1f\n"
      "1:\tmflr 12\n\t"
      "addi 12,12,2f-1b\n\t"
      "mtlr 12\n\t"
      "rfid\n"
      "2:\t.long " BEWORD("0xA603DB7C", "0x7CDB03A6") "\n\t" /* mtsrr1 r6 */
      ".long " BEWORD("0x05009F42", "0x429F0005") "\n\t"     /* bcl 20,31,$+4 */
      ".long " BEWORD("0xA602887D", "0x7D8802A6") "\n\t"     /* mflr r12 */
      ".long " BEWORD("0x10008C39", "0x398C0010") "\n\t"     /* addi r12,r12,16 */
      ".long " BEWORD("0xA6039A7D", "0x7D9A03A6") "\n\t"     /* mtsrr0 r12 */
      ".long " BEWORD("0x2400004C", "0x4C000024") "\n"       /* rfid */
      "3:"
      : "+r"(r3), "+r"(r4)
      : "r"(r5), "r"(r6)
      : "r0", "r12", "lr", "ctr", "cr0", "memory");
  return (long)r3;
}

/* Code for the second processor, big-endian whatever this build's order:
 * GPR3 points at {flag word, pad, RTAS block}; it sets the flag and asks RTAS
 * to stop it. */
__asm__(".text\n\t.balign 4\n"
        "secondary_code:\n\t"
        ".long " BEWORD("0x0D608038", "0x3880600D") "\n\t" /* li r4,0x600d */
        ".long " BEWORD("0x00008390", "0x90830000") "\n\t" /* stw r4,0(r3) */
        ".long " BEWORD("0x08006338", "0x38630008") "\n\t" /* addi r3,r3,8 */
        ".long " BEWORD("0xCA07007C", "0x7C0007CA") "\n\t" /* the RTAS call */
        ".long " BEWORD("0x00000048", "0x48000000") "\n");  /* b . */
extern const unsigned int secondary_code[];

/* ----- the client interface ----- */

static unsigned int stdout_ih;
static void o_flush(void);

static unsigned int ci[16]; /* the argument array */
static long ci_status;

/* Calls service with nargs arguments and nret results; result i is ci[3 +
 * nargs + i]. */
static unsigned int of(const char* service, int nargs, int nret, ...) {
  __builtin_va_list ap;
  __builtin_va_start(ap, nret);
  ci[0] = BE32((unsigned int)(unsigned long)service);
  ci[1] = BE32(nargs);
  ci[2] = BE32(nret);
  for (int i = 0; i < nargs; i++) ci[3 + i] = BE32(__builtin_va_arg(ap, unsigned long));
  for (int i = 0; i < nret; i++) ci[3 + nargs + i] = 0;
  __builtin_va_end(ap);
  ci_status = fw_call(ROM_ENTRY, ci);
  return nret ? BE32(ci[3 + nargs]) : 0;
}
static unsigned int ret(int i) { return BE32(ci[i]); }
#define A(p) ((unsigned long)(p))

/* Output, buffered by line and written through the client interface. */
static char out[256];
static unsigned long out_len;
static void o_flush(void) {
  if (!out_len) return;
  unsigned long n = out_len;
  out_len = 0;
  of("write", 3, 1, stdout_ih, A(out), n);
}
static void o_char(char c) {
  out[out_len++] = c;
  if (c == '\n' || out_len == sizeof out) o_flush();
}
static void o_str(const char* s) {
  while (*s) o_char(*s++);
}
static void o_dec(long v) {
  char tmp[24];
  int i = 0;
  unsigned long u = v < 0 ? 0 - (unsigned long)v : (unsigned long)v;
  if (v < 0) o_char('-');
  do tmp[i++] = (char)('0' + u % 10);
  while (u /= 10);
  while (i) o_char(tmp[--i]);
}
static void o_hex(unsigned long v) {
  o_str("0x");
  for (int i = 60; i >= 0; i -= 4) o_char("0123456789abcdef"[(v >> i) & 15]);
}
static void o_kv_hex(const char* key, unsigned long v) {
  o_str(key);
  o_char('=');
  o_hex(v);
  o_char('\n');
}

static void line(const char* what, long v) {
  o_str(what);
  o_str(" = ");
  o_dec(v);
  o_char('\n');
}
static void text(const char* what, const char* s) {
  o_str(what);
  o_str(" = \"");
  o_str(s);
  o_str("\"\n");
}

static unsigned char buf[128];

static void show_available(const char* when) {
  unsigned int mem = of("finddevice", 1, 1, A("/memory@0"));
  long n = (int)of("getprop", 4, 1, mem, A("available"), A(buf), sizeof buf);
  o_str(when);
  o_str(":");
  for (long i = 0; i + 16 <= n; i += 16) {
    unsigned long start = 0, size = 0;
    for (int k = 0; k < 8; k++) {
      start = (start << 8) | buf[i + k];
      size = (size << 8) | buf[i + 8 + k];
    }
    o_str(" ");
    o_hex(start);
    o_str("+");
    o_hex(size);
  }
  o_char('\n');
}

static void client_interface(void) {
  unsigned int chosen = of("finddevice", 1, 1, A("/chosen"));
  of("getprop", 4, 1, chosen, A("stdout"), A(&stdout_ih), 4);
  stdout_ih = BE32(stdout_ih);
  line("finddevice /", (int)of("finddevice", 1, 1, A("/")));
  line("finddevice /cpus", (int)of("finddevice", 1, 1, A("/cpus")));
  unsigned int bootargs = of("finddevice", 1, 1, A("/chosen/bootargs"));
  line("finddevice of a property path finds it", bootargs != 0xFFFFFFFFu);
  line("finddevice /nowhere", (int)of("finddevice", 1, 1, A("/nowhere")));
  line("open /nowhere", (int)of("open", 1, 1, A("/nowhere")));
  line("peer 0", (int)of("peer", 1, 1, 0));
  line("parent of the root", (int)of("parent", 1, 1, 1));

  unsigned int cpus = of("finddevice", 1, 1, A("/cpus"));
  line("getproplen /cpus name", (int)of("getproplen", 2, 1, cpus, A("name")));
  memset(buf, '.', 8);
  buf[8] = 0;
  line("getprop /cpus name into 3 bytes", (int)of("getprop", 4, 1, cpus, A("name"), A(buf), 3));
  text("  buffer", (char*)buf);
  line("getprop of a missing property", (int)of("getprop", 4, 1, cpus, A("nothing"), A(buf), 8));
  line("getprop of an unknown handle", (int)of("getprop", 4, 1, 99999, A("name"), A(buf), 8));
  unsigned int cpu0 = of("finddevice", 1, 1, A("/cpus/PowerPC@0"));
  unsigned int cpu1 = of("finddevice", 1, 1, A("/cpus/PowerPC@1"));
  line("child of /cpus is cpu 0", of("child", 1, 1, cpus) == cpu0);
  line("peer of cpu 0 is cpu 1", of("peer", 1, 1, cpu0) == cpu1);
  line("peer of cpu 1", (int)of("peer", 1, 1, cpu1));
  line("parent of cpu 1 is /cpus", of("parent", 1, 1, cpu1) == cpus);
  line("getprop cpu 1 reg", (int)of("getprop", 4, 1, cpu1, A("reg"), A(buf), 8));
  line("  reg", (buf[0] << 24) | (buf[1] << 16) | (buf[2] << 8) | buf[3]);
  line("getproplen cpu 0 tavrin,pa-features",
       (int)of("getproplen", 2, 1, cpu0, A("tavrin,pa-features")));

  line("child of /chosen", (int)of("child", 1, 1, chosen));
  o_str("nextprop /chosen:");
  char name[32] = "";
  for (;;) {
    memset(buf, 0x55, 40);
    int r = (int)of("nextprop", 3, 1, chosen, name[0] ? A(name) : 0, A(buf));
    if (r != 1) {
      o_str(" -> ");
      o_dec(r);
      o_str(buf[0] == 0 ? " (empty name)" : " (name left)");
      break;
    }
    o_char(' ');
    o_str((char*)buf);
    memcpy(name, buf, sizeof name);
  }
  o_char('\n');
  line("nextprop after an unknown name", (int)of("nextprop", 3, 1, chosen, A("nothing"), A(buf)));
  memset(buf, 0, sizeof buf);
  line("instance-to-path of stdout", (int)of("instance-to-path", 3, 1, stdout_ih, A(buf), 100));
  text("  path", (char*)buf);
  memset(buf, 0, sizeof buf);
  line("package-to-path of /cpus into 3 bytes", (int)of("package-to-path", 3, 1, cpus, A(buf), 3));
  text("  path", (char*)buf);
  line("instance-to-package of stdout is itself",
       of("instance-to-package", 1, 1, stdout_ih) == stdout_ih);
  line("canon", (int)of("canon", 3, 1, A("/rtas"), A(buf), 100));

  /* setprop adds a property that getprop returns. */
  static const unsigned char value[5] = {1, 2, 3, 4, 5};
  of("setprop", 4, 1, chosen, A("linux,test"), A(value), 5);
  memset(buf, 0, 8);
  line("getprop of a property set by setprop",
       (int)of("getprop", 4, 1, chosen, A("linux,test"), A(buf), 8));
  line("  last byte", buf[4]);

  /* Console output. */
  static const char hello[] = "hello through the client interface\n";
  line("write", (int)of("write", 3, 1, stdout_ih, A(hello), sizeof hello - 1));
  line("write of a length beyond the limit", (int)of("write", 3, 1, stdout_ih, A(hello), 0x10001));

  /* Memory claims. */
  show_available("available");
  line("claim 0x20000000+0x10000", (int)of("claim", 3, 1, 0x20000000, 0x10000, 0));
  line("claim it again", (int)of("claim", 3, 1, 0x20000000, 0x10000, 0));
  show_available("available");
  line("claim a range beginning before a region and ending at its end",
       (int)of("claim", 3, 1, 0x2000F000, 0x40000000 - 0x2000F000, 0));
  of("release", 2, 0, 0x20000000, 0x10000);
  show_available("available after release");

  line("test claim", (int)of("test", 1, 1, A("claim")));
  line("test frobnicate", (int)of("test", 1, 1, A("frobnicate")));
  line("test-method size", (int)of("test-method", 2, 1, 0, A("size")));
  of("frobnicate", 1, 1, 0);
  unsigned int r = ret(6);
  line("unknown service: status", ci_status);
  line("unknown service: cell 24", (int)r);
}

/* ----- RTAS ----- */

static unsigned long rtas_entry;
static unsigned int rb[16]; /* the RTAS argument block */

/* Calls the RTAS token with nargs arguments and nret results; the status. */
static int rtas(unsigned int token, int nargs, int nret, ...) {
  __builtin_va_list ap;
  __builtin_va_start(ap, nret);
  rb[0] = BE32(token);
  rb[1] = BE32(nargs);
  rb[2] = BE32(nret);
  for (int i = 0; i < nargs; i++) rb[3 + i] = BE32(__builtin_va_arg(ap, unsigned int));
  for (int i = 0; i < nret; i++) rb[3 + nargs + i] = BE32(0x77777777u);
  __builtin_va_end(ap);
  o_flush();
  fw_call(rtas_entry, rb);
  return nret ? (int)BE32(rb[3 + nargs]) : 0;
}
static int rret(int nargs, int i) { return (int)BE32(rb[3 + nargs + i]); }

static unsigned int token(const char* name) {
  unsigned int node = of("finddevice", 1, 1, A("/rtas")), t = 0;
  of("getprop", 4, 1, node, A(name), A(&t), 4);
  return BE32(t);
}

static volatile unsigned int secondary_block[8];

static void rtas_calls(void) {
  unsigned int node = of("open", 1, 1, A("/rtas"));
  of("claim", 3, 1, 0x30000000, 0x1000, 0);
  of("call-method", 3, 2, A("instantiate-rtas"), node, 0x30000000);
  unsigned int catch_result = ret(6);
  rtas_entry = ret(7);
  line("instantiate-rtas catch", (int)catch_result);
  o_kv_hex("  entry", rtas_entry);
  o_kv_hex("  words", ((unsigned long)BE32(*(unsigned int*)rtas_entry) << 32) |
                          BE32(*(unsigned int*)(rtas_entry + 4)));

  int s = rtas(token("get-time-of-day"), 0, 8);
  o_str("get-time-of-day: ");
  o_dec(s);
  for (int i = 1; i < 8; i++) {
    o_char(' ');
    o_dec(rret(0, i));
  }
  o_char('\n');

  static const char saved[] = "QUENDALOR";
  static char back[16];
  s = rtas(token("nvram-store"), 3, 2, 0x100, (unsigned int)A(saved), 9);
  line("nvram-store", s);
  line("  stored", rret(3, 1));
  s = rtas(token("nvram-fetch"), 3, 2, 0x100, (unsigned int)A(back), 9);
  line("nvram-fetch", s);
  line("  fetched", rret(3, 1));
  text("  bytes", back);

  o_str("display-character:");
  o_flush();
  rtas(token("display-character"), 1, 1, ' ');
  s = rtas(token("display-character"), 1, 1, 'Q');
  rtas(token("display-character"), 1, 1, '\n');
  line("  status", s);

  line("event-scan", rtas(token("event-scan"), 4, 1, 0, 0, 0, 0));

  s = rtas(token("tavrin,set-xive"), 3, 1, 0x17, 1, 5);
  line("set-xive", s);
  s = rtas(token("tavrin,get-xive"), 1, 3, 0x17);
  line("get-xive", s);
  line("  server", rret(1, 1));
  line("  priority", rret(1, 2));
  line("set-xive to a server out of range", rtas(token("tavrin,set-xive"), 3, 1, 0x17, 4096, 5));

  /* The second processor runs, sets its flag and stops itself. */
  secondary_block[2] = BE32(token("stop-self"));
  secondary_block[3] = BE32(0);
  secondary_block[4] = BE32(1);
  unsigned int query = token("query-cpu-stopped-state");
  s = rtas(query, 1, 2, 1);
  line("query-cpu-stopped-state 1 before", s);
  line("  state", rret(1, 1));
  s = rtas(token("start-cpu"), 3, 1, 1, (unsigned int)A(secondary_code),
           (unsigned int)A(secondary_block));
  line("start-cpu 1", s);
  int state = -1;
  for (int spins = 0; spins < 100000 && state != 0; spins++) {
    rtas(query, 1, 2, 1);
    state = rret(1, 1);
  }
  o_kv_hex("  flag", BE32(secondary_block[0]));
  line("query-cpu-stopped-state 1 after stop-self", state);
  line("  stop-self status", (int)BE32(secondary_block[5]));
  line("query-cpu-stopped-state 7", rtas(query, 1, 2, 7));
  line("start-cpu 7", rtas(token("start-cpu"), 3, 1, 7, 0, 0));

  line("token 1040", rtas(1040, 0, 1));
  rb[3] = BE32(0x12345678);
  rtas(1040, 0, 0);
  o_kv_hex("token 1040 with no result cell leaves", BE32(rb[3]));
  /* A block that asks for more cells than a call may carry. */
  static unsigned int big[80];
  big[0] = BE32(token("event-scan"));
  big[1] = BE32(65);
  big[2] = BE32(1);
  o_flush();
  fw_call(rtas_entry, big);
  line("event-scan with 65 arguments", (int)BE32(big[3 + 65]));
}

int main(void) {
  client_interface();
  rtas_calls();
  o_str("exit\n");
  o_flush();
  of("exit", 0, 0);
  for (;;) {
  }
}

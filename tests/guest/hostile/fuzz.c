/* A seeded fuzz of the guest's requests: support calls and the system calls
 * a standalone program is served, with wild arguments, from a fixed seed so
 * that every run makes the same calls. The simulator must answer each (a
 * result, or a stop with a message that the runner resumes from) without
 * crashing, hanging, or touching the host beyond what the guest may touch.
 * Support calls that are services by design (host files and streams, Tcl,
 * starting processors or threads, switching modes, blocking waits, the
 * Lintrel link, stopping the simulation) are left out, and so are the system
 * calls that end the program, change host files or wait on a host
 * descriptor; so are writes of the guest's own code and stack, which would
 * only end the guest. The program prints how many calls it made. */
#include "qrt.h"
#include "support.h"

#ifndef SEED
#define SEED 0x243F6A8885A308D3UL
#endif
#define CALLS 1500

static unsigned long state = SEED;

static unsigned long next(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

static unsigned long below(unsigned long n) { return next() % n; }

#define SCRATCH 65536
/* Room after the area for the largest block a call writes (uname's). */
static unsigned char scratch[SCRATCH + 4096];
static const long memory_size = 1L << 30; /* the runner's machine */

/* A value with no meaning to the call: the edges of each width, small
 * numbers, and noise. */
static long wild(void) {
  static const unsigned long edges[] = {
      0,
      1,
      2,
      3,
      7,
      8,
      15,
      16,
      31,
      32,
      63,
      64,
      127,
      255,
      256,
      4095,
      4096,
      65535,
      65536,
      0x7FFFFFFFUL,
      0x80000000UL,
      0xFFFFFFFFUL,
      0x100000000UL,
      0x7FFFFFFFFFFFFFFFUL,
      0x8000000000000000UL,
      0xFFFFFFFFFFFFFFFFUL,
      0xFFFFFFFFFFFFFFFEUL,
      0xdead0000000UL,
      0x0FFFFFFFFFFFFFFFUL,
      0xFFFFFFFF00000000UL,
  };
  switch (below(4)) {
    case 0:
      return (long)edges[below(sizeof edges / sizeof edges[0])];
    case 1:
      return (long)below(64);
    case 2:
      return -(long)below(64);
    default:
      return (long)next();
  }
}

/* An address the simulator may read but whose bytes the guest does not
 * mind: inside the scratch area, or one that is no memory at all. */
static long pointer(void) {
  switch (below(6)) {
    case 0:
    case 1:
      return (long)(scratch + below(SCRATCH));
    case 2:
      return (long)(scratch + SCRATCH - below(16)); /* at the area's end */
    case 3:
      return memory_size - (long)below(64); /* the end of memory */
    case 4:
      return memory_size + (long)below(1L << 40); /* past it */
    default:
      return wild();
  }
}

/* How many bytes from p a call may write without reaching the guest's code,
 * data or stack: the rest of the scratch area, a page in the low memory
 * below the program, none elsewhere in memory; -1 for an address that is no
 * memory at all. */
static long room_at(long p) {
  unsigned long p_u = (unsigned long)p, s = (unsigned long)scratch;
  if (p_u >= s && p_u < s + SCRATCH) return (long)(s + SCRATCH - p_u);
  if (p_u < 0x100000) return 4096;
  return p_u < (unsigned long)memory_size ? 0 : -1;
}

/* A byte count to go with the pointers before it (the n from `p`): one
 * that stays within the room of every pointer into memory, or one longer
 * than memory, which the call must refuse whole (kept below 4 GB, so that
 * a call that takes a 32-bit count sees it as long); anything at all when
 * no pointer names memory. */
static long length_for(const long* p, int n) {
  long room = -1;
  for (int i = 0; i < n; i++) {
    long r = room_at(p[i]);
    if (r >= 0 && (room < 0 || r < room)) room = r;
  }
  if (room < 0) return wild();
  switch (below(3)) {
    case 0:
      return (long)below((unsigned long)room + 1);
    case 1:
      return room < 16 ? room : (long)below(16);
    default:
      return memory_size + (long)below(3L << 30); /* longer than memory */
  }
}

/* A delay in cycles: one whose end the clock cannot hold, or one of at
 * most some minutes of simulated time. (A delay of simulated years is served
 * as any long run is, one periodic event after another, and stops when the
 * user stops it; it has no place in a test that runs in seconds.) */
static long delay(void) {
  switch (below(4)) {
    case 0:
      return -1L;
    case 1:
      return (long)0x8000000000000000UL;
    default:
      return (long)below(1UL << 36);
  }
}

/* Codes whose handlers the fuzz calls, and the kind of each argument:
 * v a value, p a pointer, l a length for the pointer before it, d a delay,
 * x a scratch pointer whose contents are noise (the client interface's
 * argument array). */
static const struct {
  short code;
  const char* args; /* GPR4 upward */
} calls[] = {
    {0, "plv"},
    {3, "vv"},
    {4, "v"},
    {7, "v"},
    {11, ""},
    {12, "v"},
    {13, "v"},
    {14, "vv"},
    {15, "v"},
    {21, "v"},
    {25, ""},
    {26, "pl"},
    {30, "p"},
    {32, ""},
    {34, "ppl"},
    {36, "v"},
    {37, ""},
    {38, ""},
    {39, ""},
    {42, ""},
    {43, "pl"},
    {44, "v"},
    {45, ""},
    {46, "vpl"},
    {47, "vpl"},
    {48, "vpl"},
    {49, ""},
    {52, ""},
    {59, "v"},
    {63, "ppl"},
    {65, "v"},
    {66, ""},
    {67, ""},
    {68, "v"},
    {69, "ppl"},
    {70, ""},
    {71, "pvl"},
    {84, "p"},
    {85, "pv"},
    {99, "x"},
    {101, "vvv"},
    {102, "v"},
    {103, "vpl"},
    {104, "vv"},
    {105, "v"},
    {106, "vvv"},
    {116, "pvv"},
    {117, "pvv"},
    {118, "vv"},
    {119, "vvv"},
    {120, "pvv"},
    {121, "pvv"},
    {123, "vp"},
    {124, "plvvvvv"},
    {125, "pl"},
    {126, ""},
    {127, ""},
    {129, "vpl"},
    {130, "v"},
    {131, "d"},
    {132, "v"},
    {133, "v"},
    {135, "v"},
    {137, "v"},
    {139, "v"},
    {141, "v"},
    {144, "v"},
    {146, "v"},
    {147, "v"},
    {148, ""},
    {149, "p"},
    {150, ""},
    {151, "plv"},
    {157, "v"},
    {162, "vpl"},
    {163, "vpl"},
    {164, "pl"},
    {166, ""},
    {167, "v"},
    {168, "v"},
    {169, ""},
    {170, ""},
    {173, "p"},
    {175, "pvv"},
    {176, "pvv"},
    {177, "vv"},
    {178, "vvpl"},
    {179, "vvpl"},
    {180, "vppl"},
    {181, "vpvl"},
    {183, "v"},
    {187, "plv"},
    {188, "v"},
    {224, "vvv"},
    {225, "vvvpl"},
    {226, "vvvpl"},
    /* codes without a handler, and codes past the table */
    {1, "vvv"},
    {100, "vvv"},
    {200, "vvv"},
    {227, "vvv"},
    {4096, "vvv"},
    {-1, "vvv"},
};

/* Descriptors the system calls get. The program opens /dev/null for
 * writing as NULL_FD and the working directory as DIR_FD, and never lets a
 * call make a copy of standard output or error elsewhere: only NULL_FD and
 * descriptors that are not open take writes of any size. */
#define NULL_FD 900
#define DIR_FD 901
/* Descriptors of the kinds that only signal readiness, all non-blocking so
 * that no call on them waits: an event set, an event counter, a timer, a
 * signal set and the two ends of a socket pair. The other lists never name
 * them, and no call closes or shuts down an end (a write would raise
 * SIGPIPE, which ends the program). */
#define EVENTS_FD 902
#define COUNTER_FD 903
#define TIMER_FD 904
#define SIGNALS_FD 905
#define SOCKET_FD 906
static const long event_fd[] = {EVENTS_FD,     COUNTER_FD, TIMER_FD, SIGNALS_FD, SOCKET_FD,
                                SOCKET_FD + 1, NULL_FD,    DIR_FD,   -1,         0,
                                1000000};
static const long readable[] = {-1, 0, 3, 4, 5, 99, NULL_FD, DIR_FD, 1000000, 0x7FFFFFFF};
static const long writable[] = {NULL_FD, NULL_FD, -1, 0, DIR_FD, 1000000, 0x7FFFFFFF};
static const long any_fd[] = {0, 1, 2, 3, 99, NULL_FD, DIR_FD, -1, 1000000};
static const long new_fd[] = {-1, 0, 3, 5, 99, 1023, 1024, 1000000, 0x7FFFFFFF};
static const long closable[] = {-1, 3, 4, 5, 99, 1023, 1000000};
static const long directory[] = {-100, -100, DIR_FD, 0, 99, -1};
/* Terminal and descriptor requests the simulator serves, and others. */
static const long requests[] = {0x402c7413, 0x802c7414, 0x802c7415, 0x802c7416,
                                0x40087468, 0x80087467, 0x4004667f, 0x8004667e,
                                0x20006601, 0x20006602, 0x5401,     0};
#define PICK(table) (table)[below(sizeof(table) / sizeof((table)[0]))]

/* A time value to wait for: seconds and nanoseconds of a short wait (or a
 * negative or too large part) in the scratch area, or an address that is no
 * memory. (Noise would ask for waits of simulated centuries, which are
 * served as any long run is.) */
static long time_value(void) {
  if (below(4) == 0) return memory_size + (long)below(1L << 40);
  long* t = (long*)(scratch + 16 * below(SCRATCH / 16));
  t[0] = below(8) == 0 ? -1 : (long)below(3);
  t[1] = below(8) == 0 ? wild() : (long)below(1000000000);
  return (long)t;
}

/* A time value of at most a few milliseconds (or a bad one, or no memory),
 * for the waits on descriptors and signals that nothing ends early: the run
 * stays within a short simulated time. */
static long short_time_value(void) {
  long t = time_value();
  if ((unsigned long)t < (unsigned long)memory_size) {
    long* v = (long*)t;
    if (v[0] > 0) v[0] = 0;
    if (v[1] > 0 && v[1] < 1000000000) v[1] %= 3000000;
  }
  return t;
}

/* An I/O vector of up to 20 pieces in the scratch area, each a pointer and
 * a length for it, or (for pieces only read) any length at all; the next
 * argument is its count. */
static long vector_count;
static long vector(int any_length) {
  long* iov = (long*)(scratch + SCRATCH - 20 * 16);
  for (long i = 0; i < 20; i++) {
    iov[2 * i] = pointer();
    iov[2 * i + 1] = any_length && below(3) == 0 ? wild() : length_for(&iov[2 * i], 1);
  }
  switch (below(4)) {
    case 0:
      vector_count = wild();
      break;
    default:
      vector_count = (long)below(21);
      break;
  }
  return (long)iov;
}

/* writev to standard error: entries of wild bases and a few bytes each (the
 * bytes of any readable address are the guest's to write). */
static long stderr_writev(void) {
  long* iov = (long*)(scratch + SCRATCH - 16 * 16);
  long count = (long)below(17);
  for (long i = 0; i < count; i++) {
    iov[2 * i] = pointer();
    iov[2 * i + 1] = (long)below(8);
  }
  return q_syscall3(146, 2, (long)iov, count);
}

/* The system calls a standalone program is served, with the kinds of their
 * arguments: as for support calls, and r, w, a a descriptor to read, to
 * write or for anything, n a new descriptor number, c one to close, d a
 * directory for a path, q an ioctl request, t a time value, i a vector to
 * read into and j one to write out, with k its count, e a descriptor of
 * the readiness kinds (or any other), s one of the socket pair's ends, m
 * a wait of a few milliseconds and u a time value of as few. Calls that end the program (exit,
 * kill), change host files or block on a host descriptor (pipes) are left out; files are opened for
 * reading only. */
static const struct {
  short number;
  const char* args;
} syscalls[] = {
    {3, "rpl"},
    {4, "wpv"},
    {5, "pvv"},
    {286, "dp"},
    {6, "c"},
    {19, "rvv"},
    {41, "r"},
    {63, "rn"},
    {316, "rnv"},
    {55, "rvp"},
    {54, "aqp"},
    {106, "pp"},
    {107, "pp"},
    {108, "rp"},
    {291, "dppv"},
    {33, "pv"},
    {298, "dpvv"},
    {85, "ppl"},
    {296, "dppl"},
    {182, "pl"},
    {202, "rpl"},
    {60, "v"},
    {118, "r"},
    {145, "rik"},
    {146, "wjk"},
    {179, "rplv"},
    {180, "wpvv"},
    {186, "wrpv"},
    {13, "p"},
    {78, "pp"},
    {246, "vp"},
    {247, "vp"},
    {162, "tp"},
    {248, "vvtp"},
    {43, "p"},
    {77, "vp"},
    {221, "pvvtpv"},
    {359, "plv"},
    {20, ""},
    {64, ""},
    {23, "v"},
    {46, "v"},
    {70, "vv"},
    {164, "vvv"},
    {165, "ppp"},
    {80, "vp"},
    {81, "vp"},
    {66, ""},
    {57, "vv"},
    {122, "p"},
    {232, "p"},
    {300, "pv"},
    {387, "pvvv"},
    {325, "vvpp"},
    {76, "vp"},
    {75, "vp"},
    {171, "vpvvv"},
    {223, "vvp"},
    {302, "ppp"},
    {173, "vppv"},
    {174, "vppv"},
    {175, "pv"},
    {45, "v"},
    {90, "vvvvrv"},
    {91, "vv"},
    {163, "vvvvv"},
    {205, "vvv"},
    {125, "vvv"},
    /* descriptors that only signal readiness, and the socket pair */
    {237, "evep"},
    {303, "epvmpv"},
    {441, "epvupv"},
    {3, "epl"},
    {4, "epl"},
    {311, "evpp"},
    {312, "ep"},
    {313, "eplv"},
    {334, "splv"},
    {335, "splvpv"},
    {336, "splv"},
    {337, "splvpp"},
    {341, "spv"},
    {342, "spv"},
    {343, "spvvu"},
    {349, "spvv"},
    {331, "spp"},
    {332, "spp"},
    {339, "svvpl"},
    {340, "svvpp"},
    /* waits that end at once or after a short time, and reads of state */
    {281, "pvupv"},
    {280, "vpppup"},
    {176, "ppuv"},
    {185, "pp"},
    {222, "vvp"},
    {155, "vp"},
    {157, "v"},
    {159, "v"},
    {105, "vp"},
    {99, "pp"},
    {100, "rp"},
    {116, "p"},
    {190, "vp"},
    {140, "rvvpv"},
    {320, "rikvv"},
    {380, "rikvvv"},
    {321, "wjkvv"},
    {379, "rpwplv"},
    {233, "rvvv"},
    {309, "rvvv"},
    {7, "vpv"},
    {114, "vpvp"},
    {272, "vvpvp"},
    {11, "ppp"},
    {362, "dpppv"},
    /* numbers this program does not serve */
    {0, "vvv"},
    {400, "vvv"},
    {10000, "vvv"},
    {-5, "vvv"},
};

static long fuzz_syscall(void) {
  if (below(16) == 0) return stderr_writev();
  if (below(64) == 0) return q_syscall3(0x100000000L + 4, 2, scratch, 1); /* above 32 bits */
  int which = (int)below(sizeof syscalls / sizeof syscalls[0]);
  long a[6] = {0, 0, 0, 0, 0, 0}, pointers[6];
  int np = 0;
  const char* kinds = syscalls[which].args;
  for (int k = 0; kinds[k] && k < 6; k++) {
    switch (kinds[k]) {
      case 'p':
        a[k] = pointers[np++] = pointer();
        break;
      case 'l':
        a[k] = length_for(pointers, np);
        break;
      case 'r':
        a[k] = PICK(readable);
        break;
      case 'w':
        a[k] = PICK(writable);
        break;
      case 'a':
        a[k] = PICK(any_fd);
        break;
      case 'n':
        a[k] = PICK(new_fd);
        break;
      case 'c':
        a[k] = PICK(closable);
        break;
      case 'd':
        a[k] = PICK(directory);
        break;
      case 'q':
        a[k] = below(4) ? PICK(requests) : wild();
        break;
      case 't':
        a[k] = time_value();
        break;
      case 'i':
        a[k] = vector(0);
        break;
      case 'j':
        a[k] = vector(1);
        break;
      case 'k':
        a[k] = vector_count;
        break;
      case 'e':
        a[k] = PICK(event_fd);
        break;
      case 's':
        a[k] = below(8) ? SOCKET_FD + (long)below(2) : PICK(event_fd);
        break;
      case 'm':
        a[k] = (long)below(3);
        break;
      case 'u':
        a[k] = short_time_value();
        break;
      default:
        a[k] = wild();
        break;
    }
  }
  /* Opens stay read only (the flags of open and openat). */
  if (syscalls[which].number == 5) a[1] &= 010000000 | 02000000 | 040000 | 0100000 | 04000;
  if (syscalls[which].number == 286) a[2] = below(2) ? 040000 : 0;
  /* A new signal set never waits. */
  if (syscalls[which].number == 313 && a[0] == -1) a[3] |= 04000;
  return q_syscall6(syscalls[which].number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int main(void) {
  long sum = 0;
  long null = q_syscall3(5, "/dev/null", 1, 0); /* O_WRONLY */
  long dir = q_syscall3(5, ".", 040000, 0);     /* O_DIRECTORY */
  if (q_syscall3(63, null, NULL_FD, 0) != NULL_FD || q_syscall3(63, dir, DIR_FD, 0) != DIR_FD) {
    put_str("fuzz: cannot set up its descriptors\n");
    flush();
    return 1;
  }
  q_syscall3(6, null, 0, 0);
  q_syscall3(6, dir, 0, 0);
  int pair[2] = {-1, -1};
  const long NONBLOCK = 04000;
  long made[] = {
      q_syscall3(315, 0, 0, 0),                              /* epoll_create1 */
      q_syscall3(314, 0, NONBLOCK, 0),                       /* eventfd2 */
      q_syscall3(306, 1, NONBLOCK, 0),                       /* timerfd_create */
      q_syscall6(313, -1, (long)scratch, 8, NONBLOCK, 0, 0), /* signalfd4 */
      q_syscall6(333, 1, 1 | NONBLOCK, 0, (long)pair, 0, 0), /* socketpair */
  };
  made[4] = pair[0];
  long target[] = {EVENTS_FD, COUNTER_FD, TIMER_FD, SIGNALS_FD, SOCKET_FD};
  for (int i = 0; i < 5; i++) {
    if (made[i] < 0 || q_syscall3(63, made[i], target[i], 0) != target[i]) {
      put_str("fuzz: cannot set up its descriptors\n");
      flush();
      return 1;
    }
    q_syscall3(6, made[i], 0, 0);
  }
  if (q_syscall3(63, pair[1], SOCKET_FD + 1, 0) != SOCKET_FD + 1) return 1;
  q_syscall3(6, pair[1], 0, 0);
  for (int n = 0; n < CALLS; n++) {
    /* Noise in the scratch area for calls that read structures there. */
    for (int i = 0; i < 64; i++) scratch[below(SCRATCH)] = (unsigned char)next();
    if (below(2) == 0) {
      sum += fuzz_syscall();
      continue;
    }
    int which = (int)below(sizeof calls / sizeof calls[0]);
    long a[7] = {0, 0, 0, 0, 0, 0, 0}, pointers[7];
    int np = 0;
    const char* kinds = calls[which].args;
    for (int k = 0; kinds[k] && k < 7; k++) {
      switch (kinds[k]) {
        case 'p':
          a[k] = pointers[np++] = pointer();
          break;
        case 'l':
          a[k] = length_for(pointers, np);
          break;
        case 'x':
          a[k] = (long)(scratch + below(SCRATCH - 64));
          break;
        case 'd':
          a[k] = delay();
          break;
        default:
          a[k] = wild();
          break;
      }
    }
    sum += support7(calls[which].code, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
  }
  (void)sum;
  /* On a line of its own: calls may have written any bytes to the
   * console. */
  put_str("\nfuzz: ");
  put_dec(CALLS);
  put_str(" calls made\n");
  flush();
  return 0;
}

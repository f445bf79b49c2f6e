/* Loads, stores and fetches at addresses the program has not mapped, or
 * mapped without the access it makes: each runs under a SIGSEGV handler
 * that prints the signal's code and whether its address is the one
 * touched, then leaves by siglongjmp. A guard page made PROT_NONE is
 * opened by its handler and the store retried; calls given a bad buffer
 * fail with EFAULT. The codes are Linux's (SEGV_ACCERR for a mapped page
 * without the permission); qemu-user reports some of them differently, so
 * only the endings are compared with it. With an argument the program ends
 * by the fault it names instead: "null-read", "null-write", "rodata-write"
 * (status 139). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static sigjmp_buf back;
static volatile int faults;
static volatile int code;
static void* volatile address;

// A page the guard test opens from its handler.
static volatile char* volatile guard;

static const char message[] = "constant data";
// An address in the page at 0, hidden from the compiler's checks.
static volatile uintptr_t null_page = 8;

static void leave(int sig, siginfo_t* si, void* context) {
  (void)sig;
  (void)context;
  faults++;
  code = si->si_code;
  address = si->si_addr;
  siglongjmp(back, 1);
}

static void open_guard(int sig, siginfo_t* si, void* context) {
  (void)sig;
  (void)context;
  faults++;
  code = si->si_code;
  address = si->si_addr;
  char* g = (char*)guard;
  if ((char*)si->si_addr < g || (char*)si->si_addr >= g + 4096 ||
      mprotect(g, 4096, PROT_READ | PROT_WRITE) != 0)
    _exit(3);
}

static void install(void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, NULL);
}

static const char* code_name(int c) {
  return c == SEGV_MAPERR ? "SEGV_MAPERR" : c == SEGV_ACCERR ? "SEGV_ACCERR" : "other";
}

enum Kind { LOAD, STORE, FETCH, DCBZ, DCBT, LARX, STCX, VECTOR_LOAD, FLOAT_STORE };
static const char* const kind_names[] = {"load",  "store",  "fetch",       "dcbz",       "dcbt",
                                         "lwarx", "stwcx.", "vector load", "float store"};

// Calls the code at `target`: an ELFv1 call goes through a descriptor that
// names it.
static void call_at(uintptr_t target) {
#if defined(_CALL_ELF) && _CALL_ELF == 2
  ((void (*)(void))target)();
#else
  static uintptr_t descriptor[3];
  descriptor[0] = target;
  ((void (*)(void))(void*)descriptor)();
#endif
}

static void touch(enum Kind kind, char* p) {
  switch (kind) {
    case LOAD:
      (void)*(volatile int*)p;
      break;
    case STORE:
      *(volatile int*)p = 1;
      break;
    case FETCH:
      call_at((uintptr_t)p);
      break;
    case DCBZ:
      __asm__ volatile("dcbz 0,%0" : : "r"(p) : "memory");
      break;
    case DCBT:
      __asm__ volatile("dcbt 0,%0" : : "r"(p));
      break;
    case LARX: {
      int v;
      __asm__ volatile("lwarx %0,0,%1" : "=r"(v) : "r"(p) : "memory");
      break;
    }
    case STCX: {
      int v = 5;
      __asm__ volatile("stwcx. %0,0,%1" : : "r"(v), "r"(p) : "cr0", "memory");
      break;
    }
    case VECTOR_LOAD:
      __asm__ volatile("lvx 0,0,%0" : : "r"(p) : "v0", "memory");
      break;
    case FLOAT_STORE:
      __asm__ volatile("stfd 1,0(%0)" : : "r"(p) : "memory");
      break;
  }
}

// Runs one access and says how it ended: "no fault", or the fault's code
// and whether its address is the page touched.
static void probe(const char* what, enum Kind kind, char* p) {
  faults = 0;
  if (sigsetjmp(back, 1) == 0) touch(kind, p);
  if (faults == 0) {
    printf("%-28s %-12s no fault\n", what, kind_names[kind]);
    return;
  }
  uintptr_t a = (uintptr_t)address, page = (uintptr_t)p & ~(uintptr_t)4095;
  printf("%-28s %-12s %s, %s\n", what, kind_names[kind], code_name(code),
         a >= page && a < page + 4096 ? "at the page touched" : "elsewhere");
}

static void die(const char* how) {
  printf("ending by: %s\n", how);
  fflush(stdout);
  if (strcmp(how, "null-read") == 0) printf("%d\n", *(volatile int*)null_page);
  if (strcmp(how, "null-write") == 0) *(volatile int*)(null_page + 16) = 1;
  if (strcmp(how, "rodata-write") == 0) *(volatile char*)message = 'C';
  printf("still running\n");
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  if (argc > 1) {
    die(argv[1]);
    return 0;
  }
  install(leave);
  long page = sysconf(_SC_PAGESIZE);
  static char data[65536] __attribute__((aligned(65536)));
  char* heap_end = sbrk(0);
  char* anonymous =
      mmap(NULL, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  char* none = mmap(NULL, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  char* readonly = mmap(NULL, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (anonymous == MAP_FAILED || none == MAP_FAILED || readonly == MAP_FAILED) return 2;
  anonymous[0] = 1;
  munmap(anonymous + 2 * page, page);

  struct {
    const char* what;
    enum Kind kind;
    char* p;
  } cases[] = {
      {"null", LOAD, (char*)0},
      {"null", STORE, (char*)0},
      {"small offset from null", LOAD, (char*)0x1230},
      {"null", FETCH, (char*)0},
      {"null", DCBZ, (char*)0},
      {"null", DCBT, (char*)0},
      {"null", LARX, (char*)0},
      {"null", STCX, (char*)0},
      {"null", VECTOR_LOAD, (char*)0},
      {"null", FLOAT_STORE, (char*)0x100},
      {"past the heap", LOAD, heap_end + 64 * page},
      {"past the heap", STORE, heap_end + 64 * page},
      {"high address", LOAD, (char*)0x100000000000ull},
      {"mapped", LOAD, anonymous},
      {"mapped", STORE, anonymous + page},
      {"mapped", DCBZ, anonymous},
      {"mapped", FETCH, anonymous},
      {"unmapped part of a mapping", LOAD, anonymous + 2 * page},
      {"unmapped part of a mapping", STORE, anonymous + 2 * page + 8},
      {"PROT_NONE mapping", LOAD, none},
      {"PROT_NONE mapping", STORE, none},
      {"PROT_READ mapping", LOAD, readonly},
      {"PROT_READ mapping", STORE, readonly + 100},
      {"PROT_READ mapping", DCBZ, readonly},
      {"PROT_READ mapping", STCX, readonly},
      {"constant data", LOAD, (char*)message},
      {"constant data", STORE, (char*)message},
      {"program's code", STORE, (char*)(uintptr_t)&probe},
      {"writable data", STORE, data},
      {"writable data", FETCH, data},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
    probe(cases[i].what, cases[i].kind, cases[i].p);

  // Stricter and looser protection on part of a mapping.
  mprotect(anonymous, page, PROT_READ);
  probe("made PROT_READ", STORE, anonymous);
  probe("made PROT_READ", LOAD, anonymous);
  mprotect(anonymous, page, PROT_READ | PROT_WRITE);
  probe("made writable again", STORE, anonymous);
  printf("kept its contents: %d\n", *(int*)anonymous);
  munmap(anonymous, page);
  probe("after munmap", LOAD, anonymous);
  errno = 0;
  printf("mprotect of unmapped pages: %d %s\n", mprotect(anonymous, page, PROT_READ),
         errno == ENOMEM ? "ENOMEM" : strerror(errno));

  // A fixed mapping over pages that were not mapped, then moved by mremap.
  char* fixed =
      mmap(anonymous, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  probe("MAP_FIXED over a hole", STORE, fixed);
  char* moved = mremap(readonly, page, 8 * page, MREMAP_MAYMOVE);
  probe("moved by mremap", LOAD, moved + 7 * page);
  probe("moved by mremap", STORE, moved + 7 * page);
  if (moved != readonly) probe("where mremap moved from", LOAD, readonly);

  // The heap given back by brk.
  char* top = sbrk(0);
  sbrk(16 * page);
  top[15 * page] = 1;
  sbrk(-16 * page);
  probe("heap given back", LOAD, top + 15 * page);

  // Deep stack: the stack grows on demand.
  volatile char deep[512 * 1024];
  deep[0] = 1;
  deep[sizeof deep - 1] = 2;
  printf("deep stack: %d\n", deep[0] + deep[sizeof deep - 1]);

  // A guard page opened by the handler: the store is retried and lands.
  guard = mmap(NULL, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  install(open_guard);
  faults = 0;
  guard[42] = 7;
  printf("guard: %d fault(s), %s, %s, value %d\n", faults, code_name(code),
         (char*)address == (char*)guard + 42 ? "at the byte stored" : "elsewhere", guard[42]);
  install(leave);

  // System calls with a bad buffer.
  int fd = open("/proc/self/exe", O_RDONLY);
  errno = 0;
  printf("read into null: %zd %s\n", read(fd, (void*)(null_page + 0x20), 16),
         errno == EFAULT ? "EFAULT" : "other");
  errno = 0;
  printf("read into PROT_READ: %zd %s\n", read(fd, moved, 16),
         errno == EFAULT ? "EFAULT" : "other");
  errno = 0;
  printf("read into constant data: %zd %s\n", read(fd, (void*)message, 4),
         errno == EFAULT ? "EFAULT" : "other");
  errno = 0;
  printf("write from unmapped: %zd %s\n", write(1, (void*)(heap_end + 64 * page), 4),
         errno == EFAULT ? "EFAULT" : "other");
  close(fd);
  printf("done\n");
  return 0;
}

/* Faults that end a Linux process with a signal, and the floating-point
 * exception mode that decides whether a floating-point fault is one. The
 * argument chooses the ending: "trap" runs a trap instruction (SIGTRAP,
 * status 133), "illegal" an instruction word no processor has (SIGILL, 132),
 * "divide" divides by zero with the exception enabled (SIGFPE, 136), "pipe"
 * writes to a pipe nobody reads (SIGPIPE, 141); "null", "heap" and "stack"
 * call a function pointer that is null or points into zeroed memory of the
 * heap or the stack, where Linux refuses to fetch (SIGSEGV, 139) while an
 * illegal word in the program's code is SIGILL; "wild" stores through a
 * pointer far beyond anything mapped (SIGSEGV); "modes" shows the exception
 * modes the kernel keeps for the program (prctl), as Linux gives them;
 * without one the program shows what does not end it and exits with status
 * 0. */
#define _GNU_SOURCE
#include <errno.h>
#include <fenv.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static volatile double zero = 0.0, one = 1.0;

static int fp_mode(void) {
  unsigned int mode = 99;
  if (prctl(PR_GET_FPEXC, &mode) != 0) return -1;
  return (int)mode;
}

static ssize_t write_to_closed_pipe(void) {
  int fd[2];
  if (pipe(fd) != 0) return -2;
  close(fd[0]);
  return write(fd[1], "x", 1);
}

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

int main(int argc, char** argv) {
  const char* how = argc > 1 ? argv[1] : "";
  setvbuf(stdout, NULL, _IONBF, 0);
  if (strcmp(how, "modes") == 0) {
    printf("mode at start: %d\n", fp_mode());
    feenableexcept(FE_DIVBYZERO);
    printf("after enabling: %d\n", fp_mode());
    fedisableexcept(FE_ALL_EXCEPT);
    printf("after disabling: %d\n", fp_mode());
    errno = 0;
    printf("mode 0x80: %d %s\n", prctl(PR_SET_FPEXC, 0x80), errno == EINVAL ? "EINVAL" : "other");
    printf("mode 1: %d, now %d\n", prctl(PR_SET_FPEXC, PR_FP_EXC_NONRECOV), fp_mode());
    return 0;
  }
  printf("running: %s\n", how);
  if (strcmp(how, "trap") == 0) __builtin_trap();
  if (strcmp(how, "illegal") == 0) __asm__ volatile(".long 0");
  uint32_t on_stack[16] = {0};
  if (strcmp(how, "null") == 0) call_at(0);
  if (strcmp(how, "heap") == 0) call_at((uintptr_t)calloc(16, 4));
  if (strcmp(how, "stack") == 0) call_at((uintptr_t)on_stack);
  if (strcmp(how, "wild") == 0) *(volatile uint32_t*)(uintptr_t)0xdead000000000000ull = 1;
  if (strcmp(how, "pipe") == 0) printf("write: %zd\n", write_to_closed_pipe());
  feenableexcept(FE_DIVBYZERO);
  printf("enabled: %#x\n", (unsigned)fegetexcept());
  if (strcmp(how, "divide") == 0) printf("quotient: %g\n", one / zero);
  fedisableexcept(FE_ALL_EXCEPT);
  printf("disabled: %#x\n", (unsigned)fegetexcept());
  printf("quotient: %g\n", one / zero);
  signal(SIGPIPE, SIG_IGN);
  errno = 0;
  ssize_t n = write_to_closed_pipe();
  printf("write with SIGPIPE ignored: %zd %s\n", n, errno == EPIPE ? "EPIPE" : "other");
  return 0;
}

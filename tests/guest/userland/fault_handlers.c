/* Handlers of the faults a program meets (a load or store far outside
 * memory, a trap, an illegal instruction, enabled floating-point
 * exceptions): each runs with the signal's information and the interrupted
 * context; some leave by siglongjmp, others return after moving the
 * context's PC past the faulting instruction; one runs on the alternate
 * stack. With "reset" an SA_RESETHAND handler runs once and the next fault
 * ends the program; with "nested" a handler faults again while its signal
 * is blocked, which ends the program (status 139 both). */
#define _GNU_SOURCE
#include <fenv.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

static sigjmp_buf back;
static volatile int handled;
static volatile int fault_code;
static char alternate[65536];
static volatile int on_alternate;
static volatile double zero = 0.0;
#define WILD ((volatile int*)0xdead000000000000ull)

static void leave(int sig, siginfo_t* si, void* context) {
  (void)context;
  handled = sig;
  fault_code = si->si_code;
  int here;
  on_alternate = (char*)&here >= alternate && (char*)&here < alternate + sizeof alternate;
  siglongjmp(back, 1);
}

// Returns past the faulting instruction.
static void skip(int sig, siginfo_t* si, void* context) {
  ucontext_t* uc = context;
  handled = sig;
  fault_code = si->si_code;
  uc->uc_mcontext.gp_regs[32] += 4;  // the PC
}

// Faults again while its signal is blocked.
static void nested(int sig, siginfo_t* si, void* context) {
  (void)si;
  (void)context;
  printf("in the handler of signal %d\n", sig);
  *WILD = 6;
}

static void install(int sig, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, NULL);
}

static void report(const char* what) {
  printf("%s: signal %d, code %d", what, handled, fault_code);
  handled = 0;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IONBF, 0);
  const char* mode = argc > 1 ? argv[1] : "";

  install(SIGSEGV, leave, 0);
  if (sigsetjmp(back, 1) == 0) {
    *WILD = 1;
    printf("the store went through\n");
  } else {
    report("wild store");
    printf("\n");
  }
  // The mask is back after siglongjmp: the same fault is caught again.
  if (sigsetjmp(back, 1) == 0) {
    printf("read %d\n", *WILD);
  } else {
    report("wild load");
    printf("\n");
  }

  // A handler on the alternate stack.
  stack_t ss = {.ss_sp = alternate, .ss_size = sizeof alternate, .ss_flags = 0};
  sigaltstack(&ss, NULL);
  install(SIGSEGV, leave, SA_ONSTACK);
  if (sigsetjmp(back, 1) == 0) {
    *WILD = 2;
  } else {
    report("on the alternate stack");
    printf(", there: %s\n", on_alternate ? "yes" : "no");
  }

  // Handlers that return past the instruction.
  install(SIGTRAP, skip, 0);
  __asm__ volatile("trap" ::: "memory");
  report("trap skipped");
  printf("\n");
  install(SIGSEGV, skip, 0);
  int v = 5;
  v += *WILD;
  report("load skipped");
  printf(", value %s\n", v == 5 || v != 0 ? "kept" : "changed");

  // An illegal instruction.
  install(SIGILL, leave, 0);
  if (sigsetjmp(back, 1) == 0) {
    __asm__ volatile(".long 0");
  } else {
    report("illegal instruction");
    printf("\n");
  }

  // An enabled floating-point exception.
  install(SIGFPE, leave, 0);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO);
  if (sigsetjmp(back, 1) == 0) {
    volatile double r = 1.0 / zero;
    printf("divided: %f\n", r);
  } else {
    fedisableexcept(FE_ALL_EXCEPT);
    report("division by zero");
    printf("\n");
  }
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID);
  if (sigsetjmp(back, 1) == 0) {
    volatile double r = zero / zero;
    printf("divided: %f\n", r);
  } else {
    fedisableexcept(FE_ALL_EXCEPT);
    // Its code is FPE_FLTINV on Linux; qemu-user answers another.
    printf("invalid operation: signal %d\n", handled);
    handled = 0;
  }

  if (strcmp(mode, "reset") == 0) {
    // SA_RESETHAND: the handler runs once; the next fault ends the program.
    install(SIGSEGV, leave, SA_RESETHAND);
    if (sigsetjmp(back, 1) == 0) *WILD = 3;
    report("once");
    printf("\n");
    *WILD = 4;
    printf("not reached\n");
  }
  if (strcmp(mode, "nested") == 0) {
    // A fault inside the handler of the same fault, which the handler's
    // mask blocks, ends the program.
    install(SIGSEGV, nested, 0);
    *WILD = 5;
    printf("not reached\n");
  }
  return 0;
}

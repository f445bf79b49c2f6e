/* What a handler finds in its signal frame and what it may change there,
 * in 32-bit and 64-bit programs alike: the information block (sender,
 * code, queued value, fault address), the context (the interrupted PC and
 * registers, the mask before the handler, the alternate stack's state),
 * and, on return, the registers, floating-point registers and mask the
 * handler wrote into the context. A handler set without SA_SIGINFO gets
 * the signal context in its second argument; with "plain" it prints what
 * it finds there. sigtimedwait gives the information block of a queued
 * signal in the same layout. With "stacks" the alternate signal stack
 * that a handler's return sets back from the context: a change the handler
 * made by sigaltstack is undone, one it wrote into the context holds (one
 * sigaltstack would refuse is dropped). With "autodisarm" a stack set with
 * SS_AUTODISARM, off while its handler runs and back after, as Linux
 * documents it (qemu-user leaves it on). */
#define _GNU_SOURCE
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

// Words of the interrupted registers after the 32 general ones.
enum { NIP = 32, CTR = 35, LNK = 36, XER = 37, CCR = 38 };

#ifdef __powerpc64__
#define GREGS(uc) ((uc)->uc_mcontext.gp_regs)
#define FPREGS(uc) ((uc)->uc_mcontext.fp_regs)
#else
#define GREGS(uc) ((uc)->uc_mcontext.uc_regs->gregs)
#define FPREGS(uc) ((uc)->uc_mcontext.uc_regs->fpregs.fpregs)
#endif

extern char trap_here[], load_here[];
static volatile int handled;

static void install(int sig, void (*handler)(int, siginfo_t*, void*), int flags) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO | flags;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, NULL);
}

// A signal the program sent itself: the information block and the mask.
static void on_sent(int sig, siginfo_t* si, void* context) {
  ucontext_t* uc = context;
  printf("signal %d code %d from self %d uid %d", si->si_signo, si->si_code, si->si_pid == getpid(),
         si->si_uid == (uid_t)getuid());
  if (si->si_code == SI_QUEUE) printf(" value %d", si->si_value.sival_int);
  printf(" mask had usr2 %d itself %d, stack flags %d\n", sigismember(&uc->uc_sigmask, SIGUSR2),
         sigismember(&uc->uc_sigmask, sig), uc->uc_stack.ss_flags);
  handled = sig;
}

// A trap: the context names the trap and holds its registers; the handler
// changes r3, f14 and the mask, and returns past the trap.
static void on_trap(int sig, siginfo_t* si, void* context) {
  ucontext_t* uc = context;
  printf("trap: signal %d code %d, pc at the trap %d, r3 %ld r4 %ld, lr in the caller %d\n", sig,
         si->si_code, GREGS(uc)[NIP] == (uintptr_t)trap_here, (long)GREGS(uc)[3],
         (long)GREGS(uc)[4], GREGS(uc)[LNK] != 0);
  printf("trap: f14 %g, ctr %ld\n", FPREGS(uc)[14], (long)GREGS(uc)[CTR]);
  GREGS(uc)[3] = 77;
  FPREGS(uc)[14] *= 4;
  GREGS(uc)[CTR] = 9;
  sigaddset(&uc->uc_sigmask, SIGUSR2);
  GREGS(uc)[NIP] += 4;
}

// A load from an unmapped page: the address, and a value for the load.
static void on_segv(int sig, siginfo_t* si, void* context) {
  ucontext_t* uc = context;
  printf("segv: signal %d code %d address %#lx, pc at the load %d\n", sig, si->si_code,
         (unsigned long)(uintptr_t)si->si_addr, GREGS(uc)[NIP] == (uintptr_t)load_here);
  GREGS(uc)[9] = 55;
  GREGS(uc)[NIP] += 4;
}

// The second argument of a handler without SA_SIGINFO: the signal
// context (struct sigcontext) of the frame.
static void on_plain(int sig, struct sigcontext* sc) {
  printf("plain: signal %d, context's signal %d, pc past the call %d\n", sig, sc->signal,
         sc->regs->nip != 0);
  handled = sig;
}

// The alternate stacks: `first` set before each signal, `second` what the
// handlers set or write.
#ifndef SS_AUTODISARM
#define SS_AUTODISARM (1U << 31)  // Linux's flag, not in every C library's headers
#endif
static char first[65536], second[32768];
static int change;  // what on_stack_change does

static void show_stack(const char* when) {
  stack_t now;
  sigaltstack(NULL, &now);
  printf("%s: %s size %zu flags %#x\n", when,
         now.ss_sp == first    ? "first"
         : now.ss_sp == second ? "second"
         : now.ss_sp == NULL   ? "none"
                               : "other",
         now.ss_size, (unsigned)now.ss_flags);
}

static void on_stack_change(int sig, siginfo_t* si, void* context) {
  (void)sig;
  (void)si;
  ucontext_t* uc = context;
  stack_t other = {.ss_sp = second, .ss_size = sizeof second, .ss_flags = 0};
  switch (change) {
    case 0:  // sigaltstack: the return sets the context's stack back
      printf("handler's sigaltstack %d\n", sigaltstack(&other, NULL));
      show_stack("in the handler");
      break;
    case 1:  // the context's stack: the return sets it
      uc->uc_stack = other;
      break;
    case 2:
      uc->uc_stack.ss_flags = SS_DISABLE;
      break;
    case 3:  // too small: sigaltstack would refuse it
      uc->uc_stack = other;
      uc->uc_stack.ss_size = 1024;
      break;
    default:  // SS_AUTODISARM: off while the handler runs on it
      printf("on the stack %d\n", (char*)&uc > first && (char*)&uc < first + sizeof first);
      show_stack("in the handler");
      break;
  }
}

static int stacks(int from, int to) {
  static const char* names[] = {"sigaltstack in the handler", "stack in the context",
                                "disabled in the context", "too small in the context",
                                "SS_AUTODISARM"};
  for (change = from; change <= to; change++) {
    stack_t ss = {.ss_sp = first, .ss_size = sizeof first, .ss_flags = 0};
    if (change == 4) ss.ss_flags = SS_AUTODISARM;
    sigaltstack(&ss, NULL);
    install(SIGUSR1, on_stack_change, change == 4 ? SA_ONSTACK : 0);
    printf("%s\n", names[change]);
    kill(getpid(), SIGUSR1);
    show_stack("after the return");
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "stacks") == 0) return stacks(0, 3);
  if (argc > 1 && strcmp(argv[1], "autodisarm") == 0) return stacks(4, 4);
  if (argc > 1 && strcmp(argv[1], "plain") == 0) {
    signal(SIGUSR1, (void (*)(int))on_plain);
    kill(getpid(), SIGUSR1);
    printf("plain handled %d\n", handled);
    return 0;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR2);
  sigprocmask(SIG_BLOCK, &set, NULL);
  install(SIGUSR1, on_sent, 0);
  kill(getpid(), SIGUSR1);
  sigprocmask(SIG_UNBLOCK, &set, NULL);
  install(SIGUSR2, on_sent, 0);
  union sigval value = {.sival_int = 1234};
  sigqueue(getpid(), SIGUSR2, value);

  // A queued signal taken by sigtimedwait: the same information block.
  sigset_t waited;
  sigemptyset(&waited);
  sigaddset(&waited, SIGRTMIN + 1);
  sigprocmask(SIG_BLOCK, &waited, NULL);
  value.sival_int = 4321;
  sigqueue(getpid(), SIGRTMIN + 1, value);
  siginfo_t si;
  struct timespec none = {0, 0};
  int got = sigtimedwait(&waited, &si, &none);
  printf("waited for rtmin+%d code %d from self %d value %d\n", got - SIGRTMIN, si.si_code,
         si.si_pid == getpid(), si.si_value.sival_int);

  // The trap's handler changes r3, f14, CTR and blocks SIGUSR2 on return.
  install(SIGTRAP, on_trap, 0);
  long r3;
  double f14 = 2.5, f14_after;
  unsigned long ctr;
  __asm__ volatile(
      "li 3,5\n\t"
      "li 4,6\n\t"
      "li 0,3\n\t"
      "mtctr 0\n\t"
      "fmr 14,%3\n\t"
      ".globl trap_here\n"
      "trap_here:\n\t"
      "trap\n\t"
      "mr %0,3\n\t"
      "fmr %1,14\n\t"
      "mfctr %2"
      : "=r"(r3), "=d"(f14_after), "=r"(ctr)
      : "d"(f14)
      : "r0", "r3", "r4", "fr14", "ctr");
  sigset_t now;
  sigprocmask(SIG_SETMASK, NULL, &now);
  printf("after the trap: r3 %ld f14 %g ctr %lu, usr2 blocked %d\n", r3, f14_after, ctr,
         sigismember(&now, SIGUSR2));

  // An alternate stack: the context tells the handler it runs there.
  static char alternate[65536];
  stack_t ss = {.ss_sp = alternate, .ss_size = sizeof alternate, .ss_flags = 0};
  sigaltstack(&ss, NULL);
  install(SIGUSR1, on_sent, SA_ONSTACK);
  kill(getpid(), SIGUSR1);

  install(SIGSEGV, on_segv, 0);
  long loaded;
  __asm__ volatile(
      "li 9,-1\n\t"
      ".globl load_here\n"
      "load_here:\n\t"
      "lwz 9,0(%1)\n\t"
      "mr %0,9"
      : "=r"(loaded)
      : "b"((uintptr_t)0x18)
      : "r9", "memory");
  printf("after the fault: loaded %ld\n", loaded);
  return 0;
}

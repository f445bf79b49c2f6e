// The machine's "load" words: Tcl handlers of the loaders.
#include <tcl.h>

#include <cstdio>

#include "command/command.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "loaders/loaders.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"

// Tcl handlers that resolve the selector to one thread and start an ELF image on it through
// Load_Elf_Processor, turning its 1 for success into Tcl's 0. Processor, then thread, default to 0
// only when the selector holds neither a pointer nor a number for them.
static ThreadState *command_thread(void *selector) {
  Selector *s = static_cast<Selector *>(selector);
  if (!s) return nullptr;
  if (!s->processor && s->cpu_number < 0) Define_Selected_Processor(s, 0);
  if (!s->thread && s->thread_number < 0) Define_Selected_Thread(s, 0);
  return select_thread(s);
}

int Load_Elf_Cmd(void *selector, Tcl_Interp *interp, int argc, const char **argv) {
  if (argc < 2) {
    if (interp) Tcl_AppendResult(interp, "Usage: ", argv[0], " {file} [-noreset]", (char *)nullptr);
    return 1;
  }
  ThreadState *T = command_thread(selector);
  // Reset is the default; any other third word is ignored and the machine is still reset.
  int reset = !(argc > 2 && StrCaseEqual(argv[2], "-noreset"));
  return Load_Elf_Processor(T, argv[1], 0, reset, 0) ? 0 : 1;
}

int Load_Vmlinux_Cmd(void *selector, Tcl_Interp *interp, int argc, const char **argv) {
  if (argc < 3) {
    if (interp) {
      Tcl_ResetResult(interp);
      char buf[512];
      snprintf(buf, sizeof buf, "Usage: %s {file} [address]", argv[0]);
      Tcl_AppendResult(interp, buf, (char *)nullptr);
    }
    return 1;
  }
  ThreadState *T = command_thread(selector);
  int rc = 0;
  // Parsed before the load, so a bad address returns while the machine is still untouched; rc
  // stays 0 on failure.
  uint64_t address = STRING2INT_rc(argv[2], &rc);
  if (!rc) {
    if (interp) Tcl_AppendResult(interp, "bad address: ", argv[2], (char *)nullptr);
    return 1;
  }
  int reset = !(argc > 3 && StrCaseEqual(argv[3], "-noreset"));
  int ok = Load_Elf_Processor(T, argv[1], 1, reset, address);
  // Only a kernel that was placed takes the machine's threads over.
  if (ok) {
    GenericMachine *M = menv_thread_machine(T);
    int n = menv_device_count(M, "Thread");
    for (int i = 0; i < n; i++) {
      ThreadState *t = menv_machine_thread(M, i);
      // Only T gets 0: with four threads and T the first, threads 1 to 3 get 1.
      menv_set_rtas_stopped_state(t, t == T ? 0 : 1);
    }
    M->vmlinux_loaded = 1;
  }
  return ok ? 0 : 1;
}

// The machine's "load" words: Tcl handlers over the loaders.
#include <tcl.h>

#include <cstdio>
#include <cstring>

#include "command/command.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "loaders/loaders.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"

// Settles which thread a load goes to: a processor or thread left unnamed is recorded as number 0,
// then select_thread resolves the numbers. The processor comes first because defining it drops the
// cached thread. The answer is null without a selector.
static ThreadState* command_thread(void* selector) {
  Selector* s = static_cast<Selector*>(selector);
  if (!s) return nullptr;
  if (!s->processor && s->cpu_number < 0) Define_Selected_Processor(s, 0);
  if (!s->thread && s->thread_number < 0) Define_Selected_Thread(s, 0);
  return select_thread(s);
}

// A failed load answers with its reason.
static void load_failure(Tcl_Interp* interp, const char* filename) {
  if (!interp) return;
  const char* reason = Elf_Load_Error();
  Tcl_ResetResult(interp);
  // An empty reason means the loader left no text, so the file name stands in and the user still
  // gets an answer.
  if (*reason)
    Tcl_AppendResult(interp, reason, (char*)nullptr);
  else
    Tcl_AppendResult(interp, filename, ": the image could not be loaded", (char*)nullptr);
}

int Load_Elf_Cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    if (interp) Tcl_AppendResult(interp, "Usage: ", argv[0], " {file} [-noreset]", (char*)nullptr);
    return 1;
  }
  ThreadState* T = command_thread(selector);
  // The reset flag stays set unless the third word is -noreset, in any letter case.
  // Load_Elf_Processor answers nonzero on success, which the command turns into 0.
  int reset = !(argc > 2 && StrCaseEqual(argv[2], "-noreset"));
  if (Load_Elf_Processor(T, argv[1], 0, reset, 0)) return 0;
  load_failure(interp, argv[1]);
  return 1;
}

int Load_Vmlinux_Cmd(void* selector, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 3) {
    if (interp) {
      Tcl_ResetResult(interp);
      char buf[512];
      snprintf(buf, sizeof buf, "Usage: %s {file} [address]", argv[0]);
      Tcl_AppendResult(interp, buf, (char*)nullptr);
    }
    return 1;
  }
  ThreadState* T = command_thread(selector);
  int rc = 0;
  // rc is nonzero when the word was a number, the reverse of a command's return value, so 0 here
  // is the refusal.
  uint64_t address = STRING2INT_rc(argv[2], &rc);
  if (!rc) {
    if (interp) Tcl_AppendResult(interp, "bad address: ", argv[2], (char*)nullptr);
    return 1;
  }
  int reset = !(argc > 3 && StrCaseEqual(argv[3], "-noreset"));
  int ok = Load_Elf_Processor(T, argv[1], 1, reset, address);
  if (!ok) load_failure(interp, argv[1]);
  // Only a kernel that was placed takes the machine's threads over.
  if (ok) {
    GenericMachine* M = menv_thread_machine(T);
    int n = menv_device_count(M, "Thread");
    for (int i = 0; i < n; i++) {
      // The loading thread gets state 0 and the others 1: with four threads and the load on the
      // first, the states are 0, 1, 1, 1.
      ThreadState* t = menv_machine_thread(M, i);
      menv_set_rtas_stopped_state(t, t == T ? 0 : 1);
    }
    M->vmlinux_loaded = 1;
  }
  return ok ? 0 : 1;
}

int Load_Linux_Cmd(void* selector, Tcl_Interp*, int argc, const char** argv) {
  if (argc < 2) return 1;
  MCM* mcm = select_mcm(static_cast<Selector*>(selector));
  return Load_Linux(mcm, argv[1]) ? 0 : 1;
}

int Load_XCOFF_Cmd(void* selector, Tcl_Interp*, int argc, const char** argv) {
  // All ones marks a section value that the words did not give.
  uint64_t sections[3] = {~0ull, ~0ull, ~0ull};
  if (argc < 2) {
    SIM_PRINT("LOAD XCOFF : file name not specified\n");
    return 1;
  }
  ThreadState* T = select_thread(static_cast<Selector*>(selector));
  int end = argc;
  // A lone "-" ends the words read here. For "xcoff prog -raw 1000 - a", end is 4, so raw is set
  // and 1000 becomes sections[0]; the whole argv still goes to Load_XCOFF.
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "-") == 0) {
      end = i;
      break;
    }
  int raw = 0, relocate = 1, reset = 1, i = 2;
  // The options are recognised in this order only.
  if (i < end && strcmp(argv[i], "-raw") == 0) raw = 1, i++;
  if (i < end && strcmp(argv[i], "-norelo") == 0) relocate = 0, i++;
  if (i < end && strcmp(argv[i], "-noreset") == 0) reset = 0, i++;
  for (int s = 0; s < 3 && i < end; s++, i++) sections[s] = xcoff_get_hex(argv[i]);
  return Load_XCOFF(T, raw, argv[1], nullptr, sections, relocate, reset, argc, argv) ? 0 : 1;
}

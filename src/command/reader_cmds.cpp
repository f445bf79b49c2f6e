// The "ereader" commands: start an outside reader program as a child process
// of the simulator. The simulator does not wait for it; readers that have
// ended are reaped the next time one is started, so none is left a zombie.
#include <signal.h>
#include <sys/wait.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/messages.h"
#include "foundation/startup.h"

namespace {

std::vector<pid_t> readers;

void reap_readers() {
  for (size_t i = 0; i < readers.size();) {
    if (waitpid(readers[i], nullptr, WNOHANG) != 0) {
      readers[i] = readers.back();
      readers.pop_back();
    } else {
      i++;
    }
  }
}

int EReader_SignalCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "emitter is not enabled in this simulator.  run emit version.");
  return 1;
}

}  // namespace

extern "C" {

int EReader_StartCmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc < 2) {
    SIM_PRINT("usage: start program-name [options] ...\n");
    return 1;
  }
  reap_readers();
  std::vector<char*> words;
  for (int i = 1; i < argc; i++) words.push_back(const_cast<char*>(argv[i]));
  words.push_back(nullptr);
  SIM_PRINT("Forking process for reader '%s'\n", argv[1]);
  // Output still buffered would otherwise be written twice, once by each
  // process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    SIM_TCLPRINT(interp, "error: couldn't fork process");
    return 1;
  }
  if (pid == 0) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    SIM_PRINT("Child is starting process '%s'\n", argv[1]);
    fflush(nullptr);
    execvp(words[0], words.data());
    perror(argv[1]);
    fprintf(stderr, "Oops the execvp had a problem\n");
    // The child shares the simulator's exit handlers: it must not run them.
    _exit(1);
  }
  readers.push_back(pid);
  SIM_TCLPRINT(interp, "done");
  return 0;
}

int EReader_ExpectCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return EReader_SignalCmd(s, interp, argc, argv);
}

SimCmdTable* build_ereaderCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ereader");
  ADD_CMD(t, "start", EReader_StartCmd, -1, "{emitter-reader-cmd} [options]");
  ADD_CMD(t, "expect", EReader_ExpectCmd, 1, "{num-readers}");
  ADD_CMD(t, "signal", EReader_SignalCmd, 1, "{command-passed-to-the-reader}");
  return t;
}

}  // extern "C"

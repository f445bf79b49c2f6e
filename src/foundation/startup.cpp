// Common start-up, signal handling and shutdown.
#include "foundation/startup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <tcl.h>

#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/psv.h"
#include "foundation/utils.h"

uint64_t pelko_init_time;
const char* pelko_initial_tcl_file_name;
const char* default_user_initial_tcl_file_name = ".quendalor.tcl";

static uint32_t legacy_sigterm;

const Version_Record pelko_version_table[] = {
    {0, "Nivrathon Functional Simulator", "Version %d.%d.%d", 1, 1, 0},
    {0xFFFFFFFFu, "Last-Entry", "", 0, 0, 0},
};

static void run(void (*step)(void)) {
  if (step) step();
}

static uint64_t read_time_stamp(void) {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return GetMicroSecond();
#endif
}

extern "C" void Pelko_Common_Init(void) {
  pelko_common.interp = nullptr;
  pelko_common.global_triggers = nullptr;
  pelko_common.print_flags = 3;
  pelko_common.server_port = -1;
  Save_Terminal_State();
}

extern "C" void Initialize_Pelko_Data_Structures(void) {
  const Foundation_Hooks& h = foundation_hooks;
  pelko_init_time = read_time_stamp();
  Init_Debug_State();
  run(h.Global_Assoc_Trigger_Init);
  run(h.fast_init);
  run(h.turbo_init);
  run(h.Init_Instruction_Parameter_Table);
  run(h.decode_table_init);
  Init_PSV_Table();
  run(h.Init_GlobalExceptionPool);
  run(h.Init_ExceptionStructures);
  Pelko_Signal_Setup();
  Callback_Lists_Init();
}

extern "C" void Quit_Pelko_Data_Structures(void) {
  run(foundation_hooks.Quit_GlobalExceptionPool);
  Callback_Lists_Quit();
}

// ---- Signals ----
//
// A handler may interrupt any code, so it only sets bits of the stop word; the
// work that needs the interpreter (firing the SIM_STOP trigger, quitting the
// machines on SIGTERM) runs from a Tcl asynchronous handler at the
// interpreter's next safe point.

static Tcl_AsyncHandler stop_trigger_async;
static Tcl_AsyncHandler terminate_async;
static volatile sig_atomic_t terminate_requested;

static const struct {
  int number;
  const char* text;
} handled_signals[] = {
    {SIGINT, "signal(SIGINT)"},   {SIGQUIT, "signal(SIGQUIT)"}, {SIGPIPE, "signal(SIGPIPE)"},
    {SIGABRT, "signal(SIGABRT)"}, {SIGTERM, "signal(SIGTERM)"}, {SIGFPE, "signal(SIGFPE)"},
    {SIGILL, "signal(SIGILL)"},   {SIGTRAP, "signal(SIGTRAP)"},
};

// ---- Files of the run ----
//
// A small table that a signal handler or the SIGTERM watchdog can walk without
// a lock: a slot is claimed (BUSY), filled, then published (READY); only READY
// slots are removed. More files than slots are simply not covered.

namespace {
enum : int { RUN_FILE_FREE = 0, RUN_FILE_BUSY = 1, RUN_FILE_READY = 2 };
constexpr int kRunFiles = 32;
struct Run_File {
  std::atomic<int> state{RUN_FILE_FREE};
  char path[1024];
};
Run_File run_files[kRunFiles];
}  // namespace

extern "C" void Pelko_Remove_At_Exit(const char* path) {
  if (!path || strlen(path) >= sizeof run_files[0].path) return;
  for (Run_File& f : run_files) {
    int expected = RUN_FILE_FREE;
    if (!f.state.compare_exchange_strong(expected, RUN_FILE_BUSY)) continue;
    strcpy(f.path, path);
    f.state.store(RUN_FILE_READY);
    return;
  }
}

extern "C" void Pelko_Forget_At_Exit(const char* path) {
  if (!path) return;
  for (Run_File& f : run_files) {
    int expected = RUN_FILE_READY;
    if (strcmp(f.path, path) != 0 || !f.state.compare_exchange_strong(expected, RUN_FILE_BUSY))
      continue;
    f.path[0] = 0;
    f.state.store(RUN_FILE_FREE);
    return;
  }
}

// Only unlink: safe in a signal handler and beside a thread that is blocked.
extern "C" void Pelko_Remove_Run_Files(void) {
  for (Run_File& f : run_files) {
    int expected = RUN_FILE_READY;
    if (f.state.compare_exchange_strong(expected, RUN_FILE_BUSY)) unlink(f.path);
  }
}

// Set once the orderly end has begun: the watchdog below then leaves it alone.
static volatile sig_atomic_t terminating;

// Ends the process as SIGTERM's default action would (a shell reports 143),
// with the output written and the terminal as it was.
static void die_by_sigterm(void) {
  Pelko_Remove_Run_Files();
  fflush(nullptr);
  Restore_Terminal_State();
  signal(SIGTERM, SIG_DFL);
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &term, nullptr);  // blocked while its own handler runs
  kill(getpid(), SIGTERM);
  _exit(128 + SIGTERM);
}

// Quits the machines (closing NVRAM and trace files), restores the terminal and
// ends the process with the default action of SIGTERM. A run that is under way
// (a second SIGTERM came during it, or a script the run evaluates took the
// first) would go back into its machine's records and job stacks once they are
// quit: its machines are then left as they are, as the watchdog leaves them,
// and only the output is written.
static void orderly_terminate(void) {
  terminating = 1;
  const Foundation_Hooks& h = foundation_hooks;
  bool running = h.machine_running && h.machine_running();
  if (!running && h.quit_all_machines) h.quit_all_machines();
  fflush(Pelko_Output_File);
  die_by_sigterm();
}

// The watchdog of SIGTERM. The orderly end waits for the interpreter's next
// safe point, which a thread blocked in a host call may not reach (a guest's
// read of a terminal or pipe that stays silent, the prompt waiting for a
// line): when the end has not begun a few seconds after the signal, this
// thread ends the process itself, with the output flushed but without
// quitting the machines, which the blocked thread may be using.
static sem_t sigterm_posted;
static bool watchdog_started;
constexpr unsigned SIGTERM_GRACE_SECONDS = 5;

static void* sigterm_watchdog(void*) {
  while (sem_wait(&sigterm_posted) != 0) {
  }
  for (unsigned waited = 0; waited < SIGTERM_GRACE_SECONDS || terminating; waited++) sleep(1);
  die_by_sigterm();
  return nullptr;
}

static void start_sigterm_watchdog(void) {
  if (watchdog_started || sem_init(&sigterm_posted, 0, 0) != 0) return;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  // The thread takes no signal: they go to the simulator's own threads.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_t thread;
  watchdog_started = pthread_create(&thread, &attr, sigterm_watchdog, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attr);
}

static int terminate_async_proc(ClientData, Tcl_Interp*, int code) {
  orderly_terminate();
  return code;
}

static int stop_trigger_async_proc(ClientData, Tcl_Interp*, int code) {
  if (foundation_hooks.fire_global_trigger)
    foundation_hooks.fire_global_trigger("SIM_STOP", "{ sim stop }");
  return code;
}

// Sets a stop cause from a handler; the trigger fires later.
static void signal_stop(uint32_t cause) {
  stop_simulation = stop_simulation | cause;
  if (stop_trigger_async) Tcl_AsyncMark(stop_trigger_async);
}

// Counts the user's interrupts (SIGINT, SIGQUIT, SIGTERM), so that a long
// command can see one arrive while it runs.
static volatile sig_atomic_t interrupt_count;

extern "C" uint32_t Interrupt_Count(void) { return (uint32_t)interrupt_count; }

static void handle_signal(int number, bool from_fault) {
  sim_do_warning(WARN_NORMAL, "caught signal %d", number);
  if (number == SIGINT || number == SIGQUIT || number == SIGTERM)
    interrupt_count = interrupt_count + 1;
  switch (number) {
    case SIGINT:
    case SIGQUIT:
      signal_stop(STOP_SIM_SIG);
      break;
    case SIGILL:
    case SIGTRAP:
      // Returning from a fault re-executes the faulting instruction forever.
      if (from_fault)
        sim_do_panic(__FILE__, __LINE__, "Caught %s Signal",
                     number == SIGILL ? "SIGILL" : "SIGTRAP");
      signal_stop(STOP_SIM_ERROR);
      break;
    case SIGABRT:
    case SIGSEGV:
      signal_stop(STOP_SIM_ERROR);
      break;
    case SIGFPE:
      sim_do_panic(__FILE__, __LINE__, "Caught SIGFPE Signal");
    case SIGPIPE:
    case SIGCHLD:
      break;
    case SIGTERM:
      if (legacy_sigterm == 1) {
        signal_stop(STOP_SIM_ERROR);
        break;
      }
      // Let a running simulation return, then quit in order at the next safe
      // point; a second SIGTERM, or no interpreter to wait for, quits at once.
      stop_simulation = stop_simulation | STOP_SIM_SIG;
      if (terminate_async && !terminate_requested) {
        terminate_requested = 1;
        Tcl_AsyncMark(terminate_async);
        if (watchdog_started) sem_post(&sigterm_posted);
      } else {
        orderly_terminate();
      }
      break;
    default:
      signal_stop(STOP_SIM_ERROR);
      break;
  }
}

static void signal_action(int number, siginfo_t* info, void*) {
  bool from_fault =
      info && info->si_code > 0 && (number == SIGILL || number == SIGTRAP || number == SIGFPE);
  handle_signal(number, from_fault);
}

extern "C" void Sigusr(int signal_number) { handle_signal(signal_number, false); }

extern "C" void Pelko_Signal_Setup(void) {
  // The deferred work needs Tcl, which is set up once an interpreter exists.
  if (pelko_common.interp) {
    if (!stop_trigger_async) stop_trigger_async = Tcl_AsyncCreate(stop_trigger_async_proc, nullptr);
    if (!terminate_async) terminate_async = Tcl_AsyncCreate(terminate_async_proc, nullptr);
  }
  terminate_requested = 0;
  if (pelko_common.interp) start_sigterm_watchdog();
  for (const auto& s : handled_signals) {
    struct sigaction action = {};
    action.sa_sigaction = signal_action;
    // SIGTERM interrupts a blocking host call (a guest's read of its
    // terminal, say), so that the run can stop at its next instruction.
    action.sa_flags = SA_SIGINFO | (s.number == SIGTERM ? 0 : SA_RESTART);
    sigemptyset(&action.sa_mask);
    if (sigaction(s.number, &action, nullptr) != 0) perror(s.text);
  }
}

extern "C" void Set_legacysigterm(uint32_t flag) { legacy_sigterm = flag; }

extern "C" void Pelko_SIGIO_Handler(int) {
  if (foundation_hooks.schedule_all_async_jobs) foundation_hooks.schedule_all_async_jobs();
}

extern "C" void Install_SIGIO_Handler(void) {
  struct sigaction action = {};
  action.sa_handler = Pelko_SIGIO_Handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGIO, &action, nullptr) != 0) perror("signal(SIGIO)");
}

// ---- The start-up script ----

static char script_path[512];

static bool file_exists(const char* path) {
  struct stat st;
  return path && stat(path, &st) == 0;
}

// Looks for the name as given, then under LIB_DIR/nivra and LIB_DIR.
static const char* find_script(const char* name, bool try_as_given) {
  if (try_as_given && file_exists(name)) return name;
  const char* lib = get_menv_str("LIB_DIR", nullptr);
  if (!lib) return nullptr;
  snprintf(script_path, sizeof script_path, "%s/%s/%s", lib, "nivra", name);
  if (file_exists(script_path)) return script_path;
  snprintf(script_path, sizeof script_path, "%s/%s", lib, name);
  if (file_exists(script_path)) return script_path;
  return nullptr;
}

extern "C" const char* get_initial_tcl_file_name(void) {
  const char* name = pelko_initial_tcl_file_name;
  if (!name || !name[0]) name = get_menv_str("PELKO_FILE", nullptr);
  const char* found;
  if (name) {
    found = find_script(name, true);
    if (!found) {
      sim_do_error(__FILE__, __LINE__, "Could not find initial run script %s\n", name);
      fflush(Pelko_Output_File);
      exit(1);
    }
  } else {
    found = file_exists(default_user_initial_tcl_file_name) ? default_user_initial_tcl_file_name
                                                            : find_script("quendalor.tcl", false);
    if (!found) return nullptr;
  }
  pelko_initial_tcl_file_name = found;
  SIM_PRINT("Using initial run script %s\n", found);
  return found;
}

// ---- Version ----

extern "C" const char* get_pelko_version(void) {
  static char text[4096];
  text[0] = '\0';
  for (const Version_Record* r = pelko_version_table; r->id != 0xFFFFFFFFu; r++) {
    char version[256];
    snprintf(version, sizeof version, r->format, r->a, r->b, r->c);
    size_t used = strlen(text);
    snprintf(text + used, sizeof text - used, "%s %s\n", r->name, version);
  }
  if (!regress_mode) {
    size_t used = strlen(text);
    snprintf(text + used, sizeof text - used, "Built: %s %s", __TIME__, __DATE__);
  }
  return text;
}

extern "C" const char* get_pelko_version_repo(void) { return ""; }
extern "C" uint32_t get_pelko_version_info(void) { return 0x01010002u; }

extern "C" void Print_Legal_Header(void) {
  SIM_PRINT("Nivrathon Functional Simulator, version %d.%d.%d\n", pelko_version_table[0].a,
            pelko_version_table[0].b, pelko_version_table[0].c);
  SIM_PRINT("A functional model of the Nivrathon processor generation and its machine.\n");
  SIM_PRINT("Provided as is, without warranty of any kind.\n");
}

extern "C" void Print_Disclaimer(void) {}

// ---- Small commands ----

extern "C" void do_tcl_command(const char* command) {
  Tcl_Interp* interp = pelko_common.interp;
  if (!interp || !command) return;
  int failed;
  if (foundation_hooks.safe_tcl_eval) {
    failed = foundation_hooks.safe_tcl_eval(interp, command);
  } else {
    Tcl_Obj* saved = Tcl_GetObjResult(interp);
    Tcl_IncrRefCount(saved);
    failed = Tcl_Eval(interp, command) != TCL_OK;
    Tcl_SetObjResult(interp, saved);
    Tcl_DecrRefCount(saved);
  }
  if (failed) SIM_PRINT("Oops, \"%s\" is a wrong command\n", command);
}

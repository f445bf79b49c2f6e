// The program's entry: reads the command line into the program-wide settings,
// arms the time limit, finds the start-up script and hands control to Tcl's
// interactive main loop with our application initialisation. Every simulator
// action afterwards runs inside a Tcl command.
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <tcl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/alloc.h"
#include "foundation/callbacks.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "machine/console.h"
#include "machine/generic_machine.h"
#include "exec/exec.h"
#include "fast/fast.h"
#include "firmware/firmware.h"
#include "firmware/lintrel.h"
#include "tsim/tsim.h"
#include "observe/triggers.h"
#include "processor/mcm.h"
#include "turbo/turbo.h"

// Program-wide settings read by other subsystems and plug-ins.
extern "C" {
int CheckIfDebuggerAttached = 0;
volatile int pelko_go = 1;
volatile uint64_t counter = 0;
int time_limit = -1;
int CL_Option_enable_gui = 0;
int configuration_type = 1;
int configuration_smt_mode = 1;
char* machine_configuration = nullptr;
char* whole_command_line = nullptr;
char* command_line_config_options = nullptr;
char* command_line_user_options = nullptr;
}

static time_t pelko_start_time;

// The exit status of a run that the -T time limit ended (that of timeout(1)).
constexpr int TIME_LIMIT_EXIT_STATUS = 124;

// The time limit counts the processor time of the process. The handler only
// records the expiry and asks a running simulation to stop; the report and the
// exit happen outside signal context, through Tcl's asynchronous handler.
static volatile sig_atomic_t time_limit_expired = 0;
static Tcl_AsyncHandler time_limit_async = nullptr;

static void time_limit_handler(int) {
  time_limit_expired = 1;
  stop_for_time_limit = 1;
  stop_simulation = stop_simulation | STOP_SIM_SIG;
  if (time_limit_async) Tcl_AsyncMark(time_limit_async);
}

// A time limit the user set is a normal end: the run stops, the report names
// the limit, and the program ends through Tcl's exit (machines quit, files
// closed) with its own status, TIME_LIMIT_EXIT_STATUS.
static int time_limit_report(ClientData, Tcl_Interp*, int code) {
  if (!time_limit_expired) return code;
  RepeatCountFlush();
  fprintf(Pelko_Output_File, "Time Limit expired... (-T %d: %d seconds of processor time)\n",
          time_limit, time_limit);
  fflush(Pelko_Output_File);
  fflush(stdout);
  Tcl_Exit(TIME_LIMIT_EXIT_STATUS);
  return code;
}

static const char* const usage_lines[] = {
    "\t-f file : name of initial TCL file (.quendalor.tcl)\n",
    "\t-T time : time limit (in seconds)\n",
    "\t-o name : output file name (stdout by default)\n",
    "\n",
    "\t-C      : no console to command window\n",
    "\t-e      : expect mode\n",
    "\t-G f    : frequency of the lumet core [3.4, 3.7, or 4.0] \n",
    "\t-g      : Enable Tk Graphical Interface\n",
    "\t-i      : no instruction numbers\n",
    "\t-m name : Machine configuration\n",
    "\t-n      : Disable opening XTerms for the consoles\n",
    "\t-N n    : SMT mode, define number of threads per core \n",
    "\t-q      : quiet mode\n",
    "\t-Q      : very very quiet mode\n",
    "\t-r      : regression mode\n",
    "\t-s port : server port #\n",
    "\t-S      : spin on \"pelko_go\" until cleared by attached debugger\n",
    "\t-t      : no time stamps\n",
    "\t-W      : no warnings\n",
};

static const char* program_name = "quendalor";

static void print_usage(FILE* stream) {
  fprintf(stream, "usage: %s [-f file] [options] ...\n", program_name);
  for (const char* line : usage_lines) fputs(line, stream);
  fflush(stream);
}

// A refused command line: what was wrong, then the usage text, on standard
// error; the process ends with status 255.
[[noreturn]] static void refuse_option(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
[[noreturn]] static void refuse_option(const char* format, ...) {
  fflush(Pelko_Output_File);
  fflush(stdout);
  if (format) {
    fprintf(stderr, "%s: ", program_name);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
  }
  print_usage(stderr);
  exit(255);
}

// A decimal number in [low, high] as the whole word, else -1.
static long decimal_option(const char* text, long low, long high) {
  if (!text || !isdigit((unsigned char)*text)) return -1;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (errno || *end || v < low || v > high) return -1;
  return v;
}

// The command line as one string; words with blanks are quoted.
static std::string join_command_line(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (strchr(argv[i], ' ') || strchr(argv[i], '\t'))
      line += "\"" + std::string(argv[i]) + "\" ";
    else
      line += std::string(argv[i]) + " ";
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The -D or -U groups as a list of braced items: each group is the text after
// the option letter and the words that follow up to the next option, joined,
// with "=" turned into a space.
static std::string collect_option_groups(int argc, char** argv, char letter) {
  std::string out;
  for (int i = 1; i < argc; i++) {
    if (argv[i][0] != '-' || argv[i][1] != letter) continue;
    std::string group = argv[i] + 2;
    int j = i + 1;
    for (; j < argc && argv[j][0] != '-'; j++) group += argv[j];
    if (group.size() > 255) group.resize(255);
    for (char& c : group)
      if (c == '=') c = ' ';
    out += "{" + group + "} ";
    i = j - 1;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

static char* copy_string(const std::string& s) {
  char* p = static_cast<char*>(malloc(s.size() + 1));
  memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

static int smt_mode_given;

// Options end at the first word that is not one (the start-up script); the
// words after it are the script's own, options of a guest program included.
static void parse_options(int argc, char** argv) {
  if (argc > 0 && argv[0]) program_name = argv[0];
  for (int i = 1; i < argc && argv[i][0] == '-'; i++) {
    if (strcmp(argv[i], "--") == 0) break;
    if (strcmp(argv[i], "--help") == 0) {
      print_usage(Pelko_Output_File);
      exit(0);
    }
  }
  int opt;
  opterr = 1;
  while ((opt = getopt(argc, argv, "+CD:eFf:G:ghim:nN:o:qQrSs:tT:U:W")) != -1) {
    switch (opt) {
      case 'C':
        print_console_output = 0;
        break;
      case 'D':
      case 'U':
        break;  // collected before parsing
      case 'e':
        useXterms = 0;
        useInline = 1;
        print_console_output = 0;
        quiet_mode = 1;
        break;
      case 'F':
        CheckIfDebuggerAttached = 1;
        break;
      case 'f':
        pelko_initial_tcl_file_name = optarg;
        break;
      case 'G':
        if (strcmp(optarg, "3.4") == 0) {
          configuration_type = 3;
          SIM_PRINT("Lumet core frequency: 3.4GHz\n");
        } else if (strcmp(optarg, "3.7") == 0) {
          configuration_type = 2;
          SIM_PRINT("Lumet core frequency: 3.7GHz\n");
        } else if (strcmp(optarg, "4.0") == 0) {
          configuration_type = 1;
          SIM_PRINT("Lumet core frequency: 4.0GHz\n");
        } else {
          refuse_option("-G %s: the frequency must be 3.4, 3.7 or 4.0", optarg);
        }
        break;
      case 'g':
        // There is no graphical interface to enable.
        refuse_option("-g: this build has no graphical interface");
      case 'h':
        print_usage(Pelko_Output_File);
        exit(0);
      case 'i':
        pelko_common.print_flags &= ~PRINT_HEADER_INSTR_NUM;
        break;
      case 'm':
        free(machine_configuration);
        machine_configuration = copy_string(optarg);
        break;
      case 'n':
        useXterms = 0;
        if (!quiet_mode) SIM_PRINT("Console XTerms Disabled\n");
        break;
      case 'N':
        // The default property list's cores get this many threads.
        configuration_smt_mode = (int)decimal_option(optarg, 1, 8);
        if (configuration_smt_mode < 0 || (configuration_smt_mode & (configuration_smt_mode - 1)))
          refuse_option("-N %s: the threads per core must be 1, 2, 4 or 8", optarg);
        smt_mode_given = 1;
        if (!quiet_mode) SIM_PRINT("SMT mode: %d\n", configuration_smt_mode);
        break;
      case 'o': {
        // A file that cannot be written is refused: the run's messages
        // would go elsewhere than the user asked.
        errno = 0;
        FILE* f = Open_Output_File(optarg);
        if (!f) {
          int error = errno;
          SIM_PRINT("Can not open file '%s' for output\n", optarg);
          refuse_option("-o %s: the file cannot be written (%s)", optarg,
                        strerror(error ? error : EACCES));
        } else {
          fflush(Pelko_Output_File);
          Pelko_Output_File = f;
        }
        break;
      }
      case 'q':
        quiet_mode = 1;
        break;
      case 'Q':
        very_very_quiet_mode = 1;
        pelko_common.print_flags = 0;
        break;
      case 'r':
        regress_mode = 1;
        quiet_mode = 1;
        very_quiet_mode = 1;
        useXterms = 0;
        pelko_common.print_flags &= ~PRINT_HEADER_INSTR_NUM;
        if (time_limit == -1) time_limit = 7200;
        break;
      case 'S':
        pelko_go = 0;
        break;
      case 's': {
        // [ADDRESS:]PORT; the command server listens on loopback unless an
        // address is named.
        const char* port = optarg;
        if (const char* colon = strrchr(optarg, ':')) {
          PelkoServer_Set_Address(std::string(optarg, (size_t)(colon - optarg)).c_str());
          port = colon + 1;
        }
        pelko_common.server_port = (int32_t)decimal_option(port, 0, 65535);
        if (pelko_common.server_port < 0)
          refuse_option("-s %s: the port must be a number from 0 to 65535", optarg);
        if (!quiet_mode) SIM_PRINT("Server port %d\n", pelko_common.server_port);
        break;
      }
      case 't':
        pelko_common.print_flags &= ~PRINT_HEADER_SIM_TIME;
        break;
      case 'T':
        time_limit = (int)decimal_option(optarg, 0, 0x7FFFFFFF);
        if (time_limit < 0) refuse_option("-T %s: the limit must be a number of seconds", optarg);
        if (!quiet_mode) SIM_PRINT("Time limit of %d seconds\n", time_limit);
        break;
      case 'W':
        sim_warning_level = 0;
        break;
      default:
        refuse_option(nullptr);
    }
  }
}

// Whether the start of a file is text a Tcl script may hold: no NUL and no
// control character other than tab, newline, vertical tab, form feed,
// carriage return and escape. Compressed data, images, objects and other
// binary files have such bytes within their first few hundred.
static bool looks_like_text(const unsigned char* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char c = bytes[i];
    if (c == 0x7F || (c < 0x20 && !(c >= '\t' && c <= '\r') && c != 0x1B)) return false;
  }
  return true;
}

// A program or other binary file given where a Tcl script belongs would be
// evaluated as Tcl and print garbage: say what to do instead and end with
// status 1, as for a script that is not found.
static void refuse_binary_script(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) return;  // Tcl reports files it cannot read
  unsigned char head[4096];
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  bool elf = n >= 4 && memcmp(head,
                              "\x7f"
                              "ELF",
                              4) == 0;
  if (!elf && looks_like_text(head, n)) return;
  fflush(Pelko_Output_File);
  if (elf)
    fprintf(stderr,
            "%s: %s is a program, not a Tcl start-up script; run a standalone program with\n"
            "    %s -q -n examples/run-guest.tcl %s [arguments...]\n",
            program_name, path, program_name, path);
  else
    fprintf(stderr, "%s: %s is not a text file; the start-up script must be a Tcl script\n",
            program_name, path);
  exit(1);
}

static void arm_time_limit(void) {
  if (time_limit <= 0) return;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = time_limit_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGVTALRM, &sa, nullptr) != 0) perror("sigaction");
  struct itimerval timer;
  timer.it_value.tv_sec = time_limit;
  timer.it_value.tv_usec = 0;
  timer.it_interval = timer.it_value;
  int rc = setitimer(ITIMER_VIRTUAL, &timer, nullptr);
  if (rc != 0)
    sim_do_error(__FILE__, __LINE__, "setitimer for %d seconds returned %d\n", time_limit, rc);
}

int pelko_main(int argc, char** argv) {
  Prepare_Host_Heap();
  Map_Program_Text();
  Pelko_Common_Init();
  sim_warning_level = 3;  // all warnings unless -W
  whole_command_line = copy_string(join_command_line(argc, argv));
  command_line_config_options = copy_string(collect_option_groups(argc, argv, 'D'));
  command_line_user_options = copy_string(collect_option_groups(argc, argv, 'U'));
  parse_options(argc, argv);

  while (pelko_go == 0) counter = counter + 1;

  if (!quiet_mode) Print_Legal_Header();
  arm_time_limit();
  Setup_Lintrel();

  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_STACK, &limit);
  }

  std::vector<char*> args;
  args.push_back(argv[0]);
  for (int i = optind; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  Host_Words_Remember_Command_Line((int)args.size() - 1, args.data());

  // Settles the script's path and reports it ("Using initial run script").
  get_initial_tcl_file_name();
  if (pelko_initial_tcl_file_name) refuse_binary_script(pelko_initial_tcl_file_name);
  if (args.size() > 2 && args[1][0] != '-') refuse_binary_script(args[1]);

  Tcl_Main((int)args.size() - 1, args.data(), Tcl_AppInit);
  return 0;
}

// ---------------------------------------------------------------------------

static void hook_quit_all_machines(void);

static void tcl_shutdown(ClientData) {
  tsim_process_exiting();
  pelko_keep_memory_until_exit();
  hook_quit_all_machines();
  if (foundation_hooks.fire_global_trigger) foundation_hooks.fire_global_trigger("QUIT", "");
  Pelko_Quit();
  Syscall_Close_Guest_Descriptors();
  fflush(Pelko_Output_File);
}

int Tcl_AppInit(Tcl_Interp* interp) {
  if (Init_Tcl_Library(interp) == TCL_ERROR) return TCL_ERROR;
  time_limit_async = Tcl_AsyncCreate(time_limit_report, nullptr);
  Pelko_Init(interp);
  Tcl_CreateExitHandler(tcl_shutdown, nullptr);
  Tcl_SetVar(interp, "tcl_prompt1", "puts -nonewline \"quendalor % \"", TCL_GLOBAL_ONLY);
  Tcl_SetVar(interp, "tcl_rcFileName",
             pelko_initial_tcl_file_name ? pelko_initial_tcl_file_name : "", TCL_GLOBAL_ONLY);
  return TCL_OK;
}

extern "C" void Init_Default_Property_Lists(Tcl_Interp* interp);

bool machine_running(const GenericMachine* m) { return m && m->sim && m->sim->running; }

GenericMachine* Running_Machine(void) {
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next)
    if (machine_running(M) && !M->quitting) return M;
  return nullptr;
}

// The machine whose clock heads a message that names none: the one that runs,
// else the current one, else the first left, so that the quit of the current
// machine does not head the messages of those still there with a clock of 0.
static GenericMachine* hook_current_machine(void) {
  if (GenericMachine* M = Running_Machine()) return M;
  return currentMachine ? currentMachine : Pelko_Machine_List;
}
static GenericMachine* hook_last_machine(void) { return Pelko_Machine_List; }
// A machine whose quit is under way (SIGTERM came while its quit procedures
// ran) is left to that quit: quitting it again does nothing and would keep
// it in the list for ever.
static void hook_quit_all_machines(void) {
  GenericMachine* M = Pelko_Machine_List;
  while (M) {
    if (M->quitting) {
      M = M->next;
      continue;
    }
    Forget_Time_Machine(M);
    Machine_Quit(M);
    M = Pelko_Machine_List;
  }
}
// Any machine's run on the stack, a quitting machine's included.
static bool hook_machine_running(void) {
  for (GenericMachine* M = Pelko_Machine_List; M; M = M->next)
    if (machine_running(M)) return true;
  return false;
}
static const char* hook_machine_name_of_selector(void* selector) {
  GenericMachine* m = select_machine(static_cast<Selector*>(selector));
  return m ? m->name : nullptr;
}

// The foundation calls higher subsystems through hook slots; the command
// language fills the slots of the machine registry and its own, and asks the
// other subsystems to fill theirs, before the data structures are initialised.
static void install_foundation_hooks(void) {
  Foundation_Hooks& h = foundation_hooks;
  if (!h.current_machine) h.current_machine = hook_current_machine;
  if (!h.last_machine) h.last_machine = hook_last_machine;
  if (!h.quit_all_machines) h.quit_all_machines = hook_quit_all_machines;
  if (!h.machine_running) h.machine_running = hook_machine_running;
  if (!h.machine_name_of_selector) h.machine_name_of_selector = hook_machine_name_of_selector;
  if (!h.schedule_all_async_jobs)
    h.schedule_all_async_jobs = GenericMachine_Schedule_All_Asynchronous_Jobs;
  if (!h.Machine_Option_Add_Default_Values)
    h.Machine_Option_Add_Default_Values = Machine_Option_Add_Default_Values;
  if (!h.MBUS_Add_Default_Values) h.MBUS_Add_Default_Values = MBUS_Add_Default_Values;
  if (!h.Machine_Add_Default_Values) h.Machine_Add_Default_Values = Machine_Add_Default_Values;
  exec_install_foundation_hooks();
  fast_install_foundation_hooks();
  Processor_Install_Foundation_Hooks();
  Observe_Install_Foundation_Hooks();
  turbo_install_foundation_hooks();
}

int Pelko_Init(Tcl_Interp* interp) {
  pelko_common.interp = interp;
  // -Q drops the banner, and the exit report that reads the start time: the
  // host name, the clock and the time zone (a file read) are not even read.
  if (!quiet_mode && !very_very_quiet_mode) {
    char host[256];
    if (gethostname(host, sizeof host) == 0) {
      host[sizeof host - 1] = 0;
      time_t now = time(nullptr);
      SIM_PRINT("Starting pelko on *%s* (pid = %d) at %s", host, (int)getpid(), ctime(&now));
      SIM_PRINT("With command: %s\n", whole_command_line ? whole_command_line : "");
    }
    pelko_start_time = time(nullptr);
  }
  install_foundation_hooks();
  Initialize_Pelko_Data_Structures();
  Init_CommandTables(interp);
  Init_Default_Property_Lists(interp);

  const char* config = "Nivra";
  if (machine_configuration && Find_PropertyList_By_Name(machine_configuration)) {
    config = machine_configuration;
  } else if (machine_configuration) {
    refuse_option("-m %s: there is no machine configuration of that name (there is nivra)",
                  machine_configuration);
  } else {
    machine_configuration = copy_string("Nivra");
  }
  if (smt_mode_given) {
    // -N: the cores of machines defined from the default list get that many
    // threads (the list is immutable to scripts, not to its owner).
    PropertyList* list = Find_PropertyList_By_Name(config);
    if (list) {
      char threads[16];
      snprintf(threads, sizeof threads, "%d", configuration_smt_mode);
      boolean was = list->is_mutable;
      list->is_mutable = 1;
      PropertyList__UpdatePropertyValue(list, "processor/number_of_threads", threads, nullptr, 1);
      list->is_mutable = was;
    }
  }
  char lower[26];
  snprintf(lower, sizeof lower, "%s", config);
  Force_Lower(lower);
  Tcl_SetVar(interp, "config", lower, TCL_GLOBAL_ONLY);
  PelkoServer_Init(interp);
  return TCL_OK;
}

static void split_hms(long seconds, long& h, long& m, long& s) {
  h = seconds / 3600;
  m = (seconds % 3600) / 60;
  s = seconds % 60;
}

void Pelko_Quit(void) {
  Quit_Pelko_Data_Structures();
  Quit_CommandTables();
  Callback_Lists_Quit();
  // -Q drops every message: the report's clock, time zone and usage are not
  // even read then.
  if (quiet_mode || very_very_quiet_mode) return;
  time_t now = time(nullptr);
  SIM_PRINT("\nExiting pelko at %s", ctime(&now));
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  long h, m, s;
  split_hms((long)(now - pelko_start_time), h, m, s);
  SIM_PRINT("Elapsed wall time: %ld:%2.2ld:%2.2ld", h, m, s);
  split_hms((long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec), h, m, s);
  SIM_PRINT(" (cpu time: %ld:%2.2ld:%2.2ld)\n", h, m, s);
  long sh, sm, ss, uh, um, us;
  split_hms((long)usage.ru_stime.tv_sec, sh, sm, ss);
  split_hms((long)usage.ru_utime.tv_sec, uh, um, us);
  SIM_PRINT("Time distribution: sys=%ld:%2.2ld:%2.2ld; user=%ld:%2.2ld:%2.2ld\n", sh, sm, ss, uh,
            um, us);
  SIM_PRINT("Memory usage: max(%ld), share(%ld), data(%ld), stack(%ld)\n", usage.ru_maxrss,
            usage.ru_ixrss, usage.ru_idrss, usage.ru_isrss);
}

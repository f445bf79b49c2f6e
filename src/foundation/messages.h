// Messages, the output sink, the global settings record and the stop causes.
//
// Every text the simulator itself writes goes through one formatter,
// unsafe_vMessage: it formats into per-host-thread buffers, adds the kind's
// prefix and the configurable header, suppresses immediate repetitions, limits
// the output in regression mode, and writes to Pelko_Output_File or hands the
// text to an output sink installed by an embedding host.
#pragma once

#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

struct Tcl_Interp;
struct TriggerTable;
struct GenericMachine;
struct ProcessorState;
struct ThreadState;

// The global settings record.  Field order is fixed.
struct Pelko_Common {
  Tcl_Interp* interp;             // the interpreter (set by the program's start-up)
  TriggerTable* global_triggers;  // the global associative-trigger table
  uint32_t print_flags;           // print-header flags (PRINT_HEADER_*), 3 after Pelko_Common_Init
  int32_t server_port;            // command-server port, -1 = none
};
extern Pelko_Common pelko_common;

// Bits of pelko_common.print_flags: the parts of a message header.
enum : uint32_t {
  PRINT_HEADER_SIM_TIME = 0x1,   // simulated time
  PRINT_HEADER_INSTR_NUM = 0x2,  // "(%ld): " instruction number
  PRINT_HEADER_WALL_TIME = 0x4,  // hh:mm:ss
  PRINT_HEADER_CONSOLE = 0x8,    // read by the console, which passes its own name
  PRINT_HEADER_DELTA = 0x10,     // "delta %ld: "
  PRINT_HEADER_UNUSED = 0x20,
};

// Message kinds of the formatter.
enum Message_Kind : uint32_t {
  MSG_INTERNAL_ERROR = 0,
  MSG_ERROR = 1,
  MSG_WARNING = 2,
  MSG_PRINT = 3,
  MSG_CONSOLE = 4,
  MSG_INFO = 5,
  MSG_DEBUG = 6,
};

// Warning levels of sim_do_warning.
enum : int {
  WARN_NONE = 0,
  WARN_SERIOUS = 1,
  WARN_NORMAL = 2,
  WARN_MINOR = 3,
};

extern FILE* Pelko_Output_File;  // where messages go (standard output at start)
// The stream for simulator messages named by a file name: "-" and
// "/dev/stdout" are standard output, "/dev/stderr" standard error (neither is
// reopened, so a redirected stream is never truncated); any other name is
// opened for writing and truncated. Null when it cannot be opened.
extern "C" FILE* Open_Output_File(const char* name);
extern uint32_t quiet_mode;       // -q, -e, -r: callers skip chatter (the formatter ignores it)
extern uint32_t very_quiet_mode;  // -r
extern uint32_t silent_mode;      // -Q: plain prints, info and debug lines are dropped
extern uint32_t& very_very_quiet_mode;  // the same switch as silent_mode
extern uint32_t regress_mode;           // -r: no repeat suppression, output budget
extern int sim_warning_level;           // set from the command line; warnings print nothing
extern char colorWanted;                // 'd' ANSI colours, 'p' tags, 'n' plain

// The output sink of an embedding host: sink(argument, kind, text).
typedef int (*Pelko_Output_Sink)(uint64_t argument, uint32_t kind, const char* text);
extern "C" void mm_change_print_function(Pelko_Output_Sink function, uint64_t argument);

// The formatter.  prefix, processor and thread only shape the text.
extern "C" int unsafe_vMessage(uint32_t kind, const char* format, const char* prefix,
                               ProcessorState* processor, ThreadState* thread, va_list ap);

extern "C" int SIM_PRINT(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern "C" int SIM_CONSOLE_PRINT(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Console text is flushed after each print, except while held: a guest's
// write of many bytes then reaches the host in one write. Holds nest; the
// last release flushes. Any other message flushes the same stream first.
extern "C" void SIM_CONSOLE_HOLD(int hold);
extern "C" int SIM_INFO(const char* format, ...) __attribute__((format(printf, 1, 2)));
extern "C" int SIM_VPRINT(const char* format, va_list ap);

// Errors stop the simulation and return; internal errors end the program.
extern "C" void sim_do_error(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
extern "C" [[noreturn]] void sim_do_panic(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The warning entry point: prints nothing, runs nothing.
extern "C" void sim_do_warning(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A warning the user must see: "WARNING: " and the text, unless the warning
// level (-W, modify warning) is below `level`; runs the warning callbacks.
extern "C" void sim_print_warning(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A debug line under the flag named `name` (callers test DEBUG_ON first).
extern "C" void sim_do_debug(const char* name, ProcessorState* processor, ThreadState* thread,
                             const char* format, ...) __attribute__((format(printf, 4, 5)));

#define SIM_ERROR(...) sim_do_error(__FILE__, __LINE__, __VA_ARGS__)
#define SIM_PANIC(...) sim_do_panic(__FILE__, __LINE__, __VA_ARGS__)
#define SIM_WARNING(level, ...) sim_do_warning(level, __VA_ARGS__)
#define SIM_ASSERT(cond)                                                                   \
  do {                                                                                     \
    if (!(cond))                                                                           \
      sim_do_panic(__FILE__, __LINE__, "Assert : %s at line %d, file %s", #cond, __LINE__, \
                   __FILE__);                                                              \
  } while (0)

// The event kernel's hooks (kind 3 / 1 with the prefix "jobs", kind 6 "TASK").
extern "C" int mist_vprintf(const char* format, va_list ap);
extern "C" int mist_verror(const char* format, va_list ap);
extern "C" int mist_vdebug(const char* format, va_list ap);

extern "C" void RepeatCountFlush(void);
extern int32_t repeat_count;           // repetitions of the last message not yet reported
extern uint32_t regress_output_count;  // output charged in regression mode (never reset)
// The header text (per-host-thread buffer, valid until the next call on the thread).
extern "C" const char* Make_Print_Header(GenericMachine* machine, int64_t offset, const char* name);

// Stop causes: stop_simulation is the OR of the active causes, 0 while running.
enum : uint32_t {
  STOP_SIM_STARTUP = 0x1,
  STOP_SIM_USER = 0x2,
  STOP_SIM_CYCLECOUNT = 0x4,
  STOP_SIM_INSTRCOUNT = 0x8,
  STOP_SIM_ERROR = 0x10,
  STOP_SIM_GDB = 0x20,
  STOP_SIM_SYSCALL = 0x40,
  STOP_SIM_RESET = 0x80,
  STOP_SIM_NO_ACTIVITY = 0x100,
  STOP_NO_ACTIVITY = 0x100,
  STOP_SIM_OPENFIRMWARE = 0x200,
  STOP_SIM_NO_EVENTS = 0x400,
  STOP_SIM_RTAS = 0x800,
  STOP_SIM_SIG = 0x1000,
  STOP_SIM_CONTINUOUS_INTERRUPT = 0x2000,
  STOP_SIM_CHECKSTOP = 0x8000,
  STOP_SIM_END_OF_TRACE = 0x10000,
  STOP_SIM_EXCEPTION = 0x20000,
  STOP_SIM_ATTN = 0x40000,
  STOP_SIM_MAINRET = 0x80000,
  STOP_EXTSIM = 0x100000,
  STOP_SIM_COPROCESSOR = 0x200000,
  STOP_SIM_SUPPORT = 0x400000,
};
struct Stop_Sim_Cause {
  uint32_t cause;
  const char* name;
};
extern const Stop_Sim_Cause stop_sim_cause[];  // ended by {0, "not-stopped"}
// Set when the signal stop (STOP_SIM_SIG) comes from the time limit rather
// than from the user: the stop text then says so.
extern volatile sig_atomic_t stop_for_time_limit;
extern volatile uint32_t stop_simulation;

extern "C" const char* SimStopText(void);
// Stops the simulation because the guest program exited with `status`; the
// stop text then reads "exit syscall (status N)".
extern "C" void Stop_The_Simulation_Exit(int status);
extern "C" void Start_The_Simulation(void);
extern "C" void Stop_The_Simulation(uint32_t cause);

// Colours of job debug lines, indexed by letter & 63.
struct Color_Record {
  const char* name;
  const char* tag_open;
  const char* tag_close;
  const char* ansi_open;
  const char* ansi_close;
};
extern const Color_Record* const ColorTable[64];
extern const Color_Record color_k;

// Small output routines.
extern "C" void SIM_PRINT_LONG_STRING(char* text);
extern "C" void hexdump(const void* bytes, int64_t length, FILE* stream);
extern "C" void LogEntry(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
extern "C" void Dump_all(void);
extern "C" void BreakPoint(const char* name);
extern "C" void Sim_Breakpoint(void);
extern "C" int Sim_Enable_Breakpoints(int flag);
extern "C" [[noreturn]] void Sim_Quit(int code);
extern "C" uint64_t Sim_Current_Cycles(void);

// Terminal state saved at start-up so that Sim_Quit can restore it without a shell.
extern "C" void Save_Terminal_State(void);
extern "C" int Restore_Terminal_State(void);

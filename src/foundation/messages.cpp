// The message formatter, output sink, stop word and small output routines.
#include "foundation/messages.h"
#include "foundation/startup.h"

// Texts longer than their buffers are cut on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

#include <csignal>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <termios.h>
#include <unistd.h>

#include <tcl.h>

#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/hooks.h"

// Formats simulator messages and sends them to an installed sink or to Pelko_Output_File. The
// print, info, warning, error and debug routines meet in unsafe_vMessage, which builds the text in
// per-thread buffers under one process-wide lock, adds a header and acts on the kind: warnings and
// errors run callbacks, an error also sets a bit in the stop word, and an internal error ends the
// process. On the file path, repeated warnings and infos are collapsed into a count. The stop
// word, the colour table, hex dumps, terminal restoring and program exit live here too.
Pelko_Common pelko_common = {nullptr, nullptr, 3, -1};

FILE* Pelko_Output_File = stdout;
uint32_t quiet_mode;
uint32_t very_quiet_mode;
uint32_t silent_mode;
uint32_t& very_very_quiet_mode = silent_mode;
uint32_t regress_mode;
int sim_warning_level;
// 'n' turns colour off, 'p' writes tags such as <r>, and other values give ANSI escape codes.
char colorWanted = 'd';

// Null means output goes to Pelko_Output_File.
static Pelko_Output_Sink output_sink;
static uint64_t output_sink_argument;

// Per-host-thread formatting buffers, made at a thread's first message: as
// thread-local arrays their 8 KB were cleared at the start of every thread,
// in runs that print nothing too.
namespace {
struct Format_Buffers {
  char total[4096];
  char text[4096];
};
thread_local std::unique_ptr<Format_Buffers> format_buffers;
Format_Buffers& thread_format_buffers() {
  if (!format_buffers) format_buffers.reset(new Format_Buffers);
  return *format_buffers;
}
}  // namespace
// Make_Print_Header returns a pointer to this, valid until the same thread builds its next header.
static thread_local char header_buffer[512];

// Repeat suppression and the regression output budget (process-wide).
static char last_message[4096];
// Copies suppressed since last_message was printed, not counting the printed one.
int32_t repeat_count;
uint32_t regress_output_count;
// Serialises the process-wide output state when several host threads print.
static std::recursive_mutex output_lock;
// Depth of nested holds; console text is flushed at once only while this is 0.
static int console_holds;  // SIM_CONSOLE_HOLD

// A set of cause bits; 0 means running. It starts non-zero, so the simulation counts as stopped
// until Start_The_Simulation clears it.
volatile uint32_t stop_simulation = STOP_SIM_STARTUP;

// SimStopText walks this table up to the row with cause 0, so new causes must go before that row.
// The row order is also the order in the text.
const Stop_Sim_Cause stop_sim_cause[] = {
    {STOP_SIM_STARTUP, "startup"},
    {STOP_SIM_USER, "user (tcl)"},
    {STOP_SIM_SIG, "user interrupt"},
    {STOP_SIM_CYCLECOUNT, "cycle count"},
    {STOP_SIM_INSTRCOUNT, "instruction count"},
    {STOP_SIM_ERROR, "Pelko Error"},
    {STOP_SIM_GDB, "gdb"},
    {STOP_SIM_SYSCALL, "exit syscall"},
    {STOP_SIM_MAINRET, "Main program returned"},
    {STOP_SIM_RESET, "Machine Reset"},
    {STOP_SIM_NO_ACTIVITY, "No activity in 3 secs"},
    {STOP_SIM_OPENFIRMWARE, "Open Firmware Exit"},
    {STOP_SIM_NO_EVENTS, "Event queue is empty"},
    {STOP_SIM_RTAS, "RTAS"},
    {STOP_SIM_CONTINUOUS_INTERRUPT, "Continuous Interrupt"},
    {STOP_SIM_CHECKSTOP, "Machine Check Stop"},
    {STOP_SIM_END_OF_TRACE, "End of trace file"},
    {STOP_SIM_EXCEPTION, "Instruction caused exception"},
    {STOP_EXTSIM, "External driver told us to stop"},
    {STOP_SIM_ATTN, "ATTN signal to service processor"},
    {STOP_SIM_COPROCESSOR, "Coprocessor requested stop"},
    {STOP_SIM_SUPPORT, "Sim Support exit requested stop"},
    {0, "not-stopped"},
};

// ---- Colours ----

#define ANSI_CLOSE "\x1b[0;30m"
// Also the fallback when a job's colour letter has no record.
const Color_Record color_k = {"black", "<k>", "</k>", "\x1b[0;30m", ANSI_CLOSE};
static const Color_Record color_r = {"red", "<r>", "</r>", "\x1b[0;31m", ANSI_CLOSE};
static const Color_Record color_g = {"green", "<g>", "</g>", "\x1b[0;32m", ANSI_CLOSE};
static const Color_Record color_y = {"yellow", "<y>", "</y>", "\x1b[0;33m", ANSI_CLOSE};
static const Color_Record color_b = {"blue", "<b>", "</b>", "\x1b[0;34m", ANSI_CLOSE};
static const Color_Record color_m = {"magenta", "<m>", "</m>", "\x1b[0;35m", ANSI_CLOSE};
static const Color_Record color_c = {"cyan", "<c>", "</c>", "\x1b[0;36m", ANSI_CLOSE};
static const Color_Record color_K = {"Black", "<K>", "</K>", "\x1b[4;30m", ANSI_CLOSE};
static const Color_Record color_R = {"Red", "<R>", "</R>", "\x1b[4;31m", ANSI_CLOSE};
static const Color_Record color_G = {"Green", "<G>", "</G>", "\x1b[4;32m", ANSI_CLOSE};
static const Color_Record color_Y = {"Yellow", "<Y>", "</Y>", "\x1b[4;33m", ANSI_CLOSE};
static const Color_Record color_B = {"Blue", "<B>", "</B>", "\x1b[4;34m", ANSI_CLOSE};
static const Color_Record color_M = {"Magenta", "<M>", "</M>", "\x1b[4;35m", ANSI_CLOSE};
static const Color_Record color_C = {"Cyan", "<C>", "</C>", "\x1b[4;36m", ANSI_CLOSE};

// Keeps the low six bits, which still separates the two cases: 'k' is 107 and gives 43, 'K' is 75
// and gives 11. The result fits the 64-entry table.
static constexpr int color_index(char letter) { return letter & 63; }

struct Color_Table_Builder {
  const Color_Record* entries[64];
};
// Letters not entered here leave a null entry, which sim_do_debug tests for.
static constexpr Color_Table_Builder build_color_table() {
  Color_Table_Builder t{};
  t.entries[color_index('k')] = &color_k;
  t.entries[color_index('r')] = &color_r;
  t.entries[color_index('g')] = &color_g;
  t.entries[color_index('y')] = &color_y;
  t.entries[color_index('b')] = &color_b;
  t.entries[color_index('m')] = &color_m;
  t.entries[color_index('c')] = &color_c;
  t.entries[color_index('K')] = &color_K;
  t.entries[color_index('R')] = &color_R;
  t.entries[color_index('G')] = &color_G;
  t.entries[color_index('Y')] = &color_Y;
  t.entries[color_index('B')] = &color_B;
  t.entries[color_index('M')] = &color_M;
  t.entries[color_index('C')] = &color_C;
  return t;
}
static constexpr Color_Table_Builder color_table_data = build_color_table();
const Color_Record* const ColorTable[64] = {
#define E(i) color_table_data.entries[i]
    E(0),  E(1),  E(2),  E(3),  E(4),  E(5),  E(6),  E(7),  E(8),  E(9),  E(10), E(11), E(12),
    E(13), E(14), E(15), E(16), E(17), E(18), E(19), E(20), E(21), E(22), E(23), E(24), E(25),
    E(26), E(27), E(28), E(29), E(30), E(31), E(32), E(33), E(34), E(35), E(36), E(37), E(38),
    E(39), E(40), E(41), E(42), E(43), E(44), E(45), E(46), E(47), E(48), E(49), E(50), E(51),
    E(52), E(53), E(54), E(55), E(56), E(57), E(58), E(59), E(60), E(61), E(62), E(63),
#undef E
};

// "-" and the /dev names return the shared standard streams, so closing the result would close
// them for the whole program. Other names are created or truncated; null means the open failed.
extern "C" FILE* Open_Output_File(const char* name) {
  if (strcmp(name, "-") == 0 || strcmp(name, "/dev/stdout") == 0) return stdout;
  if (strcmp(name, "/dev/stderr") == 0) return stderr;
  return fopen(name, "w");
}

// ---- Output sink ----

extern "C" void mm_change_print_function(Pelko_Output_Sink function, uint64_t argument) {
  // A null function switches back to file output and clears the argument as well.
  output_sink = function;
  output_sink_argument = function ? argument : 0;
}

// ---- Header ----

static GenericMachine* current_machine(void) {
  return foundation_hooks.current_machine ? foundation_hooks.current_machine() : nullptr;
}

static const char* prepare_time(GenericMachine* machine) {
  if (foundation_hooks.prepare_time) return foundation_hooks.prepare_time(machine);
  return "0";
}

// Appends to a bounded buffer; the text is cut to fit.
static void bounded_append(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
static void bounded_append(char* buffer, size_t size, const char* format, ...) {
  // The buffer must already hold a terminated string, which is why callers clear its first byte
  // before the first append.
  size_t used = strlen(buffer);
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(buffer + used, size - used, format, ap);
  va_end(ap);
}

static time_t last_delta_time;
static bool delta_started;

// Appends the parts chosen by print_flags in a fixed order: delta, wall time, simulated time,
// instruction number, then the name. With simulated time "120" and name "cpu0" the result is "120:
// cpu0: ". offset shifts the instruction number only.
extern "C" const char* Make_Print_Header(GenericMachine* machine, int64_t offset,
                                         const char* name) {
  char* h = header_buffer;
  h[0] = '\0';
  uint32_t flags = pelko_common.print_flags;
  if (flags & PRINT_HEADER_DELTA) {
    time_t now = time(nullptr);
    // The first header has nothing to measure from, so it shows a delta of 0 seconds.
    if (!delta_started) {
      delta_started = true;
      last_delta_time = now;
    }
    bounded_append(h, sizeof header_buffer, "delta %ld: ", (long)(now - last_delta_time));
    last_delta_time = now;
  }
  if (flags & PRINT_HEADER_WALL_TIME) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    bounded_append(h, sizeof header_buffer, "%02d:%02d:%02d: ", local.tm_hour, local.tm_min,
                   local.tm_sec);
  }
  if (flags & PRINT_HEADER_SIM_TIME)
    bounded_append(h, sizeof header_buffer, "%s: ", prepare_time(machine));
  if (flags & PRINT_HEADER_INSTR_NUM) {
    int64_t n = 0;
    if (machine && foundation_hooks.instruction_number)
      n = (int64_t)foundation_hooks.instruction_number(machine) + offset;
    bounded_append(h, sizeof header_buffer, "(%ld): ", (long)n);
  }
  if (name) bounded_append(h, sizeof header_buffer, "%s: ", name);
  return h;
}

// ---- Repeat suppression and the regression budget ----

static void charge_output(size_t length) {
  if (!regress_mode) return;
  regress_output_count += (uint32_t)length;
  // The limit is 2^31 characters. The report is written directly with fprintf, because SIM_PRINT
  // would come back into this function and charge again.
  if (regress_output_count > 0x80000000u) {
    GenericMachine* last =
        foundation_hooks.last_machine ? foundation_hooks.last_machine() : nullptr;
    fprintf(Pelko_Output_File, "FATAL INTERNAL ERROR: %s: Too much output\n", prepare_time(last));
    fflush(Pelko_Output_File);
    Sim_Quit(-1);
  }
}

// Ends a run of repeats: reports the pending count, if there is one, and forgets the last message
// so that an identical text prints again. Other output calls this first to keep the count line
// ahead of the new text.
extern "C" void RepeatCountFlush(void) {
  std::lock_guard<std::recursive_mutex> hold(output_lock);
  if (repeat_count > 0) {
    fprintf(Pelko_Output_File, "Previous Message Repeated %d times\n", repeat_count);
    fflush(Pelko_Output_File);
    // A flat charge; it equals the line's length when the count has three digits.
    charge_output(36);
  }
  repeat_count = 0;
  last_message[0] = '\0';
}

// Expects the bare message in text and the full line in total. The comparison uses the bare text,
// so a changing time in the header does not hide a repeat. Five equal warnings print one line and
// leave a count of 4, reported before the next different message. In regression mode nothing is
// suppressed.
static void RepeatCheckAndPrint(bool check) {
  auto& vbuffer = thread_format_buffers().text;
  auto& vtotal_buffer = thread_format_buffers().total;
  if (!regress_mode && check && strcmp(vbuffer, last_message) == 0) {
    repeat_count++;
    // A long run still shows a sign of life at 8000, 16000 and so on.
    if (repeat_count % 8000 == 0) {
      fprintf(Pelko_Output_File, "Previous Message Repeated %d times\n", repeat_count);
      fflush(Pelko_Output_File);
    }
    return;
  }
  RepeatCountFlush();
  fputs(vtotal_buffer, Pelko_Output_File);
  fflush(Pelko_Output_File);
  charge_output(strlen(vtotal_buffer));
  // Must follow the flush above, which empties last_message.
  snprintf(last_message, sizeof last_message, "%s", vbuffer);
}

// ---- The formatter ----

static const char* header_name(uint32_t kind, ProcessorState* processor, ThreadState* thread) {
  // A thread takes precedence over a processor, and a processor's name is used for debug messages
  // only. Null leaves the name out of the header.
  if (thread) {
    if (foundation_hooks.thread_print_name) return foundation_hooks.thread_print_name(thread);
    return nullptr;
  }
  if (kind == MSG_DEBUG && processor && foundation_hooks.processor_name)
    return foundation_hooks.processor_name(processor);
  return nullptr;
}

static bool in_internal_error;

// The machine comes from the thread when it has one, else from the running command. The result is
// the sink's or stdio's return value; on the file path warnings, infos and debug messages give 0.
// ap is consumed, so the caller must not read from it again.
extern "C" int unsafe_vMessage(uint32_t kind, const char* format, const char* prefix,
                               ProcessorState* processor, ThreadState* thread, va_list ap) {
  GenericMachine* machine = nullptr;
  if (thread && foundation_hooks.thread_machine) machine = foundation_hooks.thread_machine(thread);
  if (!machine) machine = current_machine();

  // Silent mode drops these three kinds before formatting or locking; console text, warnings and
  // errors still go out.
  if (silent_mode && (kind == MSG_PRINT || kind == MSG_INFO || kind == MSG_DEBUG)) return 0;
  // Held while callbacks run, and those may print themselves, so the mutex has to be recursive.
  std::lock_guard<std::recursive_mutex> hold(output_lock);
  auto& vbuffer = thread_format_buffers().text;
  auto& vtotal_buffer = thread_format_buffers().total;

  if (!format || !format[0]) {
    vbuffer[0] = '\0';
  } else if (prefix) {
    // total serves as scratch space here, since snprintf may not read from the buffer it writes.
    vsnprintf(vtotal_buffer, sizeof vtotal_buffer, format, ap);
    snprintf(vbuffer, sizeof vbuffer, "%s : %s", prefix, vtotal_buffer);
  } else {
    vsnprintf(vbuffer, sizeof vbuffer, format, ap);
  }

  const char* header = "";
  // Print and console text goes out exactly as formatted, with neither header nor added newline.
  if (kind != MSG_PRINT && kind != MSG_CONSOLE)
    header = Make_Print_Header(machine, 0, header_name(kind, processor, thread));

  int result = 0;
  // With a sink nothing goes to the file and repeats are not counted. A debug message reaches the
  // sink as a complete line with header; other kinds arrive as bare text, to be told apart by the
  // kind argument.
  if (output_sink) {
    if (kind == MSG_DEBUG) {
      snprintf(vtotal_buffer, sizeof vtotal_buffer, "DEBUG: %s%s\n", header, vbuffer);
      return output_sink(output_sink_argument, kind, vtotal_buffer);
    }
    result = output_sink(output_sink_argument, kind, vbuffer);
    switch (kind) {
      case MSG_INTERNAL_ERROR:
        in_internal_error = true;
        Callback_Run_Text(CB_INTERNAL_ERROR, vbuffer);
        Dump_all();
        Pelko_Remove_Run_Files();
        abort();
      case MSG_ERROR:
        Callback_Run_Text(CB_FATAL_ERROR, vbuffer);
        // Sets the stop bit and returns, so the code that reported the error keeps running.
        Stop_The_Simulation(STOP_SIM_ERROR);
        break;
      case MSG_WARNING:
        Callback_Run_Text(CB_WARNING, vbuffer);
        break;
      default:
        break;
    }
    return result;
  }

  switch (kind) {
    case MSG_INTERNAL_ERROR:
      // Reports pending repeats first, so the count line stays next to the message it belongs to.
      RepeatCountFlush();
      result = fprintf(Pelko_Output_File, "FATAL INTERNAL ERROR: %s%s\n", header, vbuffer);
      fflush(Pelko_Output_File);
      in_internal_error = true;
      Callback_Run_Text(CB_INTERNAL_ERROR, vbuffer);
      Dump_all();
      Pelko_Remove_Run_Files();
      abort();
    case MSG_ERROR:
      RepeatCountFlush();
      result = fprintf(Pelko_Output_File, "FATAL ERROR: %s%s\n", header, vbuffer);
      fflush(Pelko_Output_File);
      Callback_Run_Text(CB_FATAL_ERROR, vbuffer);
      Stop_The_Simulation(STOP_SIM_ERROR);
      break;
    case MSG_WARNING:
      snprintf(vtotal_buffer, sizeof vtotal_buffer, "WARNING: %s%s\n", header, vbuffer);
      RepeatCheckAndPrint(true);
      // Runs for suppressed repeats too: the callback sees the warning even when the output does
      // not show it.
      Callback_Run_Text(CB_WARNING, vbuffer);
      break;
    case MSG_PRINT:
    case MSG_CONSOLE:
      RepeatCountFlush();
      result = fputs(vbuffer, Pelko_Output_File);
      // While a hold is active console text stays in the stdio buffer until the last release
      // flushes it.
      if (kind != MSG_CONSOLE || console_holds == 0) fflush(Pelko_Output_File);
      charge_output(strlen(vbuffer));
      break;
    case MSG_INFO:
      snprintf(vtotal_buffer, sizeof vtotal_buffer, "INFO: %s%s\n", header, vbuffer);
      RepeatCheckAndPrint(true);
      break;
    case MSG_DEBUG:
    // A kind without a case of its own is printed as a debug line.
    default:
      snprintf(vtotal_buffer, sizeof vtotal_buffer, "DEBUG: %s%s\n", header, vbuffer);
      RepeatCheckAndPrint(false);
      break;
  }
  return result;
}

// Takes prefix before format, the reverse of unsafe_vMessage, and both are plain strings, so the
// compiler will not notice a swap.
static int message(uint32_t kind, const char* prefix, const char* format, va_list ap) {
  return unsafe_vMessage(kind, format, prefix, nullptr, nullptr, ap);
}

extern "C" int SIM_VPRINT(const char* format, va_list ap) {
  return message(MSG_PRINT, nullptr, format, ap);
}

extern "C" int SIM_PRINT(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = message(MSG_PRINT, nullptr, format, ap);
  va_end(ap);
  return r;
}

// Holds nest: after two holds the first release changes nothing visible and the second flushes. A
// release without a hold is ignored.
extern "C" void SIM_CONSOLE_HOLD(int hold) {
  std::lock_guard<std::recursive_mutex> g(output_lock);
  if (hold) {
    console_holds++;
  } else if (console_holds > 0 && --console_holds == 0) {
    fflush(Pelko_Output_File);
  }
}

extern "C" int SIM_CONSOLE_PRINT(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = message(MSG_CONSOLE, nullptr, format, ap);
  va_end(ap);
  return r;
}

extern "C" int SIM_INFO(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = message(MSG_INFO, nullptr, format, ap);
  va_end(ap);
  return r;
}

// The file and line arguments are not printed. The function returns after setting the stop word,
// so callers still need their own failure path.
extern "C" void sim_do_error(const char*, int, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  message(MSG_ERROR, nullptr, format, ap);
  va_end(ap);
}

extern "C" void sim_do_panic(const char*, int, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  message(MSG_INTERNAL_ERROR, nullptr, format, ap);
  va_end(ap);
  abort();  // not reached: the formatter ends the process
}

extern "C" void sim_do_warning(int, const char*, ...) {}

// Prints when level is at or below sim_warning_level; with the initial 0 a level 1 warning is
// dropped before its arguments are formatted.
extern "C" void sim_print_warning(int level, const char* format, ...) {
  if (level > sim_warning_level) return;
  va_list ap;
  va_start(ap, format);
  message(MSG_WARNING, nullptr, format, ap);
  va_end(ap);
}

extern "C" int mist_vprintf(const char* format, va_list ap) {
  return message(MSG_PRINT, "jobs", format, ap);
}
extern "C" int mist_verror(const char* format, va_list ap) {
  return message(MSG_ERROR, "jobs", format, ap);
}
// Tests the flag itself, so the caller needs no DEBUG_ON guard.
extern "C" int mist_vdebug(const char* format, va_list ap) {
  if (debug_state[DEBUG_TASK] <= 0) return 0;
  return message(MSG_DEBUG, "TASK", format, ap);
}

// ---- Debug messages ----

static bool debug_filter_passes(ProcessorState* processor, ThreadState* thread) {
  // Only the value 1 turns the filter on.
  if (debug_thread_filter_enable != 1) return true;
  const Foundation_Hooks& h = foundation_hooks;
  auto processor_passes = [&](ProcessorState* p) {
    if (!p) return false;
    // An empty hook reads as id 0, so such a processor matches a filter set to 0.
    uint32_t mcm = h.processor_mcm_number ? h.processor_mcm_number(p) : 0;
    uint32_t core = h.processor_core_id ? h.processor_core_id(p) : 0;
    return mcm == debug_mcm_filter_id && core == debug_proc_filter_id;
  };
  // A processor alone decides by module and core; the thread id is compared only when no processor
  // was passed.
  if (processor) return processor_passes(processor);
  if (thread) {
    ProcessorState* p = h.thread_processor ? h.thread_processor(thread) : nullptr;
    uint32_t t = h.thread_id_in_core ? h.thread_id_in_core(thread) : 0;
    return processor_passes(p) && t == debug_thread_filter_id;
  }
  // Messages tied to neither a processor nor a thread pass the filter.
  return true;
}

// Two buffers, because the coloured text in the second is built from text that may lie in the
// first.
static thread_local char debug_format_1[512];
static thread_local char debug_format_2[512];

// Adds the running job's identification and colour to a debug message, then hands it to the
// formatter. The text remains a format string up to that point: ident and colour marks are joined
// to it, and the conversions are filled from ap at the end.
extern "C" void sim_do_debug(const char* name, ProcessorState* processor, ThreadState* thread,
                             const char* format, ...) {
  char color = 'k';
  uint32_t job_flags = 0;
  const char* ident = nullptr;
  if (foundation_hooks.active_job_info &&
      foundation_hooks.active_job_info(&color, &job_flags, &ident)) {
    if (color == 0) color = 'k';
    if (job_flags & 1) return;  // the job is muted
  }
  const char* text = format ? format : "";
  if (ident && ident[0]) {
    snprintf(debug_format_1, sizeof debug_format_1, "%s%s", ident, text);
    text = debug_format_1;
  }
  // Filtering comes before va_start, so the early returns need no va_end.
  if (!debug_filter_passes(processor, thread)) return;

  va_list ap;
  va_start(ap, format);
  if (colorWanted == 'n' || color == 'k') {
    unsafe_vMessage(MSG_DEBUG, text, name, processor, thread, ap);
  } else {
    const Color_Record* record = ColorTable[color_index(color)];
    if (!record) {
      printf("Entry for %c not found.\n", color);
      record = &color_k;
    }
    char stripped[512];
    // Trailing newlines are removed so that the closing colour mark lands on the same line; the
    // formatter adds the line end itself.
    snprintf(stripped, sizeof stripped, "%s", text);
    size_t n = strlen(stripped);
    while (n > 0 && stripped[n - 1] == '\n') stripped[--n] = '\0';
    if (colorWanted == 'p')
      snprintf(debug_format_2, sizeof debug_format_2, "%s%s%s", record->tag_open, stripped,
               record->tag_close);
    else
      snprintf(debug_format_2, sizeof debug_format_2, "%s%s%s", record->ansi_open, stripped,
               record->ansi_close);
    unsafe_vMessage(MSG_DEBUG, debug_format_2, nullptr, processor, thread, ap);
  }
  va_end(ap);
}

// ---- Stop causes ----

static void fire_global_trigger(const char* name, const char* arguments) {
  if (foundation_hooks.fire_global_trigger) foundation_hooks.fire_global_trigger(name, arguments);
}

// Causes accumulate: a cycle-count stop followed by an error leaves both bits set until the next
// start. The trigger fires on each call, even if the bit was already set.
extern "C" void Stop_The_Simulation(uint32_t cause) {
  stop_simulation = stop_simulation | cause;
  fire_global_trigger("SIM_STOP", "{ sim stop }");
}

extern "C" void Start_The_Simulation(void) {
  stop_simulation = 0;
  fire_global_trigger("SIM_START", "{ sim start }");
}

static char stop_text[512];
static int stop_exit_status;

// The status is stored before the bit is set, so a trigger that asks for the stop text sees the
// new value.
extern "C" void Stop_The_Simulation_Exit(int status) {
  stop_exit_status = status;
  Stop_The_Simulation(STOP_SIM_SYSCALL);
}

volatile sig_atomic_t stop_for_time_limit;

// Lists the causes in table order, each followed by a comma and a blank, the last one included:
// cycle count plus gdb gives "cycle count, gdb, ". The result is a static buffer rewritten by the
// next call.
extern "C" const char* SimStopText(void) {
  uint32_t word = stop_simulation;
  if (word == 0) return "not-stopped";
  stop_text[0] = '\0';
  for (const Stop_Sim_Cause* row = stop_sim_cause; row->cause != 0; row++) {
    if (!(word & row->cause)) continue;
    // A time limit shares the user-interrupt bit; this flag tells the two apart in the text.
    if (row->cause == STOP_SIM_SIG && stop_for_time_limit)
      bounded_append(stop_text, sizeof stop_text, "%s, ", "time limit");
    else if (row->cause == STOP_SIM_SYSCALL)
      bounded_append(stop_text, sizeof stop_text, "%s (status %d), ", row->name, stop_exit_status);
    else
      bounded_append(stop_text, sizeof stop_text, "%s, ", row->name);
  }
  return stop_text;
}

// ---- Small output routines ----

extern "C" void SIM_PRINT_LONG_STRING(char* text) {
  if (!text) return;
  size_t length = strlen(text);
  if (length == 0) {
    SIM_PRINT("\n");
    return;
  }
  // Must stay below the formatter's 4096-byte buffer, or text would be cut. 4500 characters go out
  // as 2000, 2000 and 500.
  const size_t piece = 2000;
  for (size_t at = 0; at < length; at += piece) {
    char* end = text + at + piece;
    if (at + piece < length) {
      // The text is ended here for a moment and then put back, so it must be writable and not a
      // string literal.
      char saved = *end;
      *end = '\0';
      SIM_PRINT("%s", text + at);
      *end = saved;
    } else {
      SIM_PRINT("%s", text + at);
    }
  }
}

static void hexdump_piece(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A null stream sends the piece through the message path, and so to the sink when one is set.
static void hexdump_piece(FILE* stream, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  if (stream)
    vfprintf(stream, format, ap);
  else
    unsafe_vMessage(MSG_PRINT, format, nullptr, nullptr, nullptr, ap);
  va_end(ap);
}

// Writes 16 bytes per line as four groups of hex digits followed by the characters, with '.' for
// bytes outside 0x20 to 0x7E. A short last line is padded with blanks so the character column
// stays aligned.
extern "C" void hexdump(const void* bytes, int64_t length, FILE* stream) {
  if (length < 1 || !bytes) return;
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  for (int64_t line = 0; line < length; line += 16) {
    // A full line takes 67 characters: 11 for the offset, 36 for the groups, 2 before the
    // characters, 16 characters and 2 to close.
    char text[128];
    int n = snprintf(text, sizeof text, "0x%08X:", (unsigned)line);
    for (int i = 0; i < 16; i++) {
      if (i % 4 == 0) text[n++] = ' ';
      if (line + i < length)
        n += snprintf(text + n, sizeof text - n, "%02X", b[line + i]);
      else
        n += snprintf(text + n, sizeof text - n, "  ");
    }
    n += snprintf(text + n, sizeof text - n, " *");
    for (int i = 0; i < 16; i++) {
      char c = ' ';
      if (line + i < length)
        c = (b[line + i] >= 0x20 && b[line + i] <= 0x7E) ? (char)b[line + i] : '.';
      text[n++] = c;
    }
    snprintf(text + n, sizeof text - n, "*\n");
    hexdump_piece(stream, "%s", text);
  }
}

// Writes straight to the output file, past the sink, the header and the repeat check; silent mode
// suppresses it.
extern "C" void LogEntry(const char* file, int line, const char* format, ...) {
  if (silent_mode) return;
  char text[4096];
  va_list ap;
  va_start(ap, format);
  if (format)
    vsnprintf(text, sizeof text, format, ap);
  else
    text[0] = '\0';
  va_end(ap);
  fprintf(Pelko_Output_File, "LOG-ENTRY (%s:%d) : %s\n", file ? file : "", line, text);
  fflush(Pelko_Output_File);
}

// A dump callback that itself hits an internal error comes back here; the flag makes that inner
// call return at once instead of recursing.
extern "C" void Dump_all(void) {
  static bool running;
  if (running) return;
  running = true;
  Callback_Run_Dump();
  running = false;
}

extern "C" void BreakPoint(const char* name) {
  int64_t tick = foundation_hooks.current_tick ? foundation_hooks.current_tick() : -1;
  SIM_PRINT("%ldt: Reached BreakPoint %s\n", (long)tick, name ? name : "");
}

static int breakpoints_enabled;

// Returns the old setting so that a caller can put it back.
extern "C" int Sim_Enable_Breakpoints(int flag) {
  int previous = breakpoints_enabled;
  breakpoints_enabled = flag;
  return previous;
}

// Raises SIGUSR1 as a stopping point for an attached debugger. The signal is ignored for that
// moment because its default action would end the process; the earlier handler is then restored.
extern "C" void Sim_Breakpoint(void) {
  if (!breakpoints_enabled) return;
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGUSR1, &ignore, &previous);
  raise(SIGUSR1);
  sigaction(SIGUSR1, &previous, nullptr);
}

// ---- Terminal state and program exit ----

static struct termios saved_terminal;
static bool terminal_saved;

// Has to run before anything changes the terminal mode, since Restore_Terminal_State returns to
// what is saved here.
extern "C" void Save_Terminal_State(void) {
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_terminal) == 0) terminal_saved = true;
}

// Puts the terminal back as it was at start-up or, when nothing was saved, in
// the usual line-editing mode; no shell is involved.  Returns 0 when there is
// no terminal or the terminal was restored.
extern "C" int Restore_Terminal_State(void) {
  if (!isatty(STDIN_FILENO)) return 0;
  struct termios t;
  if (terminal_saved) {
    t = saved_terminal;
  } else {
    // Starts from the current settings, so those not touched below, such as the line speed, are
    // kept.
    if (tcgetattr(STDIN_FILENO, &t) != 0) return -1;
    t.c_iflag |= BRKINT | ICRNL | IMAXBEL;
    t.c_iflag &= ~(INLCR | IGNCR);
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ISIG | ICANON | IEXTEN | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  }
  return tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// The terminal is restored and buffered output flushed before Tcl_Exit, which runs Tcl's exit
// handlers and ends the process.
extern "C" void Sim_Quit(int code) {
  Restore_Terminal_State();
  fflush(Pelko_Output_File);
  Tcl_Exit(code);
  exit(code);  // not reached
}

extern "C" uint64_t Sim_Current_Cycles(void) { return 0; }

// The trace plug-in's life cycle: the entry points the loader calls, the
// commands of "plugin signal", the per-thread files, pausing and resuming
// collection, and the speed report.
#include <sys/time.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "exec/exec.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "observe/ombrel.h"
#include "observe/plugin_events.h"
#include "observe/warm_dump.h"
#include "ombin.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"

// C linkage keeps the entry points' names unmangled and default visibility keeps them exported, so
// that the loader can find them by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace ombin {

// The session record that the plug-in's files share. plugin_init fills in the machine and the
// thread counts; "start" opens the files and sets init. Files and per-thread node state belong to
// one session, while paused outlives "stop" and lasts until plugin_quit.
Session S;

// Text past 1023 characters is cut. The result goes out through "%s", which keeps a percent sign
// in a file name from being read as a conversion.
void message(const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  SIM_PRINT("%s", text);
}

namespace {

// Wall-clock milliseconds, computed in 64 bits: 2 s and 345678 us give 2345.
uint64_t now_ms() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint64_t)tv.tv_sec * 1000 + (uint64_t)tv.tv_usec / 1000;
}

// The file name of a thread: the base name and the thread index, or, for a
// machine of one thread with the permanent thread-0 id removed, the base name
// without its last character. The character comes off the file's own name,
// after the last "/" of a path, and only when that name has more than one:
// dir/trace0 gives dir/trace, while dir/t stays dir/t instead of naming the
// directory. A compressed binary trace keeps its ".gz" or ".bz2" last, so
// that it is written compressed: out.gz gives out0.gz, out1.gz and so on.
std::string thread_file_name(const std::string& base, int tid, bool binary) {
  std::string stem = base, extension;
  const size_t dot = base.rfind('.');
  if (binary && dot != std::string::npos &&
      (base.compare(dot, std::string::npos, ".gz") == 0 ||
       base.compare(dot, std::string::npos, ".bz2") == 0)) {
    stem = base.substr(0, dot);
    extension = base.substr(dot);
  }
  if (S.enable_om_remove_permanent_thread0_id_from_trace_file && S.processor_num == 1 &&
      S.thread_num == 1) {
    // For dir/trace0 the slash is at 3 and the stem has 10 characters, so own is 10 - 4 = 6 and
    // the last character goes; for dir/t own is 5 - 4 = 1 and the stem stays whole.
    const size_t slash = stem.rfind('/');
    const size_t own = stem.size() - (slash == std::string::npos ? 0 : slash + 1);
    return (own > 1 ? stem.substr(0, stem.size() - 1) : stem) + extension;
  }
  return stem + std::to_string(tid) + extension;
}

void open_text_files(std::vector<FILE*>& files, const std::string& base) {
  // A slot stays null when its file cannot be opened, and the other threads still get their text.
  // In open_omfile, by contrast, one failed binary file ends the start.
  files.assign((size_t)S.threads(), nullptr);
  for (int tid = 0; tid < S.threads(); tid++) {
    std::string name = thread_file_name(base, tid, false);
    files[(size_t)tid] = std::fopen(name.c_str(), "w");
    if (!files[(size_t)tid])
      message("OMBREL: cannot open %s for writing (%s); thread %d writes none\n", name.c_str(),
              std::strerror(errno), tid);
  }
}

// Opens the binary files first, since they alone can refuse the session, then the optional text
// files, then resets the per-thread state. Any running session must be closed before the call,
// because the descriptors held in S are overwritten here.
bool open_omfile(const std::string& bin, const std::string* txt, const std::string* pte) {
  const size_t n = (size_t)S.threads();
  S.omfile_in_bin.assign(n, -1);
  for (int tid = 0; tid < S.threads(); tid++) {
    std::string name = thread_file_name(bin, tid, true);
    int d = OMBREL_Fopen(name.c_str(), OMBREL_WRITE);
    if (d < 0) {
      message("Can not open OMBREL file to write %s\n", name.c_str());
      // Only threads 0 to tid - 1 hold open descriptors at this point, so just those are closed.
      for (int t = 0; t < tid; t++) OMBREL_Fclose(S.omfile_in_bin[(size_t)t]);
      S.omfile_in_bin.clear();
      return false;
    }
    S.omfile_in_bin[(size_t)tid] = d;
  }
  S.omfile_in_text.clear();
  S.omfile_in_pte.clear();
  if (txt) open_text_files(S.omfile_in_text, *txt);
  if (pte) open_text_files(S.omfile_in_pte, *pte);
  S.hdr_write.assign(n, 0);
  S.write_failed.assign(n, 0);
  S.root.assign(n, nullptr);
  S.last_commit.assign(n, nullptr);
  S.crack_inst.assign(n, nullptr);
  S.inputs.assign(n, Session::Inputs{});
  S.dropped_registers = 0;
  // Set last, once the per-thread vectors have their full size, because the pause and stop
  // commands index them as soon as init is true.
  S.init = true;
  return true;
}

void close_omfile() {
  if (!S.init) return;
  // All threads are flushed before the first file is closed, so no flush meets a closed file; a
  // thread's state is dropped only after its flush.
  for (int tid = 0; tid < S.threads(); tid++) flush_thread_tree(tid);
  for (int tid = 0; tid < S.threads(); tid++) {
    OMBREL_Fclose(S.omfile_in_bin[(size_t)tid]);
    if (!S.omfile_in_text.empty() && S.omfile_in_text[(size_t)tid])
      std::fclose(S.omfile_in_text[(size_t)tid]);
    if (!S.omfile_in_pte.empty() && S.omfile_in_pte[(size_t)tid])
      std::fclose(S.omfile_in_pte[(size_t)tid]);
    drop_thread_state(tid);
  }
  if (S.dropped_registers)
    message(
        "OMBREL: %lu register entries did not fit the records' register lists and were "
        "left out\n",
        (unsigned long)S.dropped_registers);
  S.omfile_in_bin.clear();
  S.omfile_in_text.clear();
  S.omfile_in_pte.clear();
  S.hdr_write.clear();
  S.root.clear();
  S.last_commit.clear();
  S.crack_inst.clear();
  S.init = false;
}

void pause_thread(int tid) {
  debug_print(tid, "*** PAUSE collection for thread %d\n", tid);
  // The flush comes before the header flag is cleared, so anything it writes still falls under the
  // header already in the file, and the first line after a resume gets a new one.
  flush_thread_tree(tid);
  S.hdr_write[(size_t)tid] = 0;
  drop_thread_state(tid);
  S.paused[(size_t)tid] = 1;
}

void resume_thread(int tid) {
  debug_print(tid, "*** RESUME collection for thread %d\n", tid);
  drop_thread_state(tid);
  S.hdr_write[(size_t)tid] = 0;
  S.paused[(size_t)tid] = 0;
}

// "start <bin> {txt <name>} {pte <name>}"
void start_ombrel(int argc, char** argv) {
  if (argc == 2) {
    message("OMBREL: Bin filename can not be empty!\n");
    message(
        "<mysim> plugin signal <.so> <start> <bin_filename> {txt txt_filename} "
        "{pte pte_filename}\n");
    return;
  }
  if (S.init) {
    message("OMBREL: Stop current session before starting a new one.\n");
    close_omfile();
  }
  const std::string bin = argv[2];
  std::string txt, pte;
  bool have_txt = false, have_pte = false;
  for (int i = 3; i < argc; i++) {
    // Three characters are compared, so a longer word that begins with pte or txt also counts. An
    // unknown word is skipped by itself, a keyword without a name ends the loop but the session
    // still starts, and of a repeated keyword the last name wins.
    const bool is_pte = StrNCaseEqual(argv[i], "pte", 3);
    const bool is_txt = !is_pte && StrNCaseEqual(argv[i], "txt", 3);
    if (!is_pte && !is_txt) {
      message("OMBREL: Unknown argument '%s'\n", argv[i]);
      continue;
    }
    if (i + 1 >= argc) {
      message(is_pte ? "OMBREL: Expecting PTE file name\n" : "OMBREL: Expecting TXT file name\n");
      break;
    }
    (is_pte ? pte : txt) = argv[++i];
    (is_pte ? have_pte : have_txt) = true;
  }
  std::string line = "OMBREL: Start generating ombrel into file " + bin + "*";
  if (have_txt) line += " and text trace " + txt + "*";
  if (have_pte) line += " with PTE accesses in " + pte + "*";
  message("%s\n", line.c_str());
  if (!open_omfile(bin, have_txt ? &txt : nullptr, have_pte ? &pte : nullptr)) {
    message("OMBREL: Error in opening ombrel files!\n");
    return;
  }
  S.init_t = now_ms();
  S.instr_commited = S.VMX_instr_commited = S.total_instr_commited = 0;
  S.start_raw_time = (uint64_t)GetRawTime(currentMachine);
  Pelko_Ombrel_Plugin_Start();
}

void stop_ombrel() {
  if (!S.init) {
    message("OMBREL: Session is not started. \n");
    return;
  }
  if (S.instr_commited) ombrel_report_kips();
  message("OMBREL: Stop generating ombrel. \n");
  close_omfile();
  Pelko_Ombrel_Plugin_Stop();
}

// A number that uses the whole word (base prefixes allowed).
bool whole_number(const char* word, long* value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  *value = std::strtol(word, &end, 0);
  // Rejects a word without digits, one with characters left over such as 3x, and an overflow. With
  // base 0, 0x10 is 16 and 010 is 8.
  return end != word && *end == 0 && errno == 0;
}

// "pause|resume [cpu N [thread M]]"
void pause_or_resume(int argc, char** argv, bool pause) {
  if (!S.init) return;
  const char* what = pause ? "pause" : "resume";
  // Acts only on a thread whose state would change, so a repeated pause neither flushes again nor
  // prints a second marker.
  auto act = [&](int tid) {
    if (pause && !S.paused[(size_t)tid]) pause_thread(tid);
    if (!pause && S.paused[(size_t)tid]) resume_thread(tid);
  };
  if (argc == 2) {
    if (pause) {
      bool all = true;
      for (int tid = 0; tid < S.threads(); tid++) all = all && S.paused[(size_t)tid];
      if (all) return;
    }
    for (int tid = 0; tid < S.threads(); tid++) act(tid);
    return;
  }
  if (std::tolower((unsigned char)argv[2][0]) != 'c') return;
  if (argc < 4) {
    message("OMBREL: cpu number not given for %s command\n", what);
    return;
  }
  long cpu;
  if (!whole_number(argv[3], &cpu)) {
    message("OMBREL: Invalid cpu id '%s' for %s\n", argv[3], what);
    return;
  }
  // Checked while the value is still a long, so that the later cast to int cannot turn a huge
  // number into a valid cpu.
  if (cpu < 0 || cpu >= S.processor_num) {
    message("OMBREL: cpu id %ld is outside range [0..%d] for %s\n", cpu, S.processor_num, what);
    return;
  }
  if (argc == 4) {
    // Thread indexes run cpu by cpu: with 4 threads per processor, cpu 2 covers 8 to 11, and its
    // thread 3 is 11.
    for (int t = 0; t < S.thread_num; t++) act(S.thread_num * (int)cpu + t);
    return;
  }
  if (std::tolower((unsigned char)argv[4][0]) != 't') return;
  if (argc < 6) {
    message("OMBREL: thread number not given for %s command (cpu %ld)\n", what, cpu);
    return;
  }
  long thread;
  if (!whole_number(argv[5], &thread)) {
    message("OMBREL: Invalid thread id '%s' for %s (cpu %ld)\n", argv[5], what, cpu);
    return;
  }
  if (thread < 0 || thread >= S.thread_num) {
    message("OMBREL: thread id %ld is outside range [0..%d] for %s\n", thread, S.thread_num, what);
    return;
  }
  act(S.thread_num * (int)cpu + (int)thread);
}

}  // namespace

// Speed covers the interval since the last report or the start, while Instructions is the
// session's running total, so only the interval counters and the clock are reset. Instructions per
// millisecond equal thousands per second: 600000 in 1500 ms print as 400.00 KIPS.
void ombrel_report_kips() {
  const uint64_t now = now_ms();
  uint64_t t = now - S.init_t;
  S.init_t = now;
  if (t == 0) t = 1;  // less than a millisecond: not a division by zero
  message("OMBREL: Cycles=%ld Instructions=%ld Speed=%.2f KIPS (VMX=%.2fK)\n",
          (long)((uint64_t)GetRawTime(S.M) - S.start_raw_time), (long)S.total_instr_commited,
          (double)S.instr_commited / (double)t, (double)S.VMX_instr_commited / (double)t);
  S.instr_commited = 0;
  S.VMX_instr_commited = 0;
}

}  // namespace ombin

using namespace ombin;

// Finds the machine and its processor and thread counts, on which the size of the per-thread
// vectors rests, and returns the null-ended list of event names. A null return refuses the load.
// The list is static so that it outlives the call.
EXPORT char** plugin_init(int, char**, void* client_data) {
  static const char* names[] = {"Event_Instruction_PreExecution", "Event_Instruction_Commit",
                                "Event_PTE_Access", nullptr};
  Selector* selector = static_cast<Selector*>(client_data);
  S.handle = client_data;
  S.mcm = select_mcm(selector);
  S.M = select_machine(selector);
  S.ps = select_processor(selector);
  if (!S.M || !S.ps) {
    message("OMBREL: Number of processors SHOULD NOT BE 0! Plugin load fails.\n");
    return nullptr;
  }
  S.enable_om_remove_permanent_thread0_id_from_trace_file =
      S.ps->options[PO_OMBREL_ENABLE_REMOVING_OF_PERMANENT_THREAD0_ID_FROM_TRACE_FILE] != 0;
  if (S.M->major_processor < 0)
    S.M->major_processor = (int)DeviceMgr__GetDeviceMajorNum(S.M->devmgr, "Processor");
  S.processor_num = (int)DeviceMgr__GetDeviceCount(S.M->devmgr, (uint32_t)S.M->major_processor);
  if (S.processor_num == 0) {
    message("OMBREL: Number of processors SHOULD NOT BE 0! Plugin load fails.\n");
    return nullptr;
  }
  GenericMachine* owner = S.mcm && S.mcm->M ? S.mcm->M : S.M;
  const MachineTopConfig& top = owner->mach_conf.top_config;
  // The first core's thread count stands for all processors, which the cpu-by-cpu thread index
  // depends on; without a core configuration the selected processor supplies it.
  S.thread_num = top.core_config ? (int)top.core_config[0].num_of_threads : (int)S.ps->num_threads;
  if (S.thread_num == 0) {
    message("OMBREL: Number of threads per processor SHOULD NOT BE 0! Plugin load fails.\n");
    return nullptr;
  }
  // A second init keeps the pauses already set; plugin_quit empties the vector so that the next
  // init sizes it afresh.
  if (S.paused.empty()) S.paused.assign((size_t)S.threads(), 0);
  return const_cast<char**>(names);
}

EXPORT void plugin_signal(int argc, char** argv) {
  if (argc < 2) return;
  const char* word = argv[1];
  if (StrCaseEqual(word, "start")) {
    start_ombrel(argc, argv);
  } else if (StrCaseEqual(word, "stop")) {
    stop_ombrel();
  } else if (StrCaseEqual(word, "warm")) {
    // Needs no running session: the dump takes only a file name and the machine.
    if (argc == 2) {
      message("OMBREL: Warmload filename can not be empty!\n");
      message("<mysim> plugin signal <.so> warm <filename>\n");
      return;
    }
    message("OMBREL: Writing warmload information to file %s\n", argv[2]);
    warm_dump(argv[2], S.M);
  } else if (StrCaseEqual(word, "pause")) {
    pause_or_resume(argc, argv, true);
  } else if (StrCaseEqual(word, "resume")) {
    pause_or_resume(argc, argv, false);
  } else {
    message("OMBREL: Arguments error!\n");
    message(
        "<sim> plugin signal <so filename> <start|stop|warm|pause|resume> <bin filename> "
        "<txt filename>\n");
  }
}

EXPORT void plugin_quit(void) {
  if (S.init) {
    close_omfile();
    Pelko_Ombrel_Plugin_Stop();
  }
  S.paused.clear();
}

EXPORT void dummy_plugin_ombin_init(int x) {
  SIM_PRINT("dummy function to provide linkage symbols for Oxtel: %d\n", x);
}

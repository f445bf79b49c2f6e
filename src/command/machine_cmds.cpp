// Machine-level commands: every machine is a top-level Tcl command whose words
// are dispatched over the machine's own table; selectors record which chip
// module, processor and thread the words name on the way.
#include <tcl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "command/command.h"
#include "command/command_internal.h"
#include "turbo/turbo.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

// Services of the execution loop.
extern "C" {
// AttachMachineToTCL calls this for the machine it attaches, and Quit_Cmd calls
// Forget_Time_Machine before the machine is torn down; the two belong together.
void Set_Time_Machine(GenericMachine* machine);
void Forget_Time_Machine(GenericMachine* machine);
void SimpleCPURun(GenericMachine* machine);
void SimpleCPUTick(GenericMachine* machine, uint64_t ticks);
void SimpleCPUCycle(GenericMachine* machine, uint64_t cycles);
}

// ---------------------------------------------------------------------------
// Names of top-level objects

// A name in use is the user's mistake, answered by the caller's refusal: the
// warning says what holds the name, and a run in progress goes on (a trigger's
// procedure may define things).
int CheckUniqueName(const char* name) {
  // Machines are looked up before plain Tcl commands because an attached machine is a Tcl command
  // too; in the other order the warning would name the less useful reason.
  if (Find_Machine_By_Name(name)) {
    sim_print_warning(WARN_SERIOUS, "Name %s already in use as a machine", name);
    return 0;
  }
  if (Find_PropertyList_By_Name(name)) {
    sim_print_warning(WARN_SERIOUS, "Name %s already in use as a property list", name);
    return 0;
  }
  Tcl_CmdInfo info;
  // Without an interpreter there are no Tcl commands to clash with, so the name passes on the
  // first two tests alone.
  if (pelko_common.interp && Tcl_GetCommandInfo(pelko_common.interp, name, &info)) {
    sim_print_warning(WARN_SERIOUS, "Name %s is a TCL command", name);
    return 0;
  }
  return 1;
}

// No client data is given to Tcl: SimTop_Cmd finds the machine again from argv[0]. The command
// must therefore carry the name under which Find_Machine_By_Name knows the machine.
void AttachMachineToTCL(Tcl_Interp* interp, const char* name, GenericMachine* machine) {
  Tcl_CreateCommand(interp, name, SimTop_Cmd, nullptr, nullptr);
  Set_Time_Machine(machine);
}

int SimTop_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  RepeatCountFlush();
  GenericMachine* machine = Find_Machine_By_Name(argv[0]);
  if (!machine) {
    SIM_TCLPRINT(interp, "No known machine named: %s", argv[0]);
    return TCL_ERROR;
  }
  // TCL_BREAK means the words need no dispatch now, and the command still succeeds; other values
  // besides TCL_OK are errors. Machine_Command_End is reached only after a TCL_OK, so a return
  // added between the two would leave the pair unbalanced.
  int begun = Machine_Command_Begin(interp, machine, argc, argv);
  if (begun != TCL_OK) return begun == TCL_BREAK ? TCL_OK : TCL_ERROR;
  Selector selector;
  // Each command starts with an empty selector on the stack, so a module, processor or thread
  // named in one command does not carry over to the next.
  Initialize_Selector(&selector);
  Define_Selected_Machine(&selector, machine);
  // The machine may be gone once its own quit has run: it is not used after.
  int rc = Select_SimCmdTable(machine->tcl_command_table, argc, argv, &selector, interp, argc,
                              argv) == SCT_OK
               ? TCL_OK
               : TCL_ERROR;
  Machine_Command_End(interp);
  return rc;
}

// Works like SimTop_Cmd, but all property lists share one table and the dispatch is not bracketed
// by Machine_Command_Begin and Machine_Command_End.
int PropertyList_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  RepeatCountFlush();
  PropertyList* list = Find_PropertyList_By_Name(argv[0]);
  if (!list) {
    SIM_TCLPRINT(interp, "No known property list named: %s", argv[0]);
    return TCL_ERROR;
  }
  Selector selector;
  Initialize_Selector(&selector);
  Define_Selected_PropertyList(&selector, list);
  return Select_SimCmdTable(simtopPropertyListCmd_table, argc, argv, &selector, interp, argc,
                            argv) == SCT_OK
             ? TCL_OK
             : TCL_ERROR;
}

// ---------------------------------------------------------------------------
// Selectors

void Initialize_Selector(Selector* s) {
  // A number of -1 means that the words have not named that level. The pointers are caches filled
  // by the select functions, and null means not resolved yet.
  s->plist = nullptr;
  s->machine = nullptr;
  s->mcm_number = -1;
  s->mcm = nullptr;
  s->cpu_number = -1;
  s->processor = nullptr;
  s->thread_number = -1;
  s->thread = nullptr;
}

void Define_Selected_PropertyList(Selector* s, PropertyList* list) {
  if (s->plist && s->plist != list)
    sim_do_warning(WARN_MINOR, "Two property lists: %s and %s", s->plist->name, list->name);
  s->plist = list;
}

void Define_Selected_Machine(Selector* s, GenericMachine* machine) {
  if (s->machine && s->machine != machine)
    sim_do_warning(WARN_MINOR, "Two machines: %s and %s", s->machine->name, machine->name);
  s->machine = machine;
  // The property list follows the machine, so a list chosen earlier is replaced, or cleared when
  // the machine is null.
  s->plist = machine ? machine->plist : nullptr;
}

// The last module named wins, and naming the same one twice gives no warning. The processor and
// thread numbers survive, but their cached pointers must go: the same numbers mean other devices
// in another module.
void Define_Selected_MCM(Selector* s, int32_t n) {
  if (s->mcm_number != -1 && s->mcm_number != n)
    sim_do_warning(WARN_MINOR, "Two MCM numbers: %d and %d", s->mcm_number, n);
  s->mcm_number = n;
  s->mcm = nullptr;
  s->processor = nullptr;
  s->thread = nullptr;
}

void Define_Selected_Processor(Selector* s, int32_t n) {
  if (s->cpu_number != -1)
    sim_do_warning(WARN_MINOR, "Two CPU numbers: %d and %d", s->cpu_number, n);
  s->cpu_number = n;
  // The thread belongs to the processor, so both cached pointers are dropped; otherwise
  // select_thread would go on answering with a thread of the old processor.
  s->processor = nullptr;
  s->thread = nullptr;
}

void Define_Selected_Thread(Selector* s, int32_t n) {
  if (s->thread_number != -1)
    sim_do_warning(WARN_MINOR, "Two thread numbers: %d and %d", s->thread_number, n);
  s->thread_number = n;
  s->thread = nullptr;
}

PropertyList* select_PropertyList(Selector* s) { return s ? s->plist : nullptr; }
GenericMachine* select_machine(Selector* s) { return s ? s->machine : nullptr; }

// The deepest level named decides, judged by the numbers and not by the cached pointers. A thread
// number gives 3 even if no processor was named.
int what_selector_level(Selector* s) {
  if (s->thread_number != -1) return 3;
  if (s->cpu_number != -1) return 2;
  if (s->mcm_number != -1) return 1;
  return 0;
}

static uint32_t num_mcms(GenericMachine* m) { return m->mach_conf.num_mcms; }

MCM* select_mcm(Selector* s) {
  if (!s) return nullptr;
  if (s->mcm) return s->mcm;
  GenericMachine* m = s->machine;
  if (!m) return nullptr;
  int32_t n = s->mcm_number;
  if (n == -1) {
    n = 0;
    // With a single module the choice is certain and is recorded, which raises what_selector_level
    // from 0 to 1. With several, module 0 is used while the number stays -1, so later code can
    // still tell that none was named.
    if (num_mcms(m) == 1) s->mcm_number = 0;
  }
  if ((uint32_t)n >= num_mcms(m)) n = 0;
  // The configured count was applied above; this test is against the modules that the array really
  // holds, which guards the index below.
  if (!m->mcm || (uint32_t)n >= m->actual_num_mcms) {
    sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", n);
    return nullptr;
  }
  s->mcm = m->mcm[n];
  return s->mcm;
}

static int processor_major(GenericMachine* m) {
  // A negative value means not looked up yet. The major number is fetched by name once and then
  // kept in the machine.
  if (m->major_processor < 0)
    m->major_processor = (int)DeviceMgr__GetDeviceMajorNum(m->devmgr, "Processor");
  return m->major_processor;
}

static uint32_t processor_count(GenericMachine* m) {
  if (!m->devmgr) return 0;
  return DeviceMgr__GetDeviceCount(m->devmgr, (uint32_t)processor_major(m));
}

// Resolves the selector's numbers to a processor and caches it. A number out of range falls back
// to 0 here without an error, so commands that must refuse a bad number check it before they
// define it, as PPC_CpuCmd does.
ProcessorState* select_processor(Selector* s) {
  if (!s) return nullptr;
  if (s->processor) return s->processor;
  GenericMachine* m = s->machine;
  if (!m || !m->devmgr) return nullptr;
  uint32_t count = processor_count(m);
  int32_t n = s->cpu_number;
  if (n == -1) {
    // The number is recorded only when there is no other processor to choose, in the machine or in
    // the named module. Otherwise 0 is a mere default and cpu_number stays -1, which PPC_ThreadCmd
    // relies on.
    if (count == 1) {
      n = s->cpu_number = 0;
    } else if (s->mcm_number != -1 && select_mcm(s) && s->mcm->num_cpus == 1) {
      n = s->cpu_number = 0;
    } else {
      n = 0;
    }
  }
  if (s->mcm_number != -1) {
    MCM* mcm = nullptr;
    if (!m->mcm || (uint32_t)s->mcm_number >= m->actual_num_mcms)
      sim_do_error(__FILE__, __LINE__, "bad mcm number: %d", s->mcm_number);
    else
      mcm = m->mcm[s->mcm_number];
    if (!mcm || mcm->num_cpus <= n) n = 0;
    // Under a named module the number counts from that module's first processor, while the device
    // manager counts over the whole machine. With four processors in each module, module 1 and
    // processor 2 give 4 + 2 = 6.
    for (int32_t i = 0; mcm && i < s->mcm_number; i++) n += m->mcm[i]->num_cpus;
  }
  if ((uint32_t)n >= count) n = 0;
  if (count == 0) return nullptr;
  s->processor = static_cast<ProcessorState*>(
      DeviceMgr__GetDevice(m->devmgr, (uint32_t)processor_major(m), (uint32_t)n));
  return s->processor;
}

// Resolves the processor first and then indexes its thread array. The pointer returned lies inside
// that array, so it lasts only as long as the processor's threads do. As in select_processor, a
// number out of range becomes 0.
ThreadState* select_thread(Selector* s) {
  if (!s) return nullptr;
  if (s->thread) return s->thread;
  ProcessorState* p = select_processor(s);
  if (!p || !p->smt_threads) return nullptr;
  int32_t n = s->thread_number;
  if (n == -1) {
    n = 0;
    if (p->num_threads == 1) s->thread_number = 0;
  }
  if ((uint32_t)n >= p->num_threads) n = 0;
  s->thread = &p->smt_threads[n];
  return s->thread;
}

Console* select_console(Selector* s) {
  GenericMachine* m = select_machine(s);
  return m ? reinterpret_cast<Console*>(Get_Console(m)) : nullptr;
}

// Goes on with the words after a number. The level reached picks the table, so after "cpu 1" the
// processor's table is searched, and after a thread number the thread's. Without a table the
// command fails.
int Continue_At_Appropriate_Menu(void* selector_p, Tcl_Interp* interp, int argc,
                                 const char** argv) {
  Selector* s = static_cast<Selector*>(selector_p);
  SimCmdTable* table = nullptr;
  switch (what_selector_level(s)) {
    case 3: {
      ThreadState* t = select_thread(s);
      table = t ? t->tcl_command_table : nullptr;
      break;
    }
    case 2: {
      ProcessorState* p = select_processor(s);
      table = p ? p->tcl_command_table : nullptr;
      break;
    }
    case 1: {
      MCM* mcm = select_mcm(s);
      table = mcm ? mcm->tcl_command_table : nullptr;
      break;
    }
    default:
      table = s->machine ? s->machine->tcl_command_table : nullptr;
      break;
  }
  if (!table) return 1;
  // The shift by one puts the number just read where the command word stood, so the next lookup
  // starts at the word behind it.
  return Select_SimCmdTable(table, argc, argv, s, interp, argc - 1, argv + 1) != SCT_OK;
}

// "display" and "set" after "cpu N": the processor's table has neither, so
// the words go on in the table of its thread 0, as after "cpu N:0". argv[0]
// is the path ending in the word; the thread's table looks the word up again.
int PPC_ThreadZeroCmd(void* selector_p, Tcl_Interp* interp, int argc, const char** argv) {
  Selector* s = static_cast<Selector*>(selector_p);
  ProcessorState* p = select_processor(s);
  if (!p || !p->smt_threads || p->num_threads == 0) return 1;
  // The thread must be defined before select_thread runs: this clears a cached thread and raises
  // the level to 3, the same state that "cpu N:0" leaves.
  Define_Selected_Thread(s, 0);
  ThreadState* t = select_thread(s);
  if (!t || !t->tcl_command_table) return 1;
  // Splits the path at its last blank. For "sim cpu 0 display" the head is "sim cpu 0" and the
  // word is "display", and the remaining arguments follow them. Without a blank, the whole path
  // serves as both.
  std::string path = argv[0];
  size_t blank = path.rfind(' ');
  std::string head = blank == std::string::npos ? path : path.substr(0, blank);
  std::string word = blank == std::string::npos ? path : path.substr(blank + 1);
  // The vector borrows its characters from head and word, so both strings must outlive the
  // dispatch below.
  std::vector<const char*> words = {head.c_str(), word.c_str()};
  for (int i = 1; i < argc; i++) words.push_back(argv[i]);
  int n = (int)words.size();
  return Select_SimCmdTable(t->tcl_command_table, n, words.data(), s, interp, n, words.data()) ==
                 SCT_OK
             ? 0
             : 1;
}

// A number word: prefixed notation; a word that is not a number is refused.
static bool read_number(Tcl_Interp* interp, const char** argv, int64_t* out) {
  int ok = 0;
  // argv[1] is read without a test, so callers must know that the word is there. The value is
  // parsed as unsigned and stored as signed, which is how "-1" reaches the callers as -1.
  uint64_t v = STRING2INT_rc(argv[1], &ok);
  if (!ok) {
    SIM_TCLPRINT(interp, "Usage: %s {number}: '%s' is not a number", argv[0], argv[1]);
    return false;
  }
  *out = (int64_t)v;
  return true;
}

int PPC_McmCmd(void* selector_p, Tcl_Interp* interp, int argc, const char** argv) {
  Selector* s = static_cast<Selector*>(selector_p);
  GenericMachine* m = select_machine(s);
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Usage: %s [0 .. %d] ...", argv[0], m ? (int)num_mcms(m) - 1 : 0);
    return 1;
  }
  int64_t n;
  if (!read_number(interp, argv, &n)) return 1;
  // A value of -1 names no module: the selection stays as it was and the words go on. Other
  // numbers must lie below the configured module count.
  if ((int32_t)n != -1) {
    if (!m || n < 0 || (uint64_t)n >= num_mcms(m)) {
      SIM_TCLPRINT(interp, "Error: (%s) : Invalid mcm number : %s", argv[0], argv[1]);
      return 1;
    }
    Define_Selected_MCM(s, (int32_t)n);
  }
  return Continue_At_Appropriate_Menu(s, interp, argc, argv);
}

int PPC_ThreadCmd(void* selector_p, Tcl_Interp* interp, int argc, const char** argv) {
  Selector* s = static_cast<Selector*>(selector_p);
  ProcessorState* p = select_processor(s);
  int nthreads = p ? (int)p->num_threads : 0;
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Usage: %s [0 .. %d] ...", argv[0], nthreads - 1);
    return 1;
  }
  int64_t n;
  if (!read_number(interp, argv, &n)) return 1;
  GenericMachine* m = select_machine(s);
  // The comparison is unsigned, so a negative number counts as too large and is refused further
  // down. The search over the machine is made only when no processor or module was named;
  // otherwise the number must fit the selected processor.
  if ((uint64_t)n >= (uint64_t)nthreads && s->cpu_number == -1 && s->mcm_number == -1 && m) {
    // No processor named: the number counts the machine's threads in order,
    // so thread N reaches every thread (the first processor's come first).
    uint32_t count = processor_count(m);
    uint64_t rest = (uint64_t)n;
    for (uint32_t k = 0; k < count; k++) {
      auto* q = static_cast<ProcessorState*>(
          DeviceMgr__GetDevice(m->devmgr, (uint32_t)processor_major(m), k));
      if (!q) break;
      // With two processors of four threads each, thread 6 leaves rest = 2 after the first, so
      // processor 1 and thread 2 are selected.
      if (rest < q->num_threads) {
        Define_Selected_Processor(s, (int32_t)k);
        Define_Selected_Thread(s, (int32_t)rest);
        return Continue_At_Appropriate_Menu(s, interp, argc, argv);
      }
      rest -= q->num_threads;
    }
  }
  if ((uint64_t)n >= (uint64_t)nthreads) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid thread number : %d", argv[0], (int)n);
    return 1;
  }
  Define_Selected_Thread(s, (int32_t)n);
  return Continue_At_Appropriate_Menu(s, interp, argc, argv);
}

// Parses "c", "a:b" or "m:c:t" (a trailing ':' allowed, components after the
// third ignored) into up to three numbers; -1 on a malformed specifier.
static int parse_thread_spec(const char* spec, long comp[3]) {
  const char* p = spec;
  int n = 0;
  if (!isdigit((unsigned char)*p)) return -1;
  while (*p) {
    if (!isdigit((unsigned char)*p)) return -1;
    char* end;
    long v = strtol(p, &end, 10);
    // Components past the third are parsed but not stored, since comp holds three. The count goes
    // on and is cut to 3 at the end.
    if (n < 3) comp[n] = v;
    n++;
    p = end;
    if (*p == 0) break;
    if (*p != ':') return -1;
    // After the colon the loop test sees the end of the string, so "1:2:" gives two components. In
    // "1::2" the next character is no digit and the specifier is refused; an empty one is refused
    // before the loop.
    p++;
  }
  return n > 3 ? 3 : n;
}

static uint32_t config_threads_of_core(GenericMachine* m, long core) {
  MachineTopConfig& top = m->mach_conf.top_config;
  // Without a core configuration one thread is assumed, and a core outside the table takes the
  // count of core 0.
  if (!top.core_config || top.num_of_cores == 0) return 1;
  if (core < 0 || (uint32_t)core >= top.num_of_cores) core = 0;
  return top.core_config[core].num_of_threads;
}

// Reads the specifier, settles what its numbers mean for this configuration, checks them and only
// then touches the selector. A refused specifier thus leaves the module, processor and thread
// numbers unchanged.
int PPC_CpuCmd(void* selector_p, Tcl_Interp* interp, int argc, const char** argv) {
  Selector* s = static_cast<Selector*>(selector_p);
  GenericMachine* m = select_machine(s);
  if (argc < 2) {
    SIM_TCLPRINT(interp, "Usage: %s [0 .. N] ...", argv[0]);
    return 1;
  }
  const char* spec = argv[1];
  long comp[3] = {0, 0, 0};
  int n = m ? parse_thread_spec(spec, comp) : -1;
  long mcm = -1, cpu = -1, thread = -1;
  bool ok = n > 0;
  if (ok) {
    // Two components are ambiguous, and the thread count of core 0 decides. If it is above 1,
    // "2:1" is processor 2, thread 1. With one thread and several modules, it is module 2,
    // processor 1.
    uint32_t T = config_threads_of_core(m, 0);
    uint32_t M = m->actual_num_mcms;
    if (n == 1) {
      cpu = comp[0];
    } else if (n == 2 && T > 1) {
      cpu = comp[0];
      thread = comp[1];
    } else if (n == 2 && M == 1 && T == 1) {
      // With one module and one thread per core, the processor may stand on either side: "0:3" and
      // "3:0" both give processor 3. "1:3" has two nonzero numbers and is refused.
      if (comp[0] != 0 && comp[1] != 0) ok = false;
      mcm = 0;
      cpu = comp[0] ? comp[0] : comp[1];
      thread = 0;
    } else if (n == 2) {
      mcm = comp[0];
      cpu = comp[1];
      thread = 0;
      ok = mcm < (long)M;
    } else {
      mcm = comp[0];
      cpu = comp[1];
      thread = comp[2];
      ok = mcm < (long)M;
    }
    if (ok && thread >= 0 && (uint32_t)thread >= config_threads_of_core(m, cpu)) ok = false;
    // The processor number is machine-wide unless a module was named, here
    // or by an earlier "mcm" word; then it must exist inside that module
    // (a number beyond it is refused rather than taken as processor 0).
    long module = mcm >= 0 ? mcm : s->mcm_number;
    long machine_cpu = cpu;
    if (ok && module >= 0) {
      if (!m->mcm || (uint32_t)module >= m->actual_num_mcms || !m->mcm[module] ||
          cpu >= (long)m->mcm[module]->num_cpus)
        ok = false;
      // Adds up the processors of the modules before this one: with four in each, "1:2:0" gives 4
      // + 2 = 6 for the check against the machine's count.
      for (long i = 0; ok && i < module; i++) machine_cpu += m->mcm[i]->num_cpus;
    }
    if (ok && (machine_cpu < 0 || (uint32_t)machine_cpu >= processor_count(m))) ok = false;
  }
  if (!ok) {
    SIM_TCLPRINT(interp, "PPC_CpuCmd: Bad Thread Specifier : %s", spec);
    return 1;
  }
  if (mcm >= 0) Define_Selected_MCM(s, (int32_t)mcm);
  // The processor number is stored as it was given and not as machine_cpu, because
  // select_processor adds the earlier modules itself; storing the sum would add them twice.
  Define_Selected_Processor(s, (int32_t)cpu);
  if (thread >= 0) Define_Selected_Thread(s, (int32_t)thread);
  return Continue_At_Appropriate_Menu(s, interp, argc, argv);
}

// ---------------------------------------------------------------------------
// The machine's run commands

static uint64_t step_scale(GenericMachine* m) {
  // Ticks per cycle of the domain that steps the machine; without such a domain one cycle is one
  // tick.
  return m->step_cyc_domain ? m->step_cyc_domain->ts_td.scale_factor : 1;
}

// A count of ticks or cycles: a number word that is not negative (a negative
// count would run for practically ever).
static bool read_count(Tcl_Interp* interp, const char** argv, int64_t* out) {
  if (!read_number(interp, argv, out)) return false;
  if (*out < 0) {
    SIM_TCLPRINT(interp, "Usage: %s {number}: '%s' is negative", argv[0], argv[1]);
    return false;
  }
  return true;
}
// Answers true after leaving the reason as the Tcl result, so callers just return an error. A run
// in progress is tested first, then nesting inside another machine command, then a program that
// has ended.
bool Refuse_Run(Tcl_Interp* interp, GenericMachine* m) {
  if (machine_running(m)) {
    SIM_TCLPRINT(interp,
                 "%s is running already: a command inside its run cannot start another (simstop "
                 "stops the run)",
                 m->name);
    return true;
  }
  if (m && Machine_Commands_Nested()) {
    SIM_TCLPRINT(interp,
                 "%s: a run cannot start inside another machine command (a trigger's or "
                 "callback's procedure)",
                 m->name);
    return true;
  }
  if (!m || !m->program_exited) return false;
  SIM_TCLPRINT(interp, "%s: the program has exited with status %d; load a program to run again",
               m->name, m->exit_status);
  return true;
}

static int TickCmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  int64_t n;
  if (!read_count(interp, argv, &n)) return 1;
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  // A count of 0 runs nothing, so it succeeds even where a run would be refused.
  if (n && Refuse_Run(interp, m)) return 1;
  if (n) SimpleCPUTick(m, (uint64_t)n);
  return 0;
}

static int CycleCmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  int64_t n;
  if (!read_count(interp, argv, &n)) return 1;
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  if (n && Refuse_Run(interp, m)) return 1;
  if (n) SimpleCPUCycle(m, (uint64_t)n);
  return 0;
}

static int ToCycleCmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  int64_t n;
  if (!read_count(interp, argv, &n)) return 1;
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  if (Refuse_Run(interp, m)) return 1;
  // The target is in ticks. At 8 ticks a cycle, cycle 100 is tick 800; if the time is 500, the
  // machine runs 300 ticks. A target already reached runs nothing and still succeeds.
  uint64_t target = (uint64_t)n * step_scale(m);
  // The current time comes from the active proxy's simulator, then from the last one used, and
  // from the machine's own only when neither exists. Display_machine_cycles picks in the same
  // order, so both commands agree on the time.
  tsim_struct* k = tsim_active_proxy ? tsim_active_proxy->sim : tsim_last_sim;
  if (!k) k = m->sim;
  uint64_t now = 0;
  if (!k)
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
  else
    now = k->now;
  if (now < target) SimpleCPUTick(m, target - now);
  return 0;
}

static int GoCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  if (Refuse_Run(interp, m)) return 1;
  SimpleCPURun(m);
  // The command fails only if the run left the STOP_SIM_SIG bit set; other ways of stopping count
  // as success.
  return (stop_simulation & STOP_SIM_SIG) ? 1 : 0;
}

static int Quit_Cmd(void* sel, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  // A deferred quit answers success at once and leaves the machine alive, so nothing below may run
  // in that case.
  if (Machine_Command_Deferred(interp, m, argc, argv)) return 0;
  // A quit asked inside a run that no machine command started (a library
  // host's callback) cannot wait for it: it would free the machine under it.
  if (machine_running(m)) {
    SIM_TCLPRINT(interp,
                 "%s is running: it can be quit once the run has stopped (simstop stops it)",
                 m->name);
    return 1;
  }
  // The order matters: the translations are flushed and the time keeper forgets the machine while
  // it still exists. After Machine_Quit the pointer must not be used.
  if (Mode_Is_Translating(m->current_mode)) turbo_xlate_flush(m);
  Forget_Time_Machine(m);
  Machine_Quit(m);
  return 0;
}

// The help of "mode": the modes it accepts, by their names in lower case, each
// mode once (FASTEST is a second name of TURBO) and only the modelled ones.
static const char* mode_choices() {
  // The text is built on the first call and kept in a static string, so the pointer stays valid
  // for the command table and for later usage messages.
  static std::string text;
  if (!text.empty()) return text.c_str();
  std::vector<int> listed;
  for (int i = 0; modeTypesName[i].name; i++) {
    int id = (int)modeTypesName[i].id;
    if (!Mode_Is_Modelled(id) || std::find(listed.begin(), listed.end(), id) != listed.end())
      continue;
    listed.push_back(id);
    // The first name opens the brace and later ones get a bar, giving the form "{a|b}".
    text += text.empty() ? "{" : "|";
    for (const char* c = modeTypesName[i].name; *c; c++) text += (char)tolower((unsigned char)*c);
  }
  text += "}";
  return text.c_str();
}

static int ModeChangeCmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  int id = -1;
  // The table's names are compared without regard to case. FASTEST is tried by itself afterwards,
  // so it works even if the table has no entry for it.
  for (int i = 0; modeTypesName[i].name; i++)
    if (StrCaseEqual(modeTypesName[i].name, argv[1])) id = (int)modeTypesName[i].id;
  if (id < 0 && StrCaseEqual(argv[1], "FASTEST")) id = MODE_TURBO;
  if (id < 0) {
    SIM_TCLPRINT(interp, "Unrecognized mode: %s\nUsage: %s %s", argv[1], argv[0], mode_choices());
    return 1;
  }
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  // A mode that is known but not modelled is an error of its own, and the machine stays in its
  // current mode.
  if (!Mode_Is_Modelled(id)) {
    SIM_TCLPRINT(interp, "Simulation mode %s is not modelled; staying in %s mode.", Mode_Name(id),
                 Mode_Name(m->current_mode));
    return 1;
  }
  return Mode_Change(m, id) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The machine's display table

extern "C" int Display_machine_cycles(void* sel, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  // The cycles are those of the domain the user selected, or of the base domain if none was. With
  // neither, the answer is 0.
  time_domain* td = m->selected_domain ? m->selected_domain : m->base_td;
  uint64_t cycles = 0;
  if (td) {
    tsim_struct* k = tsim_active_proxy ? tsim_active_proxy->sim : tsim_last_sim;
    if (!k) k = m->sim;
    if (!k) {
      sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    } else {
      uint64_t scale = td->ts_td.scale_factor ? td->ts_td.scale_factor : 1;
      // Rounds up, so a cycle that has begun counts: at 8 ticks a cycle, time 16 gives 2 and time
      // 17 gives 3. A scale of 0 was replaced by 1 above to keep the division valid.
      cycles = (k->now + scale - 1) / scale;
    }
  }
  SIM_TCLPRINT(interp, "%ld", (long)cycles);
  return 0;
}

static int Display_ins_count(void* sel, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%ld",
               (long)select_machine(static_cast<Selector*>(sel))->Instruction_Number);
  return 0;
}

extern "C" int Display_features(void*, Tcl_Interp* interp, int, const char**) {
  // The list is fixed and does not depend on the machine. Each name ends in a blank, which
  // separates it from the next.
  SIM_TCLPRINT(interp, "FLOATING_POINT ");
  SIM_TCLPRINT(interp, "VMX ");
  SIM_TCLPRINT(interp, "VSX ");
  SIM_TCLPRINT(interp, "HTM ");
  SIM_TCLPRINT(interp, "RADIX_MMU ");
  return 0;
}

extern "C" int display_memsizeCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(
      interp, "0x%016lX",
      (unsigned long)select_machine(static_cast<Selector*>(sel))->mach_conf.memory_total_size);
  return 0;
}

extern "C" int display_MCMsConfigCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%d", (int)select_machine(static_cast<Selector*>(sel))->mach_conf.num_mcms);
  return 0;
}

extern "C" int display_ModeChangeCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  SIM_TCLPRINT(interp, "Simulator is in mode %s", Mode_Name(m->current_mode));
  // A nonzero next_mode means that a change has been asked for but has not taken effect, so both
  // modes are shown.
  if (m->next_mode)
    SIM_TCLPRINT(interp, ", but it is switching to mode %s", Mode_Name(m->next_mode));
  return 0;
}

static int display_LoaderHighMemCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "0x%016lX",
               (unsigned long)select_machine(static_cast<Selector*>(sel))->LoaderHighMem);
  return 0;
}

// The exit status of the program that ended through its exit call.
static int display_exit_statusCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  // The flag is needed because 0 is an ordinary exit status and could not tell a finished program
  // from a running one.
  if (!m->program_exited) {
    SIM_TCLPRINT(interp, "%s: the program has not exited", m->name);
    return 1;
  }
  SIM_TCLPRINT(interp, "%d", m->exit_status);
  return 0;
}

extern "C" int display_Machine_threadsCmd(void* sel, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  // The major number of the threads is looked up once and kept, in the same way as processor_major
  // does for processors.
  if (m->major_thread < 0) m->major_thread = (int)DeviceMgr__GetDeviceMajorNum(m->devmgr, "Thread");
  SIM_TCLPRINT(interp, "%d", (int)DeviceMgr__GetDeviceCount(m->devmgr, (uint32_t)m->major_thread));
  return 0;
}

// The memory map of the selected chip module, one entry a line or, with
// "listformat", one braced item an entry; "dump" lists the registered map
// lists instead (all of them, or those whose names begin with the words given).
extern "C" int MemMap_DisplayMemoryMapCmd(void* sel, Tcl_Interp* interp, int argc,
                                          const char** argv) {
  // The same printers take either format, so both must keep the order name, start, end; listformat
  // leaves out the description, which comes last.
  const char* format = "NAME: %10s START:0x%016lX END:0x%016lX DESC:%s\n";
  int i = 1;
  if (i < argc && StrCaseEqual(argv[i], "listformat")) {
    format = "{NAME {%s} START 0x%016lX END 0x%016lX} ";
    i++;
  }
  if (i < argc && StrCaseEqual(argv[i], "dump")) {
    // The step moves past "dump". With no word behind it, a null name asks for all lists and the
    // loop below does not run; otherwise each word is one request.
    if (++i >= argc) MapList_TCL_Dump_Map_By_Name(interp, nullptr, format);
    for (; i < argc; i++) MapList_TCL_Dump_Map_By_Name(interp, argv[i], format);
    return 0;
  }
  MCM* mcm = select_mcm(static_cast<Selector*>(sel));
  if (mcm && mcm->mbus && mcm->mbus->memory_map)
    MapList_TCL_Print(mcm->mbus->memory_map->internal_mappings, interp, format);
  return 0;
}

extern "C" SimCmdTable* build_DisplayCmd_table_limited(void* machine_p) {
  GenericMachine* machine = static_cast<GenericMachine*>(machine_p);
  SimCmdTable* t = Init_SimCmdTable("Display");
  // The number after each handler is its count of argument words; memorymap has -1 because it
  // takes a varying number and reads them itself.
  ADD_CMD(t, "cycles", Display_machine_cycles, 0, nullptr);
  ADD_CMD(t, "instruction_count", Display_ins_count, 0, nullptr);
  ADD_CMD(t, "features", Display_features, 0, nullptr);
  ADD_CMD(t, "memorymap", MemMap_DisplayMemoryMapCmd, -1, "[listformat]");
  ADD_CMD(t, "memory_size", display_memsizeCmd, 0, nullptr);
  ADD_CMD(t, "number_of_MCMs", display_MCMsConfigCmd, 0, nullptr);
  ADD_CMD(t, "mode", display_ModeChangeCmd, 0, nullptr);
  ADD_CMD(t, "loader_high_mem", display_LoaderHighMemCmd, 0, nullptr);
  ADD_CMD(t, "number_of_threads", display_Machine_threadsCmd, 0, nullptr);
  ADD_CMD(t, "exit_status", display_exit_statusCmd, 0, nullptr);
  Add_CPU_Display_Cmds_limited(t, machine);
  return t;
}

// Every N cycles each thread logs a progress line (its instruction count,
// the time since the run started, PC and LR); 0 turns the lines off.
extern "C" int heartbeatCmd(void* sel, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* m = select_machine(static_cast<Selector*>(sel));
  int ok = 0;
  uint64_t n = STRING2INT_rc(argv[1], &ok);
  // The value is unsigned, so a leading minus must be caught in the text; "-1" would otherwise
  // become an enormous interval. The empty word is refused as well.
  if (!ok || argv[1][0] == '-' || argv[1][0] == 0) {
    SIM_TCLPRINT(interp, "Usage: %s {cycles-between-heartbeats}: '%s' is not a count of cycles",
                 argv[0], argv[1]);
    return 1;
  }
  if (!m) return 1;
  // The interval is stored before the loop because Schedule_Heartbeat is handed only the thread.
  // The loop also runs for 0, so that every thread learns that the lines are off.
  m->heartbeatInterval = n;
  uint32_t count = processor_count(m);
  for (uint32_t k = 0; k < count; k++) {
    auto* p = static_cast<ProcessorState*>(
        DeviceMgr__GetDevice(m->devmgr, (uint32_t)processor_major(m), k));
    for (uint32_t j = 0; p && p->smt_threads && j < p->num_threads; j++)
      Schedule_Heartbeat(&p->smt_threads[j]);
  }
  SIM_TCLPRINT(interp, "%ld", (long)n);
  return 0;
}
// The accelerator and bridge subtables (accel_cmds.cpp).
extern "C" void Add_Accel_Cmds(SimCmdTable* table, GenericMachine* machine);

extern "C" SimCmdTable* build_simtopCmd_table(GenericMachine* machine) {
  SimCmdTable* t = Init_SimCmdTable("simtop");
  // The handlers with a count of 1 read argv[1] without testing argc, so they depend on the count
  // given here.
  ADD_CMD(t, "cycle", CycleCmd, 1, "{number}");
  ADD_CMD(t, "to_cycle", ToCycleCmd, 1, "{number}");
  ADD_CMD(t, "tick", TickCmd, 1, "{number}");
  ADD_CMD(t, "go", GoCmd, 0, nullptr);
  ADD_CMD(t, "quit", Quit_Cmd, 0, nullptr);
  ADD_CMD(t, "exit", Quit_Cmd, 0, nullptr);
  ADD_CMD(t, "mode", ModeChangeCmd, 1, mode_choices());
  ADD_CMD(t, "heartbeat", heartbeatCmd, 1, "{cycles-between-heartbeats}");
  // Subtables are given as a builder function and its machine argument, which is why
  // build_DisplayCmd_table_limited takes a void pointer and casts it back.
  add_simtable(t, "display", nullptr, nullptr, build_DisplayCmd_table_limited, machine,
               SCT_HR_REVEALED, nullptr);
  // The statistics commands: every registered statistics printer ("print_all"),
  // the translator's reports, the attributes and the performance monitor.
  add_simtable(t, "stats", nullptr, nullptr, build_MachineStatsCmd_table, machine, SCT_HR_REVEALED,
               nullptr);
  add_simtable(t, "plugin", nullptr, nullptr, build_plugin_table, machine, SCT_HR_REVEALED,
               nullptr);
  Add_MCM_Cmds(t, machine);
  Add_Accel_Cmds(t, machine);
  return t;
}

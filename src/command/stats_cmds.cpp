// Statistics commands: the named statistics attributes of a machine and a
// thread (shown, hidden, listed), the statistics callbacks, and the
// performance-monitor event groups.
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "command/command_internal.h"
#include "foundation/callbacks.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/machine_env.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"
#include "turbo/turbo.h"

// Lets Tcl scripts read and steer a simulator's counters through two command tables, one for a
// machine and one for a thread. A handler turns its selector into a machine or thread where it
// needs one, checks its words, and returns 0, or 1 when it refuses a word. Named attributes live
// in one process-wide table, so hiding one affects the group displays of every machine and thread.
// Reset and print-all keep no list of their own but call whatever other subsystems registered.
// Performance-monitor group numbers index a table directly, so they pass a range check before any
// row is read.
struct StatsAttribute {
  uint32_t stat_id;
  const char* name;
  const char* label;
  uint32_t hidden;
  uint32_t categories;
};

// Bits to test against an attribute's categories, so one attribute can belong to several groups:
// 12 is 8 + 4 and is shown by both "cache" and "cpu". STATS_ALL is 1 + 4 + 8 + 16.
enum : uint32_t { STATS_CPU = 4, STATS_CACHE = 8, STATS_TLB = 16, STATS_ALL = 29 };
constexpr uint32_t kStatsSlots = 50;
// The id that marks the end of the list. It must stay different from the id of every real
// attribute, so a new attribute numbered 44 needs this value moved up.
constexpr uint32_t kStatsEnd = 44;

// The ids here are the case labels of show_value, so renumbering an entry means changing that
// switch too. The end entry fills slot 44; the slots behind it are zeroed and have a null name.
StatsAttribute StatsList[kStatsSlots] = {
    {0, "Clock", "Clocks", 0, 19},
    {1, "ALU", "ALUs", 0, 5},
    {2, "SPR_MOVE", "SPR Moves", 0, 5},
    {3, "FP", "FPs", 0, 5},
    {4, "FP_FMAS", "FP FMA/S", 0, 5},
    {5, "FP_LOAD", "FP Loads", 0, 5},
    {6, "FP_STORE", "FP Stores", 0, 5},
    {7, "DLOAD", "Data Loads", 0, 5},
    {8, "DSTORE", "Data Stores", 0, 5},
    {9, "UNCOND", "Unconditional Branches", 0, 5},
    {10, "TAKEN", "Taken Branches", 0, 5},
    {11, "FALLTHRU", "Fall-Through Branches", 0, 5},
    {12, "IL1_M", "Inst L1 Misses", 0, 10},
    {13, "DL1_M", "Data L1 Misses", 0, 10},
    {14, "L2_M", "L2 Misses", 0, 10},
    {15, "ITLB_H", "Inst TLB Hits", 0, 20},
    {16, "ITLB_M", "Inst TLB Misses", 0, 20},
    {17, "DTLB_H", "Data TLB Hits", 0, 20},
    {18, "DTLB_M", "Data TLB Misses", 0, 20},
    {19, "RT_IL1_M", "Inst L1 Miss Rate %", 0, 12},
    {20, "RT_DL1_M", "Data L1 Miss Rate %", 0, 12},
    {21, "RT_L2_M", "L2 Miss Rate %", 0, 12},
    {22, "RT_ALU", "ALU Op %", 0, 5},
    {23, "RT_FP", "Floating Point Op %", 0, 5},
    {24, "RT_MEM", "Memory Op %", 0, 5},
    {25, "RT_BRANCH", "Branch Op %", 0, 5},
    {26, "RT_MISPREDICT", "Branch Misprediction %", 0, 5},
    {27, "RT_ITLB_M", "Inst TLB Miss Rate %", 0, 20},
    {28, "RT_DTLB_M", "Data TLB Miss Rate %", 0, 20},
    {29, "MEM_W", "Memory Writes", 1, 18},
    {30, "MEM_R", "Memory Reads", 1, 18},
    {31, "IPAGE_M", "Inst Page Misses", 1, 18},
    {32, "DPAGE_M", "Data Page Misses", 1, 18},
    {33, "DISK", "Disk", 1, 19},
    {34, "VMX32", "VMX32 Ops", 1, 5},
    {35, "VMX32_FP", "VMX32 Float Ops", 1, 5},
    {36, "VMX32_FMAS", "VMX32 Float FMA/S", 1, 5},
    {37, "VMX32_LOAD", "VMX32 Loads", 1, 5},
    {38, "VMX32_STORE", "VMX32 Stores", 1, 5},
    {39, "VMX_FAKE_2DP_OP", "VMX Fake 2DP Ops", 1, 5},
    {40, "VMX_FAKE_2DP_FMAS", "VMX Fake 2DP FMAS", 1, 5},
    {41, "VMX_FAKE_4DP_OP", "VMX Fake 4DP Ops", 1, 5},
    {42, "VMX_FAKE_4DP_FMAS", "VMX Fake 4DP FMAS", 1, 5},
    {43, "HTM", "Transactional Memory", 0, 10},
    {kStatsEnd, "", "NULL", 0, 0},
};

namespace {

template <typename F>
void for_each_attribute(F f) {
  // Stopping at the end entry keeps callers off the zeroed slots, where find_attribute would hand
  // a null name to strcmp. The slot bound is a second stop should the table be filled completely.
  for (uint32_t k = 0; k < kStatsSlots && StatsList[k].stat_id != kStatsEnd; k++) f(StatsList[k]);
}

StatsAttribute* find_attribute(const char* name) {
  StatsAttribute* found = nullptr;
  for_each_attribute([&](StatsAttribute& a) {
    // The walk cannot be left early, so the test on found keeps the first match. Names are
    // compared with case, unlike the group words: "CACHE" is a group, but "clock" does not find
    // "Clock".
    if (!found && strcmp(a.name, name) == 0) found = &a;
  });
  return found;
}

GenericMachine* machine_of(void* selector) {
  return select_machine(static_cast<Selector*>(selector));
}

// Appends the attribute's value for the machine; false when it has none.
bool show_value(Tcl_Interp* interp, GenericMachine* M, uint32_t id) {
  const CommonStats& s = M->stats;
  switch (id) {
    case 0:
      // A machine without its simulation clock still gets a well-formed value, "0t", after the
      // error report, so the display line is not left empty.
      if (!M->sim) {
        sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
        SIM_TCLPRINT(interp, "%ldt", 0L);
      } else {
        SIM_TCLPRINT(interp, "%ldt", (long)M->sim->now);
      }
      return true;
    case 12:
      SIM_TCLPRINT(interp, "%ld", (long)s.il1_m);
      return true;
    case 13:
      SIM_TCLPRINT(interp, "%ld", (long)s.dl1_m);
      return true;
    case 14:
      SIM_TCLPRINT(interp, "%ld", (long)s.l2_m);
      return true;
    case 19:
      // Only misses and hits are stored, so the total handed to rate is their sum: 5 misses and 95
      // hits are passed as 5 and 100.
      SIM_TCLPRINT(interp, "%6.4f", (double)rate(s.il1_m, s.il1_m + s.il1_h));
      return true;
    case 20:
      SIM_TCLPRINT(interp, "%6.4f", (double)rate(s.dl1_m, s.dl1_m + s.dl1_h));
      return true;
    case 21:
      SIM_TCLPRINT(interp, "%6.4f", (double)rate(s.l2_m, s.l2_m + s.l2_h));
      return true;
    case 31:
      SIM_TCLPRINT(interp, "%ld", (long)s.ipage_m);
      return true;
    case 32:
      SIM_TCLPRINT(interp, "%ld", (long)s.dpage_m);
      return true;
    case 33:
      SIM_TCLPRINT(interp, "%ld", (long)s.disk);
      return true;
    default:
      // Attributes that are listed but have no counter here, such as "ALU", end up here. The
      // caller decides what to print: a group display says so in words, a single display prints
      // nothing.
      return false;
  }
}

void show_group(Tcl_Interp* interp, GenericMachine* M, uint32_t mask) {
  for_each_attribute([&](StatsAttribute& a) {
    // Hidden attributes are dropped from groups only. Asked for by its own name, a hidden one such
    // as "DISK" is still shown by MachineStatsDisplayCmd.
    if (a.hidden || !(a.categories & mask)) return;
    SIM_TCLPRINT(interp, "\n%s  ", a.label);
    // The null test must come first, since show_value reads the machine's statistics at once.
    // Callers may pass a null machine on purpose to get the labels alone.
    if (!M || !show_value(interp, M, a.stat_id)) SIM_TCLPRINT(interp, "Missing implementation");
  });
}

uint32_t group_mask(const char* word) {
  // A result of 0 means the word is no group, and callers then try it as an attribute name. Each
  // group's mask must therefore be nonzero.
  if (strcasecmp(word, "all") == 0) return STATS_ALL;
  if (strcasecmp(word, "cache") == 0) return STATS_CACHE;
  if (strcasecmp(word, "tlb") == 0) return STATS_TLB;
  if (strcasecmp(word, "cpu") == 0) return STATS_CPU;
  return 0;
}

int not_an_attribute(Tcl_Interp* interp, const char* word) {
  SIM_TCLPRINT(interp, "%s not an attribute", word);
  return 1;
}

int MachineStatsDisplayCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* M = machine_of(selector);
  if (uint32_t mask = group_mask(argv[1])) {
    show_group(interp, M, mask);
    return 0;
  }
  StatsAttribute* a = find_attribute(argv[1]);
  if (!a) return not_an_attribute(interp, argv[1]);
  // A single value comes without label or newline, so a script can use the result directly.
  if (M) show_value(interp, M, a->stat_id);
  return 0;
}

int ThreadStatsDisplayCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  uint32_t mask = group_mask(argv[1]);
  // These two groups are read from the machine that the thread's selector leads to, because the
  // cache and page-miss counters are kept per machine.
  if (mask == STATS_CACHE || mask == STATS_TLB) {
    show_group(interp, machine_of(selector), mask);
    return 0;
  }
  if (mask) {  // the thread has no values of its own
    show_group(interp, nullptr, mask);
    return 0;
  }
  return find_attribute(argv[1]) ? 0 : not_an_attribute(interp, argv[1]);
}

int StatsListCmd(void*, Tcl_Interp* interp, int, const char**) {
  for_each_attribute([&](StatsAttribute& a) {
    SIM_TCLPRINT(interp, "\n%s -- %s", a.name, a.hidden ? "not displayed" : "displayed");
  });
  return 0;
}

int StatsListConfigCmd(void*, Tcl_Interp* interp, int, const char**) {
  for_each_attribute([&](StatsAttribute& a) {
    // Each line is a name followed by a braced list of key and value pairs, which Tcl can take
    // apart as a list. The label is quoted because it may contain blanks. The stored flag is
    // inverted: hidden 0 is written as displayed 1.
    SIM_TCLPRINT(interp, "%s { label \"%s\" displayed %d } \n", a.name, a.label, a.hidden ? 0 : 1);
  });
  return 0;
}

int show_or_hide(Tcl_Interp* interp, const char* word, uint32_t hidden) {
  StatsAttribute* a = find_attribute(word);
  if (!a) {
    SIM_TCLPRINT(interp, "%s not an attribute", word);
    // An unknown name is reported in the text but is not an error here, so a script that adds or
    // removes several names carries on. The display commands return 1 for the same case.
    return 0;
  }
  a->hidden = hidden;
  SIM_TCLPRINT(interp, hidden ? "%s removed" : "%s added", a->name);
  return 0;
}

int StatsAddCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return show_or_hide(interp, argv[1], 0);
}

int StatsRemoveCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  return show_or_hide(interp, argv[1], 1);
}

// Callbacks are stored under a general function type and cast back to these before the call. A
// function registered on the matching list must have exactly this signature, or the call is
// undefined.
typedef void (*Stats_Reset_Fn)(uint64_t data, GenericMachine* M);
typedef void (*Stats_Print_Fn)(uint64_t data, GenericMachine* M, int zero, int verbose);

int StatsResetAllCmd(void* selector, Tcl_Interp*, int, const char**) {
  GenericMachine* M = machine_of(selector);
  // The next entry is read after the callback returns, so a callback must not free its own entry
  // while the list is being walked. The machine is passed on as found, possibly null.
  for (Callback_Function* f = Callback_List_First(CB_STATS_RESET); f; f = f->next)
    reinterpret_cast<Stats_Reset_Fn>(f->function)(f->data, M);
  return 0;
}

int print_all(void* selector, int verbose) {
  GenericMachine* M = machine_of(selector);
  for (Callback_Function* f = Callback_List_First(CB_STATS_PRINT); f; f = f->next)
    reinterpret_cast<Stats_Print_Fn>(f->function)(f->data, M, 0, verbose);
  return 0;
}

int StatsPrintAllCmd(void* selector, Tcl_Interp*, int, const char**) {
  return print_all(selector, 0);
}

// The turbo-performance mode's per-thread and total report, on standard output.
int StatsTurboPerfCmd(void* selector, Tcl_Interp*, int, const char**) {
  if (GenericMachine* M = machine_of(selector)) disp_record_profiling(M);
  return 0;
}

int StatsVerbosePrintAllCmd(void* selector, Tcl_Interp*, int, const char**) {
  return print_all(selector, 1);
}

// --- performance-monitor groups ---------------------------------------------------

// The event-name table has this many entries (it carries no end marker).
constexpr size_t kPmcEvents = 287;

// The result points either into the event table or into the caller's buffer, so it must not be
// used after that buffer is gone. The longest fallback text takes 31 bytes with its terminator, so
// the callers' 48 are enough.
const char* event_name(uint32_t event, char* buf, size_t size) {
  for (size_t k = 0; k < kPmcEvents; k++)
    if (pmcEventName[k].event == event && pmcEventName[k].name) return pmcEventName[k].name;
  snprintf(buf, size, "Name for %d not found", (int)event);
  return buf;
}

void pmc_line(Tcl_Interp* interp, ThreadState* T, int counter, uint32_t event) {
  // The buffer is static and is overwritten by each call, so the line must be handed on before the
  // next one is built.
  static char line[256];
  char count[32], name[48];
  PunctuateLargeInteger(count, T ? PMC_get_stat(T, event) : 0);
  snprintf(line, sizeof line, "PMR%d = %15s  %s\n", counter, count,
           event_name(event, name, sizeof name));
  // The line goes through "%s" because an event name could contain a percent sign, which would be
  // read as a format if the line were passed directly.
  SIM_TCLPRINT(interp, "%s", line);
}

// A group number: decimal, from 0 to the last group. Negative numbers and
// text that is not a number are refused as well as numbers past the end.
bool group_in_range(Tcl_Interp* interp, const char* word, long group, bool parsed) {
  if (!parsed || group < 0) {
    SIM_TCLPRINT(interp, "Bad PMC group (%s): groups are 0 to %d", word, pmcNumOfGroups - 1);
    return false;
  }
  // The comparison is made on the long, before callers narrow the number to int. A number too
  // large for strtol comes back as the largest long and is refused here too.
  if (group >= pmcNumOfGroups) {
    SIM_TCLPRINT(interp, "Bad PMC group (%s) > max_id (%d)", word, pmcNumOfGroups - 1);
    return false;
  }
  return true;
}

bool valid_group(Tcl_Interp* interp, const char* word, long& group) {
  char* end = nullptr;
  group = strtol(word, &end, 10);
  // The first test refuses a word without digits, the second one with trailing text: "12x" stops
  // at the x, and so does "0x10". The group variable is written even on failure, so callers must
  // look at the result first.
  return group_in_range(interp, word, group, end != word && *end == 0);
}

int StatsSetPMCBaseCmd(void*, Tcl_Interp* interp, int, const char** argv) {
  if (!PMC_init_tables(argv[1])) {
    SIM_TCLPRINT(interp,
                 "Unknown PMC base: %s (known bases: ferrant, orvik, quolm, jessamer, tessel)",
                 argv[1]);
    return 1;
  }
  SIM_TCLPRINT(interp, "Starting using %s PMCs", argv[1]);
  return 0;
}

// A missing machine counts as having no threads, so the loops below need no null check of their
// own.
int thread_count(GenericMachine* M) { return M ? menv_device_count(M, "Thread") : 0; }

int StatsSetPMCGroupCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  long group;
  // Checking before the loop means a refused number leaves every thread's group as it was.
  if (!valid_group(interp, argv[1], group)) return 1;
  GenericMachine* M = machine_of(selector);
  for (int n = 0; n < thread_count(M); n++)
    if (ThreadState* T = menv_machine_thread(M, n))
      if (T->pmc) T->pmc->group_id = (int32_t)group;
  SIM_TCLPRINT(interp, "Enabling PMC group %d", (int)group);
  return 0;
}

int StatsReadPMCGroupCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  long group;
  if (!valid_group(interp, argv[1], group)) return 1;
  GenericMachine* M = machine_of(selector);
  for (int n = 0; n < thread_count(M); n++) {
    ThreadState* T = menv_machine_thread(M, n);
    SIM_TCLPRINT(interp, "::::::Process-%d, Group-%d::::::\n", n, (int)group);
    // The group comes from the argument, not from the thread's own group_id, so reading neither
    // needs nor changes the group set by StatsSetPMCGroupCmd. A thread that cannot be found is
    // listed with counts of 0.
    for (int c = 0; c < 6; c++) pmc_line(interp, T, c, pmcGroups[group][c]);
  }
  return 0;
}

int StatsReadPMCEventCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  uint32_t event = (uint32_t)strtoul(argv[1], nullptr, 10);
  // The event is read by its own number, outside any group, so the line carries the fixed counter
  // number 0.
  pmc_line(interp, select_thread(static_cast<Selector*>(selector)), 0, event);
  return 0;
}

// An integer in the interpreter's syntax; the message follows the
// interpreter's own.
bool tcl_integer(Tcl_Interp* interp, const char* word, const char* what, long& out) {
  int value = 0;
  if (Tcl_GetInt(interp, word, &value) == TCL_OK) {
    out = value;
    return true;
  }
  char buf[128];
  snprintf(buf, sizeof buf, "Invalid %s ID '%s'", what, word);
  Tcl_AppendResult(interp, buf, (char*)nullptr);
  return false;
}

bool dump_group(Tcl_Interp* interp, const char* word, long& group) {
  if (!tcl_integer(interp, word, "group", group)) return false;
  // The interpreter has already checked the syntax, so only the range remains. Its syntax is wider
  // than that of valid_group: "0x10" is accepted here as group 16.
  return group_in_range(interp, word, group, true);
}

Tcl_Obj* counter_pair(ThreadState* T, uint32_t event) {
  char name[48];
  // Tcl copies the name into the new object, so the local buffer may end with this function. The
  // count is reduced to its low 32 bits and then widened, which gives the script a number from 0
  // to 4294967295.
  Tcl_Obj* pair[2] = {Tcl_NewStringObj(event_name(event, name, sizeof name), -1),
                      Tcl_NewWideIntObj((Tcl_WideInt)(uint32_t)(T ? PMC_get_stat(T, event) : 0))};
  return Tcl_NewListObj(2, pair);
}

int StatsDumpPMCGroupCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  long group;
  if (!dump_group(interp, argv[1], group)) return 1;
  ThreadState* T = select_thread(static_cast<Selector*>(selector));
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (int c = 0; c < 6; c++) {
    // Counter number and pair alternate in one flat list of twelve elements, 0 {name count} 1
    // {name count} and so on, so a script can load it as keys and values.
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(c));
    Tcl_ListObjAppendElement(nullptr, list, counter_pair(T, pmcGroups[group][c]));
  }
  Tcl_SetObjResult(interp, list);
  return 0;
}

int StatsDumpPMCCounterCmd(void* selector, Tcl_Interp* interp, int, const char** argv) {
  long group, counter;
  if (!dump_group(interp, argv[1], group)) return 1;
  if (!tcl_integer(interp, argv[2], "counter", counter)) return 1;
  // A group row is read at columns 0 to 5, so this check must come before the number is used as an
  // index.
  if (counter < 0 || counter > 5) {
    SIM_TCLPRINT(interp, "Bad PMC counter (%s): counters are 0 to 5", argv[2]);
    return 1;
  }
  ThreadState* T = select_thread(static_cast<Selector*>(selector));
  Tcl_SetObjResult(interp, counter_pair(T, pmcGroups[group][counter]));
  return 0;
}

// These two handlers ignore their selector, so both tables can share them and give the same
// answer.
void add_attribute_cmds(SimCmdTable* t) {
  ADD_CMD(t, "list", StatsListCmd, 0, nullptr);
  ADD_CMD(t, "listconfig", StatsListConfigCmd, 0, nullptr);
}

}  // namespace

// Neither table is registered at start-up: a host or plug-in attaches them
// where it wants.
SimCmdTable* build_MachineStatsCmd_table(void*) {
  // The number given with each command matches the words its handler reads from argv without
  // checking: 1 for argv[1], 2 when argv[2] is read as well. Keep the two in step when changing a
  // handler.
  SimCmdTable* t = Init_SimCmdTable("MachineStats");
  ADD_CMD(t, "reset_all", StatsResetAllCmd, 0, nullptr);
  ADD_CMD(t, "print_all", StatsPrintAllCmd, 0, nullptr);
  ADD_CMD(t, "verbose_print_all", StatsVerbosePrintAllCmd, 0, nullptr);
  ADD_CMD(t, "turbo_perf", StatsTurboPerfCmd, 0, nullptr);
  add_attribute_cmds(t);
  ADD_CMD(t, "display", MachineStatsDisplayCmd, 1, "{stat(s)}");
  ADD_CMD(t, "add", StatsAddCmd, 1, "{stat}");
  ADD_CMD(t, "remove", StatsRemoveCmd, 1, "{stat}");
  ADD_CMD(t, "pmc_base", StatsSetPMCBaseCmd, 1, "{varsolin|drevan|tessel}");
  ADD_CMD(t, "pmc_group", StatsSetPMCGroupCmd, 1, "{PMC Group ID}");
  ADD_CMD(t, "read_pmc_group", StatsReadPMCGroupCmd, 1, "{PMC Group ID}");
  ADD_CMD(t, "read_pmc_event", StatsReadPMCEventCmd, 1, "{PMC Event ID}");
  ADD_CMD(t, "dump_pmc_group", StatsDumpPMCGroupCmd, 1, "{PMC Event ID}");
  ADD_CMD(t, "dump_pmc_counter", StatsDumpPMCCounterCmd, 2, "{PMC Group ID} {PMC Counter ID}");
  return t;
}

// Adding or removing an attribute through this table changes the same flags as through the
// machine's table; there is no separate setting per thread.
SimCmdTable* build_ThreadStatsCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ThreadStats");
  add_attribute_cmds(t);
  ADD_CMD(t, "display", ThreadStatsDisplayCmd, 1, "{stat(s)}");
  ADD_CMD(t, "add", StatsAddCmd, 1, "{stat}");
  ADD_CMD(t, "remove", StatsRemoveCmd, 1, "{stat}");
  return t;
}

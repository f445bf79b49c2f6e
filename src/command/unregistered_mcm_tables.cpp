// The fuller chip-module display table, the chip-module set table and the
// processor-option table: the configured topology, the real-time-clock base,
// the phantom-MMIO switch, the SMT quantum and the processor's boolean
// options. No start-up path registers these tables yet; their builders are
// ready for one that does.
#include <strings.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "command/object_cmds.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "foundation/property_list.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/time_domain.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

// These command handlers show and change machine-wide simulator settings and one processor's
// boolean options, and the builders at the end gather them into three command tables. A handler
// receives an untyped selector, resolves it to a machine or processor, returns 1 if there is none,
// and otherwise prints its answer through the Tcl interpreter. Most setters finish by running the
// matching display code, so the caller sees the value now in force. The clock commands share one
// base time in the machine, to which elapsed simulated seconds are added. The two chip-module
// builders also pull in the processor rows through Add_CPU_Display_Cmds and Add_CPU_Set_Cmds.
extern "C" int MemMap_DisplayMemoryMapCmd(void* sel, Tcl_Interp* interp, int argc,
                                          const char** argv);

namespace {

Selector* sel(void* s) { return static_cast<Selector*>(s); }

// A negative cached number means the device class has not been looked up yet. The first call
// stores the result in the machine, and later calls reuse it without asking the device manager by
// name again.
uint32_t major_of(GenericMachine* m, int* cached, const char* name) {
  if (*cached < 0) *cached = (int)DeviceMgr__GetDeviceMajorNum(m->devmgr, name);
  return (uint32_t)*cached;
}

// Without a device manager the answer is 0 and the cached major number stays as it was. The test
// has to come first because major_of uses the manager itself.
uint32_t device_count(GenericMachine* m, int* cached, const char* name) {
  return m->devmgr ? DeviceMgr__GetDeviceCount(m->devmgr, major_of(m, cached, name)) : 0;
}

// Whole simulated seconds since the machine started: its kernel's tick in
// cycles of the base domain over the base frequency.
int64_t elapsed_seconds(GenericMachine* m) {
  // With no simulation kernel there is no tick to read, so the error is reported and the clock
  // commands carry on with zero elapsed seconds.
  if (!m->sim) {
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  // A missing base domain or a zero scale factor counts as 1, which keeps the division below from
  // dividing by zero.
  uint64_t scale =
      m->base_td && m->base_td->ts_td.scale_factor ? m->base_td->ts_td.scale_factor : 1;
  // Rounds a partly finished cycle up: with a scale of 4 and a tick of 9, (9 + 3) / 4 gives 3
  // cycles.
  uint64_t cycles = (m->sim->now + scale - 1) / scale;
  uint64_t per_second = FreqSpec_Frequency(&m->base_freq_spec);
  // Truncates to whole seconds, so 2500 cycles at 1000 per second give 2. A zero frequency gives 0
  // instead of a division by zero.
  return per_second ? (int64_t)(cycles / per_second) : 0;
}

// The clock shown is the stored base plus elapsed simulated time, so it advances with the
// simulation and not with the host. Both the display command and the setter end here.
int show_rtc(Tcl_Interp* interp, GenericMachine* m) {
  time_t seconds = m->rtc_base_time + (time_t)elapsed_seconds(m);
  struct tm local;
  // Starts out empty so that a failed localtime_r prints empty parentheses instead of
  // uninitialised bytes.
  char text[64] = "";
  if (localtime_r(&seconds, &local))
    strftime(text, sizeof text, "%a %b %e %H:%M:%S", &local);  // the calendar text without its year
  // Caps the text at 19 characters, the length of a form such as "Thu Jan  1 00:00:00".
  text[19] = 0;
  SIM_TCLPRINT(interp, "%d (%s)", (int)seconds, text);
  return 0;
}

int show_phantom(Tcl_Interp* interp, GenericMachine* m) {
  SIM_TCLPRINT(interp, m->mach_conf.enable_phantom_mmio ? "Phantom MMIO access is on"
                                                        : "Phantom MMIO access is off");
  return 0;
}

// One processor-option line: name, value, padding to 40 columns, description.
void option_line(Tcl_Interp* interp, ProcessorState* p, const PO_record& r) {
  char head[256];
  // snprintf returns the length the full text would have had, even when it is cut to the buffer,
  // so n can exceed 255. The padding below then simply becomes 0.
  int n = snprintf(head, sizeof head, "%s: %s", r.name, p->options[r.id] ? "TRUE" : "FALSE");
  // The star takes the pad width for an empty string: a 7-character head gets 33 spaces, which
  // brings it to column 40 before the two fixed spaces. A head of 40 or more characters gets no
  // padding.
  SIM_TCLPRINT(interp, "%s%*s  (%s)\n", head, n < 40 ? 40 - n : 0, "", r.description);
}

// Looks for the whole name, ignoring case, and returns the first match or null. The table has no
// stored length, so the walk depends on its closing PO_LAST record.
const PO_record* find_option(const char* name) {
  for (uint32_t i = 0; PO_list[i].id != PO_LAST; i++)
    if (strcasecmp(PO_list[i].name, name) == 0) return &PO_list[i];
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Chip-module display and set commands

extern "C" int display_MaxSMTQuanta_Cmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  SIM_TCLPRINT(interp, "Maximum SMT Quanta = %d", (int)m->mach_conf.max_smt_quanta);
  return 0;
}

// Without an argument this only displays. With one it stores the new quantum and then displays it,
// so the reply shows the value after clamping.
extern "C" int MaxSMTQuanta_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  if (argc > 1) {
    int ok = 0;
    int64_t n = (int64_t)STRING2INT_rc(argv[1], &ok);
    // Clamps to the range 1 to INT32_MAX before narrowing: 0 and negative numbers store 1, and
    // 5000000000 stores 2147483647. The comparison is done in 64 bits so that large input is
    // clamped and not wrapped.
    m->mach_conf.max_smt_quanta = n < 1 ? 1 : n > INT32_MAX ? INT32_MAX : (int32_t)n;
  }
  return display_MaxSMTQuanta_Cmd(s, interp, argc, argv);
}

extern "C" int display_RTC_Speedup_Cmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  SIM_TCLPRINT(interp, "%d", m->rtc_speedup);
  return 0;
}

extern "C" int set_RTC_Speedup_Cmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  // Base 0 lets strtol pick the radix from the prefix: "0x10" stores 16 and "010" stores 8.
  m->rtc_speedup = (int)strtol(argv[1], nullptr, 0);
  return display_RTC_Speedup_Cmd(s, interp, argc, argv);
}

extern "C" int display_setRTCCmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  return m ? show_rtc(interp, m) : 1;
}

// Accepts FIXED, CURRENT or a number of seconds. Only the base time is stored, so each form must
// be turned into a base that show_rtc can add the elapsed time to.
extern "C" int set_RTC_Cmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  const char* word = argv[1];
  if (strcasecmp(word, "FIXED") == 0) {
    // The default becomes the base itself, so the clock reads the default plus the simulated time
    // already elapsed.
    m->rtc_base_time = RTC_BASE_TIME_DEFAULT;
  } else if (strcasecmp(word, "CURRENT") == 0) {
    // Elapsed time is taken off here because show_rtc adds it back, which makes the clock read the
    // host's current time at this moment.
    m->rtc_base_time = time(nullptr) - (time_t)elapsed_seconds(m);
  } else {
    long long v = strtoll(word, nullptr, 0);
    // Text without a leading number converts to 0 and is refused here together with 0 and negative
    // values. The base time is still untouched at this point.
    if (v < 1) {
      SIM_TCLPRINT(interp, "Can not understand RTC setting%s\n", word);
      return 1;
    }
    // The number is the time the clock should read now. With 100 seconds elapsed, 1000000 stores a
    // base of 999900, and show_rtc prints 1000000 again.
    m->rtc_base_time = (time_t)v - (time_t)elapsed_seconds(m);
  }
  return show_rtc(interp, m);
}

extern "C" int display_phantommmioMCMConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  return m ? show_phantom(interp, m) : 1;
}

// Without an argument this only reports the state. A word that does not read as a boolean prints
// the usage and leaves the switch unchanged.
extern "C" int phantommmioMCMConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  if (argc > 1) {
    int ok = 0;
    int on = STRING2BOOLEAN_rc(argv[1], &ok);
    if (!ok) {
      SIM_TCLPRINT(interp, "\nUsage: %s [on|off]", argv[0]);
      return 1;
    }
    m->mach_conf.enable_phantom_mmio = on ? 1 : 0;
  }
  return show_phantom(interp, m);
}

extern "C" int displayReservationCmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  // Depends on the order of the mode constants: modes up to and including MODE_TURBO_WARMUP report
  // "on". The processor table's reservation commands draw the same line, so the two tests must
  // agree.
  SIM_TCLPRINT(interp, m->current_mode <= MODE_TURBO_WARMUP ? "on" : "off");
  return 0;
}

// Prints the configured topology next to the device counts found in the machine. For a chip-module
// selector it goes on to list that module's threads.
extern "C" int Display_coremode_Cmd(void* s, Tcl_Interp* interp, int, const char**) {
  Selector* selector = sel(s);
  GenericMachine* m = select_machine(selector);
  if (!m) return 1;
  const MachineTopConfig& top = m->mach_conf.top_config;
  uint32_t mcms = m->mach_conf.num_mcms;
  // The counts must be taken before the MAJOR lines are printed, because device_count fills in the
  // cached major numbers those lines show.
  uint32_t processors = device_count(m, &m->major_processor, "Processor");
  uint32_t threads = device_count(m, &m->major_thread, "Thread");
  SIM_TCLPRINT(interp, "MachineName: %s\n", m->name);
  SIM_TCLPRINT(interp, "MAJOR_PROCESSOR: %d\n", m->major_processor);
  SIM_TCLPRINT(interp, "MAJOR_THREAD: %d\n", m->major_thread);
  SIM_TCLPRINT(interp, "MACHINE_MCMS: %d\n", (int)mcms);
  SIM_TCLPRINT(interp, "MACHINE_NODES: %d\n", (int)top.num_of_nodes);
  SIM_TCLPRINT(interp, "MACHINE_CHIPS: %d\n", (int)top.num_of_chips);
  // A configuration with no modules prints 0 instead of dividing by zero.
  SIM_TCLPRINT(interp, "MACHINE_CHIPS_PER_MCM: %d\n", mcms ? (int)(top.num_of_chips / mcms) : 0);
  SIM_TCLPRINT(interp, "MACHINE_PROCESSORS_CONFIG: %d\n", (int)top.num_of_cores);
  SIM_TCLPRINT(interp, "MACHINE_CORES: %d\n", (int)top.num_of_cores);
  SIM_TCLPRINT(interp, "MACHINE_PROCESSORS: %d\n", (int)processors);
  SIM_TCLPRINT(interp, "MACHINE_THREADS_CONFIG: %d\n", (int)top.num_of_threads);
  SIM_TCLPRINT(interp, "MACHINE_THREADS: %d\n", (int)threads);
  // Only core 0 is reported, and a missing core table prints 0.
  SIM_TCLPRINT(interp, "MACHINE_THREADS_PER_PROCESSOR[0]: %d\n",
               top.core_config ? (int)top.core_config[0].num_of_threads : 0);
  SIM_TCLPRINT(interp, "\n");
  // Only selector level 1 gets the thread listing; at other levels the summary above is the whole
  // answer.
  if (what_selector_level(selector) != 1) return 0;
  MCM* mcm = select_mcm(selector);
  if (!mcm) return 0;
  // Bounded by the module's own count and by the number of processor devices, so a configuration
  // larger than the machine does not ask for devices beyond the end.
  for (int32_t pn = 0; pn < mcm->num_cpus && (uint32_t)pn < processors; pn++) {
    auto* p = static_cast<ProcessorState*>(
        DeviceMgr__GetDevice(m->devmgr, (uint32_t)m->major_processor, (uint32_t)pn));
    if (!p || !p->smt_threads) continue;
    for (uint32_t i = 0; i < p->num_threads; i++) {
      ThreadState* t = &p->smt_threads[i];
      if (t->mcm != mcm) continue;
      int lpar4 = t->processor->options[PO_DROSSEL_EN_4_LPAR_SYSTEM] ? 1 : 0;
      // The processor block is printed once, ahead of the machine's thread 0, and not for each
      // processor.
      if (t->thread_id_in_machine == 0) {
        SIM_TCLPRINT(interp, "ProcessorState for cpu %d:\n", (int)pn);
        SIM_TCLPRINT(interp, "  PROCESSOR_THREADS(PS) = %d\n", (int)p->num_threads);
        SIM_TCLPRINT(interp, "  PROCESSOR_OPTION(PS0, DROSSEL_EN_4_LPAR_SYSTEM) = %d\n",
                     (int)p->options[PO_DROSSEL_EN_4_LPAR_SYSTEM]);
        SIM_TCLPRINT(interp, "  tHID_LPAR_MODE(T) = %d\n", lpar4);
        SIM_TCLPRINT(interp, "\n");
      }
      // With a single partition the thread's number in the core is shown as its partition number;
      // otherwise the number kept for the partition is used.
      uint32_t tid_part = p->PS_partitions != 1 ? t->thread_id_in_partition : t->thread_id_in_core;
      SIM_TCLPRINT(interp, "PPC%s tid_mach %d, tid_core %d, tid_part %d, partitions: %d, %s%s%s\n",
                   t->name, (int)t->thread_id_in_machine, (int)t->thread_id_in_core, (int)tid_part,
                   (int)p->PS_partitions, "", lpar4 ? "4_LPAR" : "", lpar4 ? "" : "1_LPAR");
      SIM_TCLPRINT(interp, "\n");
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Processor options

extern "C" int PO_list_optionCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  for (uint32_t i = 0; PO_list[i].id != PO_LAST; i++) option_line(interp, p, PO_list[i]);
  return 0;
}

// An exact name wins and prints one line, even if other names contain it. Otherwise each option
// whose name contains the text is printed, and no match prints nothing and still returns 0.
extern "C" int PO_display_optionCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  if (const PO_record* r = find_option(argv[1])) {
    option_line(interp, p, *r);
    return 0;
  }
  for (uint32_t i = 0; PO_list[i].id != PO_LAST; i++)
    if (strcasestr(PO_list[i].name, argv[1])) option_line(interp, p, PO_list[i]);
  return 0;
}

// Needs the full option name; unlike the display command, it does not accept part of one.
extern "C" int PO_set_optionCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  // A null processor also yields a null record, so the one test below covers both failures.
  const PO_record* r = p ? find_option(argv[1]) : nullptr;
  if (!r) return 1;
  uint32_t value;
  // The option changes only if the text converts. The line printed afterwards shows the value in
  // force either way.
  if (convert_plist_boolean(argv[1], argv[2], &value)) p->options[r->id] = value;
  option_line(interp, p, *r);
  return 0;
}

// ---------------------------------------------------------------------------
// The tables

extern "C" void Add_MCM_Display_Cmds(SimCmdTable* t, void*) {
  ADD_CMD(t, "number_of_cpus", display_MCM_cpusCmd, 0, nullptr);
  ADD_CMD(t, "max_smt_quanta", display_MaxSMTQuanta_Cmd, 0, nullptr);
  ADD_CMD(t, "RTC_speedup", display_RTC_Speedup_Cmd, 0, nullptr);
  ADD_CMD(t, "RTC", display_setRTCCmd, 0, nullptr);
  ADD_CMD(t, "phantom_mmio", display_phantommmioMCMConfigCmd, 0, nullptr);
}

// The third value of a row is its argument count, with -1 for rows whose handler takes optional
// arguments. Handlers that read argv[1] without testing argc depend on that count.
extern "C" SimCmdTable* build_mcm_DisplayCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("mcm_display");
  ADD_CMD_HIDDEN(t, "coremode", Display_coremode_Cmd, 0, nullptr);
  ADD_CMD(t, "tcl_cpulist", Display_tcl_cpulist, 0, nullptr);
  ADD_CMD(t, "cpulist", Display_cpulist, 0, nullptr);
  ADD_CMD(t, "runlist", Display_runlist, 0, nullptr);
  ADD_CMD(t, "waitlist", Display_waitlist, 0, nullptr);
  ADD_CMD(t, "number_of_threads", display_MCM_threadsCmd, 0, "");
  ADD_CMD(t, "cycles", Display_cycles, 0, "");
  ADD_CMD(t, "memorymap", MemMap_DisplayMemoryMapCmd, -1, "[listformat]");
  ADD_CMD(t, "memory_size", display_memsizeCmd, 0, nullptr);
  ADD_CMD(t, "core_based_reservation", displayReservationCmd, 0, nullptr);
  Add_MCM_Display_Cmds(t, arg);
  Add_CPU_Display_Cmds(t, arg);
  return t;
}

extern "C" void Add_MCM_Set_Cmds(SimCmdTable* t, void*) {
  ADD_CMD(t, "RTC", set_RTC_Cmd, 1, "{RTC value}");
  ADD_CMD(t, "RTC_speedup", set_RTC_Speedup_Cmd, 1, "{RTC Speedup Factor}");
}

// The shared processor rows bring in only the name, sequence, mask and interval setters. Register
// setters are added by the processor set table alone, although register displays are reachable
// from both display tables.
extern "C" SimCmdTable* build_mcm_SetCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("mcm_set");
  ADD_CMD(t, "max_smt_quanta", MaxSMTQuanta_Cmd, 1, "{maximum quantum for a thread}");
  ADD_CMD(t, "phantom_mmio", phantommmioMCMConfigCmd, 1, "{on|off}");
  Add_MCM_Set_Cmds(t, arg);
  Add_CPU_Set_Cmds(t, arg);
  return t;
}

// The set row asks for two arguments because its handler reads argv[1] and argv[2]
// unconditionally.
extern "C" SimCmdTable* build_ProcessorOptionsCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("processor options");
  ADD_CMD(t, "display", PO_display_optionCmd, 1, "{option-name}");
  ADD_CMD(t, "set", PO_set_optionCmd, 2, "{option-name} {on/off}");
  ADD_CMD(t, "list", PO_list_optionCmd, 0, "(list all processor options)");
  return t;
}

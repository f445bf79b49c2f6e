// The full machine "Display" table and the machine "set" table with their
// settings handlers, and a few further handlers that no table holds (the
// interrupt controller's checkpoint and restart among them). No start-up path
// registers these tables; their builders are ready for one that does.
#include <fcntl.h>
#include <strings.h>
#include <tcl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "command/command_internal.h"
#include "command/object_cmds.h"
#include "exec/exec.h"
#include "fast/fast.h"
#include "firmware/lintrel.h"
#include "foundation/callbacks.h"
#include "foundation/device_registry.h"
#include "foundation/messages.h"
#include "foundation/property_list.h"
#include "foundation/startup.h"
#include "foundation/utils.h"
#include "loaders/object_files.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/time_domain.h"
#include "memory/emat.h"
#include "observe/inst_profile.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

namespace {

// Handlers get their client data as an untyped pointer; this cast is where the file assumes it is
// a Selector, so a table must be built with that type or with whatever select_machine and
// select_mcm accept in its place.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// Any nonzero value counts as on, which lets the int flags and the bool results of mode_is share
// this one wording.
const char* on_off(int v) { return v ? "on" : "off"; }

// An on/off word read as a Tcl boolean; anything else is answered with the
// usage.
bool read_on_off(Tcl_Interp* interp, const char** argv, int* value) {
  // Precondition: argv[1] exists, since argc is not passed in. The value is stored before the
  // success flag is looked at, so a caller must not use it after a false return; the setters
  // return 1 at once in that case.
  int ok = 0;
  *value = STRING2BOOLEAN_rc(argv[1], &ok);
  if (ok) return true;
  SIM_TCLPRINT(interp, "Usage: %s [on|off]", argv[0]);
  return false;
}

// A whole decimal, hexadecimal or octal integer (no other text).
bool read_whole_int(const char* text, long* value) {
  // Base 0 lets the prefix choose the radix: "16" gives 16, "0x10" gives 16 and "010" gives 8.
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so a stale value from
  // an earlier call would make a good number look bad.
  errno = 0;
  *value = strtol(text, &end, 0);
  // An empty text fails because end has not moved, "12k" fails because end stops at the k, and a
  // number too large for a long fails through errno.
  return end != text && *end == '\0' && errno == 0;
}

// Calls visit once for each "Processor" device the machine's device manager holds. A machine
// without a manager has nothing to visit, and empty device slots are skipped, so visit can rely on
// a pointer that is not null.
template <typename F>
void for_each_processor(GenericMachine* m, F&& visit) {
  if (!m || !m->devmgr) return;
  uint32_t major = DeviceMgr__GetDeviceMajorNum(m->devmgr, "Processor");
  uint32_t n = DeviceMgr__GetDeviceCount(m->devmgr, major);
  for (uint32_t i = 0; i < n; i++)
    if (auto* p = static_cast<ProcessorState*>(DeviceMgr__GetDevice(m->devmgr, major, i))) visit(p);
}

// Compares with current_mode alone. A mode that is still waiting in next_mode does not count, so a
// display handler built on this answers with the mode the machine is in and not with the one it
// was asked for.
bool mode_is(GenericMachine* m, std::initializer_list<modeTypes> modes) {
  for (modeTypes mode : modes)
    if (m->current_mode == mode) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Display answers of the settings.

#define MACHINE_OR_FAIL                       \
  GenericMachine* m = select_machine(sel(s)); \
  if (!m) return 1

// Stamps out a display handler that answers on or off. MACHINE_OR_FAIL declares m first, which is
// why expr may name it; without a machine the handler returns 1 with no text. Commas inside expr
// are harmless as long as they stand within parentheses, as in the mode_is calls below.
#define ON_OFF_DISPLAY(name, expr)                           \
  int name(void* s, Tcl_Interp* interp, int, const char**) { \
    MACHINE_OR_FAIL;                                         \
    SIM_TCLPRINT(interp, "%s", on_off(expr));                \
    return 0;                                                \
  }

// The mode words overlap: in MODE_LOOSE both fast and loose answer on, while in MODE_FAST only
// fast does. The turbo word answers on in four modes, so it does not tell MODE_TURBO from
// MODE_TURBO_PERF.
ON_OFF_DISPLAY(display_RunningHypervisorCmd, m->mach_conf.running_hypervisor)
ON_OFF_DISPLAY(display_strictenableConfigCmd, m->mach_conf.do_strict)
ON_OFF_DISPLAY(display_emulateFPConfigCmd, m->mach_conf.do_emulate_FP)
ON_OFF_DISPLAY(display_bitaccuratemodeCmd, m->bit_accurate_mode)
ON_OFF_DISPLAY(display_vsxcheckspecialmodeCmd, m->vsx_check_special)
ON_OFF_DISPLAY(display_FastCmd, mode_is(m, {MODE_LOOSE, MODE_FAST}))
ON_OFF_DISPLAY(display_LooseCmd, mode_is(m, {MODE_LOOSE}))
ON_OFF_DISPLAY(display_TurboCmd,
               mode_is(m, {MODE_TURBO, MODE_TURBO_PERF, MODE_PTURBO, MODE_TURBO_WARMUP}))
ON_OFF_DISPLAY(display_TurboInterleaveCmd, m->turbo_interleave)
ON_OFF_DISPLAY(display_breakpt_instConfigCmd, m->mach_conf.breakpt_inst_enable)
ON_OFF_DISPLAY(display_sim_supportConfigCmd, m->mach_conf.sim_support_enable)
ON_OFF_DISPLAY(display_rtas_supportConfigCmd, m->mach_conf.rtas_support_enable)
ON_OFF_DISPLAY(display_CorvashModeCmd, In_Corvash_Trace_Mode(m))
ON_OFF_DISPLAY(display_Fused_Cmd, m->fused_mode)
#undef ON_OFF_DISPLAY

int display_ins_countCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  SIM_TCLPRINT(interp, "%ld", (long)m->Instruction_Number);
  return 0;
}

int display_LoaderHighMem(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)m->LoaderHighMem);
  return 0;
}

// The stored flag has the opposite sense of the setting's word: ignore_power_save is set when
// power saving is off. setWE_bitCmd stores the inverse of its boolean, so after "power_saving_mode
// on" the answer is that the bit has effect.
int display_WE_bitCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  SIM_TCLPRINT(interp, "%s",
               m->mach_conf.ignore_power_save ? "WE bit has no effect" : "WE bit has effect");
  return 0;
}

int display_ChunkyCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  // The limit is one variable for the whole process, not a field of the machine, and zero or less
  // means off. The machine matters only for whether the limit is in use: a limit of 500 in
  // MODE_FAST is reported as enabled but inactive, and the same limit in MODE_SIMPLE as active.
  if (chunk_instruction_limit <= 0)
    SIM_TCLPRINT(interp, "Chunky mode is disabled");
  else if (mode_is(m, {MODE_TURBO, MODE_TURBO_PERF, MODE_TURBO_WARMUP, MODE_SIMPLE}))
    SIM_TCLPRINT(interp, "Chunky mode is enabled (limit: %d) and active", chunk_instruction_limit);
  else
    SIM_TCLPRINT(interp,
                 "Chunky mode is enabled (limit: %d) but inactive (only used in turbo/simple "
                 "modes)",
                 chunk_instruction_limit);
  return 0;
}

int display_MaxSimSpeedLimitCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  // Zero stands for no limit, which is also what setMaxSimSpeedLimitCmd stores for "off".
  if (m->max_sim_speed_limit)
    SIM_TCLPRINT(interp, "Simulator maximum speed limit is set to %lu",
                 (unsigned long)m->max_sim_speed_limit);
  else
    SIM_TCLPRINT(interp, "Simulator maximum speed limit is disabled");
  return 0;
}

// A constant answer that needs no machine. It stays true because setIProfileCmd changes nothing.
int display_IProfileCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "off");
  return 0;
}

int display_ColorCmd(void*, Tcl_Interp* interp, int, const char**) {
  // colorWanted holds a letter: 'n' is off and 'p' is print. Everything else reads as display,
  // including the 'd' that setColorCmd stores.
  SIM_TCLPRINT(interp, "%s", colorWanted == 'n' ? "off" : colorWanted == 'p' ? "print" : "display");
  return 0;
}

int display_hexdumpfileConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  // A null name is the unset state and selects stderr; once a name is set, it is a heap copy owned
  // by the machine's configuration.
  if (m->mach_conf.hexdump_file_name)
    SIM_TCLPRINT(interp, "File used for dump memory callthrough will be %s",
                 m->mach_conf.hexdump_file_name);
  else
    SIM_TCLPRINT(interp, "Memory dump callthrough will print to stderr");
  return 0;
}

// Answers from each processor's own cpi, not from the machine's copy. The "cpi" row of the
// settings has no display word, so this text is seen as the reply of set_CPI_ConfigCmd.
int display_set_CPI_ConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  bool first = true;
  for_each_processor(m, [&](ProcessorState* p) {
    // The line break goes before every processor but the first, so the answer ends without one.
    if (!first) SIM_TCLPRINT(interp, "\n");
    first = false;
    // The exact comparison works because off is stored as a plain 0, which a float holds without
    // rounding.
    if (p->cpi == 0)
      SIM_TCLPRINT(interp, "Processor %d: cpi is off", p->core_id);
    else
      SIM_TCLPRINT(interp, "Processor %d: cpi is %4.2f", p->core_id, (double)p->cpi);
  });
  return 0;
}

int display_KipsFormatConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  SIM_TCLPRINT(interp, "KIPS format is %d", m->mach_conf.kips_format);
  return 0;
}

int display_ConsoleFormatConfigCmd(void*, Tcl_Interp* interp, int, const char**) {
  // The flags live in the process-wide pelko_common, so no machine is looked up and the answer is
  // the same for every selector.
  SIM_TCLPRINT(interp, "Console format is 0x%X", pelko_common.print_flags);
  return 0;
}

int display_selectedTimeDomainCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  // The domain stays null until one has been chosen by name, so the null test must come before the
  // name is read.
  if (m->selected_domain)
    SIM_TCLPRINT(interp, "Selected Time Domain is %s", m->selected_domain->ts_td.name);
  else
    SIM_TCLPRINT(interp, "No time domain selected yet");
  return 0;
}

int display_StepCycTimeDomainCmd(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  if (m->step_cyc_domain)
    SIM_TCLPRINT(interp, "step cycle time domain is %s", m->step_cyc_domain->ts_td.name);
  else
    SIM_TCLPRINT(interp, "no step cycle time domain selected yet");
  return 0;
}

int display_PTEG_RA_search_mask(void* s, Tcl_Interp* interp, int, const char**) {
  MACHINE_OR_FAIL;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)m->mach_conf.PTEG_RA_search_mask);
  return 0;
}

int display_setlintrelportConfigCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Lintrel port is %d", (int)lintrel_listen_port);
  return 0;
}

// ---------------------------------------------------------------------------
// Setters.

// An on/off setter: reads the boolean, applies it, then answers with the
// display handler when there is one.
#define ON_OFF_SETTER(name, apply, display)                            \
  int name(void* s, Tcl_Interp* interp, int argc, const char** argv) { \
    MACHINE_OR_FAIL;                                                   \
    int v = 0;                                                         \
    if (!read_on_off(interp, argv, &v)) return 1;                      \
    apply;                                                             \
    return display(s, interp, argc, argv);                             \
  }

// Fills the display slot of ON_OFF_SETTER for setters that succeed without a reply. The macro
// always ends in a call to its display argument, so the slot cannot be left empty.
int no_answer(void*, Tcl_Interp*, int, const char**) { return 0; }

// The apply argument is pasted in as a statement and can therefore leave the handler itself: the
// mode setters return 1 from it when Mode_Change refuses, and the display call is then not
// reached. Turning any of these modes off asks for MODE_SIMPLE whatever mode the machine is in, so
// "fast off" also takes a machine out of turbo.
ON_OFF_SETTER(setRunningHypervisorCmd, m->mach_conf.running_hypervisor = v,
              display_RunningHypervisorCmd)
ON_OFF_SETTER(setstrictenableConfigCmd, m->mach_conf.do_strict = v, display_strictenableConfigCmd)
ON_OFF_SETTER(setemulateFPConfigCmd, setemulateFPConfig(m, v), display_emulateFPConfigCmd)
ON_OFF_SETTER(setbitaccuratemodeCmd, setbitaccuratemode(m, v), display_bitaccuratemodeCmd)
ON_OFF_SETTER(setvsxcheckspecialmodeCmd, setvsxcheckspecialmode(m, v),
              display_vsxcheckspecialmodeCmd)
ON_OFF_SETTER(setWE_bitCmd, m->mach_conf.ignore_power_save = !v, display_WE_bitCmd)
ON_OFF_SETTER(setFastCmd, if (!Mode_Change(m, v ? MODE_FAST : MODE_SIMPLE)) return 1, no_answer)
ON_OFF_SETTER(setLooseCmd, if (!Mode_Change(m, v ? MODE_LOOSE : MODE_SIMPLE)) return 1,
              display_LooseCmd)
ON_OFF_SETTER(setTurboCmd, if (!Mode_Change(m, v ? MODE_TURBO : MODE_SIMPLE)) return 1, no_answer)
ON_OFF_SETTER(setTurboPerfCmd, if (!Mode_Change(m, v ? MODE_TURBO_PERF : MODE_SIMPLE)) return 1,
              no_answer)
ON_OFF_SETTER(breakpt_instConfigCmd, m->mach_conf.breakpt_inst_enable = v,
              display_breakpt_instConfigCmd)
ON_OFF_SETTER(sim_supportConfigCmd, m->mach_conf.sim_support_enable = v,
              display_sim_supportConfigCmd)
ON_OFF_SETTER(rtas_supportConfigCmd, (void)v, display_rtas_supportConfigCmd)
ON_OFF_SETTER(set_CorvashModeCmd, Set_Corvash_Trace_Mode(m, v), display_CorvashModeCmd)
ON_OFF_SETTER(set_Fused_Cmd, set_Fused(m, v), display_Fused_Cmd)
#undef ON_OFF_SETTER

int setTurboInterleaveCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  int v = 0;
  if (!read_on_off(interp, argv, &v)) return 1;
  m->next_mode = MODE_TURBO;
  // The old minimum is saved only on the step from off to on. With a minimum of 1000, the first
  // "on" saves 1000 and sets 1; a second "on" must not save again, or it would store the 1 and the
  // next "off" could not bring 1000 back.
  if (v && !m->turbo_interleave) {
    m->prev_turbo_minimum = m->mach_conf.turbo_minimum;
    m->mach_conf.turbo_minimum = 1;
  } else if (!v && m->turbo_interleave) {
    m->mach_conf.turbo_minimum = m->prev_turbo_minimum;
  }
  // Must follow the two tests above, which compare the new value with the old state to find the
  // change.
  m->turbo_interleave = v;
  return display_TurboInterleaveCmd(s, interp, argc, argv);
}

int Set_restore_in_progress(void*, Tcl_Interp*, int, const char** argv) {
  int ok = 0;
  RestoreInProgress = STRING2BOOLEAN_rc(argv[1], &ok);
  // An unreadable word counts as off, and the command still succeeds without a message.
  if (!ok) RestoreInProgress = 0;
  return 0;
}

int Set_ins_count(void* s, Tcl_Interp*, int, const char** argv) {
  MACHINE_OR_FAIL;
  int ok = 0;
  m->Instruction_Number = STRING2INT_rc(argv[1], &ok);
  return 0;
}

int setlintrelportConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  int ok = 0;
  int64_t port = (int64_t)STRING2INT_rc(argv[1], &ok);
  // The signed type lets one lower test refuse both 0 and values whose top bit is set, which turn
  // negative in the cast. Ports 1 to 65535 pass, and the stored port is left alone on refusal.
  if (port <= 0 || port > 65535) {
    SIM_TCLPRINT(interp, "Lintrel port must be %d < n <= %d; is %d", 0, 65535, (int)port);
    return 1;
  }
  lintrel_listen_port = (uint32_t)port;
  return display_setlintrelportConfigCmd(s, interp, argc, argv);
}

int set_LoaderHighMemCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  int ok = 0;
  m->LoaderHighMem = STRING2INT_rc(argv[1], &ok);
  return display_LoaderHighMem(s, interp, argc, argv);
}

int setChunkyCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  long n = 0;
  // A number is tried before the words, so "0x100" sets a limit of 256. The limit belongs to the
  // process, so a change made through one machine holds for the others too.
  if (read_whole_int(argv[1], &n)) {
    // Zero and negative numbers are folded into -1, the off value. Numbers beyond 32 bits are cut
    // and not refused: 5000000000 becomes 2147483647.
    chunk_instruction_limit = n > 0 ? (n > INT32_MAX ? INT32_MAX : (int32_t)n) : -1;
  } else if (strcasecmp(argv[1], "on") == 0) {
    uint64_t d = m->mach_conf.chunky_instructions_default;
    // "on" takes the configured default, and a default of 0 leaves chunky mode off. The reply from
    // display_ChunkyCmd then says that it is disabled.
    chunk_instruction_limit = d > 0 ? (d > INT32_MAX ? INT32_MAX : (int32_t)d) : -1;
  } else if (strcasecmp(argv[1], "off") == 0) {
    chunk_instruction_limit = -1;
  } else {
    SIM_TCLPRINT(interp, "Usage: %s [on|off|max-instructions-per-chunk(integer)]", argv[0]);
    return 1;
  }
  return display_ChunkyCmd(s, interp, argc, argv);
}

int display_FastMinimumCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%d", fast_limit_minimum);
  return 0;
}

int setFastMinimumCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  long n = 0;
  // Unlike setChunkyCmd, a number that does not fit an int is refused and not cut, so the later
  // cast cannot change it. Negative numbers are accepted.
  if (!read_whole_int(argv[1], &n) || n < INT32_MIN || n > INT32_MAX) {
    SIM_TCLPRINT(interp, "Usage: %s [integer]", argv[0]);
    return 1;
  }
  fast_limit_minimum = (int)n;
  return display_FastMinimumCmd(s, interp, argc, argv);
}

// The level's name in the change message.
const char* emat_level_name(int level) {
  return level == 0 ? "ERAT" : level == 1 ? "ERAT_TLB" : "ALL";
}

int setEmatTransCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  MACHINE_OR_FAIL;
  // The first hit decides, so the order of the tests matters for a word that would satisfy more
  // than one of them. Level 1 is asked for as TLB but shown as ERAT_TLB in the change message.
  int level = StrCaseStr(argv[1], "ERAT")  ? 0
              : StrCaseStr(argv[1], "TLB") ? 1
              : StrCaseStr(argv[1], "ALL") ? 2
                                           : -1;
  if (level < 0) {
    SIM_TCLPRINT(interp, "Usage: %s [ERAT|TLB|ALL]", argv[0]);
    return 1;
  }
  // Asking for the level already in force ends here, with no message and without the cost of a
  // flush.
  if (level == EMAT_TRANS_LEVEL) return 0;
  // Printed before the assignment because the message still needs the old level.
  SIM_TCLPRINT(interp, "EMAT translation level is changed from %s to %s. ",
               emat_level_name(EMAT_TRANS_LEVEL), emat_level_name(level));
  EMAT_TRANS_LEVEL = level;
  SIM_TCLPRINT(interp, "Flushed all EMATs. ");
  // Translations cached under the previous level must not outlive the change, so each thread of
  // the selected machine's processors has its EMAT invalidated once the new level is stored.
  for_each_processor(m, [&](ProcessorState* p) {
    // The pointer test sits in the loop condition so that a processor without a thread array is
    // passed over.
    for (uint32_t t = 0; p->smt_threads && t < p->num_threads; t++)
      EMAT_INVALIDATE_ALL(&p->smt_threads[t], 1, "EMAT_TRANS");
  });
  return 0;
}

int setMaxSimSpeedLimitCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  if (strcasecmp(argv[1], "off") == 0) {
    m->max_sim_speed_limit = 0;
  } else if (strcasecmp(argv[1], "on") == 0) {
    // "on" has a meaning only when the configuration supplies a default. Without one the command
    // fails and the limit in force stays as it was, since storing the default of 0 would silently
    // mean no limit.
    if (!m->mach_conf.max_sim_speed_limit_default) {
      SIM_TCLPRINT(interp,
                   "Error: default value not set, please specify maximum simulator speed limit\n");
      SIM_TCLPRINT(interp, "Usage: %s [max-sim-speed]", argv[0]);
      return 1;
    }
    m->max_sim_speed_limit = m->mach_conf.max_sim_speed_limit_default;
  } else {
    int ok = 0;
    uint64_t n = STRING2SCALED_INT_rc_warn(argv[1], &ok, 1000, 0);
    if (!ok) {
      SIM_TCLPRINT(interp, "Usage: %s [on|off|max-sim-speed-limit]", argv[0]);
      return 1;
    }
    // Reached only for a readable number. A typed 0 is stored as it is and so has the same effect
    // as "off".
    m->max_sim_speed_limit = n;
  }
  return display_MaxSimSpeedLimitCmd(s, interp, argc, argv);
}

// Takes any word without reading it and succeeds. The two lines go out through SIM_PRINT and not
// as the command's result.
int setIProfileCmd(void*, Tcl_Interp*, int, const char**) {
  SIM_PRINT("Instruction profiling is a build-time configuration.\n");
  SIM_PRINT("The configuration is not enabled in this build.\n");
  return 0;
}

int setColorCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  const char* w = argv[1];
  // strchr also finds the terminating zero of its string, so without the second test an empty word
  // would count as off. For the other letters the first character alone decides: "no", "false" and
  // "0" all give 'n', whereas a word starting with o must be exactly "off".
  if (strchr("0FNfn", w[0]) && w[0] != '\0')
    colorWanted = 'n';
  else if (strcasecmp(w, "off") == 0)
    colorWanted = 'n';
  else if (w[0] == 'D' || w[0] == 'd')
    colorWanted = 'd';
  else if (w[0] == 'P' || w[0] == 'p')
    colorWanted = 'p';
  else {
    SIM_TCLPRINT(interp, "Usage %s {off|print|display}", argv[0]);
    return 1;
  }
  return display_ColorCmd(s, interp, argc, argv);
}

int sethexdumpfileConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  // A reference to the field itself, so that the free and the new copy below act on the machine's
  // configuration and not on a local pointer.
  char*& name = m->mach_conf.hexdump_file_name;
  // The field must be null or come from malloc, because it is freed here. Comparing first avoids a
  // needless copy, and it also covers the case where argv[1] is the stored string itself, which
  // would otherwise be freed before it is copied.
  if (!name || strcmp(name, argv[1]) != 0) {
    free(name);
    // The argument text belongs to the caller and may be gone after the command, so the
    // configuration keeps its own copy.
    name = strdup(argv[1]);
  }
  return display_hexdumpfileConfigCmd(s, interp, argc, argv);
}

int set_CPI_ConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  char* end = nullptr;
  double cpi = strtod(argv[1], &end);
  // The whole word has to be a number: "1.5" passes, while "1.5x" and a word with no digits at the
  // front are refused before anything is changed.
  if (end == argv[1] || *end != '\0') {
    SIM_PRINT("Expected floating point number; got %s", argv[1]);
    return 1;
  }
  // A negative value is not an error: it is reported, turned into 0 and stored, which switches cpi
  // off.
  if (cpi < 0) {
    SIM_PRINT("CPI was negative; treat as 0 (off)");
    cpi = 0;
  }
  // The value is kept twice, in the machine and in each processor. Both have to be written, as the
  // display handler reads only the processors' copies.
  m->cpi = (float)cpi;
  for_each_processor(m, [&](ProcessorState* p) { p->cpi = (float)cpi; });
  return display_set_CPI_ConfigCmd(s, interp, argc, argv);
}

int setKipsFormatConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  int ok = 0;
  int64_t v = (int64_t)STRING2INT_rc(argv[1], &ok);
  // The format is a set of three bits, 1, 2 and 4, that may be combined: 5 asks for ticks and
  // time, and 7 for all three. The test lets 0 through as well. The signed type makes values with
  // the top bit set fail the lower test.
  if (v < 0 || v > 7) {
    SIM_PRINT("KIPS format must be %d < n <= %d; is %d", 0, 7, (int)v);
    return 1;
  }
  m->mach_conf.kips_format = (int32_t)v;
  return display_KipsFormatConfigCmd(s, interp, argc, argv);
}

int setConsoleFormatConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  int ok = 0;
  int64_t v = (int64_t)STRING2INT_rc(argv[1], &ok);
  // A bit set like the KIPS format, but six bits wide. For example, 9 is 1 plus 8, which the
  // synopsis in the settings table gives as ticks and mcmname.
  if (v < 0 || v > 0x3F) {
    SIM_PRINT("Console format must be 0x%X < n <= 0x%X; is 0x%X", 0, 0x3F, (unsigned)v);
    return 1;
  }
  pelko_common.print_flags = (uint32_t)v;
  return display_ConsoleFormatConfigCmd(s, interp, argc, argv);
}

int set_selectedTimeDomainCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  // The name is looked up among the selected machine's own domains. The result is a pointer to the
  // domain and not a copy, and an unknown name leaves the earlier choice in place.
  time_domain* td = TD_find_time_domain(&m->mtd, argv[1]);
  if (!td) {
    SIM_PRINT("cannot find time domain called %s", argv[1]);
    return 1;
  }
  Set_Time_Domain_For_Print(m, td);
  return display_selectedTimeDomainCmd(s, interp, argc, argv);
}

int set_StepCycTimeDomainCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  time_domain* td = TD_find_time_domain(&m->mtd, argv[1]);
  if (!td) {
    SIM_PRINT("cannot find time domain called %s", argv[1]);
    return 1;
  }
  // Stored directly, whereas the domain for display goes through Set_Time_Domain_For_Print. The
  // two choices are independent of each other.
  m->step_cyc_domain = td;
  return display_StepCycTimeDomainCmd(s, interp, argc, argv);
}

int set_PTEG_RA_search_mask(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MACHINE_OR_FAIL;
  int ok = 0;
  uint64_t mask = STRING2INT_rc(argv[1], &ok);
  // The minus sign is tested separately because the mask is unsigned: a text such as "-1", if
  // converted, would turn into a mask with every bit set.
  if (!ok || argv[1][0] == '-') {
    SIM_TCLPRINT(interp, "Error reading mask got 0x%016lX from %s\n", (unsigned long)mask, argv[1]);
    return 1;
  }
  m->mach_conf.PTEG_RA_search_mask = mask;
  return display_PTEG_RA_search_mask(s, interp, argc, argv);
}

#undef MACHINE_OR_FAIL

// One machine setting: its word, the Display table's answer (none when the
// setting has no display word of its own), the setter with its synopsis, and
// whether the word is hidden from public listings.
struct Setting {
  const char* word;
  // Null when the setting can be set but not displayed; build_DisplayCmd_table skips such rows.
  simcmd_FunctionP display;
  const char* display_name;
  simcmd_FunctionP set;
  const char* set_name;
  const char* synopsis;
  sct_hide_reason hide;
};
// The # operator turns the handler arguments into text, so the names registered with the commands
// follow the functions when they are renamed. For a row with a null display the name becomes the
// text "nullptr", which is not used because the row is skipped.
#define SETTING(word, display, set, synopsis, hide) \
  { word, display, #display, set, #set, synopsis, hide }

// Both builders read this one array, so a new setting needs only a new row here. The rows
// restore_in_progress, turbo_perf, emat_translation_level, cpi and heartbeat have no display
// handler and appear in the "set" table alone. Each setter in a row must be able to work with a
// single argument.
constexpr Setting settings[] = {
    SETTING("restore_in_progress", nullptr, Set_restore_in_progress, "{on|off}", SCT_HR_REVEALED),
    SETTING("instruction_count", display_ins_countCmd, Set_ins_count, "{instruction number}",
            SCT_HR_REVEALED),
    SETTING("lintrel_port", display_setlintrelportConfigCmd, setlintrelportConfigCmd, "{port}",
            SCT_HR_REVEALED),
    SETTING("loader_high_mem", display_LoaderHighMem, set_LoaderHighMemCmd, "{addr}",
            SCT_HR_REVEALED),
    SETTING("running_hypervisor", display_RunningHypervisorCmd, setRunningHypervisorCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("strict", display_strictenableConfigCmd, setstrictenableConfigCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("emulate_floating_point", display_emulateFPConfigCmd, setemulateFPConfigCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("bit_accurate", display_bitaccuratemodeCmd, setbitaccuratemodeCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("vsx_check_special", display_vsxcheckspecialmodeCmd, setvsxcheckspecialmodeCmd,
            "{on|off}", SCT_HR_REVEALED),
    SETTING("power_saving_mode", display_WE_bitCmd, setWE_bitCmd, "{on|off}", SCT_HR_REVEALED),
    SETTING("chunky", display_ChunkyCmd, setChunkyCmd, "{on|off|max-instructions-per-chunk}",
            SCT_HR_REVEALED),
    SETTING("max_sim_speed_limit", display_MaxSimSpeedLimitCmd, setMaxSimSpeedLimitCmd,
            "{on|off|max-sim-speed-limit}", SCT_HR_REVEALED),
    SETTING("fast", display_FastCmd, setFastCmd, "{on|off}", SCT_HR_REVEALED),
    SETTING("fast_minimum", display_FastMinimumCmd, setFastMinimumCmd,
            "{minimum-number-of-instructions-for-fast-mode}", SCT_HR_REVEALED),
    SETTING("inst_profile", display_IProfileCmd, setIProfileCmd, "{on|off}", SCT_HR_REVEALED),
    SETTING("loose", display_LooseCmd, setLooseCmd, "{on|off}", SCT_HR_REVEALED),
    SETTING("turbo", display_TurboCmd, setTurboCmd, "{on|off}", SCT_HR_REVEALED),
    SETTING("turbo_interleave", display_TurboInterleaveCmd, setTurboInterleaveCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("turbo_perf", nullptr, setTurboPerfCmd, "{on|off}", SCT_HR_REVEALED),
    SETTING("emat_translation_level", nullptr, setEmatTransCmd, "{ERAT|TLB|ALL}", SCT_HR_REVEALED),
    SETTING("color", display_ColorCmd, setColorCmd, "{off|print|display}", SCT_HR_REVEALED),
    SETTING("hexdump_file_name", display_hexdumpfileConfigCmd, sethexdumpfileConfigCmd,
            "{hexdump filename}", SCT_HR_REVEALED),
    SETTING("cpi", nullptr, set_CPI_ConfigCmd, "{cpi value}", SCT_HR_REVEALED),
    SETTING("breakpt_inst_enable", display_breakpt_instConfigCmd, breakpt_instConfigCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("sim_support_enable", display_sim_supportConfigCmd, sim_supportConfigCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("rtas_support_enable", display_rtas_supportConfigCmd, rtas_supportConfigCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("heartbeat", nullptr, heartbeatCmd, "{number}", SCT_HR_REVEALED),
    SETTING("kips_format", display_KipsFormatConfigCmd, setKipsFormatConfigCmd,
            "{1=ticks|2=instructions|4=time}", SCT_HR_REVEALED),
    SETTING("console_format", display_ConsoleFormatConfigCmd, setConsoleFormatConfigCmd,
            "{1=ticks|2=instructions|4=time|8=mcmname}", SCT_HR_REVEALED),
    SETTING("time_domain_for_display", display_selectedTimeDomainCmd, set_selectedTimeDomainCmd,
            "{name of domain to use for time-stamps}", SCT_HR_REVEALED),
    SETTING("time_domain_for_step", display_StepCycTimeDomainCmd, set_StepCycTimeDomainCmd,
            "{name of domain to use for cycle stepping}", SCT_HR_REVEALED),
    SETTING("corvash_mode", display_CorvashModeCmd, set_CorvashModeCmd, "{on|off}",
            SCT_HR_REVEALED),
    SETTING("PTEG_RA_search_mask", display_PTEG_RA_search_mask, set_PTEG_RA_search_mask, "{mask}",
            SCT_HR_REVEALED),
    SETTING("fused_mode", display_Fused_Cmd, set_Fused_Cmd, "{on|off}", SCT_HR_REVEALED),
};

// ---------------------------------------------------------------------------
// The words of the full Display table that are not settings.

int Display_all_setting(void* s, Tcl_Interp*, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  using Print = void (*)(uint64_t, GenericMachine*);
  // The printing is done by whatever has been registered under CB_CONFIG_PRINT, in list order. The
  // list holds untyped functions, so each one registered there must really have the signature
  // Print. The next link is read after the call, so a callback must not free its own entry.
  for (Callback_Function* cb = Callback_List_First(CB_CONFIG_PRINT); cb; cb = cb->next)
    reinterpret_cast<Print>(cb->function)(cb->data, m);
  return 0;
}

int Display_ticks(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  // An active tsim proxy takes precedence over the machine's own simulation, so the ticks shown
  // are those of the proxy while there is one.
  tsim_struct* k = tsim_active_proxy ? tsim_active_proxy->sim : m->sim;
  if (!k) {
    sim_do_error(__FILE__, __LINE__, "tsim in machine is NULL!!!!");
    return 0;
  }
  SIM_TCLPRINT(interp, "%ldt", (long)k->now);
  return 0;
}

int display_config(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  // The optional argument narrows the listing; null stands for no filter. display_config_tcl works
  // in the same way on the same property list but prints it without annotations.
  TCL_Print_PropertyList_Annotated(interp, m->plist, argc > 1 ? argv[1] : nullptr);
  return 0;
}

int display_config_tcl(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  TCL_Print_PropertyList(interp, m->plist, argc > 1 ? argv[1] : nullptr);
  return 0;
}

// ---------------------------------------------------------------------------
// The interrupt controller's state as text, part by part.

enum class PicPart { Top, Mfrr, PIndex, Cprr, Pending, Source, PendingCount, Unknown };

// Case is ignored and text after a known name is allowed, so "CPRR_0" gives Cprr. A shortened name
// does not match: "ic_pend" differs from "ic_pending" at the eighth character and ends as Unknown.
PicPart pic_part(const char* word) {
  struct {
    const char* name;
    PicPart part;
  } static const parts[] = {
      {"top", PicPart::Top},
      {"mfrr", PicPart::Mfrr},
      {"pIndex", PicPart::PIndex},
      {"cprr", PicPart::Cprr},
      {"ic_pending", PicPart::Pending},
      {"ic_src", PicPart::Source},
      {"num_ic_pending", PicPart::PendingCount},
  };
  // The longest name that the word begins with decides, so that "ic_pending"
  // does not stand for "num_ic_pending" nor the reverse.
  size_t best = 0;
  PicPart found = PicPart::Unknown;
  for (const auto& p : parts) {
    size_t n = strlen(p.name);
    if (n > best && strncasecmp(word, p.name, n) == 0) {
      best = n;
      found = p.part;
    }
  }
  return found;
}

// A number argument that must lie below a bound; the message names what it is.
bool pic_index(Tcl_Interp* interp, const char* text, uint64_t bound, const char* what,
               uint32_t* out) {
  // Callers pass an empty text for a missing argument and leave the verdict to this check.
  int ok = 0;
  uint64_t v = STRING2INT_rc(text, &ok);
  // The bound itself is excluded. Callers pass MAX_PPCIC_PROCESSOR for a processor, but
  // MAX_PPCIC_PRIORITY + 1 for a queue, because the highest priority has a queue of its own. The
  // bound must be at least 1 for the message to make sense.
  if (!ok || v >= bound) {
    SIM_TCLPRINT(interp, "PIC: bad %s (%s): must be 0 to %lu", what, text,
                 (unsigned long)(bound - 1));
    return false;
  }
  *out = (uint32_t)v;
  return true;
}

// Checkpoint reads and restart writes through this one mapping, so the two cannot disagree on a
// field. A part other than Mfrr and PIndex yields ic_CPRR, so callers must already have narrowed
// the part to these three words.
uint32_t* pic_area_word(PPCIC_PPS_struct* a, PicPart part) {
  return part == PicPart::Mfrr     ? &a->ic_MFRR
         : part == PicPart::PIndex ? &a->ic_pIndex
                                   : &a->ic_CPRR;
}

// The memory-trace log (memtrace_bogus_Cmd); its file is closed at exit.
constexpr int MEMTRACE_MAX_BLOCK = 1 << 20;
// A single log for the process, written here only by memtrace_bogus_Cmd and by the closing
// function, and read elsewhere through Memory_Trace_Log.
MemTraceLog memtrace;

// Clearing the pointer makes a second call harmless, which matters because both a new memtrace
// command and the end of the process call this.
void close_memtrace_file() {
  if (memtrace.file) fclose(memtrace.file);
  memtrace.file = nullptr;
}

// Static objects of one source file are destroyed in reverse order, so this one has to be defined
// after memtrace: its destructor then runs while the log still exists.
struct MemTraceCloser {
  ~MemTraceCloser() { close_memtrace_file(); }
} memtrace_closer;

// A whole decimal number (no other text).
bool read_decimal(const char* text, long* value) {
  // Base 10 is the difference from read_whole_int: "010" is ten here, and "0x10" is refused
  // because reading stops at the x.
  char* end = nullptr;
  errno = 0;
  *value = strtol(text, &end, 10);
  return end != text && *end == '\0' && errno == 0;
}

}  // namespace

// Gives readers the live log and not a copy, so later commands show through the reference; const
// keeps changes within this file.
const MemTraceLog& Memory_Trace_Log() { return memtrace; }

// ---------------------------------------------------------------------------
// Exported handlers and builders.

extern "C" {

int display_attach_mode_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "shared");
  return 0;
}

int display_setlatencyenableConfigCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "Support for the latency setting is deprecated.\n");
  return 0;
}

// Setting and displaying give the same notice; the argument is not read and no state changes.
int setlatencyenableConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  return display_setlatencyenableConfigCmd(s, interp, argc, argv);
}

// These four accept their words and succeed without an answer or any change of state.
int display_setTurboWarmupCmd(void*, Tcl_Interp*, int, const char**) { return 0; }
int setTurboWarmupCmd(void*, Tcl_Interp*, int, const char**) { return 0; }
int display_setTurboSematCmd(void*, Tcl_Interp*, int, const char**) { return 0; }
int setTurboSematCmd(void*, Tcl_Interp*, int, const char**) { return 0; }

int display_vmx_fake_mode_Cmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  VMX_Fake_Mode mode = m->mach_conf.vmx_fake_mode;
  // Any mode other than the two named ones is answered as off.
  SIM_TCLPRINT(interp, "%s", mode == VMX_FAKE_2DP ? "2dp" : mode == VMX_FAKE_4DP ? "4dp" : "off");
  return 0;
}

int display_setmemstartConfigCmd(void* s, Tcl_Interp* interp, int, const char**) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  SIM_TCLPRINT(interp, "Start address of memory region 0 is 0x%016lX",
               (unsigned long)m->mach_conf.memory_regions[0].start);
  return 0;
}

void Set_PA_Config_Variable(Tcl_Interp*, const char* text, uint64_t* target, const char* name) {
  int ok = 0;
  *target = STRING2INT_rc(text, &ok);
  // The reply goes to the shared interpreter and not to the one passed in. While there is none,
  // the target is still written and nothing is printed.
  if (pelko_common.interp)
    SIM_TCLPRINT(pelko_common.interp, "%s: 0x%016lX", name, (unsigned long)*target);
}

int ObjectFiles_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  for (ELF_Info* f = GED_FirstFile(&gElfData); f; f = f->next)
    SIM_TCLPRINT(interp, "%s ", f->name ? f->name : "");
  return 0;
}

int ObjectFindEAFiles_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  int ok = 0;
  // With no argument ok stays 0, so a missing address takes the same error path as an unreadable
  // one.
  uint64_t ea = argc > 1 ? STRING2INT_rc(argv[1], &ok) : 0;
  if (!ok) {
    SIM_TCLPRINT(interp, "Error reading address (%s) ", argc > 1 ? argv[1] : "");
    return 1;
  }
  // Both ends of a section count as inside it. Leaving the inner loop at the first hit lists a
  // file once even if several of its sections cover the address, while the outer loop goes on, so
  // more than one file can be named. No hit is a success with an empty answer.
  for (ELF_Info* f = GED_FirstFile(&gElfData); f; f = f->next)
    for (int i = 0; i < f->section_count; i++)
      if (f->sections[i].first <= ea && ea <= f->sections[i].last) {
        SIM_TCLPRINT(interp, "%s ", f->name ? f->name : "");
        break;
      }
  return 0;
}

int ObjectDirPath_Cmd(void*, Tcl_Interp* interp, int, const char**) {
  for (ElfDirEntry* d = GED_FirstDir(&gElfData); d; d = d->next)
    SIM_TCLPRINT(interp, "%s ", d->name ? d->name : "");
  return 0;
}

int setfreqConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  GenericMachine* m = select_machine(sel(s));
  if (!m) return 1;
  // Called without a frequency, the handler changes nothing and just answers with the current one.
  if (argc > 1) {
    int ok = 0;
    uint64_t hz = STRING2SCALED_INT_rc(argv[1], &ok, 1000);
    // The text is converted completely and range-checked before the machine is touched, so each
    // failure up to here leaves the clock as it was.
    if (!ok) {
      SIM_PRINT("2: Error reading freq; got %s", argv[1]);
      return 1;
    }
    // Both limits are themselves accepted.
    if (hz < MACHINE_CLOCK_MIN_HZ || hz > MACHINE_CLOCK_MAX_HZ) {
      // One message needs three formatted frequencies. The two limits are copied out first, so the
      // text stays right even if Prepare_AbsoluteFrequency reuses its buffer from call to call.
      char low[64], high[64];
      snprintf(low, sizeof low, "%s", Prepare_AbsoluteFrequency(MACHINE_CLOCK_MIN_HZ));
      snprintf(high, sizeof high, "%s", Prepare_AbsoluteFrequency(MACHINE_CLOCK_MAX_HZ));
      SIM_PRINT("CPU frequency must be %s < n <= %s; is %s", low, high,
                Prepare_AbsoluteFrequency(hz));
      return 1;
    }
    // A frequency within the limits can still be turned down here, when it does not go with the
    // machine's other clocks.
    if (!Machine__ResetClockFreqHZ(m, hz)) {
      SIM_PRINT("CPU frequency %s cannot be simulated with the machine's other clocks",
                Prepare_AbsoluteFrequency(hz));
      return 1;
    }
  }
  return display_setfreqConfigCmd(s, interp, argc, argv);
}

// Checks that its one argument is a number and answers with it as sixteen hexadecimal digits, so
// 10 gives 0x000000000000000A. Nothing is stored.
int UTIL_PelkoUpdate(void*, Tcl_Interp* interp, int argc, const char** argv) {
  if (argc != 2) {
    SIM_TCLPRINT(interp, "Usage : %s <force>", argv[0]);
    return 1;
  }
  int ok = 0;
  uint64_t v = STRING2INT_rc(argv[1], &ok);
  if (!ok) {
    SIM_TCLPRINT(interp, "Error reading force got 0x%016lX from %s\n", (unsigned long)v, argv[1]);
    return 1;
  }
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)v);
  return 0;
}

int pic_displayCmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  const char* w = argc > 1 ? argv[1] : "";
  int v = 0;
  // Eight characters are compared because "max_proc" and "max_prio" share their first six. Longer
  // words such as "max_processor" match too, and an unknown or missing word answers 0 without
  // failing.
  if (strncasecmp(w, "max_proc", 8) == 0)
    v = MAX_PPCIC_PROCESSOR;
  else if (strncasecmp(w, "max_prio", 8) == 0)
    v = (int)MAX_PPCIC_PRIORITY;
  else if (strncasecmp(w, "type", 4) == 0)
    v = 1;
  SIM_TCLPRINT(interp, "%d", v);
  return 0;
}

// argv[1] the log's file, argv[2] the entries of a block (decimal). A file
// that cannot be opened leaves the log off and fails.
int memtrace_bogus_Cmd(void*, Tcl_Interp* interp, int argc, const char** argv) {
  long n = -1;
  // The count is tested first, so argv[2] is read only when it exists. A refused command leaves a
  // running log untouched.
  if (argc != 3 || !read_decimal(argv[2], &n) || n < 0 || n > MEMTRACE_MAX_BLOCK) {
    SIM_TCLPRINT(interp, "Usage: %s {file} {entries per block, 0 to %d}", argv[0],
                 MEMTRACE_MAX_BLOCK);
    return 1;
  }
  MemTraceLog& log = memtrace;
  // The old file is closed before the new one is opened. If both have the same path, the old log's
  // buffered text is then written out before the file is truncated and not into the new log.
  close_memtrace_file();
  // Stays false until the new file is open, so a failure below leaves the log switched off.
  log.FM_enabled = false;
  log.FM_memfilename = argv[1];
  log.FM_maxlog = (int32_t)n;
  // One entry more than the block size is reserved: a size of 0 still gives one slot, and a size
  // of 100 gives 101. assign also wipes the entries of the previous log.
  log.entries.assign((size_t)n + 1, MemTraceEntry{});
  log.logged = log.blocks_written = 0;
  // O_TRUNC drops what the file held before, and O_CLOEXEC keeps programs started by the simulator
  // from inheriting the descriptor.
  int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  log.file = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!log.file) {
    SIM_TCLPRINT(interp, "memtrace: cannot open %s for writing (%s)", argv[1], strerror(errno));
    // If open worked but fdopen did not, no stream owns the descriptor and it has to be closed by
    // hand. The message comes first because close may change errno.
    if (fd >= 0) close(fd);
    return 1;
  }
  SIM_PRINT("memtrace output going to %s in blocks of %d units\n", argv[1], (int)n);
  log.FM_enabled = true;
  SIM_TCLPRINT(interp, "ok");
  return 0;
}

// Checkpoint: argv[1] the part, argv[2] a processor (or, for "ic_src", a
// source position), argv[3] a queue (priority), argv[4] an entry position.
int pic_checkpointCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MCM* mcm = select_mcm(sel(s));
  PPCIC_struct* ic = mcm ? mcm->ppcic : nullptr;
  // A missing controller is answered with a note and success, so a script that saves every part
  // can go on.
  if (!ic) {
    SIM_TCLPRINT(interp, "PIC: uninitialized, skipping...");
    return 0;
  }
  PicPart part = argc > 1 ? pic_part(argv[1]) : PicPart::Unknown;
  if (part == PicPart::Unknown) {
    SIM_TCLPRINT(interp,
                 "Usage: %s {top|mfrr|pIndex|cprr|ic_pending|ic_src|num_ic_pending} "
                 "[processor] [queue] [entry]",
                 argv[0]);
    return 1;
  }
  if (part == PicPart::Top) {
    // The two fields are joined by a comma in the order in which pic_restartCmd reads them back;
    // the other parts are paired in the same way, so a change of form has to be made in both
    // handlers.
    SIM_TCLPRINT(interp, "%u,%u", (unsigned)ic->ic_enabled, (unsigned)ic->max_ppc_id);
    return 0;
  }
  if (part == PicPart::Source) {
    uint32_t n = 0;
    if (!pic_index(interp, argc > 2 ? argv[2] : "", UINT32_MAX, "source position", &n)) return 1;
    PPC_Int_Source_Struct* src = ic->ic_int_source_first;
    // The position counts from the head of the list, starting at 0. Walking past the end answers
    // "null", so a caller can ask for 0, 1, 2 and so on until that word comes back.
    for (uint32_t i = 0; src && i < n; i++) src = src->int_next;
    if (src)
      SIM_TCLPRINT(interp, "%u,%u,%u,%u", src->int_pri, (unsigned)src->int_enabled, src->int_server,
                   src->int_irq);
    else
      SIM_TCLPRINT(interp, "null");
    return 0;
  }
  uint32_t p = 0, queue = 0, entry = 0;
  // The parts left from here on belong to one processor, so its number is checked once for all of
  // them before it indexes the array.
  if (!pic_index(interp, argc > 2 ? argv[2] : "", MAX_PPCIC_PROCESSOR, "processor", &p)) return 1;
  PPCIC_PPS_struct* a = &ic->ic_processor[p];
  switch (part) {
    case PicPart::Mfrr:
    case PicPart::PIndex:
    case PicPart::Cprr:
      SIM_TCLPRINT(interp, "%u", *pic_area_word(a, part));
      break;
    case PicPart::Pending: {
      if (!pic_index(interp, argc > 3 ? argv[3] : "", MAX_PPCIC_PRIORITY + 1, "queue", &queue) ||
          !pic_index(interp, argc > 4 ? argv[4] : "", UINT32_MAX, "entry", &entry))
        return 1;
      ic_PIR_struct* r = a->ic_pending_interrupt_list[queue];
      // The same walk as for sources, within one priority queue: with two entries waiting,
      // positions 0 and 1 give text and position 2 gives "null".
      for (uint32_t i = 0; r && i < entry; i++) r = r->pir_next;
      if (r)
        SIM_TCLPRINT(interp, "%u,%u,%u", r->pir_server, r->pir_pri, r->pir_level);
      else
        SIM_TCLPRINT(interp, "null");
      break;
    }
    case PicPart::PendingCount: {
      if (!pic_index(interp, argc > 3 ? argv[3] : "", MAX_PPCIC_PRIORITY + 1, "queue", &queue))
        return 1;
      unsigned n = 0;
      // The count is not stored but found by walking the queue, so it cannot differ from the
      // entries that "ic_pending" shows.
      for (ic_PIR_struct* r = a->ic_pending_interrupt_list[queue]; r; r = r->pir_next) n++;
      SIM_TCLPRINT(interp, "%u\n", n);
      break;
    }
    default:
      break;
  }
  // None of the parts writes out an active interrupt, so a checkpoint taken while one is present
  // would lose it. The note is added after the part's answer, and the command still succeeds.
  if (a->ic_active_interrupt)
    SIM_TCLPRINT(interp, "UH OH, ic_active_interrupt != NULL when taking checkpoint");
  return 0;
}

// Restart: argv[1] the part, argv[2] a processor, argv[3] the text a
// checkpoint answered, argv[4] the queue of a pending entry.
int pic_restartCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  MCM* mcm = select_mcm(sel(s));
  PPCIC_struct* ic = mcm ? mcm->ppcic : nullptr;
  if (!ic) {
    SIM_TCLPRINT(interp, "PIC: uninitialized, skipping...");
    return 0;
  }
  PicPart part = argc > 1 ? pic_part(argv[1]) : PicPart::Unknown;
  // Four words are required for every part, so "top" and "ic_src" need something in the
  // processor's place as well, although it is not read for them.
  if (part == PicPart::Unknown || argc < 4) {
    SIM_TCLPRINT(interp,
                 "Usage: %s {top|mfrr|pIndex|cprr|ic_pending|ic_src} {processor} {text} [queue]",
                 argv[0]);
    return 1;
  }
  const char* text = argv[3];
  unsigned v[4] = {0, 0, 0, 0};
  // Returns 1 so that a caller can report and fail in one statement. The form is passed as an
  // argument and not as a format, so its percent signs are printed as they stand.
  auto bad_text = [&](const char* form) {
    SIM_TCLPRINT(interp, "PIC: cannot read %s from '%s' (%s expected)", argv[1], text, form);
    return 1;
  };
  if (part == PicPart::Top) {
    // All numbers must be read before the first field is written, so a text such as "1" without a
    // second number leaves the controller unchanged.
    if (sscanf(text, "%u,%u", &v[0], &v[1]) != 2) return bad_text("%u,%u");
    ic->ic_enabled = (int32_t)v[0];
    // A stored maximum above MAX_PPCIC_PROCESSOR is cut to it, which keeps it in step with the
    // size the processor checks use.
    ic->max_ppc_id = (int32_t)v[1] > MAX_PPCIC_PROCESSOR ? MAX_PPCIC_PROCESSOR : (int32_t)v[1];
    return 0;
  }
  if (part == PicPart::Source) {
    if (sscanf(text, "%u,%u,%u,%u", &v[0], &v[1], &v[2], &v[3]) != 4)
      return bad_text("%u,%u,%u,%u");
    // Interrupt number 0 is no source: the controller answers 0 when it has
    // nothing to present, so a source under that number could never be told
    // from an empty acknowledge.
    if (v[3] == 0) {
      SIM_TCLPRINT(interp, "PIC: interrupt source 0 is not a valid interrupt number");
      return 1;
    }
    PPC_Int_Source_Struct* src = int_source_new(v[3]);
    src->int_pri = v[0];
    src->int_enabled = (int32_t)v[1];
    src->int_server = v[2];
    // The source goes to the front of the list. Sources restored in the order A, B, C are thus
    // listed as C, B, A; restoring from the last position to the first keeps the order of the
    // checkpoint.
    src->int_next = ic->ic_int_source_first;
    ic->ic_int_source_first = src;
    return 0;
  }
  uint32_t p = 0, queue = 0;
  if (!pic_index(interp, argv[2], MAX_PPCIC_PROCESSOR, "processor", &p)) return 1;
  PPCIC_PPS_struct* a = &ic->ic_processor[p];
  switch (part) {
    case PicPart::Mfrr:
    case PicPart::PIndex:
    case PicPart::Cprr:
      if (sscanf(text, "%u", &v[0]) != 1) return bad_text("%u");
      *pic_area_word(a, part) = v[0];
      return 0;
    case PicPart::Pending: {
      if (sscanf(text, "%u,%u,%u", &v[0], &v[1], &v[2]) != 3) return bad_text("%u,%u,%u");
      if (!pic_index(interp, argc > 4 ? argv[4] : "", MAX_PPCIC_PRIORITY + 1, "queue", &queue))
        return 1;
      // A reference to the queue's head slot, so that assigning a new entry below also links it
      // into the queue.
      ic_PIR_struct*& head = a->ic_pending_interrupt_list[queue];
      // An empty queue gets a new entry, while an existing head is reused and its followers stay
      // linked. In both cases the three fields are then taken from the text.
      if (!head) head = ireq_new(v[0], queue, v[2], 0, 0);
      head->pir_server = v[0];
      head->pir_pri = v[1];
      head->pir_level = v[2];
      return 0;
    }
    // "num_ic_pending" ends here: the number comes from the queue's entries, so there is nothing
    // to write and the command succeeds.
    default:
      return 0;
  }
}

// The table starts out empty; this builder gives it a name and no commands.
SimCmdTable* build_tagCmd_table(void*) { return Init_SimCmdTable("tag"); }

SimCmdTable* build_DisplayCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("Display");
  // Words with an optional argument are registered with -1 and a synopsis, words without arguments
  // with 0.
  ADD_CMD(t, "all_setting", Display_all_setting, 0, nullptr);
  ADD_CMD(t, "ticks", Display_ticks, 0, nullptr);
  ADD_CMD(t, "cycles", Display_machine_cycles, 0, nullptr);
  ADD_CMD(t, "instruction_count", display_ins_countCmd, 0, nullptr);
  ADD_CMD(t, "features", Display_features, 0, nullptr);
  ADD_CMD(t, "memorymap", MemMap_DisplayMemoryMapCmd, -1, "[listformat]");
  ADD_CMD(t, "number_of_MCMs", display_MCMsConfigCmd, 0, nullptr);
  ADD_CMD(t, "number_of_threads", display_Machine_threadsCmd, 0, nullptr);
  ADD_CMD(t, "config", display_config, -1, "[match]");
  ADD_CMD(t, "config_tcl", display_config_tcl, -1, "[match]");
  ADD_CMD(t, "lintrel_port", display_setlintrelportConfigCmd, 0, nullptr);
  ADD_CMD(t, "memory_size", display_memsizeCmd, 0, nullptr);
  ADD_CMD(t, "loader_high_mem", display_LoaderHighMem, 0, nullptr);
  ADD_CMD(t, "mode", display_ModeChangeCmd, 0, nullptr);
  for (const Setting& setting : settings) {
    // Some settings, such as lintrel_port, instruction_count and loader_high_mem, were already
    // added by hand above. The search keeps them from being registered twice, so the fixed words
    // must be added before this loop.
    if (!setting.display || Search_SimCmdTable(t, setting.word)) continue;
    add_simcommand(t, setting.word, setting.display, setting.display_name, 0, setting.hide, nullptr,
                   nullptr);
  }
  Add_MCM_Display_Cmds(t, arg);
  return t;
}

SimCmdTable* build_SetCmd_table(void* arg) {
  SimCmdTable* t = Init_SimCmdTable("set");
  for (const Setting& setting : settings) {
    // The 1 stands for the setter's single argument. The setters in this file read argv[1] without
    // testing argc, so they depend on it. No row is skipped here, unlike in the Display table.
    add_simcommand(t, setting.word, setting.set, setting.set_name, 1, setting.hide,
                   setting.synopsis, nullptr);
  }
  Add_MCM_Set_Cmds(t, arg);
  return t;
}

}  // extern "C"

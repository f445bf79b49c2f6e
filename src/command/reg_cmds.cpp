// Register display and set commands of a thread: GPRs, FPRs, SPRs by name or
// number, names, run status and per-thread settings. They read and write the
// register cells directly, so no register trigger fires.
#include <strings.h>
#include <tcl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "command/command_internal.h"
#include "foundation/alloc.h"
#include "foundation/base_object.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"

// Shows and changes the registers, names and settings of the selected thread or processor, and
// attaches register triggers. Handlers look up the object through the selector and return 1 if
// there is none; numbers are range-checked before they index a register array. SPR words pass
// through Translate_SPR_Name and resolve_register, so display, set and trigger accept the same
// spellings. Values to be stored go through parse_u64_whole, which takes base 0 text and refuses
// empty text, trailing characters and overflow, leaving its output untouched on failure.
bool parse_u64_whole(const char* text, uint64_t* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  uint64_t v = strtoull(text, &end, 0);
  if (*end || errno) return false;
  *out = v;
  return true;
}

static Selector* sel(void* s) { return static_cast<Selector*>(s); }

// A register number: text that is not a number reads as 0; the value is
// taken as unsigned 32 bits so negative numbers fail the range test.
static uint32_t reg_number(const char* text) {
  // The flag is required by the converter but not consulted. "-1" becomes 0xFFFFFFFF, which the
  // callers' test against 32 rejects.
  int ok = 0;
  return (uint32_t)STRING2INT_rc(text, &ok);
}

// FPR n is the high doubleword of VSR n.
static uint64_t fpr_value(ThreadState* t, uint32_t n) { return t->xx_vsxr[n].value.q_uval64[1]; }

int PPC_DisplayGPRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  // Must be tested before the number conversion, which would read the word "values" as 0 and show
  // GPR 0.
  if (strcmp(argv[1], "values") == 0) {
    for (int i = 0; i < 32; i++)
      SIM_TCLPRINT(interp, "GPR%02d = 0x%016lX\n", i, (unsigned long)t->_gpr[i].value);
    return 0;
  }
  uint32_t n = reg_number(argv[1]);
  if (n >= 32) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid gpr number found:%s", argv[0], argv[1]);
    return 1;
  }
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)t->_gpr[n].value);
  return 0;
}

// Prints all 32 registers as a plain index and lowercase hex, a different layout from "values" in
// the single-register command.
int PPC_DisplayGPRsCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  for (int i = 0; i < 32; i++)
    SIM_TCLPRINT(interp, "%5d %016lx\n", i, (unsigned long)t->_gpr[i].value);
  return 0;
}

int PPC_DisplayNGPRCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%d", 32);
  return 0;
}

int PPC_DisplayNFPRCmd(void*, Tcl_Interp* interp, int, const char**) {
  SIM_TCLPRINT(interp, "%d", 32);
  return 0;
}

int PPC_DisplayFPRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid fpr number found:%s", argv[0], argv[1]);
    return 1;
  }
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)fpr_value(t, n));
  return 0;
}

int PPC_DisplayFPRasFPCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid fpr number found:%s", argv[0], argv[1]);
    return 1;
  }
  // An FPR holds a binary64 value: the host double of the same bits.
  uint64_t bits = fpr_value(t, n);
  // memcpy moves the bits without breaking the aliasing rules, as a pointer cast would. The bits
  // 0x3FF0000000000000 print as "1", padded with spaces to 16 columns.
  double value;
  memcpy(&value, &bits, sizeof value);
  SIM_TCLPRINT(interp, "%-16.8G", value);
  return 0;
}
int PPC_DisplayFPRsCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  for (uint32_t i = 0; i < 32; i++)
    SIM_TCLPRINT(interp, "%5d %016lx\n", i, (unsigned long)fpr_value(t, i));
  return 0;
}

int PPC_SetGPRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint64_t value;
  // Both the value and the register number are checked before the cell is written, so a failed
  // command changes nothing.
  if (!parse_u64_whole(argv[2], &value)) {
    SIM_TCLPRINT(interp, "set gpr: error reading value");
    return 1;
  }
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid gpr number found:%s", argv[0], argv[1]);
    return 1;
  }
  t->_gpr[n].value = value;
  // Echoes the word as typed: "0x10" comes back as "0x10", whereas the FPR command prints the
  // stored value as 16 hex digits.
  SIM_TCLPRINT(interp, "%s", argv[2]);
  return 0;
}

int PPC_SetFPRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint64_t value;
  if (!parse_u64_whole(argv[2], &value)) {
    SIM_TCLPRINT(interp, "set fpr: error reading value");
    return 1;
  }
  uint32_t n = reg_number(argv[1]);
  if (n > 31) {
    SIM_TCLPRINT(interp, "Error: (%s) : Invalid fpr number found:%s", argv[0], argv[1]);
    return 1;
  }
  t->xx_vsxr[n].value.q_uval64[1] = value;
  // The FPR is only half of the VSR. Setting it clears the other doubleword, so any vector data
  // held there is lost.
  t->xx_vsxr[n].value.q_uval64[0] = 0;
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)value);
  return 0;
}

// Resolution of a register word: a numbered SPR (>= 0), a named register
// (kind 1) or nothing.
struct Resolved_Register {
  int kind;  // 0 unknown, 1 numbered SPR, 2 named register
  // The meaning depends on kind: an SPR number for 1, an index for the ex_spr functions for 2. The
  // two numberings must not be mixed.
  int id;
};

// Maps three alternative spellings, in any letter case, to the names the lookups use; "HID_G"
// becomes "HID2". Other words come back as the same pointer, so the result is never to be freed.
static const char* Translate_SPR_Name(const char* word) {
  if (strcasecmp(word, "dma_u") == 0) return "dmau";
  if (strcasecmp(word, "dma_l") == 0) return "dmal";
  if (strcasecmp(word, "hid_g") == 0) return "HID2";
  return word;
}

static Resolved_Register resolve_register(ProcessorState* p, const char* word) {
  // Names of numbered SPRs win, then plain numbers, then the other named registers. Changing this
  // order could change which register an ambiguous word selects.
  int n = Find_SPR_Number(p, word);
  if (n >= 0 && n != NO_SPR_NUMBER) return {1, n};
  int ok = 0;
  uint64_t v = STRING2INT_rc_silent(word, &ok);
  // The bound is tested on the full 64-bit value before the cast to int. Otherwise 0x100000008
  // would be cut down to 8 and select SPR 8.
  if (ok && v != (uint64_t)NO_SPR_NUMBER && v < 1024 && valid_spr_number(p, (int)v))
    return {1, (int)v};
  int id = Convert_ex_SPR_Name_To_Enum(p, word);
  if (id >= 0 && id != NO_SPR_NUMBER) return {2, id};
  return {0, 0};
}

static void print_spr_value(Tcl_Interp* interp, ThreadState* t, ProcessorState* p, int n) {
  uint64_t v = GUESS_spr(t, n, RAR_TCL);
  // The width of the register decides the output: 8 hex digits for a 4-byte SPR, 16 for the
  // others.
  if (SPR_size(p, n) == 4)
    SIM_TCLPRINT(interp, "0x%08X", (unsigned)v);
  else
    SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)v);
}

// Decides whether an unknown register name is a Tcl error. Without do_strict, or without a
// machine, the command succeeds and the message is merely its output, so a script carries on.
static int strict_result(GenericMachine* m) { return m && m->mach_conf.do_strict ? 1 : 0; }

static const char* spr_hint = "Use 'display spr [list|values]' to see the supported sprs.\n";

int PPC_DisplaySPRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  ProcessorState* p = t->processor;
  const char* word = Translate_SPR_Name(argv[1]);
  // "list" and "values" are handled before name resolution, so no register could be shown under
  // either word.
  if (strcasecmp(word, "list") == 0) {
    // Named registers come first, then the numbered ones from 0 to 1023, the same bound that
    // resolve_register applies to numbers.
    for (int i = 0, n = ex_SPR_count(p); i < n; i++)
      if (Valid_ex_SPR(p, i)) SIM_TCLPRINT(interp, "%s\n", Find_ex_SPR_Name(p, i));
    for (int n = 0; n < 1024; n++)
      if (Valid_SPR(p, n)) SIM_TCLPRINT(interp, "%s\n", Find_SPR_Name(p, n));
    return 0;
  }
  if (strcasecmp(word, "values") == 0) {
    for (int i = 0, n = ex_SPR_count(p); i < n; i++)
      if (Valid_ex_SPR(p, i))
        SIM_TCLPRINT(interp, "%s = %s\n", Find_ex_SPR_Name(p, i), ex_spr_value(t, i));
    for (int n = 0; n < 1024; n++) {
      if (!Valid_SPR(p, n)) continue;
      // The line is put together from three prints, because print_spr_value picks the width and
      // adds no newline.
      SIM_TCLPRINT(interp, "%d. %s = ", n, Find_SPR_Name(p, n));
      print_spr_value(interp, t, p, n);
      SIM_TCLPRINT(interp, "\n");
    }
    return 0;
  }
  Resolved_Register r = resolve_register(p, word);
  if (r.kind == 1) {
    print_spr_value(interp, t, p, r.id);
    return 0;
  }
  if (r.kind == 2) {
    SIM_TCLPRINT(interp, "%s", ex_spr_value(t, r.id));
    return 0;
  }
  SIM_TCLPRINT(interp, "Display Error: Unknown spr name: %s\n", argv[1]);
  SIM_TCLPRINT(interp, "%s", spr_hint);
  return strict_result(t->M);
}

int PPC_SetSPRCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  uint64_t value;
  if (!parse_u64_whole(argv[2], &value)) {
    SIM_TCLPRINT(interp, "set spr: error reading value");
    return 1;
  }
  ProcessorState* p = t->processor;
  Resolved_Register r = resolve_register(p, Translate_SPR_Name(argv[1]));
  if (r.kind == 1) {
    FORCE_spr(t, r.id, value, RAR_TCL);
    // Prints the register as read back after the write, not the word given, so the script sees
    // what it now holds.
    print_spr_value(interp, t, p, r.id);
    return 0;
  }
  if (r.kind == 2) {
    FORCE_ex_spr(t, r.id, value, RAR_TCL);
    SIM_TCLPRINT(interp, "%s", ex_spr_value(t, r.id));
    return 0;
  }
  SIM_TCLPRINT(interp, "Set Error: Unknown spr name: %s\n", argv[1]);
  SIM_TCLPRINT(interp, "%s", spr_hint);
  return strict_result(t->M);
}

int display_confignameCmd(void* s, Tcl_Interp* interp, int, const char**) {
  Selector* selector = sel(s);
  // The level of the selector picks the object: 0 the machine, 1 the MCM, 2 the processor,
  // anything else the thread.
  switch (what_selector_level(selector)) {
    case 0:
      SIM_TCLPRINT(interp, "machine name is %s", selector->machine->name);
      break;
    case 1: {
      MCM* mcm = select_mcm(selector);
      SIM_TCLPRINT(interp, "MCM name is %s", mcm && mcm->name ? mcm->name : "<null>");
      break;
    }
    case 2: {
      ProcessorState* p = select_processor(selector);
      SIM_TCLPRINT(interp, "Processor name is %s", p && p->name ? p->name : "<unknown>");
      break;
    }
    default: {
      ThreadState* t = select_thread(selector);
      SIM_TCLPRINT(interp, "Thread name is %s", t && t->name ? t->name : "<unknown>");
      break;
    }
  }
  return 0;
}

// Replaces a name held in an object. The registered object name is changed before the old string
// is given up, and the field receives the result of REMEMBER_STRING because Tcl's argv text need
// not outlive the command. An object without a name skips the first two steps.
static void rename_object(int32_t obj_id, char** name, const char* new_name) {
  if (*name) {
    BaseObject__ChangeName(obj_id, new_name);
    FORGET_STRING(*name);
  }
  *name = REMEMBER_STRING(new_name);
}

int confignameCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  Selector* selector = sel(s);
  if (argc > 1) {
    switch (what_selector_level(selector)) {
      case 1:
        if (MCM* mcm = select_mcm(selector)) rename_mcm(mcm, argv[1]);
        break;
      case 2:
        if (ProcessorState* p = select_processor(selector))
          rename_object(p->obj_id, &p->name, argv[1]);
        break;
      case 3:
        if (ThreadState* t = select_thread(selector)) rename_object(t->obj_id, &t->name, argv[1]);
        break;
      // At machine level the new name is ignored, and the display call below still prints the
      // current one.
      default:
        break;
    }
  }
  // Runs with or without an argument, so the result is the name in force after any change.
  return display_confignameCmd(s, interp, argc, argv);
}

int PPC_Display_statusCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  // The order sets the priority. A stalled thread is reported first, with its reason; next a
  // processor that is not running hides the thread's own state; only then is that state shown.
  if (t->x_threadState == CPU_STALLED)
    SIM_TCLPRINT(interp, "CPU[%s]: %s, reason: %s", t->name, Thread_State_Name(CPU_STALLED),
                 Thread_StallReasonName(t));
  else if (t->processor->x_cpuState != CPU_RUNNING)
    SIM_TCLPRINT(interp, "CPU[%s]: %s", t->name, Thread_State_Name(t->processor->x_cpuState));
  else
    SIM_TCLPRINT(interp, "CPU[%s]: %s", t->name, Thread_State_Name(t->x_threadState));
  return 0;
}

int PPC_Display_ins_countCmd(void* s, Tcl_Interp* interp, int, const char**) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  SIM_TCLPRINT(interp, "%ld", (long)t->Instruction_Number);
  return 0;
}

int PPC_Set_ins_seqCmd(void*, Tcl_Interp*, int, const char**) { return 0; }

int setMSR_pelko_bitConfigCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ProcessorState* p = select_processor(sel(s));
  if (!p) return 1;
  // Without an argument the command only reads. Either way it prints the value now stored, and
  // text that is no number leaves the field as it was.
  if (argc > 1) {
    uint64_t v;
    if (!parse_u64_whole(argv[1], &v)) {
      SIM_TCLPRINT(interp, "set pelko msr value: error reading value");
      return 1;
    }
    p->msr_pelko_bit = v;
  }
  SIM_TCLPRINT(interp, "0x%016lX", (unsigned long)p->msr_pelko_bit);
  return 0;
}

extern "C" void Schedule_PERIODIC_STATS(ThreadState* thread);

int PPC_configKIPSCmd(void* s, Tcl_Interp* interp, int, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  int ok = 0;
  // The interval is narrowed to 32 bits and then widened with its sign, so -1 stays -1 up to the
  // conversion to Cycle.
  int32_t interval = (int32_t)STRING2INT_rc(argv[1], &ok);
  t->PERIODIC_STATS_cycles = (Cycle)(int64_t)interval;
  // The scheduler receives only the thread, so the new interval has to be in its field before this
  // call.
  Schedule_PERIODIC_STATS(t);
  SIM_TCLPRINT(interp, "Kips Interval for %s = %ld", t->name, (long)interval);
  return 0;
}

// ---------------------------------------------------------------------------
// Register triggers on a GPR or a named register.

int PPC_TriggerGPRCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  int index = 0;
  // The helper checks the index against 32, and a nonzero return ends the command before index is
  // used to address a register cell.
  if (Indexed_Reg_Trigger_Index(interp, "gpr", 32, argc, argv, &index) != 0) return 1;
  char name[32];
  // The trigger's name carries the register number, as in "gpr:5".
  snprintf(name, sizeof name, "gpr:%d", index);
  return Reg_Trigger_Command(interp, name, &t->_gpr[index].trig, argc, argv, 2);
}

int PPC_TriggerSPRCmd(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  if (argc < 2) {
    SIM_TCLPRINT(interp, "?%s: need spr name?", argv[0]);
    return 1;
  }
  ProcessorState* p = t->processor;
  const char* word = Translate_SPR_Name(argv[1]);
  Resolved_Register r = resolve_register(p, word);
  if (r.kind == 1) {
    if (Valid_SPR(p, r.id)) {
      // LR and CTR are written by the branches and their moves through the
      // cell's triggers; no other numbered SPR is, so a trigger there would
      // never fire: it is refused rather than accepted to no effect.
      Reg_Trigger_Desc** anchor = r.id == 8 ? &t->_LR.trig : r.id == 9 ? &t->_CTR.trig : nullptr;
      // Only SPR 8 and SPR 9 have an anchor. The command's own result is passed straight back to
      // Tcl.
      if (anchor) return Reg_Trigger_Command(interp, word, anchor, argc, argv, 2);
      SIM_TCLPRINT(interp,
                   "Register Trigger Error: spr %s has no register triggers (lr, ctr, msr, cr "
                   "and fpscr have)\n",
                   argv[1]);
      // This fails whatever do_strict says: the register exists but cannot have a trigger, unlike
      // an unknown name, which is only an error in strict mode.
      return 1;
    }
    SIM_TCLPRINT(interp, "Error: Invalid spr: %s\n", argv[1]);
    SIM_TCLPRINT(interp, "%s", spr_hint);
    return strict_result(t->M);
  }
  if (r.kind == 2) {
    // A named register without a trigger anchor falls through to the message for unknown names
    // below.
    if (Reg_Trigger_Desc** anchor = get_ex_spr_register_trig(t, r.id)) {
      Reg_Trigger_Command(interp, word, anchor, argc, argv, 2);
      return 0;
    }
  }
  SIM_TCLPRINT(interp, "Register Trigger Error: Unknown spr name: %s\n", argv[1]);
  SIM_TCLPRINT(interp, "%s", spr_hint);
  return strict_result(t->M);
}

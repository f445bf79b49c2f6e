// Interrupt injection: the subtable "ppc_interrupt" queues an exception on
// the selected thread as if the hardware or an instruction had raised it, or
// drives a source of the chip module's interrupt controller. Delivery happens
// when the thread next examines its interrupts, or at once for the plain
// injections when the machine is configured for it.
#include <tcl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "command/object_cmds.h"
#include "exec/iop_pool.h"
#include "foundation/utils.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "memory/translate.h"
#include "processor/exception.h"
#include "processor/mcm.h"
#include "processor/thread_state.h"

namespace {

// Turns console commands into exceptions on a simulated thread, or into signals on an interrupt
// controller source. A handler picks the selected thread, reads its operands if it takes them, and
// hands a captureless lambda to inject, which runs it on a fresh IOPDesc and flushes the result to
// the thread. The storage handlers add a load or store choice and, for two of them, an address.
// PIC_InterruptExternal bypasses inject and works on the handler held by the selected MCM.
// Handlers return 0 on success and 1 on failure, and build_ppc_interruptCmd_table binds them to
// their command words.
Selector* sel(void* s) { return static_cast<Selector*>(s); }

// How one injection raises its exception on a fresh record of the thread.
typedef void (*Inject_FunctionP)(IOPDesc* iop, ThreadState* t, bool is_store, EA dar);

// Builds the record, raises the exception and moves it onto the thread's
// schedule; delivers it at once when asked to and the machine says so.
void inject(ThreadState* t, Inject_FunctionP raise, bool is_store, EA dar, bool may_deliver) {
  // The record lives in this stack frame, so what raise leaves in it has to be flushed before the
  // function returns.
  IOPDesc record;
  INITIAL_IOP(&record, t);
  // Set after INITIAL_IOP, so that initialising cannot undo it, and before raise, because several
  // raise routines are handed a pointer to iop->data_axd. Injections without an address operand
  // put 0 here.
  record.data_axd.ea = dar;
  raise(&record, t, is_store, dar);
  FlushException(&record);
  // A thread may have no machine, so t->M is tested before its options are read. The storage
  // injections pass may_deliver as false and stop after the flush, whatever the option says.
  if (may_deliver && t->M && t->M->options.machine_options[MO_INJECTION_DELIVERS_INTERRUPT])
    DeliverException(&record);
}

// The injection's own word: the last word of the command path.
const char* entry_word(const char* path) {
  // For "ppc_interrupt HMI" this returns "HMI"; a path without a blank comes back whole. The
  // result points into path, so it is valid only as long as path is.
  const char* blank = strrchr(path, ' ');
  return blank ? blank + 1 : path;
}

// Common body of the handlers made by PLAIN_INJECTION. They take no operands, so the store flag
// and the address are fixed at false and 0, and their lambdas leave both parameters unnamed.
int plain_injection(void* s, Tcl_Interp* interp, const char* word, Inject_FunctionP raise) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  inject(t, raise, false, 0, true);
  SIM_TCLPRINT(interp, "Scheduled %s Interrupt", entry_word(word));
  return 0;
}

// {Load|Store}: only the first character counts, in either case.
bool read_load_store(Tcl_Interp* interp, const char* text, bool* is_store) {
  // The cast to unsigned char keeps toupper defined where a plain char would be negative. "store"
  // and "S" both give true and "load" gives false; an empty word fails, since its first character
  // is the terminator. On failure *is_store keeps its old value.
  char c = (char)toupper((unsigned char)text[0]);
  if (c != 'L' && c != 'S') {
    SIM_TCLPRINT(interp, "Error: expected L(oad) or S(tore), got %s", text);
    return false;
  }
  *is_store = c == 'S';
  return true;
}

// Serves the storage exceptions that need only a load or store word, in argv[1]. The word is
// checked before inject runs, so a bad one schedules nothing.
int storage_injection(void* s, Tcl_Interp* interp, int argc, const char** argv,
                      Inject_FunctionP raise) {
  ThreadState* t = select_thread(sel(s));
  if (!t) return 1;
  bool is_store = false;
  // argc is tested first so that argv[1] is not read when it is absent. That case returns 1 with
  // no message from here, while a wrong word is reported by read_load_store.
  if (argc < 2 || !read_load_store(interp, argv[1], &is_store)) return 1;
  inject(t, raise, is_store, 0, false);
  SIM_TCLPRINT(interp, "Scheduled %s Interrupt", entry_word(argv[0]));
  return 0;
}

// Like storage_injection, but argv[1] is the address and the load or store word moves to argv[2].
// Both are validated before anything is raised.
int storage_injection_dar(void* s, Tcl_Interp* interp, int argc, const char** argv,
                          Inject_FunctionP raise) {
  ThreadState* t = select_thread(sel(s));
  if (!t || argc < 3) return 1;
  // An empty word reads as 0; anything else must be a whole number.
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix: "32", "0x20" and "040" all give 32. With "32k" the
  // scan stops at the k, so *end is not zero and the command fails, showing the 32 read so far in
  // hexadecimal.
  uint64_t dar = strtoull(argv[1], &end, 0);
  if (*end) {
    SIM_TCLPRINT(interp, "Error: reading address got 0x%016lX from %s", (unsigned long)dar,
                 argv[1]);
    return 1;
  }
  bool is_store = false;
  if (!read_load_store(interp, argv[2], &is_store)) return 1;
  inject(t, raise, is_store, dar, false);
  SIM_TCLPRINT(interp, "Scheduled %s Interrupt", entry_word(argv[0]));
  return 0;
}

// Translates the parsed flag into the access kind that the storage raise routines expect.
int func_of(bool is_store) { return is_store ? MMU_STORE : MMU_LOAD; }

}  // namespace

// Each handler names the routine that raises its exception.
#define PLAIN_INJECTION(handler, body)                                                      \
  extern "C" int handler(void* s, Tcl_Interp* interp, int, const char** argv) {             \
    return plain_injection(s, interp, argv[0], [](IOPDesc* iop, ThreadState* t, bool, EA) { \
      (void)iop;                                                                            \
      (void)t;                                                                              \
      body;                                                                                 \
    });                                                                                     \
  }

// Some bodies raise through the record and others directly on the thread, which is why the macro
// offers both iop and t and casts both to void. The lambda captures nothing; it must stay that way
// to convert to Inject_FunctionP.
PLAIN_INJECTION(PPCInterruptHMI, interrupt_HMI(iop))
PLAIN_INJECTION(PPCInterruptSystemReset, interrupt_SystemReset(t))
PLAIN_INJECTION(PPCInterruptPreciseMachineCheck, interrupt_PreciseMachineCheck(iop))
PLAIN_INJECTION(PPCInterruptMachineCheck, interrupt_MachineCheck(iop, 0, nullptr, EST_NONE))
PLAIN_INJECTION(PPCInterruptVMXUnavailable, interrupt_VMXUnavailable(iop))
PLAIN_INJECTION(PPCInterruptVMX_Assist, interrupt_VMX_Assist(iop))
PLAIN_INJECTION(PPCInterruptTrapInstruction, interrupt_TrapInstruction(iop))
PLAIN_INJECTION(PPCInterruptSystemCall, interrupt_SystemCall(iop))
PLAIN_INJECTION(PPCInterruptPrivilegedInstruction, interrupt_PrivilegedInstruction(iop))
PLAIN_INJECTION(PPCInterruptPerfMonitor, interrupt_PerfMonitor(t, 0))
PLAIN_INJECTION(PPCInterruptIPI, interrupt_IPI(t))
PLAIN_INJECTION(PPCInterruptInstStorageG1, interrupt_InstStorage_ISI(iop, &iop->data_axd, EST_225))
PLAIN_INJECTION(PPCInterruptIllegalInstruction, interrupt_IllegalInstruction(iop, "user generated"))
PLAIN_INJECTION(PPCInterruptSystemError, interrupt_System_Error(t))
PLAIN_INJECTION(PPCInterruptMER, interrupt_MER(iop))
PLAIN_INJECTION(PPCInterruptHV_Virtualization, interrupt_HV_Virtualization(t))
PLAIN_INJECTION(PPCInterruptHvSystemCall, interrupt_HvSystemCall(iop))
PLAIN_INJECTION(PPCInterruptHV_Decrementer, interrupt_HV_Decrementer(t))
PLAIN_INJECTION(PPCInterruptFPUnavailable, interrupt_FPUnavailable(iop))
PLAIN_INJECTION(PPCInterruptDecrementer, interrupt_Decrementer(t))

extern "C" int PPCInterruptAlignmentException(void* s, Tcl_Interp* interp, int argc,
                                              const char** argv) {
  // The EA parameter is unnamed because storage_injection always supplies 0; the routine gets
  // literal zeros instead.
  return storage_injection(s, interp, argc, argv, [](IOPDesc* iop, ThreadState*, bool st, EA) {
    interrupt_AlignmentException(iop, 0, 0, func_of(st), EST_213);
  });
}

extern "C" int PPCInterruptDataStoragePageFault(void* s, Tcl_Interp* interp, int argc,
                                                const char** argv) {
  // The routine receives the record's own data_axd, whose ea inject has already set to 0.
  return storage_injection(s, interp, argc, argv, [](IOPDesc* iop, ThreadState*, bool st, EA) {
    interrupt_DataStoragePageFault(iop, &iop->data_axd, 0, func_of(st));
  });
}

extern "C" int PPCInterruptDataStorageProtection(void* s, Tcl_Interp* interp, int argc,
                                                 const char** argv) {
  return storage_injection(s, interp, argc, argv, [](IOPDesc* iop, ThreadState*, bool st, EA) {
    interrupt_DataStorageProtection(iop, &iop->data_axd, 0, func_of(st), EST_240);
  });
}

extern "C" int PPCInterruptDSRsrvWWT(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  // The address reaches the routine twice, as dar and through data_axd.ea, which inject filled
  // from the same value.
  return storage_injection_dar(
      s, interp, argc, argv, [](IOPDesc* iop, ThreadState*, bool st, EA dar) {
        interrupt_DataStorageAccess(iop, &iop->data_axd, dar, func_of(st), EST_241);
      });
}

extern "C" int PPCInterruptDataStorageSegmentFault(void* s, Tcl_Interp* interp, int argc,
                                                   const char** argv) {
  return storage_injection_dar(
      s, interp, argc, argv, [](IOPDesc* iop, ThreadState*, bool st, EA dar) {
        interrupt_DataStorageSegmentFault(iop, &iop->data_axd, dar, func_of(st), EST_NONE);
      });
}

// External {msi|raise|lower} {source}: drives a source of the chip module's
// interrupt controller.
extern "C" int PIC_InterruptExternal(void* s, Tcl_Interp* interp, int argc, const char** argv) {
  // The checks run from the machine inwards: module, controller, then arguments. A call with wrong
  // arguments on a machine without an MCM therefore reports the missing MCM, not the usage.
  MCM* mcm = select_mcm(sel(s));
  if (!mcm) {
    SIM_TCLPRINT(interp, "%s: No MCM defined", argv[0]);
    return 1;
  }
  IntHandler* line = mcm->ic_int_handler;
  // The null test has to come first, since IntHandler__isSetup is given the pointer.
  if (!line || !IntHandler__isSetup(line)) {
    SIM_TCLPRINT(interp, "%s: Interrupt handler is not setup", argv[0]);
    return 1;
  }
  // Three words are the command path itself plus the action and the source number.
  if (argc != 3) {
    SIM_TCLPRINT(interp, "Usage: %s {msi|raise|lower} <isrc>", argv[0]);
    return 1;
  }
  int ok = 0;
  uint32_t isrc = (uint32_t)STRING2INT_rc(argv[2], &ok);
  // Source 0 is refused here, before the action word is looked at.
  if (isrc == 0) {
    SIM_TCLPRINT(interp, "%s: isrc is out of range: %s", argv[0], argv[2]);
    return 1;
  }
  // The action is matched exactly and in lower case, so "MSI" is unknown, unlike the load and
  // store words, which accept either case. The text passed last names the Tcl command as the
  // origin of the signal.
  if (strcmp(argv[1], "msi") == 0) {
    IntHandler__Message(line, 0, isrc, "TCL_msi");
  } else if (strcmp(argv[1], "raise") == 0) {
    IntHandler__Raise(line, 0, isrc, "TCL_raise");
  } else if (strcmp(argv[1], "lower") == 0) {
    IntHandler__Lower(line, 0, isrc, "TCL_lower");
  } else {
    SIM_TCLPRINT(interp, "%s: unknown interrupt type: %s", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

extern "C" SimCmdTable* build_ppc_interruptCmd_table(void*) {
  SimCmdTable* t = Init_SimCmdTable("ppc_interrupt");
  struct Plain {
    const char* word;
    simcmd_FunctionP handler;
    const char* name;
  };
// The # operator turns the handler's identifier into its name string, so the name cannot drift
// from the function it labels.
#define PLAIN(w, h) \
  { w, h, #h }
  // To add an injection without operands, define its handler with PLAIN_INJECTION and add a row
  // here. The word is also what the user sees in the "Scheduled ... Interrupt" message, because
  // entry_word takes it from the command path.
  static const Plain plain[] = {
      PLAIN("HMI", PPCInterruptHMI),
      PLAIN("SystemReset", PPCInterruptSystemReset),
      PLAIN("PreciseMachineCheck", PPCInterruptPreciseMachineCheck),
      PLAIN("MachineCheck", PPCInterruptMachineCheck),
      PLAIN("VMXUnavailable", PPCInterruptVMXUnavailable),
      PLAIN("VMX_Assist", PPCInterruptVMX_Assist),
      PLAIN("TrapInstruction", PPCInterruptTrapInstruction),
      PLAIN("SystemCall", PPCInterruptSystemCall),
      PLAIN("PrivilegedInstruction", PPCInterruptPrivilegedInstruction),
      PLAIN("PerfMonitor", PPCInterruptPerfMonitor),
      PLAIN("IPI", PPCInterruptIPI),
      PLAIN("InstStorageG1", PPCInterruptInstStorageG1),
      PLAIN("IllegalInstruction", PPCInterruptIllegalInstruction),
      PLAIN("SystemError", PPCInterruptSystemError),
      PLAIN("MER", PPCInterruptMER),
      PLAIN("HV_Virtualization", PPCInterruptHV_Virtualization),
      PLAIN("HvSystemCall", PPCInterruptHvSystemCall),
      PLAIN("HV_Decrementer", PPCInterruptHV_Decrementer),
      PLAIN("FPUnavailable", PPCInterruptFPUnavailable),
      PLAIN("Decrementer", PPCInterruptDecrementer),
  };
#undef PLAIN
  for (const Plain& p : plain)
    add_simcommand(t, p.word, p.handler, p.name, 0, SCT_HR_REVEALED, "", nullptr);
  // The numbers 1 and 2 in these entries match the operands the handlers read after the command
  // word.
  ADD_CMD(t, "AlignmentException", PPCInterruptAlignmentException, 1, "{Load|Store}");
  ADD_CMD(t, "DataStoragePageFault", PPCInterruptDataStoragePageFault, 1, "{Load|Store}");
  ADD_CMD(t, "DataStorageProtection", PPCInterruptDataStorageProtection, 1, "{Load|Store}");
  ADD_CMD(t, "DataStorageReservationWithWriteThrough", PPCInterruptDSRsrvWWT, 2,
          "{dar_value} {Load|Store}");
  ADD_CMD(t, "DataStorageSegmentFault", PPCInterruptDataStorageSegmentFault, 2,
          "{dar_value} {Load|Store}");
  ADD_CMD(t, "External", PIC_InterruptExternal, 2, "{msi|raise|lower} <interrupt_source_number>");
  return t;
}

// The embedding interface: debug flags, exception types, interrupt injection,
// instruction decoding and disassembly, plug-in event listeners and the
// translator's tuning knobs.
#include <cstdarg>
#include <cstdio>

#include "command/command.h"
#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "foundation/utils.h"
#include "libsim/lsd.h"
#include "machine/generic_machine.h"
#include "memory/emat.h"
#include "memory/translate.h"
#include "observe/plugin_events.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

// An exclusive bound: valid exception type numbers run from 0 to 67, and both the name search and
// the name lookup rely on it before calling Exception_Type_Name.
constexpr unsigned EXCEPTION_TYPE_COUNT = 68;

// The named entries of the user debug table, counted once: entries named
// later are not seen by the library.
int debug_count() {
  // -1 means "not counted yet". The first caller fixes the count for the whole process, so the ids
  // handed out by LIBSIM__DebugNumber keep their range.
  static int count = -1;
  if (count < 0) {
    count = 0;
    // The index is checked before the entry is read, so a table filled to its last slot ends the
    // loop as properly as an entry with a null name.
    while (count < (int)(sizeof debug_name_table / sizeof debug_name_table[0]) &&
           debug_name_table[count].name)
      count++;
  }
  return count;
}

// Common path of the raise and lower calls below: event is 1 to raise and 0 to lower, kind is 0 to
// 4. The caller's name is passed on to the liveness check.
uint64_t interrupt_line(ThreadState* T, uint32_t event, uint32_t kind, const char* caller) {
  // Must come before the handler call, whose arguments are read out of the thread. A refused
  // handle answers 0, the same as a line that is not pending.
  if (!live_thread(T, caller)) return 0;
  return Processor_Interrupt_Handler(T->mcm, event, (uint32_t)T->thread_id_in_machine, kind);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Debugging.

void LIBSIM__Debug(const char* format, ...) {
  // The flag is tested before the variable arguments are touched, so a disabled call formats
  // nothing.
  if (!DEBUG_ON(DEBUG_EXTSIM) || !format) return;
  va_list ap;
  va_start(ap, format);
  unsafe_vMessage(MSG_DEBUG, format, DEBUG_NAME(DEBUG_EXTSIM), nullptr, nullptr, ap);
  va_end(ap);
}

int LIBSIM__DebugCount(void) { return debug_count(); }

// The match ignores case and the first entry wins. LIBSIM_NOT_FOUND passed back as an int id
// becomes -1, which the range checks of the calls below refuse.
unsigned LIBSIM__DebugNumber(const char* name) {
  if (!name) return LIBSIM_NOT_FOUND;
  for (int i = 0; i < debug_count(); i++)
    if (StrCaseEqual(debug_name_table[i].name, name)) return (unsigned)i;
  return LIBSIM_NOT_FOUND;
}

const char* LIBSIM__DebugName(int id) {
  return (id >= 0 && id < debug_count()) ? debug_name_table[id].name : nullptr;
}

// Reduces the flag to on or off: a positive level of 1 or 3 both answer 1, while zero and negative
// levels answer 0. An invalid id also answers 0, after two warnings.
int LIBSIM__GetDebugState(int id) {
  if (id < 0 || id >= debug_count()) {
    sim_do_warning(WARN_NORMAL,
                   "LIBSIM__GetDebug: attempt to get a invalid debug ID (%d).  ignoring.", id);
    sim_do_warning(WARN_NORMAL, "LIBSIM__GetDebug: valid range %d..%d", 0, debug_count() - 1);
    return 0;
  }
  return get_debug_flag(debug_name_table[id].flag) > 0 ? 1 : 0;
}

void LIBSIM__SetDebugState(int id, unsigned level) {
  if (id < 0 || id >= debug_count()) {
    sim_do_warning(WARN_NORMAL,
                   "LIBSIM__SetDebug: attempt to set a invalid debug ID (%d).  ignoring.", id);
    sim_do_warning(WARN_NORMAL, "LIBSIM__SetDebug: valid range %d..%d", 0, debug_count() - 1);
    return;
  }
  // Translated code was built for the old debug state.
  EMAT_ZAP_("LIBSIM__SetDebug", __FILE__, __LINE__);
  // The unsigned level is stored as a signed one, so 0xFFFFFFFF arrives as -1. The id is
  // translated to the table entry's own flag value; the two numberings need not agree.
  set_debug_flag(debug_name_table[id].flag, (int32_t)level);
}

// Reaches its flag directly instead of through the name table, so it works whatever debug_count()
// has counted. Translations are dropped first, as in LIBSIM__SetDebugState.
void LIBSIM__SpecialDebugOn(void) {
  EMAT_ZAP_("LIBSIM__SetDebug", __FILE__, __LINE__);
  set_debug_flag(DEBUG_RESERVATIONS, 1);
}

void LIBSIM__SetDebugFilterOn(unsigned mcm, unsigned cpu, unsigned thread) {
  set_debug_filter_on(mcm, cpu, thread);
}

void LIBSIM__SetDebugFilterOff(void) { set_debug_filter_off(); }

// ---------------------------------------------------------------------------
// Exceptions and interrupts.

unsigned LIBSIM__FindExceptionNumber(vLIBSIM_data*, const char* name) {
  // A type without a name is skipped, not treated as the end of the list. The instance argument is
  // unused, so the numbering is the same for every instance.
  if (!name) return LIBSIM_NOT_FOUND;
  for (unsigned t = 0; t < EXCEPTION_TYPE_COUNT; t++)
    if (const char* n = Exception_Type_Name((int)t))
      if (StrCaseEqual(n, name)) return t;
  return LIBSIM_NOT_FOUND;
}

const char* LIBSIM__ExceptionName(vLIBSIM_data*, unsigned type) {
  return type < EXCEPTION_TYPE_COUNT ? Exception_Type_Name((int)type) : nullptr;
}

int LIBSIM__ExceptionCount(vLIBSIM_data*) { return (int)EXCEPTION_TYPE_COUNT; }

void LIBSIM__Interrupt_MachineCheck(ThreadState* T) {
  // The machine check is charged to the thread's current instruction. Without one the call does
  // nothing, and the liveness test stands first because curinst is read from the thread.
  if (live_thread(T, "LIBSIM__Interrupt_MachineCheck") && T->curinst)
    interrupt_MachineCheck(T->curinst, 0, nullptr, (exception_subtype)0);
}

// The handler raises (event 1) or lowers (event 0) the thread's external
// interrupt line and answers 1 while it is pending; the kinds share the line.
uint64_t LIBSIM__Raise_XiveHypInterrupt(ThreadState* T) {
  return interrupt_line(T, 1, 0, "LIBSIM__Raise_XiveHypInterrupt");
}
uint64_t LIBSIM__Raise_XiveOSInterrupt(ThreadState* T) {
  return interrupt_line(T, 1, 1, "LIBSIM__Raise_XiveOSInterrupt");
}
uint64_t LIBSIM__Raise_XiveEBBInterrupt(ThreadState* T) {
  return interrupt_line(T, 1, 2, "LIBSIM__Raise_XiveEBBInterrupt");
}
// Kinds 3 and 4 have only a raising call in this interface; kinds 0 to 2 can be lowered as well.
uint64_t LIBSIM__Raise_XiveWakeUpInterrupt(ThreadState* T) {
  return interrupt_line(T, 1, 3, "LIBSIM__Raise_XiveWakeUpInterrupt");
}
uint64_t LIBSIM__Raise_MSGSNDInterrupt(ThreadState* T) {
  return interrupt_line(T, 1, 4, "LIBSIM__Raise_MSGSNDInterrupt");
}
uint64_t LIBSIM__Lower_XiveHypInterrupt(ThreadState* T) {
  return interrupt_line(T, 0, 0, "LIBSIM__Lower_XiveHypInterrupt");
}
uint64_t LIBSIM__Lower_XiveOSInterrupt(ThreadState* T) {
  return interrupt_line(T, 0, 1, "LIBSIM__Lower_XiveOSInterrupt");
}
uint64_t LIBSIM__Lower_XiveEBBInterrupt(ThreadState* T) {
  return interrupt_line(T, 0, 2, "LIBSIM__Lower_XiveEBBInterrupt");
}

// Interrupt state that a host captured is ready-queue state: setting it moves
// the named job.
int LIBSIM__Interrupts_Set(vLIBSIM_data* lsd, uint64_t, const char* name, uint64_t tick,
                           unsigned position) {
  // The position travels along but has no effect: LIBSIM__RQ_Job_Set_Data leaves its last
  // parameter unnamed. Only name and tick decide where the job goes.
  return LIBSIM__RQ_Job_Set_Data(lsd, name, tick, position);
}

// ---------------------------------------------------------------------------
// Jobs on the event kernel's ready queues.

int LIBSIM__RQ_Job_Count(vLIBSIM_data* lsd, int* count) {
  int n = 0;
  // A failed query resets n, so a partly counted value never reaches the host.
  if (!readyq_job_count(LIBSIM_Create_Machine(lsd), &n)) n = 0;
  if (count) *count = n;
  return n;
}

// No array length is passed, so the three arrays need room for every ready job.
// LIBSIM__RQ_Job_Count gives the number to allocate for.
int LIBSIM__RQ_Job_Data(vLIBSIM_data* lsd, char (*names)[128], uint64_t* ticks,
                        uint32_t* positions) {
  return readyq_job_positions(LIBSIM_Create_Machine(lsd), names, ticks, positions);
}

int LIBSIM__RQ_Job_Set_Data(vLIBSIM_data* lsd, const char* name, uint64_t tick, unsigned) {
  return readyq_job_reposition(LIBSIM_Create_Machine(lsd), name, tick, nullptr);
}

// ---------------------------------------------------------------------------
// Instructions.

const char* LIBSIM__ThreadDecode(ThreadState* T, uint64_t ea) {
  if (!T) {
    SIM_ERROR("LIBSIM__ThreadState: called with NULL thread pointer");
    return nullptr;
  }
  uint64_t pa = 0;
  // Translated as an instruction fetch, not a load, so the access is judged by the rules for
  // fetching. The same access kind is put into the descriptor below.
  if (!LIBSIM__ThreadTranslate(T, ea, &pa, LIBSIM_IFETCH)) return nullptr;
  IOPDesc iop;
  INITIAL_IOP(&iop, T);
  AXD axd = INITIAL_AXD;
  axd.func = (MMUFunction)LIBSIM_IFETCH;
  axd.iop = &iop;
  axd.ea = ea;
  axd.length = 4;
  axd.pa = pa;
  uint64_t word = 0;
  // Here zero means success, the reverse of the translation call above. Four bytes were requested,
  // and the decoder receives the low 32 bits of word.
  if (PA_Read_Memory_Effect(&iop, &word, &axd, 1) != 0) return nullptr;
  InstrInfo* ii = Processor_Decode_Instruction(T->processor, (uint32_t)word);
  return ii ? ii->name : "no instruction";
}

char* LIBSIM__ThreadDisassemble(ThreadState* T, uint64_t, uint32_t word, char* buffer) {
  if (!T) {
    SIM_ERROR("LIBSIM__ThreadDisassemble: called with NULL thread pointer");
    return nullptr;
  }
  if (!live_thread(T, "LIBSIM__ThreadDisassemble") || !buffer) return nullptr;
  // The host read the four bytes in memory order as one host-order word.
  uint32_t w = __builtin_bswap32(word);
  IOPDesc iop;
  INITIAL_IOP(&iop, T);
  iop.instbody = w;
  iop.instinfo = Processor_Decode_Instruction(T->processor, w);
  // 250 is the size the header demands of the host's buffer; both must change together.
  disassemble(buffer, 250, &iop, 1);
  return buffer;
}

// ---------------------------------------------------------------------------
// Listeners on plug-in events.

int LIBSIM__RegisterListener(const char* event, void* routine) {
  // Reduces the result to 1 or 0 for C hosts. The same event and routine pair is what
  // LIBSIM__UnRegisterListener takes to remove it.
  return RegisterListener(event, routine, nullptr) ? 1 : 0;
}
int LIBSIM__UnRegisterListener(const char* event, void* routine) {
  return UnRegisterListener(event, routine) ? 1 : 0;
}
// The memory and COP variants forward to the general calls, so a listener added through one may be
// removed through another.
int LIBSIM__RegisterMemoryListener(const char* event, void* routine) {
  return LIBSIM__RegisterListener(event, routine);
}
int LIBSIM__UnRegisterMemoryListener(const char* event, void* routine) {
  return LIBSIM__UnRegisterListener(event, routine);
}
int LIBSIM__RegisterCOP_InterruptListener(const char* event, void* routine) {
  return LIBSIM__RegisterListener(event, routine);
}
int LIBSIM__UnRegisterCOP_InterruptListener(const char* event, void* routine) {
  return LIBSIM__UnRegisterListener(event, routine);
}

// ---------------------------------------------------------------------------
// Translator tuning.

void LIBSIM__SetNoopCycleDelay(vLIBSIM_data* lsd, int v) {
  // Sign-extended before it is stored: -1 becomes 0xFFFFFFFFFFFFFFFF, not 0xFFFFFFFF. Since the
  // machine is obtained through LIBSIM_Create_Machine, even these tuning calls can be the ones
  // that build it.
  if (GenericMachine* M = LIBSIM_Create_Machine(lsd))
    M->mach_conf.turbo_noop_delay = (uint64_t)(int64_t)v;
}
uint64_t LIBSIM__GetNoopCycleDelay(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? M->mach_conf.turbo_noop_delay : 0;
}
void LIBSIM__Set_TurboDelayOnPriorityLow(vLIBSIM_data* lsd, unsigned v) {
  if (GenericMachine* M = LIBSIM_Create_Machine(lsd))
    M->mach_conf.turbo_delay_on_priority_low = (int32_t)v;
}
unsigned LIBSIM__Get_TurboDelayOnPriorityLow(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  // The setter's cast to int32_t is undone here, so all 32 bits come back as given. Without a
  // machine the answer is 0.
  return M ? (unsigned)M->mach_conf.turbo_delay_on_priority_low : 0;
}
void LIBSIM__Set_TurboMaximum(vLIBSIM_data* lsd, int v) {
  if (GenericMachine* M = LIBSIM_Create_Machine(lsd))
    M->mach_conf.turbo_maximum = (uint64_t)(int64_t)v;
}
uint64_t LIBSIM__Get_TurboMaximum(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? M->mach_conf.turbo_maximum : 0;
}
void LIBSIM__Set_TurboMinimum(vLIBSIM_data* lsd, int v) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  if (!M) return;
  // A translation's budget checks count on every entry bringing at least
  // the interval it was made with (the setting then): translations made
  // with another one could run past the budget, so none stays.
  if (M->mach_conf.turbo_minimum != (uint64_t)(int64_t)v)
    EMAT_ZAP_("LIBSIM__Set_TurboMinimum", __FILE__, __LINE__);
  // Stored even when unchanged, but only a changed value costs the translations. The comparison
  // uses the same sign extension as the store, so setting -1 twice flushes once.
  M->mach_conf.turbo_minimum = (uint64_t)(int64_t)v;
}
uint64_t LIBSIM__Get_TurboMinimum(vLIBSIM_data* lsd) {
  GenericMachine* M = LIBSIM_Create_Machine(lsd);
  return M ? M->mach_conf.turbo_minimum : 0;
}
// The instance argument is unused; the flush is not narrowed to one machine's translations.
void LIBSIM__FlushTranslations(vLIBSIM_data*) {
  EMAT_ZAP_("LIBSIM__FlushTranslations", __FILE__, __LINE__);
}

}  // extern "C"

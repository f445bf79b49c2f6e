// Exception record pools; raising, attaching, flushing, scheduling and
// withdrawing exceptions.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "foundation/alloc.h"
#include "foundation/hooks.h"
#include "processor/exception_internal.h"

namespace {
// The global free list of the calling host thread.
thread_local PowerPCException* Free_Exception_Pool_Head = nullptr;

// Records older than this many processor cycles are worth a warning when withdrawn.
constexpr uint64_t OLD_RECORD_CYCLES = 100000000;

void unlink_from_queue(ExceptionQueue& q, PowerPCException* e) {
  if (e->_prev)
    e->_prev->_next = e->_next;
  else
    q.head = e->_next;
  if (e->_next) e->_next->_prev = e->_prev;
  e->_next = e->_prev = nullptr;
}

bool on_queue(const ExceptionQueue& q, const PowerPCException* e) {
  for (PowerPCException* p = q.head; p; p = p->_next)
    if (p == e) return true;
  return false;
}

// Subtypes the unusual ordering rule between key faults and foreign-memory
// machine checks refers to.
bool is_amo_or_vector_dawr_form(IOPDesc* iop) {
  static const char* const names[] = {
      "dcbz",     "lfdp",    "lfdpx",   "stfdp", "stfdpx", "lxv",     "lxvb16x",
      "lxvd2x",   "lxvh8x",  "lxvl",    "lxvll", "lxvw4x", "lxvx",    "stxv",
      "stxvb16x", "stxvd2x", "stxvh8x", "stxvl", "stxvll", "stxvw4x", "stxvx"};
  if (exc::inst_flags(iop) & IT_AMO_LOAD_STORE) return true;
  for (const char* n : names)
    if (exc::is_insn(iop, n)) return true;
  return false;
}

void install_foundation_hooks() {
  Foundation_Hooks& h = foundation_hooks;
  if (!h.Init_GlobalExceptionPool) h.Init_GlobalExceptionPool = Init_GlobalExceptionPool;
  if (!h.Init_ExceptionStructures) h.Init_ExceptionStructures = Init_ExceptionStructures;
  if (!h.Quit_GlobalExceptionPool) h.Quit_GlobalExceptionPool = Quit_GlobalExceptionPool;
}

// The start-up steps must be in place before the program's data structures are
// initialised, whichever subsystem starts first.
struct InstallAtLoad {
  InstallAtLoad() { install_foundation_hooks(); }
} install_at_load;
}  // namespace

// The doorbell instructions are reached only through the instruction table's
// weak references: keep their object in the program.
extern "C" EXEStatus semantic_msgsnd(IOPDesc* iop);
extern "C" EXEStatus semantic_msgsndp(IOPDesc* iop);
extern "C" EXEStatus semantic_msgsndu(IOPDesc* iop);
extern "C" EXEStatus semantic_msgclr(IOPDesc* iop);
extern "C" EXEStatus semantic_msgclrp(IOPDesc* iop);
extern "C" EXEStatus semantic_msgclru(IOPDesc* iop);
namespace {
[[maybe_unused]] __attribute__((used)) EXEStatus (*const doorbell_routines[])(IOPDesc*) = {
    semantic_msgsnd, semantic_msgsndp, semantic_msgsndu,
    semantic_msgclr, semantic_msgclrp, semantic_msgclru};
}  // namespace

namespace exc {

uint64_t current_cycle(ThreadState* T) {
  GenericMachine* M = T ? T->M : nullptr;
  ProcessorState* P = proc(T);
  if (!M || !M->sim) {
    SIM_ERROR("tsim in machine is NULL!!!!");
    return 0;
  }
  if (!P || !P->cpu_time_domain) return 0;
  return GenericMachine__Current_Cycles(M, P->cpu_time_domain);
}

void xlate_note(ThreadState* T, uint32_t command, const char* format, ...) {
  if (!T || !T->xlate_debug || !processor_env.record_xlate_debug) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  processor_env.record_xlate_debug(T, nullptr, command, text);
}

bool htm_absorbs(IOPDesc* iop, int type) {
  ThreadState* T = iop->T;
  if (os_handles_htm(T) || !(msr(T) & MSR_TS)) return false;
  return processor_env.htm_exception && processor_env.htm_exception(iop, type) != 0;
}

void htm_notify(IOPDesc* iop, int type) {
  ThreadState* T = iop->T;
  if (os_handles_htm(T) || !(msr(T) & MSR_TS)) return;
  if (processor_env.htm_interrupt) processor_env.htm_interrupt(iop, type);
}

PowerPCException* new_insn(IOPDesc* iop, PowerPCExceptionType type, exception_subtype subtype) {
  return New_Instruction_Exception(iop, type, subtype);
}

}  // namespace exc

extern "C" {

void Exception_Install_Foundation_Hooks(void) { install_foundation_hooks(); }

// ---------------------------------------------------------------------------
// Pools.

void Init_ExceptionPool(PowerPCException** head) { *head = nullptr; }

void Quit_ExceptionPool(PowerPCException** head) {
  PowerPCException* e = *head;
  while (e) {
    PowerPCException* next = e->_next;
    PELKO_FREE(e);
    e = next;
  }
  *head = nullptr;
}

void Init_GlobalExceptionPool() { Init_ExceptionPool(&Free_Exception_Pool_Head); }
void Quit_GlobalExceptionPool() { Quit_ExceptionPool(&Free_Exception_Pool_Head); }

PowerPCException* Get_Exception_From_Pool(ThreadState* T, PowerPCException** global_head) {
  PowerPCException** head =
      (T && T->Free_Exception_Pool_Thead_T) ? &T->Free_Exception_Pool_Thead_T : global_head;
  if (head && *head) {
    PowerPCException* e = *head;
    *head = e->_next;
    e->_next = nullptr;
    return e;
  }
  PowerPCException* e = (PowerPCException*)pelko_zalloc(
      sizeof(PowerPCException), sizeof(PowerPCException), "PowerPCException", __FILE__, __LINE__);
  if (!e) SIM_ERROR("Could not allocate exception structures.");
  return e;
}

PowerPCException* GetException(ThreadState* T) {
  PowerPCException* e = Get_Exception_From_Pool(T, &Free_Exception_Pool_Head);
  if (!e) return nullptr;
  e->exception_T = T;
  e->why = nullptr;
  e->_next = e->_prev = nullptr;
  e->priority = 0;
  e->exception_address = 0;
  e->exception_address_set = 0;
  e->persistent = 0;
  e->hyper = 0;
  e->exceptionTypeBits = 0;
  e->exceptionClearBits = 0;
  e->SRR_target = SRR0_SRR1_TARGET;
  e->setDAR = e->setDSISR = e->setFSCR = e->setHFSCR = e->setHEIR = 0;
  e->setSIAR = e->setSDAR = e->setASDR = 0;
  e->DAR_undefined = 0;
  e->DSISR_undefined = 0;
  e->FSCR_undefined = e->HFSCR_undefined = 0;
  e->HEIR_undefined = e->SIAR_undefined = e->SDAR_undefined = e->ASDR_undefined = 0;
  e->forceAILeq0 = 0;
  e->setMSR = e->setMSR_mask = 0;
  e->PC_at_time_of_interrupt = exc::ALL_ONES;
  e->MSR_at_time_of_interrupt = exc::ALL_ONES;
  return e;
}

void FreeException(PowerPCException* record, const char*, int) {
  if (!record) return;
  record->why = nullptr;
  record->_prev = nullptr;
  PowerPCException** head = record->exception_T ? &record->exception_T->Free_Exception_Pool_Thead_T
                                                : &Free_Exception_Pool_Head;
  record->_next = *head;
  *head = record;
}

void PowerPCException__InsertAfter(PowerPCException* record, PowerPCException* after) {
  record->_prev = after;
  record->_next = after->_next;
  if (after->_next) after->_next->_prev = record;
  after->_next = record;
}

PowerPCException* SearchException(ThreadState* T, PowerPCExceptionType type) {
  for (PowerPCException* e = T->active_interrupt_queue.head; e; e = e->_next)
    if (e->type == type) return e;
  return nullptr;
}

PowerPCException* FindException_ByType(ThreadState* T, PowerPCExceptionType type) {
  exc::QueueLock lock(T);
  return SearchException(T, type);
}

void interrupt_removeException(ExceptionQueue* queue, PowerPCException* record) {
  if (!queue || !queue->head || !record || !on_queue(*queue, record)) return;
  unlink_from_queue(*queue, record);
  FreeException(record, __FILE__, __LINE__);
}

void RemoveException(ThreadState* T, PowerPCException* record) {
  interrupt_removeException(&T->active_interrupt_queue, record);
}

void Discard_Instruction_Bound_Exceptions(IOPDesc* iop, int report) {
  if (!iop) return;
  PowerPCException* e = iop->exception;
  iop->exception = nullptr;
  while (e) {
    PowerPCException* next = e->_next;
    if (report) SIM_INFO("instruction discarded exception of type %s", Exception_Name(e));
    e->_next = e->_prev = nullptr;
    FreeException(e, __FILE__, __LINE__);
    e = next;
  }
}

// ---------------------------------------------------------------------------
// Creating and attaching.

PowerPCException* New_Thread_Exception(ThreadState* T, PowerPCExceptionType type,
                                       exception_subtype subtype) {
  PowerPCException* e = GetException(T);
  if (!e) return nullptr;
  e->type = type;
  e->subtype = subtype;
  e->priority = Exception_Priority(e);
  e->interrupt_vector_address = ExceptionInterruptAddress(type);
  e->timestamp[0] = exc::current_cycle(T);
  e->timestamp[1] = 0;
  e->caused_wakeup = 0;
  e->forceAILeq0 = 0;
  return e;
}

PowerPCException* New_Instruction_Exception(IOPDesc* iop, PowerPCExceptionType type,
                                            exception_subtype subtype) {
  PowerPCException* e = New_Thread_Exception(iop->T, type, subtype);
  if (!e) return nullptr;
  e->PC_at_time_of_interrupt = iop->T->_PC.value;
  e->MSR_at_time_of_interrupt = iop->initial_msr;
  return e;
}

int Exception_Orders_Before(IOPDesc* iop, PowerPCException* n, PowerPCException* o) {
  ThreadState* T = iop->T;
  if (exc::po(T, PO_EXCEPTION_ADDRESS_OVERRIDES_PRIORITY) && n->exception_address_set &&
      o->exception_address_set && !(exc::po(T, PO_NIVRA_DAWR) && is_amo_or_vector_dawr_form(iop))) {
    auto top_zero = [](uint64_t a) { return (a >> 48) == 0; };
    auto top_ones = [](uint64_t a) { return (a >> 48) == 0xFFFF; };
    uint64_t na = n->exception_address, oa = o->exception_address;
    if (na < oa) return !(top_zero(na) && top_ones(oa));
    if (na > oa) return top_zero(oa) && top_ones(na);
  }
  if (!exc::masked_pvr_is_4e0100(T)) {
    if (n->subtype == EST_335 && o->subtype == EST_249) return 0;
    if (n->subtype == EST_249 && o->subtype == EST_335) return 1;
  }
  return n->priority < o->priority;
}

void Take_Care_Of_Exception(IOPDesc* iop, PowerPCException* record, const char* why) {
  if (!record) return;
  record->why = why ? why : est_string(record->subtype);
  PowerPCException* head = iop->exception;
  if (!head) {
    record->_next = record->_prev = nullptr;
    iop->exception = record;
    return;
  }
  if (Exception_Orders_Before(iop, record, head)) {
    record->_prev = nullptr;
    record->_next = head;
    head->_prev = record;
    iop->exception = record;
    return;
  }
  PowerPCException* cur = head;
  while (cur->_next && !Exception_Orders_Before(iop, record, cur->_next)) cur = cur->_next;
  if (cur->type == record->type && cur->subtype == record->subtype &&
      cur->PC_at_time_of_interrupt == record->PC_at_time_of_interrupt &&
      record->PC_at_time_of_interrupt != exc::ALL_ONES) {
    FreeException(record, __FILE__, __LINE__);
    return;
  }
  PowerPCException__InsertAfter(record, cur);
}

// ---------------------------------------------------------------------------
// The thread's queue.

void FlushException(IOPDesc* iop) {
  if (!iop || !iop->exception) return;
  PowerPCException* e = iop->exception;
  iop->exception = e->_next;
  if (iop->exception) iop->exception->_prev = nullptr;
  e->_next = e->_prev = nullptr;
  if (e->setDSISR) {
    uint32_t dsisr = e->DSISR, undefined = e->DSISR_undefined;
    Merge_DSISR_Values(iop, e, &dsisr, &undefined);
    e->DSISR = dsisr;
    e->DSISR_undefined = undefined;
  }
  ScheduleException(iop->T, e, e->why);
  if (iop->exception) Discard_Instruction_Bound_Exceptions(iop, 1);
}

void ScheduleException(ThreadState* T, PowerPCException* record, const char* why) {
  if (!T || !record) return;
  record->why = why;
  exc::QueueLock lock(T);
  CheckExceptionWakeup(T, record);
  ExceptionQueue& q = T->active_interrupt_queue;
  if (!q.head) {
    record->_next = record->_prev = nullptr;
    q.head = record;
  } else if (q.head->priority > record->priority) {
    record->_prev = nullptr;
    record->_next = q.head;
    q.head->_prev = record;
    q.head = record;
  } else {
    PowerPCException* cur = q.head;
    if (cur == record) SIM_PANIC("ScheduleException: Exception is already scheduled?");
    while (cur->_next && cur->_next->priority <= record->priority) {
      cur = cur->_next;
      if (cur == record) SIM_PANIC("ScheduleException: Exception is already scheduled?");
    }
    if (on_queue(q, record)) SIM_PANIC("ScheduleException: Exception is already scheduled?");
    PowerPCException__InsertAfter(record, cur);
  }
  if (exc::parallel_mode(T) && processor_env.zap_thread)
    processor_env.zap_thread(T, "ScheduleException");
  if (T->processor && T->processor->num_threads == 1) Thread_RunState(T, "ScheduleException");
  smt_BoostPriority_For_Exception(T, record->type);
}

void Async_Take_Care_Of_Exception(ThreadState* T, PowerPCException* record, const char* why) {
  if (!record) return;
  ScheduleException(T, record, why);
}

void UnScheduleException(ThreadState* T, PowerPCException* record, const char* why) {
  if (!T || !record) return;
  if (record->timestamp[0] && exc::current_cycle(T) > record->timestamp[0] + OLD_RECORD_CYCLES)
    sim_do_warning(WARN_MINOR, "UnScheduleException: %s queued for more than %llu cycles",
                   Exception_Name(record), (unsigned long long)OLD_RECORD_CYCLES);
  ExceptionQueue& q = T->active_interrupt_queue;
  if (!on_queue(q, record)) {
    const char* name = Thread_Print_Name(T);
    SIM_ERROR("UnSchedule Exception: Exception not found in list!!!!  %s : (Type=%s Cause=%s)\n",
              name ? name : "", Exception_Name(record), why ? why : "");
    return;
  }
  unlink_from_queue(q, record);
}

void lower_persistent_exception(ThreadState* T, int slot) {
  if (slot < 0 || slot >= NUM_PERSISTENT_EXCEPTIONS) return;
  PowerPCException* e = T->persistent_exceptions[slot];
  if (!e) return;
  {
    exc::QueueLock lock(T);
    if (on_queue(T->active_interrupt_queue, e))
      UnScheduleException(T, e, "External Interrupt Lowered");
  }
  FreeException(e, __FILE__, __LINE__);
  T->persistent_exceptions[slot] = nullptr;
}

void ClearPersistentExceptions(ProcessorState* P) {
  if (!P || !P->smt_threads) return;
  for (uint32_t i = 0; i < P->num_threads; ++i) {
    ThreadState* T = &P->smt_threads[i];
    T->pending_decrementer_exception = 0;
    for (int s = 0; s < NUM_PERSISTENT_EXCEPTIONS; ++s)
      if (T->persistent_exceptions[s]) lower_persistent_exception(T, s);
  }
}

void CheckForMediatedInterruptOff(IOPDesc* iop) {
  ThreadState* T = iop->T;
  if (iGET_LPCR(iop) & exc::LPCR_MER) return;
  PowerPCException* e = FindException_ByType(T, EXCPT_MEDIATED_EXTERNAL);
  if (!e) return;
  {
    exc::QueueLock lock(T);
    UnScheduleException(T, e, "MER is off");
  }
  FreeException(e, __FILE__, __LINE__);
}

void Reclaim_Thread_Exceptions(ThreadState* T) {
  if (!T) return;
  // Persistent records are also on the queue; empty the slots first so each
  // record is released once.
  for (PowerPCException*& slot : T->persistent_exceptions) slot = nullptr;
  for (ExceptionQueue* q : {&T->active_interrupt_queue, &T->pending_interrupt_queue}) {
    while (PowerPCException* e = q->head) {
      unlink_from_queue(*q, e);
      e->exception_T = T;
      FreeException(e, __FILE__, __LINE__);
    }
  }
  if (T->curinst) Discard_Instruction_Bound_Exceptions(T->curinst, 0);
  T->pending_decrementer_exception = 0;
  T->pending_HDEC = 0;
}

}  // extern "C"

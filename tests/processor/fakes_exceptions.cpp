// Stand-ins for the exception and interrupt code, for the processor tests that
// do not link it.
#include "fakes.h"

#include <cstdlib>
#include <cstring>

#include "command/command.h"
#include "isa/instr_info.h"
#include "exec/exec.h"
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"
#include "memory/emat.h"
#include "machine/generic_machine.h"
#include "machine/interrupts.h"
#include "machine/memory_map.h"
#include "memory/erat.h"
#include "memory/translate.h"
#include "memory/xlate_debug.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "tsim/tsim.h"

// Exceptions and interrupts.
PowerPCException* New_Thread_Exception(ThreadState* T, PowerPCExceptionType type,
                                       exception_subtype subtype) {
  // The zeroed memory leaves _next and _prev null, which the queue functions below rely on to
  // recognise the ends of the list.
  PowerPCException* e = static_cast<PowerPCException*>(calloc(1, sizeof(PowerPCException)));
  e->exception_T = T;
  e->type = type;
  e->subtype = subtype;
  return e;
}
// Puts the record at the head without looking at its priority, so the queue here runs from newest
// to oldest. The log keeps the order of raising.
void Async_Take_Care_Of_Exception(ThreadState* T, PowerPCException* e, const char* why) {
  // The pointer is kept, not the text, so the string has to outlive the record.
  e->why = why;
  e->_next = T->active_interrupt_queue.head;
  if (e->_next) e->_next->_prev = e;
  T->active_interrupt_queue.head = e;
  fake_log.raised.push_back({T, e->type, tsim_now()});
}
void UnScheduleException(ThreadState* T, PowerPCException* e, const char*) {
  // A record without a _prev is taken to be the head, so the caller must pass one that really is
  // in this thread's queue.
  if (e->_prev)
    e->_prev->_next = e->_next;
  else
    T->active_interrupt_queue.head = e->_next;
  if (e->_next) e->_next->_prev = e->_prev;
  // With both links cleared the record can be queued again or freed.
  e->_next = e->_prev = nullptr;
}
void FreeException(PowerPCException* e, const char*, int) { free(e); }
void Reclaim_Thread_Exceptions(ThreadState* T) {
  while (PowerPCException* e = T->active_interrupt_queue.head) {
    // The head moves on before the record is freed, because the link to the next one is inside it.
    T->active_interrupt_queue.head = e->_next;
    free(e);
  }
}
// There is no pool here: records come straight from calloc and go back with free, so the list head
// stays null.
void Init_ExceptionPool(PowerPCException** head) { *head = nullptr; }
void Quit_ExceptionPool(PowerPCException** head) { *head = nullptr; }
void Discard_Instruction_Bound_Exceptions(IOPDesc*, int) {}
void CheckForDECInterrupt(ThreadState* T) {
  // A decrementer with its sign bit set counts as expired. The event is only logged and no record
  // is queued, so repeated checks log it again.
  if (IsSetDecSignBit(T, ThreadState__GetDEC(T), 0))
    fake_log.raised.push_back({T, EXCPT_DECREMENTER, tsim_now()});
}
void CheckForHDECInterrupt(ProcessorState* P, int start_pending) {
  fake_log.hdec_checks.push_back({P, start_pending, tsim_now()});
}
// Takes the whole value; the two arguments after it are ignored, so no bits are held back by a
// mask.
void _WriteMSR(ThreadState* T, uint64_t value, uint64_t, uint64_t, const char*, int) {
  T->_MSR.value = value;
  T->_MSR.value_has_been_assigned = 1;
}
void Decide_if_we_want_to_check_IMC(ProcessorState*, int, uint64_t) {}
// Two subtypes have a text and the rest give null, so callers have to cope with a missing text.
const char* est_string(int subtype) {
  switch (subtype) {
    case 228:
      return "DSI: Cache-inhibited: Reservation";
    case 249:
      return "DSI: Storage Key";
    default:
      return nullptr;
  }
}
void interrupt_HMI(IOPDesc* iop) { fake_log.raised.push_back({iop->T, EXCPT_HMI, tsim_now()}); }
uint64_t Processor_Interrupt_Handler(void*, uint32_t, uint32_t, uint32_t) { return 0; }
void interrupt_FacilityUnavailable(IOPDesc*, int, const char*) {}
void interrupt_HyperFacilityUnavailable(IOPDesc*, int, const char*) {}
void interrupt_HTM_Bad_Thing(IOPDesc*, const uint64_t*, const char*) {}
void interrupt_IllegalInstruction(IOPDesc*, const char*) {}
void interrupt_IllegalInstruction_UnsupportedSPR(IOPDesc*, int) {}
void interrupt_PrivilegedInstruction(IOPDesc*) {}
void Bad_Instruction_exception(IOPDesc*, exception_subtype) {}
// Stores the value directly, without the masking that cell_set_masked would apply.
void WriteLPCR(IOPDesc* iop, uint64_t value) { iop->T->_LPCR.value = value; }

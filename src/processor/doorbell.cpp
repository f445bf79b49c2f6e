// Doorbell messages: msgsnd, msgsndp and msgsndu ring a doorbell on other
// threads; msgclr, msgclrp and msgclru withdraw a pending one of the executing
// thread.  Sending never blocks and never fails visibly.
#include <initializer_list>

#include "foundation/debug_flags.h"
#include "processor/exception_internal.h"
#include "registers/sim_ctrl_bits.h"

using namespace exc;

namespace {

// Executes the doorbell instructions by raising or removing doorbell exceptions on threads of the
// machine. Each semantic function first runs its privilege checks and returns EXE_FAILURE if one
// refuses, then skips the message itself inside a transaction, and otherwise advances the PC.
// Sending decodes the RB register into type, scope and thread tag, selects threads and rings each
// one. A pending doorbell is an exception found by SearchException, and for the P kind it is
// mirrored as a bit in DPDES, so both must change together.
constexpr uint32_t DOORBELL_MESSAGE = 5;

enum class Kind { H, P, U };

uint64_t rb_value(IOPDesc* iop) {
  return iGET_GPR(iop, (int)OperandsOf<II_msgsnd>{iop->instbody}.rb());
}
// The type sits in bits 27 to 31 counted from the low end: an RB of 0x28000000 gives 5, the one
// type accepted.
uint32_t message_type(uint64_t rb) { return (uint32_t)((rb & 0xF8000000ull) >> 27); }
uint32_t message_scope(uint64_t rb) { return (uint32_t)((rb >> 25) & 3); }

bool transactional(ThreadState* T) { return (msr(T) & MSR_TS) == MSR_TS_T; }

// A transaction cannot send or clear: the attempt dooms it.
bool refuse_in_transaction(IOPDesc* iop) {
  ThreadState* T = iop->T;
  if (!transactional(T)) return false;
  if (reg_env.htm_record_failure)
    reg_env.htm_record_failure(T, 0x1800000, T->_PC.value, 1, 0, msr(T));
  // The loop stops at the first enabled flag, so the message appears once even when several are
  // on.
  for (uint32_t flag : {DEBUG_HTM, DEBUG_HTM_TRANSITION, DEBUG_HTM_FAILURE}) {
    if (!DEBUG_ON(flag)) continue;
    sim_do_debug(DEBUG_NAME(flag), T->processor, T,
                 "Thread %s, HTMTID_%08X. Unsupported instruction: '%s' in Transactional mode.",
                 T->name ? T->name : "", (unsigned)T->htm_transaction_number, mnemonic(iop));
    break;
  }
  return true;
}

// The _SIM_CTRL1 refusal of msgsnd and msgsndu: true when the routine must stop here.
bool refused_by_sim_ctrl1(IOPDesc* iop, const char* reason) {
  ThreadState* T = iop->T;
  if (!(T->_SIM_CTRL1.value & SIM_CTRL1_NO_MSGSND)) return false;
  // The processor option stops through SIM_ERROR instead of raising the interrupt; either way the
  // caller gets true and fails the instruction.
  if (po(T, PO_STOP_ON_ILLEGAL_INSTRUCTION))
    SIM_ERROR("Stopping execution.");
  else
    interrupt_IllegalInstruction(iop, reason);
  return true;
}

// The privilege rule of msgsnd and msgclr: true when an interrupt was raised.
bool hypervisor_privilege_fails(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t m = msr(T);
  // In this mode problem state still takes the privileged interrupt, but PR = 0 with HV = 0 takes
  // an illegal instruction interrupt, with hei_evirt set before it is raised.
  if (po(T, PO_NIVRA_UNKNOWN_SPR_BIT10) && (T->_LPCR.value & 0x200000)) {
    if (m & MSR_PR) {
      interrupt_PrivilegedInstruction(iop);
      return true;
    }
    if (!(m & MSR_HV)) {
      iop->hei_evirt = 1;
      interrupt_IllegalInstruction(
          iop, "Nivra Hypervisor SPRs when MSR PR,HV=00 take Illegal interrupt ");
      return true;
    }
    return false;
  }
  if (!(m & MSR_HV) || (m & MSR_PR)) {
    interrupt_PrivilegedInstruction(iop);
    return true;
  }
  return false;
}

bool privileged_doorbell_fails(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t m = msr(T);
  if (m & MSR_PR) {
    interrupt_PrivilegedInstruction(iop);
    return true;
  }
  // The HFSCR bit matters only outside hypervisor state; with HV set and PR clear the instruction
  // passes regardless.
  if (!(m & MSR_HV) && !(T->_HFSCR.value & HFscr_bits[10])) {
    interrupt_HyperFacilityUnavailable(iop, 10, mnemonic(iop));
    return true;
  }
  return false;
}

bool ultravisor_privilege_fails(IOPDesc* iop) {
  uint64_t m = msr(iop->T);
  if ((m & (MSR_HV | MSR_S)) == (MSR_HV | MSR_S) && !(m & MSR_PR)) return false;
  interrupt_PrivilegedInstruction(iop);
  return true;
}

// Also reached when a transaction refused the message, so that instruction still completes and the
// PC moves on.
EXEStatus finish(IOPDesc* iop) {
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// Rings the doorbell of `kind` on thread t (instruction record of the target).
void ring(IOPDesc* sender, ThreadState* t, Kind kind) {
  // The interrupt is raised on the target's own instruction record, not the sender's. A thread
  // without one is passed over.
  IOPDesc* target = t->curinst;
  if (!target) return;
  switch (kind) {
    case Kind::H:
      // A doorbell already pending is left alone, so several sends before delivery collapse into
      // one.
      if (!SearchException(t, EXCPT_H_DBELL)) interrupt_H_DBELL(target);
      break;
    case Kind::P:
      if (!SearchException(t, EXCPT_P_DBELL)) {
        // The target shares the sender's partition: its DPDES is the sender's.
        ProcessorState* L = sender->T->lpar_PS ? sender->T->lpar_PS : sender->T->processor;
        uint64_t v = L ? L->_DPDES.value : 0;
        // The target's bit is added to those already set: thread 3 contributes 0x8.
        iSET_DPDES(sender, v | (1ull << t->thread_id_in_core));
        interrupt_P_DBELL(target);
      }
      break;
    case Kind::U:
      if (!SearchException(t, EXCPT_U_DBELL)) interrupt_U_DBELL(target);
      break;
  }
}

Kind kind_of(IOPDesc* iop) {
  if (is_insn(iop, "msgsndp") || is_insn(iop, "msgclrp")) return Kind::P;
  if (is_insn(iop, "msgsndu") || is_insn(iop, "msgclru")) return Kind::U;
  return Kind::H;
}

template <typename F>
void for_each_thread(GenericMachine* M, F f) {
  int n = processor_device_count(M);
  for (int i = 0; i < n; ++i) {
    ProcessorState* P = processor_device(M, i);
    if (!P || !P->smt_threads) continue;
    for (uint32_t j = 0; j < P->num_threads; ++j) f(&P->smt_threads[j]);
  }
}

}  // namespace

extern "C" {

// Compares the low 20 bits of PIR with those of RB. The first thread found wins, and the result is
// null if none has that tag.
ThreadState* get_targetThread(IOPDesc* iop) {
  uint64_t tag = rb_value(iop) & 0xFFFFF;
  ThreadState* found = nullptr;
  for_each_thread(iop->T->M, [&](ThreadState* t) {
    if (!found && (t->_PIR.value & 0xFFFFF) == tag) found = t;
  });
  return found;
}

void quendalor_nivra_send_message(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t rb = rb_value(iop);
  uint32_t type = message_type(rb), scope = message_scope(rb);
  Kind kind = kind_of(iop);
  ThreadState* target = nullptr;
  // The P kind picks threads by TIR near the sender, so it needs no target. The other kinds give
  // up here when the tag names no thread, even for a scope that would not use it.
  if (kind != Kind::P) {
    target = get_targetThread(iop);
    if (!target) {
      sim_do_warning(WARN_MINOR, "Target thread unavailable, msgsend failed (PROCIDTag = %d)",
                     (int)(rb & 0xFFFFF));
      return;
    }
  }
  ProcessorState* partner = nullptr;
  // In fused mode this is the processor joined to the target's. Otherwise it is the target's own,
  // which makes the partner clauses below add nothing.
  if (target)
    partner =
        (T->M && T->M->fused_mode) ? Fused_ProcessorState(target->processor) : target->processor;
  for_each_thread(T->M, [&](ThreadState* t) {
    bool selected;
    if (kind == Kind::P) {
      // The control bit widens the search from the sender's processor to the sender's lpar_PS
      // group.
      bool same = (T->_SIM_CTRL1.value & SIM_CTRL1_LPAR_DOORBELLS) ? t->lpar_PS == T->lpar_PS
                                                                   : t->processor == T->processor;
      selected = same && ((rb & 0x7F) == (COOKED_GET_TIR(t) & 0x7F));
    } else {
      switch (scope) {
        case 0:
          selected = (t->_PIR.value & 0xFFFFF) == (rb & 0xFFFFF);
          break;
        case 1:
          // Scope 1 takes the target's partition on its own processor, but all threads of a
          // distinct partner processor, without a partition test.
          selected = (t->lpar_PS == target->lpar_PS && t->processor == target->processor) ||
                     (partner && partner != target->processor && t->processor == partner);
          break;
        case 2:
          selected = t->processor == target->processor || (partner && t->processor == partner);
          break;
        // The remaining scope, 3, reaches every thread of the machine, the sender included.
        default:
          selected = true;
          break;
      }
    }
    if (!selected) return;
    // Checked for each selected thread, so a bad type can warn several times but rings nobody.
    if (type != DOORBELL_MESSAGE) {
      sim_do_warning(WARN_MINOR, "Illegal msgsnd message type: %d", (int)type);
      return;
    }
    ring(iop, t, kind);
  });
}

void quendalor_nivra_clear_message(IOPDesc* iop) {
  ThreadState* T = iop->T;
  uint64_t rb = rb_value(iop);
  if (message_type(rb) != DOORBELL_MESSAGE) {
    sim_do_warning(WARN_MINOR, "Illegal msgsnd message type.");
    return;
  }
  Kind kind = kind_of(iop);
  PowerPCExceptionType type = kind == Kind::H   ? EXCPT_H_DBELL
                              : kind == Kind::P ? EXCPT_P_DBELL
                                                : EXCPT_U_DBELL;
  PowerPCException* e = SearchException(T, type);
  // With nothing pending the instruction has no effect, and DPDES is left untouched too.
  if (!e) return;
  RemoveException(T, e);
  // Only the executing thread's bit is cleared; doorbells of its neighbours stay pending.
  if (kind == Kind::P) iSET_DPDES(iop, iGET_DPDES(iop) & ~(1ull << T->thread_id_in_core));
}

void do_send_message(IOPDesc* iop) { quendalor_nivra_send_message(iop); }
void do_clear_message(IOPDesc* iop) { quendalor_nivra_clear_message(iop); }

EXEStatus semantic_msgsnd(IOPDesc* iop) {
  // Tested before privilege here, so a set control bit wins over a privilege failure.
  // semantic_msgsndu checks in the opposite order.
  if (refused_by_sim_ctrl1(iop, "msgsnd")) return EXE_FAILURE;
  if (hypervisor_privilege_fails(iop)) return EXE_FAILURE;
  if (!refuse_in_transaction(iop)) do_send_message(iop);
  return finish(iop);
}

EXEStatus semantic_msgsndp(IOPDesc* iop) {
  if (privileged_doorbell_fails(iop)) return EXE_FAILURE;
  if (!refuse_in_transaction(iop)) do_send_message(iop);
  return finish(iop);
}

EXEStatus semantic_msgclrp(IOPDesc* iop) {
  if (privileged_doorbell_fails(iop)) return EXE_FAILURE;
  if (!refuse_in_transaction(iop)) do_clear_message(iop);
  return finish(iop);
}

EXEStatus semantic_msgsndu(IOPDesc* iop) {
  if (ultravisor_privilege_fails(iop)) return EXE_FAILURE;
  if (refused_by_sim_ctrl1(iop, "msgsndu")) return EXE_FAILURE;
  if (!refuse_in_transaction(iop)) do_send_message(iop);
  return finish(iop);
}

EXEStatus semantic_msgclru(IOPDesc* iop) {
  // Clearing has no _SIM_CTRL1 test: that bit blocks msgsnd and msgsndu only.
  if (ultravisor_privilege_fails(iop)) return EXE_FAILURE;
  if (!refuse_in_transaction(iop)) do_clear_message(iop);
  return finish(iop);
}

EXEStatus semantic_msgclr(IOPDesc* iop) {
  if (hypervisor_privilege_fails(iop)) return EXE_FAILURE;
  if (!refuse_in_transaction(iop)) do_clear_message(iop);
  return finish(iop);
}

}  // extern "C"

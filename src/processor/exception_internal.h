// Helpers shared by the exception and interrupt sources (not a public interface).
#pragma once

#include <cstdint>

#include "isa/instr_info.h"
#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "foundation/messages.h"
#include "foundation/spin_lock.h"
#include "processor/htm.h"
#include "memory/translate.h"
#include "memory/xlate_debug.h"
#include "processor/exception.h"
#include "processor/processor_env.h"
#include "processor/processor_internal.h"
#include "registers/reg_env.h"
#include "registers/registers.h"

namespace exc {

// MSR_SF, MSR_HV, MSR_EE, MSR_PR, MSR_ME, MSR_IP, MSR_LE and LPCR_HDICE come from
// processor_internal.h.

constexpr uint64_t LPCR_VPM0 = 0x8000000000000000ull;
constexpr uint64_t LPCR_VPM1 = 0x4000000000000000ull;
constexpr uint64_t LPCR_KBV = 0x1000000000000000ull;
constexpr uint64_t LPCR_ILE = 0x2000000;
constexpr uint64_t LPCR_HR = 0x100000;
constexpr uint64_t LPCR_MER = 0x800;
constexpr uint64_t LPCR_LPES = 0x8;
constexpr uint64_t LPCR_LPES1 = 0x4;

// Bits of the MSR kept in the saved SRR1 value.
constexpr uint64_t SRR1_KEEP = 0xFFFFFFFF8780FFFFull;
constexpr uint64_t SRR1_KEEP_S = 0xFFFFFFFF87C0FFFFull;

constexpr uint64_t ALL_ONES = ~0ull;

inline ProcessorState* proc(ThreadState* T) { return T ? T->processor : nullptr; }
inline bool po(ThreadState* T, uint32_t option) { return PO(proc(T), option); }
inline uint64_t msr(ThreadState* T) { return T->_MSR.value; }
inline bool hv_state(uint64_t m) { return (m & MSR_HV) && !(m & MSR_PR); }
inline bool smfctrl_enabled(ThreadState* T) {
  ProcessorState* P = proc(T);
  uint64_t v = P ? P->_SMFCTRL.value : 0;
  return (v & 0x8000000000000000ull) && (v & 3);
}
inline bool masked_pvr_is_4e0100(ThreadState* T) {
  ProcessorState* P = proc(T);
  ProcessorState* L = T->lpar_PS ? T->lpar_PS : P;
  return L && ((L->_PVR.value & ~0x10FFu) == 0x4E0100u);
}
inline bool parallel_mode(ThreadState* T) { return T && T->M && T->M->current_mode == MODE_PTURBO; }
inline const char* mnemonic(IOPDesc* iop) {
  return (iop && iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
}
inline bool is_insn(IOPDesc* iop, const char* name);
inline uint64_t inst_flags(IOPDesc* iop) {
  return (iop && iop->instinfo) ? iop->instinfo->inst_type_flags : 0;
}
inline bool os_handles_htm(ThreadState* T) { return T->M && T->M->mach_conf.htm_os_supports_tm; }
// The transactional protocol of instruction-caused builders: 1 when the
// transaction absorbed the exception and no record is to be made.
bool htm_absorbs(IOPDesc* iop, int type);
// The protocol of storage builders: tell the transaction, raise anyway.
void htm_notify(IOPDesc* iop, int type);

// Queue lock of the parallel translating mode (the thread's act_intq_lock).
struct QueueLock {
  ThreadState* T;
  bool held;
  explicit QueueLock(ThreadState* t) : T(t), held(false) {
    if (parallel_mode(T) && T->act_intq_lock) {
      pturbo_spin_lock(T->act_intq_lock);
      held = true;
    }
  }
  ~QueueLock() {
    if (held) pturbo_spin_unlock(T->act_intq_lock);
  }
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;
};

// A note in the thread's translation-debug record (only while it keeps one).
void xlate_note(ThreadState* T, uint32_t command, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The current processor cycle of a thread (0 without an event kernel).
uint64_t current_cycle(ThreadState* T);

// A raise-time builder's common steps: a fresh instruction record, fields, attach.
PowerPCException* new_insn(IOPDesc* iop, PowerPCExceptionType type, exception_subtype subtype);

}  // namespace exc

#include <cstring>
#include "registers/msr_bits.h"
inline bool exc::is_insn(IOPDesc* iop, const char* name) {
  return iop && iop->instinfo && iop->instinfo->name && strcmp(iop->instinfo->name, name) == 0;
}

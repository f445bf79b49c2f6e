// What the library reads of the executing instruction: its thread's processor
// options and its instruction-table entry.
#pragma once

#include "isa/instr_info.h"
#include "processor/iop_desc.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace fpi {

inline bool po_thread(const ThreadState* T, Processor_Option o) {
  return T && T->processor && T->processor->options[o] != 0;
}
inline bool po(const IOPDesc* iop, Processor_Option o) { return iop && po_thread(iop->T, o); }
inline uint64_t it_flags(const IOPDesc* iop) {
  return iop && iop->instinfo ? iop->instinfo->inst_type_flags : 0;
}
inline uint32_t at_flags(const IOPDesc* iop) {
  return iop && iop->instinfo ? iop->instinfo->addl_type_flags : 0;
}

}  // namespace fpi

void Update_FPR_Invalid_Map(IOPDesc* iop, uint32_t reg, uint64_t value);

namespace fpi {

// Update_FPR_Invalid_Map with its common case in line: the result of a
// record that produces no single-precision denormal leaves VSR reg marked as
// holding none; the others take the call, which looks at the value.
inline void update_fpr_invalid_map(IOPDesc* iop, uint32_t reg, uint64_t value) {
  if (!po(iop, PO_SUPPORTS_FP_SOFTPATCH) || reg >= 64) return;
  if (at_flags(iop) & AT_SPDEN_PRODUCER) return Update_FPR_Invalid_Map(iop, reg, value);
  iop->T->_FPR_INVALID_MAP.value |= 0x8000000000000000ull >> reg;
}

}  // namespace fpi

// FP_ENABLED_CHECK's common answer in line, for callers that run while no
// register has an enabled trigger: the check's reads of MSR, HFSCR and FSCR
// then fire nothing and are made straight.
#pragma once

#include <cstdint>

#include "fp/fp_env.h"
#include "machine/generic_machine.h"  // standalone_mode
#include "processor/exception.h"      // HFscr_bits, Fscr_bits
#include "processor/iop_desc.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"

namespace fpi {

// True when the check (and FP_INSTRUCTION_CHECK's soft-patch step) lets
// the instruction through having raised and done nothing: floating point is
// enabled in the MSR (msr, the thread's), and in the HFSCR and FSCR where
// they apply, and the record has no soft-patch routine to ask (or the
// machine runs a standalone program, where none is asked). False when the
// checks themselves must run (they may raise an interrupt or a soft patch).
inline bool fp_plainly_enabled(const IOPDesc* iop, uint64_t msr) {
  const ThreadState* t = iop->T;
  if (!(msr & MSR_FP)) return false;
  if (!((msr & MSR_HV) && !(msr & MSR_PR))) {
    if (HFscr_bits[0] && !(t->_HFSCR.value & HFscr_bits[0])) return false;
    if ((msr & MSR_PR) && Fscr_bits[0] && !(t->_FSCR.value & Fscr_bits[0])) return false;
  }
  return !(iop->instinfo && iop->instinfo->spatch_in_routine && !standalone_mode);
}

}  // namespace fpi

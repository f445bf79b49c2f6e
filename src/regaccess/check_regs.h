// The registers the availability checks (FP, VMX, VSX) read: straight while no
// register has an enabled trigger (none can fire), else through their
// accessors, each as often as the check reads it.
#pragma once

#include <cstdint>

#include "processor/iop_desc.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/registers.h"

namespace regaccess {

template <bool Straight>
struct Check_Regs {
  IOPDesc* iop;
  uint64_t msr() const { return Straight ? iop->T->_MSR.value : iGET_MSR(iop); }
  uint64_t hfscr() const { return Straight ? iop->T->_HFSCR.value : iGET_HFSCR(iop); }
  uint64_t fscr() const { return Straight ? iop->T->_FSCR.value : iGET_FSCR(iop); }
  uint64_t pcr() const { return Straight ? iop->T->lpar_PS->_PCR.value : iGET_PCR_local(iop); }
};

}  // namespace regaccess

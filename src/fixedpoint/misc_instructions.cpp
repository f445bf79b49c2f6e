/* Small instructions of no larger family: msgsync, and the routines of
 * instructions this processor does not provide, kept reachable under their
 * exported names (the instruction table of this processor names none of
 * them). */
#include "processor/iop_desc.h"
#include "fixedpoint/fx_frame.h"
#include "processor/exception.h"

using namespace fx;

extern "C" EXEStatus semantic_msgsync(IOPDesc* iop) {
  /* Hypervisor privilege; problem state takes the privileged-instruction
     interrupt. Messages are delivered at once, so there is nothing to wait for. */
  if (!Check_HV_Privileged(iop)) return EXE_FAILURE;
  return done(iop);
}

extern "C" EXEStatus semantic_makeitso(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  return done(iop);
}

/* Instructions of other processors: illegal, or a stop under the processor
   option that stops on illegal instructions. */
#define UNPROVIDED(NAME, REASON)                       \
  extern "C" EXEStatus semantic_##NAME(IOPDesc* iop) { \
    return Unsupported_Instruction(iop, REASON);       \
  }
UNPROVIDED(emask, "emask")
UNPROVIDED(emask_mv, "emask_mv")
UNPROVIDED(emasksave, "emasksave")
UNPROVIDED(emaskres, "emaskres")
UNPROVIDED(ldawx_dot, "ldawx_dot")
UNPROVIDED(wchkall, "wchkall")
UNPROVIDED(wclr, "wclr")
UNPROVIDED(stmprofile, "stmprofile")
#undef UNPROVIDED

/* Always illegal, with no stop variant. */
#define AS_DISABLED(NAME)                              \
  extern "C" EXEStatus semantic_##NAME(IOPDesc* iop) { \
    interrupt_IllegalInstruction(iop, "AS_disabled");  \
    return EXE_FAILURE;                                \
  }
AS_DISABLED(waitasec)
AS_DISABLED(pbt)
AS_DISABLED(pbt_dot)
#undef AS_DISABLED

// The register accessor families that processor control provides: the time
// base registers (TB, TBL, TBU, VTB, HDEC), DEC, PURR, SPURR, TFMR, TSRL, CTRL
// and the writes of PVR and the simulator-control registers.  The shapes are
// those of the register model's generated families.
#pragma once

#include "registers/registers.h"

#define QPROC_TIME(N, B) \
  QREG_DECL_RAWGET(N, B) QREG_DECL_RAWSET(N, B) QREG_DECL_CGET(N, B) QREG_DECL_CSET(N, B)
// clang-format off
QPROC_TIME(TB, 64)
QPROC_TIME(TBL, 32)
QPROC_TIME(TBU, 32)
QPROC_TIME(VTB, 64)
QPROC_TIME(HDEC, 64)
QREG_DECL_ISET(TB, 64)
QREG_DECL_ISET(TBL, 32)
QREG_DECL_ISET(TBU, 32)
QREG_DECL_ISET(HDEC, 64)
// clang-format on
#undef QPROC_TIME

// clang-format off
QREG_DECL_FAMILY_STD(DEC, 64)
QREG_DECL_FAMILY_STD(PURR, 64)
QREG_DECL_FAMILY_STD(SPURR, 64)
QREG_DECL_FAMILY_STD(TFMR, 64)

QREG_DECL_CGET(TSRL, 64)
QREG_DECL_CSET(TSRL, 64)
QREG_DECL_IGET(TSRL, 64)
QREG_DECL_ISET(TSRL, 64)
QREG_DECL_CGET(CTRL, 32)
QREG_DECL_CSET(CTRL, 32)
QREG_DECL_IGET(CTRL, 32)
QREG_DECL_ISET(CTRL, 32)

QREG_DECL_RAWSET(PVR, 32)
QREG_DECL_CSET(PVR, 32)
// clang-format on

extern "C" void tCOOKED_SET_SIM_CTRL(ThreadState* T, uint64_t value,
                                     Register_Access_Reason reason = RAR_NONE);
extern "C" void tFORCE_SIM_CTRL(ThreadState* T, uint64_t value,
                                Register_Access_Reason reason = RAR_NONE);
extern "C" void tCOOKED_SET_SIM_CTRL1(ThreadState* T, uint64_t value,
                                      Register_Access_Reason reason = RAR_NONE);
extern "C" void tFORCE_SIM_CTRL1(ThreadState* T, uint64_t value,
                                 Register_Access_Reason reason = RAR_NONE);

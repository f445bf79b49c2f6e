// Moves between general-purpose and vector-scalar registers. For a VSR that
// is an FPR (0-31) the ISA 2.07 moves need the floating-point facility and
// the ISA 3.0 moves the VSX facility; for a VR (32-63) every move needs the
// vector facility. None of them touches the FPSCR.
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"  // Check_PCR_V206, SET_GPR
#include "fp/fp_frame.h"           // FP_ENABLED_CHECK
#include "processor/exception.h"   // Check_PCR_V207
#include "registers/registers.h"
#include "vector/vmx_frame.h"  // VMX_Available_Check
#include "vector/vsx_frame.h"

namespace {

// XT (XS of the moves from a VSR), RA and RB of the XX1 form.
using XX1Form = OperandsOf<II_mtvsrdd>;  // t, ra, rb
inline uint32_t field_ra(const IOPDesc* iop) { return XX1Form{iop->instbody}.ra(); }
inline uint32_t field_rb(const IOPDesc* iop) { return XX1Form{iop->instbody}.rb(); }
inline bool names_vr(const IOPDesc* iop) { return XX1Form{iop->instbody}.t() >= 32; }

// Gate, PCR_VSX test, then the facility check the register field selects.
// `isa300`: the moves of ISA 3.0 (VSX check for an FPR half).
bool move_allowed(IOPDesc* iop, bool isa300) {
  if (!(isa300 ? Check_PCR_V207(iop) : Check_PCR_V206(iop))) return false;
  if (!VSX_PCR_VSX_Check(iop)) return false;
  if (names_vr(iop)) return VMX_Available_Check(iop) != 0;
  return (isa300 ? VSX_Available_Check(iop) : FP_ENABLED_CHECK(iop)) != 0;
}

inline EXEStatus done(IOPDesc* iop) {
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

extern "C" {

EXEStatus semantic_mfvsrd(IOPDesc* iop) {
  if (!move_allowed(iop, false)) return EXE_FAILURE;
  SET_GPR(iop, (int)field_ra(iop), vmx_dw(GET_VSR_XT(iop), 0));
  return done(iop);
}

EXEStatus semantic_mfvsrwz(IOPDesc* iop) {
  if (!move_allowed(iop, false)) return EXE_FAILURE;
  SET_GPR(iop, (int)field_ra(iop), vmx_dw(GET_VSR_XT(iop), 0) & 0xFFFFFFFFull);
  return done(iop);
}

EXEStatus semantic_mtvsrd(IOPDesc* iop) {
  if (!move_allowed(iop, false)) return EXE_FAILURE;
  uint64_t v = iGET_GPR(iop, (int)field_ra(iop));
  SET_VSR_XT(iop, 0, v);
  return done(iop);
}

EXEStatus semantic_mtvsrwa(IOPDesc* iop) {
  if (!move_allowed(iop, false)) return EXE_FAILURE;
  int ra = (int)field_ra(iop);
  // The sign and the value are two reads of the register (two trigger hits).
  bool negative = (iGET_GPR(iop, ra) & 0x80000000ull) != 0;
  uint64_t low = iGET_GPR(iop, ra) & 0xFFFFFFFFull;
  SET_VSR_XT(iop, 0, negative ? (low | 0xFFFFFFFF00000000ull) : low);
  return done(iop);
}

EXEStatus semantic_mtvsrwz(IOPDesc* iop) {
  if (!move_allowed(iop, false)) return EXE_FAILURE;
  SET_VSR_XT(iop, 0, iGET_GPR(iop, (int)field_ra(iop)) & 0xFFFFFFFFull);
  return done(iop);
}

EXEStatus semantic_mfvsrld(IOPDesc* iop) {
  if (!move_allowed(iop, true)) return EXE_FAILURE;
  SET_GPR(iop, (int)field_ra(iop), vmx_dw(GET_VSR_XT(iop), 1));
  return done(iop);
}

EXEStatus semantic_mtvsrdd(IOPDesc* iop) {
  if (!move_allowed(iop, true)) return EXE_FAILURE;
  uint32_t ra = field_ra(iop);
  uint64_t dw0 = ra ? iGET_GPR(iop, (int)ra) : 0;
  uint64_t dw1 = iGET_GPR(iop, (int)field_rb(iop));
  SET_VSR_XT(iop, dw1, dw0);
  return done(iop);
}

EXEStatus semantic_mtvsrws(IOPDesc* iop) {
  if (!move_allowed(iop, true)) return EXE_FAILURE;
  uint64_t w = iGET_GPR(iop, (int)field_ra(iop)) & 0xFFFFFFFFull;
  uint64_t dw = (w << 32) | w;
  SET_VSR_XT(iop, dw, dw);
  return done(iop);
}

}  // extern "C"

// Move, sign and select instructions: fmr, fneg, fabs, fnabs, fcpsgn, fsel,
// the word merges fmrgew and fmrgow, and the GPR/FPR moves. They do no
// arithmetic; the target takes the source's representation tag, and fsel
// also the selected source's soft-patch flag.
#include "processor/iop_desc.h"
#include "fixedpoint/semantics.h"  // core_mffgpr, core_mftgpr
#include "fp/fp160.h"
#include "fp/fp_env.h"
#include "fp/fp_frame.h"
#include "fp/fp_internal.h"
#include "processor/exception.h"
#include "processor/thread_state.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

using namespace fpi;

namespace {

// Each instruction passes through a core routine that checks availability, computes a 64-bit
// pattern and stores it with FP_Set_FPR, then returns nonzero on success. run turns that answer
// into an EXEStatus and sets the next PC only on success, so an instruction that failed its checks
// does not advance. Option gates, where an instruction has one, come before the core. The word
// merges take a separate path: merge_words does its own checks, writes the whole vector-scalar
// register directly and sets the next PC itself.
constexpr uint64_t kSign = 0x8000000000000000ull;
constexpr uint64_t kPCR_206 = 0x4;
constexpr uint64_t kPCR_VSX = 0x4000000000000000ull;

enum class SignOp { Move, Negate, Abs, NegAbs };

// Works on the raw bits, so zeros, infinities and NaNs are treated like any other value and a NaN
// keeps its payload. CR1 is written only when Rc is set, which lets the plain and dot routines
// share one core.
int sign_move(IOPDesc* iop, SignOp op) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint32_t frb = FP_FRB(iop), frt = FP_FRT(iop);
  uint64_t v = FP_Get_FPR(iop, frb);
  switch (op) {
    case SignOp::Move:
      break;
    case SignOp::Negate:
      // Only the top bit changes: 0x3FF0000000000000 (1.0) becomes 0xBFF0000000000000 (-1.0), and
      // a zero changes sign too.
      v ^= kSign;
      break;
    case SignOp::Abs:
      v &= ~kSign;
      break;
    case SignOp::NegAbs:
      v |= kSign;
      break;
  }
  FP_Set_FPR(iop, frt, v);
  if (FP_Rc(iop)) Set_CR1_From_FPSCR(iop);
  representation_e tag = FP_Get_Representation(iop, frb);
  FP_Set_Representation(iop, frt, tag);
  FP_Check_Representation(iop, tag);
  return 1;
}

EXEStatus run(IOPDesc* iop, int (*core)(IOPDesc*)) {
  if (!core(iop)) return EXE_FAILURE;
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// Register 0 maps to the most significant bit, so register 3 gives 0x1000000000000000. n must stay
// below 64, since a wider shift is undefined.
uint64_t map_bit(uint32_t n) { return 0x8000000000000000ull >> n; }

bool problem_state(IOPDesc* iop) { return (iGET_MSR(iop) & MSR_PR) != 0; }

// With a = 0x1111111122222222 and b = 0x3333333344444444, even gives 0x1111111133333333 and odd
// gives 0x2222222244444444. Both sources are read before the target is written, so frt may equal
// fra or frb.
EXEStatus merge_words(IOPDesc* iop, bool even) {
  uint32_t fra = FP_FRA(iop), frb = FP_FRB(iop), frt = FP_FRT(iop);
  uint64_t a = FP_Get_FPR(iop, fra);
  uint64_t b = FP_Get_FPR(iop, frb);
  // The PCR tests apply in problem state only, so privileged code can still run the merge with
  // these bits set. They precede FP_ENABLED_CHECK, so a disabled instruction is reported as
  // illegal before that check is made.
  if (problem_state(iop) && problem_state(iop)) {
    if (iGET_PCR_local(iop) & kPCR_206) {
      interrupt_IllegalInstruction(iop, "2.0.6  is disabled");
      return EXE_FAILURE;
    }
  }
  if (problem_state(iop) && !po(iop, PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS) &&
      problem_state(iop) && (iGET_PCR_local(iop) & kPCR_VSX)) {
    interrupt_IllegalInstruction(iop, "VSX disabled by PCR bit in user mode");
    return EXE_FAILURE;
  }
  if (!FP_ENABLED_CHECK(iop)) return EXE_FAILURE;
  // One flag decides both the caching here and the write-back below, so the FPSCR is not restored
  // from a cache this call did not fill.
  bool cached = (it_flags(iop) & IT_FLOAT) && !(it_flags(iop) & IT_NO_FPSCR);
  if (cached) VSX_Cache_FPSCR(iop);
  // The two words fill the register's first doubleword, a's word first; the
  // second doubleword is zero.
  VRegValue r;
  uint64_t wa = even ? (a >> 32) : (a & 0xFFFFFFFFull);
  uint64_t wb = even ? (b >> 32) : (b & 0xFFFFFFFFull);
  r.q_uval64[1] = (wa << 32) | wb;
  r.q_uval64[0] = 0;
  ThreadState* T = iop->T;
  // Storing the full register, instead of going through FP_Set_FPR, is what puts the zero into the
  // second doubleword. The access state must then be updated by hand, and a blank entry stays
  // blank.
  T->xx_vsxr[frt].value = r;
  if (T->_fpr_access[frt] != AC_BLANK) T->_fpr_access[frt] = AC_FP;
  Update_FPR_Invalid_Map(iop, frt, r.q_uval64[0]);
  if (cached) {
    SET_FPSCR_FROM_CACHE(iop);
    Update_FPSCR_Summary_Bits(iop);
    (void)FP_EXCEPTION_CHECK(iop, 0);
  }
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Register moves and sign changes (one routine serves both forms: it tests Rc).

extern "C" int core_fmr(IOPDesc* iop) { return sign_move(iop, SignOp::Move); }
extern "C" int core_fneg(IOPDesc* iop) { return sign_move(iop, SignOp::Negate); }
extern "C" int core_fabs(IOPDesc* iop) { return sign_move(iop, SignOp::Abs); }
extern "C" int core_fnabs(IOPDesc* iop) { return sign_move(iop, SignOp::NegAbs); }

extern "C" EXEStatus semantic_fmr(IOPDesc* iop) { return run(iop, core_fmr); }
extern "C" EXEStatus semantic_fmr_dot(IOPDesc* iop) { return run(iop, core_fmr); }
extern "C" EXEStatus semantic_fneg(IOPDesc* iop) { return run(iop, core_fneg); }
extern "C" EXEStatus semantic_fneg_dot(IOPDesc* iop) { return run(iop, core_fneg); }
extern "C" EXEStatus semantic_fabs(IOPDesc* iop) { return run(iop, core_fabs); }
extern "C" EXEStatus semantic_fabs_dot(IOPDesc* iop) { return run(iop, core_fabs); }
extern "C" EXEStatus semantic_fnabs(IOPDesc* iop) { return run(iop, core_fnabs); }
extern "C" EXEStatus semantic_fnabs_dot(IOPDesc* iop) { return run(iop, core_fnabs); }

// ---------------------------------------------------------------------------
// Copy sign.

extern "C" int core_fcpsgn(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint32_t frb = FP_FRB(iop), frt = FP_FRT(iop);
  uint64_t a = FP_Get_FPR(iop, FP_FRA(iop));
  uint64_t b = FP_Get_FPR(iop, frb);
  // The masks leave no bit in common, so the addition cannot carry and acts as an OR. With a =
  // -2.0 and b = 1.0 the sum is 0x8000000000000000 + 0x3FF0000000000000, which is -1.0.
  uint64_t v = (a & kSign) + (b & ~kSign);
  FP_Set_FPR(iop, frt, v);
  // FRB supplies the exponent and fraction, so its tag is the one that describes the result; FRA
  // gives only a sign.
  representation_e tag = FP_Get_Representation(iop, frb);
  FP_Set_Representation(iop, frt, tag);
  FP_Check_Representation(iop, tag);
  return 1;
}

// core_fcpsgn does not test Rc, so the dot form needs this wrapper. CR1 is left alone when the
// core fails.
extern "C" int core_fcpsgn_dot(IOPDesc* iop) {
  if (!core_fcpsgn(iop)) return 0;
  Set_CR1_From_FPSCR(iop);
  return 1;
}

extern "C" EXEStatus semantic_fcpsgn(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_POWERPC_V202, "fcpsgn")) return EXE_FAILURE;
  return run(iop, core_fcpsgn);
}

extern "C" EXEStatus semantic_fcpsgn_dot(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_POWERPC_V202, "fcpsgn.")) return EXE_FAILURE;
  return run(iop, core_fcpsgn_dot);
}

// ---------------------------------------------------------------------------
// Select.

extern "C" int core_fsel(IOPDesc* iop) {
  // This test sits in the core, so it also covers callers that reach core_fsel without the option
  // gate of the semantic routines.
  if (!po(iop, PO_OPTIONAL_FLOATING_POINT_SUPPORTED)) {
    interrupt_IllegalInstruction(iop, "unsupported fsel");
    return 0;
  }
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint32_t fra = FP_FRA(iop), frb = FP_FRB(iop), frc = FP_FRC(iop), frt = FP_FRT(iop);
  uint64_t a = FP_Get_FPR(iop, fra);
  uint64_t b = FP_Get_FPR(iop, frb);
  uint64_t c = FP_Get_FPR(iop, frc);
  FP160 av;
  FP160_ConvertFromDP(&av, &a, "fsel::op_A");
  uint32_t chosen = frc;
  // FRC is chosen for values at or above zero. The zero test comes first so that -0.0 also picks
  // FRC despite its sign bit; -1.0 and a NaN of either sign pick FRB.
  if (!is_zero(&av) && (is_nan(&av) || av.sign)) chosen = frb;
  // If frb and frc name the same register, b and c hold the same value, so comparing register
  // numbers still gives the right operand.
  uint64_t v = chosen == frb ? b : c;
  Reg64& map = iop->T->_FPR_INVALID_MAP;
  // The map bit and the tag are saved before the target is written, because frt may be the chosen
  // register and the write could then replace the state being copied.
  uint64_t remembered = map.value & map_bit(chosen);
  representation_e tag = FP_Get_Representation(iop, chosen);
  FP_Set_FPR(iop, frt, v);
  FP_Set_Representation(iop, frt, tag);
  FP_Check_Representation(iop, tag);
  if (FP_Rc(iop)) Set_CR1_From_FPSCR(iop);
  // Done after the register write so that the source's saved bit has the last word. map is a
  // reference, so the other registers' bits are taken as they stand now.
  map.value = remembered ? (map.value | map_bit(frt)) : (map.value & ~map_bit(frt));
  // FP_Finish supplies the core's answer, so a zero from it makes run report failure and leave the
  // next PC unset.
  return FP_Finish(iop);
}

extern "C" EXEStatus semantic_fsel(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, "fsel")) return EXE_FAILURE;
  return run(iop, core_fsel);
}

extern "C" EXEStatus semantic_fsel_dot(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_FP_GRAPHICS_INSTRUCTIONS_SUPPORTED, "fsel.")) return EXE_FAILURE;
  return run(iop, core_fsel);
}

// ---------------------------------------------------------------------------
// Word merges.

extern "C" EXEStatus semantic_fmrgew(IOPDesc* iop) { return merge_words(iop, true); }
extern "C" EXEStatus semantic_fmrgow(IOPDesc* iop) { return merge_words(iop, false); }

// ---------------------------------------------------------------------------
// Moves between a GPR and an FPR (no instruction word reaches them).

extern "C" EXEStatus semantic_mffgpr(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_POWERPC_V202, "mffgpr")) return EXE_FAILURE;
  return run(iop, core_mffgpr);
}

extern "C" EXEStatus semantic_mftgpr(IOPDesc* iop) {
  if (!FP_Option_Gate(iop, PO_POWERPC_V202, "mftgpr")) return EXE_FAILURE;
  return run(iop, core_mftgpr);
}

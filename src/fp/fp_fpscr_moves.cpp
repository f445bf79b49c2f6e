// FPSCR moves: mffs and its version 3.0 relatives (mffsce, mffscdrn,
// mffscdrni, mffscrn, mffscrni, mffsl), mcrfs, mtfsfi, mtfsf, mtfsb0 and
// mtfsb1. Each starts with FP_INSTRUCTION_CHECK and ends with CR1 (record
// forms), the FPSCR summary and the enabled-exception check.
#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "fp/fp_frame.h"
#include "processor/exception.h"
#include "registers/registers.h"
#include "registers/msr_bits.h"

namespace {

constexpr uint64_t kPCR_207 = 0x8;
constexpr uint64_t kDRN = 0x0000000700000000ull;
constexpr uint64_t kControlAndDRN = 0x00000007000000FFull;
// DRN, the low control byte, and 0x7F000, which covers FR, FI and FPRF. The sticky exception bits
// are left out of what mffsl returns.
constexpr uint64_t kLightweight = 0x000000070007F0FFull;
constexpr uint32_t kEnablePairs[5] = {FPS_VX | FPS_VE, FPS_OX | FPS_OE, FPS_UX | FPS_UE,
                                      FPS_ZX | FPS_ZE, FPS_XX | FPS_XE};

// Use only after FP_INSTRUCTION_CHECK, which empties fpscr_set_stickies and derives the mask from
// the instruction's table entry; bits recorded earlier would be lost.
void record(IOPDesc* iop, uint64_t bits) {
  iop->fpscr_set_stickies |= bits & iop->fpscr_stickies_mask;
}

// VX from the invalid-operation causes, then FEX from the enable pairs, each
// written and, when set, recorded.
void recompute_vx_fex(IOPDesc* iop) {
  uint64_t f = iGET_FPSCR(iop);
  if (f & FPS_ANY_VX) {
    f |= FPS_VX;
    record(iop, FPS_VX);
  } else {
    // Widening before the complement keeps bits 32 and up set in the mask, so DRN survives.
    f &= ~(uint64_t)FPS_VX;
  }
  // VX must be stored before the pairs are tested, because the first pair is VX with VE: a cause
  // bit gives VX, and VX under VE then gives FEX.
  iSET_FPSCR(iop, f);
  f = iGET_FPSCR(iop);
  bool fex = false;
  for (uint32_t p : kEnablePairs) fex = fex || (f & p) == p;
  if (fex) {
    f |= FPS_FEX;
    record(iop, FPS_FEX);
  } else {
    f &= ~(uint64_t)FPS_FEX;
  }
  iSET_FPSCR(iop, f);
}

// The common end: CR1 when asked, summary bits, enabled-exception check.
int finish(IOPDesc* iop, bool copy_cr1) {
  // CR1 is copied before FP_Finish, so a record form that ends in the enabled-exception interrupt
  // has already changed CR1.
  if (copy_cr1) Set_CR1_From_FPSCR(iop);
  return FP_Finish(iop);
}

// A core's 0 means either a failed check at the start or an enabled exception at the end. In the
// second case the instruction's register writes stand, but the PC is not stepped.
EXEStatus run(IOPDesc* iop, int (*core)(IOPDesc*)) {
  if (!core(iop)) return EXE_FAILURE;
  iSET_NEXT_PC(iop);
  return EXE_SUCCESS;
}

// The version 3.0 forms behave as mffs in problem state under PCR bit 0x8.
bool compat_207(IOPDesc* iop) {
  return (iGET_MSR(iop) & MSR_PR) && (iGET_PCR_local(iop) & kPCR_207);
}

// Shared head of the mffsc* forms: FRT := the control byte and DRN; returns the FPSCR.
uint64_t copy_controls(IOPDesc* iop) {
  // Returns the whole FPSCR as it was, not the masked copy given to FRT. A caller that needs FRB
  // must read it first, since FRT may be the same register.
  uint64_t v = iGET_FPSCR(iop);
  FP_Set_FPR(iop, FP_FRT(iop), v & kControlAndDRN);
  return v;
}

}  // namespace

extern "C" int core_mffs(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  FP_Set_FPR(iop, FP_FRT(iop), iGET_FPSCR(iop));
  return finish(iop, FP_Rc(iop));
}

extern "C" int core_mcrfs(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  // Indexed by the FPSCR field that is copied to CR; each entry holds the exception bits of that
  // field, which the copy clears. Field 0 clears FX and OX (0x90000000) but not FEX and VX, which
  // recompute_vx_fex derives again. Fields 4, 6 and 7 clear nothing.
  static constexpr uint64_t kCleared[8] = {0x90000000, 0x0F000000, 0x00F00000, 0x00080000,
                                           0,          0x00000700, 0,          0};
  uint32_t w = FP_Word(iop);
  uint32_t bfa = OperandsOf<II_mcrfs>{w}.bfa();
  uint64_t v = iGET_FPSCR(iop);
  SET_CR_Field(iop, (int)FP_BF(iop), (uint32_t)((v >> (28 - 4 * bfa)) & 0xF));
  v &= ~kCleared[bfa];
  iSET_FPSCR(iop, v);
  recompute_vx_fex(iop);
  return finish(iop, false);
}

extern "C" int core_mtfsfi(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  OperandsOf<II_mtfsfi> o{FP_Word(iop)};
  // Field 7 with W clear gives shift 0, field 0 gives 28, and field 7 with W set gives 32, where
  // DRN lies. Shifts reach 60, hence the 64-bit operands below.
  uint32_t shift = 4 * (7 - o.bf()) + (o.w() ? 32 : 0);
  FPSCR_SetMasked(iop, (uint64_t)o.u() << shift, 0xFull << shift);
  return finish(iop, FP_Rc(iop));
}

extern "C" int core_mtfsf(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  OperandsOf<II_mtfsf> o{FP_Word(iop)};
  uint64_t mask = 0;
  if (o.L()) {
    mask = ~0ull;
  } else {
    uint32_t flm = o.flm();
    // The leftmost FLM bit selects the top nibble: FLM 0x81 gives the mask 0xF000000F, which W
    // then moves to the high word.
    for (uint32_t i = 0; i < 8; i++)
      if (flm & (0x80u >> i)) mask |= 0xF0000000ull >> (4 * i);
    if (o.w()) mask <<= 32;
  }
  uint64_t b = FP_Get_FPR(iop, o.frb());
  FPSCR_SetMasked(iop, b, mask);
  return finish(iop, FP_Rc(iop));
}

extern "C" int core_mtfsb0(IOPDesc* iop) {
  uint64_t v = iGET_FPSCR(iop);
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint32_t bt = OperandsOf<II_mtfsb0>{FP_Word(iop)}.bt();
  // Bits 1 and 2 are FEX and VX, which follow from other bits and cannot be written directly. The
  // instruction still finishes, with CR1 when Rc is set.
  if (bt != 1 && bt != 2) {
    iSET_FPSCR(iop, v & ~(uint64_t)FPS_BIT_MASK(bt));
    recompute_vx_fex(iop);
  }
  return finish(iop, FP_Rc(iop));
}

extern "C" int core_mtfsb1(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint32_t bt = OperandsOf<II_mtfsb0>{FP_Word(iop)}.bt();
  if (bt != 1 && bt != 2) {
    uint64_t bit = FPS_BIT_MASK(bt);
    // FX is raised only when an exception bit goes from 0 to 1, so this test must come before the
    // bit itself is stored.
    if ((bit & FPS_EXCEPTIONS) && !(iGET_FPSCR(iop) & bit)) {
      iSET_FPSCR(iop, iGET_FPSCR(iop) | FPS_FX);
      record(iop, FPS_FX);
    }
    if (bit & FPSCR_STICKY) record(iop, bit);
    iSET_FPSCR(iop, iGET_FPSCR(iop) | bit);
    record(iop, bit);
    recompute_vx_fex(iop);
  }
  return finish(iop, FP_Rc(iop));
}

extern "C" int core_mffsce(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint64_t v = iGET_FPSCR(iop);
  FP_Set_FPR(iop, FP_FRT(iop), v);
  // Clears the five enables (0xF8) together with FEX (0x40000000): with no enable left, no pair
  // can hold. FRT has already received the old enables.
  iSET_FPSCR(iop, iGET_FPSCR(iop) & ~0x400000F8ull);
  return finish(iop, false);
}

extern "C" int core_mffscdrn(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  // FRB is read before copy_controls writes FRT; with FRT equal to FRB the new DRN would otherwise
  // come from the old FPSCR.
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  uint64_t v = copy_controls(iop);
  iSET_FPSCR(iop, (v & ~kDRN) | (b & kDRN));
  return finish(iop, false);
}

extern "C" int core_mffscdrni(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint64_t v = copy_controls(iop);
  // The immediate is not masked, so it must fit DRN's three bits; 5 becomes 0x500000000.
  iSET_FPSCR(iop, (v & ~kDRN) | ((uint64_t)OperandsOf<II_mffscdrni>{FP_Word(iop)}.drm() << 32));
  return finish(iop, false);
}

extern "C" int core_mffscrn(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint64_t b = FP_Get_FPR(iop, FP_FRB(iop));
  copy_controls(iop);
  iSET_FPSCR(iop, (iGET_FPSCR(iop) & ~3ull) | (b & 3));
  return finish(iop, false);
}

extern "C" int core_mffscrni(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  uint64_t v = copy_controls(iop);
  iSET_FPSCR(iop, (v & ~3ull) | OperandsOf<II_mffscrni>{FP_Word(iop)}.rm());
  return finish(iop, false);
}

extern "C" int core_mffsl(IOPDesc* iop) {
  if (!FP_INSTRUCTION_CHECK(iop)) return 0;
  FP_Set_FPR(iop, FP_FRT(iop), iGET_FPSCR(iop) & kLightweight);
  return finish(iop, false);
}

// Plain and record forms share one core, which reads Rc from the instruction word.
extern "C" EXEStatus semantic_mffs(IOPDesc* iop) { return run(iop, core_mffs); }
extern "C" EXEStatus semantic_mffs_dot(IOPDesc* iop) { return run(iop, core_mffs); }
extern "C" EXEStatus semantic_mcrfs(IOPDesc* iop) { return run(iop, core_mcrfs); }
extern "C" EXEStatus semantic_mtfsfi(IOPDesc* iop) { return run(iop, core_mtfsfi); }
extern "C" EXEStatus semantic_mtfsfi_dot(IOPDesc* iop) { return run(iop, core_mtfsfi); }
extern "C" EXEStatus semantic_mtfsf(IOPDesc* iop) { return run(iop, core_mtfsf); }
extern "C" EXEStatus semantic_mtfsf_dot(IOPDesc* iop) { return run(iop, core_mtfsf); }
extern "C" EXEStatus semantic_mtfsb0(IOPDesc* iop) { return run(iop, core_mtfsb0); }
extern "C" EXEStatus semantic_mtfsb0_dot(IOPDesc* iop) { return run(iop, core_mtfsb0); }
extern "C" EXEStatus semantic_mtfsb1(IOPDesc* iop) { return run(iop, core_mtfsb1); }
extern "C" EXEStatus semantic_mtfsb1_dot(IOPDesc* iop) { return run(iop, core_mtfsb1); }

// The choice is made at each execution. Under compat_207 core_mffs runs instead, so FRT gets the
// full FPSCR and the control fields keep their values.
#define FP_V300_FPSCR_MOVE(mn)                                \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {          \
    return run(iop, compat_207(iop) ? core_mffs : core_##mn); \
  }
FP_V300_FPSCR_MOVE(mffsce)
FP_V300_FPSCR_MOVE(mffscdrn)
FP_V300_FPSCR_MOVE(mffscdrni)
FP_V300_FPSCR_MOVE(mffscrn)
FP_V300_FPSCR_MOVE(mffscrni)
FP_V300_FPSCR_MOVE(mffsl)

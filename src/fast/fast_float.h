// Fast mode's floating-point handler families. Loads and stores are done
// as the interpreter does them: the FPR is doubleword 0 of its VSR with
// doubleword 1 cleared, its access kind noted and (but for the word loads)
// its representation set; singles widen on load and round by FPSCR[RN] on
// store. Register words run through the interpreter's own routine on the
// thread's record (fast_fp.cpp).
#pragma once

#include "fast/fast_internal.h"
#include "fast/fast_memory.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"

namespace fast {

template <class R>
FAST_INLINE void Fp_Touch(R& r, unsigned f) {
  if (r.T->_fpr_access[f] != AC_BLANK) r.T->_fpr_access[f] = AC_FP;
}
template <class R>
FAST_INLINE void Fp_Set(R& r, unsigned f, uint64_t dw) {
  r.T->xx_vsxr[f].value.q_uval64[1] = dw;
  r.T->xx_vsxr[f].value.q_uval64[0] = 0;
  Fp_Touch(r, f);
}

// lfd, lfs and their update and indexed forms.
template <class R, int I, bool SINGLE, Access ACCESS>
FAST_INLINE Flow Fp_Load(R& r, Inst w) {
  constexpr bool UPDATE = ACCESS == ACCESS_UPDATE;
  if (!r.set.fp_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  if (UPDATE && o.ra() == 0) return FLOW_LEAVE;
  const uint64_t ea = Effective_Address<UPDATE>(r, o);
  uint64_t dw;
  if constexpr (SINGLE) {
    uint8_t* h = r.Load_Host(ea, 4);
    if (!h) return FLOW_LEAVE;
    dw = load_single_float(0, host_memory::load<uint32_t>(h, R::BE));
  } else {
    uint8_t* h = r.Load_Host(ea, 8);
    if (!h) return FLOW_LEAVE;
    dw = host_memory::load<uint64_t>(h, R::BE);
  }
  const unsigned frt = o.frt();
  Fp_Set(r, frt, dw);
  r.T->xx_vsxr[frt].representation = SINGLE ? ER_single_float : ER_double_float;
  if (UPDATE) r.Gpr(o.ra()) = ea;
  return FLOW_NEXT;
}

// stfd, stfs and their update and indexed forms.
template <class R, int I, bool SINGLE, Access ACCESS>
FAST_INLINE Flow Fp_Store(R& r, Inst w) {
  constexpr bool UPDATE = ACCESS == ACCESS_UPDATE;
  if (!r.set.fp_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  if (UPDATE && o.ra() == 0) return FLOW_LEAVE;
  const uint64_t ea = Effective_Address<UPDATE>(r, o);
  const unsigned frs = o.frs();
  const uint64_t dw = r.T->xx_vsxr[frs].value.q_uval64[1];
  if constexpr (SINGLE) {
    uint8_t* h = r.Store_Host(ea, 4);
    if (!h) return FLOW_LEAVE;
    host_memory::store<uint32_t>(h, ConvDPtoSP(r.T, dw, r.T->_FPSCR.value & FPS_RN, 1), R::BE);
  } else {
    uint8_t* h = r.Store_Host(ea, 8);
    if (!h) return FLOW_LEAVE;
    host_memory::store<uint64_t>(h, dw, R::BE);
  }
  Fp_Touch(r, frs);
  if (UPDATE) r.Gpr(o.ra()) = ea;
  return FLOW_NEXT;
}

// lfiwax, lfiwzx: the word into the FPR. A little-endian machine that does
// not reverse register contents is left to the interpreter.
template <class R, int I, Extend EXTEND>
FAST_INLINE Flow Fp_Word_Load(R& r, Inst w) {
  if (!r.set.fp_ok) return FLOW_LEAVE;
  if (!r.set.fp_word_load_ok || (R::LE && !r.set.le_reverse_reg)) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t ea = Effective_Address<false>(r, o);
  uint8_t* h = r.Load_Host(ea, 4);
  if (!h) return FLOW_LEAVE;
  const uint32_t v = host_memory::load<uint32_t>(h, R::BE);
  Fp_Set(r, o.frt(), EXTEND == EXTEND_SIGN ? (uint64_t)(int64_t)(int32_t)v : (uint64_t)v);
  return FLOW_NEXT;
}

// stfiwx: the FPR's low word.
template <class R, int I>
FAST_INLINE Flow Fp_Word_Store(R& r, Inst w) {
  if (!r.set.fp_ok) return FLOW_LEAVE;
  OperandsOf<I> o{w};
  const uint64_t ea = Effective_Address<false>(r, o);
  uint8_t* h = r.Store_Host(ea, 4);
  if (!h) return FLOW_LEAVE;
  const unsigned frs = o.frs();
  host_memory::store<uint32_t>(h, (uint32_t)r.T->xx_vsxr[frs].value.q_uval64[1], R::BE);
  Fp_Touch(r, frs);
  return FLOW_NEXT;
}

// Register words: the interpreter's own routine on the thread's record,
// while no enabled exception can interrupt (that needs the full path); the
// conversions also behind their options and the PCR.
template <class R, int I, bool CONVERSION>
FAST_INLINE Flow Fp_Call(R& r, Inst w) {
  if (CONVERSION && !r.set.fp_convert_ok) return FLOW_LEAVE;
  if (!r.set.fp_ok) return FLOW_LEAVE;
  if (r.set.fp_enabled_exc && (r.T->_FPSCR.value & (FPS_VE | FPS_OE | FPS_UE | FPS_ZE | FPS_XE)))
    return FLOW_LEAVE;
  return Interpreter_Routine(r, w);
}

}  // namespace fast

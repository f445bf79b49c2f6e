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

extern "C" {
EXEStatus semantic_fadd(IOPDesc*);
EXEStatus semantic_fsub(IOPDesc*);
EXEStatus semantic_fmul(IOPDesc*);
EXEStatus semantic_fdiv(IOPDesc*);
EXEStatus semantic_fmadd(IOPDesc*);
EXEStatus semantic_fmsub(IOPDesc*);
EXEStatus semantic_fnmadd(IOPDesc*);
EXEStatus semantic_fnmsub(IOPDesc*);
EXEStatus semantic_fmr(IOPDesc*);
EXEStatus semantic_fneg(IOPDesc*);
EXEStatus semantic_fabs(IOPDesc*);
EXEStatus semantic_fnabs(IOPDesc*);
EXEStatus semantic_compare_fp(IOPDesc*);
EXEStatus semantic_fcfid(IOPDesc*);
}

namespace fast {

// Whether one of the five exceptions FEX summarises is set with its enable.
FAST_INLINE bool Fp_Enabled_Pair(uint64_t v) {
  return ((v & (FPS_VX | FPS_VE)) == (FPS_VX | FPS_VE)) ||
         ((v & (FPS_OX | FPS_OE)) == (FPS_OX | FPS_OE)) ||
         ((v & (FPS_UX | FPS_UE)) == (FPS_UX | FPS_UE)) ||
         ((v & (FPS_ZX | FPS_ZE)) == (FPS_ZX | FPS_ZE)) ||
         ((v & (FPS_XX | FPS_XE)) == (FPS_XX | FPS_XE));
}
// FPSCR[VX] and [FEX] from what they summarise.
FAST_INLINE uint64_t Fp_Summarised(uint64_t f) {
  f = (f & FPS_ANY_VX) ? f | FPS_VX : f & ~(uint64_t)FPS_VX;
  return Fp_Enabled_Pair(f) ? f | FPS_FEX : f & ~(uint64_t)FPS_FEX;
}
// What a word changed in the FPSCR, as the end of each floating-point word
// records it: the sticky bits it set, with VX, FEX and FX summarising them.
FAST_INLINE uint64_t Fp_Change(uint64_t fpscr, uint64_t stickies) {
  uint64_t s = (fpscr & FPS_CONTROL) | stickies;
  if (s & FPS_ANY_VX) s |= FPS_VX;
  if (Fp_Enabled_Pair(s)) s |= FPS_FEX;
  s = (s & FPS_EXCEPTIONS) ? s | FPS_FX : s & ~(uint64_t)FPS_FX;
  return s & ~(uint64_t)FPS_CONTROL;
}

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

// The double-precision arithmetic words (A form, opcode 63, no record
// bit) by their extended opcode: the operation, the record and its routine.
struct Fp_Arithmetic_Word {
  Fast_Fp_Op op;
  int record;
  EXEStatus (*routine)(IOPDesc*);
};
FAST_INLINE bool Fp_Arithmetic_Of(Inst w, Fp_Arithmetic_Word& k) {
  switch ((w >> 1) & 0x1F) {
    case 18:
      k = {FAST_FP_DIV, II_fdiv, semantic_fdiv};
      return true;
    case 20:
      k = {FAST_FP_SUB, II_fsub, semantic_fsub};
      return true;
    case 21:
      k = {FAST_FP_ADD, II_fadd, semantic_fadd};
      return true;
    case 25:
      k = {FAST_FP_MUL, II_fmul, semantic_fmul};
      return true;
    case 28:
      k = {FAST_FP_MSUB, II_fmsub, semantic_fmsub};
      return true;
    case 29:
      k = {FAST_FP_MADD, II_fmadd, semantic_fmadd};
      return true;
    case 30:
      k = {FAST_FP_NMSUB, II_fnmsub, semantic_fnmsub};
      return true;
    case 31:
      k = {FAST_FP_NMADD, II_fnmadd, semantic_fnmadd};
      return true;
    default:
      return false;
  }
}

// fadd, fsub, fmul, fdiv and the four multiply-adds: computed on the host
// where fast_fp_native can (round to nearest, operands and result well
// inside the normal range) and the table names the word's own routine; else
// through the interpreter's routine as Fp_Call.
template <class R, int I>
FAST_INLINE Flow Fp_Arithmetic(R& r, Inst w) {
  const InstrInfo* table = r.set.fp_native;
  Fp_Arithmetic_Word k;
  if (table && Fp_Arithmetic_Of(w, k) && table[k.record].semantic_routine == k.routine &&
      fast_fp_native(r.T, &table[k.record], w, k.op, r.set.fp_force_fx))
    return FLOW_NEXT;
  return Fp_Call<R, I, false>(r, w);
}

// fcfid: computed on the host where fast_fp_native can (an integer of 53
// bits or fewer), the table names its routine and no soft-patch check
// applies; else the routine, behind the conversions' gates.
template <class R, int I>
FAST_INLINE Flow Fp_Convert_Integer(R& r, Inst w) {
  const InstrInfo* table = r.set.fp_native;
  if (table && r.set.fp_convert_ok && table[I].semantic_routine == semantic_fcfid &&
      (!table[I].spatch_in_routine || standalone_mode) &&
      fast_fp_native(r.T, &table[I], w, FAST_FP_CFID, r.set.fp_force_fx))
    return FLOW_NEXT;
  return Fp_Call<R, I, true>(r, w);
}

// fmr, fneg, fabs, fnabs: FRB's bits with the sign kept, flipped, cleared
// or set, and FRB's representation, where the table names the word's own
// routine; else that routine.
template <class R, int I>
FAST_INLINE Flow Fp_Sign_Move(R& r, Inst w) {
  constexpr uint64_t S = 0x8000000000000000ull;
  const InstrInfo* table = r.set.fp_native;
  int record;
  EXEStatus (*routine)(IOPDesc*);
  uint64_t flip = 0, clear = 0, set = 0;
  switch ((w >> 1) & 0x3FF) {
    case 72:
      record = II_fmr, routine = semantic_fmr;
      break;
    case 40:
      record = II_fneg, routine = semantic_fneg, flip = S;
      break;
    case 264:
      record = II_fabs, routine = semantic_fabs, clear = S;
      break;
    case 136:
      record = II_fnabs, routine = semantic_fnabs, set = S;
      break;
    default:
      return Fp_Call<R, I, false>(r, w);
  }
  if (!table || table[record].semantic_routine != routine) return Fp_Call<R, I, false>(r, w);
  OperandsOf<I> o{w};
  const unsigned frb = o.frb(), frt = o.frt();
  const uint64_t v = ((r.T->xx_vsxr[frb].value.q_uval64[1] ^ flip) & ~clear) | set;
  const representation_e tag = r.T->xx_vsxr[frb].representation;
  Fp_Touch(r, frb);
  Fp_Set(r, frt, v);
  r.T->xx_vsxr[frt].representation = tag;
  return FLOW_NEXT;
}

// fcmpu, fcmpo: of two numbers (no NaN), the code in CR field BF and FPCC,
// with VX and FEX as the routine leaves them and nothing changed to
// summarise, where the table names the routine and no soft-patch check
// applies; else the routine (NaNs set VXSNAN or VXVC).
template <class R, int I>
FAST_INLINE Flow Fp_Compare(R& r, Inst w) {
  const InstrInfo* table = r.set.fp_native;
  const int record = Has_Encoding_Of<II_fcmpo>(w) ? II_fcmpo : II_fcmpu;
  if (!table || table[record].semantic_routine != semantic_compare_fp ||
      (table[record].spatch_in_routine && !standalone_mode))
    return Fp_Call<R, I, false>(r, w);
  OperandsOf<II_fcmpu> o{w};
  const unsigned fra = o.fra(), frb = o.frb();
  ThreadState* T = r.T;
  const uint64_t a = T->xx_vsxr[fra].value.q_uval64[1], b = T->xx_vsxr[frb].value.q_uval64[1];
  constexpr uint64_t EXP = 0x7FF0000000000000ull, MAG = 0x7FFFFFFFFFFFFFFFull;
  if ((a & MAG) > EXP || (b & MAG) > EXP) return Fp_Call<R, I, false>(r, w);
  // Ordered positions: -0 and +0 meet at 0.
  const int64_t ka = (a >> 63) ? -(int64_t)(a & MAG) : (int64_t)(a & MAG);
  const int64_t kb = (b >> 63) ? -(int64_t)(b & MAG) : (int64_t)(b & MAG);
  const uint32_t code = ka < kb ? fxops::CR_LT : ka > kb ? fxops::CR_GT : fxops::CR_EQ;
  uint64_t f = (T->_FPSCR.value & ~(uint64_t)FPS_FPCC) | (uint64_t)code << 12;
  f = Fp_Summarised(f);
  T->_FPSCR.value = f & Reg_Mask(T->_FPSCR);
  T->_FPSCR_CHANGE.value = Fp_Change(T->_FPSCR.value, 0) & Reg_Mask(T->_FPSCR_CHANGE);
  Fp_Touch(r, fra);
  Fp_Touch(r, frb);
  r.cr = fxops::cr_with_field(r.cr, o.bf(), code);
  return FLOW_NEXT;
}

}  // namespace fast

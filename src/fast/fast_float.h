// Fast mode's floating-point handler families. Loads and stores are done
// as the interpreter does them: the FPR is doubleword 0 of its VSR with
// doubleword 1 cleared, its access kind noted and (but for the word loads)
// its representation set; singles widen on load and round by FPSCR[RN] on
// store. Register words run through the interpreter's own routine on the
// thread's record (fast_fp.cpp).
#pragma once

#include <array>

#include "fast/fast_internal.h"
#include "fast/fast_memory.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "fp/host_exact.h"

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
EXEStatus semantic_fsqrt(IOPDesc*);
EXEStatus semantic_fadds(IOPDesc*);
EXEStatus semantic_fsubs(IOPDesc*);
EXEStatus semantic_fmuls(IOPDesc*);
EXEStatus semantic_fdivs(IOPDesc*);
EXEStatus semantic_fmadds(IOPDesc*);
EXEStatus semantic_fmsubs(IOPDesc*);
EXEStatus semantic_fnmadds(IOPDesc*);
EXEStatus semantic_fnmsubs(IOPDesc*);
EXEStatus semantic_frsp(IOPDesc*);
EXEStatus semantic_fcfids(IOPDesc*);
EXEStatus semantic_fcfidu(IOPDesc*);
EXEStatus semantic_fcfidus(IOPDesc*);
EXEStatus semantic_fctid(IOPDesc*);
EXEStatus semantic_fctidz(IOPDesc*);
EXEStatus semantic_fctidu(IOPDesc*);
EXEStatus semantic_fctiduz(IOPDesc*);
EXEStatus semantic_fctiw(IOPDesc*);
EXEStatus semantic_fctiwz(IOPDesc*);
EXEStatus semantic_fctiwu(IOPDesc*);
EXEStatus semantic_fctiwuz(IOPDesc*);
}

namespace fast {

FAST_INLINE bool Fp_Enabled_Pair(uint64_t v) { return fpscr_enabled_exception(v); }
FAST_INLINE uint64_t Fp_Summarised(uint64_t f) { return fpscr_summarised(f); }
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

// The words of the processor option gate GATE (Fp_Gate_Bits), through the
// routine as Fp_Call's.
template <class R, int I, uint8_t GATE>
FAST_INLINE Flow Fp_Gated_Call(R& r, Inst w) {
  if (!(r.set.fp_gates_open & GATE)) return FLOW_LEAVE;
  return Fp_Call<R, I, false>(r, w);
}

// The floating-point words of VSX, scalar double precision and vector
// (arithmetic, multiply-adds, square roots, estimates, rounds to integral
// values, conversions, compares): the interpreter's routine, as Fp_Call's,
// where the vector words' conditions hold (Vector_Call). Their routines
// check nothing else that could raise an interrupt. Leaving the run for
// each of them cost more than the routine itself.
template <class R, int I>
FAST_INLINE Flow Vsx_Fp_Call(R& r, Inst w) {
  if (!r.set.vector_call_ok) return FLOW_LEAVE;
  return Fp_Call<R, I, false>(r, w);
}

// fast_fp_native's computation, inlined into each word's own instance
// (Fp_Host) where its descriptor is a constant.
FAST_INLINE void Fp_Mark_Access(ThreadState* T, unsigned n) {
  if (T->_fpr_access[n] != AC_BLANK) T->_fpr_access[n] = AC_FP;
}
FAST_INLINE bool Fp_Host_Compute(ThreadState* T, const InstrInfo* record, uint32_t word,
                                 uint32_t desc, uint32_t run) {
  // Round to nearest in IEEE mode only.
  const uint64_t fpscr = T->_FPSCR.value;
  if (fpscr & (FPS_RN | FPS_NI)) return false;
  if ((desc & FAST_FP_FMA) && !fpx::host_has_fma()) return false;
  const OperandsOf<II_fmadd> o{word};
  Reg128* v = T->xx_vsxr;
  const uint32_t op = desc & 0xFF, uses = desc >> FAST_FP_USES_SHIFT;
  const unsigned fra = o.fra(), frb = o.frb(), frc = o.frc();
  const uint64_t b = v[frb].value.q_uval64[1];
  fpx::exact_result r;
  if (desc & FAST_FP_INTEGER) {
    // A negative operand of an unsigned conversion (invalid, or a zero
    // result with its own FR and FI) is the routine's.
    if (((desc & FAST_FP_UNSIGNED) && (b >> 63)) ||
        !fpx::fast_integer(b, desc & FAST_FP_WORD, desc & FAST_FP_TRUNCATE, desc & FAST_FP_UNSIGNED,
                           &r))
      return false;
    if (!(run & FAST_FP_PLAIN_INTEGER))
      r.value =
          fpx::shape_integer(T, r.value, desc & FAST_FP_WORD, desc & FAST_FP_UNSIGNED, b >> 63);
  } else {
    const uint64_t a = v[fra].value.q_uval64[1], c = v[frc].value.q_uval64[1];
    if (desc & FAST_FP_SINGLE) {
      // The classic single-precision words take operands outside single
      // precision by the processor's rules: the routine's.
      if ((desc & FAST_FP_SINGLE_INPUTS) && !(run & FAST_FP_DP_INPUTS) &&
          !fpx::plain_singles(uses, a, b, c))
        return false;
      if (!fpx::fast_single(op, a, b, c, &r)) return false;
    } else if (!fpx::fast_double(op, a, b, c, &r)) {
      return false;
    }
  }

  // FPSCR as the interpreter's final step sets it: FI (with XX, and FX for a
  // new XX or on every exception where the processor says), FR, FPRF (which
  // the conversions to integer keep or clear), then VX and FEX from what
  // they summarise; the change summary holds the XX set, if any.
  const uint64_t mask = record->fpscr_mask;
  uint64_t f = fpscr & ~(mask & (FPS_FI | FPS_FR)), stickies = 0;
  if (r.fi) {
    f |= mask & FPS_FI;
    if (mask & FPS_XX) {
      if ((mask & FPS_FX) && (!(fpscr & FPS_XX) || (run & FAST_FP_FORCE_FX))) f |= FPS_FX;
      f |= FPS_XX;
      stickies = mask & FPS_STICKIES_RECORDABLE & FPS_XX;
    }
  }
  if (r.fr) f |= mask & FPS_FR;
  if (!(desc & FAST_FP_INTEGER)) {
    if (mask & FPS_FPRF)
      f = (f & ~(uint64_t)FPS_FPRF) | (fpx::result_class(r.value) << 12 & FPS_FPRF);
  } else if (run & FAST_FP_FPRF_ZERO) {
    f &= ~(uint64_t)FPS_FPRF;
  }
  f = Fp_Summarised(f) & Reg_Mask(T->_FPSCR);
  T->_FPSCR.value = f;
  T->_FPSCR_CHANGE.value = stickies ? Fp_Change(f, stickies) & Reg_Mask(T->_FPSCR_CHANGE) : 0;

  if (uses & 1) Fp_Mark_Access(T, fra);
  if (uses & 2) Fp_Mark_Access(T, frb);
  if (uses & 4) Fp_Mark_Access(T, frc);
  const unsigned frt = o.frt();
  v[frt].value.q_uval64[1] = r.value;
  v[frt].value.q_uval64[0] = 0;
  Fp_Mark_Access(T, frt);
  v[frt].representation = (representation_e)((desc >> FAST_FP_TAG_SHIFT) & 0xFF);
  return true;
}

// One word's computation with its descriptor fixed, out of the run's line
// (Fast_Fp_Host in fast_internal.h).
template <uint32_t DESC>
__attribute__((noinline)) bool Fp_Host(ThreadState* T, const InstrInfo* record, uint32_t word,
                                       uint32_t run) {
  return Fp_Host_Compute(T, record, word, DESC, run);
}

// The gates of the processor's options (and the PCR) a word computed on the
// host stands behind, by bit; a run opens those that pass (fp_gates_open).
// The rounds to an integral value (frin, friz, frip, frim) stand behind one
// too, through the interpreter's routine (Fp_Gated_Call).
enum Fp_Gate_Bits : uint8_t { FP_GATE_CONVERT = 1, FP_GATE_SQRT = 2, FP_GATE_ROUND = 4 };
// The words computed on the host (fast_fp_native): the descriptor, the
// record whose routine the processor's table must name, that routine, and
// the gates the word stands behind.
struct Fp_Native_Word {
  uint32_t desc;
  int record;  // -1: not computed on the host
  EXEStatus (*routine)(IOPDesc*);
  uint8_t gates;
  Fp_Host_Fn compute;  // fast_fp_native for this descriptor
};
constexpr uint32_t Fp_Desc(uint32_t op, uint32_t flags, representation_e tag, uint32_t uses) {
  return op | flags | (uint32_t)tag << FAST_FP_TAG_SHIFT | uses << FAST_FP_USES_SHIFT;
}
// Operands by bit: FRA 1, FRB 2, FRC 4.
constexpr uint32_t USES_AB = 3, USES_AC = 5, USES_ABC = 7, USES_B = 2;

// The arithmetic words (A form, no record bit), double (opcode 63) and
// single (opcode 59), by extended opcode.
template <uint32_t OP, uint32_t FMA, uint32_t USES>
constexpr Fp_Native_Word Fp_Arithmetic_Pair(bool single, int d, EXEStatus (*dr)(IOPDesc*), int sg,
                                            EXEStatus (*sr)(IOPDesc*)) {
  constexpr uint32_t DD = Fp_Desc(OP, FMA, ER_double_float, USES);
  constexpr uint32_t SD =
      Fp_Desc(OP, FMA | FAST_FP_SINGLE | FAST_FP_SINGLE_INPUTS, ER_single_float, USES);
  return single ? Fp_Native_Word{SD, sg, sr, 0, &Fp_Host<SD>}
                : Fp_Native_Word{DD, d, dr, 0, &Fp_Host<DD>};
}
template <uint32_t DESC>
constexpr Fp_Native_Word Fp_Word(int record, EXEStatus (*routine)(IOPDesc*), uint8_t gates) {
  return Fp_Native_Word{DESC, record, routine, gates, &Fp_Host<DESC>};
}
constexpr Fp_Native_Word Fp_Arithmetic_Word(bool single, uint32_t xo) {
  using namespace fpx;
  constexpr uint32_t FMA = FAST_FP_FMA;
  switch (xo) {
    case 18:
      return Fp_Arithmetic_Pair<FX_DIV, FMA, USES_AB>(single, II_fdiv, semantic_fdiv, II_fdivs,
                                                      semantic_fdivs);
    case 22:  // fsqrt (fsqrts has rules of its own: the routine's)
      if (single) break;
      return Fp_Word<Fp_Desc(FX_SQRT, FMA, ER_double_float, USES_B)>(II_fsqrt, semantic_fsqrt,
                                                                     FP_GATE_SQRT);
    case 20:
      return Fp_Arithmetic_Pair<FX_SUB, 0, USES_AB>(single, II_fsub, semantic_fsub, II_fsubs,
                                                    semantic_fsubs);
    case 21:
      return Fp_Arithmetic_Pair<FX_ADD, 0, USES_AB>(single, II_fadd, semantic_fadd, II_fadds,
                                                    semantic_fadds);
    case 25:
      return Fp_Arithmetic_Pair<FX_MUL, FMA, USES_AC>(single, II_fmul, semantic_fmul, II_fmuls,
                                                      semantic_fmuls);
    case 28:
      return Fp_Arithmetic_Pair<FX_MSUB, FMA, USES_ABC>(single, II_fmsub, semantic_fmsub, II_fmsubs,
                                                        semantic_fmsubs);
    case 29:
      return Fp_Arithmetic_Pair<FX_MADD, FMA, USES_ABC>(single, II_fmadd, semantic_fmadd, II_fmadds,
                                                        semantic_fmadds);
    case 30:
      return Fp_Arithmetic_Pair<FX_NMSUB, FMA, USES_ABC>(single, II_fnmsub, semantic_fnmsub,
                                                         II_fnmsubs, semantic_fnmsubs);
    case 31:
      return Fp_Arithmetic_Pair<FX_NMADD, FMA, USES_ABC>(single, II_fnmadd, semantic_fnmadd,
                                                         II_fnmadds, semantic_fnmadds);
    default:
      break;
  }
  return Fp_Native_Word{0, -1, nullptr, 0, nullptr};
}
// By bit 2 of the primary opcode (63: 1, 59: 0) over the extended opcode.
inline constexpr auto fp_arithmetic_words = [] {
  std::array<Fp_Native_Word, 64> t{};
  for (uint32_t i = 0; i < 64; i++) t[i] = Fp_Arithmetic_Word(i < 32, i & 31);
  return t;
}();

// frsp and the conversions between integers and floating point (X form, no
// record bit), by opcode (63 or 59) and extended opcode.
FAST_INLINE Fp_Native_Word Fp_Convert_Word(Inst w) {
  using namespace fpx;
  constexpr uint32_t INT = FAST_FP_INTEGER, WORD = FAST_FP_WORD, Z = FAST_FP_TRUNCATE,
                     U = FAST_FP_UNSIGNED, SGL = FAST_FP_SINGLE;
  constexpr uint8_t CONVERT = FP_GATE_CONVERT;
  const bool single = ((w >> 28) & 1) == 0;
  switch ((w >> 1) & 0x3FF) {
    case 12:
      if (single) break;
      return Fp_Word<Fp_Desc(FX_RSP, SGL, ER_single_float, USES_B)>(II_frsp, semantic_frsp, 0);
    case 14:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | WORD, ER_integer, USES_B)>(II_fctiw, semantic_fctiw, 0);
    case 15:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | WORD | Z, ER_integer, USES_B)>(II_fctiwz, semantic_fctiwz, 0);
    case 142:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | WORD | U, ER_double_float, USES_B)>(II_fctiwu,
                                                                          semantic_fctiwu, CONVERT);
    case 143:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | WORD | U | Z, ER_double_float, USES_B)>(
          II_fctiwuz, semantic_fctiwuz, CONVERT);
    case 814:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT, ER_integer, USES_B)>(II_fctid, semantic_fctid, CONVERT);
    case 815:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | Z, ER_integer, USES_B)>(II_fctidz, semantic_fctidz, CONVERT);
    case 942:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | U, ER_double_float, USES_B)>(II_fctidu, semantic_fctidu,
                                                                   CONVERT);
    case 943:
      if (single) break;
      return Fp_Word<Fp_Desc(0, INT | U | Z, ER_double_float, USES_B)>(II_fctiduz, semantic_fctiduz,
                                                                       CONVERT);
    case 846:
      if (single)
        return Fp_Word<Fp_Desc(FX_CFID, SGL, ER_single_float, USES_B)>(II_fcfids, semantic_fcfids,
                                                                       CONVERT);
      return Fp_Word<Fp_Desc(FX_CFID, 0, ER_double_float, USES_B)>(II_fcfid, semantic_fcfid,
                                                                   CONVERT);
    case 974:
      if (single)
        return Fp_Word<Fp_Desc(FX_CFIDU, SGL, ER_single_float, USES_B)>(II_fcfidus,
                                                                        semantic_fcfidus, CONVERT);
      return Fp_Word<Fp_Desc(FX_CFIDU, 0, ER_double_float, USES_B)>(II_fcfidu, semantic_fcfidu,
                                                                    CONVERT);
    default:
      break;
  }
  return Fp_Native_Word{0, -1, nullptr, 0, nullptr};
}

// Any word of the two families above: its entry (record -1 for the others).
FAST_INLINE Fp_Native_Word Fp_Native_Of(Inst w) {
  const uint32_t primary = w >> 26;
  if (primary != 59 && primary != 63) return Fp_Native_Word{0, -1, nullptr, 0, nullptr};
  if (w & 1) return Fp_Native_Word{0, -1, nullptr, 0, nullptr};
  // The A-form arithmetic has extended opcodes from 16 up; frsp and the
  // conversions end in 12, 14 or 15.
  const uint32_t xo5 = (w >> 1) & 0x1F;
  if (xo5 >= 16) return fp_arithmetic_words[((w >> 28) & 1) << 5 | xo5];
  return Fp_Convert_Word(w);
}

// Computes the word on the host where the table names its routine,
// fast_fp_native can and no soft-patch check applies.
template <class R>
FAST_INLINE bool Fp_Native(R& r, Inst w, const Fp_Native_Word& k) {
  const InstrInfo* table = r.set.fp_native;
  if (!table || k.record < 0 || (k.gates & ~r.set.fp_gates_open)) return false;
  const InstrInfo* record = &table[k.record];
  return record->semantic_routine == k.routine && (!record->spatch_in_routine || standalone_mode) &&
         fast_fp_host(r.T, record, w, k.compute, r.set.fp_host);
}

// The arithmetic words, double and single: computed on the host where
// Fp_Native can (round to nearest, operands and result well inside the
// normal range), else through the interpreter's routine as Fp_Call.
template <class R, int I>
FAST_INLINE Flow Fp_Arithmetic(R& r, Inst w) {
  if (Fp_Native(r, w, fp_arithmetic_words[((w >> 28) & 1) << 5 | ((w >> 1) & 0x1F)]))
    return FLOW_NEXT;
  return Fp_Call<R, I, false>(r, w);
}

// frsp and the conversions: computed on the host where Fp_Native can, else
// the routine, the conversions behind their gates.
template <class R, int I>
FAST_INLINE Flow Fp_Convert(R& r, Inst w) {
  const Fp_Native_Word k = Fp_Convert_Word(w);
  if (Fp_Native(r, w, k)) return FLOW_NEXT;
  return k.gates || k.record < 0 ? Fp_Call<R, I, true>(r, w) : Fp_Call<R, I, false>(r, w);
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

// Floating-point register words in a fast run: they run through the
// interpreter's own routines on the thread's instruction record, so results,
// FPSCR, CR1 and the representation records are the interpreter's to the bit.
// A word is taken only when its routine can raise nothing: the facility is
// available (decided once per run) and the word is neither a storage access
// nor one that changes what the run relies on.
#include <bit>
#include <cmath>

#include "exec/exec_internal.h"
#include "isa/operands.h"
#include "fast/fast_float.h"
#include "fast/fast_internal.h"
#include "foundation/processor_options.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "machine/generic_machine.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"

namespace {

constexpr int FACILITY_FP = 0;

// Whether the decoded record may run inside a fast run.
bool Callable(const InstrInfo* ii) {
  if (ii == nullptr || ii->semantic_routine == nullptr) return false;
  it_code_type f = ii->inst_type_flags;
  return !(f & (STATE_CHANGING | MAYBE_STATE_CHANGING | IT_LOAD | IT_STORE));
}

}  // namespace

bool fast_fp_available(ThreadState* T) {
  uint64_t msr = T->_MSR.value;
  IOPDesc* iop = T->curinst;
  if (!iop || !(msr & MSR_FP) || (msr & MSR_TS)) return false;
  if (!((msr & MSR_HV) && !(msr & MSR_PR))) {
    uint64_t h = HFscr_bits[FACILITY_FP];
    if (h && !(iGET_HFSCR(iop) & h)) return false;
    uint64_t f = Fscr_bits[FACILITY_FP];
    if ((msr & MSR_PR) && f && !(iGET_FSCR(iop) & f)) return false;
  }
  return true;
}

bool fast_vector_available(ThreadState* T, bool vsx) {
  constexpr int FACILITY_VECTOR = 1;  // VMX and VSX share it
  constexpr uint64_t PCR_VEC_DISABLE = 0x8000000000000000ull,
                     PCR_VSX_DISABLE = 0x4000000000000000ull, PCR_205_DISABLE = 0x2ull;
  ProcessorState* P = T->processor;
  IOPDesc* iop = T->curinst;
  if (!P || !iop) return false;
  auto opt = [&](int po) { return P->options[po] != 0; };
  const uint64_t msr = T->_MSR.value;
  const bool problem = (msr & MSR_PR) != 0;
  const uint64_t pcr = problem ? iGET_PCR_local(iop) : 0;
  const bool relaxed = opt(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS);
  if (vsx && opt(PO_IGNORE_MSR_VSX_BIT)) return true;
  if (vsx && problem && ((!relaxed && (pcr & PCR_VSX_DISABLE)) || (pcr & PCR_205_DISABLE)))
    return false;
  if (!((msr & MSR_HV) && !problem)) {
    uint64_t h = HFscr_bits[FACILITY_VECTOR];
    if (h && !(iGET_HFSCR(iop) & h)) return false;
    uint64_t f = Fscr_bits[FACILITY_VECTOR];
    if (problem && f && !(iGET_FSCR(iop) & f)) return false;
  }
  if (vsx) return (msr & MSR_VSX) != 0;
  if (!relaxed && problem && (pcr & PCR_VEC_DISABLE)) return false;
  return (msr & MSR_VEC) != 0;
}

bool fast_fp_call(ThreadState* T, uint32_t word) {
  ProcessorState* P = T->processor;
  // The last records decoded, by word: the words of a loop repeat. They are
  // records of one instruction table through one decoder, the pair they are
  // kept for (a processor's address says nothing: a processor of another
  // kind may later stand at the same one).
  struct Slot {
    uint32_t word;
    InstrInfo* ii;  // null: the word is not for this path
  };
  static thread_local Slot slots[64];
  static thread_local InstrInfo* slots_table = nullptr;
  static thread_local InstructionDecode_FP slots_decoder = nullptr;
  InstrInfo* table = Instruction_Table(P);
  InstructionDecode_FP decode = Instruction_Decoder(P);
  if (slots_table != table || slots_decoder != decode) {
    for (Slot& s : slots) s = Slot{0, nullptr};
    slots_table = table;
    slots_decoder = decode;
  }
  Slot& s = slots[(word ^ (word >> 6) ^ (word >> 16)) & 63];
  if (s.word != word || s.ii == nullptr) {
    InstrInfo* decoded = decode(table, word);
    // The record decoded must be one the handler of the word's dispatch
    // index serves: another record of the same index is not vetted.
    if (!Callable(decoded) ||
        Fast_Record_Op(decoded->idx) != Fast_Op_Table()[Fast_Table_Index(word)])
      return false;
    s.ii = decoded;
    s.word = word;
  }
  InstrInfo* ii = s.ii;

  IOPDesc* iop = T->curinst;
  iop->instbody = word;
  iop->instinfo = ii;
  iop->length = 4;
  iop->update = iop->hei_evirt = iop->sign_ext = iop->reverse = 0;
  iop->initial_msr = iop->realInitial_msr = T->_MSR.value;
  IOP_Reset_Data_AXD(iop, ii);
  // The routine's soft-patch check would raise the interrupt: the full path
  // takes it (the check itself only reads).
  if (ii->spatch_in_routine && !standalone_mode && ii->spatch_in_routine(iop)) return false;
  ii->semantic_routine(iop);
  return true;
}

namespace {

// Whether a double's exponent lies within 2^-span .. 2^span (so it is
// neither zero, denormal, infinite nor a NaN).
bool Moderate(uint64_t x, unsigned span) {
  const unsigned e = (unsigned)(x >> 52) & 0x7FF;
  return e - (1023 - span) <= 2 * span;
}

// a + b = s + e exactly (Knuth's two-sum).
void Two_Sum(double a, double b, double& s, double& e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

void Mark_Access(ThreadState* T, unsigned n) {
  if (T->_fpr_access[n] != AC_BLANK) T->_fpr_access[n] = AC_FP;
}

}  // namespace

bool fast_fp_native(ThreadState* T, const InstrInfo* record, uint32_t word, Fast_Fp_Op op,
                    bool force_fx) {
  // Round to nearest in IEEE mode; operands from 2^-300 to 2^300, so that no
  // step below can overflow or underflow and each error term is exact.
  const uint64_t fpscr = T->_FPSCR.value;
  if (fpscr & (FPS_RN | FPS_NI)) return false;
  const OperandsOf<II_fmadd> o{word};
  Reg128* v = T->xx_vsxr;
  const bool fused = op >= FAST_FP_MADD && op <= FAST_FP_NMSUB;
  const unsigned fra = o.fra(), frb = o.frb(), frc = o.frc();
  // The second operand: FRC of the multiplies, FRB of the others.
  const unsigned second = op == FAST_FP_MUL || fused ? frc : frb;
  double r, e;  // the rounded result, and a term whose sign is the error's (0: exact)
  if (op == FAST_FP_CFID) {
    // Integers up to 2^53 in magnitude convert exactly; 0 takes the
    // routine's rules for zeros.
    const int64_t i = (int64_t)v[frb].value.q_uval64[1];
    if (i == 0 || i > (1ll << 53) || i < -(1ll << 53)) return false;
    r = (double)i;
    e = 0;
  } else {
    const uint64_t ab = v[fra].value.q_uval64[1], bb = v[second].value.q_uval64[1];
    const uint64_t cb = fused ? v[frb].value.q_uval64[1] : 0;
    if (!Moderate(ab, 300) || !Moderate(bb, 300) || (fused && !Moderate(cb, 300))) return false;
    const double a = std::bit_cast<double>(ab), b = std::bit_cast<double>(bb);
    switch (op) {
      case FAST_FP_ADD:
      case FAST_FP_SUB:
        Two_Sum(a, op == FAST_FP_SUB ? -b : b, r, e);
        break;
      case FAST_FP_MUL:
        r = a * b;
        e = std::fma(a, b, -r);
        break;
      case FAST_FP_DIV: {
        r = a / b;
        // The remainder a - r*b is exact; the error is remainder / b.
        const double rem = std::fma(-r, b, a);
        e = std::signbit(b) ? -rem : rem;
        break;
      }
      default: {
        // a*b + c with one rounding; the error a*b + c - r is r2 + r3
        // exactly, |r3| at most half an ulp of r2 (Boldo and Muller's
        // ErrFma), so it has r2's sign.
        const double c = op == FAST_FP_MSUB || op == FAST_FP_NMSUB ? -std::bit_cast<double>(cb)
                                                                   : std::bit_cast<double>(cb);
        r = std::fma(a, b, c);
        const double u1 = a * b, u2 = std::fma(a, b, -u1);
        double a1, a2, b1, b2;
        Two_Sum(c, u2, a1, a2);
        Two_Sum(u1, a1, b1, b2);
        const double g = (b1 - r) + b2;
        e = g + a2;
        break;
      }
    }
  }
  uint64_t rb = std::bit_cast<uint64_t>(r);
  // A zero result (exact cancellation) takes the interpreter's sign rules.
  if ((rb & 0x7FF0000000000000ull) == 0 || (rb & 0x7FF0000000000000ull) == 0x7FF0000000000000ull)
    return false;
  const bool inexact = e != 0;
  // FR: the rounding made the magnitude larger (the error is of the other sign).
  const bool up = inexact && (std::signbit(e) != std::signbit(r));
  if (op == FAST_FP_NMADD || op == FAST_FP_NMSUB) rb ^= 0x8000000000000000ull;

  // FPSCR as the interpreter's final step sets it: FI (with XX, and FX for a
  // new XX or on every exception where the processor says), FR, FPRF, then
  // VX and FEX from what they summarise.
  const uint64_t mask = record->fpscr_mask, recordable = mask & FPS_STICKIES_RECORDABLE;
  uint64_t f = fpscr, stickies = 0;
  if (inexact) {
    if (mask & FPS_XX) {
      if ((mask & FPS_FX) && (!(f & FPS_XX) || force_fx)) f |= FPS_FX;
      stickies |= recordable & FPS_XX;
      f |= FPS_XX;
    }
    f |= mask & FPS_FI;
  } else {
    f &= ~(mask & FPS_FI);
  }
  f = up ? f | (mask & FPS_FR) : f & ~(mask & FPS_FR);
  if (mask & FPS_FPRF)
    f = (f & ~(uint64_t)FPS_FPRF) |
        (((rb >> 63) ? FPRF_NEG_NORMAL : FPRF_POS_NORMAL) << 12 & FPS_FPRF);
  T->_FPSCR.value = fast::Fp_Summarised(f) & Reg_Mask(T->_FPSCR);
  T->_FPSCR_CHANGE.value = fast::Fp_Change(T->_FPSCR.value, stickies) & Reg_Mask(T->_FPSCR_CHANGE);

  if (op == FAST_FP_CFID) {
    Mark_Access(T, frb);
  } else {
    Mark_Access(T, fra);
    Mark_Access(T, second);
    if (fused) Mark_Access(T, frb);
  }
  const unsigned frt = o.frt();
  v[frt].value.q_uval64[1] = rb;
  v[frt].value.q_uval64[0] = 0;
  Mark_Access(T, frt);
  v[frt].representation = ER_double_float;
  return true;
}

// Floating-point register words in a fast run: they run through the
// interpreter's own routines on the thread's instruction record, so results,
// FPSCR, CR1 and the representation records are the interpreter's to the bit.
// A word is taken only when its routine can raise nothing: the facility is
// available (decided once per run) and the word is neither a storage access
// nor one that changes what the run relies on.
#include "exec/exec_internal.h"
#include "isa/operands.h"
#include "fast/fast_float.h"
#include "fast/fast_internal.h"
#include "foundation/processor_options.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "fp/host_exact.h"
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

void Mark_Access(ThreadState* T, unsigned n) {
  if (T->_fpr_access[n] != AC_BLANK) T->_fpr_access[n] = AC_FP;
}

// An operand every single-precision rule takes as it is: zero, or a normal
// single (no bits below single's fraction, the exponent in single's range).
bool Plain_Single(uint64_t x) {
  const unsigned e = (unsigned)(x >> 52) & 0x7FF;
  return (x & fpx::DBL_MAG) == 0 || ((x & ((1ull << 29) - 1)) == 0 && e - (1023 - 126) <= 253);
}

}  // namespace

uint32_t fast_fp_settings(ThreadState* T) {
  ProcessorState* P = T->processor;
  auto opt = [&](int po) { return P && P->options[po] != 0; };
  return (opt(PO_FP_EXCEPTIONS_FORCE_FX) ? FAST_FP_FORCE_FX : 0) |
         (opt(PO_SP_OPS_CAN_HANDLE_DP_INPUTS) ? FAST_FP_DP_INPUTS : 0) |
         (opt(PO_FCTID_SETS_FPRF_ZERO) ? FAST_FP_FPRF_ZERO : 0) |
         (!opt(PO_FERRANT_FLOAT) && !opt(PO_FCTIW_SETS_RT0_31) && !opt(PO_FCTIW_SETS_RT1_31) &&
                  !opt(PO_FCTIW_DOUBLES)
              ? FAST_FP_PLAIN_INTEGER
              : 0);
}

bool fast_fp_native(ThreadState* T, const InstrInfo* record, uint32_t word, uint32_t desc,
                    uint32_t run) {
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
          (((uses & 1) && !Plain_Single(a)) || ((uses & 2) && !Plain_Single(b)) ||
           ((uses & 4) && !Plain_Single(c))))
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
  f = fast::Fp_Summarised(f) & Reg_Mask(T->_FPSCR);
  T->_FPSCR.value = f;
  T->_FPSCR_CHANGE.value = stickies ? fast::Fp_Change(f, stickies) & Reg_Mask(T->_FPSCR_CHANGE) : 0;

  if (uses & 1) Mark_Access(T, fra);
  if (uses & 2) Mark_Access(T, frb);
  if (uses & 4) Mark_Access(T, frc);
  const unsigned frt = o.frt();
  v[frt].value.q_uval64[1] = r.value;
  v[frt].value.q_uval64[0] = 0;
  Mark_Access(T, frt);
  v[frt].representation = (representation_e)((desc >> FAST_FP_TAG_SHIFT) & 0xFF);
  return true;
}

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
  return fast::Fp_Host_Compute(T, record, word, desc, run);
}

bool fast_fp_host(ThreadState* T, const InstrInfo* record, uint32_t word, Fp_Host_Fn compute,
                  uint32_t run) {
  return compute(T, record, word, run);
}

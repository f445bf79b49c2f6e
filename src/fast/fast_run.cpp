// The four fast-mode interpreters, made from one template by address width
// and byte order. The handlers are the rows of fast/fast_ops.def: each row
// instantiates its family (fast_fixed.h, fast_memory.h, fast_float.h) for
// its instruction record at a label of the interpreter. The dispatch reads
// the word at the host address of the PC, looks its handler's number up in
// the shared table and jumps to that label; the handler completes its
// instruction and the run dispatches the next one, or the run leaves with
// the thread before the instruction. LR, CTR, XER, CR and CFAR live in the
// run's state for the run; GPRs are used in place.
//
// The results are those of the instruction-at-a-time interpreter: the
// computations are the fixed-point routines' own (fixedpoint/integer_ops.h)
// and every option that changes them is read once at entry. Whatever the
// handlers do not do exactly as the interpreter does leaves the run.
#include "exec/exec_env.h"
#include "exec/exec.h"
#include "exec/exec_internal.h"
#include "fast/fast_fixed.h"
#include "fast/fast_float.h"
#include "fast/fast_internal.h"
#include "fast/fast_memory.h"
#include "fast/fast_state.h"
#include "fast/fast_vector.h"
#include "fixedpoint/semantics.h"
#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "memory/host_memory.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"

namespace fast {

Run_Settings Settings_Of(ThreadState* T) {
  ProcessorState* P = T->processor;
  auto opt = [&](int po) { return P && P->options[po] != 0; };
  ProcessorState* LP = T->lpar_PS ? T->lpar_PS : P;
  uint64_t pcr = LP ? LP->_PCR.value : 0;
  Run_Settings s{};
  // A machine keeping FXCC in the XER writes it on every compare and record
  // form, or only on those instructions that say so (left to the interpreter).
  s.fxcc = opt(PO_FXCC_FIELD_IN_XER) && opt(PO_FXCC_ALWAYS_SET);
  s.record_ok = !opt(PO_FXCC_FIELD_IN_XER) || s.fxcc;
  s.want32 = !(pcr & 0x8) && (T->_SIM_CTRL1.value & 0x0000100000000000ull);
  s.oc_behavior = opt(PO_XER_OC_BEHAVIOR);
  s.shift_oc_zero = opt(PO_ARITHMETIC_SHIFT_FORCES_XER_OC_ZERO);
  s.no64 = opt(PO_NO_64BIT_OPS_IN_32BIT_MODE);
  s.kelvo = opt(PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL);
  s.bcctr_dec = opt(PO_BCCTR_CAN_DECREMENT_CTR);
  s.mulhw = {opt(PO_MULHW_DOUBLES), opt(PO_MULHW_ZEROS)};
  s.div = {opt(PO_DIV_BY_ZERO_COPIES_RA), opt(PO_DIVW_CLEARS_RT0_31)};
  // Floating-point words are ours only where the interpreter's availability
  // checks and gates all pass and no soft-patch map is kept (loads would
  // update it); the run changes neither the MSR nor the facility registers
  // nor the PCR. The aligned stores the run makes never take the soft-patch
  // interrupt.
  const uint64_t msr = T->_MSR.value;
  const bool pcr205_ok = !(msr & MSR_PR) || !(pcr & 0x2);
  s.fp_ok =
      opt(PO_FLOATING_POINT_SUPPORTED) && !opt(PO_SUPPORTS_FP_SOFTPATCH) && fast_fp_available(T);
  s.fp_convert_ok = opt(PO_BASE_FCFID_SUPPORTED) && opt(PO_BASE_FCTID_SUPPORTED) &&
                    opt(PO_FCFID_SUPPORTED) && opt(PO_FCTID_SUPPORTED) && opt(PO_FCTIW_SUPPORTED) &&
                    pcr205_ok;
  s.fp_gates_open = (s.fp_convert_ok ? FP_GATE_CONVERT : 0) |
                    (opt(PO_FP_GENERAL_PURPOSE_INSTRUCTIONS_SUPPORTED) && opt(PO_FSQRT_SUPPORTED) &&
                             opt(PO_OPTIONAL_FLOATING_POINT_SUPPORTED)
                         ? FP_GATE_SQRT
                         : 0) |
                    (opt(PO_POWERPC_V203) ? FP_GATE_ROUND : 0);
  s.fp_word_load_ok =
      opt(PO_LFIWAX_SUPPORTED) && opt(PO_POWERPC_V202) && opt(PO_LFIWZX_SUPPORTED) && pcr205_ok;
  s.le_reverse_reg = opt(PO_LE_REVERSE_REG);
  s.fp_enabled_exc = (msr & (MSR_FE0 | MSR_FE1)) != 0;
  s.fp_host = fast_fp_settings(T);
  const bool fp_enables = s.fp_enabled_exc && (T->_FPSCR.value & FPS_ENABLES);
  if (s.fp_ok && !fp_enables && Instruction_Decoder(P) == DecodeInstr_Nivra &&
      !Reg_Has_Read_Triggers(T->_FPSCR.trig) && !Reg_Has_Write_Triggers(T->_FPSCR.trig))
    s.fp_native = Instruction_Table(P);
  // Vector words as fp_ok, without the soft-patch map: their register
  // writes would update it, and their soft-patch checks read it.
  const bool no_patch_map = !opt(PO_SUPPORTS_FP_SOFTPATCH);
  s.vmx_ok = no_patch_map && fast_vector_available(T, false);
  s.vsx_ok = no_patch_map && fast_vector_available(T, true);
  s.vmx_reverse =
      opt(PO_LE_REVERSE_VMX) && (s.le_reverse_reg || (P && PROCESSOR_CHIP_VERSION(P) > 0x2FFu));
  // Plain loads and stores and the VSX elements off their size's alignment:
  // as the interpreter does them, unless an option raises the alignment
  // interrupt for them.
  s.unaligned_ok = !opt(PO_LOADS_STORES_CROSSING_OPERAND_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION) &&
                   !opt(PO_KELVO_LOAD_STORE_MUST_BE_NATURALLY_ALIGNED);
  const bool problem = (msr & MSR_PR) != 0;
  s.vector_call_ok = s.vmx_ok && s.vsx_ok && s.fp_ok && (!problem || pcr == 0);
  s.vector_quad_ok = (T->_SIM_CTRL1.value & SIM_CTRL1_VMX_QUAD) != 0;
  if (s.vector_call_ok && Instruction_Decoder(P) == DecodeInstr_Nivra)
    s.vector_native = Instruction_Table(P);
  s.v205_ok = !problem || !(pcr & PCR_205);
  s.v207_ok = !problem || !(pcr & PCR_207);
  s.brx_ok = s.v205_ok && (opt(PO_DOUBLE_BYTE_REVERSE_INSTS_SUPPORTED) || opt(PO_POWERPC_V206));
  s.v202_ok = opt(PO_POWERPC_V202);
  s.dcbt_ext = opt(PO_DCBT_EXTENDED_SUPPORTED);
  s.dcbtst_ext = opt(PO_DCBTST_EXTENDED_SUPPORTED);
  s.dcbf_ext = opt(PO_DCBF_EXTENDED_SUPPORTED);
  s.popcntb_ok = opt(PO_POPCNTB_SUPPORTED);
  s.popcntw_ok = opt(PO_POPCNTW_SUPPORTED) && s.v205_ok && opt(PO_POWERPC_V206);
  s.popcntd_ok = opt(PO_POPCNTD_SUPPORTED) && s.v205_ok && opt(PO_POWERPC_V206);
  s.bpermd_ok = opt(PO_BPERMD_SUPPORTED) && s.v205_ok && opt(PO_POWERPC_V206);
  // mfocrf as the interpreter's routine does it for one field; options that
  // replicate or double the field leave it to the interpreter.
  if (!opt(PO_MFOCRF_SUPPORTED))
    s.mfocrf = MFOCRF_LEAVE;
  else if (opt(PO_OMFCR_IGNORE))
    s.mfocrf = MFOCRF_WHOLE;
  else if (opt(PO_OMFCR_REPLICATES_VALUE) || opt(PO_OMFCR_DOUBLES_NIBBLE))
    s.mfocrf = MFOCRF_LEAVE;
  else if (opt(PO_OMFCR_DEFINES_ALL_FIELDS))
    s.mfocrf = MFOCRF_WHOLE;
  else
    s.mfocrf = opt(PO_OMFCR_BITS_ZERO) ? MFOCRF_FIELD_ZERO : MFOCRF_FIELD_KEEP;
  return s;
}

}  // namespace fast

namespace {

using namespace fast;

// OBS: an observing interpreter, which tells the observers about each
// instruction it completes (its access and its branch noted on the way).
template <bool SF, bool LE, bool OBS = false>
uint32_t Run(ThreadState* T, uint32_t budget, emat_s* fetch_emat, emat_s* data_emat) {
  using R = Run_State<SF, LE, OBS>;
  static const void* const labels[FAST_OP_COUNT] = {
      &&op_FALLBACK,
#define FAST_OP(record, ...) &&op_##record,
#define FAST_SAME(record, as)
#define FAST_ONLY(record, mask, value)
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_SAME
#undef FAST_ONLY
  };
  if (T == nullptr) return budget;

  // The run's state is a local whose address no call outside the run sees,
  // so the compiler keeps its fields in host registers: what the calls below
  // fill goes through locals of their own.
  const Run_Settings settings = Settings_Of(T);
  Address_Map fmap{}, dmap{};
  fmap.mode = EMAT_XLATE_MODE(T, 1);
  dmap.mode = EMAT_XLATE_MODE(T, 0);
  EMAT_COMPUTE_MASKS(T, fmap.mode, &fmap.and_mask, &fmap.or_bits);
  EMAT_COMPUTE_MASKS(T, dmap.mode, &dmap.and_mask, &dmap.or_bits);
  R r{};
  r.T = T;
  r.gpr = T->_gpr;
  r.set = settings;
  r.bias = EMAT_GET_BIAS();
  r.data_emat = data_emat;
  r.dmap = dmap;

  // Reservations: decided from the memory map now, written back at the end.
  MemoryClient* client = T->memclient;
  MemoryMap* map = T->mcm ? MCM_Memory_Map(T->mcm) : nullptr;
  r.resv = FAST_RESV_SHARED;
  r.resv_pa = ~0ull;
  if (map && client) {
    int n = __atomic_load_n(&map->NumReservations, __ATOMIC_ACQUIRE);
    if (n == 0) {
      r.resv = FAST_RESV_NONE;
    } else if (n == 1 && client->has_reservation) {
      r.resv = FAST_RESV_OWN;
      r.resv_pa = client->reserve_addr;
    }
  }
  r.granule = T->mcm && T->mcm->reservation_granule_size > 0
                  ? (uint64_t)T->mcm->reservation_granule_size
                  : 128;

  r.lr_mask = Reg_Mask(T->_LR);
  r.ctr_mask = Reg_Mask(T->_CTR);
  r.pc = T->_PC.value;
  r.lr = T->_LR.value;
  r.ctr = T->_CTR.value;
  r.xer = T->_XER.value;
  r.fxcc_code = (uint32_t)((r.xer & XER_FXCC_BITS) >> 24);
  r.cfar = T->_CFAR.value;
  bool cfar_written = false;
  r.cr = T->_CR.value;
  r.budget = budget;
  r.end_pc = r.pc + 4 * (uint64_t)budget;
  uint32_t w = 0;
  uint64_t dist = 0;  // host address of the PC's word minus the PC
  // The code pages the run fetched from, in slots by the low bits of the
  // page number (real code calls and returns across many pages: with 8
  // slots a quarter of the jumps between pages of an interpreter's code
  // missed): the effective page number, dist and the physical page.
  constexpr unsigned FETCH_SLOTS = 64;
  uint64_t fetch_page[FETCH_SLOTS], fetch_dist[FETCH_SLOTS], fetch_pa[FETCH_SLOTS];
  for (unsigned k = 0; k < FETCH_SLOTS; k++) fetch_page[k] = R::NO_PAGE;
  for (unsigned k = 0; k < R::PAGE_SLOTS; k++) r.load_page[k] = r.store_page[k] = R::NO_PAGE;

    // The instruction at pc completed: the observers hear of it.
#define OBSERVE_COMPLETED                              \
  if constexpr (OBS) {                                 \
    r.obs.address = r.pc;                              \
    r.obs.pa = r.page_pa + (r.pc & 0xFFF);             \
    r.obs.word = w;                                    \
    Exec_Observed observed_ = r.obs;                   \
    exec_env.turbo_observe_instruction(T, &observed_); \
    r.obs.access = r.obs.branch = 0;                   \
  }

fetch : {
  const uint64_t page = r.pc >> 12;
  const unsigned k = (unsigned)page & (FETCH_SLOTS - 1);
  if (fetch_page[k] != page) {
    emat_page_entry* pe = Page_Of(fetch_emat, r.bias, Map<SF>(r.pc, fmap));
    if (!pe || !pe->fetch_frame) {
      T->emat_needs = EMAT_NEEDS_FETCH;
      goto out;
    }
    frame_s* f = reinterpret_cast<frame_s*>(r.bias + pe->fetch_frame);
    fetch_page[k] = page;
    fetch_dist[k] = (uint64_t)(uintptr_t)f->ma - (r.pc & ~0xFFFull);
    fetch_pa[k] = f->pa;
  }
  dist = fetch_dist[k];
  if constexpr (OBS) r.page_pa = fetch_pa[k];
  if (!r.Set_Stop()) goto out;
}
// The word at pc to its handler.
#define DISPATCH                                                                              \
  w = host_memory::load<uint32_t>(reinterpret_cast<const uint8_t*>((uintptr_t)(r.pc + dist)), \
                                  !LE);                                                       \
  goto* labels[fast_op_table[Fast_Table_Index(w)]]
// The next word in sequence, dispatched from the end of each handler (an
// indirect jump of its own, which the host predicts better than one
// shared by all handlers), or the end of the page or the budget. The
// observing interpreters tell the observers in one place.
#define NEXT_IN_SEQUENCE                      \
  {                                           \
    if constexpr (OBS) goto sequential;       \
    r.pc += 4;                                \
    if (r.pc == r.stop_pc) goto sequence_end; \
    DISPATCH;                                 \
  }
dispatch:
  DISPATCH;

sequential:
  __attribute__((unused));  // only the observing interpreters come here
  OBSERVE_COMPLETED;
  r.pc += 4;
  if (r.pc != r.stop_pc) goto dispatch;
sequence_end:
  if ((r.pc & 0xFFF) == 0) goto fetch;
  goto out;

taken:
  OBSERVE_COMPLETED;
  r.cfar = r.pc;
  cfar_written = true;
  r.target = R::Cut(r.target);
  // The budget less this instruction, counted from the target.
  r.end_pc += r.target - r.pc - 4;
  // A target in the page being fetched needs no lookup: a run's mappings
  // stay as they are.
  if (((r.target ^ r.pc) & ~0xFFFull) == 0) {
    r.pc = r.target;
    if (!r.Set_Stop()) goto out;
    goto dispatch;
  }
  r.pc = r.target;
  goto fetch;

op_FALLBACK:
leave:
  goto out;

  // The handlers: each row's family on the run's state.
// After an instruction that set a CR field: the next word in sequence, and
// if it is a relative branch on one CR bit with CTR untouched (the common
// case of bc's handler, FUSED_BC_*), that branch at once, as its handler
// does it; any other word (or a branch where the illegal-BI option is on)
// goes to its handler.
#define THEN_BRANCH                                                                             \
  {                                                                                             \
    if constexpr (OBS) goto sequential;                                                         \
    r.pc += 4;                                                                                  \
    if (r.pc == r.stop_pc) goto sequence_end;                                                   \
    w = host_memory::load<uint32_t>(reinterpret_cast<const uint8_t*>((uintptr_t)(r.pc + dist)), \
                                    !LE);                                                       \
    if ((w & FUSED_BC_MASK) == FUSED_BC_VALUE && !settings.kelvo) {                             \
      if (Cr_Bit_Falls_Through(r.cr, (w >> 16) & 31, w)) NEXT_IN_SEQUENCE;                      \
      r.target = r.pc + (uint64_t)(int64_t)(int16_t)(w & 0xFFFC);                               \
      goto taken;                                                                               \
    }                                                                                           \
    goto* labels[fast_op_table[Fast_Table_Index(w)]];                                           \
  }
#define FAST_FLOW(call)                       \
  {                                           \
    const Flow flow_ = (call);                \
    if (flow_ == FLOW_NEXT) NEXT_IN_SEQUENCE; \
    if (flow_ == FLOW_NEXT_CR) THEN_BRANCH;   \
    if (flow_ == FLOW_TAKEN) goto taken;      \
    goto leave;                               \
  }
#define FAST_OP(record, family, ...) \
  op_##record : FAST_FLOW((family<R, II_##record __VA_OPT__(, ) __VA_ARGS__>(r, w)))
#define FAST_SAME(record, as)
#define FAST_ONLY(record, mask, value)
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_SAME
#undef FAST_ONLY
#undef FAST_FLOW
#undef THEN_BRANCH
#undef NEXT_IN_SEQUENCE
#undef DISPATCH
#undef OBSERVE_COMPLETED

out:
  // Write back the run's copies and its reservation.
  T->_PC.value = r.pc & Reg_Mask(T->_PC);
  T->_PC.value_has_been_assigned = 1;
  T->_LR.value = r.lr & r.lr_mask;
  T->_LR.value_has_been_assigned = 1;
  T->_CTR.value = r.ctr & r.ctr_mask;
  T->_CTR.value_has_been_assigned = 1;
  if (settings.fxcc)
    r.xer = (r.xer & ~XER_FXCC_BITS) | (((uint64_t)r.fxcc_code << 24) & XER_FXCC_BITS);
  T->_XER.value = r.xer & Reg_Mask(T->_XER);
  T->_XER.value_has_been_assigned = 1;
  T->_CR.value = r.cr & (uint32_t)Reg_Mask(T->_CR);
  if (cfar_written) {
    T->_CFAR.value = r.cfar & Reg_Mask(T->_CFAR);
    T->_CFAR.value_has_been_assigned = 1;
  }
  if (client && map) {
    if (r.resv == FAST_RESV_NONE) {
      if (client->has_reservation) clear_reservation_bit(client);
    } else if (r.resv_length) {
      create_reservation(client, r.resv_pa, r.resv_length);
      client->reservation_created_at_instruction_number = T->Instruction_Number + r.resv_at;
    }
  }
  return r.Left();
}

}  // namespace

uint32_t fast_run_64be(ThreadState* T, uint32_t budget, emat_s* f, emat_s* d) {
  return Run<true, false>(T, budget, f, d);
}
uint32_t fast_run_64le(ThreadState* T, uint32_t budget, emat_s* f, emat_s* d) {
  return Run<true, true>(T, budget, f, d);
}
uint32_t fast_run_32be(ThreadState* T, uint32_t budget, emat_s* f, emat_s* d) {
  return Run<false, false>(T, budget, f, d);
}
uint32_t fast_run_32le(ThreadState* T, uint32_t budget, emat_s* f, emat_s* d) {
  return Run<false, true>(T, budget, f, d);
}

uint32_t fast_run_observing(ThreadState* T, uint32_t budget, emat_s* f, emat_s* d) {
  uint64_t msr = T->_MSR.value;
  if (msr & MSR_SF)
    return (msr & MSR_LE) ? Run<true, true, true>(T, budget, f, d)
                          : Run<true, false, true>(T, budget, f, d);
  return (msr & MSR_LE) ? Run<false, true, true>(T, budget, f, d)
                        : Run<false, false, true>(T, budget, f, d);
}

uint8_t* fast_store_host_addr(emat_s* emat, uint64_t address) {
  if (!emat) return nullptr;
  uint8_t* bias = EMAT_GET_BIAS();
  emat_page_entry* pe = Page_Of(emat, bias, address);
  if (!pe || !pe->store_frame) return nullptr;
  return reinterpret_cast<frame_s*>(bias + pe->store_frame)->ma + (address & 0xFFF);
}

// The four fast-mode interpreters, made from one template by address width
// and byte order. Each handler is a label: the dispatch reads the word at the
// host address of the PC, looks its handler's number up in the shared table
// and jumps to that label of the interpreter; a handler completes its instruction and dispatches
// the next one, or leaves the run with the thread before the instruction. LR, CTR, XER, CR and CFAR
// live in locals for the run; GPRs are used in place.
//
// The results are those of the instruction-at-a-time interpreter: the
// computations are the fixed-point routines' own (fixedpoint/integer_ops.h)
// and every option that changes them is read once at entry. Whatever the
// handlers do not do exactly as the interpreter does leaves the run.
#include <cstring>

#include "exec/exec.h"
#include "fast/fast_internal.h"
#include "fixedpoint/integer_ops.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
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

namespace {

constexpr uint64_t XER_CA_BIT = 0x20000000, XER_OC_BIT = 0x10000000, XER_CA32_BIT = 0x00040000,
                   XER_FXCC_BITS = 0x0E000000;

// The page entry of an EMAT address, or null.
inline emat_page_entry* Page_Of(const emat_s* e, const uint8_t* bias, uint64_t a) {
  if (!e->table) return nullptr;
  uint64_t l1 = e->table[a >> 46];
  if (!l1) return nullptr;
  uint64_t l2 = reinterpret_cast<const uint64_t*>(bias + l1)[(a >> 28) & 0x3FFFF];
  if (!l2) return nullptr;
  return &reinterpret_cast<segment_s*>(const_cast<uint8_t*>(bias) + l2)->pages[(a >> 12) & 0xFFFF];
}

// How a run maps effective addresses to EMAT addresses.
struct Address_Map {
  int mode;
  uint64_t and_mask, or_bits;
};

template <bool SF>
inline uint64_t Map(uint64_t ea, const Address_Map& m) {
  if constexpr (SF) {
    if ((ea >> 63) && (m.mode == 1 || m.mode == 3)) return ea & 0x0FFFFFFFFFFFFFFFull;
    return (ea & m.and_mask) | m.or_bits;
  } else {
    // A 32-bit address in real mode is still offset like a 64-bit one: the
    // EMAT of real mode holds physical pages.
    return ((ea & 0xFFFFFFFFull) & m.and_mask) | m.or_bits;
  }
}

// The settings a run reads once.
struct Run_Settings {
  bool record_ok;        // record forms: the XER's copy of the condition code is ours to follow
  bool fxcc;             // compares and record forms copy LT, GT and EQ into XER[FXCC]
  bool want32;           // CA32 kept with CA
  bool oc_behavior;      // the carry family writes OC
  bool shift_oc_zero;    // the algebraic shifts clear OC
  bool no64;             // doubleword instructions are not ours in 32-bit mode
  bool kelvo;            // branches with BI bits 11:13 set are illegal
  bool bcctr_dec;        // bcctr may decrement CTR
  bool fp_ok;            // the floating-point facility is available with every check passing
  bool fp_convert_ok;    // the conversions' option and PCR gates pass
  bool fp_word_load_ok;  // lfiwax and lfiwzx's gates pass
  bool fp_le_reverse;    // little-endian mode reverses register contents
  bool fp_enabled_exc;   // MSR lets enabled floating-point exceptions interrupt
  fxops::MulhwOptions mulhw;
  fxops::DivOptions div;
};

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
  s.fp_word_load_ok =
      opt(PO_LFIWAX_SUPPORTED) && opt(PO_POWERPC_V202) && opt(PO_LFIWZX_SUPPORTED) && pcr205_ok;
  s.fp_le_reverse = opt(PO_LE_REVERSE_REG);
  s.fp_enabled_exc = (msr & (MSR_FE0 | MSR_FE1)) != 0;
  return s;
}

// OBS: an observing interpreter, which tells the observers about each
// instruction it completes (its access and its branch noted on the way).
template <bool SF, bool LE, bool OBS = false>
uint32_t Run(ThreadState* T, uint32_t budget, emat_s* fetch_emat, emat_s* data_emat) {
  static const void* const labels[FAST_OP_COUNT] = {
      &&op_FALLBACK,
#define FAST_OP(name, form, primary, extended, record) &&op_##name,
#define FAST_OP_MORE(name, form, primary, extended, record)
#include "fast/fast_ops.def"
#undef FAST_OP
#undef FAST_OP_MORE
  };
  if (T == nullptr) return budget;

  constexpr bool BE = !LE;
  const Run_Settings set = Settings_Of(T);
  uint8_t* const bias = EMAT_GET_BIAS();
  Address_Map fmap{}, dmap{};
  fmap.mode = EMAT_XLATE_MODE(T, 1);
  dmap.mode = EMAT_XLATE_MODE(T, 0);
  EMAT_COMPUTE_MASKS(T, fmap.mode, &fmap.and_mask, &fmap.or_bits);
  EMAT_COMPUTE_MASKS(T, dmap.mode, &dmap.and_mask, &dmap.or_bits);

  // Reservations: decided from the memory map now, written back at the end.
  MemoryClient* client = T->memclient;
  MemoryMap* map = T->mcm ? MCM_Memory_Map(T->mcm) : nullptr;
  int resv = FAST_RESV_SHARED;
  uint64_t resv_pa = ~0ull;  // granule the run's reservation holds
  int resv_length = 0;       // nonzero once a load-reserve ran
  uint64_t resv_at = 0;      // instructions run before it
  if (map && client) {
    int n = __atomic_load_n(&map->NumReservations, __ATOMIC_ACQUIRE);
    if (n == 0) {
      resv = FAST_RESV_NONE;
    } else if (n == 1 && client->has_reservation) {
      resv = FAST_RESV_OWN;
      resv_pa = client->reserve_addr;
    }
  }
  const uint64_t granule = T->mcm && T->mcm->reservation_granule_size > 0
                               ? (uint64_t)T->mcm->reservation_granule_size
                               : 128;

  const uint64_t lr_mask = Reg_Mask(T->_LR), ctr_mask = Reg_Mask(T->_CTR);
  uint64_t pc = T->_PC.value, npc = 0, target = 0;
  uint64_t lr = T->_LR.value, ctr = T->_CTR.value, xer = T->_XER.value;
  uint64_t cfar = T->_CFAR.value;
  bool cfar_written = false;
  uint32_t cr = T->_CR.value;
  uint32_t left = budget, after = 0, w = 0;
  uint64_t dist = 0;  // host address of the PC's word minus the PC
  // The last data pages looked up (effective page, host page).
  uint64_t load_page = 1, store_page = 1;
  uint8_t *load_host = nullptr, *store_host = nullptr;
  Reg64* const gpr = T->_gpr;
  [[maybe_unused]] Exec_Observed obs{};
  [[maybe_unused]] uint64_t page_pa = 0;  // of the page being fetched

#define RT_ ((w >> 21) & 31)
#define RS_ RT_
#define RA_ ((w >> 16) & 31)
#define RB_ ((w >> 11) & 31)
#define GPR(n) gpr[n].value
#define RA0 (RA_ ? GPR(RA_) : 0)
#define SI_ ((uint64_t)(int64_t)(int16_t)w)
#define UI_ ((uint64_t)(w & 0xFFFF))
#define CUT(v) (SF ? (v) : ((v)&0xFFFFFFFFull))
#define SO_ ((uint32_t)((xer >> 31) & 1))
#define SET_FXCC(code) \
  if (set.fxcc) xer = (xer & ~XER_FXCC_BITS) | (((uint64_t)(code) << 24) & XER_FXCC_BITS)
#define SET_CR0(r)                                   \
  {                                                  \
    uint32_t code_ = fxops::cr0_code((r), SF);       \
    SET_FXCC(code_);                                 \
    cr = (cr & 0x0FFFFFFFu) | ((code_ | SO_) << 28); \
  }
#define RECORD_GATE \
  if (!set.record_ok) goto leave
#define GATE64 \
  if (!SF && set.no64) goto leave
#define DONE goto sequential
#define SET_CA(ca) xer = (ca) ? (xer | XER_CA_BIT) : (xer & ~XER_CA_BIT)
#define SET_CA32(ca32) \
  if (set.want32) xer = (ca32) ? (xer | XER_CA32_BIT) : (xer & ~XER_CA32_BIT)

  // The carry family: RT = a + b + c with CA (and OC, CA32 as the options say).
#define CARRY(ra_raw, a, b, c, with_oc, record)                                                   \
  {                                                                                               \
    if (record && !set.record_ok) goto leave;                                                     \
    fxops::AddFlags f = fxops::add_with_flags(SF ? 64 : 32, (ra_raw), (a), (b), (c));             \
    GPR(RT_) = f.sum;                                                                             \
    if (with_oc && set.oc_behavior)                                                               \
      xer =                                                                                       \
          (xer & ~(XER_CA_BIT | XER_OC_BIT)) | (f.ca ? XER_CA_BIT : 0) | (f.oc ? XER_OC_BIT : 0); \
    else                                                                                          \
      SET_CA(f.ca);                                                                               \
    SET_CA32(f.ca32);                                                                             \
    if (record) SET_CR0(f.sum);                                                                   \
    DONE;                                                                                         \
  }

  // Data accesses: EA, alignment, the EMAT page, the host address.
#define LOAD_HOST(ea, size, host)                          \
  {                                                        \
    if ((size) > 1 && ((ea) & ((size)-1))) goto leave;     \
    if (((ea) & ~0xFFFull) != load_page) {                 \
      uint64_t a_ = Map<SF>((ea), dmap);                   \
      emat_page_entry* pe_ = Page_Of(data_emat, bias, a_); \
      if (!pe_ || !pe_->load_ma) {                         \
        T->emat_needs = EMAT_NEEDS_LOAD;                   \
        goto leave;                                        \
      }                                                    \
      load_page = (ea) & ~0xFFFull;                        \
      load_host = bias + pe_->load_ma;                     \
    }                                                      \
    host = load_host + ((ea)&0xFFF);                       \
    if constexpr (OBS) {                                   \
      obs.access = 1;                                      \
      obs.data_address = (ea);                             \
    }                                                      \
  }
#define STORE_FRAME(ea, frame)                                   \
  {                                                              \
    uint64_t a_ = Map<SF>((ea), dmap);                           \
    emat_page_entry* pe_ = Page_Of(data_emat, bias, a_);         \
    if (!pe_ || !pe_->store_frame) {                             \
      T->emat_needs = EMAT_NEEDS_STORE;                          \
      goto leave;                                                \
    }                                                            \
    frame = reinterpret_cast<frame_s*>(bias + pe_->store_frame); \
  }
#define STORE_HOST(ea, size, host)                     \
  {                                                    \
    if (resv == FAST_RESV_SHARED) goto leave;          \
    if ((size) > 1 && ((ea) & ((size)-1))) goto leave; \
    if (((ea) & ~0xFFFull) != store_page) {            \
      frame_s* f_;                                     \
      STORE_FRAME(ea, f_);                             \
      store_page = (ea) & ~0xFFFull;                   \
      store_host = f_->ma;                             \
    }                                                  \
    host = store_host + ((ea)&0xFFF);                  \
    if constexpr (OBS) {                               \
      obs.access = 2;                                  \
      obs.data_address = (ea);                         \
    }                                                  \
  }
#define LOAD_OP(type, ea_expr, update, value_expr) \
  {                                                \
    uint64_t ea = (ea_expr);                       \
    uint8_t* h;                                    \
    LOAD_HOST(ea, sizeof(type), h);                \
    type v = host_memory::load<type>(h, BE);       \
    GPR(RT_) = (value_expr);                       \
    if (update) GPR(RA_) = ea;                     \
    DONE;                                          \
  }
#define STORE_OP(type, ea_expr, update, value_expr)      \
  {                                                      \
    uint64_t ea = (ea_expr);                             \
    uint8_t* h;                                          \
    STORE_HOST(ea, sizeof(type), h);                     \
    host_memory::store<type>(h, (type)(value_expr), BE); \
    if (update) GPR(RA_) = ea;                           \
    DONE;                                                \
  }
  // Update forms: RA 0 is invalid, and for loads RA = RT too.
#define LOAD_UPDATE_GATE \
  if (RA_ == 0 || RA_ == RT_) goto leave
#define STORE_UPDATE_GATE \
  if (RA_ == 0) goto leave
  // The access of a word that is neither a plain load nor a plain store.
#define OBSERVE_ACCESS(kind, ea) \
  if constexpr (OBS) {           \
    obs.access = (kind);         \
    obs.data_address = (ea);     \
  }
  // The instruction at pc completed: the observers hear of it.
#define OBSERVE_COMPLETED               \
  if constexpr (OBS) {                  \
    obs.address = pc;                   \
    obs.pa = page_pa + (pc & 0xFFF);    \
    obs.word = w;                       \
    turbo_observe_instruction(T, &obs); \
    obs.access = obs.branch = 0;        \
  }

fetch : {
  uint64_t a = Map<SF>(pc, fmap);
  emat_page_entry* pe = Page_Of(fetch_emat, bias, a);
  if (!pe || !pe->fetch_frame) {
    T->emat_needs = EMAT_NEEDS_FETCH;
    goto out;
  }
  if (left == 0) goto out;
  frame_s* f = reinterpret_cast<frame_s*>(bias + pe->fetch_frame);
  dist = (uint64_t)(uintptr_t)f->ma - (pc & ~0xFFFull);
  if constexpr (OBS) page_pa = f->pa;
}
dispatch:
  w = host_memory::load<uint32_t>(reinterpret_cast<const uint8_t*>((uintptr_t)(pc + dist)), BE);
  npc = pc + 4;
  after = left - 1;
  goto* labels[fast_op_table[Fast_Table_Index(w)]];

sequential:
  OBSERVE_COMPLETED;
  pc = npc;
  left = after;
  if ((pc & 0xFFF) == 0) goto fetch;
  if (left == 0) goto out;
  goto dispatch;

taken:
  OBSERVE_COMPLETED;
  cfar = pc;
  cfar_written = true;
  target = CUT(target);
  left = after;
  // A target in the page being fetched needs no lookup: a run's mappings
  // stay as they are.
  if (((target ^ pc) & ~0xFFFull) == 0) {
    pc = target;
    if (left == 0) goto out;
    goto dispatch;
  }
  pc = target;
  goto fetch;

op_FALLBACK:
leave:
  goto out;

  // --- integer immediate -------------------------------------------------
op_ADDI:
  GPR(RT_) = RA0 + SI_;
  DONE;
op_ADDIS:
  GPR(RT_) = RA0 + (SI_ << 16);
  DONE;
op_ADDIC:
  CARRY(GPR(RA_), GPR(RA_), SI_, 0, true, false)
op_ADDIC_DOT:
  CARRY(GPR(RA_), GPR(RA_), SI_, 0, true, true)
op_SUBFIC:
  CARRY(GPR(RA_), ~GPR(RA_), SI_, 1, true, false)
op_MULLI:
  GPR(RT_) = GPR(RA_) * SI_;
  DONE;
op_ORI:
  GPR(RA_) = GPR(RS_) | UI_;
  DONE;
op_ORIS:
  GPR(RA_) = GPR(RS_) | (UI_ << 16);
  DONE;
op_XORI:
  GPR(RA_) = GPR(RS_) ^ UI_;
  DONE;
op_XORIS:
  GPR(RA_) = GPR(RS_) ^ (UI_ << 16);
  DONE;
op_ANDI_DOT : {
  RECORD_GATE;
  uint64_t r = GPR(RS_) & UI_;
  GPR(RA_) = r;
  SET_CR0(r);
  DONE;
}
op_ANDIS_DOT : {
  RECORD_GATE;
  uint64_t r = GPR(RS_) & (UI_ << 16);
  GPR(RA_) = r;
  SET_CR0(r);
  DONE;
}

// --- integer register ---------------------------------------------------
#define BINARY(name, expr, record)            \
  op_##name : {                               \
    if (record && !set.record_ok) goto leave; \
    uint64_t a = GPR(RA_), b = GPR(RB_);      \
    (void)a;                                  \
    (void)b;                                  \
    uint64_t r = (expr);                      \
    GPR(RT_) = r;                             \
    if (record) SET_CR0(r);                   \
    DONE;                                     \
  }
  BINARY(ADD, a + b, false)
  BINARY(ADD_DOT, a + b, true)
  BINARY(SUBF, b - a, false)
  BINARY(SUBF_DOT, b - a, true)
  BINARY(NEG, 0 - a, false)
  BINARY(NEG_DOT, 0 - a, true)
  BINARY(MULLW, fxops::mullw(a, b), false)
  BINARY(MULHW, fxops::mulhw(a, b, true, set.mulhw), false)
  BINARY(MULHWU, fxops::mulhw(a, b, false, set.mulhw), false)
  BINARY(DIVW, fxops::divw(a, b, set.div).value, false)
  BINARY(DIVWU, fxops::divwu(a, b, set.div, false).value, false)
#undef BINARY
  // The doubleword products and quotients: 64-bit words.
#define BINARY64(name, expr)             \
  op_##name : {                          \
    GATE64;                              \
    uint64_t a = GPR(RA_), b = GPR(RB_); \
    GPR(RT_) = (expr);                   \
    DONE;                                \
  }
  BINARY64(MULLD, fxops::mulld(a, b))
  BINARY64(MULHD, fxops::mulhd(a, b))
  BINARY64(MULHDU, fxops::mulhdu(a, b))
  BINARY64(DIVD, fxops::divd(a, b, set.div.copies_ra).value)
  BINARY64(DIVDU, fxops::divdu(a, b, set.div.copies_ra).value)
#undef BINARY64
op_ADDC:
  CARRY(GPR(RA_), GPR(RA_), GPR(RB_), 0, true, false)
op_SUBFC:
  CARRY(GPR(RA_), ~GPR(RA_), GPR(RB_), 1, true, false)
op_ADDE:
  CARRY(GPR(RA_), GPR(RA_), GPR(RB_), (xer >> 29) & 1, false, false)
op_ADDE_DOT:
  CARRY(GPR(RA_), GPR(RA_), GPR(RB_), (xer >> 29) & 1, false, true)
op_ADDME:
  CARRY(GPR(RA_), GPR(RA_), ~0ull, (xer >> 29) & 1, false, false)
op_ADDZE:
  CARRY(GPR(RA_), GPR(RA_), 0, (xer >> 29) & 1, false, false)
op_SUBFE:
  CARRY(GPR(RA_), ~GPR(RA_), GPR(RB_), (xer >> 29) & 1, false, false)
op_SUBFE_DOT:
  CARRY(GPR(RA_), ~GPR(RA_), GPR(RB_), (xer >> 29) & 1, false, true)

  // --- logical: RA from RS and RB -----------------------------------------
#define LOGICAL(name, expr, record)           \
  op_##name : {                               \
    if (record && !set.record_ok) goto leave; \
    uint64_t s = GPR(RS_), b = GPR(RB_);      \
    (void)b;                                  \
    uint64_t r = (expr);                      \
    GPR(RA_) = r;                             \
    if (record) SET_CR0(r);                   \
    DONE;                                     \
  }
  LOGICAL(AND, s & b, false)
  LOGICAL(AND_DOT, s & b, true)
  LOGICAL(ANDC, s & ~b, false)
  LOGICAL(ANDC_DOT, s & ~b, true)
  LOGICAL(OR_DOT, s | b, true)
  LOGICAL(ORC, s | ~b, false)
  LOGICAL(NOR, ~(s | b), false)
  LOGICAL(NOR_DOT, ~(s | b), true)
  LOGICAL(NAND, ~(s & b), false)
  LOGICAL(EQV, ~(s ^ b), false)
  LOGICAL(XOR, s ^ b, false)
  LOGICAL(XOR_DOT, s ^ b, true)
  LOGICAL(EXTSB, fxops::exts(s, 8), false)
  LOGICAL(EXTSB_DOT, fxops::exts(s, 8), true)
  LOGICAL(EXTSH, fxops::exts(s, 16), false)
  LOGICAL(CNTLZW, fxops::cntlzw(s), false)
  LOGICAL(SLW, fxops::slw(s, b), false)
  LOGICAL(SRW, fxops::srw(s, b), false)
op_OR:
  // or rx,rx,rx is a priority or hint form: the interpreter applies it.
  if (RS_ == RA_ && RA_ == RB_) goto leave;
  GPR(RA_) = GPR(RS_) | GPR(RB_);
  DONE;
op_EXTSW:
  GATE64;
  GPR(RA_) = fxops::exts(GPR(RS_), 32);
  DONE;
op_CNTLZD:
  GATE64;
  GPR(RA_) = fxops::cntlzd(GPR(RS_));
  DONE;
op_SLD:
  GATE64;
  GPR(RA_) = fxops::sld(GPR(RS_), GPR(RB_));
  DONE;
op_SRD:
  GATE64;
  GPR(RA_) = fxops::srd(GPR(RS_), GPR(RB_));
  DONE;

  // --- algebraic shifts ---------------------------------------------------
#define ALGEBRAIC(name, expr, record, gate64)                     \
  op_##name : {                                                   \
    if (gate64 && !SF && set.no64) goto leave;                    \
    if (record && !set.record_ok) goto leave;                     \
    fxops::ShiftResult r = (expr);                                \
    GPR(RA_) = r.value;                                           \
    SET_CA(r.ca);                                                 \
    if (set.shift_oc_zero && set.oc_behavior) xer &= ~XER_OC_BIT; \
    SET_CA32(r.ca);                                               \
    if (record) SET_CR0(r.value);                                 \
    DONE;                                                         \
  }
  ALGEBRAIC(SRAW, fxops::sraw(GPR(RS_), GPR(RB_)), false, false)
  ALGEBRAIC(SRAWI, fxops::srawi(GPR(RS_), RB_), false, false)
  ALGEBRAIC(SRAWI_DOT, fxops::srawi(GPR(RS_), RB_), true, false)
  ALGEBRAIC(SRAD, fxops::srad(GPR(RS_), GPR(RB_)), false, true)
  ALGEBRAIC(SRADI, fxops::sradi(GPR(RS_), RB_ | ((w & 2) << 4)), false, true)
#undef ALGEBRAIC

  // --- rotates --------------------------------------------------------------
#define MB_ ((w >> 6) & 31)
#define ME_ ((w >> 1) & 31)
#define SH6 (RB_ | ((w & 2) << 4))
#define MB6 (((w >> 6) & 31) | (w & 0x20))
#define ROTATE(name, expr, record, gate64)     \
  op_##name : {                                \
    if (gate64 && !SF && set.no64) goto leave; \
    if (record && !set.record_ok) goto leave;  \
    uint64_t s = GPR(RS_);                     \
    uint64_t r = (expr);                       \
    GPR(RA_) = r;                              \
    if (record) SET_CR0(r);                    \
    DONE;                                      \
  }
  ROTATE(RLWINM, fxops::rlwinm(s, RB_, MB_, ME_), false, false)
  ROTATE(RLWINM_DOT, fxops::rlwinm(s, RB_, MB_, ME_), true, false)
  ROTATE(RLWIMI, fxops::rlwimi(GPR(RA_), s, RB_, MB_, ME_), false, false)
  ROTATE(RLWIMI_DOT, fxops::rlwimi(GPR(RA_), s, RB_, MB_, ME_), true, false)
  ROTATE(RLWNM, fxops::rlwnm(s, GPR(RB_), MB_, ME_), false, false)
  ROTATE(RLDICL, fxops::rldicl(s, SH6, MB6), false, true)
  ROTATE(RLDICL_DOT, fxops::rldicl(s, SH6, MB6), true, true)
  ROTATE(RLDICR, fxops::rldicr(s, SH6, MB6), false, true)
  ROTATE(RLDICR_DOT, fxops::rldicr(s, SH6, MB6), true, true)
  ROTATE(RLDIC, fxops::rldic(s, SH6, MB6), false, true)
  ROTATE(RLDIMI, fxops::rldimi(GPR(RA_), s, SH6, MB6), false, true)
#undef ROTATE

  // --- compares -------------------------------------------------------------
#define COMPARE(name, code_expr)                    \
  op_##name : {                                     \
    unsigned bf = (w >> 23) & 7, l = (w >> 21) & 1; \
    uint32_t code = (code_expr) | SO_;              \
    cr = fxops::cr_with_field(cr, bf, code);        \
    SET_FXCC(code);                                 \
    (void)l;                                        \
    DONE;                                           \
  }
  COMPARE(CMP, fxops::cmp(GPR(RA_), GPR(RB_), l))
  COMPARE(CMPL, fxops::cmpl(GPR(RA_), GPR(RB_), l))
  COMPARE(CMPI, fxops::cmpi(GPR(RA_), w & 0xFFFF, l))
  COMPARE(CMPLI, fxops::cmpli(GPR(RA_), w & 0xFFFF, l))
#undef COMPARE

  // --- branches ---------------------------------------------------------------
op_B:
op_BL:
op_BA : {
  uint64_t t = (uint64_t)(int64_t)((int32_t)((w & 0x03FFFFFC) << 6) >> 6);
  if (!(w & 2)) t += pc;
  t = CUT(t & ~3ull);
  // A branch to itself idles the thread: the interpreter does that.
  if (t == pc) goto leave;
  if (w & 1) lr = CUT(npc) & lr_mask;
  if constexpr (OBS) obs = {0, 0, 0, 0, 2, 1, 0, t};
  target = t;
  goto taken;
}
op_BC:
op_BCL:
op_BCLR:
op_BCLRL:
op_BCCTR:
op_BCCTRL : {
  unsigned bo = (w >> 21) & 31, bi = (w >> 16) & 31;
  if (set.kelvo && (bi & 0x1C)) goto leave;
  unsigned primary = w >> 26;
  bool is_ctr = primary == 19 && ((w >> 1) & 0x3FF) == 528;
  bool write_ctr = true;
  if (is_ctr && !(bo & fxops::BO_NO_CTR)) {
    if (!set.bcctr_dec) goto leave;
    write_ctr = true;
  }
  fxops::BranchDecision d = fxops::branch_decision(bo, fxops::cr_bit(cr, bi), ctr, SF);
  uint64_t t;
  if (primary == 16) {
    t = (uint64_t)(int64_t)(int16_t)(w & 0xFFFC);
    if (!(w & 2)) t += pc;
  } else {
    t = is_ctr ? ctr : lr;
  }
  t = CUT(t & ~3ull);
  if (d.decrement && write_ctr) ctr = d.new_ctr & ctr_mask;
  if (w & 1) lr = CUT(npc) & lr_mask;
  bool unconditional = (bo & fxops::BO_NO_CR) && (bo & fxops::BO_NO_CTR);
  if constexpr (OBS) obs = {0, 0, 0, 0, (uint8_t)(d.taken ? 2 : 1), unconditional, 0, t};
  if (!d.taken) DONE;
  if (primary == 16 && unconditional && !(w & 2) && t == CUT(npc)) DONE;
  target = t;
  goto taken;
}

  // --- condition register and special registers ---------------------------
op_CROR:
op_CRXOR : {
  unsigned bt = (w >> 21) & 31, ba = (w >> 16) & 31, bb = (w >> 11) & 31;
  uint32_t a = fxops::cr_bit(cr, ba), b = fxops::cr_bit(cr, bb);
  uint32_t r = ((w >> 1) & 0x3FF) == 449 ? (a | b) : (a ^ b);
  cr = fxops::cr_with_bit(cr, bt, r);
  DONE;
}
op_MCRF:
  cr = fxops::cr_with_field(cr, (w >> 23) & 7, fxops::cr_field(cr, (w >> 18) & 7));
  DONE;
op_MTCRF : {
  unsigned fxm = (w >> 12) & 0xFF;
  uint32_t m;
  if (w & 0x100000) {
    // mtocrf names one field; other masks are left to the interpreter.
    if (__builtin_popcount(fxm) != 1) goto leave;
    m = crfmasks1[fxm];
  } else {
    m = crfmasks[fxm];
  }
  cr = (cr & ~m) | ((uint32_t)GPR(RS_) & m);
  DONE;
}
op_MFCR:
  if (w & 0x100000) goto leave;  // mfocrf
  GPR(RT_) = cr;
  DONE;
op_MTSPR : {
  unsigned spr = ((w >> 16) & 31) | ((w >> 6) & 0x3E0);
  if (spr == 8) {
    lr = GPR(RS_) & lr_mask;
    DONE;
  }
  if (spr == 9) {
    ctr = GPR(RS_) & ctr_mask;
    DONE;
  }
  goto leave;
}
op_MFSPR : {
  unsigned spr = ((w >> 16) & 31) | ((w >> 6) & 0x3E0);
  if (spr == 8) {
    GPR(RT_) = lr;
    DONE;
  }
  if (spr == 9) {
    GPR(RT_) = ctr;
    DONE;
  }
  goto leave;
}
op_MFMSR:
  goto leave;

  // --- traps and barriers -----------------------------------------------------
op_TW:
  if (fxops::trap_taken(RT_, (int32_t)GPR(RA_), (int32_t)GPR(RB_))) goto leave;
  DONE;
op_TWI:
  if (fxops::trap_taken(RT_, (int32_t)GPR(RA_), (int32_t)(int16_t)w)) goto leave;
  DONE;
op_TDI:
  GATE64;
  if (fxops::trap_taken(RT_, (int64_t)GPR(RA_), (int64_t)(int16_t)w)) goto leave;
  DONE;
op_SYNC:
op_ISYNC:
op_EIEIO:
  DONE;

  // --- floating point ------------------------------------------------------
  // Loads and stores as the interpreter's: the FPR is doubleword 0 of its
  // VSR with doubleword 1 cleared, its access kind noted and (but for the
  // word loads) its representation set; singles widen on load and round by
  // FPSCR[RN] on store.
#define FP_GATE \
  if (!set.fp_ok) goto leave
#define FP_TOUCH(r) \
  if (T->_fpr_access[r] != AC_BLANK) T->_fpr_access[r] = AC_FP
#define FP_SET(r, dw)                     \
  T->xx_vsxr[r].value.q_uval64[1] = (dw); \
  T->xx_vsxr[r].value.q_uval64[0] = 0;    \
  FP_TOUCH(r)
#define FP_LOAD(ea_expr, update, single)                                         \
  {                                                                              \
    FP_GATE;                                                                     \
    if (update && RA_ == 0) goto leave;                                          \
    uint64_t ea = (ea_expr);                                                     \
    uint8_t* h;                                                                  \
    uint64_t dw;                                                                 \
    if (single) {                                                                \
      LOAD_HOST(ea, 4, h);                                                       \
      dw = load_single_float(0, host_memory::load<uint32_t>(h, BE));             \
    } else {                                                                     \
      LOAD_HOST(ea, 8, h);                                                       \
      dw = host_memory::load<uint64_t>(h, BE);                                   \
    }                                                                            \
    unsigned frt = RT_;                                                          \
    FP_SET(frt, dw);                                                             \
    T->xx_vsxr[frt].representation = single ? ER_single_float : ER_double_float; \
    if (update) GPR(RA_) = ea;                                                   \
    DONE;                                                                        \
  }
#define FP_STORE(ea_expr, update, single)                                                  \
  {                                                                                        \
    FP_GATE;                                                                               \
    if (update && RA_ == 0) goto leave;                                                    \
    uint64_t ea = (ea_expr);                                                               \
    uint8_t* h;                                                                            \
    unsigned frs = RS_;                                                                    \
    uint64_t dw = T->xx_vsxr[frs].value.q_uval64[1];                                       \
    if (single) {                                                                          \
      STORE_HOST(ea, 4, h);                                                                \
      host_memory::store<uint32_t>(h, ConvDPtoSP(T, dw, T->_FPSCR.value & FPS_RN, 1), BE); \
    } else {                                                                               \
      STORE_HOST(ea, 8, h);                                                                \
      host_memory::store<uint64_t>(h, dw, BE);                                             \
    }                                                                                      \
    FP_TOUCH(frs);                                                                         \
    if (update) GPR(RA_) = ea;                                                             \
    DONE;                                                                                  \
  }
op_LFD:
  FP_LOAD(RA0 + SI_, false, false)
op_LFDU:
  FP_LOAD(GPR(RA_) + SI_, true, false)
op_LFDX:
  FP_LOAD(RA0 + GPR(RB_), false, false)
op_LFDUX:
  FP_LOAD(GPR(RA_) + GPR(RB_), true, false)
op_LFS:
  FP_LOAD(RA0 + SI_, false, true)
op_LFSU:
  FP_LOAD(GPR(RA_) + SI_, true, true)
op_LFSX:
  FP_LOAD(RA0 + GPR(RB_), false, true)
op_STFD:
  FP_STORE(RA0 + SI_, false, false)
op_STFDU:
  FP_STORE(GPR(RA_) + SI_, true, false)
op_STFDX:
  FP_STORE(RA0 + GPR(RB_), false, false)
op_STFDUX:
  FP_STORE(GPR(RA_) + GPR(RB_), true, false)
op_STFS:
  FP_STORE(RA0 + SI_, false, true)
op_STFSU:
  FP_STORE(GPR(RA_) + SI_, true, true)
op_STFSX:
  FP_STORE(RA0 + GPR(RB_), false, true)
#undef FP_LOAD
#undef FP_STORE
  // The word loads and store: the low word of the FPR. A little-endian
  // machine that does not reverse register contents is left to the
  // interpreter.
op_LFIWAX:
op_LFIWZX : {
  FP_GATE;
  if (!set.fp_word_load_ok || (LE && !set.fp_le_reverse)) goto leave;
  uint64_t ea = RA0 + GPR(RB_);
  uint8_t* h;
  LOAD_HOST(ea, 4, h);
  uint32_t v = host_memory::load<uint32_t>(h, BE);
  bool algebraic = ((w >> 1) & 0x3FF) == 855;
  unsigned frt = RT_;
  FP_SET(frt, algebraic ? (uint64_t)(int64_t)(int32_t)v : (uint64_t)v);
  DONE;
}
op_STFIWX : {
  FP_GATE;
  uint64_t ea = RA0 + GPR(RB_);
  uint8_t* h;
  STORE_HOST(ea, 4, h);
  unsigned frs = RS_;
  host_memory::store<uint32_t>(h, (uint32_t)T->xx_vsxr[frs].value.q_uval64[1], BE);
  FP_TOUCH(frs);
  DONE;
}
#undef FP_SET
#undef FP_TOUCH

  // Register words: the interpreter's own routine on the thread's record,
  // while no enabled exception can interrupt (that needs the full path).
op_FP_CALL_CONVERT:
  if (!set.fp_convert_ok) goto leave;
  goto op_FP_CALL;
op_FP_CALL:
  FP_GATE;
  if (set.fp_enabled_exc && (T->_FPSCR.value & (FPS_VE | FPS_OE | FPS_UE | FPS_ZE | FPS_XE)))
    goto leave;
  T->_CR.value = cr;
  T->_PC.value = pc;
  if (!fast_fp_call(T, w)) goto leave;
  cr = T->_CR.value;
  DONE;
#undef FP_GATE

  // Vector loads and stores keep the interpreter's representation records.
op_LVX:
op_STVX:
  goto leave;

  // --- loads ------------------------------------------------------------------
op_LBZ:
  LOAD_OP(uint8_t, RA0 + SI_, false, v)
op_LBZU:
  LOAD_UPDATE_GATE;
  LOAD_OP(uint8_t, GPR(RA_) + SI_, true, v)
op_LBZX:
  LOAD_OP(uint8_t, RA0 + GPR(RB_), false, v)
op_LBZUX:
  LOAD_UPDATE_GATE;
  LOAD_OP(uint8_t, GPR(RA_) + GPR(RB_), true, v)
op_LHZ:
  LOAD_OP(uint16_t, RA0 + SI_, false, v)
op_LHZU:
  LOAD_UPDATE_GATE;
  LOAD_OP(uint16_t, GPR(RA_) + SI_, true, v)
op_LHZX:
  LOAD_OP(uint16_t, RA0 + GPR(RB_), false, v)
op_LHA:
  LOAD_OP(uint16_t, RA0 + SI_, false, (uint64_t)(int64_t)(int16_t)v)
op_LHAX:
  LOAD_OP(uint16_t, RA0 + GPR(RB_), false, (uint64_t)(int64_t)(int16_t)v)
op_LWZ:
  LOAD_OP(uint32_t, RA0 + SI_, false, v)
op_LWZU:
  LOAD_UPDATE_GATE;
  LOAD_OP(uint32_t, GPR(RA_) + SI_, true, v)
op_LWZX:
  LOAD_OP(uint32_t, RA0 + GPR(RB_), false, v)
op_LWA:
  GATE64;
  LOAD_OP(uint32_t, RA0 + (SI_ & ~3ull), false, (uint64_t)(int64_t)(int32_t)v)
op_LWAX:
  GATE64;
  LOAD_OP(uint32_t, RA0 + GPR(RB_), false, (uint64_t)(int64_t)(int32_t)v)
op_LWBRX : {
  uint64_t ea = RA0 + GPR(RB_);
  uint8_t* h;
  LOAD_HOST(ea, 4, h);
  GPR(RT_) = host_memory::load<uint32_t>(h, !BE);
  DONE;
}
op_LD:
  GATE64;
  LOAD_OP(uint64_t, RA0 + (SI_ & ~3ull), false, v)
op_LDU:
  GATE64;
  LOAD_UPDATE_GATE;
  LOAD_OP(uint64_t, GPR(RA_) + (SI_ & ~3ull), true, v)
op_LDX:
  GATE64;
  LOAD_OP(uint64_t, RA0 + GPR(RB_), false, v)

  // --- stores -----------------------------------------------------------------
op_STB:
  STORE_OP(uint8_t, RA0 + SI_, false, GPR(RS_))
op_STBU:
  STORE_UPDATE_GATE;
  STORE_OP(uint8_t, GPR(RA_) + SI_, true, GPR(RS_))
op_STBX:
  STORE_OP(uint8_t, RA0 + GPR(RB_), false, GPR(RS_))
op_STH:
  STORE_OP(uint16_t, RA0 + SI_, false, GPR(RS_))
op_STHU:
  STORE_UPDATE_GATE;
  STORE_OP(uint16_t, GPR(RA_) + SI_, true, GPR(RS_))
op_STHX:
  STORE_OP(uint16_t, RA0 + GPR(RB_), false, GPR(RS_))
op_STW:
  STORE_OP(uint32_t, RA0 + SI_, false, GPR(RS_))
op_STWU:
  STORE_UPDATE_GATE;
  STORE_OP(uint32_t, GPR(RA_) + SI_, true, GPR(RS_))
op_STWX:
  STORE_OP(uint32_t, RA0 + GPR(RB_), false, GPR(RS_))
op_STWUX:
  STORE_UPDATE_GATE;
  STORE_OP(uint32_t, GPR(RA_) + GPR(RB_), true, GPR(RS_))
op_STWBRX : {
  uint64_t ea = RA0 + GPR(RB_);
  uint8_t* h;
  STORE_HOST(ea, 4, h);
  host_memory::store<uint32_t>(h, (uint32_t)GPR(RS_), !BE);
  DONE;
}
op_STD:
  GATE64;
  STORE_OP(uint64_t, RA0 + (SI_ & ~3ull), false, GPR(RS_))
op_STDU:
  GATE64;
  STORE_UPDATE_GATE;
  STORE_OP(uint64_t, GPR(RA_) + (SI_ & ~3ull), true, GPR(RS_))
op_STDX:
  GATE64;
  STORE_OP(uint64_t, RA0 + GPR(RB_), false, GPR(RS_))
op_STDUX:
  GATE64;
  STORE_UPDATE_GATE;
  STORE_OP(uint64_t, GPR(RA_) + GPR(RB_), true, GPR(RS_))

  // --- load and store multiple and string: big-endian only (in little-endian
  // mode they take the alignment interrupt) ---------------------------------
op_LMW:
op_STMW : {
  if constexpr (LE) goto leave;
  bool store = (w >> 26) == 47;
  unsigned rt = RT_;
  if (!store && RA_ >= rt) goto leave;  // RA among the targets: invalid form
  uint64_t ea = RA0 + SI_;
  if (ea & 3) goto leave;
  if (store && resv == FAST_RESV_SHARED) goto leave;
  unsigned n = 32 - rt, k = (unsigned)((4096 - (ea & 0xFFF)) / 4);
  uint8_t* first;
  uint8_t* second = nullptr;
  uint64_t next_page = (ea & ~0xFFFull) + 4096;
  if (store) {
    frame_s* f;
    STORE_FRAME(ea, f);
    first = f->ma + (ea & 0xFFF);
    if (n > k) {
      frame_s* g;
      STORE_FRAME(next_page, g);
      second = g->ma;
    }
  } else {
    LOAD_HOST(ea, 4, first);
    if (n > k) {
      uint8_t* s2;
      LOAD_HOST(next_page, 4, s2);
      second = s2;
    }
  }
  for (unsigned i = 0; i < n; i++) {
    uint8_t* p = i < k ? first + 4 * i : second + 4 * (i - k);
    if (store)
      host_memory::store<uint32_t>(p, (uint32_t)GPR(rt + i), true);
    else
      GPR(rt + i) = host_memory::load<uint32_t>(p, true);
  }
  // One access, at the first word, as the interpreter records it.
  OBSERVE_ACCESS(store ? 2 : 1, ea);
  DONE;
}
op_LSWI:
op_STSWI : {
  if constexpr (LE) goto leave;
  bool store = ((w >> 1) & 0x3FF) == 725;
  unsigned nb = RB_ ? RB_ : 32, rt = RT_, words = nb / 4;
  if (nb & 3) goto leave;
  uint64_t ea = RA0;
  if ((ea & 3) || nb > 4096 - (ea & 0xFFF)) goto leave;
  if (!store) {
    // RA among the registers loaded: invalid form.
    for (unsigned i = 0; i < words; i++)
      if (((rt + i) & 31) == RA_) goto leave;
  }
  uint8_t* h;
  if (store) {
    STORE_HOST(ea, 4, h);
  } else {
    LOAD_HOST(ea, 4, h);
  }
  for (unsigned i = 0; i < words; i++) {
    unsigned r = (rt + i) & 31;
    if (store)
      host_memory::store<uint32_t>(h + 4 * i, (uint32_t)GPR(r), true);
    else
      GPR(r) = host_memory::load<uint32_t>(h + 4 * i, true);
  }
  OBSERVE_ACCESS(store ? 2 : 1, ea);
  DONE;
}

  // --- reservations -------------------------------------------------------
op_LWARX:
op_LDARX : {
  bool dw = ((w >> 1) & 0x3FF) == 84;
  if (dw && !SF && set.no64) goto leave;
  unsigned size = dw ? 8 : 4;
  uint64_t ea = RA0 + GPR(RB_);
  if (ea & (size - 1)) goto leave;
  uint64_t a = Map<SF>(ea, dmap);
  emat_page_entry* pe = Page_Of(data_emat, bias, a);
  if (!pe || !pe->load_ma || !pe->frame) {
    T->emat_needs = EMAT_NEEDS_LOAD;
    goto leave;
  }
  uint8_t* h = bias + pe->load_ma + (a & 0xFFF);
  frame_s* f = reinterpret_cast<frame_s*>(bias + pe->frame);
  GPR(RT_) = dw ? host_memory::load<uint64_t>(h, BE) : host_memory::load<uint32_t>(h, BE);
  if (resv == FAST_RESV_NONE) resv = FAST_RESV_OWN;
  resv_pa = (f->pa + (a & 0xFFF)) & ~(granule - 1);
  resv_length = (int)size;
  resv_at = budget - left;
  OBSERVE_ACCESS(1, ea);
  DONE;
}
op_STWCX:
op_STDCX : {
  bool dw = ((w >> 1) & 0x3FF) == 214;
  if (dw && !SF && set.no64) goto leave;
  if (!set.record_ok) goto leave;
  if (resv == FAST_RESV_SHARED) goto leave;
  unsigned size = dw ? 8 : 4;
  uint64_t ea = RA0 + GPR(RB_);
  if (ea & (size - 1)) goto leave;
  frame_s* f;
  STORE_FRAME(ea, f);
  uint64_t pa = f->pa + (ea & 0xFFF);
  // A store-conditional that fails is recorded as a store too.
  OBSERVE_ACCESS(2, ea);
  uint32_t code = SO_;
  if (resv == FAST_RESV_OWN && (pa & ~(granule - 1)) == resv_pa) {
    uint8_t* h = f->ma + (ea & 0xFFF);
    if (dw)
      host_memory::store<uint64_t>(h, GPR(RS_), BE);
    else
      host_memory::store<uint32_t>(h, (uint32_t)GPR(RS_), BE);
    code |= fxops::CR_EQ;
  }
  cr = (cr & 0x0FFFFFFFu) | (code << 28);
  SET_FXCC(code);
  resv = FAST_RESV_NONE;
  resv_pa = ~0ull;
  resv_length = 0;
  DONE;
}

  // --- cache operations ---------------------------------------------------------
  // A touch hint with TH 0 is recorded as a cache-block word; the other
  // hints (streams, which form no address, and those the processor's
  // options decide about) are the interpreter's.
op_DCBT:
op_DCBTST:
  if constexpr (OBS)
    if (RT_ != 0) goto leave;
op_ICBI:
  if ((RA0 + GPR(RB_)) & 3) goto leave;
  goto op_DCBST;
op_DCBST:
op_DCBF : {
  uint64_t ea = RA0 + GPR(RB_);
  uint8_t* h;
  LOAD_HOST(ea, 1, h);
  (void)h;
  OBSERVE_ACCESS(3, ea);
  DONE;
}
op_DCBZ : {
  // The block size of this thread's machine, read each time: machines of one
  // process may differ.
  uint64_t bs = T->M && T->M->mach_conf.cache_block_size > 0
                    ? (uint64_t)T->M->mach_conf.cache_block_size
                    : 128;
  if (bs < 8 || bs > 4096 || (bs & (bs - 1))) goto leave;
  if (resv == FAST_RESV_SHARED) goto leave;
  uint64_t ea = (RA0 + GPR(RB_)) & ~(bs - 1);
  frame_s* f;
  STORE_FRAME(ea, f);
  uint8_t* h = f->ma + (ea & 0xFFF);
  memset(h, 0, bs);
  OBSERVE_ACCESS(4, RA0 + GPR(RB_));
  DONE;
}

out:
  // Write back the run's copies and its reservation.
  T->_PC.value = pc & Reg_Mask(T->_PC);
  T->_PC.value_has_been_assigned = 1;
  T->_LR.value = lr & lr_mask;
  T->_LR.value_has_been_assigned = 1;
  T->_CTR.value = ctr & ctr_mask;
  T->_CTR.value_has_been_assigned = 1;
  T->_XER.value = xer & Reg_Mask(T->_XER);
  T->_XER.value_has_been_assigned = 1;
  T->_CR.value = cr & (uint32_t)Reg_Mask(T->_CR);
  if (cfar_written) {
    T->_CFAR.value = cfar & Reg_Mask(T->_CFAR);
    T->_CFAR.value_has_been_assigned = 1;
  }
  if (client && map) {
    if (resv == FAST_RESV_NONE) {
      if (client->has_reservation) clear_reservation_bit(client);
    } else if (resv_length) {
      create_reservation(client, resv_pa, resv_length);
      client->reservation_created_at_instruction_number = T->Instruction_Number + resv_at;
    }
  }
  return left;

#undef RT_
#undef RS_
#undef RA_
#undef RB_
#undef GPR
#undef RA0
#undef SI_
#undef UI_
#undef CUT
#undef SO_
#undef SET_CR0
#undef SET_FXCC
#undef RECORD_GATE
#undef GATE64
#undef DONE
#undef SET_CA
#undef SET_CA32
#undef CARRY
#undef LOAD_HOST
#undef STORE_FRAME
#undef STORE_HOST
#undef LOAD_OP
#undef STORE_OP
#undef LOAD_UPDATE_GATE
#undef STORE_UPDATE_GATE
#undef OBSERVE_ACCESS
#undef OBSERVE_COMPLETED
#undef MB_
#undef ME_
#undef SH6
#undef MB6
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

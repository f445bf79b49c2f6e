// The state of one fast-mode run and what every handler family uses: the
// register copies, the settings read once at entry, the data lookups
// through the EMAT, and how a handler ends (Flow). Included by the
// interpreters (fast_run.cpp) and the handler families only.
//
// A handler family is a function template over the run's state R and an
// instruction record I (with parameters of its own); it reads the word's
// fields through OperandsOf<I>, does its instruction on R and says how the
// run goes on. Every family is inlined into the interpreter, so the run's
// copies stay in host registers and each field read compiles to the shifts
// and masks of the word it names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "exec/exec.h"
#include "isa/operands.h"
#include "fast/fast_internal.h"
#include "fixedpoint/integer_ops.h"
#include "fixedpoint/semantics.h"
#include "memory/emat.h"
#include "memory/host_memory.h"
#include "processor/thread_state.h"
#include "registers/reg_cell.h"

#define FAST_INLINE [[gnu::always_inline]] inline

namespace fast {

// The XER's copy of LT, GT and EQ (its FXCC field less the copy of SO).
constexpr uint64_t XER_FXCC_BITS = 0x0E000000;

// How a handler ends: its instruction done and the next in sequence, a
// taken branch to R::target, or the run left before the instruction with
// nothing of it done. FLOW_NEXT_CR is FLOW_NEXT from a compare: a
// relative branch on one CR bit that follows it in sequence (cmpwi; bne)
// is done at once, without a dispatch of its own. (The record forms gain
// nothing measurable from it: they keep FLOW_NEXT.)
enum Flow : uint8_t { FLOW_NEXT, FLOW_TAKEN, FLOW_LEAVE, FLOW_NEXT_CR };

// The words of that branch: bc with AA and LK clear and BO saying "on the
// CR bit, CTR untouched" (BO's bit 0 clear, bit 2 set; the hint bits free).
constexpr uint32_t FUSED_BC_MASK = 0xFE800003u, FUSED_BC_VALUE = 0x40800000u;

// Whether a branch on CR bit `bi` (BO's bit 1 is the word's bit 24) falls
// through: it is taken when the CR bit equals BO's bit 1, so the sign of
// the two, each shifted to bit 31, compared.
FAST_INLINE bool Cr_Bit_Falls_Through(uint32_t cr, unsigned bi, uint32_t w) {
  return (int32_t)((cr << bi) ^ (w << 7)) < 0;
}

// The page entry of an EMAT address, or null.
FAST_INLINE emat_page_entry* Page_Of(const emat_s* e, const uint8_t* bias, uint64_t a) {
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
FAST_INLINE uint64_t Map(uint64_t ea, const Address_Map& m) {
  if constexpr (SF) {
    if ((ea >> 63) && (m.mode == 1 || m.mode == 3)) return ea & 0x0FFFFFFFFFFFFFFFull;
    return (ea & m.and_mask) | m.or_bits;
  } else {
    // A 32-bit address in real mode is still offset like a 64-bit one: the
    // EMAT of real mode holds physical pages.
    return ((ea & 0xFFFFFFFFull) & m.and_mask) | m.or_bits;
  }
}

// What mfocrf of one field writes into RT, by the processor's options:
// the whole CR, the CR with the other fields zero or as RT held them; or
// the interpreter does it.
enum Mfocrf : uint8_t { MFOCRF_LEAVE, MFOCRF_WHOLE, MFOCRF_FIELD_ZERO, MFOCRF_FIELD_KEEP };

// The settings a run reads once.
struct Run_Settings {
  bool record_ok;         // record forms: the XER's copy of the condition code is ours to follow
  bool fxcc;              // compares and record forms copy LT, GT and EQ into XER[FXCC]
  bool want32;            // CA32 kept with CA
  bool oc_behavior;       // the carry family writes OC
  bool shift_oc_zero;     // the algebraic shifts clear OC
  bool no64;              // doubleword instructions are not ours in 32-bit mode
  bool kelvo;             // branches with BI bits 11:13 set are illegal
  bool bcctr_dec;         // bcctr may decrement CTR
  bool fp_ok;             // the floating-point facility is available with every check passing
  bool fp_convert_ok;     // the conversions' option and PCR gates pass
  uint8_t fp_gates_open;  // the Fp_Gate_Bits of the words computed on the host that pass
  bool fp_word_load_ok;   // lfiwax and lfiwzx's gates pass
  bool le_reverse_reg;    // little-endian mode reverses register contents (lfiwax, the VSX images)
  bool fp_enabled_exc;    // MSR lets enabled floating-point exceptions interrupt
  // The instruction table, where the arithmetic words may be computed on the
  // host (fast_fp_native): floating point available, no enabled exception
  // able to interrupt, the default decoder, no FPSCR triggers; else null.
  const InstrInfo* fp_native;
  uint32_t fp_host;     // what fast_fp_native reads
  bool vmx_ok;          // lvx, stvx: the VMX facility available with every check passing
  bool vsx_ok;          // the VSX quadword loads and stores: the same for VSX
  bool vmx_reverse;     // little-endian mode reverses the image of lvx and stvx
  bool vector_call_ok;  // vector register words cannot take an interrupt (fast_vector.h)
  bool vector_quad_ok;  // the quadword arithmetic and vbpermq are switched on
  // The instruction table, where the commonest vector words may be done in
  // the run (fast_vector.h): vector_call_ok and the default decoder; else null.
  const InstrInfo* vector_native;
  bool unaligned_ok;  // a misaligned access within a page takes no alignment interrupt
  fxops::MulhwOptions mulhw;
  fxops::DivOptions div;
  // The version gates of the interpreter's routines (the PCR in problem
  // state) and the processor options of the later fixed-point words.
  bool v205_ok, v207_ok;
  bool brx_ok;      // ldbrx and stdbrx reverse their bytes
  bool popcntb_ok;  // popcntb
  bool popcntw_ok;  // popcntw and bpermd's options (with the 2.05 gate)
  bool popcntd_ok;
  bool bpermd_ok;
  bool v202_ok;  // cmpb, prtyw, prtyd
  // dcbt and dcbtst with a TH other than 0, dcbf with L's low bit set: the
  // processor supports the extended forms (else they are illegal).
  bool dcbt_ext, dcbtst_ext, dcbf_ext;
  Mfocrf mfocrf;
};
Run_Settings Settings_Of(ThreadState* T);

// One run of an interpreter: SF the address width, LE the byte order, OBS
// whether the observers hear of each completed instruction.
template <bool SF_, bool LE_, bool OBS_>
struct Run_State {
  static constexpr bool SF = SF_, LE = LE_, BE = !LE_, OBS = OBS_;

  ThreadState* T;
  Reg64* gpr;
  Run_Settings set;
  uint8_t* bias;
  emat_s* data_emat;
  Address_Map dmap;
  // The instruction's address and a taken branch's target; the run's copies
  // of LR, CTR, XER, CFAR and CR.
  uint64_t pc, target;
  uint64_t lr, ctr, xer, cfar;
  uint32_t cr;
  uint32_t fxcc_code;  // LT, GT and EQ of the last compare or record form for XER[FXCC]
  uint64_t lr_mask, ctr_mask;
  // The reservation: state, granule held, length (nonzero once a
  // load-reserve ran) and instructions run before it.
  int resv;
  uint64_t resv_pa;
  int resv_length;
  uint64_t resv_at;
  uint64_t granule;
  // The budget of the run. end_pc is where the run would be, in sequence,
  // with its budget spent: what is left before the instruction at pc is the
  // distance to it, and a taken branch moves it by the jump. The run goes
  // on in sequence up to stop_pc (end_pc or the end of the page, whichever
  // comes first), so that an instruction in sequence costs the run one
  // addition and one compare. Distances only: the addresses may wrap.
  uint32_t budget;
  uint64_t stop_pc;
  uint64_t end_pc;
  // The last data pages looked up, in slots by the low bits of the page
  // number, for loads and for stores: the effective page number (NO_PAGE:
  // none) and what takes an effective address in it to its host address.
  static constexpr unsigned PAGE_SLOTS = 32;
  static constexpr uint64_t NO_PAGE = ~0ull;
  uint64_t load_page[PAGE_SLOTS], store_page[PAGE_SLOTS];
  uintptr_t load_delta[PAGE_SLOTS], store_delta[PAGE_SLOTS];
  Exec_Observed obs;
  uint64_t page_pa;  // of the page being fetched (observing runs)

  // GPR n's value. The byte offset of its cell is computed in 32 bits, so
  // that a field's extraction and the scaling by the cell's size fold into
  // one shift and one mask (the cells are a power of two apart).
  static_assert((sizeof(Reg64) & (sizeof(Reg64) - 1)) == 0 && offsetof(Reg64, value) == 0);
  FAST_INLINE uint64_t& Gpr(unsigned n) {
    return *reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(gpr) +
                                        (uint32_t)(n * (uint32_t)sizeof(Reg64)));
  }
  // The address of the next instruction in sequence.
  FAST_INLINE uint64_t Npc() const { return pc + 4; }
  // The budget left before the instruction at pc.
  FAST_INLINE uint32_t Left() const { return (uint32_t)((end_pc - pc) >> 2); }
  // Runs in sequence from pc: stops at the end of its page, or at end_pc
  // before it; false when no budget is left before pc. The budget left is
  // under 2^34 bytes of sequence and the page's end at most a page ahead,
  // so the sign of their difference says which comes first, wrapping or not.
  FAST_INLINE bool Set_Stop() {
    const uint64_t page_end = (pc | 0xFFF) + 1;
    if ((int64_t)(end_pc - page_end) >= 0) {
      stop_pc = page_end;
      return true;
    }
    stop_pc = end_pc;
    return end_pc != pc;
  }
  // (RA|0)
  FAST_INLINE uint64_t Ra0(unsigned ra) { return ra ? Gpr(ra) : 0; }
  FAST_INLINE static uint64_t Cut(uint64_t v) { return SF ? v : (v & 0xFFFFFFFFull); }
  FAST_INLINE uint32_t So() const { return (uint32_t)((xer >> 31) & 1); }
  // Doubleword instructions are the interpreter's in 32-bit mode.
  FAST_INLINE bool No64() const { return !SF && set.no64; }

  // The code XER[FXCC] takes: kept apart from the XER's copy, which takes it
  // when the run ends (no handler reads those bits), so that a compare costs
  // one store whether or not the machine keeps FXCC.
  FAST_INLINE void Set_Fxcc(uint32_t code) { fxcc_code = code; }
  // CR0 (and XER[FXCC]) from a code of LT, GT and EQ, with SO.
  FAST_INLINE void Set_Cr0_Code(uint32_t code) {
    Set_Fxcc(code);
    cr = (cr & 0x0FFFFFFFu) | ((code | So()) << 28);
  }
  FAST_INLINE void Set_Cr0(uint64_t result) { Set_Cr0_Code(fxops::cr0_code(result, SF)); }
  FAST_INLINE void Set_Ca(bool ca) { xer = ca ? (xer | XER_CA) : (xer & ~XER_CA); }
  FAST_INLINE void Set_Ca32(bool ca32) {
    if (set.want32) xer = ca32 ? (xer | XER_CA32) : (xer & ~XER_CA32);
  }

  FAST_INLINE void Observe_Access(uint8_t kind, uint64_t ea) {
    if constexpr (OBS) {
      obs.access = kind;
      obs.data_address = ea;
    }
  }

  // Whether an access of `size` bytes at ea may stay in the run: aligned,
  // or (where the word's own rules allow it, ANY) misaligned within a page
  // on a processor that takes no alignment interrupt for it.
  template <bool ANY>
  FAST_INLINE bool Aligned(uint64_t ea, unsigned size) const {
    if (size <= 1 || !(ea & (size - 1))) return true;
    return ANY && set.unaligned_ok && (ea & 0xFFF) <= 0x1000 - size;
  }
  // The host address of a load of `size` bytes at ea; null (with the page
  // asked for when the EMAT does not map it) when the run must leave:
  // misaligned (as Aligned<ANY> says) or unmapped.
  template <bool ANY = false>
  FAST_INLINE uint8_t* Load_Host(uint64_t ea, unsigned size) {
    if (!Aligned<ANY>(ea, size)) return nullptr;
    const uint64_t page = ea >> 12;
    const unsigned k = (unsigned)page & (PAGE_SLOTS - 1);
    if (page != load_page[k]) {
      emat_page_entry* pe = Page_Of(data_emat, bias, Map<SF>(ea, dmap));
      if (!pe || !pe->load_ma) {
        T->emat_needs = EMAT_NEEDS_LOAD;
        return nullptr;
      }
      load_page[k] = page;
      load_delta[k] = (uintptr_t)(bias + pe->load_ma) - (uintptr_t)(ea & ~0xFFFull);
    }
    Observe_Access(1, ea);
    uint8_t* h = reinterpret_cast<uint8_t*>((uintptr_t)ea + load_delta[k]);
    // A host page is never at address 0: the callers' checks fold away.
    if (h == nullptr) __builtin_unreachable();
    return h;
  }
  // The store frame of ea's page, or null with the page asked for.
  FAST_INLINE frame_s* Store_Frame(uint64_t ea) {
    emat_page_entry* pe = Page_Of(data_emat, bias, Map<SF>(ea, dmap));
    if (!pe || !pe->store_frame) {
      T->emat_needs = EMAT_NEEDS_STORE;
      return nullptr;
    }
    return reinterpret_cast<frame_s*>(bias + pe->store_frame);
  }
  // The host address of a store of `size` bytes at ea; null when the run
  // must leave: another client may hold a reservation, misaligned (as
  // Aligned<ANY> says), unmapped. A run that starts with a reservation
  // elsewhere keeps it to its end and enters no page in the store slots,
  // so a store that finds its page there needs no check of it.
  template <bool ANY = false>
  FAST_INLINE uint8_t* Store_Host(uint64_t ea, unsigned size) {
    if (!Aligned<ANY>(ea, size)) return nullptr;
    const uint64_t page = ea >> 12;
    const unsigned k = (unsigned)page & (PAGE_SLOTS - 1);
    if (page != store_page[k]) {
      if (resv == FAST_RESV_SHARED) return nullptr;
      frame_s* f = Store_Frame(ea);
      if (!f) return nullptr;
      store_page[k] = page;
      store_delta[k] = (uintptr_t)f->ma - (uintptr_t)(ea & ~0xFFFull);
    }
    Observe_Access(2, ea);
    uint8_t* h = reinterpret_cast<uint8_t*>((uintptr_t)ea + store_delta[k]);
    if (h == nullptr) __builtin_unreachable();
    return h;
  }
};

// The effective address of a load or store view: (RA|0), or RA itself in
// the update forms, plus RB or the displacement.
template <bool UPDATE, class R, class O>
FAST_INLINE uint64_t Effective_Address(R& r, O o) {
  uint64_t base = UPDATE ? r.Gpr(o.ra()) : r.Ra0(o.ra());
  if constexpr (requires { o.rb(); })
    return base + r.Gpr(o.rb());
  else
    return base + (uint64_t)Displacement(o);
}

// A register word through the interpreter's own routine on the thread's
// record (fast_fp_call), with CR and PC current in the thread and the CR it
// leaves taken back; the run leaves where the routine is not for the run.
template <class R>
FAST_INLINE Flow Interpreter_Routine(R& r, Inst w) {
  ThreadState* T = r.T;
  T->_CR.value = r.cr;
  T->_PC.value = r.pc;
  if (!fast_fp_call(T, w)) return FLOW_LEAVE;
  r.cr = T->_CR.value;
  return FLOW_NEXT;
}

// Words that always leave the run (the interpreter does them).
template <class R, int I>
FAST_INLINE Flow Leave(R&, Inst) {
  return FLOW_LEAVE;
}

// Words with no effect of their own (barriers).
template <class R, int I>
FAST_INLINE Flow No_Effect(R&, Inst) {
  return FLOW_NEXT;
}

}  // namespace fast

/* The branches: b (I-form), bc (B-form), bcctr and bclr (with the TAR forms
 * bctar and bctarl). Each decides from BO and BI, decrements CTR where BO
 * asks, writes LR where LK is 1, records taken branches for the branch
 * history, the trace libraries and the turbo-performance records, and a
 * relative branch to itself lets the thread idle. */
#include "fixedpoint/fx_frame.h"
#include "processor/exception.h"

using namespace fx;

namespace {

enum Kind : uint8_t { K_BC, K_BCCTR, K_BCLR };

uint64_t mode_cut(uint64_t v, bool wide) { return wide ? v : (v & 0xFFFFFFFFull); }

bool kelvo_gate(IOPDesc* iop) {
  /* Bits 11-13: the high three bits of BI. */
  if (option(iop, PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL) &&
      (OperandsOf<II_bclr>{word(iop)}.bi() & 0x1C)) {
    interrupt_IllegalInstruction(iop, "Kelvo Branch instructions when bits 11:13 not equal Zero");
    return false;
  }
  return true;
}

/* The bctar and bctarl entries: extended opcode 560 where bclr has 16. */
bool is_tar_entry(IOPDesc* iop) { return ((word(iop) >> 1) & 0x3FF) == 560; }

/* The TAR forms: the 2.06 gate, then facility 8 in HFSCR and FSCR. */
bool tar_gate(IOPDesc* iop) {
  if (!Check_PCR_V206(iop)) return false;
  ThreadState* t = iop->T;
  uint64_t m = msr(iop);
  bool hv = (m & MSR_HV) && !(m & MSR_PR);
  if (!hv && !(read(iop, t->_HFSCR) & 0x100)) {
    interrupt_HyperFacilityUnavailable(iop, 8, iname(iop));
    return false;
  }
  if ((m & MSR_PR) && !(read(iop, t->_FSCR) & 0x100)) {
    interrupt_FacilityUnavailable(iop, 8, iname(iop));
    return false;
  }
  return true;
}

/* In line: the records are off on almost every branch. */
__attribute__((always_inline)) inline void report(auto iop, uint64_t cia, uint64_t target,
                                                  bool taken, bool unconditional) {
  ThreadState* t = iop->T;
  if (machine_mode(t) == FX_MODE_TURBO_PERF)
    Record_Branch_Exec(t, &iop->instbody, taken ? cia : cia + 1);
  if (fxenv_trace_branch_active())
    fxenv_trace_branch(iop, cia, target, taken ? 1 : 0, iop->instbody, unconditional ? 1 : 0);
}

/* The branch history's record of a taken branch: the call only while MMCR0
 * has the history on (the filter's own first test). */
inline void bhrb_taken(auto iop, uint64_t cia, uint64_t target, bool lk) {
  if (iop->T->_MMCR0.value & 0x4000000) fxenv_bhrb_taken_branch(iop, cia, target, lk);
}

inline void set_lr(auto iop, uint64_t cia, bool wide) {
  write_reg<FAST_MASK_LR>(iop, iop->T->_LR, mode_cut((cia + iop->length) & ~3ull, wide));
}

/* Whether a branch now records nothing: no turbo-performance records, no
 * trace library listening to branches, no branch history. The branches then
 * take a path that calls nothing (and so saves no registers). */
inline bool quiet_branches(ThreadState* t) {
  return machine_mode(t) != FX_MODE_TURBO_PERF && !(t->_MMCR0.value & 0x4000000) &&
         !fxenv_trace_branch_active();
}

template <Kind kind>
EXEStatus conditional_general(IOPDesc* iop);

/* Quiet: the record is untriggered and quiet_branches holds; a form that
 * would need a call (a gate that refuses it, a TAR entry, bcctr asking to
 * decrement CTR) goes to the general path before anything is changed. */
template <bool Quiet = false>
__attribute__((always_inline)) inline EXEStatus conditional(auto iop, Kind kind) {
  uint32_t w = word(iop);
  unsigned bo = OperandsOf<II_bclr>{w}.bo(), bi = OperandsOf<II_bclr>{w}.bi();
  if constexpr (Quiet) {
    if ((kind == K_BCLR && is_tar_entry(iop)) ||
        (option(iop, PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL) && (bi & 0x1C)) ||
        (kind == K_BCCTR && !(bo & fxops::BO_NO_CTR) && !option(iop, PO_BCCTR_CAN_DECREMENT_CTR))) {
      switch (kind) {
        case K_BC:
          return conditional_general<K_BC>(iop);
        case K_BCCTR:
          return conditional_general<K_BCCTR>(iop);
        case K_BCLR:
          return conditional_general<K_BCLR>(iop);
      }
    }
  }
  if (!Quiet && !kelvo_gate(iop)) return EXE_FAILURE;
  bool tar = !Quiet && kind == K_BCLR && is_tar_entry(iop);
  if (tar && !tar_gate(iop)) return EXE_FAILURE;
  bool write_ctr = true;
  if (!Quiet && kind == K_BCCTR && !(bo & fxops::BO_NO_CTR) &&
      !option(iop, PO_BCCTR_CAN_DECREMENT_CTR)) {
    if (Invalid_Form(iop, "bcctr with BO==2 (decrement CTR)")) return EXE_FAILURE;
    write_ctr = false;
  }
  ThreadState* t = iop->T;
  bool wide = sf(iop);
  uint64_t cia = t->_PC.value;
  uint64_t ctr = 0;
  if (!(bo & fxops::BO_NO_CTR) || kind == K_BCCTR) ctr = read(iop, t->_CTR);
  uint32_t crbit = 0;
  if (!(bo & fxops::BO_NO_CR)) crbit = fxops::cr_bit(cr(iop), bi);
  fxops::BranchDecision dec = fxops::branch_decision(bo, crbit, ctr, wide);
  uint64_t target;
  if (kind == K_BC) {
    target = (uint64_t)(int64_t)OperandsOf<II_bc>{w}.bd() << 2;
    if (!(w & 2)) target += cia;
  } else if (kind == K_BCCTR) {
    target = ctr;
  } else {
    target = tar ? read(iop, t->_TAR) : read(iop, t->_LR);
  }
  target = mode_cut(target & ~3ull, wide);
  bool lk = w & 1;
  bool unconditional = (bo & fxops::BO_NO_CR) && (bo & fxops::BO_NO_CTR);
  if (dec.taken) {
    if (kind == K_BC && unconditional && !(w & 2) && target == mode_cut(cia + 4, wide)) {
      next_pc(iop);
    } else {
      if (!Quiet) bhrb_taken(iop, cia, target, lk);
      set_branch_target(iop, target);
    }
    iop->dir_correct = 1;
  } else {
    next_pc(iop);
    iop->dir_correct = 0;
  }
  if (!Quiet) report(iop, cia, target, dec.taken, unconditional);
  if (dec.decrement && write_ctr) write_reg<FAST_MASK_CTR>(iop, t->_CTR, dec.new_ctr);
  if (lk) set_lr(iop, cia, wide);
  return EXE_SUCCESS;
}

EXEStatus branch_general(IOPDesc* iop);

/* Quiet: as for conditional; a branch to itself takes the general path. */
template <bool Quiet = false>
__attribute__((always_inline)) inline EXEStatus branch(auto iop) {
  ThreadState* t = iop->T;
  uint32_t w = word(iop);
  bool wide = sf(iop);
  uint64_t cia = t->_PC.value;
  uint64_t target = (uint64_t)(int64_t)OperandsOf<II_b>{w}.li() << 2;
  if (!(w & 2)) target += cia;
  target = mode_cut(target & ~3ull, wide);
  if (Quiet && target == cia) return branch_general(iop);
  bool lk = w & 1;
  if (!Quiet) {
    if (fxenv_trace_branch_active()) fxenv_trace_branch(iop, cia, target, 1, w, 1);
    if (machine_mode(t) == FX_MODE_TURBO_PERF) Record_Branch_Exec(t, &iop->instbody, cia);
  }
  if (lk) set_lr(iop, cia, wide);
  if (!Quiet) bhrb_taken(iop, cia, target, lk);
  write_reg<FAST_MASK_CFAR>(iop, t->_CFAR, cia);
  t->_PC.value = target & mask_of<FAST_MASK_PC>(iop, t->_PC);
  t->_PC.value_has_been_assigned = 1;
  iop->dir_correct = 1;
  if (!Quiet && target == cia) {
    if (!iop->in_cycle_mode) fxenv_bogus_halt(t);
    if (t->M && fxenv_assoc_trigger_armed(t->M, "BRANCH_SELF")) iop->have_trigger = IOP_BRANCH_SELF;
  }
  return EXE_SUCCESS;
}

/* While no register has a trigger and nothing records branches, the
 * branches run without calls, in line on the record of a fast run,
 * otherwise out of line on the untriggered record; else, out of line, on
 * the untriggered record or the record itself. */
template <Kind kind>
__attribute__((noinline)) EXEStatus conditional_general(IOPDesc* iop) {
  if (untriggered()) return conditional(Untriggered{iop}, kind);
  return conditional(iop, kind);
}
template <Kind kind>
__attribute__((noinline)) EXEStatus conditional_quiet(IOPDesc* iop) {
  return conditional<true>(Untriggered{iop}, kind);
}
template <Kind kind>
__attribute__((always_inline)) inline EXEStatus conditional_entry(IOPDesc* iop) {
  if (untriggered() && quiet_branches(iop->T)) {
    if (iop->T->fast_masks_on) return conditional<true>(Fast_Run_Record{iop}, kind);
    return conditional_quiet<kind>(iop);
  }
  return conditional_general<kind>(iop);
}
__attribute__((noinline)) EXEStatus branch_general(IOPDesc* iop) {
  if (untriggered()) return branch(Untriggered{iop});
  return branch(iop);
}
__attribute__((noinline)) EXEStatus branch_quiet(IOPDesc* iop) {
  return branch<true>(Untriggered{iop});
}

}  // namespace

extern "C" EXEStatus semantic_bc(IOPDesc* iop) { return conditional_entry<K_BC>(iop); }
extern "C" EXEStatus semantic_bcctr(IOPDesc* iop) { return conditional_entry<K_BCCTR>(iop); }
extern "C" EXEStatus semantic_bclr(IOPDesc* iop) { return conditional_entry<K_BCLR>(iop); }
extern "C" EXEStatus semantic_b(IOPDesc* iop) {
  if (untriggered() && quiet_branches(iop->T)) {
    if (iop->T->fast_masks_on) return branch<true>(Fast_Run_Record{iop});
    return branch_quiet(iop);
  }
  return branch_general(iop);
}

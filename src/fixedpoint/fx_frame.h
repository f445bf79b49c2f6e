/* Inline register access of the semantic routines: reads run the register's
 * read triggers when it has any, writes of the XER and CR go straight to the
 * cell under its implemented bits with the bits recorded. Private to this
 * folder. */
#ifndef QUENDALOR_FIXEDPOINT_FX_FRAME_H
#define QUENDALOR_FIXEDPOINT_FX_FRAME_H

#include <cstdint>
#include <type_traits>

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "fixedpoint/fx_env.h"
#include "fixedpoint/integer_ops.h"
#include "fixedpoint/semantics.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_cell.h"
#include "registers/reg_trigger.h"
#include "registers/registers.h"

extern "C" boolean fx_pcr_gate(IOPDesc* iop, uint64_t bit, const char* reason);

/* Simulation modes the routines compare against (modeTypes of the machine). */
enum : int {
  FX_MODE_TURBO_PERF = 2,
  FX_MODE_SIMPLE = 6,
  FX_MODE_WARMUP = 7,
  FX_MODE_TURBO_WARMUP = 9,
};

namespace fx {

using fxops::u32;
using fxops::u64;

/* The record of an instruction that runs while no register of any thread
 * has an enabled trigger (Reg_Triggers_Armed is 0, so no cell's trig has
 * an active trigger to fire): the helpers below, written over the record's type, then read and
 * write the cells without looking for one, and a routine over `auto iop`
 * calls nothing for them (nor saves registers for such calls). Anything
 * that takes an IOPDesc* takes it too. */
struct Untriggered {
  IOPDesc* p;
  IOPDesc* operator->() const { return p; }
  operator IOPDesc*() const { return p; }
};
/* The untriggered record of an instruction in a fast run of the interpreter
 * (the thread's fast_masks_on): the implemented-bits masks of the registers
 * the helpers below write come from the thread's copy (fast_masks). */
struct Fast_Run_Record {
  IOPDesc* p;
  IOPDesc* operator->() const { return p; }
  operator IOPDesc*() const { return p; }
};
/* Whether a record of type I may meet a register trigger. */
template <class I>
inline constexpr bool may_trigger =
    !std::is_same_v<I, Untriggered> && !std::is_same_v<I, Fast_Run_Record>;
inline bool untriggered() { return Reg_Triggers_Armed == 0; }

/* The implemented-bits mask of cell c, register m of Fast_Mask. */
template <Fast_Mask m, class I, class Cell>
inline u64 mask_of(I iop, const Cell& c) {
  if constexpr (std::is_same_v<I, Fast_Run_Record>) return iop->T->fast_masks[m];
  return Reg_Mask(c);
}

template <class I>
inline u64 read(I iop, Reg64& c) {
  u64 v = c.value;
  if constexpr (may_trigger<I>) {
    if (c.trig) fxenv_read_triggers(iop, c.trig, v);
  }
  return v;
}
template <class I>
inline u32 read(I iop, Reg32& c) {
  u32 v = c.value;
  if constexpr (may_trigger<I>) {
    if (c.trig) fxenv_read_triggers(iop, c.trig, v);
  }
  return v;
}

template <class I>
inline ThreadState* T(I iop) {
  return iop->T;
}
template <class I>
inline u32 word(I iop) {
  return iop->instbody;
}
template <class I>
inline u64 gpr(I iop, unsigned n) {
  return read(iop, iop->T->_gpr[n & 31]);
}
/* (RA|0): 0 for register field 0, without reading GPR0. */
template <class I>
inline u64 gpr_or_zero(I iop, unsigned n) {
  return n ? gpr(iop, n) : 0;
}
template <class I>
inline u64 msr(I iop) {
  return read(iop, iop->T->_MSR);
}
template <class I>
inline u32 cr(I iop) {
  return read(iop, iop->T->_CR);
}
template <class I>
inline bool sf(I iop) {
  return (msr(iop) & MSR_SF) != 0;
}
/* A processor option, read in place (the semantic routines ask on every
 * instruction). */
template <class I>
inline int option(I iop, int po) {
  ProcessorState* p = iop->T->processor;
  return (p && po >= 0 && po < (int)PO_LAST) ? (p->options[po] != 0) : 0;
}
/* The machine's simulation mode (SIMPLE without a machine). */
inline int machine_mode(ThreadState* t) { return t->M ? (int)t->M->current_mode : FX_MODE_SIMPLE; }
/* A GPR write with its write triggers. */
template <class I>
inline void set_gpr(I iop, unsigned n, u64 value) {
  Reg64& c = iop->T->_gpr[n & 31];
  if constexpr (may_trigger<I>) {
    if (c.trig) fxenv_write_triggers(iop, c.trig, &c.value, value);
  }
  c.value = value;
}

template <typename Mask>
inline void record_bits(boolean& flag, Mask& mask, Mask bits) {
  if (!flag) {
    flag = 1;
    mask = bits;
  } else {
    mask |= bits;
  }
}
inline void record_read(Reg64& c, u64 bits) {
  record_bits<u64>(c.read_bits_has_been_specified, c.read_bits_mask, bits);
}
inline void record_written(Reg64& c, u64 bits) {
  record_bits<u64>(c.written_bits_has_been_specified, c.written_bits_mask, bits);
}
inline void record_written(Reg32& c, u32 bits) {
  record_bits<u32>(c.written_bits_has_been_specified, c.written_bits_mask, bits);
}

/* XER write: implemented bits, assigned flag, written bits; no triggers. */
template <class I>
inline void xer_write(I iop, u64 value, u64 written) {
  Reg64& x = iop->T->_XER;
  x.value = value & mask_of<FAST_MASK_XER>(iop, x);
  x.value_has_been_assigned = 1;
  record_written(x, written);
}
/* CR write of a whole new value: implemented bits, written bits; no triggers,
 * the assigned flag untouched. */
template <class I>
inline void cr_write(I iop, u32 value, u32 written) {
  Reg32& c = iop->T->_CR;
  c.value = (u32)(value & mask_of<FAST_MASK_CR>(iop, c));
  record_written(c, written);
}

/* CR field n (0 the leftmost) set to value: implemented bits, written bits;
 * no triggers (as SET_CR_Field). */
template <class I>
inline void set_cr_field(I iop, unsigned n, u32 value) {
  Reg32& c = iop->T->_CR;
  unsigned shift = (7 - (n & 7)) * 4;
  u32 m = 0xFu << shift;
  c.value = (u32)(((c.value & ~m) | ((value << shift) & m)) & mask_of<FAST_MASK_CR>(iop, c));
  record_written(c, m);
}

/* The FXCC field of the XER set to a compare's code where the processor
 * keeps one (as SET_XER_FXCC), in line. */
template <class I>
inline void set_xer_fxcc(I iop, u32 code) {
  if (!option(iop, PO_FXCC_FIELD_IN_XER)) return;
  if (!option(iop, PO_FXCC_ALWAYS_SET) &&
      !(iop->instinfo && (iop->instinfo->inst_type_flags & (IT_WRITE_FXCC | IT_WRITE_FXCC_7))))
    return;
  Reg64& x = iop->T->_XER;
  xer_write(iop, (x.value & ~XER_FXCC) | (((u64)code << 24) & 0x0E000000), XER_FXCC);
}

/* check_64bit_op_ok with its common answers in line. */
template <class I>
inline boolean wide_op_ok(I iop) {
  return !option(iop, PO_NO_64BIT_OPS_IN_32BIT_MODE) || (msr(iop) & MSR_SF) ||
         check_64bit_op_ok(iop);
}

/* The SO bit of the XER, recorded as read. */
template <class I>
inline u32 xer_so(I iop) {
  Reg64& x = iop->T->_XER;
  record_read(x, XER_SO);
  return (x.value & XER_SO) ? 1 : 0;
}

/* PC + length, 32 bits when MSR[SF] is 0, implemented bits, assigned flag;
 * the first form for a caller that has read the MSR already. */
template <class I>
__attribute__((always_inline)) inline void next_pc(I iop, bool sixty_four) {
  ThreadState* t = iop->T;
  u64 npc = t->_PC.value + iop->length;
  if (!sixty_four) npc &= 0xFFFFFFFFull;
  t->_PC.value = npc & mask_of<FAST_MASK_PC>(iop, t->_PC);
  t->_PC.value_has_been_assigned = 1;
}
template <class I>
__attribute__((always_inline)) inline void next_pc(I iop) {
  next_pc(iop, sf(iop));
}
template <class I>
inline EXEStatus done(I iop) {
  next_pc(iop);
  return EXE_SUCCESS;
}

}  // namespace fx

/* An instruction's core routine, core_<name>, whose body follows the macro
 * (returning 1): the body is written once, over `iop` of either record type
 * (IOPDesc* or fx::Untriggered), and runs in line in the semantic routine
 * that FX_SEMANTIC writes for it. */
#define FX_CORE(name)                                                            \
  template <class I>                                                             \
  static __attribute__((always_inline)) inline boolean core_body_##name(I iop);  \
  extern "C" boolean core_##name(IOPDesc* iop) { return core_body_##name(iop); } \
  template <class I>                                                             \
  static inline boolean core_body_##name(I iop)
/* The semantic routine over an instruction's core (FX_CORE): it checks the
 * gate (an expression that raises its interrupt and is false when the
 * instruction may not run; FX_NO_GATE for none), runs the core in line and
 * steps to the next instruction. While no register has a trigger it runs on
 * the untriggered record; otherwise, out of line, on the record itself.
 * FX_ROUTINES also writes the core: `work`, then 1. */
#define FX_NO_GATE true
#define FX_ENTRY(name, gate, run)                                               \
  template <class I>                                                            \
  static __attribute__((always_inline)) inline EXEStatus run_##name(I iop) {    \
    if (!(gate)) return EXE_FAILURE;                                            \
    run;                                                                        \
    return fx::done(iop);                                                       \
  }                                                                             \
  static __attribute__((noinline)) EXEStatus triggered_##name(IOPDesc* iop) {   \
    return run_##name(iop);                                                     \
  }                                                                             \
  static __attribute__((noinline)) EXEStatus untriggered_##name(IOPDesc* iop) { \
    return run_##name(fx::Untriggered{iop});                                    \
  }                                                                             \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {                          \
    if (fx::untriggered()) {                                                    \
      if (iop->T->fast_masks_on) return run_##name(fx::Fast_Run_Record{iop});   \
      return untriggered_##name(iop);                                           \
    }                                                                           \
    return triggered_##name(iop);                                               \
  }
#define FX_SEMANTIC(name, gate) FX_ENTRY(name, gate, core_body_##name(iop))
/* The work is written once, in line in both routines: the semantic routine
 * runs it without a call, specialised for its instruction. */
#define FX_ROUTINES(name, gate, ... /* work */)                          \
  template <class I>                                                     \
  static __attribute__((always_inline)) inline void work_##name(I iop) { \
    __VA_ARGS__;                                                         \
  }                                                                      \
  extern "C" boolean core_##name(IOPDesc* iop) {                         \
    work_##name(iop);                                                    \
    return 1;                                                            \
  }                                                                      \
  FX_ENTRY(name, gate, work_##name(iop))

namespace fx {

/* A 64-bit register write with its write triggers, implemented bits and
 * assigned flag (CTR, LR, CFAR, PC of the branches). */
template <class I>
inline void write_reg(I iop, Reg64& c, u64 value) {
  if constexpr (may_trigger<I>) {
    if (c.trig) fxenv_write_triggers(iop, c.trig, &c.value, value);
  }
  c.value = value & Reg_Mask(c);
  c.value_has_been_assigned = 1;
}
/* The same for register m of Fast_Mask. */
template <Fast_Mask m, class I>
inline void write_reg(I iop, Reg64& c, u64 value) {
  if constexpr (may_trigger<I>) {
    if (c.trig) fxenv_write_triggers(iop, c.trig, &c.value, value);
  }
  c.value = value & mask_of<m>(iop, c);
  c.value_has_been_assigned = 1;
}

/* A taken branch: CFAR gets the branch's address, the PC the target (32
 * bits when MSR[SF] is 0). */
template <class I>
inline void set_branch_target(I iop, u64 target) {
  ThreadState* t = iop->T;
  bool wide = sf(iop);
  write_reg<FAST_MASK_CFAR>(iop, t->_CFAR, t->_PC.value);
  if (!wide) target &= 0xFFFFFFFFull;
  t->_PC.value = target & mask_of<FAST_MASK_PC>(iop, t->_PC);
  t->_PC.value_has_been_assigned = 1;
}

/* The gate of the version 2.07 instructions. */
inline boolean pcr_v207(IOPDesc* iop) { return fx_pcr_gate(iop, PCR_207, "2.0.7  is disabled"); }

template <class I>
inline bool problem_state(I iop) {
  return (msr(iop) & MSR_PR) != 0;
}
inline bool in_transaction(u64 m) { return (m & MSR_TS) == MSR_TS_T; }
inline bool in_suspended(u64 m) { return (m & MSR_TS) == MSR_TS_S; }

inline const char* iname(IOPDesc* iop) {
  return (iop && iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
}

/* The data descriptor's effective address (and its reported and translated
 * forms, 32 bits when MSR[SF] is 0). */
template <class I>
inline void fill_ea(I iop, uint64_t ea) {
  AXD& d = iop->data_axd;
  d.ea = ea;
  d.start_ea = ea;
  uint64_t r = sf(iop) ? ea : (ea & 0xFFFFFFFFull);
  if (d.func == MMU_IFETCH) r &= ~3ull;
  d.reported_ea = r;
  d.actual_ea = r;
}

/* The access of a D-, DS- or X-form load or store: its length from the
 * record, the address offset_or_rb + (RA|0), or (RB) + (RA|0) for x_form. */
template <class I>
__attribute__((always_inline)) inline boolean ea_gen(I iop, uint64_t offset_or_rb, bool x_form) {
  uint32_t w = word(iop);
  int16_t len = iop->instinfo ? (int16_t)iop->instinfo->idata_length : 0;
  iop->data_axd.length = len;
  iop->data_axd.register_size = len;
  uint64_t offset = x_form ? gpr(iop, OperandsOf<II_lwzx>{w}.rb()) : offset_or_rb;
  fill_ea(iop, offset + gpr_or_zero(iop, OperandsOf<II_lwzx>{w}.ra()));
  return 1;
}

/* Whether the access kind is little-endian: MSR[LE], inverted by MSR[SLE]
 * for every kind but instruction fetch. */
template <class I>
inline bool little_endian(I iop, u32 func) {
  u64 m = msr(iop);
  bool le = (m & MSR_LE) != 0;
  if ((m & MSR_SLE) && func != MMU_IFETCH) le = !le;
  return le;
}

}  // namespace fx

#endif

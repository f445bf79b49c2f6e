/* Inline register access of the semantic routines: reads run the register's
 * read triggers when it has any, writes of the XER and CR go straight to the
 * cell under its implemented bits with the bits recorded. Private to this
 * folder. */
#ifndef QUENDALOR_FIXEDPOINT_FX_FRAME_H
#define QUENDALOR_FIXEDPOINT_FX_FRAME_H

#include <cstdint>

#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "fixedpoint/fx_env.h"
#include "fixedpoint/integer_ops.h"
#include "fixedpoint/semantics.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/reg_cell.h"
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

inline u64 read(IOPDesc* iop, Reg64& c) {
  u64 v = c.value;
  if (c.trig) {
    fxenv_read_triggers(iop, c.trig, v);
  }
  return v;
}
inline u32 read(IOPDesc* iop, Reg32& c) {
  u32 v = c.value;
  if (c.trig) {
    fxenv_read_triggers(iop, c.trig, v);
  }
  return v;
}

inline ThreadState* T(IOPDesc* iop) { return iop->T; }
inline u32 word(IOPDesc* iop) { return iop->instbody; }
inline u64 gpr(IOPDesc* iop, unsigned n) { return read(iop, iop->T->_gpr[n & 31]); }
/* (RA|0): 0 for register field 0, without reading GPR0. */
inline u64 gpr_or_zero(IOPDesc* iop, unsigned n) { return n ? gpr(iop, n) : 0; }
inline u64 msr(IOPDesc* iop) { return read(iop, iop->T->_MSR); }
inline u32 cr(IOPDesc* iop) { return read(iop, iop->T->_CR); }
inline bool sf(IOPDesc* iop) { return (msr(iop) & MSR_SF) != 0; }
/* A processor option, read in place (the semantic routines ask on every
 * instruction). */
inline int option(IOPDesc* iop, int po) {
  ProcessorState* p = iop->T->processor;
  return (p && po >= 0 && po < (int)PO_LAST) ? (p->options[po] != 0) : 0;
}
/* The machine's simulation mode (SIMPLE without a machine). */
inline int machine_mode(ThreadState* t) { return t->M ? (int)t->M->current_mode : FX_MODE_SIMPLE; }
/* A GPR write with its write triggers. */
inline void set_gpr(IOPDesc* iop, unsigned n, u64 value) {
  Reg64& c = iop->T->_gpr[n & 31];
  if (c.trig) fxenv_write_triggers(iop, c.trig, &c.value, value);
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
inline void xer_write(IOPDesc* iop, u64 value, u64 written) {
  Reg64& x = iop->T->_XER;
  x.value = value & Reg_Mask(x);
  x.value_has_been_assigned = 1;
  record_written(x, written);
}
/* CR write of a whole new value: implemented bits, written bits; no triggers,
 * the assigned flag untouched. */
inline void cr_write(IOPDesc* iop, u32 value, u32 written) {
  Reg32& c = iop->T->_CR;
  c.value = (u32)(value & Reg_Mask(c));
  record_written(c, written);
}

/* CR field n (0 the leftmost) set to value: implemented bits, written bits;
 * no triggers (as SET_CR_Field). */
inline void set_cr_field(IOPDesc* iop, unsigned n, u32 value) {
  Reg32& c = iop->T->_CR;
  unsigned shift = (7 - (n & 7)) * 4;
  u32 m = 0xFu << shift;
  c.value = (u32)(((c.value & ~m) | ((value << shift) & m)) & Reg_Mask(c));
  record_written(c, m);
}

/* The FXCC field of the XER set to a compare's code where the processor
 * keeps one (as SET_XER_FXCC): the common case, without one, in line. */
inline void set_xer_fxcc(IOPDesc* iop, u32 code) {
  if (!option(iop, PO_FXCC_FIELD_IN_XER)) return;
  if (!option(iop, PO_FXCC_ALWAYS_SET) &&
      !(iop->instinfo && (iop->instinfo->inst_type_flags & (IT_WRITE_FXCC | IT_WRITE_FXCC_7))))
    return;
  SET_XER_FXCC(iop, code);
}

/* check_64bit_op_ok with its common answers in line. */
inline boolean wide_op_ok(IOPDesc* iop) {
  return !option(iop, PO_NO_64BIT_OPS_IN_32BIT_MODE) || (msr(iop) & MSR_SF) ||
         check_64bit_op_ok(iop);
}

/* The SO bit of the XER, recorded as read. */
inline u32 xer_so(IOPDesc* iop) {
  Reg64& x = iop->T->_XER;
  record_read(x, XER_SO);
  return (x.value & XER_SO) ? 1 : 0;
}

/* PC + length, 32 bits when MSR[SF] is 0, implemented bits, assigned flag. */
__attribute__((always_inline)) inline void next_pc(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 npc = t->_PC.value + iop->length;
  if (!sf(iop)) npc &= 0xFFFFFFFFull;
  t->_PC.value = npc & Reg_Mask(t->_PC);
  t->_PC.value_has_been_assigned = 1;
}
inline EXEStatus done(IOPDesc* iop) {
  next_pc(iop);
  return EXE_SUCCESS;
}

}  // namespace fx

/* An instruction's core routine, core_<name>, whose body follows the macro
 * (returning 1): the body is written once and runs in line in the semantic
 * routine that FX_SEMANTIC writes for it. */
#define FX_CORE(name)                                                                  \
  static __attribute__((always_inline)) inline boolean core_body_##name(IOPDesc* iop); \
  extern "C" boolean core_##name(IOPDesc* iop) { return core_body_##name(iop); }       \
  static inline boolean core_body_##name(IOPDesc* iop)
/* The semantic routine over an instruction's core (FX_CORE): it checks the
 * gate (an expression that raises its interrupt and is false when the
 * instruction may not run; FX_NO_GATE for none), runs the core in line and
 * steps to the next instruction. FX_ROUTINES also writes the core: `work`,
 * then 1. */
#define FX_NO_GATE true
#define FX_SEMANTIC(name, gate)                        \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) { \
    if (!(gate)) return EXE_FAILURE;                   \
    core_body_##name(iop);                             \
    return fx::done(iop);                              \
  }
/* The work is written once, in line in both routines: the semantic routine
 * runs it without a call, specialised for its instruction. */
#define FX_ROUTINES(name, gate, ... /* work */)                                                \
  static __attribute__((always_inline)) inline void work_##name(IOPDesc* iop) { __VA_ARGS__; } \
  extern "C" boolean core_##name(IOPDesc* iop) {                                               \
    work_##name(iop);                                                                          \
    return 1;                                                                                  \
  }                                                                                            \
  extern "C" EXEStatus semantic_##name(IOPDesc* iop) {                                         \
    if (!(gate)) return EXE_FAILURE;                                                           \
    work_##name(iop);                                                                          \
    return fx::done(iop);                                                                      \
  }

namespace fx {

/* A 64-bit register write with its write triggers, implemented bits and
 * assigned flag (CTR, LR, CFAR, PC of the branches). */
inline void write_reg(IOPDesc* iop, Reg64& c, u64 value) {
  if (c.trig) fxenv_write_triggers(iop, c.trig, &c.value, value);
  c.value = value & Reg_Mask(c);
  c.value_has_been_assigned = 1;
}

/* A taken branch: CFAR gets the branch's address, the PC the target (32
 * bits when MSR[SF] is 0). */
inline void set_branch_target(IOPDesc* iop, u64 target) {
  ThreadState* t = iop->T;
  bool wide = sf(iop);
  write_reg(iop, t->_CFAR, t->_PC.value);
  if (!wide) target &= 0xFFFFFFFFull;
  t->_PC.value = target & Reg_Mask(t->_PC);
  t->_PC.value_has_been_assigned = 1;
}

/* The gate of the version 2.07 instructions. */
inline boolean pcr_v207(IOPDesc* iop) { return fx_pcr_gate(iop, PCR_207, "2.0.7  is disabled"); }

inline bool problem_state(IOPDesc* iop) { return (msr(iop) & MSR_PR) != 0; }
inline bool in_transaction(u64 m) { return (m & MSR_TS) == MSR_TS_T; }
inline bool in_suspended(u64 m) { return (m & MSR_TS) == MSR_TS_S; }

inline const char* iname(IOPDesc* iop) {
  return (iop && iop->instinfo && iop->instinfo->name) ? iop->instinfo->name : "no instruction";
}

/* The data descriptor's effective address (and its reported and translated
 * forms, 32 bits when MSR[SF] is 0). */
inline void fill_ea(IOPDesc* iop, uint64_t ea) {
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
__attribute__((always_inline)) inline boolean ea_gen(IOPDesc* iop, uint64_t offset_or_rb,
                                                     bool x_form) {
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
inline bool little_endian(IOPDesc* iop, u32 func) {
  u64 m = msr(iop);
  bool le = (m & MSR_LE) != 0;
  if ((m & MSR_SLE) && func != MMU_IFETCH) le = !le;
  return le;
}

}  // namespace fx

#endif

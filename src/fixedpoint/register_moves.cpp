/* Register moves: between the GPRs and the CR, XER, LR, CTR, the SPRs, the
 * time base, the MSR and the branch history rolling buffer. Each semantic
 * routine applies its gates and calls its core; a core returning 1 completed
 * and the PC advances, 0 means an interrupt was queued or the run stopped. */
#include "fixedpoint/fx_frame.h"
#include "foundation/messages.h"
#include "processor/htm.h"
#include "processor/exception.h"
#include "exec/exec.h"
#include "processor/processor_state.h"
#include "registers/sim_ctrl_bits.h"

using namespace fx;

namespace {

constexpr u64 MSR_TA = 0x4000000000000000ull;
constexpr u64 MSR_PR_FORCES = 0x8030;
constexpr int SPR_IAR = 882;

// Without a processor the mask is all ones, so the final AND in the micro_ functions drops
// nothing, while po() below reports each option as off.
u64 implemented_msr(const ProcessorState* P) { return P ? P->implemented_msr_bits : ~0ull; }
bool po(const ProcessorState* P, int n) { return P && P->options[n] != 0; }

EXEStatus finish(IOPDesc* iop, int completed) {
  if (!completed) return EXE_FAILURE;
  return done(iop);
}

/* Writes a 32-bit CR value with the write triggers and implemented bits. */
void cr_set(IOPDesc* iop, u32 value) {
  Reg32& c = iop->T->_CR;
  // The triggers run before the store, so they see the old CR in a 64-bit copy and the new value
  // before Reg_Mask is applied to it.
  if (c.trig) {
    u64 old = c.value;
    fxenv_write_triggers(iop, c.trig, &old, value);
  }
  c.value = (u32)(value & Reg_Mask(c));
  c.value_has_been_assigned = 1;
}

// n goes in by address, so the check can change it. Callers must write the n they hold after this
// call, not an earlier copy.
bool transition_ok(IOPDesc* iop, u64* n, u64 old, const char* name) {
  return HTM_check_MSR_Transition(iop, n, old, name);
}

// Call this after the new MSR is written: msr(iop) must give the new value, and the old one comes
// in as an argument. Only a move from PR clear to PR set goes on to the priority test.
void priority_drop(IOPDesc* iop, u64 old_msr) {
  ThreadState* t = iop->T;
  if ((old_msr & MSR_PR) || !(msr(iop) & MSR_PR)) return;
  u64 tsrl = read(iop, t->_TSRL);
  // The test needs both the top 14 bits of TSRL equal to 5 and a zero PSPB; otherwise the priority
  // stays as it is.
  if (((tsrl >> 50) & 0x3FFF) == 0x5 && read(iop, t->_PSPB) == 0) Set_TSRL_Medium(iop);
}

/* The S rule of the MSR moves: kept only when already set; a new value in
 * ultravisor state then drops IR and DR. */
u64 apply_s_rule(u64 n, u64 current) {
  if (!(current & MSR_S)) return n & ~MSR_S;
  n |= MSR_S;
  if ((n & MSR_HV) && !(n & MSR_PR)) n &= ~(MSR_IR | MSR_DR);
  return n;
}

// Checks run from the outermost control inward: PCR, then HFSCR, then MMCR0. The first to fail
// decides which interrupt is queued, so their order matters. Callers return EXE_FAILURE on false
// without running the core.
bool bhrb_gate(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!Check_PCR_V206(iop)) return false;
  u64 m = msr(iop);
  // HV counts only with PR clear. With both set the thread is in problem state and must pass the
  // HFSCR and the MMCR0 test; with HV alone it skips both.
  bool hv = (m & MSR_HV) && !(m & MSR_PR);
  if (!hv && !(read(iop, t->_HFSCR) & 0x10)) {
    interrupt_HyperFacilityUnavailable(iop, 4, iname(iop));
    return false;
  }
  if ((m & MSR_PR) && !(read(iop, t->_MMCR0) & 0x200000)) {
    interrupt_FacilityUnavailable(iop, 4, iname(iop));
    return false;
  }
  return true;
}

}  // namespace

/* ----- link and count registers ----- */

FX_ROUTINES(mflr, FX_NO_GATE,
            set_gpr(iop, OperandsOf<II_mflr>{word(iop)}.rt(), read(iop, iop->T->_LR)))
FX_ROUTINES(mtlr, FX_NO_GATE,
            write_reg(iop, iop->T->_LR, gpr(iop, OperandsOf<II_mtlr>{word(iop)}.rs())))
FX_ROUTINES(mfctr, FX_NO_GATE,
            set_gpr(iop, OperandsOf<II_mfctr>{word(iop)}.rt(), read(iop, iop->T->_CTR)))
FX_ROUTINES(mtctr, FX_NO_GATE,
            write_reg(iop, iop->T->_CTR, gpr(iop, OperandsOf<II_mtctr>{word(iop)}.rs())))

extern "C" {

/* ----- condition register ----- */

int core_mfcr(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u32 w = word(iop);
  u32 cr_value = cr(iop);
  unsigned rt = OperandsOf<II_mfocrf>{w}.rt();
  // Instruction bit 11 selects the form: clear copies the whole CR, set goes on to the one-field
  // form, whose result depends on the processor options below.
  if (!(w & 0x00100000)) {
    set_gpr(iop, rt, cr_value);
    return 1;
  }
  if (!option(iop, PO_MFOCRF_SUPPORTED)) {
    Unsupported_Instruction(iop, "mfcr: bit 11 = 1");
    return 0;
  }
  // Here the field mask has no effect: the one-field form returns the whole CR like the plain one.
  if (option(iop, PO_OMFCR_IGNORE)) {
    set_gpr(iop, rt, cr_value);
    return 1;
  }
  const bool multiple = option(iop, PO_OMFCR_ALLOW_MULTIPLE_FIELDS);
  u32 fxm = OperandsOf<II_mfocrf>{w}.crm();
  u32 sel = 0;
  int f = 0, count = 0;
  bool valid;
  if (fxm) {
    // Mask bit 0x80 stands for field 0 and 0x01 for field 7. For fxm 0x40 the walk stops at i = 1,
    // giving sel 0x0F000000 and f = 1. If several fields are set but not allowed, sel and stop
    // keep the first one while count reaches 2, which makes the form invalid.
    int stop = -1;
    for (int i = 0; i < 8; i++) {
      if (!(fxm & (0x80u >> i))) continue;
      count++;
      if (!multiple && count > 1) break; /* the walk stops: several fields, invalid */
      stop = i;
      sel |= 0xF0000000u >> (4 * i);
    }
    valid = multiple || count == 1;
    f = stop;
    // With several fields f starts as the last one taken by the walk. The CR0 choice replaces it,
    // and the hash, tested last, wins over both. The hash is the OR of the field numbers: fxm 0x24
    // names fields 2 and 5 and gives f = 7.
    if (count > 1) {
      if (option(iop, PO_OMFCR_REUSES_CR0)) f = 0;
      if (option(iop, PO_OMFCR_USES_HASHED_FIELD))
        f = ((fxm & 0x0F) ? 4 : 0) | ((fxm & 0x33) ? 2 : 0) | ((fxm & 0x55) ? 1 : 0);
    }
  } else {
    // An empty mask selects either the lowest nibble, as field 7, or nothing. It counts as valid
    // only where several fields are allowed.
    bool cr8 = option(iop, PO_OMFCR_CRM_EQ_0_MOVES_CR8);
    sel = cr8 ? 0x0000000Fu : 0;
    f = cr8 ? 7 : 0;
    valid = multiple;
  }
  u64 v = cr_value;
  if (option(iop, PO_OMFCR_REPLICATES_VALUE)) {
    // Field f sits 28 - 4 * f bits up. With CR 0x12345678 and f = 1 the shift is 24, the nibble is
    // 2 and v becomes 0x22222222.
    u32 nib = (cr_value >> (28 - 4 * f)) & 0xF;
    v = 0;
    for (int i = 0; i < 8; i++) v |= (u64)nib << (4 * i);
  }
  if (!option(iop, PO_OMFCR_DEFINES_ALL_FIELDS)) {
    // Bits outside the selected fields are either zero or the old contents of rt, including its
    // upper 32 bits, so rt must be read here before set_gpr overwrites it.
    u64 rest = option(iop, PO_OMFCR_BITS_ZERO) ? 0 : (t->_gpr[rt].value & ~(u64)sel);
    v = (v & sel) | rest;
  }
  // Fields pair up as even and odd: an odd f is copied one nibble left, an even f one nibble
  // right. With f = 1, 0x02000000 becomes 0x22000000.
  if (option(iop, PO_OMFCR_DOUBLES_NIBBLE)) v |= (f & 1) ? (v << 4) : (v >> 4);
  // Only the selected bits are recorded as read, and an invalid form records none unless the
  // option says to ignore that.
  if (valid || option(iop, PO_OMFCR_IGNORE_INVALID))
    record_bits<u32>(t->_CR.read_bits_has_been_specified, t->_CR.read_bits_mask, sel);
  set_gpr(iop, rt, v);
  return 1;
}

EXEStatus semantic_mfcr(IOPDesc* iop) {
  if (CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  return finish(iop, core_mfcr(iop));
}

int core_mtcrf(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u32 w = word(iop);
  u64 rs = gpr(iop, OperandsOf<II_mtcrf>{w}.rs());
  u32 fxm = OperandsOf<II_mtcrf>{w}.fxm();
  bool one_field = false;
  if (w & 0x00100000) {
    if (!option(iop, PO_MTOCRF_SUPPORTED)) {
      Unsupported_Instruction(iop, "mtcrf: bit 11 = 1");
      return 0;
    }
    // An empty mask in the one-field form falls back to field 7, so m becomes 0x0000000F. Without
    // the multiple-field option the loop below stops at the leftmost set bit: fxm 0x30 writes
    // field 2 only, m = 0x00F00000.
    if (fxm == 0) fxm = 0x01;
    one_field = !option(iop, PO_MTCRF_ALLOW_MULTIPLE_FIELDS);
  }
  u32 m = 0;
  for (int i = 0; i < 8; i++) {
    if (!(fxm & (0x80u >> i))) continue;
    m |= 0xF0000000u >> (4 * i);
    if (one_field) break;
  }
  if (m != 0xFFFFFFFFu) {
    // Fields outside m are merged back from the current CR, since cr_set replaces the whole
    // register.
    cr_set(iop, (t->_CR.value & ~m) | ((u32)rs & m));
    record_written(t->_CR, m);
  } else {
    cr_set(iop, (u32)rs);
  }
  return 1;
}

EXEStatus semantic_mtcrf(IOPDesc* iop) {
  if (option(iop, PO_ISA_SUPPORTED_KELVO_NOT_DEFINED_ILLEGAL) &&
      OperandsOf<II_mtcrf>{word(iop)}.fxm() != 0x80) {
    interrupt_IllegalInstruction(iop, "Kelvo mtcr0 bits 12:19 not equal 128");
    return EXE_FAILURE;
  }
  return finish(iop, core_mtcrf(iop));
}

int core_mcrxr(IOPDesc* iop) {
  ThreadState* t = iop->T;
  unsigned bf = OperandsOf<II_mcrxr>{word(iop)}.bf();
  Reg64& x = t->_XER;
  // The nibble must be taken before XER is cleared below. With XER 0xA0000005 and bf = 2, top is
  // 0xA, the shift is 20, CR field 2 becomes 0xA and XER is left as 5.
  u32 top = (u32)((x.value >> 28) & 0xF);
  u32 shift = 28 - 4 * bf;
  cr_write(iop, (t->_CR.value & ~(0xFu << shift)) | (top << shift), 0xF0000000u >> (4 * bf));
  x.value = (x.value & 0xFFFFFFFF0FFFFFFFull) & Reg_Mask(x);
  record_read(x, 0xF0000000u);
  record_written(x, 0xF0000000u);
  return 1;
}

EXEStatus semantic_mcrxr(IOPDesc* iop) {
  if (CHECK_FOR_UCODE(iop)) return EXE_FAILURE;
  if (!option(iop, PO_MCRXR_SUPPORTED)) return Unsupported_Instruction(iop, "mcrxr");
  return finish(iop, core_mcrxr(iop));
}

int core_mcrxrx(IOPDesc* iop) {
  ThreadState* t = iop->T;
  unsigned bf = OperandsOf<II_mcrxr>{word(iop)}.bf();
  Reg64& x = t->_XER;
  // The four flags are scattered in XER and get packed as OV, OV32, CA, CA32 from high to low, so
  // OV and CA32 alone give 9. Unlike mcrxr, XER keeps its bits.
  u32 v = ((x.value & XER_OV) ? 8 : 0) | ((x.value & XER_OV32) ? 4 : 0) |
          ((x.value & XER_CA) ? 2 : 0) | ((x.value & XER_CA32) ? 1 : 0);
  u32 shift = 28 - 4 * bf;
  cr_write(iop, (t->_CR.value & ~(0xFu << shift)) | (v << shift), 0xF0000000u >> (4 * bf));
  record_read(x, 0x600C0000u);
  return 1;
}

EXEStatus semantic_mcrxrx(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (fxenv_get_PCR(iop) & PCR_207) {
    interrupt_IllegalInstruction(iop, "2.0.7 is disabled all modes");
    return EXE_FAILURE;
  }
  if (!(read(iop, t->_SIM_CTRL1) & SIM_CTRL1_XER_32BIT_FLAGS))
    return Unsupported_Instruction(iop, "mcrxrx");
  return finish(iop, core_mcrxrx(iop));
}

/* ----- XER, LR, CTR ----- */

int core_mfxer(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 v = t->_XER.value;
  // Unless the option or the SIM_CTRL bit exposes them, bits outside the mask read as zero, and so
  // does the upper half of the register.
  if (!option(iop, PO_TGCC_EVEN_IF_NOT_TAGS_ACTIVE) && !(t->_SIM_CTRL.value & 0x40))
    v &= 0xE00FFFFFull;
  set_gpr(iop, OperandsOf<II_mfxer>{word(iop)}.rt(), v);
  return 1;
}
EXEStatus semantic_mfxer(IOPDesc* iop) { return finish(iop, core_mfxer(iop)); }

int core_mtxer(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 v = gpr(iop, OperandsOf<II_mtxer>{word(iop)}.rs());
  // FXCC is taken from rs only when the field exists and either the option always sets it or the
  // instruction is flagged as writing it. A null instinfo counts as not flagged, and the old FXCC
  // is then merged back.
  bool fxcc =
      option(iop, PO_FXCC_FIELD_IN_XER) &&
      (option(iop, PO_FXCC_ALWAYS_SET) ||
       (iop->instinfo && (iop->instinfo->inst_type_flags & (IT_WRITE_FXCC | IT_WRITE_FXCC_7))));
  if (!fxcc) v = (v & ~XER_FXCC) | (t->_XER.value & XER_FXCC);
  xer_write(iop, v, ~0ull);
  return 1;
}
EXEStatus semantic_mtxer(IOPDesc* iop) { return finish(iop, core_mtxer(iop)); }

/* ----- SPRs and the time base ----- */

EXEStatus semantic_mfspr(IOPDesc* iop) { return finish(iop, core_mfspr(iop)); }

EXEStatus semantic_mtspr(IOPDesc* iop) {
  if (!core_mtspr(iop)) return EXE_FAILURE;
  // A write to this SPR returns without done(), so the usual advance of the PC does not follow it.
  if (option(iop, PO_IAR) && OperandsOf<II_mtspr>{word(iop)}.spr() == SPR_IAR) return EXE_SUCCESS;
  return done(iop);
}

int core_mftb(IOPDesc* iop) {
  ThreadState* t = iop->T;
  unsigned tbr = OperandsOf<II_mftb>{word(iop)}.tbr();
  if (tbr != 268 && tbr != 269) {
    interrupt_IllegalInstruction(iop, "unsupported mftb");
    return 0;
  }
  if (t->in_chunky_mode) Thread_sync_time(t, "mftb");
  // GET_spr can set no_write; rt then keeps its value, yet the instruction still completes and the
  // PC advances.
  boolean no_write = 0;
  u64 v = GET_spr(iop, (int)tbr, &no_write);
  if (!no_write) set_gpr(iop, OperandsOf<II_mftb>{word(iop)}.rt(), v);
  return 1;
}

EXEStatus semantic_mftb(IOPDesc* iop) {
  if (!option(iop, PO_MFTB_SUPPORTED)) return Unsupported_Instruction(iop, "mftb");
  return finish(iop, core_mftb(iop));
}

/* ----- MSR ----- */

int core_mfmsr(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return 0;
  }
  // The extra bit is added only to the value placed in rt; the MSR itself does not change.
  u64 extra = t->processor ? t->processor->msr_pelko_bit : 0;
  set_gpr(iop, OperandsOf<II_mfmsr>{word(iop)}.rt(), msr(iop) | extra);
  return 1;
}
EXEStatus semantic_mfmsr(IOPDesc* iop) { return finish(iop, core_mfmsr(iop)); }

uint64_t micro_mtmsr(ProcessorState* P, int L, uint64_t current, uint64_t rs) {
  // The L form replaces EE and RI and returns at once, so none of the rules below, nor the
  // implemented-bits mask, applies to it.
  if (L) return (current & ~(MSR_EE | MSR_RI)) | (rs & (MSR_EE | MSR_RI));
  // A 32-bit move: the upper half stays as it was. With ME, LE and S clear in current, a low word
  // of 0x4000 (PR alone) becomes 0xC030 once the forced bits are added.
  u64 n = (current & 0xFFFFFFFF00000000ull) | (rs & 0xFFFFFFFFull);
  if (po(P, PO_POWERPC_V2) && po(P, PO_POWERPC_V2_MSR_LIMITS))
    n = (n & ~MSR_ME) | (current & MSR_ME);
  if (current & MSR_HV) n |= MSR_HV;
  if (n & MSR_PR) n |= MSR_PR_FORCES;
  n = (n & ~MSR_LE) | (current & MSR_LE);
  n = apply_s_rule(n, current);
  return n & implemented_msr(P);
}

uint64_t micro_mtmsrd(ProcessorState* P, int L, uint64_t current, uint64_t rs) {
  // Without both options rs becomes the new MSR unaltered, and even L is not looked at.
  if (!(po(P, PO_POWERPC_V2) && po(P, PO_POWERPC_V2_MSR_LIMITS))) return rs;
  if (L) return (current & ~(MSR_EE | MSR_RI)) | (rs & (MSR_EE | MSR_RI));
  bool harloven = po(P, PO_HARLOVEN_PLUS);
  // HV and ME are stripped from rs here and merged back from current further down, so this move
  // can neither set nor clear them.
  u64 n = rs & ~(MSR_HV | MSR_ME);
  if (harloven && (rs & (MSR_PR | MSR_EE))) n |= MSR_EE;
  n = (n & ~MSR_LE) | (current & MSR_LE);
  // TA has to go before the next step, which turns SF on for either SF or TA. In little-endian
  // state a TA bit in rs therefore does not force SF.
  if (current & MSR_LE) n &= ~MSR_TA;
  if (n & (MSR_SF | MSR_TA)) n |= MSR_SF;
  if (n & MSR_PR) {
    n |= MSR_IR | MSR_DR;
    if (harloven) n |= MSR_EE;
  }
  n |= current & (MSR_HV | MSR_ME);
  // This comes after HV has been merged back because the rule tests HV and PR in the new value.
  n = apply_s_rule(n, current);
  return n & implemented_msr(P);
}

EXEStatus semantic_mtmsr(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!option(iop, PO_MTMSR_SUPPORTED)) return Unsupported_Instruction(iop, "mtmsr");
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  if (HTM_Check_Unsupported(iop, "mtmsr")) return EXE_SUCCESS;
  u64 old = msr(iop);
  OperandsOf<II_mtmsr> o{word(iop)};
  u64 n = micro_mtmsr(t->processor, o.l(), old, gpr(iop, o.rs()));
  if (!transition_ok(iop, &n, old, "mtmsr")) {
    interrupt_HTM_Bad_Thing(iop, nullptr, "mtmsr");
    return EXE_FAILURE;
  }
  // The new MSR is stored together with the current and next address, so this path returns without
  // done(). The transition check has to pass first, as nothing here would undo the write.
  Write_MSR_And_PC(iop, n, t->_PC.value, t->_PC.value + iop->length);
  priority_drop(iop, old);
  iop->initial_msr = n;
  return EXE_SUCCESS;
}

EXEStatus semantic_mtmsrd(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!check_64bit_op_ok(iop)) return EXE_FAILURE;
  if (problem_state(iop)) {
    interrupt_PrivilegedInstruction(iop);
    return EXE_FAILURE;
  }
  if (HTM_Check_Unsupported(iop, "mtmsrd")) return EXE_SUCCESS;
  u64 old = msr(iop);
  // The address is saved before Write_MSR_And_PC, because the steps after it still need where this
  // instruction was.
  u64 pc = t->_PC.value;
  OperandsOf<II_mtmsrd> o{word(iop)};
  u64 n = micro_mtmsrd(t->processor, o.l(), old, gpr(iop, o.rs()));
  if (!transition_ok(iop, &n, old, "mtmsrd")) {
    interrupt_HTM_Bad_Thing(iop, nullptr, "mtmsrd");
    return EXE_FAILURE;
  }
  Write_MSR_And_PC(iop, n, pc, pc + iop->length);
  // With SE set in the old MSR the PC is stored again as the full sum, cut only by its register
  // mask.
  if (option(iop, PO_MTMSRD_W_TRACE_INT_SETS_SRR0_64_BITS) && (old & MSR_SE))
    t->_PC.value = (pc + iop->length) & Reg_Mask(t->_PC);
  priority_drop(iop, old);
  // Going from 32-bit to 64-bit mode at the last word, 0xFFFFFFFC + 4 would carry into bit 32. The
  // PC wraps to 0 instead, and this test comes last so that it overrides the store above.
  if (!(old & MSR_SF) && (n & MSR_SF) && pc == 0xFFFFFFFCull && iop->length == 4) t->_PC.value = 0;
  iop->initial_msr = n;
  return EXE_SUCCESS;
}

EXEStatus semantic_mtsle(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (!Check_PCR_V206(iop)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "mtsle")) return EXE_SUCCESS;
  u64 n = (msr(iop) & ~MSR_SLE) | (OperandsOf<II_mtsle>{word(iop)}.L() ? MSR_SLE : 0);
  // Triggers fire before the write, while _MSR still holds the old value they are given.
  if (t->_MSR.trig) fxenv_write_triggers(iop, t->_MSR.trig, &t->_MSR.value, n);
  fxenv_write_msr(t, n & Reg_Mask(t->_MSR), 0, 0, __FILE__, __LINE__);
  return done(iop);
}

int core_wrteei(IOPDesc* iop) {
  ThreadState* t = iop->T;
  // Only EE changes. It comes from the instruction's own e field here, and from the same bit
  // position of rs in core_wrtee.
  u64 n = (msr(iop) & ~MSR_EE) | (Operands<IPR_e_16_1>{word(iop)}.e() ? MSR_EE : 0);
  fxenv_write_msr(t, n & Reg_Mask(t->_MSR), 0, 0, __FILE__, __LINE__);
  return 1;
}

int core_wrtee(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u64 n = (msr(iop) & ~MSR_EE) | (gpr(iop, Operands<IPR_rs_6_5>{word(iop)}.rs()) & MSR_EE);
  fxenv_write_msr(t, n & Reg_Mask(t->_MSR), 0, 0, __FILE__, __LINE__);
  return 1;
}

/* ----- branch history rolling buffer ----- */

int core_mfbhrbe(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u32 w = word(iop);
  unsigned rt = OperandsOf<II_mfbhrbe>{w}.rt();
  unsigned n = OperandsOf<II_mfbhrbe>{w}.bhrbe();
  // Both limits are tested before the array is indexed. An entry beyond either one reads as zero
  // and completes normally, with no interrupt.
  if ((int)n < Get_BHRB_Range(t) && n < 16) {
    set_gpr(iop, rt, read(iop, t->_bhrbe[n]));
    if (t->_gpr[rt].rti) t->_gpr[rt].rti->add_zeros_to_return = 1;
  } else {
    set_gpr(iop, rt, 0);
  }
  return 1;
}

EXEStatus semantic_mfbhrbe(IOPDesc* iop) {
  if (!bhrb_gate(iop)) return EXE_FAILURE;
  return finish(iop, core_mfbhrbe(iop));
}

int core_clrbhrb(IOPDesc* iop) {
  // All 16 entries are cleared whatever range Get_BHRB_Range gives, so a later wider range finds
  // no old branches.
  for (int i = 0; i < 16; i++) SET_BHRBE(iop, i, 0, 0);
  return 1;
}

EXEStatus semantic_clrbhrb(IOPDesc* iop) {
  if (!bhrb_gate(iop)) return EXE_FAILURE;
  return finish(iop, core_clrbhrb(iop));
}

}  // extern "C"

/* The instructions that manage a thread's segment lookaside buffer (slbmte,
 * slbmfev, slbmfee, slbfee., slbie, slbieg, slbia, slbiag) and the segment
 * registers of the 64-bit bridge (mfsr, mfsrin, mtsr, mtsrin, mtsrd,
 * mtsrdin), with the invalidations that keep the ERATs and the translator's
 * effective-address maps coherent. The micro_* entry points serve translated
 * code, which passes the register values itself. */
#include <atomic>

#include "exec/exec.h"
#include "fixedpoint/fx_frame.h"
#include "fixedpoint/slb_management.h"
#include "foundation/messages.h"
#include "memory/emat.h"
#include "memory/erat.h"
#include "memory/page_tables.h"
#include "memory/slb.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "registers/sim_ctrl_bits.h"

using namespace fx;

namespace {

// Reads, writes, searches and invalidates the entries of a thread's SLB table, and moves values to
// and from its segment registers. A semantic routine passes its gates first (privilege, presence
// of an SLB, transactional check), then hands register values to the core_* and micro_* functions
// that do the work. An entry holds decoded fields plus two doubleword images, _SLBE and _SLBV; the
// images must be rebuilt when the fields change, because the reads return them. Invalidations also
// drop translations held in the ERATs and the EMAT maps.
constexpr u64 LPCR_UPRT = 0x400000ull;
constexpr u64 LPCR_GTSE = 0x400ull;
constexpr u64 SLBE_V = 0x8000000ull, SLBE_BO = 0x4000000ull;

/* Warning counts of out-of-range entry numbers, shared by all threads. */
std::atomic<unsigned> slbmte_warnings{0}, slbmfev_warnings{0}, slbmfee_warnings{0};

// Lets the first nine warnings through and then one in a hundred: counts 1 to 9 pass, 10 to 99 are
// silent, 100 passes. The increment is atomic because threads share the counters.
bool warn_now(std::atomic<unsigned>& count) {
  unsigned n = ++count;
  return n < 10 || n % 100 == 0;
}

SLB* slb_of(ThreadState* t) { return reinterpret_cast<SLB*>(t->slb_table); }

bool nivra_sdr1(ThreadState* t) { return (t->_SIM_CTRL1.value & SIM_CTRL1_Nivra_SDR1) != 0; }

// V and BO land in bits 27 and 26, which are free because micro_slbmte clears the low 28 bits of
// the ESID before storing it. Store the result in _SLBE after changing the ESID, V or BO, since
// slbmfee returns that image, not the fields.
u64 slbe_image(const SLB& s) {
  return s.esid_unshifted | (s._V ? SLBE_V : 0) | (s.BO ? SLBE_BO : 0);
}

void invalidate_entry(SLB& s) {
  s._V = 0;
  s._SLBE.value = slbe_image(s);
}

/* RB (or RS) as the instruction sees it: the low word in 32-bit mode. */
u64 reg_operand(IOPDesc* iop, unsigned r) {
  u64 v = gpr(iop, r);
  return sf(iop) ? v : (v & 0xFFFFFFFFull);
}

/* No SLB: the SLB instructions are illegal on such a processor. */
bool has_slb(IOPDesc* iop) {
  ThreadState* t = iop->T;
  if (t->slb_table && t->slb_entries > 0) return true;
  interrupt_IllegalInstruction(iop, "no SLB entries configured");
  return false;
}

/* The privilege rule of the SLB and segment-register instructions. */
bool privileged(IOPDesc* iop) {
  if (!problem_state(iop)) return true;
  interrupt_PrivilegedInstruction(iop);
  return false;
}

/* The gate of slbieg and slbiag. */
bool global_form_allowed(IOPDesc* iop, const char* name, bool check_pvr) {
  ThreadState* t = iop->T;
  bool refused = nivra_sdr1(t);
  if (check_pvr && !refused) {
    u64 pvr = (u64)tGUESS_PVR(t);
    // Bit 12 and the low eight bits of the PVR are ignored: 0x004E1102 reduces to 0x004E0100 and
    // is refused, while 0x004E1202 reduces to 0x004E0200 and passes.
    refused = (pvr & ~0x10FFull) == 0x004E0100ull;
  }
  if (refused) {
    Unsupported_Instruction(iop, name);
    return false;
  }
  if (read(iop, t->_LPCR) & LPCR_GTSE) return privileged(iop);
  return Check_HV_Privileged(iop) != 0;
}

// Wraps an entry number into the table, so with 32 entries number 34 becomes 2. The option
// silences the warning but gives the same result. Callers must rule out an empty table first, or
// the modulo divides by zero.
unsigned slb_index(ThreadState* t, u64 n, std::atomic<unsigned>& count, const char* name) {
  unsigned entries = (unsigned)t->slb_entries;
  if (fxenv_option(t, PO_COERCE_SLB_INDEX_INTO_RANGE)) return (unsigned)(n % entries);
  if (n >= entries && warn_now(count))
    sim_do_warning(1, "%u. %s for T %s: slb_index=%d, should be less than %d", count.load(), name,
                   t->name ? t->name : "", (int)n, (int)entries);
  return (unsigned)(n % entries);
}

}  // namespace

extern "C" {

/* ----- entry points of translated code ----- */

void micro_slbmte(ThreadState* t, u64 rs, u64 rb) {
  if (!t->slb_table || t->slb_entries <= 0) return;
  unsigned index = (unsigned)(rb & 0xFFF);
  // BO follows the processor mode, not RB: it is set here and cleared in the other branch. With
  // UPRT set as well, just the two low bits pick the entry, so index 7 becomes 3.
  if (!nivra_sdr1(t)) {
    if (t->_LPCR.value & LPCR_UPRT) index = (unsigned)(rb & 3);
    rb |= SLBE_BO;
  } else {
    rb &= ~SLBE_BO;
  }
  unsigned entries = (unsigned)t->slb_entries;
  if (index >= entries) {
    if (warn_now(slbmte_warnings))
      sim_do_warning(1, "%u. slbmte for T %s: slb_index=%d (0x%03X), should be less than %d",
                     slbmte_warnings.load(), t->name ? t->name : "", (int)index, index,
                     (int)entries);
    index %= entries;
  }
  SLB& s = slb_of(t)[index];
  // This call needs the outgoing ESID, so it has to run before the fields are overwritten; later
  // the old segment's address would be lost and its mappings could linger.
  if (s._V && t->in_chunky_mode) EMAT_INVALIDATE_EA(t, s.esid_unshifted, "SLBE Replace");
  ProcessorState* P = t->processor;
  s.esid_unshifted = rb & ~0xFFFFFFFull;
  s._V = (rb & SLBE_V) ? 1 : 0;
  s.BO = (rb & SLBE_BO) ? 1 : 0;
  s._SLBE.value = slbe_image(s);
  s.vsid_unshifted = rs & (P ? P->VSID_unshifted_mask : 0x3FFFFFFFFFFFF000ull);
  s.B = (uint8_t)((rs >> 62) & (P ? (u64)(uint32_t)P->slbe_B_field_mask : 3));
  s.Ks = (rs & 0x800) ? 1 : 0;
  s.Kp = (rs & 0x400) ? 1 : 0;
  s.N = (rs & 0x200) ? 1 : 0;
  s.L = (rs & 0x100) ? 1 : 0;
  s.s_class = (rs & 0x80) ? 1 : 0;
  s.TA = (rs & 0x40) ? 1 : 0;
  s.LP = (uint8_t)((rs >> 4) & 3);
  // The builder works from the entry, so it runs after the last field is set. slbmfev and slbfee.
  // return this image.
  s._SLBV.value = SLB_Build_SLBV(&s);
}

u64 micro_slbmfev(ThreadState* t, u64 index, SLB* out) {
  if (!t->slb_table || t->slb_entries <= 0) return 0;
  SLB& s = slb_of(t)[slb_index(t, index, slbmfev_warnings, "slbmfev")];
  if (out) *out = s;
  return s._V ? s._SLBV.value : 0;
}

u64 micro_slbmfee(ThreadState* t, u64 index, SLB* out) {
  if (!t->slb_table || t->slb_entries <= 0) return 0;
  SLB& s = slb_of(t)[slb_index(t, index, slbmfee_warnings, "slbmfee")];
  if (out) *out = s;
  // Without the option, an invalidated entry still reports its old ESID with V clear, because
  // invalidation leaves the address in the image.
  if (!s._V && fxenv_option(t, PO_INVALID_SLB_IS_ZERO)) return 0;
  return s._SLBE.value;
}

// An entry must agree in segment address, B, class and TA to be invalidated. The maps for RB's 256
// MB segment and the ERATs are dropped even when nothing matches, which covers translations that
// outlived their entry.
void micro_slbie(ThreadState* t, u64 rb) {
  EMAT_INVALIDATE_EA(t, rb & ~0xFFFFFFFull, "slbie");
  unsigned b = (unsigned)((rb >> 25) & 3);  /* RB bits 37-38 */
  unsigned c = (unsigned)((rb >> 27) & 1);  /* RB bit 36 */
  unsigned ta = (unsigned)((rb >> 24) & 1); /* RB bit 39 */
  for (int i = 0; t->slb_table && i < t->slb_entries; i++) {
    SLB& s = slb_of(t)[i];
    // B = 0 compares down to 256 MB, other values down to 1 TB. With B = 1, an entry at
    // 0x50000000000 matches the address 0x5ABC0000000, as they differ just in the low 40 bits,
    // which the mask drops.
    u64 mask = s.B == 0 ? 0xFFFFFFFFF0000000ull : 0xFFFFFF0000000000ull;
    if (!s._V || s.B != b || s.s_class != c || s.TA != ta || ((s.esid_unshifted ^ rb) & mask))
      continue;
    if (t->in_chunky_mode) EMAT_INVALIDATE_EA(t, s.esid_unshifted, "slbie");
    invalidate_entry(s);
  }
  ERAT_InvalidateAll(t, ERAT_SLBIE, "slbie");
}

// Chooses target threads by LPID and PID instead of searching entries. With MSR HV set the LPID is
// the low word of RS, otherwise the thread's own LPIDR; the PID is the high word. RS
// 0x0000000500000002 with HV set thus hits threads with LPID 2 and PID 5.
void micro_slbieg(ThreadState* t, u64 rs, u64 rb) {
  u64 lpid = (t->_MSR.value & MSR_HV) ? (rs & 0xFFFFFFFFull) : (u64)tGUESS_LPIDR(t);
  u64 pid = rs >> 32;
  GenericMachine* M = t->M;
  uint32_t n = M ? fxenv_thread_count(M) : 0;
  for (uint32_t i = 0; i < n; i++) {
    ThreadState* other = fxenv_thread(M, i);
    if (!other || (u64)tGUESS_LPIDR(other) != lpid || (u64)tGUESS_PIDR(other) != pid) continue;
    EMAT_INVALIDATE_EA(other, rb & ~0xFFFFFFFull, "slbieg");
    ERAT_InvalidateAll(other, ERAT_SLBIE, "slbieg");
  }
  if (!M) {
    EMAT_INVALIDATE_EA(t, rb & ~0xFFFFFFFull, "slbieg");
    ERAT_InvalidateAll(t, ERAT_SLBIE, "slbieg");
  }
  fxenv_nest_mmu_slbieg(t, rb, (uint32_t)lpid, (uint32_t)pid);
}

// IH sets the scope. Values 3 and 4 start at entry 0 and the others spare it; 5 is handled as 3,
// which also skips entries of class 0. IH 7 leaves the entries valid and drops translations alone.
// The two calls after the loop run for every value.
void micro_slbia(ThreadState* t, unsigned ih) {
  if (ih == 5) ih = 3;
  int first = (ih == 3 || ih == 4) ? 0 : 1;
  for (int i = first; t->slb_table && i < t->slb_entries; i++) {
    SLB& s = slb_of(t)[i];
    if (ih == 3 && s.s_class == 0) continue;
    if (t->in_chunky_mode) EMAT_INVALIDATE_EA(t, s.esid_unshifted, "slbia");
    if (ih != 7) invalidate_entry(s);
  }
  EMAT_INVALIDATE_ALL(t, 1, "slbia");
  ERAT_InvalidateAll(t, ERAT_SLBIA, "slbia");
}

/* ----- cores ----- */

int core_slbie(IOPDesc* iop) {
  micro_slbie(iop->T, reg_operand(iop, OperandsOf<II_slbie>{word(iop)}.rb()));
  return 1;
}

int core_slbieg(IOPDesc* iop) {
  OperandsOf<II_slbieg> o{word(iop)};
  // RS is passed whole even in 32-bit mode, because micro_slbieg takes the PID from its upper
  // half.
  micro_slbieg(iop->T, gpr(iop, o.rs()), reg_operand(iop, o.rb()));
  return 1;
}

int core_slbia(IOPDesc* iop) {
  if (HTM_Check_Unsupported(iop, "slbia")) return 0;
  micro_slbia(iop->T, OperandsOf<II_slbia>{word(iop)}.ih());
  return 1;
}

int core_slbfee_dot(IOPDesc* iop) {
  ThreadState* t = iop->T;
  u32 w = word(iop);
  u64 rb = reg_operand(iop, OperandsOf<II_slbmfee>{w}.rb());
  int multiple = 0;
  SLB* s = PPC_MMU_Search_SLB(iop, rb, 0, &multiple);
  if (iop->exception) return 0;
  u32 so = xer_so(iop);
  if (s && multiple && !(rb & 0xC00000)) {
    char text[128];
    disassemble(text, sizeof text, iop, 1);
    sim_do_warning(1, "slbfee w/ RB NOI=NOD=0 and multiple SLB matches. RB=0x%016lX",
                   (unsigned long)rb);
    SIM_PRINT("%s\n", text);
    interrupt_MachineCheck(iop, 0x200000, nullptr, EST_NONE);
    return 0;
  }
  u64 rt = 0;
  if (s) {
    rt = s->_SLBV.value;
    // For B = 1, bits 12 to 23 of the image are cleared: 0x4000000123456C00 is returned as
    // 0x4000000123000C00.
    if ((rt >> 62) == 1) rt &= 0xFFFFFFFFFF000FFFull;
  }
  set_gpr(iop, OperandsOf<II_slbmfee>{w}.rt(), rt);
  SET_CR0_value(iop, (s ? 0x2u : 0u) | so, 0);
  SET_XER_FXCC(iop, s ? 2u : 0u);
  (void)t;
  return 1;
}

/* ----- semantic routines ----- */

EXEStatus semantic_slbmte(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  // The transactional check has then finished the instruction, so it counts as executed, unlike
  // the gates above, which end in an interrupt.
  if (HTM_Check_Unsupported(iop, "slbmte")) return EXE_SUCCESS;
  ThreadState* t = iop->T;
  OperandsOf<II_slbmte> o{word(iop)};
  u64 rs = gpr(iop, o.rs());
  u64 rb = reg_operand(iop, o.rb());
  if (t->_SIM_CTRL1.value & SIM_CTRL1_SLB_L_FORCED_0) rs &= ~0x100ull;
  micro_slbmte(t, rs, rb);
  return done(iop);
}

static EXEStatus slb_move_from(IOPDesc* iop, bool vsid) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  ThreadState* t = iop->T;
  /* The version 3.0 form: an L bit selects the partition-table view. */
  Operands<IPR_rt_6_5_L_15_1_rb_16_5> o{word(iop)};
  u64 rb = gpr(iop, o.rb());
  unsigned index = (unsigned)(rb & 0xFFF);
  // With UPRT set, an RB ending in 0x007 reads entry 3 when L is 0 and asks for entry 7 when L is
  // 1.
  if (!nivra_sdr1(t) && !o.L() && (read(iop, t->_LPCR) & LPCR_UPRT)) index = (unsigned)(rb & 3);
  u64 v = vsid ? micro_slbmfev(t, index, nullptr) : micro_slbmfee(t, index, nullptr);
  set_gpr(iop, o.rt(), v);
  return done(iop);
}

EXEStatus semantic_slbmfev(IOPDesc* iop) { return slb_move_from(iop, true); }
EXEStatus semantic_slbmfee(IOPDesc* iop) { return slb_move_from(iop, false); }

EXEStatus semantic_slbfee_dot(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "slbfee")) return EXE_SUCCESS;
  // Zero from this core means an interrupt was raised, hence the failure. From core_slbia it means
  // the transactional check ended the instruction, which is reported as success.
  if (!core_slbfee_dot(iop)) return EXE_FAILURE;
  return done(iop);
}

EXEStatus semantic_slbie(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "slbie")) return EXE_SUCCESS;
  core_slbie(iop);
  return done(iop);
}

EXEStatus semantic_slbia(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  /* In transactional state the check records the failure and advances the PC. */
  if (!core_slbia(iop)) return EXE_SUCCESS;
  return done(iop);
}

EXEStatus semantic_slbieg(IOPDesc* iop) {
  if (!global_form_allowed(iop, "slbieg", false)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "slbieg")) return EXE_SUCCESS;
  core_slbieg(iop);
  return done(iop);
}

EXEStatus semantic_slbiag(IOPDesc* iop) {
  if (!global_form_allowed(iop, "slbiag", true)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "slbiag")) return EXE_SUCCESS;
  (void)gpr(iop, OperandsOf<II_slbiag>{word(iop)}.rs());
  return done(iop);
}

/* ----- segment registers ----- */

/* The segment-register forms: RT or RS, then SR or RB. */
using SrForm = Operands<IPR_rs_6_5_sr_12_4>;
using SrinForm = Operands<IPR_rs_6_5_rb_16_5>;
static unsigned sr_field(IOPDesc* iop) { return SrForm{word(iop)}.sr(); }
// The segment number is bits 28 to 31 of RB: 0x30001000 selects register 3.
static unsigned sr_of_rb(IOPDesc* iop) {
  return (unsigned)((gpr(iop, SrinForm{word(iop)}.rb()) >> 28) & 0xF);
}

static EXEStatus sr_read(IOPDesc* iop, unsigned n) {
  set_gpr(iop, SrForm{word(iop)}.rs(), ReadSR(iop->T, (int)n));
  return done(iop);
}

static EXEStatus sr_write(IOPDesc* iop, unsigned n, u64 rs, u64 high, const char* name) {
  WriteSR(iop->T, (int)n, (uint32_t)rs, high);
  // The ERATs may hold translations made through the old segment value, so they are emptied once
  // the new one is written.
  ERAT_InvalidateAll(iop->T, ERAT_MTSR, name);
  return done(iop);
}

EXEStatus semantic_mfsr(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  return sr_read(iop, sr_field(iop));
}

EXEStatus semantic_mfsrin(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  return sr_read(iop, sr_of_rb(iop));
}

EXEStatus semantic_mtsr(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "mtsr")) return EXE_SUCCESS;
  if (sf(iop)) sim_do_warning(1, "mtsr in 64-bit mode; results undefined");
  return sr_write(iop, sr_field(iop), gpr(iop, SrForm{word(iop)}.rs()), 0, "mtsr");
}

EXEStatus semantic_mtsrin(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  if (HTM_Check_Unsupported(iop, "mtsrin")) return EXE_SUCCESS;
  SrinForm o{word(iop)};
  u64 rs = reg_operand(iop, o.rs());
  u64 rb = reg_operand(iop, o.rb());
  return sr_write(iop, (unsigned)((rb >> 28) & 0xF), rs, rb, "mtsrin");
}

EXEStatus semantic_mtsrd(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  return sr_write(iop, sr_field(iop), gpr(iop, SrForm{word(iop)}.rs()), 0, "mtsrd");
}

EXEStatus semantic_mtsrdin(IOPDesc* iop) {
  if (!privileged(iop) || !has_slb(iop)) return EXE_FAILURE;
  return sr_write(iop, sr_of_rb(iop), gpr(iop, SrForm{word(iop)}.rs()), 0, "mtsrdin");
}

}  // extern "C"

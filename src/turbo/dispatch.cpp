// Translation dispatch: for each word of a page, the translator of its crack
// id (with the guards its family needs), one of the dispatch's own special
// forms, or the fall-back path, which runs the interpreter's routine for the
// word from translated code. Instruction translators plug in through
// jit_register_translator.
#include <string>
#include <cstring>

#include "exec/exec.h"
#include "exec/iop_pool.h"
#include "isa/operands.h"
#include "foundation/messages.h"
#include "memory/emat.h"
#include "observe/plugin_events.h"
#include "observe/triggers.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/time_base.h"
#include "registers/msr_bits.h"
#include "registers/registers.h"
#include "turbo/fp_exact.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

namespace {

// Guards the dispatch emits before (and checks after) a family's translator.
enum guard_e : uint8_t {
  G_NONE,
  G_FP1,   // jit_check_fp(1)
  G_VMX0,  // jit_check_vmx(0)
  G_VSX1,
  G_VMX_VSX,  // lxv, stxv (vmx = bit 3), lxvx, stxvx (vmx = bit 0)
  G_FP_VSX,   // vsx = bit 0
  G_PRIV,
  G_NOT_LE,
  G_MODE64,     // needs a 64-bit machine
  G_MODE64_V3,  // and, in problem state, a PCR that keeps the version 3 words
  G_VSX1_V207,  // G_VSX1, and in problem state a PCR that keeps the version 2.07 words
  G_VMX0_V207,  // G_VMX0, the same
  G_VSX1_V3,    // G_VSX1, and in problem state a PCR that keeps the version 3 words
  G_VMX0_V3,    // G_VMX0, the same
  G_VSX1_V3X,   // G_VSX1_V3, and in problem state PCR[VSX] clear
};

struct dispatch_entry {
  jit_translator fn;
  guard_e guard;
  jit_steady_test steady;  // the word's code never leaves, calls out or reads RSI or EDI
  bool fused;              // a fused multiply-add: jit_check_fmadd first
};

// The PCR bit of the compatibility mode of version 2.07, which withdraws
// the version 3 words in problem state.
constexpr uint64_t PCR_V207 = 0x8;
// That of version 2.06, which withdraws the version 2.07 words.
constexpr uint64_t PCR_V206 = 0x4;
// PCR[VSX], which withdraws the vector-scalar words in problem state.
constexpr uint64_t PCR_VSX = 0x4000000000000000ull;

dispatch_entry table[CRACK_ID_COUNT];
bool table_built = false;

struct guard_row {
  guard_e guard;
  const char* names;
};

constexpr guard_row guard_rows[] = {
    {G_FP1,
     "fmr fabs fnabs fneg fre fres fsqrt fsqrts fadd fadds fcfid fcfids fcmpu fcmpo fctid fctidz "
     "fctiw "
     "fctiwz fdiv fdivs fmul fmuls frsp fsel fsub fsubs fmadd fmadds fnmadd fnmadds fmsub "
     "fmsubs fnmsub fnmsubs mffs lfd lfdu lfdux lfdx lfs lfsu lfsx lfsux stfiwx stfd stfdx stfdu "
     "stfdux stfs stfsu stfsux stfsx lfiwax fsqrt. fsqrts. fcfid. fcfids. fctid. fctidz. fctiw. "
     "fctiwz. "
     "fmadd. fmadds. fnmadd. fnmadds. fmsub. fmsubs. fnmsub. fnmsubs. fadd. fsub. fmul. fdiv. "
     "frsqrte mtfsf mtfsf. lfiwzx fcfidu fcfidu. fcfidus fcfidus. fctidu fctidu. fctiduz "
     "fctiduz. fctiwu fctiwu. fctiwuz fctiwuz. fres. frsqrtes frsqrtes. "
     "mtfsfi mtfsfi. frin friz frip frim fcpsgn mtfsb0 mtfsb0. mtfsb1 mtfsb1."},
    {G_VMX0,
     "lvx lvxl stvx stvxl lvsl lvsr vsplth vspltish vspltisw vspltw vspltb vspltisb vsel vperm "
     "vsldoi vaddubm vadduhm vadduwm vsububm vsubuhm vsubuwm vand vor vxor vandc vnor vnand veqv "
     "vavgub vavguh vmaxub vminub vmaxsh vminsh vmaxsb vminsb vmaxuh vminuh vmaxsw vminsw vmaxuw "
     "vminuw vaddubs vadduhs vaddsbs vaddshs vsububs vsubuhs vsubsbs vsubshs vcmpequb vcmpequb. "
     "vcmpequh vcmpequh. vcmpequw vcmpequw. vcmpgtsb vcmpgtsb. vcmpgtsh vcmpgtsh. vcmpgtsw "
     "vcmpgtsw. vmrghb vmrghh vmrghw vmrglb vmrglh vmrglw vslw vsrw vsraw vrlw "
     "vextuwlx vextuwrx vpkuhum vpkuwum vslh vsrh vsrah vcmpgtub vcmpgtub. vcmpgtuh vcmpgtuh. "
     "vcmpgtuw vcmpgtuw. vmladduhm"},
    {G_VMX0,
     "vaddfp vsubfp vmaddfp vnmsubfp vcmpgtfp vcfpuxws vcfpsxws vcuxwfp vcsxwfp vmaxfp "
     "vminfp lvebx lvehx lvewx stvebx stvehx stvewx"},
    {G_VSX1,
     "lxsdx lxvdsx lxvd2x lxvw4x stxsdx stxvd2x stxvw4x xxlor xxland xxlandc xxlnor xxpermdi "
     "xxsldwi mfvsrld "
     "xxlxor xxspltw xxmrghw xxmrglw xxsel xsabsdp xsnegdp xvabsdp xvcpsgndp xsadddp xssubdp "
     "xsmuldp xsdivdp "
     "xsaddsp xssubsp xsmulsp xsmaddadp xsmaddmdp xsmsubadp xsmsubmdp xsnmaddadp xsnmaddmdp "
     "xsnmsubadp xsnmsubmdp xscvsxddp xscmpudp xsmaxdp xsmindp xsmaddasp xsmaddmsp xsnmaddasp "
     "xsnmaddmsp xsnmsubasp xsnmsubmsp xvadddp xvsubdp xvmuldp xvaddsp xvsubsp xvmulsp xvmaddadp "
     "xvmaddmdp xvmsubadp xvmsubmdp xvnmaddadp xvnmaddmdp xvnmsubadp xvnmsubmdp xvmaddasp "
     "xvmaddmsp xvmsubasp xvmsubmsp xvnmaddasp xvnmaddmsp xvnmsubasp xvnmsubmsp "
     "xvcvsxwdp xvcvuxwdp xvcvsxddp xvcvuxddp xvcvsxwsp xvcvuxwsp xvcvspdp xvcvdpsp"},
    {G_VMX_VSX, "lxv stxv lxvx stxvx lxvb16x stxvb16x mtvsrdd mtvsrws xxspltib"},
    {G_FP_VSX, "mfvsrd mfvsrwz mtvsrd mtvsrwa mtvsrwz"},
    {G_PRIV, "mfmsr mtmsr mtmsrd rfid slbia slbie slbmfee slbmfev slbmte tlbie tlbiel"},
    {G_NOT_LE, "lmw lswi lswx stmw stswi stswx"},
    {G_MODE64,
     "divd divdu divduo extsw mulhd mulhdu mulld rldcl rldcr rldic rldicl rldicr rldimi "
     "sld srad sradi td tdi"},
    {G_MODE64_V3, "extswsli extswsli. maddhd maddhdu maddld"},
    {G_VSX1_V207, "stxsiwx"},
    {G_VMX0_V207, "vaddudm vsubudm vsld vsrd vsrad vrld vmuluwm vpkudum vbpermq vgbbd"},
    {G_VSX1_V207, "xxlorc xxlnand xxleqv"},
    {G_VMX0, "vslb vsrb vsrab vrlb vupkhsb vupklsb vupkhsh vupklsh"},
    {G_VMX0_V207, "vupkhsw vupklsw"},
    {G_VSX1_V3, "xxextractuw xxinsertw xxbrd"},
    {G_VSX1_V3X, "xxperm xxpermr"},
    {G_VMX0_V3, "vextsb2w"},
    {G_VMX0,
     "lxsd stxsd vextublx vextubrx vextuhlx vextuhrx vcmpneb vcmpneb. vcmpneh vcmpneh. vcmpnew "
     "vcmpnew. vcmpnezb vcmpnezb. vcmpnezh vcmpnezh. vcmpnezw vcmpnezw."},
    {G_MODE64_V3, "modsw modsd moduw modud"},
};

// The fused multiply-adds in every form (scalar, vector, vector-scalar).
constexpr const char* fused_names =
    "fmadd fmadd. fmadds fmadds. fnmadd fnmadd. fnmadds fnmadds. fmsub fmsub. fmsubs fmsubs. "
    "fnmsub fnmsub. fnmsubs fnmsubs. vmaddfp vnmsubfp xsmaddadp xsmaddmdp xsmsubadp xsmsubmdp "
    "xsnmaddadp xsnmaddmdp xsnmsubadp xsnmsubmdp xsmaddasp xsmaddmsp xsnmaddasp xsnmaddmsp "
    "xsnmsubasp xsnmsubmsp xvmaddadp xvmaddmdp xvmsubadp xvmsubmdp xvnmaddadp xvnmaddmdp "
    "xvnmsubadp xvnmsubmdp xvmaddasp xvmaddmsp xvmsubasp xvmsubmsp xvnmaddasp xvnmaddmsp "
    "xvnmsubasp xvnmsubmsp";

void build_table() {
  if (table_built) return;
  table_built = true;
  crack_init();
  for (const guard_row& row : guard_rows)
    crack_each_named(row.names, [&](uint32_t id, const char*, size_t) {
      if (id) table[id].guard = row.guard;
    });
  crack_each_named(fused_names, [&](uint32_t id, const char*, size_t) {
    if (id) table[id].fused = true;
  });
  jit_register_fixed_point_translators();
  jit_register_branch_translators();
  jit_register_load_store_translators();
  jit_register_system_translators();
  jit_register_fp_translators();
  jit_register_vsx_translators();
  jit_register_vmx_translators();
}

void guards_before(xframe_s* x, guard_e g, uint32_t word) {
  switch (g) {
    case G_FP1:
      jit_check_fp(x, 1);
      break;
    case G_VMX0:
      jit_check_vmx(x, 0);
      break;
    case G_VSX1:
      jit_check_vsx(x, 1);
      break;
    case G_VSX1_V207:
      jit_check_pcr(x, PCR_V206);
      jit_check_vsx(x, 1);
      break;
    case G_VMX0_V207:
      jit_check_pcr(x, PCR_V206);
      jit_check_vmx(x, 0);
      break;
    case G_VSX1_V3:
      jit_check_pcr(x, PCR_V207);
      jit_check_vsx(x, 1);
      break;
    case G_VMX0_V3:
      jit_check_pcr(x, PCR_V207);
      jit_check_vmx(x, 0);
      break;
    case G_VSX1_V3X:
      jit_check_pcr(x, PCR_V207 | PCR_VSX);
      jit_check_vsx(x, 1);
      break;
    case G_VMX_VSX: {
      static const uint32_t lxv_id = crack_id_named("lxv"), stxv_id = crack_id_named("stxv");
      uint32_t id = crack_table[crack_slot(word)];
      bool dq_form = id == lxv_id || id == stxv_id;
      // The high bit of the six-bit XT (XS): TX of lxv's DQ form, of lxvx's XX1 form
      // otherwise (the other words of this guard place TX as lxvx does).
      uint32_t t = dq_form ? OperandsOf<II_lxv>{word}.vrt() : OperandsOf<II_lxvx>{word}.t();
      jit_check_vmx_vsx(x, (int)(t >> 5), 1);
      break;
    }
    case G_FP_VSX:
      // In problem state the compatibility mode of version 2.06 and PCR[VSX]
      // withdraw these moves, whichever half of the registers they name: the
      // interpreter raises the illegal instruction (the vector checks leave
      // for any PCR, the floating-point check looks at none).
      jit_check_pcr(x, PCR_V206 | PCR_VSX);
      // The high bit of XT, or of XS where mtvsrd has TX.
      jit_check_fp_vsx(x, (int)(OperandsOf<II_mtvsrd>{word}.t() >> 5), 1);
      break;
    case G_PRIV:
      jit_check_priv(x);
      break;
    case G_NOT_LE:
      jit_check_not_le(x);
      break;
    case G_MODE64_V3:
      jit_check_pcr(x, PCR_V207);
      break;
    default:
      break;
  }
}

jit_operands operands_of(uint32_t word, uint32_t id, uint32_t i) {
  jit_operands op;
  op.word = word;
  op.crack_id = id;
  op.index = i;
  return op;
}

bool listening(const char* event) { return AnyoneListening(event) != 0; }

// The dispatch's own forms: exits chosen from the machine's observers.
bool special_form(xframe_s* x, uint32_t word, uint32_t id) {
  switch (id) {
    case CRACK_rlwimi: {
      // rlwimi with SH = 0 and RA = RS is the magic instruction of plug-ins.
      OperandsOf<II_rlwimi> f{word};
      if (f.sh() == 0 && f.ra() == f.rs() && listening("Event_Magic_Inst")) {
        jit_exit_unknown(x, CRACK_rlwimi, 0);
        return true;
      }
      return false;
    }
    case CRACK_eieio:
    case CRACK_sync:
    case CRACK_isync:
      if (listening("Event_Core_Sync_Instruction")) {
        jit_exit_unknown(x, id, 0);
        return true;
      }
      return false;
    default:
      break;
  }
  if (id >= CRACK_tbegin && id <= CRACK_trechkpt) {
    // Transactional memory runs in the interpreter.
    emit_jmp_abs(xframe_sink(x), xstubs.exit_htm);
    return true;
  }
  return false;
}

// Changes either of the EMATs or of what translated code's own data-translation
// cache was filled under.
uint64_t translation_generation() { return emat_generation + turbo_ea_cache_epoch(); }

}  // namespace

void jit_register_translator(uint32_t crack_id, jit_translator fn) {
  build_table();
  if (crack_id > 0 && crack_id < CRACK_ID_COUNT)
    table[crack_id] = {fn, table[crack_id].guard, nullptr, table[crack_id].fused};
}

void jit_register_steady(const char* names, jit_steady_test test) {
  build_table();
  crack_each_named(names, [&](uint32_t id, const char*, size_t) {
    if (id) table[id].steady = test;
  });
}

bool jit_word_is_steady(uint32_t word, uint32_t id) {
  build_table();
  if (id >= CRACK_ID_COUNT) return false;
  const dispatch_entry& e = table[id];
  return e.fn && e.steady && (e.guard == G_NONE || e.guard == G_MODE64) && e.steady(word);
}

bool jit_word_fp_guarded(uint32_t id) {
  build_table();
  return id < CRACK_ID_COUNT && table[id].fn && table[id].guard == G_FP1;
}

void jit_register_named(const char* names, jit_translator fn) {
  crack_init();
  crack_each_named(names, [&](uint32_t id, const char* name, size_t n) {
    if (id)
      jit_register_translator(id, fn);
    else
      sim_do_warning(1, "no crack id for translator of %.*s", (int)n, name);
  });
}

void jit_register_with_record_form(const char* name, jit_translator fn) {
  jit_register_named(name, fn);
  std::string dotted = std::string(name) + ".";
  if (uint32_t id = crack_id_named(dotted.data(), dotted.size())) jit_register_translator(id, fn);
}

jit_translator jit_translator_of(uint32_t crack_id) {
  build_table();
  return crack_id < CRACK_ID_COUNT ? table[crack_id].fn : nullptr;
}

void jit_dispatch(xframe_s* x, uint32_t word, uint32_t id, uint32_t i) {
  build_table();
  if (id >= CRACK_ID_COUNT) {
    jit_exit_unknown(x, id, 0);
    return;
  }
  if (special_form(x, word, id)) return;
  const dispatch_entry& e = table[id];
  if ((e.guard == G_MODE64 || e.guard == G_MODE64_V3) && !xframe_machine64(x)) {
    jit_sync_pc(x);
    jit_exit_mode(x);
    return;
  }
  if (e.fused && jit_check_fmadd(x)) return;
  if (e.fn) {
    uint8_t* before = xframe_xpc(x);
    bool fp_check = e.guard == G_FP1 && !jit_fp_guard_held(x);
    if (!(e.guard == G_FP1 && jit_fp_guard_held(x))) guards_before(x, e.guard, word);
    uint8_t* checked = xframe_xpc(x);
    if (e.fn(x, operands_of(word, id, i))) {
      if (fp_check) jit_note_fp_check(x, before, checked);
      return;
    }
    // A translator that declines emits nothing: drop its guards too.
    xframe_sink(x)->left += xframe_xpc(x) - before;
    xframe_sink(x)->xpc = before;
    jit_note_crf_flags(x, -1, 0);
  }
  jit_fallback(x, word, id, i);
}

// --- the fall-back path ---------------------------------------------------------------------

extern "C" uint64_t turbo_fallback(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa);
extern "C" uint64_t turbo_fallback_plain(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa);
extern "C" uint64_t turbo_fallback_nostore(ThreadState* T, uint64_t info, uint64_t word,
                                           uint64_t pa);
extern "C" uint64_t turbo_fallback_plain_nostore(ThreadState* T, uint64_t info, uint64_t word,
                                                 uint64_t pa);

namespace {
bool fallback_may_store(const InstrInfo* ii);
}  // namespace

// Whether the interpreter's routine of an instruction can run on the
// registers as translated code keeps them, without packing XER and CR before
// it and unpacking them after: true for floating-point and vector
// instructions that name no CR field and have no record form (the decimal
// vector instructions set CR6 whatever their name says). Observers of
// single instructions see packed registers, so with one attached every
// routine gets them.
bool fallback_keeps_cr_xer(ThreadState* T, const InstrInfo* ii, uint32_t word) {
  constexpr it_code_type FP_OR_VECTOR = IT_FLOAT | IT_VMX32 | IT_VMX64 | IT_VMX128 | IT_VSX;
  if (!ii || !ii->name || !(ii->inst_type_flags & FP_OR_VECTOR)) return false;
  size_t n = strlen(ii->name);
  if (n == 0 || ii->name[n - 1] == '.' || strncmp(ii->name, "bcd", 3) == 0) return false;
  if (ii->fmt == VC_form && (word & 0x400)) return false;
  if (ii->print_format && strstr(ii->print_format, "cr")) return false;
  if (T && (T->_CR.trig || T->_XER.trig)) return false;
  return !listening("Event_Instruction_PreExecution") && !listening("Event_Instruction_Commit");
}

void jit_interpreted_call(xframe_s* x, uint32_t word, uint32_t i, const void* function,
                          uint8_t* rewind_stub) {
  jit_note_interpreted(x);
  sink_struct* s = xframe_sink(x);
  ThreadState* T = x->frame->last_thread;
  InstrInfo* ii = Processor_Decode_Instruction(T ? T->processor : nullptr, word);
  emit_store_disp32(s, TOFF(guest_pc), RBX, RSI, 1);
  emit_mov_imm64(s, R9, (uint64_t)(uintptr_t)ii);
  // The word, and the budget left after it in the upper half.
  emit_mov_reg(s, R10, RDI, 0);
  emit_shl_imm8(s, R10, 32, 1);
  if (word) {
    emit_mov_imm32(s, RAX, word, 0);
    emit_or_reg(s, R10, RAX, 1);
  }
  emit_mov_imm64(s, R11, x->frame->pa + 4 * (uint64_t)i);
  jit_callout(s, R9, function);
  emit_test_reg(s, R9, R9, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* next = sink_xpc(s);
  emit_cmp_imm32(s, R9, FB_REWIND, 0);
  emit_jcc_abs(s, CC_E, rewind_stub);
  emit_load_disp32(s, RSI, TOFF(guest_pc), RBX, 1);
  emit_cmp_imm32(s, R9, FB_BRANCH, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* branch = sink_xpc(s);
  emit_cmp_imm32(s, R9, FB_RELOAD, 0);
  emit_jcc_abs(s, CC_NE, xstubs.exit_sync);
  // The MSR or the translations changed: the routines and tables of the new state.
  emit_load_xlate_regs(s);
  resolve_reference_here(s, branch);
  // A taken branch: every loop meets this budget check.
  emit_cmp_imm32(s, RDI, 0, 0);
  emit_jcc_abs(s, CC_LE, xstubs.exit_limit);
  jit_gotoi(x);
  resolve_reference_here(s, next);
  // The routine may have written FPRs that a loop holds in registers.
  jit_reload_fprs(x);
  jit_note_interpreted_word(x);
}

namespace {
// Whether the word is mfspr or mtspr of VRSAVE (saved and restored by setjmp
// and longjmp): its routine moves the register or raises an interrupt and
// writes no memory, while no listener hears of the move.
bool moves_vrsave(xframe_s* x, uint32_t word, uint32_t id) {
  if (id != CRACK_mfspr && id != CRACK_mtspr) return false;
  uint32_t spr = OperandsOf<II_mfspr>{word}.spr();  // where mtspr has it too
  ThreadState* T = x->frame->last_thread;
  ProcessorState* P = T ? T->processor : nullptr;
  if (spr != 256 || !P || !P->spr_table || (int)spr >= P->number_in_spr_table) return false;
  const spr_table_entry& e = P->spr_table[spr];
  return e.valid && e.idx == IDX_VRSAVE && !e.mfspr_event_requested && !e.mtspr_event_requested;
}
}  // namespace

void jit_fallback(xframe_s* x, uint32_t word, uint32_t id, uint32_t i) {
  jit_sync_pc(x);
  ThreadState* T = x->frame->last_thread;
  InstrInfo* ii = Processor_Decode_Instruction(T ? T->processor : nullptr, word);
  // A word that is no instruction (data, padding in a code page) leaves for
  // the interpreter, which raises what it raises: a few bytes instead of a
  // call of the routine, and pages holding data translate that much faster.
  if (id == 0 && (!ii || ii->fmt == INVALID_form)) {
    jit_exit_unknown(x, 0, 0);
    return;
  }
  bool plain = fallback_keeps_cr_xer(T, ii, word);
  // Observers of single instructions may write memory around any word.
  bool stores = (fallback_may_store(ii) && !moves_vrsave(x, word, id)) ||
                listening("Event_Instruction_PreExecution") ||
                listening("Event_Instruction_Commit");
  const void* fn;
  if (plain)
    fn = stores ? (const void*)&turbo_fallback_plain : (const void*)&turbo_fallback_plain_nostore;
  else
    fn = stores ? (const void*)&turbo_fallback : (const void*)&turbo_fallback_nostore;
  jit_interpreted_call(x, word, i, fn, xstubs.exit_unknown);
}

namespace {

// After a word that raised an interrupt, wrote the MSR or changed
// translations: the interrupts due now are taken as the interpreter takes
// them after an instruction, and translated code goes on at the new PC with
// the routines and tables of the new state. Whatever the run loop must see
// first (chunky time, another interrupt, a state only the interpreter runs,
// the decrementer within the budget) leaves with `reason` instead.
uint64_t resume_after_change(ThreadState* T, IOPDesc* iop, uint32_t budget, exit_reason reason) {
  thread_turbo& t = T->turbo;
  t.reason = reason;
  t.guest_pc = T->_PC.value;
  // Delivering in chunky time syncs the thread's time, which only its job may do.
  if (T->in_chunky_mode || t.in_pturbo_mode || TRC_IS_ON()) return FB_LEAVE;
  if (CheckInterrupts(iop, 0)) {
    CheckInterrupts(iop, 1);
    t.guest_pc = T->_PC.value;
    t.reason = WHY_INTERRUPT;
    t.delivered_left = budget;
    t.delivered_mark = 1;
    if (CheckInterrupts(iop, 0)) return FB_LEAVE;
  }
  uint64_t msr = T->_MSR.value;
  GenericMachine* M = T->M;
  if ((stop_simulation & ~(uint32_t)STOP_SIM_SIG) != 0 || !Check_Can_Run(T, 0) ||
      (msr & (MSR_SE | MSR_BE | MSR_TS)) || (T->_CIABR.value & 3) ||
      T->_FPR_INVALID_MAP.value != ~0ull || (M && M->num_threads_in_htm_mode > 0))
    return FB_LEAVE;
  if (!GET_CURRENT_EMAT(T, msr, 0) || !GET_CURRENT_EMAT(T, msr, 1)) return FB_LEAVE;
  // The decrementer must not run out within what is left of the budget.
  uint64_t n = (uint64_t)budget + 1;
  if (n > t.not_reported || n > ThreadState__DecLimits(T, t.not_reported - n, n)) return FB_LEAVE;
  turbo_update_xlate(T, daw_set);
  t.xer32_enabled = (int8_t)turbo_xer32_enabled(T);
  return FB_RELOAD;
}

// Runs one instruction word with the interpreter's routine, on the thread's
// instruction record, from translated code. XER and CR are packed for the
// routine and unpacked after it unless the routine touches neither; a
// routine that may store starts a new code epoch (translated pages compare
// themselves with memory again), as does a load of caching-inhibited
// storage (a device may have written memory behind it). After an interrupt, an MSR write or a
// translation change translated code goes on in the new state where it can;
// a stop leaves.
uint64_t run_interpreted(ThreadState* T, uint64_t info, uint64_t word_and_budget, uint64_t pa,
                         bool pack, bool may_store) {
  uint32_t word = (uint32_t)word_and_budget, budget = (uint32_t)(word_and_budget >> 32);
  thread_turbo& t = T->turbo;
  IOPDesc* iop = T->curinst;
  InstrInfo* ii = reinterpret_cast<InstrInfo*>((uintptr_t)info);
  uint64_t msr = T->_MSR.value;
  uint64_t pc = t.guest_pc - 4;
  if (!(msr & MSR_SF)) pc = (uint32_t)pc;
  uint32_t ipi_bit = 0x80000000u >> (T->thread_id_in_machine & 31);
  // In parallel turbo the interpreter's routines, which may enter the event
  // kernel, run only on the thread's own job: the word leaves the task.
  bool interpreter_only = t.in_pturbo_mode || !ii || !ii->semantic_routine || !iop ||
                          (msr & (MSR_SE | MSR_BE)) || (msr & MSR_TS) || (T->_CIABR.value & 3) ||
                          ((zemlo_pending_IPIs & ipi_bit) && (msr & MSR_EE)) ||
                          T->M->num_threads_in_htm_mode > 0;
  if (interpreter_only) {
    t.unknown_crack_id = (int32_t)turbo_id(word);
    t.unknown_crack_id_xtra = 0;
    return FB_REWIND;
  }
  // The triggers checked before this instruction; real-address PC triggers
  // of this word are exits of their own.
  if (T->RA_TriggeredByEA == pc) T->RA_TriggeredByEA = ~0ull;
  if (pack) jit_after(T, 0);
  turbo_update_FPSCR(T);
  uint64_t generation = translation_generation();
  uint64_t rounding = T->_FPSCR.value & 3;
  bool priority_settled = t.new_priority == T->x_smt_internal_priority;
  T->_PC.value = pc;
  T->_PC.value_has_been_assigned = 1;
  // The routine may store into translated code's pages.
  if (may_store) t.code_epoch = turbo_next_code_epoch();
  // The routine sees the instruction counts as the interpreter keeps them
  // (the pass's words before this one are counted only when the pass ends),
  // so that a stop point it sets (a library call from one of its callbacks)
  // counts from this word. A stop point it changed ends the pass after the
  // word: the budget translated code runs on was cut before it.
  GenericMachine* M = T->M;
  const uint64_t ahead = (uint64_t)t.not_reported - budget - 1;
  const uint64_t thread_stop = T->Desired_Instruction_Number;
  const uint64_t machine_stop = M->Desired_Instruction_Number;
  T->Instruction_Number += ahead;
  M->Instruction_Number += ahead;
  // A system call or support call may read the simulated time (a message
  // header, a time system call): the words before it have taken theirs.
  // The simulator's support calls (console lines with their time), RTAS
  // calls and messages to other threads are special words.
  if (ii->inst_type_flags & (IT_INTERRUPT | IT_SUPPORT | IT_SPECIAL))
    turbo_charge_words_ahead(T, ahead);

  // The record as the interpreter prepares it; the fetch descriptor keeps its
  // translation state and takes this instruction's addresses.
  iop->data_axd.length = -1;
  iop->data_axd.total_length = -1;
  iop->data_axd.register_size = -1;
  iop->data_axd.special_alignment = -1;
  iop->length = 4;
  if (iop->exception) Discard_Instruction_Bound_Exceptions(iop, 1);
  iop->initial_msr = iop->realInitial_msr = msr;
  iop->addr_axd.ea = pc;
  iop->addr_axd.actual_ea = pc;
  iop->addr_axd.pa = pa;
  iop->addr_axd.func = MMU_IFETCH;
  iop->instbody = word;
  iop->update = iop->hei_evirt = iop->sign_ext = iop->reverse = 0;
  iop->instinfo = ii;
  IOP_Reset_Data_AXD(iop, ii);
  if (!iop->in_cycle_mode) Event_Instruction_PreExecution(iop);
  ii = iop->instinfo;
  uint64_t result = FB_CONTINUE;
  if (!ii || !ii->semantic_routine) {
    iop->why = "Instruction Failed";
    t.reason = WHY_SIM_STOPPED;
    result = FB_LEAVE;
  } else {
    iop->seq = New_IOP_Global_Sequence_Number();
    EXEStatus r = ii->semantic_routine(iop);
    if (iop->have_trigger) Handle_Trigger_After_Instruction(iop);
    if (r != EXE_SUCCESS) {
      iop->why = "Instruction Failed";
      // A word that raised an interrupt (an enabled floating-point
      // exception) has ended, as in the interpreter: the interrupt is
      // delivered below. Leaving would run the word a second time.
      if (!iop->exception) {
        t.reason = WHY_SIM_STOPPED;
        result = FB_LEAVE;
      }
    } else {
      if (!iop->in_cycle_mode) Event_Instruction_Commit(iop);
      iop->why = nullptr;
      turbo_after_fallback_instruction(iop);
    }
  }
  T->Instruction_Number -= ahead;
  M->Instruction_Number -= ahead;
  if (!may_store && (iop->data_axd.wimg & WIMG_I)) t.code_epoch = turbo_next_code_epoch();
  if (pack) jit_before(T, nullptr);
  // Translated code rounds as MXCSR and the x87 control word say: a word that
  // changed FPSCR[RN] (mtfsf, mtfsfi, mtfsb0, mtfsb1, mffscrn...) sets them again.
  if ((T->_FPSCR.value & 3) != rounding) turbo_reload_rounding(T);
  t.callout_flag = 1;
  // A priority the routine set (a PPR write, an interrupt's boost) stands:
  // the run loop applies only requests made while the two were equal.
  if (priority_settled) t.new_priority = T->x_smt_internal_priority;
  uint64_t next = T->_PC.value;
  uint64_t sequential = pc + 4;
  if (!(msr & MSR_SF)) sequential = (uint32_t)sequential;
  t.guest_pc = next;
  if (result == FB_LEAVE) return result;
  bool raised = iop->exception != nullptr;
  if (raised) FlushException(iop);
  if ((stop_simulation & ~(uint32_t)STOP_SIM_SIG) != 0 || !Check_Can_Run(T, 0)) {
    t.guest_pc = T->_PC.value;
    t.reason = WHY_SIM_STOPPED;
    return FB_LEAVE;
  }
  if (T->Desired_Instruction_Number != thread_stop ||
      M->Desired_Instruction_Number != machine_stop) {
    t.guest_pc = T->_PC.value;
    t.reason = WHY_LIMIT;
    return FB_LEAVE;
  }
  if (raised) return resume_after_change(T, iop, budget, WHY_INTERRUPT);
  if (T->_MSR.value != msr) return resume_after_change(T, iop, budget, WHY_MSR_DONE);
  if (translation_generation() != generation) return resume_after_change(T, iop, budget, WHY_TLB);
  return next == sequential ? FB_CONTINUE : FB_BRANCH;
}

// Whether a fall-back word's routine may write memory: all but the loads
// (plain, floating-point and vector), the touches and the words that work
// on registers alone. A load of caching-inhibited storage is seen after
// its routine instead (run_interpreted).
bool fallback_may_store(const InstrInfo* ii) {
  if (!ii) return true;
  constexpr it_code_type WRITES = IT_STORE | IT_DCBZ | IT_AMO_LOAD_STORE | IT_COPY_PASTE |
                                  IT_COPROCESSOR_ST | IT_SUPPORT | IT_INTERRUPT | IT_TM |
                                  IT_HTM_TABORT;
  if (ii->inst_type_flags & WRITES) return true;
  switch (ii->optype) {
    case OP_LOAD:
    case OP_FLD:
    case OP_VLD:
    case OP_FX:
    case OP_MUL:
    case OP_DIV:
    case OP_CR:
    case OP_FP:
    case OP_FMUL:
    case OP_FMADD:
    case OP_FDIV:
    case OP_FSQRT:
    case OP_VMS:
    case OP_VMC:
    case OP_VMF:
    case OP_VPM:
    case OP_VSP:
      return false;
    case OP_SPECIAL:
      return !((ii->inst_type_flags & IT_CACHE) && ii->tea == 1);
    default:
      return true;
  }
}

}  // namespace

uint64_t turbo_run_interpreted(ThreadState* T, uint64_t info, uint64_t word_and_budget, uint64_t pa,
                               bool pack) {
  return run_interpreted(T, info, word_and_budget, pa, pack, true);
}

uint64_t turbo_run_system_word(ThreadState* T, uint64_t info, uint64_t word_and_budget,
                               uint64_t pa) {
  return run_interpreted(T, info, word_and_budget, pa, false, false);
}

extern "C" uint64_t turbo_fallback(ThreadState* T, uint64_t info, uint64_t word, uint64_t pa) {
  return turbo_run_interpreted(T, info, word, pa, true);
}

extern "C" uint64_t turbo_fallback_plain(ThreadState* T, uint64_t info, uint64_t word,
                                         uint64_t pa) {
  return turbo_run_interpreted(T, info, word, pa, false);
}

// The same for a word that cannot write memory: the code epoch stays, and
// translated pages need not compare themselves with memory again.
extern "C" uint64_t turbo_fallback_nostore(ThreadState* T, uint64_t info, uint64_t word,
                                           uint64_t pa) {
  return run_interpreted(T, info, word, pa, true, false);
}

extern "C" uint64_t turbo_fallback_plain_nostore(ThreadState* T, uint64_t info, uint64_t word,
                                                 uint64_t pa) {
  return run_interpreted(T, info, word, pa, false, false);
}

// Vector-scalar translators that only move bits: the moves between general
// and vector-scalar registers, the logical operations, select, doubleword
// permute, word shift and word splat. They work on the 64 VSRs in general
// registers, doubleword by doubleword (ISA doubleword 0 at bytes 8 to 15 of
// the cell, word k at bytes 12 - 4k), every source read before the target
// is written, so a target that is also a source gets the right result. None
// touches the FPSCR, so they are exact in every mode.
#include <cstring>
#include <utility>

#include "isa/operands.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "registers/msr_bits.h"
#include "fp/fp_env.h"
#include "fp/fpscr.h"
#include "turbo/fp_exact.h"

#include "turbo/turbo_internal.h"
#include "turbo/xlate_vec.h"

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }

int32_t vsr_off(int n, int byte) { return TS_OFF(xx_vsxr) + n * (int32_t)sizeof(Reg128) + byte; }
int32_t hi_off(int n) { return vsr_off(n, 8); }
int32_t lo_off(int n) { return vsr_off(n, 0); }
int32_t word_off(int n, int k) { return vsr_off(n, 12 - 4 * k); }

void load64(xframe_s* x, int r, int32_t off) { emit_load_disp32(S(x), r, off, RBX, 1); }
void store64(xframe_s* x, int32_t off, int r) { emit_store_disp32(S(x), off, RBX, r, 1); }

// The six-bit register numbers of the XX forms, where xxsel (which names all
// four) has them.
int xt(uint32_t w) { return (int)OperandsOf<II_xxsel>{w}.t(); }
int xa(uint32_t w) { return (int)OperandsOf<II_xxsel>{w}.a(); }
int xb(uint32_t w) { return (int)OperandsOf<II_xxsel>{w}.b(); }
int xc(uint32_t w) { return (int)OperandsOf<II_xxsel>{w}.c(); }

// mtvsrd: doubleword 0 of XT := RA; mtvsrwa, mtvsrwz: RA's low word sign-
// or zero-extended; doubleword 1 := 0 (as the interpreter leaves it).
bool jit_mtvsrd(xframe_s* x, const jit_operands& op) {
  static const uint32_t mtvsrwa = crack_id_named("mtvsrwa"), mtvsrd_id = crack_id_named("mtvsrd");
  auto f = fields<II_mtvsrd, II_mtvsrwa, II_mtvsrwz>(op);
  // A 32-bit load zero-extends.
  emit_load_disp32(S(x), R9, gpr_off((int)f.ra()), RBX, op.crack_id == mtvsrd_id ? 1 : 0);
  if (op.crack_id == mtvsrwa) emit_movsxd(S(x), R9, R9);
  store64(x, hi_off((int)f.t()), R9);
  emit_xor_reg(S(x), R9, R9, 1);
  store64(x, lo_off((int)f.t()), R9);
  return true;
}

// mtvsrdd: doubleword 0 of XT := (RA|0), doubleword 1 := RB. mtvsrws: the
// low word of RA in all four words.
bool jit_mtvsr_pair(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  if (strcmp(crack_names[op.crack_id], "mtvsrws") == 0) {
    auto f = fields<II_mtvsrws>(op);
    int t = (int)f.t();
    emit_load_disp32(s, RAX, gpr_off((int)f.ra()), RBX, 0);
    emit_mov_reg(s, RCX, RAX, 0);
    emit_shl_imm8(s, RCX, 32, 1);
    emit_or_reg(s, RAX, RCX, 1);
    store64(x, hi_off(t), RAX);
    store64(x, lo_off(t), RAX);
    return true;
  }
  auto f = fields<II_mtvsrdd>(op);
  int t = (int)f.t(), ra = (int)f.ra();
  if (ra == 0)
    emit_xor_reg(s, RAX, RAX, 1);
  else
    load64(x, RAX, gpr_off(ra));
  load64(x, RCX, gpr_off((int)f.rb()));
  store64(x, hi_off(t), RAX);
  store64(x, lo_off(t), RCX);
  return true;
}

// mfvsrd: RA := doubleword 0 of XS; mfvsrwz: word 1, zero-extended;
// mfvsrld: doubleword 1 (its guard checks the vector-scalar facility even
// for XS < 32).
bool jit_mfvsr(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_mfvsrd, II_mfvsrwz, II_mfvsrld>(op);
  int xs = (int)f.s();
  switch (selectors(op).xo()) {
    case 51:  // mfvsrd
      load64(x, R9, hi_off(xs));
      break;
    case 115:  // mfvsrwz
      emit_load_disp32(S(x), R9, word_off(xs, 1), RBX, 0);
      break;
    case 307:  // mfvsrld
      load64(x, R9, lo_off(xs));
      break;
    default:
      return false;
  }
  store64(x, gpr_off((int)f.ra()), R9);
  return true;
}

// The logical words (xxland, xxlandc, xxlor, xxlxor, xxlnor, xxlorc,
// xxlnand, xxleqv): both doublewords.
bool jit_xxlogic(xframe_s* x, const jit_operands& op) {
  uint32_t xo = selectors(op).xo_xx3();
  if (xo < 130 || xo > 186 || (xo - 130) % 8 != 0) return false;
  sink_struct* s = S(x);
  int a = xa(op.word), b = xb(op.word), t = xt(op.word);
  load64(x, RAX, hi_off(a));
  load64(x, RDX, hi_off(b));
  load64(x, RCX, lo_off(a));
  load64(x, R9, lo_off(b));
  if (xo == 138 || xo == 170) {  // the complement of XB
    emit_not(s, RDX, 1);
    emit_not(s, R9, 1);
  }
  for (auto [high, low] : {std::pair{RAX, RDX}, {RCX, R9}}) {
    switch (xo) {
      case 130:  // and
      case 138:  // andc
      case 178:  // nand
        emit_and_reg(s, high, low, 1);
        break;
      case 146:  // or
      case 162:  // nor
      case 170:  // orc
        emit_or_reg(s, high, low, 1);
        break;
      default:  // xor, eqv
        emit_xor_reg(s, high, low, 1);
        break;
    }
    if (xo == 162 || xo == 178 || xo == 186) emit_not(s, high, 1);
  }
  store64(x, hi_off(t), RAX);
  store64(x, lo_off(t), RCX);
  return true;
}

// xxsel: (XA and not XC) or (XB and XC), in `out` for the doubleword at `off`.
void select_dw(xframe_s* x, int out, int b_tmp, int c_tmp, int a, int b, int c, bool hi) {
  sink_struct* s = S(x);
  auto off = [&](int n) { return hi ? hi_off(n) : lo_off(n); };
  load64(x, out, off(a));
  load64(x, b_tmp, off(b));
  load64(x, c_tmp, off(c));
  emit_and_reg(s, b_tmp, c_tmp, 1);
  emit_not(s, c_tmp, 1);
  emit_and_reg(s, out, c_tmp, 1);
  emit_or_reg(s, out, b_tmp, 1);
}

bool jit_xxsel(xframe_s* x, const jit_operands& op) {
  int t = xt(op.word), a = xa(op.word), b = xb(op.word), c = xc(op.word);
  select_dw(x, RAX, RCX, RDX, a, b, c, true);
  select_dw(x, R9, R10, R11, a, b, c, false);
  store64(x, hi_off(t), RAX);
  store64(x, lo_off(t), R9);
  return true;
}

// xxpermdi: doubleword (DM bit 0x2) of XA, then doubleword (DM bit 0x1) of XB.
bool jit_xxpermdi(xframe_s* x, const jit_operands& op) {
  int dm = (int)fields<II_xxpermdi>(op).dm();
  int a = xa(op.word), b = xb(op.word), t = xt(op.word);
  load64(x, RAX, (dm & 2) ? lo_off(a) : hi_off(a));
  load64(x, RCX, (dm & 1) ? lo_off(b) : hi_off(b));
  store64(x, hi_off(t), RAX);
  store64(x, lo_off(t), RCX);
  return true;
}

// xxsldwi: words SHW to SHW + 3 of XA || XB.
bool jit_xxsldwi(xframe_s* x, const jit_operands& op) {
  int shw = (int)fields<II_xxsldwi>(op).shw();
  int a = xa(op.word), b = xb(op.word), t = xt(op.word);
  static const int regs[4] = {RAX, RCX, RDX, R9};
  for (int i = 0; i < 4; i++) {
    int k = shw + i;
    emit_load_disp32(S(x), regs[i], k < 4 ? word_off(a, k) : word_off(b, k - 4), RBX, 0);
  }
  for (int i = 0; i < 4; i++) emit_store_disp32(S(x), word_off(t, i), RBX, regs[i], 0);
  return true;
}

// xxspltw: word UIM of XB in all four words.
bool jit_xxspltw(xframe_s* x, const jit_operands& op) {
  sink_struct* s = S(x);
  int b = xb(op.word), t = xt(op.word);
  emit_load_disp32(s, RAX, word_off(b, (int)fields<II_xxspltw>(op).uim()), RBX, 0);
  emit_mov_reg(s, RCX, RAX, 0);
  emit_shl_imm8(s, RCX, 32, 1);
  emit_or_reg(s, RAX, RCX, 1);
  store64(x, hi_off(t), RAX);
  store64(x, lo_off(t), RAX);
  return true;
}

// xxmrghw: words 0 of XA and XB, then words 1; xxmrglw: words 2, then 3.
bool jit_xxmrgw(xframe_s* x, const jit_operands& op) {
  if (!vec_translatable(x, op)) return false;
  sink_struct* s = S(x);
  int k = strcmp(crack_names[op.crack_id], "xxmrglw") == 0 ? 2 : 0;
  int a = xa(op.word), b = xb(op.word), t = xt(op.word);
  static const int regs[4] = {RAX, RCX, RDX, R9};
  for (int i = 0; i < 4; i++)
    emit_load_disp32(s, regs[i], word_off(i & 1 ? b : a, k + i / 2), RBX, 0);
  for (int i = 0; i < 4; i++) emit_store_disp32(s, word_off(t, i), RBX, regs[i], 0);
  return true;
}

// xxspltib: the immediate byte in all sixteen bytes (the word's bits 11 and
// 12 clear; any other form is the interpreter's).
bool jit_xxspltib(xframe_s* x, const jit_operands& op) {
  if (!Is_Word_Of<II_xxspltib>(op.word) || !vec_translatable(x, op)) return false;
  auto f = fields<II_xxspltib>(op);
  emit_mov_imm64(S(x), RAX, 0x0101010101010101ull * f.uim());
  store64(x, hi_off((int)f.t()), RAX);
  store64(x, lo_off((int)f.t()), RAX);
  return true;
}

// xxextractuw: the word at byte UIM of XB, zero-extended, in doubleword 0 of
// XT, doubleword 1 := 0. xxinsertw: word 1 of XB into XT at byte UIM, the
// rest of XT kept. A UIM past 12 (a word that wraps round or runs past the
// register's end) is the interpreter's. Byte i of a VSR lies at byte 15 - i
// of its cell, so the word at byte UIM is the cell's word at 12 - UIM.
bool jit_xxword_at(xframe_s* x, const jit_operands& op) {
  auto f = fields<II_xxextractuw, II_xxinsertw>(op);
  int uim = (int)f.uim(), b = (int)f.b(), t = (int)f.t();
  if (uim > 12 || !vec_translatable(x, op)) return false;
  sink_struct* s = S(x);
  if (strcmp(crack_names[op.crack_id], "xxinsertw") == 0) {
    emit_load_disp32(s, RAX, word_off(b, 1), RBX, 0);
    emit_store_disp32(s, vsr_off(t, 12 - uim), RBX, RAX, 0);
  } else {
    emit_load_disp32(s, RAX, vsr_off(b, 12 - uim), RBX, 0);  // zero-extended
    store64(x, hi_off(t), RAX);
    emit_xor_reg(s, RAX, RAX, 0);
    store64(x, lo_off(t), RAX);
  }
  return true;
}

GenericMachine* machine(xframe_s* x) { return xframe_machine(x); }
bool emulated(xframe_s* x) { return machine(x) && machine(x)->mach_conf.do_emulate_FP; }

// Scalar and vector arithmetic, multiply-add, maximum and minimum,
// conversion from a signed doubleword and the unordered compare: the exact
// helper of the floating-point words with six-bit registers. The A-form multiply-adds compute
// XT := XA * XB + XT, the M forms XT := XA * XT + XB (the helper's product
// is A * C, its addend B).
enum operand_order : uint8_t { O_AB, O_MUL, O_A_FORM, O_M_FORM, O_B, O_CMP };

struct scalar_form {
  const char* name;
  fp_op op;
  operand_order order;
  bool single, vector;
};

const scalar_form scalar_forms[] = {
    {"xsadddp", FOP_ADD, O_AB},
    {"xssubdp", FOP_SUB, O_AB},
    {"xsmuldp", FOP_MUL, O_MUL},
    {"xsdivdp", FOP_DIV, O_AB},
    {"xsaddsp", FOP_ADD, O_AB, true},
    {"xssubsp", FOP_SUB, O_AB, true},
    {"xsmulsp", FOP_MUL, O_MUL, true},
    {"xsmaddadp", FOP_MADD, O_A_FORM},
    {"xsmaddmdp", FOP_MADD, O_M_FORM},
    {"xsmsubadp", FOP_MSUB, O_A_FORM},
    {"xsmsubmdp", FOP_MSUB, O_M_FORM},
    {"xsnmaddadp", FOP_NMADD, O_A_FORM},
    {"xsnmaddmdp", FOP_NMADD, O_M_FORM},
    {"xsnmsubadp", FOP_NMSUB, O_A_FORM},
    {"xsnmsubmdp", FOP_NMSUB, O_M_FORM},
    {"xsmaddasp", FOP_MADD, O_A_FORM, true},
    {"xsmaddmsp", FOP_MADD, O_M_FORM, true},
    {"xsnmaddasp", FOP_NMADD, O_A_FORM, true},
    {"xsnmaddmsp", FOP_NMADD, O_M_FORM, true},
    {"xsnmsubasp", FOP_NMSUB, O_A_FORM, true},
    {"xsnmsubmsp", FOP_NMSUB, O_M_FORM, true},
    {"xscvsxddp", FOP_CFID, O_B},
    {"xscmpudp", FOP_CMPU, O_CMP},
    {"xsmaxdp", FOP_MAX, O_AB},
    {"xsmindp", FOP_MIN, O_AB},
    // The vector forms, lane by lane.
    {"xvadddp", FOP_ADD, O_AB, false, true},
    {"xvsubdp", FOP_SUB, O_AB, false, true},
    {"xvmuldp", FOP_MUL, O_MUL, false, true},
    {"xvaddsp", FOP_ADD, O_AB, true, true},
    {"xvsubsp", FOP_SUB, O_AB, true, true},
    {"xvmulsp", FOP_MUL, O_MUL, true, true},
    {"xvmaddadp", FOP_MADD, O_A_FORM, false, true},
    {"xvmaddmdp", FOP_MADD, O_M_FORM, false, true},
    {"xvmsubadp", FOP_MSUB, O_A_FORM, false, true},
    {"xvmsubmdp", FOP_MSUB, O_M_FORM, false, true},
    {"xvnmaddadp", FOP_NMADD, O_A_FORM, false, true},
    {"xvnmaddmdp", FOP_NMADD, O_M_FORM, false, true},
    {"xvnmsubadp", FOP_NMSUB, O_A_FORM, false, true},
    {"xvnmsubmdp", FOP_NMSUB, O_M_FORM, false, true},
    {"xvmaddasp", FOP_MADD, O_A_FORM, true, true},
    {"xvmaddmsp", FOP_MADD, O_M_FORM, true, true},
    {"xvmsubasp", FOP_MSUB, O_A_FORM, true, true},
    {"xvmsubmsp", FOP_MSUB, O_M_FORM, true, true},
    {"xvnmaddasp", FOP_NMADD, O_A_FORM, true, true},
    {"xvnmaddmsp", FOP_NMADD, O_M_FORM, true, true},
    {"xvnmsubasp", FOP_NMSUB, O_A_FORM, true, true},
    {"xvnmsubmsp", FOP_NMSUB, O_M_FORM, true, true},
};

const scalar_form* scalar_form_of(uint32_t id) {
  for (const scalar_form& f : scalar_forms)
    if (strcmp(crack_names[id], f.name) == 0) return &f;
  return nullptr;
}

bool jit_vsx_scalar(xframe_s* x, const jit_operands& op) {
  const scalar_form* f = scalar_form_of(op.crack_id);
  // xscmpudp's soft-patch rule is the compare rule, which the helper checks.
  if (!f || emulated(x) || (f->order != O_CMP && !vec_translatable(x, op))) return false;
  ThreadState* T = x->frame->last_thread;
  if (!T || T->processor->options[PO_SUPPORTS_FP_SOFTPATCH]) return false;
  if (f->single && !f->vector && !T->processor->options[PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED])
    return false;
  int t = xt(op.word), a = xa(op.word), b = xb(op.word);
  uint32_t fop = f->op | (f->single ? FOP_SINGLE : 0);
  uint64_t desc;
  switch (f->order) {
    case O_MUL:
      desc = fp_descriptor(fop, t, a, 0, b);
      break;
    case O_A_FORM:
      desc = fp_descriptor(fop, t, a, t, b);
      break;
    case O_M_FORM:
      desc = fp_descriptor(fop, t, a, b, t);
      break;
    case O_B:
      desc = fp_descriptor(fop, t, 0, b, 0);
      break;
    case O_CMP:
      desc = fp_descriptor(fop, (int)OperandsOf<II_xscmpudp>{op.word}.bf(), a, b, 0);
      break;
    default:
      desc = fp_descriptor(fop, t, a, b, 0);
      break;
  }
  jit_fp_exact(x, op, desc | FOP_VSX | (f->vector ? FOP_VECTOR : 0));
  return true;
}

// --- vector conversions ---------------------------------------------------------------------
//
// The vector conversions between integers, singles and doubles: computed on
// the host in the guest's rounding mode by turbo_vsx_convert where every
// lane is one the host converts as the interpreter does (integers; zero or
// normal floating-point values whose result is zero or normal), else the
// interpreter's routine. Of the FPSCR these words keep only XX (with FX),
// and the invalid-operation, overflow and underflow bits that the lanes
// left to the interpreter raise; VX and FEX are recomputed as for every
// vector-scalar word.

enum vsx_convert : uint8_t {
  CV_SW_DP,  // signed words 0 and 2 to doubles
  CV_UW_DP,
  CV_SD_DP,  // signed doublewords to doubles
  CV_UD_DP,
  CV_SW_SP,  // signed words to singles
  CV_UW_SP,
  CV_SP_DP,  // singles in words 0 and 2 to doubles
  CV_DP_SP,  // doubles to singles, each in both words of its doubleword
};

struct convert_form {
  const char* name;
  vsx_convert kind;
};

constexpr convert_form convert_forms[] = {
    {"xvcvsxwdp", CV_SW_DP}, {"xvcvuxwdp", CV_UW_DP}, {"xvcvsxddp", CV_SD_DP},
    {"xvcvuxddp", CV_UD_DP}, {"xvcvsxwsp", CV_SW_SP}, {"xvcvuxwsp", CV_UW_SP},
    {"xvcvspdp", CV_SP_DP},  {"xvcvdpsp", CV_DP_SP},
};

// One lane on the host, under the MXCSR image loaded before: the integer
// (zero- or sign-extended to 64 bits) or the floating-point bits in, the
// result's bits out (a single's in the low word).
uint64_t int_to_double(int64_t v) {
  double r;
  asm volatile("cvtsi2sdq %1, %0" : "=x"(r) : "r"(v));
  uint64_t u;
  memcpy(&u, &r, 8);
  return u;
}
uint32_t int_to_single(int64_t v) {
  float r;
  asm volatile("cvtsi2ssq %1, %0" : "=x"(r) : "r"(v));
  uint32_t u;
  memcpy(&u, &r, 4);
  return u;
}
uint32_t double_to_single(uint64_t d) {
  double v;
  memcpy(&v, &d, 8);
  float r;
  asm volatile("cvtsd2ss %1, %0" : "=x"(r) : "x"(v));
  uint32_t u;
  memcpy(&u, &r, 4);
  return u;
}

// Zero or normal: the values every lane step here takes.
bool ordinary_double(uint64_t d) {
  uint32_t e = (uint32_t)(d >> 52) & 0x7ff;
  return e != 0x7ff && (e != 0 || (d << 1) == 0);
}
bool ordinary_single(uint32_t w) {
  uint32_t e = (w >> 23) & 0xff;
  return e != 0xff && (e != 0 || (w << 1) == 0);
}

}  // namespace

// The conversion of descriptor `desc` (kind | XT << 8 | XB << 24): 0 when
// done, 1 when the interpreter must run the word (nothing changed).
extern "C" uint64_t turbo_vsx_convert(ThreadState* T, uint64_t desc, uint64_t, uint64_t) {
  turbo_update_FPSCR(T);
  uint64_t fpscr = T->_FPSCR.value;
  if (fpscr & (FPS_ENABLES | FPS_NI)) return 1;
  const vsx_convert kind = (vsx_convert)(desc & 0xff);
  const int xt = (int)(desc >> 8) & 63, xb = (int)(desc >> 24) & 63;
  // ISA doubleword 0 is the cell's upper half; word 2k is doubleword k's high word.
  const uint64_t b[2] = {T->xx_vsxr[xb].value.q_uval64[1], T->xx_vsxr[xb].value.q_uval64[0]};
  for (uint64_t dw : b) {
    if (kind == CV_SP_DP && !ordinary_single((uint32_t)(dw >> 32))) return 1;
    if (kind == CV_DP_SP && !ordinary_double(dw)) return 1;
  }
  const uint32_t saved = get_csr();
  set_csr(T->turbo.mxcsr_values[fpscr & 3]);
  uint64_t r[2];
  for (int k = 0; k < 2; k++) {
    const uint64_t dw = b[k];
    const uint32_t hi = (uint32_t)(dw >> 32), lo = (uint32_t)dw;
    switch (kind) {
      case CV_SW_DP:
        r[k] = int_to_double((int32_t)hi);
        break;
      case CV_UW_DP:
        r[k] = int_to_double(hi);
        break;
      case CV_SD_DP:
        r[k] = int_to_double((int64_t)dw);
        break;
      case CV_UD_DP:
        // At or above 2^63 the host has no conversion: the interpreter's.
        r[k] = (int64_t)dw < 0 ? 0 : int_to_double((int64_t)dw);
        break;
      case CV_SW_SP:
        r[k] = (uint64_t)int_to_single((int32_t)hi) << 32 | int_to_single((int32_t)lo);
        break;
      case CV_UW_SP:
        r[k] = (uint64_t)int_to_single(hi) << 32 | int_to_single(lo);
        break;
      case CV_SP_DP: {
        // Exact: the single's fields widened.
        uint64_t sign = (uint64_t)(hi >> 31) << 63;
        uint32_t e = (hi >> 23) & 0xff;
        r[k] = e == 0 ? sign
                      : sign | (uint64_t)(e - 127 + 1023) << 52 | (uint64_t)(hi & 0x7fffff) << 29;
        break;
      }
      case CV_DP_SP: {
        uint32_t w = double_to_single(dw);
        r[k] = (uint64_t)w << 32 | w;
        break;
      }
    }
  }
  const uint32_t flags = get_csr();
  set_csr(saved);
  if (kind == CV_UD_DP && ((int64_t)b[0] < 0 || (int64_t)b[1] < 0)) return 1;
  if (flags & (CSR_INVALID | CSR_DENORMAL | CSR_OVERFLOW | CSR_UNDERFLOW)) return 1;
  // A single result that is not zero or normal (tininess is the interpreter's).
  if (kind == CV_DP_SP)
    for (uint64_t v : r)
      if (((uint32_t)v & 0x7fffffffu) != 0 && ((v >> 23) & 0xff) <= 1) return 1;
  T->xx_vsxr[xt].value.q_uval64[1] = r[0];
  T->xx_vsxr[xt].value.q_uval64[0] = r[1];
  if (flags & CSR_INEXACT) {
    if (!(fpscr & FPS_XX) || fpi::po_thread(T, PO_FP_EXCEPTIONS_FORCE_FX)) fpscr |= FPS_FX;
    fpscr |= FPS_XX;
  }
  T->_FPSCR.value = fpscr_with_vx(fpscr);
  return 0;
}

namespace {

bool jit_vsx_convert(xframe_s* x, const jit_operands& op) {
  const convert_form* f = nullptr;
  for (const convert_form& c : convert_forms)
    if (strcmp(crack_names[op.crack_id], c.name) == 0) f = &c;
  if (!f || emulated(x) || !vec_translatable(x, op)) return false;
  uint64_t desc = fp_descriptor(f->kind, xt(op.word), 0, xb(op.word), 0);
  jit_exact_call(x, op, desc, (const void*)&turbo_vsx_convert);
  return true;
}

// xsabsdp, xsnegdp (doubleword 1 := 0), xvabsdp, xvcpsgndp (both
// doublewords): sign bits in general registers, no FPSCR.
bool jit_vsx_sign(xframe_s* x, const jit_operands& op) {
  if (!vec_translatable(x, op)) return false;
  sink_struct* s = S(x);
  const char* name = crack_names[op.crack_id];
  int t = xt(op.word), a = xa(op.word), b = xb(op.word);
  bool vector = name[1] == 'v', copy = strcmp(name, "xvcpsgndp") == 0;
  bool neg = strcmp(name, "xsnegdp") == 0;
  emit_mov_imm64(s, R10, neg || copy ? 0x8000000000000000ull : 0x7fffffffffffffffull);
  // RAX, RCX: the doublewords of the result, both read before either is written.
  for (int dw = 0; dw < (vector ? 2 : 1); dw++) {
    int r = dw ? RCX : RAX;
    load64(x, r, dw ? lo_off(b) : hi_off(b));
    if (copy) {
      load64(x, R11, dw ? lo_off(a) : hi_off(a));
      emit_and_reg(s, R11, R10, 1);
      emit_mov_reg(s, RDX, R10, 1);
      emit_not(s, RDX, 1);
      emit_and_reg(s, r, RDX, 1);
      emit_or_reg(s, r, R11, 1);
    } else if (neg) {
      emit_xor_reg(s, r, R10, 1);
    } else {
      emit_and_reg(s, r, R10, 1);
    }
  }
  if (!vector) emit_xor_reg(s, RCX, RCX, 1);
  store64(x, hi_off(t), RAX);
  store64(x, lo_off(t), RCX);
  return true;
}

// --- loads and stores ---------------------------------------------------------------------

// How a 16-byte access lays the register's doublewords in memory under the
// little-endian rule (PO_LE_REVERSE_REG, a little-endian data access): the
// whole 16-byte image reversed, or each doubleword or word reversed in
// place. Big-endian accesses keep ISA byte i at address + i in every form.
enum le_image : uint8_t { LE_WHOLE, LE_DOUBLEWORDS, LE_WORDS };

// How a form finds its address and register.
enum vsx_address : uint8_t {
  A_INDEXED,  // X form: EA = (RA|0) + RB, XT or XS with TX or SX at bit 0
  A_DQ,       // EA = (RA|0) + DQ x 16, T or S with TX or SX at bit 3
  A_DS,       // EA = (RA|0) + DS x 4, VR T or S (VSR 32 + T)
};

struct vsx_mem_form {
  const char* name;
  int size;  // bytes accessed
  bool store;
  vsx_address address;
  le_image le;
  bool splat = false;       // an 8-byte load into both doublewords, else doubleword 1 := 0
  bool byte_order = false;  // ISA byte i at EA + i in either byte order
};

constexpr vsx_mem_form vsx_mem_forms[] = {
    {"lxv", 16, false, A_DQ, LE_WHOLE},
    {"stxv", 16, true, A_DQ, LE_WHOLE},
    {"lxvx", 16, false, A_INDEXED, LE_WHOLE},
    {"stxvx", 16, true, A_INDEXED, LE_WHOLE},
    {"lxvd2x", 16, false, A_INDEXED, LE_DOUBLEWORDS},
    {"stxvd2x", 16, true, A_INDEXED, LE_DOUBLEWORDS},
    {"lxvw4x", 16, false, A_INDEXED, LE_WORDS},
    {"stxvw4x", 16, true, A_INDEXED, LE_WORDS},
    {"lxvb16x", 16, false, A_INDEXED, LE_WHOLE, false, true},
    {"stxvb16x", 16, true, A_INDEXED, LE_WHOLE, false, true},
    {"lxsdx", 8, false, A_INDEXED, LE_DOUBLEWORDS},
    {"stxsdx", 8, true, A_INDEXED, LE_DOUBLEWORDS},
    {"lxsd", 8, false, A_DS, LE_DOUBLEWORDS},
    {"stxsd", 8, true, A_DS, LE_DOUBLEWORDS},
    {"stxsiwx", 4, true, A_INDEXED, LE_WORDS},  // the low word of doubleword 0
    {"lxvdsx", 8, false, A_INDEXED, LE_DOUBLEWORDS, true},
};

const vsx_mem_form* vsx_mem_of(uint32_t id) {
  for (const vsx_mem_form& f : vsx_mem_forms)
    if (strcmp(crack_names[id], f.name) == 0) return &f;
  return nullptr;
}

// Between the register's doublewords in r0 (doubleword 0) and r1 and the
// memory doublewords at +0 and +8 as the host reads them, in either
// direction (each step is its own inverse): a big-endian image swaps the
// bytes of each; the little-endian images exchange the two, keep them, or
// exchange the words within each. Returns whether r0 and r1 changed roles.
bool convert_image(sink_struct* s, int r0, int r1, bool le, le_image image) {
  if (!le) {
    emit_bswap(s, r0, 1);
    emit_bswap(s, r1, 1);
    return false;
  }
  if (image == LE_WORDS) {
    emit_rol_imm8(s, r0, 32, 1);
    emit_rol_imm8(s, r1, 32, 1);
  }
  return image == LE_WHOLE;
}

// The quadword, doubleword and splat loads and stores straight between
// memory and the register's cell, through the thread's translation routine
// (an access that crosses a page leaves for the interpreter). A processor
// whose little-endian accesses keep the big-endian register image, and
// MSR[SLE], which turns the data byte order, leave them to the interpreter.
// The byte-ordered forms (lxvb16x, stxvb16x) lay the big-endian image in
// either byte order.
bool jit_vsx_memory(xframe_s* x, const jit_operands& op) {
  const vsx_mem_form* f = vsx_mem_of(op.crack_id);
  if (!f || !vec_translatable(x, op)) return false;
  ThreadState* T = x->frame->last_thread;
  bool le = xframe_modeLE(x) && !f->byte_order;
  if (le && (!T || !T->processor->options[PO_LE_REVERSE_REG])) return false;
  sink_struct* s = S(x);
  emit_mov_imm64(s, RAX, MSR_SLE);
  emit_and_thread(s, RAX, TS_OFF(_MSR) + (int32_t)offsetof(Reg64, value), 1);
  emit_jcc_abs(s, CC_NE, xstubs.exit_vsx);
  int t = xt(op.word);
  if (f->address == A_DQ) {
    auto dq = fields<II_lxv, II_stxv>(op);
    jit_displacement_address(x, dq.ra(), dq.dq() * 16);
    t = (int)dq.vrt();
  } else if (f->address == A_DS) {
    auto ds = fields<II_lxsd>(op);
    jit_displacement_address(x, ds.ra(), ds.ds() * 4);
    t = 32 + (int)ds.frt();
  } else {
    jit_effective_address(x, op, true);
  }
  if (f->size == 4) {
    // stxsiwx: the low word of doubleword 0.
    jit_xlate_write(x, 3);
    emit_load_disp32(s, R11, hi_off(t), RBX, 0);
    jit_put_umem32(x, R11, R10);
    jit_xlate_written(x);
    return true;
  }
  if (f->size == 8) {
    if (f->store) {
      jit_xlate_write(x, 7);
      load64(x, R11, hi_off(t));
      jit_put_umem64(x, R11, R10);
      jit_xlate_written(x);
    } else {
      jit_xlate_read(x, 7);
      jit_get_umem64(x, R11, R10);
      store64(x, hi_off(t), R11);
      if (!f->splat) emit_xor_reg(s, R11, R11, 1);
      store64(x, lo_off(t), R11);
    }
    return true;
  }
  if (f->store) {
    jit_xlate_write(x, 15);
    load64(x, R11, hi_off(t));
    load64(x, RAX, lo_off(t));
    bool exchanged = convert_image(s, R11, RAX, le, f->le);
    emit_store_ind(s, R10, exchanged ? RAX : R11, 1);
    emit_store_disp32(s, 8, R10, exchanged ? R11 : RAX, 1);
    jit_xlate_written(x);
  } else {
    jit_xlate_read(x, 15);
    emit_load_ind(s, R11, R10, 1);
    emit_load_disp32(s, RAX, 8, R10, 1);
    bool exchanged = convert_image(s, R11, RAX, le, f->le);
    store64(x, hi_off(t), exchanged ? RAX : R11);
    store64(x, lo_off(t), exchanged ? R11 : RAX);
  }
  return true;
}

}  // namespace

void jit_support_halt(xframe_s* x) {
  sink_struct* s = S(x);
  emit_mov_imm32(s, RAX, 126, 1);
  emit_store_disp32(s, TOFF(bogus), RBX, RAX, 1);
  emit_jmp_abs(s, xstubs.exit_bogus);
}

void jit_register_vsx_translators(void) {
  for (const scalar_form& f : scalar_forms) jit_register_named(f.name, jit_vsx_scalar);
  jit_register_named("xsabsdp xsnegdp xvabsdp xvcpsgndp", jit_vsx_sign);
  for (const convert_form& f : convert_forms) jit_register_named(f.name, jit_vsx_convert);
  jit_register_named("mtvsrd mtvsrwa mtvsrwz", jit_mtvsrd);
  jit_register_named("mtvsrdd mtvsrws", jit_mtvsr_pair);
  jit_register_named("mfvsrd mfvsrwz mfvsrld", jit_mfvsr);
  jit_register_named("xxland xxlandc xxlor xxlxor xxlnor xxlorc xxlnand xxleqv", jit_xxlogic);
  jit_register_named("xxsel", jit_xxsel);
  jit_register_named("xxpermdi", jit_xxpermdi);
  jit_register_named("xxsldwi", jit_xxsldwi);
  jit_register_named("xxspltw", jit_xxspltw);
  jit_register_named("xxextractuw xxinsertw", jit_xxword_at);
  jit_register_named("xxmrghw xxmrglw", jit_xxmrgw);
  jit_register_named("xxspltib", jit_xxspltib);
  for (const vsx_mem_form& f : vsx_mem_forms) jit_register_named(f.name, jit_vsx_memory);
}

// VMX translators: the quadword and element loads and stores and the
// permute-control generators, and the integer, logical, compare, merge,
// splat, shift and permute words, in host SSE2 (SSSE3 for vperm), and the
// floating-point words through an exact helper. Every one computes the
// architected result exactly: the saturating forms set VSCR[SAT] exactly
// when an element was clamped (the clamped and the modulo results differ),
// and the record-form compares set CR field 6. The result is built in XMM
// registers (or, for the element shifts, word by word after both sources'
// word was read) and stored once, so a target that is also a source gets the
// right result.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "exec/exec.h"
#include "exec/instr_table.h"
#include "foundation/processor_options.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "registers/msr_bits.h"
#include "turbo/fp_exact.h"
#include "turbo/xlate_vec.h"

using namespace vec;

namespace {

// VRT, VRA and VRB where the VX and VC forms have them, VRC where the VA form
// has it.
int vrt(const jit_operands& op) { return (int)fields<II_vaddubm>(op).vt(); }
int vra(const jit_operands& op) { return (int)fields<II_vaddubm>(op).va(); }
int vrb(const jit_operands& op) { return (int)fields<II_vaddubm>(op).vb(); }
int vrc(const jit_operands& op) { return (int)fields<II_vperm>(op).vc(); }

ProcessorState* processor_of(xframe_s* x) {
  ThreadState* T = x->frame ? x->frame->last_thread : nullptr;
  return T ? T->processor : nullptr;
}

}  // namespace

// Whether a vector word can run translated on the thread's processor. With
// the floating-point soft-patch model every register write updates the
// invalid map: such processors keep every vector word in the interpreter.
// Without it the input checks that only consult that map never fire, so a
// word whose soft-patch check is one of them runs translated too (the
// vector-scalar stores' rule ends in the same map check).
bool vec_translatable(xframe_s* x, const jit_operands& op) {
  ThreadState* T = x->frame ? x->frame->last_thread : nullptr;
  ProcessorState* P = T ? T->processor : nullptr;
  if (!P || P->options[PO_SUPPORTS_FP_SOFTPATCH]) return false;
  const InstrInfo* ii = Processor_Decode_Instruction(P, op.word);
  if (!ii) return false;
  static int (*const map_only[])(IOPDesc*) = {spatchin_drossel__VRA_VRB,
                                              spatchin_drossel__VRA_VRB_VRC,
                                              spatchin_drossel__VRA,
                                              spatchin_drossel__VRB,
                                              spatchin__VRA_VRB,
                                              spatchin__VRA_VRB_VRC,
                                              spatchin__VRA,
                                              spatchin__VRB,
                                              spatchin_drossel__VST,
                                              spatchin__VST,
                                              spatchin__VSA_VSB,
                                              spatchin__VSB,
                                              spatchin__VSA_VSB_VSC,
                                              spatchin__VSA_VSB_VST,
                                              spatchin_drossel__VSB,
                                              spatchin__XS,
                                              spatchin__XS_Word,
                                              spatchin__XS_Q};
  if (!ii->spatch_in_routine) return true;
  for (auto f : map_only)
    if (ii->spatch_in_routine == f) return true;
  return false;
}

namespace {

bool vmx_translatable(xframe_s* x, const jit_operands& op) { return vec_translatable(x, op); }

// All ones in xmm.
void all_ones(sink_struct* s, int xmm) { p66(s, PCMPEQD, xmm, xmm); }

// xmm := the 64-bit pattern in both doublewords (R9 is used).
void broadcast64(sink_struct* s, int xmm, uint64_t pattern) {
  emit_mov_imm64(s, R9, pattern);
  emit_movq_to_xmm(s, xmm, R9, 1);
  p66(s, PUNPCKLQDQ, xmm, xmm);
}

// --- loads and stores -------------------------------------------------------------------------

// Whether the 16 bytes of a vector are reversed between memory and register
// in little-endian mode (MSR[SLE] leaves translated code).
bool le_reverse(xframe_s* x) {
  ProcessorState* P = processor_of(x);
  if (!xframe_modeLE(x) || !P->options[PO_LE_REVERSE_VMX]) return false;
  return P->options[PO_LE_REVERSE_REG] || PROCESSOR_CHIP_VERSION(P) > 0x2FFu;
}

void exit_if_split_le(xframe_s* x) {
  sink_struct* s = S(x);
  emit_mov_imm64(s, RAX, MSR_SLE);
  emit_and_thread(s, RAX, TS_OFF(_MSR) + (int32_t)offsetof(Reg64, value), 1);
  emit_jcc_abs(s, CC_NE, xstubs.exit_vmx);
}

// R9 := (RA|0) + RB, cut to 32 bits in 32-bit mode.
void index_address(xframe_s* x, const jit_operands& op) { jit_effective_address(x, op, true); }

// lvx, lvxl, stvx, stvxl: the aligned quadword. Memory holds ISA byte i at
// address + i; the cell holds it at byte 15 - i, so each doubleword is
// byte-reversed and the two exchanged, unless the little-endian rule keeps
// the memory image as it is.
bool jit_vmx_quadword(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  const char* name = crack_names[op.crack_id];
  bool store = name[0] == 's';
  sink_struct* s = S(x);
  exit_if_split_le(x);
  index_address(x, op);
  emit_and_imm32(s, R9, -16, 1);
  bool keep = le_reverse(x);
  int t = vrt(op);
  // Memory doubleword at +0 and +8 against cell doubleword: kept image,
  // +0 is the low one; else +0 is the high one, byte-reversed.
  int32_t at0 = keep ? vr_off(t, 0) : vr_off(t, 8);
  int32_t at8 = keep ? vr_off(t, 8) : vr_off(t, 0);
  if (store) {
    jit_xlate_write(x, 15);
    emit_load_disp32(s, R11, at0, RBX, 1);
    emit_load_disp32(s, RAX, at8, RBX, 1);
    if (!keep) {
      emit_bswap(s, R11, 1);
      emit_bswap(s, RAX, 1);
    }
    emit_store_ind(s, R10, R11, 1);
    emit_store_disp32(s, 8, R10, RAX, 1);
    jit_xlate_written(x);
  } else {
    jit_xlate_read(x, 15);
    emit_load_ind(s, R11, R10, 1);
    emit_load_disp32(s, RAX, 8, R10, 1);
    if (!keep) {
      emit_bswap(s, R11, 1);
      emit_bswap(s, RAX, 1);
    }
    emit_store_disp32(s, at0, RBX, R11, 1);
    emit_store_disp32(s, at8, RBX, RAX, 1);
  }
  return true;
}

// lvebx, lvehx, lvewx on a processor whose element loads fill the rest of the
// register from memory: the aligned quadword, as lvx loads it. Elsewhere
// the interpreter keeps them.
bool jit_vmx_element_load(xframe_s* x, const jit_operands& op) {
  ProcessorState* P = processor_of(x);
  if (!P || !P->options[PO_LOAD_Tc_UNDEFINED_BITS_FROM_MEMORY]) return false;
  return jit_vmx_quadword(x, op);
}

// stvebx, stvehx, stvewx: the element of VRS at the
// address's offset in its quadword, the address aligned to the element. The
// cell holds ISA byte i at byte 15 - i, so the element is the little-endian
// integer at cell byte 16 - n - offset; under the little-endian rule the
// register is reversed first, making it the byte-reversed integer at cell
// byte offset.
bool jit_vmx_element_store(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  const char* name = crack_names[op.crack_id];
  int n = name[4] == 'b' ? 1 : name[4] == 'h' ? 2 : 4;
  sink_struct* s = S(x);
  exit_if_split_le(x);
  index_address(x, op);
  emit_and_imm32(s, R9, -n, 1);
  bool keep = le_reverse(x);
  jit_xlate_write(x, n - 1);
  emit_mov_reg(s, RAX, R9, 1);
  emit_and_imm32(s, RAX, 15, 1);
  if (!keep) {
    emit_neg(s, RAX, 1);
    emit_add_imm32(s, RAX, 16 - n, 1);
  }
  emit_add_imm32(s, RAX, vr_off(vrt(op)), 1);
  // Four bytes from the element on (within the thread's state), then cut.
  emit_load_sib(s, R11, 0, RAX, RBX, 0);
  if (keep && n > 1) {
    emit_bswap(s, R11, 0);
    if (n == 2) emit_shr_imm8(s, R11, 16, 0);
  }
  // Memory takes the element's bytes in ISA order in either byte order.
  bool le = xframe_modeLE(x);
  if (n == 1) {
    emit_and_imm32(s, R11, 0xff, 0);
    jit_put_umem8(x, R11, R10);
  } else if (n == 2) {
    emit_and_imm32(s, R11, 0xffff, 0);
    (le ? jit_put_umem16_bswap : jit_put_umem16)(x, R11, R10);
  } else {
    (le ? jit_put_umem32_bswap : jit_put_umem32)(x, R11, R10);
  }
  jit_xlate_written(x);
  return true;
}

// The ISA byte numbers 0 to 15 as lanes (lane 15 - i holds i).
constexpr uint64_t BYTE_INDEX_LO = 0x08090a0b0c0d0e0full, BYTE_INDEX_HI = 0x0001020304050607ull;

// lvsl: byte i := sh + i; lvsr: byte i := 16 - sh + i; sh = EA mod 16.
bool jit_lvs(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  bool right = strcmp(crack_names[op.crack_id], "lvsr") == 0;
  sink_struct* s = S(x);
  index_address(x, op);
  emit_and_imm32(s, R9, 15, 1);
  if (right) {
    emit_mov_imm32(s, RAX, 16, 1);
    emit_sub_reg(s, RAX, R9, 1);
    emit_mov_reg(s, R9, RAX, 1);
  }
  emit_mov_imm64(s, RAX, 0x0101010101010101ull);
  emit_imul_reg(s, R9, RAX, 1);
  int v = xmm_reserve(), k = xmm_reserve(), h = xmm_reserve();
  emit_movq_to_xmm(s, v, R9, 1);
  p66(s, PUNPCKLQDQ, v, v);
  emit_mov_imm64(s, R9, BYTE_INDEX_LO);
  emit_movq_to_xmm(s, k, R9, 1);
  emit_mov_imm64(s, R9, BYTE_INDEX_HI);
  emit_movq_to_xmm(s, h, R9, 1);
  p66(s, PUNPCKLQDQ, k, h);
  p66(s, PADDB, v, k);
  to_VR(x, vrt(op), v);
  return true;
}

// --- lane-wise operations ---------------------------------------------------------------------

enum lane_kind : uint8_t {
  L_PLAIN,    // a op= b
  L_ANDC,     // a and not b
  L_NOT,      // not (a op b)
  L_SAT,      // saturating: a op= b; SAT when the modulo form (`alt`) differs
  L_BIASMAX,  // max/min through the other signedness: op(a ^ k, b ^ k) ^ k
  L_BIASCMP,  // unsigned compare through the signed one: op(a ^ k, b ^ k)
  L_MAXW,     // signed (alt 0) or unsigned (alt 1) word maximum, by compare and select
  L_MINW,
  L_MERGE,  // b := unpack(b, a)
  L_PACK,   // b := the low halves of b's and a's elements (`op` the signed pack)
  L_NE,     // not (a == b) by the equality compare `op`
  L_NEZ,    // the same, or a's element zero (b's is then zero or unequal)
};

struct lane_form {
  const char* name;
  lane_kind kind;
  uint8_t op;
  uint8_t alt;
  uint64_t bias;  // per-element sign pattern of the biased forms
};

constexpr uint64_t SIGN8 = 0x8080808080808080ull, SIGN16 = 0x8000800080008000ull,
                   SIGN32 = 0x8000000080000000ull;

const lane_form lane_forms[] = {
    {"vaddubm", L_PLAIN, PADDB},
    {"vadduhm", L_PLAIN, PADDW},
    {"vadduwm", L_PLAIN, PADDD},
    {"vsububm", L_PLAIN, PSUBB},
    {"vsubuhm", L_PLAIN, PSUBW},
    {"vsubuwm", L_PLAIN, PSUBD},
    {"vaddudm", L_PLAIN, PADDQ},
    {"vsubudm", L_PLAIN, PSUBQ},
    {"vand", L_PLAIN, PAND},
    {"vor", L_PLAIN, POR},
    {"vxor", L_PLAIN, PXOR},
    {"vandc", L_ANDC, PANDN},
    {"vnor", L_NOT, POR},
    {"vnand", L_NOT, PAND},
    {"veqv", L_NOT, PXOR},
    {"vavgub", L_PLAIN, PAVGB},
    {"vavguh", L_PLAIN, PAVGW},
    {"vmaxub", L_PLAIN, PMAXUB},
    {"vminub", L_PLAIN, PMINUB},
    {"vmaxsh", L_PLAIN, PMAXSW},
    {"vminsh", L_PLAIN, PMINSW},
    {"vmaxsb", L_BIASMAX, PMAXUB, 0, SIGN8},
    {"vminsb", L_BIASMAX, PMINUB, 0, SIGN8},
    {"vmaxuh", L_BIASMAX, PMAXSW, 0, SIGN16},
    {"vminuh", L_BIASMAX, PMINSW, 0, SIGN16},
    {"vmaxsw", L_MAXW, PCMPGTD, 0, 0},
    {"vminsw", L_MINW, PCMPGTD, 0, 0},
    {"vmaxuw", L_MAXW, PCMPGTD, 0, SIGN32},
    {"vminuw", L_MINW, PCMPGTD, 0, SIGN32},
    {"vaddubs", L_SAT, PADDUSB, PADDB},
    {"vadduhs", L_SAT, PADDUSW, PADDW},
    {"vaddsbs", L_SAT, PADDSB, PADDB},
    {"vaddshs", L_SAT, PADDSW, PADDW},
    {"vsububs", L_SAT, PSUBUSB, PSUBB},
    {"vsubuhs", L_SAT, PSUBUSW, PSUBW},
    {"vsubsbs", L_SAT, PSUBSB, PSUBB},
    {"vsubshs", L_SAT, PSUBSW, PSUBW},
    {"vcmpequb", L_PLAIN, PCMPEQB},
    {"vcmpequh", L_PLAIN, PCMPEQW},
    {"vcmpequw", L_PLAIN, PCMPEQD},
    {"vcmpgtsb", L_PLAIN, PCMPGTB},
    {"vcmpgtsh", L_PLAIN, PCMPGTW},
    {"vcmpgtsw", L_PLAIN, PCMPGTD},
    {"vcmpgtub", L_BIASCMP, PCMPGTB, 0, SIGN8},
    {"vcmpgtuh", L_BIASCMP, PCMPGTW, 0, SIGN16},
    {"vcmpgtuw", L_BIASCMP, PCMPGTD, 0, SIGN32},
    {"vmrghb", L_MERGE, PUNPCKHBW},
    {"vmrghh", L_MERGE, PUNPCKHWD},
    {"vmrghw", L_MERGE, PUNPCKHDQ},
    {"vmrglb", L_MERGE, PUNPCKLBW},
    {"vmrglh", L_MERGE, PUNPCKLWD},
    {"vmrglw", L_MERGE, PUNPCKLDQ},
    {"vpkuhum", L_PACK, PACKSSWB, SHIFT_W},
    {"vpkuwum", L_PACK, PACKSSDW, SHIFT_D},
    {"vcmpneb", L_NE, PCMPEQB},
    {"vcmpneh", L_NE, PCMPEQW},
    {"vcmpnew", L_NE, PCMPEQD},
    {"vcmpnezb", L_NEZ, PCMPEQB},
    {"vcmpnezh", L_NEZ, PCMPEQW},
    {"vcmpnezw", L_NEZ, PCMPEQD},
};

// The form of a crack id, the record-form compares ("vcmpequw.") included.
const lane_form* lane_form_of(uint32_t id, bool* record) {
  const char* name = crack_names[id];
  size_t n = strlen(name);
  *record = n > 0 && name[n - 1] == '.';
  if (*record) n--;
  for (const lane_form& f : lane_forms)
    if (strlen(f.name) == n && strncmp(f.name, name, n) == 0) return &f;
  return nullptr;
}

// CR field 6 of a record-form compare from the all-true / all-false mask of
// the result in xmm: LT := every element true, EQ := every element false.
void set_cr6(xframe_s* x, int xmm) {
  sink_struct* s = S(x);
  sse_rr(s, 0x66, PMOVMSKB, RAX, xmm);
  emit_cmp_imm32(s, RAX, 0xffff, 0);
  emit_setcc_disp32(s, CC_E, crbit_off(24), RBX);
  emit_store_imm8_disp32(s, crbit_off(25), RBX, 0);
  emit_test_reg(s, RAX, RAX, 0);
  emit_setcc_disp32(s, CC_E, crbit_off(26), RBX);
  emit_store_imm8_disp32(s, crbit_off(27), RBX, 0);
}

bool jit_vmx_lanes(xframe_s* x, const jit_operands& op) {
  bool record;
  const lane_form* f = lane_form_of(op.crack_id, &record);
  if (!f || !vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  int a = from_VR(x, vra(op)), b = from_VR(x, vrb(op));
  int result = a;
  switch (f->kind) {
    case L_PLAIN:
      p66(s, f->op, a, b);
      break;
    case L_ANDC:  // b := not b and a
      p66(s, PANDN, b, a);
      result = b;
      break;
    case L_NOT: {
      int ones = xmm_reserve();
      p66(s, f->op, a, b);
      all_ones(s, ones);
      p66(s, PXOR, a, ones);
      break;
    }
    case L_SAT: {
      int modulo = xmm_reserve();
      movdqa(s, modulo, a);
      p66(s, f->op, a, b);
      p66(s, f->alt, modulo, b);
      p66(s, PCMPEQB, modulo, a);
      sse_rr(s, 0x66, PMOVMSKB, RAX, modulo);
      emit_xor_reg(s, R11, R11, 0);
      emit_cmp_imm32(s, RAX, 0xffff, 0);
      emit_setcc_reg8(s, CC_NE, R11);
      to_VR(x, vrt(op), a);
      jit_set_VSCR_bits(x, RAX, R11);
      return true;
    }
    case L_BIASMAX:
    case L_BIASCMP: {
      int k = xmm_reserve();
      broadcast64(s, k, f->bias);
      p66(s, PXOR, a, k);
      p66(s, PXOR, b, k);
      p66(s, f->op, a, b);
      if (f->kind == L_BIASMAX) p66(s, PXOR, a, k);
      break;
    }
    case L_MAXW:
    case L_MINW: {
      // m := P > Q with (P, Q) = (a, b) for the maximum, (b, a) for the
      // minimum, compared biased when unsigned; result := (a and m) or
      // (b and not m).
      int m = xmm_reserve();
      bool max = f->kind == L_MAXW;
      int p = max ? a : b, q = max ? b : a;
      if (f->bias) {
        int t = xmm_reserve();
        broadcast64(s, m, f->bias);
        movdqa(s, t, q);
        p66(s, PXOR, t, m);
        p66(s, PXOR, m, p);
        p66(s, PCMPGTD, m, t);
      } else {
        movdqa(s, m, p);
        p66(s, PCMPGTD, m, q);
      }
      p66(s, PAND, a, m);
      p66(s, PANDN, m, b);
      p66(s, POR, a, m);
      break;
    }
    case L_MERGE:
      p66(s, f->op, b, a);
      result = b;
      break;
    case L_NE:
    case L_NEZ: {
      int ones = xmm_reserve();
      if (f->kind == L_NEZ) {
        // ones := a's zero elements, before a is compared.
        p66(s, PXOR, ones, ones);
        p66(s, f->op, ones, a);
      }
      p66(s, f->op, a, b);
      if (f->kind == L_NEZ) {
        // a := not (a == b) or zero: the equal and nonzero elements cleared.
        p66(s, PANDN, ones, a);
        all_ones(s, a);
        p66(s, PXOR, a, ones);
      } else {
        all_ones(s, ones);
        p66(s, PXOR, a, ones);
      }
      break;
    }
    case L_PACK: {
      // Each element's low half sign-extended in place, which the signed
      // saturating pack keeps as it is: the modulo pack. VRB's elements go
      // to the low half of the cell (the ISA's elements 8 to 15 of bytes, 4
      // to 7 of halfwords), VRA's to the high half.
      uint8_t half = f->alt == SHIFT_W ? 8 : 16;
      for (int v : {a, b}) {
        p66_imm(s, f->alt, 6, v, half);  // psllw / pslld
        p66_imm(s, f->alt, 4, v, half);  // psraw / psrad
      }
      p66(s, f->op, b, a);
      result = b;
      break;
    }
  }
  to_VR(x, vrt(op), result);
  if (record) set_cr6(x, result);
  return true;
}

// vmladduhm: VRA * VRB + VRC, halfword by halfword, modulo 2^16.
bool jit_vmladduhm(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  int a = from_VR(x, vra(op)), b = from_VR(x, vrb(op)), c = from_VR(x, vrc(op));
  p66(s, PMULLW, a, b);
  p66(s, PADDW, a, c);
  to_VR(x, vrt(op), a);
  return true;
}

// vsel: (VRA and not VRC) or (VRB and VRC).
bool jit_vsel(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  int a = from_VR(x, vra(op)), b = from_VR(x, vrb(op)), c = from_VR(x, vrc(op));
  p66(s, PAND, b, c);
  p66(s, PANDN, c, a);
  p66(s, POR, b, c);
  to_VR(x, vrt(op), b);
  return true;
}

// vsldoi: bytes SH to SH + 15 of VRA || VRB.
bool jit_vsldoi(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  int sh = (int)fields<II_vsldoi>(op).shb();
  int a = from_VR(x, vra(op)), b = from_VR(x, vrb(op));
  if (sh) {
    pslldq(s, a, sh);
    psrldq(s, b, 16 - sh);
    p66(s, POR, a, b);
  }
  to_VR(x, vrt(op), a);
  return true;
}

// Byte i of VSR t := byte (VSR c byte i mod 32) of VSR a || VSR b, or with
// `right` byte 31 - (c byte i mod 32). PSHUFB picks a lane by the low four
// bits and gives 0 where bit 7 is set: the index 15 - (c mod 16) takes the
// lane (c mod 16 itself counting from the right), bit 4 of c chooses b (a
// counting from the right). Every source is read before t is written.
void permute_bytes(xframe_s* x, int a, int b, int c, int t, bool right) {
  sink_struct* s = S(x);
  int m = xmm_reserve(), sel = xmm_reserve(), idx = xmm_reserve();
  broadcast64(s, m, 0x1010101010101010ull);
  movdqu_load(s, sel, vsr_off(c));
  p66(s, PAND, sel, m);            // bit 4 of each control byte
  p66_imm(s, SHIFT_Q, 6, sel, 3);  // psllq: now bit 7
  if (right) {
    broadcast64(s, m, 0x8080808080808080ull);
    p66(s, PXOR, sel, m);
  }
  broadcast64(s, m, 0x0f0f0f0f0f0f0f0full);
  movdqu_load(s, idx, vsr_off(c));
  p66(s, PAND, idx, m);
  if (!right) p66(s, PXOR, idx, m);  // 15 - index
  p66(s, POR, idx, sel);             // bit 7 set: a byte of b
  movdqu_load(s, sel, vsr_off(a));
  sse_rr(s, 0x66, {0x38, 0x00}, sel, idx);  // pshufb: the bytes from a
  broadcast64(s, m, 0x8080808080808080ull);
  p66(s, PXOR, idx, m);
  movdqu_load(s, m, vsr_off(b));
  sse_rr(s, 0x66, {0x38, 0x00}, m, idx);  // the bytes from b
  p66(s, POR, m, sel);
  movdqu_store(s, vsr_off(t), m);
}

// vperm: byte i := byte (VRC byte i mod 32) of VRA || VRB.
bool jit_vperm(xframe_s* x, const jit_operands& op) {
  if (!turbo_host_has_SSSE3 || !vmx_translatable(x, op)) return false;
  permute_bytes(x, 32 + vra(op), 32 + vrb(op), 32 + vrc(op), 32 + vrt(op), false);
  return true;
}

// xxperm: byte i := byte (XB byte i mod 32) of XA || XT; xxpermr: byte
// 31 - (XB byte i mod 32).
bool jit_xxperm(xframe_s* x, const jit_operands& op) {
  if (!turbo_host_has_SSSE3 || !vec_translatable(x, op)) return false;
  static const uint32_t xxpermr = crack_id_named("xxpermr");
  auto f = fields<II_xxperm, II_xxpermr>(op);
  int t = (int)f.t();
  permute_bytes(x, (int)f.a(), t, (int)f.b(), t, op.crack_id == xxpermr);
  return true;
}

// The words of XX2 extended opcode 475 that the field in bits 11 to 15
// tells apart (one crack id): the byte reversals of each halfword, word,
// doubleword or the quadword of XB (xxbrh, xxbrw, xxbrd, xxbrq). Byte
// order within an element is the same in the cell as in the register, so
// each doubleword of the cell is reversed as a whole and then, for
// halfwords and words, its elements put back in their order. The others
// (exponent and significand extracts, conversions) and a processor that
// decodes the word otherwise keep the interpreter's routine.
bool jit_xxbr(xframe_s* x, const jit_operands& op) {
  static constexpr struct {
    uint32_t sub;
    int idx, size;
  } forms[] = {{7, II_xxbrh, 2}, {15, II_xxbrw, 4}, {23, II_xxbrd, 8}, {31, II_xxbrq, 16}};
  uint32_t sub = (op.word >> 16) & 31;
  const auto* f =
      std::find_if(std::begin(forms), std::end(forms), [&](const auto& k) { return k.sub == sub; });
  if (f == std::end(forms) || !vec_translatable(x, op)) return false;
  const InstrInfo* ii = Processor_Decode_Instruction(processor_of(x), op.word);
  if (!ii || ii->idx != f->idx) return false;
  sink_struct* s = S(x);
  auto g = fields<II_xxbrd>(op);
  int b = (int)g.b(), t = (int)g.t();
  if (f->size == 2) {
    // Each halfword's bytes swapped: (v >> 8 & 0x00ff...) | (v << 8 & 0xff00...).
    int v = xmm_reserve(), w = xmm_reserve();
    movdqu_load(s, v, vsr_off(b));
    movdqa(s, w, v);
    p66_imm(s, SHIFT_W, 2, v, 8);  // psrlw
    p66_imm(s, SHIFT_W, 6, w, 8);  // psllw
    p66(s, POR, v, w);
    movdqu_store(s, vsr_off(t), v);
    return true;
  }
  emit_load_disp32(s, RAX, vsr_hi(b), RBX, 1);
  emit_load_disp32(s, RCX, vsr_lo(b), RBX, 1);
  emit_bswap(s, RAX, 1);
  emit_bswap(s, RCX, 1);
  if (f->size == 4) {
    emit_rol_imm8(s, RAX, 32, 1);
    emit_rol_imm8(s, RCX, 32, 1);
  }
  bool swap = f->size == 16;
  emit_store_disp32(s, swap ? vsr_lo(t) : vsr_hi(t), RBX, RAX, 1);
  emit_store_disp32(s, swap ? vsr_hi(t) : vsr_lo(t), RBX, RCX, 1);
  return true;
}

// --- splats -----------------------------------------------------------------------------------

// r := the halfword at [rbx + d], zero- or sign-extended.
void load_half(sink_struct* s, int r, int32_t d, bool sign) {
  x86_insn i;  // movzx or movsx r32, word [rbx + d]
  insn_init(&i, {0x0f, (uint8_t)(sign ? 0xbf : 0xb7)});
  insn_set_disp32(&i, r, d, RBX, 0);
  emit_insn(&i, s);
}

// Both doublewords of VRT := R9.
void store_splat(xframe_s* x, int t) {
  emit_store_disp32(S(x), vr_off(t, 8), RBX, R9, 1);
  emit_store_disp32(S(x), vr_off(t, 0), RBX, R9, 1);
}

// vspltisb, vspltish, vspltisw: the sign-extended 5-bit SIMM in every element.
bool jit_vspltis(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  int64_t v = fields<II_vspltisb, II_vspltish, II_vspltisw>(op).sim();
  uint64_t pattern;
  switch (crack_names[op.crack_id][7]) {
    case 'b':
      pattern = ((uint64_t)v & 0xff) * 0x0101010101010101ull;
      break;
    case 'h':
      pattern = ((uint64_t)v & 0xffff) * 0x0001000100010001ull;
      break;
    default:
      pattern = ((uint64_t)v & 0xffffffff) * 0x0000000100000001ull;
      break;
  }
  emit_mov_imm64(S(x), R9, pattern);
  store_splat(x, vrt(op));
  return true;
}

// vspltb, vsplth, vspltw: element UIM of VRB in every element.
bool jit_vsplt(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  int b = vrb(op);
  int uim = (int)fields<II_vspltb, II_vsplth, II_vspltw>(op).uim();
  uint64_t times;
  switch (crack_names[op.crack_id][5]) {
    case 'b':
      emit_movzx8_disp32(s, R9, vsr_byte(32 + b, uim & 15), RBX);
      times = 0x0101010101010101ull;
      break;
    case 'h':
      load_half(s, R9, vsr_half(32 + b, uim & 7), false);
      times = 0x0001000100010001ull;
      break;
    default:
      emit_load_disp32(s, R9, vsr_word(32 + b, uim & 3), RBX, 0);
      times = 0x0000000100000001ull;
      break;
  }
  emit_mov_imm64(s, RAX, times);
  emit_imul_reg(s, R9, RAX, 1);
  store_splat(x, vrt(op));
  return true;
}

// --- element shifts and rotates --------------------------------------------------------------

// vslh, vsrh, vsrah; vslw, vsrw, vsraw, vrlw; vsld, vsrd, vsrad, vrld: element
// k of VRA shifted or rotated by the low bits of element k of VRB, element by
// element; VRT's element k is written after both sources' element k was read.
// The host's shift by CL takes the count mod 32 for words and mod 64 for
// doublewords, as those instructions take theirs; a halfword is shifted
// zero- or sign-extended in 32 bits by the low four bits of its count, and
// the low half is the result.
struct vshift_form {
  const char* name;
  uint8_t bytes;  // element size
  uint8_t ext;    // the shift's ModRM extension: 0 rol, 4 shl, 5 shr, 7 sar
};

constexpr vshift_form vshift_forms[] = {
    {"vslh", 2, 4}, {"vsrh", 2, 5}, {"vsrah", 2, 7},                  // halfwords
    {"vslw", 4, 4}, {"vsrw", 4, 5}, {"vsraw", 4, 7}, {"vrlw", 4, 0},  // words
    {"vsld", 8, 4}, {"vsrd", 8, 5}, {"vsrad", 8, 7}, {"vrld", 8, 0},  // doublewords
};

bool jit_vshift_elements(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  const char* name = crack_names[op.crack_id];
  const vshift_form* f = nullptr;
  for (const vshift_form& v : vshift_forms)
    if (strcmp(v.name, name) == 0) f = &v;
  if (!f) return false;
  sink_struct* s = S(x);
  const int w = f->bytes == 8;
  for (int k = 0; k < 16; k += f->bytes) {
    if (f->bytes == 2) {
      load_half(s, RCX, vr_off(vrb(op), k), false);
      load_half(s, RAX, vr_off(vra(op), k), f->ext == 7);
      emit_and_imm32(s, RCX, 15, 0);
    } else {
      emit_load_disp32(s, RCX, vr_off(vrb(op), k), RBX, w);
      emit_load_disp32(s, RAX, vr_off(vra(op), k), RBX, w);
    }
    emit_shift_cl(s, f->ext, RAX, w);
    if (f->bytes == 2) sink_emit1(s, 0x66);  // mov word [rbx + d], ax
    emit_store_disp32(s, vr_off(vrt(op), k), RBX, RAX, w);
  }
  return true;
}

// vmuluwm: the low words of the products of VRA's and VRB's words.
bool jit_vmuluwm(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  for (int k = 0; k < 16; k += 4) {
    emit_load_disp32(s, RAX, vr_off(vra(op), k), RBX, 0);
    emit_load_disp32(s, RCX, vr_off(vrb(op), k), RBX, 0);
    emit_imul_reg(s, RAX, RCX, 0);
    emit_store_disp32(s, vr_off(vrt(op), k), RBX, RAX, 0);
  }
  return true;
}

// vpkudum: the low words of VRA's doublewords, then of VRB's. The cell holds
// ISA doubleword j's low word at byte 8 - 8j and ISA word k at 12 - 4k; all
// four are read before VRT is written.
bool jit_vpkudum(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, vr_off(vra(op), 8), RBX, 0);
  emit_load_disp32(s, RCX, vr_off(vra(op), 0), RBX, 0);
  emit_load_disp32(s, RDX, vr_off(vrb(op), 8), RBX, 0);
  emit_load_disp32(s, R9, vr_off(vrb(op), 0), RBX, 0);
  emit_store_disp32(s, vr_off(vrt(op), 12), RBX, RAX, 0);
  emit_store_disp32(s, vr_off(vrt(op), 8), RBX, RCX, 0);
  emit_store_disp32(s, vr_off(vrt(op), 4), RBX, RDX, 0);
  emit_store_disp32(s, vr_off(vrt(op), 0), RBX, R9, 0);
  return true;
}

// The words computed by a routine that translated code calls (no host
// vector form of theirs short of AVX-512): it reads and writes the thread's
// vector registers itself. `regs` holds VRT, VRA and VRB in bytes 0 to 2.
// The cell of a VR holds ISA byte i at byte 15 - i, so that read as a
// 128-bit integer it is the register's value.
namespace vroutine {

unsigned __int128 vr(ThreadState* T, uint64_t regs, int field) {
  unsigned __int128 v;
  memcpy(&v, reinterpret_cast<uint8_t*>(T) + vr_off((int)(regs >> (8 * field) & 31)), 16);
  return v;
}

void set_vrt(ThreadState* T, uint64_t regs, unsigned __int128 v) {
  memcpy(reinterpret_cast<uint8_t*>(T) + vr_off((int)(regs & 31)), &v, 16);
}

// vbpermq: for each byte i of VRB, the bit of VRA it numbers (bit 0 the most
// significant; 0 for 128 and up), as bits 48 to 63 of doubleword 0 (byte 0's
// the most significant); doubleword 1 is 0.
extern "C" uint64_t turbo_vbpermq(ThreadState* T, uint64_t regs, uint64_t, uint64_t) {
  unsigned __int128 a = vr(T, regs, 1), b = vr(T, regs, 2);
  uint64_t bits = 0;
  for (int i = 0; i < 16; i++) {
    unsigned n = (unsigned)(b >> (120 - 8 * i)) & 0xFF;
    bits = bits << 1 | (n < 128 ? (uint64_t)(a >> (127 - n)) & 1 : 0);
  }
  set_vrt(T, regs, (unsigned __int128)bits << 64);
  return 0;
}

// vgbbd: each doubleword of VRB as a matrix of 8 bytes of 8 bits, transposed:
// bit j of byte i of the result is bit i of byte j.
extern "C" uint64_t turbo_vgbbd(ThreadState* T, uint64_t regs, uint64_t, uint64_t) {
  unsigned __int128 b = vr(T, regs, 2), t = 0;
  for (int half = 0; half < 2; half++) {
    uint64_t v = (uint64_t)(b >> (64 * half)), r = 0;
    for (int i = 0; i < 8; i++)
      for (int j = 0; j < 8; j++) r |= (v >> (63 - (8 * j + i)) & 1) << (63 - (8 * i + j));
    t |= (unsigned __int128)r << (64 * half);
  }
  set_vrt(T, regs, t);
  return 0;
}

// vslb, vsrb, vsrab, vrlb (`kind` 0 to 3): each byte of VRA shifted or
// rotated by the low 3 bits of the same byte of VRB.
extern "C" uint64_t turbo_vbyte_shift(ThreadState* T, uint64_t regs, uint64_t kind, uint64_t) {
  unsigned __int128 a = vr(T, regs, 1), b = vr(T, regs, 2), t = 0;
  for (int k = 0; k < 16; k++) {
    uint8_t e = (uint8_t)(a >> (8 * k)), n = (uint8_t)(b >> (8 * k)) & 7, r;
    switch (kind) {
      case 0:
        r = (uint8_t)(e << n);
        break;
      case 1:
        r = (uint8_t)(e >> n);
        break;
      case 2:
        r = (uint8_t)((int8_t)e >> n);
        break;
      default:
        r = (uint8_t)(e << n | e >> ((8 - n) & 7));
        break;
    }
    t |= (unsigned __int128)r << (8 * k);
  }
  set_vrt(T, regs, t);
  return 0;
}

}  // namespace vroutine

// The call of a routine of vroutine for the word.
bool vmx_routine(xframe_s* x, const jit_operands& op, const void* routine, uint32_t kind) {
  if (!vmx_translatable(x, op)) return false;
  sink_struct* s = S(x);
  emit_mov_imm32(s, R9, (uint32_t)(vrt(op) | vra(op) << 8 | vrb(op) << 16), 0);
  emit_mov_imm32(s, R10, kind, 0);
  jit_callout(s, -1, routine);
  return true;
}

bool jit_vbpermq(xframe_s* x, const jit_operands& op) {
  return vmx_routine(x, op, (const void*)&vroutine::turbo_vbpermq, 0);
}

bool jit_vgbbd(xframe_s* x, const jit_operands& op) {
  return vmx_routine(x, op, (const void*)&vroutine::turbo_vgbbd, 0);
}

bool jit_vbyte_shift(xframe_s* x, const jit_operands& op) {
  static const char* const names[] = {"vslb", "vsrb", "vsrab", "vrlb"};
  for (uint32_t kind = 0; kind < 4; kind++)
    if (strcmp(crack_names[op.crack_id], names[kind]) == 0)
      return vmx_routine(x, op, (const void*)&vroutine::turbo_vbyte_shift, kind);
  return false;
}

// vextublx to vextuwrx: the byte, halfword or word (n bytes) of VRB that
// begins at byte k = GPR[RA] & 15 (the l forms) or ends at byte 15 - k (the
// r forms), wrapping after byte 15, zero-extended into RT. The cell holds
// ISA byte i at byte 15 - i, so the element is the low n bytes of the
// 128-bit cell rotated right by p bytes, p = 16 - n - k (mod 16) or k: a
// double shift of the cell's doublewords, exchanged when p is 8 or more.
bool jit_vextu(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  const char* name = crack_names[op.crack_id];
  // vextu, then b, h or w, then l or r.
  const int n = name[5] == 'b' ? 1 : name[5] == 'h' ? 2 : 4;
  const bool right = name[6] == 'r';
  sink_struct* s = S(x);
  auto f = fields<II_vextuwlx, II_vextuwrx, II_vextublx, II_vextubrx, II_vextuhlx, II_vextuhrx>(op);
  int vb = (int)f.rb();  // VRB, in the RB field
  jit_get_GPR(x, RCX, (int)f.ra());
  if (!right) {
    emit_neg(s, RCX, 0);
    emit_add_imm32(s, RCX, 16 - n, 0);
  }
  emit_and_imm32(s, RCX, 15, 0);
  emit_load_disp32(s, RAX, vr_off(vb, 0), RBX, 1);
  emit_load_disp32(s, RDX, vr_off(vb, 8), RBX, 1);
  emit_mov_reg(s, R9, RAX, 1);
  emit_test_imm32(s, RCX, 8, 0);
  emit_cmovcc_reg(s, CC_NE, RAX, RDX, 1);
  emit_cmovcc_reg(s, CC_NE, RDX, R9, 1);
  emit_shl_imm8(s, RCX, 3, 0);
  x86_insn i;  // shrd rax, rdx, cl (the count is taken mod 64)
  insn_init(&i, {0x0f, 0xad});
  insn_set_regreg(&i, RAX, RDX, 1);
  emit_insn(&i, s);
  if (n == 4)
    emit_mov_reg(s, R9, RAX, 0);
  else
    emit_and_imm32(s, RAX, n == 1 ? 0xff : 0xffff, 1);
  jit_set_GPR(x, (int)f.rt(), n == 4 ? R9 : RAX);
  return true;
}

// --- version 3.0 element words ----------------------------------------------------------------

// The words of VX extended opcode 1538 that VRA's field tells apart (one
// crack id): the sign extensions of each element's low byte, halfword or
// word (vextsb2w, vextsh2w, vextsb2d, vextsh2d, vextsw2d) and the negations
// (vnegw, vnegd), element by element in general registers, every element
// read before one is written; and the counts of bytes whose least
// significant bit is 0 (vclzlsbb from byte 0 on, vctzlsbb from byte 15
// back) into RT. The others (parity, trailing zeros) and a processor that
// decodes the word otherwise keep the interpreter's routine.
bool jit_vext_family(xframe_s* x, const jit_operands& op) {
  const uint32_t count_ra = (uint32_t)vra(op);
  if (count_ra <= 1) {
    if (!vmx_translatable(x, op)) return false;
    const InstrInfo* ii = Processor_Decode_Instruction(processor_of(x), op.word);
    if (!ii || ii->idx != (count_ra ? II_vctzlsbb : II_vclzlsbb)) return false;
    sink_struct* s = S(x);
    // Bit k of RAX: the least significant bit of cell byte k (ISA byte 15 - k).
    int b = from_VR(x, vrb(op));
    p66_imm(s, SHIFT_W, 6, b, 7);  // psllw: each byte's bit 0 to its bit 7
    sse_rr(s, 0x66, PMOVMSKB, RAX, b);
    if (count_ra == 0) {
      // 16 - the index of the highest bit of RAX << 1 | 1: 16 when RAX is 0.
      emit_shl_imm8(s, RAX, 1, 0);
      emit_or_imm32(s, RAX, 1, 0);
      emit_bsr(s, RAX, RAX, 0);
      emit_neg(s, RAX, 0);
      emit_add_imm32(s, RAX, 16, 0);
    } else {
      // The index of the lowest bit of RAX | 0x10000.
      emit_or_imm32(s, RAX, 0x10000, 0);
      emit_mov_reg(s, RDX, RAX, 0);
      emit_neg(s, RDX, 0);
      emit_and_reg(s, RAX, RDX, 0);
      emit_bsr(s, RAX, RAX, 0);
    }
    jit_set_GPR(x, (int)OperandsOf<II_vclzlsbb>{op.word}.rt(), RAX);
    return true;
  }
  static constexpr struct {
    uint32_t ra;
    int idx;
    uint8_t from, to;  // bytes of the source part and of the element
    bool negate;
  } forms[] = {{6, II_vnegw, 4, 4, true},      {7, II_vnegd, 8, 8, true},
               {16, II_vextsb2w, 1, 4, false}, {17, II_vextsh2w, 2, 4, false},
               {24, II_vextsb2d, 1, 8, false}, {25, II_vextsh2d, 2, 8, false},
               {26, II_vextsw2d, 4, 8, false}};
  uint32_t ra = (uint32_t)vra(op);
  const auto* f =
      std::find_if(std::begin(forms), std::end(forms), [&](const auto& k) { return k.ra == ra; });
  if (f == std::end(forms) || !vmx_translatable(x, op)) return false;
  const InstrInfo* ii = Processor_Decode_Instruction(processor_of(x), op.word);
  if (!ii || ii->idx != f->idx) return false;
  sink_struct* s = S(x);
  int b = vrb(op), t = vrt(op), w = f->to == 8 ? 1 : 0, n = 16 / f->to;
  static const int regs[4] = {RAX, RCX, RDX, R9};
  // The cell is one little-endian integer: each element's low part lies at
  // its lowest address.
  for (int k = 0; k < n; k++) {
    int r = regs[k];
    emit_load_disp32(s, r, vr_off(b, k * f->to), RBX, w);
    if (f->from == 1) emit_movsx8(s, r, r);
    if (f->from == 2) emit_movsx16(s, r, r);
    if (f->from == 4 && f->to == 8) emit_movsxd(s, r, r);
    if (f->negate) emit_neg(s, r, w);
  }
  for (int k = 0; k < n; k++) emit_store_disp32(s, vr_off(t, k * f->to), RBX, regs[k], w);
  return true;
}

// vupkhsb, vupklsb, vupkhsh, vupklsh: the high or low half of VRB's bytes
// (halfwords) sign-extended to halfwords (words). The cell holds ISA element
// i at the top, so the ISA high half is the cell's high half: the host's
// unpack of it with itself, then an algebraic shift by the element's width.
bool jit_vupk(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  const char* name = crack_names[op.crack_id];  // vupk[hl]s[bh]
  bool high = name[4] == 'h', bytes = name[6] == 'b';
  sink_struct* s = S(x);
  int v = from_VR(x, vrb(op));
  p66(s, bytes ? (high ? PUNPCKHBW : PUNPCKLBW) : (high ? PUNPCKHWD : PUNPCKLWD), v, v);
  p66_imm(s, bytes ? SHIFT_W : SHIFT_D, 4, v, bytes ? 8 : 16);  // psraw, psrad
  to_VR(x, vrt(op), v);
  return true;
}

// vupkhsw, vupklsw: words 0 and 1 (2 and 3) of VRB sign-extended to the two
// doublewords, both read before either is written.
bool jit_vupk_words(xframe_s* x, const jit_operands& op) {
  if (!vmx_translatable(x, op)) return false;
  bool high = strcmp(crack_names[op.crack_id], "vupkhsw") == 0;
  sink_struct* s = S(x);
  int b = vrb(op), t = vrt(op), k = high ? 0 : 2;
  emit_load_disp32(s, RAX, vsr_word(32 + b, k), RBX, 0);
  emit_load_disp32(s, RCX, vsr_word(32 + b, k + 1), RBX, 0);
  emit_movsxd(s, RAX, RAX);
  emit_movsxd(s, RCX, RCX);
  emit_store_disp32(s, vr_off(t, 8), RBX, RAX, 1);
  emit_store_disp32(s, vr_off(t, 0), RBX, RCX, 1);
  return true;
}

// --- floating point ---------------------------------------------------------------------------

enum vfp_family : uint32_t {
  VF_ADD,
  VF_SUB,
  VF_MADD,
  VF_NMSUB,
  VF_CMPGT,
  VF_CTU,
  VF_CTS,
  VF_CFU,
  VF_CFS,
  VF_MAX,
  VF_MIN
};

struct vfp_form {
  const char* name;
  vfp_family family;
};

const vfp_form vfp_forms[] = {
    {"vaddfp", VF_ADD},     {"vsubfp", VF_SUB},   {"vmaddfp", VF_MADD}, {"vnmsubfp", VF_NMSUB},
    {"vcmpgtfp", VF_CMPGT}, {"vcfpuxws", VF_CTU}, {"vcfpsxws", VF_CTS}, {"vcuxwfp", VF_CFU},
    {"vcsxwfp", VF_CFS},    {"vmaxfp", VF_MAX},   {"vminfp", VF_MIN},
};

constexpr uint32_t SP_EXP = 0x7f800000u;

// A lane the host computes as the interpreter does: zero or normal (no
// denormal, which the interpreter flushes or takes the assist interrupt
// for, no infinity, no NaN).
bool plain_single(uint32_t x) {
  uint32_t e = x & SP_EXP;
  return (x << 1) == 0 || (e != 0 && e != SP_EXP);
}
// A result that is zero or normal and clear of the denormal range's edge.
bool plain_result(uint32_t x) {
  return (x << 1) == 0 || (((x & SP_EXP) >> 23) > 1 && (x & SP_EXP) != SP_EXP);
}

// One lane; false when the host cannot give the interpreter's result.
bool vfp_lane(uint32_t family, uint32_t a, uint32_t b, uint32_t c, uint32_t uim, uint32_t* r,
              bool* saturated) {
  switch (family) {
    case VF_MAX:
    case VF_MIN: {
      // The interpreter's rule on the patterns: of equal magnitudes (the
      // zeros) the maximum is the positive and the minimum the negative one.
      if (!plain_single(a) || !plain_single(b)) return false;
      bool a_neg = a >> 31, b_neg = b >> 31;
      if (family == VF_MAX)
        *r = b >= a ? (b_neg ? a : b) : (a_neg ? b : a);
      else
        *r = b > a ? (b_neg ? b : a) : (a_neg ? a : b);
      return true;
    }
    case VF_CFU:
    case VF_CFS: {
      // Exact in double; one rounding to single (never tiny).
      double d = family == VF_CFS ? (double)(int32_t)b : (double)b;
      *r = bits_of((float)(d / (double)(1ull << uim)));
      return true;
    }
    case VF_CTU:
    case VF_CTS: {
      if (!plain_single(b)) return false;
      double d = (double)float_of(b) * (double)(1ull << uim);  // exact
      if (family == VF_CTU) {
        if (d < 0) {
          if (d <= -1.0) *saturated = true;
          *r = 0;
        } else if (d >= 4294967296.0) {
          *saturated = true;
          *r = 0xffffffffu;
        } else {
          *r = (uint32_t)d;
        }
      } else if (d >= 2147483648.0) {
        *saturated = true;
        *r = 0x7fffffffu;
      } else if (d < -2147483648.0) {
        *saturated = true;
        *r = 0x80000000u;
      } else {
        *r = (uint32_t)(int32_t)d;
      }
      return true;
    }
    default:
      break;
  }
  if (!plain_single(a) || !plain_single(b) || (family >= VF_MADD && !plain_single(c))) return false;
  float x = float_of(a), y = float_of(b), z = float_of(c);
  switch (family) {
    case VF_ADD:
      *r = bits_of(x + y);
      break;
    case VF_SUB:
      *r = bits_of(x - y);
      break;
    case VF_MADD:
    case VF_NMSUB: {
      // a * c + b (or a * c - b, negated), rounded once.
      float acc = family == VF_NMSUB ? -y : y;
      asm volatile("vfmadd231ss %2, %1, %0" : "+x"(acc) : "x"(x), "x"(z));
      *r = bits_of(acc) ^ (family == VF_NMSUB ? 0x80000000u : 0);
      break;
    }
    case VF_CMPGT:
      *r = x > y ? 0xffffffffu : 0;
      return true;
    default:
      return false;
  }
  return plain_result(*r);
}

}  // namespace

// The VMX floating-point words from translated code: 0 when done, 1 when
// the interpreter's routine must run the word (nothing changed). The host
// runs in round-to-nearest with exceptions masked (as translated code
// keeps MXCSR, whatever FPSCR[RN] says, it is set here).
extern "C" uint64_t turbo_vmx_fp_exact(ThreadState* T, uint64_t desc, uint64_t, uint64_t) {
  uint32_t family = desc & 0xff;
  int t = (int)(desc >> 8) & 31, ra = (int)(desc >> 16) & 31, rb = (int)(desc >> 24) & 31,
      rc = (int)(desc >> 32) & 31;
  uint32_t uim = (uint32_t)(desc >> 40) & 31;
  bool record = (desc >> 48) & 1;
  if ((family == VF_MADD || family == VF_NMSUB) && !__builtin_cpu_supports("fma")) return 1;
  const VRegValue& A = T->xx_vsxr[32 + ra].value;
  const VRegValue& B = T->xx_vsxr[32 + rb].value;
  const VRegValue& C = T->xx_vsxr[32 + rc].value;
  uint32_t saved;
  asm volatile("stmxcsr %0" : "=m"(saved));
  uint32_t nearest = 0x1f80;
  asm volatile("ldmxcsr %0" : : "m"(nearest));
  VRegValue R{};
  bool saturated = false, ok = true;
  for (int i = 0; i < 4 && ok; i++)
    ok = vfp_lane(family, A.q_uval32[i], B.q_uval32[i], C.q_uval32[i], uim, &R.q_uval32[i],
                  &saturated);
  asm volatile("ldmxcsr %0" : : "m"(saved));
  if (!ok) return 1;
  T->xx_vsxr[32 + t].value = R;
  if (saturated) {
    T->_VSCR.value |= 1;
    T->_VSCR_CHANGE.value |= 1;
  }
  if (record) {
    bool all = true, none = true;
    for (int i = 0; i < 4; i++) all = all && R.q_uval32[i], none = none && !R.q_uval32[i];
    int8_t* cr = T->turbo.crbit;
    cr[24] = all, cr[25] = 0, cr[26] = none, cr[27] = 0;
  }
  return 0;
}

namespace {

bool jit_vmx_fp(xframe_s* x, const jit_operands& op) {
  const vfp_form* f = nullptr;
  for (const vfp_form& g : vfp_forms)
    if (strcmp(crack_names[op.crack_id], g.name) == 0) f = &g;
  GenericMachine* M = xframe_machine(x);
  if (!f || !vmx_translatable(x, op) || !M || M->mach_conf.vmx_fake_mode != OFF) return false;
  bool record = f->family == VF_CMPGT && selectors(op).rc_vc();
  uint64_t desc = f->family | (uint64_t)vrt(op) << 8 | (uint64_t)vra(op) << 16 |
                  (uint64_t)vrb(op) << 24 | (uint64_t)vrc(op) << 32 |
                  (uint64_t)fields<II_vcfpuxws>(op).uim() << 40 | (uint64_t)record << 48;
  jit_exact_call(x, op, desc, (const void*)&turbo_vmx_fp_exact);
  return true;
}

}  // namespace

void jit_register_vmx_translators(void) {
  for (const vfp_form& f : vfp_forms) jit_register_named(f.name, jit_vmx_fp);
  jit_register_named("lvx lvxl stvx stvxl", jit_vmx_quadword);
  jit_register_named("lvebx lvehx lvewx", jit_vmx_element_load);
  jit_register_named("stvebx stvehx stvewx", jit_vmx_element_store);
  jit_register_named("lvsl lvsr", jit_lvs);
  for (const lane_form& f : lane_forms) jit_register_with_record_form(f.name, jit_vmx_lanes);
  jit_register_named("vsel", jit_vsel);
  jit_register_named("vmladduhm", jit_vmladduhm);
  jit_register_named("vsldoi", jit_vsldoi);
  jit_register_named("vperm", jit_vperm);
  jit_register_named("xxperm xxpermr", jit_xxperm);
  jit_register_named("xxbrd", jit_xxbr);
  jit_register_named("vspltisb vspltish vspltisw", jit_vspltis);
  jit_register_named("vspltb vsplth vspltw", jit_vsplt);
  jit_register_named("vslh vsrh vsrah vslw vsrw vsraw vrlw vsld vsrd vsrad vrld",
                     jit_vshift_elements);
  jit_register_named("vmuluwm", jit_vmuluwm);
  jit_register_named("vpkudum", jit_vpkudum);
  jit_register_named("vbpermq", jit_vbpermq);
  jit_register_named("vgbbd", jit_vgbbd);
  jit_register_named("vslb vsrb vsrab vrlb", jit_vbyte_shift);
  jit_register_named("vextublx vextubrx vextuhlx vextuhrx vextuwlx vextuwrx", jit_vextu);
  jit_register_named("vextsb2w", jit_vext_family);
  jit_register_named("vupkhsb vupklsb vupkhsh vupklsh", jit_vupk);
  jit_register_named("vupkhsw vupklsw", jit_vupk_words);
}

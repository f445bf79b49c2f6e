// Vector-register access for translated code and the SSE forms the
// floating-point, VMX and VSX translators share.
//
// A vector-scalar register's cell holds its 128-bit value as one
// little-endian integer: ISA element 0 (the leftmost) lies at the highest
// address. A 16-byte load of a cell into an XMM register therefore puts ISA
// element i of width w bytes in lane 16/w - 1 - i, and every lane-wise SSE
// operation of that width needs no reordering.
#pragma once

#include <bit>
#include <cstdint>

#include "turbo/turbo_internal.h"

// Bit patterns of host floating-point values, and back.
inline uint64_t bits_of(double d) { return std::bit_cast<uint64_t>(d); }
inline uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
inline double double_of(uint64_t u) { return std::bit_cast<double>(u); }
inline float float_of(uint32_t u) { return std::bit_cast<float>(u); }

// Whether a vector word can run translated on the thread's processor (its
// soft-patch input check, if any, cannot fire there).
bool vec_translatable(xframe_s* x, const jit_operands& op);

namespace vec {

inline sink_struct* S(xframe_s* x) { return xframe_sink(x); }

// Byte `byte` of VSR n (0 to 63) from RBX; VR n is VSR 32 + n.
inline int32_t vsr_off(int n, int byte = 0) {
  return TS_OFF(xx_vsxr) + n * (int32_t)sizeof(Reg128) + byte;
}
inline int32_t vr_off(int n, int byte = 0) { return vsr_off(32 + n, byte); }
// ISA doubleword 0 (bytes 8 to 15) and 1 (bytes 0 to 7); word k; halfword k; byte k.
inline int32_t vsr_hi(int n) { return vsr_off(n, 8); }
inline int32_t vsr_lo(int n) { return vsr_off(n, 0); }
inline int32_t vsr_word(int n, int k) { return vsr_off(n, 12 - 4 * k); }
inline int32_t vsr_half(int n, int k) { return vsr_off(n, 14 - 2 * k); }
inline int32_t vsr_byte(int n, int k) { return vsr_off(n, 15 - k); }
inline int32_t vscr_off() { return TS_OFF(_VSCR) + (int32_t)offsetof(Reg32, value); }
inline int32_t vscr_change_off() { return TS_OFF(_VSCR_CHANGE) + (int32_t)offsetof(Reg32, value); }

// An SSE form between registers: optional prefix (0x66, 0xF2, 0xF3), 0F,
// then one or two opcode bytes; `reg` is the ModRM reg operand, `rm` the
// register operand (an XMM or a general register by the form).
inline void sse_rr(sink_struct* s, uint8_t prefix, std::initializer_list<uint8_t> op, int reg,
                   int rm, int w = 0) {
  x86_insn i;
  uint8_t bytes[4];
  int n = 0;
  if (prefix) bytes[n++] = prefix;
  bytes[n++] = 0x0f;
  for (uint8_t b : op) bytes[n++] = b;
  if (n == 2)
    insn_init(&i, {bytes[0], bytes[1]});
  else if (n == 3)
    insn_init(&i, {bytes[0], bytes[1], bytes[2]});
  else
    insn_init(&i, {bytes[0], bytes[1], bytes[2], bytes[3]});
  i.rex_mask = prefix ? 2 : 1;  // REX goes just before 0F
  i.rex_inside = 1;
  insn_set_regreg(&i, rm, reg, w);
  emit_insn(&i, s);
}
inline void sse_rr(sink_struct* s, uint8_t prefix, uint8_t op, int reg, int rm, int w = 0) {
  sse_rr(s, prefix, {op}, reg, rm, w);
}

// The same with the memory operand [RBX + disp].
inline void sse_rm(sink_struct* s, uint8_t prefix, uint8_t op, int reg, int32_t disp) {
  x86_insn i;
  if (prefix) {
    insn_init(&i, {prefix, 0x0f, op});
    i.rex_mask = 2;
  } else {
    insn_init(&i, {0x0f, op});
    i.rex_mask = 1;
  }
  i.rex_inside = 1;
  insn_set_disp32(&i, reg, disp, RBX, 0);
  emit_insn(&i, s);
}

// 66 0F op between XMM registers: the lane-wise integer forms (dst op= src).
inline void p66(sink_struct* s, uint8_t op, int dst, int src) { sse_rr(s, 0x66, op, dst, src); }

// The shift-by-immediate group 66 0F group /ext ib.
inline void p66_imm(sink_struct* s, uint8_t group, int ext, int xmm, uint8_t imm) {
  sse_rr(s, 0x66, group, ext, xmm);
  sink_emit1(s, imm);
}

enum : uint8_t {
  PUNPCKLBW = 0x60,
  PUNPCKLWD = 0x61,
  PUNPCKLDQ = 0x62,
  PCMPGTB = 0x64,
  PCMPGTW = 0x65,
  PCMPGTD = 0x66,
  PUNPCKHBW = 0x68,
  PUNPCKHWD = 0x69,
  PUNPCKHDQ = 0x6a,
  PUNPCKLQDQ = 0x6c,
  PCMPEQB = 0x74,
  PCMPEQW = 0x75,
  PCMPEQD = 0x76,
  PADDQ = 0xd4,
  PMULLW = 0xd5,
  PMOVMSKB = 0xd7,
  PSUBUSB = 0xd8,
  PSUBUSW = 0xd9,
  PMINUB = 0xda,
  PAND = 0xdb,
  PADDUSB = 0xdc,
  PADDUSW = 0xdd,
  PMAXUB = 0xde,
  PANDN = 0xdf,
  PAVGB = 0xe0,
  PAVGW = 0xe3,
  PSUBSB = 0xe8,
  PSUBSW = 0xe9,
  PMINSW = 0xea,
  POR = 0xeb,
  PADDSB = 0xec,
  PADDSW = 0xed,
  PMAXSW = 0xee,
  PXOR = 0xef,
  PSUBB = 0xf8,
  PSUBW = 0xf9,
  PSUBD = 0xfa,
  PSUBQ = 0xfb,
  PADDB = 0xfc,
  PADDW = 0xfd,
  PADDD = 0xfe,
  SHIFT_Q = 0x73,  // /2 psrlq, /3 psrldq, /6 psllq, /7 pslldq
  SHIFT_W = 0x71,  // /2 psrlw, /4 psraw, /6 psllw
  SHIFT_D = 0x72,  // /2 psrld, /4 psrad, /6 pslld
  PACKSSWB = 0x63,
  PACKSSDW = 0x6b,
};

inline void pslldq(sink_struct* s, int xmm, int n) { p66_imm(s, SHIFT_Q, 7, xmm, (uint8_t)n); }
inline void psrldq(sink_struct* s, int xmm, int n) { p66_imm(s, SHIFT_Q, 3, xmm, (uint8_t)n); }

// MOVDQU xmm, [RBX + disp] and MOVDQU [RBX + disp], xmm.
inline void movdqu_load(sink_struct* s, int xmm, int32_t disp) { sse_rm(s, 0xf3, 0x6f, xmm, disp); }
inline void movdqu_store(sink_struct* s, int32_t disp, int xmm) {
  sse_rm(s, 0xf3, 0x7f, xmm, disp);
}
// MOVDQA between XMM registers.
inline void movdqa(sink_struct* s, int dst, int src) { sse_rr(s, 0x66, 0x6f, dst, src); }

// Register access of the VMX and VSX translators.
inline void xmm_load(xframe_s* x, int xmm, int vr) { movdqu_load(S(x), xmm, vr_off(vr)); }
inline int from_VR(xframe_s* x, int vr) {
  int r = xmm_reserve();
  xmm_load(x, r, vr);
  return r;
}
inline void to_VR(xframe_s* x, int vr, int xmm) { movdqu_store(S(x), vr_off(vr), xmm); }
inline int from_VSX(xframe_s* x, int n) {
  int r = xmm_reserve();
  movdqu_load(S(x), r, vsr_off(n));
  return r;
}
inline void to_VSX(xframe_s* x, int n, int xmm) { movdqu_store(S(x), vsr_off(n), xmm); }

// 64-bit moves between a general register and a doubleword of a VSR.
inline void jit_get_VSR_hi(xframe_s* x, int r, int n) {
  emit_load_disp32(S(x), r, vsr_hi(n), RBX, 1);
}
inline void jit_get_VSR_lo(xframe_s* x, int r, int n) {
  emit_load_disp32(S(x), r, vsr_lo(n), RBX, 1);
}
inline void jit_set_VSR_hi(xframe_s* x, int n, int r) {
  emit_store_disp32(S(x), vsr_hi(n), RBX, r, 1);
}
inline void jit_set_VSR_lo(xframe_s* x, int n, int r) {
  emit_store_disp32(S(x), vsr_lo(n), RBX, r, 1);
}
inline void jit_get_VSR_word(xframe_s* x, int r, int n, int k) {
  emit_load_disp32(S(x), r, vsr_word(n, k), RBX, 0);
}
inline void jit_set_VSR_word(xframe_s* x, int n, int k, int r) {
  emit_store_disp32(S(x), vsr_word(n, k), RBX, r, 0);
}

// VSCR |= bits (a general register); VSCR_CHANGE records the same bits.
inline void jit_set_VSCR_bits(xframe_s* x, int scratch, int bits) {
  sink_struct* s = S(x);
  emit_load_disp32(s, scratch, vscr_off(), RBX, 0);
  emit_or_reg(s, scratch, bits, 0);
  emit_store_disp32(s, vscr_off(), RBX, scratch, 0);
  emit_load_disp32(s, scratch, vscr_change_off(), RBX, 0);
  emit_or_reg(s, scratch, bits, 0);
  emit_store_disp32(s, vscr_change_off(), RBX, scratch, 0);
}

}  // namespace vec

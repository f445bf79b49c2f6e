// The code sink and the x86-64 encoder.
#include "turbo/x86_emit.h"

#include <cstring>

using namespace x86_enc;

namespace {

// SSE forms with a mandatory 0x66 prefix held as opcode byte 0: the REX byte
// goes after it.
X86_INLINE void sse66(sink_struct* s, std::initializer_list<uint8_t> op, int rm, int reg, int w,
                      int imm_size = 0, int32_t imm = 0) {
  uint8_t buf[16];
  uint8_t* const start = insn_begin(s, buf);
  uint8_t* p = start;
  int n = 0;
  for (uint8_t o : op) {
    // REX counts only when it stands directly before the opcode, so it is written after the 0x66.
    // For example, movq xmm1, rax gives 66 48 0F 6E C8.
    if (n == 1) put_rex(p, w, reg, 0, rm);
    if (n++ < 4) *p++ = o;
  }
  *p++ = (uint8_t)(0xc0 | (reg & 7) << 3 | (rm & 7));
  put_imm(p, imm_size, imm);
  insn_end(s, buf, start, p);
}

// Byte-register operands 4 to 7 need a REX byte to mean spl..dil.
uint8_t byte_rex(int r) { return (r >= 4 && r <= 7) ? 0x40 : 0; }

}  // namespace

// --- the sink -------------------------------------------------------------------------

void sink_init(sink_struct* s, void* buffer, int64_t size) {
  s->xpc = static_cast<uint8_t*>(buffer);
  s->left = size;
  s->size = size;
  s->xlate_state = nullptr;
  s->regmap = nullptr;
  s->full = 0;
}

void sink_init_regmap(void*, sink_struct* s, void* buffer, int64_t size) {
  sink_init(s, buffer, size);
  s->reserved = 0;
}

uint8_t* sink_emit1_full(sink_struct* s) {
  // Neither xpc nor left moves, so the returned position holds no new byte. The mark stays set
  // until sink_init clears it.
  s->full = 1;
  return s->xpc;
}

void sink_emit_bytes(sink_struct* s, const uint8_t* bytes, int n) {
  // The bytes that still fit are written before the rest are dropped, so a full sink may end in
  // part of an instruction.
  for (int k = 0; k < n; k++) sink_emit1(s, bytes[k]);
}

// The register mapper is never enabled: its slots stay empty.
void sink_destroy_xlate_state(sink_struct* s) { s->xlate_state = nullptr; }
void sink_unmap_regmap(sink_struct* s) { s->regmap = nullptr; }

void resolve_reference_to(uint8_t* ref, const uint8_t* target) {
  // A rel32 counts from the end of its field, which is ref itself. With ref at 0x106 and target at
  // 0x126, 0x20 is stored at 0x102. The distance must fit 32 signed bits, because the cast keeps
  // only the low half.
  int32_t rel = (int32_t)(target - ref);
  memcpy(ref - 4, &rel, 4);
}

void resolve_reference_here(sink_struct* s, uint8_t* ref) {
  // In a full sink the field before ref may have been dropped, so nothing is patched.
  if (s->full) return;
  resolve_reference_to(ref, s->xpc);
}

// --- encoder functions ----------------------------------------------------------------

void emit_mov_imm64(sink_struct* s, int r, uint64_t imm) {
  // A register number outside 0 to 15 emits nothing and does not mark the sink, so the caller gets
  // no sign of it. The same check guards most encoders below.
  if (bad(r)) return;
  uint8_t buf[16];
  uint8_t* const start = insn_begin(s, buf);
  uint8_t* p = start;
  *p++ = (uint8_t)(0x48 | ((r & 8) ? 1 : 0));
  *p++ = (uint8_t)(0xb8 + (r & 7));
  // The immediate takes all 8 bytes, for 10 in total; for R10 the instruction starts 49 BA.
  memcpy(p, &imm, 8);
  p += 8;
  insn_end(s, buf, start, p);
}

void emit_mov_imm32(sink_struct* s, int r, uint32_t imm, int w) {
  if (bad(r)) return;
  // The wide form sign-extends its immediate, while the other clears the upper half: 0xFFFFFFFF
  // gives 64 one bits with w, but 0x00000000FFFFFFFF without.
  if (w) {
    op_ext_reg(s, {0xc7}, 0, r, 1);
  } else {
    if (r & 8) sink_emit1(s, 0x41);
    sink_emit1(s, (uint8_t)(0xb8 + (r & 7)));
  }
  sink_emit4(s, imm);
}

void emit_push(sink_struct* s, int r) {
  if (bad(r)) return;
  if (r & 8) sink_emit1(s, 0x41);
  sink_emit1(s, (uint8_t)(0x50 + (r & 7)));
}

void emit_pop(sink_struct* s, int r) {
  if (bad(r)) return;
  if (r & 8) sink_emit1(s, 0x41);
  sink_emit1(s, (uint8_t)(0x58 + (r & 7)));
}

void emit_push_hi(sink_struct* s, int r) {
  // The eight low registers emit nothing here. A high one takes the 0x41 prefix, so R12 becomes 41
  // 54.
  if (r < 8 || r > 15) return;
  emit_push(s, r);
}

void emit_pop_hi(sink_struct* s, int r) {
  if (r < 8 || r > 15) return;
  emit_pop(s, r);
}

void emit_add_imm32(sink_struct* s, int r, int32_t imm, int w) {
  if (bad(r)) return;
  // RAX has an opcode of its own without a ModRM byte, which saves one byte. With w the processor
  // sign-extends the immediate in both forms.
  if (r == RAX) {
    if (w) sink_emit1(s, 0x48);
    sink_emit1(s, 0x05);
  } else {
    op_ext_reg(s, {0x81}, 0, r, w);
  }
  sink_emit4(s, (uint32_t)imm);
}

void emit_and_imm32(sink_struct* s, int r, int32_t imm, int w) {
  // With w the mask is sign-extended: -16 clears just the low four bits, whereas a non-negative
  // mask also clears the whole upper half.
  if (bad(r)) return;
  op_ext_reg(s, {0x81}, 4, r, w, 4, (int32_t)((uint32_t)imm));
}

void emit_or_imm32(sink_struct* s, int r, int32_t imm, int w) {
  if (bad(r)) return;
  if (r == RAX) {
    if (w) sink_emit1(s, 0x48);
    sink_emit1(s, 0x0d);
  } else {
    op_ext_reg(s, {0x81}, 1, r, w);
  }
  sink_emit4(s, (uint32_t)imm);
}

void emit_cmp_ind_imm32(sink_struct* s, int base, int32_t imm) {
  if (bad(base)) return;
  x86_insn i;
  insn_init(&i, {0x81});
  insn_set_ind(&i, 7, base, 0);
  emit_insn(&i, s);
  // x86_insn has no field for an immediate, so it is appended after the record, where the encoding
  // expects it.
  sink_emit4(s, (uint32_t)imm);
}

void emit_locked_noop(sink_struct* s) {
  // The OR with 0 leaves the stack word as it was but overwrites the arithmetic flags, so no
  // condition can be carried across it.
  for (uint8_t b : {0xf0, 0x83, 0x0c, 0x24, 0x00}) sink_emit1(s, b);
}

void emit_store_ind_imm32(sink_struct* s, int base, int32_t imm, int w) {
  if (bad(base)) return;
  x86_insn i;
  insn_init(&i, {0xc7});
  insn_set_ind(&i, 0, base, w);
  emit_insn(&i, s);
  sink_emit4(s, (uint32_t)imm);
}

void emit_cmp_thread_zero(sink_struct* s, int32_t d, int w) {
  // The base is fixed to RBX here and in the other _thread forms, so the emitted code must hold
  // that pointer in RBX when it runs.
  op_ext_disp32(s, {0x81}, 7, d, RBX, w, 4, (int32_t)(0));
}

// These opcodes take the destination a from ModRM.rm and the source b from ModRM.reg: emit_sub_reg
// of RAX and RCX with w gives 48 29 C8. The cmp and test forms write only flags, and adc also
// reads the carry left by earlier code.
#define ALU_REG(name, opc)                         \
  void name(sink_struct* s, int a, int b, int w) { \
    if (bad(a) || bad(b)) return;                  \
    op_regreg(s, {opc}, a, b, w);                  \
  }
ALU_REG(emit_add_reg, 0x01)
ALU_REG(emit_sub_reg, 0x29)
ALU_REG(emit_adc_reg, 0x11)
ALU_REG(emit_and_reg, 0x21)
ALU_REG(emit_or_reg, 0x09)
ALU_REG(emit_xor_reg, 0x31)
ALU_REG(emit_cmp_reg, 0x39)
ALU_REG(emit_test_reg, 0x85)
#undef ALU_REG

void emit_load_ind(sink_struct* s, int r, int base, int w) {
  if (bad(r) || bad(base)) return;
  x86_insn i;
  insn_init(&i, {0x8b});
  insn_set_ind(&i, r, base, w);
  emit_insn(&i, s);
}

void emit_store_ind(sink_struct* s, int base, int r, int w) {
  if (bad(r) || bad(base)) return;
  x86_insn i;
  insn_init(&i, {0x89});
  insn_set_ind(&i, r, base, w);
  emit_insn(&i, s);
}

void emit_add_disp32(sink_struct* s, int r, int32_t d, int base) {
  if (bad(r) || bad(base)) return;
  op_reg_disp32(s, {0x03}, r, d, base, 1);
}

void emit_and_thread(sink_struct* s, int r, int32_t d, int w) {
  if (bad(r)) return;
  op_reg_disp32(s, {0x23}, r, d, RBX, w);
}

// The memory operand is read even when the condition is false, so the address must be readable
// either way. Without w the upper half of r is cleared in both cases.
void emit_cmovcc_thread(sink_struct* s, int cc, int r, int32_t d, int w) {
  if (bad(r)) return;
  op_reg_disp32(s, {0x0f, (uint8_t)(0x40 + (cc & 15))}, r, d, RBX, w);
}

void emit_bt_disp32_imm8(sink_struct* s, int32_t d, int base, int bit) {
  if (bad(base)) return;
  // The operand is a dword, so the processor takes the bit number modulo 32; 35 would test bit 3.
  op_ext_disp32(s, {0x0f, 0xba}, 4, d, base, 0, 1, (int32_t)(uint8_t)(bit));
}

void emit_stc(sink_struct* s) { sink_emit1(s, 0xf9); }

void emit_vex_rr(sink_struct* s, int map, int pp, int w, uint8_t op, int reg, int vvvv, int rm) {
  sink_emit1(s, 0xc4);
  sink_emit1(s, (uint8_t)((reg & 8 ? 0 : 0x80) | 0x40 | (rm & 8 ? 0 : 0x20) | map));  // ~R ~X ~B
  // vvvv is stored inverted, so an unused source passed as 0 becomes the 1111 that the encoding
  // demands.
  sink_emit1(s, (uint8_t)((w ? 0x80 : 0) | (~vvvv & 15) << 3 | pp));
  sink_emit1(s, op);
  sink_emit1(s, (uint8_t)(0xc0 | (reg & 7) << 3 | (rm & 7)));
}

// R' and V' are fixed, so only registers 0 to 15 can be named. With rc 3 the fourth byte is 0x60 |
// 0x10 | 0x08 = 0x78; with a negative rc it is 0x08.
void emit_evex_rr(sink_struct* s, int map, int pp, int w, uint8_t op, int reg, int vvvv, int rm,
                  int rc) {
  sink_emit1(s, 0x62);
  // ~R ~X ~B ~R' (R' and X are 0 for registers 0 to 15) and the map.
  sink_emit1(s, (uint8_t)((reg & 8 ? 0 : 0x80) | 0x40 | (rm & 8 ? 0 : 0x20) | 0x10 | map));
  // The 0x04 is a bit that EVEX requires to be one.
  sink_emit1(s, (uint8_t)((w ? 0x80 : 0) | (~vvvv & 15) << 3 | 0x04 | pp));
  // No zeroing; with a rounding mode, the mode in L'L and b set (static
  // rounding); ~V'; no mask.
  sink_emit1(s, (uint8_t)(rc >= 0 ? (rc & 3) << 5 | 0x10 | 0x08 : 0x08));
  sink_emit1(s, op);
  sink_emit1(s, (uint8_t)(0xc0 | (reg & 7) << 3 | (rm & 7)));
}

void emit_op_index8_disp32(sink_struct* s, uint8_t op, bool wide, int r, int index, int32_t disp) {
  // Index 4 without REX.X means no index at all, so RSP cannot be one. R12 can, since REX.X tells
  // it apart; hence the test on four bits rather than three.
  if (bad(r) || bad(index) || (index & 15) == RSP) return;
  // [REX] op /r; ModRM mod 00 rm 100; SIB scale 8, base 101 (none: disp32).
  if (wide || ((r | index) & 8))
    sink_emit1(s, (uint8_t)((wide ? 0x48 : 0x40) | (r & 8 ? 0x04 : 0) | (index & 8 ? 0x02 : 0)));
  sink_emit1(s, op);
  sink_emit1(s, (uint8_t)(0x04 | (r & 7) << 3));
  sink_emit1(s, (uint8_t)(0xc0 | (index & 7) << 3 | 5));
  sink_emit4(s, (uint32_t)disp);
}

void emit_vex_disp32(sink_struct* s, int map, int pp, int w, uint8_t op, int reg, int vvvv,
                     int32_t disp, int base) {
  // Testing three bits turns away R12 as well as RSP: both would need a SIB byte, which this form
  // does not write.
  if (bad(base) || (base & 7) == RSP) return;
  sink_emit1(s, 0xc4);
  sink_emit1(s, (uint8_t)((reg & 8 ? 0 : 0x80) | 0x40 | (base & 8 ? 0 : 0x20) | map));
  sink_emit1(s, (uint8_t)((w ? 0x80 : 0) | (~vvvv & 15) << 3 | pp));
  sink_emit1(s, op);
  sink_emit1(s, (uint8_t)(0x80 | (reg & 7) << 3 | (base & 7)));
  sink_emit4(s, (uint32_t)disp);
}

void emit_setcc_disp32(sink_struct* s, int cc, int32_t d, int base) {
  if (bad(base)) return;
  op_ext_disp32(s, {0x0f, (uint8_t)(0x90 + (cc & 15))}, 0, d, base, 0);
}

// NOT leaves the flags alone, unlike the other arithmetic forms.
void emit_not(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0xf7}, 2, r, w);
}

void emit_bswap(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  // There is no ModRM byte, as the register sits in the opcode, so REX is built by hand. R9 with w
  // gives 49 0F C9.
  uint8_t rex = (uint8_t)((w ? REX_W : 0) | ((r & 8) ? REX_B : 0));
  if (rex) sink_emit1(s, (uint8_t)(0x40 | rex));
  sink_emit1(s, 0x0f);
  sink_emit1(s, (uint8_t)(0xc8 + (r & 7)));
}

void emit_rol_imm8(sink_struct* s, int r, int n, int w) {
  if (bad(r)) return;
  // The processor masks the count to 5 bits, or 6 with w, so rotating a 32-bit register by 32
  // changes nothing. The shifts below follow the same rule.
  op_ext_reg(s, {0xc1}, 0, r, w, 1, (int32_t)(uint8_t)(n));
}

void emit_shr_imm8(sink_struct* s, int r, int n, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0xc1}, 5, r, w, 1, (int32_t)(uint8_t)(n));
}

void emit_shl_imm8(sink_struct* s, int r, int n, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0xc1}, 4, r, w, 1, (int32_t)(uint8_t)(n));
}

// This is inc edi: it clears the upper half of RDI and, unlike an add of 1, keeps the carry flag.
void emit_inc_togo(sink_struct* s) {
  sink_emit1(s, 0xff);
  sink_emit1(s, 0xc7);
}

void emit_movq_to_xmm(sink_struct* s, int x, int r, int w) {
  if (bad(x) || bad(r)) return;
  sse66(s, {0x66, 0x0f, 0x6e}, r, x, w);
}

void emit_movq_from_xmm(sink_struct* s, int r, int x, int w) {
  if (bad(x) || bad(r)) return;
  // Opcode 7E also keeps the xmm register in ModRM.reg although it is the source here, so r and x
  // are passed as in emit_movq_to_xmm.
  sse66(s, {0x66, 0x0f, 0x7e}, r, x, w);
}

void emit_psrldq(sink_struct* s, int x, int n) {
  if (bad(x)) return;
  // Here ModRM.reg holds an opcode extension, 3 for right and 7 for left, and x sits in rm. The
  // count is in bytes, and anything above 15 clears the register.
  sse66(s, {0x66, 0x0f, 0x73}, x, 3, 0, 1, (int32_t)(uint8_t)(n));
}

void emit_pslldq(sink_struct* s, int x, int n) {
  if (bad(x)) return;
  sse66(s, {0x66, 0x0f, 0x73}, x, 7, 0, 1, (int32_t)(uint8_t)(n));
}

void emit_por(sink_struct* s, int x, int y) {
  if (bad(x) || bad(y)) return;
  sse66(s, {0x66, 0x0f, 0xeb}, y, x, 0);
}

void emit_movdqa(sink_struct* s, int x, int y) {
  if (bad(x) || bad(y)) return;
  sse66(s, {0x66, 0x0f, 0x6f}, y, x, 0);
}

void emit_pcmpeqd(sink_struct* s, int x, int y) {
  if (bad(x) || bad(y)) return;
  // Comparing a register with itself sets all 128 bits, whatever it held.
  sse66(s, {0x66, 0x0f, 0x76}, y, x, 0);
}

void emit_punpcklqdq(sink_struct* s, int x, int y) {
  if (bad(x) || bad(y)) return;
  // The low half of y becomes the high half of x, and the low half of x stays.
  sse66(s, {0x66, 0x0f, 0x6c}, y, x, 0);
}

static bool fits32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

void emit_jcc_abs(sink_struct* s, int cc, const void* target) {
  // The displacement counts from the end of the 6-byte jump and from where it is written now, so
  // the code must run at this address and not be copied elsewhere.
  int64_t rel = (int64_t)((uintptr_t)target - ((uintptr_t)s->xpc + 6));
  if (fits32(rel)) {
    emit_jcc_rel32(s, cc, (int32_t)rel);
    return;
  }
  // Out of reach: skip, on the inverted condition, an indirect jump through
  // the address that follows it (no register is clobbered).
  sink_emit1(s, (uint8_t)(0x70 + ((cc ^ 1) & 15)));
  // The short jump skips 14 bytes: 6 for the indirect jump and 8 for the address. A zero
  // RIP-relative displacement makes that jump read the address right behind it.
  sink_emit1(s, 14);
  sink_emit1(s, 0xff);
  sink_emit1(s, 0x25);
  sink_emit4(s, 0);
  sink_emit8(s, (uint64_t)(uintptr_t)target);
}

void emit_jmp_abs(sink_struct* s, const void* target) {
  int64_t rel = (int64_t)((uintptr_t)target - ((uintptr_t)s->xpc + 5));
  if (fits32(rel)) {
    emit_jmp_rel32(s, (int32_t)rel);
    return;
  }
  emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)target);
  sink_emit1(s, 0xff);
  sink_emit1(s, 0xe0);
}

void emit_call_reg(sink_struct* s, int r) {
  if (bad(r)) return;
  // Near calls and jumps through a register are 64 bits wide by default, so no REX.W is asked for.
  op_ext_reg(s, {0xff}, 2, r, 0);
}

void emit_jmp_reg(sink_struct* s, int r) {
  if (bad(r)) return;
  op_ext_reg(s, {0xff}, 4, r, 0);
}

void emit_ret(sink_struct* s) { sink_emit1(s, 0xc3); }

// --- further forms ---------------------------------------------------------------------

void emit_movzx8_disp32(sink_struct* s, int r, int32_t d, int base) {
  if (bad(r) || bad(base)) return;
  op_reg_disp32(s, {0x0f, 0xb6}, r, d, base, 0);
}

void emit_store8_disp32(sink_struct* s, int32_t d, int base, int r) {
  if (bad(r) || bad(base)) return;
  x86_insn i;
  insn_init(&i, {0x88});
  insn_set_disp32(&i, r, d, base, 0);
  // Without a REX byte, numbers 4 to 7 would store AH, CH, DH or BH. The value 0x40 makes rex
  // non-zero, so insn_encode writes the prefix, yet sets none of W, R, X and B.
  i.rex |= byte_rex(r);
  emit_insn(&i, s);
}

void emit_cmp8_imm_disp32(sink_struct* s, int32_t d, int base, int8_t imm) {
  if (bad(base)) return;
  op_ext_disp32(s, {0x80}, 7, d, base, 0, 1, (int32_t)(uint8_t)(imm));
}

void emit_cmp_disp32_imm32(sink_struct* s, int32_t d, int base, int32_t imm, int w) {
  if (bad(base)) return;
  op_ext_disp32(s, {0x81}, 7, d, base, w, 4, (int32_t)((uint32_t)imm));
}

void emit_store_imm8_disp32(sink_struct* s, int32_t d, int base, int8_t imm) {
  if (bad(base)) return;
  op_ext_disp32(s, {0xc6}, 0, d, base, 0, 1, (int32_t)(uint8_t)(imm));
}

void emit_add_disp32_imm8(sink_struct* s, int32_t d, int base, int8_t imm, int w) {
  if (bad(base)) return;
  // The processor sign-extends the byte, so an immediate of -1 subtracts one.
  op_ext_disp32(s, {0x83}, 0, d, base, w, 1, (int32_t)(uint8_t)(imm));
}

void emit_add_disp32_imm(sink_struct* s, int32_t d, int base, int32_t imm, int w) {
  // The cast keeps the value only from -128 to 127: 127 takes the short form, while 128 turns into
  // -128, differs and takes the long one.
  if (imm == (int8_t)imm) {
    emit_add_disp32_imm8(s, d, base, (int8_t)imm, w);
    return;
  }
  if (bad(base)) return;
  op_ext_disp32(s, {0x81}, 0, d, base, w, 4, (int32_t)((uint32_t)imm));
}

void emit_and_disp32_imm32(sink_struct* s, int32_t d, int base, int32_t imm, int w) {
  if (bad(base)) return;
  op_ext_disp32(s, {0x81}, 4, d, base, w, 4, (int32_t)((uint32_t)imm));
}

void emit_shl_disp32_imm8(sink_struct* s, int32_t d, int base, uint8_t imm, int w) {
  if (bad(base)) return;
  op_ext_disp32(s, {0xc1}, 4, d, base, w);
  sink_emit1(s, imm);
}

void emit_shr_disp32_imm8(sink_struct* s, int32_t d, int base, uint8_t imm, int w) {
  if (bad(base)) return;
  op_ext_disp32(s, {0xc1}, 5, d, base, w);
  sink_emit1(s, imm);
}

void emit_inc_disp32(sink_struct* s, int32_t d, int base, int w) {
  if (bad(base)) return;
  // INC and DEC keep the carry flag, so a carry chain can run across them.
  op_ext_disp32(s, {0xff}, 0, d, base, w);
}

void emit_dec_disp32(sink_struct* s, int32_t d, int base, int w) {
  if (bad(base)) return;
  op_ext_disp32(s, {0xff}, 1, d, base, w);
}

// scale is the power of two and not the factor: 3 multiplies the index by 8. With index RCX and
// base RDX the SIB byte is then 0xCA.
void emit_load_sib(sink_struct* s, int r, int scale, int index, int base, int w) {
  if (bad(r) || bad(index) || bad(base) || (index & 15) == RSP) return;
  x86_insn i;
  insn_init(&i, {0x8b});
  insn_set_sib(&i, r, scale, index, base, w);
  emit_insn(&i, s);
}

void emit_add_sib(sink_struct* s, int r, int scale, int index, int base, int w) {
  if (bad(r) || bad(index) || bad(base) || (index & 15) == RSP) return;
  x86_insn i;
  insn_init(&i, {0x03});
  insn_set_sib(&i, r, scale, index, base, w);
  emit_insn(&i, s);
}

void emit_lea_sib(sink_struct* s, int r, int scale, int index, int base) {
  if (bad(r) || bad(index) || bad(base) || (index & 15) == RSP) return;
  x86_insn i;
  insn_init(&i, {0x8d});
  // LEA only computes the address: no memory is read and the flags stay.
  insn_set_sib(&i, r, scale, index, base, 1);
  emit_insn(&i, s);
}

void emit_call_disp32(sink_struct* s, int32_t d, int base) {
  if (bad(base)) return;
  op_ext_disp32(s, {0xff}, 2, d, base, 0);
}

void emit_jmp_disp32(sink_struct* s, int32_t d, int base) {
  if (bad(base)) return;
  op_ext_disp32(s, {0xff}, 4, d, base, 0);
}

void emit_lea_disp32(sink_struct* s, int r, int32_t d, int base) {
  if (bad(r) || bad(base)) return;
  op_reg_disp32(s, {0x8d}, r, d, base, 1);
}

void emit_jmp_sib(sink_struct* s, int scale, int index, int base) {
  if (bad(index) || bad(base) || (index & 15) == RSP) return;
  x86_insn i;
  insn_init(&i, {0xff});
  insn_set_sib(&i, 4, scale, index, base, 0);
  emit_insn(&i, s);
}

void emit_movsxd(sink_struct* s, int dst, int src) {
  if (bad(dst) || bad(src)) return;
  // The source goes into ModRM.rm and the destination into reg, the reverse of the ALU_REG forms.
  op_regreg(s, {0x63}, src, dst, 1);
}

void emit_shrd_imm8(sink_struct* s, int dst, int src, int n) {
  if (bad(dst) || bad(src)) return;
  // The low n bits of src enter at the top of dst: with dst 0, src 1 and n 4 the result is
  // 0x10000000.
  op_regreg(s, {0x0f, 0xac}, dst, src, 0, 1, (int32_t)(uint8_t)(n));
}

// Only the low byte of r is written, so the rest must be cleared beforehand or the byte extended
// afterwards.
void emit_setcc_reg8(sink_struct* s, int cc, int r) {
  if (bad(r)) return;
  x86_insn i;
  insn_init(&i, {0x0f, (uint8_t)(0x90 + (cc & 15))});
  insn_set_regreg(&i, r, 0, 0);
  i.rex |= byte_rex(r);
  emit_insn(&i, s);
}

void emit_ldmxcsr(sink_struct* s, int32_t d, int base) {
  op_ext_disp32(s, {0x0f, 0xae}, 2, d, base, 0);
}
void emit_stmxcsr(sink_struct* s, int32_t d, int base) {
  op_ext_disp32(s, {0x0f, 0xae}, 3, d, base, 0);
}

void emit_fstcw(sink_struct* s, int32_t d, int base) {
  if (bad(base)) return;
  // The WAIT byte lets pending x87 exceptions be taken before the control word is stored.
  sink_emit1(s, 0x9b);
  op_ext_disp32(s, {0xd9}, 7, d, base, 0);
}

void emit_fldcw(sink_struct* s, int32_t d, int base) { op_ext_disp32(s, {0xd9}, 5, d, base, 0); }

void emit_ldmxcsr_sib(sink_struct* s, int32_t d, int scale, int index, int base) {
  if (bad(index) || bad(base) || (index & 15) == RSP) return;
  x86_insn i;
  insn_init(&i, {0x0f, 0xae});
  // Scale 2 steps through a table of 32-bit entries, each a complete MXCSR value.
  insn_set_sib_disp32(&i, 2, d, scale, index, base, 0);
  emit_insn(&i, s);
}

void emit_fldcw_sib(sink_struct* s, int32_t d, int scale, int index, int base) {
  if (bad(index) || bad(base) || (index & 15) == RSP) return;
  x86_insn i;
  insn_init(&i, {0xd9});
  insn_set_sib_disp32(&i, 5, d, scale, index, base, 0);
  emit_insn(&i, s);
}

void emit_lfence(sink_struct* s) {
  sink_emit1(s, 0x0f);
  sink_emit1(s, 0xae);
  sink_emit1(s, 0xe8);
}

void emit_mfence(sink_struct* s) {
  sink_emit1(s, 0x0f);
  sink_emit1(s, 0xae);
  sink_emit1(s, 0xf0);
}

// The push moves RSP by 8, so displacements from RSP are off by that much until the matching
// popfq.
void emit_pushfq(sink_struct* s) { sink_emit1(s, 0x9c); }
void emit_popfq(sink_struct* s) { sink_emit1(s, 0x9d); }

// Swapping AL and AH reverses the two bytes of AX and leaves the flags and the rest of RAX alone.
void emit_xchg_al_ah(sink_struct* s) {
  sink_emit1(s, 0x86);
  sink_emit1(s, 0xe0);
}

// --- arithmetic, bit-count and shift forms of the instruction translators -----------------

void emit_neg(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0xf7}, 3, r, w);
}

// One-operand multiply and divide of rdx:rax (edx:eax) by r.
void emit_mul(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0xf7}, 4, r, w);
}
void emit_imul1(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0xf7}, 5, r, w);
}
void emit_div(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  // The high half in rdx must be set first, to zero for a plain unsigned dividend. A zero divisor
  // or a quotient too wide for rax raises a divide fault.
  op_ext_reg(s, {0xf7}, 6, r, w);
}
void emit_idiv(sink_struct* s, int r, int w) {
  if (bad(r)) return;
  // The dividend's sign must fill rdx first, as emit_cqo does. The most negative value divided by
  // -1 faults too.
  op_ext_reg(s, {0xf7}, 7, r, w);
}

void emit_imul_reg(sink_struct* s, int dst, int src, int w) {
  if (bad(dst) || bad(src)) return;
  op_regreg(s, {0x0f, 0xaf}, src, dst, w);
}

void emit_imul_imm32(sink_struct* s, int dst, int src, int32_t imm, int w) {
  if (bad(dst) || bad(src)) return;
  op_regreg(s, {0x69}, src, dst, w, 4, (int32_t)((uint32_t)imm));
}

void emit_cqo(sink_struct* s, int w) {
  if (w) sink_emit1(s, 0x48);
  sink_emit1(s, 0x99);
}

void emit_bsr(sink_struct* s, int dst, int src, int w) {
  if (bad(dst) || bad(src)) return;
  // The result is the index of the highest set bit, 4 for 0x10. A zero source has none and only
  // sets ZF, so it needs a case of its own.
  op_regreg(s, {0x0f, 0xbd}, src, dst, w);
}

void emit_cmovcc_reg(sink_struct* s, int cc, int dst, int src, int w) {
  if (bad(dst) || bad(src)) return;
  op_regreg(s, {0x0f, (uint8_t)(0x40 + (cc & 15))}, src, dst, w);
}

void emit_popcnt(sink_struct* s, int dst, int src, int w) {
  if (bad(dst) || bad(src)) return;
  // The F3 prefix has to precede REX, which op_regreg writes first, so it is emitted separately.
  sink_emit1(s, 0xf3);
  op_regreg(s, {0x0f, 0xb8}, src, dst, w);
}

void emit_movsx8(sink_struct* s, int dst, int src) {
  if (bad(dst) || bad(src)) return;
  x86_insn i;
  insn_init(&i, {0x0f, 0xbe});
  // With w set a REX byte is always present, so sources 4 to 7 already mean spl..dil and byte_rex
  // is not needed.
  insn_set_regreg(&i, src, dst, 1);
  emit_insn(&i, s);
}

void emit_movsx16(sink_struct* s, int dst, int src) {
  if (bad(dst) || bad(src)) return;
  op_regreg(s, {0x0f, 0xbf}, src, dst, 1);
}

// Shifts and rotates by CL: ext 0 rol, 4 shl, 5 shr, 7 sar.
void emit_shift_cl(sink_struct* s, int ext, int r, int w) {
  if (bad(r)) return;
  // The count is masked as for the immediate forms, and a masked count of 0 leaves the flags as
  // they were.
  op_ext_reg(s, {0xd3}, ext, r, w);
}

void emit_sar_imm8(sink_struct* s, int r, int n, int w) {
  if (bad(r)) return;
  // The sign bit is copied in, so the result rounds toward minus infinity: -5 shifted by 1 gives
  // -3.
  op_ext_reg(s, {0xc1}, 7, r, w, 1, (int32_t)(uint8_t)(n));
}

void emit_xor_imm32(sink_struct* s, int r, int32_t imm, int w) {
  if (bad(r)) return;
  op_ext_reg(s, {0x81}, 6, r, w, 4, (int32_t)((uint32_t)imm));
}

void emit_test_imm32(sink_struct* s, int r, int32_t imm, int w) {
  if (bad(r)) return;
  // Only the flags change. With w the immediate is sign-extended, so a negative one also tests the
  // whole upper half.
  op_ext_reg(s, {0xf7}, 0, r, w, 4, (int32_t)((uint32_t)imm));
}

// The code sink and the x86-64 encoder: every byte of host code the
// translator makes (translated pages, the shared start-up routines, the
// trigger routines) is appended through a sink by these functions. There is
// no intermediate form; forward branches are patched through remembered
// positions.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

// Host register numbers of the x86-64 encoding.
enum host_reg : int {
  RAX = 0,
  RCX = 1,
  RDX = 2,
  RBX = 3,
  RSP = 4,
  RBP = 5,
  RSI = 6,
  RDI = 7,
  R8 = 8,
  R9 = 9,
  R10 = 10,
  R11 = 11,
  R12 = 12,
  R13 = 13,
  R14 = 14,
  R15 = 15,
};

// Condition codes of the x86-64 encoding.
enum x86_cc : int {
  CC_O = 0,
  CC_NO = 1,
  CC_B = 2,
  CC_AE = 3,
  CC_E = 4,
  CC_NE = 5,
  CC_BE = 6,
  CC_A = 7,
  CC_S = 8,
  CC_NS = 9,
  CC_P = 10,
  CC_NP = 11,
  CC_L = 12,
  CC_GE = 13,
  CC_LE = 14,
  CC_G = 15,
};

// One code area being written. A sink that runs out of room drops the byte
// and remembers it: the translation that owns it is then discarded whole.
struct sink_struct {
  uint8_t* xpc;  // next byte to be written
  int64_t left;  // bytes still free
  int64_t size;  // capacity
  uint64_t reserved;
  void* xlate_state;  // slots of the register mapper (never enabled)
  void* regmap;
  uint32_t full;  // a byte was dropped
};

// One x86-64 instruction being encoded; built on the stack and emitted.
struct x86_insn {
  uint8_t opcode[4];
  int last_opcode;  // index of the last opcode byte
  uint8_t rex;      // W 8, R 4, X 2, B 1; 0: no REX byte
  uint8_t has_modrm, modrm;
  uint8_t has_sib, sib;
  int disp_size;  // 1, 4, or none
  int32_t disp;
  uint8_t rex_inside;  // REX goes before each opcode byte i set in rex_mask
  uint8_t rex_mask;
};

constexpr uint8_t REX_W = 8, REX_R = 4, REX_X = 2, REX_B = 1;

// --- the sink -------------------------------------------------------------------------
void sink_init(sink_struct* s, void* buffer, int64_t size);
void sink_init_regmap(void* regmap, sink_struct* s, void* buffer, int64_t size);
// The sink ran out of room: the byte is dropped and the sink marked full.
uint8_t* sink_emit1_full(sink_struct* s);
// Near the end of the sink: byte by byte, so that a full sink is noted.
void sink_emit_bytes(sink_struct* s, const uint8_t* bytes, int n);
// Each is called for most bytes of translated code: inline, one store.
inline uint8_t* sink_emit1(sink_struct* s, uint8_t byte) {
  if (s->left <= 0) return sink_emit1_full(s);
  uint8_t* at = s->xpc;
  *s->xpc++ = byte;
  s->left--;
  return at;
}
// Little-endian, as the host.
inline void sink_emit4(sink_struct* s, uint32_t v) {
  if (s->left < 4) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    sink_emit_bytes(s, b, 4);
    return;
  }
  __builtin_memcpy(s->xpc, &v, 4);
  s->xpc += 4;
  s->left -= 4;
}
inline void sink_emit8(sink_struct* s, uint64_t v) {
  if (s->left < 8) {
    uint8_t b[8];
    for (int k = 0; k < 8; k++) b[k] = (uint8_t)(v >> (8 * k));
    sink_emit_bytes(s, b, 8);
    return;
  }
  __builtin_memcpy(s->xpc, &v, 8);
  s->xpc += 8;
  s->left -= 8;
}
inline uint8_t* sink_xpc(const sink_struct* s) { return s->xpc; }
void sink_destroy_xlate_state(sink_struct* s);
void sink_unmap_regmap(sink_struct* s);
// Patches the 32-bit displacement that ends at `ref` to reach the current position.
void resolve_reference_here(sink_struct* s, uint8_t* ref);
// Patches the 32-bit displacement that ends at `ref` to reach `target`.
void resolve_reference_to(uint8_t* ref, const uint8_t* target);

// --- records --------------------------------------------------------------------------
// Inline always: at most call sites the opcodes and registers are
// constants, and the record folds away into the stores of its bytes (about
// a tenth of the instructions of encoding it through calls).
#define X86_INLINE inline __attribute__((always_inline))
X86_INLINE uint8_t insn_rex_bits(int w, int reg, int index, int base) {
  return (uint8_t)((w ? REX_W : 0) | ((reg & 8) ? REX_R : 0) | ((index & 8) ? REX_X : 0) |
                   ((base & 8) ? REX_B : 0));
}

X86_INLINE void insn_init(x86_insn* i, std::initializer_list<uint8_t> opcodes) {
  *i = x86_insn{};
  int n = 0;
  for (uint8_t b : opcodes)
    if (n < 4) i->opcode[n++] = b;
  i->last_opcode = n - 1;
}

X86_INLINE void insn_set_regreg(x86_insn* i, int rm, int reg, int w) {
  i->has_modrm = 1;
  i->modrm = (uint8_t)(0xc0 | (reg & 7) << 3 | (rm & 7));
  i->rex |= insn_rex_bits(w, reg, 0, rm);
}

X86_INLINE void insn_set_disp32(x86_insn* i, int reg, int32_t disp, int base, int w) {
  i->has_modrm = 1;
  i->modrm = (uint8_t)(0x80 | (reg & 7) << 3 | (base & 7));
  if ((base & 7) == 4) {
    i->has_sib = 1;
    i->sib = 0x24;
  }
  i->disp_size = 4;
  i->disp = disp;
  i->rex |= insn_rex_bits(w, reg, 0, base);
}

X86_INLINE void insn_set_sib(x86_insn* i, int reg, int scale, int index, int base, int w) {
  i->has_modrm = 1;
  i->has_sib = 1;
  i->sib = (uint8_t)(scale << 6 | (index & 7) << 3 | (base & 7));
  if ((base & 7) == 5) {
    i->modrm = (uint8_t)(0x44 | (reg & 7) << 3);
    i->disp_size = 1;
    i->disp = 0;
  } else {
    i->modrm = (uint8_t)(0x04 | (reg & 7) << 3);
  }
  i->rex |= insn_rex_bits(w, reg, index, base);
}

X86_INLINE void insn_set_sib_disp32(x86_insn* i, int reg, int32_t disp, int scale, int index,
                                    int base, int w) {
  i->has_modrm = 1;
  i->modrm = (uint8_t)(0x84 | (reg & 7) << 3);
  i->has_sib = 1;
  i->sib = (uint8_t)(scale << 6 | (index & 7) << 3 | (base & 7));
  i->disp_size = 4;
  i->disp = disp;
  i->rex |= insn_rex_bits(w, reg, index, base);
}

// [base] without displacement (rbp/r13 take a zero disp8, rsp/r12 a SIB byte).
X86_INLINE void insn_set_ind(x86_insn* i, int reg, int base, int w) {
  i->has_modrm = 1;
  if ((base & 7) == 5) {
    i->modrm = (uint8_t)(0x40 | (reg & 7) << 3 | 5);
    i->disp_size = 1;
    i->disp = 0;
  } else {
    i->modrm = (uint8_t)((reg & 7) << 3 | (base & 7));
  }
  if ((base & 7) == 4) {
    i->has_sib = 1;
    i->sib = 0x24;
  }
  i->rex |= insn_rex_bits(w, reg, 0, base);
}

// Writes the instruction's bytes at p (at most 16) and returns their count.
X86_INLINE int insn_encode(const x86_insn* i, uint8_t* p) {
  uint8_t* const start = p;
  const uint8_t rex = (uint8_t)(0x40 | i->rex);
  if (i->rex && !i->rex_inside) *p++ = rex;
  for (int k = 0; k <= i->last_opcode; k++) {
    if (i->rex_inside && i->rex && (i->rex_mask & (1u << k))) *p++ = rex;
    *p++ = i->opcode[k];
  }
  if (i->has_modrm) *p++ = i->modrm;
  if (i->has_sib) *p++ = i->sib;
  if (i->disp_size == 1) {
    *p++ = (uint8_t)i->disp;
  } else if (i->disp_size == 4) {
    uint32_t d = (uint32_t)i->disp;
    __builtin_memcpy(p, &d, 4);
    p += 4;
  }
  return (int)(p - start);
}

X86_INLINE void emit_insn(const x86_insn* i, sink_struct* s) {
  // Where the longest encoding fits, the bytes go straight into the sink;
  // near its end they go byte by byte, so that a full sink is noted.
  if (s->left >= 16) {
    const int n = insn_encode(i, s->xpc);
    s->xpc += n;
    s->left -= n;
    return;
  }
  uint8_t bytes[16];
  sink_emit_bytes(s, bytes, insn_encode(i, bytes));
}

namespace x86_enc {

inline bool bad(int r) { return r < 0 || r > 15; }

// One instruction's bytes go straight into the sink where the longest
// instruction (15 bytes) fits, else into a buffer whose bytes are emitted one
// by one, so that a full sink is noted as for any byte. The write position
// is a local of the emitting function: the bytes stored through it cannot
// change it, which keeps it in a register.
X86_INLINE uint8_t* insn_begin(sink_struct* s, uint8_t* buf) {
  return s->left >= 16 ? s->xpc : buf;
}

X86_INLINE void insn_end(sink_struct* s, const uint8_t* buf, uint8_t* start, uint8_t* end) {
  if (start != buf) {
    s->left -= end - start;
    s->xpc = end;
  } else {
    sink_emit_bytes(s, buf, (int)(end - start));
  }
}

X86_INLINE void put_ops(uint8_t*& p, std::initializer_list<uint8_t> op) {
  int n = 0;
  for (uint8_t b : op)
    if (n++ < 4) *p++ = b;
}

X86_INLINE void put_rex(uint8_t*& p, int w, int reg, int index, int base) {
  uint8_t rex = insn_rex_bits(w, reg, index, base);
  if (rex) *p++ = (uint8_t)(0x40 | rex);
}

// An immediate of `size` bytes (0, 1 or 4).
X86_INLINE void put_imm(uint8_t*& p, int size, int32_t imm) {
  if (size == 1) {
    *p++ = (uint8_t)imm;
  } else if (size == 4) {
    memcpy(p, &imm, 4);
    p += 4;
  }
}

// Register forms: the opcodes, ModRM with both registers, an immediate.
X86_INLINE void op_regreg(sink_struct* s, std::initializer_list<uint8_t> op, int rm, int reg, int w,
                          int imm_size = 0, int32_t imm = 0) {
  uint8_t buf[16];
  uint8_t* const start = insn_begin(s, buf);
  uint8_t* p = start;
  put_rex(p, w, reg, 0, rm);
  put_ops(p, op);
  *p++ = (uint8_t)(0xc0 | (reg & 7) << 3 | (rm & 7));
  put_imm(p, imm_size, imm);
  insn_end(s, buf, start, p);
}

// One-operand forms whose ModRM reg field is an opcode extension.
X86_INLINE void op_ext_reg(sink_struct* s, std::initializer_list<uint8_t> op, int ext, int r, int w,
                           int imm_size = 0, int32_t imm = 0) {
  op_regreg(s, op, r, ext, w, imm_size, imm);
}

// [base + disp32] forms (a SIB byte for RSP and R12 bases), then an immediate.
X86_INLINE void op_reg_disp32(sink_struct* s, std::initializer_list<uint8_t> op, int r, int32_t d,
                              int base, int w, int imm_size = 0, int32_t imm = 0) {
  uint8_t buf[16];
  uint8_t* const start = insn_begin(s, buf);
  uint8_t* p = start;
  put_rex(p, w, r, 0, base);
  put_ops(p, op);
  *p++ = (uint8_t)(0x80 | (r & 7) << 3 | (base & 7));
  if ((base & 7) == 4) *p++ = 0x24;
  put_imm(p, 4, d);
  put_imm(p, imm_size, imm);
  insn_end(s, buf, start, p);
}

X86_INLINE void op_ext_disp32(sink_struct* s, std::initializer_list<uint8_t> op, int ext, int32_t d,
                              int base, int w, int imm_size = 0, int32_t imm = 0) {
  op_reg_disp32(s, op, ext, d, base, w, imm_size, imm);
}

}  // namespace x86_enc

// The forms most of translated code is made of, inline: at call sites with
// constant registers each becomes a few stores.
X86_INLINE void emit_add_imm8(sink_struct* s, int r, int8_t imm, int w) {
  if (x86_enc::bad(r)) return;
  x86_enc::op_ext_reg(s, {0x83}, 0, r, w, 1, (int32_t)(uint8_t)imm);
}

X86_INLINE void emit_cmp_imm32(sink_struct* s, int r, int32_t imm, int w) {
  if (x86_enc::bad(r)) return;
  x86_enc::op_ext_reg(s, {0x81}, 7, r, w, 4, imm);
}

X86_INLINE void emit_mov_reg(sink_struct* s, int dst, int src, int w) {
  if (x86_enc::bad(dst) || x86_enc::bad(src)) return;
  x86_enc::op_regreg(s, {0x8b}, src, dst, w);
}

X86_INLINE void emit_load_disp32(sink_struct* s, int r, int32_t d, int base, int w) {
  if (x86_enc::bad(r) || x86_enc::bad(base)) return;
  x86_enc::op_reg_disp32(s, {0x8b}, r, d, base, w);
}

X86_INLINE void emit_store_disp32(sink_struct* s, int32_t d, int base, int r, int w) {
  if (x86_enc::bad(r) || x86_enc::bad(base)) return;
  x86_enc::op_reg_disp32(s, {0x89}, r, d, base, w);
}

X86_INLINE void emit_store_imm32_disp32(sink_struct* s, int32_t d, int base, int32_t imm, int w) {
  if (x86_enc::bad(base)) return;
  x86_enc::op_ext_disp32(s, {0xc7}, 0, d, base, w, 4, imm);
}

X86_INLINE void emit_jcc_rel32(sink_struct* s, int cc, int32_t rel) {
  uint8_t buf[16];
  uint8_t* const start = x86_enc::insn_begin(s, buf);
  uint8_t* p = start;
  *p++ = 0x0f;
  *p++ = (uint8_t)(0x80 + (cc & 15));
  x86_enc::put_imm(p, 4, rel);
  x86_enc::insn_end(s, buf, start, p);
}

X86_INLINE void emit_jmp_rel32(sink_struct* s, int32_t rel) {
  uint8_t buf[16];
  uint8_t* const start = x86_enc::insn_begin(s, buf);
  uint8_t* p = start;
  *p++ = 0xe9;
  x86_enc::put_imm(p, 4, rel);
  x86_enc::insn_end(s, buf, start, p);
}

// --- encoder functions ----------------------------------------------------------------
void emit_mov_imm64(sink_struct* s, int r, uint64_t imm);
void emit_mov_imm32(sink_struct* s, int r, uint32_t imm, int w);
void emit_push(sink_struct* s, int r);
void emit_pop(sink_struct* s, int r);
void emit_push_hi(sink_struct* s, int r);
void emit_pop_hi(sink_struct* s, int r);
void emit_add_imm32(sink_struct* s, int r, int32_t imm, int w);
void emit_and_imm32(sink_struct* s, int r, int32_t imm, int w);
void emit_or_imm32(sink_struct* s, int r, int32_t imm, int w);
void emit_cmp_ind_imm32(sink_struct* s, int base, int32_t imm);
// lock or dword [rsp], 0: a full fence for stores against later loads,
// cheaper than MFENCE.
void emit_locked_noop(sink_struct* s);
// mov [base], imm32 (w: a 64-bit store of the sign-extended immediate)
void emit_store_ind_imm32(sink_struct* s, int base, int32_t imm, int w);
void emit_cmp_thread_zero(sink_struct* s, int32_t d, int w);
void emit_add_reg(sink_struct* s, int a, int b, int w);
void emit_sub_reg(sink_struct* s, int a, int b, int w);
void emit_and_reg(sink_struct* s, int a, int b, int w);
void emit_or_reg(sink_struct* s, int a, int b, int w);
void emit_xor_reg(sink_struct* s, int a, int b, int w);
void emit_cmp_reg(sink_struct* s, int a, int b, int w);
void emit_test_reg(sink_struct* s, int a, int b, int w);
void emit_load_ind(sink_struct* s, int r, int base, int w);
void emit_store_ind(sink_struct* s, int base, int r, int w);
void emit_add_disp32(sink_struct* s, int r, int32_t d, int base);
void emit_and_thread(sink_struct* s, int r, int32_t d, int w);
void emit_cmovcc_thread(sink_struct* s, int cc, int r, int32_t d, int w);
void emit_setcc_disp32(sink_struct* s, int cc, int32_t d, int base);
void emit_not(sink_struct* s, int r, int w);
void emit_bswap(sink_struct* s, int r, int w);
void emit_rol_imm8(sink_struct* s, int r, int n, int w);
void emit_shr_imm8(sink_struct* s, int r, int n, int w);
void emit_shl_imm8(sink_struct* s, int r, int n, int w);
void emit_inc_togo(sink_struct* s);
void emit_movq_to_xmm(sink_struct* s, int x, int r, int w);
void emit_movq_from_xmm(sink_struct* s, int r, int x, int w);
void emit_psrldq(sink_struct* s, int x, int n);
void emit_pslldq(sink_struct* s, int x, int n);
void emit_por(sink_struct* s, int x, int y);
// A conditional jump to an absolute address. Out of reach of a 32-bit
// displacement it becomes the inverted short jump over an indirect jump.
void emit_jcc_abs(sink_struct* s, int cc, const void* target);
// An unconditional jump; out of reach it goes through rax.
void emit_jmp_abs(sink_struct* s, const void* target);
void emit_call_reg(sink_struct* s, int r);
void emit_jmp_reg(sink_struct* s, int r);
// call / jmp qword [base + d]
void emit_call_disp32(sink_struct* s, int32_t d, int base);
void emit_jmp_disp32(sink_struct* s, int32_t d, int base);
void emit_ret(sink_struct* s);

// Forms the translator's own routines need beyond the table above.
void emit_movzx8_disp32(sink_struct* s, int r, int32_t d, int base);  // movzx r32, byte [base+d]
void emit_store8_disp32(sink_struct* s, int32_t d, int base, int r);  // mov byte [base+d], r8
void emit_cmp8_imm_disp32(sink_struct* s, int32_t d, int base, int8_t imm);
void emit_cmp_disp32_imm32(sink_struct* s, int32_t d, int base, int32_t imm, int w);
void emit_store_imm8_disp32(sink_struct* s, int32_t d, int base, int8_t imm);
void emit_add_disp32_imm8(sink_struct* s, int32_t d, int base, int8_t imm, int w);
// add/and [base + d], imm32; add picks the short form for a byte immediate.
void emit_add_disp32_imm(sink_struct* s, int32_t d, int base, int32_t imm, int w);
void emit_and_disp32_imm32(sink_struct* s, int32_t d, int base, int32_t imm, int w);
// shl/shr [base + d], imm8.
void emit_shl_disp32_imm8(sink_struct* s, int32_t d, int base, uint8_t imm, int w);
void emit_shr_disp32_imm8(sink_struct* s, int32_t d, int base, uint8_t imm, int w);
void emit_inc_disp32(sink_struct* s, int32_t d, int base, int w);
void emit_dec_disp32(sink_struct* s, int32_t d, int base, int w);
void emit_load_sib(sink_struct* s, int r, int scale, int index, int base, int w);
void emit_add_sib(sink_struct* s, int r, int scale, int index, int base, int w);
void emit_lea_sib(sink_struct* s, int r, int scale, int index, int base);
void emit_lea_disp32(sink_struct* s, int r, int32_t d, int base);
void emit_jmp_sib(sink_struct* s, int scale, int index, int base);
void emit_movsxd(sink_struct* s, int dst, int src);
void emit_shrd_imm8(sink_struct* s, int dst, int src, int n);
void emit_setcc_reg8(sink_struct* s, int cc, int r);
void emit_ldmxcsr(sink_struct* s, int32_t d, int base);
void emit_stmxcsr(sink_struct* s, int32_t d, int base);
void emit_fstcw(sink_struct* s, int32_t d, int base);
void emit_fldcw(sink_struct* s, int32_t d, int base);
void emit_ldmxcsr_sib(sink_struct* s, int32_t d, int scale, int index, int base);
void emit_fldcw_sib(sink_struct* s, int32_t d, int scale, int index, int base);
void emit_lfence(sink_struct* s);
void emit_mfence(sink_struct* s);
void emit_pushfq(sink_struct* s);
void emit_popfq(sink_struct* s);
void emit_xchg_al_ah(sink_struct* s);
void emit_movdqa(sink_struct* s, int x, int y);
void emit_pcmpeqd(sink_struct* s, int x, int y);
void emit_punpcklqdq(sink_struct* s, int x, int y);

// Forms of the instruction translators: arithmetic, bit counts, shifts.
void emit_neg(sink_struct* s, int r, int w);
void emit_mul(sink_struct* s, int r, int w);    // rdx:rax = rax * r, unsigned
void emit_imul1(sink_struct* s, int r, int w);  // rdx:rax = rax * r, signed
void emit_div(sink_struct* s, int r, int w);    // rax, rdx = rdx:rax / r, unsigned
void emit_idiv(sink_struct* s, int r, int w);   // signed
void emit_imul_reg(sink_struct* s, int dst, int src, int w);
void emit_imul_imm32(sink_struct* s, int dst, int src, int32_t imm, int w);
void emit_cqo(sink_struct* s, int w);  // cqo (w) or cdq
void emit_bsr(sink_struct* s, int dst, int src, int w);
void emit_cmovcc_reg(sink_struct* s, int cc, int dst, int src, int w);
void emit_popcnt(sink_struct* s, int dst, int src, int w);
void emit_movsx8(sink_struct* s, int dst, int src);   // movsx r64, r8
void emit_movsx16(sink_struct* s, int dst, int src);  // movsx r64, r16
// Shift or rotate r by cl: ext 0 rol, 4 shl, 5 shr, 7 sar.
void emit_shift_cl(sink_struct* s, int ext, int r, int w);
void emit_xor_imm32(sink_struct* s, int r, int32_t imm, int w);
void emit_adc_reg(sink_struct* s, int a, int b, int w);  // a += b + CF
void emit_bt_disp32_imm8(sink_struct* s, int32_t d, int base,
                         int bit);  // CF = bit of dword [base + d]
void emit_stc(sink_struct* s);      // CF = 1
// A three-byte-VEX instruction between registers: map 1 (0F), 2 (0F38) or 3
// (0F3A); pp 0, 1 (66), 2 (F3) or 3 (F2); W; L 0; vvvv the extra source (0
// when unused); ModRM register form reg, rm.
void emit_vex_rr(sink_struct* s, int map, int pp, int w, uint8_t op, int reg, int vvvv, int rm);
// The same with a memory operand [base + disp32] in place of rm (base not
// RSP or R12).
void emit_vex_disp32(sink_struct* s, int map, int pp, int w, uint8_t op, int reg, int vvvv,
                     int32_t disp, int base);
// An EVEX instruction between XMM0 to XMM15 (or opmask registers), map, pp
// and W as for emit_vex_rr, L 0; with rc >= 0 a scalar instruction with a
// static rounding mode that overrides MXCSR's and raises no flags (rc 0
// nearest, 1 down, 2 up, 3 toward zero).
void emit_evex_rr(sink_struct* s, int map, int pp, int w, uint8_t op, int reg, int vvvv, int rm,
                  int rc = -1);
// op r, [index * 8 + disp32] for a one-byte opcode taking r from ModRM.reg
// (no base register: an absolute address in the low 2 GiB); wide gives REX.W.
void emit_op_index8_disp32(sink_struct* s, uint8_t op, bool wide, int r, int index, int32_t disp);
void emit_sar_imm8(sink_struct* s, int r, int n, int w);
void emit_test_imm32(sink_struct* s, int r, int32_t imm, int w);

// The host register numbers of the scratch and temporary roles.
constexpr int jit_scratch0 = RAX, jit_scratch1 = RCX, jit_scratch2 = RDX;
constexpr int jit_temp0 = R9, jit_temp1 = R10, jit_temp2 = R11;

// Load and store translators: the byte, halfword, word and doubleword forms
// with displacement, index and update, the algebraic loads, the
// byte-reversed loads and stores, and load and store multiple and string
// immediate. The effective address goes to R9, the
// thread's translation routine leaves the host address in R10 (or leaves
// translated code, the instruction given back to the interpreter, when the
// page is not in the EMAT, when the access crosses a page, or when a trigger
// or watchpoint covers it), and the data moves with the guest byte order.
// Nothing architected changes before the access has found its page.
#include <algorithm>
#include <cstring>

#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "memory/emat.h"
#include "processor/processor_state.h"
#include "turbo/turbo_internal.h"

namespace {

sink_struct* S(xframe_s* x) { return xframe_sink(x); }

enum addr_e { A_DISP, A_DS, A_INDEX };

struct mem_form {
  int size;        // bytes
  bool store;      // else a load
  bool algebraic;  // sign-extending load
  bool reversed;   // byte-reversed
  bool update;     // RA takes the effective address
  addr_e addr;
};

// The fields of a load or store: the register it loads or stores (RT or RS),
// RA, and RB or the displacement in bytes (DS scaled by 4).
struct mem_fields {
  int data, ra, rb;
  int32_t disp;
};

template <int I>
constexpr mem_fields mem_fields_of(uint32_t word) {
  OperandsOf<I> o{word};
  mem_fields m{};
  if constexpr (requires { o.rt(); })
    m.data = (int)o.rt();
  else
    m.data = (int)o.rs();
  m.ra = (int)o.ra();
  if constexpr (requires { o.rb(); })
    m.rb = (int)o.rb();
  else if constexpr (requires { o.ds(); })
    m.disp = o.ds() * 4;
  else
    m.disp = o.d();
  return m;
}

// R9 = (RA|0) + displacement or RB, cut to 32 bits in 32-bit mode.
void effective_address(xframe_s* x, const mem_fields& op, addr_e addr) {
  sink_struct* s = S(x);
  // RA and RB from their loop registers when they have them.
  int ha = op.ra ? jit_gpr_host(x, op.ra) : -1;
  if (addr == A_INDEX) {
    int hb = jit_gpr_host(x, op.rb);
    if (ha >= 0 && hb >= 0) {
      emit_lea_sib(s, R9, 0, hb, ha);
    } else if (ha >= 0) {
      emit_load_disp32(s, R9, gpr_off(op.rb), RBX, 1);
      emit_add_reg(s, R9, ha, 1);
    } else {
      jit_load_gpr(x, R9, op.rb, 1);
      if (op.ra) emit_add_disp32(s, R9, gpr_off(op.ra), RBX);
    }
  } else {
    int32_t d = op.disp;
    if (op.ra == 0) {
      emit_mov_imm32(s, R9, (uint32_t)d, 1);
    } else if (ha >= 0) {
      if (d)
        emit_lea_disp32(s, R9, d, ha);
      else
        emit_mov_reg(s, R9, ha, 1);
    } else {
      emit_load_disp32(s, R9, gpr_off(op.ra), RBX, 1);
      if (d) emit_add_imm32(s, R9, d, 1);
    }
  }
  if (!xframe_mode64(x)) emit_mov_reg(s, R9, R9, 0);
}

// Reservations need natural alignment: a misaligned address leaves, and the
// interpreter raises the alignment interrupt.
void exit_if_misaligned(xframe_s* x, int size) {
  sink_struct* s = S(x);
  emit_mov_reg(s, RAX, R9, 0);
  emit_and_imm32(s, RAX, size - 1, 0);
  emit_jcc_abs(s, CC_NE, xstubs.exit_align);
}

// From the host address in `host`.
void load_data(xframe_s* x, const mem_form& f, int dst, int host) {
  switch (f.size) {
    case 1:
      jit_get_umem8(x, dst, host);
      break;
    case 2:
      if (f.reversed)
        jit_get_umem16_bswap(x, dst, host);
      else if (f.algebraic)
        jit_get_smem16(x, dst, host);
      else
        jit_get_umem16(x, dst, host);
      break;
    case 4:
      if (f.reversed)
        jit_get_umem32_bswap(x, dst, host);
      else if (f.algebraic)
        jit_get_smem32(x, dst, host);
      else
        jit_get_umem32(x, dst, host);
      break;
    default:
      if (f.reversed)
        jit_get_umem64_bswap(x, dst, host);
      else
        jit_get_umem64(x, dst, host);
      break;
  }
}

// To the host address in `host`.
void store_data(xframe_s* x, const mem_form& f, int src, int host) {
  switch (f.size) {
    case 1:
      jit_put_umem8(x, src, host);
      break;
    case 2:
      if (f.reversed)
        jit_put_umem16_bswap(x, src, host);
      else
        jit_put_umem16(x, src, host);
      break;
    case 4:
      if (f.reversed)
        jit_put_umem32_bswap(x, src, host);
      else
        jit_put_umem32(x, src, host);
      break;
    default:
      if (f.reversed)
        jit_put_umem64_bswap(x, src, host);
      else
        jit_put_umem64(x, src, host);
      break;
  }
}

// The data between RT (RS) and memory at the host address in `host`.
void move_data(xframe_s* x, const mem_fields& op, const mem_form& f, int host) {
  if (f.store) {
    // A byte from RS's loop register itself (the wider stores may swap
    // their source in place).
    int src = f.size == 1 ? jit_gpr_host(x, op.data) : -1;
    if (src < 0) {
      src = R11;
      jit_load_gpr(x, R11, op.data, 1);
    }
    store_data(x, f, src, host);
  } else {
    // Into RT's loop register when it has one.
    int dst = jit_gpr_host(x, op.data);
    if (dst < 0) dst = R11;
    load_data(x, f, dst, host);
    emit_store_disp32(S(x), gpr_off(op.data), RBX, dst, 1);
    jit_sync_gpr(x, op.data, dst);
  }
}

// A grouped access's data move (jit_group_move), packed: the form's size
// (bits 0-3), store, algebraic and reversed (bits 4-6), RT or RS (bits
// 8-12), and the host register the data is in or goes to (bits 16-19):
// RT's or a byte store's RS's loop register, else R11, as the translator
// sees them where the access is, since a cold path emits the move again
// where it does not.
uint32_t group_move_of(xframe_s* x, const mem_fields& op, const mem_form& f) {
  int data = jit_gpr_host(x, op.data);
  if (data < 0 || (f.store && f.size != 1)) data = R11;
  if (!f.store && data != R11) jit_note_gpr_synced(x, op.data);  // loaded into it
  return (uint32_t)f.size | f.store << 4 | f.algebraic << 5 | f.reversed << 6 |
         (uint32_t)op.data << 8 | (uint32_t)data << 16;
}

bool jit_load_store(xframe_s* x, const mem_fields& op, const mem_form& f) {
  // Invalid update forms, and doublewords on a 32-bit machine, are the interpreter's.
  if (f.update && (op.ra == 0 || (!f.store && op.ra == op.data))) return false;
  if (f.size == 8 && !xframe_machine64(x)) return false;
  sink_struct* s = S(x);
  // A displacement access without update may share its page's look-up with
  // others through the same base register.
  if (!f.update && f.addr != A_INDEX && op.ra && jit_ea_cache_plain(x, f.store) &&
      !xframe_is_pturbo(x)) {
    base_group g;
    if (int reg = jit_base_group(x, &g); reg >= 0) {
      jit_access_in_group(x, reg, g, op.ra, op.disp, f.size - 1, f.store, group_move_of(x, op, f));
      return true;
    }
  }
  effective_address(x, op, f.addr);
  // Nothing needs the effective address after the look-up without update,
  // nor with a displacement in 64-bit mode, where RA grows by it in place
  // after the access.
  bool keep_ea = f.update && (f.addr == A_INDEX || !xframe_mode64(x));
  int host = R10;
  if (f.store) {
    if (keep_ea)
      jit_xlate_write(x, f.size - 1);
    else
      host = jit_xlate_consuming(x, f.size - 1, true);
    move_data(x, op, f, host);
    jit_xlate_written(x);
  } else {
    if (keep_ea)
      jit_xlate_read(x, f.size - 1);
    else
      host = jit_xlate_consuming(x, f.size - 1, false);
    move_data(x, op, f, host);
  }
  if (!f.update) return true;
  if (host == R10) {
    emit_store_disp32(s, gpr_off(op.ra), RBX, R9, 1);
    jit_sync_gpr(x, op.ra, R9);
  } else if (int32_t d = op.disp) {
    jit_add_gpr_imm(x, op.ra, d);  // RA's cell grows by d
  }
  return true;
}

struct row {
  const char* name;
  mem_fields (*fields)(uint32_t word);  // through the record's operand view
  mem_form form;
};

// The record's mnemonic, its fields, and size, store, algebraic, reversed, update, address.
#define ROW(mn, ...)                                \
  {                                                 \
#mn, &mem_fields_of < II_##mn>, { __VA_ARGS__ } \
  }
constexpr row rows[] = {
    ROW(lbz, 1, false, false, false, false, A_DISP),
    ROW(lbzu, 1, false, false, false, true, A_DISP),
    ROW(lbzx, 1, false, false, false, false, A_INDEX),
    ROW(lbzux, 1, false, false, false, true, A_INDEX),
    ROW(lhz, 2, false, false, false, false, A_DISP),
    ROW(lhzu, 2, false, false, false, true, A_DISP),
    ROW(lhzx, 2, false, false, false, false, A_INDEX),
    ROW(lhzux, 2, false, false, false, true, A_INDEX),
    ROW(lha, 2, false, true, false, false, A_DISP),
    ROW(lhau, 2, false, true, false, true, A_DISP),
    ROW(lhax, 2, false, true, false, false, A_INDEX),
    ROW(lhaux, 2, false, true, false, true, A_INDEX),
    ROW(lwz, 4, false, false, false, false, A_DISP),
    ROW(lwzu, 4, false, false, false, true, A_DISP),
    ROW(lwzx, 4, false, false, false, false, A_INDEX),
    ROW(lwzux, 4, false, false, false, true, A_INDEX),
    ROW(lwax, 4, false, true, false, false, A_INDEX),
    ROW(lwaux, 4, false, true, false, true, A_INDEX),
    ROW(ldx, 8, false, false, false, false, A_INDEX),
    ROW(ldux, 8, false, false, false, true, A_INDEX),
    ROW(lhbrx, 2, false, false, true, false, A_INDEX),
    ROW(lwbrx, 4, false, false, true, false, A_INDEX),
    ROW(ldbrx, 8, false, false, true, false, A_INDEX),
    ROW(stb, 1, true, false, false, false, A_DISP),
    ROW(stbu, 1, true, false, false, true, A_DISP),
    ROW(stbx, 1, true, false, false, false, A_INDEX),
    ROW(stbux, 1, true, false, false, true, A_INDEX),
    ROW(sth, 2, true, false, false, false, A_DISP),
    ROW(sthu, 2, true, false, false, true, A_DISP),
    ROW(sthx, 2, true, false, false, false, A_INDEX),
    ROW(sthux, 2, true, false, false, true, A_INDEX),
    ROW(stw, 4, true, false, false, false, A_DISP),
    ROW(stwu, 4, true, false, false, true, A_DISP),
    ROW(stwx, 4, true, false, false, false, A_INDEX),
    ROW(stwux, 4, true, false, false, true, A_INDEX),
    ROW(stdx, 8, true, false, false, false, A_INDEX),
    ROW(stdux, 8, true, false, false, true, A_INDEX),
    ROW(sthbrx, 2, true, false, true, false, A_INDEX),
    ROW(stwbrx, 4, true, false, true, false, A_INDEX),
    ROW(stdbrx, 8, true, false, true, false, A_INDEX),
};
#undef ROW

// ld ldu lwa (primary 58) and std stdu (primary 62): the low two bits pick the form.
bool jit_ds_form(xframe_s* x, const jit_operands& op) {
  uint32_t w = op.word;
  bool store = Selectors{w}.po() == 62;
  switch (Selectors{w}.xo_ds()) {
    case 0:
      return jit_load_store(x, store ? mem_fields_of<II_std>(w) : mem_fields_of<II_ld>(w),
                            {8, store, false, false, false, A_DS});
    case 1:
      return jit_load_store(x, store ? mem_fields_of<II_stdu>(w) : mem_fields_of<II_ldu>(w),
                            {8, store, false, false, true, A_DS});
    case 2:
      if (store) return false;
      return jit_load_store(x, mem_fields_of<II_lwa>(w), {4, false, true, false, false, A_DS});
    default:
      return false;
  }
}

// By crack id: 1 + the index of its row, 0 for none. Constant data.
static_assert(std::size(rows) < 256, "a row's index fits a byte");
constexpr std::array<uint8_t, CRACK_ID_COUNT> form_by_id = [] {
  std::array<uint8_t, CRACK_ID_COUNT> by_id{};
  for (size_t k = 0; k < std::size(rows); k++)
    if (uint32_t id = crack_id_of(rows[k].name)) by_id[id] = (uint8_t)(k + 1);
  return by_id;
}();

const row* row_of(uint32_t crack_id) {
  uint8_t k = crack_id < CRACK_ID_COUNT ? form_by_id[crack_id] : 0;
  return k ? &rows[k - 1] : nullptr;
}

bool jit_table_form(xframe_s* x, const jit_operands& op) {
  const row* r = row_of(op.crack_id);
  return r && jit_load_store(x, r->fields(op.word), r->form);
}

// lwarx ldarx: the reservation is made on the real address of the access
// by the same bookkeeping the interpreter uses; a probing load first makes
// an untranslated address leave before any reservation exists.
bool jit_larx(xframe_s* x, const jit_operands& op, int size) {
  if (size == 8 && !xframe_machine64(x)) return false;
  if (xframe_is_standalone(x)) {
    jit_exit_unknown(x, op.crack_id, 0);
    return true;
  }
  sink_struct* s = S(x);
  mem_fields f = size == 8 ? mem_fields_of<II_ldarx>(op.word) : mem_fields_of<II_lwarx>(op.word);
  effective_address(x, f, A_INDEX);
  exit_if_misaligned(x, size);
  jit_xlate_read_cacheless(x, size - 1);
  if (size == 8)
    jit_get_umem64(x, R11, R10);
  else
    jit_get_umem32(x, R11, R10);
  emit_mov_reg(s, R11, RCX, 1);
  jit_callout(s, R10, size == 8 ? (const void*)&pturbo_do_ldarx : (const void*)&pturbo_do_lwarx);
  if (size == 8)
    jit_get_umem64(x, R11, R10);
  else
    jit_get_umem32(x, R11, R10);
  emit_store_disp32(s, gpr_off(f.data), RBX, R11, 1);
  jit_xlate_written(x);
  return true;
}

// stwcx. stdcx.: the callout decides, sets CR0 and answers where to store:
// the guest's address on success, a dummy doubleword otherwise, so a failed
// store-conditional costs no branch here.
bool jit_stcx(xframe_s* x, const jit_operands& op, int size) {
  if (size == 8 && !xframe_machine64(x)) return false;
  // A processor that forces store-conditionals to fail after a run of
  // failures counts them in the interpreter's store path.
  ThreadState* T = x->frame->last_thread;
  if (T && T->processor && T->processor->options[PO_CORVASH_FORCE_STCX_THRESHOLD]) return false;
  if (xframe_is_standalone(x)) {
    jit_exit_unknown(x, op.crack_id, 0);
    return true;
  }
  sink_struct* s = S(x);
  mem_fields f =
      size == 8 ? mem_fields_of<II_stdcx_dot>(op.word) : mem_fields_of<II_stwcx_dot>(op.word);
  effective_address(x, f, A_INDEX);
  exit_if_misaligned(x, size);
  // Without the translation cache: the callout needs the page entry in RCX.
  // The write translation revokes nothing: a store-conditional that fails
  // leaves other threads' reservations standing.
  emit_store_imm32_disp32(s, TOFF(stcx_translating), RBX, 1, 0);
  jit_xlate(x, EMAT_WRITE_OFFSET(), size - 1, 1);
  emit_store_imm32_disp32(s, TOFF(stcx_translating), RBX, 0, 0);
  emit_load_ind(s, RAX, R10, size == 8);
  emit_mov_reg(s, R11, RCX, 1);
  jit_callout(s, R10, size == 8 ? (const void*)&pturbo_do_stdcx : (const void*)&pturbo_do_stcx);
  emit_load_disp32(s, RAX, gpr_off(f.data), RBX, 1);
  if (size == 8)
    jit_put_umem64(x, RAX, R10);
  else
    jit_put_umem32(x, RAX, R10);
  jit_xlate_written(x);
  return true;
}

// lmw and stmw: one page check for the whole range, then a word per
// register from RT (RS) to 31. Big-endian only (the dispatch leaves
// little-endian mode to the interpreter); a misaligned address, and the
// invalid lmw whose RA is loaded, are the interpreter's.
bool jit_multiple(xframe_s* x, const jit_operands& op, bool store) {
  mem_fields f = store ? mem_fields_of<II_stmw>(op.word) : mem_fields_of<II_lmw>(op.word);
  if (xframe_modeLE(x) || (!store && f.ra >= f.data)) return false;
  sink_struct* s = S(x);
  effective_address(x, f, A_DISP);
  exit_if_misaligned(x, 4);
  int last = (32 - f.data) * 4 - 1;
  if (store)
    jit_xlate_write(x, last);
  else
    jit_xlate_read(x, last);
  for (int r = f.data; r < 32; r++) {
    if (store) {
      emit_load_disp32(s, R11, gpr_off(r), RBX, 0);
      jit_put_umem32(x, R11, R10);
    } else {
      jit_get_umem32(x, R11, R10);
      emit_store_disp32(s, gpr_off(r), RBX, R11, 1);
    }
    if (r < 31) emit_add_imm8(s, R10, 4, 1);
  }
  if (store) jit_xlate_written(x);
  return true;
}

// lswi and stswi: NB bytes (32 for 0) between memory at (RA) and the
// registers from RT (RS) on, wrapping after 31, four to a register, through
// the generated string routine of that register and count. The page check
// covers the whole words the routine reads, so a string within three bytes
// of a page's end, RA 0, and an lswi whose RA is loaded are the interpreter's.
bool jit_string_immediate(xframe_s* x, const jit_operands& op, bool store) {
  ThreadState* T = x->frame->last_thread;
  ProcessorState* P = T ? T->processor : nullptr;
  auto f = fields<II_lswi>(op);  // stswi names RT RS
  int rt = (int)(store ? fields<II_stswi>(op).rs() : f.rt()), ra = (int)f.ra();
  if (xframe_modeLE(x) || ra == 0 || !P || !P->options[PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED])
    return false;
  int n = f.nb() ? (int)f.nb() : 32;
  int registers = (n + 3) / 4;
  if (!store && ((ra - rt) & 31) < registers) return false;
  uint8_t** table = jit_string_routines(!store, 4);
  uint8_t* routine = table ? table[rt * 128 + n] : nullptr;
  if (!routine) return false;
  sink_struct* s = S(x);
  emit_load_disp32(s, R9, gpr_off(ra), RBX, xframe_mode64(x));
  if (store)
    jit_xlate_write(x, registers * 4 - 1);
  else
    jit_xlate_read(x, registers * 4 - 1);
  emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)routine);
  emit_call_reg(s, RAX);
  if (store) jit_xlate_written(x);
  return true;
}

// lswx and stswx: XER's byte count between memory at (RA|0) + (RB) and the
// registers from RT (RS) on, through the string routine of that register and
// count. Left to the interpreter at run time: the count 0 (whose effect the
// processor's options decide), a load whose registers would reach RA or RB
// (the invalid form), and a string whose words run past the page's end.
bool jit_string_indexed(xframe_s* x, const jit_operands& op, bool store) {
  ThreadState* T = x->frame->last_thread;
  ProcessorState* P = T ? T->processor : nullptr;
  if (xframe_modeLE(x) || !P || !P->options[PO_MOVE_ASSIST_INSTRUCTIONS_SUPPORTED]) return false;
  int32_t most = 127;  // the largest count translated code moves
  mem_fields f = store ? mem_fields_of<II_stswx>(op.word) : mem_fields_of<II_lswx>(op.word);
  if (!store) {
    if (f.data == f.rb || (f.data == f.ra && f.ra != 0)) return false;
    int32_t to_ra = 4 * ((f.ra - f.data) & 31), to_rb = 4 * ((f.rb - f.data) & 31);
    most = std::min({most, to_ra, to_rb});
    if (most == 0) return false;
  }
  uint8_t** table = jit_string_routines(!store, 4);
  if (!table) return false;
  sink_struct* s = S(x);
  effective_address(x, f, A_INDEX);
  auto count = [&](int r) {
    emit_load_disp32(s, r, TOFF(rest_of_xer), RBX, 0);
    emit_and_imm32(s, r, 127, 0);
  };
  count(R11);
  emit_lea_disp32(s, RAX, -1, R11);
  emit_cmp_imm32(s, RAX, most - 1, 0);
  emit_jcc_abs(s, CC_A, xstubs.exit_invalid);  // 0 wraps round to the top
  // The words the routine moves: ceil(count / 4) of them from the address.
  emit_lea_disp32(s, RAX, 3, R11);
  emit_and_imm32(s, RAX, -4, 0);
  emit_mov_reg(s, RDX, R9, 0);
  emit_and_imm32(s, RDX, 4095, 0);
  emit_add_reg(s, RAX, RDX, 0);
  emit_cmp_imm32(s, RAX, 4096, 0);
  emit_jcc_abs(s, CC_A, xstubs.exit_invalid);
  if (store)
    jit_xlate_write(x, 0);
  else
    jit_xlate_read(x, 0);
  count(R11);
  emit_add_imm32(s, R11, f.data << 7, 0);
  emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)table);
  x86_insn call;  // call [rax + r11 * 8]
  insn_init(&call, {0xff});
  insn_set_sib_disp32(&call, 2, 0, 3, R11, RAX, 0);
  emit_insn(&call, s);
  if (store) jit_xlate_written(x);
  return true;
}

}  // namespace

void jit_group_move(xframe_s* x, uint32_t move, int base, int32_t disp) {
  mem_form f{(int)(move & 15),
             (move >> 4 & 1) != 0,
             (move >> 5 & 1) != 0,
             (move >> 6 & 1) != 0,
             false,
             A_DISP};
  int n = (int)(move >> 8 & 31), data = (int)(move >> 16 & 15);
  if (f.store && data == R11) emit_load_disp32(S(x), R11, gpr_off(n), RBX, 1);
  jit_mem_move_at(x, data, base, disp, f.size, f.store, f.algebraic, f.reversed);
  if (!f.store) emit_store_disp32(S(x), gpr_off(n), RBX, data, 1);
}

void jit_index_address(xframe_s* x, uint32_t ra, uint32_t rb) {
  effective_address(x, {0, (int)ra, (int)rb, 0}, A_INDEX);
}

void jit_displacement_address(xframe_s* x, uint32_t ra, int32_t d) {
  effective_address(x, {0, (int)ra, 0, d}, A_DISP);
}

void jit_register_load_store_translators(void) {
  jit_register_named("lwarx",
                     [](xframe_s* x, const jit_operands& op) { return jit_larx(x, op, 4); });
  jit_register_named("ldarx",
                     [](xframe_s* x, const jit_operands& op) { return jit_larx(x, op, 8); });
  jit_register_named("stwcx.",
                     [](xframe_s* x, const jit_operands& op) { return jit_stcx(x, op, 4); });
  jit_register_named("stdcx.",
                     [](xframe_s* x, const jit_operands& op) { return jit_stcx(x, op, 8); });
  // The plain loads and stores leave or call their routine only from the
  // cold path of a miss, which takes the pending steps first: steady.
  auto always = [](uint32_t) { return true; };
  for (const row& r : rows) {
    jit_register_named(r.name, jit_table_form);
    jit_register_steady(r.name, always);
  }
  jit_register_named("ld ldu lwa std stdu", jit_ds_form);
  jit_register_steady("ld ldu lwa std stdu", always);
  jit_register_named(
      "lmw", [](xframe_s* x, const jit_operands& op) { return jit_multiple(x, op, false); });
  jit_register_named("stmw",
                     [](xframe_s* x, const jit_operands& op) { return jit_multiple(x, op, true); });
  jit_register_named("lswi", [](xframe_s* x, const jit_operands& op) {
    return jit_string_immediate(x, op, false);
  });
  jit_register_named("stswi", [](xframe_s* x, const jit_operands& op) {
    return jit_string_immediate(x, op, true);
  });
  jit_register_named(
      "lswx", [](xframe_s* x, const jit_operands& op) { return jit_string_indexed(x, op, false); });
  jit_register_named(
      "stswx", [](xframe_s* x, const jit_operands& op) { return jit_string_indexed(x, op, true); });
}

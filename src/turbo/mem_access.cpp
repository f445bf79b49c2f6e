// Guest memory access in translated code: the page-crossing check, the call
// of the thread's translation routine (which leaves the host address in r10),
// the thread's own cache of pages consulted before that call, the optional
// translation cache in XMM registers, the data moves with the
// guest byte order applied, and the callout into simulator functions.
#include "foundation/messages.h"
#include "memory/emat.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

uint32_t xlate_cache_enable[3] = {0, 0, 0};
uint32_t gAxCache[9] = {1, 1, 8, 1, 1, 8, 0, 4, 0};

namespace {

thread_local uint8_t* entry_hit[16];

sink_struct* S(xframe_s* x) { return xframe_sink(x); }
int mw(xframe_s* x) { return xframe_machine64(x); }
bool swap_plain(xframe_s* x) { return !xframe_modeLE(x); }

// r9's page is looked up in the thread's cache (turbo.ea_read or ea_write);
// a hit leaves the host address in r10, a miss jumps to the returned
// reference, which the caller resolves to its call of the routine.
//   r10 = r9 - tag: the offset in the slot's page, or a value of 4096 or
//   more (unsigned) for an address of another page;
//   below 4096 - n: same page, and the access's last byte too; then
//   r10 += host address of the page.
// An access that crosses into the next page therefore misses, and the
// routine's page check leaves with it.
// The look-up works on `reg`: R10 (a copy of R9, which keeps the address for
// the miss path) or R9 itself where the miss path adds the tag back.
uint8_t* ea_cache_lookup(sink_struct* s, int n, bool write, int reg = R10) {
  int32_t cache = write ? TOFF(ea_write) : TOFF(ea_read);
  int32_t tag = cache + (int32_t)offsetof(turbo_ea_cache, tag);
  int32_t host = cache + (int32_t)offsetof(turbo_ea_cache, host);
  int scale = emit_ea_cache_index(s, RDX);
  if (reg != R9) emit_mov_reg(s, reg, R9, 1);
  x86_insn sub;  // sub reg, [rbx + rdx*scale + tag]
  insn_init(&sub, {0x2b});
  insn_set_sib_disp32(&sub, reg, tag, scale, RDX, RBX, 1);
  emit_insn(&sub, s);
  emit_cmp_imm32(s, reg, 4096 - n, 1);
  emit_jcc_rel32(s, CC_AE, 0);
  uint8_t* miss = sink_xpc(s);
  x86_insn add;  // add reg, [rbx + rdx*scale + host]
  insn_init(&add, {0x03});
  insn_set_sib_disp32(&add, reg, host, scale, RDX, RBX, 1);
  emit_insn(&add, s);
  return miss;
}

// The page check and the call of the thread's read (0x100 in `how`) or
// write routine for [r9, r9 + n] (n the low byte of `how`). A steady word's
// miss (its pending steps in bits 16 up of `how`) takes the steps first,
// since the check, the routine and the access may leave, and takes them back
// after a probing load has made the access's fault, if any.
void call_routine(xframe_s* x, uint32_t how) {
  sink_struct* s = S(x);
  int n = (int)(how & 0xFF);
  int32_t steps = (int32_t)(how >> 16);
  jit_emit_steps(x, steps);
  if (n > 0) {
    // Carry exactly when (address mod 4096) + n reaches the next page.
    emit_shrd_imm8(s, RAX, R9, 12);
    emit_add_imm32(s, RAX, n << 20, 0);
    emit_jcc_abs(s, CC_B, xstubs.exit_align);
  }
  emit_call_disp32(s, (how & 0x100) ? TOFF(xlate_read) : TOFF(xlate_write), RBX);
  // A page the EMAT does not map comes back in the bias window, where the
  // access faults: it must fault here, while the steps are taken.
  if (steps) jit_get_umem8(x, RAX, R10);
  jit_emit_steps(x, -steps);
}

// A parallel-turbo store whose page was in the cache announces itself as
// the routine's fast path does: the host thread's reader flag set, made
// visible before the reservation count is read when this dispatch orders
// stores themselves (pturbo_store_fence), and the count read. A count above
// 0 means some thread holds a reservation: the routine is called with the
// flag still set (it announces again and revokes what the store must).
// Otherwise the fast-path store is counted and the store follows.
// jit_xlate_written withdraws the flag after the store either way.
void fence_stores(xframe_s* x, uint32_t) { emit_locked_noop(S(x)); }

void store_with_reservations(xframe_s* x, uint32_t) {
  emit_call_disp32(S(x), TOFF(xlate_write), RBX);
}

void announce_store(xframe_s* x) {
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, TOFF(my_reservation_reader_ptr), RBX, 1);
  emit_store_ind_imm32(s, RAX, 1, 0);
  emit_mov_imm64(s, RDX, (uint64_t)(uintptr_t)&pturbo_store_fence);
  emit_cmp_ind_imm32(s, RDX, 0);
  emit_jcc_rel32(s, CC_NE, 0);
  jit_cold_path(x, sink_xpc(s), fence_stores, 0);
  emit_load_disp32(s, RDX, TOFF(pturbo_reservation_count_ptr), RBX, 1);
  emit_cmp_ind_imm32(s, RDX, 0);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* reserved = sink_xpc(s);
  emit_add_disp32_imm8(s, PTURBO_SAFE_STORES_OFFSET, RAX, 1, 1);
  jit_cold_path(x, reserved, store_with_reservations, 0);
}

// The page check and the call of the thread's routine for [r9, r9 + n],
// after a look-up in the thread's cache when `cached`. The routine of a
// miss, or of a parallel-turbo store that finds a reservation, is called
// from code after the page's last word.
void translate_access(xframe_s* x, int routine, int n, bool cached) {
  sink_struct* s = S(x);
  bool read = routine == EMAT_READ_OFFSET();
  if (xframe_is_standalone(x)) {
    emit_load_disp32(s, R10, TOFF(xlate_read), RBX, 1);
    emit_add_reg(s, R10, R9, 1);
    return;
  }
  // A parallel-turbo store brings RSI and EDI up to date first: its
  // announcement may call the routine, which calls out.
  if (!read && xframe_is_pturbo(x)) jit_sync_pc(x);
  if (cached) {
    // A miss calls the routine from code after the page's last word, the
    // steps that a steady word left behind taken around it.
    uint8_t* miss = ea_cache_lookup(s, n, !read);
    if (!read && xframe_is_pturbo(x)) announce_store(x);
    jit_cold_path(x, miss, call_routine,
                  (uint32_t)n | (read ? 0x100 : 0) | jit_pending_steps(x) << 16);
    return;
  }
  jit_sync_pc(x);
  call_routine(x, (uint32_t)n | (read ? 0x100 : 0));
}

// An access's translation (after a look-up in the thread's cache when
// `cached`), then the turbo-performance record and the trace records.
void xlate_access(xframe_s* x, int routine, int n, int kind, bool cached) {
  if (routine != EMAT_READ_OFFSET() && routine != EMAT_WRITE_OFFSET()) {
    sim_do_error(__FILE__, __LINE__, "jit_xlate can't do fetch");
    return;
  }
  bool read = routine == EMAT_READ_OFFSET();
  translate_access(x, routine, n, cached);
  sink_struct* s = S(x);
  GenericMachine* M = xframe_machine(x);
  if (M && M->current_mode == MODE_TURBO_PERF) {
    emit_load_disp32(s, RAX, TS_OFF(exec_record_ptr), RBX, 1);
    emit_store_ind_imm32(s, RAX, read ? 3 : 4, 1);
    emit_store_disp32(s, 8, RAX, R10, 1);
    emit_add_disp32_imm8(s, TS_OFF(exec_record_ptr), RBX, 16, 1);
  }
  jit_trace_mem(x, kind);
}

// A miss of the look-up that worked on R9 itself (translate_consuming): R9
// back to the effective address (RDX still holds the slot), the routine
// called as for any miss, and its host address moved to R9.
void call_routine_consuming(xframe_s* x, uint32_t how) {
  sink_struct* s = S(x);
  bool read = how & 0x100;
  int32_t cache = read ? TOFF(ea_read) : TOFF(ea_write);
  x86_insn add;  // add r9, [rbx + rdx*scale + tag]
  insn_init(&add, {0x03});
  insn_set_sib_disp32(&add, R9, cache + (int32_t)offsetof(turbo_ea_cache, tag),
                      turbo_host_has_BMI1 ? 3 : 0, RDX, RBX, 1);
  emit_insn(&add, s);
  call_routine(x, how);
  emit_mov_reg(s, R9, R10, 1);
}

// Kind of a cached access: 0 reads, 1 writes.
void cached_access(xframe_s* x, int n, int kind, int routine, int trace_kind) {
  int xr = xmm_reserve();
  int yr = xmm_reserve();
  // Trace records and the paths of the XMM cache want RSI and EDI up to date.
  if (trc_mem_is_active() || (xlate_cache_enable[kind] && xr >= 0 && yr >= 0)) jit_sync_pc(x);
  // A hit in the cache skips the access's trace records: none while they are asked for.
  if (!xlate_cache_enable[kind] || xr < 0 || yr < 0 || trc_mem_is_active()) {
    xlate_access(x, routine, n, trace_kind, true);
    return;
  }
  sink_struct* s = S(x);
  int single = (int)gAxCache[3 * kind];
  int hits = (int)gAxCache[3 * kind + 1];
  jit_check_xlate_cache(s, xr, yr, single);
  jit_xlate(x, routine, n, trace_kind);
  jit_update_xlate_cache(s, xr, single);
  emit_jmp_rel32(s, 0);
  uint8_t* over = sink_xpc(s);
  for (int i = 0; i < hits && i < 16; i++)
    if (entry_hit[i]) resolve_reference_here(s, entry_hit[i]);
  int tmp = kind == 0 ? RAX : RBP;
  emit_mov_reg(s, tmp, R9, 1);
  emit_and_thread(s, tmp, TOFF(M64_JT_L3_SHIFT), 1);
  emit_and_thread(s, R10, TOFF(M64_NOT_JT_L3_SHIFT), 1);
  emit_or_reg(s, R10, tmp, 1);
  if (tmp == RBP) emit_ea_index_control(s);
  resolve_reference_here(s, over);
}

}  // namespace

void jit_xlate(xframe_s* x, int routine, int n, int kind) {
  xlate_access(x, routine, n, kind, false);
}

// r = r9's slot in the thread's cache (bits 12 to 19 of r9). With BMI1 one
// BEXTR under the control word that translated code keeps in ebp; else the
// slot times 8, from a rotate (BMI2's RORX leaves r9 as it is) or a move and
// a shift, and a mask.
int emit_ea_cache_index(sink_struct* s, int r) {
  static_assert(TURBO_EA_SLOTS == 256, "the slot is bits 12 to 19 of the address");
  if (turbo_host_has_BMI1) {
    // bextr r32, r9d, ebp: VEX.LZ.0F38.W0 F7 /r, the control in vvvv
    emit_vex_rr(s, 2, 0, 0, 0xf7, r, RBP, R9);
    return 3;
  }
  if (turbo_host_has_BMI2) {
    // rorx r32, r9d, 9: VEX.LZ.F2.0F3A.W0 F0 /r ib
    emit_vex_rr(s, 3, 3, 0, 0xf0, r, 0, R9);
    sink_emit1(s, 9);
  } else {
    emit_mov_reg(s, r, R9, 0);
    emit_shr_imm8(s, r, 9, 0);
  }
  emit_and_imm32(s, r, (TURBO_EA_SLOTS - 1) * 8, 0);
  return 0;
}

void emit_ea_index_control(sink_struct* s) {
  if (turbo_host_has_BMI1) emit_mov_imm32(s, RBP, TURBO_EA_INDEX_CONTROL, 0);
}

// An access whose effective address (R9) is not needed once its page is
// found: where the look-up is the plain one (no trace records or counts, no
// turbo-performance record, no translation cache in XMM registers, no
// parallel-turbo store announcement, not standalone), it subtracts the tag
// from R9 itself and adds the host address there, one move fewer on a hit;
// else the usual look-up. Returns the register with the host address.
int jit_xlate_consuming(xframe_s* x, int n, bool write) {
  if (!jit_ea_cache_plain(x, write) || (write && xframe_is_pturbo(x))) {
    if (write)
      jit_xlate_write(x, n);
    else
      jit_xlate_read(x, n);
    return R10;
  }
  uint8_t* miss = ea_cache_lookup(S(x), n, write, R9);
  jit_cold_path(x, miss, call_routine_consuming,
                (uint32_t)n | (write ? 0 : 0x100) | jit_pending_steps(x) << 16);
  return R9;
}

void jit_access_in_group(xframe_s* x, int reg, const base_group& g, int ra, int32_t d, int n,
                         bool write, uint32_t move) {
  sink_struct* s = S(x);
  uint32_t how = (uint32_t)n | (write ? 0 : 0x100) | jit_pending_steps(x) << 16;
  uint8_t* from;
  if (g.leader) {
    // R9 := the host address of the range's start, then reg := the base's.
    jit_displacement_address(x, (uint32_t)ra, g.lo);
    from = ea_cache_lookup(s, g.span - 1, write, R9);
    emit_lea_disp32(s, reg, -g.lo, R9);
    jit_base_group_started(x, reg);
  } else {
    emit_test_reg(s, reg, reg, 1);
    emit_jcc_rel32(s, CC_E, 0);
    from = sink_xpc(s);
  }
  jit_group_move(x, move, reg, d);
  // Without the register: the access's own page looked up, the data moved
  // through R10 the same way, and on after the access. The path's facts
  // packed small enough for a function object without an allocation.
  struct facts {
    uint32_t join;  // from the code's start
    uint32_t how;   // of call_routine
    uint32_t move;
    int16_t d;  // a displacement field
    uint8_t reg;
    uint8_t ra : 7, leader : 1;
  };
  static_assert(sizeof(facts) <= 16);
  facts f{(uint32_t)(sink_xpc(s) - xframe_code(x)),
          how,
          move,
          (int16_t)d,
          (uint8_t)reg,
          (uint8_t)ra,
          g.leader};
  jit_cold_path_with(x, from, [f](xframe_s* x) {
    sink_struct* s = S(x);
    if (f.leader) emit_xor_reg(s, f.reg, f.reg, 0);
    jit_displacement_address(x, f.ra, f.d);
    uint8_t* miss = ea_cache_lookup(s, (int)(f.how & 0xFF), !(f.how & 0x100));
    uint8_t* found = sink_xpc(s);
    jit_group_move(x, f.move, R10, 0);
    emit_jmp_abs(s, xframe_code(x) + f.join);
    resolve_reference_here(s, miss);
    call_routine(x, f.how);
    emit_jmp_abs(s, found);
  });
}

bool jit_ea_cache_plain(xframe_s* x, bool write) {
  GenericMachine* M = xframe_machine(x);
  return !xframe_is_standalone(x) && !trc_mem_is_active() && !xlate_cache_enable[write ? 1 : 0] &&
         !(M && M->current_mode == MODE_TURBO_PERF);
}

uint8_t* jit_ea_cache_probe(xframe_s* x, bool write) { return ea_cache_lookup(S(x), 0, write); }

void jit_xlate_read(xframe_s* x, int n) { cached_access(x, n, 0, EMAT_READ_OFFSET(), 0); }
void jit_xlate_read_cacheless(xframe_s* x, int n) { jit_xlate(x, EMAT_READ_OFFSET(), n, 0); }
void jit_xlate_write(xframe_s* x, int n) { jit_xlate_write_as(x, n, 1); }
void jit_xlate_write_as(xframe_s* x, int n, int kind) {
  cached_access(x, n, 1, EMAT_WRITE_OFFSET(), kind);
}

extern "C" uint64_t pturbo_store_done_callout(ThreadState* T, uint64_t, uint64_t, uint64_t) {
  return pturbo_store_done(T);
}

void jit_xlate_written(xframe_s* x) {
  if (!xframe_is_pturbo(x)) return;
  sink_struct* s = S(x);
  emit_load_disp32(s, RAX, TOFF(my_reservation_reader_ptr), RBX, 1);
  emit_store_ind_imm32(s, RAX, 0, 0);
  emit_cmp_disp32_imm32(s, TOFF(reserve_rcount_locked), RBX, 0, 1);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* skip = sink_xpc(s);
  jit_callout(s, R9, (const void*)&pturbo_store_done_callout);
  resolve_reference_here(s, skip);
}

// Counts and trace records of accesses belong to the trace libraries; with
// none active nothing is emitted. A dcbz counts as a store, as the
// interpreter counts it.
void jit_trace_mem(xframe_s* x, int kind) {
  if (kind < 0 || kind > 2) return;
  jit_count_event(x, 1);
  jit_count_event(x, kind == 0 ? 2 : 3);
  jit_trace_mem_records(x, kind);
}

void jit_check_xlate_cache(sink_struct* s, int xr, int yr, int single) {
  emit_mov_imm32(s, RAX, 0, 0);
  sink_emit1(s, 0x9e);  // sahf: the arithmetic flags start cleared
  emit_movq_to_xmm(s, xr, R9, 1);
  // psrlq x, [turbo.U128_CONST_JT_L3_SHIFT]
  x86_insn i;
  insn_init(&i, {0x66, 0x0f, 0xd3});
  insn_set_disp32(&i, xr, TOFF(U128_CONST_JT_L3_SHIFT), RBX, 0);
  i.rex_inside = 1;
  i.rex_mask = 2;
  emit_insn(&i, s);
  int entries = single ? 1 : 4;
  for (int e = 0; e < entries; e++) {
    int tag = single ? 8 : e, value = single ? 9 : 4 + e;
    emit_movq_from_xmm(s, R10, value, 1);
    // pshufd y, x, 0x44: both lanes hold this access's tag.
    x86_insn p;
    insn_init(&p, {0x66, 0x0f, 0x70});
    insn_set_regreg(&p, xr, yr, 0);
    p.rex_inside = 1;
    p.rex_mask = 2;
    emit_insn(&p, s);
    sink_emit1(s, 0x44);
    x86_insn q;  // pcmpeqq y, tag
    insn_init(&q, {0x66, 0x0f, 0x38, 0x29});
    insn_set_regreg(&q, tag, yr, 0);
    q.rex_inside = 1;
    q.rex_mask = 2;
    emit_insn(&q, s);
    x86_insn t;  // ptest y, y
    insn_init(&t, {0x66, 0x0f, 0x38, 0x17});
    insn_set_regreg(&t, yr, yr, 0);
    t.rex_inside = 1;
    t.rex_mask = 2;
    emit_insn(&t, s);
    emit_jcc_rel32(s, CC_NE, 0);
    entry_hit[e] = sink_xpc(s);
  }
  for (int e = entries; e < 16; e++) entry_hit[e] = nullptr;
}

void jit_update_xlate_cache(sink_struct* s, int xr, int single) {
  int tag0 = single ? 8 : 0, value0 = single ? 9 : 4;
  if (!single) {
    emit_movdqa(s, 3, 2);
    emit_movdqa(s, 7, 6);
    emit_movdqa(s, 2, 1);
    emit_movdqa(s, 6, 5);
    emit_movdqa(s, 1, 0);
    emit_movdqa(s, 5, 4);
  }
  emit_movdqa(s, tag0, xr);
  emit_movq_to_xmm(s, value0, R10, 1);
  x86_insn i;  // por tag0, [turbo.M128_Q1]
  insn_init(&i, {0x66, 0x0f, 0xeb});
  insn_set_disp32(&i, tag0, TOFF(M128_Q1), RBX, 0);
  i.rex_inside = 1;
  i.rex_mask = 2;
  emit_insn(&i, s);
}

// --- data moves ---------------------------------------------------------------------------
//
// A swapped access is one MOVBE where the host has it (a load or store with
// the byte swap; a swapping store then leaves its source as it was), else a
// plain move and BSWAP or XCHG AL, AH. Memory is at [base + disp].

namespace {

void load_ind(sink_struct* s, std::initializer_list<uint8_t> op, int dst, int base, int w,
              int32_t disp) {
  x86_insn i;
  insn_init(&i, op);
  if (disp)
    insn_set_disp32(&i, dst, disp, base, w);
  else
    insn_set_ind(&i, dst, base, w);
  emit_insn(&i, s);
}

bool use_movbe(bool swap) { return swap && turbo_host_has_MOVBE; }

// movbe r, [base] (0f 38 f0) and movbe [base], r (0f 38 f1); 16 bits with a 66 prefix.
void movbe(sink_struct* s, bool store, int r, int base, int bits, int32_t disp) {
  if (bits == 16) sink_emit1(s, 0x66);
  load_ind(s, {0x0f, 0x38, (uint8_t)(store ? 0xf1 : 0xf0)}, r, base, bits == 64, disp);
}

// mov r, [base + disp] and mov [base + disp], r.
void plain_load(sink_struct* s, int r, int base, int w, int32_t disp) {
  if (disp)
    emit_load_disp32(s, r, disp, base, w);
  else
    emit_load_ind(s, r, base, w);
}

void plain_store(sink_struct* s, int base, int r, int w, int32_t disp) {
  if (disp)
    emit_store_disp32(s, disp, base, r, w);
  else
    emit_store_ind(s, base, r, w);
}

}  // namespace

void jit_get_umem8(xframe_s* x, int dst, int base) {
  load_ind(S(x), {0x0f, 0xb6}, dst, base, 0, 0);
}

static void umem16(xframe_s* x, int dst, int base, bool swap, int32_t disp) {
  sink_struct* s = S(x);
  if (use_movbe(swap)) {
    movbe(s, false, dst, base, 16, disp);
    x86_insn i;  // movzx dst32, dst16
    insn_init(&i, {0x0f, 0xb7});
    insn_set_regreg(&i, dst, dst, 0);
    emit_insn(&i, s);
    return;
  }
  load_ind(s, {0x0f, 0xb7}, RAX, base, 0, disp);
  if (swap) emit_xchg_al_ah(s);
  emit_mov_reg(s, dst, RAX, 0);
}

void jit_get_umem16(xframe_s* x, int dst, int base) { umem16(x, dst, base, swap_plain(x), 0); }

static void smem16(xframe_s* x, int dst, int base, bool swap, int32_t disp) {
  sink_struct* s = S(x);
  int from = RAX;
  if (use_movbe(swap)) {
    movbe(s, false, dst, base, 16, disp);
    from = dst;
  } else {
    load_ind(s, {0x0f, 0xb7}, RAX, base, 0, disp);
    if (swap) emit_xchg_al_ah(s);
  }
  x86_insn i;  // movsx dst, ax (or dst16)
  insn_init(&i, {0x0f, 0xbf});
  insn_set_regreg(&i, from, dst, mw(x));
  emit_insn(&i, s);
}

void jit_get_smem16(xframe_s* x, int dst, int base) { smem16(x, dst, base, swap_plain(x), 0); }

static void umem32(xframe_s* x, int dst, int base, bool swap, int32_t disp) {
  if (use_movbe(swap)) return movbe(S(x), false, dst, base, 32, disp);
  plain_load(S(x), dst, base, 0, disp);
  if (swap) emit_bswap(S(x), dst, 0);
}

void jit_get_umem32(xframe_s* x, int dst, int base) { umem32(x, dst, base, swap_plain(x), 0); }

void jit_get_smem32(xframe_s* x, int dst, int base) {
  umem32(x, dst, base, swap_plain(x), 0);
  emit_movsxd(S(x), dst, dst);
}

static void umem64(xframe_s* x, int dst, int base, bool swap, int32_t disp) {
  if (use_movbe(swap)) return movbe(S(x), false, dst, base, 64, disp);
  plain_load(S(x), dst, base, 1, disp);
  if (swap) emit_bswap(S(x), dst, 1);
}

void jit_get_umem64(xframe_s* x, int dst, int base) { umem64(x, dst, base, swap_plain(x), 0); }

static void put8(xframe_s* x, int src, int base, int32_t disp) {
  x86_insn i;
  insn_init(&i, {0x88});
  if (disp)
    insn_set_disp32(&i, src, disp, base, 0);
  else
    insn_set_ind(&i, src, base, 0);
  if (src >= 4 && src <= 7) i.rex |= 0x40;
  emit_insn(&i, S(x));
}

void jit_put_umem8(xframe_s* x, int src, int base) { put8(x, src, base, 0); }

static void put16(xframe_s* x, int src, int base, bool swap, int32_t disp) {
  sink_struct* s = S(x);
  if (use_movbe(swap)) return movbe(s, true, src, base, 16, disp);
  emit_mov_reg(s, RAX, src, 0);
  if (swap) emit_xchg_al_ah(s);
  sink_emit1(s, 0x66);
  load_ind(s, {0x89}, RAX, base, 0, disp);
}

void jit_put_umem16(xframe_s* x, int src, int base) { put16(x, src, base, swap_plain(x), 0); }

static void put32(xframe_s* x, int src, int base, bool swap, int32_t disp) {
  if (use_movbe(swap)) return movbe(S(x), true, src, base, 32, disp);
  if (swap) emit_bswap(S(x), src, 0);
  plain_store(S(x), base, src, 0, disp);
}

void jit_put_umem32(xframe_s* x, int src, int base) { put32(x, src, base, swap_plain(x), 0); }

static void put64(xframe_s* x, int src, int base, bool swap, int32_t disp) {
  if (use_movbe(swap)) return movbe(S(x), true, src, base, 64, disp);
  if (swap) emit_bswap(S(x), src, 1);
  plain_store(S(x), base, src, 1, disp);
}

void jit_put_umem64(xframe_s* x, int src, int base) { put64(x, src, base, swap_plain(x), 0); }

void jit_get_umem16_bswap(xframe_s* x, int dst, int base) {
  umem16(x, dst, base, !swap_plain(x), 0);
}
void jit_get_umem32_bswap(xframe_s* x, int dst, int base) {
  umem32(x, dst, base, !swap_plain(x), 0);
}
void jit_get_umem64_bswap(xframe_s* x, int dst, int base) {
  umem64(x, dst, base, !swap_plain(x), 0);
}
void jit_put_umem16_bswap(xframe_s* x, int src, int base) {
  put16(x, src, base, !swap_plain(x), 0);
}
void jit_put_umem32_bswap(xframe_s* x, int src, int base) {
  put32(x, src, base, !swap_plain(x), 0);
}
void jit_put_umem64_bswap(xframe_s* x, int src, int base) {
  put64(x, src, base, !swap_plain(x), 0);
}

void jit_mem_move_at(xframe_s* x, int r, int base, int32_t disp, int size, bool store,
                     bool algebraic, bool reversed) {
  bool swap = swap_plain(x) != reversed;
  if (store) {
    switch (size) {
      case 1:
        return put8(x, r, base, disp);
      case 2:
        return put16(x, r, base, swap, disp);
      case 4:
        return put32(x, r, base, swap, disp);
      default:
        return put64(x, r, base, swap, disp);
    }
  }
  switch (size) {
    case 1:
      return load_ind(S(x), {0x0f, 0xb6}, r, base, 0, disp);
    case 2:
      return algebraic ? smem16(x, r, base, swap, disp) : umem16(x, r, base, swap, disp);
    case 4:
      umem32(x, r, base, swap, disp);
      if (algebraic) emit_movsxd(S(x), r, r);
      return;
    default:
      return umem64(x, r, base, swap, disp);
  }
}

// --- callouts -----------------------------------------------------------------------------

// The called function follows the host's calling convention; rdi, rsi and r8
// are saved around it, and the stack is aligned to 16 bytes at the call
// whatever the depth of the caller (rbp keeps the old stack pointer). The
// low doublewords of XMM0 to XMM3 (FPRs that loops hold) are kept too.
void jit_callout(sink_struct* s, int result, const void* function) {
  emit_push(s, RDI);
  emit_push(s, RSI);
  emit_push(s, R8);
  emit_push(s, RBP);
  emit_mov_reg(s, RBP, RSP, 1);
  emit_and_imm32(s, RSP, -16, 1);
  emit_add_imm8(s, RSP, -32, 1);
  for (int k = 0; k < 4; k++) {  // movq [rsp + 8k], xmmk
    for (uint8_t b : {0x66, 0x0F, 0xD6}) sink_emit1(s, b);
    sink_emit1(s, (uint8_t)(0x44 | k << 3));
    sink_emit1(s, 0x24);
    sink_emit1(s, (uint8_t)(8 * k));
  }
  emit_mov_reg(s, RDI, RBX, 1);
  emit_mov_reg(s, RSI, R9, 1);
  emit_mov_reg(s, RDX, R10, 1);
  emit_mov_reg(s, RCX, R11, 1);
  emit_store_imm32_disp32(s, TOFF(callout_flag), RBX, 1, 0);
  emit_mov_imm64(s, RAX, (uint64_t)(uintptr_t)function);
  emit_call_reg(s, RAX);
  for (int k = 0; k < 4; k++) {  // movq xmmk, [rsp + 8k]
    for (uint8_t b : {0xF3, 0x0F, 0x7E}) sink_emit1(s, b);
    sink_emit1(s, (uint8_t)(0x44 | k << 3));
    sink_emit1(s, 0x24);
    sink_emit1(s, (uint8_t)(8 * k));
  }
  if (result >= 0) emit_mov_reg(s, result, RAX, 1);
  emit_store_imm32_disp32(s, TOFF(callout_flag), RBX, 0, 0);
  emit_mov_reg(s, RSP, RBP, 1);
  emit_pop(s, RBP);
  emit_pop(s, R8);
  emit_pop(s, RSI);
  emit_pop(s, RDI);
}

void emit_load_xlate_regs(sink_struct* s) { emit_load_disp32(s, R15, TOFF(demat), RBX, 1); }

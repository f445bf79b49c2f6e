// The translator's state of a thread: its creation, the unpacked XER and CR
// that translated code works on and their packing back into the cells, the
// pending FPSCR result class, and the estimate of instructions executed in a
// time window that statistics use while a thread runs translated code.
#include <cstdlib>
#include <cstring>

#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "fixedpoint/semantics.h"
#include "fp/fp160.h"
#include "processor/processor_state.h"
#include "turbo/trace.h"
#include "turbo/turbo_internal.h"

namespace {

uint64_t implemented(const Reg64& c) {
  return (c.rti && c.rti->rdte) ? c.rti->rdte->implemented_bits_mask : ~0ull;
}
uint64_t implemented32(const Reg32& c) {
  return (c.rti && c.rti->rdte) ? c.rti->rdte->implemented_bits_mask : ~0ull;
}

}  // namespace

void turbo_Thread_Init(ThreadState* T, uint64_t srr1_mask) {
  if (!T) return;
  thread_turbo& t = T->turbo;
  memset(&t, 0, sizeof t);
  auto* imix = static_cast<uint64_t*>(calloc(3 * CRACK_MIX_COUNTERS, sizeof(uint64_t)));
  t.imix_table_user = imix;
  t.imix_table_super = imix ? imix + CRACK_MIX_COUNTERS : nullptr;
  t.imix_table_hyper = imix ? imix + 2 * CRACK_MIX_COUNTERS : nullptr;
  t.imix_table = t.imix_table_user;
  t.srr1_mask = srr1_mask;
  turbo_ea_cache_clear(T);
  static const uint32_t mxcsr[4] = {0x1F80, 0x7F80, 0x5F80, 0x3F80};
  static const uint32_t fcw[4] = {0x037F, 0x0F7F, 0x0B7F, 0x077F};
  memcpy(t.mxcsr_values, mxcsr, sizeof mxcsr);
  memcpy(t.fcw_values, fcw, sizeof fcw);
  t.ones32 = 0xFFFFFFFFu;
  t.zero64 = 0;
  t.nop = 0;
  t.double_one = 1.0;
  t.mxcsr_save = 0;
  t.last_modified_fpr = -1;
  t.last_modified_cr = -1;
  t.fp_lanes[0] = ~0ull;
  t.counted_pc = ~0ull;
  // Translation-cache constants: tags are page numbers; the high lane of a
  // stored tag is all ones, which no tag equals.
  t.U128_CONST_JT_L3_SHIFT = {12, 0};
  t.M128_Q0 = {~0ull, 0};
  t.M128_Q1 = {0, ~0ull};
  t.M64_JT_L3_SHIFT = 0xFFF;
  t.M64_NOT_JT_L3_SHIFT = ~0xFFFull;
  turbo_ea_cache_clear(T);
}

void turbo_Thread_Quit(ThreadState* T) {
  if (!T) return;
  free(T->turbo.imix_table_user);
  T->turbo.imix_table_user = T->turbo.imix_table_super = T->turbo.imix_table_hyper = nullptr;
  T->turbo.imix_table = nullptr;
  trc_task_buffer_free(T);
}

// --- XER, CR and FPSCR --------------------------------------------------------------------

void turbo_unpack_XER(ThreadState* T) {
  thread_turbo& t = T->turbo;
  uint64_t x = T->_XER.value;
  t.rest_of_xer = x;
  t.ca = (x & XER_CA) ? 1 : 0;
  t.ov = (x & XER_OV) ? 1 : 0;
  t.so = (x & XER_SO) ? 1 : 0;
  uint32_t so_byte = (uint32_t)t.so << 24;
  auto twice = [](uint32_t field) { return (uint64_t)field << 32 | field; };
  t.crf_lt = twice(0x00000001u | so_byte);
  t.crf_gt = twice(0x00000100u | so_byte);
  t.crf_eq = twice(0x00010000u | so_byte);
  t.ca32 = (x & XER_CA32) ? 1 : 0;
  t.ov32 = (x & XER_OV32) ? 1 : 0;
  for (int i = 0; i < 3; i++) t.fxcc[i] = (int8_t)((x >> (27 - i)) & 1);
  if (x & 0x01000000) t.fxcc[2] |= (int8_t)0x80;
}

// CA32 and OV32 are kept unless the partition runs in an older compatibility
// mode (PCR) or the thread's SIM_CTRL1 turns them off. The answer is the
// thread's own: a page translated for one thread runs for all of them.
int turbo_xer32_enabled(ThreadState* T) {
  ProcessorState* P = T->lpar_PS ? T->lpar_PS : T->processor;
  if (P && (P->_PCR.value & PCR_207)) return 0;
  return (T->_SIM_CTRL1.value & SIM_CTRL1_XER_32BIT_FLAGS) ? 1 : 0;
}

namespace {

constexpr uint64_t LOW_BITS = 0x0101010101010101ull;

// Eight CR bits, the first the most significant of `byte`, as eight bytes of
// 0 or 1 in memory order: each byte keeps its own bit of the copied byte,
// then becomes 1 when that bit is set.
uint64_t spread_cr_byte(uint32_t byte) {
  uint64_t copies = (uint64_t)(byte & 0xFF) * LOW_BITS;
  uint64_t own = copies & 0x0102040810204080ull;
  return ((own + 0x7F7F7F7F7F7F7F7Full) & 0x8080808080808080ull) >> 7;
}

// The reverse: the low bits of eight bytes, the first byte's the most
// significant of the result (the products of distinct bytes never overlap).
uint32_t gather_cr_byte(uint64_t bytes) {
  return (uint32_t)(((bytes & LOW_BITS) * 0x8040201008040201ull) >> 56);
}

}  // namespace

void jit_before(ThreadState* T, void*) {
  thread_turbo& t = T->turbo;
  uint32_t cr = T->_CR.value;
  for (int k = 0; k < 4; k++) {
    uint64_t bytes = spread_cr_byte(cr >> (24 - 8 * k));
    memcpy(&t.crbit[8 * k], &bytes, 8);
  }
  turbo_unpack_XER(T);
  t.xer32_enabled = (int8_t)turbo_xer32_enabled(T);
  t.callout_flag = 0;
}

uint64_t turbo_get_XER(ThreadState* T) {
  const thread_turbo& t = T->turbo;
  uint64_t x = t.rest_of_xer & ~(XER_SO | XER_OV | XER_CA | XER_OV32 | XER_CA32 | XER_FXCC);
  for (int i = 0; i < 3; i++)
    if (t.fxcc[i] & 1) x |= (uint64_t)1 << (27 - i);
  if (t.fxcc[2] & 0x80) x |= 0x01000000;
  if (t.so) x |= XER_SO;
  if (t.ov) x |= XER_OV;
  if (t.ca) x |= XER_CA;
  if (t.ov32) x |= XER_OV32;
  if (t.ca32) x |= XER_CA32;
  return x;
}

uint32_t turbo_get_CR(ThreadState* T) {
  uint32_t cr = 0;
  for (int k = 0; k < 4; k++) {
    uint64_t bytes;
    memcpy(&bytes, &T->turbo.crbit[8 * k], 8);
    cr = cr << 8 | gather_cr_byte(bytes);
  }
  return cr;
}

uint32_t jit_after(ThreadState* T, uint32_t budget) {
  T->_XER.value = turbo_get_XER(T) & implemented(T->_XER);
  T->_XER.value_has_been_assigned = 1;
  T->_CR.value = (uint32_t)(turbo_get_CR(T) & implemented32(T->_CR));
  return budget;
}

uint64_t turbo_set_XER(ThreadState* T, uint64_t value) {
  T->_XER.value = value & implemented(T->_XER);
  T->_XER.value_has_been_assigned = 1;
  turbo_unpack_XER(T);
  return 0;
}

uint64_t turbo_read_XER(ThreadState* T) {
  uint64_t v = turbo_get_XER(T) & implemented(T->_XER);
  T->_XER.value = v;
  T->_XER.value_has_been_assigned = 1;
  ProcessorState* P = T->processor;
  bool tags = P && P->options[PO_TGCC_EVEN_IF_NOT_TAGS_ACTIVE];
  if (!tags && !(T->_SIM_CTRL.value & 0x40)) v &= 0xE00FFFFF;
  return v;
}

void turbo_update_FPSCR(ThreadState* T) {
  thread_turbo& t = T->turbo;
  turbo_fold_fp_lanes(T);  // older than a pending FPRF below
  uint64_t& fpscr = T->_FPSCR.value;
  if (t.last_modified_fpr == -1 && t.last_modified_cr != -1) {
    int c = t.last_modified_cr;
    uint64_t v = 0;
    for (int k = 0; k < 4; k++) v = (v << 1) | (uint64_t)(t.crbit[4 * c + k] & 1);
    fpscr = (fpscr & ~0x1F000ull) | (v << 12);
    t.last_modified_cr = -1;
  } else if (t.last_modified_fpr != -1) {
    uint64_t bits = (uint64_t)t.last_modified_value;
    fpscr = (fpscr & ~0x1F000ull) | (micro_DBL_FPRF(&bits, 3) << 12);
    t.last_modified_fpr = -1;
    t.last_modified_cr = -1;
  }
}

uint64_t turbo_get_FPSCR(ThreadState* T) {
  turbo_update_FPSCR(T);
  return T->_FPSCR.value;
}

uint64_t turbo_get_delta_instructions(ThreadState* T, uint64_t from, uint64_t to) {
  const thread_turbo& t = T->turbo;
  if (!t.in_turbo_mode || t.delay_to_cycle <= from || t.start_cycle >= to || from == to) return 0;
  if (from > to) {
    sim_do_error(__FILE__, __LINE__,
                 "turbo_get_delta_instructions: to_cycle %ld less than from_cycle %ld.", (long)to,
                 (long)from);
    return 0;
  }
  if (t.delay_to_cycle == t.start_cycle) return 0;
  if (t.delay_to_cycle < t.start_cycle) {
    sim_do_error(__FILE__, __LINE__,
                 "T->turbo.delay_to_cycle: %ld less than T->turbo.start_cycle: %ld.",
                 (long)t.delay_to_cycle, (long)t.start_cycle);
    return 0;
  }
  uint64_t hi = to < t.delay_to_cycle ? to : t.delay_to_cycle;
  uint64_t lo = from > t.start_cycle ? from : t.start_cycle;
  float share = (float)(hi - lo) / (float)(t.delay_to_cycle - t.start_cycle);
  return (uint64_t)(share * (float)t.instructions_simulated_last_invocation);
}

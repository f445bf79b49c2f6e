// The translator's start-up area: the common exit back to the run loop, the
// continuation of parallel turbo and the exits of memory triggers and data
// watchpoints, then the address-translation routines (one per translation
// mode and thread state, for reads, three kinds of writes and fetches), made
// per thread state at its first use; the string load and store routines. The
// host's features are read here.
#include <cpuid.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "fixedpoint/semantics.h"
#include "foundation/debug_flags.h"
#include "foundation/messages.h"
#include "memory/emat.h"
#include "observe/triggers.h"
#include "processor/mcm.h"
#include "turbo/pturbo.h"
#include "turbo/turbo_internal.h"

uint8_t* jit_readers[JIT_ROUTINES];
uint8_t* jit_simple_writers[JIT_ROUTINES];
uint8_t* jit_complex_writers[JIT_ROUTINES];
uint8_t* jit_pturbo_writers[JIT_ROUTINES];
uint8_t* jit_fetchers[JIT_ROUTINES];
uint8_t* jit_lsw_routines[4096];
uint8_t* jit_lsd_routines[4096];
uint8_t* jit_stsw_routines[4096];
uint8_t* jit_stsd_routines[4096];
uint8_t* exit_common;
uint8_t* exit_ea_memtrigger;
uint8_t* exit_pa_memtrigger;
uint8_t* exit_daw;
uint8_t* exit_xlate_miss;
uint32_t turbo_host_has_SSSE3, turbo_host_has_popcnt, turbo_host_has_SSE41, turbo_host_has_BMI1,
    turbo_host_has_BMI2, turbo_host_has_MOVBE;
uint32_t daw_set;
uint64_t daw_dawr, daw_dawrx;

#ifdef QUENDALOR_TURBO_EXPLICIT_CHECKS
const bool turbo_explicit_checks = true;
#else
const bool turbo_explicit_checks = false;
#endif

namespace {

// Whole 2 MB pages: see code_area_new.
constexpr uint64_t AREA_SIZE = 0x200000;
// The start-up area: the common exits in its first page, then a slot for
// each group of translation routines (jit_routine_group_ready).
constexpr uint64_t COMMON_BYTES = 0x1000;
constexpr uint64_t GROUP_BYTES = 0x8000;
constexpr int GROUPS = 8;
static_assert(COMMON_BYTES + GROUPS * GROUP_BYTES <= AREA_SIZE);
// What a group without debug callouts takes of its slot, a little rounded up.
constexpr uint64_t GROUP_USUAL_BYTES = 0x4000;
// Pages made read-execute by one call leave the host's TLB one by one when
// they lie within 33 pages of each other, and all at once when they lie
// farther apart (the kernel's ceiling for flushing page by page). On a
// virtual machine each page's flush is a trip to the hypervisor of tens of
// microseconds, two of them more than the whole flush: a page far enough
// on is written too, so that the routines go read-execute with it in one
// flush (about 0.3 ms less at start-up). At start-up (the common exits and
// the first group) it is the page after the groups' slots, for a group
// written later a page of its own beyond that.
constexpr uint64_t FAR_PAGE = COMMON_BYTES + GROUPS * GROUP_BYTES;
constexpr uint64_t PAGE_BYTES = 0x1000;
constexpr uint64_t group_far_page(int g) { return FAR_PAGE + (uint64_t)(34 + g) * PAGE_BYTES; }
static_assert(FAR_PAGE / PAGE_BYTES > 33 && group_far_page(GROUPS - 1) + PAGE_BYTES <= AREA_SIZE);
uint8_t* startup_area;
std::atomic<bool> group_ready[GROUPS];
std::mutex group_mutex;
uint8_t* trigger_area;
uint8_t* daw_area;

// Memory triggers the routines being generated check.
GenericMachine* trigger_machine;
bool triggers_dirty = true;

void miss_if_zero(sink_struct* s, int r) {
  emit_test_reg(s, r, r, 1);
  emit_jcc_abs(s, CC_E, exit_xlate_miss);
}

int32_t store_address_off() { return (int32_t)offsetof(frame_s, store_address); }
int32_t frame_pa_off() { return (int32_t)offsetof(frame_s, pa); }
int32_t xframe_slot_off(int SF, int LE) {
  return (int32_t)offsetof(frame_s, xframes) + 8 * (2 * LE + SF);
}

// --- memory-trigger queries -----------------------------------------------------------------

bool of_kind(const Memory_Trigger* m, int effective, int is_read) {
  return !m->mtrigger_is_deleted && m->effective == (effective != 0) &&
         m->is_read == (is_read != 0);
}

Memory_Trigger* first_trigger() {
  TriggerTable* t = trigger_machine ? trigger_machine->triggerTable : nullptr;
  return t && t->numberOfMemoryTriggers ? t->mtrigger_head : nullptr;
}

}  // namespace

// The live memory triggers of one kind (effective or real addresses, loads or
// stores) of the trigger table the routines are generated for.
Memory_Trigger* tt_mtrig_next(Memory_Trigger* m, int effective, int is_read) {
  for (m = m ? m->next : nullptr; m; m = m->next)
    if (of_kind(m, effective, is_read)) return m;
  return nullptr;
}

Memory_Trigger* tt_mtrig_iter(int effective, int is_read) {
  Memory_Trigger* m = first_trigger();
  return m && of_kind(m, effective, is_read) ? m : tt_mtrig_next(m, effective, is_read);
}

uint32_t tt_get_num_memtriggers(int effective, int is_read) {
  uint32_t n = 0;
  for (Memory_Trigger* m = tt_mtrig_iter(effective, is_read); m;
       m = tt_mtrig_next(m, effective, is_read))
    n++;
  return n;
}

// The smallest start (a start of 0 is not counted) and the largest end of
// the triggers of a kind; both 0 without any.
void tt_find_min_max_address(int effective, int is_read, uint64_t* min, uint64_t* max) {
  uint64_t low = ~0ull, high = 0;
  for (Memory_Trigger* m = tt_mtrig_iter(effective, is_read); m;
       m = tt_mtrig_next(m, effective, is_read)) {
    if (m->addr1 != 0 && m->addr1 < low) low = m->addr1;
    if (m->addr2 > high) high = m->addr2;
  }
  *min = low == ~0ull ? 0 : low;
  *max = high;
}

// Whether one range check of [min, max] may stand for the triggers of a
// kind: true when they leave at most about 128 bytes of it uncovered (an
// access in a gap leaves translated code for nothing; the interpreter then
// finds no trigger).
bool tt_is_multitrigger_simple(int effective, int is_read, uint64_t min, uint64_t max) {
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  for (Memory_Trigger* m = tt_mtrig_iter(effective, is_read); m;
       m = tt_mtrig_next(m, effective, is_read)) {
    if (m->addr1 == min && m->addr2 == max) return true;
    ranges.emplace_back(m->addr1, m->addr2);
  }
  uint64_t span = max + 1 - min;
  if (ranges.empty()) return span < 129;
  std::sort(ranges.begin(), ranges.end());
  uint64_t covered = 0, sum = 0;
  for (const auto& [start, end] : ranges) {
    if (end <= covered) continue;
    sum += start > covered ? end + 1 - start : end + 1 - covered;
    covered = end;
  }
  return sum + 128 >= span;
}

int tt_has_sctrigger(MCM* mcm) {
  GenericMachine* M = mcm_machine(mcm);
  return M && M->triggerTable && M->triggerTable->numberOfSyscallTriggers != 0;
}

int tt_has_memtriggers(MCM* mcm) {
  GenericMachine* M = mcm_machine(mcm);
  return M && M->triggerTable && M->triggerTable->numberOfMemoryTriggers > 0;
}

// Memory triggers changed: the trigger variants of the routines are made again.
extern "C" void tt_memtrigger_reset(void) { triggers_dirty = true; }

// Leaves through `target` when the access [r9, r9 + extent] overlaps
// [low, high]: past high, or ending below low, falls through.
static void emit_range_exit(sink_struct* s, int SF, uint64_t low, uint64_t high, int32_t extent,
                            const uint8_t* target) {
  auto imm = [&](int r, uint64_t v) {
    if (SF)
      emit_mov_imm64(s, r, v);
    else
      emit_mov_imm32(s, r, (uint32_t)v, 0);
  };
  imm(RDX, high);
  emit_cmp_reg(s, RDX, R9, SF);
  emit_jcc_rel32(s, CC_B, 0);
  uint8_t* past1 = sink_xpc(s);
  emit_mov_reg(s, RAX, R9, SF);
  imm(RDX, low);
  emit_add_imm32(s, RAX, extent, SF);
  emit_cmp_reg(s, RAX, RDX, SF);
  emit_jcc_rel32(s, CC_B, 0);
  uint8_t* past2 = sink_xpc(s);
  emit_mov_imm64(s, RDX, (uint64_t)(uintptr_t)target);
  emit_jmp_reg(s, RDX);
  resolve_reference_here(s, past1);
  resolve_reference_here(s, past2);
}

void emit_memtrigger_range(sink_struct* s, int SF, int ea, uint64_t low, uint64_t high) {
  emit_range_exit(s, SF, low, high, 15, ea ? exit_ea_memtrigger : exit_pa_memtrigger);
}

void emit_memtrigger_checks(sink_struct* s, int ea, int SF, int reason) {
  int is_read = reason == WHY_READ;
  if (tt_get_num_memtriggers(ea, is_read) == 0) return;
  uint64_t low, high;
  tt_find_min_max_address(ea, is_read, &low, &high);
  if (!ea) {
    // r9 becomes the physical address of the access.
    emit_push(s, R9);
    emit_and_imm32(s, R9, 4095, 1);
    emit_mov_reg(s, RAX, R8, 1);
    emit_add_disp32(s, RAX, 24, RCX);
    emit_add_disp32(s, R9, frame_pa_off(), RAX);
  }
  if (tt_is_multitrigger_simple(ea, is_read, low, high)) {
    emit_memtrigger_range(s, SF, ea, low, high);
  } else {
    // Outside the span of all triggers, skip the individual checks.
    emit_mov_imm64(s, RDX, high);
    emit_cmp_reg(s, RDX, R9, 1);
    emit_jcc_rel32(s, CC_B, 0);
    uint8_t* out1 = sink_xpc(s);
    emit_mov_reg(s, RAX, R9, 1);
    emit_mov_imm64(s, RDX, low);
    emit_add_imm32(s, RAX, 15, 1);
    emit_cmp_reg(s, RAX, RDX, 1);
    emit_jcc_rel32(s, CC_B, 0);
    uint8_t* out2 = sink_xpc(s);
    for (Memory_Trigger* m = tt_mtrig_iter(ea, is_read); m; m = tt_mtrig_next(m, ea, is_read))
      emit_memtrigger_range(s, SF, ea, m->addr1, m->addr2);
    resolve_reference_here(s, out1);
    resolve_reference_here(s, out2);
  }
  if (!ea) emit_pop(s, R9);
}

// --- one translation routine ----------------------------------------------------------------

extern "C" uint64_t jit_debug_read(ThreadState*, uint64_t, uint64_t, uint64_t);
extern "C" uint64_t jit_debug_write(ThreadState*, uint64_t, uint64_t, uint64_t);
extern "C" uint64_t jit_debug_fetch(ThreadState*, uint64_t, uint64_t, uint64_t);

void emit_xlate_routine(sink_struct* s, int mode, int slot, int, int SF, int debug, int triggers,
                        int daw) {
  bool fetch = slot == EMAT_FETCH_OFFSET(mode), write = slot == EMAT_WRITE_OFFSET();
  int reason = fetch ? WHY_FETCH : write ? WHY_WRITE : WHY_READ;
  if (mode > 10) {
    sim_do_error(__FILE__, __LINE__, "unknown translation mode, %d/%d[%s]", mode, 11,
                 EMAT_XLATE_NAME(mode));
  }
  if (!fetch && triggers) emit_memtrigger_checks(s, 1, SF, reason);
  if (!fetch && daw && (daw_dawrx & (write ? 0x40 : 0x20))) {
    uint64_t low = daw_dawr & ~7ull;
    uint64_t high = low + ((daw_dawrx & 0xfc00) >> 7) + 8;
    emit_range_exit(s, SF, low, high, 7, exit_daw);
  }
  emit_mov_reg(s, R10, R9, SF);
  int32_t mask = fetch ? TOFF(imask) : TOFF(dmask);
  int32_t orv = fetch ? TOFF(irmor) : TOFF(drmor);
  bool switched = false;
  switch (mode) {
    case 0:
    case 7:
      emit_and_thread(s, R10, mask, 1);
      break;
    case 2:
    case 4:
    case 6:
      emit_mov_imm64(s, RDX, 0x0fffffffffffffffull);
      emit_and_reg(s, R10, RDX, 1);
      break;
    case 1:
    case 3:
      // The offset applies only when the top bit of the address is clear.
      emit_mov_imm64(s, RDX, 0x0fffffffffffffffull);
      emit_mov_imm32(s, RAX, 0, 1);
      emit_cmp_imm32(s, R10, 0, 1);
      emit_cmovcc_thread(s, CC_GE, RAX, orv, 1);
      emit_and_reg(s, R10, RDX, 1);
      emit_or_reg(s, R10, RAX, 1);
      break;
    case 5:
      emit_mov_imm64(s, RDX, 0x0fffffffffffffffull);
      emit_load_disp32(s, RAX, orv, RBX, 1);
      emit_and_reg(s, R10, RDX, 1);
      emit_or_reg(s, R10, RAX, 1);
      break;
    case 8:
      emit_mov_imm64(s, RDX, 0xffffffffffull);
      emit_and_reg(s, R10, RDX, 1);
      break;
    case 9:
      // The two top bits select one of the four quadrant EMATs.
      emit_mov_reg(s, RDX, R10, 1);
      emit_mov_imm64(s, RCX, 0xc000000000000000ull);
      emit_and_reg(s, RDX, RCX, 1);
      emit_shr_imm8(s, RDX, 59, 1);
      emit_lea_disp32(s, RCX, TOFF(ea00_emat), RBX);
      emit_add_reg(s, RCX, RDX, 1);
      emit_load_ind(s, R15, RCX, 1);
      emit_and_thread(s, R10, TOFF(dmask), 1);
      switched = true;
      break;
    default:
      break;
  }
  if (SF) {
    emit_mov_reg(s, RAX, R10, 1);
    emit_shr_imm8(s, RAX, 43, 1);
  }
  emit_mov_reg(s, RDX, R10, 1);
  emit_mov_reg(s, RCX, R10, 1);
  emit_shr_imm8(s, RDX, 25, 1);
  emit_shr_imm8(s, RCX, 7, 1);
  emit_store_imm32_disp32(s, TOFF(reason), RBX, reason, 0);
  if (SF) emit_and_imm32(s, RAX, 0x1ffff8, 1);
  emit_and_imm32(s, RDX, 0x1ffff8, 1);
  emit_and_imm32(s, RCX, 0x1fffe0, 1);
  if (fetch)
    emit_xor_reg(s, R10, R10, 1);
  else
    emit_and_imm32(s, R10, 4095, 1);
  emit_add_reg(s, RDX, R8, 1);
  emit_add_reg(s, RCX, R8, 1);
  emit_add_reg(s, R10, R8, 1);
  if (fetch && mode != 9) {
    emit_load_disp32(s, R15, TOFF(iemat), RBX, 1);
    switched = true;
  }
  if (turbo_explicit_checks) {
    if (SF) {
      emit_load_sib(s, RAX, 0, RAX, R15, 1);
      miss_if_zero(s, RAX);
      emit_load_sib(s, RAX, 0, RDX, RAX, 1);
    } else {
      miss_if_zero(s, R15);
      emit_load_sib(s, RAX, 0, RDX, R15, 1);
    }
    miss_if_zero(s, RAX);
    emit_add_reg(s, RCX, RAX, 1);
  } else if (SF) {
    emit_load_sib(s, RAX, 0, RAX, R15, 1);
    emit_add_sib(s, RCX, 0, RDX, RAX, 1);
  } else {
    emit_add_sib(s, RCX, 0, RDX, R15, 1);
  }
  if (switched) emit_load_disp32(s, R15, TOFF(demat), RBX, 1);
  if (!fetch && triggers) emit_memtrigger_checks(s, 0, SF, reason);
  if (write) {
    if (turbo_explicit_checks) {
      emit_load_ind(s, RAX, RCX, 1);
      miss_if_zero(s, RAX);
      emit_add_reg(s, RAX, R8, 1);
      emit_load_disp32(s, RAX, store_address_off(), RAX, 1);
      miss_if_zero(s, RAX);
      emit_add_reg(s, R10, RAX, 1);
    } else {
      emit_mov_reg(s, RAX, R8, 1);
      emit_add_disp32(s, RAX, 0, RCX);
      emit_add_disp32(s, R10, store_address_off(), RAX);
    }
  } else if (turbo_explicit_checks) {
    emit_load_disp32(s, RAX, slot, RCX, 1);
    miss_if_zero(s, RAX);
    emit_add_reg(s, R10, RAX, 1);
  } else {
    emit_add_disp32(s, R10, slot, RCX);
  }
  if (debug) {
    for (int r : {RAX, RDX, RCX, R9, R10, R11}) emit_push(s, r);
    emit_load_ind(s, R11, R10, 1);
    emit_mov_reg(s, R11, RCX, 1);
    const void* fn = write   ? (const void*)&jit_debug_write
                     : fetch ? (const void*)&jit_debug_fetch
                             : (const void*)&jit_debug_read;
    jit_callout(s, R9, fn);
    for (int r : {R11, R10, R9, RCX, RDX, RAX}) emit_pop(s, r);
  }
}

namespace {

// Fills the slot of r9's page in one of the thread's page caches (at
// `cache` from the thread) with the host value in `value`, unless r10 lies
// in the bias window (a page the EMAT does not map). The tag is r9's page.
// A data access to such a page would fault at once after the routine
// returns: the data caches' fill (`value` RAX) leaves through the exit that
// the fault would take, without the signal (about 12 us each on virtual
// hosts, a hundred or more per run of a program as its data pages are
// first touched). What follows a fetch routine's fill faults as before.
void emit_ea_slot_fill(sink_struct* s, int32_t cache, int value) {
  int32_t tag = cache + (int32_t)offsetof(turbo_ea_cache, tag);
  int32_t host = cache + (int32_t)offsetof(turbo_ea_cache, host);
  emit_mov_reg(s, RAX, R10, 1);
  emit_sub_reg(s, RAX, R8, 1);
  emit_cmp_imm32(s, RAX, (int32_t)EMAT_BIAS_SIZE, 1);
  uint8_t* skip = nullptr;
  if (value == RAX) {
    emit_jcc_abs(s, CC_B, exit_xlate_miss);
  } else {
    emit_jcc_rel32(s, CC_B, 0);
    skip = sink_xpc(s);
  }
  int scale = emit_ea_cache_index(s, RDX);
  emit_mov_reg(s, RAX, R9, 1);
  emit_and_imm32(s, RAX, -4096, 1);
  x86_insn put_tag;
  insn_init(&put_tag, {0x89});
  insn_set_sib_disp32(&put_tag, RAX, tag, scale, RDX, RBX, 1);
  emit_insn(&put_tag, s);
  if (value == RAX) {
    // The data caches keep r10 less r9's offset in the page.
    emit_mov_reg(s, RAX, R9, 0);
    emit_and_imm32(s, RAX, 0xfff, 0);
    emit_neg(s, RAX, 1);
    emit_add_reg(s, RAX, R10, 1);
  }
  x86_insn put_host;
  insn_init(&put_host, {0x89});
  insn_set_sib_disp32(&put_host, value, host, scale, RDX, RBX, 1);
  emit_insn(&put_host, s);
  if (skip) resolve_reference_here(s, skip);
}

}  // namespace

// After a translation routine found the page of r9 at host address r10: the
// slot of translated code's cache for the page (turbo.ea_read or
// turbo.ea_write) takes it: the tag is r9's page, the host value r10 less
// r9's offset in the page. Where r10 lies in the bias window (a page the
// EMAT does not map) the routine leaves translated code as the access's
// fault would.
void emit_ea_cache_fill(sink_struct* s, bool write) {
  emit_ea_slot_fill(s, write ? TOFF(ea_write) : TOFF(ea_read), RAX);
}

// --- the routine tables ---------------------------------------------------------------------

namespace {

// The fetch routine's look-up of r9's page in the thread's code-page cache
// (turbo.ea_fetch): on a hit r10 is what the fetch EMAT's entry gives for
// the page, and the jump returned (to be resolved) goes past the EMAT's
// walk; a miss goes on into the walk just after it.
uint8_t* emit_ea_fetch_lookup(sink_struct* s) {
  int32_t tag = TOFF(ea_fetch) + (int32_t)offsetof(turbo_ea_cache, tag);
  int32_t host = TOFF(ea_fetch) + (int32_t)offsetof(turbo_ea_cache, host);
  int scale = emit_ea_cache_index(s, RDX);
  emit_mov_reg(s, RAX, R9, 1);
  emit_and_imm32(s, RAX, -4096, 1);
  x86_insn cmp;  // cmp rax, [rbx + rdx*scale + tag]
  insn_init(&cmp, {0x3b});
  insn_set_sib_disp32(&cmp, RAX, tag, scale, RDX, RBX, 1);
  emit_insn(&cmp, s);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* miss = sink_xpc(s);
  x86_insn load;  // mov r10, [rbx + rdx*scale + host]
  insn_init(&load, {0x8b});
  insn_set_sib_disp32(&load, R10, host, scale, RDX, RBX, 1);
  emit_insn(&load, s);
  emit_jmp_rel32(s, 0);
  uint8_t* hit = sink_xpc(s);
  resolve_reference_here(s, miss);
  return hit;
}

// After the walk found r9's page: its slot takes r10 as it is, unless the
// entry was empty (r10 is then the bias itself, and what follows faults).
void emit_ea_fetch_fill(sink_struct* s) { emit_ea_slot_fill(s, TOFF(ea_fetch), R10); }

}  // namespace

void gen_xlate_routines(sink_struct* s, int wide, int triggers, int daw) {
  for (int debug = 0; debug <= 1; debug++)
    for (int SF = 0; SF <= 1; SF++)
      for (int LE = 0; LE <= 1; LE++) gen_xlate_group(s, wide, triggers, daw, debug, SF, LE);
}

void gen_xlate_group(sink_struct* s, int wide, int triggers, int daw, int debug, int SF, int LE) {
  int w_off = EMAT_WRITE_OFFSET(), r_off = EMAT_READ_OFFSET();
  for (int mode = 0; mode <= 10; mode++) {
    int i = mode + 11 * debug + 22 * SF + 44 * LE + 88 * triggers;
    // Only routines with no check beyond the EMAT's fill the cache of
    // translated code, whose hits skip the routine (the parallel-turbo
    // writer has no watchpoint check).
    bool fill = !debug && !triggers && !daw;
    jit_simple_writers[i] = sink_xpc(s);
    emit_xlate_routine(s, mode, w_off, wide, SF, debug, triggers, daw);
    if (fill) emit_ea_cache_fill(s, true);
    emit_ret(s);

    jit_complex_writers[i] = sink_xpc(s);
    emit_xlate_routine(s, mode, w_off, wide, SF, debug, triggers, daw);
    for (int r : {R9, R10, R11, RCX, RDX}) emit_push(s, r);
    emit_mov_reg(s, R11, RCX, 1);
    // Touch the page now: a fault here is a miss of this store.
    emit_load_ind(s, RAX, R10, SF);
    jit_callout(s, -1, (const void*)&jit_do_complex_writer);
    for (int r : {RDX, RCX, R11, R10, R9}) emit_pop(s, r);
    emit_ret(s);

    jit_pturbo_writers[i] = sink_xpc(s);
    emit_xlate_routine(s, mode, w_off, wide, SF, debug, triggers, 0);
    // The cache entry holds no reservation state: a store that hits
    // announces itself in translated code as below.
    if (fill) emit_ea_cache_fill(s, true);
    emit_push(s, RDX);
    emit_load_disp32(s, RAX, TOFF(my_reservation_reader_ptr), RBX, 1);
    emit_store_ind_imm32(s, RAX, 1, 0);
    // The announcement must be visible before the count is read (a
    // load may pass an earlier store otherwise), or a load-and-reserve
    // could miss this store: a locked no-op orders them, unless the
    // dispatch leaves the ordering to the load-and-reserve side.
    emit_mov_imm64(s, RDX, (uint64_t)(uintptr_t)&pturbo_store_fence);
    emit_cmp_ind_imm32(s, RDX, 0);
    emit_jcc_rel32(s, CC_E, 0);
    uint8_t* unfenced = sink_xpc(s);
    emit_locked_noop(s);
    resolve_reference_here(s, unfenced);
    emit_load_disp32(s, RDX, TOFF(pturbo_reservation_count_ptr), RBX, 1);
    emit_cmp_ind_imm32(s, RDX, 0);
    emit_jcc_rel32(s, CC_NE, 0);
    uint8_t* slow = sink_xpc(s);
    // The host thread's count of fast-path stores.
    emit_add_disp32_imm8(s, PTURBO_SAFE_STORES_OFFSET, RAX, 1, 1);
    emit_pop(s, RDX);
    emit_ret(s);
    // Some thread holds a reservation: the revoking path, with the
    // flag still set, so that a load-and-reserve that the revocation
    // misses waits for this store before it loads (the flag is
    // withdrawn after the store, jit_xlate_written).
    resolve_reference_here(s, slow);
    for (int r : {R9, R10, R11, RCX}) emit_push(s, r);
    emit_mov_reg(s, R11, RCX, 1);
    emit_load_ind(s, RAX, R10, SF);
    jit_callout(s, -1, (const void*)&jit_do_complex_writer);
    for (int r : {RCX, R11, R10, R9, RDX}) emit_pop(s, r);
    emit_ret(s);

    jit_readers[i] = sink_xpc(s);
    emit_xlate_routine(s, mode, r_off, wide, SF, debug, triggers, daw);
    if (fill) emit_ea_cache_fill(s, false);
    emit_ret(s);

    // Fetches take no memory-trigger checks: a thread with triggers
    // fetches through the routine without them (turbo_update_xlate).
    if (triggers) continue;
    jit_fetchers[i] = sink_xpc(s);
    emit_and_imm32(s, RSI, -4, 1);
    emit_mov_reg(s, R9, RSI, SF);
    bool cache = xlate_cache_enable[2] != 0;
    // The thread's own cache of code pages first (but with debug output or
    // the translation cache in XMM registers): a hit skips the EMAT's walk.
    bool fetch_cache = !debug && !cache;
    uint8_t* found = nullptr;
    if (fetch_cache) {
      // A fault of what follows (a page without translation) is a fetch's.
      emit_store_imm32_disp32(s, TOFF(reason), RBX, WHY_FETCH, 0);
      found = emit_ea_fetch_lookup(s);
    }
    if (cache) jit_check_xlate_cache(s, 12, 13, (int)gAxCache[6]);
    emit_xlate_routine(s, mode, EMAT_FETCH_OFFSET(mode), wide, SF, debug, 0, 0);
    if (cache) jit_update_xlate_cache(s, 12, (int)gAxCache[6]);
    if (fetch_cache) {
      emit_ea_fetch_fill(s);
      resolve_reference_here(s, found);
    }
    emit_load_disp32(s, R10, xframe_slot_off(SF, LE), R10, 1);
    if (turbo_explicit_checks) miss_if_zero(s, R10);
    emit_add_reg(s, R10, R8, 1);
    // A page compared whole is entered through its gate while the thread's
    // epoch is later than the page's verified one (the comparison's first
    // load faults in the bias region when the page has no translation).
    emit_load_disp32(s, RAX, TOFF(code_epoch), RBX, 1);
    x86_insn cmp;
    insn_init(&cmp, {0x3b});  // cmp rax, [r10 + verified_epoch]
    insn_set_disp32(&cmp, RAX, (int32_t)offsetof(xframe_s, verified_epoch), R10, 1);
    emit_insn(&cmp, s);
    emit_jcc_rel32(s, CC_A, 0);
    uint8_t* later = sink_xpc(s);
    // The word's entry: its 32-bit offset from the record, in the table at
    // the record's start.
    emit_mov_reg(s, R9, RSI, 0);
    emit_and_imm32(s, R9, 4092, 0);
    emit_load_sib(s, R9, 0, R9, R10, 0);
    emit_add_reg(s, R9, R10, 1);
    emit_jmp_reg(s, R9);
    resolve_reference_here(s, later);
    emit_jmp_disp32(s, (int32_t)offsetof(xframe_s, gate), R10);
  }
}

// --- string routines ------------------------------------------------------------------------

namespace {

uint64_t partial_mask(int unit, int r) {
  return unit == 4 ? (0xFFFFFFFFull << (8 * (4 - r))) & 0xFFFFFFFFull : ~0ull << (8 * (8 - r));
}

void string_step(sink_struct* s, bool load, int unit, int reg, int partial) {
  int32_t g = gpr_off(reg);
  bool w = unit == 8;
  if (load) {
    emit_load_ind(s, RAX, R10, w);
    emit_bswap(s, RAX, w);
    if (partial) {
      uint64_t m = partial_mask(unit, partial);
      if (w) {
        emit_mov_imm64(s, RCX, m);
        emit_and_reg(s, RAX, RCX, 1);
      } else {
        emit_and_imm32(s, RAX, (int32_t)(uint32_t)m, 0);
      }
    }
    emit_store_disp32(s, g, RBX, RAX, 1);
  } else if (!partial) {
    emit_load_disp32(s, RAX, g, RBX, 1);
    emit_bswap(s, RAX, w);
    emit_store_ind(s, R10, RAX, w);
  } else {
    // The bytes beyond the count keep their memory value.
    uint64_t m = partial_mask(unit, partial);
    emit_load_disp32(s, RAX, g, RBX, 1);
    if (w) {
      emit_mov_imm64(s, RCX, m);
      emit_and_reg(s, RAX, RCX, 1);
      emit_load_ind(s, R11, R10, 1);
      emit_bswap(s, R11, 1);
      emit_not(s, RCX, 1);
      emit_and_reg(s, R11, RCX, 1);
      emit_or_reg(s, RAX, R11, 1);
      emit_bswap(s, RAX, 1);
      emit_store_ind(s, R10, RAX, 1);
    } else {
      emit_and_imm32(s, RAX, (int32_t)(uint32_t)m, 0);
      emit_load_ind(s, R11, R10, 0);
      emit_bswap(s, R11, 0);
      emit_and_imm32(s, R11, (int32_t) ~(uint32_t)m, 0);
      emit_or_reg(s, RAX, R11, 0);
      emit_bswap(s, RAX, 0);
      emit_store_ind(s, R10, RAX, 0);
    }
  }
  if (!partial) emit_add_imm8(s, R10, (int8_t)unit, 1);
}

void gen_string_family(sink_struct* s, uint8_t** table, bool load, int unit) {
  int steps = 128 / unit;
  for (int s0 = 0; s0 < 32; s0++)
    for (int r = 0; r < unit; r++)
      for (int k = 0; k < steps; k++) {
        int reg = (s0 + k) & 31;
        int count = r + 128 - unit - k * unit;
        table[reg * 128 + count] = sink_xpc(s);
        if (count >= unit) {
          string_step(s, load, unit, reg, 0);
        } else {
          if (r) string_step(s, load, unit, reg, r);
          emit_ret(s);
        }
      }
}

void emit_trigger_stub(sink_struct* s, int pops, int reason) {
  for (int i = 0; i < pops; i++) emit_pop(s, RAX);
  emit_store_imm32_disp32(s, TOFF(reason), RBX, reason, 0);
  emit_inc_togo(s);
  emit_add_imm8(s, RSI, -4, 1);
  emit_jmp_abs(s, exit_common);
}

void read_host_features() {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    turbo_host_has_SSSE3 = (c & bit_SSSE3) ? 1 : 0;
    turbo_host_has_SSE41 = (c & bit_SSE4_1) ? 1 : 0;
    turbo_host_has_popcnt = (c & bit_POPCNT) ? 1 : 0;
    turbo_host_has_MOVBE = (c & bit_MOVBE) ? 1 : 0;
  }
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    turbo_host_has_BMI1 = (b & bit_BMI) ? 1 : 0;
    turbo_host_has_BMI2 = (b & bit_BMI2) ? 1 : 0;
  }
}

}  // namespace

// --- start-up -------------------------------------------------------------------------------

namespace {

uint8_t* group_slot(int g) { return startup_area + COMMON_BYTES + (uint64_t)g * GROUP_BYTES; }

// Writes group g into its slot, which is writable.
void write_group(int g) {
  sink_struct s;
  sink_init(&s, group_slot(g), GROUP_BYTES);
  gen_xlate_group(&s, 1, 0, 0, g >= 4 ? 1 : 0, (g >> 1) & 1, g & 1);
  if (s.full)
    sim_do_error(__FILE__, __LINE__, "sink_emit1 : sink (%lld) is full", (long long)s.size);
}

}  // namespace

// With first_group (0 to GROUPS - 1), that group's routines are written with
// the common exits: the area is made writable and read-execute once for both.
int jit_init(int machine64, int first_group) {
  if (startup_area) return 1;
  // Made on the first translation now, not at start-up: start from the
  // reservation state start-up had, whatever the host thread emitted before.
  xmm_reset();
  read_host_features();
  startup_area = static_cast<uint8_t*>(code_area_reserve("jit_init", AREA_SIZE));
  if (!startup_area) return 0;
  if (first_group < 0 || first_group >= GROUPS) first_group = -1;
  // The slots of the other groups go read-execute too, unwritten: each is
  // made writable when its group is written.
  uint64_t window = FAR_PAGE + PAGE_BYTES;
  code_area_writable(startup_area, window);
  code_area_prefault(startup_area, COMMON_BYTES);
  if (first_group >= 0) code_area_prefault(group_slot(first_group), GROUP_USUAL_BYTES);
  code_area_prefault(startup_area + FAR_PAGE, PAGE_BYTES);
  sink_struct sk;
  sink_struct* s = &sk;
  sink_init(s, startup_area, COMMON_BYTES);

  exit_common = sink_xpc(s);
  emit_store_disp32(s, TOFF(guest_pc), RBX, RSI, 1);
  emit_cmp_disp32_imm32(s, TOFF(in_pturbo_mode), RBX, 0, 0);
  emit_jcc_rel32(s, CC_NE, 0);
  uint8_t* to_pturbo = sink_xpc(s);
  emit_mov_reg(s, RAX, RDI, 0);
  emit_ldmxcsr(s, TOFF(mxcsr_push), RBX);
  emit_fldcw(s, TOFF(fcw_push), RBX);
  for (int r : {R15, R14, R13, R12, RBX, RBP}) emit_pop(s, r);
  emit_ret(s);
  resolve_reference_here(s, to_pturbo);
  emit_store_disp32(s, TOFF(pturbo_togo), RBX, RDI, 0);
  emit_mov_imm32(s, R9, 1, 1);
  jit_callout(s, R9, (const void*)&jit_do_pturbo_return);
  emit_load_disp32(s, RDI, TS_OFF(pturbo_limit), RBX, 0);
  emit_jmp_disp32(s, TOFF(xlate_fetch), RBX);

  // A missing translation found by an explicit check: what the fault path
  // does for a fault in the bias region.
  exit_xlate_miss = sink_xpc(s);
  emit_load_disp32(s, RSP, TOFF(rsp), RBX, 1);
  emit_cmp_disp32_imm32(s, TOFF(reason), RBX, WHY_FETCH, 0);
  emit_jcc_rel32(s, CC_E, 0);
  uint8_t* no_rewind = sink_xpc(s);
  emit_inc_togo(s);
  emit_add_imm8(s, RSI, -4, machine64);
  resolve_reference_here(s, no_rewind);
  emit_store_imm32_disp32(s, TOFF(xlate_except), RBX, 1, 0);
  emit_jmp_abs(s, exit_common);

  exit_ea_memtrigger = sink_xpc(s);
  emit_trigger_stub(s, 1, WHY_EA_MEMTRIGGER);
  exit_pa_memtrigger = sink_xpc(s);
  emit_trigger_stub(s, 2, WHY_PA_MEMTRIGGER);
  exit_daw = sink_xpc(s);
  emit_trigger_stub(s, 1, WHY_DAW);

  if (s->full)
    sim_do_error(__FILE__, __LINE__, "sink_emit1 : sink (%lld) is full", (long long)s->size);
  if (first_group >= 0) write_group(first_group);
  code_area_executable(startup_area, window);
  if (first_group >= 0) group_ready[first_group].store(true, std::memory_order_release);
  return 1;
}

namespace {

std::once_flag init_once;

void jit_ready_with(int first_group) {
  std::call_once(init_once, [first_group] { jit_init(1, first_group); });
}

}  // namespace

void jit_ready(void) { jit_ready_with(-1); }

// A group of routines (one SF, LE and debug setting: 11 translation modes,
// five routines each) is generated at its first use, into a slot of the
// start-up area of its own that no other code shares: the slot is made
// writable, written and made read-execute while other host threads may run
// routines of other groups and the common exits. The routines of the other
// areas (memory triggers, watchpoint) are generated for every group at once.
void jit_routine_group_ready(int debug, int SF, int LE) {
  int g = 4 * (debug ? 1 : 0) + 2 * SF + LE;
  if (group_ready[g].load(std::memory_order_acquire)) return;
  // The first group asked for is written with the common exits.
  jit_ready_with(g);
  std::lock_guard<std::mutex> lock(group_mutex);
  if (group_ready[g].load(std::memory_order_relaxed) || !startup_area) return;
  uint8_t* slot = group_slot(g);
  uint8_t* far = startup_area + group_far_page(g);
  code_area_writable(slot, GROUP_BYTES);
  code_area_prefault(slot, GROUP_USUAL_BYTES);
  code_area_writable(far, PAGE_BYTES);
  code_area_prefault(far, PAGE_BYTES);
  write_group(g);
  // (The slots between go read-execute unchanged, or unwritten.)
  code_area_executable(slot, (uint64_t)(far + PAGE_BYTES - slot));
  group_ready[g].store(true, std::memory_order_release);
}

// The string-move routines are generated on first request, into an area of
// their own: tens of thousands of instructions that most programs never need.
uint8_t** jit_string_routines(bool load, int unit) {
  static std::once_flag once;
  std::call_once(once, [] {
    uint8_t* area = static_cast<uint8_t*>(code_area_new("jit_strings", AREA_SIZE));
    if (!area) return;
    sink_struct s;
    sink_init(&s, area, AREA_SIZE);
    gen_string_family(&s, jit_lsw_routines, true, 4);
    gen_string_family(&s, jit_lsd_routines, true, 8);
    gen_string_family(&s, jit_stsd_routines, false, 8);
    gen_string_family(&s, jit_stsw_routines, false, 4);
    if (s.full)
      sim_do_error(__FILE__, __LINE__, "sink_emit1 : sink (%lld) is full", (long long)s.size);
    code_area_executable(area, AREA_SIZE);
  });
  if (load) return unit == 8 ? jit_lsd_routines : jit_lsw_routines;
  return unit == 8 ? jit_stsd_routines : jit_stsw_routines;
}

void tt_handle_memtriggers(MCM* mcm, uint32_t daw) {
  GenericMachine* M = mcm_machine(mcm);
  if (!triggers_dirty && trigger_machine == M) return;
  if (!trigger_area)
    trigger_area = static_cast<uint8_t*>(code_area_new("tt_handle_memtriggers", AREA_SIZE));
  if (!trigger_area) return;
  trigger_machine = M;
  triggers_dirty = false;
  code_area_writable(trigger_area, AREA_SIZE);
  sink_struct s;
  sink_init(&s, trigger_area, AREA_SIZE);
  gen_xlate_routines(&s, 1, 1, daw ? 1 : 0);
  code_area_executable(trigger_area, AREA_SIZE);
  turbo_ea_cache_invalidate_all();
}

// The routines without memory triggers, with or without the watchpoint
// checks; the routines with memory triggers are made again by their own
// query, which takes the watchpoint too.
void handle_daw(int, int daw) {
  // Every group is made here: none is generated in the start-up area after.
  std::lock_guard<std::mutex> lock(group_mutex);
  for (std::atomic<bool>& ready : group_ready) ready.store(true, std::memory_order_release);
  if (!daw_area)
    daw_area = static_cast<uint8_t*>(code_area_new("tt_handle_memtriggers", AREA_SIZE));
  if (!daw_area) return;
  code_area_writable(daw_area, AREA_SIZE);
  sink_struct s;
  sink_init(&s, daw_area, AREA_SIZE);
  gen_xlate_routines(&s, 1, 0, daw);
  code_area_executable(daw_area, AREA_SIZE);
  turbo_ea_cache_invalidate_all();
}

// --- callouts of the routines ---------------------------------------------------------------

uint64_t jit_do_complex_writer(ThreadState* T, uint64_t ea, uint64_t host, uint64_t entry) {
  frame_s* f = entry ? frame_of_entry(entry) : nullptr;
  if (!f) f = frame_of_host_address(T->mcm, (uint8_t*)(uintptr_t)(host & ~0xFFFull));
  uint64_t pa = (ea & 0xFFF) + (f ? f->pa : 0);
  bool par = T->turbo.in_pturbo_mode;
  if (par) {
    pturbo_count_complex_store();
    pturbo_acquire_reservations_reader_count_lock();
  }
  if (!T->turbo.stcx_translating) revoke_core_reservations(T->mcm, T->memclient, pa);
  turbo_update_simple_store_flag(T);
  if (T->turbo.simple_store) turbo_update_writer(T);
  if (par) pturbo_release_reservations_reader_count_lock();
  return T->turbo.xlate_write;
}

// Every exit of translated code in parallel turbo: the task goes back to the
// host thread that serviced it (turbo/pturbo_tasks.cpp).
uint64_t jit_do_pturbo_return(ThreadState* T) { return pturbo_task_return(T); }

extern "C" uint64_t jit_debug_read(ThreadState* T, uint64_t, uint64_t, uint64_t) {
  if (DEBUG_ON(DEBUG_XLATE))
    SIM_PRINT("turbo read  %s pc 0x%016lX\n", T->name ? T->name : "",
              (unsigned long)T->turbo.guest_pc);
  return 0;
}
extern "C" uint64_t jit_debug_write(ThreadState* T, uint64_t, uint64_t, uint64_t) {
  if (DEBUG_ON(DEBUG_XLATE))
    SIM_PRINT("turbo write %s pc 0x%016lX\n", T->name ? T->name : "",
              (unsigned long)T->turbo.guest_pc);
  return 0;
}
extern "C" uint64_t jit_debug_fetch(ThreadState* T, uint64_t, uint64_t, uint64_t) {
  if (DEBUG_ON(DEBUG_XLATE))
    SIM_PRINT("turbo fetch %s pc 0x%016lX\n", T->name ? T->name : "",
              (unsigned long)T->turbo.guest_pc);
  return 0;
}

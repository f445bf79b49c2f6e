// Translator start-up, the per-thread context of translated code (routines
// and EMAT tables chosen for the thread's MSR), and the flushes that drop
// translations when guest code or its observation changes.

#include "exec/exec.h"
#include "foundation/callbacks.h"
#include "foundation/debug_flags.h"
#include "foundation/hooks.h"
#include "foundation/messages.h"
#include "machine/memory_map.h"
#include "memory/emat.h"
#include "memory/mem_env.h"
#include "memory/xlate_cache.h"
#include "processor/mcm.h"
#include "processor/processor_state.h"
#include "registers/reg_env.h"
#include "turbo/turbo_internal.h"

namespace {

uint64_t table_of(emat_s* e, int SF) {
  if (!e || !e->table) return 0;
  return SF ? (uint64_t)(uintptr_t)e->table : e->table[0];
}

emat_s* emat_number(ThreadState* T, int k) {
  emat_s** emats = reinterpret_cast<emat_s**>(T->emats);
  if (!emats[k]) emats[k] = emat_new((uint32_t)k, T->mcm);
  emat_prep(emats[k]);
  return emats[k];
}

int data_index(ThreadState* T, int debug, bool mt) {
  uint64_t msr = T->_MSR.value;
  int SF = (msr >> 63) & 1, LE = msr & 1;
  return EMAT_XLATE_MODE(T, 0) + debug + 22 * SF + 44 * LE + (mt ? 88 : 0);
}

void choose_writer(ThreadState* T, int index) {
  thread_turbo& t = T->turbo;
  uint8_t* const* table = t.in_pturbo_mode ? jit_pturbo_writers
                          : t.simple_store ? jit_simple_writers
                                           : jit_complex_writers;
  t.xlate_write = (uint64_t)(uintptr_t)table[index];
}

}  // namespace

// --- neighbours the frame table and routines ask -----------------------------------------

GenericMachine* mcm_machine(MCM* mcm) { return mcm ? mcm->M : nullptr; }

int turbo_standalone(GenericMachine* M) {
  if (!M || !M->mach_conf.turbo_standalone) return 0;
  if (M->mach_conf.memory_alloc_size == 0) return 1;
  static bool warned = false;
  if (!warned) {
    warned = true;
    sim_do_warning(2, "trying to be turbo standalone when memory_alloc_size = 0x%016lX",
                   (unsigned long)M->mach_conf.memory_alloc_size);
  }
  return 0;
}

int turbo_mcm_in_pturbo(MCM* mcm) {
  GenericMachine* M = mcm_machine(mcm);
  return M && M->current_mode == MODE_PTURBO;
}

uint32_t turbo_mcm_minimum(MCM* mcm) {
  GenericMachine* M = mcm_machine(mcm);
  return M ? (uint32_t)M->mach_conf.turbo_minimum : 20;
}

frame_s* frame_of_entry(uint64_t entry) {
  uint64_t f = reinterpret_cast<const emat_page_entry*>((uintptr_t)entry)->frame;
  return f ? reinterpret_cast<frame_s*>((uintptr_t)EMAT_GET_BIAS() + f) : nullptr;
}

frame_s* frame_of_host_address(MCM* mcm, uint8_t* ma) {
  void** slot = mem_mcm_ipt_slot(mcm);
  return (slot && *slot) ? ipt_lookup(*slot, ma, 0, 0, nullptr) : nullptr;
}

// --- start-up -------------------------------------------------------------------------------

void turbo_init(void) {
  static bool done = false;
  if (done) return;
  done = true;
  pturbo_set_thread_id(0);
  crack_init();
  dis_init();
  reg_env.regtrigger_xlate_flush = tt_regtrigger_xlate_flush;
  Xlate_Cache_Listen(
      [](GenericMachine*, ThreadState*, Xlate_Event) { turbo_ea_cache_invalidate_all(); });
  trc_install_hooks();
  // The exit counters and their report copies start at zero: static storage,
  // and this runs once, before any machine exists, so nothing has counted
  // yet. Clearing them again would touch their 26 KB, a first touch of each
  // page that costs a hypervisor exit on virtual machines, in every mode.
}

// A register trigger was set or cleared: pages that write the MSR are translated again.
void tt_regtrigger_xlate_flush(GenericMachine* M) {
  if (!M) return;
  for (unsigned i = 0; i < M->actual_num_mcms; i++) {
    void** slot = mem_mcm_ipt_slot(M->mcm[i]);
    if (slot && *slot) ipt_xflush_frames(*slot, regtriggers_flush_lambda);
  }
}

void turbo_install_foundation_hooks(void) {
  if (!foundation_hooks.turbo_init) foundation_hooks.turbo_init = turbo_init;
  if (!foundation_hooks.Callbacks_register_TurboMode)
    foundation_hooks.Callbacks_register_TurboMode = Callbacks_register_TurboMode;
}

// --- the per-thread context -----------------------------------------------------------------

extern "C" void tt_memtrigger_reset(void);

// The thread's data address watchpoint. While DAWRX0 enables reads or writes,
// the translation routines leave translated code for any access near DAWR0
// and the interpreter decides exactly; the routines are made again whenever
// the watched range changes. Returns whether the watchpoint is armed.
uint32_t turbo_update_daw(ThreadState* T, bool memtriggers) {
  uint64_t dawrx = T->_DAWRX0.value, dawr = T->_DAWR0.value;
  bool armed = (dawrx & 0x60) != 0;
  if (!armed && !daw_set) return 0;
  if (armed && daw_set && dawr == daw_dawr && dawrx == daw_dawrx) return 1;
  daw_dawr = dawr;
  daw_dawrx = dawrx;
  daw_set = armed ? 1 : 0;
  handle_daw(memtriggers, daw_set);
  tt_memtrigger_reset();
  return daw_set;
}

namespace {

// The debugging setting of the routines the thread's translated code calls.
int routines_debug(ThreadState* T) {
  GenericMachine* M = T->M;
  return (DEBUG_ON(DEBUG_XLATE) && M && M->mach_conf.turbo_debug) ? 11 : 0;
}

}  // namespace

void turbo_routines_ready(ThreadState* T) {
  uint64_t msr = T->_MSR.value;
  jit_routine_group_ready(routines_debug(T), (msr >> 63) & 1, msr & 1);
}

void turbo_update_xlate(ThreadState* T, uint32_t) {
  thread_turbo& t = T->turbo;
  bool par = t.in_pturbo_mode;
  if (par) pturbo_acquire_xlate_lock();
  int mi = EMAT_XLATE_MODE(T, 1);
  GenericMachine* M = T->M;
  int debug = routines_debug(T);
  uint64_t msr = T->_MSR.value;
  int SF = (msr >> 63) & 1, LE = msr & 1;
  jit_routine_group_ready(debug, SF, LE);
  bool mt = tt_has_memtriggers(T->mcm);
  emat_s* fetch = GET_CURRENT_EMAT(T, msr, 1);
  emat_s* data = GET_CURRENT_EMAT(T, msr, 0);
  t.imix_table = SelectImixTable(T, msr);
  uint32_t daw = turbo_update_daw(T, mt);
  if (mt) tt_handle_memtriggers(T->mcm, daw);
  int index = data_index(T, debug, mt);
  choose_writer(T, index);
  if (M && M->mach_conf.turbo_standalone)
    t.xlate_read = (uint64_t)(uintptr_t)Resolve_Mapped_Memory(T->memclient, 0);
  else
    t.xlate_read = (uint64_t)(uintptr_t)jit_readers[index];
  t.xlate_fetch = (uint64_t)(uintptr_t)jit_fetchers[debug + mi + 22 * SF + 44 * LE];
  t.iemat = table_of(fetch, SF);
  t.demat = table_of(data, SF);
  bool hv = msr & 0x1000000000000000ull, pr = msr & 0x4000;
  t.ea00_emat = table_of(emat_number(T, hv ? 0 : 1), SF);
  t.ea01_emat = t.ea10_emat = 0;
  if (!hv) {
    t.ea11_emat = table_of(emat_number(T, 3), SF);
  } else {
    t.ea11_emat = table_of(emat_number(T, 6), SF);
    if (!pr) {
      t.ea10_emat = table_of(emat_number(T, 3), SF);
      t.ea01_emat = table_of(emat_number(T, 1), SF);
    }
  }
  EMAT_COMPUTE_MASKS(T, mi, &t.imask, &t.irmor);
  EMAT_COMPUTE_MASKS(T, EMAT_XLATE_MODE(T, 0), &t.dmask, &t.drmor);
  turbo_ea_cache_check(T);
  if (par) {
    pturbo_release_xlate_lock();
    return;
  }
  turbo_update_smt_priority(T);
}

// Called while translated code runs (the revoking writer found no other
// thread's reservation left). The routine chosen now may fill the page
// cache: its key must name that routine, or the next entry, which may
// choose the revoking writer again, would find the key unchanged and keep
// pages whose stores then skip the revocation.
void turbo_update_writer(ThreadState* T) {
  int debug = DEBUG_ON(DEBUG_XLATE) ? 11 : 0;
  uint64_t msr = T->_MSR.value;
  jit_routine_group_ready(debug, (msr >> 63) & 1, msr & 1);
  bool mt = tt_has_memtriggers(T->mcm);
  if (mt) tt_handle_memtriggers(T->mcm, daw_set);
  choose_writer(T, data_index(T, debug, mt));
  turbo_ea_cache_check(T);
}

// --- translated code's data-translation cache ---------------------------------------------

namespace {
// Counts the events that empty every thread's cache.
uint64_t ea_cache_epoch = 1;
}  // namespace

void turbo_ea_cache_invalidate_all(void) {
  __atomic_add_fetch(&ea_cache_epoch, 1, __ATOMIC_RELAXED);
}

uint64_t turbo_ea_cache_epoch(void) { return __atomic_load_n(&ea_cache_epoch, __ATOMIC_RELAXED); }

void turbo_ea_cache_clear(ThreadState* T) {
  thread_turbo& t = T->turbo;
  for (int i = 0; i < TURBO_EA_SLOTS; i++) {
    t.ea_read.tag[i] = t.ea_write.tag[i] = t.ea_fetch.tag[i] = turbo_ea_empty_tag(i);
    t.ea_read.host[i] = t.ea_write.host[i] = t.ea_fetch.host[i] = 0;
  }
  t.dcbz_page = TURBO_EA_EMPTY;
}

void turbo_ea_cache_check(ThreadState* T) {
  thread_turbo& t = T->turbo;
  const uint64_t key[TURBO_EA_KEY_WORDS] = {t.xlate_read,
                                            t.xlate_write,
                                            t.demat,
                                            t.ea00_emat,
                                            t.ea01_emat,
                                            t.ea10_emat,
                                            t.ea11_emat,
                                            t.dmask,
                                            t.drmor,
                                            emat_generation,
                                            turbo_ea_cache_epoch(),
                                            (uint64_t)t.in_pturbo_mode,
                                            t.xlate_fetch,
                                            t.iemat,
                                            t.imask,
                                            t.irmor};
  if (memcmp(key, t.ea_key, sizeof key) == 0) return;
  memcpy(t.ea_key, key, sizeof key);
  turbo_ea_cache_clear(T);
}

void turbo_update_simple_store_flag(ThreadState* T) {
  thread_turbo& t = T->turbo;
  if (t.in_pturbo_mode) {
    t.simple_store = 0;
    return;
  }
  MemoryMap* map = MCM_Memory_Map(T->mcm);
  int n = map ? map->NumReservations : 0;
  if (n == 0)
    t.simple_store = 1;
  else if (n == 1)
    t.simple_store = T->memclient ? (int32_t)T->memclient->has_reservation : 0;
  else
    t.simple_store = 0;
}

void turbo_update_smt_priority(ThreadState* T) {
  thread_turbo& t = T->turbo;
  if (t.new_priority != T->x_smt_internal_priority) {
    SMTA_Adjust_Priorities(T->curinst, t.new_priority);
    t.new_priority = T->x_smt_internal_priority;
  }
}

// --- flushes --------------------------------------------------------------------------------

void turbo_xlate_flush(GenericMachine* M) {
  if (!M) return;
  for (unsigned i = 0; i < M->actual_num_mcms; i++) {
    void** slot = mem_mcm_ipt_slot(M->mcm[i]);
    if (slot && *slot) ipt_xflush_frames(*slot, unconditional_flush_lambda);
  }
}

void turbo_xlate_flush_for_pa(uint64_t pa, void* ipt, MemoryClient* client) {
  if (!ipt) {
    sim_do_warning(2, "Ignoring attempt to flush frame at 0x%016lX, which does not have an IPT",
                   (unsigned long)pa);
    return;
  }
  uint8_t* ma = static_cast<uint8_t*>(Resolve_Mapped_Memory(client, pa & ~0xFFFull));
  if (!ma) return;
  frame_s* f = ipt_lookup(ipt, ma, 0, 0, nullptr);
  if (f) frame_drop_xlate(f);
}

/* The inline steps of the one-register loads and stores, shared by the
 * family routines (load_store.cpp) and the data path (load_store_path.cpp):
 * the loaded value into RT and the rule of a store that may write host
 * memory straight. Private to this folder. */
#ifndef QUENDALOR_FIXEDPOINT_LOAD_STORE_STEPS_H
#define QUENDALOR_FIXEDPOINT_LOAD_STORE_STEPS_H

#include <atomic>

#include "fixedpoint/fx_frame.h"
#include "machine/memory_map.h"
#include "memory/host_memory.h"
#include "tsim/tsim.h"

extern "C" uint64_t Reverse_RegValue(uint64_t value, unsigned length);

namespace fx {

/* Reverse_RegValue with the usual lengths in line. */
inline uint64_t reverse_value(uint64_t value, unsigned length) {
  return fxops::reverse_length_ok(length) ? fxops::reverse_bytes(value, length)
                                          : Reverse_RegValue(value, length);
}

/* The loaded value into RT: sign extension, byte order, the write. */
__attribute__((always_inline)) inline void load_to_grt(IOPDesc* iop, uint64_t value) {
  AXD& d = iop->data_axd;
  unsigned len = d.length > 0 ? (unsigned)d.length : 1;
  bool algebraic =
      iop->sign_ext || (iop->instinfo && (iop->instinfo->inst_type_flags & IT_ALGEBRAIC));
  if (algebraic) value = fxops::exts(value, 8 * len);
  bool rev = little_endian(iop, d.func) != (iop->reverse != 0);
  if (rev) {
    value = reverse_value(value, len);
    if (algebraic) value = fxops::exts(value, 8 * len);
  }
  unsigned rt = OperandsOf<II_lwzx>{word(iop)}.rt();
  set_gpr(iop, rt, value);
}

/* Whether a store whose translation gave a host address may write it
 * straight: the store-conditional gate is idle (entering and leaving it
 * changes nothing) and no reservation is there to revoke. */
inline bool store_goes_straight(MemoryMap* map, int mode) {
  return mode > FX_MODE_TURBO_WARMUP || !map ||
         ((!map->stcx_gate || gate_is_idle(map->stcx_gate)) &&
          std::atomic_ref<int32_t>(map->NumReservations).load() <= 0);
}

/* The bit of a lock's physical address in the thread's lock filter. */
inline uint64_t lock_filter_bit(PA pa) { return 1ull << ((pa >> 2) & 63); }

/* A plain store to pa releases the lock recorded there. The filter
 * answers most stores without looking at the records. */
inline void release_lock_at(ThreadState* t, PA pa) {
  if (t->active_locks == 0 || !(t->lock_pa_filter & lock_filter_bit(pa))) return;
  for (unsigned i = 0; i < t->active_locks; i++)
    if (t->lock_pa[i] == pa) {
      Check_lock_release(t, pa);
      break;
    }
}

/* A store of 1, 2, 4 or 8 bytes of value (in the byte order it goes to
 * memory in) to host memory, as EA_Write_Direct does, then the release of a
 * lock recorded at its physical address. */
inline void store_to_host(ThreadState* t, uint8_t* host, int length, uint64_t value, PA pa) {
  if (length < 8) value &= (1ull << (8 * length)) - 1;
  t->pendingWriteValue = value;
  host_memory::store_big_endian(host, length, value);
  release_lock_at(t, pa);
}

}  // namespace fx

#endif

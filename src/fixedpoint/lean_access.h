/* The lean access of a fast run, shared by the fixed-point and the
 * floating-point loads and stores. While the thread's translation cache is
 * open for direct accesses the thread is in a fast run of the interpreter,
 * which runs only while no register has an enabled trigger and no data
 * breakpoint, transaction or observer is on: the registers are read and
 * written straight and the PC's mask comes from the run's copy. An access
 * whose page the cache holds as RAM then reads or writes the host page in one
 * pass, with the data descriptor and the PC as the usual path leaves them.
 * Each family checks first what its usual path would treat differently;
 * the look-up below comes last, as its hit counts. */
#ifndef QUENDALOR_FIXEDPOINT_LEAN_ACCESS_H
#define QUENDALOR_FIXEDPOINT_LEAN_ACCESS_H

#include <cstdint>

#include "memory/translate.h"
#include "memory/xlate_cache.h"
#include "processor/iop_desc.h"
#include "processor/thread_state.h"
#include "registers/msr_bits.h"

struct Lean_Access {
  uint8_t* host;    // the operand in the host page
  PA pa;            // its physical address
  uint64_t ea;      // the effective address
  uint64_t actual;  // the effective address as MSR[SF] cuts it
  uint64_t msr;
};

/* The access of Len bytes at ea in the open cache c (its direct accesses on),
 * under the MSR m, by the data descriptor d: false when the cache cannot
 * serve it (d in a radix or nested translation, a page crossing, a miss);
 * otherwise the hit is counted and a filled. */
template <int kind, unsigned Len>
__attribute__((always_inline)) inline bool lean_lookup(Xlate_Cache* c, const AXD& d, uint64_t ea,
                                                       uint64_t m, Lean_Access& a) {
  if (d.RadixType != RADIX_MODE_NOT_YET_SET || d.ParentAXD) return false;
  uint64_t actual = (m & MSR_SF) ? ea : (ea & 0xFFFFFFFFull);
  PA pa;
  uint8_t* host = Xlate_Cache_Direct_At(c, kind, actual, Len, &pa);
  if (host == nullptr) return false;
  a = Lean_Access{host, pa, ea, actual, m};
  return true;
}

/* The data descriptor's fields as the usual path leaves them after an
 * access of len bytes, the translation fields aside. */
__attribute__((always_inline)) inline void lean_descriptor(AXD& d, MMUFunction func, unsigned len,
                                                           const Lean_Access& a) {
  d.func = func;
  d.length = (int16_t)len;
  d.register_size = (int16_t)len;
  d.ea = a.ea;
  d.start_ea = a.ea;
  d.reported_ea = a.actual;
  d.actual_ea = a.actual;
}

/* Whether a data access is little-endian: MSR[LE], inverted by MSR[SLE]. */
inline bool lean_little(uint64_t m) { return ((m & MSR_LE) != 0) != ((m & MSR_SLE) != 0); }

/* The PC of the next instruction, as the usual path sets it in a fast run. */
__attribute__((always_inline)) inline void lean_next_pc(IOPDesc* iop, uint64_t m) {
  ThreadState* t = iop->T;
  uint64_t next = t->_PC.value + iop->length;
  if (!(m & MSR_SF)) next &= 0xFFFFFFFFull;
  t->_PC.value = next & t->fast_masks[FAST_MASK_PC];
  t->_PC.value_has_been_assigned = 1;
}

#endif

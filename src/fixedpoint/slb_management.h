/* The SLB instructions' work, as the semantic routines and translated code
 * call it. The micro_* entry points take the register values; the two reads
 * return the SLB doubleword and copy the entry to `out` when given. */
#ifndef QUENDALOR_FIXEDPOINT_SLB_MANAGEMENT_H
#define QUENDALOR_FIXEDPOINT_SLB_MANAGEMENT_H

#include <cstdint>

struct IOPDesc;
struct ThreadState;
struct _slb;

extern "C" {
void micro_slbmte(ThreadState* t, uint64_t rs, uint64_t rb);
uint64_t micro_slbmfev(ThreadState* t, uint64_t index, struct _slb* out);
uint64_t micro_slbmfee(ThreadState* t, uint64_t index, struct _slb* out);
void micro_slbie(ThreadState* t, uint64_t rb);
void micro_slbieg(ThreadState* t, uint64_t rs, uint64_t rb);
void micro_slbia(ThreadState* t, unsigned ih);

/* 1 on completion, 0 after an interrupt (core_slbia: 0 also when the
 * transactional check ended the instruction). */
int core_slbie(IOPDesc* iop);
int core_slbieg(IOPDesc* iop);
int core_slbia(IOPDesc* iop);
int core_slbfee_dot(IOPDesc* iop);
}

#endif

// The record of one segment lookaside buffer slot of a thread: the entry as
// slbmte wrote it (the SLBE and SLBV images, which the register views and the
// segment registers read and write) and its decoded fields. The memory system
// keeps a thread's table of them and searches it (memory/slb.h).
#pragma once

#include <cstdint>

#include "registers/reg_cell.h"

struct ThreadState;

struct _slb {
  ThreadState* T;  // owning thread
  Reg64 _SLBE;     // the entry as slbmte wrote it
  Reg64 _SLBV;
  uint64_t esid_unshifted;
  uint8_t _V;
  uint8_t B;  // 1: 1 TB segment
  uint8_t BO;
  uint64_t vsid_unshifted;
  uint8_t Ks;
  uint8_t Kp;
  uint8_t N;
  uint8_t L;
  uint8_t s_class;
  uint8_t TA;
  uint8_t LP;
};
typedef struct _slb SLB;

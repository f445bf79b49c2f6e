// A thread with its processor and one instruction record, enough for the
// library's FPSCR view, processor options and register map.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "isa/instr_info.h"
#include "processor/iop_desc.h"
#include "isa/operands.h"
#include "foundation/processor_options.h"
#include "fp/fp160.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

struct FpFixture {
  std::unique_ptr<ProcessorState> P{new ProcessorState()};
  std::unique_ptr<ThreadState> T{new ThreadState()};
  InstrInfo ii{};
  IOPDesc iop{};

  FpFixture() {
    T->processor = P.get();
    ii.name = "ftest";
    ii.idx = 0;
    ii.fpscr_mask = 0xFFFFFFFF;
    ii.inst_type_flags = IT_FLOAT;
    iop.T = T.get();
    iop.instinfo = &ii;
    iop.fpscr_stickies_mask = ii.fpscr_mask & FPS_STICKIES_RECORDABLE;
    T->_FPR_INVALID_MAP.value = ~uint64_t(0);
  }
  void set_fpscr(uint64_t v) { T->_FPSCR.value = v; }
  uint64_t fpscr() const { return T->_FPSCR.value; }
  void option(Processor_Option o, bool on = true) { P->options[o] = on ? 1 : 0; }
  // A fresh instruction: no sticky record, FPSCR as given.
  void start(uint64_t fpscr_value) {
    set_fpscr(fpscr_value);
    iop.fpscr_set_stickies = 0;
    iop.fpscr_is_cached = 0;
    iop.fpscr_stickies_mask = ii.fpscr_mask & FPS_STICKIES_RECORDABLE;
  }
};

inline uint64_t dbits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}
inline FP160 from_dp(uint64_t bits) {
  FP160 v;
  FP160_ConvertFromDP(&v, &bits, "test");
  return v;
}

// Instruction words and machine set-up shared by the VSX instruction tests.
#pragma once

#include <cstdint>

#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace vsxt {

// XX3 form (xxlor and friends): T, A, B are VSR numbers 0-63.
inline uint32_t xx3(uint32_t base, unsigned t, unsigned a, unsigned b) {
  return base | ((t & 31) << 21) | ((a & 31) << 16) | ((b & 31) << 11) | ((a >> 5) << 2) |
         ((b >> 5) << 1) | (t >> 5);
}
// XX4 form (xxsel).
inline uint32_t xx4(uint32_t base, unsigned t, unsigned a, unsigned b, unsigned c) {
  return xx3(base, t, a, b) | ((c & 31) << 6) | ((c >> 5) << 3);
}
// XX2 form: T and B, plus the immediate already placed in base.
inline uint32_t xx2(uint32_t base, unsigned t, unsigned b) {
  return base | ((t & 31) << 21) | ((b & 31) << 11) | ((b >> 5) << 1) | (t >> 5);
}
// XX1 form loads, stores and moves: T/S is a VSR number, ra and rb GPRs.
inline uint32_t xx1(uint32_t base, unsigned t, unsigned ra, unsigned rb = 0) {
  return base | ((t & 31) << 21) | ((ra & 31) << 16) | ((rb & 31) << 11) | (t >> 5);
}
// DQ form (lxv 0xF4000001, stxv 0xF4000005): TX is bit 28.
inline uint32_t dq(uint32_t base, unsigned t, unsigned ra, int offset) {
  return base | ((t & 31) << 21) | ((ra & 31) << 16) | ((uint32_t)offset & 0xFFF0u) |
         ((t >> 5) << 3);
}
// DS form (lxsd 0xE4000002 ...): VR number.
inline uint32_t ds(uint32_t base, unsigned vr, unsigned ra, int offset) {
  return base | ((vr & 31) << 21) | ((ra & 31) << 16) | ((uint32_t)offset & 0xFFFCu);
}

// Interrupt vectors the tests look for.
constexpr uint64_t VEC_FP_UNAVAILABLE = 0x800;
constexpr uint64_t VEC_VMX_UNAVAILABLE = 0xF20;
constexpr uint64_t VEC_VSX_UNAVAILABLE = 0xF40;
constexpr uint64_t VEC_FAC_UNAVAILABLE = 0xF60;
constexpr uint64_t VEC_HFAC_UNAVAILABLE = 0xF80;

// The machine with the registers and switches the tests change put back
// after every test.
struct Machine {
  SimMachine& sim = SimMachine::get();
  uint64_t saved_pcr, saved_hfscr, saved_fscr;
  uint32_t saved_options[PO_LAST];

  Machine() {
    saved_pcr = sim.T->lpar_PS->_PCR.value;
    saved_hfscr = sim.T->_HFSCR.value;
    saved_fscr = sim.T->_FSCR.value;
    for (unsigned i = 0; i < PO_LAST; ++i) saved_options[i] = sim.P->options[i];
    sim.reset(true);
  }
  ~Machine() {
    sim.T->lpar_PS->_PCR.value = saved_pcr;
    sim.T->_HFSCR.value = saved_hfscr;
    sim.T->_FSCR.value = saved_fscr;
    for (unsigned i = 0; i < PO_LAST; ++i) sim.P->options[i] = saved_options[i];
    sim.reset(true);
  }
  void option(uint32_t po, bool on) { sim.P->options[po] = on ? 1 : 0; }
  void pcr(uint64_t v) { sim.T->lpar_PS->_PCR.value = v; }
  void hfscr(uint64_t v) { sim.T->_HFSCR.value = v; }
  void fscr(uint64_t v) { sim.T->_FSCR.value = v; }
  // Drops or adds MSR bits, keeping the rest.
  void msr_clear(uint64_t bits) { sim.set_msr(sim.msr() & ~bits); }
  void msr_set(uint64_t bits) { sim.set_msr(sim.msr() | bits); }
};

}  // namespace vsxt

// Instruction words and machine set-up shared by the VSX instruction tests.
#pragma once

#include <cstdint>

#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace vsxt {

// A record's word (Encode_Instruction<II_x>()) with the operands of its form
// placed by the table's encoder; T, A, B and C are VSR numbers 0-63.
inline uint32_t xx3(uint32_t base, unsigned t, unsigned a, unsigned b) {
  return base | Encode_Operands(
                    OperandValues<IPR_t_31_1_6_5_a_29_1_11_5_b_30_1_16_5>{.t = t, .a = a, .b = b});
}
inline uint32_t xx4(uint32_t base, unsigned t, unsigned a, unsigned b, unsigned c) {
  return base | Encode_Operands(OperandValues<IPR_t_31_1_6_5_a_29_1_11_5_b_30_1_16_5_c_28_1_21_5>{
                    .t = t, .a = a, .b = b, .c = c});
}
// XX2 form: T and B, any immediate already in base.
inline uint32_t xx2(uint32_t base, unsigned t, unsigned b) {
  return base | Encode_Operands(OperandValues<IPR_t_31_1_6_5_b_30_1_16_5>{.t = t, .b = b});
}
// XX1 form loads, stores and moves: T/S a VSR number, ra and rb GPRs.
inline uint32_t xx1(uint32_t base, unsigned t, unsigned ra, unsigned rb = 0) {
  return base |
         Encode_Operands(OperandValues<IPR_t_31_1_6_5_ra_11_5_rb_16_5>{.t = t, .ra = ra, .rb = rb});
}
// DQ form (lxv, stxv): the offset a multiple of 16.
inline uint32_t dq(uint32_t base, unsigned t, unsigned ra, int offset) {
  return base | Encode_Operands(OperandValues<IPR_vrt_28_1_6_5_ra_11_5_dq_16_12>{
                    .vrt = t, .ra = ra, .dq = offset >> 4});
}
// DS form (lxsd, stxsd ...): a VR number, the offset a multiple of 4.
inline uint32_t ds(uint32_t base, unsigned vr, unsigned ra, int offset) {
  return base | Encode_Operands(OperandValues<IPR_frt_6_5_ra_11_5_ds_16_14>{
                    .frt = vr, .ra = ra, .ds = offset >> 2});
}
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

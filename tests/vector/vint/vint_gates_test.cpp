// The gates of the vector integer instructions, in their order: the
// simulator-control switches, the PCR version gates (2.06 for the ISA 2.07
// additions, 2.07 for the ISA 3.0 ones), the VSX gate of the word merges,
// and the vector facility check. A refused instruction writes nothing.
#include <gtest/gtest.h>

#include <iterator>

#include "exec/instr_table.h"
#include "exec/iop_pool.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/exception.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "vint_test_util.h"

namespace {

using namespace vintt;

constexpr uint64_t BASE =
    SimMachine::MSR_SF | SimMachine::MSR_ME | SimMachine::MSR_FP | SimMachine::MSR_VSX;
constexpr uint64_t VEC = SimMachine::MSR_VEC, HV = SimMachine::MSR_HV, PR = SimMachine::MSR_PR;
constexpr uint64_t MARK = 0x5A5A5A5A5A5A5A5Aull;

// SIM_CTRL1 enables: quadword add/subtract and vbpermq, variable shifts, vmsumudm.
constexpr uint64_t SC1_QUAD = 0x4000000000000000ull, SC1_VSHIFT = 0x0000200000000000ull,
                   SC1_MSUMUDM = 0x0000000010000000ull;

// One instruction of each gate family (VT/RT = 4, VA/RA = 1, VB = 2, VC = 3).
constexpr uint32_t VADDUBM = vx(Encode_Instruction<II_vaddubm>(), 4, 1, 2);  // no version gate
constexpr uint32_t VADDUDM = vx(Encode_Instruction<II_vaddudm>(), 4, 1, 2);  // 2.06 gate
constexpr uint32_t VCLZB = vx(Encode_Instruction<II_vclzb>(), 4, 0, 2);      // 2.06 gate
constexpr uint32_t VMRGEW =
    vx(Encode_Instruction<II_vmrgew>(), 4, 1, 2);  // 2.06 gate, then the VSX gate
constexpr uint32_t VABSDUB = vx(Encode_Instruction<II_vabsdub>(), 4, 1, 2);        // 2.07 gate
constexpr uint32_t VEXTRACTUW = vx(Encode_Instruction<II_vextractuw>(), 4, 4, 2);  // 2.07 gate
constexpr uint32_t VEXTUBLX =
    vx(Encode_Instruction<II_vextublx>(), 4, 1, 2);  // 2.07 gate, GPR result
constexpr uint32_t VMUL10UQ = vx(Encode_Instruction<II_vmul10uq>(), 4, 1, 0);  // 2.07 gate
constexpr uint32_t VADDUQM =
    vx(Encode_Instruction<II_vadduqm>(), 4, 1, 2);  // switch, then 2.06 gate
constexpr uint32_t VBPERMQ =
    vx(Encode_Instruction<II_vbpermq>(), 4, 1, 2);                     // switch, then 2.06 gate
constexpr uint32_t VSLV = vx(Encode_Instruction<II_vslv>(), 4, 1, 2);  // 2.07 gate, then switch
constexpr uint32_t VSRV = vx(Encode_Instruction<II_vsrv>(), 4, 1, 2);  // 2.07 gate, then switch
constexpr uint32_t VMSUMUDM =
    va_form(Encode_Instruction<II_vmsumudm>(), 4, 1, 2, 3);  // 2.07 gate, then switch

constexpr int NONE = -1, ILLEGAL = -2, VMXU = EXCPT_VMX_UNAVAILABLE;

struct Outcome {
  int status;
  int interrupt;   // exception type, -1 for none
  bool untouched;  // VR4, GPR4 and the PC as they were
};

class VintGates : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset(false);
    hfscr_ = sim.T->_HFSCR.value;
    pcr_ = sim.T->lpar_PS->_PCR.value;
    sc1_ = sim.T->_SIM_CTRL1.value;
    for (size_t i = 0; i < std::size(kOptions); ++i) saved_[i] = sim.P->options[kOptions[i]];
    sim.T->_HFSCR.value = ~0ull;
    sim.T->lpar_PS->_PCR.value = 0;
    option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, false);
    option(PO_STOP_ON_ILLEGAL_INSTRUCTION, false);
    option(PO_VMX_TAKES_SOFTPATCH, false);
  }
  void TearDown() override {
    sim.T->_HFSCR.value = hfscr_;
    sim.T->lpar_PS->_PCR.value = pcr_;
    sim.T->_SIM_CTRL1.value = sc1_;
    for (size_t i = 0; i < std::size(kOptions); ++i) sim.P->options[kOptions[i]] = saved_[i];
    sim.reset(true);
  }
  void option(int po, bool on) { sim.P->options[po] = on ? 1 : 0; }

  // Runs the word's routine on a record of its own under msr (the test
  // machine has no real-mode fetch in problem state); the raised interrupt
  // is discarded afterwards.
  Outcome run(uint32_t word, uint64_t msr) {
    put_vr(sim, 1, {0x0102030405060708ull, 0x090A0B0C0D0E0F10ull});
    put_vr(sim, 2, {0x1112131415161718ull, 0x191A1B1C1D1E1F20ull});
    put_vr(sim, 3, {1, 2});
    put_vr(sim, 4, {MARK, MARK});
    sim.set_gpr(1, 3);
    sim.set_gpr(4, MARK);
    sim.set_msr(msr);
    uint64_t pc = sim.pc();
    IOPDesc rec;
    INITIAL_IOP(&rec, sim.T);
    rec.instbody = word;
    rec.instinfo = Processor_Decode_Instruction(sim.P, word);
    rec.length = 4;
    Outcome o;
    o.status = rec.instinfo->semantic_routine(&rec);
    o.interrupt = rec.exception ? (int)rec.exception->type : NONE;
    o.untouched = get_vr(sim, 4) == V128{MARK, MARK} && sim.gpr(4) == MARK && sim.pc() == pc;
    Discard_Instruction_Bound_Exceptions(&rec, 0);
    return o;
  }

  // Checks the outcome against NONE (ran), ILLEGAL or an exception type.
  void expect(uint32_t word, uint64_t msr, int want, const char* what) {
    Outcome o = run(word, msr);
    SCOPED_TRACE(what);
    SCOPED_TRACE(::testing::Message() << "word 0x" << std::hex << word << " msr 0x" << msr);
    if (want == NONE) {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.interrupt, NONE);
      EXPECT_FALSE(o.untouched);
      return;
    }
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.untouched);
    if (want == ILLEGAL)
      EXPECT_TRUE(o.interrupt == EXCPT_PROGRAM || o.interrupt == EXCPT_HEA) << o.interrupt;
    else
      EXPECT_EQ(o.interrupt, want);
  }

  static constexpr int kOptions[] = {PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS,
                                     PO_STOP_ON_ILLEGAL_INSTRUCTION, PO_VMX_TAKES_SOFTPATCH};
  SimMachine& sim = SimMachine::get();
  uint64_t hfscr_ = 0, pcr_ = 0, sc1_ = 0;
  uint32_t saved_[std::size(kOptions)] = {};
};

TEST_F(VintGates, PcrVersionGatesInProblemState) {
  struct Row {
    uint32_t word;
    int with_206;  // problem state, PCR = 0x4 (version 2.06 behaviour)
    int with_207;  // problem state, PCR = 0x8 (version 2.07 behaviour)
  } rows[] = {
      {VADDUBM, NONE, NONE},     {VADDUDM, ILLEGAL, NONE},  {VCLZB, ILLEGAL, NONE},
      {VMRGEW, ILLEGAL, NONE},   {VABSDUB, NONE, ILLEGAL},  {VEXTRACTUW, NONE, ILLEGAL},
      {VEXTUBLX, NONE, ILLEGAL}, {VMUL10UQ, NONE, ILLEGAL}, {VMSUMUDM, NONE, ILLEGAL},
      {VADDUQM, ILLEGAL, NONE},
  };
  for (const Row& r : rows) {
    sim.T->lpar_PS->_PCR.value = 0x4;
    expect(r.word, BASE | PR | VEC, r.with_206, "PCR 0x4");
    sim.T->lpar_PS->_PCR.value = 0x8;
    expect(r.word, BASE | PR | VEC, r.with_207, "PCR 0x8");
    // Outside problem state the PCR is not consulted.
    sim.T->lpar_PS->_PCR.value = 0xC;
    expect(r.word, BASE | VEC, NONE, "privileged, PCR 0xC");
    expect(r.word, BASE | HV | VEC, NONE, "hypervisor, PCR 0xC");
  }
}

TEST_F(VintGates, VersionGateComesBeforeTheVectorFacility) {
  sim.T->lpar_PS->_PCR.value = 0x4;
  expect(VADDUDM, BASE | PR, ILLEGAL, "2.06 gate, MSR[VEC] = 0");
  expect(VADDUBM, BASE | PR, VMXU, "no version gate, MSR[VEC] = 0");
  sim.T->lpar_PS->_PCR.value = 0x8;
  expect(VABSDUB, BASE | PR, ILLEGAL, "2.07 gate, MSR[VEC] = 0");
  sim.T->lpar_PS->_PCR.value = 0;
  for (uint32_t w :
       {VADDUBM, VADDUDM, VCLZB, VMRGEW, VABSDUB, VEXTUBLX, VMUL10UQ, VMSUMUDM, VADDUQM, VSLV})
    expect(w, BASE | HV, VMXU, "MSR[VEC] = 0");
}

TEST_F(VintGates, SimulatorControlSwitches) {
  struct Row {
    uint32_t word;
    uint64_t bit;
  } rows[] = {{VADDUQM, SC1_QUAD},
              {VBPERMQ, SC1_QUAD},
              {VSLV, SC1_VSHIFT},
              {VSRV, SC1_VSHIFT},
              {VMSUMUDM, SC1_MSUMUDM}};
  const uint64_t all = SC1_QUAD | SC1_VSHIFT | SC1_MSUMUDM;
  for (const Row& r : rows) {
    sim.T->_SIM_CTRL1.value = all;
    expect(r.word, BASE | HV | VEC, NONE, "switched on");
    // Switched off: illegal in any privilege state, before the facility check.
    sim.T->_SIM_CTRL1.value = all & ~r.bit;
    expect(r.word, BASE | HV | VEC, ILLEGAL, "switched off, hypervisor");
    expect(r.word, BASE | HV, ILLEGAL, "switched off, MSR[VEC] = 0");
  }
  // The doubleword forms beside the quadword ones have no switch.
  sim.T->_SIM_CTRL1.value = 0;
  expect(VADDUDM, BASE | HV | VEC, NONE, "vaddudm without the switch");
}

TEST_F(VintGates, SwitchedOffStopsTheSimulationWhenAsked) {
  option(PO_STOP_ON_ILLEGAL_INSTRUCTION, true);
  for (uint32_t w : {VMSUMUDM, VADDUQM, VSLV}) {
    sim.T->_SIM_CTRL1.value = 0;
    stop_simulation = 0;
    Outcome o = run(w, BASE | HV | VEC);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.interrupt, NONE) << "no interrupt, the simulation stops instead";
    EXPECT_TRUE(o.untouched);
    EXPECT_TRUE(stop_simulation & STOP_SIM_ERROR);
  }
  stop_simulation = 0;
}

TEST_F(VintGates, WordMergesHonourThePcrVsxBit) {
  sim.T->lpar_PS->_PCR.value = 0x4000000000000000ull;
  expect(VMRGEW, BASE | PR | VEC, ILLEGAL, "PCR VSX bit in problem state");
  expect(VMRGEW, BASE | VEC, NONE, "PCR VSX bit, privileged");
  expect(VCLZB, BASE | PR | VEC, NONE, "other ISA 2.07 forms ignore the VSX bit");
  option(PO_PCR_DOES_NOT_DISABLE_VMX_VSX_INSTRUCTIONS, true);
  expect(VMRGEW, BASE | PR | VEC, NONE, "processor ignores the PCR bit");
}

}  // namespace

// The alternate model of the VMX floating-point instructions on two and four
// double-precision lanes, selected by the machine's vmx_fake_mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/processor_options.h"
#include "machine/generic_machine.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// Runs VMX floating-point words with the fake mode on, so that a vector register is treated as
// 64-bit lanes holding doubles. SetUp resets the machine and selects two lanes; run loads VR1 and
// VR2, executes one word and returns VR3. Cases that expect an interrupt or use four lanes call
// exec directly, because run fails on an interrupt and reads two lanes.
constexpr uint32_t VADDFP = 0x00A, VREFP = 0x10A, VEXPTEFP = 0x18A, VLOGEFP = 0x1CA, VCFUX = 0x30A,
                   VCFSX = 0x34A, VCTUXS = 0x38A, VCTSXS = 0x3CA, VCMPGTFP = 0x2C6, RC = 0x400,
                   VMADDFP = 0x2E;

// In the conversions the VRA field holds a scale exponent instead of a register: vx(VCFSX, 1)
// divides the integer by 2^1.
uint32_t vx(uint32_t xo, int va = 1, int vb = 2) {
  return 0x10000000u | 3 << 21 | va << 16 | vb << 11 | xo;
}

uint64_t d2u(double d) {
  uint64_t u;
  memcpy(&u, &d, 8);
  return u;
}

struct DoubleLanes : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  void SetUp() override {
    sim.reset(true);
    sim.P->options[PO_VMX_HANDLES_DENORMS] = 0;
    sim.M->mach_conf.vmx_fake_mode = VMX_FAKE_2DP;
  }
  void TearDown() override { sim.M->mach_conf.vmx_fake_mode = OFF; }
  // Two lanes of each operand; returns both lanes of VRT.
  std::pair<uint64_t, uint64_t> run(uint32_t word, std::pair<uint64_t, uint64_t> a,
                                    std::pair<uint64_t, uint64_t> b = {0, 0}) {
    sim.set_vr(1, a.first, a.second);
    sim.set_vr(2, b.first, b.second);
    sim.exec(word);
    EXPECT_FALSE(sim.interrupted()) << std::hex << word;
    return {sim.vr_hi(3), sim.vr_lo(3)};
  }
};

using P = std::pair<uint64_t, uint64_t>;

TEST_F(DoubleLanes, ArithmeticOnDoubles) {
  // 1 + 2^-52 is the next double after 1.0, so a single-precision lane would lose it; 2^-60 is too
  // small even for a double and rounds away.
  EXPECT_EQ(run(vx(VADDFP), {d2u(1.0), d2u(1.0)}, {d2u(0x1p-52), d2u(0x1p-60)}),
            P(d2u(1.0 + 0x1p-52), d2u(1.0)));
  // fused multiply-add on doubles: (1+2^-30)^2 - 1 keeps 2^-60
  sim.set_vr(4, d2u(1.0 + 0x1p-30), d2u(2.0));
  // The sum is VRA * VRC + VRB, so lane 1 gives 3 * 2 + 1 = 7. VR4 is loaded beforehand because
  // run fills just VR1 and VR2.
  EXPECT_EQ(run(0x10000000u | 3 << 21 | 1 << 16 | 2 << 11 | 4 << 6 | VMADDFP,
                {d2u(1.0 + 0x1p-30), d2u(3.0)}, {d2u(-1.0), d2u(1.0)}),
            P(d2u(0x1p-29 + 0x1p-60), d2u(7.0)));
  EXPECT_EQ(run(vx(VREFP, 0), {0, 0}, {d2u(4.0), d2u(-0.0)}), P(d2u(0.25), d2u(-INFINITY)));
  EXPECT_EQ(run(vx(VEXPTEFP, 0), {0, 0}, {d2u(0.0), d2u(-INFINITY)}), P(d2u(1.0), 0));
  EXPECT_EQ(run(vx(VLOGEFP, 0), {0, 0}, {d2u(-0.0), d2u(-1.0)}),
            P(d2u(-INFINITY), 0x7FF8000000000000ull));
  EXPECT_EQ(run(vx(VCFSX, 1), {0, 0}, {~0ull, 6}), P(d2u(-0.5), d2u(3.0)));
  // 2^64 - 1 needs 64 significant bits, so it rounds up to 2^64.
  EXPECT_EQ(run(vx(VCFUX, 0), {0, 0}, {~0ull, 0}), P(d2u(0x1p64), 0));
}

TEST_F(DoubleLanes, SaturatingConversions) {
  struct Case {
    uint32_t word;
    // Both lanes get this value, so SAT has one possible cause. With scale 2, 2^62 becomes 2^64
    // and clamps to 2^63 - 1.
    double b;
    uint64_t want;
    bool sat;
  } cases[] = {
      {vx(VCTUXS, 0), 0x1p64, ~0ull, true},
      {vx(VCTUXS, 0), -0.5, 0, false},
      {vx(VCTUXS, 0), -1.0, 0, true},
      {vx(VCTSXS, 0), -0x1p63, 0x8000000000000000ull, false},
      {vx(VCTSXS, 0), 3.0, 3, false},
      {vx(VCTSXS, 0), -3.0, 0xFFFFFFFFFFFFFFFDull, false},
      {vx(VCTSXS, 0), 0x1p62 + 0x1p10, (1ull << 62) + 1024, false},
      {vx(VCTSXS, 2), 0x1p62, 0x7FFFFFFFFFFFFFFFull, true},
  };
  for (const Case& c : cases) {
    // SAT is sticky; without this, one saturating case would mark those after it.
    sim.set_vscr(0);
    EXPECT_EQ(run(c.word, {0, 0}, {d2u(c.b), d2u(c.b)}).first, c.want) << c.b;
    EXPECT_EQ(sim.vscr() & 1, c.sat ? 1u : 0u) << c.b;
  }
}

TEST_F(DoubleLanes, RecordCompareAndAssist) {
  run(vx(VCMPGTFP | RC), {d2u(2.0), d2u(3.0)}, {d2u(1.0), d2u(1.0)});
  EXPECT_EQ(sim.cr_field(6), 0x8u);
  // The NaN lane compares false and the other true, so neither the all-true nor the all-false bit
  // is set.
  run(vx(VCMPGTFP | RC), {0x7FF8000000000000ull, d2u(3.0)}, {d2u(1.0), d2u(1.0)});
  EXPECT_EQ(sim.cr_field(6), 0x0u);

  sim.set_vr(2, 1, 1);  // denormal lanes
  // A marker that must survive, since the assist leaves VRT unwritten.
  sim.set_vr(3, 0x77, 0x77);
  sim.exec(vx(VREFP, 0));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x1700u);
  EXPECT_EQ(sim.vr_lo(3), 0x77u);
}

TEST_F(DoubleLanes, FourLanesUseTheShadowRegisters) {
  sim.M->mach_conf.vmx_fake_mode = VMX_FAKE_4DP;
  sim.set_vr(1, d2u(1.0), d2u(2.0));
  sim.set_vr(2, d2u(10.0), d2u(20.0));
  // Lanes 2 and 3 live in _vmxr2, with element 1 holding lane 2 and element 0 lane 3.
  sim.T->_vmxr2[1].value.q_uval64[1] = d2u(3.0);
  sim.T->_vmxr2[1].value.q_uval64[0] = d2u(4.0);
  sim.T->_vmxr2[2].value.q_uval64[1] = d2u(30.0);
  sim.T->_vmxr2[2].value.q_uval64[0] = d2u(40.0);
  sim.exec(vx(VADDFP));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.vr_hi(3), d2u(11.0));
  EXPECT_EQ(sim.vr_lo(3), d2u(22.0));
  EXPECT_EQ(sim.T->_vmxr2[3].value.q_uval64[1], d2u(33.0));
  EXPECT_EQ(sim.T->_vmxr2[3].value.q_uval64[0], d2u(44.0));
}

}  // namespace

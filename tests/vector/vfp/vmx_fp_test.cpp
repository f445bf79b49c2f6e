// VMX floating point run as instruction words: lane results of each family
// with their special values, NJ, the VMX Assist interrupt for denormals,
// VSCR[SAT] of the saturating conversions, CR6 of the record compares, and
// the table estimates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "foundation/processor_options.h"
#include "support/sim_fixture.h"
#include "vector/vmx_fp.h"

namespace {

// Executes single-precision VMX words on the simulated machine and compares result bits,
// VSCR[SAT], CR6 and interrupts with fixed expectations. Most cases go through lanes, which copies
// each operand into all four lanes, runs the word and insists on a uniform result without an
// interrupt. Tests that need mixed lanes or expect an interrupt load the registers and call exec
// themselves. SetUp resets the machine and clears two processor options, so a test that wants
// either one sets it after that. The estimate tables are also called directly, apart from the
// instructions that use them.
constexpr uint32_t VADDFP = 0x00A, VSUBFP = 0x04A, VMAXFP = 0x40A, VMINFP = 0x44A, VREFP = 0x10A,
                   VRSQRTEFP = 0x14A, VEXPTEFP = 0x18A, VLOGEFP = 0x1CA, VRFIN = 0x20A,
                   VRFIZ = 0x24A, VRFIP = 0x28A, VRFIM = 0x2CA, VCFUX = 0x30A, VCFSX = 0x34A,
                   VCTUXS = 0x38A, VCTSXS = 0x3CA, VCMPEQFP = 0x0C6, VCMPGEFP = 0x1C6,
                   VCMPGTFP = 0x2C6, VCMPBFP = 0x3C6, RC = 0x400, VMADDFP = 0x2E, VNMSUBFP = 0x2F;

uint32_t vx(uint32_t xo, int va = 1, int vb = 2) {
  return 0x10000000u | 3 << 21 | va << 16 | vb << 11 | xo;
}
// VRT is 3, VRA 1, VRB 2 and VRC 4, matching the registers that lanes loads.
uint32_t vafm(uint32_t xo) { return 0x10000000u | 3 << 21 | 1 << 16 | 2 << 11 | 4 << 6 | xo; }

uint32_t f2u(float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

constexpr uint32_t L_PZERO = 0, L_NZERO = 0x80000000u, L_PINF = 0x7F800000u, L_NINF = 0xFF800000u,
                   L_DNAN = 0x7FC00000u, L_SNAN = 0x7F800001u, L_DENORM = 0x00000001u;

struct VmxFp : ::testing::Test {
  SimMachine& sim = SimMachine::get();
  void SetUp() override {
    sim.reset(true);
    // With this off, counted denormals raise the assist; with PO_LUMET_VMX off, the estimates come
    // from the tables that one_over_x and one_over_sqrt_x expose.
    sim.P->options[PO_VMX_HANDLES_DENORMS] = 0;
    sim.P->options[PO_LUMET_VMX] = 0;
  }
  void TearDown() override { sim.P->options[PO_VMX_HANDLES_DENORMS] = 0; }
  static uint64_t splat2(uint32_t x) { return (uint64_t)x << 32 | x; }
  // Runs the word with every lane of VRA, VRB, VRC holding a, b, c; returns
  // lane 0 of VRT after checking that the four lanes agree.
  uint32_t lanes(uint32_t word, uint32_t a, uint32_t b, uint32_t c = 0) {
    sim.set_vr(1, splat2(a), splat2(a));
    sim.set_vr(2, splat2(b), splat2(b));
    sim.set_vr(4, splat2(c), splat2(c));
    // Filler in VRT, so a word that writes nothing yields 0x11111111 and not the result of the
    // case before it.
    sim.set_vr(3, 0x1111111111111111ull, 0x1111111111111111ull);
    sim.exec(word);
    EXPECT_FALSE(sim.interrupted()) << std::hex << word;
    uint32_t r = (uint32_t)(sim.vr_hi(3) >> 32);
    EXPECT_EQ(sim.vr_hi(3), splat2(r));
    EXPECT_EQ(sim.vr_lo(3), splat2(r));
    return r;
  }
};

TEST_F(VmxFp, ArithmeticLanes) {
  struct Case {
    // The multiply-adds compute a * c + b, so 2, 1, 3 gives 7, and vnmsubfp gives -(2 * 3 - 1) =
    // -5. Unary words read b alone, and their VRA field is 0 or a scale: vcfux with 4 turns 48
    // into 48 / 16 = 3. A signalling NaN comes back quieted with its payload kept, 0x7F800001
    // becoming 0x7FC00001, while an invalid operation such as infinity times zero gives L_DNAN.
    uint32_t word, a, b, c, want;
  } cases[] = {
      {vx(VADDFP), f2u(1.5f), f2u(2.25f), 0, f2u(3.75f)},
      {vx(VADDFP), L_PZERO, L_NZERO, 0, L_PZERO},
      {vx(VADDFP), L_PINF, L_NINF, 0, L_DNAN},
      {vx(VADDFP), L_SNAN, f2u(1.0f), 0, 0x7FC00001u},
      {vx(VADDFP), f2u(3e38f), f2u(3e38f), 0, L_PINF},
      {vx(VSUBFP), f2u(1.0f), f2u(0.25f), 0, f2u(0.75f)},
      {vx(VSUBFP), f2u(1.0f), 0xFFC00002u, 0, 0xFFC00002u},  // a NaN subtrahend keeps its sign
      {vafm(VMADDFP), f2u(2.0f), f2u(1.0f), f2u(3.0f), f2u(7.0f)},
      {vafm(VMADDFP), L_PINF, f2u(5.0f), L_NZERO, L_DNAN},
      {vafm(VMADDFP), L_PINF, L_NINF, f2u(2.0f), L_DNAN},
      {vafm(VNMSUBFP), f2u(2.0f), f2u(1.0f), f2u(3.0f), f2u(-5.0f)},
      // fused: (1+2^-12)^2 - 1 keeps the 2^-24 term a separate rounding would lose
      {vafm(VMADDFP), 0x3F800800u, f2u(-1.0f), 0x3F800800u, 0x3A000400u},
      {vx(VMAXFP), L_PZERO, L_NZERO, 0, L_PZERO},
      {vx(VMAXFP), L_NZERO, L_PZERO, 0, L_PZERO},
      {vx(VMINFP), L_PZERO, L_NZERO, 0, L_NZERO},
      {vx(VMINFP), L_NZERO, L_PZERO, 0, L_NZERO},
      {vx(VMAXFP), L_NINF, f2u(-3.0f), 0, f2u(-3.0f)},
      {vx(VMINFP), f2u(1.0f), L_SNAN, 0, 0x7FC00001u},
      {vx(VRFIN, 0), 0, f2u(2.5f), 0, f2u(2.0f)},
      {vx(VRFIN, 0), 0, f2u(3.5f), 0, f2u(4.0f)},
      {vx(VRFIZ, 0), 0, f2u(-2.75f), 0, f2u(-2.0f)},
      {vx(VRFIP, 0), 0, f2u(-0.5f), 0, L_NZERO},
      {vx(VRFIM, 0), 0, f2u(0.5f), 0, L_PZERO},
      {vx(VRFIM, 0), 0, L_SNAN, 0, 0x7FC00001u},
      {vx(VCFSX, 1), 0, 0xFFFFFFFFu, 0, f2u(-0.5f)},
      {vx(VCFUX, 0), 0, 0xFFFFFFFFu, 0, f2u(4294967296.0f)},
      {vx(VCFUX, 4), 0, 48, 0, f2u(3.0f)},
      {vx(VEXPTEFP, 0), 0, L_PZERO, 0, f2u(1.0f)},
      {vx(VEXPTEFP, 0), 0, L_NINF, 0, L_PZERO},
      {vx(VLOGEFP, 0), 0, L_NZERO, 0, L_NINF},
      {vx(VLOGEFP, 0), 0, f2u(-1.0f), 0, L_DNAN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lanes(c.word, c.a, c.b, c.c), c.want)
        << std::hex << c.word << " " << c.a << " " << c.b;
}

TEST_F(VmxFp, ConversionsSaturate) {
  struct Case {
    // The scale multiplies before truncation toward zero: 1.5 * 2^3 = 12, while 1.0 * 2^31 is one
    // above the signed maximum and clamps. A fraction lost to truncation does not set SAT, so -0.5
    // becomes 0 quietly but -1.0 saturates. A NaN converts to 0 without SAT.
    uint32_t word, b, want;
    bool sat;
  } cases[] = {
      {vx(VCTUXS, 0), f2u(-0.5f), 0, false},
      {vx(VCTUXS, 0), f2u(-1.0f), 0, true},
      {vx(VCTUXS, 0), f2u(4294967296.0f), 0xFFFFFFFFu, true},
      {vx(VCTUXS, 0), L_DNAN, 0, false},
      {vx(VCTUXS, 0), f2u(1000.75f), 1000, false},
      {vx(VCTUXS, 3), f2u(1.5f), 12, false},
      {vx(VCTSXS, 0), f2u(-2147483648.0f), 0x80000000u, false},
      {vx(VCTSXS, 0), f2u(2147483648.0f), 0x7FFFFFFFu, true},
      {vx(VCTSXS, 31), f2u(1.0f), 0x7FFFFFFFu, true},
      {vx(VCTSXS, 0), f2u(-7.9f), (uint32_t)-7, false},
      {vx(VCTSXS, 0), L_NINF, 0x80000000u, true},
  };
  for (const Case& c : cases) {
    // SAT is sticky, so it is cleared before each case to show what that word alone did.
    sim.set_vscr(0);
    EXPECT_EQ(lanes(c.word, 0, c.b), c.want) << std::hex << c.word << " " << c.b;
    EXPECT_EQ(sim.vscr() & 1, c.sat ? 1u : 0u) << std::hex << c.word << " " << c.b;
  }
}

TEST_F(VmxFp, ComparesAndCr6) {
  EXPECT_EQ(lanes(vx(VCMPEQFP | RC), f2u(1.0f), f2u(1.0f)), 0xFFFFFFFFu);
  // CR6 is 0x8 when every lane is true and 0x2 when every lane is false.
  EXPECT_EQ(sim.cr_field(6), 0x8u);
  EXPECT_EQ(lanes(vx(VCMPEQFP | RC), L_PZERO, L_NZERO), 0xFFFFFFFFu);
  EXPECT_EQ(lanes(vx(VCMPEQFP | RC), L_DNAN, L_DNAN), 0u);
  EXPECT_EQ(sim.cr_field(6), 0x2u);
  EXPECT_EQ(lanes(vx(VCMPGEFP), f2u(2.0f), f2u(2.0f)), 0xFFFFFFFFu);
  EXPECT_EQ(lanes(vx(VCMPGTFP), f2u(2.0f), f2u(2.0f)), 0u);
  EXPECT_EQ(lanes(vx(VCMPGTFP), f2u(-1.0f), L_NINF), 0xFFFFFFFFu);
  // The bounds compare tests -b <= a <= b and reports violations, not truth: the top bit means a >
  // b, the next one a < -b. A NaN sets both bits, and a lane within bounds is 0.
  EXPECT_EQ(lanes(vx(VCMPBFP), f2u(2.0f), f2u(1.0f)), 0x80000000u);
  EXPECT_EQ(lanes(vx(VCMPBFP), f2u(-2.0f), f2u(1.0f)), 0x40000000u);
  EXPECT_EQ(lanes(vx(VCMPBFP | RC), L_DNAN, f2u(1.0f)), 0xC0000000u);
  EXPECT_EQ(sim.cr_field(6), 0x0u);
  EXPECT_EQ(lanes(vx(VCMPBFP | RC), L_PZERO, L_NZERO), 0u);
  // For the bounds compare 0x2 means that all lanes are within bounds.
  EXPECT_EQ(sim.cr_field(6), 0x2u);

  // Mixed lanes: neither all true nor all false.
  sim.set_vr(1, (uint64_t)f2u(1.0f) << 32 | f2u(2.0f), 0);
  // Lane 0 is equal and lane 1 is 2 against 3; lanes 2 and 3 are zeros on both sides and so
  // compare equal.
  sim.set_vr(2, (uint64_t)f2u(1.0f) << 32 | f2u(3.0f), 0);
  sim.exec(vx(VCMPEQFP | RC));
  EXPECT_EQ(sim.vr_hi(3), 0xFFFFFFFF00000000ull);
  EXPECT_EQ(sim.vr_lo(3), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(sim.cr_field(6), 0x0u);
}

TEST_F(VmxFp, DenormalsTakeTheAssistUnlessHandled) {
  // Counted operand: the interrupt, nothing written, PC not advanced.
  sim.set_vr(1, L_DENORM, L_DENORM);
  // The marker shows that the interrupted add left VRT alone.
  sim.set_vr(3, 0x5555, 0x5555);
  sim.exec(vx(VADDFP));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x1700u);  // VMX Assist
  EXPECT_EQ(sim.vr_lo(3), 0x5555u);

  // A NaN partner means the add counts nothing; multiply-add counts anyway.
  sim.reset(true);
  EXPECT_EQ(lanes(vx(VADDFP), L_SNAN, L_DENORM), 0x7FC00001u);
  sim.set_vr(1, splat2(L_SNAN), splat2(L_SNAN));
  sim.set_vr(4, splat2(L_DENORM), splat2(L_DENORM));
  // Called directly because lanes would fail on the interrupt. VR2 still holds the denormals from
  // the add above.
  sim.exec(vafm(VMADDFP));
  EXPECT_TRUE(sim.interrupted());

  // A subtraction whose exact result is a denormal is counted; the same sum
  // by vaddfp completes.
  sim.reset(true);
  // 2^-126 + 2^-149 and 2^-126, both normal, differ by exactly 2^-149, the smallest denormal. The
  // assist therefore depends on the result and not on the operands.
  uint32_t small = 0x00800001u, smallest = 0x00800000u;
  EXPECT_EQ(lanes(vx(VADDFP), small, smallest | 0x80000000u), L_DENORM);
  sim.set_vr(1, splat2(small), splat2(small));
  sim.set_vr(2, splat2(smallest), splat2(smallest));
  sim.exec(vx(VSUBFP));
  EXPECT_TRUE(sim.interrupted());

  // NJ: denormals become zeros and nothing is counted.
  sim.reset(true);
  // This bit is VSCR[NJ].
  sim.set_vscr(0x00010000u);
  EXPECT_EQ(lanes(vx(VADDFP), L_DENORM, f2u(1.0f)), f2u(1.0f));
  // The exact difference 2^-149 is flushed to +0, where the same subtraction above took the
  // assist.
  EXPECT_EQ(lanes(vx(VSUBFP), small, smallest), L_PZERO);

  // The processor option: the sum of the operands as they are.
  sim.reset(true);
  sim.P->options[PO_VMX_HANDLES_DENORMS] = 1;
  // Denormals add as integers here: 2^-149 + 2^-149 is bit pattern 2.
  EXPECT_EQ(lanes(vx(VADDFP), L_DENORM, L_DENORM), 0x00000002u);

  // A saturating lane still sets SAT when a denormal lane takes the assist.
  sim.reset(true);
  // The option has to be off again, or the denormal lane would not take the assist.
  sim.P->options[PO_VMX_HANDLES_DENORMS] = 0;
  // Lane 0 holds -1.0, which clamps to 0 and sets SAT; lane 1 holds the denormal that interrupts.
  sim.set_vr(2, (uint64_t)f2u(-1.0f) << 32 | L_DENORM, 0);
  sim.exec(vx(VCTUXS, 0));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vscr() & 1, 1u);
}

TEST_F(VmxFp, TableEstimates) {
  const uint32_t one_recip = one_over_x(f2u(1.0f));
  // 1 - 2^-13: the table value is close to 1.0 but not exact.
  EXPECT_EQ(one_recip, 0x3F7FF800u);
  // A power of two in the operand moves just the exponent field, by 1 << 23 per doubling, and
  // leaves the fraction alone.
  EXPECT_EQ(one_over_x(f2u(2.0f)), one_recip - (1u << 23));
  EXPECT_EQ(one_over_x(f2u(0.5f)), one_recip + (1u << 23));
  EXPECT_EQ(one_over_x(f2u(-1.0f)), one_recip | 0x80000000u);
  EXPECT_EQ(one_over_sqrt_x(f2u(1.0f)), f2u(1.0f - 3.0f / 16384.0f));
  // Four times the operand halves the estimate: 1 - 3/16384 becomes 0.5 - 1.5/16384.
  EXPECT_EQ(one_over_sqrt_x(f2u(4.0f)), f2u(0.5f - 1.5f / 16384.0f));
  EXPECT_EQ(one_over_sqrt_x(f2u(0.25f)), f2u(2.0f - 6.0f / 16384.0f));
  EXPECT_EQ(one_over_x(0x00400000u), 0x7EFFF800u);  // 2^-127 gives just below 2^127
  EXPECT_EQ(one_over_x(0x00100000u), L_PINF);       // 2^-129: three normalising shifts

  // Every normal estimate is within 1/4096 of the exact value.
  for (uint32_t x = 0x3F800000u; x < 0x40800000u; x += 0x1234) {
    // The samples run from 1.0 up to 4.0, two binades, because a square root treats odd and even
    // exponents differently.
    float v;
    memcpy(&v, &x, 4);
    uint32_t r = one_over_x(x), s = one_over_sqrt_x(x);
    float fr, fs;
    memcpy(&fr, &r, 4);
    memcpy(&fs, &s, 4);
    EXPECT_NEAR(fr * v, 1.0, 1.0 / 4096) << std::hex << x;
    // Squaring the estimate doubles its relative error, hence twice the tolerance.
    EXPECT_NEAR(fs * fs * v, 1.0, 2.0 / 4096) << std::hex << x;
  }

  EXPECT_EQ(lanes(vx(VREFP, 0), 0, f2u(1.0f)), one_recip);
  // The operand is 2^126. The instruction returns exactly 2^-126, the smallest normal, so no
  // denormal arises and no assist is taken.
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, 0x7E800000u), 0x00800000u);
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, 0xFE800000u), 0x80800000u);
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, L_NINF), L_NZERO);
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, L_NZERO), L_NINF);
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, L_SNAN), 0x7FC00001u);
  EXPECT_EQ(lanes(vx(VRSQRTEFP, 0), 0, L_NZERO), L_NINF);
  EXPECT_EQ(lanes(vx(VRSQRTEFP, 0), 0, f2u(-1.0f)), L_DNAN);
  EXPECT_EQ(lanes(vx(VRSQRTEFP, 0), 0, L_PINF), L_PZERO);

  // A denormal estimate is counted, or flushed under NJ.
  sim.set_vr(2, splat2(0x7F400000u), splat2(0x7F400000u));
  // The operand is 1.5 * 2^127, whose reciprocal, about 0.67 * 2^-127, lies below the smallest
  // normal.
  sim.exec(vx(VREFP, 0));
  EXPECT_TRUE(sim.interrupted());
  sim.reset(true);
  sim.set_vscr(0x00010000u);
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, 0x7F400000u), L_PZERO);
  // Under NJ the denormal operand counts as zero, so its reciprocal is infinity.
  EXPECT_EQ(lanes(vx(VREFP, 0), 0, L_DENORM), L_PINF);
}

TEST_F(VmxFp, UnitEstimatesCountNothing) {
  sim.P->options[PO_LUMET_VMX] = 1;
  // A denormal operand with NJ clear takes no assist on this path.
  uint32_t r = lanes(vx(VREFP, 0), 0, L_DENORM);
  EXPECT_EQ(r, L_PINF);
  EXPECT_EQ(lanes(vx(VRSQRTEFP, 0), 0, f2u(-1.0f)), L_DNAN);
  float est;
  r = lanes(vx(VREFP, 0), 0, f2u(3.0f));
  memcpy(&est, &r, 4);
  // The tolerance is a relative error of 1/256, looser than the 1/4096 asked of the tables.
  EXPECT_NEAR(est, 1.0f / 3.0f, 1.0f / 3.0f / 256);
  sim.P->options[PO_LUMET_VMX] = 0;
}

TEST_F(VmxFp, VectorUnavailable) {
  // Clearing MSR[VEC] makes even a plain add raise the vector unavailable interrupt, at 0xF20.
  sim.set_msr(sim.msr() & ~SimMachine::MSR_VEC);
  sim.exec(vx(VADDFP));
  ASSERT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0xF20u);
}

}  // namespace

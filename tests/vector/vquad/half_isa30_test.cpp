// Half-precision conversions and the ISA 3.0 double-precision additions run
// as single words: the write decision under enabled exceptions, the FPSCR
// bits a vector conversion must leave alone, the zero and NaN rules of the
// type-C and type-J maximum and minimum, the mask compares, and the
// simulator-control switch of the newer compares.
#include "exec/iop_pool.h"
#include "foundation/messages.h"
#include "foundation/processor_options.h"
#include "processor/exception.h"
#include "vquad_util.h"

namespace {

using namespace vquad;

// XT and XB lie above 31, so the encoder has to place the sixth bit of the register number as
// well: 40 is 32 + 8. XA stays below 32, which covers the other half of the register file.
constexpr int XT = 40, XA = 3, XB = 35;

// The NaNs carry payloads 0x123 and 0x456, so a propagated operand can be told apart from a
// default NaN. SNAN has the top fraction bit clear and a nonzero fraction, which is what makes it
// signalling.
constexpr uint64_t ONE = 0x3FF0000000000000, P0 = 0, N0 = 0x8000000000000000,
                   QNAN = 0x7FF8000000000123, SNAN = 0x7FF0000000000456;
// Preloaded into the target before each case. No expected result equals it, so a write that should
// have been suppressed shows up.
constexpr V128 OLD{0x1111111111111111, 0x2222222222222222};
constexpr uint32_t FR_FI = FPS_FR | FPS_FI;

// One instruction word with its inputs and expected outcome. When written is false, result is
// ignored and the target must still hold OLD. FPSCR bits named in neither set nor clear are not
// checked.
struct Case {
  const char* what;
  uint32_t word;
  V128 a, b;
  uint32_t fpscr_in;
  bool written;
  V128 result;
  uint32_t set, clear;
};

class VsxHalfIsa30 : public VquadTest {
 protected:
  // Runs one case from a fresh reset, so sticky FPSCR bits of the previous case cannot satisfy
  // this one. The ASSERT leaves only this function, and the caller's loop goes on with the next
  // case.
  void run(const Case& c) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    set_vsr(XA, c.a);
    set_vsr(XB, c.b);
    set_vsr(XT, OLD);
    sim.set_fpscr(c.fpscr_in);
    sim.exec(c.word);
    // Cases with VE or XE set also pass here: the enabled exception suppresses the write, but no
    // interrupt is expected under the machine state that run sets up.
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(vsr(XT), c.written ? c.result : OLD);
    // A zero mask makes its check pass trivially, so a case with set or clear equal to 0 makes no
    // claim on that side.
    EXPECT_EQ(fpscr() & c.set, c.set) << std::hex << fpscr();
    EXPECT_EQ(fpscr() & c.clear, 0u) << std::hex << fpscr();
  }
};

TEST_F(VsxHalfIsa30, HalfPrecision) {
  const uint32_t hpdp = xx2(XSCVHPDP, XT, XB), dphp = xx2(XSCVDPHP, XT, XB),
                 sphp = xx2(XVCVSPHP, XT, XB), hpsp = xx2(XVCVHPSP, XT, XB);
  const V128 four_sp{0x3F8000003F800001,
                     0x4000000040400000};  // 1, 1 + 2^-23 (inexact in half), 2, 3
  // 65520 lies halfway between 65504, the largest half (0x7BFF), and 65536, so nearest-even goes
  // up to infinity (0x7C00) while RN=1 truncates to 0x7BFF. The half denormal 0x0001 is 2^-24,
  // giving the double exponent 1023 - 24 = 0x3E7. Quieting 0x7C01 moves its fraction bit up by 42
  // and sets the quiet bit: 0x7FF8040000000000. Junk in the upper bits of a source doubleword or
  // word must be ignored, and the vector form puts each half in the low 16 bits of its word.
  const Case cases[] = {
      {"65520 rounds to the half infinity",
       dphp,
       {},
       {0x40EFFE0000000000, 5},
       0,
       true,
       {0x7C00, 0},
       FPS_OX | FPS_XX,
       0},
      {"65520 toward zero: the largest half, no overflow",
       dphp,
       {},
       {0x40EFFE0000000000, 5},
       1,
       true,
       {0x7BFF, 0},
       FPS_XX | FPS_FI,
       FPS_OX},
      {"double SNaN to half, VE=1: kept, FR FI cleared",
       dphp,
       {},
       {SNAN, 0},
       FPS_VE | FR_FI,
       false,
       {},
       FPS_VXSNAN | FPS_FEX,
       FR_FI},
      {"half SNaN to double: quieted",
       hpdp,
       {},
       {0x7C01, 0},
       0,
       true,
       {0x7FF8040000000000, 0},
       FPS_VXSNAN,
       FR_FI},
      {"half SNaN to double, VE=1: kept, VXSNAN set",
       hpdp,
       {},
       {0x7C01, 0},
       FPS_VE,
       false,
       {},
       FPS_VXSNAN,
       0},
      {"half denormal to double (exact)",
       hpdp,
       {},
       {0xFFFFFFFFFFFF0001, 9},
       FR_FI,
       true,
       {0x3E70000000000000, 0},
       0x4000,
       FR_FI | FPS_XX},
      {"four singles, one inexact, XE=1: target kept",
       sphp,
       {},
       four_sp,
       FPS_XE,
       false,
       {},
       FPS_XX | FPS_FEX,
       0},
      {"four singles, XE=0: FR, FI and FPRF untouched",
       sphp,
       {},
       four_sp,
       FPS_FR | 0x1000,
       true,
       {0x00003C0000003C00, 0x0000400000004200},
       FPS_XX | FPS_FR | 0x1000,
       FPS_FI | 0x1E000},
      {"four halves to singles",
       hpsp,
       {},
       {0xABCD3C00FFFF7C01, 0x0000000100008000},
       0,
       true,
       {0x3F8000007FC02000, 0x3380000080000000},
       FPS_VXSNAN,
       0},
  };
  // The vector cases preload FR and one FPRF bit and want both back, with FI still clear even
  // though one element was inexact. The scalar cases want FR and FI rewritten.
  for (const Case& c : cases) run(c);
}

TEST_F(VsxHalfIsa30, MinimumAndMaximum) {
  auto op = [](uint32_t base) { return xx3(base, XT, XA, XB); };
  // The sources carry 0x77 in doubleword 1 and the expected results carry 0 there, so an operation
  // that copied the whole source register would fail.
  auto s = [](uint64_t x) { return V128{x, 0x77}; };
  auto r = [](uint64_t x) { return V128{x, 0}; };
  // The type-C results follow a plain compare: A is taken if it wins, otherwise B, which is why
  // equal zeros and a NaN in either operand give B. The type-J forms order -0 below +0 and return
  // the NaN operand itself. An SNaN comes back without its quiet bit set, yet VXSNAN is still
  // raised, and VE=1 then keeps the target.
  const Case cases[] = {
      {"type C max of +0, -0 is B", op(XSMAXCDP), s(P0), s(N0), 0, true, r(N0), 0, FPS_VXSNAN},
      {"type C min of -0, +0 is B", op(XSMINCDP), s(N0), s(P0), 0, true, r(P0), 0, 0},
      {"type J max of +0, -0 is +0", op(XSMAXJDP), s(P0), s(N0), 0, true, r(P0), 0, 0},
      {"type J max of -0, -0 is -0", op(XSMAXJDP), s(N0), s(N0), 0, true, r(N0), 0, 0},
      {"type J min of +0, -0 is -0", op(XSMINJDP), s(P0), s(N0), 0, true, r(N0), 0, 0},
      {"type C max of NaN, 1 is 1", op(XSMAXCDP), s(QNAN), s(ONE), 0, true, r(ONE), 0, FPS_VXSNAN},
      {"type C max of 1, NaN is the NaN", op(XSMAXCDP), s(ONE), s(QNAN), 0, true, r(QNAN), 0, 0},
      {"type J max of NaN, 1 is the NaN", op(XSMAXJDP), s(QNAN), s(ONE), 0, true, r(QNAN), 0, 0},
      {"type J max of 1, SNaN: the SNaN unchanged", op(XSMAXJDP), s(ONE), s(SNAN), 0, true, r(SNAN),
       FPS_VXSNAN, 0},
      {"type J max of 1, SNaN, VE=1: kept",
       op(XSMAXJDP),
       s(ONE),
       s(SNAN),
       FPS_VE,
       false,
       {},
       FPS_VXSNAN | FPS_FEX | FPS_VX,
       0},
      {"type C min of -1, 1", op(XSMINCDP), s(0xBFF0000000000000), s(ONE), 0, true,
       r(0xBFF0000000000000), 0, 0},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(VsxHalfIsa30, MaskCompares) {
  auto op = [](uint32_t base) { return xx3(base, XT, XA, XB); };
  auto s = [](uint64_t x) { return V128{x, 0x77}; };
  // A true compare fills doubleword 0 with ones and a false one with zeros; doubleword 1 is zero
  // in both cases.
  const V128 ones{~0ull, 0}, zeros{0, 0};
  // Equality raises nothing for a quiet NaN, while >= and > raise VXVC for it. An SNaN under >
  // with VE=0 sets VXSNAN and VXVC together. With an enabled invalid exception the target keeps
  // its old value instead of receiving the false mask.
  const Case cases[] = {
      {"+0 == -0", op(XSCMPEQDP), s(P0), s(N0), 0, true, ones, 0, 0},
      {"NaN == itself is false, no exception", op(XSCMPEQDP), s(QNAN), s(QNAN), 0, true, zeros, 0,
       FPS_VXVC | FPS_VXSNAN | FPS_FX},
      {"SNaN ==, VE=1: kept, no VXVC",
       op(XSCMPEQDP),
       s(SNAN),
       s(ONE),
       FPS_VE,
       false,
       {},
       FPS_VXSNAN,
       FPS_VXVC},
      {"1 >= 1", op(XSCMPGEDP), s(ONE), s(ONE), 0, true, ones, 0, 0},
      {">= with a quiet NaN: false, VXVC", op(XSCMPGEDP), s(ONE), s(QNAN), 0, true, zeros, FPS_VXVC,
       FPS_VXSNAN},
      {">= with a quiet NaN, VE=1: kept",
       op(XSCMPGEDP),
       s(QNAN),
       s(ONE),
       FPS_VE,
       false,
       {},
       FPS_VXVC | FPS_FEX,
       0},
      {"> with a SNaN: VXSNAN and VXVC", op(XSCMPGTDP), s(SNAN), s(ONE), 0, true, zeros,
       FPS_VXSNAN | FPS_VXVC, 0},
      {"-0 > +0 is false", op(XSCMPGTDP), s(N0), s(P0), 0, true, zeros, 0, 0},
      {"2 > 1", op(XSCMPGTDP), s(0x4000000000000000), s(ONE), 0, true, ones, 0, 0},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(VsxHalfIsa30, ExponentCompareAndSinglePrecisionClass) {
  // The register field is encoded as 0 so that the CR field number, 2 here, can be ORed in at bit
  // 23; the class mask goes in at bit 16. For the exponent compare code 2 means equal. For the
  // class tests 8 is the sign, 2 a class match and 1 a value that single precision cannot hold. So
  // -NaN against the NaN bit gives 8 + 2 = 0xA, and 1 + 2^-30 gives 1 because a single has only 23
  // fraction bits.
  struct Cmp {
    const char* what;
    uint32_t word;
    uint64_t a, b;
    uint32_t code;
  } cases[] = {
      {"exponents of 1 and 1.5", xx3(XSCMPEXPDP, 0, XA, XB) | 2u << 23, ONE, 0x3FF8000000000000, 2},
      {"exponents of 0 and a denormal", xx3(XSCMPEXPDP, 0, XA, XB) | 2u << 23, P0, 1, 2},
      {"2^-127 is a single denormal", xx2(XSTSTDCSP, 0, XB) | 2u << 23 | 0x02u << 16, 0,
       0x3800000000000000, 2},
      {"1 + 2^-30 is not a single", xx2(XSTSTDCSP, 0, XB) | 2u << 23 | 0x7Fu << 16, 0,
       0x3FF0000000400000, 1},
      {"2^-126 is a normal single", xx2(XSTSTDCSP, 0, XB) | 2u << 23 | 0x7Fu << 16, 0,
       0x3810000000000000, 0},
      {"-NaN matches the NaN bit", xx2(XSTSTDCDP, 0, XB) | 2u << 23 | 0x40u << 16, 0,
       0xFFF8000000000000, 0xA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    set_vsr(XA, {c.a, 0});
    set_vsr(XB, {c.b, 0});
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.cr_field(2), c.code);
    // The code is expected twice, in the CR field and in the low four bits of FPRF.
    EXPECT_EQ((fpscr() >> 12) & 0xF, c.code);
  }
}

// With SIM_CTRL1 bit 30 clear the mask compares and the type-C and type-J
// forms are illegal (or stop the run); the other additions execute.
TEST_F(VsxHalfIsa30, NewComparesSwitch) {
  // The control register and the option belong to the shared machine, so both are saved here and
  // put back at the end. The checks in between are EXPECTs because a failing ASSERT would return
  // before the restore.
  const uint64_t sc1 = sim.T->_SIM_CTRL1.value;
  const uint32_t stop = sim.P->options[PO_STOP_ON_ILLEGAL_INSTRUCTION];
  sim.P->options[PO_STOP_ON_ILLEGAL_INSTRUCTION] = 0;
  // Bit 30 counts from the most significant end: 63 - 30 = 33, and 2^33 is 0x200000000.
  sim.T->_SIM_CTRL1.value = sc1 & ~0x0000000200000000ull;
  set_vsr(XT, OLD);
  sim.exec(xx3(XSMAXJDP, XT, XA, XB));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0xE40u);  // hypervisor emulation assist in hypervisor state
  EXPECT_EQ(vsr(XT), OLD);

  sim.reset(true);
  // Written again after each reset, so the check does not depend on what reset leaves in this
  // register.
  sim.T->_SIM_CTRL1.value = sc1 & ~0x0000000200000000ull;
  sim.exec(xx3(XSCMPEXPDP, 0, XA, XB));
  EXPECT_FALSE(sim.interrupted());

  sim.reset(true);
  sim.T->_SIM_CTRL1.value = sc1 & ~0x0000000200000000ull;
  sim.P->options[PO_STOP_ON_ILLEGAL_INSTRUCTION] = 1;
  set_vsr(XT, OLD);
  // The semantic routine is called directly on a hand-built record because the return code and the
  // exception pointer are what this part checks.
  IOPDesc rec;
  INITIAL_IOP(&rec, sim.T);
  rec.instbody = xx3(XSCMPGTDP, XT, XA, XB);
  rec.instinfo = Processor_Decode_Instruction(sim.P, rec.instbody);
  rec.length = 4;
  // Cleared before the call so that the error bit can only come from it, and cleared again
  // afterwards so that the stop request does not reach later tests.
  stop_simulation = 0;
  EXPECT_EQ(rec.instinfo->semantic_routine(&rec), EXE_FAILURE);
  EXPECT_EQ(rec.exception, nullptr);  // the run stops instead of an interrupt
  EXPECT_TRUE(stop_simulation & STOP_SIM_ERROR);
  EXPECT_EQ(vsr(XT), OLD);
  stop_simulation = 0;

  sim.P->options[PO_STOP_ON_ILLEGAL_INSTRUCTION] = stop;
  sim.T->_SIM_CTRL1.value = sc1;
}

TEST_F(VsxHalfIsa30, ExtractAndInsertThroughGprs) {
  // A marker value, so an extract that never wrote the GPR would be noticed.
  sim.set_gpr(5, 0xDEAD);
  set_vsr(XB, {0x800FFFFFFFFFFFFF, 1});  // -denormal: no implicit bit
  sim.exec(xx2(XSXSIGDP, 5, XB));
  EXPECT_EQ(sim.gpr(5), 0x000FFFFFFFFFFFFFu);
  // The biased exponent is 0x400, neither zero nor maximum, so the implicit bit 0x0010000000000000
  // is added to the fraction 1 and the sign is dropped.
  set_vsr(XB, {0xC000000000000001, 1});
  sim.exec(xx2(XSXSIGDP, 5, XB));
  EXPECT_EQ(sim.gpr(5), 0x0010000000000001u);
  sim.exec(xx2(XSXEXPDP, 5, XB));
  EXPECT_EQ(sim.gpr(5), 0x400u);
  sim.set_gpr(6, 0x8000000000000005);
  sim.set_gpr(7, 0xFFFFF3FF);
  set_vsr(XT, OLD);
  // The a and b fields name GPRs 6 and 7 here. The low 11 bits of 0xFFFFF3FF are 0x3FF, and the
  // sign and the fraction 5 come from GPR 6, which makes 0xBFF0000000000005.
  sim.exec(xx3(XSIEXPDP, XT, 6, 7));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(vsr(XT), (V128{0xBFF0000000000005, 0}));
}

}  // namespace

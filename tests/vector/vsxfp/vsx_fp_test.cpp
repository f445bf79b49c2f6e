// VSX binary floating point run as single instruction words on a real machine:
// the write decision under enabled exceptions, the FPSCR bits each family may
// change, the CR writes of compares and tests, lane placement of conversions,
// and the gates of the single-precision forms.
#include <gtest/gtest.h>

#include <cstdint>

#include "exec/instr_table.h"
#include "foundation/processor_options.h"
#include "fp/fpscr.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "support/sim_fixture.h"

namespace {

// Register numbers chosen to exercise the extension bits of every field.
constexpr int XT = 40, XA = 1, XB = 35;

// A VSR number has six bits: the low five go into the operand's field and the sixth into the
// bottom of the word, at bit 0 for T, bit 1 for B and bit 2 for A. XT = 40 becomes 8 in its field
// with bit 0 set, and XB = 35 becomes 3 with bit 1 set.
uint32_t xx3(uint32_t base, int t, int a, int b) {
  return base | uint32_t(t & 31) << 21 | uint32_t(a & 31) << 16 | uint32_t(b & 31) << 11 |
         uint32_t(a >> 5) << 2 | uint32_t(b >> 5) << 1 | uint32_t(t >> 5);
}
// The A field stays zero, so anything the base word holds there is kept.
uint32_t xx2(uint32_t base, int t, int b) { return xx3(base, t, 0, b); }
// Compares and tests name a CR field instead of a target register. T is passed as 0 so that its
// field and extension bit stay clear, and bf, which must be 0-7 as it is not masked, lands in the
// top three bits of that field.
uint32_t bf_form(uint32_t base, int bf, int a, int b) {
  return xx3(base, 0, a, b) | uint32_t(bf) << 23;
}

// Instruction records' fixed bits.
enum : uint32_t {
  XSADDDP = Encode_Instruction<II_xsadddp>(),
  XSMULDP = Encode_Instruction<II_xsmuldp>(),
  XSDIVDP = Encode_Instruction<II_xsdivdp>(),
  XSADDSP = Encode_Instruction<II_xsaddsp>(),
  XSMAXDP = Encode_Instruction<II_xsmaxdp>(),
  XSMINDP = Encode_Instruction<II_xsmindp>(),
  XSNEGDP = Encode_Instruction<II_xsnegdp>(),
  XSRDPI = Encode_Instruction<II_xsrdpi>(),
  XSRDPIC = Encode_Instruction<II_xsrdpic>(),
  XSCMPUDP = Encode_Instruction<II_xscmpudp>(),
  XSCMPODP = Encode_Instruction<II_xscmpodp>(),
  XSTDIVDP = Encode_Instruction<II_xstdivdp>(),
  XSTSQRTDP = Encode_Instruction<II_xstsqrtdp>(),
  XSCVDPSXDS = Encode_Instruction<II_xscvdpsxds>(),
  XSCVDPUXDS = Encode_Instruction<II_xscvdpuxds>(),
  XSCVDPSXWS = Encode_Instruction<II_xscvdpsxws>(),
  XSCVDPSP = Encode_Instruction<II_xscvdpsp>(),
  XSCVSPDPN = Encode_Instruction<II_xscvspdpn>(),
  XSCVDPSPN = Encode_Instruction<II_xscvdpspn>(),
  XSCVSXDDP = Encode_Instruction<II_xscvsxddp>(),
  XSMADDADP = Encode_Instruction<II_xsmaddadp>(),
  XSMADDMDP = Encode_Instruction<II_xsmaddmdp>(),
  XSMADDASP = Encode_Instruction<II_xsmaddasp>(),
  XVADDDP = Encode_Instruction<II_xvadddp>(),
  XVDIVSP = Encode_Instruction<II_xvdivsp>(),
  XVMAXDP = Encode_Instruction<II_xvmaxdp>(),
  XVNEGSP = Encode_Instruction<II_xvnegsp>(),
  XVRDPIC = Encode_Instruction<II_xvrdpic>(),
  XVTDIVDP = Encode_Instruction<II_xvtdivdp>(),
  XVCMPEQDP = Encode_Instruction<II_xvcmpeqdp>(),
  XVCMPGEDP = Encode_Instruction<II_xvcmpgedp>(),
  // The _DOT words are the recording compares, which write CR field 6 in addition to the target.
  XVCMPGTDP_DOT = Encode_Instruction<II_xvcmpgtdp_dot>(),
  XVCMPEQSP_DOT = Encode_Instruction<II_xvcmpeqsp_dot>(),
  XVCVDPSXWS = Encode_Instruction<II_xvcvdpsxws>(),
  XVCVSPDP = Encode_Instruction<II_xvcvspdp>(),
  XVCVDPSP = Encode_Instruction<II_xvcvdpsp>(),
  XVCVSXDDP = Encode_Instruction<II_xvcvsxddp>(),
  XVCVDPUXDS = Encode_Instruction<II_xvcvdpuxds>(),
  XVMADDADP = Encode_Instruction<II_xvmaddadp>(),
};

// Operands and results are bit patterns rather than doubles, so signed zeros and NaN payloads are
// compared exactly.
constexpr uint64_t ONE = 0x3FF0000000000000, TWO = 0x4000000000000000, THREE = 0x4008000000000000;
constexpr uint64_t D_PZERO = 0, D_NZERO = 0x8000000000000000, D_PINF = 0x7FF0000000000000,
                   D_NINF = 0xFFF0000000000000;
// The two NaNs carry different payloads. Quieting SNAN sets the top fraction bit and keeps the
// rest, giving 0x7FF8000000000456, which cannot be mistaken for QNAN.
constexpr uint64_t QNAN = 0x7FF8000000000123, SNAN = 0x7FF0000000000456,
                   DENORM = 0x000012688B70E62B;
// Close enough to the largest double that doubling it overflows.
constexpr uint64_t BIG = 0x7FEE42D130773B76;  // 1.7e308
// Markers loaded into XT before an instruction; finding both afterwards shows that the target was
// not written.
constexpr uint64_t OLD_HI = 0x1111111111111111, OLD_LO = 0x2222222222222222;

// One instruction with its inputs and expected outcome, as used by VsxFp::run. FPSCR bits named in
// neither fpscr_set nor fpscr_clear are not checked, so a row states only the bits it is about.
// Forms without an A operand leave a_hi and a_lo at 0.
struct Case {
  const char* what;
  uint32_t word;
  uint64_t a_hi, a_lo, b_hi, b_lo;
  uint64_t fpscr_in;
  bool written;          // false: XT keeps OLD_HI/OLD_LO
  uint64_t hi, lo;       // XT when written
  uint64_t fpscr_set;    // bits that must end set
  uint64_t fpscr_clear;  // bits that must end clear
};

// Every test works on the machine returned by SimMachine::get(), reset before each test. Tests
// that change an option, the PCR or an instruction record save the old value and put it back
// themselves.
class VsxFp : public ::testing::Test {
 protected:
  SimMachine& sim = SimMachine::get();
  void SetUp() override { sim.reset(true); }

  // The records carry the FPSCR bits each instruction may change; the tests
  // pin them so that what they check does not depend on a wider table entry.
  static void SetUpTestSuite() {
    // The included list expands to one name and mask pair per entry, because the macro is defined
    // only around the include.
    static const struct {
      const char* name;
      uint32_t mask;
    } masks[] = {
#define VSX_FPSCR_MASK(name, mask) {name, mask},
#include "vsx_fp_fpscr_masks.def"
#undef VSX_FPSCR_MASK
    };
    // A static function cannot use the fixture's sim member, so it fetches the machine itself.
    SimMachine& sim = SimMachine::get();
    // The masks are written into the instruction table that exec works with, before the first test
    // of the suite. Names the table does not hold are skipped.
    for (const auto& e : masks)
      if (InstrInfo* record = Search_II_Table(sim.P->instrinfo_table, e.name))
        record->fpscr_mask = e.mask;
  }

  // Runs one row from a fresh reset, so the order of rows does not matter. A failed ASSERT returns
  // only from this function, and the caller's loop goes on to the next row.
  void run(const Case& c) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    sim.set_vsr(XA, c.a_hi, c.a_lo);
    sim.set_vsr(XB, c.b_hi, c.b_lo);
    // XT must hold the markers before exec, since the rows with written = false check that both
    // doublewords survive.
    sim.set_vsr(XT, OLD_HI, OLD_LO);
    sim.set_fpscr(c.fpscr_in);
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    if (c.written) {
      EXPECT_EQ(sim.vsr_hi(XT), c.hi);
      EXPECT_EQ(sim.vsr_lo(XT), c.lo);
    } else {
      EXPECT_EQ(sim.vsr_hi(XT), OLD_HI);
      EXPECT_EQ(sim.vsr_lo(XT), OLD_LO);
    }
    // Every bit of fpscr_set has to be present, not just one of them. On the next line a single
    // bit of fpscr_clear is enough to fail, so a mask such as ~FPS_VE demands that nothing but VE
    // be set.
    EXPECT_EQ(sim.fpscr() & c.fpscr_set, c.fpscr_set) << std::hex << sim.fpscr();
    EXPECT_EQ(sim.fpscr() & c.fpscr_clear, 0u) << std::hex << sim.fpscr();
  }
};

constexpr uint64_t FR_FI = FPS_FR | FPS_FI;

// For scalars, an enabled invalid operation or zero divide keeps the target, while an enabled
// overflow still writes a result with its exponent reduced by 1536: the product has exponent 1996,
// and 460 is stored. Disabled exceptions write the default result. The rounding rows add 1.5 and
// 0.1, which ends in ...9A with FR set under RN=0 and in ...99 with FR clear under RN=1.
TEST_F(VsxFp, ScalarArithmeticWriteDecision) {
  const Case cases[] = {
      {"SNaN, VE=0: quieted NaN in dw0, 0 in dw1", xx3(XSADDDP, XT, XA, XB), SNAN, 5, ONE, 6, 0,
       true, 0x7FF8000000000456, 0, FPS_VXSNAN | FPS_FX | FPS_VX, FPS_FEX},
      {"SNaN, VE=1: target kept, summary bits set", xx3(XSADDDP, XT, XA, XB), SNAN, 5, ONE, 6,
       FPS_VE, false, 0, 0, FPS_VXSNAN | FPS_FX | FPS_VX | FPS_FEX, 0},
      {"divide by zero, ZE=1: target kept", xx3(XSDIVDP, XT, XA, XB), ONE, 0, D_PZERO, 0, FPS_ZE,
       false, 0, 0, FPS_ZX | FPS_FX | FPS_FEX, 0},
      {"divide by zero, ZE=0: infinity", xx3(XSDIVDP, XT, XA, XB), ONE, 0, D_PZERO, 0, 0, true,
       D_PINF, 0, FPS_ZX | FPS_FX | 0x5000, FPS_FEX},
      {"overflow, OE=1: exponent-adjusted product written", xx3(XSMULDP, XT, XA, XB),
       0x7E51EB2D66005835, 0, 0x7E51EB2D66005835, 0, FPS_OE, true, 0x5CB411413ED5D5DC, 0,
       FPS_OX | FPS_FX | FPS_FEX, 0},
      {"inexact sum rounds to nearest", xx3(XSADDDP, XT, XA, XB), 0x3FF8000000000000, 0,
       0x3FB999999999999A, 0, 0, true, 0x3FF999999999999A, 0, FPS_XX | FPS_FI | FPS_FR, 0},
      {"inexact sum rounds toward zero under RN=1", xx3(XSADDDP, XT, XA, XB), 0x3FF8000000000000, 0,
       0x3FB999999999999A, 0, 1, true, 0x3FF9999999999999, 0, FPS_XX | FPS_FI, FPS_FR},
      {"single rounding of a double sum", xx3(XSADDSP, XT, XA, XB), 0x3FF0000000400000, 0, D_PZERO,
       0, 0, true, ONE, 0, FPS_XX | FPS_FI, FPS_FR},
      {"max(+0, -0) = +0", xx3(XSMAXDP, XT, XA, XB), D_PZERO, 0, D_NZERO, 0, 0, true, D_PZERO, 0, 0,
       0},
      {"max(-0, +0) = +0", xx3(XSMAXDP, XT, XA, XB), D_NZERO, 0, D_PZERO, 0, 0, true, D_PZERO, 0, 0,
       0},
      {"min(+0, -0) = -0", xx3(XSMINDP, XT, XA, XB), D_PZERO, 0, D_NZERO, 0, 0, true, D_NZERO, 0, 0,
       0},
      {"max(QNaN, 1) = 1, no exception", xx3(XSMAXDP, XT, XA, XB), QNAN, 0, ONE, 0, 0, true, ONE, 0,
       0, FPS_FX | FPS_VX | FPS_VXSNAN},
      {"max with SNaN, VE=1: kept", xx3(XSMAXDP, XT, XA, XB), ONE, 0, SNAN, 0, FPS_VE, false, 0, 0,
       FPS_VXSNAN | FPS_FEX, 0},
      {"negate an SNaN: sign only, no FPSCR even with VE=1", xx2(XSNEGDP, XT, XB), 0, 0, SNAN, 7,
       FPS_VE, true, SNAN | D_NZERO, 0, FPS_VE, ~uint64_t(FPS_VE)},
      {"round 2.5 to nearest away: FR FI cleared, XX untouched", xx2(XSRDPI, XT, XB), 0, 0,
       0x4004000000000000, 0, FR_FI, true, THREE, 0, 0, FR_FI | FPS_XX},
      {"round -2.5 to nearest away", xx2(XSRDPI, XT, XB), 0, 0, 0xC004000000000000, 0, 0, true,
       0xC008000000000000, 0, 0, FR_FI},
      {"round 2.5 under RN=0", xx2(XSRDPIC, XT, XB), 0, 0, 0x4004000000000000, 0, 0, true, TWO, 0,
       FPS_FI | FPS_XX, FPS_FR},
  };
  for (const Case& c : cases) run(c);
}

// Out-of-range inputs saturate, and a NaN gives the most negative integer. For unsigned targets
// -0.5 truncates to 0 and is merely inexact, while -1.0 also gives 0 but is invalid. Results of
// word or single size appear in both words of doubleword 0. An enabled overflow to single lowers
// the exponent by 192, so 2^200 is stored as 2^8, 0x43800000. The xscvspdpn and xscvdpspn rows
// require an FPSCR of zero afterwards.
TEST_F(VsxFp, ScalarConversions) {
  const uint64_t FPRF_OLD = 0x4000;  // FPRF as a previous instruction left it
  const Case cases[] = {
      {"+inf to signed dw", xx2(XSCVDPSXDS, XT, XB), 0, 0, D_PINF, 0, 0, true, 0x7FFFFFFFFFFFFFFF,
       0, FPS_VXCVI, FPS_XX | FR_FI},
      {"-inf to signed dw", xx2(XSCVDPSXDS, XT, XB), 0, 0, D_NINF, 0, 0, true, 0x8000000000000000,
       0, FPS_VXCVI, FPS_XX | FR_FI},
      {"QNaN to signed dw", xx2(XSCVDPSXDS, XT, XB), 0, 0, QNAN, 0, 0, true, 0x8000000000000000, 0,
       FPS_VXCVI, FPS_XX | FR_FI | FPS_VXSNAN},
      {"SNaN, VE=1: kept, FPRF kept", xx2(XSCVDPSXDS, XT, XB), 0, 0, SNAN, 0, FPS_VE | FPRF_OLD,
       false, 0, 0, FPS_VXCVI | FPS_VXSNAN | FPS_FEX | FPRF_OLD, 0},
      {"-0.5 to unsigned: 0, inexact", xx2(XSCVDPUXDS, XT, XB), 0, 0, 0xBFE0000000000000, 0, 0,
       true, 0, 0, FPS_FI | FPS_XX, FPS_VXCVI},
      {"-1.0 to unsigned: 0, invalid", xx2(XSCVDPUXDS, XT, XB), 0, 0, 0xBFF0000000000000, 0, 0,
       true, 0, 0, FPS_VXCVI, FPS_XX},
      {"3.7 to signed word in both words, FPRF cleared", xx2(XSCVDPSXWS, XT, XB), 0, 0,
       0x400D99999999999A, 0, FPRF_OLD, true, 0x0000000300000003, 0, FPS_FI | FPS_XX,
       FPS_FR | FPS_FPRF},
      {"0.1 to single rounds to nearest", xx2(XSCVDPSP, XT, XB), 0, 0, 0x3FB999999999999A, 0, 0,
       true, 0x3DCCCCCD3DCCCCCD, 0, FPS_XX | FPS_FI | FPS_FR, 0},
      {"2^200 to single with OE=1: exponent-adjusted 2^8", xx2(XSCVDPSP, XT, XB), 0, 0,
       0x4C70000000000000, 0, FPS_OE, true, 0x4380000043800000, 0, FPS_OX | FPS_FEX, 0},
      {"1.0 to single in both words", xx2(XSCVDPSP, XT, XB), 0, 0, ONE, 0, 0, true,
       0x3F8000003F800000, 0, 0, FPS_XX},
      {"single SNaN widened without quieting", xx2(XSCVSPDPN, XT, XB), 0, 0, 0x7F80000100000000, 0,
       0, true, 0x7FF0000020000000, 0, 0, ~uint64_t(0)},
      {"non-signalling narrowing truncates", xx2(XSCVDPSPN, XT, XB), 0, 0, 0x3FF0000000400000, 0, 0,
       true, 0x3F8000003F800000, 0, 0, ~uint64_t(0)},
      {"2^53+1 rounds to 2^53, written even with XE=1", xx2(XSCVSXDDP, XT, XB), 0, 0,
       0x20000000000001, 0, FPS_XE, true, 0x4340000000000000, 0, FPS_FI | FPS_XX | FPS_FEX, 0},
  };
  for (const Case& c : cases) run(c);
}

// A compare sets one of four bits: 8 less, 4 greater, 2 equal, 1 unordered. The same nibble shows
// in the FPSCR twelve bits up, so equal appears as 2 and 0x2000. The divide and square-root tests
// set bit 8 and add flags to it: 1/2 gives 0x8, a denormal divisor gives 0xE, and the square root
// of -1 gives 0xA.
TEST_F(VsxFp, ScalarComparesAndTestsSetCrField) {
  struct CrCase {
    const char* what;
    uint32_t word;
    uint64_t a, b, fpscr_in;
    uint32_t cr;
    uint64_t fpscr_set, fpscr_clear;
  } cases[] = {
      {"unordered +0 vs -0: equal", bf_form(XSCMPUDP, 3, XA, XB), D_PZERO, D_NZERO, 0, 2, 0x2000,
       0},
      {"unordered 1 vs 2: less", bf_form(XSCMPUDP, 3, XA, XB), ONE, TWO, 0, 8, 0x8000, 0},
      {"unordered QNaN: no exception", bf_form(XSCMPUDP, 3, XA, XB), QNAN, ONE, 0, 1, 0x1000,
       FPS_VXVC | FPS_VXSNAN | FPS_FX},
      {"ordered QNaN: VXVC", bf_form(XSCMPODP, 3, XA, XB), QNAN, ONE, 0, 1,
       FPS_VXVC | FPS_FX | 0x1000, 0},
      {"ordered SNaN, VE=1: VXSNAN only", bf_form(XSCMPODP, 3, XA, XB), ONE, SNAN, FPS_VE, 1,
       FPS_VXSNAN | FPS_FEX | 0x1000, FPS_VXVC},
      {"divide test, denormal divisor", bf_form(XSTDIVDP, 3, XA, XB), ONE, DENORM, 0, 0xE, 0,
       FPS_FX},
      {"divide test, 1/2", bf_form(XSTDIVDP, 3, XA, XB), ONE, TWO, 0, 0x8, 0, 0},
      {"square-root test, -1", bf_form(XSTSQRTDP, 3, 0, XB), 0, 0xBFF0000000000000, 0, 0xA, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    // With every CR bit set beforehand, the instruction has to clear bits in field 3 to reach the
    // expected value, and a stray write of zeros to another field would show.
    sim.set_cr(0xFFFFFFFF);
    sim.set_vsr(XA, c.a, 0);
    sim.set_vsr(XB, c.b, 0);
    sim.set_fpscr(c.fpscr_in);
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.cr_field(3), c.cr);
    // Field 0 is the top nibble, so field 3 is the mask 0x000F0000. With it removed, the other
    // seven fields must still be all ones.
    EXPECT_EQ(sim.cr() & ~0x000F0000u, 0xFFF0FFFFu) << "other fields untouched";
    EXPECT_EQ(sim.fpscr() & c.fpscr_set, c.fpscr_set) << std::hex << sim.fpscr();
    EXPECT_EQ(sim.fpscr() & c.fpscr_clear, 0u) << std::hex << sim.fpscr();
  }
}

// One lane with an enabled exception keeps the whole target, even if the other lane is exact: 1 +
// 1 in lane 0 is discarded when lane 1 overflows. Enabled overflow and inexact also block the
// write here, unlike in the scalar forms. In the divide row, 1/0 gives infinity in word 0 and 6/3
// gives 2 in word 1. FR, FI and FPRF are not set by these operations, so the rows that list them
// expect them clear.
TEST_F(VsxFp, VectorWriteIsAllOrNothing) {
  const uint64_t ONE_SP2 = 0x3F8000003F800000;  // two words of 1.0f
  const Case cases[] = {
      {"lane 1 overflows with OE=1: neither lane written", xx3(XVADDDP, XT, XA, XB), ONE, BIG, ONE,
       BIG, FPS_OE, false, 0, 0, FPS_OX | FPS_FEX, 0},
      {"inexact lane with XE=1: kept", xx3(XVADDDP, XT, XA, XB), 0x3FB999999999999A, ONE,
       0x3FC999999999999A, ONE, FPS_XE, false, 0, 0, FPS_XX | FPS_FEX, 0},
      {"inexact lane with XE=0: written, FR FI FPRF kept", xx3(XVADDDP, XT, XA, XB),
       0x3FB999999999999A, ONE, 0x3FC999999999999A, ONE, 0, true, 0x3FD3333333333334, TWO, FPS_XX,
       FR_FI | FPS_FPRF},
      {"one lane divides by zero, ZE=0", xx3(XVDIVSP, XT, XA, XB), 0x3F80000040C00000, ONE_SP2,
       0x0000000040400000, ONE_SP2, 0, true, 0x7F80000040000000, ONE_SP2, FPS_ZX, FPS_FPRF},
      {"max with SNaN in lane 0, VE=0: quieted", xx3(XVMAXDP, XT, XA, XB), SNAN, ONE, ONE, TWO, 0,
       true, 0x7FF8000000000456, TWO, FPS_VXSNAN, 0},
      {"max with SNaN in lane 0, VE=1: kept", xx3(XVMAXDP, XT, XA, XB), SNAN, ONE, ONE, TWO, FPS_VE,
       false, 0, 0, FPS_VXSNAN | FPS_FEX, 0},
      {"negate four SNaNs", xx2(XVNEGSP, XT, XB), 0, 0, 0x7F800001FF800002, 0x7F8000037F800004,
       FPS_VE, true, 0xFF8000017F800002, 0xFF800003FF800004, 0, ~uint64_t(FPS_VE)},
      {"round 2.5 and -0.5 under RN=0", xx2(XVRDPIC, XT, XB), 0, 0, 0x4004000000000000,
       0xBFE0000000000000, 0, true, TWO, D_NZERO, FPS_XX, FPS_FPRF},
      {"round inexact with XE=1: kept", xx2(XVRDPIC, XT, XB), 0, 0, 0x4004000000000000,
       0xBFE0000000000000, FPS_XE, false, 0, 0, FPS_XX | FPS_FEX, 0},
  };
  for (const Case& c : cases) run(c);
}

// A true lane becomes all ones and a false lane zero, and a lane with a NaN is false. A quiet NaN
// raises VXVC for greater-or-equal but nothing for equality, so with VE=1 only the former keeps
// its target.
TEST_F(VsxFp, VectorComparesAndCr6) {
  const uint64_t ALL = ~uint64_t(0);
  const Case cases[] = {
      {"eq with a QNaN lane: no exception", xx3(XVCMPEQDP, XT, XA, XB), QNAN, ONE, ONE, ONE, 0,
       true, 0, ALL, 0, FPS_VXVC | FPS_VXSNAN | FPS_FX},
      {"ge with a QNaN lane: VXVC", xx3(XVCMPGEDP, XT, XA, XB), QNAN, ONE, ONE, ONE, 0, true, 0,
       ALL, FPS_VXVC, 0},
      {"ge with a QNaN lane, VE=1: kept", xx3(XVCMPGEDP, XT, XA, XB), QNAN, ONE, ONE, ONE, FPS_VE,
       false, 0, 0, FPS_VXVC | FPS_FEX, 0},
      {"eq with a QNaN lane, VE=1: written", xx3(XVCMPEQDP, XT, XA, XB), QNAN, ONE, ONE, ONE,
       FPS_VE, true, 0, ALL, 0, FPS_FEX},
  };
  for (const Case& c : cases) run(c);

  // The recording forms get their own rows because Case has no CR value. CR6 is 8 when all lanes
  // are true, 2 when all are false and 0 for a mix. The single-precision row pairs +0 with -0 in
  // each word, and these count as equal.
  struct Cr6Case {
    uint32_t word;
    uint64_t a_hi, a_lo, b_hi, b_lo;
    uint64_t hi, lo;
    uint32_t cr6;
  } cr6_cases[] = {
      {xx3(XVCMPGTDP_DOT, XT, XA, XB), TWO, ONE, ONE, TWO, ALL, 0, 0x0},
      {xx3(XVCMPGTDP_DOT, XT, XA, XB), TWO, TWO, ONE, ONE, ALL, ALL, 0x8},
      {xx3(XVCMPGTDP_DOT, XT, XA, XB), ONE, ONE, TWO, TWO, 0, 0, 0x2},
      {xx3(XVCMPEQSP_DOT, XT, XA, XB), 0, 0x8000000000000000, 0x8000000080000000, 0x80000000, ALL,
       ALL, 0x8},
  };
  for (const auto& c : cr6_cases) {
    sim.reset(true);
    sim.set_vsr(XA, c.a_hi, c.a_lo);
    sim.set_vsr(XB, c.b_hi, c.b_lo);
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.vsr_hi(XT), c.hi);
    EXPECT_EQ(sim.vsr_lo(XT), c.lo);
    EXPECT_EQ(sim.cr_field(6), c.cr6);
  }
}

// Lane 0 divides 1 by 2, which alone gives 0x8, and lane 1 has a denormal divisor, which gives
// 0xE. The single CR field holds the two combined, 0xE.
TEST_F(VsxFp, VectorTestsOrTheLanes) {
  sim.set_vsr(XA, ONE, ONE);
  sim.set_vsr(XB, TWO, DENORM);
  sim.exec(bf_form(XVTDIVDP, 5, XA, XB));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.cr_field(5), 0xEu);
}

// Each source doubleword feeds the result doubleword in the same position: 3.7 and -2.2 truncate
// to 3 and -2, each repeated in both words. When widening singles, words 1 and 3 hold filler that
// must not reach the result. As in the arithmetic, a single lane with an enabled exception keeps
// the entire target.
TEST_F(VsxFp, VectorConversionLanes) {
  const Case cases[] = {
      {"double to signed word, both words of each doubleword", xx2(XVCVDPSXWS, XT, XB), 0, 0,
       0x400D99999999999A, 0xC00199999999999A, 0, true, 0x0000000300000003, 0xFFFFFFFEFFFFFFFE,
       FPS_XX, FPS_FPRF},
      {"single to double reads words 0 and 2", xx2(XVCVSPDP, XT, XB), 0, 0, 0x3F800000DEADBEEF,
       0x40000000CAFEBABE, 0, true, ONE, TWO, 0, FPS_VXSNAN},
      {"double to single in both words", xx2(XVCVDPSP, XT, XB), 0, 0, ONE, TWO, 0, true,
       0x3F8000003F800000, 0x4000000040000000, 0, 0},
      {"double to single, lane 1 overflows with OE=1: kept", xx2(XVCVDPSP, XT, XB), 0, 0, ONE,
       0x4C70000000000000, FPS_OE, false, 0, 0, FPS_OX | FPS_FEX, 0},
      {"single SNaN to double with VE=1: kept", xx2(XVCVSPDP, XT, XB), 0, 0, 0x3F800000DEADBEEF,
       0x7F800001CAFEBABE, FPS_VE, false, 0, 0, FPS_VXSNAN | FPS_FEX, 0},
      {"2^53+1 with XE=1: kept", xx2(XVCVSXDDP, XT, XB), 0, 0, 0x20000000000001, 1, FPS_XE, false,
       0, 0, FPS_XX | FPS_FEX, 0},
      {"2^53+1 with XE=0: written", xx2(XVCVSXDDP, XT, XB), 0, 0, 0x20000000000001, 1, 0, true,
       0x4340000000000000, ONE, FPS_XX, 0},
      {"-1 to unsigned, VE=0", xx2(XVCVDPUXDS, XT, XB), 0, 0, 0xBFF0000000000000,
       0x4014000000000000, 0, true, 0, 5, FPS_VXCVI, 0},
      {"-1 to unsigned, VE=1: kept", xx2(XVCVDPUXDS, XT, XB), 0, 0, 0xBFF0000000000000,
       0x4014000000000000, FPS_VE, false, 0, 0, FPS_VXCVI | FPS_FEX, 0},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(VsxFp, FusedMultiplyAddOperandRoles) {
  // A form with one register for every operand: x*x + x.
  sim.set_vsr(3, THREE, 9);
  // XA * XB + XT with all three in VSR 3 gives 3 * 3 + 3 = 12, which requires the operands to be
  // read before the target is written. The 9 in doubleword 1 must end as 0.
  sim.exec(xx3(XSMADDADP, 3, 3, 3));
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.vsr_hi(3), 0x4028000000000000u);  // 12
  EXPECT_EQ(sim.vsr_lo(3), 0u);

  // M form: XT = XA * XT + XB = 2 * 3 + 1.
  sim.reset(true);
  sim.set_vsr(XA, TWO, 0);
  sim.set_vsr(XT, THREE, 0);
  sim.set_vsr(XB, ONE, 0);
  sim.exec(xx3(XSMADDMDP, XT, XA, XB));
  EXPECT_EQ(sim.vsr_hi(XT), 0x401C000000000000u);  // 7
}

// Rounding applies to a*c - b before the sign is flipped. If the sign were flipped first, the
// results for RN=2 and RN=3 would change places. RN=1 cuts the magnitude toward zero, so it agrees
// with RN=3.
TEST_F(VsxFp, NegatedFusedFormsRoundBeforeTheSignFlip) {
  // -(a*c - b) with a*c - b = M - 1 just below M = 0x5555555555555555: toward
  // +infinity the magnitude rounds up to M, toward -infinity down.
  const uint64_t M = 0x5555555555555555;
  const struct {
    uint64_t rn, want;
  } cases[] = {{2, 0xD555555555555555}, {3, 0xD555555555555554}, {1, 0xD555555555555554}};
  for (const auto& c : cases) {
    sim.reset(true);
    sim.set_fpscr(c.rn);
    sim.set_vsr(XA, ONE, 0);
    // In the M form XT is the multiplicand, so it holds M, with XA = 1 as the other factor and XB
    // = 1 as the value subtracted.
    sim.set_vsr(XT, M, 0);
    sim.set_vsr(XB, ONE, 0);
    sim.exec(xx3(Encode_Instruction<II_xsnmsubmdp>(), XT, XA, XB));
    EXPECT_EQ(sim.vsr_hi(XT), c.want) << "RN=" << c.rn;
  }
}

// The fused forms follow the same write rules as plain arithmetic, with the extra point that XT is
// an input. A kept target therefore means that the addend is still there.
TEST_F(VsxFp, FusedMultiplyAddEnabledExceptions) {
  // Overflow with OE=1: the scalar form writes, the vector form does not.
  for (bool vector : {false, true}) {
    SCOPED_TRACE(vector ? "vector" : "scalar");
    sim.reset(true);
    sim.set_fpscr(FPS_OE);
    sim.set_vsr(XA, BIG, BIG);
    sim.set_vsr(XB, TWO, TWO);
    sim.set_vsr(XT, D_PZERO, ONE);  // addend
    sim.exec(xx3(vector ? XVMADDADP : XSMADDADP, XT, XA, XB));
    ASSERT_FALSE(sim.interrupted());
    EXPECT_TRUE(sim.fpscr() & FPS_OX);
    if (vector) {
      EXPECT_EQ(sim.vsr_hi(XT), D_PZERO);
      EXPECT_EQ(sim.vsr_lo(XT), ONE);
    } else {
      // Only the fact of a write is tested: doubleword 0 no longer holds the addend, and
      // doubleword 1 has gone from ONE to 0.
      EXPECT_NE(sim.vsr_hi(XT), D_PZERO);
      EXPECT_EQ(sim.vsr_lo(XT), 0u);
    }
  }
  // SNaN with VE=1 keeps the scalar target; with VE=0 the NaN is written.
  for (bool ve : {true, false}) {
    sim.reset(true);
    sim.set_fpscr(ve ? FPS_VE : 0);
    sim.set_vsr(XA, SNAN, 0);
    sim.set_vsr(XB, ONE, 0);
    sim.set_vsr(XT, ONE, 7);
    sim.exec(xx3(XSMADDADP, XT, XA, XB));
    EXPECT_TRUE(sim.fpscr() & FPS_VXSNAN);
    // VE=1 leaves the addend 1.0 with 7 below it. VE=0 stores the quieted NaN and clears
    // doubleword 1.
    EXPECT_EQ(sim.vsr_hi(XT), ve ? ONE : 0x7FF8000000000456);
    EXPECT_EQ(sim.vsr_lo(XT), ve ? 7u : 0u);
  }
}

TEST_F(VsxFp, EnabledExceptionInterruptAfterCompletion) {
  // FE0/FE1 with an enabled exception: the instruction completes (target
  // written for a scalar overflow), then the program interrupt is taken.
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0 | SimMachine::MSR_FE1);
  sim.set_fpscr(FPS_ZE);
  sim.set_vsr(XA, ONE, 0);
  sim.set_vsr(XB, D_PZERO, 0);
  sim.set_vsr(XT, OLD_HI, OLD_LO);
  sim.exec(xx3(XSDIVDP, XT, XA, XB));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0x700u);
  // The case used is a zero divide with ZE=1, so completion shows in the ZX bit while XT keeps its
  // old value, as it does without the interrupt.
  EXPECT_TRUE(sim.fpscr() & FPS_ZX);
  EXPECT_EQ(sim.vsr_hi(XT), OLD_HI);
}

TEST_F(VsxFp, SinglePrecisionFormsNeedTheExtendedOption) {
  // A reference into the processor's option array, so each assignment takes effect on the
  // simulated machine at once.
  auto& option = sim.P->options[PO_EXTENDED_VSX_INSTRUCTIONS_SUPPORTED];
  auto saved = option;
  for (uint32_t base : {XSADDSP, XSMADDASP}) {
    sim.reset(true);
    option = 0;
    sim.set_vsr(XT, OLD_HI, OLD_LO);
    sim.exec(xx3(base, XT, XA, XB));
    EXPECT_TRUE(sim.interrupted()) << std::hex << base;
    EXPECT_EQ(sim.vsr_hi(XT), OLD_HI);
    option = 1;
    sim.reset(true);
    sim.exec(xx3(base, XT, XA, XB));
    EXPECT_FALSE(sim.interrupted()) << std::hex << base;
  }
  // The checks in the loop are EXPECTs, which do not return early, so the saved option is put back
  // even after a failure. An ASSERT there could leave it changed for later tests.
  option = saved;
}

// XT and XB lie in the upper half of the register file, but arithmetic still checks VSX, unlike
// the moves between GPRs and VSRs. The zero FPSCR and the kept target show that the instruction
// had no effect before the interrupt.
TEST_F(VsxFp, FacilityOffRaisesVsxUnavailable) {
  sim.set_msr(sim.msr() & ~SimMachine::MSR_VSX);
  sim.set_vsr(XT, OLD_HI, OLD_LO);
  sim.set_vsr(XA, ONE, 0);
  sim.set_vsr(XB, ONE, 0);
  sim.exec(xx3(XSADDDP, XT, XA, XB));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.vector(), 0xF40u);
  EXPECT_EQ(sim.vsr_hi(XT), OLD_HI);
  EXPECT_EQ(sim.fpscr(), 0u);
}

}  // namespace

namespace {

// For these operands the architecture fixes the result, so an estimate can be compared bit for
// bit. The first row starts with FR and FI set, so their clearing can be seen. As with other
// vector forms, a zero in one lane with ZE=1 keeps both lanes.
TEST_F(VsxFp, EstimatesOfSpecialOperands) {
  const uint32_t XSREDP = Encode_Instruction<II_xsredp>(),
                 XSRSQRTEDP = Encode_Instruction<II_xsrsqrtedp>(),
                 XVREDP = Encode_Instruction<II_xvredp>();
  const Case cases[] = {
      {"reciprocal of +0: +inf, ZX, FR FI cleared", xx2(XSREDP, XT, XB), 0, 0, D_PZERO, 0, FR_FI,
       true, D_PINF, 0, FPS_ZX | FPS_FX, FR_FI},
      {"reciprocal of -0 with ZE=1: kept", xx2(XSREDP, XT, XB), 0, 0, D_NZERO, 0, FPS_ZE, false, 0,
       0, FPS_ZX | FPS_FEX, 0},
      {"reciprocal square root of -1: default NaN, VXSQRT", xx2(XSRSQRTEDP, XT, XB), 0, 0,
       0xBFF0000000000000, 0, 0, true, 0x7FF8000000000000, 0, FPS_VXSQRT | FPS_VX, 0},
      {"vector reciprocal, one lane of +0 with ZE=1: kept", xx2(XVREDP, XT, XB), 0, 0, TWO, D_PZERO,
       FPS_ZE, false, 0, 0, FPS_ZX | FPS_FEX, 0},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(VsxFp, Isa207FormsRefusedWhenThePartitionDisablesThem) {
  // Problem state with PCR[v2.06] set: the ISA 2.07 single-precision forms
  // take an illegal-instruction interrupt, the older double forms run.
  Reg64& pcr = sim.T->lpar_PS->_PCR;
  // Saved by hand because the fixture only calls reset and does not save the PCR.
  uint64_t saved = pcr.value;
  // The xsadddp row is the control: it runs under the same PCR and problem state, so the refusals
  // come from the level of the instruction and not from VSX being off altogether.
  const struct {
    uint32_t word;
    bool refused;
  } cases[] = {{xx3(XSADDSP, XT, XA, XB), true},
               {xx2(XSCVDPSPN, XT, XB), true},
               {xx3(XSMADDASP, XT, XA, XB), true},
               {xx3(XSADDDP, XT, XA, XB), false}};
  for (const auto& c : cases) {
    sim.reset(true);
    // Set after the reset and before the instruction, together with problem state, so both
    // conditions hold when the word is executed.
    pcr.value = 0x4;
    sim.set_msr(sim.msr() | SimMachine::MSR_PR);
    sim.set_vsr(XT, OLD_HI, OLD_LO);
    sim.exec(c.word);
    EXPECT_EQ(sim.interrupted(), c.refused) << std::hex << c.word;
    if (c.refused) {
      EXPECT_EQ(sim.vsr_hi(XT), OLD_HI);
    }
  }
  // Reached even when a check fails, since the loop uses only EXPECTs.
  pcr.value = saved;
}

// Executing xsrsqrtesp with the option on adds OX and UX to the fpscr_mask of its own table
// record. The test therefore inspects the record after each run instead of the numeric result.
TEST_F(VsxFp, SquareRootEstimateSingleWidensItsMaskOnThisProcessorFamily) {
  InstrInfo* record = Search_II_Table(sim.P->instrinfo_table, "xsrsqrtesp");
  // This stops the test before the mask is read through the pointer and before the option is
  // changed, so nothing needs undoing if the lookup fails.
  ASSERT_NE(record, nullptr);
  uint32_t saved_mask = record->fpscr_mask;
  auto& option = sim.P->options[PO_DROSSEL_RECIP_SQRT_EST_SET_UX_OX];
  auto saved = option;
  // The run with the option off comes first, while the mask is still narrow. In the reverse order,
  // bits added by the other run could still be in the record.
  option = 0;
  sim.set_vsr(XB, ONE, 0);
  sim.exec(xx2(Encode_Instruction<II_xsrsqrtesp>(), XT, XB));
  EXPECT_EQ(record->fpscr_mask & (FPS_OX | FPS_UX), 0u);
  option = 1;
  sim.reset(true);
  sim.set_vsr(XB, ONE, 0);
  sim.exec(xx2(Encode_Instruction<II_xsrsqrtesp>(), XT, XB));
  EXPECT_EQ(record->fpscr_mask & (FPS_OX | FPS_UX), FPS_OX | FPS_UX);
  option = saved;
  // The record belongs to the shared instruction table, so the widened mask would otherwise carry
  // over into later tests.
  record->fpscr_mask = saved_mask;
}

}  // namespace

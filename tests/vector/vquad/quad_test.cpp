// Quad-precision instructions run as single words: zero signs and round to
// odd, the write decision under enabled exceptions, FR (which the guest
// programs' reference run does not model), compares and the data-class test
// with their CR field, the integer conversions' invalid and inexact rules,
// the rounding modes of the round-to-integral forms, and the interrupt of an
// enabled exception.
#include "exec/iop_pool.h"
#include "processor/exception.h"
#include "vquad_util.h"

namespace {

using namespace vquad;

// Vector register numbers, which the fixture maps to VSR 32 + n. They differ from one another so
// that the target never overlaps a source.
constexpr int T = 4, A = 1, B = 2;

// The top 16 bits hold the sign and a 15-bit exponent biased by 0x3FFF: 2^-200 has 0x3FFF - 200 =
// 0x3F37, and 2.5 is 1.01b times 2, hence 0x4000 followed by 0x4000. QNAN and SNAN carry payloads
// in the low doubleword so that a propagated NaN differs from DEFAULT_NAN. THIRD is 1/3 cut off
// below its true value, which the rounding cases depend on.
constexpr V128 ONE{0x3FFF000000000000, 0}, NEG_ONE{0xBFFF000000000000, 0},
    TWO{0x4000000000000000, 0}, THREE{0x4000800000000000, 0}, TWO_5{0x4000400000000000, 0},
    NEG_1_5{0xBFFF800000000000, 0}, NEG_HALF{0xBFFE000000000000, 0}, P0{0, 0},
    N0{0x8000000000000000, 0}, PINF{0x7FFF000000000000, 0}, NINF{0xFFFF000000000000, 0},
    QNAN{0x7FFF800000000000, 0x77}, NEG_QNAN{0xFFFF800000000000, 0}, SNAN{0x7FFF400000000000, 0x55},
    DEFAULT_NAN{0x7FFF800000000000, 0}, TWO_M200{0x3F37000000000000, 0},
    TWO_40{0x4027000000000000, 0}, NEG_TWO_40{0xC027000000000000, 0},
    THIRD{0x3FFD555555555555, 0x5555555555555555}, LARGEST{0x7FFEFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
    DENORM{0x0000123400000000, 5}, OLD{0x1111111111111111, 0x2222};

constexpr uint32_t FR_FI = FPS_FR | FPS_FI;

// One instruction word with its inputs and expected outcome. The old target is a field of its own
// because the fused forms read it as an operand; when written is false, that same value must still
// be there and result is ignored.
struct Case {
  const char* what;
  uint32_t word;
  V128 a, b, t;  // VRA, VRB and the old VRT (the addend of the fused forms)
  uint32_t fpscr_in;
  bool written;
  V128 result;
  uint32_t set, clear;  // FPSCR bits that must end set / clear
};

class VsxQuad : public VquadTest {
 protected:
  // Resets the machine for each case, then loads the operands, the old target and the FPSCR before
  // the single word runs. Cases with enabled exceptions still expect no interrupt;
  // EnabledExceptionInterrupts covers that path with its own MSR setting.
  void run(const Case& c) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    set_vr(A, c.a);
    set_vr(B, c.b);
    set_vr(T, c.t);
    sim.set_fpscr(c.fpscr_in);
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    // The comparison is with c.t and not OLD, since the fused cases put their addend there.
    EXPECT_EQ(vr(T), c.written ? c.result : c.t);
    EXPECT_EQ(fpscr() & c.set, c.set) << std::hex << fpscr();
    EXPECT_EQ(fpscr() & c.clear, 0u) << std::hex << fpscr();
  }
};

TEST_F(VsxQuad, Arithmetic) {
  // Round to odd is a record of its own, not a rounding mode in the FPSCR. RN still picks the sign
  // of an exact zero sum in both forms.
  const uint32_t add = vrx(XSADDQP, T, A, B), addo = vrx(XSADDQPO, T, A, B),
                 div = vrx(XSDIVQP, T, A, B);
  // 2 + 1/3 shifts 1/3 right by three places and loses the bits 101, more than half, so it rounds
  // up and sets FR. 1 + 1/3 loses only 01 and rounds down with FI alone. 1 + 2^-200 would round to
  // 1, but round to odd sets the last bit since something was lost. With a quiet NaN in A and a
  // signalling one in B the result is A, and VXSNAN is still set. The negated form rounds the
  // negative intermediate toward -inf, so its magnitude grows to ...5556; rounding after the
  // negation would give ...5555.
  const Case cases[] = {
      {"+0 + -0 is +0 under RN=0", add, P0, N0, OLD, 0, true, P0, 0x2000, 0},
      {"+0 + -0 is -0 under RN=3", add, P0, N0, OLD, 3, true, N0, 0x12000, 0},
      {"round to odd: +0 + -0 is +0 under RN=0", addo, P0, N0, OLD, 0, true, P0, 0, 0},
      {"round to odd: +0 + -0 is -0 under RN=3", addo, P0, N0, OLD, 3, true, N0, 0, 0},
      {"round to odd forces the last bit",
       addo,
       ONE,
       TWO_M200,
       OLD,
       0,
       true,
       {0x3FFF000000000000, 1},
       FPS_XX | FPS_FI,
       0},
      {"round to nearest rounds 2 + 1/3 up: FR",
       add,
       TWO,
       THIRD,
       OLD,
       0,
       true,
       {0x40002AAAAAAAAAAA, 0xAAAAAAAAAAAAAAAB},
       FPS_FR | FPS_FI | FPS_XX,
       0},
      {"1 + 1/3 rounds down: FI without FR",
       add,
       ONE,
       THIRD,
       OLD,
       0,
       true,
       {0x3FFF555555555555, 0x5555555555555555},
       FPS_FI,
       FPS_FR},
      {"inf - inf, VE=0: default NaN", add, PINF, NINF, OLD, 0, true, DEFAULT_NAN,
       FPS_VXISI | FPS_VX | FPS_FX, FR_FI},
      {"inf - inf, VE=1: target kept",
       add,
       PINF,
       NINF,
       OLD,
       FPS_VE,
       false,
       {},
       FPS_VXISI | FPS_FEX,
       0},
      {"SNaN, VE=0: quieted",
       add,
       SNAN,
       ONE,
       OLD,
       0,
       true,
       {0x7FFFC00000000000, 0x55},
       FPS_VXSNAN,
       0},
      {"SNaN, VE=1: target kept", add, ONE, SNAN, OLD, FPS_VE, false, {}, FPS_VXSNAN | FPS_FEX, 0},
      {"quiet NaN: no exception", add, QNAN, SNAN, OLD, 0, true, QNAN, FPS_VXSNAN, FPS_VXISI},
      {"1 / 0, ZE=1: target kept", div, ONE, P0, OLD, FPS_ZE, false, {}, FPS_ZX | FPS_FEX, FR_FI},
      {"1 / -0, ZE=0: -inf", div, ONE, N0, OLD, 0, true, NINF, FPS_ZX, FR_FI},
      {"0 / 0: default NaN", div, P0, N0, OLD, 0, true, DEFAULT_NAN, FPS_VXZDZ, FR_FI},
      {"0 / 0, VE=1: target kept, FR FI cleared",
       div,
       P0,
       P0,
       OLD,
       FPS_VE | FR_FI,
       false,
       {},
       FPS_VXZDZ,
       FR_FI},
      {"overflow, OE=0: infinity", vrx(XSMULQP, T, A, B), LARGEST, TWO, OLD, 0, true, PINF,
       FPS_OX | FPS_XX, FPS_UX},
      {"overflow toward zero: largest", vrx(XSMULQP, T, A, B), LARGEST, TWO, OLD, 1, true, LARGEST,
       FPS_OX, 0},
      {"sqrt(-1): default NaN", vrx(XSSQRTQP, T, 0, B), OLD, NEG_ONE, OLD, 0, true, DEFAULT_NAN,
       FPS_VXSQRT, 0},
      {"sqrt(-0) is -0", vrx(XSSQRTQP, T, 0, B), OLD, N0, OLD, 0, true, N0, 0, FPS_VXSQRT},
      {"2 * 3 + 1 with the target as addend",
       vrx(XSMADDQP, T, A, B),
       TWO,
       THREE,
       ONE,
       0,
       true,
       {0x4001C00000000000, 0},
       0,
       FPS_XX},
      {"-(1 * 1/3 - 1) rounds toward -inf before negating",
       vrx(XSNMSUBQP, T, A, B),
       ONE,
       THIRD,
       ONE,
       3,
       true,
       {0x3FFE555555555555, 0x5555555555555556},
       FPS_FI,
       0},
      {"inf * 0 + 1: VXIMZ", vrx(XSMADDQP, T, A, B), PINF, P0, ONE, 0, true, DEFAULT_NAN, FPS_VXIMZ,
       0},
  };
  // The kept-target cases with FR and FI preloaded show that an invalid operation clears those two
  // bits even when it writes no result.
  for (const Case& c : cases) run(c);
}

TEST_F(VsxQuad, SignExponentAndSignificand) {
  // FPSCR bits that must survive: none of these instructions touch the FPSCR.
  const uint32_t in = FPS_FX | FPS_VXSNAN | FPS_XX | 0x5000 | FPS_VE;
  // VE is on and some operands are NaNs, yet every case expects a written target, because these
  // operations only move bits. Inserting the exponent 0x12345 keeps the low 15 bits, 0x2345, and
  // the sign of A makes that 0xA345. The significand gets its implicit bit only for normal
  // numbers: a denormal comes back unchanged and infinity gives 0.
  const Case cases[] = {
      {"abs of -NaN",
       vrx(XSABSQP, T, 0, B),
       OLD,
       NEG_QNAN,
       OLD,
       in,
       true,
       {0x7FFF800000000000, 0},
       in,
       0},
      {"nabs of +0", vrx(XSNABSQP, T, 0, B), OLD, P0, OLD, in, true, N0, in, 0},
      {"neg of a signalling NaN",
       vrx(XSNEGQP, T, 0, B),
       OLD,
       SNAN,
       OLD,
       in,
       true,
       {0xFFFF400000000000, 0x55},
       in,
       0},
      {"copy sign of A",
       vrx(XSCPSGNQP, T, A, B),
       NEG_ONE,
       TWO,
       OLD,
       in,
       true,
       {0xC000000000000000, 0},
       in,
       0},
      {"insert exponent: low 15 bits of B's doubleword 0",
       vrx(XSIEXPQP, T, A, B),
       NEG_1_5,
       {0x12345, 0xFFFF},
       OLD,
       in,
       true,
       {0xA345800000000000, 0},
       in,
       0},
      {"extract exponent", vrx(XSXEXPQP, T, 0, B), OLD, NEG_1_5, OLD, in, true, {0x3FFF, 0}, in, 0},
      {"significand of 1.0: only bit 15",
       vrx(XSXSIGQP, T, 0, B),
       OLD,
       ONE,
       OLD,
       in,
       true,
       {0x0001000000000000, 0},
       in,
       0},
      {"significand of a denormal: no implicit bit", vrx(XSXSIGQP, T, 0, B), OLD, DENORM, OLD, in,
       true, DENORM, in, 0},
      {"significand of infinity", vrx(XSXSIGQP, T, 0, B), OLD, NINF, OLD, in, true, P0, in, 0},
  };
  for (const Case& c : cases) {
    run(c);
    // run() looks only at the masks of the case; comparing the whole register also catches a bit
    // that was newly set.
    EXPECT_EQ(fpscr(), c.fpscr_in) << c.what;
  }
}

// xststdcqp: BF bits 6-8, DCMX bits 9-15, VRB bits 16-20.
constexpr uint32_t dcmx_form(int bf, int dcmx) {
  // Each shift is 31 minus the last bit of its field: 8 gives 23, 15 gives 16 and 20 gives 11. The
  // arguments are not masked, so bf must stay within 0-7 and dcmx within 0-127 or they spill into
  // neighbouring fields.
  return XSTSTDCQP | uint32_t(bf) << 23 | uint32_t(dcmx) << 16 | B << 11;
}

TEST_F(VsxQuad, CompareAndDataClass) {
  // Any field below 7 would do, since the loop also looks at field BF + 1.
  const int BF = 3;
  // The code is the expected CR field. For compares 8 is less, 4 greater, 2 equal and 1 unordered;
  // for the class test 8 is the sign and 2 a match. The sign is reported even without a match, so
  // -0 tested against +0 only gives 8, and a negative NaN that matches gives 0xA. The exponent
  // compare ignores signs, so 1 and -1.5 are equal, and a signalling NaN makes it unordered
  // without raising VXSNAN.
  struct Cmp {
    const char* what;
    uint32_t word;
    V128 a, b;
    uint32_t fpscr_in, code, set, clear;
  } cases[] = {
      {"ordered, quiet NaN: VXVC", bf_vrx(XSCMPOQP, BF, A, B), QNAN, ONE, 0, 1, FPS_VXVC | FPS_FX,
       FPS_VXSNAN},
      {"ordered, SNaN, VE=0: VXSNAN and VXVC", bf_vrx(XSCMPOQP, BF, A, B), ONE, SNAN, 0, 1,
       FPS_VXSNAN | FPS_VXVC, 0},
      {"ordered, SNaN, VE=1: no VXVC", bf_vrx(XSCMPOQP, BF, A, B), SNAN, ONE, FPS_VE, 1,
       FPS_VXSNAN | FPS_FEX, FPS_VXVC},
      {"unordered, quiet NaN: nothing", bf_vrx(XSCMPUQP, BF, A, B), ONE, QNAN, 0, 1, 0,
       FPS_VXVC | FPS_VXSNAN | FPS_FX},
      {"unordered, SNaN: VXSNAN only", bf_vrx(XSCMPUQP, BF, A, B), SNAN, QNAN, 0, 1, FPS_VXSNAN,
       FPS_VXVC},
      {"+0 and -0 are equal", bf_vrx(XSCMPUQP, BF, A, B), P0, N0, 0, 2, 0, 0},
      {"+inf and +inf are equal", bf_vrx(XSCMPUQP, BF, A, B), PINF, PINF, 0, 2, 0, 0},
      {"-1.5 < -1", bf_vrx(XSCMPUQP, BF, A, B), NEG_1_5, NEG_ONE, 0, 8, 0, 0},
      {"-1 > -1.5", bf_vrx(XSCMPUQP, BF, A, B), NEG_ONE, NEG_1_5, 0, 4, 0, 0},
      {"1/3 < 1 by exponent", bf_vrx(XSCMPUQP, BF, A, B), THIRD, ONE, 0, 8, 0, 0},
      {"low fraction word decides",
       bf_vrx(XSCMPOQP, BF, A, B),
       {0x3FFF000000000000, 2},
       {0x3FFF000000000000, 1},
       0,
       4,
       0,
       FPS_VXVC},
      {"exponents of 1 and 1.5 are equal", bf_vrx(XSCMPEXPQP, BF, A, B), ONE, NEG_1_5, 0, 2, 0, 0},
      {"exponent compare with a NaN", bf_vrx(XSCMPEXPQP, BF, A, B), ONE, SNAN, 0, 1, 0, FPS_VXSNAN},
      {"exponent of 1/3 is smaller", bf_vrx(XSCMPEXPQP, BF, A, B), THIRD, TWO, 0, 8, 0, 0},
      {"class: negative NaN matches 0x40", dcmx_form(BF, 0x40), OLD, NEG_QNAN, 0, 0xA, 0, 0},
      {"class: -1 with DCMX 0", dcmx_form(BF, 0), OLD, NEG_ONE, 0, 0x8, 0, 0},
      {"class: +denormal", dcmx_form(BF, 0x02), OLD, DENORM, 0, 0x2, 0, 0},
      {"class: -0 against +0 only", dcmx_form(BF, 0x08), OLD, N0, 0, 0x8, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim.reset(true);
    set_vr(A, c.a);
    set_vr(B, c.b);
    set_vr(T, OLD);
    // With CR all ones, the instruction has to clear the unwanted bits of its own field, and a
    // stray write of zeros to the next field is visible.
    sim.set_cr(0xFFFFFFFF);
    // FPRF starts with all its bits set, so a code that was only ORed in would fail the check of
    // its low four bits.
    sim.set_fpscr(c.fpscr_in | FPS_FPRF);
    sim.exec(c.word);
    ASSERT_FALSE(sim.interrupted());
    EXPECT_EQ(sim.cr_field(BF), c.code);
    EXPECT_EQ(sim.cr_field(BF + 1), 0xFu);  // only field BF changes
    EXPECT_EQ((fpscr() >> 12) & 0xF, c.code);
    EXPECT_EQ(fpscr() & c.set, c.set) << std::hex << fpscr();
    EXPECT_EQ(fpscr() & c.clear, 0u) << std::hex << fpscr();
    // Compares have no vector target, so register T must come through unchanged.
    EXPECT_EQ(vr(T), OLD);
  }
}

TEST_F(VsxQuad, ConversionsToInteger) {
  const uint32_t sdz = vrx(XSCVQPSDZ, T, 0, B), swz = vrx(XSCVQPSWZ, T, 0, B),
                 udz = vrx(XSCVQPUDZ, T, 0, B), uwz = vrx(XSCVQPUWZ, T, 0, B);
  // A nonzero FPRF to start from; the cases that use it expect the conversion to clear the field.
  const uint32_t fprf_in = 0x5000;
  // Word results fill doubleword 0: the signed minimum is sign-extended to 0xFFFFFFFF80000000 and
  // the unsigned maximum is zero-extended. A NaN gives the most negative value in the signed
  // forms. An out-of-range input raises VXCVI and not XX, since the saturated value does not count
  // as rounded. The range is judged after truncation: -0.5 becomes 0, which is representable and
  // merely inexact, while -1 is invalid for an unsigned target. -1.5 truncates to -1 and so sets
  // FI without FR.
  const Case cases[] = {
      {"NaN to signed doubleword",
       sdz,
       OLD,
       QNAN,
       OLD,
       fprf_in,
       true,
       {0x8000000000000000, 0},
       FPS_VXCVI,
       FPS_VXSNAN | FR_FI | FPS_FPRF},
      {"SNaN to signed word",
       swz,
       OLD,
       SNAN,
       OLD,
       0,
       true,
       {0xFFFFFFFF80000000, 0},
       FPS_VXCVI | FPS_VXSNAN,
       0},
      {"NaN, VE=1: target kept", sdz, OLD, QNAN, OLD, FPS_VE, false, {}, FPS_VXCVI | FPS_FEX, 0},
      {"2^40 saturates a word without XX",
       swz,
       OLD,
       TWO_40,
       OLD,
       0,
       true,
       {0x7FFFFFFF, 0},
       FPS_VXCVI,
       FPS_XX | FR_FI},
      {"-2^40 saturates a word",
       swz,
       OLD,
       NEG_TWO_40,
       OLD,
       0,
       true,
       {0xFFFFFFFF80000000, 0},
       FPS_VXCVI,
       0},
      {"2^40 saturates an unsigned word",
       uwz,
       OLD,
       TWO_40,
       OLD,
       0,
       true,
       {0xFFFFFFFF, 0},
       FPS_VXCVI,
       0},
      {"-0.5 to unsigned: 0, inexact", udz, OLD, NEG_HALF, OLD, 0, true, P0, FPS_FI | FPS_XX,
       FPS_VXCVI},
      {"-1 to unsigned: invalid", udz, OLD, NEG_ONE, OLD, 0, true, P0, FPS_VXCVI, FPS_XX},
      {"-1.5 toward zero, FPRF cleared",
       sdz,
       OLD,
       NEG_1_5,
       OLD,
       fprf_in,
       true,
       {0xFFFFFFFFFFFFFFFF, 0},
       FPS_FI,
       FPS_FPRF | FPS_FR},
      {"+inf to unsigned doubleword",
       udz,
       OLD,
       PINF,
       OLD,
       0,
       true,
       {0xFFFFFFFFFFFFFFFF, 0},
       FPS_VXCVI,
       0},
  };
  for (const Case& c : cases) run(c);
}

TEST_F(VsxQuad, FormatConversionsAndRounding) {
  // The low doubleword 0x99 must not influence the conversion, which reads doubleword 0 only.
  const V128 dp_one{0x3FF0000000000000, 0x99}, dp_snan{0x7FF4000000000000, 0};
  // R is the lowest bit of the field that vrx fills from a, and RMC is ORed in at bits 21-22, a
  // shift of 31 - 22 = 9.
  auto rqpi = [](uint32_t base, int r, int rmc) { return vrx(base, T, r, B) | uint32_t(rmc) << 9; };
  // In the round-to-odd case the quad lies exactly half a unit above the double 1.0: nearest-even
  // would return 1.0, but odd sets the last bit. 2^64 - 1 needs 63 fraction bits, 48 in the high
  // doubleword and 15 in the low one, so it is exact with exponent 0x3FFF + 63 = 0x403E. R=0 with
  // RMC=3 takes the mode from the FPSCR, here toward -inf, so -1.5 becomes -2. Double-extended
  // precision keeps 15 bits of the low doubleword: 0x5555 is cut to 0x5554, and the lost part,
  // above one half, rounds it up to 0x5556.
  const Case cases[] = {
      {"double to quad", vrx(XSCVDPQP, T, 0, B), OLD, dp_one, OLD, FR_FI, true, ONE, 0x4000, FR_FI},
      {"double SNaN to quad: quieted",
       vrx(XSCVDPQP, T, 0, B),
       OLD,
       dp_snan,
       OLD,
       0,
       true,
       {0x7FFFC00000000000, 0},
       FPS_VXSNAN,
       0},
      {"quad to double, inexact",
       vrx(XSCVQPDP, T, 0, B),
       OLD,
       THIRD,
       OLD,
       0,
       true,
       {0x3FD5555555555555, 0},
       FPS_FI | FPS_XX,
       FPS_FR},
      {"quad to double, round to odd",
       vrx(XSCVQPDPO, T, 0, B),
       OLD,
       {0x3FFF000000000000, 0x0800000000000000},
       OLD,
       0,
       true,
       {0x3FF0000000000001, 0},
       FPS_FI,
       0},
      {"quad denormal to double underflows to 0", vrx(XSCVQPDP, T, 0, B), OLD, DENORM, OLD, 0, true,
       P0, FPS_UX | FPS_XX, 0},
      {"quad SNaN to double, VE=1: kept, FR FI cleared",
       vrx(XSCVQPDP, T, 0, B),
       OLD,
       SNAN,
       OLD,
       FPS_VE | FR_FI,
       false,
       {},
       FPS_VXSNAN,
       FR_FI},
      {"signed -1 to quad",
       vrx(XSCVSDQP, T, 0, B),
       OLD,
       {0xFFFFFFFFFFFFFFFF, 7},
       OLD,
       0,
       true,
       NEG_ONE,
       0x8000,
       0},
      {"unsigned 2^64-1 to quad (exact)",
       vrx(XSCVUDQP, T, 0, B),
       OLD,
       {0xFFFFFFFFFFFFFFFF, 7},
       OLD,
       0,
       true,
       {0x403EFFFFFFFFFFFF, 0xFFFE000000000000},
       0,
       FPS_XX | FR_FI},
      {"2.5, R=0 RMC=0: nearest away", rqpi(XSRQPI, 0, 0), OLD, TWO_5, OLD, 0, true, THREE, 0,
       FR_FI | FPS_XX},
      {"2.5, R=1 RMC=0: nearest even", rqpi(XSRQPI, 1, 0), OLD, TWO_5, OLD, 0, true, TWO, 0,
       FR_FI | FPS_XX},
      {"-1.5, R=1 RMC=2: toward +inf", rqpi(XSRQPI, 1, 2), OLD, NEG_1_5, OLD, 0, true, NEG_ONE, 0,
       FR_FI},
      {"-1.5, R=0 RMC=3: FPSCR[RN] = -inf",
       rqpi(XSRQPI, 0, 3),
       OLD,
       NEG_1_5,
       OLD,
       3,
       true,
       {0xC000000000000000, 0},
       0,
       FR_FI},
      {"2.5 with the inexact signalled", rqpi(XSRQPIX, 1, 0), OLD, TWO_5, OLD, 0, true, TWO,
       FPS_XX | FPS_FI, 0},
      {"SNaN to integral: quieted",
       rqpi(XSRQPI, 1, 1),
       OLD,
       SNAN,
       OLD,
       0,
       true,
       {0x7FFFC00000000000, 0x55},
       FPS_VXSNAN,
       0},
      {"1/3 to double-extended precision",
       rqpi(XSRQPXP, 0, 3),
       OLD,
       THIRD,
       OLD,
       0,
       true,
       {0x3FFD555555555555, 0x5556000000000000},
       FPS_FI,
       0},
  };
  // The plain round-to-integral form leaves FI and XX clear although 2.5 changed; only its
  // inexact-signalling sibling sets them.
  for (const Case& c : cases) run(c);
}

// An enabled exception still completes the instruction (the target is kept)
// and then raises the floating-point enabled program interrupt.
TEST_F(VsxQuad, EnabledExceptionInterrupts) {
  // This test does not go through run(), which asserts that no interrupt was taken. It starts from
  // the reset done in SetUp.
  set_vr(A, PINF);
  set_vr(B, NINF);
  set_vr(T, OLD);
  sim.set_fpscr(FPS_VE);
  // VE alone suppresses the write; the FE bits in the MSR are what let the enabled exception be
  // delivered as an interrupt.
  sim.set_msr(sim.msr() | SimMachine::MSR_FE0 | SimMachine::MSR_FE1);
  sim.exec(vrx(XSADDQP, T, A, B));
  EXPECT_TRUE(sim.interrupted());
  // 0x700 is the program interrupt vector. FEX is checked below because it summarizes an exception
  // bit that is set together with its enable.
  EXPECT_EQ(sim.pc(), 0x700u);
  EXPECT_EQ(vr(T), OLD);
  EXPECT_EQ(fpscr() & (FPS_VXISI | FPS_FEX | FPS_FX), FPS_VXISI | FPS_FEX | FPS_FX);
}

TEST_F(VsxQuad, VsxUnavailable) {
  set_vr(T, OLD);
  // Only the VSX facility is switched off, and the word must be refused at the 0xF40 vector before
  // it touches the target.
  sim.set_msr(sim.msr() & ~SimMachine::MSR_VSX);
  sim.exec(vrx(XSADDQP, T, A, B));
  EXPECT_TRUE(sim.interrupted());
  EXPECT_EQ(sim.pc(), 0xF40u);
  EXPECT_EQ(vr(T), OLD);
}

// In problem state a PCR that turns off the instructions newer than ISA 2.07
// refuses the quad- and half-precision forms and the ISA 3.0 additions.
TEST_F(VsxQuad, Isa207CompatibilityGate) {
  // Both registers are changed on the shared machine and restored after the loops, so the checks
  // here are EXPECTs: an early return would leave the gate closed for later tests.
  const uint64_t pcr = sim.T->lpar_PS->_PCR.value, hfscr = sim.T->_HFSCR.value;
  // Problem state with the floating-point, vector and VSX facilities all enabled. Together with
  // HFSCR set to all ones, this leaves the PCR as the only thing that differs between a refused
  // and an executed word.
  const uint64_t user = SimMachine::MSR_SF | SimMachine::MSR_ME | SimMachine::MSR_FP |
                        SimMachine::MSR_VEC | SimMachine::MSR_VSX | SimMachine::MSR_PR;
  sim.T->_HFSCR.value = ~0ull;
  for (uint32_t word : {vrx(XSADDQP, T, A, B), vrx(XSCMPUQP, 0, A, B), xx2(XSCVHPDP, 40, 35),
                        xx3(XSMAXCDP, 40, 3, 35), xx3(XSCMPEXPDP, 0, 3, 35)}) {
    // Each word runs twice. The pass with PCR 0 is the control: it must succeed, which shows that
    // the refusal in the first pass came from the PCR bit and not from the setup.
    for (uint64_t bits : {uint64_t(0x8), uint64_t(0)}) {
      SCOPED_TRACE(::testing::Message() << std::hex << "word 0x" << word << " PCR 0x" << bits);
      sim.reset(true);
      set_vr(T, OLD);
      set_vsr(40, OLD);
      sim.set_cr(0);
      sim.T->lpar_PS->_PCR.value = bits;
      sim.set_msr(user);
      // The semantic routine is called directly so that its return code and the attached exception
      // can be examined before anything is delivered.
      IOPDesc rec;
      INITIAL_IOP(&rec, sim.T);
      rec.instbody = word;
      rec.instinfo = Processor_Decode_Instruction(sim.P, word);
      rec.length = 4;
      EXPECT_EQ(rec.instinfo->semantic_routine(&rec), bits ? EXE_FAILURE : EXE_SUCCESS);
      EXPECT_EQ(rec.exception != nullptr, bits != 0);
      // Unchanged registers are required only of the refused pass; in the control pass these words
      // do write a target or a CR field.
      if (bits) {
        EXPECT_EQ(vr(T), OLD);
        EXPECT_EQ(vsr(40), OLD);
        EXPECT_EQ(sim.cr(), 0u);
      }
      // The record never goes through sim.exec, so an exception that the refusal attached is
      // discarded here before rec goes out of scope.
      Discard_Instruction_Bound_Exceptions(&rec, 0);
    }
  }
  sim.T->lpar_PS->_PCR.value = pcr;
  sim.T->_HFSCR.value = hfscr;
}

}  // namespace

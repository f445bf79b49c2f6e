// The decimal floating-point instructions: one semantic routine per
// instruction and record form, each the DFP frame around the library entry
// point named after its mnemonic.
#include "decimal/dfp_frame.h"
#include "decimal/dfp_lib.h"

namespace {

// Binds each decimal mnemonic here to its library call: a DFP_BODY defines the call, and DFP_PLAIN
// or DFP_WITH_DOT wraps that body in one or two semantic routines. Each routine hands DFP_Execute
// the instruction, a constant shape and the body; the shape gives the register kinds of a, b and
// the result, then the flags. Bodies get operands as word pointers, so a[0] is a single doubleword
// while a alone is a two-word quad. Immediate fields are decoded from the instruction word w
// inside the body. Shape and body must agree: where the shape says N, the body must not use that
// operand.
constexpr DFP_Reg_Kind N = DFP_REG_NONE;
constexpr DFP_Reg_Kind F = DFP_REG_FPR;
constexpr DFP_Reg_Kind P = DFP_REG_PAIR;

}  // namespace

// The library call of one instruction, with the frame's operands.
#define DFP_BODY(mn)                                                                        \
  static void body_##mn([[maybe_unused]] uint32_t w, [[maybe_unused]] const uint64_t* a,    \
                        [[maybe_unused]] const uint64_t* b, [[maybe_unused]] uint64_t* out, \
                        DFP_Context* c)

// An instruction without a record form.
#define DFP_PLAIN(mn, ra, rb, rt, fl)                      \
  extern "C" EXEStatus semantic_##mn(IOPDesc* iop) {       \
    static constexpr DFP_Shape shape = {ra, rb, rt, (fl)}; \
    return DFP_Execute(iop, shape, body_##mn);             \
  }

// An instruction and its record form; `dotfl` adds to the record form.
#define DFP_WITH_DOT(mn, ra, rb, rt, fl, dotfl)                                  \
  DFP_PLAIN(mn, ra, rb, rt, fl)                                                  \
  extern "C" EXEStatus semantic_##mn##_dot(IOPDesc* iop) {                       \
    static constexpr DFP_Shape shape = {ra, rb, rt, (fl) | DFP_F_CR1 | (dotfl)}; \
    return DFP_Execute(iop, shape, body_##mn);                                   \
  }

// ---------------------------------------------------------------------------
// Arithmetic.

DFP_BODY(dadd) { dadd(a[0], b[0], out, c); }
DFP_BODY(dsub) { dsub(a[0], b[0], out, c); }
DFP_BODY(dmul) { dmul(a[0], b[0], out, c); }
DFP_BODY(ddiv) { ddiv(a[0], b[0], out, c); }
// Quad operands go through as pointers because the value takes two words; passing a[0] would lose
// the low-order doubleword.
DFP_BODY(daddq) { daddq(a, b, out, c); }
DFP_BODY(dsubq) { dsubq(a, b, out, c); }
DFP_BODY(dmulq) { dmulq(a, b, out, c); }
DFP_BODY(ddivq) { ddivq(a, b, out, c); }

// Only the four decimal64 arithmetic instructions add DFP_F_CTX_RECORD to their record form, in
// line with DFP_Context::recordForm, which covers just these; the quad record forms below pass 0.
DFP_WITH_DOT(dadd, F, F, F, 0, DFP_F_CTX_RECORD)
DFP_WITH_DOT(dsub, F, F, F, 0, DFP_F_CTX_RECORD)
DFP_WITH_DOT(dmul, F, F, F, 0, DFP_F_CTX_RECORD)
DFP_WITH_DOT(ddiv, F, F, F, 0, DFP_F_CTX_RECORD)
DFP_WITH_DOT(daddq, P, P, P, 0, 0)
DFP_WITH_DOT(dsubq, P, P, P, 0, 0)
DFP_WITH_DOT(dmulq, P, P, P, 0, 0)
DFP_WITH_DOT(ddivq, P, P, P, 0, 0)

// ---------------------------------------------------------------------------
// Compares and tests: CR field BF := FPCC.

DFP_BODY(dcmpo) { dcmpo(a[0], b[0], c); }
DFP_BODY(dcmpu) { dcmpu(a[0], b[0], c); }
DFP_BODY(dcmpoq) { dcmpoq(a, b, c); }
DFP_BODY(dcmpuq) { dcmpuq(a, b, c); }
DFP_BODY(dtstdc) { dtstdc(a[0], OperandsOf<II_dtstdc>{w}.dcm(), c); }
DFP_BODY(dtstdcq) { dtstdcq(a, OperandsOf<II_dtstdcq>{w}.dcm(), c); }
// The group mask is read through an accessor that is also called dcm(), although it fills the
// library's dgm parameter.
DFP_BODY(dtstdg) { dtstdg(a[0], OperandsOf<II_dtstdg>{w}.dcm(), c); }
DFP_BODY(dtstdgq) { dtstdgq(a, OperandsOf<II_dtstdgq>{w}.dcm(), c); }
DFP_BODY(dtstex) { dtstex(a[0], b[0], c); }
DFP_BODY(dtstexq) { dtstexq(a, b, c); }
DFP_BODY(dtstsf) { dtstsf(a[0], b[0], c); }
// The reference is one doubleword even in the quad test, so a[0] goes with the whole of b, and the
// shape is F with P.
DFP_BODY(dtstsfq) { dtstsfq(a[0], b, c); }
// The immediate form shares dtstsf, with UIM in the place of FRA's doubleword. Since only six bits
// of the reference count, a register holding 69 tests like an immediate of 5.
DFP_BODY(dtstsfi) { dtstsf(OperandsOf<II_dtstsfi>{w}.uim(), b[0], c); }
DFP_BODY(dtstsfiq) { dtstsfq(OperandsOf<II_dtstsfiq>{w}.uim(), b, c); }

// The result kind is N for this whole group, so these bodies never use out.
DFP_PLAIN(dcmpo, F, F, N, DFP_F_CR_BF)
DFP_PLAIN(dcmpu, F, F, N, DFP_F_CR_BF)
DFP_PLAIN(dcmpoq, P, P, N, DFP_F_CR_BF)
DFP_PLAIN(dcmpuq, P, P, N, DFP_F_CR_BF)
DFP_PLAIN(dtstdc, F, N, N, DFP_F_CR_BF)
DFP_PLAIN(dtstdcq, P, N, N, DFP_F_CR_BF)
DFP_PLAIN(dtstdg, F, N, N, DFP_F_CR_BF)
DFP_PLAIN(dtstdgq, P, N, N, DFP_F_CR_BF)
DFP_PLAIN(dtstex, F, F, N, DFP_F_CR_BF)
DFP_PLAIN(dtstexq, P, P, N, DFP_F_CR_BF)
DFP_PLAIN(dtstsf, F, F, N, DFP_F_CR_BF)
DFP_PLAIN(dtstsfq, F, P, N, DFP_F_CR_BF)
DFP_PLAIN(dtstsfi, N, F, N, DFP_F_CR_BF | DFP_F_GATE_PCR207)
DFP_PLAIN(dtstsfiq, N, P, N, DFP_F_CR_BF | DFP_F_GATE_PCR207)

// ---------------------------------------------------------------------------
// Quantize and reround (RMC with R = 0).

DFP_BODY(dquai) {
  // TE is passed on as the raw unsigned field and gets its sign in the library: 31 means exponent
  // -1, 16 means -16 and 15 stays 15.
  dquai(OperandsOf<II_dquai>{w}.te(), b[0], OperandsOf<II_dquai>{w}.rmc(), out, c);
}
DFP_BODY(dquaiq) {
  dquaiq(OperandsOf<II_dquaiq>{w}.te(), b, OperandsOf<II_dquaiq>{w}.rmc(), out, c);
}
DFP_BODY(dqua) { dqua(a[0], b[0], OperandsOf<II_dqua>{w}.rmc(), out, c); }
DFP_BODY(dquaq) { dquaq(a, b, OperandsOf<II_dquaq>{w}.rmc(), out, c); }
// The reference significance is the low six bits of FRA, so a register holding 69 asks for 5
// digits.
DFP_BODY(drrnd) { drrnd(a[0] & 63, b[0], OperandsOf<II_drrnd>{w}.rmc(), out, c); }
// Only b and the result are quads here; the significance still comes from a single register, hence
// the shape F, P, P below.
DFP_BODY(drrndq) { drrndq(a[0] & 63, b, OperandsOf<II_drrndq>{w}.rmc(), out, c); }

DFP_WITH_DOT(dquai, N, F, F, 0, 0)
DFP_WITH_DOT(dquaiq, N, P, P, 0, 0)
DFP_WITH_DOT(dqua, F, F, F, 0, 0)
DFP_WITH_DOT(dquaq, P, P, P, 0, 0)
DFP_WITH_DOT(drrnd, F, F, F, 0, 0)
DFP_WITH_DOT(drrndq, F, P, P, 0, 0)

// ---------------------------------------------------------------------------
// Round to floating-point integer (R selects the column of RMC).

DFP_BODY(drintx) {
  drintx(b[0], OperandsOf<II_drintx>{w}.r(), OperandsOf<II_drintx>{w}.rmc(), out, c);
}
DFP_BODY(drintxq) {
  drintxq(b, OperandsOf<II_drintxq>{w}.r(), OperandsOf<II_drintxq>{w}.rmc(), out, c);
}
// Takes the same operands as drintx; the two differ in whether an inexact rounding is reported, so
// swapping the calls would change the status and not the rounded value.
DFP_BODY(drintn) {
  drintn(b[0], OperandsOf<II_drintn>{w}.r(), OperandsOf<II_drintn>{w}.rmc(), out, c);
}
DFP_BODY(drintnq) {
  drintnq(b, OperandsOf<II_drintnq>{w}.r(), OperandsOf<II_drintnq>{w}.rmc(), out, c);
}

DFP_WITH_DOT(drintx, N, F, F, 0, 0)
DFP_WITH_DOT(drintxq, N, P, P, 0, 0)
DFP_WITH_DOT(drintn, N, F, F, 0, 0)
DFP_WITH_DOT(drintnq, N, P, P, 0, 0)

// ---------------------------------------------------------------------------
// Format conversions.

DFP_BODY(dctdp) { dctdp(b[0], out, c); }
DFP_BODY(dctqpq) { dctqpq(b[0], out, c); }
DFP_BODY(drsp) { drsp(b[0], out, c); }
// The result kind must be P although the usual result is a decimal64: the library writes two
// words, the second zero, or a full decimal128 after an exponent adjustment.
DFP_BODY(drdpq) { drdpq(b, out, c); }

// The only conversion in this group with extra flags; they apply to the record form too, because
// DFP_WITH_DOT passes fl to both routines.
DFP_WITH_DOT(dctdp, N, F, F, DFP_F_UNDEFINED_FRFI | DFP_F_CLEAR_FRFI, 0)
DFP_WITH_DOT(dctqpq, N, F, P, 0, 0)
DFP_WITH_DOT(drsp, N, F, F, 0, 0)
DFP_WITH_DOT(drdpq, N, P, P, 0, 0)

// ---------------------------------------------------------------------------
// Conversions from and to 64-bit integers.

DFP_BODY(dcffix) { dcffix(b[0], out, c); }
// A 64-bit integer source needs one register, while the decimal128 result fills a pair; dctfixq
// has the opposite shape.
DFP_BODY(dcffixq) { dcffixq(b[0], out, c); }
DFP_BODY(dctfix) { dctfix(b[0], out, c); }
DFP_BODY(dctfixq) { dctfixq(b, out, c); }

// The gates differ by width: dcffix carries DFP_F_GATE_PCR205 and dcffixq DFP_F_GATE_V202, so the
// two lines can't be merged or copied from each other.
DFP_WITH_DOT(dcffix, N, F, F, DFP_F_GATE_PCR205, 0)
DFP_WITH_DOT(dcffixq, N, F, P, DFP_F_GATE_V202 | DFP_F_UNDEFINED_FRFI | DFP_F_FRFI_OPTION, 0)
DFP_WITH_DOT(dctfix, N, F, F, DFP_F_FPRF_OPTION, 0)
DFP_WITH_DOT(dctfixq, N, P, F, DFP_F_FPRF_OPTION, 0)

// ---------------------------------------------------------------------------
// BCD conversions (the decode leaves the FPSCR alone).

DFP_BODY(ddedpd) { ddedpd(Operands<IPR_frt_6_5_sp_11_2_frb_16_5>{w}.sp(), b[0], out, c); }
// SP is a two-bit field, so the value handed on is always 0..3, as the library requires.
DFP_BODY(ddedpdq) { ddedpdq(Operands<IPR_frt_6_5_sp_11_2_frb_16_5>{w}.sp(), b, out, c); }
// S is a one-bit field, which keeps the argument to 0 or 1.
DFP_BODY(denbcd) { denbcd(Operands<IPR_frt_6_5_s_11_1_frb_16_5>{w}.s(), b[0], out, c); }
DFP_BODY(denbcdq) { denbcdq(Operands<IPR_frt_6_5_s_11_1_frb_16_5>{w}.s(), b, out, c); }

// Only the decodes carry DFP_F_NO_FPSCR. The encodes leave it out, as invalid input digits have to
// be reported in the status.
DFP_WITH_DOT(ddedpd, N, F, F, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(ddedpdq, N, P, P, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(denbcd, N, F, F, 0, 0)
DFP_WITH_DOT(denbcdq, N, P, P, 0, 0)

// ---------------------------------------------------------------------------
// Biased exponent extraction and insertion (the FPSCR stays).

DFP_BODY(dxex) { dxex(b[0], out, c); }
DFP_BODY(dxexq) { dxexq(b, out, c); }
// The exponent is FRA's whole doubleword, passed unmasked: it is a signed value, and cutting it to
// the width of an exponent field would turn negative or oversized values into valid ones.
DFP_BODY(diex) { diex(a[0], b[0], out, c); }
DFP_BODY(diexq) { diexq(a[0], b, out, c); }

DFP_WITH_DOT(dxex, N, F, F, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(dxexq, N, P, F, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(diex, F, F, F, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(diexq, F, P, P, DFP_F_NO_FPSCR, 0)

// ---------------------------------------------------------------------------
// Coefficient shifts: the source is FRA (FRAp); the FPSCR stays.

DFP_BODY(dscli) { dscli(OperandsOf<II_dscli>{w}.sh(), a[0], out, c); }
// The shift count comes first and the source second. The library calls that source b, but here it
// arrives in a, so the shapes below have N for the second operand.
DFP_BODY(dscliq) { dscliq(OperandsOf<II_dscliq>{w}.sh(), a, out, c); }
DFP_BODY(dscri) { dscri(OperandsOf<II_dscri>{w}.sh(), a[0], out, c); }
DFP_BODY(dscriq) { dscriq(OperandsOf<II_dscriq>{w}.sh(), a, out, c); }

DFP_WITH_DOT(dscli, F, N, F, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(dscliq, P, N, P, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(dscri, F, N, F, DFP_F_NO_FPSCR, 0)
DFP_WITH_DOT(dscriq, P, N, P, DFP_F_NO_FPSCR, 0)

/* Decimal floating-point arithmetic, compares and tests on decimal64 and
 * decimal128 values: exact and rounded results under several rounding modes,
 * overflow, underflow, zero divide and invalid operations with their enables
 * off and on, NaN propagation, record forms, and the FPSCR and CR each case
 * leaves. */
#include "dfp_guest.h"

static volatile _Decimal64 lit[] = {
    1.5DD,
    2.25DD,
    1.DD,
    3.DD,
    9.999999999999999E384DD,
    1E-398DD,
    1E-383DD,
    5.DD,
    -5.DD,
    0.DD,
    1234567890123456.DD,
    7.000DD,
    0.5DD,
    2.5DD,
    -2.5DD,
    123.456DD,
    1E10DD,
};
enum {
  ONE5,
  TWO25,
  ONE,
  THREE,
  MAX,
  TINY,
  MINNORM,
  FIVE,
  MFIVE,
  ZERO,
  BIG16,
  SEVEN000,
  HALF,
  TWO5,
  MTWO5,
  V123456,
  E10
};

#define POS_INF 0x7800000000000000ul
#define NEG_INF 0xF800000000000000ul
#define QNAN 0x7C00000000000000ul
#define QNAN_PAYLOAD 0x7C00000000000123ul
#define SNAN 0x7E00000000000000ul
#define NEG_ZERO 0x8000000000000000ul

static u64 v(int i) {
  union {
    _Decimal64 d;
    u64 u;
  } x = {lit[i]};
  return x.u;
}

/* FPSCR enables and decimal rounding modes. */
#define VE 0x80ul
#define OE 0x40ul
#define UE 0x20ul
#define ZE 0x10ul
#define XE 0x08ul
#define DRN(m) ((u64)(m) << 32)

static void arithmetic(void) {
  g_fpscr_base = 0;
  CASE("dadd exact", D_BIN("dadd", v(ONE5), v(TWO25)));
  CASE("dadd inexact", D_BIN("dadd", v(BIG16), v(HALF)));
  CASE("dadd cancel", D_BIN("dadd", v(FIVE), v(MFIVE)));
  CASE("dsub", D_BIN("dsub", v(ONE5), v(TWO25)));
  CASE("dmul", D_BIN("dmul", v(V123456), v(SEVEN000)));
  CASE("ddiv third", D_BIN("ddiv", v(ONE), v(THREE)));
  CASE("ddiv 7/2.25", D_BIN("ddiv", v(SEVEN000), v(TWO25)));
  CASE("overflow", D_BIN("dmul", v(MAX), v(E10)));
  CASE("underflow", D_BIN("ddiv", v(MINNORM), v(THREE)));
  CASE("subnormal exact", D_BIN("dadd", v(TINY), v(TINY)));
  CASE("zero divide", D_BIN("ddiv", v(ONE), v(ZERO)));
  CASE("inf - inf", D_BIN("dsub", POS_INF, POS_INF));
  CASE("0 / 0", D_BIN("ddiv", v(ZERO), v(ZERO)));
  CASE("inf * 0", D_BIN("dmul", NEG_INF, v(ZERO)));
  CASE("qnan + 1", D_BIN("dadd", QNAN_PAYLOAD, v(ONE)));
  CASE("snan + 1", D_BIN("dadd", v(ONE), SNAN));
  CASE("1 - nan", D_BIN("dsub", v(ONE), QNAN_PAYLOAD | NEG_ZERO));
  CASE("-0 + 0", D_BIN("dadd", NEG_ZERO, v(ZERO)));
  CASE("dadd. exact", D_BIN("dadd.", v(ONE5), v(TWO25)));
  CASE("dmul. overflow", D_BIN("dmul.", v(MAX), v(MAX)));

  u64 two = D_BIN("dadd", v(ONE), v(ONE));
  /* Rounding modes on 2/3 and -1/3 and on the tie 1234567890123456 + 0.5. */
  for (int m = 0; m < 8; m++) {
    g_fpscr_base = DRN(m);
    put_str("drn ");
    put_dec(m);
    put_char('\n');
    CASE("  ddiv 2/3", D_BIN("ddiv", two, v(THREE)));
    CASE("  ddiv -1/3", D_BIN("ddiv", v(ONE) | NEG_ZERO, v(THREE)));
    CASE("  tie", D_BIN("dadd", v(BIG16), v(HALF)));
    CASE("  overflow", D_BIN("dmul", v(MAX), v(E10) | NEG_ZERO));
  }

  /* An enabled inexact exception still delivers the result. (Results that
   * enabled exceptions suppress, sticky bits already set, and where drdpq
   * puts its result are checked by the unit tests: qemu-user writes the
   * result and FPRF anyway, sets FX again for an exception bit already
   * set, and puts the drdpq result in the odd register of the pair.) */
  g_fpscr_base = VE | OE | UE | ZE | XE;
  CASE("enabled inexact", D_BIN("ddiv", v(ONE), v(THREE)));
}

static void quad(void) {
  g_fpscr_base = 0;
  D128 one, third, big;
  one = Q_UN("dctqpq", d_of(v(ONE)));
  big = Q_UN("dctqpq", d_of(v(BIG16)));
  showq("dctqpq 1", one);
  showq("dctqpq big", big);
  third = Q_BIN("ddivq", one, Q_UN("dctqpq", d_of(v(THREE))));
  CASEQ("ddivq third", Q_BIN("ddivq", one, Q_UN("dctqpq", d_of(v(THREE)))));
  CASEQ("dmulq", Q_BIN("dmulq", big, big));
  CASEQ("daddq", Q_BIN("daddq", third, one));
  CASEQ("dsubq.", Q_BIN("dsubq.", one, third));
  CASEQ("ddivq zero", Q_BIN("ddivq", one, Q_UN("dctqpq", d_of(v(ZERO)))));
  CASE0("dcmpuq", Q_CMP("dcmpuq", third, one));
  CASE0("dcmpoq", Q_CMP("dcmpoq", one, third));
  CASE0("dtstexq", Q_CMP("dtstexq", one, third));
  CASE0("dtstdcq", Q_TST_IMM("dtstdcq", third, 0x10));
  CASE0("dtstdgq", Q_TST_IMM("dtstdgq", one, 0x08));
}

static void compares(void) {
  g_fpscr_base = 0;
  u64 two = D_BIN("dadd", v(ONE), v(ONE));
  CASE0("dcmpu lt", D_CMP("dcmpu", v(ONE), v(THREE)));
  CASE0("dcmpu eq cohort", D_CMP("dcmpu", v(SEVEN000), D_BIN("dadd", v(FIVE), two)));
  CASE0("dcmpu gt", D_CMP("dcmpu", v(THREE), v(MFIVE)));
  CASE0("dcmpu zeros", D_CMP("dcmpu", NEG_ZERO, v(ZERO)));
  CASE0("dcmpu qnan", D_CMP("dcmpu", QNAN, v(ONE)));
  CASE0("dcmpu snan", D_CMP("dcmpu", v(ONE), SNAN));
  CASE0("dcmpo qnan", D_CMP("dcmpo", QNAN, v(ONE)));
  CASE0("dcmpo snan", D_CMP("dcmpo", SNAN, v(ONE)));
  CASE0("dcmpo inf", D_CMP("dcmpo", NEG_INF, v(MFIVE)));
  g_fpscr_base = VE;
  CASE0("dcmpo qnan VE", D_CMP("dcmpo", QNAN, v(ONE)));
  g_fpscr_base = 0;
  /* Test data class: zero 0x20, subnormal 0x10, normal 0x08, infinity 0x04, QNaN 0x02, SNaN 0x01.
   */
  CASE0("dtstdc normal", D_TST_IMM("dtstdc", v(ONE5), 0x08));
  CASE0("dtstdc -normal", D_TST_IMM("dtstdc", v(MFIVE), 0x08));
  CASE0("dtstdc miss", D_TST_IMM("dtstdc", v(ONE5), 0x30));
  CASE0("dtstdc -miss", D_TST_IMM("dtstdc", v(MFIVE), 0x30));
  CASE0("dtstdc subnormal", D_TST_IMM("dtstdc", v(TINY), 0x10));
  CASE0("dtstdc snan", D_TST_IMM("dtstdc", SNAN, 0x01));
  CASE0("dtstdc -zero", D_TST_IMM("dtstdc", NEG_ZERO, 0x20));
  /* Test data group. */
  CASE0("dtstdg zero", D_TST_IMM("dtstdg", v(ZERO), 0x20));
  CASE0("dtstdg extreme", D_TST_IMM("dtstdg", v(MAX), 0x08));
  CASE0("dtstdg safe", D_TST_IMM("dtstdg", v(ONE5), 0x08));
  CASE0("dtstdg nan", D_TST_IMM("dtstdg", QNAN, 0x01));
  /* Test exponent and significance. */
  CASE0("dtstex eq", D_CMP("dtstex", v(ONE), v(FIVE)));
  CASE0("dtstex lt", D_CMP("dtstex", v(SEVEN000), v(FIVE)));
  CASE0("dtstex gt", D_CMP("dtstex", v(E10), v(FIVE)));
  CASE0("dtstex nan", D_CMP("dtstex", QNAN, v(FIVE)));
  CASE0("dtstex nans", D_CMP("dtstex", QNAN, SNAN));
  CASE0("dtstsf eq", D_CMP("dtstsf", 6ul, v(V123456)));
  CASE0("dtstsf lt", D_CMP("dtstsf", 3ul, v(V123456)));
  CASE0("dtstsf gt", D_CMP("dtstsf", 9ul, v(V123456)));
  CASE0("dtstsf zero ref", D_CMP("dtstsf", 0ul, v(V123456)));
  CASE0("dtstsf all ones", D_CMP("dtstsf", ~0ul, v(V123456)));
  CASE0("dtstsfi 63", D_TSTSFI("dtstsfi", 63, v(V123456)));
  CASE0("dtstsfi 6", D_TSTSFI("dtstsfi", 6, v(V123456)));
  CASE0("dtstsfi zero", D_TSTSFI("dtstsfi", 1, v(ZERO)));
  CASE0("dtstsfi nan", D_TSTSFI("dtstsfi", 1, QNAN));
}

int main(void) {
  arithmetic();
  quad();
  compares();
  set_fpscr(0);
  return 0;
}

/* Decimal floating-point quantize, reround, round to integer, format and
 * integer conversions, BCD conversions, exponent extraction and insertion
 * and coefficient shifts, decimal64 and decimal128, with the FPSCR and CR
 * each case leaves. (Invalid BCD digits and signs, and the saturated
 * quad-to-integer conversion, are checked by the unit tests: qemu-user
 * encodes invalid digits as if they were valid and sets FPRF differently.) */
#include "dfp_guest.h"

/* Feeds literals and hand-built bit patterns to decimal instructions and hands each result to the
   CASE macros. Operands travel as raw encodings through v() and v32(), so a value's exponent and
   trailing zeros reach the instruction unchanged. Each group starts by setting g_fpscr_base to 0,
   which selects round to nearest, ties to even, with exceptions disabled; one case in quantize()
   changes the mode. The quad group widens decimal64 values with dctqpq before using them. */
static volatile _Decimal64 lit[] = {
    1.5DD,
    2.5DD,
    -2.5DD,
    123.456DD,
    1234567890123456.DD,
    0.DD,
    1E10DD,
    9.999999999999999E384DD,
    1.DD,
    1E-3DD,
    12345.DD,
    0.001DD,
    -7.DD,
    1E300DD,
    9.876543210E20DD,
};
/* Indexes into lit, so the two lists must keep the same order and length. */
enum {
  ONE5,
  TWO5,
  MTWO5,
  V123456,
  BIG16,
  ZERO,
  E10,
  MAX,
  ONE,
  MILLI,
  V12345,
  MILLI_Q,
  MSEVEN,
  E300,
  HUGE20
};
/* Used by bare index in conversions(): 0 is an ordinary value, 1 the largest decimal32, 2 negative
   zero, 3 the smallest subnormal. */
static volatile _Decimal32 lit32[] = {1.5DF, 9.999999E96DF, -0.DF, 1E-101DF};

#define POS_INF 0x7800000000000000ul
#define QNAN 0x7C00000000000000ul
#define SNAN 0x7E00000000000000ul
/* Doubles as the sign mask: OR-ing it into a positive pattern negates the value, as in POS_INF |
   NEG_ZERO. */
#define NEG_ZERO 0x8000000000000000ul

static u64 v(int i) {
  union {
    _Decimal64 d;
    u64 u;
  } x = {lit[i]};
  return x.u;
}
/* Leaves the 32-bit pattern in the low word of the doubleword, where dctdp reads its decimal32
   operand. */
static u64 v32(int i) {
  union {
    _Decimal32 d;
    unsigned int u;
  } x = {lit32[i]};
  return x.u;
}

static void quantize(void) {
  g_fpscr_base = 0;
  /* dqua: to the exponent of FRA, with each RMC. */
  for (int rmc = 0; rmc < 4; rmc++) {
    put_str("rmc ");
    put_dec(rmc);
    put_char('\n');
    /* RMC is an immediate field of the instruction, so the loop variable cannot supply it and each
       mode needs its own constant. RMC 0 is nearest with ties to even, 1 toward zero, 2 nearest
       with ties away from zero, 3 whatever DRN says. So 2.5 becomes 2, 2, 3 and, with DRN 0, 2;
       drrnd to four digits turns 123.456 into 123.5, except 123.4 under RMC 1. */
    switch (rmc) {
      case 0:
        CASE("  dqua", D_BIN_RMC("dqua", v(ONE), v(TWO5), 0));
        CASE("  dqua neg", D_BIN_RMC("dqua", v(ONE), v(MTWO5), 0));
        CASE("  dquai 0", D_TE_RMC("dquai", 0, v(V123456), 0));
        CASE("  drrnd 4", D_BIN_RMC("drrnd", 4ul, v(V123456), 0));
        break;
      case 1:
        CASE("  dqua", D_BIN_RMC("dqua", v(ONE), v(TWO5), 1));
        CASE("  dqua neg", D_BIN_RMC("dqua", v(ONE), v(MTWO5), 1));
        CASE("  dquai 0", D_TE_RMC("dquai", 0, v(V123456), 1));
        CASE("  drrnd 4", D_BIN_RMC("drrnd", 4ul, v(V123456), 1));
        break;
      case 2:
        CASE("  dqua", D_BIN_RMC("dqua", v(ONE), v(TWO5), 2));
        CASE("  dqua neg", D_BIN_RMC("dqua", v(ONE), v(MTWO5), 2));
        CASE("  dquai 0", D_TE_RMC("dquai", 0, v(V123456), 2));
        CASE("  drrnd 4", D_BIN_RMC("drrnd", 4ul, v(V123456), 2));
        break;
      default:
        CASE("  dqua", D_BIN_RMC("dqua", v(ONE), v(TWO5), 3));
        CASE("  dqua neg", D_BIN_RMC("dqua", v(ONE), v(MTWO5), 3));
        CASE("  dquai 0", D_TE_RMC("dquai", 0, v(V123456), 3));
        CASE("  drrnd 4", D_BIN_RMC("drrnd", 4ul, v(V123456), 3));
        break;
    }
  }
  CASE("dquai -1", D_TE_RMC("dquai", -1, v(V123456), 0));
  CASE("dquai 15", D_TE_RMC("dquai", 15, v(V123456), 0));
  /* Quantizing can also add zeros: 1.5 at exponent -3 becomes 1.500. */
  CASE("dquai -3 widen", D_TE_RMC("dquai", -3, v(ONE5), 0));
  /* At exponent -3 this value needs 19 digits, but decimal64 holds 16, so the operation is
     invalid. */
  CASE("dqua too many digits", D_BIN_RMC("dqua", v(MILLI), v(BIG16), 0));
  CASE("dqua inf", D_BIN_RMC("dqua", POS_INF, v(ONE), 0));
  CASE("dqua infs", D_BIN_RMC("dqua", POS_INF, POS_INF | NEG_ZERO, 0));
  CASE("dqua snan", D_BIN_RMC("dqua", v(ONE), SNAN, 0));
  CASE("dqua.", D_BIN_RMC("dqua.", v(MILLI_Q), v(V123456), 0));
  CASE("drrnd 0", D_BIN_RMC("drrnd", 0ul, v(V123456), 0));
  /* Only the low six bits of the reference count, so 64 acts as 0 and, like 0, leaves the value
     unrounded. */
  CASE("drrnd 64", D_BIN_RMC("drrnd", 64ul, v(V123456), 0));
  CASE("drrnd 9", D_BIN_RMC("drrnd", 9ul, v(V123456), 0));
  CASE("drrnd zero", D_BIN_RMC("drrnd", 2ul, v(ZERO), 0));
  CASE("drrnd inf", D_BIN_RMC("drrnd", 2ul, POS_INF, 0));
  /* One digit would need an exponent above 369, the largest that decimal64 can encode. */
  CASE("drrnd 1 of max", D_BIN_RMC("drrnd", 1ul, v(MAX), 0));

  /* Round to FP integer: R = 0 and R = 1 columns. */
  CASE("drintx 0,0", D_RINT("drintx", 0, v(TWO5), 0));
  /* With R = 1 the RMC values mean toward +infinity, toward -infinity, away from zero, and nearest
     with ties toward zero. Hence -2.5 gives -2 then -3, 123.456 gives 124, and 2.5 gives 2. */
  CASE("drintx 0,1", D_RINT("drintx", 0, v(TWO5), 1));
  CASE("drintx 0,2", D_RINT("drintx", 0, v(MTWO5), 2));
  CASE("drintx 1,0", D_RINT("drintx", 1, v(MTWO5), 0));
  CASE("drintx 1,1", D_RINT("drintx", 1, v(MTWO5), 1));
  CASE("drintx 1,2", D_RINT("drintx", 1, v(V123456), 2));
  CASE("drintx 1,3", D_RINT("drintx", 1, v(TWO5), 3));
  CASE("drintn 0,0", D_RINT("drintn", 0, v(V123456), 0));
  CASE("drintx big", D_RINT("drintx", 0, v(E300), 0));
  CASE("drintx snan", D_RINT("drintx", 0, SNAN, 0));
  CASE("drintn. inf", D_RINT("drintn.", 0, POS_INF, 0));
  g_fpscr_base = 4ul << 32; /* DRN: round to nearest, ties away */
  CASE("drintx 0,3 drn", D_RINT("drintx", 0, v(TWO5), 3));
  g_fpscr_base = 0;
}

static void conversions(void) {
  g_fpscr_base = 0;
  CASE("dctdp", D_UN("dctdp", v32(0)));
  CASE("dctdp max", D_UN("dctdp", v32(1)));
  CASE("dctdp -0", D_UN("dctdp", v32(2)));
  CASE("dctdp tiny", D_UN("dctdp", v32(3)));
  CASE("dctdp snan", D_UN("dctdp", 0x7E000000ul));
  CASE("drsp", D_UN("drsp", v(V123456)));
  /* Sixteen digits are cut to the seven of decimal32: 1.234568E15. */
  CASE("drsp round", D_UN("drsp", v(BIG16)));
  CASE("drsp overflow", D_UN("drsp", v(E300)));
  CASE("drsp. snan", D_UN("drsp.", SNAN));
  CASE("dcffix", D_UN("dcffix", (u64)-1234567890123ll));
  /* The largest 64-bit integer has 19 digits, so it is rounded to 16 and the result is inexact. */
  CASE("dcffix big", D_UN("dcffix", 0x7FFFFFFFFFFFFFFFul));
  CASE("dcffix. 0", D_UN("dcffix.", 0ul));
  CASE("dctfix", D_UN("dctfix", v(V123456)));
  CASE("dctfix neg", D_UN("dctfix", v(MTWO5)));
  /* Beyond the 64-bit integer range the result saturates, to the largest integer here and to the
     smallest for the negated value. */
  CASE("dctfix huge", D_UN("dctfix", v(HUGE20)));
  CASE("dctfix -huge", D_UN("dctfix", v(HUGE20) | NEG_ZERO));
  CASE("dctfix nan", D_UN("dctfix", QNAN));
  CASE("dctfix. inf", D_UN("dctfix.", POS_INF));
  CASE("dxex", D_UN("dxex", v(V123456)));
  CASE("dxex inf", D_UN("dxex", POS_INF));
  CASE("dxex qnan", D_UN("dxex", QNAN));
  CASE("dxex. snan", D_UN("dxex.", SNAN));
  /* The exponent is given biased by 398, so 398 yields 12345 itself. The values -1, -2 and -3 ask
     for infinity, QNaN and SNaN, and 9999, above the largest biased exponent of 767, gives a QNaN. */
  CASE("diex", D_BIN("diex", 398ul, v(V12345)));
  CASE("diex -1", D_BIN("diex", (u64)-1ll, v(V12345)));
  CASE("diex -2", D_BIN("diex", (u64)-2ll, v(V12345)));
  CASE("diex -3", D_BIN("diex", (u64)-3ll, v(V12345)));
  CASE("diex big", D_BIN("diex", 9999ul, v(V12345)));
  CASE("diex. inf", D_BIN("diex.", 0ul, POS_INF));
  CASE("dscli", D_A_IMM("dscli", v(V123456), 3));
  /* Shifts move the coefficient and keep the exponent. Six digits moved left by 12 need 18 places,
     so the leading 1 and 2 fall off. */
  CASE("dscli out", D_A_IMM("dscli", v(V123456), 12));
  CASE("dscri", D_A_IMM("dscri", v(V123456), 2));
  CASE("dscri. all", D_A_IMM("dscri.", v(V123456), 20));
  CASE("dscli nan", D_A_IMM("dscli", QNAN | 0x45ul, 1));
  CASE("ddedpd 0", D_IMM_B("ddedpd", 0, v(V123456)));
  /* Selector 2 appends a sign nibble, C for plus and D for minus, so -7 ends in 7D; selector 3
     writes plus as F. */
  CASE("ddedpd 2", D_IMM_B("ddedpd", 2, v(MSEVEN)));
  CASE("ddedpd 3", D_IMM_B("ddedpd", 3, v(V123456)));
  CASE("ddedpd. inf", D_IMM_B("ddedpd.", 2, POS_INF));
  CASE("denbcd 0", D_IMM_B("denbcd", 0, 0x0000000000123456ul));
  /* With the signed form the last nibble is the sign: D makes this -123456, and the F in the next
     case makes +42. */
  CASE("denbcd 1", D_IMM_B("denbcd", 1, 0x000000000123456Dul));
  CASE("denbcd 1 plus", D_IMM_B("denbcd", 1, 0x000000000000042Ful));
}

static void quad(void) {
  g_fpscr_base = 0;
  D128 x = Q_UN("dctqpq", d_of(v(V123456)));
  D128 big = Q_UN("dctqpq", d_of(v(BIG16)));
  CASEQ("dquaiq", ({
          D128 r_;
          __asm__ volatile("dquaiq %2,%0,%1,%3" : "=d"(r_) : "d"(x), "i"(-1), "i"(0));
          r_;
        }));
  CASEQ("dquaq", ({
          D128 r_, one = Q_UN("dctqpq", d_of(v(ONE)));
          __asm__ volatile("dquaq %0,%1,%2,%3" : "=d"(r_) : "d"(one), "d"(x), "i"(1));
          r_;
        }));
  CASEQ("drrndq", ({
          D128 r_;
          __asm__ volatile("drrndq %0,%1,%2,%3" : "=d"(r_) : "d"(d_of(2)), "d"(x), "i"(0));
          r_;
        }));
  CASEQ("drintxq", ({
          D128 r_;
          __asm__ volatile("drintxq 0,%0,%1,0" : "=d"(r_) : "d"(x));
          r_;
        }));
  CASEQ("drintnq", ({
          D128 r_;
          __asm__ volatile("drintnq 1,%0,%1,0" : "=d"(r_) : "d"(x));
          r_;
        }));
  CASEQ("dcffixq", Q_UN("dcffixq", d_of((u64)-987654321ll)));
  CASE("dctfixq", ({
         double r_;
         __asm__ volatile("dctfixq %0,%1" : "=d"(r_) : "d"(big));
         u_of(r_);
       }));
  /* The decimal128 bias is 6176, so exponent -3 reads back as 6173. */
  CASE("dxexq", ({
         double r_;
         __asm__ volatile("dxexq %0,%1" : "=d"(r_) : "d"(x));
         u_of(r_);
       }));
  CASEQ("diexq", ({
          D128 r_;
          __asm__ volatile("diexq %0,%1,%2" : "=d"(r_) : "d"(d_of(6100)), "d"(x));
          r_;
        }));
  /* Sixteen digits moved left by 20 need 36 places; decimal128 has 34, so the top two are lost. */
  CASEQ("dscliq", ({
          D128 r_;
          __asm__ volatile("dscliq %0,%1,20" : "=d"(r_) : "d"(big));
          r_;
        }));
  /* The record form also writes CR1, hence the clobber. */
  CASEQ("dscriq.", ({
          D128 r_;
          __asm__ volatile("dscriq. %0,%1,7" : "=d"(r_) : "d"(big) : "cr1");
          r_;
        }));
  /* The square has exactly 31 digits, the most that fit beside a sign nibble in 128 bits. */
  CASEQ("ddedpdq", ({
          D128 r_;
          __asm__ volatile("ddedpdq 2,%0,%1" : "=d"(r_) : "d"(Q_BIN("dmulq", big, big)));
          r_;
        }));
  CASEQ("denbcdq", ({
          D128 r_;
          __asm__ volatile("denbcdq 1,%0,%1"
                           : "=d"(r_)
                           : "d"(q_of(0x0000000000000123ul, 0x456789012345678Dul)));
          r_;
        }));
  /* The reference equals the 16 digits of big, while 17 in the next case exceeds them; both
     answers land in CR field 3. */
  CASE0("dtstsfq", ({ __asm__ volatile("dtstsfq 3,%0,%1" : : "d"(d_of(16)), "d"(big) : "cr3"); }));
  CASE0("dtstsfiq", ({ __asm__ volatile("dtstsfiq 3,17,%0" : : "d"(big) : "cr3"); }));
}

int main(void) {
  quantize();
  conversions();
  quad();
  set_fpscr(0);
  return 0;
}

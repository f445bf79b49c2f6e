/* Single-precision arithmetic on the classic floating-point registers: fadds,
 * fsubs, fmuls, fdivs and the four fused forms, with their record forms, under
 * the four rounding modes. Each case prints the result and the FPSCR (and CR1
 * for record forms) as bit patterns. Results that are single-precision
 * denormals are left out (their FPRF class is that of the single value).
 * guest-flags: -mno-vsx -mno-altivec */
#include "fpc_guest.h"

/* FR is left out: its value is not compared here. */
static u64 get_fpscr(void) { return raw_fpscr() & 0xFFFBFFFFul; }
static unsigned get_cr(void) {
  unsigned long cr;
  __asm__ volatile("mfcr %0" : "=r"(cr));
  return (unsigned)cr;
}
static void show(const char* name, double r) {
  put_str(name);
  put_str(" r=");
  put_hex(u_of(r));
  put_str(" fpscr=");
  put_hex(get_fpscr());
  put_char('\n');
}
static void show_cr(const char* name, double r) {
  unsigned cr = get_cr();
  show(name, r);
  put_kv_hex("  cr1", (cr >> 24) & 0xF);
}

#define OP2(insn, a, b)                                                         \
  do {                                                                          \
    double r_;                                                                  \
    set_fpscr(mode);                                                            \
    __asm__ volatile(insn " %0,%1,%2" : "=d"(r_) : "d"(d_of(a)), "d"(d_of(b))); \
    show(insn, r_);                                                             \
  } while (0)
#define OP3(insn, a, c, b)                                                                       \
  do {                                                                                           \
    double r_;                                                                                   \
    set_fpscr(mode);                                                                             \
    __asm__ volatile(insn " %0,%1,%2,%3" : "=d"(r_) : "d"(d_of(a)), "d"(d_of(c)), "d"(d_of(b))); \
    show(insn, r_);                                                                              \
  } while (0)

static const u64 ONE = 0x3FF0000000000000ul, TWO = 0x4000000000000000ul,
                 THREE = 0x4008000000000000ul, TENTH_SP = 0x3FB99999A0000000ul,
                 MAXSP = 0x47EFFFFFE0000000ul, INF = 0x7FF0000000000000ul,
                 NINF = 0xFFF0000000000000ul, QNAN = 0x7FF8000000000000ul,
                 SNAN_SP = 0x7FF4000000000000ul, ZERO = 0, NZERO = 0x8000000000000000ul,
                 ONE_P = 0x3FF0000020000000ul; /* 1 + 2^-23 */

static void arithmetic(u64 mode) {
  put_kv_hex("mode", mode);
  OP2("fadds", ONE, TENTH_SP);
  OP2("fadds", THREE, 0xC008000000000000ul); /* exact zero sum */
  OP2("fadds", MAXSP, MAXSP);                /* overflow */
  OP2("fadds", INF, NINF);                   /* VXISI */
  OP2("fadds", QNAN, ONE);
  OP2("fadds", ONE, SNAN_SP);
  OP2("fsubs", ONE, TENTH_SP);
  OP2("fsubs", TWO, TWO);
  OP2("fsubs", INF, INF);
  OP2("fmuls", TENTH_SP, TENTH_SP);
  OP2("fmuls", INF, ZERO); /* VXIMZ */
  OP2("fmuls", NZERO, THREE);
  OP2("fdivs", ONE, THREE);
  OP2("fdivs", TWO, ZERO);  /* ZX */
  OP2("fdivs", ZERO, ZERO); /* VXZDZ */
  OP2("fdivs", INF, NINF);  /* VXIDI */
  OP2("fdivs", NZERO, INF);
  OP3("fmadds", ONE_P, ONE_P, ZERO);
  OP3("fmadds", THREE, TENTH_SP, 0xBFD3333340000000ul);
  OP3("fmadds", INF, ZERO, QNAN); /* VXIMZ beside a quiet NaN addend */
  OP3("fmadds", INF, ONE, NINF);  /* VXISI */
  OP3("fmsubs", ONE_P, ONE_P, ONE);
  OP3("fmsubs", TWO, THREE, 0x4018000000000000ul);  /* exact zero: 6 - 6 */
  OP3("fnmadds", TWO, THREE, 0xC018000000000000ul); /* -(6 + -6): zero, sign by mode */
  OP3("fnmadds", QNAN, ONE, ONE);
  OP3("fnmsubs", ONE, ONE, QNAN);
  /* The negative forms negate the rounded result: under a directed mode an
   * inexact one rounds the magnitude. Those cases run in the symmetric
   * modes here. */
  if (mode < 2) {
    OP3("fnmadds", ONE_P, ONE_P, ZERO);
    OP3("fnmsubs", ONE_P, ONE_P, TENTH_SP);
    OP3("fnmsubs", MAXSP, TWO, ZERO); /* overflow, negated */
  }
}

int main(void) {
  u64 mode;
  for (mode = 0; mode < 4; mode++) arithmetic(mode);

  /* Record forms copy FPSCR[0:3] into CR1. */
  {
    double r;
    u64 mode = 0;
    set_fpscr(mode);
    __asm__ volatile("fadds. %0,%1,%2" : "=d"(r) : "d"(d_of(ONE)), "d"(d_of(TENTH_SP)) : "cr1");
    show_cr("fadds.", r);
    set_fpscr(mode);
    __asm__ volatile("fdivs. %0,%1,%2" : "=d"(r) : "d"(d_of(ONE)), "d"(d_of(ZERO)) : "cr1");
    show_cr("fdivs.", r);
    set_fpscr(mode);
    __asm__ volatile("fmuls. %0,%1,%2" : "=d"(r) : "d"(d_of(INF)), "d"(d_of(ZERO)) : "cr1");
    show_cr("fmuls.", r);
    set_fpscr(mode);
    __asm__ volatile("fsubs. %0,%1,%2" : "=d"(r) : "d"(d_of(TWO)), "d"(d_of(TWO)) : "cr1");
    show_cr("fsubs.", r);
    set_fpscr(mode);
    __asm__ volatile("fmadds. %0,%1,%2,%3"
                     : "=d"(r)
                     : "d"(d_of(MAXSP)), "d"(d_of(TWO)), "d"(d_of(ZERO))
                     : "cr1");
    show_cr("fmadds.", r);
    set_fpscr(mode);
    __asm__ volatile("fnmsubs. %0,%1,%2,%3"
                     : "=d"(r)
                     : "d"(d_of(ONE)), "d"(d_of(TENTH_SP)), "d"(d_of(ONE))
                     : "cr1");
    show_cr("fnmsubs.", r);
  }
  set_fpscr(0);
  return 0;
}

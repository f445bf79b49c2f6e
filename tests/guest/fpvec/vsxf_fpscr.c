/* FPSCR effects of the VSX scalar floating-point instructions: each
 * instruction runs from a known FPSCR (exceptions disabled; round to nearest,
 * round toward zero, or with sticky bits and FI already set) on operands that
 * raise invalid operation, zero divide, overflow, underflow or inexact, and
 * the program prints the FPSCR afterwards with the target (which starts as a
 * marker value). Enabled exceptions are left out: a user program's process
 * takes them as a signal. FR (fraction rounded) is masked out of the printed
 * FPSCR, and the directed roundings toward +/-infinity are left out: the
 * reference this output was checked with does not model FR, rounds the
 * negated fused forms after negating, and classifies single-precision
 * denormal results as double normals. Operands pass through GPRs, so the output is the
 * same in both byte orders. */
#include "qrt.h"

typedef struct {
  unsigned long hi, lo, fpscr;
} res;

static void set_fpscr(unsigned long v) {
  double d;
  __builtin_memcpy(&d, &v, 8);
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(d));
}

static unsigned long get_fpscr(void) {
  double d;
  unsigned long v;
  __asm__ volatile("mffs %0" : "=d"(d));
  __builtin_memcpy(&v, &d, 8);
  return v & 0xfffbffffu;
}

#define MARK 0x5555555555555555ul

#define XX3(insn)                                                                             \
  static res f_##insn(unsigned long ah, unsigned long al, unsigned long bh, unsigned long bl, \
                      unsigned long fpscr) {                                                  \
    res r;                                                                                    \
    set_fpscr(fpscr);                                                                         \
    __asm__ volatile(                                                                         \
        "mtvsrdd 32,%2,%3\n\t"                                                                \
        "mtvsrdd 33,%4,%5\n\t"                                                                \
        "mtvsrdd 34,%6,%6\n\t" #insn                                                          \
        " 34,32,33\n\t"                                                                       \
        "mfvsrd %0,34\n\t"                                                                    \
        "mfvsrld %1,34"                                                                       \
        : "=&r"(r.hi), "=&r"(r.lo)                                                            \
        : "r"(ah), "r"(al), "r"(bh), "r"(bl), "r"(MARK)                                       \
        : "v0", "v1", "v2");                                                                  \
    r.fpscr = get_fpscr();                                                                    \
    set_fpscr(0);                                                                             \
    return r;                                                                                 \
  }

#define XX2(insn)                                                                             \
  static res f_##insn(unsigned long ah, unsigned long al, unsigned long bh, unsigned long bl, \
                      unsigned long fpscr) {                                                  \
    res r;                                                                                    \
    (void)ah;                                                                                 \
    (void)al;                                                                                 \
    set_fpscr(fpscr);                                                                         \
    __asm__ volatile(                                                                         \
        "mtvsrdd 33,%2,%3\n\t"                                                                \
        "mtvsrdd 34,%4,%4\n\t" #insn                                                          \
        " 34,33\n\t"                                                                          \
        "mfvsrd %0,34\n\t"                                                                    \
        "mfvsrld %1,34"                                                                       \
        : "=&r"(r.hi), "=&r"(r.lo)                                                            \
        : "r"(bh), "r"(bl), "r"(MARK)                                                         \
        : "v1", "v2");                                                                        \
    r.fpscr = get_fpscr();                                                                    \
    set_fpscr(0);                                                                             \
    return r;                                                                                 \
  }

#define CMP(insn)                                                                             \
  static res f_##insn(unsigned long ah, unsigned long al, unsigned long bh, unsigned long bl, \
                      unsigned long fpscr) {                                                  \
    res r;                                                                                    \
    unsigned long cr;                                                                         \
    (void)al;                                                                                 \
    (void)bl;                                                                                 \
    set_fpscr(fpscr);                                                                         \
    __asm__ volatile(                                                                         \
        "mtvsrdd 32,%1,%1\n\t"                                                                \
        "mtvsrdd 33,%2,%2\n\t" #insn                                                          \
        " 1,32,33\n\t"                                                                        \
        "mfcr %0"                                                                             \
        : "=&r"(cr)                                                                           \
        : "r"(ah), "r"(bh)                                                                    \
        : "v0", "v1", "cr1");                                                                 \
    r.fpscr = get_fpscr();                                                                    \
    set_fpscr(0);                                                                             \
    r.hi = (cr >> 24) & 0xF;                                                                  \
    r.lo = 0;                                                                                 \
    return r;                                                                                 \
  }

// clang-format off
XX3(xsadddp) XX3(xssubdp) XX3(xsmuldp) XX3(xsdivdp) XX3(xsaddsp) XX3(xsmulsp) XX3(xsdivsp)
XX3(xsmaxdp) XX3(xsmindp) XX3(xsmaddadp) XX3(xsnmsubmdp) XX3(xsmaddasp)
XX2(xssqrtdp) XX2(xssqrtsp) XX2(xsrdpic) XX2(xsrsp) XX2(xscvdpsxds) XX2(xscvdpuxws)
XX2(xscvdpsp) XX2(xscvspdp) XX2(xscvsxddp) XX2(xscvuxdsp) XX2(xsnegdp)
CMP(xscmpudp) CMP(xscmpodp)
    // clang-format on

    typedef res (*fn)(unsigned long, unsigned long, unsigned long, unsigned long, unsigned long);

/* Operand pairs (A hi, A lo, B hi, B lo) chosen to raise each exception in
 * some lane; the same pairs serve the double, single and integer forms. */
static const unsigned long pairs[][4] = {
    {0x3ff0000000000000ul, 0x3ff0000000000000ul, 0x3ff0000000000000ul,
     0x4000000000000000ul}, /* exact */
    {0x3ff8000000000000ul, 0x3ff0000000000000ul, 0x3fb999999999999aul,
     0x3ff0000000000000ul}, /* inexact lane 0 */
    {0x3ff0000000000000ul, 0x7fee42d130773b76ul, 0x4000000000000000ul,
     0x7fee42d130773b76ul}, /* overflow lane 1 */
    {0x0010000000000000ul, 0x3ff0000000000000ul, 0x3fd0000000000000ul,
     0x3ff0000000000000ul}, /* tiny lane 0 */
    {0x7ff0000000000456ul, 0x3ff0000000000000ul, 0x3ff0000000000000ul,
     0x3ff0000000000000ul}, /* SNaN lane 0 */
    {0x7ff8000000000000ul, 0x7ff0000000000000ul, 0x3ff0000000000000ul,
     0xfff0000000000000ul}, /* QNaN, inf-inf */
    {0x3ff0000000000000ul, 0x0000000000000000ul, 0x0000000000000000ul,
     0x0000000000000000ul}, /* x/0, 0/0 */
    {0xbff0000000000000ul, 0x43f0000000000000ul, 0xbff0000000000000ul,
     0xc3f0000000000000ul}, /* negative, 2^64 */
    {0x3fc000003f800000ul, 0x7f7fffff00800000ul, 0x3dcccccd00000000ul,
     0x7f7fffff3e800000ul}, /* singles */
    {0x7f80000140400000ul, 0x7fc0000080000000ul, 0x3f80000000000000ul,
     0xff80000000800000ul}, /* single NaNs */
};
/* The FPSCR each instruction starts from. */
static const unsigned long starts[] = {0x0, 0x1, 0x82060000};

static const struct {
  const char* name;
  fn f;
} table[] = {
    {"xsadddp", f_xsadddp},     {"xssubdp", f_xssubdp},       {"xsmuldp", f_xsmuldp},
    {"xsdivdp", f_xsdivdp},     {"xsaddsp", f_xsaddsp},       {"xsmulsp", f_xsmulsp},
    {"xsdivsp", f_xsdivsp},     {"xsmaxdp", f_xsmaxdp},       {"xsmindp", f_xsmindp},
    {"xsmaddadp", f_xsmaddadp}, {"xsnmsubmdp", f_xsnmsubmdp}, {"xsmaddasp", f_xsmaddasp},
    {"xssqrtdp", f_xssqrtdp},   {"xssqrtsp", f_xssqrtsp},     {"xsrdpic", f_xsrdpic},
    {"xsrsp", f_xsrsp},         {"xscvdpsxds", f_xscvdpsxds}, {"xscvdpuxws", f_xscvdpuxws},
    {"xscvdpsp", f_xscvdpsp},   {"xscvspdp", f_xscvspdp},     {"xscvsxddp", f_xscvsxddp},
    {"xscvuxdsp", f_xscvuxdsp}, {"xsnegdp", f_xsnegdp},       {"xscmpudp", f_xscmpudp},
    {"xscmpodp", f_xscmpodp},
};

int main(void) {
  unsigned k, i, s;
  set_fpscr(0);
  for (k = 0; k < sizeof table / sizeof table[0]; k++)
    for (i = 0; i < sizeof pairs / sizeof pairs[0]; i++)
      for (s = 0; s < sizeof starts / sizeof starts[0]; s++) {
        res r = table[k].f(pairs[i][0], pairs[i][1], pairs[i][2], pairs[i][3], starts[s]);
        put_str(table[k].name);
        put_char('[');
        put_udec(i);
        put_char(',');
        put_udec(s);
        put_str("]=");
        put_hex(r.hi);
        put_char(' ');
        put_hex(r.lo);
        put_str(" fpscr=");
        put_hex(r.fpscr);
        put_char('\n');
      }
  return 0;
}

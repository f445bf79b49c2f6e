/* VSX scalar floating point: arithmetic, fused multiply-add, maximum and
 * minimum, sign operations, rounding to integral, conversions, compares and the
 * software divide and square-root tests (and the estimates of special
 * operands), on a table of operands that holds
 * normals, denormals, zeros, infinities and NaNs. Operands enter and results
 * leave through GPRs (mtvsrdd, mfvsrd, mfvsrld), so the output is the same in
 * both byte orders; both doublewords of every result are printed. */
#include "qrt.h"

// hi is doubleword 0, read with mfvsrd, and lo is doubleword 1, read with mfvsrld. The scalar
// instructions take their operands from doubleword 0, so hi carries the result and lo shows what
// the instruction leaves in the other half of the target.
typedef struct {
  unsigned long hi, lo;
} v128;

/* XT = op(XA, XB) with XA in VSR 32, XB in VSR 33, XT in VSR 34. */
#define XX3(insn)                                          \
  static v128 f_##insn(unsigned long a, unsigned long b) { \
    v128 r;                                                \
    __asm__ volatile(                                      \
        "mtvsrdd 32,%2,%4\n\t"                             \
        "mtvsrdd 33,%3,%4\n\t"                             \
        "mtvsrdd 34,%4,%2\n\t" #insn                       \
        " 34,32,33\n\t"                                    \
        "mfvsrd %0,34\n\t"                                 \
        "mfvsrld %1,34"                                    \
        : "=&r"(r.hi), "=&r"(r.lo)                         \
        : "r"(a), "r"(b), "r"(0x5555555555555555ul)        \
        : "v0", "v1", "v2");                               \
    return r;                                              \
  }

/* XT = op(XB). */
#define XX2(insn)                           \
  static v128 f_##insn(unsigned long b) {   \
    v128 r;                                 \
    __asm__ volatile(                       \
        "mtvsrdd 33,%2,%3\n\t"              \
        "mtvsrdd 34,%3,%2\n\t" #insn        \
        " 34,33\n\t"                        \
        "mfvsrd %0,34\n\t"                  \
        "mfvsrld %1,34"                     \
        : "=&r"(r.hi), "=&r"(r.lo)          \
        : "r"(b), "r"(0x5555555555555555ul) \
        : "v1", "v2");                      \
    return r;                               \
  }

/* XT = op(XA, XB, XT) for the fused multiply-add forms. */
#define XX3T(insn)                                                          \
  static v128 f_##insn(unsigned long a, unsigned long b, unsigned long t) { \
    v128 r;                                                                 \
    __asm__ volatile(                                                       \
        "mtvsrdd 32,%2,%5\n\t"                                              \
        "mtvsrdd 33,%3,%5\n\t"                                              \
        "mtvsrdd 34,%4,%5\n\t" #insn                                        \
        " 34,32,33\n\t"                                                     \
        "mfvsrd %0,34\n\t"                                                  \
        "mfvsrld %1,34"                                                     \
        : "=&r"(r.hi), "=&r"(r.lo)                                          \
        : "r"(a), "r"(b), "r"(t), "r"(0x5555555555555555ul)                 \
        : "v0", "v1", "v2");                                                \
    return r;                                                               \
  }

/* CR field 1 after op cr1,XA,XB. */
#define CMP(insn)                                                   \
  static unsigned long f_##insn(unsigned long a, unsigned long b) { \
    unsigned long cr;                                               \
    __asm__ volatile(                                               \
        "mtvsrdd 32,%1,%1\n\t"                                      \
        "mtvsrdd 33,%2,%2\n\t" #insn                                \
        " 1,32,33\n\t"                                              \
        "mfcr %0"                                                   \
        : "=r"(cr)                                                  \
        : "r"(a), "r"(b)                                            \
        : "v0", "v1", "cr1");                                       \
    return (cr >> 24) & 0xF;                                        \
  }

// clang-format off
XX3(xsadddp) XX3(xssubdp) XX3(xsmuldp) XX3(xsdivdp)
XX3(xsaddsp) XX3(xssubsp) XX3(xsmulsp) XX3(xsdivsp)
XX3(xsmaxdp) XX3(xsmindp) XX3(xscpsgndp)
XX2(xssqrtdp) XX2(xssqrtsp) XX2(xsabsdp) XX2(xsnabsdp) XX2(xsnegdp)
XX2(xsrdpi) XX2(xsrdpiz) XX2(xsrdpip) XX2(xsrdpim) XX2(xsrdpic) XX2(xsrsp)
XX2(xscvdpsxds) XX2(xscvdpsxws) XX2(xscvdpuxds) XX2(xscvdpuxws)
XX2(xscvdpsp) XX2(xscvspdp) XX2(xscvdpspn) XX2(xscvspdpn)
XX2(xscvsxddp) XX2(xscvuxddp) XX2(xscvsxdsp) XX2(xscvuxdsp)
XX3T(xsmaddadp) XX3T(xsmaddmdp) XX3T(xsmsubadp) XX3T(xsmsubmdp)
XX3T(xsnmaddadp) XX3T(xsnmaddmdp) XX3T(xsnmsubadp) XX3T(xsnmsubmdp)
XX3T(xsmaddasp) XX3T(xsmsubmsp) XX3T(xsnmaddasp) XX3T(xsnmsubmsp)
XX3T(xsmaddmsp) XX3T(xsmsubasp) XX3T(xsnmaddmsp) XX3T(xsnmsubasp)
XX2(xsredp) XX2(xsresp) XX2(xsrsqrtedp) XX2(xsrsqrtesp)
CMP(xscmpudp) CMP(xscmpodp) CMP(xstdivdp)
    // clang-format on

    static unsigned long f_xstsqrtdp(unsigned long b) {
  // This instruction takes one operand and yields only a CR field, so neither XX2 (vector result)
  // nor CMP (two operands) fits and the function is written out by hand.
  unsigned long cr;
  // VSR 33 is the same register as Altivec v1, which is why the clobber list names v1. Field cr1
  // must be listed too, because the test overwrites it.
  __asm__ volatile(
      "mtvsrdd 33,%1,%1\n\t"
      "xstsqrtdp 1,33\n\t"
      "mfcr %0"
      : "=r"(cr)
      : "r"(b)
      : "v1", "cr1");
  // mfcr returns field 0 in the top four of the low 32 bits, so field 1 sits at bits 24 to 27. The
  // shift brings it down and the mask drops field 0 above it.
  return (cr >> 24) & 0xF;
}

// The position of an entry is part of the output, because its index is printed as the label. The
// fused loop also takes its second operand from the first six entries only, so inserting a value
// near the top changes both the labels and the combinations tested.
static const unsigned long ops[] = {
    0x3ff8000000000000ul, /* 1.5 */
    0xc002000000000000ul, /* -2.25 */
    0x3fb999999999999aul, /* 0.1 */
    0x7e51eb2d66005835ul, /* 3e300 */
    0x000012688b70e62bul, /* 1e-310, denormal */
    0x0000000000000000ul, /* +0 */
    0x8000000000000000ul, /* -0 */
    0x7ff0000000000000ul, /* +inf */
    0xfff0000000000000ul, /* -inf */
    0x7ff8000000000123ul, /* quiet NaN */
    0x7ff0000000000456ul, /* signalling NaN */
    0xc004000000000000ul, /* -2.5 */
    0x400d99999999999aul, /* 3.7 */
    0x4415af1d78b58c40ul, /* 1e20 */
    0x3ff0000000400000ul, /* 1 + 2^-30 */
    0x47fff933c78cdfadul, /* 6.8e38, beyond single */
};
// Derived from the table, so a new operand is picked up by every loop that uses N. The cost is
// quadratic for two-operand instructions: 16 entries give 256 lines for each one.
#define N (sizeof ops / sizeof ops[0])

// Prints name[i,j]=hi lo. Callers with a single operand pass 0 for j, which keeps one line format
// for all result tables.
static void put_v(const char* name, unsigned i, unsigned j, v128 r) {
  put_str(name);
  put_char('[');
  put_udec(i);
  put_char(',');
  put_udec(j);
  put_str("]=");
  put_hex(r.hi);
  put_char(' ');
  put_hex(r.lo);
  put_char('\n');
}

// Prints the four-bit CR field in decimal. For the two compares, 8 means less, 4 greater, 2 equal
// and 1 unordered, so xscmpudp[0,1], which compares 1.5 with -2.25, prints 4.
static void put_cr(const char* name, unsigned i, unsigned j, unsigned long cr) {
  put_str(name);
  put_char('[');
  put_udec(i);
  put_char(',');
  put_udec(j);
  put_str("]=");
  put_udec(cr);
  put_char('\n');
}

// These four types must match the signatures the macros generate: XX3 gives bin_fn, XX2 gives
// un_fn, XX3T gives fma_fn and CMP gives cmp_fn. A function from another macro can't go into a
// table of the wrong type.
typedef v128 (*bin_fn)(unsigned long, unsigned long);
typedef v128 (*un_fn)(unsigned long);
typedef v128 (*fma_fn)(unsigned long, unsigned long, unsigned long);
typedef unsigned long (*cmp_fn)(unsigned long, unsigned long);

// Each row is run on every ordered pair of operands, since division, subtraction and copy-sign
// depend on which operand comes first. Row order fixes the order of the output.
static const struct {
  const char* name;
  bin_fn f;
} binary[] = {
    {"xsadddp", f_xsadddp}, {"xssubdp", f_xssubdp},     {"xsmuldp", f_xsmuldp},
    {"xsdivdp", f_xsdivdp}, {"xsaddsp", f_xsaddsp},     {"xssubsp", f_xssubsp},
    {"xsmulsp", f_xsmulsp}, {"xsdivsp", f_xsdivsp},     {"xsmaxdp", f_xsmaxdp},
    {"xsmindp", f_xsmindp}, {"xscpsgndp", f_xscpsgndp},
};
// Only instructions that read a double belong here, because main feeds this table from ops.
// Conversions from integers or singles and the estimates have their own tables and operands.
static const struct {
  const char* name;
  un_fn f;
} unary[] = {
    {"xssqrtdp", f_xssqrtdp},     {"xssqrtsp", f_xssqrtsp},     {"xsabsdp", f_xsabsdp},
    {"xsnabsdp", f_xsnabsdp},     {"xsnegdp", f_xsnegdp},       {"xsrdpi", f_xsrdpi},
    {"xsrdpiz", f_xsrdpiz},       {"xsrdpip", f_xsrdpip},       {"xsrdpim", f_xsrdpim},
    {"xsrdpic", f_xsrdpic},       {"xsrsp", f_xsrsp},           {"xscvdpsxds", f_xscvdpsxds},
    {"xscvdpsxws", f_xscvdpsxws}, {"xscvdpuxds", f_xscvdpuxds}, {"xscvdpuxws", f_xscvdpuxws},
    {"xscvdpsp", f_xscvdpsp},     {"xscvdpspn", f_xscvdpspn},
};
/* Operands of the conversions whose source is an integer or a single. */
static const unsigned long ints[] = {
    0,
    1,
    0xfffffffffffffffful,
    0x20000000000001ul,
    0x7ffffffffffffffful,
    0x8000000000000000ul,
    0x123456789abcdefful,
    0x1000001ul,
};
// The single is in the upper 32 bits because these conversions read word 0 of the register; the
// lower word is left zero.
static const unsigned long singles[] = {
    0x3fc0000000000000ul, /* 1.5 in word 0 */
    0xff80000000000000ul, /* -inf */
    0x7fc0000100000000ul, /* quiet NaN */
    0x7f80000100000000ul, /* signalling NaN */
    0x0000000100000000ul, /* smallest denormal */
    0x8000000000000000ul, /* -0 */
};
// The same bits are read as signed or unsigned depending on the row: the all-ones operand is -1
// for xscvsxddp and 2^64 - 1 for xscvuxddp. 0x20000000000001 (2^53 + 1) forces rounding to double,
// and 0x1000001 (2^24 + 1) forces it to single.
static const struct {
  const char* name;
  un_fn f;
} from_int[] = {
    {"xscvsxddp", f_xscvsxddp},
    {"xscvuxddp", f_xscvuxddp},
    {"xscvsxdsp", f_xscvsxdsp},
    {"xscvuxdsp", f_xscvuxdsp},
};
// The second form converts without signalling, so the signalling NaN in singles is the operand on
// which the two rows can differ.
static const struct {
  const char* name;
  un_fn f;
} from_single[] = {
    {"xscvspdp", f_xscvspdp},
    {"xscvspdpn", f_xscvspdpn},
};
// The forms differ in the role of the old target value t. The "a" forms compute a * b with t added
// or subtracted, while the "m" forms compute a * t with b added or subtracted. For i = 0 and j =
// 0, a and b are 1.5 and t is ops[2] = 0.1, so xsmaddadp gives about 2.35 and xsmaddmdp about
// 1.65.
static const struct {
  const char* name;
  fma_fn f;
} fused[] = {
    {"xsmaddadp", f_xsmaddadp},   {"xsmaddmdp", f_xsmaddmdp},   {"xsmsubadp", f_xsmsubadp},
    {"xsmsubmdp", f_xsmsubmdp},   {"xsnmaddadp", f_xsnmaddadp}, {"xsnmaddmdp", f_xsnmaddmdp},
    {"xsnmsubadp", f_xsnmsubadp}, {"xsnmsubmdp", f_xsnmsubmdp}, {"xsmaddasp", f_xsmaddasp},
    {"xsmsubmsp", f_xsmsubmsp},   {"xsnmaddasp", f_xsnmaddasp}, {"xsnmsubmsp", f_xsnmsubmsp},
    {"xsmaddmsp", f_xsmaddmsp},   {"xsmsubasp", f_xsmsubasp},   {"xsnmaddmsp", f_xsnmaddmsp},
    {"xsnmsubasp", f_xsnmsubasp},
};
/* Estimates differ between implementations except on special operands,
 * where the result is exact: zeros, infinities and NaNs. */
static const unsigned long specials[] = {
    0x0000000000000000ul, 0x8000000000000000ul, 0x7ff0000000000000ul,
    0xfff0000000000000ul, 0x7ff8000000000123ul, 0x7ff0000000000456ul,
};
// Run on specials and never on ops. An ordinary operand here would make the output depend on the
// processor's estimate precision.
static const struct {
  const char* name;
  un_fn f;
} estimates[] = {
    {"xsredp", f_xsredp},
    {"xsresp", f_xsresp},
    {"xsrsqrtedp", f_xsrsqrtedp},
    {"xsrsqrtesp", f_xsrsqrtesp},
};
// xstdivdp is grouped with the compares because it too yields only a CR field, though its bits are
// test flags and not an ordering. The two real compares return the same field and differ only in
// the exceptions they flag for NaNs, which this program doesn't print.
static const struct {
  const char* name;
  cmp_fn f;
} compares[] = {
    {"xscmpudp", f_xscmpudp},
    {"xscmpodp", f_xscmpodp},
    {"xstdivdp", f_xstdivdp},
};

int main(void) {
  unsigned i, j, k;
  /* Round to nearest, all exceptions disabled, whatever the loader set. */
  __asm__ volatile("mtfsfi 7,0");
  // Eleven instructions on 16 by 16 operands give 2816 lines, including both x / 0 and 0 / x and
  // each NaN in either position.
  for (k = 0; k < sizeof binary / sizeof binary[0]; k++)
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) put_v(binary[k].name, i, j, binary[k].f(ops[i], ops[j]));
  for (k = 0; k < sizeof unary / sizeof unary[0]; k++)
    for (i = 0; i < N; i++) put_v(unary[k].name, i, 0, unary[k].f(ops[i]));
  for (k = 0; k < sizeof from_int / sizeof from_int[0]; k++)
    for (i = 0; i < sizeof ints / sizeof ints[0]; i++)
      put_v(from_int[k].name, i, 0, from_int[k].f(ints[i]));
  for (k = 0; k < sizeof from_single / sizeof from_single[0]; k++)
    for (i = 0; i < sizeof singles / sizeof singles[0]; i++)
      put_v(from_single[k].name, i, 0, from_single[k].f(singles[i]));
  /* Fused forms: a from the table, c and b from a few fixed operands. */
  for (k = 0; k < sizeof fused / sizeof fused[0]; k++)
    for (i = 0; i < N; i++)
      for (j = 0; j < 6; j++)
        put_v(fused[k].name, i, j, fused[k].f(ops[i], ops[j], ops[(i + j + 2) % N]));
  for (k = 0; k < sizeof compares / sizeof compares[0]; k++)
    for (i = 0; i < N; i++)
      for (j = 0; j < N; j++) put_cr(compares[k].name, i, j, compares[k].f(ops[i], ops[j]));
  // Called directly because it takes one operand and so doesn't match cmp_fn.
  for (i = 0; i < N; i++) put_cr("xstsqrtdp", i, 0, f_xstsqrtdp(ops[i]));
  for (k = 0; k < sizeof estimates / sizeof estimates[0]; k++)
    for (i = 0; i < sizeof specials / sizeof specials[0]; i++)
      put_v(estimates[k].name, i, 0, estimates[k].f(specials[i]));
  return 0;
}

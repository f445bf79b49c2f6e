/* VSX vector floating point: double and single lanes through arithmetic,
 * fused multiply-add, maximum and minimum, sign operations, rounding to
 * integral, the record-form compares (CR6), conversions and the software
 * divide and square-root tests (and the estimates of special operands), under
 * round to nearest and round toward
 * zero. Registers are built from and read into GPRs
 * (mtvsrdd, mfvsrd, mfvsrld), so lanes keep their ISA positions and the output
 * is the same in both byte orders. */
#include "qrt.h"

// hi holds words 0 and 1 and lo holds words 2 and 3, the upper word of each half first. In the
// first entry of sps, word 0 is 0x3fc00000 (1.5) and word 3 is 0x7f61b1e6 (3e38).
typedef struct {
  unsigned long hi, lo;
} v128;

// Defines f_<insn>, with the mnemonic pasted into the asm text: a goes to VSR 32, b to VSR 33 and
// the result comes from VSR 34. These are Altivec v0 to v2, hence the clobbers. The target is
// zeroed first, so bits an instruction left alone would read as zero and not as leftovers from
// earlier code.
#define XX3(insn)                                    \
  static v128 f_##insn(v128 a, v128 b) {             \
    v128 r;                                          \
    __asm__ volatile(                                \
        "mtvsrdd 32,%2,%3\n\t"                       \
        "mtvsrdd 33,%4,%5\n\t"                       \
        "xxlxor 34,34,34\n\t" #insn                  \
        " 34,32,33\n\t"                              \
        "mfvsrd %0,34\n\t"                           \
        "mfvsrld %1,34"                              \
        : "=&r"(r.hi), "=&r"(r.lo)                   \
        : "r"(a.hi), "r"(a.lo), "r"(b.hi), "r"(b.lo) \
        : "v0", "v1", "v2");                         \
    return r;                                        \
  }

// One-operand instructions still accept a, so that they fit the shared fn type. Only b is used,
// which means run_all prints the same result for every i and the operand is the one indexed by j.
#define XX2(insn)                        \
  static v128 f_##insn(v128 a, v128 b) { \
    v128 r;                              \
    (void)a;                             \
    __asm__ volatile(                    \
        "mtvsrdd 33,%2,%3\n\t"           \
        "xxlxor 34,34,34\n\t" #insn      \
        " 34,33\n\t"                     \
        "mfvsrd %0,34\n\t"               \
        "mfvsrld %1,34"                  \
        : "=&r"(r.hi), "=&r"(r.lo)       \
        : "r"(b.hi), "r"(b.lo)           \
        : "v1", "v2");                   \
    return r;                            \
  }

/* Fused forms: the target starts as b with its halves swapped. */
#define XX3T(insn)                                   \
  static v128 f_##insn(v128 a, v128 b) {             \
    v128 r;                                          \
    __asm__ volatile(                                \
        "mtvsrdd 32,%2,%3\n\t"                       \
        "mtvsrdd 33,%4,%5\n\t"                       \
        "mtvsrdd 34,%5,%4\n\t" #insn                 \
        " 34,32,33\n\t"                              \
        "mfvsrd %0,34\n\t"                           \
        "mfvsrld %1,34"                              \
        : "=&r"(r.hi), "=&r"(r.lo)                   \
        : "r"(a.hi), "r"(a.lo), "r"(b.hi), "r"(b.lo) \
        : "v0", "v1", "v2");                         \
    return r;                                        \
  }

/* Record-form compares: the mask, and CR6 in last_cr6. */
static unsigned long last_cr6;
// The trailing underscore keeps these names apart from the plain compares that XX3 defines for the
// same mnemonics, and the dot in the asm text selects the record form. CR6 is the second lowest
// field of mfcr, hence the shift by 4. It reads 8 when all lanes are true, 2 when all are false
// and 0 when they are mixed. Each call overwrites last_cr6, so a caller must use it before the
// next one.
#define XX3R(insn)                                   \
  static v128 f_##insn##_(v128 a, v128 b) {          \
    v128 r;                                          \
    unsigned long cr;                                \
    __asm__ volatile(                                \
        "mtvsrdd 32,%3,%4\n\t"                       \
        "mtvsrdd 33,%5,%6\n\t" #insn                 \
        ". 34,32,33\n\t"                             \
        "mfcr %2\n\t"                                \
        "mfvsrd %0,34\n\t"                           \
        "mfvsrld %1,34"                              \
        : "=&r"(r.hi), "=&r"(r.lo), "=&r"(cr)        \
        : "r"(a.hi), "r"(a.lo), "r"(b.hi), "r"(b.lo) \
        : "v0", "v1", "v2", "cr6");                  \
    last_cr6 = (cr >> 4) & 0xF;                      \
    return r;                                        \
  }

// These instructions write no vector, only CR field 2, which sits (7 - 2) * 4 = 20 bits up in the
// mfcr result. The field is returned in hi with lo set to 0, so the function fits the same table
// and printing code as the others. One field covers all the lanes together.
#define TEST(insn)                                   \
  static v128 f_##insn(v128 a, v128 b) {             \
    v128 r;                                          \
    unsigned long cr;                                \
    __asm__ volatile(                                \
        "mtvsrdd 32,%1,%2\n\t"                       \
        "mtvsrdd 33,%3,%4\n\t" #insn                 \
        " 2,32,33\n\t"                               \
        "mfcr %0"                                    \
        : "=&r"(cr)                                  \
        : "r"(a.hi), "r"(a.lo), "r"(b.hi), "r"(b.lo) \
        : "v0", "v1", "cr2");                        \
    r.hi = (cr >> 20) & 0xF;                         \
    r.lo = 0;                                        \
    return r;                                        \
  }

// The one-operand version of TEST. As with XX2, a is accepted only for the signature, so the lines
// repeat for each i.
#define TEST1(insn)                               \
  static v128 f_##insn(v128 a, v128 b) {          \
    v128 r;                                       \
    unsigned long cr;                             \
    (void)a;                                      \
    __asm__ volatile("mtvsrdd 33,%1,%2\n\t" #insn \
                     " 2,33\n\t"                  \
                     "mfcr %0"                    \
                     : "=&r"(cr)                  \
                     : "r"(b.hi), "r"(b.lo)       \
                     : "v1", "cr2");              \
    r.hi = (cr >> 20) & 0xF;                      \
    r.lo = 0;                                     \
    return r;                                     \
  }

// clang-format off
XX3(xvadddp) XX3(xvsubdp) XX3(xvmuldp) XX3(xvdivdp) XX3(xvmaxdp) XX3(xvmindp) XX3(xvcpsgndp)
XX3(xvaddsp) XX3(xvsubsp) XX3(xvmulsp) XX3(xvdivsp) XX3(xvmaxsp) XX3(xvminsp) XX3(xvcpsgnsp)
XX3(xvcmpeqdp) XX3(xvcmpgedp) XX3(xvcmpgtdp) XX3(xvcmpeqsp) XX3(xvcmpgesp) XX3(xvcmpgtsp)
XX3R(xvcmpeqdp) XX3R(xvcmpgtdp) XX3R(xvcmpgesp) XX3R(xvcmpeqsp) XX3R(xvcmpgedp) XX3R(xvcmpgtsp)
XX2(xvsqrtdp) XX2(xvsqrtsp) XX2(xvabsdp) XX2(xvnabsdp) XX2(xvnegdp) XX2(xvabssp) XX2(xvnabssp) XX2(xvnegsp)
XX2(xvrdpi) XX2(xvrdpiz) XX2(xvrdpip) XX2(xvrdpim) XX2(xvrdpic)
XX2(xvrspi) XX2(xvrspiz) XX2(xvrspip) XX2(xvrspim) XX2(xvrspic)
XX2(xvcvdpsp) XX2(xvcvspdp) XX2(xvcvdpsxds) XX2(xvcvdpuxds) XX2(xvcvdpsxws) XX2(xvcvdpuxws)
XX2(xvcvspsxds) XX2(xvcvspuxds) XX2(xvcvspsxws) XX2(xvcvspuxws)
XX2(xvcvsxddp) XX2(xvcvuxddp) XX2(xvcvsxdsp) XX2(xvcvuxdsp)
XX2(xvcvsxwdp) XX2(xvcvuxwdp) XX2(xvcvsxwsp) XX2(xvcvuxwsp)
XX3T(xvmaddadp) XX3T(xvmaddmdp) XX3T(xvmsubadp) XX3T(xvnmaddmdp) XX3T(xvnmsubadp)
XX3T(xvmaddasp) XX3T(xvmsubmsp) XX3T(xvnmaddasp) XX3T(xvnmsubmsp)
XX3T(xvmsubmdp) XX3T(xvnmaddadp) XX3T(xvnmsubmdp) XX3T(xvmaddmsp) XX3T(xvmsubasp) XX3T(xvnmaddmsp) XX3T(xvnmsubasp)
XX2(xvredp) XX2(xvresp) XX2(xvrsqrtedp) XX2(xvrsqrtesp)
TEST(xvtdivdp) TEST(xvtdivsp) TEST1(xvtsqrtdp) TEST1(xvtsqrtsp)
    // clang-format on

    typedef v128 (*fn)(v128, v128);

/* Doubleword operands: each entry fills both lanes. */
static const v128 dps[] = {
    {0x3ff8000000000000ul, 0xc002000000000000ul}, /* 1.5, -2.25 */
    {0x3fb999999999999aul, 0x7e51eb2d66005835ul}, /* 0.1, 3e300 */
    {0x000012688b70e62bul, 0x8000000000000000ul}, /* denormal, -0 */
    {0x7ff0000000000000ul, 0xfff0000000000000ul}, /* +inf, -inf */
    {0x7ff8000000000123ul, 0x7ff0000000000456ul}, /* quiet NaN, signalling NaN */
    {0x4004000000000000ul, 0xbfe0000000000000ul}, /* 2.5, -0.5 */
    {0x400d99999999999aul, 0xc00199999999999aul}, /* 3.7, -2.2 */
    {0x4415af1d78b58c40ul, 0x0000000000000000ul}, /* 1e20, +0 */
};
/* Word operands: four singles per entry. */
static const v128 sps[] = {
    {0x3fc00000c0100000ul, 0x3dcccccd7f61b1e6ul}, /* 1.5, -2.25, 0.1, 3e38 */
    {0x000116c280000000ul, 0x7f800000ff800000ul}, /* denormal, -0, +inf, -inf */
    {0x40200000bf000000ul, 0x7fc000017f800002ul}, /* 2.5, -0.5, quiet NaN, signalling NaN */
    {0x406ccccd501502f9ul, 0x00000000bf800000ul}, /* 3.7, 1e10, +0, -1 */
};
/* Special operands of the estimates, whose results are exact: zeros,
 * infinities and NaNs (doubles, then singles). */
static const v128 dp_specials[] = {
    {0x0000000000000000ul, 0x8000000000000000ul},
    {0x7ff0000000000000ul, 0xfff0000000000000ul},
    {0x7ff8000000000123ul, 0x7ff0000000000456ul},
    {0x8000000000000000ul, 0x7ff0000000000000ul},
};
// Four singles per entry: +0, -0, +inf, -inf, then a quiet NaN, a signalling NaN, -inf and +0.
static const v128 sp_specials[] = {
    {0x0000000080000000ul, 0x7f800000ff800000ul},
    {0x7fc000017f800002ul, 0xff80000000000000ul},
};
/* Integer operands. */
static const v128 ints[] = {
    {0x0000000000000001ul, 0xfffffffffffffffful},
    {0x0020000000000001ul, 0x8000000000000000ul},
    {0x7ffffffffffffffful, 0x123456789abcdefful},
    {0x00000000ffffffffu, 0x8000000001000001ul},
};

// Every function has the same type, so the compiler can't catch a wrong kind: a single-precision
// instruction given kind 0 would simply read halves of doubles as singles. The kind has to match
// the format of the instruction's source, not its result, which is why xvcvdpsp is 0 and xvcvspdp
// is 1.
static const struct {
  const char* name;
  fn f;
  int kind;
} table[] = {
    /* kind 0: doubles, 1: singles, 2: integers, 3 and 4: special doubles and singles */
    {"xvadddp", f_xvadddp, 0},       {"xvsubdp", f_xvsubdp, 0},
    {"xvmuldp", f_xvmuldp, 0},       {"xvdivdp", f_xvdivdp, 0},
    {"xvmaxdp", f_xvmaxdp, 0},       {"xvmindp", f_xvmindp, 0},
    {"xvcpsgndp", f_xvcpsgndp, 0},   {"xvcmpeqdp", f_xvcmpeqdp, 0},
    {"xvcmpgedp", f_xvcmpgedp, 0},   {"xvcmpgtdp", f_xvcmpgtdp, 0},
    {"xvsqrtdp", f_xvsqrtdp, 0},     {"xvabsdp", f_xvabsdp, 0},
    {"xvnabsdp", f_xvnabsdp, 0},     {"xvnegdp", f_xvnegdp, 0},
    {"xvrdpi", f_xvrdpi, 0},         {"xvrdpiz", f_xvrdpiz, 0},
    {"xvrdpip", f_xvrdpip, 0},       {"xvrdpim", f_xvrdpim, 0},
    {"xvrdpic", f_xvrdpic, 0},       {"xvcvdpsp", f_xvcvdpsp, 0},
    {"xvcvdpsxds", f_xvcvdpsxds, 0}, {"xvcvdpuxds", f_xvcvdpuxds, 0},
    {"xvcvdpsxws", f_xvcvdpsxws, 0}, {"xvcvdpuxws", f_xvcvdpuxws, 0},
    {"xvmaddadp", f_xvmaddadp, 0},   {"xvmaddmdp", f_xvmaddmdp, 0},
    {"xvmsubadp", f_xvmsubadp, 0},   {"xvnmaddmdp", f_xvnmaddmdp, 0},
    {"xvnmsubadp", f_xvnmsubadp, 0}, {"xvtdivdp", f_xvtdivdp, 0},
    {"xvtsqrtdp", f_xvtsqrtdp, 0},   {"xvaddsp", f_xvaddsp, 1},
    {"xvsubsp", f_xvsubsp, 1},       {"xvmulsp", f_xvmulsp, 1},
    {"xvdivsp", f_xvdivsp, 1},       {"xvmaxsp", f_xvmaxsp, 1},
    {"xvminsp", f_xvminsp, 1},       {"xvcpsgnsp", f_xvcpsgnsp, 1},
    {"xvcmpeqsp", f_xvcmpeqsp, 1},   {"xvcmpgesp", f_xvcmpgesp, 1},
    {"xvcmpgtsp", f_xvcmpgtsp, 1},   {"xvsqrtsp", f_xvsqrtsp, 1},
    {"xvabssp", f_xvabssp, 1},       {"xvnabssp", f_xvnabssp, 1},
    {"xvnegsp", f_xvnegsp, 1},       {"xvrspi", f_xvrspi, 1},
    {"xvrspiz", f_xvrspiz, 1},       {"xvrspip", f_xvrspip, 1},
    {"xvrspim", f_xvrspim, 1},       {"xvrspic", f_xvrspic, 1},
    {"xvcvspdp", f_xvcvspdp, 1},     {"xvcvspsxds", f_xvcvspsxds, 1},
    {"xvcvspuxds", f_xvcvspuxds, 1}, {"xvcvspsxws", f_xvcvspsxws, 1},
    {"xvcvspuxws", f_xvcvspuxws, 1}, {"xvmaddasp", f_xvmaddasp, 1},
    {"xvmsubmsp", f_xvmsubmsp, 1},   {"xvnmaddasp", f_xvnmaddasp, 1},
    {"xvnmsubmsp", f_xvnmsubmsp, 1}, {"xvtdivsp", f_xvtdivsp, 1},
    {"xvtsqrtsp", f_xvtsqrtsp, 1},   {"xvcvsxddp", f_xvcvsxddp, 2},
    {"xvcvuxddp", f_xvcvuxddp, 2},   {"xvcvsxdsp", f_xvcvsxdsp, 2},
    {"xvcvuxdsp", f_xvcvuxdsp, 2},   {"xvcvsxwdp", f_xvcvsxwdp, 2},
    {"xvcvuxwdp", f_xvcvuxwdp, 2},   {"xvcvsxwsp", f_xvcvsxwsp, 2},
    {"xvcvuxwsp", f_xvcvuxwsp, 2},   {"xvmsubmdp", f_xvmsubmdp, 0},
    {"xvnmaddadp", f_xvnmaddadp, 0}, {"xvnmsubmdp", f_xvnmsubmdp, 0},
    {"xvmaddmsp", f_xvmaddmsp, 1},   {"xvmsubasp", f_xvmsubasp, 1},
    {"xvnmaddmsp", f_xvnmaddmsp, 1}, {"xvnmsubasp", f_xvnmsubasp, 1},
    {"xvredp", f_xvredp, 3},         {"xvrsqrtedp", f_xvrsqrtedp, 3},
    {"xvresp", f_xvresp, 4},         {"xvrsqrtesp", f_xvrsqrtesp, 4},
};

// Kept apart from table because run_all must also print last_cr6 for these rows. The dot in the
// name tells their lines from those of the plain compares.
static const struct {
  const char* name;
  fn f;
  int kind;
} records[] = {
    {"xvcmpeqdp.", f_xvcmpeqdp_, 0}, {"xvcmpgtdp.", f_xvcmpgtdp_, 0},
    {"xvcmpgesp.", f_xvcmpgesp_, 1}, {"xvcmpeqsp.", f_xvcmpeqsp_, 1},
    {"xvcmpgedp.", f_xvcmpgedp_, 0}, {"xvcmpgtsp.", f_xvcmpgtsp_, 1},
};

// Stops after the closing bracket and leaves out the equals sign, so that run_all can put the CR6
// value between the label and the result.
static void put_line_start(const char* name, unsigned i, unsigned j) {
  put_str(name);
  put_char('[');
  put_udec(i);
  put_char(',');
  put_udec(j);
  put_char(']');
}

// Supplies the equals sign and ends the line, so it has to be the last call for a line.
static void put_result(v128 r) {
  put_char('=');
  put_hex(r.hi);
  put_char(' ');
  put_hex(r.lo);
  put_char('\n');
}

// Maps a kind to its static operand table and stores the number of entries in *n, which is written
// on every path. The caller must take both from the same call, since the tables differ in length.
static const v128* operands(int kind, unsigned* n) {
  if (kind == 0) {
    *n = sizeof dps / sizeof dps[0];
    // Eight entries, so each kind 0 row prints 64 lines per rounding mode.
    return dps;
  }
  if (kind == 1) {
    *n = sizeof sps / sizeof sps[0];
    return sps;
  }
  if (kind == 3) {
    *n = sizeof dp_specials / sizeof dp_specials[0];
    return dp_specials;
  }
  if (kind == 4) {
    *n = sizeof sp_specials / sizeof sp_specials[0];
    return sp_specials;
  }
  *n = sizeof ints / sizeof ints[0];
  // Kind 2 has no test of its own; a kind not listed above would end up here as well.
  return ints;
}

// Runs every row of both tables under whatever rounding mode is set on entry; it doesn't set one
// itself. The mode string is only a prefix for the output lines.
static void run_all(const char* mode) {
  unsigned i, j, k, n;
  for (k = 0; k < sizeof table / sizeof table[0]; k++) {
    // Chosen once per row, because the kind, and with it n, can change from one row to the next.
    const v128* ops = operands(table[k].kind, &n);
    for (i = 0; i < n; i++)
      for (j = 0; j < n; j++) {
        put_str(mode);
        put_line_start(table[k].name, i, j);
        // Both operands come from the same table. For the fused forms the third input is b with
        // its halves swapped: xvmaddadp[0,0] has a = b = {1.5, -2.25} and target {-2.25, 1.5}, so
        // the lanes are 2.25 - 2.25 = 0 and 5.0625 + 1.5 = 6.5625.
        put_result(table[k].f(ops[i], ops[j]));
      }
  }
  for (k = 0; k < sizeof records / sizeof records[0]; k++) {
    const v128* ops = operands(records[k].kind, &n);
    for (i = 0; i < n; i++)
      for (j = 0; j < n; j++) {
        // The call must come before the printing, because it is what sets last_cr6, and CR6 is
        // printed ahead of the mask. For xvcmpeqdp. the pair [0,0] matches in both lanes and gives
        // 8, while [4,4] compares NaNs with themselves and gives 2.
        v128 r = records[k].f(ops[i], ops[j]);
        put_str(mode);
        put_line_start(records[k].name, i, j);
        put_str(" cr6=");
        put_udec(last_cr6);
        put_result(r);
      }
  }
}

int main(void) {
  /* Round to nearest, all exceptions disabled, whatever the loader set;
   * then the same under round toward zero. */
  __asm__ volatile("mtfsfi 7,0");
  // The empty prefix leaves the round-to-nearest lines starting with the bare instruction name.
  run_all("");
  // The low two bits of this FPSCR field select the rounding mode, and 1 is round toward zero. It
  // stays in force for the whole second pass. The effect shows on overflow, for example: 3e300 *
  // 3e300 is infinity in the first pass and the largest finite double in the second.
  __asm__ volatile("mtfsfi 7,1");
  // The prefix keeps these lines distinct from the first pass, whose names and indices are
  // identical.
  run_all("rz:");
  return 0;
}

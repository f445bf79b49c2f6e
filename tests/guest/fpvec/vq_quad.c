/* Quad-precision scalar instructions: arithmetic with its round-to-odd and
 * fused forms, square root, sign operations, compares, data-class test,
 * exponent and significand operations, conversions to and from double and
 * integers, and rounding to integral and to double-extended precision.
 * Every result is printed as its 128 bits with the FPSCR after the
 * instruction (without FR), so the output depends only on the arithmetic. */
#include "vq_guest.h"

/* What a target holds before an instruction that may leave it alone. */
#define MARK Q(0x5555AAAA5555AAAAul, 0x1234567812345678ul)

static const u128 values[] = {
    Q(0x3FFF000000000000ul, 0),                    /* 1 */
    Q(0x4000000000000000ul, 0),                    /* 2 */
    Q(0xBFFF800000000000ul, 0),                    /* -1.5 */
    Q(0x3FFD555555555555ul, 0x5555555555555555ul), /* 1/3 */
    Q(0x0000000000000000ul, 0),                    /* +0 */
    Q(0x8000000000000000ul, 0),                    /* -0 */
    Q(0x7FFF000000000000ul, 0),                    /* +inf */
    Q(0xFFFF000000000000ul, 0),                    /* -inf */
    Q(0x7FFF800000000000ul, 0x1234),               /* quiet NaN */
    Q(0x7FFF400000000000ul, 0x5678),               /* signalling NaN */
    Q(0x0000000000000000ul, 1),                    /* smallest denormal */
    Q(0x7FFEFFFFFFFFFFFFul, 0xFFFFFFFFFFFFFFFFul), /* largest */
    Q(0x3F37000000000000ul, 0),                    /* 2^-200 */
    Q(0x0001000000000000ul, 0),                    /* smallest normal */
    Q(0x4000400000000000ul, 0),                    /* 2.5 */
    Q(0xC027000000000000ul, 3),                    /* -(2^40 + tiny) */
};
#define NV (sizeof(values) / sizeof(values[0]))

static void report(const char* name, int i, int j, u128 r) {
  put_str(name);
  put_char(' ');
  put_dec(i);
  put_char(' ');
  put_dec(j);
  put_char(' ');
  put_hex((unsigned long)(r >> 64));
  put_char(' ');
  put_hex((unsigned long)r);
  put_char(' ');
  put_hex(fpscr_get());
  put_char('\n');
}

#define BIN(fn, insn)                                              \
  static u128 fn(u128 a, u128 b) {                                 \
    f128 r = from_bits(MARK), x = from_bits(a), y = from_bits(b);  \
    __asm__ volatile(insn " %0,%1,%2" : "+v"(r) : "v"(x), "v"(y)); \
    return to_bits(r);                                             \
  }
#define FMA(fn, insn)                                                  \
  static u128 fn(u128 a, u128 b) {                                     \
    f128 t = from_bits(values[3]), x = from_bits(a), y = from_bits(b); \
    __asm__ volatile(insn " %0,%1,%2" : "+v"(t) : "v"(x), "v"(y));     \
    return to_bits(t);                                                 \
  }
#define UN(fn, insn)                                    \
  static u128 fn(u128 a, u128 b) {                      \
    f128 r = from_bits(MARK), y = from_bits(b);         \
    (void)a;                                            \
    __asm__ volatile(insn " %0,%1" : "+v"(r) : "v"(y)); \
    return to_bits(r);                                  \
  }
#define CMP(fn, insn)                                                                 \
  static u128 fn(u128 a, u128 b) {                                                    \
    unsigned long cr;                                                                 \
    f128 x = from_bits(a), y = from_bits(b);                                          \
    __asm__ volatile(insn " 7,%1,%2\n\tmfcr %0" : "=r"(cr) : "v"(x), "v"(y) : "cr7"); \
    return cr & 0xF;                                                                  \
  }

BIN(op_add, "xsaddqp")
BIN(op_addo, "xsaddqpo")
BIN(op_sub, "xssubqp")
BIN(op_subo, "xssubqpo")
BIN(op_mul, "xsmulqp")
BIN(op_mulo, "xsmulqpo")
BIN(op_div, "xsdivqp")
BIN(op_divo, "xsdivqpo")
BIN(op_cpsgn, "xscpsgnqp")
BIN(op_iexp, "xsiexpqp")
FMA(op_madd, "xsmaddqp")
FMA(op_maddo, "xsmaddqpo")
FMA(op_msub, "xsmsubqp")
FMA(op_nmadd, "xsnmaddqp")
FMA(op_nmsub, "xsnmsubqp")
UN(op_sqrt, "xssqrtqp")
UN(op_sqrto, "xssqrtqpo")
UN(op_abs, "xsabsqp")
UN(op_nabs, "xsnabsqp")
UN(op_neg, "xsnegqp")
UN(op_xexp, "xsxexpqp")
UN(op_xsig, "xsxsigqp")
UN(op_sdz, "xscvqpsdz")
UN(op_swz, "xscvqpswz")
UN(op_udz, "xscvqpudz")
UN(op_uwz, "xscvqpuwz")
UN(op_todp, "xscvqpdp")
UN(op_todpo, "xscvqpdpo")
UN(op_fromdp, "xscvdpqp")
UN(op_fromsd, "xscvsdqp")
UN(op_fromud, "xscvudqp")
UN(op_rqpi_n, "xsrqpi 1,%0,%1,0 #")
UN(op_rqpi_z, "xsrqpi 1,%0,%1,1 #")
UN(op_rqpi_a, "xsrqpi 0,%0,%1,0 #")
UN(op_rqpix_p, "xsrqpix 1,%0,%1,2 #")
UN(op_rqpix_m, "xsrqpix 1,%0,%1,3 #")
UN(op_rqpix_rn, "xsrqpix 0,%0,%1,3 #")
UN(op_rqpxp, "xsrqpxp 0,%0,%1,3 #")
CMP(op_cmpu, "xscmpuqp")
CMP(op_cmpo, "xscmpoqp")
CMP(op_cmpexp, "xscmpexpqp")

static u128 op_tstdc(u128 a, u128 b) {
  unsigned long cr0, cr1;
  f128 y = from_bits(b);
  (void)a;
  __asm__ volatile("xststdcqp 7,%1,0x7f\n\tmfcr %0" : "=r"(cr0) : "v"(y) : "cr7");
  __asm__ volatile("xststdcqp 7,%1,0x43\n\tmfcr %0" : "=r"(cr1) : "v"(y) : "cr7");
  return ((cr0 & 0xF) << 4) | (cr1 & 0xF);
}

/* modes: 1 under round to nearest, 2 under round toward -infinity. The
 * round-to-odd forms and the negated fused forms run under round to nearest
 * only: the reference run rounds a negated fused result after negating it,
 * gives an exact zero sum of the round-to-odd forms the sign +0 under
 * RN = 0b11, where the architecture says -0, and rounds xsrqpix (R = 0,
 * RMC = 3) and xsrqpxp without FPSCR[RN] and the precision. */
struct op {
  const char* name;
  u128 (*fn)(u128, u128);
  int binary;
  int modes;
};

static const struct op ops[] = {
    {"add", op_add, 1, 3},           {"addo", op_addo, 1, 1},       {"sub", op_sub, 1, 3},
    {"subo", op_subo, 1, 1},         {"mul", op_mul, 1, 3},         {"mulo", op_mulo, 1, 3},
    {"div", op_div, 1, 3},           {"divo", op_divo, 1, 3},       {"cpsgn", op_cpsgn, 1, 1},
    {"iexp", op_iexp, 1, 1},         {"madd", op_madd, 1, 3},       {"maddo", op_maddo, 1, 3},
    {"msub", op_msub, 1, 3},         {"nmadd", op_nmadd, 1, 1},     {"nmsub", op_nmsub, 1, 1},
    {"cmpu", op_cmpu, 1, 1},         {"cmpo", op_cmpo, 1, 1},       {"cmpexp", op_cmpexp, 1, 1},
    {"sqrt", op_sqrt, 0, 3},         {"sqrto", op_sqrto, 0, 3},     {"abs", op_abs, 0, 1},
    {"nabs", op_nabs, 0, 1},         {"neg", op_neg, 0, 1},         {"xexp", op_xexp, 0, 1},
    {"xsig", op_xsig, 0, 1},         {"sdz", op_sdz, 0, 1},         {"swz", op_swz, 0, 1},
    {"udz", op_udz, 0, 1},           {"uwz", op_uwz, 0, 1},         {"todp", op_todp, 0, 3},
    {"todpo", op_todpo, 0, 3},       {"rqpi_n", op_rqpi_n, 0, 1},   {"rqpi_z", op_rqpi_z, 0, 1},
    {"rqpi_a", op_rqpi_a, 0, 1},     {"rqpix_p", op_rqpix_p, 0, 1}, {"rqpix_m", op_rqpix_m, 0, 1},
    {"rqpix_rn", op_rqpix_rn, 0, 1}, {"rqpxp", op_rqpxp, 0, 1},     {"tstdc", op_tstdc, 0, 1},
};

/* Operands of the conversions into quad precision: doubles and integers in doubleword 0. */
static const unsigned long dw_values[] = {
    0x3FF0000000000000ul, 0xBFF8000000000000ul, 0x0000000000000001ul, 0x7FF0000000000000ul,
    0x7FF4000000000000ul, 0x7FF8000000000001ul, 0x8000000000000000ul, 0xFFFFFFFFFFFFFFFFul,
    0x8000000000000000ul, 0x0000000000000003ul, 0x7FFFFFFFFFFFFFFFul, 0x001FFFFFFFFFFFFFul,
};

int main(void) {
  static const unsigned long modes[] = {0, 3};
  for (unsigned m = 0; m < sizeof(modes) / sizeof(modes[0]); m++) {
    for (unsigned k = 0; k < sizeof(ops) / sizeof(ops[0]); k++) {
      for (unsigned i = 0; i < NV; i++) {
        for (unsigned j = 0; j < NV; j++) {
          if ((!ops[k].binary && i > 0) || !(ops[k].modes & (1 << m))) break;
          fpscr_set(modes[m]);
          u128 r = ops[k].fn(values[i], values[j]);
          report(ops[k].name, (int)(m * 100 + i), (int)j, r);
        }
      }
    }
    for (unsigned j = 0; j < sizeof(dw_values) / sizeof(dw_values[0]); j++) {
      u128 v = (u128)dw_values[j] << 64;
      fpscr_set(modes[m]);
      report("fromdp", (int)m, (int)j, op_fromdp(0, v));
      fpscr_set(modes[m]);
      report("fromsd", (int)m, (int)j, op_fromsd(0, v));
      fpscr_set(modes[m]);
      report("fromud", (int)m, (int)j, op_fromud(0, v));
    }
  }
  flush();
  return 0;
}

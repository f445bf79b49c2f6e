/* ISA 3.0 double- and single-precision additions and the half-precision
 * conversions: exponent compare, test data class, exponent and significand
 * extract and insert, the mask compares, type-C and type-J maximum and
 * minimum, and half <-> double/single. Every line is a result's bits with
 * the FPSCR without FR (and CR field 7 for the compares and tests). */
#include "vq_guest.h"

/* Preloaded into the target, which the assembly takes as an in-out operand, so that bits an
   instruction leaves alone show up as this pattern and not as whatever the register held. */
#define MARK Q(0x5555AAAA5555AAAAul, 0x1234567812345678ul)

/* The last entries sit on the edges of half precision. 65504 is its largest finite value and 65520
   lies halfway to 65536, so rounding to nearest overflows; 2^-24 is its smallest denormal and
   2^-25 is half of that, a tie that goes to zero. */
static const unsigned long dps[] = {
    0x3FF0000000000000ul, /* 1 */
    0x3FF8000000000000ul, /* 1.5 */
    0xBFF0000000000000ul, /* -1 */
    0x0000000000000000ul, /* +0 */
    0x8000000000000000ul, /* -0 */
    0x7FF0000000000000ul, /* +inf */
    0xFFF0000000000000ul, /* -inf */
    0x7FF8000000000000ul, /* quiet NaN */
    0x7FF4000000000001ul, /* signalling NaN */
    0x0000000000000001ul, /* denormal */
    0x3800000000000000ul, /* 2^-127 */
    0x3810000000000000ul, /* 2^-126 */
    0x3FF0000000400000ul, /* 1 + 2^-30 */
    0x40EFFE0000000000ul, /* 65520 */
    0x40EFFC0000000000ul, /* 65504 */
    0x3F10000000000000ul, /* 2^-14 */
    0x3E70000000000000ul, /* 2^-24 */
    0x3E60000000000000ul, /* 2^-25 */
};
#define ND (sizeof(dps) / sizeof(dps[0]))

/* The reference run drops UX when another element overflows, so no window
 * of four holds both an underflowing and an overflowing value. */
static const unsigned int sps[] = {
    0x3F800000u, 0x00000001u, 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
    0x7FC00000u, 0x7FA00001u, 0xBFC00000u, 0x38000000u, 0x477FF000u, 0x477FE000u,
    0x38800000u, 0x33800000u, 0x3F800001u, 0x7C01FFFFu,
};
#define NSP (sizeof(sps) / sizeof(sps[0]))

/* The FPSCR is read here, after the operation was evaluated as an argument or just before the
   call. Each caller therefore sets the FPSCR first and runs nothing else that changes it in
   between. */
static void report(const char* name, int i, int j, u128 r, unsigned long extra) {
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
  put_char(' ');
  put_hex(extra);
  put_char('\n');
}

/* XX3 forms on doubleword 0 of two VSRs (VRs here). */
#define XX3(fn, insn)                                                 \
  static u128 fn(u128 a, u128 b) {                                    \
    f128 r = from_bits(MARK), x = from_bits(a), y = from_bits(b);     \
    __asm__ volatile(insn " %x0,%x1,%x2" : "+v"(r) : "v"(x), "v"(y)); \
    return to_bits(r);                                                \
  }
/* The x modifier prints the VSR number of a vector register, 32 above its VR number. Where insn
   already holds its operands and an immediate, its closing # turns the operand text appended here
   into an assembler comment. */
#define XX2(fn, insn)                                     \
  static u128 fn(u128 b) {                                \
    f128 r = from_bits(MARK), y = from_bits(b);           \
    __asm__ volatile(insn " %x0,%x1" : "+v"(r) : "v"(y)); \
    return to_bits(r);                                    \
  }

XX3(op_cmpeq, "xscmpeqdp")
XX3(op_cmpge, "xscmpgedp")
XX3(op_cmpgt, "xscmpgtdp")
XX3(op_maxc, "xsmaxcdp")
XX3(op_minc, "xsmincdp")
XX3(op_maxj, "xsmaxjdp")
XX3(op_minj, "xsminjdp")
XX3(op_viexpdp, "xviexpdp")
XX3(op_viexpsp, "xviexpsp")
XX2(op_cvhpdp, "xscvhpdp")
XX2(op_cvdphp, "xscvdphp")
XX2(op_vcvhpsp, "xvcvhpsp")
XX2(op_vcvsphp, "xvcvsphp")
XX2(op_vxexpdp, "xvxexpdp")
XX2(op_vxexpsp, "xvxexpsp")
XX2(op_vxsigdp, "xvxsigdp")
XX2(op_vxsigsp, "xvxsigsp")
XX2(op_vtstdcdp, "xvtstdcdp %x0,%x1,0x7f #")
XX2(op_vtstdcsp, "xvtstdcsp %x0,%x1,0x23 #")

static unsigned long op_cmpexp(u128 a, u128 b) {
  unsigned long cr;
  f128 x = from_bits(a), y = from_bits(b);
  __asm__ volatile("xscmpexpdp 7,%x1,%x2\n\tmfcr %0" : "=r"(cr) : "v"(x), "v"(y) : "cr7");
  /* CR field 7 is the lowest nibble: 8 for less, 4 for greater, 2 for equal, 1 when either operand
     is a NaN. Only exponents count, so 1.5 against -1 gives 2. */
  return cr & 0xF;
}

/* Two tests of doubleword 0, one with every class selected and one with a narrow mask, returned as
   the high and low nibble. In a nibble 8 is the sign and 2 a match. The double forms give 0xA8 for
   -0: it matches the full mask but not the NaN mask 0x40. */
static unsigned long op_tstdc(u128 b, int single) {
  unsigned long c0, c1;
  f128 y = from_bits(b);
  if (single) {
    __asm__ volatile("xststdcsp 7,%x1,0x7f\n\tmfcr %0" : "=r"(c0) : "v"(y) : "cr7");
    /* Mask 0x03 selects the denormals of both signs. They are judged by single-precision range, so
       2^-127 matches here although it is a normal double. */
    __asm__ volatile("xststdcsp 7,%x1,0x03\n\tmfcr %0" : "=r"(c1) : "v"(y) : "cr7");
  } else {
    __asm__ volatile("xststdcdp 7,%x1,0x7f\n\tmfcr %0" : "=r"(c0) : "v"(y) : "cr7");
    __asm__ volatile("xststdcdp 7,%x1,0x40\n\tmfcr %0" : "=r"(c1) : "v"(y) : "cr7");
  }
  return (c0 & 0xF) << 4 | (c1 & 0xF);
}

/* The exponent lands in the high half and the significand, with the implicit bit added for normal
   numbers, in the low half: 1.5 gives 0x3FF and 0x0018000000000000. */
static u128 op_xexp_xsig(u128 b) {
  unsigned long e, s;
  f128 y = from_bits(b);
  __asm__ volatile("xsxexpdp %0,%x1" : "=r"(e) : "v"(y));
  __asm__ volatile("xsxsigdp %0,%x1" : "=r"(s) : "v"(y));
  return Q(e, s);
}

/* Sign and fraction come from ra, the exponent from the low 11 bits of rb. With ra the bits of 1
   and rb 0x12345, the exponent is 0x345 and the high doubleword 0x3450000000000000. */
static u128 op_siexp(unsigned long ra, unsigned long rb) {
  f128 r = from_bits(MARK);
  __asm__ volatile("xsiexpdp %x0,%1,%2" : "+v"(r) : "r"(ra), "r"(rb));
  return to_bits(r);
}

/* Cases where the reference run (qemu-user) departs from the architecture:
 * xsmaxcdp of two zeros (the result is B) and the type-J forms of a quiet
 * NaN A with a signalling NaN B (VXSNAN is set). */
static int is_zero(unsigned long d) { return (d << 1) == 0; }
/* The shift by 12 drops sign and exponent, so an infinity, whose fraction is zero, is not counted. */
static int is_nan(unsigned long d) {
  return (d & 0x7FF0000000000000ul) == 0x7FF0000000000000ul && (d << 12) != 0;
}
static int is_snan(unsigned long d) { return is_nan(d) && !(d & 0x0008000000000000ul); }
/* k is the position in the binary table of main: 3 and 4 are maxc and minc, 5 and 6 maxj and minj.
   Reordering that table means changing these numbers too. */
static int skip(unsigned k, unsigned i, unsigned j) {
  if ((k == 3 || k == 4) && is_zero(dps[i]) && is_zero(dps[j])) return 1;
  if ((k == 5 || k == 6) && is_nan(dps[i]) && is_snan(dps[j])) return 1;
  return 0;
}

/* The first argument becomes word 0, the most significant. The casts widen before the shift, since
   shifting a 32-bit value by 32 is undefined. */
static u128 words(unsigned a, unsigned b, unsigned c, unsigned d) {
  return Q((unsigned long)a << 32 | b, (unsigned long)c << 32 | d);
}

int main(void) {
  static const struct {
    const char* name;
    u128 (*fn)(u128, u128);
  } binary[] = {
      {"cmpeq", op_cmpeq}, {"cmpge", op_cmpge}, {"cmpgt", op_cmpgt}, {"maxc", op_maxc},
      {"minc", op_minc},   {"maxj", op_maxj},   {"minj", op_minj},
  };
  for (unsigned k = 0; k < sizeof(binary) / sizeof(binary[0]); k++)
    for (unsigned i = 0; i < ND; i++)
      for (unsigned j = 0; j < ND; j++) {
        if (skip(k, i, j)) continue;
        /* Clears the sticky status bits of the previous case and selects rounding to nearest. */
        fpscr_set(0);
        /* The low doublewords differ from each other and from MARK, so a result that took anything
           from them can be told apart. */
        u128 r = binary[k].fn(Q(dps[i], 0x1111), Q(dps[j], 0x2222));
        report(binary[k].name, (int)i, (int)j, r, 0);
      }
  for (unsigned i = 0; i < ND; i++)
    for (unsigned j = 0; j < ND; j++) {
      fpscr_set(0);
      unsigned long c = op_cmpexp(Q(dps[i], 0), Q(dps[j], 0));
      report("cmpexp", (int)i, (int)j, 0, c);
    }
  for (unsigned i = 0; i < ND; i++) {
    /* Pairing the table with its mirror image gives the vector forms two different elements, such
       as 1 beside 2^-25. */
    u128 v = Q(dps[i], dps[ND - 1 - i]);
    fpscr_set(0);
    report("tstdcdp", 0, (int)i, 0, op_tstdc(v, 0));
    fpscr_set(0);
    report("tstdcsp", 0, (int)i, 0, op_tstdc(v, 1));
    fpscr_set(0);
    report("xexpsig", 0, (int)i, op_xexp_xsig(v), 0);
    fpscr_set(0);
    report("siexp", 0, (int)i, op_siexp(dps[i], 0x12345 + i * 0x81), 0);
    fpscr_set(0);
    report("vxexpdp", 0, (int)i, op_vxexpdp(v), 0);
    fpscr_set(0);
    report("vxsigdp", 0, (int)i, op_vxsigdp(v), 0);
    fpscr_set(0);
    report("vtstdcdp", 0, (int)i, op_vtstdcdp(v), 0);
    fpscr_set(0);
    /* Only the low 11 bits of each doubleword of the second operand are used. At i = 1 exponent
       0x400 joins the fraction of 1.5, giving 3. */
    report("viexpdp", 0, (int)i, op_viexpdp(v, Q(0x3FF + i, 0x123456789 * i)), 0);
    /* The values are the RN field: nearest, toward zero, up, down. 65520 becomes infinity (0x7C00)
       in modes 0 and 2 but 0x7BFF in modes 1 and 3. */
    for (unsigned long rn = 0; rn < 4; rn++) {
      fpscr_set(rn);
      report("cvdphp", (int)rn, (int)i, op_cvdphp(v), 0);
    }
  }
  /* The window of four slides by one, 13 windows in all, so values away from the ends of the table
     pass through all four word positions. */
  for (unsigned i = 0; i + 3 < NSP; i++) {
    u128 v = words(sps[i], sps[i + 1], sps[i + 2], sps[i + 3]);
    fpscr_set(0);
    report("vxexpsp", 0, (int)i, op_vxexpsp(v), 0);
    fpscr_set(0);
    report("vxsigsp", 0, (int)i, op_vxsigsp(v), 0);
    fpscr_set(0);
    report("vtstdcsp", 0, (int)i, op_vtstdcsp(v), 0);
    fpscr_set(0);
    /* The exponent is the low 8 bits of each word, so 0x1FF acts as 0xFF. */
    report("viexpsp", 0, (int)i, op_viexpsp(v, words(0x80 + i, 0x1FF, 0, 0xFE)), 0);
    for (unsigned long rn = 0; rn < 4; rn++) {
      fpscr_set(rn);
      report("vcvsphp", (int)rn, (int)i, op_vcvsphp(v), 0);
    }
  }
  static const unsigned int hps[] = {0x3C00, 0xBC00, 0x0001, 0x8200, 0x7C00, 0xFC00,
                                     0x7E00, 0x7C01, 0x7BFF, 0x0400, 0x0000, 0x8000,
                                     0x3555, 0x03FF, 0xFE01, 0x5A5A};
  for (unsigned i = 0; i < sizeof(hps) / sizeof(hps[0]); i++) {
    fpscr_set(0);
    /* The half is the low 16 bits of doubleword 0; 0xABCD above it and 0x77 in the other
       doubleword must not affect the result. */
    report("cvhpdp", 0, (int)i, op_cvhpdp(Q(0xABCD000000000000ul | hps[i], 0x77)), 0);
    if (i + 3 < sizeof(hps) / sizeof(hps[0])) {
      fpscr_set(0);
      /* Each word carries its half in the low halfword; the filler in words 0 and 2 must be
         ignored. */
      u128 v = words(0x11110000u | hps[i], hps[i + 1], 0xFFFF0000u | hps[i + 2], hps[i + 3]);
      report("vcvhpsp", 0, (int)i, op_vcvhpsp(v), 0);
    }
  }
  flush();
  return 0;
}

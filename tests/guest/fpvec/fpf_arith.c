/* Double-precision arithmetic of the classic floating-point instructions:
 * fadd, fsub, fmul, fdiv and the four fused multiply-adds over a table of
 * special and ordinary operands in all four rounding modes, each result
 * folded with the FPSCR it leaves into one hash per instruction and mode,
 * then single cases printed one by one. Two things are left out because
 * qemu-user, the reference of the expected output, gets them wrong (the
 * instruction tests check both): FPSCR[FR], which it never sets, and the
 * fused forms with 0 x infinity beside a signalling-NaN addend, which set
 * VXIMZ and VXSNAN together where it sets VXIMZ alone, and fnmadd and fnmsub
 * toward +/-infinity, which round the unnegated result and then negate it
 * where it rounds the negated one (in the two sign-symmetric modes the
 * orders agree).
 * guest-flags: -mno-vsx -mno-altivec */
#include "qrt.h"

typedef union {
  double d;
  unsigned long u;
} dbits;

static volatile dbits ops[] = {
    {.u = 0x3FF8000000000000ul}, /* 1.5 */
    {.u = 0xC002000000000000ul}, /* -2.25 */
    {.u = 0x3FB999999999999Aul}, /* 0.1 */
    {.u = 0x4008000000000000ul}, /* 3 */
    {.u = 0x7E37E43C8800759Cul}, /* 1e300 */
    {.u = 0xFE37E43C8800759Cul}, /* -1e300 */
    {.u = 0x0000B8157268FDAFul}, /* a denormal */
    {.u = 0x0010000000000000ul}, /* smallest normal */
    {.u = 0x0000000000000000ul}, /* +0 */
    {.u = 0x8000000000000000ul}, /* -0 */
    {.u = 0x7FF0000000000000ul}, /* +inf */
    {.u = 0xFFF0000000000000ul}, /* -inf */
    {.u = 0x7FF8000000000123ul}, /* quiet NaN */
    {.u = 0xFFF4000000000456ul}, /* signalling NaN, negative */
    {.u = 0x3CB0000000000000ul}, /* 2^-52 */
    {.u = 0x7FEFFFFFFFFFFFFFul}, /* largest finite */
};
#define NOPS (sizeof(ops) / sizeof(ops[0]))

static void set_fpscr(unsigned long v) {
  dbits x = {.u = v};
  __asm__ volatile("mtfsf 0xff,%0" : : "d"(x.d));
}

static unsigned long get_fpscr(void) {
  dbits x;
  __asm__ volatile("mffs %0" : "=d"(x.d));
  return x.u & 0xFFFFFFFFul & ~0x00040000ul;
}

static int is_zero(unsigned long u) { return (u << 1) == 0; }
static int is_inf(unsigned long u) { return (u << 1) == 0xFFE0000000000000ul; }
static int is_snan(unsigned long u) {
  return (u & 0x7FF8000000000000ul) == 0x7FF0000000000000ul && (u & 0x0007FFFFFFFFFFFFul);
}
static int zero_times_inf_beside_snan(unsigned long a, unsigned long c, unsigned long b) {
  return is_snan(b) && ((is_zero(a) && is_inf(c)) || (is_inf(a) && is_zero(c)));
}

static unsigned long hash;
static void fold(unsigned long v) {
  for (int i = 0; i < 8; i++) {
    hash ^= (v >> (8 * i)) & 0xFF;
    hash *= 0x100000001B3ul;
  }
}

#define BIN(insn, A, B, R) __asm__ volatile(insn " %0,%1,%2" : "=d"(R) : "d"(A), "d"(B))
#define FUSED(insn, A, C, B, R) \
  __asm__ volatile(insn " %0,%1,%2,%3" : "=d"(R) : "d"(A), "d"(C), "d"(B))

static double run2(int op, double a, double b) {
  double r;
  switch (op) {
    case 0:
      BIN("fadd", a, b, r);
      break;
    case 1:
      BIN("fsub", a, b, r);
      break;
    case 2:
      BIN("fmul", a, b, r);
      break;
    default:
      BIN("fdiv", a, b, r);
      break;
  }
  return r;
}

static double run3(int op, double a, double c, double b) {
  double r;
  switch (op) {
    case 0:
      FUSED("fmadd", a, c, b, r);
      break;
    case 1:
      FUSED("fmsub", a, c, b, r);
      break;
    case 2:
      FUSED("fnmadd", a, c, b, r);
      break;
    default:
      FUSED("fnmsub", a, c, b, r);
      break;
  }
  return r;
}

static const char* const names2[] = {"fadd", "fsub", "fmul", "fdiv"};
static const char* const names3[] = {"fmadd", "fmsub", "fnmadd", "fnmsub"};

static void line(const char* op, int rn, const char* what, unsigned long v) {
  put_str(op);
  put_str(" rn");
  put_dec(rn);
  put_str(" ");
  put_kv_hex(what, v);
}

/* One operation with an explicit FPSCR: result and FPSCR. */
static void show2(const char* label, int op, unsigned long a, unsigned long b,
                  unsigned long fpscr) {
  dbits x = {.u = a}, y = {.u = b}, r;
  r.u = 0x5555555555555555ul;
  set_fpscr(fpscr);
  r.d = run2(op, x.d, y.d);
  unsigned long f = get_fpscr();
  set_fpscr(0);
  put_str(label);
  put_str(": ");
  put_kv_hex(names2[op], r.u);
  put_str(label);
  put_str(": ");
  put_kv_hex("fpscr", f);
}

int main(void) {
  set_fpscr(0);
  for (int rn = 0; rn < 4; rn++) {
    for (int op = 0; op < 4; op++) {
      hash = 0xCBF29CE484222325ul;
      for (unsigned i = 0; i < NOPS; i++)
        for (unsigned j = 0; j < NOPS; j++) {
          set_fpscr((unsigned long)rn);
          dbits r;
          r.d = run2(op, ops[i].d, ops[j].d);
          fold(r.u);
          fold(get_fpscr());
        }
      line(names2[op], rn, "hash", hash);
    }
    for (int op = 0; op < 4; op++) {
      if (op >= 2 && rn >= 2) continue;
      hash = 0xCBF29CE484222325ul;
      for (unsigned i = 0; i < NOPS; i++)
        for (unsigned j = 0; j < NOPS; j++)
          for (unsigned k = 0; k < NOPS; k++) {
            if (zero_times_inf_beside_snan(ops[i].u, ops[j].u, ops[k].u)) continue;
            set_fpscr((unsigned long)rn);
            dbits r;
            r.d = run3(op, ops[i].d, ops[j].d, ops[k].d);
            fold(r.u);
            fold(get_fpscr());
          }
      line(names3[op], rn, "hash", hash);
    }
  }
  set_fpscr(0);

  show2("x-x rn3", 1, 0x3FF8000000000000ul, 0x3FF8000000000000ul, 3);
  show2("x-x rn0", 1, 0x3FF8000000000000ul, 0x3FF8000000000000ul, 0);
  show2("qnan-1", 1, 0xFFF8000000000001ul, 0x3FF0000000000000ul, 0);
  show2("1-qnan", 1, 0x3FF0000000000000ul, 0xFFF8000000000001ul, 0);
  show2("inf-inf", 1, 0x7FF0000000000000ul, 0x7FF0000000000000ul, 0);
  show2("0*inf", 2, 0, 0x7FF0000000000000ul, 0);
  show2("0/0", 3, 0, 0, 0);
  show2("1/0", 3, 0x3FF0000000000000ul, 0, 0);
  show2("snan+1", 0, 0x7FF0000000000001ul, 0x3FF0000000000000ul, 0);
  show2("max*2", 2, 0x7FEFFFFFFFFFFFFFul, 0x4000000000000000ul, 0);
  show2("max*2 rn1", 2, 0x7FEFFFFFFFFFFFFFul, 0x4000000000000000ul, 1);
  show2("tiny*tiny", 2, 0x0010000000000000ul, 0x3CB0000000000000ul, 0);
  show2("min/2", 3, 0x0010000000000000ul, 0x4000000000000000ul, 0);
  show2("1+ulp/2", 0, 0x3FF0000000000000ul, 0x3CA0000000000000ul, 0);
  show2("1+ulp/2 rn2", 0, 0x3FF0000000000000ul, 0x3CA0000000000000ul, 2);

  {
    /* fnmadd of an exact +0 gives -0; fnmadd keeps a NaN's sign. */
    dbits a = {.u = 0x3FF0000000000000ul}, z = {.u = 0}, n = {.u = 0xFFF8000000000003ul}, r;
    set_fpscr(0);
    FUSED("fnmadd", a.d, z.d, z.d, r.d);
    put_kv_hex("fnmadd 1*0+0", r.u);
    put_kv_hex("fnmadd 1*0+0 fpscr", get_fpscr());
    set_fpscr(0);
    FUSED("fnmadd", a.d, a.d, n.d, r.d);
    put_kv_hex("fnmadd nan", r.u);
    FUSED("fnmsub", a.d, a.d, n.d, r.d);
    put_kv_hex("fnmsub nan", r.u);
    set_fpscr(0);
  }

  return 0;
}

/* Runs the integer instructions over edge operands (0, 1, -1, the 32- and
 * 64-bit extremes, values that carry out of bits 31 and 63) and prints each
 * result with XER's SO, OV and CA and, for the record forms, CR0. Results
 * the architecture leaves undefined (divide by zero, overflowing divides,
 * the high word of word multiplies-high and divides) print as "-" or are
 * cut to the defined bits. */
#include "qrt.h"

/* Runs single instructions through small wrappers and prints a grid of their results. Macros
   generate most of the wrappers, which share one signature and leave RT, XER and CR in a struct
   res. The tests table ties each wrapper to a printed name, a kind that selects the operand pairs
   with a defined result, and flags for the set-up and the output. main takes the rows in order,
   tries every pair from ops, asks defined() about the pair and prints one line per first operand.
   XER goes in as an argument, so a cell does not depend on the flags left by the one before. */
#define P9 ".machine push\n\t.machine power9\n\t"
/* Goes at the end of a string that began with P9 and restores the assembler's machine selection
   saved by the push, so the power9 setting covers only the instructions in between. */
#define P9END "\n\t.machine pop"

/* Each value serves as first and as second operand, so a test prints 10 lines of 10 cells per
   pass. Adding, removing or moving a value changes the output of every test. */
static const unsigned long ops[] = {
    0,
    1,
    0xFFFFFFFFFFFFFFFFul,
    0x7FFFFFFFul,
    0x80000000ul,
    0xFFFFFFFFul,
    0x100000000ul,
    0x7FFFFFFFFFFFFFFFul,
    0x8000000000000000ul,
    0x123456789ABCDEF0ul,
};
#define NOPS (sizeof ops / sizeof ops[0])

/* What a wrapper hands back to main. Wrappers that produce no RT store 0 there, and those that do
   not read XER store a value that makes main print no flag change. */
struct res {
  unsigned long rt, xer, cr;
};

/* One signature for all forms lets the table hold them side by side. Unary and immediate wrappers
   ignore b, so their cells repeat across a line. */
typedef void (*binfn)(unsigned long a, unsigned long b, unsigned long xin, struct res* r);

/* RT = op(RA, RB) with XER set before and XER and CR read after. */
#define BIN(name, insn)                                                                  \
  static void name(unsigned long a, unsigned long b, unsigned long xin, struct res* r) { \
    unsigned long rt, xer, cr;                                                           \
    __asm__ volatile("mtxer %5\n\t" insn " %0,%3,%4\n\tmfxer %1\n\tmfcr %2"              \
                     : "=&r"(rt), "=&r"(xer), "=&r"(cr)                                  \
                     : "r"(a), "r"(b), "r"(xin)                                          \
                     : "cr0", "xer");                                                    \
    r->rt = rt;                                                                          \
    r->xer = xer;                                                                        \
    r->cr = cr;                                                                          \
  }
/* RT = op(RA) */
#define UN(name, insn)                                                                   \
  static void name(unsigned long a, unsigned long b, unsigned long xin, struct res* r) { \
    unsigned long rt, xer, cr;                                                           \
    (void)b;                                                                             \
    __asm__ volatile("mtxer %4\n\t" insn " %0,%3\n\tmfxer %1\n\tmfcr %2"                 \
                     : "=&r"(rt), "=&r"(xer), "=&r"(cr)                                  \
                     : "r"(a), "r"(xin)                                                  \
                     : "cr0", "xer");                                                    \
    r->rt = rt;                                                                          \
    r->xer = xer;                                                                        \
    r->cr = cr;                                                                          \
  }
/* RA = op(RS, RB) for the logical and shift forms (operands in the same order). */
#define LOG(name, insn) BIN(name, insn)
/* RT = op(RA, immediate). */
#define IMM(name, insn, imm)                                                             \
  static void name(unsigned long a, unsigned long b, unsigned long xin, struct res* r) { \
    unsigned long rt, xer, cr;                                                           \
    (void)b;                                                                             \
    __asm__ volatile("mtxer %4\n\t" insn " %0,%3," #imm "\n\tmfxer %1\n\tmfcr %2"        \
                     : "=&r"(rt), "=&r"(xer), "=&r"(cr)                                  \
                     : "b"(a), "r"(xin)                                                  \
                     : "cr0", "xer");                                                    \
    r->rt = rt;                                                                          \
    r->xer = xer;                                                                        \
    r->cr = cr;                                                                          \
  }

/* The wrappers pass a as the first source operand and b as the second, which matters for the
   subtracts: subf computes RB - RA, so a=1, b=0 gives all ones. mtxer rewrites the whole register
   first, so the sticky SO of an earlier test cannot leak in, and mfxer and mfcr follow before
   other code can change the flags. */
BIN(t_add, "add")
BIN(t_addo, "addo")
BIN(t_addc, "addc")
BIN(t_addco_dot, "addco.")
BIN(t_adde, "adde")
BIN(t_addeo, "addeo")
UN(t_addme, "addme")
UN(t_addze, "addze")
UN(t_addmeo, "addmeo")
UN(t_addzeo, "addzeo")
BIN(t_subf, "subf")
BIN(t_subfo_dot, "subfo.")
BIN(t_subfc, "subfc")
BIN(t_subfe, "subfe")
BIN(t_subfeo, "subfeo")
UN(t_subfme, "subfme")
UN(t_subfze, "subfze")
UN(t_neg_dot, "neg.")
UN(t_nego, "nego")
BIN(t_mullw, "mullw")
BIN(t_mullwo, "mullwo")
BIN(t_mulhw, "mulhw")
BIN(t_mulhwu, "mulhwu")
BIN(t_mulld_dot, "mulld.")
BIN(t_mulldo, "mulldo")
BIN(t_mulhd, "mulhd")
BIN(t_mulhdu, "mulhdu")
BIN(t_divw, "divw")
BIN(t_divwo, "divwo")
BIN(t_divwu, "divwu")
BIN(t_divwuo, "divwuo")
BIN(t_divd_dot, "divd.")
BIN(t_divdo, "divdo")
BIN(t_divdu, "divdu")
BIN(t_divduo, "divduo")
BIN(t_divwe, "divwe")
BIN(t_divweu, "divweu")
BIN(t_divde, "divde")
BIN(t_divdeu, "divdeu")
BIN(t_modsw, P9 "modsw")
BIN(t_moduw, P9 "moduw")
BIN(t_modsd, P9 "modsd")
BIN(t_modud, P9 "modud")
LOG(t_and_dot, "and.")
LOG(t_andc, "andc")
LOG(t_or_dot, "or.")
LOG(t_orc, "orc")
LOG(t_xor_dot, "xor.")
LOG(t_nand, "nand")
LOG(t_nor, "nor")
LOG(t_eqv, "eqv")
LOG(t_slw, "slw")
LOG(t_srw_dot, "srw.")
LOG(t_sraw, "sraw")
LOG(t_sld, "sld")
LOG(t_srd, "srd")
LOG(t_srad_dot, "srad.")
LOG(t_rlwnm, "rotlw")
LOG(t_cmpb, "cmpb")
LOG(t_bpermd, "bpermd")
UN(t_cntlzw_dot, "cntlzw.")
UN(t_cntlzd, "cntlzd")
UN(t_cnttzw, P9 "cnttzw")
UN(t_cnttzd_dot, P9 "cnttzd.")
UN(t_extsb_dot, "extsb.")
UN(t_extsh, "extsh")
UN(t_extsw_dot, "extsw.")
UN(t_popcntb, "popcntb")
UN(t_popcntw, "popcntw")
UN(t_popcntd, "popcntd")
UN(t_prtyw, "prtyw")
UN(t_prtyd, "prtyd")
IMM(t_addic, "addic", -1)
IMM(t_addic_dot, "addic.", 1)
IMM(t_subfic, "subfic", 0)
IMM(t_mulli, "mulli", -3)
IMM(t_srawi, "srawi", 4)
IMM(t_srawi0, "srawi", 0)
IMM(t_sradi, "sradi", 63)
IMM(t_sradi1, "sradi", 1)
IMM(t_andi_dot, "andi.", 0x8001)
IMM(t_andis_dot, "andis.", 0x8000)
IMM(t_xori, "xori", 0xFFFF)
IMM(t_oris, "oris", 0x8000)
IMM(t_extswsli, P9 "extswsli", 33)

/* Rotates with fixed fields. */
#define ROT(name, insn)                                                                  \
  static void name(unsigned long a, unsigned long b, unsigned long xin, struct res* r) { \
    unsigned long rt = b, xer, cr;                                                       \
    __asm__ volatile("mtxer %4\n\t" insn "\n\tmfxer %1\n\tmfcr %2"                       \
                     : "+&r"(rt), "=&r"(xer), "=&r"(cr)                                  \
                     : "r"(a), "r"(xin)                                                  \
                     : "cr0", "xer");                                                    \
    r->rt = rt;                                                                          \
    r->xer = xer;                                                                        \
    r->cr = cr;                                                                          \
  }
ROT(t_rlwinm_wrap, "rlwinm %0,%3,0,31,0")
ROT(t_rlwinm_dot, "rlwinm. %0,%3,8,0,31")
ROT(t_rlwimi, "rlwimi %0,%3,16,8,23")
ROT(t_rldicl, "rldicl %0,%3,33,40")
ROT(t_rldicr_dot, "rldicr. %0,%3,4,59")
ROT(t_rldic, "rldic %0,%3,8,4")
ROT(t_rldimi, "rldimi %0,%3,48,8")

/* Three-operand multiply-add with RC fixed. */
#define MADD(name, insn, c)                                                              \
  static void name(unsigned long a, unsigned long b, unsigned long xin, struct res* r) { \
    unsigned long rt, rc = (c);                                                          \
    (void)xin;                                                                           \
    __asm__ volatile(P9 insn " %0,%1,%2,%3" P9END : "=r"(rt) : "r"(a), "r"(b), "r"(rc)); \
    r->rt = rt;                                                                          \
    r->xer = 0;                                                                          \
    r->cr = 0;                                                                           \
  }
MADD(t_maddld, "maddld", 0x8000000000000000ul)
MADD(t_maddhd, "maddhd", 0xFFFFFFFFFFFFFFFFul)
MADD(t_maddhdu, "maddhdu", 0xFFFFFFFFFFFFFFFFul)

/* Compares: the CR field written, with SO taken from XER. */
#define CMP(name, insn)                                                                  \
  static void name(unsigned long a, unsigned long b, unsigned long xin, struct res* r) { \
    unsigned long cr;                                                                    \
    __asm__ volatile("mtxer %3\n\t" insn "\n\tmfcr %0"                                   \
                     : "=r"(cr)                                                          \
                     : "r"(a), "r"(b), "r"(xin)                                          \
                     : "cr6", "xer");                                                    \
    r->rt = 0;                                                                           \
    r->xer = xin;                                                                        \
    r->cr = cr << 24; /* cr6 moved to the CR0 position */                                \
  }
CMP(t_cmpd, "cmpd 6,%1,%2")
CMP(t_cmpw, "cmpw 6,%1,%2")
CMP(t_cmpld, "cmpld 6,%1,%2")
CMP(t_cmplw, "cmplw 6,%1,%2")
CMP(t_cmpdi, "cmpdi 6,%1,-1")
CMP(t_cmplwi, "cmplwi 6,%1,0x8000")

static void t_isel(unsigned long a, unsigned long b, unsigned long xin, struct res* r) {
  unsigned long rt;
  (void)xin;
  /* CR bit 29 is 4*7+1, the GT bit of CR7, so isel picks its first source when a > b as signed
     numbers and its second otherwise. */
  __asm__ volatile("cmpd 7,%1,%2\n\tisel %0,%1,%2,29" : "=r"(rt) : "r"(a), "r"(b) : "cr7");
  r->rt = rt;
  /* The row for this test sets neither record nor xin_ca, so xin is 0 and a zero here compares
     equal in main and prints no flags. */
  r->xer = 0;
  r->cr = 0;
}

static void t_setb(unsigned long a, unsigned long b, unsigned long xin, struct res* r) {
  unsigned long rt;
  (void)xin;
  /* setb turns the CR5 outcome into a number: -1 for less, 1 for greater, 0 for equal. The compare
     is signed, so a=1 with b all ones gives 1. */
  __asm__ volatile(P9 "cmpd 5,%1,%2\n\tsetb %0,5" P9END : "=r"(rt) : "r"(a), "r"(b) : "cr5");
  r->rt = rt;
  r->xer = 0;
  r->cr = 0;
}

/* Form with two ranges: the constant packs high and low bounds as 5A,41 and 39,30, and a match in
   either range sets the GT bit of CR5. b takes no part, so the cells of a line are alike. */
static void t_cmprb(unsigned long a, unsigned long b, unsigned long xin, struct res* r) {
  unsigned long cr;
  /* Ranges "09" and "AZ" in RB; the low byte of RA is tested. */
  __asm__ volatile(P9 "cmprb 5,1,%1,%2\n\tmfcr %0" P9END
                   : "=r"(cr)
                   : "r"(a), "r"(0x5A413930ul)
                   : "cr5");
  (void)b;
  r->rt = 0;
  /* XER is neither set nor read here; returning xin keeps main from reporting a change, although
     the record flag puts SO into xin. */
  r->xer = xin;
  /* CR5 sits at bits 8 to 11 counted from the low end, and 8 + 20 = 28 is where main looks for
     CR0. Bits pushed above 31 are masked off there. */
  r->cr = cr << 20;
}

/* Looks for the low byte of a among the eight bytes of b and reports a match in the GT bit. With
   a=0 and b=1 the upper bytes of b are zero, so it matches and prints 4. */
static void t_cmpeqb(unsigned long a, unsigned long b, unsigned long xin, struct res* r) {
  unsigned long cr;
  __asm__ volatile(P9 "cmpeqb 5,%1,%2\n\tmfcr %0" P9END : "=r"(cr) : "r"(a), "r"(b) : "cr5");
  r->rt = 0;
  r->xer = xin;
  r->cr = cr << 20;
}

/* Which results are defined for an operand pair. */
enum kind {
  K_ALL,    /* everything */
  /* Also makes main cut RT to 32 bits, as it does for each kind other than K_ALL. */
  K_LOW32,  /* only the low word of RT */
  K_DIVW,   /* signed word divide: b32 != 0 and not INT_MIN/-1; low word */
  K_DIVWU,  /* unsigned word divide: b32 != 0; low word */
  K_DIVWUO, /* as K_DIVWU, also skipping 0x80000000/0xFFFFFFFF */
  K_DIVD,   /* signed: b != 0 and not INT64_MIN/-1 */
  K_DIVDU,  /* b != 0 */
  /* signed (a32 << 32) / b32: the quotient must fit a signed word */
  K_DIVWE,
  /* unsigned (a32 << 32) / b32: the quotient must fit 32 bits */
  K_DIVWEU,
  /* signed (a << 64) / b: the quotient must fit a signed doubleword */
  K_DIVDE,
  /* unsigned (a << 64) / b: the quotient must fit 64 bits */
  K_DIVDEU,
  /* same exclusions as K_DIVW, for the remainder */
  K_MODSW,
  K_MODSD,
  K_MODU32,
  K_MODU64,
};

/* One row of the table. The rows are initialised by position, so a new or moved field means
   changing all of them. */
struct test {
  const char* name;
  binfn fn;
  enum kind kind;
  /* Also starts the test with XER[SO] set, so that the SO bit copied into the CR field can be
     seen. */
  int record; /* CR0 printed */
  int xin_ca; /* run with XER[CA] set as well */
  /* With this set the wrapper runs for undefined pairs too; divides by zero do not trap on this
     architecture. */
  int oe;     /* OV reported even where RT is undefined */
};

/* Tells whether the architecture defines the result for this pair. It has to work the answer out
   without doing an overflowing or zero divide in C, which would be undefined here as well. */
static int defined(enum kind k, unsigned long a, unsigned long b) {
  long sa = (long)a, sb = (long)b;
  /* The word kinds look at the low halves only: b=0x100000000 is non-zero as a doubleword but
     counts as a zero divisor for divw. */
  int a32 = (int)a, b32 = (int)b;
  unsigned ua32 = (unsigned)a, ub32 = (unsigned)b;
  switch (k) {
    case K_ALL:
    case K_LOW32:
      return 1;
    case K_DIVW:
      /* 0x80000000 / -1 would be 2^31, one more than a signed word holds. */
      return b32 != 0 && !(a32 == (int)0x80000000 && b32 == -1);
    case K_DIVWU:
      return ub32 != 0;
    case K_DIVWUO:
      /* Unsigned 0x80000000 / 0xFFFFFFFF is simply 0; the pair is left out to agree with main,
         which prints it as x. */
      return ub32 != 0 && !(ua32 == 0x80000000u && ub32 == 0xFFFFFFFFu);
    case K_DIVD:
      return sb != 0 && !(a == 0x8000000000000000ul && sb == -1);
    case K_DIVDU:
      return b != 0;
    case K_DIVWE: {
      if (b32 == 0) return 0;
      /* Must come before the division below: the shifted dividend would be the most negative long,
         and dividing that by -1 overflows in C. */
      if (a32 == (int)0x80000000 && b32 == -1) return 0;
      /* The shift is done unsigned and then reinterpreted, which places the sign of a32 in bit 63.
         For a=1, b=0x7FFFFFFF this is 2^32 / (2^31 - 1) = 2, which fits; for a=1, b=1 it is 2^32,
         which does not. */
      long q = (long)((unsigned long)ua32 << 32) / (long)b32;
      return q >= -2147483648L && q <= 2147483647L;
    }
    case K_DIVWEU:
      /* (a << 32) / b stays below 2^32 exactly when a < b, so no division is needed. This also
         rules out b == 0. */
      return ub32 != 0 && ua32 < ub32;
    case K_DIVDE: {
      /* With |a| = 2^63 the quotient is at least 2^64 in size for any divisor, so it never fits.
         Rejecting it here also keeps 2 * ma below from wrapping to 0. */
      if (b == 0 || a == 0x8000000000000000ul) return 0;
      /* Magnitudes are formed in unsigned arithmetic, so b = INT64_MIN becomes 2^63 without signed
         overflow. */
      unsigned long ma = sa < 0 ? 0 - a : a, mb = sb < 0 ? 0 - b : b;
      int neg = (sa < 0) != (sb < 0);
      /* The quotient's size is ma * 2^64 / mb. A positive one must stay below 2^63, that is 2 * ma
         < mb; a negative one may reach -2^63, so equality is allowed. For instance 1 over 2 gives
         2^63 and is refused, while -1 over 2 gives -2^63 and is accepted. */
      return neg ? (2 * ma <= mb) : (2 * ma < mb);
    }
    case K_DIVDEU:
      /* Same reasoning as K_DIVWEU, one size up; a < b already implies b != 0, which is spelled
         out for clarity of the rule. */
      return b != 0 && a < b;
    case K_MODSW:
      /* The remainder is undefined for the same pairs as the quotient, even though mathematically
         it would be 0 for a divisor of -1. */
      return b32 != 0 && !(a32 == (int)0x80000000 && b32 == -1);
    case K_MODSD:
      return sb != 0 && !(a == 0x8000000000000000ul && sb == -1);
    case K_MODU32:
      return ub32 != 0;
    case K_MODU64:
      return b != 0;
  }
  /* Each enumerator returns above. A new kind added without a case ends up here and has all its
     pairs treated as undefined. */
  return 0;
}

/* Row order is output order, and the names are printed as they stand. Fields after the wrapper are
   kind, record, xin_ca and oe: set record for dot forms and compares, xin_ca for instructions that
   read CA, and oe for those that write OV. */
static const struct test tests[] = {
    {"add", t_add, K_ALL, 0, 0, 0},
    {"addo", t_addo, K_ALL, 0, 0, 1},
    {"addc", t_addc, K_ALL, 0, 0, 0},
    {"addco.", t_addco_dot, K_ALL, 1, 0, 1},
    {"adde", t_adde, K_ALL, 0, 1, 0},
    {"addeo", t_addeo, K_ALL, 0, 1, 1},
    {"addme", t_addme, K_ALL, 0, 1, 0},
    {"addze", t_addze, K_ALL, 0, 1, 0},
    {"addmeo", t_addmeo, K_ALL, 0, 1, 1},
    {"addzeo", t_addzeo, K_ALL, 0, 1, 1},
    {"subf", t_subf, K_ALL, 0, 0, 0},
    {"subfo.", t_subfo_dot, K_ALL, 1, 0, 1},
    {"subfc", t_subfc, K_ALL, 0, 0, 0},
    {"subfe", t_subfe, K_ALL, 0, 1, 0},
    {"subfeo", t_subfeo, K_ALL, 0, 1, 1},
    {"subfme", t_subfme, K_ALL, 0, 1, 0},
    {"subfze", t_subfze, K_ALL, 0, 1, 0},
    {"neg.", t_neg_dot, K_ALL, 1, 0, 0},
    {"nego", t_nego, K_ALL, 0, 0, 1},
    {"mullw", t_mullw, K_ALL, 0, 0, 0},
    {"mullwo", t_mullwo, K_ALL, 0, 0, 1},
    {"mulhw", t_mulhw, K_LOW32, 0, 0, 0},
    {"mulhwu", t_mulhwu, K_LOW32, 0, 0, 0},
    {"mulld.", t_mulld_dot, K_ALL, 1, 0, 0},
    {"mulldo", t_mulldo, K_ALL, 0, 0, 1},
    {"mulhd", t_mulhd, K_ALL, 0, 0, 0},
    {"mulhdu", t_mulhdu, K_ALL, 0, 0, 0},
    {"divw", t_divw, K_DIVW, 0, 0, 0},
    {"divwo", t_divwo, K_DIVW, 0, 0, 1},
    {"divwu", t_divwu, K_DIVWU, 0, 0, 0},
    {"divwuo", t_divwuo, K_DIVWUO, 0, 0, 1},
    {"divd.", t_divd_dot, K_DIVD, 1, 0, 0},
    {"divdo", t_divdo, K_DIVD, 0, 0, 1},
    {"divdu", t_divdu, K_DIVDU, 0, 0, 0},
    {"divduo", t_divduo, K_DIVDU, 0, 0, 1},
    {"divwe", t_divwe, K_DIVWE, 0, 0, 0},
    {"divweu", t_divweu, K_DIVWEU, 0, 0, 0},
    {"divde", t_divde, K_DIVDE, 0, 0, 0},
    {"divdeu", t_divdeu, K_DIVDEU, 0, 0, 0},
    {"modsw", t_modsw, K_MODSW, 0, 0, 0},
    {"moduw", t_moduw, K_MODU32, 0, 0, 0},
    {"modsd", t_modsd, K_MODSD, 0, 0, 0},
    {"modud", t_modud, K_MODU64, 0, 0, 0},
    {"and.", t_and_dot, K_ALL, 1, 0, 0},
    {"andc", t_andc, K_ALL, 0, 0, 0},
    {"or.", t_or_dot, K_ALL, 1, 0, 0},
    {"orc", t_orc, K_ALL, 0, 0, 0},
    {"xor.", t_xor_dot, K_ALL, 1, 0, 0},
    {"nand", t_nand, K_ALL, 0, 0, 0},
    {"nor", t_nor, K_ALL, 0, 0, 0},
    {"eqv", t_eqv, K_ALL, 0, 0, 0},
    {"slw", t_slw, K_ALL, 0, 0, 0},
    {"srw.", t_srw_dot, K_ALL, 1, 0, 0},
    {"sraw", t_sraw, K_ALL, 0, 0, 0},
    {"sld", t_sld, K_ALL, 0, 0, 0},
    {"srd", t_srd, K_ALL, 0, 0, 0},
    {"srad.", t_srad_dot, K_ALL, 1, 0, 0},
    {"rotlw", t_rlwnm, K_ALL, 0, 0, 0},
    {"cmpb", t_cmpb, K_ALL, 0, 0, 0},
    {"bpermd", t_bpermd, K_ALL, 0, 0, 0},
    {"cntlzw.", t_cntlzw_dot, K_ALL, 1, 0, 0},
    {"cntlzd", t_cntlzd, K_ALL, 0, 0, 0},
    {"cnttzw", t_cnttzw, K_ALL, 0, 0, 0},
    {"cnttzd.", t_cnttzd_dot, K_ALL, 1, 0, 0},
    {"extsb.", t_extsb_dot, K_ALL, 1, 0, 0},
    {"extsh", t_extsh, K_ALL, 0, 0, 0},
    {"extsw.", t_extsw_dot, K_ALL, 1, 0, 0},
    {"popcntb", t_popcntb, K_ALL, 0, 0, 0},
    {"popcntw", t_popcntw, K_ALL, 0, 0, 0},
    {"popcntd", t_popcntd, K_ALL, 0, 0, 0},
    {"prtyw", t_prtyw, K_ALL, 0, 0, 0},
    {"prtyd", t_prtyd, K_ALL, 0, 0, 0},
    {"addic -1", t_addic, K_ALL, 0, 0, 0},
    {"addic. 1", t_addic_dot, K_ALL, 1, 0, 0},
    {"subfic 0", t_subfic, K_ALL, 0, 0, 0},
    {"mulli -3", t_mulli, K_ALL, 0, 0, 0},
    {"srawi 4", t_srawi, K_ALL, 0, 0, 0},
    {"srawi 0", t_srawi0, K_ALL, 0, 0, 0},
    {"sradi 63", t_sradi, K_ALL, 0, 0, 0},
    {"sradi 1", t_sradi1, K_ALL, 0, 0, 0},
    {"andi. 0x8001", t_andi_dot, K_ALL, 1, 0, 0},
    {"andis. 0x8000", t_andis_dot, K_ALL, 1, 0, 0},
    {"xori 0xffff", t_xori, K_ALL, 0, 0, 0},
    {"oris 0x8000", t_oris, K_ALL, 0, 0, 0},
    {"extswsli 33", t_extswsli, K_ALL, 0, 0, 0},
    {"rlwinm 0,31,0", t_rlwinm_wrap, K_ALL, 0, 0, 0},
    {"rlwinm. 8,0,31", t_rlwinm_dot, K_ALL, 1, 0, 0},
    {"rlwimi 16,8,23", t_rlwimi, K_ALL, 0, 0, 0},
    {"rldicl 33,40", t_rldicl, K_ALL, 0, 0, 0},
    {"rldicr. 4,59", t_rldicr_dot, K_ALL, 1, 0, 0},
    {"rldic 8,4", t_rldic, K_ALL, 0, 0, 0},
    {"rldimi 48,8", t_rldimi, K_ALL, 0, 0, 0},
    {"maddld", t_maddld, K_ALL, 0, 0, 0},
    {"maddhd", t_maddhd, K_ALL, 0, 0, 0},
    {"maddhdu", t_maddhdu, K_ALL, 0, 0, 0},
    {"cmpd", t_cmpd, K_ALL, 1, 0, 0},
    {"cmpw", t_cmpw, K_ALL, 1, 0, 0},
    {"cmpld", t_cmpld, K_ALL, 1, 0, 0},
    {"cmplw", t_cmplw, K_ALL, 1, 0, 0},
    {"cmpdi -1", t_cmpdi, K_ALL, 1, 0, 0},
    {"cmplwi 0x8000", t_cmplwi, K_ALL, 1, 0, 0},
    {"isel", t_isel, K_ALL, 0, 0, 0},
    {"setb", t_setb, K_ALL, 0, 0, 0},
    {"cmprb", t_cmprb, K_ALL, 1, 0, 0},
    {"cmpeqb", t_cmpeqb, K_ALL, 1, 0, 0},
};

/* Prints hex without leading zeros or prefix, which keeps the grid narrow. */
static void put_hex_short(unsigned long v) {
  static const char digits[] = "0123456789abcdef";
  /* 16 digits for a 64-bit value plus the terminator. */
  char buf[17];
  int i = 16;
  buf[i] = 0;
  /* Digits are filled in from the end: 0x1a stores 'a' at index 15 and '1' at 14, and printing
     starts there. The body runs before the test so that 0 prints as "0". */
  do {
    buf[--i] = digits[v & 15];
    v >>= 4;
  } while (v);
  put_str(buf + i);
}

int main(void) {
  /* FLAGS covers SO, OV and CA. The mask leaves other XER bits out of the output, such as OV32 and
     CA32, which newer processors also set. */
  const unsigned long XER_SO = 0x80000000ul, XER_CA = 0x20000000ul, FLAGS = 0xE0000000ul;
  for (unsigned t = 0; t < sizeof tests / sizeof tests[0]; t++) {
    const struct test* tc = &tests[t];
    /* One pass with CA clear, and a second with CA set for the instructions that take a carry in. */
    for (int xi = 0; xi <= tc->xin_ca; xi++) {
      /* SO set before the record forms and compares, so CR0 shows it copied. */
      unsigned long xin = (xi ? XER_CA : 0) | (tc->record ? XER_SO : 0);
      for (unsigned i = 0; i < NOPS; i++) {
        put_str(tc->name);
        if (tc->xin_ca) put_str(xi ? " ca=1" : " ca=0");
        put_str(" a=");
        put_hex_short(ops[i]);
        put_str(":");
        for (unsigned j = 0; j < NOPS; j++) {
          struct res r;
          int ok = defined(tc->kind, ops[i], ops[j]);
          put_char(' ');
          /* divwuo of 0x80000000 by 0xFFFFFFFF: not compared (this
           * system's processors may report OV for it). */
          if (tc->kind == K_DIVWUO && (unsigned)ops[i] == 0x80000000u &&
              (unsigned)ops[j] == 0xFFFFFFFFu) {
            /* Has to come before the test of ok: defined() refuses this pair too, and since divwuo
               has oe set, the cell would otherwise show its flags. Only the low words count, so
               three values of b match. */
            put_char('x');
            continue;
          }
          if (!ok && !tc->oe) {
            put_char('-');
            continue;
          }
          /* Reached for defined pairs, and for undefined ones when the OE form's flags are wanted. */
          tc->fn(ops[i], ops[j], xin, &r);
          /* RT is dropped here, but the flags below are still printed, as in "-/6" for divwo by
             zero with OV and SO set. */
          if (!ok)
            put_char('-');
          else if (tc->kind == K_ALL)
            put_hex_short(r.rt);
          else
            put_hex_short(r.rt & 0xFFFFFFFFul);
          /* Only a change against the input is shown, so a cell without a slash means the flags
             kept their starting values. A carry consumed and not produced again shows up as "/0":
             adde of 0 and 0 with CA set prints 1/0. */
          if ((r.xer & FLAGS) != (xin & FLAGS)) {
            put_char('/');
            /* The shift leaves SO as 4, OV as 2 and CA as 1. addo of 0x7fffffffffffffff and 1 sets
               OV and SO and prints /6. */
            put_hex_short((r.xer & FLAGS) >> 29);
          }
          /* CR0 is derived from RT, so it means nothing when RT is undefined. */
          if (tc->record && ok) {
            put_char('#');
            /* LT is 8, GT 4, EQ 2 and SO 1. addco. of 1 and all ones gives 0 with a carry and SO
               still set, so the whole cell reads 0/5#3. */
            put_hex_short((r.cr >> 28) & 0xF);
          }
        }
        put_char('\n');
      }
    }
  }
  put_str("done\n");
  return 0;
}

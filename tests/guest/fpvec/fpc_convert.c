/* Conversions between integers and floating point (fcfid, fcfidu, fcfids,
 * fcfidus, the fctid and fctiw families), rounding to single precision (frsp)
 * and to an integral value (frin, friz, frip, frim), printed as bit patterns
 * with the FPSCR. For the conversions to integer the FPSCR is shown without
 * FPRF and the 32-bit forms without the high word, which processor models set
 * differently.
 * guest-flags: -mno-vsx -mno-altivec */
#include "fpc_guest.h"

/* FR is left out: its value is not compared here. */
static u64 get_fpscr(void) { return raw_fpscr() & 0xFFFBFFFFul; }
static void show(const char* name, u64 r, u64 fpscr_mask) {
  put_str(name);
  put_str(" r=");
  put_hex(r);
  put_str(" fpscr=");
  put_hex(get_fpscr() & fpscr_mask);
  put_char('\n');
}

#define CONV(insn, b, rmask, fmask)                            \
  do {                                                         \
    double r_;                                                 \
    set_fpscr(mode);                                           \
    __asm__ volatile(insn " %0,%1" : "=d"(r_) : "d"(d_of(b))); \
    show(insn, u_of(r_) & (rmask), fmask);                     \
  } while (0)

#define ALL 0xFFFFFFFFFFFFFFFFul
#define LOW 0x00000000FFFFFFFFul
#define NO_FPRF 0xFFFE0FFFul

static const u64 ONE = 0x3FF0000000000000ul, TWO_HALF = 0x4004000000000000ul,
                 NTWO_HALF = 0xC004000000000000ul, NTWO_SEVEN = 0xC005999999999999ul,
                 HALF = 0x3FE0000000000000ul, NHALF = 0xBFE0000000000000ul,
                 NPT9 = 0xBFECCCCCCCCCCCCDul, PT3 = 0x3FD3333333333333ul,
                 BIG = 0x7E37E43C8800759Cul, /* 1e300 */
    SMALL = 0x358DEE7A4AD4B81Ful,            /* 1e-50 */
    TENTH = 0x3FB999999999999Aul, THREE_E9 = 0x41E65A0BC0000000ul, NTHREE = 0xC008000000000000ul,
                 E19 = 0x43E158E460913D00ul, /* 1e19 */
    INF = 0x7FF0000000000000ul, NINF = 0xFFF0000000000000ul, QNAN = 0x7FF8000000000001ul,
                 SNAN = 0x7FF4000000000000ul, NZERO = 0x8000000000000000ul;

static void from_integer(u64 mode) {
  CONV("fcfid", 1ul, ALL, ALL);
  CONV("fcfid", (u64)-1l, ALL, ALL);
  CONV("fcfid", (1ul << 53) + 1, ALL, ALL);
  CONV("fcfid", 0x7FFFFFFFFFFFFFFFul, ALL, ALL);
  CONV("fcfid", 0ul, ALL, ALL);
  /* FPRF of the newer three is not compared. */
  CONV("fcfidu", ALL, ALL, NO_FPRF);
  CONV("fcfidu", 0x8000000000000001ul, ALL, NO_FPRF);
  CONV("fcfids", (1ul << 53) + 1, ALL, NO_FPRF);
  CONV("fcfids", (1ul << 24) + 1, ALL, NO_FPRF);
  CONV("fcfids", (u64)-3l, ALL, NO_FPRF);
  CONV("fcfidus", ALL, ALL, NO_FPRF);
  CONV("fcfidus", (1ul << 24) + 3, ALL, NO_FPRF);
}

static void to_integer(u64 mode) {
  static const u64 ops[] = {TWO_HALF, NTWO_HALF, NTWO_SEVEN, NPT9, BIG,  E19,  THREE_E9,
                            NTHREE,   INF,       NINF,       QNAN, SNAN, NZERO};
  unsigned i;
  for (i = 0; i < sizeof ops / sizeof ops[0]; i++) {
    u64 b = ops[i];
    put_kv_hex("op", b);
    CONV("fctid", b, ALL, NO_FPRF);
    CONV("fctidz", b, ALL, NO_FPRF);
    CONV("fctidu", b, ALL, NO_FPRF);
    CONV("fctiduz", b, ALL, NO_FPRF);
    CONV("fctiw", b, LOW, NO_FPRF);
    CONV("fctiwz", b, LOW, NO_FPRF);
    CONV("fctiwu", b, LOW, NO_FPRF);
    CONV("fctiwuz", b, LOW, NO_FPRF);
  }
}

static void rounding(u64 mode) {
  static const u64 ops[] = {TENTH, ONE, BIG, SMALL, 0x7FF8000012345678ul, SNAN, NINF, NZERO};
  /* SMALL rounds to zero, except toward +Inf where the result would be a
   * single denormal, whose class is not compared here. */
  static const u64 integral[] = {TWO_HALF, NTWO_HALF, HALF, NHALF, PT3,
                                 BIG,      QNAN,      SNAN, NZERO, NTWO_SEVEN};
  unsigned i;
  for (i = 0; i < sizeof ops / sizeof ops[0]; i++)
    if (!(ops[i] == SMALL && mode == 2)) CONV("frsp", ops[i], ALL, ALL);
  for (i = 0; i < sizeof integral / sizeof integral[0]; i++) {
    u64 b = integral[i];
    put_kv_hex("op", b);
    CONV("frin", b, ALL, ALL);
    CONV("friz", b, ALL, ALL);
    CONV("frip", b, ALL, ALL);
    CONV("frim", b, ALL, ALL);
  }
}

int main(void) {
  u64 mode;
  for (mode = 0; mode < 4; mode++) {
    put_kv_hex("mode", mode);
    from_integer(mode);
    to_integer(mode);
    rounding(mode);
  }
  /* Record forms copy FPSCR[0:3] into CR1. */
  {
    double r;
    unsigned long cr;
    set_fpscr(0);
    __asm__ volatile("fctid. %0,%2\n\tmfcr %1" : "=d"(r), "=r"(cr) : "d"(d_of(INF)) : "cr1");
    show("fctid.", u_of(r), NO_FPRF);
    put_kv_hex("  cr1", (cr >> 24) & 0xF);
    set_fpscr(0);
    __asm__ volatile("frsp. %0,%2\n\tmfcr %1" : "=d"(r), "=r"(cr) : "d"(d_of(BIG)) : "cr1");
    show("frsp.", u_of(r), ALL);
    put_kv_hex("  cr1", (cr >> 24) & 0xF);
    set_fpscr(0);
    __asm__ volatile("fcfid. %0,%2\n\tmfcr %1" : "=d"(r), "=r"(cr) : "d"(d_of(ALL)) : "cr1");
    show("fcfid.", u_of(r), ALL);
    put_kv_hex("  cr1", (cr >> 24) & 0xF);
    set_fpscr(0);
    __asm__ volatile("friz. %0,%2\n\tmfcr %1" : "=d"(r), "=r"(cr) : "d"(d_of(SNAN)) : "cr1");
    show("friz.", u_of(r), ALL);
    put_kv_hex("  cr1", (cr >> 24) & 0xF);
  }
  set_fpscr(0);
  return 0;
}

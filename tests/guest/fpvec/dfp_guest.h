/* Helpers of the decimal floating-point guests: values travel as 64-bit bit
 * patterns (decimal64, or the two doublewords of a decimal128 with the high
 * one first), so the output does not depend on the byte order. Each case
 * starts from a chosen FPSCR and a clear CR and prints its result, the FPSCR
 * and the CR it left. */
#ifndef DFP_GUEST_H
#define DFP_GUEST_H

#include "qrt.h"

typedef unsigned long u64;
typedef _Decimal128 D128;

static inline double d_of(u64 u) {
  union {
    u64 u;
    double d;
  } v = {u};
  return v.d;
}
static inline u64 u_of(double d) {
  union {
    double d;
    u64 u;
  } v = {d};
  return v.u;
}

/* All 64 bits of the FPSCR, the decimal rounding mode included. */
static inline void set_fpscr(u64 v) { __asm__ volatile("mtfsf 0xff,%0,1,0" : : "d"(d_of(v))); }
static inline u64 get_fpscr(void) {
  double d;
  __asm__ volatile("mffs %0" : "=d"(d));
  return u_of(d);
}
static inline void clear_cr(void) {
  __asm__ volatile("mtcrf 0xff,%0"
                   :
                   : "r"(0ul)
                   : "cr0", "cr1", "cr2", "cr3", "cr4", "cr5", "cr6", "cr7");
}
static inline u64 get_cr(void) {
  u64 r;
  __asm__ volatile("mfcr %0" : "=r"(r));
  return r;
}

/* A decimal128 from its two doublewords, and back. */
static inline D128 q_of(u64 hi, u64 lo) {
  D128 r;
  __asm__ volatile("fmr %0,%1\n\tfmr %L0,%2" : "=&d"(r) : "d"(d_of(hi)), "d"(d_of(lo)));
  return r;
}
static inline void q_split(D128 q, u64* hi, u64* lo) {
  double h, l;
  __asm__ volatile("fmr %0,%2\n\tfmr %1,%L2" : "=&d"(h), "=&d"(l) : "d"(q));
  *hi = u_of(h);
  *lo = u_of(l);
}

static u64 g_fpscr_base;

static void show1(const char* name, u64 r) {
  put_str(name);
  put_str(" = ");
  put_hex(r);
  put_char('\n');
}

static void showq(const char* name, D128 q) {
  u64 hi, lo;
  q_split(q, &hi, &lo);
  put_str(name);
  put_str(" = ");
  put_hex(hi);
  put_char(' ');
  put_hex(lo);
  put_char('\n');
}

/* FR is left out of the printed FPSCR: qemu-user does not model it (the
 * unit tests check it). */
#define FPSCR_FR 0x40000ul

static void show_status(const char* name) {
  u64 f = get_fpscr() & ~FPSCR_FR, c = get_cr();
  put_str(name);
  put_str(" fpscr=");
  put_hex(f);
  put_str(" cr=");
  put_hex(c);
  put_char('\n');
}

/* Runs one decimal64 operation from the base FPSCR and a clear CR, then
 * prints the status it left and its result. */
#define CASE(name, expr)     \
  do {                       \
    set_fpscr(g_fpscr_base); \
    clear_cr();              \
    u64 r_case = (expr);     \
    show_status(name);       \
    show1(name, r_case);     \
  } while (0)
/* The same for a decimal128 result. */
#define CASEQ(name, expr)    \
  do {                       \
    set_fpscr(g_fpscr_base); \
    clear_cr();              \
    D128 r_case = (expr);    \
    show_status(name);       \
    showq(name, r_case);     \
  } while (0)
/* The same for an instruction without a result (compares and tests). */
#define CASE0(name, stmt)    \
  do {                       \
    set_fpscr(g_fpscr_base); \
    clear_cr();              \
    stmt;                    \
    show_status(name);       \
  } while (0)

/* decimal64 operations on bit patterns. */
#define D_BIN(mn, a, b)                                                               \
  ({                                                                                  \
    double r_;                                                                        \
    __asm__ volatile(mn " %0,%1,%2" : "=d"(r_) : "d"(d_of(a)), "d"(d_of(b)) : "cr1"); \
    u_of(r_);                                                                         \
  })
#define D_UN(mn, b)                                                  \
  ({                                                                 \
    double r_;                                                       \
    __asm__ volatile(mn " %0,%1" : "=d"(r_) : "d"(d_of(b)) : "cr1"); \
    u_of(r_);                                                        \
  })
/* mn with an immediate before the target: "mn imm,FRT,FRB" (ddedpd, denbcd). */
#define D_IMM_B(mn, imm, b)                                                       \
  ({                                                                              \
    double r_;                                                                    \
    __asm__ volatile(mn " %2,%0,%1" : "=d"(r_) : "d"(d_of(b)), "i"(imm) : "cr1"); \
    u_of(r_);                                                                     \
  })
/* "mn FRT,FRA,imm" (shifts). */
#define D_A_IMM(mn, a, imm)                                                       \
  ({                                                                              \
    double r_;                                                                    \
    __asm__ volatile(mn " %0,%1,%2" : "=d"(r_) : "d"(d_of(a)), "i"(imm) : "cr1"); \
    u_of(r_);                                                                     \
  })
/* "mn FRT,FRA,FRB,RMC", "mn TE,FRT,FRB,RMC" and "mn R,FRT,FRB,RMC". */
#define D_BIN_RMC(mn, a, b, rmc)                                                                   \
  ({                                                                                               \
    double r_;                                                                                     \
    __asm__ volatile(mn " %0,%1,%2,%3" : "=d"(r_) : "d"(d_of(a)), "d"(d_of(b)), "i"(rmc) : "cr1"); \
    u_of(r_);                                                                                      \
  })
#define D_TE_RMC(mn, te, b, rmc)                                                              \
  ({                                                                                          \
    double r_;                                                                                \
    __asm__ volatile(mn " %2,%0,%1,%3" : "=d"(r_) : "d"(d_of(b)), "i"(te), "i"(rmc) : "cr1"); \
    u_of(r_);                                                                                 \
  })
#define D_RINT(mn, r, b, rmc)                                                                \
  ({                                                                                         \
    double r_;                                                                               \
    __asm__ volatile(mn " %2,%0,%1,%3" : "=d"(r_) : "d"(d_of(b)), "i"(r), "i"(rmc) : "cr1"); \
    u_of(r_);                                                                                \
  })

/* decimal128 operations. */
#define Q_BIN(mn, a, b)                                                   \
  ({                                                                      \
    D128 r_;                                                              \
    __asm__ volatile(mn " %0,%1,%2" : "=d"(r_) : "d"(a), "d"(b) : "cr1"); \
    r_;                                                                   \
  })
#define Q_UN(mn, b)                                            \
  ({                                                           \
    D128 r_;                                                   \
    __asm__ volatile(mn " %0,%1" : "=d"(r_) : "d"(b) : "cr1"); \
    r_;                                                        \
  })

/* Compares and tests into CR field 3. */
#define D_CMP(mn, a, b) __asm__ volatile(mn " 3,%0,%1" : : "d"(d_of(a)), "d"(d_of(b)) : "cr3")
#define D_TST_IMM(mn, a, imm) __asm__ volatile(mn " 3,%0,%1" : : "d"(d_of(a)), "i"(imm) : "cr3")
/* "mn BF,UIM,FRB" (dtstsfi, dtstsfiq). */
#define D_TSTSFI(mn, imm, b) __asm__ volatile(mn " 3,%1,%0" : : "d"(d_of(b)), "i"(imm) : "cr3")
#define Q_TSTSFI(mn, imm, b) __asm__ volatile(mn " 3,%1,%0" : : "d"(b), "i"(imm) : "cr3")
#define Q_CMP(mn, a, b) __asm__ volatile(mn " 3,%0,%1" : : "d"(a), "d"(b) : "cr3")
#define Q_TST_IMM(mn, a, imm) __asm__ volatile(mn " 3,%0,%1" : : "d"(a), "i"(imm) : "cr3")

#endif

/* Moves to and from the user-level special-purpose registers: LR, CTR, XER,
 * VRSAVE, the time base and the program priority register. */
#include "qrt.h"

/* Both moves share one asm statement, so the compiler can't put its own use of LR between them.
   The "lr" clobber makes it preserve the return address that mtlr overwrites. */
static unsigned long mflr_after_mtlr(unsigned long v) {
  unsigned long r;
  __asm__ volatile("mtlr %1\n\tmflr %0" : "=r"(r) : "r"(v) : "lr");
  return r;
}

static unsigned long mfctr_after_mtctr(unsigned long v) {
  unsigned long r;
  __asm__ volatile("mtctr %1\n\tmfctr %0" : "=r"(r) : "r"(v) : "ctr");
  return r;
}

static unsigned long mfxer_after_mtxer(unsigned long v) {
  unsigned long r;
  __asm__ volatile("mtxer %1\n\tmfxer %0" : "=r"(r) : "r"(v) : "xer");
  return r;
}

/* bdnz decrements CTR before testing it, so n = 1000 adds 1000 times. n must not be 0: the count
   would wrap and run 2^64 passes. */
static unsigned long count_with_ctr(unsigned long n) {
  unsigned long k = 0;
  __asm__ volatile("mtctr %1\n1:\taddi %0,%0,1\n\tbdnz 1b" : "+r"(k) : "r"(n) : "ctr");
  return k;
}

static unsigned long vrsave_round_trip(unsigned long v) {
  unsigned long r;
  __asm__ volatile("mtspr 256,%1\n\tmfspr %0,256" : "=r"(r) : "r"(v));
  return r;
}

static unsigned long timebase(void) {
  unsigned long t;
  __asm__ volatile("mfspr %0,268" : "=r"(t));
  return t;
}

/* The priority field is bits 11 to 13 counted from the top, hence the shift by 63 - 13 = 50.
   Medium priority reads back as 4. */
static unsigned long ppr_priority(void) {
  unsigned long p;
  __asm__ volatile("or 2,2,2\n\tmfspr %0,896" : "=r"(p)); /* medium priority */
  return (p >> 50) & 7;
}

int main(void) {
  static const unsigned long values[] = {0, 1, 0x123456789ABCDEF0ul, ~0ul};
  for (unsigned i = 0; i < sizeof values / sizeof values[0]; ++i) {
    put_kv_hex("lr", mflr_after_mtlr(values[i]));
    put_kv_hex("ctr", mfctr_after_mtctr(values[i]));
  }
  /* Sets the three flag bits at the top of the low word and all seven bits of the byte count. */
  put_kv_hex("xer_so_ov_ca_count", mfxer_after_mtxer(0xE000007Ful));
  put_kv_hex("xer_clear", mfxer_after_mtxer(0));
  put_kv_hex("ctr_loop", count_with_ctr(1000));
  put_kv_hex("vrsave", vrsave_round_trip(0xFFFF0000ul));
  unsigned long t0 = timebase(), t1 = timebase();
  put_str("tb_monotonic=");
  put_dec(t1 >= t0);
  put_char('\n');
  put_kv_hex("ppr_priority", ppr_priority());
  return 0;
}

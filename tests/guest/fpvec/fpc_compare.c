/* fcmpu and fcmpo: the CR field, FPCC and the invalid-operation bits for
 * ordered, equal, signed-zero, denormal, infinite and NaN operands. The class
 * bit C of FPRF is not compared after fcmpo (it stays as it was).
 * guest-flags: -mno-vsx -mno-altivec */
#include "fpc_guest.h"

static u64 get_fpscr(void) { return raw_fpscr() & 0xFFFFFFFFul; }

static const u64 ops[] = {
    0x3FF0000000000000ul, /* 1 */
    0x4000000000000000ul, /* 2 */
    0x0000000000000000ul, /* +0 */
    0x8000000000000000ul, /* -0 */
    0x0000000000000001ul, /* smallest denormal */
    0x8000000000000002ul, /* negative denormal */
    0x7FF0000000000000ul, /* +Inf */
    0xFFF0000000000000ul, /* -Inf */
    0x7FF8000000000000ul, /* QNaN */
    0xFFF4000000000000ul, /* SNaN */
};

int main(void) {
  unsigned i, j, n = sizeof ops / sizeof ops[0];
  for (i = 0; i < n; i++) {
    for (j = 0; j < n; j++) {
      unsigned long cr;
      double a = d_of(ops[i]), b = d_of(ops[j]);
      put_hex(ops[i]);
      put_char(' ');
      put_hex(ops[j]);
      set_fpscr(0);
      __asm__ volatile("fcmpu 6,%1,%2\n\tmfcr %0" : "=r"(cr) : "d"(a), "d"(b) : "cr6");
      put_str(" u: cr6=");
      put_hex((cr >> 4) & 0xF);
      put_str(" fpscr=");
      put_hex(get_fpscr());
      set_fpscr(0);
      __asm__ volatile("fcmpo 1,%1,%2\n\tmfcr %0" : "=r"(cr) : "d"(a), "d"(b) : "cr1");
      put_str(" o: cr1=");
      put_hex((cr >> 24) & 0xF);
      put_str(" fpscr=");
      put_hex(get_fpscr() & ~0x10000ul);
      put_char('\n');
    }
  }
  /* The class bit of FPRF stays as it was; only FPCC changes. */
  {
    unsigned long cr;
    set_fpscr(0x00011000);
    __asm__ volatile("fcmpu 0,%1,%2\n\tmfcr %0"
                     : "=r"(cr)
                     : "d"(d_of(ops[0])), "d"(d_of(ops[1]))
                     : "cr0");
    put_kv_hex("keep-c", get_fpscr());
  }
  set_fpscr(0);
  return 0;
}

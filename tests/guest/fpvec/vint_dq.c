/* Doubleword and quadword integer VMX operations and the ISA 2.07 integer
 * additions: doubleword arithmetic, shifts, compares (record forms print
 * CR6), packs with VSCR[SAT], unpacks, quadword add/subtract with carries,
 * vbpermq, counts, vgbbd, word multiplies and merges. */
#include "vint_harness.h"

/* Exercises doubleword and quadword VMX integer instructions through the same generated wrappers,
   printing result, VSCR and CR6 for each operand choice. One-source texts read register 1, which
   is why main sends them to vint_singles, the driver that varies only B. */
VINT_DEF(f_vaddudm, "vaddudm 3,0,1")
VINT_DEF(f_vsubudm, "vsubudm 3,0,1")
VINT_DEF(f_vmaxud, "vmaxud 3,0,1")
VINT_DEF(f_vminud, "vminud 3,0,1")
VINT_DEF(f_vmaxsd, "vmaxsd 3,0,1")
VINT_DEF(f_vminsd, "vminsd 3,0,1")
VINT_DEF(f_vrld, "vrld 3,0,1")
VINT_DEF(f_vsld, "vsld 3,0,1")
VINT_DEF(f_vsrd, "vsrd 3,0,1")
VINT_DEF(f_vsrad, "vsrad 3,0,1")
VINT_DEF(f_vcmpequd, "vcmpequd 3,0,1")
VINT_DEF(f_vcmpgtud, "vcmpgtud 3,0,1")
VINT_DEF(f_vcmpgtsd, "vcmpgtsd 3,0,1")
VINT_DEF(f_vcmpequd_dot, "vcmpequd. 3,0,1")
VINT_DEF(f_vcmpgtud_dot, "vcmpgtud. 3,0,1")
VINT_DEF(f_vcmpgtsd_dot, "vcmpgtsd. 3,0,1")
VINT_DEF(f_vpkudum, "vpkudum 3,0,1")
VINT_DEF(f_vpkudus, "vpkudus 3,0,1")
VINT_DEF(f_vpksdus, "vpksdus 3,0,1")
VINT_DEF(f_vpksdss, "vpksdss 3,0,1")
VINT_DEF(f_vadduqm, "vadduqm 3,0,1")
VINT_DEF(f_vaddcuq, "vaddcuq 3,0,1")
VINT_DEF(f_vsubuqm, "vsubuqm 3,0,1")
VINT_DEF(f_vsubcuq, "vsubcuq 3,0,1")
VINT_DEF(f_vbpermq, "vbpermq 3,0,1")
VINT_DEF(f_vmulesw, "vmulesw 3,0,1")
VINT_DEF(f_vmuleuw, "vmuleuw 3,0,1")
VINT_DEF(f_vmulosw, "vmulosw 3,0,1")
VINT_DEF(f_vmulouw, "vmulouw 3,0,1")
VINT_DEF(f_vmuluwm, "vmuluwm 3,0,1")
VINT_DEF(f_vmrgew, "vmrgew 3,0,1")
VINT_DEF(f_vmrgow, "vmrgow 3,0,1")
VINT_DEF(f_vupkhsw, "vupkhsw 3,1")
VINT_DEF(f_vupklsw, "vupklsw 3,1")
VINT_DEF(f_vclzb, "vclzb 3,1")
VINT_DEF(f_vclzh, "vclzh 3,1")
VINT_DEF(f_vclzw, "vclzw 3,1")
VINT_DEF(f_vclzd, "vclzd 3,1")
VINT_DEF(f_vgbbd, "vgbbd 3,1")
VINT_DEF(f_vpopcntb, "vpopcntb 3,1")
VINT_DEF(f_vpopcnth, "vpopcnth 3,1")
VINT_DEF(f_vpopcntw, "vpopcntw 3,1")
VINT_DEF(f_vpopcntd, "vpopcntd 3,1")
VINT_DEF(f_vaddeuqm, "vaddeuqm 3,0,1,2")
VINT_DEF(f_vaddecuq, "vaddecuq 3,0,1,2")
VINT_DEF(f_vsubeuqm, "vsubeuqm 3,0,1,2")
VINT_DEF(f_vsubecuq, "vsubecuq 3,0,1,2")

int main(void) {
  vint_pairs("vaddudm", f_vaddudm);
  vint_pairs("vsubudm", f_vsubudm);
  vint_pairs("vmaxud", f_vmaxud);
  vint_pairs("vminud", f_vminud);
  vint_pairs("vmaxsd", f_vmaxsd);
  vint_pairs("vminsd", f_vminsd);
  /* Doubleword shifts and rotates take their count from the low six bits of each B doubleword, so
     an all-ones B means 63. */
  vint_pairs("vrld", f_vrld);
  vint_pairs("vsld", f_vsld);
  vint_pairs("vsrd", f_vsrd);
  vint_pairs("vsrad", f_vsrad);
  vint_pairs("vcmpequd", f_vcmpequd);
  vint_pairs("vcmpgtud", f_vcmpgtud);
  vint_pairs("vcmpgtsd", f_vcmpgtsd);
  /* Only the record forms write CR6: 8 when both doublewords compare true, 2 when neither does. A
     mixed result leaves 0, which vint_print omits, as in vcmpgtsd. for pair 5 0. */
  vint_pairs("vcmpequd.", f_vcmpequd_dot);
  vint_pairs("vcmpgtud.", f_vcmpgtud_dot);
  vint_pairs("vcmpgtsd.", f_vcmpgtsd_dot);
  vint_pairs("vpkudum", f_vpkudum);
  /* Pair 1 0 separates the saturating packs: all ones clamps to FFFFFFFF with SAT here, -1 becomes
     0 with SAT in vpksdus, and vpksdss keeps -1 without SAT. */
  vint_pairs("vpkudus", f_vpkudus);
  vint_pairs("vpksdus", f_vpksdus);
  vint_pairs("vpksdss", f_vpksdss);
  /* The carry crosses the doublewords: pair 1 1 has a high half ending in F, where vaddudm ends in
     E. */
  vint_pairs("vadduqm", f_vadduqm);
  vint_pairs("vaddcuq", f_vaddcuq);
  vint_pairs("vsubuqm", f_vsubuqm);
  vint_pairs("vsubcuq", f_vsubcuq);
  /* Each B byte indexes a bit of A, and an index above 127 yields 0. The 16 bits land at the
     bottom of the high doubleword: pair 1 0 gives FFFF there, pair 1 1 gives 0. */
  vint_pairs("vbpermq", f_vbpermq);
  vint_pairs("vmulesw", f_vmulesw);
  vint_pairs("vmuleuw", f_vmuleuw);
  vint_pairs("vmulosw", f_vmulosw);
  vint_pairs("vmulouw", f_vmulouw);
  vint_pairs("vmuluwm", f_vmuluwm);
  vint_pairs("vmrgew", f_vmrgew);
  vint_pairs("vmrgow", f_vmrgow);
  vint_singles("vupkhsw", f_vupkhsw);
  vint_singles("vupklsw", f_vupklsw);
  vint_singles("vclzb", f_vclzb);
  vint_singles("vclzh", f_vclzh);
  vint_singles("vclzw", f_vclzw);
  vint_singles("vclzd", f_vclzd);
  /* Transposes each doubleword as an 8 by 8 bit matrix: 0000000100000001 in operand 6 becomes
     0000000000000011. */
  vint_singles("vgbbd", f_vgbbd);
  vint_singles("vpopcntb", f_vpopcntb);
  vint_singles("vpopcnth", f_vpopcnth);
  vint_singles("vpopcntw", f_vpopcntw);
  vint_singles("vpopcntd", f_vpopcntd);
  /* Only the lowest bit of C counts, as carry in: C patterns 0, 5 and 7 supply 0, 1 and 1. */
  vint_triples("vaddeuqm", f_vaddeuqm);
  vint_triples("vaddecuq", f_vaddecuq);
  /* Computes A + ~B + carry, so a carry of 1 means no borrow: triple 0 0 5 gives zero, 0 0 0 gives
     all ones. */
  vint_triples("vsubeuqm", f_vsubeuqm);
  vint_triples("vsubecuq", f_vsubecuq);
  return 0;
}

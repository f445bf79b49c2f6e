/* Base VMX integer arithmetic: modulo and saturating add and subtract,
 * carries, multiply-high/low-add, multiply-sum, sum-across, average, maximum,
 * minimum and multiply even/odd, on every pair of a set of edge patterns,
 * with VSCR[SAT] after each. */
#include "vint_harness.h"

/* Runs each base VMX integer instruction over a shared operand table and prints one line per
   operand combination. VINT_DEF turns every instruction text into a function that loads v0 to v3,
   clears VSCR and CR6, executes it and returns the target with both status values. The register
   numbers in the text are therefore fixed: 3 is the target, 0 and 1 the sources, 2 the third
   source. main passes two-source functions to vint_pairs and three-source ones to vint_triples,
   and its call order is the output order. */
VINT_DEF(f_vaddubm, "vaddubm 3,0,1")
VINT_DEF(f_vadduhm, "vadduhm 3,0,1")
VINT_DEF(f_vadduwm, "vadduwm 3,0,1")
VINT_DEF(f_vaddubs, "vaddubs 3,0,1")
VINT_DEF(f_vadduhs, "vadduhs 3,0,1")
VINT_DEF(f_vadduws, "vadduws 3,0,1")
VINT_DEF(f_vaddsbs, "vaddsbs 3,0,1")
VINT_DEF(f_vaddshs, "vaddshs 3,0,1")
VINT_DEF(f_vaddsws, "vaddsws 3,0,1")
VINT_DEF(f_vaddcuw, "vaddcuw 3,0,1")
VINT_DEF(f_vsububm, "vsububm 3,0,1")
VINT_DEF(f_vsubuhm, "vsubuhm 3,0,1")
VINT_DEF(f_vsubuwm, "vsubuwm 3,0,1")
VINT_DEF(f_vsububs, "vsububs 3,0,1")
VINT_DEF(f_vsubuhs, "vsubuhs 3,0,1")
VINT_DEF(f_vsubuws, "vsubuws 3,0,1")
VINT_DEF(f_vsubsbs, "vsubsbs 3,0,1")
VINT_DEF(f_vsubshs, "vsubshs 3,0,1")
VINT_DEF(f_vsubsws, "vsubsws 3,0,1")
VINT_DEF(f_vsubcuw, "vsubcuw 3,0,1")
VINT_DEF(f_vsumsws, "vsumsws 3,0,1")
VINT_DEF(f_vsum2sws, "vsum2sws 3,0,1")
VINT_DEF(f_vsum4ubs, "vsum4ubs 3,0,1")
VINT_DEF(f_vsum4sbs, "vsum4sbs 3,0,1")
VINT_DEF(f_vsum4shs, "vsum4shs 3,0,1")
VINT_DEF(f_vavgub, "vavgub 3,0,1")
VINT_DEF(f_vavgsb, "vavgsb 3,0,1")
VINT_DEF(f_vavguh, "vavguh 3,0,1")
VINT_DEF(f_vavgsh, "vavgsh 3,0,1")
VINT_DEF(f_vavguw, "vavguw 3,0,1")
VINT_DEF(f_vavgsw, "vavgsw 3,0,1")
VINT_DEF(f_vmaxub, "vmaxub 3,0,1")
VINT_DEF(f_vmaxsb, "vmaxsb 3,0,1")
VINT_DEF(f_vmaxuh, "vmaxuh 3,0,1")
VINT_DEF(f_vmaxsh, "vmaxsh 3,0,1")
VINT_DEF(f_vmaxuw, "vmaxuw 3,0,1")
VINT_DEF(f_vmaxsw, "vmaxsw 3,0,1")
VINT_DEF(f_vminub, "vminub 3,0,1")
VINT_DEF(f_vminsb, "vminsb 3,0,1")
VINT_DEF(f_vminuh, "vminuh 3,0,1")
VINT_DEF(f_vminsh, "vminsh 3,0,1")
VINT_DEF(f_vminuw, "vminuw 3,0,1")
VINT_DEF(f_vminsw, "vminsw 3,0,1")
VINT_DEF(f_vmuleub, "vmuleub 3,0,1")
VINT_DEF(f_vmulesb, "vmulesb 3,0,1")
VINT_DEF(f_vmuleuh, "vmuleuh 3,0,1")
VINT_DEF(f_vmulesh, "vmulesh 3,0,1")
VINT_DEF(f_vmuloub, "vmuloub 3,0,1")
VINT_DEF(f_vmulosb, "vmulosb 3,0,1")
VINT_DEF(f_vmulouh, "vmulouh 3,0,1")
VINT_DEF(f_vmulosh, "vmulosh 3,0,1")
VINT_DEF(f_vmhaddshs, "vmhaddshs 3,0,1,2")
VINT_DEF(f_vmhraddshs, "vmhraddshs 3,0,1,2")
VINT_DEF(f_vmladduhm, "vmladduhm 3,0,1,2")
VINT_DEF(f_vmsumubm, "vmsumubm 3,0,1,2")
VINT_DEF(f_vmsummbm, "vmsummbm 3,0,1,2")
VINT_DEF(f_vmsumuhm, "vmsumuhm 3,0,1,2")
VINT_DEF(f_vmsumuhs, "vmsumuhs 3,0,1,2")
VINT_DEF(f_vmsumshm, "vmsumshm 3,0,1,2")
VINT_DEF(f_vmsumshs, "vmsumshs 3,0,1,2")

int main(void) {
  vint_pairs("vaddubm", f_vaddubm);
  vint_pairs("vadduhm", f_vadduhm);
  vint_pairs("vadduwm", f_vadduwm);
  /* Saturating forms clamp and set SAT: pair 1 1 adds FF to FF and stays FF, where vaddubm wraps
     to FE. VSCR is cleared before every run, so the sticky SAT bit belongs to that line alone. */
  vint_pairs("vaddubs", f_vaddubs);
  vint_pairs("vadduhs", f_vadduhs);
  vint_pairs("vadduws", f_vadduws);
  vint_pairs("vaddsbs", f_vaddsbs);
  vint_pairs("vaddshs", f_vaddshs);
  vint_pairs("vaddsws", f_vaddsws);
  vint_pairs("vaddcuw", f_vaddcuw);
  vint_pairs("vsububm", f_vsububm);
  vint_pairs("vsubuhm", f_vsubuhm);
  vint_pairs("vsubuwm", f_vsubuwm);
  vint_pairs("vsububs", f_vsububs);
  vint_pairs("vsubuhs", f_vsubuhs);
  vint_pairs("vsubuws", f_vsubuws);
  vint_pairs("vsubsbs", f_vsubsbs);
  vint_pairs("vsubshs", f_vsubshs);
  vint_pairs("vsubsws", f_vsubsws);
  /* The result is a carry, not a borrow: each word is 1 when A >= B unsigned, so pair 0 0 gives 1
     and pair 0 1 gives 0. */
  vint_pairs("vsubcuw", f_vsubcuw);
  /* Adds all four signed words of A to the last word of B and zeroes the other words: pair 1 1
     gives -4 - 1 = -5, a low doubleword of 00000000FFFFFFFB. */
  vint_pairs("vsumsws", f_vsumsws);
  vint_pairs("vsum2sws", f_vsum2sws);
  vint_pairs("vsum4ubs", f_vsum4ubs);
  vint_pairs("vsum4sbs", f_vsum4sbs);
  vint_pairs("vsum4shs", f_vsum4shs);
  /* Averages round up without losing the carry: pair 0 1 gives (0 + 255 + 1) >> 1 = 80 here, but
     00 in vavgsb, where FF is -1. */
  vint_pairs("vavgub", f_vavgub);
  vint_pairs("vavgsb", f_vavgsb);
  vint_pairs("vavguh", f_vavguh);
  vint_pairs("vavgsh", f_vavgsh);
  vint_pairs("vavguw", f_vavguw);
  vint_pairs("vavgsw", f_vavgsw);
  vint_pairs("vmaxub", f_vmaxub);
  vint_pairs("vmaxsb", f_vmaxsb);
  vint_pairs("vmaxuh", f_vmaxuh);
  vint_pairs("vmaxsh", f_vmaxsh);
  vint_pairs("vmaxuw", f_vmaxuw);
  vint_pairs("vmaxsw", f_vmaxsw);
  vint_pairs("vminub", f_vminub);
  vint_pairs("vminsb", f_vminsb);
  vint_pairs("vminuh", f_vminuh);
  vint_pairs("vminsh", f_vminsh);
  vint_pairs("vminuw", f_vminuw);
  vint_pairs("vminsw", f_vminsw);
  vint_pairs("vmuleub", f_vmuleub);
  vint_pairs("vmulesb", f_vmulesb);
  vint_pairs("vmuleuh", f_vmuleuh);
  vint_pairs("vmulesh", f_vmulesh);
  vint_pairs("vmuloub", f_vmuloub);
  vint_pairs("vmulosb", f_vmulosb);
  vint_pairs("vmulouh", f_vmulouh);
  vint_pairs("vmulosh", f_vmulosh);
  /* Computes (A * B >> 15) + C per halfword. In triple 5 5 0 the top halfword 8000 squared gives
     32768, which clamps to 7FFF and sets SAT. */
  vint_triples("vmhaddshs", f_vmhaddshs);
  /* Adds 4000 hex before the shift: where triple 1 6 0 multiplies -1 by 1, this gives 0000 and
     vmhaddshs gives FFFF. */
  vint_triples("vmhraddshs", f_vmhraddshs);
  vint_triples("vmladduhm", f_vmladduhm);
  vint_triples("vmsumubm", f_vmsumubm);
  /* A is signed and B unsigned here: triple 1 1 0 sums four products of -1 * 255 to FFFFFC04,
     against 0003F804 from vmsumubm. */
  vint_triples("vmsummbm", f_vmsummbm);
  vint_triples("vmsumuhm", f_vmsumuhm);
  vint_triples("vmsumuhs", f_vmsumuhs);
  vint_triples("vmsumshm", f_vmsumshm);
  /* Triple 2 2 5 has a word where 40000000 + 7FFFFFFF overflows: this form clamps to 7FFFFFFF with
     SAT, vmsumshm wraps to BFFFFFFF. */
  vint_triples("vmsumshs", f_vmsumshs);
  return 0;
}

/* ISA 3.0 vector integer additions: absolute difference, compare not equal
 * (or zero) with record forms, trailing-zero counts, negate, parity, sign
 * extension, vbpermd, variable shifts, rotate with mask, extract and insert
 * at in-range positions, GPR-indexed extracts, vpermr, multiply by ten and
 * vmsumudm. vrldmi is left to the unit tests: qemu-user 7.2, the reference
 * of these outputs, does not keep the target's bits outside the mask. */
#include "vint_harness.h"

/* Wraps single vector instructions in functions, runs each over the shared inputs in vint_in and
   prints labelled results. Register numbers are fixed in the instruction text: most wrappers write
   register 3 and read 0, 1 and 2, while the VINT_DEF_GPR ones produce a general register. main
   hands most wrappers to the pair, single or triple runner, and loops by hand where inputs must be
   filtered or an index swept. An immediate position is part of the instruction, so each position
   needs its own wrapper. The order of calls in main fixes the order of the output. */
VINT_DEF(f_vabsdub, "vabsdub 3,0,1")
VINT_DEF(f_vabsduh, "vabsduh 3,0,1")
VINT_DEF(f_vabsduw, "vabsduw 3,0,1")
VINT_DEF(f_vcmpneb, "vcmpneb 3,0,1")
VINT_DEF(f_vcmpneh, "vcmpneh 3,0,1")
VINT_DEF(f_vcmpnew, "vcmpnew 3,0,1")
VINT_DEF(f_vcmpnezb, "vcmpnezb 3,0,1")
VINT_DEF(f_vcmpnezh, "vcmpnezh 3,0,1")
VINT_DEF(f_vcmpnezw, "vcmpnezw 3,0,1")
VINT_DEF(f_vcmpneb_dot, "vcmpneb. 3,0,1")
VINT_DEF(f_vcmpneh_dot, "vcmpneh. 3,0,1")
VINT_DEF(f_vcmpnew_dot, "vcmpnew. 3,0,1")
VINT_DEF(f_vcmpnezb_dot, "vcmpnezb. 3,0,1")
VINT_DEF(f_vcmpnezh_dot, "vcmpnezh. 3,0,1")
VINT_DEF(f_vcmpnezw_dot, "vcmpnezw. 3,0,1")
VINT_DEF(f_vbpermd, "vbpermd 3,0,1")
VINT_DEF(f_vslv, "vslv 3,0,1")
VINT_DEF(f_vsrv, "vsrv 3,0,1")
VINT_DEF(f_vrlwnm, "vrlwnm 3,0,1")
VINT_DEF(f_vrlwmi, "vrlwmi 3,0,1")
VINT_DEF(f_vrldnm, "vrldnm 3,0,1")
VINT_DEF(f_vmul10euq, "vmul10euq 3,0,1")
VINT_DEF(f_vmul10ecuq, "vmul10ecuq 3,0,1")
VINT_DEF(f_vctzb, "vctzb 3,1")
VINT_DEF(f_vctzh, "vctzh 3,1")
VINT_DEF(f_vctzw, "vctzw 3,1")
VINT_DEF(f_vctzd, "vctzd 3,1")
VINT_DEF(f_vnegw, "vnegw 3,1")
VINT_DEF(f_vnegd, "vnegd 3,1")
VINT_DEF(f_vprtybw, "vprtybw 3,1")
VINT_DEF(f_vprtybd, "vprtybd 3,1")
VINT_DEF(f_vprtybq, "vprtybq 3,1")
VINT_DEF(f_vextsb2w, "vextsb2w 3,1")
VINT_DEF(f_vextsb2d, "vextsb2d 3,1")
VINT_DEF(f_vextsh2w, "vextsh2w 3,1")
VINT_DEF(f_vextsh2d, "vextsh2d 3,1")
VINT_DEF(f_vextsw2d, "vextsw2d 3,1")
VINT_DEF(f_vpermr, "vpermr 3,0,1,2")
VINT_DEF(f_vmsumudm, "vmsumudm 3,0,1,2")
VINT_DEF(f_vextractub_0, "vextractub 3,1,0")
VINT_DEF(f_vextractub_1, "vextractub 3,1,1")
VINT_DEF(f_vextractub_2, "vextractub 3,1,2")
VINT_DEF(f_vextractub_3, "vextractub 3,1,3")
VINT_DEF(f_vextractub_4, "vextractub 3,1,4")
VINT_DEF(f_vextractub_5, "vextractub 3,1,5")
VINT_DEF(f_vextractub_6, "vextractub 3,1,6")
VINT_DEF(f_vextractub_7, "vextractub 3,1,7")
VINT_DEF(f_vextractub_8, "vextractub 3,1,8")
VINT_DEF(f_vextractub_9, "vextractub 3,1,9")
VINT_DEF(f_vextractub_10, "vextractub 3,1,10")
VINT_DEF(f_vextractub_11, "vextractub 3,1,11")
VINT_DEF(f_vextractub_12, "vextractub 3,1,12")
VINT_DEF(f_vextractub_13, "vextractub 3,1,13")
VINT_DEF(f_vextractub_14, "vextractub 3,1,14")
VINT_DEF(f_vextractub_15, "vextractub 3,1,15")
VINT_DEF(f_vextractuh_0, "vextractuh 3,1,0")
VINT_DEF(f_vextractuh_1, "vextractuh 3,1,1")
VINT_DEF(f_vextractuh_2, "vextractuh 3,1,2")
VINT_DEF(f_vextractuh_3, "vextractuh 3,1,3")
VINT_DEF(f_vextractuh_4, "vextractuh 3,1,4")
VINT_DEF(f_vextractuh_5, "vextractuh 3,1,5")
VINT_DEF(f_vextractuh_6, "vextractuh 3,1,6")
VINT_DEF(f_vextractuh_7, "vextractuh 3,1,7")
VINT_DEF(f_vextractuh_8, "vextractuh 3,1,8")
VINT_DEF(f_vextractuh_9, "vextractuh 3,1,9")
VINT_DEF(f_vextractuh_10, "vextractuh 3,1,10")
VINT_DEF(f_vextractuh_11, "vextractuh 3,1,11")
VINT_DEF(f_vextractuh_12, "vextractuh 3,1,12")
VINT_DEF(f_vextractuh_13, "vextractuh 3,1,13")
VINT_DEF(f_vextractuh_14, "vextractuh 3,1,14")
VINT_DEF(f_vextractuw_0, "vextractuw 3,1,0")
VINT_DEF(f_vextractuw_1, "vextractuw 3,1,1")
VINT_DEF(f_vextractuw_2, "vextractuw 3,1,2")
VINT_DEF(f_vextractuw_3, "vextractuw 3,1,3")
VINT_DEF(f_vextractuw_4, "vextractuw 3,1,4")
VINT_DEF(f_vextractuw_5, "vextractuw 3,1,5")
VINT_DEF(f_vextractuw_6, "vextractuw 3,1,6")
VINT_DEF(f_vextractuw_7, "vextractuw 3,1,7")
VINT_DEF(f_vextractuw_8, "vextractuw 3,1,8")
VINT_DEF(f_vextractuw_9, "vextractuw 3,1,9")
VINT_DEF(f_vextractuw_10, "vextractuw 3,1,10")
VINT_DEF(f_vextractuw_11, "vextractuw 3,1,11")
VINT_DEF(f_vextractuw_12, "vextractuw 3,1,12")
VINT_DEF(f_vextractd_0, "vextractd 3,1,0")
VINT_DEF(f_vextractd_1, "vextractd 3,1,1")
VINT_DEF(f_vextractd_2, "vextractd 3,1,2")
VINT_DEF(f_vextractd_3, "vextractd 3,1,3")
VINT_DEF(f_vextractd_4, "vextractd 3,1,4")
VINT_DEF(f_vextractd_5, "vextractd 3,1,5")
VINT_DEF(f_vextractd_6, "vextractd 3,1,6")
VINT_DEF(f_vextractd_7, "vextractd 3,1,7")
VINT_DEF(f_vextractd_8, "vextractd 3,1,8")
VINT_DEF(f_vinsertb_0, "vinsertb 3,1,0")
VINT_DEF(f_vinsertb_1, "vinsertb 3,1,1")
VINT_DEF(f_vinsertb_2, "vinsertb 3,1,2")
VINT_DEF(f_vinsertb_3, "vinsertb 3,1,3")
VINT_DEF(f_vinsertb_4, "vinsertb 3,1,4")
VINT_DEF(f_vinsertb_5, "vinsertb 3,1,5")
VINT_DEF(f_vinsertb_6, "vinsertb 3,1,6")
VINT_DEF(f_vinsertb_7, "vinsertb 3,1,7")
VINT_DEF(f_vinsertb_8, "vinsertb 3,1,8")
VINT_DEF(f_vinsertb_9, "vinsertb 3,1,9")
VINT_DEF(f_vinsertb_10, "vinsertb 3,1,10")
VINT_DEF(f_vinsertb_11, "vinsertb 3,1,11")
VINT_DEF(f_vinsertb_12, "vinsertb 3,1,12")
VINT_DEF(f_vinsertb_13, "vinsertb 3,1,13")
VINT_DEF(f_vinsertb_14, "vinsertb 3,1,14")
VINT_DEF(f_vinsertb_15, "vinsertb 3,1,15")
VINT_DEF(f_vinserth_0, "vinserth 3,1,0")
VINT_DEF(f_vinserth_1, "vinserth 3,1,1")
VINT_DEF(f_vinserth_2, "vinserth 3,1,2")
VINT_DEF(f_vinserth_3, "vinserth 3,1,3")
VINT_DEF(f_vinserth_4, "vinserth 3,1,4")
VINT_DEF(f_vinserth_5, "vinserth 3,1,5")
VINT_DEF(f_vinserth_6, "vinserth 3,1,6")
VINT_DEF(f_vinserth_7, "vinserth 3,1,7")
VINT_DEF(f_vinserth_8, "vinserth 3,1,8")
VINT_DEF(f_vinserth_9, "vinserth 3,1,9")
VINT_DEF(f_vinserth_10, "vinserth 3,1,10")
VINT_DEF(f_vinserth_11, "vinserth 3,1,11")
VINT_DEF(f_vinserth_12, "vinserth 3,1,12")
VINT_DEF(f_vinserth_13, "vinserth 3,1,13")
VINT_DEF(f_vinserth_14, "vinserth 3,1,14")
VINT_DEF(f_vinsertw_0, "vinsertw 3,1,0")
VINT_DEF(f_vinsertw_1, "vinsertw 3,1,1")
VINT_DEF(f_vinsertw_2, "vinsertw 3,1,2")
VINT_DEF(f_vinsertw_3, "vinsertw 3,1,3")
VINT_DEF(f_vinsertw_4, "vinsertw 3,1,4")
VINT_DEF(f_vinsertw_5, "vinsertw 3,1,5")
VINT_DEF(f_vinsertw_6, "vinsertw 3,1,6")
VINT_DEF(f_vinsertw_7, "vinsertw 3,1,7")
VINT_DEF(f_vinsertw_8, "vinsertw 3,1,8")
VINT_DEF(f_vinsertw_9, "vinsertw 3,1,9")
VINT_DEF(f_vinsertw_10, "vinsertw 3,1,10")
VINT_DEF(f_vinsertw_11, "vinsertw 3,1,11")
VINT_DEF(f_vinsertw_12, "vinsertw 3,1,12")
VINT_DEF(f_vinsertd_0, "vinsertd 3,1,0")
VINT_DEF(f_vinsertd_1, "vinsertd 3,1,1")
VINT_DEF(f_vinsertd_2, "vinsertd 3,1,2")
VINT_DEF(f_vinsertd_3, "vinsertd 3,1,3")
VINT_DEF(f_vinsertd_4, "vinsertd 3,1,4")
VINT_DEF(f_vinsertd_5, "vinsertd 3,1,5")
VINT_DEF(f_vinsertd_6, "vinsertd 3,1,6")
VINT_DEF(f_vinsertd_7, "vinsertd 3,1,7")
VINT_DEF(f_vinsertd_8, "vinsertd 3,1,8")
VINT_DEF(f_vmul10uq, "vmul10uq 3,0")
VINT_DEF(f_vmul10cuq, "vmul10cuq 3,0")
VINT_DEF_GPR(g_vextublx, "vextublx %[rt],%[ra],1")
VINT_DEF_GPR(g_vextubrx, "vextubrx %[rt],%[ra],1")
VINT_DEF_GPR(g_vextuhlx, "vextuhlx %[rt],%[ra],1")
VINT_DEF_GPR(g_vextuhrx, "vextuhrx %[rt],%[ra],1")
VINT_DEF_GPR(g_vextuwlx, "vextuwlx %[rt],%[ra],1")
VINT_DEF_GPR(g_vextuwrx, "vextuwrx %[rt],%[ra],1")
VINT_DEF_GPR(g_vclzlsbb, "vclzlsbb %[rt],1")
VINT_DEF_GPR(g_vctzlsbb, "vctzlsbb %[rt],1")

int main(void) {
  /* The difference is unsigned and never wraps: bytes 0x01 and 0xFF give 0xFE in either operand
     order. */
  vint_pairs("vabsdub", f_vabsdub);
  vint_pairs("vabsduh", f_vabsduh);
  vint_pairs("vabsduw", f_vabsduw);
  /* An element becomes all ones where the operands differ and zero where they match. */
  vint_pairs("vcmpneb", f_vcmpneb);
  vint_pairs("vcmpneh", f_vcmpneh);
  vint_pairs("vcmpnew", f_vcmpnew);
  /* The z forms also report a zero in either operand, so two zero bytes give 0xFF here but 0x00
     with vcmpneb. */
  vint_pairs("vcmpnezb", f_vcmpnezb);
  vint_pairs("vcmpnezh", f_vcmpnezh);
  vint_pairs("vcmpnezw", f_vcmpnezw);
  /* The record forms also set CR6, which tells whether all elements or none of them compared true;
     the dot is part of the mnemonic, hence separate wrappers. */
  vint_pairs("vcmpneb.", f_vcmpneb_dot);
  vint_pairs("vcmpneh.", f_vcmpneh_dot);
  vint_pairs("vcmpnew.", f_vcmpnew_dot);
  vint_pairs("vcmpnezb.", f_vcmpnezb_dot);
  vint_pairs("vcmpnezh.", f_vcmpnezh_dot);
  vint_pairs("vcmpnezw.", f_vcmpnezw_dot);
  /* Each byte of register 1 indexes a bit in the matching doubleword of register 0, with 0 the
     most significant. An index of 64 or more yields a 0 bit, and the eight bits gathered land in
     the low byte of that doubleword. */
  vint_pairs("vbpermd", f_vbpermd);
  /* Each byte has its own count, the low three bits of its byte in register 1, and takes in bits
     from the byte to its right. Bytes 0x12 0x34 with a count of 4 on the first give 0x23 there;
     the last byte takes in zeros. */
  vint_pairs("vslv", f_vslv);
  /* The mirror case: bits come in from the byte to the left, and the first byte takes in zeros. */
  vint_pairs("vsrv", f_vsrv);
  /* Each word of register 1 packs the rotate count in its low five bits, the mask end in the next
     byte and the mask begin in the one above. With 0x00081704, 0x12345678 rotates by 4 to
     0x23456781, and keeping bits 8 to 23 leaves 0x00456700. */
  vint_pairs("vrlwnm", f_vrlwnm);
  /* Bits outside the mask keep their old value, so register 3 is an input here as well as the
     target. */
  vint_pairs("vrlwmi", f_vrlwmi);
  /* The doubleword form lays out its control the same way but with six-bit fields, and clears the
     bits outside the mask. */
  vint_pairs("vrldnm", f_vrldnm);
  /* The extended forms with decimal carry-in digits only (low nibble of B
   * at most 9): a larger nibble has no architected result. */
  for (int i = 0; i < VINT_N; ++i)
    for (int j = 0; j < VINT_N; ++j) {
      /* The nibble tested belongs to the second argument, which the instruction reads as register
         1. An input ending in 0x9 runs, one ending in 0xA is skipped for every i. */
      if ((vint_in[j].lo & 0xF) > 9) continue;
      /* The wrapper takes four operands whatever the instruction uses. The last two are fixed
         entries because neither multiply reads register 2 or the old register 3; vint_in must
         therefore hold at least eight entries. */
      struct vres r = f_vmul10euq(&vint_in[i], &vint_in[j], &vint_in[3], &vint_in[7]);
      vint_print("vmul10euq", i, j, 0, &r);
      /* This gives the carry out of the same sum. It stays within one decimal digit: all ones
         times ten plus 9 is 10 * 2^128 - 1, so the carry is 9 and the low part all ones. */
      r = f_vmul10ecuq(&vint_in[i], &vint_in[j], &vint_in[3], &vint_in[7]);
      vint_print("vmul10ecuq", i, j, 0, &r);
    }
  /* A zero element has no set bit and counts as its full width: 8, 16, 32 or 64. */
  vint_singles("vctzb", f_vctzb);
  vint_singles("vctzh", f_vctzh);
  vint_singles("vctzw", f_vctzw);
  vint_singles("vctzd", f_vctzd);
  /* Negation wraps, so the most negative word, 0x80000000, yields itself. */
  vint_singles("vnegw", f_vnegw);
  vint_singles("vnegd", f_vnegd);
  /* Parity covers only the least significant bit of each byte, not all bits: word 0x01000101 gives
     1, and 0x01010000 gives 0. */
  vint_singles("vprtybw", f_vprtybw);
  vint_singles("vprtybd", f_vprtybd);
  vint_singles("vprtybq", f_vprtybq);
  /* The source is the low part of each wider element and the rest is ignored: word 0x12345680
     becomes 0xFFFFFF80. */
  vint_singles("vextsb2w", f_vextsb2w);
  vint_singles("vextsb2d", f_vextsb2d);
  vint_singles("vextsh2w", f_vextsh2w);
  vint_singles("vextsh2d", f_vextsh2d);
  vint_singles("vextsw2d", f_vextsw2d);
  /* Indexes count from the right end of registers 0 and 1 joined: 0 picks the last byte of
     register 1 and 31 the first byte of register 0. Only the low five bits of a control byte
     count. */
  vint_triples("vpermr", f_vpermr);
  /* Two 64 by 64 bit products and the 128-bit third operand are added modulo 2^128; the carry out
     is lost. */
  vint_triples("vmsumudm", f_vmsumudm);
  /* These two read register 0, not register 1 like the single-operand wrappers, so they go through
     the pair runner and their result does not depend on the second operand. */
  vint_pairs("vmul10uq", f_vmul10uq);
  vint_pairs("vmul10cuq", f_vmul10cuq);
  /* Positions are byte offsets from the most significant end. The extracted element is placed
     right-justified in the high doubleword, and the rest of the register is zero. */
  vint_singles("vextractub.0", f_vextractub_0);
  vint_singles("vextractub.1", f_vextractub_1);
  vint_singles("vextractub.2", f_vextractub_2);
  vint_singles("vextractub.3", f_vextractub_3);
  vint_singles("vextractub.4", f_vextractub_4);
  vint_singles("vextractub.5", f_vextractub_5);
  vint_singles("vextractub.6", f_vextractub_6);
  vint_singles("vextractub.7", f_vextractub_7);
  vint_singles("vextractub.8", f_vextractub_8);
  vint_singles("vextractub.9", f_vextractub_9);
  vint_singles("vextractub.10", f_vextractub_10);
  vint_singles("vextractub.11", f_vextractub_11);
  vint_singles("vextractub.12", f_vextractub_12);
  vint_singles("vextractub.13", f_vextractub_13);
  vint_singles("vextractub.14", f_vextractub_14);
  vint_singles("vextractub.15", f_vextractub_15);
  /* Offsets need not be multiples of the element size. The last one is 16 minus that size, so 14
     here, 12 for words and 8 for doublewords. */
  vint_singles("vextractuh.0", f_vextractuh_0);
  vint_singles("vextractuh.1", f_vextractuh_1);
  vint_singles("vextractuh.2", f_vextractuh_2);
  vint_singles("vextractuh.3", f_vextractuh_3);
  vint_singles("vextractuh.4", f_vextractuh_4);
  vint_singles("vextractuh.5", f_vextractuh_5);
  vint_singles("vextractuh.6", f_vextractuh_6);
  vint_singles("vextractuh.7", f_vextractuh_7);
  vint_singles("vextractuh.8", f_vextractuh_8);
  vint_singles("vextractuh.9", f_vextractuh_9);
  vint_singles("vextractuh.10", f_vextractuh_10);
  vint_singles("vextractuh.11", f_vextractuh_11);
  vint_singles("vextractuh.12", f_vextractuh_12);
  vint_singles("vextractuh.13", f_vextractuh_13);
  vint_singles("vextractuh.14", f_vextractuh_14);
  vint_singles("vextractuw.0", f_vextractuw_0);
  vint_singles("vextractuw.1", f_vextractuw_1);
  vint_singles("vextractuw.2", f_vextractuw_2);
  vint_singles("vextractuw.3", f_vextractuw_3);
  vint_singles("vextractuw.4", f_vextractuw_4);
  vint_singles("vextractuw.5", f_vextractuw_5);
  vint_singles("vextractuw.6", f_vextractuw_6);
  vint_singles("vextractuw.7", f_vextractuw_7);
  vint_singles("vextractuw.8", f_vextractuw_8);
  vint_singles("vextractuw.9", f_vextractuw_9);
  vint_singles("vextractuw.10", f_vextractuw_10);
  vint_singles("vextractuw.11", f_vextractuw_11);
  vint_singles("vextractuw.12", f_vextractuw_12);
  vint_singles("vextractd.0", f_vextractd_0);
  vint_singles("vextractd.1", f_vextractd_1);
  vint_singles("vextractd.2", f_vextractd_2);
  vint_singles("vextractd.3", f_vextractd_3);
  vint_singles("vextractd.4", f_vextractd_4);
  vint_singles("vextractd.5", f_vextractd_5);
  vint_singles("vextractd.6", f_vextractd_6);
  vint_singles("vextractd.7", f_vextractd_7);
  vint_singles("vextractd.8", f_vextractd_8);
  /* The byte comes from the low end of the high doubleword of register 1, where vextractub leaves
     its result. Only the byte at the given position changes, so the output also depends on the old
     register 3. */
  vint_singles("vinsertb.0", f_vinsertb_0);
  vint_singles("vinsertb.1", f_vinsertb_1);
  vint_singles("vinsertb.2", f_vinsertb_2);
  vint_singles("vinsertb.3", f_vinsertb_3);
  vint_singles("vinsertb.4", f_vinsertb_4);
  vint_singles("vinsertb.5", f_vinsertb_5);
  vint_singles("vinsertb.6", f_vinsertb_6);
  vint_singles("vinsertb.7", f_vinsertb_7);
  vint_singles("vinsertb.8", f_vinsertb_8);
  vint_singles("vinsertb.9", f_vinsertb_9);
  vint_singles("vinsertb.10", f_vinsertb_10);
  vint_singles("vinsertb.11", f_vinsertb_11);
  vint_singles("vinsertb.12", f_vinsertb_12);
  vint_singles("vinsertb.13", f_vinsertb_13);
  vint_singles("vinsertb.14", f_vinsertb_14);
  vint_singles("vinsertb.15", f_vinsertb_15);
  vint_singles("vinserth.0", f_vinserth_0);
  vint_singles("vinserth.1", f_vinserth_1);
  vint_singles("vinserth.2", f_vinserth_2);
  vint_singles("vinserth.3", f_vinserth_3);
  vint_singles("vinserth.4", f_vinserth_4);
  vint_singles("vinserth.5", f_vinserth_5);
  vint_singles("vinserth.6", f_vinserth_6);
  vint_singles("vinserth.7", f_vinserth_7);
  vint_singles("vinserth.8", f_vinserth_8);
  vint_singles("vinserth.9", f_vinserth_9);
  vint_singles("vinserth.10", f_vinserth_10);
  vint_singles("vinserth.11", f_vinserth_11);
  vint_singles("vinserth.12", f_vinserth_12);
  vint_singles("vinserth.13", f_vinserth_13);
  vint_singles("vinserth.14", f_vinserth_14);
  vint_singles("vinsertw.0", f_vinsertw_0);
  vint_singles("vinsertw.1", f_vinsertw_1);
  vint_singles("vinsertw.2", f_vinsertw_2);
  vint_singles("vinsertw.3", f_vinsertw_3);
  vint_singles("vinsertw.4", f_vinsertw_4);
  vint_singles("vinsertw.5", f_vinsertw_5);
  vint_singles("vinsertw.6", f_vinsertw_6);
  vint_singles("vinsertw.7", f_vinsertw_7);
  vint_singles("vinsertw.8", f_vinsertw_8);
  vint_singles("vinsertw.9", f_vinsertw_9);
  vint_singles("vinsertw.10", f_vinsertw_10);
  vint_singles("vinsertw.11", f_vinsertw_11);
  vint_singles("vinsertw.12", f_vinsertw_12);
  /* The whole high doubleword is the source; at position 8 it replaces the low half of the target. */
  vint_singles("vinsertd.0", f_vinsertd_0);
  vint_singles("vinsertd.1", f_vinsertd_1);
  vint_singles("vinsertd.2", f_vinsertd_2);
  vint_singles("vinsertd.3", f_vinsertd_3);
  vint_singles("vinsertd.4", f_vinsertd_4);
  vint_singles("vinsertd.5", f_vinsertd_5);
  vint_singles("vinsertd.6", f_vinsertd_6);
  vint_singles("vinsertd.7", f_vinsertd_7);
  vint_singles("vinsertd.8", f_vinsertd_8);
  {
    /* GPR-indexed extracts with in-range positions (bits above the low
     * four of the index are ignored), and the byte-LSB counts. */
    static const struct {
      const char* name;
      /* Takes the index as a general register value and the vector by pointer, and returns the
         extracted element zero-extended. */
      unsigned long (*fn)(unsigned long, const struct vq*);
      /* Element size in bytes; it bounds the index so that the element stays inside the register. */
      int n;
    } gx[] = {
        {"vextublx", g_vextublx, 1}, {"vextubrx", g_vextubrx, 1}, {"vextuhlx", g_vextuhlx, 2},
        {"vextuhrx", g_vextuhrx, 2}, {"vextuwlx", g_vextuwlx, 4}, {"vextuwrx", g_vextuwrx, 4},
    };
    /* The bound 6 must match the number of rows in gx. */
    for (int x = 0; x < 6; ++x)
      for (int j = 0; j < VINT_N; ++j)
        for (unsigned long k = 0; k <= (unsigned long)(16 - gx[x].n); ++k) {
          /* Odd inputs set bits 4 to 31 of the index: k = 3 becomes 0xFFFFFFF3 and must still
             select position 3. The label printed below is the plain k. */
          struct vres r = {gx[x].fn(k | (j & 1 ? 0xFFFFFFF0ul : 0), &vint_in[j]), 0, 0, 0};
          vint_print(gx[x].name, j, (int)k, 0, &r);
        }
    /* With the first value as the high half, the leading and trailing counts are 0 and 15, 15 and
       0, then 6 and 2. In the last row 0x02 and 0x04 are passed over because their low bit is
       clear. */
    static const struct vq lsb[] = {
        {0x0100000000000000ul, 0}, {0, 1}, {0x0002000400000300ul, 0x0000000000010000ul}};
    /* The 3 must match the rows of lsb, which are numbered on after the shared inputs. */
    for (int j = 0; j < VINT_N + 3; ++j) {
      const struct vq* b = j < VINT_N ? &vint_in[j] : &lsb[j - VINT_N];
      /* Neither instruction has an index operand, so the first argument is a dummy 0. If no byte
         has its low bit set, both counts are 16. */
      struct vres r1 = {g_vclzlsbb(0, b), 0, 0, 0}, r2 = {g_vctzlsbb(0, b), 0, 0, 0};
      vint_print("vclzlsbb", j, 0, 0, &r1);
      vint_print("vctzlsbb", j, 0, 0, &r2);
    }
  }
  return 0;
}

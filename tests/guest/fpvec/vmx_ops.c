/* VMX register-to-register operations on a few operand vectors: permute,
 * select, whole-register and element shifts and rotates, packs with VSCR[SAT],
 * unpacks, merges, splats, logical operations, integer compares with CR6 and
 * the VSCR moves. vsl and vsr get the same count in every byte: processors
 * differ in what they do with differing counts. Every instruction is written out in inline assembly
 * so the compiler's little-endian element renumbering plays no part; registers are given and
 * printed in big-endian element terms (vmx_guest.h). */
#include "vmx_guest.h"

// Each entry gives the high then the low doubleword, in big-endian element order. Entry 3 doubles
// as a vperm control: only the low five bits of a byte select from the 32 bytes of a followed by
// b, so 0x1F picks byte 15 of b and 0xE3 picks byte 3 of a.
static const struct v128 in[] = {
    {0x0001020304050607ul, 0x08090A0B0C0D0E0Ful}, {0x807F01FF7FFF8000ul, 0xFFFF00017FFFFFFFul},
    {0x80000000FFFF8000ul, 0x00008000123456F8ul}, {0x1F1E0A0B1312E3F5ul, 0x0F0703211C0D1506ul},
    {0x0000000000000000ul, 0xFFFFFFFFFFFFFFFFul},
};
#define NIN (sizeof in / sizeof in[0])

/* Operand pairs (a, b) and the third operand of the three-source forms. */
static const int pairs[][3] = {{0, 1, 3}, {1, 2, 0}, {2, 3, 1}, {3, 0, 2}, {1, 1, 4}, {4, 2, 3}};
// The position in pairs becomes the number printed after the name, so a new row belongs at the
// end. The two-source and compare loops ignore the third index. Row {1, 1, 4} compares a vector
// with itself, so every element is equal.
#define NPAIRS (sizeof pairs / sizeof pairs[0])

typedef vuc (*op2_fn)(vuc, vuc);
typedef vuc (*op3_fn)(vuc, vuc, vuc);
typedef vuc (*op1_fn)(vuc);

// The mnemonic is both pasted into the function name and turned into the assembly text. The
// volatile keeps the instruction even where the caller drops the result and wants only its effect
// on VSCR.
#define OP2(mn)                                                   \
  static vuc f_##mn(vuc a, vuc b) {                               \
    vuc r;                                                        \
    __asm__ volatile(#mn " %0,%1,%2" : "=v"(r) : "v"(a), "v"(b)); \
    return r;                                                     \
  }
// The operands go in as VRA, VRB, VRC. For vsel, c is the mask: a 1 bit takes the bit from b, a 0
// bit takes it from a.
#define OP3(mn)                                                              \
  static vuc f_##mn(vuc a, vuc b, vuc c) {                                   \
    vuc r;                                                                   \
    __asm__ volatile(#mn " %0,%1,%2,%3" : "=v"(r) : "v"(a), "v"(b), "v"(c)); \
    return r;                                                                \
  }
#define OP1(mn)                                        \
  static vuc f_##mn(vuc b) {                           \
    vuc r;                                             \
    __asm__ volatile(#mn " %0,%1" : "=v"(r) : "v"(b)); \
    return r;                                          \
  }
/* Forms with an immediate: a separate function per immediate. */
#define OPI(name, mn, imm)                                   \
  static vuc f_##name(vuc b) {                               \
    vuc r;                                                   \
    __asm__ volatile(#mn " %0,%1," #imm : "=v"(r) : "v"(b)); \
    return r;                                                \
  }
// The instruction has no vector source. The parameter is there only so that the function fits
// op1_fn, and such an operation prints the same value for every operand.
#define OPSI(name, mn, imm)                      \
  static vuc f_##name(vuc b) {                   \
    vuc r;                                       \
    (void)b;                                     \
    __asm__ volatile(#mn " %0," #imm : "=v"(r)); \
    return r;                                    \
  }
// The result is 16 bytes of a followed by b, starting at byte shb. For pair 0 and a shift of 5
// that is 05 to 0F from a and then 80 7F 01 FF 7F from b. A shift of 0 returns a.
#define OPSH(name, shb)                                                   \
  static vuc f_##name(vuc a, vuc b) {                                     \
    vuc r;                                                                \
    __asm__ volatile("vsldoi %0,%1,%2," #shb : "=v"(r) : "v"(a), "v"(b)); \
    return r;                                                             \
  }

// clang-format off
OP3(vperm) OP3(vsel)
OP2(vsl) OP2(vsr) OP2(vslo) OP2(vsro)
OPSH(vsldoi0, 0) OPSH(vsldoi5, 5) OPSH(vsldoi15, 15)
OP2(vrlb) OP2(vrlh) OP2(vrlw) OP2(vslb) OP2(vslh) OP2(vslw) OP2(vsrb) OP2(vsrh) OP2(vsrw)
OP2(vsrab) OP2(vsrah) OP2(vsraw)
OP2(vpkuhum) OP2(vpkuhus) OP2(vpkshus) OP2(vpkshss) OP2(vpkuwum) OP2(vpkuwus) OP2(vpkswus) OP2(vpkswss)
OP2(vpkpx)
OP1(vupkhsb) OP1(vupklsb) OP1(vupkhsh) OP1(vupklsh) OP1(vupkhpx) OP1(vupklpx)
OP2(vmrghb) OP2(vmrglb) OP2(vmrghh) OP2(vmrglh) OP2(vmrghw) OP2(vmrglw)
OPI(vspltb3, vspltb, 3) OPI(vspltb15, vspltb, 15) OPI(vsplth0, vsplth, 0) OPI(vsplth6, vsplth, 6)
OPI(vspltw1, vspltw, 1) OPI(vspltw3, vspltw, 3)
OPSI(vspltisb_m16, vspltisb, -16) OPSI(vspltisb7, vspltisb, 7) OPSI(vspltish_m1, vspltish, -1)
OPSI(vspltish15, vspltish, 15) OPSI(vspltisw_m9, vspltisw, -9) OPSI(vspltisw0, vspltisw, 0)
OP2(vand) OP2(vandc) OP2(vor) OP2(vxor) OP2(vnor) OP2(veqv) OP2(vnand) OP2(vorc)
    // clang-format on

    static const struct {
  const char* name;
  op2_fn f;
} ops2[] = {
    {"vslo", f_vslo},       {"vsro", f_vsro},         {"vsldoi0", f_vsldoi0},
    {"vsldoi5", f_vsldoi5}, {"vsldoi15", f_vsldoi15}, {"vrlb", f_vrlb},
    {"vrlh", f_vrlh},       {"vrlw", f_vrlw},         {"vslb", f_vslb},
    {"vslh", f_vslh},       {"vslw", f_vslw},         {"vsrb", f_vsrb},
    {"vsrh", f_vsrh},       {"vsrw", f_vsrw},         {"vsrab", f_vsrab},
    {"vsrah", f_vsrah},     {"vsraw", f_vsraw},       {"vpkuhum", f_vpkuhum},
    {"vpkuhus", f_vpkuhus}, {"vpkshus", f_vpkshus},   {"vpkshss", f_vpkshss},
    {"vpkuwum", f_vpkuwum}, {"vpkuwus", f_vpkuwus},   {"vpkswus", f_vpkswus},
    {"vpkswss", f_vpkswss}, {"vpkpx", f_vpkpx},       {"vmrghb", f_vmrghb},
    {"vmrglb", f_vmrglb},   {"vmrghh", f_vmrghh},     {"vmrglh", f_vmrglh},
    {"vmrghw", f_vmrghw},   {"vmrglw", f_vmrglw},     {"vand", f_vand},
    {"vandc", f_vandc},     {"vor", f_vor},           {"vxor", f_vxor},
    {"vnor", f_vnor},       {"veqv", f_veqv},         {"vnand", f_vnand},
    {"vorc", f_vorc},
};

static const struct {
  const char* name;
  op3_fn f;
} ops3[] = {{"vperm", f_vperm}, {"vsel", f_vsel}};

// The printed names carry the immediate, with its minus sign, which a function name cannot hold;
// hence "vspltisb-16" beside f_vspltisb_m16.
static const struct {
  const char* name;
  op1_fn f;
} ops1[] = {
    {"vupkhsb", f_vupkhsb},          {"vupklsb", f_vupklsb},        {"vupkhsh", f_vupkhsh},
    {"vupklsh", f_vupklsh},          {"vupkhpx", f_vupkhpx},        {"vupklpx", f_vupklpx},
    {"vspltb3", f_vspltb3},          {"vspltb15", f_vspltb15},      {"vsplth0", f_vsplth0},
    {"vsplth6", f_vsplth6},          {"vspltw1", f_vspltw1},        {"vspltw3", f_vspltw3},
    {"vspltisb-16", f_vspltisb_m16}, {"vspltisb7", f_vspltisb7},    {"vspltish-1", f_vspltish_m1},
    {"vspltish15", f_vspltish15},    {"vspltisw-9", f_vspltisw_m9}, {"vspltisw0", f_vspltisw0},
};

/* Compares: record form, the result and CR6 from one asm block. */
#define CMP(mn)                                                                                \
  static vuc c_##mn(vuc a, vuc b, u64* cr) {                                                   \
    vuc r;                                                                                     \
    u64 c;                                                                                     \
    __asm__ volatile(#mn ". %0,%2,%3\n\tmfcr %1" : "=v"(r), "=r"(c) : "v"(a), "v"(b) : "cr6"); \
    *cr = (c >> 4) & 0xF;                                                                      \
    return r;                                                                                  \
  }
// clang-format off
CMP(vcmpequb) CMP(vcmpequh) CMP(vcmpequw) CMP(vcmpgtub) CMP(vcmpgtuh) CMP(vcmpgtuw)
CMP(vcmpgtsb) CMP(vcmpgtsh) CMP(vcmpgtsw)
    // clang-format on
    typedef vuc (*cmp_fn)(vuc, vuc, u64*);
// The trailing dot in the names marks the record form, the one that also writes CR6.
static const struct {
  const char* name;
  cmp_fn f;
} cmps[] = {
    {"vcmpequb.", c_vcmpequb}, {"vcmpequh.", c_vcmpequh}, {"vcmpequw.", c_vcmpequw},
    {"vcmpgtub.", c_vcmpgtub}, {"vcmpgtuh.", c_vcmpgtuh}, {"vcmpgtuw.", c_vcmpgtuw},
    {"vcmpgtsb.", c_vcmpgtsb}, {"vcmpgtsh.", c_vcmpgtsh}, {"vcmpgtsw.", c_vcmpgtsw},
};

// The meaning of p depends on the caller: a row of pairs, an index into in, or an operand and
// shift count combined.
static void line(const char* name, int p, vuc r, int with_sat) {
  struct v128 x = image(r);
  put_str(name);
  put_char('.');
  put_dec(p);
  put_char(' ');
  put_hex(x.hi);
  put_char(' ');
  put_hex(x.lo);
  // SAT is read only now, after the operation has run, so the caller must have cleared VSCR before
  // the operation and run nothing else that saturates in between.
  if (with_sat) {
    put_str(" sat=");
    put_dec((long)sat());
  }
  put_char('\n');
}

int main(void) {
  for (unsigned i = 0; i < sizeof ops2 / sizeof ops2[0]; i++)
    for (unsigned p = 0; p < NPAIRS; p++) {
      // SAT stays set until it is written, so without this a single saturating pack would mark all
      // the lines after it.
      clear_vscr();
      // For pair 0, vpkuhus turns halfword 0x0001 into 01 but clamps 0x0203 to FF and sets SAT,
      // while vpkuhum keeps the low byte 03 and leaves SAT clear.
      vuc r = ops2[i].f(mkv(in[pairs[p][0]]), mkv(in[pairs[p][1]]));
      line(ops2[i].name, (int)p, r, 1);
    }
  for (unsigned i = 0; i < sizeof ops3 / sizeof ops3[0]; i++)
    for (unsigned p = 0; p < NPAIRS; p++)
      line(ops3[i].name, (int)p,
           ops3[i].f(mkv(in[pairs[p][0]]), mkv(in[pairs[p][1]]), mkv(in[pairs[p][2]])), 0);
  for (unsigned i = 0; i < sizeof ops1 / sizeof ops1[0]; i++)
    for (unsigned p = 0; p < NIN; p++) line(ops1[i].name, (int)p, ops1[i].f(mkv(in[p])), 0);
  for (unsigned i = 0; i < sizeof cmps / sizeof cmps[0]; i++)
    for (unsigned p = 0; p < NPAIRS; p++) {
      // The compare function leaves the four bits of CR6 here: 8 when all elements compare true, 2
      // when none does, 0 for a mixture. Pair 4 gives 8 for the equal compares and 2 for the
      // greater-than ones.
      u64 cr;
      vuc r = cmps[i].f(mkv(in[pairs[p][0]]), mkv(in[pairs[p][1]]), &cr);
      line(cmps[i].name, (int)p, r, 0);
      put_kv_hex("  cr6", cr);
    }
  /* vsl and vsr with the same count in every byte (processors differ when
   * the counts differ). */
  for (unsigned p = 0; p < NIN; p++)
    for (u64 c = 0; c < 8; c += 3) {
      // The multiplication copies the count into all eight bytes of a doubleword, so 3 becomes
      // 0x0303030303030303. Counts 0, 3 and 6 are below 8, which keeps the label p * 8 + c unique:
      // operand 2 with count 6 prints as 22. For operand 4, vsl by 3 carries across the
      // doublewords and gives 7 in the high one.
      vuc count = mk(c * 0x0101010101010101ul, c * 0x0101010101010101ul);
      line("vsl", (int)(p * 8 + c), f_vsl(mkv(in[p]), count), 0);
      line("vsr", (int)(p * 8 + c), f_vsr(mkv(in[p]), count), 0);
    }
  /* Saturation is sticky: a pack that saturates, then one that does not. */
  clear_vscr();
  // Halfword 0x807F is -32641, below the signed byte range, so this pack sets SAT. The result
  // itself is not needed.
  f_vpkshss(mkv(in[1]), mkv(in[0]));
  // A modulo pack neither sets nor clears SAT, so the bit from the line before must still be there
  // when it is printed.
  f_vpkuhum(mkv(in[1]), mkv(in[0]));
  put_kv_hex("sticky sat", sat());
  /* mfvscr returns VSCR in the low word (only NJ and SAT are printed:
   * the other bits are reserved). */
  {
    // All ones asks for every VSCR bit at once. On the way back mfvscr zeroes the other three
    // words, so the high doubleword is printed whole, while the mask keeps NJ (0x10000) and SAT
    // (0x1) of the low one.
    vuc v = mk(~0ul, ~0ul), r;
    struct v128 x;
    __asm__ volatile("mtvscr %1\n\tmfvscr %0" : "=v"(r) : "v"(v));
    x = image(r);
    show2("mtvscr/mfvscr", x.hi, x.lo & 0x00010001ul);
    clear_vscr();
  }
  return 0;
}

// The integer routines over the edge-operand matrix of the guest program
// int_edge, compared line by line with that program's output under
// qemu-user (tests/guest/expected/int_edge.out): an independent reference
// for every result, XER SO/OV/CA and CR0 the program prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_env.h"

using namespace fake;

// The routines have C linkage, so this pastes each mnemonic onto semantic_; a record form's dot is
// spelled _dot, as in semantic_addco_dot for "addco.". The macro is undefined after the list,
// which keeps so short a name out of the rest of the file.
#define DECL(n) extern "C" EXEStatus semantic_##n(IOPDesc*);
// clang-format off
DECL(add)
DECL(addo)
DECL(addc)
DECL(addco_dot)
DECL(adde)
DECL(addeo)
DECL(addme)
DECL(addze)
DECL(addmeo)
DECL(addzeo)
DECL(subf)
DECL(subfo_dot)
DECL(subfc)
DECL(subfe)
DECL(subfeo)
DECL(subfme)
DECL(subfze)
DECL(neg_dot)
DECL(nego)
DECL(mullw)
DECL(mullwo)
DECL(mulhw)
DECL(mulhwu)
DECL(mulld_dot)
DECL(mulldo)
DECL(mulhd)
DECL(mulhdu)
DECL(divw)
DECL(divwo)
DECL(divwu)
DECL(divwuo)
DECL(divd_dot)
DECL(divdo)
DECL(divdu)
DECL(divduo)
DECL(divwe)
DECL(divweu)
DECL(divde)
DECL(divdeu)
DECL(modsw)
DECL(moduw)
DECL(modsd)
DECL(modud)
DECL(and_dot)
DECL(andc)
DECL(or_dot)
DECL(orc)
DECL(xor_dot)
DECL(nand)
DECL(nor)
DECL(eqv)
DECL(slw)
DECL(srw_dot)
DECL(sraw)
DECL(sld)
DECL(srd)
DECL(srad_dot)
DECL(rlwnm)
DECL(cmpb)
DECL(bperm)
DECL(cntlzw_dot)
DECL(cntlzd)
DECL(cnttzw)
DECL(cnttzd_dot)
DECL(extsb_dot)
DECL(extsh)
DECL(extsw_dot)
DECL(popcntb)
DECL(popcntw)
DECL(popcntd)
DECL(prtyw)
DECL(prtyd)
DECL(addic)
DECL(addic_dot)
DECL(subfic)
DECL(mulli)
DECL(srawi)
DECL(sradi)
DECL(andi_dot)
DECL(andis_dot)
DECL(xori)
DECL(oris)
DECL(extswsli)
DECL(rlwinm)
DECL(rlwinm_dot)
DECL(rlwimi)
DECL(rldicl)
DECL(rldicr_dot)
DECL(rldic)
DECL(rldimi)
DECL(maddld)
DECL(maddhd)
DECL(maddhdu)
DECL(cmp)
DECL(cmpl)
DECL(cmpi)
DECL(cmpli)
DECL(isel)
DECL(setb)
DECL(cmprb)
DECL(cmpeqb)
// clang-format on
#undef DECL

namespace {

// The array serves as both the a and the b operand, so a case yields ten lines of ten columns for
// each carry-in. Its order is the order of lines and columns in the expected file; adding,
// removing or moving a value means the guest program and its recorded output must change with it.
// The values sit on both sides of the signed and unsigned limits of a word and a doubleword, and
// the last one has eight different bytes, so a misplaced byte shows.
const uint64_t ops[] = {
    0,          1,           0xFFFFFFFFFFFFFFFF, 0x7FFFFFFF,         0x80000000,
    0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0x123456789ABCDEF0,
};

// A kind answers two questions about a case: which operand pairs have an architected result,
// through defined(), and how much of RT is printed. For mulhw and the word divides and modulos the
// architecture leaves the high word of RT undefined, so printing it would compare bits that two
// correct implementations may set differently.
enum Kind {
  // Each pair is defined and the full 64 bits of RT are printed.
  K_ALL,
  // Each pair is defined too, but just the low word is printed; mulhw and mulhwu use it.
  K_LOW32,
  K_DIVW,
  K_DIVWU,
  // Separate from K_DIVWU because one further pair, 0x80000000 by 0xFFFFFFFF, is kept out of the
  // comparison for the overflow form.
  K_DIVWUO,
  K_DIVD,
  K_DIVDU,
  K_DIVWE,
  K_DIVWEU,
  K_DIVDE,
  K_DIVDEU,
  K_MODSW,
  K_MODSD,
  K_MODU32,
  K_MODU64
};

/* Where the result and the condition come from. */
enum Out { O_GPR3, O_CR6, O_CR5, O_ISEL, O_SETB };

// One instruction of the matrix. The name starts each output line, so it must match the guest
// program's text to the letter, dots and immediates included. The routine is called through fn and
// is not looked up from word, so the two must describe the same instruction. The register numbers
// in word must also agree with the ones the test loads: r4 for a, r5 for b, r6 and r7 for the
// addends, r3 for the result.
struct Case {
  const char* name;
  EXEStatus (*fn)(IOPDesc*);
  uint32_t word;
  Kind kind;
  // record starts the case with XER SO set and appends the condition field to each defined result;
  // the compares set it too, since the field is all they produce. xin_ca repeats the case with CA
  // clear and then set. oe runs the routine even where the result is undefined, because the
  // overflow flags are still defined there.
  int record, xin_ca, oe;
  // Says which register or CR field the printed values come from, and whether a compare has to
  // prepare the CR first.
  Out out;
  uint64_t rb_fixed;  // 0: RB takes the second operand
};

// Tells whether the architecture defines the result of a and b for a kind. The test prints "-" for
// an undefined pair instead of the register, since the reference and the routine may rightly leave
// different values there. The answer has to match the guest program's own rule exactly, or a "-"
// would face a number.
bool defined(Kind k, uint64_t a, uint64_t b) {
  // The same bits are viewed as signed and unsigned, and as doubleword and word. The word views
  // drop the high half, so 0x100000000 as the divisor of a word divide counts as zero.
  int64_t sa = (int64_t)a, sb = (int64_t)b;
  int32_t a32 = (int32_t)a, b32 = (int32_t)b;
  uint32_t ua32 = (uint32_t)a, ub32 = (uint32_t)b;
  switch (k) {
    case K_ALL:
    case K_LOW32:
      return true;
    case K_DIVW:
    case K_MODSW:
      // -2^31 / -1 is 2^31, one more than a signed word can hold; the remainder is undefined for
      // the same pair.
      return b32 != 0 && !(a32 == INT32_MIN && b32 == -1);
    case K_DIVWU:
    case K_MODU32:
      return ub32 != 0;
    case K_DIVWUO:
      // The unsigned quotient of this pair is simply 0, but the test prints "x" for it and leaves
      // the routine out.
      return ub32 != 0 && !(ua32 == 0x80000000u && ub32 == 0xFFFFFFFFu);
    case K_DIVD:
    case K_MODSD:
      // The doubleword twin of the word rule: -2^63 / -1 would be 2^63.
      return sb != 0 && !(a == 0x8000000000000000ull && sb == -1);
    case K_DIVDU:
    case K_MODU64:
      return b != 0;
    case K_DIVWE: {
      // Both tests have to come before the division below. A zero divisor would trap, and -2^31
      // shifted left by 32 is the smallest int64_t, whose division by -1 overflows in C++ as well.
      if (b32 == 0 || (a32 == INT32_MIN && b32 == -1)) return false;
      // divwe divides a followed by 32 zero bits. The shift is done unsigned so that a negative a
      // does not overflow a signed type, and the cast then restores the sign. With a = 1 and b = 1
      // the quotient is 2^32 and fails the range check; with b = 0x7FFFFFFF it is 2 and passes.
      int64_t q = (int64_t)((uint64_t)ua32 << 32) / b32;
      return q >= INT32_MIN && q <= INT32_MAX;
    }
    case K_DIVWEU:
      // (a << 32) / b stays below 2^32 exactly when a < b, so no division is needed. Equal
      // operands give 2^32, which is one too large.
      return ub32 != 0 && ua32 < ub32;
    case K_DIVDE: {
      // The smallest a must be turned away here: its magnitude is 2^63, so 2 * ma below would wrap
      // to 0 and look as if it fitted. Its quotient never fits, as even the largest divisor
      // magnitude leaves 2^64.
      if (b == 0 || a == 0x8000000000000000ull) return false;
      // The dividend is a followed by 64 zero bits, too wide for a plain division, so the
      // magnitudes are compared instead. They are negated as unsigned values because -2^63 has no
      // positive int64_t.
      uint64_t ma = sa < 0 ? 0 - a : a, mb = sb < 0 ? 0 - b : b;
      // The quotient's magnitude is ma * 2^64 / mb. A positive one must stay below 2^63, hence 2 *
      // ma < mb, while a negative one may reach 2^63, hence <=. So 1 / -2 gives -2^63 and is
      // defined, but 1 / 2 gives 2^63 and is not.
      return ((sa < 0) != (sb < 0)) ? 2 * ma <= mb : 2 * ma < mb;
    }
    case K_DIVDEU:
      // The same reasoning as for divweu, with 64 bits in place of 32.
      return b != 0 && a < b;
  }
  return false;
}

// Lower-case hex without prefix or leading zeros, so zero is "0". A 64-bit value takes at most 16
// digits and the terminator, well inside the buffer.
std::string hexs(uint64_t v) {
  char buf[24];
  snprintf(buf, sizeof buf, "%llx", (unsigned long long)v);
  return buf;
}

// Builds the matrix in the order in which the guest program prints it; an entry moved or added
// here shifts the lines after it. A field missing from an initializer keeps its default, and names
// such as "srawi 0" and "subfic 0" count on that being zero. isel gets its condition bit by hand:
// 29 is 4 * 7 + 1, the greater-than bit of CR7, which the test fills beforehand. The last number
// of an entry replaces b in r5 when it is not zero.
std::vector<Case> cases() {
  // XO forms: RT 3, RA 4 (a), RB 5 (b). Logical and count forms: RS 4 (a), RA 3, RB 5 (b).
  return {
      {"add", semantic_add, Encode_Instruction<II_add>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"addo", semantic_addo, Encode_Instruction<II_addo>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0, 0,
       1, O_GPR3, 0},
      {"addc", semantic_addc, Encode_Instruction<II_addc>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"addco.", semantic_addco_dot, Encode_Instruction<II_addco_dot>({.rt = 3, .ra = 4, .rb = 5}),
       K_ALL, 1, 0, 1, O_GPR3, 0},
      {"adde", semantic_adde, Encode_Instruction<II_adde>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0, 1,
       0, O_GPR3, 0},
      {"addeo", semantic_addeo, Encode_Instruction<II_addeo>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0,
       1, 1, O_GPR3, 0},
      {"addme", semantic_addme, Encode_Instruction<II_addme>({.rt = 3, .ra = 4}), K_ALL, 0, 1, 0,
       O_GPR3, 0},
      {"addze", semantic_addze, Encode_Instruction<II_addze>({.rt = 3, .ra = 4}), K_ALL, 0, 1, 0,
       O_GPR3, 0},
      {"addmeo", semantic_addmeo, Encode_Instruction<II_addmeo>({.rt = 3, .ra = 4}), K_ALL, 0, 1, 1,
       O_GPR3, 0},
      {"addzeo", semantic_addzeo, Encode_Instruction<II_addzeo>({.rt = 3, .ra = 4}), K_ALL, 0, 1, 1,
       O_GPR3, 0},
      {"subf", semantic_subf, Encode_Instruction<II_subf>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"subfo.", semantic_subfo_dot, Encode_Instruction<II_subfo_dot>({.rt = 3, .ra = 4, .rb = 5}),
       K_ALL, 1, 0, 1, O_GPR3, 0},
      {"subfc", semantic_subfc, Encode_Instruction<II_subfc>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0,
       0, 0, O_GPR3, 0},
      {"subfe", semantic_subfe, Encode_Instruction<II_subfe>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0,
       1, 0, O_GPR3, 0},
      {"subfeo", semantic_subfeo, Encode_Instruction<II_subfeo>({.rt = 3, .ra = 4, .rb = 5}), K_ALL,
       0, 1, 1, O_GPR3, 0},
      {"subfme", semantic_subfme, Encode_Instruction<II_subfme>({.rt = 3, .ra = 4}), K_ALL, 0, 1, 0,
       O_GPR3, 0},
      {"subfze", semantic_subfze, Encode_Instruction<II_subfze>({.rt = 3, .ra = 4}), K_ALL, 0, 1, 0,
       O_GPR3, 0},
      {"neg.", semantic_neg_dot, Encode_Instruction<II_neg_dot>({.rt = 3, .ra = 4}), K_ALL, 1, 0, 0,
       O_GPR3, 0},
      {"nego", semantic_nego, Encode_Instruction<II_nego>({.rt = 3, .ra = 4}), K_ALL, 0, 0, 1,
       O_GPR3, 0},
      {"mullw", semantic_mullw, Encode_Instruction<II_mullw>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0,
       0, 0, O_GPR3, 0},
      {"mullwo", semantic_mullwo, Encode_Instruction<II_mullwo>({.rt = 3, .ra = 4, .rb = 5}), K_ALL,
       0, 0, 1, O_GPR3, 0},
      {"mulhw", semantic_mulhw, Encode_Instruction<II_mulhw>({.rt = 3, .ra = 4, .rb = 5}), K_LOW32,
       0, 0, 0, O_GPR3, 0},
      {"mulhwu", semantic_mulhwu, Encode_Instruction<II_mulhwu>({.rt = 3, .ra = 4, .rb = 5}),
       K_LOW32, 0, 0, 0, O_GPR3, 0},
      {"mulld.", semantic_mulld_dot, Encode_Instruction<II_mulld_dot>({.rt = 3, .ra = 4, .rb = 5}),
       K_ALL, 1, 0, 0, O_GPR3, 0},
      {"mulldo", semantic_mulldo, Encode_Instruction<II_mulldo>({.rt = 3, .ra = 4, .rb = 5}), K_ALL,
       0, 0, 1, O_GPR3, 0},
      {"mulhd", semantic_mulhd, Encode_Instruction<II_mulhd>({.rt = 3, .ra = 4, .rb = 5}), K_ALL, 0,
       0, 0, O_GPR3, 0},
      {"mulhdu", semantic_mulhdu, Encode_Instruction<II_mulhdu>({.rt = 3, .ra = 4, .rb = 5}), K_ALL,
       0, 0, 0, O_GPR3, 0},
      {"divw", semantic_divw, Encode_Instruction<II_divw>({.rt = 3, .ra = 4, .rb = 5}), K_DIVW, 0,
       0, 0, O_GPR3, 0},
      {"divwo", semantic_divwo, Encode_Instruction<II_divwo>({.rt = 3, .ra = 4, .rb = 5}), K_DIVW,
       0, 0, 1, O_GPR3, 0},
      {"divwu", semantic_divwu, Encode_Instruction<II_divwu>({.rt = 3, .ra = 4, .rb = 5}), K_DIVWU,
       0, 0, 0, O_GPR3, 0},
      {"divwuo", semantic_divwuo, Encode_Instruction<II_divwuo>({.rt = 3, .ra = 4, .rb = 5}),
       K_DIVWUO, 0, 0, 1, O_GPR3, 0},
      {"divd.", semantic_divd_dot, Encode_Instruction<II_divd_dot>({.rt = 3, .ra = 4, .rb = 5}),
       K_DIVD, 1, 0, 0, O_GPR3, 0},
      {"divdo", semantic_divdo, Encode_Instruction<II_divdo>({.rt = 3, .ra = 4, .rb = 5}), K_DIVD,
       0, 0, 1, O_GPR3, 0},
      {"divdu", semantic_divdu, Encode_Instruction<II_divdu>({.rt = 3, .ra = 4, .rb = 5}), K_DIVDU,
       0, 0, 0, O_GPR3, 0},
      {"divduo", semantic_divduo, Encode_Instruction<II_divduo>({.rt = 3, .ra = 4, .rb = 5}),
       K_DIVDU, 0, 0, 1, O_GPR3, 0},
      {"divwe", semantic_divwe, Encode_Instruction<II_divwe>({.rt = 3, .ra = 4, .rb = 5}), K_DIVWE,
       0, 0, 0, O_GPR3, 0},
      {"divweu", semantic_divweu, Encode_Instruction<II_divweu>({.rt = 3, .ra = 4, .rb = 5}),
       K_DIVWEU, 0, 0, 0, O_GPR3, 0},
      {"divde", semantic_divde, Encode_Instruction<II_divde>({.rt = 3, .ra = 4, .rb = 5}), K_DIVDE,
       0, 0, 0, O_GPR3, 0},
      {"divdeu", semantic_divdeu, Encode_Instruction<II_divdeu>({.rt = 3, .ra = 4, .rb = 5}),
       K_DIVDEU, 0, 0, 0, O_GPR3, 0},
      {"modsw", semantic_modsw, Encode_Instruction<II_modsw>({.rt = 3, .ra = 4, .rb = 5}), K_MODSW,
       0, 0, 0, O_GPR3, 0},
      {"moduw", semantic_moduw, Encode_Instruction<II_moduw>({.rt = 3, .ra = 4, .rb = 5}), K_MODU32,
       0, 0, 0, O_GPR3, 0},
      {"modsd", semantic_modsd, Encode_Instruction<II_modsd>({.rt = 3, .ra = 4, .rb = 5}), K_MODSD,
       0, 0, 0, O_GPR3, 0},
      {"modud", semantic_modud, Encode_Instruction<II_modud>({.rt = 3, .ra = 4, .rb = 5}), K_MODU64,
       0, 0, 0, O_GPR3, 0},
      {"and.", semantic_and_dot, Encode_Instruction<II_and_dot>({.rs = 4, .ra = 3, .rb = 5}), K_ALL,
       1, 0, 0, O_GPR3, 0},
      {"andc", semantic_andc, Encode_Instruction<II_andc>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"or.", semantic_or_dot, Encode_Instruction<II_or_dot>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 1,
       0, 0, O_GPR3, 0},
      {"orc", semantic_orc, Encode_Instruction<II_orc>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"xor.", semantic_xor_dot, Encode_Instruction<II_xor_dot>({.rs = 4, .ra = 3, .rb = 5}), K_ALL,
       1, 0, 0, O_GPR3, 0},
      {"nand", semantic_nand, Encode_Instruction<II_nand>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"nor", semantic_nor, Encode_Instruction<II_nor>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"eqv", semantic_eqv, Encode_Instruction<II_eqv>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"slw", semantic_slw, Encode_Instruction<II_slw>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"srw.", semantic_srw_dot, Encode_Instruction<II_srw_dot>({.rs = 4, .ra = 3, .rb = 5}), K_ALL,
       1, 0, 0, O_GPR3, 0},
      {"sraw", semantic_sraw, Encode_Instruction<II_sraw>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"sld", semantic_sld, Encode_Instruction<II_sld>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"srd", semantic_srd, Encode_Instruction<II_srd>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"srad.", semantic_srad_dot, Encode_Instruction<II_srad_dot>({.rs = 4, .ra = 3, .rb = 5}),
       K_ALL, 1, 0, 0, O_GPR3, 0},
      {"rotlw", semantic_rlwnm, Encode_Instruction<II_rlwnm>({.rs = 4, .ra = 3, .rb = 5, .me = 31}),
       K_ALL, 0, 0, 0, O_GPR3, 0},
      {"cmpb", semantic_cmpb, Encode_Instruction<II_cmpb>({.rs = 4, .ra = 3, .rb = 5}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"bpermd", semantic_bperm, Encode_Instruction<II_bperm>({.rs = 4, .ra = 3, .rb = 5}), K_ALL,
       0, 0, 0, O_GPR3, 0},
      {"cntlzw.", semantic_cntlzw_dot, Encode_Instruction<II_cntlzw_dot>({.rs = 4, .ra = 3}), K_ALL,
       1, 0, 0, O_GPR3, 0},
      {"cntlzd", semantic_cntlzd, Encode_Instruction<II_cntlzd>({.rs = 4, .ra = 3}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"cnttzw", semantic_cnttzw, Encode_Instruction<II_cnttzw>({.rs = 4, .ra = 3}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"cnttzd.", semantic_cnttzd_dot, Encode_Instruction<II_cnttzd_dot>({.rs = 4, .ra = 3}), K_ALL,
       1, 0, 0, O_GPR3, 0},
      {"extsb.", semantic_extsb_dot, Encode_Instruction<II_extsb_dot>({.rs = 4, .ra = 3}), K_ALL, 1,
       0, 0, O_GPR3, 0},
      {"extsh", semantic_extsh, Encode_Instruction<II_extsh>({.rs = 4, .ra = 3}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"extsw.", semantic_extsw_dot, Encode_Instruction<II_extsw_dot>({.rs = 4, .ra = 3}), K_ALL, 1,
       0, 0, O_GPR3, 0},
      {"popcntb", semantic_popcntb, Encode_Instruction<II_popcntb>({.rs = 4, .ra = 3}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"popcntw", semantic_popcntw, Encode_Instruction<II_popcntw>({.rs = 4, .ra = 3}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"popcntd", semantic_popcntd, Encode_Instruction<II_popcntd>({.rs = 4, .ra = 3}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"prtyw", semantic_prtyw, Encode_Instruction<II_prtyw>({.rs = 4, .ra = 3}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"prtyd", semantic_prtyd, Encode_Instruction<II_prtyd>({.rs = 4, .ra = 3}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"addic -1", semantic_addic, Encode_Instruction<II_addic>({.rt = 3, .ra = 4, .si = -1}),
       K_ALL, 0, 0, 0, O_GPR3, 0},
      {"addic. 1", semantic_addic_dot,
       Encode_Instruction<II_addic_dot>({.rt = 3, .ra = 4, .si = 1}), K_ALL, 1, 0, 0, O_GPR3, 0},
      {"subfic 0", semantic_subfic, Encode_Instruction<II_subfic>({.rt = 3, .ra = 4}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"mulli -3", semantic_mulli, Encode_Instruction<II_mulli>({.rt = 3, .ra = 4, .si = -3}),
       K_ALL, 0, 0, 0, O_GPR3, 0},
      {"srawi 4", semantic_srawi, Encode_Instruction<II_srawi>({.rs = 4, .ra = 3, .sh = 4}), K_ALL,
       0, 0, 0, O_GPR3, 0},
      {"srawi 0", semantic_srawi, Encode_Instruction<II_srawi>({.rs = 4, .ra = 3}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"sradi 63", semantic_sradi, Encode_Instruction<II_sradi>({.rs = 4, .ra = 3, .sh = 63}),
       K_ALL, 0, 0, 0, O_GPR3, 0},
      {"sradi 1", semantic_sradi, Encode_Instruction<II_sradi>({.rs = 4, .ra = 3, .sh = 1}), K_ALL,
       0, 0, 0, O_GPR3, 0},
      {"andi. 0x8001", semantic_andi_dot,
       Encode_Instruction<II_andi_dot>({.rs = 4, .ra = 3, .ui = 32769}), K_ALL, 1, 0, 0, O_GPR3, 0},
      {"andis. 0x8000", semantic_andis_dot,
       Encode_Instruction<II_andis_dot>({.rs = 4, .ra = 3, .ui = 32768}), K_ALL, 1, 0, 0, O_GPR3,
       0},
      {"xori 0xffff", semantic_xori, Encode_Instruction<II_xori>({.rs = 4, .ra = 3, .ui = 65535}),
       K_ALL, 0, 0, 0, O_GPR3, 0},
      {"oris 0x8000", semantic_oris, Encode_Instruction<II_oris>({.rs = 4, .ra = 3, .ui = 32768}),
       K_ALL, 0, 0, 0, O_GPR3, 0},
      {"extswsli 33", semantic_extswsli,
       Encode_Instruction<II_extswsli>({.rs = 4, .ra = 3, .sh = 33}), K_ALL, 0, 0, 0, O_GPR3, 0},
      {"rlwinm 0,31,0", semantic_rlwinm,
       Encode_Instruction<II_rlwinm>({.rs = 4, .ra = 3, .mb = 31}), K_ALL, 0, 0, 0, O_GPR3, 0},
      {"rlwinm. 8,0,31", semantic_rlwinm_dot,
       Encode_Instruction<II_rlwinm_dot>({.rs = 4, .ra = 3, .sh = 8, .me = 31}), K_ALL, 1, 0, 0,
       O_GPR3, 0},
      {"rlwimi 16,8,23", semantic_rlwimi,
       Encode_Instruction<II_rlwimi>({.rs = 4, .ra = 3, .sh = 16, .mb = 8, .me = 23}), K_ALL, 0, 0,
       0, O_GPR3, 0},
      {"rldicl 33,40", semantic_rldicl,
       Encode_Instruction<II_rldicl>({.rs = 4, .ra = 3, .sh = 33, .mb = 40}), K_ALL, 0, 0, 0,
       O_GPR3, 0},
      {"rldicr. 4,59", semantic_rldicr_dot,
       Encode_Instruction<II_rldicr_dot>({.rs = 4, .ra = 3, .sh = 4, .me = 59}), K_ALL, 1, 0, 0,
       O_GPR3, 0},
      {"rldic 8,4", semantic_rldic,
       Encode_Instruction<II_rldic>({.rs = 4, .ra = 3, .sh = 8, .mb = 4}), K_ALL, 0, 0, 0, O_GPR3,
       0},
      {"rldimi 48,8", semantic_rldimi,
       Encode_Instruction<II_rldimi>({.rs = 4, .ra = 3, .sh = 48, .mb = 8}), K_ALL, 0, 0, 0, O_GPR3,
       0},
      {"maddld", semantic_maddld,
       Encode_Instruction<II_maddld>({.rt = 3, .ra = 4, .rb = 5, .rc = 6}), K_ALL, 0, 0, 0, O_GPR3,
       0},
      {"maddhd", semantic_maddhd,
       Encode_Instruction<II_maddhd>({.rt = 3, .ra = 4, .rb = 5, .rc = 7}), K_ALL, 0, 0, 0, O_GPR3,
       0},
      {"maddhdu", semantic_maddhdu,
       Encode_Instruction<II_maddhdu>({.rt = 3, .ra = 4, .rb = 5, .rc = 7}), K_ALL, 0, 0, 0, O_GPR3,
       0},
      {"cmpd", semantic_cmp, Encode_Instruction<II_cmp>({.bf = 6, .L = 1, .ra = 4, .rb = 5}), K_ALL,
       1, 0, 0, O_CR6, 0},
      {"cmpw", semantic_cmp, Encode_Instruction<II_cmp>({.bf = 6, .ra = 4, .rb = 5}), K_ALL, 1, 0,
       0, O_CR6, 0},
      {"cmpld", semantic_cmpl, Encode_Instruction<II_cmpl>({.bf = 6, .L = 1, .ra = 4, .rb = 5}),
       K_ALL, 1, 0, 0, O_CR6, 0},
      {"cmplw", semantic_cmpl, Encode_Instruction<II_cmpl>({.bf = 6, .ra = 4, .rb = 5}), K_ALL, 1,
       0, 0, O_CR6, 0},
      {"cmpdi -1", semantic_cmpi, Encode_Instruction<II_cmpdi>({.bf = 6, .ra = 4, .si = -1}), K_ALL,
       1, 0, 0, O_CR6, 0},
      {"cmplwi 0x8000", semantic_cmpli,
       Encode_Instruction<II_cmplwi>({.bf = 6, .ra = 4, .ui = 32768}), K_ALL, 1, 0, 0, O_CR6, 0},
      {"isel", semantic_isel, Encode_Instruction<II_isel>({.rt = 3, .ra = 4, .rb = 5}) | (29u << 6),
       K_ALL, 0, 0, 0, O_ISEL, 0},
      {"setb", semantic_setb, Encode_Instruction<II_setb>({.rt = 3, .bfa = 5}), K_ALL, 0, 0, 0,
       O_SETB, 0},
      {"cmprb", semantic_cmprb, Encode_Instruction<II_cmprb>({.bf = 5, .l = 1, .ra = 4, .rb = 5}),
       K_ALL, 1, 0, 0, O_CR5, 0x5A413930},
      {"cmpeqb", semantic_cmpeqb, Encode_Instruction<II_cmpeqb>({.bf = 5, .ra = 4, .rb = 5}), K_ALL,
       1, 0, 0, O_CR5, 0},
  };
}

// Produces the guest program's text from the routines and then compares whole lines. The loops
// nest as case, carry-in, a, b, which is the order of the expected file. A column reads as the
// result, then "/" and the XER flags if they changed, then "#" and the condition field for record
// cases.
TEST(GuestReference, IntegerEdgeOperandsMatchQemu) {
  // The environment variable lets the test find the expected output when the source tree is not
  // where it was at build time; the compiled-in path is the fallback.
  const char* root = getenv("QUENDALOR_SOURCE_DIR");
  std::string path =
      std::string(root ? root : FX_SOURCE_DIR) + "/tests/guest/expected/int_edge.out";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << "cannot read " << path;
  std::vector<std::string> expected;
  for (std::string line; std::getline(in, line);) expected.push_back(line);

  std::vector<std::string> got;
  // FLAGS covers SO, OV and CA, the top three bits of the XER's low word. Shifted down by 29 they
  // form one digit with SO = 4, OV = 2 and CA = 1. CA32 and OV32 lie outside the mask and are not
  // compared here.
  const uint64_t SO = XER_SO, CA = XER_CA, FLAGS = 0xE0000000;
  for (const Case& c : cases()) {
    // Runs once with CA clear, and a second time with CA set when the case consumes a carry.
    for (int xi = 0; xi <= c.xin_ca; xi++) {
      // Record forms copy SO into the last bit of the condition field, so starting with SO set
      // makes a forgotten copy visible.
      uint64_t xin = (xi ? CA : 0) | (c.record ? SO : 0);
      for (uint64_t a : ops) {
        std::string line = c.name;
        if (c.xin_ca) line += xi ? " ca=1" : " ca=0";
        line += " a=" + hexs(a) + ":";
        for (uint64_t b : ops) {
          bool ok = defined(c.kind, a, b);
          line += ' ';
          // This must come before the check below: defined() is false for this pair and divwuo has
          // oe set, so the routine would otherwise run and print "-" with its flags.
          if (c.kind == K_DIVWUO && (uint32_t)a == 0x80000000u && (uint32_t)b == 0xFFFFFFFFu) {
            line += 'x';
            continue;
          }
          // Without an overflow form nothing about an undefined pair can be compared, so the
          // routine is not called at all. With oe set the call goes ahead and the flags are
          // printed after the "-".
          if (!ok && !c.oe) {
            line += '-';
            continue;
          }
          // A new World for each pair keeps registers and flags of one pair from reaching the
          // next.
          World w(1);
          for (int po :
               {PO_DIVWE_SUPPORTED, PO_DIVDE_SUPPORTED, PO_POPCNTB_SUPPORTED, PO_POPCNTW_SUPPORTED,
                PO_POPCNTD_SUPPORTED, PO_BPERMD_SUPPORTED, PO_POWERPC_V202, PO_POWERPC_V206})
            w.option(po, 1);
          ThreadState& T = w.t().T;
          T._XER.value = xin;
          T._gpr[3].value = b;  // the insert forms start from RA = b
          T._gpr[4].value = a;
          // Zero means "use b", so a case cannot ask for a fixed RB of zero. With a fixed value,
          // as for cmprb, the ten columns of a line repeat the same operands.
          T._gpr[5].value = c.rb_fixed ? c.rb_fixed : b;
          // r6 is the addend of maddld. r7, below, is the addend of maddhd and maddhdu: -1 for the
          // signed form and the largest value for the unsigned one.
          T._gpr[6].value = 0x8000000000000000;
          T._gpr[7].value = 0xFFFFFFFFFFFFFFFF;
          // isel and setb read the CR instead of comparing anything themselves, so a signed
          // doubleword compare of a and b runs first. It writes CR7 for isel, which then picks the
          // larger of a and b, and CR5 for setb, which turns less, greater and equal into -1, 1
          // and 0.
          if (c.out == O_ISEL || c.out == O_SETB) {
            semantic_cmp(prepare(w, 0,
                                 Encode_Instruction<II_cmp>(
                                     {.bf = c.out == O_ISEL ? 7u : 5u, .L = 1, .ra = 4, .rb = 5})));
            // The XER goes back to its starting value, so that the routine under test begins from
            // the same state as in the other cases.
            T._XER.value = xin;
          }
          EXPECT_EQ(c.fn(prepare(w, 0, c.word, c.name)), EXE_SUCCESS) << c.name;
          uint64_t rt = T._gpr[3].value;
          uint32_t crv = T._CR.value;
          // CR field n sits 28 - 4n bits up, so CR0 is the top nibble, CR5 is at 8 and CR6 at 4.
          uint32_t field = (crv >> 28) & 0xF;
          if (c.out == O_CR6) field = (crv >> 4) & 0xF;
          if (c.out == O_CR5) field = (crv >> 8) & 0xF;
          // The compares write no general register, so their columns show a constant 0 with the
          // field behind it instead of the untouched r3.
          if (c.out == O_CR6 || c.out == O_CR5) rt = 0;
          if (!ok)
            line += '-';
          else
            line += hexs(c.kind == K_ALL ? rt : (rt & 0xFFFFFFFF));
          // The flags are examined just for cases that produce r3. For the others the starting
          // value stands in, so no "/" part can appear.
          uint64_t xer = c.out == O_GPR3 ? T._XER.value : xin;
          // Only a change is printed. adde of 0 and 0 with CA set gives 1 and clears CA, which
          // reads "1/0"; divwo of 1 by 0 sets SO and OV and reads "-/6".
          if ((xer & FLAGS) != (xin & FLAGS)) line += "/" + hexs((xer & FLAGS) >> 29);
          // The field follows the result, so an undefined result has no field either. "and." of 0
          // and 0 gives "0#3": equal (2) plus the copied SO (1).
          if (c.record && ok) line += "#" + hexs(field);
        }
        got.push_back(line);
      }
    }
  }
  // The guest program's closing line; its presence in the expected file shows that the recorded
  // run reached its end.
  got.push_back("done");
  // The sizes must agree before the loop, which uses one index for both vectors.
  ASSERT_EQ(got.size(), expected.size());
  int shown = 0;
  for (size_t i = 0; i < got.size(); i++) {
    // The counter moves on mismatches alone, because && stops early for equal lines. After 20
    // reports the test has long failed, and one wrong routine would otherwise flood the log.
    if (got[i] != expected[i] && shown++ < 20)
      ADD_FAILURE() << "line " << i + 1 << "\n  qemu:      " << expected[i]
                    << "\n  quendalor: " << got[i];
  }
}

}  // namespace

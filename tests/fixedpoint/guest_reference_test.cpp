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

#define DECL(n) extern "C" EXEStatus semantic_##n(IOPDesc*);
DECL(add)
DECL(addo) DECL(addc) DECL(addco_dot) DECL(adde) DECL(addeo) DECL(addme) DECL(addze) DECL(addmeo)
    DECL(addzeo) DECL(subf) DECL(subfo_dot) DECL(subfc) DECL(subfe) DECL(subfeo) DECL(subfme) DECL(
        subfze) DECL(neg_dot) DECL(nego) DECL(mullw) DECL(mullwo) DECL(mulhw) DECL(mulhwu)
        DECL(mulld_dot) DECL(mulldo) DECL(mulhd) DECL(mulhdu) DECL(divw) DECL(divwo) DECL(divwu)
            DECL(divwuo) DECL(divd_dot) DECL(divdo) DECL(divdu) DECL(divduo) DECL(divwe) DECL(
                divweu) DECL(divde) DECL(divdeu) DECL(modsw) DECL(moduw) DECL(modsd) DECL(modud)
                DECL(and_dot) DECL(andc) DECL(or_dot) DECL(orc) DECL(xor_dot) DECL(nand) DECL(nor)
                    DECL(eqv) DECL(slw) DECL(srw_dot) DECL(sraw) DECL(sld) DECL(srd) DECL(srad_dot)
                        DECL(rlwnm) DECL(cmpb) DECL(bperm) DECL(cntlzw_dot) DECL(cntlzd)
                            DECL(cnttzw) DECL(cnttzd_dot) DECL(extsb_dot) DECL(extsh)
                                DECL(extsw_dot) DECL(popcntb) DECL(popcntw) DECL(popcntd)
                                    DECL(prtyw) DECL(prtyd) DECL(addic) DECL(addic_dot) DECL(subfic)
                                        DECL(mulli) DECL(srawi) DECL(sradi) DECL(andi_dot)
                                            DECL(andis_dot) DECL(xori) DECL(oris) DECL(extswsli)
                                                DECL(rlwinm) DECL(rlwinm_dot) DECL(rlwimi)
                                                    DECL(rldicl) DECL(rldicr_dot) DECL(rldic)
                                                        DECL(rldimi) DECL(maddld) DECL(maddhd)
                                                            DECL(maddhdu) DECL(cmp)
                                                                DECL(cmpl) DECL(cmpi) DECL(cmpli)
                                                                    DECL(isel) DECL(setb)
                                                                        DECL(cmprb) DECL(cmpeqb)
#undef DECL

                                                                            namespace {

  const uint64_t ops[] = {
      0,          1,           0xFFFFFFFFFFFFFFFF, 0x7FFFFFFF,         0x80000000,
      0xFFFFFFFF, 0x100000000, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0x123456789ABCDEF0,
  };

  enum Kind {
    K_ALL,
    K_LOW32,
    K_DIVW,
    K_DIVWU,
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

  struct Case {
    const char* name;
    EXEStatus (*fn)(IOPDesc*);
    uint32_t word;
    Kind kind;
    int record, xin_ca, oe;
    Out out;
    uint64_t rb_fixed;  // 0: RB takes the second operand
  };

  bool defined(Kind k, uint64_t a, uint64_t b) {
    int64_t sa = (int64_t)a, sb = (int64_t)b;
    int32_t a32 = (int32_t)a, b32 = (int32_t)b;
    uint32_t ua32 = (uint32_t)a, ub32 = (uint32_t)b;
    switch (k) {
      case K_ALL:
      case K_LOW32:
        return true;
      case K_DIVW:
      case K_MODSW:
        return b32 != 0 && !(a32 == INT32_MIN && b32 == -1);
      case K_DIVWU:
      case K_MODU32:
        return ub32 != 0;
      case K_DIVWUO:
        return ub32 != 0 && !(ua32 == 0x80000000u && ub32 == 0xFFFFFFFFu);
      case K_DIVD:
      case K_MODSD:
        return sb != 0 && !(a == 0x8000000000000000ull && sb == -1);
      case K_DIVDU:
      case K_MODU64:
        return b != 0;
      case K_DIVWE: {
        if (b32 == 0 || (a32 == INT32_MIN && b32 == -1)) return false;
        int64_t q = (int64_t)((uint64_t)ua32 << 32) / b32;
        return q >= INT32_MIN && q <= INT32_MAX;
      }
      case K_DIVWEU:
        return ub32 != 0 && ua32 < ub32;
      case K_DIVDE: {
        if (b == 0 || a == 0x8000000000000000ull) return false;
        uint64_t ma = sa < 0 ? 0 - a : a, mb = sb < 0 ? 0 - b : b;
        return ((sa < 0) != (sb < 0)) ? 2 * ma <= mb : 2 * ma < mb;
      }
      case K_DIVDEU:
        return b != 0 && a < b;
    }
    return false;
  }

  std::string hexs(uint64_t v) {
    char buf[24];
    snprintf(buf, sizeof buf, "%llx", (unsigned long long)v);
    return buf;
  }

  uint32_t xs(unsigned rs, unsigned ra, unsigned sh, unsigned xo, unsigned rc) {
    return (31u << 26) | (rs << 21) | (ra << 16) | ((sh & 31) << 11) | (xo << 2) |
           (((sh >> 5) & 1) << 1) | rc;
  }
  uint32_t va(unsigned rt, unsigned ra, unsigned rb, unsigned rc, unsigned xo) {
    return (4u << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (rc << 6) | xo;
  }

  std::vector<Case> cases() {
    // XO forms: RT 3, RA 4 (a), RB 5 (b). Logical and count forms: RS 4 (a), RA 3, RB 5 (b).
    return {
        {"add", semantic_add, XO(3, 4, 5, 0, 266, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"addo", semantic_addo, XO(3, 4, 5, 1, 266, 0), K_ALL, 0, 0, 1, O_GPR3, 0},
        {"addc", semantic_addc, XO(3, 4, 5, 0, 10, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"addco.", semantic_addco_dot, XO(3, 4, 5, 1, 10, 1), K_ALL, 1, 0, 1, O_GPR3, 0},
        {"adde", semantic_adde, XO(3, 4, 5, 0, 138, 0), K_ALL, 0, 1, 0, O_GPR3, 0},
        {"addeo", semantic_addeo, XO(3, 4, 5, 1, 138, 0), K_ALL, 0, 1, 1, O_GPR3, 0},
        {"addme", semantic_addme, XO(3, 4, 0, 0, 234, 0), K_ALL, 0, 1, 0, O_GPR3, 0},
        {"addze", semantic_addze, XO(3, 4, 0, 0, 202, 0), K_ALL, 0, 1, 0, O_GPR3, 0},
        {"addmeo", semantic_addmeo, XO(3, 4, 0, 1, 234, 0), K_ALL, 0, 1, 1, O_GPR3, 0},
        {"addzeo", semantic_addzeo, XO(3, 4, 0, 1, 202, 0), K_ALL, 0, 1, 1, O_GPR3, 0},
        {"subf", semantic_subf, XO(3, 4, 5, 0, 40, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"subfo.", semantic_subfo_dot, XO(3, 4, 5, 1, 40, 1), K_ALL, 1, 0, 1, O_GPR3, 0},
        {"subfc", semantic_subfc, XO(3, 4, 5, 0, 8, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"subfe", semantic_subfe, XO(3, 4, 5, 0, 136, 0), K_ALL, 0, 1, 0, O_GPR3, 0},
        {"subfeo", semantic_subfeo, XO(3, 4, 5, 1, 136, 0), K_ALL, 0, 1, 1, O_GPR3, 0},
        {"subfme", semantic_subfme, XO(3, 4, 0, 0, 232, 0), K_ALL, 0, 1, 0, O_GPR3, 0},
        {"subfze", semantic_subfze, XO(3, 4, 0, 0, 200, 0), K_ALL, 0, 1, 0, O_GPR3, 0},
        {"neg.", semantic_neg_dot, XO(3, 4, 0, 0, 104, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"nego", semantic_nego, XO(3, 4, 0, 1, 104, 0), K_ALL, 0, 0, 1, O_GPR3, 0},
        {"mullw", semantic_mullw, XO(3, 4, 5, 0, 235, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"mullwo", semantic_mullwo, XO(3, 4, 5, 1, 235, 0), K_ALL, 0, 0, 1, O_GPR3, 0},
        {"mulhw", semantic_mulhw, XO(3, 4, 5, 0, 75, 0), K_LOW32, 0, 0, 0, O_GPR3, 0},
        {"mulhwu", semantic_mulhwu, XO(3, 4, 5, 0, 11, 0), K_LOW32, 0, 0, 0, O_GPR3, 0},
        {"mulld.", semantic_mulld_dot, XO(3, 4, 5, 0, 233, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"mulldo", semantic_mulldo, XO(3, 4, 5, 1, 233, 0), K_ALL, 0, 0, 1, O_GPR3, 0},
        {"mulhd", semantic_mulhd, XO(3, 4, 5, 0, 73, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"mulhdu", semantic_mulhdu, XO(3, 4, 5, 0, 9, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"divw", semantic_divw, XO(3, 4, 5, 0, 491, 0), K_DIVW, 0, 0, 0, O_GPR3, 0},
        {"divwo", semantic_divwo, XO(3, 4, 5, 1, 491, 0), K_DIVW, 0, 0, 1, O_GPR3, 0},
        {"divwu", semantic_divwu, XO(3, 4, 5, 0, 459, 0), K_DIVWU, 0, 0, 0, O_GPR3, 0},
        {"divwuo", semantic_divwuo, XO(3, 4, 5, 1, 459, 0), K_DIVWUO, 0, 0, 1, O_GPR3, 0},
        {"divd.", semantic_divd_dot, XO(3, 4, 5, 0, 489, 1), K_DIVD, 1, 0, 0, O_GPR3, 0},
        {"divdo", semantic_divdo, XO(3, 4, 5, 1, 489, 0), K_DIVD, 0, 0, 1, O_GPR3, 0},
        {"divdu", semantic_divdu, XO(3, 4, 5, 0, 457, 0), K_DIVDU, 0, 0, 0, O_GPR3, 0},
        {"divduo", semantic_divduo, XO(3, 4, 5, 1, 457, 0), K_DIVDU, 0, 0, 1, O_GPR3, 0},
        {"divwe", semantic_divwe, XO(3, 4, 5, 0, 427, 0), K_DIVWE, 0, 0, 0, O_GPR3, 0},
        {"divweu", semantic_divweu, XO(3, 4, 5, 0, 395, 0), K_DIVWEU, 0, 0, 0, O_GPR3, 0},
        {"divde", semantic_divde, XO(3, 4, 5, 0, 425, 0), K_DIVDE, 0, 0, 0, O_GPR3, 0},
        {"divdeu", semantic_divdeu, XO(3, 4, 5, 0, 393, 0), K_DIVDEU, 0, 0, 0, O_GPR3, 0},
        {"modsw", semantic_modsw, X(31, 3, 4, 5, 779), K_MODSW, 0, 0, 0, O_GPR3, 0},
        {"moduw", semantic_moduw, X(31, 3, 4, 5, 267), K_MODU32, 0, 0, 0, O_GPR3, 0},
        {"modsd", semantic_modsd, X(31, 3, 4, 5, 777), K_MODSD, 0, 0, 0, O_GPR3, 0},
        {"modud", semantic_modud, X(31, 3, 4, 5, 265), K_MODU64, 0, 0, 0, O_GPR3, 0},
        {"and.", semantic_and_dot, X(31, 4, 3, 5, 28, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"andc", semantic_andc, X(31, 4, 3, 5, 60), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"or.", semantic_or_dot, X(31, 4, 3, 5, 444, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"orc", semantic_orc, X(31, 4, 3, 5, 412), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"xor.", semantic_xor_dot, X(31, 4, 3, 5, 316, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"nand", semantic_nand, X(31, 4, 3, 5, 476), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"nor", semantic_nor, X(31, 4, 3, 5, 124), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"eqv", semantic_eqv, X(31, 4, 3, 5, 284), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"slw", semantic_slw, X(31, 4, 3, 5, 24), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"srw.", semantic_srw_dot, X(31, 4, 3, 5, 536, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"sraw", semantic_sraw, X(31, 4, 3, 5, 792), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"sld", semantic_sld, X(31, 4, 3, 5, 27), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"srd", semantic_srd, X(31, 4, 3, 5, 539), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"srad.", semantic_srad_dot, X(31, 4, 3, 5, 794, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"rotlw", semantic_rlwnm, M(23, 4, 3, 5, 0, 31, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"cmpb", semantic_cmpb, X(31, 4, 3, 5, 508), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"bpermd", semantic_bperm, X(31, 4, 3, 5, 252), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"cntlzw.", semantic_cntlzw_dot, X(31, 4, 3, 0, 26, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"cntlzd", semantic_cntlzd, X(31, 4, 3, 0, 58), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"cnttzw", semantic_cnttzw, X(31, 4, 3, 0, 538), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"cnttzd.", semantic_cnttzd_dot, X(31, 4, 3, 0, 570, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"extsb.", semantic_extsb_dot, X(31, 4, 3, 0, 954, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"extsh", semantic_extsh, X(31, 4, 3, 0, 922), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"extsw.", semantic_extsw_dot, X(31, 4, 3, 0, 986, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"popcntb", semantic_popcntb, X(31, 4, 3, 0, 122), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"popcntw", semantic_popcntw, X(31, 4, 3, 0, 378), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"popcntd", semantic_popcntd, X(31, 4, 3, 0, 506), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"prtyw", semantic_prtyw, X(31, 4, 3, 0, 154), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"prtyd", semantic_prtyd, X(31, 4, 3, 0, 186), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"addic -1", semantic_addic, D(12, 3, 4, 0xFFFF), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"addic. 1", semantic_addic_dot, D(13, 3, 4, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"subfic 0", semantic_subfic, D(8, 3, 4, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"mulli -3", semantic_mulli, D(7, 3, 4, 0xFFFD), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"srawi 4", semantic_srawi, X(31, 4, 3, 4, 824), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"srawi 0", semantic_srawi, X(31, 4, 3, 0, 824), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"sradi 63", semantic_sradi, xs(4, 3, 63, 413, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"sradi 1", semantic_sradi, xs(4, 3, 1, 413, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"andi. 0x8001", semantic_andi_dot, D(28, 4, 3, 0x8001), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"andis. 0x8000", semantic_andis_dot, D(29, 4, 3, 0x8000), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"xori 0xffff", semantic_xori, D(26, 4, 3, 0xFFFF), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"oris 0x8000", semantic_oris, D(25, 4, 3, 0x8000), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"extswsli 33", semantic_extswsli, xs(4, 3, 33, 445, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"rlwinm 0,31,0", semantic_rlwinm, M(21, 4, 3, 0, 31, 0, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"rlwinm. 8,0,31", semantic_rlwinm_dot, M(21, 4, 3, 8, 0, 31, 1), K_ALL, 1, 0, 0, O_GPR3,
         0},
        {"rlwimi 16,8,23", semantic_rlwimi, M(20, 4, 3, 16, 8, 23, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"rldicl 33,40", semantic_rldicl, MD(4, 3, 33, 40, 0, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"rldicr. 4,59", semantic_rldicr_dot, MD(4, 3, 4, 59, 1, 1), K_ALL, 1, 0, 0, O_GPR3, 0},
        {"rldic 8,4", semantic_rldic, MD(4, 3, 8, 4, 2, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"rldimi 48,8", semantic_rldimi, MD(4, 3, 48, 8, 3, 0), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"maddld", semantic_maddld, va(3, 4, 5, 6, 51), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"maddhd", semantic_maddhd, va(3, 4, 5, 7, 48), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"maddhdu", semantic_maddhdu, va(3, 4, 5, 7, 49), K_ALL, 0, 0, 0, O_GPR3, 0},
        {"cmpd", semantic_cmp, X(31, (6 << 2) | 1, 4, 5, 0), K_ALL, 1, 0, 0, O_CR6, 0},
        {"cmpw", semantic_cmp, X(31, 6 << 2, 4, 5, 0), K_ALL, 1, 0, 0, O_CR6, 0},
        {"cmpld", semantic_cmpl, X(31, (6 << 2) | 1, 4, 5, 32), K_ALL, 1, 0, 0, O_CR6, 0},
        {"cmplw", semantic_cmpl, X(31, 6 << 2, 4, 5, 32), K_ALL, 1, 0, 0, O_CR6, 0},
        {"cmpdi -1", semantic_cmpi, D(11, (6 << 2) | 1, 4, 0xFFFF), K_ALL, 1, 0, 0, O_CR6, 0},
        {"cmplwi 0x8000", semantic_cmpli, D(10, 6 << 2, 4, 0x8000), K_ALL, 1, 0, 0, O_CR6, 0},
        {"isel", semantic_isel, X(31, 3, 4, 5, 15) | (29u << 6), K_ALL, 0, 0, 0, O_ISEL, 0},
        {"setb", semantic_setb, X(31, 3, 5 << 2, 0, 128), K_ALL, 0, 0, 0, O_SETB, 0},
        {"cmprb", semantic_cmprb, X(31, (5 << 2) | 1, 4, 5, 192), K_ALL, 1, 0, 0, O_CR5,
         0x5A413930},
        {"cmpeqb", semantic_cmpeqb, X(31, 5 << 2, 4, 5, 224), K_ALL, 1, 0, 0, O_CR5, 0},
    };
  }

  TEST(GuestReference, IntegerEdgeOperandsMatchQemu) {
    const char* root = getenv("QUENDALOR_SOURCE_DIR");
    std::string path =
        std::string(root ? root : FX_SOURCE_DIR) + "/tests/guest/expected/int_edge.out";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "cannot read " << path;
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);

    std::vector<std::string> got;
    const uint64_t SO = XER_SO, CA = XER_CA, FLAGS = 0xE0000000;
    for (const Case& c : cases()) {
      for (int xi = 0; xi <= c.xin_ca; xi++) {
        uint64_t xin = (xi ? CA : 0) | (c.record ? SO : 0);
        for (uint64_t a : ops) {
          std::string line = c.name;
          if (c.xin_ca) line += xi ? " ca=1" : " ca=0";
          line += " a=" + hexs(a) + ":";
          for (uint64_t b : ops) {
            bool ok = defined(c.kind, a, b);
            line += ' ';
            if (c.kind == K_DIVWUO && (uint32_t)a == 0x80000000u && (uint32_t)b == 0xFFFFFFFFu) {
              line += 'x';
              continue;
            }
            if (!ok && !c.oe) {
              line += '-';
              continue;
            }
            World w(1);
            for (int po : {PO_DIVWE_SUPPORTED, PO_DIVDE_SUPPORTED, PO_POPCNTB_SUPPORTED,
                           PO_POPCNTW_SUPPORTED, PO_POPCNTD_SUPPORTED, PO_BPERMD_SUPPORTED,
                           PO_POWERPC_V202, PO_POWERPC_V206})
              w.option(po, 1);
            ThreadState& T = w.t().T;
            T._XER.value = xin;
            T._gpr[3].value = b;  // the insert forms start from RA = b
            T._gpr[4].value = a;
            T._gpr[5].value = c.rb_fixed ? c.rb_fixed : b;
            T._gpr[6].value = 0x8000000000000000;
            T._gpr[7].value = 0xFFFFFFFFFFFFFFFF;
            if (c.out == O_ISEL || c.out == O_SETB) {
              semantic_cmp(prepare(w, 0, X(31, ((c.out == O_ISEL ? 7 : 5) << 2) | 1, 4, 5, 0)));
              T._XER.value = xin;
            }
            EXPECT_EQ(c.fn(prepare(w, 0, c.word, c.name)), EXE_SUCCESS) << c.name;
            uint64_t rt = T._gpr[3].value;
            uint32_t crv = T._CR.value;
            uint32_t field = (crv >> 28) & 0xF;
            if (c.out == O_CR6) field = (crv >> 4) & 0xF;
            if (c.out == O_CR5) field = (crv >> 8) & 0xF;
            if (c.out == O_CR6 || c.out == O_CR5) rt = 0;
            if (!ok)
              line += '-';
            else
              line += hexs(c.kind == K_ALL ? rt : (rt & 0xFFFFFFFF));
            uint64_t xer = c.out == O_GPR3 ? T._XER.value : xin;
            if ((xer & FLAGS) != (xin & FLAGS)) line += "/" + hexs((xer & FLAGS) >> 29);
            if (c.record && ok) line += "#" + hexs(field);
          }
          got.push_back(line);
        }
      }
    }
    got.push_back("done");
    ASSERT_EQ(got.size(), expected.size());
    int shown = 0;
    for (size_t i = 0; i < got.size(); i++) {
      if (got[i] != expected[i] && shown++ < 20)
        ADD_FAILURE() << "line " << i + 1 << "\n  qemu:      " << expected[i]
                      << "\n  quendalor: " << got[i];
    }
  }

}  // namespace

// The typed operand accessors and the encoder, against words the GNU assembler
// produces for the same instructions.
#include <gtest/gtest.h>

#include "isa/operands.h"

namespace {

// Fields of several bit groups, signed fields and record-fixed bits, each
// encoded and read back.
TEST(Operands, EncodeAndReadMatchTheAssembler) {
  // Pairs the assembler's word with the encoder's for one instruction; text only labels a failure.
  struct Case {
    const char* text;
    Inst assembled;
    Inst encoded;
  };
  // Displacements are given in the field's units, not in bytes: "b .-4" has li -1 and "std
  // 3,-8(1)" has ds -2 (words), "lxv 40,-32(5)" has dq -2 (quadwords).
  const Case cases[] = {
      {"addi 3,1,-5", 0x3861FFFB, Encode_Instruction<II_addi>({.rt = 3, .ra = 1, .si = -5})},
      {"addpcis 3,1", 0x4C600005, Encode_Instruction<II_addpcis>({.rt = 3, .si = 1})},
      {"rldicl 3,4,33,40", 0x78830A22,
       Encode_Instruction<II_rldicl>({.rs = 4, .ra = 3, .sh = 33, .mb = 40})},
      {"b .-4", 0x4BFFFFFC, Encode_Instruction<II_b>({.li = -1})},
      {"bdnz .-8", 0x4200FFF8, Encode_Instruction<II_bc>({.bo = 16, .bi = 0, .bd = -2})},
      {"mtspr 8,3", 0x7C6803A6, Encode_Instruction<II_mtspr>({.rs = 3, .spr = 8})},
      {"mfspr 3,287", 0x7C7F42A6, Encode_Instruction<II_mfspr>({.rt = 3, .spr = 287})},
      {"xsadddp 33,34,63", 0xF022F907, Encode_Instruction<II_xsadddp>({.t = 33, .a = 34, .b = 63})},
      {"lxv 40,-32(5)", 0xF505FFE9, Encode_Instruction<II_lxv>({.vrt = 40, .ra = 5, .dq = -2})},
      {"std 3,-8(1)", 0xF861FFF8, Encode_Instruction<II_std>({.rs = 3, .ra = 1, .ds = -2})},
      {"xxpermdi 33,34,63,2", 0xF022FA57,
       Encode_Instruction<II_xxpermdi>({.t = 33, .a = 34, .b = 63, .dm = 2})},
      {"lq 4,-16(5)", 0xE085FFF0, Encode_Instruction<II_lq>({.rt = 4, .ra = 5, .dq = -1})},
      {"tlbie 3,4,2,1,1", 0x7C8B1A64,
       Encode_Instruction<II_tlbie>({.rb = 3, .rs = 4, .ric = 2, .prs = 1, .r15 = 1})},
      {"vspltisw 3,-7", 0x1079038C, Encode_Instruction<II_vspltisw>({.vt = 3, .sim = -7})},
      {"dcmpu 3,4,5", 0xED842D04, Encode_Instruction<II_dcmpu>({.bf = 3, .fra = 4, .frb = 5})},
      {"xvtstdcdp 33,63,69", 0xF025FFEB,
       Encode_Instruction<II_xvtstdcdp>({.t = 33, .dcmx = 69, .b = 63})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoded, c.assembled) << c.text;

  // The low half 0xFFFB is sign-extended from 16 bits to -5.
  EXPECT_EQ(OperandsOf<II_addi>{0x3861FFFB}.si(), -5);
  EXPECT_EQ(OperandsOf<II_addpcis>{0x4C600005}.si(), 1);
  OperandsOf<II_rldicl> rld{0x78830A22};
  // The shift is split: five bits hold 1 and a separate bit adds 32.
  EXPECT_EQ(rld.sh(), 33u);
  EXPECT_EQ(rld.mb(), 40u);
  EXPECT_EQ(OperandsOf<II_b>{0x4BFFFFFC}.li(), -1);
  EXPECT_EQ(OperandsOf<II_bc>{0x4200FFF8}.bd(), -2);
  // The two halves of the SPR number are stored swapped: 287 is 8 * 32 + 31, with 31 in the upper
  // field of the word and 8 in the lower.
  EXPECT_EQ(OperandsOf<II_mfspr>{0x7C7F42A6}.spr(), 287u);
  OperandsOf<II_xsadddp> xx{0xF022F907};
  // VSR numbers have five bits in the register field and a sixth near the word's end: t is 1 + 32,
  // a is 2 + 32, b is 31 + 32.
  EXPECT_EQ(xx.t(), 33u);
  EXPECT_EQ(xx.a(), 34u);
  EXPECT_EQ(xx.b(), 63u);
  EXPECT_EQ(OperandsOf<II_lxv>{0xF505FFE9}.vrt(), 40u);
  EXPECT_EQ(OperandsOf<II_lxv>{0xF505FFE9}.dq(), -2);
  EXPECT_EQ(OperandsOf<II_vspltisw>{0x1079038C}.sim(), -7);
  // The mask is gathered from three places: 64 + 0 + 5.
  EXPECT_EQ(OperandsOf<II_xvtstdcdp>{0xF025FFEB}.dcmx(), 69u);
  // An unsigned field keeps its top bit; values wider than the field are cut.
  EXPECT_EQ(OperandsOf<II_ori>{Encode_Instruction<II_ori>({.ui = 0x18000})}.ui(), 0x8000u);
}

}  // namespace

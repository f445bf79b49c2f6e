// Disassembler texts, number formatting, operand-field printers, coverage records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "exec/exec_internal.h"
#include "exec/iop_desc.h"
#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"

namespace {

struct Disasm : ::testing::Test {
  ProcessorState P{};
  ThreadState T{};
  IOPDesc iop{};
  void SetUp() override {
    P.options[PO_BCCTR_CAN_DECREMENT_CTR] = 1;
    T.processor = &P;
    iop.T = &T;
  }
  std::string dis(uint32_t word, int is64 = 1) {
    char buf[200];
    iop.instbody = word;
    iop.instinfo = nullptr;
    disassemble(buf, sizeof buf, &iop, is64);
    return buf;
  }
  std::string cov(uint32_t word) {
    char buf[200];
    iop.instbody = word;
    iop.instinfo = nullptr;
    PrintArchitecturalCoverage(buf, sizeof buf, &iop, 1);
    return buf;
  }
};

}  // namespace

TEST_F(Disasm, FixedCasesAndTemplates) {
  struct {
    uint32_t word;
    const char* text;
  } cases[] = {
      {0x60000000, "nop"},
      {0x38600005, "li      r3,5"},        // addi 3,0,5
      {0x7C641B78, "mr      r4,r3"},       // or 4,3,3
      {0x7C641B79, "mr.     r4,r3"},       // or. 4,3,3
      {0x7C642A14, "add     r3,r4,r5"},    // add 3,4,5
      {0x38640019, "addi    r3,r4,25"},    // immediate 25
      {0x3864001F, "addi    r3,r4,0x1F"},  // immediate 31
      {0x38640028, "addi    r3,r4,40"},    // immediate 40
      {0x3864FFD0, "addi    r3,r4,-48"},   // immediate -48
      {0x00000000, "INVALID"},
      {0x7FE00008, "tw      [always],r0,r0"},
      {0x7C000008, "tw      [never],r0,r0"},
      {0x7E800008, "tw      <=,r0,r0"},
      {0x5483063E, "rlwinm  r3,r4,0,24,31 (0x000000FF)"},
      {0x7C6802A6, "mflr    r3,LR"},
      {0x7C7A02A6, "mfspr   r3,spr26"},
      {0xE8640008, "ld      r3,8(r4)"},
      {0xF06424D0, "xxlxor  x3,x4,x4"},
  };
  for (auto& c : cases) EXPECT_EQ(dis(c.word), c.text) << std::hex << c.word;
}

TEST_F(Disasm, BranchForms) {
  EXPECT_EQ(dis(0x4E800020), "blr     (bclr 0x14,0x0,0x0)");
  EXPECT_EQ(dis(0x4D820020), "beqlr   cr0  (bclr 0xC,0x2,0x0)");
  EXPECT_EQ(dis(0x4BFFFFF8), "b       $-0x8");
  EXPECT_EQ(dis(0x48000001), "bl      $+0x0");
  EXPECT_EQ(dis(0x48000102, 0), "ba      0x00000100");
  EXPECT_EQ(dis(0x48000102, 1), "ba      0x0000000000000100");
  EXPECT_EQ(dis(0x4E800420), "bctr  (bcctr 0x14,0x0,0x0)");
  EXPECT_EQ(dis(0x41820008), "beq     cr0,$+0x8  (bc 0xC,0x2,0x8,0,0)");
  EXPECT_EQ(dis(0x4200FFF8), "bdnz    $-0x8  (bc 0x10,0x0,0xFFF8,0,0)");
  P.options[PO_BCCTR_CAN_DECREMENT_CTR] = 0;
  EXPECT_EQ(dis(0x4C000420), "INVALID bcctr (cannot decrement ctr) (0x4C000420)");
}

TEST_F(Disasm, LongMnemonicGetsOneBlankAndTextIsCut) {
  EXPECT_EQ(dis(0x10000107), "vcmpnezb v0,v0,v0");
  char small[6];
  iop.instbody = 0x7C642A14;
  iop.instinfo = nullptr;
  disassemble(small, sizeof small, &iop, 1);
  EXPECT_STREQ(small, "add  ");
}

TEST(Formatting, NumbersAndTargets) {
  char b[32];
  format_relative_target(b, sizeof b, -8);
  EXPECT_STREQ(b, "$-0x8");
  format_relative_target(b, sizeof b, 0);
  EXPECT_STREQ(b, "$+0x0");
  format_immediate(b, sizeof b, 25);
  EXPECT_STREQ(b, "25");
  format_immediate(b, sizeof b, 31);
  EXPECT_STREQ(b, "0x1F");
  format_immediate(b, sizeof b, -48);
  EXPECT_STREQ(b, "-48");
}

TEST(Formatting, MSRAndCR) {
  char b[256];
  EXPECT_STREQ(Prepare_MSR(b, 0x8000000000001000ull), "0x8000000000001000  OS,SF,ME");
  EXPECT_STREQ(Prepare_MSR(b, 0), "0x0000000000000000  32,OS");
  EXPECT_STREQ(Prepare_MSR(b, 0x0200000000000000ull | 0x8000000000004000ull),
               "0x8200000000004000  SF,?6,PR");
  EXPECT_STREQ(Prepare_MSR(nullptr, 0), fmtstr);
  // Every bit set stays inside the buffer.
  EXPECT_LT(strlen(Prepare_MSR(b, ~0ull)), 256u);
  EXPECT_STREQ(Prepare_CR(0x82000000), "0x82000000  <=......");
}

TEST(OperandFields, PrintersAndValues) {
  Init_Instruction_Parameter_Table();
  uint32_t w = (0x3FFu << 6) | (0x1Fu << 16) | 1u;  // bits 16-25, 11-15 and 31 set
  EXPECT_EQ(Operand_Field_Value(112, w), 65535u);
  EXPECT_STREQ(Operand_Field_Name(112), "si");
  EXPECT_EQ(nif_table[97], nullptr);
  EXPECT_EQ(nif_table[175], nullptr);
  EXPECT_NE(nif_table[96], nullptr);
  const uint8_t* f = iparameter_table[IPR_rt_6_5_ra_11_5_si_16_16];
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f[0], 96);
  EXPECT_EQ(f[1], 90);
  EXPECT_EQ(f[2], 110);
  EXPECT_EQ(f[3], 0);
  EXPECT_EQ(iparameter_table[IPR_NULL][0], 0);
}

TEST_F(Disasm, CoverageRecords) {
  EXPECT_EQ(cov(0x7C642A14), "add, rt, 3\nadd, ra, 4\nadd, rb, 5\n");
  EXPECT_EQ(cov(0x3861F830), "addi, rt, 3\naddi, ra, 1\naddi, si, 976\n");  // SI -2000
  EXPECT_EQ(cov(0x4E800020), "bclr, bo, 20\nbclr, bi, 0\nbclr, bh, 0\n");
  EXPECT_EQ(cov(0x4E800421), "bcctr, bo, 20\nbcctr, bi, 0\nbcctr, bh, 0\n");
  EXPECT_EQ(cov(0x4D820421), "bcctrl, cr, 0\nbcctrl, bo, 12\nbcctrl, bi, 2\nbcctrl, bh, 0\n");
  EXPECT_EQ(cov(0x7C0004AC), "sync, l, 0\n");
  EXPECT_EQ(cov(0x4C00012C), "isync, NoFields, 0\n");
  EXPECT_EQ(cov(0x00000000), "");
  EXPECT_EQ(cov(0x60000000), "nop, NoFields, 0\n");
  EXPECT_EQ(cov(0x106410C0), "vaddudm, vt, 35\nvaddudm, va, 36\nvaddudm, vb, 34\n");
}

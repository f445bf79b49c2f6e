// The translator's guest instruction disassembler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "turbo/crack.h"

namespace {

// Default pc suits words whose text does not depend on their address; the branch tests pass 0x2000
// so that relative targets can be worked out by hand.
std::string dis(uint32_t w, uint64_t pc = 0x1000) {
  char buf[160];
  dis_instruction(w, buf, sizeof buf, pc);
  // The conversion to std::string copies the text before buf goes out of scope.
  return buf;
}

// Expected strings are compared exactly, so spacing, hex case and padding all count. Immediates
// show their sign extension: 0xFFF0 in addi prints as 0xFFFFFFF0, while 0xFFFF in cmpdi widens to
// 64 bits. In 0x546307C0 the mask begins at bit 31 and ends at bit 0, so it wraps round to
// 0x80000001.
TEST(GuestDisassembler, TextOfEachLayout) {
  struct Case {
    uint32_t word;
    const char* text;
  } cases[] = {
      {0x4E800020, "blr"},
      {0x4E800021, "blrl"},
      {0x4E800420, "bctr"},
      {0x38610000 | 0xFFF0, "addi r3,r1,0xFFFFFFF0"},
      {0x2C230000 | 0xFFFF, "cmpdi cr0,r3,0xffffffffffffffff"},
      {0x2C030005, "cmpwi cr0,r3,0x5"},
      {0x28830010, "cmplwi cr1,r3,0x10"},
      {0x7C632214, "add r3,r3,r4"},
      {0x7C832378, "or r3,r4,r4"},
      {0x60630123, "ori r3,r3,0x123"},
      {0x5463003E, "rlwinm r3,r3,0,0xFFFFFFFF"},
      {0x546307C0, "rlwinm r3,r3,0,0x80000001"},
      {0x78634728, "rldic r3,r3,8,60(0xffffffffffffff0f)"},
      {0x78630020, "rldicl r3,r3,0,32(0x00000000ffffffff)"},
      {0x7C630614 | 0x400, "**** addo (0x7c630614)"},
      {0x04000000, "**** unknown 0x4000000, op = 1, xop = 0"},
      {0x80610008, "lwz r3,8(r1)"},
      {0xE8610010, "ld r3,16(r1)"},
      {0xF821FF81, "stdu r1,-128(r1)"},
      {0xC8230008, "lfd f1,8(r3)"},
      {0xFC22182A, "fadd f1,f2,f3"},
      {0xFC2200F2, "fmul f1,f2,f3"},
      {0xFC22193A, "fmadd f1,f2,f4,f3"},
      {0x7C6802A6, "mflr r3"},
      {0x7C6903A6, "mtctr r3"},
      {0x7C7A02A6, "mfspr 26,r3"},
      {0x7C6C42E6, "mftb r3"},
      {0x7C6D42E6, "mftbu r3"},
      {0x7C600026, "mfcr r3"},
      {0x7C708026, "mfocrf r3,8"},
      {0x7C6FF120, "mtcrf 0xFF,r3"},
      {0x44000002, "sc 0"},
      {0x7C0004AC, "sync"},
      {0x7C2004AC, "lwsync"},
      {0x7FE00008, "tw >u<u=><,r0,r0"},
      {0x0C830004, "twi =,r3,4"},
      {0x4C000000 | (3 << 23) | (1 << 18), "mcrf 3,1"},
      {0x4C00012C, "isync"},
      {0x7C0018AC, "dcbf r0,r3"},
      {0x1022030C, "vspltisb v1,2"},
      {0x1062228C, "vspltw v3,v4,2"},
      {0x7C2118CE, "lvx v1,r1,r3"},
      {0xF0211490, "xxlor x1,x1,x2"},
      {0xF4610019, "lxv x35,16(r1)"},
      {0x7C6304D1, "nego. r3,r3"},
      {0x7C633670, "srawi r3,r3,6"},
      {0x7C631674, "sradi r3,r3,2"},
      {0x7C6420DE, "isel r3,r4,r4,3"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the hex word identifies the failing row.
  for (const Case& c : cases) EXPECT_EQ(dis(c.word), c.text) << std::hex << c.word;
}

TEST(GuestDisassembler, BranchTargets) {
  EXPECT_EQ(dis(0x48000010, 0x2000), "b <0x2010>");
  // The offset field is signed: -16 from 0x2000 gives 0x1ff0, and the low bit adds the l suffix.
  EXPECT_EQ(dis(0x4BFFFFF1, 0x2000), "bl <0x1ff0>");
  // With the absolute bit set, pc is not added, so the target stays 0x100.
  EXPECT_EQ(dis(0x48000102, 0x2000), "ba <0x100>");
  EXPECT_EQ(dis(0x41820008, 0x2000), "beq cr0,<0x2008>");
  // Condition bit 30 is 4 * 7 + 2, the eq bit of cr7; branching when it is clear gives bne.
  EXPECT_EQ(dis(0x409E0008, 0x2000), "bne cr7,<0x2008>");
  EXPECT_EQ(dis(0x4200FFF8, 0x2000), "bc 16,0,<0x1ff8>");
  EXPECT_EQ(dis(0x4D820020), "beqlr cr0");
  EXPECT_EQ(dis(0x4C800420), "bgectr cr0");
}

TEST(GuestDisassembler, ShortBufferGetsTruncatedTerminatedText) {
  char buf[8];
  // Filling with non-zero bytes keeps a missing terminator from being hidden by a stray zero.
  memset(buf, 'x', sizeof buf);
  int n = dis_instruction(0x7C632214, buf, sizeof buf, 0);
  // The return value is the untruncated length, 12, although only seven characters and the
  // terminator fit.
  EXPECT_EQ(n, (int)strlen("add r3,r3,r4"));
  EXPECT_STREQ(buf, "add r3,");
}

}  // namespace

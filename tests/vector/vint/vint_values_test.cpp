// Results of the vector integer instructions where the guest programs
// cannot check them against another implementation: element positions past
// byte 15 (the extracts wrap round, the inserts drop what does not fit),
// GPR indices with high bits set, non-decimal carry-in digits of the
// multiply-by-ten forms, rotate-and-insert keeping the old target, the
// sticky VSCR[SAT], and a target that is also a source.
#include <gtest/gtest.h>

#include "vint_test_util.h"

namespace {

using namespace vintt;

constexpr V128 kMark = {0xEEEEEEEEEEEEEEEEull, 0xEEEEEEEEEEEEEEEEull};

// A word run on VT/RT = 3, VA/RA = 1 (UIM for the extract/insert forms),
// VB = 2, VC = 4, with VR3 holding `t` beforehand.
struct VecCase {
  const char* name;
  uint32_t word;
  V128 a, b, c, t;
  V128 expect;
};

constexpr uint32_t op(uint32_t base, int va_or_uim) { return vx(base, 3, va_or_uim, 2); }

constexpr uint32_t VEXTRACTUH = Encode_Instruction<II_vextractuh>(),
                   VEXTRACTUW = Encode_Instruction<II_vextractuw>(),
                   VEXTRACTD = Encode_Instruction<II_vextractd>();
constexpr uint32_t VINSERTB = Encode_Instruction<II_vinsertb>(),
                   VINSERTH = Encode_Instruction<II_vinserth>(),
                   VINSERTW = Encode_Instruction<II_vinsertw>(),
                   VINSERTD = Encode_Instruction<II_vinsertd>();
constexpr uint32_t VRLDMI = Encode_Instruction<II_vrldmi>(),
                   VRLDNM = Encode_Instruction<II_vrldnm>(),
                   VRLWMI = Encode_Instruction<II_vrlwmi>();
constexpr uint32_t VMUL10UQ = Encode_Instruction<II_vmul10uq>(),
                   VMUL10CUQ = Encode_Instruction<II_vmul10cuq>(),
                   VMUL10EUQ = Encode_Instruction<II_vmul10euq>(),
                   VMUL10ECUQ = Encode_Instruction<II_vmul10ecuq>();
constexpr uint32_t VPERMR = Encode_Instruction<II_vpermr>();

// Rotate-with-mask control doubleword: mask begin, mask end, rotate count.
constexpr uint64_t rl_dw(int b, int e, int n) {
  return (uint64_t)b << 16 | (uint64_t)e << 8 | (uint64_t)n;
}

// 2^128 / 10 rounded up: the smallest value whose tenfold reaches 2^128.
constexpr V128 kTenth = {0x1999999999999999ull, 0x999999999999999Aull};

const VecCase kCases[] = {
    // Extracts past byte 15 wrap round to byte 0.
    {"vextractuh 15", op(VEXTRACTUH, 15), kZero, kIota, kZero, kMark, {0x0F00, 0}},
    {"vextractuw 12", op(VEXTRACTUW, 12), kZero, kIota, kZero, kMark, {0x0C0D0E0F, 0}},
    {"vextractuw 13", op(VEXTRACTUW, 13), kZero, kIota, kZero, kMark, {0x0D0E0F00, 0}},
    {"vextractuw 14", op(VEXTRACTUW, 14), kZero, kIota, kZero, kMark, {0x0E0F0001, 0}},
    {"vextractd 8", op(VEXTRACTD, 8), kZero, kIota, kZero, kMark, {0x08090A0B0C0D0E0F, 0}},
    {"vextractd 15", op(VEXTRACTD, 15), kZero, kIota, kZero, kMark, {0x0F00010203040506, 0}},
    {"vextractuw bit 11 unused",
     op(VEXTRACTUW, 16 + 4),
     kZero,
     kIota,
     kZero,
     kMark,
     {0x04050607, 0}},
    // Inserts keep the other bytes and drop what passes byte 15.
    {"vinsertw 12", op(VINSERTW, 12), kZero, kIota16, kZero, kMark, {kMark.hi, 0xEEEEEEEE14151617}},
    {"vinsertw 13", op(VINSERTW, 13), kZero, kIota16, kZero, kMark, {kMark.hi, 0xEEEEEEEEEE141516}},
    {"vinsertw 15", op(VINSERTW, 15), kZero, kIota16, kZero, kMark, {kMark.hi, 0xEEEEEEEEEEEEEE14}},
    {"vinserth 15", op(VINSERTH, 15), kZero, kIota16, kZero, kMark, {kMark.hi, 0xEEEEEEEEEEEEEE16}},
    {"vinsertd 9", op(VINSERTD, 9), kZero, kIota16, kZero, kMark, {kMark.hi, 0xEE10111213141516}},
    {"vinsertb 0", op(VINSERTB, 0), kZero, kIota16, kZero, kMark, {0x17EEEEEEEEEEEEEE, kMark.lo}},
    // Rotate with mask: insert keeps the old target outside the mask; a
    // mask whose begin follows its end wraps round.
    {"vrldmi mask bit 0",
     op(VRLDMI, 1),
     kZero,
     kZero,
     kZero,
     kOnes,
     {0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF}},
    {"vrldmi field",
     op(VRLDMI, 1),
     {0x0123456789ABCDEF, 0x0123456789ABCDEF},
     {rl_dw(8, 15, 8), rl_dw(8, 15, 8)},
     kZero,
     {0, ~0ull},
     {0x0045000000000000, 0xFF45FFFFFFFFFFFF}},
    {"vrldmi whole",
     op(VRLDMI, 1),
     {0x0123456789ABCDEF, 1},
     {rl_dw(0, 63, 4), rl_dw(0, 63, 63)},
     kZero,
     kOnes,
     {0x123456789ABCDEF0, 0x8000000000000000}},
    {"vrldnm wrapped mask",
     op(VRLDNM, 1),
     kOnes,
     {rl_dw(63, 0, 0), rl_dw(0, 63, 0)},
     kZero,
     kZero,
     {0x8000000000000001, ~0ull}},
    {"vrlwmi keeps target",
     op(VRLWMI, 1),
     {0x80000001, 0},
     {(uint64_t)(31u << 16 | 31u << 8 | 1u) << 32, 0},
     kZero,
     kOnes,
     {0xFFFFFFFEFFFFFFFF, 0x7FFFFFFF7FFFFFFF}},
    // Multiply by ten: a non-decimal carry-in digit counts as 8 or 9; the
    // rest of VRB is ignored.
    {"vmul10euq digit F", op(VMUL10EUQ, 1), kZero, {0, 0xF}, kZero, kZero, {0, 9}},
    {"vmul10euq digit A", op(VMUL10EUQ, 1), kZero, {0, 0xA}, kZero, kZero, {0, 8}},
    {"vmul10euq digit B", op(VMUL10EUQ, 1), kZero, {0, 0xB}, kZero, kZero, {0, 9}},
    {"vmul10euq digit 9, other bits",
     op(VMUL10EUQ, 1),
     kZero,
     {~0ull, 0xFFFFFFFFFFFFFFF9},
     kZero,
     kZero,
     {0, 9}},
    {"vmul10euq ones + 9", op(VMUL10EUQ, 1), kOnes, {0, 9}, kZero, kZero, kOnes},
    {"vmul10ecuq ones + 9", op(VMUL10ECUQ, 1), kOnes, {0, 9}, kZero, kZero, {0, 9}},
    {"vmul10ecuq ones + E", op(VMUL10ECUQ, 1), kOnes, {0, 0xE}, kZero, kZero, {0, 9}},
    {"vmul10uq ones", op(VMUL10UQ, 1), kOnes, kZero, kZero, kZero, {~0ull, 0xFFFFFFFFFFFFFFF6}},
    {"vmul10cuq reaches 2^128", op(VMUL10CUQ, 1), kTenth, kZero, kZero, kZero, {0, 1}},
    {"vmul10cuq just below",
     op(VMUL10CUQ, 1),
     {kTenth.hi, kTenth.lo - 1},
     kZero,
     kZero,
     kZero,
     {0, 0}},
    {"vmul10uq carries into the high half",
     op(VMUL10UQ, 1),
     {0, 0x2000000000000000},
     kZero,
     kZero,
     kZero,
     {1, 0x4000000000000000}},
    // Right-indexed permute: only the low five bits of a control byte count.
    {"vpermr controls",
     va_form(VPERMR, 3, 1, 2, 4),
     kIota,
     kIota16,
     {0x1F100F003F20FFE0ull, 0x0102030405060708ull},
     kZero,
     {0x000F101F001F001F, 0x1E1D1C1B1A191817}},
};

TEST(VintValues, RegisterResults) {
  SimMachine& sim = SimMachine::get();
  for (const VecCase& c : kCases) {
    sim.reset(true);
    put_vr(sim, 1, c.a);
    put_vr(sim, 2, c.b);
    put_vr(sim, 4, c.c);
    put_vr(sim, 3, c.t);
    sim.exec(c.word);
    EXPECT_FALSE(sim.interrupted()) << c.name;
    EXPECT_EQ(get_vr(sim, 3), c.expect) << c.name;
    EXPECT_EQ(sim.vscr(), 0u) << c.name;
  }
}

// GPR-indexed extracts: RT = element of VRB at the index in the low four bits
// of GPR RA, wrapping round after byte 15 (from the right: before byte 0).
TEST(VintValues, GprIndexedExtracts) {
  constexpr uint32_t VEXTUBLX = Encode_Instruction<II_vextublx>(),
                     VEXTUBRX = Encode_Instruction<II_vextubrx>(),
                     VEXTUHLX = Encode_Instruction<II_vextuhlx>(),
                     VEXTUHRX = Encode_Instruction<II_vextuhrx>(),
                     VEXTUWLX = Encode_Instruction<II_vextuwlx>(),
                     VEXTUWRX = Encode_Instruction<II_vextuwrx>();
  struct Row {
    const char* name;
    uint32_t base;
    uint64_t index;
    uint64_t expect;
  } rows[] = {
      {"vextublx 0", VEXTUBLX, 0, 0x00},
      {"vextubrx 0", VEXTUBRX, 0, 0x0F},
      {"vextuhlx 0x10", VEXTUHLX, 0x10, 0x0001},
      {"vextuhlx 15", VEXTUHLX, 15, 0x0F00},
      {"vextuhrx 15", VEXTUHRX, 15, 0x0F00},
      {"vextuhrx 14", VEXTUHRX, 14, 0x0001},
      {"vextuwlx 14", VEXTUWLX, 14, 0x0E0F0001},
      {"vextuwrx 0", VEXTUWRX, 0, 0x0C0D0E0F},
      {"vextuwrx 13", VEXTUWRX, 13, 0x0F000102},
      {"vextuwlx high bits", VEXTUWLX, ~0ull << 4 | 2, 0x02030405},
  };
  SimMachine& sim = SimMachine::get();
  for (const Row& r : rows) {
    sim.reset(true);
    put_vr(sim, 2, kIota);
    sim.set_gpr(1, r.index);
    sim.set_gpr(5, 0xDEAD);
    sim.exec(vx(r.base, 5, 1, 2));
    EXPECT_FALSE(sim.interrupted()) << r.name;
    EXPECT_EQ(sim.gpr(5), r.expect) << r.name;
    EXPECT_EQ(get_vr(sim, 2), kIota) << r.name;
  }
  // RA = 0 names GPR 0 itself.
  sim.reset(true);
  put_vr(sim, 2, kIota);
  sim.set_gpr(0, 9);
  sim.exec(vx(VEXTUBLX, 5, 0, 2));
  EXPECT_EQ(sim.gpr(5), 9u);
}

TEST(VintValues, SaturationIsSticky) {
  constexpr uint32_t VADDUBM = Encode_Instruction<II_vaddubm>(),
                     VADDUBS = Encode_Instruction<II_vaddubs>();
  SimMachine& sim = SimMachine::get();
  sim.reset(true);
  put_vr(sim, 1, kOnes);
  put_vr(sim, 2, {0, 1});
  sim.set_vscr(1);
  sim.exec(vx(VADDUBM, 3, 1, 2));  // modulo: never saturates
  EXPECT_EQ(sim.vscr(), 1u);
  put_vr(sim, 1, {0, 0xFE});
  sim.exec(vx(VADDUBS, 3, 1, 2));  // 0xFE + 1 reaches the bound exactly
  EXPECT_EQ(get_vr(sim, 3), V128({0, 0xFF}));
  EXPECT_EQ(sim.vscr(), 1u) << "SAT is never cleared";
  sim.set_vscr(0);
  sim.exec(vx(VADDUBS, 3, 1, 2));
  EXPECT_EQ(sim.vscr(), 0u) << "an exact bound does not saturate";
}

TEST(VintValues, TargetAlsoSource) {
  constexpr uint32_t VSUMSWS = Encode_Instruction<II_vsumsws>(),
                     VINSERTB = Encode_Instruction<II_vinsertb>(),
                     VRLWMI = Encode_Instruction<II_vrlwmi>();
  SimMachine& sim = SimMachine::get();
  sim.reset(true);
  // vsumsws v1,v1,v2: the sum uses the old v1, words 0-2 become 0.
  put_vr(sim, 1, {0x0000000100000002, 0x0000000300000004});
  put_vr(sim, 2, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF0000000A});
  sim.exec(vx(VSUMSWS, 1, 1, 2));
  EXPECT_EQ(get_vr(sim, 1), V128({0, 20}));
  // vinsertb v2,v2,0: byte 7 of the old v2 goes to byte 0.
  put_vr(sim, 2, kIota);
  sim.exec(vx(VINSERTB, 2, 0, 2));
  EXPECT_EQ(get_vr(sim, 2), V128({0x0701020304050607, kIota.lo}));
  // vrlwmi v1,v1,v1: rotate source, control and old target are one value.
  // Word 0x00001F01: begin 0, end 31, rotate by 1 → the rotated word.
  put_vr(sim, 1, {0x00001F0100001F01, 0x00001F0100001F01});
  sim.exec(vx(VRLWMI, 1, 1, 1));
  EXPECT_EQ(get_vr(sim, 1), V128({0x00003E0200003E02, 0x00003E0200003E02}));
}

}  // namespace

// The register-to-register VMX instructions run as instruction words on a
// whole machine: permute, select, shifts and rotates, packs with their
// saturation, unpacks, merges, splats, logical operations, the integer
// compares with CR6, and the VSCR moves. Expected values are worked out from
// the instruction definitions, element 0 the most significant.
#include <gtest/gtest.h>

#include "foundation/processor_options.h"
#include "processor/processor_state.h"
#include "processor/thread_state.h"
#include "vmx_words.h"

namespace {

using namespace vmxt;

// One row of the table that VmxTable runs. The rows are brace lists filled by position, so an
// instruction that reads fewer than three registers must still pass Z for the rest; otherwise
// expect would slide into the place of an operand.
struct Case {
  // Goes into the failure messages as written, and into the gtest name after every character that
  // is not alphanumeric has been replaced.
  const char* name;
  // Already holds its operand fields, so the runner passes it on unchanged. The register numbers
  // placed by op, op3 and imm have to match the ones VmxTable loads.
  uint32_t word;  // operates on VT = v4, VA = v1, VB = v2, VC = v3
  // Loaded into v1, v2 and v3 for every row, used or not. In the splat rows that go through imm,
  // the VRA field holds the element number or the signed value, so v1 plays no part and a is Z.
  V128 a, b, c;
  // Whole register after the run, element 0 leftmost. In "vpkuhus saturates" the halfwords 8000,
  // 00FF, 0100 and 0001 become the bytes FF, FF, FF and 01: the first and third exceed 255 and are
  // clamped, the second fits exactly.
  V128 expect;
  // Checked on every row, so false is a claim too: the instruction must leave SAT clear. The pairs
  // of "saturates" and "in range" rows probe both sides of a limit.
  bool sat;  // VSCR[SAT] expected set (starting from clear)
};

// Merges VRT 4, VRA 1 and VRB 2 into an instruction word whose operand fields are still zero. The
// target differs from the sources, so a result can't be mistaken for an operand that was left in
// place.
uint32_t op(uint32_t base) { return vx(base, 4, 1, 2); }
// As op, with v3 in the VRC field. The vsldoi rows call va_form directly, because there the fourth
// field is a byte count: "vsldoi 3" takes bytes 3 to 18 of v1 followed by v2, which is 03 to 12 in
// hex.
uint32_t op3(uint32_t base) { return va_form(base, 4, 1, 2, 3); }
// Forms whose VRA field is an immediate.
uint32_t imm(uint32_t base, int uimm) { return vx(base, 4, uimm, 2); }

// Filler for operands a row doesn't use, and a real zero operand where one is wanted, as in the
// second source of several packs.
constexpr V128 Z = {0, 0};

// Inputs are chosen so that a wrong element shows in the result. With kIota and kIota16 as
// sources, each byte equals its index in the joined 32 bytes, so vperm returns its own control
// bytes cut to five bits: E3 gives 03 and 35 gives 15. Counts beyond the element width test the
// modulo rule: vrlb turns 81 by 9, which is by 1, and gets 03. For vpkpx, the word 00080808 keeps
// the top five bits of its three low bytes, 1, 1 and 1, and gives 0421.
const Case kCases[] = {
    // Permute and select.
    {"vperm",
     op3(Encode_Instruction<II_vperm>()),
     kIota,
     kIota16,
     {0x1FE300100F350818, 0x01020304050607FF},
     {0x1F0300100F150818, 0x010203040506071F},
     false},
    {"vsel",
     op3(Encode_Instruction<II_vsel>()),
     {0xAAAAAAAAAAAAAAAA, 0xAAAAAAAAAAAAAAAA},
     {0x5555555555555555, 0x5555555555555555},
     {0xFF00FF00FF00FF00, 0x0F0F0F0F0F0F0F0F},
     {0x55AA55AA55AA55AA, 0xA5A5A5A5A5A5A5A5},
     false},
    {"vsldoi 3",
     va_form(Encode_Instruction<II_vsldoi>(), 4, 1, 2, 3),
     kIota,
     kIota16,
     Z,
     {0x030405060708090A, 0x0B0C0D0E0F101112},
     false},
    {"vsldoi 0", va_form(Encode_Instruction<II_vsldoi>(), 4, 1, 2, 0), kIota, kIota16, Z, kIota,
     false},
    // Whole-register shifts.
    {"vsl 3",
     op(Encode_Instruction<II_vsl>()),
     {0x8000000000000001, 0x8000000000000001},
     {0x0303030303030303, 0x0303030303030303},
     Z,
     {0xC, 0x8},
     false},
    {"vsr 1",
     op(Encode_Instruction<II_vsr>()),
     {0x8000000000000001, 0x8000000000000001},
     {0x0101010101010101, 0x0101010101010101},
     Z,
     {0x4000000000000000, 0xC000000000000000},
     false},
    {"vslo 15 octets",
     op(Encode_Instruction<II_vslo>()),
     kIota,
     {0, 0x78},
     Z,
     {0x0F00000000000000, 0},
     false},
    {"vslo 1 octet, low bits ignored",
     op(Encode_Instruction<II_vslo>()),
     kIota,
     {0, 0x0F},
     Z,
     {0x0102030405060708, 0x090A0B0C0D0E0F00},
     false},
    {"vsro 15 octets", op(Encode_Instruction<II_vsro>()), kIota16, {0, 0x78}, Z, {0, 0x10}, false},
    {"vsro 0",
     op(Encode_Instruction<II_vsro>()),
     kIota16,
     {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFF87},
     Z,
     kIota16,
     false},
    // Element rotates and shifts (counts taken modulo the element width).
    {"vrlb",
     op(Encode_Instruction<II_vrlb>()),
     {0x8181818181818181, 0x8181818181818181},
     {0x0909090909090909, 0x0009000900090009},
     Z,
     {0x0303030303030303, 0x8103810381038103},
     false},
    {"vrlh",
     op(Encode_Instruction<II_vrlh>()),
     {0x8001800180018001, 0x8001800180018001},
     {0x0011001100110011, 0x0000001000000010},
     Z,
     {0x0003000300030003, 0x8001800180018001},
     false},
    {"vrlw",
     op(Encode_Instruction<II_vrlw>()),
     {0x8000000180000001, 0x8000000180000001},
     {0x0000002000000021, 0x0000001F00000000},
     Z,
     {0x8000000100000003, 0xC000000080000001},
     false},
    {"vslb",
     op(Encode_Instruction<II_vslb>()),
     {0xFFFFFFFFFFFFFFFF, 0x0101010101010101},
     {0x0001020304050607, 0x08090A0B0C0D0E0F},
     Z,
     {0xFFFEFCF8F0E0C080, 0x0102040810204080},
     false},
    {"vslh",
     op(Encode_Instruction<II_vslh>()),
     {0x00FF00FF00FF00FF, 0},
     {0x0018000800100000, 0},
     Z,
     {0xFF00FF0000FF00FF, 0},
     false},
    {"vslw by 32 is by 0",
     op(Encode_Instruction<II_vslw>()),
     {0x0000000100000001, 0x0000000100000001},
     {0x0000002000000001, 0x0000001F0000003F},
     Z,
     {0x0000000100000002, 0x8000000080000000},
     false},
    {"vsrb",
     op(Encode_Instruction<II_vsrb>()),
     {0x8080808080808080, 0xFFFFFFFFFFFFFFFF},
     {0x0707070707070707, 0x0001020304050607},
     Z,
     {0x0101010101010101, 0xFF7F3F1F0F070301},
     false},
    {"vsrh",
     op(Encode_Instruction<II_vsrh>()),
     {0xFF00FF00FF00FF00, 0},
     {0x0014001400140014, 0},
     Z,
     {0x0FF00FF00FF00FF0, 0},
     false},
    {"vsrw",
     op(Encode_Instruction<II_vsrw>()),
     {0xF0000000F0000000, 0},
     {0x0000000400000024, 0},
     Z,
     {0x0F0000000F000000, 0},
     false},
    {"vsrab",
     op(Encode_Instruction<II_vsrab>()),
     {0x8080808080808080, 0x4040404040404040},
     {0x0707070707070707, 0x0707070707070707},
     Z,
     {0xFFFFFFFFFFFFFFFF, 0},
     false},
    {"vsrah",
     op(Encode_Instruction<II_vsrah>()),
     {0x80007FFF80007FFF, 0x8000800080008000},
     {0x000F000F000F000F, 0x0001000200030010},
     Z,
     {0xFFFF0000FFFF0000, 0xC000E000F0008000},
     false},
    {"vsraw",
     op(Encode_Instruction<II_vsraw>()),
     {0x8000000012345678, 0x8000000012345678},
     {0x0000001F00000004, 0x0000003F00000000},
     Z,
     {0xFFFFFFFF01234567, 0xFFFFFFFF12345678},
     false},
    // Packs.
    {"vpkuhum",
     op(Encode_Instruction<II_vpkuhum>()),
     {0x0102030405060708, 0x090A0B0C0D0E0F10},
     {0x1112131415161718, 0x191A1B1C1D1E1F20},
     Z,
     {0x020406080A0C0E10, 0x121416181A1C1E20},
     false},
    {"vpkuhus saturates",
     op(Encode_Instruction<II_vpkuhus>()),
     {0x800000FF01000001, 0},
     Z,
     Z,
     {0xFFFFFF0100000000, 0},
     true},
    {"vpkuhus in range",
     op(Encode_Instruction<II_vpkuhus>()),
     {0x00FF00FE00010000, 0},
     {0, 0x00FF000000000080},
     Z,
     {0xFFFE010000000000, 0x00000000FF000080},
     false},
    {"vpkshus",
     op(Encode_Instruction<II_vpkshus>()),
     {0xFFFF0100007F0000, 0},
     Z,
     Z,
     {0x00FF7F0000000000, 0},
     true},
    {"vpkshss saturates",
     op(Encode_Instruction<II_vpkshss>()),
     {0x0080800000000000, 0},
     Z,
     Z,
     {0x7F80000000000000, 0},
     true},
    {"vpkshss in range",
     op(Encode_Instruction<II_vpkshss>()),
     {0xFF80FFFF00010000, 0},
     {0, 0x007F},
     Z,
     {0x80FF010000000000, 0x7F},
     false},
    {"vpkuwum",
     op(Encode_Instruction<II_vpkuwum>()),
     {0x123456789ABCDEF0, 0x0000000100000002},
     {0x0000000300000004, 0x0000000500000006},
     Z,
     {0x5678DEF000010002, 0x0003000400050006},
     false},
    {"vpkuwus",
     op(Encode_Instruction<II_vpkuwus>()),
     {0x000100000000FFFF, 0},
     {0, 0x80000000},
     Z,
     {0xFFFFFFFF00000000, 0x000000000000FFFF},
     true},
    {"vpkswus",
     op(Encode_Instruction<II_vpkswus>()),
     {0xFFFFFFFF00010000, 0x0000123400000000},
     Z,
     Z,
     {0x0000FFFF12340000, 0},
     true},
    {"vpkswss",
     op(Encode_Instruction<II_vpkswss>()),
     {0x00008000FFFF8000, 0x8000000000000005},
     Z,
     Z,
     {0x7FFF800080000005, 0},
     true},
    {"vpkswss in range",
     op(Encode_Instruction<II_vpkswss>()),
     {0x00007FFFFFFF8000, 0},
     Z,
     Z,
     {0x7FFF800000000000, 0},
     false},
    {"vpkpx",
     op(Encode_Instruction<II_vpkpx>()),
     {0x01F8F8F800080808, 0x00000000FF000000},
     {0, 0x0100000000F80000},
     Z,
     {0xFFFF042100008000, 0x0000000080007C00},
     false},
    // Unpacks.
    {"vupkhsb",
     op(Encode_Instruction<II_vupkhsb>()),
     Z,
     {0x807F01FF00000000, 0x1111111111111111},
     Z,
     {0xFF80007F0001FFFF, 0},
     false},
    {"vupklsb",
     op(Encode_Instruction<II_vupklsb>()),
     Z,
     {0x1111111111111111, 0x807F01FF00000000},
     Z,
     {0xFF80007F0001FFFF, 0},
     false},
    {"vupkhsh",
     op(Encode_Instruction<II_vupkhsh>()),
     Z,
     {0x80007FFF0001FFFF, 0x1111111111111111},
     Z,
     {0xFFFF800000007FFF, 0x00000001FFFFFFFF},
     false},
    {"vupklsh",
     op(Encode_Instruction<II_vupklsh>()),
     Z,
     {0x1111111111111111, 0x80007FFF0001FFFF},
     Z,
     {0xFFFF800000007FFF, 0x00000001FFFFFFFF},
     false},
    {"vupkhpx",
     op(Encode_Instruction<II_vupkhpx>()),
     Z,
     {0x80007FFF04210000, 0x1111111111111111},
     Z,
     {0xFF000000001F1F1F, 0x0001010100000000},
     false},
    {"vupklpx",
     op(Encode_Instruction<II_vupklpx>()),
     Z,
     {0x1111111111111111, 0x80007FFF04210000},
     Z,
     {0xFF000000001F1F1F, 0x0001010100000000},
     false},
    // Merges.
    {"vmrghb",
     op(Encode_Instruction<II_vmrghb>()),
     kIota,
     kIota16,
     Z,
     {0x0010011102120313, 0x0414051506160717},
     false},
    {"vmrglb",
     op(Encode_Instruction<II_vmrglb>()),
     kIota,
     kIota16,
     Z,
     {0x081809190A1A0B1B, 0x0C1C0D1D0E1E0F1F},
     false},
    {"vmrghh",
     op(Encode_Instruction<II_vmrghh>()),
     kIota,
     kIota16,
     Z,
     {0x0001101102031213, 0x0405141506071617},
     false},
    {"vmrglh",
     op(Encode_Instruction<II_vmrglh>()),
     kIota,
     kIota16,
     Z,
     {0x080918190A0B1A1B, 0x0C0D1C1D0E0F1E1F},
     false},
    {"vmrghw",
     op(Encode_Instruction<II_vmrghw>()),
     kIota,
     kIota16,
     Z,
     {0x0001020310111213, 0x0405060714151617},
     false},
    {"vmrglw",
     op(Encode_Instruction<II_vmrglw>()),
     kIota,
     kIota16,
     Z,
     {0x08090A0B18191A1B, 0x0C0D0E0F1C1D1E1F},
     false},
    // Splats (UIMM taken modulo the element count; SIMM sign-extended).
    {"vspltb 17",
     imm(0x1000020C, 17),
     Z,
     kIota,
     Z,
     {0x0101010101010101, 0x0101010101010101},
     false},
    {"vsplth 9", imm(0x1000024C, 9), Z, kIota, Z, {0x0203020302030203, 0x0203020302030203}, false},
    {"vspltw 6", imm(0x1000028C, 6), Z, kIota, Z, {0x08090A0B08090A0B, 0x08090A0B08090A0B}, false},
    {"vspltisb -16",
     imm(0x1000030C, 0x10),
     Z,
     Z,
     Z,
     {0xF0F0F0F0F0F0F0F0, 0xF0F0F0F0F0F0F0F0},
     false},
    {"vspltish -16",
     imm(0x1000034C, 0x10),
     Z,
     Z,
     Z,
     {0xFFF0FFF0FFF0FFF0, 0xFFF0FFF0FFF0FFF0},
     false},
    {"vspltisw 15",
     imm(0x1000038C, 0x0F),
     Z,
     Z,
     Z,
     {0x0000000F0000000F, 0x0000000F0000000F},
     false},
    {"vspltisw -1", imm(0x1000038C, 0x1F), Z, Z, Z, {~0ull, ~0ull}, false},
    // Logical operations.
    {"vand",
     op(Encode_Instruction<II_vand>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0x0F000F0000000000, 0x0123456700000000},
     false},
    {"vandc",
     op(Encode_Instruction<II_vandc>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0xF000F000F0F0F0F0, 0x0000000089ABCDEF},
     false},
    {"vor",
     op(Encode_Instruction<II_vor>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0xFF0FFF0FFFFFFFFF, 0xFFFFFFFF89ABCDEF},
     false},
    {"vxor",
     op(Encode_Instruction<II_vxor>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0xF00FF00FFFFFFFFF, 0xFEDCBA9889ABCDEF},
     false},
    {"vnor",
     op(Encode_Instruction<II_vnor>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0x00F000F000000000, 0x0000000076543210},
     false},
    {"veqv",
     op(Encode_Instruction<II_veqv>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0x0FF00FF000000000, 0x0123456776543210},
     false},
    {"vnand",
     op(Encode_Instruction<II_vnand>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0xF0FFF0FFFFFFFFFF, 0xFEDCBA98FFFFFFFF},
     false},
    {"vorc",
     op(Encode_Instruction<II_vorc>()),
     {0xFF00FF00F0F0F0F0, 0x0123456789ABCDEF},
     {0x0F0F0F0F0F0F0F0F, 0xFFFFFFFF00000000},
     Z,
     {0xFFF0FFF0F0F0F0F0, 0x01234567FFFFFFFF},
     false},
    // Integer compares (non-record forms).
    {"vcmpgtub 0x80>0x7F",
     op(Encode_Instruction<II_vcmpgtub>()),
     {0x8080808080808080, 0x7F7F7F7F7F7F7F7F},
     {0x7F7F7F7F7F7F7F7F, 0x7F7F7F7F7F7F7F7F},
     Z,
     {~0ull, 0},
     false},
    {"vcmpgtsb 0x80<0x7F",
     op(Encode_Instruction<II_vcmpgtsb>()),
     {0x8080808080808080, 0x00FF7F0000000000},
     {0x7F7F7F7F7F7F7F7F, 0xFF80000000000000},
     Z,
     {0, 0xFFFFFF0000000000},
     false},
    {"vcmpequb",
     op(Encode_Instruction<II_vcmpequb>()),
     kIota,
     {0x0001FF0304FF0607, 0},
     Z,
     {0xFFFF00FFFF00FFFF, 0},
     false},
    {"vcmpequh",
     op(Encode_Instruction<II_vcmpequh>()),
     {0x1234567812345678, 0},
     {0x1234567800005678, 1},
     Z,
     {0xFFFFFFFF0000FFFF, 0xFFFFFFFFFFFF0000},
     false},
    {"vcmpgtuh",
     op(Encode_Instruction<II_vcmpgtuh>()),
     {0x8000000100020003, 0},
     {0x7FFF000100030002, 0},
     Z,
     {0xFFFF00000000FFFF, 0},
     false},
    {"vcmpgtsh",
     op(Encode_Instruction<II_vcmpgtsh>()),
     {0x8000000100020003, 0},
     {0x7FFF000100030002, 0xFFFF},
     Z,
     {0x000000000000FFFF, 0x000000000000FFFF},
     false},
    {"vcmpgtuw",
     op(Encode_Instruction<II_vcmpgtuw>()),
     {0x80000000FFFFFFFF, 0x0000000100000000},
     {0x7FFFFFFF00000000, 0x0000000100000000},
     Z,
     {~0ull, 0},
     false},
    {"vcmpgtsw",
     op(Encode_Instruction<II_vcmpgtsw>()),
     {0x80000000FFFFFFFF, 0x0000000100000000},
     {0x7FFFFFFF80000000, 0x00000000FFFFFFFF},
     Z,
     {0x00000000FFFFFFFF, ~0ull},
     false},
};

// Holds no state of its own: the machine comes from SimMachine::get() and is reset inside the
// test, so rows can run in any order or alone.
class VmxTable : public ::testing::TestWithParam<Case> {};

// Runs one row in both byte orders: reset, load the sources and a marker in the target, execute a
// single word, then compare the target, SAT and CR.
TEST_P(VmxTable, Result) {
  const Case& c = GetParam();
  // Both modes share one expected value, because these instructions never touch memory and their
  // elements are numbered from the most significant end of the register in either mode.
  for (bool le : {false, true}) {
    SimMachine& sim = SimMachine::get();
    // Has to come before the registers are loaded and must happen on each pass. SAT is sticky, so
    // without a reset the big-endian pass of a saturating row would leave it set for the
    // little-endian one.
    sim.reset(le);
    set_vr(sim, 1, c.a);
    set_vr(sim, 2, c.b);
    set_vr(sim, 3, c.c);
    // A marker that no row expects. If the instruction wrote nothing, or only one doubleword, part
    // of this pattern would remain and the comparison would fail.
    set_vr(sim, 4, {0xDEADBEEFDEADBEEF, 0xDEADBEEFDEADBEEF});
    // Field 6 starts as 7, a value no record compare yields (those give 8, 2 or 0), so a plain
    // compare that wrongly wrote CR6 would always be noticed.
    sim.set_cr(0x12345678);
    sim.exec(c.word);
    // Fatal on purpose: after an interrupt the instruction has not completed, and the comparisons
    // below would only add misleading failures.
    ASSERT_FALSE(sim.interrupted()) << c.name;
    EXPECT_EQ(vr(sim, 4), c.expect) << c.name << (le ? " (LE)" : " (BE)");
    // SAT is the lowest bit of VSCR. The mask keeps NJ, at 0x00010000, out of the comparison.
    EXPECT_EQ((sim.vscr() & 1) != 0, c.sat) << c.name;
    EXPECT_EQ(sim.cr(), 0x12345678u) << c.name << ": only the record forms touch CR";
  }
}

// The lambda supplies the test names, since gtest accepts only letters, digits and underscores
// there and the labels contain spaces, signs and punctuation.
INSTANTIATE_TEST_SUITE_P(All, VmxTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string s;
                           // "vsldoi 3", the row with index 2, becomes vsldoi_3_2. The cast in the
                           // loop matters because isalnum is undefined for negative values, which
                           // a plain char can hold.
                           for (const char* p = info.param.name; *p; ++p)
                             s += isalnum((unsigned char)*p) ? *p : '_';
                           // gtest also demands unique names. The index guarantees that even when
                           // two labels differ only in characters that were replaced.
                           return s + "_" + std::to_string(info.index);
                         });

// A non-saturating pack leaves a set SAT alone; a saturating one sets it once.
TEST(VmxSat, StickyAndSetOnlyOnSaturation) {
  SimMachine& sim = SimMachine::get();
  sim.reset(true);
  // NJ and SAT both start set. The check compares the full register, so losing NJ would fail the
  // test as well as clearing SAT.
  sim.set_vscr(0x00010001);
  // The halfwords 0001 and 0002 fit in a byte. v2 is not loaded here, so the test also depends on
  // reset leaving no halfword above 00FF in it.
  set_vr(sim, 1, {0x00010002, 0});
  sim.exec(op(Encode_Instruction<II_vpkuhus>()));  // vpkuhus, nothing saturates
  EXPECT_EQ(sim.vscr(), 0x00010001u);
  // Second half, the opposite start: SAT clear must stay clear. The sources need no reloading, as
  // the pack wrote only v4.
  sim.set_vscr(0x00010000);
  sim.exec(op(Encode_Instruction<II_vpkuhus>()));
  EXPECT_EQ(sim.vscr(), 0x00010000u);
}

// vsl/vsr with differing per-byte counts: the count of byte 15 alone, unless
// the processor shifts every byte by its own count.
TEST(VmxShift, ParallelVslOption) {
  SimMachine& sim = SimMachine::get();
  // The options belong to the machine that other tests use as well, so the old setting is kept and
  // put back at the end.
  uint32_t saved = sim.P->options[PO_PARALLEL_VSL];
  const V128 a = {0x8000000000000001, 0x8000000000000001};
  // Fifteen bytes ask for a shift by 5 and byte 15 asks for 3. With equal counts both settings
  // would give the same result and the option would go untested.
  const V128 b = {0x0505050505050505, 0x0505050505050503};
  for (uint32_t parallel : {0u, 1u}) {
    sim.P->options[PO_PARALLEL_VSL] = parallel;
    sim.reset(false);
    set_vr(sim, 1, a);
    set_vr(sim, 2, b);
    sim.exec(op(Encode_Instruction<II_vsl>()));  // vsl
    // Each byte is filled from its right neighbour using its own count. Byte 7 is 01 << 5 = 20,
    // plus the top five bits of byte 8, 80 >> 3 = 10, together 30. Byte 15 is 01 << 3 = 08.
    if (parallel) {
      // Bytes 0-14 from VA << 5, byte 15 from VA << 3.
      EXPECT_EQ(vr(sim, 4), (V128{0x30, 0x08}));
    } else {
      // The count 3 now applies to the whole register: byte 7 is 01 << 3 = 08 plus 80 >> 5 = 04,
      // together 0C. The leading 1 of byte 0 is shifted out in both settings.
      EXPECT_EQ(vr(sim, 4), (V128{0xC, 0x8}));
    }
  }
  // Reached even after a mismatch, because the checks above are EXPECTs, which do not leave the
  // test.
  sim.P->options[PO_PARALLEL_VSL] = saved;
}

// Record compares: CR6 = all true 0b1000, all false 0b0010, mixed 0b0000;
// only field 6 changes, and the field is recorded in CR's written bits.
TEST(VmxCompare, RecordFormSetsCr6) {
  // Each row pairs a second operand with the CR6 nibble it should give against the words 1, 2, 3,
  // 4 in v1. The last row matches in two words and differs in two, so neither the "all" nor the
  // "none" bit may be set.
  struct {
    V128 b;
    uint32_t cr6;
  } rows[] = {
      {{0x0000000100000002, 0x0000000300000004}, 0x8},
      {{0x0000000500000006, 0x0000000700000008}, 0x2},
      {{0x0000000100000002, 0x0000000700000008}, 0x0},
  };
  SimMachine& sim = SimMachine::get();
  for (auto& row : rows) {
    sim.reset(true);
    // The written-bits record is cleared by hand, so that what is found after the compare can only
    // come from this pass and not from the previous row.
    sim.T->_CR.written_bits_has_been_specified = 0;
    sim.T->_CR.written_bits_mask = 0;
    // With all bits set beforehand, the zeros of the new CR6 show as well as its ones, and a
    // change to a neighbouring field would be seen.
    sim.set_cr(0xFFFFFFFF);
    set_vr(sim, 1, {0x0000000100000002, 0x0000000300000004});
    set_vr(sim, 2, row.b);
    sim.exec(op(Encode_Instruction<II_vcmpequw_dot>()));  // vcmpequw.
    ASSERT_FALSE(sim.interrupted());
    // Field 6 sits four bits above the low end of CR, and the shift binds tighter than the OR. All
    // true gives FFFFFF8F, all false FFFFFF2F, mixed FFFFFF0F.
    EXPECT_EQ(sim.cr(), 0xFFFFFF0Fu | row.cr6 << 4);
    EXPECT_TRUE(sim.T->_CR.written_bits_has_been_specified);
    // The mask covers all four bits of the field, whatever their new values: a bit written as 0
    // still counts as written.
    EXPECT_EQ(sim.T->_CR.written_bits_mask, 0xF0u);
  }
  // A later record compare ORs into an existing written-bits mask.
  sim.T->_CR.written_bits_mask = 0x0F000000;
  // There is no reset after the loop, so the flag and registers are those of its last pass.
  // Comparing v1 with itself is all true whatever it holds.
  sim.exec(vx(Encode_Instruction<II_vcmpequb_dot>(), 4, 1, 1));  // vcmpequb. v4,v1,v1: all equal
  // The F0 of field 6 joins the 0F000000 put there just before; an assignment instead of an OR
  // would lose the upper part.
  EXPECT_EQ(sim.T->_CR.written_bits_mask, 0x0F0000F0u);
  EXPECT_EQ(sim.cr_field(6), 0x8u);
}

// mtvscr keeps only NJ and SAT and replaces both VSCR cells; mfvscr gives
// VSCR in the low-order word.
TEST(VmxVscr, MoveToAndFrom) {
  SimMachine& sim = SimMachine::get();
  sim.reset(false);
  // Starts the change cell with a known bit, NJ, so that it holds something before the first move.
  sim.T->_VSCR_CHANGE.value = 0x00010000;
  // An all-ones source shows the masking: of the low word FFFFFFFF only 00010001 may reach VSCR.
  set_vr(sim, 2, {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF});
  sim.exec(vx(Encode_Instruction<II_mtvscr>(), 0, 0, 2));  // mtvscr v2
  ASSERT_FALSE(sim.interrupted());
  EXPECT_EQ(sim.vscr(), 0x00010001u);
  EXPECT_EQ(sim.T->_VSCR_CHANGE.value, 0x00010001u);
  // Only SAT is set now, while both cells still hold 00010001. Accumulating would keep NJ and
  // leave 00010001; replacing gives 1.
  set_vr(sim, 2, {0, 0x1});
  sim.exec(vx(Encode_Instruction<II_mtvscr>(), 0, 0,
              2));  // the change cell is replaced, not accumulated
  EXPECT_EQ(sim.vscr(), 0x1u);
  EXPECT_EQ(sim.T->_VSCR_CHANGE.value, 0x1u);
  sim.set_vscr(0x00010001);
  // The target is filled with ones, because mfvscr must also clear the upper 96 bits and not
  // merely write the low word.
  set_vr(sim, 5, {~0ull, ~0ull});
  sim.exec(vx(Encode_Instruction<II_mfvscr>(), 5, 0, 0));  // mfvscr v5
  // VSCR stands in the last word; the other three words must read as zero.
  EXPECT_EQ(vr(sim, 5), (V128{0, 0x00010001}));
}

}  // namespace

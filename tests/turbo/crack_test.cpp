// Crack tables: classification of instruction words by the compact slot table,
// and names to ids.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "turbo/crack.h"

namespace {

// Checks the tables that turn an instruction word into an id, and an id into its name, operand
// pattern and input and output masks. A word is reduced to a slot made of its primary opcode and
// low 11 bits; crack_table maps the slot to an id, and the other arrays are indexed by that id. Id
// 0 means unknown throughout. The tests share these global tables, and only the last one calls
// crack_init itself, to show that building twice is harmless.
uint32_t word(uint32_t primary, uint32_t low, uint32_t middle = 0) {
  // The three fields fill all 32 bits: 6 of primary, 15 of middle, 11 of low. With middle 0,
  // word(31, 0x214) is 0x7C000214.
  return primary << 26 | (middle & 0x7fff) << 11 | (low & 0x7ff);
}

// Rows that repeat an id with other low bits show which of those bits are operands: lxvx keeps id
// 559 at 0x218, 0x219, 0x258 and 0x259, so bits 0 and 6 do not select it.
TEST(CrackTable, ClassifiesWordsWhateverTheirOperandFields) {
  struct Case {
    uint32_t primary, low;
    uint32_t id;
    const char* name;
  } cases[] = {
      {31, 0x214, 1, "add"},           {31, 0x215, 2, "add."},
      {14, 0x000, 13, "addi"},         {14, 0x7ff, 13, "addi"},
      {18, 0x001, 41, "bl"},           {19, 0x020, 39, "bclr"},
      {17, 0x002, 289, "sc"},          {17, 0x003, 289, "sc"},
      {17, 0x001, 290, "scv"},         {17, 0x000, 0, "unknown"},
      {31, 0x4ac, 379, "sync"},        {63, 0x02a, 118, "fadd"},
      {63, 0x7ea, 118, "fadd"},        {63, 0x02b, 0, "unknown"},
      {4, 0x706, 541, "vcmpgtsb."},    {6, 0x123, 0, "unknown"},
      {31, 0x218, 559, "lxvx"},        {31, 0x219, 559, "lxvx"},
      {31, 0x258, 559, "lxvx"},        {31, 0x259, 559, "lxvx"},
      {0, 0x6b0, 403, "support"},      {0, 0x6b1, 403, "support"},
      {0, 0x6b2, 404, "support_halt"}, {0, 0x6b3, 404, "support_halt"},
      {31, 0x6b0, 0, "unknown"},       {30, 0x01e, 298, "selrr"},
      {30, 0x002, 277, "rldicl"},      {60, 0x03f, 649, "xxsel"},
      {60, 0x357, 634, "xxpermdi"},    {61, 0x009, 555, "lxv"},
      {31, 0x497, 243, "mulhw."},      {31, 0x676, 311, "sradi"},
      {31, 0x75d, 401, "treclaim"},    {4, 0x3ca, 439, "vcfpsxws"},
      {58, 0x003, 201, "lmd"},         {62, 0x003, 350, "stmd"},
      {31, 0x46a, 207, "lsdx"},        {31, 0x00e, 650, "lvebx"},
      {31, 0x18e, 652, "stvewx"},      {31, 0x6ef, 653, "lfiwzx"},
      {59, 0x79d, 657, "fcfidus."},    {63, 0x75e, 660, "fctiduz"},
      {59, 0x7f4, 666, "frsqrtes"},    {4, 0x033, 670, "maddld"},
      {4, 0x7f0, 668, "maddhd"},       {31, 0x367, 671, "mtvsrdd"},
      {4, 0x5c4, 676, "vsld"},         {60, 0x2d1, 679, "xxspltib"},
      {31, 0x119, 682, "stxsiwx"},     {4, 0x089, 683, "vmuluwm"},
      {4, 0x44e, 684, "vpkudum"},      {57, 0x002, 714, "lxsd"},
      {57, 0x7fe, 714, "lxsd"},        {57, 0x003, 715, "lxssp"},
      {57, 0x000, 0, "unknown"},       {57, 0x001, 0, "unknown"},
      {61, 0x00e, 716, "stxsd"},       {61, 0x007, 717, "stxssp"},
      {61, 0x004, 0, "unknown"},       {61, 0x00d, 562, "stxv"},
      {31, 0x6d9, 718, "lxvb16x"},     {31, 0x7d8, 719, "stxvb16x"},
      {4, 0x60d, 720, "vextublx"},     {4, 0x74d, 723, "vextuhrx"},
      {4, 0x007, 724, "vcmpneb"},      {4, 0x507, 731, "vcmpnezb."},
      {60, 0x0d0, 736, "xxperm"},      {60, 0x1d7, 737, "xxpermr"},
      {60, 0x76c, 738, "xxbrd"},       {60, 0x76f, 738, "xxbrd"},
  };
  for (const Case& c : cases) {
    // All clear, alternating and all set: none of the 15 bits outside the slot may change the id.
    for (uint32_t middle : {0u, 0x5555u, 0x7fffu}) {
      uint32_t w = word(c.primary, c.low, middle);
      EXPECT_EQ(turbo_id(w), c.id) << std::hex << w;
      EXPECT_STREQ(turbo_id_name((int)turbo_id(w)), c.name) << std::hex << w;
    }
  }
  // 31 << 11 is 0xF800, and adding 0x214 gives 0xFA14.
  EXPECT_EQ(crack_slot(word(31, 0x214)), 0xfa14u);
  EXPECT_EQ(turbo_id(0), 0u);
}

TEST(CrackTable, ClaimsTheSlotsOfEachPrimaryOpcode) {
  // Slots claimed by primary opcode: all 2048 of the D-form primaries, none
  // of the unused ones, and these shares of the others.
  std::map<uint32_t, int> partial = {{0, 4},     {4, 454},   {17, 1536}, {19, 28},
                                     {30, 1792}, {31, 438},  {57, 1024}, {59, 580},
                                     {60, 1174}, {61, 1536}, {62, 1536}, {63, 599}};
  int total = 0;
  for (uint32_t p = 0; p < 64; p++) {
    int n = 0;
    for (uint32_t low = 0; low < 2048; low++) n += crack_table[p << 11 | low] != 0;
    total += n;
    // A primary that is in neither list must claim all its slots, so a newly added partial opcode
    // needs an entry in the map above.
    int expected = 2048;
    if (partial.count(p)) expected = partial[p];
    if (p == 1 || p == 5 || p == 6 || p == 9 || p == 22 || p == 56) expected = 0;
    EXPECT_EQ(n, expected) << "primary " << p;
  }
  // 46 full primaries give 94208 slots and the partial ones add 10701.
  EXPECT_EQ(total, 104909);
}

TEST(CrackTable, UnregisteredIdsAreUnknownAndEmpty) {
  for (uint32_t id : {0u,   56u,  102u, 119u, 121u, 135u, 137u, 159u, 161u, 163u,
                      166u, 168u, 204u, 546u, 547u, 548u, 549u, 550u, 551u, 610u}) {
    EXPECT_STREQ(crack_names[id], "unknown") << id;
    EXPECT_EQ(crack_rio[id], 0u) << id;
    EXPECT_EQ(crack_inputs[id], 0u) << id;
    EXPECT_EQ(crack_outputs[id], 0u) << id;
  }
  // The other direction: a slot may hold only 0 or an id that has a name, so no word can reach the
  // empty entries checked above. ASSERT stops at the first bad slot instead of reporting
  // thousands.
  for (uint32_t slot = 0; slot < CRACK_SLOTS; slot++) {
    uint32_t id = crack_table[slot];
    ASSERT_TRUE(id == 0 || std::string(crack_names[id]) != "unknown") << slot;
  }
}

TEST(CrackTable, BranchFlagMarksExactlyTheBranches) {
  for (uint32_t slot = 0; slot < CRACK_SLOTS; slot++) {
    // Undoes the slot packing with the operand bits left zero: slot 0x9820 becomes 0x4C000020, a
    // bclr.
    uint32_t w = (slot >> 11) << 26 | (slot & 0x7ff);
    uint32_t id = crack_table[slot];
    // The branch ids are contiguous, 31 to 42; renumbering them breaks this range test.
    ASSERT_EQ(CRACK_IS_BRANCH(w), (id >= 31 && id <= 42) ? 1u : 0u) << slot;
  }
  // Shares primary opcode 19 with bclr, so the primary alone cannot decide the flag.
  EXPECT_EQ(CRACK_IS_BRANCH(0x4c000024), 0u);  // rfid
  EXPECT_EQ(CRACK_IS_BRANCH(0x44000002), 0u);  // sc
}

TEST(CrackTable, OperandPatternsAndFlags) {
  struct Case {
    const char* name;
    uint32_t rio;
    uint64_t in, out;
  } cases[] = {{"add", 2, 0, 0},
               {"lwz", 1, 0x4000, 0x8},
               {"lwzu", 10, 0x4000, 0x9},
               {"stw", 18, 0, 0x4000},
               {"lwarx", 2, 0x4000, 0x8008},
               {"lfdu", 4, 0x4000, 0x101},
               {"lmw", 0, 0x4000, 0x10000},
               {"lxv", 15, 0x4000, 0},
               {"mfvsrd", 14, 0, 0x1},
               {"bl", 0, 0, 0x1000},
               {"mtspr", 26, 0, 0},
               {"fadd", 28, 0, 0},
               {"lxvx", 8, 0, 0x4000}};
  for (const Case& c : cases) {
    // Stays 0 when no id bears the name; the search starts at 1 so that 0 can mean this, and the
    // ASSERT below then ends the test.
    uint32_t id = 0;
    for (uint32_t i = 1; i < CRACK_ID_COUNT; i++)
      if (std::string(crack_names[i]) == c.name) id = i;
    ASSERT_NE(id, 0u) << c.name;
    EXPECT_EQ(crack_rio[id], c.rio) << c.name;
    EXPECT_EQ(crack_inputs[id], c.in) << c.name;
    EXPECT_EQ(crack_outputs[id], c.out) << c.name;
  }
}

TEST(CrackTable, NamesFindTheirIdsAndNothingElse) {
  int named = 0;
  for (uint32_t id = 1; id < CRACK_ID_COUNT; id++) {
    // Unregistered ids all share this name, so it cannot lead back to one id.
    if (std::string(crack_names[id]) == "unknown") continue;
    named++;
    // This also proves names unique: if two ids shared one, the lookup could return only one of
    // them and the other would fail here.
    EXPECT_EQ(crack_id_named(crack_names[id]), id) << crack_names[id];
  }
  EXPECT_EQ(named, 719);
  // Only the n characters given count; a prefix, an extension or another
  // case of a name is none.
  struct Case {
    const char* text;
    // The length is passed separately, so "add." with 3 finds add although the text goes on.
    size_t n;
    const char* name;  // the name found, or null
  } cases[] = {
      {"add.", 3, "add"},  {"add", 3, "add"}, {"ad", 2, nullptr},   {"addx", 4, nullptr},
      {"ADD", 3, nullptr}, {"", 0, nullptr},  {"add ", 4, nullptr}, {"unknown", 7, nullptr},
  };
  for (const Case& c : cases) {
    uint32_t id = crack_id_named(c.text, c.n);
    if (c.name)
      EXPECT_STREQ(crack_names[id], c.name) << c.text;
    else
      EXPECT_EQ(id, 0u) << c.text;
  }
}

TEST(CrackTable, BuildingAgainPrintsNothingAndChangesNothing) {
  testing::internal::CaptureStderr();
  crack_init();
  dis_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // This word is add r3,r3,r4; its low bits 0x214 must still give id 1 after the rebuild.
  EXPECT_EQ(turbo_id(0x7c632214), 1u);
}

}  // namespace

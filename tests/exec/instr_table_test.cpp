// The instruction table's fixed numbers and counts, and the decode tree against
// the table's encodings and an independent assembler.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "exec/exec_internal.h"

namespace {

// Counts the records, INVALID and internal operations included, whose flag word shares a bit with
// flag. The caller says through addl which of the two flag words to look in.
int count_flag(uint64_t flag, bool addl) {
  int n = 0;
  for (const InstrInfo& r : instruction_info_table)
    n += ((addl ? r.addl_type_flags : r.inst_type_flags) & flag) != 0;
  return n;
}

// Reduces the decoded record to its number, which can be compared with a loop index or with
// Linear_Decode_Index; names would not do, since two records may share one.
int decode_index(uint32_t word) { return DecodeInstr_Nivra(instruction_info_table, word)->idx; }

}  // namespace

TEST(InstrTable, RecordsAreInIndexOrderWithFixedNumbers) {
  // Stops at the first mismatch, because one misplaced record shifts the number of each record
  // behind it.
  for (int i = 0; i < NUM_II_ENTRIES; i++) ASSERT_EQ(instruction_info_table[i].idx, i);
  EXPECT_STREQ(instruction_info_table[0].name, "INVALID");
  EXPECT_STREQ(instruction_info_table[II_sc].name, "sc");
  EXPECT_STREQ(instruction_info_table[II_sc_2].name, "sc");
  // The size includes record 0, INVALID.
  EXPECT_EQ(InstrInfo_Table_Size(instruction_info_table), 1297);
}

// Flag member counts the table must reproduce (records, not distinct names: "sc" counts twice).
TEST(InstrTable, TypeAndAdditionFlagCounts) {
  // A record may carry several flags, so the rows overlap and do not add up to the table's size. A
  // row of 0 pins that no record carries the flag.
  struct {
    uint64_t flag;
    // True for the AT_ flags, which live in addl_type_flags; false for the IT_ flags in
    // inst_type_flags.
    bool addl;
    int records;
  } cases[] = {
      {IT_ARITH, false, 179},
      {IT_BRANCH, false, 20},
      {IT_CACHE, false, 8},
      {IT_COMPARE, false, 27},
      {IT_CR, false, 15},
      {IT_FLOAT, false, 433},
      {IT_INTERRUPT, false, 12},
      {IT_LOAD, false, 85},
      {IT_LOGICAL, false, 102},
      {IT_SPECIAL, false, 12},
      {IT_SPR, false, 22},
      {IT_STORE, false, 80},
      {IT_SYNC, false, 4},
      {IT_TRANS, false, 13},
      {IT_VMX32, false, 193},
      {IT_SUPPORT, false, 4},
      {IT_LARX_STCX, false, 15},
      {IT_VSX, false, 349},
      {IT_NO_FPSCR, false, 29},
      {IT_VECTOR, false, 159},
      {IT_ELEMT_LD_ST, false, 37},
      {IT_QW_DABR_MATCH, false, 30},
      {IT_VMX64, false, 37},
      {IT_FRB, false, 43},
      {IT_FP_SINGLE, false, 42},
      {IT_ALTER_MSR, false, 20},
      {IT_TM, false, 13},
      {IT_WRITE_FXCC, false, 16},
      {IT_WRITE_FXCC_7, false, 11},
      {IT_COPY_PASTE, false, 3},
      {IT_VMX128, false, 0},
      {AT_SERIALIZE_DISPATCH, true, 6},
      {AT_SERIALIZE_EXEC, true, 79},
      {AT_FIRST_IN_GROUP, true, 229},
      {AT_LAST_IN_GROUP, true, 191},
      {AT_NONPIPELINED, true, 65},
      {AT_SPDEN_PRODUCER, true, 45},
      {AT_OVF_OE0_CLEAR_FR, true, 34},
      {AT_NO_STEP_TRACE, true, 5},
      {AT_MISALIGNED_LD_ST, true, 23},
      {AT_DIVWE, true, 8},
      {AT_SERIALIZE_IFETCH, true, 0},
  };
  for (auto& c : cases) EXPECT_EQ(count_flag(c.flag, c.addl), c.records) << std::hex << c.flag;
}

TEST(InstrTable, Throughputs) {
  // A throughput not seen before starts at 0. The two large groups make 1247 + 32 = 1279 of 1297
  // records; the other 18 have different values, among them the three looked up by number below.
  std::map<uint32_t, int> thr;
  for (const InstrInfo& r : instruction_info_table) thr[r.throughput]++;
  EXPECT_EQ(thr[1], 1247);
  EXPECT_EQ(thr[20], 32);
  EXPECT_EQ(instruction_info_table[II_fdiv].throughput, 31u);
  EXPECT_EQ(instruction_info_table[II_sync].throughput, 3u);
  EXPECT_EQ(instruction_info_table[II_mulli].throughput, 2u);
}

// Internal operations have no encoding and, except inoop, no routine. (Whether
// every decodable record has its routine is checked on the whole program, in
// routines_test.cpp.)
TEST(InstrTable, InternalOperationsHaveNoEncodingAndNoRoutine) {
  int internal = 0, decodable = 0;
  // Record 0 is neither internal nor decodable, so the loop leaves it out and the last check
  // covers it.
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    const InstrInfo& r = instruction_info_table[i];
    if (r.is_iop) {
      internal++;
      // A zero mask is how the encoding table says that a record has no encoding; the decode tests
      // below skip records by it.
      EXPECT_EQ(instruction_encoding_table[i].mask, 0u) << r.name;
      if (i != II_inoop) {
        EXPECT_EQ(r.semantic_routine, nullptr) << r.name;
      }
    } else {
      decodable++;
    }
  }
  EXPECT_EQ(internal, 71);
  // The loop sees 1296 records, 71 of them internal, which leaves 1225; adding record 0 gives 1226
  // = 1297 - 71.
  EXPECT_EQ(decodable + 1, 1297 - 71);
  // A word that matches no record, such as 0x24000001, decodes to INVALID, so code that calls
  // through a decoded record must expect a null routine there.
  EXPECT_EQ(instruction_info_table[0].semantic_routine, nullptr);
}

// This test links the table without the semantics libraries: start-up gives
// the stub to every decodable record whose routine the link lacks, and the
// records of the fakes' routines keep theirs.
TEST(InstrTable, RecordsWhoseRoutineIsNotLinkedGetTheStub) {
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    const InstrInfo& r = instruction_info_table[i];
    if (!r.is_iop) {
      EXPECT_NE(r.semantic_routine, nullptr) << r.name;
    }
  }
  for (int i : {II_add, II_fadd, II_lwz, II_mfspr})
    EXPECT_EQ(instruction_info_table[i].semantic_routine, semantic_not_implemented)
        << instruction_info_table[i].name;
  // Both checks are needed: the stub is itself not null, so the first one alone would accept a
  // record that had lost its routine to the stub.
  for (int i : {II_addi, II_bc, II_bdnz, II_mtctr, II_attn, II_tw}) {
    EXPECT_NE(instruction_info_table[i].semantic_routine, nullptr);
    EXPECT_NE(instruction_info_table[i].semantic_routine, semantic_not_implemented)
        << instruction_info_table[i].name;
  }
}

TEST(DecodeTree, EveryEncodingDecodesToItsRecord) {
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    const InstrEncoding& e = instruction_encoding_table[i];
    if (e.mask == 0) continue;
    // The encoding's value is decoded as a word of its own, so it must be one that this record
    // wins where encodings overlap: 0x60000000 belongs to nop, while 0x60000001 is ori.
    EXPECT_EQ(decode_index(e.value), i) << instruction_info_table[i].name;
    EXPECT_EQ(Linear_Decode_Index(e.value), i) << instruction_info_table[i].name;
  }
}

TEST(DecodeTree, NoTwoRecordsShareAnEncodingOfEqualWeight) {
  for (int i = 1; i < NUM_II_ENTRIES; i++)
    for (int j = i + 1; j < NUM_II_ENTRIES; j++) {
      const InstrEncoding &a = instruction_encoding_table[i], &b = instruction_encoding_table[j];
      // The weight is the number of bits a mask fixes. Overlaps between different weights are
      // allowed, as a special form may lie inside a general one.
      if (!a.mask || !b.mask || std::popcount(a.mask) != std::popcount(b.mask)) continue;
      uint32_t common = a.mask & b.mask;
      // Were the values equal on the bits both masks fix, some word would match both records with
      // no weight to choose by. Masks 0xF0 and 0x3C share 0x30; values 0x50 and 0x18 agree there,
      // and 0x58 matches both.
      EXPECT_NE(a.value & common, b.value & common)
          << instruction_info_table[i].name << " / " << instruction_info_table[j].name;
    }
}

// The tree gives the same record as the table for every word of a sweep over all
// primary and extended opcodes and for random words, through the interpreter's
// decoder (with its cache) and through the one-off decoder (without).
TEST(DecodeTree, AgreesWithTheTableOnASweep) {
  // The fixed seed gives the same words on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  int checked = 0;
  auto one_off = [](uint32_t w) { return Processor_Decode_Instruction(nullptr, w)->idx; };
  for (uint32_t op = 0; op < 64; op++)
    for (uint32_t low = 0; low < 2048; low++)
      for (uint32_t fill : {0u, 0x03FFF800u, 0x001F0000u, 0x03E00000u}) {
        // The three parts occupy separate bits: opcode 26-31, fill 11-25, low 0-10, counted from
        // the least significant. The fills matter because some records differ only in operand
        // fields. Opcode 31 with fill 0 and low 0x38 gives 0x7C000038, nop_mark.
        uint32_t w = op << 26 | fill | low;
        ASSERT_EQ(decode_index(w), Linear_Decode_Index(w)) << std::hex << w;
        ASSERT_EQ(one_off(w), Linear_Decode_Index(w)) << std::hex << w;
        checked++;
      }
  // Random words reach operand patterns that the four fills do not.
  for (int k = 0; k < 200000; k++) {
    uint32_t w = rng();
    ASSERT_EQ(decode_index(w), Linear_Decode_Index(w)) << std::hex << w;
    ASSERT_EQ(one_off(w), Linear_Decode_Index(w)) << std::hex << w;
  }
  // The full sweep is 64 * 2048 * 4 = 524288 words; this only guards against loops that ran over
  // nothing.
  EXPECT_GT(checked, 0);
}

TEST(DecodeTree, NodeFormatAndDepth) {
  size_t n = 0;
  const uint32_t* t = Decode_Tree_Words(&n);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(t[0] >> 24, 1u);  // the root extracts the primary opcode
  // The low half is the field's mask and the upper half its shift: 0x7C642A14 >> 26 & 0x3F is 31.
  EXPECT_EQ(t[1], 0x3Fu | 26u << 16);
}

TEST(DecodeTree, EdgeWords) {
  // Many rows are near twins that take different records: 0x7C210838 names register 1 in all three
  // fields and is nop_pmut, but with RA 2 it is a plain and.
  struct {
    uint32_t word;
    const char* name;
  } cases[] = {
      {0x00000000, "INVALID"},    {0x60000000, "nop"},         {0x60000001, "ori"},
      {0x7C642A14, "add"},        {0x7C642A15, "add."},        {0x7C6802A6, "mflr"},
      {0x7C7A02A6, "mfspr"},      {0x7C7A02A7, "mfspr"},       {0x24000000, "notrace1"},
      {0x24000001, "INVALID"},    {0xF000006E, "notrace"},     {0x7C0007CA, "rtascall"},
      {0x7C000038, "nop_mark"},   {0x7C210838, "nop_pmut"},    {0x7C220838, "and"},
      {0x7C000424, "nop_530"},    {0x7C000425, "nop_530"},     {0x42800000, "bc_uncond"},
      {0x42800001, "bcl_uncond"}, {0x41820008, "bt"},          {0x40820008, "bf"},
      {0x42000000, "bdnz"},       {0x42400000, "bdz"},         {0x44000002, "sc"},
      {0x44000001, "scv"},        {0x7C2005DD, "tresume."},    {0x7C0005DD, "tsuspend."},
      {0x7C100026, "mfocrf"},     {0x7C000026, "mfcr"},        {0x7C0FF120, "mtcrf"},
      {0x2C030005, "cmpwi"},      {0x2C230005, "cmpdi"},       {0x28030005, "cmplwi"},
      {0x00000200, "attn"},       {0x000006B0, "support"},     {0x000006B2, "support_halt"},
      {0x0400002C, "INVALID"},    {0x7C00002C, "icbt_ppc207"}, {0x7C0007CE, "breakpt"},
  };
  for (auto& c : cases)
    EXPECT_STREQ(DecodeInstr_Nivra(instruction_info_table, c.word)->name, c.name)
        << std::hex << c.word;
  // The second sc record: bits 30-31 both clear.
  EXPECT_EQ(decode_index(0x44000000), II_sc_2);
  // Compared by number, since both records are named sc and the names above cannot tell them
  // apart.
  EXPECT_EQ(decode_index(0x44000002), II_sc);
}

TEST(Decoder, SelectDecoderByName) {
  EXPECT_EQ(SelectDecoder("PROC_NIVRA"), &DecodeInstr_Nivra);
  EXPECT_EQ(SelectDecoder("nivra"), &DecodeInstr_Nivra);
  EXPECT_EQ(SelectDecoder("PROC_"), nullptr);
  // SelectDecoder only returns the function and leaves this global null; the one-off decoder
  // checked below works all the same.
  EXPECT_EQ(DecodeInstr, nullptr);
  EXPECT_EQ(SelectDecoder("Nivra"), &DecodeInstr_Nivra);
  EXPECT_EQ(Processor_Decode_Instruction(nullptr, 0x7C642A14)->idx, II_add);
}

TEST(InstrTable, PrivateTablesAndAdjustments) {
  InstrInfo* a = InstrInfo__id2table(5);
  EXPECT_EQ(InstrInfo__id2table(5), a);
  EXPECT_NE(a, instruction_info_table);
  InstrInfo* b = InstrInfo__id2table(6);
  // The name is matched without regard to case, and the change stays in table a: the shared table
  // and b keep 1.
  Set_instr_throughput_and_iops(a, "ADD.", 9, 0);
  EXPECT_EQ(Search_II_Table(a, "add.")->throughput, 9u);
  EXPECT_EQ(instruction_info_table[II_add_dot].throughput, 1u);
  EXPECT_EQ(Search_II_Table(b, "add.")->throughput, 1u);
  EXPECT_EQ(Search_II_Table(a, "INVALID"), nullptr);
  Add_instr_flag(a, "sync", AT_FUSABLE_W_BR);
  EXPECT_TRUE(Search_II_Table(a, "sync")->addl_type_flags & AT_FUSABLE_W_BR);
  Clear_instr_tea(a, "lwz");
  EXPECT_EQ(Search_II_Table(a, "lwz")->tea, 2);
  EXPECT_STREQ(Constrain_Mask2String(&instruction_info_table[0]), "FL");
  EXPECT_STREQ(Constrain_Mask2String(nullptr), "xx");
  EXPECT_STREQ(Serialize_Mask2String(&instruction_info_table[II_sync]), "SD");
  EXPECT_STREQ(Serialize_Mask2String(&instruction_info_table[II_add]), "xx");
  // An id can be asked for again after the quit; a and b are not read from here on.
  InstrInfo__Quit();
  EXPECT_NE(InstrInfo__id2table(5), nullptr);
  InstrInfo__Quit();
}

// Words assembled by llvm-mc decode to the expected record (data/llvm_roundtrip.txt
// holds text llvm-mc accepts for words of each record).
TEST(DecodeTree, RoundTripThroughAnIndependentAssembler) {
  if (system("llvm-mc --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "llvm-mc is not installed";
#ifdef QUENDALOR_SOURCE_DIR
  const char* src = QUENDALOR_SOURCE_DIR;
#else
  const char* src = getenv("QUENDALOR_SOURCE_DIR");
#endif
  // Checked before use, because building a std::string from a null pointer is undefined.
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/tests/exec/data/llvm_roundtrip.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::pair<std::string, std::string>> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    // Each line holds assembler text, a tab and the expected record name.
    cases.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  ASSERT_GT(cases.size(), 1000u);
  char tmpl[] = "/tmp/quendalor_rt_XXXXXX";
  // mkstemp writes the real name into tmpl, which the command and unlink then use.
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  for (auto& c : cases) fprintf(f, "%s\n", c.first.c_str());
  // Closing flushes the text, so llvm-mc sees the whole file.
  fclose(f);
  std::string cmd = std::string("llvm-mc --triple=powerpc64 -mcpu=pwr9 --show-encoding < ") + tmpl;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<uint32_t> words;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) {
    const char* e = strstr(buf, "encoding: [");
    if (!e) continue;
    uint32_t w = 0;
    // The 11 skips "encoding: [". Bytes are joined most significant first: [0x7c,0x64,0x2a,0x14]
    // becomes 0x7C642A14. Adding 3, plus the loop's own step, passes one four-character byte.
    for (const char* q = e + 11; *q && *q != ']'; q++)
      if (q[0] == '0' && q[1] == 'x') w = w << 8 | (uint32_t)strtoul(q, nullptr, 16), q += 3;
    words.push_back(w);
  }
  pclose(p);
  unlink(tmpl);
  // Words and cases are paired by position, so one rejected line would shift all pairs after it.
  ASSERT_EQ(words.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++)
    EXPECT_STREQ(DecodeInstr_Nivra(instruction_info_table, words[i])->name, cases[i].second.c_str())
        << cases[i].first;
}

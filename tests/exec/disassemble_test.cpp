// Disassembler texts, number formatting, operand-field printers, coverage records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "exec/exec_internal.h"
#include "processor/iop_desc.h"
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
      {0x7C6802A6, "mflr    r3"},
      {0x7C7A02A6, "mfspr   r3,spr26"},
      {0xE8640008, "ld      r3,8(r4)"},
      {0xF06424D0, "xxlxor  x3,x4,x4"},
      // Compares name their width; rotates show their one mask operand.
      {0x7F832000, "cmpw    cr7,r3,r4"},
      {0x7FA32000, "cmpd    cr7,r3,r4"},
      {0x7F832040, "cmplw   cr7,r3,r4"},
      {0x7FA32040, "cmpld   cr7,r3,r4"},
      {0x782106E4, "rldicr  r1,r1,0,59 (0xFFFFFFFFFFFFFFF0)"},
      {0x78210020, "rldicl  r1,r1,0,32 (0x00000000FFFFFFFF)"},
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

// ---------------------------------------------------------------------------
// The disassembler against an independent one: GNU objdump in its raw mode
// (no extended mnemonics), over every record the decoder reaches. Each record
// gives words made from its encoding with its operand fields set to random
// values (reserved bits stay clear, as an assembler leaves them); both texts
// are brought to one notation (below) and compared operand by operand.

namespace {

struct FieldGroups {
  int id;
  const char* name;
  int f1, w1, f2, w2, f3, w3;
};
constexpr FieldGroups operand_fields[] = {
#define NIF(id, name, f1, w1, f2, w2, f3, w3) {id, name, f1, w1, f2, w2, f3, w3},
#include "isa/operand_fields.def"
#undef NIF
};

uint32_t group_bits(int first, int width) {
  return width ? (uint32_t)(((1ull << width) - 1) << (32 - first - width)) : 0;
}

// The bits of the operand fields of a record's operand kind. The register
// pairs of quad-precision instructions are even registers: their low bit
// stays clear (an odd one is an invalid form).
uint32_t operand_bits(const InstrInfo& ii) {
  std::string name = ii.name;
  bool quad =
      name.back() == 'q' || (name.size() > 2 && name.compare(name.size() - 2, 2, "q.") == 0);
  uint32_t bits = 0;
  const uint8_t* ids = iparameter_table[ii.iparameters];
  for (int i = 0; ids && ids[i]; i++)
    for (const FieldGroups& f : operand_fields) {
      if (f.id != ids[i]) continue;
      bits |= group_bits(f.f1, f.w1) | group_bits(f.f2, f.w2) | group_bits(f.f3, f.w3);
      if (quad && f.name[0] == 'f' && f.name[1] == 'r') bits &= ~group_bits(f.f1 + f.w1 - 1, 1);
    }
  return bits;
}

struct Text {
  std::string mnemonic;
  std::vector<std::string> operands;
  bool operator==(const Text& o) const { return mnemonic == o.mnemonic && operands == o.operands; }
};

std::string show(const Text& t) {
  std::string s = t.mnemonic;
  for (size_t i = 0; i < t.operands.size(); i++) s += (i ? "," : " ") + t.operands[i];
  return s;
}

// One notation for an operand: prefixes of registers other than GPRs and of
// CR fields dropped (a GPR keeps its "r", so that a register field that means
// 0 when it is 0 must print as 0), CR bit names as bit numbers, numbers in
// decimal.
std::string canonical(std::string tok) {
  static const char* const prefixes[] = {"vs", "cr", "dcm", "f", "v", "x"};
  static const char* const crbits[] = {"lt", "gt", "eq", "so"};
  for (int b = 0; b < 4; b++)
    if (tok == crbits[b]) return std::to_string(b);
  unsigned field;
  char name[3];
  if (sscanf(tok.c_str(), "4*cr%u+%2s", &field, name) == 2)
    for (int b = 0; b < 4; b++)
      if (strcmp(name, crbits[b]) == 0) return std::to_string(4 * field + b);
  for (const char* p : prefixes) {
    size_t n = strlen(p);
    if (tok.size() > n && tok.compare(0, n, p) == 0 && isdigit((unsigned char)tok[n])) {
      tok = tok.substr(n);
      break;
    }
  }
  bool negative = !tok.empty() && tok[0] == '-';
  const char* digits = tok.c_str() + (negative ? 1 : 0);
  if (strncmp(digits, "0x", 2) == 0 || strncmp(digits, "0X", 2) == 0) {
    long long v = (long long)strtoull(digits + 2, nullptr, 16);
    return std::to_string(negative ? -v : v);
  }
  return tok;
}

Text split(const std::string& text) {
  Text t;
  size_t blank = text.find_first_of(" \t");
  t.mnemonic = text.substr(0, blank);
  if (blank == std::string::npos) return t;
  std::string op;
  for (char c : text.substr(blank)) {
    if (c == ',' || c == '(' || c == ')' || c == ' ' || c == '\t') {
      if (!op.empty()) t.operands.push_back(canonical(op));
      op.clear();
    } else {
      op += c;
    }
  }
  if (!op.empty()) t.operands.push_back(canonical(op));
  return t;
}

// Our record names where objdump's raw mnemonic differs.
const std::map<std::string, std::string> record_names = {
    {"cp_abort", "cpabort"}, {"bcdcpsgn", "bcdcpsgn."},  {"bcdsetsgn", "bcdsetsgn."},
    {"vcfpsxws", "vctsxs"},  {"vcfpuxws", "vctuxs"},     {"vcsxwfp", "vcfsx"},
    {"vcuxwfp", "vcfux"},    {"tendouter.", "tendall."}, {"nop_mark", "and"},
    {"nop_pmut", "and"},     {"icbt_ppc207", "icbt"},
};

// Trailing operands objdump prints for fields the instruction table does not
// model (never set in the words made here): the EH hint of the reserving
// loads, L of slbmfee and slbmfev, paste.'s L, tend.'s A (the record tells A),
// and the mask mfcr ignores.
const std::map<std::string, size_t> unmodelled_operands = {
    {"lbarx", 1},   {"lharx", 1},  {"lwarx", 1}, {"ldarx", 1},    {"lqarx", 1}, {"slbmfee", 1},
    {"slbmfev", 1}, {"paste.", 1}, {"tend.", 1}, {"tendall.", 1}, {"mfcr", 1},
};

// Trailing operands our templates print and objdump leaves out: dssall's
// ignored stream, slbiag's L.
const std::map<std::string, size_t> ignored_operands = {{"dssall", 1}, {"slbiag", 1}};

// objdump's raw text in our notation.
Text their_text(const std::string& text) {
  Text t = split(text);
  // cmp, cmpl, cmpi and cmpli name the L operand; our mnemonics carry it.
  static const char* const compares[] = {"cmp", "cmpl", "cmpi", "cmpli"};
  for (const char* c : compares)
    if (t.mnemonic == c && t.operands.size() == 4) {
      std::string base = c;
      bool l = t.operands[1] == "1";
      t.mnemonic = base.substr(0, base[3] == 'l' ? 4 : 3) + (l ? "d" : "w") +
                   (base.back() == 'i' ? "i" : "");
      t.operands.erase(t.operands.begin() + 1);
    }
  auto u = unmodelled_operands.find(t.mnemonic);
  if (u != unmodelled_operands.end())
    for (size_t i = 0; i < u->second && !t.operands.empty(); i++) t.operands.pop_back();
  // The string forms show a byte count of 0 as the 32 it means.
  if ((t.mnemonic == "lswi" || t.mnemonic == "stswi") && t.operands.size() == 3 &&
      t.operands[2] == "32")
    t.operands[2] = "0";
  return t;
}

// A trap's TO field as we print it ("[never]", "[always]", "<=", ...) as a number.
std::string trap_condition(const std::string& tok) {
  if (tok == "[never]") return "0";
  if (tok == "[always]") return "31";
  static const std::pair<const char*, int> parts[] = {
      {"u<", 2}, {"u>", 1}, {"<", 16}, {">", 8}, {"=", 4}};
  int to = 0;
  for (size_t i = 0; i < tok.size();) {
    bool found = false;
    for (auto& [text, bit] : parts)
      if (tok.compare(i, strlen(text), text) == 0) {
        to |= bit;
        i += strlen(text);
        found = true;
        break;
      }
    if (!found) return tok;
  }
  return std::to_string(to);
}

// Our text in objdump's notation: the fixed forms li, mr and nop as the
// instructions they stand for, masks shown after rotate operands left out,
// traps' conditions and SPR names as numbers, and our record names as
// objdump's mnemonics.
// A branch target as objdump shows it for a word at `address`: relative
// targets from the address, absolute ones by their low 32 bits.
std::string target(uint64_t address, int64_t displacement, bool absolute) {
  if (absolute) return std::to_string((uint32_t)displacement);
  return std::to_string((int64_t)(address + (uint64_t)displacement));
}

// Our branch forms by their fields: the I-form from its target, the others
// from the raw form in parentheses. objdump's raw mnemonics carry the link
// and absolute bits (bcla) and show BO, BI and the target or BH.
Text our_branch(const std::string& text, IOPDesc* iop, uint64_t address) {
  Inst w = iop->instbody;
  std::string name = iop->instinfo->name;
  bool aa = w & 2, lk = w & 1;
  size_t open = text.rfind('(');
  if (open == std::string::npos) {  // b, bl, ba, bla
    int64_t disp = (int64_t)((int32_t)((w & 0x03FFFFFC) << 6) >> 6);
    return {std::string("b") + (lk ? "l" : "") + (aa ? "a" : ""), {target(address, disp, aa)}};
  }
  unsigned bo, bi, third;
  char raw[16];
  if (sscanf(text.c_str() + open + 1, "%15s 0x%X,0x%X,0x%X", raw, &bo, &bi, &third) != 4)
    return {text, {}};
  if (strcmp(raw, "bc") == 0)
    return {std::string("bc") + (lk ? "l" : "") + (aa ? "a" : ""),
            {std::to_string(bo), std::to_string(bi), target(address, (int16_t)third, aa)}};
  return {name, {std::to_string(bo), std::to_string(bi), std::to_string(third)}};
}

Text our_text(const std::string& text, IOPDesc* iop, uint64_t address) {
  if (iop->instinfo->print_format[0] == 'P') return our_branch(text, iop, address);
  std::string plain;
  for (size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, 4, " (0x") == 0) {
      i = text.find(')', i);
      if (i == std::string::npos) break;
      continue;
    }
    plain += text[i];
  }
  Text t = split(plain);
  Inst w = iop->instbody;
  if (t.mnemonic == "li")
    t = {"addi", {t.operands[0], "0", t.operands[1]}};
  else if (t.mnemonic == "mr" || t.mnemonic == "mr.")
    t = {t.mnemonic == "mr" ? "or" : "or.", {t.operands[0], t.operands[1], t.operands[1]}};
  else if (t.mnemonic == "nop")
    t = {"ori", {"r0", "r0", "0"}};
  const char* tmpl = iop->instinfo ? iop->instinfo->print_format : nullptr;
  // mflr, mtctr and their kind name their SPR in the mnemonic alone.
  const uint32_t spr_field = 0x001FF800;
  if (tmpl && !strstr(tmpl, "SPR") && (iop->instinfo->inst_type_flags & IT_SPR) &&
      (instruction_encoding_table[iop->instinfo->idx].mask & spr_field) == spr_field) {
    std::string spr = std::to_string((w >> 11 & 0x1F) << 5 | (w >> 16 & 0x1F));
    if (t.mnemonic.compare(0, 2, "mf") == 0) {
      t.mnemonic = "mfspr";
      t.operands.push_back(spr);
    } else if (t.mnemonic.compare(0, 2, "mt") == 0) {
      t.mnemonic = "mtspr";
      t.operands.insert(t.operands.begin(), spr);
    }
  }
  if (tmpl && (strstr(tmpl, "SPR") || strstr(tmpl, "TBR"))) {
    char name[32];
    format_spr_name(name, sizeof name, iop);
    unsigned spr = (w >> 11 & 0x1F) << 5 | (w >> 16 & 0x1F);
    for (std::string& op : t.operands)
      if (op == name) op = std::to_string(spr);
    if (t.mnemonic.compare(0, 2, "mf") == 0 && t.mnemonic != "mftb") t.mnemonic = "mfspr";
    if (t.mnemonic.compare(0, 2, "mt") == 0) t.mnemonic = "mtspr";
  }
  if (tmpl && strstr(tmpl, "TO") && !t.operands.empty())
    t.operands[0] = trap_condition(t.operands[0]);
  auto alias = record_names.find(t.mnemonic);
  if (alias != record_names.end()) t.mnemonic = alias->second;
  auto extra = ignored_operands.find(t.mnemonic);
  if (extra != ignored_operands.end())
    for (size_t i = 0; i < extra->second && !t.operands.empty(); i++) t.operands.pop_back();
  return t;
}

// objdump's raw text of each word, by the word's offset in the file, with the
// words written in the given byte order.
std::map<uint64_t, std::string> objdump_texts(const std::vector<std::pair<int, uint32_t>>& words,
                                              bool big_endian) {
  std::map<uint64_t, std::string> theirs;
  char path[] = "/tmp/quendalor_disasm_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return theirs;
  std::vector<uint8_t> bytes;
  for (auto& [i, w] : words)
    for (int b = 0; b < 4; b++) bytes.push_back((uint8_t)(w >> (big_endian ? 24 - 8 * b : 8 * b)));
  bool written = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
  close(fd);
  if (written) {
    std::string command = std::string("powerpc64-linux-gnu-objdump") +
                          " -D -b binary -m powerpc:common64 -M raw,power9 " +
                          (big_endian ? "-EB " : "-EL ") + path;
    FILE* p = popen(command.c_str(), "r");
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
      unsigned long address;
      char hex[64];
      int used = 0;
      if (sscanf(line, " %lx:\t%63[0-9a-f ]\t%n", &address, hex, &used) < 2 || !used) continue;
      std::string text = line + used;
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      theirs[address] = text;
    }
    if (p) pclose(p);
  }
  unlink(path);
  return theirs;
}

}  // namespace

// Every record's words, with its operand fields zero and then set at random,
// up to 60 distinct words a record (some 70,000 in all), in both byte orders.
TEST_F(Disasm, AgreesWithAnIndependentDisassembler) {
  if (system("powerpc64-linux-gnu-objdump --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "binutils for PowerPC is not installed";
  Init_Instruction_Parameter_Table();
  std::vector<std::pair<int, uint32_t>> words;
  std::mt19937 random(2024);
  for (int i = 1; i < NUM_II_ENTRIES; i++) {
    const InstrEncoding& e = instruction_encoding_table[i];
    const InstrInfo& ii = instruction_info_table[i];
    if (e.mask == 0 || !ii.print_format) continue;
    uint32_t fields = operand_bits(ii) & ~e.mask;
    uint32_t base = e.value & e.mask;
    std::set<uint32_t> made;
    for (int k = 0; k < 400 && made.size() < 60; k++) {
      uint32_t w = base | (k ? ((uint32_t)random() & fields) : 0);
      if (DecodeInstr_Nivra(instruction_info_table, w)->idx == i && made.insert(w).second)
        words.push_back({i, w});
    }
  }
  ASSERT_GT(words.size(), 60000u);
  for (bool big_endian : {true, false}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    std::map<uint64_t, std::string> theirs = objdump_texts(words, big_endian);
    ASSERT_FALSE(theirs.empty());
    std::set<int> compared;
    int mismatches = 0;
    for (size_t n = 0; n < words.size(); n++) {
      auto [i, w] = words[n];
      const std::string& text = theirs[4 * n];
      if (text.empty() || text.compare(0, 5, ".long") == 0) continue;
      std::string mine_text = dis(w);
      iop.instinfo = &instruction_info_table[i];
      Text mine = our_text(mine_text, &iop, 4 * n), other = their_text(text);
      if (mine.mnemonic != other.mnemonic) continue;  // another reading of the word
      compared.insert(i);
      if (show(mine) != show(other) && ++mismatches <= 100000)
        ADD_FAILURE() << std::hex << w << ": " << mine_text << " | " << text;
    }
    EXPECT_EQ(mismatches, 0);
    // Every record is compared, unless objdump reads none of its words (it
    // does not know the instruction) or reads them all as instructions of a
    // later version of the architecture (the hash instructions took over
    // these no-operation slots).
    std::set<int> readable;
    for (size_t n = 0; n < words.size(); n++)
      if (theirs[4 * n].compare(0, 5, ".long") != 0) readable.insert(words[n].first);
    for (auto& [i, w] : words) {
      if (compared.count(i)) continue;
      std::string name = instruction_info_table[i].name;
      bool later = name == "nop_658" || name == "nop_690" || name == "nop_722" || name == "nop_754";
      EXPECT_TRUE(later || !readable.count(i)) << name << " was never compared";
    }
  }
}

// Runs the cross-compiled guest programs (tests/guest) on the fixed-point
// routines: the words are decoded through the instruction table, each record's
// semantic routine runs on the fake neighbourhood, and the program's output is
// compared with what it printed under qemu-user. The few instructions of
// other families that the programs use (sc, mfspr/mtspr of XER, LR and CTR,
// mfcr, mtcrf) are served here with their architected effect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "exec/instr_table.h"
#include "fake_env.h"

using namespace fake;

// Does nothing, so a call would leave the guest's state alone. A word without a usable record is
// reported by run() instead, under the name INVALID if the table gives none.
extern "C" void execute_illegal_instruction(IOPDesc*) {}

namespace {

// The single block of guest memory. The programs' segments must lie inside it, and the stack
// starts 0x1000 bytes below its end.
constexpr uint64_t BASE = 0x10000000, SIZE = 0x100000;

// Reads n bytes (up to 8) at off in the given byte order: 12 34 is 0x1234 big-endian and 0x3412
// little-endian. The caller keeps off + n inside f.
uint64_t rd(const std::vector<uint8_t>& f, size_t off, int n, bool be) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) {
    uint64_t b = f[off + (size_t)i];
    v |= be ? b << (8 * (n - 1 - i)) : b << (8 * i);
  }
  return v;
}

// What one run leaves behind. An empty failure means the program ended through an exit call;
// executed counts the instructions completed before that or before the failure.
struct Guest {
  std::string output;
  std::string failure;
  uint64_t executed = 0;
};

// mfspr/mtspr field: the SPR number with its two halves swapped.
unsigned spr_of(uint32_t w) { return ((w >> 16) & 31) | (((w >> 11) & 31) << 5); }

// Returns true once it has performed the instruction and moved the PC past it. On false it has
// changed nothing, and run() goes on to the routine from the table.
bool serve_other(World& w, ThreadState& T, uint32_t word, const char* name, Guest& g,
                 bool& exited) {
  uint64_t* gpr = nullptr;
  auto R = [&](unsigned n) -> uint64_t& { return T._gpr[n & 31].value; };
  (void)gpr;
  unsigned rt = (word >> 21) & 31;
  if (!strcmp(name, "sc")) {
    // Linux convention: the call number is in r0, the arguments start at r3 and the result returns
    // in r3. The file descriptor is not looked at, so all writes go to one output.
    uint64_t n = R(0);
    if (n == 4) {  // write(fd, buf, len)
      uint64_t buf = R(4), len = R(5);
      for (uint64_t i = 0; i < len; i++) g.output += (char)w.at(buf + i);
      R(3) = len;
    } else if (n == 1 || n == 234) {
      exited = true;
    } else {
      R(3) = (uint64_t)-38;  // ENOSYS
    }
    T._CR.value &= ~0x10000000u;  // CR0[SO] clear: success
    T._PC.value += 4;
    return true;
  }
  if (!strcmp(name, "mfspr") || !strcmp(name, "mtspr") || !strcmp(name, "mflr") ||
      !strcmp(name, "mtlr") || !strcmp(name, "mfctr") || !strcmp(name, "mtctr") ||
      !strcmp(name, "mfxer") || !strcmp(name, "mtxer")) {
    unsigned spr = spr_of(word);
    // XER is SPR 1, LR is 8 and CTR is 9; another SPR is left to the table.
    Reg64* cell = spr == 1 ? &T._XER : spr == 8 ? &T._LR : spr == 9 ? &T._CTR : nullptr;
    if (!cell) return false;
    // The second letter separates mf from mt in all the names accepted above.
    if (name[1] == 'f')
      R(rt) = cell->value;
    else
      cell->value = R(rt);
    T._PC.value += 4;
    return true;
  }
  if (!strcmp(name, "mfcr") || !strcmp(name, "mfocrf")) {
    // mfocrf also gets the whole CR, which is allowed because the architecture leaves the
    // unselected fields undefined.
    R(rt) = T._CR.value;
    T._PC.value += 4;
    return true;
  }
  if (!strcmp(name, "mtcrf") || !strcmp(name, "mtocrf")) {
    unsigned fxm = (word >> 12) & 0xFF;
    uint32_t mask = 0;
    // The leftmost FXM bit stands for CR0. A mask of 0x20 has i = 2 and selects 0x00F00000, which
    // is CR2.
    for (int i = 0; i < 8; i++)
      if (fxm & (0x80 >> i)) mask |= 0xF0000000u >> (4 * i);
    T._CR.value = (T._CR.value & ~mask) | ((uint32_t)R(rt) & mask);
    T._PC.value += 4;
    return true;
  }
  return false;
}

/* The option values of the Nivrathon processor, read from the options table. */
std::vector<int> nivrathon_options() {
  std::vector<int> values;
  std::ifstream in(std::string(FX_SOURCE_DIR) + "/src/foundation/processor_options.def");
  for (std::string line; std::getline(in, line);) {
    // Values are appended in file order and used by index, so the file's entries must stand in the
    // order of the PO_ numbers; run() can check just the count.
    if (line.rfind("PROCESSOR_OPTION(", 0) != 0) continue;
    std::stringstream fields(line.substr(17));
    std::string name, pub, def, nivra;
    std::getline(fields, name, ',');
    std::getline(fields, pub, ',');
    std::getline(fields, def, ',');
    std::getline(fields, nivra, ',');
    values.push_back(nivra.find("TRUE") != std::string::npos ? 1 : 0);
  }
  return values;
}

// Loads a guest ELF file into a new World, sets up registers and stack as a Linux process start
// would, and then decodes and executes one instruction at a time until exit or failure.
Guest run(const std::string& path, bool big_endian) {
  Guest g;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 64 bytes is the size of the ELF64 header, whose fields are read below at fixed offsets.
  if (f.size() < 64 || memcmp(f.data(),
                              "\x7f"
                              "ELF",
                              4) != 0) {
    g.failure = "not an ELF file: " + path;
    return g;
  }
  bool be = f[5] == 2;
  EXPECT_EQ(be, big_endian);
  World w(1, BASE, SIZE);
  std::vector<int> options = nivrathon_options();
  EXPECT_EQ(options.size(), (size_t)PO_LAST);
  for (size_t po = 0; po < options.size() && po < (size_t)PO_LAST; po++)
    w.option((int)po, options[po]);
  uint64_t phoff = rd(f, 32, 8, be), entry = rd(f, 24, 8, be);
  unsigned phnum = (unsigned)rd(f, 56, 2, be), phentsize = (unsigned)rd(f, 54, 2, be);
  for (unsigned i = 0; i < phnum; i++) {
    size_t ph = (size_t)(phoff + (uint64_t)i * phentsize);
    if (rd(f, ph, 4, be) != 1) continue;  // PT_LOAD
    uint64_t off = rd(f, ph + 8, 8, be), vaddr = rd(f, ph + 16, 8, be),
             filesz = rd(f, ph + 32, 8, be);
    uint64_t memsz = rd(f, ph + 40, 8, be);
    // Checked with memsz, which includes .bss, although just filesz bytes are copied.
    if (vaddr < BASE || vaddr + memsz > BASE + SIZE) {
      g.failure = "segment outside the test memory";
      return g;
    }
    memcpy(&w.at(vaddr), &f[off], (size_t)filesz);
  }
  ThreadState& T = w.t().T;
  T._MSR.value = MSR_SF | (be ? 0 : MSR_LE);
  // Stack: argc = 1, argv = {"guest", 0}, envp = {0}, auxv = {0, 0}.
  uint64_t sp = BASE + SIZE - 0x1000;
  auto put64 = [&](uint64_t a, uint64_t v) {
    for (int i = 0; i < 8; i++)
      w.at(a + (uint64_t)i) = (uint8_t)(be ? v >> (56 - 8 * i) : v >> (8 * i));
  };
  auto get64 = [&](uint64_t a) { return rd(w.mem, (size_t)(a - BASE), 8, be); };
  memcpy(&w.at(sp + 0x100), "guest", 6);
  put64(sp, 1);
  put64(sp + 8, sp + 0x100);
  for (int i = 2; i < 8; i++) put64(sp + 8 * (uint64_t)i, 0);
  T._gpr[1].value = sp;
  // r2 must hold the TOC pointer, which is the descriptor's second doubleword.
  if (be) {  // ELFv1: the entry is a function descriptor
    T._PC.value = get64(entry);
    T._gpr[2].value = get64(entry + 8);
  } else {
    T._PC.value = entry;
    // Under ELFv2 the entry code derives its TOC pointer from r12, so r12 must hold the entry
    // address.
    T._gpr[12].value = entry;
  }
  bool exited = false;
  // The limit ends a program that loops forever.
  for (g.executed = 0; !exited && g.executed < 60000000; g.executed++) {
    uint64_t pc = T._PC.value;
    if (pc < BASE || pc + 4 > BASE + SIZE) {
      g.failure = "PC left the program";
      break;
    }
    uint32_t word = (uint32_t)rd(w.mem, (size_t)(pc - BASE), 4, be);
    InstrInfo* ii = DecodeInstr_Nivra(instruction_info_table, word);
    const char* name = ii && ii->name ? ii->name : "INVALID";
    if (serve_other(w, T, word, name, g, exited)) continue;
    if (!ii || !ii->semantic_routine || ii->semantic_routine == semantic_not_implemented) {
      char buf[128];
      snprintf(buf, sizeof buf, "no routine for %s (0x%08x) at 0x%llx", name, word,
               (unsigned long long)pc);
      g.failure = buf;
      break;
    }
    IOPDesc* iop = prepare(w, 0, word, name, ii->idata_length, ii->inst_type_flags);
    iop->instinfo = ii;
    iop->addr_axd.ea = pc;
    // The loop does not advance the PC here; the routine has to, for branches and straight-line
    // code alike.
    if (ii->semantic_routine(iop) != EXE_SUCCESS) {
      char buf[160];
      snprintf(buf, sizeof buf, "%s (0x%08x) at 0x%llx failed: %s %s", name, word,
               (unsigned long long)pc, w.interrupts.empty() ? "" : w.interrupts.back().kind.c_str(),
               w.interrupts.empty() ? "" : w.interrupts.back().reason.c_str());
      g.failure = buf;
      break;
    }
  }
  if (!exited && g.failure.empty()) g.failure = "the program did not exit";
  return g;
}

// An unreadable file yields an empty string, which the test rejects for the expected output.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GuestRun : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestRun, PrintsWhatQemuPrints) {
  const char* src = getenv("QUENDALOR_SOURCE_DIR");
  const char* bld = getenv("QUENDALOR_BUILD_DIR");
  if (!src) src = FX_SOURCE_DIR;
  if (!bld) bld = FX_BUILD_DIR;
  std::string expected = slurp(std::string(src) + "/tests/guest/expected/" + GetParam() + ".out");
  ASSERT_FALSE(expected.empty());
  // Both byte orders must print the same text, so one expected file serves for both.
  for (bool be : {true, false}) {
    std::string bin = std::string(bld) + "/tests/guest/" + GetParam() + (be ? "-be" : "-le");
    if (!std::ifstream(bin).good())
      GTEST_SKIP() << "guest not built (needs the cross compilers): " << bin;
    Guest g = run(bin, be);
    EXPECT_EQ(g.failure, "") << bin << " after " << g.executed << " instructions";
    EXPECT_EQ(g.output, expected) << bin;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, GuestRun,
                         ::testing::Values("hello", "int_edge", "ldst_branch", "larx_stcx"));

}  // namespace

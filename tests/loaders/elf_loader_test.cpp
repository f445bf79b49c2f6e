// The ELF reader and program start on real cross-compiled images, checked
// against llvm-readelf, and a corpus of damaged images.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_env.h"
#include "loaders/loaders.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

namespace {

std::string image(const char* name) { return std::string(LOADER_IMAGES) + "/" + name; }

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Header fields as llvm-readelf prints them.
std::map<std::string, uint64_t> readelf_header(const std::string& file) {
  std::map<std::string, uint64_t> h;
  std::istringstream in(run(std::string(LLVM_READELF) + " -h " + file));
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon), val = line.substr(colon + 1);
    key.erase(0, key.find_first_not_of(' '));
    val.erase(0, val.find_first_not_of(' '));
    h[key] = strtoull(val.c_str(), nullptr, 0);
  }
  return h;
}

struct Section {
  uint64_t addr, offset, size;
};
Section readelf_section(const std::string& file, const std::string& name) {
  std::istringstream in(run(std::string(LLVM_READELF) + " -S -W " + file));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string t; ls >> t;) w.push_back(t);
    for (size_t i = 0; i + 4 < w.size(); i++)
      if (w[i] == name)
        return {strtoull(w[i + 2].c_str(), nullptr, 16), strtoull(w[i + 3].c_str(), nullptr, 16),
                strtoull(w[i + 4].c_str(), nullptr, 16)};
  }
  return {0, 0, 0};
}

std::vector<uint8_t> file_bytes(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

struct Loader : ::testing::Test {
  GenericMachine* M = nullptr;
  ThreadState* T = nullptr;
  MemoryClient* mc = nullptr;
  void SetUp() override {
    fake = FakeCounters();
    standalone_mode = 0;
    M = fake_machine({{"memory_size", "512M"}, {"machine_option/NO_DEVICES", "FALSE"}});
    ASSERT_NE(M, nullptr);
    T = fake_thread(M, 0);
    mc = menv_thread_memclient(T);
  }
  void TearDown() override {
    standalone_mode = 0;
    standalone_libpath[0] = 0;
    if (M) fake_machine_quit(M);
  }
  uint64_t mem(uint64_t a, int n) {
    uint64_t v = 0;
    EXPECT_EQ(Read_Mapped_Memory_Reg(mc, a, n, &v, 0, 1), 1);
    return v;
  }
  uint64_t mem_le(uint64_t a, int n) {
    uint64_t v = mem(a, n), r = 0;
    for (int i = 0; i < n; i++) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
    return r;
  }
  uint64_t gpr(int n) { return menv_read_reg(T, MENV_GPR0 + n); }
  uint64_t pc() { return menv_read_reg(T, MENV_PC); }
  uint64_t msr() { return menv_read_reg(T, MENV_MSR); }
  void same_bytes_as_file(const std::string& file, const char* section) {
    Section s = readelf_section(file, section);
    ASSERT_NE(s.size, 0u) << section;
    std::vector<uint8_t> f = file_bytes(file), g(s.size);
    PA_copy_buffer_directly_from_memory(mc, s.addr, g.data(), (int)s.size, 0);
    EXPECT_EQ(memcmp(g.data(), f.data() + s.offset, s.size), 0) << section;
  }
};

TEST_F(Loader, BigEndianElfV1StartsAtItsDescriptor) {
  std::string f = image("hello-be64");
  auto h = readelf_header(f);
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  uint64_t entry = h["Entry point address"];
  uint64_t function = mem(entry, 8), toc = mem(entry + 8, 8);
  Section text = readelf_section(f, ".text");
  EXPECT_EQ(pc(), function);
  EXPECT_GE(pc(), text.addr);
  EXPECT_LT(pc(), text.addr + text.size);
  EXPECT_EQ(gpr(2), toc);
  EXPECT_EQ(msr(), 0x9000000100001000ull);
  EXPECT_EQ(gpr(1), (512ull << 20) - 112);
  EXPECT_EQ(gpr(5), 0xF0000000u);  // the ROM
  EXPECT_EQ(gpr(22), 0xF0000000u);
  same_bytes_as_file(f, ".text");
  same_bytes_as_file(f, ".opd");
  EXPECT_EQ(fake.initial_state, 1);
  EXPECT_EQ(fake.postfirmware, 1);
  EXPECT_EQ(T->config_on, 1);
  EXPECT_EQ(M->LoaderHighMem % 4096, 0u);
  EXPECT_GT(M->LoaderHighMem, text.addr + text.size);
}

TEST_F(Loader, LittleEndianElfV2StartsAtTheEntry) {
  std::string f = image("hello-le64");
  auto h = readelf_header(f);
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  EXPECT_EQ(pc(), h["Entry point address"]);
  EXPECT_EQ(gpr(12), pc());
  EXPECT_EQ(gpr(13), 0u);
  EXPECT_EQ(msr(), 0x9000000100001001ull);
  EXPECT_EQ(gpr(1), (512ull << 20) - 1024);
  same_bytes_as_file(f, ".text");
}

// The memory a load fills is backed ahead in whole pages: the image's bytes
// and its zeroed data land as before, and the bytes around the pieces, in the
// same pages, keep what they held.
TEST_F(Loader, LoadingOverUsedMemoryChangesOnlyTheImagesBytes) {
  std::string f = image("hello-le64");
  Section text = readelf_section(f, ".text"), bss = readelf_section(f, ".bss");
  ASSERT_NE(text.size, 0u);
  ASSERT_NE(bss.size, 0u);
  const uint64_t from = 0x10000000 - 0x1000, to = bss.addr + bss.size + 0x1000;
  std::vector<uint8_t> fill(to - from, 0xA5);
  PA_copy_buffer_directly_to_memory(mc, from, fill.data(), (int)fill.size(), 0);
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  same_bytes_as_file(f, ".text");
  for (uint64_t a = bss.addr; a < bss.addr + bss.size; a += 8) EXPECT_EQ(mem(a, 8), 0u) << a;
  struct Around {
    uint64_t address;
    const char* where;
  } around[] = {{0x10000000 - 8, "below the first segment"},
                {bss.addr - 8, "below the zeroed data"},
                {bss.addr + bss.size, "just past the zeroed data"},
                {(bss.addr + bss.size + 0xFFF) & ~0xFFFull, "the page after"}};
  for (const Around& c : around) EXPECT_EQ(mem(c.address, 8), 0xA5A5A5A5A5A5A5A5ull) << c.where;
}

TEST_F(Loader, ClangLittleEndianImage) {
  std::string f = image("start-clang-le64");
  if (access(f.c_str(), R_OK) != 0) GTEST_SKIP() << "clang image not built";
  auto h = readelf_header(f);
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  EXPECT_EQ(pc(), h["Entry point address"]);
  EXPECT_EQ(msr(), 0x9000000100001001ull);
  same_bytes_as_file(f, ".text");
}

TEST_F(Loader, BigEndian32BitImage) {
  std::string f = image("start-be32");
  auto h = readelf_header(f);
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  EXPECT_EQ(pc(), h["Entry point address"]);
  EXPECT_EQ(msr(), 0x1000000100000000ull);
  EXPECT_EQ(gpr(1), (512ull << 20) - 112);
  same_bytes_as_file(f, ".text");
}

TEST_F(Loader, ThirtyTwoBitSegmentsWithoutSectionsAreZeroFilled) {
  char path[] = "/tmp/quendalor_nosec_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  run("llvm-objcopy --strip-sections " + image("start-be32") + " " + path);
  std::vector<uint8_t> b = file_bytes(path);
  ASSERT_GT(b.size(), 64u);
  auto h = readelf_header(path);
  ASSERT_EQ(h["Number of section headers"], 0u);
  // Cut the file short: the segment runs past its end.
  size_t keep = b.size() - 8;
  std::vector<uint8_t> cut(b.begin(), b.begin() + (long)keep);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(cut.data()), (std::streamsize)cut.size());
  }
  // Even with the relocate flag the segment goes to its own address.
  ASSERT_EQ(Load_Elf_Processor(T, path, 1, 1, 0x200000), 1);
  EXPECT_EQ(mem(0x10000000, 4),
            ((uint64_t)b[0] << 24) | ((uint64_t)b[1] << 16) | ((uint64_t)b[2] << 8) | b[3]);
  EXPECT_EQ(mem(0x10000000 + keep, 8), 0u);
  EXPECT_EQ(mem(0x200000, 8), 0u);
  unlink(path);
}

// A 32-bit big-endian image of one header and one PT_LOAD segment at
// 0x10000000 that starts at file offset 0 and announces filesz bytes.
std::vector<uint8_t> elf32_one_segment(uint32_t filesz) {
  std::vector<uint8_t> b(84, 0);
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b[at + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
  };
  put(0, 0x7F454C46, 4);
  put(4, 0x010201, 3);  // 32-bit, big-endian, version 1
  put(16, 2, 2);        // executable
  put(18, 20, 2);       // machine
  put(20, 1, 4);
  put(24, 0x10000000, 4);  // entry
  put(28, 52, 4);          // program headers
  put(40, 52, 2);
  put(42, 32, 2);
  put(44, 1, 2);
  put(46, 40, 2);
  put(52, 1, 4);  // PT_LOAD at offset 0
  put(60, 0x10000000, 4);
  put(64, 0x10000000, 4);
  put(68, filesz, 4);
  put(72, filesz, 4);
  put(76, 7, 4);
  return b;
}

TEST_F(Loader, ThirtyTwoBitSegmentPastTheFileIsNeverMadeInHostMemory) {
  char path[] = "/tmp/quendalor_nosec_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  // A segment of almost 4 GB in an 84-byte file: once grown to the segment's
  // size in the host (seconds and gigabytes) before the machine refused it.
  for (uint32_t filesz : {0xFFFFFF00u, 0x1000u}) {
    std::vector<uint8_t> b = elf32_one_segment(filesz);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    }
    MessageCapture cap;
    int loaded = Load_Elf_Processor(T, path, 0, 1, 0);
    if (filesz > 0x1000) {
      EXPECT_EQ(loaded, 0);
      EXPECT_TRUE(cap.has("memory")) << cap.text;
    } else {
      // The file's 84 bytes, then zeros to the segment's end.
      ASSERT_EQ(loaded, 1) << cap.text;
      EXPECT_EQ(mem(0x10000000, 4), 0x7F454C46u);
      EXPECT_EQ(mem(0x10000000 + 84, 8), 0u);
      EXPECT_EQ(mem(0x10000000 + 0xFF8, 8), 0u);
    }
  }
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 512 * 1024) << "kilobytes of host memory";
  unlink(path);
}

TEST_F(Loader, StandaloneStaticProgramGetsAProcessStack) {
  std::string f = image("hello-be64");
  auto h = readelf_header(f);
  standalone_mode = 1;
  // The environment set before the load is the program's.
  const char* environment[] = {"HOME=/home/guest", "LANG=C"};
  Standalone_Set_Environment(T, 2, environment);
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  EXPECT_EQ(T->standalone_state, 1);
  // argc, argv (the file's name), a null, the environment, a null, the
  // auxiliary vector; GPR3, GPR4 and GPR6 name the count and the vectors.
  uint64_t sp = gpr(1);
  EXPECT_EQ(sp % 16, 0u);
  EXPECT_EQ(mem(sp, 8), 1u);
  EXPECT_EQ(gpr(3), 1u);
  EXPECT_EQ(gpr(4), sp + 8);
  auto str = [&](uint64_t a) {
    std::string s;
    for (int i = 0; i < 200; i++) {
      char c = (char)mem(a + i, 1);
      if (!c) break;
      s += c;
    }
    return s;
  };
  EXPECT_EQ(str(mem(sp + 8, 8)), f);
  EXPECT_EQ(mem(sp + 16, 8), 0u);
  EXPECT_EQ(str(mem(sp + 24, 8)), "HOME=/home/guest");
  EXPECT_EQ(str(mem(sp + 32, 8)), "LANG=C");
  EXPECT_EQ(mem(sp + 40, 8), 0u);
  uint64_t b = sp + 48;
  EXPECT_EQ(gpr(6), b);
  std::map<uint64_t, uint64_t> aux;
  for (uint64_t at = b; mem(at, 8) != 0; at += 16) aux[mem(at, 8)] = mem(at + 8, 8);
  EXPECT_EQ(aux[4], h["Size of program headers"]);
  EXPECT_EQ(aux[5], h["Number of program headers"]);
  EXPECT_EQ(aux[9], pc());
  EXPECT_EQ(aux[6], 4096u);
  EXPECT_EQ(str(aux[31]), f);           // AT_EXECFN
  EXPECT_FALSE(str(aux[15]).empty());   // AT_PLATFORM
  EXPECT_NE(aux[16] & 0x40000000, 0u);  // AT_HWCAP: a 64-bit processor
  ASSERT_NE(aux[25], 0u);               // AT_RANDOM: 16 fixed bytes
  EXPECT_EQ(mem(aux[25], 8), 0x5175656e64616c6full);
  // AT_PHDR points at a copy of the program header table.
  uint64_t phdr = aux[3];
  std::vector<uint8_t> file = file_bytes(f);
  EXPECT_EQ(mem(phdr, 4), ((uint64_t)file[h["Start of program headers"]] << 24) |
                              ((uint64_t)file[h["Start of program headers"] + 1] << 16) |
                              ((uint64_t)file[h["Start of program headers"] + 2] << 8) |
                              file[h["Start of program headers"] + 3]);
  // setargs builds the stack again with a new argument vector and the same
  // environment; setenv with no words empties the environment.
  const char* words[] = {"prog", "one"};
  ASSERT_EQ(Standalone_Set_Arguments(T, 2, words), 1);
  sp = gpr(1);
  EXPECT_EQ(mem(sp, 8), 2u);
  EXPECT_EQ(str(mem(sp + 8, 8)), "prog");
  EXPECT_EQ(str(mem(sp + 16, 8)), "one");
  EXPECT_EQ(str(mem(sp + 32, 8)), "HOME=/home/guest");
  Standalone_Set_Environment(T, 0, nullptr);
  sp = gpr(1);
  EXPECT_EQ(mem(sp, 8), 2u);
  EXPECT_EQ(str(mem(sp + 16, 8)), "one");
  EXPECT_EQ(mem(sp + 32, 8), 0u);
  // Back to the simulator's own environment for the tests that follow.
  DynamicArgs_Free(T->M->standalone_env);
  T->M->standalone_env = nullptr;
}

// A dynamically linked standalone program whose dynamic linker is not there
// is refused before anything changes, with the linker's path in the answer.
TEST_F(Loader, DynamicImageWithoutItsLinkerIsRefusedInStandaloneMode) {
  std::string f = image("dynamic-le64");
  standalone_mode = 1;
  snprintf(standalone_libpath, sizeof standalone_libpath, "/nonexistent/");
  uint64_t before = pc();
  MessageCapture cap;
  EXPECT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 0);
  EXPECT_EQ(pc(), before);
  EXPECT_FALSE(cap.has("Creating a new SharedObj"));
  std::string reason = Elf_Load_Error();
  EXPECT_EQ(reason.find(f + " is dynamically linked and its dynamic linker /lib64/ld64.so.2 is not "
                            "at /nonexistent/ld64.so.2"),
            0u)
      << reason;
}

// With its linker in the cross toolchain's directory, a dynamically linked
// standalone program starts in the linker, placed above the program on a
// 64 KiB boundary, with the process stack Linux builds in the program's
// width and byte order: AT_BASE names the linker, AT_ENTRY and AT_PHDR the
// program (an ELFv1 program's AT_ENTRY is its entry descriptor's address). A
// 64-bit ELFv1 linker starts at the code its entry descriptor names, with
// that descriptor's TOC, both moved by where the linker was placed; a 32-bit
// one in 32-bit mode.
TEST_F(Loader, DynamicImageStartsInItsLinkerAboveTheProgram) {
  struct Case {
    const char* image;
    const char* linker;
    int word;     // bytes of the stack's words
    bool little;  // byte order of the stack
    bool elfv1;   // the linker starts through a descriptor
    bool pie;     // the program is placed at 0x10000000
  } cases[] = {
      {"dynamic-le64", "/usr/powerpc64le-linux-gnu/lib64/ld64.so.2", 8, true, false, false},
      {"dynamic-be64", "/usr/powerpc64-linux-gnu/lib64/ld64.so.1", 8, false, true, false},
      {"dynamic-be32", "/usr/powerpc-linux-gnu/lib/ld.so.1", 4, false, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.image);
    std::string f = image(k.image);
    if (access(k.linker, R_OK) != 0 || access(f.c_str(), R_OK) != 0) continue;
    auto h = readelf_header(f);
    auto lh = readelf_header(k.linker);
    auto word = [&](uint64_t a) { return k.little ? mem_le(a, k.word) : mem(a, k.word); };
    standalone_mode = 1;
    ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
    uint64_t base = T->M->standalone_image.interp_base;
    uint64_t program_bias = k.pie ? 0x10000000 : 0;
    EXPECT_EQ(base % 0x10000, 0u);
    EXPECT_GE(base, h["Entry point address"] + program_bias);
    if (k.elfv1) {
      Section opd = readelf_section(k.linker, ".opd");
      uint64_t at = opd.offset + (lh["Entry point address"] - opd.addr);
      std::vector<uint8_t> bytes = file_bytes(k.linker);
      auto big = [&](uint64_t o) {
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v = (v << 8) | bytes[o + i];
        return v;
      };
      EXPECT_EQ(pc(), big(at) + base);
      EXPECT_EQ(gpr(2), big(at + 8) + base);
    } else {
      EXPECT_EQ(pc(), lh["Entry point address"] + base);
    }
    EXPECT_EQ((msr() >> 63) != 0, k.word == 8);  // 64-bit mode
    EXPECT_EQ(msr() & 1, k.little ? 1u : 0u);    // byte order
    EXPECT_STREQ(T->M->standalone_image.sysroot,
                 std::string(k.linker).substr(0, std::string(k.linker).find("/lib")).c_str());
    // The linker's first bytes are its ELF header.
    EXPECT_EQ(mem(base, 4), 0x7F454C46u);
    uint64_t sp = gpr(1);
    EXPECT_EQ(word(sp), 1u);
    uint64_t at = sp + 3 * k.word;       // past argc, argv[0] and its null
    while (word(at) != 0) at += k.word;  // the environment
    std::map<uint64_t, uint64_t> aux;
    for (at += k.word; word(at) != 0; at += 2 * k.word) aux[word(at)] = word(at + k.word);
    EXPECT_EQ(aux[7], base);                                     // AT_BASE
    EXPECT_EQ(aux[9], h["Entry point address"] + program_bias);  // AT_ENTRY
    EXPECT_EQ(aux[5], h["Number of program headers"]);           // AT_PHNUM
    // AT_PHDR: the first header, PT_PHDR.
    EXPECT_EQ(k.little ? mem_le(aux[3], 4) : mem(aux[3], 4), 6u);
    EXPECT_EQ(T->M->LoaderHighMem % 4096, 0u);
    EXPECT_GT(T->M->LoaderHighMem, base);
  }
}

// A dynamic linker of another byte order or width than its program's is
// refused before anything is placed, with both in the reason.
TEST_F(Loader, DynamicImageWithALinkerOfAnotherKindIsRefused) {
  const char* other = "/usr/powerpc64le-linux-gnu/lib64/ld64.so.2";
  std::string f = image("dynamic-be64");
  if (access(other, R_OK) != 0 || access(f.c_str(), R_OK) != 0) GTEST_SKIP();
  char dir[] = "/tmp/linker-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string linker = std::string(dir) + "/ld64.so.1";
  ASSERT_EQ(symlink(other, linker.c_str()), 0);
  snprintf(standalone_libpath, sizeof standalone_libpath, "%s/", dir);
  standalone_mode = 1;
  uint64_t before = pc();
  EXPECT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 0);
  EXPECT_EQ(pc(), before);
  std::string reason = Elf_Load_Error();
  EXPECT_EQ(reason,
            f + " is dynamically linked and its dynamic linker " + linker +
                " cannot be loaded: it is not a big-endian 64-bit image, as the program is");
  unlink(linker.c_str());
  rmdir(dir);
}

// A dynamically linked program with a damaged program header is refused
// with the reason before anything changes: a program interpreter header
// that names no file (not a path of "?"), a segment with more file bytes
// than memory.
TEST_F(Loader, DamagedDynamicImagesAreRefusedAndLeaveTheMachineAlone) {
  std::string good = image("dynamic-be64");
  if (access(good.c_str(), R_OK) != 0) GTEST_SKIP();
  const std::vector<uint8_t> base = file_bytes(good);
  auto h = readelf_header(good);
  uint64_t phoff = h["Start of program headers"], phnum = h["Number of program headers"];
  auto be = [&](const std::vector<uint8_t>& b, uint64_t o, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = (v << 8) | b[o + i];
    return v;
  };
  // The offset of the first program header of a type.
  auto header = [&](uint32_t type) {
    for (uint64_t i = 0; i < phnum; i++)
      if (be(base, phoff + 56 * i, 4) == type) return phoff + 56 * i;
    return (uint64_t)0;
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  } cases[] = {
      {"empty interpreter", [&](std::vector<uint8_t>& b) { b[be(b, header(3) + 8, 8)] = 0; },
       " names no dynamic linker in its program interpreter header (PT_INTERP is empty); link it "
       "with -static or name its linker"},
      {"more file bytes than memory",
       [&](std::vector<uint8_t>& b) {
         for (int i = 0; i < 8; i++) b[header(1) + 40 + i] = i == 7 ? 1 : 0;  // p_memsz 1
       },
       ": a loadable segment lies outside the file or the address space"},
      {"interpreter path without its NUL",
       [&](std::vector<uint8_t>& b) {
         b[be(b, header(3) + 8, 8) + be(b, header(3) + 32, 8) - 1] = 'X';
       },
       ": the path in its program interpreter header (PT_INTERP) does not end with a NUL byte"},
      {"interpreter path longer than a path",
       [&](std::vector<uint8_t>& b) {
         for (int i = 0; i < 8; i++) b[header(3) + 32 + i] = i == 6 ? 0x20 : 0;  // p_filesz 8192
       },
       ": its program interpreter header (PT_INTERP) is longer than a path may be (8192 bytes)"},
      {"segment beyond a process's address space",
       [&](std::vector<uint8_t>& b) {
         for (int i = 0; i < 8; i++) b[header(1) + 16 + i] = i == 1 ? 0x10 : 0;  // p_vaddr 2^52
       },
       ": a loadable segment lies outside the file or the address space"},
      {"segment wrapping the address space",
       [&](std::vector<uint8_t>& b) {
         for (int i = 0; i < 8; i++) b[header(1) + 40 + i] = i == 7 ? 0 : 0xFF;  // p_memsz
       },
       ": a loadable segment lies outside the file or the address space"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> b = base;
    k.damage(b);
    char path[] = "/tmp/quendalor_interp_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, b.data(), b.size()), (ssize_t)b.size());
    close(fd);
    standalone_mode = 1;
    uint64_t before = pc();
    EXPECT_EQ(Load_Elf_Processor(T, path, 0, 1, 0), 0);
    EXPECT_EQ(pc(), before);
    EXPECT_EQ(std::string(Elf_Load_Error()), std::string(path) + k.reason);
    unlink(path);
  }
}

// A damaged or unusable dynamic linker is refused with the linker's path and
// the reason before the machine changes: a directory, a FIFO, a sparse file
// larger than the host's memory, the program itself, a linker that is not
// position-independent, one without loadable segments, with a segment of
// more file bytes than memory, with a segment that wraps the address space
// where the linker is placed, or (ELFv1) with its entry descriptor outside
// its segments.
TEST_F(Loader, DamagedDynamicLinkersAreRefusedAndLeaveTheMachineAlone) {
  struct Kind {
    const char* program;
    const char* linker;
    bool little;
  } kinds[] = {{"dynamic-be64", "/usr/powerpc64-linux-gnu/lib64/ld64.so.1", false},
               {"dynamic-le64", "/usr/powerpc64le-linux-gnu/lib64/ld64.so.2", true}};
  // A field of the image in its byte order.
  auto put = [](std::vector<uint8_t>& b, bool little, uint64_t at, int n, uint64_t v) {
    for (int i = 0; i < n; i++) b[at + (little ? i : n - 1 - i)] = (uint8_t)(v >> (8 * i));
  };
  auto get = [](const std::vector<uint8_t>& b, bool little, uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v |= (uint64_t)b[at + (little ? i : n - 1 - i)] << (8 * i);
    return v;
  };
  using Bytes = std::vector<uint8_t>;
  // Each program header of type PT_LOAD, by its offset in the file.
  auto loads = [&](const Bytes& b, bool little) {
    std::vector<uint64_t> at;
    uint64_t phoff = get(b, little, 32, 8), phnum = get(b, little, 56, 2);
    for (uint64_t i = 0; i < phnum; i++)
      if (get(b, little, phoff + 56 * i, 4) == 1) at.push_back(phoff + 56 * i);
    return at;
  };
  struct Case {
    const char* what;
    bool big_endian_only;
    // Makes the linker at path, from the real one's bytes; false to skip.
    std::function<bool(const std::string& path, Bytes b, bool little, const std::string& program)>
        make;
    std::string reason;
  };
  auto write = [](const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    return true;
  };
  const Case cases[] = {
      {"a directory", true,
       [](const std::string& p, Bytes, bool, const std::string&) {
         return mkdir(p.c_str(), 0700) == 0;
       },
       "Is a directory"},
      {"a FIFO", true,
       [](const std::string& p, Bytes, bool, const std::string&) {
         return mkfifo(p.c_str(), 0600) == 0;
       },
       "not a regular file"},
      {"a sparse file larger than the host's memory", true,
       [](const std::string& p, Bytes, bool, const std::string&) {
         FILE* f = fopen(p.c_str(), "w");
         if (!f) return false;
         bool made = ftruncate(fileno(f), (off_t)1 << 40) == 0;  // 1 TiB, no blocks
         fclose(f);
         return made;
       },
       "File too large"},
      {"the program itself", true,
       [](const std::string& p, Bytes, bool, const std::string& program) {
         return symlink(program.c_str(), p.c_str()) == 0;
       },
       "it is the program itself"},
      {"not position-independent", false,
       [&](const std::string& p, Bytes b, bool little, const std::string&) {
         put(b, little, 16, 2, 2);  // ET_EXEC
         return write(p, b);
       },
       "it is not position-independent (its ELF type is not ET_DYN)"},
      {"no loadable segment", false,
       [&](const std::string& p, Bytes b, bool little, const std::string&) {
         for (uint64_t at : loads(b, little)) put(b, little, at, 4, 0);  // PT_NULL
         return write(p, b);
       },
       "the image has no loadable segments"},
      {"more file bytes than memory", false,
       [&](const std::string& p, Bytes b, bool little, const std::string&) {
         put(b, little, loads(b, little)[0] + 40, 8, 1);  // p_memsz
         return write(p, b);
       },
       "a loadable segment lies outside the file or the address space"},
      {"a segment that wraps the address space where it is placed", false,
       [&](const std::string& p, Bytes b, bool little, const std::string&) {
         uint64_t last = loads(b, little).back();
         put(b, little, last + 16, 8, 0xFFFFFFFFFFF00000ull);  // p_vaddr
         return write(p, b);
       },
       "a loadable segment lies outside the file or the address space"},
      {"an entry descriptor outside its segments", true,
       [&](const std::string& p, Bytes b, bool little, const std::string&) {
         put(b, little, 24, 8, 0x7FFF0000);  // e_entry
         return write(p, b);
       },
       "the entry descriptor lies outside the image's contents"},
  };
  for (const Kind& k : kinds) {
    std::string program = image(k.program);
    if (access(k.linker, R_OK) != 0 || access(program.c_str(), R_OK) != 0) continue;
    const Bytes real = file_bytes(k.linker);
    for (const Case& c : cases) {
      if (c.big_endian_only && k.little) continue;
      SCOPED_TRACE(std::string(k.program) + ": " + c.what);
      char dir[] = "/tmp/quendalor_linker_XXXXXX";
      ASSERT_NE(mkdtemp(dir), nullptr);
      const char* name = strrchr(k.linker, '/') + 1;
      std::string linker = std::string(dir) + "/" + name;
      ASSERT_TRUE(c.make(linker, real, k.little, program));
      snprintf(standalone_libpath, sizeof standalone_libpath, "%s/", dir);
      standalone_mode = 1;
      fake.initial_state = 0;
      uint64_t before = pc();
      EXPECT_EQ(Load_Elf_Processor(T, program.c_str(), 0, 1, 0), 0);
      EXPECT_EQ(fake.initial_state, 0);
      EXPECT_EQ(pc(), before);
      EXPECT_EQ(std::string(Elf_Load_Error()),
                program + " is dynamically linked and its dynamic linker " + linker +
                    " cannot be loaded: " + c.reason);
      rmdir(linker.c_str());
      unlink(linker.c_str());
      rmdir(dir);
    }
  }
}

TEST_F(Loader, DynamicImageWithoutItsLinkerStartsAtItsEntry) {
  std::string f = image("dynamic-le64");
  snprintf(standalone_libpath, sizeof standalone_libpath, "/nonexistent/");
  auto h = readelf_header(f);
  MessageCapture cap;
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
  EXPECT_TRUE(cap.has("Library /nonexistent/ld64.so.2 failed to load"));
  EXPECT_EQ(pc(), h["Entry point address"]);
}

TEST_F(Loader, RelocatedKernelStartsAtItsLoadAddress) {
  std::string f = image("hello-be64");
  Section text = readelf_section(f, ".text");
  // The lowest allocated section moves to the load address.
  uint64_t lowest = ~0ull;
  for (const char* s : {".text", ".opd", ".data", ".rodata", ".toc", ".got", ".sdata"}) {
    Section x = readelf_section(f, s);
    if (x.size && x.addr < lowest) lowest = x.addr;
  }
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 1, 1, 0x2000000), 1);
  EXPECT_EQ(pc(), 0x2000000u);
  std::vector<uint8_t> file = file_bytes(f);
  EXPECT_EQ(mem(0x2000000 + (text.addr - lowest), 4),
            ((uint64_t)file[text.offset] << 24) | ((uint64_t)file[text.offset + 1] << 16) |
                ((uint64_t)file[text.offset + 2] << 8) | file[text.offset + 3]);
}

TEST_F(Loader, ObjectLoadTriggerGetsTheNameAsOneWord) {
  std::string f = image("start-be32");
  ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 0, 0), 1);
  EXPECT_EQ(fake.assoc_fired, 1);
  EXPECT_EQ(fake.assoc_args.find("OBJECT_LOAD [filename] [" + f +
                                 "] [address] [0x0000000000000000] [size]"),
            0u);
}

// --- damaged images ----------------------------------------------------------

struct Damage {
  const char* what;
  size_t offset;  // where to write, or the length to cut to when cut is set
  std::vector<uint8_t> bytes;
  bool cut;
  const char* message;
};

TEST_F(Loader, DamagedImagesAreRefusedAndLeaveTheMachineAlone) {
  std::string good = image("hello-be64");
  std::vector<uint8_t> base = file_bytes(good);
  auto h = readelf_header(good);
  uint64_t shoff = h["Start of section headers"];
  const Damage cases[] = {
      {"empty file", 0, {}, true, "is not an elf file"},
      {"cut in the identification", 10, {}, true, "is not an elf file"},
      {"cut in the header", 40, {}, true, "cut short"},
      {"cut before the sections", (size_t)shoff + 10, {}, true, "outside the file"},
      {"cut in half", base.size() / 2, {}, true, "outside the file"},
      {"bad magic", 1, {'X'}, false, "is not an elf file"},
      {"unknown encoding", 5, {3}, false, "Unknown endianness 3 (0x00000003)"},
      {"unknown machine", 18, {0, 3}, false, "Unknown mcm type 3 (0x00000003)"},
      {"big-endian machine read little-endian", 5, {1}, false, "Unknown mcm type 5376"},
      {"32-bit little endian",
       5,
       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0},
       false,
       "Elf32 LSB loading not supported yet"},
      {"program headers past the end",
       32,
       {0x7F, 0, 0, 0, 0, 0, 0, 0},
       false,
       "program header table"},
      {"many program headers", 56, {0xFF, 0xFF}, false, "program header table"},
      {"tiny program header size", 54, {0, 8}, false, "program header size"},
      {"sections past the end", 40, {0x7F, 0, 0, 0, 0, 0, 0, 0}, false, "section header table"},
      {"many sections", 60, {0xFF, 0xFF}, false, "section header table"},
      {"tiny section header size", 58, {0, 4}, false, "section header size"},
      {"section data past the end",
       (size_t)shoff + 64 + 24,
       {0x7F, 0, 0, 0, 0, 0, 0, 0},
       false,
       "past the end"},
      {"huge section size",
       (size_t)shoff + 64 + 32,
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       false,
       "past"},
      {"no sections", 60, {0, 0}, false, "Section header number invalid"},
  };
  char path[] = "/tmp/quendalor_elf_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  for (const Damage& d : cases) {
    std::vector<uint8_t> b = base;
    if (d.cut)
      b.resize(d.offset);
    else
      for (size_t i = 0; i < d.bytes.size(); i++) b[d.offset + i] = d.bytes[i];
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    }
    fake.initial_state = 0;
    uint64_t start = M->ObjectStart;
    MessageCapture cap;
    EXPECT_EQ(Load_Elf_Processor(T, path, 0, 1, 0), 0) << d.what;
    EXPECT_TRUE(cap.has(d.message)) << d.what << ": " << cap.text;
    EXPECT_EQ(fake.initial_state, 0) << d.what;
    EXPECT_EQ(M->ObjectStart, start) << d.what;
    EXPECT_EQ(mem(0x10000000, 8), 0u) << d.what;
  }
  unlink(path);
}

TEST_F(Loader, SectionOutsideEveryDeviceFailsBeforeAnythingIsWritten) {
  GenericMachine* small =
      fake_machine({{"memory_size", "1M"}, {"machine_option/MEMORY_OVERFLOW", "FALSE"}});
  ThreadState* t = fake_thread(small, 0);
  MessageCapture cap;
  EXPECT_EQ(Load_Elf_Processor(t, image("hello-be64").c_str(), 0, 1, 0), 0);
  EXPECT_FALSE(cap.has("ELF startup"));
  EXPECT_EQ(fake.initial_state,
            1);  // the image itself was sound: the load went as far as placing it
  EXPECT_EQ(small->ObjectStart, ~0ull);
  fake_machine_quit(small);
}

TEST_F(Loader, RandomDamageNeverCrashes) {
  std::vector<uint8_t> base = file_bytes(image("hello-le64"));
  std::mt19937 rng(12345);
  char path[] = "/tmp/quendalor_fuzz_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  MessageCapture cap;
  int refused = 0;
  for (int round = 0; round < 150; round++) {
    std::vector<uint8_t> b = base;
    size_t limit = std::min<size_t>(b.size(), 4096);
    for (int k = 0; k < 4; k++) b[rng() % limit] = (uint8_t)rng();
    if (round % 5 == 0) b.resize(rng() % b.size());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
    }
    if (!Load_Elf_Processor(T, path, 0, 0, 0)) refused++;
  }
  EXPECT_GT(refused, 0);
  unlink(path);
}

}  // namespace

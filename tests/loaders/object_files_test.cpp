// The object-file database and the source-line decode tables, checked against
// llvm-nm on real images.
#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fake_env.h"
#include "loaders/object_files.h"

namespace {

std::string img() { return LOADER_IMAGES; }

uint64_t nm_address(const std::string& file, const std::string& symbol) {
  std::string cmd = std::string(LLVM_NM) + " " + file;
  FILE* p = popen(cmd.c_str(), "r");
  char line[512];
  uint64_t found = 0;
  while (p && fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[256];
    if (sscanf(line, "%63s %7s %255s", addr, type, name) == 3 && symbol == name)
      found = strtoull(addr, nullptr, 16);
  }
  if (p) pclose(p);
  return found;
}

std::string result(void (*fn)(Tcl_Interp*)) {
  Tcl_Interp* interp = Tcl_CreateInterp();
  fn(interp);
  std::string r = Tcl_GetStringResult(interp);
  Tcl_DeleteInterp(interp);
  return r;
}

ELF_Info* current = nullptr;

TEST(ObjectFiles, FoundAlongTheSearchDirectoriesAndReadOnce) {
  GED_Init(&gElfData);
  MessageCapture cap;
  EXPECT_EQ(Object_File("hello-be64"), nullptr);  // no directory yet
  Object_Dir("/nonexistent");
  Object_Dir(img().c_str());
  Object_Dir(img().c_str());
  int dirs = 0;
  for (ElfDirEntry* d = GED_FirstDir(&gElfData); d; d = d->next) dirs++;
  EXPECT_EQ(dirs, 2);
  ELF_Info* e = Object_File("hello-be64");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(e->path).rfind(img(), 0), 0u);
  EXPECT_EQ(e->kind, 3);
  EXPECT_EQ(Object_File("hello-be64"), e);
  EXPECT_EQ(std::string(Object_Load("hello-le64")), img() + "/hello-le64");
  EXPECT_EQ(Object_File("hello-le64")->kind, 1);
  EXPECT_EQ(Object_File("start-be32")->kind, 2);
  EXPECT_EQ(GED_FirstFile(&gElfData), e);
}

TEST(ObjectFiles, FunctionsAddressesAndLabels) {
  Object_Dir(img().c_str());
  current = Object_File("hello-le64");
  ASSERT_NE(current, nullptr);
  uint64_t main_at = nm_address(img() + "/hello-le64", "main");
  ASSERT_NE(main_at, 0u);
  std::string all = result([](Tcl_Interp* i) { Object_Functions(current, i); });
  char want[64];
  snprintf(want, sizeof want, "FUNC_START 0x%016lX", (unsigned long)main_at);
  EXPECT_NE(all.find(want), std::string::npos);
  std::string one = result([](Tcl_Interp* i) { Object_Address(current, "main", i); });
  EXPECT_EQ(one.find("FUNC "), 0u);
  EXPECT_NE(one.find(want), std::string::npos);
  static uint64_t label_at;
  label_at = main_at + 8;
  std::string label = result([](Tcl_Interp* i) { Object_Label(current, label_at, i); });
  EXPECT_NE(label.find("LABEL main+8"), std::string::npos) << label;
  EXPECT_EQ(ELF_Info_FindFunction(current, main_at), 1);
  // Instruction words come from the file, read big-endian.
  static uint64_t word_at;
  word_at = main_at;
  std::string words =
      result([](Tcl_Interp* i) { Object_InstData(current, word_at, word_at + 4, i); });
  EXPECT_EQ(std::count(words.begin(), words.end(), 'x'), 4) << words;
  EXPECT_EQ(result([](Tcl_Interp* i) { Object_InstData(current, 0x10, 0x20, i); }), "");
  // The whole address space: the sections' words alone (the walk took 2^62
  // steps through the gaps), the one at main among them.
  std::string every = result([](Tcl_Interp* i) { Object_InstData(current, 0, ~0ull, i); });
  EXPECT_NE(every.find(words), std::string::npos);
}

TEST(ObjectFiles, SymbolStringsAreBoundsChecked) {
  Object_Dir(img().c_str());
  ELF_Info* e = Object_File("hello-be64");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ELF_Info_SymbolStringTableEntry(e, e->strtab_size + 1), "BAD-SYM-TBL-STRING-INDEX");
  EXPECT_STREQ(ELF_Info_SymbolStringTableEntry(e, e->strtab_size), "");
  EXPECT_STREQ(ELF_Info_SymbolStringTableEntry(e, 0), "");
}

TEST(ObjectFiles, LittleEndian32BitFilesAreRefused) {
  char dir[] = "/tmp/quendalor_objdir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::ifstream in(img() + "/start-be32", std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  b[5] = 1;
  b[18] = 20;
  b[19] = 0;
  std::string path = std::string(dir) + "/le32";
  std::ofstream(path, std::ios::binary).write(b.data(), (std::streamsize)b.size());
  Object_Dir(dir);
  MessageCapture cap;
  EXPECT_EQ(Object_File("le32"), nullptr);
  EXPECT_TRUE(cap.has("1: Elf_Load32bitLE: Elf32 LSB loading not supported yet..."));
  unlink(path.c_str());
  rmdir(dir);
}

// A 64-bit big-endian file of a header and two section headers (the null one
// and an allocated PROGBITS section at address 0 over the file's first 64
// bytes) whose entry point lies just below 2^64: its distance into the
// section plus the 16 bytes of a descriptor wrapped around, so the descriptor
// was read from before the file's copy in memory.
TEST(ObjectFiles, EntryDescriptorIsReadOnlyInsideItsSection) {
  char dir[] = "/tmp/quendalor_objdir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<char> b(64 + 2 * 64, 0);
  auto put = [&](size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) b[at + i] = (char)(v >> (8 * (n - 1 - i)));
  };
  put(0, 0x7F454C46, 4);
  put(4, 0x020201, 3);  // 64-bit, big-endian, version 1
  put(16, 2, 2);
  put(18, 21, 2);
  put(20, 1, 4);
  put(24, 0xFFFFFFFFFFFFFFF8ull, 8);  // entry
  put(40, 64, 8);                     // section headers
  put(52, 64, 2);
  put(58, 64, 2);
  put(60, 2, 2);
  put(64 + 64 + 4, 1, 4);    // PROGBITS
  put(64 + 64 + 8, 2, 8);    // ALLOC
  put(64 + 64 + 32, 64, 8);  // size; address and offset 0
  std::string path = std::string(dir) + "/wrapped";
  std::ofstream(path, std::ios::binary).write(b.data(), (std::streamsize)b.size());
  Object_Dir(dir);
  ELF_Info* e = Object_File("wrapped");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->entry_function, ~0ull);
  EXPECT_EQ(e->toc, ~0ull);
  unlink(path.c_str());
  rmdir(dir);
}

TEST(SourceLines, FunctionsAndLinesFromStabs) {
  std::string f = img() + "/lines-be32";
  uint64_t helper = nm_address(f, "helper");
  ASSERT_NE(helper, 0u);
  elf_decode_t* t = elf_decode_init(f.c_str(), nullptr);
  ASSERT_NE(t, nullptr);
  ed_line_num_st* l = elf_decode_lookup((uint32_t)helper, t);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(t->functions[l->function].name, "helper");
  EXPECT_GE(l->line, 2u);
  EXPECT_LE(l->line, 3u);
  ed_line_num_st* later = elf_decode_lookup((uint32_t)helper + 8, t);
  ASSERT_NE(later, nullptr);
  EXPECT_GE(later->line, l->line);
  EXPECT_EQ(elf_decode_lookup(0x10, t), nullptr);
  EXPECT_EQ(elf_decode_lookup(0xF0000000u, t), nullptr);
  EXPECT_EQ(get_function(l->function, t), (uint32_t)helper);
  elf_decode_free(t);
}

TEST(SourceLines, RefusedFiles) {
  struct {
    std::string file;
    const char* message;
  } cases[] = {{img() + "/hello-be64", "not 32 bit, MSB elf format"},
               {img() + "/start-be32", "Debug info missing!!!"},
               {"/nonexistent/vmlinux", "not found"}};
  for (auto& c : cases) {
    MessageCapture cap;
    EXPECT_EQ(elf_decode_init(c.file.c_str(), nullptr), nullptr) << c.file;
    EXPECT_TRUE(cap.has(c.message)) << c.file << ": " << cap.text;
  }
}

// A .stab, .stabstr or .symtab section of type NOBITS has no bytes in the file
// (the file's checks pass it whatever its size): its table was read from past
// the end of the file's copy. Such a section counts as missing.
TEST(SourceLines, SectionsWithoutFileBytesAreMissing) {
  std::ifstream in(img() + "/lines-be32", std::ios::binary);
  const std::vector<char> good((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  auto get = [&](size_t at) {
    return (uint32_t)(uint8_t)good[at] << 24 | (uint32_t)(uint8_t)good[at + 1] << 16 |
           (uint32_t)(uint8_t)good[at + 2] << 8 | (uint8_t)good[at + 3];
  };
  const uint32_t shoff = get(32), shstr = get(32 + 18) >> 16;
  const uint32_t names = get(shoff + 40 * shstr + 16);
  char path[] = "/tmp/quendalor_lines_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  const std::pair<const char*, const char*> cases[] = {{".stab", "Debug info missing!!!"},
                                                       {".stabstr", "Debug info missing!!!"},
                                                       {".symtab", ".text symbol info missing!!!"}};
  for (const auto& [section, message] : cases) {
    std::vector<char> b = good;
    for (uint32_t i = 0; i < 64; i++) {
      size_t h = shoff + 40 * i;
      if (h + 40 > b.size()) break;
      if (strcmp(&good[names + get(h)], section) != 0) continue;
      b[h + 7] = 8;      // NOBITS
      b[h + 20] = 0x01;  // 16 MB more
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(b.data(), (std::streamsize)b.size());
    MessageCapture cap;
    EXPECT_EQ(elf_decode_init(path, nullptr), nullptr) << section;
    EXPECT_TRUE(cap.has(message)) << section << ": " << cap.text;
  }
  unlink(path);
}

}  // namespace

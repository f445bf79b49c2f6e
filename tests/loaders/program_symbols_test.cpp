// A symbol's name of the loaded program stands for where a function's calls
// arrive (the code its descriptor names in a big-endian image of the first
// ABI, the local entry point in one of the second) and for the value of
// other symbols; checked against llvm-nm on images of both orders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_env.h"
#include "loaders/loaders.h"

namespace {

std::string image(const char* name) { return std::string(LOADER_IMAGES) + "/" + name; }

// The value llvm-nm gives the symbol, or all ones.
uint64_t nm_value(const std::string& file, const char* symbol) {
  std::string cmd = std::string(LLVM_NM) + " " + file;
  FILE* p = popen(cmd.c_str(), "r");
  uint64_t found = ~0ull;
  char line[512];
  while (p && fgets(line, sizeof line, p)) {
    char name[256];
    unsigned long long value;
    char kind;
    if (sscanf(line, "%llx %c %255s", &value, &kind, name) == 3 && strcmp(name, symbol) == 0)
      found = value;
  }
  if (p) pclose(p);
  return found;
}

struct Symbols : ::testing::Test {
  GenericMachine* M = nullptr;
  ThreadState* T = nullptr;
  void SetUp() override {
    standalone_mode = 0;
    M = fake_machine({{"memory_size", "512M"}, {"machine_option/NO_DEVICES", "FALSE"}});
    ASSERT_NE(M, nullptr);
    T = fake_thread(M, 0);
  }
  void TearDown() override {
    if (M) fake_machine_quit(M);
  }
  uint64_t mem(uint64_t a) {
    uint64_t v = 0;
    EXPECT_EQ(Read_Mapped_Memory_Reg(menv_thread_memclient(T), a, 8, &v, 0, 1), 1);
    return v;
  }
};

TEST_F(Symbols, NamesStandForWhereCallsArrive) {
  enum Expect { VALUE, DESCRIPTOR_CODE, LOCAL_ENTRY };
  struct Case {
    const char* file;
    const char* symbol;
    Expect expect;
  } cases[] = {
      {"symbols-le64", "uses_toc", LOCAL_ENTRY},  // sets up its TOC pointer: 8 bytes on
      {"symbols-le64", "counter", VALUE},         // data
      {"hello-le64", "memcpy", VALUE},            // no TOC pointer: one entry point
      {"symbols-be64", "uses_toc", DESCRIPTOR_CODE},
      {"symbols-be64", "_start", DESCRIPTOR_CODE},
      {"symbols-be64", "counter", VALUE},
      {"start-be32", "_start", VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.symbol);
    std::string f = image(c.file);
    ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
    uint64_t value = nm_value(f, c.symbol);
    ASSERT_NE(value, ~0ull);
    uint64_t want = c.expect == VALUE ? value : c.expect == LOCAL_ENTRY ? value + 8 : mem(value);
    uint64_t got = 0;
    std::string why;
    EXPECT_TRUE(Program_Symbol_Address(M, c.symbol, &got, &why));
    EXPECT_EQ(got, want);
    EXPECT_EQ(why, "");
  }
}

TEST_F(Symbols, WordsThatNameNoOneAddress) {
  uint64_t got = 0;
  std::string why;
  // Nothing loaded yet.
  EXPECT_FALSE(Program_Symbol_Address(M, "main", &got, &why));
  for (const char* file : {"symbols-le64", "symbols-be64"}) {
    SCOPED_TRACE(file);
    std::string f = image(file);
    ASSERT_EQ(Load_Elf_Processor(T, f.c_str(), 0, 1, 0), 1);
    // Not a symbol, a part of one, an empty word: no address, nothing more to say.
    for (const char* word : {"nosuch", "uses", "", "symbols.c"}) {
      EXPECT_FALSE(Program_Symbol_Address(M, word, &got, &why)) << word;
      EXPECT_EQ(why, "") << word;
    }
    // An indirect function's calls go where its resolver says at run time.
    EXPECT_FALSE(Program_Symbol_Address(M, "chosen", &got, &why));
    EXPECT_NE(why.find("chosen is an indirect function"), std::string::npos) << why;
  }
  // A program loaded with an undefined reference (a dynamically linked one's
  // library function) does not define it.
  std::string f = image("dynamic-le64");
  if (Load_Elf_Processor(T, f.c_str(), 0, 1, 0) == 1) {
    EXPECT_FALSE(Program_Symbol_Address(M, "__libc_start_main", &got, &why));
    EXPECT_EQ(why, "");
  }
}

}  // namespace

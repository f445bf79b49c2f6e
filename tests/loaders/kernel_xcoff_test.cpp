// Linux boot images, Plan 9 kernels, the XCOFF loader and its emulated calls.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fake_env.h"
#include "loaders/loaders.h"
#include "loaders/xcoff.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

namespace {

// Stores v most significant byte first, the order of the image headers built here. The vector must
// already hold at + 4 bytes, since indexing does not grow it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = (uint8_t)(v >> 24);
  b[at + 1] = (uint8_t)(v >> 16);
  b[at + 2] = (uint8_t)(v >> 8);
  b[at + 3] = (uint8_t)v;
}

// Owns one file in /tmp for its lifetime. The destructor unlinks it, so the object must outlive
// each load that uses its path, and a copy would unlink the same path twice.
struct TempFile {
  std::string path;
  explicit TempFile(const std::vector<uint8_t>& bytes) {
    char p[] = "/tmp/quendalor_image_XXXXXX";
    int fd = mkstemp(p);
    // Taken after mkstemp, which replaces the X's in p with the name it really made.
    path = p;
    if (fd >= 0) {
      (void)!write(fd, bytes.data(), bytes.size());
      close(fd);
    }
  }
  ~TempFile() { unlink(path.c_str()); }
};

// Gives each test its own 64 MB machine with one thread, and reads results back through that
// thread's registers and memory client.
struct Kernels : ::testing::Test {
  GenericMachine* M = nullptr;
  ThreadState* T = nullptr;
  MemoryClient* mc = nullptr;
  void SetUp() override {
    // The counters and the mode are globals shared by the tests. Clearing them first lets a test
    // read fake.initial_state as its own count of machine resets.
    fake = FakeCounters();
    standalone_mode = 0;
    M = fake_machine({{"memory_size", "64M"}});
    // A failure here ends SetUp and skips the test body, but TearDown still runs, which is why it
    // checks M.
    ASSERT_NE(M, nullptr);
    T = fake_thread(M, 0);
    mc = menv_thread_memclient(T);
  }
  void TearDown() override {
    if (M) fake_machine_quit(M);  // takes the thread's XCOFF program along
  }
  // Reads n bytes as one right-aligned number with the lowest address in the highest byte: the two
  // bytes 'x', 0 give 0x7800.
  uint64_t mem(uint64_t a, int n) {
    uint64_t v = 0;
    Read_Mapped_Memory_Reg(mc, a, n, &v, 0, 1);
    return v;
  }
  uint64_t gpr(int n) { return menv_read_reg(T, MENV_GPR0 + n); }
};

// The header's word at 8 counts 512-byte blocks, so 2 declares 1024 bytes. The file holds 600
// more, and these must stay out of memory. The word at 16 becomes the PC.
TEST_F(Kernels, LinuxBootImageCopiesExactlyTheDeclaredBlocks) {
  std::vector<uint8_t> f(32 + 1024 + 600, 0xAB);
  put32(f, 0, 0x12345678);
  put32(f, 4, 0x100000);  // dest
  put32(f, 8, 2);         // 1024 bytes
  put32(f, 12, 0);
  put32(f, 16, 0x100010);
  TempFile file(f);
  ASSERT_EQ(Load_Linux(M->mcm[0], file.path.c_str()), 1);
  EXPECT_EQ(menv_read_reg(T, MENV_PC), 0x100010u);
  // The last word of the declared 1024 bytes, so a copy that stops early fails here.
  EXPECT_EQ(mem(0x100000 + 1020, 4), 0xABABABABu);
  EXPECT_EQ(mem(0x100000 + 1024, 4), 0u);  // nothing past the declared size
  EXPECT_EQ(gpr(1) % 16, 0u);
  // Memory ends at 0x4000000, so this asks for a stack pointer within the last megabyte.
  EXPECT_GT(gpr(1), 0x3F00000u);  // a real stack at the top of memory
  EXPECT_EQ(T->config_on, 1);
}

// Each refusal must come before the machine is reset: fake.initial_state still being 0 shows that
// a bad file leaves the machine as it was.
TEST_F(Kernels, LinuxBootImageChecksTheFileBeforeTheMachine) {
  MessageCapture cap;
  // Shorter than the 32-byte header that the other Linux images here carry.
  std::vector<uint8_t> shortfile(20, 0);
  TempFile file(shortfile);
  EXPECT_EQ(Load_Linux(M->mcm[0], file.path.c_str()), 0);
  // Files that are no image are refused with the reason, a pipe without a
  // writer at once.
  std::string pipe = file.path + ".pipe";
  // A plain blocking open of a pipe for reading waits until a writer appears, so a loader that
  // opens it that way hangs the test instead of failing it.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::pair<std::string, const char*> refused[] = {
      {"/nonexistent/kernel", "'/nonexistent/kernel': No such file or directory"},
      {"/tmp", "'/tmp': a directory"},
      {pipe, ".pipe': not a regular file"},
      {"/dev/zero", "'/dev/zero': not a regular file"}};
  for (const auto& [path, message] : refused) {
    EXPECT_EQ(Load_Linux(M->mcm[0], path.c_str()), 0) << path;
    EXPECT_EQ(Load_Plan9(M->mcm[0], path.c_str()), 0) << path;
    EXPECT_TRUE(cap.has(message)) << path << ": " << cap.text;
  }
  unlink(pipe.c_str());
  EXPECT_EQ(fake.initial_state, 0);
  std::vector<uint8_t> far(32, 0);
  put32(far, 4, 0xFFFFF000);  // over the ROM and RAM page: not all mapped writable... but mapped
  // 0xFFFFFF blocks of 512 bytes are 0x1FFFFFE00 bytes, almost 8 GB against 64 MB of memory. The
  // size also needs more than 32 bits.
  put32(far, 8, 0x00FFFFFF);  // far more than the machine's memory
  TempFile big(far);
  EXPECT_EQ(Load_Linux(M->mcm[0], big.path.c_str()), 0);
  EXPECT_TRUE(cap.has("more than the machine's memory"));
  EXPECT_EQ(fake.initial_state, 0);
}

// Boot blocks that declare hundreds of megabytes in files of a few bytes: the
// declared sizes were made in host memory before the file was read.
TEST_F(Kernels, HeadersThatDeclareMoreThanTheFileHolds) {
  // The 768 MB declared below must fit the machine, or the loads would be refused for their size
  // before the file's length mattered. TearDown quits only M, so the test quits this one itself.
  GenericMachine* big = fake_machine({{"memory_size", "1G"}});
  ASSERT_NE(big, nullptr);
  fake_thread(big, 0);
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  // Linux: 768 MB declared, 16 bytes held; the bytes held are loaded.
  std::vector<uint8_t> linux_image(32 + 16, 0xAB);
  put32(linux_image, 0, 0x12345678);
  put32(linux_image, 4, 0x100000);
  // 0x180000 blocks of 512 bytes are 0x30000000 bytes, or 768 MB.
  put32(linux_image, 8, 0x180000);
  put32(linux_image, 12, 0);
  put32(linux_image, 16, 0x100000);
  TempFile linux_file(linux_image);
  EXPECT_EQ(Load_Linux(big->mcm[0], linux_file.path.c_str()), 1);
  // Plan 9: 768 MB of text declared, none held.
  std::vector<uint8_t> plan9(32, 0);
  put32(plan9, 0, 0x647);
  put32(plan9, 4, 0x30000000);
  put32(plan9, 20, 0x200000);
  TempFile plan9_file(plan9);
  MessageCapture cap;
  // Cleared after the Linux load that succeeded, so that the check below speaks for the Plan 9
  // attempt alone.
  fake.initial_state = 0;
  EXPECT_EQ(Load_Plan9(big->mcm[0], plan9_file.path.c_str()), 0);
  EXPECT_TRUE(cap.has("kernel read text segment")) << cap.text;
  EXPECT_EQ(fake.initial_state, 0);
  getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is a peak that does not fall again, so memory taken and freed during a load still
  // shows. On Linux it counts kilobytes, which makes the limit 256 MB, a third of either declared
  // size.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes of host memory";
  fake_machine_quit(big);
}

// Text of 0x1234 bytes and data of 0x10 follow the 32-byte header. They land one after the other
// from 0x200000, so the last loaded word is at offset 0x1240 and the bytes from 0x1244 on are
// zero.
TEST_F(Kernels, PlanNineKernel) {
  std::vector<uint8_t> f(32 + 0x1234 + 0x10, 0x5A);
  put32(f, 0, 0x647);
  put32(f, 4, 0x1234);
  put32(f, 8, 0x10);
  put32(f, 12, 0);
  put32(f, 20, 0xF0200000);  // top four bits are cleared
  put32(f, 28, 0x1244);
  TempFile file(f);
  ASSERT_EQ(Load_Plan9(M->mcm[0], file.path.c_str()), 1);
  EXPECT_EQ(menv_read_reg(T, MENV_PC), 0x200000u);
  EXPECT_EQ(gpr(1), 0x2FA0u);
  EXPECT_EQ(mem(0x200000 + 0x1240, 4), 0x5A5A5A5Au);
  EXPECT_EQ(mem(0x200000 + 0x1244, 4), 0u);  // the tail of the second page is zero
  // Keeps the header, which still declares 0x1234 bytes of text, but leaves only 0x100 of them in
  // the file.
  f.resize(32 + 0x100);
  TempFile cut(f);
  MessageCapture cap;
  fake.initial_state = 0;
  EXPECT_EQ(Load_Plan9(M->mcm[0], cut.path.c_str()), 0);
  EXPECT_TRUE(cap.has("kernel read text segment"));
  EXPECT_EQ(fake.initial_state, 0);  // the machine was not reset for a bad image
}

std::string xcoff_image() { return std::string(LOADER_IMAGES) + "/xcoff-main32.o"; }

TEST_F(Kernels, XcoffProgramIsPlacedRelocatedAndStarted) {
  if (access(xcoff_image().c_str(), R_OK) != 0) GTEST_SKIP() << "no XCOFF test object";
  // One slot each for the section addresses; all bits set means that no address is asked for and
  // the loader places the section itself.
  uint64_t none[3] = {~0ull, ~0ull, ~0ull};
  std::string name = xcoff_image();
  const char* words[] = {"load", name.c_str()};
  ASSERT_EQ(Load_XCOFF(T, 0, name.c_str(), nullptr, none, 1, 1, 2, words), 1);
  auto* info = reinterpret_cast<XcoffInfo*>(T->xcoff);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->sections[0].address, 0x10000u);
  uint64_t text_end = 0x10000 + info->sections[0].length;
  // The trap word sits on the first page boundary at or after the end of .text, and .data starts
  // on the next page after it. The link register points at the trap word, so a return from main
  // arrives there.
  uint64_t trap = (text_end + 4095) & ~4095ull;
  EXPECT_EQ(info->trap_address, trap);
  EXPECT_EQ(mem(trap, 4), 0xFEu);
  EXPECT_EQ(info->sections[1].address, (trap + 4 + 4095) & ~4095ull);
  EXPECT_EQ(info->sections[2].address % 4096, 0u);
  EXPECT_EQ(menv_read_reg(T, MENV_PC), 0x10000u);  // .main is the first function
  EXPECT_EQ(menv_read_reg(T, MENV_LR), trap);
  EXPECT_EQ(menv_read_reg(T, MENV_MSR), 0x1000000000001000ull);
  EXPECT_EQ(gpr(3), 1u);
  // The program is 32-bit, so argv holds 4-byte pointers and its closing null lies at offset 4 for
  // one argument.
  uint64_t argv0 = mem(gpr(4), 4);
  std::string got;
  // The bound ends the loop if argv[0] does not point at a terminated string.
  for (int i = 0; i < 200; i++) {
    char c = (char)mem(argv0 + i, 1);
    if (!c) break;
    got += c;
  }
  EXPECT_EQ(got, name);
  EXPECT_EQ(mem(gpr(4) + 4, 4), 0u);
  // The calls of malloc and printf became their trap words.
  EXPECT_EQ(mem(0x10020, 4), (uint64_t)XCOFF_TRAP_MALLOC);
  EXPECT_EQ(mem(0x10038, 4), (uint64_t)XCOFF_TRAP_PRINTF);
  // The descriptor's TOC points into the placed data.
  EXPECT_GE(gpr(2), info->sections[1].address);
  EXPECT_EQ(T->handler != nullptr, true);
}

// Words after "-" go to the program. Its arguments are the file name, "a" and "b", so argc is 3
// and the closing null of argv is at 3 * 4 = 12.
TEST_F(Kernels, XcoffArgumentsAndRawPlacement) {
  if (access(xcoff_image().c_str(), R_OK) != 0) GTEST_SKIP() << "no XCOFF test object";
  std::string name = xcoff_image();
  uint64_t none[3] = {~0ull, ~0ull, ~0ull};
  const char* words[] = {"load", name.c_str(), "-", "a", "b"};
  ASSERT_EQ(Load_XCOFF(T, 0, name.c_str(), nullptr, none, 1, 1, 5, words), 1);
  EXPECT_EQ(gpr(3), 3u);
  EXPECT_EQ(mem(gpr(4) + 12, 4), 0u);
  // A marker value: the raw load that follows (second argument 1) must leave it in place.
  menv_write_reg(T, MENV_PC, 0x1234);
  uint64_t at[3] = {0x20000, ~0ull, ~0ull};
  ASSERT_EQ(Load_XCOFF(T, 1, name.c_str(), nullptr, at, 1, 1, 2, words), 1);
  EXPECT_EQ(reinterpret_cast<XcoffInfo*>(T->xcoff)->sections[0].address, 0x20000u);
  EXPECT_EQ(menv_read_reg(T, MENV_PC), 0x1234u);  // raw loads set no register
  // 1 GB, far beyond the 64 MB machine.
  uint64_t outside[3] = {0x40000000, ~0ull, ~0ull};
  MessageCapture cap;
  EXPECT_EQ(Load_XCOFF(T, 0, name.c_str(), nullptr, outside, 1, 1, 2, words), 0);
  EXPECT_TRUE(cap.has("not within memory region"));
}

// Each case spoils a fresh copy of the good object in one place and expects its own message, with
// no machine reset. The offsets follow the 32-bit layout: a 20-byte file header, then section
// headers of 40 bytes with the size at 16, the data offset at 20 and the relocation offset at 24.
// Thus 20 + 80 + 16 is the size of the third section.
TEST_F(Kernels, DamagedXcoffIsRefused) {
  if (access(xcoff_image().c_str(), R_OK) != 0) GTEST_SKIP() << "no XCOFF test object";
  std::ifstream in(xcoff_image(), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    size_t cut;
    const char* message;
  } cases[] = {
      {"bad magic", 0, {0x12, 0x34}, 0, "is not an XCOFF file"},
      {"short file", 0, {}, 10, "is not an XCOFF file"},
      {"many sections", 2, {0x7F, 0xFF}, 0, "section headers lie outside"},
      {"text past the end", 20 + 20, {0x7F, 0, 0, 0}, 0, "lies outside the file"},
      {"relocations past the end", 20 + 24, {0x7F, 0, 0, 0}, 0, "relocations of section 1"},
      {"symbols past the end", 8, {0x7F, 0, 0, 0}, 0, "symbol table lies outside"},
      // A .bss of almost 4 GB whose last byte is an address of the map: it was
      // cleared across the map's holes a doubleword at a time.
      {"bss larger than memory",
       20 + 80 + 16,
       {0xFF, 0xFE, 0x00, 0x40},
       0,
       "does not fit the memory map"},
  };
  uint64_t none[3] = {~0ull, ~0ull, ~0ull};
  for (auto& c : cases) {
    std::vector<uint8_t> b = good;
    // A cut of 0 keeps the full length. The patch below is not bounds-checked, so a case that both
    // cuts and patches must patch within the shortened image.
    if (c.cut) b.resize(c.cut);
    for (size_t i = 0; i < c.bytes.size(); i++) b[c.at + i] = c.bytes[i];
    TempFile f(b);
    const char* words[] = {"load", f.path.c_str()};
    fake.initial_state = 0;
    MessageCapture cap;
    EXPECT_EQ(Load_XCOFF(T, 0, f.path.c_str(), nullptr, none, 1, 1, 2, words), 0) << c.what;
    EXPECT_TRUE(cap.has(c.message)) << c.what << ": " << cap.text;
    EXPECT_EQ(fake.initial_state, 0) << c.what;
  }
}

// Drives the call dispatcher directly, with no program loaded. Arguments go into the registers
// from GPR3 on as a caller would leave them, and a result comes back in GPR3.
struct Calls : Kernels {
  XcoffInfo* info = nullptr;
  void SetUp() override {
    Kernels::SetUp();
    // Handed to the thread below and released with the machine, so the tests must not delete it.
    info = new XcoffInfo{};
    info->word_size = 64;
    // Deliberately off a 16-byte boundary, so the first allocation has to round up, to 0x100010.
    info->heap_pointer = 0x100008;
    menv_set_xcoff(T, info, xcoff_call_dispatch);
    // The stack pointer, which is also the limit the heap must not reach.
    menv_write_reg(T, MENV_GPR0 + 1, 0x3000000);
  }
  void TearDown() override { Kernels::TearDown(); }
  void text(uint64_t a, const char* s) {
    PA_copy_buffer_directly_to_memory(mc, a, s, (int)strlen(s) + 1, 0);
  }
  // Puts the format at 0x200000, so string arguments must lie elsewhere; the tests use 0x200100.
  // GPR3 holds the format, hence args start at GPR4. Returns the text that was printed.
  std::string printf_of(const char* fmt, std::vector<uint64_t> args) {
    text(0x200000, fmt);
    menv_write_reg(T, MENV_GPR0 + 3, 0x200000);
    for (size_t i = 0; i < args.size(); i++)
      menv_write_reg(T, MENV_GPR0 + 4 + (uint32_t)i, args[i]);
    MessageCapture cap;
    EXPECT_EQ(xcoff_call_dispatch(T, XCOFF_TRAP_PRINTF), 1);
    return cap.text;
  }
};

TEST_F(Calls, Printf) {
  text(0x200100, "hi");
  EXPECT_EQ(printf_of("%d %s\n", {42, 0x200100}), "42 hi\n");
  EXPECT_EQ(gpr(3), 0x200000u);  // no result register
  // A precision cancels the 0 flag, so %08.3d pads 007 with spaces to eight places.
  EXPECT_EQ(printf_of("[%5x|%-3c|%%|%08.3d]", {0xAB, 'z', 7}), "[   ab|z  |%|     007]");
  EXPECT_EQ(printf_of("%p", {0x1234}), "0x1234");
  // Floating-point arguments come from FPR1 onward, each also taking its
  // place among the general-purpose argument words.
  double a = 2.5, b = 1e10;
  uint64_t ab, bb;
  memcpy(&ab, &a, 8);
  memcpy(&bb, &b, 8);
  menv_write_reg(T, MENV_FPR0 + 1, ab);
  menv_write_reg(T, MENV_FPR0 + 2, bb);
  // The two zeros fill GPR4 and GPR5, the places belonging to the doubles, so %d takes its 7 from
  // GPR6.
  EXPECT_EQ(printf_of("%.2f|%g|%d", {0, 0, 7}), "2.50|1e+10|7");
  info->word_size = 32;
  // In a 32-bit program a long long takes two argument words, high word first: 1 * 2^32 + 2 =
  // 4294967298.
  EXPECT_EQ(printf_of("%lld", {0x1, 0x2}), "4294967298");
}

// A conversion outside the accepted set comes out exactly as written. Among them are %n, which
// would store to memory, a width taken from an argument, numbered arguments, oversized widths and
// precisions, and a lone % at the end of the format.
TEST_F(Calls, UnsafeConversionsAreNotFormatted) {
  struct {
    const char* fmt;
    const char* want;
  } cases[] = {{"a%nb", "a%nb"},       {"%*d|", "%*d|"},       {"%1$d", "%1$d"},
               {"%Lf", "%Lf"},         {"%hd", "%hd"},         {"%999999999999d", "%999999999999d"},
               {"%99999d", "%99999d"}, {"%.9999f", "%.9999f"}, {"%", "%"}};
  for (auto& c : cases) EXPECT_EQ(printf_of(c.fmt, {1, 2, 3}), c.want) << c.fmt;
}

TEST_F(Calls, SprintfAndSnprintf) {
  text(0x200000, "v=%d");
  menv_write_reg(T, MENV_GPR0 + 3, 0x300000);
  menv_write_reg(T, MENV_GPR0 + 4, 0x200000);
  menv_write_reg(T, MENV_GPR0 + 5, 12345);
  xcoff_call_dispatch(T, XCOFF_TRAP_SPRINTF);
  EXPECT_EQ(mem(0x300000, 8), 0x763D313233343500ull);  // "v=12345\0"
  // The size in GPR4 moves the format and the values one register up compared with sprintf.
  menv_write_reg(T, MENV_GPR0 + 3, 0x301000);
  menv_write_reg(T, MENV_GPR0 + 4, 4);
  menv_write_reg(T, MENV_GPR0 + 5, 0x200000);
  menv_write_reg(T, MENV_GPR0 + 6, 12345);
  xcoff_call_dispatch(T, XCOFF_TRAP_SNPRINTF);
  // A size of 4 leaves room for three characters and the terminator.
  EXPECT_EQ(mem(0x301000, 4), 0x763D3100u);  // "v=1\0"
  menv_write_reg(T, MENV_GPR0 + 3, 0x302000);
  // With a size of 0 not even a terminator may be stored. The format and value registers are not
  // set again for this call.
  menv_write_reg(T, MENV_GPR0 + 4, 0);
  xcoff_call_dispatch(T, XCOFF_TRAP_SNPRINTF);
  EXPECT_EQ(mem(0x302000, 4), 0u);
}

TEST_F(Calls, HeapAllocationStopsShortOfTheStack) {
  menv_write_reg(T, MENV_GPR0 + 3, 10);
  xcoff_call_dispatch(T, XCOFF_TRAP_MALLOC);
  uint64_t a = gpr(3);
  EXPECT_EQ(a, 0x100010u);
  menv_write_reg(T, MENV_GPR0 + 3, 1);
  xcoff_call_dispatch(T, XCOFF_TRAP_MALLOC);
  // The 10 bytes from 0x100010 end at 0x10001A, and rounding up to 16 puts the next block at
  // 0x100020.
  EXPECT_EQ(gpr(3), a + 16);
  // Dirties the memory where the next block is due, 0x100030, so that the zeros read below must
  // come from calloc itself.
  PA_set_memory_client(mc, 0x100030, 64, 0xEE);
  menv_write_reg(T, MENV_GPR0 + 3, 4);
  menv_write_reg(T, MENV_GPR0 + 4, 8);
  xcoff_call_dispatch(T, XCOFF_TRAP_CALLOC);
  uint64_t c = gpr(3);
  EXPECT_EQ(c % 16, 0u);
  for (int i = 0; i < 32; i += 8) EXPECT_EQ(mem(c + i, 8), 0u);
  menv_write_reg(T, MENV_GPR0 + 3, 0x3000000);  // would run into the stack
  xcoff_call_dispatch(T, XCOFF_TRAP_MALLOC);
  EXPECT_EQ(gpr(3), 0u);
  // 2^62 * 8 is 2^65, which wraps to 0 in 64 bits. Without an overflow check this would pass for a
  // tiny request and succeed.
  menv_write_reg(T, MENV_GPR0 + 3, 1ull << 62);
  menv_write_reg(T, MENV_GPR0 + 4, 8);
  xcoff_call_dispatch(T, XCOFF_TRAP_CALLOC);
  EXPECT_EQ(gpr(3), 0u);
}

// The dispatcher returns 1 for a call it handled and 0 for a trap word it does not emulate. Ending
// main is reported through a bit in the global stop_simulation, which is therefore cleared before
// each check.
TEST_F(Calls, ReturnFromMainStopsTheRun) {
  stop_simulation = 0;
  EXPECT_EQ(xcoff_call_dispatch(T, XCOFF_TRAP_MAINRET), 1);
  EXPECT_NE(stop_simulation & STOP_SIM_MAINRET, 0u);
  stop_simulation = 0;
  EXPECT_EQ(xcoff_call_dispatch(T, XCOFF_TRAP_INVALID), 0);
  EXPECT_EQ(xcoff_call_dispatch(T, 0x12345678), 0);
  EXPECT_EQ(xcoff_trap_for(".printf"), (uint32_t)XCOFF_TRAP_PRINTF);
  EXPECT_EQ(xcoff_trap_for(".puts"), (uint32_t)XCOFF_TRAP_INVALID);
}

}  // namespace

namespace {

// A small 64-bit XCOFF object written by hand: a function in .text and its
// descriptor in .data, tied together by two 64-bit positive relocations.
std::vector<uint8_t> xcoff64_fixture() {
  std::vector<uint8_t> f;
  // Appends the low n bytes of v, highest byte first.
  auto put = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) f.push_back((uint8_t)(v >> (8 * i)));
  };
  auto pad_to = [&](size_t n) { f.resize(n, 0); };
  // Three symbols, each followed by one auxiliary entry that counts as a symbol too. Their indexes
  // are therefore 0, 2 and 4, and the relocations refer to 0 and 4.
  const uint32_t nsyms = 6;
  // The offsets come to 168 for .text, 176 for .data, 200 for the relocations and 228 for the
  // symbols. The pieces are only appended in sequence, so a change of size or order below must be
  // matched here.
  const size_t text_at = 24 + 2 * 72, data_at = text_at + 8, reloc_at = data_at + 24,
               sym_at = reloc_at + 2 * 14;
  // File header.
  put(0x01F7, 2);
  put(2, 2);
  put(0, 4);
  put(sym_at, 8);
  put(0, 2);  // no auxiliary header
  put(0, 2);
  put(nsyms, 4);
  auto section = [&](const char* name, uint64_t vaddr, uint64_t size, uint64_t scnptr,
                     uint64_t relptr, uint32_t nreloc, uint32_t flags) {
    size_t start = f.size();
    for (int i = 0; i < 8; i++) f.push_back(i < (int)strlen(name) ? (uint8_t)name[i] : 0);
    put(vaddr, 8);
    put(vaddr, 8);
    put(size, 8);
    put(scnptr, 8);
    put(relptr, 8);
    put(0, 8);
    put(nreloc, 4);
    put(0, 4);
    put(flags, 4);
    // The fields take 68 bytes; the padding completes the 72 of a 64-bit section header.
    pad_to(start + 72);
  };
  section(".text", 0, 8, text_at, 0, 0, 0x20);
  section(".data", 0x100, 24, data_at, reloc_at, 2, 0x40);
  put(0x38600007, 4);  // li r3,7
  put(0x4E800020, 4);  // blr
  put(0x0, 8);         // descriptor: function (.main at 0)
  put(0x100, 8);       // descriptor: TOC (start of .data)
  put(0, 8);
  // Relocations: R_POS, 64 bits, of .main (symbol 0) and of TOC (symbol 4).
  put(0x100, 8);
  put(0, 4);
  put(0x3F, 1);
  put(0, 1);
  // The second doubleword of the descriptor, its TOC. The first relocation covers the function
  // address at 0x100.
  put(0x108, 8);
  put(4, 4);
  put(0x3F, 1);
  put(0, 1);
  auto symbol = [&](uint64_t value, uint32_t name_offset, int scnum, int sclass) {
    put(value, 8);
    put(name_offset, 4);
    put((uint16_t)scnum, 2);
    put(0, 2);
    put(sclass, 1);
    put(1, 1);
    size_t aux = f.size();
    // Symbol and auxiliary entry are 18 bytes each; the last byte of the latter gives its type.
    pad_to(aux + 17);
    f.push_back(251);  // csect auxiliary entry
  };
  symbol(0, 4, 1, 2);         // .main
  symbol(0x100, 10, 2, 2);    // main
  symbol(0x100, 15, 2, 107);  // TOC
  // The first four bytes are the table's length, 0x13 = 4 + 6 + 5 + 4, counting itself and the
  // zero that ends the literal. Names are found by offset from the table's start: 4, 10 and 15.
  const char strings[] = "\0\0\0\x13.main\0main\0TOC";
  f.insert(f.end(), strings, strings + sizeof strings);
  return f;
}

// The 8 bytes of .text go to 0x10000, the trap word to the next page at 0x11000 and .data to
// 0x12000. Relocation must carry both descriptor words along: the function from 0 to 0x10000 and
// the TOC from 0x100 to 0x12000.
TEST_F(Kernels, Xcoff64FixtureIsRelocatedAndStarted) {
  TempFile file(xcoff64_fixture());
  uint64_t none[3] = {~0ull, ~0ull, ~0ull};
  const char* words[] = {"load", file.path.c_str(), "-", "x"};
  ASSERT_EQ(Load_XCOFF(T, 0, file.path.c_str(), nullptr, none, 1, 1, 4, words), 1);
  EXPECT_EQ(menv_read_reg(T, MENV_PC), 0x10000u);
  EXPECT_EQ(mem(0x10000, 4), 0x38600007u);
  EXPECT_EQ(mem(0x11000, 4), 0xFEu);
  EXPECT_EQ(menv_read_reg(T, MENV_LR), 0x11000u);
  EXPECT_EQ(gpr(2), 0x12000u);  // the TOC moved with .data
  EXPECT_EQ(menv_read_reg(T, MENV_MSR), 0x9000000000001000ull);
  EXPECT_EQ(gpr(3), 2u);
  // Pointers are 8 bytes here, so argv[1] is at offset 8 and the closing null at 16.
  uint64_t argv1 = mem(gpr(4) + 8, 8);
  EXPECT_EQ(mem(argv1, 2), ((uint64_t)'x' << 8));
  EXPECT_EQ(mem(gpr(4) + 16, 8), 0u);
  // Without relocation the 64-bit sections stay at their own addresses.
  const char* plain[] = {"load", file.path.c_str()};
  ASSERT_EQ(Load_XCOFF(T, 0, file.path.c_str(), nullptr, none, 0, 1, 2, plain), 1);
  // The descriptor is used as it stands in the file, with the function at 0 and the TOC at 0x100.
  EXPECT_EQ(menv_read_reg(T, MENV_PC), 0u);
  EXPECT_EQ(gpr(2), 0x100u);
}

}  // namespace

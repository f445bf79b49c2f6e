// Memory regions, RAM, ROM, holes and the overflow agent.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fake_env.h"
#include "machine/field_table.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

namespace {

// Tests the memory kinds at two levels. Some call a kind's function table directly, with init,
// then reads and writes at offsets from the device's start, then quit; others build a machine and
// go through a thread's memory client with full system addresses. A memory region also needs
// MEMORY_SETUP_FUNCTION between init and the first access, since that lays out its chunks.
// Accesses return 1 when carried out and 0 when refused, and multi-byte values lie in memory with
// the highest byte first. The field table at the end works in host order instead.
struct Geometry {
  // The inputs: region size and the machine's allocation size. The remaining fields are the layout
  // expected from them.
  uint64_t size, alloc;
  int chunks, shift, mask;
  uint64_t offset_mask, chunk_size;
};

TEST(MemoryRegion, ChunkGeometry) {
  // 1 GB in 256 MB pieces gives four chunks, shift 28 because 1 << 28 is 256 MB, and index mask 3.
  // Three chunks still need mask 3. A region kept in one chunk has shift and mask 0, and its
  // offset mask is rounded up to a power of two less one: 3 MB gives 0x3FFFFF, 100 bytes give 127.
  const Geometry cases[] = {
      {64ull << 20, 256ull << 20, 1, 0, 0, 0x3FFFFFF, 64ull << 20},
      {1ull << 30, 256ull << 20, 4, 28, 3, 0xFFFFFFF, 256ull << 20},
      {3ull << 20, 2ull << 20, 1, 0, 0, 0x3FFFFF, 3ull << 20},
      {64ull << 20, 0, 1, 0, 0, 0x3FFFFFF, 64ull << 20},
      {768ull << 20, 256ull << 20, 3, 28, 3, 0xFFFFFFF, 256ull << 20},
      {100, 0, 1, 0, 0, 127, 4096},
  };
  GenericMachine M{};
  for (const Geometry& g : cases) {
    // Must be set before the setup call, which derives the chunks from it.
    M.mach_conf.memory_alloc_size = g.alloc;
    sim_memory* m =
        static_cast<sim_memory*>(G_MMAPI_MEMORY.init("r", nullptr, nullptr, 0, g.size - 1));
    MEMORY_SETUP_FUNCTION(&M, m, 0);
    EXPECT_EQ(m->num_chunks, g.chunks) << g.size;
    EXPECT_EQ(m->index_shift, g.shift) << g.size;
    EXPECT_EQ(m->index_mask, g.mask) << g.size;
    EXPECT_EQ(m->offset_mask, g.offset_mask) << g.size;
    EXPECT_EQ((uint64_t)m->chunk_size, g.chunk_size) << g.size;
    G_MMAPI_MEMORY.quit(m);
  }
}

TEST(MemoryRegion, ReadsAndWritesAcrossChunksAndOddLengths) {
  GenericMachine M{};
  // 64 KB pieces of a 256 KB region make four chunks with borders at 0x10000, 0x20000 and 0x30000,
  // which the addresses below are chosen to straddle.
  M.mach_conf.memory_alloc_size = 1 << 16;
  sim_memory* m =
      static_cast<sim_memory*>(G_MMAPI_MEMORY.init("r", nullptr, nullptr, 0, (1 << 18) - 1));
  MEMORY_SETUP_FUNCTION(&M, m, 0);
  ASSERT_EQ(m->num_chunks, 4);
  MMAPI_Status st{};
  // Four bytes land at the end of chunk 0 and four at the start of chunk 1. The two-byte read at
  // 0x10000 then finds the fifth and sixth bytes, 05 06.
  EXPECT_EQ(G_MMAPI_MEMORY.write(&st, m, 0xFFFC, 0x0102030405060708ull, 8, 0), 1);
  uint64_t v = 0;
  EXPECT_EQ(G_MMAPI_MEMORY.read(&st, m, 0xFFFC, &v, 8, 0), 1);
  EXPECT_EQ(v, 0x0102030405060708ull);
  EXPECT_EQ(G_MMAPI_MEMORY.read(&st, m, 0x10000, &v, 2, 0), 1);
  EXPECT_EQ(v, 0x0506u);
  // A 3-byte write stores the value's low bytes; a 3-byte read inside a chunk is 0.
  G_MMAPI_MEMORY.write(&st, m, 0x100, 0xAABBCCDD, 3, 0);
  // Reads BB CC DD followed by a byte never written, which is 0.
  G_MMAPI_MEMORY.read(&st, m, 0x100, &v, 4, 0);
  EXPECT_EQ(v, 0xBBCCDD00u);
  // v still holds 0xBBCCDD00, so the 0 checked next was stored by this read.
  G_MMAPI_MEMORY.read(&st, m, 0x100, &v, 3, 0);
  EXPECT_EQ(v, 0u);
  // Block access across chunks.
  uint8_t buf[8] = {9, 8, 7, 6, 5, 4, 3, 2}, back[8] = {};
  // Starts four bytes before the border at 0x20000, so half the block goes to each chunk.
  G_MMAPI_MEMORY.block_write(&st, m, 0x1FFFC, 8, buf);
  G_MMAPI_MEMORY.block_read(&st, m, 0x1FFFC, 8, back);
  EXPECT_EQ(memcmp(buf, back, 8), 0);
  // Chunks are private to this process: nothing is left under /tmp.
  char path[64];
  snprintf(path, sizeof path, "/tmp/pelko_memory_%d_0_0", (int)getpid());
  EXPECT_NE(access(path, F_OK), 0);
  G_MMAPI_MEMORY.quit(m);
}

// Each region is valid only for its own 64 MB: 0x3FFFFFF is the last byte of region 0 and
// 0x4000000 already falls in the gap before region 1 at 4 GB. 0x300000000 would be region 3, which
// is not configured.
TEST(MemoryRegion, ValidSystemAddressesFollowTheRegionLayout) {
  GenericMachine* M = fake_machine(
      {{"machine_option/NO_DEVICES", "TRUE"}, {"memory_regions", "2"}, {"memory_size", "64M"}});
  ASSERT_NE(M, nullptr);
  EXPECT_EQ(M->mach_conf.memory_regions[1].start, 0x100000000ull);
  EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(M, 0x3FFFFFF), 1);
  EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(M, 0x4000000), 0);
  EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(M, 0x100000010ull), 1);
  EXPECT_EQ(VALID_SYSTEM_PA_ADDRESS(M, 0x300000000ull), 0);
  fake_machine_quit(M);
}

// The end of the access counts, not its start: 0xFFF8 plus 8 bytes ends at 0x10000 and passes,
// 0xFFFC plus 8 ends at 0x10004 and is refused as a whole.
TEST(Ram, RefusesAccessesPastItsEnd) {
  MessageCapture cap;
  void* r = G_MMAPI_RAM.init("RAM", nullptr, nullptr, RAM_DEVICE_START, RAM_DEVICE_END);
  MMAPI_Status st{};
  uint64_t v = 0;
  EXPECT_EQ(G_MMAPI_RAM.write(&st, r, 0xFFF8, 0x1122334455667788ull, 8, 0), 1);
  EXPECT_EQ(G_MMAPI_RAM.read(&st, r, 0xFFF8, &v, 8, 0), 1);
  EXPECT_EQ(v, 0x1122334455667788ull);
  EXPECT_EQ(G_MMAPI_RAM.read(&st, r, 0xFFFC, &v, 8, 0), 0);
  EXPECT_TRUE(cap.has("RAM_Read: reference exceeds size of memory"));
  G_MMAPI_RAM.quit(r);
}

// Without a file the ROM takes one coherence block, here 128 bytes, so it ends at 0xF000007F. It
// holds four words, and the bytes checked after them are zero.
TEST(Rom, BuiltInStubAndRefusedWrites) {
  MessageCapture cap;
  GenericMachine* M = fake_machine({{"memory_size", "1M"}, {"coherence_block_size", "128"}});
  ASSERT_NE(M, nullptr);
  MemoryMap* map = MCM_Memory_Map(M->mcm[0]);
  EXPECT_EQ(MemMap_StartByName(map, "ROM"), 0xF0000000u);
  EXPECT_EQ(MemMap_EndByName(map, "ROM"), 0xF000007Fu);
  MemoryClient* c = menv_thread_memclient(fake_thread(M, 0));
  uint64_t v = 0;
  const uint32_t words[4] = {0x7C641B78, 0x38600063, 0x000EAEB0, 0x4E800020};
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(Read_Mapped_Memory_Reg(c, 0xF0000000 + 4 * i, 4, &v, 0, 1), 1);
    EXPECT_EQ(v, words[i]);
  }
  ASSERT_EQ(Read_Mapped_Memory_Reg(c, 0xF0000010, 8, &v, 0, 1), 1);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(Write_Mapped_Memory_Reg(c, 0xF0000000, 4, 0, 0, 1), 0);
  EXPECT_TRUE(cap.has("ROM_Write: unsupported operation"));
  // Reads the first word again, because a refused write must also leave the contents alone.
  Read_Mapped_Memory_Reg(c, 0xF0000000, 4, &v, 0, 1);
  EXPECT_EQ(v, 0x7C641B78u);
  // The ROM's page still resolves to a pointer although writes through the map are refused.
  EXPECT_NE(Resolve_Mapped_Memory(c, 0xF0000000), nullptr);
  // RAM page at the top of 4 GB.
  EXPECT_EQ(MemMap_StartByName(map, "RAM"), RAM_DEVICE_START);
  fake_machine_quit(M);
}

TEST(Rom, FileSizeRoundsToTheCoherenceBlockAndZeroFills) {
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/quendalor_rom_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string data(1000, '\x5A');
  ASSERT_EQ(write(fd, data.data(), data.size()), 1000);
  close(fd);
  // 1000 bytes need eight blocks of 128, so 1024. No file name means a single block, and a file
  // that cannot be opened gives 0.
  EXPECT_EQ(ROM_DetectSize(128, path), 1024u);
  EXPECT_EQ(ROM_DetectSize(128, nullptr), 128u);
  EXPECT_EQ(ROM_DetectSize(128, "/nonexistent/rom"), 0u);
  GenericMachine* M =
      fake_machine({{"memory_size", "1M"}, {"ROM/file_name", path}, {"ROM/start", "0"}});
  ASSERT_NE(M, nullptr);
  MemoryMap* map = MCM_Memory_Map(M->mcm[0]);
  // With ROM/start 0 the ROM is placed so that it ends at 4 GB, and its start depends on the
  // detected size.
  EXPECT_EQ(MemMap_StartByName(map, "ROM"), 0x100000000ull - 1024);
  MemoryClient* c = menv_thread_memclient(fake_thread(M, 0));
  uint64_t v = 0;
  // Offsets 996 to 999 are the file's last four bytes; the read after it begins at 1000, in the
  // zero fill.
  Read_Mapped_Memory_Reg(c, 0x100000000ull - 1024 + 996, 4, &v, 0, 1);
  EXPECT_EQ(v, 0x5A5A5A5Au);
  Read_Mapped_Memory_Reg(c, 0x100000000ull - 1024 + 1000, 8, &v, 0, 1);
  EXPECT_EQ(v, 0u);
  fake_machine_quit(M);
  unlink(path);
}

// A ROM file that holds no fixed image leaves a ROM that refuses every access,
// with its reason; a pipe without a writer no longer holds the machine's
// creation forever.
TEST(Rom, FilesThatAreNoImageAreRefused) {
  char dir[] = "/tmp/quendalor_romdir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string pipe = std::string(dir) + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  int level = sim_warning_level;
  // The level is global, so the old value is kept and put back at the end of the test.
  sim_warning_level = 3;  // the reasons are printed warnings
  struct {
    std::string file, message;
  } cases[] = {
      {pipe, "ROM file '" + pipe + "' is not a file or a block device"},
      {dir, "ROM file '" + std::string(dir) + "' is not a file or a block device"},
      {"/dev/zero", "ROM file '/dev/zero' is not a file or a block device"},
      {std::string(dir) + "/missing", "Could not open ROM file"},
  };
  for (const auto& c : cases) {
    MessageCapture cap;
    GenericMachine* M = fake_machine({{"memory_size", "1M"},
                                      {"ROM/file_name", c.file.c_str()},
                                      {"ROM/size", "0x1000"},
                                      {"ROM/start", "0xF0000000"}});
    // A bad ROM file does not fail the machine; only accesses to the ROM are refused.
    ASSERT_NE(M, nullptr) << c.file;
    EXPECT_TRUE(cap.has(c.message)) << c.file << ": " << cap.text;
    uint64_t v = 0;
    MemoryClient* mc = menv_thread_memclient(fake_thread(M, 0));
    EXPECT_EQ(Read_Mapped_Memory_Reg(mc, 0xF0000000, 4, &v, 0, 1), 0) << c.file;
    fake_machine_quit(M);
  }
  sim_warning_level = level;
  // The pipe goes first, since rmdir removes only an empty directory.
  unlink(pipe.c_str());
  rmdir(dir);
}

TEST(Hole, FailsInsideARegionWhileTheRestWorks) {
  GenericMachine* M = fake_machine({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  // Lies inside the 1M region and takes precedence there. The accesses below use its first word,
  // its last word at 0x4FFC, and the first address behind it.
  MemMap_Define(M->mcm[0], "HOLE", &G_MMAPI_HOLE, 0x4000, 0x4FFF, nullptr);
  MemoryClient* c = menv_thread_memclient(fake_thread(M, 0));
  uint64_t v;
  EXPECT_EQ(Read_Mapped_Memory_Reg(c, 0x4000, 4, &v, 0, 1), 0);
  EXPECT_EQ(Write_Mapped_Memory_Reg(c, 0x4FFC, 4, 1, 0, 1), 0);
  EXPECT_EQ(Read_Mapped_Memory_Reg(c, 0x5000, 4, &v, 0, 1), 1);
  // No pointer may be handed out for this page, or a caller could read and write it directly, past
  // the hole's refusal.
  EXPECT_EQ(Resolve_Mapped_Memory(c, 0x4000), nullptr);
  fake_machine_quit(M);
}

// The byte at an address is the pattern's byte at that address modulo the length of 4, so address
// 5 gives byte 1, 0xB2. An eight-byte read does not repeat the pattern: it returns 0xA1B2C3D4
// once, in the low half.
TEST(Overflow, ConstantPatternsAndIgnoredWrites) {
  PropertyList* l = fake_plist({{"MEMORY_OVERFLOW/constant_reads", "TRUE"},
                                {"MEMORY_OVERFLOW/alignment", "4"},
                                {"MEMORY_OVERFLOW/value", "0xA1B2C3D4"},
                                {"MEMORY_OVERFLOW/ignore_writes", "TRUE"}});
  void* o = G_MMAPI_MEMORY_OVERFLOW.init("MEMORY_OVERFLOW", l, nullptr, 0, ~0ull);
  MMAPI_Status st{};
  struct {
    uint64_t address;
    int length;
    uint64_t want;
  } cases[] = {{0, 1, 0xA1}, {3, 1, 0xD4}, {2, 2, 0xC3D4}, {0, 8, 0xA1B2C3D4}, {5, 1, 0xB2}};
  for (auto& c : cases) {
    uint64_t v = 0;
    EXPECT_EQ(G_MMAPI_MEMORY_OVERFLOW.read(&st, o, c.address, &v, c.length, 0), 1);
    EXPECT_EQ(v, c.want) << c.address << "/" << c.length;
  }
  // An ignored write still reports success, so the program that made it does not see an error.
  EXPECT_EQ(G_MMAPI_MEMORY_OVERFLOW.write(&st, o, 0, 0x55, 1, 0), 1);
  G_MMAPI_MEMORY_OVERFLOW.quit(o);
  PropertyList__Delete(l);
}

// A bad length costs only the pattern: init warns, and the agent goes on with ordinary zeroed
// pages.
TEST(Overflow, PatternLengthOutsideOneToEightIsRefused) {
  for (const char* a : {"0", "9"}) {
    MessageCapture cap;
    PropertyList* l =
        fake_plist({{"MEMORY_OVERFLOW/constant_reads", "TRUE"}, {"MEMORY_OVERFLOW/alignment", a}});
    void* o = G_MMAPI_MEMORY_OVERFLOW.init("MEMORY_OVERFLOW", l, nullptr, 0, ~0ull);
    EXPECT_TRUE(cap.has("is not a pattern length of 1 to 8 bytes")) << a;
    MMAPI_Status st{};
    // Starts at 1 so that the 0 expected below must come from the read.
    uint64_t v = 1;
    EXPECT_EQ(G_MMAPI_MEMORY_OVERFLOW.read(&st, o, 0x10, &v, 4, 0), 1);
    EXPECT_EQ(v, 0u);  // an ordinary page instead of the pattern
    G_MMAPI_MEMORY_OVERFLOW.quit(o);
    PropertyList__Delete(l);
  }
}

TEST(Overflow, PagesAppearOnDemandAndHoldWritesAcrossBoundaries) {
  void* o = G_MMAPI_MEMORY_OVERFLOW.init("MEMORY_OVERFLOW", nullptr, nullptr, 0, ~0ull);
  MMAPI_Status st{};
  // Crosses a page border: 11 22 go to the last two bytes of page 0x1000, 33 44 to the first two
  // of page 0x2000.
  EXPECT_EQ(G_MMAPI_MEMORY_OVERFLOW.write(&st, o, 0x1FFE, 0x11223344, 4, 0), 1);
  uint64_t v = 0;
  EXPECT_EQ(G_MMAPI_MEMORY_OVERFLOW.read(&st, o, 0x1FFE, &v, 4, 0), 1);
  EXPECT_EQ(v, 0x11223344u);
  auto* om = static_cast<overflow_memory*>(o);
  // Stops the test here if the page is missing, since the next line reads through the pointer.
  ASSERT_NE(find_overflow_page(om, 0x1000), nullptr);
  EXPECT_EQ(find_overflow_page(om, 0x1000)->data[0xFFF], 0x22);
  EXPECT_EQ(find_overflow_page(om, 0x2000)->data[0], 0x33);
  // Many pages in ascending order stay searchable.
  for (uint64_t a = 0x100000; a < 0x100000 + 4096 * 300; a += 4096)
    G_MMAPI_MEMORY_OVERFLOW.write(&st, o, a, a >> 12, 2, 0);
  // Each page holds its own page number, so page 123 of the run must give 0x100 + 123.
  G_MMAPI_MEMORY_OVERFLOW.read(&st, o, 0x100000 + 4096 * 123, &v, 2, 0);
  EXPECT_EQ(v, (0x100000u >> 12) + 123);
  // Ascending keys would turn a plain search tree into a chain of about 300 pages; a height of at
  // most 12 holds only if inserts keep it balanced.
  EXPECT_LE(om->pages->left_height, 12);
  G_MMAPI_MEMORY_OVERFLOW.quit(o);
}

// The same address, 8 GB, lies outside every region of both machines. It is valid only in the
// second, where the overflow agent is left on.
TEST(Overflow, MachineWithoutTheAgentRefusesUnmappedAddresses) {
  GenericMachine* M =
      fake_machine({{"machine_option/MEMORY_OVERFLOW", "FALSE"}, {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  MemoryClient* c = menv_thread_memclient(fake_thread(M, 0));
  uint64_t v;
  EXPECT_EQ(Read_Mapped_Memory_Reg(c, 0x200000000ull, 4, &v, 0, 1), 0);
  EXPECT_EQ(MemMap_ValidAddr(MCM_Memory_Map(M->mcm[0]), 0x200000000ull), 0);
  fake_machine_quit(M);
  GenericMachine* N = fake_machine({{"memory_size", "1M"}});
  EXPECT_EQ(MemMap_ValidAddr(MCM_Memory_Map(N->mcm[0]), 0x200000000ull), 1);
  fake_machine_quit(N);
}

// A field table's values are 1, 2, 4 or 8 bytes in host order (the 32-bit
// forms take no doubleword); any other length reads and writes the dead mark.
TEST(FieldTable, ValuesTakeTheRegisterLengths) {
  // Every byte differs, so a result shows which bytes were kept: length 2 keeps the low half-word,
  // 0xCDEF.
  const uint64_t v = 0x0123456789ABCDEFull;
  const uint64_t dead = 0xDEADBEEFDEADBEEFull;
  struct Case {
    uint32_t length;
    uint64_t reg;        // field_convert_to_reg after field_convert_from_reg(v)
    uint32_t uint;       // field_convert_to_uint after the same
    uint64_t from_uint;  // field_convert_to_reg after field_convert_from_uint(v)
  };
  const Case cases[] = {
      {1, 0xEF, 0xEF, 0xEF},
      {2, 0xCDEF, 0xCDEF, 0xCDEF},
      {4, 0x89ABCDEF, 0x89ABCDEF, 0x89ABCDEF},
      {8, v, 0xDEADBEEF, dead},
      {3, dead, 0xDEADBEEF, dead},
  };
  for (const Case& c : cases) {
    // Fresh bytes for each case, so nothing stored for one length can reach the next.
    uint8_t bytes[8] = {};
    field_access a{};
    a.length = c.length;
    a.buffer = bytes;
    field_convert_from_reg(&a, v);
    EXPECT_EQ(field_convert_to_reg(&a), c.reg) << c.length;
    EXPECT_EQ(field_convert_to_uint(&a), c.uint) << c.length;
    // At length 8 the 32-bit form stores the dead mark over the value written before, which is why
    // the 64-bit read then returns it.
    field_convert_from_uint(&a, (uint32_t)v);
    EXPECT_EQ(field_convert_to_reg(&a), c.from_uint) << c.length;
  }
}

}  // namespace

// The memory map: element order, overlap, lookups, shared contexts and the
// physical access paths.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fake_env.h"
#include "machine/memory_devices.h"
#include "machine/memory_map.h"
#include "processor/mcm.h"

namespace {

// A kind that records quits, reads return the offset.
int quits = 0;
void* k_init(const char*, PropertyList*, InstanceLink*, uint64_t, uint64_t) { return new int(7); }
void k_quit(void* c) {
  quits++;
  delete static_cast<int*>(c);
}
int k_read(MMAPI_Status*, void*, uint64_t off, uint64_t* v, int, uint32_t) {
  *v = off;
  return 1;
}
int k_write(MMAPI_Status*, void*, uint64_t, uint64_t, int, uint32_t) { return 1; }
void* k_resolve(MemoryClient*, void*, uint64_t) { return nullptr; }
MMAPIentry_s K = {7, k_init, k_quit, k_read, k_write, nullptr, nullptr, k_resolve};

std::vector<std::string> names(MapList* l) {
  std::vector<std::string> out;
  for (MapListElement* e = MapList_First(l); e; e = e->next) out.push_back(e->name);
  return out;
}

TEST(MapList, KeepsInnerRangesBeforeTheRangesHoldingThem) {
  MapList* l = MapList_Init("order");
  Add_to_MapList(l, "big", &K, 0x0, 0xFFFF, nullptr);
  Add_to_MapList(l, "inner", &K, 0x100, 0x1FF, nullptr);
  Add_to_MapList(l, "same-end-larger-start", &K, 0x8000, 0xFFFF, nullptr);
  Add_to_MapList(l, "high", &K, 0x20000, 0x20FFF, nullptr);
  Add_to_MapList(l, "equal-to-big", &K, 0x0, 0xFFFF, nullptr);
  EXPECT_EQ(names(l), (std::vector<std::string>{"inner", "same-end-larger-start", "big",
                                                "equal-to-big", "high"}));
  EXPECT_EQ(l->count, 5u);
  EXPECT_STREQ(MapList_SearchByAddr(l, 0x150)->name, "inner");
  EXPECT_STREQ(MapList_SearchByAddr(l, 0x9000)->name, "same-end-larger-start");
  EXPECT_STREQ(MapList_SearchByAddr(l, 0x7000)->name, "big");
  EXPECT_EQ(MapList_SearchByAddr(l, 0x10000), nullptr);
  // A page shared by two ranges has no unique device; a page of one has.
  EXPECT_EQ(MapList_SearchForUniqueByAddr(l, 0x0, 4096), nullptr);
  EXPECT_STREQ(MapList_SearchForUniqueByAddr(l, 0x20000, 4096)->name, "high");
  MapList_Clear(l);
  EXPECT_EQ(l->count, 0u);
  MapList_Quit(l);
}

TEST(MapList, OverlapCheckWarnsButAllowsAndRecognisesTheSameRange) {
  MapList* l = MapList_Init("overlap");
  Add_to_MapList(l, "a", &K, 0x1000, 0x1FFF, nullptr);
  EXPECT_EQ(MapList_CheckForOverlap(l, "a", 0x1000, 0x1FFF), 1);
  EXPECT_EQ(MapList_CheckForOverlap(l, "b", 0x1800, 0x27FF), 0);
  EXPECT_EQ(MapList_CheckForOverlap(nullptr, "b", 0, 1), 1);
  MapList_Clear(l);
  MapList_Quit(l);
}

struct MapFixture : ::testing::Test {
  GenericMachine* M = nullptr;
  MemoryClient* client = nullptr;
  void SetUp() override {
    quits = 0;
    fake = FakeCounters();
    M = fake_machine({{"machine_option/NO_DEVICES", "TRUE"}, {"memory_size", "1M"}});
    ASSERT_NE(M, nullptr);
    client = menv_thread_memclient(fake_thread(M, 0));
  }
  void TearDown() override {
    if (M) fake_machine_quit(M);
  }
  MCM* mcm(int i = 0) { return M->mcm[i]; }
  MemoryMap* map() { return MCM_Memory_Map(mcm()); }
};

TEST_F(MapFixture, DefineTwiceWithTheSameRangeGivesTheSameDevice) {
  void* a = MemMap_Define(mcm(), "dev", &K, 0x40000000, 0x40000FFF, nullptr);
  void* b = MemMap_Define(mcm(), "dev", &K, 0x40000000, 0x40000FFF, nullptr);
  EXPECT_EQ(a, b);
  uint32_t count = map()->internal_mappings->count;
  MemMap_Define(mcm(), "dev", &K, 0x50000000, 0x50000FFF, nullptr);
  EXPECT_EQ(map()->internal_mappings->count, count + 1);
  EXPECT_EQ(MemMap_StartByName(map(), "dev"), 0x40000000u);
  EXPECT_EQ(MemMap_EndByName(map(), "missing"), 0u);
}

TEST_F(MapFixture, AccessesPastTheEndOfTheirDeviceAreRefusedNotSplit) {
  MemMap_Define(mcm(), "dev", &K, 0x40000000, 0x40000FFF, nullptr);
  MemMap_Define(mcm(), "next", &K, 0x40001000, 0x40001FFF, nullptr);
  uint64_t v = 1;
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, 0x40000FFC, 4, &v, 0, 1), 1);
  EXPECT_EQ(v, 0xFFCu);
  EXPECT_EQ(Read_Mapped_Memory_Reg(client, 0x40000FFE, 4, &v, 0, 1), 0);
  EXPECT_EQ(Write_Mapped_Memory_Reg(client, 0x40000FFE, 4, 0, 0, 1), 0);
}

TEST_F(MapFixture, NestedWindowTakesItsRangeAndTheRegionTheRest) {
  MemMap_Define(mcm(), "window", &K, 0x1000, 0x1FFF, nullptr);
  uint64_t v = 0;
  ASSERT_EQ(Read_Mapped_Memory_Reg(client, 0x1010, 4, &v, 0, 1), 1);
  EXPECT_EQ(v, 0x10u);  // the window's own offset
  ASSERT_EQ(Write_Mapped_Memory_Reg(client, 0x2000, 4, 0xA1B2C3D4, 0, 1), 1);
  ASSERT_EQ(Read_Mapped_Memory_Reg(client, 0x2000, 4, &v, 0, 1), 1);
  EXPECT_EQ(v, 0xA1B2C3D4u);
  EXPECT_EQ(Resolve_Mapped_Memory(client, 0x1000), nullptr);  // shared page
  EXPECT_NE(Resolve_Mapped_Memory(client, 0x3000), nullptr);
}

TEST_F(MapFixture, DeletingTheOwnerOfASharedContextHandsItOn) {
  // Two chip modules' maps share one device context (a second map list here).
  MapList* other = MapList_Init("other map");
  void* ctx = MemMap_Define(mcm(), "shared", &K, 0x50000000, 0x50000FFF, nullptr);
  Duplicate_in_MapList(other, "shared", &K, 0x50000000, 0x50000FFF, ctx);
  MemMap_Delete(map(), "shared");
  EXPECT_EQ(quits, 0);  // still used by the other map
  EXPECT_EQ(MapList_First(other)->duplicate, 0);
  MapList_Quit_All(other);
  EXPECT_EQ(quits, 1);
  MapList_Quit(other);
}

TEST_F(MapFixture, DatalessMapsRefuseDevicesBeyondTheRegionTable) {
  memoryDataless = 1;
  EXPECT_EQ(MemMap_Define(mcm(), "far", &K, 20ull << 32, (20ull << 32) + 0xFFF, nullptr), nullptr);
  EXPECT_EQ(MemMap_Define(mcm(), "mid", &K, 0x1000, 0x1FFF, nullptr), nullptr);
  memoryDataless = 0;
}

TEST_F(MapFixture, WritesInTranslatingModesFlushEveryTouchedPage) {
  struct {
    int mode;
    uint64_t address;
    int length;
    int flushes;
  } cases[] = {{MODE_TURBO, 0x5000, 1, 1},
               {MODE_PTURBO, 0x5FF8, 8, 1},
               {MODE_TURBO_WARMUP, 0x5FFC, 8, 2},
               {MODE_SIMPLE, 0x5FFC, 8, 0},
               {MODE_FAST, 0x5000, 1, 0}};
  for (auto& c : cases) {
    fake.flushes = 0;
    M->current_mode = (modeTypes)c.mode;
    Write_Mapped_Memory_Reg(client, c.address, c.length, 0, 0, 1);
    EXPECT_EQ(fake.flushes, c.flushes) << "mode " << c.mode << " address " << c.address;
  }
  M->current_mode = MODE_SIMPLE;
}

// A copy lands byte for byte in RAM across page ends and in a device window,
// whose write routine sees one byte at a time; in a translating mode every
// page it touched is flushed.
std::vector<std::pair<uint64_t, uint64_t>> window_writes;  // (offset, byte)
int window_write(MMAPI_Status*, void*, uint64_t off, uint64_t v, int len, uint32_t) {
  EXPECT_EQ(len, 1);
  window_writes.push_back({off, v});
  return 1;
}

TEST_F(MapFixture, CopiesReachRamAcrossPagesAndDevicesByteByByte) {
  static MMAPIentry_s W;  // the map keeps its address until the machine quits
  W = K;
  W.write = window_write;
  MemMap_Define(mcm(), "window", &W, 0x3000, 0x3FFF, nullptr);
  window_writes.clear();
  std::vector<uint8_t> in(0x1040);
  for (size_t i = 0; i < in.size(); i++) in[i] = (uint8_t)(i * 7 + 1);
  M->current_mode = MODE_TURBO;
  // 0x1FE0..0x2FFF is RAM (two pages), 0x3000..0x301F the window.
  PA_copy_buffer_directly_to_memory(client, 0x1FE0, in.data(), (int)in.size(), 0);
  M->current_mode = MODE_SIMPLE;
  std::vector<uint8_t> out(0x1020);
  PA_copy_buffer_directly_from_memory(client, 0x1FE0, out.data(), (int)out.size(), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
  ASSERT_EQ(window_writes.size(), 0x20u);
  for (uint64_t k = 0; k < 0x20; k++) {
    EXPECT_EQ(window_writes[k].first, k);
    EXPECT_EQ(window_writes[k].second, in[0x1020 + k]);
  }
  EXPECT_GE(fake.flushes, 3);
  EXPECT_EQ(fake.last_flush_pa, 0x3000u);
}

// A clear or fill of part of a page (a dcbz block) sets exactly its bytes:
// in RAM as one block, reported written and, in a translating mode, its page
// flushed once; in a device window as doublewords (a clear) or bytes (a
// fill), in order.
std::vector<std::array<uint64_t, 3>> part_writes;  // (offset, length, value)
int part_write(MMAPI_Status*, void*, uint64_t off, uint64_t v, int len, uint32_t) {
  part_writes.push_back({off, (uint64_t)len, v});
  return 1;
}

TEST_F(MapFixture, PartialClearsAndFillsSetOnlyTheirBytes) {
  static MMAPIentry_s W;  // the map keeps its address until the machine quits
  W = K;
  W.write = part_write;
  MemMap_Define(mcm(), "window", &W, 0x3000, 0x3FFF, nullptr);
  ThreadState* T = fake_thread(M, 0);
  std::vector<uint8_t> ram(0x300, 0xAB);
  PA_copy_buffer_directly_to_memory(client, 0x2000, ram.data(), (int)ram.size(), 0);
  struct Case {
    uint64_t at;
    int length, value;  // value -1: a clear
  } cases[] = {{0x2080, 0x80, -1}, {0x2201, 0x13, 0xEE}, {0x2000, 1, -1}};
  M->current_mode = MODE_TURBO;
  for (const Case& c : cases) {
    int flushes = fake.flushes;
    if (c.value < 0)
      PA_clear_memory_directly(T, c.at, c.length, 0);
    else
      PA_set_memory_directly(T, c.at, c.length, c.value, 0);
    EXPECT_EQ(fake.flushes, flushes + 1) << std::hex << c.at;
    EXPECT_EQ(fake.last_flush_pa, 0x2000u) << std::hex << c.at;
    for (int k = 0; k < c.length; k++)
      ram[c.at - 0x2000 + k] = (uint8_t)(c.value < 0 ? 0 : c.value);
  }
  M->current_mode = MODE_SIMPLE;
  std::vector<uint8_t> out(ram.size());
  PA_copy_buffer_directly_from_memory(client, 0x2000, out.data(), (int)out.size(), 0);
  EXPECT_EQ(out, ram);

  part_writes.clear();
  PA_clear_memory_directly(T, 0x3010, 0x14, 0);
  PA_set_memory_directly(T, 0x3040, 2, 0x5A, 0);
  std::vector<std::array<uint64_t, 3>> want = {
      {0x10, 8, 0}, {0x18, 8, 0}, {0x20, 4, 0}, {0x40, 1, 0x5A}, {0x41, 1, 0x5A}};
  EXPECT_EQ(part_writes, want);
}

// Reads of a device window go through its read routine a byte at a time,
// in order, while the RAM before it comes in one block; a copy from memory
// to memory leaves what a byte at a time left, overlapping ranges and a
// device on either side included.
std::vector<uint64_t> window_reads;  // offsets
int window_read(MMAPI_Status*, void*, uint64_t off, uint64_t* v, int len, uint32_t) {
  EXPECT_EQ(len, 1);
  window_reads.push_back(off);
  *v = 0xA0 + off;
  return 1;
}

TEST_F(MapFixture, CopiesBetweenMemoryAndDevicesKeepTheByteOrder) {
  static MMAPIentry_s W;  // the map keeps its address until the machine quits
  W = K;
  W.read = window_read;
  W.write = window_write;
  MemMap_Define(mcm(), "window", &W, 0x3000, 0x3FFF, nullptr);
  std::vector<uint8_t> out(0x30);
  window_reads.clear();
  PA_copy_buffer_directly_from_memory(client, 0x2FE0, out.data(), (int)out.size(), 0);
  ASSERT_EQ(window_reads.size(), 0x10u);
  for (uint64_t k = 0; k < 0x10; k++) {
    EXPECT_EQ(window_reads[k], k);
    EXPECT_EQ(out[0x20 + k], 0xA0 + k);
  }

  struct Case {
    uint64_t dest, src;
    int length;
  } cases[] = {
      {0x1800, 0x1000, 0x1400},  // dest above, overlapping across pages
      {0x1001, 0x1000, 0x1800},  // dest one above: the first byte everywhere
      {0x1000, 0x1003, 0x1800},  // dest below
      {0x5FF0, 0x1FF8, 0x2010},  // apart, both crossing pages
      {0x2FF0, 0x1000, 0x20},    // into the window
      {0x1000, 0x2FF8, 0x10},    // out of the window
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ram(0x8000);
    for (size_t i = 0; i < ram.size(); i++) ram[i] = (uint8_t)(i * 11 + 7);
    PA_copy_buffer_directly_to_memory(client, 0, ram.data(), 0x3000, 0);
    PA_copy_buffer_directly_to_memory(client, 0x4000, ram.data() + 0x4000, 0x4000, 0);
    // What a byte at a time makes of it.
    for (int i = 0; i < c.length; i++) {
      uint64_t from = c.src + i, to = c.dest + i;
      uint8_t v = (from >= 0x3000 && from < 0x4000) ? (uint8_t)(0xA0 + (from - 0x3000)) : ram[from];
      if (to < 0x3000 || to >= 0x4000) ram[to] = v;
    }
    window_reads.clear();
    window_writes.clear();
    PA_copy_memory_directly_to_memory(client, c.dest, c.src, c.length, 0);
    std::vector<uint8_t> now(0x8000);
    PA_copy_buffer_directly_from_memory(client, 0, now.data(), 0x3000, 0);
    PA_copy_buffer_directly_from_memory(client, 0x4000, now.data() + 0x4000, 0x4000, 0);
    EXPECT_TRUE(std::equal(now.begin(), now.begin() + 0x3000, ram.begin())) << c.dest;
    EXPECT_TRUE(std::equal(now.begin() + 0x4000, now.end(), ram.begin() + 0x4000)) << c.dest;
    uint64_t in_window = 0;
    for (int i = 0; i < c.length; i++) in_window += (c.dest + i >= 0x3000 && c.dest + i < 0x4000);
    ASSERT_EQ(window_writes.size(), in_window) << c.dest;
    // Every copy into the window here starts below it: its bytes arrive in
    // order from the window's first.
    for (size_t k = 0; k < window_writes.size(); k++) EXPECT_EQ(window_writes[k].first, k);
  }
}

// A copy past every mapping lands in the overflow memory, across its page
// ends, and reads back as written; in a translating mode each page it
// touched is flushed.
TEST_F(MapFixture, CopiesReachTheOverflowMemoryAcrossPages) {
  ASSERT_NE(map()->internal_mappings->overflow, nullptr);
  std::vector<uint8_t> in(0x2345);
  for (size_t i = 0; i < in.size(); i++) in[i] = (uint8_t)(i * 13 + 5);
  const uint64_t at = 0xC000000000000FF0ull;
  M->current_mode = MODE_TURBO;
  PA_copy_buffer_directly_to_memory(client, at, in.data(), (int)in.size(), 0);
  M->current_mode = MODE_SIMPLE;
  std::vector<uint8_t> out(in.size());
  PA_copy_buffer_directly_from_memory(client, at, out.data(), (int)out.size(), 0);
  EXPECT_EQ(out, in);
  EXPECT_GE(fake.flushes, 4);
  EXPECT_EQ(fake.last_flush_pa, (at + in.size() - 1) & ~0xFFFull);
}

TEST_F(MapFixture, CopiesFillsAndClears) {
  uint8_t in[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, out[13] = {};
  PA_copy_buffer_directly_to_memory(client, 0x100, in, 13, 0);
  PA_copy_buffer_directly_from_memory(client, 0x100, out, 13, 0);
  EXPECT_EQ(memcmp(in, out, 13), 0);
  PA_copy_memory_directly_to_memory(client, 0x200, 0x100, 13, 0);
  PA_copy_buffer_directly_from_memory(client, 0x200, out, 13, 0);
  EXPECT_EQ(memcmp(in, out, 13), 0);
  ThreadState* T = fake_thread(M, 0);
  PA_set_memory_directly(T, 0x200, 3, 0xEE, 0);
  PA_clear_memory_directly(T, 0x203, 10, 0);
  PA_copy_buffer_directly_from_memory(client, 0x200, out, 13, 0);
  uint8_t want[13] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(want, out, 13), 0);
  // Bytes nobody maps read as zero.
  uint8_t far[2] = {9, 9};
  M->options.machine_options[MO_MEMORY_OVERFLOW] = 0;
  MapListElement* o = map()->internal_mappings->overflow;
  map()->internal_mappings->overflow = nullptr;
  PA_copy_buffer_directly_from_memory(client, 0x7000000000ull, far, 2, 0);
  map()->internal_mappings->overflow = o;
  EXPECT_EQ(far[0], 0);
  EXPECT_EQ(far[1], 0);
}

TEST_F(MapFixture, MemoryClientsJoinAndLeaveTheirMap) {
  MemoryClient* c = MemoryClientCreate(M, mcm(), "extra", 3);
  EXPECT_EQ(map()->clients, c);
  map()->reservation_clients = c;
  EXPECT_EQ(MemoryClientRemoveFromReservationList(map(), c), nullptr);
  EXPECT_EQ(map()->reservation_clients, nullptr);
  MemoryClientDelete(mcm(), c);
  EXPECT_NE(map()->clients, c);
}

TEST(MapNames, UniqueNamesCarryTheChipOnMultiChipMachines) {
  GenericMachine* M = fake_machine({{"machine_option/NO_DEVICES", "TRUE"},
                                    {"number_of_MCMs", "2"},
                                    {"cpus", "1"},
                                    {"memory_size", "1M"}});
  ASSERT_NE(M, nullptr);
  std::string n = MCM_Unique_Name(M->mcm[1], "PHB");
  EXPECT_EQ(n, std::string(M->name) + ":1:PHB");
  // Both chip modules share the single map without distributed SMP.
  EXPECT_EQ(MCM_Memory_Map(M->mcm[0]), MCM_Memory_Map(M->mcm[1]));
  fake_machine_quit(M);
}

}  // namespace

namespace {

TEST(MapListing, FormatsThatDoNotFitTheFieldsAreNotUsed) {
  MapList* l = MapList_Init("listing");
  Add_to_MapList(l, "dev", nullptr, 0x1000, 0x1FFF, nullptr);
  struct {
    const char* format;
    const char* want;
  } cases[] = {{"%s %lx %lx %s;", "dev 1000 1fff ;"},
               {"%s %n", "dev: 0x0000000000001000 0x0000000000001FFF \n"},
               {"%s %s %s %s", "dev: 0x0000000000001000 0x0000000000001FFF \n"},
               {"%d", "dev: 0x0000000000001000 0x0000000000001FFF \n"},
               {"[%-6s]", "[dev   ]"}};
  for (auto& c : cases) {
    Tcl_Interp* interp = Tcl_CreateInterp();
    MapList_TCL_Print(l, interp, c.format);
    EXPECT_STREQ(Tcl_GetStringResult(interp), c.want) << c.format;
    Tcl_DeleteInterp(interp);
  }
  MapList_Clear(l);
  MapList_Quit(l);
}

}  // namespace

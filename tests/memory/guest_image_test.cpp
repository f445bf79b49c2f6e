// A real guest image, built by the cross compilers in both byte orders, is
// placed in RAM; every instruction word is fetched, and data words are
// loaded and stored, through the translation front end and the physical
// path, in real mode with MSR[SF] set.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_env.h"

namespace {

// Copies an ELF64 image's loadable segments into the fake RAM and checks the memory paths against
// the file's own bytes. read_image collects the segments, decoding each header field with get in
// the byte order the header names. The test pokes the segments into memory, compares each fetched
// word with the file, then stores a doubleword and loads it back. The image's byte order also sets
// MSR[LE], so the file, the guest accesses and the expected values agree.
struct Segment {
  uint64_t vaddr, filesz, memsz, offset;
  uint32_t flags;
};

struct Image {
  std::vector<uint8_t> bytes;
  bool little = false;
  std::vector<Segment> segments;
};

uint64_t get(const uint8_t* p, int n, bool little) {
  uint64_t v = 0;
  // Shifts each byte to its place: bytes 12 34 give 0x1234 in big-endian order and 0x3412 in
  // little-endian order.
  for (int i = 0; i < n; i++) v |= (uint64_t)p[i] << (8 * (little ? i : n - 1 - i));
  return v;
}

bool read_image(const std::string& path, Image& img) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  img.bytes.assign(std::istreambuf_iterator<char>(f), {});
  const uint8_t* b = img.bytes.data();
  // The size test comes first, so a short or empty file is rejected before any header byte is
  // read.
  if (img.bytes.size() < sizeof(Elf64_Ehdr) || b[EI_CLASS] != ELFCLASS64) return false;
  img.little = b[EI_DATA] == ELFDATA2LSB;
  uint64_t phoff = get(b + 32, 8, img.little);
  unsigned phentsize = (unsigned)get(b + 54, 2, img.little),
           phnum = (unsigned)get(b + 56, 2, img.little);
  for (unsigned i = 0; i < phnum; i++) {
    const uint8_t* ph = b + phoff + (uint64_t)i * phentsize;
    if (get(ph, 4, img.little) != PT_LOAD) continue;
    img.segments.push_back({get(ph + 16, 8, img.little), get(ph + 32, 8, img.little),
                            get(ph + 40, 8, img.little), get(ph + 8, 8, img.little),
                            (uint32_t)get(ph + 4, 4, img.little)});
  }
  return !img.segments.empty();
}

class GuestImage : public ::testing::TestWithParam<const char*> {};

TEST_P(GuestImage, FetchLoadAndStoreInRealMode) {
  const char* dir = getenv("QUENDALOR_BUILD_DIR");
  std::string path = (dir ? std::string(dir) + "/tests/guest" : std::string(QUENDALOR_GUEST_DIR)) +
                     "/hello-" + GetParam();
  Image img;
  // A missing file, one that is not ELF64 or one without a PT_LOAD segment skips the test instead
  // of failing it.
  if (!read_image(path, img)) GTEST_SKIP() << "guest image not built: " << path;

  world.reset();
  world.ram.push_back({0x10000000, 0x10100000});
  FakeThread T;
  fake_thread_init(&T);
  T.regs[MREG_MSR] = MEM_MSR_SF | MEM_MSR_HV | (img.little ? (uint64_t)MEM_MSR_LE : 0);
  IOPDesc iop;
  fake_iop_init(&iop, &T);
  // Bytes from filesz up to memsz have no file contents and are set to zero.
  for (const Segment& s : img.segments)
    for (uint64_t i = 0; i < s.memsz; i++)
      fake_poke(s.vaddr + i, i < s.filesz ? img.bytes[s.offset + i] : 0);

  unsigned fetched = 0;
  for (const Segment& s : img.segments) {
    if (!(s.flags & PF_X)) continue;
    // Only whole words are fetched: a filesz of 10 gives offsets 0 and 4.
    for (uint64_t off = 0; off + 4 <= s.filesz; off += 4) {
      AXD& a = iop.addr_axd;
      // Starts each fetch from a fresh descriptor, so no result of the previous translation
      // carries over.
      a = INITIAL_AXD;
      a.ea = s.vaddr + off;
      a.length = 4;
      a.func = MMU_IFETCH;
      a.iop = &iop;
      ASSERT_EQ(PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a), MMU_SUCCESS);
      ASSERT_EQ(a.pa, s.vaddr + off);
      uint64_t word = 0;
      ASSERT_EQ(PA_Read_Memory_Effect(&iop, &word, &a, 1), MMU_SUCCESS);
      if (a.Little_Endian_Access) word = __builtin_bswap32((uint32_t)word);
      ASSERT_EQ(word, get(&img.bytes[s.offset + off], 4, img.little)) << std::hex << a.ea;
      fetched++;
    }
  }
  // Without this count, an image with no executable words would pass having compared nothing.
  EXPECT_GT(fetched, 16u);
  EXPECT_TRUE(T.interrupts.empty());

  // A doubleword store and load in the guest's byte order, as the load and
  // store routines make them (they reverse the bytes of little-endian accesses).
  const Segment* data = nullptr;
  // There is no break, so the last writable segment is used.
  for (const Segment& s : img.segments)
    if (s.flags & PF_W) data = &s;
  ASSERT_NE(data, nullptr);
  uint64_t ea = data->vaddr + 8;
  const uint64_t value = 0x0123456789ABCDEFull;
  iop.data_axd = INITIAL_AXD;
  iop.data_axd.ea = ea;
  iop.data_axd.length = 8;
  iop.data_axd.func = MMU_STORE;
  uint32_t st = PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &iop.data_axd);
  // For a little-endian access the register image becomes 0xEFCDAB8967452301, which puts EF at the
  // lowest address.
  uint64_t image = iop.data_axd.Little_Endian_Access ? __builtin_bswap64(value) : value;
  ASSERT_EQ(EA_Write_Memory_Reg_Part2(&iop, image, 1, st), MMU_SUCCESS);
  uint8_t mem[8];
  for (int i = 0; i < 8; i++) mem[i] = fake_peek(ea + i);
  EXPECT_EQ(get(mem, 8, img.little), value);

  iop.data_axd = INITIAL_AXD;
  iop.data_axd.ea = ea;
  iop.data_axd.length = 8;
  uint64_t loaded = 0;
  ASSERT_EQ(EA_Read_Memory_Reg(&iop, &loaded, 1), MMU_SUCCESS);
  if (iop.data_axd.Little_Endian_Access) loaded = __builtin_bswap64(loaded);
  EXPECT_EQ(loaded, value);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, GuestImage, ::testing::Values("be", "le"));

}  // namespace

// Effective- and physical-address accesses: page crossing, unaligned
// little-endian bytes, stores, copies, attribute texts and the mended faults.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_env.h"

namespace {

// Drives the effective- and physical-address access functions against a fake thread, a fake
// instruction descriptor and the global world, which holds the triggers, checkers and logs. SetUp
// fills two pages with bytes equal to the low byte of their address, so an expected load value can
// be read off its address. Tests on effective addresses mostly go through data() or store(), which
// rebuild the instruction's own descriptor for each access, while physical tests build a separate
// AXD and set pa directly. Results are then judged by the returned status, the fake memory and the
// interrupts gathered in T.
struct Access : ::testing::Test {
  FakeThread T;
  IOPDesc iop;
  void SetUp() override {
    // world is global and outlives each test, so what an earlier test set in it has to go before
    // the fakes are initialised.
    world.reset();
    fake_thread_init(&T);
    fake_iop_init(&iop, &T);
    // For example 0x2FFC holds 0xFC and 0x3001 holds 0x01. The range has the page boundary 0x3000
    // in its middle, which the crossing tests straddle.
    for (uint64_t a = 0x2000; a < 0x4000; a++) fake_poke(a, (uint8_t)a);
  }
  // Returns a reference to the descriptor inside iop, so the next call overwrites what an earlier
  // reference shows. Starting from INITIAL_AXD drops any translation left by the previous access.
  AXD& data(uint64_t ea, int length, MMUFunction func = MMU_LOAD) {
    iop.data_axd = INITIAL_AXD;
    iop.data_axd.ea = iop.data_axd.reported_ea = iop.data_axd.start_ea = ea;
    iop.data_axd.length = (int16_t)length;
    iop.data_axd.func = func;
    iop.data_axd.iop = &iop;
    return iop.data_axd;
  }
  uint32_t store(uint64_t ea, int length, uint64_t value) {
    AXD& a = data(ea, length, MMU_STORE);
    // Translation has to come first: its status is passed on to the write, which works on the same
    // descriptor.
    uint32_t st = PPC_MMU_AddressTranslate(ADRX_NORMAL, &iop, &a);
    return EA_Write_Memory_Reg_Part2(&iop, value, 1, st);
  }
};

TEST_F(Access, AlignedLoadsInBothOrdersOfValue) {
  for (int len : {1, 2, 4, 8}) {
    data(0x2010, len);
    uint64_t v = 0;
    ASSERT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_SUCCESS);
    uint64_t want = 0;
    // The first byte in memory is the most significant: length 4 at 0x2010 gives 0x10111213.
    for (int i = 0; i < len; i++) want = (want << 8) | (uint8_t)(0x10 + i);
    EXPECT_EQ(v, want) << len;
  }
}

TEST_F(Access, LoadAcrossPageReadsByteByByte) {
  AXD& a = data(0x2FFC, 8);
  uint64_t v = 0;
  // Four bytes come from each side of 0x3000: FC FD FE FF, then 00 01 02 03.
  ASSERT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_SUCCESS);
  EXPECT_EQ(v, 0xFCFDFEFF00010203ull);
  // The descriptor is restored.
  EXPECT_EQ(a.ea, 0x2FFCu);
  EXPECT_EQ(a.length, 8);
  EXPECT_EQ(a.crosses_page, 0);

  // With this option the same load is refused with an alignment interrupt instead of being split.
  T.options[MPO_LOADS_STORES_CROSSING_4K_BOUNDARY_CAUSE_ALIGNMENT_EXCEPTION] = true;
  data(0x2FFC, 8);
  EXPECT_EQ(EA_Read_Memory_Reg(&iop, &v, 1), MMU_EXCEPTION);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].kind, MINT_ALIGNMENT);
  EXPECT_EQ(T.interrupts[0].subtype, 24u);
}

TEST_F(Access, UnalignedLittleEndianBytesAreReversed) {
  T.regs[MREG_MSR] |= MEM_MSR_LE;
  data(0x2FFE, 4);
  uint8_t buf[4];
  ASSERT_EQ(Read_LE_Data_One_Byte_at_a_Time(&iop, buf, 1), MMU_SUCCESS);
  // Bytes at ea..ea+3 land in positions 3..0.
  EXPECT_EQ(buf[3], 0xFE);
  EXPECT_EQ(buf[2], 0xFF);
  EXPECT_EQ(buf[1], 0x00);
  EXPECT_EQ(buf[0], 0x01);

  // The store mirrors the load: out[3] goes to the lowest address, 0x2FFE, and out[0] to the
  // highest, 0x3001.
  uint8_t out[4] = {0x11, 0x22, 0x33, 0x44};
  data(0x2FFE, 4, MMU_STORE);
  ASSERT_EQ(Write_LE_Data_One_Byte_at_a_Time(&iop, out, 1), MMU_SUCCESS);
  EXPECT_EQ(fake_peek(0x2FFE), 0x44);
  EXPECT_EQ(fake_peek(0x2FFF), 0x33);
  EXPECT_EQ(fake_peek(0x3000), 0x22);
  EXPECT_EQ(fake_peek(0x3001), 0x11);
}

TEST_F(Access, StoresAlignedAndAcrossPages) {
  ASSERT_EQ(store(0x2100, 4, 0xDEADBEEF), MMU_SUCCESS);
  EXPECT_EQ(fake_peek(0x2100), 0xDE);
  EXPECT_EQ(fake_peek(0x2103), 0xEF);
  EXPECT_EQ(T.pending_write, 0xDEADBEEFu);

  // Three bytes fall before 0x3000 and five after it. The value's bytes count from 1 to 8, so a
  // byte that is lost or swapped at the boundary shows up.
  ASSERT_EQ(store(0x2FFD, 8, 0x0102030405060708ull), MMU_SUCCESS);
  for (int i = 0; i < 8; i++) EXPECT_EQ(fake_peek(0x2FFD + i), i + 1);
  EXPECT_EQ(iop.data_axd.ea, 0x2FFDu);

  // The value is cut to the access length.
  ASSERT_EQ(store(0x2200, 2, 0xAABBCCDD), MMU_SUCCESS);
  EXPECT_EQ(fake_peek(0x2200), 0xCC);
  EXPECT_EQ(fake_peek(0x2201), 0xDD);
  // The byte after the two stored ones still holds its fill, the low byte of 0x2202.
  EXPECT_EQ(fake_peek(0x2202), 0x02);
}

TEST_F(Access, UnmappedPhysicalAddresses) {
  AXD a = INITIAL_AXD;
  a.pa = 0x7000000;
  a.length = 4;
  a.iop = &iop;
  uint64_t v = 0;
  // The last argument decides whether a failed read raises an interrupt: with 0 only the status
  // tells of the failure, with 1 an interrupt is recorded as well.
  EXPECT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 0), MMU_EXCEPTION);
  EXPECT_TRUE(T.interrupts.empty());
  EXPECT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_EXCEPTION);
  ASSERT_EQ(T.interrupts.size(), 1u);
  EXPECT_EQ(T.interrupts[0].kind, 100);
  EXPECT_EQ(PA_Write_Memory_Effect(&iop, 1, &a, 0, 0), MMU_EXCEPTION);
  // The count includes the interrupt from the read above, so the write added exactly one.
  EXPECT_EQ(T.interrupts.size(), 2u);
}

TEST_F(Access, PhysicalTriggerStopsWithStatusNine) {
  // The trigger covers just the last byte of the access, 0x2000 to 0x2003, so a check of the start
  // address alone would miss it.
  world.trigger_lo = world.trigger_hi = 0x2003;
  AXD a = INITIAL_AXD;
  a.pa = 0x2000;
  a.length = 4;
  uint64_t v = 0;
  EXPECT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_BREAKPOINT_HIT);
  // Clear the stop left from the read, so that the write has to report the trigger by itself.
  world.stop = 0;
  EXPECT_EQ(PA_Write_Memory_Effect(&iop, 0, &a, 1, 0), MMU_BREAKPOINT_HIT);
  EXPECT_EQ(fake_peek(0x2000), 0x00);  // nothing written
  world.stop = 0;
}

TEST_F(Access, CacheCheckers) {
  world.checkers = MEM_CHECK_CACHE_CONTAINED | MEM_CHECK_PAGE_CACHE_MODE;
  AXD a = INITIAL_AXD;
  a.pa = 0x2000;
  a.length = 4;
  uint64_t v = 0;
  a.func = MMU_IFETCH;
  ASSERT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_SUCCESS);
  a.func = MMU_LOAD;
  ASSERT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_SUCCESS);
  // The descriptor still says MMU_LOAD here. The 4 expected in the log therefore comes from the
  // write call and not from a.func.
  ASSERT_EQ(PA_Write_Memory_Effect(&iop, v, &a, 1, 0), MMU_SUCCESS);
  // Each access leaves two entries for its address: its kind (1 for the fetch, 2 for the load, 4
  // for the write), then 99.
  std::vector<std::pair<uint64_t, uint64_t>> want = {{0x2000, 1},  {0x2000, 99}, {0x2000, 2},
                                                     {0x2000, 99}, {0x2000, 4},  {0x2000, 99}};
  EXPECT_EQ(world.cc_log, want);
  // Inhibited pages are reported; the access still completes.
  a.wimg = WIMG_I;
  EXPECT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_SUCCESS);
  EXPECT_EQ(PA_Write_Memory_Effect(&iop, v, &a, 1, 0), MMU_SUCCESS);
  // One message per inhibited access; the three cacheable accesses before them added none.
  ASSERT_EQ(world.errors.size(), 2u);
  EXPECT_EQ(world.errors[0], "Cache-Inhibited read from physical address: 0x0000000000002000");
  EXPECT_EQ(world.errors[1], "Cache-Inhibited write to physical address: 0x0000000000002000");
}

TEST_F(Access, UnmodelledModesAreNamedAndGuarded) {
  for (int m = 0; m <= 12; m++)
    EXPECT_EQ(Memory_Mode_Is_Modelled(m), !(m == 7 || m == 10 || m == 11 || m == 12)) << m;
  T.mode = MEM_MODE_CYCLE;
  AXD a = INITIAL_AXD;
  a.pa = 0x2000;
  a.length = 4;
  a.iop = &iop;
  uint64_t v = 0;
  // A mode that is not modelled gives MMU_FAILURE, a status distinct from MMU_EXCEPTION, although
  // the address itself is readable.
  EXPECT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_FAILURE);
  T.mode = 9;  // TURBO_WARMUP runs guest code
  T.interrupts.clear();
  EXPECT_EQ(PA_Read_Memory_Effect(&iop, &v, &a, 1), MMU_SUCCESS);
}

TEST_F(Access, BigEndianBuffersMoveInPiecesOfEight) {
  AXD a = INITIAL_AXD;
  a.pa = 0x2000;
  a.ea = 0x2000;
  a.length = 12;
  uint8_t buf[12];
  ASSERT_EQ(PA_Read_Memory_BigEndian_Buffer(&iop, buf, &a, 1), MMU_SUCCESS);
  for (int i = 0; i < 12; i++) EXPECT_EQ(buf[i], i);
  // The fill at 0x2400 is also 0 to 11, so writing the buffer back unchanged would prove nothing.
  for (int i = 0; i < 12; i++) buf[i] = (uint8_t)(0x80 + i);
  a.pa = 0x2400;
  ASSERT_EQ(PA_Write_Memory_BigEndian_Buffer(&iop, buf, &a, 1, 0), MMU_SUCCESS);
  for (int i = 0; i < 12; i++) EXPECT_EQ(fake_peek(0x2400 + i), 0x80 + i);
}

// Stands in for the register file: register 1 gives the first doubleword and any other number the
// second, so a 16-byte store from register 1 must ask for two registers.
uint64_t fp_image(IOPDesc*, AXD*, unsigned r) {
  return r == 1 ? 0x1122334455667788ull : 0x99AABBCCDDEEFF00ull;
}

TEST_F(Access, SixteenByteFloatingStoreWritesBothDoublewords) {
  data(0x2800, 16, MMU_STORE);
  uint64_t stored = 0;
  ASSERT_EQ(EA_Write_Memory_FPReg(&iop, fp_image, 1, &stored), MMU_SUCCESS);
  const uint8_t want[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                            0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
  for (int i = 0; i < 16; i++) EXPECT_EQ(fake_peek(0x2800 + i), want[i]) << i;
  EXPECT_EQ(iop.data_axd.ea, 0x2800u);
  // The length must be back at 16 as well, since the caller's descriptor describes the whole
  // access and not one doubleword.
  EXPECT_EQ(iop.data_axd.length, 16);

  // Across a page: all sixteen bytes, one at a time.
  data(0x2FF8, 16, MMU_STORE);
  // The boundary falls between the two doublewords: eight bytes end at 0x2FFF and eight start at
  // 0x3000.
  ASSERT_EQ(EA_Write_Memory_FPReg(&iop, fp_image, 1, &stored), MMU_SUCCESS);
  for (int i = 0; i < 16; i++) EXPECT_EQ(fake_peek(0x2FF8 + i), want[i]) << i;

  T.regs[MREG_MSR] |= MEM_MSR_LE;
  data(0x2900, 8, MMU_STORE);
  ASSERT_EQ(EA_Write_Memory_FPReg(&iop, fp_image, 1, &stored), MMU_SUCCESS);
  EXPECT_EQ(fake_peek(0x2900), 0x88);
  // stored receives the image after byte reversal, 0x1122334455667788 turned round, and not the
  // register's value.
  EXPECT_EQ(stored, 0x8877665544332211ull);
}

TEST_F(Access, CopyIntoRamFlushesTranslatedPages) {
  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(EA_copy_buffer_to_memory(&iop, 0x2FFD, src, 6), 1u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(fake_peek(0x2FFD + i), i + 1);
  // The copy is split at the page end and each piece is flushed separately: three bytes from
  // 0x2FFD, three from 0x3000.
  ASSERT_EQ(world.flushed.size(), 2u);
  EXPECT_EQ(world.flushed[0], std::make_pair(uint64_t{0x2FFD}, uint64_t{3}));
  EXPECT_EQ(world.flushed[1], std::make_pair(uint64_t{0x3000}, uint64_t{3}));

  uint8_t back[6] = {};
  ASSERT_EQ(EA_copy_buffer_from_memory(&iop, 0x2FFD, back, 6), 1u);
  EXPECT_EQ(memcmp(back, src, 6), 0);
  // These copy functions return 1 for success and 0 for failure, not an MMU status.
  EXPECT_EQ(EA_copy_buffer_from_memory(&iop, 0x7FFFFE, back, 6), 0u);
}

TEST_F(Access, StringCopies) {
  const char* text = "hello";
  ASSERT_EQ(EA_copy_string_to_memory(&iop, 0x2500, text, 16), 1u);
  char out[16];
  // Fill the buffer with a visible character, so that a missing terminator makes the comparison
  // fail.
  memset(out, 'x', sizeof out);
  ASSERT_EQ(EA_copy_string_from_memory(&iop, 0x2500, out, 16), 1u);
  EXPECT_STREQ(out, "hello");
  // A small buffer is terminated at its end.
  ASSERT_EQ(EA_copy_string_from_memory(&iop, 0x2500, out, 3), 1u);
  EXPECT_STREQ(out, "he");
  // Size 1 stores only the terminator.
  out[0] = 'x';
  ASSERT_EQ(EA_copy_string_from_memory(&iop, 0x2500, out, 1), 1u);
  EXPECT_EQ(out[0], 0);
  // A null address copies nothing.
  out[0] = 'x';
  EXPECT_EQ(EA_copy_string_from_memory(&iop, 0, out, 8), 1u);
  EXPECT_EQ(out[0], 'x');
  // Writing stops at size - 1 characters and a terminator.
  ASSERT_EQ(EA_copy_string_to_memory(&iop, 0x2600, "abcdef", 4), 1u);
  EXPECT_EQ(fake_peek(0x2602), 'c');
  EXPECT_EQ(fake_peek(0x2603), 0);

  PA_read_string_NoEffect(&iop, 0x2500, out, 16, 0x2500);
  EXPECT_STREQ(out, "hello");
  PA_read_string_NoEffect(&iop, 0x7FFFFFF, out, 16, 0);
  // A failed read must leave an empty string, not the "hello" from the call before.
  EXPECT_STREQ(out, "");
}

TEST_F(Access, ZeroPages) {
  fake_poke(0x5123, 7);
  fake_poke(0x6FFF, 9);
  uint64_t before = total_pages_cleared;
  // The marked bytes lie in two neighbouring pages, the second on the last byte of its page. The
  // result is the number of pages cleared.
  EXPECT_EQ(EA_zero_page_exception(&T, 0x5123, 2, 0), 2);
  EXPECT_EQ(fake_peek(0x5123), 0);
  EXPECT_EQ(fake_peek(0x6FFF), 0);
  // The counter is global and keeps running across calls, so only its growth is compared.
  EXPECT_EQ(total_pages_cleared, before + 2);
  // The page at 1 MB is not RAM: the loop ends there.
  EXPECT_EQ(EA_zero_page_exception(&T, 0xFF000, 3, 0), 1);
}

TEST(AttributeTexts, WimgForms) {
  EXPECT_STREQ(Prepare_WIMG(0), "0x00");
  EXPECT_STREQ(Prepare_WIMG(6), "0x06 Cache-Inhibited, Coherent-Memory");
  // The attribute bits are 8, 4, 2 and 1 in the order of the names, so 6 is 4 + 2: inhibited and
  // coherent.
  EXPECT_STREQ(Prepare_WIMG(0xF), "0x0F Write-Through, Cache-Inhibited, Coherent-Memory, Guarded");
  EXPECT_STREQ(WIMG_String(0x15), "SAO");
  EXPECT_STREQ(WIMG_String(2), "0b0010");
  EXPECT_STREQ(WIMG_String(9), "0b1001");
}

TEST(AttributeTexts, MicrocodedByteByByte) {
  AXD a = INITIAL_AXD;
  struct {
    uint64_t ea;
    int len;
    uint32_t func, wimg, type;
    uint32_t want;
  } cases[] = {
      {0x100, 8, MMU_LOAD, 0, AXD_TYPE_DATA, 0},
      {0x11C, 8, MMU_LOAD, 0, AXD_TYPE_DATA, 1},
      {0x10C, 8, MMU_LOAD, 0, AXD_TYPE_DATA, 0},
      {0x10C, 8, MMU_LOAD, WIMG_I, AXD_TYPE_DATA, 1},
      {0x10C, 8, MMU_STORE, WIMG_I, AXD_TYPE_DATA, 0},
      {0x11C, 8, MMU_LOAD, 0, AXD_TYPE_ATOMIC, 0},
  };
  // A cacheable load counts when it crosses a 32-byte boundary: 0x11C + 8 passes 0x120. The load
  // at 0x10C passes only 0x110 and counts just when the page is inhibited. The store and the
  // atomic access give 0 at addresses where a plain load gives 1.
  for (auto& c : cases) {
    a.ea = c.ea;
    a.length = (int16_t)c.len;
    a.func = (MMUFunction)c.func;
    a.wimg = c.wimg;
    a.type = (AXD_TYPE)c.type;
    EXPECT_EQ(Microcoded_byte_by_byte(nullptr, &a), c.want) << std::hex << c.ea;
  }
}

}  // namespace
